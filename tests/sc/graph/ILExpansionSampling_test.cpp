// The sampling opcodes of expansion scripts: the sample instruction, its
// sampler record from the modifier tokens, buffer loads, cube and array
// coordinates, the zeroed resources of the compile context, level-of-detail
// queries, and the resource limit.
#include "tests/sc/graph/ILExpansionTestSupport.h"

namespace sc::translation_test {
namespace {

using tevcl::il::ILOpcode;
using tevcl::il::ILShaderType;
using tevcl::il::ToU32;

std::string DeclareResource(uint32_t id, const char* type) {
    return "dcl_resource_id(" + std::to_string(id) + ")_type(" + type +
           ")_fmtx(float)_fmty(float)_fmtz(float)_fmtw(float)\n";
}

class Sampling : public ExpansionTest {
protected:
    // Runs with r1 = the coordinates; every fetch answers the coordinates
    // it read (source 1); answers r0.
    Value RunEcho(const Value& coord) {
        eval::IREvaluator e(compiler());
        e.SetRegister(0, 0, Value::Float(-7));
        e.SetRegister(0, 1, coord);
        e.SetRegister(0, 2, Value::Floats(10, 20, 30, 40));
        e.memory = [](const IRInst*, const std::vector<Value>& sources, Value* out) {
            *out = sources.at(1);
            return true;
        };
        if (!RunEvaluator(e)) return Value{};
        return e.Read(0, 0);
    }
};

TEST_F(Sampling, ASampleReadsItsCoordinatesThroughATemporaryAndNamesItsResource) {
    Build("il_ps_2_0\n" + DeclareResource(3, "2d") + "sample_resource(3)_sampler(5) r0.xy, r1\nend\n");
    EXPECT_EQ(BodyOpcodes(), "MOV_V FETCHTEXTUREMAP MOV_V");
    IRInst* fetch = First(IROp::FETCHTEXTUREMAP);
    ASSERT_NE(fetch, nullptr);
    EXPECT_EQ(fetch->AreaWord(1), 3u) << "the resource";
    EXPECT_EQ(fetch->AreaWord(2), 0u) << "a declared resource of table kind 1";
    EXPECT_EQ(graph->highestTextureStage, 3);
    ASSERT_NE(fetch->Sampler(), nullptr);
    const uint16_t defaults[16] = {3, 3, 3, 7, 7, 3, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint32_t f = 0; f < 16; ++f) EXPECT_EQ(fetch->Sampler()->fields[f], defaults[f]) << "field " << f;
    // The partial destination: the sample writes a temporary whole, a move
    // writes x and y.
    EXPECT_EQ(RunEcho(Value::Floats(0.25f, 0.5f, 0.75f, 1)).Text(), "(0.25, 0.5, -7, -7)");
}

// The resource forms' filter, address and bias fields from the primary
// modifier token, the offsets from the secondary one or the offset token;
// texld (not a resource form) takes fields 7 and 9 from bits 25 and 24.
TEST_F(Sampling, TheSamplerRecordTakesTheModifierTokens) {
    // Codes 1 -> 0, 2 -> 1, anything else -> 3: x=1, y=2, mip=5, ... .
    const uint32_t primary = 1 | 2 << 3 | 5 << 6 | 1 << 9 | 2 << 12 | 0 << 15 | 0x55u << 18;
    const uint32_t secondary = 0x00030201;
    struct Case {
        const char* what;
        std::vector<uint32_t> body;
        uint16_t want[16];
    };
    const uint32_t kP = tevcl::il::kILPrimaryModifierFollows;
    const uint32_t kS = tevcl::il::kILSecondaryModifierFollows;
    const uint32_t kO = tevcl::il::kILAddressOffsetFollows;
    const Case cases[] = {
        {"primary",
         {OpTok(ILOpcode::IL_OP_SAMPLE, 2) | kP, primary, R(0), R(1)},
         {0, 1, 1, 3, 7, 3, 0, 1, 0, 0, 0, 0x55, 0, 0, 0, 0}},
        {"secondary",
         {OpTok(ILOpcode::IL_OP_SAMPLE, 2) | kS, secondary, R(0), R(1)},
         {3, 3, 3, 7, 7, 3, 3, 1, 0, 0, 0, 0, 1, 2, 3, 0}},
        {"both, then the offset token replaces the offsets",
         {OpTok(ILOpcode::IL_OP_SAMPLE, 2) | kP | kS | kO, primary, secondary, 0x03FE01, R(0), R(1)},
         {0, 1, 1, 3, 7, 3, 0, 1, 0, 0, 0, 0x55, 1, 0xFE, 3, 0}},
        // sample_l moves source 1: field 8 = 1.
        {"sample_l",
         {OpTok(ILOpcode::IL_OP_SAMPLE_L, 2), R(0), R(1), R(2)},
         {3, 3, 3, 7, 7, 3, 3, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
        // texld: field 7 = 1 - bit 25 (bits 24 and 25 set: 0), field 9 = bit 24.
        {"texld",
         {OpTok(ILOpcode::IL_OP_TEXLD, 2) | 3u << 24, R(0), R(1)},
         {3, 3, 3, 7, 7, 3, 3, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"texld without the bits",
         {OpTok(ILOpcode::IL_OP_TEXLD, 2), R(0), R(1)},
         {3, 3, 3, 7, 7, 3, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Reset();
        ASSERT_EQ(TranslateTokens(Stream(ILShaderType::Pixel, c.body)), 0u) << c.what << Dump();
        IRInst* fetch = nullptr;
        for (IRInst* i = Body()->FirstInst(); i != nullptr && i != Body()->tail; i = i->Next())
            if (i->Sampler() != nullptr) fetch = i;
        ASSERT_NE(fetch, nullptr) << c.what << BodyOpcodes();
        for (uint32_t f = 0; f < 16; ++f) EXPECT_EQ(fetch->Sampler()->fields[f], c.want[f]) << c.what << " field " << f;
    }
}

TEST_F(Sampling, ALoadFromABufferIsABufferRead) {
    Build("il_ps_2_0\n" + DeclareResource(4, "buffer") + "load_resource(4) r0, r1\nend\n");
    EXPECT_EQ(BodyOpcodes(), "MOV_V LD_BUFFER");
    IRInst* load = First(IROp::LD_BUFFER);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->AreaWord(1), 4u);
    EXPECT_EQ(RunEcho(Value::Ints(5, 6, 7, 8)).Text(), Value::Ints(5, 6, 7, 8).Text());
    // From a texture it stays a texture load.
    Reset();
    Build("il_ps_2_0\n" + DeclareResource(4, "2d") + "load_resource(4) r0, r1\nend\n");
    EXPECT_EQ(BodyOpcodes(), "MOV_V FETCH_TEX_LOAD");
}

// A cube sample projects the direction onto its major face: for
// (1, 0.5, -0.25) the +x face, s = 0.25 and t = -0.5 over |x|, mapped to
// (s + 1) / 2 + 1 and (t + 1) / 2 + 1, face 0 in z.
TEST_F(Sampling, ACubeSampleReadsTheFaceCoordinatesOfTheDirection) {
    Build("il_ps_2_0\n" + DeclareResource(0, "cubemap") + "sample_resource(0)_sampler(0) r0, r1\nend\n");
    ASSERT_NE(First(IROp::CUBE_V), nullptr) << BodyOpcodes();
    const Value read = RunEcho(Value::Floats(1, 0.5f, -0.25f, 9));
    EXPECT_EQ(read.F(0), 1.625f);
    EXPECT_EQ(read.F(1), 1.25f);
    EXPECT_EQ(read.F(2), 0.0f);
}

// The array index of 1darray (y) and 2darray (z) samples is rounded (this
// target answers Capability139), and under option 132 moved by 0.5; a
// 1darray sample's z reads y. Loads keep their index.
TEST_F(Sampling, ArrayIndicesAreRoundedAndUnderOption132OffsetByAHalf) {
    struct Case {
        const char* type;
        const char* op;
        bool option132;
        const char* want;
    };
    const Case cases[] = {
        {"2darray", "sample_resource(1)_sampler(1)", false, "(0.25, 0.75, 3, 1)"},
        {"2darray", "sample_resource(1)_sampler(1)", true, "(0.25, 0.75, 3.5, 1)"},
        {"1darray", "sample_resource(1)_sampler(1)", false, "(0.25, 1, 1, 1)"},
        {"1darray", "sample_resource(1)_sampler(1)", true, "(0.25, 1.5, 1.5, 1)"},
        {"2darray", "load_resource(1)", true, "(0.25, 0.75, 2.75, 1)"},
    };
    for (const Case& c : cases) {
        Reset();
        compiler()->ClearOption(132);
        if (c.option132) compiler()->SetOption(132);
        Build(std::string("il_ps_2_0\n") + DeclareResource(1, c.type) + c.op + " r0, r1\nend\n");
        EXPECT_EQ(RunEcho(Value::Floats(0.25f, 0.75f, 2.75f, 1)).Text(), c.want) << c.type << " " << c.op;
    }
}

// A stage declared with the scale flag (dclpt bit 29) samples into a
// temporary that a MUL_V scales by the stored literal 0x14 | stage << 16
// before the move into the destination; the declared kind 2 gives kind
// code 1.
TEST_F(Sampling, AScaledStageMultipliesTheSampleByItsStoredLiteral) {
    const uint32_t stage = 6;
    ASSERT_EQ(Tokens({OpTok(ILOpcode::IL_OP_DCLPT, stage) | 1u << 29 | 2u << 27 | 2u << 24,
                      OpTok(ILOpcode::IL_OP_TEXLD, stage), R(0), R(1)}),
              0u)
        << Dump();
    EXPECT_EQ(BodyOpcodes(), "MOV_V FETCHTEXTUREMAP MUL_V MOV_V");
    IRInst* fetch = First(IROp::FETCHTEXTUREMAP);
    IRInst* mul = First(IROp::MUL_V);
    ASSERT_NE(mul, nullptr);
    EXPECT_EQ(fetch->AreaWord(2), 1u);
    EXPECT_EQ(mul->GetOperand(1)->reg, fetch->GetOperand(0)->reg);
    const IRInst* literal = nullptr;
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next())
            if (i->OpClass() == 32 && i->GetOperand(0)->reg == mul->GetOperand(2)->reg) literal = i;
    ASSERT_NE(literal, nullptr) << Dump();
    // One stored component, read in every channel.
    EXPECT_EQ(graph_test::LiteralText(literal), " lit(s:0x60014 - - -)");
    EXPECT_EQ(mul->GetSwizzleWord(2), 0u) << "xxxx";
}

TEST_F(Sampling, AResourceTheCompileContextZeroesReadsZero) {
    testing_support::CompileContextBuilder ctx;
    UseCompileContext(ctx.AllSlots(kContextIntSlotMap).Word(kContextZeroResourceMap, 1u << 3).Build());
    Build("il_ps_2_0\n" + DeclareResource(3, "2d") + "sample_resource(3)_sampler(0) r0, r1\nend\n");
    EXPECT_EQ(BodyOpcodes(), "MOV_V");
    EXPECT_EQ(RunEcho(Value::Float(5)).Text(), "(0, 0, 0, 0)");
    EXPECT_EQ(graph->highestTextureStage, -1) << "nothing was sampled";
}

// This target answers Capability140: the query's components come as
// 1, 0, 5, 5.
TEST_F(Sampling, GetLodSelectsItsComponentsByTheTarget) {
    std::vector<uint32_t> tokens = test::TranslateIL("il_ps_2_0\n" + DeclareResource(2, "2d") + "end\n");
    ASSERT_FALSE(tokens.empty());
    tokens.pop_back();
    tokens.insert(tokens.end(), {OpTok(ILOpcode::IL_OP_GETLOD, 2 | 2u << 8), R(0), R(1), ToU32(ILOpcode::IL_OP_END)});
    ASSERT_EQ(TranslateTokens(tokens), 0u) << Dump();
    IRInst* q = First(IROp::getlod);
    ASSERT_NE(q, nullptr) << BodyOpcodes();
    EXPECT_EQ(q->AreaWord(5), 0x05050001u);
}

// A resource or stage at or beyond the resource table is refused before
// anything reads the table (fatal error 5); the last entry is taken.
TEST_F(Sampling, AResourceAtOrBeyondTheTableIsRefused) {
    const uint32_t limit = compiler()->target->LiteralRecordCapacity();
    ASSERT_GT(limit, 1u);
    ASSERT_LT(limit, 256u);
    struct Case {
        const char* what;
        std::vector<uint32_t> body;
        uint32_t code;
    };
    const Case cases[] = {
        {"sample at the limit", {OpTok(ILOpcode::IL_OP_SAMPLE, limit), R(0), R(1)}, 5},
        {"sample past it", {OpTok(ILOpcode::IL_OP_SAMPLE, 255), R(0), R(1)}, 5},
        {"load at the limit", {OpTok(ILOpcode::IL_OP_LOAD, limit), R(0), R(1)}, 5},
        {"texld at the limit", {OpTok(ILOpcode::IL_OP_TEXLD, limit), R(0), R(1)}, 5},
        {"a level-of-detail query's stage", {OpTok(ILOpcode::IL_OP_LOD, limit), R(0), R(1)}, 5},
        {"sample of the last entry", {OpTok(ILOpcode::IL_OP_SAMPLE, limit - 1), R(0), R(1)}, 0},
        {"a stage below the limit", {OpTok(ILOpcode::IL_OP_LOD, limit - 1), R(0), R(1)}, 0},
    };
    for (const Case& c : cases) {
        Reset();
        EXPECT_EQ(TranslateTokens(Stream(ILShaderType::Pixel, c.body)), c.code) << c.what;
    }
}

} // namespace
} // namespace sc::translation_test
