/*
 * Hands a stored image file to the image fuzz entry point and checks which library calls it
 * reached. Input that is shorter than its own headers declare must be stopped before any of those
 * calls; gImageOutcome records this in handedOver.
 */
#include <gtest/gtest.h>
#include <tevcl.h>

#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/Harness.h"

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(ImageHarness, AValidImageReachesEveryExport) {
    const std::string bytes = Slurp(std::string(TEVCL_SOURCE_DIR) + "/examples/pixel-il.img");
    ASSERT_FALSE(bytes.empty());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const tevcl_fuzz::ImageOutcome& o = tevcl_fuzz::gImageOutcome;
    EXPECT_TRUE(o.handedOver);
    EXPECT_EQ(o.getSize, TEVCL_OK);
    EXPECT_EQ(o.write, TEVCL_OK);
    EXPECT_EQ(o.writeShort, TEVCL_INVALID_PARAMETER);
    EXPECT_EQ(o.linkSelf, TEVCL_OK);      // a repeated IL encoding is kept once
    EXPECT_EQ(o.linkWithValid, TEVCL_OK); // IL beside machine code
    // Here it matters only that each disassembly was run; its result is left open, since ~0u marks
    // a call that was not made.
    EXPECT_NE(o.disassembleImage, ~0u);
    EXPECT_NE(o.disassembleListing, ~0u);
    EXPECT_NE(o.disassembleSp2, ~0u);
}

TEST(ImageHarness, BytesShorterThanTheirHeadersAreNotHandedOver) {
    const std::string bytes = Slurp(std::string(TEVCL_SOURCE_DIR) + "/examples/pixel-il.img");
    // One missing byte at the end is enough for the image to be held back.
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() - 1);
    EXPECT_FALSE(tevcl_fuzz::gImageOutcome.handedOver);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), 51);
    EXPECT_FALSE(tevcl_fuzz::gImageOutcome.handedOver);
}

} // namespace
