// Expansion scripts: the programs of 32-bit words that the IL-to-IR translation
// runs for a conversion record of kind PROCESS_EXPANSION. A record names its
// script by id; the script library maps ids to words, so a table row and the
// words it runs are written apart and rows can share one script.
//
// Word format: each step is one script opcode, some followed by inline argument
// words (ExpansionScriptArgumentWords). A script starts with XS_BEGIN and ends
// with XS_END. An instruction is begun by XS_INST and completes when its last
// operand is filled; the modifiers of an operand (XS_MASK, XS_SWIZZLE, XS_NEG,
// XS_ABS) come before the operand code they modify.
#pragma once

#include <cstdint>

namespace sc {

// Script opcodes (1-122). A value outside this list stops a script.
enum XsOp : uint32_t {
    XS_D0 = 2,
    XS_D0_1 = 3,
    XS_D0_2 = 4,
    XS_D0_3 = 5,
    XS_D0_TEMP = 6,
    XS_S0 = 7,
    XS_S0_COPY = 8,
    XS_S0_1 = 9,
    XS_S0_2 = 10,
    XS_S0_3 = 11,
    XS_S1 = 12,
    XS_S1_1 = 13,
    XS_S1_2 = 14,
    XS_S1_3 = 15,
    XS_S2 = 16,
    XS_S0_ALIAS = 17, // a second code for XS_S0
    XS_ABS = 18,
    XS_BEGIN = 19,
    XS_CALL_LOG = 20,
    XS_CALL_LOGP = 21,
    XS_CALL_LN = 22,
    XS_BREAK = 23,
    XS_BREAK_CONSTRUCT = 25,
    XS_SWIZZLE = 32,
    XS_MASK = 33,
    XS_CALL_CMP = 34,
    XS_CMPVALUE = 35,
    XS_CALL_CMPMASK = 36,
    XS_CONTINUE = 37,
    XS_ELSE = 39,
    XS_REGION_ELSE = 40,
    XS_ENDIF = 41,
    XS_REGION_END = 42,
    XS_END = 43,
    XS_SAMPLE = 45,
    XS_TEXLDB = 46,
    XS_TEXLDB_NEV0 = 47,
    XS_TEXLDD = 48,
    XS_VEC4 = 49,
    XS_COND = 50,
    XS_OPEN_IF = 51,
    XS_KN = 53,
    XS_ENDLOOP = 54,
    XS_LOOP = 55,
    XS_INST = 56,
    XS_OPERAND_FLAG = 57,
    XS_NEG = 62,
    XS_NOP = 65,
    XS_FLOAT = 67,
    XS_CALL_RCP_X = 68,
    XS_CALL_RCP_Y = 69,
    XS_CALL_RCP_Z = 70,
    XS_CALL_RCP_W = 71,
    XS_CALL_RCP = 72,
    XS_CALL_RSQ = 73,
    XS_CALL_RSQ_T0 = 74,
    XS_CALL_RSQ_T0_2 = 75,
    XS_CALL_REFLECT = 76,
    XS_CALL_SET = 79,
    XS_TEXTURE_STAGE = 82,
    XS_RESOURCE_ID = 83,
    XS_CALL_SET_OLD = 84,
    XS_MARK_ADDRESS = 85,
    XS_LIST_B = 86,
    XS_T0 = 87,
    XS_T1 = 88,
    XS_T2 = 89,
    XS_T3 = 90,
    XS_T4 = 91,
    XS_T5 = 92,
    XS_T6 = 93,
    XS_T7 = 94,
    XS_T8 = 95,
    XS_IF = 98,
    XS_FAIL = 108,
    XS_SRC1_SWIZZLE_MOVE = 109,
    XS_INT = 110,
    XS_REPEAT_ENDIF = 112,
    XS_AREA_WORD5 = 113,
    XS_LDS_SIZE = 116,
    XS_T_BID = 118,
    XS_INTERNAL_CONST = 119,
    XS_LDS_WAVE_BYTES = 120,
    XS_LDS_MODE = 121,
    XS_LDS = 122,
};

inline constexpr uint32_t kXsOpcodeLimit = 123;

// Whether a word is a script opcode; the others stop a script.
constexpr bool IsXsOpcode(uint32_t word) {
    switch (word) {
        case XS_D0:
        case XS_D0_1:
        case XS_D0_2:
        case XS_D0_3:
        case XS_D0_TEMP:
        case XS_S0:
        case XS_S0_COPY:
        case XS_S0_1:
        case XS_S0_2:
        case XS_S0_3:
        case XS_S1:
        case XS_S1_1:
        case XS_S1_2:
        case XS_S1_3:
        case XS_S2:
        case XS_S0_ALIAS:
        case XS_ABS:
        case XS_BEGIN:
        case XS_CALL_LOG:
        case XS_CALL_LOGP:
        case XS_CALL_LN:
        case XS_BREAK:
        case XS_BREAK_CONSTRUCT:
        case XS_SWIZZLE:
        case XS_MASK:
        case XS_CALL_CMP:
        case XS_CMPVALUE:
        case XS_CALL_CMPMASK:
        case XS_CONTINUE:
        case XS_ELSE:
        case XS_REGION_ELSE:
        case XS_ENDIF:
        case XS_REGION_END:
        case XS_END:
        case XS_SAMPLE:
        case XS_TEXLDB:
        case XS_TEXLDB_NEV0:
        case XS_TEXLDD:
        case XS_VEC4:
        case XS_COND:
        case XS_OPEN_IF:
        case XS_KN:
        case XS_ENDLOOP:
        case XS_LOOP:
        case XS_INST:
        case XS_OPERAND_FLAG:
        case XS_NEG:
        case XS_NOP:
        case XS_FLOAT:
        case XS_CALL_RCP_X:
        case XS_CALL_RCP_Y:
        case XS_CALL_RCP_Z:
        case XS_CALL_RCP_W:
        case XS_CALL_RCP:
        case XS_CALL_RSQ:
        case XS_CALL_RSQ_T0:
        case XS_CALL_RSQ_T0_2:
        case XS_CALL_REFLECT:
        case XS_CALL_SET:
        case XS_TEXTURE_STAGE:
        case XS_RESOURCE_ID:
        case XS_CALL_SET_OLD:
        case XS_MARK_ADDRESS:
        case XS_LIST_B:
        case XS_T0:
        case XS_T1:
        case XS_T2:
        case XS_T3:
        case XS_T4:
        case XS_T5:
        case XS_T6:
        case XS_T7:
        case XS_T8:
        case XS_IF:
        case XS_FAIL:
        case XS_SRC1_SWIZZLE_MOVE:
        case XS_INT:
        case XS_REPEAT_ENDIF:
        case XS_AREA_WORD5:
        case XS_LDS_SIZE:
        case XS_T_BID:
        case XS_INTERNAL_CONST:
        case XS_LDS_WAVE_BYTES:
        case XS_LDS_MODE:
        case XS_LDS: return true;
        default: return false;
    }
}

// Inline argument words that follow a script opcode. XS_CMPVALUE takes the next
// word as its argument only when the instruction has a compare value; it is
// counted as none here, the word being an operand code of its own.
constexpr uint32_t ExpansionScriptArgumentWords(uint32_t op) {
    switch (op) {
        case XS_INST:
        case XS_FLOAT:
        case XS_INT:
        case XS_SWIZZLE:
        case XS_MASK:
        case XS_COND:
        case XS_OPEN_IF:
        case XS_AREA_WORD5: return 1;
        case XS_VEC4: return 4;
        default: return 0;
    }
}

// Selector words of XS_SWIZZLE (one byte per channel, x first) and mask words of
// XS_MASK (one byte per channel: 0 written, 1 not written).
inline constexpr uint32_t kXsSwizzleIdentity = 0x03020100u;
inline constexpr uint32_t kXsSwizzleXXXX = 0x00000000u;
inline constexpr uint32_t kXsSwizzleYYYY = 0x01010101u;
inline constexpr uint32_t kXsSwizzleZZZZ = 0x02020202u;
inline constexpr uint32_t kXsSwizzleWWWW = 0x03030303u;
inline constexpr uint32_t kXsMaskX = 0x01010100u;
inline constexpr uint32_t kXsMaskY = 0x01010001u;
inline constexpr uint32_t kXsMaskZ = 0x01000101u;
inline constexpr uint32_t kXsMaskW = 0x00010101u;

// A selector word from the source channel each destination channel reads (0-3).
constexpr uint32_t XsSwizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 8 | z << 16 | w << 24; }
// A mask word from the channels written.
constexpr uint32_t XsMask(bool x, bool y, bool z, bool w) {
    return (x ? 0u : 1u) | (y ? 0u : 1u) << 8 | (z ? 0u : 1u) << 16 | (w ? 0u : 1u) << 24;
}

inline constexpr uint32_t kXsSwizzleXYXY = XsSwizzle(0, 1, 0, 1);
inline constexpr uint32_t kXsSwizzleZWZW = XsSwizzle(2, 3, 2, 3);
inline constexpr uint32_t kXsSwizzleWZZW = XsSwizzle(3, 2, 2, 3);
inline constexpr uint32_t kXsSwizzleYZXW = XsSwizzle(1, 2, 0, 3);
inline constexpr uint32_t kXsSwizzleZXYW = XsSwizzle(2, 0, 1, 3);
inline constexpr uint32_t kXsSwizzleWWZW = XsSwizzle(3, 3, 2, 3);
inline constexpr uint32_t kXsSwizzleYXXW = XsSwizzle(1, 0, 0, 3);
inline constexpr uint32_t kXsSwizzleZZYY = XsSwizzle(2, 2, 1, 1);
inline constexpr uint32_t kXsSwizzleXYYZ = XsSwizzle(0, 1, 1, 2);
inline constexpr uint32_t kXsSwizzleZYYW = XsSwizzle(2, 1, 1, 3);
inline constexpr uint32_t kXsSwizzleXXYZ = XsSwizzle(0, 0, 1, 2);
inline constexpr uint32_t kXsSwizzleZZYW = XsSwizzle(2, 2, 1, 3);
inline constexpr uint32_t kXsSwizzleWWWZ = XsSwizzle(3, 3, 3, 2);
inline constexpr uint32_t kXsSwizzleXYZZ = XsSwizzle(0, 1, 2, 2);
inline constexpr uint32_t kXsSwizzleYXXX = XsSwizzle(1, 0, 0, 0);
inline constexpr uint32_t kXsMaskXY = XsMask(true, true, false, false);
inline constexpr uint32_t kXsMaskXYZ = XsMask(true, true, true, false);
inline constexpr uint32_t kXsMaskXW = XsMask(true, false, false, true);
inline constexpr uint32_t kXsMaskZW = XsMask(false, false, true, true);
inline constexpr uint32_t kXsMaskXZW = XsMask(true, false, true, true);

// The argument of XS_OPEN_IF: how the region's condition is built.
inline constexpr uint32_t kXsIfNotZero = 101;        // IR_CMP1S on source 0 (ifnz)
inline constexpr uint32_t kXsIfFloatCompare = 102;   // the target's float condition on sources 0 and 1
inline constexpr uint32_t kXsIfLogicalZero = 103;    // IR_CMP1D, compare kind 6
inline constexpr uint32_t kXsIfLogicalNotZero = 104; // IR_CMP1D, compare kind 7
inline constexpr uint32_t kXsIfCase = 111;           // the switch value against the case token

// The argument of XS_COND: the truth value it pushes.
inline constexpr uint32_t kXsCondBit18 = 64; // bit 18 of the opcode token
inline constexpr uint32_t kXsCondBit24 = 97; // bit 24 of the opcode token
inline constexpr uint32_t kXsCondTrue = 105;
inline constexpr uint32_t kXsCondLdsShared = 115;  // relative sharing, in the token or declared
inline constexpr uint32_t kXsCondLdsPerWave = 117; // not shared, and the group's share within 2048

// What operand codes 2-17 fill a slot from: the IL operand, its replica, and how
// constants and partial writes are handled.
enum class XsOperand : uint8_t { Destination, Source0, Source1, Source2 };
enum : uint8_t {
    kXsOperandThroughTemp = 0x1,  // a partial write goes through a temporary
    kXsOperandCopyConstant = 0x2, // a constant source is first copied into a temporary
};
struct XsOperandCode {
    XsOperand operand;
    uint8_t replica;
    uint8_t flags;
};
// clang-format off
inline constexpr XsOperandCode kXsOperandCodes[16] = {
    {XsOperand::Destination, 0, 0},                      // XS_D0
    {XsOperand::Destination, 1, 0},                      // XS_D0_1
    {XsOperand::Destination, 2, 0},                      // XS_D0_2
    {XsOperand::Destination, 3, 0},                      // XS_D0_3
    {XsOperand::Destination, 0, kXsOperandThroughTemp},  // XS_D0_TEMP
    {XsOperand::Source0, 0, 0},                          // XS_S0
    {XsOperand::Source0, 0, kXsOperandCopyConstant},     // XS_S0_COPY
    {XsOperand::Source0, 1, 0},                          // XS_S0_1
    {XsOperand::Source0, 2, 0},                          // XS_S0_2
    {XsOperand::Source0, 3, 0},                          // XS_S0_3
    {XsOperand::Source1, 0, 0},                          // XS_S1
    {XsOperand::Source1, 1, 0},                          // XS_S1_1
    {XsOperand::Source1, 2, 0},                          // XS_S1_2
    {XsOperand::Source1, 3, 0},                          // XS_S1_3
    {XsOperand::Source2, 0, 0},                          // XS_S2
    {XsOperand::Source0, 0, 0},                          // XS_S0_ALIAS
};
// clang-format on

constexpr bool IsXsOperandCode(uint32_t op) { return op >= XS_D0 && op <= XS_S0_ALIAS; }
// The entry of an operand code 2-17.
constexpr const XsOperandCode& XsOperandCodeOf(uint32_t op) {
    return kXsOperandCodes[IsXsOperandCode(op) ? op - XS_D0 : 0];
}

// Script ids. Each IL opcode 0-249 has the id of its unified-table script
// (ExpansionScriptOf); the named ids above them are the scripts that other
// tables and the per-shader preparation use instead, the shared forms that
// scripts call, and the sub-scripts of the construct opcodes.
enum class ExpansionScriptId : uint32_t {
    None = 0,
    // 1 + IL opcode: the unified table's script of that opcode.
    FirstNamed = 256,
    // Integer shifts on the amount as given (every unified kind but 5).
    ShlUnmasked = FirstNamed,
    ShrUnmasked,
    UShrUnmasked,
    // Trigonometry of the second and third generation: angles scaled by 1/(2 pi).
    SinScaled,
    CosScaled,
    SinCosScaled, // IL_OP_SINCOS and IL_OP_DXSINCOS
    SinVecScaled,
    CosVecScaled,
    TanScaled,
    // Rows of the older families' tables.
    Fail,             // fatal error 13
    PolynomialSin,    // OXE0 vertex and pixel
    PolynomialCos,    // OXE0 vertex and pixel
    PolynomialSinCos, // OXE0 vertex and pixel
    PolynomialTan,    // OXE0 vertex and pixel
    PolynomialDxSinCos,
    RsqSqrt, // through a reciprocal square root and a multiply
    RsqLen,
    RsqDist,
    FractFloor,
    VertexTrunc,
    PixelTrunc,
    VertexCmp,
    VertexExpp,
    VertexFaceforward,
    VertexFwidth,
    VertexLit,
    SetOld,
    PixelExpp,
    PixelLit,
    PixelMod,
    PixelSgn,
    KillFetch,
    TexldFetch,
    Texldb,
    Nev0Sin,
    Nev0Cos,
    Nev0SinCos, // IL_OP_SINCOS and IL_OP_DXSINCOS
    Nev0Tan,
    Nev0Dsx,
    Nev0Dsy,
    Nev0Fwidth,
    Nev0Texldb,
    Nev0Texldd,
    // The shared forms that the call opcodes choose by the control field
    // (ExpansionForms.h): reciprocal and logarithm by the zero-operand mode,
    // reflect by bit 0, compare and set by the relational code.
    LogClamp,
    LogIeee,
    LogpClamp,
    LogpIeee,
    LnClamp,
    LnIeee,
    RcpXClamp,
    RcpXFf,
    RcpXIeee,
    RcpYClamp,
    RcpYFf,
    RcpYIeee,
    RcpZClamp,
    RcpZFf,
    RcpZIeee,
    RcpWClamp,
    RcpWFf,
    RcpWIeee,
    RcpClamp,
    RcpFf,
    RcpIeee,
    RsqClamp,
    RsqFf,
    RsqIeee,
    RsqT0Clamp,
    RsqT0Ff,
    RsqT0Ieee,
    ReflectUnit,   // control bit 0 clear
    ReflectScaled, // control bit 0 set: scaled by the normal's squared length
    CmpNe,
    CmpEq,
    CmpGe,
    CmpGt,
    CmpLe,
    CmpLt,
    CmpMaskNe,
    CmpMaskEq,
    CmpMaskGe,
    CmpMaskGt,
    CmpMaskLe,
    CmpMaskLt,
    SetNe, // set opcodes, where the target has them (Capability77)
    SetEq,
    SetGe,
    SetGt,
    SetLe,
    SetLt,
    SetSelectNe, // selects of 0.0 and 1.0 on the difference
    SetSelectEq,
    SetSelectGe,
    SetSelectGt,
    SetSelectLe,
    SetSelectLt,
    SetOldNe, // the older set form's (in)equality on the difference
    SetOldEq,
    // The one-opcode sub-scripts that break construct and repeat endif call.
    RegionBreak,
    RegionElse,
    RegionEnd,
    Limit,
};

inline constexpr uint32_t kExpansionScriptIdCount = static_cast<uint32_t>(ExpansionScriptId::Limit);

// The unified table's script of an IL opcode 0-249.
constexpr ExpansionScriptId ExpansionScriptOf(uint32_t ilOpcode) {
    return ilOpcode < 250 ? static_cast<ExpansionScriptId>(1 + ilOpcode) : ExpansionScriptId::None;
}

struct ExpansionScriptWords {
    const uint32_t* words = nullptr;
    uint32_t count = 0; // 0: not in the library
};

// The words of a script; empty for None, for an id out of range and for a script
// the library does not hold.
ExpansionScriptWords GetExpansionScript(ExpansionScriptId id);

} // namespace sc
