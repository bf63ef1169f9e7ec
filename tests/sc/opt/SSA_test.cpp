// SSA construction: phi placement, renaming over the dominator tree, the
// subroutine walk and the default value of temporaries, each checked on the
// reference evaluator before and after.

#include "tests/sc/opt/SSATestSupport.h"

namespace sc {
namespace {

using opt_test::Src;

class SSATest : public opt_test::SSAFixture {};

TEST_F(SSATest, DiamondGetsOnePhiWithSourcesInPredecessorOrder) {
    Mov(1, 1.0);
    IfHeaderBlock* h = b->If();
    Mov(1, 2.0);
    b->Else();
    Mov(1, 3.0);
    IfFooterBlock* f = b->EndIf();
    Out(0, 1);
    Finish();
    const std::string before[2] = {Run(eval::Reading::Registers, {{h, 0}}).Text(),
                                   Run(eval::Reading::Registers, {{h, 1}}).Text()};
    BuildSSA(graph);
    const std::vector<IRInst*> phis = Phis();
    ASSERT_EQ(phis.size(), 1u);
    IRInst* phi = phis[0];
    EXPECT_EQ(phi->block, f);
    ASSERT_EQ(phi->SourceCount(), 2u);
    for (uint32_t k = 1; k <= 2; ++k) EXPECT_EQ(phi->GetParm(k)->block, f->GetPred(k - 1)) << k;
    EXPECT_EQ(phi->ops[0].number, static_cast<int32_t>(phi->Id()));
    EXPECT_EQ(phi->ops[0].type, 0u);
    EXPECT_EQ(Run(eval::Reading::SSA, {{h, 0}}).Text(), before[0]);
    EXPECT_EQ(Run(eval::Reading::SSA, {{h, 1}}).Text(), before[1]);
    EXPECT_NE(before[0], before[1]);
    EXPECT_NE(graph->flags & kGraphSSAForm, 0u);
    EXPECT_NE(graph->flags & kGraphSSA, 0u);
    EXPECT_NE(graph->exit->flags & kBlockDominatesExit, 0u);
    EXPECT_EQ(h->firstBranch->flags & kBlockDominatesExit, 0u);
}

TEST_F(SSATest, RegisterNotReadBeforeWrittenGetsNoPhiButSrAndLdsDo) {
    IfHeaderBlock* h = IfGreater(9);
    Mov(2, 1.0); // written and read in the same block only
    Alu(IROp::ADD_V, 4, {2, 2});
    Emit(b->Current(), IROp::MOV_V, 0, {1.0}, kRegTypeSR); // SR written in one branch
    Emit(b->Current(), IROp::MOV_V, 0, {1.0}, 86);         // LDS
    b->Else();
    b->EndIf();
    Finish();
    (void)h;
    BuildSSA(graph);
    std::vector<uint32_t> types;
    for (IRInst* p : Phis()) types.push_back(p->ops[0].type);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<uint32_t>{kRegTypeSR, 86}));
}

TEST_F(SSATest, MemoryPhisWriteXOnlyAndOnlyWhenMemoryIsReadFirst) {
    auto program = [&](bool readFirst) {
        IfHeaderBlock* h = IfGreater(9);
        Emit(b->Current(), IROp::MOV_V, 0, {1.0}, 49, opt_test::kMaskX);
        b->EndIf();
        if (readFirst) Mov(3, opt_test::Reg(0, 49));
        Out(0, 3);
        Finish();
        (void)h;
    };
    program(true);
    EXPECT_NE(graph->memoryUsed, 0);
    BuildSSA(graph);
    const std::vector<IRInst*> phis = Phis();
    ASSERT_EQ(phis.size(), 1u);
    EXPECT_EQ(phis[0]->GetDestSwizzleWord(), opt_test::kMaskX);
}

TEST_F(SSATest, MemoryWrittenButNeverReadGetsNoPhi) {
    IfHeaderBlock* h = IfGreater(9);
    Emit(b->Current(), IROp::MOV_V, 0, {1.0}, 49, opt_test::kMaskX);
    b->EndIf();
    Finish();
    (void)h;
    EXPECT_EQ(graph->memoryUsed, 0);
    BuildSSA(graph);
    EXPECT_TRUE(Phis().empty());
}

// Forwarded moves leave both branches naming one definition: the phi of
// their join is redundant and goes, its register naming that definition.
TEST_F(SSATest, RedundantPhiIsRemovedAndItsRegisterNamesTheOneValue) {
    Enable(7);
    Enable(9);
    Mov(1, 4.0);
    Alu(IROp::ADD_V, 1, {1, 1.0});
    IfHeaderBlock* h = IfGreater(1);
    Mov(2, 1);
    b->Else();
    Mov(2, 1);
    b->EndIf();
    Out(0, 2);
    Finish();
    const std::string before = Run(eval::Reading::Registers, {{h, 1}}).Text();
    BuildSSA(graph);
    EXPECT_TRUE(Phis().empty());
    EXPECT_EQ(graph->optCounters.phiReplacements, 1);
    // The two copies of r1, and the copy of r2 into the output's register.
    EXPECT_EQ(graph->optCounters.forwardedMoves, 3);
    EXPECT_EQ(Run(eval::Reading::SSA, {{h, 1}}).Text(), before);
    IRInst* out = Placed(IROp::EXPORT_V).at(0);
    EXPECT_EQ(out->GetParm(1)->Opcode(), Op(IROp::ADD_V));
}

TEST_F(SSATest, TemporaryReadBeforeAnyWriteGetsTheGraphDefault) {
    graph->defaultKinds[0] = 2; // x reads 1.0, y z w 0.0
    Alu(IROp::ADD_V, 3, {7, 7});
    Out(0, 3);
    Finish();
    const std::string before = Run(eval::Reading::Registers).Text();
    BuildSSA(graph);
    ASSERT_NE(graph->defaultValue, nullptr);
    EXPECT_TRUE(graph->defaultValue->TestFlagBit(kFlagInBlock));
    EXPECT_EQ(graph->defaultValue->block, graph->entry);
    IRInst* add = Placed(IROp::ADD_V).at(0);
    EXPECT_EQ(add->GetParm(1), graph->defaultValue);
    EXPECT_EQ(add->GetParm(2), graph->defaultValue);
    const eval::Outcome after = Run(eval::Reading::SSA);
    EXPECT_EQ(after.outputs.begin()->second.Text(), "(2, 0, 0, 0)");
    EXPECT_EQ(after.Text(), before); // the register reading reads the same default
}

TEST_F(SSATest, LoopHeaderPhiCarriesTheValueAroundTheLoop) {
    Mov(1, 1.0);
    LoopHeaderBlock* loop = b->Loop();
    Alu(IROp::MUL_V, 1, {1, 2.0});
    b->EndLoop();
    Out(0, 1);
    Finish();
    const std::string before = Run(eval::Reading::Registers, {}, {{loop, 3}}).Text();
    BuildSSA(graph);
    std::vector<IRInst*> phis = Phis();
    ASSERT_EQ(phis.size(), 1u);
    EXPECT_EQ(phis[0]->block, loop);
    EXPECT_EQ(Run(eval::Reading::SSA, {}, {{loop, 3}}).Text(), before);
    EXPECT_NE(before.find("8.0"), std::string::npos) << before;
}

// The renaming stacks and phi placement lists are needed only while SSA
// form is built: their storage is the phase arena's, and none of it is
// left behind. The program (an if, a loop, a subroutine called twice) still
// computes the same once the phase arena is gone.
TEST_F(SSATest, RenamingStacksLeaveNoStorageBehindWhenSSAIsBuilt) {
    SubrEntryBlock* f = b->Subroutine(1);
    Mov(1, 1.0);
    Mov(2, 3.0);
    IfHeaderBlock* branch = IfGreater(2);
    Alu(IROp::ADD_V, 1, {1, 2.0});
    b->Else();
    Alu(IROp::MUL_V, 1, {1, 4.0});
    b->EndIf();
    LoopHeaderBlock* loop = b->Loop();
    Alu(IROp::ADD_V, 1, {1, 1.0});
    b->EndLoop();
    b->Call(f);
    Out(0, 3);
    Mov(1, 5.0);
    b->Call(f);
    Out(1, 3);
    Finish();
    b->Function(f);
    Alu(IROp::ADD_V, 3, {1, 2});
    b->Return();
    ComputeRegisterUseSets(graph);
    const std::map<const Block*, uint32_t> trips = {{loop, 2}};
    std::vector<std::string> before;
    for (uint32_t side : {0u, 1u}) before.push_back(Run(eval::Reading::Registers, {{branch, side}}, trips).Text());
    EXPECT_NE(before[0], before[1]);
    // The table is emptied when SSA is built: its registers are noted first.
    std::vector<const VRegInfo*> registers;
    HashTable::Iterator it;
    for (it.Begin(graph->regTable->registers); !it.AtEnd(); it.Next())
        registers.push_back(reinterpret_cast<const VRegInfo*>(it.Current()));
    EXPECT_GE(registers.size(), 3u);
    BuildSSA(graph);
    ASSERT_FALSE(Phis().empty());
    for (const VRegInfo* reg : registers) {
        ASSERT_NE(reg->reachingDefs, nullptr);
        EXPECT_EQ(reg->reachingDefs->arena, compiler.irArena);
        EXPECT_EQ(reg->reachingDefs->data, nullptr);
        EXPECT_EQ(reg->reachingDefs->Size(), 0u);
    }
    for (Block* blk : graph_test::Blocks(graph)) {
        EXPECT_EQ(blk->phiRegisters, nullptr);
        for (const GrowArray* a : {blk->recordedRegs, blk->savedValues}) {
            EXPECT_EQ(a->arena, compiler.irArena);
            EXPECT_EQ(a->data, nullptr);
        }
    }
    compiler.ReleasePhaseArena();
    for (uint32_t side : {0u, 1u})
        EXPECT_EQ(Run(eval::Reading::SSA, {{branch, side}}, trips).Text(), before[side]) << side;
}

} // namespace
} // namespace sc
