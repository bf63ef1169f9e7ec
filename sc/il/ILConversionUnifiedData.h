// The unified table's initial records (TAM, SOL and PIK families), one per IL
// opcode, then the overlay of the double-precision opcodes and its terminator.
// The per-shader preparation of the unified targets patches the live copy.
#pragma once

#include "sc/core/IROpcodes.h"
#include "sc/il/ILConversion.h"
#include "sc/il/ILOpcodeTable.h"

namespace sc::conversion_rows {

using enum tevcl::il::ILOpcode;
using K = ILConversionKind;

// Extra consecutive registers per operand (destination first when there is one).
struct Replicas {
    // Position matters, not name: with a destination, first is the destination and second is
    // source 0; without one, first is source 0. A value counts registers beyond the operand's own,
    // so 0 means a single register. The IL_OP_DET row's {0,3} reads source 0 from 4 consecutive
    // registers and writes one, while IL_OP_TRANSPOSE's {3,3} spans 4 on both sides. Four bytes
    // are just enough for a destination and three sources.
    uint8_t first = 0, second = 0, third = 0, fourth = 0;
};

// A record of an IL opcode 0-240: its operand counts are the IL opcode table's.
constexpr ILConversionRecord Row(tevcl::il::ILOpcode op, K kind, IROp ir, ExpansionScriptId script, Replicas r) {
    // The opcode is used directly as the index, so it must be below kILOpcodeCount (241). The
    // opcodes made up by the reader lie past that end and have to go through Internal instead.
    const tevcl::il::ILOpcodeInfo& info = tevcl::il::kILOpcodeTable[tevcl::il::ToU32(op)];
    // The initialisers are positional and must follow the field order of ILConversionRecord, where
    // sources come before destinations. ILOpcodeInfo declares them the other way round, and since
    // both are plain integers a swap would still compile and make the reader split operands
    // wrongly. The last value is the opcode itself, which RowsInOrder later compares with the
    // row's position.
    return {Op(ir),
            info.srcs,
            info.dsts,
            info.extras,
            kind,
            script,
            {r.first, r.second, r.third, r.fourth},
            tevcl::il::ToU32(op)};
}
// A record of an opcode the reader makes up (241-249), with its own counts.
constexpr ILConversionRecord Internal(uint32_t op, uint32_t dsts, uint32_t srcs, uint32_t extras, K kind,
                                      Replicas r = {}) {
    // Only an expansion looks up a script, which keeps the script field at None for the other
    // kinds. Rows 243-247 therefore get the script registered for their own number, while 241,
    // 242, 248 and 249 get none.
    const ExpansionScriptId script = kind == K::PROCESS_EXPANSION ? ExpansionScriptOf(op) : ExpansionScriptId::None;
    // The parameters take destinations before sources, but the record stores sources first, so the
    // two change places here. Internal(243, 1, 2, 0, ...) becomes 2 sources, 1 destination and no
    // extra token; with its replicas {0, 0, 3} the second source covers 4 registers. The IR opcode
    // stays 0 because none of these rows is a direct conversion.
    return {0, srcs, dsts, extras, kind, script, {r.first, r.second, r.third, r.fourth}, op};
}

// The row still carries the real operand counts, so an instruction of this kind can be decoded
// whatever the translation does with it. Translates counts the kind as translated, so a dropped
// range of an older family that covered such a row would turn it into PROCESS_ERROR.
constexpr ILConversionRecord Undetermined(tevcl::il::ILOpcode op) {
    return Row(op, K::PROCESS_UNDETERMINED, IROp::NONE, ExpansionScriptId::None, {});
}
// The IR opcode is optional because special code may choose its own. Where one is given, as
// FETCHVERTEX for IL_OP_MEMIMPORT, it is only recorded in the row and does not make the row a
// direct conversion.
constexpr ILConversionRecord Special(tevcl::il::ILOpcode op, IROp ir = IROp::NONE) {
    return Row(op, K::PROCESS_SPECIAL, ir, ExpansionScriptId::None, {});
}
// Kind, IR opcode and script get the same values that OlderTable writes when a family drops a row,
// so both sorts of dropped row look alike. The operand counts remain, since the reader needs them
// to find the next instruction. Used with IL_OP_UNKNOWN it yields IL opcode 0 with PROCESS_ERROR,
// which is exactly the terminator that ends the overlay.
constexpr ILConversionRecord Dropped(tevcl::il::ILOpcode op) {
    return Row(op, K::PROCESS_ERROR, IROp::NONE, ExpansionScriptId::None, {});
}
// Translates answers false for this kind, so a dropped range passes over such a row without
// touching it. For example, the OXE0 vertex range 101-109 includes rows 103 and 104, the two
// logical calls, and they stay PROCESS_PREPROCESSED while the rows around them become
// PROCESS_ERROR.
constexpr ILConversionRecord Preprocessed(tevcl::il::ILOpcode op) {
    return Row(op, K::PROCESS_PREPROCESSED, IROp::NONE, ExpansionScriptId::None, {});
}
// The IR opcode has no default here, because a conversion has no script or special code to supply
// one. Several IL opcodes may name the same IR opcode: IL_OP_FLR and IL_OP_ROUND_NEG_INF both
// convert to FLOOR_V, so an IR opcode cannot be mapped back to one row.
constexpr ILConversionRecord Convert(tevcl::il::ILOpcode op, IROp ir) {
    return Row(op, K::PROCESS_CONVERSION, ir, ExpansionScriptId::None, {});
}
// The record differs from that of Convert in its kind alone, so the kind must be right for the
// opcode. IL_OP_SQRT and IL_OP_SQRT_VEC both name IROp::SQRT, yet the first is a plain conversion
// and the second goes by element.
constexpr ILConversionRecord ByElement(tevcl::il::ILOpcode op, IROp ir) {
    return Row(op, K::PROCESS_CONVERSION_BY_ELEMENT, ir, ExpansionScriptId::None, {});
}
// No script is stored, although the kind is an expansion, because the script field belongs to
// PROCESS_EXPANSION rows. For IL_OP_MMUL, the scripts of the five matrix shapes sit in the
// internal rows 243-247.
constexpr ILConversionRecord PreExpand(tevcl::il::ILOpcode op) {
    return Row(op, K::PRE_PROCESS_EXPANSION, IROp::NONE, ExpansionScriptId::None, {});
}
// An expansion running the unified table's script of the opcode.
constexpr ILConversionRecord Expand(tevcl::il::ILOpcode op, IROp ir = IROp::NONE, Replicas r = {}) {
    // Counts and script both follow from the opcode, so a row cannot pair one opcode's operands
    // with another's script. A family that needs a different script replaces it through a
    // RowChange, which leaves the counts and replicas set here as they are.
    return Row(op, K::PROCESS_EXPANSION, ir, ExpansionScriptOf(tevcl::il::ToU32(op)), r);
}

// {IL opcode, kind, IR opcode, replicas}; counts from the IL opcode table.
inline constexpr ILConversionRecord kUnifiedRows[kILConversionRows] = {
    // clang-format off
    Dropped(IL_OP_UNKNOWN),
    Expand(IL_OP_ABS),
    Expand(IL_OP_ACOS),
    Convert(IL_OP_ADD, IROp::ADD_V),
    Expand(IL_OP_ASIN),
    Expand(IL_OP_ATAN),
    Expand(IL_OP_BREAK),
    Expand(IL_OP_BREAKC),
    Special(IL_OP_CALL),
    Preprocessed(IL_OP_CALLNZ),
    Expand(IL_OP_CLAMP),
    Expand(IL_OP_CLG),
    Expand(IL_OP_CMOV),
    Expand(IL_OP_CMP),
    Convert(IL_OP_COLORCLAMP, IROp::MOV_V),
    Preprocessed(IL_OP_COMMENT),
    Expand(IL_OP_CONTINUE),
    Expand(IL_OP_CONTINUEC),
    Convert(IL_OP_COS, IROp::COS),
    Expand(IL_OP_CRS),
    Special(IL_OP_DCLARRAY),
    Special(IL_OP_DCLDEF),
    Special(IL_OP_DCLPI),
    Special(IL_OP_DCLPIN),
    Special(IL_OP_DCLPP),
    Special(IL_OP_DCLPT),
    Special(IL_OP_DCLV),
    Special(IL_OP_DCLVOUT),
    Special(IL_OP_DEF),
    Special(IL_OP_DEFB),
    Expand(IL_OP_DET, IROp::NONE, Replicas{0,3}),
    Expand(IL_OP_DIST),
    Expand(IL_OP_DIV),
    Expand(IL_OP_DP2ADD),
    Convert(IL_OP_DP3, IROp::DOT3_V),
    Convert(IL_OP_DP4, IROp::DOT4_V),
    Expand(IL_OP_DST),
    Convert(IL_OP_DSX, IROp::DSX_V),
    Convert(IL_OP_DSY, IROp::DSY_V),
    Expand(IL_OP_ELSE),
    Preprocessed(IL_OP_END),
    Expand(IL_OP_ENDIF),
    Expand(IL_OP_ENDLOOP),
    Special(IL_OP_ENDMAIN),
    Expand(IL_OP_EXN),
    Convert(IL_OP_EXP, IROp::EXP),
    Expand(IL_OP_EXPP),
    Expand(IL_OP_FACEFORWARD),
    Convert(IL_OP_FLR, IROp::FLOOR_V),
    Convert(IL_OP_FRC, IROp::FRACT_V),
    Special(IL_OP_FUNC),
    Expand(IL_OP_FWIDTH),
    Expand(IL_OP_IFC),
    Expand(IL_OP_IFNZ),
    Convert(IL_OP_INITV, IROp::MOV_V),
    Expand(IL_OP_KILL),
    Expand(IL_OP_LEN),
    Expand(IL_OP_LIT, IROp::LIT_V),
    Expand(IL_OP_LN),
    Expand(IL_OP_LOD, IROp::GETCOMPTEXLOD),
    Expand(IL_OP_LOG),
    Expand(IL_OP_LOGP),
    Expand(IL_OP_LOOP),
    Expand(IL_OP_LRP),
    Convert(IL_OP_MAD, IROp::MULADD_V),
    Convert(IL_OP_MAX, IROp::MAX_V),
    Special(IL_OP_MEMEXPORT),
    Special(IL_OP_MEMIMPORT, IROp::FETCHVERTEX),
    Convert(IL_OP_MIN, IROp::MIN_V),
    PreExpand(IL_OP_MMUL),
    Expand(IL_OP_MOD),
    Convert(IL_OP_MOV, IROp::MOV_V),
    Expand(IL_OP_MOVA),
    Convert(IL_OP_MUL, IROp::MUL_V),
    Expand(IL_OP_NOISE),
    Expand(IL_OP_NOP),
    Expand(IL_OP_NRM),
    Expand(IL_OP_PIREDUCE),
    Expand(IL_OP_POW),
    Undetermined(IL_OP_PRECOMP),
    Expand(IL_OP_PROJECT),
    Expand(IL_OP_RCP),
    Expand(IL_OP_REFLECT),
    Special(IL_OP_RET),
    Expand(IL_OP_RND),
    Expand(IL_OP_RSQ),
    Expand(IL_OP_SET),
    Expand(IL_OP_SGN),
    Convert(IL_OP_SIN, IROp::SIN),
    Expand(IL_OP_SINCOS),
    Convert(IL_OP_SQRT, IROp::SQRT),
    Expand(IL_OP_SUB),
    Expand(IL_OP_TAN),
    Expand(IL_OP_TEXLD),
    Expand(IL_OP_TEXLDB),
    Expand(IL_OP_TEXLDD),
    Expand(IL_OP_TEXLDMS),
    Expand(IL_OP_TEXWEIGHT),
    Expand(IL_OP_TRANSPOSE, IROp::NONE, Replicas{3,3}),
    Convert(IL_OP_TRC, IROp::TRUNC_V),
    Expand(IL_OP_DXSINCOS),
    Expand(IL_OP_BREAK_LOGICALZ),
    Expand(IL_OP_BREAK_LOGICALNZ),
    Preprocessed(IL_OP_CALL_LOGICALZ),
    Preprocessed(IL_OP_CALL_LOGICALNZ),
    Expand(IL_OP_CASE),
    Expand(IL_OP_CONTINUE_LOGICALZ),
    Expand(IL_OP_CONTINUE_LOGICALNZ),
    Expand(IL_OP_DEFAULT),
    Expand(IL_OP_ENDSWITCH),
    Special(IL_OP_ENDINLINEFUNC),
    Expand(IL_OP_IF_LOGICALZ),
    Expand(IL_OP_IF_LOGICALNZ),
    Expand(IL_OP_WHILE),
    Special(IL_OP_SWITCH),
    Special(IL_OP_RET_DYN),
    Preprocessed(IL_OP_RET_LOGICALZ),
    Preprocessed(IL_OP_RET_LOGICALNZ),
    Special(IL_DCL_CONST_BUFFER, IROp::MEM_INIT),
    Special(IL_DCL_INDEXED_TEMP_ARRAY, IROp::MEM_INIT),
    Special(IL_DCL_INPUT_PRIMITIVE),
    Special(IL_DCL_LITERAL),
    Special(IL_DCL_MAX_OUTPUT_VERTEX_COUNT),
    Dropped(IL_DCL_ODEPTH),
    Special(IL_DCL_OUTPUT_TOPOLOGY),
    Special(IL_DCL_OUTPUT),
    Special(IL_DCL_INPUT),
    Dropped(IL_DCL_VPRIM),
    Special(IL_DCL_RESOURCE),
    Special(IL_OP_CUT, IROp::CUT),
    Expand(IL_OP_DISCARD_LOGICALZ),
    Expand(IL_OP_DISCARD_LOGICALNZ),
    Special(IL_OP_EMIT, IROp::EMIT),
    Special(IL_OP_EMIT_THEN_CUT, IROp::EMIT_CUT),
    Expand(IL_OP_LOAD),
    Special(IL_OP_RESINFO, IROp::RES_INFO),
    Expand(IL_OP_SAMPLE),
    Expand(IL_OP_SAMPLE_B),
    Expand(IL_OP_SAMPLE_G),
    Expand(IL_OP_SAMPLE_L),
    Expand(IL_OP_SAMPLE_C),
    Expand(IL_OP_SAMPLE_C_LZ),
    Convert(IL_OP_I_NOT, IROp::NOTi),
    Convert(IL_OP_I_OR, IROp::ORi),
    Convert(IL_OP_I_XOR, IROp::XORi),
    Convert(IL_OP_I_ADD, IROp::ADDi),
    Expand(IL_OP_I_MAD),
    Convert(IL_OP_I_MAX, IROp::MAXi),
    Convert(IL_OP_I_MIN, IROp::MINi),
    ByElement(IL_OP_I_MUL, IROp::MULLO_INT),
    ByElement(IL_OP_I_MUL_HIGH, IROp::MULHI_INT),
    Convert(IL_OP_I_EQ, IROp::SETEi),
    Convert(IL_OP_I_GE, IROp::SETGEi),
    Expand(IL_OP_I_LT),
    Expand(IL_OP_I_NEGATE),
    Convert(IL_OP_I_NE, IROp::SETNEi),
    Expand(IL_OP_I_SHL),
    Expand(IL_OP_I_SHR),
    Expand(IL_OP_U_SHR),
    Expand(IL_OP_U_DIV),
    Expand(IL_OP_U_MOD),
    Expand(IL_OP_U_MAD),
    Convert(IL_OP_U_MAX, IROp::MAXui),
    Convert(IL_OP_U_MIN, IROp::MINui),
    Expand(IL_OP_U_LT),
    Convert(IL_OP_U_GE, IROp::SETGEui),
    ByElement(IL_OP_U_MUL, IROp::MULLO_UINT),
    ByElement(IL_OP_U_MUL_HIGH, IROp::MULHI_UINT),
    ByElement(IL_OP_FTOI, IROp::FLT_TO_INT),
    ByElement(IL_OP_FTOU, IROp::FLT_TO_UINT),
    ByElement(IL_OP_ITOF, IROp::INT_TO_FLT),
    ByElement(IL_OP_UTOF, IROp::UINT_TO_FLT),
    Convert(IL_OP_AND, IROp::ANDi),
    Expand(IL_OP_CMOV_LOGICAL),
    Convert(IL_OP_EQ, IROp::SETE_DX10),
    ByElement(IL_OP_EXP_VEC, IROp::EXP),
    Convert(IL_OP_GE, IROp::SETGE_DX10),
    ByElement(IL_OP_LOG_VEC, IROp::LOG_IEEE),
    Expand(IL_OP_LT),
    Convert(IL_OP_NE, IROp::SETNE_DX10),
    Convert(IL_OP_ROUND_NEAR, IROp::RNDNE),
    Convert(IL_OP_ROUND_NEG_INF, IROp::FLOOR_V),
    Convert(IL_OP_ROUND_PLUS_INF, IROp::CEIL),
    Convert(IL_OP_ROUND_ZERO, IROp::TRUNC_V),
    ByElement(IL_OP_RSQ_VEC, IROp::RECIPSQRT_IEEE),
    Expand(IL_OP_SIN_VEC),
    Expand(IL_OP_COS_VEC),
    ByElement(IL_OP_SQRT_VEC, IROp::SQRT),
    Expand(IL_OP_DP2),
    Expand(IL_OP_INV_MOV),
    Dropped(IL_OP_SCATTER),
    Convert(IL_OP_D_FREXP, IROp::FREXP_64),
    Convert(IL_OP_D_ADD, IROp::ADD_64),
    Convert(IL_OP_D_MUL, IROp::MUL_64),
    Expand(IL_OP_D_2_F),
    Convert(IL_OP_F_2_D, IROp::FLT32_TO_FLT64),
    Convert(IL_OP_D_LDEXP, IROp::LDEXP_64),
    Convert(IL_OP_D_FRAC, IROp::FRACT_64),
    Convert(IL_OP_D_MULADD, IROp::MULADD_64),
    Expand(IL_OP_FETCH4),
    Special(IL_OP_SAMPLEINFO, IROp::SAMPLEINFO),
    Expand(IL_OP_GETLOD, IROp::getlod),
    Special(IL_DCL_PERSIST, IROp::MEM_INIT),
    Convert(IL_OP_DNE, IROp::PRED_SETE_64),
    Expand(IL_OP_DEQ),
    Expand(IL_OP_DGE),
    Expand(IL_OP_DLT),
    Special(IL_OP_SAMPLEPOS),
    Expand(IL_OP_D_DIV),
    Special(IL_OP_DCL_SHARED_TEMP, IROp::MEM_INIT),
    Special(IL_OP_DCL_NUM_THREAD_PER_GROUP),
    Special(IL_OP_DCL_TOTAL_NUM_THREAD_GROUP),
    Special(IL_OP_DCL_LDS_SIZE_PER_THREAD),
    Special(IL_OP_DCL_LDS_SHARING_MODE),
    Expand(IL_OP_LDS_READ_VEC, IROp::DS_LOAD),
    Special(IL_OP_LDS_WRITE_VEC, IROp::DS_STORE),
    Special(IL_OP_FENCE, IROp::FENCE),
    Convert(IL_OP_LDS_RAW_LD, IROp::LDS_READ),
    Expand(IL_OP_LDS_RAW_STORE, IROp::LDS_WRITE),
    Expand(IL_OP_LDS_ADD, IROp::LDS_ADD),
    Expand(IL_OP_LDS_SUB, IROp::LDS_SUB),
    Expand(IL_OP_LDS_RSUB, IROp::LDS_RSUB),
    Expand(IL_OP_LDS_MIN, IROp::LDS_MIN),
    Expand(IL_OP_LDS_MAX, IROp::LDS_MAX),
    Expand(IL_OP_LDS_UMIN, IROp::LDS_UMIN),
    Expand(IL_OP_LDS_UMAX, IROp::LDS_UMAX),
    Expand(IL_OP_LDS_AND, IROp::LDS_AND),
    Expand(IL_OP_LDS_OR, IROp::LDS_OR),
    Expand(IL_OP_LDS_XOR, IROp::LDS_XOR),
    Expand(IL_OP_LDS_READ_ADD, IROp::LDS_READ_ADD),
    Expand(IL_OP_LDS_READ_SUB, IROp::LDS_READ_SUB),
    Expand(IL_OP_LDS_READ_RSUB, IROp::LDS_READ_RSUB),
    Expand(IL_OP_LDS_READ_MIN, IROp::LDS_READ_MIN),
    Expand(IL_OP_LDS_READ_MAX, IROp::LDS_READ_MAX),
    Expand(IL_OP_LDS_READ_UMIN, IROp::LDS_READ_UMIN),
    Expand(IL_OP_LDS_READ_UMAX, IROp::LDS_READ_UMAX),
    Expand(IL_OP_LDS_READ_AND, IROp::LDS_READ_AND),
    Expand(IL_OP_LDS_READ_OR, IROp::LDS_READ_OR),
    Expand(IL_OP_LDS_READ_XOR, IROp::LDS_READ_XOR),
    Expand(IL_OP_LDS_READ_XCHG, IROp::LDS_READ_XCHG),
    Expand(IL_OP_LDS_READ_CMP_XCHG, IROp::LDS_CMP_XCHG),
    Internal(241, 0, 0, 1, K::PROCESS_PREPROCESSED),
    Internal(242, 0, 0, 1, K::PROCESS_PREPROCESSED),
    Internal(243, 1, 2, 0, K::PROCESS_EXPANSION, Replicas{0, 0, 3}),
    Internal(244, 1, 2, 0, K::PROCESS_EXPANSION, Replicas{0, 0, 2}),
    Internal(245, 1, 2, 0, K::PROCESS_EXPANSION, Replicas{0, 0, 3}),
    Internal(246, 1, 2, 0, K::PROCESS_EXPANSION, Replicas{0, 0, 2}),
    Internal(247, 1, 2, 0, K::PROCESS_EXPANSION, Replicas{0, 0, 1}),
    Internal(248, 0, 0, 1, K::PROCESS_PREPROCESSED),
    Internal(249, 0, 0, 0, K::PROCESS_SPECIAL),
    // clang-format on
};

// The double-precision opcodes, as their rows hold them, and the terminator. The
// per-shader preparation sets each row's kind from here (or to
// PROCESS_ERROR_OP_FLT64 where the chip lacks double precision).
inline constexpr ILConversionRecord kUnifiedOverlay[kUnifiedOverlayRecords + 1] = {
    // clang-format off
    Convert(IL_OP_D_FREXP, IROp::FREXP_64),
    Convert(IL_OP_D_ADD, IROp::ADD_64),
    Convert(IL_OP_D_MUL, IROp::MUL_64),
    Expand(IL_OP_D_2_F),
    Convert(IL_OP_F_2_D, IROp::FLT32_TO_FLT64),
    Convert(IL_OP_D_LDEXP, IROp::LDEXP_64),
    Convert(IL_OP_D_FRAC, IROp::FRACT_64),
    Convert(IL_OP_D_MULADD, IROp::MULADD_64),
    Convert(IL_OP_DNE, IROp::PRED_SETE_64),
    Expand(IL_OP_DEQ),
    Expand(IL_OP_DGE),
    Expand(IL_OP_DLT),
    Expand(IL_OP_D_DIV),
    Dropped(IL_OP_UNKNOWN),
    // clang-format on
};

// Compares each record's own opcode with its position. If the IL_OP_ABS row were left out, index 1
// would hold opcode 2 and the check would fail at once. A row missing at the end is caught too:
// the array fills up with a default record whose ilOpcode is 0, which does not match index 249.
constexpr bool RowsInOrder(const ILConversionRecord (&rows)[kILConversionRows]) {
    // The loop includes the internal rows, whose numbers are written by hand. Only the order is
    // checked; a wrong kind, IR opcode or replica count passes.
    for (uint32_t i = 0; i < kILConversionRows; ++i)
        if (rows[i].ilOpcode != i) return false;
    return true;
}
// OlderTable copies these rows by index and then patches them by opcode, so a shifted row would
// make it drop or change the wrong instruction. It never alters ilOpcode, so the order proved here
// holds in the older tables as well. The overlay is a short list ended by a terminator, not
// indexed by opcode, and needs no such check.
static_assert(RowsInOrder(kUnifiedRows), "unified conversion rows must be indexed by IL opcode");

} // namespace sc::conversion_rows
