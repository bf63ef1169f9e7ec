#pragma once
// A set of small integers (block ids) with constant-time insert, remove,
// membership and clear: a sparse index array and a dense member array, each
// sized to the universe. Clearing costs nothing, so phi placement can reuse
// one set per register.

#include <cstdint>

#include "sc/core/Arena.h"

namespace sc {

class SparseSet {
public:
    static SparseSet* Create(uint32_t universe, Arena* arena) {
        auto* s = ArenaNew<SparseSet>(arena);
        s->universe = universe;
        s->count = 0;
        const size_t n = universe > 0 ? universe : 1;
        s->sparse = static_cast<uint32_t*>(arena->Calloc(n, sizeof(uint32_t)));
        s->dense = static_cast<uint32_t*>(arena->Calloc(n, sizeof(uint32_t)));
        return s;
    }

    // Values outside the universe are never members.
    bool Contains(uint32_t x) const { return x < universe && sparse[x] < count && dense[sparse[x]] == x; }
    void Insert(uint32_t x) {
        if (x >= universe || Contains(x)) return;
        sparse[x] = count;
        dense[count++] = x;
    }
    void Remove(uint32_t x) {
        if (!Contains(x)) return;
        const uint32_t last = dense[--count];
        dense[sparse[x]] = last;
        sparse[last] = sparse[x];
    }
    void Clear() { count = 0; }
    uint32_t Size() const { return count; }
    uint32_t Member(uint32_t i) const { return dense[i]; }

    uint32_t universe = 0;
    uint32_t count = 0;
    uint32_t* sparse = nullptr;
    uint32_t* dense = nullptr;
};

} // namespace sc
