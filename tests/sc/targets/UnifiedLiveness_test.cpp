// The unified targets' channel liveness: reads go to the instruction that
// produced each channel, a group's own values never become live, members
// outside register accounting read nothing, the bits can stand for the
// allocator's representatives, and values reach loop back edges and run
// through subroutines called twice.

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "sc/core/BitSet.h"
#include "sc/core/IRInst.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/ChannelLiveness.h"
#include "sc/sched/InterferenceGraph.h"
#include "sc/sched/LiveSet.h"
#include "sc/targets/UnifiedTarget.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc {
namespace {

using graph_test::GraphBuilder;

// Destination masks and source selectors (byte 0 = x).
constexpr uint32_t kAll = 0x00000000;
constexpr uint32_t kX = 0x01010100;
constexpr uint32_t kY = 0x01010001;
constexpr uint32_t kZ = 0x01000101;
constexpr uint32_t kXY = 0x01010000;
constexpr uint32_t kReadXYZW = 0x03020100;
constexpr uint32_t kReadWZYX = 0x00010203;
constexpr uint32_t kReadX = 0x04040400;
constexpr uint32_t kReadYYYY = 0x01010101;

class UnifiedLiveness : public translation_test::TranslationTest {
protected:
    void SetUp() override {
        TranslationTest::SetUp();
        ASSERT_NE(BareGraph(kGraphKindPixel), nullptr);
        target = compiler()->target;
    }

    // A move writing allocation node `node` through `mask`, reading nothing.
    IRInst* Write(Block* b, int32_t node, uint32_t mask = kAll, IROp op = IROp::MOV_V) {
        IRInst* i = IRInst::Create(op, compiler());
        i->dstCount = 1;
        i->ops[0].type = kRegTypeR;
        i->ops[0].number = node;
        i->SetDestSwizzleWord(mask);
        i->srcCount = 0;
        b->AppendInst(i);
        return i;
    }
    // A move into `node` reading def through the selector.
    IRInst* Read(Block* b, int32_t node, IRInst* def, uint32_t selector, uint32_t mask = kAll, IROp op = IROp::MOV_V) {
        IRInst* i = Write(b, node, mask, op);
        i->srcCount = 1;
        i->SetOperandDef(1, def, compiler());
        i->SetSwizzleWord(1, selector);
        return i;
    }
    IRInst* PartialWrite(Block* b, int32_t node, uint32_t mask, IRInst* prior) {
        IRInst* i = Write(b, node, mask);
        i->SetPriorValueParm(prior, false, compiler());
        return i;
    }
    static void GroupWithNext(IRInst* i) { i->SetFlagBit(kFlagGroupedWithNext); }

    bool Solve(int32_t nodes = 8, InterferenceGraph* ig = nullptr, int32_t flag = 0) {
        graph->nodeCount = nodes;
        return target->ComputeChannelLiveness(ig, graph, flag, compiler());
    }
    void Again() { FreeLivenessSets(graph); }

    // "n<node>.<channels>" for every node with a bit set.
    static std::string Bits(const BitSet* set) {
        if (set == nullptr) return "none";
        std::string s;
        for (uint32_t n = 0; n * 4 < set->BitCount(); ++n) {
            std::string ch;
            for (uint32_t c = 0; c < 4; ++c)
                if (TestChannelBit(*set, n, c)) ch += "xyzw"[c];
            if (ch.empty()) continue;
            if (!s.empty()) s += " ";
            s += "n" + std::to_string(n) + "." + ch;
        }
        return s;
    }

    TargetQueries* target = nullptr;
};

TEST_F(UnifiedLiveness, TheUnifiedTargetOverridesTheDefault) {
    EXPECT_NE(dynamic_cast<UnifiedTarget*>(target), nullptr);
}

TEST_F(UnifiedLiveness, AReadMakesLiveTheChannelOfTheInstructionThatProducedIt) {
    // n1 writes z, n2 writes x over it; a later block writes y over that as
    // n3, and the last block reads all four channels of n3.
    GraphBuilder g(graph);
    Block* b1 = g.Current();
    IRInst* a = Write(b1, 1, kZ);
    IRInst* b = PartialWrite(b1, 2, kX, a);
    Block* b2 = g.NewSimple();
    Block::AddEdge(b1, b2);
    IRInst* c = PartialWrite(b2, 3, kY, b);
    Block* b3 = g.NewSimple();
    Block::AddEdge(b2, b3);
    Read(b3, 4, c, kReadXYZW);
    Block::AddEdge(b3, graph->exit);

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
    EXPECT_EQ(Bits(b1->liveOut), "n1.w");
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
    EXPECT_EQ(Bits(b0->liveOut), "n1.x");
    EXPECT_EQ(Bits(b1->kill), "n1.xyzw n2.x n3.xyzw n4.xyzw");

    // In groups of their own, the write covers the read.
    Again();
    rewrite->ClearFlagBit(kFlagGroupedWithNext);
    Solve();
    EXPECT_EQ(Bits(b1->liveIn), "");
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
    EXPECT_EQ(Bits(b1->liveOut), "n3.x");
    Again();
    ig->Destroy();
}

TEST_F(UnifiedLiveness, ALoopKeepsWhatItsNextTripReadsLiveAcrossTheBackEdge) {
    GraphBuilder g(graph);
    Block* before = g.Current();
    IRInst* v = Write(before, 1, kXY);
    LoopHeaderBlock* loop = g.Loop();
    Block* body = g.Current();
    Read(body, 2, v, kReadX);
    Write(body, 1, kX); // the next trip's x
    g.EndLoop();
    Block* after = g.Current();
    Read(after, 3, v, kReadYYYY);
    g.End();

    EXPECT_FALSE(Solve());
    // x is read at the top of every trip, y after the loop: both stay live
    // all around it.
    EXPECT_EQ(Bits(body->liveIn), "n1.xy");
    EXPECT_EQ(Bits(loop->footer->liveIn), "n1.xy");
    EXPECT_EQ(Bits(loop->footer->liveOut), "n1.xy");
    EXPECT_EQ(Bits(loop->liveIn), "n1.xy");
    EXPECT_EQ(Bits(before->liveOut), "n1.xy");
    EXPECT_EQ(Bits(before->liveIn), "");
    EXPECT_EQ(Bits(after->liveIn), "n1.y");
}

// main: B1 -> CALL -> B2 -> CALL -> B3 -> EXIT, both calls of one
// subroutine placed after EXIT: SUBR_ENTRY -> body -> SUBR_EXIT.
TEST_F(UnifiedLiveness, AValueLiveOverTwoCallsRunsThroughTheSubroutine) {
    GraphBuilder g(graph);
    Block* b1 = g.Current();
    auto* subr = Block::Make<SubrEntryBlock>(compiler(), 1u);
    CallBlock* calls[2];
    for (CallBlock*& call : calls) {
        call = Block::Make<CallBlock>(compiler(), 1u);
        call->callee = subr;
        subr->AddCallSite(call);
    }
    Block* b2 = Block::Make<Block>(compiler());
    Block* b3 = Block::Make<Block>(compiler());
    for (Block* b : {static_cast<Block*>(calls[0]), b2, static_cast<Block*>(calls[1]), b3}) g.Place(b);
    Block* body = Block::Make<Block>(compiler());
    auto* subrExit = Block::Make<SubrExitBlock>(compiler());
    graph->InsertBlockAfter(graph->exit, subr);
    graph->InsertBlockAfter(subr, body);
    graph->InsertBlockAfter(body, subrExit);
    Block* chain[] = {b1, calls[0], b2, calls[1], b3, graph->exit, subr, body, subrExit};
    for (size_t i = 1; i < std::size(chain); ++i) Block::AddEdge(chain[i - 1], chain[i]);
    subr->exit = subrExit;
    subrExit->entry = subr;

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
    EXPECT_EQ(Bits(subrExit->liveOut), "n5.xyzw n6.xyzw n7.x");
    EXPECT_EQ(Bits(b2->liveIn), "n5.xyzw n6.xyzw n7.x");
    EXPECT_EQ(Bits(body->liveIn), "n5.xyzw n7.x");
    // The entry keeps the live-in of the first fixed point.
    EXPECT_EQ(Bits(subr->liveOut), "n5.xyzw n7.x");
    EXPECT_EQ(Bits(subr->liveIn), "n7.x");
    // What the subroutine reads is live into each call.
    EXPECT_EQ(Bits(calls[1]->liveIn), "n5.xyzw n7.x");
    EXPECT_EQ(Bits(calls[0]->liveIn), "n5.xyzw n7.x");
    EXPECT_EQ(Bits(b1->liveOut), "n5.xyzw n7.x");
    EXPECT_EQ(Bits(b1->liveIn), "");
    EXPECT_EQ(Bits(b3->liveIn), "n5.xyzw");
}

} // namespace
} // namespace sc
