#pragma once
// The feature numbers each target adds to the base set 0-55. An option flag of
// the compiler is in force only on targets that carry its number here.

#include <cstdint>

namespace sc::features {

// clang-format off
inline constexpr uint32_t kPixelTarget[] = {
    59, 60, 65, 68, 70, 71, 76, 77, 78, 111, 115, 116, 120, 121,
    122, 123, 124, 125, 126, 127, 128,
};

inline constexpr uint32_t kUnifiedTarget[] = {
    57, 61, 67, 73, 80, 81, 82, 84, 85, 87, 90, 91,
    92, 93, 94, 95, 96, 97, 98, 99,
    102, 103, 104, 105, 106, 107, 108, 109, 110,
    112, 113, 117, 118, 121,
    129, 130, 131, 132, 133, 134, 135, 136, 137, 138,
};
// clang-format on

} // namespace sc::features
