// Single-instruction evaluation and rewriting: compare kinds, modifiers on
// constant values, operand order, MIX and pre-subtract helpers, and the
// in-place conversions of if-conversion. Each rewrite keeps the
// instruction's place in its block and its number of uses.

#include "sc/core/IRUtils.h"

#include <cmath>
#include <cstring>
#include <new>

#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"

namespace sc {

namespace {

constexpr uint32_t kOne = 0x3F800000u;  // 1.0
constexpr uint32_t kHalf = 0x3F000000u; // 0.5
constexpr uint32_t kSignBit = 0x80000000u;
constexpr uint32_t kMaskWriteX = 0x01010100u;
// No tuning word names the limit on MIX instructions, and every unnamed
// tuning word is unlimited.
constexpr uint32_t kMixLimit = kNoTuningLimit;

// The bits are copied with memcpy because reading a uint32_t through a float pointer would break
// the aliasing rules; AsBits does the same the other way, so NaN patterns and signed zeros can be
// examined as raw words.
float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t AsBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

bool IsNaNBits(uint32_t bits) { return std::isnan(AsFloat(bits)); }
// Both zeros count: masking the sign bit turns 0x80000000 (-0.0) into 0, so tests built on this
// treat -0.0 and +0.0 alike.
bool IsZeroBits(uint32_t bits) { return (bits & ~kSignBit) == 0; }
uint32_t Byte(uint32_t w, uint32_t i) { return w >> (8 * i) & 0xFF; }
// Repeats one component index in all four selector bytes, so 2 becomes 0x02020202. The argument
// must fit in a byte, or it spills into its neighbours.
uint32_t Broadcast(uint32_t c) { return c * 0x01010101u; }

CFGBase* GraphOf(Compiler* c) { return c != nullptr ? c->cfg : nullptr; }
// Use counts are stored as an offset from the graph's useCountBase, so a raw useCount means
// nothing until the base is taken off. Without a compiler or graph the base is 0.
uint32_t UseBase(Compiler* c) { return GraphOf(c) != nullptr ? GraphOf(c)->useCountBase : 0; }
bool UseListsKept(Compiler* c) { return GraphOf(c) != nullptr && (GraphOf(c)->flags & kGraphUseLists) != 0; }

// Ordered so that index i holds 2^(i-3). The exponent lookups return i - 3 and OutputScaleFactor
// adds the 3 back, so the order and length of this table must not change alone.
constexpr float kScaleFactors[7] = {0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};

// What an in-place rebuild keeps of the instruction it rebuilds.
struct Kept {
    // The list links, block, use list and use count live inside the instruction and are
    // overwritten by the placement new in Rebuild. They have to be taken out first and put back
    // afterwards.
    DListNode* prev;
    DListNode* next;
    BlockBase* block;
    GrowArray* useList;
    // Number of uses without the graph's base, as NumUses gives it; Rebuild adds the base again.
    int32_t uses;
    uint32_t id;
    IROperand dest;
    // Rebuild does not put these two output modifiers back. A conversion whose result must still
    // be clamped or scaled copies them itself, as ConvertCndToCmov does.
    uint8_t clamp;
    int32_t outputScale;
};

Kept Keep(const IRInst* inst, Compiler* c) {
    return Kept{inst->prev, inst->next,   inst->block, inst->useList,    inst->NumUses(UseBase(c)),
                inst->Id(), inst->ops[0], inst->clamp, inst->outputScale};
}

// Constructs an instruction of another opcode over the same memory, in the
// same place and with the same uses and destination; it gets a new id and
// its sources start empty.
void Rebuild(IRInst* inst, uint32_t opcode, const Kept& k, Compiler* c) {
    // Placement new runs over the live object, so whatever the caller still needs, source operands
    // included, must have been copied out before this call. References into the old operands would
    // afterwards read the new, empty ones.
    new (inst) IRInst(opcode, c);
    inst->prev = k.prev;
    inst->next = k.next;
    inst->block = k.block;
    inst->useList = k.useList;
    inst->useCount = static_cast<int32_t>(UseBase(c)) + k.uses;
    inst->ops[0] = k.dest;
}

// Source k becomes a copy of an operand record (register, definition,
// modifiers, selector).
void SetSource(IRInst* inst, uint32_t k, const IROperand& record, Compiler* c) {
    IROperand* o = inst->SetOperandRecord(k, record, c);
    // The definition is assigned explicitly after the record, so the source ends up pointing at
    // the definition that was recorded. Use counts are not adjusted here; callers that add or drop
    // a reader do that themselves.
    o->def = record.def;
}

bool IsSpecialFactor(uint32_t bits) {
    const float f = AsFloat(bits);
    return f == 1.0f || f == -1.0f || f == 2.0f || f == -2.0f;
}

uint32_t SourceRegType(const IRInst* inst, uint32_t k) {
    const IROperand* o = inst->GetOperand(k);
    if (o == nullptr) return kRegTypeNone;
    // The type on the defining instruction's destination wins over the one stored in the operand,
    // which is consulted when there is no definition.
    return o->def != nullptr ? o->def->ops[0].type : o->type;
}

// Removes source k; the later sources move down one place.
void RemoveSourceAt(IRInst* inst, uint32_t k, Compiler* c) {
    // With three sources and k = 1, source 2 moves to place 1, source 3 to place 2, place 3 is
    // emptied and the count becomes 2. An index outside 1..n changes nothing. The use held on the
    // removed definition is not released here, so that is left to the caller.
    const uint32_t n = inst->SourceCount();
    if (k < 1 || k > n) return;
    for (uint32_t j = k; j < n; ++j) {
        const IROperand next = *inst->GetOperand(j + 1);
        IROperand* o = inst->GetOperand(j);
        o->CopyFrom(next);
        inst->SetParm(j, next.def, false, c);
    }
    *inst->GetOperand(n) = MakeEmptyOperand();
    inst->srcCount = static_cast<int32_t>(n - 1);
}

// Modifiers of a source that reads another instruction's source through
// it: the outer ones applied to the inner ones.
void ComposeModifiers(IROperand* outer, const IROperand& inner) {
    const bool outerAbs = (outer->modifiers & kModAbs) != 0;
    const bool outerNeg = (outer->modifiers & kModNeg) != 0;
    const bool innerAbs = (inner.modifiers & kModAbs) != 0;
    const bool innerNeg = (inner.modifiers & kModNeg) != 0;
    const bool abs = outerAbs || innerAbs;
    // An outer abs discards whatever sign the inner source had, so the outer neg alone decides.
    // Otherwise two negations cancel: an outer neg over an inner -|x| gives abs set and neg clear,
    // that is |x|.
    const bool neg = outerAbs ? outerNeg : (outerNeg != innerNeg);
    outer->SetModifierFlags(kModAbs, abs);
    outer->SetModifierFlags(kModNeg, neg);
}

} // namespace

// ---- Compare kinds. ----

CompareKind CompareKindOfOpcode(const IRInst* inst) {
    // Opcodes with a fixed comparison are mapped directly, and integer forms share the kinds of
    // the float forms, so SETGTi and SETGT_V both give Greater. IntEqual and IntNotEqual can
    // therefore come solely from the word stored in an IR_CMP instruction.
    switch (static_cast<IROp>(inst->Opcode())) {
        case IROp::KILLE_V:
        case IROp::CNDE_V:
        case IROp::SETE_V:
        case IROp::SETE_DX10:
        case IROp::SETEi:
        case IROp::KILLE_INT: return CompareKind::Equal;
        case IROp::KILLNE_V:
        case IROp::SETNE_V:
        case IROp::SETNE_DX10:
        case IROp::SETNEi:
        case IROp::KILLNE_INT: return CompareKind::NotEqual;
        case IROp::KILLGT_V:
        case IROp::CNDGT_V:
        case IROp::SETGT_V:
        case IROp::SETGT_DX10:
        case IROp::SETGTi:
        case IROp::SETGTui:
        case IROp::KILLGT_INT:
        case IROp::KILLGT_UINT: return CompareKind::Greater;
        case IROp::KILLGE_V:
        case IROp::CNDGE_V:
        case IROp::SETGE_V:
        case IROp::SETGE_DX10:
        case IROp::SETGEi:
        case IROp::SETGEui:
        case IROp::KILLGE_INT:
        case IROp::KILLGE_UINT: return CompareKind::GreaterEqual;
        case IROp::IR_CMP2:
        case IROp::IR_CMP1D:
        case IROp::IR_CMP1S:
            // The kind is kept as a plain word, so it is range-checked before the cast; a value
            // above None reads as None.
            return inst->AreaWord(0) <= Kind(CompareKind::None) ? static_cast<CompareKind>(inst->AreaWord(0))
                                                                : CompareKind::None;
        default: return CompareKind::None;
    }
}

void SetCompareKind(IRInst* inst, CompareKind kind) {
    const uint32_t op = inst->Opcode();
    // The range test relies on the IR_CMP opcodes being numbered from IR_CMP2 to IR_CMP1S without
    // foreign opcodes between them. For other opcodes the kind is part of the opcode itself, so
    // the call does nothing.
    if (op >= Op(IROp::IR_CMP2) && op <= Op(IROp::IR_CMP1S)) inst->SetAreaWord(0, Kind(kind));
}

CompareKind InverseCompareKind(CompareKind kind) {
    // Indexed by the numeric value of the kind, so the entries must follow the order of the
    // enumeration. Entry 2 is LessEqual because kind 2 is Greater. For ordered operands this is
    // the exact negation, but with a NaN both Greater and LessEqual evaluate to false in
    // EvaluateCompare.
    static constexpr CompareKind kInverse[9] = {
        CompareKind::NotEqual,    CompareKind::Equal,        CompareKind::LessEqual,
        CompareKind::Less,        CompareKind::GreaterEqual, CompareKind::Greater,
        CompareKind::IntNotEqual, CompareKind::IntEqual,     CompareKind::None,
    };
    return Kind(kind) <= Kind(CompareKind::None) ? kInverse[Kind(kind)] : CompareKind::None;
}

bool EvaluateCompare(const IRInst* inst, float a, float b) {
    const CompareKind kind = CompareKindOfOpcode(inst);
    // Any comparison with a NaN is false except NotEqual, which is true. This is settled before
    // the switch, so the cases below see ordered values.
    if (std::isnan(a) || std::isnan(b)) return kind == CompareKind::NotEqual;
    switch (kind) {
        case CompareKind::Equal: return a == b;
        case CompareKind::NotEqual: return a != b;
        case CompareKind::Greater: return a > b;
        case CompareKind::GreaterEqual: return a >= b;
        case CompareKind::Less: return a < b;
        case CompareKind::LessEqual: return a <= b;
        default: return false;
    }
}

// Less and LessEqual have no opcode of their own here and are expressed by exchanging the
// operands: a < b becomes b > a. The caller must honour swapSources. Opcode 0 means the kind has
// no SET form.
SetOpcodeForm SetOpcodeOfCompareKind(CompareKind kind) {
    switch (kind) {
        case CompareKind::Equal: return {Op(IROp::SETE_V), false};
        case CompareKind::NotEqual: return {Op(IROp::SETNE_V), false};
        case CompareKind::Greater: return {Op(IROp::SETGT_V), false};
        case CompareKind::GreaterEqual: return {Op(IROp::SETGE_V), false};
        case CompareKind::Less: return {Op(IROp::SETGT_V), true};
        case CompareKind::LessEqual: return {Op(IROp::SETGE_V), true};
        case CompareKind::IntEqual: return {Op(IROp::SETEi), false};
        case CompareKind::IntNotEqual: return {Op(IROp::SETNEi), false};
        default: return {0, false};
    }
}

// ---- Output modifiers. ----

void SaturateConstant(uint32_t* out, const IRInst* inst, uint32_t value) {
    *out = value;
    // Without the clamp the value passes through unchanged. With it, 1.5 becomes 1.0 and -0.5
    // becomes 0, while a NaN fails both comparisons and keeps its bits, as does -0.0.
    if (inst->clamp == 0) return;
    const float f = AsFloat(value);
    if (f > 1.0f)
        *out = kOne;
    else if (f < 0.0f)
        *out = 0;
}

void ApplyOutputScale(uint32_t* out, const IRInst* inst, uint32_t value) {
    // The product is formed in double and rounded to float once at the end. A scale outside -3..3
    // multiplies by 1.0.
    const double scaled = static_cast<double>(AsFloat(value)) * OutputScaleFactor(inst->outputScale);
    *out = AsBits(static_cast<float>(scaled));
}

// Accepts exactly the seven positive powers of two from 0.125 to 8.0. Negative factors do not
// match.
bool IsOutputScaleValue(uint32_t bits) {
    const float f = AsFloat(bits);
    for (float factor : kScaleFactors)
        if (f == factor) return true;
    return false;
}

// Gives 2 for 4.0, found at index 5, and -3 for 0.125. The result 0 stands both for 1.0 and for a
// value that is no scale at all, so a caller that must tell them apart asks IsOutputScaleValue
// first.
int32_t OutputScaleExponent(uint32_t bits) {
    const float f = AsFloat(bits);
    for (int32_t i = 0; i < 7; ++i)
        if (f == kScaleFactors[i]) return i - 3;
    return 0;
}

// Unlike the float version this reports failure separately, and *exponent is left untouched when
// no factor matches. The seven factors are exact in both formats, so widening them loses nothing.
bool OutputScaleExponentDouble(uint64_t bits, int32_t* exponent) {
    double d;
    std::memcpy(&d, &bits, sizeof d);
    for (int32_t i = 0; i < 7; ++i) {
        if (d == static_cast<double>(kScaleFactors[i])) {
            *exponent = i - 3;
            return true;
        }
    }
    return false;
}

float OutputScaleFactor(int32_t i) { return i >= -3 && i <= 3 ? kScaleFactors[i + 3] : 1.0f; }

// ---- Source modifiers. ----

void ApplyNegateToValue(uint32_t* out, const IRInst* inst, uint32_t k, uint32_t value) {
    *out = inst->GetNeg(k) ? value ^ kSignBit : value;
}

// When a source carries both modifiers, abs must be applied before negate, because the result is
// -|x|. For -2.0 that order gives 2.0 and then -2.0, while the reverse would end at 2.0. The value
// comes in by copy, so out may point at the variable it was read from.
void ApplyAbsToValue(uint32_t* out, const IRInst* inst, uint32_t k, uint32_t value) {
    *out = inst->GetAbs(k) ? value & ~kSignBit : value;
}

// ---- Operand order and sources. ----

bool IRInst::IsCommutative(Compiler* compiler) const {
    const uint32_t op = Opcode();
    // Loads and stores are ruled out before the target's table is asked, since their sources have
    // fixed roles.
    if (op == Op(IROp::LOAD) || op == Op(IROp::STORE)) return false;
    return TargetOpIsCommutative(op, compiler);
}

void SwapSourceOperands(IRInst* inst, uint32_t i, uint32_t j, Compiler* /*compiler*/) {
    IROperand* a = inst->GetOperand(i);
    IROperand* b = inst->GetOperand(j);
    if (a == nullptr || b == nullptr || i == j) return;
    // Whole records change places, so the definition, modifiers and selector travel together. The
    // instruction reads the same definitions as before, and no use count has to change.
    const IROperand t = *a;
    *a = *b;
    *b = t;
}

// Moves a constant to source 2 where the operation allows it. A lone literal in source 1 is
// exchanged. Of two literals, a factor of 1 or 2 with either sign goes second, so 2.0 and 0.5 swap
// but 2.0 and 1.0 stay. A non-literal source 1 moves if it lies in a constant file and source 2
// does not.
void CanonicalizeConstantSource(IRInst* inst, Compiler* compiler) {
    if (!inst->IsCommutative(compiler)) return;
    const uint32_t mask = inst->GetDestSwizzleWord();
    LiteralPair a{}, b{};
    const bool aLit = inst->GetReplicatedLiteralSource(1, mask, &a);
    const bool bLit = inst->GetReplicatedLiteralSource(2, mask, &b);
    // A NaN literal on either side leaves the order alone.
    if ((aLit && IsNaNBits(a.value)) || (bLit && IsNaNBits(b.value))) return;
    bool swap = false;
    if (aLit && !bLit)
        swap = true;
    else if (aLit && bLit)
        swap = IsSpecialFactor(a.value) && !IsSpecialFactor(b.value);
    else if (!aLit)
        swap = RegTypeIsConstantFile(SourceRegType(inst, 1)) && !RegTypeIsConstantFile(SourceRegType(inst, 2));
    if (swap) SwapSourceOperands(inst, 1, 2, compiler);
}

void IRInst::RemoveUnusedSources(Compiler* compiler) {
    uint32_t k = 1;
    while (k <= SourceCount()) {
        // After a removal k is not advanced, because the following source has just moved into
        // place k and still has to be examined.
        if (GetSwizzleWord(k) == kSwizzleNone)
            RemoveSourceAt(this, k, compiler);
        else
            ++k;
    }
}

// Follows each written channel of source k back through moves and requires a known literal zero at
// the end of every one. Modifiers on the way need no check, since neither abs nor neg makes a zero
// non-zero. An instruction that writes no channel gives false.
bool SourceIsZeroThroughMoves(const IRInst* inst, uint32_t k) {
    bool any = false;
    for (uint32_t c = 0; c < 4; ++c) {
        if (!inst->WritesChannel(c)) continue;
        uint32_t comp = inst->GetSwizzle(k, c);
        const IRInst* def = inst->GetParm(k);
        // A chain of moves cannot be longer than the program; the bound keeps
        // a malformed cycle from running on.
        for (uint32_t step = 0; def != nullptr && step < 4096 && def->OpClass() == 21; ++step) {
            // A channel the move writes is traced through the selector of its source 1, so comp
            // changes along the way.
            if (comp < 4 && def->WritesChannel(comp)) {
                comp = def->GetSwizzle(1, comp);
                def = def->GetParm(1);
            } else {
                // A channel the move leaves unwritten is looked up in its last source, which is
                // taken to carry the earlier value. The component stays the same because that
                // value passes straight through.
                def = def->GetParm(def->SourceCount());
            }
        }
        if (def == nullptr || !def->IsLiteralConst() || comp >= 4 || !def->LiteralKnown(comp) ||
            !IsZeroBits(def->LiteralValue(comp)))
            return false;
        any = true;
    }
    return any;
}

uint32_t FindSourceReadingLiteralValue(const IRInst* inst, uint32_t value, uint32_t* channel) {
    // The first written channel alone is examined, so the answer says nothing about further
    // channels of a wider write.
    int32_t c = -1;
    for (uint32_t i = 0; i < 4 && c < 0; ++i)
        if (inst->WritesChannel(i)) c = static_cast<int32_t>(i);
    if (c < 0) return 0;
    const uint32_t ch = static_cast<uint32_t>(c);
    const int32_t n = inst->NumInputs();
    for (int32_t k = 1; k <= n; ++k) {
        const uint32_t kk = static_cast<uint32_t>(k);
        const IRInst* def = inst->GetParm(kk);
        const uint32_t comp = inst->GetSwizzle(kk, ch);
        if (def == nullptr || def->ops[0].type != kRegTypeENC || comp >= 4) continue;
        // The comparison is on bits, so -0.0 does not match a request for +0.0. On a match
        // *channel receives the instruction's channel, not the literal's component; on failure it
        // stays unset and the result is 0, which is no valid source index.
        if (def->LiteralKnown(comp) && def->LiteralValue(comp) == value) {
            *channel = ch;
            return kk;
        }
    }
    return 0;
}

void IRInst::SetSourceReplicatedLiteral(uint32_t value, uint32_t k, Compiler* compiler) {
    CFGBase* g = GraphOf(compiler);
    // Source k becomes the last one: anything beyond it drops out of the count. To append a
    // literal, pass SourceCount() + 1.
    srcCount = static_cast<int32_t>(k);
    const uint32_t values[4] = {value, value, value, value};
    SetSwizzleWord(k, kSwizzleIdentity);
    SetSourceLiteralKind(g, k, 2, values, compiler);
    // The identity selector is in force just while the literal is attached. The source is left
    // selecting nothing, and the caller then opens the channels it wants, as
    // FoldLiteralSourcesIntoUser does.
    SetSwizzleWord(k, kSwizzleNone);
    // In SSA form the work ends here. Otherwise the literal sits in a register, and the source
    // must also be tied to the instruction that loads it.
    if (g == nullptr || (g->flags & kGraphSSA) != 0) return;
    IROperand* o = GetOperand(k);
    VRegInfo* reg = o != nullptr ? o->reg : nullptr;
    IRInst* load = reg != nullptr ? reg->FirstDef() : nullptr;
    if (load == nullptr) return;
    // The load is recorded as a reaching definition once, when the register has none yet. A load
    // without a block is entered at the graph's entry block.
    if (reg->reachingDefs->Size() == 0) {
        const Word record = compiler->MakeValueRecord(load, true);
        const BlockBase* at = load->block != nullptr ? load->block : g->EntryBlock();
        if (at != nullptr) reg->PushReachingDef(at, record);
    }
    o->def = load;
}

// Makes a single-channel instruction read the input behind a MIX instead of the MIX itself. The
// new selector is returned, not stored, so the caller has to write it back. When nothing can be
// bypassed the old selector is returned, which makes storing the result correct in either case.
uint32_t BypassMixSource(IRInst* inst, uint32_t k, Compiler* compiler) {
    IRInst* mix = inst->GetParm(k);
    const uint32_t selector = inst->GetSwizzleWord(k);
    if (mix == nullptr || mix->OpClass() != 24 || !inst->IsSingleChannelWrite()) return selector;
    const int32_t written = WriteMask::SingleChannelIndex(inst->GetDestSwizzleWord());
    if (written < 0) return selector;
    const uint32_t comp = Byte(selector, static_cast<uint32_t>(written));
    if (comp >= 4) return selector;
    for (uint32_t j = 1; j <= mix->SourceCount(); ++j) {
        // A selector of 4 means this input does not supply the component; the first input that
        // does is taken.
        if (mix->GetSwizzle(j, comp) == 4) continue;
        // Read before the MIX can be taken out of its block below, since the composed selector
        // still depends on it.
        const uint32_t inputSelector = mix->GetSwizzleWord(j);
        inst->SetParm(k, mix->GetParm(j), true, compiler);
        if (mix->HasNoUse(UseBase(compiler)) && mix->TestFlagBit(kFlagInBlock))
            mix->RemoveFromBlock(UseListsKept(compiler), compiler);
        return Swizzle::Compose(inputSelector, selector);
    }
    return selector;
}

// ---- Building and rewriting. ----

IRInst* NewMixInstruction(uint32_t count, uint32_t destMask, IRInst* source, CFGBase* graph, Compiler* compiler,
                          uint32_t constant) {
    IRInst* mix = IRInst::Create(IROp::MIX, compiler);
    mix->ops[0].number = static_cast<int32_t>(mix->Id());
    mix->ops[0].type = 59; // Mix
    mix->SetDestSwizzleWord(destMask);
    mix->srcCount = static_cast<int32_t>(count);
    mix->SetOperandDef(1, source, compiler);
    const uint32_t c2[4] = {constant, constant, constant, constant};
    mix->SetSourceLiteralKind(graph, 2, 2, c2, compiler);
    if (count == 3) {
        // The third source complements the second: a constant of 0 (or -0.0) is paired with 1.0,
        // and a non-zero constant with 0.
        const uint32_t third = IsZeroBits(constant) ? kOne : 0u;
        const uint32_t c3[4] = {third, third, third, third};
        mix->SetSourceLiteralKind(graph, 3, 2, c3, compiler);
    }
    // The sources start out selecting nothing, so the caller has to set a selector for the ones
    // that are to contribute.
    for (uint32_t k = 1; k <= count; ++k) mix->SetSwizzleWord(k, kSwizzleNone);
    const uint32_t base = graph != nullptr ? graph->useCountBase : 0;
    // The instruction is created with one use already counted, so whoever attaches its first
    // reader must not count that use again.
    mix->useCount = static_cast<int32_t>(base + 1);
    if (graph != nullptr) ++graph->mixCount;
    return mix;
}

void ExpandPreSubtract(IRInst* inst, Compiler* compiler) {
    CFGBase* g = GraphOf(compiler);
    const uint32_t op = inst->Opcode();
    const bool inBlock = inst->TestFlagBit(kFlagInBlock);
    // Puts the same bits in all four channels of source k and clears its modifiers, so that a neg
    // or abs left from the old operand cannot alter the constant.
    auto literal = [&](uint32_t k, uint32_t bits) {
        const uint32_t v[4] = {bits, bits, bits, bits};
        inst->SetSwizzleWord(k, kSwizzleIdentity);
        inst->SetSourceLiteralKind(g, k, 2, v, compiler);
        inst->SetNeg(k, false);
        inst->SetAbs(k, false);
    };
    if (op == Op(IROp::IR_PRESUB_BX2NEG)) {
        // 2 x (0.5 - x) = 1 - 2x.
        inst->SetOpcode(Op(IROp::MULADD_V));
        // The sign is toggled rather than set, so a source that was already negated becomes
        // positive. For x = 0.25 the result is (-0.25 * 1.0 + 0.5) = 0.25, doubled by the output
        // scale of 1 to 0.5, which equals 1 - 2x.
        inst->SetNeg(1, !inst->GetNeg(1));
        literal(2, kOne);
        literal(3, kHalf);
        inst->outputScale = 1;
    } else if (op == Op(IROp::IR_PRESUB_INVERT)) {
        inst->SetOpcode(Op(IROp::ADD_V));
        inst->SetNeg(1, !inst->GetNeg(1));
        literal(2, kOne);
    } else if (op == Op(IROp::IR_PRESUB_SUB) || op == Op(IROp::IR_PRESUB_ADD)) {
        inst->SetOpcode(Op(IROp::ADD_V));
        // The test uses the opcode saved at the start, because the instruction itself already says
        // ADD_V by now.
        if (op == Op(IROp::IR_PRESUB_SUB)) inst->SetNeg(2, !inst->GetNeg(2));
    } else {
        return;
    }
    // All flags are dropped with the old form, but the instruction is still linked into its block,
    // so that one flag is put back.
    inst->ClearFlags();
    if (inBlock) inst->SetFlagBit(kFlagInBlock);
    // The result becomes an ordinary value of type 0 numbered by the instruction's own id.
    inst->ops[0].number = static_cast<int32_t>(inst->Id());
    inst->ops[0].type = 0;
}

IRInst* ClonePresubtractAfter(IRInst* inst, Compiler* compiler, bool withUseLists) {
    if (!inst->IsPresubtract()) return inst;
    IRInst* clone = inst->Clone(compiler, false);
    clone->ops[0].number = static_cast<int32_t>(clone->Id());
    // The copy is placed directly before the original, so the sources that are available to the
    // original are available to it too. An instruction that is no pre-subtract is returned as it
    // is, without a copy.
    clone->InsertBefore(inst);
    clone->block = inst->block;
    const uint32_t base = UseBase(compiler);
    // The copy starts with no uses; whoever makes it a source accounts for that use. Its own
    // sources do gain a reader, which the loop below records in their counts and, if kept, their
    // use lists.
    clone->useCount = static_cast<int32_t>(base);
    clone->useList = nullptr;
    if (withUseLists && compiler->phaseArena != nullptr) clone->useList = GrowArray::Create(compiler->phaseArena);
    for (uint32_t k = 1; k <= clone->SourceCount(); ++k) {
        IRInst* d = clone->GetParm(k);
        if (d == nullptr) continue;
        if (withUseLists && d->useList != nullptr) d->useList->PushBackPtr(clone);
        d->IncUseCount(base);
    }
    return clone;
}

void ReplaceInstructionInPlace(IRInst* target, IRInst* source, Compiler* compiler) {
    const uint32_t base = UseBase(compiler);
    const int32_t uses = target->NumUses(base);
    // Readers keep pointing at target, so its use list and use count are saved before CopyFields
    // and restored afterwards. What changes is the computation, while the identity stays target's
    // own.
    GrowArray* ownList = target->useList;
    target->CopyFields(*source, compiler);
    target->useList = ownList;
    target->useCount = static_cast<int32_t>(base) + uses;
    target->ops[0].number = static_cast<int32_t>(target->Id());
    target->ops[0].type = 0;
    // The source's work has moved to target, so it leaves its block unless it is marked as never
    // dead or is not in a block.
    if (!source->TestFlagBit(kFlagNeverDead) && source->TestFlagBit(kFlagInBlock))
        source->RemoveFromBlock(false, compiler);
}

// Chooses one constant for each source position so that the operation as a whole returns value.
// ADD_V uses value + 0, or -0 + value when source 1 is negated; MUL_V uses value * 1.0.
// Unsupported opcodes and positions outside 1..3 give kNoIdentityValue.
void IdentityValueForOpcode(uint32_t* out, const IRInst* inst, uint32_t position, uint32_t value) {
    *out = kNoIdentityValue;
    if (position < 1 || position > 3) return;
    switch (static_cast<IROp>(inst->Opcode())) {
        case IROp::ADD_V:
            if (position == 1)
                *out = inst->GetNeg(1) ? 0u : value;
            else
                *out = inst->GetNeg(1) ? value : 0u;
            break;
        case IROp::MUL_V: *out = position == 1 ? value : kOne; break;
        case IROp::MULADD_V: {
            // A negated source 3 cannot carry the value, so it goes through the product as value *
            // 1.0 - 0. Otherwise the product is 0 * 0 and source 3 supplies the value.
            const bool neg3 = inst->GetNeg(3);
            if (position == 1)
                *out = neg3 ? value : 0u;
            else if (position == 2)
                *out = neg3 ? kOne : 0u;
            else
                *out = neg3 ? 0u : value;
            break;
        }
        // Each position gets the value itself, as in max(v, v) = v. For FRACT_V this returns v
        // when v lies in [0, 1).
        case IROp::FRACT_V:
        case IROp::MAX_V:
        case IROp::MIN_V:
        case IROp::MOV_V: *out = value; break;
        default: break;
    }
}

bool NegationsAllowFold(const IRInst* inst) {
    const bool n1 = inst->GetNeg(1);
    const bool n2 = inst->GetNeg(2);
    switch (static_cast<IROp>(inst->Opcode())) {
        // Companion of IdentityValueForOpcode: with both sources of an ADD_V negated, neither
        // place can carry the value with its sign intact. For MUL_V the signs have to cancel, so
        // both or neither may be negated.
        case IROp::ADD_V: return !(n1 && n2);
        case IROp::MUL_V: return n1 == n2;
        case IROp::MULADD_V: return n1 == n2 || inst->GetNeg(3);
        default: return false;
    }
}

// Not a pure query: a pre-subtract definition that passes the earlier checks is expanded in place,
// even if the final answer is false.
bool CanFoldSourceDefinition(IRInst* inst, Compiler* compiler) {
    IRInst* def = inst->GetParm(1);
    if (def == nullptr) return false;
    switch (static_cast<IROp>(def->Opcode())) {
        case IROp::ADD_V:
        case IROp::MUL_V:
        case IROp::MULADD_V:
        case IROp::FRACT_V:
        case IROp::MAX_V:
        case IROp::MIN_V:
        case IROp::MOV_V: break;
        default:
            if (!def->IsPresubtract()) return false;
    }
    const CFGBase* g = GraphOf(compiler);
    const uint64_t mixes = g != nullptr ? g->mixCount : 0;
    // The sum is made in 64 bits so it cannot wrap, and a negative input count is taken as 0.
    if (mixes + static_cast<uint64_t>(def->NumInputs() > 0 ? def->NumInputs() : 0) >= kMixLimit) return false;
    // A channel the definition does not write comes from its prior value and must be read
    // straight, as channel c from component c. This has to be tested before the expansion below,
    // which clears the flag.
    if (def->TestFlagBit(kFlagPriorValue)) {
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t comp = inst->GetSwizzle(1, c);
            if (comp >= 4) continue;
            if (!def->WritesChannel(comp) && comp != c) return false;
        }
    }
    if (def->IsPresubtract()) ExpandPreSubtract(def, compiler);
    for (int32_t k = 2; k <= inst->NumInputs(); ++k) {
        const uint32_t kk = static_cast<uint32_t>(k);
        const IRInst* d = inst->GetParm(kk);
        if (d == nullptr || d->ops[0].type != kRegTypeENC) continue;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t comp = inst->GetSwizzle(kk, c);
            if (comp >= 4) continue;
            // Signs matter once a literal is non-zero, and an unknown channel is treated as such.
            // If the literals read are all zero, the negations are not consulted.
            if (!d->LiteralKnown(comp) || !IsZeroBits(d->LiteralValue(comp))) return NegationsAllowFold(def);
        }
    }
    return true;
}

void FoldLiteralSourcesIntoUser(IRInst* definition, IRInst* user, Compiler* compiler) {
    const IRInst* literal = definition->GetParm(1);
    const uint32_t defSelector = definition->GetSwizzleWord(1);
    // Both selectors are fetched before source 1 of the user is removed, because the loop still
    // needs to know what that source read.
    const uint32_t userSelector = user->GetSwizzleWord(1);
    if (literal != nullptr && literal->IsLiteralConst() && literal->ops[0].type == kRegTypeENC &&
        literal->AllLiteralChannelsEncodable(compiler, defSelector)) {
        RemoveSourceAt(user, 1, compiler);
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t through = Byte(userSelector, c);
            if (through >= 4) continue;
            // Selectors are followed in two steps. If channel 0 of the user reads component 2, and
            // byte 2 of the definition's selector is 1, the value is component 1 of the literal.
            const uint32_t comp = Byte(defSelector, through);
            if (comp >= 4) continue;
            uint32_t value = literal->LiteralValue(comp);
            // The definition's modifiers are folded into the constant, abs first and then negate.
            ApplyAbsToValue(&value, definition, 1, value);
            ApplyNegateToValue(&value, definition, 1, value);
            // An ENC source of the user already holding the value serves this
            // channel too; otherwise a new replicated literal does.
            uint32_t served = 0;
            for (int32_t k = 1; k <= static_cast<int32_t>(user->SourceCount()) && served == 0; ++k) {
                const uint32_t kk = static_cast<uint32_t>(k);
                const IRInst* d = user->GetParm(kk);
                if (d == nullptr || d->ops[0].type != kRegTypeENC) continue;
                for (uint32_t e = 0; e < 4; ++e) {
                    // Bits are compared, so 0.0 and -0.0 get separate literals. Literals added for
                    // earlier channels are searched too, so a value repeated across channels takes
                    // one source.
                    if (d->LiteralKnown(e) && d->LiteralValue(e) == value) {
                        user->SetSourceSwizzleByte(kk, c, e);
                        served = kk;
                        break;
                    }
                }
            }
            if (served == 0) {
                const uint32_t k = user->SourceCount() + 1;
                user->SetSourceReplicatedLiteral(value, k, compiler);
                user->SetSourceSwizzleByte(k, c, 0);
            }
        }
        // The user has stopped reading the definition, which may be deleted here along with what
        // it held; neither it nor its literal may be touched after this.
        definition->DecUseAndDeleteIfDead(compiler);
        return;
    }
    IRInst* inner = definition->GetParm(1);
    if (inner != nullptr && inner->IsPresubtract()) {
        // The user gets its own copy of a pre-subtract, leaving the one the definition reads
        // unchanged.
        inner = ClonePresubtractAfter(inner, compiler, UseListsKept(compiler));
        inner->ops[0].type = 54;
    }
    const IROperand innerRecord = *definition->GetOperand(1);
    user->SetParm(1, inner, UseListsKept(compiler), compiler);
    IROperand* o = user->GetOperand(1);
    // The user's modifiers are the outer ones, applied on top of those the definition had on its
    // source. The selectors are composed in the same sense.
    ComposeModifiers(o, innerRecord);
    o->selector = Swizzle::Compose(defSelector, userSelector);
}

void SetCompareOpcodeVariant(IRInst* inst, uint32_t a, uint32_t b, uint32_t c, bool toSubtract, Compiler* compiler) {
    // The alternate opcode is looked up first and then replaced when a subtract is wanted. In that
    // case the sign of source 2 is toggled, since a + b equals a - (-b).
    inst->SetOpcode(TargetOpAltOpcode(inst->Opcode(), compiler));
    if (toSubtract) {
        inst->SetOpcode(Op(IROp::SCALAR_SUB));
        inst->SetNeg(2, !inst->GetNeg(2));
    }
    // The input count is taken after the opcode change, so selectors are set for the sources the
    // new opcode has.
    const int32_t inputs = inst->NumInputs();
    inst->SetSwizzleWord(1, Broadcast(a));
    if (inputs >= 2) inst->SetSwizzleWord(2, Broadcast(b));
    if (inputs >= 3) inst->SetSwizzleWord(3, Broadcast(c));
}

bool SwitchToAltOpcode(IRInst* inst, Compiler* compiler) {
    // The old opcode is kept because the decision about source 2 below depends on it. A result of
    // true tells the caller that the sign of source 2 was flipped.
    const uint32_t old = inst->Opcode();
    inst->SetOpcode(TargetOpAltOpcode(old, compiler));
    const int32_t inputs = inst->NumInputs();
    for (int32_t k = 1; k <= 3 && k <= inputs; ++k) {
        const uint32_t kk = static_cast<uint32_t>(k);
        inst->SetSwizzleWord(kk, Swizzle::ReplicateFirstUsed(inst->GetSwizzleWord(kk)));
    }
    if (old == Op(IROp::SCALAR_SUB) || old == Op(IROp::SUB_PREV)) {
        inst->SetNeg(2, !inst->GetNeg(2));
        return true;
    }
    return false;
}

// Source k becomes the value that stays when the move does not happen, and the other one of 2 and
// 3 is moved on the condition. For CNDE_V with k = 3, source 2 is moved when the condition is 0;
// with k = 2, source 3 is moved when it is not.
void ConvertCndToCmov(IRInst* inst, uint32_t k, Compiler* compiler) {
    const uint32_t op = inst->Opcode();
    uint32_t cmov = 0;
    bool invertCondition = false;
    if (op == Op(IROp::CNDE_V)) {
        cmov = Op(k == 3 ? IROp::CMOVEQ_V : IROp::CMOVNE_V);
    } else if (op == Op(IROp::CNDGE_V)) {
        cmov = Op(k == 3 ? IROp::CMOVGE_V : IROp::CMOVGT_V);
        // Keeping source 2 reverses the test. CNDGE_V picks source 3 when c < 0, which is the same
        // as -c > 0, hence CMOVGT_V on the negated condition. CNDGT_V likewise turns c <= 0 into
        // -c >= 0.
        invertCondition = k == 2;
    } else if (op == Op(IROp::CNDGT_V)) {
        cmov = Op(k == 3 ? IROp::CMOVGT_V : IROp::CMOVGE_V);
        invertCondition = k == 2;
    } else {
        return;
    }
    // Checked before anything is rebuilt, so a bad k leaves the instruction as it was. It also
    // keeps 5 - k, which maps 2 to 3 and 3 to 2, within range.
    if (k != 2 && k != 3) return;
    const Kept kept = Keep(inst, compiler);
    const IROperand condition = *inst->GetOperand(1);
    const IROperand other = *inst->GetOperand(5 - k);
    const IROperand chosen = *inst->GetOperand(k);
    const bool hadPrior = inst->TestFlagBit(kFlagPriorValue);
    const IROperand prior = hadPrior ? *inst->GetOperand(inst->SourceCount()) : MakeEmptyOperand();
    Rebuild(inst, cmov, kept, compiler);
    inst->clamp = kept.clamp;
    inst->outputScale = kept.outputScale;
    SetSource(inst, 1, condition, compiler);
    if (invertCondition) inst->SetNeg(1, !inst->GetNeg(1));
    SetSource(inst, 2, other, compiler);
    // The count is set to 2 first so that the inserted source follows the condition and the moved
    // value.
    inst->srcCount = 2;
    const uint32_t third = static_cast<uint32_t>(inst->InsertSourceParm(hadPrior ? prior.def : chosen.def, compiler));
    if (!hadPrior && third != 0) inst->GetOperand(third)->CopyModifiers(chosen);
}

void ConvertCompareToSet(IRInst* compare, Compiler* compiler) {
    const CompareKind kind = CompareKindOfOpcode(compare);
    const SetOpcodeForm form = SetOpcodeOfCompareKind(kind);
    // A kind without a SET form leaves the compare unchanged.
    if (form.opcode == 0) return;
    const Kept kept = Keep(compare, compiler);
    const IROperand a = *compare->GetOperand(1);
    const IROperand b = *compare->GetOperand(2);
    BlockBase* block = compare->block;
    Rebuild(compare, form.opcode, kept, compiler);
    compare->ops[0] = MakeEmptyOperand();
    // Rebuild gave the instruction a new id, but the destination keeps the old one as its number.
    compare->ops[0].number = static_cast<int32_t>(kept.id);
    compare->ops[0].type = 0;
    compare->SetDestSwizzleWord(kMaskWriteX);
    // The operands trade places for Less and LessEqual, so 1 < 2 is evaluated as 2 > 1.
    compare->dstCount = 1;
    SetSource(compare, 1, form.swapSources ? b : a, compiler);
    SetSource(compare, 2, form.swapSources ? a : b, compiler);
    // The instruction now produces a value instead of steering the branch, so an if header must no
    // longer hold it as its condition.
    if (block != nullptr && block->IsIfHeader()) block->ClearCondition();
    if (CFGBase* g = GraphOf(compiler)) ++g->compareConversions;
}

void ConvertPhiToSelect(IRInst* phi, IRInst* condition, uint32_t c, Compiler* compiler) {
    if (phi->SourceCount() != 2) return;
    CFGBase* g = GraphOf(compiler);
    const Kept kept = Keep(phi, compiler);
    const IROperand input1 = *phi->GetOperand(1);
    const IROperand input2 = *phi->GetOperand(2);
    // With a known condition no select is needed: the phi becomes a move of the input that would
    // be chosen, and the other input loses its use.
    if (condition != nullptr && condition->IsLiteralConst() && c < 4 && condition->LiteralKnown(c)) {
        // The select gives input 1 where the condition is non-zero.
        const bool nonZero = !IsZeroBits(condition->LiteralValue(c));
        const IROperand& taken = nonZero ? input1 : input2;
        IRInst* dropped = nonZero ? input2.def : input1.def;
        Rebuild(phi, Op(IROp::MOV_V), kept, compiler);
        SetSource(phi, 1, taken, compiler);
        // Released after the rebuild, when the phi has stopped reading the dropped input.
        if (dropped != nullptr) dropped->DecUseAndDeleteIfDead(compiler);
        if (g != nullptr) ++g->constantSelects;
        return;
    }
    Rebuild(phi, Op(IROp::CNDE_V), kept, compiler);
    IROperand cond = MakeEmptyOperand();
    cond.def = condition;
    cond.selector = c;
    SetSource(phi, 1, cond, compiler);
    // The condition is a new reader relation and has to be counted. The two inputs were already
    // sources of the phi, so their uses carry over.
    if (condition != nullptr) condition->IncUseCount(UseBase(compiler));
    // The inputs go in reversed order because CNDE_V takes its source 2 when the condition equals
    // 0, while input 1 belongs to the non-zero case.
    SetSource(phi, 2, input2, compiler);
    SetSource(phi, 3, input1, compiler);
    if (g != nullptr) ++g->selectConversions;
}

void ReplaceWithSourceMove(IRInst* inst, uint32_t k, bool keepOtherUses, Compiler* compiler) {
    const int32_t inputs = inst->NumInputs();
    if (k < 1 || static_cast<int32_t>(k) > inputs) return;
    // Copied first because the loop below empties all input places, k included.
    const IROperand kept = *inst->GetOperand(k);
    for (int32_t j = 1; j <= inputs; ++j) {
        const uint32_t jj = static_cast<uint32_t>(j);
        // With keepOtherUses the counts of the other definitions are left as they are, and
        // balancing them is up to the caller. The use held on source k carries over to the move.
        if (jj != k && !keepOtherUses)
            if (IRInst* d = inst->GetParm(jj)) d->DecUseAndDeleteIfDead(compiler);
        *inst->GetOperand(jj) = MakeEmptyOperand();
    }
    inst->SetOpcode(Op(IROp::MOV_V));
    SetSource(inst, 1, kept, compiler);
}

} // namespace sc
