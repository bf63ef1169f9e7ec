// Barrier insertion: when the program asked for a barrier, the blocks that
// need one pass their request up to their enclosing region headers, and a
// BARRIER block holding a copy of the request goes after the last block on
// the way back from EXIT that is not inside a flagged region.

#include "sc/core/IRInst.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

void CFG::InsertBarriers() {
    if (barrierRequest == nullptr || exit == nullptr) return;
    for (Block* b = FirstBlock(); b != nullptr; b = NextBlock(b)) {
        if ((b->flags & kBlockBarrierRequest) == 0) continue;
        uint32_t steps = BlockCount() + 1;
        for (Block* h = Block::FindEnclosingRegionHeader(b);
             h != nullptr && (h->flags & kBlockBarrierRequest) == 0 && steps-- > 0;
             h = Block::FindEnclosingRegionHeader(h))
            h->flags |= kBlockBarrierRequest;
    }
    Block* at = exit->GetPred(0);
    uint32_t steps = 2 * BlockCount() + 2;
    for (;;) {
        if (at == nullptr || at->IsBarrier() || steps-- == 0) return;
        if ((at->flags & kBlockBarrierRequest) != 0) break;
        if (const PostLoopFooterBlock* post = AsPostLoopFooter(at)) {
            if (post->header == nullptr || (post->header->flags & kBlockBarrierRequest) != 0) break;
            at = post->header->FindSimplePred();
        } else if (const IfFooterBlock* footer = AsIfFooter(at)) {
            if (footer->header == nullptr || (footer->header->flags & kBlockBarrierRequest) != 0) break;
            at = footer->header->GetPred(0);
        } else {
            at = at->GetPred(0);
        }
    }
    IRInst* copy = barrierRequest->Clone(compiler, false);
    auto* barrier = Block::Make<BarrierBlock>(compiler, copy);
    InsertBlockAfter(at, barrier);
    Block::AddEdge(at, barrier);
}

} // namespace sc
