#pragma once
// Liveness sets: four bits per register, one per channel.

#include <cstdint>

namespace sc {

class BitSet;

// Bit register * 4 + channel.
bool TestChannelBit(const BitSet& set, uint32_t reg, uint32_t channel);
// in |= out & ~kill over whole words (those all three sets have); true when
// in changed.
bool UpdateLiveSet(const BitSet& out, BitSet& in, const BitSet& kill);

} // namespace sc
