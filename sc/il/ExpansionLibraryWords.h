// Words the library's scripts share: float literals by their decimal text and
// the constant vectors of the trigonometric expansions.
#pragma once

#include <bit>
#include <cstdint>

#include "sc/core/IROpcodes.h"
#include "sc/il/ExpansionScript.h"

namespace sc::expansion_library {

// The bits of the single-precision value nearest to a decimal.
constexpr uint32_t Float(float value) { return std::bit_cast<uint32_t>(value); }

// The vector (pi, 2 pi, 1/(2 pi), 0.5) of the range reduction, single precision.
inline constexpr uint32_t kPi = 0x40490FDBu;       // 3.14159274
inline constexpr uint32_t kTwoPi = 0x40C90FDBu;    // 6.28318548
inline constexpr uint32_t kInvTwoPi = 0x3E22F983u; // 0.159154937
inline constexpr uint32_t kHalf = 0x3F000000u;     // 0.5

// The two vectors of the older families' sine and cosine polynomials (of half the
// angle, doubled at the end).
inline constexpr uint32_t kSinCosA0 = Float(-1.55009923e-06f);
inline constexpr uint32_t kSinCosA1 = Float(-2.17013894e-05f);
inline constexpr uint32_t kSinCosA2 = Float(0.00260416674f);
inline constexpr uint32_t kSinCosA3 = Float(0.00026041668f);
inline constexpr uint32_t kSinCosB0 = Float(-0.020833334f);
inline constexpr uint32_t kSinCosB1 = Float(-0.125f);
inline constexpr uint32_t kSinCosB2 = Float(1.0f);
inline constexpr uint32_t kSinCosB3 = Float(0.5f);

} // namespace sc::expansion_library
