/*
 * Checks how far a binary IL token stream gets through validation, the reader and the translation
 * to a program graph. Most streams are made by translating a short text first, and one is written
 * out as raw tokens. Each stage depends on the one before: a refused stream is not read, and its
 * later codes stay at ~0u. The outcome is a global that each run replaces.
 */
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
    // the reader hands out the declaration and the move
    EXPECT_EQ(tevcl_fuzz::gILTokensOutcome.readerCode, 0u);
    EXPECT_EQ(tevcl_fuzz::gILTokensOutcome.readerInstructions, 2u);
    EXPECT_EQ(tevcl_fuzz::gILTokensOutcome.translationCode, 0u) << "the program graph is built";
}

TEST(ILTokensHarness, AStreamTheTranslationRefusesStopsCleanly) {
    // noise expands to a refusal on every target
    const std::string text = "il_ps_2_0\nnoise r0, r1\nend\n";
    std::vector<uint8_t> stream;
    ASSERT_EQ(tevcl::TranslateILTextToILAsm(text.data(), text.size(), &stream), 1);
    LLVMFuzzerTestOneInput(stream.data(), stream.size());
    EXPECT_EQ(tevcl_fuzz::gILTokensOutcome.readerCode, 0u);
    // The reader accepted the stream with code 0, so this code comes from the later translation
    // step.
    EXPECT_EQ(tevcl_fuzz::gILTokensOutcome.translationCode, 13u);
}

TEST(ILTokensHarness, AnAcceptedStreamTheReaderRefusesStopsCleanly) {
    // well-formed instructions, but an endif with no if open
    const uint32_t tokens[] = {0, 0x00010200, 41, 40};
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(tokens), sizeof tokens);
    // The validator passes this stream, so the unmatched endif is left for the reader to refuse.
    EXPECT_EQ(tevcl_fuzz::gILTokensOutcome.results[0], tevcl::kILValid);
    EXPECT_EQ(tevcl_fuzz::gILTokensOutcome.readerCode, 13u);
}

TEST(ILTokensHarness, ATruncatedStreamIsRefused) {
    const std::string text = "il_ps_2_0\ndcl_output_generic o0\nmov o0, r0\nend\n";
    std::vector<uint8_t> stream;
    ASSERT_EQ(tevcl::TranslateILTextToILAsm(text.data(), text.size(), &stream), 1);
    // Tokens are 32 bits wide, so dropping 6 bytes removes the last token and cuts the one before
    // it in half.
    LLVMFuzzerTestOneInput(stream.data(), stream.size() - 6);
    for (uint32_t r : tevcl_fuzz::gILTokensOutcome.results) EXPECT_EQ(r, tevcl::kILRefused);
    EXPECT_EQ(tevcl_fuzz::gILTokensOutcome.readerCode, ~0u) << "a refused stream is not read";
    EXPECT_EQ(tevcl_fuzz::gILTokensOutcome.translationCode, ~0u);
}

} // namespace
