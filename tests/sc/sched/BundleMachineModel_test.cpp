#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BundleTestSupport.h"
#include "sc/core/Arena.h"
#include "sc/core/Swizzle.h"
#include "sc/sched/SchedGraph.h"

namespace sc {
namespace {

using test::BundleFixture;
using test::kHalf;
using test::kTwo;
using test::Sel;
using test::UnifiedKinds;

constexpr uint32_t kThree = 0x40400000u;
constexpr uint32_t kFour = 0x40800000u;
constexpr uint32_t kFive = 0x40A00000u;
constexpr uint32_t kRegTypeTBI = 63;

class BundleModel : public BundleFixture {
protected:
    void SetUp() override {
        BundleFixture::SetUp();
        Use(5);
    }
    // A value read through an index register: a projection of the given
    // index type over the index value, read with the given selector.
    IRInst* Indexed(uint32_t type, IRInst* index, uint32_t sel, int32_t valueNumber = 1) {
        IRInst* p = IRInst::Create(IROp::IR_PROJECTION, compiler());
        p->GetOperand(0)->type = type;
        p->GetOperand(0)->number = 0;
        p->valueNumber = valueNumber;
        p->SetOperandDef(1, index, compiler());
        p->SetSwizzleWord(1, sel);
        return p;
    }
    int32_t SlotOf(const IRInst* inst) const {
        for (int32_t s = 0; s < 5; ++s)
            if (model_->slots[s] == inst) return s;
        return -1;
    }
};

TEST_F(BundleModel, SlotClassesAndSlotKindsFollowTheOpcodeTable) {
    struct Case {
        IROp op;
        int32_t slotClass;
        bool vectorSlot;
    };
    const Case cases[] = {
        {IROp::ADD_V, kSlotClassFirstUnit, true},          {IROp::MOV_V, kSlotClassFirstUnit, true},
        {IROp::EXP, kSlotClassSecondUnit, false},          {IROp::RECIP_IEEE, kSlotClassSecondUnit, false},
        {IROp::MOVA_GPR_INT, kSlotClassSecondUnit, false}, {IROp::DOT4_V, kSlotClassFirstUnit, false},
        {IROp::CUBE_V, kSlotClassFirstUnit, false},        {IROp::ADD_64, kSlotClassFirstUnit, false},
        {IROp::LDS_READ, kSlotClassFirstUnit, false},      {IROp::MOVA_INT, kSlotClassFirstUnit, false},
        {IROp::MOVA_RND_V, kSlotClassFirstUnit, false},    {IROp::MOVA_FLR_V, kSlotClassFirstUnit, false},
        {IROp::INTERP_XY, kSlotClassWholeGroup, false},    {IROp::FETCHTEXTUREMAP, kSlotClassWholeGroup, false},
        {IROp::IR_LOAD_CONST, kSlotClassNone, false},      {IROp::IR_PROJECTION, kSlotClassNone, false},
    };
    for (const Case& c : cases) {
        IRInst* inst = Inst(c.op, "x", {});
        EXPECT_EQ(model().GetSlotClass(inst), c.slotClass) << IROpName(Op(c.op));
        EXPECT_EQ(model().IsVectorSlotOp(inst), c.vectorSlot) << IROpName(Op(c.op));
    }
    // A fixed output takes the whole group.
    IRInst* fixed = Inst(IROp::ADD_V, "x", {});
    fixed->SetFlagBit(kFlagFixedOutput);
    EXPECT_EQ(model().GetSlotClass(fixed), kSlotClassWholeGroup);
}

TEST_F(BundleModel, TransCapableInstructionsWriteOneChannelAndReadARegister) {
    IRInst* r = Value();
    IRInst* c[3] = {Constant(0), Constant(1), Constant(2)};
    EXPECT_TRUE(model().IsTransCapable(Inst(IROp::ADD_V, "y", {{r, Sel("yyyy")}, {c[0], Sel("xxxx")}})));
    EXPECT_FALSE(model().IsTransCapable(Inst(IROp::ADD_V, "xy", {{r, Sel("xyzw")}, {r, Sel("xyzw")}})));
    // With three operands at least one must come from a register.
    EXPECT_FALSE(model().IsTransCapable(
        Inst(IROp::MULADD_V, "x", {{c[0], Sel("xxxx")}, {c[1], Sel("xxxx")}, {c[2], Sel("xxxx")}})));
    EXPECT_TRUE(model().IsTransCapable(
        Inst(IROp::MULADD_V, "x", {{c[0], Sel("xxxx")}, {r, Sel("xxxx")}, {c[2], Sel("xxxx")}})));
    EXPECT_FALSE(model().IsTransCapable(Inst(IROp::DOT4_V, "x", {{r, Sel("xyzw")}, {r, Sel("xyzw")}})));
}

TEST_F(BundleModel, VectorInstructionsTakeTheirChannelsOrTheTransSlot) {
    IRInst* r = Value();
    IRInst* a = Inst(IROp::ADD_V, "y", {{r, Sel("yyyy")}, {r, Sel("xxxx")}});
    ASSERT_TRUE(Add(a));
    EXPECT_EQ(model().slots[kSlotY], a);
    EXPECT_FALSE(a->TestFlagBit(kFlagTransSlot));

    // y is taken: a one-channel ADD goes to trans, marked so.
    IRInst* b = Inst(IROp::ADD_V, "y", {{r, Sel("zzzz")}, {r, Sel("yyyy")}});
    ASSERT_TRUE(model().CanAddInst(b));
    EXPECT_TRUE(b->TestFlagBit(kFlagTransSlot));
    EXPECT_EQ(model().slots[kSlotTrans], nullptr); // the try is undone
    model().AddInst(b);
    EXPECT_EQ(model().slots[kSlotTrans], b);
    EXPECT_EQ(model().slots[kSlotY], a);

    // An ADD writing x and y with y taken is not trans-capable: no fit.
    IRInst* c = Inst(IROp::ADD_V, "xy", {{r, Sel("xyzw")}, {r, Sel("xyzw")}});
    EXPECT_FALSE(model().CanAddInst(c));
    // With trans also taken, a one-channel instruction into y fails too.
    EXPECT_FALSE(model().CanAddInst(Inst(IROp::MOV_V, "y", {{r, Sel("xxxx")}})));
    // x, z, w still take instructions; then the group is full.
    EXPECT_TRUE(Add(Inst(IROp::MOV_V, "xzw", {{r, Sel("xxzw")}})));
    EXPECT_TRUE(model().IsGroupFull());
    EXPECT_FALSE(model().IsGroupEmpty());
}

// A trans mark left by an earlier answer must not send the instruction to
// the trans slot once it fits its channel again (the trans slot may be
// taken by then).
TEST_F(BundleModel, AnEarlierTransAnswerDoesNotStickToTheInstruction) {
    IRInst* r = Value();
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "y", {{r, Sel("yyyy")}})));
    IRInst* b = Inst(IROp::MOV_V, "y", {{r, Sel("xxxx")}});
    ASSERT_TRUE(model().CanAddInst(b));
    ASSERT_TRUE(b->TestFlagBit(kFlagTransSlot));

    model().CloseGroup();
    IRInst* trans = Inst(IROp::EXP, "x", {{r, Sel("zzzz")}});
    ASSERT_TRUE(Add(trans));
    ASSERT_TRUE(model().CanAddInst(b));
    EXPECT_FALSE(b->TestFlagBit(kFlagTransSlot));
    model().AddInst(b);
    EXPECT_EQ(model().slots[kSlotY], b);
    EXPECT_EQ(model().slots[kSlotTrans], trans);
}

TEST_F(BundleModel, WideInstructionsNeedTheirWholeRange) {
    IRInst* r = Value();
    // A reduction takes x-w.
    IRInst* dot = Inst(IROp::DOT4_V, "x", {{r, Sel("xyzw")}, {r, Sel("wzyx")}});
    ASSERT_TRUE(Add(dot));
    for (int32_t s = kSlotX; s <= kSlotW; ++s) EXPECT_EQ(model().slots[s], dot) << s;
    EXPECT_EQ(model().slots[kSlotTrans], nullptr);
    EXPECT_FALSE(model().CanAddInst(Inst(IROp::DOT3_V, "y", {{r, Sel("xyzw")}, {r, Sel("xyzw")}})));
    model().Reset();

    // A 64-bit operation writing z and w takes the pair z-w; MUL_64 takes
    // x-w whatever it writes.
    IRInst* add64 = Inst(IROp::ADD_64, "zw", {{r, Sel("xyzw")}, {r, Sel("xyzw")}});
    ASSERT_TRUE(Add(add64));
    EXPECT_EQ(model().slots[kSlotZ], add64);
    EXPECT_EQ(model().slots[kSlotW], add64);
    EXPECT_EQ(model().slots[kSlotX], nullptr);
    EXPECT_FALSE(model().CanAddInst(Inst(IROp::MUL_64, "xy", {{r, Sel("xyzw")}, {r, Sel("xyzw")}})));
    EXPECT_TRUE(model().CanAddInst(Inst(IROp::ADD_64, "xy", {{r, Sel("xyzw")}, {r, Sel("xyzw")}})));
    model().Reset();

    // An LDS operation needs its pair free but holds only slot x.
    IRInst* lds = Inst(IROp::LDS_READ, "x", {{r, Sel("xxxx")}});
    IRInst* inY = Inst(IROp::MOV_V, "y", {{r, Sel("yyyy")}});
    ASSERT_TRUE(Add(inY));
    EXPECT_FALSE(model().CanAddInst(lds));
    model().Reset();
    ASSERT_TRUE(Add(lds));
    EXPECT_EQ(model().slots[kSlotX], lds);
    EXPECT_EQ(model().slots[kSlotY], nullptr);
    EXPECT_TRUE(Add(inY));
}

TEST_F(BundleModel, WholeGroupInstructionsAndTransOnlyOperations) {
    IRInst* r = Value();
    IRInst* interp = Inst(IROp::INTERP_XY, "xy", {{r, Sel("xyzw")}, {r, Sel("xyzw")}, {r, Sel("xyzw")}});
    ASSERT_TRUE(model().CanAddInst(interp));
    IRInst* exp = Inst(IROp::EXP, "x", {{r, Sel("xxxx")}});
    ASSERT_TRUE(Add(exp));
    EXPECT_EQ(model().slots[kSlotTrans], exp);
    EXPECT_FALSE(model().CanAddInst(interp)); // only an empty group
    EXPECT_FALSE(model().CanAddInst(Inst(IROp::RECIP_IEEE, "y", {{r, Sel("yyyy")}})));
    // Instructions taking no slot always fit.
    EXPECT_TRUE(model().CanAddInst(Literal(kTwo)));
    model().Reset();
    ASSERT_TRUE(Add(interp));
    for (IRInst* s : model().slots) EXPECT_EQ(s, interp);
}

// MOVA_GPR_INT also takes slot x on the targets with flag 0x2000000.
TEST_F(BundleModel, MovaGprIntTakesSlotXWhereTheTargetSaysSo) {
    for (uint32_t kind : UnifiedKinds()) {
        Use(kind);
        const bool alsoX = test::KindMovaGprUsesX(kind);
        EXPECT_EQ((unified()->flags & 0x2000000u) != 0, alsoX) << kind;
        IRInst* r = Value();
        IRInst* mova = Inst(IROp::MOVA_GPR_INT, "x", {{r, Sel("xxxx")}});
        ASSERT_TRUE(Add(Inst(IROp::MOV_V, "x", {{r, Sel("yyyy")}}))) << kind;
        EXPECT_EQ(model().CanAddInst(mova), !alsoX) << kind;
        model().Reset();
        ASSERT_TRUE(Add(mova)) << kind;
        EXPECT_EQ(model().slots[kSlotTrans], mova) << kind;
        EXPECT_EQ(model().slots[kSlotX], alsoX ? mova : nullptr) << kind;
    }
}

// Relative addressing: a second address load on the second generation, and
// index-register reads beside an address load, do not fit a group.
TEST_F(BundleModel, AddressLoadsAndIndexReadsOnEveryKind) {
    for (uint32_t kind : UnifiedKinds()) {
        Use(kind);
        IRInst* r = Value();
        ASSERT_TRUE(Add(Inst(IROp::MOVA_RND_V, "x", {{r, Sel("xxxx")}}))) << kind;
        EXPECT_EQ(model().hasAddressLoad, 1u);
        EXPECT_EQ(model().CanAddInst(Inst(IROp::MOVA_FLR_V, "y", {{r, Sel("yyyy")}})),
                  !test::KindIsSecondGeneration(kind))
            << kind;
        IRInst* indexed = Indexed(kRegTypeCBI, Value(), Sel("xxxx"));
        EXPECT_FALSE(model().CanAddInst(Inst(IROp::ADD_V, "z", {{indexed, Sel("zzzz")}, {r, Sel("zzzz")}}))) << kind;
    }
}

TEST_F(BundleModel, OneIndexKindAndOneIndexValuePerGroup) {
    IRInst* index = Value();
    IRInst* r = Value();
    IRInst* first = Indexed(kRegTypeCBI, index, Sel("xxxx"), 3);
    ASSERT_TRUE(Add(Inst(IROp::ADD_V, "x", {{first, Sel("xxxx")}, {r, Sel("xxxx")}})));
    EXPECT_EQ(model().indexProperty, 0x402u);
    EXPECT_EQ(model().indexDef, first);

    // The same index value and selector: fits.
    IRInst* same = Indexed(kRegTypeCBI, index, Sel("xxxx"), 4);
    EXPECT_TRUE(model().CanAddInst(Inst(IROp::ADD_V, "y", {{same, Sel("yyyy")}, {r, Sel("yyyy")}})));
    // Another index value, or another component of it: no fit.
    IRInst* other = Indexed(kRegTypeCBI, Value(), Sel("xxxx"), 4);
    EXPECT_FALSE(model().CanAddInst(Inst(IROp::ADD_V, "y", {{other, Sel("yyyy")}, {r, Sel("yyyy")}})));
    IRInst* component = Indexed(kRegTypeCBI, index, Sel("yyyy"), 4);
    EXPECT_FALSE(model().CanAddInst(Inst(IROp::ADD_V, "y", {{component, Sel("yyyy")}, {r, Sel("yyyy")}})));
    // Another index kind: no fit.
    IRInst* texture = Indexed(kRegTypeTBI, index, Sel("xxxx"));
    EXPECT_FALSE(model().CanAddInst(Inst(IROp::ADD_V, "y", {{texture, Sel("yyyy")}, {r, Sel("yyyy")}})));
    // An address load beside an index read: no fit.
    EXPECT_FALSE(model().CanAddInst(Inst(IROp::MOVA_RND_V, "y", {{r, Sel("yyyy")}})));

    // A loop-counter read (type LOOP, an index kind without an index
    // definition) decides the group's index kind alone.
    model().Reset();
    constexpr uint32_t kRegTypeLoop = 44;
    ASSERT_TRUE(Add(Inst(IROp::ADD_V, "x", {{Constant(0, {}, kRegTypeLoop), Sel("xxxx")}, {r, Sel("xxxx")}})));
    EXPECT_EQ(model().indexProperty, 0x301u);
    EXPECT_EQ(model().indexDef, nullptr);
    EXPECT_EQ(model().hasAddressLoad, 0u);
    IRInst* buffer = Indexed(kRegTypeCBI, index, Sel("xxxx"));
    EXPECT_FALSE(model().CanAddInst(Inst(IROp::ADD_V, "y", {{buffer, Sel("yyyy")}, {r, Sel("yyyy")}})));
    EXPECT_TRUE(model().CanAddInst(Inst(IROp::ADD_V, "y", {{r, Sel("yyyy")}})));

    // A buffer read without a definition decides the index kind but names
    // no index value; the first read through one names it for the group.
    model().Reset();
    IRInst* bare = Inst(IROp::ADD_V, "x", {{r, Sel("xxxx")}, {r, Sel("xxxx")}});
    bare->SetOperandDef(1, nullptr, compiler())->type = kRegTypeCBI;
    ASSERT_TRUE(Add(bare));
    EXPECT_EQ(model().indexProperty, 0x402u);
    EXPECT_EQ(model().indexDef, nullptr);
    IRInst* named = Indexed(kRegTypeCBI, index, Sel("xxxx"));
    ASSERT_TRUE(Add(Inst(IROp::ADD_V, "y", {{named, Sel("yyyy")}, {r, Sel("yyyy")}})));
    EXPECT_EQ(model().indexDef, named);
    IRInst* another = Indexed(kRegTypeCBI, Value(), Sel("xxxx"));
    EXPECT_FALSE(model().CanAddInst(Inst(IROp::ADD_V, "z", {{another, Sel("zzzz")}, {r, Sel("zzzz")}})));
}

// Three literal dwords and one LDS instruction fill the four literal
// dwords of a group.
TEST_F(BundleModel, ThreeLiteralsAndAnLdsOperationFillTheLiteralDwords) {
    IRInst* r = Value();
    ASSERT_TRUE(Add(Inst(IROp::LDS_READ, "x", {{r, Sel("xxxx")}})));
    EXPECT_EQ(model().ldsCount, 1);
    ASSERT_TRUE(Add(Inst(IROp::ADD_V, "y", {{Literal(kTwo), Sel("xxxx")}, {Literal(kThree), Sel("xxxx")}})));
    ASSERT_TRUE(Add(Inst(IROp::MUL_V, "z", {{Literal(kFour), Sel("xxxx")}, {r, Sel("zzzz")}})));
    EXPECT_EQ(model().literalCount, 3);
    EXPECT_FALSE(model().CanAddInst(Inst(IROp::MUL_V, "w", {{Literal(kFive), Sel("xxxx")}, {r, Sel("wwww")}})));
    EXPECT_TRUE(model().CanAddInst(Inst(IROp::MUL_V, "w", {{Literal(kThree), Sel("xxxx")}, {r, Sel("wwww")}})));
    EXPECT_EQ(model().literalCount, 3); // the tries leave the table as it was
}

// Inline constants cost nothing; which values are inline depends on the
// operation (and, for moves, on the literal's kind).
TEST_F(BundleModel, InlineConstantsDependOnTheOperation) {
    struct Case {
        IROp op;
        uint32_t value;
        uint32_t kind; // 2 float bits, 3 integer
        int32_t literals;
    };
    const Case cases[] = {
        {IROp::ADD_V, kHalf, 2, 0},       {IROp::ADD_V, 0xBF000000u, 2, 0}, {IROp::ADD_V, 0xBF800000u, 2, 0},
        {IROp::ADD_V, 0x80000000u, 2, 1}, {IROp::ADD_V, 1u, 2, 1},          {IROp::ADD_V, kTwo, 2, 1},
        {IROp::ADDi, kHalf, 3, 1},        {IROp::ADDi, 1u, 3, 0},           {IROp::ADDi, 0xFFFFFFFFu, 3, 0},
        {IROp::MOV_V, 1u, 3, 0},          {IROp::MOV_V, 1u, 2, 1},          {IROp::MOV_V, 0xFFFFFFFFu, 3, 0},
        {IROp::MOV_V, kHalf, 3, 1},       {IROp::MOV_V, kHalf, 2, 0},
    };
    for (const Case& c : cases) {
        model().Reset();
        IRInst* lit = Literal(c.value, c.kind);
        std::vector<Src> sources = {{lit, Sel("xxxx")}};
        if (c.op != IROp::MOV_V) sources.push_back({Value(), Sel("xxxx")});
        ASSERT_TRUE(Add(Inst(c.op, "x", sources))) << IROpName(Op(c.op)) << " " << std::hex << c.value;
        EXPECT_EQ(model().literalCount, c.literals) << IROpName(Op(c.op)) << " " << std::hex << c.value;
        EXPECT_EQ(model().readCount, 0);
    }
}

// 0.5 read from a C register with that component known costs no read; the
// same bits read by an integer operation are a literal candidate.
TEST_F(BundleModel, AKnownHalfInAConstantRegister) {
    IRInst* c = Constant(7, {{0, kHalf}});
    ASSERT_TRUE(Add(Inst(IROp::ADD_V, "x", {{c, Sel("xxxx")}, {Value(), Sel("xxxx")}})));
    EXPECT_EQ(model().readCount, 0);
    model().Reset();
    ASSERT_TRUE(Add(Inst(IROp::ADDi, "x", {{c, Sel("xxxx")}, {Value(), Sel("xxxx")}})));
    ASSERT_EQ(model().readCount, 1);
    EXPECT_EQ(model().readAddress[0], 7);
    EXPECT_EQ(model().readChannel[0], 0);
    EXPECT_EQ(model().readIsLiteral[0], 1);
    EXPECT_EQ(model().readValue[0], kHalf);
    EXPECT_EQ(model().literalCount, 0); // a free constant read serves it
}

TEST_F(BundleModel, ConstantReadRecordsAndTheirAddresses) {
    IRInst* index = Value();
    IRInst* cbi = Indexed(kRegTypeCBI, index, Sel("xxxx"), 5);
    IRInst* cli = Indexed(45, index, Sel("xxxx"), 6);
    IRInst* c = Constant(3);
    // x, y, z, w outermost, then source by source; a component read twice
    // is one read.
    ASSERT_TRUE(Add(Inst(IROp::MULADD_V, "xy", {{c, Sel("zx__")}, {cbi, Sel("yy__")}, {c, Sel("zw__")}})));
    ASSERT_EQ(model().readCount, 4);
    const int32_t wantAddress[] = {3, 261, 3, 3};
    const int32_t wantChannel[] = {2, 1, 0, 3};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(model().readAddress[i], wantAddress[i]) << i;
        EXPECT_EQ(model().readChannel[i], wantChannel[i]) << i;
        EXPECT_EQ(model().readIsLiteral[i], 0) << i;
    }
    // A loop-indexed read counts at 512 + its value number.
    model().Reset();
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "x", {{cli, Sel("xxxx")}})));
    EXPECT_EQ(model().readAddress[0], 512 + 6);
}

// AddInst of a candidate that fitted takes the constant reads its try
// found, unless the candidate changed or another instruction was added in
// between.
TEST_F(BundleModel, AnAddedCandidateCountsTheConstantReadsItHasWhenAdded) {
    struct Case {
        const char* what;
        int32_t reboundTo; // the constant source 1 reads when added; -1 kept
        bool otherFirst;   // an instruction reading c7 is added in between
        std::vector<int32_t> addresses;
    };
    const Case cases[] = {
        {"unchanged", -1, false, {5}},
        {"source rebound", 6, false, {6}},
        {"another added first", -1, true, {7, 5}},
        {"both", 6, true, {7, 6}},
    };
    for (const Case& c : cases) {
        model().Reset();
        IRInst* candidate = Inst(IROp::ADD_V, "x", {{Constant(5), Sel("xxxx")}, {Value(), Sel("xxxx")}});
        ASSERT_TRUE(model().CanAddInst(candidate)) << c.what;
        if (c.reboundTo >= 0) candidate->SetOperandDef(1, Constant(c.reboundTo), compiler());
        if (c.otherFirst) model().AddInst(Inst(IROp::MOV_V, "y", {{Constant(7), Sel("xxxx")}}));
        model().AddInst(candidate);
        ASSERT_EQ(model().readCount, static_cast<int32_t>(c.addresses.size())) << c.what;
        for (size_t i = 0; i < c.addresses.size(); ++i) EXPECT_EQ(model().readAddress[i], c.addresses[i]) << c.what;
    }
}

// Five distinct constant-file reads do not fit, unless the known ones can
// become literal dwords once four reads use the constant ports.
TEST_F(BundleModel, FiveConstantReads) {
    IRInst* c[3] = {Constant(0), Constant(1), Constant(2)};
    auto three = [&]() {
        model().Reset();
        ASSERT_TRUE(Add(Inst(IROp::MULADD_V, "x", {{c[0], Sel("xxxx")}, {c[1], Sel("xxxx")}, {c[2], Sel("xxxx")}})));
    };
    three();
    EXPECT_FALSE(model().CanAddInst(Inst(IROp::ADD_V, "y", {{Constant(3), Sel("yyyy")}, {Constant(4), Sel("yyyy")}})));
    three();
    IRInst* known3 = Constant(3, {{1, kTwo}});
    IRInst* known4 = Constant(4, {{1, kThree}});
    ASSERT_TRUE(Add(Inst(IROp::ADD_V, "y", {{known3, Sel("yyyy")}, {known4, Sel("yyyy")}})));
    // c3.y takes the fourth port, c4.y a literal dword.
    ASSERT_EQ(model().literalCount, 1);
    EXPECT_EQ(model().literals[0].value, kThree);
    three();
    EXPECT_TRUE(model().CanAddInst(Inst(IROp::ADD_V, "y", {{Constant(3), Sel("yyyy")}, {known4, Sel("yyyy")}})));
}

// An instruction that reads no constant still has the group's reads
// checked: five reads the ports cannot serve make it not fit; an empty
// state stays empty.
TEST_F(BundleModel, AnInstructionWithoutConstantReadsIsCheckedAgainstTheGroup) {
    IRInst* plain = Inst(IROp::ADD_V, "y", {{Value(), Sel("yyyy")}, {Value(), Sel("yyyy")}});
    EXPECT_TRUE(model().CollectGroupReads(plain, 0));
    EXPECT_EQ(model().readCount, 0);
    EXPECT_EQ(model().literalCount, 0);

    model().readCount = 5;
    for (int32_t r = 0; r < 5; ++r) {
        model().readAddress[r] = r;
        model().readChannel[r] = 0;
        model().readIsLiteral[r] = 0;
        model().readValue[r] = 0;
    }
    EXPECT_FALSE(model().CollectGroupReads(plain, 0));
    EXPECT_EQ(model().readCount, 5);
    // Four of them fit the ports.
    model().readCount = 4;
    EXPECT_TRUE(model().CollectGroupReads(plain, 0));
}

TEST(BundleGroupReads, CheckAluGroupReadsServesPortsThenLiterals) {
    struct Read {
        int32_t address, channel;
        bool literal;
        uint32_t value;
    };
    struct Case {
        const char* name;
        std::vector<Read> reads;
        std::vector<GroupLiteral> literals;
        int32_t reserved;
        bool fits;
        std::vector<uint32_t> literalsAfter;
    };
    const Case cases[] = {
        {"four ports", {{0, 0, false, 0}, {1, 0, false, 0}, {2, 0, false, 0}, {3, 0, false, 0}}, {}, 0, true, {}},
        {"five ports",
         {{0, 0, false, 0}, {1, 0, false, 0}, {2, 0, false, 0}, {3, 0, false, 0}, {4, 0, false, 0}},
         {},
         0,
         false,
         {}},
        {"candidates in key order: the lower key takes the port",
         {{0, 0, false, 0}, {1, 0, false, 0}, {2, 0, false, 0}, {9, 0, true, 0xA}, {2, 1, true, 0xB}},
         {},
         0,
         true,
         {0xA}},
        {"equal keys keep their order",
         {{0, 0, false, 0}, {1, 0, false, 0}, {2, 0, false, 0}, {5, 1, true, 0xC}, {5, 1, true, 0xD}},
         {},
         0,
         true,
         {0xD}},
        {"a value in the table costs nothing",
         {{0, 0, false, 0}, {1, 0, false, 0}, {2, 0, false, 0}, {3, 0, false, 0}, {7, 0, true, 0xE}},
         {{1, 0}, {2, 0}, {3, 0}, {0xE, 0}},
         0,
         true,
         {1, 2, 3, 0xE}},
        {"a candidate equal to an appended one",
         {{0, 0, false, 0}, {1, 0, false, 0}, {2, 0, false, 0}, {3, 0, false, 0}, {7, 0, true, 0xF}, {8, 0, true, 0xF}},
         {},
         0,
         true,
         {0xF}},
        {"the placeholder dword serves no value",
         {{0, 0, false, 0}, {1, 0, false, 0}, {2, 0, false, 0}, {3, 0, false, 0}, {7, 0, true, 0}},
         {{0, 1}},
         0,
         true,
         {0, 0}},
        {"no dword left with the reserved ones",
         {{0, 0, false, 0}, {1, 0, false, 0}, {2, 0, false, 0}, {3, 0, false, 0}, {7, 0, true, 0x11}},
         {{1, 0}, {2, 0}, {3, 0}},
         1,
         false,
         {1, 2, 3}},
        {"the last dword",
         {{0, 0, false, 0}, {1, 0, false, 0}, {2, 0, false, 0}, {3, 0, false, 0}, {7, 0, true, 0x11}},
         {{1, 0}, {2, 0}},
         1,
         true,
         {1, 2, 0x11}},
    };
    for (const Case& c : cases) {
        int32_t addresses[kGroupReadCapacity], channels[kGroupReadCapacity];
        uint8_t isLiteral[kGroupReadCapacity];
        uint32_t values[kGroupReadCapacity];
        const int32_t n = static_cast<int32_t>(c.reads.size());
        for (int32_t i = 0; i < n; ++i) {
            addresses[i] = c.reads[i].address;
            channels[i] = c.reads[i].channel;
            isLiteral[i] = c.reads[i].literal ? 1 : 0;
            values[i] = c.reads[i].value;
        }
        GroupLiteral literals[kGroupLiteralCapacity] = {};
        int32_t count = static_cast<int32_t>(c.literals.size());
        for (int32_t i = 0; i < count; ++i) literals[i] = c.literals[i];
        EXPECT_EQ(CheckAluGroupReads(&count, literals, n, addresses, channels, isLiteral, values, c.reserved, nullptr),
                  c.fits)
            << c.name;
        ASSERT_EQ(count, static_cast<int32_t>(c.literalsAfter.size())) << c.name;
        for (int32_t i = 0; i < count; ++i) EXPECT_EQ(literals[i].value, c.literalsAfter[i]) << c.name << " " << i;
    }
    // More reads than the arrays hold are refused before they are read.
    int32_t count = 0;
    GroupLiteral literals[kGroupLiteralCapacity] = {};
    EXPECT_FALSE(
        CheckAluGroupReads(&count, literals, kGroupReadCapacity + 1, nullptr, nullptr, nullptr, nullptr, 0, nullptr));
}

// On kind 10 and kind 11 the constant reads of a group come in at most two
// xy/zw halves.
TEST_F(BundleModel, ConstantHalvesOnEveryKind) {
    for (uint32_t kind : UnifiedKinds()) {
        Use(kind);
        const bool halves = test::KindHasHalfReads(kind);
        IRInst* c0 = Constant(0);
        IRInst* c1 = Constant(1);
        IRInst* r = Value();
        // c0.x, c0.z, c1.x: three halves.
        IRInst* three = Inst(IROp::MULADD_V, "x", {{c0, Sel("xxxx")}, {c0, Sel("zzzz")}, {c1, Sel("xxxx")}});
        EXPECT_EQ(model().CanAddInst(three), !halves) << kind;
        // c0.x, c0.y, c1.z: two.
        IRInst* two = Inst(IROp::MULADD_V, "x", {{c0, Sel("xxxx")}, {c0, Sel("yyyy")}, {c1, Sel("zzzz")}});
        EXPECT_TRUE(model().CanAddInst(two)) << kind;
        // A known component outside the two halves needs a literal dword.
        ASSERT_TRUE(Add(two)) << kind;
        IRInst* known = Constant(2, {{0, kTwo}});
        ASSERT_TRUE(Add(Inst(IROp::ADD_V, "y", {{known, Sel("xxxx")}, {r, Sel("yyyy")}}))) << kind;
        EXPECT_EQ(model().literalCount, halves ? 1 : 0) << kind;
    }
}

// The program's deferred literal keeps one placeholder dword per group.
TEST_F(BundleModel, TheDeferredLiteralTakesOnePlaceholderDword) {
    IRInst* deferred = Constant(40, {}, kRegTypeK, 3);
    graph_.deferredLiteral = deferred;
    IRInst* r = Value();
    ASSERT_TRUE(Add(Inst(IROp::ADDi, "x", {{deferred, Sel("xxxx")}, {r, Sel("xxxx")}})));
    ASSERT_EQ(model().literalCount, 1);
    EXPECT_EQ(model().literals[0].placeholder, 1u);
    ASSERT_TRUE(Add(Inst(IROp::ADDi, "y", {{deferred, Sel("yyyy")}, {r, Sel("yyyy")}})));
    EXPECT_EQ(model().literalCount, 1);
    EXPECT_EQ(model().readCount, 0);
    // Three more dwords fit beside it, a fourth does not.
    ASSERT_TRUE(Add(Inst(IROp::ADD_V, "z", {{Literal(kTwo), Sel("xxxx")}, {Literal(kThree), Sel("xxxx")}})));
    ASSERT_TRUE(Add(Inst(IROp::ADD_V, "w", {{Literal(kFour), Sel("xxxx")}, {r, Sel("wwww")}})));
    EXPECT_FALSE(model().CanAddInst(Inst(IROp::MUL_V, "x", {{Literal(kFive), Sel("xxxx")}, {r, Sel("xxxx")}})));
    model().CloseGroup();
    EXPECT_EQ(model().literals[0].placeholder, 0u);
}

// Literal candidates whose values are already literal dwords count against
// no limit; a read the arrays cannot hold makes the instruction not fit,
// and nothing is written past the arrays.
TEST_F(BundleModel, ReadsBeyondTheArraysDoNotFit) {
    constexpr uint32_t kValue = 0x41200000u; // 10.0
    auto known = [&](int32_t number) { return Constant(number, {{0, kValue}, {1, kValue}, {2, kValue}, {3, kValue}}); };
    // The eight-factor dot product over known C registers: 32 reads.
    std::vector<Src> factors;
    for (int32_t i = 0; i < 8; ++i) factors.push_back({known(i), Sel("xyzw")});
    IRInst* dot = Inst(IROp::DOT4_8S, "x", factors);
    ASSERT_TRUE(Add(Inst(IROp::EXP, "x", {{Literal(kValue), Sel("xxxx")}})));
    ASSERT_EQ(model().literalCount, 1);
    EXPECT_FALSE(model().CanAddInst(dot));
    // The fields behind the read arrays are untouched.
    EXPECT_EQ(model().readCount, 0);
    EXPECT_EQ(model().literalCount, 1);
    EXPECT_EQ(model().literals[0].value, kValue);
    EXPECT_EQ(model().literals[0].placeholder, 0u);
    for (int32_t i = 1; i < kGroupLiteralCapacity; ++i) EXPECT_EQ(model().literals[i].value, 0u) << i;
    EXPECT_EQ(model().ldsCount, 0);
    EXPECT_EQ(model().hasAddressLoad, 0u);
    EXPECT_EQ(model().indexProperty, 0u);
    EXPECT_EQ(model().indexDef, nullptr);
    EXPECT_EQ(model().aluClauseOpen, 1);

    // A full group: twelve reads in x-w and three in trans fit (15); four in
    // trans (16) do not.
    model().Reset();
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "x", {{Literal(kValue), Sel("xxxx")}})));
    ASSERT_TRUE(
        Add(Inst(IROp::MULADD_V, "yzw", {{known(0), Sel("xyzw")}, {known(1), Sel("xyzw")}, {known(2), Sel("xyzw")}})));
    EXPECT_EQ(model().readCount, 12);
    IRInst* fifteen = Inst(IROp::RECIP_IEEE, "x", {{known(3), Sel("xyz_")}});
    IRInst* sixteen = Inst(IROp::RECIP_IEEE, "x", {{known(3), Sel("xyzw")}});
    EXPECT_FALSE(model().CanAddInst(sixteen));
    EXPECT_TRUE(model().CanAddInst(fifteen));
    EXPECT_EQ(model().readCount, 12);
    model().AddInst(fifteen);
    EXPECT_EQ(model().readCount, kGroupReadCapacity);
    EXPECT_EQ(model().literalCount, 1);
}

// An eight-factor dot product whose factors are eight different values of
// one component fits no group, not even an empty one, on any kind: the
// scheduler must expand it or give up (it cannot wait for room).
TEST_F(BundleModel, AnEightFactorDotOverOneBankFitsNoGroup) {
    for (uint32_t kind : UnifiedKinds()) {
        Use(kind);
        std::vector<Src> factors;
        for (int32_t i = 0; i < 8; ++i) factors.push_back({Value(), Sel("xxxx")});
        EXPECT_FALSE(model().CanAddInst(Inst(IROp::DOT4_8S, "x", factors))) << kind;
        EXPECT_TRUE(model().IsGroupEmpty()) << kind;
        // Read through their own components (one pair per slot), they fit.
        std::vector<Src> spread;
        for (int32_t i = 0; i < 8; ++i) spread.push_back({Value(), Sel("xyzw")});
        EXPECT_TRUE(model().CanAddInst(Inst(IROp::DOT4_8S, "x", spread))) << kind;
    }
}

TEST_F(BundleModel, ReturningLdsOperationsNeedClauseRoom) {
    IRInst* r = Value();
    IRInst* read = Inst(IROp::LDS_READ, "x", {{r, Sel("xxxx")}});
    IRInst* write = Inst(IROp::LDS_WRITE, "x", {{r, Sel("xxxx")}, {r, Sel("yyyy")}});
    IRInst* returning = Inst(IROp::LDS_READ_ADD, "x", {{r, Sel("xxxx")}, {r, Sel("yyyy")}});
    model().clauseGroups = 28;
    EXPECT_FALSE(model().CanAddInst(read));
    EXPECT_FALSE(model().CanAddInst(returning));
    EXPECT_TRUE(model().CanAddInst(write));
    model().clauseGroups = 27;
    EXPECT_TRUE(model().CanAddInst(read));
    // Slots: queued results + clause slots + 8 may not pass 128.
    model().clauseGroups = 0;
    model().clauseSlots = 119;
    model().pendingLdsReads = 2;
    EXPECT_FALSE(model().CanAddInst(read));
    model().pendingLdsReads = 1;
    EXPECT_TRUE(model().CanAddInst(read));
    // Queued results are counted as they come and go.
    model().Reset();
    ASSERT_TRUE(Add(read));
    EXPECT_EQ(model().pendingLdsReads, 1);
    ASSERT_TRUE(Add(Inst(IROp::LDS_QPOP, "y", {{r, Sel("yyyy")}})));
    EXPECT_EQ(model().pendingLdsReads, 0);
    ASSERT_TRUE(Add(Inst(IROp::LDS_QPOP, "z", {{r, Sel("zzzz")}})));
    EXPECT_EQ(model().pendingLdsReads, 0);
}

TEST_F(BundleModel, AddInstOpensAClauseAndFetchesInterruptIt) {
    IRInst* r = Value();
    IRInst* first = Inst(IROp::MOV_V, "x", {{r, Sel("xxxx")}});
    IRInst* second = Inst(IROp::MOV_V, "y", {{r, Sel("yyyy")}});
    ASSERT_TRUE(Add(first));
    ASSERT_TRUE(Add(second));
    EXPECT_TRUE(first->TestFlagBit(kFlagOpensPhase));
    EXPECT_FALSE(second->TestFlagBit(kFlagOpensPhase));
    EXPECT_EQ(model().aluClauseOpen, 1);
    model().CloseGroup();
    IRInst* third = Inst(IROp::MOV_V, "x", {{r, Sel("xxxx")}});
    ASSERT_TRUE(Add(third));
    EXPECT_FALSE(third->TestFlagBit(kFlagOpensPhase)); // the clause goes on
    model().CloseGroup();
    IRInst* fetch = Inst(IROp::FETCHTEXTUREMAP, "xyzw", {{r, Sel("xyzw")}});
    ASSERT_TRUE(Add(fetch));
    EXPECT_EQ(model().aluClauseOpen, 0);
    EXPECT_FALSE(fetch->TestFlagBit(kFlagOpensPhase));
    model().CloseGroup();
    EXPECT_EQ(model().clauseSlots, 0);
    IRInst* after = Inst(IROp::MOV_V, "x", {{r, Sel("xxxx")}});
    ASSERT_TRUE(Add(after));
    EXPECT_TRUE(after->TestFlagBit(kFlagOpensPhase));
}

class BundlePlacement : public BundleModel {
protected:
    SchedNode* Node(IRInst* inst) {
        SchedNode* n = SchedNode::Create(compiler()->phaseArena, inst, position_++);
        n->slotClass = model().GetSlotClass(inst);
        return n;
    }
    int32_t Place(IRInst* inst) { return model().PlaceInSlot(Node(inst), &group_); }
    size_t OverflowSize() const {
        size_t n = 0;
        for (DListNode* p = group_.overflow.First(); p->next != nullptr; p = p->next) ++n;
        return n;
    }

    IssueGroup group_;
    int32_t position_ = 0;
};

TEST_F(BundlePlacement, IssuedNodesTakeTheirEntries) {
    IRInst* r = Value();
    EXPECT_EQ(Place(Literal(kTwo)), -1);
    EXPECT_EQ(OverflowSize(), 1u);
    IRInst* none = Inst(IROp::ADD_V, "", {{r, Sel("xxxx")}, {r, Sel("xxxx")}});
    EXPECT_EQ(Place(none), -1);
    EXPECT_TRUE(none->TestFlagBit(16));
    EXPECT_EQ(OverflowSize(), 2u);
    IRInst* exp = Inst(IROp::EXP, "z", {{r, Sel("xxxx")}});
    EXPECT_EQ(Place(exp), kSlotTrans);
    EXPECT_TRUE(exp->TestFlagBit(kFlagTransSlot));
    IRInst* y = Inst(IROp::ADD_V, "yz", {{r, Sel("xxxx")}, {r, Sel("xxxx")}});
    EXPECT_EQ(Place(y), kSlotY);
    EXPECT_EQ(group_.slot[kSlotY]->inst, y);
    EXPECT_EQ(Place(Inst(IROp::MOV_V, "xw", {{r, Sel("xxxx")}})), kSlotX);
    group_.Clear();

    // An LDS operation takes x and counts as writing x only; a vector
    // instruction meeting a written channel goes to trans.
    EXPECT_EQ(Place(Inst(IROp::LDS_READ, "z", {{r, Sel("xxxx")}})), kSlotX);
    EXPECT_EQ(Place(Inst(IROp::MOV_V, "z", {{r, Sel("xxxx")}})), kSlotZ);
    IRInst* overlap = Inst(IROp::MOV_V, "x", {{r, Sel("xxxx")}});
    EXPECT_EQ(Place(overlap), kSlotTrans);
    EXPECT_TRUE(overlap->TestFlagBit(kFlagTransSlot));
    group_.Clear();

    // A reduction in an entry counts as writing every channel.
    EXPECT_EQ(Place(Inst(IROp::DOT4_V, "x", {{r, Sel("xyzw")}, {r, Sel("xyzw")}})), kSlotX);
    EXPECT_EQ(Place(Inst(IROp::MOV_V, "w", {{r, Sel("xxxx")}})), kSlotTrans);
    group_.Clear();

    // Fetches and whole-group instructions take x; a trans mark decides.
    EXPECT_EQ(Place(Inst(IROp::FETCHTEXTUREMAP, "xyzw", {{r, Sel("xyzw")}})), kSlotX);
    EXPECT_EQ(Place(Inst(IROp::INTERP_XY, "xy", {{r, Sel("xyzw")}})), kSlotX);
    IRInst* marked = Inst(IROp::MOV_V, "y", {{r, Sel("xxxx")}});
    marked->SetFlagBit(kFlagTransSlot);
    EXPECT_EQ(Place(marked), kSlotTrans);
}

TEST_F(BundleModel, VacancyOfTheGroup) {
    GroupVacancy v;
    EXPECT_TRUE(model().GetGroupVacancy(&v));
    EXPECT_EQ(std::vector<uint8_t>(v.slotFree, v.slotFree + 4), (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(v.transFree, 1);
    EXPECT_EQ(v.allMovable, 1);

    IRInst* r = Value();
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "x", {{r, Sel("xxxx")}})));
    ASSERT_TRUE(model().GetGroupVacancy(&v));
    EXPECT_EQ(std::vector<uint8_t>(v.slotFree, v.slotFree + 4), (std::vector<uint8_t>{0, 1, 1, 1}));
    EXPECT_EQ(v.allMovable, 1);
    ASSERT_TRUE(Add(Inst(IROp::ADD_V, "yz", {{r, Sel("xyzw")}, {r, Sel("xyzw")}})));
    ASSERT_TRUE(model().GetGroupVacancy(&v));
    EXPECT_EQ(v.allMovable, 0);

    // A constant read that cannot become a literal dword: no room.
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "w", {{Constant(4), Sel("xxxx")}})));
    EXPECT_FALSE(model().GetGroupVacancy(&v));
    EXPECT_EQ(v.slotFree[3], 0);

    // Literal candidates fill a copy of the literal table; once four
    // entries are used, a candidate must equal one of them.
    model().Reset();
    ASSERT_TRUE(Add(Inst(IROp::ADD_V, "x", {{Literal(kTwo), Sel("xxxx")}, {Literal(kThree), Sel("xxxx")}})));
    ASSERT_TRUE(Add(Inst(IROp::ADD_V, "y", {{Literal(kFour), Sel("xxxx")}, {r, Sel("xxxx")}})));
    ASSERT_TRUE(Add(Inst(IROp::ADDi, "z", {{Constant(5, {{0, 0x77u}}), Sel("xxxx")}, {r, Sel("xxxx")}})));
    EXPECT_EQ(model().literalCount, 3);
    EXPECT_TRUE(model().GetGroupVacancy(&v)); // the candidate takes the fourth entry
    EXPECT_EQ(model().literalCount, 3);       // on a copy
    ASSERT_TRUE(Add(Inst(IROp::ADDi, "w", {{Constant(6, {{0, 0x99u}}), Sel("xxxx")}, {r, Sel("xxxx")}})));
    EXPECT_FALSE(model().GetGroupVacancy(&v)); // a fifth entry is needed
    model().Reset();
    ASSERT_TRUE(Add(Inst(IROp::ADD_V, "x", {{Literal(kTwo), Sel("xxxx")}, {Literal(kThree), Sel("xxxx")}})));
    ASSERT_TRUE(Add(Inst(IROp::ADD_V, "y", {{Literal(kFour), Sel("xxxx")}, {Literal(kFive), Sel("xxxx")}})));
    ASSERT_TRUE(Add(Inst(IROp::ADDi, "z", {{Constant(6, {{0, kTwo}}), Sel("xxxx")}, {r, Sel("xxxx")}})));
    EXPECT_TRUE(model().GetGroupVacancy(&v)); // equal to an entry
    // A full group has no vacancy.
    model().Reset();
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "xyzw", {{r, Sel("xyzw")}})));
    ASSERT_TRUE(Add(Inst(IROp::EXP, "x", {{r, Sel("xxxx")}})));
    EXPECT_FALSE(model().GetGroupVacancy(&v));
}

TEST_F(BundleModel, AddressLoadsFromMakeMova) {
    IRInst* existing = Inst(IROp::MOVA_INT, "x", {});
    EXPECT_EQ(model().MakeMova(existing, true, true, true), existing);
    EXPECT_EQ(existing->RoundingByte(), 1u);
    EXPECT_EQ(model().MakeMova(existing, false, true, true)->RoundingByte(), 0u);
    struct Case {
        bool rounding, integer, targetOpcode;
        uint32_t opcode;
    };
    const Case cases[] = {
        {true, false, false, Op(IROp::MOVA_RND_V)},
        {false, false, true, Op(IROp::MOVA_FLR_V)},
        {true, true, false, Op(IROp::MOVA_INT)},
        {false, true, true, unified()->GetAddressLoadOpcode()},
    };
    for (const Case& c : cases) {
        IRInst* m = model().MakeMova(nullptr, c.rounding, c.integer, c.targetOpcode);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Opcode(), c.opcode);
        EXPECT_EQ(m->RoundingByte(), c.rounding ? 1u : 0u);
        EXPECT_EQ(m->block, nullptr);
    }
}

} // namespace
} // namespace sc
