// The reference evaluator itself: operand reading, output modifiers,
// partial writes, the scalar unit's lanes and the errors it records.
#include "tests/sc/eval/IREvaluator.h"

#include "sc/core/IRUtils.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc::eval {
namespace {

using translation_test::TranslationTest;

constexpr uint32_t Sw(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 8 | z << 16 | w << 24; }

class Evaluator : public TranslationTest {
protected:
    void SetUp() override {
        TranslationTest::SetUp();
        ASSERT_NE(EmptyGraph(), nullptr);
        a = graph->TempRegister(1);
        b = graph->TempRegister(2);
        d = graph->TempRegister(3);
    }
    IRInst* Inst(IROp op, uint32_t mask, uint32_t swA = kSwizzleIdentity, uint32_t swB = kSwizzleIdentity) {
        IRInst* i = MakeInst3(Op(op), d, mask, a, swA, b, swB, graph);
        graph->AppendInst(i, Body());
        return i;
    }
    VRegInfo *a, *b, *d;
};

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
        dot->SetSwizzleWord(2 * p + 1, (0x04040404u & ~(0xFFu << (8 * p))) | (3 - p) << (8 * p)); // a reversed
        dot->SetOperandVReg(2 * p + 2, b);
        dot->SetSwizzleWord(2 * p + 2, (0x04040404u & ~(0xFFu << (8 * p))) | p << (8 * p));
    }
    IREvaluator e(compiler());
    e.SetRegister(a, Value::Floats(1, 2, 3, 4));
    e.SetRegister(b, Value::Floats(5, 6, 7, 8));
    ASSERT_TRUE(e.Execute(dot)) << e.ErrorText();
    EXPECT_EQ(e.Read(d).Text(), "(60, 60, 60, 60)"); // 4*5 + 3*6 + 2*7 + 1*8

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
    mov->outputScale = 1;
    mov->clamp = 1;
    IREvaluator e(compiler());
    e.SetRegister(d, Value::Float(7));
    e.SetRegister(a, Value::Floats(0.25f, 0.75f, 8, 8));
    ASSERT_TRUE(e.Execute(mov)) << e.ErrorText();
    EXPECT_EQ(e.Read(d).Text(), "(0.5, 7, 0, 1)"); // x written, y kept, z the constant 0.0, w 1.0
}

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
    IRInst* rcp = Inst(IROp::RECIP_IEEE, kMaskAll, Sw(4, 4, 4, 2));
    IREvaluator e(compiler());
    e.SetRegister(a, Value::Floats(1, 1, 4, 1));
    ASSERT_TRUE(e.Execute(rcp)) << e.ErrorText();
    EXPECT_EQ(e.Read(d).Text(), "(0.25, 0.25, 0.25, 0.25)");
}

TEST_F(Evaluator, UnsignedComparesCompareUnsigned) {
    IRInst* set = Inst(IROp::SETGTui, kMaskAll);
    IREvaluator e(compiler());
    e.SetRegister(a, Value::Ints(0xFFFFFFFFu, 1, 2, 0));
    e.SetRegister(b, Value::Ints(1, 0xFFFFFFFFu, 2, 0));
    ASSERT_TRUE(e.Execute(set));
    EXPECT_EQ(e.Read(d).U(0), 0xFFFFFFFFu);
    EXPECT_EQ(e.Read(d).U(1), 0u);
    EXPECT_EQ(e.Read(d).U(2), 0u);
}

TEST_F(Evaluator, ReadingAnUnwrittenChannelOrAnUnmodelledFetchIsAnError) {
    IRInst* mov = Inst(IROp::MOV_V, kMaskAll);
    IREvaluator e(compiler());
    Value partial;
    partial.bits[0] = FloatBits(1);
    partial.defined[0] = true;
    e.SetRegister(a, partial);
    EXPECT_FALSE(e.Execute(mov));
    EXPECT_NE(e.ErrorText().find("lane y reads an undefined value"), std::string::npos) << e.ErrorText();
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
    cmp->SetSwizzleWord(1, 0);
    struct Case {
        CompareKind kind;
        bool holds;
    };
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

} // namespace
} // namespace sc::eval
