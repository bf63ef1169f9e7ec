// The scarce chip resources handed out while groups fill: constant-cache
// locks (a constant read binds to a lock holding its buffer's line, which
// may grow from 16 to 32 constants or take a free lock), index registers
// (an index projection binds to an address-register channel loaded by a
// MOVA, reused or extended where the chip allows), their release at clause
// boundaries with the readers still waiting re-created, and the moving of
// single constant reads into free slots of groups already written when
// more buffers are read than locks exist.

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/MachineModel.h"
#include "sc/sched/SchedUtil.h"
#include "sc/sched/Scheduler.h"

namespace sc {

using namespace sched;

namespace {

// Binds constant reads and index projections to the few hardware slots that feed them, and undoes
// the bindings when a clause ends. A lock is a MEM_INIT node and an index holder a MOVA node; both
// keep the original value in their source 1 and chain their readers through nextLockUser.
// ConstantsFitLocks is the test and LockConstantLine the commit that follows it. ExpireSlots
// empties the slots and gives consumers still waiting a fresh reader built from the kept source,
// with HandOverConsumers moving the edges across.
constexpr uint32_t kRegTypeA = 35;
constexpr int32_t kLockLine = 16;
constexpr int32_t kWideLockLine = 32;

// A read counts as locked once LockConstantLine has put a MEM_INIT in its source 1; a remade read
// gets the original source back and so counts as unlocked again.
bool IsLocked(const IRInst* read) { return read->GetParm(1) != nullptr && read->GetParm(1)->IsMemInitType74(); }

uint32_t IntegerByte(const IRInst* i) { return i->AreaWord(0) >> 8 & 0xFF; }

// The clamp keeps the result within the arrays of kConstantLockSlots entries that callers index
// with it.
int32_t LockCount(const Compiler* c) {
    const uint32_t n = c->target->GetSchedParamA();
    return n < kConstantLockSlots ? static_cast<int32_t>(n) : static_cast<int32_t>(kConstantLockSlots);
}

// The consumers of `from` still to issue read `to` instead: their reads
// are rebound, the edges move, and each waits for `to`.
void HandOverConsumers(Scheduler* s, SchedNode* from, SchedNode* to) {
    // The loop runs from the end because MoveEdgeFrom takes the current edge out of this list.
    for (uint32_t i = from->NumSuccs(); i-- > 0;) {
        SchedEdge* e = from->Succ(i);
        SchedNode* t = e->to;
        if (t->issueCycle != kNotIssued) continue;
        for (uint32_t k = 1; k <= t->inst->SourceCount(); ++k)
            if (t->inst->GetParm(k) == from->inst) Rebind(t->inst, k, to->inst, s->compiler);
        MoveEdgeFrom(e, to, s->PhaseArena());
        // The old reader no longer holds t back, but the new one has yet to issue, so t must wait
        // again. It leaves its list before the count rises, or it could be picked before its input
        // exists.
        if (t->pendingPreds == 0) Scheduler::TakeOff(t);
        ++t->pendingPreds;
    }
}

} // namespace

// The new node has no edges and is on no ready list, so the caller must move the consumers across
// and make it ready.
SchedNode* Scheduler::RemakeReading(const SchedNode* user, IRInst* value) {
    IRInst* clone = CloneUnplaced(user->inst, compiler);
    Rebind(clone, 1, value, compiler);
    return NewNodeLike(clone, user, cycle);
}

// Works on a copy of the lock state, so a refusal leaves constantLocks as it was. An instruction
// without unlocked constant reads passes.
bool Scheduler::ConstantsFitLocks(IRInst* inst) {
    const int32_t n = LockCount(compiler);
    int32_t buffers[kConstantLockSlots], starts[kConstantLockSlots], sizes[kConstantLockSlots];
    for (int32_t i = 0; i < n; ++i) {
        const SchedNode* holder = constantLocks[i];
        buffers[i] = holder != nullptr ? static_cast<int32_t>(holder->inst->AreaWord(kLockBufferWord)) : -1;
        starts[i] = holder != nullptr ? static_cast<int32_t>(holder->inst->AreaWord(kLockStartWord)) : 0;
        sizes[i] = holder != nullptr ? static_cast<int32_t>(holder->inst->AreaWord(kLockLengthWord)) : 0;
    }
    for (uint32_t k = 1; k <= inst->SourceCount(); ++k) {
        const IRInst* d = inst->GetParm(k);
        if (d == nullptr || !d->IsProjectionType73() || IsLocked(d)) continue;
        if (!model->CheckConstantCacheLock(BufferOfRead(d), d->GetValueNumber(0), n, buffers, starts, sizes))
            return false;
    }
    return true;
}

// Walks the locks in order and takes the first that covers the constant or can grow to cover it,
// then falls back to a free one. The read is issued in the current cycle whichever way it goes.
int32_t Scheduler::LockConstantLine(SchedNode* read) {
    TakeOff(read);
    IRInst* inst = read->inst;
    const int32_t buffer = BufferOfRead(inst);
    const int32_t x = inst->GetValueNumber(0);
    if (buffer >= 0 && buffer < constBufferCount) --constBufferReads[buffer];
    const bool wide = compiler->target->GetSchedParamB() == static_cast<uint32_t>(kWideLockLine);
    const int32_t n = LockCount(compiler);
    for (int32_t i = 0; i < n; ++i) {
        SchedNode* lock = constantLocks[i];
        if (lock == nullptr) continue;
        const int32_t held = static_cast<int32_t>(lock->inst->AreaWord(kLockBufferWord));
        // Different buffer numbers may share a lock when the model calls them equivalent; the lock
        // keeps the number it was made with.
        if (held != buffer && !model->ConstantBuffersEquivalent(held, buffer)) continue;
        // 64-bit arithmetic keeps start + length from overflowing near the top of the 32-bit
        // range.
        const int64_t start = static_cast<int32_t>(lock->inst->AreaWord(kLockStartWord));
        const int64_t length = static_cast<int32_t>(lock->inst->AreaWord(kLockLengthWord));
        bool covers = start <= x && x < start + length;
        // A 16-constant lock may double once. With start 32, constant 50 lies below 64, so the
        // length becomes 32; constant 20 lies in the line below, so the start moves to 16 and the
        // lock covers 16 to 47.
        if (!covers && length == kLockLine && wide) {
            if (start <= x && x < start + kWideLockLine) {
                lock->inst->SetAreaWord(kLockLengthWord, kWideLockLine);
                covers = true;
            } else if (start - kLockLine <= x && x < start + kLockLine) {
                lock->inst->SetAreaWord(kLockStartWord, static_cast<uint32_t>(start - kLockLine));
                lock->inst->SetAreaWord(kLockLengthWord, kWideLockLine);
                covers = true;
            }
        }
        if (!covers) continue;
        Rebind(inst, 1, lock->inst, compiler);
        // The read joins the front of the lock's chain, which RematerializeLockUsers walks to find
        // readers whose consumers still wait.
        read->nextLockUser = lock->nextLockUser;
        lock->nextLockUser = read;
        read->issueCycle = cycle;
        return model->PlaceInSlot(read, &issueGroup);
    }
    for (int32_t i = 0; i < n; ++i) {
        if (constantLocks[i] != nullptr) continue;
        IRInst* init = IRInst::Create(IROp::MEM_INIT, compiler);
        init->ops[0].type = kRegTypeCK;
        init->ops[0].number = i;
        init->SetDestSwizzleWord(WriteMask::kNothingWritten);
        init->writtenChannels = 0;
        init->SetAreaWord(kLockBufferWord, static_cast<uint32_t>(buffer));
        // Rounds down to the line: constant 37 gives 37 / 16 * 16 = 32, so the new lock covers 32
        // to 47.
        init->SetAreaWord(kLockStartWord, static_cast<uint32_t>(x / kLockLine * kLockLine));
        init->SetAreaWord(kLockLengthWord, kLockLine);
        // The lock keeps the read's original source, which a remade read is later bound to. This
        // has to happen before the read itself is rebound to the lock.
        init->srcCount = 1;
        Rebind(init, 1, inst->GetParm(1), compiler);
        init->GetOperand(1)->selector = inst->GetSwizzleWord(1);
        SchedNode* lock = NewNodeLike(init, read, cycle);
        constantLocks[i] = lock;
        lock->nextLockUser = read;
        Rebind(inst, 1, init, compiler);
        lock->issueCycle = read->issueCycle = cycle;
        ++issuedCount;
        model->PlaceInSlot(lock, &issueGroup);
        return model->PlaceInSlot(read, &issueGroup);
    }
    // No lock is free (the selection checks the locks first, so this is a
    // reader issued without that check): the read is placed as it is.
    read->issueCycle = cycle;
    return model->PlaceInSlot(read, &issueGroup);
}

// Releases the slots whose holder issued before the current cycle; a holder issued in this cycle
// stays.
void Scheduler::ExpireSlots() {
    for (int32_t i = 0; i < indexSlotCount && i < static_cast<int32_t>(kIndexSlotCount); ++i) {
        SchedNode* holder = indexSlots[i];
        if (holder == nullptr || holder->issueCycle == kNotIssued || holder->issueCycle >= cycle) continue;
        indexSlots[i] = nullptr;
        // Slot i stands for channel i % 4 of address register i / 4, so slot 6 is channel 2 of
        // register 1.
        const uint32_t ch = static_cast<uint32_t>(i) % 4;
        if (holder->pendingReaders[ch] <= 0) continue;
        for (SchedNode* u = holder->nextLockUser; u != nullptr; u = u->nextLockUser) {
            // One MOVA can sit in several slots with a single chain for them, so the selector
            // picks out the readers of this channel.
            if (u->inst->GetSwizzleWord(1) != Broadcast(ch) || !HasPendingReader(u)) continue;
            // The reader's index value is loaded again in the next clause.
            SchedNode* q = RemakeReading(u, holder->inst->GetParm(1));
            // The new reader must select the component the holder loaded into this channel: if
            // channel 2 was loaded from component 1, the selector becomes a broadcast of 1.
            q->inst->GetOperand(1)->selector = Broadcast(holder->inst->GetSwizzle(1, ch) & 3);
            for (uint32_t k = u->NumSuccs(); k-- > 0;) {
                SchedEdge* e = u->Succ(k);
                SchedNode* t = e->to;
                if (t->issueCycle != kNotIssued) continue;
                // AssignIndexRegister also gave the consumer a direct edge from the holder. It is
                // deleted with its reader count, as the consumer no longer depends on the released
                // channel.
                for (uint32_t j = t->NumPreds(); j-- > 0;) {
                    SchedEdge* h = t->Pred(j);
                    if (h->from == holder && h->kind == kEdgeData && h->channels[ch] != 0) {
                        DeleteEdge(h, true);
                        break;
                    }
                }
            }
            HandOverConsumers(this, u, q);
            MakeReady(q);
        }
    }
    const int32_t n = LockCount(compiler);
    for (int32_t i = 0; i < n; ++i) {
        SchedNode* lock = constantLocks[i];
        if (lock == nullptr || lock->issueCycle == kNotIssued || lock->issueCycle >= cycle) continue;
        constantLocks[i] = nullptr;
        RematerializeLockUsers(lock);
    }
    while (!groupRecords.IsEmpty()) groupRecords.First()->UnlinkAndDelete();
}

// Gives waiting consumers a fresh read of the original constant, which can be locked anew. The
// moved edges take their reader counts along, so a reader handled here is passed over if the same
// lock is walked again, as when BackfillConstantReads runs before ExpireSlots.
void Scheduler::RematerializeLockUsers(SchedNode* lock) {
    for (SchedNode* u = lock->nextLockUser; u != nullptr; u = u->nextLockUser) {
        if (!HasPendingReader(u)) continue;
        SchedNode* q = RemakeReading(u, lock->inst->GetParm(1));
        HandOverConsumers(this, u, q);
        AddToReady(q);
    }
}

// Tries a channel already loaded with the same value, then, unless reuseOnly is set, one more
// channel on an existing MOVA, then a new MOVA. On false the projection is left unbound and can be
// tried again.
bool Scheduler::AssignIndexRegister(SchedNode* n, bool reuseOnly) {
    IRInst* inst = n->inst;
    // The slot count is settled once, from the first instruction that arrives, and capped at the
    // size of the slot array.
    if (indexSlotCount < 0) {
        const uint32_t type = inst->ops[0].type;
        const uint32_t channels = compiler->target->AddressRegisterChannels();
        indexSlotCount = type == kRegTypeTBI || type == kRegTypeSBI ? 1 : static_cast<int32_t>(channels);
        if (indexSlotCount > static_cast<int32_t>(kIndexSlotCount)) indexSlotCount = kIndexSlotCount;
    }
    const int32_t firstWritten = WriteMask::FirstWritten(DestMask(inst));
    const uint32_t comp = firstWritten >= 0 ? inst->GetSwizzle(1, static_cast<uint32_t>(firstWritten)) : 4;
    IRInst* value = inst->GetParm(1);

    // Besides rebinding the source, bind adds an edge from the holder to the projection's data
    // consumers. These edges keep the holder's reader count for the channel up, which stops the
    // slot from being chosen for replacement while they wait.
    auto bind = [&](SchedNode* holder, uint32_t ch) {
        Rebind(inst, 1, holder->inst, compiler);
        inst->GetOperand(1)->selector = Broadcast(ch);
        n->nextLockUser = holder->nextLockUser;
        holder->nextLockUser = n;
        const uint32_t succs = n->NumSuccs();
        for (uint32_t i = 0; i < succs; ++i) {
            SchedEdge* e = n->Succ(i);
            if (e->kind != kEdgeData) continue;
            AddEdge(holder, e->to, e->operand, e->subOperand, ChannelBit(ch));
            // A holder that has issued will not release the consumer again, so the wait added by
            // AddEdge is taken back.
            if (holder->issueCycle != kNotIssued) --e->to->pendingPreds;
        }
    };
    for (int32_t i = 0; i < indexSlotCount; ++i) {
        SchedNode* m = indexSlots[i];
        const uint32_t ch = static_cast<uint32_t>(i) % 4;
        if (m == nullptr || m->inst->GetParm(1) != value || m->inst->GetSwizzle(1, ch) != comp ||
            m->inst->RoundingByte() != inst->RoundingByte())
            continue;
        bind(m, ch);
        return true;
    }
    if (reuseOnly) return false;

    // The first empty slot, else the idle one loaded earliest.
    int32_t best = -1;
    for (int32_t i = 0; i < indexSlotCount && best < 0; ++i)
        if (indexSlots[i] == nullptr) best = i;
    const bool emptyFound = best >= 0;
    for (int32_t j = 0; j < indexSlotCount && !emptyFound; ++j) {
        const SchedNode* m = indexSlots[j];
        // With no empty slot found, m cannot be null here. A channel with waiting readers is left
        // alone.
        if (m->pendingReaders[j % 4] != 0) continue;
        if (best < 0 || m->issueCycle < indexSlots[best]->issueCycle) best = j;
    }
    if (best < 0) return false;
    const uint32_t ch = static_cast<uint32_t>(best) % 4;

    if ((compiler->target->TargetFlags() & 0x200) == 0) {
        const IROp movaOp = inst->RoundingByte() == 1 ? IROp::MOVA_RND_V : IROp::MOVA_FLR_V;
        // The four slots of one register are searched for a MOVA that can load one more channel:
        // best = 5 gives ch = 1 and base = 4, so slots 4 to 7.
        const int32_t base = best - static_cast<int32_t>(ch);
        for (int32_t j = base; j < base + 4 && j < indexSlotCount; ++j) {
            SchedNode* m = indexSlots[j];
            if (j == best || m == nullptr || m->inst->GetParm(1) != value || !IsOp(m->inst, movaOp)) continue;
            const SchedNode* held = indexSlots[best];
            // The extended MOVA writes the channel at its own, earlier cycle, so the value held
            // there must have had its last use before that cycle.
            if (held != nullptr && held->LastUseCycle(static_cast<int32_t>(ch)) >= m->issueCycle) continue;
            m->inst->SetDestMaskByte(ch, 0);
            m->inst->writtenChannels |= ChannelBit(ch);
            m->inst->SetSourceSwizzleByte(1, ch, comp);
            indexSlots[best] = m;
            bind(m, ch);
            return true;
        }
    }

    // A MOVA refused on an earlier call is handed in again, which is why its register, mask and
    // source are set afresh below.
    IRInst* mova = model->MakeMova(pendingMova, inst->RoundingByte() == 1, IntegerByte(inst) != 0,
                                   inst->ops[0].type == kRegTypeTBI);
    mova->ops[0].type = kRegTypeA;
    mova->ops[0].number = best / 4;
    mova->SetDestSwizzleWord(MaskOfChannels(ChannelBit(ch)));
    mova->writtenChannels = ChannelBit(ch);
    if (mova->SourceCount() < 1) mova->srcCount = 1;
    if (mova->GetParm(1) != value) Rebind(mova, 1, value, compiler);
    mova->GetOperand(1)->selector = Broadcast(comp & 3);
    // A refusal leaves the slots and the projection untouched and keeps the MOVA for the next
    // attempt.
    if (!model->CanAddInst(mova)) {
        pendingMova = mova;
        return false;
    }
    SchedNode* q = NewNodeLike(mova, n, cycle);
    pendingMova = nullptr;
    indexSlots[best] = q;
    bind(q, ch);
    IssueNode(q);
    return true;
}

// Copies the still-needed results of index readers through moves, so their consumers no longer
// depend on the index channel directly. Then the first ready ALU node is returned if the model
// accepts it; on null the copies stay ready.
SchedNode* Scheduler::SplitIndexUsers() {
    for (int32_t i = 0; i < indexSlotCount; ++i) {
        SchedNode* holder = indexSlots[i];
        if (holder == nullptr) continue;
        const uint32_t ch = static_cast<uint32_t>(i) % 4;
        for (SchedNode* u = holder->nextLockUser; u != nullptr; u = u->nextLockUser) {
            if (u->inst->GetSwizzleWord(1) != Broadcast(ch)) continue;
            uint32_t flags = 0;
            for (uint32_t c = 0; c < 4; ++c)
                if (u->pendingReaders[c] > 0) flags |= ChannelBit(c);
            if (flags != 0) MakeReady(SplitChannelCopy(u, flags, i));
        }
    }
    SchedNode* first = FirstNode(aluReady);
    if (first == nullptr || !model->CanAddInst(first->inst)) return nullptr;
    TakeOff(first);
    return first;
}

// Uses free slots of groups already written for copies of constant reads, as long as more buffers
// are still read than there are locks.
void Scheduler::BackfillConstantReads(int32_t limit) {
    const int32_t n = LockCount(compiler);
    int32_t buffers[kConstantLockSlots], starts[kConstantLockSlots], sizes[kConstantLockSlots];
    for (int32_t k = 0; k < n; ++k) {
        SchedNode* lock = constantLocks[k];
        buffers[k] = lock != nullptr ? static_cast<int32_t>(lock->inst->AreaWord(kLockBufferWord)) : -1;
        starts[k] = lock != nullptr ? static_cast<int32_t>(lock->inst->AreaWord(kLockStartWord)) : 0;
        sizes[k] = lock != nullptr ? static_cast<int32_t>(lock->inst->AreaWord(kLockLengthWord)) : 0;
        // This happens ahead of the early return below, so the waiting readers of held locks are
        // remade even when nothing is moved.
        if (lock != nullptr) RematerializeLockUsers(lock);
    }
    int32_t used = 0;
    for (int32_t b = 0; b < constBufferCount; ++b)
        if (constBufferReads[b] > 0) ++used;
    if (used <= n) return;
    // With 5 buffers still read and 3 locks, at most 2 reads are moved, however large the limit
    // given.
    if (limit > used - n) limit = used - n;

    const int32_t reserved = compiler->target->GetReservedRegCount(compiler);
    const int32_t total = cfg->TotalRegisterCount();
    int32_t moved = 0;
    for (SchedNode* r = FirstNode(specialSorted); r != nullptr && moved < limit;) {
        SchedNode* following = NextNode(r);
        uint32_t flags = 0;
        for (uint32_t c = 0; c < 4; ++c)
            if (r->pendingReaders[c] > 0) flags |= ChannelBit(c);
        const int32_t count = static_cast<int32_t>(CountChannels(flags));
        if (count == 0) {
            TakeOff(r);
            r = following;
            continue;
        }
        const int32_t buffer = BufferOfRead(r->inst);
        // The buffer must have exactly one read outstanding: with two, moving one would leave the
        // buffer still in need of a lock.
        if (!model->HasClauseRoom(count) || buffer < 0 || buffer >= constBufferCount || constBufferReads[buffer] != 1 ||
            !model->CheckConstantCacheLock(buffer, r->inst->GetValueNumber(0), n, buffers, starts, sizes)) {
            r = following;
            continue;
        }
        GroupRecord* target = nullptr;
        bool useTrans = false, moveToTrans = false;
        // The first record that fits wins. If the read needs channels 1 and 2 and just channel 1
        // is taken by a movable instruction, three slots are free, so that instruction goes to a
        // free trans slot and the copy gets both channels.
        for (DListNode* p = groupRecords.First(); p != groupRecords.End() && target == nullptr; p = p->next) {
            GroupRecord* g = static_cast<GroupRecord*>(p);
            bool slotsFree = true;
            uint32_t freeSlots = 0;
            for (uint32_t c = 0; c < 4; ++c) {
                if (g->vacancy.slotFree[c] != 0) ++freeSlots;
                if (HasChannel(flags, c) && g->vacancy.slotFree[c] == 0) slotsFree = false;
            }
            if (slotsFree) {
                target = g;
            } else if (g->vacancy.transFree != 0 && count == 1) {
                target = g;
                useTrans = true;
            } else if (g->vacancy.allMovable != 0 && g->vacancy.transFree != 0 && freeSlots == 3) {
                target = g;
                moveToTrans = true;
            }
        }
        if (target == nullptr) {
            r = following;
            continue;
        }
        SchedNode* x = SplitChannelCopy(r, flags, -1);
        IRInst* xi = x->inst;
        IRInst* lastInst = target->lastInst;
        // With trans open the copy can go at the end. The former last instruction must then be
        // flagged as grouped with it, or the copy would begin a new group.
        if (useTrans || (target->vacancy.transFree != 0 && !moveToTrans)) {
            block->InsertInstAfter(lastInst, xi);
            lastInst->SetFlagBit(kFlagGroupedWithNext);
            if (useTrans) xi->SetFlagBit(kFlagTransSlot);
        } else {
            // The trans instruction stays last: x goes in front of it.
            IRInst* at = lastInst;
            while (at->Prev() != nullptr && at->Prev()->TestFlagBit(kFlagGroupedWithNext) &&
                   (!at->TestFlagBit(kFlagInBlock) || at->TestFlagBit(kFlagPseudo15) || at->TestFlagBit(kFlagPseudo16)))
                at = at->Prev();
            block->InsertInstBefore(at, xi);
            xi->SetFlagBit(kFlagGroupedWithNext);
            if (moveToTrans) {
                at->SetFlagBit(kFlagTransSlot);
                // With two reserved registers, a result fixed to register total - 2 changes to
                // total - 1 on its way to trans: with 128 registers, 126 becomes 127.
                if (reserved == 2 && HasFixedRegister(at) && HoldsGprValue(at) && at->ops[0].number == total - 2)
                    at->ops[0].number = total - 1;
            }
        }
        // The copy belongs to the older group, so it takes that group's cycle, and the bookkeeping
        // of an issue is done by hand in the lines that follow.
        x->issueCycle = x->earliestCycle = target->cycle;
        ++issuedCount;
        model->AddClauseSlots(count);
        model->UncountNode(x);
        UpdatePressure(x);
        ReleaseSuccessors(x);
        if (!(Opt(45) && tempFreedCycle[0] != nullptr)) {
            xi->SetFlagBit(kFlagNonLocal);
            xi->ops[0].number = FreshRegisterNumber();
        }
        ++moved;
        // The record's vacancies are out of date once the copy is in, so the record is dropped and
        // its group takes no second copy.
        target->UnlinkAndDelete();
        r = following;
    }
}

} // namespace sc
