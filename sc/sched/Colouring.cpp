// Colouring of the interference graph and the choice of values to spill:
// register groups become wide nodes, nodes get spill costs, each register
// class is simplified (raising the colour count instead of spilling) and
// coloured lowest-first with a bias towards move partners. Runs after the
// target has built interference and coalesced; leaves every node's register
// in the node register map, or marks the nodes that got none.

#include <cstdint>
#include <cstring>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/InterferenceGraph.h"
#include "sc/sched/RegisterAllocator.h"

namespace sc {

void InterferenceGraph::MergeRegisterGroups(GrowArray* groups) {
    for (uint32_t g = 0; g < groups->Size(); ++g) {
        const AllocationGroup* group = groups->PtrAt<AllocationGroup>(g);
        if (group->count < 1) continue;
        const uint32_t head = parents[group->nodes[0]];
        Node* h = NodeAt(head);
        if (h->movePartners != nullptr) h->movePartners->size = 0;
        for (int32_t k = 1; k < group->count && k < static_cast<int32_t>(AllocationGroup::kMaxNodes); ++k) {
            const uint32_t member = parents[group->nodes[k]];
            CoalesceInto(head, member);
            ++h->width;
            Node* m = NodeAt(member);
            m->width = 0;
            m->groupHead = static_cast<int32_t>(head);
            if (m->movePartners != nullptr) m->movePartners->size = 0;
        }
    }
    // The head's list doubles once per further member, so it stands for
    // 2^(width - 1) copies: the repeats weigh a wide node's neighbours in
    // the simplify order, and the appended copies name representatives.
    for (uint32_t g = 0; g < groups->Size(); ++g) {
        const AllocationGroup* group = groups->PtrAt<AllocationGroup>(g);
        if (group->count < 1) continue;
        Node* h = NodeAt(parents[group->nodes[0]]);
        if (h->width > 1) DoubleNeighbours(h, h->width - 1);
    }
}

int32_t InterferenceGraph::SelectSpillNode(GrowArray* candidates) const {
    if (candidates->Size() == 0) return -1;
    int32_t best = -1;
    float bestRatio = 0.0f;
    for (uint32_t i = 0; i < candidates->Size(); ++i) {
        const uint32_t n = static_cast<uint32_t>(candidates->Get(i));
        const Node* node = NodeAt(n);
        if (node->workingDegree == 0) return static_cast<int32_t>(n);
        const double ratio = static_cast<double>(node->spillCost) / node->workingDegree;
        if (best < 0 || ratio < static_cast<double>(bestRatio)) {
            best = static_cast<int32_t>(n);
            bestRatio = static_cast<float>(ratio);
        }
    }
    return best;
}

// ---- Spill costs. ----

namespace {

// Costs saturate at the sentinel: a node whose cost reaches it is treated
// as one that may not be spilled, and no sum overflows.
void AddCost(InterferenceGraph::Node* node, int64_t w) {
    const int64_t sum = static_cast<int64_t>(node->spillCost) + w;
    node->spillCost = sum >= kNoSpill ? kNoSpill : static_cast<int32_t>(sum);
}

bool KeepsSpillableFixedRegister(int32_t opClass) {
    return opClass == 32 || opClass == 34 || opClass == 33 || opClass == 45 || opClass == 31;
}

} // namespace

void InterferenceGraph::ComputeSpillCosts() {
    // Every step is a saturating addition or a move to the sentinel, so the
    // order of the instructions does not change the result.
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        const int64_t w = b->level < 0 ? 0 : b->level;
        for (IRInst* inst = b->FirstInst(); inst != nullptr; inst = inst->Next()) {
            if (!inst->TestFlagBit(kFlagInBlock)) continue;
            if (HasNode(inst)) {
                Node* n = NodeAt(parents[static_cast<uint32_t>(inst->ops[0].number)]);
                if (inst->TestFlagBit(kFlagRematerialisable)) n->rematerialisable = 1;
                if (n->spillCost != kNoSpill) {
                    if (n->noRespill != 0) {
                        n->spillCost = kNoSpill;
                    } else if (!inst->TestFlagBit(kFlagRematerialisable)) {
                        if (inst->TestFlagBit(kFlagGivenRegister) && !KeepsSpillableFixedRegister(inst->OpClass()))
                            n->spillCost = kNoSpill;
                        else
                            AddCost(n, w * 128);
                    }
                }
            }
            const int32_t inputs = inst->NumInputs();
            for (int32_t k = 1; k <= inputs; ++k) {
                const IRInst* d = inst->GetParm(static_cast<uint32_t>(k));
                if (!HasNode(d)) continue;
                Node* n = NodeAt(parents[static_cast<uint32_t>(d->ops[0].number)]);
                if (n->noRespill == 0) AddCost(n, w);
            }
        }
    }
    for (uint32_t i = 0; i < static_cast<uint32_t>(nodeCount); ++i) {
        Node* n = NodeAt(i);
        const int64_t entries = n->NeighbourEntries();
        if (parents[i] == i && entries > 1) n->spillCost = static_cast<int32_t>(n->spillCost / entries);
    }
}

// ---- Colouring. ----

void InterferenceGraph::RemoveFromNeighbours(uint32_t n, GrowArray* lowList, int32_t k, int32_t c) {
    const Node* node = NodeAt(n);
    if (node->doublings > 0) {
        RemoveFromDoubledNeighbours(node, lowList, k, c);
        return;
    }
    const int32_t* classes = cfg->nodeClass;
    for (int32_t e = 0; e < node->neighbourCount; ++e) {
        const uint32_t x = node->neighbours[e];
        Node* neighbour = NodeAt(x);
        if (neighbour->workingDegree <= 0 || classes[x] != c) continue;
        if (--neighbour->workingDegree == k - 1) lowList->PushBackWord(x);
    }
}

// What walking the written-out list would do, per neighbour: a neighbour's
// degree changes only at its own entries, so it falls by its number of
// entries (down to 0), and it is queued at the entry where it reaches
// k - 1. That entry is found copy block by copy block; the neighbours are
// queued in the order of those entries.
void InterferenceGraph::RemoveFromDoubledNeighbours(const Node* node, GrowArray* lowList, int32_t k, int32_t c) {
    const int32_t* classes = cfg->nodeClass;
    const uint32_t count = static_cast<uint32_t>(node->neighbourCount);
    const int32_t rows = node->formCount;
    const int32_t doublings = node->doublings;
    Arena* arena = Phase();
    // seen[x]: 1 + x's place among the neighbours met, 0 if not met.
    auto* seen = static_cast<uint32_t*>(arena->Calloc(static_cast<size_t>(nodeCount), sizeof(uint32_t)));
    uint32_t met = 0;
    for (uint32_t e = 0; e < count * static_cast<uint32_t>(rows); ++e) {
        const uint32_t x = node->forms[e];
        if (seen[x] != 0 || NodeAt(x)->workingDegree <= 0 || classes[x] != c) continue;
        seen[x] = ++met;
    }
    if (met == 0) {
        arena->Free(seen);
        return;
    }
    struct Met {
        uint32_t node;
        int32_t row;  // the row holding the entry where it is queued
        int64_t rank; // that entry's number among its entries in the row
        int64_t seenInRow;
        int64_t position; // in the written-out list; -1: not queued
        int64_t perRow[kMaxNeighbourRows];
    };
    auto* m = static_cast<Met*>(arena->Calloc(met, sizeof(Met)));
    for (uint32_t r = 0; r < static_cast<uint32_t>(rows); ++r)
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t x = node->forms[r * count + j];
            if (seen[x] == 0) continue;
            Met& at = m[seen[x] - 1];
            at.node = x;
            ++at.perRow[r];
        }
    for (uint32_t i = 0; i < met; ++i) {
        Met& at = m[i];
        at.position = -1;
        Node* neighbour = NodeAt(at.node);
        const int64_t degree = neighbour->workingDegree;
        const int64_t entries = CopiesWeighted(doublings, 0, rows, at.perRow);
        neighbour->workingDegree = static_cast<int32_t>(degree > entries ? degree - entries : 0);
        if (degree < k || degree - entries > k - 1) continue;
        // Its (degree - k + 1)-th entry: walk down the copy numbers' bits.
        int64_t left = degree - k + 1;
        uint64_t copy = 0;
        int32_t ones = 0;
        for (int32_t b = doublings - 1; b >= 0; --b) {
            const int64_t below = CopiesWeighted(b, ones, rows, at.perRow);
            if (left <= below) continue;
            left -= below;
            copy |= uint64_t{1} << b;
            ++ones;
        }
        at.row = ones < rows ? ones : rows - 1;
        at.rank = left;
        at.position = static_cast<int64_t>(copy) * count;
    }
    for (uint32_t r = 0; r < static_cast<uint32_t>(rows); ++r)
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t x = node->forms[r * count + j];
            if (seen[x] == 0) continue;
            Met& at = m[seen[x] - 1];
            if (at.position >= 0 && at.row == static_cast<int32_t>(r) && ++at.seenInRow == at.rank) at.position += j;
        }
    // Few neighbours reach k - 1 at once: insertion by position.
    uint32_t queued = 0;
    for (uint32_t i = 0; i < met; ++i) {
        if (m[i].position < 0) continue;
        const Met at = m[i];
        uint32_t p = queued++;
        for (; p > 0 && m[p - 1].position > at.position; --p) m[p] = m[p - 1];
        m[p] = at;
    }
    for (uint32_t i = 0; i < queued; ++i) lowList->PushBackWord(m[i].node);
    arena->Free(m);
    arena->Free(seen);
}

namespace {

// Per register class, what colouring works with.
struct ClassWork {
    int32_t k = 1;    // colours of the simplify phase
    int32_t size = 0; // registers of the class
    int32_t members = 0;
    GrowArray* low = nullptr;
    GrowArray* stack = nullptr;
    BitSet* forbidden = nullptr;
};

} // namespace

bool InterferenceGraph::Colour(bool afterSpill) {
    TargetQueries* target = compiler->target;
    Arena* arena = Phase();
    int32_t* map = cfg->nodeRegister;
    const int32_t* classes = cfg->nodeClass;
    if (spilled != nullptr) spilled->ClearAll();
    uint32_t classCount = target->RegisterClassCount();
    if (classCount > kMaxRegisterClasses) classCount = kMaxRegisterClasses;
    int32_t sizes[kMaxRegisterClasses] = {};
    target->GetRegisterClassSizes(sizes, compiler);
    ClassWork work[kMaxRegisterClasses];
    for (uint32_t c = 0; c < classCount; ++c) {
        work[c].k = fixedPerClass[c] > 1 ? fixedPerClass[c] : 1;
        work[c].size = sizes[c] > 0 ? sizes[c] : 0;
        work[c].low = GrowArray::Create(arena);
        work[c].stack = GrowArray::Create(arena);
        work[c].forbidden = BitSet::Create(static_cast<uint32_t>(work[c].size), arena);
    }
    auto classOf = [&](uint32_t n) -> int32_t {
        const int32_t c = classes[n];
        return c >= 0 && static_cast<uint32_t>(c) < classCount ? c : -1;
    };

    // Physical registers become colours relative to their class.
    for (uint32_t i = 0; i < static_cast<uint32_t>(physicalNodeCount) && i < static_cast<uint32_t>(nodeCount); ++i)
        if (classOf(i) >= 0 && map[i] >= 0) map[i] -= classBases[classOf(i)];

    for (uint32_t n = static_cast<uint32_t>(physicalNodeCount); n < static_cast<uint32_t>(nodeCount); ++n) {
        const int32_t c = classOf(n);
        Node* node = NodeAt(n);
        if (c < 0 || parents[n] != n || node->width < 1) continue;
        ClassWork& w = work[c];
        ++w.members;
        node->workingDegree = CountNeighboursWithColour(node, n, classes);
        if (node->workingDegree == 0)
            w.stack->PushBackWord(n);
        else if (node->workingDegree < w.k && !(c == 0 && afterSpill))
            w.low->PushBackWord(n);
    }

    bool uncoloured = false;
    const bool maySpill =
        (target->TargetFlags() & kTargetFlagSpilling) != 0 && compiler->OptFlag(kOptTolerateColouringFailure);
    for (uint32_t cu = 0; cu < classCount; ++cu) {
        const int32_t c = static_cast<int32_t>(cu);
        ClassWork& w = work[cu];
        if (afterSpill && c == 0) {
            // Spill order: cheapest per degree first onto the stack, so it
            // is coloured last.
            for (uint32_t n = static_cast<uint32_t>(physicalNodeCount); n < static_cast<uint32_t>(nodeCount); ++n)
                if (classOf(n) == 0 && parents[n] == n) w.low->PushBackWord(n);
            while (w.low->Size() > 0) {
                const int32_t n = SelectSpillNode(w.low);
                w.low->Remove(static_cast<Word>(n));
                NodeAt(static_cast<uint32_t>(n))->workingDegree = 0;
                w.stack->PushBackWord(static_cast<Word>(n));
            }
        } else {
            // Simplify without spilling: when stuck, one more colour.
            // The class's roots in node order, made when first stuck: a
            // degree below K never reaches K again (degrees only fall, K
            // only rises), so each raise drops those nodes for good.
            uint32_t* waiting = nullptr;
            uint32_t waitingCount = 0;
            while (static_cast<int32_t>(w.stack->Size()) < w.members) {
                while (w.low->Size() > 0) {
                    const uint32_t n = static_cast<uint32_t>(w.low->Pop());
                    NodeAt(n)->workingDegree = 0;
                    w.stack->PushBackWord(n);
                    RemoveFromNeighbours(n, w.low, w.k, c);
                }
                if (static_cast<int32_t>(w.stack->Size()) >= w.members) break;
                if (waiting == nullptr) {
                    const uint32_t first = static_cast<uint32_t>(physicalNodeCount);
                    const uint32_t end = static_cast<uint32_t>(nodeCount);
                    waiting = static_cast<uint32_t*>(
                        arena->Malloc(static_cast<size_t>(end > first ? end - first : 1) * sizeof(uint32_t)));
                    for (uint32_t n = first; n < end; ++n)
                        if (classOf(n) == c && parents[n] == n) waiting[waitingCount++] = n;
                }
                // Raising K one by one queues nothing until it passes the
                // smallest waiting degree; go there at once.
                int64_t least = -1;
                uint32_t still = 0;
                for (uint32_t i = 0; i < waitingCount; ++i) {
                    const uint32_t n = waiting[i];
                    const int32_t d = NodeAt(n)->workingDegree;
                    if (d < w.k) continue;
                    waiting[still++] = n;
                    if (least < 0 || d < least) least = d;
                }
                waitingCount = still;
                if (least < 0) break; // nothing is waiting
                w.k = static_cast<int32_t>(least) + 1;
                for (uint32_t i = 0; i < waitingCount; ++i)
                    if (NodeAt(waiting[i])->workingDegree == w.k - 1) w.low->PushBackWord(waiting[i]);
            }
            if (waiting != nullptr) arena->Free(waiting);
        }

        // Select: lowest free colours, a move partner's colour first. The
        // registers that are not allocatable are the same for every node
        // (claiming one changes only the free set).
        BitSet* reserved = BitSet::Create(static_cast<uint32_t>(w.size), arena);
        for (int32_t r = 0; r < w.size; ++r)
            if (!cfg->IsRegisterAllocatable(classBases[cu] + r)) reserved->Set(static_cast<uint32_t>(r));
        while (w.stack->Size() > 0) {
            std::memcpy(w.forbidden->Words(), reserved->Words(),
                        static_cast<size_t>(reserved->WordCount()) * sizeof(uint32_t));
            const uint32_t n = static_cast<uint32_t>(w.stack->Pop());
            Node* node = NodeAt(n);
            // Through the parent array: a neighbour merged into another
            // node holds that node's register.
            auto forbid = [&](uint32_t entry) {
                const uint32_t x = parents[entry];
                if (classes[x] == c && map[x] >= 0) w.forbidden->Set(static_cast<uint32_t>(map[x]));
            };
            if (node->doublings > 0) {
                // Every row is some copy's; the copies add no other entries.
                for (size_t e = 0; e < static_cast<size_t>(node->neighbourCount) * node->formCount; ++e)
                    forbid(node->forms[e]);
            } else {
                for (int32_t e = 0; e < node->neighbourCount; ++e) forbid(node->neighbours[e]);
            }
            int32_t colour = -1;
            for (uint32_t m = 0; m < node->MovePartnerCount(); ++m) {
                const int32_t partner = map[node->movePartners->PtrAt<Node>(m)->index];
                if (partner >= 0 && !w.forbidden->Test(static_cast<uint32_t>(partner))) {
                    colour = partner;
                    break;
                }
            }
            if (colour < 0)
                colour = w.forbidden->FindClearRun(static_cast<uint32_t>(node->width > 0 ? node->width : 0));
            if (colour < 0) {
                if (!maySpill) compiler->Error(kErrorRegisterAllocation);
                uncoloured = true;
                if (node->noRespill == 0 || node->rematerialisable != 0) spilled->Set(n);
                continue;
            }
            for (int32_t k = 0; k < node->width; ++k) {
                map[n + static_cast<uint32_t>(k)] = colour + k;
                cfg->ClaimRegister(classBases[cu] + colour + k);
            }
        }
        ArenaDeleteBlock(reserved);
    }

    // Coalesced nodes share their representative's register; then every
    // colour becomes a physical register again. An uncoloured node keeps -1.
    cfg->nextTempIndex = nodeCount;
    for (uint32_t n = static_cast<uint32_t>(physicalNodeCount); n < static_cast<uint32_t>(nodeCount); ++n)
        map[n] = map[parents[n]];
    for (uint32_t n = 0; n < static_cast<uint32_t>(nodeCount); ++n)
        if (classOf(n) >= 0 && map[n] >= 0) map[n] += classBases[classOf(n)];
    return uncoloured;
}

} // namespace sc
