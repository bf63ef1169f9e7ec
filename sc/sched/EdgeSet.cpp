// Membership of interference pairs: linear probing over power-of-two
// tables, each grown at three quarters full; removal shifts the following
// run back so that no tombstones accumulate. A key's table comes from the
// top bits of its hash and its home in the table from the low bits, so
// neither the split nor the slot width moves a key between tables.

#include "sc/sched/EdgeSet.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"

namespace sc {

namespace {

constexpr uint32_t kFirstCapacity = 16;
constexpr uint32_t kMaxCapacity = 1u << 31;

uint32_t HomeIn(uint64_t mixed, uint32_t capacity) { return static_cast<uint32_t>(mixed) & (capacity - 1); }

} // namespace

template <typename Slot>
void EdgeSet::Place(Table* t, uint64_t key) {
    auto* slots = static_cast<Slot*>(t->slots);
    uint32_t s = HomeIn(Mix(key), t->capacity);
    while (slots[s] != 0) s = (s + 1) & (t->capacity - 1);
    slots[s] = static_cast<Slot>(key);
}

void EdgeSet::PairNodes(uint64_t pair, uint32_t* lo, uint32_t* hi) {
    // hi is the largest h with (h - 1) * h / 2 <= pair; the square root is
    // close (pairs stay below 2^62, so signed conversions serve), and exact
    // integer steps settle it.
    const auto estimate =
        static_cast<int64_t>((1.0 + std::sqrt(1.0 + 8.0 * static_cast<double>(static_cast<int64_t>(pair)))) / 2.0);
    uint64_t h = estimate > 1 ? static_cast<uint64_t>(estimate) : 1;
    uint64_t base = (h - 1) * h / 2;
    while (base > pair) {
        --h;
        base -= h;
    }
    while (base + h <= pair) {
        base += h;
        ++h;
    }
    *hi = static_cast<uint32_t>(h);
    *lo = static_cast<uint32_t>(pair - base);
}

void EdgeSet::Rehash(Table* t, uint32_t newCapacity, bool wide) {
    const Table old = *t;
    // The table has a chunk of its own, so the old one goes back to the
    // client here rather than staying in the arena beside the new one.
    t->slots = arena_->MallocOwnChunk(static_cast<size_t>(newCapacity) * (wide ? 8 : 4));
    SetCapacity(t, newCapacity);
    for (uint32_t i = 0; i < old.capacity; ++i) {
        const uint64_t key =
            wide_ ? static_cast<const uint64_t*>(old.slots)[i] : static_cast<const uint32_t*>(old.slots)[i];
        if (key == 0) continue;
        if (wide)
            Place<uint64_t>(t, key);
        else
            Place<uint32_t>(t, key);
    }
    arena_->FreeOwnChunk(old.slots);
}

namespace {

// Empties, in place, the slots of pairs with a node n where parents[n] !=
// n, and answers how many. The walk starts behind a free slot, which no
// probe run crosses: every key's home comes at or before the key. A kept
// key is placed again from its home: the slots it passes hold keys already
// walked or are free, so it lands at or before where it was, and the keys
// not yet walked keep their runs. Until something is dropped no run has a
// gap.
template <typename Slot>
uint32_t DropPairsOfMerged(Slot* slots, uint32_t capacity, const uint32_t* parents) {
    const uint32_t mask = capacity - 1;
    uint32_t start = 0;
    while (slots[start] != 0) ++start;
    uint32_t dropped = 0;
    for (uint32_t n = 1; n < capacity; ++n) {
        const uint32_t i = (start + n) & mask;
        const Slot key = slots[i];
        if (key == 0) continue;
        uint32_t lo = 0;
        uint32_t hi = 0;
        if (sizeof(Slot) == 4)
            EdgeSet::NarrowPairNodes(key - 1, &lo, &hi);
        else
            EdgeSet::PairNodes(key - 1, &lo, &hi);
        if (parents[lo] != lo || parents[hi] != hi) {
            slots[i] = 0;
            ++dropped;
            continue;
        }
        if (dropped == 0) continue;
        uint32_t s = EdgeSet::Home(key, capacity);
        while (s != i && slots[s] != 0) s = (s + 1) & mask;
        if (s == i) continue;
        slots[s] = key;
        slots[i] = 0;
    }
    return dropped;
}

} // namespace

template <typename Slot>
void EdgeSet::DropMerged(Table* t) {
    const uint32_t dropped = DropPairsOfMerged(static_cast<Slot*>(t->slots), t->capacity, *parents_);
    t->count -= dropped;
    count_ -= dropped;
    staleEstimate_ = staleEstimate_ > dropped ? staleEstimate_ - dropped : 0;
}

void EdgeSet::Split() {
    // The single table would double: its keys go to the segments instead,
    // which together have the doubled capacity.
    const Table old = tables_[0];
    tables_[0] = Table{};
    const uint32_t capacity = old.capacity * 2 / kSegments;
    const size_t bytes = static_cast<size_t>(capacity) * (wide_ ? 8 : 4);
    for (Table& t : tables_) {
        t.slots = arena_->MallocOwnChunk(bytes);
        SetCapacity(&t, capacity);
    }
    segmentMask_ = kSegments - 1;
    for (uint32_t i = 0; i < old.capacity; ++i) {
        const uint64_t key =
            wide_ ? static_cast<const uint64_t*>(old.slots)[i] : static_cast<const uint32_t*>(old.slots)[i];
        if (key == 0) continue;
        Table& t = TableOf(Mix(key));
        ++t.count;
        if (wide_)
            Place<uint64_t>(&t, key);
        else
            Place<uint32_t>(&t, key);
    }
    arena_->FreeOwnChunk(old.slots);
}

template <typename Slot>
bool EdgeSet::InsertKey(Table* t, uint64_t key, uint64_t mixed) {
    auto* slots = static_cast<Slot*>(t->slots);
    uint32_t s = HomeIn(mixed, t->capacity);
    for (; slots[s] != 0; s = (s + 1) & (t->capacity - 1))
        if (slots[s] == key) return false;
    if (t->count >= t->growAt) {
        // The merged nodes' pairs are searched for once they are estimated
        // at a third of the set: that search decodes every pair of the
        // table. Dropping them is enough when it leaves the table at most
        // half full; else it grows as well.
        const bool drop = parents_ != nullptr && staleEstimate_ * 3 >= count_;
        if (drop) DropMerged<Slot>(t);
        if (drop && static_cast<uint64_t>(t->count + 1) * 2 <= t->capacity) {
            // Keeps its capacity.
        } else if (t->capacity >= kMaxCapacity) {
            arena_->Owner()->Error(kErrorOutOfMemory);
        } else if (segmentMask_ == 0 && t->capacity >= kSplitCapacity) {
            Split();
            t = &TableOf(mixed);
        } else {
            Rehash(t, t->capacity * 2, wide_);
        }
        slots = static_cast<Slot*>(t->slots);
        for (s = HomeIn(mixed, t->capacity); slots[s] != 0;) s = (s + 1) & (t->capacity - 1);
    }
    slots[s] = static_cast<Slot>(key);
    ++t->count;
    ++count_;
    return true;
}

bool EdgeSet::InsertSlow(uint64_t pair) {
    const uint64_t key = pair + 1;
    if (tables_[0].capacity == 0) Rehash(&tables_[0], kFirstCapacity, false);
    if (!wide_ && key > kNarrowLimit) {
        // Table by table, so that only one is ever held twice.
        for (Table& t : tables_)
            if (t.capacity != 0) Rehash(&t, t.capacity, true);
        wide_ = true;
    }
    SetFastLimit();
    const uint64_t mixed = Mix(key);
    Table& t = TableOf(mixed);
    return wide_ ? InsertKey<uint64_t>(&t, key, mixed) : InsertKey<uint32_t>(&t, key, mixed);
}

template <typename Slot>
bool EdgeSet::ContainsKey(const Table& t, uint64_t key, uint64_t mixed) {
    const auto* slots = static_cast<const Slot*>(t.slots);
    for (uint32_t s = HomeIn(mixed, t.capacity); slots[s] != 0; s = (s + 1) & (t.capacity - 1))
        if (slots[s] == key) return true;
    return false;
}

bool EdgeSet::Contains(uint64_t pair) const {
    if (count_ == 0) return false;
    const uint64_t key = pair + 1;
    const uint64_t mixed = Mix(key);
    const Table& t = TableOf(mixed);
    if (t.count == 0) return false;
    if (!wide_) return key <= kNarrowLimit && ContainsKey<uint32_t>(t, key, mixed);
    return ContainsKey<uint64_t>(t, key, mixed);
}

template <typename Slot>
bool EdgeSet::RemoveKey(Table* t, uint64_t key) {
    auto* slots = static_cast<Slot*>(t->slots);
    const uint32_t mask = t->capacity - 1;
    uint32_t s = HomeIn(Mix(key), t->capacity);
    while (slots[s] != key) {
        if (slots[s] == 0) return false;
        s = (s + 1) & mask;
    }
    // Close the gap: a later key of the run moves back into it unless its
    // home lies cyclically between the gap and itself.
    uint32_t gap = s;
    for (uint32_t next = (gap + 1) & mask; slots[next] != 0; next = (next + 1) & mask) {
        const uint32_t home = HomeIn(Mix(slots[next]), t->capacity);
        const bool stays = gap <= next ? (gap < home && home <= next) : (gap < home || home <= next);
        if (stays) continue;
        slots[gap] = slots[next];
        gap = next;
    }
    slots[gap] = 0;
    --t->count;
    return true;
}

bool EdgeSet::Remove(uint64_t pair) {
    if (count_ == 0) return false;
    const uint64_t key = pair + 1;
    Table& t = TableOf(Mix(key));
    if (t.count == 0) return false;
    const bool removed = wide_ ? RemoveKey<uint64_t>(&t, key) : key <= kNarrowLimit && RemoveKey<uint32_t>(&t, key);
    if (removed) --count_;
    return removed;
}

void EdgeSet::Clear() {
    for (Table& t : tables_) {
        if (t.slots != nullptr) std::memset(t.slots, 0, static_cast<size_t>(t.capacity) * (wide_ ? 8 : 4));
        t.count = 0;
    }
    count_ = 0;
    parents_ = nullptr;
    staleEstimate_ = 0;
}

void EdgeSet::Release() {
    for (Table& t : tables_) {
        arena_->FreeOwnChunk(t.slots);
        t = Table{};
    }
    count_ = 0;
    wide_ = false;
    segmentMask_ = 0;
    fastLimit_ = 0;
    parents_ = nullptr;
    staleEstimate_ = 0;
}

size_t EdgeSet::StorageBytes() const {
    size_t bytes = 0;
    for (const Table& t : tables_) bytes += static_cast<size_t>(t.capacity) * (wide_ ? 8 : 4);
    return bytes;
}

uint32_t EdgeSet::Tables() const {
    uint32_t n = 0;
    for (const Table& t : tables_) n += t.slots != nullptr ? 1 : 0;
    return n;
}

// ---- Pairs as bits. ----

uint64_t* EdgeBits::TakeWindow(uint32_t sizeClass) {
    const size_t bytes = (size_t{4} << sizeClass) * sizeof(uint64_t);
    if (sizeClass >= kOwnChunkWindowClass) return static_cast<uint64_t*>(arena_->MallocOwnChunk(bytes));
    uint64_t* words = freeWindows_[sizeClass];
    if (words == nullptr) return static_cast<uint64_t*>(arena_->Calloc(bytes / sizeof(uint64_t), sizeof(uint64_t)));
    freeWindows_[sizeClass] = reinterpret_cast<uint64_t*>(static_cast<uintptr_t>(words[0]));
    std::memset(words, 0, bytes);
    return words;
}

void EdgeBits::GiveWindow(uint64_t* words, uint32_t sizeClass) {
    if (sizeClass >= kOwnChunkWindowClass) {
        arena_->FreeOwnChunk(words);
        return;
    }
    words[0] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(freeWindows_[sizeClass]));
    freeWindows_[sizeClass] = words;
}

void EdgeBits::GrowGroups(uint32_t count) {
    uint64_t grown = groupCount_ < 64 ? 64 : uint64_t{groupCount_} * 2;
    if (grown < count) grown = count;
    // Node numbers are below 2^31: at most 2^28 groups.
    auto* fresh = static_cast<Group*>(arena_->MallocOwnChunk(static_cast<size_t>(grown) * sizeof(Group)));
    for (uint32_t i = 0; i < groupCount_; ++i) fresh[i] = groups_[i];
    for (uint64_t i = groupCount_; i < grown; ++i) fresh[i] = Group{};
    arena_->FreeOwnChunk(groups_);
    groups_ = fresh;
    groupCount_ = static_cast<uint32_t>(grown);
}

bool EdgeBits::GrowWindow(Group* g, uint32_t group, uint32_t column) {
    // The columns to cover; every pair's column is at least its group's.
    const uint32_t low = g->capacity == 0 || column < g->first ? column : g->first;
    const uint32_t high = g->capacity == 0 || column >= g->first + g->capacity ? column : g->first + g->capacity - 1;
    const uint64_t span = uint64_t{high} - low + 1;
    uint32_t sizeClass = g->capacity == 0 ? 0 : g->sizeClass;
    while ((uint64_t{4} << sizeClass) < span) ++sizeClass;
    if (sizeClass >= kWindowClasses) return false;
    const uint32_t capacity = 4u << sizeClass;
    const uint64_t budget = kFloorWords + 2 * (Count() + 1);
    if (windowWords_ - g->capacity + capacity > budget) return false;
    // The room goes on the side the window grew to (a new one's below it,
    // as the builds walk each block from its end); never below the group.
    uint32_t first = low;
    if (g->capacity == 0 || column < g->first) {
        const uint32_t room = capacity - static_cast<uint32_t>(span);
        first = low - group >= room ? low - room : group;
    }
    uint64_t* words = TakeWindow(sizeClass);
    if (g->capacity != 0) {
        std::memcpy(words + (g->first - first), g->words, static_cast<size_t>(g->capacity) * sizeof(uint64_t));
        GiveWindow(g->words, g->sizeClass);
    }
    windowWords_ = windowWords_ - g->capacity + capacity;
    g->words = words;
    g->first = first;
    g->capacity = capacity;
    g->sizeClass = static_cast<uint8_t>(sizeClass);
    return true;
}

void EdgeBits::MakeSparse(Group* g, uint32_t group) {
    for (uint32_t c = 0; c < g->capacity; ++c) {
        for (uint64_t w = g->words[c]; w != 0; w &= w - 1) {
            const auto bit = static_cast<uint32_t>(std::countr_zero(w));
            const uint32_t lo = group * 8 + (bit >> 3);
            const uint32_t hi = (g->first + c) * 8 + (bit & 7);
            sparse_.Insert(EdgeSet::PairIndex(lo, hi));
            --bitCount_;
        }
    }
    if (g->capacity != 0) GiveWindow(g->words, g->sizeClass);
    windowWords_ -= g->capacity;
    *g = Group{};
    g->sparse = 1;
}

bool EdgeBits::InsertSlow(uint32_t lo, uint32_t hi) {
    const uint32_t group = lo >> 3;
    if (group >= groupCount_) GrowGroups(group + 1);
    Group* g = &groups_[group];
    if (g->sparse == 0 && !GrowWindow(g, group, hi >> 3)) MakeSparse(g, group);
    if (g->sparse != 0) return sparse_.Insert(EdgeSet::PairIndex(lo, hi));
    // The window covers the column now.
    return Insert(lo, hi);
}

bool EdgeBits::Remove(uint32_t a, uint32_t b) {
    const uint32_t lo = a < b ? a : b;
    const uint32_t hi = a < b ? b : a;
    if ((lo >> 3) >= groupCount_) return false;
    Group& g = groups_[lo >> 3];
    if (g.sparse != 0) return sparse_.Remove(EdgeSet::PairIndex(lo, hi));
    const uint32_t c = (hi >> 3) - g.first;
    if (c >= g.capacity) return false;
    const uint64_t bit = uint64_t{1} << ((lo & 7) * 8 + (hi & 7));
    if ((g.words[c] & bit) == 0) return false;
    g.words[c] &= ~bit;
    --bitCount_;
    return true;
}

void EdgeBits::Release() {
    for (uint32_t i = 0; i < groupCount_; ++i)
        if (groups_[i].capacity != 0) GiveWindow(groups_[i].words, groups_[i].sizeClass);
    arena_->FreeOwnChunk(groups_);
    groups_ = nullptr;
    groupCount_ = 0;
    bitCount_ = 0;
    windowWords_ = 0;
    sparse_.Release();
}

size_t EdgeBits::StorageBytes() const {
    return static_cast<size_t>(windowWords_) * sizeof(uint64_t) + static_cast<size_t>(groupCount_) * sizeof(Group) +
           sparse_.StorageBytes();
}

} // namespace sc
