// Rows of the older conversion tables, run on a split chip's pixel target
// with the table under test installed: what their expansions build and
// compute, the older texld fetches and their stage limit.
#include <cmath>

#include "sc/targets/Target.h"
#include "tests/sc/graph/ILExpansionTestSupport.h"

namespace sc::translation_test {
namespace {

using tevcl::il::ILOpcode;
using tevcl::il::ToU32;

// The pixel target of split chip kind 1, whose own table is the OXE0 pixel
// one; Install puts another table in its place for the test.
class OlderTable : public ExpansionTest {
protected:
    OlderTable() { OnKind(1); }
    void Install(ILConversionTableId id) {
        auto* target = static_cast<Target*>(compiler()->target);
        ASSERT_NE(target, nullptr);
        target->ilConversionTable = &SharedILConversionTable(id);
    }
    // r0 = x in every channel; answers r2.
    Value Run(const std::string& il, const std::vector<Value>& regs) {
        Reset();
        EXPECT_EQ(Translate(il), 0u) << il << Dump();
        eval::IREvaluator e(compiler());
        for (size_t n = 0; n < regs.size(); ++n) e.SetRegister(0, static_cast<int32_t>(n), regs[n]);
        if (!RunEvaluator(e)) return Value{};
        return e.Read(0, 2);
    }
};

// The OXE0 tables' sine and cosine are polynomials in the angle (within
// one turn around zero); NEV0's scale the angle to turns for the
// hardware's SIN and COS.
TEST_F(OlderTable, TheOlderSinesAndCosinesFollowTheirFunctions) {
    struct Case {
        ILConversionTableId table;
        const char* op;
        uint32_t channel; // the channel holding the answer
        double (*f)(double);
        double tolerance;
    };
    const Case cases[] = {
        {ILConversionTableId::Oxe0Pixel, "sin", 0, [](double x) { return std::sin(x); }, 2e-3},
        {ILConversionTableId::Oxe0Pixel, "cos", 0, [](double x) { return std::cos(x); }, 2e-3},
        {ILConversionTableId::Oxe0Pixel, "sincos", 0, [](double x) { return std::cos(x); }, 2e-3},
        {ILConversionTableId::Oxe0Pixel, "sincos", 1, [](double x) { return std::sin(x); }, 2e-3},
        {ILConversionTableId::Oxe0Vertex, "sin", 3, [](double x) { return std::sin(x); }, 2e-3},
        {ILConversionTableId::Nev0Pixel, "sin", 0, [](double x) { return std::sin(x); }, 1e-5},
        {ILConversionTableId::Nev0Pixel, "cos", 2, [](double x) { return std::cos(x); }, 1e-5},
        {ILConversionTableId::Nev0Pixel, "tan", 1, [](double x) { return std::tan(x); }, 1e-4},
    };
    for (const Case& c : cases) {
        Install(c.table);
        for (const float x : {-3.0f, -1.5f, -0.4f, 0.0f, 0.7f, 2.0f, 3.1f}) {
            if (std::string(c.op) == "tan" && std::fabs(x) > 1.4f) continue;
            const Value d = Run(std::string("il_ps_2_0\n") + c.op + " r2, r0\nend\n", {Value::Float(x)});
            EXPECT_NEAR(d.F(c.channel), c.f(x), c.tolerance)
                << static_cast<uint32_t>(c.table) << " " << c.op << "(" << x << ") channel " << c.channel;
        }
    }
}

// The pixel tables' lit, sgn, mod, trc and expp against their definitions.
TEST_F(OlderTable, ThePixelTablesVectorRowsComputeTheirDefinitions) {
    struct Case {
        const char* il;
        const char* want;
    };
    const Case cases[] = {
        // lit of (x, y, -, w): (1, max(x, 0), x > 0 and y > 0 ? y^w : 0, 1).
        {"lit r2, r3", "(1, 2, 8, 1)"},
        {"lit r2, r4", "(1, 0, 0, 1)"},
        {"sgn r2, r5", "(1, -1, 0, 1)"},
        // mod keeps the dividend's sign.
        {"mod r2, r6, r7", "(3, 2, -1, 1.5)"},
        // trc: toward zero.
        {"trc r2, r8", "(1, -1, 2, -2)"},
        // expp of w: (2^floor, fraction, 2^w, 1).
        {"expp r2, r9", "(4, 0.5, 5.65685, 1)"},
    };
    const std::vector<Value> regs = {Value::Float(0),
                                     Value::Float(0),
                                     Value::Float(0),
                                     Value::Floats(2, 4, 0, 1.5f),
                                     Value::Floats(-2, 4, 0, 1.5f),
                                     Value::Floats(3, -0.5f, 0, 1e-30f),
                                     Value::Floats(7, 7, -13, 5.5f),
                                     Value::Floats(4, 5, -6, 2),
                                     Value::Floats(1.5f, -1.5f, 2.25f, -2.75f),
                                     Value::Float(2.5f)};
    for (const ILConversionTableId table : {ILConversionTableId::Oxe0Pixel, ILConversionTableId::Nev0Pixel}) {
        Install(table);
        for (const Case& k : cases) {
            const Value d = Run(std::string("il_ps_2_0\n") + k.il + "\nend\n", regs);
            EXPECT_EQ(d.Text(), k.want) << static_cast<uint32_t>(table) << " " << k.il;
        }
    }
}

// The OXE0 vertex rows of their own: lit as one LIT_V, the length and
// distance through the square-root reciprocal on t0, sqrt likewise.
TEST_F(OlderTable, TheVertexTablesLitLengthAndSquareRoot) {
    Install(ILConversionTableId::Oxe0Vertex);
    const std::vector<Value> regs = {Value::Floats(3, 4, 12, 0), Value::Floats(0, 0, 0, 0), Value::Float(0),
                                     Value::Floats(2, 4, 0, 1.5f), Value::Float(9)};
    EXPECT_EQ(Run("il_ps_2_0\nlit r2, r3\nend\n", regs).Text(), "(1, 2, 8, 1)");
    EXPECT_EQ(BodyOpcodes(), "LIT_V");
    EXPECT_NEAR(Run("il_ps_2_0\nlen r2, r0\nend\n", regs).F(0), 13, 1e-5);
    EXPECT_NEAR(Run("il_ps_2_0\ndist r2, r0, r1\nend\n", regs).F(1), 13, 1e-5);
    EXPECT_NEAR(Run("il_ps_2_0\nsqrt r2, r4\nend\n", regs).F(1), 3, 1e-6);
}

// texldb: the coordinates and the bias in temporaries, the bias in the
// coordinates' w, one biased fetch on the stage of byte 2; with bit 25 the
// OXE0 opcode is refused and the NEV0 one fetches at an explicit level.
TEST_F(OlderTable, TexldbBuildsTheBiasedFetchOrTheLevelFetch) {
    const uint32_t stage = 3;
    ASSERT_EQ(Tokens({OpTok(ILOpcode::IL_OP_TEXLDB, stage) | 1u << 24, R(0), R(1), R(2)}), 0u) << Dump();
    EXPECT_EQ(BodyOpcodes(), "MOV_V MOV_V MOV_V FETCHTEXTUREMAPBIAS");
    IRInst* fetch = First(IROp::FETCHTEXTUREMAPBIAS);
    ASSERT_NE(fetch, nullptr);
    EXPECT_EQ(fetch->AreaWord(0), stage);
    EXPECT_EQ(fetch->AreaWord(1), stage);
    EXPECT_EQ(fetch->AreaWord(2), 2u) << "an undeclared stage: resource kind other";
    EXPECT_EQ(fetch->Sampler()->fields[7], 1u);
    EXPECT_EQ(fetch->Sampler()->fields[9], 1u) << "bit 24";
    EXPECT_EQ(graph->highestTextureStage, 3);
    {
        eval::IREvaluator e(compiler());
        e.SetRegister(0, 1, Value::Floats(0.5f, 0.25f, 0.125f, 9));
        e.SetRegister(0, 2, Value::Floats(1, 2, 3, -1.5f));
        e.memory = [](const IRInst*, const std::vector<Value>& sources, Value* out) {
            *out = sources.at(1);
            return true;
        };
        ASSERT_TRUE(RunEvaluator(e));
        EXPECT_EQ(e.Read(0, 0).Text(), "(0.5, 0.25, 0.125, -1.5)") << "the fetch reads the bias in w";
    }
    EXPECT_EQ(Tokens({OpTok(ILOpcode::IL_OP_TEXLDB, stage) | 1u << 25, R(0), R(1), R(2)}), 13u);

    Install(ILConversionTableId::Nev0Pixel);
    ASSERT_EQ(Tokens({OpTok(ILOpcode::IL_OP_TEXLDB, stage) | 1u << 25, R(0), R(1), R(2)}), 0u) << Dump();
    IRInst* lod = First(IROp::FETCHTEXTURELOD);
    ASSERT_NE(lod, nullptr) << BodyOpcodes();
    EXPECT_EQ(lod->Sampler()->fields[7], 0u) << "1 - bit 25";
}

// NEV0 texldd: three moves, the gradient fetch of the stage, a move into
// the destination; fields 9 and 7 are 1 less bits 24 and 25.
TEST_F(OlderTable, TexlddReadsCoordinatesAndBothGradients) {
    Install(ILConversionTableId::Nev0Pixel);
    ASSERT_EQ(Tokens({OpTok(ILOpcode::IL_OP_TEXLDD, 5) | 1u << 24, R(0), R(1), R(2), R(3)}), 0u) << Dump();
    EXPECT_EQ(BodyOpcodes(), "MOV_V MOV_V MOV_V FETCHTEXTUREMAPGRADIENTS MOV_V");
    IRInst* fetch = First(IROp::FETCHTEXTUREMAPGRADIENTS);
    ASSERT_NE(fetch, nullptr);
    EXPECT_EQ(fetch->AreaWord(0), 5u);
    EXPECT_EQ(fetch->Sampler()->fields[9], 0u);
    EXPECT_EQ(fetch->Sampler()->fields[7], 1u);
    eval::IREvaluator e(compiler());
    e.SetRegister(0, 1, Value::Float(1));
    e.SetRegister(0, 2, Value::Float(2));
    e.SetRegister(0, 3, Value::Float(3));
    e.memory = [](const IRInst*, const std::vector<Value>& s, Value* out) {
        *out = Value::Floats(s.at(1).F(0), s.at(2).F(0), s.at(3).F(0), 0);
        return true;
    };
    ASSERT_TRUE(RunEvaluator(e));
    EXPECT_EQ(e.Read(0, 0).Text(), "(1, 2, 3, 0)");
}

// The stage of every older fetch indexes the resource table (32 entries on
// this target): at or past its end the instruction is refused with fatal
// error 5.
TEST_F(OlderTable, AStageAtOrPastTheResourceTableIsRefused) {
    const uint32_t limit = compiler()->target->LiteralRecordCapacity();
    ASSERT_GT(limit, 0u);
    struct Case {
        const char* what;
        ILConversionTableId table;
        std::vector<uint32_t> body;
        uint32_t code;
    };
    const Case cases[] = {
        {"texld", ILConversionTableId::Oxe0Pixel, {OpTok(ILOpcode::IL_OP_TEXLD, limit), R(0), R(1)}, 5},
        {"texldb", ILConversionTableId::Oxe0Pixel, {OpTok(ILOpcode::IL_OP_TEXLDB, limit), R(0), R(1), R(2)}, 5},
        {"texldd", ILConversionTableId::Nev0Pixel, {OpTok(ILOpcode::IL_OP_TEXLDD, 200), R(0), R(1), R(2), R(3)}, 5},
        {"texldb below",
         ILConversionTableId::Nev0Pixel,
         {OpTok(ILOpcode::IL_OP_TEXLDB, limit - 1), R(0), R(1), R(2)},
         0},
        {"texld below", ILConversionTableId::Oxe0Vertex, {OpTok(ILOpcode::IL_OP_TEXLD, limit - 1), R(0), R(1)}, 0},
    };
    for (const Case& c : cases) {
        Install(c.table);
        EXPECT_EQ(Tokens(c.body), c.code) << c.what;
    }
}

// The older tables drop the resource samples; with the unified table
// installed on this target, which answers Capability139 and Capability140
// false and has no feature 132, a 2darray sample keeps its index as it
// comes, and getlod's components come as 0, 1, 5, 5.
TEST_F(OlderTable, WithoutTheCapabilitiesArraysAreNotRoundedAndGetlodKeepsItsOrder) {
    ASSERT_FALSE(compiler()->target->Capability139());
    ASSERT_FALSE(compiler()->target->Capability140());
    Install(ILConversionTableId::Unified);
    std::vector<uint32_t> dcl = test::TranslateIL(
        "il_ps_2_0\ndcl_resource_id(1)_type(2darray)_fmtx(float)_fmty(float)_fmtz(float)_fmtw(float)\nend\n");
    ASSERT_FALSE(dcl.empty());
    dcl.pop_back();
    std::vector<uint32_t> tokens = dcl;
    tokens.insert(tokens.end(), {OpTok(ILOpcode::IL_OP_SAMPLE, 1 | 1u << 8), R(0), R(1), ToU32(ILOpcode::IL_OP_END)});
    compiler()->SetOption(132);
    ASSERT_FALSE(compiler()->OptFlag(132));
    Reset();
    ASSERT_EQ(TranslateTokens(tokens), 0u) << Dump();
    EXPECT_EQ(First(IROp::RNDNE), nullptr) << Dump();
    ASSERT_NE(First(IROp::FETCHTEXTUREMAP), nullptr) << BodyOpcodes();
    eval::IREvaluator e(compiler());
    e.SetRegister(0, 1, Value::Floats(0.25f, 0.75f, 2.75f, 1));
    e.memory = [](const IRInst*, const std::vector<Value>& sources, Value* out) {
        *out = sources.at(1);
        return true;
    };
    ASSERT_TRUE(RunEvaluator(e));
    EXPECT_EQ(e.Read(0, 0).Text(), "(0.25, 0.75, 2.75, 1)");

    tokens = dcl;
    tokens.insert(tokens.end(), {OpTok(ILOpcode::IL_OP_GETLOD, 1 | 1u << 8), R(0), R(1), ToU32(ILOpcode::IL_OP_END)});
    Reset();
    ASSERT_EQ(TranslateTokens(tokens), 0u) << Dump();
    IRInst* q = First(IROp::getlod);
    ASSERT_NE(q, nullptr) << BodyOpcodes();
    EXPECT_EQ(q->AreaWord(5), 0x05050100u);
}

// The OXE0 pixel kill is a killing fetch of the resource in byte 2.
TEST_F(OlderTable, ThePixelKillIsAKillingFetch) {
    ASSERT_EQ(Tokens({OpTok(ILOpcode::IL_OP_KILL, 6), R(0)}), 0u) << Dump();
    IRInst* kill = First(IROp::FETCHTEXTUREMAPKILL);
    ASSERT_NE(kill, nullptr) << BodyOpcodes();
    EXPECT_EQ(kill->AreaWord(0), 6u);
    EXPECT_EQ(kill->AreaWord(1), 6u);
}

} // namespace
} // namespace sc::translation_test

namespace sc::translation_test {
namespace {

// set and cmp by relational code on every column of the shared forms: the
// unified target (Capability77 true) takes the set column of XS_CALL_SET,
// the pixel target (false) the compare-and-select column, and the OXE0
// vertex table's XS_CALL_SET_OLD its first column on a target answering
// true. Each must answer the relation itself.
struct FormCase {
    uint32_t kind;
    ILConversionTableId table;
};

class SetAndCompare : public ExpansionTest, public testing::WithParamInterface<FormCase> {
protected:
    SetAndCompare() { OnKind(GetParam().kind); }
    void SetUp() override {
        ExpansionTest::SetUp();
        static_cast<Target*>(compiler()->target)->ilConversionTable = &SharedILConversionTable(GetParam().table);
    }
    Value Run(const std::vector<Value>& regs) {
        eval::IREvaluator e(compiler());
        for (size_t n = 0; n < regs.size(); ++n) e.SetRegister(0, static_cast<int32_t>(n), regs[n]);
        if (!RunEvaluator(e)) return Value{};
        return e.Read(0, 0);
    }
};

bool Holds(uint32_t relop, float a, float b) {
    switch (relop) {
        case 0: return a != b;
        case 1: return a == b;
        case 2: return a >= b;
        case 3: return a > b;
        case 4: return a <= b;
        default: return a < b;
    }
}

TEST_P(SetAndCompare, EveryRelationalCodeAnswersItsRelation) {
    for (uint32_t relop = 0; relop < 6; ++relop) {
        ASSERT_EQ(Tokens({OpTok(ILOpcode::IL_OP_SET, relop), R(0), R(1), R(2)}), 0u) << relop << Dump();
        for (const auto& [a, b] : {std::pair{1.0f, 2.0f}, {2.0f, 2.0f}, {3.0f, 2.0f}, {-0.0f, 0.0f}}) {
            const Value d = Run({Value::Float(-9), Value::Float(a), Value::Float(b)});
            const float want = Holds(relop, a, b) ? 1.0f : 0.0f;
            for (uint32_t ch = 0; ch < 4; ++ch)
                EXPECT_EQ(d.F(ch), want) << "set relop " << relop << " " << a << ", " << b << " ch " << ch;
        }
        ASSERT_EQ(Tokens({OpTok(ILOpcode::IL_OP_CMP, relop), R(0), R(1), R(2), R(3)}), 0u) << relop << Dump();
        for (const float a : {-1.0f, 0.0f, 2.0f}) {
            const Value d = Run({Value::Float(-9), Value::Float(a), Value::Float(20), Value::Float(30)});
            EXPECT_EQ(d.F(0), Holds(relop, a, 0) ? 20.0f : 30.0f) << "cmp relop " << relop << " " << a;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Columns, SetAndCompare,
                         testing::Values(FormCase{5, ILConversionTableId::Unified},
                                         FormCase{1, ILConversionTableId::Oxe0Pixel},
                                         FormCase{1, ILConversionTableId::Oxe0Vertex},
                                         FormCase{5, ILConversionTableId::Oxe0Vertex}));

} // namespace
} // namespace sc::translation_test
