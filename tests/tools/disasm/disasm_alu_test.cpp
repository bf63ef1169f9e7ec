/*
 * Checks the text and the return code that the disassembler gives for ALU clauses, mostly from
 * tables of cases. RunCases passes each AluCase to RunAlu, which builds a small pixel program
 * around the clause words, and compares the captured body with what Expected composes from the
 * same case. The programs share one layout: the ALU CF word at 64-bit word 0, a closing CF word at
 * 1 and the clause from word 2. Tests that need another layout, such as a clause outside the code,
 * place their words themselves. An error text in the listing does not imply a nonzero result, so
 * each case states both.
 */
#include <gtest/gtest.h>

#include "tools/disasm/DisasmTestUtil.h"

namespace tevcl::test {
namespace {

using F = IsaField;
using Word = std::vector<std::pair<IsaField, uint32_t>>;

// One clause and its expected listing. The clause starts at 64-bit word 2, so its first
// instruction fills dwords 4 and 5, and a literal behind a group of one instruction starts at
// dword 6. With gprs and temps left at 0, registers print by their plain numbers.
struct AluCase {
    const char* name;
    std::vector<Word> words;                        // clause words from word 2 on
    std::vector<std::pair<uint32_t, uint32_t>> raw; // (dword index, value): literals
    uint32_t count;                                 // COUNT field of the ALU CF word
    const char* lines;                              // the clause lines
    uint32_t result = 0;
    char chip = 'p';
    uint32_t cfInst = 8;
    bool waterfall = false;
    uint32_t gprs = 0, temps = 0;
};

// Words without an explicit opcode are MOVs that write.
Word Mov(uint32_t dst, uint32_t chan, uint32_t src, uint32_t srcChan, bool last = false) {
    // Without the write mask the destination would print as ____. The group stays open unless
    // `last` is set, so the next word joins it.
    Word w = {{F::ALU_OP2_ALU_INST, 25},  {F::ALU_DST_GPR, dst},  {F::ALU_DST_CHAN, chan},
              {F::ALU_OP2_WRITE_MASK, 1}, {F::ALU_SRC0_SEL, src}, {F::ALU_SRC0_CHAN, srcChan}};
    if (last) w.push_back({F::ALU_LAST, 1});
    return w;
}

// Takes the word by value, so shared words such as muladd or cube stay as they are. The added
// fields come after the existing ones, and Code::At applies them in that order.
Word With(Word w, std::initializer_list<std::pair<IsaField, uint32_t>> more) {
    for (const auto& f : more) w.push_back(f);
    return w;
}

RunResult RunAlu(const AluCase& c) {
    // The same chip selects the codec here and the decoding in Disassemble. The two must agree,
    // because a field can sit at different bits in the two generations.
    const IsaFieldCodec& codec =
        IsSecondGenerationChip(c.chip) ? IsaFieldCodec::InstanceB() : IsaFieldCodec::InstanceA();
    Code code(codec);
    code.At(0, {{F::CF_ALU_CF_INST, c.cfInst},
                {F::CF_ALU_ADDR, 2},
                {F::CF_ALU_COUNT, c.count},
                {F::CF_ALU_BARRIER, 1},
                {F::CF_ALU_USES_WATERFALL, c.waterfall ? 1u : 0u}});
    // Ends the program. Its opcode field stays 0, which is the "01 NOP" that Expected adds.
    code.At(1, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}});
    uint32_t at = 2;
    // An empty Word still takes its 64-bit slot. Cases use {} to reserve room for literals, so
    // that the words after them land at the right index.
    for (const Word& w : c.words) code.At(at++, w);
    // Must follow the loop above: At writes both dwords of a slot and would overwrite literals
    // placed earlier.
    for (const auto& r : c.raw) code.Raw(r.first, r.second);
    sc::ShaderInfo info(sc::ShaderInfoKind::Pixel);
    info.SetWord(sc::siw::GprCount, c.gprs);
    info.SetWord(sc::siw::ClauseTempCount, c.temps);
    return Disassemble(code.Bytes(), c.chip, CoreShaderType::Pixel, &info);
}

// Builds the CF line from the same fields that RunAlu encodes, so a case spells out just its
// clause lines.
std::string Expected(const AluCase& c) {
    char head[96];
    static const char* const kNames[] = {"ALU", "ALU_PUSH_BEFORE"};
    // The COUNT field holds the number of words less one: a count of 4 prints as CNT(5). Any
    // cfInst other than 9 is named ALU here.
    std::snprintf(head, sizeof head, "00 %s: ADDR(2) CNT(%u) %s\r\n", kNames[c.cfInst == 9 ? 1 : 0], c.count + 1,
                  c.waterfall ? "USES_WATERFALL " : "");
    std::string s = head;
    s += c.lines;
    // A nonzero result ends the listing inside the clause, so the closing CF word is expected just
    // for result 0. This includes cases that print an error and go on.
    if (c.result == 0) s += "01 NOP \r\nEND_OF_PROGRAM\r\n";
    return s;
}

// Uses EXPECT, so a failing case does not stop the ones after it, and its name tells which one
// failed.
void RunCases(const std::vector<AluCase>& cases) {
    for (const AluCase& c : cases) {
        const RunResult r = RunAlu(c);
        EXPECT_EQ(r.result, c.result) << c.name;
        EXPECT_EQ(Body(r), Expected(c)) << c.name;
    }
}

TEST(DisasmAlu, Printing) {
    std::vector<AluCase> cases;
    // With 4 clause temporaries, registers 124 to 127 print as T3 to T0: 127 - 124 = 3. Register
    // 121 lies between the 120 general registers and the temporaries. As a destination it prints
    // as ____ despite its write mask, but as a source it keeps its number.
    cases.push_back({"RegisterSplit",
                     {Mov(127, 0, 124, 0, true), Mov(121, 1, 121, 2, true)},
                     {},
                     1,
                     "      0  x: MOV         T0.x,  T3.x      \r\n"
                     "      1  y: MOV         ____,  R121.z      \r\n",
                     0,
                     'p',
                     8,
                     false,
                     120,
                     4});
    // Source selects from 256 up name the constant file, so 261 prints as C5. The absolute value
    // is applied inside the negation, giving -|R1.x|.
    cases.push_back({"OmodNegAbsClampConstant",
                     {{{F::ALU_OP2_ALU_INST, 1},
                       {F::ALU_OP2_OMOD, 1},
                       {F::ALU_DST_GPR, 3},
                       {F::ALU_DST_CHAN, 2},
                       {F::ALU_OP2_WRITE_MASK, 1},
                       {F::ALU_SRC0_SEL, 1},
                       {F::ALU_SRC0_NEG, 1},
                       {F::ALU_OP2_SRC0_ABS, 1},
                       {F::ALU_SRC1_SEL, 261},
                       {F::ALU_SRC1_CHAN, 3},
                       {F::ALU_CLAMP, 1},
                       {F::ALU_BANK_SWIZZLE, 1},
                       {F::ALU_LAST, 1}}},
                     {},
                     0,
                     "      0  z: MUL*2       R3.z, -|R1.x|,  C5.w      CLAMP VEC_021 \r\n"});
    // Literals follow the closed group in pairs of dwords, and the highest channel read decides
    // how many pairs. Channel z needs two pairs, dwords 6 to 9, and reads dword 6 + 2 = 8. Channel
    // x needs one, so the second group's literal is dword 12. COUNT includes literal words: 1 + 2
    // + 1 + 1 = 5, hence 4.
    cases.push_back({"Literals",
                     {With(Mov(1, 0, 253, 2), {{F::ALU_LAST, 1}}), {}, {}, With(Mov(2, 1, 253, 0), {{F::ALU_LAST, 1}})},
                     {{6, 0x3F800000u}, {7, 0x40000000u}, {8, 0x4E6E6B28u}, {9, 0}, {12, 0x3DCCCCCDu}, {13, 0}},
                     4,
                     "      0  x: MOV         R1.x,  (0x4E6E6B28, 1000000000f).z      \r\n"
                     "      1  y: MOV         R2.y,  (0x3DCCCCCD, 0.1000000015f).x      \r\n"});
    // Both instructions of the group share the literal pair behind it, dwords 8 and 9, and pick
    // theirs by channel. Infinity and NaN have fixed spellings that printf does not give on every
    // platform. The second source of the first MOV is set but not printed, because MOV takes one
    // operand.
    cases.push_back({"NonFiniteLiterals",
                     {With(Mov(1, 0, 253, 0), {{F::ALU_SRC1_SEL, 253}, {F::ALU_SRC1_CHAN, 1}}),
                      With(Mov(1, 1, 253, 1), {{F::ALU_LAST, 1}}),
                      {}},
                     {{8, 0xFF800000u}, {9, 0xFFC00000u}},
                     2,
                     "      0  x: MOV         R1.x,  (0xFF800000, -1.#INFf).x      \r\n"
                     "         y: MOV         R1.y,  (0xFFC00000, 1.#INDf).y      \r\n"});
    // Select 254 is the previous group's vector result and needs a channel, while 255 is its
    // scalar result and prints without one. Opcode 101 goes to slot t although its destination
    // channel is x and x is free.
    cases.push_back({"PreviousResults",
                     {Mov(1, 1, 0, 0),
                      {{F::ALU_OP2_ALU_INST, 101}, {F::ALU_DST_GPR, 2}, {F::ALU_OP2_WRITE_MASK, 1}, {F::ALU_LAST, 1}},
                      {{F::ALU_OP2_ALU_INST, 0},
                       {F::ALU_DST_GPR, 3},
                       {F::ALU_OP2_WRITE_MASK, 1},
                       {F::ALU_SRC0_SEL, 254},
                       {F::ALU_SRC0_CHAN, 1},
                       {F::ALU_SRC1_SEL, 255},
                       {F::ALU_LAST, 1}}},
                     {},
                     2,
                     "      0  y: MOV         R1.y,  R0.x      \r\n"
                     "         t: RCP_ff      R2.x,  R0.x      \r\n"
                     "      1  x: ADD         R3.x,  PV0.y,  PS0      \r\n"});
    // Selects from 128 up fall in the constant cache: 133 - 128 = 5. The relative form joins bank
    // and offset into KC05 before the index. It passes because a MOVA_INT comes in an earlier
    // group and the CF word has USES_WATERFALL.
    cases.push_back({"ConstantCacheAndRelative",
                     {{{F::ALU_OP2_ALU_INST, 24}, {F::ALU_DST_CHAN, 1}, {F::ALU_LAST, 1}},
                      Mov(1, 0, 133, 0),
                      With(Mov(1, 1, 133, 1), {{F::ALU_SRC0_REL, 1}, {F::ALU_INDEX_MODE, 1}, {F::ALU_LAST, 1}})},
                     {},
                     2,
                     "      0  y: MOVA_INT    ____,  R0.x      \r\n"
                     "      1  x: MOV         R1.x,  KC0[5].x      \r\n"
                     "         y: MOV         R1.y,  KC05[A0.y].y      \r\n",
                     0,
                     'p',
                     8,
                     true});
    // Nothing has loaded the address register, so the clause stops with result 1. The error is
    // found while the operand is printed and therefore splits the line.
    cases.push_back({"RelativeWithoutMova",
                     {With(Mov(1, 1, 133, 1), {{F::ALU_SRC0_REL, 1}, {F::ALU_INDEX_MODE, 1}, {F::ALU_LAST, 1}})},
                     {},
                     0,
                     "      0  y: MOV         R1.y,  KC05[A0.y].y\r\n"
                     "Error: A  MOVA instruction needs to be executed before base relative addressing can be used.\r\n"
                     "      \r\n",
                     1,
                     'p',
                     8,
                     true});
    // Here a MOVA comes first but the CF word lacks USES_WATERFALL. This error leaves the result
    // at 0, and the listing runs on to the end of the program.
    cases.push_back({"RelativeWithoutWaterfall",
                     {{{F::ALU_OP2_ALU_INST, 21}, {F::ALU_DST_CHAN, 0}, {F::ALU_LAST, 1}},
                      With(Mov(1, 1, 300, 1), {{F::ALU_SRC0_REL, 1}, {F::ALU_INDEX_MODE, 0}, {F::ALU_LAST, 1}})},
                     {},
                     1,
                     "      0  x: MOVA        ____,  R0.x      \r\n"
                     "      1  y: MOV         R1.y,  C44[A0.x].y\r\n"
                     "Error: Use of relative addressing without setting the USES_WATERFALL on ALU CF instruction.\r\n"
                     "      \r\n"});
    // The predicate mark stands before the group number, in a column that is blank for
    // unpredicated instructions. The flags follow the swizzle name in the printer's own order,
    // whatever the order of the fields here.
    cases.push_back({"PredicatesAndFlags",
                     {With(Mov(1, 0, 0, 0), {{F::ALU_PRED_SEL, 2},
                                             {F::ALU_OP2_FOG_MERGE, 1},
                                             {F::ALU_OP2_UPDATE_EXEC_MASK, 1},
                                             {F::ALU_OP2_UPDATE_PRED, 1},
                                             {F::ALU_BANK_SWIZZLE, 2}}),
                      With(Mov(1, 1, 0, 1), {{F::ALU_PRED_SEL, 3}, {F::ALU_LAST, 1}})},
                     {},
                     1,
                     "(!p)  0  x: MOV         R1.x,  R0.x      VEC_120 FOGMERGE UPDATE_EXEC_MASK UPDATE_PRED \r\n"
                     "(p)      y: MOV         R1.y,  R0.y      \r\n"});
    // An unknown two-operand opcode prints no sources, an unknown three-operand one prints all
    // three. Three-operand words set no write mask, yet their destinations are named. Swizzle
    // value 2 reads SCL_212 on this t instruction but VEC_120 on the vector MOV of the case above.
    // Selects 248, 249 and 252 are the inline values 0.0f, 1.0f and 0.5.
    cases.push_back({"NamesAndInvalidOpcodes",
                     // clang-format off
                     {{{F::ALU_OP2_ALU_INST, 30}},
                      {{F::ALU_OP3_ALU_INST, 20}, {F::ALU_DST_GPR, 4}, {F::ALU_DST_CHAN, 3}, {F::ALU_SRC0_SEL, 0},
                       {F::ALU_SRC1_SEL, 2}, {F::ALU_SRC1_CHAN, 1}, {F::ALU_OP3_SRC2_SEL, 3}, {F::ALU_OP3_SRC2_CHAN, 2},
                       {F::ALU_OP3_SRC2_NEG, 1}},
                      {{F::ALU_OP3_ALU_INST, 13}, {F::ALU_DST_GPR, 5}, {F::ALU_SRC0_SEL, 1}, {F::ALU_SRC0_CHAN, 3},
                       {F::ALU_SRC1_SEL, 1}, {F::ALU_SRC1_CHAN, 3}, {F::ALU_OP3_SRC2_SEL, 1}, {F::ALU_OP3_SRC2_CHAN, 3},
                       {F::ALU_BANK_SWIZZLE, 2}, {F::ALU_LAST, 1}},
                      {{F::ALU_OP3_ALU_INST, 9}, {F::ALU_DST_GPR, 6}, {F::ALU_DST_CHAN, 1}, {F::ALU_SRC0_SEL, 248},
                       {F::ALU_SRC1_SEL, 249}, {F::ALU_OP3_SRC2_SEL, 252}, {F::ALU_LAST, 1}}},
                     {},
                     // clang-format on
                     3,
                     "      0  x: *INVALID OP2*  ____      \r\n"
                     "         w: MULADD_e    R4.w,  R0.x,  R2.y, -R3.z      \r\n"
                     "         t: MUL_LIT*2   R5.x,  R1.w,  R1.w,  R1.w      SCL_212 \r\n"
                     "      1  y: *INVALID OP3*  R6.y,  0.0f,  1.0f,  0.5      \r\n"});
    // The message lands between the opcode and the destination, and printing then goes on with
    // result 0.
    cases.push_back({"SharedRegisterOnFirstGeneration",
                     {With(Mov(3, 0, 0, 0), {{F::ALU_DST_REL, 1}, {F::ALU_INDEX_MODE, 5}, {F::ALU_LAST, 1}})},
                     {},
                     0,
                     "      0  x: MOV         \r\nERROR: shared GPRs is valid for Dorvel and later\r\n"
                     " SR3.x,  R0.x      \r\n"});
    // The message comes ahead of the literal, which is still printed. The MOVA and USES_WATERFALL
    // checks stay silent for this operand, though the clause has neither.
    cases.push_back({"RelativeLiteral",
                     {With(Mov(1, 0, 253, 0), {{F::ALU_SRC0_REL, 1}, {F::ALU_LAST, 1}}), {}},
                     {{6, 0x3F000000u}},
                     1,
                     "      0  x: MOV         R1.x,  \r\nError: Src Relative addressing is illegal for literals.\r\n"
                     "(0x3F000000, 0.5f).x      \r\n"});
    RunCases(cases);
}

TEST(DisasmAlu, SecondGenerationPositionsAndOpcodes) {
    std::vector<AluCase> cases;
    // OMOD value 3 prints as /2. RunAlu encodes it with InstanceB for chip 'w', so the test fails
    // if the printer reads the field at its first-generation position.
    cases.push_back({"OmodAtSecondGenerationPosition",
                     {{{F::ALU_OP2_ALU_INST, 1},
                       {F::ALU_OP2_OMOD, 3},
                       {F::ALU_DST_GPR, 1},
                       {F::ALU_OP2_WRITE_MASK, 1},
                       {F::ALU_SRC1_SEL, 2},
                       {F::ALU_LAST, 1}}},
                     {},
                     0,
                     "      0  x: MUL/2       R1.x,  R0.x,  R2.x      \r\n",
                     0,
                     'w'});
    // Shifts may take a vector slot on second-generation chips only.
    cases.push_back({"ShiftInVectorSlot",
                     {{{F::ALU_OP2_ALU_INST, 112}, {F::ALU_DST_GPR, 1}, {F::ALU_OP2_WRITE_MASK, 1}, {F::ALU_LAST, 1}}},
                     {},
                     0,
                     "      0  x: ASHR        R1.x,  R0.x,  R0.x      \r\n",
                     0,
                     'm'});
    // The same word as in the case above, decoded for a first-generation chip, moves from slot x
    // to t.
    cases.push_back({"ShiftInTransSlot",
                     {{{F::ALU_OP2_ALU_INST, 112}, {F::ALU_DST_GPR, 1}, {F::ALU_OP2_WRITE_MASK, 1}, {F::ALU_LAST, 1}}},
                     {},
                     0,
                     "      0  t: ASHR        R1.x,  R0.x,  R0.x      \r\n",
                     0,
                     'p'});
    // Index mode 6 adds the address register to the shared register's name, where mode 5 prints
    // plain SR3. No MOVA is demanded for this destination.
    cases.push_back({"SharedRegisterAllowed",
                     {With(Mov(3, 0, 0, 0), {{F::ALU_DST_REL, 1}, {F::ALU_INDEX_MODE, 6}, {F::ALU_LAST, 1}})},
                     {},
                     0,
                     "      0  x: MOV          SR3[A0.x].x,  R0.x      \r\n",
                     0,
                     'w'});
    RunCases(cases);
}

TEST(DisasmAlu, GroupRules) {
    std::vector<AluCase> cases;
    // Has no LAST flag, so it can stand before other instructions of a group.
    const Word rcp = {{F::ALU_OP2_ALU_INST, 101}, {F::ALU_DST_GPR, 2}, {F::ALU_OP2_WRITE_MASK, 1}};
    // The four MOVs take x to w and RCP takes t, so the sixth instruction, index 5 counted from
    // zero, finds both x and t in use. Slots are assigned for the whole group before it is
    // printed, which puts the error ahead of all six lines.
    cases.push_back({"FiveSlotsPassSixthFails",
                     {Mov(1, 0, 0, 0), Mov(1, 1, 0, 1), Mov(1, 2, 0, 2), Mov(1, 3, 0, 3), rcp, Mov(3, 0, 0, 0, true)},
                     {},
                     5,
                     "\r\nError: ALU.x and ALU.Trans have already been allocated to scalar op 5\r\n"
                     "      0  x: MOV         R1.x,  R0.x      \r\n"
                     "         y: MOV         R1.y,  R0.y      \r\n"
                     "         z: MOV         R1.z,  R0.z      \r\n"
                     "         w: MOV         R1.w,  R0.w      \r\n"
                     "         t: RCP_ff      R2.x,  R0.x      \r\n"
                     "         x: MOV         R3.x,  R0.x      \r\n",
                     1});
    // Both opcodes need t, and the second, scalar op 1, cannot have it. It falls back to x, so a
    // second error appears when its own line is due, after the first instruction is printed.
    cases.push_back(
        {"TwoTransOnly",
         {rcp, With({{F::ALU_OP2_ALU_INST, 104}, {F::ALU_DST_GPR, 3}, {F::ALU_OP2_WRITE_MASK, 1}}, {{F::ALU_LAST, 1}})},
         {},
         1,
         "\r\nError: ALU.Trans has already been allocated to scalar op 1\r\n"
         "      0  t: RCP_ff      R2.x,  R0.x      \r\n"
         "\r\nError: Trans opcode used for following instruction which is not assigned to trans unit.\r\n"
         "       Review the scalar assignment rules in Shader Instructions.doc.\r\n"
         "         x: RSQ_ff      R3.x,  R0.x      \r\n",
         1});
    // ADD loads R1.x through port 0 of channel x, and the MOV then wants R3.x through the same
    // port. The conflict is about the source channel, so writing to y does not help. Unlike a
    // constant port conflict, it leaves the result at 0.
    cases.push_back({"GprReadPortConflictContinues",
                     {{{F::ALU_OP2_ALU_INST, 0},
                       {F::ALU_DST_GPR, 4},
                       {F::ALU_OP2_WRITE_MASK, 1},
                       {F::ALU_SRC0_SEL, 1},
                       {F::ALU_SRC1_SEL, 2}},
                      With(Mov(5, 1, 3, 0), {{F::ALU_SRC1_SEL, 3}, {F::ALU_LAST, 1}})},
                     {},
                     1,
                     "      0  x: ADD         R4.x,  R1.x,  R2.x      \r\n"
                     "\r\nError: Another scalar op has already used GPR read port 0 for chan 0\r\n"
                     "         y: MOV         R5.y,  R3.x      \r\n"});
    // C1.x to C4.x fill the four constant read ports. The third instruction reads C1.x again at no
    // cost, so the error names C5, the fifth distinct constant.
    cases.push_back({"ConstantFilePorts",
                     // clang-format off
                     {{{F::ALU_OP2_ALU_INST, 0}, {F::ALU_DST_GPR, 4}, {F::ALU_OP2_WRITE_MASK, 1}, {F::ALU_SRC0_SEL, 257},
                       {F::ALU_SRC1_SEL, 258}},
                      {{F::ALU_OP2_ALU_INST, 0}, {F::ALU_DST_GPR, 4}, {F::ALU_DST_CHAN, 1}, {F::ALU_OP2_WRITE_MASK, 1},
                       {F::ALU_SRC0_SEL, 259}, {F::ALU_SRC1_SEL, 260}},
                      {{F::ALU_OP2_ALU_INST, 0}, {F::ALU_DST_GPR, 4}, {F::ALU_DST_CHAN, 2}, {F::ALU_OP2_WRITE_MASK, 1},
                       {F::ALU_SRC0_SEL, 257}, {F::ALU_SRC1_SEL, 261}, {F::ALU_LAST, 1}}},
                     {},
                     // clang-format on
                     2,
                     "      0  x: ADD         R4.x,  C1.x,  C2.x      \r\n"
                     "         y: ADD         R4.y,  C3.x,  C4.x      \r\n"
                     "\r\nError: All cfile read ports are used, cannot reference c5, chan 0\r\n"
                     "         z: ADD         R4.z,  C1.x,  C5.x      \r\n",
                     1});
    // Reads one constant and two registers, and closes its group. The cases below put a MOV on x
    // before it, which pushes it into t.
    const Word muladd = {{F::ALU_OP3_ALU_INST, 16}, {F::ALU_DST_GPR, 2},   {F::ALU_SRC0_SEL, 257},
                         {F::ALU_SRC1_SEL, 3},      {F::ALU_SRC1_CHAN, 1}, {F::ALU_OP3_SRC2_SEL, 4},
                         {F::ALU_OP3_SRC2_CHAN, 2}, {F::ALU_LAST, 1}};
    // With swizzle 0 one of the two register loads falls in cycle 0, which the constant C1 already
    // takes in the trans slot.
    cases.push_back({"TransConstantCycleConflict",
                     {Mov(1, 0, 0, 0), muladd},
                     {},
                     1,
                     "      0  x: MOV         R1.x,  R0.x      \r\n"
                     "\r\nError: Cycle 0 for GPR load conflicts with constant load in trans operation.\r\n"
                     "         t: MULADD      R2.x,  C1.x,  R3.y,  R4.z      \r\n",
                     1});
    // Swizzle 1 moves the register loads away from cycle 0, and the same operands pass. The name
    // printed is VEC_021 even though the instruction sits in t.
    cases.push_back({"TransConstantCyclePasses",
                     {Mov(1, 0, 0, 0), With(muladd, {{F::ALU_BANK_SWIZZLE, 1}})},
                     {},
                     1,
                     "      0  x: MOV         R1.x,  R0.x      \r\n"
                     "         t: MULADD      R2.x,  C1.x,  R3.y,  R4.z      VEC_021 \r\n"});
    // The inline values 0.0f and 1.0f count like C1 here, which makes three constants where the
    // trans slot takes two.
    cases.push_back({"TransTooManyConstants",
                     {Mov(1, 0, 0, 0),
                      {{F::ALU_OP3_ALU_INST, 16},
                       {F::ALU_DST_GPR, 2},
                       {F::ALU_SRC0_SEL, 257},
                       {F::ALU_SRC1_SEL, 248},
                       {F::ALU_OP3_SRC2_SEL, 249},
                       {F::ALU_LAST, 1}}},
                     {},
                     1,
                     "      0  x: MOV         R1.x,  R0.x      \r\n"
                     "\r\nError: More than two references to a constant in trans operation.\r\n"
                     "         t: MULADD      R2.x,  C1.x,  0.0f,  1.0f      \r\n",
                     1});
    // No group has run before this one in the clause, so there is no previous result to read. The
    // check comes before printing, and the instruction itself gets no line.
    cases.push_back({"FirstInstructionReadsPv",
                     {Mov(1, 0, 254, 0, true)},
                     {},
                     0,
                     "\r\nError: First ALU instruction in clause can't reference PV or PS.\r\n",
                     1});
    // Writes no register but updates the execution mask and the predicate, so it counts as useful
    // without a write mask. LAST makes it a group of its own.
    const Word pred = {{F::ALU_OP2_ALU_INST, 33},        {F::ALU_SRC0_SEL, 1},        {F::ALU_SRC1_SEL, 2},
                       {F::ALU_OP2_UPDATE_EXEC_MASK, 1}, {F::ALU_OP2_UPDATE_PRED, 1}, {F::ALU_LAST, 1}};
    // The accepted order for ALU_PUSH_BEFORE: one predicate-setting instruction, and it ends the
    // clause.
    cases.push_back({"PushBeforePredsetLast",
                     {Mov(3, 0, 0, 0, true), pred},
                     {},
                     1,
                     "      0  x: MOV         R3.x,  R0.x      \r\n"
                     "      1  x: PREDGT      ____,  R1.x,  R2.x      UPDATE_EXEC_MASK UPDATE_PRED \r\n",
                     0,
                     'p',
                     9});
    // Both groups are printed before the error, because the predset is known not to be last only
    // once another instruction has followed it.
    cases.push_back({"PushBeforePredsetNotLast",
                     {pred, Mov(3, 0, 0, 0, true)},
                     {},
                     1,
                     "      0  x: PREDGT      ____,  R1.x,  R2.x      UPDATE_EXEC_MASK UPDATE_PRED \r\n"
                     "      1  x: MOV         R3.x,  R0.x      \r\n"
                     "\r\nError: predset is not the last inst in alu_push_before\r\n",
                     1,
                     'p',
                     9});
    cases.push_back({"PushBeforeTwoPredsets",
                     {pred, pred},
                     {},
                     1,
                     "      0  x: PREDGT      ____,  R1.x,  R2.x      UPDATE_EXEC_MASK UPDATE_PRED \r\n"
                     "      1  x: PREDGT      ____,  R1.x,  R2.x      UPDATE_EXEC_MASK UPDATE_PRED \r\n"
                     "\r\nError: More than 1 predset in alu_push_before\r\n",
                     1,
                     'p',
                     9});
    // The MOV holds x, so DOT4 on the same channel is sent to t, which cannot run it. The error
    // stands directly before the line of the instruction it concerns.
    cases.push_back({"VectorOnlyInTrans",
                     {Mov(1, 0, 0, 0),
                      {{F::ALU_OP2_ALU_INST, 80},
                       {F::ALU_DST_GPR, 2},
                       {F::ALU_OP2_WRITE_MASK, 1},
                       {F::ALU_SRC0_SEL, 1},
                       {F::ALU_SRC1_SEL, 1},
                       {F::ALU_SRC1_CHAN, 1},
                       {F::ALU_LAST, 1}}},
                     {},
                     1,
                     "      0  x: MOV         R1.x,  R0.x      \r\n"
                     "\r\nError: Scalar op is assigned to trans unit but is not using a trans opcode.\r\n"
                     "       Review the scalar assignment rules in Shader Instructions.doc.\r\n"
                     "         t: DOT4        R2.x,  R1.x,  R1.y      \r\n",
                     1});
    // Leaves LAST unset so that cases can add the other channels to the group.
    const Word cube = {{F::ALU_OP2_ALU_INST, 82}, {F::ALU_DST_GPR, 2}, {F::ALU_OP2_WRITE_MASK, 1}};
    // The channels that are present must hold the same opcode; z and w may stay empty.
    cases.push_back(
        {"WholeVectorSame",
         {cube, With(cube, {{F::ALU_DST_CHAN, 1}, {F::ALU_SRC0_CHAN, 1}, {F::ALU_SRC1_CHAN, 1}, {F::ALU_LAST, 1}})},
         {},
         1,
         "      0  x: CUBE        R2.x,  R0.x,  R0.x      \r\n"
         "         y: CUBE        R2.y,  R0.y,  R0.y      \r\n"});
    // The rule covers the group as a whole, so the error comes before its first line, and the
    // lines still follow.
    cases.push_back({"WholeVectorMixed",
                     {cube, With(Mov(2, 1, 0, 1), {{F::ALU_LAST, 1}})},
                     {},
                     1,
                     "\r\nError: Not all ALU.XYZW scalar ops are the same for the following vec op.\r\n"
                     "      0  x: CUBE        R2.x,  R0.x,  R0.x      \r\n"
                     "         y: MOV         R2.y,  R0.y      \r\n",
                     1});
    // UPDATE_PRED on a MOV without a write mask does not count as an effect. The MOVA and predset
    // cases above also write no register and yet pass.
    cases.push_back({"NoEffect",
                     {{{F::ALU_OP2_ALU_INST, 25}, {F::ALU_OP2_UPDATE_PRED, 1}, {F::ALU_LAST, 1}}},
                     {},
                     0,
                     "\r\nError: The following scalar operation is not doing anything useful.\r\n"
                     "      0  x: MOV         ____,  R0.x      UPDATE_PRED \r\n",
                     1});
    RunCases(cases);
}

TEST(DisasmAlu, WideLiteralSkipsTwoWords) {
    // A literal on channel w: four literal dwords, the next group two words later.
    AluCase c{"WideLiteral",
              {Mov(1, 0, 253, 3, true), {}, {}, Mov(2, 0, 0, 0, true)},
              {{6, 0}, {7, 0}, {8, 0}, {9, 0x40400000u}},
              3,
              "      0  x: MOV         R1.x,  (0x40400000, 3.0f).w      \r\n"
              "      1  x: MOV         R2.x,  R0.x      \r\n"};
    // The literals fill dwords 6 to 9, and channel w reads 6 + 3 = 9. If only one pair were
    // skipped, word 4 would be decoded as an instruction.
    const RunResult r = RunAlu(c);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(Body(r), Expected(c));
}

TEST(DisasmAlu, ClauseOutOfRange) {
    Code code;
    // The address counts 64-bit words and the error gives bytes: 4194303 * 8 = 33554424, far
    // beyond the 16 bytes of code.
    code.At(0, {{F::CF_ALU_CF_INST, 8}, {F::CF_ALU_ADDR, 0x3FFFFF}, {F::CF_ALU_COUNT, 127}, {F::CF_ALU_BARRIER, 1}});
    code.At(1, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}});
    const RunResult r = Disassemble(code.Bytes());
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(Body(r),
              "00 ALU: ADDR(4194303) CNT(128) \r\n"
              "Error: Clause @ addr(33554424) falls out of program range.\r\n"
              "Likely incorrect clause addr or slot count specified.\r\n");
}

TEST(DisasmAlu, ClauseEndingOneWordPastCode) {
    Code code;
    // COUNT 1 means two words, at 2 and 3, but the code ends after word 2. The error gives the
    // start of the clause, 2 * 8 = 16, and the MOV that does fit is not printed.
    code.At(0, {{F::CF_ALU_CF_INST, 8}, {F::CF_ALU_ADDR, 2}, {F::CF_ALU_COUNT, 1}, {F::CF_ALU_BARRIER, 1}});
    code.At(1, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}});
    code.At(2, Mov(1, 0, 0, 0, true));
    const RunResult r = Disassemble(code.Bytes());
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(Body(r),
              "00 ALU: ADDR(2) CNT(2) \r\n"
              "Error: Clause @ addr(16) falls out of program range.\r\n"
              "Likely incorrect clause addr or slot count specified.\r\n");
}

TEST(DisasmAlu, LiteralsPastCodeAreARangeError) {
    Code code;
    // The clause's single word fits in the 24 bytes of code. Its literal would be at word 3, past
    // the end, so reading literals needs its own bound beyond what COUNT covers.
    code.At(0, {{F::CF_ALU_CF_INST, 8}, {F::CF_ALU_ADDR, 2}, {F::CF_ALU_COUNT, 0}, {F::CF_ALU_BARRIER, 1}});
    code.At(1, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}});
    code.At(2, Mov(1, 0, 253, 0, true));
    const RunResult r = Disassemble(code.Bytes());
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(Body(r),
              "00 ALU: ADDR(2) CNT(1) \r\n"
              "Error: Clause @ addr(16) falls out of program range.\r\n"
              "Likely incorrect clause addr or slot count specified.\r\n");
}

TEST(DisasmAlu, OpenGroupAtClauseEndIsNotPrinted) {
    AluCase c{
        "OpenGroup", {Mov(1, 0, 0, 0, true), Mov(2, 0, 0, 0)}, {}, 1, "      0  x: MOV         R1.x,  R0.x      \r\n"};
    // The second MOV lacks LAST, so its group is still open when the clause ends. It is dropped
    // without an error, and the result stays 0.
    const RunResult r = RunAlu(c);
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(Body(r), Expected(c));
}

TEST(DisasmAlu, GroupNumbersContinueIntoFetchClauses) {
    Code code;
    code.At(0, {{F::CF_ALU_CF_INST, 8}, {F::CF_ALU_ADDR, 4}, {F::CF_ALU_COUNT, 2}, {F::CF_ALU_BARRIER, 1}});
    // The address is in 64-bit words, like that of an ALU clause. The count field is left at 0,
    // which means one fetch.
    code.At(1, {{F::CF_CF_INST, 2}, {F::CF_ADDR, 8}, {F::CF_BARRIER, 1}});
    code.At(2, {{F::CF_BARRIER, 1}, {F::CF_END_OF_PROGRAM, 1}});
    code.At(4, Mov(1, 0, 0, 0, true));
    code.At(5, Mov(1, 0, 0, 0, true));
    code.At(6, Mov(1, 0, 0, 0, true));
    // Occupies words 8 and 9. Together with the unset x select, the destination selects are 0, 1,
    // 2, 3, so R0 prints without a swizzle.
    code.Fetch(8, {{F::VTX_DST_SEL_Y, 1}, {F::VTX_DST_SEL_Z, 2}, {F::VTX_DST_SEL_W, 3}, {F::VTX_USE_CONST_FIELDS, 1}});
    const RunResult r = Disassemble(code.Bytes());
    EXPECT_EQ(r.result, 0u);
    // Call 0 is the empty line, 1 the header, 2 the ALU CF line, 3 to 5 its groups 0 to 2, and 6
    // the fetch CF line. Call 7 is therefore the fetch, numbered 3. The ASSERT guards the index
    // below.
    ASSERT_GE(r.capture.calls.size(), 8u);
    EXPECT_EQ(r.capture.calls[7], "      3  VFETCH R0, R0.x, fc0  MINI(1) OFFSET(0) \r\n");
}

} // namespace
} // namespace tevcl::test
