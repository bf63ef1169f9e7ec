#pragma once
// The interference graph's edge set: which unordered pairs of allocation
// nodes interfere. The set is only asked membership questions, so it is an
// open-addressing hash set of pair indices whose storage follows the number
// of edges (a dense bit matrix or a sparse array over every possible pair
// would take hundreds of megabytes at a few thousand nodes). Pair indices do
// not depend on the node count, so the set stays valid when nodes are added.
// The table lives in a chunk of its own in an arena, given back whenever the
// table grows; running out of memory is fatal error 2 through the arena.
// Slots are 32 bits wide while every pair stored fits (graphs of up to some
// 90,000 nodes), which halves the largest table of the allocator; the first
// wider pair moves the set to 64-bit slots.

#include <cstddef>
#include <cstdint>

namespace sc {

class Arena;

class EdgeSet {
public:
    // The index of the pair {a, b} (a != b): with lo < hi,
    // (hi - 1) * hi / 2 + lo, in 64 bits.
    static uint64_t PairIndex(uint32_t a, uint32_t b) {
        const uint64_t lo = a < b ? a : b;
        const uint64_t hi = a < b ? b : a;
        return (hi - 1) * hi / 2 + lo;
    }

    explicit EdgeSet(Arena* arena) : arena_(arena) {}

    // True when the pair was absent (and is now present).
    bool Insert(uint64_t pair);
    // True when the pair was present (and is now absent).
    bool Remove(uint64_t pair);
    bool Contains(uint64_t pair) const;
    // Empties the set; its storage is kept for the next build.
    void Clear();
    // Gives the storage back to the arena.
    void Release();

    uint32_t Count() const { return count_; }
    // Bytes of storage the set holds.
    size_t StorageBytes() const { return static_cast<size_t>(capacity_) * (wide_ ? 8 : 4); }
    // True once a pair too large for 32-bit slots was inserted.
    bool Wide() const { return wide_; }

private:
    // Slots hold pair + 1; 0 marks a free slot.
    uint32_t Home(uint64_t key) const;
    void Rehash(uint32_t newCapacity, bool wide);
    template <typename Slot>
    bool InsertKey(uint64_t key);
    template <typename Slot>
    bool ContainsKey(uint64_t key) const;
    template <typename Slot>
    bool RemoveKey(uint64_t key);

    Arena* arena_;
    void* slots_ = nullptr;
    uint32_t capacity_ = 0; // a power of two, or 0 before the first insert
    uint32_t count_ = 0;
    bool wide_ = false;
};

} // namespace sc
