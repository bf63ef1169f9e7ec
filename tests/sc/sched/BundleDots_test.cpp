/*
 * Checks how the machine model rewrites and splits dot products. ConvertToDot8 turns a dot in
 * place into its eight-source form, GetDotKind tells how far a dot can be split, and ExpandDot
 * gives a single multiply or multiply-add taken from it. ExpandDot depends on the group being
 * built, so tests that need occupied slots or used-up constant reads add those instructions first.
 * The expected operands are compared as text, with one factor pair per channel and "_" for a
 * channel that is not read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoweringTestSupport.h"

namespace sc {
namespace {

using test::Sel;
using test::UnifiedKinds;

// The single-precision bit patterns of 1.0 and 3.0. A factor of 1.0 can turn its pair into an
// addend, while 3.0 stands for a literal that has no such special role.
constexpr uint32_t kOne = 0x3F800000u;
constexpr uint32_t kThree = 0x40400000u;

// Supplies named values, encoded literals and hand-built eight-source dots, so a test can choose
// its factors without going through ConvertToDot8.
class Dots : public test::LoweringFixture {
protected:
    void SetUp() override {
        LoweringFixture::SetUp();
        Program();
    }
    // This overload hides the base class's Value, so unnamed values have to be requested as
    // BundleFixture::Value(). The name is what the expected source texts show.
    IRInst* Value(const std::string& name) { return Named(BundleFixture::Value(), name); }
    // An encoded literal holding v in every component.
    IRInst* Encoded(uint32_t v) {
        // The constant's number drops by one with each call, so literals made here get different
        // numbers even when their values are equal.
        IRInst* c =
            Constant(-3 - static_cast<int32_t>(literalSerial_++), {{0, v}, {1, v}, {2, v}, {3, v}}, kRegTypeENC);
        return c;
    }
    // An eight-source dot product with the given pairs; a pair's second
    // factor is an encoded literal when its value is given, else a value.
    struct Pair {
        IRInst* first;
        IRInst* second;
    };
    IRInst* Dot8(IROp op, const std::vector<Pair>& pairs) {
        IRInst* dot = Inst(op, "x", {});
        // Pair p occupies operands 2p+1 and 2p+2, since operand 0 is the destination; pair 2 is
        // operands 5 and 6.
        for (uint32_t p = 0; p < pairs.size(); ++p) {
            dot->SetOperandDef(2 * p + 1, pairs[p].first, compiler());
            // Channel p reads component p and the other bytes stay 4, which reads nothing. For p =
            // 2 the word 0x04040404 becomes 0x04020404, the selection __z_.
            dot->SetSwizzleWord(2 * p + 1, (0x04040404u & ~(0xFFu << (8 * p))) | (p << (8 * p)));
            dot->SetOperandDef(2 * p + 2, pairs[p].second, compiler());
            dot->SetSwizzleWord(2 * p + 2, (0x04040404u & ~(0xFFu << (8 * p))) | (p << (8 * p)));
        }
        return dot;
    }
};

// Channel p of the old sources becomes pair p, so a.wzyx times b.yyyy starts with a.w and b.y. A
// DOT2ADD puts its addend in pair 2 as c.z times 1. An unused pair 3 becomes -0 times 0: that
// product is -0, and adding -0 leaves a sum unchanged, even a sum of -0, which +0 would turn into
// +0.
TEST_F(Dots, VectorDotProductsTakeTheEightSourceForm) {
    struct Case {
        IROp op;
        IROp expected;
        std::string sources;
    };
    // a is read as .wzyx, b as .yyyy, c (the addend) as .xyzw.
    const Case cases[] = {
        {IROp::DOT4_V, IROp::DOT4_8S, "a.w___ b.y___ a._z__ b._y__ a.__y_ b.__y_ a.___x b.___y"},
        {IROp::DOT3_V, IROp::DOT4_8S, "a.w___ b.y___ a._z__ b._y__ a.__y_ b.__y_ -0.___w 0.___w"},
        {IROp::DOT2ADD_V, IROp::DOT4_8S, "a.w___ b.y___ a._z__ b._y__ c.__z_ 1.__z_ -0.___w 0.___w"},
        {IROp::DOT4_ieee, IROp::DOT4IEEE_8S, "a.w___ b.y___ a._z__ b._y__ a.__y_ b.__y_ a.___x b.___y"},
        {IROp::DOT3_IEEE, IROp::DOT4IEEE_8S, "a.w___ b.y___ a._z__ b._y__ a.__y_ b.__y_ -0.___w 0.___w"},
        {IROp::DOT2ADD_IEEE, IROp::DOT4IEEE_8S, "a.w___ b.y___ a._z__ b._y__ c.__z_ 1.__z_ -0.___w 0.___w"},
    };
    IRInst* a = Value("a");
    IRInst* b = Value("b");
    IRInst* c = Value("c");
    for (const Case& k : cases) {
        const bool addend = k.op == IROp::DOT2ADD_V || k.op == IROp::DOT2ADD_IEEE;
        std::vector<Src> sources = {{a, Sel("wzyx")}, {b, Sel("yyyy")}};
        if (addend) sources.push_back({c, Sel("xyzw")});
        // The dot is placed in the block first, because the rewrite happens in place and the last
        // check wants it still there, writing the same channel.
        IRInst* dot = Place(Inst(k.op, "y", sources));
        model().ConvertToDot8(dot);
        EXPECT_EQ(dot->Opcode(), Op(k.expected)) << IROpName(Op(k.op));
        EXPECT_EQ(dot->SourceCount(), 8u) << IROpName(Op(k.op));
        EXPECT_EQ(SourcesText(dot, 1, 8), k.sources) << IROpName(Op(k.op));
        EXPECT_EQ(dot->GetDestSwizzleWord(), test::Mask("y"));
        EXPECT_EQ(dot->block, block());
    }
}

// Source modifiers combine on the way through the MIX, while the prior value, clamp, output scale
// and flags belong to the dot itself and have to survive the rewrite.
TEST_F(Dots, TheDotKeepsItsResultAndReadsThroughMixes) {
    IRInst* a = Value("a");
    IRInst* b = Value("b");
    IRInst* prior = Value("p");
    // A MIX of v.y (channel x) and -w.w (channel y), read negated.
    IRInst* v = Value("v");
    IRInst* w = Value("w");
    IRInst* mix = Inst(IROp::MIX, "xy", {{v, Sel("y___")}, {w, Sel("_w__")}});
    mix->srcCount = 2;
    mix->SetNeg(2, true);
    IRInst* dot = Place(Inst(IROp::DOT3_V, "z", {{mix, Sel("xyxy")}, {b, Sel("xyzw")}}));
    dot->SetNeg(1, true);
    dot->SetAbs(2, true);
    dot->SetPriorValueParm(prior, false, compiler());
    dot->clamp = 1;
    dot->outputScale = -1;
    dot->SetFlagBit(kFlagPinned);
    dot->SetFlagBit(kFlagFixedOutput);
    (void)a;

    model().ConvertToDot8(dot);
    // Channel x reads -(v.y); channel y -(-(w.w)) = w.w; channel z v.y
    // again; b keeps its absolute value.
    EXPECT_EQ(SourcesText(dot, 1, 6), "-v.y___ |b.x___| w._w__ |b._y__| -v.__y_ |b.__z_|");
    // The four pairs fill operands 1 to 8, so the prior value moves behind them to operand 9, and
    // SourceCount includes it.
    ASSERT_EQ(dot->SourceCount(), 9u);
    EXPECT_EQ(dot->GetParm(9), prior);
    EXPECT_TRUE(dot->TestFlagBit(kFlagPriorValue));
    EXPECT_EQ(dot->clamp, 1);
    EXPECT_EQ(dot->outputScale, -1);
    EXPECT_TRUE(dot->TestFlagBit(kFlagPinned));
    EXPECT_TRUE(dot->TestFlagBit(kFlagFixedOutput));
    EXPECT_EQ(dot->GetDestSwizzleWord(), test::Mask("z"));
}

TEST_F(Dots, ConversionKeepsUseListsExact) {
    cfg()->flags |= kGraphUseLists;
    IRInst* a = Place(BundleFixture::Value());
    IRInst* b = Place(BundleFixture::Value());
    // The lists have to exist before the dot takes its sources, so that the use recorded by
    // SetParm is there for the conversion to replace.
    a->useList = GrowArray::Create(compiler()->phaseArena);
    b->useList = GrowArray::Create(compiler()->phaseArena);
    IRInst* dot = Inst(IROp::DOT4_V, "x", {});
    dot->SetParm(1, a, true, compiler());
    dot->SetParm(2, b, true, compiler());
    ASSERT_EQ(a->NumUses(cfg()->useCountBase), 1);
    model().ConvertToDot8(dot);
    // Each of the four pairs reads a once and b once. A count of 5 would mean that the use by the
    // old two-source form was left behind.
    EXPECT_EQ(a->NumUses(cfg()->useCountBase), 4);
    EXPECT_EQ(b->NumUses(cfg()->useCountBase), 4);
    EXPECT_EQ(a->useList->Size(), 4u);
}

TEST_F(Dots, DotKinds) {
    IRInst* a = Value("a");
    IRInst* b = Value("b");
    // An absSource of 0 means no absolute value, as operand 0 is the destination. Source 3 is the
    // addend of DOT2ADD_V and IR_DP3ADD.
    auto dot = [&](IROp op, uint32_t absSource) {
        IRInst* d = Inst(op, "x", {{a, Sel("xyzw")}, {b, Sel("xyzw")}, {a, Sel("zzzz")}});
        if (absSource != 0) d->SetAbs(absSource, true);
        return d;
    };
    struct Case {
        IROp op;
        uint32_t absSource;
        // One less than the number of products, or 0 if the dot cannot be split: DOT2ADD_V has two
        // products and gives 1, DOT4_V has four and gives 3. An absolute value on a source, the
        // addend included, gives 0.
        int32_t kind;
    };
    const Case cases[] = {
        {IROp::DOT2ADD_V, 0, 1}, {IROp::DOT2ADD_V, 3, 0}, {IROp::DOT2ADD_V, 1, 0}, {IROp::DOT3_V, 0, 2},
        {IROp::DOT3_V, 2, 0},    {IROp::IR_DP3ADD, 0, 2}, {IROp::DOT4_V, 0, 3},    {IROp::DOT4_V, 1, 0},
        {IROp::MUL_V, 0, 0},     {IROp::MAX4_V, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model().GetDotKind(dot(c.op, c.absSource)), c.kind) << IROpName(Op(c.op)) << " abs " << c.absSource;

    // Eight-source forms: pairs from the fourth down; a factor 0 drops its
    // pair, a factor 1 makes it an addend, any other factor (or a factor
    // that is no encoded literal) counts.
    IRInst* zero = Encoded(0);
    // Negative zero differs from zero only in the sign bit, and its pair has to be dropped just
    // the same.
    IRInst* minusZero = Encoded(0x80000000u);
    IRInst* one = Encoded(kOne);
    IRInst* three = Encoded(kThree);
    struct EightCase {
        std::vector<Pair> pairs;
        // Again the products less one. In the first case a times 0 is dropped and a times 1 is the
        // addend, leaving two products and kind 1. With a single product left, as in the fifth
        // case, the kind is 0.
        int32_t kind;
    };
    const EightCase eight[] = {
        {{{a, b}, {a, b}, {a, one}, {a, zero}}, 1},          {{{a, b}, {a, b}, {a, b}, {a, b}}, 3},
        {{{a, b}, {a, b}, {a, three}, {a, zero}}, 2},        {{{a, b}, {a, b}, {a, b}, {a, one}}, 2},
        {{{a, b}, {a, zero}, {a, minusZero}, {a, zero}}, 0}, {{{a, zero}, {a, zero}, {a, zero}, {a, zero}}, 0},
        {{{a, one}, {a, zero}, {a, zero}, {a, zero}}, 0},    {{{a, b}, {a, one}, {a, zero}, {a, zero}}, 0},
    };
    for (size_t i = 0; i < std::size(eight); ++i) {
        EXPECT_EQ(model().GetDotKind(Dot8(IROp::DOT4_8S, eight[i].pairs)), eight[i].kind) << "case " << i;
        EXPECT_EQ(model().GetDotKind(Dot8(IROp::DOT4IEEE_8S, eight[i].pairs)), eight[i].kind) << "case " << i;
    }
    // A negated 1.0 is -1.0: a product, not an addend.
    IRInst* negated = Dot8(IROp::DOT4_8S, {{a, b}, {a, b}, {a, one}, {a, zero}});
    // Operand 6 is the second factor of pair 2. As -1.0 it makes that pair a third product, so the
    // kind rises from 1 to 2.
    negated->SetNeg(6, true);
    EXPECT_EQ(model().GetDotKind(negated), 2);
    // An absolute value on a factor of the first pair stops every form.
    IRInst* absolute = Dot8(IROp::DOT4_8S, {{a, b}, {a, b}, {a, b}, {a, b}});
    absolute->SetAbs(2, true);
    EXPECT_EQ(model().GetDotKind(absolute), 0);
}

// Tests ExpandDot against the current group. The call does not add its piece to the group, so
// repeated calls can return the same channel until a test adds something.
class ExpandDots : public Dots {
protected:
    // The piece reads and writes as the contract says, and fits the group.
    void ExpectPiece(IRInst* piece, IROp op, int32_t channel, const std::string& sources) {
        // A fatal assertion leaves only this helper, not the calling test, but it does keep the
        // lines below from using a null piece.
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(piece->Opcode(), Op(op));
        // In the destination word a 0 byte marks the written channel and a 1 byte a masked one,
        // whereas placedChannels sets the written byte to 1. For channel 1 these are 0x01010001
        // and 0x00000100.
        EXPECT_EQ(piece->GetDestSwizzleWord(), 0x01010101u & ~(0xFFu << (8 * channel)));
        EXPECT_EQ(piece->placedChannels, 1u << (8 * channel));
        EXPECT_EQ(piece->GetOperand(0)->type, kRegTypeR);
        // The piece writes a register of its own, numbered by its id, and not the dot's
        // destination.
        EXPECT_EQ(piece->GetOperand(0)->number, static_cast<int32_t>(piece->Id()));
        const uint32_t inputs = op == IROp::MUL_V || op == IROp::MUL_IEEE ? 2 : 3;
        EXPECT_EQ(SourcesText(piece, 1, inputs), sources);
        EXPECT_TRUE(model().CanAddInst(piece));
    }
    // Fills the group with four constant reads (c0.x .. c3.x) in slots y
    // and z; x, w and trans stay free.
    void FourConstantReads() {
        IRInst* c[4];
        for (int32_t i = 0; i < 4; ++i) c[i] = Constant(i);
        ASSERT_TRUE(Add(Inst(IROp::ADD_V, "y", {{c[0], Sel("xxxx")}, {c[1], Sel("xxxx")}})));
        ASSERT_TRUE(Add(Inst(IROp::ADD_V, "z", {{c[2], Sel("xxxx")}, {c[3], Sel("xxxx")}})));
        // Four different constants are now read, so a piece that needs a fifth does not fit, while
        // one that reads c0.x again does.
        ASSERT_EQ(model().readCount, 4);
    }
};

TEST_F(ExpandDots, ChannelsFromXAndProductsFromTheLast) {
    IRInst* a = Value("a");
    IRInst* b = Value("b");
    IRInst* dot4 = Inst(IROp::DOT4_V, "x", {{a, Sel("xyzw")}, {b, Sel("wzyx")}});
    // Both start at -1, which is neither a product nor a channel, so the checks below can only
    // pass on values ExpandDot has written.
    int32_t component = -1, channel = -1;
    IRInst* piece = model().ExpandDot(dot4, &component, &channel);
    ExpectPiece(piece, IROp::MUL_V, 0, "a.w___ b.x___");
    EXPECT_EQ(component, 3);
    EXPECT_EQ(channel, 0);

    // With x and trans taken the product goes to y.
    IRInst* r = Value("r");
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "x", {{r, Sel("xxxx")}})));
    ASSERT_TRUE(Add(Inst(IROp::EXP, "x", {{r, Sel("yyyy")}})));
    piece = model().ExpandDot(dot4, &component, &channel);
    ExpectPiece(piece, IROp::MUL_V, 1, "a._w__ b._x__");
    EXPECT_EQ(component, 3);
    EXPECT_EQ(channel, 1);

    // A group with every slot taken gets none.
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "yzw", {{r, Sel("xyzw")}})));
    EXPECT_EQ(model().ExpandDot(dot4, &component, &channel), nullptr);
    EXPECT_EQ(model().ExpandDot(Inst(IROp::MUL_V, "x", {{a, Sel("xxxx")}, {b, Sel("xxxx")}}), &component, &channel),
              nullptr);
}

TEST_F(ExpandDots, AnEarlierProductTakesTheChannelWhenTheLastCannotBeRead) {
    FourConstantReads();
    // Product 2 would read c0.y, a fifth constant; product 1 reads c0.x.
    IRInst* k = Named(Constant(0), "c0");
    IRInst* b = Value("b");
    // Products 0 and 1 both read c0.x and product 2 reads c0.y. The fourth selector is not used by
    // a three-component dot. Product 2 is tried first and does not fit, so product 1 is given.
    IRInst* dot3 = Inst(IROp::DOT3_V, "x", {{k, Sel("xxyw")}, {b, Sel("xyzw")}});
    int32_t component = -1, channel = -1;
    IRInst* piece = model().ExpandDot(dot3, &component, &channel);
    ExpectPiece(piece, IROp::MUL_V, 0, "c0.x___ b.y___");
    EXPECT_EQ(component, 1);
}

TEST_F(ExpandDots, MultiplyAddsTakeTheAddend) {
    IRInst* a = Value("a");
    IRInst* b = Value("b");
    IRInst* c = Value("c");
    int32_t component = -1, channel = -1;
    // The addend's selection swaps z and w to show which channel is taken: DOT2ADD_V uses the
    // third, giving c.w, and IR_DP3ADD the fourth, giving c.z.
    IRInst* dot2add = Inst(IROp::DOT2ADD_V, "x", {{a, Sel("xyzw")}, {b, Sel("yxzw")}, {c, Sel("xywz")}});
    ExpectPiece(model().ExpandDot(dot2add, &component, &channel), IROp::MULADD_V, 0, "a.y___ b.x___ c.w___");
    EXPECT_EQ(component, 1);
    IRInst* dp3add = Inst(IROp::IR_DP3ADD, "x", {{a, Sel("xyzw")}, {b, Sel("yxzw")}, {c, Sel("xywz")}});
    ExpectPiece(model().ExpandDot(dp3add, &component, &channel), IROp::MULADD_V, 0, "a.z___ b.z___ c.z___");
    EXPECT_EQ(component, 2);

    // The eight-source forms of DOT2ADD: pair 2 is the addend, products 1
    // and 0 remain.
    IRInst* converted = Place(Inst(IROp::DOT2ADD_V, "x", {{a, Sel("xyzw")}, {b, Sel("yxzw")}, {c, Sel("xywz")}}));
    // After conversion the addend is c.w times 1. The piece has to take c.w directly as its third
    // source, so the result matches that of the unconverted dot.
    model().ConvertToDot8(converted);
    ExpectPiece(model().ExpandDot(converted, &component, &channel), IROp::MULADD_V, 0, "a.y___ b.x___ c.w___");
    EXPECT_EQ(component, 1);
    IRInst* ieee = Place(Inst(IROp::DOT2ADD_IEEE, "x", {{a, Sel("xyzw")}, {b, Sel("yxzw")}, {c, Sel("xywz")}}));
    model().ConvertToDot8(ieee);
    ExpectPiece(model().ExpandDot(ieee, &component, &channel), IROp::MULADD_IEEE, 0, "a.y___ b.x___ c.w___");
    EXPECT_EQ(component, 1);

    // Nothing left to give when every pair is dropped.
    IRInst* zero = Encoded(0);
    // With a factor of 0 in each pair there is neither a product nor an addend, so no piece comes
    // back even though the group is empty.
    EXPECT_EQ(
        model().ExpandDot(Dot8(IROp::DOT4_8S, {{a, zero}, {a, zero}, {a, zero}, {a, zero}}), &component, &channel),
        nullptr);
}

TEST_F(ExpandDots, TheIeeeFormGivesOnlyItsLastProduct) {
    FourConstantReads();
    // Pair 3 reads c7, a fifth constant in every channel; pair 2 reads c0.x.
    IRInst* c0 = Named(Constant(0), "c0");
    IRInst* c7 = Named(Constant(7), "c7");
    IRInst* b = Value("b");
    const std::vector<Pair> pairs = {{b, b}, {b, b}, {c0, b}, {c7, b}};
    IRInst* plain = Dot8(IROp::DOT4_8S, pairs);
    // Operand 5 is the first factor of pair 2. Dot8 made it read c0.z, which would be a fifth
    // constant too; reading c0.x shares a read the group already has.
    plain->SetSwizzleWord(5, Sel("__x_"));
    int32_t component = -1, channel = -1;
    ExpectPiece(model().ExpandDot(plain, &component, &channel), IROp::MUL_V, 0, "c0.x___ b.z___");
    EXPECT_EQ(component, 2);

    IRInst* ieee = Dot8(IROp::DOT4IEEE_8S, pairs);
    ieee->SetSwizzleWord(5, Sel("__x_"));
    // The plain form fell back from pair 3 to pair 2 on the same operands. The IEEE form may not
    // skip its last product, so it gives nothing when that one does not fit.
    EXPECT_EQ(model().ExpandDot(ieee, &component, &channel), nullptr);
}

} // namespace
} // namespace sc
