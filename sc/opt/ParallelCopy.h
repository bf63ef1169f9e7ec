#pragma once
// Sequencing of one parallel copy: copies that all read their sources
// before any of them writes, turned into an order of single copies in which
// no copy overwrites a value that a later copy still reads; cycles are
// broken by saving one destination's old value in a temporary.
//
// Locations are small integers chosen by the caller. A copy writes the
// channels of its mask (one byte per channel, 0 = written) of its
// destination from the value its source held at the start; destinations
// are distinct. The caller turns the steps into instructions: Copy(d, from,
// mask) writes location d from the location that now holds the value, and
// SaveToTemp(loc) makes a new location holding loc's whole current value
// and answers it.

#include <cstdint>

#include "sc/core/GrowArray.h"

namespace sc {

class Arena;

struct ParallelCopyItem {
    uint32_t source;
    uint32_t dest;
    uint32_t mask;
};

class CopySequencerSink {
public:
    virtual ~CopySequencerSink() = default;
    virtual void Copy(uint32_t dest, uint32_t from, uint32_t mask) = 0;
    virtual uint32_t SaveToTemp(uint32_t loc) = 0;
};

// The work arrays live on an arena and are reused for every parallel copy
// of a pass.
class CopySequencer {
public:
    explicit CopySequencer(Arena* arena);

    // Forgets the previous parallel copy.
    void Begin();
    // A copy; one whose source is its destination does nothing and is
    // dropped. Locations are the caller's; temporaries the sink makes
    // join the same numbering.
    void Add(uint32_t source, uint32_t dest, uint32_t mask);
    // Emits every copy through the sink; answers the temporaries made.
    uint32_t Run(CopySequencerSink* sink);

private:
    uint32_t ValueAt(uint32_t loc);
    void SetValueAt(uint32_t loc, uint32_t holder);
    uint32_t ReadersOf(uint32_t loc);
    void SetReaders(uint32_t loc, uint32_t n);
    ParallelCopyItem ItemAt(const GrowArray* list, uint32_t i) const;
    void Push(GrowArray* list, const ParallelCopyItem& item);
    void RemoveAt(GrowArray* list, uint32_t i);
    // Moves the last pending copy into loc to the list; false when none.
    bool MoveCopyInto(uint32_t loc, GrowArray* to);

    // Copies as three words each (source, destination, mask).
    GrowArray* pending;
    GrowArray* ready;
    GrowArray* nextReady;
    // Per location: where its start value now lives, and how many copies
    // not yet emitted read that location.
    GrowArray* valueMap;
    GrowArray* readers;
};

} // namespace sc
