#pragma once
// Liveness sets: four bits per register, one per channel.

#include <bit>
#include <cstdint>

#include "sc/core/BitSet.h"

namespace sc {

class Arena;

// Bit register * 4 + channel.
inline bool TestChannelBit(const BitSet& set, uint32_t reg, uint32_t channel) {
    const uint64_t bit = static_cast<uint64_t>(reg) * 4 + channel;
    return bit < set.BitCount() && set.Test(static_cast<uint32_t>(bit));
}
// The nodes of a word of a channel set (eight nodes, four channel bits
// each) live in some channel: bit 4k for node k.
inline uint32_t LiveNodesOfWord(uint32_t word) {
    // Bits 4k and 4k + 1 hold node k's channels two by two.
    const uint32_t pairs = word | word >> 2;
    return (pairs | pairs >> 1) & 0x11111111u;
}
// Such a node mask as a byte, bit k for node k, and back. To a byte: two
// nodes per byte (bits 8m, 8m + 1), then one multiply: its partial
// products land on distinct bits, and in bits 24 .. 31 only byte m's pair,
// at 24 + 2m.
inline uint32_t NodeMaskToByte(uint32_t nodes) { return ((nodes | nodes >> 3) & 0x03030303u) * 0x01041040u >> 24; }
// Per byte, its node mask: a table read, as it runs per live word.
struct ByteNodeMasks {
    uint32_t mask[256];
};
inline constexpr ByteNodeMasks kByteNodeMasks = [] {
    ByteNodeMasks t{};
    for (uint32_t b = 0; b < 256; ++b)
        for (uint32_t k = 0; k < 8; ++k)
            if ((b >> k & 1) != 0) t.mask[b] |= 1u << (4 * k);
    return t;
}();
inline uint32_t ByteToNodeMask(uint32_t byte) { return kByteNodeMasks.mask[byte & 0xFF]; }
// The channels some node of `nodes` (a node mask) is live in in word, bit
// c for channel c.
inline uint32_t ChannelsOfNodes(uint32_t word, uint32_t nodes) {
    uint32_t channels = word & nodes * 0xFu;
    channels |= channels >> 16;
    channels |= channels >> 8;
    return (channels | channels >> 4) & 0xFu;
}
// f(node, channels) for every node of word w of a channel set live in some
// channel, in increasing node order; bit c of channels is channel c.
// Straight to the next live node: each step clears one bit of the node
// mask.
template <typename F>
inline void ForEachNodeOfWord(uint32_t w, uint32_t word, F&& f) {
    for (uint32_t nodes = LiveNodesOfWord(word); nodes != 0; nodes &= nodes - 1) {
        const uint32_t shift = static_cast<uint32_t>(std::countr_zero(nodes));
        f(w * 8 + shift / 4, word >> shift & 0xF);
    }
}
// in |= out & ~kill over whole words (those all three sets have); true when
// in changed.
bool UpdateLiveSet(const BitSet& out, BitSet& in, const BitSet& kill);

// A channel set kept per block once liveness is solved, in one arena block:
// its non-zero words as (index, word) pairs in increasing index order, or
// every word once at least half of them are non-zero, so it never takes
// more than the bit set of its word count would. A block sees few of the
// nodes, and a bit set per block over all of them is what made liveness
// cost nodes x blocks.
class PackedLiveSet {
public:
    // The set of a bit set of wordCount words given by its non-zero words
    // as count (index, word) pairs, in increasing index order.
    static PackedLiveSet* Create(const uint32_t* pairs, uint32_t count, uint32_t wordCount, Arena* arena);

    bool Test(uint32_t node, uint32_t channel) const;
    // f(index, word) for every non-zero word, in increasing index order.
    template <typename F>
    void ForEachWord(F&& f) const {
        const uint32_t* d = Data();
        if (dense != 0) {
            for (uint32_t i = 0; i < length; ++i)
                if (d[i] != 0) f(i, d[i]);
            return;
        }
        for (uint32_t i = 0; i < length; i += 2) f(d[i], d[i + 1]);
    }
    // f(node, channels) for every node with a live channel, in increasing
    // node order; bit c of channels is channel c.
    template <typename F>
    void ForEachNode(F&& f) const {
        ForEachWord([&](uint32_t w, uint32_t word) { ForEachNodeOfWord(w, word, f); });
    }

    uint32_t length; // words of data: two per pair, or the word count
    uint32_t dense;  // 1: data holds every word

private:
    PackedLiveSet() = default;
    const uint32_t* Data() const { return reinterpret_cast<const uint32_t*>(this + 1); }
    uint32_t* Data() { return reinterpret_cast<uint32_t*>(this + 1); }
};

} // namespace sc
