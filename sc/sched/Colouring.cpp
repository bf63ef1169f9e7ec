// Colouring of the interference graph and the choice of values to spill:
// register groups become wide nodes, nodes get spill costs, each register
// class is simplified (raising the colour count instead of spilling) and
// coloured lowest-first with a bias towards move partners. Runs after the
// target has built interference and coalesced; leaves every node's register
// in the node register map, or marks the nodes that got none.

#include <cstdint>

#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/GrowArray.h"
#include "sc/sched/InterferenceGraph.h"

namespace sc {

void InterferenceGraph::MergeRegisterGroups(GrowArray* groups) {
    for (uint32_t g = 0; g < groups->Size(); ++g) {
        const AllocationGroup* group = groups->PtrAt<AllocationGroup>(g);
        if (group->count < 1) continue;
        const uint32_t head = parents[group->nodes[0]];
        Node* h = NodeAt(head);
        h->movePartners->size = 0;
        for (int32_t k = 1; k < group->count && k < static_cast<int32_t>(AllocationGroup::kMaxNodes); ++k) {
            const uint32_t member = parents[group->nodes[k]];
            CoalesceInto(head, member);
            ++h->width;
            Node* m = NodeAt(member);
            m->width = 0;
            m->groupHead = static_cast<int32_t>(head);
            m->movePartners->size = 0;
        }
    }
    // The head's list doubles once per further member, so it ends 2^(width
    // - 1) times as long: the repeats weigh a wide node's neighbours in the
    // simplify order, and the appended copies name representatives.
    for (uint32_t g = 0; g < groups->Size(); ++g) {
        const AllocationGroup* group = groups->PtrAt<AllocationGroup>(g);
        if (group->count < 1) continue;
        Node* h = NodeAt(parents[group->nodes[0]]);
        for (int32_t k = 1; k < h->width; ++k) {
            const int32_t count = h->neighbourCount;
            if (count > 0x7FFFFFFF - count) compiler->Error(kErrorOutOfMemory);
            int32_t slot = 0;
            NeighbourChunk* write = nullptr;
            LastNeighbourSlot(h, &slot, &write);
            const NeighbourChunk* read = h->neighbours;
            for (int32_t e = 0; e < count; ++e) {
                const int32_t s = e % static_cast<int32_t>(NeighbourChunk::kEntries);
                if (e > 0 && s == 0) read = read->next;
                const uint32_t entry = parents[read->entries[s]];
                AppendNeighbour(h, &slot, &write);
                write->entries[slot] = entry;
            }
        }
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

} // namespace sc
