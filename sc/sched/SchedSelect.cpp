// Choosing what goes into the group of the current cycle, and writing a
// finished group into its block. The selection walks the ready list best
// first and applies the chip and register rules in order: index registers,
// constant-cache locks, the LDS queue, register groups, clause
// temporaries, and the model's fit (with unit switches, forwarding inside
// the group, channel packing and dot-product expansion). Nodes that fail a
// rule wait in the list or go to the carried list for the next group.
// Emission puts a group's instructions in a run (constant-cache set-up and
// presubtracts first, then the slots x, y, z, w, trans, then the rest)
// with the group-continue flag on all but the last.

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/FetchModel.h"
#include "sc/sched/MachineModel.h"
#include "sc/sched/SchedUtil.h"
#include "sc/sched/Scheduler.h"

namespace sc {

using namespace sched;

namespace {

constexpr uint32_t kFlagMuladdForwarded = 26; // 0x4000000: source 3 comes from the group
// An ADD takes one of these two by the operand fed from the group: operand 1 sets this flag, any
// other sets the next.
constexpr uint32_t kFlagAddFirstForwarded = 27;
constexpr uint32_t kFlagAddSecondForwarded = 28;
constexpr uint32_t kFlagForwardedMove = 29; // 0x20000000: a move whose result is forwarded

// Both parts must be empty, because constant set-up can sit in the overflow list while no slot is
// filled.
bool IssueGroupEmpty(const IssueGroup& g) {
    for (const SchedNode* n : g.slot)
        if (n != nullptr) return false;
    return g.overflow.IsEmpty();
}

bool IsForwardable(const IRInst* i) { return IsOp(i, IROp::ADD_V) || IsOp(i, IROp::MULADD_V); }

// The first real input read from a constant-cache projection.
bool ReadsConstantCache(const IRInst* inst) {
    const uint32_t inputs = RealInputs(inst);
    // Operand 0 is the destination, so inputs count from 1. One match is enough, and null
    // parameters are skipped.
    for (uint32_t k = 1; k <= inputs; ++k) {
        const IRInst* d = inst->GetParm(k);
        if (d != nullptr && d->IsProjectionType73()) return true;
    }
    return false;
}

} // namespace

// Walks the ready list once and returns as soon as a node can join the group. Null means that no
// node can join now. Refused nodes either stay in the list, where BreakRegisterGroup can still
// find them, or leave it for the carried or special lists.
SchedNode* Scheduler::SelectCandidate(int32_t limit) {
    // An unissued queue pop goes ahead of the whole list. If its register is taken in this group,
    // a result copy is inserted and the pop is still issued at once.
    if (ldsQpop != nullptr && ldsQpop->issueCycle == kNotIssued) {
        if (!GroupRegisterFree(ldsQpop)) InsertResultCopy(ldsQpop);
        TakeOff(ldsQpop);
        return ldsQpop;
    }
    DList& list = inFetchPhase != 0 ? fetchReady : aluReady;
    const bool unified = (targetFlags & 0x200) != 0;
    int32_t indexSeen = 0, constSeen = 0, fitTests = 0;
    // Stays true while no node gets past the register rules. That is the sign that register groups
    // are what blocks the cycle.
    bool untested = true;
    for (SchedNode* n = FirstNode(list); n != nullptr;) {
        // Read before anything else because TakeOff unlinks n from the list.
        SchedNode* following = NextNode(n);
        IRInst* inst = n->inst;
        auto carry = [&]() {
            TakeOff(n);
            carried.Append(n);
        };
        // Ends the walk and does not just skip the node. With limit 40, a node of order 41 and
        // benefit 0 stops it, while one with benefit 1 is still tried.
        if (inFetchPhase == 0 && windowed != 0 && n->pressureBenefit <= 0 && n->order > limit) break;
        if (inst->IsProjectionOfIndexType()) {
            ++indexSeen;
            // A node that gets an index register is returned without the model's fit test. One
            // that doesn't is carried, since no later rule could help it.
            if (AssignIndexRegister(n, false)) {
                TakeOff(n);
                return n;
            }
            carry();
            n = following;
            continue;
        }
        if (ReadsConstantCache(inst)) {
            ++constSeen;
            if (!ConstantsFitLocks(inst)) {
                carry();
                n = following;
                continue;
            }
        }
        if (inst->IsLdsOp() && static_cast<int32_t>(ldsList.Count()) >= kLdsQueueLimit) {
            carry();
            n = following;
            continue;
        }
        // Counted before the register test, so a node refused for its register still prevents the
        // clause break at the end.
        ++fitTests;
        // The node is left in the list, not carried, so that BreakRegisterGroup can give it
        // another register group if the walk finds nothing.
        if (!GroupRegisterFree(n)) {
            n = following;
            continue;
        }
        if (RegisterGroup* g = n->group; g != nullptr && g->owner != nullptr) {
            const SchedNode* o = g->owner;
            // The owner writes the shared register in this same cycle, so the two may not touch
            // the same channel. Each channel has one byte, where 1 means unused: channel 2 is bits
            // 16 to 23. An owner using only x and a node using only y pass; both using x clash.
            if (o->issueCycle == cycle) {
                bool clash = false;
                for (uint32_t c = 0; c < 4; ++c)
                    if (g->lastMask[c] != 1 && (DestMask(inst) >> (8 * c) & 0xFF) != 1) clash = true;
                if (clash) {
                    carry();
                    n = following;
                    continue;
                }
            }
            const uint32_t ownType = o->inst->ops[0].type;
            // Type 1 is a clause temporary. A node of type 1 drops to type 0 to join its group,
            // but a node becomes type 1 only if the owner has that type and the value stays inside
            // the block.
            if (ownType != inst->ops[0].type) {
                // Members of a group share one register file.
                if (inst->ops[0].type == 1) {
                    inst->ops[0].type = 0;
                } else if (IsCrossBlock(inst) || ownType != 1) {
                    n = following;
                    continue;
                } else {
                    inst->ops[0].type = 1;
                }
            }
        }
        untested = false;
        // Tests that a clause temporary is really available before the node counts on one. Nodes
        // whose register is already settled, by the group or by a fixed assignment, are left out.
        if (Opt(45) && (n->group == nullptr || n->group->reg < 0) && inst->ops[0].type == 1 && n->tempCopy == 0 &&
            !IsCrossBlock(inst) && !HasFixedRegister(inst)) {
            uint32_t channels = 0;
            if (compiler->target->AllowsChannelRemap(inst))
                channels = n->group != nullptr ? FlagsWord(n->group->mask) : Written(inst);
            // The last usable register is gprCount + 3. Past that, or with none found, the value
            // falls back to type 0.
            const int32_t r = FindRegisterForMask(true, channels);
            if (r < 0 || r >= gprCount + 4) {
                if (n->slotClass == kSlotClassSecondUnit && model->IsFlexible(n)) {
                    // The node leaves the model's counts before the switch and re-enters after it,
                    // so the totals follow its new slot class.
                    model->UncountNode(n);
                    model->SwitchUnit(n);
                    model->CountNode(n);
                }
                inst->ops[0].type = 0;
            }
        }

        bool select = false;
        if (!unified) {
            if (model->CanAddInst(inst)) {
                select = true;
            } else if (model->IsGroupEmpty()) {
                // A node no group accepts forms a group of its own.
                if (SchedNode* copy = FixTempReads(n)) return copy;
                TakeOff(n);
                return n;
            } else if (Opt(48)) {
                if (model->IsFlexible(n) && model->TrySwitchUnit(n, cycle, lastWriter)) {
                    select = true;
                } else {
                    SchedNode* only = nullptr;
                    uint32_t used = 0;
                    // Counts filled slots, not nodes, so a node that spans two slots gives 2 and
                    // the swap below is not tried.
                    for (SchedNode* s : issueGroup.slot)
                        if (s != nullptr) {
                            only = s;
                            ++used;
                        }
                    if (used == 1 && only->flexible != 0) {
                        // Tries the reverse order: n goes into an empty model first, then the lone
                        // occupant is asked to move to another unit. On success the model is
                        // rebuilt with only the moved occupant, because n is merely selected here.
                        model->Reset();
                        if (model->CanAddInst(inst)) {
                            model->AddInst(inst);
                            if (model->TrySwitchUnit(only, cycle, lastWriter)) {
                                model->Reset();
                                model->AddInst(only->inst);
                                select = true;
                            }
                        }
                        if (!select) {
                            // Puts the model back as it was before the trial.
                            model->Reset();
                            model->AddInst(only->inst);
                        }
                    }
                }
            }
        } else {
            bool forwardTried = false;
            if (Opt(85) && IsForwardable(inst)) {
                int32_t slot = -1, operand = 0;
                // A node that reads a result of this same group can join only by forwarding. Once
                // a producer is found, the ordinary fit tests are skipped even if the placement
                // fails, and the node is deferred.
                const int32_t producers = CountSameCycleProducers(n, &slot, &operand);
                if (producers > 0) {
                    forwardTried = true;
                    // The consumer sits one channel below its single producer. A producer in slot
                    // 1 (y) puts it in channel 0 (x). Slot 0 gives -1 and slot 4 gives 3, and both
                    // are refused.
                    if (producers == 1 && slot - 1 >= 0 && slot - 1 <= 2 && model->TryPlaceInChannel(n, slot - 1)) {
                        ++forwardCount;
                        TakeOff(n);
                        if (IsOp(inst, IROp::MULADD_V))
                            inst->SetFlagBit(kFlagMuladdForwarded);
                        else
                            inst->SetFlagBit(operand == 1 ? kFlagAddFirstForwarded : kFlagAddSecondForwarded);
                        IRInst* d = operand > 0 ? inst->GetParm(static_cast<uint32_t>(operand)) : nullptr;
                        if (d != nullptr && d->OpClass() == 21) d->SetFlagBit(kFlagForwardedMove);
                        return n;
                    }
                }
            }
            if (!forwardTried) {
                bool packed = false;
                if (Opt(48) && model->IsFlexible(n)) {
                    packed = true;
                    // Three outcomes: n itself means it fits as it is, another node is to be
                    // issued in its place and is registered if new, and null defers n without a
                    // plain fit test.
                    SchedNode* x = model->TryPackIntoGroup(n, lastWriter, static_cast<int32_t>(nodes->Size()));
                    if (x == n) {
                        select = true;
                    } else if (x != nullptr) {
                        if (!InBlockNode(x)) nodes->PushBackPtr(x);
                        return x;
                    }
                }
                if (!packed && model->CanAddInst(inst)) {
                    select = true;
                } else if (!packed && TargetOpWord12(inst->Opcode(), compiler) == 3 && Opt(47) &&
                           !inst->TestFlagBit(kFlagPinned) && model->GetDotKind(inst) == 1) {
                    SchedNode* x = ExpandSpecial(n, 1);
                    // Expansion can give n new predecessors. It must then leave the ready list,
                    // and it is not carried either, since it is no longer ready.
                    if (n->pendingPreds > 0) TakeOff(n);
                    if (x != nullptr) return x;
                    if (n->pendingPreds > 0) {
                        n = following;
                        continue;
                    }
                }
            }
        }
        if (select) {
            TakeOff(n);
            return n;
        }
        // Deferred nodes leave the list so this cycle does not test them again. Dot kinds wait in
        // their own lists, kind 1 in specialLists[0].
        TakeOff(n);
        const int32_t kind =
            Opt(47) && !inst->TestFlagBit(kFlagPinned) && inFetchPhase == 0 ? model->GetDotKind(inst) : 0;
        if (kind >= 1 && kind <= static_cast<int32_t>(kSpecialListCount))
            specialLists[kind - 1].Append(n);
        else
            carried.Append(n);
        n = following;
    }

    // No node reached the fit test, and neither the group nor the waiting list holds anything, so
    // waiting would change nothing. Index users are split first if there were any; otherwise
    // constant reads are backfilled and the clause is ended.
    if (inFetchPhase == 0 && (indexSeen > 0 || constSeen > 0) && fitTests == 0 && waiting.IsEmpty() &&
        IssueGroupEmpty(issueGroup)) {
        if (indexSeen > 0) return SplitIndexUsers();
        if (!groupRecords.IsEmpty()) BackfillConstantReads(2);
        model->ForceClauseBreak();
        return nullptr;
    }
    const DList& now = inFetchPhase != 0 ? fetchReady : aluReady;
    // Only when nodes remain and not one passed the register rules is a register group broken up.
    if (now.IsEmpty() || !untested) return nullptr;
    return BreakRegisterGroup(limit);
}

// Frees a node held back by its register group by moving it to a new one. Producers that feed the
// same operand of a shared consumer must write the same register, so they are moved along, or
// copied when they can't move.
SchedNode* Scheduler::BreakRegisterGroup(int32_t limit) {
    DList& list = inFetchPhase != 0 ? fetchReady : aluReady;
    SchedNode* n = nullptr;
    for (SchedNode* m = FirstNode(list); m != nullptr; m = NextNode(m)) {
        if (inFetchPhase == 0 && windowed != 0 && m->pressureBenefit <= 0 && m->order > limit) return nullptr;
        // Such a node needs forwarding, which this path does not set up.
        if (Opt(85) && IsForwardable(m->inst) && CountSameCycleProducers(m, nullptr, nullptr) > 0) continue;
        if (model->CanAddInst(m->inst)) {
            n = m;
            break;
        }
        if (model->IsGroupEmpty()) {
            if (SchedNode* copy = FixTempReads(m)) return copy;
            n = m;
            break;
        }
    }
    if (n == nullptr) return nullptr;
    RegisterGroup* old = n->group;
    // Without a group there is nothing to split, so the node is issued directly.
    if (old == nullptr) {
        TakeOff(n);
        return n;
    }

    Arena* arena = PhaseArena();
    RegisterGroup* g = RegisterGroup::Create(arena);
    uint8_t flags[4];
    StoreFlags(flags, Written(n->inst));
    old->RemoveMember(flags);
    g->AddMember(flags);
    n->group = g;

    struct Copy {
        SchedNode* producer;
        SchedNode* copy;
    };
    // Each producer is followed by its copy, so a producer feeding several consumers is copied
    // once.
    GrowArray* copies = GrowArray::Create(arena); // pairs of words
    GrowArray* work = GrowArray::Create(arena);
    work->PushBackPtr(n);
    auto copyOf = [&](SchedNode* p) -> SchedNode* {
        for (uint32_t i = 0; i + 1 < copies->Size(); i += 2)
            if (copies->PtrAt<SchedNode>(i) == p) return copies->PtrAt<SchedNode>(i + 1);
        return nullptr;
    };
    // A moved producer has consumers of its own, whose other producers must follow too. Members of
    // g are skipped, so each node is queued once and the loop ends.
    while (work->Size() > 0) {
        SchedNode* m = reinterpret_cast<SchedNode*>(work->Pop());
        for (uint32_t k = 0; k < m->NumSuccs(); ++k) {
            const SchedEdge* e = m->Succ(k);
            if (e->kind != kEdgeData) continue;
            SchedNode* c = e->to;
            for (uint32_t j = 0; j < c->NumPreds(); ++j) {
                SchedEdge* p = c->Pred(j);
                // Looks for other edges into the same operand. If m writes x and another node
                // writes y of the value c reads as operand 2, both edges carry operand 2.
                if (p == e || p->kind != kEdgeData || p->operand != e->operand || p->subOperand != e->subOperand)
                    continue;
                SchedNode* producer = p->from;
                if (producer == m || producer->group == g) continue;
                const bool issued = producer->issueCycle != kNotIssued;
                if ((!issued || !HasFixedRegister(producer->inst)) && !SharesOperandWithFixedRegister(producer, c)) {
                    if (RegisterGroup* from = producer->group) {
                        StoreFlags(flags, Written(producer->inst));
                        from->RemoveMember(flags);
                    }
                    StoreFlags(flags, Written(producer->inst));
                    g->AddMember(flags);
                    producer->group = g;
                    work->PushBackPtr(producer);
                    continue;
                }
                // The producer keeps its register; a copy joins the group.
                const uint32_t channels = FlagsWord(p->channels);
                SchedNode* q = copyOf(producer);
                if (q != nullptr) {
                    // An existing copy is widened to the channels this edge needs as well.
                    q->inst->writtenChannels |= channels;
                } else {
                    q = NewChannelCopy(producer->inst, WriteMask::kAllWritten,
                                       producer->issueCycle + model->DefaultLatency(), producer);
                    q->inst->writtenChannels = channels;
                    q->inst->SetPriorValueParm(m->inst, UseLists(compiler), compiler);
                    q->group = g;
                    copies->PushBackPtr(producer);
                    copies->PushBackPtr(q);
                }
                if (p->operand > 0 && p->subOperand == 0 &&
                    c->inst->GetParm(static_cast<uint32_t>(p->operand)) == producer->inst)
                    Rebind(c->inst, static_cast<uint32_t>(p->operand), q->inst, compiler);
                MoveEdgeFrom(p, q, PhaseArena());
                p->fromIsFetch = 0;
                // An issued producer no longer held c back, but its copy has yet to be issued, so
                // c must wait again. For an unissued producer the pending count already covers the
                // edge.
                if (issued) ++c->pendingPreds;
            }
        }
    }
    // Done in a second pass because a copy's channels can grow until the last edge has been seen.
    // Only now can its masks, slot class and group membership be fixed.
    for (uint32_t i = 0; i + 1 < copies->Size(); i += 2) {
        SchedNode* producer = copies->PtrAt<SchedNode>(i);
        SchedNode* q = copies->PtrAt<SchedNode>(i + 1);
        IRInst* qi = q->inst;
        StoreFlags(flags, Written(qi));
        g->AddMember(flags);
        model->UncountNode(q);
        qi->SetDestSwizzleWord(WriteMask::MaskByFlags(DestMask(qi), Written(qi)));
        qi->GetOperand(1)->selector = Swizzle::KeepFlaggedChannels(Swizzle::kIdentity, Written(qi));
        q->slotClass = static_cast<int8_t>(model->GetSlotClass(qi));
        AddEdge(producer, q, 1, 0, Written(qi));
        model->CountNode(q);
        // The producer has already issued and won't release the new edge, so its pending count is
        // taken back and the copy becomes ready at once.
        if (producer->issueCycle != kNotIssued) {
            --q->pendingPreds;
            MakeReady(q);
        }
    }
    TakeOff(n);
    return n;
}

// Registers are assigned before anything is placed. Returns the last instruction of the run, or
// null for an empty group.
IRInst* Scheduler::EmitGroup() {
    AssignGroupRegisters(&issueGroup);
    // The block's last instruction before the group. Set-up goes behind this point, which moves on
    // with each insertion, so it keeps its order and stays ahead of the slots appended at the end.
    IRInst* anchor = block->LastInst();
    IRInst* last = nullptr;
    auto insertAfterAnchor = [&](IRInst* inst) {
        // An empty block has no anchor, so the first set-up instruction goes to the very front.
        if (anchor != nullptr)
            block->InsertInstAfter(anchor, inst);
        else
            block->PrependInst(inst);
        inst->SetFlagBit(kFlagGroupedWithNext);
        anchor = inst;
    };
    SchedNode* done[kIssueSlots] = {};
    auto emit = [&](SchedNode* n) {
        IRInst* inst = n->inst;
        block->AppendInst(inst);
        AppendFoldedSourceInputs(inst, compiler);
        inst->SetFlagBit(kFlagGroupedWithNext);
        last = inst;
        // Presubtract results stand in front of the group's own work.
        for (uint32_t i = 0; i < n->NumPreds(); ++i) {
            const SchedEdge* e = n->Pred(i);
            IRInst* p = e->from->inst;
            // Placed instructions (most producers) are not asked further.
            if (e->kind == kEdgeData && p->block == nullptr && p->IsPresubtract()) insertAfterAnchor(p);
        }
    };
    for (int32_t s = 0; s < kIssueSlots; ++s) {
        SchedNode* n = issueGroup.slot[s];
        if (n == nullptr) continue;
        bool seen = false;
        // A node that fills several slots is emitted once, at its first slot.
        for (int32_t t = 0; t < s; ++t)
            if (done[t] == n) seen = true;
        done[s] = n;
        if (!seen) emit(n);
    }
    while (SchedNode* n = FirstNode(issueGroup.overflow)) {
        TakeOff(n);
        const uint32_t type = n->inst->ops[0].type;
        if (type == kRegTypeCK || type == kRegTypeKC) {
            const IRInst* before = anchor;
            insertAfterAnchor(n->inst);
            // Set-up ends the run only if no slot work follows it. With two set-ups and no slots,
            // the first becomes last, and the second sees it as the old anchor and takes over.
            if (last == nullptr || last == before) last = n->inst;
        } else {
            emit(n);
        }
    }
    // Every instruction was flagged as continuing, so clearing the final one marks where the group
    // ends.
    if (last != nullptr) last->ClearFlagBit(kFlagGroupedWithNext);
    return last;
}

} // namespace sc
