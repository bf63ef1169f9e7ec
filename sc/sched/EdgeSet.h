#pragma once
// The interference graph's edge set: which unordered pairs of allocation
// nodes interfere. The set is only asked membership questions, so it is an
// open-addressing hash set of pair indices whose storage follows the number
// of edges (a dense bit matrix or a sparse array over every possible pair
// would take hundreds of megabytes at a few thousand nodes). Pair indices do
// not depend on the node count, so the set stays valid when nodes are added.
//
// Storage: one table while the set is small; past kSplitCapacity slots it
// becomes kSegments tables chosen by the top bits of a pair's hash, each
// grown on its own. Growing copies a table into one twice its size, so both
// live at once: split, that is a sixty-fourth of the set rather than all of
// it, which was the allocator's peak on large kernels. Each table lives in a
// chunk of its own in an arena, given back as soon as it has been copied;
// running out of memory is fatal error 2 through the arena. Slots are 32
// bits wide while every pair stored fits (graphs of up to some 90,000
// nodes); the first wider pair moves every table to 64-bit slots.
//
// Coalescing leaves the pairs of every merged node behind, never asked
// again: told where the union-find parents are, a table that would grow
// while such pairs are estimated to be a large share first drops the pairs
// whose nodes are not both their own representatives, in place, and grows
// only if that frees too little.

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace sc {

class Arena;

class EdgeSet {
public:
    static constexpr uint32_t kSegments = 64;
    static constexpr uint32_t kSplitCapacity = 1u << 16;

    // The index of the pair {a, b} (a != b): with lo < hi,
    // (hi - 1) * hi / 2 + lo, in 64 bits.
    static uint64_t PairIndex(uint32_t a, uint32_t b) {
        const uint64_t lo = a < b ? a : b;
        const uint64_t hi = a < b ? b : a;
        return (hi - 1) * hi / 2 + lo;
    }

    explicit EdgeSet(Arena* arena) : arena_(arena) {}

    // True when the pair was absent (and is now present). Inline for the
    // common case, a narrow key and a table with room; the rest, growing
    // and widening included, is InsertSlow.
    bool Insert(uint64_t pair) {
        const uint64_t key = pair + 1;
        // fastLimit_ is 0 until a narrow table exists, and once slots widen.
        if (key > fastLimit_) return InsertSlow(pair);
        const uint64_t mixed = Mix(key);
        Table& t = TableOf(mixed);
        auto* slots = static_cast<uint32_t*>(t.slots);
        const uint32_t mask = t.capacity - 1;
        uint32_t s = static_cast<uint32_t>(mixed) & mask;
        for (; slots[s] != 0; s = (s + 1) & mask)
            if (slots[s] == key) return false;
        if (t.count >= t.growAt) return InsertSlow(pair);
        slots[s] = static_cast<uint32_t>(key);
        ++t.count;
        ++count_;
        return true;
    }
    bool InsertSlow(uint64_t pair);
    // True when the pair was present (and is now absent).
    bool Remove(uint64_t pair);
    bool Contains(uint64_t pair) const;
    // From now until the next Clear or Release, a table that would grow
    // may drop the pairs with a node n where (*parents)[n] != n (read
    // through the pointer, as the array moves when nodes are added). The
    // caller vouches that no such pair is asked about or inserted until
    // then. stalePairs estimates how many pairs the latest merge left
    // behind: a table is searched for them only once they are a large
    // share of the set, as the search decodes every pair it holds.
    void DropPairsOfMergedNodes(uint32_t* const* parents, uint64_t stalePairs) {
        parents_ = parents;
        staleEstimate_ += stalePairs;
    }
    // The nodes lo < hi of a pair index.
    static void PairNodes(uint64_t pair, uint32_t* lo, uint32_t* hi);
    // The same for a pair below 2^32 (what a narrow slot holds), faster.
    static void NarrowPairNodes(uint64_t pair, uint32_t* lo, uint32_t* hi) {
        // Below 2^32, 8 * pair + 1 is exact in a double and its correctly
        // rounded root, when not an odd integer, stays further than half a
        // unit in the last place from the next one: the floor needs no
        // correction step.
        const double root = std::sqrt(8.0 * static_cast<double>(static_cast<int64_t>(pair)) + 1.0);
        const auto h = static_cast<uint64_t>(static_cast<int64_t>((1.0 + root) * 0.5));
        *hi = static_cast<uint32_t>(h);
        *lo = static_cast<uint32_t>(pair - (h - 1) * h / 2);
    }
    // Empties the set; its storage is kept for the next build.
    void Clear();
    // Gives the storage back to the arena.
    void Release();

    // A key's home slot in a table of that capacity.
    static uint32_t Home(uint64_t key, uint32_t capacity) { return static_cast<uint32_t>(Mix(key)) & (capacity - 1); }

    uint32_t Count() const { return count_; }
    // Bytes of storage the set holds.
    size_t StorageBytes() const;
    // Tables holding storage (one block of the client's each).
    uint32_t Tables() const;
    // True once a pair too large for 32-bit slots was inserted.
    bool Wide() const { return wide_; }

private:
    struct Table {
        void* slots = nullptr;
        uint32_t capacity = 0; // a power of two, or 0 before the first insert
        uint32_t count = 0;
        uint32_t growAt = 0; // three quarters of the capacity: the count that grows
    };

    static constexpr uint64_t kNarrowLimit = 0xFFFFFFFFu;

    // Slots hold pair + 1; 0 marks a free slot.
    static uint64_t Mix(uint64_t key) {
        // A fixed mixing of the key: the order of the tables never reaches
        // the output, but the same input must still take the same time. The
        // product's top bits choose the table, its middle ones the home.
        const uint64_t h = key * 0x9E3779B97F4A7C15ULL;
        return h ^ h >> 32;
    }
    Table& TableOf(uint64_t mixed) { return tables_[mixed >> 58 & segmentMask_]; }
    const Table& TableOf(uint64_t mixed) const { return tables_[mixed >> 58 & segmentMask_]; }
    static void SetCapacity(Table* t, uint32_t capacity) {
        t->capacity = capacity;
        t->growAt = capacity / 4 * 3;
    }
    void Rehash(Table* t, uint32_t newCapacity, bool wide);
    // Drops, in place, the pairs DropPairsOfMergedNodes allows.
    template <typename Slot>
    void DropMerged(Table* t);
    // The set's fast-path limit for its current state.
    void SetFastLimit() { fastLimit_ = !wide_ && tables_[0].capacity != 0 ? kNarrowLimit : 0; }
    void Split();
    template <typename Slot>
    static void Place(Table* t, uint64_t key);
    // mixed is Mix(key).
    template <typename Slot>
    bool InsertKey(Table* t, uint64_t key, uint64_t mixed);
    template <typename Slot>
    static bool ContainsKey(const Table& t, uint64_t key, uint64_t mixed);
    template <typename Slot>
    static bool RemoveKey(Table* t, uint64_t key);

    Arena* arena_;
    Table tables_[kSegments];
    uint32_t* const* parents_ = nullptr;
    uint64_t staleEstimate_ = 0;
    uint64_t fastLimit_ = 0;
    uint32_t count_ = 0;
    uint32_t segmentMask_ = 0; // kSegments - 1 once split
    bool wide_ = false;
};

static_assert(EdgeSet::kSegments == 64, "the segment is the top six bits of a hash");

// The interference graph's edges as bits. Nodes go in groups of eight; a
// group keeps one window of 64-bit words, word c holding the pairs lo < hi
// with lo in the group and hi / 8 == c (bit (lo % 8) * 8 + hi % 8). A
// node's neighbours lie mostly within a few hundred numbers of each other
// (nodes are numbered in program order), so a window costs about a bit per
// pair the group could have there: on large kernels a twentieth of a hash
// of the pairs. A window grows when a pair falls outside it; one that would
// push the windows past their budget (a floor plus two words per pair held)
// moves its pairs to an EdgeSet instead, and the group's pairs live there
// from then on, so scattered pairs cost what they cost before.
//
// The pairs of merged nodes stay in the windows: the callers of
// DropPairsOfMergedNodes vouch that they are not asked about again, and
// there they take no room of their own.
class EdgeBits {
public:
    explicit EdgeBits(Arena* arena) : sparse_(arena), arena_(arena) {}

    // True when the pair was absent (and is now present); a != b. Always
    // inline: the interference walk makes one call per live node, and a
    // call there costs about as much as the insert.
    [[gnu::always_inline]] bool Insert(uint32_t a, uint32_t b) {
        const uint32_t lo = a < b ? a : b;
        const uint32_t hi = a < b ? b : a;
        if ((lo >> 3) < groupCount_) {
            Group& g = groups_[lo >> 3];
            // Below the window the difference wraps past the capacity.
            const uint32_t c = (hi >> 3) - g.first;
            if (c < g.capacity) {
                const uint64_t bit = uint64_t{1} << ((lo & 7) * 8 + (hi & 7));
                if ((g.words[c] & bit) != 0) return false;
                g.words[c] |= bit;
                ++bitCount_;
                return true;
            }
        }
        return InsertSlow(lo, hi);
    }
    // The eight pairs {a, 8w + k}, k < 8, of a word w != a / 8 at once,
    // when one window word holds them: inserts those with bit k of add set
    // and answers which of the eight were held before (bit k for 8w + k).
    // Otherwise nothing changes and the answer is kNoColumn (Insert takes
    // such pairs one by one). Always inline: the interference walk makes a
    // call per live word.
    static constexpr uint32_t kNoColumn = 0x100;
    [[gnu::always_inline]] uint32_t InsertColumn(uint32_t a, uint32_t w, uint32_t add) {
        const uint32_t ga = a >> 3;
        if (w > ga) {
            // a is the lower node: byte a % 8 of column w in a's window.
            if (ga >= groupCount_) return kNoColumn;
            Group& g = groups_[ga];
            const uint32_t c = w - g.first;
            if (c >= g.capacity) return kNoColumn;
            const uint32_t shift = (a & 7) * 8;
            const uint32_t held = static_cast<uint32_t>(g.words[c] >> shift) & 0xFF;
            const uint32_t added = add & ~held;
            g.words[c] |= uint64_t{added} << shift;
            bitCount_ += kByteTables.bits[added];
            return held;
        }
        // The eight are the lower nodes: bit 8k + a % 8 of column a / 8 in
        // w's window.
        if (w >= groupCount_) return kNoColumn;
        Group& g = groups_[w];
        const uint32_t c = ga - g.first;
        if (c >= g.capacity) return kNoColumn;
        const uint32_t held = GatherColumn(g.words[c] >> (a & 7));
        const uint32_t added = add & ~held;
        g.words[c] |= kByteTables.spread[added] << (a & 7);
        bitCount_ += kByteTables.bits[added];
        return held;
    }
    // Inserts of many pairs {n, x} with one node n: the window of n's group
    // holds every such pair with x > n, so it is looked up once (Anchor)
    // and again only after a slow insert, which may move or drop it. An
    // anchor is good until the set changes other than through InsertAt.
    struct Anchor {
        uint64_t* words;
        uint32_t first;
        uint32_t capacity; // 0 when n's group has no window
        uint32_t node;
        uint64_t rowBit;    // {x, n} for x < n is this shifted by 8 * (x % 8)
        uint64_t columnBit; // {n, x} for x > n is this shifted by x % 8
    };
    Anchor AnchorAt(uint32_t n) const {
        const uint64_t rowBit = uint64_t{1} << (n & 7);
        const uint64_t columnBit = uint64_t{1} << ((n & 7) * 8);
        if ((n >> 3) >= groupCount_) return Anchor{nullptr, 0, 0, n, rowBit, columnBit};
        const Group& g = groups_[n >> 3];
        return Anchor{g.words, g.first, g.capacity, n, rowBit, columnBit};
    }
    // Insert(x, anchor->node), x != node, with the same answer and effect.
    [[gnu::always_inline]] bool InsertAt(Anchor* anchor, uint32_t x) {
        const uint32_t n = anchor->node;
        if (x > n) {
            const uint32_t c = (x >> 3) - anchor->first;
            if (c < anchor->capacity) {
                const uint64_t bit = anchor->columnBit << (x & 7);
                if ((anchor->words[c] & bit) != 0) return false;
                anchor->words[c] |= bit;
                ++bitCount_;
                return true;
            }
        } else if ((x >> 3) < groupCount_) {
            // x is the lower node: its group's window, column n / 8.
            const Group& g = groups_[x >> 3];
            const uint32_t c = (n >> 3) - g.first;
            if (c < g.capacity) {
                const uint64_t bit = anchor->rowBit << ((x & 7) * 8);
                if ((g.words[c] & bit) != 0) return false;
                g.words[c] |= bit;
                ++bitCount_;
                return true;
            }
        }
        const bool inserted = x > n ? InsertSlow(n, x) : InsertSlow(x, n);
        *anchor = AnchorAt(n);
        return inserted;
    }
    bool Contains(uint32_t a, uint32_t b) const {
        const uint32_t lo = a < b ? a : b;
        const uint32_t hi = a < b ? b : a;
        if ((lo >> 3) >= groupCount_) return false;
        const Group& g = groups_[lo >> 3];
        if (g.sparse != 0) return sparse_.Contains(EdgeSet::PairIndex(lo, hi));
        const uint32_t c = (hi >> 3) - g.first;
        return c < g.capacity && (g.words[c] >> ((lo & 7) * 8 + (hi & 7)) & 1) != 0;
    }
    // True when the pair was present (and is now absent); a != b.
    bool Remove(uint32_t a, uint32_t b);
    // As EdgeSet's, for the pairs kept there.
    void DropPairsOfMergedNodes(uint32_t* const* parents, uint64_t stalePairs) {
        sparse_.DropPairsOfMergedNodes(parents, stalePairs);
    }
    // Empties the set: the large windows and the group table go back to
    // the client, the small windows to free lists for the next build.
    void Release();

    // Pairs held, those of merged nodes included.
    uint64_t Count() const { return bitCount_ + sparse_.Count(); }
    // Bytes of storage the set holds (free windows left out).
    size_t StorageBytes() const;
    // Pairs held in the EdgeSet.
    uint32_t SparseCount() const { return sparse_.Count(); }

    // Window sizes: 4 << k words. From this class on a window takes a
    // chunk of its own and goes back to the client when given up.
    static constexpr uint32_t kWindowClasses = 28;
    static constexpr uint32_t kOwnChunkWindowClass = 7;
    // Words the windows may take whatever the pair count.
    static constexpr uint64_t kFloorWords = 1u << 15;

private:
    struct Group {
        uint64_t* words = nullptr;
        uint32_t first = 0;    // column of words[0]
        uint32_t capacity = 0; // words; 0 without a window
        uint8_t sizeClass = 0;
        uint8_t sparse = 0; // pairs in sparse_
    };

    // Bits 8k of word as bits k: the partial products of the multiply land
    // on distinct bits, those of bit 8k on bit 56 + k.
    static uint32_t GatherColumn(uint64_t word) {
        return static_cast<uint32_t>((word & 0x0101010101010101u) * 0x0102040810204080u >> 56);
    }
    // Per byte: its bits k moved to bits 8k, and how many it has.
    struct ByteTables {
        uint64_t spread[256];
        uint8_t bits[256];
    };
    static constexpr ByteTables kByteTables = [] {
        ByteTables t{};
        for (uint32_t b = 0; b < 256; ++b)
            for (uint32_t k = 0; k < 8; ++k)
                if ((b >> k & 1) != 0) {
                    t.spread[b] |= uint64_t{1} << (8 * k);
                    ++t.bits[b];
                }
        return t;
    }();
    bool InsertSlow(uint32_t lo, uint32_t hi);
    void GrowGroups(uint32_t count);
    // Moves the window to one covering column; false (nothing moved) when
    // that passes the budget.
    bool GrowWindow(Group* g, uint32_t group, uint32_t column);
    void MakeSparse(Group* g, uint32_t group);
    uint64_t* TakeWindow(uint32_t sizeClass);
    void GiveWindow(uint64_t* words, uint32_t sizeClass);

    EdgeSet sparse_;
    Arena* arena_;
    Group* groups_ = nullptr;
    uint32_t groupCount_ = 0;
    uint64_t bitCount_ = 0;    // pairs in windows
    uint64_t windowWords_ = 0; // words of the windows held
    // Per size class below kOwnChunkWindowClass, windows nobody holds,
    // linked through their first word.
    uint64_t* freeWindows_[kOwnChunkWindowClass] = {};
};

} // namespace sc
