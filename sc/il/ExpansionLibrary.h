// The expansion-script library: the words of each script, by id. An id whose
// script is not listed here has no words yet (GetExpansionScript answers an
// empty script). New scripts are added as rows of kExpansionLibraryRows.
#pragma once

#include <cstddef>

#include "sc/core/IROpcodes.h"
#include "sc/il/ExpansionScript.h"
#include "sc/il/ILOpcodes.h"

namespace sc::expansion_library {

using tevcl::il::ILOpcode;
using tevcl::il::ToU32;

// The vector (pi, 2 pi, 1/(2 pi), 0.5) of the range reduction, single precision.
inline constexpr uint32_t kPi = 0x40490FDBu;       // 3.14159274
// Twice kPi exactly: the bits differ only by one step of the exponent (0x00800000). The reduction
// needs this, so that an input of 0 gives 0.5 * 2 pi - pi = 0 with no rounding left over.
inline constexpr uint32_t kTwoPi = 0x40C90FDBu;    // 6.28318548
// Turns radians into turns. The reduced scripts read it as the z channel of the vector, the scaled
// scripts as a single XS_FLOAT word.
inline constexpr uint32_t kInvTwoPi = 0x3E22F983u; // 0.159154937
// Added before the fraction is taken and undone by subtracting pi afterwards, which centres the
// reduced angle on 0: the range is -pi to pi instead of 0 to 2 pi.
inline constexpr uint32_t kHalf = 0x3F000000u;     // 0.5

// clang-format off

// Integer shifts. The unified table's scripts mask the amount to five bits first.
inline constexpr uint32_t kShlMasked[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ANDi), XS_T0, XS_S1, XS_INT, 31,
    XS_INST, Op(IROp::LSHL_INT), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::LSHL_INT), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::LSHL_INT), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::LSHL_INT), XS_MASK, kXsMaskW, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// The arithmetic shift copies the sign bit into the freed places. The AND keeps the amount within
// 0-31: for -8 shifted by 33, T0 holds 33 & 31 = 1 and the result is -4.
inline constexpr uint32_t kShrMasked[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ANDi), XS_T0, XS_S1, XS_INT, 31,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskW, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// The logical shift fills with zeros, so the sign bit is treated as data: 0x80000000 shifted by 33
// uses the amount 1 and gives 0x40000000.
inline constexpr uint32_t kUShrMasked[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ANDi), XS_T0, XS_S1, XS_INT, 31,
    XS_INST, Op(IROp::LSHR_INT), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::LSHR_INT), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::LSHR_INT), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::LSHR_INT), XS_MASK, kXsMaskW, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// Without the AND step, no temporary is needed and S1 feeds the shift directly. An amount above 31
// therefore reaches LSHL_INT unchanged, and its result is whatever the target's opcode gives. One
// instruction is issued per channel, each writing only its own channel.
inline constexpr uint32_t kShlUnmasked[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LSHL_INT), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1,
    XS_INST, Op(IROp::LSHL_INT), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1,
    XS_INST, Op(IROp::LSHL_INT), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S1,
    XS_INST, Op(IROp::LSHL_INT), XS_MASK, kXsMaskW, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1,
    XS_END,
};
// Same layout as kShlUnmasked, but sign-filling; it must stay on ASHR_INT, since a logical shift
// would turn negative values into large positive ones.
inline constexpr uint32_t kShrUnmasked[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S1,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskW, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1,
    XS_END,
};
// The zero-filling counterpart of kShrUnmasked; the two differ only in the opcode, and agree for
// values whose sign bit is clear.
inline constexpr uint32_t kUShrUnmasked[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LSHR_INT), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1,
    XS_INST, Op(IROp::LSHR_INT), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1,
    XS_INST, Op(IROp::LSHR_INT), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S1,
    XS_INST, Op(IROp::LSHR_INT), XS_MASK, kXsMaskW, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1,
    XS_END,
};

// Trigonometry of the first generation: the hardware takes the angle as given. The
// unified table starts with these.
inline constexpr uint32_t kSinCosDirect[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T1, XS_S0,
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskX, XS_D0, XS_T1,
    XS_INST, Op(IROp::SIN), XS_MASK, kXsMaskY, XS_D0, XS_T1,
    XS_END,
};
// Computes T0 = fract(x / (2 pi) + 0.5) * 2 pi - pi per channel, then the sine of T0. For x = 7:
// 1.1141 + 0.5 = 1.6141, the fraction 0.6141 times 2 pi is 3.8584, less pi is 0.7168, which is 7 -
// 2 pi. XS_NEG applies to the pi operand of the second MULADD_V. CNDE_V takes S0 itself where S0
// is zero, so a zero reaches SIN as given, with its sign. It must follow the reduction, as it
// overwrites T0.
inline constexpr uint32_t kSinVecReduced[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MULADD_V), XS_T0, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_VEC4, kPi, kTwoPi, kInvTwoPi, kHalf, XS_SWIZZLE, kXsSwizzleWWWW, XS_VEC4, kPi, kTwoPi, kInvTwoPi, kHalf,
    XS_INST, Op(IROp::FRACT_V), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::FRACT_V), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::FRACT_V), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::FRACT_V), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::MULADD_V), XS_T0, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_VEC4, kPi, kTwoPi, kInvTwoPi, kHalf, XS_NEG, XS_SWIZZLE, kXsSwizzleXXXX, XS_VEC4, kPi, kTwoPi, kInvTwoPi, kHalf,
    XS_INST, Op(IROp::CNDE_V), XS_T0, XS_S0, XS_S0, XS_T0,
    XS_INST, Op(IROp::SIN), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::SIN), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::SIN), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::SIN), XS_MASK, kXsMaskW, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// Uses the reduction of kSinVecReduced, with 7 again becoming 0.7168, but has no CNDE_V step:
// cosine is even, so the sign of a zero input makes no difference. Each FRACT_V masks one channel
// of T0, leaving the others intact for the instructions that follow.
inline constexpr uint32_t kCosVecReduced[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MULADD_V), XS_T0, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_VEC4, kPi, kTwoPi, kInvTwoPi, kHalf, XS_SWIZZLE, kXsSwizzleWWWW, XS_VEC4, kPi, kTwoPi, kInvTwoPi, kHalf,
    XS_INST, Op(IROp::FRACT_V), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::FRACT_V), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::FRACT_V), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::FRACT_V), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::MULADD_V), XS_T0, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_VEC4, kPi, kTwoPi, kInvTwoPi, kHalf, XS_NEG, XS_SWIZZLE, kXsSwizzleXXXX, XS_VEC4, kPi, kTwoPi, kInvTwoPi, kHalf,
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskW, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// Builds sine times the reciprocal of cosine. Only the w channel of the source is used as the
// angle, and the last multiply has no mask, so it offers the same value to every channel of D0. T2
// first holds the cosine and is then overwritten by its reciprocal, so the order of these steps
// matters. RECIP_IEEE gives an infinity for a cosine of exactly 0.
inline constexpr uint32_t kTanDirect[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T0, XS_S0,
    XS_INST, Op(IROp::SIN), XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::COS), XS_T2, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::RECIP_IEEE), XS_T2, XS_SWIZZLE, kXsSwizzleXXXX, XS_T2,
    XS_INST, Op(IROp::MUL_V), XS_D0, XS_T1, XS_T2,
    XS_END,
};

// Trigonometry of the second and third generation: the hardware takes the angle in
// turns, so it is scaled by 1/(2 pi) first.
inline constexpr uint32_t kSinScaled[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_S0, XS_FLOAT, kInvTwoPi,
    XS_INST, Op(IROp::SIN), XS_D0, XS_T0,
    XS_END,
};
// An angle of pi becomes 0.5 turns, for which COS gives -1. The script has no FRACT_V step, so
// larger angles go to the opcode as more than one turn.
inline constexpr uint32_t kCosScaled[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_S0, XS_FLOAT, kInvTwoPi,
    XS_INST, Op(IROp::COS), XS_D0, XS_T0,
    XS_END,
};
// The cosine goes to x and the sine to y, the same layout as kSinCosDirect, so users of the result
// need not know which script ran. The masks leave z and w unwritten. Scaling into T0 first means
// S0 is no longer read once D0 is being written.
inline constexpr uint32_t kSinCosScaled[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_S0, XS_FLOAT, kInvTwoPi,
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskX, XS_D0, XS_T0,
    XS_INST, Op(IROp::SIN), XS_MASK, kXsMaskY, XS_D0, XS_T0,
    XS_END,
};
// CNDE_V tests the unscaled S0 and passes it on where it is zero, which keeps the sign of the
// zero. Mixing radians and turns is harmless there, because zero is the same in both units. Other
// channels use the scaled T0.
inline constexpr uint32_t kSinVecScaled[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_S0, XS_FLOAT, kInvTwoPi,
    XS_INST, Op(IROp::CNDE_V), XS_T0, XS_S0, XS_S0, XS_T0,
    XS_INST, Op(IROp::SIN), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::SIN), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::SIN), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::SIN), XS_MASK, kXsMaskW, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// The four channels are scaled by one multiply, then COS runs once per channel. As in
// kCosVecReduced, no select for zero is needed.
inline constexpr uint32_t kCosVecScaled[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_S0, XS_FLOAT, kInvTwoPi,
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskW, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// Both SIN and COS read the scaled w channel, so the quotient is the tangent of the original
// angle: pi/4 becomes 0.125 turns, where sine and cosine are equal and the result is about 1.
// Skipping the multiply would give the tangent of a different angle.
inline constexpr uint32_t kTanScaled[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_S0, XS_FLOAT, kInvTwoPi,
    XS_INST, Op(IROp::SIN), XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::COS), XS_T2, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::RECIP_IEEE), XS_T2, XS_SWIZZLE, kXsSwizzleXXXX, XS_T2,
    XS_INST, Op(IROp::MUL_V), XS_D0, XS_T1, XS_T2,
    XS_END,
};

// clang-format on

struct LibraryRow {
    // Becomes the index into the lookup array, so two rows with one id would compete for the same
    // entry.
    ExpansionScriptId id;
    // Not owned. It points at one of the constant arrays above, which live as long as the program.
    const uint32_t* words;
    // Counts array elements, including XS_BEGIN, XS_END and inline argument words, not
    // instructions.
    uint32_t count;
};

// Taking the array by reference lets N be deduced, so a row's count follows its script when words
// are added or removed. The type of the first argument chooses between this overload for named ids
// and the one for IL opcodes.
template <size_t N>
constexpr LibraryRow Script(ExpansionScriptId id, const uint32_t (&words)[N]) {
    // For kSinScaled N is 12: one word for XS_BEGIN, six for the multiply, four for SIN and one
    // for XS_END.
    return {id, words, static_cast<uint32_t>(N)};
}
// The unified table's script of an IL opcode.
template <size_t N>
constexpr LibraryRow Script(ILOpcode op, const uint32_t (&words)[N]) {
    // The id is the opcode's number plus 1, which keeps 0 free for None. An opcode of 250 or more
    // would map to None.
    return {ExpansionScriptOf(ToU32(op)), words, static_cast<uint32_t>(N)};
}

// Scripts may be shared between rows, as kSinCosDirect is, but each id should appear once, since a
// later row replaces an earlier one. Row order has no other effect.
inline constexpr LibraryRow kExpansionLibraryRows[] = {
    // clang-format off
    Script(ILOpcode::IL_OP_I_SHL, kShlMasked),
    Script(ILOpcode::IL_OP_I_SHR, kShrMasked),
    Script(ILOpcode::IL_OP_U_SHR, kUShrMasked),
    Script(ILOpcode::IL_OP_SINCOS, kSinCosDirect),
    Script(ILOpcode::IL_OP_DXSINCOS, kSinCosDirect),
    Script(ILOpcode::IL_OP_SIN_VEC, kSinVecReduced),
    Script(ILOpcode::IL_OP_COS_VEC, kCosVecReduced),
    Script(ILOpcode::IL_OP_TAN, kTanDirect),
    Script(ExpansionScriptId::ShlUnmasked, kShlUnmasked),
    Script(ExpansionScriptId::ShrUnmasked, kShrUnmasked),
    Script(ExpansionScriptId::UShrUnmasked, kUShrUnmasked),
    Script(ExpansionScriptId::SinScaled, kSinScaled),
    Script(ExpansionScriptId::CosScaled, kCosScaled),
    Script(ExpansionScriptId::SinCosScaled, kSinCosScaled),
    Script(ExpansionScriptId::SinVecScaled, kSinVecScaled),
    Script(ExpansionScriptId::CosVecScaled, kCosVecScaled),
    Script(ExpansionScriptId::TanScaled, kTanScaled),
    // clang-format on
};

} // namespace sc::expansion_library
