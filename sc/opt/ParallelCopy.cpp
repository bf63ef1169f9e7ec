// Sequencing of parallel copies (used by out-of-SSA for the phi copies of
// one edge). A copy becomes ready once no copy still to be emitted reads the
// location it writes; ready copies are emitted last-in first-out. A copy
// that writes every channel also moves its source's value: later readers of
// that value read the destination, so the source's location is free early.
// When only cycles are left, one destination's value is saved in a
// temporary, which then serves that value's readers.

#include "sc/opt/ParallelCopy.h"

#include "sc/core/Arena.h"

namespace sc {

namespace {

constexpr uint32_t kAllChannels = 0;

} // namespace

CopySequencer::CopySequencer(Arena* arena)
    : pending(GrowArray::Create(arena)), ready(GrowArray::Create(arena)), nextReady(GrowArray::Create(arena)),
      valueMap(GrowArray::Create(arena)), readers(GrowArray::Create(arena)) {}

void CopySequencer::Begin() {
    pending->size = 0;
    ready->size = 0;
    nextReady->size = 0;
    valueMap->size = 0;
    readers->size = 0;
}

// Value-map entries are stored as location + 1, so a location not yet
// seen (0) holds its own value.
// Reads past an array's end see 0, as the zero-filled element that
// extending it would give; only writes extend.
uint32_t CopySequencer::ValueAt(uint32_t loc) {
    const Word w = valueMap->Get(loc);
    return w == 0 ? loc : static_cast<uint32_t>(w - 1);
}

void CopySequencer::SetValueAt(uint32_t loc, uint32_t holder) { *valueMap->At(loc) = static_cast<Word>(holder) + 1; }

uint32_t CopySequencer::ReadersOf(uint32_t loc) { return static_cast<uint32_t>(readers->Get(loc)); }

void CopySequencer::SetReaders(uint32_t loc, uint32_t n) { *readers->At(loc) = n; }

ParallelCopyItem CopySequencer::ItemAt(const GrowArray* list, uint32_t i) const {
    return ParallelCopyItem{static_cast<uint32_t>(list->Get(3 * i)), static_cast<uint32_t>(list->Get(3 * i + 1)),
                            static_cast<uint32_t>(list->Get(3 * i + 2))};
}

void CopySequencer::Push(GrowArray* list, const ParallelCopyItem& item) {
    list->PushBackWord(item.source);
    list->PushBackWord(item.dest);
    list->PushBackWord(item.mask);
}

void CopySequencer::RemoveAt(GrowArray* list, uint32_t i) { list->RemoveRange(3 * i, 3); }

void CopySequencer::Add(uint32_t source, uint32_t dest, uint32_t mask) {
    if (source == dest) return;
    Push(pending, ParallelCopyItem{source, dest, mask});
    SetReaders(source, ReadersOf(source) + 1);
}

bool CopySequencer::MoveCopyInto(uint32_t loc, GrowArray* to) {
    for (uint32_t i = pending->Size() / 3; i > 0; --i) {
        const ParallelCopyItem item = ItemAt(pending, i - 1);
        if (item.dest != loc) continue;
        RemoveAt(pending, i - 1);
        Push(to, item);
        return true;
    }
    return false;
}

uint32_t CopySequencer::Run(CopySequencerSink* sink) {
    uint32_t temps = 0;
    // Copies whose destination nobody reads are ready at once.
    for (uint32_t i = pending->Size() / 3; i > 0; --i) {
        const ParallelCopyItem item = ItemAt(pending, i - 1);
        if (ReadersOf(item.dest) != 0) continue;
        RemoveAt(pending, i - 1);
        Push(ready, item);
    }
    for (;;) {
        while (ready->Size() > 0) {
            const uint32_t last = ready->Size() / 3 - 1;
            const ParallelCopyItem item = ItemAt(ready, last);
            RemoveAt(ready, last);
            const uint32_t from = ValueAt(item.source);
            sink->Copy(item.dest, from, item.mask);
            SetReaders(from, ReadersOf(from) - 1);
            if (item.mask == kAllChannels) {
                // The destination now holds the whole value: its other
                // readers read it there.
                SetReaders(item.dest, ReadersOf(item.dest) + ReadersOf(from));
                SetReaders(from, 0);
                SetValueAt(item.source, item.dest);
            }
            // The location read may be free now; a copy into it waits
            // while any copy still to be emitted reads it.
            if (ReadersOf(from) == 0) MoveCopyInto(from, nextReady);
            if (ready->Size() == 0) {
                for (uint32_t i = 0; i < nextReady->Size() / 3; ++i) Push(ready, ItemAt(nextReady, i));
                nextReady->size = 0;
            }
        }
        if (pending->Size() == 0) break;
        // Only cycles are left: save the last pending copy's destination.
        const uint32_t last = pending->Size() / 3 - 1;
        const ParallelCopyItem item = ItemAt(pending, last);
        RemoveAt(pending, last);
        const uint32_t temp = sink->SaveToTemp(item.dest);
        SetReaders(temp, ReadersOf(item.dest));
        SetReaders(item.dest, 0);
        SetValueAt(item.dest, temp);
        SetValueAt(temp, temp);
        Push(ready, item);
        ++temps;
    }
    return temps;
}

} // namespace sc
