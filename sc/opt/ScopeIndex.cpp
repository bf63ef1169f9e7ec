// The scope levels of value numbering by record hash (see ScopeIndex.h).
// Each list holds a level at most once, highest first; levels are popped
// top down, so a popped level's entries are the heads of their lists.

#include "sc/opt/ScopeIndex.h"

namespace sc {

namespace {

uint32_t Mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    return h;
}

} // namespace

void ScopeIndex::Grow(uint32_t kind) {
    std::vector<Slot> old;
    old.swap(slots[kind]);
    slots[kind].assign(old.empty() ? 1024 : old.size() * 2, Slot{0, kEmpty});
    const uint32_t mask = static_cast<uint32_t>(slots[kind].size() - 1);
    for (const Slot& s : old) {
        if (s.head == kEmpty) continue;
        uint32_t i = Mix(s.hash) & mask;
        while (slots[kind][i].head != kEmpty) i = (i + 1) & mask;
        slots[kind][i] = s;
    }
}

uint32_t ScopeIndex::SlotOf(uint32_t kind, uint32_t hash) const {
    const uint32_t mask = static_cast<uint32_t>(slots[kind].size() - 1);
    uint32_t i = Mix(hash) & mask;
    while (slots[kind][i].head != kEmpty && slots[kind][i].hash != hash) i = (i + 1) & mask;
    return i;
}

int32_t* ScopeIndex::HeadSlot(uint32_t kind, uint32_t hash) {
    if (2 * (used[kind] + 1) > slots[kind].size()) Grow(kind);
    Slot& s = slots[kind][SlotOf(kind, hash)];
    if (s.head == kEmpty) {
        s.hash = hash;
        s.head = -1;
        ++used[kind];
    }
    return &s.head;
}

int32_t ScopeIndex::Head(uint32_t kind, uint32_t hash) const {
    if (kind > kExpressions || slots[kind].empty()) return -1;
    const int32_t head = slots[kind][SlotOf(kind, hash)].head;
    return head >= 0 ? head : -1;
}

void ScopeIndex::Reserve(uint32_t kind, uint32_t n) {
    if (kind > kExpressions) return;
    while (2 * (static_cast<size_t>(used[kind]) + n) > slots[kind].size()) Grow(kind);
    entries.reserve(entries.size() + n);
}

int32_t ScopeIndex::NewEntry() {
    if (freeEntries >= 0) {
        const int32_t e = freeEntries;
        freeEntries = entries[static_cast<uint32_t>(e)].next;
        return e;
    }
    entries.push_back(Entry{});
    return static_cast<int32_t>(entries.size() - 1);
}

void ScopeIndex::Add(uint32_t kind, uint32_t hash, int32_t level, Word item) {
    if (kind > kExpressions || level < 0) return;
    int32_t* head = HeadSlot(kind, hash);
    // Find where the level belongs; nothing to do when it is listed.
    int32_t prev = -1;
    int32_t at = *head;
    while (at >= 0 && Level(at) > level) {
        prev = at;
        at = Next(at);
    }
    if (at >= 0 && Level(at) == level) return;
    const int32_t e = NewEntry();
    entries[static_cast<uint32_t>(e)] = Entry{kind, hash, level, at, -1, item};
    if (prev < 0)
        *head = e;
    else
        entries[static_cast<uint32_t>(prev)].next = e;
    // Expressions live as long as the walk; only scope levels are popped.
    if (kind == kExpressions) return;
    if (logs.size() <= static_cast<uint32_t>(level)) logs.resize(static_cast<uint32_t>(level) + 1, -1);
    entries[static_cast<uint32_t>(e)].logNext = logs[static_cast<uint32_t>(level)];
    logs[static_cast<uint32_t>(level)] = e;
}

void ScopeIndex::PopLevel(int32_t level) {
    if (level < 0 || static_cast<uint32_t>(level) >= logs.size()) return;
    int32_t& log = logs[static_cast<uint32_t>(level)];
    // Newest first; which entry is freed first decides only which index is
    // reused, never a list's order.
    for (int32_t e = log; e >= 0;) {
        Entry& entry = entries[static_cast<uint32_t>(e)];
        const int32_t before = entry.logNext;
        // Levels above are gone, so the level heads its list.
        int32_t* link = &slots[entry.kind][SlotOf(entry.kind, entry.hash)].head;
        while (*link >= 0 && *link != e) link = &entries[static_cast<uint32_t>(*link)].next;
        if (*link == e) *link = entry.next;
        entry.next = freeEntries;
        freeEntries = e;
        e = before;
    }
    log = -1;
}

} // namespace sc
