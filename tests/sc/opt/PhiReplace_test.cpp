// Out-of-SSA: the phi copies of each edge, checked by running the program
// with every instruction writing the register its destination names.

#include "sc/opt/PhiReplace.h"
#include "tests/sc/opt/SSATestSupport.h"

namespace sc {
namespace {

using eval::Reading;
using opt_test::kMaskAllChannels;
using opt_test::kMaskX;

class PhiReplaceTest : public opt_test::OptFixture {
protected:
    void SetUp() override {
        OptFixture::SetUp();
        Build();
        b = std::make_unique<graph_test::GraphBuilder>(graph);
    }
    IRInst* Value(Block* at, float base) {
        IRInst* lit = Literal(graph->entry, base, base + 1, base + 2, base + 3);
        return Def(at, IROp::MOV_V, {lit});
    }
    IRInst* Phi(Block* at, std::initializer_list<IRInst*> sources, uint32_t mask = kMaskAllChannels) {
        IRInst* p = Def(at, IROp::IR_PHI_NODE, sources);
        p->Unlink();
        at->PrependInst(p);
        p->SetFlagBit(kFlagInBlock);
        p->SetDestSwizzleWord(mask);
        return p;
    }
    // Phis keep their order at the top of the block: each one follows the
    // previous.
    IRInst* PhiAfter(IRInst* prev, std::initializer_list<IRInst*> sources, uint32_t mask = kMaskAllChannels) {
        auto* at = static_cast<Block*>(prev->block);
        IRInst* p = Def(at, IROp::IR_PHI_NODE, sources);
        p->Unlink();
        at->InsertInstAfter(prev, p);
        p->SetFlagBit(kFlagInBlock);
        p->SetDestSwizzleWord(mask);
        return p;
    }
    eval::Outcome Run(Reading r, const std::map<const Block*, uint32_t>& trips = {},
                      const std::map<const Block*, uint32_t>& choice = {}) {
        eval::IREvaluator e(&compiler, r);
        e.trips = trips;
        e.ifChoice = choice;
        EXPECT_TRUE(e.Run()) << e.ErrorText();
        return e.Summary();
    }
    void MarkSSA() { graph->flags |= kGraphSSAForm | kGraphSSA; }

    // Two values carried around a loop: a = 1.., c = 5.. before it, the
    // header's phis h1, h2 and their new values in the loop's last block.
    struct TwoPhiLoop {
        Block* init;
        IRInst *a, *c, *h1, *h2;
        LoopHeaderBlock* loop;
    };
    TwoPhiLoop OpenLoop() {
        TwoPhiLoop l{};
        l.init = b->Current();
        l.a = Value(l.init, 1);
        l.c = Value(l.init, 5);
        l.loop = b->Loop();
        l.h1 = Phi(l.loop, {l.a, nullptr});
        l.h2 = PhiAfter(l.h1, {l.c, nullptr});
        return l;
    }
    void CloseLoop(const TwoPhiLoop& l) {
        l.h1->SetOperandDef(2, Def(b->Current(), IROp::ADD_V, {l.h1, l.h1}), &compiler);
        l.h2->SetOperandDef(2, Def(b->Current(), IROp::MUL_V, {l.h2, l.h2}), &compiler);
        b->EndLoop();
    }
    // Two phis of a join that read each other on the edge from pred (a
    // cycle there) and the given values on its other edge.
    void CycleOnEdge(Block* join, Block* pred, IRInst* x, IRInst* y) {
        IRInst* q1 = Phi(join, {x, x});
        IRInst* q2 = PhiAfter(q1, {y, y});
        const auto k = static_cast<uint32_t>(join->PhiOperandIndex(pred));
        q1->SetOperandDef(k, q2, &compiler);
        q2->SetOperandDef(k, q1, &compiler);
    }
    std::vector<IRInst*> Copies(const Block* at) const {
        std::vector<IRInst*> v;
        for (IRInst* i : graph_test::Insts(at))
            if (i->TestFlagBit(kFlagPhiCopy)) v.push_back(i);
        return v;
    }
    std::unique_ptr<graph_test::GraphBuilder> b;
};

// Four phis of a loop header; around the back edge phi k takes phi
// map[k]'s value (masks as given). Every such parallel copy, run two trips
// with each value in its register, ends as the SSA program does.
TEST_F(PhiReplaceTest, EveryBackEdgeCopyOverFourPhisRunsAsInSSA) {
    const uint32_t maskSets[][4] = {
        {kMaskAllChannels, kMaskAllChannels, kMaskAllChannels, kMaskAllChannels},
        {kMaskX, kMaskAllChannels, 0x00010001, kMaskAllChannels},
    };
    for (const auto& masks : maskSets) {
        for (uint32_t code = 0; code < 256; ++code) {
            TearDown();
            SetUp();
            Block* init = b->Current();
            IRInst* start[4];
            for (int k = 0; k < 4; ++k) start[k] = Value(init, 10.0f * static_cast<float>(k + 1));
            LoopHeaderBlock* loop = b->Loop();
            IRInst* phis[4];
            phis[0] = Phi(loop, {start[0], nullptr}, masks[0]);
            for (int k = 1; k < 4; ++k) phis[k] = PhiAfter(phis[k - 1], {start[k], nullptr}, masks[k]);
            for (uint32_t k = 0, c = code; k < 4; ++k, c /= 4) phis[k]->SetOperandDef(2, phis[c % 4], &compiler);
            b->EndLoop();
            for (int k = 0; k < 4; ++k) Output(b->Current(), phis[k], 10, k);
            b->End();
            MarkSSA();
            const std::string ssa = Run(Reading::SSA, {{loop, 2}}).Text();
            PhiReplace(graph);
            EXPECT_EQ(Run(Reading::Allocated, {{loop, 2}}).Text(), ssa) << "map " << code;
            if (::testing::Test::HasFailure()) return;
        }
    }
}

TEST_F(PhiReplaceTest, SwapMakesOneTemporaryThatSavesAnOldValueFirst) {
    Block* init = b->Current();
    IRInst* a = Value(init, 1);
    IRInst* c = Value(init, 5);
    LoopHeaderBlock* loop = b->Loop();
    IRInst* p1 = Phi(loop, {a, nullptr});
    IRInst* p2 = PhiAfter(p1, {c, p1});
    p1->SetOperandDef(2, p2, &compiler);
    b->EndLoop();
    Output(b->Current(), p1, 10, 0);
    Output(b->Current(), p2, 10, 1);
    b->End();
    MarkSSA();
    const std::string ssa = Run(Reading::SSA, {{loop, 3}}).Text();
    EXPECT_EQ(PhiReplace(graph), 1u);
    const std::vector<IRInst*> back = Copies(loop->footer);
    ASSERT_EQ(back.size(), 3u);
    // The temporary copies one phi's old value; a later copy reads it.
    EXPECT_TRUE(back[0]->GetParm(1) == p1 || back[0]->GetParm(1) == p2);
    EXPECT_EQ(back[2]->GetParm(1), back[0]);
    EXPECT_EQ(back[0]->ops[0].number, static_cast<int32_t>(back[0]->Id()));
    EXPECT_EQ(Run(Reading::Allocated, {{loop, 3}}).Text(), ssa);
    EXPECT_EQ(graph->flags & kGraphSSAForm, 0u);
    EXPECT_NE(graph->flags & kGraphSSARemoved, 0u);
}

TEST_F(PhiReplaceTest, SecondFullCopyOfOneValueReadsTheFirstCopy) {
    IfHeaderBlock* h = b->If();
    IRInst* v = Value(b->Current(), 3);
    b->Else();
    IRInst* w = Value(b->Current(), 7);
    IfFooterBlock* f = b->EndIf();
    IRInst* p1 = Phi(f, {v, w});
    IRInst* p2 = PhiAfter(p1, {v, w});
    Output(b->Current(), p1, 10, 0);
    Output(b->Current(), p2, 10, 1);
    b->End();
    MarkSSA();
    PhiReplace(graph);
    const std::vector<IRInst*> first = Copies(h->firstBranch);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0]->GetParm(1), v);
    // The value the first copy wrote into p1's register: the copy itself,
    // not p1, which is defined only at the join.
    EXPECT_EQ(first[1]->GetParm(1), first[0]);
    for (uint32_t side = 0; side < 2; ++side)
        EXPECT_NE(Run(Reading::Allocated, {}, {{h, side}}).Text().find(side == 0 ? "out10[1]=(3.0" : "out10[1]=(7.0"),
                  std::string::npos);
}

TEST_F(PhiReplaceTest, WhatNeedsNoCopyGetsNone) {
    Block* init = b->Current();
    IRInst* a = Value(init, 1);
    IRInst* mem = Def(init, IROp::MOV_V, {a});
    mem->ops[0].type = 49; // MEM
    IRInst* mix = Def(init, IROp::MIX, {a});
    mix->ops[0].type = 59;
    LoopHeaderBlock* loop = b->Loop();
    IRInst* self = Phi(loop, {a, nullptr});
    self->SetOperandDef(2, self, &compiler); // never changes around the loop
    IRInst* pm = PhiAfter(self, {mem, mem});
    pm->ops[0].type = 49;
    IRInst* px = PhiAfter(pm, {mix, mix});
    b->EndLoop();
    Output(b->Current(), self, 10, 0);
    b->End();
    MarkSSA();
    PhiReplace(graph);
    // Around the loop: only the MIX (the self phi reads itself, MEM never).
    ASSERT_EQ(Copies(loop->footer).size(), 1u);
    EXPECT_EQ(Copies(loop->footer)[0]->ops[0].number, px->ops[0].number);
    // On the entering edge: the self phi's start value and the MIX; no MEM.
    std::vector<int32_t> numbers;
    for (IRInst* c : Copies(init)) numbers.push_back(c->ops[0].number);
    EXPECT_EQ(numbers, (std::vector<int32_t>{self->ops[0].number, px->ops[0].number}));
}

TEST_F(PhiReplaceTest, CallEdgeUsesTheCallSiteOperand) {
    SubrEntryBlock* f = b->Subroutine(1);
    IRInst* v1 = Value(b->Current(), 1);
    CallBlock* c1 = b->Call(f);
    IRInst* v2 = Value(b->Current(), 5);
    CallBlock* c2 = b->Call(f);
    b->End();
    Block* body = b->Function(f);
    IRInst* p = Phi(f, {v1, v2});
    Output(body, Def(body, IROp::MOV_V, {p}), 10, 0);
    b->Return();
    MarkSSA();
    PhiReplace(graph);
    ASSERT_EQ(Copies(c1).size(), 1u);
    ASSERT_EQ(Copies(c2).size(), 1u);
    EXPECT_EQ(Copies(c1)[0]->GetParm(1), v1);
    EXPECT_EQ(Copies(c2)[0]->GetParm(1), v2);
}

// The copies of a BREAK edge go to the block before the BREAK, and a
// cycle's temporary goes with them, before them. (The post-footer's phis
// read each other on the break edge only to make a cycle there.)
TEST_F(PhiReplaceTest, BreakEdgeCopiesAndTheirTemporaryGoBeforeTheBreak) {
    TwoPhiLoop l = OpenLoop();
    b->If();
    Block* beforeBreak = b->Current();
    BreakBlock* brk = b->Break();
    b->EndIf();
    CloseLoop(l);
    CycleOnEdge(l.loop->postFooter, brk, l.h1, l.h2);
    b->End();
    MarkSSA();
    EXPECT_EQ(PhiReplace(graph), 1u);
    EXPECT_TRUE(Copies(brk).empty());
    const std::vector<IRInst*> moved = Copies(beforeBreak);
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved[2]->GetParm(1), moved[0]); // the temporary comes first
}

// The exit edge of a loop: its copies (and a cycle's temporary) go to the
// ends of the loop header's entering and back-edge blocks.
TEST_F(PhiReplaceTest, LoopExitCopiesGoToTheHeadersPredecessorsWithTheirTemporary) {
    TwoPhiLoop l = OpenLoop();
    CloseLoop(l);
    PostLoopFooterBlock* post = l.loop->postFooter;
    Block* exitPath = post->GetPred(0);
    // A second way into the post-footer makes it a join.
    Block* other = Block::Make<Block>(&compiler);
    b->Place(other);
    Block::AddEdge(other, post);
    CycleOnEdge(post, exitPath, l.a, l.c);
    b->End();
    MarkSSA();
    EXPECT_EQ(PhiReplace(graph), 1u);
    for (Block* at : {l.init, static_cast<Block*>(l.loop->footer)}) {
        const std::vector<IRInst*> copies = Copies(at);
        // The header's own phi copies come first in these blocks; the exit
        // edge's three follow, the temporary leading them.
        ASSERT_GE(copies.size(), 3u);
        const size_t n = copies.size();
        EXPECT_EQ(copies[n - 1]->GetParm(1), copies[n - 3]) << "block B" << at->id;
    }
    EXPECT_TRUE(Copies(exitPath).empty());
}

// A header phi read on the loop's exit edge: its copies at the ends of the
// header's predecessors read the value the phi takes on that edge (the
// value before the loop, the back edge's new value), not the phi, which on
// the entering edge is not yet defined and on the back edge still holds
// the last trip's value. The allocator reads a copy's source as that SSA
// value, so the phi would hold two values at once.
TEST_F(PhiReplaceTest, LoopExitCopiesOfAHeaderPhiReadItsOperandForEachEdge) {
    TwoPhiLoop l = OpenLoop();
    CloseLoop(l);
    PostLoopFooterBlock* post = l.loop->postFooter;
    Block* exitPath = post->GetPred(0);
    Block* other = Block::Make<Block>(&compiler);
    b->Place(other);
    Block::AddEdge(other, post);
    IRInst* q = Phi(post, {l.h1, l.h1});
    q->SetOperandDef(static_cast<uint32_t>(post->PhiOperandIndex(other)), l.c, &compiler);
    b->End();
    MarkSSA();
    PhiReplace(graph);
    auto* footer = static_cast<Block*>(l.loop->footer);
    const int32_t entering = l.loop->PhiOperandIndex(l.init), back = l.loop->PhiOperandIndex(footer);
    ASSERT_GE(entering, 1);
    ASSERT_GE(back, 1);
    for (auto [at, k] : {std::pair<Block*, int32_t>{l.init, entering}, {footer, back}}) {
        const std::vector<IRInst*> copies = Copies(at);
        ASSERT_FALSE(copies.empty()) << "block B" << at->id;
        EXPECT_EQ(copies.back()->GetParm(1), l.h1->GetParm(static_cast<uint32_t>(k))) << "block B" << at->id;
    }
    EXPECT_TRUE(Copies(exitPath).empty());
}

} // namespace
} // namespace sc
