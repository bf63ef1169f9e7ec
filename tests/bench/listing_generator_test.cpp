// The benchmark's listings: deterministic, of the size asked for, clean to disassemble,
// and a round trip gives the same code bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ListingGenerator.h"
#include "src/cl/lib/AssemblyDriver.h"
#include "src/cl/lib/DisassemblyDriver.h"
#include "src/cl/lib/ErrorState.h"
#include "src/cl/lib/Image.h"

namespace {

using namespace tevcl;

std::string gText;
void Collect(const char* piece) { gText += piece; }

struct Assembled {
    void* image = nullptr;
    uint32_t size = 0;
    ~Assembled() { std::free(image); }
    std::vector<uint8_t> Code() const {
        EncodingList list;
        if (image == nullptr || !UnpackBinary(list, image) || list.size() != 1) return {};
        std::vector<uint8_t> code(list[0].code, list[0].code + list[0].codeSize);
        FreeEncodingList(list);
        return code;
    }
};

// Counts the instructions of a listing as the generator does: CF lines, ALU operations
// and fetch instructions.
uint64_t CountInstructions(const std::string& listing) {
    uint64_t n = 0;
    size_t start = 0;
    bool inside = false;
    while (start < listing.size()) {
        size_t end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        const std::string line = listing.substr(start, end - start);
        start = end + 1;
        if (line.find("Disassembly") != std::string::npos) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line.empty() || line == "\r") break;
        for (const char* word : {"x: ", "y: ", "z: ", "w: ", "t: ", "SAMPLE ", "VFETCH ",
                                 "ALU: ", "TEX: ", "VTX: ", "NOP ", "EXP_DONE: "}) {
            if (line.find(word) != std::string::npos) {
                ++n;
                break;
            }
        }
    }
    return n;
}

TEST(ListingGenerator, SizeAndDeterminism) {
    for (uint64_t n : {8u, 9u, 100u, 1000u, 4321u}) {
        const tevcl_bench::GeneratedListing a = tevcl_bench::GenerateListing(n);
        EXPECT_EQ(a.instructions, n);
        EXPECT_EQ(CountInstructions(a.text), n) << n;
        EXPECT_EQ(tevcl_bench::GenerateListing(n).text, a.text);
    }
}

TEST(ListingGenerator, RoundTripAtTenThousand) {
    const tevcl_bench::GeneratedListing listing = tevcl_bench::GenerateListing(10000);
    Assembled first;
    gText.clear();
    ASSERT_EQ(AssembleTAM0Asm(listing.text.c_str(), &first.image, &first.size, 0, 0, Collect), 0u)
        << LastDriverMessage() << gText;
    gText.clear();
    ASSERT_EQ(DisassembleBinary(first.image, Collect), 0u) << LastDriverMessage();
    const std::string printed = gText;
    // Every rule the disassembler checks holds: no error or warning line.
    EXPECT_EQ(printed.find("Error"), std::string::npos) << printed.substr(0, 4000);
    EXPECT_EQ(printed.find("ERROR"), std::string::npos);
    EXPECT_EQ(CountInstructions(printed), 10000u);
    Assembled second;
    ASSERT_EQ(AssembleTAM0Asm(printed.c_str(), &second.image, &second.size, 0, 0, nullptr), 0u) << LastDriverMessage();
    EXPECT_FALSE(first.Code().empty());
    EXPECT_EQ(second.Code(), first.Code());
}

// The image of a generated listing, as a digest of the bytes the assembler made before
// its buffers grew geometrically (a clause placement there takes several growth steps).
TEST(ListingGenerator, ImageIsUnchanged) {
    const tevcl_bench::GeneratedListing listing = tevcl_bench::GenerateListing(10000);
    Assembled image;
    ASSERT_EQ(AssembleTAM0Asm(listing.text.c_str(), &image.image, &image.size, 0, 0, nullptr), 0u);
    uint64_t digest = 0xcbf29ce484222325ull; // FNV-1a
    for (uint32_t i = 0; i < image.size; ++i) {
        digest ^= static_cast<const uint8_t*>(image.image)[i];
        digest *= 0x100000001b3ull;
    }
    EXPECT_EQ(image.size, 106465u);
    EXPECT_EQ(digest, 0xcc0f3731fded944dull);
}

} // namespace
