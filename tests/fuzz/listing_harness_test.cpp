/*
 * Assembles a listing text as each of three program kinds through the listing fuzz entry point,
 * then reads a result and an image size per kind from gListingOutcome.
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

TEST(ListingHarness, AListingAssemblesForEveryKind) {
    const std::string text = Slurp(std::string(TEVCL_FIXTURES) + "/listasm/fetch_compute.lst");
    ASSERT_FALSE(text.empty());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (int k = 0; k < 3; ++k) {
        // The error string is added to the failure output to show why the assembler refused the
        // text.
        EXPECT_EQ(tevcl_fuzz::gListingOutcome.results[k], TEVCL_OK) << k << " " << tevclGetErrorString();
        EXPECT_GT(tevcl_fuzz::gListingOutcome.imageBytes[k], 5000u) << k;
    }
}

TEST(ListingHarness, GarbageIsRefusedForEveryKind) {
    // The text is no valid instruction, so the kind cannot matter and all three results must be
    // errors.
    const std::string text = "00 FROB(\n";
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (uint32_t r : tevcl_fuzz::gListingOutcome.results) EXPECT_EQ(r, TEVCL_ERROR);
}

} // namespace
