#include <gtest/gtest.h>

#include <vector>

#include "fuzz/Harness.h"
#include "src/cl/lib/ILFrontEnd.h"
#include "src/cl/lib/ILValidator.h"

namespace {

TEST(ILTokensHarness, ATranslatedStreamIsValidatedForEveryMachine) {
    const std::string text = "il_ps_2_0\ndcl_output_generic o0\nmov o0, r0\nend\n";
    std::vector<uint8_t> stream;
    ASSERT_EQ(tevcl::TranslateILTextToILAsm(text.data(), text.size(), &stream), 1);
    LLVMFuzzerTestOneInput(stream.data(), stream.size());
    for (uint32_t r : tevcl_fuzz::gILTokensOutcome.results) EXPECT_EQ(r, tevcl::kILValid);
}

TEST(ILTokensHarness, ATruncatedStreamIsRefused) {
    const std::string text = "il_ps_2_0\ndcl_output_generic o0\nmov o0, r0\nend\n";
    std::vector<uint8_t> stream;
    ASSERT_EQ(tevcl::TranslateILTextToILAsm(text.data(), text.size(), &stream), 1);
    LLVMFuzzerTestOneInput(stream.data(), stream.size() - 6);
    for (uint32_t r : tevcl_fuzz::gILTokensOutcome.results) EXPECT_EQ(r, tevcl::kILRefused);
}

} // namespace
