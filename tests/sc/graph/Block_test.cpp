/*
 * Checks how control-flow blocks keep their edges, instructions, partners and dominator links
 * consistent. An edge is stored twice, in the successor array of one block and the predecessor
 * array of the other, so the edge tests compare both sides after an edit, and order counts in
 * those comparisons. The fixture builds a graph with its entry and exit first; tests then add
 * blocks and wire them by hand or through GraphBuilder. Later tests cover what each block kind
 * constructs, what a clone keeps or drops, where instructions land in a block, and how walks and
 * dominator queries move through the structure.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "GraphTestSupport.h"
#include "sc/core/BitSet.h"

namespace sc {
namespace {

using graph_test::Blocks;
using graph_test::DumpShape;
using graph_test::EdgeProblems;
using graph_test::GraphBuilder;
using graph_test::GraphFixture;
using graph_test::Insts;

// Gives the tests a built graph and reads edge arrays back as vectors, so that one comparison
// covers content, order and duplicates.
class Blocks_ : public GraphFixture {
protected:
    // The base set-up has to come first; Build then provides the graph whose exit block Simple
    // uses as its insertion point.
    void SetUp() override {
        GraphFixture::SetUp();
        Build();
    }
    // Placing the block before EXIT puts it in the graph's block list but creates no edge, so a
    // test starts with empty edge arrays and wires only what it needs.
    Block* Simple() {
        Block* b = Block::Make<Block>(&compiler);
        graph->InsertBlockBefore(graph->exit, b);
        return b;
    }
    // The loop is bounded by the array's size, so GetSucc is not asked for an index past the end,
    // where it answers null.
    std::vector<Block*> Succs(const Block* b) {
        std::vector<Block*> v;
        for (uint32_t i = 0; i < b->succs->Size(); ++i) v.push_back(b->GetSucc(i));
        return v;
    }
    std::vector<Block*> Preds(const Block* b) {
        std::vector<Block*> v;
        for (uint32_t i = 0; i < b->preds->Size(); ++i) v.push_back(b->GetPred(i));
        return v;
    }
};

using V = std::vector<Block*>;

TEST_F(Blocks_, ANewBlockHasItsSentinelsAndFieldDefaults) {
    Block* b = Simple();
    // The two sentinels account for the count of 2 below: the list holds them as nodes, while
    // HasInstructions looks past them and answers false.
    EXPECT_EQ(b->head->Opcode(), Op(IROp::IR_ENTRY));
    EXPECT_EQ(b->tail->Opcode(), Op(IROp::IR_EXIT));
    EXPECT_EQ(b->head->block, b);
    EXPECT_EQ(b->insts.Count(), 2u);
    EXPECT_FALSE(b->HasInstructions());
    EXPECT_EQ(b->searchNumber, kNotNumbered);
    EXPECT_EQ(b->savedSearchNumber, kNotNumbered);
    EXPECT_EQ(b->visitMark, -1);
    EXPECT_EQ(b->scratchA, -1);
    EXPECT_EQ(b->scratchB, -1);
    EXPECT_EQ(b->graph, graph);
    Block* c = Simple();
    // Serials rise by one from block to block, but ids are only required to differ, because the id
    // of a removed block is handed out again.
    EXPECT_EQ(c->serial, b->serial + 1);
    EXPECT_NE(c->id, b->id);
}

TEST_F(Blocks_, EdgeOperationsOneByOne) {
    Block *a = Simple(), *b = Simple(), *c = Simple(), *d = Simple();
    Block::AddEdge(a, b);
    Block::AddEdge(a, b); // exists: both arrays unchanged
    EXPECT_EQ(Succs(a), (V{b}));
    EXPECT_EQ(Preds(b), (V{a}));

    a->ReplaceSucc(b, c); // a->b becomes a->c
    EXPECT_EQ(Succs(a), (V{c}));
    // The old target must forget a as well. Changing only a's successor array would leave b naming
    // a predecessor that no longer leads to it.
    EXPECT_TRUE(Preds(b).empty());
    EXPECT_EQ(Preds(c), (V{a}));

    a->InsertBlockOnEdge(c, d); // a->c becomes a->d->c
    // The split keeps the edge count of both ends: a still has one successor and c one
    // predecessor, with d now standing between them.
    EXPECT_EQ(Succs(a), (V{d}));
    EXPECT_EQ(Succs(d), (V{c}));
    EXPECT_EQ(Preds(c), (V{d}));
    EXPECT_EQ(Preds(d), (V{a}));

    c->ReplacePred(d, b); // d->c becomes b->c
    EXPECT_TRUE(Succs(d).empty());
    // ReplacePred is the mirror of ReplaceSucc: c keeps its predecessor slot, d loses its
    // successor, and b gains the edge to c.
    EXPECT_EQ(Succs(b), (V{c}));
    EXPECT_EQ(Preds(c), (V{b}));

    a->ReplaceSuccAndLink(d, c, b); // a->c and b->d
    EXPECT_EQ(Succs(a), (V{c}));
    // Before the call the edges are a->d and b->c. Afterwards a->c is appended behind c's existing
    // predecessor b, and b->d behind b's existing successor c, which gives the orders {b, a} and
    // {c, d}.
    EXPECT_EQ(Preds(c), (V{b, a}));
    EXPECT_EQ(Succs(b), (V{c, d}));

    Block::RemoveEdge(b, c);
    EXPECT_EQ(Succs(b), (V{d}));
    EXPECT_EQ(Preds(c), (V{a}));
    // Removing an edge that does not exist must leave both arrays alone; the whole-graph check
    // that follows would report an edge known to one side only.
    Block::RemoveEdge(b, c); // absent: nothing
    EXPECT_EQ(EdgeProblems(graph), "");

    // Queries over the arrays.
    EXPECT_EQ(a->SuccIndex(c), 0);
    EXPECT_EQ(a->SuccIndex(b), -1);
    // The answer is the predecessor position plus one: a is predecessor 0 of c, so its phi operand
    // is 1, operand 0 being the destination. A block that is no predecessor gives -1, not 0.
    EXPECT_EQ(c->PhiOperandIndex(a), 1);
    EXPECT_EQ(c->PhiOperandIndex(b), -1);
    EXPECT_TRUE(Block::IsPredecessorOf(a, c));
    EXPECT_FALSE(Block::IsPredecessorOf(c, a));
    EXPECT_EQ(a->GetSucc(7), nullptr); // past the end: null, array not extended
    EXPECT_EQ(a->succs->Size(), 1u);
    // The earlier read at index 7 must not have padded the array. If it had, b would land behind
    // null slots instead of at index 1.
    Block::AddEdge(a, b);
    EXPECT_EQ(a->SuccIndex(b), 1); // appended right behind the real entry
}

// Applies random edge edits and checks the whole graph after each step, so an operation that
// updates one side of an edge only is caught at the step that did it.
TEST_F(Blocks_, RandomEdgeEditsKeepTheArraysReciprocal) {
    graph->flags |= kGraphTranslated; // EXIT keeps its edges
    std::vector<Block*> pool;
    for (int i = 0; i < 12; ++i) pool.push_back(Simple());
    // The fixed seed replays the same sequence of edits on every run, so a step number in a
    // failure message can be reproduced.
    std::mt19937 rng(1234);
    // Picks may coincide and the pool grows during the run, so the size is read anew on each call.
    auto pick = [&]() { return pool[rng() % pool.size()]; };
    uint32_t applied = 0;
    for (int step = 0; step < 1500; ++step) {
        Block* a = pick();
        Block* b = pick();
        Block* c = pick();
        // ReplaceSucc, ReplacePred and InsertBlockOnEdge need an existing edge from a to b; this
        // test guards them. AddEdge and RemoveEdge run without it, since both accept an edge that
        // is already present or absent.
        const bool ab = a->SuccIndex(b) >= 0;
        switch (rng() % 6) {
            case 0: Block::AddEdge(a, b); break;
            case 1: Block::RemoveEdge(a, b); break;
            case 2: // only onto a block a does not reach yet: no parallel edges
                if (ab && a->SuccIndex(c) < 0 && c != b) a->ReplaceSucc(b, c);
                break;
            case 3:
                // The same rule seen from the other side: c must not already lead to b, or b would
                // list it twice as a predecessor.
                if (ab && b->PredIndex(c) < 0 && c != a) b->ReplacePred(a, c);
                break;
            case 4:
                if (ab) {
                    // Splitting an edge needs a block without edges of its own, so a new one is
                    // made. It joins the pool and can be picked by later steps.
                    Block* fresh = Simple();
                    pool.push_back(fresh);
                    a->InsertBlockOnEdge(b, fresh);
                }
                break;
            case 5: // a between b and c
                // Bypassing needs the path b->a->c with three different blocks and no direct edge
                // b->c, because the bypass creates that edge and a second one would run parallel
                // to it.
                if (a->PredIndex(b) >= 0 && a->SuccIndex(c) >= 0 && b->SuccIndex(c) < 0 && b != c && a != b && a != c)
                    a->BypassEdges(b, c);
                break;
        }
        // Counts every step taken, including those whose guard left the graph unchanged, so the
        // total equals the loop bound.
        ++applied;
        // ASSERT rather than EXPECT ends the test at the first inconsistent step; later steps
        // would only build on broken arrays.
        ASSERT_EQ(EdgeProblems(graph), "") << "after step " << step;
    }
    EXPECT_EQ(applied, 1500u);
}

// Bypassing a block that leads to EXIT depends on whether kGraphTranslated is set. Before that,
// the predecessor ends up without a successor; afterwards it gets an ordinary edge to EXIT.
TEST_F(Blocks_, BypassingIntoExitBeforeTheTranslationEndsDropsThePredecessorsEdge) {
    Block *p = Simple(), *a = Simple();
    Block::AddEdge(p, a);
    Block::AddEdge(a, graph->exit);
    a->BypassEdges(p, graph->exit);
    EXPECT_TRUE(Succs(p).empty());
    // This edge is deliberately one-sided: EXIT lists p as a predecessor while p has no successor.
    // The reciprocity check used elsewhere is therefore not applied here.
    EXPECT_EQ(Preds(graph->exit), (V{p}));
    EXPECT_TRUE(Preds(a).empty());
    EXPECT_TRUE(Succs(a).empty());

    // Once translated, EXIT is bypassed like any block.
    Block *q = Simple(), *b = Simple();
    // The flag must be set before the edges are added and bypassed, since it is what makes EXIT
    // keep its edges.
    graph->flags |= kGraphTranslated;
    Block::AddEdge(q, b);
    Block::AddEdge(b, graph->exit);
    b->BypassEdges(q, graph->exit);
    EXPECT_EQ(Succs(q), (V{graph->exit}));
}

TEST_F(Blocks_, ReplaceRegionMovesTheOuterEdgesToTheReplacement) {
    Block *p1 = Simple(), *p2 = Simple(), *first = Simple(), *last = Simple(), *s = Simple(), *repl = Simple();
    Block::AddEdge(p1, first);
    Block::AddEdge(p2, first);
    Block::AddEdge(first, last);
    Block::AddEdge(last, s);
    // The region is first->last, entered from p1 and p2 and left towards s. Incoming edges are
    // taken from first and outgoing ones from last, and the replacement receives the predecessors
    // in their old order.
    Block::ReplaceRegion(first, last, repl);
    EXPECT_EQ(Succs(p1), (V{repl}));
    EXPECT_EQ(Succs(p2), (V{repl}));
    EXPECT_EQ(Preds(repl), (V{p1, p2}));
    EXPECT_EQ(Succs(repl), (V{s}));
    EXPECT_EQ(Preds(s), (V{repl}));
}

TEST_F(Blocks_, RemoveBypassedHandsTheDominatorOnAndFreesTheId) {
    Block *p = Simple(), *a = Simple(), *s = Simple();
    Block::AddEdge(p, a);
    Block::AddEdge(a, s);
    // The dominator links are set by hand as the chain p, a, s. Removing a must close the gap, or
    // s would keep an immediate dominator that is no longer in the graph.
    a->idom = p;
    s->idom = a;
    // The id is saved before the removal, because the checks afterwards concern the freed number
    // and not the block.
    const uint32_t id = a->id;
    EXPECT_TRUE(a->RemoveBypassed(p, s));
    EXPECT_EQ(s->idom, p);
    EXPECT_EQ(Succs(p), (V{s}));
    EXPECT_EQ(Preds(s), (V{p}));
    EXPECT_FALSE(graph->blockIds->Test(id));
    EXPECT_EQ(Simple()->id, id); // the lowest free id is taken again
}

// Every kind: its name, the kind of its copy, and the one kind test it
// answers true.
TEST_F(Blocks_, NamesClonesAndKindTests) {
    IRInst* cond = Make(IROp::IR_CMP1D);
    // The loop header is made ahead of the table because the BREAK and CONTINUE rows need it as
    // their loop, and because its constructor supplies the two footer rows.
    auto* loop = Block::Make<LoopHeaderBlock>(&compiler, 0, static_cast<LoopHeaderBlock*>(nullptr), false);
    auto* ifHeader =
        Block::Make<IfHeaderBlock>(&compiler, cond, static_cast<Block*>(nullptr), static_cast<Block*>(nullptr));
    // This header gets a compare of its own: the constructor places its condition in the block,
    // and an instruction belongs to one block at a time.
    auto* ifS = Block::Make<IfHeaderSBlock>(&compiler, Make(IROp::IR_CMP1D), static_cast<Block*>(nullptr));
    auto* call = Block::Make<CallBlock>(&compiler, 3u);
    auto* subr = Block::Make<SubrEntryBlock>(&compiler, 3u);
    struct Case {
        Block* block;
        const char* name;
        const char* cloneName;
        const char* test; // the kind test that answers true
    };
    // The row order matters to the checks after the loop, which address row 0 (SIMPLE) and row 17
    // (INLINE_FUNC_END) by index. A row inserted before them shifts those numbers.
    const Case cases[] = {
        {Block::Make<Block>(&compiler), "SIMPLE", "SIMPLE", ""},
        {graph->entry, "ENTRY", "SIMPLE", "entry"},
        {graph->exit, "EXIT", "SIMPLE", "exit"},
        {ifHeader, "IF_HEADER", "IF_HEADER", "ifheader"},
        {ifS, "IF_HEADER_S", "IF_HEADER_S", "ifheader ifs"},
        {ifHeader->footer, "IF_FOOTER", "IF_FOOTER", "iffooter"},
        {ifS->footer, "IF_FOOTER_S", "IF_FOOTER_S", "iffooter ifs"},
        {loop, "LOOP_HEADER", "LOOP_HEADER", "loopheader"},
        {loop->footer, "LOOP_FOOTER", "LOOP_FOOTER", "loopfooter"},
        {loop->postFooter, "POST_LOOP_FOOTER", "POST_LOOP_FOOTER", "postloopfooter"},
        {Block::Make<BreakBlock>(&compiler, static_cast<Block*>(loop), Word{5}), "BREAK", "BREAK", "break"},
        {Block::Make<ContinueBlock>(&compiler, static_cast<Block*>(loop), Word{5}), "CONTINUE", "CONTINUE", "continue"},
        {Block::Make<BarrierBlock>(&compiler, Make(IROp::FENCE)), "BARRIER", "BARRIER", "barrier"},
        {Block::Make<AnyBlock>(&compiler), "ANY", "SIMPLE", "any"},
        {call, "CALL_BLOCK", "CALL_BLOCK", "call"},
        {subr, "SUBR_ENTRY", "SIMPLE", "subrentry"},
        {Block::Make<SubrExitBlock>(&compiler), "SUBR_EXIT", "SIMPLE", "subrexit"},
        {Block::Make<InlineFuncEndBlock>(&compiler, 2u), "INLINE_FUNC_END", "INLINE_FUNC_END", "inlinefuncend"},
        {Block::Make<MirrorBlock>(&compiler, static_cast<Block*>(nullptr)), "MIRROR", "SIMPLE", "mirror"},
    };
    // Joins the names of all kind tests that answer true, in the order of the calls below. A row's
    // expected string must follow that order, as in \"ifheader ifs\", and an extra true answer
    // shows up as an extra word.
    auto tests = [](const Block* b) {
        std::string s;
        auto add = [&](bool on, const char* n) {
            if (!on) return;
            if (!s.empty()) s += " ";
            s += n;
        };
        add(b->IsAny(), "any");
        add(b->IsMirror(), "mirror");
        add(b->IsEntry(), "entry");
        add(b->IsExit(), "exit");
        add(b->IsIfHeader(), "ifheader");
        add(b->IsIfFooter(), "iffooter");
        add(b->IsLoopHeader(), "loopheader");
        add(b->IsLoopFooter(), "loopfooter");
        add(b->IsPostLoopFooter(), "postloopfooter");
        add(b->IsBreak(), "break");
        add(b->IsContinue(), "continue");
        add(b->IsBarrier(), "barrier");
        add(b->IsIfSForm(), "ifs");
        add(b->IsCall(), "call");
        add(b->IsSubrEntry(), "subrentry");
        add(b->IsSubrExit(), "subrexit");
        add(b->IsInlineFuncEnd(), "inlinefuncend");
        return s;
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.block->GetName(), c.name);
        EXPECT_EQ(tests(c.block), c.test) << c.name;
        EXPECT_TRUE(c.block->CheckEdges());
        EXPECT_EQ(c.block->IsSimple(), std::string(c.name) == "SIMPLE");
        // A clone starts detached: no edges, no place in the block list and no instructions, even
        // for a source such as the if header that holds its condition.
        Block* copy = c.block->Clone();
        EXPECT_STREQ(copy->GetName(), c.cloneName) << c.name;
        EXPECT_EQ(copy->NumSuccs() + copy->NumPreds(), 0u);
        EXPECT_EQ(copy->prev, nullptr);
        EXPECT_FALSE(copy->HasInstructions());
    }
    // The As-cast returns the block itself for the matching kind and null for another, so callers
    // can use it as a test and a conversion in one.
    EXPECT_EQ(cases[17].block->AsInlineFuncEnd(), cases[17].block);
    EXPECT_EQ(cases[0].block->AsInlineFuncEnd(), nullptr);
    // Set only after the table has run, since a nonzero repeat changes the name that the
    // LOOP_HEADER row expects.
    loop->repeat = 1;
    EXPECT_STREQ(loop->GetName(), "REP_HEADER");
}

// Separates the plain data a clone takes over from the links it must not share. Control
// instruction, condition, first branch, header and footers start as null in the copy, while a
// call's callee is kept.
TEST_F(Blocks_, CopiesKeepThePartnerDataTheirKindCopies) {
    auto* loop = Block::Make<LoopHeaderBlock>(&compiler, 0, static_cast<LoopHeaderBlock*>(nullptr), false);
    loop->loopWord = 77;
    loop->repeat = 1;
    loop->exitCount = 2;
    loop->startAndStep = 1;
    loop->loopDepth = 3;
    loop->level = 9;
    loop->byteFlags[1] = 5;
    // The downcast relies on a loop header cloning to its own kind; kinds such as ENTRY or MIRROR
    // clone to a simple block instead.
    auto* copy = static_cast<LoopHeaderBlock*>(loop->Clone());
    EXPECT_EQ(copy->tripStart, 0x7FFFFFFEu);
    EXPECT_EQ(copy->tripStep, 0x7FFFFFFEu);
    EXPECT_EQ(copy->flags & kBlockCloned, kBlockCloned);
    // Control and both footers stay with the original. Code that needs them on the copy has to set
    // them itself.
    EXPECT_EQ(copy->control, nullptr);
    EXPECT_EQ(copy->footer, nullptr);
    EXPECT_EQ(copy->postFooter, nullptr);
    EXPECT_EQ(copy->loopWord, 77u);
    EXPECT_EQ(copy->exitCount, 2);
    EXPECT_EQ(copy->startAndStep, 1u);
    EXPECT_EQ(copy->loopDepth, 3);
    EXPECT_EQ(copy->level, 9);
    EXPECT_EQ(copy->byteFlags[1], 5u);
    // The name is derived from repeat, so this also shows that repeat was copied, although the
    // field is not read directly.
    EXPECT_STREQ(copy->GetName(), "REP_HEADER");
    EXPECT_NE(copy->id, loop->id);
    auto* footerCopy = static_cast<LoopFooterBlock*>(loop->footer->Clone());
    // The link is dropped in this direction too; otherwise the copied footer would point at the
    // header of the original loop.
    EXPECT_EQ(footerCopy->header, nullptr);
    EXPECT_EQ(footerCopy->flags & kBlockCloned, kBlockCloned);

    auto* call = Block::Make<CallBlock>(&compiler, 6u);
    call->callee = Block::Make<SubrEntryBlock>(&compiler, 6u);
    auto* callCopy = static_cast<CallBlock*>(call->Clone());
    // The callee is a shared target and not a partner owned by the call, so both call blocks refer
    // to the same subroutine entry.
    EXPECT_EQ(callCopy->callee, call->callee);
    EXPECT_EQ(callCopy->calleeNumber, 6u);

    IRInst* cond = Make(IROp::IR_CMP1D);
    auto* h = Block::Make<IfHeaderBlock>(&compiler, cond, static_cast<Block*>(nullptr), static_cast<Block*>(nullptr));
    // The constructor sets this flag to 1. Writing 0 tells a copied value from a freshly
    // constructed one, while flag 1 keeps its value of 1.
    h->headerFlags[0] = 0;
    h->conditionValue = 4;
    auto* hc = static_cast<IfHeaderBlock*>(h->Clone());
    EXPECT_EQ(hc->headerFlags[0], 0u);
    EXPECT_EQ(hc->headerFlags[1], 1u);
    EXPECT_EQ(hc->conditionValue, 4u);
    EXPECT_EQ(hc->condition, nullptr);
    EXPECT_EQ(hc->firstBranch, nullptr);
    EXPECT_EQ(hc->footer, nullptr);
}

// The seven arrays a block owns are separate arrays of its own: filling one
// changes no other, neither of the block nor of its copy, and a removed
// block leaves its neighbour's arrays as they were.
TEST_F(Blocks_, EachBlockOwnsSevenSeparateArrays) {
    // Fixes the order in which the test numbers the arrays: index 3 is succs, 4 is preds and 6 is
    // frontier. The expected sizes and words below depend on it.
    auto arrays = [](Block* b) {
        return std::vector<GrowArray*>{b->recordedRegs, b->savedValues, b->thirdArray, b->succs,
                                       b->preds,        b->domChildren, b->frontier};
    };
    auto sizes = [&](Block* b) {
        std::vector<uint32_t> v;
        for (GrowArray* a : arrays(b)) v.push_back(a->Size());
        return v;
    };
    Block* a = Simple();
    Block* b = Simple();
    // SSA construction lends its phase arena only to arrays without storage.
    EXPECT_EQ(a->recordedRegs->data, nullptr);
    EXPECT_EQ(a->savedValues->data, nullptr);
    const std::vector<GrowArray*> own = arrays(a);
    // Array i receives the words 100 * i + k, for example 200, 201 and 202 for array 2. Shared
    // storage would therefore show as a wrong size or as a word from another array's range.
    for (size_t i = 0; i < own.size(); ++i) {
        ASSERT_NE(own[i], nullptr);
        EXPECT_EQ(own[i]->arena, compiler.irArena);
        // Compares each array with all earlier ones, which covers every pair once.
        for (size_t j = 0; j < i; ++j) EXPECT_NE(own[i], own[j]) << i << " " << j;
        // Array i gets i + 1 words, several past the first capacity.
        for (size_t k = 0; k <= i; ++k) own[i]->PushBackWord(100 * i + k);
    }
    const std::vector<uint32_t> filled = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(sizes(a), filled);
    // The second block was made before the first one's arrays were filled, so zeros here show that
    // the fills did not reach a neighbour.
    EXPECT_EQ(sizes(b), std::vector<uint32_t>(7, 0));

    Block* copy = a->Clone();
    EXPECT_EQ(sizes(copy), std::vector<uint32_t>(7, 0));
    for (GrowArray* c : arrays(copy))
        for (GrowArray* o : own) EXPECT_NE(c, o);
    // Writing to the copy's arrays tests independence in the other direction: the original's sizes
    // and words must stay as they were filled.
    for (GrowArray* c : arrays(copy)) c->PushBackWord(9);
    EXPECT_EQ(sizes(a), filled);
    for (size_t i = 0; i < own.size(); ++i)
        for (uint32_t k = 0; k <= i; ++k) EXPECT_EQ(own[i]->Get(k), 100 * i + k) << i;

    Block* from = Simple();
    Block* to = Simple();
    Block::AddEdge(from, to);
    EXPECT_EQ(Succs(from), V{to});
    EXPECT_EQ(Preds(to), V{from});
    EXPECT_EQ(sizes(b), std::vector<uint32_t>(7, 0));
    // The block is removed while an edge still leads to it, and the clone without ever having been
    // placed. Neither removal may disturb the arrays of a.
    to->Remove();
    copy->Remove();
    EXPECT_EQ(sizes(a), filled);
    // The last word of the last array, 100 * 6 + 6, must still be readable after both removals.
    EXPECT_EQ(own[6]->Get(6), 606u);
}

TEST_F(Blocks_, KindConstructorsMakeTheirPartners) {
    IRInst* cond = Make(IROp::IR_CMP1D);
    auto* h = Block::Make<IfHeaderBlock>(&compiler, cond, static_cast<Block*>(nullptr), static_cast<Block*>(nullptr));
    // Null was passed for the branches, so the constructor itself made a simple first branch and
    // linked the header to it.
    ASSERT_NE(h->firstBranch, nullptr);
    EXPECT_TRUE(h->firstBranch->IsSimple());
    EXPECT_EQ(Succs(h), (V{h->firstBranch}));
    EXPECT_EQ(h->condition, cond);
    // The condition becomes the header's only instruction, so the caller does not have to append
    // it.
    EXPECT_EQ(Insts(h), (std::vector<IRInst*>{cond}));
    EXPECT_EQ(h->footer->header, h);
    EXPECT_EQ(h->headerFlags[0], 1u);
    // Partner leads from header to footer and back, so code holding either end of the construct
    // can reach the other.
    EXPECT_EQ(h->Partner(), h->footer);
    EXPECT_EQ(h->footer->Partner(), h);

    // With 5 as the start source, the constructor also builds the control instruction: operand 0
    // names the loop and operand 1 reads the source register.
    auto* loop = Block::Make<LoopHeaderBlock>(&compiler, 5, static_cast<LoopHeaderBlock*>(nullptr), false);
    EXPECT_EQ(loop->footer->header, loop);
    EXPECT_EQ(loop->postFooter->header, loop);
    EXPECT_EQ(loop->tripStep, 1u);
    EXPECT_EQ(loop->tripKind, kTripInteger);
    ASSERT_NE(loop->control, nullptr);
    EXPECT_EQ(loop->control->Opcode(), Op(IROp::IR_LOOP_START));
    EXPECT_EQ(loop->control->block, loop);
    EXPECT_EQ(loop->control->ops[0].type, 44u); // LOOP 0
    EXPECT_EQ(loop->control->ops[0].number, 0);
    EXPECT_EQ(loop->control->ops[1].type, 4u); // I 5, through the register table
    EXPECT_EQ(loop->control->ops[1].number, 5);
    // The operand must point at the register table's own entry and not at a private one, so that
    // all uses of the register meet in one record.
    EXPECT_EQ(loop->control->ops[1].reg, graph->regTable->Find(4, 5, 0));
    EXPECT_EQ(loop->GetLoopStartSource(), 5);

    IRInst* barrier = Make(IROp::FENCE);
    auto* bar = Block::Make<BarrierBlock>(&compiler, barrier);
    EXPECT_EQ(bar->GetBarrierInst(), barrier);
    // The constructor also puts the instruction into the block, which sets the instruction's back
    // pointer.
    EXPECT_EQ(barrier->block, bar);
}

TEST_F(Blocks_, WhileLoopsShareOneKIRegisterHoldingMinusOne) {
    // Gives the target's constant counter a known start. Two loops that raise it only from 20 to
    // 21 prove that the second one reused the first one's register.
    target.nextConst = 20;
    auto* w1 = Block::Make<LoopHeaderBlock>(&compiler, 0, static_cast<LoopHeaderBlock*>(nullptr), true);
    auto* w2 = Block::Make<LoopHeaderBlock>(&compiler, 0, static_cast<LoopHeaderBlock*>(nullptr), true);
    EXPECT_EQ(w1->control->Opcode(), Op(IROp::IR_WHILE_START));
    EXPECT_EQ(w1->control->ops[1].type, 14u);
    EXPECT_EQ(w1->control->ops[1].number, 20); // asked of the target once
    EXPECT_EQ(w2->control->ops[1].number, 20);
    EXPECT_EQ(target.nextConst, 21);
    EXPECT_EQ(w1->control->GetSwizzleWord(1), 0u);
    // The operand holds a register, not a value, so the constant is read through the register's
    // first definition. Its literal 0xFFFFFFFF is -1 as a signed 32-bit number.
    const IRInst* literal = w1->control->ops[1].reg->FirstDef();
    ASSERT_NE(literal, nullptr);
    EXPECT_TRUE(literal->LiteralKnown(0));
    EXPECT_EQ(literal->LiteralKind(0), 3u);
    EXPECT_EQ(literal->LiteralValue(0), 0xFFFFFFFFu);
    EXPECT_EQ(w1->whileFlag, 1u);
}

TEST_F(Blocks_, InstructionPlacementAndQueries) {
    Block* b = Simple();
    IRInst* mov = Make(IROp::MOV_V);
    b->AppendInst(mov);
    IRInst* first = Make(IROp::ADD_V);
    // Prepending puts the instruction behind the head sentinel, so the sentinel remains the first
    // node of the list.
    b->PrependInst(first);
    IRInst* after = Make(IROp::MUL_V);
    // The first argument is the anchor and the second the new instruction. The list grows from
    // {first, mov} to {first, after, mov}, and then before goes in front of first.
    b->InsertInstAfter(first, after);
    IRInst* before = Make(IROp::MAX_V);
    b->InsertInstBefore(first, before);
    EXPECT_EQ(Insts(b), (std::vector<IRInst*>{before, first, after, mov}));
    for (IRInst* i : Insts(b)) EXPECT_EQ(i->block, b);
    EXPECT_EQ(b->FirstInst(), before);
    EXPECT_EQ(b->LastInst(), mov);

    // Phis stay first: new instructions go behind them.
    Block* p = Simple();
    IRInst* phi1 = Make(IROp::IR_PHI_NODE);
    IRInst* phi2 = Make(IROp::IR_PHI_NODE);
    p->AppendInst(phi1);
    p->AppendInst(phi2);
    EXPECT_EQ(p->CountInstructions(), 0u); // phis only
    // The two queries differ on purpose: CountInstructions skips phis and gives 0, while
    // HasInstructions counts them and answers true.
    EXPECT_TRUE(p->HasInstructions());
    EXPECT_EQ(p->FirstNonPhiInst(), nullptr);
    IRInst* x = Make(IROp::MOV_V);
    p->InsertAfterPhis(x);
    EXPECT_EQ(Insts(p), (std::vector<IRInst*>{phi1, phi2, x}));
    IRInst* y = Make(IROp::ADD_V);
    // Each call inserts directly behind the last phi, so y lands ahead of the earlier x. Code
    // inserting a sequence this way gets it in reverse order.
    p->InsertAfterPhis(y);
    EXPECT_EQ(Insts(p), (std::vector<IRInst*>{phi1, phi2, y, x}));
    EXPECT_EQ(p->FirstNonPhiInst(), y);
    EXPECT_EQ(p->CountInstructions(), 2u);
    Block* q = Simple(); // no phis: at the top
    IRInst* z = Make(IROp::ADD_V);
    q->AppendInst(Make(IROp::MOV_V));
    q->InsertAfterPhis(z);
    EXPECT_EQ(Insts(q).front(), z);
}

// Checks the instruction classifications on blocks that hold a single instruction. Opcode and
// destination type both matter, so the table pairs the same opcode with different types.
TEST_F(Blocks_, InstructionKindQueries) {
    struct Case {
        IROp op;
        uint32_t destType;
        bool machine, fetchOrMemory, writesSR, killFetch;
    };
    // MOV_V appears twice: with destination type 81 it writes an SR register, with type 49 it
    // counts as a memory instruction. Type alone does not decide either, as KILLGE_UINT with 49
    // and the phi with 81 answer false.
    const Case cases[] = {
        // clang-format off
        {IROp::ADD_V,                0,  true,  false, false, false},
        {IROp::MOV_V,                81, true,  false, true,  false},
        {IROp::IR_LOAD_CONST,        2,  false, false, false, false},
        {IROp::FETCHTEXTUREMAPKILL,  0,  true,  true,  false, true},
        {IROp::FETCHVERTEX,          0,  true,  true,  false, false},
        {IROp::STORE,                0,  true,  true,  false, false},
        {IROp::KILLGE_UINT,          49, true,  false, false, false},
        {IROp::MOV_V,                49, true,  true,  false, false},
        {IROp::IR_PHI_NODE,          81, false, false, false, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        // A new block per row keeps the answers apart, since the queries look at the whole block.
        Block* b = Simple();
        IRInst* i = Make(c.op);
        // Operand 0 is the destination; overriding its type lets one opcode stand for writes to
        // different register files.
        i->ops[0].type = c.destType;
        b->AppendInst(i);
        const char* name = GetOpcodeRow(Op(c.op)).name;
        EXPECT_EQ(b->CountMachineInstructions() == 1, c.machine) << name;
        EXPECT_EQ(b->HasFetchOrMemoryInstruction(), c.fetchOrMemory) << name;
        EXPECT_EQ(b->WritesSRRegister(), c.writesSR) << name;
        EXPECT_EQ(b->HasKillFetch(), c.killFetch) << name;
    }
    Block* flagged = Simple();
    // The block flag is enough by itself: no instruction is present, yet HasKillFetch answers
    // true.
    flagged->flags |= kBlockKillFetch;
    EXPECT_TRUE(flagged->HasKillFetch());
    EXPECT_EQ(flagged->GetLoopStartSource(), 0);
}

TEST_F(Blocks_, InstructionListsHoldEachInstructionOnceAtItsLatestPosition) {
    auto* any = Block::Make<AnyBlock>(&compiler);
    IRInst *a = Make(IROp::MOV_V), *b = Make(IROp::ADD_V), *c = Make(IROp::MUL_V);
    any->AddToFirstList(a);
    any->AddToFirstList(b);
    // Adding a again removes it from its old place and appends it, so {a, b} becomes {b, a} and
    // not {a, b, a}.
    any->AddToFirstList(a);
    ASSERT_EQ(any->firstList->Size(), 2u);
    EXPECT_EQ(any->firstList->PtrAt<IRInst>(0), b);
    EXPECT_EQ(any->firstList->PtrAt<IRInst>(1), a);
    any->firstList->PushBackPtr(b); // a duplicate made behind the list's back
    // The list is {b, a, b} at this point. A removal that stopped at the first match would leave
    // two entries instead of one.
    any->RemoveFromFirstList(b);    // every occurrence goes
    EXPECT_EQ(any->firstList->Size(), 1u);
    any->AddToSecondList(c);
    any->AddToSecondList(a);
    // The second list follows the same rule: c, a, c leaves {a, c}, so a is at index 0 and c at 1.
    any->AddToSecondList(c);
    EXPECT_EQ(any->IndexInSecondList(a), 0);
    EXPECT_EQ(any->IndexInSecondList(c), 1);
    EXPECT_EQ(any->IndexInSecondList(b), -1);
    auto* subr = Block::Make<SubrEntryBlock>(&compiler, 1u);
    subr->AddToFirstList(a);
    subr->AddToFirstList(a);
    EXPECT_EQ(subr->firstList->Size(), 1u);
}

TEST_F(Blocks_, EntryKeepsDeclarationsTogetherAtItsTop) {
    EntryBlock* entry = graph->entry;
    // The entry may already hold instructions, so their number is kept and that prefix is cut off
    // before the comparison.
    const size_t before = Insts(entry).size(); // the literal loads of BuildFromIL's register table: none
    IRInst* code = Make(IROp::MOV_V);
    entry->AppendInst(code);
    IRInst* load1 = Make(IROp::IR_LOAD_CONST);
    entry->OnInsertInstruction(load1);
    IRInst* mov = Make(IROp::ADD_V); // has sources: goes behind the marker, stays no marker
    entry->OnInsertInstruction(mov);
    IRInst* load2 = Make(IROp::IR_LOAD_INTERP);
    // The marker is load1 at this point, so load2 goes right behind it and pushes mov back. The
    // result is load1, load2, mov, code, with load2 as the new marker.
    entry->OnInsertInstruction(load2);
    std::vector<IRInst*> insts = Insts(entry);
    insts.erase(insts.begin(), insts.begin() + static_cast<long>(before));
    EXPECT_EQ(insts, (std::vector<IRInst*>{load1, load2, mov, code}));
    EXPECT_EQ(entry->DeclarationMarker(), load2);
}

// A conditional break is an if whose first branch is empty and leads to an empty break or
// continue, and whose second branch is empty and leads to the footer. Each refused row departs
// from that shape in one respect.
TEST_F(Blocks_, ConditionalBreakShapes) {
    struct Case {
        const char* what;
        bool sForm;
        bool jumpIsContinue;
        bool codeInFirst, codeInSecond, codeInJump, secondElsewhere;
        bool want;
        // The value -1 stands for an output that was not written, which is expected whenever the
        // answer is false.
        int32_t wantContinue;
    };
    const Case cases[] = {
        // clang-format off
        {"break",                 false, false, false, false, false, false, true,  0},
        {"continue",              false, true,  false, false, false, false, true,  1},
        {"code in first branch",  false, false, true,  false, false, false, false, -1},
        {"code in second branch", false, false, false, true,  false, false, false, -1},
        {"code in the break",     false, false, false, false, true,  false, false, -1},
        {"second not to footer",  false, false, false, false, false, true,  false, -1},
        {"_S form",               true,  false, false, false, false, false, false, -1},
        // clang-format on
    };
    for (const Case& c : cases) {
        GraphBuilder g(graph);
        IfHeaderBlock* h = nullptr;
        LoopHeaderBlock* loop = g.Loop();
        // The _S form is wired by hand into the same shape as the accepted break: first branch to
        // a break, second branch to the footer. Only the header's kind is left as the reason to
        // refuse it.
        if (c.sForm) {
            h = Block::Make<IfHeaderSBlock>(&compiler, Make(IROp::IR_CMP1D), static_cast<Block*>(nullptr));
            g.Place(h);
            g.Place(h->firstBranch);
            Block::AddEdge(g.Current(), h);
            auto* k = Block::Make<BreakBlock>(&compiler, static_cast<Block*>(loop), Word{0});
            g.Place(k);
            Block::AddEdge(h->firstBranch, k);
            h->secondBranch = g.NewSimple();
            Block::AddEdge(h, h->secondBranch);
            Block::AddEdge(h->secondBranch, h->footer);
        } else {
            h = g.If(Make(IROp::IR_CMP1D));
            if (c.codeInFirst) g.Inst(IROp::MOV_V);
            // The casts give both arms of the conditional the common type Block*, which C++ cannot
            // deduce from the two unrelated pointer types.
            Block* jump = c.jumpIsContinue ? static_cast<Block*>(g.Continue()) : static_cast<Block*>(g.Break());
            if (c.codeInJump) jump->AppendInst(Make(IROp::MOV_V));
            g.Else();
            if (c.codeInSecond) g.Inst(IROp::MOV_V);
            // Must run between Else and EndIf, while the builder's current block still is the
            // second branch; the extra edge then leads away from the footer.
            if (c.secondElsewhere) Block::AddEdge(g.Current(), g.NewSimple());
            g.EndIf();
        }
        // Preset to a value the method does not store, so that an untouched output can be told
        // from a stored 0 or 1.
        int32_t isContinue = -1;
        EXPECT_EQ(h->IsConditionalBreak(&isContinue), c.want) << c.what;
        EXPECT_EQ(isContinue, c.wantContinue) << c.what;
    }
}

// Following a branch must treat a nested if or loop as one step and go on behind its end. A walk
// that entered the inner regions could stop at a block that does not end the branch.
TEST_F(Blocks_, BranchWalksSkipNestedRegionsToTheirEnd) {
    GraphBuilder g(graph);
    LoopHeaderBlock* outer = g.Loop();
    IfHeaderBlock* h = g.If();
    g.Inst(IROp::MOV_V);
    IfHeaderBlock* nested = g.If();
    g.EndIf();
    LoopHeaderBlock* inner = g.Loop();
    g.EndLoop();
    BreakBlock* brk = g.Break();
    g.Else();
    Block* second = g.Current();
    IfFooterBlock* footer = g.EndIf();
    g.EndLoop();
    g.End();
    (void)outer;
    (void)nested;
    (void)inner;
    // The first branch holds an instruction, a nested if and a nested loop before the break, and
    // the walk passes them all to end there.
    EXPECT_EQ(h->WalkFirstBranch(), brk);
    // The second branch flows on through the footer and out of the loops to EXIT.
    EXPECT_EQ(h->WalkSecondBranch(), graph->exit);
    (void)second;
    (void)footer;
    // A missing first branch walks from nowhere; a missing second from the header.
    IRInst* c2 = Make(IROp::IR_CMP1D);
    auto* lone = Block::Make<IfHeaderBlock>(&compiler, c2, static_cast<Block*>(nullptr), static_cast<Block*>(nullptr));
    // The constructor made both the edge and the field, so both have to be cleared to get a header
    // that has no first branch.
    Block::RemoveEdge(lone, lone->firstBranch);
    lone->firstBranch = nullptr;
    EXPECT_EQ(lone->WalkFirstBranch(), nullptr);
    EXPECT_EQ(lone->WalkSecondBranch(), lone); // the header's own successors: none
}

TEST_F(Blocks_, SetLoopDepthAndSingleBlockBranches) {
    GraphBuilder g(graph);
    IfHeaderBlock* h = g.If();
    g.Else();
    g.EndIf();
    // Both branches are one block each. The added successor below breaks this for the first
    // branch, although the branch itself stays empty.
    EXPECT_TRUE(h->HasSingleBlockBranches());
    // One call on the header reaches the whole construct: the header, both branches and the
    // footer.
    h->SetLoopDepth(3);
    EXPECT_EQ(h->loopDepth, 3);
    EXPECT_EQ(h->firstBranch->loopDepth, 3);
    EXPECT_EQ(h->secondBranch->loopDepth, 3);
    EXPECT_EQ(h->footer->loopDepth, 3);
    Block::AddEdge(h->firstBranch, g.NewSimple());
    EXPECT_FALSE(h->HasSingleBlockBranches());
}

TEST_F(Blocks_, SimpleNeighboursAndMarks) {
    Block *a = Simple(), *s = Simple(), *t = Simple();
    auto* loop = Block::Make<LoopHeaderBlock>(&compiler, 0, static_cast<LoopHeaderBlock*>(nullptr), false);
    // The order of these edges decides the answers below. The predecessors of a are {loop, entry},
    // its successors {loop, s, exit}.
    Block::AddEdge(loop, a);
    Block::AddEdge(graph->entry, a);
    Block::AddEdge(a, loop);
    Block::AddEdge(a, s);
    Block::AddEdge(a, graph->exit);
    // The loop header is first in the array but is passed over. ENTRY is accepted here, even
    // though its own IsSimple answers false.
    EXPECT_EQ(a->FindSimplePred(), graph->entry);
    EXPECT_EQ(a->FindSimpleSucc(), s);
    s->visitMark = 7;
    // Returns the first successor whose mark differs from the given one. New blocks carry -1, so
    // the loop header comes first; once it is marked as well, only EXIT is left.
    EXPECT_EQ(a->FindUnmarkedSucc(7), loop);
    loop->visitMark = 7;
    EXPECT_EQ(a->FindUnmarkedSucc(7), graph->exit);
    (void)t;
}

TEST_F(Blocks_, DominatorQueries) {
    Block *r = Simple(), *a = Simple(), *b = Simple(), *c = Simple(), *d = Simple();
    // Builds the tree r -> {a, d}, a -> {b, c} through the idom links alone. No edges are added,
    // since these queries follow idom and not the flow.
    a->idom = r;
    b->idom = a;
    c->idom = a;
    d->idom = r;
    EXPECT_TRUE(r->Dominates(b));
    EXPECT_TRUE(b->Dominates(b));
    EXPECT_FALSE(b->Dominates(c));
    EXPECT_EQ(Block::NearestCommonDominator(b, c), a);
    EXPECT_EQ(Block::NearestCommonDominator(b, d), r);
    // A block dominates itself, so when one argument is an ancestor of the other, the ancestor is
    // the answer.
    EXPECT_EQ(Block::NearestCommonDominator(b, a), a);
    EXPECT_EQ(Block::NearestCommonDominator(c, c), c);
}

TEST_F(Blocks_, MarkDominatorPathFromTheFooterUpToTheHeader) {
    GraphBuilder g(graph);
    IfHeaderBlock* h = g.If();
    Block* branch = g.Current();
    g.EndIf();
    // Sets up the chain footer, branch, header, which is the path the marking has to climb.
    branch->idom = h;
    h->footer->idom = branch; // a footer reached through one branch only
    h->MarkDominatorPathFromPartner();
    EXPECT_EQ(h->footer->flags & kBlockDominatorPath, kBlockDominatorPath);
    EXPECT_EQ(branch->flags & kBlockDominatorPath, kBlockDominatorPath);
    EXPECT_EQ(h->flags & kBlockDominatorPath, kBlockDominatorPath);
    // The second branch belongs to the construct but is not on the footer's idom chain, so its
    // flag must stay clear.
    EXPECT_EQ(h->secondBranch->flags & kBlockDominatorPath, 0u);
}

} // namespace
} // namespace sc
