// The emulator's ALU opcodes on hand-built words: one instruction per program,
// four lanes with four input triples, each expected value typed by hand.
#include <cfloat>
#include <cmath>

#include "tests/support/emu/EmuTestSupport.h"

namespace {

using namespace emu_test;

// Inputs and expected results are bit patterns, so a quiet NaN or the sign of a zero can be stated
// exactly. The all-ones pattern is the true result of the DX10 and integer compares, where plain
// SETGT and SETNE give 1.0.
constexpr uint32_t kNaN = 0x7FC00000u;
constexpr uint32_t kInf = 0x7F800000u;
constexpr uint32_t kNegInf = 0xFF800000u;
constexpr uint32_t kNegZero = 0x80000000u;
constexpr uint32_t kFltMax = 0x7F7FFFFFu;
constexpr uint32_t kNegFltMax = 0xFF7FFFFFu;
constexpr uint32_t kTrue = 0xFFFFFFFFu;

uint32_t B(float f) { return Bits(f); }

// CF word 0 runs the ALU clause at 64-bit word 2; CF word 1 exports R1 as PIX0.
void Frame(WordProgram& p, uint32_t aluWords) {
    // The count field holds one less than the number of words, matching the increment in
    // RunAluClause. The clause starts at word 2 because the two control-flow words come first.
    p.Set(0, {{IsaField::CF_ALU_CF_INST, 8},
              {IsaField::CF_ALU_ADDR, 2},
              {IsaField::CF_ALU_COUNT, aluWords - 1},
              {IsaField::CF_ALU_BARRIER, 1}});
    // Channels are exported in their own order, so what a test leaves in R1.x is what ExportIs
    // finds first. A test that writes a different register has to copy its result to R1.
    p.Set(1, {{IsaField::CF_EXPORT_CF_INST, 40},
              {IsaField::CF_EXPORT_TYPE, 0},
              {IsaField::CF_EXPORT_RW_GPR, 1},
              {IsaField::CF_EXPORT_SRC_SEL_X, 0},
              {IsaField::CF_EXPORT_SRC_SEL_Y, 1},
              {IsaField::CF_EXPORT_SRC_SEL_Z, 2},
              {IsaField::CF_EXPORT_SRC_SEL_W, 3},
              {IsaField::CF_END_OF_PROGRAM, 1},
              {IsaField::CF_EXPORT_BARRIER, 1}});
}

// One instruction writing R1.x from R0.x, R0.y (and R0.z for the three-source form).
std::vector<uint32_t> OneInstruction(IsaTable table, bool op3, uint32_t opcode, uint32_t omod = 0, uint32_t clamp = 0) {
    WordProgram p(table);
    Frame(p, 1);
    // Both operands come from R0 but on different channels, so they cannot compete for a read port
    // and the default bank swizzle will do. The last bit makes this single word a complete group.
    p.Set(2, {{IsaField::ALU_SRC0_SEL, 0},
              {IsaField::ALU_SRC0_CHAN, 0},
              {IsaField::ALU_SRC1_SEL, 0},
              {IsaField::ALU_SRC1_CHAN, 1},
              {IsaField::ALU_DST_GPR, 1},
              {IsaField::ALU_DST_CHAN, 0},
              {IsaField::ALU_LAST, 1},
              {IsaField::ALU_CLAMP, clamp}});
    // Adds the form-specific fields to the word begun above. The output modifier goes only into
    // the two-source form; the three-source form takes its scale from the opcode, so omod has no
    // effect there.
    if (op3) {
        p.Set(
            2,
            {{IsaField::ALU_OP3_ALU_INST, opcode}, {IsaField::ALU_OP3_SRC2_SEL, 0}, {IsaField::ALU_OP3_SRC2_CHAN, 2}});
    } else {
        p.Set(
            2,
            {{IsaField::ALU_OP2_ALU_INST, opcode}, {IsaField::ALU_OP2_WRITE_MASK, 1}, {IsaField::ALU_OP2_OMOD, omod}});
    }
    return p.Code();
}

// One opcode with four independent input triples, one per lane, so a single run checks four
// values.
struct OpCase {
    const char* name;
    bool op3;
    uint32_t opcode;
    // Values left out of a row are zero, so one-source opcodes list only the first. In the
    // MULADD*2 row, lane 0 holds 1, 2 and 1 and expects (1 * 2 + 1) * 2 = 6.
    uint32_t in[4][3]; // R0.x, R0.y, R0.z per lane
    // Compared as bits: MULADD of -0.0, 5 and -0.0 expects +0.0, because its zero rule turns the
    // product into +0.0, while MULADD_e keeps the product at -0.0 and expects -0.0.
    uint32_t out[4];   // R1.x per lane
};

::testing::AssertionResult RunCase(IsaTable table, const OpCase& c, const std::vector<uint32_t>& code) {
    // Each case gets a fresh machine, so no register or predicate can carry over from the case
    // before.
    Machine m(table);
    m.LoadCode(code);
    for (int l = 0; l < 4; ++l) {
        for (uint32_t k = 0; k < 3; ++k) m.SetRegister(l, 0, k, c.in[l][k]);
    }
    const tevcl::emu::RunResult r = m.Run();
    // A program the emulator rejects is reported with its own message, since its exports would
    // mean nothing.
    if (!r.ok) return ::testing::AssertionFailure() << c.name << ": " << r.message;
    for (int l = 0; l < 4; ++l) {
        ::testing::AssertionResult e = ExportIs(m, 0, l, {c.out[l]});
        // Stops at the first wrong lane and appends the case name, because all cases go through
        // the same assertion.
        if (!e) return e << " (" << c.name << ")";
    }
    return ::testing::AssertionSuccess();
}

// Cases that hold on every chip.
const OpCase kCases[] = {
    // clang-format off
    {"ADD", false, 0, {{B(1.5f), B(2.25f)}, {B(-1), B(1)}, {0x7F000000u, 0x7F000000u}, {B(0.1f), B(0.2f)}},
     {B(3.75f), 0, kInf, B(0.3f)}},
    {"MUL keeps a zero factor", false, 1, {{0, kNaN}, {kNegZero, B(5)}, {B(3), B(-2)}, {kInf, B(0.5f)}},
     {0, 0, B(-6), kInf}},
    {"MUL_e has no zero rule", false, 2, {{0, kNaN}, {kNegZero, B(5)}, {B(3), B(-2)}, {B(2), B(0.5f)}},
     {kNaN, kNegZero, B(-6), B(1)}},
    {"MAX", false, 3, {{kNaN, B(1)}, {B(1), kNaN}, {kNegZero, 0}, {B(2), B(3)}}, {B(1), kNaN, kNegZero, B(3)}},
    {"MIN", false, 4, {{B(2), B(3)}, {kNaN, B(1)}, {B(1), kNaN}, {0, kNegZero}}, {B(2), B(1), kNaN, 0}},
    {"MAX_DX10", false, 5, {{kNaN, B(1)}, {B(1), kNaN}, {B(2), B(3)}, {B(-5), B(-7)}}, {B(1), B(1), B(3), B(-5)}},
    {"MIN_DX10", false, 6, {{kNaN, B(1)}, {B(1), kNaN}, {B(2), B(3)}, {B(-5), B(-7)}}, {B(1), B(1), B(2), B(-7)}},
    {"SETGT", false, 9, {{B(2), B(1)}, {B(1), B(2)}, {kNaN, B(1)}, {B(1), B(1)}}, {B(1), 0, 0, 0}},
    {"SETNE", false, 11, {{kNaN, kNaN}, {B(1), B(1)}, {0, kNegZero}, {B(1), B(2)}}, {B(1), 0, 0, B(1)}},
    {"SETE_DX10", false, 12, {{B(1), B(1)}, {0, kNegZero}, {kNaN, kNaN}, {B(1), B(2)}}, {kTrue, kTrue, 0, 0}},
    {"SETGE_DX10 compares floats", false, 14, {{B(-2), B(-1)}, {B(3), B(3)}, {kInf, B(1e38f)}, {kNaN, 0}},
     {0, kTrue, kTrue, 0}},
    {"FRACT", false, 16, {{B(-1.25f)}, {B(2.5f)}, {kNegZero}, {B(1e10f)}}, {B(0.75f), B(0.5f), 0, 0}},
    {"TRUNC", false, 17, {{B(-1.7f)}, {B(1.7f)}, {B(-0.5f)}, {B(3)}}, {B(-1), B(1), kNegZero, B(3)}},
    {"CEIL", false, 18, {{B(-1.7f)}, {B(1.2f)}, {B(-0.5f)}, {B(3)}}, {B(-1), B(2), kNegZero, B(3)}},
    {"RNDNE rounds half to even", false, 19, {{B(2.5f)}, {B(3.5f)}, {B(-0.5f)}, {B(1.2f)}},
     {B(2), B(4), kNegZero, B(1)}},
    {"FLOOR", false, 20, {{B(-1.5f)}, {B(2.5f)}, {kNegZero}, {B(3)}}, {B(-2), B(2), kNegZero, B(3)}},
    {"MOV keeps any pattern", false, 25, {{0x7FA00001u}, {kNegZero}, {1}, {B(-3)}}, {0x7FA00001u, kNegZero, 1, B(-3)}},
    {"F_TO_I", false, 107, {{B(3.0e9f)}, {B(-1.5f)}, {kNaN}, {B(1e30f)}}, {0xB2D05E00u, 0xFFFFFFFFu, 0, 0}},
    {"I_TO_F", false, 108, {{0xFFFFFFFFu}, {0x7FFFFFFFu}, {16777217u}, {0}}, {B(-1), 0x4F000000u, 0x4B800000u, 0}},
    {"U_TO_F", false, 109, {{0xFFFFFFFFu}, {1}, {16777219u}, {0x80000000u}}, {0x4F800000u, B(1), 0x4B800002u, 0x4F000000u}},
    {"F_TO_U", false, 121, {{B(-1.5f)}, {B(4.0e9f)}, {B(0.9f)}, {kNaN}}, {0xFFFFFFFFu, 0xEE6B2800u, 0, 0}},
    {"AND_INT", false, 48, {{0xF0F0u, 0xFF00u}, {0xFFFFFFFFu, 1}, {0, 5}, {6, 3}}, {0xF000u, 1, 0, 2}},
    {"OR_INT", false, 49, {{0xF0F0u, 0xFF00u}, {0, 0}, {1, 2}, {6, 3}}, {0xFFF0u, 0, 3, 7}},
    {"XOR_INT", false, 50, {{0xF0F0u, 0xFF00u}, {5, 5}, {1, 2}, {6, 3}}, {0x0FF0u, 0, 3, 5}},
    {"NOT_INT", false, 51, {{0}, {0xFFFFFFFFu}, {0x0F0F0F0Fu}, {1}}, {0xFFFFFFFFu, 0, 0xF0F0F0F0u, 0xFFFFFFFEu}},
    {"ADD_INT wraps", false, 52, {{0xFFFFFFFFu, 2}, {1, 2}, {0x7FFFFFFFu, 1}, {0, 0}}, {1, 3, 0x80000000u, 0}},
    {"SUB_INT wraps", false, 53, {{1, 2}, {5, 3}, {0x80000000u, 1}, {0, 0}}, {0xFFFFFFFFu, 2, 0x7FFFFFFFu, 0}},
    {"MAX_INT is signed", false, 54, {{0xFFFFFFFFu, 1}, {3, 2}, {0x80000000u, 0x7FFFFFFFu}, {5, 5}},
     {1, 3, 0x7FFFFFFFu, 5}},
    {"MIN_INT is signed", false, 55, {{0xFFFFFFFFu, 1}, {3, 2}, {0x80000000u, 0x7FFFFFFFu}, {5, 5}},
     {0xFFFFFFFFu, 2, 0x80000000u, 5}},
    {"MAX_UINT", false, 56, {{0xFFFFFFFFu, 1}, {3, 2}, {0x80000000u, 0x7FFFFFFFu}, {5, 5}},
     {0xFFFFFFFFu, 3, 0x80000000u, 5}},
    {"MIN_UINT", false, 57, {{0xFFFFFFFFu, 1}, {3, 2}, {0x80000000u, 0x7FFFFFFFu}, {5, 5}},
     {1, 2, 0x7FFFFFFFu, 5}},
    {"SETE_INT", false, 58, {{5, 5}, {5, 6}, {0, 0x80000000u}, {0xFFFFFFFFu, 0xFFFFFFFFu}}, {kTrue, 0, 0, kTrue}},
    {"SETGT_INT is signed", false, 59, {{0xFFFFFFFFu, 1}, {2, 1}, {1, 1}, {0x7FFFFFFFu, 0x80000000u}},
     {0, kTrue, 0, kTrue}},
    {"SETGE_INT", false, 60, {{0xFFFFFFFFu, 1}, {2, 1}, {1, 1}, {0, 0xFFFFFFFFu}}, {0, kTrue, kTrue, kTrue}},
    {"SETGT_UINT is unsigned", false, 62, {{0xFFFFFFFFu, 1}, {2, 1}, {1, 1}, {0x7FFFFFFFu, 0x80000000u}},
     {kTrue, kTrue, 0, 0}},
    {"SETGE_UINT is unsigned", false, 63, {{1, 0xFFFFFFFFu}, {2, 1}, {1, 1}, {0xFFFFFFFFu, 1}}, {0, kTrue, kTrue, kTrue}},
    {"MULLO_INT", false, 115, {{0x10000u, 0x10000u}, {3, 0xFFFFFFFFu}, {7, 6}, {0, 9}}, {0, 0xFFFFFFFDu, 42, 0}},
    {"MULHI_INT", false, 116, {{0x10000u, 0x10000u}, {0xFFFFFFFFu, 3}, {0x80000000u, 2}, {7, 6}},
     {1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}},
    {"MULHI_UINT", false, 118, {{0xFFFFFFFFu, 0xFFFFFFFFu}, {0x10000u, 0x10000u}, {0x80000000u, 2}, {7, 6}},
     {0xFFFFFFFEu, 1, 1, 0}},
    {"RCP_UINT", false, 120, {{3}, {0}, {1}, {0x80000000u}}, {0x55555555u, 0xFFFFFFFFu, 0xFFFFFFFFu, 2}},
    {"EXP_e", false, 97, {{B(3)}, {B(-1)}, {0}, {B(0.5f)}}, {B(8), B(0.5f), B(1), 0x3FB504F3u}},
    {"LOG_sat keeps infinities finite", false, 98, {{0}, {B(8)}, {kInf}, {B(2)}}, {kNegFltMax, B(3), kFltMax, B(1)}},
    {"LOG_e", false, 99, {{B(8)}, {B(1)}, {0}, {B(0.25f)}}, {B(3), 0, kNegInf, B(-2)}},
    {"RCP_sat", false, 100, {{0}, {kNegZero}, {B(4)}, {B(-0.5f)}}, {kFltMax, kNegFltMax, B(0.25f), B(-2)}},
    {"RCP_ff", false, 101, {{0}, {kNegZero}, {B(4)}, {B(-0.5f)}}, {0, kNegZero, B(0.25f), B(-2)}},
    {"RCP_e", false, 102, {{kNegZero}, {0}, {B(4)}, {B(3)}}, {kNegInf, kInf, B(0.25f), 0x3EAAAAABu}},
    {"RSQ_sat", false, 103, {{0}, {B(4)}, {B(0.25f)}, {B(16)}}, {kFltMax, B(0.5f), B(2), B(0.25f)}},
    {"RSQ_e", false, 105, {{0}, {B(4)}, {B(0.25f)}, {B(16)}}, {kInf, B(0.5f), B(2), B(0.25f)}},
    {"SQRT_e", false, 106, {{B(4)}, {B(2)}, {0}, {kNegZero}}, {B(2), 0x3FB504F3u, 0, kNegZero}},
    {"MULADD keeps a zero factor", true, 16, {{0, kInf, B(2)}, {B(2), B(3), B(1)}, {kNegZero, B(5), kNegZero}, {B(1), B(1), B(-1)}},
     {B(2), B(7), 0, 0}},
    {"MULADD*2", true, 17, {{B(1), B(2), B(1)}, {B(0.5f), B(0.5f), 0}, {0, B(9), B(-1)}, {B(-1), B(1), 0}},
     {B(6), B(0.5f), B(-2), B(-2)}},
    {"MULADD/2", true, 19, {{B(1), B(2), B(1)}, {B(0.5f), B(0.5f), 0}, {0, B(9), B(-1)}, {B(-1), B(1), 0}},
     {B(1.5f), B(0.125f), B(-0.5f), B(-0.5f)}},
    {"MULADD_e", true, 20, {{0, kNaN, B(1)}, {B(2), B(3), B(1)}, {kNegZero, B(5), kNegZero}, {B(1), B(1), B(-1)}},
     {kNaN, B(7), kNegZero, 0}},
    {"CNDE", true, 24, {{kNegZero, B(1), B(2)}, {kNaN, B(1), B(2)}, {B(0.5f), B(1), B(2)}, {0, B(1), B(2)}},
     {B(1), B(2), B(2), B(1)}},
    {"CNDGT", true, 25, {{B(1), B(1), B(2)}, {0, B(1), B(2)}, {B(-1), B(1), B(2)}, {kNaN, B(1), B(2)}},
     {B(1), B(2), B(2), B(2)}},
    {"CNDGE", true, 26, {{0, B(1), B(2)}, {kNegZero, B(1), B(2)}, {B(-1), B(1), B(2)}, {kNaN, B(1), B(2)}},
     {B(1), B(1), B(2), B(2)}},
    {"CNDE_INT", true, 28, {{0, 7, 9}, {kNegZero, 7, 9}, {1, 7, 9}, {0, 0xFFFFFFFFu, 9}}, {7, 9, 9, 0xFFFFFFFFu}},
    {"CNDGT_INT", true, 29, {{1, 7, 9}, {0xFFFFFFFFu, 7, 9}, {0, 7, 9}, {0x7FFFFFFFu, 7, 9}}, {7, 9, 9, 7}},
    {"CNDGE_INT", true, 30, {{0, 7, 9}, {0xFFFFFFFFu, 7, 9}, {1, 7, 9}, {0x80000000u, 7, 9}}, {7, 9, 7, 9}},
    // clang-format on
};

// Several rows pin down operand order and not just arithmetic. MAX of NaN and 1 gives 1, but MAX
// of 1 and NaN gives NaN: when the compare fails, the second operand is taken. The DX10 variants
// return the number either way. CNDE treats -0.0 as zero and picks its second source, while
// CNDE_INT sees the nonzero pattern 0x80000000 and picks the third.
TEST(EmuAluTest, OpcodesComputeTheirValues) {
    for (IsaTable table : {IsaTable::A, IsaTable::B}) {
        // Conversion rows hold the rounding and overflow rules. 16777217 is halfway between two
        // floats and goes to the even one, 0x4B800000; 16777219 goes up to 0x4B800002, again the
        // even one. F_TO_I of 3.0e9 expects the low 32 bits, 0xB2D05E00, and not a saturated
        // value, and NaN becomes 0. RCP_UINT gives 2^32 divided by the input, rounded down, so 3
        // yields 0x55555555, with all ones for both 0 and 1.
        for (const OpCase& c : kCases) {
            // Modifier and clamp stay at their zero defaults here. The table number is printed
            // because the same case name occurs once per table.
            EXPECT_TRUE(RunCase(table, c, OneInstruction(table, c.op3, c.opcode))) << static_cast<int>(table);
        }
    }
}

// Only the low five bits of the count matter: 33 shifts by 1, so ASHR turns 0x80000000 into
// 0xC0000000 and LSHR into 0x40000000, and LSHL by 32 leaves 1 unchanged.
TEST(EmuAluTest, ShiftsMaskTheirCount) {
    // Trans-only on the first generation, any slot on the second: the same values.
    const OpCase cases[] = {
        {"ASHR", false, 112, {{0x80000000u, 33}, {0xFFFFFFF0u, 2}, {16, 2}, {5, 0}}, {0xC0000000u, 0xFFFFFFFCu, 4, 5}},
        {"LSHR", false, 113, {{0x80000000u, 33}, {0xFFFFFFF0u, 2}, {16, 2}, {5, 0}}, {0x40000000u, 0x3FFFFFFCu, 4, 5}},
        {"LSHL", false, 114, {{1, 31}, {1, 32}, {3, 2}, {0x80000001u, 1}}, {0x80000000u, 1, 12, 2}},
    };
    // The same word lands in different slots on the two tables, so this also covers both outcomes
    // of the trans-only rule in CheckGroup.
    for (IsaTable table : {IsaTable::A, IsaTable::B}) {
        for (const OpCase& c : cases) EXPECT_TRUE(RunCase(table, c, OneInstruction(table, false, c.opcode)));
    }
}

// The results near zero are not exact zeros. The float nearest to pi is slightly too large, so its
// sine is a tiny negative number, 0xB3BBBD2E, and the cosine at half pi is 0xB33BBD2E. Half a turn
// and a quarter turn expect the same bits on the second generation, so an implementation with an
// exact result at those points would fail.
TEST(EmuAluTest, TrigonometryTakesRadiansThenTurns) {
    const uint32_t halfPi = 0x3FC90FDBu; // 1.5707964
    const uint32_t pi = 0x40490FDBu;     // 3.1415927
    // First generation: the argument in radians.
    const OpCase first[] = {
        {"SIN", false, 110, {{0}, {halfPi}, {kNegZero}, {pi}}, {0, B(1), kNegZero, 0xB3BBBD2Eu}},
        {"COS", false, 111, {{0}, {pi}, {halfPi}, {kNegZero}}, {B(1), B(-1), 0xB33BBD2Eu, B(1)}},
    };
    // Each list runs on its own table only, as the same input means a different angle on the
    // other: 0.25 is a quarter turn on one and a quarter radian on the other.
    for (const OpCase& c : first) EXPECT_TRUE(RunCase(IsaTable::A, c, OneInstruction(IsaTable::A, false, c.opcode)));
    // Second generation: in turns (0.25 is a quarter turn).
    const OpCase second[] = {
        {"SIN", false, 110, {{0}, {B(0.25f)}, {B(-0.25f)}, {B(0.5f)}}, {0, B(1), B(-1), 0xB3BBBD2Eu}},
        {"COS", false, 111, {{0}, {B(0.5f)}, {B(1)}, {B(0.25f)}}, {B(1), B(-1), B(1), 0xB33BBD2Eu}},
    };
    for (const OpCase& c : second) EXPECT_TRUE(RunCase(IsaTable::B, c, OneInstruction(IsaTable::B, false, c.opcode)));
}

TEST(EmuAluTest, OutputModifierThenClamp) {
    // MUL with OMOD 2 (times four) and CLAMP: the modifier applies first.
    const OpCase c = {"MUL*4 CLAMP",
                      false,
                      1,
                      {{B(0.1f), B(1)}, {B(0.5f), B(1)}, {B(-1), B(1)}, {kNaN, B(1)}},
                      {B(0.4f), B(1), 0, 0}};
    // Here the modifier is 3, which halves: (1 + 2) / 2 = 1.5. Without a clamp, negative results
    // and infinity pass through, which the clamped case above cannot show.
    const OpCase half = {"ADD/2",
                         false,
                         0,
                         {{B(1), B(2)}, {B(-3), 0}, {B(0.5f), B(0.25f)}, {kInf, 0}},
                         {B(1.5f), B(-1.5f), B(0.375f), kInf}};
    for (IsaTable table : {IsaTable::A, IsaTable::B}) {
        // The second lane proves the order: 0.5 times four is 2 and clamps to 1, whereas clamping
        // first would leave 0.5 and end at 2. The last lane shows that the clamp turns NaN into 0.
        EXPECT_TRUE(RunCase(table, c, OneInstruction(table, false, 1, 2, 1)));
        EXPECT_TRUE(RunCase(table, half, OneInstruction(table, false, 0, 3, 0)));
    }
}

TEST(EmuAluTest, SourceModifiersTakeAbsoluteValueThenNegate) {
    // ADD R1.x, -|R0.x|, R0.y
    for (IsaTable table : {IsaTable::A, IsaTable::B}) {
        // Built by hand because OneInstruction has no parameters for source modifiers.
        WordProgram p(table);
        Frame(p, 1);
        p.Set(2, {{IsaField::ALU_SRC0_SEL, 0},
                  {IsaField::ALU_SRC0_CHAN, 0},
                  {IsaField::ALU_SRC0_NEG, 1},
                  {IsaField::ALU_OP2_SRC0_ABS, 1},
                  {IsaField::ALU_SRC1_SEL, 0},
                  {IsaField::ALU_SRC1_CHAN, 1},
                  {IsaField::ALU_DST_GPR, 1},
                  {IsaField::ALU_OP2_WRITE_MASK, 1},
                  {IsaField::ALU_OP2_ALU_INST, 0},
                  {IsaField::ALU_LAST, 1}});
        // Inputs 2 and -2 both become -2, and adding 5 gives 3. If the negation came first, the
        // absolute value would undo it and both lanes would give 7.
        const OpCase c = {"ADD -|a| b",
                          false,
                          0,
                          {{B(2), B(5)}, {B(-2), B(5)}, {0, 0}, {kNegZero, B(1)}},
                          {B(3), B(3), 0, B(1)}}; // -0.0 + 0.0 is +0.0
        // The opcode in the case is only a label here; what runs is the word built above.
        EXPECT_TRUE(RunCase(table, c, p.Code()));
    }
}

// A reduction in all four vector slots: R2.x = R0 . R1 (only slot x writes);
// the next group reads the result through PV.x.
std::vector<uint32_t> Reduction(uint32_t opcode) {
    WordProgram p(IsaTable::A);
    // Four words form the reduction and the fifth is a group of its own. The MOV cannot join the
    // reduction's group, because PV only holds what the previous group produced.
    Frame(p, 5);
    for (uint32_t c = 0; c < 4; ++c) {
        // By its fields, each slot multiplies or compares one channel of R0 and R2 and targets R3.
        // The write mask is set for slot x alone, and the last bit only on the fourth word, so
        // that all four slots fall into one group as CheckGroup demands.
        p.Set(2 + c, {{IsaField::ALU_SRC0_SEL, 0},
                      {IsaField::ALU_SRC0_CHAN, c},
                      {IsaField::ALU_SRC1_SEL, 2},
                      {IsaField::ALU_SRC1_CHAN, c},
                      {IsaField::ALU_DST_GPR, 3},
                      {IsaField::ALU_DST_CHAN, c},
                      {IsaField::ALU_OP2_WRITE_MASK, c == 0 ? 1u : 0u},
                      {IsaField::ALU_OP2_ALU_INST, opcode},
                      {IsaField::ALU_LAST, c == 3 ? 1u : 0u}});
    }
    // MOV R1.x, PV.x
    p.Set(6, {{IsaField::ALU_SRC0_SEL, 254},
              {IsaField::ALU_SRC0_CHAN, 0},
              {IsaField::ALU_SRC1_SEL, 248},
              {IsaField::ALU_DST_GPR, 1},
              {IsaField::ALU_OP2_WRITE_MASK, 1},
              {IsaField::ALU_OP2_ALU_INST, 25},
              {IsaField::ALU_LAST, 1}});
    return p.Code();
}

// Checks the shared result along two routes, through PV.x into the export and through the written
// register, and checks that the slots with their write mask off leave their channels alone.
TEST(EmuAluTest, ReductionsShareOneResult) {
    struct Case {
        uint32_t opcode;
        uint32_t a[4], b[4];
        uint32_t expected;
    };
    // The first two rows use the same operands and differ only in the zero rule: DOT4 drops 0 *
    // NaN and sums 1 + 2 + 3 = 6, while DOT4_e lets the NaN through. The MAX4 rows look only at
    // the first operand; with NaN in the last channel, the result is NaN.
    const Case cases[] = {
        {80, {0, B(1), B(2), B(3)}, {kNaN, B(1), B(1), B(1)}, B(6)},     // DOT4: a zero factor wins
        {81, {0, B(1), B(2), B(3)}, {kNaN, B(1), B(1), B(1)}, kNaN},     // DOT4_e
        {80, {B(1), B(2), B(3), B(4)}, {B(5), B(6), B(7), B(8)}, B(70)}, // 5 + 12 + 21 + 32
        {83, {B(-1), B(7), B(3), kNaN}, {0, 0, 0, 0}, kNaN},             // MAX4 keeps MAX's NaN rule
        {83, {B(-1), B(7), B(3), B(-8)}, {0, 0, 0, 0}, B(7)},
    };
    for (const Case& c : cases) {
        Machine m(IsaTable::A);
        m.LoadCode(Reduction(c.opcode));
        // All lanes get the same operands, so each must produce the same value.
        for (int l = 0; l < 4; ++l) {
            for (uint32_t k = 0; k < 4; ++k) {
                m.SetRegister(l, 0, k, c.a[k]);
                m.SetRegister(l, 2, k, c.b[k]);
            }
        }
        const tevcl::emu::RunResult r = m.Run();
        ASSERT_TRUE(r.ok) << r.message;
        for (int l = 0; l < 4; ++l) {
            EXPECT_TRUE(ExportIs(m, 0, l, {c.expected})) << c.opcode;
            EXPECT_EQ(m.Register(l, 3, 0), c.expected);
            // R3.y was a destination with its write mask off, so it must still hold the poison a
            // fresh register starts with.
            EXPECT_EQ(m.Register(l, 3, 1), tevcl::emu::kPoison); // only slot x writes
        }
    }
}

} // namespace
