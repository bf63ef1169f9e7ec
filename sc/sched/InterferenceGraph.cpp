// The interference graph's structure: nodes, edges, neighbour lists, the union-find forest and node merging. Colouring
// and spill choice on it are in Colouring.cpp.

#include "sc/sched/InterferenceGraph.h"

#include <algorithm>
#include <cstring>
#include <new>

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
    g->nodes->Reserve(n);
    g->nodeCount = nodeCount;
    // The nodes known now share one block: an arena object each would cost
    // a header and an allocation per node. Nodes added later are objects of
    // their own.
    auto* records = static_cast<Node*>(arena->Malloc(static_cast<size_t>(n) * sizeof(Node)));
    for (uint32_t i = 0; i < n; ++i) {
        Node* node = new (records + i) Node();
        node->index = i;
        g->parents[i] = i;
        g->nodes->PushBackPtr(node);
    }
    g->nodeBlock = records;
    g->nodeBlockCount = n;
    compiler->target->GetRegisterClassBases(g->classBases, compiler);
    g->spilled = BitSet::Create(n, arena);
    return g;
}

InterferenceGraph::Node* InterferenceGraph::NewNode(uint32_t index) {
    Node* node = ArenaNew<Node>(Phase());
    node->index = index;
    parents[index] = index;
    return node;
}

void InterferenceGraph::Destroy() {
    // Last made, first offered back, so the arena can take back what it can.
    if (mergeMarks != nullptr) Phase()->Free(mergeMarks);
    if (spilled != nullptr) ArenaDeleteBlock(spilled);
    ReleaseNeighbourArrays();
    if (nodes != nullptr) {
        for (uint32_t i = static_cast<uint32_t>(nodeCount); i-- > 0;) {
            Node* node = NodeAt(i);
            if (node == nullptr) continue;
            if (node->forms != nullptr) Phase()->Free(node->forms);
            if (node->movePartners != nullptr) {
                ArenaOf(node->movePartners)->Free(node->movePartners->data);
                ArenaDeleteBlock(node->movePartners);
            }
            if (i >= nodeBlockCount) ArenaDeleteBlock(node);
        }
        if (nodeBlock != nullptr) Phase()->Free(nodeBlock);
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
    if (a == b || !edges.Insert(a, b)) return;
    AppendNeighbourEntry(NodeAt(a), b);
    AppendNeighbourEntry(NodeAt(b), a);
}

bool InterferenceGraph::HasEdge(uint32_t a, uint32_t b) const { return a != b && edges.Contains(a, b); }

void InterferenceGraph::AddEdgeBit(uint32_t a, uint32_t b) {
    if (a != b) edges.Insert(a, b);
}

void InterferenceGraph::RemoveEdge(uint32_t a, uint32_t b) {
    if (a == b) return;
    edges.Remove(a, b);
    // The marks that vouched for this edge go with it.
    if (a < mergeMarkCount && mergeMarks[a] == 2 * b + 2) mergeMarks[a] = 0;
    if (b < mergeMarkCount && mergeMarks[b] == 2 * a + 2) mergeMarks[b] = 0;
}

void InterferenceGraph::ResetDegrees() {
    for (uint32_t i = 0; i < static_cast<uint32_t>(nodeCount); ++i) {
        Node* node = NodeAt(i);
        node->neighbourCount = 0;
        DropForms(node);
    }
    // The next build starts from nothing rather than on this one's arrays.
    ReleaseNeighbourArrays();
}

// ---- Neighbour lists. ----

uint32_t* InterferenceGraph::TakeNeighbourArray(uint32_t sizeClass) {
    // Every entry is written before it is read: the arena's zeroes are not
    // relied on, so a reused array needs no clearing either.
    if (sizeClass >= kOwnChunkNeighbourClass) {
        const uint64_t bytes = NeighbourClassCapacity(sizeClass) * sizeof(uint32_t);
        if (bytes > UINT32_MAX) compiler->Error(kErrorOutOfMemory);
        return static_cast<uint32_t*>(Phase()->MallocOwnChunk(static_cast<size_t>(bytes)));
    }
    return TakeSlabNeighbourArray(sizeClass);
}

uint32_t* InterferenceGraph::TakeSlabNeighbourArray(uint32_t sizeClass) {
    uint32_t* array = freeNeighbourArrays[sizeClass];
    if (array != nullptr) {
        std::memcpy(&freeNeighbourArrays[sizeClass], array, sizeof(uint32_t*));
        return array;
    }
    const size_t bytes = static_cast<size_t>(NeighbourClassCapacity(sizeClass)) * sizeof(uint32_t);
    if (bytes > static_cast<size_t>(slabEnd - slabBump)) [[unlikely]]
        NewNeighbourSlab();
    array = reinterpret_cast<uint32_t*>(slabBump);
    slabBump += bytes;
    return array;
}

void InterferenceGraph::NewNeighbourSlab() {
    // One size, under the C library's threshold for blocks of their own
    // pages: a slab given back is taken again by the next slab or any
    // other block, where pages mapped apart would be given back to the
    // system while the heap kept its earlier peak's pages besides. A slab
    // loses at most an array's size at its end.
    constexpr size_t kSlabBytes = 124 * 1024;
    char* slab = static_cast<char*>(Phase()->MallocOwnChunk(kSlabBytes));
    std::memcpy(slab, &neighbourSlabs, sizeof(char*));
    neighbourSlabs = slab;
    slabBump = slab + sizeof(char*);
    slabEnd = slab + kSlabBytes;
}

void InterferenceGraph::ReleaseNeighbourArrays() {
    for (uint32_t i = 0; nodes != nullptr && i < static_cast<uint32_t>(nodeCount); ++i) {
        Node* node = NodeAt(i);
        if (node->neighbours != nullptr && node->neighbourClass >= kOwnChunkNeighbourClass)
            Phase()->FreeOwnChunk(node->neighbours);
        node->neighbours = nullptr;
        node->neighbourCapacity = 0;
        node->neighbourCount = 0;
    }
    while (neighbourSlabs != nullptr) {
        char* slab = neighbourSlabs;
        std::memcpy(&neighbourSlabs, slab, sizeof(char*));
        Phase()->FreeOwnChunk(slab);
    }
    slabBump = nullptr;
    slabEnd = nullptr;
    for (uint32_t*& list : freeNeighbourArrays) list = nullptr;
}

void InterferenceGraph::GiveNeighbourArray(uint32_t* array, uint32_t sizeClass) {
    if (sizeClass >= kOwnChunkNeighbourClass) {
        Phase()->FreeOwnChunk(array);
        return;
    }
    GiveSlabNeighbourArray(array, sizeClass);
}

void InterferenceGraph::GiveSlabNeighbourArray(uint32_t* array, uint32_t sizeClass) {
    // Every class holds at least four entries, room for the link.
    std::memcpy(array, &freeNeighbourArrays[sizeClass], sizeof(uint32_t*));
    freeNeighbourArrays[sizeClass] = array;
}

void InterferenceGraph::GrowNeighbours(Node* node, uint64_t entries) {
    // Capacities rise with the class, so the first class past the present
    // one that holds `entries` is the larger of the two.
    const uint32_t next = node->neighbours != nullptr ? node->neighbourClass + 1u : 0u;
    const uint32_t c = std::max(next, NeighbourClassFor(entries));
    if (c >= kOwnChunkNeighbourClass) [[unlikely]] {
        MoveNeighboursPastSlabs(node, c);
        return;
    }
    // Most growth stays within the slabs' classes, the old array's class
    // below c: no client block is taken or given on this path.
    uint32_t* const array = TakeSlabNeighbourArray(c);
    if (node->neighbours != nullptr) {
        std::memcpy(array, node->neighbours, static_cast<size_t>(node->neighbourCount) * sizeof(uint32_t));
        GiveSlabNeighbourArray(node->neighbours, node->neighbourClass);
    }
    AdoptNeighbourArray(node, array, c);
}

void InterferenceGraph::MoveNeighboursPastSlabs(Node* node, uint32_t c) {
    if (c >= kNeighbourClasses) compiler->Error(kErrorOutOfMemory);
    uint32_t* const array = TakeNeighbourArray(c);
    if (node->neighbours != nullptr) {
        std::memcpy(array, node->neighbours, static_cast<size_t>(node->neighbourCount) * sizeof(uint32_t));
        GiveNeighbourArray(node->neighbours, node->neighbourClass);
    }
    AdoptNeighbourArray(node, array, c);
}

void InterferenceGraph::MakeRoomForEntry(Node* node) {
    ExpandNeighbours(node);
    if (static_cast<uint64_t>(node->neighbourCount) == node->NeighbourCapacity())
        GrowNeighbours(node, static_cast<uint64_t>(node->neighbourCount) + 1);
}

void InterferenceGraph::AppendNeighbourEntries(Node* node, const uint32_t* entries, uint32_t count) {
    if (count == 0) return;
    ExpandNeighbours(node);
    const uint64_t total = static_cast<uint64_t>(node->neighbourCount) + count;
    // No size class passes int32: GrowNeighbours refuses a longer list.
    if (total > node->NeighbourCapacity()) GrowNeighbours(node, total);
    std::memcpy(node->neighbours + node->neighbourCount, entries, static_cast<size_t>(count) * sizeof(uint32_t));
    node->neighbourCount = static_cast<int32_t>(total);
}

void InterferenceGraph::RemoveNeighbour(Node* node, uint32_t x) {
    ExpandNeighbours(node);
    const int32_t count = node->neighbourCount;
    uint32_t* entries = node->neighbours;
    for (int32_t k = 0; k < count; ++k) {
        if (UnionFindFind(entries[k], parents) != x) continue;
        entries[k] = entries[count - 1];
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
    for (int32_t k = 0; k < node->neighbourCount; ++k)
        if (table[parents[node->neighbours[k]]] == table[n]) ++found;
    return found;
}

void InterferenceGraph::DropForms(Node* node) {
    if (node->forms != nullptr) Phase()->Free(node->forms);
    node->forms = nullptr;
    node->formCount = 0;
    node->doublings = 0;
    node->neighbourCapacity =
        node->neighbours != nullptr ? static_cast<uint32_t>(NeighbourClassCapacity(node->neighbourClass)) : 0;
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
    if (count > 0) std::memcpy(rows, node->neighbours, count * sizeof(uint32_t));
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
    // Appends take their slow path, which writes the list out first.
    node->neighbourCapacity = 0;
}

void InterferenceGraph::WriteOutDoubledNeighbours(Node* node) {
    const int32_t doublings = node->doublings;
    const int32_t formCount = node->formCount;
    uint32_t* rows = node->forms;
    node->forms = nullptr;
    node->formCount = 0;
    node->doublings = 0;
    node->neighbourCapacity =
        node->neighbours != nullptr ? static_cast<uint32_t>(NeighbourClassCapacity(node->neighbourClass)) : 0;
    const size_t count = static_cast<size_t>(node->neighbourCount);
    // Doubling kept the written-out length within int32.
    const uint64_t total = static_cast<uint64_t>(count) << doublings;
    if (total > node->NeighbourCapacity()) GrowNeighbours(node, total);
    uint32_t* write = node->neighbours + count;
    for (uint64_t copy = 1; copy < (uint64_t{1} << doublings); ++copy) {
        const uint32_t* row = rows + static_cast<size_t>(CopyRow(copy, formCount)) * count;
        if (count > 0) std::memcpy(write, row, count * sizeof(uint32_t));
        write += count;
    }
    node->neighbourCount = static_cast<int32_t>(total);
    Phase()->Free(rows);
}

void InterferenceGraph::AddMovePartner(uint32_t a, uint32_t b) {
    Node* node = NodeAt(a);
    // Most nodes never get a partner: the array is made for the first.
    if (node->movePartners == nullptr) node->movePartners = GrowArray::Create(Phase());
    node->movePartners->PushBackPtr(NodeAt(b));
}

uint32_t InterferenceGraph::Node::MovePartnerCount() const {
    return movePartners != nullptr ? movePartners->Size() : 0;
}

// ---- Union-find and merging. ----

bool InterferenceGraph::TryCoalesce(uint32_t a, uint32_t b) {
    if (a == b) return true;
    if (HasEdge(a, b)) return false;
    const uint32_t low = a < b ? a : b;
    const uint32_t high = a < b ? b : a;
    // high is nobody's representative from here on, and until the edges are
    // next cleared every edge question and insert names representatives:
    // the builds run right after a clear, and once anything merged the
    // coalescers ask through Representative with compression. So the pairs
    // of merged nodes may go when the set would grow.
    edges.DropPairsOfMergedNodes(&parents, static_cast<uint64_t>(NodeAt(high)->NeighbourEntries()));
    MergeNeighbours(low, high);
    UnionFindLink(low, high, parents);
    return true;
}

uint32_t InterferenceGraph::StartMergeMarks(uint32_t lowRep) {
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
    // Node numbers stay below 2^31 - 1, so 2r + 2 fits.
    if (parents[lowRep] == lowRep) return 2 * lowRep + 2;
    if (++mergeNumber >= 0x80000000u) {
        std::memset(mergeMarks, 0, static_cast<size_t>(mergeMarkCount) * sizeof(uint32_t));
        mergeNumber = 1;
    }
    return 2 * mergeNumber + 1;
}

void InterferenceGraph::ForgetMergeMarks() {
    if (mergeMarks != nullptr) std::memset(mergeMarks, 0, static_cast<size_t>(mergeMarkCount) * sizeof(uint32_t));
}

void InterferenceGraph::MergeNeighbours(uint32_t low, uint32_t high) {
    Node* l = NodeAt(low);
    Node* h = NodeAt(high);
    ExpandNeighbours(l);
    ExpandNeighbours(h);
    // h's list is taken off h first, so that merging a node into itself
    // reads the old list while the new one is written.
    uint32_t* read = h->neighbours;
    const uint32_t readClass = h->neighbourClass;
    const int32_t count = h->neighbourCount;
    h->neighbours = nullptr;
    h->neighbourCount = 0;
    h->neighbourCapacity = 0;
    if (read == nullptr) return;
    const uint32_t lowRep = parents[low];
    const uint32_t stamp = StartMergeMarks(lowRep);
    // The entries to append are gathered at the front of h's array (the
    // write never passes the read), then join l's list in one move.
    uint32_t* write = read;
    // Locals: the loop's stores to node numbers would otherwise make every
    // entry load the tables and the merge number again.
    uint32_t* const forest = parents;
    uint32_t* const marks = mergeMarks;
    // l's own node counts as met: one test passes it and the neighbours met.
    marks[lowRep] = stamp;
    // Every probe pairs with lowRep (x != lowRep: lowRep is marked).
    EdgeBits::Anchor anchor = edges.AnchorAt(lowRep);
    for (const uint32_t* next = read; next != read + count; ++next) {
        // Most entries are representatives or one step below one: those
        // need no call (their path to compress is empty).
        const uint32_t entry = *next;
        const uint32_t parent = forest[entry];
        const uint32_t x = parent == entry || forest[parent] == parent ? parent : UnionFindFind(entry, forest);
        // A neighbour already merged into l's node is no neighbour of it;
        // one already l's is not appended again, and once met in this merge
        // (or, for a root, in an earlier one) it is.
        if (marks[x] == stamp) continue;
        marks[x] = stamp;
        if (!edges.InsertAt(&anchor, x)) continue;
        *write++ = x;
    }
    const auto kept = static_cast<int32_t>(write - read);
    const uint64_t total = static_cast<uint64_t>(l->neighbourCount) + static_cast<uint64_t>(kept);
    if (kept > 0 && total > l->NeighbourCapacity() && total <= NeighbourClassCapacity(readClass)) {
        // h's array holds the joined list: l's entries move in front of the
        // gathered ones and l's array goes free instead.
        const size_t own = static_cast<size_t>(l->neighbourCount);
        std::memmove(read + own, read, static_cast<size_t>(kept) * sizeof(uint32_t));
        if (own > 0) std::memcpy(read, l->neighbours, own * sizeof(uint32_t));
        if (l->neighbours != nullptr) GiveNeighbourArray(l->neighbours, l->neighbourClass);
        AdoptNeighbourArray(l, read, readClass);
        l->neighbourCount = static_cast<int32_t>(total);
        return;
    }
    if (kept > 0) {
        if (total > l->NeighbourCapacity()) GrowNeighbours(l, total);
        std::memcpy(l->neighbours + l->neighbourCount, read, static_cast<size_t>(kept) * sizeof(uint32_t));
        l->neighbourCount = static_cast<int32_t>(total);
    }
    GiveNeighbourArray(read, readClass);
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
