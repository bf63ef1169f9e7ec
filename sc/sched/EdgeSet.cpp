// Membership of interference pairs: linear probing over a power-of-two
// table, grown at three quarters full; removal shifts the following run back
// so that no tombstones accumulate.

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

void EdgeSet::Rehash(uint32_t newCapacity) {
    uint64_t* old = slots_;
    const uint32_t oldCapacity = capacity_;
    // The table has a chunk of its own, so the old one goes back to the
    // client here rather than staying in the arena beside the new one.
    slots_ = static_cast<uint64_t*>(arena_->MallocOwnChunk(static_cast<size_t>(newCapacity) * sizeof(uint64_t)));
    capacity_ = newCapacity;
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        const uint64_t key = old[i];
        if (key == 0) continue;
        uint32_t s = Home(key);
        while (slots_[s] != 0) s = (s + 1) & (capacity_ - 1);
        slots_[s] = key;
    }
    arena_->FreeOwnChunk(old);
}

bool EdgeSet::Insert(uint64_t pair) {
    const uint64_t key = pair + 1;
    if (capacity_ == 0) Rehash(kFirstCapacity);
    uint32_t s = Home(key);
    while (slots_[s] != 0) {
        if (slots_[s] == key) return false;
        s = (s + 1) & (capacity_ - 1);
    }
    if (static_cast<uint64_t>(count_ + 1) * 4 > static_cast<uint64_t>(capacity_) * 3) {
        if (capacity_ >= kMaxCapacity) arena_->Owner()->Error(kErrorOutOfMemory);
        Rehash(capacity_ * 2);
        s = Home(key);
        while (slots_[s] != 0) s = (s + 1) & (capacity_ - 1);
    }
    slots_[s] = key;
    ++count_;
    return true;
}

bool EdgeSet::Contains(uint64_t pair) const {
    if (count_ == 0) return false;
    const uint64_t key = pair + 1;
    for (uint32_t s = Home(key); slots_[s] != 0; s = (s + 1) & (capacity_ - 1))
        if (slots_[s] == key) return true;
    return false;
}

bool EdgeSet::Remove(uint64_t pair) {
    if (count_ == 0) return false;
    const uint64_t key = pair + 1;
    const uint32_t mask = capacity_ - 1;
    uint32_t s = Home(key);
    while (slots_[s] != key) {
        if (slots_[s] == 0) return false;
        s = (s + 1) & mask;
    }
    // Close the gap: a later key of the run moves back into it unless its
    // home lies cyclically between the gap and itself.
    uint32_t gap = s;
    for (uint32_t next = (gap + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
        const uint32_t home = Home(slots_[next]);
        const bool stays = gap <= next ? (gap < home && home <= next) : (gap < home || home <= next);
        if (stays) continue;
        slots_[gap] = slots_[next];
        gap = next;
    }
    slots_[gap] = 0;
    --count_;
    return true;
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
}

} // namespace sc
