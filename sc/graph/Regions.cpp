// Region navigation: because the graph is structured, questions such as
// which if encloses a block or where a region ends are answered by walking
// block kinds and partner links. Also the small edits built on the walks.
// Every walk is bounded by the graph's block count, so a malformed graph
// ends the walk instead of looping.

#include <initializer_list>

#include "sc/core/IRInst.h"
#include "sc/core/IRUtils.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

namespace {

// Backward walks follow dominators or predecessors and forward walks follow successor 0. Both
// cross a nested region in one step, from footer to header or from header to footer, so only
// blocks at the starting level or further out are examined. The helpers in the anonymous namespace
// make those jumps and supply the step budget. The queries return null when a link is missing or
// the budget runs out, so callers must test the result. The edits rewire edges and the block order
// together, and the loop edit uses the enclosing-if query to parent its new header.
constexpr uint32_t kTargetFlagIntegerCompare = 0x10000000;

// The step budget of a walk from b.
WalkBudget StepLimit(const Block* b) { return WalkBudget(b->graph != nullptr ? b->graph : CFG::Of(b->compiler)); }

// A start block that records its function entry stops only there. Without one, the graph entry or
// any subroutine entry ends the search.
bool IsFunctionEntry(const Block* b, const Block* start) {
    if (start->functionEntry != nullptr) return b == start->functionEntry;
    return b->IsEntry() || b->IsSubrEntry();
}

// A closed region seen from below: its header.
Block* SkipClosedRegion(Block* b) {
    // The header may be null if the link is unset, which callers cannot tell from a block that is
    // no footer.
    if (b->IsIfFooter()) return static_cast<IfFooterBlock*>(b)->header;
    if (b->IsPostLoopFooter()) return static_cast<PostLoopFooterBlock*>(b)->header;
    return nullptr;
}

// A nested region seen from above: the block the walk continues from.
Block* JumpOverRegion(Block* b) {
    // A header with no footer linked gives null, so callers test the result before taking its
    // successor.
    if (b->IsIfHeader()) return static_cast<IfHeaderBlock*>(b)->footer;
    if (b->IsLoopHeader()) return static_cast<LoopHeaderBlock*>(b)->postFooter;
    return b;
}

// A loop header also has its back edge among its predecessors, so predecessor 0 is not relied on
// to lead out of the loop.
Block* StepBack(Block* b) { return b->IsLoopHeader() ? b->FindSimplePred() : b->GetPred(0); }

} // namespace

Block* Block::FindEnclosingHeader() const {
    WalkBudget steps = StepLimit(this);
    for (Block* b = idom; b != nullptr && steps.Take();) {
        if (IsFunctionEntry(b, this)) return nullptr;
        if (b->IsIfHeader() || b->IsLoopHeader()) return b;
        // A footer among the dominators means its region closed before this block. Its header is
        // stepped past through idom without being tested, so it is not returned as enclosing.
        if (Block* h = SkipClosedRegion(b); h != nullptr) b = h;
        if (b->IsLoopFooter()) b = static_cast<LoopFooterBlock*>(b)->header;
        if (b == nullptr) return nullptr;
        b = b->idom;
    }
    return nullptr;
}

// Loops are transparent here: a loop header met on the way is stepped over like a plain block.
// fromFirst may be null, and stays false when no if is found.
IfHeaderBlock* Block::FindEnclosingIfEx(Block* block, bool* fromFirst) {
    if (fromFirst != nullptr) *fromFirst = false;
    Block* came = block;
    Block* b = StepBack(block);
    WalkBudget steps = StepLimit(block);
    while (b != nullptr && steps.Take()) {
        if (b->IsIfHeader()) {
            auto* h = static_cast<IfHeaderBlock*>(b);
            // came is the block visited just before the header, hence the top of the branch the
            // walk climbed. A start in the second branch arrives with a different block and gives
            // false.
            if (fromFirst != nullptr) *fromFirst = came == h->firstBranch;
            return h;
        }
        Block* next;
        if (b->IsIfFooter()) {
            Block* h = static_cast<IfFooterBlock*>(b)->header;
            // The nested header, not its footer, becomes came, because that header may itself be
            // the first block of the outer branch.
            came = h;
            next = h != nullptr ? h->GetPred(0) : nullptr;
        } else if (b->IsPostLoopFooter()) {
            Block* h = static_cast<PostLoopFooterBlock*>(b)->header;
            came = h;
            next = h != nullptr ? h->FindSimplePred() : nullptr;
        } else {
            came = b;
            next = StepBack(b);
        }
        b = next;
    }
    return nullptr;
}

IfHeaderBlock* Block::FindEnclosingIf(Block* block) { return FindEnclosingIfEx(block, nullptr); }

Block* Block::FindEnclosingRegionHeader(Block* block) {
    // Stepping off a starting header first keeps the query from answering with the block itself.
    // Other blocks are tested as they stand, so the entry block returns itself.
    Block* b = block->IsLoopHeader() ? block->FindSimplePred() : block->IsIfHeader() ? block->GetPred(0) : block;
    WalkBudget steps = StepLimit(block);
    while (b != nullptr && steps.Take()) {
        if (b->IsIfHeader() || b->IsLoopHeader() || b->IsEntry()) return b;
        if (Block* h = SkipClosedRegion(b); h != nullptr)
            b = StepBack(h);
        else
            b = b->GetPred(0);
    }
    return nullptr;
}

// Returns the last block before the enclosing footer, the exit block, or the break or continue
// that cuts the region short; only the last case sets endedByJump.
Block* Block::FindRegionEnd(Block* block, bool* endedByJump) {
    if (endedByJump != nullptr) *endedByJump = false;
    Block* b = block;
    WalkBudget steps = StepLimit(block);
    while (b != nullptr && steps.Take()) {
        if (b->IsExit()) return b;
        if (b->IsBreak() || b->IsContinue()) {
            if (endedByJump != nullptr) *endedByJump = true;
            return b;
        }
        b = JumpOverRegion(b);
        if (b == nullptr) return nullptr;
        Block* next = b->GetSucc(0);
        // After a jump, b is the nested region's footer. For a block followed by an inner if that
        // ends the outer branch, the result is the inner if's footer.
        if (next == nullptr || next->IsIfFooter() || next->IsLoopFooter() || next->IsPostLoopFooter()) return b;
        if (next->IsExit()) return next;
        b = next;
    }
    return nullptr;
}

// Unlike FindRegionEnd, this returns the closing block itself, and breaks do not stop it.
// fromFirst is written unconditionally and must not be null.
Block* Block::FindRegionExit(bool skipInline, uint32_t inlineId, Block* start, bool* fromFirst) {
    *fromFirst = true;
    if (start == nullptr) return nullptr;
    Block* came = nullptr;
    Block* b = start;
    WalkBudget steps = StepLimit(start);
    while (b != nullptr && steps.Take()) {
        if (b->IsIfFooter()) {
            // The footer's predecessor 0 stands for the first branch, so edge order matters. A
            // start that is already the footer has no previous block and keeps true.
            if (b != start) *fromFirst = came == b->GetPred(0);
            return b;
        }
        if (b->IsLoopFooter() || b->IsExit() || b->IsSubrExit()) return b;
        if (InlineFuncEndBlock* end = b->AsInlineFuncEnd();
            end != nullptr && end->functionNumber == inlineId && !skipInline)
            return b;
        b = JumpOverRegion(b);
        if (b == nullptr) return nullptr;
        came = b;
        b = b->GetSucc(0);
    }
    return nullptr;
}

Block* Block::FindRegionEntryPred(uint32_t inlineId, Block* block) {
    // A start that is a footer is replaced by its partner, so the result is taken before the whole
    // region; headers and unpartnered blocks stand for themselves.
    Block* region =
        block->Partner() != nullptr && !block->IsIfHeader() && !block->IsLoopHeader() ? block->Partner() : block;
    Block* b = block;
    WalkBudget steps = StepLimit(block);
    while (b != nullptr && steps.Take()) {
        if (b->IsBreak() || b->IsContinue()) return b;
        b = JumpOverRegion(b);
        if (b == nullptr) break;
        Block* next = b->GetSucc(0);
        if (next == nullptr || next->IsExit() || next->IsSubrExit()) break;
        if (InlineFuncEndBlock* end = next->AsInlineFuncEnd(); end != nullptr && end->functionNumber == inlineId) break;
        // Each footer reached widens the region to its header. From inside an inner if within an
        // outer if, region becomes the inner header, then the outer one, whose predecessor 0 is
        // returned.
        if (next->IsIfFooter() || next->IsLoopFooter()) region = next->Partner();
        b = next;
    }
    return region != nullptr ? region->GetPred(0) : nullptr;
}

// ---- Edits. ----

Block* CFG::EnsureEmptySimpleSucc(Block* block) {
    // An empty simple successor is reused, so a repeated call adds no second block.
    Block* succ = block->GetSucc(0);
    if (succ != nullptr && succ->IsSimple() && !succ->HasInstructions()) return succ;
    Block* n = Block::Make<Block>(compiler);
    n->loopDepth = block->loopDepth;
    InsertBlockAfter(block, n);
    if (succ != nullptr) {
        block->ReplaceSucc(succ, n);
        Block::AddEdge(n, succ);
    } else {
        Block::AddEdge(block, n);
    }
    return n;
}

int32_t CFG::AppendCopyOfDest(IRInst* inst, Block* block) {
    // The counter moves down before it is read: from -5 the new temp is -6, and the counter stays
    // at -6.
    --compiler->descendingTempCounter;
    const int32_t temp = compiler->descendingTempCounter;
    IRInst* mov = IRInst::Create(IROp::MOV_V, compiler);
    mov->SetOperandRegister(0, temp, 0);
    mov->SetOperandRegister(1, inst->ops[0].number, inst->ops[0].type)->reg = inst->ops[0].reg;
    AppendInst(mov, block);
    return temp;
}

bool Block::MergeWithSuccessor(Block* a, Block* b) {
    if (a == nullptr || b == nullptr || !a->IsSimple() || !b->IsSimple()) return false;
    // The sole edge between a and b guarantees that no other path enters or skips the moved
    // instructions. b also needs a successor to hand over to a. A refusal changes nothing.
    if (a->NumSuccs() != 1 || a->GetSucc(0) != b || b->NumPreds() != 1 || !b->HasSuccs()) return false;
    for (DListNode* n = b->head->next; n != b->tail;) {
        // Saved first, because moving the instruction into a rewrites its list links.
        DListNode* next = n->next;
        auto* inst = static_cast<IRInst*>(n);
        if (inst->TestFlagBit(kFlagInBlock)) {
            inst->DListNode::Unlink();
            a->AppendInst(inst);
        }
        n = next;
    }
    b->RemoveBypassed(a, b->GetSucc(0));
    return true;
}

void Block::InsertLoopEntryBreak(Compiler* compiler, Block* footerBlock, int32_t reg) {
    LoopFooterBlock* footer = AsLoopFooter(footerBlock);
    // These checks and the one on the graph and successor come before anything is created, so an
    // early return leaves the loop untouched.
    if (footer == nullptr || footer->header == nullptr) return;
    LoopHeaderBlock* h = footer->header;
    CFG* g = h->graph != nullptr ? h->graph : CFG::Of(compiler);
    Block* s = h->GetSucc(0);
    if (g == nullptr || s == nullptr) return;

    // The condition: reg.x against 0 as the target compares integers.
    const bool integerCompare =
        compiler->target != nullptr && (compiler->target->TargetFlags() & kTargetFlagIntegerCompare) != 0;
    IRInst* cond = IRInst::Create(integerCompare ? IROp::IR_CMP2 : IROp::IR_CMP1D, compiler);
    SetCompareKind(cond, integerCompare ? CompareKind::Equal : CompareKind::IntEqual);
    cond->SetOperandRegister(1, reg, 0);
    cond->SetSwizzleWord(1, 0);
    // Only the integer form takes an explicit zero as source 2; the other opcode is given just the
    // register.
    if (integerCompare) {
        const uint32_t zero[4] = {0, 0, 0, 0};
        cond->SetSourceLiteralKind(g, 2, 3, zero, compiler);
    }

    Block* a = Make<Block>(compiler);
    a->loopDepth = h->loopDepth;
    Block* b = Make<Block>(compiler);
    auto* i = Make<IfHeaderBlock>(compiler, cond, static_cast<Block*>(FindEnclosingIf(h)), b);
    g->BindOperands(cond);
    // The break goes on the second branch, while the empty block b is the first and falls through
    // to the footer.
    auto* k = Make<BreakBlock>(compiler, static_cast<Block*>(h), static_cast<Word>(1));
    i->secondBranch = k;
    IfFooterBlock* f = i->footer;
    for (Block* x : {static_cast<Block*>(i), b, static_cast<Block*>(k), static_cast<Block*>(f)})
        x->loopDepth = s->loopDepth;

    h->ReplaceSucc(s, a);
    AddEdge(a, i);
    AddEdge(i, k);
    AddEdge(b, f);
    // The break leads to the loop's post footer, not to f, so f passes on to the old successor s
    // only what came through b.
    AddEdge(k, h->postFooter);
    AddEdge(f, s);
    // The block list must be extended too, giving the order h, a, i, b, k, f.
    g->InsertBlockAfter(h, a);
    g->InsertBlockAfter(a, i);
    g->InsertBlockAfter(i, b);
    g->InsertBlockAfter(b, k);
    g->InsertBlockAfter(k, f);
    // The new break is one more way out of the loop.
    ++h->exitCount;
}

} // namespace sc
