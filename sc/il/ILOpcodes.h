// IL opcode numbering and the per-opcode layout facts shared by the text
// translator, the binary validator and the binary reader.
#pragma once

#include <cstdint>

namespace tevcl::il {

// Opcode field (bits 0-15) of an IL opcode token.
enum class ILOpcode : uint32_t {
    IL_OP_UNKNOWN = 0,
    IL_OP_ABS = 1,
    IL_OP_ACOS = 2,
    IL_OP_ADD = 3,
    IL_OP_ASIN = 4,
    IL_OP_ATAN = 5,
    IL_OP_BREAK = 6,
    IL_OP_BREAKC = 7,
    IL_OP_CALL = 8,
    IL_OP_CALLNZ = 9,
    IL_OP_CLAMP = 10,
    IL_OP_CLG = 11,
    IL_OP_CMOV = 12,
    IL_OP_CMP = 13,
    IL_OP_COLORCLAMP = 14,
    IL_OP_COMMENT = 15,
    IL_OP_CONTINUE = 16,
    IL_OP_CONTINUEC = 17,
    IL_OP_COS = 18,
    IL_OP_CRS = 19,
    IL_OP_DCLARRAY = 20,
    IL_OP_DCLDEF = 21,
    IL_OP_DCLPI = 22,
    IL_OP_DCLPIN = 23,
    IL_OP_DCLPP = 24,
    IL_OP_DCLPT = 25,
    IL_OP_DCLV = 26,
    IL_OP_DCLVOUT = 27,
    IL_OP_DEF = 28,
    IL_OP_DEFB = 29,
    IL_OP_DET = 30,
    IL_OP_DIST = 31,
    IL_OP_DIV = 32,
    IL_OP_DP2ADD = 33,
    IL_OP_DP3 = 34,
    IL_OP_DP4 = 35,
    IL_OP_DST = 36,
    IL_OP_DSX = 37,
    IL_OP_DSY = 38,
    IL_OP_ELSE = 39,
    IL_OP_END = 40,
    IL_OP_ENDIF = 41,
    IL_OP_ENDLOOP = 42,
    IL_OP_ENDMAIN = 43,
    IL_OP_EXN = 44,
    IL_OP_EXP = 45,
    IL_OP_EXPP = 46,
    IL_OP_FACEFORWARD = 47,
    IL_OP_FLR = 48,
    IL_OP_FRC = 49,
    IL_OP_FUNC = 50,
    IL_OP_FWIDTH = 51,
    IL_OP_IFC = 52,
    IL_OP_IFNZ = 53,
    IL_OP_INITV = 54,
    IL_OP_KILL = 55,
    IL_OP_LEN = 56,
    IL_OP_LIT = 57,
    IL_OP_LN = 58,
    IL_OP_LOD = 59,
    IL_OP_LOG = 60,
    IL_OP_LOGP = 61,
    IL_OP_LOOP = 62,
    IL_OP_LRP = 63,
    IL_OP_MAD = 64,
    IL_OP_MAX = 65,
    IL_OP_MEMEXPORT = 66,
    IL_OP_MEMIMPORT = 67,
    IL_OP_MIN = 68,
    IL_OP_MMUL = 69,
    IL_OP_MOD = 70,
    IL_OP_MOV = 71,
    IL_OP_MOVA = 72,
    IL_OP_MUL = 73,
    IL_OP_NOISE = 74,
    IL_OP_NOP = 75,
    IL_OP_NRM = 76,
    IL_OP_PIREDUCE = 77,
    IL_OP_POW = 78,
    IL_OP_PRECOMP = 79,
    IL_OP_PROJECT = 80,
    IL_OP_RCP = 81,
    IL_OP_REFLECT = 82,
    IL_OP_RET = 83,
    IL_OP_RND = 84,
    IL_OP_RSQ = 85,
    IL_OP_SET = 86,
    IL_OP_SGN = 87,
    IL_OP_SIN = 88,
    IL_OP_SINCOS = 89,
    IL_OP_SQRT = 90,
    IL_OP_SUB = 91,
    IL_OP_TAN = 92,
    IL_OP_TEXLD = 93,
    IL_OP_TEXLDB = 94,
    IL_OP_TEXLDD = 95,
    IL_OP_TEXLDMS = 96,
    IL_OP_TEXWEIGHT = 97,
    IL_OP_TRANSPOSE = 98,
    IL_OP_TRC = 99,
    IL_OP_DXSINCOS = 100,
    IL_OP_BREAK_LOGICALZ = 101,
    IL_OP_BREAK_LOGICALNZ = 102,
    IL_OP_CALL_LOGICALZ = 103,
    IL_OP_CALL_LOGICALNZ = 104,
    IL_OP_CASE = 105,
    IL_OP_CONTINUE_LOGICALZ = 106,
    IL_OP_CONTINUE_LOGICALNZ = 107,
    IL_OP_DEFAULT = 108,
    IL_OP_ENDSWITCH = 109,
    IL_OP_ENDINLINEFUNC = 110,
    IL_OP_IF_LOGICALZ = 111,
    IL_OP_IF_LOGICALNZ = 112,
    IL_OP_WHILE = 113,
    IL_OP_SWITCH = 114,
    IL_OP_RET_DYN = 115,
    IL_OP_RET_LOGICALZ = 116,
    IL_OP_RET_LOGICALNZ = 117,
    IL_DCL_CONST_BUFFER = 118,
    IL_DCL_INDEXED_TEMP_ARRAY = 119,
    IL_DCL_INPUT_PRIMITIVE = 120,
    IL_DCL_LITERAL = 121,
    IL_DCL_MAX_OUTPUT_VERTEX_COUNT = 122,
    IL_DCL_ODEPTH = 123,
    IL_DCL_OUTPUT_TOPOLOGY = 124,
    IL_DCL_OUTPUT = 125,
    IL_DCL_INPUT = 126,
    IL_DCL_VPRIM = 127,
    IL_DCL_RESOURCE = 128,
    IL_OP_CUT = 129,
    IL_OP_DISCARD_LOGICALZ = 130,
    IL_OP_DISCARD_LOGICALNZ = 131,
    IL_OP_EMIT = 132,
    IL_OP_EMIT_THEN_CUT = 133,
    IL_OP_LOAD = 134,
    IL_OP_RESINFO = 135,
    IL_OP_SAMPLE = 136,
    IL_OP_SAMPLE_B = 137,
    IL_OP_SAMPLE_G = 138,
    IL_OP_SAMPLE_L = 139,
    IL_OP_SAMPLE_C = 140,
    IL_OP_SAMPLE_C_LZ = 141,
    IL_OP_I_NOT = 142,
    IL_OP_I_OR = 143,
    IL_OP_I_XOR = 144,
    IL_OP_I_ADD = 145,
    IL_OP_I_MAD = 146,
    IL_OP_I_MAX = 147,
    IL_OP_I_MIN = 148,
    IL_OP_I_MUL = 149,
    IL_OP_I_MUL_HIGH = 150,
    IL_OP_I_EQ = 151,
    IL_OP_I_GE = 152,
    IL_OP_I_LT = 153,
    IL_OP_I_NEGATE = 154,
    IL_OP_I_NE = 155,
    IL_OP_I_SHL = 156,
    IL_OP_I_SHR = 157,
    IL_OP_U_SHR = 158,
    IL_OP_U_DIV = 159,
    IL_OP_U_MOD = 160,
    IL_OP_U_MAD = 161,
    IL_OP_U_MAX = 162,
    IL_OP_U_MIN = 163,
    IL_OP_U_LT = 164,
    IL_OP_U_GE = 165,
    IL_OP_U_MUL = 166,
    IL_OP_U_MUL_HIGH = 167,
    IL_OP_FTOI = 168,
    IL_OP_FTOU = 169,
    IL_OP_ITOF = 170,
    IL_OP_UTOF = 171,
    IL_OP_AND = 172,
    IL_OP_CMOV_LOGICAL = 173,
    IL_OP_EQ = 174,
    IL_OP_EXP_VEC = 175,
    IL_OP_GE = 176,
    IL_OP_LOG_VEC = 177,
    IL_OP_LT = 178,
    IL_OP_NE = 179,
    IL_OP_ROUND_NEAR = 180,
    IL_OP_ROUND_NEG_INF = 181,
    IL_OP_ROUND_PLUS_INF = 182,
    IL_OP_ROUND_ZERO = 183,
    IL_OP_RSQ_VEC = 184,
    IL_OP_SIN_VEC = 185,
    IL_OP_COS_VEC = 186,
    IL_OP_SQRT_VEC = 187,
    IL_OP_DP2 = 188,
    IL_OP_INV_MOV = 189,
    IL_OP_SCATTER = 190,
    IL_OP_D_FREXP = 191,
    IL_OP_D_ADD = 192,
    IL_OP_D_MUL = 193,
    IL_OP_D_2_F = 194,
    IL_OP_F_2_D = 195,
    IL_OP_D_LDEXP = 196,
    IL_OP_D_FRAC = 197,
    IL_OP_D_MULADD = 198,
    IL_OP_FETCH4 = 199,
    IL_OP_SAMPLEINFO = 200,
    IL_OP_GETLOD = 201,
    IL_DCL_PERSIST = 202,
    IL_OP_DNE = 203,
    IL_OP_DEQ = 204,
    IL_OP_DGE = 205,
    IL_OP_DLT = 206,
    IL_OP_SAMPLEPOS = 207,
    IL_OP_D_DIV = 208,
    IL_OP_DCL_SHARED_TEMP = 209,
    IL_OP_DCL_NUM_THREAD_PER_GROUP = 210,
    IL_OP_DCL_TOTAL_NUM_THREAD_GROUP = 211,
    IL_OP_DCL_LDS_SIZE_PER_THREAD = 212,
    IL_OP_DCL_LDS_SHARING_MODE = 213,
    IL_OP_LDS_READ_VEC = 214,
    IL_OP_LDS_WRITE_VEC = 215,
    IL_OP_FENCE = 216,
    IL_OP_LDS_RAW_LD = 217,
    IL_OP_LDS_RAW_STORE = 218,
    IL_OP_LDS_ADD = 219,
    IL_OP_LDS_SUB = 220,
    IL_OP_LDS_RSUB = 221,
    IL_OP_LDS_MIN = 222,
    IL_OP_LDS_MAX = 223,
    IL_OP_LDS_UMIN = 224,
    IL_OP_LDS_UMAX = 225,
    IL_OP_LDS_AND = 226,
    IL_OP_LDS_OR = 227,
    IL_OP_LDS_XOR = 228,
    IL_OP_LDS_READ_ADD = 229,
    IL_OP_LDS_READ_SUB = 230,
    IL_OP_LDS_READ_RSUB = 231,
    IL_OP_LDS_READ_MIN = 232,
    IL_OP_LDS_READ_MAX = 233,
    IL_OP_LDS_READ_UMIN = 234,
    IL_OP_LDS_READ_UMAX = 235,
    IL_OP_LDS_READ_AND = 236,
    IL_OP_LDS_READ_OR = 237,
    IL_OP_LDS_READ_XOR = 238,
    IL_OP_LDS_READ_XCHG = 239,
    IL_OP_LDS_READ_CMP_XCHG = 240,
};

inline constexpr uint32_t kILOpcodeCount = 241; // 0..240 may appear in a stream

// Opcodes the reader makes up for itself; they never appear in a stream.
inline constexpr uint32_t kILOpNoEnclosingConstruct = 241;
inline constexpr uint32_t kILOpMatrixMultiplyBase = 243; // + matrix shape 0..4
inline constexpr uint32_t kILOpMatrixMultiplyShapes = 5;
inline constexpr uint32_t kILOpSwitchBreakNested = 249;
inline constexpr uint32_t kILInternalOpcodeLimit = 250;

constexpr uint32_t ToU32(ILOpcode op) { return static_cast<uint32_t>(op); }

// How the text form spells an instruction (decides the statement form).
enum class ILTextClass : uint8_t {
    None,  // no mnemonic
    Plain, // destination and sources, or a label
    NoOperands,
    Special, // one or two sources
    Def,
    Literal,     // dcl_literal
    ThreadCount, // one to three integers
    Resource,    // four element formats
    Input,
    Output,
};

// Token layout peculiarities beyond the operand counts.
enum class ILLayout : uint8_t {
    Standard,    // bits 30 and 31 of the opcode token announce modifier tokens
    Sample,      // bits 29-31 announce modifier tokens, bit 29 the address-offset token
    ControlHigh, // bits 29-31 belong to the control field; no modifier tokens
    ConstBuffer, // bit 31: a count token and that many data tokens, nothing else
    Comment,     // a count token (bits 0-15) and that many text tokens
    ThreadCount, // control value (bits 16-29) extra tokens, one to three; bits 30-31 as Standard
};

struct ILOpcodeInfo {
    uint32_t opcode;
    const char* name;
    uint8_t dsts; // 0 or 1
    uint8_t srcs;
    uint8_t extras; // plain tokens after the operands
    ILTextClass textClass;
    ILLayout layout;
    uint32_t machineMask;  // validator: machine bits the opcode is allowed on
    uint8_t supported;     // validator: 0 means reported as unsupported
    bool validatorRefuses; // validator: a stream holding it is refused
};

// The row of an opcode 0..240, or null.
const ILOpcodeInfo* FindILOpcode(uint32_t opcode);
const char* ILOpcodeName(uint32_t opcode); // "" for opcodes outside 0..240

} // namespace tevcl::il
