// The unified targets' channel liveness: reads go to the instruction that
// produced each channel, a group's own values never become live, members
// outside register accounting read nothing, the bits can stand for the
// allocator's representatives, and values reach loop back edges and run
// through subroutines called twice; and the phi marks the interference
// build leaves on that liveness.

#include <gtest/gtest.h>

#include <string>

#include "sc/core/BitSet.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/ChannelLiveness.h"
#include "sc/sched/InterferenceGraph.h"
#include "sc/sched/LiveSet.h"
#include "sc/targets/UnifiedTarget.h"
#include "tests/sc/graph/TranslationTestSupport.h"
#include "tests/sc/sched/LivenessTestSupport.h"

namespace sc {
namespace {

using graph_test::GraphBuilder;

using liveness_test::Bits;
using liveness_test::kAll;
using liveness_test::kReadWZYX;
using liveness_test::kReadX;
using liveness_test::kReadXYZW;
using liveness_test::kReadYYYY;
using liveness_test::kX;
using liveness_test::kY;

class UnifiedLiveness : public translation_test::TranslationTest {
protected:
    void SetUp() override {
        TranslationTest::SetUp();
        ASSERT_NE(BareGraph(kGraphKindPixel), nullptr);
        target = compiler()->target;
    }

    IRInst* Write(Block* b, int32_t node, uint32_t mask = kAll, IROp op = IROp::MOV_V) {
        return liveness_test::WriteNode(compiler(), b, node, mask, op);
    }
    IRInst* Read(Block* b, int32_t node, IRInst* def, uint32_t selector, uint32_t mask = kAll, IROp op = IROp::MOV_V) {
        return liveness_test::ReadNode(compiler(), b, node, def, selector, mask, op);
    }
    IRInst* PartialWrite(Block* b, int32_t node, uint32_t mask, IRInst* prior) {
        return liveness_test::PartialWriteNode(compiler(), b, node, mask, prior);
    }
    static void GroupWithNext(IRInst* i) { i->SetFlagBit(kFlagGroupedWithNext); }

    bool Solve(int32_t nodes = 8, InterferenceGraph* ig = nullptr, int32_t flag = 0) {
        graph->nodeCount = nodes;
        graph->flags |= kGraphKeepLocalLiveSets; // the tests read live-in and kill
        return target->ComputeChannelLiveness(ig, graph, flag, compiler());
    }
    void Again() { FreeLivenessSets(graph); }

    TargetQueries* target = nullptr;
};

TEST_F(UnifiedLiveness, TheUnifiedTargetOverridesTheDefault) {
    EXPECT_NE(dynamic_cast<UnifiedTarget*>(target), nullptr);
}

TEST_F(UnifiedLiveness, AReadMakesLiveTheChannelOfTheInstructionThatProducedIt) {
    // The allocator's default reads the whole of n3 here.
    const liveness_test::PartialChain t = liveness_test::LayOutPartialChain(graph);
    Block *b1 = t.b1, *b2 = t.b2, *b3 = t.b3;

    EXPECT_FALSE(Solve());
    EXPECT_NE(graph->flags & kGraphLivenessComputed, 0u);
    // x comes from n2, y from n3, z from n1; nothing ever wrote w.
    EXPECT_EQ(Bits(b3->liveIn), "n1.z n2.x n3.y");
    EXPECT_EQ(Bits(b3->kill), "n4.xyzw");
    // A partial write kills only what it writes: the kept channels pass it.
    EXPECT_EQ(Bits(b2->kill), "n3.y");
    EXPECT_EQ(Bits(b2->liveIn), "n1.z n2.x");
    EXPECT_EQ(Bits(b1->kill), "n1.z n2.x");
    EXPECT_EQ(Bits(b1->liveIn), "");
}

TEST_F(UnifiedLiveness, ARemovedMoveIsReadThroughToItsSource) {
    GraphBuilder g(graph);
    Block* b1 = g.Current();
    IRInst* value = Write(b1, 1, kAll);
    IRInst* move = Read(b1, 2, value, kReadWZYX);
    move->ClearFlagBit(kFlagInBlock); // coalesced away
    Block* b2 = g.NewSimple();
    Block::AddEdge(b1, b2);
    Read(b2, 3, move, kReadX);
    Block::AddEdge(b2, graph->exit);

    Solve();
    EXPECT_EQ(Bits(b2->liveIn), "n1.w");
    EXPECT_EQ(Bits(b1->channelLiveOut), "n1.w");
    EXPECT_EQ(Bits(b1->kill), "n1.xyzw");
}

TEST_F(UnifiedLiveness, ValuesDefinedAndReadInOneGroupAreNeverLive) {
    GraphBuilder g(graph);
    Block* b0 = g.Current();
    IRInst* old = Write(b0, 1, kAll);
    Block* b1 = g.NewSimple();
    Block::AddEdge(b0, b1);
    Block::AddEdge(b1, graph->exit);
    // Group 1: n2 := x and a member reading it.
    IRInst* fresh = Write(b1, 2, kX);
    GroupWithNext(fresh);
    Read(b1, 3, fresh, kReadX);
    // Group 2: a member rewrites n1 before another reads the older n1: the
    // group reads before it writes.
    IRInst* rewrite = Write(b1, 1, kAll);
    GroupWithNext(rewrite);
    Read(b1, 4, old, kReadX);

    Solve();
    EXPECT_EQ(Bits(b1->liveIn), "n1.x");
    EXPECT_EQ(Bits(b0->channelLiveOut), "n1.x");
    EXPECT_EQ(Bits(b1->kill), "n1.xyzw n2.x n3.xyzw n4.xyzw");

    // In groups of their own, the write covers the read.
    Again();
    rewrite->ClearFlagBit(kFlagGroupedWithNext);
    Solve();
    EXPECT_EQ(Bits(b1->liveIn), "");
}

TEST_F(UnifiedLiveness, AGroupsOwnPartialWriteHidesOnlyTheChannelsItWrites) {
    // Reads of a partial write made in the reader's own group: the channel
    // the write makes is the group's own and never live, while the kept
    // channels come from before the group and are. Per row the written
    // channel is read first, last, alone, or not at all.
    const uint32_t selectors[] = {kReadXYZW, kReadWZYX, 0x04040401, 0x04040002};
    GraphBuilder g(graph);
    Block* b0 = g.Current();
    Block* b1 = g.NewSimple();
    Block::AddEdge(b0, b1);
    Block::AddEdge(b1, graph->exit);
    int32_t node = 1;
    for (uint32_t selector : selectors) {
        IRInst* whole = Write(b0, node, kAll);
        IRInst* top = PartialWrite(b1, node + 1, kY, whole);
        GroupWithNext(top);
        Read(b1, node + 2, top, selector);
        node += 3;
    }

    Solve(16);
    EXPECT_EQ(Bits(b1->liveIn), "n1.xzw n4.xzw n10.xz");
    EXPECT_EQ(Bits(b1->kill), "n2.y n3.xyzw n5.y n6.xyzw n8.y n9.xyzw n11.y n12.xyzw");
}

TEST_F(UnifiedLiveness, MembersOutsideRegisterAccountingMixesAndPhisReadNothing) {
    GraphBuilder g(graph);
    Block* b0 = g.Current();
    IRInst* v = Write(b0, 1, kAll);
    Block* b1 = g.NewSimple();
    Block::AddEdge(b0, b1);
    Block::AddEdge(b1, graph->exit);
    IRInst* uncounted = Read(b1, 2, v, kReadX);
    uncounted->SetFlagBit(kFlagPseudo16);
    IRInst* mix = Read(b1, 3, v, kReadYYYY, kAll, IROp::MIX);
    IRInst* phi = IRInst::Create(IROp::IR_PHI_NODE, compiler());
    phi->dstCount = 1;
    phi->ops[0].type = kRegTypeR;
    phi->ops[0].number = 4;
    phi->srcCount = 1;
    phi->SetOperandDef(1, v, compiler());
    b1->InsertInstBefore(b1->FirstInst(), phi);
    ASSERT_EQ(mix->OpClass(), 24);

    Solve();
    EXPECT_EQ(Bits(b1->liveIn), "");
    // The uncounted member does not write either.
    EXPECT_EQ(Bits(b1->kill), "");

    // The same read taking part in register accounting makes v live.
    Again();
    uncounted->ClearFlagBit(kFlagPseudo16);
    Solve();
    EXPECT_EQ(Bits(b1->liveIn), "n1.x");
    EXPECT_EQ(Bits(b1->kill), "n2.xyzw");
}

TEST_F(UnifiedLiveness, WithTheFlagTheBitsStandForRepresentatives) {
    GraphBuilder g(graph);
    Block* b1 = g.Current();
    IRInst* v = Write(b1, 6, kAll);
    Block* b2 = g.NewSimple();
    Block::AddEdge(b1, b2);
    Read(b2, 7, v, kReadX);
    Block::AddEdge(b2, graph->exit);
    InterferenceGraph* ig = InterferenceGraph::Create(graph, compiler(), 0, 8);
    ASSERT_TRUE(ig->TryCoalesce(3, 6));

    Solve(8, ig, 0);
    EXPECT_EQ(Bits(b2->liveIn), "n6.x");
    EXPECT_EQ(Bits(b1->kill), "n6.xyzw");
    Again();
    Solve(8, ig, 1);
    EXPECT_EQ(Bits(b2->liveIn), "n3.x");
    EXPECT_EQ(Bits(b1->kill), "n3.xyzw");
    EXPECT_EQ(Bits(b1->channelLiveOut), "n3.x");
    Again();
    ig->Destroy();
}

TEST_F(UnifiedLiveness, TheInterferenceBuildKeepsThePhisOfPlainBlocksFromSpillingAgain) {
    // Phis of a plain block are marked, also past a group's first member,
    // and one no longer in the block is not; those of an if's footer are not.
    GraphBuilder g(graph);
    IRInst* v = Write(g.Current(), 1, kAll);
    g.If();
    IRInst* left = Read(g.Current(), 2, v, kReadXYZW);
    g.Else();
    IRInst* right = Read(g.Current(), 3, v, kReadXYZW);
    IfFooterBlock* footer = g.EndIf();
    IRInst* joined = Read(footer, 4, left, kReadXYZW, kAll, IROp::IR_PHI_NODE);
    Block* plain = g.Current();
    IRInst* first = Read(plain, 5, joined, kReadXYZW, kAll, IROp::IR_PHI_NODE);
    GroupWithNext(first);
    IRInst* second = Read(plain, 6, right, kReadXYZW, kAll, IROp::IR_PHI_NODE);
    IRInst* gone = Read(plain, 7, right, kReadXYZW, kAll, IROp::IR_PHI_NODE);
    gone->ClearFlagBit(kFlagInBlock);
    Read(plain, 8, second, kReadX);
    Block::AddEdge(plain, graph->exit);

    Solve(16);
    InterferenceGraph* ig = InterferenceGraph::Create(graph, compiler(), 0, 16);
    target->BuildInterference(ig, graph, false, compiler());
    EXPECT_TRUE(first->TestFlagBit(kFlagNoSpill));
    EXPECT_TRUE(second->TestFlagBit(kFlagNoSpill));
    EXPECT_FALSE(gone->TestFlagBit(kFlagNoSpill));
    EXPECT_FALSE(joined->TestFlagBit(kFlagNoSpill));
    EXPECT_FALSE(v->TestFlagBit(kFlagNoSpill));
    Again();
    ig->Destroy();
}

TEST_F(UnifiedLiveness, ALoopKeepsWhatItsNextTripReadsLiveAcrossTheBackEdge) {
    const liveness_test::LoopAround t = liveness_test::LayOutLoopAround(graph);
    Block *before = t.before, *body = t.body, *after = t.after;
    LoopHeaderBlock* loop = t.loop;

    EXPECT_FALSE(Solve());
    // x is read at the top of every trip, y after the loop: both stay live
    // all around it.
    EXPECT_EQ(Bits(body->liveIn), "n1.xy");
    EXPECT_EQ(Bits(loop->footer->liveIn), "n1.xy");
    EXPECT_EQ(Bits(loop->footer->channelLiveOut), "n1.xy");
    EXPECT_EQ(Bits(loop->liveIn), "n1.xy");
    EXPECT_EQ(Bits(before->channelLiveOut), "n1.xy");
    EXPECT_EQ(Bits(before->liveIn), "");
    EXPECT_EQ(Bits(after->liveIn), "n1.y");
}

// Two calls of one subroutine in a row (the layout of the liveness tests).
TEST_F(UnifiedLiveness, AValueLiveOverTwoCallsRunsThroughTheSubroutine) {
    const liveness_test::TwoCalls t = liveness_test::LayOutTwoCalls(graph, true);
    Block *b1 = t.b1, *b2 = t.b2, *b3 = t.b3, *body = t.body;
    Block* calls[2] = {t.m1, t.m2};
    SubrEntryBlock* subr = t.subr;
    SubrExitBlock* subrExit = t.subrExit;

    // v (n5) is made before the first call and read after the second; the
    // subroutine reads w (n7) and makes u (n6), which is read after the
    // first call only.
    IRInst* v = Write(b1, 5, kAll);
    IRInst* w = Write(b1, 7, kAll);
    Read(body, 2, w, kReadX);
    IRInst* u = Write(body, 6, kAll);
    Read(b2, 3, u, kReadXYZW);
    Read(b3, 4, v, kReadXYZW);
    ComputeRegisterUseSets(graph);

    EXPECT_TRUE(Solve());
    // The subroutine's entry collects what it writes, and every call kills it.
    EXPECT_EQ(Bits(subr->kill), "n2.xyzw n6.xyzw");
    EXPECT_EQ(Bits(calls[0]->kill), "n2.xyzw n6.xyzw");
    EXPECT_EQ(Bits(calls[1]->kill), "n2.xyzw n6.xyzw");
    // The second fixed point brings what both return points need into the
    // subroutine: v stays live through its body, so nothing there may take
    // v's register.
    EXPECT_EQ(Bits(subrExit->channelLiveOut), "n5.xyzw n6.xyzw n7.x");
    EXPECT_EQ(Bits(b2->liveIn), "n5.xyzw n6.xyzw n7.x");
    EXPECT_EQ(Bits(body->liveIn), "n5.xyzw n7.x");
    // The entry keeps the live-in of the first fixed point.
    EXPECT_EQ(Bits(subr->channelLiveOut), "n5.xyzw n7.x");
    EXPECT_EQ(Bits(subr->liveIn), "n7.x");
    // What the subroutine reads is live into each call.
    EXPECT_EQ(Bits(calls[1]->liveIn), "n5.xyzw n7.x");
    EXPECT_EQ(Bits(calls[0]->liveIn), "n5.xyzw n7.x");
    EXPECT_EQ(Bits(b1->channelLiveOut), "n5.xyzw n7.x");
    EXPECT_EQ(Bits(b1->liveIn), "");
    EXPECT_EQ(Bits(b3->liveIn), "n5.xyzw");
}

} // namespace
} // namespace sc
