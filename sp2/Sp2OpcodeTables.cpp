// Opcode tables of the sp2 instruction statements: one row per line, row index = row number.
#include "sp2/Sp2OpcodeTables.h"

namespace tevcl::sp2 {

// Static lookup data for translating sp2 instruction names to numeric encodings and back, split
// into control-flow, fetch and ALU tables. Each row ties one mnemonic to two alternative
// encodings, one per column, plus small numbers that classify the row. A reader must settle which
// encoding column applies before looking at a value, because the same number can name different
// instructions in the two columns. An instruction with no encoding in a column holds a marker
// there: -1 in the control-flow and ALU tables, 0xFFFF in the fetch table. Each table closes with
// a row whose name is null, so a scan can stop there without knowing the count.
const Sp2CfOpcode kSp2CfOpcodes[kSp2CfOpcodeCount + 1] = {
    // clang-format off
    {"nop", 0, 0, 0, 0x0},  // 0
    {"exec_tex", 1, 1, 5, 0x0},  // 1
    {"exec_vtx", 2, 2, 5, 0x0},  // 2
    {"exec_tc", -1, 1, 5, 0x0},  // 3
    {"exec_vc", -1, 2, 5, 0x0},  // 4
    {"exec_vtx_tc", 3, -1, 5, 0x0},  // 5
    {"exec_gds", -1, 3, 5, 0x0},  // 6
    {"loop_start", 4, 4, 2, 0x0},  // 7
    {"loop_end", 5, 5, 2, 0x0},  // 8
    {"loop_start_dx10", 6, 6, 2, 0x0},  // 9
    {"loop_start_no_al", 7, 7, 2, 0x0},  // 10
    {"loop_continue", 8, 8, 2, 0x0},  // 11
    {"loop_break", 9, 9, 2, 0x0},  // 12
    {"jump", 10, 10, 1, 0x0},  // 13
    {"push", 11, 11, 1, 0x0},  // 14
    {"push_else", 12, 12, 1, 0x0},  // 15
    {"jump_else", 13, 13, 1, 0x0},  // 16
    {"pop", 14, 14, 1, 0x0},  // 17
    {"pop_jump", 15, 15, 1, 0x0},  // 18
    {"pop_push", 16, 16, 1, 0x0},  // 19
    {"pop_push_else", 17, 17, 1, 0x0},  // 20
    {"call", 18, 18, 6, 0x0},  // 21
    {"call_fs", 19, 19, 0, 0x0},  // 22
    {"ret", 20, 20, 0, 0x0},  // 23
    {"emit_vertex", 21, 21, 0, 0x40000},  // 24
    {"emit_cut_vertex", 22, 22, 0, 0x40000},  // 25
    {"cut_vertex", 23, 23, 0, 0x40000},  // 26
    {"kill", 24, 24, 0, 0x0},  // 27
    {"end_program", 25, 25, 0, 0x0},  // 28
    {"wait_ack", 26, 26, 3, 0x0},  // 29
    {"exec_tex_ack", 27, 27, 5, 0x20000},  // 30
    {"exec_vtx_ack", 28, 28, 5, 0x20000},  // 31
    {"exec_tc_ack", -1, 27, 5, 0x20000},  // 32
    {"exec_vc_ack", -1, 28, 5, 0x20000},  // 33
    {"exec_vtx_tc_ack", 29, -1, 5, 0x20000},  // 34
    {"jumptable", -1, 29, 13, 0x0},  // 35
    {"wave_sync", -1, 30, 0, 0x0},  // 36
    {"export_stream", 32, 32, 9, 0x0},  // 37
    {"export_stream0", 32, 64, 8, 0x0},  // 38
    {"export_stream1", 33, 68, 8, 0x0},  // 39
    {"export_stream2", 34, 72, 8, 0x0},  // 40
    {"export_stream3", 35, 76, 8, 0x0},  // 41
    {"export_stream0_buf0", -1, 64, 8, 0x0},  // 42
    {"export_stream0_buf1", -1, 65, 8, 0x0},  // 43
    {"export_stream0_buf2", -1, 66, 8, 0x0},  // 44
    {"export_stream0_buf3", -1, 67, 8, 0x0},  // 45
    {"export_stream1_buf0", -1, 68, 8, 0x0},  // 46
    {"export_stream1_buf1", -1, 69, 8, 0x0},  // 47
    {"export_stream1_buf2", -1, 70, 8, 0x0},  // 48
    {"export_stream1_buf3", -1, 71, 8, 0x0},  // 49
    {"export_stream2_buf0", -1, 72, 8, 0x0},  // 50
    {"export_stream2_buf1", -1, 73, 8, 0x0},  // 51
    {"export_stream2_buf2", -1, 74, 8, 0x0},  // 52
    {"export_stream2_buf3", -1, 75, 8, 0x0},  // 53
    {"export_stream3_buf0", -1, 76, 8, 0x0},  // 54
    {"export_stream3_buf1", -1, 77, 8, 0x0},  // 55
    {"export_stream3_buf2", -1, 78, 8, 0x0},  // 56
    {"export_stream3_buf3", -1, 79, 8, 0x0},  // 57
    {"export_scratch", 36, 80, 8, 0x0},  // 58
    {"export_reduct", 37, -1, 8, 0x0},  // 59
    {"export_ring", 38, 82, 8, 0x0},  // 60
    {"export", 39, 83, 7, 0x0},  // 61
    {"export_done", 40, 84, 7, 0x0},  // 62
    {"export_mem", 58, 85, 8, 0x10000},  // 63
    {"export_rat", -1, 86, 11, 0x0},  // 64
    {"export_rat_nocache", -1, 87, 11, 0x0},  // 65
    {"export_ring1", -1, 88, 8, 0x0},  // 66
    {"export_ring2", -1, 89, 8, 0x0},  // 67
    {"export_ring3", -1, 90, 8, 0x0},  // 68
    {"export_rat_combined", -1, 91, 12, 0x0},  // 69
    {"export_rat_combined_nocache", -1, 92, 12, 0x0},  // 70
    {"exec_alu", 8, 8, 4, 0x0},  // 71
    {"exec_alu_push_before", 9, 9, 4, 0x0},  // 72
    {"exec_alu_pop_after", 10, 10, 4, 0x0},  // 73
    {"exec_alu_pop2_after", 11, 11, 4, 0x0},  // 74
    {"exec_alu_ext", -1, 12, 10, 0x0},  // 75
    {"exec_alu_continue", 13, 13, 4, 0x0},  // 76
    {"exec_alu_break", 14, 14, 4, 0x0},  // 77
    {"exec_alu_else_after", 15, 15, 4, 0x0},  // 78
    {nullptr, -1, -1, 0, 0},
    // clang-format on
};

// The fetch encodings are packed values rather than plain opcode numbers. The low byte is shared
// by a whole family and the next byte selects the member: read_scratch, read_reduct and read_mem
// are 0x2, 0x102 and 0x202 in the first column, all with low byte 0x02. Likewise ldfptr is ld plus
// 0x100 (0x103 against 0x3). Matching only the low byte would merge these instructions. Here
// 0xFFFF marks an unavailable encoding, and 0x0 is the valid code of vfetch.
const Sp2FetchOpcode kSp2FetchOpcodes[kSp2FetchOpcodeCount + 1] = {
    // clang-format off
    {"vfetch", 0x0, 0x0, 0},  // 0
    {"semfetch", 0x1, 0x1, 1},  // 1
    {"read_scratch", 0x2, 0x2, 2},  // 2
    {"read_reduct", 0x102, 0xFFFF, 2},  // 3
    {"read_mem", 0x202, 0x202, 2},  // 4
    {"ds_local_write", 0x402, 0xFFFF, 3},  // 5
    {"ds_local_read", 0x502, 0xFFFF, 4},  // 6
    {"gds_add", 0xFFFF, 0x20002, 7},  // 7
    {"gds_sub", 0xFFFF, 0x20102, 7},  // 8
    {"gds_rsub", 0xFFFF, 0x20202, 7},  // 9
    {"gds_inc", 0xFFFF, 0x20302, 7},  // 10
    {"gds_dec", 0xFFFF, 0x20402, 7},  // 11
    {"gds_min_int", 0xFFFF, 0x20502, 7},  // 12
    {"gds_max_int", 0xFFFF, 0x20602, 7},  // 13
    {"gds_min_uint", 0xFFFF, 0x20702, 7},  // 14
    {"gds_max_uint", 0xFFFF, 0x20802, 7},  // 15
    {"gds_and", 0xFFFF, 0x20902, 7},  // 16
    {"gds_or", 0xFFFF, 0x20A02, 7},  // 17
    {"gds_xor", 0xFFFF, 0x20B02, 7},  // 18
    {"gds_mskor", 0xFFFF, 0x30C02, 7},  // 19
    {"gds_write", 0xFFFF, 0x20D02, 7},  // 20
    {"gds_write_rel", 0xFFFF, 0x30E02, 7},  // 21
    {"gds_write2", 0xFFFF, 0x30F02, 7},  // 22
    {"gds_add_ret", 0xFFFF, 0x122002, 7},  // 23
    {"gds_sub_ret", 0xFFFF, 0x122102, 7},  // 24
    {"gds_rsub_ret", 0xFFFF, 0x122202, 7},  // 25
    {"gds_inc_ret", 0xFFFF, 0x122302, 7},  // 26
    {"gds_dec_ret", 0xFFFF, 0x122402, 7},  // 27
    {"gds_min_int_ret", 0xFFFF, 0x122502, 7},  // 28
    {"gds_max_int_ret", 0xFFFF, 0x122602, 7},  // 29
    {"gds_min_uint_ret", 0xFFFF, 0x122702, 7},  // 30
    {"gds_max_uint_ret", 0xFFFF, 0x122802, 7},  // 31
    {"gds_and_ret", 0xFFFF, 0x122902, 7},  // 32
    {"gds_or_ret", 0xFFFF, 0x122A02, 7},  // 33
    {"gds_xor_ret", 0xFFFF, 0x122B02, 7},  // 34
    {"gds_mskor_ret", 0xFFFF, 0x132C02, 7},  // 35
    {"gds_xchg_ret", 0xFFFF, 0x122D02, 7},  // 36
    {"gds_xchg_rel_ret", 0xFFFF, 0x232E02, 7},  // 37
    {"gds_xchg2_ret", 0xFFFF, 0x232F02, 7},  // 38
    {"gds_cmp_xchg_ret", 0xFFFF, 0x133002, 7},  // 39
    {"gds_cmp_xchg_spf_ret", 0xFFFF, 0x133102, 7},  // 40
    {"gds_read_ret", 0xFFFF, 0x113202, 7},  // 41
    {"gds_read_rel_ret", 0xFFFF, 0x213302, 7},  // 42
    {"gds_read2_ret", 0xFFFF, 0x223402, 7},  // 43
    {"tf_write", 0xFFFF, 0x20502, 8},  // 44
    {"ds_global_write", 0x602, 0xFFFF, 3},  // 45
    {"ds_global_read", 0x702, 0xFFFF, 4},  // 46
    {"ld", 0x3, 0x3, 5},  // 47
    {"ldfptr", 0xFFFF, 0x103, 5},  // 48
    {"get_texture_resinfo", 0x4, 0x4, 5},  // 49
    {"get_number_of_samples", 0x5, 0x5, 5},  // 50
    {"get_lod", 0x6, 0x6, 5},  // 51
    {"get_gradients_h", 0x7, 0x7, 5},  // 52
    {"get_gradients_v", 0x8, 0x8, 5},  // 53
    {"get_gradients_h_coarse", 0xFFFF, 0x7, 5},  // 54
    {"get_gradients_v_coarse", 0xFFFF, 0x8, 5},  // 55
    {"get_gradients_h_fine", 0xFFFF, 0x107, 5},  // 56
    {"get_gradients_v_fine", 0xFFFF, 0x108, 5},  // 57
    {"get_lerp", 0x9, 0xFFFF, 5},  // 58
    {"set_texture_offsets", 0xFFFF, 0x9, 5},  // 59
    {"keep_gradients", 0xA, 0xA, 5},  // 60
    {"set_gradients_h", 0xB, 0xB, 5},  // 61
    {"set_gradients_v", 0xC, 0xC, 5},  // 62
    {"pass", 0xD, 0xD, 5},  // 63
    {"set_cubemap_index", 0xE, 0xFFFF, 5},  // 64
    {"get_buffer_resinfo", 0xFFFF, 0xE, 0},  // 65
    {"fetch4", 0xF, 0xFFFF, 5},  // 66
    {"sample", 0x10, 0x10, 5},  // 67
    {"sample_l", 0x11, 0x11, 5},  // 68
    {"sample_lb", 0x12, 0x12, 5},  // 69
    {"sample_lz", 0x13, 0x13, 5},  // 70
    {"sample_g", 0x14, 0x14, 5},  // 71
    {"sample_g_l", 0x15, 0xFFFF, 5},  // 72
    {"gather4", 0xFFFF, 0x15, 6},  // 73
    {"sample_g_lb", 0x16, 0x16, 5},  // 74
    {"sample_g_lz", 0x17, 0xFFFF, 5},  // 75
    {"gather4_o", 0xFFFF, 0x17, 6},  // 76
    {"sample_c", 0x18, 0x18, 5},  // 77
    {"sample_c_l", 0x19, 0x19, 5},  // 78
    {"sample_c_lb", 0x1A, 0x1A, 5},  // 79
    {"sample_c_lz", 0x1B, 0x1B, 5},  // 80
    {"sample_c_g", 0x1C, 0x1C, 5},  // 81
    {"sample_c_g_l", 0x1D, 0xFFFF, 5},  // 82
    {"gather4_c", 0xFFFF, 0x1D, 6},  // 83
    {"sample_c_g_lb", 0x1E, 0x1E, 5},  // 84
    {"sample_c_g_lz", 0x1F, 0xFFFF, 5},  // 85
    {"gather4_c_o", 0xFFFF, 0x1F, 6},  // 86
    {nullptr, 0xFFFF, 0xFFFF, 0},
    // clang-format on
};

// After the name comes the number of source operands, then two pairs of encoding and flag bits,
// one pair for each encoding column. The flags belong to the encoding beside them and may differ
// between the pairs: flt_to_int is 107 with flags 2 in the first pair and 80 with flags 3 in the
// second. An unavailable encoding is written as -1 with flags 0, and every available one has
// nonzero flags, so both halves of a pair must be edited together.
const Sp2AluOpcode kSp2AluOpcodes[kSp2AluOpcodeCount + 1] = {
    // clang-format off
    {"add", 2, 0, 3, 0, 3},  // 0
    {"mul", 2, 1, 3, 1, 3},  // 1
    {"mul_ieee", 2, 2, 3, 2, 3},  // 2
    {"max", 2, 3, 3, 3, 3},  // 3
    {"min", 2, 4, 3, 4, 3},  // 4
    {"max_dx10", 2, 5, 3, 5, 3},  // 5
    {"min_dx10", 2, 6, 3, 6, 3},  // 6
    {"sete", 2, 8, 3, 8, 3},  // 7
    {"setgt", 2, 9, 3, 9, 3},  // 8
    {"setge", 2, 10, 3, 10, 3},  // 9
    {"setne", 2, 11, 3, 11, 3},  // 10
    {"sete_dx10", 2, 12, 3, 12, 3},  // 11
    {"setgt_dx10", 2, 13, 3, 13, 3},  // 12
    {"setge_dx10", 2, 14, 3, 14, 3},  // 13
    {"setne_dx10", 2, 15, 3, 15, 3},  // 14
    {"fract", 1, 16, 3, 16, 3},  // 15
    {"trunc", 1, 17, 3, 17, 3},  // 16
    {"ceil", 1, 18, 3, 18, 3},  // 17
    {"rndne", 1, 19, 3, 19, 3},  // 18
    {"floor", 1, 20, 3, 20, 3},  // 19
    {"ashr_int", 2, 112, 7, 21, 3},  // 20
    {"lshr_int", 2, 113, 7, 22, 3},  // 21
    {"lshl_int", 2, 114, 7, 23, 3},  // 22
    {"mov", 1, 25, 3, 25, 3},  // 23
    {"alu_nop", 0, 26, 3, 26, 3},  // 24
    {"pred_setgt_uint", 2, 30, 3, 30, 3},  // 25
    {"pred_setge_uint", 2, 31, 3, 31, 3},  // 26
    {"pred_sete", 2, 32, 3, 32, 3},  // 27
    {"pred_setgt", 2, 33, 3, 33, 3},  // 28
    {"pred_setge", 2, 34, 3, 34, 3},  // 29
    {"pred_setne", 2, 35, 3, 35, 3},  // 30
    {"pred_set_inv", 1, 36, 3, 36, 3},  // 31
    {"pred_set_pop", 2, 37, 3, 37, 3},  // 32
    {"pred_set_clr", 0, 38, 3, 38, 3},  // 33
    {"pred_set_restore", 1, 39, 3, 39, 3},  // 34
    {"pred_sete_push", 2, 40, 3, 40, 3},  // 35
    {"pred_setgt_push", 2, 41, 3, 41, 3},  // 36
    {"pred_setge_push", 2, 42, 3, 42, 3},  // 37
    {"pred_setne_push", 2, 43, 3, 43, 3},  // 38
    {"kille", 2, 44, 11, 44, 11},  // 39
    {"killgt", 2, 45, 11, 45, 11},  // 40
    {"killge", 2, 46, 11, 46, 11},  // 41
    {"killne", 2, 47, 11, 47, 11},  // 42
    {"and_int", 2, 48, 3, 48, 3},  // 43
    {"or_int", 2, 49, 3, 49, 3},  // 44
    {"xor_int", 2, 50, 3, 50, 3},  // 45
    {"not_int", 1, 51, 3, 51, 3},  // 46
    {"add_int", 2, 52, 3, 52, 3},  // 47
    {"sub_int", 2, 53, 3, 53, 3},  // 48
    {"max_int", 2, 54, 3, 54, 3},  // 49
    {"min_int", 2, 55, 3, 55, 3},  // 50
    {"max_uint", 2, 56, 3, 56, 3},  // 51
    {"min_uint", 2, 57, 3, 57, 3},  // 52
    {"sete_int", 2, 58, 3, 58, 3},  // 53
    {"setgt_int", 2, 59, 3, 59, 3},  // 54
    {"setge_int", 2, 60, 3, 60, 3},  // 55
    {"setne_int", 2, 61, 3, 61, 3},  // 56
    {"setgt_uint", 2, 62, 3, 62, 3},  // 57
    {"setge_uint", 2, 63, 3, 63, 3},  // 58
    {"killgt_uint", 2, 64, 11, 64, 11},  // 59
    {"killge_uint", 2, 65, 11, 65, 11},  // 60
    {"pred_sete_int", 2, 66, 3, 66, 3},  // 61
    {"pred_setgt_int", 2, 67, 3, 67, 3},  // 62
    {"pred_setge_int", 2, 68, 3, 68, 3},  // 63
    {"pred_setne_int", 2, 69, 3, 69, 3},  // 64
    {"kille_int", 2, 70, 11, 70, 11},  // 65
    {"killgt_int", 2, 71, 11, 71, 11},  // 66
    {"killge_int", 2, 72, 11, 72, 11},  // 67
    {"killne_int", 2, 73, 11, 73, 11},  // 68
    {"pred_sete_push_int", 2, 74, 3, 74, 3},  // 69
    {"pred_setgt_push_int", 2, 75, 3, 75, 3},  // 70
    {"pred_setge_push_int", 2, 76, 3, 76, 3},  // 71
    {"pred_setne_push_int", 2, 77, 3, 77, 3},  // 72
    {"pred_setlt_push_int", 2, 78, 3, 78, 3},  // 73
    {"pred_setle_push_int", 2, 79, 3, 79, 3},  // 74
    {"flt_to_int", 1, 107, 2, 80, 3},  // 75
    {"bfrev_int", 1, -1, 0, 81, 3},  // 76
    {"addc_uint", 2, -1, 0, 82, 3},  // 77
    {"subb_uint", 2, -1, 0, 83, 3},  // 78
    {"group_barrier", 0, -1, 0, 84, 3},  // 79
    {"group_seq_begin", 0, -1, 0, 85, 3},  // 80
    {"group_seq_end", 0, -1, 0, 86, 3},  // 81
    {"set_mode", 2, -1, 0, 87, 195},  // 82
    {"set_cf_idx0", 0, -1, 0, 88, 3},  // 83
    {"set_cf_idx1", 0, -1, 0, 89, 3},  // 84
    {"set_lds_size", 2, -1, 0, 90, 131},  // 85
    {"exp_ieee", 1, 97, 2, 129, 2},  // 86
    {"log_clamped", 1, 98, 2, 130, 2},  // 87
    {"log_ieee", 1, 99, 2, 131, 2},  // 88
    {"recip_clamped", 1, 100, 2, 132, 2},  // 89
    {"recip_ff", 1, 101, 2, 133, 2},  // 90
    {"recip_ieee", 1, 102, 2, 134, 2},  // 91
    {"recipsqrt_clamped", 1, 103, 2, 135, 2},  // 92
    {"recipsqrt_ff", 1, 104, 2, 136, 2},  // 93
    {"recipsqrt_ieee", 1, 105, 2, 137, 2},  // 94
    {"sqrt_ieee", 1, 106, 2, 138, 2},  // 95
    {"sin", 1, 110, 2, 141, 2},  // 96
    {"cos", 1, 111, 2, 142, 2},  // 97
    {"mullo_int", 2, 115, 2, 143, 2},  // 98
    {"mulhi_int", 2, 116, 2, 144, 2},  // 99
    {"mullo_uint", 2, 117, 2, 145, 2},  // 100
    {"mulhi_uint", 2, 118, 2, 146, 2},  // 101
    {"recip_int", 1, 119, 2, 147, 2},  // 102
    {"recip_uint", 1, 120, 2, 148, 2},  // 103
    {"recip_64", 2, -1, 0, 149, 2},  // 104
    {"recip_clamped_64", 2, -1, 0, 150, 2},  // 105
    {"recipsqrt_64", 2, -1, 0, 151, 2},  // 106
    {"recipsqrt_clamped_64", 2, -1, 0, 152, 2},  // 107
    {"sqrt_64", 2, -1, 0, 153, 2},  // 108
    {"flt_to_uint", 1, 121, 2, 154, 2},  // 109
    {"int_to_flt", 1, 108, 2, 155, 2},  // 110
    {"uint_to_flt", 1, 109, 2, 156, 2},  // 111
    {"bfm_int", 2, -1, 0, 160, 1},  // 112
    {"flt32_to_flt16", 1, -1, 0, 162, 1},  // 113
    {"flt16_to_flt32", 1, -1, 0, 163, 1},  // 114
    {"ubyte0_flt", 1, -1, 0, 164, 1},  // 115
    {"ubyte1_flt", 1, -1, 0, 165, 1},  // 116
    {"ubyte2_flt", 1, -1, 0, 166, 1},  // 117
    {"ubyte3_flt", 1, -1, 0, 167, 1},  // 118
    {"bcnt_int", 1, -1, 0, 170, 1},  // 119
    {"ffbh_uint", 1, -1, 0, 171, 1},  // 120
    {"ffbl_int", 1, -1, 0, 172, 1},  // 121
    {"ffbh_int", 1, -1, 0, 173, 1},  // 122
    {"flt_to_uint4", 1, -1, 0, 174, 1},  // 123
    {"dot_ieee", 2, -1, 0, 175, 1},  // 124
    {"flt_to_int_rpi", 1, -1, 0, 176, 1},  // 125
    {"flt_to_int_floor", 1, -1, 0, 177, 1},  // 126
    {"mbcnt_32hi_int", 1, -1, 0, 179, 1},  // 127
    {"offset_to_flt", 1, -1, 0, 180, 1},  // 128
    {"mul_uint24", 2, -1, 0, 181, 1},  // 129
    {"bcnt_accum_prev_int", 1, -1, 0, 182, 1},  // 130
    {"mbcnt_32lo_accum_prev_int", 1, -1, 0, 183, 1},  // 131
    {"sete_64", 2, -1, 0, 184, 1},  // 132
    {"setne_64", 2, -1, 0, 185, 1},  // 133
    {"setgt_64", 2, -1, 0, 186, 1},  // 134
    {"setge_64", 2, -1, 0, 187, 1},  // 135
    {"min_64", 2, -1, 0, 188, 1},  // 136
    {"max_64", 2, -1, 0, 189, 1},  // 137
    {"dot4", 2, 80, 1, 190, 1},  // 138
    {"dot4_ieee", 2, 81, 1, 191, 1},  // 139
    {"cube", 2, 82, 1, 192, 1},  // 140
    {"max4", 1, 83, 1, 193, 1},  // 141
    {"frexp_64", 1, 7, 1, 196, 1},  // 142
    {"ldexp_64", 2, 122, 1, 197, 1},  // 143
    {"fract_64", 1, 123, 1, 198, 1},  // 144
    {"pred_setgt_64", 2, 124, 1, 199, 1},  // 145
    {"pred_sete_64", 2, 125, 1, 200, 1},  // 146
    {"pred_setge_64", 2, 126, 1, 201, 1},  // 147
    {"mul_64", 2, 27, 1, 202, 1},  // 148
    {"add_64", 2, 23, 1, 203, 1},  // 149
    {"mova_int", 1, 24, 1, 204, 1},  // 150
    {"flt64_to_flt32", 1, 28, 1, 205, 1},  // 151
    {"flt32_to_flt64", 1, 29, 1, 206, 1},  // 152
    {"sad_accum_prev_uint", 2, -1, 0, 207, 1},  // 153
    {"dot", 2, -1, 0, 208, 1},  // 154
    {"mul_prev", 2, -1, 0, 209, 1},  // 155
    {"mul_ieee_prev", 2, -1, 0, 210, 1},  // 156
    {"add_prev", 2, -1, 0, 211, 1},  // 157
    {"muladd_prev", 2, -1, 0, 212, 1},  // 158
    {"muladd_ieee_prev", 2, -1, 0, 213, 1},  // 159
    {"interp_xy", 2, -1, 0, 214, 33},  // 160
    {"interp_zw", 2, -1, 0, 215, 33},  // 161
    {"interp_x", 2, -1, 0, 216, 33},  // 162
    {"interp_z", 2, -1, 0, 217, 33},  // 163
    {"lds_1a", 2, -1, 0, 220, 1},  // 164
    {"lds_1a1d", 2, -1, 0, 221, 1},  // 165
    {"lds_2a", 2, -1, 0, 223, 1},  // 166
    {"bfe_uint", 3, -1, 0, 4, 1},  // 167
    {"bfe_int", 3, -1, 0, 5, 1},  // 168
    {"bfi_int", 3, -1, 0, 6, 1},  // 169
    {"fma", 3, -1, 0, 7, 1},  // 170
    {"cndne_64", 3, -1, 0, 9, 1},  // 171
    {"fma_64", 3, -1, 0, 10, 1},  // 172
    {"lerp_uint", 3, -1, 0, 11, 1},  // 173
    {"bit_align_int", 3, -1, 0, 12, 1},  // 174
    {"byte_align_int", 3, -1, 0, 13, 1},  // 175
    {"sad_accum_uint", 3, -1, 0, 14, 1},  // 176
    {"sad_accum_hi_uint", 3, -1, 0, 15, 1},  // 177
    {"muladd_uint24", 3, -1, 0, 16, 1},  // 178
    {"lds_idx_op", 3, -1, 0, 17, 1},  // 179
    {"muladd", 3, 16, 3, 20, 3},  // 180
    {"muladd_m2", 3, 17, 3, 21, 3},  // 181
    {"muladd_m4", 3, 18, 3, 22, 3},  // 182
    {"muladd_d2", 3, 19, 3, 23, 3},  // 183
    {"muladd_ieee", 3, 20, 3, 24, 3},  // 184
    {"cnde", 3, 24, 3, 25, 3},  // 185
    {"cndgt", 3, 25, 3, 26, 3},  // 186
    {"cndge", 3, 26, 3, 27, 3},  // 187
    {"cnde_int", 3, 28, 3, 28, 3},  // 188
    {"cndgt_int", 3, 29, 3, 29, 3},  // 189
    {"cndge_int", 3, 30, 3, 30, 3},  // 190
    {"mul_lit", 3, 12, 2, 31, 2},  // 191
    {"mova", 1, 21, 1, -1, 0},  // 192
    {"mova_floor", 1, 22, 1, -1, 0},  // 193
    {"mova_gpr_int", 1, 96, 2, -1, 0},  // 194
    {"muladd_64", 3, 8, 1, -1, 0},  // 195
    {"muladd_64_m2", 3, 9, 1, -1, 0},  // 196
    {"muladd_64_m4", 3, 10, 1, -1, 0},  // 197
    {"muladd_64_d2", 3, 11, 1, -1, 0},  // 198
    {"mul_lit_m2", 3, 13, 3, -1, 0},  // 199
    {"mul_lit_m4", 3, 14, 3, -1, 0},  // 200
    {"mul_lit_d2", 3, 15, 3, -1, 0},  // 201
    {"muladd_ieee_m2", 3, 21, 3, -1, 0},  // 202
    {"muladd_ieee_m4", 3, 22, 3, -1, 0},  // 203
    {"muladd_ieee_d2", 3, 23, 3, -1, 0},  // 204
    {"lds_add", 2, -1, 0, 0, 17},  // 205
    {"lds_sub", 2, -1, 0, 1, 17},  // 206
    {"lds_rsub", 2, -1, 0, 2, 17},  // 207
    {"lds_inc", 2, -1, 0, 3, 17},  // 208
    {"lds_dec", 2, -1, 0, 4, 17},  // 209
    {"lds_min_int", 2, -1, 0, 5, 17},  // 210
    {"lds_max_int", 2, -1, 0, 6, 17},  // 211
    {"lds_min_uint", 2, -1, 0, 7, 17},  // 212
    {"lds_max_uint", 2, -1, 0, 8, 17},  // 213
    {"lds_and", 2, -1, 0, 9, 17},  // 214
    {"lds_or", 2, -1, 0, 10, 17},  // 215
    {"lds_xor", 2, -1, 0, 11, 17},  // 216
    {"lds_mskor", 3, -1, 0, 12, 17},  // 217
    {"lds_write", 2, -1, 0, 13, 17},  // 218
    {"lds_write_rel", 3, -1, 0, 14, 17},  // 219
    {"lds_write2", 3, -1, 0, 15, 17},  // 220
    {"lds_add_ret", 2, -1, 0, 32, 17},  // 221
    {"lds_sub_ret", 2, -1, 0, 33, 17},  // 222
    {"lds_rsub_ret", 2, -1, 0, 34, 17},  // 223
    {"lds_inc_ret", 2, -1, 0, 35, 17},  // 224
    {"lds_dec_ret", 2, -1, 0, 36, 17},  // 225
    {"lds_min_int_ret", 2, -1, 0, 37, 17},  // 226
    {"lds_max_int_ret", 2, -1, 0, 38, 17},  // 227
    {"lds_min_uint_ret", 2, -1, 0, 39, 17},  // 228
    {"lds_max_uint_ret", 2, -1, 0, 40, 17},  // 229
    {"lds_and_ret", 2, -1, 0, 41, 17},  // 230
    {"lds_or_ret", 2, -1, 0, 42, 17},  // 231
    {"lds_xor_ret", 2, -1, 0, 43, 17},  // 232
    {"lds_mskor_ret", 3, -1, 0, 44, 17},  // 233
    {"lds_xchg_ret", 2, -1, 0, 45, 17},  // 234
    {"lds_xchg_rel_ret", 3, -1, 0, 46, 17},  // 235
    {"lds_xchg2_ret", 3, -1, 0, 47, 17},  // 236
    {"lds_cmp_xchg_ret", 3, -1, 0, 48, 17},  // 237
    {"lds_cmp_xchg_spf_ret", 3, -1, 0, 49, 17},  // 238
    {"lds_read_ret", 1, -1, 0, 50, 17},  // 239
    {"lds_read_rel_ret", 1, -1, 0, 51, 17},  // 240
    {"lds_read2_ret", 2, -1, 0, 52, 17},  // 241
    {nullptr, 0, -1, 0, -1, 0},
    // clang-format on
};

} // namespace tevcl::sp2
