// Move forwarding and copy propagation during renaming, and phi
// simplification after it.

#include "sc/opt/CopyPropagation.h"
#include "tests/sc/opt/SSATestSupport.h"

namespace sc {
namespace {

using opt_test::Reg;
using opt_test::Src;
using opt_test::Swz;

class CopyPropagationTest : public opt_test::SSAFixture {
protected:
    // Builds a new evaluator on every call, so nothing carries over from the run before the pass
    // to the one after it. c3 gets four different magnitudes with mixed signs, so a wrong channel
    // or a lost negate alters the summary.
    eval::Outcome RunWithConstants(eval::Reading r) {
        eval::IREvaluator e(&compiler, r);
        e.SetInput(kRegTypeC, 3, eval::Value::Floats(1.5f, -2.0f, 3.0f, -4.0f));
        EXPECT_TRUE(e.Run()) << e.ErrorText();
        return e.Summary();
    }
};

TEST_F(CopyPropagationTest, MoveOfATemporaryDisappearsAndItsRegisterNamesTheSource) {
    Enable(7);
    Mov(1, 2.0);
    Alu(IROp::ADD_V, 2, {1, 1.0});
    Mov(3, 2);
    IfHeaderBlock* h = b->If();
    Mov(3, 1);
    b->EndIf();
    Alu(IROp::MUL_V, 4, {3, 3});
    Out(0, 4);
    Finish();
    // Recorded before BuildSSA, while sources still name registers. Branch 0 gives r3 = 2.0 and
    // output 4.0; branch 1 leaves r3 = 2.0 + 1.0 and output 9.0, so swapped phi operands would
    // show.
    const std::string before[2] = {Run(eval::Reading::Registers, {{h, 0}}).Text(),
                                   Run(eval::Reading::Registers, {{h, 1}}).Text()};
    BuildSSA(graph);
    // Both copies of r3 are gone; the join's phi reads their sources.
    const std::vector<IRInst*> phis = Phis();
    ASSERT_EQ(phis.size(), 1u);
    EXPECT_EQ(phis[0]->GetParm(1)->Opcode(), Op(IROp::MOV_V)); // r1 = 2.0 (a literal copy stays)
    EXPECT_EQ(phis[0]->GetParm(2)->Opcode(), Op(IROp::ADD_V));
    EXPECT_EQ(Run(eval::Reading::SSA, {{h, 0}}).Text(), before[0]);
    EXPECT_EQ(Run(eval::Reading::SSA, {{h, 1}}).Text(), before[1]);
}

// What forwarding leaves in place.
TEST_F(CopyPropagationTest, MovesThatMustStayAreNotForwarded) {
    const char* const cases[] = {
        "into SR", "clamped", "scaled", "of a constant register", "of a literal", "partial over the previous value"};
    for (int c = 0; c < 6; ++c) {
        // The fixture is already set up once when the loop starts, so it is torn down and rebuilt
        // by hand to give each case an untouched graph.
        TearDown();
        SetUp();
        Enable(7);
        Mov(2, 3.0);
        IRInst* move = nullptr;
        switch (c) {
            case 0: move = Emit(b->Current(), IROp::MOV_V, 0, {2}, kRegTypeSR); break;
            case 1:
                move = Mov(5, 2);
                move->clamp = 1;
                break;
            case 2:
                move = Mov(5, 2);
                move->outputScale = 1;
                break;
            case 3: move = Mov(5, Reg(3, kRegTypeC)); break;
            case 4: move = Mov(5, 4.0); break;
            default:
                Mov(5, 1.0);
                // Writes x alone and takes r5 as its last source, the prior value, so r5 becomes
                // (3.0, 1.0, 1.0, 1.0). Reading r2 in its place would put 3.0 into all four
                // channels, which is why this move has to survive.
                move = Emit(b->Current(), IROp::MOV_V, 5, {2, 5}, 0, opt_test::kMaskX);
                move->SetFlagBit(kFlagPriorValue);
                break;
        }
        Out(0, 5);
        Finish();
        BuildSSA(graph);
        EXPECT_TRUE(InBlock(move)) << cases[c];
    }
}

TEST_F(CopyPropagationTest, UseOfAConstantRegisterMoveReadsTheRegisterThroughBothSwizzles) {
    Enable(8);
    Mov(1, Swz(Reg(3, kRegTypeC), 0x00010203));                        // r1 = c3.wzyx
    IRInst* add = Alu(IROp::ADD_V, 2, {Swz(Src(1), 0x00000001), 0.5}); // r1.yxxx
    Out(0, 2);
    Finish();
    const std::string before = RunWithConstants(eval::Reading::Registers).Text();
    BuildSSA(graph);
    IRInst* load = add->GetParm(1);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->Opcode(), Op(IROp::IR_LOAD_CONST));
    EXPECT_EQ(load->ops[0].type, kRegTypeC);
    // Composed channel by channel: x asks for r1.y, which is c3.z (2), and the other three ask for
    // r1.x, which is c3.w (3).
    EXPECT_EQ(add->GetSwizzleWord(1), 0x03030302u); // c3.zwww
    EXPECT_EQ(graph->optCounters.propagatedSources, 1);
    EXPECT_EQ(RunWithConstants(eval::Reading::SSA).Text(), before);
}

// Modifiers compose: the use negates what the move negated; an absolute
// value on the use's side keeps only the use's own negate.
TEST_F(CopyPropagationTest, PropagatedModifiersFollowTheUse) {
    Enable(8);
    IRInst* neg = Mov(1, opt_test::Neg(Reg(3, kRegTypeC))); // r1 = -c3
    (void)neg;
    IRInst* plain = Alu(IROp::ADD_V, 2, {opt_test::Neg(Src(1)), 0.0}); // -r1
    IRInst* absolute = Alu(IROp::ADD_V, 4, {1, 0.0});
    absolute->SetAbs(1, true); // |r1|
    // Multiplying both results makes each sign visible in the output: c3.y = -2.0 gives -2.0 * 2.0
    // = -4.0.
    Alu(IROp::MUL_V, 5, {2, 4});
    Out(0, 5);
    Finish();
    const std::string before = RunWithConstants(eval::Reading::Registers).Text();
    BuildSSA(graph);
    // The two negates cancel, -(-c3) = c3, so no negate may remain on this source after
    // propagation.
    EXPECT_FALSE(plain->GetNeg(1));
    EXPECT_TRUE(absolute->GetAbs(1));
    // |-c3| equals |c3|; a negate taken over from the move would be applied after the absolute
    // value and give -|c3|.
    EXPECT_FALSE(absolute->GetNeg(1));
    EXPECT_EQ(RunWithConstants(eval::Reading::SSA).Text(), before);
}

TEST_F(CopyPropagationTest, PropagationStopsWhereTheTargetRefuses) {
    Enable(8);
    target.allowSources = false;
    Mov(1, Reg(3, kRegTypeC));
    IRInst* add = Alu(IROp::ADD_V, 2, {1, 0.5});
    Out(0, 2);
    Finish();
    BuildSSA(graph);
    EXPECT_EQ(add->GetParm(1)->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(graph->optCounters.propagatedSources, 0);
}

class PhiSimplifyTest : public opt_test::OptFixture {
protected:
    // Marks a hand-built graph as SSA with use lists, so SimplifyPhiNodes can be tested alone,
    // without BuildSSA. The flags go on after Build has created the graph.
    void SetUp() override {
        OptFixture::SetUp();
        Build();
        b = std::make_unique<graph_test::GraphBuilder>(graph);
        graph->flags |= kGraphSSAForm | kGraphSSA | kGraphUseLists;
    }
    // Binds source k of user to def with the use lists kept.
    void Read(IRInst* user, uint32_t k, IRInst* def) {
        // The count only grows here, so sources can be bound in any order, and a user that starts
        // with srcCount 0 ends at the highest k bound.
        if (user->SourceCount() < k) user->srcCount = static_cast<int32_t>(k);
        user->SetParm(k, def, true, &compiler);
    }
    // Leaves the n sources unbound, so that a loop phi can exist before it is bound to itself.
    IRInst* PhiIn(Block* at, uint32_t n) {
        IRInst* p = Def(at, IROp::IR_PHI_NODE, {});
        p->srcCount = static_cast<int32_t>(n);
        return p;
    }
    std::unique_ptr<graph_test::GraphBuilder> b;
};

// A loop phi that never changes (the entry value and itself), read by a
// second phi of the same shape: both go, their users read the one value.
TEST_F(PhiSimplifyTest, PhisOfOneValueGoAndTheirPhiUsersFollow) {
    Block* init = b->Current();
    IRInst* v = Def(init, IROp::MOV_V, {});
    LoopHeaderBlock* loop = b->Loop();
    IRInst* p = PhiIn(loop, 2);
    Read(p, 1, v);
    Read(p, 2, p);
    IRInst* q = PhiIn(loop, 2);
    // q reads v only through p, so it collapses to v only when the replacement of p reaches it.
    Read(q, 1, p);
    Read(q, 2, q);
    IRInst* user = Def(b->Current(), IROp::ADD_V, {});
    user->srcCount = 0;
    Read(user, 1, q);
    Read(user, 2, p);
    b->EndLoop();
    b->End();
    SimplifyPhiNodes(graph);
    EXPECT_FALSE(InBlock(p));
    EXPECT_FALSE(InBlock(q));
    EXPECT_EQ(user->GetParm(1), v);
    EXPECT_EQ(user->GetParm(2), v);
    EXPECT_EQ(graph->optCounters.simplifiedPhis, 2);
    // One entry for each of the two reads in user; the entries of the removed phis are gone from
    // the list.
    EXPECT_EQ(v->useList->Size(), 2u);
}

TEST_F(PhiSimplifyTest, UniquePhisAndAZeroLimitChangeNothing) {
    IfHeaderBlock* h = b->If();
    IRInst* a = Def(b->Current(), IROp::MOV_V, {});
    b->Else();
    IRInst* c = Def(b->Current(), IROp::MOV_V, {});
    IfFooterBlock* f = b->EndIf();
    IRInst* p = PhiIn(f, 2);
    Read(p, 1, a);
    Read(p, 2, c);
    IRInst* same = PhiIn(f, 2);
    Read(same, 1, a);
    Read(same, 2, a);
    b->End();
    (void)h;
    compiler.limits.simplifiedPhis = 0;
    SimplifyPhiNodes(graph);
    EXPECT_TRUE(InBlock(same));
    compiler.limits.simplifiedPhis = 0x7FFFFFFF;
    SimplifyPhiNodes(graph);
    EXPECT_TRUE(InBlock(p));
    EXPECT_FALSE(InBlock(same));
    // The counter adds up over both calls, so 1 also shows that the first call simplified nothing.
    EXPECT_EQ(graph->optCounters.simplifiedPhis, 1);
}

// A user reading the phi through a source past its real inputs and
// before its prior value: that source is rebound too, so the user leaves
// the phi's use list and the phi can go.
TEST_F(PhiSimplifyTest, UseThroughAnExtraSourceIsRebound) {
    Block* init = b->Current();
    IRInst* v = Def(init, IROp::MOV_V, {});
    IRInst* prior = Def(init, IROp::MOV_V, {});
    LoopHeaderBlock* loop = b->Loop();
    IRInst* p = PhiIn(loop, 2);
    Read(p, 1, v);
    Read(p, 2, p);
    IRInst* user = Def(b->Current(), IROp::MOV_V, {});
    user->srcCount = 0;
    Read(user, 1, v);
    Read(user, 2, p);                                // an extra source
    // Bound after both reads because the prior value has to be the last source.
    user->SetPriorValueParm(prior, true, &compiler); // source 3
    b->EndLoop();
    b->End();
    SimplifyPhiNodes(graph);
    EXPECT_FALSE(InBlock(p));
    EXPECT_EQ(user->GetParm(2), v);
    EXPECT_EQ(user->GetParm(3), prior);
    // The phi's read of itself was an entry too, so an empty list shows that removal also unlinked
    // the phi's own sources.
    EXPECT_EQ(p->useList->Size(), 0u);
}

// Phi predicates.
TEST_F(PhiSimplifyTest, IdenticalSourcesNeedAtLeastOneAndAllDefined) {
    Block* at = b->Current();
    IRInst* d = Def(at, IROp::MOV_V, {});
    IRInst* none = PhiIn(at, 0);
    IRInst* undefinedOne = PhiIn(at, 1);
    IRInst* oneOfTwo = PhiIn(at, 2);
    oneOfTwo->SetOperandDef(1, d, &compiler);
    IRInst* both = PhiIn(at, 2);
    both->SetOperandDef(1, d, &compiler);
    both->SetOperandDef(2, d, &compiler);
    EXPECT_FALSE(PhiSourcesIdentical(none));
    EXPECT_FALSE(PhiSourcesIdentical(undefinedOne));
    EXPECT_FALSE(PhiSourcesIdentical(oneOfTwo));
    EXPECT_TRUE(PhiSourcesIdentical(both));
    EXPECT_TRUE(PhiAllOperandsDefined(none));
    EXPECT_FALSE(PhiAllOperandsDefined(oneOfTwo));
    // Passes over the undefined source and returns d, so a unique source does not mean that every
    // source is bound.
    EXPECT_EQ(PhiUniqueSource(oneOfTwo), d);
    EXPECT_EQ(PhiUniqueSource(none), nullptr);
}

} // namespace
} // namespace sc
