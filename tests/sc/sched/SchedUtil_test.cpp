#include <gtest/gtest.h>

#include <cstdint>

#include "sc/sched/SchedUtil.h"

namespace sc {
namespace {

using namespace sched;

// The channel-set words are computed with word arithmetic; every byte must
// still be read on its own. Byte values at the carry edges (bit 7 alone, the
// low seven bits full, all bits) sit next to 0 and 1 in every position.
constexpr uint8_t kBytes[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0x81, 0xFE, 0xFF};

uint32_t Word(const uint8_t b[4]) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

template <typename F>
void ForEachByteWord(F f) {
    for (uint8_t b0 : kBytes)
        for (uint8_t b1 : kBytes)
            for (uint8_t b2 : kBytes)
                for (uint8_t b3 : kBytes) {
                    const uint8_t b[4] = {b0, b1, b2, b3};
                    f(b);
                }
}

TEST(SchedUtilTest, ChannelSetWordsReadEachByteOnItsOwn) {
    ForEachByteWord([](const uint8_t b[4]) {
        const uint32_t w = Word(b);
        uint32_t normal = 0, zero = 0, count = 0;
        for (uint32_t c = 0; c < 4; ++c) {
            if (b[c] != 0) {
                normal |= 1u << (8 * c);
                ++count;
            } else {
                zero |= 1u << (8 * c);
            }
        }
        EXPECT_EQ(NormalizeChannels(w), normal) << std::hex << w;
        EXPECT_EQ(CountChannels(w), count) << std::hex << w;
        EXPECT_EQ(MaskWritten(w), zero) << std::hex << w;
        EXPECT_EQ(MaskOfChannels(w), zero) << std::hex << w;
        EXPECT_EQ(FlagsWord(b), normal) << std::hex << w;
        uint8_t stored[4] = {9, 9, 9, 9};
        StoreFlags(stored, w);
        for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(stored[c], b[c] != 0 ? 1 : 0) << std::hex << w << " channel " << c;
    });
}

TEST(SchedUtilTest, IntersectAndWithoutTakeAnyNonZeroByteAsMember) {
    // x and z in the first (as odd bytes), y and z in the second.
    const uint32_t a = 0x00800080u;
    const uint32_t b = 0x00FFFF00u;
    EXPECT_EQ(Intersect(a, b), 0x00010000u);
    EXPECT_EQ(Without(a, b), 0x00000001u);
    EXPECT_EQ(Without(b, a), 0x00000100u);
    EXPECT_EQ(Intersect(0xFFFFFFFFu, 0x7F7F7F7Fu), kAllChannels);
    EXPECT_EQ(Without(0xFFFFFFFFu, 0x80000000u), 0x00010101u);
}

} // namespace
} // namespace sc
