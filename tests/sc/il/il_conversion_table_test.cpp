// The four IL conversion tables against the lists of their rows, and the script
// library's integrity.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "sc/core/IROpcodes.h"
#include "sc/il/ExpansionScript.h"
#include "sc/il/ILConversion.h"
#include "sc/il/ILOpcodeTable.h"
#include "sc/il/ILTokens.h"

namespace sc {
namespace {

using enum tevcl::il::ILOpcode;
using tevcl::il::ILOpcode;
using tevcl::il::ToU32;
using K = ILConversionKind;

// Checks the initial contents of the IL conversion tables by walking their rows and comparing each
// with expectations written out here by hand. The unified table is described in full by lists of
// kinds and IR opcodes, and the three older tables are described as differences from it, so a
// change to a unified row usually has to be followed in both places. Further tests walk the
// expansion scripts that the rows refer to, patch and restore the shared table, and call the
// accessors that read single records and source tokens. The tests read the initial tables, apart
// from the reset test, which patches the shared one and puts it back.
constexpr ILConversionTableId kAllTables[] = {ILConversionTableId::Oxe0Vertex, ILConversionTableId::Oxe0Pixel,
                                              ILConversionTableId::Nev0Pixel, ILConversionTableId::Unified};

// Returns the initial table and not the shared one that SharedILConversionTable hands out for
// patching. Expectations read through this function therefore hold even while the shared table is
// patched, which the reset test relies on.
const ILConversionTable& Unified() { return InitialILConversionTable(ILConversionTableId::Unified); }

// The unified table's rows by kind.
const std::vector<uint32_t> kUnifiedKind1 = {ToU32(IL_OP_CALL),
                                             ToU32(IL_OP_DCLARRAY),
                                             ToU32(IL_OP_DCLDEF),
                                             ToU32(IL_OP_DCLPI),
                                             ToU32(IL_OP_DCLPIN),
                                             ToU32(IL_OP_DCLPP),
                                             ToU32(IL_OP_DCLPT),
                                             ToU32(IL_OP_DCLV),
                                             ToU32(IL_OP_DCLVOUT),
                                             ToU32(IL_OP_DEF),
                                             ToU32(IL_OP_DEFB),
                                             ToU32(IL_OP_ENDMAIN),
                                             ToU32(IL_OP_FUNC),
                                             ToU32(IL_OP_MEMEXPORT),
                                             ToU32(IL_OP_MEMIMPORT),
                                             ToU32(IL_OP_RET),
                                             ToU32(IL_OP_ENDINLINEFUNC),
                                             ToU32(IL_OP_SWITCH),
                                             ToU32(IL_OP_RET_DYN),
                                             ToU32(IL_DCL_CONST_BUFFER),
                                             ToU32(IL_DCL_INDEXED_TEMP_ARRAY),
                                             ToU32(IL_DCL_INPUT_PRIMITIVE),
                                             ToU32(IL_DCL_LITERAL),
                                             ToU32(IL_DCL_MAX_OUTPUT_VERTEX_COUNT),
                                             ToU32(IL_DCL_OUTPUT_TOPOLOGY),
                                             ToU32(IL_DCL_OUTPUT),
                                             ToU32(IL_DCL_INPUT),
                                             ToU32(IL_DCL_RESOURCE),
                                             ToU32(IL_OP_CUT),
                                             ToU32(IL_OP_EMIT),
                                             ToU32(IL_OP_EMIT_THEN_CUT),
                                             ToU32(IL_OP_RESINFO),
                                             ToU32(IL_OP_SAMPLEINFO),
                                             ToU32(IL_DCL_PERSIST),
                                             ToU32(IL_OP_SAMPLEPOS),
                                             ToU32(IL_OP_DCL_SHARED_TEMP),
                                             ToU32(IL_OP_DCL_NUM_THREAD_PER_GROUP),
                                             ToU32(IL_OP_DCL_TOTAL_NUM_THREAD_GROUP),
                                             ToU32(IL_OP_DCL_LDS_SIZE_PER_THREAD),
                                             ToU32(IL_OP_DCL_LDS_SHARING_MODE),
                                             ToU32(IL_OP_LDS_WRITE_VEC),
                                             ToU32(IL_OP_FENCE),
                                             249};
// Rows of kind PROCESS_ERROR in the unified table. The comparison with the older tables treats
// them as not translated: inside a dropped range they must still equal the unified row.
// IL_OP_SCATTER is an error here but becomes PROCESS_SPECIAL with an IR opcode in the Nev0Pixel
// table, so it is listed there as a change.
const std::vector<uint32_t> kUnifiedKind2 = {ToU32(IL_OP_UNKNOWN), ToU32(IL_DCL_ODEPTH), ToU32(IL_DCL_VPRIM),
                                             ToU32(IL_OP_SCATTER)};
// Rows of kind PROCESS_PREPROCESSED. Like the error rows they count as not translated, so an older
// table that drops their range must leave them as they are. The three bare numbers are internal
// rows, and each of them carries one extra token.
const std::vector<uint32_t> kUnifiedKind4 = {ToU32(IL_OP_CALLNZ),
                                             ToU32(IL_OP_COMMENT),
                                             ToU32(IL_OP_END),
                                             ToU32(IL_OP_CALL_LOGICALZ),
                                             ToU32(IL_OP_CALL_LOGICALNZ),
                                             ToU32(IL_OP_RET_LOGICALZ),
                                             ToU32(IL_OP_RET_LOGICALNZ),
                                             241,
                                             242,
                                             248};
// Rows of kind PROCESS_EXPANSION. The list is used twice: for the kinds, and to check that each of
// these rows runs the script that ExpansionScriptOf gives for its opcode. Rows 243 to 247 are the
// internal matrix multiplies. IL_OP_MMUL is absent because its kind is PRE_PROCESS_EXPANSION,
// which the kind test handles by itself.
const std::vector<uint32_t> kUnifiedKind6 = {ToU32(IL_OP_ABS),
                                             ToU32(IL_OP_ACOS),
                                             ToU32(IL_OP_ASIN),
                                             ToU32(IL_OP_ATAN),
                                             ToU32(IL_OP_BREAK),
                                             ToU32(IL_OP_BREAKC),
                                             ToU32(IL_OP_CLAMP),
                                             ToU32(IL_OP_CLG),
                                             ToU32(IL_OP_CMOV),
                                             ToU32(IL_OP_CMP),
                                             ToU32(IL_OP_CONTINUE),
                                             ToU32(IL_OP_CONTINUEC),
                                             ToU32(IL_OP_CRS),
                                             ToU32(IL_OP_DET),
                                             ToU32(IL_OP_DIST),
                                             ToU32(IL_OP_DIV),
                                             ToU32(IL_OP_DP2ADD),
                                             ToU32(IL_OP_DST),
                                             ToU32(IL_OP_ELSE),
                                             ToU32(IL_OP_ENDIF),
                                             ToU32(IL_OP_ENDLOOP),
                                             ToU32(IL_OP_EXN),
                                             ToU32(IL_OP_EXPP),
                                             ToU32(IL_OP_FACEFORWARD),
                                             ToU32(IL_OP_FWIDTH),
                                             ToU32(IL_OP_IFC),
                                             ToU32(IL_OP_IFNZ),
                                             ToU32(IL_OP_KILL),
                                             ToU32(IL_OP_LEN),
                                             ToU32(IL_OP_LIT),
                                             ToU32(IL_OP_LN),
                                             ToU32(IL_OP_LOD),
                                             ToU32(IL_OP_LOG),
                                             ToU32(IL_OP_LOGP),
                                             ToU32(IL_OP_LOOP),
                                             ToU32(IL_OP_LRP),
                                             ToU32(IL_OP_MOD),
                                             ToU32(IL_OP_MOVA),
                                             ToU32(IL_OP_NOISE),
                                             ToU32(IL_OP_NOP),
                                             ToU32(IL_OP_NRM),
                                             ToU32(IL_OP_PIREDUCE),
                                             ToU32(IL_OP_POW),
                                             ToU32(IL_OP_PROJECT),
                                             ToU32(IL_OP_RCP),
                                             ToU32(IL_OP_REFLECT),
                                             ToU32(IL_OP_RND),
                                             ToU32(IL_OP_RSQ),
                                             ToU32(IL_OP_SET),
                                             ToU32(IL_OP_SGN),
                                             ToU32(IL_OP_SINCOS),
                                             ToU32(IL_OP_SUB),
                                             ToU32(IL_OP_TAN),
                                             ToU32(IL_OP_TEXLD),
                                             ToU32(IL_OP_TEXLDB),
                                             ToU32(IL_OP_TEXLDD),
                                             ToU32(IL_OP_TEXLDMS),
                                             ToU32(IL_OP_TEXWEIGHT),
                                             ToU32(IL_OP_TRANSPOSE),
                                             ToU32(IL_OP_DXSINCOS),
                                             ToU32(IL_OP_BREAK_LOGICALZ),
                                             ToU32(IL_OP_BREAK_LOGICALNZ),
                                             ToU32(IL_OP_CASE),
                                             ToU32(IL_OP_CONTINUE_LOGICALZ),
                                             ToU32(IL_OP_CONTINUE_LOGICALNZ),
                                             ToU32(IL_OP_DEFAULT),
                                             ToU32(IL_OP_ENDSWITCH),
                                             ToU32(IL_OP_IF_LOGICALZ),
                                             ToU32(IL_OP_IF_LOGICALNZ),
                                             ToU32(IL_OP_WHILE),
                                             ToU32(IL_OP_DISCARD_LOGICALZ),
                                             ToU32(IL_OP_DISCARD_LOGICALNZ),
                                             ToU32(IL_OP_LOAD),
                                             ToU32(IL_OP_SAMPLE),
                                             ToU32(IL_OP_SAMPLE_B),
                                             ToU32(IL_OP_SAMPLE_G),
                                             ToU32(IL_OP_SAMPLE_L),
                                             ToU32(IL_OP_SAMPLE_C),
                                             ToU32(IL_OP_SAMPLE_C_LZ),
                                             ToU32(IL_OP_I_MAD),
                                             ToU32(IL_OP_I_LT),
                                             ToU32(IL_OP_I_NEGATE),
                                             ToU32(IL_OP_I_SHL),
                                             ToU32(IL_OP_I_SHR),
                                             ToU32(IL_OP_U_SHR),
                                             ToU32(IL_OP_U_DIV),
                                             ToU32(IL_OP_U_MOD),
                                             ToU32(IL_OP_U_MAD),
                                             ToU32(IL_OP_U_LT),
                                             ToU32(IL_OP_CMOV_LOGICAL),
                                             ToU32(IL_OP_LT),
                                             ToU32(IL_OP_SIN_VEC),
                                             ToU32(IL_OP_COS_VEC),
                                             ToU32(IL_OP_DP2),
                                             ToU32(IL_OP_INV_MOV),
                                             ToU32(IL_OP_D_2_F),
                                             ToU32(IL_OP_FETCH4),
                                             ToU32(IL_OP_GETLOD),
                                             ToU32(IL_OP_DEQ),
                                             ToU32(IL_OP_DGE),
                                             ToU32(IL_OP_DLT),
                                             ToU32(IL_OP_D_DIV),
                                             ToU32(IL_OP_LDS_READ_VEC),
                                             ToU32(IL_OP_LDS_RAW_STORE),
                                             ToU32(IL_OP_LDS_ADD),
                                             ToU32(IL_OP_LDS_SUB),
                                             ToU32(IL_OP_LDS_RSUB),
                                             ToU32(IL_OP_LDS_MIN),
                                             ToU32(IL_OP_LDS_MAX),
                                             ToU32(IL_OP_LDS_UMIN),
                                             ToU32(IL_OP_LDS_UMAX),
                                             ToU32(IL_OP_LDS_AND),
                                             ToU32(IL_OP_LDS_OR),
                                             ToU32(IL_OP_LDS_XOR),
                                             ToU32(IL_OP_LDS_READ_ADD),
                                             ToU32(IL_OP_LDS_READ_SUB),
                                             ToU32(IL_OP_LDS_READ_RSUB),
                                             ToU32(IL_OP_LDS_READ_MIN),
                                             ToU32(IL_OP_LDS_READ_MAX),
                                             ToU32(IL_OP_LDS_READ_UMIN),
                                             ToU32(IL_OP_LDS_READ_UMAX),
                                             ToU32(IL_OP_LDS_READ_AND),
                                             ToU32(IL_OP_LDS_READ_OR),
                                             ToU32(IL_OP_LDS_READ_XOR),
                                             ToU32(IL_OP_LDS_READ_XCHG),
                                             ToU32(IL_OP_LDS_READ_CMP_XCHG),
                                             243,
                                             244,
                                             245,
                                             246,
                                             247};

// Pairs a table row with the IR opcode expected in it. Which array holds the pair tells the rest:
// the first two arrays below also fix the kind of the row, the third fixes the IR opcode alone.
struct IRRow {
    // Serves both as the IL opcode and as the index into the table's rows, which works because row
    // i describes opcode i.
    uint32_t il;
    // Compared with the record's irOpcode after conversion by Op().
    IROp ir;
};
// Rows of kind PROCESS_CONVERSION with their IR opcodes. The mapping can't be inverted: IL_OP_MOV,
// IL_OP_INITV and IL_OP_COLORCLAMP share MOV_V, IL_OP_FLR and IL_OP_ROUND_NEG_INF share FLOOR_V,
// and IL_OP_TRC and IL_OP_ROUND_ZERO share TRUNC_V. A row added here also raises the 48 in the
// expected counts of the kind test.
const IRRow kUnifiedConversions[] = {
    {ToU32(IL_OP_ADD), IROp::ADD_V},
    {ToU32(IL_OP_COLORCLAMP), IROp::MOV_V},
    {ToU32(IL_OP_COS), IROp::COS},
    {ToU32(IL_OP_DP3), IROp::DOT3_V},
    {ToU32(IL_OP_DP4), IROp::DOT4_V},
    {ToU32(IL_OP_DSX), IROp::DSX_V},
    {ToU32(IL_OP_DSY), IROp::DSY_V},
    {ToU32(IL_OP_EXP), IROp::EXP},
    {ToU32(IL_OP_FLR), IROp::FLOOR_V},
    {ToU32(IL_OP_FRC), IROp::FRACT_V},
    {ToU32(IL_OP_INITV), IROp::MOV_V},
    {ToU32(IL_OP_MAD), IROp::MULADD_V},
    {ToU32(IL_OP_MAX), IROp::MAX_V},
    {ToU32(IL_OP_MIN), IROp::MIN_V},
    {ToU32(IL_OP_MOV), IROp::MOV_V},
    {ToU32(IL_OP_MUL), IROp::MUL_V},
    {ToU32(IL_OP_SIN), IROp::SIN},
    {ToU32(IL_OP_SQRT), IROp::SQRT},
    {ToU32(IL_OP_TRC), IROp::TRUNC_V},
    {ToU32(IL_OP_I_NOT), IROp::NOTi},
    {ToU32(IL_OP_I_OR), IROp::ORi},
    {ToU32(IL_OP_I_XOR), IROp::XORi},
    {ToU32(IL_OP_I_ADD), IROp::ADDi},
    {ToU32(IL_OP_I_MAX), IROp::MAXi},
    {ToU32(IL_OP_I_MIN), IROp::MINi},
    {ToU32(IL_OP_I_EQ), IROp::SETEi},
    {ToU32(IL_OP_I_GE), IROp::SETGEi},
    {ToU32(IL_OP_I_NE), IROp::SETNEi},
    {ToU32(IL_OP_U_MAX), IROp::MAXui},
    {ToU32(IL_OP_U_MIN), IROp::MINui},
    {ToU32(IL_OP_U_GE), IROp::SETGEui},
    {ToU32(IL_OP_AND), IROp::ANDi},
    {ToU32(IL_OP_EQ), IROp::SETE_DX10},
    {ToU32(IL_OP_GE), IROp::SETGE_DX10},
    {ToU32(IL_OP_NE), IROp::SETNE_DX10},
    {ToU32(IL_OP_ROUND_NEAR), IROp::RNDNE},
    {ToU32(IL_OP_ROUND_NEG_INF), IROp::FLOOR_V},
    {ToU32(IL_OP_ROUND_PLUS_INF), IROp::CEIL},
    {ToU32(IL_OP_ROUND_ZERO), IROp::TRUNC_V},
    {ToU32(IL_OP_D_FREXP), IROp::FREXP_64},
    {ToU32(IL_OP_D_ADD), IROp::ADD_64},
    {ToU32(IL_OP_D_MUL), IROp::MUL_64},
    {ToU32(IL_OP_F_2_D), IROp::FLT32_TO_FLT64},
    {ToU32(IL_OP_D_LDEXP), IROp::LDEXP_64},
    {ToU32(IL_OP_D_FRAC), IROp::FRACT_64},
    {ToU32(IL_OP_D_MULADD), IROp::MULADD_64},
    {ToU32(IL_OP_DNE), IROp::PRED_SETE_64},
    {ToU32(IL_OP_LDS_RAW_LD), IROp::LDS_READ},
};
// Rows of kind PROCESS_CONVERSION_BY_ELEMENT. An IR opcode may appear here and among the plain
// conversions as well: IL_OP_EXP and IL_OP_EXP_VEC both name EXP, and IL_OP_SQRT and
// IL_OP_SQRT_VEC both name SQRT, so the kind is what tells such rows apart.
const IRRow kUnifiedByElement[] = {
    {ToU32(IL_OP_I_MUL), IROp::MULLO_INT},
    {ToU32(IL_OP_I_MUL_HIGH), IROp::MULHI_INT},
    {ToU32(IL_OP_U_MUL), IROp::MULLO_UINT},
    {ToU32(IL_OP_U_MUL_HIGH), IROp::MULHI_UINT},
    {ToU32(IL_OP_FTOI), IROp::FLT_TO_INT},
    {ToU32(IL_OP_FTOU), IROp::FLT_TO_UINT},
    {ToU32(IL_OP_ITOF), IROp::INT_TO_FLT},
    {ToU32(IL_OP_UTOF), IROp::UINT_TO_FLT},
    {ToU32(IL_OP_EXP_VEC), IROp::EXP},
    {ToU32(IL_OP_LOG_VEC), IROp::LOG_IEEE},
    {ToU32(IL_OP_RSQ_VEC), IROp::RECIPSQRT_IEEE},
    {ToU32(IL_OP_SQRT_VEC), IROp::SQRT},
};
// IR opcodes of special and expansion rows that name one.
const IRRow kUnifiedFields[] = {
    {ToU32(IL_OP_MEMIMPORT), IROp::FETCHVERTEX},
    {ToU32(IL_DCL_CONST_BUFFER), IROp::MEM_INIT},
    {ToU32(IL_DCL_INDEXED_TEMP_ARRAY), IROp::MEM_INIT},
    {ToU32(IL_OP_CUT), IROp::CUT},
    {ToU32(IL_OP_EMIT), IROp::EMIT},
    {ToU32(IL_OP_EMIT_THEN_CUT), IROp::EMIT_CUT},
    {ToU32(IL_OP_RESINFO), IROp::RES_INFO},
    {ToU32(IL_OP_SAMPLEINFO), IROp::SAMPLEINFO},
    {ToU32(IL_DCL_PERSIST), IROp::MEM_INIT},
    {ToU32(IL_OP_DCL_SHARED_TEMP), IROp::MEM_INIT},
    {ToU32(IL_OP_LDS_WRITE_VEC), IROp::DS_STORE},
    {ToU32(IL_OP_FENCE), IROp::FENCE},
    {ToU32(IL_OP_LIT), IROp::LIT_V},
    {ToU32(IL_OP_LOD), IROp::GETCOMPTEXLOD},
    {ToU32(IL_OP_GETLOD), IROp::getlod},
    {ToU32(IL_OP_LDS_READ_VEC), IROp::DS_LOAD},
    {ToU32(IL_OP_LDS_RAW_STORE), IROp::LDS_WRITE},
    {ToU32(IL_OP_LDS_ADD), IROp::LDS_ADD},
    {ToU32(IL_OP_LDS_SUB), IROp::LDS_SUB},
    {ToU32(IL_OP_LDS_RSUB), IROp::LDS_RSUB},
    {ToU32(IL_OP_LDS_MIN), IROp::LDS_MIN},
    {ToU32(IL_OP_LDS_MAX), IROp::LDS_MAX},
    {ToU32(IL_OP_LDS_UMIN), IROp::LDS_UMIN},
    {ToU32(IL_OP_LDS_UMAX), IROp::LDS_UMAX},
    {ToU32(IL_OP_LDS_AND), IROp::LDS_AND},
    {ToU32(IL_OP_LDS_OR), IROp::LDS_OR},
    {ToU32(IL_OP_LDS_XOR), IROp::LDS_XOR},
    {ToU32(IL_OP_LDS_READ_ADD), IROp::LDS_READ_ADD},
    {ToU32(IL_OP_LDS_READ_SUB), IROp::LDS_READ_SUB},
    {ToU32(IL_OP_LDS_READ_RSUB), IROp::LDS_READ_RSUB},
    {ToU32(IL_OP_LDS_READ_MIN), IROp::LDS_READ_MIN},
    {ToU32(IL_OP_LDS_READ_MAX), IROp::LDS_READ_MAX},
    {ToU32(IL_OP_LDS_READ_UMIN), IROp::LDS_READ_UMIN},
    {ToU32(IL_OP_LDS_READ_UMAX), IROp::LDS_READ_UMAX},
    {ToU32(IL_OP_LDS_READ_AND), IROp::LDS_READ_AND},
    {ToU32(IL_OP_LDS_READ_OR), IROp::LDS_READ_OR},
    {ToU32(IL_OP_LDS_READ_XOR), IROp::LDS_READ_XOR},
    {ToU32(IL_OP_LDS_READ_XCHG), IROp::LDS_READ_XCHG},
    {ToU32(IL_OP_LDS_READ_CMP_XCHG), IROp::LDS_CMP_XCHG},
};

// Tells whether an opcode is in a list, by linear search. An empty list gives false, and the lists
// need no particular order.
bool In(const std::vector<uint32_t>& list, uint32_t op) {
    for (uint32_t x : list)
        if (x == op) return true;
    return false;
}

// Establishes the rule the other tests lean on when they index rows directly with an opcode, so a
// failure here makes their messages misleading and should be looked at first.
TEST(ILConversionTables, RowsAreIndexedByOpcode) {
    for (ILConversionTableId id : kAllTables) {
        const ILConversionTable& t = InitialILConversionTable(id);
        // The opcode stored in the record must equal its position. A row inserted or left out in
        // the middle would shift everything after it and show up here as a run of mismatches
        // starting at that row.
        for (uint32_t i = 0; i < kILConversionRows; ++i) EXPECT_EQ(t.rows[i].ilOpcode, i);
        // Compares two booleans, so it fails both when the unified table lacks its overlay and
        // when one of the older tables has one.
        EXPECT_EQ(t.overlay != nullptr, id == ILConversionTableId::Unified);
        // an opcode past the table reads as a dropped instruction without operands
        const ILConversionRecord& past = t.Record(250);
        // The opcode 250 is the first one past the rows, whose last index is 249. The lookup must
        // still give a usable record, so that a caller can skip the instruction by its kind.
        EXPECT_EQ(past.kind, K::PROCESS_ERROR);
        EXPECT_EQ(past.numSources + past.numDestinations + past.numExtraTokens, 0u);
    }
}

// Checks the kinds from two sides. Each row is compared with the kind its list gives it, and then
// the rows are tallied by kind, which catches an edit that changes a list and the table together
// without changing the totals.
TEST(ILConversionTables, UnifiedKinds) {
    // Indexed by the numeric value of the kind, and zeroed first because the loop increments it.
    uint32_t counts[kILConversionKindCount] = {};
    for (uint32_t op = 0; op < kILConversionRows; ++op) {
        const ILConversionRecord& r = Unified().rows[op];
        ++counts[static_cast<uint32_t>(r.kind)];
        // The start value marks a row that none of the lists below mention. As no row is expected
        // to have this kind, a forgotten opcode fails the comparison instead of passing silently.
        K expected = K::PROCESS_ERROR_OP_FLT64; // no row starts with it
        // The assignments run in sequence and a later match overwrites an earlier one, so an
        // opcode must be in one list alone. If it were in two, the last one tested would decide
        // and the mistake in the earlier list would go unseen.
        if (op == ToU32(IL_OP_PRECOMP)) expected = K::PROCESS_UNDETERMINED;
        if (In(kUnifiedKind1, op)) expected = K::PROCESS_SPECIAL;
        if (In(kUnifiedKind2, op)) expected = K::PROCESS_ERROR;
        if (In(kUnifiedKind4, op)) expected = K::PROCESS_PREPROCESSED;
        for (const IRRow& c : kUnifiedConversions)
            if (c.il == op) expected = K::PROCESS_CONVERSION;
        if (In(kUnifiedKind6, op)) expected = K::PROCESS_EXPANSION;
        // The single row of kind PRE_PROCESS_EXPANSION, named here directly because a list for one
        // opcode would add nothing.
        if (op == ToU32(IL_OP_MMUL)) expected = K::PRE_PROCESS_EXPANSION;
        for (const IRRow& c : kUnifiedByElement)
            if (c.il == op) expected = K::PROCESS_CONVERSION_BY_ELEMENT;
        EXPECT_EQ(r.kind, expected) << tevcl::il::ILOpcodeName(op) << " row " << op;
    }
    // Totals in the numeric order of the kinds: 1 undetermined, 43 special, 4 error, 0 of the
    // 64-bit float error kind, 10 preprocessed, 48 conversions, 131 expansions, 1 pre-process
    // expansion and 12 by element. They add up to 250, the number of rows, so moving a row from
    // one kind to another has to change two of them.
    const uint32_t expectedCounts[kILConversionKindCount] = {1, 43, 4, 0, 10, 48, 131, 1, 12};
    for (uint32_t k = 0; k < kILConversionKindCount; ++k)
        EXPECT_EQ(counts[k], expectedCounts[k]) << kILConversionKindNames[k];
    // Pins one entry of the name array to its number. If a name were inserted or lost before
    // position 7, the array would no longer line up with the kinds, and the messages above would
    // name the wrong one.
    EXPECT_STREQ(kILConversionKindNames[7], "PRE_PROCESS_EXPANSION");
}

// Checks the IR opcode of every unified row. The three lists supply the rows that name one, and
// the remaining rows must hold zero, so an IR opcode that appears in a row outside the lists is
// reported too.
TEST(ILConversionTables, UnifiedIROpcodes) {
    // Collects the rows already compared, so that the last loop can tell which ones are left. The
    // lists hold 48, 12 and 39 rows, which leaves 151 to be checked for zero.
    std::set<uint32_t> named;
    // Compares one listed row and records it as seen. The row is recorded even when the comparison
    // fails, because EXPECT_EQ doesn't stop the test, so a wrong IR opcode is reported once and
    // not again by the zero check.
    auto check = [&](const IRRow& row) {
        EXPECT_EQ(Unified().rows[row.il].irOpcode, Op(row.ir)) << tevcl::il::ILOpcodeName(row.il);
        named.insert(row.il);
    };
    for (const IRRow& r : kUnifiedConversions) check(r);
    for (const IRRow& r : kUnifiedByElement) check(r);
    // These rows are special or expansion rows, yet they still name an IR opcode, so leaving this
    // list out would make the zero check below fail for all of them.
    for (const IRRow& r : kUnifiedFields) check(r);
    // Runs over all rows, the internal ones included, as none of those names an IR opcode.
    for (uint32_t op = 0; op < kILConversionRows; ++op)
        if (named.count(op) == 0) {
            EXPECT_EQ(Unified().rows[op].irOpcode, 0u) << tevcl::il::ILOpcodeName(op);
        }
}

// Ties the operand counts of every conversion table to the opcode table, so that the two
// descriptions of an instruction's length can't drift apart. The internal rows have no counterpart
// there that this test uses and are compared with numbers written here.
TEST(ILConversionTables, CountsAreTheOpcodeTablesInEveryTable) {
    for (ILConversionTableId id : kAllTables) {
        const ILConversionTable& t = InitialILConversionTable(id);
        // Stops at the opcode table's own size, as kILOpcodeTable can't be indexed with the
        // internal opcodes that follow.
        for (uint32_t op = 0; op < tevcl::il::kILOpcodeCount; ++op) {
            const tevcl::il::ILOpcodeInfo& info = tevcl::il::kILOpcodeTable[op];
            EXPECT_EQ(t.rows[op].numDestinations, info.dsts) << op;
            EXPECT_EQ(t.rows[op].numSources, info.srcs) << op;
            EXPECT_EQ(t.rows[op].numExtraTokens, info.extras) << op;
        }
        // The expected counts of the internal rows 241 to 249, in the order opcode, destinations,
        // sources, extra tokens. For example, {243, 1, 2, 0} is a matrix multiply that writes one
        // destination and reads two sources, while {248, 0, 0, 1} has no operands but one extra
        // token.
        struct Internal {
            uint32_t op, dsts, srcs, extras;
        } internal[] = {{241, 0, 0, 1}, {242, 0, 0, 1}, {243, 1, 2, 0}, {244, 1, 2, 0}, {245, 1, 2, 0},
                        {246, 1, 2, 0}, {247, 1, 2, 0}, {248, 0, 0, 1}, {249, 0, 0, 0}};
        // Runs for each table, since the internal rows have the same counts in the older tables as
        // in the unified one.
        for (const Internal& i : internal) {
            EXPECT_EQ(t.rows[i.op].numDestinations, i.dsts) << i.op;
            EXPECT_EQ(t.rows[i.op].numSources, i.srcs) << i.op;
            EXPECT_EQ(t.rows[i.op].numExtraTokens, i.extras) << i.op;
        }
    }
}

// Checks two properties that few rows have. The extra token counts are read from the unified table
// alone, because the test before this one already ties them to the same source in every table. The
// replica bytes are read from all four tables.
TEST(ILConversionTables, ExtraTokensAndReplicas) {
    // Rows followed by four extra tokens. The list below holds those with one, and a row in
    // neither must have none.
    const std::vector<uint32_t> four = {ToU32(IL_OP_DEF), ToU32(IL_DCL_LITERAL)};
    // The last three entries must agree with the internal rows of the previous test, where 241,
    // 242 and 248 also have one extra token.
    const std::vector<uint32_t> one = {ToU32(IL_OP_CALL),
                                       ToU32(IL_OP_CALLNZ),
                                       ToU32(IL_OP_COMMENT),
                                       ToU32(IL_OP_DEFB),
                                       ToU32(IL_OP_FUNC),
                                       ToU32(IL_OP_PRECOMP),
                                       ToU32(IL_OP_CALL_LOGICALZ),
                                       ToU32(IL_OP_CALL_LOGICALNZ),
                                       ToU32(IL_OP_CASE),
                                       ToU32(IL_DCL_RESOURCE),
                                       ToU32(IL_OP_DCL_NUM_THREAD_PER_GROUP),
                                       ToU32(IL_OP_DCL_TOTAL_NUM_THREAD_GROUP),
                                       241,
                                       242,
                                       248};
    for (uint32_t op = 0; op < kILConversionRows; ++op) {
        // The list of four is tried first, so an opcode put in both lists by mistake would be
        // expected to have four.
        const uint32_t expected = In(four, op) ? 4 : In(one, op) ? 1 : 0;
        EXPECT_EQ(Unified().rows[op].numExtraTokens, expected) << op;
    }
    // {row, destination/first byte, second, third}
    struct Replica {
        // Row the bytes belong to. A row without an entry here must have four zero bytes.
        uint32_t op;
        // One byte per operand: the destination, then source 0, then source 1, with the fourth
        // zero in every entry. The value is one less than the registers the operand covers, going
        // by the 4x4 matrix of IL_OP_DET, which is recorded as 3. IL_OP_TRANSPOSE has 3 in both
        // its first two bytes because it reads one such matrix and writes another.
        uint8_t bytes[4];
    } replicas[] = {
        {ToU32(IL_OP_DET), {0, 3, 0, 0}},       // source 0: a 4x4 matrix
        {ToU32(IL_OP_TRANSPOSE), {3, 3, 0, 0}}, // destination and source 0
        {243, {0, 0, 3, 0}},                    // source 1 of the matrix multiplies
        {244, {0, 0, 2, 0}},
        {245, {0, 0, 3, 0}},
        {246, {0, 0, 2, 0}},
        {247, {0, 0, 1, 0}},
    };
    for (ILConversionTableId id : kAllTables) {
        const ILConversionTable& t = InitialILConversionTable(id);
        for (uint32_t op = 0; op < kILConversionRows; ++op) {
            // Null stands for a row without an entry and is replaced by the zero bytes before the
            // comparison.
            const uint8_t* want = nullptr;
            // Static, so the pointer taken to it below refers to the same array in every pass of
            // the loop.
            static const uint8_t kNone[4] = {0, 0, 0, 0};
            for (const Replica& r : replicas)
                if (r.op == op) want = r.bytes;
            if (want == nullptr) want = kNone;
            // Compares byte by byte, so that the message names the operand that is wrong and not
            // just the row.
            for (uint32_t b = 0; b < 4; ++b) EXPECT_EQ(t.rows[op].replicas[b], want[b]) << op << " byte " << b;
        }
    }
}

// Checks the overlay that the unified table carries next to its rows: a short sequence of records,
// closed by a terminator. Every record in it must agree with the main row of the same opcode, so
// an edit to one of these opcodes has to be made in both places.
TEST(ILConversionTables, OverlayAndTerminator) {
    struct Overlay {
        // Opcode the overlay record must carry. Unlike the main rows, the overlay isn't indexed by
        // opcode, and its numbers have gaps, such as the one from 198 to 203.
        uint32_t op;
        // NONE is used for the expansions, whose record holds a zero IR opcode.
        IROp ir;
        // Sources alone are listed, since every overlay record is expected to have exactly one
        // destination.
        uint32_t sources;
        // Here either a plain conversion, which goes with a named IR opcode, or an expansion,
        // which goes with NONE.
        K kind;
    } expected[] = {
        {191, IROp::FREXP_64, 1, K::PROCESS_CONVERSION},
        {192, IROp::ADD_64, 2, K::PROCESS_CONVERSION},
        {193, IROp::MUL_64, 2, K::PROCESS_CONVERSION},
        {194, IROp::NONE, 1, K::PROCESS_EXPANSION},
        {195, IROp::FLT32_TO_FLT64, 1, K::PROCESS_CONVERSION},
        {196, IROp::LDEXP_64, 2, K::PROCESS_CONVERSION},
        {197, IROp::FRACT_64, 1, K::PROCESS_CONVERSION},
        {198, IROp::MULADD_64, 3, K::PROCESS_CONVERSION},
        {203, IROp::PRED_SETE_64, 2, K::PROCESS_CONVERSION},
        {204, IROp::NONE, 2, K::PROCESS_EXPANSION},
        {205, IROp::NONE, 2, K::PROCESS_EXPANSION},
        {206, IROp::NONE, 2, K::PROCESS_EXPANSION},
        {208, IROp::NONE, 2, K::PROCESS_EXPANSION},
    };
    // Not tested for null here; the first test is the one that checks that the unified table has
    // an overlay.
    const ILConversionRecord* overlay = Unified().overlay;
    // The overlay and the expected list are walked with the same index. The list must therefore
    // keep the overlay's order and hold an entry for every one of its kUnifiedOverlayRecords
    // records.
    for (uint32_t i = 0; i < kUnifiedOverlayRecords; ++i) {
        const ILConversionRecord& r = overlay[i];
        EXPECT_EQ(r.ilOpcode, expected[i].op);
        EXPECT_EQ(r.irOpcode, Op(expected[i].ir)) << r.ilOpcode;
        EXPECT_EQ(r.numSources, expected[i].sources) << r.ilOpcode;
        EXPECT_EQ(r.numDestinations, 1u) << r.ilOpcode;
        EXPECT_EQ(r.kind, expected[i].kind) << r.ilOpcode;
        // the main record holds the same contents
        const ILConversionRecord& main = Unified().rows[r.ilOpcode];
        // The opcode isn't compared again, because the main record was looked up by it. The script
        // matters for the expansions; in the conversions it must be equal as well.
        EXPECT_EQ(main.irOpcode, r.irOpcode);
        EXPECT_EQ(main.numSources, r.numSources);
        EXPECT_EQ(main.kind, r.kind);
        EXPECT_EQ(main.script, r.script);
    }
    // The record after the last counted one ends the overlay. It is recognised by opcode 0 and an
    // error kind, so code that walks the overlay without its length has a place to stop.
    EXPECT_EQ(overlay[kUnifiedOverlayRecords].ilOpcode, 0u);
    EXPECT_EQ(overlay[kUnifiedOverlayRecords].kind, K::PROCESS_ERROR);
}

// How an older table's row differs from the unified one: dropped, or another kind
// and IR opcode (and a script of its own for expansions).
struct Change {
    // Row that differs. An entry here takes precedence over a dropped range that covers the same
    // opcode.
    uint32_t op;
    // Kind in the older table. It may equal the unified one: IL_OP_LIT is an expansion in both and
    // is listed because its script differs.
    K kind;
    // NONE means that the row must hold a zero IR opcode. IL_OP_KILL shows why this is given per
    // table: it is NONE for Oxe0Vertex but FETCHTEXTUREMAPKILL for the two pixel tables.
    IROp ir;
};

// Describes one older table as a difference from the unified one. What neither the ranges nor the
// changes mention must be identical, so a new unified row shows up as a failure until it is listed
// here or added to the older table.
struct Older {
    ILConversionTableId id;
    // Ranges of opcodes the older table doesn't translate, with both ends included, so {122, 122}
    // is a single opcode. A range may also run over rows that have a change of their own or that
    // the unified table doesn't translate either; the test sorts those out.
    std::vector<std::pair<uint32_t, uint32_t>> dropped;
    // Rows that are still translated, but in another way. The order doesn't matter as long as an
    // opcode occurs once, since the last match would win.
    std::vector<Change> changes;
};

// To read an entry, take Oxe0Vertex: opcode 105 lies in {101, 109} and must be dropped if the
// unified table translates it, while 110 lies between two ranges and must match the unified row
// unless a change names it. The last range of each table ends at 240, so the internal rows 241 to
// 249 are expected to be the same everywhere.
const Older kOlder[] = {
    {ILConversionTableId::Oxe0Vertex,
     {{96, 97}, {101, 109}, {111, 117}, {119, 120}, {122, 122}, {124, 124}, {129, 184}, {188, 188}, {191, 240}},
     {
         {ToU32(IL_OP_SIN), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_COS), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_SINCOS), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_DXSINCOS), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_TAN), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_SQRT), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_LEN), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_DIST), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_FLR), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_TRC), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_FWIDTH), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_KILL), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_LOD), K::PROCESS_CONVERSION, IROp::GETCOMPTEXLOD},
         {ToU32(IL_OP_TEXLD), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_TEXLDB), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_TEXLDD), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_DST), K::PROCESS_CONVERSION, IROp::DST_V},
         {ToU32(IL_OP_EXN), K::PROCESS_CONVERSION, IROp::OXE0V_EXP_BASEE},
         {ToU32(IL_OP_LOGP), K::PROCESS_CONVERSION, IROp::LOGP},
         {ToU32(IL_OP_CMP), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_EXPP), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_FACEFORWARD), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_LIT), K::PROCESS_EXPANSION, IROp::LIT_V},
         {ToU32(IL_OP_SET), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_SIN_VEC), K::PROCESS_CONVERSION_BY_ELEMENT, IROp::SIN},
         {ToU32(IL_OP_COS_VEC), K::PROCESS_CONVERSION_BY_ELEMENT, IROp::COS},
     }},
    {ILConversionTableId::Oxe0Pixel,
     {{96, 97}, {101, 122}, {124, 126}, {128, 189}, {191, 240}},
     {
         {ToU32(IL_OP_SIN), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_COS), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_SINCOS), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_DXSINCOS), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_TAN), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_SQRT), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_LEN), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_DIST), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_FLR), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_TRC), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_DSX), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_DSY), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_FWIDTH), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_KILL), K::PROCESS_EXPANSION, IROp::FETCHTEXTUREMAPKILL},
         {ToU32(IL_OP_LOD), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_MOVA), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_TEXLD), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_TEXLDB), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_TEXLDD), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_CONTINUE), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_EXPP), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_LIT), K::PROCESS_EXPANSION, IROp::LIT_V},
         {ToU32(IL_OP_MOD), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_SGN), K::PROCESS_EXPANSION, IROp::NONE},
     }},
    {ILConversionTableId::Nev0Pixel,
     {{96, 97},
      {101, 109},
      {111, 114},
      {116, 117},
      {120, 120},
      {122, 122},
      {124, 124},
      {129, 135},
      {137, 184},
      {188, 189},
      {191, 240}},
     {
         {ToU32(IL_OP_SIN), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_COS), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_SINCOS), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_DXSINCOS), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_TAN), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_SQRT), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_LEN), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_DIST), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_FLR), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_TRC), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_DSX), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_DSY), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_FWIDTH), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_KILL), K::PROCESS_EXPANSION, IROp::FETCHTEXTUREMAPKILL},
         {ToU32(IL_OP_LOD), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_MOVA), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_TEXLD), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_TEXLDB), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_TEXLDD), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_EXPP), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_LIT), K::PROCESS_EXPANSION, IROp::LIT_V},
         {ToU32(IL_OP_MOD), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_OP_SGN), K::PROCESS_EXPANSION, IROp::NONE},
         {ToU32(IL_DCL_CONST_BUFFER), K::PROCESS_SPECIAL, IROp::NONE},
         {ToU32(IL_OP_SIN_VEC), K::PROCESS_CONVERSION_BY_ELEMENT, IROp::SIN},
         {ToU32(IL_OP_COS_VEC), K::PROCESS_CONVERSION_BY_ELEMENT, IROp::COS},
         {ToU32(IL_OP_SCATTER), K::PROCESS_SPECIAL, IROp::SCATTER},
     }},
};

// Sorts each row of an older table into one of three cases: changed, dropped, or the same as in
// the unified table. The order of the tests matters, because a change may lie inside a dropped
// range and has to win. A second part then checks which scripts the older tables share.
TEST(ILConversionTables, OlderTablesDifferOnlyInTheirRows) {
    for (const Older& o : kOlder) {
        const ILConversionTable& t = InitialILConversionTable(o.id);
        for (uint32_t op = 0; op < kILConversionRows; ++op) {
            const ILConversionRecord& u = Unified().rows[op];
            const ILConversionRecord& r = t.rows[op];
            // Stays null when the opcode has no change of its own.
            const Change* change = nullptr;
            for (const Change& c : o.changes)
                if (c.op == op) change = &c;
            bool dropped = false;
            // Both ends of a range count as inside it. The results are joined over all ranges, so
            // their order is free and an overlap would do no harm.
            for (const auto& range : o.dropped) dropped |= op >= range.first && op <= range.second;
            // An error or preprocessed row has nothing that could be dropped. Without this
            // condition, a preprocessed row inside a dropped range would be expected to turn into
            // an error, although the older tables keep it.
            const bool translated = u.kind != K::PROCESS_ERROR && u.kind != K::PROCESS_PREPROCESSED;
            // operand counts and replicas never differ
            EXPECT_EQ(r.numSources, u.numSources) << op;
            // Compared before the cases are told apart, so the counts must match even in a dropped
            // row. An instruction that isn't translated still has to be measured to find the next
            // one.
            EXPECT_EQ(r.numDestinations, u.numDestinations) << op;
            EXPECT_EQ(r.numExtraTokens, u.numExtraTokens) << op;
            if (change != nullptr) {
                EXPECT_EQ(r.kind, change->kind) << op;
                EXPECT_EQ(r.irOpcode, Op(change->ir)) << op;
                // A change to a conversion or a special row isn't checked for a script here; the
                // test that limits scripts to expansions covers it.
                if (r.kind == K::PROCESS_EXPANSION) {
                    // For IL_OP_KILL, an expansion in both tables, this demands a different
                    // script. For IL_OP_SIN, a plain conversion in the unified table, the unified
                    // script is None, so it just demands that there is one.
                    EXPECT_NE(r.script, u.script) << op << ": an expansion of its own";
                    // The scripts of the older tables have ids from FirstNamed upwards, so a lower
                    // id in such a row is an error even if it differs from the unified one.
                    EXPECT_GE(static_cast<uint32_t>(r.script), static_cast<uint32_t>(ExpansionScriptId::FirstNamed));
                }
            } else if (dropped && translated) {
                // A dropped row is cleared completely: error kind, zero IR opcode and no script.
                // Leaving the unified IR opcode or script behind would fail here even though the
                // kind is right.
                EXPECT_EQ(r.kind, K::PROCESS_ERROR) << op;
                EXPECT_EQ(r.irOpcode, 0u) << op;
                EXPECT_EQ(r.script, ExpansionScriptId::None) << op;
            } else {
                // Reached by rows outside the ranges and by those that lie inside one but aren't
                // translated in the unified table either.
                EXPECT_EQ(r.kind, u.kind) << op;
                EXPECT_EQ(r.irOpcode, u.irOpcode) << op;
                EXPECT_EQ(r.script, u.script) << op;
            }
        }
    }
    // the older families' polynomial trigonometry is shared; NEV0 scales the angle
    const ILConversionTable& vertex = InitialILConversionTable(ILConversionTableId::Oxe0Vertex);
    const ILConversionTable& pixel = InitialILConversionTable(ILConversionTableId::Oxe0Pixel);
    const ILConversionTable& nev0 = InitialILConversionTable(ILConversionTableId::Nev0Pixel);
    EXPECT_EQ(vertex.rows[ToU32(IL_OP_SIN)].script, pixel.rows[ToU32(IL_OP_SIN)].script);
    EXPECT_NE(vertex.rows[ToU32(IL_OP_SIN)].script, nev0.rows[ToU32(IL_OP_SIN)].script);
    // The truncation script is shared the other way round from the sine: the two pixel tables have
    // one in common and the vertex table has its own.
    EXPECT_NE(vertex.rows[ToU32(IL_OP_TRC)].script, pixel.rows[ToU32(IL_OP_TRC)].script);
    EXPECT_EQ(pixel.rows[ToU32(IL_OP_TRC)].script, nev0.rows[ToU32(IL_OP_TRC)].script);
    // Two opcodes of one table may name the same script, so a change to it affects both.
    EXPECT_EQ(nev0.rows[ToU32(IL_OP_SINCOS)].script, nev0.rows[ToU32(IL_OP_DXSINCOS)].script);
    // Fail is a script id like the others, so the row remains an expansion and isn't marked as an
    // error or dropped.
    EXPECT_EQ(pixel.rows[ToU32(IL_OP_DSX)].script, ExpansionScriptId::Fail);
}

// Checks both directions of the rule that a script belongs to a row of kind PROCESS_EXPANSION: an
// expansion has one, and any other row has None. IL_OP_MMUL falls on the second side in spite of
// its kind's name, because PRE_PROCESS_EXPANSION is a kind of its own.
TEST(ILConversionTables, OnlyExpansionsNameScripts) {
    for (ILConversionTableId id : kAllTables) {
        const ILConversionTable& t = InitialILConversionTable(id);
        for (uint32_t op = 0; op < kILConversionRows; ++op) {
            const ILConversionRecord& r = t.rows[op];
            if (r.kind == K::PROCESS_EXPANSION) {
                EXPECT_NE(r.script, ExpansionScriptId::None) << op;
                // Keeps the id within the range that the script library test walks, so a script
                // named by a row can't escape that test.
                EXPECT_LT(static_cast<uint32_t>(r.script), kExpansionScriptIdCount) << op;
            } else {
                EXPECT_EQ(r.script, ExpansionScriptId::None) << op;
            }
        }
    }
    // the unified rows run the unified scripts of their opcodes
    for (uint32_t op : kUnifiedKind6) EXPECT_EQ(Unified().rows[op].script, ExpansionScriptOf(op)) << op;
}

// Every script of the library: XS_BEGIN, then script opcodes each with its argument
// words inside the script, XS_INST naming an IR opcode, and XS_END last.
TEST(ExpansionScripts, LibraryScriptsAreWellFormed) {
    // Counts the scripts that have words, for the check at the end.
    uint32_t scripts = 0;
    // Starts at 1 because id 0 isn't a script to walk; the None id is checked separately below.
    for (uint32_t id = 1; id < kExpansionScriptIdCount; ++id) {
        const ExpansionScriptWords s = GetExpansionScript(static_cast<ExpansionScriptId>(id));
        // An id may have no script. It is passed over, and the minimum at the end keeps the test
        // from succeeding on a library where all of them are empty.
        if (s.count == 0) continue;
        ++scripts;
        // Has to come before the two checks of the ends, which read the first and the last word. A
        // script of two words is the shortest with room for both markers. ASSERT stops the whole
        // test here, where EXPECT would go on to read them.
        ASSERT_GE(s.count, 2u) << id;
        EXPECT_EQ(s.words[0], XS_BEGIN) << id;
        EXPECT_EQ(s.words[s.count - 1], XS_END) << id;
        // The step is missing from the loop header because it depends on the opcode: the index
        // moves past the word and its arguments at the end of the body.
        for (uint32_t i = 0; i < s.count;) {
            const uint32_t op = s.words[i];
            // Stops the test at an unknown word. Its number of arguments isn't known, so every
            // position after it would be a guess.
            ASSERT_TRUE(IsXsOpcode(op)) << "script " << id << " word " << i;
            if (op == XS_INST) {
                // Makes sure that the argument exists before the next line reads it.
                ASSERT_LT(i + 1, s.count);
                // The word after XS_INST is an IR opcode and has to stay below 333. If IR opcodes
                // are added and scripts use them, this number must grow too.
                EXPECT_LT(s.words[i + 1], 333u) << "script " << id << " word " << i;
            }
            // One word for the opcode plus its arguments, so an opcode at word 3 with two
            // arguments leads to word 6.
            i += 1 + ExpansionScriptArgumentWords(op);
            // Being equal to the count is the normal end of the script. A larger value means that
            // the last opcode claims arguments beyond it: in a script of 5 words, the step from 3
            // to 6 would fail.
            EXPECT_LE(i, s.count) << id;
        }
    }
    EXPECT_GE(scripts, 17u); // the shifts and the trigonometry of the unified preparation
    // Both marker ids can be passed to the lookup and give a script of zero words, so callers can
    // test the count and need no check of the id.
    EXPECT_EQ(GetExpansionScript(ExpansionScriptId::None).count, 0u);
    EXPECT_EQ(GetExpansionScript(ExpansionScriptId::Limit).count, 0u);
}

// Patches the shared table, checks that the initial one is untouched, and then checks that the
// reset undoes the patches. The checks before the reset must stay EXPECT: an ASSERT that failed
// there would leave the test early and keep the patches in place for later tests in the same
// process.
TEST(ILConversionTables, ResetRestoresPatchedTables) {
    // A reference taken once and read again after the reset. The final checks therefore also show
    // that the reset writes into the existing table, so references that others hold see the
    // restored rows.
    ILConversionTable& live = SharedILConversionTable(ILConversionTableId::Unified);
    // Two different fields in two different rows are patched, a kind and a script, so a reset that
    // restored one kind of field or a single row wouldn't pass.
    live.MutableRecord(ToU32(IL_OP_SIN)).kind = K::PROCESS_EXPANSION;
    live.MutableRecord(ToU32(IL_OP_I_SHL)).script = ExpansionScriptId::ShlUnmasked;
    EXPECT_EQ(Unified().rows[ToU32(IL_OP_SIN)].kind, K::PROCESS_CONVERSION); // the initial copy stays
    ResetILConversionTables();
    EXPECT_EQ(live.rows[ToU32(IL_OP_SIN)].kind, K::PROCESS_CONVERSION);
    // Compared with the script the unified table gives this opcode and not with a fixed id, so the
    // check follows the table if its script changes.
    EXPECT_EQ(live.rows[ToU32(IL_OP_I_SHL)].script, ExpansionScriptOf(ToU32(IL_OP_I_SHL)));
}

// Covers two groups of helpers: those that read a field of a conversion record by opcode, and
// those that look at or change the modifier token of an IL source operand in place.
TEST(ILTranslationAccessors, RecordFieldsAndSourceModifiers) {
    const ILConversionTable& t = Unified();
    // Filled by the next call and read after it, so the order of these two checks matters.
    ILConversionRecord copy;
    // The result is 1 for IL_OP_MAD, a plain conversion, and 0 for IL_OP_IFC, an expansion,
    // further down. The last argument receives a copy of the record and may be left out, as it is
    // there.
    EXPECT_EQ(GetILConversionRecord(ToU32(IL_OP_MAD), t, &copy), 1u);
    EXPECT_EQ(copy.irOpcode, Op(IROp::MULADD_V));
    EXPECT_EQ(GetILSourceCount(ToU32(IL_OP_MAD), t), 3u);
    EXPECT_EQ(GetILExtraTokenCount(ToU32(IL_OP_DEF), t), 4u);
    EXPECT_EQ(GetILConversionKind(ToU32(IL_OP_MMUL), t), K::PRE_PROCESS_EXPANSION);
    EXPECT_EQ(GetILConversionRecord(ToU32(IL_OP_IFC), t), 0u);

    using namespace tevcl::il;
    // Names temporary register 0 and doesn't have the bit that announces a modifier token.
    const uint32_t reg = MakeILRegisterToken(ILRegType::Temp, 0);
    // without a modifier token nothing is read or changed, whatever follows
    uint32_t plain[2] = {reg, kILSrcAbs | kILNegateBits};
    // The second word has the absolute bit set, yet the answer is no: what counts is whether the
    // first word announces it. Without that bit the second word belongs to whatever comes next in
    // the stream.
    EXPECT_FALSE(SourceHasAbs(plain));
    EXPECT_EQ(ClearSourceNegates(plain), 0u);
    EXPECT_EQ(ClearSourceAbs(plain), 0u);
    // The two calls before this returned 0, and the word they might have touched is unchanged.
    // Clearing bits here would damage an unrelated token.
    EXPECT_EQ(plain[1], kILSrcAbs | kILNegateBits);
    // The same second word, this time announced by the first one, with 0x3210 added in the low
    // bits. That value stands for the rest of the token and must survive both calls.
    uint32_t mod[2] = {reg | kILRegModifierFollows, kILSrcAbs | kILNegateBits | 0x3210};
    EXPECT_TRUE(SourceHasAbs(mod));
    ClearSourceNegates(mod);
    // Removing the negate bits leaves the absolute bit and 0x3210. The two clears are made one
    // after the other so that each is shown to leave the other's bits alone.
    EXPECT_EQ(mod[1], kILSrcAbs | 0x3210u);
    ClearSourceAbs(mod);
    EXPECT_EQ(mod[1], 0x3210u);
    // The first word still has its modifier bit as far as this test goes, so the answer has to
    // come from the cleared absolute bit in the second one.
    EXPECT_FALSE(SourceHasAbs(mod));
}

} // namespace
} // namespace sc
