#pragma once
// The expansion-script interpreter: the state of one run of an IL
// instruction's script and the operations its opcodes perform. The
// interpreter works on the translation's own state (current and last block,
// depth, the loop, if and switch stacks, the pre- and post-lists), so a
// region one instruction opens is closed by another. ExpansionScripts.cpp
// holds the run and the operand and instruction opcodes,
// ExpansionRegions.cpp the structured opcodes, ExpansionSampling.cpp the
// texture sampling opcodes.

#include <cstdint>

#include "sc/il/ExpansionScript.h"

namespace sc {

class Block;
class CFG;
class Compiler;
class GrowArray;
class IfHeaderBlock;
class ILReader;
class ILTranslation;
class IRInst;
class VRegInfo;
struct ILConversionRecord;
struct SamplerRecord;
struct XsSampleRow;

// Runs the record's script for the IL instruction the reader holds
// (translation of kind PROCESS_EXPANSION).
void RunExpansion(ILTranslation& translation, const ILConversionRecord& record);
// Runs the given words as the instruction's script.
void RunExpansionScript(ILTranslation& translation, const ILConversionRecord& record,
                        const ExpansionScriptWords& words);

class ScriptInterpreter {
public:
    ScriptInterpreter(ILTranslation& translation, const ILConversionRecord& record, const ExpansionScriptWords& words);

    // Translates the operands, runs the record's script and appends what
    // is left pending.
    void Run();

private:
    // ---- The run (ExpansionScripts.cpp). ----
    void TranslateOperands();
    void Step(uint32_t op);
    uint32_t Arg(uint32_t k);
    void Call(ExpansionScriptId id);
    void CallForm(uint32_t op);
    void Return();
    void SkipPast(uint32_t target);
    void CompleteInstruction();
    void Finish();
    uint32_t OpcodeToken() const;
    uint32_t Control() const;

    // ---- Operands. ----
    void BeginInstruction(uint32_t opcode);
    void EmitScriptOperand(uint32_t code);
    void FillDestination(VRegInfo* reg);
    void FillSource(VRegInfo* reg, uint32_t swizzle);
    void FillLiteral(uint32_t kind, const uint32_t values[4]);
    void ApplyPendingModifiers(uint32_t k);
    void CompareValue();
    VRegInfo* Temporary(uint32_t k);
    uint32_t* DestinationToken(uint32_t replica);
    uint32_t* SourceToken(uint32_t source, uint32_t replica);
    void PushPendingFront(IRInst* inst);
    void SourceOneSwizzleMove();
    void TextureStage();
    void LdsOperand();
    bool Condition(uint32_t code) const;

    // ---- Structured opcodes (ExpansionRegions.cpp). ----
    void OpenIf(uint32_t kind);
    void PlaceHeader(IfHeaderBlock* header);
    void RegionElse();
    void RegionEnd();
    void OpenLoop();
    void EndLoop();
    void Jump(bool isBreak);
    void BreakConstruct();
    void RepeatEndIf();
    // Inserts block after pos; it becomes the last block placed when pos was.
    void PlaceAfter(Block* pos, Block* block);

    // ---- Sampling (ExpansionSampling.cpp). ----
    void Sample();
    void TexldBiased(uint32_t op);
    void TexldGradients();
    void FillSampleRecord(SamplerRecord* rec, const XsSampleRow& row);
    void StartMove();
    void WriteDestinationOf(IRInst* inst);
    void MoveToDestination(VRegInfo* value, uint32_t code);
    void FlushSampleList();
    uint32_t ResourceKindCode(uint32_t resource) const;
    void CheckResource(int64_t resource) const;
    VRegInfo* MoveSourceToTemp(uint32_t code);
    void MarkStage(uint32_t stage);

    struct Frame {
        ExpansionScriptWords script;
        uint32_t index;
    };
    static constexpr uint32_t kMaxFrames = 8;
    static constexpr uint32_t kMaxConditions = 16;
    static constexpr uint32_t kTemporaries = 9;

    ILTranslation& t_;
    const ILConversionRecord& record_;
    CFG* graph_;
    Compiler* compiler_;
    ILReader* reader_;

    ExpansionScriptWords script_;
    uint32_t index_ = 0;
    uint32_t consumed_ = 0; // argument words the step read
    bool stop_ = false;
    // Only the first frameCount_ frames and conditionCount_ conditions are
    // ever read, each after it is written: no run clears them.
    Frame frames_[kMaxFrames];
    uint32_t frameCount_ = 0;
    bool conditions_[kMaxConditions];
    uint32_t conditionCount_ = 0;

    IRInst* inst_ = nullptr;
    uint32_t slot_ = 0;
    uint32_t pendingSwizzle_ = kXsSwizzleIdentity;
    uint32_t pendingMask_ = 0;
    bool pendingNeg_ = false;
    bool pendingAbs_ = false;
    VRegInfo* temps_[kTemporaries] = {};
    VRegInfo* compareTemp_ = nullptr;
    uint8_t operandFlag_ = 0;
    GrowArray* pending_;
    GrowArray* sampleList_; // what the graph's sampling expansions build
};

} // namespace sc
