// The constant tables the script interpreter reads besides the scripts: which
// shared form a call opcode runs for an instruction's control field, the
// sub-scripts of the construct opcodes, and the row of XS_SAMPLE for each
// sampling IL opcode.
#pragma once

#include <cstdint>

#include "sc/core/IROpcodes.h"
#include "sc/il/ExpansionScript.h"
#include "sc/il/ILOpcodes.h"

namespace sc {

// What part of the control field (bits 16-29 of the opcode token) picks a form.
enum class XsSelector : uint8_t {
    ZeroOp,        // the zero-operand mode 0-3; larger values take the form of 3
    ZeroOpLowBits, // control & 3 (the normalise opcode keeps its dot-product choice in bit 2)
    Bit0,          // control & 1
};

struct XsCallForms {
    uint32_t callOp;
    XsSelector selector;
    ExpansionScriptId forms[4];
};

// clang-format off
inline constexpr XsCallForms kXsCallForms[] = {
    {XS_CALL_LOG, XsSelector::ZeroOp, {ExpansionScriptId::LogClamp, ExpansionScriptId::LogIeee, ExpansionScriptId::LogIeee, ExpansionScriptId::LogIeee}},
    {XS_CALL_LOGP, XsSelector::ZeroOp, {ExpansionScriptId::LogpClamp, ExpansionScriptId::LogpIeee, ExpansionScriptId::LogpIeee, ExpansionScriptId::LogpIeee}},
    {XS_CALL_LN, XsSelector::ZeroOp, {ExpansionScriptId::LnClamp, ExpansionScriptId::LnIeee, ExpansionScriptId::LnIeee, ExpansionScriptId::LnIeee}},
    {XS_CALL_RCP_X, XsSelector::ZeroOp, {ExpansionScriptId::RcpXClamp, ExpansionScriptId::RcpXFf, ExpansionScriptId::RcpXIeee, ExpansionScriptId::RcpXIeee}},
    {XS_CALL_RCP_Y, XsSelector::ZeroOp, {ExpansionScriptId::RcpYClamp, ExpansionScriptId::RcpYFf, ExpansionScriptId::RcpYIeee, ExpansionScriptId::RcpYIeee}},
    {XS_CALL_RCP_Z, XsSelector::ZeroOp, {ExpansionScriptId::RcpZClamp, ExpansionScriptId::RcpZFf, ExpansionScriptId::RcpZIeee, ExpansionScriptId::RcpZIeee}},
    {XS_CALL_RCP_W, XsSelector::ZeroOp, {ExpansionScriptId::RcpWClamp, ExpansionScriptId::RcpWFf, ExpansionScriptId::RcpWIeee, ExpansionScriptId::RcpWIeee}},
    {XS_CALL_RCP, XsSelector::ZeroOp, {ExpansionScriptId::RcpClamp, ExpansionScriptId::RcpFf, ExpansionScriptId::RcpIeee, ExpansionScriptId::RcpIeee}},
    {XS_CALL_RSQ, XsSelector::ZeroOp, {ExpansionScriptId::RsqClamp, ExpansionScriptId::RsqFf, ExpansionScriptId::RsqIeee, ExpansionScriptId::RsqIeee}},
    {XS_CALL_RSQ_T0, XsSelector::ZeroOp, {ExpansionScriptId::RsqT0Clamp, ExpansionScriptId::RsqT0Ff, ExpansionScriptId::RsqT0Ieee, ExpansionScriptId::RsqT0Ieee}},
    {XS_CALL_RSQ_T0_2, XsSelector::ZeroOpLowBits, {ExpansionScriptId::RsqT0Clamp, ExpansionScriptId::RsqT0Ff, ExpansionScriptId::RsqT0Ieee, ExpansionScriptId::RsqT0Ieee}},
    {XS_CALL_REFLECT, XsSelector::Bit0, {ExpansionScriptId::ReflectUnit, ExpansionScriptId::ReflectScaled, ExpansionScriptId::None, ExpansionScriptId::None}},
};

// By relational code 0-5 (ne, eq, ge, gt, le, lt); codes 6 and 7 have no form.
inline constexpr ExpansionScriptId kXsCmpForms[6] = {
    ExpansionScriptId::CmpNe, ExpansionScriptId::CmpEq, ExpansionScriptId::CmpGe, ExpansionScriptId::CmpGt, ExpansionScriptId::CmpLe, ExpansionScriptId::CmpLt,
};
inline constexpr ExpansionScriptId kXsCmpMaskForms[6] = {
    ExpansionScriptId::CmpMaskNe, ExpansionScriptId::CmpMaskEq, ExpansionScriptId::CmpMaskGe, ExpansionScriptId::CmpMaskGt, ExpansionScriptId::CmpMaskLe, ExpansionScriptId::CmpMaskLt,
};
// The set table's three columns: XS_CALL_SET_OLD takes the first where the
// target has set opcodes (Capability77), XS_CALL_SET the third; both take the
// second where it has not.
inline constexpr ExpansionScriptId kXsSetForms[3][6] = {
    {ExpansionScriptId::SetOldNe, ExpansionScriptId::SetOldEq, ExpansionScriptId::SetGe, ExpansionScriptId::SetGt, ExpansionScriptId::SetLe, ExpansionScriptId::SetLt},
    {ExpansionScriptId::SetSelectNe, ExpansionScriptId::SetSelectEq, ExpansionScriptId::SetSelectGe, ExpansionScriptId::SetSelectGt, ExpansionScriptId::SetSelectLe, ExpansionScriptId::SetSelectLt},
    {ExpansionScriptId::SetNe, ExpansionScriptId::SetEq, ExpansionScriptId::SetGe, ExpansionScriptId::SetGt, ExpansionScriptId::SetLe, ExpansionScriptId::SetLt},
};
// clang-format on

// Whether a script opcode calls a shared form.
constexpr bool IsXsFormCall(uint32_t op) {
    switch (op) {
        case XS_CALL_CMP:
        case XS_CALL_CMPMASK:
        case XS_CALL_SET:
        case XS_CALL_SET_OLD: return true;
        default:
            for (const XsCallForms& row : kXsCallForms)
                if (row.callOp == op) return true;
            return false;
    }
}

// The form a call opcode runs for a control field; None where it calls nothing
// (relational codes 6 and 7, which the interpreter refuses for the set forms).
constexpr ExpansionScriptId SharedFormOf(uint32_t callOp, uint32_t control, bool capability77) {
    const uint32_t relation = control & 7;
    switch (callOp) {
        case XS_CALL_CMP: return relation < 6 ? kXsCmpForms[relation] : ExpansionScriptId::None;
        case XS_CALL_CMPMASK: return relation < 6 ? kXsCmpMaskForms[relation] : ExpansionScriptId::None;
        case XS_CALL_SET: return relation < 6 ? kXsSetForms[capability77 ? 2 : 1][relation] : ExpansionScriptId::None;
        case XS_CALL_SET_OLD:
            return relation < 6 ? kXsSetForms[capability77 ? 0 : 1][relation] : ExpansionScriptId::None;
        default: break;
    }
    for (const XsCallForms& row : kXsCallForms) {
        if (row.callOp != callOp) continue;
        switch (row.selector) {
            case XsSelector::ZeroOp: return row.forms[control < 3 ? control : 3];
            case XsSelector::ZeroOpLowBits: return row.forms[control & 3];
            case XsSelector::Bit0: return row.forms[control & 1];
        }
    }
    return ExpansionScriptId::None;
}

// What XS_BREAK_CONSTRUCT calls inside a loop and inside a switch, and what
// XS_REPEAT_ENDIF calls for each break of a switch.
inline constexpr ExpansionScriptId kXsBreakLoopScript = ExpansionScriptId::RegionBreak;
inline constexpr ExpansionScriptId kXsBreakSwitchScript = ExpansionScriptId::RegionElse;
inline constexpr ExpansionScriptId kXsCloseCaseScript = ExpansionScriptId::RegionEnd;

// Row flags of XS_SAMPLE.
enum : uint32_t {
    kXsSampleSource1 = 0x1,   // IL source 1 is moved into a temporary
    kXsSampleNoOffsetZ = 0x2, // sampler field 14 stays 0
    kXsSampleBias = 0x4,      // source 1's w goes to the coordinates' w
    kXsSampleGradients = 0x8, // IL source 2 is moved too; sources 2 and 3 of the sample
    kXsSampleMultisample = 0x10,
    kXsSampleWeights = 0x20,
    kXsSampleSource1InW = 0x40, // source 1's x goes to the coordinates' w
    kXsSampleResource = 0x80,   // the resource forms
};

struct XsSampleRow {
    tevcl::il::ILOpcode il;
    uint32_t flags;
    IROp op;
    IROp cubeArrayOp; // taken where the coordinates gained a cube-array temporary
};

// clang-format off
inline constexpr XsSampleRow kXsSampleRows[14] = {
    {tevcl::il::ILOpcode::IL_OP_SAMPLE_G, 0x89, IROp::SAMPLE_G, IROp::SAMPLE_G_CA},
    {tevcl::il::ILOpcode::IL_OP_GETLOD, 0x80, IROp::getlod, IROp::getlod},
    {tevcl::il::ILOpcode::IL_OP_SAMPLE_B, 0x85, IROp::FETCHTEXTUREMAPBIAS, IROp::SAMPLE_B_CA},
    {tevcl::il::ILOpcode::IL_OP_TEXLD, 0, IROp::FETCHTEXTUREMAP, IROp::FETCHTEXTUREMAP},
    {tevcl::il::ILOpcode::IL_OP_SAMPLE, 0x80, IROp::FETCHTEXTUREMAP, IROp::SAMPLE_CA},
    {tevcl::il::ILOpcode::IL_OP_FETCH4, 0x80, IROp::fetch4, IROp::fetch4_CA},
    {tevcl::il::ILOpcode::IL_OP_SAMPLE_L, 0xC1, IROp::SAMPLE_L, IROp::Sample_l_ca},
    {tevcl::il::ILOpcode::IL_OP_LOAD, 0x80, IROp::FETCH_TEX_LOAD, IROp::FETCH_TEX_LOAD},
    {tevcl::il::ILOpcode::IL_OP_SAMPLE_C, 0xC1, IROp::SAMPLE_C, IROp::SAMPLE_C_CA},
    {tevcl::il::ILOpcode::IL_OP_SAMPLE_C_LZ, 0xC1, IROp::SAMPLE_C_LZ, IROp::SAMPLE_CLZ_CA},
    {tevcl::il::ILOpcode::IL_OP_TEXLDB, 0x5, IROp::FETCHTEXTUREMAPBIAS, IROp::FETCHTEXTUREMAPBIAS},
    {tevcl::il::ILOpcode::IL_OP_TEXLDD, 0x9, IROp::FETCHTEXTUREMAPGRADIENTS, IROp::FETCHTEXTUREMAPGRADIENTS},
    {tevcl::il::ILOpcode::IL_OP_TEXLDMS, 0x12, IROp::FETCHMULTISAMPLE, IROp::FETCHMULTISAMPLE},
    {tevcl::il::ILOpcode::IL_OP_TEXWEIGHT, 0x20, IROp::GETWEIGHTS, IROp::GETWEIGHTS},
};
// clang-format on

// The XS_SAMPLE row of an IL opcode; row 0 for an opcode not in the table.
constexpr const XsSampleRow& XsSampleRowOf(uint32_t ilOpcode) {
    for (const XsSampleRow& row : kXsSampleRows)
        if (tevcl::il::ToU32(row.il) == ilOpcode) return row;
    return kXsSampleRows[0];
}

} // namespace sc
