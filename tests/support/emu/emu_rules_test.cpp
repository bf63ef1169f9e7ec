// The emulator's group rules, predicates, fetches and refusals: what the machine
// cannot run ends the run with a message naming it, never with a value.
#include "tests/support/emu/EmuTestSupport.h"

namespace {

using namespace emu_test;

// Registers, buffers and expected lanes are raw 32-bit words here, so float values go through this
// to stand beside integers, NaN patterns and the poison pattern in one list.
uint32_t B(float f) { return Bits(f); }

// CF word 0: ALU clause at word 2 of `count` words; CF word 1: EXP_DONE PIX0 R1.
WordProgram Framed(IsaTable table, uint32_t count) {
    // Callers fill the clause themselves: instruction words go from word 2 on, and `count` must
    // match how many they set, or the clause ends early or runs on into words that hold no
    // instruction.
    WordProgram p(table);
    // The count field holds the number of words minus one, so a clause of one word is stored as 0.
    // `count` must be at least 1, since 0 would wrap around to the largest unsigned value.
    p.Set(0, {{IsaField::CF_ALU_CF_INST, 8}, {IsaField::CF_ALU_ADDR, 2}, {IsaField::CF_ALU_COUNT, count - 1}});
    // The selects 0 to 3 pick x to w, so R1 is exported in its own component order. SRC_SEL_X is
    // left out because its select is 0.
    p.Set(1, {{IsaField::CF_EXPORT_CF_INST, 40},
              {IsaField::CF_EXPORT_RW_GPR, 1},
              {IsaField::CF_EXPORT_SRC_SEL_Y, 1},
              {IsaField::CF_EXPORT_SRC_SEL_Z, 2},
              {IsaField::CF_EXPORT_SRC_SEL_W, 3},
              {IsaField::CF_END_OF_PROGRAM, 1}});
    return p;
}

// An OP2 word: DST R<dst>.<chan> from sources (sel, chan) pairs.
Fields Op2(uint32_t opcode, uint32_t dst, uint32_t chan, uint32_t s0, uint32_t c0, uint32_t s1, uint32_t c1,
           bool last) {
    // The write mask is on for every word built here. Relative addressing, bank swizzle, predicate
    // select, output modifier and UPDATE_PRED are left out; a test that needs one adds it with a
    // second Set on the same word, which keeps the fields from the first. `last` closes the
    // instruction group, so the words before it with `last` false run together with it.
    return {{IsaField::ALU_OP2_ALU_INST, opcode}, {IsaField::ALU_DST_GPR, dst},  {IsaField::ALU_DST_CHAN, chan},
            {IsaField::ALU_OP2_WRITE_MASK, 1},    {IsaField::ALU_SRC0_SEL, s0},  {IsaField::ALU_SRC0_CHAN, c0},
            {IsaField::ALU_SRC1_SEL, s1},         {IsaField::ALU_SRC1_CHAN, c1}, {IsaField::ALU_LAST, last ? 1u : 0u}};
}

// A run that ends well gives "<ran>", which contains none of the expected refusal texts. A search
// for a refusal then fails with a readable message instead of an empty one.
std::string RunMessage(Machine& m) {
    const tevcl::emu::RunResult r = m.Run();
    return r.ok ? std::string("<ran>") : r.message;
}

// One program that the machine must refuse. The message is matched as a substring, so text around
// it, such as the CF word's number, may change without touching the case unless the case spells it
// out.
struct Refusal {
    const char* name;
    std::vector<uint32_t> code;
    const char* message; // a part of the run's message
};

// Builds the table of refused programs. Each is kept as small as its fault allows, and all of them
// use table A, so the opcode numbers and field positions are those of that generation.
std::vector<Refusal> Refusals() {
    std::vector<Refusal> out;
    // Puts the given words at word 2 onwards, one instruction per word, inside the frame of one
    // ALU clause and one export. The count is passed apart from the list and has to equal its
    // length, as no check compares the two.
    auto framed = [](uint32_t count, std::initializer_list<Fields> words) {
        WordProgram p = Framed(IsaTable::A, count);
        size_t i = 2;
        for (const Fields& f : words) p.Set(i++, f);
        return p.Code();
    };
    out.push_back(
        {"an OP2 opcode without a name", framed(1, {Op2(30, 1, 0, 0, 0, 0, 0, true)}), "unknown ALU opcode OP2 30"});
    out.push_back({"an OP2 opcode beyond the table", framed(1, {Op2(127, 1, 0, 0, 0, 0, 0, true)}),
                   "unknown ALU opcode OP2 127"});
    // A known opcode that cannot be run is reported differently from an unknown one: the message
    // carries its name as well as its number, while the two cases above can give just the number.
    out.push_back({"a named opcode the emulator lacks", framed(1, {Op2(7, 1, 0, 0, 0, 0, 0, true)}),
                   "ALU opcode FREXP_64 (OP2 7) is not emulated"});
    {
        // An OP3 word has its own opcode field and no write mask, so Op2 cannot build it and the
        // fields are set by hand.
        WordProgram p = Framed(IsaTable::A, 1);
        p.Set(2, {{IsaField::ALU_OP3_ALU_INST, 27}, {IsaField::ALU_DST_GPR, 1}, {IsaField::ALU_LAST, 1}});
        out.push_back({"an OP3 opcode without a name", p.Code(), "unknown ALU opcode OP3 27"});
    }
    {
        // The expected text includes the CF word's number, so this case also checks that the
        // message points at the word that stopped the run.
        WordProgram p(IsaTable::A);
        p.Set(0, {{IsaField::CF_CF_INST, 25}, {IsaField::CF_END_OF_PROGRAM, 1}});
        out.push_back({"a CF instruction without a name", p.Code(), "CF word 0: unknown CF instruction 25"});
    }
    {
        WordProgram p(IsaTable::A);
        p.Set(0, {{IsaField::CF_CF_INST, 12}, {IsaField::CF_END_OF_PROGRAM, 1}});
        out.push_back({"PUSH_ELSE", p.Code(), "CF instruction PUSH_ELSE (12) is not emulated"});
    }
    {
        // Word 0 is an instruction that does nothing, so the fault sits in word 1 and the message
        // has to name 1 and not the start of the program. The ALU clause instruction is read from
        // its own field, with its own numbering, apart from that of the other CF instructions.
        WordProgram p(IsaTable::A);
        p.Set(0, {{IsaField::CF_CF_INST, 0}});
        p.Set(1, {{IsaField::CF_ALU_CF_INST, 12}});
        out.push_back({"ALU clause instruction 12", p.Code(), "CF word 1: unknown ALU clause instruction 12"});
    }
    {
        // Word 0 is not filled in and has to pass without effect, so that the run reaches the
        // memory write in word 1.
        WordProgram p(IsaTable::A);
        p.Set(1, {{IsaField::CF_EXPORT_CF_INST, 38}, {IsaField::CF_END_OF_PROGRAM, 1}});
        out.push_back({"a ring write", p.Code(), "memory write MEM_RING (38) is not emulated"});
    }
    {
        // The one word does not end the program, so the run moves on to word 1, which the code
        // does not have.
        WordProgram p(IsaTable::A);
        p.Set(0, {{IsaField::CF_CF_INST, 0}});
        out.push_back({"no END_OF_PROGRAM", p.Code(), "runs past the end of the code"});
    }
    {
        // The program is one CF word long and its clause address is 40. No END_OF_PROGRAM is
        // needed, since the run must stop at the clause before it looks for a next word.
        WordProgram p(IsaTable::A);
        p.Set(0, {{IsaField::CF_ALU_CF_INST, 8}, {IsaField::CF_ALU_ADDR, 40}, {IsaField::CF_ALU_COUNT, 0}});
        out.push_back({"a clause outside the code", p.Code(), "ALU clause lies outside the code"});
    }
    // Four words take the slots x to w and a fifth can go to the trans slot, so the sixth is one
    // too many. Only the sixth has the last bit, which keeps them all in one group.
    out.push_back({"six words in one group",
                   framed(6, {Op2(25, 1, 0, 0, 0, 0, 0, false), Op2(25, 1, 1, 0, 1, 0, 0, false),
                              Op2(25, 1, 2, 0, 2, 0, 0, false), Op2(25, 1, 3, 0, 3, 0, 0, false),
                              Op2(25, 2, 0, 0, 0, 0, 0, false), Op2(25, 2, 1, 0, 0, 0, 0, true)}),
                   "instruction group of more than five words"});
    // The clause is one word long and that word does not have the last bit, so the group still
    // waits for another word when the clause is over.
    out.push_back({"a group cut by the clause end", framed(1, {Op2(25, 1, 0, 0, 0, 0, 0, false)}),
                   "ALU clause ends inside an instruction group"});
    // Source select 254 is PV, the vector results of the group before. The first group of a clause
    // has none before it, so the read has no value to give.
    out.push_back({"PV in a clause's first group", framed(1, {Op2(25, 1, 0, 254, 0, 0, 0, true)}),
                   "reads PV in the first group of its clause"});
    out.push_back(
        {"a source select of no kind", framed(1, {Op2(25, 1, 0, 200, 0, 0, 0, true)}), "unused source select 200"});
    // Opcode 102 can run in the trans slot alone. The two words write different channels, so their
    // destinations do not clash; the single trans slot is what they compete for.
    out.push_back({"two trans-only instructions",
                   framed(2, {Op2(102, 1, 0, 0, 0, 0, 0, false), Op2(102, 1, 1, 0, 1, 0, 0, true)}),
                   "two trans-only instructions in one group"});
    // All three words write channel x. The first takes vector slot x, the second falls back to the
    // trans slot, and the third finds both taken.
    out.push_back({"vector slot and trans slot taken",
                   framed(3, {Op2(25, 1, 0, 0, 0, 0, 0, false), Op2(25, 2, 0, 0, 0, 0, 0, false),
                              Op2(25, 3, 0, 0, 0, 0, 0, true)}),
                   "slot x and the trans slot are both taken"});
    // The first four words fill the slots x to w as a dot product should. The fifth asks for
    // channel x again, is moved to the trans slot because slot x is taken, and is refused there.
    out.push_back({"a dot product in the trans slot",
                   framed(5, {Op2(80, 1, 0, 0, 0, 0, 0, false), Op2(80, 1, 1, 0, 1, 0, 1, false),
                              Op2(80, 1, 2, 0, 2, 0, 2, false), Op2(80, 1, 3, 0, 3, 0, 3, false),
                              Op2(80, 2, 0, 0, 0, 0, 0, true)}),
                   "DOT4 (OP2 80) cannot run in the trans slot"});
    // A dot product sums over all four vector slots, so a lone word in slot x has no complete set
    // of products to add.
    out.push_back({"a dot product in one slot", framed(1, {Op2(80, 1, 0, 0, 0, 0, 0, true)}),
                   "does not fill all four vector slots"});
    {
        // The second Set adds the modifier to the word that Op2 built. The modifier scales a float
        // result, which an integer sum is not.
        WordProgram p = Framed(IsaTable::A, 1);
        p.Set(2, Op2(52, 1, 0, 0, 0, 0, 1, true));
        p.Set(2, {{IsaField::ALU_OP2_OMOD, 1}});
        out.push_back(
            {"an output modifier on an integer opcode", p.Code(), "ADD_INT (OP2 52) takes no output modifier"});
    }
    // ADD R1.x, R2.x, R3.x and MOV R1.y, R4.x: R2 and R4 both want cycle 0 of channel x.
    out.push_back({"a read-port conflict",
                   framed(2, {Op2(0, 1, 0, 2, 0, 3, 0, false), Op2(25, 1, 1, 4, 0, 248, 0, true)}),
                   "reads R4.x in cycle 0, whose read port R2.x holds"});
    // Select 256 + n names constant Cn. The first two words read C0 to C3 and use up the four
    // ports, so C4, read by the third word, is the one the message names.
    out.push_back({"five constant-file reads",
                   framed(3, {Op2(0, 1, 0, 256, 0, 257, 0, false), Op2(0, 1, 1, 258, 0, 259, 0, false),
                              Op2(25, 1, 2, 260, 0, 248, 0, true)}),
                   "all four constant-file read ports are taken, C4.x cannot be read"});
    // A MULADD pushed into the trans slot by a MOV on channel x.
    out.push_back({"three constants in the trans slot",
                   framed(2, {Op2(25, 1, 0, 0, 0, 248, 0, false),
                              {{IsaField::ALU_OP3_ALU_INST, 16},
                               {IsaField::ALU_DST_GPR, 3},
                               {IsaField::ALU_SRC0_SEL, 256},
                               {IsaField::ALU_SRC1_SEL, 249},
                               {IsaField::ALU_OP3_SRC2_SEL, 248},
                               {IsaField::ALU_LAST, 1}}}),
                   "MULADD (OP3 16) in the trans slot reads more than two constants"});
    // The constant C0 in source 0 takes cycle 0 of the trans slot. With no bank swizzle set,
    // source 2 is read in cycle 0 as well, so R4 is refused, while R2 in source 1 is read in
    // another cycle and raises no complaint.
    out.push_back({"a trans read in a cycle its constant takes",
                   framed(2, {Op2(25, 1, 0, 0, 0, 248, 0, false),
                              {{IsaField::ALU_OP3_ALU_INST, 16},
                               {IsaField::ALU_DST_GPR, 3},
                               {IsaField::ALU_SRC0_SEL, 256},
                               {IsaField::ALU_SRC1_SEL, 2},
                               {IsaField::ALU_SRC1_CHAN, 1},
                               {IsaField::ALU_OP3_SRC2_SEL, 4},
                               {IsaField::ALU_OP3_SRC2_CHAN, 2},
                               {IsaField::ALU_LAST, 1}}}),
                   "reads R4 in cycle 0, which its constants take"});
    // 261 is 256 + 5, so this reads C5. LoadCode brings code without constants, and an absent
    // constant ends the run instead of reading as 0.
    out.push_back({"an unset constant", framed(1, {Op2(25, 1, 0, 261, 0, 248, 0, true)}), "constant C5 is not set"});
    // 130 is 128 + 2, constant 2 of window 0. Framed leaves the window's mode at 0, which means
    // the window is not in use.
    out.push_back({"an unused constant-cache window", framed(1, {Op2(25, 1, 0, 130, 0, 248, 0, true)}),
                   "KC0 read while constant-cache window 0 is unused"});
    {
        // Index mode 1 takes the offset from AR.y. The program has no MOVA before the read, so
        // there is no address to add to R1.
        WordProgram p = Framed(IsaTable::A, 1);
        p.Set(2, Op2(25, 1, 0, 1, 0, 248, 0, true));
        p.Set(2, {{IsaField::ALU_SRC0_REL, 1}, {IsaField::ALU_INDEX_MODE, 1}});
        out.push_back({"a relative read before any address load", p.Code(), "uses AR.y before any address load"});
    }
    // The second word goes to the trans slot because slot x is taken, so the slots alone would
    // allow the pair. What is refused is the shared destination, where the result would depend on
    // which slot wrote last.
    out.push_back({"two slots writing one register",
                   framed(2, {Op2(25, 1, 0, 0, 0, 248, 0, false), Op2(25, 1, 0, 0, 1, 248, 0, true)}),
                   "two slots of one group write R1.x"});
    {
        // Source select 253 reads a literal, and literals follow their group in the code. The
        // group ends at word 2 and so does the clause of one word, which leaves no room for them.
        WordProgram p = Framed(IsaTable::A, 1);
        p.Set(2, Op2(25, 1, 0, 253, 2, 248, 0, true));
        out.push_back({"literals past the clause end", p.Code(), "literals lie past the end of its clause"});
    }
    {
        // The loop names constant i3, but LoadCode brings none and the case does not set one. The
        // run must stop there and not guess a trip count.
        WordProgram p(IsaTable::A);
        p.Set(0, {{IsaField::CF_CF_INST, 6}, {IsaField::CF_CF_CONST, 3}, {IsaField::CF_ADDR, 1}});
        p.Set(1, {{IsaField::CF_CF_INST, 0}, {IsaField::CF_END_OF_PROGRAM, 1}});
        out.push_back({"a loop without its constant", p.Code(), "LOOP_DX10 reads loop constant i3, which is not set"});
    }
    {
        // Nothing was pushed before, so popping one entry would go below the bottom of the stack.
        // The message gives both the number asked for and the depth found.
        WordProgram p(IsaTable::A);
        p.Set(0, {{IsaField::CF_CF_INST, 14}, {IsaField::CF_POP_COUNT, 1}, {IsaField::CF_END_OF_PROGRAM, 1}});
        out.push_back({"a POP of an empty stack", p.Code(), "POP pops 1 entries of a stack of 0"});
    }
    {
        // No CALL came before, so there is no return address to go back to.
        WordProgram p(IsaTable::A);
        p.Set(0, {{IsaField::CF_CF_INST, 20}});
        out.push_back({"RET in the main program", p.Code(), "RET outside a subroutine"});
    }
    {
        WordProgram p(IsaTable::A);
        p.Set(0, {{IsaField::CF_CF_INST, 9}, {IsaField::CF_END_OF_PROGRAM, 1}});
        out.push_back({"BREAK outside a loop", p.Code(), "BREAK outside a loop"});
    }
    {
        // The fetch clause starts at word 2, behind the CF word. Buffer 5 has not been given to
        // the machine, and the fetch must end the run instead of handing back zeros.
        WordProgram p(IsaTable::A);
        p.Set(0, {{IsaField::CF_CF_INST, 2}, {IsaField::CF_ADDR, 2}, {IsaField::CF_END_OF_PROGRAM, 1}});
        p.Set(2, {{IsaField::VTX_VTX_INST, 0}, {IsaField::VTX_BUFFER_ID, 5}});
        p.At(8);
        out.push_back({"a fetch from a buffer never set", p.Code(), "vertex fetch from buffer 5, which is not set"});
    }
    {
        // Texture contents come from a function that the test supplies. With none set there is no
        // source for the texels, so the instruction is refused by its number.
        WordProgram p(IsaTable::A);
        p.Set(0, {{IsaField::CF_CF_INST, 1}, {IsaField::CF_ADDR, 2}, {IsaField::CF_END_OF_PROGRAM, 1}});
        p.Set(2, {{IsaField::TEX_TEX_INST, 16}});
        p.At(8);
        out.push_back({"a texture fetch without a texture function", p.Code(),
                       "texture instruction 16 without a texture function"});
    }
    return out;
}

// Runs each program on a fresh machine, so that constants, buffers or registers of one case cannot
// hide the fault of another.
TEST(EmuRulesTest, UnknownAndUnrunnableCodeEndsTheRunWithItsName) {
    for (const Refusal& r : Refusals()) {
        Machine m(IsaTable::A);
        m.LoadCode(r.code);
        // R0 to R7 get plain values in every lane, so that the operands of the cases are defined
        // and the fault built into the code is what stops the run.
        for (int l = 0; l < 4; ++l)
            for (uint32_t reg = 0; reg < 8; ++reg) m.SetRegisterFloat(l, reg, 1, 2, 3, 4);
        const std::string message = RunMessage(m);
        EXPECT_NE(message.find(r.message), std::string::npos) << r.name << ": " << message;
        // A refused run must leave no pixel export behind, as a test could take that for a result.
        for (int l = 0; l < 4; ++l) EXPECT_EQ(m.Export(ExportType::Pixel, 0, l), nullptr) << r.name;
    }
}

TEST(EmuRulesTest, BankSwizzleMovesAReadToAFreeCycle) {
    // As the conflict above, but the MOV reads its source in cycle 2 (VEC_201).
    WordProgram p = Framed(IsaTable::A, 2);
    // The first word adds R2.x and R3.x, reading channel x in cycles 0 and 1. With bank swizzle 4
    // the second word reads R4.x in cycle 2, which is free on that channel, and R5.y goes through
    // the port of channel y. The results are 1 + l + 10 = 11 + l and 3 * -2 = -6.
    p.Set(2, Op2(0, 1, 0, 2, 0, 3, 0, false));
    p.Set(3, Op2(1, 1, 1, 4, 0, 5, 1, true));
    p.Set(3, {{IsaField::ALU_BANK_SWIZZLE, 4}});
    Machine m(IsaTable::A);
    m.LoadCode(p.Code());
    for (int l = 0; l < 4; ++l) {
        m.SetRegisterFloat(l, 2, 1.0f + l, 0, 0, 0);
        m.SetRegisterFloat(l, 3, 10, 0, 0, 0);
        m.SetRegisterFloat(l, 4, 3, 0, 0, 0);
        m.SetRegisterFloat(l, 5, 0, -2, 0, 0);
    }
    const tevcl::emu::RunResult r = m.Run();
    ASSERT_TRUE(r.ok) << r.message;
    for (int l = 0; l < 4; ++l) EXPECT_TRUE(ExportIs(m, 0, l, {B(11.0f + l), B(-6)}));
    // Swizzle 6 names no read order.
    p.Set(3, {{IsaField::ALU_BANK_SWIZZLE, 6}});
    // The patched program has to be loaded again, because Code() is taken at the moment of the
    // call and the machine still holds the earlier words.
    m.LoadCode(p.Code());
    EXPECT_NE(RunMessage(m).find("vector bank swizzle 6"), std::string::npos);
}

TEST(EmuRulesTest, ConstantCacheWindows) {
    // Window 0: buffer 2 from constant 16, 32 constants; window 1: buffer 1 from 0, 16.
    WordProgram p = Framed(IsaTable::B, 2);
    // Mode 1 opens a window of 16 constants and mode 2 one of 32. The address counts in steps of
    // 16 constants, so address 1 starts window 0 at constant 16.
    p.Set(0, {{IsaField::CF_ALU_KCACHE_BANK0, 2},
              {IsaField::CF_ALU_KCACHE_MODE0, 2},
              {IsaField::CF_ALU_KCACHE_ADDR0, 1},
              {IsaField::CF_ALU_KCACHE_BANK1, 1},
              {IsaField::CF_ALU_KCACHE_MODE1, 1}});
    // The selects from 128 on name window 0 and those from 160 on window 1. The offset counts from
    // the window's start, not the buffer's: KC0[20] is constant 16 + 20 = 36 of buffer 2. The sum
    // is 5 + 0.5 = 5.5.
    p.Set(2, Op2(0, 1, 0, 128 + 20, 3, 160 + 1, 0, false)); // KC0[20].w + KC1[1].x
    p.Set(3, Op2(25, 1, 1, 128 + 31, 1, 248, 0, true));     // KC0[31].y
    // Buffer 2 holds constants 0 to 47, and KC0[31] reads the last of them. Buffer 1 holds just
    // two although its window spans 16, which is allowed as long as no missing constant is read.
    std::vector<uint32_t> buffer2(48 * 4, 0), buffer1(2 * 4, 0);
    buffer2[36 * 4 + 3] = B(5);  // constant 16 + 20
    buffer2[47 * 4 + 1] = B(-9); // constant 16 + 31
    buffer1[1 * 4 + 0] = B(0.5f);
    Machine m(IsaTable::B);
    m.LoadCode(p.Code());
    m.SetConstantBuffer(2, buffer2);
    m.SetConstantBuffer(1, buffer1);
    const tevcl::emu::RunResult r = m.Run();
    ASSERT_TRUE(r.ok) << r.message;
    for (int l = 0; l < 4; ++l) EXPECT_TRUE(ExportIs(m, 0, l, {B(5.5f), B(-9)}));
    // Line 20 lies outside a window of 16 constants.
    p.Set(0, {{IsaField::CF_ALU_KCACHE_MODE0, 1}});
    // With mode 1 window 0 covers offsets 0 to 15. The buffer still has constant 36, so the
    // refusal comes from the window and not from the data.
    m.LoadCode(p.Code());
    EXPECT_NE(RunMessage(m).find("KC0[20] lies outside its window"), std::string::npos);
    // A constant beyond the buffer.
    p.Set(0, {{IsaField::CF_ALU_KCACHE_MODE0, 2}});
    m.LoadCode(p.Code());
    // With 40 constants KC0[20], constant 36, is still there, and KC0[31], constant 16 + 31 = 47,
    // is not. The message names the buffer's own constant number, not the offset in the window.
    m.SetConstantBuffer(2, std::vector<uint32_t>(40 * 4, 0));
    EXPECT_NE(RunMessage(m).find("constant 47 of constant buffer 2 is not set"), std::string::npos);
}

TEST(EmuRulesTest, PredicateSelectsAndCounterForms) {
    // Group 0: op R1.x, R0.x, R0.y with UPDATE_PRED; group 1: R1.y = 1 where the
    // predicate is set, R1.z = 1 where it is clear.
    struct Case {
        // The inputs are R0.x and R0.y of each lane as raw words, `value` is the expected R1.x,
        // and `pred` is the predicate that the second group should see.
        uint32_t opcode;
        uint32_t in[4][2];
        uint32_t value[4];
        bool pred[4];
    };
    // Opcodes with one operand leave the second input at zero. The NaN in lane 2 of PREDGT must
    // compare false. For PREDE_INT the words 0 and 0x80000000 would be equal as floats (0 and -0)
    // and must differ as integers, while 0xFFFFFFFF, a NaN as a float, must equal itself; its
    // result is the integer 1, not 1.0.
    const Case cases[] = {
        // PREDGT: a > b, the register result 1.0 or 0.0.
        {33,
         {{B(2), B(1)}, {B(1), B(2)}, {0x7FC00000u, 0}, {B(1), B(1)}},
         {B(1), 0, 0, 0},
         {true, false, false, false}},
        // PREDGT_PUSH: a counter of 0 and b > 0 runs (0); 0 and b <= 0 is one level off (1); n becomes n + 1.
        {41, {{0, B(2)}, {0, B(-1)}, {B(2), B(5)}, {0, 0}}, {0, B(1), B(3), B(1)}, {true, false, false, false}},
        // PRED_INV: 0 and 1 swap, deeper counters stay.
        {36, {{0}, {B(1)}, {B(3)}, {B(2)}}, {B(1), 0, B(3), B(2)}, {false, true, false, false}},
        // PRED_POP: a counter above b drops by b, otherwise it runs again.
        {37, {{B(3), B(1)}, {B(1), B(1)}, {0, B(1)}, {B(5), B(2)}}, {B(2), 0, 0, B(3)}, {false, true, true, false}},
        // PRED_RESTORE: the predicate is whether the counter is 0.
        {39, {{0}, {B(2)}, {B(1)}, {0}}, {0, B(2), B(1), 0}, {true, false, false, true}},
        // PREDE_INT: integer compare.
        {66, {{5, 5}, {5, 6}, {0, 0x80000000u}, {0xFFFFFFFFu, 0xFFFFFFFFu}}, {1, 0, 0, 1}, {true, false, false, true}},
    };
    for (const Case& c : cases) {
        WordProgram p = Framed(IsaTable::A, 3);
        // This word is a group of its own. The predicate it writes must be complete before the
        // next group selects by it.
        p.Set(2, Op2(c.opcode, 1, 0, 0, 0, 0, 1, true));
        // UPDATE_PRED is set without UPDATE_EXEC_MASK, so every lane stays active and reaches the
        // export, also where its predicate is false.
        p.Set(2, {{IsaField::ALU_OP2_UPDATE_PRED, 1}});
        p.Set(3, Op2(25, 1, 1, 249, 0, 248, 0, false));
        // Predicate select 3 runs the word in lanes whose predicate is set, and select 2 below in
        // those where it is clear. Both words share a group but write different channels, so one
        // run shows both halves.
        p.Set(3, {{IsaField::ALU_PRED_SEL, 3}});
        p.Set(4, Op2(25, 1, 2, 249, 0, 248, 0, true));
        p.Set(4, {{IsaField::ALU_PRED_SEL, 2}});
        Machine m(IsaTable::A);
        m.LoadCode(p.Code());
        for (int l = 0; l < 4; ++l) {
            m.SetRegister(l, 0, 0, c.in[l][0]);
            m.SetRegister(l, 0, 1, c.in[l][1]);
            // R1 starts at zero, so a MOV that the predicate holds back shows as 0.0 in the
            // export.
            m.SetRegisterFloat(l, 1, 0, 0, 0, 0);
        }
        const tevcl::emu::RunResult r = m.Run();
        ASSERT_TRUE(r.ok) << c.opcode << ": " << r.message;
        for (int l = 0; l < 4; ++l) {
            // In each lane exactly one of y and z is 1.0. A predicate select that was ignored
            // would set both.
            EXPECT_TRUE(ExportIs(m, 0, l, {c.value[l], B(c.pred[l] ? 1.0f : 0.0f), B(c.pred[l] ? 0.0f : 1.0f)}))
                << c.opcode;
        }
    }
}

TEST(EmuRulesTest, AnEndlessLoopMeetsTheStepLimit) {
    WordProgram p(IsaTable::A);
    // Instruction 6 opens the loop with its exit at word 3, and instruction 5 in word 2 jumps back
    // to word 1. The body does nothing, so the trip count alone decides when the loop ends.
    p.Set(0, {{IsaField::CF_CF_INST, 6}, {IsaField::CF_CF_CONST, 0}, {IsaField::CF_ADDR, 3}});
    p.Set(1, {{IsaField::CF_CF_INST, 0}});
    p.Set(2, {{IsaField::CF_CF_INST, 5}, {IsaField::CF_ADDR, 1}});
    p.Set(3, {{IsaField::CF_CF_INST, 0}, {IsaField::CF_END_OF_PROGRAM, 1}});
    Machine m(IsaTable::A);
    m.LoadCode(p.Code());
    // The arguments after the constant's number are the trip count, the start index and the step.
    // With this trip count the loop would go on for over four billion rounds, so the step limit
    // has to stop it.
    m.SetLoopConstant(0, 0xFFFFFFFFu, 0, 1);
    m.SetStepLimit(500);
    EXPECT_NE(RunMessage(m).find("step limit of 500 CF words reached"), std::string::npos);
    // A loop of three trips ends.
    m.SetLoopConstant(0, 3, 0, 1);
    // The same machine runs again after the refused run, still with the limit of 500. The steps
    // have to be counted afresh for each run, or the earlier 500 would end this one at once.
    const tevcl::emu::RunResult r = m.Run();
    ASSERT_TRUE(r.ok) << r.message;
    // The loop start runs once, the two words of the body and ENDLOOP run three times, and the
    // final word once: 1 + 6 + 1 = 8.
    EXPECT_EQ(r.cfWords, 1u + 3u * 2u + 1u);
}

TEST(EmuRulesTest, LoopIndexAddressesRegisters) {
    // LOOP_AL with index 1, step 2, three trips: R1.x += R(2 + aL).x reads R3, R5, R7.
    WordProgram p(IsaTable::A);
    p.Set(0, {{IsaField::CF_CF_INST, 4}, {IsaField::CF_CF_CONST, 2}, {IsaField::CF_ADDR, 3}});
    p.Set(1, {{IsaField::CF_ALU_CF_INST, 8}, {IsaField::CF_ALU_ADDR, 5}, {IsaField::CF_ALU_COUNT, 0}});
    p.Set(2, {{IsaField::CF_CF_INST, 5}, {IsaField::CF_ADDR, 1}});
    p.Set(3, {{IsaField::CF_EXPORT_CF_INST, 40},
              {IsaField::CF_EXPORT_RW_GPR, 1},
              {IsaField::CF_EXPORT_SRC_SEL_Y, 1},
              {IsaField::CF_EXPORT_SRC_SEL_Z, 2},
              {IsaField::CF_EXPORT_SRC_SEL_W, 3},
              {IsaField::CF_END_OF_PROGRAM, 1}});
    // The word adds R1.x and R2.x, with R1.x as the running sum. The relative bit set below turns
    // R2 into R(2 + aL), while source 0 and the destination stay fixed.
    p.Set(5, Op2(0, 1, 0, 1, 0, 2, 0, true));
    // Index mode 4 takes the offset from the loop index and not from an address register, so no
    // MOVA is needed.
    p.Set(5, {{IsaField::ALU_SRC1_REL, 1}, {IsaField::ALU_INDEX_MODE, 4}});
    Machine m(IsaTable::A);
    m.LoadCode(p.Code());
    // Three trips from index 1 in steps of 2 give the offsets 1, 3 and 5.
    m.SetLoopConstant(2, 3, 1, 2);
    for (int l = 0; l < 4; ++l) {
        m.SetRegisterFloat(l, 1, 0, 0, 0, 0);
        // Each register holds its own number times l + 1, so the sum tells which ones were read.
        // Lane 0 expects 3 + 5 + 7 = 15; an index that started at 0 would give 2 + 4 + 6 = 12.
        for (uint32_t r = 2; r < 10; ++r) m.SetRegisterFloat(l, r, static_cast<float>(r * (l + 1)), 0, 0, 0);
    }
    const tevcl::emu::RunResult r = m.Run();
    ASSERT_TRUE(r.ok) << r.message;
    for (int l = 0; l < 4; ++l) EXPECT_TRUE(ExportIs(m, 0, l, {B(15.0f * (l + 1))}));
}

TEST(EmuRulesTest, JumpsOnBooleanConstants) {
    // JUMP over an ALU clause (R1.x = 1.0) with COND 2 (BOOL) or 3 (NOT_BOOL) on
    // b5: a lane passes a BOOL jump while b5 is set, and the jump is taken when
    // no lane passes.
    struct Case {
        uint32_t cond;
        bool b5;
        bool skipped;
    };
    // The four cases pair both conditions with both values of b5. With BOOL the clause is skipped
    // while b5 is clear, with NOT_BOOL while it is set.
    const Case cases[] = {{2, true, false}, {2, false, true}, {3, true, true}, {3, false, false}};
    for (const Case& c : cases) {
        WordProgram p(IsaTable::A);
        p.Set(0, {{IsaField::CF_CF_INST, 10},
                  {IsaField::CF_COND, c.cond},
                  {IsaField::CF_CF_CONST, 5},
                  {IsaField::CF_ADDR, 2}});
        p.Set(1, {{IsaField::CF_ALU_CF_INST, 8}, {IsaField::CF_ALU_ADDR, 4}, {IsaField::CF_ALU_COUNT, 0}});
        // Select 7 masks a component, so only x is written, and the expected list has a single
        // entry.
        p.Set(2, {{IsaField::CF_EXPORT_CF_INST, 40},
                  {IsaField::CF_EXPORT_RW_GPR, 1},
                  {IsaField::CF_EXPORT_SRC_SEL_Y, 7},
                  {IsaField::CF_EXPORT_SRC_SEL_Z, 7},
                  {IsaField::CF_EXPORT_SRC_SEL_W, 7},
                  {IsaField::CF_END_OF_PROGRAM, 1}});
        p.Set(4, Op2(25, 1, 0, 249, 0, 248, 0, true));
        Machine m(IsaTable::A);
        m.LoadCode(p.Code());
        m.SetBoolConstant(5, c.b5);
        // R1.x starts at 0, so the export is 0.0 when the jump passes over the clause and 1.0 when
        // the clause runs.
        for (int l = 0; l < 4; ++l) m.SetRegisterFloat(l, 1, 0, 0, 0, 0);
        const tevcl::emu::RunResult r = m.Run();
        ASSERT_TRUE(r.ok) << r.message;
        for (int l = 0; l < 4; ++l) EXPECT_TRUE(ExportIs(m, 0, l, {B(c.skipped ? 0.0f : 1.0f)})) << c.cond << c.b5;
    }
}

TEST(EmuRulesTest, EncodingsBringTheirConstants) {
    // An encoding of SOL2 with float constant C3, loop constant i1 (two trips,
    // index 0, step 1), boolean b2 and four clause temporaries.
    WordProgram p(IsaTable::B);
    // If b2 did not arrive as set, the jump would be taken to word 5, which ends the program
    // without an export, and the checks at the end would fail.
    p.Set(0, {{IsaField::CF_CF_INST, 10}, {IsaField::CF_COND, 2}, {IsaField::CF_CF_CONST, 2}, {IsaField::CF_ADDR, 5}});
    // The loop constant i1 comes from the encoding too; the exit of the loop is the export in word
    // 4.
    p.Set(1, {{IsaField::CF_CF_INST, 4}, {IsaField::CF_CF_CONST, 1}, {IsaField::CF_ADDR, 4}});
    p.Set(2, {{IsaField::CF_ALU_CF_INST, 8}, {IsaField::CF_ALU_ADDR, 6}, {IsaField::CF_ALU_COUNT, 1}});
    p.Set(3, {{IsaField::CF_CF_INST, 5}, {IsaField::CF_ADDR, 2}});
    p.Set(4, {{IsaField::CF_EXPORT_CF_INST, 40},
              {IsaField::CF_EXPORT_RW_GPR, 1},
              {IsaField::CF_EXPORT_SRC_SEL_Y, 1},
              {IsaField::CF_EXPORT_SRC_SEL_Z, 7},
              {IsaField::CF_EXPORT_SRC_SEL_W, 7},
              {IsaField::CF_END_OF_PROGRAM, 1}});
    p.Set(5, {{IsaField::CF_CF_INST, 0}, {IsaField::CF_END_OF_PROGRAM, 1}});
    // R1.x += C3.y; R1.y = T0.x (R127, a clause temporary: poison at clause start)
    p.Set(6, Op2(0, 1, 0, 1, 0, 256 + 3, 1, false));
    p.Set(7, Op2(25, 1, 1, 127, 0, 248, 0, true));
    p.Set(7, {{IsaField::ALU_BANK_SWIZZLE, 2}}); // R127.x in cycle 1: cycle 0 of x reads R1
    const std::vector<uint32_t> code = p.Code();
    // Each record holds a register number, a kind and the values. For a float constant, values[1]
    // is its y component, here C3.y = 2.5; for a loop constant, values[0] is the trip count and
    // values[2] the step; a boolean uses values[0].
    tevcl::ConstRecord constants[3];
    constants[0].index = 3;
    constants[0].kind = static_cast<uint32_t>(tevcl::ConstKind::Float);
    constants[0].values[1] = B(2.5f);
    constants[1].index = 1;
    constants[1].kind = static_cast<uint32_t>(tevcl::ConstKind::Int);
    constants[1].values[0] = 2;
    constants[1].values[2] = 1;
    constants[2].index = 2;
    constants[2].kind = static_cast<uint32_t>(tevcl::ConstKind::Bool);
    constants[2].values[0] = 1;
    // The program information is what brings the number of clause temporaries. R1.y reading the
    // poison pattern in the export shows that it was taken over.
    const tevcl::WordPair info[1] = {{0x2301, 0x40000000u | 0x7Cu}};
    tevcl::ImageEncoding e;
    e.machine = 12;
    // The encoding points into the local arrays and does not own them. `code`, `constants` and
    // `info` must stay alive and unchanged until the last LoadEncoding below. The code size is in
    // bytes, hence the factor 4.
    e.code = reinterpret_cast<const uint8_t*>(code.data());
    e.codeSize = static_cast<uint32_t>(code.size() * 4);
    e.constants = {3, constants};
    e.progInfo = {1, info};
    // The machine is made with table A on purpose: loading the encoding for machine 12 must switch
    // it to B, or the code words would be read with the wrong field positions.
    Machine m(IsaTable::A);
    std::string error;
    ASSERT_TRUE(m.LoadEncoding(e, &error)) << error;
    EXPECT_EQ(m.table(), IsaTable::B);
    // R1.x starts at the lane's number, so the result l + 2 * 2.5 differs in every lane.
    for (int l = 0; l < 4; ++l) m.SetRegisterFloat(l, 1, static_cast<float>(l), 0, 0, 0);
    const tevcl::emu::RunResult r = m.Run();
    ASSERT_TRUE(r.ok) << r.message;
    // b2 is set, so lanes pass the BOOL jump to the early end; two trips add 5.
    for (int l = 0; l < 4; ++l) EXPECT_TRUE(ExportIs(m, 0, l, {B(l + 5.0f), tevcl::emu::kPoison}));
    // The IL encodings (machines 5 and 6) are no machine code.
    e.machine = 6;
    // The same encoding with another machine number is given to a fresh machine. It is turned down
    // at loading, with the number in the error text, before any of its code could run.
    Machine other(IsaTable::A);
    EXPECT_FALSE(other.LoadEncoding(e, &error));
    EXPECT_EQ(error, "machine 6 is no unified chip");
}

// Vertex fetches from a fetch buffer and a constant buffer, a texture fetch
// through the texture function, and a scratch write read back.
const char* kFetch =
    "ShaderType = 1\nTargetChip = m\n"
    "00 VTX: ADDR(4) CNT(2)\n"
    "      0  VFETCH R1.xyz1, R0.y, fc3  MEGA(16) OFFSET(4)\n"
    "      1  VFETCH R2.wzyx, R0.x, fc130  MEGA(16) OFFSET(0)\n"
    "01 TEX: ADDR(8) CNT(1)\n"
    "      2  SAMPLE R3, R0.zwxy, t1, s2\n"
    "02 EXP_DONE: PIX0, R1  BRSTCNT(2) END_OF_PROGRAM\n";

// Each lane fetches another record, constant and coordinate, so a value from the wrong lane or the
// wrong address shows in the exports.
TEST(EmuRulesTest, FetchClauses) {
    Machine m(IsaTable::B);
    ASSERT_TRUE(LoadListing(m, kFetch, 12));
    // Fetch buffer 3 of 24-byte records; constant buffer 2 as buffer 130.
    std::vector<uint32_t> records;
    // Four records of six dwords, each dword holding its own position in the buffer, so a fetched
    // value tells where it was read.
    for (uint32_t i = 0; i < 4 * 6; ++i) records.push_back(B(static_cast<float>(i)));
    m.SetFetchBuffer(3, records, 24);
    std::vector<uint32_t> cb;
    // Four constants of four components, numbered from 100 on to keep them apart from the values
    // of the fetch buffer. Buffer numbers from 128 on name constant buffers, so fc130 is constant
    // buffer 2.
    for (uint32_t i = 0; i < 4 * 4; ++i) cb.push_back(B(100.0f + i));
    m.SetConstantBuffer(2, cb);
    // Hands the coordinates and the texture and sampler numbers back as the texel, so the export
    // shows what the request held. The listing's R0.zwxy makes coord[0] R0.z and coord[1] R0.w.
    // Returning false turns the instruction down.
    m.SetTextureFunction([](const tevcl::emu::TextureRequest& req, uint32_t out[4]) {
        if (req.texInst != 16) return false;
        out[0] = req.coord[0];
        out[1] = req.coord[1];
        out[2] = B(static_cast<float>(req.resource));
        out[3] = B(static_cast<float>(req.sampler));
        return true;
    });
    for (int l = 0; l < 4; ++l) {
        // The constant index falls while the record index rises with the lane, so the two fetches
        // cannot swap their address registers unnoticed.
        m.SetRegister(l, 0, 0, static_cast<uint32_t>(3 - l)); // constant index
        m.SetRegister(l, 0, 1, static_cast<uint32_t>(l));     // record index
        m.SetRegister(l, 0, 2, B(0.25f * l));
        m.SetRegister(l, 0, 3, B(-1.0f * l));
    }
    const tevcl::emu::RunResult r = m.Run();
    ASSERT_TRUE(r.ok) << r.message;
    // Fetches are counted per instruction and not per lane: two VFETCH and one SAMPLE.
    EXPECT_EQ(r.fetches, 3u);
    for (int l = 0; l < 4; ++l) {
        // The offset of 4 bytes skips one dword of the 24-byte record. Lane 2 reads from dword 6 *
        // 2 + 1 = 13, so it exports 13, 14, 15 and the constant 1 from the select.
        const float rec = 6.0f * l + 1; // dword 1 of record l
        EXPECT_TRUE(ExportIs(m, 0, l, F({rec, rec + 1, rec + 2, 1})));
        // Lane 0 reads constant 3, dwords 112 to 115, and the listing's wzyx order turns them
        // round to 115, 114, 113, 112.
        const float c = 100.0f + 4 * (3 - l);
        EXPECT_TRUE(ExportIs(m, 1, l, F({c + 3, c + 2, c + 1, c})));
        EXPECT_TRUE(ExportIs(m, 2, l, F({0.25f * l, -1.0f * l, 1, 2})));
    }
}

TEST(EmuRulesTest, ScratchWritesAreReadBack) {
    // MEM_SCRATCH write of R1 (x and z) at element 2 + R0.x, then a VTX-clause
    // scratch read of element 2 + R0.y into R2.
    for (IsaTable table : {IsaTable::A, IsaTable::B}) {
        WordProgram p(table);
        // Type 1 adds the index register to the array base. Component mask 5 has bits 0 and 2 set,
        // so x and z are stored and y and w stay unwritten.
        p.Set(0, {{IsaField::CF_EXPORT_CF_INST, 36},
                  {IsaField::CF_EXPORT_TYPE, 1},
                  {IsaField::CF_EXPORT_ARRAY_BASE, 2},
                  {IsaField::CF_EXPORT_RW_GPR, 1},
                  {IsaField::CF_EXPORT_INDEX_GPR, 0},
                  {IsaField::CF_EXPORT_COMP_MASK, 5},
                  {IsaField::CF_EXPORT_ELEM_SIZE, 3}});
        p.Set(1, {{IsaField::CF_CF_INST, 2}, {IsaField::CF_ADDR, 4}});
        p.Set(2, {{IsaField::CF_EXPORT_CF_INST, 40},
                  {IsaField::CF_EXPORT_RW_GPR, 2},
                  {IsaField::CF_EXPORT_SRC_SEL_Y, 1},
                  {IsaField::CF_EXPORT_SRC_SEL_Z, 2},
                  {IsaField::CF_EXPORT_SRC_SEL_W, 3},
                  {IsaField::CF_END_OF_PROGRAM, 1}});
        // The read takes its index from R0.y through SRC_SEL_X 1. The destination selects 0 and 2
        // fetch the stored x and z into R2.x and R2.y, and 4 and 5 give the constants 0 and 1.0.
        p.Set(4, {{IsaField::MEM_READ_VTX_INST, 2},
                  {IsaField::MEM_READ_MEM_OP, 0},
                  {IsaField::MEM_READ_INDEXED, 1},
                  {IsaField::MEM_READ_SRC_GPR, 0},
                  {IsaField::MEM_READ_SRC_SEL_X, 1},
                  {IsaField::MEM_READ_ARRAY_BASE, 2},
                  {IsaField::MEM_READ_DST_GPR, 2},
                  {IsaField::MEM_READ_DST_SEL_X, 0},
                  {IsaField::MEM_READ_DST_SEL_Y, 2},
                  {IsaField::MEM_READ_DST_SEL_Z, 4},
                  {IsaField::MEM_READ_DST_SEL_W, 5}});
        p.At(12);
        Machine m(table);
        m.LoadCode(p.Code());
        for (int l = 0; l < 4; ++l) {
            // All four lanes write the same element with different values, and lanes 0 to 2 must
            // each get their own back. Scratch memory is therefore separate for each lane.
            m.SetRegister(l, 0, 0, 1);                // written at element 3
            m.SetRegister(l, 0, 1, l == 3 ? 0u : 1u); // lane 3 reads element 2
            // The 9s are in the components that the mask leaves out and must not turn up in the
            // export.
            m.SetRegisterFloat(l, 1, 1.0f + l, 9, 3.0f + l, 9);
        }
        const tevcl::emu::RunResult r = m.Run();
        ASSERT_TRUE(r.ok) << r.message;
        for (int l = 0; l < 3; ++l) EXPECT_TRUE(ExportIs(m, 0, l, {B(1.0f + l), B(3.0f + l), 0, B(1)}));
        // Element 2 was not written, so its components read as the poison pattern, while the
        // constant selects still give 0 and 1.0.
        EXPECT_TRUE(ExportIs(m, 0, 3, {tevcl::emu::kPoison, tevcl::emu::kPoison, 0, B(1)}));
    }
}

} // namespace

namespace {

// A vertex program's exports: the position (index 60) with constant selects,
// two parameters in one burst, a masked component; each lane exports its own
// registers, and a lane that runs none of them exports nothing.
TEST(EmuRulesTest, PositionAndParameterExports) {
    for (IsaTable table : {IsaTable::A, IsaTable::B}) {
        WordProgram p(table);
        // Type 1 marks a position export. The selects 1, 0, 4 and 5 give y, x, the constant 0 and
        // the constant 1.0, so swapped components as well as constants are checked.
        p.Set(0, {{IsaField::CF_EXPORT_CF_INST, 39},
                  {IsaField::CF_EXPORT_TYPE, 1},
                  {IsaField::CF_EXPORT_ARRAY_BASE, 60},
                  {IsaField::CF_EXPORT_RW_GPR, 1},
                  {IsaField::CF_EXPORT_SRC_SEL_X, 1},
                  {IsaField::CF_EXPORT_SRC_SEL_Y, 0},
                  {IsaField::CF_EXPORT_SRC_SEL_Z, 4},
                  {IsaField::CF_EXPORT_SRC_SEL_W, 5}});
        // Type 2 marks parameter exports. The burst field holds the number of registers minus one,
        // so R2 goes to parameter 0 and R3 to parameter 1. The selects turn w, z and y round, and
        // 7 leaves the last component unwritten.
        p.Set(1, {{IsaField::CF_EXPORT_CF_INST, 40},
                  {IsaField::CF_EXPORT_TYPE, 2},
                  {IsaField::CF_EXPORT_ARRAY_BASE, 0},
                  {IsaField::CF_EXPORT_RW_GPR, 2},
                  {IsaField::CF_EXPORT_BURST_COUNT, 1},
                  {IsaField::CF_EXPORT_SRC_SEL_X, 3},
                  {IsaField::CF_EXPORT_SRC_SEL_Y, 2},
                  {IsaField::CF_EXPORT_SRC_SEL_Z, 1},
                  {IsaField::CF_EXPORT_SRC_SEL_W, 7},
                  {IsaField::CF_END_OF_PROGRAM, 1}});
        Machine m(table);
        m.LoadCode(p.Code());
        for (int l = 0; l < 4; ++l) {
            m.SetRegisterFloat(l, 1, 1.0f + l, 2.0f + l, 3.0f, 4.0f);
            m.SetRegisterFloat(l, 2, 5.0f, 6.0f, 7.0f + l, 8.0f);
            m.SetRegisterFloat(l, 3, 9.0f, 10.0f + l, 11.0f, 12.0f);
        }
        const tevcl::emu::RunResult r = m.Run();
        ASSERT_TRUE(r.ok) << r.message;
        for (int l = 0; l < 4; ++l) {
            const tevcl::emu::ExportSlot* pos = m.Export(ExportType::Position, 60, l);
            ASSERT_NE(pos, nullptr);
            const uint32_t want[4] = {B(2.0f + l), B(1.0f + l), 0, B(1)};
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_TRUE(pos->written[c]);
                EXPECT_EQ(pos->bits[c], want[c]) << "lane " << l << " pos."
                                                 << "xyzw"[c];
            }
            for (uint32_t k = 0; k < 2; ++k) {
                const tevcl::emu::ExportSlot* par = m.Export(ExportType::Parameter, k, l);
                ASSERT_NE(par, nullptr) << "parameter " << k;
                const uint32_t reg = 2 + k;
                // The exports are compared with the registers read back from the machine, which
                // this program does not change. Exported x comes from register w, y from z and z
                // from y.
                EXPECT_EQ(par->bits[0], m.Register(l, reg, 3));
                EXPECT_EQ(par->bits[1], m.Register(l, reg, 2));
                EXPECT_EQ(par->bits[2], m.Register(l, reg, 1));
                // A masked component is marked as not written, so its bits carry no meaning and
                // are not compared.
                EXPECT_FALSE(par->written[3]);
            }
            // The burst must stop after two registers, so parameter 2 does not exist.
            EXPECT_EQ(m.Export(ExportType::Parameter, 2, l), nullptr);
            EXPECT_EQ(m.Export(ExportType::Pixel, 0, l), nullptr) << "a position is no pixel export";
        }
        // One value worked out by hand backs up the comparison with the registers above: z of
        // parameter 1 is R3.y, which is 10 + 2 in lane 2.
        EXPECT_EQ(m.Export(ExportType::Parameter, 1, 2)->bits[2], B(10.0f + 2));
    }
}

} // namespace

namespace {

// Global memory is one store for all lanes, in dwords: an indexed MEM_GLOBAL
// write of a burst of two registers (x and w only), a constant-address
// write, then a memory read in a fetch clause of another lane's element.
TEST(EmuRulesTest, GlobalMemoryIsSharedByTheLanes) {
    for (IsaTable table : {IsaTable::A, IsaTable::B}) {
        WordProgram p(table);
        // Component mask 9 has bits 0 and 3 set, so x and w are stored. The burst covers R1 and
        // R2, and each register takes four dwords: lane l writes R1 at 100 + 8l and R2 at 104 +
        // 8l.
        p.Set(0, {{IsaField::CF_EXPORT_CF_INST, 58},
                  {IsaField::CF_EXPORT_TYPE, 1},
                  {IsaField::CF_EXPORT_ARRAY_BASE, 100},
                  {IsaField::CF_EXPORT_RW_GPR, 1},
                  {IsaField::CF_EXPORT_INDEX_GPR, 0},
                  {IsaField::CF_EXPORT_BURST_COUNT, 1},
                  {IsaField::CF_EXPORT_COMP_MASK, 9},
                  {IsaField::CF_EXPORT_ELEM_SIZE, 3}});
        // Type 0 uses the array base alone, so all lanes write the same address. Mask 2 stores y,
        // which lies one dword after the base, at 7 + 1 = 8.
        p.Set(1, {{IsaField::CF_EXPORT_CF_INST, 58},
                  {IsaField::CF_EXPORT_TYPE, 0},
                  {IsaField::CF_EXPORT_ARRAY_BASE, 7},
                  {IsaField::CF_EXPORT_RW_GPR, 3},
                  {IsaField::CF_EXPORT_COMP_MASK, 2},
                  {IsaField::CF_EXPORT_ELEM_SIZE, 3}});
        // The fetch comes after both writes. Each CF word is done for all lanes before the next
        // one starts, which is why a lane can read what another lane has just written.
        p.Set(2, {{IsaField::CF_CF_INST, 2}, {IsaField::CF_ADDR, 4}});
        p.Set(3, {{IsaField::CF_EXPORT_CF_INST, 40},
                  {IsaField::CF_EXPORT_RW_GPR, 4},
                  {IsaField::CF_EXPORT_SRC_SEL_Y, 1},
                  {IsaField::CF_EXPORT_SRC_SEL_Z, 2},
                  {IsaField::CF_EXPORT_SRC_SEL_W, 3},
                  {IsaField::CF_END_OF_PROGRAM, 1}});
        // R4 = the element at 100 + R0.y (the next lane's first element).
        p.Set(4, {{IsaField::MEM_READ_VTX_INST, 2},
                  {IsaField::MEM_READ_MEM_OP, 2},
                  {IsaField::MEM_READ_ELEM_SIZE, 3},
                  {IsaField::MEM_READ_INDEXED, 1},
                  {IsaField::MEM_READ_SRC_GPR, 0},
                  {IsaField::MEM_READ_SRC_SEL_X, 1},
                  {IsaField::MEM_READ_ARRAY_BASE, 100},
                  {IsaField::MEM_READ_DST_GPR, 4},
                  {IsaField::MEM_READ_DST_SEL_X, 0},
                  {IsaField::MEM_READ_DST_SEL_Y, 1},
                  {IsaField::MEM_READ_DST_SEL_Z, 2},
                  {IsaField::MEM_READ_DST_SEL_W, 3},
                  {IsaField::MEM_READ_DATA_FORMAT, 35}});
        p.At(12);
        Machine m(table);
        m.LoadCode(p.Code());
        // Presets dwords 100 to 103. Lane 0 writes 100 and 103 during the run, and the two between
        // them must survive.
        m.SetGlobalMemory(100, {B(-1), B(-2), B(-3), B(-4)});
        for (int l = 0; l < 4; ++l) {
            // Eight dwords per lane leave room for the burst's two registers, so the lanes do not
            // overwrite each other.
            m.SetRegister(l, 0, 0, 8u * l);                 // lane l writes at 100 + 8l
            // Lane 0 gets 8 * 1 + 4 = 12 and reads from 112, where lane 1 stored R2. Lane 3 wraps
            // round to 104, which belongs to lane 0.
            m.SetRegister(l, 0, 1, 8u * ((l + 1) % 4) + 4); // and reads the next lane's second register
            m.SetRegisterFloat(l, 1, 10.0f + l, 9, 9, 11.0f + l);
            m.SetRegisterFloat(l, 2, 20.0f + l, 9, 9, 21.0f + l);
            m.SetRegisterFloat(l, 3, 9, 30.0f + l, 9, 9);
        }
        const tevcl::emu::RunResult r = m.Run();
        ASSERT_TRUE(r.ok) << r.message;
        // The memory is a map from dword address to value, and a dword that was neither preset nor
        // written has no entry. That is why missing writes are checked with count(), since at()
        // would throw.
        const std::map<uint32_t, uint32_t>& g = m.GlobalMemory();
        for (int l = 0; l < 4; ++l) {
            const uint32_t at = 100 + 8u * l;
            EXPECT_EQ(g.at(at), B(10.0f + l));
            EXPECT_EQ(g.at(at + 3), B(11.0f + l));
            EXPECT_EQ(g.at(at + 4), B(20.0f + l));
            EXPECT_EQ(g.at(at + 7), B(21.0f + l));
            EXPECT_EQ(g.count(at + 5), 0u) << "y is not written";
        }
        // Lane 0 wrote 100 over the preset; 101 and 102 keep it.
        EXPECT_EQ(g.at(101), B(-2));
        // The last lane's constant-address write is the one that stays.
        EXPECT_EQ(g.at(8), B(33.0f));
        // Dword 7 belongs to x, which the mask leaves out, so it must not exist even though it is
        // the base address.
        EXPECT_EQ(g.count(7), 0u);
        for (int l = 0; l < 4; ++l) {
            const int next = (l + 1) % 4;
            // The y and z of the element were not written, and the read gives the poison pattern
            // for them without ending the run. Lane 0 expects 21 and 22 from lane 1, and lane 3
            // expects 20 and 21 from lane 0.
            EXPECT_TRUE(ExportIs(m, 0, l, {B(20.0f + next), tevcl::emu::kPoison, tevcl::emu::kPoison, B(21.0f + next)}))
                << "lane " << l;
        }
    }
}

} // namespace
