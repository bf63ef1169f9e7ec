#pragma once
// The abstract assembler of a target and the per-shader emission context.
// The emission driver (CFG::Emit) builds the context, which has the current
// target create its assembler, and then drives the assembler over the
// blocks; the block kinds reach their block operations, the opcode
// descriptors the per-instruction operations. The operations are declared
// in the order every assembler implements them.

#include <cstdint>

#include "sc/core/GrowArray.h"

namespace sc {

class Assembler;
class Block;
class CFG;
class CFGBase;
class Compiler;
class DList;
class DListNode;
class IRInst;
struct LiteralPair;

// The context of one shader's emission (built on the driver's stack).
class AssemblyContext {
public:
    // Makes the three stacks, has the target create its assembler and
    // initialises it for the program.
    AssemblyContext(CFG* graph, uint32_t programIndex);
    // Deletes the assembler, then releases the stacks.
    ~AssemblyContext();
    AssemblyContext(const AssemblyContext&) = delete;
    AssemblyContext& operator=(const AssemblyContext&) = delete;

    // A context without stacks whose assembler (set by the caller) it does
    // not own, for tests of the block operations.
    AssemblyContext() = default;

    // Repairs the group that starts at groupStart where a partial writer's
    // prior value was allocated to another register than the writer (see
    // PriorValueFixup.cpp). Answers the copy it inserted, or null.
    IRInst* FixPriorValueRegisters(DList* list, IRInst* groupStart, bool* inserted);

    Compiler* compiler = nullptr;
    uint32_t priorValueCopies = 0;
    uint32_t scratchCopies = 0;
    uint32_t droppedMoves = 0;
    uint32_t statistic3 = 0;
    uint32_t splitPairs = 0;
    uint32_t savingMoves = 0;
    uint32_t mergedPops = 0;
    Assembler* assembler = nullptr;
    GrowArray* ifStack = nullptr;
    GrowArray* loopStack = nullptr;
    GrowArray* loopCfStack = nullptr;
    int32_t scratchRegister = -1;
    CFG* cfg = nullptr;

private:
    bool ownsAssembler_ = false;
};

class Assembler {
public:
    explicit Assembler(Compiler* compiler) : compiler(compiler) {}
    virtual ~Assembler() = default;
    Assembler(const Assembler&) = delete;
    Assembler& operator=(const Assembler&) = delete;

    // The deleting destructor of arena-made assemblers: runs the destructor
    // and, with bit 0 of flags, offers the object back to its arena (the
    // word in front of the object names it).
    void DeletingDestructor(uint32_t flags);

    virtual bool IsProgramTooLong() = 0;
    virtual void FinishProgram() = 0;
    virtual void Init(AssemblyContext* context, uint32_t programIndex, Compiler* compiler) = 0;
    virtual void BeginProgram() = 0;
    virtual void DumpStatistics() = 0;
    // Bytes of code the program holds.
    virtual uint32_t GetCodeSize() = 0;
    virtual void WriteOutput(uint32_t* sizeOut, uint32_t programIndex) = 0;
    virtual void EmitLoad(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitMemoryRead(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitFence(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitDataShareRead(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitDataShareWrite(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitStore(IRInst* inst, uint32_t flag, Compiler* compiler);
    // No assembler encodes anything for operation classes 40 and 42.
    virtual void EmitOpClass40(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitOpClass42(IRInst* inst, uint32_t flag, Compiler* compiler);
    // The driver's per-block call.
    virtual void AssembleBlockCF(Block* block) = 0;
    // The instructions of a plain block (its list, sentinels included, and
    // whether the block carries flag 0x4000).
    virtual void AssembleBlock(DList* list, bool flag14) = 0;
    virtual void EmitInst(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitExport(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitRingWrite(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitMove(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitMova(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitKill(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitVectorKill(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitVertexFetch(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitTextureFetch(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    // Control-flow blocks: each gets the block, its instruction list and the
    // compiler.
    virtual void AssembleLoopHeader(Block* block, DList* list, Compiler* compiler) = 0;
    virtual void AssembleIfHeader(Block* block, DList* list, Compiler* compiler) = 0;
    // Assembles the header's instructions and opens a conditional on the
    // register of its condition; the record goes on the context's if stack.
    virtual void AssembleIfHeaderS(Block* block, DList* list, Compiler* compiler);
    // A region that breaks or continues a loop under a condition; true when
    // the assembler took the whole region.
    virtual bool TryAssembleIfRegion(Block* block, DList* list, int32_t isContinue, AssemblyContext* context,
                                     Compiler* compiler) = 0;
    virtual void AssembleIfFooter(Block* block, DList* list, Compiler* compiler) = 0;
    virtual void AssembleIfFooterS() = 0;
    virtual void AssembleLoopFooter(Block* block, DList* list, Compiler* compiler) = 0;
    virtual void AssemblePostLoopFooter(Block* block, DList* list, Compiler* compiler) = 0;
    virtual void AssembleBreak(Block* block, DList* list, Compiler* compiler) = 0;
    virtual void AssembleContinue(Block* block, DList* list, Compiler* compiler) = 0;
    virtual void AssembleBarrier(Block* block, DList* list, Compiler* compiler);
    virtual void AssembleCall(Block* block, DList* list, Compiler* compiler);
    virtual void AssembleSubroutineEntry(Block* block, DList* list, Compiler* compiler);
    virtual void AssembleSubroutineExit(Block* block, DList* list, Compiler* compiler);
    // Marks the constant components a constant load writes as used in the
    // output block.
    virtual void RecordConstantWrites(IRInst* inst);
    // The 32-bit value a literal record goes into the constant tables with.
    virtual uint32_t EncodeConstantValue(const LiteralPair& record);
    // Called before the first block of an if's second branch.
    virtual void AssembleElse(Block* ifHeader, DList* list, Compiler* compiler) = 0;
    // Opens a conditional (sense, condition register, flag); the record
    // is what the if stack keeps.
    virtual Word BeginConditional(bool sense, int32_t reg, uint32_t flag) = 0;
    virtual Word BeginLoop(int32_t reg, bool repeat) = 0;
    virtual void EndLoop(uint32_t flag) = 0;
    virtual void EmitCallRecord() = 0;
    virtual void EmitReturnRecord() = 0;

    // Encodes a move, address load or vector kill as an ordinary instruction.
    void ForwardToEmitInst(IRInst* inst, uint32_t flag, Compiler* compiler) { EmitInst(inst, flag, compiler); }

    Compiler* compiler;
    AssemblyContext* context = nullptr;
};

// Sets the predicate select of every in-block instruction of the list that
// takes one (not PRED_SET_INV).
void SetBlockPredicateSelect(DList* list, uint32_t value);

// The literal constants of a constant load into the output block's constant
// tables, by the destination's register type.
void RecordLiteralConstants(IRInst* inst, Assembler* assembler, Compiler* compiler);

} // namespace sc
