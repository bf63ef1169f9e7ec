/*
 * Feeds the assembler damaged, oversized and meaningless listings and checks that its result code
 * and its log agree. The damaged texts come from fixtures that are cut at each length or edited at
 * random. Such a text may still be valid, so those tests ask only for consistency through
 * ExpectConsistent, while the garbage test also demands a refusal. The long listing goes the other
 * way and has to assemble with exact counts.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "AsmTestUtil.h"

namespace {

using listasm_test::AsmRun;

// Binary mode keeps the line ends as stored, so cut positions mean the same bytes on each
// platform. A file that cannot be opened gives an empty string.
std::string ReadFixture(const char* name) {
    std::ifstream in(std::string(TEVCL_FIXTURES) + "/listasm/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A failed parse always says so, except for the silent mask refusal (-1).
void ExpectConsistent(const AsmRun& run, const std::string& what) {
    EXPECT_GE(run.result, -1) << what;
    if (run.result > 0) {
        EXPECT_NE(run.capture.log.find("parse error"), std::string::npos) << what;
    }
    if (run.result == 0) {
        EXPECT_EQ(run.capture.log.find("parse error"), std::string::npos) << what;
    }
}

const char* const kFixtures[] = {"alu_pixel.lst", "flow_pixel.lst", "fetch_compute.lst"};

TEST(ListAsmMalformedTest, EveryTruncationIsHandled) {
    for (const char* name : kFixtures) {
        const std::string text = ReadFixture(name);
        ASSERT_FALSE(text.empty()) << name;
        {
            // The undamaged text has to assemble first, or the cuts below would only exercise a
            // listing that was already broken. The inner scope destroys this run before they
            // start.
            AsmRun whole(text);
            EXPECT_EQ(whole.result, 0) << name << whole.capture.log;
        }
        // The cuts run from the empty text to one byte short of the whole.
        for (size_t n = 0; n < text.size(); ++n) {
            AsmRun run(text.substr(0, n));
            ExpectConsistent(run, std::string(name) + " cut at " + std::to_string(n));
        }
    }
}

TEST(ListAsmMalformedTest, SeededMutationsAreHandled) {
    // The fixed seed lets a failing mutation be found again by its number.
    std::mt19937 rng(20261227u);
    // The extra nines make 9 far likelier than any other character, so edits often lengthen
    // numbers.
    const std::string alphabet = "0123456789()[].,:;-+|_xyzwRTCKV \n\t*/=#!{}9999999999";
    for (const char* name : kFixtures) {
        const std::string text = ReadFixture(name);
        for (int i = 0; i < 400; ++i) {
            std::string m = text;
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                const size_t at = rng() % m.size();
                switch (rng() % 3) {
                    case 0: m[at] = alphabet[rng() % alphabet.size()]; break;
                    // The position is always inside the string, and erase stops at the end when
                    // fewer characters remain than asked for.
                    case 1: m.erase(at, 1 + rng() % 8); break;
                    default: m.insert(at, std::string(1 + rng() % 12, alphabet[rng() % alphabet.size()])); break;
                }
                // The next edit takes a remainder by the size, which must not be zero.
                if (m.empty()) m = "x";
            }
            AsmRun run(m);
            ExpectConsistent(run, std::string(name) + " mutation " + std::to_string(i));
        }
    }
}

TEST(ListAsmMalformedTest, LongListingsHaveNoLengthLimit) {
    std::string text = "ShaderType = 1\nTargetChip = p\n00 ALU: ADDR(20000) CNT(128)\n";
    for (int g = 0; g < 20000; ++g) {
        text += std::to_string(g) + " x: MOV R1.x, R0.x y: MOV R1.y, R0.y z: MOV R1.z, R0.z w: MOV R1.w, R0.w\n";
    }
    for (int i = 1; i < 4000; ++i) text += "01 NOP NO_BARRIER VPM WHOLE_QUAD_MODE VPM VPM VPM\n";
    text += "02 NOP END_OF_PROGRAM\n";
    AsmRun run(text);
    EXPECT_EQ(run.result, 0) << run.capture.log.substr(0, 200);
    EXPECT_EQ(run.builder.aluGroupCount, 20000u);
    // One ALU word, 3999 NOP words from the loop and the final NOP make 4001.
    EXPECT_EQ(run.builder.cfInstCount, 4001u);
    // ADDR(20000) places the clause 20000 units of 8 bytes in, which is 160000 bytes. The 20000
    // groups of four 8-byte instructions add 640000, so the total is 800000.
    EXPECT_EQ(run.capture.mainSize, 20000u * 8u + 20000u * 4u * 8u);
}

TEST(ListAsmMalformedTest, GarbageAndBinaryTextAreRefused) {
    std::string binary;
    // Starts at 1, so the text holds each byte value except zero.
    for (int i = 1; i < 256; ++i) binary += static_cast<char>(i);
    const std::string cases[] = {
        binary,
        std::string(100000, '('),
        std::string(100000, '9'),
        std::string(50000, 'a'),
        "00 ALU: ADDR(" + std::string(5000, '9') + ") CNT(1)\n",
        "format(" + std::string(5000, '_') + ")",
        "ShaderType = 1\n00 TEX: ADDR(2) CNT(1)\n 0 SAMPLE R0.xyzw" + std::string(3000, '.') + "\n",
    };
    for (const std::string& c : cases) {
        AsmRun run(c);
        EXPECT_NE(run.result, 0);
        ExpectConsistent(run, c.substr(0, 20));
    }
}

} // namespace
