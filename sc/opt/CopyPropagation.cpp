// Copy removal in the SSA form. During renaming a plain move of a register
// value disappears (its destination register names the moved value from
// then on), and a source reading a move of a constant-file or input
// register reads that register itself, with the move's swizzle and
// modifiers composed into its own. After renaming, phis whose operands all
// come from one definition are replaced by it in their users.
//
// The first two run inside the renaming walk (sources still name registers;
// the record holds the reaching definitions); the phi pass needs use lists.

#include "sc/opt/CopyPropagation.h"

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/opt/OptUtils.h"
#include "sc/opt/SSA.h"
#include "sc/opt/ValueNumbering.h"
#include "sc/opt/ValueRecord.h"

namespace sc {

namespace {

constexpr uint32_t kOptForwardMoves = 7;
constexpr uint32_t kOptPropagateCopies = 8;
constexpr uint32_t kRegTypePSB = 54;

uint32_t Byte(uint32_t word, uint32_t c) { return word >> (8 * c) & 0xFF; }
uint32_t PutByte(uint32_t word, uint32_t c, uint32_t b) { return (word & ~(0xFFu << (8 * c))) | (b << (8 * c)); }

// The type a source reads: its definition's destination type, else its own.
uint32_t SourceType(const IRInst* inst, uint32_t k) {
    const IROperand* o = inst->GetOperand(k);
    if (o == nullptr) return kRegTypeNone;
    return o->def != nullptr ? o->def->ops[0].type : o->type;
}

} // namespace

bool TryForwardMove(CFG* graph, IRInst* inst, Block* block) {
    Compiler* compiler = graph->compiler;
    if (!compiler->OptFlag(kOptForwardMoves)) return false;
    if (inst->OpClass() != 21 || !inst->IsPlainCopyCandidate()) return false;
    if (inst->TestFlagBit(kFlagFixedOutput) || inst->TestFlagBit(kFlagPriorValue) || inst->TestFlagBit(kFlagNeverDead))
        return false;
    const uint32_t destType = inst->ops[0].type;
    if (destType == kRegTypeSR || !RegTypeIsGprValue(destType)) return false;
    const uint32_t srcType = SourceType(inst, 1);
    if (RegTypeIsConstant(srcType) || srcType == kRegTypePSB) return false;
    if (graph->IsAllocatableRootDef(inst)) return false;
    if (graph->optCounters.forwardedMoves >= compiler->limits.forwardedMoves) return false;
    VRegInfo* dest = inst->ops[0].reg;
    const IROperand* src = inst->GetOperand(1);
    if (dest == nullptr || src == nullptr) return false;
    ValueRecord* reaching = nullptr;
    if (src->reg != nullptr)
        reaching = ReachingRecord(src->reg, block, graph);
    else if (src->def != nullptr)
        reaching = RecordOf(src->def, compiler);
    // A copy out of a subroutine keeps the value of its call; the
    // subroutine's instruction runs again at the next call.
    if (reaching == nullptr || CrossesSubroutine(inst, reaching->inst)) return false;
    block->PushDef(dest, reinterpret_cast<Word>(reaching));
    if (inst->TestFlagBit(kFlagPinned)) {
        reaching->inst->SetFlagBit(kFlagPinned);
        graph->AddListBInst(reaching->inst);
    }
    inst->RemoveFromBlock(false, compiler);
    ++graph->optCounters.forwardedMoves;
    return true;
}

void PropagateCopiesIntoSources(ValueRecord* record, CFG* graph) {
    Compiler* compiler = graph->compiler;
    if (!compiler->OptFlag(kOptPropagateCopies)) return;
    IRInst* inst = record->inst;
    const int32_t declared = inst->desc != nullptr ? inst->desc->NumInputs(inst) : -1;
    const uint32_t inputs = declared >= 0 ? static_cast<uint32_t>(declared) : inst->SourceCount();
    for (uint32_t s = 1; s <= inputs && s <= inst->SourceCount(); ++s) {
        IRInst* d = record->SourceDef(s);
        if (d == nullptr || d->OpClass() != 21 || !RegTypeIsGprValue(d->ops[0].type)) continue;
        if (d->TestFlagBit(kFlagGivenRegister) && graph->IsRegisterAllocatable(d->ops[0].number)) continue;
        if (d->HasOutputModifier() || d->GetRegTypeProperty(0) != 0) continue;
        const uint32_t t = SourceType(d, 1);
        if (!RegTypeIsConstantFile(t) && !RegTypeIsShaderInput(t)) continue;
        const uint32_t prop = d->GetRegTypeProperty(1);
        if (prop != 0 && !(IsRegKind1(prop) && d->block == inst->block)) continue;
        IRInst* v = d->GetParm(1);
        if (v == nullptr) continue;

        const bool ownAbs = inst->GetAbs(s);
        const bool abs = ownAbs || d->GetAbs(1);
        const bool neg = ownAbs ? inst->GetNeg(s) : inst->GetNeg(s) != d->GetNeg(1);
        const uint32_t sel = inst->GetSwizzleWord(s);
        if (compiler->target != nullptr &&
            !compiler->target->IsSourceAllowed(inst, static_cast<int32_t>(s), v, abs, neg, sel, compiler))
            return;
        if (!inst->SourceReadCoveredBy(s, d, compiler)) return;

        // No source has changed before the first one that gets here.
        record->ReadOperandsOnce();
        uint32_t readFlags = 0;
        for (uint32_t c = 0; c < 4; ++c)
            if (record->Reads(s, c)) readFlags |= 1u << (8 * c);
        const uint32_t kept =
            IRInst::IsScalarOnlyOp(compiler, inst) ? sel : Swizzle::KeepFlaggedChannels(sel, readFlags);
        const uint32_t inner = d->GetSwizzleWord(1);
        uint32_t composed = kSwizzleNone;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t comp = Byte(kept, c);
            if (comp < 4 && record->Reads(s, c)) composed = PutByte(composed, c, Byte(inner, comp));
        }
        if (compiler->target != nullptr && !compiler->target->IsSwizzleAllowed(inst, static_cast<int32_t>(s), composed))
            return;

        ++graph->optCounters.propagatedSources;
        if (!ownAbs) {
            if (d->GetAbs(1)) inst->SetAbs(s, true);
            inst->SetNeg(s, inst->GetNeg(s) != d->GetNeg(1));
        }
        inst->SetSwizzleWord(s, composed);
        if (VRegInfo* reg = v->ops[0].reg) {
            inst->SetOperandVReg(s, reg);
            reg->AddUse(static_cast<int32_t>(s), inst);
        }
        record->SetSourceDef(s, v);
    }
}

void SimplifyPhiNodes(CFG* graph) {
    Compiler* compiler = graph->compiler;
    const bool keep = (graph->flags & kGraphUseLists) != 0;
    GrowArray* work = opt::NewStack(graph->ScratchArena());
    // A queued phi carries the stamp; leaving the list takes it off.
    const uint32_t queued = graph->NewVisitEpoch();
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        for (IRInst* i = opt::FirstInBlock(b); i != nullptr; i = opt::NextInBlock(b, i))
            if (opt::IsPhi(i) && i->TestFlagBit(kFlagInBlock)) {
                i->visitStamp = queued;
                work->PushBackPtr(i);
            }
    while (work->Size() > 0 && graph->optCounters.simplifiedPhis < compiler->limits.simplifiedPhis) {
        auto* p = reinterpret_cast<IRInst*>(work->Pop());
        p->visitStamp = queued - 1;
        IRInst* u = PhiUniqueSource(p);
        if (!p->TestFlagBit(kFlagInBlock) || u == nullptr) continue;
        while (p->useList != nullptr && p->useList->Size() > 0) {
            IRInst* user = p->useList->PtrAt<IRInst>(0);
            const uint32_t before = p->useList->Size();
            const uint32_t count = user->SourceCount();
            const bool prior = user->TestFlagBit(kFlagPriorValue) && count > 0;
            for (uint32_t k = 1; k <= count; ++k) {
                if (user->GetParm(k) != p) continue;
                // Every source reading the phi is rebound, extra sources too,
                // so the user leaves the phi's use list.
                if (prior && k == count && !opt::IsPhi(user))
                    user->SetPriorValueParm(u, keep, compiler);
                else
                    user->SetParm(k, u, keep, compiler);
            }
            if (opt::IsPhi(user) && user != p && user->visitStamp != queued) {
                user->visitStamp = queued;
                work->PushBackPtr(user);
            }
            // A listed user that no longer reads the phi is a stale entry.
            if (p->useList->Size() == before) p->useList->RemoveAt(0);
        }
        p->RemoveFromBlock(keep, compiler);
        ++graph->optCounters.simplifiedPhis;
    }
    opt::ReleaseStack(work);
}

} // namespace sc
