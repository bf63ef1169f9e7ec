/*
 * Exercises the passes that tidy a control-flow graph: putting simple blocks between certain
 * neighbours, merging simple blocks in a row, dropping blocks nothing leads to, and swapping the
 * two branches of an if. Most tests shape a small graph with GraphBuilder, then rewire or extend
 * it by hand, run one pass and look at the block list, the successor links and the dominator
 * links. Hand-made rewiring has to leave the edges consistent before a pass runs, so those tests
 * assert that EdgeProblems is empty first and check it again afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GraphTestSupport.h"
#include "sc/core/IRUtils.h"

namespace sc {
namespace {

using graph_test::Blocks;
using graph_test::DumpShape;
using graph_test::EdgeProblems;
using graph_test::GraphBuilder;
using graph_test::GraphFixture;
using graph_test::Insts;

class Cleanups : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        Build();
        graph->flags |= kGraphTranslated;
    }
    // Joins the block names in list order with a space after each one, so an expected string ends
    // in a space too.
    std::string Names() {
        std::string s;
        for (Block* b : Blocks(graph)) s += std::string(b->GetName()) + " ";
        return s;
    }
};

TEST_F(Cleanups, AFooterFlowingIntoALoopGetsOneSimpleBlock) {
    GraphBuilder g(graph);
    IfHeaderBlock* h = g.If();
    g.EndIf();
    // The block after the footer is replaced by a loop header straight behind it.
    Block* after = g.Current();
    auto* loop = Block::Make<LoopHeaderBlock>(&compiler, 0, static_cast<LoopHeaderBlock*>(nullptr), false);
    graph->InsertBlockAfter(after, loop);
    h->footer->ReplaceSucc(after, loop);
    after->RemoveSuccAt(0);
    Block::AddEdge(loop, graph->exit);
    Block::RemoveEdge(after, graph->exit);
    after->Remove();
    ASSERT_EQ(EdgeProblems(graph), "");
    // No dominator computation runs in this test, so the links the pass must update are set by
    // hand. The chain h, footer, loop has to become h, footer, n, loop.
    h->footer->idom = h;
    loop->idom = h->footer;
    loop->flags |= kBlockDominatesExit;
    // Counted after the old block has been removed, so the pass must account for exactly one extra
    // block.
    const size_t before = Blocks(graph).size();
    graph->NormalizeBlockRange(graph->entry, graph->exit);
    EXPECT_EQ(Blocks(graph).size(), before + 1);
    Block* n = CFG::NextBlock(h->footer);
    ASSERT_TRUE(n->IsSimple());
    EXPECT_FALSE(n->HasInstructions());
    EXPECT_EQ(h->footer->GetSucc(0), n);
    EXPECT_EQ(n->GetSucc(0), loop);
    EXPECT_EQ(loop->idom, n);
    EXPECT_EQ(n->idom, h->footer);
    // The new block is the only way into the loop header, so it dominates EXIT whenever the header
    // does and must take over that flag.
    EXPECT_EQ(n->flags & kBlockDominatesExit, kBlockDominatesExit);
    EXPECT_EQ(EdgeProblems(graph), "");
}

TEST_F(Cleanups, AHeaderReachedFromAFooterGetsASimpleBlockInFront) {
    GraphBuilder g(graph);
    IfHeaderBlock* outer = g.If();
    IfHeaderBlock* inner = g.If(); // straight from the outer header's first branch
    g.EndIf();
    g.EndIf();
    g.End();
    // Make the outer header's first branch the inner header itself.
    Block* branch = outer->firstBranch;
    outer->ReplaceSucc(branch, inner);
    // RemoveSuccAt clears only the branch's end of the edge. The matching predecessor entry in
    // inner has to go separately, or inner would still list a block that is about to be removed.
    branch->RemoveSuccAt(0);
    inner->RemovePredAt(static_cast<uint32_t>(inner->PredIndex(branch)));
    branch->Remove();
    // The header keeps firstBranch beside its successor list, so both must name the same block.
    // The pass has to redirect this pointer as well, which is why the result is read back through
    // it.
    outer->firstBranch = inner;
    ASSERT_EQ(EdgeProblems(graph), "");
    graph->NormalizeBlockRange(graph->entry, graph->exit);
    Block* n = outer->firstBranch;
    ASSERT_NE(n, inner);
    EXPECT_TRUE(n->IsSimple());
    EXPECT_EQ(n->GetSucc(0), inner);
    EXPECT_EQ(CFG::NextBlock(n), inner);
    EXPECT_EQ(inner->idom, n);
    EXPECT_EQ(n->idom, outer);
    EXPECT_EQ(EdgeProblems(graph), "");
}

TEST_F(Cleanups, NeighbouringSimpleBlocksMergeWithinTheRange) {
    GraphBuilder g(graph);
    // The chain a, b, c, d gets one instruction in each of a, b and c and none in d, so the
    // instruction counts show which blocks have been merged.
    Block* a = g.Current();
    g.Inst(IROp::MOV_V);
    Block* b = g.NewSimple();
    Block::AddEdge(a, b);
    b->AppendInst(IRInst::Create(IROp::ADD_V, &compiler));
    Block* c = g.NewSimple();
    Block::AddEdge(b, c);
    c->AppendInst(IRInst::Create(IROp::MUL_V, &compiler));
    Block* d = g.NewSimple();
    Block::AddEdge(c, d);
    Block::AddEdge(d, graph->exit);
    // Up to b: a swallows b, and the walk ends there.
    graph->NormalizeBlockRange(a, b);
    // MOV_V and ADD_V now sit together in a. c lies outside the range, so it keeps its own MUL_V
    // and becomes a's direct successor.
    EXPECT_EQ(Insts(a).size(), 2u);
    EXPECT_EQ(a->GetSucc(0), c);
    EXPECT_EQ(Insts(c).size(), 1u);
    // Over everything: the rest becomes one block.
    graph->NormalizeBlockRange(graph->entry, graph->exit);
    // MUL_V joins the other two, and the empty d disappears without adding anything.
    EXPECT_EQ(Insts(a).size(), 3u);
    EXPECT_EQ(a->GetSucc(0), graph->exit);
    EXPECT_EQ(Names(), "ENTRY SIMPLE EXIT ");
    // A depth-first order could name blocks that were merged away, so the graph must hold none
    // after the pass.
    EXPECT_EQ(graph->dfsOrder, nullptr);
}

TEST_F(Cleanups, UnreachableBlocksGoInCascadesButFootersStay) {
    GraphBuilder g(graph);
    g.End();
    Block* lost = Block::Make<Block>(&compiler);
    Block* lost2 = Block::Make<Block>(&compiler);
    // Even with null branch arguments the header comes with a first branch and a footer of its
    // own. They still have to be placed in the graph, as the loop below does.
    auto* lostHeader = Block::Make<IfHeaderBlock>(&compiler, IRInst::Create(IROp::IR_CMP1D, &compiler),
                                                  static_cast<Block*>(nullptr), static_cast<Block*>(nullptr));
    for (Block* b : {lost, lost2, static_cast<Block*>(lostHeader), lostHeader->firstBranch,
                     static_cast<Block*>(lostHeader->footer)})
        g.Place(b);
    Block::AddEdge(lost, lost2);
    Block::AddEdge(lost2, lostHeader);
    Block::AddEdge(lostHeader->firstBranch, lostHeader->footer);
    Block::AddEdge(lostHeader->footer, graph->exit);
    IfFooterBlock* footer = lostHeader->footer;
    auto* subr = Block::Make<SubrEntryBlock>(&compiler, 1u);
    g.Place(subr);
    // Nine blocks at this point: ENTRY, the simple block, EXIT, the five lost ones and the
    // subroutine entry. Removing four leaves the five names expected below.
    const uint32_t before = static_cast<uint32_t>(Blocks(graph).size());
    graph->RemoveUnreachableBlocks();
    // lost, then lost2 and the header, then its branch; the footer, the
    // subroutine entry and EXIT stay without predecessors.
    EXPECT_EQ(graph->removedUnreachableBlocks, 4u);
    EXPECT_EQ(Blocks(graph).size(), before - 4);
    EXPECT_EQ(Names(), "ENTRY SIMPLE IF_FOOTER SUBR_ENTRY EXIT ");
    EXPECT_FALSE(footer->HasPreds());
    EXPECT_EQ(footer->header, nullptr); // its header is gone
    // One predecessor is the block that End connected, the other is the footer, whose edge to EXIT
    // survives because the footer itself does.
    EXPECT_EQ(graph->exit->NumPreds(), 2u);
    EXPECT_EQ(EdgeProblems(graph), "");
}

TEST_F(Cleanups, AnExitNoPathReachesStaysInTheGraph) {
    GraphBuilder g(graph);
    LoopHeaderBlock* loop = g.Loop(); // a loop without a way out
    g.EndLoop();
    Block* after = g.Current();
    (void)after;
    // Nothing breaks out of the loop, so no path leads from ENTRY to EXIT. The pass must keep EXIT
    // all the same, and keep it last in the list.
    graph->RemoveUnreachableBlocks();
    const std::vector<Block*> blocks = Blocks(graph);
    EXPECT_EQ(blocks.back(), graph->exit);
    EXPECT_TRUE(graph->exit->IsExit());
    // The post-loop footer of a loop without a break stays beside its header.
    EXPECT_EQ(loop->postFooter->graph, graph);
    EXPECT_NE(std::find(blocks.begin(), blocks.end(), loop->postFooter), blocks.end());
}

TEST_F(Cleanups, SwapBranchesExchangesTheBranchesUnderTheInverseKind) {
    // Indexed by the number of the original kind; the entry is the kind expected after the swap.
    // Exchanging the branches and inverting the compare together leave the program's meaning
    // unchanged.
    const CompareKind inverse[8] = {CompareKind::NotEqual,    CompareKind::Equal,        CompareKind::LessEqual,
                                    CompareKind::Less,        CompareKind::GreaterEqual, CompareKind::Greater,
                                    CompareKind::IntNotEqual, CompareKind::IntEqual};
    for (uint32_t kind = 0; kind < 8; ++kind) {
        // The graph is not rebuilt between kinds, so the EdgeProblems check at the end of the test
        // sees what all the rounds left behind.
        GraphBuilder g(graph);
        IRInst* cond = IRInst::Create(IROp::IR_CMP2, &compiler);
        SetCompareKind(cond, static_cast<CompareKind>(kind));
        IRInst* input = IRInst::Create(IROp::IR_CMP1S, &compiler);
        SetCompareKind(input, static_cast<CompareKind>(kind));
        // With this flag, the compare feeding operand 1 has to be inverted along with the header's
        // own compare.
        input->SetFlagBit(kFlagAuxCode);
        cond->SetOperandDef(1, input, &compiler);
        IfHeaderBlock* h = g.If(cond);
        // Current must be read before Else, which moves the builder on to the second branch.
        Block* first = g.Current();
        g.Else();
        Block* second = g.Current();
        g.EndIf();
        h->SwapBranches();
        EXPECT_EQ(h->firstBranch, second);
        EXPECT_EQ(h->secondBranch, first);
        // The successor slots have to change places together with the branch pointers, so slot 0
        // still matches firstBranch.
        EXPECT_EQ(h->GetSucc(0), second);
        EXPECT_EQ(h->GetSucc(1), first);
        EXPECT_EQ(CFG::NextBlock(first), h->footer); // moved just before the footer
        EXPECT_EQ(CompareKindOfOpcode(cond), inverse[kind]) << kind;
        EXPECT_EQ(CompareKindOfOpcode(input), inverse[kind]) << kind;
    }
    // An input without flag bit 25 keeps its kind.
    GraphBuilder g(graph);
    IRInst* cond = IRInst::Create(IROp::IR_CMP2, &compiler);
    SetCompareKind(cond, CompareKind::Less);
    IRInst* input = IRInst::Create(IROp::IR_CMP1S, &compiler);
    SetCompareKind(input, CompareKind::Less);
    cond->SetOperandDef(1, input, &compiler);
    IfHeaderBlock* h = g.If(cond);
    g.Else();
    g.EndIf();
    h->SwapBranches();
    EXPECT_EQ(CompareKindOfOpcode(cond), CompareKind::GreaterEqual);
    EXPECT_EQ(CompareKindOfOpcode(input), CompareKind::Less);
    EXPECT_EQ(EdgeProblems(graph), "");
}

} // namespace
} // namespace sc
