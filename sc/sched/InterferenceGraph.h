#pragma once
// The register allocator's interference graph of one allocation iteration:
// a node per allocation node (the physical registers in use first, then the
// temps), an edge between two nodes whose values may not share a register,
// a union-find forest recording which nodes were coalesced, and per node
// what colouring and spill choice need. Everything lives in the compiler's
// phase arena; the allocator makes a new graph in every iteration.
//
// A neighbour list is one array of node numbers. An entry is the node
// number as it was when appended, not its representative; readers map
// entries through the parent array where they need the current node. Lists
// may name one neighbour more than once (merging appends without the edge
// test), and the counts built on them count such repeats. Arrays come in
// size classes growing by 3/2 and 4/3 in turn; one outgrown, or given up by
// a merge, is kept on its class's free list for the next list of that size
// (large ones go back to the client instead). The smaller ones are cut from
// slabs of the graph's own, so that a rebuild gives every array of the
// previous build back to the client at once: the first build's lists are
// many times the later ones', and in the arena they would stay until the
// end of allocation beneath everything the later builds take.
//
// A register group's head weighs its neighbours by doubling its list once
// per further member, each appended copy mapped through the parent array.
// That list is never written out: the array keeps the entries once and the
// node records the number of doublings. Copy i of the doubled list is the
// stored list mapped popcount(i) times, so the few distinct mappings are
// kept as rows (`forms`) and every reader weighs a row by how many copies
// use it. A writer first turns such a list back into the plain one.

#include <bit>
#include <cstdint>

#include "sc/core/IRInst.h"
#include "sc/graph/CFG.h"
#include "sc/sched/EdgeSet.h"

namespace sc {

class Arena;
class BitSet;
class Block;
class CFG;
class Compiler;
class GrowArray;

constexpr int32_t kNoSpill = 0x7FFFFFFF; // spill cost of a node that may not be spilled
constexpr uint32_t kMaxRegisterClasses = 4;

// A doubled list keeps at most this many rows: doubling refuses a list
// longer than int32, so a non-empty one is doubled at most 30 times.
constexpr int32_t kMaxNeighbourRows = 31;

// C(n, k) for n < kMaxNeighbourRows.
inline int64_t Binomial(int32_t n, int32_t k) {
    if (k < 0 || k > n) return 0;
    int64_t r = 1;
    for (int32_t i = 1; i <= k; ++i) r = r * (n - k + i) / i;
    return r;
}

// The row copy `copy` of a doubled list uses: one mapping per set bit.
inline int32_t CopyRow(uint64_t copy, int32_t formCount) {
    const int32_t ones = std::popcount(copy);
    return ones < formCount ? ones : formCount - 1;
}

// Sum over a block of 2^freeBits consecutive copies whose copy numbers
// have `ones` bits set above the block, of perRow[the copy's row].
inline int64_t CopiesWeighted(int32_t freeBits, int32_t ones, int32_t formCount, const int64_t* perRow) {
    int64_t sum = 0;
    for (int32_t q = 0; q <= freeBits; ++q) {
        const int32_t row = ones + q < formCount ? ones + q : formCount - 1;
        sum += Binomial(freeBits, q) * perRow[row];
    }
    return sum;
}

// Size classes of neighbour arrays: 4, 6, 8, 12, 16, ... entries, the last
// past the largest block the arena hands out.
constexpr uint32_t kNeighbourClasses = 58;
static_assert(kNeighbourClasses <= 256, "a node keeps its class in a byte");
inline uint64_t NeighbourClassCapacity(uint32_t c) { return (uint64_t{c % 2 == 0 ? 4u : 6u}) << (c / 2); }
// The smallest class of at least `entries` entries, which may be past the
// last class. Above 4, entries sits in (2^(b-1), 2^b] for b the bit width
// of entries - 1, where the classes hold 3 * 2^(b-2) (class 2b - 5) and
// 2^b (class 2b - 4).
inline uint32_t NeighbourClassFor(uint64_t entries) {
    if (entries <= 4) return 0;
    const auto b = static_cast<uint32_t>(std::bit_width(entries - 1));
    return entries <= (uint64_t{3} << (b - 2)) ? 2 * b - 5 : 2 * b - 4;
}
// Arrays of this class (1,024 entries) and up take a chunk of their own and
// go back to the client when outgrown or emptied by a merge: kept on a free
// list they outlast their few users, and placed in the arena's chunks
// they leave the rest of a chunk unused.
constexpr uint32_t kOwnChunkNeighbourClass = 16;

// Root of x; every node on the way gets the root as parent.
uint32_t UnionFindFind(uint32_t x, uint32_t* parents);

class InterferenceGraph {
public:
    struct Node {
        // Laid out without padding: the first build makes one per node, at
        // the allocator's peak.
        uint32_t index;
        int32_t width = 1;      // consecutive registers taken; a group head its group size, members 0
        int32_t groupHead = -1; // a group member's head
        int32_t neighbourCount = 0;
        // Entries of the array; 0 without one, and while the list is doubled,
        // so that an append's one test against it also finds a doubled list.
        uint32_t neighbourCapacity = 0;
        int32_t workingDegree = 0;
        uint32_t* neighbours = nullptr;
        GrowArray* movePartners = nullptr; // Node pointers: copied from or to; made with the first
        // The stored list stands for 2^doublings copies; forms holds
        // formCount rows of neighbourCount entries, row r the stored list
        // mapped r times (a copy mapped more often uses the last row).
        uint32_t* forms = nullptr;
        int32_t spillCost = 0;
        int32_t doublings = 0;
        int32_t formCount = 0;
        uint8_t neighbourClass = 0; // of the array, when there is one
        uint8_t noRespill = 0;
        uint8_t rematerialisable = 0;
        uint32_t MovePartnerCount() const;
        // Entries of the list as its readers see it.
        int64_t NeighbourEntries() const { return static_cast<int64_t>(neighbourCount) << doublings; }
        uint64_t NeighbourCapacity() const { return neighbourCapacity; }
    };

    // The graph of nodeCount nodes of which the first physicalCount stand
    // for physical registers (with no nodes, nothing else is made).
    static InterferenceGraph* Create(CFG* cfg, Compiler* compiler, int32_t physicalCount, int32_t nodeCount);
    // Offers every part back to the arena.
    void Destroy();

    Node* NodeAt(uint32_t n) const;
    uint32_t NodeCount() const { return static_cast<uint32_t>(nodeCount); }

    // ---- Nodes. ----
    void AddNode() { AddNodes(1); }
    void AddNodes(uint32_t n);
    bool IsSpilled(uint32_t n) const;
    // The instruction's destination is one of this graph's nodes (an
    // allocatable destination numbered in this iteration).
    bool HasNode(const IRInst* inst) const {
        return inst != nullptr && inst->HasAllocatableDest() && inst->ops[0].number >= 0 &&
               inst->ops[0].number < nodeCount;
    }
    // A temp made during allocation (CFG::NewTempNode), counted among the
    // class-0 temps. The caller adds its graph node.
    uint32_t NewTempNode();

    // ---- Edges. ----
    void AddInterference(uint32_t a, uint32_t b);
    bool HasEdge(uint32_t a, uint32_t b) const;
    void AddEdgeBit(uint32_t a, uint32_t b);
    void RemoveEdge(uint32_t a, uint32_t b);
    // The tables go back to the client: the first build, before any copy is
    // merged, is by far the largest, and the next builds grow their own.
    void ClearEdges() {
        edges.Release();
        ForgetMergeMarks();
    }
    void ResetDegrees();

    // ---- Neighbour lists. ----
    // Appends entry to the list (written out first if doubled).
    void AppendNeighbourEntry(Node* node, uint32_t entry) {
        if (static_cast<uint64_t>(node->neighbourCount) >= node->NeighbourCapacity()) MakeRoomForEntry(node);
        node->neighbours[node->neighbourCount++] = entry;
    }
    // Appends count entries to the list in one move (written out first if
    // doubled): the list comes out as from count AppendNeighbourEntry calls.
    void AppendNeighbourEntries(Node* node, const uint32_t* entries, uint32_t count);
    // Removes the first entry whose representative is x (the last entry
    // takes its place).
    void RemoveNeighbour(Node* node, uint32_t x);
    // Entries e of the node's list with table[parent[e]] == table[n].
    int32_t CountNeighboursWithColour(const Node* node, uint32_t n, const int32_t* table) const;
    // Writes a doubled list out as the plain list it stands for.
    void ExpandNeighbours(Node* node) {
        if (node->doublings != 0) WriteOutDoubledNeighbours(node);
    }
    void AddMovePartner(uint32_t a, uint32_t b);

    // ---- Union-find and merging. ----
    // A root, or a node whose parent is one, is answered here: the path to
    // compress is empty, so the find would change nothing.
    uint32_t Representative(uint32_t n, bool compress) {
        const uint32_t parent = parents[n];
        if (!compress || parent == n || parents[parent] == parent) return parent;
        return UnionFindFind(n, parents);
    }
    // True when merged (or a == b); false when the two interfere. The
    // higher-numbered node is merged into the lower. Callers pass
    // representatives.
    bool TryCoalesce(uint32_t a, uint32_t b);
    // Moves h's neighbours to L's list (those not yet neighbours of L's
    // representative) and empties h's list; h's array goes to the free list.
    void MergeNeighbours(uint32_t low, uint32_t high);
    // Removes the edge between parent[a] and b, then merges b's neighbours
    // into a's; b stays its own representative.
    void CoalesceInto(uint32_t a, uint32_t b);
    // The two neighbour counts together stay below the general-register
    // count.
    bool IsConservativeMerge(uint32_t a, uint32_t b) const;

    // ---- Coalescing tests of the targets' coalescers. ----
    // Every channel the copy reads comes from a node that may take the
    // copy's destination register.
    bool CanCoalesceCopy(const IRInst* copy, bool conservative, bool compress);
    // The channels read from source k come from nodes that may share one
    // register.
    bool CanCoalesceSources(const IRInst* inst, uint32_t k, bool conservative, bool compress);

    // ---- Copies made while coalescing. ----
    // Gives a partial write whose prior value sits in another fixed
    // register a copy of that value in a new temp, before its group (when
    // the group writes the prior value itself, the group is split before
    // the partial write and the copy goes in between).
    void InsertPriorValueCopy(IRInst* inst, IRInst* prior, IRInst* groupStart, Block* block);
    // A copy of value into a new temp before inst's group; the caller adds
    // the node.
    IRInst* InsertGroupCopy(IRInst* inst, IRInst* value);

    // ---- Colouring and spill choice. ----
    // Each group becomes one wide node: its head takes the members'
    // neighbours and the width.
    void MergeRegisterGroups(GrowArray* groups);
    // The next node of the spill-ordered stack: the first candidate of
    // working degree 0, else the one with the smallest cost per degree; -1
    // for an empty list.
    int32_t SelectSpillNode(GrowArray* candidates) const;
    // Spill cost per node from the definitions and uses weighted by their
    // block's frequency level, divided by the neighbour count.
    void ComputeSpillCosts();
    // Colours every register class; true when some node got no register.
    bool Colour(bool afterSpill);
    // The simplify step: lowers the working degree of n's neighbours of
    // class c and queues those that fall to k - 1.
    void RemoveFromNeighbours(uint32_t n, GrowArray* lowList, int32_t k, int32_t c);

    // ---- Fields. ----
    EdgeBits edges;
    GrowArray* nodes = nullptr; // Node pointers by node number
    int32_t physicalNodeCount = 0;
    int32_t nodeCount = 0;
    int32_t classBases[kMaxRegisterClasses] = {};
    int32_t fixedPerClass[kMaxRegisterClasses] = {}; // distinct fixed registers written per class
    int32_t tempsPerClass[kMaxRegisterClasses] = {}; // distinct temps written per class
    uint32_t* parents = nullptr;
    BitSet* spilled = nullptr;
    CFG* cfg;
    Compiler* compiler;

    // Use Create; public for ArenaNew.
    InterferenceGraph(CFG* cfg, Compiler* compiler, Arena* arena);

private:
    Node* NewNode(uint32_t index);
    // A MOV_V of value into a new temp, marked as the allocator's copy.
    IRInst* NewCopy(IRInst* value, uint32_t type);
    Arena* Phase() const;
    // Writes a doubled list out and makes room for one more entry.
    void MakeRoomForEntry(Node* node);
    // Moves the list to an array of at least `entries` entries.
    void GrowNeighbours(Node* node, uint64_t entries);
    // GrowNeighbours into class c of a chunk of its own (or past the last
    // class, which fails).
    [[gnu::noinline]] void MoveNeighboursPastSlabs(Node* node, uint32_t c);
    uint32_t* TakeNeighbourArray(uint32_t sizeClass);
    void GiveNeighbourArray(uint32_t* array, uint32_t sizeClass);
    // The two for classes below kOwnChunkNeighbourClass.
    uint32_t* TakeSlabNeighbourArray(uint32_t sizeClass);
    void GiveSlabNeighbourArray(uint32_t* array, uint32_t sizeClass);
    static void AdoptNeighbourArray(Node* node, uint32_t* array, uint32_t sizeClass) {
        node->neighbours = array;
        node->neighbourClass = static_cast<uint8_t>(sizeClass);
        node->neighbourCapacity = static_cast<uint32_t>(NeighbourClassCapacity(sizeClass));
    }
    // Doubles the list `times` more times (for a non-empty list) and
    // rebuilds its rows.
    void DoubleNeighbours(Node* node, int32_t times);
    void DropForms(Node* node);
    void WriteOutDoubledNeighbours(Node* node);
    // RemoveFromNeighbours on a doubled list.
    void RemoveFromDoubledNeighbours(const Node* node, GrowArray* lowList, int32_t k, int32_t c);
    // Readies the mark table for a merge into lowRep and returns the
    // merge's stamp.
    uint32_t StartMergeMarks(uint32_t lowRep);
    // The edges the marks vouch for are gone.
    void ForgetMergeMarks();

    // Per node x, what merges learnt of it as a neighbour's representative,
    // so that a list naming one more than once is probed once: 2r + 2 when
    // x is known to be a neighbour of the root r (or is r, marked by a merge
    // into it), 2m + 1 when merge number m (into a node that is no root)
    // met it, 0 for nothing. The first holds across merges: a node once
    // merged is never a root again, and the edge set drops only pairs of
    // such nodes, so the edge stays until RemoveEdge (which clears such a
    // mark) or ClearEdges (which clears them all). A merge into r skips its
    // probe for x.
    uint32_t* mergeMarks = nullptr;
    uint32_t mergeMarkCount = 0;
    uint32_t mergeNumber = 0;
    // Per size class, arrays no list holds, linked through their first
    // eight bytes.
    uint32_t* freeNeighbourArrays[kNeighbourClasses] = {};
    // Slabs for the arrays below kOwnChunkNeighbourClass: own chunks of
    // the arena, linked through their first eight bytes.
    void NewNeighbourSlab();
    // Gives every array and slab back (lists must be empty).
    void ReleaseNeighbourArrays();
    char* neighbourSlabs = nullptr;
    char* slabBump = nullptr;
    char* slabEnd = nullptr;
    // The records of nodes 0 .. nodeBlockCount - 1 (made by Create), one
    // arena block; the nodes AddNodes makes are arena objects.
    Node* nodeBlock = nullptr;
    uint32_t nodeBlockCount = 0;
};

inline void UnionFindLink(uint32_t a, uint32_t b, uint32_t* parents) { parents[b] = a; }

} // namespace sc
