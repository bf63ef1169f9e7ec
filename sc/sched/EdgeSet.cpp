// Membership of interference pairs: linear probing over a power-of-two
// table, grown at three quarters full; removal shifts the following run back
// so that no tombstones accumulate. The slot width only changes how keys
// are stored: a key's home is the same in either.

#include "sc/sched/EdgeSet.h"

#include <cstring>

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"

namespace sc {

namespace {

constexpr uint32_t kFirstCapacity = 16;
constexpr uint32_t kMaxCapacity = 1u << 31;

} // namespace

uint32_t EdgeSet::Home(uint64_t key) const {
    // A fixed mixing of the key: the order of the table never reaches the
    // output, but the same input must still take the same time.
    uint64_t h = key;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return static_cast<uint32_t>(h) & (capacity_ - 1);
}

void EdgeSet::Rehash(uint32_t newCapacity, bool wide) {
    void* old = slots_;
    const uint32_t oldCapacity = capacity_;
    const bool oldWide = wide_;
    // The table has a chunk of its own, so the old one goes back to the
    // client here rather than staying in the arena beside the new one.
    slots_ = arena_->MallocOwnChunk(static_cast<size_t>(newCapacity) * (wide ? 8 : 4));
    capacity_ = newCapacity;
    wide_ = wide;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        const uint64_t key = oldWide ? static_cast<const uint64_t*>(old)[i] : static_cast<const uint32_t*>(old)[i];
        if (key == 0) continue;
        uint32_t s = Home(key);
        if (wide) {
            auto* slots = static_cast<uint64_t*>(slots_);
            while (slots[s] != 0) s = (s + 1) & (capacity_ - 1);
            slots[s] = key;
        } else {
            auto* slots = static_cast<uint32_t*>(slots_);
            while (slots[s] != 0) s = (s + 1) & (capacity_ - 1);
            slots[s] = static_cast<uint32_t>(key);
        }
    }
    arena_->FreeOwnChunk(old);
}

template <typename Slot>
bool EdgeSet::InsertKey(uint64_t key) {
    auto* slots = static_cast<Slot*>(slots_);
    uint32_t s = Home(key);
    while (slots[s] != 0) {
        if (slots[s] == key) return false;
        s = (s + 1) & (capacity_ - 1);
    }
    if (static_cast<uint64_t>(count_ + 1) * 4 > static_cast<uint64_t>(capacity_) * 3) {
        if (capacity_ >= kMaxCapacity) arena_->Owner()->Error(kErrorOutOfMemory);
        Rehash(capacity_ * 2, wide_);
        slots = static_cast<Slot*>(slots_);
        s = Home(key);
        while (slots[s] != 0) s = (s + 1) & (capacity_ - 1);
    }
    slots[s] = static_cast<Slot>(key);
    ++count_;
    return true;
}

bool EdgeSet::Insert(uint64_t pair) {
    const uint64_t key = pair + 1;
    if (capacity_ == 0) Rehash(kFirstCapacity, false);
    if (!wide_ && key > 0xFFFFFFFFu) Rehash(capacity_, true);
    return wide_ ? InsertKey<uint64_t>(key) : InsertKey<uint32_t>(key);
}

template <typename Slot>
bool EdgeSet::ContainsKey(uint64_t key) const {
    const auto* slots = static_cast<const Slot*>(slots_);
    for (uint32_t s = Home(key); slots[s] != 0; s = (s + 1) & (capacity_ - 1))
        if (slots[s] == key) return true;
    return false;
}

bool EdgeSet::Contains(uint64_t pair) const {
    if (count_ == 0) return false;
    const uint64_t key = pair + 1;
    if (!wide_) return key <= 0xFFFFFFFFu && ContainsKey<uint32_t>(key);
    return ContainsKey<uint64_t>(key);
}

template <typename Slot>
bool EdgeSet::RemoveKey(uint64_t key) {
    auto* slots = static_cast<Slot*>(slots_);
    const uint32_t mask = capacity_ - 1;
    uint32_t s = Home(key);
    while (slots[s] != key) {
        if (slots[s] == 0) return false;
        s = (s + 1) & mask;
    }
    // Close the gap: a later key of the run moves back into it unless its
    // home lies cyclically between the gap and itself.
    uint32_t gap = s;
    for (uint32_t next = (gap + 1) & mask; slots[next] != 0; next = (next + 1) & mask) {
        const uint32_t home = Home(slots[next]);
        const bool stays = gap <= next ? (gap < home && home <= next) : (gap < home || home <= next);
        if (stays) continue;
        slots[gap] = slots[next];
        gap = next;
    }
    slots[gap] = 0;
    --count_;
    return true;
}

bool EdgeSet::Remove(uint64_t pair) {
    if (count_ == 0) return false;
    const uint64_t key = pair + 1;
    if (!wide_) return key <= 0xFFFFFFFFu && RemoveKey<uint32_t>(key);
    return RemoveKey<uint64_t>(key);
}

void EdgeSet::Clear() {
    if (slots_ != nullptr) std::memset(slots_, 0, StorageBytes());
    count_ = 0;
}

void EdgeSet::Release() {
    arena_->FreeOwnChunk(slots_);
    slots_ = nullptr;
    capacity_ = 0;
    count_ = 0;
    wide_ = false;
}

} // namespace sc
