#pragma once
// The abstract assembler of a target: the per-instruction emission
// operations that opcode descriptors call and the block operations that the
// blocks' Emit calls, one per control-flow kind. Each concrete assembler
// encodes into the current program.

#include <cstdint>

namespace sc {

class Assembler;
class Block;
class CFGBase;
class Compiler;
class DList;
class GrowArray;
class IRInst;

// The per-shader emission context. The blocks read one field, the
// assembler; the emission driver builds the context, has the target create
// the assembler and fills the rest.
struct AssemblyContext {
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
    CFGBase* cfg = nullptr;
};

class Assembler {
public:
    virtual ~Assembler() = default;

    virtual void EmitLoad(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitMemoryRead(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitFence(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitDataShareRead(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitDataShareWrite(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitStore(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    // Class-specific emission of the flag-19 store and load forms; no
    // assembler encodes anything for them.
    virtual void EmitStoreClass40(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitLoadClass42(IRInst* inst, uint32_t flag, Compiler* compiler);
    // The instructions of a plain block (its list, sentinels included, and
    // whether the block carries flag 0x4000).
    virtual void AssembleBlock(DList* list, bool flag14) = 0;
    virtual void EmitInst(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitExport(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitRingWrite(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitMove(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitMova(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitKill(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitVectorKill(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitVertexFetch(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitTextureFetch(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    // Control-flow blocks: each gets the block, its instruction list and the
    // compiler.
    virtual void AssembleLoopHeader(Block* block, DList* list, Compiler* compiler) = 0;
    virtual void AssembleIfHeader(Block* block, DList* list, Compiler* compiler) = 0;
    // The base opens a conditional on the context's if stack; that body
    // comes with the emission driver, and until then the base does nothing.
    virtual void AssembleIfHeaderS(Block* block, DList* list, Compiler* compiler);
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
};

} // namespace sc
