#include "sc/sched/LiveSet.h"

#include "sc/core/BitSet.h"

namespace sc {

bool UpdateLiveSet(const BitSet& out, BitSet& in, const BitSet& kill) {
    uint32_t n = in.WordCount();
    if (out.WordCount() < n) n = out.WordCount();
    if (kill.WordCount() < n) n = kill.WordCount();
    bool changed = false;
    uint32_t* inWords = in.Words();
    for (uint32_t w = 0; w < n; ++w) {
        uint32_t next = inWords[w] | (out.Words()[w] & ~kill.Words()[w]);
        if (next != inWords[w]) {
            inWords[w] = next;
            changed = true;
        }
    }
    return changed;
}

} // namespace sc
