#pragma once
// Destination write masks as the group builders compare them: four bytes,
// byte 0 = channel x, a byte of 1 means not written and any other value
// written.

#include <cstdint>

namespace sc::Mask {

// No channel is written by both masks.
constexpr bool IsDisjoint(uint32_t a, uint32_t b) {
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t shift = 8 * c;
        if ((a >> shift & 0xFF) != 1 && (b >> shift & 0xFF) != 1) return false;
    }
    return true;
}

// Every written byte of b is copied into *a.
constexpr void Merge(uint32_t* a, uint32_t b) {
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t shift = 8 * c;
        const uint32_t byte = b >> shift & 0xFF;
        if (byte != 1) *a = (*a & ~(0xFFu << shift)) | byte << shift;
    }
}

} // namespace sc::Mask
