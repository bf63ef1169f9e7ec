#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/sched/LiveSet.h"

namespace sc {
namespace {

void* Alloc(void*, uint32_t size) { return std::calloc(1, size); }
void Release(void*, void* p) { std::free(p); }

class LiveSetTest : public ::testing::Test {
protected:
    Compiler compiler{&Alloc, &Release, nullptr};
    Arena arena{&compiler};
    ~LiveSetTest() override { arena.ReleaseAll(); }
};

TEST_F(LiveSetTest, ChannelBitsAreFourPerRegister) {
    BitSet* s = BitSet::Create(40, &arena);
    s->Set(3 * 4 + 2);
    EXPECT_TRUE(TestChannelBit(*s, 3, 2));
    EXPECT_FALSE(TestChannelBit(*s, 3, 1));
    EXPECT_FALSE(TestChannelBit(*s, 2, 2));
    EXPECT_FALSE(TestChannelBit(*s, 0x40000000u, 0)); // far past the set
}

TEST_F(LiveSetTest, UpdateLiveSetReportsChange) {
    BitSet* out = BitSet::Create(64, &arena);
    BitSet* in = BitSet::Create(64, &arena);
    BitSet* kill = BitSet::Create(64, &arena);
    out->Set(1);
    out->Set(40);
    kill->Set(40);
    EXPECT_TRUE(UpdateLiveSet(*out, *in, *kill));
    EXPECT_TRUE(in->Test(1));
    EXPECT_FALSE(in->Test(40));
    EXPECT_FALSE(UpdateLiveSet(*out, *in, *kill)); // nothing new
    in->Set(50);
    EXPECT_FALSE(UpdateLiveSet(*out, *in, *kill)); // in keeps its own bits
    EXPECT_TRUE(in->Test(50));
}

// The word-at-a-time helpers of the interference walk, against the node by
// node answer: which of a word's eight nodes are live, as a node mask and
// as a byte, and the channels a subset of them is live in.
TEST_F(LiveSetTest, WordHelpersAnswerAsTheNodesOfTheWord) {
    const uint32_t words[] = {0,           0x1,         0x8,         0xF0000000u, 0x80000001u,
                              0x12345678u, 0x0F0F0F0Fu, 0xFFFFFFFFu, 0x20406080u};
    for (uint32_t word : words) {
        uint32_t nodes = 0;
        uint32_t byte = 0;
        for (uint32_t k = 0; k < 8; ++k)
            if ((word >> (4 * k) & 0xF) != 0) {
                nodes |= 1u << (4 * k);
                byte |= 1u << k;
            }
        EXPECT_EQ(LiveNodesOfWord(word), nodes) << std::hex << word;
        EXPECT_EQ(NodeMaskToByte(nodes), byte) << std::hex << word;
        for (uint32_t subset = 0; subset < 256; ++subset) {
            uint32_t channels = 0;
            for (uint32_t k = 0; k < 8; ++k)
                if ((subset >> k & 1) != 0) channels |= word >> (4 * k) & 0xF;
            ASSERT_EQ(ChannelsOfNodes(word, ByteToNodeMask(subset)), channels) << std::hex << word << " " << subset;
        }
    }
    for (uint32_t byte = 0; byte < 256; ++byte) ASSERT_EQ(NodeMaskToByte(ByteToNodeMask(byte)), byte);
}

// A kept set answers as the bit set it was made from, in both of its forms:
// pairs (few words among many, found by binary search) and every word (at
// least half of them in use).
TEST_F(LiveSetTest, PackedSetsAnswerAsTheirBitSets) {
    struct Case {
        uint32_t wordCount;
        std::vector<uint32_t> pairs; // (word index, word), increasing
        uint32_t dense;
    };
    const Case cases[] = {
        {100, {}, 0},
        {100, {0, 0x1}, 0},
        {100, {99, 0x80000000u}, 0},
        {100, {3, 0xF0, 4, 0x2, 40, 0x100, 41, 0x1000000, 77, 0xFFFFFFFFu}, 0},
        {4, {1, 0x10, 3, 0x8}, 1},
        {3, {0, 0x3, 2, 0x40000000u}, 1},
    };
    for (const Case& k : cases) {
        const auto count = static_cast<uint32_t>(k.pairs.size() / 2);
        const PackedLiveSet* set = PackedLiveSet::Create(k.pairs.data(), count, k.wordCount, &arena);
        EXPECT_EQ(set->dense, k.dense);
        BitSet* bits = BitSet::Create(k.wordCount * 32, &arena);
        for (uint32_t i = 0; i < count; ++i) bits->Words()[k.pairs[2 * i]] = k.pairs[2 * i + 1];
        std::vector<uint32_t> walked;
        set->ForEachNode([&](uint32_t n, uint32_t channels) {
            walked.push_back(n);
            walked.push_back(channels);
        });
        std::vector<uint32_t> expected;
        for (uint32_t n = 0; n < k.wordCount * 8; ++n) {
            uint32_t channels = 0;
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_EQ(set->Test(n, c), TestChannelBit(*bits, n, c)) << "node " << n << " channel " << c;
                if (TestChannelBit(*bits, n, c)) channels |= 1u << c;
            }
            if (channels == 0) continue;
            expected.push_back(n);
            expected.push_back(channels);
        }
        EXPECT_EQ(walked, expected);
        EXPECT_FALSE(set->Test(k.wordCount * 8, 0)); // past the set
        EXPECT_FALSE(set->Test(0x40000000u, 3));
    }
}

} // namespace
} // namespace sc
