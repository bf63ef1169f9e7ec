// Value numbering during renaming, and the subroutine walk: what is found
// equal and where an equal value may come from, checked on the evaluator.

#include "sc/core/ValueTables.h"
#include "sc/opt/ValueRecord.h"
#include "tests/sc/opt/SSATestSupport.h"

namespace sc {
namespace {

using opt_test::Neg;
using opt_test::Src;

class ValueNumberingTest : public opt_test::SSAFixture {
protected:
    void SetUp() override {
        SSAFixture::SetUp();
        Enable(9);
    }
    // The instructions of op left in the program.
    size_t Count(IROp op) const { return Placed(op).size(); }
};

TEST_F(ValueNumberingTest, SwappedSourcesOfACommutativeOpGiveOneValue) {
    target.SetRowFlags(Op(IROp::ADD_V), 0x1);
    Mov(1, 3.0);
    Mov(2, 4.0);
    Alu(IROp::ADD_V, 3, {1, 2});
    Alu(IROp::ADD_V, 4, {2, 1});
    Alu(IROp::MUL_V, 5, {3, 4});
    Out(0, 5);
    Finish();
    const std::string before = Run(eval::Reading::Registers).Text();
    BuildSSA(graph);
    EXPECT_EQ(Count(IROp::ADD_V), 1u);
    IRInst* mul = Placed(IROp::MUL_V).at(0);
    EXPECT_EQ(mul->GetParm(1), mul->GetParm(2));
    // The second ADD_V, and the output's copy of the MUL_V's value.
    EXPECT_EQ(graph->optCounters.valueReplacements, 2);
    EXPECT_EQ(Run(eval::Reading::SSA).Text(), before);
}

TEST_F(ValueNumberingTest, SwappedSourcesOfANonCommutativeOpStayApart) {
    Mov(1, 3.0);
    Mov(2, 4.0);
    Alu(IROp::ADD_V, 3, {1, 2});
    Alu(IROp::ADD_V, 4, {2, 1});
    Alu(IROp::MUL_V, 5, {3, 4});
    Out(0, 5);
    Finish();
    BuildSSA(graph);
    EXPECT_EQ(Count(IROp::ADD_V), 2u);
}

// Signs fold into constants: -(2.0) reads the number of -2.0; +0.0 and
// -0.0 are different constants.
TEST_F(ValueNumberingTest, NegatedConstantMatchesItsNegationAndSignedZerosDiffer) {
    Mov(1, 3.0);
    Alu(IROp::MUL_V, 2, {1, Neg(Src(2.0))});
    Alu(IROp::MUL_V, 3, {1, -2.0});
    Alu(IROp::ADD_V, 4, {1, 0.0});
    Alu(IROp::ADD_V, 5, {1, -0.0});
    Alu(IROp::ADD_V, 6, {2, 3});
    Alu(IROp::ADD_V, 7, {4, 5});
    Out(0, 6);
    Out(1, 7);
    Finish();
    const std::string before = Run(eval::Reading::Registers).Text();
    BuildSSA(graph);
    EXPECT_EQ(Count(IROp::MUL_V), 1u);
    EXPECT_EQ(Count(IROp::ADD_V), 4u); // both zero adds stay
    ASSERT_NE(compiler.valueTables, nullptr);
    EXPECT_NE(compiler.GetOrAddConstant(0x00000000u)->valueNumber, compiler.GetOrAddConstant(0x80000000u)->valueNumber);
    EXPECT_EQ(Run(eval::Reading::SSA).Text(), before);
}

// Two registers written with equal values in both branches: the second
// phi of the join matches the first and is replaced by it.
TEST_F(ValueNumberingTest, PhiMatchingAnEarlierPhiIsReplaced) {
    Mov(7, 1.0);
    IfHeaderBlock* h = b->If();
    Alu(IROp::ADD_V, 1, {7, 2.0});
    Alu(IROp::ADD_V, 2, {7, 2.0});
    b->Else();
    Alu(IROp::MUL_V, 1, {7, 3.0});
    Alu(IROp::MUL_V, 2, {7, 3.0});
    b->EndIf();
    Alu(IROp::MUL_V, 3, {1, 2});
    Out(0, 3);
    Finish();
    const std::string before[2] = {Run(eval::Reading::Registers, {{h, 0}}).Text(),
                                   Run(eval::Reading::Registers, {{h, 1}}).Text()};
    BuildSSA(graph);
    EXPECT_EQ(Phis().size(), 1u);
    EXPECT_EQ(graph->optCounters.phiReplacements, 1);
    EXPECT_EQ(Run(eval::Reading::SSA, {{h, 0}}).Text(), before[0]);
    EXPECT_EQ(Run(eval::Reading::SSA, {{h, 1}}).Text(), before[1]);
}

TEST_F(ValueNumberingTest, InstructionNeverDeadIsNeverReplaced) {
    Mov(1, 3.0);
    Alu(IROp::ADD_V, 2, {1, 1});
    IRInst* keep = Alu(IROp::ADD_V, 3, {1, 1});
    keep->SetFlagBit(kFlagNeverDead);
    Alu(IROp::ADD_V, 4, {2, 3});
    Out(0, 4);
    Finish();
    BuildSSA(graph);
    EXPECT_TRUE(InBlock(keep));
    EXPECT_EQ(Count(IROp::ADD_V), 3u);
}

TEST_F(ValueNumberingTest, EqualValueComesFromADominatingBlockNeverFromASibling) {
    Mov(1, 3.0);
    Alu(IROp::ADD_V, 2, {1, 1}); // before the if: dominates both branches
    IfHeaderBlock* h = b->If();
    Alu(IROp::ADD_V, 3, {1, 1}); // replaced by r2's value
    Alu(IROp::MUL_V, 4, {1, 1});
    Out(0, 3);
    b->Else();
    Alu(IROp::MUL_V, 5, {1, 1}); // equal to the first branch's MUL_V: stays
    Out(0, 5);
    b->EndIf();
    Finish();
    const std::string before[2] = {Run(eval::Reading::Registers, {{h, 0}}).Text(),
                                   Run(eval::Reading::Registers, {{h, 1}}).Text()};
    BuildSSA(graph);
    EXPECT_EQ(Count(IROp::ADD_V), 1u);
    EXPECT_EQ(Count(IROp::MUL_V), 2u);
    EXPECT_EQ(Run(eval::Reading::SSA, {{h, 0}}).Text(), before[0]);
    EXPECT_EQ(Run(eval::Reading::SSA, {{h, 1}}).Text(), before[1]);
}

TEST_F(ValueNumberingTest, WithoutTheOptionNothingIsLookedUp) {
    Disable(9);
    Mov(1, 3.0);
    Alu(IROp::ADD_V, 2, {1, 1});
    Alu(IROp::ADD_V, 3, {1, 1});
    Alu(IROp::ADD_V, 4, {2, 3});
    Out(0, 4);
    Finish();
    BuildSSA(graph);
    EXPECT_EQ(Count(IROp::ADD_V), 3u);
    EXPECT_EQ(compiler.valueTables, nullptr);
}

TEST_F(ValueNumberingTest, ReplacementsStopAtTheLimit) {
    compiler.limits.valueReplacements = 1;
    Mov(1, 3.0);
    Alu(IROp::ADD_V, 2, {1, 1});
    Alu(IROp::ADD_V, 3, {1, 1});
    Alu(IROp::ADD_V, 4, {1, 1});
    Alu(IROp::ADD_V, 5, {3, 4});
    Alu(IROp::ADD_V, 6, {2, 5});
    Out(0, 6);
    Finish();
    BuildSSA(graph);
    EXPECT_EQ(graph->optCounters.valueReplacements, 1);
    EXPECT_EQ(Count(IROp::ADD_V), 4u);
}

// A subroutine called from two sites: its body is renamed once, its entry
// phi takes the caller's value of each call site, and the code after each
// call sees its definitions.
TEST_F(ValueNumberingTest, SubroutineCalledTwiceIsRenamedOnceAndSeenAfterEachCall) {
    SubrEntryBlock* f = b->Subroutine(1);
    Mov(1, 1.0);
    b->Call(f);
    Out(0, 2);
    Mov(1, 5.0);
    b->Call(f);
    Out(1, 2);
    Finish();
    b->Function(f);
    Alu(IROp::ADD_V, 2, {1, 1.0});
    b->Return();
    ComputeRegisterUseSets(graph);
    const std::string before = Run(eval::Reading::Registers).Text();
    EXPECT_NE(before.find("out10[1]=(6.0"), std::string::npos) << before;
    BuildSSA(graph);
    const std::vector<IRInst*> adds = Placed(IROp::ADD_V);
    ASSERT_EQ(adds.size(), 1u);
    IRInst* entryPhi = adds[0]->GetParm(1);
    ASSERT_NE(entryPhi, nullptr);
    EXPECT_EQ(entryPhi->Opcode(), Op(IROp::IR_PHI_NODE));
    EXPECT_EQ(entryPhi->block, f);
    ASSERT_EQ(entryPhi->SourceCount(), 2u);
    EXPECT_NE(entryPhi->GetParm(1), entryPhi->GetParm(2));
    for (IRInst* out : Placed(IROp::EXPORT_V)) {
        IRInst* v = out->GetParm(1);
        while (v != nullptr && v->Opcode() == Op(IROp::MOV_V)) v = v->GetParm(1);
        EXPECT_EQ(v, adds[0]);
    }
    EXPECT_EQ(Run(eval::Reading::SSA).Text(), before);
}

// Every call runs the subroutine's instructions again: values read from it
// after one call are not those after the next, so neither copies nor
// equal-looking computations after different calls may be merged.
TEST_F(ValueNumberingTest, ValuesOfASubroutineAreNotMergedAcrossItsCalls) {
    Enable(7);
    SubrEntryBlock* f = b->Subroutine(1);
    Mov(1, 1.0);
    b->Call(f);
    Alu(IROp::MUL_V, 3, {2, 2});
    Mov(5, 2);
    Mov(1, 5.0);
    b->Call(f);
    Alu(IROp::MUL_V, 4, {2, 2});
    Out(0, 3);
    Out(1, 4);
    Out(2, 5);
    Finish();
    b->Function(f);
    Alu(IROp::ADD_V, 2, {1, 1.0});
    b->Return();
    ComputeRegisterUseSets(graph);
    const std::string before = Run(eval::Reading::Registers).Text();
    EXPECT_NE(before.find("out10[2]=(2.0"), std::string::npos) << before;
    BuildSSA(graph);
    EXPECT_EQ(Count(IROp::MUL_V), 2u);
    EXPECT_EQ(Run(eval::Reading::SSA).Text(), before);
}

TEST_F(ValueNumberingTest, SubroutineNeverReusesAValueOfItsCallSite) {
    SubrEntryBlock* f = b->Subroutine(1);
    Alu(IROp::ADD_V, 3, {2.0, 3.0});
    Out(0, 3);
    b->Call(f);
    Out(1, 4);
    Finish();
    b->Function(f);
    Alu(IROp::ADD_V, 4, {2.0, 3.0});
    b->Return();
    ComputeRegisterUseSets(graph);
    const std::string before = Run(eval::Reading::Registers).Text();
    BuildSSA(graph);
    EXPECT_EQ(Count(IROp::ADD_V), 2u);
    EXPECT_EQ(Run(eval::Reading::SSA).Text(), before);
}

TEST_F(ValueNumberingTest, InlineLiteralsOfTheTargetAreInternedAndFlagged) {
    Finish();
    struct Recording : graph_test::GraphTarget {
        void RegisterInlineLiterals(Compiler* c) override {
            calls.push_back("A");
            c->GetOrAddConstant(0x3F000000u)->availability |= kConstantInline;
        }
        void RegisterInlineLiteralsB(Compiler*) override { calls.push_back("B"); }
    } recording;
    recording.features = target.features;
    compiler.target = &recording;
    BuildSSA(graph);
    EXPECT_EQ(recording.calls, (std::vector<std::string>{"A", "B"}));
    ASSERT_NE(compiler.FindValueInfo(1), nullptr);
    ASSERT_NE(compiler.FindValueInfo(3), nullptr);
    EXPECT_EQ(compiler.GetOrAddConstant(0x3F000000u)->availability & kConstantInline, kConstantInline);
    compiler.target = &target;
}

} // namespace
} // namespace sc
