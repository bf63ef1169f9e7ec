// The unified target's hooks for the IL translation and the passes after
// it: branch conditions, vertex-input expansion, inline constants and
// literal folding, system-value inputs, operand and swizzle legality, the
// if-conversion decision, loop body costs and colour-export bookkeeping.

#include <cstring>

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/IRUtils.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/ILTranslation.h"
#include "sc/il/ILSourceModifiers.h"
#include "sc/il/ILTokens.h"
#include "sc/targets/UnifiedTarget.h"

namespace sc {

namespace {

// Register type under which ExpandILInstruction looks up hardware input 0, the source of the
// vertex and instance ids.
constexpr uint32_t kRegTypeP = 19;
// A float set writes its result to w and an integer set to x. The compare built by Condition must
// read that same channel, so these two masks go together with Replicate(3) and Replicate(0) in the
// two Make functions; change one and the other has to follow.
constexpr uint32_t kFloatConditionMask = kMaskOnlyW;
constexpr uint32_t kIntConditionMask = kMaskOnlyX;

// Spreads one channel number over the four swizzle bytes: channel 3 gives 0x03030303, which reads
// w everywhere.
constexpr uint32_t Replicate(uint32_t channel) { return channel * 0x01010101u; }

// Source k of inst reads an IL register with the IL modifier token given.
void ReadILRegister(CFG* g, IRInst* inst, uint32_t k, int32_t number, uint32_t ilType, uint32_t modifier,
                    bool hasModifier) {
    // The operand has to be set first, since the modifiers are then applied to source k of inst. A
    // two-word IL token is rebuilt for that purpose: the register word carries the "modifier
    // follows" bit only when the caller has a modifier, otherwise the second word is zero and
    // unannounced.
    inst->SetOperandVReg(k, g->Register(g->MapILRegisterType(ilType), number));
    uint32_t tokens[2] = {(static_cast<uint32_t>(number) & tevcl::il::kILRegNumberMask) |
                              (ilType << tevcl::il::kILRegTypeShift) |
                              (hasModifier ? tevcl::il::kILRegModifierFollows : 0u),
                          modifier};
    // Starts from the identity swizzle. The variable is dropped on return, so whatever the
    // modifiers change has to reach the instruction through inst.
    uint32_t select = kSwizzleIdentity;
    ApplyILSourceModifiers(&select, tokens, k, inst);
}

// Builds a one-source compare and returns it without adding it to a block; placing it is left to
// the caller of the Make functions.
IRInst* Condition(uint32_t swizzle, CompareKind kind, VRegInfo* value, Compiler* c) {
    IRInst* cmp = IRInst::Create(IROp::IR_CMP1D, c);
    cmp->SetOperandVReg(1, value);
    cmp->SetSwizzleWord(1, swizzle);
    SetCompareKind(cmp, kind);
    return cmp;
}

} // namespace

// ---- Conditions. ----

// The branch is taken when the inverse relation's set gives zero.
IRInst* UnifiedTarget::MakeFloatCondition(uint32_t relop, int32_t regA, uint32_t ilTypeA, int32_t regB,
                                          uint32_t ilTypeB, const uint32_t* ilModifiers, BlockBase* block,
                                          Compiler* compiler) {
    CFG* g = CFG::Of(compiler);
    if (g == nullptr) compiler->Error(kErrorNotSupported);
    const ConditionForm form = FloatConditionForm(relop);
    // An opcode of zero from the form table means the relation has no set instruction, which is
    // reported as bad IL.
    if (form.opcode == 0) compiler->Error(kErrorBadIL);
    IRInst* set = IRInst::Create(form.opcode, compiler);
    VRegInfo* t = g->NewTemp();
    set->SetOperandVReg(0, t);
    set->SetDestSwizzleWord(kFloatConditionMask);
    // When the form is swapped, the relation is expressed by exchanging the operands: A goes to
    // source 2 and B to source 1. Modifiers travel with their register, so ilModifiers[0] still
    // belongs to A in either order.
    const uint32_t a = form.swapped ? 2 : 1;
    const uint32_t b = form.swapped ? 1 : 2;
    ReadILRegister(g, set, a, regA, ilTypeA, ilModifiers != nullptr ? ilModifiers[0] : 0, ilModifiers != nullptr);
    ReadILRegister(g, set, b, regB, ilTypeB, ilModifiers != nullptr ? ilModifiers[1] : 0, ilModifiers != nullptr);
    // The set goes into the block here, while the compare that reads its temp is only returned, so
    // the compare must be placed after this point.
    g->AppendInst(set, static_cast<Block*>(block));
    return Condition(Replicate(3), CompareKind::Equal, t, compiler);
}

// Same scheme as the float version, with an immediate as the second operand: the set writes x of a
// fresh temp and the returned compare tests it with IntEqual. The register is read with the
// identity swizzle and takes no IL modifiers.
IRInst* UnifiedTarget::MakeIntCondition(uint32_t relop, int32_t reg, uint32_t ilType, int32_t value, BlockBase* block,
                                        Compiler* compiler) {
    CFG* g = CFG::Of(compiler);
    if (g == nullptr) compiler->Error(kErrorNotSupported);
    const ConditionForm form = IntConditionForm(relop);
    if (form.opcode == 0) compiler->Error(kErrorBadIL);
    IRInst* set = IRInst::Create(form.opcode, compiler);
    VRegInfo* t = g->NewTemp();
    set->SetOperandVReg(0, t);
    set->SetDestSwizzleWord(kIntConditionMask);
    // For a swapped form the register becomes source 2 and the immediate source 1.
    const uint32_t r = form.swapped ? 2 : 1;
    const uint32_t v = form.swapped ? 1 : 2;
    set->SetOperandVReg(r, g->Register(g->MapILRegisterType(ilType), reg));
    set->SetSwizzleWord(r, kSwizzleIdentity);
    SetSourceInt(set, v, static_cast<uint32_t>(value), g);
    g->AppendInst(set, static_cast<Block*>(block));
    return Condition(Replicate(0), CompareKind::IntEqual, t, compiler);
}

// ---- Vertex inputs. ----

void UnifiedTarget::ExpandILInstruction(CFGBase* graph, uint32_t ilToken, BlockBase* block, uint32_t usageKind,
                                        Compiler* compiler) {
    CFG* g = static_cast<CFG*>(graph);
    // Geometry graphs are left untouched, as is a call without a graph.
    if (g == nullptr || (g->flags & kGraphGeometry) != 0) return;
    Block* b = static_cast<Block*>(block);
    // The masked number passes through a signed 16-bit value, so a number with bit 15 set comes
    // out negative.
    const int32_t number = static_cast<int16_t>(ilToken & tevcl::il::kILRegNumberMask);
    VRegInfo* reg = g->Register(g->MapILRegisterType(tevcl::il::ILRegTypeOf(ilToken)), number);
    if (usageKind == 10 || usageKind == 11) {
        // The vertex and instance ids come in hardware input 0, x and w.
        VRegInfo* input = g->Register(kRegTypeP, 0);
        // Input 0 needs a defining instruction before the move can read it. The load defines all
        // four channels, then the move copies x (kind 10) or w (kind 11) into every channel of the
        // IL register.
        IRInst* load = IRInst::Create(IROp::IR_LOAD_TEMP, compiler);
        load->SetOperandVReg(0, input);
        load->SetDestSwizzleWord(kMaskAll);
        g->AppendInst(load, b);
        g->AppendInst(MakeInst2(Op(IROp::MOV_V), reg, kMaskAll, input, Replicate(usageKind == 10 ? 0 : 3), g), b);
        return;
    }
    // Every other usage kind becomes a vertex load that writes the IL register directly, with no
    // temp in between.
    IRInst* load = NewVertexLoad(number, compiler);
    load->SetOperandVReg(0, reg);
    load->SetDestSwizzleWord(kMaskAll);
    g->AppendInst(load, b);
}

// ---- Inline constants and literals. ----

bool UnifiedTarget::MatchInlineConstant(uint32_t* values, uint32_t* code, uint32_t selector, Compiler*) {
    bool any = false;
    uint32_t bits = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        // The selector byte only says whether channel c is used (4 means unused); the value is
        // taken from position c, not from the channel the byte names. With selector 0x04040100
        // only values[0] and values[1] are compared.
        if ((selector >> (8 * c) & 0xff) == 4) continue;
        // The comparison is on bits, so 0.0 and -0.0 count as different.
        if (any && values[c] != bits) return false;
        bits = values[c];
        any = true;
    }
    if (bits == 0x00000000u)
        *code = 0;
    else if (bits == 0x3f800000u) // 1.0
        *code = 1;
    else if (bits == 0x3fc00000u) // 1.5
        *code = 2;
    else
        *code = 4;
    // Unused channels are filled with the common value too, so all four agree afterwards. With no
    // channel in use, values stays as it is and the code is 0.
    if (any)
        for (uint32_t c = 0; c < 4; ++c) values[c] = bits;
    return true;
}

bool UnifiedTarget::TryPackLiteral(CFGBase* graph, const float values[4], uint32_t swizzle, IRInst** out, Compiler*) {
    // Cleared before the checks, so a failed call leaves a null pointer and not a stale one.
    if (out != nullptr) *out = nullptr;
    if (swizzle == kSwizzleNone || graph == nullptr || graph->regTable == nullptr) return false;
    uint32_t bits[4];
    // Copies the raw bits, so negative zero and NaN patterns reach the literal table unchanged.
    std::memcpy(bits, values, sizeof bits);
    IRInst* literal = graph->regTable->FindOrCreateEncodedLiteral(bits, swizzle);
    if (out != nullptr) *out = literal;
    return literal != nullptr;
}

// A source reading one literal component reads it from an ENC load that
// holds the value in all four components; equal values share one load.
bool UnifiedTarget::TryFoldLiteralSource(IRInst* inst, int32_t sourceIndex, Compiler* compiler) {
    const uint32_t k = static_cast<uint32_t>(sourceIndex);
    IROperand* o = inst->GetOperand(k);
    if (o == nullptr) return false;
    // Prefers the operand's own definition and falls back to the first definition of its register,
    // which covers operands that carry only a register.
    IRInst* def = o->def != nullptr ? o->def : (o->reg != nullptr ? o->reg->FirstDef() : nullptr);
    if (def == nullptr || !def->IsLiteralConst()) return false;
    // Finds the single component the source reads. Swizzle 0x04040202 gives component 2;
    // 0x04040100 reads two components and is refused, as is a source that reads none.
    int32_t component = -1;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t s = o->Byte(c);
        if (s == 4) continue;
        if (s > 3 || (component >= 0 && static_cast<uint32_t>(component) != s)) return false;
        component = static_cast<int32_t>(s);
    }
    if (component < 0 || !def->LiteralKnown(static_cast<uint32_t>(component))) return false;
    const uint32_t kind = def->LiteralKind(static_cast<uint32_t>(component));
    const uint32_t value = def->LiteralValue(static_cast<uint32_t>(component));
    CFGBase* g = compiler->cfg;
    if (g == nullptr || g->regTable == nullptr) return false;
    if (g->foldedLiterals == nullptr) g->foldedLiterals = GrowArray::Create(compiler->irArena);
    GrowArray* list = g->foldedLiterals;
    IRInst* load = nullptr;
    // Index of the slot a new load would take: the first reusable one, or the end of the list if
    // there is none.
    uint32_t empty = list->Size();
    for (uint32_t i = 0; i < list->Size() && load == nullptr; ++i) {
        IRInst* e = list->PtrAt<IRInst>(i);
        // An entry whose load no longer sits in a block cannot be shared, so its slot counts as
        // free. The search goes on, because a matching load may still follow.
        if (e == nullptr || !e->TestFlagBit(kFlagInBlock)) {
            if (empty == list->Size()) empty = i;
            continue;
        }
        bool same = true;
        // Kind and value must both match in all four components; equal bits of another kind do not
        // share a load.
        for (uint32_t c = 0; c < 4 && same; ++c) same = e->LiteralKind(c) == kind && e->LiteralValue(c) == value;
        if (same) load = e;
    }
    if (load == nullptr) {
        // The register number is the slot index plus one, so slot 0 uses ENC register 1. This ties
        // each slot to one register and lets a reused slot find its register again.
        VRegInfo* reg = g->regTable->FindOrCreate(kRegTypeENC, static_cast<int32_t>(empty + 1), 0);
        load = reg != nullptr ? reg->FirstDef() : nullptr;
        if (load == nullptr) return false;
        for (uint32_t c = 0; c < 4; ++c) load->SetLiteral(c, kind, value);
        g->regTable->InsertLiteral(4, load);
        *list->At(empty) = reinterpret_cast<Word>(load);
    }
    const bool ssa = (g->flags & kGraphSSA) != 0;
    if (ssa) {
        // With use lists kept, SetParm is told to maintain them; without them the use count of the
        // load is raised by hand.
        const bool keep = (g->flags & kGraphUseLists) != 0;
        inst->SetParm(k, load, keep, compiler);
        if (!keep) load->IncUseCount(g->useCountBase);
    } else {
        // The old register must drop this use before the operand is repointed, as SetOperandVReg
        // replaces o->reg.
        if (o->reg != nullptr) o->reg->RemoveUse(inst);
        inst->SetOperandVReg(k, load->ops[0].reg);
        if (load->ops[0].reg != nullptr) load->ops[0].reg->AddUse(sourceIndex, inst);
    }
    // The load holds the value in every component, so each used channel can read its own:
    // 0x04040202 becomes 0x04040100. The unused markers are read from o after the operand was
    // repointed, so they must have survived that step.
    uint32_t swizzle = 0;
    for (uint32_t c = 0; c < 4; ++c) swizzle |= (o->Byte(c) == 4 ? 4u : c) << (8 * c);
    inst->SetSwizzleWord(k, swizzle);
    return true;
}

// ---- System values. ----

int32_t UnifiedTarget::SystemValueSwizzleZ(uint32_t* selector, Compiler*) {
    *selector = SystemValueSwizzleZ();
    return 0;
}

// The selector comes from the overload without arguments, as for z, but the fixed result is 1 here
// and 0 there.
int32_t UnifiedTarget::SystemValueSwizzleW(uint32_t* selector, Compiler*) {
    *selector = SystemValueSwizzleW();
    return 1;
}

int32_t UnifiedTarget::ThreadIdSwizzle(uint32_t* selector, uint32_t registerType, Compiler*) {
    *selector = static_cast<uint32_t>(ThreadIdSwizzle(registerType));
    return 0;
}

// ---- Operand legality. ----

bool UnifiedTarget::IsSwizzleAllowed(const IRInst* inst, int32_t sourceIndex, uint32_t swizzle) const {
    const uint32_t op = inst != nullptr ? inst->Opcode() : 0;
    if (op == Op(IROp::EXPORT_RING)) {
        // Source 2 of a ring export has to read x in every channel, which is swizzle 0.
        if (sourceIndex == 2 && inst->SourceCount() >= 2) return swizzle == 0;
        if (sourceIndex == 1) {
            for (uint32_t c = 0; c < 4; ++c) {
                // Source 1 may leave channels unused but not move them: 0x04020100 passes,
                // 0x03020001 does not.
                const uint32_t b = swizzle >> (8 * c) & 0xFF;
                if (b != 4 && b != c) return false;
            }
            return true;
        }
    }
    if (op == Op(IROp::STORE)) {
        // For a store only the first swizzle byte of source 2 matters and must be x, while source
        // 1 has to be the full identity with no unused channels.
        if (sourceIndex == 2) return (swizzle & 0xFF) == 0;
        if (sourceIndex == 1) return swizzle == kSwizzleIdentity;
    }
    if (op == Op(IROp::LOAD) && sourceIndex == 2) {
        if (swizzle != 0) return false;
        return Swizzle::SingleComponent(swizzle) >= 0;
    }
    return IsSwizzleLegal(swizzle);
}

bool UnifiedTarget::IsSourceAllowed(IRInst* inst, int32_t sourceIndex, IRInst* definition, bool abs, bool neg,
                                    uint32_t /*selector*/, Compiler*) {
    const int32_t cls = inst != nullptr ? inst->OpClass() : -1;
    // Source 2 of these classes is accepted before any other test, whatever its definition or
    // modifiers.
    if (sourceIndex == 2 && (cls == 39 || cls == 40 || cls == 41 || cls == 42 || cls == 43)) return true;
    // An unknown definition is taken as acceptable; a known one must write a register type that
    // holds general register values.
    auto generalRegister = [&]() { return definition == nullptr || RegTypeIsGprValue(definition->ops[0].type); };
    switch (cls) {
        case 20:
        case 36:
        case 37:
        case 38:
        case 39:
        case 41:
        case 43:
        case 48:
        case 49: return generalRegister();
        case 18:
        case 14:
            // These two classes refuse absolute value and negation, whatever register the value
            // comes from.
            if (abs || neg) return false;
            return generalRegister();
        default: return true;
    }
}

// ---- If-conversion and loop costs. ----

bool UnifiedTarget::CanConvertIf(const BlockBase* ifHeader, Compiler* compiler) const {
    const IfHeaderBlock* h =
        ifHeader != nullptr && ifHeader->IsIfHeader() ? static_cast<const IfHeaderBlock*>(ifHeader) : nullptr;
    // Both sides must be single blocks, and a kill fetch on either side rules the conversion out,
    // even at level 3.
    if (h == nullptr || !h->HasSingleBlockBranches()) return false;
    const Block* branches[2] = {h->firstBranch, h->secondBranch};
    for (const Block* b : branches)
        if (b == nullptr || b->HasKillFetch() || (b->flags & kBlockKillFetch) != 0) return false;
    // Level 3 skips the fetch, memory, SR register and size tests below.
    if (compiler != nullptr && compiler->level == 3) return true;
    // Headers flagged as class B may convert branches with fetches, memory operations or SR
    // writes; the size limit still applies to them.
    if ((h->flags & kBlockIfClassB) == 0)
        for (const Block* b : branches)
            if (b->HasFetchOrMemoryInstruction() || b->WritesSRRegister()) return false;
    // Two instructions per branch are not counted, and the longer branch decides: 7 machine
    // instructions give 5.0 and pass, 8 give 6.0 and fail. Working in double lets a very short
    // branch go below zero instead of wrapping.
    const double n1 = static_cast<double>(branches[0]->CountMachineInstructions()) - 2.0;
    const double n2 = static_cast<double>(branches[1]->CountMachineInstructions()) - 2.0;
    return (n1 > n2 ? n1 : n2) <= 5.0;
}

// Fetches and memory operations count one each; ALU work counts a quarter
// of its written channels.
uint32_t UnifiedTarget::LoopBodyCost(const BlockBase* block) const {
    if (block == nullptr) return 0;
    const Block* b = static_cast<const Block*>(block);
    uint32_t memory = 0;
    uint32_t channels = 0;
    // The walk stops before the tail, so the tail instruction adds no cost; phi nodes are skipped
    // as well.
    for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next()) {
        if (i->Opcode() == Op(IROp::IR_PHI_NODE)) continue;
        switch (i->OpClass()) {
            case 38:
            case 36:
            case 20:
            case 37:
            case 48:
            case 49:
            case 39:
            case 41:
            case 43: ++memory; break;
            case 6:
            case 7:
            case 8:
            case 11:
            case 15:
            case 16:
            case 17:
            case 18:
            case 19:
            case 21:
            case 22: channels += i->NumWrittenChannels(); break;
            default:
                // LDS operations outside the listed classes are charged like ALU work, by written
                // channels; anything else is free.
                if (i->IsLdsOp()) channels += i->NumWrittenChannels();
                break;
        }
    }
    // The division comes after summing, so small writes add up across instructions: two fetches
    // and seven written channels cost 2 + 7 / 4 = 3.
    return memory + channels / 4;
}

// ---- Colour exports. ----

void UnifiedTarget::RecordColorExport(IRInst* exportInst) {
    if (exportInst == nullptr) return;
    // Area word 5 holds the export's colour index. A later export with the same index replaces the
    // earlier one, and an index of 8 or more is not recorded.
    const uint32_t index = exportInst->AreaWord(5);
    if (index < 8) colorExports[index] = exportInst;
}

// The second and later generations take colour exports numbered from 0
// without gaps.
void UnifiedTarget::CompactColorExports() {
    if (!IsSecondGeneration() && !IsThirdGeneration()) return;
    // Next free number. It never exceeds slot, so writing colorExports[k] cannot overwrite an
    // entry not yet visited. Exports in slots 0, 2 and 5 end up as 0, 1 and 2.
    uint32_t k = 0;
    for (uint32_t slot = 0; slot < 8; ++slot) {
        IRInst* e = colorExports[slot];
        if (e == nullptr) continue;
        // Cleared before the entry is stored again; the other way round, an export that keeps its
        // slot would be lost.
        colorExports[slot] = nullptr;
        // The number lives in several places that must agree: the destination operand, area word
        // 5, the destination register, and the low 16 bits of area words 0 to 3, whose upper
        // halves are kept.
        e->ops[0].number = static_cast<int32_t>(k);
        e->SetAreaWord(5, k);
        if (e->ops[0].reg != nullptr) e->ops[0].reg->number = static_cast<int32_t>(k);
        for (uint32_t c = 0; c < 4; ++c) e->SetAreaWord(c, (e->AreaWord(c) & 0xFFFF0000u) | k);
        colorExports[k++] = e;
    }
}

} // namespace sc
