/*
 * Runs short IL texts through the translator and compares the tokens written, the messages printed
 * and the result, 1 for success and 0 for failure. Recorder supplies the callbacks: it rebuilds
 * tokens from the written bytes, collects messages and counts memory blocks, and can make a chosen
 * allocation fail. Many tests are tables whose rows each get a fresh Recorder, so nothing recorded
 * carries over. The translator itself keeps one piece of state after a call, whether inputs or
 * outputs were declared, and one test follows it across two translations. The last tests cover
 * literals, re-entry, the parsing helpers and where a notice is sent.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sc/il/ILTextTranslator.h"
#include "sc/il/ILTokens.h"

namespace tevcl::il {
namespace {

// Gives the bit pattern of a float as the token stream stores it, so F(1) is 0x3F800000. Copying
// the bytes avoids reading a float through an integer pointer, which the language does not allow.
uint32_t F(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Callbacks that record what the translator hands back.
struct Recorder {
    // Holds the most recent write only. A second write would replace it, which is why tests check
    // the write count as well.
    std::vector<uint32_t> tokens;
    size_t bytes = 0;
    // Stays 0 when the translator gives up before it has anything to hand over, which tells that
    // case apart from an empty write.
    int writes = 0;
    std::string printed;
    int allocations = 0;
    // Blocks handed out and not yet released. It must be back at 0 after each translation, failed
    // ones included.
    int live = 0;
    // The default of -1 never matches, because the allocation count is raised to at least 1 before
    // it is compared.
    int failAllocationAt = -1; // the n-th allocation (from 1) fails
    ILTextCallbacks callbacks;

    Recorder() {
        callbacks.user = this;
        callbacks.allocate = [](void* user, size_t n) -> void* {
            auto* r = static_cast<Recorder*>(user);
            // The failing request is counted too, but live is not raised for it, since there is no
            // block to release.
            if (++r->allocations == r->failAllocationAt) return nullptr;
            ++r->live;
            return std::malloc(n);
        };
        callbacks.release = [](void* user, void* p) {
            --static_cast<Recorder*>(user)->live;
            std::free(p);
        };
        callbacks.print = [](void* user, const char* text) {
            // Appends, so a text with several errors would show all its messages in order.
            static_cast<Recorder*>(user)->printed += text;
            return 0;
        };
        callbacks.write = [](void* user, const void* data, size_t n) {
            auto* r = static_cast<Recorder*>(user);
            ++r->writes;
            r->bytes = n;
            // The division drops a trailing partial token, while bytes keeps the exact size.
            r->tokens.resize(n / 4);
            const auto* b = static_cast<const uint8_t*>(data);
            // Assembles each token from its lowest byte upward, whatever the byte order of the
            // host. The top byte is widened to unsigned first, because shifting a value of 128 or
            // more left by 24 would not fit a signed int.
            for (size_t i = 0; i < n / 4; ++i)
                r->tokens[i] = b[4 * i] | (b[4 * i + 1] << 8) | (b[4 * i + 2] << 16) | (uint32_t{b[4 * i + 3]} << 24);
            return 0;
        };
    }

    // Passes the terminating zero as part of the length, so these texts end at a zero byte. Text
    // that ends by length alone has a test of its own. The leak check sits here so that it covers
    // every translation made through this method.
    int Translate(const std::string& text) {
        ILTextSource source{text.c_str(), text.size() + 1};
        const int r = TranslateILText(&source, &callbacks);
        EXPECT_EQ(live, 0) << "every block handed out is released";
        return r;
    }
};

struct TokenCase {
    const char* text;
    std::vector<uint32_t> tokens;
};

constexpr uint32_t kT = 0x40000;  // register type 4 (r)
constexpr uint32_t kM = 1u << 22; // modifier token follows

// Each row pairs a text with the complete token stream it must give. A comment takes opcode 15, a
// word count and its characters packed four to a word, low byte first, with room for a closing
// zero: three characters fit one word, four need two. A statement may also give no tokens, as
// dcl_num_blk_per_group does.
TEST(ILTextTranslator, StatementsGiveTheirTokens) {
    // A write mask has two bits per component: x_z is 0x11, and x01w is 1, 2, 3, 1 from the low
    // end, where 2 forces zero and 3 forces one. A swizzle has one hex digit per component, the
    // first lowest: yxwz gives 0x2301, and a short one repeats its last letter, so xy gives
    // 0x1110. Negation sets the top bit of a digit, turning 0x3210 into 0x3218 for r. An indexed
    // operand puts its modifier first, then the relative part, then the offset: cb1[a0.x+2].y
    // gives 0x1111, 0, 2 after the register token.
    const TokenCase cases[] = {
        // version headers
        // clang-format off
      {"il_ps_2_0\nmov r0, v0\nend", {0, 0x10200, 71, 0x40000, 0x50000, 40}},
      {"il_vs\n", {0, 0x00000200}},
      {"il_ps_2_0_rt_mp\n", {0, 0x03010200}},
      {"il_cs_3_1 ", {0, 0x00030301}},
      {"IL_GS_4_0\n", {0, 0x00020400}},
      // masks and destination modifiers
      {"mov r0.x_z, r1", {71, kT | kM, 0x11, kT | 1}},
      {"mov r0.xy, r1", {71, kT | kM, 0x05, kT | 1}},
      {"mov r0.x01w, r1", {71, kT | kM, 0x01 | (2 << 2) | (3 << 4) | (1 << 6), kT | 1}},
      {"mov_sat r0, r1", {71, kT | kM, 0x155, kT | 1}},
      {"mul_x2 r0.xy, r1, r2", {73, kT | kM, 0x205, kT | 1, kT | 2}},
      {"mul_d8_sat r0, r1, r2", {73, kT | kM, 0x55 | 0x100 | (6 << 9), kT | 1, kT | 2}},
      // swizzles and source modifiers
      {"add r0, r1_x2, r2", {3, kT, kT | kM | 1, 0x43210, kT | 2}},
      {"mov r0, r1_neg(r)", {71, kT, kT | kM | 1, 0x3218}},
      {"mov r0, r1_neg(rgba)", {71, kT, kT | kM | 1, 0xB218 | 0x80 | 0x800}},
      {"mov r0, r1_NEG(Ab)", {71, kT, kT | kM | 1, 0x3210 | 0x8000 | 0x800}},
      {"mov r0, r1.yxwz", {71, kT, kT | kM | 1, 0x2301}},
      {"mov r0, r1.x", {71, kT, kT | kM | 1, 0x0000}},
      {"mov r0, r1.xy", {71, kT, kT | kM | 1, 0x1110}},
      {"mov r0, r1.01", {71, kT, kT | kM | 1, 0x5554}},
      {"mov r0.x, r1.x_abs", {71, kT | kM, 0x01, kT | kM | 1, 0x100000}},
      {"mov r0, r1_divcomp(y)_bias", {71, kT, kT | kM | 1, 0x3210 | 0x200000 | 0x20000}},
      {"MOV R0, R1", {71, kT, kT | 1}},
      // def and literals
      {"def c0, 1, 2, 3, 4", {28, 0x10000, F(1), F(2), F(3), F(4)}},
      {"def i0, 1, 2, 3, 4", {28, 0x20000, 1, 2, 3, 4}},
      {"def b1, 1, 0, 1, 0", {28, 0x00001, 1, 0, 1, 0}},
      {"dcl_literal l0, 1, 2, 3, 4", {121, 0x200000, 1, 2, 3, 4}},
      {"dcl_literal l1, 0x3f800000, -1, 1.5, .5", {121, 0x200001, 0x3f800000, 0xFFFFFFFF, F(1.5f), F(0.5f)}},
      {"def c1, 1e2, -2.5f, 1d, .25", {28, 0x10001, F(100), F(-2.5f), F(1), F(0.25f)}},
      {"def c2, .10, .1, .01, 0.5", {28, 0x10002, F(0.1f), F(0.1f), F(0.01f), F(0.5f)}},
      // flow control with compares
      {"ifc_relop(eq) r0.x, r1.x", {52 | 0x10000, kT | kM, 0x0000, kT | kM | 1, 0x0000}},
      {"breakc_relop(lt) r0, r1", {7 | 0x50000, kT, kT | 1}},
      {"continuec_relop(ge) r0, r1", {17 | 0x20000, kT, kT | 1}},
      {"if_logicalnz r0", {112, kT}},
      {"endif", {41}},
      {"call 5", {8, 5}},
      {"func 2", {50, 2}},
      {"case 3", {105, 3}},
      {"ifc_cmpval(0.5) r0, r1", {52 | 0x400000, kT, kT | 1}},
      // comments
      {";ab", {15, 1, 0x6261}},
      {"; x\nnop", {15, 1, 0x7820, 75}},
      {";abc", {15, 1, 0x00636261}},
      {";abcd", {15, 2, 0x64636261, 0}},
      {"nop ; trailing\n", {75, 15, 3, 0x61727420, 0x6e696c69, 0x67}},
      // declarations
      {"dcl_input v0", {126 | 0x60000, 0x210000}},
      {"dcl_input_usage(position) v1", {126, 0x210001}},
      {"dcl_input_interp(linear) v2", {126 | 0x400000, 0x210002}},
      {"dcl_output_generic o0", {125 | 0x60000, 0x220000}},
        // clang-format on
        {"dcl_resource_id(1)_type(2d,unnorm)_fmtx(float)_fmty(float)_fmtz(float)_fmtw(float)",
         // clang-format off
       {128 | 0x10000 | 0x2000000 | 0x80000000u, (5u << 20) | (5u << 23) | (5u << 26) | (5u << 29)}},
      {"dcl_num_thread_per_group 64, 2", {210 | (2 << 16), 64, 2}},
      {"dcl_num_thread_per_blk 8", {210 | (1 << 16), 8}},
      {"dcl_num_blk_per_group 4\nnop", {75}},
      {"dcl_cb cb0[16]", {118, 0x41F0000, 16}},
      {"dcl_indexed_temp_array x0[4]", {119, 0x41E0000, 4}},
      {"dcl_lds_size_per_thread 16", {212 | (16 << 16)}},
      {"fence_threads_lds", {216 | 0x30000}},
      {"dclpi_x(*)_y(-)_z(0)_w(1) v0", {22 | 0x930000, 0x50000}},
      {"dcldef_x(*)_y(*) v0", {21, 0x50000}},
      {"dclv_x(*)_centroid v0", {26 | 0x80000000u, 0x103, 0x50000}},
      // samples and their specifiers
      {"sample_resource(1)_sampler(2) r0, r1", {136 | 0x10000 | 0x2000000, kT, kT | 1}},
      {"sample_aoffimmi(1,-2,1.5) r0, r1", {136 | 0x20000000, 0x03FE01, kT, kT | 1}},
        // clang-format on
        {"sample_l_resource(0)_xoffset(1.5)_yoffset(-1) r0, r1, r2",
         // clang-format off
       {139 | 0x40000000, 0x03 | (0xFE << 8), kT, kT | 1, kT | 2}},
      {"texld_stage(0)_mag(linear)_min(point) r0, v0", {93 | 0x80000000u, 2 | (1 << 3), kT, 0x50000}},
      // mnemonic spellings
      {"ieq r0, r1, r2", {151, kT, kT | 1, kT | 2}},
      {"iand r0, r1, r2", {172, kT, kT | 1, kT | 2}},
      {"and r0, r1, r2", {172, kT, kT | 1, kT | 2}},
      {"d2f r0, r1", {194, kT, kT | 1}},
      {"dp3_ieee r0, r1, r2", {34 | 0x10000, kT, kT | 1, kT | 2}},
      {"endfunc", {110}},
      {"ret_dyn", {115}},
      {"dcl_input_primitive_triangle", {120 | 0x20000}},
      // registers
      {"mov r0, vface", {71, kT, 0x150000}},
      {"mov r0, VFace7", {71, kT, 0x150000}},
      {"mov oC0, r0", {71, 0x190000, kT}},
      {"mov oDepth, r0.x", {71, 0x1A0000, kT | kM, 0x0000}},
      {"mov r65535, r1", {71, kT | 0xFFFF, kT | 1}},
      {"mov r0000000000000000000065535, r1", {71, kT | 0xFFFF, kT | 1}},
      {"mov R2, V1", {71, kT | 2, 0x50001}},
      {"mov r0, a1", {71, kT, 0x30001}},
      // indexed operands
      {"mov r0, c[a0.x + 4]", {71, kT, 0x810004, 0}},
      {"mov r0, c[a0.y + 4]", {71, kT, 0x810004, 1u << 17}},
      {"mov r0, c[aL + 1]", {71, kT, 0x810001, 0x10000}},
      {"mov r0, c[5]", {71, kT, 0x10005}},
      {"mov r0, c[r1.x + 2]", {71, kT, 0x5010000, kT | kM | 1, 0x0000, 2}},
      {"mov r0, c[r1.y]", {71, kT, 0x5010000, kT | kM | 1, 0x1111, 0}},
      {"mov r0, cb0[3]", {71, kT, 0x41F0000, 3}},
      {"mov r0, cb1[a0.x+2].y", {71, kT, 0x4DF0001, 0x1111, 0, 2}},
      {"mov r0, cb1[r2.z+1]", {71, kT, 0x51F0001, kT | kM | 2, 0x2222, 1}},
      {"mov x0[1], r1", {71, 0x41E0000, 1, kT | 1}},
      {"mov g[2].x, r1", {71, 0x4660000 | kM, 0x01, 2, kT | 1}},
      {"mov r0, v[1][2]", {71, kT, 0x2050001, 0x50002}},
      {"mov r0, v[1][r3.x+4]", {71, kT, 0x2050001, 0x5050000, kT | kM | 3, 0, 4}},
      {"mov r[a0.x+3].x, r1", {71, kT | (1u << 23) | kM | 3, 0x01, 0, kT | 1}},
      {"mov r[2], r1", {71, kT | 2, kT | 1}},
        // clang-format on
    };
    for (const TokenCase& c : cases) {
        Recorder rec;
        // The text and the printed messages go into the failure output, since the loop itself does
        // not say which row failed.
        EXPECT_EQ(rec.Translate(c.text), 1) << c.text << "\n" << rec.printed;
        EXPECT_EQ(rec.tokens, c.tokens) << c.text;
        // Success must also be silent: none of these rows may cause a message.
        EXPECT_EQ(rec.printed, "") << c.text;
        EXPECT_EQ(rec.writes, 1) << c.text;
        // the shared token layout sizes what the translator wrote, instruction by instruction
        const uint32_t n = static_cast<uint32_t>(rec.tokens.size());
        // A version header takes two tokens that are no instruction, so measuring starts behind
        // it. The comparison is case-sensitive, hence both spellings; a row with a header in mixed
        // case would be measured from the wrong place.
        uint32_t pos = std::strncmp(c.text, "il_", 3) == 0 || std::strncmp(c.text, "IL_", 3) == 0 ? 2 : 0;
        while (pos < n) {
            ILInstructionSize size;
            // An assertion rather than an expectation, because without a valid size the walk
            // cannot advance.
            ASSERT_EQ(MeasureILInstruction(rec.tokens.data(), n, pos, &size), ILSizeStatus::Ok) << c.text;
            pos += size.tokens;
        }
        // Landing exactly on the end shows that the translator and the size table agree on the
        // length of each instruction, with no token left over.
        EXPECT_EQ(pos, n) << c.text;
    }
}

struct ErrorCase {
    const char* text;
    // The whole printed text, so a second message or a missing newline fails the row too.
    const char* printed;
    std::vector<uint32_t> tokens; // written although the translation fails
};

TEST(ILTextTranslator, ErrorsAreReportedWithLineNumbersAndFailTheTranslation) {
    // Mask letters must come in rising order: in yx, x has index 0 while the largest so far is 1,
    // so it is refused. Register numbers end at 65535, the most that 16 bits hold. The number
    // 18446744073709551617 is 2^64 + 1 and would wrap to 1, a valid register. An error in an
    // opcode's option group leaves no tokens, while one in a source operand leaves the opcode and
    // destination before it.
    const ErrorCase cases[] = {
        {"mov r0.xx, r1", "Error: invalid mask index(0) largest(0)\n", {71}},
        {"mov r0.yx, r1", "Error: invalid mask index(0) largest(1)\n", {71}},
        {"mov r0.xyzw_x, r1", "Error: invalid mask(xyzw_x) length(6)\n", {71}},
        {"mov r0,\nadd r1, r2, r3",
         "Error: IL Text Translator(line=2): parse error near add  \n",
         {71, kT, 3, kT | 1, kT | 2, kT | 3}},
        {"; one\n; two\nmov r0,, r1\nnop",
         "Error: IL Text Translator(line=3): parse error near ,  \n",
         {15, 2, 0x656e6f20, 0, 15, 2, 0x6f777420, 0, 71, kT, 75}},
        {"mov r0, r1\n)\nnop", "Error: IL Text Translator(line=2): parse error near )  \n", {71, kT, kT | 1, 75}},
        {"mov r0, q1", "Error: IL Text Translator(line=1): unknown register name near q1  \n", {71, kT}},
        {"mov r0, r70000", "Error: IL Text Translator(line=1): value out of range near r70000  \n", {71, kT}},
        {"mov r0, r65536", "Error: IL Text Translator(line=1): value out of range near r65536  \n", {71, kT}},
        // past what 64 bits hold: no wrap brings the number back into range
        {"mov r0, r18446744073709551617",
         "Error: IL Text Translator(line=1): value out of range near r18446744073709551617  \n",
         {71, kT}},
        {"mov r0, q", "Error: IL Text Translator(line=1): parse error near q  \n", {71, kT}},
        {"mov r0, q[1]", "Error: IL Text Translator(line=1): unknown register name near q[  \n", {71, kT}},
        {"sample_resource(8192) r0, r1",
         "Error: IL Text Translator(line=1): value out of range near _resource(8192)  \n",
         {}},
        {"sample_type(2d,unnorm) r0, r1", "Error: IL Text Translator(line=1): value out of range near r0  \n", {}},
        {"mov r0,", "Error: IL Text Translator(line=1): parse error near   \n", {71, kT}},
        {"il_ps_2_0\nfoo r0\nend", "Error: IL Text Translator(line=2): parse error near foo  \n", {0, 0x10200, 40}},
        {"ifc_relop(xx) r0, r1", "Error: IL Text Translator(line=1): parse error near _relop(xx)  \n", {}},
        {"mov r0, c[r1]", "Error: IL Text Translator(line=1): parse error near ]  \n", {71, kT}},
    };
    for (const ErrorCase& c : cases) {
        Recorder rec;
        EXPECT_EQ(rec.Translate(c.text), 0) << c.text;
        EXPECT_EQ(rec.printed, c.printed) << c.text;
        EXPECT_EQ(rec.tokens, c.tokens) << c.text;
        // The stream is written once even after an error, and even when it is empty.
        EXPECT_EQ(rec.writes, 1) << c.text;
    }
}

// Each _sat adds to what the parser must hold until the statement is complete, so a long enough
// chain exhausts its fixed stack. That must end in an error naming the token that no longer
// fitted. The limit lies somewhere between the 190 modifiers that pass and the 201 that fail; the
// test does not fix it more closely.
TEST(ILTextTranslator, DeepNestingOverflowsTheParserStack) {
    std::string text = "mov";
    for (int i = 0; i < 201; ++i) text += "_sat";
    text += " r0, r1";
    Recorder rec;
    EXPECT_EQ(rec.Translate(text), 0);
    EXPECT_EQ(rec.printed, "Error: IL Text Translator(line=1): parser stack overflow near _sat  \n");

    // just below the limit the statement is fine
    std::string ok = "mov";
    for (int i = 0; i < 190; ++i) ok += "_sat";
    ok += " r0, r1";
    Recorder rec2;
    EXPECT_EQ(rec2.Translate(ok), 1) << rec2.printed;
}

// Checks that the content survives buffer growth and that growth stays cheap. The expected size is
// 2 header tokens, 4 for each iadd and 1 for end, together 80003 tokens or 320012 bytes.
TEST(ILTextTranslator, LongProgramGrowsTheTokenBuffer) {
    constexpr int kLines = 20000; // 320 KB of tokens
    std::string text = "il_cs_2_0\n";
    // The destination number changes from line to line, so a block copied to the wrong place
    // during growth would show up as a wrong register.
    for (int i = 0; i < kLines; ++i) text += "iadd r" + std::to_string(i % 100) + ", r1, r2\n";
    text += "end\n";
    Recorder rec;
    // Assertions guard the size, because the loop below indexes the tokens without checking.
    ASSERT_EQ(rec.Translate(text), 1) << rec.printed;
    ASSERT_EQ(rec.tokens.size(), 2u + kLines * 4u + 1u);
    EXPECT_EQ(rec.tokens[1], 0x00030200u);
    for (int i = 0; i < kLines; ++i) {
        // Instruction i starts at token 2 + 4 * i, behind the two header tokens, and its
        // destination follows directly.
        ASSERT_EQ(rec.tokens[2 + 4 * i], 145u) << i;
        ASSERT_EQ(rec.tokens[3 + 4 * i], kT | static_cast<uint32_t>(i % 100)) << i;
    }
    EXPECT_EQ(rec.tokens.back(), 40u);
    EXPECT_GT(rec.allocations, 3); // the buffer grew more than once
    // The context, the first buffer and its growths: growing a page at a time would
    // take some 80 growths here, each copying the stream so far.
    EXPECT_LE(rec.allocations, 2 + 8);
}

// Each mov takes 12 bytes, so 2000 of them need 24000 and the first growth comes early. When it
// fails, the part already stored is still handed over, but the result is 0.
TEST(ILTextTranslator, FailedGrowthFailsTheTranslation) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "mov r0, r1\n";
    Recorder rec;
    rec.failAllocationAt = 3; // context, first buffer, then the first growth
    EXPECT_EQ(rec.Translate(text), 0);
    EXPECT_EQ(rec.writes, 1);
    // 4096 bytes are 1024 tokens: 341 whole mov instructions and the opcode of the next. A stream
    // from a failed translation can therefore stop in the middle of an instruction.
    EXPECT_EQ(rec.bytes, 4096u); // what fitted before the growth failed
}

// Covers failures before any text is translated. Unlike a failed growth, these end without a call
// to write.
TEST(ILTextTranslator, RefusesMissingCallbacksAndMemory) {
    ILTextSource source{"nop", 4};
    EXPECT_EQ(TranslateILText(&source, nullptr), 0);
    // A default-constructed callback set is refused in the same way as a null pointer.
    ILTextCallbacks none;
    EXPECT_EQ(TranslateILText(&source, &none), 0);
    Recorder rec;
    // The first allocation is the context and the second the token buffer. If the second fails,
    // the context must still be released, which the leak check in Translate confirms.
    rec.failAllocationAt = 1;
    EXPECT_EQ(rec.Translate("nop"), 0);
    EXPECT_EQ(rec.writes, 0);
    Recorder rec2;
    rec2.failAllocationAt = 2;
    EXPECT_EQ(rec2.Translate("nop"), 0);
    EXPECT_EQ(rec2.writes, 0);
}

TEST(ILTextTranslator, TextEndsAtItsLengthOrFirstZeroByte) {
    Recorder rec;
    // The length of seven is all that ends this text. Calling the translator directly avoids the
    // extra zero byte that Recorder::Translate would pass.
    const char text[] = {'n', 'o', 'p', '\n', 'e', 'n', 'd'}; // no terminator
    ILTextSource source{text, sizeof text};
    EXPECT_EQ(TranslateILText(&source, &rec.callbacks), 1);
    EXPECT_EQ(rec.tokens, (std::vector<uint32_t>{75, 40}));
    Recorder rec2;
    // The length covers all eight bytes, including the word end behind the zero. Its token 40 must
    // not appear, and stopping early is no error.
    const char withZero[] = "nop\0end";
    ILTextSource source2{withZero, sizeof withZero};
    EXPECT_EQ(TranslateILText(&source2, &rec2.callbacks), 1);
    EXPECT_EQ(rec2.tokens, (std::vector<uint32_t>{75}));
}

// Before a declaration v0 is type 5. After dcl_input, v becomes type 0x21 and o becomes type 0x22,
// although only an input was declared. The change works from the declaration onward, so the first
// mov keeps its old register type.
TEST(ILTextTranslator, DeclaredInputsRenameVAndOUntilTheNextTranslation) {
    Recorder rec;
    ASSERT_EQ(rec.Translate("mov r0, v0\ndcl_input v1\nmov o0, v0"), 1) << rec.printed;
    EXPECT_EQ(rec.tokens, (std::vector<uint32_t>{71, kT, 0x50000, 126 | 0x60000, 0x210001, 71, 0x220000, 0x210000}));
    // The flag can still be read after the translation has returned.
    EXPECT_TRUE(ILTextDeclaredIO());
    Recorder rec2;
    // A new translation starts with the plain meaning again: o0 is type 11 and v0 is type 5,
    // despite the declaration in the previous text.
    ASSERT_EQ(rec2.Translate("mov o0, v0"), 1);
    EXPECT_EQ(rec2.tokens, (std::vector<uint32_t>{71, 0xB0000, 0x50000}));
    // Clears the flag without running a translation.
    ResetILTextTranslatorState();
    EXPECT_FALSE(ILTextDeclaredIO());
}

// Option groups set fields in the control word or add modifier tokens. The rows place values in
// their fields and go up to the largest that fits; the errors further down take the next value and
// expect a refusal.
TEST(ILTextTranslator, OptionGroupsAndModifierWords) {
    // In a sample opcode the resource number starts at bit 16 and has 8 bits, the sampler starts
    // at bit 24 and has 5, so 255 and 31 are the largest accepted. A comment inside a group is
    // skipped and gives no comment instruction: the row with the note yields only the sample and
    // its operands. An empty group such as _lodbias() is accepted and changes nothing.
    const TokenCase cases[] = {
        // clang-format off
      {"mmul_matrix(4x3) r0, r1, r2", {69 | 0x10000, kT, kT | 1, kT | 2}},
      {"dcl_input_usage(3) v0", {126 | (3u << 21), 0x210000}},
      {"dcl_input_usage(color) v0", {126 | 0x20000, 0x210000}},
      {"dcl_input_generic_centroid v0", {126 | 0x60000 | 0x1000000, 0x210000}},
      {"dcl_input_interp(constant)_center v0", {126 | 0x200000 | 0x1000000, 0x210000}},
      {"mov_zeroop(infinity) r0, r1", {71 | 0x20000, kT, kT | 1}},
      {"sample_shadowmode(z) r0, r1", {136 | 0x4000000, kT, kT | 1}},
      {"sample_coordmode(unnormalized) r0, r1", {136 | 0x10000000, kT, kT | 1}},
      {"dcl_lds_sharing_mode_sharingmode(abs)", {213 | 0x10000}},
      {"load_elemoffset(3) r0, r1", {134 | (3u << 23), kT, kT | 1}},
      {"sample_loffset(1, 2) r0, r1", {136 | (3u << 18), kT, kT | 1}},
      {"dcl_max_output_vertex_count(4)", {122 | (4u << 16)}},
      {"sample_lodbias() r0, r1", {136, kT, kT | 1}},
      {"sample_qualitybias r0, r1", {136 | 0x80000000u, 0x2000000, kT, kT | 1}},
      {"sample_min(aniso)_mip(16) r0, r1", {136 | 0x80000000u, (3u << 3) | (6u << 12), kT, kT | 1}},
      {"sample_resource(0)_sampler(15) r0, r1", {136 | 0x0F000000, kT, kT | 1}},
      {"memexport_exportstream(1) r0, r1", {66 | 0x10000, kT, kT | 1}},
      {"dclpin_x(*)_usageindex(2) v0", {23 | 0x80000000u | (2u << 21), 0x3, 0x50000}},
      {"dcldef_x(*) v0\ndclpi_x(*) v1", {21, 0x50000, 22 | 0x30000, 0x50001}},
      {"mov r0, r1_invert_sign_clamp", {71, kT, kT | kM | 1, 0x3210 | 0x10000 | 0x80000 | 0x1000000}},
      {"mov r0, r1_bx2", {71, kT, kT | kM | 1, 0x3210 | 0x60000}},
      {"ifc_relop(ne) r0, r1", {52, kT, kT | 1}},
      {"dcl_output_topology_triangle_strip", {124 | 0x20000}},
      {"dcl_input_primitive_line_adj", {120 | 0x30000}},
        // clang-format on
        {"dcl_resource_id(2)_type(buffer)_fmtx(sint)_fmty(uint)_fmtz(snorm)_fmtw(mixed)",
         {128 | 0x20000 | 0x7000000, (3u << 20) | (4u << 23) | (1u << 26) | (7u << 29)}},
        {"sample_resource( 1 ; note\n )_sampler(2) r0, r1", {136 | 0x10000 | 0x2000000, kT, kT | 1}},
        {"texld s3 r0, v0", {93 | 0x30000, kT, 0x50000}},
        // integer groups fill their own fields to the top
        {"dcl_resource_id(255)_type(2d)_fmtx(float)", {128 | 0xFF0000 | 0x2000000, 5u << 20}},
        {"sample_resource(255)_sampler(31) r0, r1", {136 | 0xFF0000 | 0x1F000000, kT, kT | 1}},
        {"texld_stage(255) r0, v0", {93 | 0xFF0000, kT, 0x50000}},
        {"lds_write_vec_loffset(63) mem0, r1", {215 | (63u << 18), 0x2C0000, kT | 1}},
    };
    for (const TokenCase& c : cases) {
        Recorder rec;
        EXPECT_EQ(rec.Translate(c.text), 1) << c.text << "\n" << rec.printed;
        EXPECT_EQ(rec.tokens, c.tokens) << c.text;
    }
    // Address offsets are stored as a byte in half steps, so 1.5 becomes 3 and -1 becomes 0xFE,
    // while 200 would be 400 and is refused. An offset on an opcode that cannot carry one is
    // reported at the first operand, r0, and not at the modifier itself.
    const ErrorCase errors[] = {
        // clang-format off
      {"sample_sampler(32) r0, r1", "Error: IL Text Translator(line=1): value out of range near _sampler(32)  \n", {}},
      {"dcl_lds_size_per_thread 8192", "Error: IL Text Translator(line=1): value out of range near 8192  \n", {}},
      {"sample_lodbias(1) r0, r1", "Error: IL Text Translator(line=1): parse error near _lodbias(1)  \n", {}},
      {"sample_aoffimmi(1,2,3,4) r0, r1", "Error: IL Text Translator(line=1): parse error near _aoffimmi(1,2,3,4)  \n", {}},
      {"sample_aoffimmi(200) r0, r1", "Error: IL Text Translator(line=1): value out of range near _aoffimmi(200)  \n", {}},
      {"sample_relop(eq", "Error: IL Text Translator(line=1): parse error near _relop(eq  \n", {}},
      {"mov_neg(r) r0, r1", "Error: IL Text Translator(line=1): parse error near _neg(r)  \n", {71}},
      {"mov r0, r1_neg(rgxa)", "Error: IL Text Translator(line=1): parse error near _neg(rgxa)  \n", {71, kT, kT | 1}},
      {"mov r0, r1_neg(r1)", "Error: IL Text Translator(line=1): parse error near _neg(r1)  \n", {71, kT, kT | 1}},
        // clang-format on
        // a value wider than its field would spill into the next field of the control word
        {"dcl_resource_id(256)_type(2d)_fmtx(float)",
         "Error: IL Text Translator(line=1): value out of range near _id(256)  \n",
         {}},
        {"sample_resource(256) r0, r1",
         "Error: IL Text Translator(line=1): value out of range near _resource(256)  \n",
         {}},
        {"texld_stage(256) r0, v0", "Error: IL Text Translator(line=1): value out of range near _stage(256)  \n", {}},
        {"lds_write_vec_loffset(64) mem0, r1",
         "Error: IL Text Translator(line=1): value out of range near _loffset(64)  \n",
         {}},
        // only the sampling and load opcodes carry an address-offset token
        {"mov_aoffimmi(1,2,3) r0, r1", "Error: IL Text Translator(line=1): parse error near r0  \n", {}},
        {"resinfo_aoffimmi(1,2,3) r0, r1", "Error: IL Text Translator(line=1): parse error near r0  \n", {}},
    };
    for (const ErrorCase& c : errors) {
        Recorder rec;
        EXPECT_EQ(rec.Translate(c.text), 0) << c.text;
        EXPECT_EQ(rec.printed, c.printed) << c.text;
        EXPECT_EQ(rec.tokens, c.tokens) << c.text;
    }
}

// A mnemonic is the longest one that ends where no letter or digit follows; a modifier
// word is the longest that prefixes the text; both regardless of case.
TEST(ILTextTranslator, WordsTakeTheLongestMatchAtTheirBoundaries) {
    // The pairs share a prefix and differ in their bits, so a match that stops too early shows:
    // centered sets 0x8000000 but center 0x1000000, and triangle_adj gives 4 where triangle gives
    // 2. Letter case must change nothing.
    const TokenCase cases[] = {
        // clang-format off
      {"MOV R0, R1_ABS", {71, kT, kT | kM | 1, 0x3210 | 0x100000}},
      {"Dcl_Input_Primitive_Point", {120}},
      {"dcl_input_primitive_triangle_adj", {120 | 0x40000}},
      {"dcl_input_centered v0", {126 | 0x8000000, 0x210000}},
      {"dcl_input_center v0", {126 | 0x1000000, 0x210000}},
      {"dcl_output_topology_line_strip", {124 | 0x10000}},
      {"dcl_output_topology_line_adj", {124 | 0x30000}},
      {"dcl_output_topology_line", {124 | 0x10000}},
      // the mask stops where a longer modifier word starts
      {"add r0, r1.x_x2, r2", {3, kT, kT | kM | 1, 0x40000, kT | 2}},
      {"nop", {75}},
      // mnemonics whose second character is a digit, in either case
      {"D2F r0, r1", {194, kT, kT | 1}},
      {"f2d r0, r1", {195, kT, kT | 1}},
        // clang-format on
    };
    for (const TokenCase& c : cases) {
        Recorder rec;
        EXPECT_EQ(rec.Translate(c.text), 1) << c.text << "\n" << rec.printed;
        EXPECT_EQ(rec.tokens, c.tokens) << c.text;
    }
    // In movx no mnemonic ends at a boundary, so the whole word is reported. mov1 is letters
    // followed by a digit, the shape of a register name, and gets the message for an unknown
    // register.
    const ErrorCase errors[] = {
        // clang-format off
      {"movx r0, r1", "Error: IL Text Translator(line=1): parse error near movx  \n", {}},
      {"mov1 r0, r1", "Error: IL Text Translator(line=1): unknown register name near mov1  \n", {}},
      // one letter, the last character of the text, starts no mnemonic
      {"mov r0, r1\nm", "Error: IL Text Translator(line=2): parse error near m  \n", {71, kT, kT | 1}},
      // without a '_' after it the primitive declaration is dcl_input and a stray '_'
      {"dcl_input_primitive", "Error: IL Text Translator(line=1): parse error near _  \n", {126 | 0x60000}},
        // clang-format on
    };
    for (const ErrorCase& c : errors) {
        Recorder rec;
        EXPECT_EQ(rec.Translate(c.text), 0) << c.text;
        EXPECT_EQ(rec.printed, c.printed) << c.text;
        EXPECT_EQ(rec.tokens, c.tokens) << c.text;
    }
    // words longer than any mnemonic: no mnemonic ends inside a run of letters, and a long
    // mask-like tail after one is a single token
    const std::string letters(60, 'v');
    Recorder longWord;
    EXPECT_EQ(longWord.Translate("mo" + letters + " r0, r1"), 0);
    // Searching backwards from position 0 can only match at the start, so this compares the
    // beginning of the message and ignores how much of the long word follows.
    EXPECT_EQ(longWord.printed.rfind("Error: IL Text Translator(line=1): parse error near mov", 0), 0u)
        << longWord.printed;
    EXPECT_EQ(longWord.tokens, std::vector<uint32_t>{});
    Recorder longTail;
    // Here the underscore does end the mnemonic, so opcode 71 is written before the tail is
    // refused.
    EXPECT_EQ(longTail.Translate("mov_" + std::string(60, 'a') + " r0, r1"), 0);
    EXPECT_EQ(longTail.printed.rfind("Error: IL Text Translator(line=1): parse error near _aaaa", 0), 0u)
        << longTail.printed;
    EXPECT_EQ(longTail.tokens, std::vector<uint32_t>{71});
}

// Text that ends inside a token, or just after a token's first character, is an error at
// that token, on the line where it stands.
TEST(ILTextTranslator, InputEndingInsideATokenIsAnErrorWhereItStands) {
    const ErrorCase cases[] = {
        // clang-format off
      {"mov r0, r1_neg(", "Error: IL Text Translator(line=1): parse error near _neg(  \n", {71, kT, kT | 1}},
      {"mov r0, r1\n\n_neg(r", "Error: IL Text Translator(line=3): parse error near _neg(r  \n", {71, kT, kT | 1}},
      {"mov r0, r1.", "Error: IL Text Translator(line=1): parse error near .  \n", {71, kT, kT | 1}},
      {"mov r0, r1_", "Error: IL Text Translator(line=1): parse error near _  \n", {71, kT, kT | 1}},
      {"il_ps_2_", "Error: IL Text Translator(line=1): parse error near   \n", {}},
      // an option group's lines are counted
      {"sample_resource( 1\n )_sampler(2) r0, r1\nfoo", "Error: IL Text Translator(line=3): parse error near foo  \n",
       {136 | 0x10000 | 0x2000000, kT, kT | 1}},
        // clang-format on
    };
    for (const ErrorCase& c : cases) {
        Recorder rec;
        EXPECT_EQ(rec.Translate(c.text), 0) << c.text;
        EXPECT_EQ(rec.printed, c.printed) << c.text;
        EXPECT_EQ(rec.tokens, c.tokens) << c.text;
    }
}

TEST(ILTextTranslator, LiteralConversions) {
    // In def c rows a decimal number becomes a float, while a hexadecimal one is taken as raw
    // bits: 0x80000000 is stored unchanged, but 2147483648 becomes the float of that value. Too
    // large a number turns into infinity, 0x7F800000 or 0xFF800000 by sign, and 1e-50 becomes 0,
    // whereas 1e-40 is kept as a denormal. In dcl_literal whole numbers stay integers, so
    // 4294967295 and -1 give the same bits.
    const TokenCase cases[] = {
        {"def c0, 1e40, -1e40, 1e-50, 0x80000000", {28, 0x10000, 0x7F800000u, 0xFF800000u, 0, 0x80000000u}},
        {"def c0, 1.0f, -.5, 3D, 1e+1", {28, 0x10000, F(1), F(-0.5f), F(3), F(10)}},
        {"def c0, 2147483648, -2147483648, 1e-40, 7",
         {28, 0x10000, F(2147483648.0f), F(-2147483648.0f), F(1e-40f), F(7)}},
        {"dcl_literal l0, 4294967295, -1, 0xFFFFFFFF, 16", {121, 0x200000, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 16}},
    };
    for (const TokenCase& c : cases) {
        Recorder rec;
        EXPECT_EQ(rec.Translate(c.text), 1) << c.text << rec.printed;
        EXPECT_EQ(rec.tokens, c.tokens) << c.text;
    }
    Recorder bad;
    // This needs 33 bits. Unlike a decimal that is too large, which becomes infinity, it is an
    // error.
    EXPECT_EQ(bad.Translate("def c0, 0x100000000, 1, 2, 3"), 0);
    EXPECT_EQ(bad.printed, "Error: IL Text Translator(line=1): value out of range near 0x100000000  \n");
}

// The write callback starts a second translation while the first is still running. The inner call
// must return 0 and the outer one must still finish with 1.
TEST(ILTextTranslator, RefusesATranslationStartedFromItsOwnCallback) {
    struct Reentry {
        // Starts at a value the translator does not return here, so reading 0 afterwards proves
        // that the callback ran and was refused.
        int inner = -1;
        ILTextCallbacks cb;
    } r;
    r.cb.user = &r;
    r.cb.allocate = [](void*, size_t n) { return std::malloc(n); };
    r.cb.release = [](void*, void* p) { std::free(p); };
    r.cb.print = [](void*, const char*) { return 0; };
    r.cb.write = [](void* user, const void*, size_t) {
        auto* self = static_cast<Reentry*>(user);
        ILTextSource inner{"nop", 3};
        // The inner call uses the same callbacks. If it were accepted, it would reach this write
        // callback again and recurse without end.
        self->inner = TranslateILText(&inner, &self->cb);
        return 0;
    };
    ILTextSource source{"nop", 3};
    EXPECT_EQ(TranslateILText(&source, &r.cb), 1);
    EXPECT_EQ(r.inner, 0);
}

TEST(ILTextTranslator, MaskSwizzleAndRegisterNameHelpers) {
    // One variable serves all the calls, so each successful parse must replace the earlier mask
    // and not add to it: _y gives 0x04 after a full 0x55.
    uint32_t m = 0;
    EXPECT_TRUE(ParseILWriteMask(&m, "xyzw", 4));
    EXPECT_EQ(m, 0x55u);
    EXPECT_TRUE(ParseILWriteMask(&m, "_y", 2));
    EXPECT_EQ(m, 0x04u);
    // The colour letters stand for the same components as x, y and z. The digit 1 in last place
    // puts the value 3 into the two bits of w.
    EXPECT_TRUE(ParseILWriteMask(&m, "rgb1", 4));
    EXPECT_EQ(m, 0x15u | (3u << 6));
    // Refused because y comes after z.
    EXPECT_FALSE(ParseILWriteMask(&m, "zy", 2));
    EXPECT_FALSE(ParseILWriteMask(&m, "w_", 2)); // nothing after w
    EXPECT_FALSE(ParseILWriteMask(&m, "xyzwx", 5));
    // The first letter goes into the lowest digit: w is 3, z is 2, y is 1 and x is 0, read from
    // the low end.
    EXPECT_EQ(ParseILSwizzle("wzyx", 4), 0x0123u);
    EXPECT_EQ(ParseILSwizzle("y", 1), 0x1111u);
    // An unknown letter gives 0, the same as x, so callers cannot detect a bad letter from this
    // result.
    EXPECT_EQ(ParseILSwizzleChar('q'), 0u);
    uint32_t type = 0;
    size_t letters = 0;
    // Reports the length of the name without its number: nine letters, with the 3 at index 9 left
    // for the caller to read.
    EXPECT_TRUE(ParseILRegisterName("vObjIndex3", 10, &type, &letters));
    EXPECT_EQ(type, 7u);
    EXPECT_EQ(letters, 9u);
    // The name is found in all lower case, so the lookup does not depend on capital letters.
    EXPECT_TRUE(LookupILRegisterType("ovtxout", 7, &type));
    EXPECT_EQ(type, 11u);
    EXPECT_FALSE(LookupILRegisterType("q", 1, &type));
    EXPECT_FALSE(LookupILRegisterType("vt0", 2 + 1, &type));
    // No translation is running here, so there is no callback to print through, and the call
    // reports -1.
    EXPECT_EQ(ReportILTextError("%s", "no context"), -1);
}

} // namespace
} // namespace tevcl::il

namespace tevcl::il {
namespace {

// The host's standard output may carry an image, so the translator's notice about a
// modified two-bracket source goes to the print callback and nowhere else.
TEST(ILTextTranslator, SourceModeNoticeGoesToThePrintCallback) {
    Recorder rec;
    ::testing::internal::CaptureStdout();
    // The result is kept and checked later, because output printed while standard output is
    // captured would end up in the captured text.
    const int result = rec.Translate("il_ps_2_0\nmov r0, c[3][r1.x+2].yxzw\nend\n");
    // Ends the capture before the first check, so that a failure message reaches the real output.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 1) << rec.printed;
    EXPECT_EQ(out, "");
    // The notice is no error: it has no line number and the translation still returns 1.
    EXPECT_EQ(rec.printed, "parse srcmode set\n");
}

} // namespace
} // namespace tevcl::il
