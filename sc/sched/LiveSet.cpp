/*
 * Liveness is solved on full bit sets and then stored in packed form. UpdateLiveSet merges one set
 * into another and reports growth, so a caller can repeat it until nothing changes. Create lays a
 * set's non-zero words out behind the object in one of two layouts, and Test must follow the
 * layout that Create recorded in dense.
 */
#include "sc/sched/LiveSet.h"

#include <cstring>
#include <new>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"

namespace sc {

bool UpdateLiveSet(const BitSet& out, BitSet& in, const BitSet& kill) {
    uint32_t n = in.WordCount();
    if (out.WordCount() < n) n = out.WordCount();
    if (kill.WordCount() < n) n = kill.WordCount();
    bool changed = false;
    uint32_t* inWords = in.Words();
    // Bits are only ever added to in; words past the shortest set stay as they are.
    for (uint32_t w = 0; w < n; ++w) {
        uint32_t next = inWords[w] | (out.Words()[w] & ~kill.Words()[w]);
        if (next != inWords[w]) {
            inWords[w] = next;
            changed = true;
        }
    }
    return changed;
}

PackedLiveSet* PackedLiveSet::Create(const uint32_t* pairs, uint32_t count, uint32_t wordCount, Arena* arena) {
    // Pairs cost two words each: of 10 words, 4 non-zero ones take 8 as pairs, while 5 would take
    // 10, so the set goes dense.
    const bool dense = count > 0 && static_cast<uint64_t>(count) * 2 >= wordCount;
    const uint32_t length = dense ? wordCount : count * 2;
    const size_t bytes = sizeof(PackedLiveSet) + static_cast<size_t>(length) * sizeof(uint32_t);
    auto* s = new (ArenaNewWithHeader(bytes, arena)) PackedLiveSet();
    s->length = length;
    s->dense = dense ? 1 : 0;
    uint32_t* d = s->Data();
    if (dense) std::memset(d, 0, static_cast<size_t>(length) * sizeof(uint32_t));
    for (uint32_t i = 0; i < count; ++i) {
        if (dense)
            d[pairs[2 * i]] = pairs[2 * i + 1];
        else {
            d[2 * i] = pairs[2 * i];
            d[2 * i + 1] = pairs[2 * i + 1];
        }
    }
    return s;
}

bool PackedLiveSet::Test(uint32_t node, uint32_t channel) const {
    // A channel of 4 or more would land on the next node's bits.
    if (channel >= 4) return false;
    const uint64_t bit = static_cast<uint64_t>(node) * 4 + channel;
    const uint64_t w = bit / 32;
    const uint32_t* d = Data();
    if (dense != 0) return w < length && (d[w] >> (bit % 32) & 1u) != 0;
    // Binary search over the pairs' word indices.
    uint32_t lo = 0;
    // An empty set has length 0, so the search ends at once and the answer is false.
    uint32_t hi = length / 2;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (d[2 * mid] < w)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < length / 2 && d[2 * lo] == w && (d[2 * lo + 1] >> (bit % 32) & 1u) != 0;
}

} // namespace sc
