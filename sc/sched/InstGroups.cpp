// Walks over issue groups in a block's instruction list and the
// instruction predicates the back-end passes classify instructions with.

#include "sc/sched/InstGroups.h"

#include "sc/core/IRInst.h"

namespace sc {

namespace {

bool OpensPhase(const IRInst* inst) { return inst->TestFlagBit(kFlagOpensPhase); }

// Both group walks ask this before the fetch-like test: an ungrouped load of class 43 is
// fetch-like too, and would otherwise be walked as part of a run.
bool StandsAlone(const IRInst* inst) {
    const int32_t cls = inst->OpClass();
    return cls == 39 || cls == 40 || IsUngroupedLoad(inst);
}

// Goes back from inst through the run of instructions that pass the test,
// stopping at one that opens a phase or at the run's first.
template <typename InRun>
IRInst* BackToPhaseStart(IRInst* inst, InRun inRun) {
    // The test is on inst before each step back, so the phase opener itself is included and
    // nothing in front of it is.
    while (!OpensPhase(inst)) {
        IRInst* prev = inst->Prev();
        if (prev == nullptr || !inRun(prev)) break;
        inst = prev;
    }
    return inst;
}

} // namespace

IRInst* GroupLastInstruction(IRInst* inst) {
    while (inst->TestFlagBit(kFlagGroupedWithNext)) {
        IRInst* next = inst->Next();
        // A continue flag on the list's last instruction ends the walk there instead of following
        // a null link.
        if (next == nullptr) break;
        inst = next;
    }
    return inst;
}

IRInst* GroupFirstInstruction(IRInst* inst) {
    if (inst->OpClass() == 29 || StandsAlone(inst)) return inst;
    if (IsFetchLikeInst(inst)) return BackToPhaseStart(inst, IsFetchLikeInst);
    if (inst->TestFlagBit(kFlagFixedOutput))
        return BackToPhaseStart(inst, [](const IRInst* i) { return i->TestFlagBit(kFlagFixedOutput); });
    // Membership is read from the predecessor's flag, not from inst's own. With A and B flagged
    // and C not, C steps to B and then A, and stops if the instruction before A is unflagged.
    for (IRInst* prev = inst->Prev(); prev != nullptr && prev->TestFlagBit(kFlagGroupedWithNext); prev = inst->Prev())
        inst = prev;
    return inst;
}

IRInst* GroupLastFetchInstruction(IRInst* inst) {
    if (inst->OpClass() == 30 || StandsAlone(inst)) return inst;
    if (!IsFetchLikeInst(inst)) return GroupLastInstruction(inst);
    // Here the opener test is on next, because an opener belongs to the run after it. For fetches
    // F1 (opens), F2, F3 (opens), a start at F1 or F2 ends at F2.
    for (IRInst* next = inst->Next(); next != nullptr && IsFetchLikeInst(next) && !OpensPhase(next);
         next = inst->Next())
        inst = next;
    return inst;
}

bool IsInInstructionGroup(const IRInst* inst, const IRInst* first) {
    if (!inst->TestFlagBit(kFlagInBlock)) return false;
    for (const IRInst* p = first; p != nullptr; p = p->Next()) {
        // The match comes before the flag test, so the group's last member, which carries no
        // continue flag, is still found.
        if (p == inst) return true;
        if (!p->TestFlagBit(kFlagGroupedWithNext)) return false;
    }
    return false;
}

bool IsFetchLikeInst(const IRInst* inst) {
    // Classes 1, 38, 43, 48, 49 and the texture and derivative classes (20,
    // 36, 37) as one mask: group walks ask this per instruction they pass.
    constexpr uint64_t kFetchLikeClasses = uint64_t{1} << 1 | uint64_t{1} << 20 | uint64_t{1} << 36 |
                                           uint64_t{1} << 37 | uint64_t{1} << 38 | uint64_t{1} << 43 |
                                           uint64_t{1} << 48 | uint64_t{1} << 49;
    const int32_t cls = inst->OpClass();
    // The range check keeps the shift defined, as shifting a 64-bit value by a negative count or
    // by 64 and more is not. A CB_LOAD counts whatever its class.
    return (cls >= 0 && cls < 64 && (kFetchLikeClasses >> cls & 1u) != 0) || IsConstantBufferLoad(inst);
}

bool IsLoadInst(const IRInst* inst) {
    const int32_t cls = inst->OpClass();
    return (cls == 41 || cls == 42 || cls == 43) && !IsConstantBufferLoad(inst);
}

bool IsUngroupedLoad(const IRInst* inst) { return IsLoadInst(inst) && inst->TestFlagBit(kFlagUngroupedLoad); }

bool IsConstantBufferLoad(const IRInst* inst) { return inst->Opcode() == Op(IROp::CB_LOAD); }

bool IsScratchMemInit(const IRInst* inst) {
    return inst->Opcode() == Op(IROp::MEM_INIT) && inst->ops[0].type == kRegTypeSMB;
}

bool IsMemIndexInst(const IRInst* inst) { return inst->Opcode() == Op(IROp::IR_MEM_INDEX); }

bool IsExportRing(const IRInst* inst) { return inst->Opcode() == Op(IROp::EXPORT_RING); }

bool IsPlainMove(const IRInst* inst) {
    // A class 21 instruction with kFlagPriorValue set is refused even when IsPlainCopyCandidate
    // accepts it.
    return inst->OpClass() == 21 && inst->IsPlainCopyCandidate() && !inst->TestFlagBit(kFlagFixedOutput) &&
           !inst->TestFlagBit(kFlagPriorValue) && inst->ops[0].type != kRegTypeSR;
}

} // namespace sc
