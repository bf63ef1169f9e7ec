/*
 * Feeds small text listings to the shader assembler and checks the machine words, shader
 * information, symbols and messages that come out. A test builds its listing with Pixel or
 * AluProgram, or writes out its own header lines, and hands it to AsmRun, which runs the assembler
 * and exposes the result code, the captured log and the output words. Words are then compared
 * whole, or read field by field through FieldA at a byte offset given by the clause address. Such
 * offsets rest on one rule: an ADDR value counts units of 8 bytes from the start of the stream.
 * The later tests cover broken listings, list limits, failed allocation and the reset of the state
 * that assembler runs share.
 */
#include <gtest/gtest.h>

#include <string>

#include "AsmTestUtil.h"
#include "tools/listasm/AsmState.h"

namespace {

using listasm_test::AsmRun;
using listasm_test::FieldA;
using tevcl::IsaField;
using tevcl::IsaFieldCodec;
namespace la = tevcl::listasm;

const char* kPixelHeader =
    "ShaderType = 1\n"
    "TargetChip = p\n"
    "NumClauseTemps = 0\n";

// Joins the two strings with nothing between them, so a replacement header has to end in a
// newline.
std::string Pixel(const std::string& body, const char* header = kPixelHeader) { return header + body; }

// The small pixel program of the listing format: exact words.
TEST(ListAsmEncodeGoldenTest, TenLineExampleGivesItsWords) {
    // The listing mixes CRLF line ends, a leading semicolon line, uneven indentation and trailing
    // blanks, so it also shows that the scanner accepts these.
    const std::string text = Pixel(
        "\r\n;PS; --------  Disassembly --------------------\r\n"
        "00 ALU: ADDR(4) CNT(3) \r\n"
        "      0  x: MOV         R1.x,  R0.x      \r\n"
        "         y: MOV         R1.y,  R0.y      \r\n"
        "      1  x: MUL         R2.x,  PV0.x,  R1.y      \r\n"
        "01 TEX: ADDR(8) CNT(1) \r\n"
        "    2  SAMPLE R0, R0, t0, s0\r\n"
        "02 EXP_DONE: PIX0, R0\r\n"
        "END_OF_PROGRAM\r\n");
    AsmRun run(text);
    ASSERT_EQ(run.result, 0) << run.capture.log;
    EXPECT_TRUE(run.capture.log.empty());
    // CNT is stored less one: CNT(3) becomes 2 at bit 18, which is the 0x00080000 in the first ALU
    // word pair. Three CF instructions fill bytes 0 to 23 and three ALU instructions bytes 32 to
    // 55, hence the two zero pairs before the next clause address.
    const std::vector<uint32_t> expected = {
        0x00000004, 0xA0080000,                         // ALU ADDR(4) CNT(3)
        0x00000008, 0x80800000,                         // TEX ADDR(8) CNT(1)
        0x00000000, 0x94200688,                         // EXP_DONE PIX0, R0, END_OF_PROGRAM
        0,          0,                                  // gap up to the ALU clause at byte 32
        0x001F0000, 0x00201910,                         // x: MOV R1.x, R0.x (unused source 248)
        0x801F0400, 0x20201910,                         // y: MOV R1.y, R0.y, LAST
        0x808020FE, 0x00400110,                         // x: MUL R2.x, PV0.x, R1.y, LAST
        0,          0,                                  // gap up to the TEX clause at byte 64
        0x00000010, 0xF00D1000, 0x68800000, 0x0DEADFEC, // SAMPLE R0, R0, t0, s0
    };
    EXPECT_EQ(run.capture.mainSize, expected.size() * 4);
    EXPECT_EQ(run.capture.main, expected);
    // An ALU group counts as one instruction whatever number of slots it has: 3 CF instructions, 2
    // groups and 1 fetch make 6. Counting the three ALU slots instead would give 7.
    EXPECT_EQ(run.builder.instCount, 3u + 2u + 1u);
    EXPECT_EQ(run.builder.aluGroupCount, 2u);
    EXPECT_EQ(run.builder.cfInstCount, 3u);
    // Shader information: chip word, type, texture usage.
    EXPECT_EQ(run.pixel.Word(sc::siw::Generation), 5u);
    EXPECT_EQ(run.pixel.Word(sc::siw::ShaderKind), 1u);
    EXPECT_EQ(run.pixel.Word(sc::siw::TexResourceUsage), 1u);
    EXPECT_EQ(run.pixel.Word(sc::siw::TexSamplerUsage), 1u);
    EXPECT_EQ(run.pixel.Word(sc::siw::SamplerResourceMapping), 1u);
    const std::vector<la::AsmSymbol> symbols = la::BuildAsmSymbols(run.builder);
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0].name, "i0");
    EXPECT_EQ(symbols[0].kind, 2u);
    EXPECT_EQ(symbols[1].name, "o0");
    EXPECT_EQ(symbols[1].kind, 3u);
}

// Byte 16 is ADDR(2) times 8, directly after two CF instructions. The helper is only right for
// listings that place their ALU clause there.
const uint32_t* AluWords(AsmRun& run) { return run.At(16); }

// Wraps ALU text in the shortest program that holds it: one clause at ADDR(2) and a final export.
// The groups text must end in a newline, or the export line would run into it. CNT stays 1
// whatever is passed in; the DOT4 test sends four slots through here and still expects result 0.
std::string AluProgram(const std::string& groups, const char* header = kPixelHeader) {
    return Pixel("00 ALU: ADDR(2) CNT(1)\n" + groups + "01 EXP_DONE: PIX0, R0 END_OF_PROGRAM\n", header);
}

TEST(ListAsmEncodeAluTest, KcacheWindowsGiveModeAndAddress) {
    AsmRun run(
        Pixel("00 ALU: ADDR(2) CNT(1) KCACHE0(CB1:16-31) KCACHE1(CB1:32-63)\n"
              "  0 x: MOV R0.x, KC0[0].x\n"
              "01 NOP END_OF_PROGRAM\n"));
    ASSERT_EQ(run.result, 0) << run.capture.log;
    const uint32_t* cf = run.At(0);
    EXPECT_EQ(FieldA(IsaField::CF_ALU_KCACHE_BANK0, cf), 1u);
    EXPECT_EQ(FieldA(IsaField::CF_ALU_KCACHE_MODE0, cf), 1u);
    EXPECT_EQ(FieldA(IsaField::CF_ALU_KCACHE_ADDR0, cf), 1u);
    EXPECT_EQ(FieldA(IsaField::CF_ALU_KCACHE_BANK1, cf), 1u);
    EXPECT_EQ(FieldA(IsaField::CF_ALU_KCACHE_MODE1, cf), 2u);
    EXPECT_EQ(FieldA(IsaField::CF_ALU_KCACHE_ADDR1, cf), 2u);
    // Constants of the first window start at source select 128, so KC0[0] gives 128 + 0. The index
    // counts from the start of the window, not of the buffer.
    EXPECT_EQ(FieldA(IsaField::ALU_SRC0_SEL, AluWords(run)), 128u);
    // The same bank with windows of 16 and 32 constants: two symbols for it.
    const std::vector<la::AsmSymbol> symbols = la::BuildAsmSymbols(run.builder);
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols[0].name, "cb1");
    EXPECT_EQ(symbols[0].number, 0u);
    EXPECT_EQ(symbols[1].name, "cb1");
    EXPECT_EQ(symbols[1].number, 1u);
    EXPECT_EQ(symbols[1].kind, 10u);
}

// The ALU CF word has no END_OF_PROGRAM or VALID_PIXEL_MODE bits: those positions
// belong to its COUNT field, which must not change.
TEST(ListAsmEncodeAluTest, AluCfWordKeepsItsCount) {
    // VALID_PIX and END_OF_PROGRAM are accepted on the ALU line but leave no bits behind; the NOP
    // after it is what ends the program.
    AsmRun run(
        Pixel("00 ALU: ADDR(2) CNT(1) VALID_PIX END_OF_PROGRAM WHOLE_QUAD_MODE NO_BARRIER\n"
              "  0 x: MOV R0.x, R0.x\n01 NOP END_OF_PROGRAM\n"));
    ASSERT_EQ(run.result, 0);
    const uint32_t* cf = run.At(0);
    EXPECT_EQ(FieldA(IsaField::CF_ALU_COUNT, cf), 0u);
    EXPECT_EQ(FieldA(IsaField::CF_ALU_WHOLE_QUAD_MODE, cf), 1u);
    EXPECT_EQ(FieldA(IsaField::CF_ALU_BARRIER, cf), 0u);
    // Comparing the whole word catches a stray bit that the field checks would miss. Only the
    // instruction code 8 at bit 26 and the whole quad flag at bit 30 remain: the stored count is 1
    // - 1 = 0, and NO_BARRIER leaves bit 31 clear.
    EXPECT_EQ(run.At(0)[1], (8u << 26) | (1u << 30));
}

TEST(ListAsmEncodeAluTest, LiteralSlotsFollowTheGroup) {
    {
        // The channel after the literal picks its slot, and slots are written in pairs. Channel z
        // needs three words, rounded up to four, so the program takes 16 bytes of CF, 8 of ALU and
        // 16 of literals.
        AsmRun run(AluProgram("  0 x: MOV R1.x, (0x40400000, 3.0f).z\n"));
        ASSERT_EQ(run.result, 0) << run.capture.log;
        const uint32_t* w = AluWords(run);
        EXPECT_EQ(FieldA(IsaField::ALU_SRC0_SEL, w), 253u);
        EXPECT_EQ(FieldA(IsaField::ALU_SRC0_CHAN, w), 2u);
        EXPECT_EQ(run.builder.aluGroupCount, 1u);
        // Four literal words follow: x, y, z (the value), w.
        EXPECT_EQ(run.At(24)[0], 0u);
        EXPECT_EQ(run.At(24)[1], 0u);
        EXPECT_EQ(run.At(24)[2], 0x40400000u);
        EXPECT_EQ(run.At(24)[3], 0u);
        EXPECT_EQ(run.capture.mainSize, 16u + 8u + 16u);
    }
    {
        // Channel x needs a single word, rounded up to one pair, so only 8 literal bytes follow
        // the instruction.
        AsmRun run(AluProgram("  0 x: MOV R1.x, (0x3F000000, 0.5f).x\n"));
        ASSERT_EQ(run.result, 0);
        EXPECT_EQ(run.capture.mainSize, 16u + 8u + 8u);
        EXPECT_EQ(run.At(24)[0], 0x3F000000u);
    }
}

// One source operand as written in a listing, with the field values it must encode to.
struct OperandCase {
    const char* source;
    uint32_t sel;
    uint32_t chan;
    uint32_t neg;
    uint32_t literal; // first literal word, when the select is 253
};

TEST(ListAsmEncodeAluTest, SourceOperandForms) {
    // Small constants have selects of their own. -1 has select 251 and needs no sign bit, while
    // -0.5 is select 252 plus the negate bit. 2.5.x goes to a literal slot whose word is the
    // integer 2, not a float bit pattern. Constant C7 is 256 + 7 = 263, KC1[5] is 128 + 32 + 5 =
    // 165 because the second window starts 32 selects after the first, and T2 is 125, counted down
    // from 127.
    const OperandCase cases[] = {
        // clang-format off
      {"1", 250, 0, 0, 0},
      {"-1", 251, 0, 0, 0},
      {"2.5.x", 253, 0, 0, 2},
      {"0.0f", 248, 0, 0, 0},
      {"1.0f", 249, 0, 0, 0},
      {"-0.5", 252, 0, 1, 0},
      {"PS3", 255, 0, 0, 0},
      {"PV2.w", 254, 3, 0, 0},
      {"C7.y", 263, 1, 0, 0},
      {"KC1[5].z", 128 + 32 + 5, 2, 0, 0},
      {"T2.x", 125, 0, 0, 0},
      {"-R9.w", 9, 3, 1, 0},
        // clang-format on
    };
    for (const OperandCase& c : cases) {
        AsmRun run(AluProgram(std::string("  0 x: MOV R1.x, ") + c.source + "\n"));
        ASSERT_EQ(run.result, 0) << c.source << run.capture.log;
        const uint32_t* w = AluWords(run);
        EXPECT_EQ(FieldA(IsaField::ALU_SRC0_SEL, w), c.sel) << c.source;
        EXPECT_EQ(FieldA(IsaField::ALU_SRC0_CHAN, w), c.chan) << c.source;
        EXPECT_EQ(FieldA(IsaField::ALU_SRC0_NEG, w), c.neg) << c.source;
        // Byte 24 holds a literal only for select 253. For the other cases the ALU clause ends
        // there, so reading it would make no sense.
        if (c.sel == 253) {
            EXPECT_EQ(run.At(24)[0], c.literal) << c.source;
        }
    }
}

TEST(ListAsmEncodeAluTest, UnsupportedSpecialConstantIsReportedAndKept) {
    // A float with no channel suffix must be one of the constants with a select of its own. 2.0f
    // is not, so a message is logged, yet the run still returns 0 and the operand gets select 248,
    // the same as 0.0f.
    AsmRun run(AluProgram("  0 x: MOV R1.x, 2.0f\n"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.capture.log, "Special constant 2.000000 not supported!\n");
    EXPECT_EQ(FieldA(IsaField::ALU_SRC0_SEL, AluWords(run)), 248u);
}

TEST(ListAsmEncodeAluTest, MaskedDestinationWritesNothing) {
    // With no destination register to name a channel, the channel comes from the slot letter, z =
    // 2. The instruction is alone in its group, so it also carries the LAST bit.
    AsmRun run(AluProgram("  0 z: ADD ____, R0.x, R1.y\n"));
    ASSERT_EQ(run.result, 0);
    const uint32_t* w = AluWords(run);
    EXPECT_EQ(FieldA(IsaField::ALU_OP2_WRITE_MASK, w), 0u);
    EXPECT_EQ(FieldA(IsaField::ALU_DST_GPR, w), 0u);
    EXPECT_EQ(FieldA(IsaField::ALU_DST_CHAN, w), 2u);
    EXPECT_EQ(FieldA(IsaField::ALU_LAST, w), 1u);
}

TEST(ListAsmEncodeAluTest, OutputModifiersOfThreeSourceOpcodes) {
    {
        // A three-source word uses the room of the output modifier for its third operand, so
        // MULADD*2 has to become an opcode of its own, 17.
        AsmRun run(AluProgram("  0 x: MULADD*2 R1.x, R0.x, R0.y, R0.z\n"));
        ASSERT_EQ(run.result, 0);
        const uint32_t* w = AluWords(run);
        EXPECT_EQ(FieldA(IsaField::ALU_OP3_ALU_INST, w), 17u);
        EXPECT_EQ(FieldA(IsaField::ALU_OP3_SRC2_SEL, w), 0u);
        EXPECT_EQ(FieldA(IsaField::ALU_OP3_SRC2_CHAN, w), 2u);
    }
    {
        // The modifier is accepted on CNDE too, and the opcode comes out as 24.
        AsmRun run(AluProgram("  0 x: CNDE*2 R1.x, R0.x, R0.y, R0.z\n"));
        ASSERT_EQ(run.result, 0);
        EXPECT_EQ(FieldA(IsaField::ALU_OP3_ALU_INST, AluWords(run)), 24u);
    }
    {
        // Two-source words have a modifier field: /2 is stored as 3, whereas *4 is stored as 2 in
        // the chip letter test below.
        AsmRun run(AluProgram("  0 x: MUL/2 R1.x, R0.x, R0.y CLAMP VEC_210\n"));
        ASSERT_EQ(run.result, 0);
        const uint32_t* w = AluWords(run);
        EXPECT_EQ(FieldA(IsaField::ALU_OP2_OMOD, w), 3u);
        EXPECT_EQ(FieldA(IsaField::ALU_CLAMP, w), 1u);
        EXPECT_EQ(FieldA(IsaField::ALU_BANK_SWIZZLE, w), 5u);
    }
}

// With chip letter w the two-source opcode is 11 bits wide from bit 7 and the output modifier
// starts at bit 5. With p the opcode is 10 bits wide from bit 8 and the modifier starts at bit 6.
// The raw shifts check the positions without relying on the codec.
TEST(ListAsmEncodeAluTest, ChipLetterMovesTheTwoSourceOpcodeField) {
    const char* header = "ShaderType = 1\nTargetChip = w\n";
    AsmRun second(AluProgram("  0 x: MUL*4 R1.x, R0.x, R0.y\n", header));
    ASSERT_EQ(second.result, 0);
    EXPECT_EQ((AluWords(second)[1] >> 7) & 0x7FFu, 1u);
    EXPECT_EQ((AluWords(second)[1] >> 5) & 3u, 2u);
    // Words in the wide layout have to be read through InstanceB; the other tests read theirs
    // through FieldA.
    EXPECT_EQ(IsaFieldCodec::InstanceB().Get(IsaField::ALU_OP2_ALU_INST, AluWords(second)), 1u);
    AsmRun first(AluProgram("  0 x: MUL*4 R1.x, R0.x, R0.y\n"));
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ((AluWords(first)[1] >> 8) & 0x3FFu, 1u);
    EXPECT_EQ((AluWords(first)[1] >> 6) & 3u, 2u);
    // Letter m: the wide field, but no chip word.
    AsmRun m(AluProgram("  0 x: MUL R1.x, R0.x, R0.y\n", "ShaderType = 1\nTargetChip = m\n"));
    ASSERT_EQ(m.result, 0);
    EXPECT_EQ((AluWords(m)[1] >> 7) & 0x7FFu, 1u);
    EXPECT_EQ(m.pixel.Word(sc::siw::Generation), 0u);
}

TEST(ListAsmEncodeAluTest, TransSlotAndDot4) {
    AsmRun run(
        AluProgram("  0 x: DOT4 R1.x, R0.x, R2.x\n"
                   "    y: DOT4 ____, R0[A0.y].y, R2.y\n"
                   "    z: DOT4 ____, R0.z, R2.z\n"
                   "    t: RCP_e R3.y, R0.w\n"));
    ASSERT_EQ(run.result, 0);
    // Words 4 to 11 are the four two-word instructions from byte 16 on, so slots x, y, z and t
    // start at w, w + 2, w + 4 and w + 6.
    uint32_t w[8];
    for (int i = 0; i < 8; ++i) w[i] = run.Word(4 + i);
    // Slot x comes before the operand indexed by A0.y and keeps mode 0. Slot z comes after it and
    // takes over mode 1, although none of its own operands is relative.
    EXPECT_EQ(FieldA(IsaField::ALU_INDEX_MODE, w), 0u);
    EXPECT_EQ(FieldA(IsaField::ALU_INDEX_MODE, w + 2), 1u);
    EXPECT_EQ(FieldA(IsaField::ALU_SRC0_REL, w + 2), 1u);
    EXPECT_EQ(FieldA(IsaField::ALU_INDEX_MODE, w + 4), 1u); // shared within the DOT4 group
    EXPECT_EQ(FieldA(IsaField::ALU_DST_CHAN, w + 4), 2u);
    EXPECT_EQ(FieldA(IsaField::ALU_DST_GPR, w + 6), 3u);
    // The t slot has no channel of its own, so the channel comes from the destination R3.y.
    EXPECT_EQ(FieldA(IsaField::ALU_DST_CHAN, w + 6), 1u);
    EXPECT_EQ(FieldA(IsaField::ALU_LAST, w + 4), 0u);
    EXPECT_EQ(FieldA(IsaField::ALU_LAST, w + 6), 1u);
}

TEST(ListAsmEncodeAluTest, NoSourceOpcodeHasItsFixedWord) {
    AsmRun run(AluProgram("  0 y: NOP ____\n"));
    ASSERT_EQ(run.result, 0);
    const uint32_t* w = AluWords(run);
    // Both sources hold select 254 (0xFE at bits 0 and 13), the select that PV operands use. Their
    // channels, at bits 10 and 23, repeat the slot: y = 1. The top bit is LAST.
    EXPECT_EQ(w[0], 0x001FC0FEu | (1u << 10) | (1u << 23) | 0x80000000u);
    EXPECT_EQ(FieldA(IsaField::ALU_OP2_ALU_INST, w), 26u);
    EXPECT_EQ(FieldA(IsaField::ALU_OP2_WRITE_MASK, w), 0u);
    EXPECT_EQ(FieldA(IsaField::ALU_DST_CHAN, w), 1u);
}

TEST(ListAsmEncodeCfTest, ExportsAndPixelOutputs) {
    // Position exports start at array base 60, so POS2 gives 62. The constants 0 and 1 in a
    // swizzle are the selects 4 and 5.
    AsmRun run(Pixel("00 EXP: POS2, R1.xy01\n01 EXP_DONE: PIX0, R2  BRSTCNT(1) NO_BARRIER END_OF_PROGRAM\n"));
    ASSERT_EQ(run.result, 0) << run.capture.log;
    const uint32_t* pos = run.At(0);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_ARRAY_BASE, pos), 62u);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_TYPE, pos), 1u);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_RW_GPR, pos), 1u);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_SRC_SEL_Z, pos), 4u);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_SRC_SEL_W, pos), 5u);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_CF_INST, pos), 39u);
    const uint32_t* pix = run.At(8);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_BURST_COUNT, pix), 1u);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_BARRIER, pix), 0u);
    EXPECT_EQ(FieldA(IsaField::CF_END_OF_PROGRAM, pix), 1u);
    // BRSTCNT(1) means one export more than the named one, so PIX0 covers outputs 0 and 1.
    ASSERT_EQ(run.builder.pixelOutputCount, 2u);
    EXPECT_EQ(run.builder.pixelOutputs[0], 0u);
    EXPECT_EQ(run.builder.pixelOutputs[1], 1u);
}

TEST(ListAsmEncodeCfTest, FlowInstructions) {
    // The jump targets ADDR, FAIL_JUMP_ADDR and PASS_JUMP_ADDR are alternative spellings for the
    // address held in the first CF word. The listing also has blanks in odd places, such as POP
    // (2).
    AsmRun run(
        Pixel("00 LOOP_DX10 i2 FAIL_JUMP_ADDR(5) POP_CNT(1)\n"
              "01 CJUMP  CND(NOT_BOOL) CF_CONST(5) ADDR(3) VALID_PIX\n"
              "02 CALL CALL_COUNT(3)  ADDR(12)\n"
              "03 POP (2) ADDR(4)\n"
              "04 ENDLOOP i2 PASS_JUMP_ADDR(1)\n"
              "05 RET END_OF_PROGRAM\n"));
    ASSERT_EQ(run.result, 0) << run.capture.log;
    const uint32_t* loop = run.At(0);
    EXPECT_EQ(loop[0], 5u);
    EXPECT_EQ(FieldA(IsaField::CF_CF_INST, loop), 6u);
    EXPECT_EQ(FieldA(IsaField::CF_CF_CONST, loop), 2u);
    EXPECT_EQ(FieldA(IsaField::CF_POP_COUNT, loop), 1u);
    const uint32_t* jump = run.At(8);
    EXPECT_EQ(jump[0], 3u);
    EXPECT_EQ(FieldA(IsaField::CF_COND, jump), 3u);
    EXPECT_EQ(FieldA(IsaField::CF_CF_CONST, jump), 5u);
    EXPECT_EQ(FieldA(IsaField::CF_VALID_PIXEL_MODE, jump), 1u);
    EXPECT_EQ(FieldA(IsaField::CF_CALL_COUNT, run.At(16)), 3u);
    EXPECT_EQ(run.At(16)[0], 12u);
    EXPECT_EQ(FieldA(IsaField::CF_POP_COUNT, run.At(24)), 2u);
    EXPECT_EQ(FieldA(IsaField::CF_CF_INST, run.At(24)), 14u);
    EXPECT_EQ(FieldA(IsaField::CF_CF_INST, run.At(40)), 20u);
    EXPECT_EQ(FieldA(IsaField::CF_END_OF_PROGRAM, run.At(40)), 1u);
    // The two uses of i2 set the same bit, and CF_CONST(5) on the CJUMP adds none, since it does
    // not name an integer constant.
    EXPECT_EQ(run.builder.intConstUsed[0], 1u << 2);
}

TEST(ListAsmEncodeCfTest, MemoryWrites) {
    AsmRun run(
        Pixel("00 MEM_SCRATCH_WRITE: VEC_PTR[3].x_z_, R1, ARRAY_SIZE(4)  ELEM_SIZE(3) BRSTCNT(1)\n"
              "01 MEM_GLOBAL_WRITE_IND: DWORD_PTR[0+R2.x], R5, ARRAY_SIZE(8,2) END_OF_PROGRAM\n"));
    ASSERT_EQ(run.result, 0) << run.capture.log;
    const uint32_t* s = run.At(0);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_ARRAY_BASE, s), 3u);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_TYPE, s), 0u);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_RW_GPR, s), 1u);
    // The mask has one bit per channel from x upwards, so .x_z_ is 1 + 4 = 5. The second write
    // names no mask and gets 15, all four channels.
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_COMP_MASK, s), 5u);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_ARRAY_SIZE, s), 4u);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_ELEM_SIZE, s), 3u);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_CF_INST, s), 36u);
    const uint32_t* g = run.At(8);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_TYPE, g), 1u);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_INDEX_GPR, g), 2u);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_COMP_MASK, g), 15u);
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_ARRAY_SIZE, g), 8u);
    // The second number of ARRAY_SIZE is the element size, stored less one: 2 becomes 1.
    // ELEM_SIZE(3) on the first write is stored as it stands.
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_ELEM_SIZE, g), 1u);
    const std::vector<la::AsmSymbol> symbols = la::BuildAsmSymbols(run.builder);
    ASSERT_EQ(symbols.size(), 2u);
    // Symbols do not follow the listing: g[] comes first, although the scratch write is the
    // earlier instruction.
    EXPECT_EQ(symbols[0].name, "g[]");
    EXPECT_EQ(symbols[0].kind, 9u);
    EXPECT_EQ(symbols[1].name, "x[]");
    EXPECT_EQ(symbols[1].kind, 13u);
}

TEST(ListAsmEncodeCfTest, InvalidWriteMaskStopsWithoutMessage) {
    // A written mask must keep its channels in order and may not hold the constants 0 or 1. Either
    // mistake ends the run with -1 and an empty log, unlike syntax errors, which log a line and
    // return a positive count.
    for (const char* mask : {".yx__", ".x0__"}) {
        AsmRun run(Pixel(std::string("00 MEM_SCRATCH_WRITE: VEC_PTR[3]") + mask + ", R1, \n01 NOP\n"));
        EXPECT_EQ(run.result, -1) << mask;
        EXPECT_TRUE(run.capture.log.empty()) << mask;
    }
    // A repeated select ends the mask there.
    AsmRun run(Pixel("00 MEM_SCRATCH_WRITE: VEC_PTR[3].xxzw, R1, END_OF_PROGRAM\n"));
    ASSERT_EQ(run.result, 0);
    // The second x ends the mask, so the z and w after it are ignored and only bit 0 remains.
    EXPECT_EQ(FieldA(IsaField::CF_EXPORT_COMP_MASK, run.At(0)), 1u);
}

TEST(ListAsmEncodeFetchTest, TextureOptionsAndClausePlacement) {
    // A fetch takes four words, so the three start at bytes 16, 32 and 48. The third exists to
    // pair resource 2 with a second sampler.
    AsmRun run(
        Pixel("00 TEX: ADDR(2) CNT(3)\n"
              "   0  SAMPLE_L R1.xy_w, R0.zyxw, t2, s3  WHOLE_QUAD UNNORM(X) XOFFSET(0.5) ZOFFSET(-1.0)\n"
              "   1  GET_SAMPLE_INFO R4, t1, s0\n"
              "   2  SAMPLE R0, R0, t2, s5\n"
              "01 EXP_DONE: PIX0, R0 END_OF_PROGRAM\n"));
    ASSERT_EQ(run.result, 0) << run.capture.log;
    EXPECT_EQ(FieldA(IsaField::CF_COUNT, run.At(0)), 2u);
    EXPECT_EQ((run.At(0)[1] >> 10) & 7u, 2u);
    const uint32_t* t = run.At(16);
    EXPECT_EQ(FieldA(IsaField::TEX_TEX_INST, t), 17u);
    EXPECT_EQ(FieldA(IsaField::TEX_FETCH_WHOLE_QUAD, t), 1u);
    EXPECT_EQ(FieldA(IsaField::TEX_RESOURCE_ID, t), 2u);
    EXPECT_EQ(FieldA(IsaField::TEX_DST_GPR, t), 1u);
    EXPECT_EQ(FieldA(IsaField::TEX_DST_SEL_Z, t), 7u);
    // The source swizzle zyxw puts z, select 2, first. In the destination swizzle an underscore is
    // select 7, which masks the channel.
    EXPECT_EQ(FieldA(IsaField::TEX_SRC_SEL_X, t), 2u);
    // UNNORM(X) clears the coordinate type of x alone; the others keep the default of 1.
    EXPECT_EQ(FieldA(IsaField::TEX_COORD_TYPE_X, t), 0u);
    EXPECT_EQ(FieldA(IsaField::TEX_COORD_TYPE_Y, t), 1u);
    EXPECT_EQ(FieldA(IsaField::TEX_COORD_TYPE_W, t), 1u);
    EXPECT_EQ(FieldA(IsaField::TEX_OFFSET_X, t), 1u);
    // Offsets are stored in half steps as five-bit two's complement: 0.5 gives 1, and -1.0 gives
    // -2, which is 32 - 2 = 30.
    EXPECT_EQ(FieldA(IsaField::TEX_OFFSET_Z, t), 30u);
    EXPECT_EQ(FieldA(IsaField::TEX_SAMPLER_ID, t), 3u);
    EXPECT_EQ(t[3], 0x0DEADFECu);
    const uint32_t* info = run.At(32);
    EXPECT_EQ(FieldA(IsaField::TEX_TEX_INST, info), 5u);
    EXPECT_EQ(FieldA(IsaField::TEX_SRC_SEL_W, info), 0u);
    // Two pairs on resource 2: two "i2" symbols numbered 0 and 2.
    const std::vector<la::AsmSymbol> symbols = la::BuildAsmSymbols(run.builder);
    ASSERT_GE(symbols.size(), 3u);
    EXPECT_EQ(symbols[0].name, "i2");
    EXPECT_EQ(symbols[2].name, "i2");
    EXPECT_EQ(symbols[2].number, 2u);
    // The mapping has four words per sampler with one bit per resource, so sampler 3 starts 12
    // words in and resource 2 is bit 2.
    EXPECT_EQ(run.pixel.Word(sc::siw::SamplerResourceMapping + 3 * 4), 1u << 2);
}

TEST(ListAsmEncodeFetchTest, VertexFetchFields) {
    // The options run over two lines, so a line break does not end a fetch instruction.
    AsmRun run(Pixel(
        "00 VTX: ADDR(2) CNT(1)\n"
        "   0  VFETCH R1.xyz1, R0.y, fc3  MEGA(16) OFFSET(12) FORMAT(32_32_32_FLOAT)\n"
        "         ENDIAN_SWAP(8IN16) NUM_FORMAT(INT) FORMAT_COMP(SIGNED) SRC_MODE(NO_ZERO) FETCH_TYPE(INSTANCE_DATA) "
        "CONST_BUF_NO_STRIDE\n"
        "01 NOP END_OF_PROGRAM\n"));
    ASSERT_EQ(run.result, 0) << run.capture.log;
    const uint32_t* v = run.At(16);
    EXPECT_EQ(FieldA(IsaField::VTX_VTX_INST, v), 0u);
    EXPECT_EQ(FieldA(IsaField::VTX_BUFFER_ID, v), 3u);
    EXPECT_EQ(FieldA(IsaField::VTX_USE_CONST_FIELDS, v), 1u);
    EXPECT_EQ(FieldA(IsaField::VTX_SRC_SEL_X, v), 1u);
    // MEGA(16) is stored less one and also sets the separate mega fetch flag. OFFSET is stored
    // unchanged.
    EXPECT_EQ(FieldA(IsaField::VTX_MEGA_FETCH_COUNT, v), 15u);
    EXPECT_EQ(FieldA(IsaField::VTX_MEGA_FETCH, v), 1u);
    EXPECT_EQ(FieldA(IsaField::VTX_OFFSET, v), 12u);
    EXPECT_EQ(FieldA(IsaField::VTX_DATA_FORMAT, v), 48u);
    EXPECT_EQ(FieldA(IsaField::VTX_DST_SEL_W, v), 5u);
    EXPECT_EQ(FieldA(IsaField::VTX_ENDIAN_SWAP, v), 1u);
    EXPECT_EQ(FieldA(IsaField::VTX_NUM_FORMAT_ALL, v), 1u);
    EXPECT_EQ(FieldA(IsaField::VTX_FORMAT_COMP_ALL, v), 1u);
    EXPECT_EQ(FieldA(IsaField::VTX_SRF_MODE_ALL, v), 1u);
    EXPECT_EQ(FieldA(IsaField::VTX_FETCH_TYPE, v), 1u);
    EXPECT_EQ(FieldA(IsaField::VTX_CONST_BUF_NO_STRIDE, v), 1u);
    EXPECT_EQ(v[3], 0x0DEADFECu);
}

TEST(ListAsmEncodeLayoutTest, ClauseBeyondTheCfWordsLeavesZeros) {
    AsmRun run(Pixel("00 ALU: ADDR(6) CNT(1)\n  0 x: MOV R1.x, R0.x\n01 NOP END_OF_PROGRAM\n"));
    ASSERT_EQ(run.result, 0);
    EXPECT_EQ(run.capture.mainSize, 48u + 8u);
    // The clause starts at 6 * 8 = 48 and the CF words end at 16, so the bytes between them must
    // be written as zeros rather than left out.
    for (size_t byte = 16; byte < 48; byte += 4) EXPECT_EQ(run.Word(byte / 4), 0u) << byte;
    EXPECT_NE(run.Word(12), 0u);
}

TEST(ListAsmEncodeLayoutTest, CopyShaderGoesToItsOwnStream) {
    // The line Copy_Shader starts a second program with its own CF numbering, and its ADDR counts
    // from the start of its own stream. The two clause addresses differ, so the sizes tell the
    // streams apart: 32 + 8 bytes in the main one and 16 + 8 in the copy.
    AsmRun run(
        Pixel("00 ALU: ADDR(4) CNT(1)\n  0 x: MOV R1.x, R0.x\n01 EXP_DONE: PIX0, R1 END_OF_PROGRAM\n"
              "Copy_Shader\n"
              "00 ALU: ADDR(2) CNT(1)\n  0 x: MOV R2.x, R0.x\n01 NOP END_OF_PROGRAM\n"));
    ASSERT_EQ(run.result, 0) << run.capture.log;
    EXPECT_EQ(run.capture.mainSize, 32u + 8u);
    EXPECT_EQ(run.capture.copyWrites, 1);
    EXPECT_EQ(run.builder.cfCopy.size, 16u + 8u);
    // The main clause writes R1 and the copy clause R2, so a mix-up of the streams would show
    // here.
    EXPECT_EQ(FieldA(IsaField::ALU_DST_GPR, run.At(32)), 1u);
}

TEST(ListAsmEncodeHeaderTest, ConstantsAndProgramInformation) {
    // The count line has to come before the constants it announces, as the error cases below
    // confirm. Settings such as GprPoolSize may follow the instructions.
    AsmRun run(
        "ShaderType = 1\nTargetChip = b\n"
        "NumIntrlFConstants = 1\n"
        "C4.y = 1, 2, 3, (0x3F800000, 1.000000)\n"
        "NumIntrlIConstants = 2\n"
        "I1.x (set as int const) = 0x7\n"
        "I2.w (set to loop bound 255) c5.z\n"
        "NumClauseTemps = 2\n"
        "00 NOP END_OF_PROGRAM\n"
        "GprPoolSize = 9\n"
        "CodeLen = 8\n"
        "IN    R3 = generic2 V0.xy_w   DefaultVal={0,0,0,1} FlatShade Linear\n"
        "SQ_PGM_RESOURCES:NUM_GPRS     = 4\n"
        "SQ_PGM_RESOURCES:STACK_SIZE     = 2\n"
        "SPI0:PARAM_GEN_ADDR       = 3\n"
        "CB:OUTPUT1_ENABLE       = 15\n"
        "CB_SHADER_CONTROL:bitmap      = 00000101\n"
        "DB:Z_ORDER = 2\n"
        "SampleFreq = 0\n"
        "ResourcesAffectAlphaOutput[2]  = 0x00000010\n");
    ASSERT_EQ(run.result, 0) << run.capture.log;
    namespace pw = sc::pixel_siw;
    const sc::InternalConstRecord* f = run.pixel.Internal(sc::ConstList::Float, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->index, 4u);
    EXPECT_EQ(f->channel, 1u);
    EXPECT_EQ(f->kind, 1u);
    EXPECT_EQ(f->value, 0x3F800000u);
    ASSERT_EQ(run.pixel.InternalCount(sc::ConstList::Int), 2u);
    EXPECT_EQ(run.pixel.Internal(sc::ConstList::Int, 0)->value, 7u);
    // A constant set from a loop bound keeps where it came from: kind 22 and the number 5 of c5.
    EXPECT_EQ(run.pixel.Internal(sc::ConstList::Int, 1)->kind, 22u);
    EXPECT_EQ(run.pixel.Internal(sc::ConstList::Int, 1)->sourceNumber, 5u);
    EXPECT_EQ(run.builder.numClauseTemps, 2u);
    EXPECT_EQ(run.pixel.Word(sc::siw::Generation), 7u);
    EXPECT_EQ(run.pixel.Word(sc::siw::GprPoolSize), 9u);
    EXPECT_EQ(run.pixel.Word(sc::siw::CodeLen), 8u);
    // Settings written on separate lines are merged into one register word: 4 registers in the low
    // bits and a stack size of 2 at bit 8 make 0x204.
    EXPECT_EQ(run.pixel.Word(pw::PgmResources), 0x204u);
    EXPECT_EQ(run.pixel.Word(pw::SpiPsInControl0), 3u << 19);
    EXPECT_EQ(run.pixel.Word(pw::CbShaderMask), 0xF0u);
    // The bitmap text is read as binary digits, so 00000101 is 5.
    EXPECT_EQ(run.pixel.Word(pw::CbShaderControl), 5u);
    EXPECT_EQ(run.pixel.Word(pw::DbShaderControl), 2u << 4);
    EXPECT_EQ(run.pixel.Word(pw::SampleFreq), 1u);
    EXPECT_EQ(run.pixel.Word(sc::siw::ResourcesAffectAlphaOutput + 2), 0x10u);
    EXPECT_EQ(run.pixel.Word(pw::InputCount), 1u);
    // The low parts are 6 for a generic input, its index 2 at bit 8 and register R3 at bit 16. The
    // vertex input in the next test starts the same way.
    EXPECT_EQ(run.pixel.Word(pw::Inputs), 6u | (2u << 8) | (3u << 16) | (1u << 24) | (1u << 26) | (1u << 28));
    EXPECT_EQ(run.pixel.Word(pw::Inputs + 3), 8u);
    EXPECT_EQ(run.pixel.Word(pw::Inputs + 4), 3u);
    // c5 and i1, i2 were named.
    EXPECT_EQ(run.builder.floatConstUsed[0], (1u << 4) | (1u << 5));
    EXPECT_EQ(run.builder.intConstUsed[0], (1u << 1) | (1u << 2));
}

TEST(ListAsmEncodeHeaderTest, ComputeAndVertexSetters) {
    // ShaderType picks the information block that settings are written to, so the compute checks
    // read run data for type 3 and the vertex checks for type 0. Neither listing has a TargetChip
    // line, which shows that it may be left out. Words such as Slow and Yes are stored as 1.
    AsmRun cs(
        "ShaderType = 3\n00 NOP END_OF_PROGRAM\nCsSetupMode = Slow\nNumThreadPerGroup = 64\n"
        "IsMaxNumWavePerSIMD = Yes\nMaxScratchRegsNeeded = 3\n");
    ASSERT_EQ(cs.result, 0) << cs.capture.log;
    EXPECT_EQ(cs.compute.Word(sc::compute_siw::CsSetupMode), 1u);
    EXPECT_EQ(cs.compute.Word(sc::compute_siw::NumThreadPerGroup), 64u);
    EXPECT_EQ(cs.compute.Word(sc::compute_siw::IsMaxNumWavePerSIMD), 1u);
    EXPECT_EQ(cs.compute.Word(sc::compute_siw::MaxScratchRegsNeeded), 3u);
    EXPECT_EQ(cs.compute.Word(sc::siw::ShaderKind), 3u);
    AsmRun vs(
        "ShaderType = 0\n00 NOP END_OF_PROGRAM\nVS_EXPORT_COUNT = 2\nCLIP_DIST_ENA2  = 1\n"
        "USE_VTX_POINT_SIZE = 1\nGS_MODE = SCENARIO_B\nSLOT0 = position0.xyz_\n"
        "VIN R1 = IL_generic3 original V2\nSTREAM   1: index = 2, memOffset = 3, outputSlot = 4, writeMask = 0xF\n"
        "StreamOutStride = ( 1, 2, 3, 4 ) ; DWORDs\n");
    ASSERT_EQ(vs.result, 0) << vs.capture.log;
    namespace vw = sc::vertex_siw;
    EXPECT_EQ(vs.vertex.Word(vw::ExportCountPlusOne), 3u);
    // Two separate lines set one bit each in the same register: clip distance 2 is bit 2 and the
    // point size is bit 16.
    EXPECT_EQ(vs.vertex.Word(vw::PaClVsOutCntl), (1u << 2) | (1u << 16));
    EXPECT_EQ(vs.vertex.Word(vw::GsMode), 2u);
    EXPECT_EQ(vs.vertex.Word(vw::OutputCount), 1u);
    EXPECT_EQ(vs.vertex.Word(vw::Outputs + 4), 8u);
    EXPECT_EQ(vs.vertex.Word(vw::Inputs), 6u | (3u << 8) | (1u << 16) | (2u << 24));
    // A stream declaration takes four words, in the order of the line, so the mask of stream 1 is
    // at 4 + 3.
    EXPECT_EQ(vs.vertex.Word(vw::StreamOutDecls + 4 + 3), 0xFu);
    EXPECT_EQ(vs.vertex.Word(vw::StreamOutStride + 3), 4u);
}

// --- Errors ---

struct ErrorCase {
    const char* name;
    std::string text;
};

TEST(ListAsmEncodeErrorTest, MalformedListingsFailWithAMessage) {
    // Several cases sit just past a limit. Counts are stored less one, so a 7-bit ALU count ends
    // at 128 and a 3-bit TEX count at 8; 129 and 9 are the first values that do not fit. The
    // constant without a type has no ShaderType line to say which information block should receive
    // it.
    const ErrorCase cases[] = {
        // clang-format off
      {"huge clause address", Pixel("00 ALU: ADDR(99999999999) CNT(1)\n 0 x: MOV R0.x, R0.x\n01 NOP\n")},
      {"zero count", Pixel("00 ALU: ADDR(2) CNT(0)\n 0 x: MOV R0.x, R0.x\n01 NOP\n")},
      {"ALU count beyond its field", Pixel("00 ALU: ADDR(2) CNT(129)\n 0 x: MOV R0.x, R0.x\n01 NOP\n")},
      {"TEX count beyond its field", Pixel("00 TEX: ADDR(2) CNT(9)\n 0 SAMPLE R0, R0, t0, s0\n01 NOP\n")},
      {"unknown keyword", Pixel("00 NOP\nNumDefFConstants = 1\n")},
      {"truncated CF line", Pixel("00 ALU: ADDR(2)\n")},
      {"truncated ALU line", Pixel("00 ALU: ADDR(2) CNT(1)\n 0 x: MOV R1.x,\n")},
      {"no CF instruction", std::string(kPixelHeader)},
      {"four sources", Pixel("00 ALU: ADDR(2) CNT(1)\n 0 x: MULADD R1.x, R0.x, R0.y, R0.z, R0.w\n01 NOP\n")},
      {"shader type out of range", "ShaderType = 7\n00 NOP END_OF_PROGRAM\n"},
      {"internal constant without a type", "NumIntrlFConstants = 1\n00 NOP END_OF_PROGRAM\n"},
        // clang-format on
        {"internal constant beyond the count",
         Pixel("NumIntrlFConstants = 1\nC0.x = 1, 0, 0, (0x0, 0.0)\nC1.x = 1, 0, 0, (0x0, 0.0)\n00 NOP\n")},
        {"internal constant not declared", Pixel("C0.x = 1, 0, 0, (0x0, 0.0)\n00 NOP\n")},
        {"too many internal constants", Pixel("NumIntrlIConstants = 100000\n00 NOP\n")},
        {"alpha array index", Pixel("00 NOP\nResourcesAffectAlphaOutput[4]  = 0x1\n")},
        {"stream declaration index",
         "ShaderType = 0\n00 NOP\nSTREAM 64: index = 0, memOffset = 0, outputSlot = 0, writeMask = 0\n"},
    };
    for (const ErrorCase& c : cases) {
        AsmRun run(c.text);
        EXPECT_NE(run.result, 0) << c.name;
        // Only the start of the message is compared, so the line number and wording may differ
        // from case to case.
        EXPECT_NE(run.capture.log.find("Error: TAM0Asm("), std::string::npos) << c.name << ": " << run.capture.log;
    }
}

// The three listings are correct in syntax and each goes one entry past a fixed list: 17 constant
// buffer windows, a ninth pixel output, and 129 texture and sampler pairs. They are reported as
// parse errors all the same.
TEST(ListAsmEncodeErrorTest, OverlongListsAreRefused) {
    std::string kcache = Pixel("");
    for (int i = 0; i < 17; ++i) {
        kcache += "0" + std::to_string(i) + " ALU: ADDR(40) CNT(1) KCACHE0(CB" + std::to_string(i) +
                  ":0-15)\n 0 x: MOV R0.x, R0.x\n";
    }
    // BRSTCNT(7) makes the first export cover PIX0 to PIX7, eight outputs, so PIX8 is the ninth.
    std::string outputs = Pixel("00 EXP: PIX0, R0 BRSTCNT(7)\n01 EXP_DONE: PIX8, R0\n");
    std::string samplers = Pixel("00 TEX: ADDR(40) CNT(1)\n");
    for (int i = 0; i < 129; ++i) samplers += " 0 SAMPLE R0, R0, t" + std::to_string(i) + ", s0\n";
    for (const std::string* text : {&kcache, &outputs, &samplers}) {
        AsmRun run(*text);
        EXPECT_NE(run.result, 0);
        EXPECT_NE(run.capture.log.find("parse error"), std::string::npos);
    }
}

TEST(ListAsmEncodeErrorTest, ErrorNamesTheLineAndRecoveryCounts) {
    AsmRun run(Pixel("00 NOP\n01 JUMP ADDR(3) )\n02 NOP\n03 NOP\n04 NOP\n05 NOP ( (\n06 NOP END_OF_PROGRAM\n"));
    // A positive result is the number of errors reported. The lines between the two mistakes
    // supply more than three good tokens, so the second one is reported as well.
    EXPECT_EQ(run.result, 2);
    EXPECT_EQ(run.capture.log,
              "Error: TAM0Asm(5): parse error\n"
              "Error: TAM0Asm(9): parse error\n");
    // An error within three tokens of the last recovery is not reported again.
    AsmRun close(Pixel("00 NOP\n01 JUMP ADDR(3) )\n02 NOP ( (\n03 NOP END_OF_PROGRAM\n"));
    // Here only the tokens 02 and NOP come between the recovery and the next mistake, so the count
    // stays at 1.
    EXPECT_EQ(close.result, 1);
    EXPECT_EQ(close.capture.log, "Error: TAM0Asm(5): parse error\n");
    // A bad third line.
    AsmRun third("ShaderType = 1\nTargetChip = p\nNumClauseTemps 0\n00 NOP END_OF_PROGRAM\n");
    EXPECT_EQ(third.result, 1);
    EXPECT_EQ(third.capture.log, "Error: TAM0Asm(3): parse error\n");
}

TEST(ListAsmEncodeErrorTest, FailedGrowthIsVisible) {
    std::string text = Pixel("");
    // With the last line this makes 1201 CF instructions of 8 bytes, 9608 bytes in total, enough
    // to force the streams to grow. The repeated number 0 does no harm: the size check at the end
    // shows that they were all encoded.
    for (int i = 0; i < 1200; ++i) text += "0 NOP\n";
    text += "0 NOP END_OF_PROGRAM\n";
    // The CF streams take two blocks; growing the main stream then fails.
    AsmRun run(text, 2);
    // The flag is what tells a caller that the output is incomplete, so the test checks it and not
    // the result code.
    EXPECT_TRUE(run.builder.allocationFailed);
    AsmRun fine(text);
    EXPECT_FALSE(fine.builder.allocationFailed);
    EXPECT_EQ(fine.capture.mainSize, 1201u * 8u);
}

TEST(ListAsmEncodeStateTest, ResetClearsProcessWideState) {
    // The reference is taken before the reset and read after it, so the reset must clear the
    // shared object in place. The test dirties both the scanner and the parser, including a nested
    // operand, because anything left over would leak into the next listing.
    la::ListAsmState& s = la::GetListAsmState();
    s.parser.literalCount = 4;
    s.parser.groupWords.push_back(1);
    s.scanner.line = 9;
    s.parser.alu.dst.sel = 5;
    la::ResetListAsmState();
    EXPECT_EQ(s.parser.literalCount, 0u);
    EXPECT_TRUE(s.parser.groupWords.empty());
    // Lines count from 1, not 0, as the error messages expect.
    EXPECT_EQ(s.scanner.line, 1u);
    EXPECT_EQ(s.parser.alu.dst.sel, 0u);
    EXPECT_EQ(s.builder, nullptr);
}

} // namespace
