#pragma once
// The state of one IL-to-IR translation and the operations that build IR
// for it. CFG::TranslateIL makes one ILTranslation per shader; the
// expansion-script interpreter works on the same state (the structure
// stacks, the current and last block, the nesting depth and the two
// pending lists), so an `if` one expansion opens is closed by another.
//
// Pending lists are GrowArrays of IRInst pointers: the pre-list holds what
// operand translation builds before an instruction, the post-list what must
// follow it; FlushPendingInsts appends a list to a block and empties it.

#include <cstdint>

#include "sc/core/GrowArray.h"

namespace sc {

class BitSet;
class Block;
class CFG;
class Compiler;
class IfHeaderBlock;
class ILReader;
class IRInst;
class LoopHeaderBlock;
class SubrEntryBlock;
class VRegInfo;
struct ILConversionRecord;

// One open `switch`: the temporary holding the value, the breaks still to
// close, the header of the case being translated.
struct SwitchRecord {
    int32_t valueRegister = 0;
    int32_t breakCount = 0;
    IfHeaderBlock* caseHeader = nullptr;
};

// What an input declaration of control usage 11 recorded for the
// two-dimensional input fetch: the register and its component mask (one
// byte per channel, 0 written, 1 not).
struct TwoDInputRecord {
    int32_t registerNumber = -1;
    uint32_t componentMask = 0x01010101;
};

// An IL operand's register: its number (16 bits sign-extended), its IL
// register type and the IR register type the target maps it to.
struct ILRegister {
    int32_t number;
    uint32_t ilType;
    uint32_t irType;
};

class ILTranslation {
public:
    ILTranslation(CFG* graph, ILReader* reader);

    // Translates the whole token stream (and the reader's second stream).
    void Run();

    // ---- Block building. ----
    // A new SIMPLE block at the current depth, not yet placed.
    Block* NewSimple();
    // Links a block into the list after the last block placed; it becomes
    // the last block.
    void PlaceAfterLast(Block* block);
    // Appends to the current block (and binds).
    void Append(IRInst* inst);
    bool InsideConstruct() const;
    LoopHeaderBlock* InnermostLoop() const;
    IfHeaderBlock* InnermostIf() const;
    SwitchRecord* InnermostSwitch() const;

    // ---- Operands of the IL instruction being translated. ----
    uint32_t OpcodeToken() const;
    uint32_t Control() const;
    // Source operand s (replica 0) after TranslateILSource, with its
    // modifiers applied to source k of inst.
    void ReadSource(uint32_t s, IRInst* inst, uint32_t k);
    // Destination 0 of inst from the IL destination (after
    // TranslateILDestination).
    void WriteDestination(IRInst* inst);
    // A move of the value into the IL destination, then the post-list.
    void MoveToDestination(VRegInfo* value);

    CFG* graph;
    Compiler* compiler;
    ILReader* reader;

    Block* current = nullptr;
    Block* last = nullptr;
    int32_t depth = 0;
    GrowArray* loops;    // LoopHeaderBlock pointers, innermost last
    GrowArray* ifs;      // IfHeaderBlock pointers, innermost last
    GrowArray* switches; // SwitchRecord pointers, innermost last
    BitSet* declaredStages;
    SubrEntryBlock* function = nullptr;
    int32_t emitCount = 0;
    // Loops made so far; each loop header records its number.
    int32_t loopCounter = 0;
    bool ldsFenceNeeded = false;
    GrowArray* preList;
    GrowArray* postList;
    TwoDInputRecord twoD;

private:
    void Start();
    void Translate();
    void HandOverFirstStream();
    void Finish();
    void Convert(const ILConversionRecord& record);
    void ConvertByElement(IRInst* inst, const ILConversionRecord& record);
    void Special(uint32_t opcode);
    // Opcode-specific handling, by group.
    void Call();
    void Function();
    void Return();
    void EndMain();
    void EndInlineFunction();
    void Switch();
    void DynamicReturn(uint32_t opcode);
    void DeclareDefault();
    void DeclareStage();
    void DeclareResource();
    void DefineConstant(uint32_t opcode);
    void DeclareBuffer();
    void DeclareThreads();
    void DeclareLds(uint32_t opcode);
    void LdsWrite();
    void Fence();
    void DeclareMemory(uint32_t opcode);
    void Emit(uint32_t opcode);
    void ResourceInfo();
    void SampleInfo();
    void SamplePosition();
    void DeclarePixelInput(uint32_t opcode);
    void DeclareInput();
    void DeclareOutput();
    void DeclareVertexInput();
    void DeclareVertexOutput();
    void DeclareArray();
    void MemoryExport();
    void CheckStructuresClosed();
    SubrEntryBlock* FindOrMakeSubroutine(uint32_t number);
};

// ---- Instruction makers: allocated, not placed; a null register leaves
// its source for the caller to fill (MakeInst2 stops there). ----
IRInst* MakeInst2(uint32_t opcode, VRegInfo* dst, uint32_t dstMask, VRegInfo* src1, uint32_t swizzle1, CFG* cfg);
IRInst* MakeInst3(uint32_t opcode, VRegInfo* dst, uint32_t dstMask, VRegInfo* src1, uint32_t swizzle1, VRegInfo* src2,
                  uint32_t swizzle2, CFG* cfg);
IRInst* MakeInst4(uint32_t opcode, VRegInfo* dst, uint32_t dstMask, VRegInfo* src1, uint32_t swizzle1, VRegInfo* src2,
                  uint32_t swizzle2, VRegInfo* src3, uint32_t swizzle3, CFG* cfg);

// Source k of inst reads a literal replicated (or given per channel) in all
// four components, float (kind 2) or integer (kind 3).
void SetSourceFloat(IRInst* inst, uint32_t k, float value, CFG* cfg);
void SetSourceInt(IRInst* inst, uint32_t k, uint32_t value, CFG* cfg);
void SetSourceFloats(IRInst* inst, uint32_t k, const float values[4], CFG* cfg);

// Replicates channel c in a selector or source swizzle word.
constexpr uint32_t ReplicateChannel(uint32_t c) { return (c & 0xFF) * 0x01010101u; }
// The mask word that writes only channel c.
constexpr uint32_t OnlyChannel(uint32_t c) { return 0x01010101u & ~(0xFFu << (8 * c)); }

} // namespace sc
