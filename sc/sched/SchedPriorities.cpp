// The keys of the ready order and the block-wide settings: heights, fetch
// depths, urgency and descendant counts per node; whether the block is
// resource-bound or scheduled in windowed mode and how many fetches a fetch
// phase holds; the ready order itself, readiness, the pressure benefit of a
// ready node, the opening and closing of fetch phases between groups, and
// the grouping of fixed outputs that are released together. Runs on the
// dependence graph before the issue loop; fatal errors 11 and 5 end the
// compile from here.

#include <bit>
#include <cstring>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/GrowArray.h"
#include "sc/core/OpInfo.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/CFG.h"
#include "sc/sched/FetchModel.h"
#include "sc/sched/MachineModel.h"
#include "sc/sched/SchedUtil.h"
#include "sc/sched/Scheduler.h"

namespace sc {

using namespace sched;

namespace {

constexpr uint32_t kFetchResources = 256;
// Fetch depths whose fetch counts are kept.
constexpr int32_t kCountedDepths = 4;

int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

bool IsExportClass(const IRInst* i) { return i->OpClass() == 18 || i->OpClass() == 14; }

// Fences: the fetch models read their fence word.
constexpr int32_t kOpClassFence = 50;

} // namespace

bool Scheduler::AskFetchModel(const IRInst* inst) const {
    return fetchModel->IsFetchOrMemoryInst(inst) || fetchModel->IsMemoryOrEmitInst(inst);
}

namespace {

// IsFetchNode without a kept answer: the fetch model's, kept when the
// opcode and class decide it. Out of line, so that the lookup of a kept
// answer (nearly every call) saves and restores nothing.
[[gnu::noinline]] bool LearnFetchAnswer(const Scheduler* s, const IRInst* inst) {
    const OpInfo* desc = inst->desc;
    if (desc == nullptr || desc->opClass == kOpClassFence || desc->opcode < 0 ||
        static_cast<uint32_t>(desc->opcode) >= kIROpCount)
        return s->AskFetchModel(inst);
    if (s->fetchAnswersOf != s->fetchModel) {
        for (Scheduler::FetchAnswer& a : s->fetchAnswers) a.known = 0;
        s->fetchAnswersOf = s->fetchModel;
    }
    Scheduler::FetchAnswer& kept = s->fetchAnswers[desc->opcode];
    if (kept.known != 0 && kept.opClass == desc->opClass) return kept.fetch != 0;
    const bool fetch = s->AskFetchModel(inst);
    kept = Scheduler::FetchAnswer{desc->opClass, 1, static_cast<uint8_t>(fetch ? 1 : 0)};
    return fetch;
}

} // namespace

bool Scheduler::IsFetchNode(const SchedNode* n) const {
    // Asked several times per node. The fetch models answer from the
    // opcode and its class alone, except for fences, whose answer reads the
    // instruction's fence word; so the other answers are kept per opcode
    // (with the class, and for one fetch model at a time). A negative
    // opcode fails the unsigned bound too.
    const OpInfo* desc = n->inst->desc;
    if (desc != nullptr && desc->opClass != kOpClassFence && static_cast<uint32_t>(desc->opcode) < kIROpCount &&
        fetchAnswersOf == fetchModel) {
        const FetchAnswer& kept = fetchAnswers[desc->opcode];
        if (kept.known != 0 && kept.opClass == desc->opClass) return kept.fetch != 0;
    }
    return LearnFetchAnswer(this, n->inst);
}

void Scheduler::ComputePriorities(int32_t liveInRegisterWriters) {
    Arena* arena = PhaseArena();
    const uint32_t count = nodes->Size();
    BitSet* resources = BitSet::Create(kFetchResources, arena);
    uint32_t* masks = static_cast<uint32_t*>(arena->Calloc(count > 0 ? count : 1, sizeof(uint32_t)));
    model->ResetCounters();
    int32_t perDepth[kCountedDepths] = {0, 0, 0, 0};
    int32_t maxFD = 0;
    int32_t maxH = 0;
    int32_t nonExportFetches = 0;
    bool deepFetch = false;
    const int64_t depthLimit = compiler->target->FetchDepthLimit();
    const bool vertexProgram = (cfg->flags & kGraphKindVertex) != 0;

    // Bit k: node i + k + 1 is flexible, else first-unit only, else
    // second-unit only (positions past the block are none), where the
    // descendant masks have their bits. Exact because a node's class is set
    // at its own step, before the steps of the nodes below it (the walk
    // goes up from the block's end), and nothing in the walk changes the
    // class of another node or moves a node of the array.
    uint32_t flexAbove = 0, vecAbove = 0, scalarAbove = 0;
    for (uint32_t i = count; i-- > 0;) {
        SchedNode* n = NodeAt(i);
        IRInst* inst = n->inst;
        n->flexible = Opt(48) && model->IsFlexible(n) ? 1 : 0;
        n->slotClass = static_cast<int8_t>(model->GetSlotClass(inst));
        model->AdjustNode(n);
        model->PrepareNode(n);

        // A texture-index projection names a register the block may not
        // overwrite (unless the target keeps index registers apart).
        const uint32_t tflags = targetFlags;
        const bool indexApart = (tflags & 0x1000000) != 0 && (tflags & 0x2000000) == 0;
        if (IsOp(inst, IROp::IR_PROJECTION) && inst->ops[0].type == kRegTypeTBI && !indexApart) {
            const int32_t r = inst->GetValueNumber(0);
            if (r >= 0 && r < regCount) freeRegs->Clear(static_cast<uint32_t>(r));
        }

        model->CountNode(n);
        // The walk changes no edge array; masks[j] for j > i is final.
        uint32_t mask = 0;
        SchedEdge* const* succs = n->Succs()->data;
        const uint32_t succCount = n->NumSuccs();
        for (uint32_t k = 0; k < succCount; ++k) {
            SchedEdge* e = succs[k];
            SchedNode* s = e->to;
            ++s->pendingPreds;
            n->height = Max(n->height, e->latency + s->height);
            const int64_t j = s->position;
            if (j > static_cast<int64_t>(i)) {
                const int64_t shift = j - static_cast<int64_t>(i);
                if (shift < 32 && j < static_cast<int64_t>(count)) mask |= masks[j] << shift;
                if (shift - 1 < 32) mask |= 1u << (shift - 1);
            }
        }
        masks[i] = mask;

        maxFD = Max(maxFD, n->fetchDepth);
        if (maxFD >= depthLimit) compiler->Error(kErrorSchedulerLimit);

        const bool fetch = IsFetchNode(n);
        if (fetch) {
            if (n->fetchDepth < kCountedDepths) ++perDepth[n->fetchDepth];
            if (n->fetchDepth > 0) deepFetch = true;
            if (!IsExportClass(inst)) ++nonExportFetches;
            if (inst->IsTextureOrDerivative()) {
                const int32_t resource = static_cast<int32_t>(inst->AreaWord(1));
                if (resource >= static_cast<int32_t>(kFetchResources)) compiler->Error(kErrorResourceLimit);
                if (resource >= 0) resources->Set(static_cast<uint32_t>(resource));
            }
        }
        n->order = static_cast<int32_t>(i);

        if (n->urgent == 0) {
            const bool exportDependence = !Opt(95) && vertexProgram && inst->TestFlagBit(kFlagPinned);
            if (exportDependence || IsKillToKN(inst)) n->urgent = 1;
        }
        SchedEdge* const* preds = n->Preds()->data;
        const uint32_t predCount = n->NumPreds();
        for (uint32_t k = 0; k < predCount; ++k) {
            SchedEdge* e = preds[k];
            if (e->kind != kEdgeData) continue;
            SchedNode* p = e->from;
            for (uint32_t c = 0; c < 4; ++c) p->pendingReaders[c] += e->channels[c] != 0 ? 1 : 0;
            if (n->urgent != 0) p->urgent = 1;
            const int32_t step = fetch && !fetchModel->IsMemoryOrEmitInst(p->inst) ? 1 : 0;
            p->fetchDepth = Max(p->fetchDepth, n->fetchDepth + step);
        }
        // Counted apart and added once: the counts are narrow fields.
        const uint32_t flexDesc = static_cast<uint32_t>(std::popcount(masks[i] & flexAbove));
        const uint32_t vecDesc = static_cast<uint32_t>(std::popcount(masks[i] & vecAbove));
        const uint32_t scalarDesc = static_cast<uint32_t>(std::popcount(masks[i] & scalarAbove));
        if (flexDesc != 0) n->flexDesc += flexDesc;
        if (vecDesc != 0) n->vecDesc += vecDesc;
        if (scalarDesc != 0) n->scalarDesc += scalarDesc;
        maxH = Max(maxH, n->height);
        // Node i joins the windows of the nodes below it.
        const uint32_t flex = n->flexible != 0 ? 1u : 0u;
        flexAbove = flexAbove << 1 | flex;
        vecAbove = vecAbove << 1 | (flex == 0 && n->slotClass == kSlotClassFirstUnit ? 1u : 0u);
        scalarAbove = scalarAbove << 1 | (flex == 0 && n->slotClass == kSlotClassSecondUnit ? 1u : 0u);
    }

    const int32_t est = model->EstimateCycles();
    blockHeight = maxH;
    estimatedCycles = est;
    resourceBound = est >= maxH ? 1 : 0;

    if (depthLimit > 4) {
        fetchPhaseSize = model->FetchPhaseSize();
        int32_t most = 0;
        for (int32_t c : perDepth) most = Max(most, c);
        windowed = model->UseWindowedMode(most, maxH, est, liveInRegisterWriters, nonExportFetches) ? 1 : 0;
        if (windowed != 0) fetchPhaseSize = model->FetchPhaseSizeWindowed();
    } else {
        // Spread the fetches of the deepest level over the spare phases.
        int32_t sorted[kCountedDepths] = {0, 0, 0, 0};
        const int32_t levels = Min(maxFD, kCountedDepths - 1) + 1;
        for (int32_t d = 0; d < levels; ++d) sorted[d] = perDepth[d];
        for (int32_t x = 0; x < levels; ++x)
            for (int32_t y = x + 1; y < levels; ++y)
                if (sorted[y] > sorted[x]) {
                    const int32_t t = sorted[x];
                    sorted[x] = sorted[y];
                    sorted[y] = t;
                }
        const int32_t a = sorted[0], b = sorted[1], c = sorted[2];
        const int32_t spare = static_cast<int32_t>(depthLimit) - maxFD - 1;
        if (spare <= 0) {
            fetchPhaseSize = a;
        } else {
            int32_t q = Max(a / (spare + 1), b);
            if ((spare + 1) * q < a) ++q;
            fetchPhaseSize = q;
            if (spare == 2 && 2 * b > a) {
                int32_t r = Max(a / 2, c);
                if (2 * r < a) ++r;
                fetchPhaseSize = Min(fetchPhaseSize, r);
            }
        }
        windowed = model->UseWindowedMode(a, maxH, est, liveInRegisterWriters, nonExportFetches) ? 1 : 0;
        uint32_t distinct = 0;
        for (uint32_t r = 0; r < kFetchResources; ++r)
            if (resources->Test(r)) ++distinct;
        if (windowed != 0 || (deepFetch && distinct > 6))
            fetchPhaseSize = Max(fetchPhaseSize, 1);
        else
            fetchPhaseSize = Max(fetchPhaseSize, 1024);
    }
    fetchNodeCount += nonExportFetches;
    arena->Free(masks);
    ArenaDeleteBlock(resources);
}

int32_t Scheduler::CompareNodes(const SchedNode* a, const SchedNode* b) const {
    auto flag = [](uint8_t x, uint8_t y) { return x == y ? 0 : (x != 0 ? 1 : -1); };
    int32_t d = 0;
    if (windowed != 0) {
        if ((d = a->pressureBenefit - b->pressureBenefit) != 0) return d;
        return b->order - a->order;
    }
    if ((d = flag(a->urgent, b->urgent)) != 0) return d;
    if (resourceBound != 0) {
        if ((d = model->ResourcePriorityBound(a) - model->ResourcePriorityBound(b)) != 0) return d;
        if ((d = a->fetchDepth - b->fetchDepth) != 0) return d;
        if ((d = a->height - b->height) != 0) return d;
    } else {
        if ((d = a->height - b->height) != 0) return d;
        if ((d = flag(b->flexible, a->flexible)) != 0) return d;
        if ((d = model->ResourcePriority(a) - model->ResourcePriority(b)) != 0) return d;
        if ((d = a->fetchDepth - b->fetchDepth) != 0) return d;
    }
    if ((d = a->pressureBenefit - b->pressureBenefit) != 0) return d;
    return b->order - a->order;
}

bool Scheduler::IsReady(const SchedNode* n) const {
    if (n->earliestCycle > cycle) return false;
    if (!fetchModel->IsFetchOrMemoryInst(n->inst)) return true;
    // Dependent fetches never share a fetch phase.
    for (uint32_t k = 0; k < n->NumPreds(); ++k) {
        const SchedEdge* e = n->Pred(k);
        if (e->kind != kEdgeData || e->fromIsFetch == 0) continue;
        const SchedNode* p = e->from;
        if (InBlockNode(p) && fetchModel->IsFetchOrMemoryInst(p->inst) && p->issueCycle >= lastPhaseEnd) return false;
    }
    return true;
}

int32_t Scheduler::PressureDelta(SchedNode* n) {
    int32_t delta = HoldsGprValue(n->inst) ? static_cast<int32_t>(CountChannels(Written(n->inst))) : 0;
    for (uint32_t pass = 0; pass < 2; ++pass) {
        for (uint32_t k = 0; k < n->NumPreds(); ++k) {
            SchedEdge* e = n->Pred(k);
            if (e->kind != kEdgeData) continue;
            SchedNode* p = e->from;
            for (uint32_t c = 0; c < 4; ++c) {
                if (e->channels[c] == 0) continue;
                if (pass == 0) {
                    if (--p->pendingReaders[c] == 0 && HoldsGprValue(p->inst)) --delta;
                } else {
                    ++p->pendingReaders[c];
                }
            }
        }
    }
    return delta;
}

void Scheduler::FetchPhaseControl(int32_t newFetchesAtMaxDepth, int32_t maxNewFetchHeight) {
    if (inFetchPhase != 0) {
        bool close = fetchReady.IsEmpty();
        if (!close && phaseFetchCount >= fetchPhaseSize && !aluReady.IsEmpty())
            close = windowed != 0 ? !(minReadyFetchOrder < minReadyAluOrder) : !(maxNewFetchHeight >= blockHeight);
        if (close) {
            inFetchPhase = 0;
            lastPhaseEnd = cycle;
        }
        return;
    }
    if (!ldsList.IsEmpty()) return;
    bool open = false;
    if (aluReady.IsEmpty()) {
        open = maxReadyFetchDepth >= maxReadyAluFetchDepth || newFetchesAtMaxDepth >= fetchPhaseSize;
    } else if (!fetchReady.IsEmpty()) {
        if ((cfg->flags & kGraphKindVertex) != 0 && model->IsClauseEmpty()) {
            open = true;
        } else if (maxReadyFetchDepth < maxReadyAluFetchDepth && newFetchesAtMaxDepth < fetchPhaseSize) {
            open = windowed != 0 && static_cast<int64_t>(minReadyAluOrder) >
                                        static_cast<int64_t>(minReadyFetchOrder) + model->WindowSize();
        } else if (windowed != 0) {
            open = minReadyFetchOrder < minReadyAluOrder;
        } else {
            const int32_t d = cycle - lastPhaseEnd;
            open = d >= 8 || maxNewFetchHeight > blockHeight - d;
        }
    }
    if (!open) return;
    inFetchPhase = 1;
    phaseDepth = maxReadyFetchDepth;
    phaseFetchCount = 0;
}

void Scheduler::GroupFixedOutputs() {
    const uint32_t count = nodes->Size();
    for (uint32_t i = 0; i < count; ++i) {
        SchedNode* n = NodeAt(i);
        for (uint32_t k = 0; k < n->NumPreds(); ++k) {
            const SchedEdge* e = n->Pred(k);
            n->depth = Max(n->depth, e->latency + e->from->depth);
        }
    }
    // Fixed outputs, deepest first; equal depths keep block order.
    Arena* arena = PhaseArena();
    GrowArray* list = GrowArray::Create(arena);
    for (uint32_t i = 0; i < count; ++i) {
        SchedNode* n = NodeAt(i);
        if (!n->inst->TestFlagBit(kFlagFixedOutput)) continue;
        uint32_t at = list->Size();
        for (uint32_t k = 0; k < list->Size(); ++k)
            if (list->PtrAt<SchedNode>(k)->depth < n->depth) {
                at = k;
                break;
            }
        *list->InsertAt(at) = reinterpret_cast<Word>(n);
    }
    // Grouped nodes are held back until all of them are ready, so no
    // grouped node may depend on another, directly or through other nodes:
    // it would never become ready. reach[x] lists the fixed outputs that
    // fixed output x reaches.
    const uint32_t f = list->Size();
    uint8_t* reach = static_cast<uint8_t*>(arena->Calloc(f > 0 ? static_cast<size_t>(f) * f : 1, 1));
    uint8_t* seen = static_cast<uint8_t*>(arena->Calloc(count > 0 ? count : 1, 1));
    GrowArray* stack = GrowArray::Create(arena);
    for (uint32_t x = 0; x < f; ++x) {
        std::memset(seen, 0, count > 0 ? count : 1);
        stack->size = 0;
        stack->PushBackPtr(list->PtrAt<SchedNode>(x));
        while (stack->Size() > 0) {
            SchedNode* m = reinterpret_cast<SchedNode*>(stack->Pop());
            for (uint32_t k = 0; k < m->NumSuccs(); ++k) {
                SchedNode* s = m->Succ(k)->to;
                if (!InBlockNode(s) || seen[s->position] != 0) continue;
                seen[s->position] = 1;
                stack->PushBackPtr(s);
            }
        }
        for (uint32_t y = 0; y < f; ++y)
            if (seen[list->PtrAt<SchedNode>(y)->position] != 0) reach[x * f + y] = 1;
    }
    // Indices of list entries, kept apart from list order as entries leave.
    GrowArray* pending = GrowArray::Create(arena);
    for (uint32_t x = 0; x < f; ++x) pending->PushBackWord(x);
    GrowArray* grouped = GrowArray::Create(arena);
    auto independent = [&](uint32_t x, const GrowArray* others) {
        for (uint32_t k = 0; k < others->Size(); ++k) {
            const uint32_t y = static_cast<uint32_t>(others->Get(k));
            if (reach[x * f + y] != 0 || reach[y * f + x] != 0) return false;
        }
        return true;
    };
    groupedCount = 0;
    GrowArray* members = GrowArray::Create(arena);
    while (pending->Size() > 0) {
        const uint32_t ai = static_cast<uint32_t>(pending->Get(0));
        pending->RemoveAt(0);
        SchedNode* a = list->PtrAt<SchedNode>(ai);
        model->Reset();
        model->AddInst(a->inst);
        members->size = 0;
        members->PushBackWord(ai);
        const bool aFree = independent(ai, grouped);
        for (uint32_t k = 0; k < pending->Size();) {
            const uint32_t bi = static_cast<uint32_t>(pending->Get(k));
            SchedNode* b = list->PtrAt<SchedNode>(bi);
            if (!aFree || !independent(bi, members) || !independent(bi, grouped) || !model->CanAddInst(b->inst)) {
                ++k;
                continue;
            }
            model->AddInst(b->inst);
            b->grouped = 1;
            a->grouped = 1;
            ++groupedCount;
            members->PushBackWord(bi);
            pending->RemoveAt(k);
        }
        if (a->grouped != 0) {
            ++groupedCount;
            for (uint32_t k = 0; k < members->Size(); ++k) grouped->PushBackWord(members->Get(k));
        }
    }
    model->Reset();
}

} // namespace sc
