// Chip table, named constants, special source selects and vertex formats of sp2.
#include "sp2/Sp2ChipTables.h"

namespace tevcl::sp2 {

// Holds the fixed data of sp2 as read-only arrays: one row of capabilities per chip, and three
// lists that pair a name with a number. Nothing is computed here and no array refers to another,
// yet they share number schemes with the rest of the code. A chip row is read by field number, and
// the ASIC_ names in the constant list carry those same numbers, so a column can't move unless the
// enum and the names move with it. Two of the name lists also keep a group number in the upper
// bits of each value.
const Sp2Chip kSp2Chips[kSp2ChipCount] = {
    // name     f0 f1 f2 f3 f4 f5  f6 f7 f8 f9 f10 f11 f12 f13 f14 f15 f16 f17 f18
    // clang-format off
    {"TAM0", {0, 0, 1, 0, 0, 8, 0, 0, 0, 7, 1, 0, 0, 0, 1, 64, 4, 1, 0}},    // 0
    {"TAM1", {0, 0, 1, 0, 0, 8, 0, 0, 0, 7, 1, 0, 0, 0, 1, 16, 2, 1, 0}},    // 1
    {"TAM2", {0, 0, 1, 0, 0, 8, 0, 0, 0, 7, 1, 0, 0, 0, 1, 32, 3, 1, 0}},    // 2
    {"TAM3", {0, 0, 1, 0, 0, 8, 1, 0, 0, 7, 1, 0, 1, 0, 0, 64, 4, 1, 0}},    // 3
    {"SOL3", {1, 1, 0, 0, 1, 16, 1, 0, 1, 15, 0, 1, 1, 0, 0, 64, 10, 1, 0}}, // 4
    {"SOL2", {1, 1, 0, 1, 1, 16, 1, 0, 1, 15, 0, 1, 0, 0, 0, 32, 8, 1, 0}},  // 5
    {"SOL1", {1, 1, 0, 1, 1, 16, 1, 0, 1, 15, 0, 1, 0, 0, 0, 32, 2, 1, 0}},  // 6
    {"PIK2", {1, 1, 0, 0, 1, 16, 1, 1, 1, 15, 0, 1, 1, 0, 0, 64, 10, 2, 1}}, // 7
    {"PIK1", {1, 1, 0, 0, 1, 16, 1, 1, 1, 15, 0, 1, 1, 0, 0, 64, 10, 1, 1}}, // 8
    // clang-format on
};

// Names are unique but values are not, so a value can't be turned back into a name: 0x8300 is
// LDS_LOCAL, ROUND_NEAREST_EVEN and RAT_INST_NOP, and both burst names give field 3. The ASIC_
// values equal Sp2AsicField; field 0 has no name here. From 0x8000 on, bits 8 and up select a
// group and the low byte is the value within it. A _RTN value is its plain partner plus 0x20, as
// in ADD 0x8307 and ADD_RTN 0x8327; STORE has no such partner. The two ALLOW_DENORM values use
// bits 2 and 3, clear of the rounding values 0 to 3.
const Sp2NamedValue kSp2NamedConstants[kSp2NamedConstantCount] = {
    // clang-format off
    {"ASIC_DATASHARE", 1},                  // 0
    {"ASIC_SMXREAD", 2},                    // 1
    {"ASIC_DSBURST", 3},                    // 2
    {"ASIC_MRBURST", 3},                    // 3
    {"ASIC_GLOBAL", 4},                     // 4
    {"ASIC_FETCHLEN", 5},                   // 5
    {"ASIC_MEMEXPORT", 6},                  // 6
    {"ASIC_READACK", 7},                    // 7
    {"ASIC_WRITEACK", 8},                   // 8
    {"ASIC_CTEMPS", 9},                     // 9
    {"ASIC_FOG", 10},                       // 10
    {"ASIC_VECSHIFT", 11},                  // 11
    {"ASIC_FP64", 12},                      // 12
    {"ASIC_FUSEDFP64", 13},                 // 13
    {"ASIC_GPRINDEX", 14},                  // 14
    {"ASIC_THREADSIZE", 15},                // 15
    {"ASIC_SIMDS", 16},                     // 16
    {"ASIC_ENGINES", 17},                   // 17
    {"ASIC_PIKX", 18},                      // 18
    {"PREFER_VECTOR", 0x8000},              // 19
    {"PREFER_SCALAR", 0x8001},              // 20
    {"PS", 0x8100},                         // 21
    {"VS", 0x8101},                         // 22
    {"GS", 0x8102},                         // 23
    {"ES", 0x8103},                         // 24
    {"HS", 0x8104},                         // 25
    {"LS", 0x8105},                         // 26
    {"CS", 0x8106},                         // 27
    {"FS", 0x8108},                         // 28
    {"DISABLE", 0x8200},                    // 29
    {"SLOW", 0x8201},                       // 30
    {"FAST", 0x8202},                       // 31
    {"LDS_LOCAL", 0x8300},                  // 32
    {"LDS_GLOBAL", 0x8301},                 // 33
    {"ROUND_NEAREST_EVEN", 0x8300},         // 34
    {"ROUND_PLUS_INFINITY", 0x8301},        // 35
    {"ROUND_MINUS_INFINITY", 0x8302},       // 36
    {"ROUND_TO_ZERO", 0x8303},              // 37
    {"ALLOW_DENORM_IN", 0x8304},            // 38
    {"ALLOW_DENORM_OUT", 0x8308},           // 39
    {"RAT_INST_NOP", 0x8300},               // 40
    {"RAT_INST_STORE", 0x8301},             // 41
    {"RAT_INST_XCHG", 0x8302},              // 42
    {"RAT_INST_XCHG_FDENORM", 0x8303},      // 43
    {"RAT_INST_CMPXCHG_INT", 0x8304},       // 44
    {"RAT_INST_CMPXCHG_FLT", 0x8305},       // 45
    {"RAT_INST_CMPXCHG_FDENORM", 0x8306},   // 46
    {"RAT_INST_ADD", 0x8307},               // 47
    {"RAT_INST_SUB", 0x8308},               // 48
    {"RAT_INST_RSUB", 0x8309},              // 49
    {"RAT_INST_MIN_INT", 0x830A},           // 50
    {"RAT_INST_MIN_UINT", 0x830B},          // 51
    {"RAT_INST_MAX_INT", 0x830C},           // 52
    {"RAT_INST_MAX_UINT", 0x830D},          // 53
    {"RAT_INST_AND", 0x830E},               // 54
    {"RAT_INST_OR", 0x830F},                // 55
    {"RAT_INST_XOR", 0x8310},               // 56
    {"RAT_INST_MSKOR", 0x8311},             // 57
    {"RAT_INST_INC_UINT", 0x8312},          // 58
    {"RAT_INST_DEC_UINT", 0x8313},          // 59
    {"RAT_INST_NOP_RTN", 0x8320},           // 60
    {"RAT_INST_XCHG_RTN", 0x8322},          // 61
    {"RAT_INST_XCHG_FDENORM_RTN", 0x8323},  // 62
    {"RAT_INST_CMPXCHG_INT_RTN", 0x8324},   // 63
    {"RAT_INST_CMPXCHG_FLT_RTN", 0x8325},   // 64
    {"RAT_INST_CMPXCHG_FDENORM_RTN", 0x8326},  // 65
    {"RAT_INST_ADD_RTN", 0x8327},           // 66
    {"RAT_INST_SUB_RTN", 0x8328},           // 67
    {"RAT_INST_RSUB_RTN", 0x8329},          // 68
    {"RAT_INST_MIN_INT_RTN", 0x832A},       // 69
    {"RAT_INST_MIN_UINT_RTN", 0x832B},      // 70
    {"RAT_INST_MAX_INT_RTN", 0x832C},       // 71
    {"RAT_INST_MAX_UINT_RTN", 0x832D},      // 72
    {"RAT_INST_AND_RTN", 0x832E},           // 73
    {"RAT_INST_OR_RTN", 0x832F},            // 74
    {"RAT_INST_XOR_RTN", 0x8330},           // 75
    {"RAT_INST_MSKOR_RTN", 0x8331},         // 76
    {"RAT_INST_INC_UINT_RTN", 0x8332},      // 77
    {"RAT_INST_DEC_UINT_RTN", 0x8333},      // 78
    // clang-format on
};

// Each value is a source select number, not a row index, so it must not be derived from the
// position in the array. The numbers rise through the table but skip 225, 226 and 239, which means
// that a range check between 219 and 243 alone doesn't prove that a select has a name. In each _hi
// and _lo pair the high half has the lower number, for example time_hi 227 and time_lo 228. A new
// entry also needs kSp2SpecialSelectCount raised, or the initializer no longer fits the array.
const Sp2NamedValue kSp2SpecialSelects[kSp2SpecialSelectCount] = {
    // clang-format off
    {"ldsq_a", 219},               // 0
    {"ldsq_b", 220},               // 1
    {"ldsq_ap", 221},              // 2
    {"ldsq_bp", 222},              // 3
    {"lds_a", 223},                // 4
    {"lds_b", 224},                // 5
    {"time_hi", 227},              // 6
    {"time_lo", 228},              // 7
    {"mask_hi", 229},              // 8
    {"mask_lo", 230},              // 9
    {"hw_wave_id", 231},           // 10
    {"simd_id", 232},              // 11
    {"se_id", 233},                // 12
    {"hw_threadgrp_id", 234},      // 13
    {"wave_id_in_grp", 235},       // 14
    {"num_threadgrp_waves", 236},  // 15
    {"hw_alu_odd", 237},           // 16
    {"loop_idx", 238},             // 17
    {"param_base_addr", 240},      // 18
    {"new_prim_mask", 241},        // 19
    {"prim_mask_hi", 242},         // 20
    {"prim_mask_lo", 243},         // 21
    // clang-format on
};

// The upper half of a value tells which setting the name belongs to and the lower half is the
// value for that setting: 0 for FMT_, 1 for COMP_, 2 for ENDIAN_, 3 for NUM_ and 4 for SRF_.
// NUM_SCALED, 0x30002, is therefore value 2 of group 3. For the FMT_ names the value equals the
// row, 0 to 63, and fits in six bits; the reserved entries keep that match intact. From row 64 on
// the match ends, since COMP_UNSIGNED is 0x10000, so code that needs the setting must split the
// value instead of using the row.
const Sp2NamedValue kSp2VertexFormats[kSp2VertexFormatCount] = {
    // clang-format off
    {"FMT_INVALID", 0x00000},            // 0
    {"FMT_8", 0x00001},                  // 1
    {"FMT_4_4", 0x00002},                // 2
    {"FMT_3_3_2", 0x00003},              // 3
    {"FMT_RESERVED_4", 0x00004},         // 4
    {"FMT_16", 0x00005},                 // 5
    {"FMT_16_FLOAT", 0x00006},           // 6
    {"FMT_8_8", 0x00007},                // 7
    {"FMT_5_6_5", 0x00008},              // 8
    {"FMT_6_5_5", 0x00009},              // 9
    {"FMT_1_5_5_5", 0x0000A},            // 10
    {"FMT_4_4_4_4", 0x0000B},            // 11
    {"FMT_5_5_5_1", 0x0000C},            // 12
    {"FMT_32", 0x0000D},                 // 13
    {"FMT_32_FLOAT", 0x0000E},           // 14
    {"FMT_16_16", 0x0000F},              // 15
    {"FMT_16_16_FLOAT", 0x00010},        // 16
    {"FMT_8_24", 0x00011},               // 17
    {"FMT_8_24_FLOAT", 0x00012},         // 18
    {"FMT_24_8", 0x00013},               // 19
    {"FMT_24_8_FLOAT", 0x00014},         // 20
    {"FMT_10_11_11", 0x00015},           // 21
    {"FMT_10_11_11_FLOAT", 0x00016},     // 22
    {"FMT_11_11_10", 0x00017},           // 23
    {"FMT_11_11_10_FLOAT", 0x00018},     // 24
    {"FMT_2_10_10_10", 0x00019},         // 25
    {"FMT_8_8_8_8", 0x0001A},            // 26
    {"FMT_10_10_10_2", 0x0001B},         // 27
    {"FMT_X24_8_32_FLOAT", 0x0001C},     // 28
    {"FMT_32_32", 0x0001D},              // 29
    {"FMT_32_32_FLOAT", 0x0001E},        // 30
    {"FMT_16_16_16_16", 0x0001F},        // 31
    {"FMT_16_16_16_16_FLOAT", 0x00020},  // 32
    {"FMT_RESERVED_33", 0x00021},        // 33
    {"FMT_32_32_32_32", 0x00022},        // 34
    {"FMT_32_32_32_32_FLOAT", 0x00023},  // 35
    {"FMT_RESERVED_36", 0x00024},        // 36
    {"FMT_1", 0x00025},                  // 37
    {"FMT_1_REVERSED", 0x00026},         // 38
    {"FMT_GB_GR", 0x00027},              // 39
    {"FMT_BG_RG", 0x00028},              // 40
    {"FMT_32_AS_8", 0x00029},            // 41
    {"FMT_32_AS_8_8", 0x0002A},          // 42
    {"FMT_5_9_9_9_SHAREDEXP", 0x0002B},  // 43
    {"FMT_8_8_8", 0x0002C},              // 44
    {"FMT_16_16_16", 0x0002D},           // 45
    {"FMT_16_16_16_FLOAT", 0x0002E},     // 46
    {"FMT_32_32_32", 0x0002F},           // 47
    {"FMT_32_32_32_FLOAT", 0x00030},     // 48
    {"FMT_BC1", 0x00031},                // 49
    {"FMT_BC2", 0x00032},                // 50
    {"FMT_BC3", 0x00033},                // 51
    {"FMT_BC4", 0x00034},                // 52
    {"FMT_BC5", 0x00035},                // 53
    {"FMT_APC0", 0x00036},               // 54
    {"FMT_APC1", 0x00037},               // 55
    {"FMT_APC2", 0x00038},               // 56
    {"FMT_APC3", 0x00039},               // 57
    {"FMT_APC4", 0x0003A},               // 58
    {"FMT_APC5", 0x0003B},               // 59
    {"FMT_APC6", 0x0003C},               // 60
    {"FMT_APC7", 0x0003D},               // 61
    {"FMT_CTX1", 0x0003E},               // 62
    {"FMT_PASS", 0x0003F},               // 63
    {"COMP_UNSIGNED", 0x10000},          // 64
    {"COMP_SIGNED", 0x10001},            // 65
    {"COMP_UNSIGNED_BIASED", 0x10002},   // 66
    {"ENDIAN_NONE", 0x20000},            // 67
    {"ENDIAN_8IN16", 0x20001},           // 68
    {"ENDIAN_8IN32", 0x20002},           // 69
    {"NUM_NORM", 0x30000},               // 70
    {"NUM_INT", 0x30001},                // 71
    {"NUM_SCALED", 0x30002},             // 72
    {"SRF_ZERO", 0x40000},               // 73
    {"SRF_NOZERO", 0x40001},             // 74
    // clang-format on
};

} // namespace tevcl::sp2
