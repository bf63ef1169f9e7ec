#pragma once
// The read cycles of the five-slot ALU's bank-swizzle codes: the cycle in
// which source 0, 1 and 2 of an instruction are read under each code. The
// scheduler's read-port search and the disassembler's port check share them.

#include <cstdint>

namespace tevcl {

constexpr uint32_t kVectorSwizzleCodes = 6;
constexpr uint32_t kTransSwizzleCodes = 4;
constexpr uint32_t kSwizzleReadCycles = 3;

// Vector codes: 0 the default, then VEC_021, VEC_120, VEC_102, VEC_201,
// VEC_210. Trans codes: 0 the default, then SCL_122, SCL_212, SCL_221.
// clang-format off
inline constexpr uint8_t kVectorSwizzleCycles[kVectorSwizzleCodes][kSwizzleReadCycles] = {
    {0, 1, 2},
    {0, 2, 1},
    {1, 2, 0},
    {1, 0, 2},
    {2, 0, 1},
    {2, 1, 0},
};
inline constexpr uint8_t kTransSwizzleCycles[kTransSwizzleCodes][kSwizzleReadCycles] = {
    {2, 1, 0},
    {1, 2, 2},
    {2, 1, 2},
    {2, 2, 1},
};
// clang-format on

} // namespace tevcl
