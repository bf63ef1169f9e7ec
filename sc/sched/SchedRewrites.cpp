// Rewrites the issue loop makes while it fills groups: new nodes modelled
// on a template node, copies of a node's result (all of it, or some
// channels for the readers still waiting), moving one channel of a node to
// another, the fetch edge a split-off piece inherits, a pending presubtract
// turned into an ADD_V, copies that keep an instruction to one clause
// temporary, and the small queries of the selection. Also the
// equal-instruction table of the models' lowering and the folding of
// presubtract and MIX inputs into their reader. New data edges keep the
// pending counts right.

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

// ---- Shared edge and operand surgery (SchedUtil.h). ----

namespace sched {

// Builds and rewires scheduler nodes while groups fill, keeping three views in step: operands with
// their use lists, dependence edges, and the pendingPreds and pendingReaders counts. Rebind keeps
// the use lists right when an operand changes. The edge helpers adjust pendingReaders but leave
// pendingPreds to the caller, which knows whether the producer has issued. NewNodeLike makes nodes
// without edges; the routines that copy, split or materialize values add the edges and redirect
// the consumers. MaterializePresub and FixTempReads return a node to be issued ahead of its
// readers, or null.
bool UseLists(const Compiler* c) { return c->cfg != nullptr && (c->cfg->flags & kGraphUseLists) != 0; }

void Rebind(IRInst* inst, uint32_t k, IRInst* def, Compiler* c) { inst->SetParm(k, def, UseLists(c), c); }

// The clone belongs to no block and starts with an empty use list and the base use count, so it
// does not take over the original's users.
IRInst* CloneUnplaced(const IRInst* inst, Compiler* c) {
    IRInst* clone = inst->Clone(c, false);
    clone->block = nullptr;
    clone->useList = UseLists(c) ? GrowArray::Create(c->phaseArena != nullptr ? c->phaseArena : c->irArena) : nullptr;
    clone->useCount = c->cfg != nullptr ? static_cast<int32_t>(c->cfg->useCountBase) : 0;
    for (uint32_t k = 1; k <= clone->SourceCount(); ++k) {
        IRInst* d = clone->GetParm(k);
        // Clearing def first makes Rebind start from an empty operand: it adds the clone as a new
        // use and has no old use to remove.
        clone->GetOperand(k)->def = nullptr;
        Rebind(clone, k, d, c);
    }
    return clone;
}

// The prior value sits in the last source. It is unbound while still within srcCount, so its use
// is dropped before the operand disappears.
void DropPriorValue(IRInst* inst, Compiler* c) {
    if (!HasPriorValue(inst)) return;
    const uint32_t last = inst->SourceCount();
    Rebind(inst, last, nullptr, c);
    --inst->srcCount;
    inst->ClearFlagBit(kFlagPriorValue);
}

// The producer end changes and the reader counts follow a data edge channel by channel. The
// consumer's pendingPreds is untouched, so a caller must raise it when the old producor had issued
// and the new one has not.
void MoveEdgeFrom(SchedEdge* e, SchedNode* to, Arena* arena) {
    SchedNode* old = e->from;
    old->Succs()->Remove(e);
    to->Succs()->PushBack(arena, e);
    e->from = to;
    if (e->kind != kEdgeData) return;
    for (uint32_t c = 0; c < 4; ++c) {
        if (e->channels[c] == 0) continue;
        --old->pendingReaders[c];
        ++to->pendingReaders[c];
    }
}

// The edge still leaves the same producer, so its reader counts stay right; pendingPreds is not
// adjusted on either consumer.
void MoveEdgeTo(SchedEdge* e, SchedNode* to, Arena* arena) {
    e->to->Preds()->Remove(e);
    to->Preds()->PushBack(arena, e);
    e->to = to;
}

// Pass countReaders as false when the producer's count no longer includes this edge, as
// MaterializePresub does for a consumer that has issued. pendingPreds stays unchanged either way.
void DeleteEdge(SchedEdge* e, bool countReaders) {
    e->from->Succs()->Remove(e);
    e->to->Preds()->Remove(e);
    if (countReaders && e->kind == kEdgeData)
        for (uint32_t c = 0; c < 4; ++c)
            if (e->channels[c] != 0) --e->from->pendingReaders[c];
}

} // namespace sched

namespace {

// The sources of a consumer that read `from` directly are rebound to `to`;
// a source reading a MIX whose input 1 is `from` reads a clone of the MIX
// over `to` instead (the clone gets a node and edges). templ models the
// clone's node.
void RedirectReads(Scheduler* s, SchedNode* consumer, SchedNode* from, SchedNode* to) {
    Compiler* c = s->compiler;
    IRInst* reader = consumer->inst;
    for (uint32_t k = 1; k <= reader->SourceCount(); ++k) {
        IRInst* d = reader->GetParm(k);
        if (d == from->inst) {
            Rebind(reader, k, to->inst, c);
        } else if (IsMix(d) && d->GetParm(1) == from->inst) {
            // The MIX may have other readers, so it is cloned rather than changed. The path
            // becomes to, clone, consumer, with an edge for both steps.
            IRInst* clone = CloneUnplaced(d, c);
            Rebind(clone, 1, to->inst, c);
            Rebind(reader, k, clone, c);
            SchedNode* q = s->NewNodeLike(clone, from, 0);
            s->AddEdge(to, q, 1, 0, NormalizeChannels(Swizzle::ComponentsRead(clone->GetSwizzleWord(1))));
            s->AddEdge(q, consumer, static_cast<int32_t>(k), 1,
                       NormalizeChannels(Swizzle::ComponentsRead(reader->GetSwizzleWord(k))));
        }
    }
}

} // namespace

// The node's position is its index in nodes, and the instruction's visitStamp is set to the same
// number so the two can be matched. A null templ is allowed and leaves the borrowed fields as
// SchedNode::Create set them.
SchedNode* Scheduler::NewNodeLike(IRInst* inst, const SchedNode* templ, int32_t earliest) {
    const int32_t position = static_cast<int32_t>(nodes->Size());
    inst->visitStamp = static_cast<uint32_t>(position);
    SchedNode* n = SchedNode::Create(PhaseArena(), inst, position);
    n->slotClass = static_cast<int8_t>(model->GetSlotClass(inst));
    n->issueCycle = kNotIssued;
    n->pendingPreds = 0;
    n->earliestCycle = earliest;
    if (templ != nullptr) {
        n->fetchDepth = templ->fetchDepth;
        n->order = templ->order;
        n->height = templ->height;
        n->flexDesc = templ->flexDesc;
        n->vecDesc = templ->vecDesc;
        n->scalarDesc = templ->scalarDesc;
    }
    nodes->PushBackPtr(n);
    model->CountNode(n);
    return n;
}

// The copy uses its own id as register number. No edge is added and the source's consumers are not
// redirected; both are left to the caller.
SchedNode* Scheduler::NewChannelCopy(IRInst* source, uint32_t mask, int32_t earliest, const SchedNode* templ) {
    IRInst* mov = IRInst::Create(IROp::MOV_V, compiler);
    mov->ops[0].type = 0;
    mov->ops[0].number = static_cast<int32_t>(mov->Id());
    mov->SetDestSwizzleWord(mask);
    mov->writtenChannels = MaskWritten(mask);
    Rebind(mov, 1, source, compiler);
    if (HoldsGprValue(source) && IsCrossBlock(source)) mov->SetFlagBit(kFlagNonLocal);
    mov->ClearSourceChannelsOfUnwritten();
    return NewNodeLike(mov, templ, earliest);
}

// Puts a full copy between n and its consumers. The copy takes over the register group and prior
// value, since it now delivers the result. The consumers' pendingPreds stays as it is, because
// they swap one producer still to issue for another.
void Scheduler::InsertResultCopy(SchedNode* n) {
    SchedNode* copy = NewChannelCopy(n->inst, DestMask(n->inst), n->earliestCycle + 1, n);
    copy->group = n->group;
    n->group = nullptr;
    if (HasPriorValue(n->inst)) {
        IRInst* prior = PriorValueDef(n->inst);
        copy->inst->SetPriorValueParm(prior, UseLists(compiler), compiler);
        DropPriorValue(n->inst, compiler);
    }
    for (uint32_t i = n->NumSuccs(); i-- > 0;) {
        SchedEdge* e = n->Succ(i);
        RedirectReads(this, e->to, n, copy);
        MoveEdgeFrom(e, copy, PhaseArena());
    }
    // Added after the loop, which would otherwise redirect this edge too and make the copy read
    // itself.
    AddEdge(n, copy, 1, 0, Written(copy->inst));
}

// Meant for a node that has issued: consumers still waiting read a copy of the chosen channels
// instead. Channels n does not write are masked out. The caller must make the copy ready or place
// it.
SchedNode* Scheduler::SplitChannelCopy(SchedNode* n, uint32_t channels, int32_t indexSlot) {
    const uint32_t mask = WriteMask::MaskByFlags(DestMask(n->inst), NormalizeChannels(channels));
    SchedNode* copy = NewChannelCopy(n->inst, mask, cycle, n);
    SchedNode* holder =
        indexSlot >= 0 && indexSlot < static_cast<int32_t>(kIndexSlotCount) ? indexSlots[indexSlot] : nullptr;
    for (uint32_t i = n->NumSuccs(); i-- > 0;) {
        SchedEdge* e = n->Succ(i);
        SchedNode* s = e->to;
        if (s->issueCycle != kNotIssued) continue;
        RedirectReads(this, s, n, copy);
        MoveEdgeFrom(e, copy, PhaseArena());
        if (s->pendingPreds == 0) TakeOff(s);
        // The edge from n was counted off when n issued, so waiting for the copy means one more.
        ++s->pendingPreds;
        if (holder == nullptr) continue;
        const uint32_t ch = static_cast<uint32_t>(indexSlot) % 4;
        // A consumer of an index projection also has an edge from the MOVA holding the index. One
        // such edge is turned towards the copy, which now stands between them; the break matters
        // because MoveEdgeTo shortens the list being walked.
        for (uint32_t k = 0; k < s->NumPreds(); ++k) {
            SchedEdge* p = s->Pred(k);
            if (p->from != holder || p->channels[ch] == 0) continue;
            MoveEdgeTo(p, copy, PhaseArena());
            break;
        }
    }
    AddEdge(n, copy, 1, 0, Written(copy->inst));
    // n has issued, so the copy must not wait for it. The latency is kept through earliestCycle
    // instead: n issued at cycle 10 with latency 2 holds the copy back until 12.
    --copy->pendingPreds;
    const int32_t ready = n->issueCycle + EdgeLatency(n->inst, copy->inst, 1, kEdgeData);
    if (ready > copy->earliestCycle) copy->earliestCycle = ready;
    return copy;
}

// Moves the writing of channel ch to newNode and ties both nodes into one register group, chained
// through prior values. A channel outside 0 to 3 changes nothing.
void Scheduler::SplitChannel(SchedNode* node, SchedNode* newNode, int32_t ch, Compiler* c) {
    if (ch < 0 || ch > 3) return;
    Arena* arena = c->phaseArena != nullptr ? c->phaseArena : c->irArena;
    const uint32_t uch = static_cast<uint32_t>(ch);
    IRInst* ni = node->inst;
    IRInst* mi = newNode->inst;
    // The whole count goes over at once, which is why the edges below are moved by hand:
    // MoveEdgeFrom would count them a second time.
    newNode->pendingReaders[uch] = node->pendingReaders[uch];
    mi->writtenChannels |= ChannelBit(uch);
    ni->SetDestMaskByte(uch, 1);
    // writtenChannels holds one byte per channel, so ch = 2 clears 0xFF << 16, that is 0x00FF0000.
    ni->writtenChannels &= ~(0xFFu << (8 * uch));
    node->pendingReaders[uch] = 0;
    ni->ClearSourceChannelsOfUnwritten();

    for (uint32_t i = node->NumSuccs(); i-- > 0;) {
        SchedEdge* e = node->Succ(i);
        if (e->kind == kEdgeData && e->channels[uch] == 0) continue;
        if (e->kind == kEdgeData) {
            e->channels[uch] = 0;
            // An edge that carried just this channel moves as a whole, and the consumer's
            // pendingPreds stays the same. An edge for channels 0 and 1 split at 1 keeps 0, and a
            // second edge made below carries 1.
            if (FlagsWord(e->channels) == 0) {
                e->channels[uch] = 1;
                node->Succs()->Remove(e);
                newNode->Succs()->PushBack(arena, e);
                e->from = newNode;
                IRInst* reader = e->to->inst;
                if (e->subOperand == 0 && e->operand > 0 && reader->GetParm(static_cast<uint32_t>(e->operand)) == ni)
                    Rebind(reader, static_cast<uint32_t>(e->operand), mi, c);
                continue;
            }
        }
        // Both halves must come before the consumer, whether the edge is for data or ordering, so
        // it waits for one more producer. Its operand goes on naming node's instruction, which
        // gets newNode's as prior value.
        SchedEdge* d = SchedEdge::Create(arena);
        d->from = newNode;
        d->to = e->to;
        d->kind = e->kind;
        d->latency = e->latency;
        d->operand = e->operand;
        d->subOperand = e->subOperand;
        d->fromIsFetch = e->fromIsFetch;
        if (e->kind == kEdgeData)
            StoreFlags(d->channels, ChannelBit(uch));
        else
            for (uint32_t k = 0; k < 4; ++k) d->channels[k] = e->channels[k];
        newNode->Succs()->PushBack(arena, d);
        e->to->Preds()->PushBack(arena, d);
        ++e->to->pendingPreds;
    }

    const bool keep = UseLists(c);
    if (RegisterGroup* g = node->group) {
        newNode->group = g;
        ++g->members;
        // newNode is put into an existing chain: where ni followed P, ni now follows mi and mi
        // follows P. mi must take P before the last source of ni is overwritten.
        if (HasPriorValue(ni)) {
            mi->SetPriorValueParm(PriorValueDef(ni), keep, c);
            Rebind(ni, ni->SourceCount(), mi, c);
        } else {
            ni->SetPriorValueParm(mi, keep, c);
        }
    } else {
        RegisterGroup* made = RegisterGroup::Create(arena);
        made->members = 2;
        const uint32_t both = Written(ni) | Written(mi);
        StoreFlags(made->mask, both);
        for (uint32_t k = 0; k < 4; ++k) made->count[k] = HasChannel(both, k) ? 1 : 0;
        node->group = made;
        newNode->group = made;
        ni->SetPriorValueParm(mi, keep, c);
    }
}

// Copies the first fetch edge among node's inputs and ignores later ones. The copy is not entered
// in the producer's Succs, and pendingPreds is not raised.
void Scheduler::InheritFetchEdge(SchedNode* node, SchedNode* newNode) {
    for (uint32_t i = 0; i < node->NumPreds(); ++i) {
        const SchedEdge* e = node->Pred(i);
        if (e->fromIsFetch == 0) continue;
        SchedEdge* copy = SchedEdge::Create(PhaseArena());
        copy->from = e->from;
        copy->to = newNode;
        copy->kind = kEdgeData;
        copy->latency = e->latency;
        for (uint32_t c = 0; c < 4; ++c) copy->channels[c] = e->channels[c];
        copy->operand = 0;
        copy->subOperand = 0;
        copy->fromIsFetch = 1;
        // Only the consumer sees it: it must never hold the new node back.
        newNode->Preds()->PushBack(PhaseArena(), copy);
        // The producer's value now counts as needed by the new piece as well.
        for (uint32_t c = 0; c < 4; ++c)
            if (copy->channels[c] != 0) ++copy->from->pendingReaders[c];
        return;
    }
}

// Turns the first presubtract the model accepts into an ADD_V within the same node, takes it off
// the list and returns it for issue. Entries with fewer than two inputs or no waiting reader are
// dropped on the way.
SchedNode* Scheduler::MaterializePresub() {
    IRInst* add = nullptr;
    for (SchedNode* p = FirstNode(presubList); p != nullptr;) {
        SchedNode* next = NextNode(p);
        IRInst* pre = p->inst;
        if (RealInputs(pre) < 2 || !HasPendingReader(p)) {
            TakeOff(p);
            p = next;
            continue;
        }
        // One ADD_V serves as trial for the candidates in turn. Its operands are written directly,
        // not through Rebind, so a refused trial leaves nothing in the use lists.
        if (add == nullptr) add = IRInst::Create(IROp::ADD_V, compiler);
        add->ops[0].type = 0;
        add->ops[0].number = static_cast<int32_t>(add->Id());
        add->SetDestSwizzleWord(DestMask(pre));
        add->writtenChannels = pre->writtenChannels;
        for (uint32_t k = 1; k <= 2; ++k) {
            add->GetOperand(k)->def = pre->GetParm(k);
            add->GetOperand(k)->selector = pre->GetSwizzleWord(k);
            // This wipes the sign left by an earlier trial, so it must precede SetNeg. An
            // IR_PRESUB_SUB of inputs 5 and 3 becomes 5 + (-3) = 2.
            add->GetOperand(k)->modifiers = 0;
        }
        add->SetNeg(2, IsOp(pre, IROp::IR_PRESUB_SUB));
        if (!model->CanAddInst(add)) {
            p = next;
            continue;
        }
        // Bind the inputs through the use lists now that the ADD_V stays.
        for (uint32_t k = 1; k <= 2; ++k) {
            IRInst* d = add->GetParm(k);
            add->GetOperand(k)->def = nullptr;
            Rebind(add, k, d, compiler);
        }
        // The node stays and its instruction is swapped, so its edges still apply; the counts
        // around it are then reset as for a node that has yet to issue.
        p->inst = add;
        add->visitStamp = static_cast<uint32_t>(p->position);
        p->issueCycle = kNotIssued;
        p->slotClass = static_cast<int8_t>(model->GetSlotClass(add));
        p->flexible = Opt(48) && model->IsFlexible(p) ? 1 : 0;
        model->CountNode(p);
        // The ADD_V reads the inputs itself, so their producers regain a pending reader for the
        // channels on these edges.
        for (uint32_t i = 0; i < p->NumPreds(); ++i) {
            SchedEdge* e = p->Pred(i);
            if (e->kind != kEdgeData) continue;
            for (uint32_t c = 0; c < 4; ++c)
                if (e->channels[c] != 0) ++e->from->pendingReaders[c];
            e->fromIsFetch = fetchModel->IsFetchOrMemoryInst(e->from->inst) ? 1 : 0;
        }
        for (uint32_t i = p->NumSuccs(); i-- > 0;) {
            SchedEdge* e = p->Succ(i);
            SchedNode* s = e->to;
            if (s->issueCycle != kNotIssued) {
                // This consumer has already read its value, so the edge goes without touching the
                // reader counts.
                DeleteEdge(e, false);
                continue;
            }
            // The node issues again, so every consumer still to issue waits
            // for it once more (an ordering edge as much as a data edge).
            if (s->pendingPreds == 0) TakeOff(s);
            ++s->pendingPreds;
            if (e->kind != kEdgeData) continue;
            if (e->operand > 0) Rebind(s->inst, static_cast<uint32_t>(e->operand), add, compiler);
            // The presubtract's inputs no longer reach the reader directly.
            for (uint32_t k = s->NumPreds(); k-- > 0;) {
                // Edges with subOperand 1 or more brought the presubtract's inputs straight to
                // this operand. They now arrive through the ADD_V, so these edges go along with
                // their reader counts.
                SchedEdge* f = s->Pred(k);
                if (f->kind == kEdgeData && f->operand == e->operand && f->subOperand >= 1) DeleteEdge(f, true);
            }
        }
        TakeOff(p);
        return p;
    }
    // The trial's operands were not entered in use lists, so its block can be released without
    // unbinding them.
    if (add != nullptr) ArenaDeleteBlock(add);
    return nullptr;
}

namespace {

// The definition whose register a source reads: through a MIX to its
// input 1.
IRInst* ReadThroughMix(const IRInst* inst, uint32_t k) {
    IRInst* d = inst->GetParm(k);
    if (IsMix(d)) d = d->GetParm(1);
    return d;
}

} // namespace

// Makes the clause-temporary sources of n agree on one register. At most one copy is made per call
// and returned to be issued before n, so further conflicts need another call; null means no copy
// is needed.
SchedNode* Scheduler::FixTempReads(SchedNode* n) {
    IRInst* inst = n->inst;
    const uint32_t inputs = RealInputs(inst);
    auto copyFor = [&](uint32_t k) {
        IRInst* d = inst->GetParm(k);
        const uint32_t selector = inst->GetSwizzleWord(k);
        SchedNode* copy = NewChannelCopy(d, Swizzle::ComponentsReadMask(selector), cycle, n);
        Rebind(inst, k, copy->inst, compiler);
        // The new edge makes n wait for the copy, so n also has to leave its list.
        AddEdge(copy, n, static_cast<int32_t>(k), 0, NormalizeChannels(Swizzle::ComponentsRead(selector)));
        TakeOff(n);
        return copy;
    };
    // When the first three sources are all in ordinary registers, the first is copied into a
    // clause temporary, marked by type 1 and tempCopy. MULADD_V is exempt.
    if (inputs > 2 && !IsOp(inst, IROp::MULADD_V)) {
        bool allPlain = true;
        for (uint32_t k = 1; k <= 3; ++k) {
            const IRInst* d = ReadThroughMix(inst, k);
            if (d == nullptr || d->ops[0].type != 0) allPlain = false;
        }
        if (allPlain) {
            SchedNode* copy = copyFor(1);
            copy->inst->ops[0].type = 1;
            copy->tempCopy = 1;
            return copy;
        }
    }
    const int64_t total = cfg->TotalRegisterCount();
    auto scheduledBlock = [&](const IRInst* d) {
        if (d->block == static_cast<BlockBase*>(block)) return true;
        const Block* b = static_cast<const Block*>(d->block);
        return b != nullptr && static_cast<uint32_t>(b->visitMark) == cfg->visitEpoch;
    };
    auto registerOf = [&](const IRInst* d) {
        // Numbers not yet fixed are shifted past the real registers: with a total of 128, an
        // unfixed 5 becomes 133 and is not mistaken for fixed register 5.
        return static_cast<int64_t>(d->ops[0].number) + (HasFixedRegister(d) ? 0 : total);
    };
    auto setsT = [&](const IRInst* d) {
        return d != nullptr && d->ops[0].type == 1 && !(IsOp(d, IROp::IR_PHI_NODE) && !HasFixedRegister(d));
    };
    // T: the register of the last clause-temporary source whose value is
    // already placed, else of the first clause-temporary source.
    bool haveT = false;
    int64_t t = 0;
    for (uint32_t k = 1; k <= inputs; ++k) {
        const IRInst* d = ReadThroughMix(inst, k);
        if (!setsT(d) || !scheduledBlock(d)) continue;
        t = registerOf(d);
        haveT = true;
    }
    for (uint32_t k = 1; k <= inputs && !haveT; ++k) {
        const IRInst* d = ReadThroughMix(inst, k);
        if (!setsT(d)) continue;
        t = registerOf(d);
        haveT = true;
    }
    for (uint32_t k = 1; k <= inputs; ++k) {
        IRInst* d = ReadThroughMix(inst, k);
        if (d == nullptr || d->ops[0].type != 1) continue;
        if (haveT && registerOf(d) == t) continue;
        // A value not yet placed, or a phi without a fixed register, can still be switched to an
        // ordinary register and costs no copy. A placed one stays, and n reads a copy: with placed
        // sources in 124 and then 125, T is 125 and the read of 124 is copied.
        if ((IsOp(d, IROp::IR_PHI_NODE) && !HasFixedRegister(d)) || !scheduledBlock(d)) {
            d->ops[0].type = 0;
            continue;
        }
        return copyFor(k);
    }
    return nullptr;
}

// Counting stops at 2, so 2 means two or more. slot and operand describe the first producer found
// and stay unwritten when the result is 0; slot 4 stands for trans.
int32_t Scheduler::CountSameCycleProducers(const SchedNode* n, int32_t* slot, int32_t* operand) const {
    int32_t found = 0;
    for (uint32_t i = 0; i < n->NumPreds() && found < 2; ++i) {
        const SchedEdge* e = n->Pred(i);
        if (e->kind != kEdgeData || e->latency != 0 || e->from->issueCycle != cycle) continue;
        if (found == 0) {
            const IRInst* p = e->from->inst;
            if (slot != nullptr) *slot = p->TestFlagBit(kFlagTransSlot) ? 4 : WriteMask::FirstWritten(DestMask(p));
            if (operand != nullptr) *operand = e->operand;
        }
        ++found;
    }
    return found;
}

// Looks for another producer feeding the same operand and subOperand of a shared consumer, as when
// several nodes write different channels of one value. The excluded consumer is passed over.
bool SharesOperandWithFixedRegister(const SchedNode* node, const SchedNode* excluded) {
    for (uint32_t i = 0; i < node->NumSuccs(); ++i) {
        const SchedEdge* e = node->Succ(i);
        if (e->kind != kEdgeData || e->to == excluded) continue;
        const SchedNode* c = e->to;
        for (uint32_t k = 0; k < c->NumPreds(); ++k) {
            const SchedEdge* p = c->Pred(k);
            if (p->kind != kEdgeData || p->from == node || p->operand != e->operand || p->subOperand != e->subOperand)
                continue;
            if (HasFixedRegister(p->from->inst)) return true;
        }
    }
    return false;
}

// A result other than inst means an equal instruction was already there. Entries fill from the
// front, so the first null ends the search and takes inst; with a full table inst comes back
// without being stored.
IRInst* FindOrAddEqualInst(EqualInstTable* table, IRInst* inst) {
    for (IRInst*& entry : table->entries) {
        if (entry == nullptr) {
            entry = inst;
            return inst;
        }
        if (entry->Opcode() != inst->Opcode() || entry->clamp != inst->clamp ||
            entry->outputScale != inst->outputScale || DestMask(entry) != DestMask(inst))
            continue;
        // For a phi the negate and absolute modifiers play no part in the comparison.
        const bool phi = IsOp(inst, IROp::IR_PHI_NODE);
        const uint32_t inputs = RealInputs(inst);
        bool same = RealInputs(entry) == inputs;
        for (uint32_t k = 1; same && k <= inputs; ++k) {
            if (entry->GetParm(k) != inst->GetParm(k) || entry->GetSwizzleWord(k) != inst->GetSwizzleWord(k))
                same = false;
            else if (!phi && (entry->GetNeg(k) != inst->GetNeg(k) || entry->GetAbs(k) != inst->GetAbs(k)))
                same = false;
        }
        if (same) return entry;
    }
    return inst;
}

// The folded instructions stay in place as sources; their inputs are added as further sources with
// the selectors they had there.
void AppendFoldedSourceInputs(IRInst* inst, Compiler* compiler) {
    auto append = [&](IRInst* from) {
        const uint32_t n = RealInputs(from);
        for (uint32_t m = 1; m <= n; ++m) {
            const int32_t k = inst->InsertSourceParm(from->GetParm(m), compiler);
            if (k > 0) inst->SetSwizzleWord(static_cast<uint32_t>(k), from->GetSwizzleWord(m));
        }
    };
    // The count is taken before anything is inserted, so sources added here do not extend the
    // loop: a reader with 2 inputs whose first is a presubtract of a and b gains both, and the
    // loop still ends at 2.
    const uint32_t inputs = RealInputs(inst);
    for (uint32_t k = 1; k <= inputs; ++k) {
        IRInst* d = inst->GetParm(k);
        if (d == nullptr) continue;
        // A MIX does not take in a presubtract it reads directly; the reader of that MIX does so
        // through the second case.
        if (!IsMix(inst) && IsPresub(d)) {
            append(d);
        } else if (IsMix(d) && IsPresub(d->GetParm(1))) {
            append(d->GetParm(1));
        } else if (IsMix(d) && d->GetParm(1) != nullptr) {
            const int32_t j = inst->InsertSourceParm(d->GetParm(1), compiler);
            if (j > 0) inst->SetSwizzleWord(static_cast<uint32_t>(j), d->GetSwizzleWord(1));
        }
    }
}

} // namespace sc
