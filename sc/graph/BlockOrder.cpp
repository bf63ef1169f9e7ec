// Block orders and execution-frequency levels: the cached depth-first order
// from ENTRY and its reverse, the order by descending frequency level, the
// levels themselves, and the spreading of the renaming flags to
// predecessors.

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/Dominators.h"

namespace sc {

namespace {
// Computes block orders as arrays whose entries run from 1 to their length. The depth-first order
// and its reverse are built on first request and kept, the reverse being derived from the forward
// one, while the level order is rebuilt on each call. The level order sorts by whatever levels the
// blocks hold, so ComputeFrequencyLevels has to run first for its levels to count. Flag spreading
// walks the depth-first order repeatedly until nothing changes.
constexpr int32_t kEntryLevel = 4;
constexpr uint32_t kPropagatedFlags = kBlockRenamedA | kBlockRenamedB;
} // namespace

Block** CFG::GetDfsOrder() {
    if (dfsOrder == nullptr) {
        DominatorInfo info(this);
        info.Search(entry);
        SetBlockOrder(info.vertex, info.numbered);
    }
    return dfsOrder;
}

Block** CFG::GetReverseDfsOrder() {
    if (reverseDfsOrder == nullptr) {
        Block** order = GetDfsOrder();
        const uint32_t n = orderLength;
        reverseDfsOrder = NewOrderArray(n);
        // For n = 3 this puts order[3] in slot 1 and order[1] in slot 3; slot 0 is not written.
        for (uint32_t i = 1; i <= n; ++i) reverseDfsOrder[i] = order[n - i + 1];
    }
    return reverseDfsOrder;
}

// A bucket sort by level. Each bucket is read backwards, so among equal levels the later block
// comes first: A at level 0 with B and C at level 1 gives C, B, A.
Block** CFG::OrderBlocksByLevel() {
    ReleaseOrder(levelOrder);
    Arena* scratch = ScratchArena();
    GrowArray* buckets[kFrequencyBuckets];
    for (GrowArray*& b : buckets) b = GrowArray::Create(scratch);
    uint32_t n = 0;
    for (Block* b = FirstBlock(); b != nullptr; b = NextBlock(b)) {
        int32_t level = b->level;
        // The level indexes the bucket array, so it is brought into range here; the block's own
        // field stays as it was.
        if (level < 0) level = 0;
        if (level > kMaxFrequencyLevel) level = kMaxFrequencyLevel;
        buckets[level]->PushBackPtr(b);
        ++n;
    }
    levelOrder = NewOrderArray(n);
    levelOrderLength = n;
    uint32_t at = 1;
    for (int32_t level = kMaxFrequencyLevel; level >= 0; --level)
        for (uint32_t i = buckets[level]->Size(); i > 0; --i) levelOrder[at++] = buckets[level]->PtrAt<Block>(i - 1);
    for (GrowArray* b : buckets) {
        // The storage goes first, because the pointer to it is lost with the array object.
        scratch->Free(b->data);
        ArenaDeleteBlock(b);
    }
    return levelOrder;
}

void CFG::ComputeFrequencyLevels() {
    if (entry == nullptr) return;
    Arena* scratch = ScratchArena();
    GrowArray* queue = GrowArray::Create(scratch);
    // A block whose level comes out 0 is assigned again from another
    // predecessor; counting its visits against its predecessors keeps a
    // cycle of such blocks from running on.
    const uint32_t ids = blockIds->BitCount();
    auto* visits = static_cast<uint32_t*>(scratch->Calloc(ids, sizeof(uint32_t)));
    entry->level = kEntryLevel;
    queue->PushBackPtr(entry);
    for (uint32_t head = 0; head < queue->Size(); ++head) {
        const Block* b = queue->PtrAt<Block>(head);
        for (uint32_t i = 0; i < b->succs->Size(); ++i) {
            Block* s = b->GetSucc(i);
            // Level 0 doubles as not assigned yet, so blocks must hold 0 on entry to be given a
            // level.
            if (s == nullptr || s->level != 0) continue;
            // A block with two predecessors gets through at most three times.
            if (s->id < ids && visits[s->id]++ > s->NumPreds()) continue;
            int32_t level;
            // From an IF header at level 4 the branches get 3 and the footer returns to 4. If a
            // loop header at 4 leads to a deeper body, the body gets 6, and the post footer takes
            // the header's 4 again.
            if (s->loopDepth > b->loopDepth)
                level = b->level + 2;
            else if (s->IsPostLoopFooter())
                level = static_cast<const PostLoopFooterBlock*>(s)->header->level;
            else if (b->IsIfHeader())
                level = b->level > 0 ? b->level - 1 : 0;
            else if (s->IsIfFooter())
                level = b->level + 1;
            else
                level = b->level;
            s->level = level > kMaxFrequencyLevel ? kMaxFrequencyLevel : level;
            queue->PushBackPtr(s);
        }
    }
    scratch->Free(visits);
    scratch->Free(queue->data);
    ArenaDeleteBlock(queue);
}

void CFG::PropagateFlagsToPredecessors() {
    Block** order = GetDfsOrder();
    bool changed = true;
    // Flags are only ever added, so this ends. In a chain A, B, C visited in that order with C
    // flagged, B gains the flag in the first pass, A in the second, and the third finds nothing to
    // do.
    while (changed) {
        changed = false;
        for (uint32_t i = 1; i <= orderLength; ++i) {
            Block* b = order[i];
            if (b->IsExit()) continue;
            uint32_t gained = 0;
            for (uint32_t s = 0; s < b->succs->Size(); ++s)
                if (const Block* succ = b->GetSucc(s)) gained |= succ->flags & kPropagatedFlags;
            if ((b->flags | gained) != b->flags) {
                b->flags |= gained;
                changed = true;
            }
        }
    }
}

} // namespace sc
