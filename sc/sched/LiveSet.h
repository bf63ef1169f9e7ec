#pragma once
// Liveness sets: four bits per register, one per channel.

#include <cstdint>

#include "sc/core/BitSet.h"

namespace sc {

// Bit register * 4 + channel.
inline bool TestChannelBit(const BitSet& set, uint32_t reg, uint32_t channel) {
    const uint64_t bit = static_cast<uint64_t>(reg) * 4 + channel;
    return bit < set.BitCount() && set.Test(static_cast<uint32_t>(bit));
}
// in |= out & ~kill over whole words (those all three sets have); true when
// in changed.
bool UpdateLiveSet(const BitSet& out, BitSet& in, const BitSet& kill);

} // namespace sc
