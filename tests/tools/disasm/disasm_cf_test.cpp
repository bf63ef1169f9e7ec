/*
 * Builds small shader programs bit field by bit field, runs the disassembler on them and compares
 * the text it emits, byte for byte, with fixed strings. A Code object is filled by slot number,
 * turned into bytes and passed to Disassemble, which returns a result code together with the
 * captured output calls. Some tests check single calls, because the split into calls is part of
 * the contract, while the table of control-flow fragments compares the joined text without the
 * header and the closing line end. Slot numbers count 8-byte words, and the address fields of
 * control-flow words use the same unit.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tools/disasm/DisasmTestUtil.h"

namespace tevcl::test {
namespace {

using F = IsaField;

// The pixel example: an ALU clause of two groups, a texture clause and the export.
Code PixelExample() {
    Code c;
    // The count field holds the number of ALU words minus one, so 2 covers slots 4, 5 and 6 and
    // prints as CNT(3). ADDR names the slot where the clause starts, so moving the ALU words means
    // changing this field too.
    c.At(0, {{F::CF_ALU_CF_INST, 8}, {F::CF_ALU_ADDR, 4}, {F::CF_ALU_COUNT, 2}, {F::CF_ALU_BARRIER, 1}});
    // The same minus-one rule applies to fetch clauses: a count of 0 prints as CNT(1).
    c.At(1, {{F::CF_CF_INST, 1}, {F::CF_ADDR, 8}, {F::CF_COUNT, 0}, {F::CF_BARRIER, 1}});
    // Selects 0, 1, 2, 3 are the plain x, y, z, w order, which prints as a bare R0 without a
    // suffix. This word also carries the end flag, so control flow stops at slot 2 and slot 3 can
    // stay unset.
    c.At(2, {{F::CF_EXPORT_CF_INST, 40},
             {F::CF_EXPORT_TYPE, 0},
             {F::CF_EXPORT_SRC_SEL_X, 0},
             {F::CF_EXPORT_SRC_SEL_Y, 1},
             {F::CF_EXPORT_SRC_SEL_Z, 2},
             {F::CF_EXPORT_SRC_SEL_W, 3},
             {F::CF_EXPORT_BARRIER, 1},
             {F::CF_END_OF_PROGRAM, 1}});
    // Without the LAST flag the group stays open, so this word and the next one share group number
    // 0 in the output.
    c.At(4, {{F::ALU_OP2_ALU_INST, 25},
             {F::ALU_DST_GPR, 1},
             {F::ALU_DST_CHAN, 0},
             {F::ALU_OP2_WRITE_MASK, 1},
             {F::ALU_SRC0_SEL, 0},
             {F::ALU_SRC0_CHAN, 0}});
    // LAST closes the group. The next ALU word therefore starts group 1.
    c.At(5, {{F::ALU_OP2_ALU_INST, 25},
             {F::ALU_DST_GPR, 1},
             {F::ALU_DST_CHAN, 1},
             {F::ALU_OP2_WRITE_MASK, 1},
             {F::ALU_SRC0_SEL, 0},
             {F::ALU_SRC0_CHAN, 1},
             {F::ALU_LAST, 1}});
    // Source select 254 is not a register number: it prints as PV0.x, the previous result, while
    // select 1 prints as the ordinary register R1.
    c.At(6, {{F::ALU_OP2_ALU_INST, 1},
             {F::ALU_DST_GPR, 2},
             {F::ALU_DST_CHAN, 0},
             {F::ALU_OP2_WRITE_MASK, 1},
             {F::ALU_SRC0_SEL, 254},
             {F::ALU_SRC0_CHAN, 0},
             {F::ALU_SRC1_SEL, 1},
             {F::ALU_SRC1_CHAN, 1},
             {F::ALU_LAST, 1}});
    // A fetch instruction has four 32-bit words, so it fills slots 8 and 9. Its line is numbered 2
    // because the running number carries on from the two ALU groups instead of restarting with the
    // clause.
    c.Fetch(8, {{F::TEX_TEX_INST, 16},
                {F::TEX_DST_SEL_X, 0},
                {F::TEX_DST_SEL_Y, 1},
                {F::TEX_DST_SEL_Z, 2},
                {F::TEX_DST_SEL_W, 3},
                {F::TEX_SRC_SEL_X, 0},
                {F::TEX_SRC_SEL_Y, 1},
                {F::TEX_SRC_SEL_Z, 2},
                {F::TEX_SRC_SEL_W, 3},
                {F::TEX_COORD_TYPE_X, 1},
                {F::TEX_COORD_TYPE_Y, 1},
                {F::TEX_COORD_TYPE_Z, 1},
                {F::TEX_COORD_TYPE_W, 1},
                {F::FETCH_WORD3, 0x0DEADFEC}});
    return c;
}

// Binary mode keeps the \r\n line ends as they are stored, which an exact comparison needs. A file
// that cannot be opened gives an empty string rather than an error, so the caller has to test for
// that.
std::string ReadFixture(const char* name) {
    std::ifstream in(std::string(TEVCL_FIXTURES) + "/disasm/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(DisasmFrame, PixelExampleTenLines) {
    // Comparing the list of calls, not just the joined text, pins where each output call begins
    // and ends. The leading blank line, the header and the closing blank line are calls of their
    // own.
    const RunResult r = Disassemble(PixelExample().Bytes());
    EXPECT_EQ(r.result, 0u);
    const std::vector<std::string> expect = {
        "\r\n",
        ";PS; --------  Disassembly --------------------\r\n",
        "00 ALU: ADDR(4) CNT(3) \r\n",
        "      0  x: MOV         R1.x,  R0.x      \r\n",
        "         y: MOV         R1.y,  R0.y      \r\n",
        "      1  x: MUL         R2.x,  PV0.x,  R1.y      \r\n",
        "01 TEX: ADDR(8) CNT(1) \r\n",
        "      2  SAMPLE R0, R0, t0, s0\r\n",
        "02 EXP_DONE: PIX0, R0\r\n",
        "END_OF_PROGRAM\r\n",
        "\r\n",
    };
    EXPECT_EQ(r.capture.calls, expect);
}

TEST(DisasmFrame, PixelExampleWithDumpMatchesFixture) {
    sc::ShaderInfo info(sc::ShaderInfoKind::Pixel);
    const RunResult r = Disassemble(PixelExample().Bytes(), 'p', CoreShaderType::Pixel, &info, -1, true);
    EXPECT_EQ(r.result, 0u);
    const std::string fixture = ReadFixture("pixel_example.txt");
    // An empty fixture means the file is absent or blank. Stopping here reports that directly
    // instead of as a long text mismatch.
    ASSERT_FALSE(fixture.empty());
    EXPECT_EQ(r.capture.Text(), fixture);
}

// One table row: the program, the chip letter that selects the decoding rules, the expected return
// value and the expected text. The body leaves out the opening blank line, the header and the
// closing line end, so a row holds only what its own words produce. A result of 1 can go with text
// that still runs to END_OF_PROGRAM.
struct CfCase {
    const char* name;
    Code code;
    char chip;
    uint32_t result;
    const char* body;
};

std::vector<CfCase> CfCases() {
    std::vector<CfCase> cases;
    // A control-flow instruction of 0 is NOP, so fields left out of a row count as zero. The clear
    // barrier bit is what gets printed, as NO_BARRIER; a set bit prints nothing.
    cases.push_back({"NopWithoutBarrier", Code().At(0, {{F::CF_END_OF_PROGRAM, 1}}), 'p', 0,
                     "00 NOP NO_BARRIER \r\nEND_OF_PROGRAM\r\n"});
    // Decoding goes on past END_OF_PROGRAM when a call targets a later slot. Here the call names
    // slot 5, so slots 4 and 5 are listed after the end line, and the RET at 5 stops the listing.
    cases.push_back({"CallAndSubroutineTail",
                     Code()
                         .At(0, {{F::CF_BARRIER, 1}})
                         .At(1, {{F::CF_BARRIER, 1}})
                         .At(2, {{F::CF_CF_INST, 18}, {F::CF_ADDR, 5}, {F::CF_CALL_COUNT, 3}, {F::CF_BARRIER, 1}})
                         .At(3, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}})
                         .At(4, {{F::CF_BARRIER, 1}})
                         .At(5, {{F::CF_CF_INST, 20}, {F::CF_BARRIER, 1}}),
                     'p', 0,
                     "00 NOP \r\n01 NOP \r\n02 CALL CALL_COUNT(3)  ADDR(5) \r\n03 NOP \r\nEND_OF_PROGRAM\r\n"
                     "04 NOP \r\n05 RET \r\n"});
    // A call found inside the tail extends it. The RET at slot 3 would end the listing if only the
    // first target, 2, counted, but the call at slot 2 names slot 4, so decoding continues to the
    // RET there.
    cases.push_back({"NestedCallInTail",
                     Code()
                         .At(0, {{F::CF_CF_INST, 18}, {F::CF_ADDR, 2}, {F::CF_BARRIER, 1}})
                         .At(1, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}})
                         .At(2, {{F::CF_CF_INST, 18}, {F::CF_ADDR, 4}, {F::CF_BARRIER, 1}})
                         .At(3, {{F::CF_CF_INST, 20}, {F::CF_BARRIER, 1}})
                         .At(4, {{F::CF_CF_INST, 20}, {F::CF_BARRIER, 1}}),
                     'p', 0,
                     "00 CALL CALL_COUNT(0)  ADDR(2) \r\n01 NOP \r\nEND_OF_PROGRAM\r\n"
                     "02 CALL CALL_COUNT(0)  ADDR(4) \r\n03 RET \r\n04 RET \r\n"});
    // A nonzero condition turns JUMP into CJUMP and adds the condition and its constant. The next
    // row has condition 0 and prints a plain JUMP.
    cases.push_back({"ConditionalJump",
                     Code().At(0, {{F::CF_CF_INST, 10},
                                   {F::CF_COND, 2},
                                   {F::CF_CF_CONST, 5},
                                   {F::CF_ADDR, 1},
                                   {F::CF_BARRIER, 1},
                                   {F::CF_END_OF_PROGRAM, 1}}),
                     'p', 0, "00 CJUMP  CND(BOOL) CF_CONST(5) ADDR(1) \r\nEND_OF_PROGRAM\r\n"});
    // The pop count appears only when it is nonzero: the JUMP has none and omits it, the ELSE has
    // 1 and prints POP_CNT(1).
    cases.push_back({"JumpElsePopCount",
                     Code()
                         .At(0, {{F::CF_CF_INST, 10}, {F::CF_ADDR, 1}, {F::CF_VALID_PIXEL_MODE, 1}})
                         .At(1, {{F::CF_CF_INST, 13},
                                 {F::CF_POP_COUNT, 1},
                                 {F::CF_ADDR, 2},
                                 {F::CF_BARRIER, 1},
                                 {F::CF_END_OF_PROGRAM, 1}}),
                     'p', 0,
                     "00 JUMP  ADDR(1) VALID_PIX NO_BARRIER \r\n01 ELSE POP_CNT(1) ADDR(2) \r\nEND_OF_PROGRAM\r\n"});
    // Each open loop indents the following lines by four spaces. ENDLOOP closes the level before
    // its own line is printed, so it lines up with its LOOP_AL.
    cases.push_back({"LoopIndentation",
                     Code()
                         .At(0, {{F::CF_CF_INST, 4}, {F::CF_CF_CONST, 1}, {F::CF_ADDR, 3}, {F::CF_BARRIER, 1}})
                         .At(1, {{F::CF_CF_INST, 9}, {F::CF_ADDR, 3}, {F::CF_BARRIER, 1}})
                         .At(2, {{F::CF_CF_INST, 5}, {F::CF_CF_CONST, 1}, {F::CF_ADDR, 1}, {F::CF_BARRIER, 1}})
                         .At(3, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}}),
                     'p', 0,
                     "00 LOOP_AL i1 FAIL_JUMP_ADDR(3) \r\n    01 BREAK ADDR(3) \r\n"
                     "02 ENDLOOP i1 PASS_JUMP_ADDR(1) \r\n03 NOP \r\nEND_OF_PROGRAM\r\n"});
    // Each form prints just the fields it uses. The POP has condition 3 and the KILL has address
    // 9, yet neither shows up, and no line says NO_BARRIER although the barrier bit is clear in
    // all four words.
    cases.push_back({"StackForms",
                     Code()
                         .At(0, {{F::CF_CF_INST, 11}, {F::CF_COND, 1}, {F::CF_ADDR, 4}, {F::CF_POP_COUNT, 2}})
                         .At(1, {{F::CF_CF_INST, 12}, {F::CF_ADDR, 3}})
                         .At(2, {{F::CF_CF_INST, 14}, {F::CF_POP_COUNT, 1}, {F::CF_ADDR, 5}, {F::CF_COND, 3}})
                         .At(3, {{F::CF_CF_INST, 24},
                                 {F::CF_COND, 3},
                                 {F::CF_CF_CONST, 2},
                                 {F::CF_ADDR, 9},
                                 {F::CF_END_OF_PROGRAM, 1}}),
                     'p', 0,
                     "00 PUSH CND(FALSE) CF_CONST(0) ADDR(4) POP_CNT(2) \r\n01 PUSH_ELSE ADDR(3) \r\n"
                     "02 POP (1) ADDR(5) \r\n03 KILL CND(NOT_BOOL) CF_CONST(2) \r\nEND_OF_PROGRAM\r\n"});
    cases.push_back({"EmitForms",
                     Code()
                         .At(0, {{F::CF_CF_INST, 21}, {F::CF_BARRIER, 1}})
                         .At(1, {{F::CF_CF_INST, 23}, {F::CF_END_OF_PROGRAM, 1}}),
                     'p', 0, "00 EMIT \r\n01 CUT NO_BARRIER \r\nEND_OF_PROGRAM\r\n"});
    // Instruction 25 produces no text and no failure, but it still takes up its slot, so the
    // following NOP is numbered 01.
    cases.push_back({"SkippedCfInst",
                     Code().At(0, {{F::CF_CF_INST, 25}}).At(1, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}}), 'p', 0,
                     "01 NOP \r\nEND_OF_PROGRAM\r\n"});
    // Window addresses count blocks of 16 constants. Address 1 starts at 1 * 16 = 16 and mode 3
    // spans 32 constants relative to aL, giving aL+16 to aL+47. Address 2 starts at 32 and mode 1
    // spans 16, giving 32-47.
    cases.push_back({"KcacheWindows",
                     Code()
                         .At(0, {{F::CF_ALU_CF_INST, 8},
                                 {F::CF_ALU_ADDR, 2},
                                 {F::CF_ALU_BARRIER, 1},
                                 {F::CF_ALU_KCACHE_MODE0, 3},
                                 {F::CF_ALU_KCACHE_BANK0, 2},
                                 {F::CF_ALU_KCACHE_ADDR0, 1},
                                 {F::CF_ALU_KCACHE_MODE1, 1},
                                 {F::CF_ALU_KCACHE_BANK1, 3},
                                 {F::CF_ALU_KCACHE_ADDR1, 2}})
                         .At(1, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}})
                         .At(2, {{F::ALU_OP2_ALU_INST, 26}, {F::ALU_LAST, 1}}),
                     'p', 0,
                     "00 ALU: ADDR(2) CNT(1) KCACHE0(CB2:aL+16 to aL+47) KCACHE1(CB3:32-47) \r\n"
                     "      0  x: NOP         ____      \r\n01 NOP \r\nEND_OF_PROGRAM\r\n"});
    // Fixes the order in which the flags follow the count. Mode 2 covers two blocks, so address 0
    // gives 0-31, and the second window has mode 0 and is left out.
    cases.push_back({"AluCfFlags",
                     Code()
                         .At(0, {{F::CF_ALU_CF_INST, 15},
                                 {F::CF_ALU_ADDR, 2},
                                 {F::CF_ALU_USES_WATERFALL, 1},
                                 {F::CF_ALU_WHOLE_QUAD_MODE, 1},
                                 {F::CF_ALU_KCACHE_MODE0, 2}})
                         .At(1, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}})
                         .At(2, {{F::ALU_OP2_ALU_INST, 26}, {F::ALU_LAST, 1}}),
                     'p', 0,
                     "00 ALU_ELSE_AFTER: ADDR(2) CNT(1) USES_WATERFALL NO_BARRIER WHOLE_QUAD KCACHE0(CB0:0-31) \r\n"
                     "      0  x: NOP         ____      \r\n01 NOP \r\nEND_OF_PROGRAM\r\n"});
    // Array bases for position exports start at 60, so 60 prints as POS0. A second EXP_DONE for
    // positions breaks off its line after POS, reports the error and makes the result 1, but
    // decoding still reaches the end flag in slot 1. Slot 2 is not listed.
    cases.push_back({"DoubleExportDone",
                     Code()
                         .At(0, {{F::CF_EXPORT_CF_INST, 40},
                                 {F::CF_EXPORT_TYPE, 1},
                                 {F::CF_EXPORT_ARRAY_BASE, 60},
                                 {F::CF_EXPORT_SRC_SEL_Y, 1},
                                 {F::CF_EXPORT_SRC_SEL_Z, 2},
                                 {F::CF_EXPORT_SRC_SEL_W, 3},
                                 {F::CF_EXPORT_BARRIER, 1}})
                         .At(1, {{F::CF_EXPORT_CF_INST, 40},
                                 {F::CF_EXPORT_TYPE, 1},
                                 {F::CF_EXPORT_ARRAY_BASE, 61},
                                 {F::CF_EXPORT_BARRIER, 1},
                                 {F::CF_END_OF_PROGRAM, 1}})
                         .At(2, {{F::CF_END_OF_PROGRAM, 1}}),
                     'p', 1,
                     "00 EXP_DONE: POS0, R0\r\n01 EXP_DONE: POS\r\n"
                     "ERROR: The last export on pos has already been specified.\r\nEND_OF_PROGRAM\r\n"});
    // Selects that differ from plain xyzw are spelled out: 0 and 1 give x and y, 4 gives the
    // constant 0 and 7 gives a masked component, hence R5.xy0_. The burst count is printed as
    // stored, without adding one.
    cases.push_back({"ExportSelectsAndFlags",
                     Code().At(0, {{F::CF_EXPORT_CF_INST, 39},
                                   {F::CF_EXPORT_TYPE, 2},
                                   {F::CF_EXPORT_ARRAY_BASE, 2},
                                   {F::CF_EXPORT_RW_GPR, 5},
                                   {F::CF_EXPORT_SRC_SEL_Y, 1},
                                   {F::CF_EXPORT_SRC_SEL_Z, 4},
                                   {F::CF_EXPORT_SRC_SEL_W, 7},
                                   {F::CF_EXPORT_BURST_COUNT, 1},
                                   {F::CF_EXPORT_VALID_PIXEL_MODE, 1},
                                   {F::CF_EXPORT_WHOLE_QUAD_MODE, 1},
                                   {F::CF_END_OF_PROGRAM, 1}}),
                     'p', 0,
                     "00 EXP: PARAM2, R5.xy0_  BRSTCNT(1)   NO_BARRIER  WHOLE_QUAD  VPM \r\nEND_OF_PROGRAM\r\n"});
    // Export type 3 and select 6 have no valid meaning here. The error text is written in the
    // middle of the line where the x select would go, the other three selects still follow, and
    // the result becomes 1.
    cases.push_back({"ExportBadSelectAndUnknownType",
                     Code().At(0, {{F::CF_EXPORT_CF_INST, 40},
                                   {F::CF_EXPORT_TYPE, 3},
                                   {F::CF_EXPORT_SRC_SEL_X, 6},
                                   {F::CF_EXPORT_SRC_SEL_Y, 1},
                                   {F::CF_EXPORT_SRC_SEL_Z, 2},
                                   {F::CF_EXPORT_SRC_SEL_W, 3},
                                   {F::CF_EXPORT_BARRIER, 1},
                                   {F::CF_END_OF_PROGRAM, 1}}),
                     'p', 1, "00 EXP_DONE: UKNOWNR0.Error: Incorrect dst mask._yzw\r\nEND_OF_PROGRAM\r\n"});
    // This word and the one in the next row are identical; only the chip letter differs. For 'p'
    // type 3 is an indexed read, so the register comes first as the destination. Component mask 5
    // is binary 0101, which keeps x and z and prints as x_z_.
    cases.push_back({"MemoryReadFirstGeneration",
                     Code().At(0, {{F::CF_EXPORT_CF_INST, 36},
                                   {F::CF_EXPORT_TYPE, 3},
                                   {F::CF_EXPORT_RW_GPR, 4},
                                   {F::CF_EXPORT_INDEX_GPR, 2},
                                   {F::CF_EXPORT_ARRAY_BASE, 10},
                                   {F::CF_EXPORT_COMP_MASK, 5},
                                   {F::CF_EXPORT_ARRAY_SIZE, 7},
                                   {F::CF_EXPORT_ELEM_SIZE, 1},
                                   {F::CF_EXPORT_BARRIER, 1},
                                   {F::CF_END_OF_PROGRAM, 1}}),
                     'p', 0,
                     "00 MEM_SCRATCH_READ_IND: R4, VEC_PTR[10+R2.x].x_z_, ARRAY_SIZE(7) ELEM_SIZE(1) \r\n"
                     "END_OF_PROGRAM\r\n"});
    // For 'w' the same bits mean an indexed write with acknowledge, so the memory operand now
    // comes first and the register is the source.
    cases.push_back({"MemoryAckSecondGeneration",
                     Code().At(0, {{F::CF_EXPORT_CF_INST, 36},
                                   {F::CF_EXPORT_TYPE, 3},
                                   {F::CF_EXPORT_RW_GPR, 4},
                                   {F::CF_EXPORT_INDEX_GPR, 2},
                                   {F::CF_EXPORT_ARRAY_BASE, 10},
                                   {F::CF_EXPORT_COMP_MASK, 5},
                                   {F::CF_EXPORT_ARRAY_SIZE, 7},
                                   {F::CF_EXPORT_ELEM_SIZE, 1},
                                   {F::CF_EXPORT_BARRIER, 1},
                                   {F::CF_END_OF_PROGRAM, 1}}),
                     'w', 0,
                     "00 MEM_SCRATCH_WRITE_IND_ACK: VEC_PTR[10+R2.x].x_z_, R4, ARRAY_SIZE(7) ELEM_SIZE(1) \r\n"
                     "END_OF_PROGRAM\r\n"});
    // A full mask of 15 prints no component suffix. The global write has an array size of 0 and
    // leaves out the size fields, but keeps the comma and space after R0, so the expected text
    // ends the line that way.
    cases.push_back({"MemoryRingAndGlobal",
                     Code()
                         .At(0, {{F::CF_EXPORT_CF_INST, 38},
                                 {F::CF_EXPORT_RW_GPR, 4},
                                 {F::CF_EXPORT_ARRAY_BASE, 10},
                                 {F::CF_EXPORT_COMP_MASK, 15},
                                 {F::CF_EXPORT_ARRAY_SIZE, 7},
                                 {F::CF_EXPORT_ELEM_SIZE, 1},
                                 {F::CF_EXPORT_BURST_COUNT, 2},
                                 {F::CF_EXPORT_BARRIER, 1}})
                         .At(1, {{F::CF_EXPORT_CF_INST, 58},
                                 {F::CF_EXPORT_COMP_MASK, 15},
                                 {F::CF_EXPORT_BARRIER, 1},
                                 {F::CF_END_OF_PROGRAM, 1}}),
                     'p', 0,
                     "00 MEM_RING_WRITE: DWORD_PTR[10], R4, ARRAY_SIZE(7,2) ELEM_SIZE(1) BRSTCNT(2) \r\n"
                     "01 MEM_GLOBAL_WRITE: DWORD_PTR[0], R0, \r\nEND_OF_PROGRAM\r\n"});
    // On 'l' the message comes before the instruction line, yet the word is still decoded and the
    // result stays 0. It works as a warning, unlike the export errors above. The next row shows
    // that 'm' accepts the same word silently.
    cases.push_back(
        {"WaitAckFirstGeneration",
         Code().At(0, {{F::CF_CF_INST, 26}, {F::CF_ADDR, 3}, {F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}}), 'l', 0,
         "\r\nERROR: CF WaitForAck is valid for Dorvel and later\r\n"
         "00 WAIT_ACK:  Outstanding_acks <= 3 \r\nEND_OF_PROGRAM\r\n"});
    cases.push_back(
        {"WaitAckSecondGeneration",
         Code().At(0, {{F::CF_CF_INST, 26}, {F::CF_ADDR, 3}, {F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}}), 'm', 0,
         "00 WAIT_ACK:  Outstanding_acks <= 3 \r\nEND_OF_PROGRAM\r\n"});
    // Failures that must stop at the end of the code.
    cases.push_back({"CodeEndsWithoutEndOfProgram", Code().At(0, {{F::CF_BARRIER, 1}}), 'p', 1,
                     "00 NOP \r\n\r\nError: Program code ends before the control-flow program does.\r\n"});
    // The call opens a tail at slot 2, but no RET closes it. The listing must stop when the code
    // runs out and report failure, even though END_OF_PROGRAM was already printed.
    cases.push_back({"TailWithoutReturn",
                     Code()
                         .At(0, {{F::CF_CF_INST, 18}, {F::CF_ADDR, 2}, {F::CF_BARRIER, 1}})
                         .At(1, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}})
                         .At(2, {{F::CF_BARRIER, 1}}),
                     'p', 1,
                     "00 CALL CALL_COUNT(0)  ADDR(2) \r\n01 NOP \r\nEND_OF_PROGRAM\r\n02 NOP \r\n"
                     "\r\nError: Program code ends before the control-flow program does.\r\n"});
    // The target is far beyond the two slots present, and turned into bytes it is 2147483647 * 8 =
    // 17179869176, more than 32 bits can hold. The tail search must end with the error at once
    // instead of wrapping round to a valid address.
    cases.push_back({"CallTargetFarOutside",
                     Code()
                         .At(0, {{F::CF_CF_INST, 18}, {F::CF_ADDR, 0x7FFFFFFF}, {F::CF_BARRIER, 1}})
                         .At(1, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}}),
                     'p', 1,
                     "00 CALL CALL_COUNT(0)  ADDR(2147483647) \r\n01 NOP \r\nEND_OF_PROGRAM\r\n"
                     "\r\nError: Program code ends before the control-flow program does.\r\n"});
    return cases;
}

TEST(DisasmCf, Fragments) {
    for (const CfCase& c : CfCases()) {
        const RunResult r = Disassemble(c.code.Bytes(), c.chip);
        // Non-fatal checks with the row name attached let one run report each failing fragment,
        // not just the first.
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_EQ(Body(r), c.body) << c.name;
    }
}

TEST(DisasmCf, NopEndOfProgramIsTwoCalls) {
    const RunResult r = Disassemble(Code().At(0, {{F::CF_END_OF_PROGRAM, 1}}).Bytes());
    // Body joins the calls, so the table cannot tell whether the instruction and END_OF_PROGRAM
    // arrive separately. The five calls are the blank line, the header, these two and the closing
    // line end. The fatal check protects the indexing below.
    ASSERT_EQ(r.capture.calls.size(), 5u);
    EXPECT_EQ(r.capture.calls[2], "00 NOP NO_BARRIER \r\n");
    EXPECT_EQ(r.capture.calls[3], "END_OF_PROGRAM\r\n");
}

TEST(DisasmCf, PartialTrailingWordIsNotDecoded) {
    // 12 bytes: the second CF word does not lie wholly inside the code.
    std::vector<uint8_t> bytes = Code().At(0, {{F::CF_BARRIER, 1}}).At(1, {{F::CF_END_OF_PROGRAM, 1}}).Bytes();
    // Two slots make 16 bytes; cutting to 12 leaves slot 1 half present. That slot carries the end
    // flag, so the error shows that it was not used.
    bytes.resize(12);
    const RunResult r = Disassemble(bytes);
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(Body(r), "00 NOP \r\n\r\nError: Program code ends before the control-flow program does.\r\n");
}

TEST(DisasmCf, NullCodeAndZeroLength) {
    // This test calls DisassembleShader directly, with its own callback table and capture, and
    // nothing here sets a code length.
    sc::ShaderInfo info(sc::ShaderInfoKind::Pixel);
    Capture capture;
    DisasmCallbacks cb;
    cb.line = &Capture::Line;
    EXPECT_EQ(DisassembleShader(&capture, &info, nullptr, CoreShaderType::Pixel, 'p', &cb), 1u);
    // Null code must fail before the first output call. The second run below appends to the same
    // capture, so its indexes 0 and 1 hold only if this run left it empty.
    EXPECT_TRUE(capture.calls.empty());
    // Zero length: nothing of the run, but the line end and the dump still come.
    const uint8_t byte = 0;
    // The pointer is valid this time, which separates the zero-length path from the null check.
    // Both return 1, but this one still produces output.
    EXPECT_EQ(DisassembleShader(&capture, &info, &byte, CoreShaderType::Pixel, 'p', &cb), 1u);
    ASSERT_FALSE(capture.calls.empty());
    EXPECT_EQ(capture.calls[0], "\r\n");
    EXPECT_EQ(capture.calls[1], "GprPoolSize = 0\r\n");
}

TEST(DisasmCf, HeadersByType) {
    // The program is a single ending NOP, since only the header call at index 1 matters; index 0
    // is the blank line. The vertex header has a space after its first semicolon and the other
    // three do not, so they cannot be built from one common pattern.
    const std::vector<uint8_t> code = Code().At(0, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}}).Bytes();
    const struct {
        CoreShaderType type;
        const char* header;
    } cases[] = {{CoreShaderType::Vertex, "; VS; --------  Disassembly --------------------\r\n"},
                 {CoreShaderType::Pixel, ";PS; --------  Disassembly --------------------\r\n"},
                 {CoreShaderType::Geometry, ";GS; --------  Disassembly --------------------\r\n"},
                 {CoreShaderType::Compute, ";CS; --------  Disassembly --------------------\r\n"}};
    for (const auto& c : cases) {
        const RunResult r = Disassemble(code, 'p', c.type);
        ASSERT_GE(r.capture.calls.size(), 2u);
        EXPECT_EQ(r.capture.calls[1], c.header);
    }
}

TEST(DisasmCf, OverlongTextIsDroppedWhole) {
    // Deep loop nesting: once the indentation no longer fits, the line's text is dropped.
    Code c;
    const uint32_t depth = 70;
    // The loops are not closed, so each line sits one level deeper than the one before: loop i is
    // indented by 4 * i spaces. Unbalanced loops do not change the result, which stays 0.
    for (uint32_t i = 0; i < depth; ++i) c.At(i, {{F::CF_CF_INST, 4}, {F::CF_BARRIER, 1}});
    c.At(depth, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}});
    const RunResult r = Disassemble(c.Bytes());
    EXPECT_EQ(r.result, 0u);
    // At depth 55 the loop line still fits; at depth 56 the formatting cuts it to
    // 255 characters and its line end no longer fits, so it is dropped.
    ASSERT_GE(r.capture.calls.size(), depth + 4);
    // The first two calls are the blank line and the header, so loop i is call 2 + i. At 55 the
    // indentation is 220 and the text with its line end is 34 characters, 254 in total, just
    // inside the limit of 255.
    EXPECT_EQ(r.capture.calls[2 + 55], std::string(220, ' ') + "55 LOOP_AL i0 FAIL_JUMP_ADDR(0) \r\n");
    // Here 224 spaces plus 32 characters of text make 256, one too many. The text is cut to 31
    // characters, losing its final space, and the two line-end characters are left out completely
    // rather than split.
    EXPECT_EQ(r.capture.calls[2 + 56],
              std::string(224, ' ') + std::string("56 LOOP_AL i0 FAIL_JUMP_ADDR(0) ").substr(0, 31));
    // The limit holds for the deeper loops as well, including those from depth 64 on, where four
    // spaces per level alone would come to 256 or more.
    for (const auto& call : r.capture.calls) EXPECT_LE(call.size(), 255u);
}

} // namespace
} // namespace tevcl::test
