// Value numbering during renaming, and the subroutine walk: what is found
// equal and where an equal value may come from, checked on the evaluator.

#include <cstring>

#include "sc/core/ValueTables.h"
#include "sc/opt/ValueRecord.h"
#include "tests/sc/opt/SSATestSupport.h"

namespace sc {
namespace {

using opt_test::kMaskAllChannels;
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

// Swapped sources give one value where the opcode is commutative (the
// record orders them), two where it is not.
TEST_F(ValueNumberingTest, SwappedSourcesGiveOneValueOnlyForACommutativeOp) {
    for (const bool commutative : {true, false}) {
        TearDown();
        SetUp();
        target.rows.clear();
        if (commutative) target.SetRowFlags(Op(IROp::ADD_V), 0x1);
        Mov(1, 3.0);
        Mov(2, 4.0);
        Alu(IROp::ADD_V, 3, {1, 2});
        Alu(IROp::ADD_V, 4, {2, 1});
        Alu(IROp::MUL_V, 5, {3, 4});
        Out(0, 5);
        Finish();
        const std::string before = Run(eval::Reading::Registers).Text();
        BuildSSA(graph);
        EXPECT_EQ(Count(IROp::ADD_V), commutative ? 1u : 2u);
        if (commutative) {
            IRInst* mul = Placed(IROp::MUL_V).at(0);
            EXPECT_EQ(mul->GetParm(1), mul->GetParm(2));
            // The second ADD_V, and the output's copy of the MUL_V's value.
            EXPECT_EQ(graph->optCounters.valueReplacements, 2);
        }
        EXPECT_EQ(Run(eval::Reading::SSA).Text(), before);
    }
}

// A commutative instruction whose sources get swapped keeps what a fresh
// reading of the swapped instruction gives: read flags, per-source values
// (folded constants included) and signature. Cases: registers, a negated
// literal, a swizzle, a partial write, a prior value, and a source whose
// reads differ from its partner's; and a scalar-only row, whose first
// source reads w and second x (their flags do not just trade places).
TEST_F(ValueNumberingTest, SwappedSourcesReadAsAFreshRecordWould) {
    constexpr uint32_t kCommutative = 0x1;
    constexpr uint32_t kScalarOnly = 0x4;
    struct Case {
        const char* name;
        bool prior;
        uint32_t mask;
        std::vector<Src> sources;
        uint32_t rowFlags = kCommutative;
    };
    const std::vector<Case> cases = {
        {"registers", false, kMaskAllChannels, {2, 1}},
        {"negated literal", false, kMaskAllChannels, {Neg(Src(2)), Neg(Src(3.0))}},
        {"swizzle", false, kMaskAllChannels, {opt_test::Swz(Src(2), 0x00010203), opt_test::Swz(Src(1), 0x03030100)}},
        {"partial write", false, 0x01010000, {opt_test::Swz(Src(2), 0x04040100), 1}},
        {"prior value", true, 0x01000100, {2, Neg(Src(1)), 3}},
        {"prior value after both", true, 0x01000100, {2, 1, 3}},
        {"scalar-only row", false, kMaskAllChannels, {2, 1}, kCommutative | kScalarOnly},
        {"scalar-only row, swizzle",
         false,
         kMaskAllChannels,
         {opt_test::Swz(Src(2), 0x00010203), Neg(Src(3.0))},
         kCommutative | kScalarOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        target.rows.clear();
        target.SetRowFlags(Op(IROp::ADD_V), c.rowFlags);
        Mov(1, 3.0);
        Alu(IROp::MUL_V, 2, {1, 5.0});
        Mov(3, -1.5);
        IRInst* add = c.sources.size() == 2
                          ? Emit(b->Current(), IROp::ADD_V, 4, {c.sources[0], c.sources[1]}, 0, c.mask)
                          : Emit(b->Current(), IROp::ADD_V, 4, {c.sources[0], c.sources[1], c.sources[2]}, 0, c.mask);
        if (c.prior) add->SetFlagBit(kFlagPriorValue);
        Out(0, 4);
        Finish();
        const std::string before = Run(eval::Reading::Registers).Text();
        BuildSSA(graph);
        EXPECT_EQ(Run(eval::Reading::SSA).Text(), before);
        ASSERT_TRUE(add->TestFlagBit(kFlagInBlock));
        ValueRecord* r = RecordOf(add, &compiler);
        ASSERT_NE(r, nullptr);
        // Swapped: source 1 was r2's expression, which now reads second,
        // behind the constant (constants have negative numbers).
        auto firstRead = [&](uint32_t k) {
            uint32_t ch = 0;
            while (ch < 3 && !r->Reads(k, ch)) ++ch;
            return ch;
        };
        EXPECT_LT(r->SourceValue(1, firstRead(1)), 0);
        EXPECT_GT(r->SourceValue(2, firstRead(2)), 0);
        uint8_t flags[kRecordSources];
        int32_t values[kRecordSources][4];
        uint32_t signature[kSignatureWords];
        std::memcpy(flags, r->readMask, sizeof(flags));
        std::memcpy(values, r->sourceValues, sizeof(values));
        std::memcpy(signature, r->signature, sizeof(signature));
        r->Refresh();
        EXPECT_EQ(std::memcmp(flags, r->readMask, sizeof(flags)), 0);
        EXPECT_EQ(std::memcmp(values, r->sourceValues, sizeof(values)), 0);
        EXPECT_EQ(std::memcmp(signature, r->signature, sizeof(signature)), 0);
    }
}

// A register read under negate, absolute value, both or neither is four
// computations: each pair of them stays two values, and a repeat of each
// is found equal to it.
TEST_F(ValueNumberingTest, ModifiersOfARegisterSourceKeepValuesApart) {
    Mov(1, 3.0);
    Alu(IROp::ADD_V, 2, {1, -0.5});
    int32_t dst = 3;
    for (int round = 0; round < 2; ++round) {
        for (uint32_t mods = 0; mods < 4; ++mods) {
            IRInst* mul = Alu(IROp::MUL_V, dst, {1, 2});
            mul->SetNeg(2, (mods & 1) != 0);
            mul->SetAbs(2, (mods & 2) != 0);
            Out(dst - 3, dst);
            ++dst;
        }
    }
    Finish();
    const std::string before = Run(eval::Reading::Registers).Text();
    BuildSSA(graph);
    EXPECT_EQ(Count(IROp::MUL_V), 4u);
    EXPECT_EQ(Run(eval::Reading::SSA).Text(), before);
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

// Far below the block that computed it (a chain of ifs makes the dominator
// tree deep), an equal value is still found, from the top of the chain and
// from a join halfway down; one computed inside a branch of the chain
// dominates nothing after it, and a register written again in a branch and
// joined holds a new value.
TEST_F(ValueNumberingTest, EqualValueIsFoundAnyNumberOfLevelsUp) {
    Mov(1, 3.0);
    Mov(2, 5.0);
    Alu(IROp::ADD_V, 3, {1, 2}); // the top of the chain
    Alu(IROp::MIN_V, 21, {1, 4.0});
    std::vector<IfHeaderBlock*> ifs;
    for (int32_t k = 0; k < 14; ++k) {
        ifs.push_back(IfGreater(1));
        Alu(IROp::ADD_V, 10 + k, {1, 1.0});
        if (k == 2) Alu(IROp::MUL_V, 4, {1, 2}); // only on one side of if 2
        if (k == 5) Mov(2, 7.0);                 // r2 changes on one side of if 5
        b->Else();
        Alu(IROp::ADD_V, 10 + k, {1, 2.0});
        b->EndIf();
        if (k == 6) Alu(IROp::MAX_V, 5, {1, 1}); // halfway down
    }
    Alu(IROp::ADD_V, 6, {2, 1});    // r2 is a phi now: a new value
    Alu(IROp::ADD_V, 7, {1, 3});    // not r1 + r2 either
    Alu(IROp::MUL_V, 8, {1, 2});    // stays: the branch's MUL_V dominates nothing
    Alu(IROp::MAX_V, 9, {1, 1});    // replaced by r5's value
    Alu(IROp::ADD_V, 20, {1, 1.0}); // as each then-branch computed: stays
    Alu(IROp::MIN_V, 22, {1, 4.0}); // replaced by r21's value
    Out(0, 3);
    Out(1, 6);
    Out(2, 7);
    Out(3, 8);
    Out(4, 9);
    Out(5, 20);
    Out(6, 10);
    Out(7, 21);
    Out(8, 22);
    Finish();
    std::map<const Block*, uint32_t> thens, elses, mixed;
    for (size_t k = 0; k < ifs.size(); ++k) {
        thens[ifs[k]] = 0;
        elses[ifs[k]] = 1;
        mixed[ifs[k]] = static_cast<uint32_t>(k % 3 == 0 ? 0 : 1);
    }
    const std::string before[3] = {Run(eval::Reading::Registers, thens).Text(),
                                   Run(eval::Reading::Registers, elses).Text(),
                                   Run(eval::Reading::Registers, mixed).Text()};
    const size_t adds = Count(IROp::ADD_V);
    BuildSSA(graph);
    EXPECT_EQ(Count(IROp::MAX_V), 1u);
    EXPECT_EQ(Count(IROp::MIN_V), 1u);
    EXPECT_EQ(Count(IROp::MUL_V), 2u);
    EXPECT_EQ(Count(IROp::ADD_V), adds);
    EXPECT_EQ(Run(eval::Reading::SSA, thens).Text(), before[0]);
    EXPECT_EQ(Run(eval::Reading::SSA, elses).Text(), before[1]);
    EXPECT_EQ(Run(eval::Reading::SSA, mixed).Text(), before[2]);
}

// A phi channel that merges what an earlier phi's channel merges shares its
// number through the compiler's expression table, also once the table holds
// enough nodes that the walk looks them up through its own index: the
// registers copied (x into every channel) from all along a long run of
// joined registers each meet their original again, whichever of the two the
// walk numbers first, before or after the index is made.
TEST_F(ValueNumberingTest, EqualPhiChannelSharesItsNumberAtAJoinOfManyRegisters) {
    constexpr uint32_t kTypeV = 29;
    IRInst* load = Emit(b->Current(), IROp::IR_LOAD_VERTEX, 0, {}, kTypeV);
    load->SetAreaWord(0, 0);
    const opt_test::Src in = opt_test::Reg(0, kTypeV);
    constexpr int32_t kRun = 2600; // four expression nodes per phi
    constexpr int32_t kCopies = 10000;
    std::vector<int32_t> copied;
    for (int32_t k = 0; k < kRun; k += 25) copied.push_back(k);
    copied.push_back(kRun - 1);
    std::vector<IRInst*> thenDefs, thenCopies;
    IfHeaderBlock* h = IfGreater(0);
    for (IROp op : {IROp::ADD_V, IROp::MUL_V}) {
        std::vector<IRInst*>& defs = thenDefs;
        for (int32_t k = 0; k < kRun; ++k) {
            IRInst* d = Alu(op, 10 + k, {in, k == 0 ? in : opt_test::Src(10 + k - 1)});
            if (op == IROp::ADD_V) defs.push_back(d);
        }
        for (int32_t k : copied) {
            IRInst* m = Alu(IROp::MOV_V, kCopies + k, {opt_test::Swz(10 + k, 0x00000000)});
            if (op == IROp::ADD_V) thenCopies.push_back(m);
        }
        if (op == IROp::ADD_V) b->Else();
    }
    b->EndIf();
    // Every register is read after the join, so every one gets a phi.
    for (int32_t k = 0; k < kRun; ++k) Alu(IROp::ADD_V, 5, {k == 0 ? in : opt_test::Src(5), 10 + k});
    int32_t n = 0;
    Out(n++, 5);
    for (int32_t k : copied) {
        Out(n++, 10 + k);
        Out(n++, kCopies + k);
    }
    Finish();
    auto evaluate = [&](eval::Reading r, uint32_t side) {
        eval::IREvaluator e(&compiler, r);
        e.ifChoice = {{h, side}};
        e.SetVertexInput(0, eval::Value::Floats(2, 3, 4, 5));
        EXPECT_TRUE(e.Run()) << e.ErrorText();
        return e.Summary().Text();
    };
    const std::string before[2] = {evaluate(eval::Reading::Registers, 0), evaluate(eval::Reading::Registers, 1)};
    BuildSSA(graph);
    // Each phi, by the then-side definition it merges.
    std::map<const IRInst*, const IRInst*> phiOf;
    for (IRInst* phi : Phis())
        if (phi->SourceCount() == 2 && phi->GetParm(1) != nullptr) phiOf[phi->GetParm(1)] = phi;
    for (size_t i = 0; i < thenCopies.size(); ++i) {
        const size_t k = static_cast<size_t>(copied[i]);
        ASSERT_TRUE(phiOf.count(thenDefs[k]) && phiOf.count(thenCopies[i])) << k;
        const ValueRecord* original = RecordOf(phiOf[thenDefs[k]], &compiler);
        const ValueRecord* copy = RecordOf(phiOf[thenCopies[i]], &compiler);
        ASSERT_NE(original, nullptr);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Value(0), original->Value(0)) << k;
        for (uint32_t c = 1; c < 4; ++c) EXPECT_NE(copy->Value(c), original->Value(c)) << k << " " << c;
    }
    EXPECT_EQ(evaluate(eval::Reading::SSA, 0), before[0]);
    EXPECT_EQ(evaluate(eval::Reading::SSA, 1), before[1]);
}

// Computations in sibling branches (no scope holds both) share their
// channels' numbers through the expression table only when they are equal:
// a modifier on a source that is no constant, a clamp or another opcode
// keeps them apart.
TEST_F(ValueNumberingTest, SiblingsShareChannelNumbersOnlyForEqualExpressions) {
    constexpr uint32_t kTypeV = 29;
    struct Case {
        const char* name;
        IROp op;
        bool negated;
        bool clamped;
        bool shared;
    };
    const Case cases[] = {
        {"equal", IROp::ADD_V, false, false, true},
        {"negated input", IROp::ADD_V, true, false, false},
        {"clamped", IROp::ADD_V, false, true, false},
        {"other opcode", IROp::MUL_V, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        target.SetRowFlags(Op(IROp::ADD_V), 0x2);
        target.SetRowFlags(Op(IROp::MUL_V), 0x2);
        IRInst* load = Emit(b->Current(), IROp::IR_LOAD_VERTEX, 0, {}, kTypeV);
        load->SetAreaWord(0, 0);
        const opt_test::Src in = opt_test::Reg(0, kTypeV);
        IfHeaderBlock* h = IfGreater(0);
        IRInst* first = Alu(IROp::ADD_V, 3, {in, 2.0});
        Out(0, 3);
        b->Else();
        IRInst* second = Alu(c.op, 4, {c.negated ? Neg(in) : in, 2.0});
        if (c.clamped) second->clamp = 1;
        Out(0, 4);
        b->EndIf();
        Finish();
        auto evaluate = [&](eval::Reading r, uint32_t side) {
            eval::IREvaluator e(&compiler, r);
            e.ifChoice = {{h, side}};
            e.SetVertexInput(0, eval::Value::Floats(2, -3, 4, 0.5));
            EXPECT_TRUE(e.Run()) << e.ErrorText();
            return e.Summary().Text();
        };
        const std::string before[2] = {evaluate(eval::Reading::Registers, 0), evaluate(eval::Reading::Registers, 1)};
        BuildSSA(graph);
        ASSERT_TRUE(InBlock(first) && InBlock(second));
        const ValueRecord* a = RecordOf(first, &compiler);
        const ValueRecord* z = RecordOf(second, &compiler);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(z, nullptr);
        for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(a->Value(ch) == z->Value(ch), c.shared) << ch;
        EXPECT_EQ(evaluate(eval::Reading::SSA, 0), before[0]);
        EXPECT_EQ(evaluate(eval::Reading::SSA, 1), before[1]);
    }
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

// SAMPLE_L at level +0.0 or -0.0 becomes SAMPLE_LZ (not reading the level)
// where the target has SAMPLE_LZ; any other level, or no SAMPLE_LZ, stays.
TEST_F(ValueNumberingTest, SampleAtLevelZeroBecomesTheZeroLevelSample) {
    struct Case {
        float level;
        bool native, lz;
    };
    for (const Case& c :
         {Case{0.0f, true, true}, Case{-0.0f, true, true}, Case{1.0f, true, false}, Case{0.0f, false, false}}) {
        TearDown();
        SetUp();
        Enable(9);
        target.rows.clear();
        if (c.native) target.SetRowFlags(Op(IROp::SAMPLE_LZ), 0);
        IRInst* coords = Emit(b->Current(), IROp::MOV_V, 1, {0.5});
        IRInst* lod = Emit(b->Current(), IROp::MOV_V, 1, {static_cast<double>(c.level), 1}, 0, 0x00010101);
        lod->SetFlagBit(kFlagPriorValue); // r1.w = level over r1
        IRInst* sample = Alu(IROp::SAMPLE_L, 2, {1});
        Out(0, 2);
        Finish();
        (void)coords;
        BuildSSA(graph);
        EXPECT_EQ(sample->Opcode() == Op(IROp::SAMPLE_LZ), c.lz) << c.level << c.native;
        EXPECT_EQ(sample->GetSwizzle(1, 3) == 4, c.lz);
    }
}

TEST_F(ValueNumberingTest, TextureKillFetchWritingNothingGoes) {
    IRInst* kill = Emit(b->Current(), IROp::FETCHTEXTUREMAPKILL, 2, {0.5}, 0, opt_test::kMaskNone);
    IRInst* used = Emit(b->Current(), IROp::FETCHTEXTUREMAPKILL, 3, {0.5});
    Out(0, 3);
    Finish();
    BuildSSA(graph);
    EXPECT_FALSE(InBlock(kill));
    EXPECT_TRUE(InBlock(used));
}

// Two ADD_Vs whose channels are a permutation of each other's (the vector
// unit computes per channel): under option 10 the second becomes a
// swizzled copy of the first.
TEST_F(ValueNumberingTest, PermutedEqualValueBecomesASwizzledCopy) {
    Enable(10);
    target.SetRowFlags(Op(IROp::ADD_V), 0x2);
    Emit(b->Current(), IROp::MOV_V, 1, {opt_test::Src(1.0)});
    Alu(IROp::ADD_V, 1, {1, 0.25});
    Alu(IROp::MUL_V, 1, {1, opt_test::Swz(Src(1), 0x00010203)}); // four different channels
    Alu(IROp::ADD_V, 3, {1, 1});
    IRInst* permuted = Alu(IROp::ADD_V, 4, {opt_test::Swz(Src(1), 0x02030001), opt_test::Swz(Src(1), 0x02030001)});
    Alu(IROp::MUL_V, 5, {3, 4});
    Out(0, 5);
    Finish();
    const std::string before = Run(eval::Reading::Registers).Text();
    BuildSSA(graph);
    EXPECT_EQ(permuted->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(permuted->GetSwizzleWord(1), 0x02030001u);
    EXPECT_EQ(Run(eval::Reading::SSA).Text(), before);
}

// In a loop, what reads the header's phi is a new value on every trip: it
// never takes the value computed from the register before the loop, while
// a repeat of it in the body (found through its signature, so its numbers
// are not new) is still replaced by it. Both for an opcode whose channels
// get numbers of their own and for one that shares them through the
// expression table.
TEST_F(ValueNumberingTest, ValueReadingALoopPhiIsNewYetItsRepeatIsFound) {
    for (const bool splittable : {false, true}) {
        TearDown();
        SetUp();
        if (splittable) target.SetRowFlags(Op(IROp::ADD_V), 0x2);
        Mov(1, 1.0);
        Alu(IROp::ADD_V, 2, {1, 2.0}); // before the loop
        LoopHeaderBlock* loop = b->Loop();
        Alu(IROp::ADD_V, 3, {1, 2.0}); // reads the phi: stays
        Alu(IROp::ADD_V, 4, {1, 2.0}); // equal to r3: replaced
        Alu(IROp::MUL_V, 1, {3, 4});
        b->EndLoop();
        Alu(IROp::ADD_V, 5, {2, 1});
        Out(0, 5);
        Finish();
        const std::string before = Run(eval::Reading::Registers, {}, {{loop, 3}}).Text();
        BuildSSA(graph);
        EXPECT_EQ(Count(IROp::ADD_V), 3u) << splittable;
        EXPECT_EQ(Run(eval::Reading::SSA, {}, {{loop, 3}}).Text(), before) << splittable;
    }
}

// Phis of one block stand in the order phi placement met their registers:
// the register table's.
TEST_F(ValueNumberingTest, PhisOfABlockFollowTheRegisterTablesOrder) {
    Disable(9);
    IfHeaderBlock* h = b->If();
    for (int32_t r = 1; r <= 6; ++r) Mov(r, static_cast<double>(r));
    b->Else();
    for (int32_t r = 1; r <= 6; ++r) Mov(r, static_cast<double>(-r));
    IfFooterBlock* f = b->EndIf();
    for (int32_t r = 1; r <= 6; ++r) Out(r, r);
    Finish();
    (void)h;
    std::vector<const VRegInfo*> expected;
    HashTable::Iterator it;
    for (it.Begin(graph->regTable->registers); !it.AtEnd(); it.Next()) {
        auto* reg = reinterpret_cast<const VRegInfo*>(it.Current());
        if (reg->type == 0 && reg->number >= 1 && reg->number <= 6) expected.push_back(reg);
    }
    BuildSSA(graph);
    std::vector<const VRegInfo*> order;
    for (IRInst* p : Phis())
        if (p->block == f) order.push_back(p->ops[0].reg);
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ(order, expected);
}

TEST_F(ValueNumberingTest, RecordsOfAReleasedPhaseAreForgotten) {
    Mov(1, 1.0);
    Out(0, 1);
    Finish();
    BuildSSA(graph);
    IRInst* mov = Placed(IROp::MOV_V).at(0);
    ASSERT_NE(RecordOf(mov, &compiler), nullptr);
    ASSERT_NE(compiler.valueTables, nullptr);
    compiler.ReleasePhaseArena();
    EXPECT_EQ(RecordOf(mov, &compiler), nullptr);
    EXPECT_EQ(compiler.valueTables, nullptr);
    EXPECT_EQ(compiler.GetOrAddConstant(0), nullptr);
}

// A gradient sample reading a partial write in a channel the write passes
// through reads the instruction that produced that channel.
TEST_F(ValueNumberingTest, GradientSampleReadsTheProducerOfTheChannelItReads) {
    Enable(7);
    target.cap65 = true; // without a resource dimension the sample reads w
    IRInst* producer = Mov(1, 1.0);
    Mov(2, 7.0);
    Mov(6, 1); // forwarded: r6 names r1's value
    IRInst* partial = Emit(b->Current(), IROp::MOV_V, 6, {2, 6}, 0, 0x01010001);
    partial->SetFlagBit(kFlagPriorValue); // r6.y = r2 over r6
    IRInst* sample = Alu(IROp::SAMPLE_G, 7, {opt_test::Swz(Src(6), 0x00000000), 1.0, 1.0});
    Out(0, 7);
    Finish();
    BuildSSA(graph);
    EXPECT_EQ(sample->GetParm(1), producer);
    EXPECT_EQ(sample->GetSwizzle(1, 3), 0u);
}

// Loads without sources bring values from outside the program: two vertex
// loads of different inputs (their signatures are equal) stay two values.
TEST_F(ValueNumberingTest, LoadsOfTwoInputsStayTwoValues) {
    constexpr uint32_t kTypeV = 29;
    for (int32_t v = 0; v < 2; ++v) {
        IRInst* load = Emit(b->Current(), IROp::IR_LOAD_VERTEX, v, {}, kTypeV);
        load->SetAreaWord(0, static_cast<uint32_t>(v));
    }
    Alu(IROp::MUL_V, 3, {opt_test::Reg(0, kTypeV), opt_test::Reg(1, kTypeV)});
    Out(0, 3);
    Finish();
    auto run = [&](eval::Reading r) {
        eval::IREvaluator e(&compiler, r);
        e.SetVertexInput(0, eval::Value::Floats(2, 3, 4, 5));
        e.SetVertexInput(1, eval::Value::Floats(-1, 0.5f, 8, 2));
        EXPECT_TRUE(e.Run()) << e.ErrorText();
        return e.Summary().Text();
    };
    const std::string before = run(eval::Reading::Registers);
    EXPECT_NE(before.find("-2"), std::string::npos) << before;
    BuildSSA(graph);
    EXPECT_EQ(Count(IROp::IR_LOAD_VERTEX), 2u);
    EXPECT_EQ(run(eval::Reading::SSA), before);
}

} // namespace
} // namespace sc
