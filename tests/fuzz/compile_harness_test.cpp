/*
 * Runs whole IL texts through the compile fuzz entry point and checks what it left for each of the
 * eight targets. A text goes in as raw bytes, and the results, image sizes and disassembly results
 * come back in the global gCompileOutcome. The next input overwrites that global, so it has to be
 * read before feeding again. A slot of ~0u means the step was not run for that target.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/Harness.h"
#include "tevcl.h"

namespace {

// A file that cannot be opened gives an empty string, which is why callers check for that before
// feeding it.
std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void Feed(const std::string& text) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(CompileHarness, AComputeKernelCompilesAndDisassemblesOnTheChipsWithComputePrograms) {
    const std::string text = Slurp(std::string(TEVCL_FIXTURES) + "/il/compute_kernel.il");
    ASSERT_FALSE(text.empty());
    Feed(text);
    const tevcl_fuzz::CompileOutcome& o = tevcl_fuzz::gCompileOutcome;
    // The first-generation chips have no compute programs; the others hand
    // back an image that sizes and disassembles.
    for (uint32_t t = 0; t < 4; ++t) {
        EXPECT_EQ(o.results[t], 1u) << "target " << t;
        EXPECT_EQ(o.imageBytes[t], 0u) << "target " << t;
        // Without an image there is nothing to disassemble, so the slot keeps its "not run" value.
        EXPECT_EQ(o.disassembled[t], ~0u) << "target " << t;
    }
    for (uint32_t t = 4; t < 8; ++t) {
        EXPECT_EQ(o.results[t], TEVCL_OK) << "target " << t;
        EXPECT_GT(o.imageBytes[t], 64u) << "target " << t;
        EXPECT_EQ(o.disassembled[t], TEVCL_OK) << "target " << t;
    }
}

TEST(CompileHarness, MalformedTextIsRefusedWithAMessageOnEveryTarget) {
    // A bad swizzle, an empty input and an unknown program header. The strings of the braced list
    // live until the loop ends, so the reference stays valid.
    for (const std::string& text :
         {std::string("il_ps_2_0\nmov r0.q, r1\nend\n"), std::string(), std::string("il_qq_2_0\nend\n")}) {
        Feed(text);
        const tevcl_fuzz::CompileOutcome& o = tevcl_fuzz::gCompileOutcome;
        for (uint32_t t = 0; t < 8; ++t) {
            EXPECT_NE(o.results[t], TEVCL_OK) << "target " << t;
            // Tells a real refusal from a target that was skipped.
            EXPECT_NE(o.results[t], ~0u) << "target " << t;
            EXPECT_EQ(o.imageBytes[t], 0u) << "target " << t;
        }
        EXPECT_STREQ(tevclGetErrorString(), "Failed to compile program with IL front-end compiler");
    }
}

// Inputs the fuzzer found stopping the compile (reduced); each must now be
// refused on every target with a result and a message.
TEST(CompileHarness, FuzzFindingsAreRefusedOnEveryTarget) {
    // Unlike the malformed texts above, this input gets past the front end, so the message
    // expected below names the core's result.
    for (const char* name : {"switch-end-inside-if.il"}) {
        const std::string text = Slurp(std::string(TEVCL_FIXTURES) + "/il/" + name);
        ASSERT_FALSE(text.empty()) << name;
        Feed(text);
        const tevcl_fuzz::CompileOutcome& o = tevcl_fuzz::gCompileOutcome;
        for (uint32_t t = 0; t < 8; ++t) {
            EXPECT_NE(o.results[t], TEVCL_OK) << name << " target " << t;
            EXPECT_NE(o.results[t], ~0u) << name << " target " << t;
            EXPECT_EQ(o.imageBytes[t], 0u) << name << " target " << t;
        }
        // The core's fatal error comes back as its compile result.
        EXPECT_STREQ(tevclGetErrorString(), "Error compiling program (core result 4)") << name;
    }
}

} // namespace
