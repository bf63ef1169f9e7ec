#pragma once
// Look-up indexes of the renaming walk, by full hash.
//
// Scope levels: which levels of value numbering hold a record of a given
// hash, for the two kinds searched through hash-consistent equalities
// (signatures and channel values). The scopes are as deep as the dominator
// tree and a look-up visited every level; with this it visits only the
// levels where an equal record can be, and the level's own bucket scan
// still decides, so the answer is the one the full walk gives.
//
// Expressions: the compiler's expression table keeps 1,024 buckets until one
// outgrows the count, so with tens of thousands of phis each look-up walked
// a long chain. Its nodes are listed by hash too, newest first as in a
// bucket; the table itself is filled as before.
//
// Entries may be stale (a level or node listed under a hash it no longer
// has): that costs a comparison, never an answer.

#include <cstdint>
#include <vector>

#include "sc/core/GrowArray.h"

namespace sc {

class ScopeIndex {
public:
    // Kinds 0 and 1 are the scope kinds of the same numbers.
    static constexpr uint32_t kKinds = 2;
    static constexpr uint32_t kExpressions = 2;

    // Level holds (or may hold) a record of this hash; for expressions,
    // order is the node's insertion serial and item the node.
    void Add(uint32_t kind, uint32_t hash, int32_t order, Word item = 0);
    // Makes room for n more entries of the kind, n of them new hashes.
    void Reserve(uint32_t kind, uint32_t n);
    // Forgets every entry of the level; levels above it must be gone.
    void PopLevel(int32_t level);

    // The entries of a hash, highest level first; -1 ends the list.
    int32_t Head(uint32_t kind, uint32_t hash) const;
    int32_t Next(int32_t entry) const { return entries[static_cast<uint32_t>(entry)].next; }
    int32_t Level(int32_t entry) const { return entries[static_cast<uint32_t>(entry)].level; }
    Word Item(int32_t entry) const { return entries[static_cast<uint32_t>(entry)].item; }

    // A record that sits at two live levels changed its hash: the index can
    // no longer say where it is, and the kind's look-ups walk every level.
    bool degraded[kKinds] = {};
    // Levels below this one are listed. Records join the tables of the top
    // level only, so a level is listed once, when the next is pushed over
    // it; a look-up scans the levels from here up directly.
    int32_t sealed = 0;
    // The expression table grew (its buckets and orders changed): look-ups
    // go to the table from then on.
    bool expressionsInvalid = false;
    // The expression table is listed (from when its chains grow long).
    bool expressionsListed = false;
    int32_t expressionSerial = 0;

private:
    struct Entry {
        uint32_t kind;
        uint32_t hash;
        int32_t level;
        int32_t next;
        // The entry added before it at its level (-1: the first).
        int32_t logNext;
        Word item;
    };
    // Open addressing by hash; a slot stays once made (head -1 when its
    // list is empty). kEmpty marks a slot never used.
    struct Slot {
        uint32_t hash;
        int32_t head;
    };
    static constexpr int32_t kEmpty = -2;

    // The slot of a hash, or the empty slot where it would go.
    uint32_t SlotOf(uint32_t kind, uint32_t hash) const;
    // The list head of a hash, made on first use.
    int32_t* HeadSlot(uint32_t kind, uint32_t hash);
    void Grow(uint32_t kind);
    int32_t NewEntry();

    std::vector<Slot> slots[kKinds + 1];
    uint32_t used[kKinds + 1] = {};
    std::vector<Entry> entries;
    int32_t freeEntries = -1;
    // Per level, the entry added last at it (-1: none); each links to the
    // one before through logNext. One chain through the entries instead of
    // an array per level, which each level grew afresh.
    std::vector<int32_t> logs;
};

} // namespace sc
