// ALU instruction encoding: each IR instruction of an ALU group becomes one
// ALU word per written channel in the slots of the current group (two-source
// OP2 or three-source OP3 form), a reduction fills all four vector slots, a
// double-precision operation a pair of slots per 64-bit value, an
// interpolation all four; the geometry emit and cut opcodes become a CF word.

#include <initializer_list>

#include "sc/asm/AllocatedRegisters.h"
#include "sc/asm/ClauseAssembler.h"
#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/core/TargetQueries.h"

namespace sc {

using tevcl::IsaField;

namespace {

// Source selects that stand for a constant instead of a register. Operand positions an instruction
// does not use are filled with kSelZero, and kSelOne serves as the neutral factor of a product.
constexpr uint32_t kSelZero = 248;
constexpr uint32_t kSelOne = 249;
// Row flags of the target's opcode table.
constexpr uint32_t kRowSplittable = 0x2;
constexpr uint32_t kRowScalarOnly = 0x4;
// Cancels kRowSplittable in EncodeAluInstIn: a row with both flags is not spread over the vector
// slots by channel but goes to the trans slot.
constexpr uint32_t kRowWholeVector = 0x80;
constexpr uint32_t kRowTwoSource = 0x10;
constexpr uint32_t kTargetMovaAlsoX = 0x2000000;

// Instruction flags.
constexpr uint32_t kFlagsNoPredicate = 0x2080000;
// These three are bit numbers for TestFlagBit, not masks like the row flags above. Each makes
// EncodeAluInstIn use the DOT4 hardware opcode in a two-source word; this one also forces the
// two-source form when the row lacks kRowTwoSource.
constexpr uint32_t kFlagDotSlice4 = 26; // 0x4000000
constexpr uint32_t kFlagDotSliceOneA = 27;
constexpr uint32_t kFlagDotSliceOneB = 28;

struct SourceFieldSet {
    IsaField sel, rel, chan, neg, abs;
};
// Indexed by source position, counted from 0, while the instruction's operands count from 1
// because operand 0 is the destination. The third entry has no absolute-value field and repeats
// its select there; PutSourceIn must keep its N < 2 test, or the flag would overwrite the select.
constexpr SourceFieldSet kSourceFields[3] = {
    {IsaField::ALU_SRC0_SEL, IsaField::ALU_SRC0_REL, IsaField::ALU_SRC0_CHAN, IsaField::ALU_SRC0_NEG,
     IsaField::ALU_OP2_SRC0_ABS},
    {IsaField::ALU_SRC1_SEL, IsaField::ALU_SRC1_REL, IsaField::ALU_SRC1_CHAN, IsaField::ALU_SRC1_NEG,
     IsaField::ALU_OP2_SRC1_ABS},
    {IsaField::ALU_OP3_SRC2_SEL, IsaField::ALU_OP3_SRC2_REL, IsaField::ALU_OP3_SRC2_CHAN, IsaField::ALU_OP3_SRC2_NEG,
     IsaField::ALU_OP3_SRC2_SEL},
};

// Maps the instruction's output scale to the word's modifier code: -1 gives 3, 1 gives 1 and 2
// gives 2. Other scales, 0 included, give 0. Two-source words store the code in a field of their
// own, three-source words add it to the opcode.
uint32_t OmodCode(int32_t scale) {
    switch (scale) {
        case -1: return 3;
        case 1: return 1;
        case 2: return 2;
        default: return 0;
    }
}

bool Is(const IRInst* inst, IROp op) { return inst->Opcode() == Op(op); }

// Whether inst's destination is allocatable and, when it is, its register:
// the two questions asked of every destination and every source's
// definition, in one call whose second question reuses the first's loads.
[[gnu::flatten]] bool AllocatableRegister(const IRInst* inst, Compiler* compiler, int32_t* reg) {
    // On false the register is left as it was, so callers give it a value beforehand and go by the
    // result.
    if (!inst->HasAllocatableDest()) return false;
    *reg = AllocatedRegister(inst, compiler);
    return true;
}

using tevcl::IsaTable;

} // namespace

// Answers from the opcode's table row alone. EncodeAluInstIn also writes the two-source form for
// an instruction that carries kFlagDotSlice4, whatever its row says.
bool IsOp2AluInst(const IRInst* inst, Compiler* compiler) {
    return TargetOpTestFlags(inst->Opcode(), compiler, kRowTwoSource);
}

// What one source operand contributes to a word.
struct ClauseAssembler::EncodedSource {
    // The defaults describe a plain read of the constant zero, without index, negation or absolute
    // value.
    uint32_t select = kSelZero;
    uint32_t channel = 0;
    bool relative = false;
    uint32_t mode = 0;
    bool negate = false;
    bool absolute = false;
};

// Inline, as EncodeSource and DescribeModifiers below: asked per source and
// per source channel.
[[gnu::always_inline]] inline ClauseAssembler::SourceOperand ClauseAssembler::DescribeSource(const IRInst* inst,
                                                                                             uint32_t k,
                                                                                             bool scalarOnly,
                                                                                             int32_t gprs) const {
    // Gathers what does not depend on the channel, so that one description can serve up to four
    // channel words. A missing operand or definition is allowed and leaves defAllocatable false.
    SourceOperand s{};
    // 4 is one past channel w and means that no scalar channel has been found.
    s.scalarChannel = 4;
    const IROperand* o = inst->GetOperand(k);
    const IRInst* def = o != nullptr ? o->def : nullptr;
    s.operand = o;
    s.def = def;
    int32_t defRegister = 0;
    s.defAllocatable = def != nullptr && AllocatableRegister(def, compiler, &defRegister);
    s.scalarOnly = scalarOnly;
    if (scalarOnly) {
        const auto swizzle = [o](uint32_t x) { return o != nullptr && x < 4 ? o->Byte(x) : 4u; };
        // The swizzle byte a scalar-only opcode reads for operand k: byte 3 for operand 1, byte 0
        // for 2, byte 2 for 3 and byte 1 for 4. Entry 0 would be the destination, and operands
        // past 4 use byte 0.
        static constexpr uint32_t kScalarComponent[5] = {0, 3, 0, 2, 1};
        uint32_t ch = swizzle(k <= 4 ? kScalarComponent[k] : 0);
        // A source narrowed to one channel by an earlier pass (a channel
        // split, a move to another slot) selects its component in another
        // byte: reading the unused byte would read component x.
        for (uint32_t x = 0; x < 4 && ch > 3; ++x) ch = swizzle(x);
        // Example for operand 1 with swizzle bytes 4, 2, 4, 4: byte 3 holds 4, so the search
        // starts at byte 0, finds 2 in byte 1 and stops with channel 2.
        s.scalarChannel = ch;
    }
    // Only a definition with an allocated register outside kRegTypeSR gets its select worked out
    // here, once for all channels. For the others direct stays false, and the select is left to
    // EncodeAluSourceChannel.
    if (s.defAllocatable && def->ops[0].type != kRegTypeSR) {
        s.defRegister = defRegister;
        s.hasDefRegister = true;
        s.direct = true;
        s.directSelect = EncodedRegister(s.defRegister, gprs);
        // The walk to a prior value starts only at such a writer.
        s.priorFills = def->TestFlagBit(kFlagPriorValue) && def->srcCount > 0;
    }
    return s;
}

// Turns a described source into the field values for channel c. DescribeModifiers must have run on
// s, since the index mode, absolute value and negation are copied from it. Two negations cancel: a
// constant read negated under a negating operand ends up positive, while under an absolute value
// only the operand's own negation counts.
[[gnu::always_inline]] inline ClauseAssembler::EncodedSource ClauseAssembler::EncodeSource(const IRInst* inst,
                                                                                           SourceOperand& s, uint32_t k,
                                                                                           uint32_t c, int32_t gprs) {
    EncodedSource e;
    uint32_t select = 0;
    uint8_t extraNegate = 0;
    EncodeAluSourceChannel(inst, s, k, c, gprs, &select, &e.channel, &extraNegate);
    e.select = select;
    e.relative = s.relative;
    e.mode = s.mode;
    e.absolute = s.absolute;
    // An inline constant read negated stays negated unless the operand takes
    // its absolute value first.
    e.negate = ((extraNegate != 0) && !s.absolute) != s.negate;
    return e;
}

// Gives the select and channel of a single source. The operand's own modifiers are not applied:
// negate reports only what EncodeAluSourceChannel sets for the value it picked.
void ClauseAssembler::EncodeAluSource(const IRInst* inst, uint32_t k, uint32_t c, uint32_t* select, uint32_t* channel,
                                      uint8_t* negate) {
    const int32_t gprs = Counts().gprs;
    SourceOperand s = DescribeSource(inst, k, IRInst::IsScalarOnlyOp(compiler, inst), gprs);
    EncodeAluSourceChannel(inst, s, k, c, gprs, select, channel, negate);
}

// The one-shot form for the cross-channel and double-precision encoders, which choose a different
// operand or channel from slot to slot. It describes the source anew on each call, where
// EncodeAluInstIn describes it once and reuses it.
ClauseAssembler::EncodedSource ClauseAssembler::EncodeSource(const IRInst* inst, uint32_t k, uint32_t c) {
    const int32_t gprs = Counts().gprs;
    SourceOperand s = DescribeSource(inst, k, IRInst::IsScalarOnlyOp(compiler, inst), gprs);
    DescribeModifiers(inst, &s);
    return EncodeSource(inst, s, k, c, gprs);
}

// The channel-independent parts of a source's word fields; finding the index
// mode may mark the clause as using the loop index.
[[gnu::always_inline]] inline void ClauseAssembler::DescribeModifiers(const IRInst* inst, SourceOperand* s) {
    s->relative = IndexModeFor(*s, &s->mode, &usesWaterfall);
    // A phi's operands carry no modifiers.
    const uint32_t modifiers =
        s->operand != nullptr && inst->Opcode() != Op(IROp::IR_PHI_NODE) ? s->operand->modifiers : 0;
    s->absolute = (modifiers & kModAbs) != 0;
    s->negate = (modifiers & kModNeg) != 0;
}

// Writes source N into a word whose field layout is fixed at compile time by T. lastMode changes
// only for a relative source, so a mode set earlier by the destination or another source survives
// a plain one.
template <IsaTable T, uint32_t N>
inline void ClauseAssembler::PutSourceIn(uint32_t* w, const EncodedSource& s, bool withAbs, int32_t* lastMode) {
    constexpr SourceFieldSet f = kSourceFields[N];
    SetFieldIn<T>(w, f.sel, s.select);
    SetFieldIn<T>(w, f.chan, s.channel);
    SetFieldIn<T>(w, f.rel, s.relative ? 1 : 0);
    SetFieldIn<T>(w, f.neg, s.negate ? 1 : 0);
    if (withAbs && N < 2) SetFieldIn<T>(w, f.abs, s.absolute ? 1 : 0);
    if (s.relative && lastMode != nullptr) *lastMode = static_cast<int32_t>(s.mode);
}

// Sets just the select and channel. The relative, negate and absolute bits of the word keep what
// they held.
template <IsaTable T, uint32_t N>
inline void ClauseAssembler::PutConstantIn(uint32_t* w, uint32_t select) {
    SetFieldIn<T>(w, kSourceFields[N].sel, select);
    SetFieldIn<T>(w, kSourceFields[N].chan, 0);
}

// Turns the run-time table and source number into template arguments. Any n above 2 matches no
// branch and writes nothing.
void ClauseAssembler::PutSource(uint32_t* w, uint32_t n, const EncodedSource& s, bool withAbs, int32_t* lastMode) {
    WithTable(codec->table(), [&](auto t) {
        constexpr IsaTable table = decltype(t)::value;
        if (n == 0) PutSourceIn<table, 0>(w, s, withAbs, lastMode);
        if (n == 1) PutSourceIn<table, 1>(w, s, withAbs, lastMode);
        if (n == 2) PutSourceIn<table, 2>(w, s, withAbs, lastMode);
    });
}

void ClauseAssembler::PutConstant(uint32_t* w, uint32_t n, uint32_t select) {
    WithTable(codec->table(), [&](auto t) {
        constexpr IsaTable table = decltype(t)::value;
        if (n == 0) PutConstantIn<table, 0>(w, select);
        if (n == 1) PutConstantIn<table, 1>(w, select);
        if (n == 2) PutConstantIn<table, 2>(w, select);
    });
}

// The mask holds two flags, and either one alone is enough to make the instruction ignore the
// predicate.
uint32_t ClauseAssembler::PredicateSelectOf(const IRInst* inst) {
    return (inst->flagWords[0] & kFlagsNoPredicate) != 0 ? 0 : inst->PredicateSelect();
}

// The destination's relative addressing: -1 when it is not relative, else
// the index mode it gives the word.
int32_t ClauseAssembler::DestinationIndexMode(const IRInst* inst) {
    // The low four bits of the property decide first. With 2 there, 0x502 gives mode 6 and any
    // other value mode 0; with 1 there, the mode is 4 and usesWaterfall is set as a side effect.
    // Mode 0 is still a relative destination, so callers must test for >= 0 and not for nonzero.
    const uint32_t property = inst->GetRegTypeProperty(0);
    if ((property & 0xF) == 2) return property == 0x502 ? 6 : 0;
    if ((property & 0xF) == 1) {
        usesWaterfall = 1;
        return 4;
    }
    if (inst->GetOperand(0)->type == kRegTypeSR) return 5;
    return -1;
}

// Picks the field table once for the whole instruction, so the many field writes inside need no
// further choice of table.
void ClauseAssembler::EncodeAluInst(IRInst* inst) {
    WithTable(codec->table(), [&](auto t) { EncodeAluInstIn<decltype(t)::value>(inst); });
}

template <IsaTable T>
void ClauseAssembler::EncodeAluInstIn(IRInst* inst) {
    const uint32_t op = inst->Opcode();
    const RegisterCounts counts = Counts();
    const int32_t temps = counts.clauseTemps;
    // The two registers just below the clause temporaries at the top of the 128: with 4
    // temporaries they are 123 for vector results and 122 for scalar ones. A result assigned to
    // one of them is meant to be read as the previous group's value.
    const int32_t reservedVector = 127 - temps;
    const int32_t reservedScalar = 126 - temps;
    // The opcode's row answers the form, the slots and the hardware opcode.
    const OpTableRow* row = OpRow(op);
    const uint32_t rowFlags = row != nullptr ? row->flags : 0;
    const bool rowTwoSource = (rowFlags & kRowTwoSource) != 0;
    // Whatever is neither two-source by its row nor a dot slice becomes a three-source word. That
    // form has no write mask, output modifier or absolute-value fields, which is why those are
    // handled differently further down.
    const bool op3 = !rowTwoSource && !inst->TestFlagBit(kFlagDotSlice4);
    const bool splittable = (rowFlags & kRowSplittable) != 0 && (rowFlags & kRowWholeVector) == 0;
    const bool transOnly = inst->TestFlagBit(kFlagTransSlot);
    const uint32_t destType = inst->GetOperand(0)->type;
    int32_t sources = inst->NumInputs();
    // The counter pops of structured control flow subtract a second source
    // from the counter, which the descriptor's one input would drop.
    if (op == Op(IROp::PRED_SET_POP) && !inst->TestFlagBit(kFlagPriorValue) &&
        static_cast<int32_t>(inst->SourceCount()) > sources)
        sources = static_cast<int32_t>(inst->SourceCount());
    const int32_t hw = row != nullptr ? row->hwOpcode : -1;
    // An opcode the machine has no instruction for (one a missing lowering
    // should have replaced) would be encoded as some other instruction.
    if (hw < 0) compiler->Error(kErrorNotSupported);
    const uint32_t omod = OmodCode(inst->outputScale);
    int32_t lastMode = -1;

    uint32_t firstWritten = 0;
    while (firstWritten < 4 && !inst->WritesChannel(firstWritten)) ++firstWritten;
    // An instruction that writes no channel produces no word here and takes no slot.
    if (firstWritten < 4) {
        // Everything but the channel's own reads is the same for every
        // written channel: found once, in the order the word needs it.
        const int32_t gprs = counts.gprs;
        int32_t destRegister = 0;
        const bool allocatableDest = AllocatableRegister(inst, compiler, &destRegister);
        const int32_t r = allocatableDest ? EncodedRegister(destRegister, gprs) : EncodeGpr(inst, gprs);
        // A discarded result gets register 0 with the write mask off, so it survives only as the
        // previous value. This needs a two-source row, because a three-source word has no mask to
        // switch the write off.
        const bool discarded = (r == reservedVector || r == reservedScalar) && rowTwoSource && destType != kRegTypeSR;
        const int32_t destMode = DestinationIndexMode(inst);
        const bool chanZero = transOnly && r == reservedScalar && destType != kRegTypeSR;
        const uint32_t clamp = inst->clamp != 0 ? 1 : 0;
        const uint32_t predicate = PredicateSelectOf(inst);
        // A relative destination is left out because the register it really reaches depends on the
        // index at run time.
        const bool recordsValue = destMode < 0 && allocatableDest;
        const bool allocatable =
            allocatableDest || destType == kRegTypeSR || destType == kRegTypeOLI || destType == kRegTypeORI;
        const bool slice = inst->TestFlagBit(kFlagDotSlice4) || inst->TestFlagBit(kFlagDotSliceOneA) ||
                           inst->TestFlagBit(kFlagDotSliceOneB);
        // A dot slice is encoded with the hardware opcode of DOT4_V instead of its own. The
        // three-source form is tested first, so there a slice flag does not change the opcode.
        const int32_t code = op3 ? hw : slice ? TargetOpHwOpcode(Op(IROp::DOT4_V), compiler) : hw;
        const uint32_t updatePred = IsPredicateSetOpcode(op) ? 1 : 0;
        const uint32_t updateExec = IsPredicateCompareOpcode(op) ? 1 : 0;
        // At most one of the two holds: when both flags are set, the first factor is the one
        // replaced by 1.0.
        const bool oneA = sources <= 2 && inst->TestFlagBit(kFlagDotSliceOneA);
        const bool oneB = sources <= 2 && !oneA && inst->TestFlagBit(kFlagDotSliceOneB);
        // Sources in the order the words read them: src2 of OP3 first.
        SourceOperand src[3];
        // A three-source word with fewer than three inputs still has a third operand field, which
        // is filled with the zero constant below.
        const bool hasThird = op3 && sources >= 3;
        const bool scalarOnly = (rowFlags & kRowScalarOnly) != 0;
        if (hasThird) src[2] = DescribeSource(inst, 3, scalarOnly, gprs);
        if (sources >= 1) src[0] = DescribeSource(inst, 1, scalarOnly, gprs);
        if (sources >= 2) src[1] = DescribeSource(inst, 2, scalarOnly, gprs);
        if (hasThird) DescribeModifiers(inst, &src[2]);
        if (sources >= 1) DescribeModifiers(inst, &src[0]);
        if (sources >= 2) DescribeModifiers(inst, &src[1]);

        for (uint32_t c = firstWritten; c < 4; ++c) {
            if (!inst->WritesChannel(c)) continue;
            // A splittable opcode puts channel c in slot c, anything else goes to the trans slot.
            // If the slot is taken, trans is the fallback: with slot 1 in use, a write to y moves
            // there, and its destination channel still says 1.
            uint32_t slot = splittable && !transOnly ? c : kTransSlot;
            if ((slotMask >> slot & 1u) != 0) slot = kTransSlot;
            slotMask |= 1u << slot;
            // Marks a trans word whose opcode could also have stood in a vector slot; opcodes that
            // belong in trans by their row do not set it.
            if (splittable && slot == kTransSlot) transNeedsFill = 1;
            uint32_t* w = groupWords[slot];

            SetFieldIn<T>(w, IsaField::ALU_DST_GPR, discarded ? 0 : static_cast<uint32_t>(r));
            if (destMode >= 0) {
                SetFieldIn<T>(w, IsaField::ALU_DST_REL, 1);
                lastMode = destMode;
            }
            SetFieldIn<T>(w, IsaField::ALU_DST_CHAN, chanZero ? 0 : c);
            SetFieldIn<T>(w, IsaField::ALU_CLAMP, clamp);
            SetFieldIn<T>(w, IsaField::ALU_PRED_SEL, predicate);
            // The slot's entry is cleared when there is nothing to record, so a later group cannot
            // take an old register and channel for this slot's result.
            if (recordsValue)
                RecordSlotValue(slot, r, static_cast<int32_t>(c));
            else
                RecordSlotValue(slot, -1, -1);

            if (op3) {
                // The three-source form has no modifier field, so the modifier selects a
                // neighbouring opcode: hardware opcode 16 with modifier code 2 is written as 18.
                SetFieldIn<T>(w, IsaField::ALU_OP3_ALU_INST, static_cast<uint32_t>(hw) + omod);
                if (hasThird)
                    PutSourceIn<T, 2>(w, EncodeSource(inst, src[2], 3, c, gprs), false, &lastMode);
                else
                    PutConstantIn<T, 2>(w, kSelZero);
            } else {
                SetFieldIn<T>(w, IsaField::ALU_OP2_WRITE_MASK, !discarded && allocatable ? 1 : 0);
                SetFieldIn<T>(w, IsaField::ALU_OP2_OMOD, omod);
                SetFieldIn<T>(w, IsaField::ALU_OP2_ALU_INST, static_cast<uint32_t>(code));
                SetFieldIn<T>(w, IsaField::ALU_OP2_UPDATE_PRED, updatePred);
                SetFieldIn<T>(w, IsaField::ALU_OP2_UPDATE_EXEC_MASK, updateExec);
            }
            // Absolute value is passed on just for two-source words, as the three-source layout
            // has no bits for it.
            if (sources >= 1)
                PutSourceIn<T, 0>(w, EncodeSource(inst, src[0], 1, c, gprs), !op3, &lastMode);
            else
                PutConstantIn<T, 0>(w, kSelZero);
            if (sources >= 2)
                PutSourceIn<T, 1>(w, EncodeSource(inst, src[1], 2, c, gprs), !op3, &lastMode);
            else
                PutConstantIn<T, 1>(w, kSelZero);
            // Dot-product slices with one factor of 1.0.
            if (oneA)
                SetFieldIn<T>(w, IsaField::ALU_SRC0_SEL, kSelOne);
            else if (oneB)
                SetFieldIn<T>(w, IsaField::ALU_SRC1_SEL, kSelOne);
            // A word has a single index mode. When several operands are relative the last one
            // written wins, in the order destination, third source, first source, second source.
            if (lastMode >= 0) SetFieldIn<T>(w, IsaField::ALU_INDEX_MODE, static_cast<uint32_t>(lastMode));
        }
    }

    // Where loading the address register from a general register also
    // takes slot x, the trans word is repeated there as MOVA_INT.
    if (op == Op(IROp::MOVA_GPR_INT) && (target->TargetFlags() & kTargetMovaAlsoX) != 0) {
        // Runs after the channel loop because it copies the finished trans word, both halves. Slot
        // x is overwritten without a look at slotMask, so it has to be free when this opcode is
        // encoded.
        groupWords[0][0] = groupWords[kTransSlot][0];
        groupWords[0][1] = groupWords[kTransSlot][1];
        // Has to follow the copy, which brings along the opcode of the trans word.
        SetField(groupWords[0], IsaField::ALU_OP2_ALU_INST,
                 static_cast<uint32_t>(TargetOpHwOpcode(Op(IROp::MOVA_INT), compiler)));
        RecordSlotValue(0, -1, -1);
        slotMask |= 1u;
        usesWaterfall = 1;
    }
}

void ClauseAssembler::EncodeCrossChannelInst(IRInst* inst) {
    int32_t code = TargetOpHwOpcode(inst->Opcode(), compiler);
    // The shorter dot products have no opcode of their own here: they run as a four-channel DOT4,
    // and the loop below feeds neutral operands to the channels they do not use.
    if (Is(inst, IROp::DOT3_V) || Is(inst, IROp::DOT2ADD_V) || Is(inst, IROp::IR_DP3ADD))
        code = TargetOpHwOpcode(Op(IROp::DOT4_V), compiler);
    else if (Is(inst, IROp::DOT3_IEEE) || Is(inst, IROp::DOT2ADD_IEEE))
        code = TargetOpHwOpcode(Op(IROp::DOT4_ieee), compiler);
    const bool cube = Is(inst, IROp::CUBE_V);
    const bool dot2add = Is(inst, IROp::DOT2ADD_V) || Is(inst, IROp::DOT2ADD_IEEE);
    const bool dot3 = Is(inst, IROp::DOT3_V) || Is(inst, IROp::DOT3_IEEE);
    const bool dp3add = Is(inst, IROp::IR_DP3ADD);
    const bool eightFactor = Is(inst, IROp::DOT4_8S) || Is(inst, IROp::DOT4IEEE_8S);
    const int32_t temps = Counts().clauseTemps;
    const uint32_t destType = inst->GetOperand(0)->type;
    const uint32_t omod = OmodCode(inst->outputScale);

    // All four slots are taken even when fewer channels are written, since a reduction needs its
    // terms from every vector slot.
    slotMask |= 0xFu;
    const int32_t r = EncodeGpr(inst);
    // Only the vector register is compared, as these words never go to the trans slot.
    const bool discarded = r == 127 - temps && destType != kRegTypeSR;
    int32_t lastReg = -1, lastChan = -1;
    int32_t lastMode = -1;
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t* w = groupWords[c];
        const bool written = inst->WritesChannel(c);
        bool relative = false;
        if (written) {
            const int32_t destMode = DestinationIndexMode(inst);
            relative = destMode >= 0;
            if (relative) {
                SetField(w, IsaField::ALU_DST_REL, 1);
                lastMode = destMode;
            } else {
                lastReg = r;
                lastChan = static_cast<int32_t>(c);
            }
            // For an unwritten channel or a discarded result the word keeps its operands, so it
            // still adds its term to the reduction, but no write mask is set.
            if (!discarded) {
                SetField(w, IsaField::ALU_DST_GPR, static_cast<uint32_t>(r));
                SetField(w, IsaField::ALU_OP2_WRITE_MASK, 1);
            }
        }
        // A cube operation yields a separate value per channel, so each slot is recorded by
        // itself. The other reductions share one result, recorded after the loop.
        if (cube) {
            if (written && !relative)
                RecordSlotValue(c, r, static_cast<int32_t>(c));
            else
                RecordSlotValue(c, -1, -1);
        }
        SetField(w, IsaField::ALU_DST_CHAN, c);
        SetField(w, IsaField::ALU_CLAMP, inst->clamp != 0 ? 1 : 0);
        SetField(w, IsaField::ALU_OP2_OMOD, omod);
        SetField(w, IsaField::ALU_PRED_SEL, PredicateSelectOf(inst));
        SetField(w, IsaField::ALU_OP2_ALU_INST, static_cast<uint32_t>(code));

        // The added term enters as source 3 times 1.0: in slot z for DOT2ADD, whose slot w is then
        // 0 times 0, and in slot w for IR_DP3ADD. DOT3 has no added term and only zeroes slot w.
        if ((dot2add && c == 2) || (dp3add && c == 3)) {
            PutSource(w, 0, EncodeSource(inst, 3, c), true, &lastMode);
            PutConstant(w, 1, kSelOne);
        } else if ((dot3 || dot2add) && c == 3) {
            PutConstant(w, 0, kSelZero);
            PutConstant(w, 1, kSelZero);
        } else {
            // The eight-factor forms bring a separate pair of operands for each slot: slot 0 reads
            // operands 1 and 2, slot 3 reads 7 and 8. The others read operands 1 and 2 in every
            // slot and differ by channel.
            const uint32_t a = eightFactor ? 2 * c + 1 : 1;
            const uint32_t b = eightFactor ? 2 * c + 2 : 2;
            PutSource(w, 0, EncodeSource(inst, a, c), true, &lastMode);
            PutSource(w, 1, EncodeSource(inst, b, c), true, &lastMode);
        }
        if (lastMode >= 0) SetField(w, IsaField::ALU_INDEX_MODE, static_cast<uint32_t>(lastMode));
    }
    if (!cube) {
        // The reduction's result stands in every slot; the x slot carries it
        // on to the next group.
        RecordSlotValue(0, lastReg, lastChan);
        for (uint32_t s = 1; s < 4; ++s) RecordSlotValue(s, -1, -1);
    }
}

void ClauseAssembler::EncodeDoubleInst(IRInst* inst) {
    // A zero byte means the channel is written. With 0x01010000 bytes 0 and 1 are zero, so the low
    // pair is written and the high pair is not.
    const uint32_t mask = inst->GetDestSwizzleWord();
    const auto writtenByte = [mask](uint32_t c) { return (mask >> (8 * c) & 0xFF) == 0; };
    const bool lowPair = writtenByte(0) || writtenByte(1);
    const bool highPair = writtenByte(2) || writtenByte(3);
    // First slot of the pair that carries the operands of single-pair operations. It is 2 only
    // when the high pair alone is written; with both pairs written the operands go to slots 0 and
    // 1.
    const uint32_t b = lowPair ? 0 : highPair ? 2 : 0;
    const bool op3 = Is(inst, IROp::MULADD_64);
    int32_t lastMode = -1;

    // Source k read for word channel 1 takes the flags of its channel-0 read.
    auto low = [&](uint32_t k) { return EncodeSource(inst, k, 0); };
    auto high = [&](uint32_t k) {
        EncodedSource s1 = EncodeSource(inst, k, 1);
        const EncodedSource s0 = EncodeSource(inst, k, 0);
        s1.relative = s0.relative;
        s1.mode = s0.mode;
        s1.negate = s0.negate;
        s1.absolute = s0.absolute;
        return s1;
    };
    uint32_t(*words)[2] = groupWords;
    // The halves are crossed: slot 1 reads channel 0 and slot 0 reads channel 1. The second read
    // drops negation and absolute value, so those apply in slot 1 only.
    if (Is(inst, IROp::FREXP_64)) {
        const EncodedSource y = low(1);
        EncodedSource x = high(1);
        x.negate = false;
        x.absolute = false;
        PutSource(words[1], 0, y, true, &lastMode);
        PutSource(words[0], 0, x, true, &lastMode);
        for (uint32_t s : {0u, 1u}) PutConstant(words[s], 1, kSelZero);
        for (uint32_t s : {2u, 3u}) {
            PutConstant(words[s], 0, kSelZero);
            PutConstant(words[s], 1, kSelZero);
        }
    } else if (Is(inst, IROp::MUL_64) || op3) {
        // Slot 3 alone reads channel 0 of the operands, and slots 0 to 2 all read channel 1.
        // MULADD_64 adds a third operand and, being a three-source word, leaves out the absolute
        // value.
        const bool abs = !op3;
        for (uint32_t s = 0; s < 4; ++s) {
            const bool first = s == 3;
            PutSource(words[s], 0, first ? low(1) : high(1), abs, &lastMode);
            PutSource(words[s], 1, first ? low(2) : high(2), abs, &lastMode);
            if (op3) PutSource(words[s], 2, first ? low(3) : high(3), false, &lastMode);
        }
    } else if (Is(inst, IROp::ADD_64) || Is(inst, IROp::PRED_SETGT_64) || Is(inst, IROp::PRED_SETE_64) ||
               Is(inst, IROp::PRED_SETGE_64)) {
        // Same crossing within one pair: for b = 2, slot 3 reads channel 0 of both operands and
        // slot 2 reads channel 1.
        PutSource(words[b + 1], 0, low(1), true, &lastMode);
        PutSource(words[b + 1], 1, low(2), true, &lastMode);
        PutSource(words[b], 0, high(1), true, &lastMode);
        PutSource(words[b], 1, high(2), true, &lastMode);
    } else if (Is(inst, IROp::FLT64_TO_FLT32) || Is(inst, IROp::FRACT_64) || Is(inst, IROp::LDEXP_64)) {
        PutSource(words[b + 1], 0, low(1), true, &lastMode);
        PutSource(words[b], 0, high(1), true, &lastMode);
        for (uint32_t s : {b, b + 1}) {
            // The second operand of LDEXP_64 is not split into halves, so both words read its
            // channel 0.
            if (Is(inst, IROp::LDEXP_64))
                PutSource(words[s], 1, low(2), true, &lastMode);
            else
                PutConstant(words[s], 1, kSelZero);
        }
    } else if (Is(inst, IROp::FLT32_TO_FLT64)) {
        // The input is a single 32-bit value, so just the first word of the pair reads it and the
        // other operand positions are zero.
        PutSource(words[b], 0, low(1), true, &lastMode);
        PutConstant(words[b], 1, kSelZero);
        PutConstant(words[b + 1], 0, kSelZero);
        PutConstant(words[b + 1], 1, kSelZero);
    }

    // The slots taken follow the written pairs and not the operand writes above, which for MUL_64
    // reach all four words. Only slots of a written pair get an opcode and destination below.
    if (lowPair) slotMask |= 0x3u;
    if (highPair) slotMask |= 0xCu;
    for (uint32_t s = 0; s < 4; ++s) {
        if (!((s < 2 && lowPair) || (s >= 2 && highPair))) continue;
        EncodeChannelSlot(inst, s, op3, true);
        // A relative source reads through its index mode.
        if (lastMode >= 0) SetField(words[s], IsaField::ALU_INDEX_MODE, static_cast<uint32_t>(lastMode));
    }
}

// The word of slot s writing channel s: the destination, or no write when
// it is the reserved register the previous result goes to.
void ClauseAssembler::EncodeChannelSlot(const IRInst* inst, uint32_t s, bool op3, bool relativeDestination) {
    const int32_t temps = Counts().clauseTemps;
    const uint32_t destType = inst->GetOperand(0)->type;
    const int32_t hw = TargetOpHwOpcode(inst->Opcode(), compiler);
    const uint32_t omod = OmodCode(inst->outputScale);
    uint32_t* w = groupWords[s];
    const bool written = inst->WritesChannel(s);
    bool writes = written;
    if (written) {
        const int32_t r = EncodeGpr(inst);
        // Three-source words skip this, because they have no write mask and must name the real
        // register, reserved or not.
        if (!op3 && r == 127 - temps && destType != kRegTypeSR) {
            SetField(w, IsaField::ALU_DST_GPR, 0);
            writes = false;
        } else {
            SetField(w, IsaField::ALU_DST_GPR, static_cast<uint32_t>(r));
        }
        if (relativeDestination && DestinationIndexMode(inst) >= 0) SetField(w, IsaField::ALU_DST_REL, 1);
        // Recorded even when the register write is dropped, since the next group then has no other
        // way to find the value than the slot it came from.
        RecordSlotValue(s, r, static_cast<int32_t>(s));
    } else {
        RecordSlotValue(s, -1, -1);
    }
    SetField(w, IsaField::ALU_PRED_SEL, PredicateSelectOf(inst));
    SetField(w, IsaField::ALU_DST_CHAN, s);
    SetField(w, IsaField::ALU_CLAMP, inst->clamp != 0 ? 1 : 0);
    if (op3) {
        // A three-source word cannot suppress its write, so an unwritten channel is sent to the
        // reserved register instead of clobbering a live one.
        if (!written) SetField(w, IsaField::ALU_DST_GPR, static_cast<uint32_t>(127 - temps));
        SetField(w, IsaField::ALU_OP3_ALU_INST, static_cast<uint32_t>(hw) + omod);
        return;
    }
    SetField(w, IsaField::ALU_OP2_OMOD, omod);
    SetField(w, IsaField::ALU_OP2_ALU_INST, static_cast<uint32_t>(hw));
    SetField(w, IsaField::ALU_OP2_WRITE_MASK, writes ? 1 : 0);
    SetField(w, IsaField::ALU_OP2_UPDATE_PRED, IsPredicateSetOpcode(inst->Opcode()) ? 1 : 0);
    SetField(w, IsaField::ALU_OP2_UPDATE_EXEC_MASK, IsPredicateCompareOpcode(inst->Opcode()) ? 1 : 0);
}

// Interpolation writes every channel from its own slot and reads the
// interpolation inputs the hardware supplies: no source fields.
void ClauseAssembler::EncodeInterpInst(IRInst* inst) {
    slotMask |= 0xFu;
    // The last argument keeps the relative bit of the destination clear for interpolation, unlike
    // the double-precision path.
    for (uint32_t s = 0; s < 4; ++s) EncodeChannelSlot(inst, s, false, false);
}

void ClauseAssembler::EncodeCfInst(IRInst* inst, uint32_t /*extra*/) {
    // Counts the opcodes that emit a vertex. A cut on its own also gets a CF word but does not
    // count.
    if (Is(inst, IROp::EMIT) || Is(inst, IROp::EMIT_CUT)) ++emitCount;
    // The open clause has to end before the new word is appended, so that the emit or cut stands
    // after the ALU work that precedes it in the program.
    CloseClause();
    uint32_t* w = AppendCfWord(0, 0);
    SetField(w, IsaField::CF_CF_INST, static_cast<uint32_t>(TargetOpHwOpcode(inst->Opcode(), compiler)));
    SetField(w, IsaField::CF_COND, 0);
    // The barrier makes the word wait for earlier control-flow work to finish, so the vertex is
    // not emitted before its outputs are there.
    SetField(w, IsaField::CF_BARRIER, 1);
}

} // namespace sc
