// Dot products on the five-slot chips. Before scheduling, every vector dot
// product becomes the eight-source form DOT4_8S (four pairs of factors, one
// per vector slot), so the group rules see one shape. While a group is
// filled, a dot product that does not fit can give off one product as an
// instruction of one slot (ExpandDot); GetDotKind says how many products
// are left to give. Pairs whose constant factor is 0 contribute nothing,
// and a pair whose factor is 1 is an addend: a multiply-add takes it.

#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/VRegTable.h"
#include "sc/sched/BundleMachineModel.h"
#include "sc/sched/SchedUtil.h"

namespace sc {

using namespace sched;

namespace {

constexpr int32_t kOpClassMix = 24;
constexpr int32_t kOpClassLoadConst = 32;
constexpr uint32_t kFloatOne = 0x3F800000u;
constexpr uint32_t kFloatNegativeZero = 0x80000000u;
constexpr uint32_t kLiteralKindFloat = 2;
constexpr int32_t kDotPairs = 4;

// The constant factor of pair p of an eight-source dot product: the value
// its second source reads in channel p, with that source's modifiers, when
// the source is an encoded literal whose component is known.
bool PairFactor(const IRInst* inst, uint32_t p, uint32_t* bits) {
    const uint32_t k = 2 * p + 2;
    const IRInst* def = inst->GetParm(k);
    if (def == nullptr || def->OpClass() != kOpClassLoadConst || def->GetOperand(0)->type != kRegTypeENC) return false;
    const uint32_t comp = inst->GetSwizzle(k, p);
    if (comp > 3 || !def->LiteralKnown(comp)) return false;
    uint32_t v = def->LiteralValue(comp);
    if (inst->GetAbs(k)) v &= 0x7FFFFFFFu;
    if (inst->GetNeg(k)) v ^= 0x80000000u;
    *bits = v;
    return true;
}

bool IsZero(uint32_t bits) { return (bits & 0x7FFFFFFFu) == 0; }

// The highest pair that still contributes (trailing pairs with factor 0
// are dropped) and whether its factor is 1 (an addend); -1 when every pair
// is dropped.
int32_t LastPair(const IRInst* inst, bool* addend) {
    *addend = false;
    for (int32_t p = kDotPairs - 1; p >= 0; --p) {
        uint32_t bits = 0;
        if (!PairFactor(inst, static_cast<uint32_t>(p), &bits)) return p;
        if (IsZero(bits)) continue;
        *addend = bits == kFloatOne;
        return p;
    }
    return -1;
}

// What one product of a dot product becomes: the opcode, the products
// (from last down to first), and the addend a multiply-add reads as its
// third source (the source and the selector entry; source 0 for none).
struct DotPlan {
    uint32_t opcode = 0;
    int32_t last = -1;
    int32_t first = 0;
    uint32_t addendSource = 0;
    uint32_t addendEntry = 0;
    bool pairs = false; // product c reads sources 2c + 1 and 2c + 2, else sources 1 and 2
};

bool PlanOf(const IRInst* inst, DotPlan* plan) {
    switch (static_cast<IROp>(inst->Opcode())) {
        case IROp::DOT2ADD_V: *plan = DotPlan{Op(IROp::MULADD_V), 1, 0, 3, 2, false}; return true;
        case IROp::IR_DP3ADD: *plan = DotPlan{Op(IROp::MULADD_V), 2, 0, 3, 3, false}; return true;
        case IROp::DOT3_V: *plan = DotPlan{Op(IROp::MUL_V), 2, 0, 0, 0, false}; return true;
        case IROp::DOT4_V: *plan = DotPlan{Op(IROp::MUL_V), 3, 0, 0, 0, false}; return true;
        case IROp::DOT4_8S:
        case IROp::DOT4IEEE_8S: {
            const bool ieee = IsOp(inst, IROp::DOT4IEEE_8S);
            bool addend = false;
            const int32_t last = LastPair(inst, &addend);
            if (last < 0) return false;
            DotPlan p;
            p.pairs = true;
            if (addend) {
                p.opcode = Op(ieee ? IROp::MULADD_IEEE : IROp::MULADD_V);
                p.addendSource = 2 * static_cast<uint32_t>(last) + 1;
                p.addendEntry = static_cast<uint32_t>(last);
                p.last = last - 1;
            } else {
                p.opcode = Op(ieee ? IROp::MUL_IEEE : IROp::MUL_V);
                p.last = last;
            }
            // The IEEE form gives off only its highest product.
            p.first = ieee ? p.last : 0;
            if (p.last < 0) return false;
            *plan = p;
            return true;
        }
        default: return false;
    }
}

// Source k of the piece reads source `from` of the dot product, in channel
// ch, the component that source reads at selector entry `entry`.
void ReadAsPiece(IRInst* piece, uint32_t k, const IRInst* dot, uint32_t from, uint32_t entry, uint32_t ch,
                 Compiler* compiler) {
    const IROperand* o = dot->GetOperand(from);
    IROperand* slot = piece->SetOperandRecord(k, o != nullptr ? *o : MakeEmptyOperand(), compiler);
    slot->selector = OnlyChannel(ch, dot->GetSwizzle(from, entry));
}

// The component operand `o` supplies through a MIX it reads: the MIX input
// that holds the component, with the modifiers of both reads combined (the
// outer absolute value hides the inner sign; two negations cancel).
void LookThroughMix(IROperand* o, uint32_t* comp) {
    const IRInst* mix = o->def;
    if (mix == nullptr || mix->OpClass() != kOpClassMix || *comp > 3) return;
    const int32_t j = mix->FindSourceChannel(*comp);
    if (j < 1) return;
    const IROperand* in = mix->GetOperand(static_cast<uint32_t>(j));
    if (in == nullptr) return;
    const bool outerAbs = (o->modifiers & kModAbs) != 0;
    const bool outerNeg = (o->modifiers & kModNeg) != 0;
    const bool innerAbs = (in->modifiers & kModAbs) != 0;
    const bool innerNeg = (in->modifiers & kModNeg) != 0;
    const uint32_t inner = in->Byte(*comp);
    const uint32_t others = o->modifiers & ~(kModAbs | kModNeg);
    *o = *in;
    o->modifiers = others;
    o->SetModifierFlags(kModAbs, outerAbs || innerAbs);
    o->SetModifierFlags(kModNeg, outerAbs ? outerNeg : (outerNeg != innerNeg));
    *comp = inner;
}

// Source k of the eight-source form reads, in channel ch only, the
// component the operand record reads at selector entry `entry`.
void SetPairSource(IRInst* inst, uint32_t k, const IROperand& record, uint32_t entry, uint32_t ch, bool keep,
                   Compiler* compiler) {
    IROperand o = record;
    uint32_t comp = o.Byte(entry);
    LookThroughMix(&o, &comp);
    IRInst* def = o.def;
    o.def = nullptr;
    o.selector = OnlyChannel(ch, comp);
    inst->SetOperandRecord(k, o, compiler)->modifiers = o.modifiers;
    inst->SetParm(k, def, keep, compiler);
}

// Source k reads a float literal holding bits in every component, in
// channel ch only.
void SetLiteralSource(IRInst* inst, uint32_t k, uint32_t bits, uint32_t ch, Compiler* compiler) {
    IROperand* o = inst->SetOperandRecord(k, MakeEmptyOperand(), compiler);
    o->modifiers = 0;
    o->selector = OnlyChannel(ch, ch);
    LiteralPair pairs[4];
    for (LiteralPair& p : pairs) p = LiteralPair{kLiteralKindFloat, bits};
    inst->SetSourceLiteral(compiler->cfg, k, pairs, compiler);
}

} // namespace

void BundleMachineModel::ConvertToDot8(IRInst* inst) {
    uint32_t pairs = 0;
    switch (static_cast<IROp>(inst->Opcode())) {
        case IROp::DOT4_V:
        case IROp::DOT4_ieee: pairs = 4; break;
        case IROp::DOT3_V:
        case IROp::DOT3_IEEE: pairs = 3; break;
        case IROp::DOT2ADD_V:
        case IROp::DOT2ADD_IEEE: pairs = 2; break;
        default: return;
    }
    const bool ieee = IsOp(inst, IROp::DOT4_ieee) || IsOp(inst, IROp::DOT3_IEEE) || IsOp(inst, IROp::DOT2ADD_IEEE);
    const bool addend = pairs == 2;
    const bool keep = UseLists(compiler);
    const IROperand a = *inst->GetOperand(1);
    const IROperand b = *inst->GetOperand(2);
    const IROperand c = addend ? *inst->GetOperand(3) : MakeEmptyOperand();
    // The old reads leave the definitions' use lists; the pairs join them.
    const uint32_t inputs = addend ? 3 : 2;
    for (uint32_t k = 1; k <= inputs; ++k) inst->SetParm(k, nullptr, keep, compiler);
    // Keeps the destination, its modifiers and flags, the prior value (moved
    // behind the eight factors) and the place in the block.
    inst->SetOpcode(Op(ieee ? IROp::DOT4IEEE_8S : IROp::DOT4_8S));
    for (uint32_t p = 0; p < pairs; ++p) {
        SetPairSource(inst, 2 * p + 1, a, p, p, keep, compiler);
        SetPairSource(inst, 2 * p + 2, b, p, p, keep, compiler);
    }
    if (addend) {
        SetPairSource(inst, 5, c, 2, 2, keep, compiler);
        SetLiteralSource(inst, 6, kFloatOne, 2, compiler);
    }
    if (pairs < 4) {
        SetLiteralSource(inst, 7, kFloatNegativeZero, 3, compiler);
        SetLiteralSource(inst, 8, 0u, 3, compiler);
    }
}

int32_t BundleMachineModel::GetDotKind(const IRInst* inst) const {
    if (inst->GetAbs(1) || inst->GetAbs(2)) return 0;
    switch (static_cast<IROp>(inst->Opcode())) {
        case IROp::DOT2ADD_V: return inst->GetAbs(3) ? 0 : 1;
        case IROp::DOT3_V:
        case IROp::IR_DP3ADD: return 2;
        case IROp::DOT4_V: return 3;
        case IROp::DOT4_8S:
        case IROp::DOT4IEEE_8S: {
            bool addend = false;
            const int32_t last = LastPair(inst, &addend);
            // A single pair that is only an addend has no product to give.
            const int32_t kind = addend ? last - 1 : last;
            return kind > 0 ? kind : 0;
        }
        default: return 0;
    }
}

IRInst* BundleMachineModel::ExpandDot(IRInst* inst, int32_t* component, int32_t* channel) {
    DotPlan plan;
    if (!PlanOf(inst, &plan)) return nullptr;
    IRInst* piece = IRInst::Create(plan.opcode, compiler);
    piece->GetOperand(0)->type = kRegTypeR;
    piece->GetOperand(0)->number = static_cast<int32_t>(piece->Id());
    for (uint32_t ch = 0; ch < 4; ++ch) {
        piece->SetDestSwizzleWord(MaskOfChannels(ChannelBit(ch)));
        piece->placedChannels = 1u << (8 * ch);
        for (int32_t product = plan.last; product >= plan.first; --product) {
            const uint32_t c = static_cast<uint32_t>(product);
            const uint32_t a = plan.pairs ? 2 * c + 1 : 1;
            ReadAsPiece(piece, 1, inst, a, c, ch, compiler);
            ReadAsPiece(piece, 2, inst, a + 1, c, ch, compiler);
            if (plan.addendSource != 0) ReadAsPiece(piece, 3, inst, plan.addendSource, plan.addendEntry, ch, compiler);
            if (!CanAddInst(piece)) continue;
            if (UseLists(compiler)) piece->AddUsesToDefs(compiler->cfg);
            *component = product;
            *channel = static_cast<int32_t>(ch);
            return piece;
        }
    }
    piece->Delete(1);
    return nullptr;
}

} // namespace sc
