// The interference graph's structure: nodes, edges, chunked neighbour
// lists, the union-find forest and node merging. Colouring and spill choice
// on it are in Colouring.cpp.

#include "sc/sched/InterferenceGraph.h"

#include <cstring>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/TargetQueries.h"

namespace sc {

uint32_t UnionFindFind(uint32_t x, uint32_t* parents) {
    uint32_t root = x;
    while (parents[root] != root) root = parents[root];
    while (parents[x] != root) {
        const uint32_t next = parents[x];
        parents[x] = root;
        x = next;
    }
    return root;
}

InterferenceGraph::InterferenceGraph(CFG* g, Compiler* c, Arena* arena) : edges(arena), cfg(g), compiler(c) {}

Arena* InterferenceGraph::Phase() const {
    return compiler->phaseArena != nullptr ? compiler->phaseArena : compiler->irArena;
}

InterferenceGraph* InterferenceGraph::Create(CFG* cfg, Compiler* compiler, int32_t physicalCount, int32_t nodeCount) {
    Arena* arena = compiler->phaseArena != nullptr ? compiler->phaseArena : compiler->irArena;
    auto* g = ArenaNew<InterferenceGraph>(arena, cfg, compiler, arena);
    g->physicalNodeCount = physicalCount;
    if (nodeCount <= 0) return g;
    const uint32_t n = static_cast<uint32_t>(nodeCount);
    g->parents = static_cast<uint32_t*>(arena->Calloc(n, sizeof(uint32_t)));
    g->nodes = GrowArray::Create(arena);
    g->nodeCount = nodeCount;
    for (uint32_t i = 0; i < n; ++i) g->nodes->PushBackPtr(g->NewNode(i));
    compiler->target->GetRegisterClassBases(g->classBases, compiler);
    g->spilled = BitSet::Create(n, arena);
    return g;
}

InterferenceGraph::Node* InterferenceGraph::NewNode(uint32_t index) {
    Node* node = ArenaNew<Node>(Phase());
    node->index = index;
    node->movePartners = GrowArray::Create(Phase());
    parents[index] = index;
    return node;
}

NeighbourChunk* InterferenceGraph::NewChunk() { return ArenaNew<NeighbourChunk>(Phase()); }

void InterferenceGraph::Destroy() {
    // Last made, first offered back, so the arena can take back what it can.
    if (mergeMarks != nullptr) Phase()->Free(mergeMarks);
    if (spilled != nullptr) ArenaDeleteBlock(spilled);
    if (nodes != nullptr) {
        for (uint32_t i = static_cast<uint32_t>(nodeCount); i-- > 0;) {
            Node* node = NodeAt(i);
            if (node == nullptr) continue;
            if (node->forms != nullptr) Phase()->Free(node->forms);
            ArenaOf(node)->Free(node->movePartners->data);
            ArenaDeleteBlock(node->movePartners);
            ArenaDeleteBlock(node);
        }
        Phase()->Free(nodes->data);
        ArenaDeleteBlock(nodes);
    }
    edges.Release();
    if (parents != nullptr) Phase()->Free(parents);
    ArenaDeleteBlock(this);
}

InterferenceGraph::Node* InterferenceGraph::NodeAt(uint32_t n) const {
    return nodes != nullptr ? nodes->PtrAt<Node>(n) : nullptr;
}

void InterferenceGraph::AddNodes(uint32_t n) {
    if (n == 0) return;
    const uint64_t grown = static_cast<uint64_t>(nodeCount) + n;
    if (grown > 0x7FFFFFFF) compiler->Error(kErrorOutOfMemory);
    const uint32_t old = static_cast<uint32_t>(nodeCount);
    const uint32_t total = static_cast<uint32_t>(grown);
    Arena* arena = Phase();
    // Pair indices do not depend on the node count: the edge set stays.
    auto* fresh = static_cast<uint32_t*>(arena->Calloc(total, sizeof(uint32_t)));
    if (old > 0) std::memcpy(fresh, parents, static_cast<size_t>(old) * sizeof(uint32_t));
    if (parents != nullptr) arena->Free(parents);
    parents = fresh;
    BitSet* set = BitSet::Create(total, arena);
    if (spilled != nullptr) {
        std::memcpy(set->Words(), spilled->Words(), static_cast<size_t>(spilled->WordCount()) * sizeof(uint32_t));
        ArenaDeleteBlock(spilled);
    }
    spilled = set;
    if (nodes == nullptr) nodes = GrowArray::Create(arena);
    nodeCount = static_cast<int32_t>(total);
    for (uint32_t i = old; i < total; ++i) nodes->PushBackPtr(NewNode(i));
    if (old == 0) compiler->target->GetRegisterClassBases(classBases, compiler);
}

uint32_t InterferenceGraph::NewTempNode() {
    const int32_t node = cfg->NewTempNode();
    ++tempsPerClass[0];
    return static_cast<uint32_t>(node);
}

bool InterferenceGraph::IsSpilled(uint32_t n) const {
    return n < static_cast<uint32_t>(nodeCount) && spilled != nullptr && spilled->Test(n);
}

// ---- Edges. ----

void InterferenceGraph::AddInterference(uint32_t a, uint32_t b) {
    if (a == b || !edges.Insert(EdgeSet::PairIndex(a, b))) return;
    AppendNeighbourEntry(NodeAt(a), b);
    AppendNeighbourEntry(NodeAt(b), a);
}

bool InterferenceGraph::HasEdge(uint32_t a, uint32_t b) const {
    return a != b && edges.Contains(EdgeSet::PairIndex(a, b));
}

void InterferenceGraph::AddEdgeBit(uint32_t a, uint32_t b) {
    if (a != b) edges.Insert(EdgeSet::PairIndex(a, b));
}

void InterferenceGraph::RemoveEdge(uint32_t a, uint32_t b) {
    if (a != b) edges.Remove(EdgeSet::PairIndex(a, b));
}

void InterferenceGraph::ResetDegrees() {
    for (uint32_t i = 0; i < static_cast<uint32_t>(nodeCount); ++i) {
        Node* node = NodeAt(i);
        node->neighbourCount = 0;
        DropForms(node);
    }
}

// ---- Neighbour lists. ----

void InterferenceGraph::LastNeighbourSlot(Node* node, int32_t* slot, NeighbourChunk** chunk) {
    ExpandNeighbours(node);
    if (node->neighbours == nullptr) {
        *chunk = nullptr;
        *slot = NeighbourChunk::kEntries - 1;
        return;
    }
    if (node->neighbourCount <= 0) {
        *chunk = node->neighbours;
        *slot = -1;
        return;
    }
    const int32_t last = node->neighbourCount - 1;
    constexpr int32_t kEntries = static_cast<int32_t>(NeighbourChunk::kEntries);
    // Most often the cursor already stands on the last chunk.
    if (node->cursorChunk != nullptr) {
        const int32_t inCursor = last - node->cursorIndex * kEntries;
        if (inCursor >= 0 && inCursor < kEntries) {
            *chunk = node->cursorChunk;
            *slot = inCursor;
            return;
        }
    }
    const int32_t target = last / static_cast<int32_t>(NeighbourChunk::kEntries);
    // Chunks are only ever linked behind a list, so a cursor at or before
    // the target chunk is still on the way to it.
    int32_t index = 0;
    NeighbourChunk* c = node->neighbours;
    if (node->cursorChunk != nullptr && node->cursorIndex <= target) {
        index = node->cursorIndex;
        c = node->cursorChunk;
    }
    for (; index < target; ++index) c = c->next;
    node->cursorIndex = index;
    node->cursorChunk = c;
    *chunk = c;
    *slot = last % static_cast<int32_t>(NeighbourChunk::kEntries);
}

void InterferenceGraph::AppendNeighbour(Node* node, int32_t* slot, NeighbourChunk** chunk) {
    // (slot, chunk) came from LastNeighbourSlot, which left the list plain.
    ++node->neighbourCount;
    if (++*slot < static_cast<int32_t>(NeighbourChunk::kEntries)) return;
    *slot = 0;
    if (*chunk == nullptr) {
        // A node without chunks: its first one.
        node->neighbours = NewChunk();
        *chunk = node->neighbours;
    } else if ((*chunk)->next != nullptr) {
        *chunk = (*chunk)->next;
    } else {
        (*chunk)->next = NewChunk();
        *chunk = (*chunk)->next;
    }
}

void InterferenceGraph::AppendNeighbourEntry(Node* node, uint32_t entry) {
    int32_t slot = 0;
    NeighbourChunk* chunk = nullptr;
    LastNeighbourSlot(node, &slot, &chunk);
    AppendNeighbour(node, &slot, &chunk);
    chunk->entries[slot] = entry;
}

void InterferenceGraph::RemoveNeighbour(Node* node, uint32_t x) {
    ExpandNeighbours(node);
    const int32_t count = node->neighbourCount;
    NeighbourChunk* c = node->neighbours;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t slot = k % static_cast<int32_t>(NeighbourChunk::kEntries);
        if (k > 0 && slot == 0) c = c->next;
        if (UnionFindFind(c->entries[slot], parents) != x) continue;
        if (k != count - 1) {
            int32_t lastSlot = 0;
            NeighbourChunk* lastChunk = nullptr;
            LastNeighbourSlot(node, &lastSlot, &lastChunk);
            c->entries[slot] = lastChunk->entries[lastSlot];
        }
        --node->neighbourCount;
        return;
    }
}

int32_t InterferenceGraph::CountNeighboursWithColour(const Node* node, uint32_t n, const int32_t* table) const {
    if (node->doublings > 0) {
        int64_t perRow[kMaxNeighbourRows] = {};
        const uint32_t count = static_cast<uint32_t>(node->neighbourCount);
        for (int32_t r = 0; r < node->formCount; ++r) {
            const uint32_t* row = node->forms + static_cast<size_t>(r) * count;
            for (uint32_t j = 0; j < count; ++j)
                if (table[parents[row[j]]] == table[n]) ++perRow[r];
        }
        // At most the list's length, which doubling keeps within int32.
        return static_cast<int32_t>(CopiesWeighted(node->doublings, 0, node->formCount, perRow));
    }
    int32_t found = 0;
    const NeighbourChunk* c = node->neighbours;
    for (int32_t k = 0; k < node->neighbourCount; ++k) {
        const int32_t slot = k % static_cast<int32_t>(NeighbourChunk::kEntries);
        if (k > 0 && slot == 0) c = c->next;
        if (table[parents[c->entries[slot]]] == table[n]) ++found;
    }
    return found;
}

void InterferenceGraph::DropForms(Node* node) {
    if (node->forms != nullptr) Phase()->Free(node->forms);
    node->forms = nullptr;
    node->formCount = 0;
    node->doublings = 0;
}

void InterferenceGraph::DoubleNeighbours(Node* node, int32_t times) {
    int32_t doublings = node->doublings;
    for (int32_t t = 0; t < times; ++t) {
        // The list as written out would pass int32: refused as before.
        const int64_t count = static_cast<int64_t>(node->neighbourCount) << doublings;
        if (count > 0x7FFFFFFF - count) compiler->Error(kErrorOutOfMemory);
        if (node->neighbourCount > 0) ++doublings;
    }
    if (doublings == node->doublings) return;
    DropForms(node);
    node->doublings = doublings;
    // Row r is the stored list mapped r times; once a mapping changes
    // nothing, the rows behind it would repeat it.
    const size_t count = static_cast<size_t>(node->neighbourCount);
    auto* rows =
        static_cast<uint32_t*>(Phase()->Malloc((static_cast<size_t>(doublings) + 1) * count * sizeof(uint32_t)));
    const NeighbourChunk* c = node->neighbours;
    for (size_t j = 0; j < count; ++j) {
        if (j > 0 && j % NeighbourChunk::kEntries == 0) c = c->next;
        rows[j] = c->entries[j % NeighbourChunk::kEntries];
    }
    int32_t formCount = 1;
    while (formCount <= doublings) {
        const uint32_t* from = rows + static_cast<size_t>(formCount - 1) * count;
        uint32_t* to = rows + static_cast<size_t>(formCount) * count;
        bool same = true;
        for (size_t j = 0; j < count; ++j) {
            to[j] = parents[from[j]];
            same = same && to[j] == from[j];
        }
        if (same) break;
        ++formCount;
    }
    node->forms = rows;
    node->formCount = formCount;
}

void InterferenceGraph::WriteOutDoubledNeighbours(Node* node) {
    const int32_t doublings = node->doublings;
    const int32_t formCount = node->formCount;
    uint32_t* rows = node->forms;
    node->forms = nullptr;
    node->formCount = 0;
    node->doublings = 0;
    const size_t count = static_cast<size_t>(node->neighbourCount);
    int32_t slot = 0;
    NeighbourChunk* write = nullptr;
    LastNeighbourSlot(node, &slot, &write);
    for (uint64_t copy = 1; copy < (uint64_t{1} << doublings); ++copy) {
        const uint32_t* row = rows + static_cast<size_t>(CopyRow(copy, formCount)) * count;
        for (size_t j = 0; j < count; ++j) {
            AppendNeighbour(node, &slot, &write);
            write->entries[slot] = row[j];
        }
    }
    Phase()->Free(rows);
}

void InterferenceGraph::AddMovePartner(uint32_t a, uint32_t b) { NodeAt(a)->movePartners->PushBackPtr(NodeAt(b)); }

// ---- Union-find and merging. ----

uint32_t InterferenceGraph::Representative(uint32_t n, bool compress) {
    return compress ? UnionFindFind(n, parents) : parents[n];
}

bool InterferenceGraph::TryCoalesce(uint32_t a, uint32_t b) {
    if (a == b) return true;
    if (HasEdge(a, b)) return false;
    const uint32_t low = a < b ? a : b;
    const uint32_t high = a < b ? b : a;
    MergeNeighbours(low, high);
    UnionFindLink(low, high, parents);
    return true;
}

void InterferenceGraph::StartMergeMarks() {
    const uint32_t n = static_cast<uint32_t>(nodeCount);
    if (mergeMarkCount < n) {
        // Nodes were added since: a table that covers them all, with room
        // for more, as copies add nodes one at a time.
        if (mergeMarks != nullptr) Phase()->Free(mergeMarks);
        const uint32_t room = mergeMarkCount > n - mergeMarkCount ? 2 * mergeMarkCount : n;
        mergeMarks = static_cast<uint32_t*>(Phase()->Calloc(room, sizeof(uint32_t)));
        mergeMarkCount = room;
        mergeNumber = 0;
    }
    if (++mergeNumber != 0) return;
    std::memset(mergeMarks, 0, static_cast<size_t>(mergeMarkCount) * sizeof(uint32_t));
    mergeNumber = 1;
}

void InterferenceGraph::MergeNeighbours(uint32_t low, uint32_t high) {
    Node* l = NodeAt(low);
    Node* h = NodeAt(high);
    ExpandNeighbours(l);
    ExpandNeighbours(h);
    NeighbourChunk* read = h->neighbours;
    const int32_t count = h->neighbourCount;
    h->neighbours = nullptr;
    h->neighbourCount = 0;
    h->cursorChunk = nullptr;
    h->cursorIndex = 0;
    if (read == nullptr) return;
    if (l->neighbours == nullptr) {
        l->neighbours = read;
    } else {
        NeighbourChunk* last = l->neighbours;
        while (last->next != nullptr) last = last->next;
        last->next = read;
    }
    // Appends land behind l's own entries in the joined chain and never
    // overtake the entry being read.
    int32_t slot = 0;
    NeighbourChunk* write = nullptr;
    LastNeighbourSlot(l, &slot, &write);
    const uint32_t lowRep = parents[low];
    StartMergeMarks();
    for (int32_t k = 0, s = 0; k < count; ++k, ++s) {
        if (s == static_cast<int32_t>(NeighbourChunk::kEntries)) {
            read = read->next;
            s = 0;
        }
        const uint32_t x = UnionFindFind(read->entries[s], parents);
        // A neighbour already merged into l's node is no neighbour of it;
        // one already l's is not appended again, and once met in this merge
        // it is.
        if (x == lowRep || mergeMarks[x] == mergeNumber) continue;
        mergeMarks[x] = mergeNumber;
        if (!edges.Insert(EdgeSet::PairIndex(x, lowRep))) continue;
        AppendNeighbour(l, &slot, &write);
        write->entries[slot] = x;
    }
}

void InterferenceGraph::CoalesceInto(uint32_t a, uint32_t b) {
    const uint32_t head = parents[a];
    if (HasEdge(head, b)) {
        RemoveNeighbour(NodeAt(a), b);
        RemoveNeighbour(NodeAt(b), head);
        RemoveEdge(head, b);
    }
    MergeNeighbours(a, b);
}

bool InterferenceGraph::IsConservativeMerge(uint32_t a, uint32_t b) const {
    const int64_t sum = NodeAt(a)->NeighbourEntries() + NodeAt(b)->NeighbourEntries();
    return sum < compiler->target->GetGprCount(compiler);
}

} // namespace sc
