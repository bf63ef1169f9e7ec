// PRINT of shader values: the dump of register counts, DX9 constants, program words
// and register writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sp2/Sp2Shader.h"
#include "sp2/Sp2TestUtil.h"

namespace {

using sp2test::run;

// A pixel shader whose words are known from the assembler tests: a CF clause of an
// ALU clause call and a pixel export, and a two-instruction ALU clause with a literal.
const char* kPixelShader =
    "alu colour\n"
    "  add r0.x, r1.x, 0.5\n"
    "  mul_l r0.y, r1.y, 2.0\n"
    "end\n"
    "cf pix\n"
    "  exec_alu colour\n"
    "  export_done_e pixel0, r0\n"
    "end\n"
    "asic(TAM1)\n";

const char* kPixelWords =
    "@000000 00000008 a0080000\n"
    "@000002 00000000 94200688\n"
    "@000004 00000000 00000000\n"
    "@000006 00000000 00000000\n"
    "@000008 00000000 00000000\n"
    "@00000a 00000000 00000000\n"
    "@00000c 00000000 00000000\n"
    "@00000e 00000000 00000000\n"
    "@000010 001f8001 00000010\n"
    "@000012 801fa401 20000110\n"
    "@000014 40000000 00000000\n"
    "@000016 00000000 00000000\n";

// PS programming on a first-generation chip without DX9 constants: SQ_CONFIG with the
// prefer-vector bit, the stage's program registers, the export and output masks.
const char* kPixelWrites =
    "REG_WRITE 2300 00000008\n"
    "REG_WRITE 2301 00000000\n"
    "REG_WRITE A210 00000000\n"
    "REG_WRITE A233 00000000\n"
    "REG_WRITE A211 00000002\n"
    "REG_WRITE A212 0000000B\n"
    "REG_WRITE A213 0000000C\n"
    "REG_WRITE A214 00000002\n"
    "REG_WRITE A215 00000002\n"
    "REG_WRITE A203 00000000\n"
    "REG_WRITE A08F 0000000F\n";

TEST(Sp2PrintShader, PixelShaderDumpsCountsWordsAndRegisterWrites) {
    auto o = run(std::string(kPixelShader) + "var s = shader(pix)\nprint s\n");
    ASSERT_EQ(o.code, 0) << o.error << o.err;
    EXPECT_EQ(o.out, std::string("NUM_GPRS 2\n") + kPixelWords + kPixelWrites + "\n");
}

TEST(Sp2PrintShader, UnmappedShaderPrintsOnlyCountsAndWords) {
    // No export, no geometry-only instruction and no type(): nothing to program.
    // The dump keeps its place among the other operands of one PRINT.
    auto o = run("cf idle\n  nop\nend\nprint 7, shader(idle), \"x\"\n");
    ASSERT_EQ(o.code, 0) << o.error << o.err;
    EXPECT_EQ(o.out,
              "7 NUM_GPRS 0\n"
              "@000000 00000000 80000000\n"
              "@000002 00000000 00000000\n"
              "@000004 00000000 00000000\n"
              "@000006 00000000 00000000\n"
              "@000008 00000000 00000000\n"
              "@00000a 00000000 00000000\n"
              "@00000c 00000000 00000000\n"
              "@00000e 00000000 00000000\n"
              "x \n");
}

TEST(Sp2PrintShader, CountsAndWrittenDx9GroupsOnly) {
    auto o =
        run("cf pix\n"
            "  gpr_count(5)\n"
            "  temp_count(2)\n"
            "  global_count(3)\n"
            "  const(c0.x, [1.0])\n"
            "  const(c2.yw, [7, -1])\n"
            "  export_done_e pixel0, r0\n"
            "end\n"
            "asic(SOL3)\n"
            "print shader(pix)\n");
    ASSERT_EQ(o.code, 0) << o.error << o.err;
    const std::string head =
        "NUM_GPRS 5\n"
        "NUM_TEMPS 2\n"
        "NUM_GLOBALS 3\n"
        "DX9_CONST0 3F800000 XXXXXXXX XXXXXXXX XXXXXXXX\n"
        "DX9_CONST2 XXXXXXXX 00000007 XXXXXXXX FFFFFFFF\n";
    ASSERT_EQ(o.out.substr(0, head.size()), head);
    // Words: the export pair, then zeros up to the aligned end at 16 words.
    const std::string rest = o.out.substr(head.size());
    ASSERT_EQ(rest.substr(0, 8), "@000000 ");
    const std::string tail =
        "@000002 00000000 00000000\n"
        "@000004 00000000 00000000\n"
        "@000006 00000000 00000000\n"
        "@000008 00000000 00000000\n"
        "@00000a 00000000 00000000\n"
        "@00000c 00000000 00000000\n"
        "@00000e 00000000 00000000\n"
        "REG_WRITE 2300 0000000C\n"
        "REG_WRITE 2301 20000000\n"
        "REG_WRITE 2363 00000003\n"
        "REG_WRITE A210 00000000\n"
        "REG_WRITE A211 00000001\n"
        "REG_WRITE A212 00000008\n"
        "REG_WRITE A213 00000008\n"
        "REG_WRITE A214 00000005\n"
        "REG_WRITE A215 00000002\n"
        "REG_WRITE C000 3F800000\n"
        "REG_WRITE C001 00000000\n"
        "REG_WRITE C002 00000000\n"
        "REG_WRITE C003 00000000\n"
        "REG_WRITE C008 00000000\n"
        "REG_WRITE C009 00000007\n"
        "REG_WRITE C00A 00000000\n"
        "REG_WRITE C00B FFFFFFFF\n"
        "REG_WRITE A203 00000000\n"
        "REG_WRITE A08F 0000000F\n"
        "\n";
    ASSERT_EQ(rest.size(), 26 + tail.size()) << rest;
    EXPECT_EQ(rest.substr(26), tail);
}

TEST(Sp2PrintShader, ArrayOfShadersDumpsEachElement) {
    auto o = run(std::string(kPixelShader) +
                 "cf idle\n  nop\nend\n"
                 "var a = [shader(idle), shader(pix)]\n"
                 "print a\n");
    ASSERT_EQ(o.code, 0) << o.error << o.err;
    const std::string idle =
        "NUM_GPRS 0\n"
        "@000000 00000000 80000000\n"
        "@000002 00000000 00000000\n"
        "@000004 00000000 00000000\n"
        "@000006 00000000 00000000\n"
        "@000008 00000000 00000000\n"
        "@00000a 00000000 00000000\n"
        "@00000c 00000000 00000000\n"
        "@00000e 00000000 00000000\n";
    EXPECT_EQ(o.out, "[ " + idle + "NUM_GPRS 2\n" + kPixelWords + kPixelWrites + "] \n");
}

// A record read from an image need not have the even length the layout gives: the last
// pair then shows 0 for the word beyond the end instead of reading past it.
TEST(Sp2PrintShader, OddProgramLengthPadsTheLastPair) {
    using namespace tevcl::sp2;
    Sp2StringSink sink;
    Sp2Context* ctx = sp2_context_create(Sp2RunOptions(), &sink);
    auto rec = std::make_unique<Sp2ShaderRecord>();
    rec->gpr_count = 1;
    rec->program_length = 3;
    rec->program_words = {0xA, 0xB, 0xC};
    rec->dx9_constant_count = 4;
    rec->dx9_constant_values = {1, 2, 3, 4};
    rec->dx9_constant_written = {1, 0, 0, 0};
    rec->register_write_count = 1;
    rec->register_writes = {0x1, 0x2};
    Sp2Cell* value = sp2_new_shader_value(ctx, std::move(rec));
    sp2_print_value(ctx, value, 0);
    EXPECT_EQ(sink.stdoutText,
              "NUM_GPRS 1\n"
              "DX9_CONST0 00000001 XXXXXXXX XXXXXXXX XXXXXXXX\n"
              "@000000 0000000a 0000000b\n"
              "@000002 0000000c 00000000\n"
              "REG_WRITE 0001 00000002\n");
    sp2_shader_release(ctx);
    sp2_context_destroy(ctx);
}

} // namespace
