// Literal components of IR_LOAD_CONST instructions and the sources that
// read them.

#include <cmath>
#include <cstring>

#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"

namespace sc {

namespace {

// Tests the literal constants that an instruction's sources read and rebinds sources to new ones.
// The queries share one path: the source's definition must be a literal load, and each byte of the
// source's swizzle word picks a component of it, 0 to 3, while larger selectors read no component.
// Rebinding goes the other way: it obtains a literal from the graph's register table, binds the
// source to it and, on the general path, rewrites the swizzle word. In the masks used here a
// non-zero byte marks a channel that is not written.
uint32_t Byte(uint32_t w, uint32_t i) { return w >> (8 * i) & 0xFF; }

const IRInst* LiteralDef(const IRInst* inst, uint32_t k) {
    const IRInst* d = inst->GetParm(k);
    return d != nullptr && d->IsLiteralConst() ? d : nullptr;
}

float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// Bit equality, except that +0.0 and -0.0 match: 0x00000000 and 0x80000000 both leave zero once
// the sign bit is masked off.
bool SameValue(uint32_t a, uint32_t b) { return a == b || ((a | b) & 0x7FFFFFFFu) == 0; }

// Orders two pairs for the literal layout: kind, then value (floats as
// floats). A NaN is never moved.
bool Greater(const LiteralPair& a, const LiteralPair& b) {
    auto isNaN = [](const LiteralPair& p) { return p.kind == 2 && std::isnan(AsFloat(p.value)); };
    if (isNaN(a) || isNaN(b)) return false;
    if (a.kind != b.kind) return a.kind > b.kind;
    if (a.kind == 2) return AsFloat(a.value) > AsFloat(b.value);
    return a.value > b.value;
}

} // namespace

// Area words 3 + 2c and 4 + 2c hold the kind and value of component c; component 2, for example,
// uses words 7 and 8. Bit c of word 0 must follow the kind: it is clear for kind 1 and set for the
// others. An index above 3 is ignored.
void IRInst::SetLiteral(uint32_t c, uint32_t kind, uint32_t value) {
    if (c >= 4) return;
    SetAreaWord(3 + 2 * c, kind);
    SetAreaWord(4 + 2 * c, value);
    if (kind != 1)
        SetAreaWord(0, AreaWord(0) | 1u << c);
    else
        SetAreaWord(0, AreaWord(0) & ~(1u << c));
}

// Compares raw bits before the source's negate and abs, so +0.0 and -0.0 differ here. values is
// indexed by destination channel, not by literal component. If no channel is left to compare, the
// answer is true.
bool IRInst::SourceLiteralEquals(uint32_t k, uint32_t destMask, const uint32_t* values) const {
    const IRInst* d = LiteralDef(this, k);
    if (d == nullptr) return false;
    uint32_t sel = GetSwizzleWord(k);
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t s = Byte(sel, c);
        if (Byte(destMask, c) != 0 || s >= 4) continue;
        if (!d->LiteralKnown(s) || d->LiteralValue(s) != values[c]) return false;
    }
    return true;
}

bool IRInst::GetReplicatedLiteralSource(uint32_t k, uint32_t destMask, LiteralPair* out) const {
    *out = LiteralPair{0, 0};
    const IRInst* d = LiteralDef(this, k);
    if (d == nullptr) return false;
    uint32_t sel = GetSwizzleWord(k);
    bool any = false;
    LiteralPair first{0, 0};
    for (uint32_t c = 0; c < 4; ++c) {
        if (Byte(destMask, c) != 0) continue;
        uint32_t s = Byte(sel, c);
        // Unlike SourceLiteralEquals, a written channel whose selector reads no component makes
        // the whole query fail.
        if (s >= 4 || !d->LiteralKnown(s)) return false;
        if (!any) {
            first = LiteralPair{d->LiteralKind(s), d->LiteralValue(s)};
            any = true;
        } else if (!SameValue(first.value, d->LiteralValue(s))) {
            return false;
        }
    }
    // With no written channel there is no value to report, so out keeps its zero pair.
    if (!any) return false;
    if (Opcode() != Op(IROp::IR_PHI_NODE)) {
        // Abs comes before negate, so -1.0 (0xBF800000) with both modifiers becomes 0x3F800000 and
        // then 0xBF800000 again. Phis carry no modifiers and are left out.
        if (GetAbs(k)) first.value &= 0x7FFFFFFFu;
        if (GetNeg(k)) first.value ^= 0x80000000u;
    }
    *out = first;
    return true;
}

// Checks the stored values under all four selectors, whether or not the channel is written. Each
// component read must be known and of kind 2.
bool IRInst::SourceIsNonNegativeFloatLiteral(uint32_t k) const {
    const IRInst* d = LiteralDef(this, k);
    if (d == nullptr) return false;
    uint32_t sel = GetSwizzleWord(k);
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t s = Byte(sel, c);
        if (s >= 4) continue;
        if (!d->LiteralKnown(s) || d->LiteralKind(s) != 2) return false;
        uint32_t v = d->LiteralValue(s);
        // The sign bit alone is -0.0, which counts as non-negative.
        if ((v & 0x80000000u) != 0 && v != 0x80000000u) return false;
    }
    return true;
}

bool IRInst::LiteralSourceIsInlineConstant(uint32_t k, const IRInst* inst, Compiler* compiler) {
    if (!IsSplittableVectorOp(compiler, inst)) return false;
    const IRInst* d = LiteralDef(inst, k);
    if (d == nullptr || compiler == nullptr || compiler->target == nullptr) return false;
    uint32_t type = d->ops[0].type;
    bool needKnown;
    // The register type of the definition decides the rule: C and K literals must have known
    // components, while ENC literals skip that test but reject a negated source.
    if (type == kRegTypeC || type == kRegTypeK)
        needKnown = true;
    else if (type == kRegTypeENC) {
        if (inst->GetNeg(k)) return false;
        needKnown = false;
    } else {
        return false;
    }
    uint32_t sel = inst->GetSwizzleWord(k);
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t s = Byte(sel, c);
        if (!inst->WritesChannel(c) || s == 4) continue;
        if (s > 3 || (needKnown && !d->LiteralKnown(s))) return false;
        uint32_t bits = d->LiteralValue(s);
        // The target is asked about the value after negation: a negated 1.0 is tested as
        // 0xBF800000.
        if (inst->GetNeg(k)) bits ^= 0x80000000u;
        if (!compiler->target->IsInlineConstantBits(bits)) return false;
    }
    return true;
}

// Takes one pair per channel. Four kind 2 pairs first try an encoded literal; other mixes, or a
// failed lookup, go through the sorted layout below. Without a graph or register table the source
// stays unchanged.
void IRInst::SetSourceLiteral(CFGBase* graph, uint32_t k, const LiteralPair* pairs, Compiler* compiler) {
    if (graph == nullptr || graph->regTable == nullptr) return;
    VRegTable* table = graph->regTable;
    const bool keep = (graph->flags & kGraphUseLists) != 0;
    const bool ssa = (graph->flags & kGraphSSA) != 0;
    // Outside SSA a source names just a register. In SSA it refers to the defining instruction,
    // and when the graph keeps no use lists the use count has to be raised by hand.
    auto bind = [&](IRInst* load) {
        if (!ssa) {
            EnsureOperand(k, compiler);
            SetOperandVReg(k, load->ops[0].reg);
            return;
        }
        SetParm(k, load, keep, compiler);
        if (!keep) load->IncUseCount(graph->useCountBase);
    };

    bool allFloat = true;
    uint32_t values[4];
    for (uint32_t c = 0; c < 4; ++c) {
        allFloat = allFloat && pairs[c].kind == 2;
        values[c] = pairs[c].value;
    }
    if (allFloat) {
        if (IRInst* enc = table->FindOrCreateEncodedLiteral(values, kSwizzleIdentity)) {
            bind(enc);
            // The encoded literal may have masked components. Those this source selects are
            // unmasked, since a mask byte of 0 means written. The source's own selectors stay as
            // they were on this path.
            if (enc->GetDestSwizzleWord() != 0) {
                uint32_t sel = GetSwizzleWord(k);
                for (uint32_t c = 0; c < 4; ++c) {
                    uint32_t s = Byte(sel, c);
                    if (s >= 4) continue;
                    enc->SetDestMaskByte(s, 0);
                }
            }
            return;
        }
    }

    // Equal pairs share one component, and holds[c] remembers which distinct entry channel c
    // needs. Kind and bits must both match.
    LiteralPair distinct[4];
    uint32_t count = 0;
    uint32_t holds[4];
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t i = 0;
        while (i < count && !(distinct[i].kind == pairs[c].kind && distinct[i].value == pairs[c].value)) ++i;
        if (i == count) distinct[count++] = pairs[c];
        holds[c] = i;
    }
    // Bubble sort, so that the same values always give the same layout.
    uint32_t order[4] = {0, 1, 2, 3};
    for (uint32_t pass = 0; pass + 1 < count; ++pass)
        for (uint32_t i = 0; i + 1 < count - pass; ++i)
            if (Greater(distinct[i], distinct[i + 1])) {
                LiteralPair t = distinct[i];
                distinct[i] = distinct[i + 1];
                distinct[i + 1] = t;
                // order moves along with distinct, so order[i] is the index the entry now at i had
                // before sorting.
                uint32_t o = order[i];
                order[i] = order[i + 1];
                order[i + 1] = o;
            }
    // Inverts order to find where each entry went. Values 7, 5, 7, 9 of one kind other than 2 give
    // distinct 7, 5, 9 and holds 0, 1, 0, 2; sorting gives 5, 7, 9, position becomes 1, 0, 2, and
    // the channels select 1, 0, 1, 2.
    uint32_t position[4];
    for (uint32_t i = 0; i < count; ++i) position[order[i]] = i;
    uint32_t map = 0;
    uint32_t cur = GetSwizzleWord(k);
    for (uint32_t c = 0; c < 4; ++c) {
        // A channel whose selector is already 4 keeps it.
        uint32_t m = Byte(cur, c) == 4 ? 4 : position[holds[c]];
        map |= m << (8 * c);
    }
    uint32_t selector = kSwizzleIdentity;
    if (ssa) {
        IRInst* load = table->FindOrCreateLiteral(count, &selector, distinct);
        // A failed lookup returns before the source or its swizzle is touched.
        if (load == nullptr) return;
        bind(load);
    } else {
        VRegInfo* reg = table->FindOrCreateLiteralN(count, &selector, distinct);
        if (reg == nullptr) return;
        EnsureOperand(k, compiler);
        SetOperandVReg(k, reg);
    }
    // The table receives selector by address, so any placement it writes there is composed with
    // map to reach the right components.
    SetSwizzleWord(k, Swizzle::Compose(selector, map));
}

// Gives all four values the same kind; kind 2 therefore takes the encoded literal path first.
void IRInst::SetSourceLiteralKind(CFGBase* graph, uint32_t k, uint32_t kind, const uint32_t* values,
                                  Compiler* compiler) {
    LiteralPair pairs[4];
    for (uint32_t c = 0; c < 4; ++c) pairs[c] = LiteralPair{kind, values[c]};
    SetSourceLiteral(graph, k, pairs, compiler);
}

} // namespace sc
