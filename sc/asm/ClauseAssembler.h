#pragma once
// The assembler of the unified-shader targets. It collects one program's
// words in three streams (control-flow words, ALU words, fetch-form words),
// gathers the scheduler's instruction groups into ALU, texture and vertex
// clauses, and at the end lays the streams out into one code image with
// aligned sections, patches the CF addresses and hands the image to the
// client's buffer. Geometry programs carry a second program (the copy
// program) in three more streams.
//
// Every field of every word is written and read through the target's
// instruction-word codec.
//
#include <cstdint>
#include <type_traits>

#include "sc/asm/Assembler.h"
#include "sc/asm/BankCodeMemo.h"
#include "sc/codec/IsaField.h"
#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/sched/BundleMachineModel.h"

namespace tevcl {
class IsaFieldCodec;
}

namespace sc {

class Arena;
class CFG;
struct IROperand;
class LoopHeaderBlock;
class ShaderInfo;
class TargetQueries;

// The fields of an output record the copy program reads.
struct OutputRecordFields {
    uint32_t kind;
    uint32_t index;
    uint32_t key;
    uint32_t mask; // x in bit 0
};
// Output records a target keeps.
constexpr uint32_t kOutputRecordLimit = 48;
struct SCInterface;

// A growable stream of 64-bit (two-dword) or 128-bit (four-dword) words.
class ClauseStream {
public:
    void Init(Arena* arena, uint32_t dwordsPerWord, uint32_t capacity);
    // A new zeroed word at the end. Inline: one per encoded word.
    uint32_t* Append() {
        uint32_t* w = AppendUnset();
        for (uint32_t i = 0; i < dwordsPerWord; ++i) w[i] = 0;
        return w;
    }
    // A new word at the end holding (low, high), zeroes beyond.
    uint32_t* AppendPair(uint32_t low, uint32_t high) {
        uint32_t* w = AppendUnset();
        w[0] = low;
        w[1] = high;
        for (uint32_t i = 2; i < dwordsPerWord; ++i) w[i] = 0;
        return w;
    }
    uint32_t* At(uint32_t i) const { return data + static_cast<size_t>(i) * dwordsPerWord; }
    uint32_t* Last() const { return count > 0 ? At(count - 1) : nullptr; }
    // Removes word i, moving the later ones down; nothing past the end.
    void RemoveAt(uint32_t i);
    void Clear() { count = 0; }
    uint32_t Bytes() const { return count * dwordsPerWord * 4; }

    Arena* arena = nullptr;
    uint32_t* data = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t dwordsPerWord = 2;

private:
    // A new word at the end whose dwords the caller sets.
    uint32_t* AppendUnset() {
        if (count >= capacity) Grow(count);
        return At(count++);
    }
    void Grow(uint32_t index);
};

// Calls body with the field table as a constant of its own type (an
// std::integral_constant), for the code built once per table.
template <class Body>
void WithTable(tevcl::IsaTable table, Body&& body) {
    using tevcl::IsaTable;
    switch (table) {
        case IsaTable::A: body(std::integral_constant<IsaTable, IsaTable::A>{}); break;
        case IsaTable::B: body(std::integral_constant<IsaTable, IsaTable::B>{}); break;
        case IsaTable::C: body(std::integral_constant<IsaTable, IsaTable::C>{}); break;
    }
}

// The kinds of clause the open clause can be.
enum class ClauseKind : uint32_t {
    None = 0,
    Alu = 1,
    Tex = 2,
    TexLds = 3, // a texture clause holding local data-share accesses
    Vtx = 4,
    VtxTc = 5,
    AluPlain = 6, // an ALU clause word without constant windows, never merged
};

// Slot classes of the unified opcode table that choose the encoders.
constexpr uint32_t kIssueOrdinaryClass = 0;
constexpr uint32_t kIssueTransClass = 5;
constexpr uint32_t kIssueControlClass = 7;

// Slots of an instruction group.
constexpr uint32_t kTransSlot = 4;
constexpr uint32_t kSlotCount = 5;
// The source selects of the previous group's vector and trans results.
constexpr uint32_t kSelectPV = 254;
constexpr uint32_t kSelectPS = 255;

// The words of the program statistics record (at word 1 of the output
// block) that emission writes.
namespace stat {
constexpr uint32_t kInstructions = 0;
constexpr uint32_t kGprsUsed = 1;
constexpr uint32_t kClauseTempsUsed = 2;
constexpr uint32_t kGprCount = 3;
constexpr uint32_t kAluGroups = 8;
constexpr uint32_t kFetchEntries = 9;
constexpr uint32_t kVertexFetches = 10;
constexpr uint32_t kCfWords = 12;
constexpr uint32_t kConstantLoads = 14;
constexpr uint32_t kWords = 18;
} // namespace stat

class ClauseAssembler final : public Assembler {
public:
    // The unified targets' assembler factory: a new assembler in the
    // compiler's general arena (with its arena word in front).
    static ClauseAssembler* Create(Compiler* compiler);
    explicit ClauseAssembler(Compiler* compiler);
    ~ClauseAssembler() override;

    // ---- Interface operations. ----
    bool IsProgramTooLong() override { return false; }
    void FinishProgram() override;
    void Init(AssemblyContext* context, uint32_t programIndex, Compiler* compiler) override;
    void BeginProgram() override;
    void DumpStatistics() override {}
    uint32_t GetCodeSize() override;
    void WriteOutput(uint32_t* sizeOut, uint32_t programIndex) override;
    void EmitLoad(IRInst* inst, uint32_t flag, Compiler* compiler) override;
    void EmitMemoryRead(IRInst* inst, uint32_t flag, Compiler* compiler) override;
    void EmitFence(IRInst* inst, uint32_t flag, Compiler* compiler) override;
    void EmitDataShareRead(IRInst* inst, uint32_t flag, Compiler* compiler) override;
    void EmitDataShareWrite(IRInst* inst, uint32_t flag, Compiler* compiler) override;
    void EmitStore(IRInst* inst, uint32_t flag, Compiler* compiler) override;
    void AssembleBlockCF(Block* block) override;
    void AssembleBlock(DList* list, bool flag14) override;
    void EmitInst(IRInst* inst, uint32_t flag, Compiler* compiler) override;
    void EmitExport(IRInst* inst, uint32_t flag, Compiler* compiler) override;
    void EmitRingWrite(IRInst* inst, uint32_t flag, Compiler* compiler) override;
    void EmitMove(IRInst* inst, uint32_t flag, Compiler* c) override { ForwardToEmitInst(inst, flag, c); }
    void EmitMova(IRInst* inst, uint32_t flag, Compiler* c) override { ForwardToEmitInst(inst, flag, c); }
    void EmitKill(IRInst*, uint32_t, Compiler*) override {}
    void EmitVectorKill(IRInst* inst, uint32_t flag, Compiler* c) override { ForwardToEmitInst(inst, flag, c); }
    void EmitVertexFetch(IRInst* inst, uint32_t flag, Compiler* compiler) override;
    void EmitTextureFetch(IRInst* inst, uint32_t flag, Compiler* compiler) override;
    void AssembleLoopHeader(Block* block, DList* list, Compiler* compiler) override;
    void AssembleIfHeader(Block* block, DList* list, Compiler* compiler) override;
    bool TryAssembleIfRegion(Block* block, DList* list, int32_t isContinue, AssemblyContext* context,
                             Compiler* compiler) override;
    void AssembleIfFooter(Block* block, DList* list, Compiler* compiler) override;
    void AssembleIfFooterS() override;
    void AssembleLoopFooter(Block* block, DList* list, Compiler* compiler) override;
    void AssemblePostLoopFooter(Block* block, DList* list, Compiler* compiler) override;
    void AssembleBreak(Block* block, DList* list, Compiler* compiler) override;
    void AssembleContinue(Block* block, DList* list, Compiler* compiler) override;
    void AssembleBarrier(Block* block, DList* list, Compiler* compiler) override;
    void AssembleCall(Block* block, DList* list, Compiler* compiler) override;
    void AssembleSubroutineEntry(Block* block, DList* list, Compiler* compiler) override;
    void AssembleSubroutineExit(Block* block, DList* list, Compiler* compiler) override;
    void RecordConstantWrites(IRInst* inst) override;
    void AssembleElse(Block* ifHeader, DList* list, Compiler* compiler) override;
    Word BeginConditional(bool sense, int32_t reg, uint32_t flag) override;
    Word BeginLoop(int32_t, bool) override { return 0; }
    void EndLoop(uint32_t) override {}
    void EmitCallRecord() override {}
    void EmitReturnRecord() override {}

    // ---- Streams and words (ClauseStreams.cpp). ----
    uint32_t* AppendWord64(ClauseStream& stream, uint32_t low, uint32_t high);
    // Appends to the CF stream; no jump lands after the new word's end any more.
    uint32_t* AppendCfWord(uint32_t low, uint32_t high);
    void RemoveWord64(ClauseStream& stream, uint32_t index);
    void LayoutProgram(bool second);
    void CopyStreams(uint32_t* sizeOut, uint32_t programIndex, bool second);
    // A field's position as a mask (0 for a field the table lacks).
    struct FieldSlot {
        uint32_t mask;
        uint8_t dword;
        uint8_t bit;
        uint8_t truthValued;
    };
    [[gnu::always_inline]] static constexpr FieldSlot SlotOf(tevcl::IsaTable table, tevcl::IsaField field) {
        const tevcl::IsaFieldPos p = tevcl::IsaFieldCodec::PositionIn(table, field);
        const uint32_t width = p.width >= 32 ? 0xFFFFFFFFu : (1u << p.width) - 1u;
        const bool present = p.width != 0;
        return FieldSlot{present ? width << p.bit : 0u, present ? p.dword : uint8_t{0}, present ? p.bit : uint8_t{0},
                         tevcl::kIsaFieldTable[static_cast<uint32_t>(field)].truthValued ? uint8_t{1} : uint8_t{0}};
    }
    [[gnu::always_inline]] static uint32_t GetSlot(const uint32_t* word, const FieldSlot& f) {
        return word != nullptr ? (word[f.dword] & f.mask) >> f.bit : 0;
    }
    [[gnu::always_inline]] static void PutSlot(uint32_t* word, const FieldSlot& f, uint32_t value) {
        if (word == nullptr) return;
        if (f.truthValued != 0) value = value != 0 ? 1u : 0u;
        word[f.dword] = (word[f.dword] & ~f.mask) | ((value << f.bit) & f.mask);
    }
    // Several per encoded word: inline, through the codec's positions as
    // ResolveFields took them (a field the table lacks reads 0 and takes no
    // value).
    uint32_t Field(const uint32_t* word, tevcl::IsaField field) const {
        return GetSlot(word, fieldSlots[static_cast<uint32_t>(field)]);
    }
    void SetField(uint32_t* word, tevcl::IsaField field, uint32_t value) const {
        PutSlot(word, fieldSlots[static_cast<uint32_t>(field)], value);
    }
    // Takes every field's position from the codec.
    void ResolveFields();
    // The same two for a table fixed where they are called: the position
    // folds into the code. The encoders of ALU words, several per word,
    // are built once per table and chosen by the codec's table.
    template <tevcl::IsaTable T>
    [[gnu::always_inline]] static uint32_t FieldIn(const uint32_t* word, tevcl::IsaField field) {
        return GetSlot(word, SlotOf(T, field));
    }
    template <tevcl::IsaTable T>
    [[gnu::always_inline]] static void SetFieldIn(uint32_t* word, tevcl::IsaField field, uint32_t value) {
        PutSlot(word, SlotOf(T, field), value);
    }

    // ---- Clause forming (ClauseForming.cpp). ----
    // The clause kind inst goes into; current is the open clause's kind.
    // Inline for an ALU instruction (asked per group member): the ALU
    // classes hold none of the classes the full rules test first, and of
    // the opcodes they test only CB_LOAD could be of one.
    ClauseKind ClauseKindFor(ClauseKind current, IRInst* inst) {
        if (inst->IsAluClass() && inst->Opcode() != Op(IROp::CB_LOAD)) return ClauseKind::Alu;
        return ClauseKindByRules(current, inst);
    }
    ClauseKind ClauseKindByRules(ClauseKind current, IRInst* inst);
    void CloseClause();
    void EmitImmediateConstants(IRInst* inst);
    void EmitFogMerge(IRInst* inst);
    // Gives every instruction of the list the select (predicate-setting
    // opcodes none); MIX and the pre-subtracts keep theirs.
    void ApplyPredicate(DList* list, uint32_t select);
    // Raises the stack entries in use by levels and the high-water marks.
    void PushStack(int32_t levels);

    // ---- Services (ClauseServices.cpp). ----
    bool IsPlainTextureFetch(const IRInst* inst) const;
    static bool IsPredicateSetOpcode(uint32_t opcode);
    static bool IsPredicateCompareOpcode(uint32_t opcode);
    uint32_t SourceChannel(const IRInst* inst, uint32_t operand, uint32_t channel) const;
    bool IndexModeFor(const IRInst* inst, uint32_t operand, uint32_t* mode, uint8_t* loopFlag) const;
    void RecordSlotValue(uint32_t slot, int32_t key, int32_t value);
    IRInst* GetScratchInst();
    IRInst* GetPredicateRestoreInst();
    void PrependGroupBreak(Block* block, IRInst* inst);
    uint32_t CountEnclosingIfs(Block* block) const;
    void PatchJumpHere(uint32_t cfIndex);
    uint32_t GradientFetchCost(const IRInst* inst) const;
    // The bank-swizzle codes of the group's words, from the read cycles
    // their register sources take.
    void ChooseBankSwizzles();
    template <tevcl::IsaTable T>
    void ChooseBankSwizzlesIn();
    void ReuseLiteralsForConstants();
    void EmitDefaultPositionExport(bool second);
    void EmitDefaultParameterExport(bool second);

    // ---- ALU operands and groups (AluGroups.cpp). ----
    // The target's general-register and clause-temporary counts: asked
    // once per block while AssembleBlock runs, else of the target.
    struct RegisterCounts {
        int32_t gprs;
        int32_t clauseTemps;
    };
    RegisterCounts Counts() const;
    // The opcode's row in the target's table (null beyond it), through the
    // table held while AssembleBlock runs: asked per instruction.
    const OpTableRow* OpRow(uint32_t opcode) const {
        if (countsHeld != 0) return opcode < heldRowCount ? &heldRows[opcode] : nullptr;
        return TargetRow(opcode);
    }
    // The same asked of the target; out of line, so that the callers of
    // OpRow keep the held table's path free of calls.
    [[gnu::noinline]] const OpTableRow* TargetRow(uint32_t opcode) const;
    uint32_t IssueClass(uint32_t opcode) const {
        const OpTableRow* row = OpRow(opcode);
        return row != nullptr ? row->issueClass : 0;
    }
    // The number allocated register r is encoded with: clause temporaries
    // (beyond the general registers) count down from 127.
    static int32_t EncodedRegister(int32_t r, int32_t gprs) { return r < gprs ? r : gprs + 127 - r; }
    int32_t EncodeGpr(const IRInst* inst);
    // The same with the target's general-register count at hand.
    int32_t EncodeGpr(const IRInst* inst, int32_t gprs);
    void EncodeAluSource(const IRInst* inst, uint32_t k, uint32_t c, uint32_t* select, uint32_t* channel,
                         uint8_t* negate);
    void FlushAluGroup();
    // Clears the current group: slot mask, trans fill mark and words.
    void ClearGroup();

    // ---- ALU encoders (AluEncoding.cpp). ----
    void EncodeAluInst(IRInst* inst);
    template <tevcl::IsaTable T>
    void EncodeAluInstIn(IRInst* inst);
    void EncodeCrossChannelInst(IRInst* inst);
    void EncodeDoubleInst(IRInst* inst);
    void EncodeInterpInst(IRInst* inst);
    void EncodeCfInst(IRInst* inst, uint32_t extra);

    // ---- Fetch clauses (FetchClauses.cpp). ----
    // Starts a new fetch-form word in pendingFetch (the filler in dword 3).
    void BeginPendingFetch();
    void EmitGradientWord(IRInst* inst, uint32_t k);
    void EmitCubeIndexWord(IRInst* inst, uint32_t k);
    // One vertex clause of the copy program: slots[0..n) of the ring vertex
    // into registers firstRegister, firstRegister + 1, ...; its CF word goes
    // to cf, or to the second program's CF stream when cf is null.
    void EmitRingReadClause(const uint32_t* slots, uint32_t n, uint32_t firstRegister, ClauseStream* cf);
    // The kind of the resource a texture instruction reads (0 for none).
    uint32_t ResourceKind(const IRInst* inst) const;
    // The hardware destination select of a channel of a fetch, load or ALU
    // instruction's destination.
    uint32_t DestSelectFor(const IRInst* inst, uint32_t operand, uint32_t channel) const;
    // Composes the texture fetch's result selects with the constant reads
    // and channel orders some opcodes and resources need.
    void TextureDestinationSelects(IRInst* inst);

    // ---- Memory, data share, ring and stream-out (MemoryWords.cpp). ----
    // The stream-out writes of one exported register into cf (and the
    // rotation moves into alu).
    void EmitStreamWrite(uint32_t key, uint32_t reg, ClauseStream& cf, ClauseStream& alu);
    // One MOV word (source select and channel into a register's channel).
    void AppendMoveWord(uint32_t sourceSelect, uint32_t sourceChannel, uint32_t destination, uint32_t destChannel,
                        bool last, ClauseStream& alu);

    // ---- Exports and the copy program (Exports.cpp). ----
    // The copy program of a geometry program, in the second streams.
    void BuildCopyProgram();
    void EmitCopyPositionExport(const OutputRecordFields& record, uint32_t reg, uint32_t clipNumber);
    void EmitCopyMiscExport(const OutputRecordFields* records, uint32_t n, const uint32_t* regs);
    void EmitCopyParameterExport(uint32_t key, uint32_t parameter, uint32_t reg, uint32_t burst, ClauseStream& pending);
    void AppendPendingExports(ClauseStream& pending);

    // ---- Control flow (ControlFlow.cpp). ----
    // CF words; each answers its CF index.
    uint32_t EmitJump(bool sense, uint32_t constant, bool unconditional);
    uint32_t EmitLoopStart(uint32_t constant, bool noAL, bool dx10, bool validPixel);
    uint32_t EmitPush();
    uint32_t EmitPop(uint32_t popCount);
    uint32_t EmitElse();
    uint32_t EmitLoopExit(uint32_t popCount, bool isContinue);
    // The predicate-setting instruction of an if, loop or region from its
    // condition (stack or counter form by the block's flag 0x1000).
    IRInst* BuildPredicateSet(IRInst* condition, Block* block);
    Block* FindNestedFooter(Block* footer);
    Block* FindEnclosingFooter(Block* footer);
    // The pending jump of a predicated fetch entry is closed by its POP.
    void ClosePendingJump();
    void BeginPredicatedFetch(uint32_t select);

    // ---- Program end (ProgramEnd.cpp). ----
    void EmitProgramEnd(bool second, bool hasParameterExport);

    // ---- Statistics record. ----
    uint32_t Stat(uint32_t i) const;
    void SetStat(uint32_t i, uint32_t value);
    void AddStat(uint32_t i, int32_t delta) { SetStat(i, Stat(i) + static_cast<uint32_t>(delta)); }

    // ---- Fields. ----
    uint8_t anyBlockWholeQuad = 0;
    IRInst* scratchInst = nullptr;
    IRInst* predRestoreInst = nullptr;
    uint32_t groupWords[kSlotCount][2] = {};
    uint32_t pendingFetch[4] = {};
    uint8_t pendingFetchValid = 0;
    // Word positions of the open ALU clause and of the ALU clause word
    // before it: the instruction words (not the literal words).
    uint32_t clauseWordSet[4] = {};
    uint32_t prevClauseWordSet[4] = {};
    uint32_t indexedTempTotal = 0;
    int32_t prevResultReg[kSlotCount] = {-1, -1, -1, -1, -1};
    int32_t groupResultReg[kSlotCount] = {-1, -1, -1, -1, -1};
    int32_t prevResultChan[kSlotCount] = {-1, -1, -1, -1, -1};
    int32_t groupResultChan[kSlotCount] = {-1, -1, -1, -1, -1};
    uint32_t slotMask = 0;
    BankCodeMemo bankCodes;
    uint8_t transNeedsFill = 0;
    int32_t literalCount = 0;
    GroupLiteral literals[4] = {};
    struct ConstRead {
        uint32_t select;
        uint32_t channel;
        uint8_t known;
        uint32_t value;
    };
    static constexpr uint32_t kMaxConstReads = 15;
    uint32_t constReadCount = 0;
    ConstRead constReads[kMaxConstReads] = {};
    int32_t clauseWords = -1;
    int32_t clauseCount = -1;
    uint32_t aluOffset = 0;
    uint32_t fetchOffset = 0;
    uint8_t fetchNoValidPixel = 0;
    uint8_t usesWaterfall = 0;
    uint32_t kcacheBank[2] = {};
    uint32_t kcacheStart[2] = {};
    uint32_t kcacheMode[2] = {};
    int32_t prevClauseGroups = -1;
    uint8_t prevClauseTrimmable = 0;
    // Control-flow stack bookkeeping.
    int32_t stackCurrent = 0;
    int32_t stackBase = 0;
    int32_t stackDepth = 0;
    int32_t stackDepthLocal = 0;
    int32_t mainStackDepth = 0;
    uint8_t subroutineFlag = 0;
    uint8_t fetchShaderCalled = 0;
    // The CF word of a predicated fetch entry waiting for its POP; -1 none.
    int32_t pendingJump = -1;
    uint32_t emitCount = 0;
    // CF indices of the last position, pixel and parameter export words.
    int32_t lastExport[3] = {-1, -1, -1};
    GrowArray* predicateStack = nullptr;
    // Per open loop, a list of the CF indices of its BREAK and CONTINUE words.
    GrowArray* cfPatchStack = nullptr;
    // Per open if of the stack form, two entries: the CF index of its PUSH
    // and of its JUMP or ELSE, each -1 when there is none.
    GrowArray* ifRecordStack = nullptr;
    ClauseStream aluStream, cfStream, fetchStream;
    ClauseStream fetchStream2, aluStream2, cfStream2;
    // The CF stream the second program's words go to: cfStream2, or the
    // pending parameter exports while one is being emitted.
    ClauseStream* secondCf = &cfStream2;
    // CF indices of words whose jump lands at the current end of the CF
    // stream; a non-empty list forbids merging into the last word.
    GrowArray* jumpTargets = nullptr;
    ClauseKind clauseKind = ClauseKind::None;
    uint8_t countsHeld = 0;
    RegisterCounts heldCounts = {0, 0};
    const OpTableRow* heldRows = nullptr;
    uint32_t heldRowCount = 0;
    ShaderInfo* statsBlock = nullptr;
    // The register budget of the client's output description.
    uint32_t registerBudget = 0;
    uint32_t statsLocal[stat::kWords] = {};
    TargetQueries* target = nullptr;
    const tevcl::IsaFieldCodec* codec = nullptr;
    // The codec's field positions.
    FieldSlot fieldSlots[tevcl::kIsaFieldCount] = {};
    // Dword indices into the ALU stream of placeholder literals, patched at
    // the end of a compute program.
    GrowArray* aluPatchList = nullptr;
    CFG* cfg = nullptr;
    // The section ends LayoutProgram gave each program (CF, ALU, fetch;
    // bytes, 0 for an empty section).
    uint32_t sectionEnds[2][3] = {};

private:
    uint32_t StackSizeValue() const;
    void AddConstRead(uint32_t select, uint32_t channel, bool known, uint32_t value);
    // One more word in the open ALU clause, marked as an instruction word.
    void MarkClauseWord();
    struct EncodedSource;
    // What a source operand is for every channel an instruction reads it
    // in, found once per instruction. Made only by DescribeSource, which
    // sets every field: without initializers here the unused entries of an
    // instruction's source table cost nothing.
    struct SourceOperand {
        const IROperand* operand;
        const IRInst* def;
        // Whether def has an allocatable destination.
        bool defAllocatable;
        bool scalarOnly;
        bool relative;
        uint32_t mode;
        bool absolute;
        bool negate;
        bool hasDefRegister;
        int32_t defRegister;
        // The channel a scalar-only source reads: the same for every channel.
        uint32_t scalarChannel;
        // def is an allocatable register write (not SR): a channel it writes
        // reads directSelect, its encoded register, or the previous group's
        // result. When def takes the channels it leaves alone from a prior
        // value (priorFills), those go through the full rules.
        bool direct;
        bool priorFills;
        int32_t directSelect;
    };
    // gprs is the target's general-register count.
    SourceOperand DescribeSource(const IRInst* inst, uint32_t k, bool scalarOnly, int32_t gprs) const;
    // The index mode of operand o, whose register type has the property;
    // def is its definition (none for a destination). Inline, as the next:
    // asked per source.
    [[gnu::always_inline]] static bool IndexModeOf(uint32_t property, const IRInst* def, const IROperand* o,
                                                   uint32_t* mode, uint8_t* loopFlag) {
        if ((property & 0xF) == 2) {
            const uint32_t component = def != nullptr ? def->GetSwizzleWord(1) >> 16 & 0xFF : 0;
            *mode = property == 0x502 ? 6 : component;
            return true;
        }
        if ((property & 0xF) == 1) {
            *mode = 4;
            *loopFlag = 1;
            return true;
        }
        if ((def != nullptr ? def->GetOperand(0)->type : o->type) == kRegTypeSR) {
            *mode = 5;
            return true;
        }
        return false;
    }
    // The same for a described source: its operand is at hand.
    [[gnu::always_inline]] static bool IndexModeFor(const SourceOperand& s, uint32_t* mode, uint8_t* loopFlag) {
        const IROperand* o = s.operand;
        if (o == nullptr) return false;
        return IndexModeOf(RegTypeProperty(s.def != nullptr ? s.def->ops[0].type : o->type), s.def, o, mode, loopFlag);
    }
    void DescribeModifiers(const IRInst* inst, SourceOperand* s);
    // The component source s reads for channel c.
    static uint32_t ReadChannel(const SourceOperand& s, uint32_t c) {
        if (s.scalarOnly) return s.scalarChannel;
        return s.operand != nullptr && c < 4 ? s.operand->Byte(c) : 4u;
    }
    // A read of encoded register r's component ch: the previous group's
    // result when a slot of it wrote them (select PV or PS), else the
    // register. Asked per source channel: inline.
    void ReadRegister(int32_t r, uint32_t ch, uint32_t* select, uint32_t* channel) const {
        for (uint32_t i = 0; i < kSlotCount; ++i) {
            if (prevResultReg[i] != r || prevResultChan[i] != static_cast<int32_t>(ch)) continue;
            *select = i < kTransSlot ? kSelectPV : kSelectPS;
            *channel = i < kTransSlot ? i : 0;
            return;
        }
        *select = static_cast<uint32_t>(r);
        *channel = ch;
    }
    // One channel's read of a described source; gprs is the target's
    // general-register count. The common read, a register its definition
    // wrote, is answered inline; the rest by the full rules.
    void EncodeAluSourceChannel(const IRInst* inst, SourceOperand& s, uint32_t k, uint32_t c, int32_t gprs,
                                uint32_t* select, uint32_t* channel, uint8_t* negate) {
        const uint32_t ch = ReadChannel(s, c);
        if (s.direct && (!s.priorFills || s.def->WritesChannel(ch))) {
            *negate = 0;
            ReadRegister(s.directSelect, ch, select, channel);
            return;
        }
        EncodeSourceByRules(inst, s, k, ch, gprs, select, channel, negate);
    }
    void EncodeSourceByRules(const IRInst* inst, SourceOperand& s, uint32_t k, uint32_t ch, int32_t gprs,
                             uint32_t* select, uint32_t* channel, uint8_t* negate);
    EncodedSource EncodeSource(const IRInst* inst, SourceOperand& s, uint32_t k, uint32_t c, int32_t gprs);
    EncodedSource EncodeSource(const IRInst* inst, uint32_t k, uint32_t c);
    void PutSource(uint32_t* w, uint32_t n, const EncodedSource& s, bool withAbs, int32_t* lastMode);
    void PutConstant(uint32_t* w, uint32_t n, uint32_t select);
    // The same for a fixed table and source n.
    template <tevcl::IsaTable T, uint32_t N>
    static void PutSourceIn(uint32_t* w, const EncodedSource& s, bool withAbs, int32_t* lastMode);
    template <tevcl::IsaTable T, uint32_t N>
    static void PutConstantIn(uint32_t* w, uint32_t select);
    static uint32_t PredicateSelectOf(const IRInst* inst);
    int32_t DestinationIndexMode(const IRInst* inst);
    void EncodeChannelSlot(const IRInst* inst, uint32_t s, bool op3, bool relativeDestination);
    void EmitDefaultExport(bool second, uint32_t type, uint32_t arrayBase, uint32_t select, uint32_t kind);
    [[noreturn]] void NotBuilt();
    void CopyOneStream(uint8_t* buffer, const ClauseStream& stream, uint32_t endOffset);
    void FinishCompute();
    void AppendAluClauseWord(ClauseStream& cf, uint32_t wordsMinusOne, bool windows, bool wholeQuad);
    bool TryMergeAluClause();
    void SwapWordSets();
    void ClearWindows();
    void FinishGroupWalk();
    void WalkGroupMembers(IRInst* first, DListNode* end);
    bool GroupNeedsClose(IRInst* first, DListNode* end);
    void EncodeOwnClauseGroup(IRInst* inst);
    // EmitInst for the issue classes other than the ordinary and trans ALU ones.
    [[gnu::noinline]] void EmitOtherInst(IRInst* inst, uint32_t issueClass, uint32_t extra);
    // Control-flow helpers (ControlFlow.cpp).
    uint32_t AppendFlowWord(uint32_t cfInst);
    uint32_t PredicateTop() const;
    void PushPredicate(uint32_t select);
    uint32_t PopPredicate();
    Word PopStack(GrowArray* stack);
    // An instruction of the assembler's own on the scratch register's w.
    IRInst* ScratchCounterInst(IROp op, IRInst* second, uint32_t flags);
    IRInst* LiteralOf(uint32_t bits);
    uint32_t PushCounterTest(IROp op);
    void LeaveCounterLoop(Block* block, DList* list, uint32_t v);
    bool IsCounterForm(const Block* block) const;
    bool IsCounterLoop(const LoopHeaderBlock* header) const;
    void CheckBalanced();
    void EmitPredicateRestore();
    // The stream set of the main or the second program.
    ClauseStream& Cf(bool second) { return second ? *secondCf : cfStream; }
    ClauseStream& Alu(bool second) { return second ? aluStream2 : aluStream; }
    ClauseStream& Fetch(bool second) { return second ? fetchStream2 : fetchStream; }
};

// The opcode's row in the target's opcode table marks the two-source ALU
// word form (OP2).
bool IsOp2AluInst(const IRInst* inst, Compiler* compiler);

// A program's output buffer through the client's allocate-to callback of
// the SC interface; fatal error 2 when there is none. The buffer is
// recorded as the program's emitted code (the copy program's separately).
void* AllocOutputBuffer(SCInterface* iface, uint32_t size, uint32_t programIndex, bool mainProgram, Compiler* compiler);

// Clause-break copies: sources that CheckGroup marked (operand flag 4) read a
// copy made before their group instead of a value the clause break ends.
bool InstGroupHasFlag10(IRInst* first);
void SplitMarkedSourcesIntoCopies(IRInst* first, Compiler* compiler);

} // namespace sc
