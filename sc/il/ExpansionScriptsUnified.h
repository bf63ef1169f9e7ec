// The unified table's expansion scripts, one per row of kind PROCESS_EXPANSION
// (rows with the same words share one array), then the variants the unified
// per-shader preparation chooses between. One instruction per line.
#pragma once

#include "sc/il/ExpansionLibraryWords.h"

namespace sc::expansion_library {

// clang-format off

// IL_OP_ABS
inline constexpr uint32_t kAbs[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MAX_V), XS_D0, XS_S0, XS_NEG, XS_S0,
    XS_END,
};
// IL_OP_ACOS
inline constexpr uint32_t kAcos[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T3, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskW, XS_T1, XS_ABS, XS_T3,
    XS_INST, Op(IROp::MIN_V), XS_MASK, kXsMaskW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_FLOAT, Float(1.0f),
    XS_INST, Op(IROp::MAX_V), XS_MASK, kXsMaskW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_FLOAT, Float(0.0f),
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskX, XS_T0, XS_FLOAT, Float(-0.0187292993f), XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_FLOAT, Float(0.0742609948f),
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_FLOAT, Float(-0.212114394f),
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_FLOAT, Float(1.57072878f),
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskW, XS_T2, XS_FLOAT, Float(1.0f), XS_NEG, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::RECIPSQRT_FF), XS_MASK, kXsMaskW, XS_T2, XS_SWIZZLE, kXsSwizzleWWWW, XS_T2,
    XS_INST, Op(IROp::RECIP_FF), XS_MASK, kXsMaskW, XS_T2, XS_T2,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T2, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskW, XS_T2, XS_FLOAT, Float(3.14159274f), XS_NEG, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::CNDGE_V), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T3, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T2,
    XS_END,
};
// IL_OP_ASIN
inline constexpr uint32_t kAsin[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T3, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskW, XS_T1, XS_ABS, XS_T3,
    XS_INST, Op(IROp::MIN_V), XS_MASK, kXsMaskW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_FLOAT, Float(1.0f),
    XS_INST, Op(IROp::MAX_V), XS_MASK, kXsMaskW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_FLOAT, Float(0.0f),
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskX, XS_T0, XS_FLOAT, Float(-0.0187292993f), XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_FLOAT, Float(0.0742609948f),
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_FLOAT, Float(-0.212114394f),
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_FLOAT, Float(1.57072878f),
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskW, XS_T2, XS_FLOAT, Float(1.0f), XS_NEG, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::RECIPSQRT_FF), XS_MASK, kXsMaskW, XS_T2, XS_SWIZZLE, kXsSwizzleWWWW, XS_T2,
    XS_INST, Op(IROp::RECIP_FF), XS_MASK, kXsMaskW, XS_T2, XS_T2,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T2, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskW, XS_T1, XS_NEG, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_FLOAT, Float(1.57079637f),
    XS_INST, Op(IROp::CNDGE_V), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T3, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_NEG, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_END,
};
// IL_OP_ATAN: the rational approximation holds for arguments within
// [-1, 1]; beyond, the arctangent of |x| is pi/2 less that of 1/|x|, so the
// approximation runs at min(|x|, 1) / max(|x|, 1) and the sign of x is put
// back last.
inline constexpr uint32_t kAtan[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskW, XS_T5, XS_ABS, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::MAX_V), XS_MASK, kXsMaskW, XS_T6, XS_SWIZZLE, kXsSwizzleWWWW, XS_T5, XS_FLOAT, Float(1.0f),
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskW, XS_T6, XS_SWIZZLE, kXsSwizzleWWWW, XS_T6,
    XS_INST, Op(IROp::MIN_V), XS_MASK, kXsMaskW, XS_T7, XS_SWIZZLE, kXsSwizzleWWWW, XS_T5, XS_FLOAT, Float(1.0f),
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskW, XS_T3, XS_SWIZZLE, kXsSwizzleWWWW, XS_T7, XS_SWIZZLE, kXsSwizzleWWWW, XS_T6,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T3, XS_SWIZZLE, kXsSwizzleWWWW, XS_T3,
    XS_INST, Op(IROp::MULADD_V), XS_T1, XS_FLOAT, Float(0.431579739f), XS_T0, XS_FLOAT, Float(1.0f),
    XS_INST, Op(IROp::MUL_V), XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T3, XS_T1,
    XS_INST, Op(IROp::MULADD_V), XS_T2, XS_FLOAT, Float(0.0583193786f), XS_T0, XS_FLOAT, Float(0.764439464f),
    XS_INST, Op(IROp::MULADD_V), XS_T2, XS_T0, XS_T2, XS_FLOAT, Float(1.0f),
    XS_INST, Op(IROp::RECIP_IEEE), XS_T2, XS_SWIZZLE, kXsSwizzleXXXX, XS_T2,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_T1, XS_T2,
    XS_INST, Op(IROp::ADD_V), XS_T4, XS_FLOAT, Float(1.57079637f), XS_NEG, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_T7, XS_SWIZZLE, kXsSwizzleWWWW, XS_T5, XS_FLOAT, Float(-1.0f),
    XS_INST, Op(IROp::CNDGT_V), XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T7, XS_T4, XS_T0,
    XS_INST, Op(IROp::CNDGT_V), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_T0, XS_NEG, XS_T0,
    XS_END,
};
// IL_OP_BREAK
inline constexpr uint32_t kBreak[] = {
    XS_BEGIN,
    XS_BREAK_CONSTRUCT,
    XS_END,
};
// IL_OP_BREAKC
inline constexpr uint32_t kBreakC[] = {
    XS_BEGIN,
    XS_OPEN_IF, kXsIfFloatCompare,
    XS_BREAK,
    XS_REGION_END,
    XS_END,
};
// IL_OP_CLAMP
inline constexpr uint32_t kClamp[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MAX_V), XS_T0, XS_S0, XS_S1,
    XS_INST, Op(IROp::MIN_V), XS_T0, XS_T0, XS_S2,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_T0,
    XS_END,
};
// IL_OP_CLG
inline constexpr uint32_t kClg[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T0, XS_S0,
    XS_INST, Op(IROp::FRACT_V), XS_T1, XS_NEG, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_D0, XS_T0, XS_T1,
    XS_END,
};
// IL_OP_CMOV
inline constexpr uint32_t kCmov[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::CNDE_V), XS_D0, XS_S0, XS_D0, XS_S1,
    XS_END,
};
// IL_OP_CMP
inline constexpr uint32_t kCmp[] = {
    XS_BEGIN,
    XS_CALL_CMP,
    XS_END,
};
// IL_OP_CONTINUE
inline constexpr uint32_t kContinue[] = {
    XS_BEGIN,
    XS_CONTINUE,
    XS_END,
};
// IL_OP_CONTINUEC
inline constexpr uint32_t kContinueC[] = {
    XS_BEGIN,
    XS_OPEN_IF, kXsIfFloatCompare,
    XS_CONTINUE,
    XS_REGION_END,
    XS_END,
};
// IL_OP_CRS
inline constexpr uint32_t kCrs[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T1, XS_S0,
    XS_INST, Op(IROp::MOV_V), XS_T2, XS_S1,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_SWIZZLE, kXsSwizzleYZXW, XS_T1, XS_SWIZZLE, kXsSwizzleZXYW, XS_T2,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskXYZ, XS_D0, XS_NEG, XS_SWIZZLE, kXsSwizzleYZXW, XS_T2, XS_SWIZZLE, kXsSwizzleZXYW, XS_T1, XS_T0,
    XS_END,
};
// IL_OP_DET
inline constexpr uint32_t kDet[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_SWIZZLE, kXsSwizzleWWZW, XS_S0_2, XS_SWIZZLE, kXsSwizzleYXXW, XS_S0_3,
    XS_INST, Op(IROp::MUL_V), XS_T1, XS_SWIZZLE, kXsSwizzleYXXW, XS_S0_2, XS_SWIZZLE, kXsSwizzleWWZW, XS_S0_3,
    XS_INST, Op(IROp::ADD_V), XS_T8, XS_T1, XS_NEG, XS_T0,
    XS_INST, Op(IROp::MUL_V), XS_T5, XS_SWIZZLE, kXsSwizzleZZYY, XS_S0_1, XS_SWIZZLE, kXsSwizzleXYYZ, XS_T8,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_SWIZZLE, kXsSwizzleWWZW, XS_S0_2, XS_SWIZZLE, kXsSwizzleZYYW, XS_S0_3,
    XS_INST, Op(IROp::MUL_V), XS_T1, XS_SWIZZLE, kXsSwizzleZYYW, XS_S0_2, XS_SWIZZLE, kXsSwizzleWWZW, XS_S0_3,
    XS_INST, Op(IROp::ADD_V), XS_T7, XS_T1, XS_NEG, XS_T0,
    XS_INST, Op(IROp::MUL_V), XS_T4, XS_SWIZZLE, kXsSwizzleYXXX, XS_S0_1, XS_SWIZZLE, kXsSwizzleXXYZ, XS_T7,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_SWIZZLE, kXsSwizzleYXXW, XS_S0_2, XS_SWIZZLE, kXsSwizzleZZYW, XS_S0_3,
    XS_INST, Op(IROp::MUL_V), XS_T1, XS_SWIZZLE, kXsSwizzleZZYW, XS_S0_2, XS_SWIZZLE, kXsSwizzleYXXW, XS_S0_3,
    XS_INST, Op(IROp::ADD_V), XS_T6, XS_T0, XS_NEG, XS_T1,
    XS_INST, Op(IROp::MUL_V), XS_T3, XS_SWIZZLE, kXsSwizzleWWWZ, XS_S0_1, XS_SWIZZLE, kXsSwizzleXYZZ, XS_T6,
    XS_INST, Op(IROp::ADD_V), XS_T2, XS_T4, XS_NEG, XS_T5,
    XS_INST, Op(IROp::ADD_V), XS_T1, XS_T2, XS_T3,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_S0, XS_T1,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskX, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_NEG, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskX, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskX, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1, XS_NEG, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1,
    XS_END,
};
// IL_OP_DIST
inline constexpr uint32_t kDist[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ADD_V), XS_T0, XS_S0, XS_NEG, XS_S1,
    XS_INST, Op(IROp::DOT4_V), XS_T0, XS_T0, XS_T0,
    XS_INST, Op(IROp::SQRT), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// IL_OP_DIV
inline constexpr uint32_t kDiv[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T0, XS_S1,
    XS_CALL_RCP_X,
    XS_CALL_RCP_Y,
    XS_CALL_RCP_Z,
    XS_CALL_RCP_W,
    XS_INST, Op(IROp::MUL_V), XS_D0, XS_S0, XS_T0,
    XS_END,
};
// IL_OP_DP2ADD
inline constexpr uint32_t kDp2Add[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DOT2ADD_V), XS_D0, XS_S0, XS_S1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S2,
    XS_END,
};
// IL_OP_DST
inline constexpr uint32_t kDst[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskX, XS_T0, XS_FLOAT, Float(1.0f),
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_T0,
    XS_END,
};
// IL_OP_ELSE
inline constexpr uint32_t kElse[] = {
    XS_BEGIN,
    XS_REGION_ELSE,
    XS_END,
};
// IL_OP_ENDIF
inline constexpr uint32_t kEndIf[] = {
    XS_BEGIN,
    XS_REGION_END,
    XS_END,
};
// IL_OP_ENDLOOP
inline constexpr uint32_t kEndLoop[] = {
    XS_BEGIN,
    XS_ENDLOOP,
    XS_END,
};
// IL_OP_EXN
inline constexpr uint32_t kExn[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_S0, XS_FLOAT, Float(1.44269502f),
    XS_INST, Op(IROp::EXP), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// IL_OP_EXPP
inline constexpr uint32_t kExpp[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T2, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::FRACT_V), XS_T0, XS_T2,
    XS_INST, Op(IROp::ADD_V), XS_T1, XS_T2, XS_NEG, XS_T0,
    XS_INST, Op(IROp::EXP), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1,
    XS_INST, Op(IROp::FRACT), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T2,
    XS_INST, Op(IROp::EXP), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T2,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskW, XS_D0, XS_FLOAT, Float(1.0f),
    XS_END,
};
// IL_OP_FACEFORWARD
inline constexpr uint32_t kFaceForward[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DOT4_V), XS_T0, XS_S0, XS_S1,
    XS_INST, Op(IROp::CNDGE_V), XS_D0, XS_T0, XS_NEG, XS_S2, XS_S2,
    XS_END,
};
// IL_OP_FWIDTH
inline constexpr uint32_t kFwidth[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DSX_V), XS_T0, XS_S0,
    XS_INST, Op(IROp::DSY_V), XS_T1, XS_S0,
    XS_INST, Op(IROp::ADD_V), XS_D0, XS_ABS, XS_T0, XS_ABS, XS_T1,
    XS_END,
};
// IL_OP_IFC
inline constexpr uint32_t kIfC[] = {
    XS_BEGIN,
    XS_OPEN_IF, kXsIfFloatCompare,
    XS_END,
};
// IL_OP_IFNZ
inline constexpr uint32_t kIfNz[] = {
    XS_BEGIN,
    XS_OPEN_IF, kXsIfNotZero,
    XS_END,
};
// IL_OP_KILL
inline constexpr uint32_t kKill[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MIN_V), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0,
    XS_INST, Op(IROp::MIN_V), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::MIN_V), XS_MASK, kXsMaskW, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::KILLGT_V), XS_KN, XS_NEG, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_FLOAT, Float(0.0f),
    XS_END,
};
// IL_OP_LEN
inline constexpr uint32_t kLen[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DOT4_V), XS_T0, XS_S0, XS_S0,
    XS_INST, Op(IROp::SQRT), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// IL_OP_LIT
inline constexpr uint32_t kLit[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MAX_V), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_FLOAT, Float(0.0f),
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskXW, XS_T1, XS_FLOAT, Float(1.0f),
    XS_INST, Op(IROp::LOG_CLAMP), XS_MASK, kXsMaskZ, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0,
    XS_INST, Op(IROp::MUL_LIT), XS_MASK, kXsMaskZ, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0,
    XS_INST, Op(IROp::EXP), XS_MASK, kXsMaskZ, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T1,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_T1,
    XS_END,
};
// IL_OP_LN
inline constexpr uint32_t kLn[] = {
    XS_BEGIN,
    XS_CALL_LN,
    XS_END,
};
// IL_OP_LOD
inline constexpr uint32_t kLod[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::GETCOMPTEXLOD), XS_TEXTURE_STAGE, XS_D0, XS_S0,
    XS_END,
};
// IL_OP_LOG
inline constexpr uint32_t kLog[] = {
    XS_BEGIN,
    XS_CALL_LOG,
    XS_END,
};
// IL_OP_LOGP
inline constexpr uint32_t kLogp[] = {
    XS_BEGIN,
    XS_CALL_LOGP,
    XS_END,
};
// IL_OP_LOOP, IL_OP_WHILE
inline constexpr uint32_t kLoop[] = {
    XS_BEGIN,
    XS_LOOP,
    XS_END,
};
// IL_OP_LRP
inline constexpr uint32_t kLrp[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ADD_V), XS_T0, XS_S1, XS_NEG, XS_S2,
    XS_INST, Op(IROp::MULADD_V), XS_D0, XS_T0, XS_S0, XS_S2,
    XS_END,
};
// IL_OP_MOD
inline constexpr uint32_t kMod[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T0, XS_S1,
    XS_INST, Op(IROp::MOV_V), XS_T2, XS_S0,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskX, XS_T1, XS_ABS, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskY, XS_T1, XS_ABS, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskZ, XS_T1, XS_ABS, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskW, XS_T1, XS_ABS, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::MUL_V), XS_T1, XS_ABS, XS_T2, XS_T1,
    XS_INST, Op(IROp::TRUNC_V), XS_T1, XS_T1,
    XS_INST, Op(IROp::MULADD_V), XS_T1, XS_NEG, XS_T1, XS_ABS, XS_T0, XS_ABS, XS_T2,
    XS_INST, Op(IROp::ADD_V), XS_T3, XS_T1, XS_NEG, XS_ABS, XS_T0,
    XS_INST, Op(IROp::SETGE_V), XS_T4, XS_T1, XS_ABS, XS_T0,
    XS_INST, Op(IROp::CNDE_V), XS_T4, XS_T4, XS_T1, XS_T3,
    XS_INST, Op(IROp::ADD_V), XS_T3, XS_T4, XS_ABS, XS_T0,
    XS_INST, Op(IROp::CNDGT_V), XS_T4, XS_NEG, XS_T4, XS_T3, XS_T4,
    XS_INST, Op(IROp::CNDGT_V), XS_T4, XS_NEG, XS_S0, XS_NEG, XS_T4, XS_T4,
    XS_INST, Op(IROp::CNDE_V), XS_D0, XS_T0, XS_T2, XS_T4,
    XS_END,
};
// IL_OP_MOVA
inline constexpr uint32_t kMova[] = {
    XS_BEGIN,
    XS_MARK_ADDRESS,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_S0,
    XS_END,
};
// IL_OP_NOISE
inline constexpr uint32_t kNoise[] = {
    XS_BEGIN,
    XS_FAIL,
    XS_END,
};
// IL_OP_NOP, IL_OP_DEFAULT
inline constexpr uint32_t kNop[] = {
    XS_BEGIN,
    XS_END,
};
// IL_OP_NRM
inline constexpr uint32_t kNrm[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T3, XS_S0,
    XS_COND, kXsCondBit18,
    XS_IF,
    XS_INST, Op(IROp::DOT4_V), XS_T0, XS_T3, XS_T3,
    XS_ELSE,
    XS_INST, Op(IROp::DOT3_V), XS_T0, XS_T3, XS_T3,
    XS_ENDIF,
    XS_CALL_RSQ_T0_2,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskW, XS_T1, XS_T0,
    XS_INST, Op(IROp::MUL_V), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_T3,
    XS_END,
};
// IL_OP_PIREDUCE
inline constexpr uint32_t kPiReduce[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MULADD_V), XS_T0, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_VEC4, kPi, kTwoPi, kInvTwoPi, kHalf, XS_SWIZZLE, kXsSwizzleWWWW, XS_VEC4, kPi, kTwoPi, kInvTwoPi, kHalf,
    XS_INST, Op(IROp::FRACT_V), XS_T0, XS_T0,
    XS_INST, Op(IROp::MULADD_V), XS_D0, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_VEC4, kPi, kTwoPi, kInvTwoPi, kHalf, XS_NEG, XS_SWIZZLE, kXsSwizzleXXXX, XS_VEC4, kPi, kTwoPi, kInvTwoPi, kHalf,
    XS_END,
};
// IL_OP_POW
inline constexpr uint32_t kPow[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LOG_CLAMP), XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_S1, XS_T0,
    XS_INST, Op(IROp::EXP), XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// IL_OP_PROJECT
inline constexpr uint32_t kProject[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_S0,
    XS_END,
};
// IL_OP_RCP
inline constexpr uint32_t kRcp[] = {
    XS_BEGIN,
    XS_CALL_RCP,
    XS_END,
};
// IL_OP_REFLECT
inline constexpr uint32_t kReflect[] = {
    XS_BEGIN,
    XS_CALL_REFLECT,
    XS_END,
};
// IL_OP_RND
inline constexpr uint32_t kRnd[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ADD_V), XS_T1, XS_S0, XS_FLOAT, Float(0.5f),
    XS_INST, Op(IROp::FRACT_V), XS_T0, XS_T1,
    XS_INST, Op(IROp::ADD_V), XS_D0, XS_T1, XS_NEG, XS_T0,
    XS_END,
};
// IL_OP_RSQ
inline constexpr uint32_t kRsq[] = {
    XS_BEGIN,
    XS_CALL_RSQ,
    XS_END,
};
// IL_OP_SET
inline constexpr uint32_t kSet[] = {
    XS_BEGIN,
    XS_CALL_SET,
    XS_END,
};
// IL_OP_SGN
inline constexpr uint32_t kSgn[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETGT_V), XS_T1, XS_S0, XS_FLOAT, Float(0.0f),
    XS_INST, Op(IROp::SETGT_V), XS_T2, XS_FLOAT, Float(0.0f), XS_S0,
    XS_INST, Op(IROp::ADD_V), XS_D0, XS_T1, XS_NEG, XS_T2,
    XS_END,
};
// IL_OP_SUB
inline constexpr uint32_t kSub[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ADD_V), XS_D0, XS_S0, XS_NEG, XS_S1,
    XS_END,
};
// IL_OP_TEXLD, IL_OP_TEXLDB, IL_OP_TEXLDD, IL_OP_TEXLDMS, IL_OP_TEXWEIGHT, IL_OP_LOAD, IL_OP_SAMPLE, IL_OP_SAMPLE_B, IL_OP_SAMPLE_G, IL_OP_SAMPLE_L, IL_OP_SAMPLE_C, IL_OP_SAMPLE_C_LZ, IL_OP_FETCH4, IL_OP_GETLOD
inline constexpr uint32_t kSample[] = {
    XS_BEGIN,
    XS_SAMPLE,
    XS_END,
};
// IL_OP_TRANSPOSE
inline constexpr uint32_t kTranspose[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0_1,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0_2,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0_3,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskX, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0_1,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskZ, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0_2,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskW, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0_3,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskX, XS_T2, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskY, XS_T2, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0_1,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskZ, XS_T2, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0_2,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskW, XS_T2, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0_3,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskX, XS_T3, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskY, XS_T3, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0_1,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskZ, XS_T3, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0_2,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskW, XS_T3, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0_3,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_T0,
    XS_INST, Op(IROp::MOV_V), XS_D0_1, XS_T1,
    XS_INST, Op(IROp::MOV_V), XS_D0_2, XS_T2,
    XS_INST, Op(IROp::MOV_V), XS_D0_3, XS_T3,
    XS_END,
};
// IL_OP_BREAK_LOGICALZ
inline constexpr uint32_t kBreakLogicalZ[] = {
    XS_BEGIN,
    XS_OPEN_IF, kXsIfLogicalZero,
    XS_BREAK,
    XS_REGION_END,
    XS_END,
};
// IL_OP_BREAK_LOGICALNZ
inline constexpr uint32_t kBreakLogicalNz[] = {
    XS_BEGIN,
    XS_OPEN_IF, kXsIfLogicalNotZero,
    XS_BREAK,
    XS_REGION_END,
    XS_END,
};
// IL_OP_CASE
inline constexpr uint32_t kCase[] = {
    XS_BEGIN,
    XS_OPEN_IF, kXsIfCase,
    XS_END,
};
// IL_OP_CONTINUE_LOGICALZ
inline constexpr uint32_t kContinueLogicalZ[] = {
    XS_BEGIN,
    XS_OPEN_IF, kXsIfLogicalZero,
    XS_CONTINUE,
    XS_REGION_END,
    XS_END,
};
// IL_OP_CONTINUE_LOGICALNZ
inline constexpr uint32_t kContinueLogicalNz[] = {
    XS_BEGIN,
    XS_OPEN_IF, kXsIfLogicalNotZero,
    XS_CONTINUE,
    XS_REGION_END,
    XS_END,
};
// IL_OP_ENDSWITCH
inline constexpr uint32_t kEndSwitch[] = {
    XS_BEGIN,
    XS_REPEAT_ENDIF,
    XS_END,
};
// IL_OP_IF_LOGICALZ
inline constexpr uint32_t kIfLogicalZ[] = {
    XS_BEGIN,
    XS_OPEN_IF, kXsIfLogicalZero,
    XS_END,
};
// IL_OP_IF_LOGICALNZ
inline constexpr uint32_t kIfLogicalNz[] = {
    XS_BEGIN,
    XS_OPEN_IF, kXsIfLogicalNotZero,
    XS_END,
};
// IL_OP_DISCARD_LOGICALZ
inline constexpr uint32_t kDiscardLogicalZ[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::KILLE_INT), XS_KN, XS_S0, XS_FLOAT, Float(0.0f),
    XS_END,
};
// IL_OP_DISCARD_LOGICALNZ
inline constexpr uint32_t kDiscardLogicalNz[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::KILLNE_INT), XS_KN, XS_S0, XS_FLOAT, Float(0.0f),
    XS_END,
};
// IL_OP_I_MAD
inline constexpr uint32_t kIMad[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MULLO_INT), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1,
    XS_INST, Op(IROp::MULLO_INT), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1,
    XS_INST, Op(IROp::MULLO_INT), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S1,
    XS_INST, Op(IROp::MULLO_INT), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1,
    XS_INST, Op(IROp::ADDi), XS_T0, XS_T0, XS_S2,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_T0,
    XS_END,
};
// IL_OP_I_LT
inline constexpr uint32_t kILt[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETGTi), XS_D0, XS_S1, XS_S0,
    XS_END,
};
// IL_OP_I_NEGATE
inline constexpr uint32_t kINegate[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SUBi), XS_D0, XS_FLOAT, Float(0.0f), XS_S0,
    XS_END,
};
// IL_OP_U_DIV
inline constexpr uint32_t kUDiv[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_UINT), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1,
    XS_INST, Op(IROp::RECIP_UINT), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1,
    XS_INST, Op(IROp::RECIP_UINT), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S1,
    XS_INST, Op(IROp::RECIP_UINT), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskX, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskZ, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskX, XS_T2, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskY, XS_T2, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskZ, XS_T2, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskW, XS_T2, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::SUBi), XS_T3, XS_INT, 0, XS_T1,
    XS_INST, Op(IROp::CNDE_INT), XS_T1, XS_T2, XS_T3, XS_T1,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskX, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskZ, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::SUBi), XS_T3, XS_T0, XS_T1,
    XS_INST, Op(IROp::ADDi), XS_T1, XS_T1, XS_T0,
    XS_INST, Op(IROp::CNDE_INT), XS_T1, XS_T2, XS_T1, XS_T3,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskX, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskZ, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S1,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1,
    XS_INST, Op(IROp::SUBi), XS_T3, XS_S0, XS_T1,
    XS_INST, Op(IROp::ADDi), XS_T2, XS_T0, XS_INT, 1,
    XS_INST, Op(IROp::SETGEui), XS_T1, XS_T3, XS_S1,
    XS_INST, Op(IROp::CNDE_INT), XS_T3, XS_T1, XS_T0, XS_T2,
    XS_INST, Op(IROp::CNDE_INT), XS_T3, XS_S1, XS_INT, 0xFFFFFFFFu, XS_T3,
    XS_INST, Op(IROp::MOV_V), XS_T4, XS_S0,
    XS_INST, Op(IROp::MOV_V), XS_T5, XS_S1,
    XS_INST, Op(IROp::UDIV_PREVN), XS_D0, XS_T4, XS_T5, XS_T3,
    XS_END,
};
// IL_OP_U_MOD
inline constexpr uint32_t kUMod[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::RECIP_UINT), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1,
    XS_INST, Op(IROp::RECIP_UINT), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1,
    XS_INST, Op(IROp::RECIP_UINT), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S1,
    XS_INST, Op(IROp::RECIP_UINT), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskX, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskZ, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskX, XS_T2, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskY, XS_T2, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskZ, XS_T2, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskW, XS_T2, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::SUBi), XS_T3, XS_INT, 0, XS_T1,
    XS_INST, Op(IROp::CNDE_INT), XS_T1, XS_T2, XS_T3, XS_T1,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskX, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskZ, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::SUBi), XS_T3, XS_T0, XS_T1,
    XS_INST, Op(IROp::ADDi), XS_T1, XS_T1, XS_T0,
    XS_INST, Op(IROp::CNDE_INT), XS_T1, XS_T2, XS_T1, XS_T3,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0,
    XS_INST, Op(IROp::MULHI_UINT), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskX, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskY, XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskZ, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S1,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1,
    XS_INST, Op(IROp::SUBi), XS_T3, XS_S0, XS_T1,
    XS_INST, Op(IROp::SUBi), XS_T2, XS_T3, XS_S1,
    XS_INST, Op(IROp::SETGEui), XS_T1, XS_T3, XS_S1,
    XS_INST, Op(IROp::CNDE_INT), XS_T0, XS_T1, XS_T3, XS_T2,
    XS_INST, Op(IROp::CNDE_INT), XS_T3, XS_S1, XS_INT, 0xFFFFFFFFu, XS_T0,
    XS_INST, Op(IROp::MOV_V), XS_T4, XS_S0,
    XS_INST, Op(IROp::MOV_V), XS_T5, XS_S1,
    XS_INST, Op(IROp::UMOD_PREVN), XS_D0, XS_T4, XS_T5, XS_T3,
    XS_END,
};
// IL_OP_U_MAD
inline constexpr uint32_t kUMad[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S1,
    XS_INST, Op(IROp::MULLO_UINT), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1,
    XS_INST, Op(IROp::ADDi), XS_T0, XS_T0, XS_S2,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_T0,
    XS_END,
};
// IL_OP_U_LT
inline constexpr uint32_t kULt[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETGTui), XS_D0, XS_S1, XS_S0,
    XS_END,
};
// IL_OP_CMOV_LOGICAL
inline constexpr uint32_t kCmovLogical[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::CNDE_INT), XS_D0, XS_S0, XS_S2, XS_S1,
    XS_END,
};
// IL_OP_LT
inline constexpr uint32_t kLt[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::SETGT_DX10), XS_D0, XS_S1, XS_S0,
    XS_END,
};
// IL_OP_DP2
inline constexpr uint32_t kDp2[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1,
    XS_INST, Op(IROp::MULADD_V), XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1,
    XS_END,
};
// IL_OP_INV_MOV
inline constexpr uint32_t kInvMov[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_LIST_B, XS_D0, XS_S0,
    XS_END,
};
// IL_OP_D_2_F
inline constexpr uint32_t kD2F[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::FLT64_TO_FLT32), XS_MASK, kXsMaskX, XS_T0, XS_S0,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_END,
};
// IL_OP_DEQ
inline constexpr uint32_t kDeq[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::PRED_SETE_64), XS_MASK, kXsMaskX, XS_T0, XS_S0, XS_S1,
    XS_INST, Op(IROp::NOTi), XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_END,
};
// IL_OP_DGE
inline constexpr uint32_t kDge[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::PRED_SETGE_64), XS_MASK, kXsMaskX, XS_T0, XS_S0, XS_S1,
    XS_INST, Op(IROp::NOTi), XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_END,
};
// IL_OP_DLT
inline constexpr uint32_t kDlt[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::PRED_SETGT_64), XS_MASK, kXsMaskX, XS_T0, XS_S1, XS_S0,
    XS_INST, Op(IROp::NOTi), XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_END,
};
// IL_OP_D_DIV
inline constexpr uint32_t kDDiv[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::FREXP_64), XS_T0, XS_SWIZZLE, kXsSwizzleXYXY, XS_S1,
    XS_INST, Op(IROp::FLT64_TO_FLT32), XS_MASK, kXsMaskX, XS_T1, XS_SWIZZLE, kXsSwizzleZWZW, XS_T0,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskX, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1,
    XS_INST, Op(IROp::FLT32_TO_FLT64), XS_MASK, kXsMaskZW, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1,
    XS_INST, Op(IROp::SUBi), XS_MASK, kXsMaskY, XS_T0, XS_INT, 0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::LDEXP_64), XS_MASK, kXsMaskXY, XS_T3, XS_SWIZZLE, kXsSwizzleZWZW, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::FLT32_TO_FLT64), XS_MASK, kXsMaskXY, XS_T4, XS_FLOAT, Float(1.0f),
    XS_INST, Op(IROp::FLT32_TO_FLT64), XS_MASK, kXsMaskXY, XS_T5, XS_FLOAT, Float(-1.0f),
    XS_INST, Op(IROp::MUL_64), XS_MASK, kXsMaskXY, XS_T5, XS_SWIZZLE, kXsSwizzleXYXY, XS_T5, XS_SWIZZLE, kXsSwizzleXYXY, XS_S1,
    XS_INST, Op(IROp::MULADD_64), XS_MASK, kXsMaskXY, XS_T2, XS_SWIZZLE, kXsSwizzleXYXY, XS_T5, XS_SWIZZLE, kXsSwizzleXYXY, XS_T3, XS_SWIZZLE, kXsSwizzleXYXY, XS_T4,
    XS_INST, Op(IROp::MULADD_64), XS_MASK, kXsMaskXY, XS_T3, XS_SWIZZLE, kXsSwizzleXYXY, XS_T2, XS_SWIZZLE, kXsSwizzleXYXY, XS_T3, XS_SWIZZLE, kXsSwizzleXYXY, XS_T3,
    XS_INST, Op(IROp::MULADD_64), XS_MASK, kXsMaskXY, XS_T2, XS_SWIZZLE, kXsSwizzleXYXY, XS_T5, XS_SWIZZLE, kXsSwizzleXYXY, XS_T3, XS_SWIZZLE, kXsSwizzleXYXY, XS_T4,
    XS_INST, Op(IROp::MULADD_64), XS_MASK, kXsMaskXY, XS_T3, XS_SWIZZLE, kXsSwizzleXYXY, XS_T2, XS_SWIZZLE, kXsSwizzleXYXY, XS_T3, XS_SWIZZLE, kXsSwizzleXYXY, XS_T3,
    XS_INST, Op(IROp::MUL_64), XS_MASK, kXsMaskXY, XS_T4, XS_SWIZZLE, kXsSwizzleXYXY, XS_S0, XS_SWIZZLE, kXsSwizzleXYXY, XS_T3,
    XS_INST, Op(IROp::MULADD_64), XS_MASK, kXsMaskXY, XS_T2, XS_SWIZZLE, kXsSwizzleXYXY, XS_T5, XS_SWIZZLE, kXsSwizzleXYXY, XS_T4, XS_SWIZZLE, kXsSwizzleXYXY, XS_S0,
    XS_INST, Op(IROp::MULADD_64), XS_MASK, kXsMaskXY, XS_T3, XS_SWIZZLE, kXsSwizzleXYXY, XS_T2, XS_SWIZZLE, kXsSwizzleXYXY, XS_T3, XS_SWIZZLE, kXsSwizzleXYXY, XS_T4,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_SWIZZLE, kXsSwizzleXYXY, XS_T3,
    XS_END,
};
// IL_OP_LDS_READ_VEC
inline constexpr uint32_t kLdsReadVec[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ANDi), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_INT, 3,
    XS_COND, kXsCondLdsShared,
    XS_IF,
    XS_INST, Op(IROp::ANDi), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_INT, 63,
    XS_INST, Op(IROp::LSHR_INT), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0, XS_INT, 2,
    XS_ELSE,
    XS_INST, Op(IROp::LSHR_INT), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_INT, 2,
    XS_ENDIF,
    XS_INST, Op(IROp::MULLO_INT), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0, XS_LDS_SIZE,
    XS_INST, Op(IROp::ADDi), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0,
    XS_COND, kXsCondLdsPerWave,
    XS_IF,
    XS_INST, Op(IROp::ANDi), XS_MASK, kXsMaskX, XS_T1, XS_T_BID, XS_INTERNAL_CONST,
    XS_INST, Op(IROp::MULLO_INT), XS_MASK, kXsMaskX, XS_T1, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1, XS_LDS_WAVE_BYTES,
    XS_INST, Op(IROp::ADDi), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1,
    XS_ELSE,
    XS_ENDIF,
    XS_INST, Op(IROp::DS_LOAD), XS_LDS_MODE, XS_D0, XS_LDS, XS_SWIZZLE, kXsSwizzleXYXY, XS_T0,
    XS_END,
};
// IL_OP_LDS_RAW_STORE
inline constexpr uint32_t kLdsRawStore[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_WRITE), XS_LDS, XS_S0, XS_S1,
    XS_END,
};
// IL_OP_LDS_ADD
inline constexpr uint32_t kLdsAdd[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_ADD), XS_LDS, XS_S0, XS_S1,
    XS_END,
};
// IL_OP_LDS_SUB
inline constexpr uint32_t kLdsSub[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_SUB), XS_LDS, XS_S0, XS_S1,
    XS_END,
};
// IL_OP_LDS_RSUB
inline constexpr uint32_t kLdsRsub[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_RSUB), XS_LDS, XS_S0, XS_S1,
    XS_END,
};
// IL_OP_LDS_MIN
inline constexpr uint32_t kLdsMin[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_MIN), XS_LDS, XS_S0, XS_S1,
    XS_END,
};
// IL_OP_LDS_MAX
inline constexpr uint32_t kLdsMax[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_MAX), XS_LDS, XS_S0, XS_S1,
    XS_END,
};
// IL_OP_LDS_UMIN
inline constexpr uint32_t kLdsUmin[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_UMIN), XS_LDS, XS_S0, XS_S1,
    XS_END,
};
// IL_OP_LDS_UMAX
inline constexpr uint32_t kLdsUmax[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_UMAX), XS_LDS, XS_S0, XS_S1,
    XS_END,
};
// IL_OP_LDS_AND
inline constexpr uint32_t kLdsAnd[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_AND), XS_LDS, XS_S0, XS_S1,
    XS_END,
};
// IL_OP_LDS_OR
inline constexpr uint32_t kLdsOr[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_OR), XS_LDS, XS_S0, XS_S1,
    XS_END,
};
// IL_OP_LDS_XOR
inline constexpr uint32_t kLdsXor[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_XOR), XS_LDS, XS_S0, XS_S1,
    XS_END,
};
// IL_OP_LDS_READ_ADD
inline constexpr uint32_t kLdsReadAdd[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_READ_ADD), XS_LDS, XS_S0, XS_S1,
    XS_INST, Op(IROp::LDS_QPOP), XS_D0, XS_LDS,
    XS_END,
};
// IL_OP_LDS_READ_SUB
inline constexpr uint32_t kLdsReadSub[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_READ_SUB), XS_LDS, XS_S0, XS_S1,
    XS_INST, Op(IROp::LDS_QPOP), XS_D0, XS_LDS,
    XS_END,
};
// IL_OP_LDS_READ_RSUB
inline constexpr uint32_t kLdsReadRsub[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_READ_RSUB), XS_LDS, XS_S0, XS_S1,
    XS_INST, Op(IROp::LDS_QPOP), XS_D0, XS_LDS,
    XS_END,
};
// IL_OP_LDS_READ_MIN
inline constexpr uint32_t kLdsReadMin[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_READ_MIN), XS_LDS, XS_S0, XS_S1,
    XS_INST, Op(IROp::LDS_QPOP), XS_D0, XS_LDS,
    XS_END,
};
// IL_OP_LDS_READ_MAX
inline constexpr uint32_t kLdsReadMax[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_READ_MAX), XS_LDS, XS_S0, XS_S1,
    XS_INST, Op(IROp::LDS_QPOP), XS_D0, XS_LDS,
    XS_END,
};
// IL_OP_LDS_READ_UMIN
inline constexpr uint32_t kLdsReadUmin[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_READ_UMIN), XS_LDS, XS_S0, XS_S1,
    XS_INST, Op(IROp::LDS_QPOP), XS_D0, XS_LDS,
    XS_END,
};
// IL_OP_LDS_READ_UMAX
inline constexpr uint32_t kLdsReadUmax[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_READ_UMAX), XS_LDS, XS_S0, XS_S1,
    XS_INST, Op(IROp::LDS_QPOP), XS_D0, XS_LDS,
    XS_END,
};
// IL_OP_LDS_READ_AND
inline constexpr uint32_t kLdsReadAnd[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_READ_AND), XS_LDS, XS_S0, XS_S1,
    XS_INST, Op(IROp::LDS_QPOP), XS_D0, XS_LDS,
    XS_END,
};
// IL_OP_LDS_READ_OR
inline constexpr uint32_t kLdsReadOr[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_READ_OR), XS_LDS, XS_S0, XS_S1,
    XS_INST, Op(IROp::LDS_QPOP), XS_D0, XS_LDS,
    XS_END,
};
// IL_OP_LDS_READ_XOR
inline constexpr uint32_t kLdsReadXor[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_READ_XOR), XS_LDS, XS_S0, XS_S1,
    XS_INST, Op(IROp::LDS_QPOP), XS_D0, XS_LDS,
    XS_END,
};
// IL_OP_LDS_READ_XCHG
inline constexpr uint32_t kLdsReadXchg[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_READ_XCHG), XS_LDS, XS_S0, XS_S1,
    XS_INST, Op(IROp::LDS_QPOP), XS_D0, XS_LDS,
    XS_END,
};
// IL_OP_LDS_READ_CMP_XCHG
inline constexpr uint32_t kLdsReadCmpXchg[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LDS_CMP_XCHG), XS_LDS, XS_S0, XS_S1, XS_S2,
    XS_INST, Op(IROp::LDS_QPOP), XS_D0, XS_LDS,
    XS_END,
};
// 243 (matrix 4x4)
inline constexpr uint32_t kMatrix4x4[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DOT4_V), XS_MASK, kXsMaskX, XS_T1, XS_S0, XS_S1,
    XS_INST, Op(IROp::DOT4_V), XS_MASK, kXsMaskY, XS_T1, XS_S0, XS_S1_1,
    XS_INST, Op(IROp::DOT4_V), XS_MASK, kXsMaskZ, XS_T1, XS_S0, XS_S1_2,
    XS_INST, Op(IROp::DOT4_V), XS_MASK, kXsMaskW, XS_T1, XS_S0, XS_S1_3,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_T1,
    XS_END,
};
// 244 (matrix 4x3)
inline constexpr uint32_t kMatrix4x3[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DOT4_V), XS_MASK, kXsMaskX, XS_T1, XS_S0, XS_S1,
    XS_INST, Op(IROp::DOT4_V), XS_MASK, kXsMaskY, XS_T1, XS_S0, XS_S1_1,
    XS_INST, Op(IROp::DOT4_V), XS_MASK, kXsMaskZ, XS_T1, XS_S0, XS_S1_2,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskXYZ, XS_D0, XS_T1,
    XS_END,
};
// 245 (matrix 3x4)
inline constexpr uint32_t kMatrix3x4[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DOT3_V), XS_MASK, kXsMaskX, XS_T1, XS_S0, XS_S1,
    XS_INST, Op(IROp::DOT3_V), XS_MASK, kXsMaskY, XS_T1, XS_S0, XS_S1_1,
    XS_INST, Op(IROp::DOT3_V), XS_MASK, kXsMaskZ, XS_T1, XS_S0, XS_S1_2,
    XS_INST, Op(IROp::DOT3_V), XS_MASK, kXsMaskW, XS_T1, XS_S0, XS_S1_3,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_T1,
    XS_END,
};
// 246 (matrix 3x3)
inline constexpr uint32_t kMatrix3x3[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DOT3_V), XS_MASK, kXsMaskX, XS_T1, XS_S0, XS_S1,
    XS_INST, Op(IROp::DOT3_V), XS_MASK, kXsMaskY, XS_T1, XS_S0, XS_S1_1,
    XS_INST, Op(IROp::DOT3_V), XS_MASK, kXsMaskZ, XS_T1, XS_S0, XS_S1_2,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskXYZ, XS_D0, XS_T1,
    XS_END,
};
// 247 (matrix 3x2)
inline constexpr uint32_t kMatrix3x2[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DOT3_V), XS_MASK, kXsMaskX, XS_T1, XS_S0, XS_S1,
    XS_INST, Op(IROp::DOT3_V), XS_MASK, kXsMaskY, XS_T1, XS_S0, XS_S1_1,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskXY, XS_D0, XS_T1,
    XS_END,
};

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
// Arithmetic right shift, so copies of the sign bit fill the vacated high bits. The AND runs on
// all four lanes at once and leaves the amounts in T0, and then each lane is shifted by its own
// instruction, taking value and amount from the same lane. With a value of -8 and an amount of 33,
// T0 holds 33 & 31 = 1 and the lane becomes -4. An amount of 32 masks to 0 and returns the value
// unchanged. The shifts must read T0, not S1, or the masking has no effect.
inline constexpr uint32_t kShrMasked[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ANDi), XS_T0, XS_S1, XS_INT, 31,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskW, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// Logical right shift: zeros enter from the top, so the value is treated as unsigned. This is the
// one difference from kShrMasked, which uses ASHR_INT on the same lanes with the same masked
// amounts. For 0xFFFFFFF8 and an amount of 33, the mask gives 1 and the lane becomes 0x7FFFFFFC,
// where the arithmetic form would give 0xFFFFFFFC. Swapping the two opcodes shows up only in
// values whose top bit is set; for the others both give the same bits.
inline constexpr uint32_t kUShrMasked[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ANDi), XS_T0, XS_S1, XS_INT, 31,
    XS_INST, Op(IROp::LSHR_INT), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::LSHR_INT), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::LSHR_INT), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::LSHR_INT), XS_MASK, kXsMaskW, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
// Left shift that hands the amount in S1 straight to LSHL_INT, lane by lane. It needs no temporary
// and is one instruction shorter than kShlMasked. For amounts from 0 to 31 the two agree: 1
// shifted by 4 is 16 in both. For larger amounts the script itself guarantees nothing, and the
// result is what the instruction makes of the full amount: kShlMasked turns 33 into 1 first, while
// here 33 reaches the hardware as it is. Choose this form only where that is the wanted behaviour.
inline constexpr uint32_t kShlUnmasked[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LSHL_INT), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1,
    XS_INST, Op(IROp::LSHL_INT), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1,
    XS_INST, Op(IROp::LSHL_INT), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S1,
    XS_INST, Op(IROp::LSHL_INT), XS_MASK, kXsMaskW, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1,
    XS_END,
};
// Arithmetic right shift with the amount taken from S1 as it stands, the counterpart of kShrMasked
// without the AND. The sign is kept, so -8 shifted by 2 gives -2. Both forms agree while every
// amount lies in 0 to 31; outside that range the outcome rests on how ASHR_INT reads an oversized
// amount, because nothing here reduces it. The four instructions differ just in mask and swizzle,
// and those must stay in step, since a lane that reads another lane's amount would still make a
// well-formed script.
inline constexpr uint32_t kShrUnmasked[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S1,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S1,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S1,
    XS_INST, Op(IROp::ASHR_INT), XS_MASK, kXsMaskW, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S1,
    XS_END,
};
// Logical right shift with an unreduced amount, the counterpart of kUShrMasked. Zeros fill from
// the top, so 0x80000000 shifted by 4 gives 0x08000000, where the ASHR_INT in kShrUnmasked would
// give 0xF8000000. As in the other two unmasked scripts, S1 is read directly in each of the four
// lanes, so an amount above 31 is left to the instruction. Keep the operand order of value first
// and amount second: the shift does not commute, and exchanging them would still be accepted as a
// script.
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
// Sine of each lane with the angle first brought into [-pi, pi), still in radians: t = fract(x /
// (2 pi) + 0.5), then t * 2 pi - pi. The swizzle before each XS_VEC4 picks one of its four
// constants, x to w being pi, 2 pi, 1/(2 pi) and 0.5. For x = 3 pi / 2 the sum is 1.25, the
// fraction 0.25 and the angle -pi/2, whose sine is -1 as wanted. The CNDE_V passes lanes where S0
// is zero through untouched, so rounding in the reduction cannot turn a zero angle into a small
// nonzero one.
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
// Tangent of the w lane, computed as sine times the reciprocal of cosine and written to every lane
// that D0 enables. SIN and COS both read T0.w, so they see the same angle, and COS fills all of
// T2, which lets the reciprocal read T2.x. For pi/4 the steps are 0.7071, 0.7071, then 1.4142, and
// the product is 1. Where the cosine is exactly zero, the IEEE reciprocal is infinite and there is
// no guard against it. The angle is neither scaled nor reduced, so this fits only hardware that
// takes radians.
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
// Cosine counterpart of kSinScaled, with a single COS and no lane swizzles; kCosVecScaled is the
// form that handles four separate angles. For an angle of pi the multiply gives 0.5, half a turn,
// and the cosine is -1. Without the multiply the hardware would read 3.14159 as a little over
// three full turns and return a value near 0.63. No FRACT_V follows the scaling, so angles beyond
// one turn go to the instruction as they are, for example 4 pi as 2.0.
inline constexpr uint32_t kCosScaled[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_S0, XS_FLOAT, kInvTwoPi,
    XS_INST, Op(IROp::COS), XS_D0, XS_T0,
    XS_END,
};
// Cosine in x and sine in y, the same layout as kSinCosDirect, so either script can serve a
// consumer that expects that pair. The z and w lanes of D0 are not written. For pi/2 the scaled
// angle is 0.25 turns, giving x = 0 and y = 1. One multiply serves both instructions, and both
// read T0 rather than S0: the COS has already written D0.x by the time the SIN runs, and an angle
// held in T0 is not affected if D0 and S0 name the same register.
inline constexpr uint32_t kSinCosScaled[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_S0, XS_FLOAT, kInvTwoPi,
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskX, XS_D0, XS_T0,
    XS_INST, Op(IROp::SIN), XS_MASK, kXsMaskY, XS_D0, XS_T0,
    XS_END,
};
// Sine of four separate angles, each in turns after the multiply. S0 = (0, pi/2, pi, 3 pi / 2)
// becomes (0, 0.25, 0.5, 0.75) and yields (0, 1, 0, -1), up to rounding. The CNDE_V takes S0
// itself in lanes where S0 equals zero and the scaled angle elsewhere; mixing the two is valid
// because zero is the same angle in radians and in turns. It must stay ahead of the first SIN,
// since it is the last step that reads S0 and the SINs then write D0 one lane at a time.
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
// Cosine of four separate angles, with one multiply for all lanes and then one COS for each. S0 =
// (0, pi/2, pi, 2 pi) becomes (0, 0.25, 0.5, 1) turns and yields (1, 0, -1, 1), up to rounding. It
// differs from kCosVecReduced in that the angle stays in turns: there the scaling is undone again
// by the final multiply with 2 pi, here it is the form the instruction wants. The select on zero
// that kSinVecScaled has is absent, so S0 is read by the multiply alone.
inline constexpr uint32_t kCosVecScaled[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_S0, XS_FLOAT, kInvTwoPi,
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskW, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_END,
};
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

} // namespace sc::expansion_library
