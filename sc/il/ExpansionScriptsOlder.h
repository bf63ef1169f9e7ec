// The expansion scripts of the older families' tables (OXE0 vertex, OXE0 pixel,
// NEV0 pixel) where they differ from the unified table; the comment above each
// names the rows that run it. One instruction per line.
#pragma once

#include "sc/il/ExpansionLibraryWords.h"

namespace sc::expansion_library {

// clang-format off

// OXE0 vertex: CMP
inline constexpr uint32_t kVertexCmp[] = {
    XS_BEGIN,
    XS_CALL_CMPMASK,
    XS_INST, Op(IROp::ADD_V), XS_T1, XS_NEG, XS_T0, XS_FLOAT, Float(1.0f),
    XS_INST, Op(IROp::MUL_V), XS_T2, XS_S1, XS_T0,
    XS_INST, Op(IROp::MULADD_V), XS_D0, XS_S2, XS_T1, XS_T2,
    XS_END,
};
// OXE0 vertex: COS; OXE0 pixel: COS
inline constexpr uint32_t kPolynomialCos[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T1, XS_S0,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_VEC4, kSinCosA0, kSinCosA1, kSinCosA2, kSinCosA3, XS_SWIZZLE, kXsSwizzleWZZW, XS_VEC4, kSinCosA0, kSinCosA1, kSinCosA2, kSinCosA3,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_VEC4, kSinCosB0, kSinCosB1, kSinCosB2, kSinCosB3,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_SWIZZLE, kXsSwizzleWZZW, XS_VEC4, kSinCosB0, kSinCosB1, kSinCosB2, kSinCosB3,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskX, XS_T0, XS_NEG, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_VEC4, kSinCosB0, kSinCosB1, kSinCosB2, kSinCosB3,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_END,
};
// OXE0 vertex: DIST; OXE0 pixel: DIST; NEV0 pixel: DIST
inline constexpr uint32_t kRsqDist[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::ADD_V), XS_T0, XS_S0, XS_NEG, XS_S1,
    XS_INST, Op(IROp::DOT4_V), XS_T0, XS_T0, XS_T0,
    XS_INST, Op(IROp::MOV_V), XS_T1, XS_T0,
    XS_CALL_RSQ_T0,
    XS_INST, Op(IROp::MUL_V), XS_D0, XS_T0, XS_T1,
    XS_END,
};
// OXE0 vertex: EXPP
inline constexpr uint32_t kVertexExpp[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::EXPP), XS_MASK, kXsMaskXZW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::FRACT_V), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_T0,
    XS_END,
};
// OXE0 vertex: FACEFORWARD
inline constexpr uint32_t kVertexFaceforward[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DOT4_V), XS_T0, XS_S0, XS_S1,
    XS_INST, Op(IROp::SETGE_V), XS_T1, XS_T0, XS_FLOAT, Float(0.0f),
    XS_INST, Op(IROp::ADD_V), XS_T2, XS_FLOAT, Float(1.0f), XS_NEG, XS_T1,
    XS_INST, Op(IROp::MOV_V), XS_T3, XS_S2,
    XS_INST, Op(IROp::MUL_V), XS_T4, XS_T1, XS_NEG, XS_T3,
    XS_INST, Op(IROp::MULADD_V), XS_D0, XS_T2, XS_T3, XS_T4,
    XS_END,
};
// OXE0 vertex: FLR; OXE0 pixel: FLR; NEV0 pixel: FLR
inline constexpr uint32_t kFractFloor[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T0, XS_S0,
    XS_INST, Op(IROp::FRACT_V), XS_T1, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_D0, XS_T0, XS_NEG, XS_T1,
    XS_END,
};
// OXE0 vertex: FWIDTH
inline constexpr uint32_t kVertexFwidth[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::GETGRADIENTS), XS_OPERAND_FLAG, XS_AREA_WORD5, 0x02000200u, XS_MASK, kXsMaskXY, XS_T0, XS_SWIZZLE, kXsSwizzleXYXY, XS_S0,
    XS_INST, Op(IROp::GETGRADIENTS), XS_OPERAND_FLAG, XS_AREA_WORD5, 0x02000200u, XS_MASK, kXsMaskZW, XS_T0, XS_SWIZZLE, kXsSwizzleZWZW, XS_S0,
    XS_INST, Op(IROp::GETGRADIENTS), XS_OPERAND_FLAG, XS_AREA_WORD5, 0x03010301u, XS_MASK, kXsMaskXY, XS_T1, XS_SWIZZLE, kXsSwizzleXYXY, XS_S0,
    XS_INST, Op(IROp::GETGRADIENTS), XS_OPERAND_FLAG, XS_AREA_WORD5, 0x03010301u, XS_MASK, kXsMaskZW, XS_T1, XS_SWIZZLE, kXsSwizzleZWZW, XS_S0,
    XS_INST, Op(IROp::ADD_V), XS_D0, XS_ABS, XS_T0, XS_ABS, XS_T1,
    XS_END,
};
// OXE0 vertex: KILL; OXE0 pixel: CONTINUE, DSX, DSY, FWIDTH, LOD, MOVA, TEXLDD; NEV0 pixel: LOD, MOVA
inline constexpr uint32_t kFail[] = {
    XS_BEGIN,
    XS_FAIL,
    XS_END,
};
// OXE0 vertex: LEN; OXE0 pixel: LEN; NEV0 pixel: LEN
inline constexpr uint32_t kRsqLen[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DOT4_V), XS_T0, XS_S0, XS_S0,
    XS_INST, Op(IROp::MOV_V), XS_T1, XS_T0,
    XS_CALL_RSQ_T0,
    XS_INST, Op(IROp::MUL_V), XS_D0, XS_T1, XS_T0,
    XS_END,
};
// OXE0 vertex: LIT
inline constexpr uint32_t kVertexLit[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::LIT_V), XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_END,
};
// OXE0 vertex: SET
inline constexpr uint32_t kSetOld[] = {
    XS_BEGIN,
    XS_CALL_SET_OLD,
    XS_END,
};
// OXE0 vertex: SIN; OXE0 pixel: SIN
inline constexpr uint32_t kPolynomialSin[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T1, XS_S0,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_VEC4, kSinCosA0, kSinCosA1, kSinCosA2, kSinCosA3, XS_SWIZZLE, kXsSwizzleWZZW, XS_VEC4, kSinCosA0, kSinCosA1, kSinCosA2, kSinCosA3,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_VEC4, kSinCosB0, kSinCosB1, kSinCosB2, kSinCosB3,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_SWIZZLE, kXsSwizzleWZZW, XS_VEC4, kSinCosB0, kSinCosB1, kSinCosB2, kSinCosB3,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_T0,
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_END,
};
// OXE0 vertex: SINCOS; OXE0 pixel: SINCOS
inline constexpr uint32_t kPolynomialSinCos[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T1, XS_S0,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_VEC4, kSinCosA0, kSinCosA1, kSinCosA2, kSinCosA3, XS_SWIZZLE, kXsSwizzleWZZW, XS_VEC4, kSinCosA0, kSinCosA1, kSinCosA2, kSinCosA3,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_VEC4, kSinCosB0, kSinCosB1, kSinCosB2, kSinCosB3,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_SWIZZLE, kXsSwizzleWZZW, XS_VEC4, kSinCosB0, kSinCosB1, kSinCosB2, kSinCosB3,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskX, XS_T0, XS_NEG, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_VEC4, kSinCosB0, kSinCosB1, kSinCosB2, kSinCosB3,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskXY, XS_D0, XS_T0,
    XS_END,
};
// OXE0 vertex: SQRT; OXE0 pixel: SQRT; NEV0 pixel: SQRT
inline constexpr uint32_t kRsqSqrt[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T0, XS_S0,
    XS_CALL_RSQ_T0,
    XS_INST, Op(IROp::MUL_V), XS_D0, XS_S0, XS_T0,
    XS_END,
};
// OXE0 vertex: TAN; OXE0 pixel: TAN
// The angle is w throughout: squaring it from z would mix two channels of the
// source into one polynomial.
inline constexpr uint32_t kPolynomialTan[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T1, XS_S0,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskW, XS_T2, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_VEC4, kSinCosB0, kSinCosB1, kSinCosB2, kSinCosB3,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_VEC4, kSinCosA0, kSinCosA1, kSinCosA2, kSinCosA3, XS_SWIZZLE, kXsSwizzleWZZW, XS_VEC4, kSinCosA0, kSinCosA1, kSinCosA2, kSinCosA3,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_VEC4, kSinCosB0, kSinCosB1, kSinCosB2, kSinCosB3,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_VEC4, kSinCosB0, kSinCosB1, kSinCosB2, kSinCosB3,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T2,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskY, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0, XS_NEG, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_VEC4, kSinCosB0, kSinCosB1, kSinCosB2, kSinCosB3,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskY, XS_T0, XS_T0, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::MUL_V), XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_END,
};
// OXE0 vertex: TEXLD, TEXLDD; OXE0 pixel: TEXLD; NEV0 pixel: TEXLD
inline constexpr uint32_t kTexldFetch[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::FETCHTEXTUREMAP), XS_TEXTURE_STAGE, XS_D0_TEMP, XS_S0,
    XS_END,
};
// OXE0 vertex: TEXLDB; OXE0 pixel: TEXLDB
inline constexpr uint32_t kTexldb[] = {
    XS_BEGIN,
    XS_TEXLDB,
    XS_END,
};
// OXE0 vertex: TRC
inline constexpr uint32_t kVertexTrunc[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T0, XS_S0,
    XS_INST, Op(IROp::FRACT_V), XS_T1, XS_ABS, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_T2, XS_T0, XS_NEG, XS_T1,
    XS_INST, Op(IROp::ADD_V), XS_T3, XS_T0, XS_T1,
    XS_INST, Op(IROp::SETGT_V), XS_T4, XS_T0, XS_FLOAT, Float(0.0f),
    XS_INST, Op(IROp::ADD_V), XS_T5, XS_FLOAT, Float(1.0f), XS_NEG, XS_T4,
    XS_INST, Op(IROp::MUL_V), XS_T5, XS_T5, XS_T3,
    XS_INST, Op(IROp::MULADD_V), XS_D0, XS_T2, XS_T4, XS_T5,
    XS_END,
};
// OXE0 vertex: DXSINCOS; OXE0 pixel: DXSINCOS
inline constexpr uint32_t kPolynomialDxSinCos[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T1, XS_S0,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskZ, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_S1, XS_SWIZZLE, kXsSwizzleWZZW, XS_S1,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_S2,
    XS_INST, Op(IROp::MULADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0, XS_SWIZZLE, kXsSwizzleWZZW, XS_S2,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskX, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T1,
    XS_INST, Op(IROp::MUL_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskXY, XS_T0, XS_T0, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_MASK, kXsMaskX, XS_T0, XS_NEG, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0, XS_SWIZZLE, kXsSwizzleZZZZ, XS_S2,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskXY, XS_D0, XS_T0,
    XS_END,
};
// OXE0 pixel: EXPP; NEV0 pixel: EXPP
inline constexpr uint32_t kPixelExpp[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T0, XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::FRACT_V), XS_T1, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_T1, XS_T0, XS_NEG, XS_T1,
    XS_INST, Op(IROp::EXP), XS_MASK, kXsMaskX, XS_D0, XS_SWIZZLE, kXsSwizzleXXXX, XS_T1,
    XS_INST, Op(IROp::FRACT_V), XS_MASK, kXsMaskY, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::EXP), XS_MASK, kXsMaskZ, XS_D0, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskW, XS_D0, XS_FLOAT, Float(1.0f),
    XS_END,
};
// OXE0 pixel: KILL; NEV0 pixel: KILL
inline constexpr uint32_t kKillFetch[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::FETCHTEXTUREMAPKILL), XS_RESOURCE_ID, XS_KN, XS_S0,
    XS_END,
};
// OXE0 pixel: LIT; NEV0 pixel: LIT
inline constexpr uint32_t kPixelLit[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MIN_V), XS_T0, XS_FLOAT, Float(128.0f), XS_SWIZZLE, kXsSwizzleWWWW, XS_S0,
    XS_INST, Op(IROp::MAX_V), XS_T0, XS_FLOAT, Float(-128.0f), XS_T0,
    XS_INST, Op(IROp::MOV_V), XS_MASK, kXsMaskXW, XS_T3, XS_FLOAT, Float(1.0f),
    XS_INST, Op(IROp::MAX_V), XS_MASK, kXsMaskY, XS_T3, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_FLOAT, Float(0.0f),
    XS_INST, Op(IROp::LOG_IEEE), XS_T1, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0,
    XS_INST, Op(IROp::MUL_V), XS_T1, XS_T1, XS_T0,
    XS_INST, Op(IROp::EXP), XS_T1, XS_T1,
    XS_INST, Op(IROp::CNDGT_V), XS_T2, XS_SWIZZLE, kXsSwizzleXXXX, XS_S0, XS_T1, XS_FLOAT, Float(0.0f),
    XS_INST, Op(IROp::CNDGT_V), XS_MASK, kXsMaskZ, XS_T3, XS_SWIZZLE, kXsSwizzleYYYY, XS_S0, XS_T2, XS_FLOAT, Float(0.0f),
    XS_INST, Op(IROp::MOV_V), XS_D0, XS_T3,
    XS_END,
};
// OXE0 pixel: MOD; NEV0 pixel: MOD
inline constexpr uint32_t kPixelMod[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T0, XS_S1,
    XS_INST, Op(IROp::MOV_V), XS_T2, XS_S0,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskX, XS_T1, XS_ABS, XS_SWIZZLE, kXsSwizzleXXXX, XS_T0,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskY, XS_T1, XS_ABS, XS_SWIZZLE, kXsSwizzleYYYY, XS_T0,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskZ, XS_T1, XS_ABS, XS_SWIZZLE, kXsSwizzleZZZZ, XS_T0,
    XS_INST, Op(IROp::RECIP_IEEE), XS_MASK, kXsMaskW, XS_T1, XS_ABS, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::MUL_V), XS_T1, XS_ABS, XS_T2, XS_T1,
    XS_INST, Op(IROp::FRACT_V), XS_T4, XS_T1,
    XS_INST, Op(IROp::ADD_V), XS_T1, XS_T1, XS_NEG, XS_T4,
    XS_INST, Op(IROp::MULADD_V), XS_T1, XS_NEG, XS_ABS, XS_T0, XS_T1, XS_ABS, XS_T2,
    XS_INST, Op(IROp::ADD_V), XS_T3, XS_T1, XS_NEG, XS_ABS, XS_T0,
    XS_INST, Op(IROp::SETGE_V), XS_T4, XS_T1, XS_ABS, XS_T0,
    XS_INST, Op(IROp::CNDE_V), XS_T4, XS_T4, XS_T1, XS_T3,
    XS_INST, Op(IROp::ADD_V), XS_T3, XS_T4, XS_ABS, XS_T0,
    XS_INST, Op(IROp::CNDGT_V), XS_T4, XS_NEG, XS_T4, XS_T3, XS_T4,
    XS_INST, Op(IROp::CNDGT_V), XS_T4, XS_NEG, XS_S0, XS_NEG, XS_T4, XS_T4,
    XS_INST, Op(IROp::CNDE_V), XS_D0, XS_T0, XS_T2, XS_T4,
    XS_END,
};
// OXE0 pixel: SGN; NEV0 pixel: SGN
inline constexpr uint32_t kPixelSgn[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::CNDGT_V), XS_T1, XS_S0, XS_FLOAT, Float(1.0f), XS_FLOAT, Float(0.0f),
    XS_INST, Op(IROp::CNDGT_V), XS_T2, XS_NEG, XS_S0, XS_FLOAT, Float(-1.0f), XS_FLOAT, Float(0.0f),
    XS_INST, Op(IROp::ADD_V), XS_D0, XS_T1, XS_T2,
    XS_END,
};
// OXE0 pixel: TRC; NEV0 pixel: TRC
inline constexpr uint32_t kPixelTrunc[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MOV_V), XS_T0, XS_S0,
    XS_INST, Op(IROp::FRACT_V), XS_T1, XS_ABS, XS_T0,
    XS_INST, Op(IROp::ADD_V), XS_T2, XS_T0, XS_NEG, XS_T1,
    XS_INST, Op(IROp::ADD_V), XS_T3, XS_T0, XS_T1,
    XS_INST, Op(IROp::CNDGT_V), XS_D0, XS_T0, XS_T2, XS_T3,
    XS_END,
};
// NEV0 pixel: COS
inline constexpr uint32_t kNev0Cos[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T1, XS_S0, XS_FLOAT, Float(0.159154937f),
    XS_INST, Op(IROp::COS), XS_D0, XS_T1,
    XS_END,
};
// NEV0 pixel: DSX
inline constexpr uint32_t kNev0Dsx[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DSX_V), XS_D0, XS_S0, XS_SRC1_SWIZZLE_MOVE, XS_NEG, XS_VEC4, Float(1.0f), Float(1.0f), Float(1.0f), Float(1.0f),
    XS_END,
};
// NEV0 pixel: DSY
inline constexpr uint32_t kNev0Dsy[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DSY_V), XS_D0, XS_S0, XS_SRC1_SWIZZLE_MOVE, XS_NEG, XS_VEC4, Float(1.0f), Float(1.0f), Float(1.0f), Float(1.0f),
    XS_END,
};
// NEV0 pixel: FWIDTH
inline constexpr uint32_t kNev0Fwidth[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::DSX_V), XS_T0, XS_S0, XS_NEG, XS_VEC4, Float(1.0f), Float(1.0f), Float(1.0f), Float(1.0f),
    XS_INST, Op(IROp::DSY_V), XS_T1, XS_S0, XS_NEG, XS_VEC4, Float(1.0f), Float(1.0f), Float(1.0f), Float(1.0f),
    XS_INST, Op(IROp::ADD_V), XS_D0, XS_ABS, XS_T0, XS_ABS, XS_T1,
    XS_END,
};
// NEV0 pixel: SIN
inline constexpr uint32_t kNev0Sin[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T1, XS_S0, XS_FLOAT, Float(0.159154937f),
    XS_INST, Op(IROp::SIN), XS_D0, XS_T1,
    XS_END,
};
// NEV0 pixel: SINCOS, DXSINCOS
inline constexpr uint32_t kNev0SinCos[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T1, XS_S0, XS_FLOAT, Float(0.159154937f),
    XS_INST, Op(IROp::COS), XS_MASK, kXsMaskX, XS_D0, XS_T1,
    XS_INST, Op(IROp::SIN), XS_MASK, kXsMaskY, XS_D0, XS_T1,
    XS_END,
};
// NEV0 pixel: TAN
inline constexpr uint32_t kNev0Tan[] = {
    XS_BEGIN,
    XS_INST, Op(IROp::MUL_V), XS_T0, XS_S0, XS_FLOAT, Float(0.159154937f),
    XS_INST, Op(IROp::SIN), XS_T1, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::COS), XS_T2, XS_SWIZZLE, kXsSwizzleWWWW, XS_T0,
    XS_INST, Op(IROp::RECIP_IEEE), XS_T2, XS_SWIZZLE, kXsSwizzleXXXX, XS_T2,
    XS_INST, Op(IROp::MUL_V), XS_D0, XS_T1, XS_T2,
    XS_END,
};
// NEV0 pixel: TEXLDB
inline constexpr uint32_t kNev0Texldb[] = {
    XS_BEGIN,
    XS_TEXLDB_NEV0, // the NEV0 form takes the lod fetch where bit 25 asks for it

    XS_END,
};
// NEV0 pixel: TEXLDD
inline constexpr uint32_t kNev0Texldd[] = {
    XS_BEGIN,
    XS_TEXLDD,
    XS_END,
};

// clang-format on

} // namespace sc::expansion_library
