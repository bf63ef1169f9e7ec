// Frequency-driven hoisting at the end of SSA construction: kill lifting
// and moves up the dominator tree, checked on the evaluator.

#include "tests/sc/opt/SSATestSupport.h"

namespace sc {
namespace {

class HoistingTest : public opt_test::SSAFixture {
protected:
    void SetUp() override {
        SSAFixture::SetUp();
        Enable(19);
    }
};

// KILLNE_INT of two different constants always fires: in the first branch
// of IF (x > 0) it becomes KILLGT_V of x against 0 before the IF.
TEST_F(HoistingTest, AlwaysFiringIntegerKillBecomesTheConditionsKillBeforeTheIf) {
    for (float x : {3.0f, -3.0f}) {
        TearDown();
        SetUp();
        Enable(19);
        Block* before = b->Current();
        Mov(1, x);
        IfHeaderBlock* h = IfGreater(1);
        IRInst* kill = Emit(b->Current(), IROp::KILLNE_INT, 0, {1.0, 2.0}, 36);
        b->EndIf();
        Out(0, 1);
        Finish();
        const bool killed = Run(eval::Reading::Registers).killed;
        EXPECT_EQ(killed, x > 0);
        BuildSSA(graph);
        EXPECT_EQ(kill->Opcode(), Op(IROp::KILLGT_V));
        EXPECT_EQ(kill->block, before);
        EXPECT_EQ(kill->GetParm(1), h->condition->GetParm(1));
        EXPECT_EQ(Run(eval::Reading::SSA).killed, killed);
    }
}

TEST_F(HoistingTest, KillInTheSecondBranchOfAGreaterTestStays) {
    Mov(1, 3.0);
    IfHeaderBlock* h = IfGreater(1);
    b->Else();
    IRInst* kill = Emit(b->Current(), IROp::KILLNE_INT, 0, {1.0, 2.0}, 36);
    b->EndIf();
    Finish();
    BuildSSA(graph);
    EXPECT_EQ(kill->Opcode(), Op(IROp::KILLNE_INT));
    EXPECT_EQ(kill->block, h->secondBranch);
}

// In a loop: a product of values from before the loop moves to the block
// that defines them; one that a header phi carries around stays; the
// accumulation stays.
TEST_F(HoistingTest, LoopInvariantMovesOutUnlessALoopPhiReadsIt) {
    Block* init = b->Current();
    Mov(1, 2.0);
    Mov(2, 3.0);
    Mov(7, 1.0);
    Mov(4, 0.0);
    LoopHeaderBlock* loop = b->Loop();
    IRInst* invariant = Alu(IROp::MUL_V, 3, {1, 2});
    IRInst* sum = Alu(IROp::ADD_V, 4, {4, 3});
    Alu(IROp::ADD_V, 4, {4, 7});                   // r7 read before it is written:
    IRInst* carried = Alu(IROp::ADD_V, 7, {1, 2}); // it goes around the loop
    b->EndLoop();
    Out(0, 4);
    Finish();
    const std::string before = Run(eval::Reading::Registers, {}, {{loop, 3}}).Text();
    BuildSSA(graph);
    EXPECT_EQ(invariant->block, init);
    EXPECT_NE(carried->block, init);
    EXPECT_NE(sum->block, init);
    EXPECT_EQ(graph->optCounters.hoisted, 1);
    EXPECT_EQ(Run(eval::Reading::SSA, {}, {{loop, 3}}).Text(), before);
}

// Operands defined by an outer loop's header phi: the instruction of the
// inner loop moves to the outer header's child on its path, not into the
// header.
TEST_F(HoistingTest, OperandOfALoopHeaderMovesToTheHeadersChild) {
    Mov(1, 1.0);
    LoopHeaderBlock* outer = b->Loop();
    Block* outerBody = b->Current();
    LoopHeaderBlock* inner = b->Loop();
    IRInst* product = Alu(IROp::MUL_V, 5, {1, 2.0});
    Alu(IROp::ADD_V, 6, {6, 5});
    b->EndLoop();
    Alu(IROp::ADD_V, 1, {1, 1.0});
    b->EndLoop();
    Out(0, 6);
    Finish();
    const std::map<const Block*, uint32_t> trips = {{outer, 2}, {inner, 2}};
    const std::string before = Run(eval::Reading::Registers, {}, trips).Text();
    BuildSSA(graph);
    EXPECT_EQ(product->block, outerBody);
    EXPECT_EQ(Run(eval::Reading::SSA, {}, trips).Text(), before);
}

TEST_F(HoistingTest, NothingMovesAboveACallOrOutOfAnIfBranch) {
    SubrEntryBlock* f = b->Subroutine(1);
    Mov(1, 2.0);
    Mov(2, 3.0);
    LoopHeaderBlock* loop = b->Loop();
    b->Call(f);
    IRInst* afterCall = Alu(IROp::MUL_V, 3, {1, 2});
    b->EndLoop();
    IfHeaderBlock* h = b->If();
    IRInst* inBranch = Alu(IROp::MUL_V, 4, {1, 2});
    Out(1, 4);
    b->EndIf();
    Out(0, 3);
    Finish();
    b->Function(f);
    Mov(9, 1.0);
    b->Return();
    ComputeRegisterUseSets(graph);
    Block* callSucc = static_cast<Block*>(afterCall->block);
    BuildSSA(graph);
    EXPECT_EQ(afterCall->block, callSucc);
    EXPECT_EQ(inBranch->block, h->firstBranch);
    (void)loop;
}

} // namespace
} // namespace sc
