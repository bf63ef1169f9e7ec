// ALU statements and bundles: expansion over components, trans placement, bank
// swizzles, constant ports, literals, exact words, diagnostics and the clause printer.
#include "shader_test_util.h"

namespace sp2shadertest {
namespace {

// Feeds single ALU statements into an open ALU clause and checks the words, the diagnostics and
// the text printed back from those words. Instructions gather in a pending bundle and reach the
// clause only when a statement with the '_l' ending closes it; at that point literals are appended
// and bank swizzles are settled. A test that leaves a bundle open therefore sees no words, and the
// next clause cannot be opened until the bundle is emptied. The printer tests work from encoded
// words, some of them written by hand to be incomplete.
class AluTest : public ShaderTest {
protected:
    void SetUp() override {
        ShaderTest::SetUp();
        begin();
        open(kClauseAlu);
    }
    std::string printAll() {
        const std::vector<uint32_t> w = words();
        size_t pos = 0;
        // The printer returns how many words it consumed, literals included, so pos moves from one
        // bundle to the next. The loop ends only because that return is not zero. The address
        // passed along is in bytes, hence 4 * pos.
        while (pos < w.size())
            pos += sp2_print_alu_clause(ctx, w.data() + pos, w.size() - pos, static_cast<uint32_t>(4 * pos), 2);
        return listing();
    }
};

TEST_F(AluTest, VectorStatementExpandsIntoFourSlots) {
    emit("add_l", {reg('r', 0), reg('r', 1), reg('r', 2)});
    // One pair of words per component. The channel of the first source is at bit 10, that of the
    // second at bit 23 and that of the destination at bit 29 of the second word, so y adds 0x400,
    // 0x800000 and 0x20000000. Only the fourth pair has bit 31, which ends the bundle.
    const std::vector<uint32_t> expect = {0x00004001, 0x00000010, 0x00804401, 0x20000010,
                                          0x01004801, 0x40000010, 0x81804C01, 0x60000010};
    EXPECT_EQ(words(), expect);
    EXPECT_EQ(sp2_gen(ctx).bundle.count, 0);
    // The count is the highest register used plus one: r2 gives 3.
    EXPECT_EQ(cur().gpr_count, 3u);
}

TEST_F(AluTest, PendingInstructionsJoinTheNextClosedBundleAsTrans) {
    emit("add", {reg('r', 0), reg('r', 1), reg('r', 2)});
    EXPECT_TRUE(words().empty());
    EXPECT_EQ(sp2_gen(ctx).bundle.count, 4);
    // The add already holds the x, y, z and w slots, so this write to x becomes the fifth
    // instruction. Closing the bundle writes out all five, 10 words.
    emit("mov_l", {reg('r', 3, "x"), reg('r', 4, "x")});
    ASSERT_EQ(words().size(), 10u);
    // r4.x, the unread source the inline 0 (select 248), LAST, trans slot (code 8 = BANK_SWIZZLE 0)
    EXPECT_EQ(words()[8], 0x801F0004u);
}

TEST_F(AluTest, LiteralsUseInlineConstantsWhenTheyCan) {
    emit("mul_l", {reg('r', 0, "x"), reg('r', 1, "x"), flt(2.0f)});
    emit("mul_l", {reg('r', 0, "x"), reg('r', 1, "x"), flt(1.0f)});
    emit("mul_l", {reg('r', 0, "x"), reg('r', 1, "x"), flt(0.5f)});
    // The second source select starts at bit 13. 2.0 gives 253, a literal, and adds a pair of
    // words with the unused half set to zero; 1.0 gives 249 and 0.5 gives 252, both inline, so
    // those statements stay at two words.
    const std::vector<uint32_t> expect = {0x801FA001, 0x00000110, 0x40000000, 0x00000000,
                                          0x801F2001, 0x00000110, 0x801F8001, 0x00000110};
    EXPECT_EQ(words(), expect);
}

TEST_F(AluTest, DX9ConstantWordReplacesALiteral) {
    sp2_gen(ctx).dx9Values[0] = 0x40000000;
    sp2_gen(ctx).dx9Written[0] = 1;
    sp2_gen(ctx).dx9Count = 1;
    emit("mul_l", {reg('r', 0, "x"), reg('r', 1, "x"), flt(2.0f)});
    // Two words mean that no literal pair was added: 2.0 has the bits 0x40000000, which the first
    // DX9 constant word already holds.
    ASSERT_EQ(words().size(), 2u);
    EXPECT_EQ((words()[0] >> 13) & 0x1FF, 256u); // c0.x
}

TEST_F(AluTest, BankSwizzleSearchFindsFirstValidAssignment) {
    emit("add", {reg('r', 0, "x"), reg('r', 1, "x"), reg('r', 2, "x")});
    emit("mov_l", {reg('r', 0, "y"), reg('r', 3, "x")});
    // The add keeps swizzle (012) and reads r1.x in cycle 0 and r2.x in cycle 1. Only cycle 2 is
    // left for another x read, so the mov gets (201), code 4 at bit 18 of its second word.
    const std::vector<uint32_t> expect = {0x00004001, 0x00000010, 0x801F0003, 0x20101910};
    EXPECT_EQ(words(), expect);
    EXPECT_EQ(printAll(),
              "   add      r0.x, r1.x, r2.x\n"
              "  mov_l     r0.y, r3.x (201)\n");
}

// A one-source operation's unread second source is the inline constant 0, not R0.x: in
// this bundle the mov reads r3.x in cycle 2, and a second source R0.x would take read
// port (0, x) that the add's r1.x holds, which the disassembler reports as a conflict.
TEST_F(AluTest, UnreadSourceTakesNoReadPort) {
    emit("add", {reg('r', 0, "x"), reg('r', 1, "x"), reg('r', 2, "x")});
    emit("mov_l", {reg('r', 0, "y"), reg('r', 3, "x")});
    const std::vector<uint32_t> clause = words();
    ASSERT_EQ(clause.size(), 4u);
    EXPECT_EQ((clause[2] >> 13) & 0x1FF, 248u); // SRC1_SEL of the mov
    EXPECT_EQ((clause[3] >> 18) & 7, 4u);       // bank swizzle (201)
    // The clause behind an ALU CF word and an ending NOP, through the ISA disassembler.
    std::vector<uint32_t> code(4 + clause.size(), 0);
    const tevcl::IsaFieldCodec& a = tevcl::IsaFieldCodec::InstanceA();
    a.Set(tevcl::IsaField::CF_ALU_CF_INST, &code[0], 8);
    // ADDR counts 64-bit slots, so 2 points past the two CF pairs to code[4]. COUNT holds the
    // slots minus one, here 1 for the two instructions.
    a.Set(tevcl::IsaField::CF_ALU_ADDR, &code[0], 2);
    a.Set(tevcl::IsaField::CF_ALU_COUNT, &code[0], 1);
    a.Set(tevcl::IsaField::CF_ALU_BARRIER, &code[0], 1);
    a.Set(tevcl::IsaField::CF_END_OF_PROGRAM, &code[2], 1);
    a.Set(tevcl::IsaField::CF_BARRIER, &code[2], 1);
    for (size_t i = 0; i < clause.size(); ++i) code[4 + i] = clause[i];
    sc::ShaderInfo info(sc::ShaderInfoKind::Pixel);
    info.SetWord(sc::siw::CodeLen, static_cast<uint32_t>(code.size() * 4));
    std::string text;
    tevcl::DisasmCallbacks cb;
    // The lambda captures nothing; it reaches the string through the user pointer, which is the
    // first argument of DisassemblePs.
    cb.line = [](void* user, const char*, const char* line, uint32_t) {
        static_cast<std::string*>(user)->append(line);
    };
    EXPECT_EQ(tevcl::DisassemblePs(&text, &info, reinterpret_cast<const uint8_t*>(code.data()), &cb, false, 'p'), 0u);
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    EXPECT_NE(text.find("y: MOV         R0.y,  R3.x      VEC_201"), std::string::npos) << text;
}

TEST_F(AluTest, SharedReadUsesTheSamePort) {
    emit("add", {reg('r', 0, "x"), reg('r', 1, "x"), reg('r', 2, "x")});
    // Both instructions read r1.x in cycle 0, which takes one port because it is the same register
    // and channel. In cycle 1 r2.x and r3.y use different channels, so neither instruction has to
    // leave swizzle 0.
    emit("add_l", {reg('r', 0, "y"), reg('r', 1, "x"), reg('r', 3, "y")});
    ASSERT_EQ(words().size(), 4u);
    EXPECT_EQ((words()[1] >> 18) & 7, 0u);
    EXPECT_EQ((words()[3] >> 18) & 7, 0u);
}

TEST_F(AluTest, TransOnlyOperationGoesToTransSlot) {
    emit("recip_ieee_l", {reg('r', 0, "x"), reg('r', 1, "x")});
    // The vector slots are free here, but nothing is written for them: a bundle holds only the
    // instructions it was given, in this case a single pair with LAST set.
    EXPECT_EQ(words(), (std::vector<uint32_t>{0x801F0001, 0x00006610}));
    EXPECT_EQ(printAll(), "  recip_ieee_l r0.x, r1.x\n");
}

TEST_F(AluTest, DiagnosticsNameTheFault) {
    struct Case {
        int kind;
        const char* text;
    };
    const Case cases[] = {
        // clang-format off
        {0, "*E,BUNDLE: sources did not map into register banks\n"},
        {1, "*E,BUNDLE: too many constant ports used\n"},
        {2, "*E,BUNDLE: ALU opcodes overran a bundle\n"},
        {3, "*E,OPMODS: operand of mod 'pred' has to be 0..1\n"},
        {4, "*E,OPMODS: operand of ALU mod 'mul' has to be 1, 2 or 4\n"},
        {5, "*E,OPMODS: 'a_offset' mod is not available on TAM0\n"},
        {6, "*E,OPPARM: vector opcode components have to match\n"},
        {7, "*E,OPPARM: too few parameters for 'add'\n"},
        {8, "*E,ALUSRC: component selector '_' not allowed in an ALU source\n"},
        {9, "*E,OPMODS: only one bank swizzle can be given per instruction\n"},
        {10, "*E,DSTGPR: component selector '1' not allowed in an ALU destination\n"},
        {11, "*E,ALUSRC: register index 300 out of range (accepted 0..127)\n"},
        {12, "*E,ALUOP3: 3-operand ALU opcodes cannot have output modifiers\n"},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        begin();
        // A refused case can leave instructions pending, and open() refuses to start a clause
        // while the bundle is not empty.
        sp2_gen(ctx).bundle.count = 0;
        open(kClauseAlu);
        const std::string text = failure([&] {
            switch (c.kind) {
                case 0:
                    // Six different registers are read on channel x, but three cycles offer only
                    // three x reads.
                    emit("add", {reg('r', 0, "x"), reg('r', 1, "x"), reg('r', 2, "x")});
                    emit("add", {reg('r', 0, "y"), reg('r', 3, "x"), reg('r', 4, "x")});
                    emit("add_l", {reg('r', 0, "z"), reg('r', 5, "x"), reg('r', 6, "x")});
                    break;
                case 1:
                    // The first two adds read k0.x, k0.y, k1.x and k1.y, so k2.x is the fifth
                    // different constant; four are accepted, as ConstantPortsShareNegatedReads
                    // shows.
                    emit("add", {reg('r', 0, "x"), reg('k', 0, "x"), reg('k', 0, "y")});
                    emit("add", {reg('r', 0, "y"), reg('k', 1, "x"), reg('k', 1, "y")});
                    emit("mov_l", {reg('r', 0, "z"), reg('k', 2, "x")});
                    break;
                case 2:
                    // All five write an x component, for which a bundle has only the x slot and
                    // the trans slot.
                    for (int i = 0; i < 5; ++i) emit("mov", {reg('r', 0, "x"), reg('r', 1, "x")});
                    break;
                case 3:
                    emit("add_l", {reg('r', 0, "x"), reg('r', 1, "x"), reg('r', 1, "x")}, {mod("pred", num(2))});
                    break;
                case 4:
                    emit("add_l", {reg('r', 0, "x"), reg('r', 1, "x"), reg('r', 1, "x")}, {mod("mul", num(3))});
                    break;
                case 5:
                    emit("add_l", {reg('r', 0, "x"), reg('r', 1, "x"), reg('r', 1, "x")}, {mod("a_offset", num(5))});
                    break;
                case 6: emit("add_l", {reg('r', 0, "xy"), reg('r', 1, "xyz"), reg('r', 1, "x")}); break;
                case 7: emit("add_l", {reg('r', 0, "x"), reg('r', 1, "x")}); break;
                case 8: emit("add_l", {reg('r', 0, "xy"), reg('r', 1, "x_"), reg('r', 2, "xy")}); break;
                case 9:
                    emit("add_l", {reg('r', 0, "x"), reg('r', 1, "x"), reg('r', 2, "x")}, {mod("(012)"), mod("(201)")});
                    break;
                case 10: emit("mov_l", {reg('r', 0, "1"), reg('r', 1, "x")}); break;
                case 11: emit("mov_l", {reg('r', 0, "x"), reg('r', 300, "x")}); break;
                case 12:
                    emit("muladd_l", {reg('r', 0, "x"), reg('r', 1, "x"), reg('r', 2, "x"), reg('r', 3, "x")},
                         {mod("mul", num(2))});
                    break;
            }
        });
        EXPECT_EQ(text, c.text);
        close();
    }
}

TEST_F(AluTest, ConstantPortsShareNegatedReads) {
    emit("add", {reg('r', 0, "x"), reg('k', 0, "x"), reg('k', 0, "y")});
    Sp2Cell* negK = reg('k', 0, "x");
    // Negation is set on the source, not on the constant read, so -k0.x shares the port of k0.x.
    // The bundle then needs k0.x, k0.y, k1.x and k1.y, exactly four, and closes with three pairs
    // of words.
    negK->setReg(0, 0, negK->reg(0, 0) | kRegNeg);
    emit("add", {reg('r', 0, "y"), negK, reg('k', 1, "x")});
    emit("mov_l", {reg('r', 0, "z"), reg('k', 1, "y")});
    EXPECT_EQ(words().size(), 6u);
}

TEST_F(AluTest, UnclosedBundleIsRefusedWhenTheNextClauseOpens) {
    emit("add", {reg('r', 0, "x"), reg('r', 1, "x"), reg('r', 2, "x")});
    // Closing the clause does not report the pending add; the check comes when the next clause
    // opens, or in sp2_finish_shader if there is none.
    close();
    const std::string text = failure([&] { open(kClauseAlu); });
    EXPECT_EQ(text, "*E,BUNDLE: ALU bundle not closed (missing '_l') before the end of its clause\n");
    sp2_gen(ctx).bundle.count = 0;
}

TEST_F(AluTest, UnclosedBundleIsRefusedAtShaderEnd) {
    emit("add", {reg('r', 0, "x"), reg('r', 1, "x"), reg('r', 2, "x")});
    close();
    const std::string text = failure([&] { sp2_finish_shader(ctx); });
    EXPECT_EQ(text, "*E,BUNDLE: ALU bundle not closed (missing '_l') at the end of the shader\n");
    sp2_gen(ctx).bundle.count = 0;
}

TEST_F(AluTest, PrinterShowsModifiersLiteralsAndOff) {
    emit("mul_l", {reg('r', 0, "x"), reg('r', 1, "x"), flt(1.5f)}, {mod("mul", num(2))});
    emit("add_cl", {reg('P', 2, "x"), reg('r', 1, "x"), flt(-1.0f)}, {mod("pred", num(1))});
    // An integer operand keeps its bit pattern, so 1 is a different literal from 1.0 and prints in
    // hex.
    emit("mov_l", {reg('r', 2, "w"), num(1)});
    emit("mov_l", {reg('r', 2, "w"), flt(0.123f)});
    EXPECT_EQ(printAll(),
              "  mul_l     r0.x, r1.x, 1.50 mul:2\n"
              "  add_cl    off.x, r1.x, -1.00 pred:1\n"
              "  mov_l     r2.w, 0x00000001\n"
              "  mov_l     r2.w, 0x3dfbe76d\n");
    // With the comment column each literal pair gets a line of its own.
    const std::vector<uint32_t> w = words();
    // Four words cover the first bundle: the instruction pair and its literal pair. The last
    // argument 0 turns on the comment column, which starts at position 60; the other calls pass 2
    // and get the bare statement.
    sp2_print_alu_clause(ctx, w.data(), 4, 0, 0);
    const std::string head = "  mul_l     r0.x, r1.x, 1.50 mul:2";
    const std::string lit = "  // literal slot";
    EXPECT_EQ(listing(), head + std::string(60 - head.size(), ' ') + "// 00000000: 801FA001 00000150\n" + lit +
                             std::string(60 - lit.size(), ' ') + "// 00000008: 3FC00000 00000000 L\n");
}

TEST_F(AluTest, PrinterBoundsLiteralReadsByTheWordsAvailable) {
    cur().gpr_count = 3;                            // registers below the count print as registers, not as off
    // The result counts only the two words that exist, and the literal prints as 0.00.
    const uint32_t w[2] = {0x801FA001, 0x00000110}; // reads literal 0, which is missing
    EXPECT_EQ(sp2_print_alu_clause(ctx, w, 2, 0, 2), 2u);
    EXPECT_EQ(listing(), "  mul_l     r0.x, r1.x, 0.00\n");
    const uint32_t unterminated[2] = {0x00004001, 0x00000010};
    EXPECT_EQ(sp2_print_alu_clause(ctx, unterminated, 2, 0, 2), 2u);
    EXPECT_EQ(listing(), "// unterminated ALU bundle\n   add      r0.x, r1.x, r2.x\n");
    // Even a lone word counts as consumed, so a caller that advances by the result still gets to
    // the end.
    EXPECT_EQ(sp2_print_alu_clause(ctx, unterminated, 1, 0, 2), 1u);
}

TEST(Sp2Literal, PrintsTwoDecimalsOnlyWhenExact) {
    Sp2StringSink sink;
    Sp2Context* ctx = sp2_context_create(Sp2RunOptions(), &sink);
    // 1e10 is a whole number that a float holds exactly, yet it prints in hex, so being exact is
    // not the only condition for the decimal form.
    const struct {
        float f;
        const char* text;
    } cases[] = {{1.5f, "1.50"}, {-1.0f, "-1.00"}, {0.123f, "0x3dfbe76d"}, {1e10f, "0x501502f9"}};
    for (const auto& c : cases) {
        uint32_t w;
        // Copying the bytes gives the float's bit pattern without the undefined behaviour of
        // reading it through a uint32_t pointer.
        std::memcpy(&w, &c.f, 4);
        sp2_print_literal(ctx, w);
        EXPECT_EQ(sp2_listing_take(ctx), c.text);
    }
    sp2_shader_release(ctx);
    sp2_context_destroy(ctx);
}

} // namespace
} // namespace sp2shadertest
