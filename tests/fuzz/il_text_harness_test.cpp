/*
 * Feeds IL text to the text fuzz entry point and reads the global gILTextOutcome, which tells
 * whether translation worked, how long the token stream is and how many machines validated it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/Harness.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(ILTextHarness, AKernelIsTranslatedAndValidatedForEveryMachine) {
    const std::string text = Slurp(std::string(TEVCL_FIXTURES) + "/il/pixel_kernel.il");
    ASSERT_FALSE(text.empty());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(tevcl_fuzz::gILTextOutcome.translate, 1);
    EXPECT_GT(tevcl_fuzz::gILTextOutcome.streamBytes, 16u);
    // One validation for each of the eight machines.
    EXPECT_EQ(tevcl_fuzz::gILTextOutcome.validated, 8u);
}

TEST(ILTextHarness, BadTextStopsAtTheTranslator) {
    const std::string text = "il_ps_2_0\nmov r0.q, r1\nend\n";
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(tevcl_fuzz::gILTextOutcome.translate, 0);
    // Validation needs a translated stream, so a failed translation leaves the count at 0.
    EXPECT_EQ(tevcl_fuzz::gILTextOutcome.validated, 0u);
}

} // namespace
