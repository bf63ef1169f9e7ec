// Graph cleanups that restore the structured graph's invariants after
// rewrites: SIMPLE blocks around region boundaries with neighbouring SIMPLE
// blocks merged (NormalizeBlockRange), no blocks without predecessors
// (RemoveUnreachableBlocks), and the exchange of an if's branches under the
// inverse condition (SwapBranches).

#include "sc/core/IRInst.h"
#include "sc/core/IRUtils.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

void CFG::NormalizeBlockRange(Block* from, Block* to) {
    uint32_t steps = 4 * BlockCount() + 4;
    for (Block* b = from; b != nullptr && steps-- > 0;) {
        // 1. A footer that flows into something other than a SIMPLE block
        // gets an empty SIMPLE block behind it.
        if (b->HasSuccs() && (b->IsIfFooter() || b->IsPostLoopFooter()) && b->FindSimpleSucc() == nullptr) {
            Block* s = b->GetSucc(0);
            Block* n = Block::Make<Block>(compiler);
            n->loopDepth = b->loopDepth;
            InsertBlockAfter(b, n);
            b->InsertBlockOnEdge(s, n);
            s->idom = n;
            n->flags |= s->flags & kBlockDominatesExit;
            n->idom = b;
        }
        // 2. A header reached from something other than a SIMPLE block or
        // ENTRY gets an empty SIMPLE block in front of it.
        if ((b->IsIfHeader() || b->IsLoopHeader()) && b->HasPreds() && b->FindSimplePred() == nullptr) {
            Block* p = b->GetPred(0);
            Block* n = Block::Make<Block>(compiler);
            n->loopDepth = b->loopDepth;
            InsertBlockBefore(b, n);
            p->InsertBlockOnEdge(b, n);
            b->idom = n;
            n->flags |= b->flags & kBlockDominatesExit;
            n->idom = p;
            if (IfHeaderBlock* h = AsIfHeader(p)) {
                if (h->firstBranch == b) h->firstBranch = n;
                if (h->secondBranch == b) h->secondBranch = n;
            }
        }
        // 3. Neighbouring SIMPLE blocks become one.
        bool reachedEnd = b == to;
        while (b->HasSuccs()) {
            Block* s = b->GetSucc(0);
            if (s == to) reachedEnd = true;
            if (!Block::MergeWithSuccessor(b, s) || reachedEnd) break;
        }
        // 4. Up to and including to, or to the end of the list.
        if (reachedEnd) break;
        b = NextBlock(b);
    }
    InvalidateOrder();
}

void CFG::RemoveUnreachableBlocks() {
    bool again = true;
    while (again) {
        again = false;
        for (Block* b = FirstBlock(); b != nullptr;) {
            Block* next = NextBlock(b);
            // Kept without predecessors: the entries, EXIT, and the footers
            // that their headers still name.
            const bool kept = b->IsEntry() || b->IsSubrEntry() || b->IsExit() || b->IsIfFooter() || b->IsLoopFooter() ||
                              b->IsPostLoopFooter();
            if (!kept && !b->HasPreds()) {
                ++removedUnreachableBlocks;
                while (b->succs->Size() > 0) {
                    Block* s = b->GetSucc(0);
                    b->RemoveSuccAt(0);
                    if (s == nullptr) continue;
                    const int32_t i = s->PredIndex(b);
                    if (i >= 0) s->RemovePredAt(static_cast<uint32_t>(i));
                    if (!s->HasPreds()) again = true;
                }
                // A footer kept behind forgets its removed header.
                if (IfHeaderBlock* h = AsIfHeader(b); h != nullptr && h->footer != nullptr && h->footer->header == h)
                    h->footer->header = nullptr;
                if (LoopHeaderBlock* l = AsLoopHeader(b)) {
                    if (l->footer != nullptr && l->footer->header == l) l->footer->header = nullptr;
                    if (l->postFooter != nullptr && l->postFooter->header == l) l->postFooter->header = nullptr;
                }
                b->Remove();
            }
            b = next;
        }
    }
    InvalidateOrder();
}

void IfHeaderBlock::SwapBranches() {
    Block* oldFirst = firstBranch;
    firstBranch = secondBranch;
    secondBranch = oldFirst;
    // The successor entries follow the branch fields, first branch first.
    const int32_t a = SuccIndex(firstBranch);
    const int32_t b = SuccIndex(secondBranch);
    if (a >= 0 && b >= 0 && a > b) {
        *succs->At(static_cast<uint32_t>(a)) = reinterpret_cast<Word>(secondBranch);
        *succs->At(static_cast<uint32_t>(b)) = reinterpret_cast<Word>(firstBranch);
    }
    if (oldFirst != nullptr && footer != nullptr && graph != nullptr && oldFirst != footer) {
        oldFirst->DListNode::Unlink();
        graph->InsertBlockBefore(footer, oldFirst);
    }
    if (condition == nullptr) return;
    SetCompareKind(condition, InverseCompareKind(CompareKindOfOpcode(condition)));
    IRInst* input = condition->GetParm(1);
    if (input != nullptr && input->TestFlagBit(kFlagAuxCode))
        SetCompareKind(input, InverseCompareKind(CompareKindOfOpcode(input)));
}

} // namespace sc
