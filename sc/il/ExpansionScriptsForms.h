// The shared forms that scripts call (ExpansionForms.h says which form a call
// runs for an instruction's control field), and the one-opcode sub-scripts of
// the construct opcodes. One instruction per line.
#pragma once

#include "sc/il/ExpansionLibraryWords.h"

namespace sc::expansion_library {

// clang-format off

// LOG, control 0
inline constexpr uint32_t kLogClamp[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LOG_CLAMP), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_END,
};
// LOG, control 1-3
inline constexpr uint32_t kLogIeee[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LOG_IEEE), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_END,
};
// LOGP, control 0
inline constexpr uint32_t kLogpClamp[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LOG_CLAMP), XS_MASK, kXsMaskZ, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::FRACT_V), XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T1,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskX, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T1, XS_NEG, XS_T0,
    XS_INST, Op(IROp::EXP), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_T1,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskW, XS_T1, XS_FLOAT, Float(1.0f),
    XS_INST, Op(IROp::CNDGT_V), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_T1,
    XS_END,
};
// LOGP, control 1-3
inline constexpr uint32_t kLogpIeee[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LOG_IEEE), XS_MASK, kXsMaskZ, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::FRACT_V), XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T1,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskX, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T1, XS_NEG, XS_T0,
    XS_INST, Op(IROp::EXP), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_T1,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskW, XS_T1, XS_FLOAT, Float(1.0f),
    XS_INST, Op(IROp::CNDGT_V), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_T1,
    XS_END,
};
// LN, control 0
inline constexpr uint32_t kLnClamp[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T3, XS_S0,
    XS_INST, Op(IROp::CNDGT_V), XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T3, XS_SWIZZLE, kXsSwizzleWWWW, XS_T3, XS_NEG, XS_SWIZZLE, kXsSwizzleWWWW, XS_T3,
    XS_INST, Op(IROp::LOG_CLAMP), XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::MUL_V), XS_T1, XS_T1, XS_FLOAT, Float(0.693147182f),
    XS_INST, Op(IROp::CNDE_V), XS_D0, XS_T3, XS_FLOAT, Float(-3.40282347e+38f), XS_T1,
    XS_END,
};
// LN, control 1-3
inline constexpr uint32_t kLnIeee[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T3, XS_S0,
    XS_INST, Op(IROp::CNDGT_V), XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T3, XS_SWIZZLE, kXsSwizzleWWWW, XS_T3, XS_NEG, XS_SWIZZLE, kXsSwizzleWWWW, XS_T3,
    XS_INST, Op(IROp::LOG_IEEE), XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::MUL_V), XS_T1, XS_T1, XS_FLOAT, Float(0.693147182f),
    XS_INST, Op(IROp::CNDE_V), XS_D0, XS_T3, XS_FLOAT, Float(-3.40282347e+38f), XS_T1,
    XS_END,
};
// RCP.x, control 0
inline constexpr uint32_t kRcpXClamp[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_CLAMP), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_END,
};
// RCP.x, control 1
inline constexpr uint32_t kRcpXFf[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_FF), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_END,
};
// RCP.x, control 2 and 3
inline constexpr uint32_t kRcpXIeee[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_END,
};
// RCP.y, control 0
inline constexpr uint32_t kRcpYClamp[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_CLAMP), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_END,
};
// RCP.y, control 1
inline constexpr uint32_t kRcpYFf[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_FF), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_END,
};
// RCP.y, control 2 and 3
inline constexpr uint32_t kRcpYIeee[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_END,
};
// RCP.z, control 0
inline constexpr uint32_t kRcpZClamp[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_CLAMP), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_END,
};
// RCP.z, control 1
inline constexpr uint32_t kRcpZFf[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_FF), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_END,
};
// RCP.z, control 2 and 3
inline constexpr uint32_t kRcpZIeee[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_END,
};
// RCP.w, control 0
inline constexpr uint32_t kRcpWClamp[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_CLAMP), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// RCP.w, control 1
inline constexpr uint32_t kRcpWFf[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_FF), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// RCP.w, control 2 and 3
inline constexpr uint32_t kRcpWIeee[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// RCP, control 0
inline constexpr uint32_t kRcpClamp[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_CLAMP), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_END,
};
// RCP, control 1
inline constexpr uint32_t kRcpFf[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_FF), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_END,
};
// RCP, control 2 and 3
inline constexpr uint32_t kRcpIeee[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_IEEE), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_END,
};
// RSQ, control 0
inline constexpr uint32_t kRsqClamp[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIPSQRT_CLAMP), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_END,
};
// RSQ, control 1
inline constexpr uint32_t kRsqFf[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIPSQRT_FF), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_END,
};
// RSQ, control 2 and 3
inline constexpr uint32_t kRsqIeee[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIPSQRT_IEEE), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_END,
};
// RSQ_T0, control 0
inline constexpr uint32_t kRsqT0Clamp[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIPSQRT_CLAMP), XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_END,
};
// RSQ_T0, control 1
inline constexpr uint32_t kRsqT0Ff[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIPSQRT_FF), XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_END,
};
// RSQ_T0, control 2 and 3
inline constexpr uint32_t kRsqT0Ieee[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIPSQRT_IEEE), XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_END,
};
// REFLECT, control bit 0 set
inline constexpr uint32_t kReflectScaled[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DOT4_V), XS_T0, XS_S0, XS_S1,
    XS_INST, Op(IROp::DOT4_V), XS_T1, XS_S1, XS_S1,
    XS_INST, Op(IROp::ADD_V), XS_T0, XS_T0, XS_T0,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_T0, XS_S1,
    XS_INST, Op(IROp::MULADD_V), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_S0, XS_NEG, XS_T0,
    XS_END,
};
// REFLECT, control bit 0 clear
inline constexpr uint32_t kReflectUnit[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DOT4_V), XS_T0, XS_S0, XS_S1,
    XS_INST, Op(IROp::ADD_V), XS_T0, XS_T0, XS_T0,
    XS_INST, Op(IROp::MULADD_V), XS_D0, XS_NEG, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0, XS_S1, XS_S0,
    XS_END,
};
// CMP, not equal
inline constexpr uint32_t kCmpNe[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::CNDE_V), XS_D0, XS_CMPVALUE, XS_S0, XS_S2, XS_S1,
    XS_END,
};
// CMP, equal
inline constexpr uint32_t kCmpEq[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::CNDE_V), XS_D0, XS_CMPVALUE, XS_S0, XS_S1, XS_S2,
    XS_END,
};
// CMP, greater or equal
inline constexpr uint32_t kCmpGe[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::CNDGE_V), XS_D0, XS_CMPVALUE, XS_S0, XS_S1, XS_S2,
    XS_END,
};
// CMP, greater
inline constexpr uint32_t kCmpGt[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::CNDGT_V), XS_D0, XS_CMPVALUE, XS_S0, XS_S1, XS_S2,
    XS_END,
};
// CMP, less or equal
inline constexpr uint32_t kCmpLe[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::CNDGT_V), XS_D0, XS_CMPVALUE, XS_S0, XS_S2, XS_S1,
    XS_END,
};
// CMP, less
inline constexpr uint32_t kCmpLt[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::CNDGE_V), XS_D0, XS_CMPVALUE, XS_S0, XS_S2, XS_S1,
    XS_END,
};
// CMPMASK, not equal
inline constexpr uint32_t kCmpMaskNe[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETGT_V), XS_T0, XS_ABS, XS_CMPVALUE, XS_S0, XS_FLOAT, Float(0.0f),
    XS_END,
};
// CMPMASK, equal
inline constexpr uint32_t kCmpMaskEq[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETGE_V), XS_T0, XS_FLOAT, Float(0.0f), XS_ABS, XS_CMPVALUE, XS_S0,
    XS_END,
};
// CMPMASK, greater or equal
inline constexpr uint32_t kCmpMaskGe[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETGE_V), XS_T0, XS_CMPVALUE, XS_S0, XS_FLOAT, Float(0.0f),
    XS_END,
};
// CMPMASK, greater
inline constexpr uint32_t kCmpMaskGt[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETGT_V), XS_T0, XS_CMPVALUE, XS_S0, XS_FLOAT, Float(0.0f),
    XS_END,
};
// CMPMASK, less or equal
inline constexpr uint32_t kCmpMaskLe[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETGE_V), XS_T0, XS_FLOAT, Float(0.0f), XS_CMPVALUE, XS_S0,
    XS_END,
};
// CMPMASK, less
inline constexpr uint32_t kCmpMaskLt[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETGT_V), XS_T0, XS_FLOAT, Float(0.0f), XS_CMPVALUE, XS_S0,
    XS_END,
};
// SET, not equal: XS_CALL_SET where Capability77 holds
inline constexpr uint32_t kSetNe[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETNE_V), XS_D0, XS_S0, XS_S1,
    XS_END,
};
// SET, not equal: both set calls where Capability77 does not hold
inline constexpr uint32_t kSetSelectNe[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ADD_V), XS_T0, XS_S0, XS_NEG, XS_S1,
    XS_INST, Op(IROp::CNDE_V), XS_D0, XS_T0, XS_VEC4, Float(0.0f), Float(0.0f), Float(0.0f), Float(0.0f), XS_VEC4, Float(1.0f), Float(1.0f), Float(1.0f), Float(1.0f),
    XS_END,
};
// SET, not equal: XS_CALL_SET_OLD where Capability77 holds
inline constexpr uint32_t kSetOldNe[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ADD_V), XS_T0, XS_S0, XS_NEG, XS_S1,
    XS_INST, Op(IROp::SETGT_V), XS_D0, XS_ABS, XS_T0, XS_FLOAT, Float(0.0f),
    XS_END,
};
// SET, equal: XS_CALL_SET where Capability77 holds
inline constexpr uint32_t kSetEq[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETE_V), XS_D0, XS_S0, XS_S1,
    XS_END,
};
// SET, equal: both set calls where Capability77 does not hold
inline constexpr uint32_t kSetSelectEq[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ADD_V), XS_T0, XS_S0, XS_NEG, XS_S1,
    XS_INST, Op(IROp::CNDE_V), XS_D0, XS_T0, XS_VEC4, Float(1.0f), Float(1.0f), Float(1.0f), Float(1.0f), XS_VEC4, Float(0.0f), Float(0.0f), Float(0.0f), Float(0.0f),
    XS_END,
};
// SET, equal: XS_CALL_SET_OLD where Capability77 holds
inline constexpr uint32_t kSetOldEq[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ADD_V), XS_T0, XS_S0, XS_NEG, XS_S1,
    XS_INST, Op(IROp::SETGE_V), XS_D0, XS_FLOAT, Float(0.0f), XS_ABS, XS_T0,
    XS_END,
};
// SET, greater or equal: XS_CALL_SET where Capability77 holds, and XS_CALL_SET_OLD there
inline constexpr uint32_t kSetGe[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETGE_V), XS_D0, XS_S0, XS_S1,
    XS_END,
};
// SET, greater or equal: both set calls where Capability77 does not hold
inline constexpr uint32_t kSetSelectGe[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ADD_V), XS_T0, XS_S0, XS_NEG, XS_S1,
    XS_INST, Op(IROp::CNDGE_V), XS_D0, XS_T0, XS_VEC4, Float(1.0f), Float(1.0f), Float(1.0f), Float(1.0f), XS_VEC4, Float(0.0f), Float(0.0f), Float(0.0f), Float(0.0f),
    XS_END,
};
// SET, greater: XS_CALL_SET where Capability77 holds, and XS_CALL_SET_OLD there
inline constexpr uint32_t kSetGt[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETGT_V), XS_D0, XS_S0, XS_S1,
    XS_END,
};
// SET, greater: both set calls where Capability77 does not hold
inline constexpr uint32_t kSetSelectGt[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ADD_V), XS_T0, XS_S0, XS_NEG, XS_S1,
    XS_INST, Op(IROp::CNDGT_V), XS_D0, XS_T0, XS_VEC4, Float(1.0f), Float(1.0f), Float(1.0f), Float(1.0f), XS_VEC4, Float(0.0f), Float(0.0f), Float(0.0f), Float(0.0f),
    XS_END,
};
// SET, less or equal: XS_CALL_SET where Capability77 holds, and XS_CALL_SET_OLD there
inline constexpr uint32_t kSetLe[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETGE_V), XS_D0, XS_S1, XS_S0,
    XS_END,
};
// SET, less or equal: both set calls where Capability77 does not hold
inline constexpr uint32_t kSetSelectLe[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ADD_V), XS_T0, XS_S0, XS_NEG, XS_S1,
    XS_INST, Op(IROp::CNDGT_V), XS_D0, XS_T0, XS_VEC4, Float(0.0f), Float(0.0f), Float(0.0f), Float(0.0f), XS_VEC4, Float(1.0f), Float(1.0f), Float(1.0f), Float(1.0f),
    XS_END,
};
// SET, less: XS_CALL_SET where Capability77 holds, and XS_CALL_SET_OLD there
inline constexpr uint32_t kSetLt[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETGT_V), XS_D0, XS_S1, XS_S0,
    XS_END,
};
// SET, less: both set calls where Capability77 does not hold
inline constexpr uint32_t kSetSelectLt[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ADD_V), XS_T0, XS_S0, XS_NEG, XS_S1,
    XS_INST, Op(IROp::CNDGE_V), XS_D0, XS_T0, XS_VEC4, Float(0.0f), Float(0.0f), Float(0.0f), Float(0.0f), XS_VEC4, Float(1.0f), Float(1.0f), Float(1.0f), Float(1.0f),
    XS_END,
};

// What break construct and repeat endif call. Each keeps XS_BEGIN so that its
// one opcode runs however a call enters a script.
inline constexpr uint32_t kRegionBreak[] = {
    XS_BEGIN,
    XS_BREAK,
    XS_END,
};
inline constexpr uint32_t kRegionElse[] = {
    XS_BEGIN,
    XS_REGION_ELSE,
    XS_END,
};
inline constexpr uint32_t kRegionEnd[] = {
    XS_BEGIN,
    XS_REGION_END,
    XS_END,
};

// clang-format on

} // namespace sc::expansion_library
