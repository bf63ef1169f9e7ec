// The scheduling pass: per shader the set-up (the ENTRY and EXIT blocks'
// instructions moved into their single neighbours, the model's lowering,
// the cross-block marks and register liveness), then every block with
// instructions is rebuilt from its dependence graph cycle by cycle into
// issue groups the machine model accepts, and the physical registers the
// scheduler bound are claimed in the program graph. Expects SSA form after
// vector packing; leaves the groups (flag 0x4 on every member but the last)
// for out-of-SSA and register allocation.

#include <algorithm>
#include <vector>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/ChannelLiveness.h"
#include "sc/sched/FetchModel.h"
#include "sc/sched/MachineModel.h"
#include "sc/sched/SchedUtil.h"
#include "sc/sched/Scheduler.h"

namespace sc {

using namespace sched;

namespace {

constexpr int32_t kInUse = 0x7fffffff;
// Consecutive steps that issue nothing and make no node before the block
// counts as stuck: a node no group accepts, not even an empty one.
constexpr int32_t kIdleStepLimit = 16;
// Nodes the rewrites may make per node of the block (and a few more)
// before the block counts as stuck: a rewrite that remakes a node every
// cycle, for readers that then never issue.
constexpr uint32_t kNodesPerBlockNode = 16;
constexpr uint32_t kExtraNodes = 256;
// Cycles an LDS result takes to reach the queue.
constexpr int32_t kLdsQueueLatency = 5;

// The bits of word w that stand for positions below count.
uint32_t BitsBelow(uint32_t count, uint32_t w) {
    if (count <= w * 32) return 0;
    const uint32_t left = count - w * 32;
    return left >= 32 ? ~0u : (1u << left) - 1;
}

// Word w of a set, its bits at or past the set's count cleared (0 past its
// words, or without a set).
uint32_t CountedBits(const BitSet* set, uint32_t w) {
    if (set == nullptr || w >= set->WordCount()) return 0;
    return set->Words()[w] & BitsBelow(set->BitCount(), w);
}

// Empties a list, leaving its nodes on no list.
void Drain(DList* list) {
    while (!list->IsEmpty()) Scheduler::TakeOff(AsNode(list->First()));
}

void ClearGroup(IssueGroup* g) {
    Drain(&g->overflow);
    g->Clear();
}

// Moves the instructions of a block into another: before its first
// instruction (prepend) or at its end.
void MoveInstructions(Block* from, Block* to, bool prepend, bool keepFences) {
    if (prepend) {
        for (DListNode* p = from->tail->prev; p != nullptr && p != from->head;) {
            IRInst* inst = static_cast<IRInst*>(p);
            p = p->prev;
            if (inst->OpClass() == 29 || inst->OpClass() == 30) continue;
            inst->DListNode::Unlink();
            to->PrependInst(inst);
        }
        return;
    }
    for (DListNode* p = from->head->next; p != nullptr && p != from->tail;) {
        IRInst* inst = static_cast<IRInst*>(p);
        p = p->next;
        if (inst->OpClass() == 29 || inst->OpClass() == 30 || (keepFences && inst->OpClass() == 50)) continue;
        inst->DListNode::Unlink();
        to->AppendInst(inst);
    }
}

// IsFetchNode's answers for the first nodes of a list, in list order. A
// list may lose nodes and gain some at its end before the answers are taken
// back: a node is looked for from the last one taken on, and one not kept
// is asked again.
class FetchAnswers {
public:
    bool Keep(const SchedNode* n, bool fetch) {
        if (count < kKept) {
            nodes[count] = n;
            answers[count++] = fetch;
        }
        return fetch;
    }
    bool Take(const Scheduler* s, const SchedNode* n) {
        for (uint32_t i = next; i < count; ++i) {
            if (nodes[i] != n) continue;
            next = i + 1;
            return answers[i];
        }
        return s->IsFetchNode(n);
    }

private:
    static constexpr uint32_t kKept = 64;
    const SchedNode* nodes[kKept];
    bool answers[kKept];
    uint32_t count = 0;
    uint32_t next = 0;
};

} // namespace

void Scheduler::TakeOff(SchedNode* n) {
    if (n->prev == nullptr && n->next == nullptr) return;
    n->DListNode::Unlink();
    n->prev = nullptr;
    n->next = nullptr;
}

void Scheduler::InsertSorted(DList* list, SchedNode* n) {
    TakeOff(n);
    for (DListNode* m = list->Last(); m != list->Front(); m = m->prev) {
        if (CompareNodes(n, AsNode(m)) <= 0) {
            n->InsertAfter(m);
            return;
        }
    }
    list->Prepend(n);
}

bool Scheduler::InBlockNode(const SchedNode* n) const {
    return n != nullptr && n->position >= 0 && static_cast<uint32_t>(n->position) < nodes->Size() &&
           NodeAt(static_cast<uint32_t>(n->position)) == n;
}

void ScheduleInstructions(CFG* cfg) {
    Scheduler scheduler;
    scheduler.Run(cfg);
}

void Scheduler::Run(CFG* graph) {
    if (!BeginShader(graph)) return;
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        if (!b->HasInstructions()) continue;
        ScheduleBlock(b);
        b->visitMark = static_cast<int32_t>(cfg->visitEpoch);
        // The block's nodes are released and nothing keeps its edges: the
        // graph's runs serve the next block.
        graphRecords.Rewind();
        dagEdges.Rewind();
    }
    EndShader();
}

void Scheduler::TakeOptions() {
    for (uint32_t& w : optionBits) w = 0;
    for (uint32_t n = 0; n < kOptionCount; ++n)
        if (compiler->OptFlag(n)) optionBits[n / 32] |= 1u << (n % 32);
}

bool Scheduler::BeginShader(CFG* graph) {
    cfg = graph;
    compiler = graph->compiler;
    TakeOptions();
    model = compiler->GetMachineModel();
    fetchModel = compiler->GetFetchModel();
    // A target without models has nothing to say about groups.
    if (model == nullptr || fetchModel == nullptr) return false;
    TargetQueries* target = compiler->target;
    Arena* arena = PhaseArena();
    liveInNodes = GrowArray::Create(arena);
    // A table of an earlier shader went with its arena.
    liveInTable = nullptr;
    liveInTableBits = 0;
    ResetLiveInIndex();
    nodes = GrowArray::Create(arena);
    graphRecords.Reset();
    dagEdges.Reset();
    // A shader starts with empty lists, also after a compile attempt that
    // ended in a fatal error left nodes of its arena on them.
    for (DList* list : {&fetchReady, &aluReady, &waiting, &carried, &presubList, &ldsList, &specialLists[0],
                        &specialLists[1], &specialLists[2], &groupedWaiting, &specialSorted, &groupRecords})
        list->Init();
    issueGroup.Clear();
    ldsQpop = nullptr;
    for (SchedNode*& slot : indexSlots) slot = nullptr;
    for (SchedNode*& lock : constantLocks) lock = nullptr;

    const int32_t gprs = target->GetGprCount(compiler);
    const int32_t extra = target->GetExtraRegCount(compiler);
    const int32_t temps = target->GetClauseTempCount(compiler);
    regCount = gprs + extra;
    const uint32_t entries = regCount > 0 ? static_cast<uint32_t>(regCount) : 1;
    freeRegs = BitSet::Create(static_cast<uint32_t>(regCount > 0 ? regCount : 0), arena);
    for (uint32_t c = 0; c < 4; ++c) {
        lastWriter[c] = static_cast<SchedNode**>(arena->Calloc(entries, sizeof(SchedNode*)));
        gprFreedCycle[c] = nullptr;
        tempFreedCycle[c] = nullptr;
        if (temps > 0) {
            gprFreedCycle[c] = static_cast<int32_t*>(arena->Calloc(entries, sizeof(int32_t)));
            tempFreedCycle[c] = static_cast<int32_t*>(arena->Calloc(static_cast<uint32_t>(temps), sizeof(int32_t)));
        }
    }
    regTableSize = regTableCapacity = regCount;
    gprCount = gprs;
    clauseTempCount = temps;
    reservedRegCount = target->GetReservedRegCount(compiler);
    totalRegCount = cfg->TotalRegisterCount();
    aluClauses = target->HasAluClauses() ? 1 : 0;
    targetFlags = target->TargetFlags();
    registerUses = static_cast<RegisterUse*>(arena->Calloc(entries, sizeof(RegisterUse)));
    regCacheStamp = regCacheEpoch = 0;

    totalCycles = 0;
    fetchNodeCount = 0;
    expansionCount = 0;
    forwardCount = 0;
    constBufferCount = 0;
    maxGprUsed = maxTempUsed = maxGprPicked = maxTempPicked = -1;
    indexSlotCount = -1;
    pendingMova = nullptr;

    if (cfg->entry != nullptr && cfg->entry->NumSuccs() == 1 && cfg->entry->GetSucc(0) != nullptr) {
        Block* input = cfg->entry->GetSucc(0);
        MoveInstructions(cfg->entry, input, true, false);
        cfg->inputBlock = input;
    }
    if (cfg->exit != nullptr && cfg->exit->NumPreds() == 1 && cfg->exit->GetPred(0) != nullptr)
        MoveInstructions(cfg->exit, cfg->exit->GetPred(0), false, true);

    model->LowerProgram(cfg);
    PrepareShader();
    ComputeRegisterLiveness();
    constBufferReads = static_cast<int32_t*>(
        arena->Calloc(constBufferCount > 0 ? static_cast<uint32_t>(constBufferCount) : 1, sizeof(int32_t)));
    return true;
}

void Scheduler::EndShader() {
    TargetQueries* target = compiler->target;
    const int32_t gprs = target->GetGprCount(compiler);
    const int32_t extra = target->GetExtraRegCount(compiler);
    const int32_t temps = target->GetClauseTempCount(compiler);
    const int32_t reserved = target->GetReservedRegCount(compiler);
    Arena* arena = PhaseArena();
    arena->Free(constBufferReads);
    constBufferReads = nullptr;

    auto claim = [&](int32_t base, int32_t last) {
        for (int32_t r = 0; r <= last; ++r) cfg->ClaimRegister(base + r);
    };
    claim(0, temps > 0 ? maxGprPicked : maxGprUsed);
    claim(gprs, maxTempUsed);
    claim(gprs + extra, maxTempPicked);
    claim(gprs + extra + temps, reserved - 1);

    cfg->flags |= kGraphScheduled;
    FreeLivenessSets(cfg);
    ArenaDeleteBlock(freeRegs);
    freeRegs = nullptr;
    arena->Free(registerUses);
    registerUses = nullptr;
    for (uint32_t c = 0; c < 4; ++c) lastWriter[c] = nullptr, gprFreedCycle[c] = nullptr, tempFreedCycle[c] = nullptr;
    ClearGroup(&issueGroup);
    nodes = liveInNodes = nullptr;
    liveInTable = nullptr;
    graphRecords.Reset();
    dagEdges.Reset();
}

void Scheduler::BuildRegisterGroups() {
    Arena* arena = PhaseArena();
    GrowArray* work = GrowArray::Create(arena);
    for (uint32_t i = 0; i < nodes->Size(); ++i) {
        SchedNode* s = NodeAt(i);
        IRInst* inst = s->inst;
        // A node that shares no operand with another producer would be
        // the only member of its group: the graph's walk marks the others.
        if (s->group != nullptr || s->sharesOperand == 0 || !HoldsGprValue(inst) || IsCrossBlock(inst) ||
            HasFixedRegister(inst))
            continue;
        RegisterGroup* g = spareGroup != nullptr ? spareGroup : RegisterGroup::Create(arena);
        spareGroup = nullptr;
        s->group = g;
        uint8_t flags[4];
        StoreFlags(flags, Written(inst));
        g->AddMember(flags);
        work->size = 0;
        work->PushBackPtr(s);
        while (work->Size() > 0) {
            SchedNode* m = reinterpret_cast<SchedNode*>(work->Pop());
            for (uint32_t k = 0; k < m->NumSuccs(); ++k) {
                const SchedEdge* e = m->Succ(k);
                if (e->kind != kEdgeData) continue;
                const SchedNode* c = e->to;
                for (uint32_t j = 0; j < c->NumPreds(); ++j) {
                    const SchedEdge* p = c->Pred(j);
                    if (p == e || p->kind != kEdgeData || p->operand != e->operand || p->subOperand != e->subOperand)
                        continue;
                    SchedNode* producer = p->from;
                    if (producer->group != nullptr) continue;
                    producer->group = g;
                    StoreFlags(flags, Written(producer->inst));
                    g->AddMember(flags);
                    work->PushBackPtr(producer);
                }
            }
        }
        if (g->members == 1) {
            s->group = nullptr;
            *g = RegisterGroup();
            spareGroup = g;
        }
    }
    if (spareGroup != nullptr) {
        ArenaDeleteBlock(spareGroup);
        spareGroup = nullptr;
    }
}

void Scheduler::ScheduleBlock(Block* b) {
    BuildDag(b);
    BuildRegisterGroups();

    // Free: allocatable and not live out, a word at a time (the free set
    // holds the regCount registers).
    uint32_t* freeWords = freeRegs->Words();
    for (uint32_t w = 0; w < freeRegs->WordCount(); ++w)
        freeWords[w] = CountedBits(cfg->allocatableRegisters, w) & ~CountedBits(b->liveOut, w) &
                       BitsBelow(freeRegs->BitCount(), w);
    const int32_t temps = compiler->target->GetClauseTempCount(compiler);
    // Counts taken first: a store through a table could be a store to a
    // field, and the loops would read the count again per entry.
    const size_t regs = regCount > 0 ? static_cast<size_t>(regCount) : 0;
    const size_t tempEntries = temps > 0 ? static_cast<size_t>(temps) : 0;
    for (uint32_t c = 0; c < 4; ++c) {
        std::fill_n(lastWriter[c], regs, nullptr);
        if (gprFreedCycle[c] != nullptr) std::fill_n(gprFreedCycle[c], regs, 0);
        if (tempFreedCycle[c] != nullptr) std::fill_n(tempFreedCycle[c], tempEntries, 0);
    }

    const int32_t gprs = compiler->target->GetGprCount(compiler);
    int32_t liveInWriters = 0;
    for (uint32_t i = 0; i < liveInNodes->Size(); ++i) {
        SchedNode* n = liveInNodes->PtrAt<SchedNode>(i);
        IRInst* inst = n->inst;
        if (!HoldsGprValue(inst) || !HasFixedRegister(inst)) continue;
        const int32_t r = inst->ops[0].number;
        ++liveInWriters;
        uint32_t mask = Written(inst);
        if (RegisterGroup* g = n->group) {
            g->owner = n;
            g->reg = r;
            mask = FlagsWord(g->mask);
        }
        for (uint32_t c = 0; c < 4; ++c) {
            if (!HasChannel(mask, c)) continue;
            if (r >= 0 && r < regTableSize) lastWriter[c][r] = n;
            if (gprFreedCycle[c] != nullptr && r >= 0 && r < regCount) gprFreedCycle[c][r] = kInUse;
            if (n->group != nullptr) n->group->defCycle = 0;
        }
        if (inst->ops[0].type == 1) {
            if (r - gprs > maxTempUsed) maxTempUsed = r - gprs;
        } else {
            if (r > maxGprUsed) maxGprUsed = r;
            if (r > maxGprPicked) maxGprPicked = r;
        }
    }

    for (SchedNode*& s : indexSlots) s = nullptr;
    for (SchedNode*& s : constantLocks) s = nullptr;
    for (int32_t i = 0; i < constBufferCount; ++i) constBufferReads[i] = 0;

    ComputePriorities(liveInWriters);
    if (Opt(86) && Opt(44)) GroupFixedOutputs();

    model->Reset();
    fetchModel->Reset();
    lastGroupCycle = 0;
    cycle = 1;
    inFetchPhase = 1;
    maxReadyAluFetchDepth = maxReadyFetchDepth = kNoReadyDepth;
    lastPhaseEnd = 0;
    phaseDepth = -1;
    phaseFetchCount = 0;
    ldsQpop = nullptr;
    idleSteps = 0;
    blockNodeCount = nodes->Size();

    std::vector<SchedNode*> roots;
    for (uint32_t i = 0; i < nodes->Size(); ++i)
        if (NodeAt(i)->pendingPreds == 0) roots.push_back(NodeAt(i));
    minReadyAluOrder = minReadyFetchOrder = kNoReadyOrder;
    for (SchedNode* n : roots) {
        MakeReady(n);
        if (IsFetchNode(n)) {
            if (n->fetchDepth > maxReadyFetchDepth) maxReadyFetchDepth = n->fetchDepth;
            if (n->order < minReadyFetchOrder) minReadyFetchOrder = n->order;
        } else {
            if (n->fetchDepth > maxReadyAluFetchDepth) maxReadyAluFetchDepth = n->fetchDepth;
            if (n->order < minReadyAluOrder) minReadyAluOrder = n->order;
        }
    }
    inFetchPhase = !fetchReady.IsEmpty() && maxReadyFetchDepth >= maxReadyAluFetchDepth - 1 ? 1 : 0;
    if (inFetchPhase != 0) phaseDepth = maxReadyFetchDepth;

    // Strip the block: what keeps its place forms one group at the top.
    IRInst* lastKept = nullptr;
    for (DListNode* p = b->head->next; p != nullptr && p != b->tail;) {
        IRInst* inst = static_cast<IRInst*>(p);
        p = p->next;
        if (IsOp(inst, IROp::IR_PHI_NODE) || IsOp(inst, IROp::IR_LOAD_VERTEX) || IsPinnedSourceless(inst)) {
            inst->SetFlagBit(kFlagGroupedWithNext);
            lastKept = inst;
            continue;
        }
        inst->DListNode::Unlink();
        inst->prev = inst->next = nullptr;
        inst->block = nullptr;
    }
    b->head->ClearFlagBit(kFlagGroupedWithNext);
    b->tail->ClearFlagBit(kFlagGroupedWithNext);
    if (lastKept != nullptr) lastKept->ClearFlagBit(kFlagGroupedWithNext);

    if (!aluReady.IsEmpty() || !fetchReady.IsEmpty() || !waiting.IsEmpty() || !groupedWaiting.IsEmpty()) {
        const IRInst* first = EmitGroup();
        if (first == nullptr && presubList.IsEmpty()) {
            ReleaseGroupedNodes(false);
        } else {
            FinishGroup();
        }
        for (bool done = false; !done;) {
            done = Step();
            if (stepObserver != nullptr) stepObserver(this, stepObserverContext, done);
        }
    }
    EmitGroup();
    ClearGroup(&issueGroup);

    if (fetchModel->IsSaturated())
        for (uint32_t s = 0; s < b->NumSuccs(); ++s)
            if (Block* succ = b->GetSucc(s)) succ->flags |= kBlockAssembleFlag;

    // Every node has issued or left the program; one that could not be
    // placed would be lost.
    for (uint32_t i = 0; i < nodes->Size(); ++i)
        if (NodeAt(i)->issueCycle == kNotIssued) compiler->Error(kErrorNotSupported);
    totalCycles += cycle - 1;
    FinishBlock();
}

bool Scheduler::ReleaseGroupedNodes(bool force) {
    if (groupedWaiting.IsEmpty()) return false;
    if (!force) {
        if (!aluReady.IsEmpty() || !fetchReady.IsEmpty()) return false;
        if (static_cast<int32_t>(groupedWaiting.Count()) != groupedCount) return false;
    }
    while (SchedNode* n = FirstNode(groupedWaiting)) {
        TakeOff(n);
        n->grouped = 0;
        aluReady.Append(n);
    }
    return true;
}

bool Scheduler::Step() {
    const uint32_t progressBefore = issuedCount + nodes->Size();
    int64_t limit = 0x7fffffff;
    if (windowed != 0) {
        const int32_t least = minReadyAluOrder < minReadyFetchOrder ? minReadyAluOrder : minReadyFetchOrder;
        limit = static_cast<int64_t>(least) + model->WindowSize();
        if (limit > 0x7fffffff) limit = 0x7fffffff;
    }
    if (!model->IsGroupFull()) {
        while (SchedNode* n = SelectCandidate(static_cast<int32_t>(limit))) {
            IssueNode(n);
            if (model->IsGroupFull()) break;
        }
    }
    for (int32_t k = 1; k <= static_cast<int32_t>(kSpecialListCount); ++k) {
        DList& list = specialLists[k - 1];
        while (SchedNode* n = FirstNode(list)) {
            TakeOff(n);
            if (model->IsGroupFull()) {
                carried.Append(n);
                continue;
            }
            SchedNode* piece = ExpandSpecial(n, k);
            if (n->pendingPreds == 0) carried.Append(n);
            if (piece != nullptr) IssueNode(piece);
        }
    }
    if (!model->IsGroupFull()) {
        while (inFetchPhase == 0) {
            SchedNode* p = MaterializePresub();
            if (p == nullptr) break;
            IssueNode(p);
            if (model->IsGroupFull()) break;
        }
    }
    IRInst* last = EmitGroup();
    if (last != nullptr && Opt(49)) {
        GroupRecord* record = ArenaNew<GroupRecord>(PhaseArena());
        record->cycle = cycle;
        record->lastInst = last;
        if (model->GetGroupVacancy(&record->vacancy))
            groupRecords.Append(record);
        else
            record->Delete(1);
    }
    FinishGroup();

    // A step that issues nothing and makes no node changes nothing: the
    // same step would come again forever.
    if (nodes->Size() > blockNodeCount * kNodesPerBlockNode + kExtraNodes) compiler->Error(kErrorNotSupported);
    if (issuedCount + nodes->Size() == progressBefore) {
        if (++idleSteps > kIdleStepLimit) compiler->Error(kErrorNotSupported);
    } else {
        idleSteps = 0;
    }
    if (!aluReady.IsEmpty() || !fetchReady.IsEmpty()) return false;
    if (waiting.IsEmpty()) {
        // Grouped nodes whose partners never all became ready still issue.
        return !ReleaseGroupedNodes(true);
    }
    EmitGroup();
    FinishGroup();
    return false;
}

void Scheduler::FinishGroup() {
    lastGroupCycle = cycle;
    model->CloseGroup();
    ++cycle;
    ClearGroup(&issueGroup);

    if (ldsQpop != nullptr && ldsQpop->issueCycle != kNotIssued) {
        if (SchedNode* first = FirstNode(ldsList)) TakeOff(first);
        ldsQpop = nullptr;
    }
    while (SchedNode* first = FirstNode(ldsList)) {
        if (first->inst->OpClass() != 52) break;
        TakeOff(first);
    }

    for (DList* list : {&aluReady, &fetchReady})
        while (SchedNode* n = FirstNode(*list)) {
            TakeOff(n);
            carried.Append(n);
        }

    maxReadyAluFetchDepth = maxReadyFetchDepth = kNoReadyDepth;
    blockHeight = 0;
    minReadyAluOrder = minReadyFetchOrder = kNoReadyOrder;
    int64_t nextAlu = -1, nextFetch = -1;
    auto account = [&](const SchedNode* n, bool fetch, int64_t next, bool orders) {
        if (n->height > blockHeight) blockHeight = n->height;
        int32_t& depth = fetch ? maxReadyFetchDepth : maxReadyAluFetchDepth;
        int32_t& order = fetch ? minReadyFetchOrder : minReadyAluOrder;
        int64_t& when = fetch ? nextFetch : nextAlu;
        if (n->fetchDepth > depth) depth = n->fetchDepth;
        if (orders && n->order < order) order = n->order;
        if (when < 0 || next < when) when = next;
    };
    // The answers taken here serve the re-adding below: nothing between
    // changes an instruction's opcode, class or fence word, which decide them.
    FetchAnswers carriedFetch, waitingFetch;
    for (SchedNode* n = FirstNode(carried); n != nullptr; n = NextNode(n))
        account(n, carriedFetch.Keep(n, IsFetchNode(n)), cycle, true);
    for (SchedNode* n = FirstNode(waiting); n != nullptr; n = NextNode(n))
        account(n, waitingFetch.Keep(n, IsFetchNode(n)), n->earliestCycle, true);
    for (SchedNode* n = FirstNode(groupedWaiting); n != nullptr; n = NextNode(n))
        account(n, false, n->earliestCycle, false);

    estimatedCycles = model->EstimateCycles();
    resourceBound = estimatedCycles >= blockHeight ? 1 : 0;

    int64_t next = cycle;
    if (nextAlu >= 0) {
        next = nextFetch >= 0 && inFetchPhase != 0 && nextFetch < nextAlu ? nextFetch : nextAlu;
    } else if (nextFetch >= 0) {
        next = nextFetch;
    }
    if (next > cycle) cycle = static_cast<int32_t>(next > 0x7ffffff0 ? 0x7ffffff0 : next);

    int32_t newFetches = 0, newFetchHeight = 0;
    auto readd = [&](SchedNode* n, FetchAnswers* kept) {
        const bool fetch = kept->Take(this, n);
        AddToReady(n, fetch);
        if (!fetch) return;
        if (n->height > newFetchHeight) newFetchHeight = n->height;
        if (n->fetchDepth == maxReadyFetchDepth) ++newFetches;
    };
    while (SchedNode* n = FirstNode(carried)) {
        TakeOff(n);
        readd(n, &carriedFetch);
    }
    for (SchedNode* n = FirstNode(waiting); n != nullptr;) {
        SchedNode* following = NextNode(n);
        if (IsReady(n)) {
            TakeOff(n);
            readd(n, &waitingFetch);
        }
        n = following;
    }
    ReleaseGroupedNodes(false);
    if (aluClauses != 0 && model->IsClauseEmpty()) {
        FlushLdsQueue();
        ExpireSlots();
    }
    FetchPhaseControl(newFetches, newFetchHeight);
}

void Scheduler::MakeReady(SchedNode* n) {
    if (model->ReclassifyWhenReady()) {
        const uint8_t flexible = Opt(48) && model->IsFlexible(n) ? 1 : 0;
        const int32_t slotClass = model->GetSlotClass(n->inst);
        if (flexible != n->flexible || slotClass != n->slotClass) {
            model->UncountNode(n);
            n->flexible = flexible;
            n->slotClass = static_cast<int8_t>(slotClass);
            model->CountNode(n);
        }
    }
    const int32_t delta = PressureDelta(n);
    n->pressureBenefit = delta < 0 ? -delta : 0;
    if (IsReady(n))
        AddToReady(n);
    else
        waiting.Append(n);
}

void Scheduler::AddToReady(SchedNode* n) { AddToReady(n, IsFetchNode(n)); }

void Scheduler::AddToReady(SchedNode* n, bool fetch) {
    TakeOff(n);
    if (n->grouped != 0) {
        groupedWaiting.Append(n);
        return;
    }
    const IRInst* inst = n->inst;
    if (!fetch && n->slotClass == kSlotClassNone && !inst->IsProjectionOfIndexType()) {
        IssueNode(n);
        return;
    }
    if (!IsCrossBlock(inst) && inst->HasAllocatableDest() && !inst->TestFlagBit(kFlagNeverDead) &&
        !HasPendingReader(n)) {
        IssueFreeNode(n);
        return;
    }
    if (fetch) {
        InsertSorted(&fetchReady, n);
        return;
    }
    if (IsOp(inst, IROp::LDS_QPOP)) ldsQpop = n;
    InsertSorted(&aluReady, n);
}

namespace {

int32_t BufferOf(const IRInst* read) {
    const IRInst* d = read->GetParm(1);
    return d != nullptr ? d->ops[0].number : read->GetOperand(1)->number;
}

} // namespace

int32_t Scheduler::BufferOfRead(const IRInst* read) const { return BufferOf(read); }

void Scheduler::IssueNode(SchedNode* n) {
    TakeOff(n);
    IRInst* inst = n->inst;
    if (inst->IsPresubtract()) {
        presubList.Append(n);
    } else if (inst->IsProjectionType73()) {
        const int32_t b = BufferOf(inst);
        if (b >= 0 && b < constBufferCount) ++constBufferReads[b];
        InsertSorted(&specialSorted, n);
    } else {
        model->PlaceInSlot(n, &issueGroup);
    }
    n->issueCycle = n->earliestCycle = cycle;
    ++issuedCount;
    model->AddInst(inst);
    model->UncountNode(n);
    fetchModel->ProcessNode(n);
    if (inst->IsLdsOp() && !OnList(n)) ldsList.Append(n);
    UpdatePressure(n);
    if (aluClauses != 0 && inst->TestFlagBit(kFlagOpensPhase)) ExpireSlots();
    ReleaseSuccessors(n);
    if (IsFetchNode(n) && n->fetchDepth >= phaseDepth) ++phaseFetchCount;
}

void Scheduler::IssueFreeNode(SchedNode* n) {
    TakeOff(n);
    n->issueCycle = n->earliestCycle = cycle;
    ++issuedCount;
    model->UncountNode(n);
    UpdatePressure(n);
    ReleaseSuccessors(n);
    if (IsFetchNode(n) && n->fetchDepth >= phaseDepth) ++phaseFetchCount;
    // The instruction leaves the program; its sources forget the read.
    if (UseLists(compiler)) n->inst->RemoveUsesFromDefs(cfg);
    n->inst->ClearFlagBit(kFlagInBlock);
}

void Scheduler::ReleaseSuccessors(SchedNode* n) {
    // Readying a successor may rewrite edges; walk a copy of the array.
    const uint32_t count = n->NumSuccs();
    SchedEdge* local[16];
    std::vector<SchedEdge*> spill;
    SchedEdge** edges = local;
    if (count > 16) {
        spill.resize(count);
        edges = spill.data();
    }
    for (uint32_t i = 0; i < count; ++i) edges[i] = n->Succ(i);
    for (uint32_t i = 0; i < count; ++i) {
        SchedEdge* e = edges[i];
        SchedNode* s = e->to;
        if (e->from != n || s->issueCycle != kNotIssued) continue;
        --s->pendingPreds;
        const int32_t ready = n->issueCycle + e->latency;
        if (ready > s->earliestCycle) s->earliestCycle = ready;
        if (s->pendingPreds == 0) MakeReady(s);
    }
}

void Scheduler::FlushLdsQueue() {
    while (SchedNode* o = FirstNode(ldsList)) {
        TakeOff(o);
        if (o->inst->OpClass() == 52) continue;
        SchedNode* pop = nullptr;
        for (uint32_t i = 0; i < o->NumSuccs() && pop == nullptr; ++i) {
            const SchedEdge* e = o->Succ(i);
            if (e->kind == kEdgeData && IsOp(e->to->inst, IROp::LDS_QPOP)) pop = e->to;
        }
        // An operation without a pop (no queued result, or one already
        // popped or not yet free to pop) has nothing to flush.
        if (pop == nullptr || pop->issueCycle != kNotIssued || pop->pendingPreds != 0) continue;
        if (!GroupRegisterFree(pop)) InsertResultCopy(pop);
        TakeOff(pop);
        if (ldsQpop == pop) ldsQpop = nullptr;
        const int32_t at = o->issueCycle + kLdsQueueLatency;
        pop->issueCycle = pop->earliestCycle = at < cycle - 1 ? at : cycle - 1;
        ++issuedCount;
        model->UncountNode(pop);
        UpdatePressure(pop);
        ReleaseSuccessors(pop);
        IssueGroup own;
        own.slot[0] = pop;
        AssignGroupRegisters(&own);
        pop->inst->ClearFlagBit(kFlagGroupedWithNext);
        block->AppendInst(pop->inst);
        ClearGroup(&own);
    }
}

void Scheduler::FinishBlock() {
    for (DList* list : {&presubList, &specialSorted, &fetchReady, &aluReady, &waiting, &carried, &ldsList,
                        &groupedWaiting, &specialLists[0], &specialLists[1], &specialLists[2]})
        Drain(list);
    while (!groupRecords.IsEmpty()) groupRecords.First()->UnlinkAndDelete();
    groupRecords.Init();
    auto release = [](SchedNode* n, bool inBlock) {
        if (inBlock) n->inst->visitStamp = 0;
        if (RegisterGroup* g = n->group) {
            uint8_t flags[4];
            StoreFlags(flags, Written(n->inst));
            g->RemoveMember(flags);
            if (g->members == 0) ArenaDeleteBlock(g);
            n->group = nullptr;
        }
        // The edge arrays' records go with the node. Edges stay until the
        // phase arena is released: most come from the graph's record pool.
        n->Release();
    };
    for (uint32_t i = 0; i < nodes->Size(); ++i) release(NodeAt(i), true);
    for (uint32_t i = 0; i < liveInNodes->Size(); ++i) release(liveInNodes->PtrAt<SchedNode>(i), false);
    nodes->size = 0;
    liveInNodes->size = 0;
    ResetLiveInIndex();
    ldsQpop = nullptr;
    pendingMova = nullptr;
}

} // namespace sc
