/*
 * Feeds short assembly texts to the listing scanner and checks the tokens, values, line numbers
 * and overflow flags that come back. The tests reach the scanner through Lex, which resets the
 * global assembler state, installs a builder, begins the scan, pulls tokens until End and then
 * detaches the builder again. Two table-driven groups cover texts that form one token and texts
 * that split into several. The remaining tests check the keyword and name tables directly, the
 * scan modes that depend on the builder, the register marks left in it, and one complete listing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tools/listasm/AsmBuilder.h"
#include "tools/listasm/AsmKeywords.h"
#include "tools/listasm/AsmScanner.h"
#include "tools/listasm/AsmState.h"

namespace {

using tevcl::listasm::AsmToken;
using namespace tevcl::listasm;

// One token together with a copy of the scanner's value record. The copy is needed because the
// scanner reports through a single slot in the global state, which Lex reads again after the
// following call.
struct Lexed {
    AsmToken token;
    uint32_t value;
    uint32_t line;
    bool overflow;
};

// Scans the whole text; the builder gives the swizzle mode and the shader type.
std::vector<Lexed> Lex(const std::string& text, bool swizzle = false, uint32_t type = kAsmPixel,
                       AsmBuilder* builder = nullptr) {
    // The state is global and outlives a test, so a scan starts by resetting it. The builder goes
    // in after the reset and before AsmScannerBegin.
    ResetListAsmState();
    AsmBuilder local;
    // A caller that wants to inspect what the scan recorded passes its own builder. Otherwise a
    // local one serves and is gone when Lex returns.
    AsmBuilder& b = builder != nullptr ? *builder : local;
    // Both settings are overwritten in a caller's builder too, so they have to be chosen through
    // the arguments and not set on the builder beforehand.
    b.swizzleMode = swizzle ? 1 : 0;
    b.shaderType = type;
    GetListAsmState().builder = &b;
    AsmScannerBegin(text.c_str(), text.size());
    std::vector<Lexed> out;
    // The bound ends the loop even if End never came. The result would then hold 100000 entries
    // and fail the callers' size checks instead of hanging the test run.
    for (int guard = 0; guard < 100000; ++guard) {
        const AsmToken t = TAM0AsmLex();
        const AsmLexValue& v = GetListAsmState().parser.lval;
        // End itself is not recorded, so a text without tokens gives an empty vector.
        if (t == AsmToken::End) break;
        out.push_back({t, v.value, v.line, v.overflow});
    }
    AsmScannerEnd();
    // The global pointer may refer to the local builder, which is destroyed on return, so it must
    // not stay behind.
    GetListAsmState().builder = nullptr;
    return out;
}

// A text and the one token it must give. Floating-point rows state the value as the bits of a
// 32-bit float: 2.5 is 0x40200000 and -1.5 is 0xBFC00000.
struct TokenCase {
    const char* text;
    AsmToken token;
    uint32_t value;
};

class ListAsmScannerTokenTest : public ::testing::TestWithParam<TokenCase> {};

// Checks that the scanner takes the text as a whole: a word recognised only in part would leave a
// second token and fail the size check.
TEST_P(ListAsmScannerTokenTest, WholeTextIsOneToken) {
    const TokenCase& c = GetParam();
    const std::vector<Lexed> t = Lex(c.text);
    // This has to be an ASSERT, since the lines after it read t[0], which does not exist when
    // nothing was scanned.
    ASSERT_EQ(t.size(), 1u) << c.text;
    EXPECT_EQ(t[0].token, c.token) << c.text << " gave " << AsmTokenName(t[0].token);
    EXPECT_EQ(t[0].value, c.value) << c.text;
}

// The value column shows how the scanner packs its results. C5 gives 261, which is 256 + 5, and
// KC1 gives 32. Export registers keep the index in the low half and the kind above it, so pos3 is
// 0x10003, PARAM0 is 0x20000 and PIX7 is 7. The letters x to w give 0 to 3, but t gives 100.
// Context matters as well: NOP alone is an ALU opcode, while "06 NOP" is a control-flow word, and
// 0.5 changes its token when it stands in parentheses.
const TokenCase kTokenCases[] = {
    // clang-format off
    {"00 ALU", AsmToken::CF_ALU, 8},
    {"01 ALU_PUSH_BEFORE", AsmToken::CF_ALU, 9},
    {"7 alu_else_after", AsmToken::CF_ALU, 15},
    {"02 TEX", AsmToken::CF_TEX, 1},
    {"03 VTX_TC", AsmToken::CF_VTX, 3},
    {"04 EXP_DONE", AsmToken::CF_EXPORT, 40},
    {"05 MEM_GLOBAL", AsmToken::CF_MEM, 58},
    {"06 NOP", AsmToken::L_CF_INST, 0},
    {"06 BREAK", AsmToken::L_CF_INST, 9},
    {"06 RET", AsmToken::L_CF_INST, 20},
    {"07 CJUMP", AsmToken::CF_JUMP, 10},
    {"08 LOOP_DX10", AsmToken::CF_INST_REP, 6},
    {"09 ENDLOOP", AsmToken::CF_INST_ENDREP, 5},
    {"10 CALL", AsmToken::CF_INST_CALL, 18},
    {"11 POP", AsmToken::CF_POP, 14},
    {"ADDR(12)", AsmToken::CF_ADDR, 12},
    {"FAIL_JUMP_ADDR(3)", AsmToken::CF_ADDR, 3},
    {"PASS_JUMP_ADDR(9)", AsmToken::CF_ADDR, 9},
    {"CNT(3)", AsmToken::CF_COUNT, 3},
    {"POP_CNT(2)", AsmToken::CF_POPCNT, 2},
    {"BRSTCNT(1)", AsmToken::CF_EXPORT_BRSTCNT, 1},
    {"ESIZE(3)", AsmToken::CF_EXPORT_ESIZE, 3},
    {"MEGA(16)", AsmToken::MEGAFETCH, 16},
    {"MINI(4)", AsmToken::MINIFETCH, 4},
    {"OFFSET(8)", AsmToken::VTX_OFFSET, 8},
    {"UNNORM(XZ)", AsmToken::COORD_TYPE, 5},
    {"(7)", AsmToken::L_COUNT, 7},
    {"END_OF_PROGRAM", AsmToken::L_END_OF_PROGRAM, 0},
    {"NO_BARRIER", AsmToken::NO_BARRIER, 0},
    {"WHOLE_QUAD_MODE", AsmToken::L_WHOLE_QUAD_MODE, 0},
    {"VPM", AsmToken::L_VALID_PIXEL_MODE, 0},
    {"VALID_PIX", AsmToken::L_VALID_PIXEL_MODE, 0},
    {"NOT_BOOL", AsmToken::CND_KIND1, 3},
    {"KCACHE1", AsmToken::L_KCACHE, 1},
    {"DWORD_PTR", AsmToken::L_VEC_PTR, 0},
    {"x:", AsmToken::SCALAR_ASSIGNMENT, 0},
    {"W:", AsmToken::SCALAR_ASSIGNMENT, 3},
    {"t:", AsmToken::SCALAR_ASSIGNMENT, 100},
    {"MUL_e", AsmToken::ALU_OPCODE, 2},
    {"mul_ieee", AsmToken::ALU_OPCODE, 2},
    {"MOVA_R_INT", AsmToken::ALU_OPCODE, 96},
    {"and", AsmToken::ALU_OPCODE, 48},
    {"PREDGE_64", AsmToken::ALU_OPCODE, 126},
    {"MULADD", AsmToken::ALU_OPCODE, 0x80000010u},
    {"CNDGE_INT", AsmToken::ALU_OPCODE, 0x8000001Eu},
    {"NOP", AsmToken::ALU_OPCODE0, 26},
    {"PRED_CLR", AsmToken::ALU_OPCODE0, 38},
    {"*2", AsmToken::OMOD_M2, 0},
    {"/2", AsmToken::OMOD_D2, 0},
    {"VEC_120", AsmToken::L_BANK_SWIZZLE, 2},
    {"SCL_221", AsmToken::L_BANK_SWIZZLE, 3},
    {"FOGMERGE", AsmToken::L_FOGMERGE, 0},
    {"____", AsmToken::WRITE_MASK_INVERT, 0},
    {"R12", AsmToken::GPR_REG, 12},
    {"C5", AsmToken::CFILE_REG, 261},
    {"i3", AsmToken::INT_REG, 3},
    {"V2", AsmToken::V_REG, 2},
    {"T1", AsmToken::L_RESOURCE_ID, 1},
    {"s3", AsmToken::L_SAMPLER_ID, 3},
    {"fc7", AsmToken::FETCH_CONST, 7},
    {"semid4", AsmToken::SEM_ID, 4},
    {"PV3", AsmToken::PV_REG, 3},
    {"PS2", AsmToken::PS_REG, 2},
    {"SR4", AsmToken::SR_REG, 4},
    {"KC1", AsmToken::L_KC, 32},
    {"[A0.z]", AsmToken::REG_INDEX, 2},
    {"[AL]", AsmToken::REG_INDEX, 4},
    {"[GA0.X]", AsmToken::REG_INDEX, 6},
    {"pos3", AsmToken::EXPORT_REG, 0x10003},
    {"PARAM0", AsmToken::EXPORT_REG, 0x20000},
    {"PIX7", AsmToken::EXPORT_REG, 7},
    {"0x1F", AsmToken::INTEGER_LITERAL, 31},
    {"0X1f", AsmToken::INTEGER_LITERAL, 31},
    {"31", AsmToken::INTEGER_LITERAL, 31},
    {"2.5", AsmToken::FLOAT_LITERAL, 0x40200000},
    {"1.000000", AsmToken::FLOAT_LITERAL, 0x3F800000},
    {"1.0f", AsmToken::FLOAT_SPECIAL, 0x3F800000},
    {"0.0f", AsmToken::FLOAT_SPECIAL, 0},
    {"0.5", AsmToken::FLOAT_SPECIAL, 0x3F000000},
    {"(0.5)", AsmToken::FLOAT_LITERAL, 0x3F000000},
    {"(-1.5)", AsmToken::FLOAT_LITERAL, 0xBFC00000},
    {"(.5)", AsmToken::FLOAT_LITERAL, 0x3F000000},
    {"1.#QNANf", AsmToken::FLOAT_LITERAL, 0xFFFFFFFFu},
    {"1.#INFf", AsmToken::FLOAT_LITERAL, 0xFFFFFFFFu},
    {"(set as int const)", AsmToken::L_EsrcType_int_const, 0},
    {"(set to loop bound 255)", AsmToken::L_EsrcLoop, 22},
    {"(set to loop bound 65k)", AsmToken::L_EsrcLoop, 23},
    {"(set to DX10 Const Buffer with FLT value)", AsmToken::L_EsrcTypeCB, 27},
    {"!UNDEFINED!", AsmToken::L_Usage, 19},
    {"SAMPLE_C_LZ", AsmToken::TEX_OPCODE, 27},
    {"LD", AsmToken::TEX_OPCODE, 3},
    {"GET_SAMPLE_INFO", AsmToken::TEX_OPCODE_NO_SRC, 5},
    {"VFETCH", AsmToken::VTX_OPCODE, 0},
    {"XOFFSET", AsmToken::L_XOFFSET, 0},
    {"WHOLE_QUAD", AsmToken::VTX_WHOLE_QUAD, 1},
    {"FORMAT(32_32_32_32_FLOAT)", AsmToken::VTX_FORMAT, 35},
    {"FORMAT(8)", AsmToken::VTX_FORMAT, 1},
    {"FORMAT(24_8_FLOAT)", AsmToken::VTX_FORMAT, 20},
    {"ENDIAN_SWAP(8IN32)", AsmToken::VTX_ENDIAN_SWAP, 2},
    {"FETCH_TYPE(INSTANCE_DATA)", AsmToken::VTX_FETCHTYPE, 1},
    {"SRC_MODE(NO_ZERO)", AsmToken::VTX_SRF_MODE, 1},
    {"NUM_FORMAT(SCALED)", AsmToken::VTX_NUM_FORMAT, 2},
    {"FORMAT_COMP(SIGNED)", AsmToken::VTX_FORMAT_COMP, 1},
    {"CONST_BUF_NO_STRIDE", AsmToken::VTX_CONST_BUF, 1},
    {"DefaultVal={1,1,1,1}", AsmToken::L_DEFAULT_VAL, 3},
    {"FlatShade", AsmToken::L_FLAT, 0},
    {"lsample", AsmToken::L_SAMPLE, 0},
    {"ShaderType", AsmToken::L_SHADER_TYPE, 0},
    {"TargetChip", AsmToken::L_TARGET_CHIP, 0},
    {"_write_ind_ack", AsmToken::CF_CMD_IND, 3},
    {"_READ", AsmToken::CF_CMD, 2},
    {"Yes", AsmToken::INTEGER_LITERAL, 1},
    {"SCENARIO_G", AsmToken::INTEGER_LITERAL, 3},
    {"TAM0VSOUTPUT_USE_BEST_MODE", AsmToken::INTEGER_LITERAL, 3},
    {"SampleFreq", AsmToken::L_PHDR, 49},
    {"SQ_PGM_RESOURCES:NUM_GPRS", AsmToken::L_PHDR, 1},
    {"VGT_GS_OUT_PRIM_TYPE", AsmToken::L_GHDR, 42},
    {"GS_MODE", AsmToken::L_VHDR, 78},
    {"IsMaxNumWavePerSIMD", AsmToken::L_CHDR, 85},
    {"NumClauseTemps", AsmToken::L_DEP, 2},
    {"Copy_Shader", AsmToken::L_START_COPY_SHADER, 0},
    {"IL_Unknown", AsmToken::L_Usage, 0xFFFFFFFFu},
    {"=", AsmToken::Punct, '='},
    {"|", AsmToken::Punct, '|'},
    {"p", AsmToken::L_CHAR, 'p'},
    // clang-format on
};

// Turns the rows into separate test instances, so a failing row does not keep the others from
// running.
INSTANTIATE_TEST_SUITE_P(Table, ListAsmScannerTokenTest, ::testing::ValuesIn(kTokenCases));

// Covers texts that must come out as several tokens in a fixed order. In "position3" the word
// gives L_Usage with value 0, and the digit follows as an integer literal of 3.
TEST(ListAsmScannerSplitTest, WordsRunningIntoNumbersSplit) {
    struct Case {
        const char* text;
        std::vector<std::pair<AsmToken, uint32_t>> tokens;
    };
    // Digits inside a word are not treated alike. "CB:OUTPUT2_ENABLE" gives its 2 as a separate
    // integer, whereas "01 MEM_STREAM2_WRITE" gives no integer at all, just CF_MEM with 34 and the
    // command. A leading index is absorbed before a control-flow word but stays a token before
    // VFETCH or "x:".
    const Case cases[] = {
        // clang-format off
      {"SLOT0", {{AsmToken::L_VOUT, 0}, {AsmToken::INTEGER_LITERAL, 0}}},
      {"position3", {{AsmToken::L_Usage, 0}, {AsmToken::INTEGER_LITERAL, 3}}},
      {"IL_generic12", {{AsmToken::L_Usage, 6}, {AsmToken::INTEGER_LITERAL, 12}}},
      {"CB:OUTPUT2_ENABLE", {{AsmToken::L_CBOUTPUT, 0}, {AsmToken::INTEGER_LITERAL, 2}, {AsmToken::L_ENABLE, 0}}},
      {"00 MEM_SCRATCH_WRITE_IND", {{AsmToken::CF_MEM, 36}, {AsmToken::CF_CMD_IND, 1}}},
      {"01 MEM_STREAM2_WRITE", {{AsmToken::CF_MEM, 34}, {AsmToken::CF_CMD, 0}}},
      {"KC0[5]", {{AsmToken::L_KC, 0}, {AsmToken::Punct, '['}, {AsmToken::INTEGER_LITERAL, 5},
                  {AsmToken::Punct, ']'}}},
      {"ARRAY_SIZE(4,2)", {{AsmToken::L_ARRAY_SIZE, 0}, {AsmToken::Punct, '('}, {AsmToken::INTEGER_LITERAL, 4},
                           {AsmToken::Punct, ','}, {AsmToken::INTEGER_LITERAL, 2}, {AsmToken::Punct, ')'}}},
      {"MULADD_e*2", {{AsmToken::ALU_OPCODE, 0x80000014u}, {AsmToken::OMOD_M2, 0}}},
      // An index that does not precede a CF word stays a number.
      {"  3  VFETCH", {{AsmToken::INTEGER_LITERAL, 3}, {AsmToken::VTX_OPCODE, 0}}},
      {"0  x:", {{AsmToken::INTEGER_LITERAL, 0}, {AsmToken::SCALAR_ASSIGNMENT, 0}}},
        // clang-format on
    };
    for (const Case& c : cases) {
        const std::vector<Lexed> t = Lex(c.text);
        // The sizes must agree before the loop indexes both lists by the same i. A mismatch ends
        // the test, so the cases after it are not checked in that run.
        ASSERT_EQ(t.size(), c.tokens.size()) << c.text;
        for (size_t i = 0; i < t.size(); ++i) {
            EXPECT_EQ(t[i].token, c.tokens[i].first) << c.text << " #" << i << " " << AsmTokenName(t[i].token);
            EXPECT_EQ(t[i].value, c.tokens[i].second) << c.text << " #" << i;
        }
    }
}

// Pins the table size and ties lookup to position: looking up an entry's text must return that
// entry's own index. Two equal texts could not both satisfy this, and a new keyword needs the
// count here raised.
TEST(ListAsmScannerKeywordTest, TableHasItsCountAndUniqueTexts) {
    EXPECT_EQ(sizeof(kAsmKeywords) / sizeof(kAsmKeywords[0]), 140u);
    std::set<std::string> seen;
    for (int i = 0; i < kAsmKeywordCount; ++i) {
        // insert reports false in its second member when the text is already in the set. The set
        // holds strings, so equal texts clash even when they are stored at different addresses.
        EXPECT_TRUE(seen.insert(kAsmKeywords[i].text).second) << kAsmKeywords[i].text;
        EXPECT_EQ(LookupAsmKeyword(kAsmKeywords[i].text), i);
    }
    // Header fields carry the values 1 to 85, each once.
    std::set<int32_t> header;
    // The four header tokens share one range of values, so a number used for a vertex field may
    // not come back for a geometry or compute field.
    for (const AsmKeyword& k : kAsmKeywords) {
        if (k.token == AsmToken::L_HDR || k.token == AsmToken::L_VHDR || k.token == AsmToken::L_GHDR ||
            k.token == AsmToken::L_CHDR) {
            EXPECT_TRUE(header.insert(k.value).second) << k.text;
        }
    }
    // These three checks together rule out gaps: 85 distinct integers whose smallest is 1 and
    // largest is 85 must be exactly 1 to 85.
    EXPECT_EQ(header.size(), 85u);
    EXPECT_EQ(*header.begin(), 1);
    EXPECT_EQ(*header.rbegin(), 85);
}

// A miss is -1 and index 0 is a valid hit, hence the comparison with 0. "CodeLe" shows that the
// start of a keyword does not count as a match.
TEST(ListAsmScannerKeywordTest, LookupIsCaseSensitive) {
    EXPECT_GE(LookupAsmKeyword("Yes"), 0);
    EXPECT_EQ(LookupAsmKeyword("yes"), -1);
    EXPECT_EQ(LookupAsmKeyword("CODELEN"), -1);
    EXPECT_EQ(LookupAsmKeyword("CodeLe"), -1);
    // A miss falls back to single characters.
    const std::vector<Lexed> t = Lex("yes");
    // One token per letter. Keywords differ here from opcodes and control-flow words, which the
    // token table also accepts in lower case, such as "and" or "7 alu_else_after".
    ASSERT_EQ(t.size(), 3u);
    for (const Lexed& l : t) EXPECT_EQ(l.token, AsmToken::L_CHAR);
    EXPECT_EQ(t[0].value, 'y');
}

// BinarySearchName depends on this order: an entry out of place could be missed although it is in
// the table.
TEST(ListAsmScannerKeywordTest, NameTablesAreSorted) {
    auto sorted = [](const AsmName* t, size_t n) {
        for (size_t i = 1; i < n; ++i) {
            // Using >= rejects equal neighbours as well as descending ones, so a duplicate name
            // fails too. strcmp compares bytes, which puts '_' after the capital letters and
            // before the small ones, so the order depends on the case in which names are stored.
            if (std::strcmp(t[i - 1].name, t[i].name) >= 0) return false;
        }
        return true;
    };
    EXPECT_TRUE(sorted(kAsmAluOpcodes, std::size(kAsmAluOpcodes)));
    EXPECT_TRUE(sorted(kAsmTexOpcodes, std::size(kAsmTexOpcodes)));
    EXPECT_TRUE(sorted(kAsmVtxFormats, std::size(kAsmVtxFormats)));
    EXPECT_EQ(std::size(kAsmAluOpcodes), 126u);
    // The scanner looks at no more than 16 characters for an opcode name.
    for (const AsmName& n : kAsmAluOpcodes) EXPECT_LE(std::strlen(n.name), 16u) << n.name;
    for (const AsmName& n : kAsmTexOpcodes) EXPECT_LE(std::strlen(n.name), 16u) << n.name;
    EXPECT_EQ(std::size(kAsmTexOpcodes), 28u);
    int32_t v = 0;
    // The lower-case spelling must find the same entry that MOVA_R_INT gives in the token table,
    // with value 96.
    EXPECT_TRUE(BinarySearchName(kAsmAluOpcodes, "mova_r_int", &v));
    EXPECT_EQ(v, 96);
    // "24_8_FLOAT" is a known format, so this miss shows that the search compares whole names and
    // does not accept a prefix.
    EXPECT_FALSE(BinarySearchName(kAsmVtxFormats, "24_8", &v));
    EXPECT_FALSE(BinarySearchName(kAsmVtxFormats, "4_4_4_4", &v));
}

// The same word gives a different token for each shader type set in the builder, so the type has
// to be set before header fields are scanned.
TEST(ListAsmScannerKeywordTest, HeaderWordFollowsSelectedType) {
    EXPECT_EQ(Lex("CodeLen", false, kAsmPixel)[0].token, AsmToken::L_PHDR);
    EXPECT_EQ(Lex("CodeLen", false, kAsmVertex)[0].token, AsmToken::L_VHDR);
    EXPECT_EQ(Lex("CodeLen", false, kAsmGeometry)[0].token, AsmToken::L_GHDR);
    EXPECT_EQ(Lex("CodeLen", false, kAsmCompute)[0].token, AsmToken::L_CHDR);
    // Words listed with a token keep it.
    EXPECT_EQ(Lex("UsesPrimId", false, kAsmCompute)[0].token, AsmToken::L_GHDR);
}

// A mask packs one byte per component with the first in the lowest byte. The letters x, y, z and w
// are 0 to 3, the digits 0 and 1 are 4 and 5, and '_' is 7.
TEST(ListAsmScannerSwizzleTest, SwizzleModeDecidesMasks) {
    std::vector<Lexed> t = Lex(".xy_w", true);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].token, AsmToken::VEC_SWIZ);
    // Reading ".xy_w" from the low byte up gives 00, 01, 07, 03, hence 0x03070100.
    EXPECT_EQ(t[0].value, 0x03070100u);
    t = Lex(".y", true);
    ASSERT_EQ(t.size(), 1u);
    // A single letter is a channel even in swizzle mode, with the plain channel number as its
    // value.
    EXPECT_EQ(t[0].token, AsmToken::CHAN);
    EXPECT_EQ(t[0].value, 1u);
    t = Lex(".01zx", true);
    ASSERT_EQ(t.size(), 1u);
    // Reading ".01zx" from the low byte up gives 04, 05, 02, 00.
    EXPECT_EQ(t[0].value, 0x00020504u);
    // Outside swizzle mode only the channel form exists.
    t = Lex(".xyzw", false);
    // The first token is the channel x. The tokens made from the remaining letters are not pinned,
    // so just a lower bound is checked.
    ASSERT_GE(t.size(), 1u);
    EXPECT_EQ(t[0].token, AsmToken::CHAN);
    EXPECT_EQ(t[0].value, 0u);
}

TEST(ListAsmScannerLineTest, CommentsAndIgnoredWordsProduceNothing) {
    EXPECT_TRUE(Lex("; texResourceUsage[0]     = 0x00000000\r\n; ----------------- PS Data\r\n;\r\n").empty());
    // These words swallow the rest of their line: neither the numbers nor R1 comes out as a token.
    EXPECT_TRUE(Lex("u32scoptions 1 2 3\nsc dep components R1\n").empty());
    EXPECT_TRUE(Lex("").empty());
    const std::vector<Lexed> t = Lex("ShaderType = 1 ; a comment = 5\n;x\n\nR1\r\n");
    // The four tokens are the ShaderType word, '=', 1 and R1. The "= 5" in the comment would add
    // two more if it were scanned.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[2].line, 1u);
    EXPECT_EQ(t[3].token, AsmToken::GPR_REG);
    EXPECT_EQ(t[3].line, 4u);
}

// The word gives no token of its own and R2 after it is not reached, so R1 is the whole result.
TEST(ListAsmScannerLineTest, EndCodeEndsTheInput) {
    const std::vector<Lexed> t = Lex("R1 end_code R2");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].token, AsmToken::GPR_REG);
}

// The first number exceeds 32 bits, and 0xFFFFFFFF is the largest that fits and must not be
// flagged. The third is 2^64 followed by four zeros, so a 64-bit accumulator would wrap to 0 on
// the way; the flag has to survive that.
TEST(ListAsmScannerNumberTest, HugeNumbersAreFlagged) {
    const std::vector<Lexed> t = Lex("99999999999 0xFFFFFFFF 184467440737095516160000");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_TRUE(t[0].overflow);
    EXPECT_FALSE(t[1].overflow);
    EXPECT_EQ(t[1].value, 0xFFFFFFFFu);
    EXPECT_TRUE(t[2].overflow);
}

// The marks are bit masks with 32 registers to a word. Register 255 falls in word 255 / 32 = 7 at
// bit 255 % 32 = 31.
TEST(ListAsmScannerUsageTest, ConstantRegistersAreMarked) {
    AsmBuilder b;
    // C256 is one past the last register of the eighth word. The exact comparisons below also show
    // that it leaves no mark in words 0 and 7.
    Lex("C3.x c255 C256 i7 I0", false, kAsmPixel, &b);
    EXPECT_EQ(b.floatConstUsed[0], 1u << 3);
    EXPECT_EQ(b.floatConstUsed[7], 1u << 31);
    // i7 and I0 land in the same mask whatever the case of the letter, giving bits 7 and 0, or
    // 0x81.
    EXPECT_EQ(b.intConstUsed[0], (1u << 7) | 1u);
}

// The listing the disassembler prints for a small pixel program, and the
// program-information dump after it, scan without stray characters.
TEST(ListAsmScannerListingTest, DisassemblerListingScansCleanly) {
    // The first lines end in "\n" and the later ones in "\r\n", so both line ends are scanned in
    // one text.
    const char* listing =
        "ShaderType = 1\n"
        "TargetChip = p\n"
        ";SC Dep components\n"
        "NumClauseTemps = 0\n"
        "\r\n"
        ";PS; --------  Disassembly --------------------\r\n"
        "00 ALU: ADDR(4) CNT(3) \r\n"
        "      0  x: MOV         R1.x,  R0.x      \r\n"
        "         y: MOV         R1.y,  R0.y      \r\n"
        "      1  x: MUL         R2.x,  PV0.x,  R1.y      \r\n"
        "01 TEX: ADDR(8) CNT(1) \r\n"
        "    2  SAMPLE R0, R0, t0, s0\r\n"
        "02 EXP_DONE: PIX0, R0\r\n"
        "END_OF_PROGRAM\r\n"
        "\r\n"
        "GprPoolSize = 0\r\n"
        "; ----------------- PS Data ------------------------\r\n"
        "; Input Semantic Mappings\r\n"
        "IN    R0 = generic0 V0   DefaultVal={0,0,0,0} FlatShade\r\n"
        "; \r\n"
        "CodeLen                 = 80;Bytes\r\n"
        "SQ_PGM_END_CF           = 0; words(64 bit)\r\n"
        ";SQ_PGM_RESOURCES        = 0x00000003\r\n"
        "SQ_PGM_RESOURCES:NUM_GPRS     = 3\r\n"
        "SQ_PGM_RESOURCES:STACK_SIZE           = 0\r\n"
        "SQ_PRM_RESOURCES:FETCH_CACHE_LINES    = 0\r\n"
        "SQ_PRM_RESOURCES:PRIME_CACHE_ENABLE   = 0\r\n"
        "; SPI_PS_IN_CONTROL_0  = 0x00000001\r\n"
        "SPI0:NUM_INTERP           = 1\r\n"
        "SPI0:LINEAR_GRADIENT_ENA   = 0\r\n"
        "SPI0:BARYC_SAMPLE_ENA   = 0\r\n"
        "SPI1:FIXED_PT_POSITION_ADDR      = 0\r\n"
        "; SPI_INPUT_Z\r\n"
        "SPI:PROVIDE_Z_TO_SPI     = 0\r\n"
        "; CB_SHADER_MASK       = 0x0000000F\r\n"
        "CB:OUTPUT0_ENABLE       = 15\r\n"
        "CB_SHADER_CONTROL:bitmap      = 00000001\r\n"
        "DB:Z_ORDER                   = 1\r\n"
        "; SQ_PGM_EXPORTS_PS\r\n"
        "SQ_PGM_EXPORTS_PS:PS_EXPORT_MODE = 0x00000002 ; (1 color)\r\n"
        "MaxScratchRegsNeeded = 0\r\n"
        "NumTexStages         = 0\r\n"
        "; texResourceUsage[0]  = 0x00000001\r\n"
        "TexCubeMaskBits      = 0x00000000\r\n"
        "ResourcesAffectAlphaOutput[0]  = 0x00000000\r\n"
        "; bHasFogMerge         = 0x00000000\r\n"
        "\r\n";
    // The default arguments select the pixel type, which suits the pixel header fields in this
    // text.
    const std::vector<Lexed> t = Lex(listing);
    ASSERT_FALSE(t.empty());
    int cfWords = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const Lexed& l = t[i];
        // The chip letter after "TargetChip =" is the one single character of the text.
        const bool chipLetter = i >= 2 && t[i - 2].token == AsmToken::L_TARGET_CHIP;
        // The loop uses EXPECT, so one run reports every stray character with its line instead of
        // stopping at the first.
        if (!chipLetter) {
            EXPECT_NE(l.token, AsmToken::L_CHAR)
                << "stray character '" << static_cast<char>(l.value) << "' on line " << l.line;
        }
        if (l.token == AsmToken::CF_ALU || l.token == AsmToken::CF_TEX || l.token == AsmToken::CF_EXPORT) ++cfWords;
    }
    // One for each of the instructions numbered 00, 01 and 02.
    EXPECT_EQ(cfWords, 3);
    // Index 5 follows from the first two lines: ShaderType, '=', 1, TargetChip, '=', and then the
    // letter.
    EXPECT_EQ(t[5].token, AsmToken::L_CHAR);
    EXPECT_EQ(t[5].value, static_cast<uint32_t>('p'));
}

} // namespace
