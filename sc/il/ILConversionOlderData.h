// The tables of the older families (OXE0 vertex, OXE0 pixel, NEV0 pixel) as the
// unified table's initial records with their differences: the ranges of rows the
// family drops, then the rows that convert or expand differently. A row named in
// neither is equal to the unified row in every field.
//
// The operand counts never differ: every table takes them from the IL opcode table,
// so the reader splits a stream where the validator does whichever table is current.
#pragma once

#include <cstddef>

#include "sc/il/ILConversionUnifiedData.h"

namespace sc::conversion_rows {

using S = ExpansionScriptId;

// Rows first..last that the unified table translates are dropped (PROCESS_ERROR,
// no IR opcode, no script); rows it already drops or that the reader consumes stay.
struct DroppedRange {
    uint32_t first, last;
};

struct RowChange {
    tevcl::il::ILOpcode op;
    K kind;
    IROp ir;
    S script;
};

constexpr RowChange Expands(tevcl::il::ILOpcode op, S script, IROp ir = IROp::NONE) {
    return {op, K::PROCESS_EXPANSION, ir, script};
}
constexpr RowChange Converts(tevcl::il::ILOpcode op, IROp ir) { return {op, K::PROCESS_CONVERSION, ir, S::None}; }
constexpr RowChange ConvertsByElement(tevcl::il::ILOpcode op, IROp ir) {
    return {op, K::PROCESS_CONVERSION_BY_ELEMENT, ir, S::None};
}
constexpr RowChange IsSpecial(tevcl::il::ILOpcode op, IROp ir) { return {op, K::PROCESS_SPECIAL, ir, S::None}; }

inline constexpr DroppedRange kOxe0VertexDropped[] = {
    // clang-format off
    {96, 97}, {101, 109}, {111, 117}, {119, 120}, {122, 122}, {124, 124}, {129, 184}, {188, 188}, {191, 240},
    // clang-format on
};
inline constexpr RowChange kOxe0VertexChanges[] = {
    // clang-format off
    Expands(IL_OP_SIN, S::PolynomialSin),
    Expands(IL_OP_COS, S::PolynomialCos),
    Expands(IL_OP_SINCOS, S::PolynomialSinCos),
    Expands(IL_OP_DXSINCOS, S::PolynomialDxSinCos),
    Expands(IL_OP_TAN, S::PolynomialTan),
    Expands(IL_OP_SQRT, S::RsqSqrt),
    Expands(IL_OP_LEN, S::RsqLen),
    Expands(IL_OP_DIST, S::RsqDist),
    Expands(IL_OP_FLR, S::FractFloor),
    Expands(IL_OP_TRC, S::VertexTrunc),
    Expands(IL_OP_FWIDTH, S::VertexFwidth),
    Expands(IL_OP_KILL, S::Fail),
    Converts(IL_OP_LOD, IROp::GETCOMPTEXLOD),
    Expands(IL_OP_TEXLD, S::TexldFetch),
    Expands(IL_OP_TEXLDB, S::Texldb),
    Expands(IL_OP_TEXLDD, S::TexldFetch),
    Converts(IL_OP_DST, IROp::DST_V),
    Converts(IL_OP_EXN, IROp::OXE0V_EXP_BASEE),
    Converts(IL_OP_LOGP, IROp::LOGP),
    Expands(IL_OP_CMP, S::VertexCmp),
    Expands(IL_OP_EXPP, S::VertexExpp),
    Expands(IL_OP_FACEFORWARD, S::VertexFaceforward),
    Expands(IL_OP_LIT, S::VertexLit, IROp::LIT_V),
    Expands(IL_OP_SET, S::SetOld),
    ConvertsByElement(IL_OP_SIN_VEC, IROp::SIN),
    ConvertsByElement(IL_OP_COS_VEC, IROp::COS),
    // clang-format on
};

inline constexpr DroppedRange kOxe0PixelDropped[] = {
    // clang-format off
    {96, 97}, {101, 122}, {124, 126}, {128, 189}, {191, 240},
    // clang-format on
};
inline constexpr RowChange kOxe0PixelChanges[] = {
    // clang-format off
    Expands(IL_OP_SIN, S::PolynomialSin),
    Expands(IL_OP_COS, S::PolynomialCos),
    Expands(IL_OP_SINCOS, S::PolynomialSinCos),
    Expands(IL_OP_DXSINCOS, S::PolynomialDxSinCos),
    Expands(IL_OP_TAN, S::PolynomialTan),
    Expands(IL_OP_SQRT, S::RsqSqrt),
    Expands(IL_OP_LEN, S::RsqLen),
    Expands(IL_OP_DIST, S::RsqDist),
    Expands(IL_OP_FLR, S::FractFloor),
    Expands(IL_OP_TRC, S::PixelTrunc),
    Expands(IL_OP_DSX, S::Fail),
    Expands(IL_OP_DSY, S::Fail),
    Expands(IL_OP_FWIDTH, S::Fail),
    Expands(IL_OP_KILL, S::KillFetch, IROp::FETCHTEXTUREMAPKILL),
    Expands(IL_OP_LOD, S::Fail),
    Expands(IL_OP_MOVA, S::Fail),
    Expands(IL_OP_TEXLD, S::TexldFetch),
    Expands(IL_OP_TEXLDB, S::Texldb),
    Expands(IL_OP_TEXLDD, S::Fail),
    Expands(IL_OP_CONTINUE, S::Fail),
    Expands(IL_OP_EXPP, S::PixelExpp),
    Expands(IL_OP_LIT, S::PixelLit, IROp::LIT_V),
    Expands(IL_OP_MOD, S::PixelMod),
    Expands(IL_OP_SGN, S::PixelSgn),
    // clang-format on
};

inline constexpr DroppedRange kNev0PixelDropped[] = {
    // clang-format off
    {96, 97}, {101, 109}, {111, 114}, {116, 117}, {120, 120}, {122, 122}, {124, 124}, {129, 135}, {137, 184},
    {188, 189}, {191, 240},
    // clang-format on
};
inline constexpr RowChange kNev0PixelChanges[] = {
    // clang-format off
    Expands(IL_OP_SIN, S::Nev0Sin),
    Expands(IL_OP_COS, S::Nev0Cos),
    Expands(IL_OP_SINCOS, S::Nev0SinCos),
    Expands(IL_OP_DXSINCOS, S::Nev0SinCos),
    Expands(IL_OP_TAN, S::Nev0Tan),
    Expands(IL_OP_SQRT, S::RsqSqrt),
    Expands(IL_OP_LEN, S::RsqLen),
    Expands(IL_OP_DIST, S::RsqDist),
    Expands(IL_OP_FLR, S::FractFloor),
    Expands(IL_OP_TRC, S::PixelTrunc),
    Expands(IL_OP_DSX, S::Nev0Dsx),
    Expands(IL_OP_DSY, S::Nev0Dsy),
    Expands(IL_OP_FWIDTH, S::Nev0Fwidth),
    Expands(IL_OP_KILL, S::KillFetch, IROp::FETCHTEXTUREMAPKILL),
    Expands(IL_OP_LOD, S::Fail),
    Expands(IL_OP_MOVA, S::Fail),
    Expands(IL_OP_TEXLD, S::TexldFetch),
    Expands(IL_OP_TEXLDB, S::Nev0Texldb),
    Expands(IL_OP_TEXLDD, S::Nev0Texldd),
    Expands(IL_OP_EXPP, S::PixelExpp),
    Expands(IL_OP_LIT, S::PixelLit, IROp::LIT_V),
    Expands(IL_OP_MOD, S::PixelMod),
    Expands(IL_OP_SGN, S::PixelSgn),
    IsSpecial(IL_DCL_CONST_BUFFER, IROp::NONE),
    ConvertsByElement(IL_OP_SIN_VEC, IROp::SIN),
    ConvertsByElement(IL_OP_COS_VEC, IROp::COS),
    IsSpecial(IL_OP_SCATTER, IROp::SCATTER),
    // clang-format on
};

// Whether the unified table translates a row (builds IR or raises an error for it).
constexpr bool Translates(const ILConversionRecord& r) {
    return r.kind != K::PROCESS_ERROR && r.kind != K::PROCESS_PREPROCESSED;
}

template <size_t D, size_t C>
constexpr ILConversionTable OlderTable(const DroppedRange (&dropped)[D], const RowChange (&changes)[C]) {
    ILConversionTable t{};
    for (uint32_t i = 0; i < kILConversionRows; ++i) t.rows[i] = kUnifiedRows[i];
    for (const DroppedRange& range : dropped) {
        for (uint32_t op = range.first; op <= range.last; ++op) {
            ILConversionRecord& r = t.rows[op];
            if (!Translates(r)) continue;
            r.kind = K::PROCESS_ERROR;
            r.irOpcode = 0;
            r.script = S::None;
        }
    }
    for (const RowChange& c : changes) {
        ILConversionRecord& r = t.rows[tevcl::il::ToU32(c.op)];
        r.kind = c.kind;
        r.irOpcode = Op(c.ir);
        r.script = c.script;
    }
    return t;
}

constexpr ILConversionTable UnifiedTable() {
    ILConversionTable t{};
    for (uint32_t i = 0; i < kILConversionRows; ++i) t.rows[i] = kUnifiedRows[i];
    t.overlay = kUnifiedOverlay;
    return t;
}

} // namespace sc::conversion_rows
