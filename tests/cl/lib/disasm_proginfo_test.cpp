/*
 * Checks the conversion between a shader information block and the list of register and value
 * pairs stored with a program, in both directions. CreateProgramInfo turns a filled block into
 * pairs, using the target limits for values such as register totals; AllocShaderInfo builds a new
 * block and, when asked, fills it from pairs. The tests set words by offset, convert, and look
 * single registers up through a map, while the size checks are made on the list itself. One pixel
 * test goes both ways and compares the blocks.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "src/cl/lib/ProgramInfo.h"

namespace tevcl {
namespace {

namespace p = sc::pixel_siw;
namespace v = sc::vertex_siw;
namespace c = sc::compute_siw;

// A repeated register keeps its last value here, so pair counts are taken from the vector. Reading
// a register that is not in the list with [] inserts and returns 0.
std::map<uint32_t, uint32_t> AsMap(const std::vector<WordPair>& pairs) {
    std::map<uint32_t, uint32_t> m;
    for (const WordPair& pr : pairs) m[pr.first] = pr.second;
    return m;
}

TargetLimits Limits(uint32_t gprs, uint32_t dispatch) {
    TargetLimits l;
    l.field[TargetLimits::Gprs] = gprs;
    l.field[TargetLimits::ComputeDispatchLimit] = dispatch;
    return l;
}

TEST(DisasmProgInfo, PixelPairs) {
    sc::ShaderInfo info(sc::ShaderInfoKind::Pixel);
    info.SetWord(p::InputCount, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        // kind 6 + i, index 1, flat and linear on the second input
        const uint32_t flags = i == 1 ? (1u << 26) | (1u << 28) : 0;
        // Each input record is five words. Kind, index and flags move to new places in the pair:
        // kind 6 with index 1 gives 0x6 | 0x10 | 0x100 = 0x116, and flag bits 26 and 28 drop by 16
        // to bits 10 and 12, which is the 5u << 10 expected below.
        info.SetWord(p::Inputs + 5 * i, (6 + i) | (1u << 8) | flags);
    }
    // Only the low half, 0x2345, is used, and it shows up in both halves of 0xA1B0.
    info.SetWord(14, 0x00012345u);
    // Eight nibbles shrink to one bit each: the full nibbles 0 and 7 give bits 0 and 7, so 0x81.
    // With the mask 0xF set later, only bit 0 is left.
    info.SetWord(p::CbShaderMask, 0xF000000Fu);
    info.SetWord(p::PgmResources, 0x0500000Au);
    // All ones show which bits get through: 0xA1B3 comes out as 0xC0007DFF.
    info.SetWord(p::SpiPsInControl0, 0xFFFFFFFFu);
    std::vector<WordPair> pairs;
    ASSERT_TRUE(CreateProgramInfo(info, Limits(128, 0), pairs));
    ASSERT_EQ(pairs.size(), 50u);
    EXPECT_EQ(pairs[0].first, 0xA210u);
    EXPECT_EQ(pairs.back().first, 0x2300u);
    auto m = AsMap(pairs);
    EXPECT_EQ(m[0xA191], 0x116u);
    EXPECT_EQ(m[0xA192], 0x117u | (5u << 10));
    EXPECT_EQ(m[0xA193], 0x118u);
    // The input registers after the three in use must be zero, without even the bit 8 that a real
    // input always has.
    for (uint32_t r = 0xA194; r <= 0xA1AF; ++r) EXPECT_EQ(m[r], 0u) << std::hex << r;
    EXPECT_EQ(m[0xA1B0], 0x23452345u);
    EXPECT_EQ(m[0xA1E8], 0x81u);
    EXPECT_EQ(m[0xA214], 0x7200000Au);
    EXPECT_EQ(m[0xA1B3], 0xC0007DFFu);
    EXPECT_EQ(m[0xA203], 0x200u);
    EXPECT_EQ(m[0x80000000u], 3u);
    // 0x78 is 120, the limit of 128 less 8; the top nibble 4 is read back elsewhere as the clause
    // temporary count.
    EXPECT_EQ(m[0x2301], 0x40000078u);
    // The rewrite is idempotent.
    std::vector<WordPair> again;
    ASSERT_TRUE(CreateProgramInfo(info, Limits(128, 0), again));
    EXPECT_EQ(AsMap(again)[0xA214], 0x7200000Au);
    info.SetWord(p::CbShaderMask, 0xF);
    ASSERT_TRUE(CreateProgramInfo(info, Limits(128, 0), again));
    EXPECT_EQ(AsMap(again)[0xA1E8], 1u);
}

// A block without inputs still announces one, but its input register stays 0 because there is no
// record to encode.
TEST(DisasmProgInfo, PixelInputCountAtLeastOne) {
    sc::ShaderInfo info(sc::ShaderInfoKind::Pixel);
    std::vector<WordPair> pairs;
    ASSERT_TRUE(CreateProgramInfo(info, Limits(128, 0), pairs));
    EXPECT_EQ(AsMap(pairs)[0x80000000u], 1u);
    EXPECT_EQ(AsMap(pairs)[0xA191], 0u);
}

TEST(DisasmProgInfo, VertexPairs) {
    sc::ShaderInfo info(sc::ShaderInfoKind::Vertex);
    info.SetWord(v::InputCount, 2);
    // Input entries are two words long and byte 2 holds the register, so these lines put input 0
    // in register 1 and input 1 in register 3. The pairs store the register less one, giving 0 and
    // 2 from 0xA0E0 on.
    info.SetByte(v::Inputs * 4 + 2, 1);
    info.SetByte((v::Inputs + 2) * 4 + 2, 3);
    info.SetWord(v::OutputCount, 2);
    // Output entries are five words long, with the kind in byte 0 and the index in byte 1.
    info.SetByte(v::Outputs * 4, 2);
    info.SetByte(v::Outputs * 4 + 1, 1);
    info.SetByte((v::Outputs + 5) * 4, 6);
    info.SetByte((v::Outputs + 5) * 4 + 1, 0);
    info.SetWord(v::ExportCountPlusOne, 3);
    info.SetWord(v::OutSemanticMode, 1);
    std::vector<WordPair> pairs;
    ASSERT_TRUE(CreateProgramInfo(info, Limits(128, 0), pairs));
    ASSERT_EQ(pairs.size(), 55u);
    auto m = AsMap(pairs);
    EXPECT_EQ(m[0xA1B1], (2u << 1) | 1u);
    EXPECT_EQ(m[0xA185], 0x02u | (0xF6u << 8)); // (1-1)<<4|2, ((0-1)<<4|6)&0xFF
    EXPECT_EQ(m[0xA0E0], 0u);
    EXPECT_EQ(m[0xA0E1], 2u);
    EXPECT_EQ(m[0xA0E2], 0u);
    // A cleared bit marks an input that has a register: inputs 0 and 1 clear bits 0 and 1.
    EXPECT_EQ(m[0xA238], 0xFFFFFFFCu);
    EXPECT_EQ(m[0x8000000Cu], 2u);
}

// Entry i is IL input i: v0 in register 2, v3 in register 1, v1 and v2
// not read (the block's initial entries, without a register).
TEST(DisasmProgInfo, VertexEntriesWithoutARegisterAreGaps) {
    // AllocShaderInfo is needed here instead of a bare block, because it starts input entries with
    // 0xFF in the register byte. A zeroed byte would not mark the gap.
    std::unique_ptr<sc::ShaderInfo> info = AllocShaderInfo(1, ImageProgramType::Vertex, 0, false, nullptr, 0);
    ASSERT_NE(info, nullptr);
    info->SetWord(v::InputCount, 4);
    info->SetByte(v::Inputs * 4 + 2, 2);
    info->SetByte((v::Inputs + 2 * 3) * 4 + 2, 1);
    std::vector<WordPair> pairs;
    ASSERT_TRUE(CreateProgramInfo(*info, Limits(128, 0), pairs));
    auto m = AsMap(pairs);
    EXPECT_EQ(m[0x80000000u], 4u);
    EXPECT_EQ(m[0xA0E0], 1u);
    EXPECT_EQ(m[0xA0E1], 0u);
    EXPECT_EQ(m[0xA0E2], 0u);
    EXPECT_EQ(m[0xA0E3], 0u);
    // Bits 0 and 3 are clear for v0 and v3, and bits 1 and 2 stay set for the gaps, so the low
    // nibble is 0x6.
    EXPECT_EQ(m[0xA238], 0xFFFFFFF6u);
}

TEST(DisasmProgInfo, ComputePairs) {
    // The top byte of 0x2303 follows the wavefront count: 4 gives 0xF4, which is the dispatch
    // limit of 244 passed in, 3 gives 0x3F, and 0 leaves it empty.
    const struct {
        uint32_t waves;
        uint32_t expect2303;
    } cases[] = {{4, 0xF4010101u}, {3, 0x3F010101u}, {0, 0x00010101u}};
    for (const auto& k : cases) {
        sc::ShaderInfo info(sc::ShaderInfoKind::Compute);
        info.SetWord(c::NumWavefrontPerSIMD, k.waves);
        info.SetWord(c::NumSharedGprTotal, 3);
        info.SetWord(c::NumSharedGprUser, 3);
        std::vector<WordPair> pairs;
        ASSERT_TRUE(CreateProgramInfo(info, Limits(128, 244), pairs));
        ASSERT_EQ(pairs.size(), 21u);
        auto m = AsMap(pairs);
        EXPECT_EQ(m[0x2303], k.expect2303) << k.waves;
        EXPECT_EQ(m[0xA290], 0x2C003u);
        // 128 registers less the 3 shared ones and 8 more leave 117, or 0x75, placed at bit 16.
        EXPECT_EQ(m[0x2302], ((128u - 3 - 8) & 0xFF) << 16);
        EXPECT_EQ(m[0x2363], 0x4003u);
        EXPECT_EQ(m[0xA224], 0x30000000u);
    }
}

// Geometry has no pair layout in either direction: one call returns false and the other null, so
// callers must check before using the result.
TEST(DisasmProgInfo, OtherKindsHaveNoList) {
    sc::ShaderInfo info(sc::ShaderInfoKind::Geometry);
    std::vector<WordPair> pairs;
    EXPECT_FALSE(CreateProgramInfo(info, Limits(128, 0), pairs));
    EXPECT_EQ(AllocShaderInfo(8, ImageProgramType::Geometry, 0, true, nullptr, 0), nullptr);
}

TEST(DisasmProgInfo, FillPixelFromPairs) {
    // Pairs may come in any order, and one that matches no field, such as 0x1234, does not stop
    // the block from being built. 0xA191 + 2 addresses input 2, found in the block at 2 * 5 = 10
    // words after Inputs.
    const std::vector<WordPair> pairs = {{0x80000000u, 1000}, {0xA211, 3},           {0xA215, 5},
                                         {0xA233, 9},         {0x2301, 0x5000007Cu}, {0xA191 + 2, 0x1C23u},
                                         {0xA1E8, 0x81},      {0xA08F, 0xF},         {0x1234, 77}};
    auto info =
        AllocShaderInfo(256, ImageProgramType::Pixel, 96, true, pairs.data(), static_cast<uint32_t>(pairs.size()));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Word(0), 2020u);
    EXPECT_EQ(info->Word(p::InputCount), 48u); // clamped to the records the block has
    EXPECT_EQ(info->Word(p::EndCf), 3u);
    EXPECT_EQ(info->Word(p::PgmExportsPs), 5u);
    EXPECT_EQ(info->Word(p::CfOffset), 9u);
    EXPECT_EQ(info->Word(sc::siw::GprCount), 0x7Cu);
    EXPECT_EQ(info->Word(sc::siw::ClauseTempCount), 5u);
    EXPECT_EQ(info->Word(p::CbShaderControl), 0x81u);
    EXPECT_EQ(info->Word(p::CbShaderMask), 0xFu);
    EXPECT_EQ(info->Word(sc::siw::CodeLen), 96u);
    // value 0x1C23: kind 3, index 2, register 2, bit 8 always set, bits 10-12 (FlatShade,
    // Centroid, Linear) into bits 26-28; no default value
    EXPECT_EQ(info->Word(p::Inputs + 10), 0x3u | (2u << 8) | (2u << 16) | (0x7u << 26));
    // The first argument, 256, is the capacity of the constant lists and is recorded for internal
    // and defined ones alike.
    EXPECT_EQ(info->Word(sc::siw::InternalCapacity), 256u);
    EXPECT_EQ(info->Word(sc::siw::DefinedCapacity + 2), 256u);
}

TEST(DisasmProgInfo, FillComputeFromPairs) {
    const std::vector<WordPair> pairs = {{0xA290, 0x24003}, {0x2301, 0x40000000u}, {0x2302, 0x00070000u},
                                         {0x80000002u, 12}, {0x8000000Au, 4},      {0xA224, 0x30000002u}};
    auto info =
        AllocShaderInfo(256, ImageProgramType::Compute, 8, true, pairs.data(), static_cast<uint32_t>(pairs.size()));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Word(0), 1160u);
    EXPECT_EQ(info->Word(c::CsSetupMode), 1u);
    EXPECT_EQ(info->Word(sc::siw::ClauseTempCount), 4u);
    // For compute the register count comes from bit 16 up of 0x2302, here 7, whereas the pixel
    // block takes it from the low byte of 0x2301.
    EXPECT_EQ(info->Word(sc::siw::GprCount), 7u);
    EXPECT_EQ(info->Word(c::MaxScratchRegsNeeded), 12u);
    EXPECT_EQ(info->Word(c::NumWavefrontPerSIMD), 4u);
    EXPECT_EQ(info->Word(c::PgmResources), 0x30000002u);
    // Starting from 9 makes an output that was never written stand out.
    uint32_t count = 9, value = 9;
    EXPECT_TRUE(GetScratchUsage(*info, &count, &value));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(value, 12u);
}

TEST(DisasmProgInfo, PixelRoundTrip) {
    sc::ShaderInfo info(sc::ShaderInfoKind::Pixel);
    info.SetWord(p::EndCf, 4);
    info.SetWord(p::EndAlu, 9);
    info.SetWord(p::EndFetch, 12);
    info.SetWord(p::PgmExportsPs, 2);
    info.SetWord(p::SpiPsInControl1, 0x123);
    info.SetWord(p::InputCount, 1);
    // Kind 5 and index 2 travel as 0x125. The register field is 0 for input 0, so the word can
    // return unchanged; another input would come back with its number in bit 16 up.
    info.SetWord(p::Inputs, 0x05u | (2u << 8));
    std::vector<WordPair> pairs;
    ASSERT_TRUE(CreateProgramInfo(info, Limits(128, 0), pairs));
    auto back = AllocShaderInfo(4, ImageProgramType::Pixel, 0, true, pairs.data(), static_cast<uint32_t>(pairs.size()));
    // info is read after CreateProgramInfo has run, so the comparison uses what that call left in
    // the block, not just the words set above.
    for (uint32_t w : {p::EndCf, p::EndAlu, p::EndFetch, p::PgmResources, p::PgmExportsPs, p::SpiPsInControl1,
                       p::InputCount, p::DbShaderControl})
        EXPECT_EQ(back->Word(w), info.Word(w)) << w;
    // The semantic comes back from bits 0-7 of the register, without its always-set bit 8.
    EXPECT_EQ(back->Word(p::Inputs), info.Word(p::Inputs));
}

TEST(DisasmProgInfo, VertexBlockInputsStartEmpty) {
    auto info = AllocShaderInfo(1, ImageProgramType::Vertex, 0, false, nullptr, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Word(0), 3304u);
    // Entry 5 holds its own number in byte 1 and 0xFF in the register byte, the state the gap test
    // depends on.
    EXPECT_EQ(info->Word(v::Inputs + 2 * 5), 0xFFFF0500u);
    uint32_t count = 9;
    // The value pointer is optional; a caller that needs only the count may pass null.
    EXPECT_TRUE(GetScratchUsage(*info, &count, nullptr));
    EXPECT_EQ(count, 0u);
}

} // namespace
} // namespace tevcl
