#pragma once
// The IR instruction: one operation with at most one destination and any
// number of sources. Before SSA form a source names a register object; in
// SSA form it names its defining instruction, and definitions count uses
// relative to the graph's use-count base.

#include <cstdint>

#include "sc/core/DList.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"

namespace sc {

class BlockBase;
class CFGBase;
class IRInst;
struct IRInstRare;
class Compiler;
class OpInfo;
class VRegInfo;
class VRegTable;
struct LiteralPair;

constexpr uint32_t kRegTypeNone = 90;
constexpr uint32_t kSwizzleIdentity = 0x03020100;
constexpr uint32_t kSwizzleNone = 0x04040404;

// Register types the instruction layer tests by number.
enum : uint32_t {
    kRegTypeR = 0,
    kRegTypeRt = 1,
    kRegTypeC = 2,
    kRegTypeK = 13,
    kRegTypeSI = 34,
    kRegTypeCBI = 43,
    kRegTypeOLI = 47,
    kRegTypeENC = 56,
    kRegTypeVx = 60,
    kRegTypeTBI = 63,
    kRegTypeSMB = 64,
    kRegTypeSMI = 65,
    kRegTypeTPL = 71,
    kRegTypeKC = 73,
    kRegTypeCK = 74,
    kRegTypeORI = 75,
    kRegTypeSR = 81,
    kRegTypeSBI = 87,
};

enum : uint32_t {
    kModNeg = 1,
    kModAbs = 2,
};

// Instruction flag bits (bit numbers).
enum : uint32_t {
    kFlagInBlock = 0,
    kFlagFixedOutput = 1,
    kFlagGroupedWithNext = 2,
    kFlagNoValueReplace = 3,
    kFlagNeverDead = 4,
    kFlagNonLocal = 5,
    kFlagGivenRegister = 6,
    kFlagPriorValue = 8,
    kFlagOpensPhase = 10, // 0x400: opens a fetch phase or an ALU clause
    kFlagTransSlot = 11,  // 0x800: placed in the trans slot of its group
    kFlagPinned = 13,
    kFlagPseudo15 = 15, // 0x8000: takes no issue slot (pinned when it has no sources)
    kFlagPseudo16 = 16, // 0x10000: writes no channel (an overflow-list member of its group)
    kFlagExtraSource = 19,
    kFlagAuxCode = 25,
    kFlagAllocatorCopy = 29, // 0x20000000: made by the allocator or a pre-allocation rewrite
    kFlagPhiCopy = 30,       // 0x40000000: a copy made by out-of-SSA
    kFlagNoSpill = 32,       // the value may not be spilled
    kFlagRematerialisable = 33,
    kFlagUngroupedLoad = 38, // a load that stands alone in its group
    // A reload of a spilled input; value numbering also sets it on a load
    // whose value replaced an equal load.
    kFlagLoadReused = 39,
};

// Packed to four-byte alignment: with narrow type and modifier fields the
// record takes 28 bytes rather than 32, and every instruction holds five.
struct __attribute__((packed, aligned(4))) IROperand {
    VRegInfo* reg;
    IRInst* def;
    int32_t number;
    uint16_t type;     // a register type number (below kRegTypeCount) or kRegTypeNone
    uint32_t selector; // byte 0 = channel x
    uint8_t modifiers; // kModNeg, kModAbs and a pass's own marks

    void CopyFrom(const IROperand& other);
    void CopyModifiers(const IROperand& other);
    void SetModifierFlags(uint32_t mask, bool on) {
        modifiers = static_cast<uint8_t>(on ? (modifiers | mask) : (modifiers & ~mask));
    }
    // No register object or definition, number -1, type none, no negate or
    // absolute value; the selector is kept.
    void Reset();
    uint32_t Byte(uint32_t channel) const { return selector >> (8 * channel) & 0xFF; }
};

// Texture sampler state created with a texture instruction.
struct SamplerRecord {
    uint16_t fields[16];
    uint32_t resourceKind;
};
// The field holding the level-of-detail bias in signed 3.4 fixed point.
inline constexpr uint32_t kSamplerLodBiasField = 11;

// A record an export carries (the ring writes merged into it, in order).
struct AttachedRecord {
    int32_t stream;   // ring or stream word
    int32_t location; // location index
};

// Kinds of the slot word of inputs and outputs: an input register, an
// export slot (merged inputs keep their usage instead).
enum : uint32_t {
    kSlotKindInputRegister = 0,
    kSlotKindExport = 5,
};

// Area words of input and output instructions besides the four
// per-channel words: the usage (a register-type number naming the kind of
// value) and the usage index.
enum : uint32_t {
    kAreaUsage = 4,
    kAreaUsageIndex = 5,
};

// Area word of a vertex fetch that leads a group of fetches of one fetch
// source: the words the group's fetches span.
constexpr uint32_t kAreaFetchExtent = 6;

struct UseState {
    uint32_t mask;
    int32_t useCount;
    uint32_t id;
};

constexpr uint32_t kInstAreaWords = 11;
constexpr uint32_t kInstScratchWords = 3;

// What few instructions have, out of line so that the rest do not carry
// it: an instruction points at one only once a part is set.
struct IRInstRare {
    GrowArray* overflow = nullptr;    // operand records of the slots past the inline ones
    SamplerRecord* sampler = nullptr; // a texture operation's sampler record
    // The IR_MEM_INDEX the spill code gives the value; null when none.
    IRInst* spillIndex = nullptr;
    GrowArray* attached = nullptr; // AttachedRecord pointers; made on first use
    // A constant load of a value known only at run time (a constant-buffer
    // value or a loop bound) points at the nine-word description of that
    // value here; null otherwise.
    const uint32_t* constantSource = nullptr;
    // Inputs and outputs: the export slot or input register the interface
    // assignment gave, and its kind (kSlotKind...).
    uint32_t slot = 0;
    uint32_t slotKind = 0;
    // The opcode-dependent words and a pass's scratch words: only literal
    // and constant loads, inputs and outputs, fetches, memory operations,
    // compares and a few others write non-zero ones.
    uint32_t area[kInstAreaWords] = {};
    uint32_t scratch[kInstScratchWords] = {};
};

class IRInst : public DListNode {
public:
    // Slots 0-4 inline: a destination and up to three sources with a prior
    // value, which covers nearly every instruction; more go out of line.
    static constexpr uint32_t kInlineOperands = 5;
    static constexpr uint32_t kAreaWords = kInstAreaWords;
    static constexpr uint32_t kScratchWords = kInstScratchWords;

    IRInst(uint32_t opcode, Compiler* compiler);
    // A new instruction as an arena object of the compiler's IR arena.
    static IRInst* Create(uint32_t opcode, Compiler* compiler);
    static IRInst* Create(IROp opcode, Compiler* compiler) { return Create(Op(opcode), compiler); }

    void InitFields(Compiler* compiler);
    // Copies every field but the id, the use count and the placement (list
    // links and block); the use list and value records are shared.
    void CopyFields(const IRInst& source, Compiler* compiler);
    IRInst* Clone(Compiler* compiler, bool keepId) const;
    void SetOpcode(uint32_t opcode);
    void SetOpInfo(uint32_t opcode);
    // Inline: the compile asks these of nearly every instruction in every pass.
    uint32_t Opcode() const { return desc != nullptr ? static_cast<uint32_t>(desc->opcode) : 0; }
    int32_t OpClass() const { return desc != nullptr ? desc->opClass : 0; }

    // Flag set.
    void ClearFlags() { flagWords[0] = flagWords[1] = 0; }
    bool TestFlagBit(uint32_t n) const { return n < 64 && (flagWords[n / 32] >> (n % 32) & 1u) != 0; }
    void SetFlagBit(uint32_t n) {
        if (n < 64) flagWords[n / 32] |= 1u << (n % 32);
    }
    void ClearFlagBit(uint32_t n) {
        if (n < 64) flagWords[n / 32] &= ~(1u << (n % 32));
    }
    void OrFlags(uint32_t low) { flagWords[0] |= low; }
    void SetFlag20(bool on) { on ? SetFlagBit(kFlagNonLocal) : ClearFlagBit(kFlagNonLocal); }

    // Operand access: the first kInlineOperands slots inline, the rest in the
    // overflow array.
    IROperand* GetOperand(uint32_t i) const {
        return i < kInlineOperands ? const_cast<IROperand*>(&ops[i]) : OverflowOperand(i);
    }
    IROperand* OverflowOperand(uint32_t i) const; // out-of-line slots; null when absent
    IRInst* GetParm(uint32_t i) const {
        IROperand* o = GetOperand(i);
        return o != nullptr ? o->def : nullptr;
    }
    IROperand* SetOperandDef(uint32_t i, IRInst* definition, Compiler* compiler);
    IROperand* SetOperandRecord(uint32_t i, const IROperand& record, Compiler* compiler);
    void CopyOperand(uint32_t i, const IRInst& other, uint32_t j, Compiler* compiler);
    void ResetOperand(uint32_t i);
    IROperand* SetOperandRegister(uint32_t k, int32_t number, uint32_t type);

    uint32_t GetSwizzle(uint32_t i, uint32_t channel) const {
        const IROperand* o = GetOperand(i);
        return o != nullptr && channel < 4 ? o->Byte(channel) : 4;
    }
    uint32_t GetSwizzleWord(uint32_t i) const {
        const IROperand* o = GetOperand(i);
        return o != nullptr ? o->selector : kSwizzleIdentity;
    }
    void SetSwizzleWord(uint32_t i, uint32_t word);
    void SetSourceSwizzleByte(uint32_t i, uint32_t channel, uint32_t byte);
    void SetDestMaskByte(uint32_t channel, uint32_t byte);
    uint32_t GetDestSwizzleWord() const { return ops[0].selector; }
    void SetDestSwizzleWord(uint32_t word) { ops[0].selector = word; }

    bool GetNeg(uint32_t i) const;
    bool GetAbs(uint32_t i) const;
    void SetNeg(uint32_t i, bool on);
    void SetAbs(uint32_t i, bool on);
    bool HasNegOrAbs(uint32_t i) const;
    void CopyLastSourceRef(IROperand* out) const;
    int32_t FindSourceChannel(uint32_t channel) const;
    uint32_t GetExtraSourceSwizzle() const;
    IRInst* GetPredicateSourceDef() const;

    // Register objects.
    void SetOperandVReg(uint32_t i, VRegInfo* reg);
    int32_t GetValueNumber(uint32_t i) const;

    // Adding sources (not for phi nodes, MIX and the pre-subtracts, except
    // AppendSource).
    void AppendSource(VRegInfo* reg, Compiler* compiler);
    // A write that keeps channels it leaves unwritten reads its destination
    // register as the last (prior-value) source; the use is recorded. Does
    // nothing without a destination register or when it has one already.
    void AppendPriorValue(Compiler* compiler);
    void InsertSource(VRegInfo* reg, Compiler* compiler);
    int32_t InsertSourceParm(IRInst* definition, Compiler* compiler);
    void SetPriorValueParm(IRInst* definition, bool keepUseLists, Compiler* compiler);
    void SetPriorValueFromOperand(const IROperand& record, bool keepUseLists, Compiler* compiler);
    bool SetSourceChecked(uint32_t i, IRInst* definition, bool abs, bool neg, uint32_t selector, Compiler* compiler);

    // Def-use bookkeeping.
    void SetParm(uint32_t i, IRInst* definition, bool keepUseLists, Compiler* compiler);
    void SetParmFromRegister(uint32_t i, uint32_t type, int32_t number, Compiler* compiler);
    void SetParmFromInst(uint32_t i, IRInst* inst, CFGBase* graph, Compiler* compiler);
    void DropParmUse(uint32_t i, CFGBase* graph);
    void AddUsesToDefs(CFGBase* graph);
    void RemoveUsesFromDefs(CFGBase* graph);
    void ReleaseSourceUses(CFGBase* graph);
    void ClearUses(CFGBase* graph);
    void SaveUseState(UseState* record, uint32_t mask) const;
    void RestoreUseState(UseState* record);

    // Use counts, relative to the graph's base.
    int32_t NumUses(uint32_t base) const;
    bool HasNoUse(uint32_t base) const { return NumUses(base) == 0; }
    bool HasOneUse(uint32_t base) const { return NumUses(base) == 1; }
    bool HasTwoUses(uint32_t base) const { return NumUses(base) == 2; }
    bool HasOneUseAndNotPinned(uint32_t base) const { return HasOneUse(base) && !TestFlagBit(kFlagPinned); }
    void IncUseCount(uint32_t base);

    // Placing and removing.
    // Returns the former successor (possibly the list's end sentinel).
    DListNode* Unlink();
    // keep: the graph keeps use lists; the sources' lists and counts are
    // updated.
    void RemoveFromBlock(bool keep, Compiler* compiler);
    void RemoveLiteralLoad(bool keep, Compiler* compiler);
    void RemoveAndReleaseUses(Compiler* compiler);
    bool DeleteIfDead(Compiler* compiler, bool keepSourceCounts);
    bool DecUseAndDeleteIfDead(Compiler* compiler);
    void SetOutputRegister(Compiler* compiler, uint32_t type, int32_t number);
    bool Precedes(const IRInst* other) const;
    IRInst* ClonePresubtractBefore(Compiler* compiler);

    // The target's opcode row says commutative; never LOAD or STORE.
    bool IsCommutative(Compiler* compiler) const;
    // Removes every source whose selector reads nothing (0x04040404); the
    // later sources move down.
    void RemoveUnusedSources(Compiler* compiler);
    // Source k (the source count becomes k) reads a kind-2 literal of value
    // in all components; its selector reads nothing until the caller fills it.
    void SetSourceReplicatedLiteral(uint32_t value, uint32_t k, Compiler* compiler);

    // Opcode-class predicates.
    bool IsStoreClass() const;
    bool IsTextureOrDerivative() const;
    bool IsPresubtract() const;
    bool IsLdsOp() const;
    bool IsInputLoadClass() const;
    // Inline: the scheduler and the emitters ask per node and per group.
    bool IsAluClass() const { return opclass::In(OpClass(), opclass::kAluSet); }
    bool IsFetchOrMemoryClass() const { return opclass::In(OpClass(), opclass::kFetchOrMemorySet); }
    bool IsCndFamily() const;
    bool IsLiteralConst() const;
    bool HasLiteralChannel(uint32_t c) const;
    bool IsProjectionOfSourceType() const;
    bool IsProjectionOfIndexType() const;
    bool IsProjectionType73() const;
    bool IsMemInitType74() const;
    bool IsDestSR() const;
    bool HasOutputModifier() const { return clamp != 0 || outputScale != 0; }
    bool IsSRReadOfSameRegister() const;
    bool IsCaSample() const;
    bool HasAllocatableDest() const {
        return dstCount > 0 && RegTypeIsGprValue(ops[0].type) && !TestFlagBit(kFlagFixedOutput) && OpClass() != 31;
    }
    bool IsAllocatableWrite() const;
    bool IsPlainCopyCandidate() const;
    // An input (of any class but 4) reads a register type of the constant
    // file's kind 1 (C).
    bool HasConstantFileInput() const;
    // Source k reads a constant-file register type: its definition's
    // destination type, or the operand's own type without a definition.
    bool IsConstantSource(uint32_t k) const;
    // Property word of operand i's register type (a source with a
    // definition takes the definition's destination type).
    uint32_t GetRegTypeProperty(uint32_t i) const;
    int32_t NumInputs() const {
        const int32_t n = desc != nullptr ? desc->NumInputs(this) : -1;
        return n < 0 ? srcCount : n;
    }
    // Field 11 of the sampler record (the level-of-detail bias) =
    // FloatToFixed (value, 3, 4); nothing without a record.
    void ScaleToFixed34(float value);
    bool AllLiteralChannelsEncodable(Compiler* compiler, uint32_t selector) const;

    // Literal loads: components c = 0-3 as (kind, value) pairs.
    uint32_t LiteralKind(uint32_t c) const { return c < 4 ? AreaWord(3 + 2 * c) : 0; }
    uint32_t LiteralValue(uint32_t c) const { return c < 4 ? AreaWord(4 + 2 * c) : 0; }
    bool LiteralKnown(uint32_t c) const { return c < 4 && (AreaWord(0) >> c & 1u) != 0; }
    // Stores a component; kinds other than 1 mark it known.
    void SetLiteral(uint32_t c, uint32_t kind, uint32_t value);
    // Queries on a source whose definition is a literal load.
    bool SourceLiteralEquals(uint32_t k, uint32_t destMask, const uint32_t* values) const;
    bool GetReplicatedLiteralSource(uint32_t k, uint32_t destMask, LiteralPair* out) const;
    bool SourceIsNonNegativeFloatLiteral(uint32_t k) const;
    static bool LiteralSourceIsInlineConstant(uint32_t k, const IRInst* inst, Compiler* compiler);
    // Makes source k read the four pairs from a shared literal load.
    void SetSourceLiteral(CFGBase* graph, uint32_t k, const LiteralPair* pairs, Compiler* compiler);
    void SetSourceLiteralKind(CFGBase* graph, uint32_t k, uint32_t kind, const uint32_t* values, Compiler* compiler);

    // Opcode-row questions of the current target.
    static bool IsScalarOnlyOp(Compiler* compiler, const IRInst* inst);
    static bool IsScalarOnlyIfTargetFlag(Compiler* compiler, const IRInst* inst);
    static bool IsSplittableVectorOp(Compiler* compiler, const IRInst* inst);

    // Per-channel words of input and output instructions.
    void SetChannelWord(uint32_t channel, uint32_t byte, uint32_t value);
    void SetChannelWord2(uint32_t channel, uint32_t highByte, uint32_t byte, uint32_t value);
    uint32_t GetChannelValue(uint32_t c) const { return c < 4 ? (AreaWord(c) & 0xFFFF) : 0; }
    uint32_t GetChannelByte2(uint32_t c) const { return c < 4 ? (AreaWord(c) >> 16 & 0xFF) : 0; }
    uint32_t GetChannelHighByte(uint32_t c) const { return c < 4 ? (AreaWord(c) >> 24 & 0xFF) : 0; }
    uint32_t GetChannelSelectors() const;
    // An address-register load's rounding byte (1 round to nearest, 0
    // floor): the first byte of the per-channel word area.
    uint32_t RoundingByte() const { return AreaWord(0) & 0xFF; }
    void SetRoundingByte(uint32_t byte) { SetAreaWord(0, (AreaWord(0) & ~0xFFu) | (byte & 0xFF)); }

    // Selector queries of the destination mask and source swizzles.
    uint32_t NumWrittenChannels() const {
        uint32_t n = 0;
        for (uint32_t c = 0; c < 4; ++c) n += WritesChannel(c) ? 1 : 0;
        return n;
    }
    // A destination mask byte of 1 marks a channel left alone.
    bool WritesChannel(uint32_t c) const { return c < 4 && ops[0].Byte(c) != 1; }
    bool IsSingleChannelWrite() const;
    bool WritesW() const;
    bool HasUnwrittenChannel() const;
    bool SourceReadsXyz(uint32_t k) const;
    bool SourceReadsW(uint32_t k) const;
    bool IsSourceSwizzleIdentity(uint32_t k) const;
    bool SourceReadsOnlyWritten(uint32_t k) const;
    bool SourceReadsOnlyUnwritten(uint32_t k) const;
    void ClearSourceChannelsOfUnwritten();
    IROperand* TrimSourceSwizzle(uint32_t k, Compiler* compiler);
    bool SourceReadCoveredBy(uint32_t k, const IRInst* definition, Compiler* compiler) const;

    uint32_t Id() const { return id; }

    // The opcode-dependent words (InstWords.h names them by kind of
    // instruction); i < kAreaWords. They live in the out-of-line part: an
    // instruction without one reads zero, and writing zero makes none.
    uint32_t AreaWord(uint32_t i) const { return RareWord(&IRInstRare::area, i); }
    void SetAreaWord(uint32_t i, uint32_t value) { SetRareWord(&IRInstRare::area, i, value); }
    // A pass's own words, meaningful only within it; i < kScratchWords.
    // Out of line as the words above.
    uint32_t ScratchWord(uint32_t i) const { return RareWord(&IRInstRare::scratch, i); }
    void SetScratchWord(uint32_t i, uint32_t value) { SetRareWord(&IRInstRare::scratch, i, value); }

    // The out-of-line parts; null when never set. Setting null on an
    // instruction without them makes nothing.
    SamplerRecord* Sampler() const { return rare != nullptr ? rare->sampler : nullptr; }
    void SetSampler(SamplerRecord* record) {
        if (record != nullptr || rare != nullptr) Rare()->sampler = record;
    }
    IRInst* SpillIndex() const { return rare != nullptr ? rare->spillIndex : nullptr; }
    void SetSpillIndex(IRInst* index) {
        if (index != nullptr || rare != nullptr) Rare()->spillIndex = index;
    }
    const uint32_t* ConstantSource() const { return rare != nullptr ? rare->constantSource : nullptr; }
    void SetConstantSource(const uint32_t* words) {
        if (words != nullptr || rare != nullptr) Rare()->constantSource = words;
    }
    uint32_t Slot() const { return rare != nullptr ? rare->slot : 0; }
    uint32_t SlotKind() const { return rare != nullptr ? rare->slotKind : 0; }
    void SetSlot(uint32_t slot, uint32_t kind) {
        if (slot != 0 || kind != 0 || rare != nullptr) {
            Rare()->slot = slot;
            Rare()->slotKind = kind;
        }
    }
    // The out-of-line part, made (in the instruction's own arena) when missing.
    IRInstRare* Rare();

    // Records attached to an export, in the order they were attached.
    void AttachInst(AttachedRecord* record, Compiler* compiler);
    AttachedRecord* GetAttachedInst(uint32_t i) const;
    uint32_t AttachedCount() const;
    // Questions of emission about allocated registers; registerOf answers
    // the register the allocation gave an instruction's destination.
    using AllocatedRegisterFn = int32_t (*)(const IRInst* inst, Compiler* compiler);
    // The prior value (the last source) already sits in this instruction's
    // register.
    bool PriorValueHasRegister(AllocatedRegisterFn registerOf, Compiler* compiler) const;
    // A source whose value lives in a general register (not a constant)
    // was allocated to reg.
    bool ReadsRegister(int32_t reg, AllocatedRegisterFn registerOf, Compiler* compiler) const;

    // The predicate select (0 none, 2 and 3 the two senses) is the
    // auxiliary code; phis, MIX and the pre-subtracts never take one.
    void SetPredicateSelect(uint32_t value);
    uint32_t PredicateSelect() const { return auxCode; }

    // The input-attribute word of an input declaration instruction (area word 8):
    // each setter raises its bit when v is non-zero and leaves the word otherwise.
    static constexpr uint32_t kAreaInputAttributes = 8;
    void SetInputFlag16(uint32_t v) { SetInputAttribute(0x10, v); }
    void SetInputFlag32(uint32_t v) { SetInputAttribute(0x20, v); }
    void SetInputFlag64(uint32_t v) { SetInputAttribute(0x40, v); }
    void SetInputAttribute(uint32_t bit, uint32_t v) {
        if (v != 0) SetAreaWord(kAreaInputAttributes, AreaWord(kAreaInputAttributes) | bit);
    }
    // An export's output key (area word 5, the number of the output register,
    // which stream-out entries name) and its no-stream-out byte (the first
    // byte of area word 8).
    uint32_t ExportKey() const { return AreaWord(5); }
    bool ExportSkipsStreamOut() const { return (AreaWord(8) & 0xFF) != 0; }
    uint32_t DestCount() const { return static_cast<uint32_t>(dstCount); }
    uint32_t SourceCount() const { return static_cast<uint32_t>(srcCount); }
    // Neighbouring instructions in the block list; null at a sentinel.
    IRInst* Next() const { return next != nullptr && next->next != nullptr ? static_cast<IRInst*>(next) : nullptr; }
    IRInst* Prev() const { return prev != nullptr && prev->prev != nullptr ? static_cast<IRInst*>(prev) : nullptr; }

    // Fields, widest first so that the record carries no padding: there is
    // one per instruction and a large kernel holds tens of thousands.
    OpInfo* desc;
    BlockBase* block;
    GrowArray* useList;
    GrowArray* valueRecords;
    IRInstRare* rare = nullptr; // made on first use; see IRInstRare
    IROperand ops[kInlineOperands];
    uint32_t flagWords[2];
    int32_t srcCount;
    int32_t valueNumber;
    uint32_t id;
    uint32_t visitStamp;
    int32_t useCount;
    // The compiler's phase serial when valueRecords was made: records live
    // on the phase arena and are stale once it is released.
    uint32_t recordPhase;
    // Per channel (byte c = channel c): 1 when the channel holds a result
    // of the instruction, also one passed through from the prior value.
    uint32_t writtenChannels;
    // Per channel (byte c = channel c): 1 when a one-channel instruction has
    // been moved to that channel to fit an issue group.
    uint32_t placedChannels = 0;
    int8_t dstCount; // 0 or 1: an instruction has at most one destination
    uint8_t clamp;
    uint8_t auxCode;    // the predicate select: 0, 2 or 3
    int8_t outputScale; // the result's power-of-two scale, -3 to 3

private:
    template <uint32_t N>
    uint32_t RareWord(uint32_t (IRInstRare::*words)[N], uint32_t i) const {
        return rare != nullptr ? (rare->*words)[i] : 0;
    }
    template <uint32_t N>
    void SetRareWord(uint32_t (IRInstRare::*words)[N], uint32_t i, uint32_t value) {
        if (rare != nullptr)
            (rare->*words)[i] = value;
        else if (value != 0)
            (Rare()->*words)[i] = value;
    }
    // The copy's own out-of-line part, with the parts of s's (which it has).
    void CopyRare(const IRInst& s, Compiler* compiler);
    // The operand record of slot i, created (with all slots before it)
    // when missing.
    IROperand* EnsureOperand(uint32_t i, Compiler* compiler);
    void FixupRemoval();
    bool SourceAddingAllowed() const;
};

// A fresh operand record: no register, number -1, type none, identity.
IROperand MakeEmptyOperand();

bool IsRegKind1(uint32_t propertyWord);
bool IsRegKind2(uint32_t propertyWord);
void SetDefaultChannelRange(uint32_t* a, uint32_t* b, uint32_t* c);
int32_t FloatToFixed(float value, int32_t integerBits, int32_t fractionBits);

// Input counts by operation class for OpInfo::NumInputs: a count, or one of
// the codes below for the classes whose count depends on the instruction.
namespace inputs {
constexpr int8_t kNone = -1;         // not fixed by the class: -1
constexpr int8_t kAllButLast = -2;   // the source count less one
constexpr int8_t kAllSources = -3;   // the source count
constexpr int8_t kOneOrTwo = -4;     // one with one source, else two
constexpr int8_t kByOpcode = -5;     // the texture classes: asked of the opcode
constexpr uint32_t kClassLimit = 64; // classes at or past it answer kNone
constexpr int8_t ForClass(int32_t opClass) {
    switch (opClass) {
        case 4:
        case 6:
        case 7:
        case 8:
        case 12:
        case 15:
        case 18:
        case 20:
        case 21:
        case 25:
        case 27:
        case 38:
        case 51: return 1;
        case 11:
        case 13:
        case 19:
        case 26:
        case 39:
        case 40:
        case 41:
        case 43:
        case 48:
        case 49:
        case 52:
        case 53: return 2;
        case 16:
        case 54: return 3;
        case 17: return 8;
        case 22:
        case 29:
        case 30: return 0;
        case 14: return kAllButLast;
        case 23:
        case 24:
        case 28:
        case 50: return kAllSources;
        case 36:
        case 37: return kByOpcode;
        case 42: return kOneOrTwo;
        default: return kNone;
    }
}
struct ByClass {
    int8_t code[kClassLimit];
    constexpr ByClass() : code() {
        for (uint32_t c = 0; c < kClassLimit; ++c) code[c] = ForClass(static_cast<int32_t>(c));
    }
};
inline constexpr ByClass kByClass;
} // namespace inputs

// Here rather than in OpInfo.cpp: it needs the instruction record, and every
// operand walk asks it, so it must inline: one table read for the classes
// with a fixed count.
inline int32_t OpInfo::NumInputs(const IRInst* inst) const {
    const int8_t code = static_cast<uint32_t>(opClass) < inputs::kClassLimit
                            ? inputs::kByClass.code[static_cast<uint32_t>(opClass)]
                            : inputs::kNone;
    if (code >= inputs::kNone) return code;
    switch (code) {
        case inputs::kAllButLast: return inst->srcCount - 1;
        case inputs::kAllSources: return inst->srcCount;
        case inputs::kOneOrTwo: return inst->srcCount == 1 ? 1 : 2;
        default: return TextureInputs();
    }
}

} // namespace sc
