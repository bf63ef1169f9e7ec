/*
 * Exercises helpers that rewrite shader IR instructions: most tests build one or two instructions
 * by hand, call one helper, and read back opcode, operands, swizzles, modifiers and use counts.
 * Two tests judge by value instead: they run a small float interpreter over the rewritten
 * instruction and compare it with the arithmetic it must still perform. The fixture supplies the
 * compiler, graph, literal table and two blocks, and googletest builds it afresh for each test, so
 * counters and target rows set in one test do not reach the next. The first two tests do without
 * it, and the one that needs a compiler sets up its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "CoreTestSupport.h"
#include "sc/core/IRUtils.h"
#include "sc/core/VRegTable.h"

namespace sc {
namespace {

using test::CoreFixture;
using test::TestBlock;

// Gives the raw word of a float; memcpy avoids the undefined behaviour of a pointer cast.
// Comparing words tells -0.0 from 0.0 and lets a NaN match itself, which a float comparison would
// not.
uint32_t F(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Inverse of F, for stored literal words that have to take part in arithmetic again.
float AsF(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// A quiet NaN: all exponent bits set plus the top mantissa bit.
constexpr uint32_t kNaN = 0x7FC00000u;

// Swizzle words pack one byte per channel, with x in the lowest byte. In a source word a byte of 0
// to 3 selects a component and 4 reads nothing; in a destination word 0 means the channel is
// written and 1 means it is not. So 0x01010100 as a destination writes x alone.
class Utils : public ::testing::Test, public CoreFixture {
protected:
    // CoreFixture is a base class, so it is fully constructed before the member table takes the
    // address of compiler. The members entry and block are ready as well by the time this body
    // runs.
    Utils() : table(&compiler) {
        cfg.flags |= kGraphSSA;
        cfg.regTable = &table;
        cfg.entry = &entry;
        entry.Append(Make(IROp::IR_ENTRY));
        table.Init(0);
    }
    // Source k reads the float in every component.
    void Literal(IRInst* inst, uint32_t k, float value) {
        // The same value in all four components makes a test independent of which component the
        // source's swizzle ends up selecting.
        const uint32_t v[4] = {F(value), F(value), F(value), F(value)};
        inst->SetSourceLiteralKind(&cfg, k, 2, v, &compiler);
    }
    // Appending gives the instruction a block and neighbours, which the checks on prev, block and
    // kFlagInBlock depend on. Tests that look at operands alone can use Make.
    IRInst* Placed(IROp op) {
        IRInst* i = Make(op);
        block.Append(i);
        return i;
    }

    // The value channel c of source k reads: a literal load's component, or
    // the value given for another definition; then |x| and -x.
    float SourceValue(const IRInst* inst, uint32_t k, uint32_t c) {
        const IRInst* def = inst->GetParm(k);
        // A source that is neither a literal nor listed in values reads as 0, so a forgotten entry
        // gives a wrong number rather than a failure here.
        float v = 0;
        if (def != nullptr && def->IsLiteralConst())
            v = AsF(def->LiteralValue(inst->GetSwizzle(k, c)));
        else if (values.count(def) != 0)
            v = values[def];
        // The absolute value comes before the negation: with both set, 3 and -3 each give -3. In
        // the other order the negation would be lost.
        if (inst->GetAbs(k)) v = std::fabs(v);
        if (inst->GetNeg(k)) v = -v;
        return v;
    }
    // Channel c of the result of the few opcodes these tests rewrite into.
    float Evaluate(const IRInst* i, uint32_t c) {
        // Sources are fetched for channel c through their own swizzles, and the arithmetic runs in
        // double, where the product of two floats is exact. That keeps an intermediate rounding
        // from making a multiply-add differ from the expected value.
        const auto s = [&](uint32_t k) { return SourceValue(i, k, c); };
        double r = 0;
        switch (static_cast<IROp>(i->Opcode())) {
            case IROp::ADD_V: r = static_cast<double>(s(1)) + s(2); break;
            case IROp::MUL_V: r = static_cast<double>(s(1)) * s(2); break;
            case IROp::MULADD_V: r = static_cast<double>(s(1)) * s(2) + s(3); break;
            case IROp::MOV_V: r = s(1); break;
            case IROp::CNDE_V: r = s(1) == 0.0f ? s(2) : s(3); break; // equal to zero: source 2
            // ADD_FAILURE marks the test failed but does not leave the function, so r stays 0 and
            // the caller's comparison still runs.
            default: ADD_FAILURE() << "no evaluation for " << i->Opcode();
        }
        // outputScale is a power-of-two exponent, so a result of 3 with outputScale 1 becomes 6.
        // The clamp modifier is not modelled, so a rewrite that relies on it cannot be checked
        // with this function.
        return static_cast<float>(std::ldexp(r, i->outputScale));
    }

    VRegTable table;
    TestBlock entry;
    TestBlock block;
    std::map<const IRInst*, float> values;
};

TEST(CompareKinds, OfEveryOpcode) {
    // Opcodes that imply a comparison by themselves. An opcode that is neither listed here nor one
    // of the storing compares below must report None.
    std::map<uint32_t, CompareKind> want;
    for (IROp op : {IROp::KILLE_V, IROp::CNDE_V, IROp::SETE_V, IROp::SETE_DX10, IROp::SETEi, IROp::KILLE_INT})
        want[Op(op)] = CompareKind::Equal;
    for (IROp op : {IROp::KILLNE_V, IROp::SETNE_V, IROp::SETNE_DX10, IROp::SETNEi, IROp::KILLNE_INT})
        want[Op(op)] = CompareKind::NotEqual;
    for (IROp op : {IROp::KILLGT_V, IROp::CNDGT_V, IROp::SETGT_V, IROp::SETGT_DX10, IROp::SETGTi, IROp::SETGTui,
                    IROp::KILLGT_INT, IROp::KILLGT_UINT})
        want[Op(op)] = CompareKind::Greater;
    for (IROp op : {IROp::KILLGE_V, IROp::CNDGE_V, IROp::SETGE_V, IROp::SETGE_DX10, IROp::SETGEi, IROp::SETGEui,
                    IROp::KILLGE_INT, IROp::KILLGE_UINT})
        want[Op(op)] = CompareKind::GreaterEqual;
    // alloc is declared before c so that it outlives it. The arenas must exist before the first
    // IRInst::Create and are released by hand at the end.
    test::TestAllocator alloc;
    Compiler c(&test::TestAllocator::Alloc, &test::TestAllocator::Release, &alloc);
    c.CreateArenas();
    ResetOpInfoForTests();
    for (uint32_t op = 13; op < kIROpCount; ++op) {
        // Numbers in the range without an opcode description are skipped, since no instruction is
        // to be created for them.
        if (GetOpInfo(op) == nullptr) continue;
        IRInst* i = IRInst::Create(op, &c);
        // The opcodes from IR_CMP2 to IR_CMP1S keep their kind in area word 0 instead of implying
        // it. The test relies on them being contiguous in the enum.
        const bool stored = op >= Op(IROp::IR_CMP2) && op <= Op(IROp::IR_CMP1S);
        if (stored) {
            // Word 5 must read back as LessEqual and storing IntNotEqual must write 7, which pins
            // the numeric values of CompareKind. Renumbering the enum breaks this check.
            i->SetAreaWord(0, 5);
            EXPECT_EQ(CompareKindOfOpcode(i), CompareKind::LessEqual) << op;
            SetCompareKind(i, CompareKind::IntNotEqual);
            EXPECT_EQ(i->AreaWord(0), 7u) << op;
            continue;
        }
        const CompareKind expected = want.count(op) != 0 ? want[op] : CompareKind::None;
        EXPECT_EQ(CompareKindOfOpcode(i), expected) << op;
        // Compared with its earlier content rather than with zero, so the check holds whatever the
        // word contains for this opcode.
        const uint32_t before = i->AreaWord(0);
        SetCompareKind(i, CompareKind::Less); // stores only for the three compares
        EXPECT_EQ(i->AreaWord(0), before) << op;
    }
    c.ReleaseArenas();
}

// There is no set opcode for less-than here: a < b is expressed as b > a, so Less gives SETGT_V
// with swapped sources and LessEqual gives SETGE_V with swapped sources. Both integer kinds map
// directly.
TEST(CompareKinds, SetOpcodesAndInverses) {
    struct Case {
        CompareKind kind;
        IROp set;
        bool swap;
        CompareKind inverse;
    };
    const Case cases[] = {
        {CompareKind::Equal, IROp::SETE_V, false, CompareKind::NotEqual},
        {CompareKind::NotEqual, IROp::SETNE_V, false, CompareKind::Equal},
        {CompareKind::Greater, IROp::SETGT_V, false, CompareKind::LessEqual},
        {CompareKind::GreaterEqual, IROp::SETGE_V, false, CompareKind::Less},
        {CompareKind::Less, IROp::SETGT_V, true, CompareKind::GreaterEqual},
        {CompareKind::LessEqual, IROp::SETGE_V, true, CompareKind::Greater},
        {CompareKind::IntEqual, IROp::SETEi, false, CompareKind::IntNotEqual},
        {CompareKind::IntNotEqual, IROp::SETNEi, false, CompareKind::IntEqual},
    };
    for (const Case& c : cases) {
        const SetOpcodeForm form = SetOpcodeOfCompareKind(c.kind);
        EXPECT_EQ(form.opcode, Op(c.set)) << Kind(c.kind);
        EXPECT_EQ(form.swapSources, c.swap) << Kind(c.kind);
        EXPECT_EQ(InverseCompareKind(c.kind), c.inverse) << Kind(c.kind);
    }
    // Opcode 0 is the answer for a kind that has no set opcode, so a caller has to test for it
    // before using the form.
    EXPECT_EQ(SetOpcodeOfCompareKind(CompareKind::None).opcode, 0u);
    EXPECT_EQ(InverseCompareKind(CompareKind::None), CompareKind::None);
}

// With a NaN operand NotEqual alone holds. Greater and LessEqual are therefore both false on a
// NaN, so the inverse kind is not the exact logical negation for unordered values.
TEST_F(Utils, EvaluateCompareWithUnorderedValues) {
    IRInst* cmp = Make(IROp::IR_CMP2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        CompareKind kind;
        float a, b;
        bool want;
    };
    // The last row shows that an integer kind and None give false even for equal operands; this
    // evaluation covers the float kinds.
    const Case cases[] = {
        {CompareKind::Equal, 1, 1, true},      {CompareKind::NotEqual, 1, 2, true},
        {CompareKind::Greater, 2, 1, true},    {CompareKind::GreaterEqual, 1, 1, true},
        {CompareKind::Less, 1, 2, true},       {CompareKind::LessEqual, 2, 1, false},
        {CompareKind::Equal, nan, nan, false}, {CompareKind::NotEqual, nan, 1, true},
        {CompareKind::Greater, nan, 0, false}, {CompareKind::GreaterEqual, 0, nan, false},
        {CompareKind::Less, nan, 1, false},    {CompareKind::LessEqual, nan, 1, false},
        {CompareKind::IntEqual, 1, 1, false},  {CompareKind::None, 1, 1, false},
    };
    for (const Case& c : cases) {
        // One IR_CMP2 serves every row, because its kind is stored data and can simply be
        // overwritten.
        SetCompareKind(cmp, c.kind);
        EXPECT_EQ(EvaluateCompare(cmp, c.a, c.b), c.want) << Kind(c.kind) << " " << c.a << " " << c.b;
    }
}

TEST_F(Utils, OutputModifiersOnConstants) {
    IRInst* i = Make(IROp::MOV_V);
    uint32_t out = 0;
    SaturateConstant(&out, i, F(1.5f));
    EXPECT_EQ(out, F(1.5f)); // no clamp: unchanged
    i->clamp = 1;
    // Input and expected output as raw words. A negative value clamps to +0, whose word is 0, and
    // a NaN passes through unclamped with its bits intact.
    const uint32_t cases[][2] = {
        {F(1.5f), F(1.0f)}, {F(-0.5f), 0}, {F(0.25f), F(0.25f)}, {kNaN, kNaN}, {F(1.0f), F(1.0f)}};
    for (const auto& c : cases) {
        SaturateConstant(&out, i, c[0]);
        EXPECT_EQ(out, c[1]) << std::hex << c[0];
    }
    // Index e + 3 holds 2 to the power e: -3 maps to 0.125 at index 0, and 3 maps to 8 at index 6.
    const float factors[7] = {0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
    for (int32_t e = -3; e <= 3; ++e) {
        EXPECT_EQ(OutputScaleFactor(e), factors[e + 3]);
        EXPECT_TRUE(IsOutputScaleValue(F(factors[e + 3])));
        EXPECT_EQ(OutputScaleExponent(F(factors[e + 3])), e);
        double d = factors[e + 3];
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        // 99 lies outside the valid exponents, so a call that returned true without writing the
        // result would be noticed.
        int32_t exponent = 99;
        EXPECT_TRUE(OutputScaleExponentDouble(bits, &exponent));
        EXPECT_EQ(exponent, e);
        // The instruction stores the exponent, not the factor: with -3, the input 3.0 becomes
        // 0.375.
        i->outputScale = e;
        ApplyOutputScale(&out, i, F(3.0f));
        EXPECT_EQ(AsF(out), 3.0f * factors[e + 3]);
    }
    // Exponent 0 is returned for 3.0 as well as for 1.0. Only IsOutputScaleValue tells a true
    // factor of 1 from a value that is no factor at all.
    EXPECT_EQ(OutputScaleExponent(F(3.0f)), 0);
    EXPECT_FALSE(IsOutputScaleValue(F(3.0f)));
    EXPECT_FALSE(IsOutputScaleValue(kNaN));
    EXPECT_EQ(OutputScaleExponent(kNaN), 0);
    double nan = std::nan("");
    uint64_t nanBits;
    std::memcpy(&nanBits, &nan, 8);
    // A failed conversion must leave the output alone, so the preset 5 has to survive the call.
    int32_t exponent = 5;
    EXPECT_FALSE(OutputScaleExponentDouble(nanBits, &exponent));
    EXPECT_EQ(exponent, 5);
}

TEST_F(Utils, SignModifiersOnConstants) {
    IRInst* i = Make(IROp::ADD_V);
    uint32_t out = 0;
    i->SetNeg(1, true);
    // Negating zero gives the word with just the sign bit set. The helper therefore flips the
    // sign; subtracting from zero would have given +0.
    ApplyNegateToValue(&out, i, 1, 0);
    EXPECT_EQ(out, 0x80000000u); // -0
    // Source 2 carries no negate, and the value is still written to out, so callers can use out
    // without checking the modifier first.
    ApplyNegateToValue(&out, i, 2, F(2.0f));
    EXPECT_EQ(out, F(2.0f));
    i->SetAbs(2, true);
    ApplyAbsToValue(&out, i, 2, F(-3.0f));
    EXPECT_EQ(out, F(3.0f));
    ApplyAbsToValue(&out, i, 2, F(3.0f));
    EXPECT_EQ(out, F(3.0f));
    // Even with both modifier bits set on a phi, the helpers pass the constant through unchanged.
    IRInst* phi = Make(IROp::IR_PHI_NODE);
    phi->SetNeg(1, true);
    phi->SetAbs(1, true);
    ApplyNegateToValue(&out, phi, 1, F(1.0f));
    EXPECT_EQ(out, F(1.0f));
    ApplyAbsToValue(&out, phi, 1, F(-1.0f));
    EXPECT_EQ(out, F(-1.0f));
}

TEST_F(Utils, ConstantsMoveToSourceTwo) {
    target.SetRowFlags(Op(IROp::MUL_V), 0x1); // commutative
    // STORE gets the commutative flag too, so that the last part of the test shows it is excluded
    // for being STORE and not for lacking the flag.
    target.SetRowFlags(Op(IROp::STORE), 0x1);
    struct Case {
        bool lit1;
        float v1;
        bool lit2;
        float v2;
        bool swap;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A lone literal in source 1 moves to source 2. With two literals the smaller goes to source
    // 2: 2 and 3 swap, 3 and 2 stay, -1 and 5 swap. A NaN on either side prevents the swap, even
    // when the other source is no literal.
    const Case cases[] = {
        {true, 2.0f, true, 3.0f, true}, {true, 3.0f, true, 2.0f, false}, {false, 0, true, 2.0f, false},
        {true, 3.0f, false, 0, true},   {true, -1.0f, true, 5.0f, true}, {true, 1.0f, true, -2.0f, false},
        {true, nan, false, 0, false},   {true, 2.0f, true, nan, false},
    };
    for (const Case& c : cases) {
        IRInst* mul = Make(IROp::MUL_V);
        mul->SetDestSwizzleWord(0);
        IRInst* x = Make(IROp::MOV_V);
        if (c.lit1)
            Literal(mul, 1, c.v1);
        else
            mul->SetOperandDef(1, x, &compiler);
        if (c.lit2)
            Literal(mul, 2, c.v2);
        else
            mul->SetOperandDef(2, x, &compiler);
        // Remembered before the call: a swap is recognised by the old source 1 turning up as
        // source 2.
        IRInst* first = mul->GetParm(1);
        CanonicalizeConstantSource(mul, &compiler);
        EXPECT_EQ(mul->GetParm(2) == first, c.swap) << c.v1 << " " << c.v2;
    }
    // Without literals: a constant-file register moves to source 2.
    IRInst* mul = Make(IROp::MUL_V);
    mul->SetOperandRegister(1, 3, 2); // C3
    mul->SetOperandRegister(2, 1, 0); // R1
    CanonicalizeConstantSource(mul, &compiler);
    EXPECT_EQ(mul->ops[2].type, 2u);
    // Not for non-commutative opcodes, nor ever for STORE.
    for (IROp op : {IROp::ADD_V, IROp::STORE}) {
        IRInst* i = Make(op);
        Literal(i, 1, 2.0f);
        i->SetOperandDef(2, Make(IROp::MOV_V), &compiler);
        IRInst* first = i->GetParm(1);
        CanonicalizeConstantSource(i, &compiler);
        EXPECT_EQ(i->GetParm(1), first);
    }
}

// A source whose swizzle is kSwizzleNone is read by no channel and can go. Here sources 1 and 3
// go, so the survivor has to move down from slot 2 to slot 1.
TEST_F(Utils, UnusedSourcesAreRemoved) {
    IRInst* i = Make(IROp::MULADD_V);
    IRInst *a = Make(IROp::MOV_V), *b = Make(IROp::ADD_V), *c = Make(IROp::MUL_V);
    i->SetOperandDef(1, a, &compiler);
    i->SetOperandDef(2, b, &compiler);
    i->SetOperandDef(3, c, &compiler);
    i->SetSwizzleWord(1, kSwizzleNone);
    i->SetSwizzleWord(2, 0x00010203);
    i->SetNeg(2, true);
    i->SetSwizzleWord(3, kSwizzleNone);
    i->RemoveUnusedSources(&compiler);
    EXPECT_EQ(i->SourceCount(), 1u);
    EXPECT_EQ(i->GetParm(1), b);
    // The swizzle and the negate must move with the operand; left in slot 2 they would change what
    // the instruction computes.
    EXPECT_EQ(i->GetSwizzleWord(1), 0x00010203u);
    EXPECT_TRUE(i->GetNeg(1));
    // The vacated slot must be empty, not a stale second reference to b.
    EXPECT_EQ(i->GetParm(2), nullptr);
}

// Modifiers belong to the operand and travel with it: the negate set on a ends up on source 2.
TEST_F(Utils, SwapSourceOperandsSwapsRecords) {
    IRInst* i = Make(IROp::ADD_V);
    IRInst *a = Make(IROp::MOV_V), *b = Make(IROp::MOV_V);
    i->SetOperandDef(1, a, &compiler);
    i->SetOperandDef(2, b, &compiler);
    i->SetNeg(1, true);
    SwapSourceOperands(i, 1, 2, &compiler);
    EXPECT_EQ(i->GetParm(1), b);
    EXPECT_EQ(i->GetParm(2), a);
    EXPECT_TRUE(i->GetNeg(2));
    EXPECT_FALSE(i->GetNeg(1));
}

TEST_F(Utils, ZeroThroughMovesAndEncodedLiteralSources) {
    // x and y written; the source reads x through a move of a literal zero.
    IRInst* zero = Make(IROp::MOV_V);
    // -0.0 has a nonzero word but must count as zero, so the helper cannot simply test the bits.
    Literal(zero, 1, -0.0f);
    IRInst* user = Make(IROp::ADD_V);
    user->SetDestSwizzleWord(0x01010000);
    user->SetOperandDef(1, zero, &compiler);
    user->SetSwizzleWord(1, 0);
    EXPECT_TRUE(SourceIsZeroThroughMoves(user, 1));
    Literal(user, 2, 1.0f);
    EXPECT_FALSE(SourceIsZeroThroughMoves(user, 2));
    // A channel the move does not write continues through its prior value.
    IRInst* partial = Make(IROp::MOV_V);
    Literal(partial, 1, 5.0f);
    partial->SetDestSwizzleWord(0x01010100); // x only
    // The prior value supplies the channels partial leaves unwritten. The user's x and y both read
    // y, partial does not write y, and the search goes on to zero's literal -0.0.
    partial->SetPriorValueParm(zero, false, &compiler);
    user->SetOperandDef(1, partial, &compiler);
    user->SetSwizzleWord(1, 0x01010101); // y
    EXPECT_TRUE(SourceIsZeroThroughMoves(user, 1));
    user->SetSwizzleWord(1, 0); // x: the move's 5.0
    EXPECT_FALSE(SourceIsZeroThroughMoves(user, 1));

    // An ENC literal holding the value in the component the first written channel reads.
    const uint32_t values[4] = {F(1.0f), F(0.5f), F(2.0f), F(4.0f)};
    IRInst* enc = table.FindOrCreateEncodedLiteral(values, kSwizzleIdentity);
    ASSERT_EQ(enc, nullptr); // the test target encodes nothing ...
    // The lookup is repeated with the same arguments, so an earlier failure must not be remembered
    // once the target can encode the values.
    target.inlineBits = {F(1.0f), F(0.5f), F(2.0f), F(4.0f)};
    enc = table.FindOrCreateEncodedLiteral(values, kSwizzleIdentity);
    ASSERT_NE(enc, nullptr); // ... until told to
    IRInst* reader = Make(IROp::ADD_V);
    reader->SetDestSwizzleWord(0x01000101); // z first
    Literal(reader, 1, 3.0f);
    reader->SetOperandDef(2, enc, &compiler);
    reader->SetSwizzleWord(2, 0x00010000); // z reads component 1
    uint32_t channel = 9;
    // The reader writes z, whose selector picks component 1, which is 0.5. The result is the
    // source index, 2, while channel reports the reader's channel, z, and not the literal's
    // component.
    EXPECT_EQ(FindSourceReadingLiteralValue(reader, F(0.5f), &channel), 2u);
    EXPECT_EQ(channel, 2u);
    // The literal does hold 2.0, in component 2, but z does not read that component. 0 means no
    // source was found.
    EXPECT_EQ(FindSourceReadingLiteralValue(reader, F(2.0f), &channel), 0u);
}

// Each pre-subtract's expansion computes what it stood for.
TEST_F(Utils, ExpandedPreSubtractsKeepTheirValue) {
    struct Case {
        IROp op;
        bool negate1;
    };
    const Case cases[] = {{IROp::IR_PRESUB_BX2NEG, false}, {IROp::IR_PRESUB_BX2NEG, true},
                          {IROp::IR_PRESUB_INVERT, false}, {IROp::IR_PRESUB_INVERT, true},
                          {IROp::IR_PRESUB_SUB, false},    {IROp::IR_PRESUB_SUB, true},
                          {IROp::IR_PRESUB_ADD, false},    {IROp::IR_PRESUB_ADD, true}};
    for (const Case& c : cases) {
        for (float a : {0.0f, 0.25f, -3.0f, 7.5f}) {
            const float b = 2.0f;
            IRInst* presub = Placed(c.op);
            // A number that differs from the Id checked at the end, so the expansion has to give
            // the instruction its own destination.
            presub->ops[0].number = 12;
            presub->ops[0].type = 0;
            Literal(presub, 1, a);
            if (c.op == IROp::IR_PRESUB_SUB || c.op == IROp::IR_PRESUB_ADD) Literal(presub, 2, b);
            presub->SetNeg(1, c.negate1);
            // Set beforehand so that the clearing of flags can be observed.
            presub->SetFlagBit(kFlagNeverDead);
            // The value source 1 delivers after its modifier. For BX2NEG with a = 0.25 and the
            // negate set, x is -0.25 and the result is 1 + 0.5 = 1.5.
            const float x = c.negate1 ? -a : a;
            float want = 0;
            switch (c.op) {
                case IROp::IR_PRESUB_BX2NEG: want = 1.0f - 2.0f * x; break;
                case IROp::IR_PRESUB_INVERT: want = 1.0f - x; break;
                case IROp::IR_PRESUB_SUB: want = x - b; break;
                default: want = x + b; break;
            }
            ExpandPreSubtract(presub, &compiler);
            // Exact comparison works because each input and result here is exactly representable
            // as a float.
            for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(Evaluate(presub, ch), want) << Op(c.op) << " " << a;
            EXPECT_FALSE(presub->TestFlagBit(kFlagNeverDead)); // flags cleared but the in-block flag
            EXPECT_TRUE(presub->TestFlagBit(kFlagInBlock));
            EXPECT_EQ(presub->ops[0].number, static_cast<int32_t>(presub->Id()));
        }
    }
}

// Whatever the constant, the move a known condition gives picks the input
// the select would pick.
TEST_F(Utils, APhiOfAKnownConditionAgreesWithItsSelect) {
    const float inf = std::numeric_limits<float>::infinity();
    // The edge cases of a test against zero: -0.0 equals zero, while the tiny 1e-40 and NaN do
    // not. The conversion puts phi input 2 in the equal-to-zero place, so 0.0 and -0.0 give 20 and
    // the other constants give 10.
    const float constants[] = {0.0f, -0.0f, 1.0f, -1.0f, inf, -inf, 1e-40f, std::numeric_limits<float>::quiet_NaN()};
    for (float k : constants) {
        for (uint32_t c = 0; c < 4; ++c) {
            IRInst* in1 = Placed(IROp::MOV_V);
            IRInst* in2 = Placed(IROp::MOV_V);
            values[in1] = 10.0f;
            values[in2] = 20.0f;
            // Several uses each, so that a conversion dropping the input it does not pick leaves
            // the count well above zero.
            in1->useCount = in2->useCount = 5;
            // The select of an unknown condition, evaluated on k.
            IRInst* selectPhi = Placed(IROp::IR_PHI_NODE);
            selectPhi->srcCount = 2;
            selectPhi->SetOperandDef(1, in1, &compiler);
            selectPhi->SetOperandDef(2, in2, &compiler);
            // Not a literal, so the conversion cannot decide it and has to emit a real select;
            // values supplies k when that select is evaluated.
            IRInst* unknown = Placed(IROp::SETE_V);
            values[unknown] = k;
            ConvertPhiToSelect(selectPhi, unknown, c, &compiler);
            ASSERT_EQ(selectPhi->Opcode(), Op(IROp::CNDE_V));
            const float selected = Evaluate(selectPhi, 0);
            // The same phi with the condition a literal holding k in component c.
            IRInst* knownPhi = Placed(IROp::IR_PHI_NODE);
            knownPhi->srcCount = 2;
            knownPhi->SetOperandDef(1, in1, &compiler);
            knownPhi->SetOperandDef(2, in2, &compiler);
            IRInst* holder = Make(IROp::MOV_V);
            // The other components are nonzero, so for a zero k a conversion looking at the wrong
            // component would pick the other input and fail.
            uint32_t v[4] = {F(7.0f), F(7.0f), F(7.0f), F(7.0f)};
            v[c] = F(k);
            holder->SetSourceLiteralKind(&cfg, 1, 2, v, &compiler);
            IRInst* literal = holder->GetParm(1);
            // The literal's component c holds k wherever the table put it.
            uint32_t comp = holder->GetSwizzle(1, c);
            ASSERT_EQ(literal->LiteralValue(comp), F(k));
            ConvertPhiToSelect(knownPhi, literal, comp, &compiler);
            ASSERT_EQ(knownPhi->Opcode(), Op(IROp::MOV_V)) << k;
            EXPECT_EQ(Evaluate(knownPhi, 0), selected) << k << " c=" << c;
        }
    }
    // 8 constants times 4 components make 32 of each kind; selects and conversions decided by a
    // constant are counted separately.
    EXPECT_EQ(cfg.selectConversions, 32u);
    EXPECT_EQ(cfg.constantSelects, 32u);
}

TEST_F(Utils, SelectConversionKeepsThePhisDestinationAndUses) {
    IRInst *in1 = Placed(IROp::MOV_V), *in2 = Placed(IROp::MOV_V);
    IRInst* phi = Placed(IROp::IR_PHI_NODE);
    phi->srcCount = 2;
    phi->SetOperandDef(1, in1, &compiler);
    phi->SetOperandDef(2, in2, &compiler);
    phi->SetSwizzleWord(2, 0x00010203);
    // An explicit register number, a partial write mask and a use count: readers of the phi depend
    // on these, so the select must take them over unchanged.
    phi->ops[0].number = 33;
    phi->SetDestSwizzleWord(0x01010000);
    phi->useCount = 3;
    IRInst* cond = Placed(IROp::SETE_V);
    const uint32_t condUses = cond->useCount;
    IRInst* before = static_cast<IRInst*>(phi->prev);
    ConvertPhiToSelect(phi, cond, 2, &compiler);
    EXPECT_EQ(phi->Opcode(), Op(IROp::CNDE_V));
    EXPECT_EQ(phi->ops[0].number, 33);
    EXPECT_EQ(phi->GetDestSwizzleWord(), 0x01010000u);
    EXPECT_EQ(phi->NumUses(0), 3);
    EXPECT_EQ(phi->prev, before); // in place
    EXPECT_EQ(phi->block, &block);
    EXPECT_EQ(phi->GetParm(1), cond);
    EXPECT_EQ(phi->GetSwizzleWord(1), 2u); // x reads component 2, the others x
    // The inputs appear in reverse order: CNDE_V takes source 2 when the condition is zero, and
    // that case belongs to the phi's second input, which brings its swizzle along.
    EXPECT_EQ(phi->GetParm(2), in2);
    EXPECT_EQ(phi->GetSwizzleWord(2), 0x00010203u);
    EXPECT_EQ(phi->GetParm(3), in1);
    EXPECT_GT(static_cast<uint32_t>(cond->useCount), condUses);
}

TEST_F(Utils, CompareToSetSwapsForLessAndLessEqual) {
    // Poses as the header of an if, so the test can see whether the conversion tells the block to
    // drop its condition.
    struct TestIf : TestBlock {
        bool IsIfHeader() const override { return true; }
        void ClearCondition() override { cleared = true; }
        bool cleared = false;
    } header;
    IRInst* cmp = Make(IROp::IR_CMP2);
    header.Append(cmp);
    SetCompareKind(cmp, CompareKind::Less);
    IRInst *a = Make(IROp::MOV_V), *b = Make(IROp::MOV_V);
    cmp->SetOperandDef(1, a, &compiler);
    cmp->SetOperandDef(2, b, &compiler);
    cmp->SetSwizzleWord(1, 0x01010101);
    const uint32_t oldId = cmp->Id();
    ConvertCompareToSet(cmp, &compiler);
    EXPECT_EQ(cmp->Opcode(), Op(IROp::SETGT_V));
    EXPECT_EQ(cmp->GetParm(1), b);
    EXPECT_EQ(cmp->GetParm(2), a);
    EXPECT_EQ(cmp->GetSwizzleWord(2), 0x01010101u);
    EXPECT_EQ(cmp->GetDestSwizzleWord(), 0x01010100u);
    // The instruction gets a new Id but keeps writing to the number of the old one, so what refers
    // to that destination still finds the result.
    EXPECT_EQ(cmp->ops[0].number, static_cast<int32_t>(oldId));
    EXPECT_EQ(cmp->ops[0].type, 0u);
    EXPECT_NE(cmp->Id(), oldId);
    EXPECT_TRUE(header.cleared);
    EXPECT_EQ(cfg.compareConversions, 1u);
}

// Operands that make an instruction return v. ADD_V is v + 0; if source 1 is negated, v moves to
// source 2 so that its sign survives. MULADD_V is 0 * 0 + v; if source 3 is negated, it becomes v
// * 1 - 0. DOT3_V and a fourth MULADD_V position have no such value.
TEST_F(Utils, IdentityValues) {
    struct Case {
        IROp op;
        bool neg1, neg3;
        uint32_t position, want;
    };
    const uint32_t v = F(6.0f);
    const uint32_t one = F(1.0f);
    const Case cases[] = {
        // clang-format off
        {IROp::ADD_V, false, false, 1, v},    {IROp::ADD_V, true, false, 1, 0},
        {IROp::ADD_V, false, false, 2, 0},    {IROp::ADD_V, true, false, 2, v},   {IROp::ADD_V, true, false, 3, v},
        {IROp::MUL_V, false, false, 1, v},    {IROp::MUL_V, false, false, 2, one}, {IROp::MUL_V, false, false, 3, one},
        {IROp::MULADD_V, false, false, 1, 0}, {IROp::MULADD_V, false, true, 1, v},
        {IROp::MULADD_V, false, false, 2, 0}, {IROp::MULADD_V, false, true, 2, one},
        {IROp::MULADD_V, false, false, 3, v}, {IROp::MULADD_V, false, true, 3, 0},
        {IROp::MULADD_V, false, false, 4, kNoIdentityValue},
        {IROp::FRACT_V, false, false, 2, v},  {IROp::MAX_V, false, false, 1, v},  {IROp::MIN_V, false, false, 3, v},
        {IROp::MOV_V, false, false, 1, v},    {IROp::DOT3_V, false, false, 1, kNoIdentityValue},
        // clang-format on
    };
    for (const Case& c : cases) {
        IRInst* i = Make(c.op);
        i->SetNeg(1, c.neg1);
        i->SetNeg(3, c.neg3);
        // Preset to a word that is neither 0 nor one of the float patterns expected, so a call
        // that writes nothing fails those rows.
        uint32_t out = 1;
        IdentityValueForOpcode(&out, i, c.position, v);
        EXPECT_EQ(out, c.want) << Op(c.op) << " p" << c.position;
    }
}

TEST_F(Utils, NegationsThatAllowAFold) {
    struct Case {
        IROp op;
        bool n1, n2, n3, want;
    };
    // Two negated factors cancel, so MUL_V allows both but not source 2 alone. A MULADD_V with one
    // negated factor needs a negated addend as well, ADD_V refuses two negates, and MOV_V is
    // refused even without any.
    const Case cases[] = {
        {IROp::ADD_V, true, true, false, false},     {IROp::ADD_V, true, false, false, true},
        {IROp::MUL_V, true, true, false, true},      {IROp::MUL_V, false, true, false, false},
        {IROp::MULADD_V, false, true, false, false}, {IROp::MULADD_V, false, true, true, true},
        {IROp::MULADD_V, true, true, false, true},   {IROp::MOV_V, false, false, false, false},
    };
    for (const Case& c : cases) {
        IRInst* i = Make(c.op);
        i->SetNeg(1, c.n1);
        i->SetNeg(2, c.n2);
        i->SetNeg(3, c.n3);
        EXPECT_EQ(NegationsAllowFold(i), c.want) << Op(c.op);
    }
}

TEST_F(Utils, ConditionalSelectsBecomeConditionalMoves) {
    struct Case {
        IROp cnd;
        uint32_t k;
        IROp cmov;
        bool invert;
    };
    // k names the source that ends up last. For k = 3 the order and the test stay. For k = 2 the
    // values trade places, so the test must be inverted: not (c >= 0) is -c > 0, hence CMOVGT_V
    // with a negated condition, and not (c > 0) is -c >= 0, hence CMOVGE_V.
    const Case cases[] = {
        {IROp::CNDE_V, 3, IROp::CMOVEQ_V, false},  {IROp::CNDE_V, 2, IROp::CMOVNE_V, false},
        {IROp::CNDGE_V, 3, IROp::CMOVGE_V, false}, {IROp::CNDGE_V, 2, IROp::CMOVGT_V, true},
        {IROp::CNDGT_V, 3, IROp::CMOVGT_V, false}, {IROp::CNDGT_V, 2, IROp::CMOVGE_V, true},
    };
    for (const Case& c : cases) {
        IRInst* i = Placed(c.cnd);
        IRInst *cond = Make(IROp::SETE_V), *s2 = Make(IROp::MOV_V), *s3 = Make(IROp::ADD_V);
        i->SetOperandDef(1, cond, &compiler);
        i->SetOperandDef(2, s2, &compiler);
        i->SetOperandDef(3, s3, &compiler);
        i->SetSwizzleWord(2, 0x01010101);
        i->SetNeg(3, true);
        i->ops[0].number = 44;
        i->SetDestSwizzleWord(0x01000100);
        // Clamp, scale and use count are set away from zero so that losing one of them in the
        // conversion shows.
        i->clamp = 1;
        i->outputScale = 2;
        i->useCount = 4;
        ConvertCndToCmov(i, c.k, &compiler);
        EXPECT_EQ(i->Opcode(), Op(c.cmov));
        EXPECT_EQ(i->GetParm(1), cond);
        EXPECT_EQ(i->GetNeg(1), c.invert);
        EXPECT_EQ(i->GetParm(2), c.k == 3 ? s2 : s3); // the old source 5 - k
        EXPECT_EQ(i->GetParm(3), c.k == 3 ? s3 : s2); // the old source k
        // The negate follows s3: it stays on source 3 for k = 3 and moves to source 2 for k = 2.
        EXPECT_EQ(i->GetNeg(3), c.k == 3);
        EXPECT_EQ(i->SourceCount(), 3u);
        EXPECT_EQ(i->ops[0].number, 44);
        EXPECT_EQ(i->GetDestSwizzleWord(), 0x01000100u);
        EXPECT_EQ(i->clamp, 1u);
        EXPECT_EQ(i->outputScale, 2);
        EXPECT_EQ(i->NumUses(0), 4);
        EXPECT_EQ(i->block, &block);
    }
    // With a prior value, source 3 takes the prior value's definition.
    IRInst* i = Placed(IROp::CNDE_V);
    IRInst* prior = Make(IROp::MOV_V);
    i->SetOperandDef(1, Make(IROp::SETE_V), &compiler);
    i->SetOperandDef(2, Make(IROp::MOV_V), &compiler);
    i->SetOperandDef(3, Make(IROp::MOV_V), &compiler);
    i->SetPriorValueParm(prior, false, &compiler);
    ConvertCndToCmov(i, 3, &compiler);
    EXPECT_EQ(i->GetParm(3), prior);
}

TEST_F(Utils, SourceMovesAndInPlaceReplacement) {
    IRInst* add = Placed(IROp::ADD_V);
    IRInst *a = Placed(IROp::MOV_V), *b = Placed(IROp::MOV_V);
    // Exactly one use each: when the ADD_V becomes a move of source 2, the use of a drops to zero,
    // while b keeps its reader.
    a->useCount = 1;
    b->useCount = 1;
    add->SetOperandDef(1, a, &compiler);
    add->SetOperandDef(2, b, &compiler);
    add->SetSwizzleWord(2, 0x03020100);
    add->SetAbs(2, true);
    ReplaceWithSourceMove(add, 2, false, &compiler);
    EXPECT_EQ(add->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(add->GetParm(1), b);
    EXPECT_TRUE(add->GetAbs(1));
    EXPECT_EQ(add->SourceCount(), 1u);
    EXPECT_FALSE(a->TestFlagBit(kFlagInBlock)); // its only use went: removed

    // This local hides the fixture member of the same name for the rest of the test.
    IRInst* target = Placed(IROp::ADD_V);
    target->useCount = 6;
    IRInst* source = Placed(IROp::MUL_V);
    source->SetOperandDef(1, b, &compiler);
    source->outputScale = 1;
    const uint32_t id = target->Id();
    IRInst* before = static_cast<IRInst*>(target->prev);
    ReplaceInstructionInPlace(target, source, &compiler);
    EXPECT_EQ(target->Opcode(), Op(IROp::MUL_V));
    // The target takes over the source's operation and modifiers but keeps its Id, destination,
    // uses and place in the block, so its readers need no update. The source leaves the block.
    EXPECT_EQ(target->Id(), id);
    EXPECT_EQ(target->ops[0].number, static_cast<int32_t>(id));
    EXPECT_EQ(target->NumUses(0), 6);
    EXPECT_EQ(target->outputScale, 1);
    EXPECT_EQ(target->prev, before);
    EXPECT_FALSE(source->TestFlagBit(kFlagInBlock));
}

TEST_F(Utils, MixInstructionsAndTheirBypass) {
    IRInst* def = Make(IROp::MOV_V);
    // New uses are counted on top of this base, so the first use of the MIX gives 10 + 1 = 11. It
    // is put back to 0 before the bypass part.
    cfg.useCountBase = 10;
    IRInst* mix = NewMixInstruction(3, 0x01010000, def, &cfg, &compiler, 0);
    EXPECT_EQ(mix->Opcode(), Op(IROp::MIX));
    EXPECT_EQ(mix->SourceCount(), 3u);
    EXPECT_EQ(mix->ops[0].type, 59u);
    EXPECT_EQ(mix->ops[0].number, static_cast<int32_t>(mix->Id()));
    EXPECT_EQ(mix->GetDestSwizzleWord(), 0x01010000u);
    EXPECT_EQ(mix->GetParm(1), def);
    for (uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(mix->GetSwizzleWord(k), kSwizzleNone);
    const IRInst* l2 = mix->GetParm(2);
    const IRInst* l3 = mix->GetParm(3);
    ASSERT_NE(l2, nullptr);
    ASSERT_NE(l3, nullptr);
    EXPECT_EQ(l2->LiteralValue(0), 0u);
    EXPECT_EQ(l3->LiteralValue(0), F(1.0f)); // 1.0 beside a zero constant
    EXPECT_EQ(mix->useCount, 11);
    EXPECT_EQ(cfg.mixCount, 1u);
    IRInst* mix2 = NewMixInstruction(3, 0, def, &cfg, &compiler, F(5.0f));
    // With a nonzero constant, source 3 holds zero instead of 1.0, so which literal sits there
    // depends on the constant passed in.
    EXPECT_EQ(mix2->GetParm(3)->LiteralValue(0), 0u);
    cfg.useCountBase = 0;

    // A one-channel reader of the MIX reads the input that supplies its component.
    IRInst* m = Placed(IROp::MIX);
    IRInst *in1 = Make(IROp::MOV_V), *in2 = Make(IROp::ADD_V);
    m->srcCount = 2;
    m->SetOperandDef(1, in1, &compiler);
    m->SetOperandDef(2, in2, &compiler);
    m->SetSwizzleWord(1, 0x04040100); // supplies x and y
    m->SetSwizzleWord(2, 0x03020404); // supplies z and w
    m->useCount = 1;
    IRInst* user = Make(IROp::MOV_V);
    user->SetDestSwizzleWord(0x01010100); // x only
    user->SetOperandDef(1, m, &compiler);
    user->SetSwizzleWord(1, 0x00000002); // x reads z
    // The user's x selects z of the MIX. Source 1 has 4 there and supplies nothing; source 2 has
    // 2, so x now reads component 2 of in2. The return value is the new swizzle, with the
    // unwritten channels set to 4.
    EXPECT_EQ(BypassMixSource(user, 1, &compiler), 0x04040402u);
    EXPECT_EQ(user->GetParm(1), in2);
    IRInst* wide = Make(IROp::MOV_V); // writes four channels: no bypass
    wide->SetOperandDef(1, m, &compiler);
    // This reader needs x and y from in1 and z and w from in2, so no single input can replace the
    // MIX; operand and swizzle stay as they were.
    EXPECT_EQ(BypassMixSource(wide, 1, &compiler), kSwizzleIdentity);
    EXPECT_EQ(wide->GetParm(1), m);
}

TEST_F(Utils, AlternateOpcodesAndCompareVariants) {
    target.SetRowFlags(Op(IROp::SCALAR_SUB), 0);
    // The twin field names the alternate opcode the helpers switch to, so the test decides the
    // outcome through the target's rows.
    target.rows[Op(IROp::SCALAR_SUB)].twin = Op(IROp::ADD_V);
    target.SetRowFlags(Op(IROp::SETGT_V), 0);
    target.rows[Op(IROp::SETGT_V)].twin = Op(IROp::SETGE_V);
    IRInst* sub = Make(IROp::SCALAR_SUB);
    sub->SetSwizzleWord(1, 0x04040402);
    sub->SetSwizzleWord(2, 0x04010404);
    EXPECT_TRUE(SwitchToAltOpcode(sub, &compiler));
    EXPECT_EQ(sub->Opcode(), Op(IROp::ADD_V));
    // The one selector in use is spread to all channels wherever it stood: component 2 from x in
    // source 1, component 1 from z in source 2.
    EXPECT_EQ(sub->GetSwizzleWord(1), 0x02020202u);
    EXPECT_EQ(sub->GetSwizzleWord(2), 0x01010101u);
    // a - b becomes a + (-b), so the change of opcode is right only together with this negate.
    EXPECT_TRUE(sub->GetNeg(2));
    IRInst* set = Make(IROp::SETGT_V);
    // The opcode does change here although the result is false, so the return value cannot be used
    // to tell whether a switch took place.
    EXPECT_FALSE(SwitchToAltOpcode(set, &compiler));
    EXPECT_EQ(set->Opcode(), Op(IROp::SETGE_V));

    IRInst* v = Make(IROp::SETGT_V);
    // The numbers are the components for sources 1 to 3, each spread over all channels. With the
    // flag false the opcode becomes its twin; with true, as below, it becomes SCALAR_SUB with
    // source 2 negated.
    SetCompareOpcodeVariant(v, 1, 2, 3, false, &compiler);
    EXPECT_EQ(v->Opcode(), Op(IROp::SETGE_V));
    EXPECT_EQ(v->GetSwizzleWord(1), 0x01010101u);
    EXPECT_EQ(v->GetSwizzleWord(2), 0x02020202u);
    IRInst* s = Make(IROp::SETGT_V);
    SetCompareOpcodeVariant(s, 0, 3, 0, true, &compiler);
    EXPECT_EQ(s->Opcode(), Op(IROp::SCALAR_SUB));
    EXPECT_TRUE(s->GetNeg(2));
    EXPECT_EQ(s->GetSwizzleWord(2), 0x03030303u);
}

TEST_F(Utils, FoldingASourceDefinitionIntoItsUser) {
    // The definition: an ADD_V; the user reads it in x.
    IRInst* def = Placed(IROp::ADD_V);
    IRInst* inner = Placed(IROp::MOV_V);
    def->SetOperandDef(1, inner, &compiler);
    def->SetSwizzleWord(1, 0x00010203); // wzyx
    def->SetNeg(1, true);
    IRInst* user = Placed(IROp::MUL_V);
    user->SetOperandDef(1, def, &compiler);
    user->SetSwizzleWord(1, 0x03020100);
    EXPECT_TRUE(CanFoldSourceDefinition(user, &compiler));
    def->SetNeg(2, true); // both sources of the ADD negated
    // The test target encodes no values unless told to, so this stays an ordinary literal even
    // though the ADD_V now has the pair of negates that NegationsAllowFold refuses.
    Literal(user, 2, 0.0f);
    cfg.regTable = &table;
    // The user's other source is no ENC literal: the negations do not matter.
    EXPECT_TRUE(CanFoldSourceDefinition(user, &compiler));
    IRInst* mov = Placed(IROp::MOV_V);
    user->SetOperandDef(1, mov, &compiler);
    EXPECT_TRUE(CanFoldSourceDefinition(user, &compiler));
    user->SetOperandDef(1, Placed(IROp::DOT3_V), &compiler);
    EXPECT_FALSE(CanFoldSourceDefinition(user, &compiler)); // not a foldable kind

    // A definition with a prior value may only be folded where the user
    // reads written channels or channels in their own place.
    IRInst* partial = Placed(IROp::MOV_V);
    partial->SetDestSwizzleWord(0x01010100); // writes x
    // An unwritten channel holds the same channel of the prior value. Reading it in place remains
    // expressible after a fold; moving it to another channel does not, which is why the three
    // swizzles below differ in outcome.
    partial->SetPriorValueParm(inner, false, &compiler);
    user->SetOperandDef(1, partial, &compiler);
    user->SetSwizzleWord(1, 0x04040000); // x, y read x
    EXPECT_TRUE(CanFoldSourceDefinition(user, &compiler));
    user->SetSwizzleWord(1, 0x04040100); // y reads y: its own place
    EXPECT_TRUE(CanFoldSourceDefinition(user, &compiler));
    user->SetSwizzleWord(1, 0x04040201); // x reads y, unwritten, elsewhere
    EXPECT_FALSE(CanFoldSourceDefinition(user, &compiler));

    // The fold proper: the user reads the definition's source through both selectors.
    user->SetOperandDef(1, def, &compiler);
    user->SetSwizzleWord(1, 0x00000001); // x reads y of def, which reads z of inner
    // Selectors are composed: the user's x picks byte 1 of the definition's swizzle, which is 2.
    // The user has no negate of its own, so the one checked afterwards comes from the definition's
    // source 1.
    FoldLiteralSourcesIntoUser(def, user, &compiler);
    EXPECT_EQ(user->GetParm(1), inner);
    EXPECT_EQ(user->GetSwizzle(1, 0), 2u);
    EXPECT_TRUE(user->GetNeg(1));
}

TEST_F(Utils, ClonedPreSubtractsAndReplicatedLiterals) {
    IRInst* presub = Placed(IROp::IR_PRESUB_ADD);
    IRInst *a = Make(IROp::MOV_V), *b = Make(IROp::MOV_V);
    presub->SetOperandDef(1, a, &compiler);
    presub->SetOperandDef(2, b, &compiler);
    presub->ops[0].type = 0;
    cfg.useCountBase = 3;
    IRInst* clone = ClonePresubtractAfter(presub, &compiler, false);
    ASSERT_NE(clone, presub);
    EXPECT_EQ(clone->next, presub); // placed before it
    EXPECT_EQ(clone->block, &block);
    EXPECT_EQ(clone->ops[0].number, static_cast<int32_t>(clone->Id()));
    // The clone starts with the base count, not with the original's uses, while each operand it
    // shares gains the base plus one: 3 + 1 = 4 for a.
    EXPECT_EQ(clone->useCount, 3);
    EXPECT_EQ(a->useCount, 4);
    IRInst* mov = Make(IROp::MOV_V);
    // An instruction that is no pre-subtract is handed back as it is, so a caller must not assume
    // it received a new one.
    EXPECT_EQ(ClonePresubtractAfter(mov, &compiler, false), mov);
    cfg.useCountBase = 0;

    IRInst* user = Make(IROp::ADD_V);
    user->SetSourceReplicatedLiteral(F(2.5f), 2, &compiler);
    EXPECT_EQ(user->SourceCount(), 2u);
    // The helper attaches the literal without selecting any component, so the source reads nothing
    // until a swizzle is set.
    EXPECT_EQ(user->GetSwizzleWord(2), kSwizzleNone);
    const IRInst* lit = user->GetParm(2);
    ASSERT_NE(lit, nullptr);
    for (uint32_t c = 0; c < 4; ++c) {
        // A selector of 4 picks no component and cannot index the literal, so component 0 is
        // inspected in its place.
        const uint32_t comp = user->GetSwizzle(2, c) < 4 ? user->GetSwizzle(2, c) : 0;
        EXPECT_TRUE(lit->LiteralKnown(comp));
        EXPECT_EQ(lit->LiteralValue(comp), F(2.5f));
    }
}

} // namespace
} // namespace sc
