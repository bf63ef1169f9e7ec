// The emulator on programs written as listings and assembled by the listing
// assembler; every expected lane value is worked out by hand from the listing.
#include <fstream>
#include <iterator>

#include "tests/support/emu/EmuTestSupport.h"

namespace {

using namespace emu_test;

struct Chip {
    const char* letter;
    uint32_t machine;
    IsaTable table;
};
// A first-generation chip and a second-generation one: the ALU opcode and the
// output modifier sit at other bits there.
const Chip kChips[] = {{"p", 0, IsaTable::A}, {"m", 12, IsaTable::B}};

std::string Pixel(const char* chip, const std::string& body) {
    return std::string("ShaderType = 1\nTargetChip = ") + chip + "\n" + body;
}

// One group of five slots with a literal, the constant cache, a source
// negation and absolute value, an output modifier, the trans slot, and a
// second group reading PV and PS, with a clamp.
const char* kArithmetic =
    "00 ALU: ADDR(2) CNT(9) KCACHE0(CB0:0-15)\n"
    "      0  x: MUL         R1.x,  R0.x,  (0x40400000, 3.0f).x\n"
    "         y: ADD         R1.y, -R0.y, |R0.z|\n"
    "         z: MOV*2       R1.z,  R0.w\n"
    "         w: MULADD      R1.w,  R0.x,  KC0[1].y,  R0.y\n"
    "         t: RCP_e       R2.x,  R0.x\n"
    "      1  x: ADD         R2.y,  PV0.x,  PS0\n"
    "         y: MUL         R2.z,  PV0.y,  0.5      CLAMP\n"
    "         z: MAX         R2.w,  R0.z,  KC0[0].x\n"
    "01 EXP_DONE: PIX0, R1  BRSTCNT(1) END_OF_PROGRAM\n";

TEST(EmuListingTest, ArithmeticGroupsOnBothGenerations) {
    for (const Chip& chip : kChips) {
        SCOPED_TRACE(chip.letter);
        Machine m(chip.table);
        ASSERT_TRUE(LoadListing(m, Pixel(chip.letter, kArithmetic), chip.machine));
        EXPECT_EQ(m.table(), chip.table);
        const float in[4][4] = {{2, 3, -4, 0.5f}, {-1, 0.25f, 8, -3}, {0.5f, -2, 1, 10}, {4, 1, -0.5f, 0}};
        for (int l = 0; l < 4; ++l) m.SetRegisterFloat(l, 0, in[l][0], in[l][1], in[l][2], in[l][3]);
        m.SetConstantBuffer(0, F({1.5f, 0, 0, 0, 0, -2, 0, 0}));
        const tevcl::emu::RunResult r = m.Run();
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.aluGroups, 2u);
        // R1 = (3x, |z| - y, 2w, -2x + y); R2 = (1/x, 3x + 1/x, clamp((|z| - y) / 2), max(z, 1.5)).
        EXPECT_TRUE(ExportIs(m, 0, 0, F({6, 1, 1, -1})));
        EXPECT_TRUE(ExportIs(m, 1, 0, F({0.5f, 6.5f, 0.5f, 1.5f})));
        EXPECT_TRUE(ExportIs(m, 0, 1, F({-3, 7.75f, -6, 2.25f})));
        EXPECT_TRUE(ExportIs(m, 1, 1, F({-1, -4, 1, 8})));
        EXPECT_TRUE(ExportIs(m, 0, 2, F({1.5f, 3, 20, -3})));
        EXPECT_TRUE(ExportIs(m, 1, 2, F({2, 3.5f, 1, 1.5f})));
        EXPECT_TRUE(ExportIs(m, 0, 3, F({12, -0.5f, 0, -7})));
        EXPECT_TRUE(ExportIs(m, 1, 3, F({0.25f, 12.25f, 0, 1.5f})));
    }
}

// if (x > 0) r = y * 0.5 else r = y + 1, with the JUMP over the then part and
// the ELSE jumping to the POP when no lane is left for its part.
const char* kIfElse =
    "00 ALU_PUSH_BEFORE: ADDR(7) CNT(1)\n"
    "      0  x: PREDGT      ____,  R0.x,  0.0f      UPDATE_EXEC_MASK UPDATE_PRED\n"
    "01 JUMP  ADDR(3)\n"
    "02 ALU: ADDR(8) CNT(1)\n"
    "      1  x: MUL         R1.x,  R0.y,  0.5\n"
    "03 ELSE ADDR(5)\n"
    "04 ALU: ADDR(9) CNT(1)\n"
    "      2  x: ADD         R1.x,  R0.y,  1.0f\n"
    "05 POP (1) ADDR(6)\n"
    "06 EXP_DONE: PIX0, R1.x___ END_OF_PROGRAM\n";

TEST(EmuListingTest, IfElseRunsEachLaneInItsBranch) {
    for (const Chip& chip : kChips) {
        SCOPED_TRACE(chip.letter);
        Machine m(chip.table);
        ASSERT_TRUE(LoadListing(m, Pixel(chip.letter, kIfElse), chip.machine));
        const float in[4][2] = {{1, 4}, {-1, 6}, {2, -8}, {-3, 10}};
        for (int l = 0; l < 4; ++l) m.SetRegisterFloat(l, 0, in[l][0], in[l][1], 0, 0);
        const tevcl::emu::RunResult r = m.Run();
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.cfWords, 7u); // both parts run
        EXPECT_TRUE(ExportIs(m, 0, 0, F({2})));
        EXPECT_TRUE(ExportIs(m, 0, 1, F({7})));
        EXPECT_TRUE(ExportIs(m, 0, 2, F({-4})));
        EXPECT_TRUE(ExportIs(m, 0, 3, F({11})));
    }
}

TEST(EmuListingTest, JumpsSkipThePartNoLaneRuns) {
    struct Case {
        float x;
        uint64_t cfWords; // the skipped part's word is not executed
        float expected;
    };
    // All lanes in the then part: ELSE finds none for its part and jumps to the POP;
    // all in the else part: the JUMP lands on the ELSE.
    const Case cases[] = {{1, 6, 3}, {-1, 6, 7}};
    for (const Case& c : cases) {
        Machine m(IsaTable::A);
        ASSERT_TRUE(LoadListing(m, Pixel("p", kIfElse), 0));
        for (int l = 0; l < 4; ++l) m.SetRegisterFloat(l, 0, c.x, 6, 0, 0);
        const tevcl::emu::RunResult r = m.Run();
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.cfWords, c.cfWords) << c.x;
        for (int l = 0; l < 4; ++l) EXPECT_TRUE(ExportIs(m, 0, l, F({c.expected})));
    }
}

// counter += 1; if (counter >= limit) break; sum += step — a different trip
// count in every lane, the loop left by the BREAK's jump once all have broken.
const char* kLoopBreak =
    "NumIntrlIConstants = 1\n"
    "I0.x (set as int const) = 0x64\n"
    "00 LOOP_DX10 i0 FAIL_JUMP_ADDR(7)\n"
    "    01 ALU: ADDR(8) CNT(1)\n"
    "          0  x: ADD         R1.x,  R1.x,  1.0f\n"
    "    02 ALU_PUSH_BEFORE: ADDR(9) CNT(1)\n"
    "          1  x: PREDGE      ____,  R1.x,  R0.x      UPDATE_EXEC_MASK UPDATE_PRED\n"
    "    03 BREAK ADDR(6)\n"
    "    04 POP (1) ADDR(5)\n"
    "    05 ALU: ADDR(10) CNT(1)\n"
    "          2  y: ADD         R1.y,  R1.y,  R0.z\n"
    "06 ENDLOOP i0 PASS_JUMP_ADDR(1)\n"
    "07 EXP_DONE: PIX0, R1.xy__ END_OF_PROGRAM\n";

TEST(EmuListingTest, LoopBreaksPerLane) {
    for (const Chip& chip : kChips) {
        SCOPED_TRACE(chip.letter);
        Machine m(chip.table);
        ASSERT_TRUE(LoadListing(m, Pixel(chip.letter, kLoopBreak), chip.machine));
        const float in[4][2] = {{1, 1}, {3, 2}, {2, 10}, {5, 0.5f}}; // limit, step
        for (int l = 0; l < 4; ++l) {
            m.SetRegisterFloat(l, 0, in[l][0], 0, in[l][1], 0);
            m.SetRegisterFloat(l, 1, 0, 0, 0, 0);
        }
        const tevcl::emu::RunResult r = m.Run();
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_TRUE(ExportIs(m, 0, 0, F({1, 0})));
        EXPECT_TRUE(ExportIs(m, 0, 1, F({3, 4})));
        EXPECT_TRUE(ExportIs(m, 0, 2, F({2, 10})));
        EXPECT_TRUE(ExportIs(m, 0, 3, F({5, 2})));
    }
}

TEST(EmuListingTest, LoopStopsAtItsTripCount) {
    // With a trip count of 2 no lane reaches its limit of 5: two increments each.
    std::string text = kLoopBreak;
    text.replace(text.find("= 0x64"), 6, "= 0x2");
    Machine m(IsaTable::A);
    ASSERT_TRUE(LoadListing(m, Pixel("p", text), 0));
    for (int l = 0; l < 4; ++l) {
        m.SetRegisterFloat(l, 0, 5, 0, static_cast<float>(l), 0);
        m.SetRegisterFloat(l, 1, 0, 0, 0, 0);
    }
    const tevcl::emu::RunResult r = m.Run();
    ASSERT_TRUE(r.ok) << r.message;
    for (int l = 0; l < 4; ++l) EXPECT_TRUE(ExportIs(m, 0, l, F({2, 2.0f * l})));
}

// counter += 1; if (!(limit > counter)) break (ALU_BREAK); if (skip >= counter)
// continue; sum += counter. The CONTINUE jumps to ENDLOOP once every lane has
// either broken out or continued.
const char* kContinue =
    "NumIntrlIConstants = 1\n"
    "I0.x (set as int const) = 0x64\n"
    "00 LOOP_DX10 i0 FAIL_JUMP_ADDR(8)\n"
    "    01 ALU: ADDR(9) CNT(1)\n"
    "          0  x: ADD         R1.x,  R1.x,  1.0f\n"
    "    02 ALU_BREAK: ADDR(10) CNT(1)\n"
    "          1  x: PREDGT      ____,  R0.x,  R1.x      UPDATE_EXEC_MASK UPDATE_PRED\n"
    "    03 ALU_PUSH_BEFORE: ADDR(11) CNT(1)\n"
    "          2  x: PREDGE      ____,  R0.y,  R1.x      UPDATE_EXEC_MASK UPDATE_PRED\n"
    "    04 CONTINUE ADDR(7)\n"
    "    05 POP (1) ADDR(6)\n"
    "    06 ALU: ADDR(12) CNT(1)\n"
    "          3  y: ADD         R1.y,  R1.y,  R1.x\n"
    "07 ENDLOOP i0 PASS_JUMP_ADDR(1)\n"
    "08 EXP_DONE: PIX0, R1.xy__ END_OF_PROGRAM\n";

TEST(EmuListingTest, AluBreakAndContinue) {
    for (const Chip& chip : kChips) {
        SCOPED_TRACE(chip.letter);
        Machine m(chip.table);
        ASSERT_TRUE(LoadListing(m, Pixel(chip.letter, kContinue), chip.machine));
        const float in[4][2] = {{4, 0}, {4, 2}, {1, 0}, {6, 5}}; // limit, skip
        for (int l = 0; l < 4; ++l) {
            m.SetRegisterFloat(l, 0, in[l][0], in[l][1], 0, 0);
            m.SetRegisterFloat(l, 1, 0, 0, 0, 0);
        }
        const tevcl::emu::RunResult r = m.Run();
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_TRUE(ExportIs(m, 0, 0, F({4, 6})));
        EXPECT_TRUE(ExportIs(m, 0, 1, F({4, 3})));
        EXPECT_TRUE(ExportIs(m, 0, 2, F({1, 0})));
        EXPECT_TRUE(ExportIs(m, 0, 3, F({6, 0})));
    }
}

// Nested conditionals closed by the folded forms: the inner then part ends in
// ALU_ELSE_AFTER, the inner else in ALU_POP_AFTER, the outer then part in
// ALU_ELSE_AFTER and the outer else in ALU_POP_AFTER; then the ALU_POP2_AFTER
// form closes two pushes at once.
const char* kFolded =
    "00 ALU_PUSH_BEFORE: ADDR(11) CNT(1)\n"
    "      0  x: PREDGT      ____,  R0.x,  0.0f      UPDATE_EXEC_MASK UPDATE_PRED\n"
    "01 ALU_PUSH_BEFORE: ADDR(12) CNT(1)\n"
    "      1  x: PREDGT      ____,  R0.y,  0.0f      UPDATE_EXEC_MASK UPDATE_PRED\n"
    "02 ALU_ELSE_AFTER: ADDR(13) CNT(1)\n"
    "      2  x: MOV         R1.x,  1.0f\n"
    "03 ALU_POP_AFTER: ADDR(14) CNT(2)\n"
    "      3  x: MOV         R1.x,  (0x40000000, 2.0f).x\n"
    "04 ALU_ELSE_AFTER: ADDR(16) CNT(1)\n"
    "      4  y: MOV         R1.y,  1.0f\n"
    "05 ALU_POP_AFTER: ADDR(17) CNT(1)\n"
    "      5  y: MOV         R1.y,  0.5\n"
    "06 ALU_PUSH_BEFORE: ADDR(18) CNT(1)\n"
    "      6  x: PREDGT      ____,  R0.x,  0.0f      UPDATE_EXEC_MASK UPDATE_PRED\n"
    "07 ALU_PUSH_BEFORE: ADDR(19) CNT(1)\n"
    "      7  x: PREDGT      ____,  R0.y,  0.0f      UPDATE_EXEC_MASK UPDATE_PRED\n"
    "08 ALU_POP2_AFTER: ADDR(20) CNT(1)\n"
    "      8  w: MOV         R1.w,  1.0f\n"
    "09 ALU: ADDR(21) CNT(1)\n"
    "      9  z: ADD         R1.z,  R1.x,  R1.y\n"
    "10 EXP_DONE: PIX0, R1 END_OF_PROGRAM\n";

TEST(EmuListingTest, FoldedPopsAndElses) {
    for (const Chip& chip : kChips) {
        SCOPED_TRACE(chip.letter);
        Machine m(chip.table);
        ASSERT_TRUE(LoadListing(m, Pixel(chip.letter, kFolded), chip.machine));
        const float in[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
        for (int l = 0; l < 4; ++l) {
            m.SetRegisterFloat(l, 0, in[l][0], in[l][1], 0, 0);
            m.SetRegisterFloat(l, 1, 0, 0, 0, 0);
        }
        const tevcl::emu::RunResult r = m.Run();
        ASSERT_TRUE(r.ok) << r.message;
        // x: 1 where x > 0 and y > 0, 2 where x > 0 only; y: 1 where x > 0, else 0.5;
        // w: 1 where both are positive; z = x + y in every lane.
        EXPECT_TRUE(ExportIs(m, 0, 0, F({1, 1, 2, 1})));
        EXPECT_TRUE(ExportIs(m, 0, 1, F({2, 1, 3, 0})));
        EXPECT_TRUE(ExportIs(m, 0, 2, F({0, 0.5f, 0.5f, 0})));
        EXPECT_TRUE(ExportIs(m, 0, 3, F({0, 0.5f, 0.5f, 0})));
    }
}

const char* kCall =
    "00 CALL CALL_COUNT(1)  ADDR(3)\n"
    "01 ALU: ADDR(5) CNT(1)\n"
    "      0  y: ADD         R1.y,  R1.x,  1.0f\n"
    "02 EXP_DONE: PIX0, R1.xy__ END_OF_PROGRAM\n"
    "03 ALU: ADDR(6) CNT(1)\n"
    "      1  x: MUL         R1.x,  R0.x,  R0.x\n"
    "04 RET\n";

TEST(EmuListingTest, CallRunsTheSubroutineAfterTheProgram) {
    Machine m(IsaTable::A);
    ASSERT_TRUE(LoadListing(m, Pixel("p", kCall), 0));
    for (int l = 0; l < 4; ++l) m.SetRegisterFloat(l, 0, static_cast<float>(l) - 1.5f, 0, 0, 0);
    const tevcl::emu::RunResult r = m.Run();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.cfWords, 5u);
    EXPECT_TRUE(ExportIs(m, 0, 0, F({2.25f, 3.25f})));
    EXPECT_TRUE(ExportIs(m, 0, 1, F({0.25f, 1.25f})));
    EXPECT_TRUE(ExportIs(m, 0, 2, F({0.25f, 1.25f})));
    EXPECT_TRUE(ExportIs(m, 0, 3, F({2.25f, 3.25f})));
}

TEST(EmuListingTest, KilledLanesExportNothing) {
    const char* text =
        "00 ALU: ADDR(2) CNT(1)\n"
        "      0  x: KILLGT      ____,  R0.x,  R0.y\n"
        "01 EXP_DONE: PIX0, R0 END_OF_PROGRAM\n";
    Machine m(IsaTable::A);
    ASSERT_TRUE(LoadListing(m, Pixel("p", text), 0));
    const float in[4][2] = {{2, 1}, {1, 2}, {1, 1}, {-1, -2}};
    for (int l = 0; l < 4; ++l) m.SetRegisterFloat(l, 0, in[l][0], in[l][1], 0, 0);
    const tevcl::emu::RunResult r = m.Run();
    ASSERT_TRUE(r.ok) << r.message;
    const bool killed[4] = {true, false, false, true};
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(m.Killed(l), killed[l]) << l;
        EXPECT_EQ(m.Export(ExportType::Pixel, 0, l) == nullptr, killed[l]) << l;
    }
    EXPECT_TRUE(ExportIs(m, 0, 1, F({1, 2, 0, 0})));
}

TEST(EmuListingTest, ClauseTemporariesDoNotSurviveTheirClause) {
    // T0 is R127 with four clause temporaries; the image's program information
    // carries that count, so the second clause reads the poison pattern.
    const char* text =
        "NumClauseTemps = 4\n"
        "00 ALU: ADDR(3) CNT(1)\n"
        "      0  x: MOV         T0.x,  R0.x\n"
        "01 ALU: ADDR(4) CNT(1)\n"
        "      1  x: MOV         R1.x,  T0.x\n"
        "02 EXP_DONE: PIX0, R1.x___ END_OF_PROGRAM\n";
    Machine m(IsaTable::A);
    ASSERT_TRUE(LoadListing(m, Pixel("p", text), 0));
    for (int l = 0; l < 4; ++l) m.SetRegisterFloat(l, 0, 1, 2, 3, 4);
    tevcl::emu::RunResult r = m.Run();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(ExportIs(m, 0, 0, {tevcl::emu::kPoison}));
    // Without clause temporaries the value crosses.
    m.SetClauseTemporaries(0);
    r = m.Run();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(ExportIs(m, 0, 0, F({1})));
}

TEST(EmuListingTest, RelativeReadsFollowTheAddressRegister) {
    // MOVA_INT loads AR.x per lane; R1[A0.x] then names R1 + AR.x.
    const char* text =
        "00 ALU: ADDR(2) CNT(2)\n"
        "      0  x: MOVA_INT    ____,  R0.x\n"
        "      1  y: MOV         R5.y,  R1[A0.x].y\n"
        "01 EXP_DONE: PIX0, R5._y__ END_OF_PROGRAM\n";
    Machine m(IsaTable::A);
    ASSERT_TRUE(LoadListing(m, Pixel("p", text), 0));
    for (int l = 0; l < 4; ++l) {
        m.SetRegister(l, 0, 0, static_cast<uint32_t>(l));
        for (uint32_t r = 1; r <= 4; ++r) m.SetRegisterFloat(l, r, 0, 10.0f * r, 0, 0);
    }
    const tevcl::emu::RunResult r = m.Run();
    ASSERT_TRUE(r.ok) << r.message;
    for (int l = 0; l < 4; ++l) {
        const tevcl::emu::ExportSlot* e = m.Export(ExportType::Pixel, 0, l);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->bits[1], Bits(10.0f * (l + 1))) << l;
    }
}

TEST(EmuListingTest, TheBundledExampleImageRuns) {
    // examples/pixel-tam0.img: MOV R1.xy from R0.xy; MUL R2.x from PV0.x and
    // R1.y; SAMPLE R0 from R0 with t0, s0; EXP_DONE PIX0 from R0.
    std::ifstream in(std::string(TEVCL_SOURCE_DIR) + "/examples/pixel-tam0.img", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    tevcl::EncodingList list;
    ASSERT_TRUE(tevcl::UnpackBinary(list, bytes.data()));
    ASSERT_EQ(list.size(), 1u);
    Machine m(IsaTable::B);
    std::string error;
    ASSERT_TRUE(m.LoadEncoding(list[0], &error)) << error;
    tevcl::FreeEncodingList(list);
    EXPECT_EQ(m.table(), IsaTable::A);
    m.SetTextureFunction([](const tevcl::emu::TextureRequest& req, uint32_t out[4]) {
        out[0] = Bits(2 * tevcl::emu::AsFloat(req.coord[0]));
        out[1] = req.coord[1];
        out[2] = Bits(static_cast<float>(req.resource + 10 * req.sampler));
        out[3] = Bits(static_cast<float>(req.lane));
        return req.texInst == 16;
    });
    for (int l = 0; l < 4; ++l) m.SetRegisterFloat(l, 0, 0.5f * l, 3.0f - l, 7, 9);
    const tevcl::emu::RunResult r = m.Run();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.cfWords, 3u);
    EXPECT_EQ(r.aluGroups, 2u);
    EXPECT_EQ(r.fetches, 1u);
    for (int l = 0; l < 4; ++l) {
        EXPECT_TRUE(ExportIs(m, 0, l, F({1.0f * l, 3.0f - l, 0, static_cast<float>(l)})));
        EXPECT_EQ(m.Register(l, 2, 0), Bits(0.5f * l * (3.0f - l))); // x times y through PV
    }
}

} // namespace
