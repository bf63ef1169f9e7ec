// The reference evaluator itself: operand reading, output modifiers,
// partial writes, the scalar unit's lanes and the errors it records.
#include "tests/sc/eval/IREvaluator.h"

#include "sc/core/IRUtils.h"
#include "tests/sc/graph/GraphTestSupport.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc::eval {
namespace {

using translation_test::TranslationTest;

// Builds small instructions and block graphs by hand, runs them through an evaluator and compares
// the registers it leaves with values worked out by hand. The first fixture presets registers by
// object and executes one instruction at a time, while the second lays out loops and branches and
// walks them from entry with registers named by type and number. Evaluators are built inside the
// tests, and inputs must be set before anything executes. Selector words and write masks share one
// packing, x in the lowest byte, so this helper makes both: Sw(3, 5, 6, 0) is 0x00060503.
constexpr uint32_t Sw(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 8 | z << 16 | w << 24; }

// Gives its tests two source registers, a and b, and a destination d, all temporaries of one fresh
// graph.
class Evaluator : public TranslationTest {
protected:
    void SetUp() override {
        TranslationTest::SetUp();
        // A fatal assertion leaves SetUp at once, so the register calls below never run on a null
        // graph.
        ASSERT_NE(EmptyGraph(), nullptr);
        a = graph->TempRegister(1);
        b = graph->TempRegister(2);
        d = graph->TempRegister(3);
    }
    // Both sources are always filled in, even for one-source opcodes such as MOV_V, whose tests
    // simply ignore b. The instruction also joins the graph's body, but nothing runs until a test
    // passes it to Execute.
    IRInst* Inst(IROp op, uint32_t mask, uint32_t swA = kSwizzleIdentity, uint32_t swB = kSwizzleIdentity) {
        IRInst* i = MakeInst3(Op(op), d, mask, a, swA, b, swB, graph);
        graph->AppendInst(i, Body());
        return i;
    }
    VRegInfo *a, *b, *d;
};

// Source a selects (-4, 0.0, 1.0, -1), becomes (4, 0, 1, 1) by absolute value and (-4, -0.0, -1,
// -1) by negation. Doing the negation first would lose every sign. Source b selects the constant
// 0.0 in all lanes, so the sum shows a's operand alone.
TEST_F(Evaluator, SourcesReadSelectorsThenAbsoluteValueThenNegation) {
    IRInst* add = Inst(IROp::ADD_V, kMaskAll, Sw(3, 5, 6, 0), Sw(5, 5, 5, 5));
    add->SetAbs(1, true);
    add->SetNeg(1, true);
    IREvaluator e(compiler());
    e.SetRegister(a, Value::Floats(-1, 2, 3, -4));
    e.SetRegister(b, Value::Floats(0, 0, 0, 0));
    ASSERT_TRUE(e.Execute(add)) << e.ErrorText();
    EXPECT_EQ(e.Read(d).Text(), "(-4, 0, -1, -1)"); // y: -0.0 + 0.0
}

// The forms a dot product takes as products are split off: the products of
// the first two (three) lanes plus source 3's next lane.
TEST_F(Evaluator, DotProductsWithAnAddedTerm) {
    VRegInfo* t = graph->TempRegister(4);
    struct Case {
        IROp op;
        // Two products give 1*5 + 2*6 = 17, plus t.z = 30, makes 47. Three products give 17 + 3*7
        // = 38, plus t.w = 40, makes 78. The distinct values in t expose a wrong added lane.
        const char* result;
    } cases[] = {{IROp::DOT2ADD_V, "(47, 47, 47, 47)"}, {IROp::IR_DP3ADD, "(78, 78, 78, 78)"}};
    for (const Case& c : cases) {
        IRInst* dot = Inst(c.op, kMaskAll);
        dot->SetOperandVReg(3, t);
        IREvaluator e(compiler());
        e.SetRegister(a, Value::Floats(1, 2, 3, 4));
        e.SetRegister(b, Value::Floats(5, 6, 7, 8));
        e.SetRegister(t, Value::Floats(10, 20, 30, 40));
        ASSERT_TRUE(e.Execute(dot)) << e.ErrorText();
        EXPECT_EQ(e.Read(d).Text(), c.result) << Op(c.op);
    }
}

// The eight-source form: pair p multiplies lane p of its two factors; a
// MIX takes each lane from the first source that reads in it.
TEST_F(Evaluator, EightSourceDotsAndMixes) {
    IRInst* dot = Inst(IROp::DOT4_8S, kMaskAll);
    for (uint32_t p = 0; p < 4; ++p) {
        dot->SetOperandVReg(2 * p + 1, a);
        // Clears byte p of a word that reads nothing and puts component 3 - p there. For p = 1
        // this gives 0x04040204: lane y reads a.z and the other lanes read nothing, so a product
        // taken from the wrong lane would have no operand.
        dot->SetSwizzleWord(2 * p + 1, (0x04040404u & ~(0xFFu << (8 * p))) | (3 - p) << (8 * p)); // a reversed
        dot->SetOperandVReg(2 * p + 2, b);
        dot->SetSwizzleWord(2 * p + 2, (0x04040404u & ~(0xFFu << (8 * p))) | p << (8 * p));
    }
    IREvaluator e(compiler());
    e.SetRegister(a, Value::Floats(1, 2, 3, 4));
    e.SetRegister(b, Value::Floats(5, 6, 7, 8));
    ASSERT_TRUE(e.Execute(dot)) << e.ErrorText();
    EXPECT_EQ(e.Read(d).Text(), "(60, 60, 60, 60)"); // 4*5 + 3*6 + 2*7 + 1*8

    // Lanes x and w come from a as 2 and 1, and y comes from b.w, negated to -8. Neither source
    // selects anything for z, so that channel stays undefined although the mask names it.
    IRInst* mix = Inst(IROp::MIX, kMaskAll, Sw(1, 4, 4, 0), Sw(4, 3, 4, 4));
    mix->srcCount = 2;
    mix->SetNeg(2, true);
    IREvaluator m(compiler());
    m.SetRegister(a, Value::Floats(1, 2, 3, 4));
    m.SetRegister(b, Value::Floats(5, 6, 7, 8));
    ASSERT_TRUE(m.Execute(mix)) << m.ErrorText();
    EXPECT_EQ(m.Read(d).Text(), "(2, -8, -, 1)");
}

TEST_F(Evaluator, OutputScaleComesBeforeTheClampAndMasksChooseTheChannels) {
    IRInst* mov = Inst(IROp::MOV_V, Sw(0, 1, 2, 3));
    // The field is an exponent: 1 doubles the result, taking x from 0.25 to 0.5.
    mov->outputScale = 1;
    mov->clamp = 1;
    IREvaluator e(compiler());
    // The destination needs a known old value, otherwise keeping y unchanged could not be told
    // from writing it.
    e.SetRegister(d, Value::Float(7));
    e.SetRegister(a, Value::Floats(0.25f, 0.75f, 8, 8));
    ASSERT_TRUE(e.Execute(mov)) << e.ErrorText();
    EXPECT_EQ(e.Read(d).Text(), "(0.5, 7, 0, 1)"); // x written, y kept, z the constant 0.0, w 1.0
}

// The modifiers are set on purpose and must have no effect: 40 + 2 stays 42 instead of being
// doubled or clamped.
TEST_F(Evaluator, AnIntegerResultTakesNoOutputModifier) {
    IRInst* add = Inst(IROp::ADDi, kMaskAll);
    add->clamp = 1;
    add->outputScale = 1;
    IREvaluator e(compiler());
    e.SetRegister(a, Value::Int(40));
    e.SetRegister(b, Value::Int(2));
    ASSERT_TRUE(e.Execute(add));
    EXPECT_EQ(e.Read(d).U(3), 42u);
}

TEST_F(Evaluator, TheScalarUnitReadsSourceOneInItsWLane) {
    // Only the w selector names a component, z, which holds 4. The single result 1/4 is then
    // copied to all written channels; the other components hold 1, so reading one of them would
    // give 1 instead.
    IRInst* rcp = Inst(IROp::RECIP_IEEE, kMaskAll, Sw(4, 4, 4, 2));
    IREvaluator e(compiler());
    e.SetRegister(a, Value::Floats(1, 1, 4, 1));
    ASSERT_TRUE(e.Execute(rcp)) << e.ErrorText();
    EXPECT_EQ(e.Read(d).Text(), "(0.25, 0.25, 0.25, 0.25)");
}

TEST_F(Evaluator, UnsignedComparesCompareUnsigned) {
    IRInst* set = Inst(IROp::SETGTui, kMaskAll);
    IREvaluator e(compiler());
    // Lanes x and y flip under a signed compare, where 0xFFFFFFFF is -1. Lane z holds equal
    // values, which a strict greater-than rejects. True is all bits set, not 1.
    e.SetRegister(a, Value::Ints(0xFFFFFFFFu, 1, 2, 0));
    e.SetRegister(b, Value::Ints(1, 0xFFFFFFFFu, 2, 0));
    ASSERT_TRUE(e.Execute(set));
    EXPECT_EQ(e.Read(d).U(0), 0xFFFFFFFFu);
    EXPECT_EQ(e.Read(d).U(1), 0u);
    EXPECT_EQ(e.Read(d).U(2), 0u);
}

TEST_F(Evaluator, ComputingOnAnUnwrittenChannelOrAnUnmodelledFetchIsAnError) {
    IREvaluator e(compiler());
    // Only x is defined, so the copy succeeds and passes the gaps on, while the addition fails at
    // y, the first lane without a value.
    Value partial;
    partial.bits[0] = FloatBits(1);
    partial.defined[0] = true;
    e.SetRegister(a, partial);
    e.SetRegister(b, Value::Float(2));
    // A copy carries the undefined channels along.
    ASSERT_TRUE(e.Execute(Inst(IROp::MOV_V, kMaskAll))) << e.ErrorText();
    EXPECT_EQ(e.Read(d).Text(), "(1, -, -, -)");
    EXPECT_FALSE(e.Execute(Inst(IROp::ADD_V, kMaskAll)));
    EXPECT_NE(e.ErrorText().find("lane y reads an undefined value"), std::string::npos) << e.ErrorText();
    // The evaluator's memory callback is left empty, so the load has nothing to answer it and must
    // record an error.
    IRInst* fetch = IRInst::Create(IROp::LD_BUFFER, compiler());
    fetch->SetOperandVReg(0, d);
    fetch->SetOperandVReg(1, a);
    graph->AppendInst(fetch, Body());
    EXPECT_FALSE(e.Execute(fetch));
    EXPECT_NE(e.ErrorText().find("no memory model"), std::string::npos);
}

TEST_F(Evaluator, ConditionsCompareAgainstZeroByTheirKind) {
    IREvaluator e(compiler());
    e.SetRegister(a, Value::Floats(-2, 0, 0, 0));
    IRInst* cmp = IRInst::Create(IROp::IR_CMP1D, compiler());
    cmp->SetOperandVReg(1, a);
    // A zero word selects component x in all four lanes, so the compare sees -2.
    cmp->SetSwizzleWord(1, 0);
    struct Case {
        CompareKind kind;
        bool holds;
    };
    // The integer kind looks at the bit pattern of -2.0f, which is not zero, so it fails just as
    // the float equality does.
    const Case cases[] = {{CompareKind::Equal, false},
                          {CompareKind::NotEqual, true},
                          {CompareKind::Less, true},
                          {CompareKind::GreaterEqual, false},
                          {CompareKind::IntEqual, false}};
    for (const Case& c : cases) {
        SetCompareKind(cmp, c.kind);
        EXPECT_EQ(e.ConditionHolds(cmp), c.holds) << Kind(c.kind);
    }
}

// The walk over structured regions, on graphs laid out as the translation
// lays them out: temporaries bound through the register table.
class Walk : public graph_test::GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        // The builder takes the graph as its argument, so it is created only after Build has run.
        Build();
        b = std::make_unique<graph_test::GraphBuilder>(graph);
    }
    // r[dst] = r[src] + value, all channels.
    IRInst* AddConst(int32_t dst, int32_t src, float value) {
        IRInst* i = Make(IROp::ADD_V);
        i->SetOperandRegister(0, dst, 0);
        i->SetOperandRegister(1, src, 0);
        // Source 2 names no register; the literal set below supplies its value.
        i->SetOperandRegister(2, -1, kRegTypeNone);
        graph->AppendInst(i, b->Current());
        const uint32_t v[4] = {FloatBits(value), FloatBits(value), FloatBits(value), FloatBits(value)};
        i->SetSourceLiteralKind(graph, 2, 2, v, &compiler);
        return i;
    }
    // An if on r[reg].x compared with 0 by kind.
    IfHeaderBlock* If(int32_t reg, CompareKind kind) {
        // The compare is both the header's condition and an instruction in the header block, so it
        // reads the register as it stands when the walk gets there. Code added after this call
        // goes into the first branch.
        IRInst* cmp = Make(IROp::IR_CMP1D);
        cmp->SetOperandRegister(1, reg, 0);
        cmp->SetSwizzleWord(1, 0);
        SetCompareKind(cmp, kind);
        IfHeaderBlock* h = b->If(nullptr);
        h->condition = cmp;
        graph->AppendInst(cmp, h);
        return h;
    }
    std::unique_ptr<graph_test::GraphBuilder> b;
};

TEST_F(Walk, TripCountsStartAgainWhenALoopIsEnteredAgain) {
    // Kind 1 makes unwritten temporaries read as zero, so both counters start from 0 without being
    // preset.
    graph->defaultKinds[0] = graph->defaultKinds[1] = graph->defaultKinds[2] = graph->defaultKinds[3] = 1;
    LoopHeaderBlock* outer = b->Loop();
    LoopHeaderBlock* inner = b->Loop();
    AddConst(1, 1, 1.0f);
    b->EndLoop();
    AddConst(2, 2, 1.0f);
    b->EndLoop();
    b->End();
    IREvaluator e(&compiler);
    e.trips = {{outer, 2}, {inner, 3}};
    ASSERT_TRUE(e.Run()) << e.ErrorText();
    // The inner body runs 3 times in each of 2 outer passes, giving 6. If the inner count did not
    // restart on re-entry, the second pass would add nothing and leave 3.
    EXPECT_EQ(e.Read(0, 1).Text(), "(6, 6, 6, 6)");
    EXPECT_EQ(e.Read(0, 2).Text(), "(2, 2, 2, 2)");
    EXPECT_TRUE(e.Summary().finished);
}

TEST_F(Walk, ALoopWithoutATripCountRunsUntilItBreaks) {
    graph->defaultKinds[0] = graph->defaultKinds[1] = graph->defaultKinds[2] = graph->defaultKinds[3] = 1;
    b->Loop();
    AddConst(1, 1, 1.0f);
    // r3 holds r1 - 4, which first reaches zero when r1 is 4, and that triggers the break.
    AddConst(3, 1, -4.0f);
    If(3, CompareKind::GreaterEqual);
    b->Break();
    b->EndIf();
    AddConst(2, 2, 10.0f);
    b->EndLoop();
    b->End();
    IREvaluator e(&compiler);
    ASSERT_TRUE(e.Run()) << e.ErrorText();
    EXPECT_EQ(e.Read(0, 1).F(0), 4.0f);
    EXPECT_EQ(e.Read(0, 2).F(0), 30.0f); // the fourth iteration broke before adding
}

TEST_F(Walk, ALoopThatNeverBreaksEndsInAnError) {
    graph->defaultKinds[0] = graph->defaultKinds[1] = graph->defaultKinds[2] = graph->defaultKinds[3] = 1;
    b->Loop();
    AddConst(1, 1, 1.0f);
    b->EndLoop();
    b->End();
    IREvaluator e(&compiler);
    // A low limit ends the endless walk quickly; the default is 100000 blocks.
    e.maxSteps = 500;
    EXPECT_FALSE(e.Run());
    EXPECT_NE(e.ErrorText().find("the walk ran past 500 blocks"), std::string::npos) << e.ErrorText();
    EXPECT_FALSE(e.Summary().finished);
}

TEST_F(Walk, AChosenBranchOverridesTheCondition) {
    Value v = Value::Float(1.0f);
    IfHeaderBlock* h = If(1, CompareKind::Greater);
    AddConst(2, 1, 1.0f);
    b->Else();
    AddConst(2, 1, -1.0f);
    b->EndIf();
    b->End();
    // A choice of -1 means no entry in ifChoice, so the condition 1 > 0 decides and r2 becomes 1 +
    // 1 = 2. Choice 0 names that same branch, and choice 1 forces the else side, 1 - 1 = 0,
    // against the condition.
    for (const auto& [choice, want] : std::vector<std::pair<int, float>>{{-1, 2.0f}, {0, 2.0f}, {1, 0.0f}}) {
        IREvaluator e(&compiler);
        e.SetRegister(0, 1, v);
        if (choice >= 0) e.ifChoice[h] = static_cast<uint32_t>(choice);
        ASSERT_TRUE(e.Run()) << e.ErrorText();
        EXPECT_EQ(e.Read(0, 2).F(0), want) << choice;
    }
}

TEST_F(Walk, KillsFireOnlyInTheChannelsTheirDestinationNames) {
    IRInst* kill = Make(IROp::KILLGT_V);
    kill->SetOperandRegister(0, 0, 53);
    kill->SetDestSwizzleWord(0x01010100); // x only
    kill->SetOperandRegister(1, 1, 0);
    kill->SetOperandRegister(2, 2, 0);
    graph->AppendInst(kill, b->Current());
    b->End();
    for (const auto& [x, killed] : std::vector<std::pair<float, bool>>{{1.0f, true}, {-1.0f, false}}) {
        IREvaluator e(&compiler);
        // y, z and w compare 5 > 0 in both cases, so a kill that ignored the mask would also fire
        // when x is -1.
        e.SetRegister(0, 1, Value::Floats(x, 5, 5, 5));
        e.SetRegister(0, 2, Value::Float(0));
        ASSERT_TRUE(e.Run()) << e.ErrorText();
        EXPECT_EQ(e.Summary().killed, killed) << x;
    }
}

TEST_F(Walk, MixTakesEachChannelFromTheFirstSourceReadingIt) {
    IRInst* mix = Make(IROp::MIX);
    mix->SetOperandRegister(0, 3, 0);
    mix->SetOperandRegister(1, 1, 0);
    mix->SetSwizzleWord(1, Sw(0, 4, 4, 1));
    mix->SetOperandRegister(2, 2, 0);
    // This source also selects values for x (8) and w (5), but source 1 already reads in those
    // lanes and wins. Only y is taken from here, as 7, and z is read by neither.
    mix->SetSwizzleWord(2, Sw(3, 2, 4, 0));
    mix->srcCount = 2;
    graph->AppendInst(mix, b->Current());
    b->End();
    IREvaluator e(&compiler);
    e.SetRegister(0, 1, Value::Floats(1, 2, 3, 4));
    e.SetRegister(0, 2, Value::Floats(5, 6, 7, 8));
    ASSERT_TRUE(e.Run()) << e.ErrorText();
    EXPECT_EQ(e.Read(0, 3).Text(), "(1, 7, -, 2)");
}

} // namespace
} // namespace sc::eval
