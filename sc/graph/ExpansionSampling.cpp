// The sampling opcodes of expansion scripts: resource samples and loads,
// the older biased and gradient fetches, and their sampler records. Each
// builds its moves into temporaries, the fetch and the write of the IL
// destination into the current block; the resource or stage is checked
// against the resource table before anything reads it.

#include "sc/core/Compiler.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/CFG.h"
#include "sc/graph/ExpansionInterpreter.h"
#include "sc/graph/ILTranslation.h"
#include "sc/il/ExpansionForms.h"
#include "sc/il/ILOpcodes.h"
#include "sc/il/ILReader.h"
#include "sc/il/ILTokens.h"

namespace sc {

using tevcl::il::ILOpcode;
using tevcl::il::ToU32;

namespace {

constexpr uint32_t kLiteralKindStored = 1;
constexpr uint32_t kLiteralKindInt = 3;
constexpr uint32_t Sw(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 8 | z << 16 | w << 24; }
constexpr uint32_t kXXXX = Sw(0, 0, 0, 0);
constexpr uint32_t kWWWW = Sw(3, 3, 3, 3);
constexpr uint32_t kZZZZ = Sw(2, 2, 2, 2);

// Resource dimensions the sample treats apart.
constexpr uint32_t kDimCube = 4;
constexpr uint32_t kDimBuffer = 7;
constexpr uint32_t kDim1DArray = 8;
constexpr uint32_t kDim2DArray = 9;
constexpr uint32_t kDimCubeLike = 11;
constexpr uint32_t kDimCubeArray = 12;

// Sampler record fields the translation sets.
enum SamplerField : uint32_t {
    kFieldBias = 8,
    kFieldLodFromToken = 7,
    kFieldSamplerBit = 9,
    kFieldLodBias = kSamplerLodBiasField,
    kFieldOffsetX = 12,
    kFieldOffsetY = 13,
    kFieldOffsetZ = 14,
};

uint32_t Byte(uint32_t token, uint32_t k) { return token >> (8 * k) & 0xFFu; }
uint32_t Bit(uint32_t token, uint32_t k) { return token >> k & 1u; }
bool Is(uint32_t ilOpcode, ILOpcode op) { return ilOpcode == ToU32(op); }

// A 3-bit filter or address code of the modifier token: 1 and 2 name the
// first two modes, anything else the default.
uint16_t ModeCode(uint32_t token, uint32_t shift) {
    const uint32_t v = token >> shift & 7u;
    return static_cast<uint16_t>(v == 1 ? 0 : v == 2 ? 1 : 3);
}

} // namespace

void ScriptInterpreter::CheckResource(int64_t resource) const {
    if (resource < 0 || resource >= static_cast<int64_t>(graph_->resourceCount)) compiler_->Error(kErrorResourceLimit);
}

uint32_t ScriptInterpreter::ResourceKindCode(uint32_t resource) const {
    const uint32_t kind = graph_->resourceTable[resource].kind;
    return kind == 1 ? 0 : kind == 2 ? 1 : 2;
}

void ScriptInterpreter::MarkStage(uint32_t stage) {
    if (static_cast<int32_t>(stage) > graph_->highestTextureStage)
        graph_->highestTextureStage = static_cast<int32_t>(stage);
    if (stage < 128 && compiler_->target != nullptr) compiler_->target->MarkTempRegisterUsed(stage, compiler_);
}

// A move the sampling opcodes build: never the projective substitution of
// XS_INST.
void ScriptInterpreter::StartMove() {
    inst_ = IRInst::Create(IROp::MOV_V, compiler_);
    slot_ = 0;
}

// A MOV_V of the IL operand of an operand code into a new temporary.
VRegInfo* ScriptInterpreter::MoveSourceToTemp(uint32_t code) {
    VRegInfo* temp = graph_->NewTemp();
    StartMove();
    FillDestination(temp);
    EmitScriptOperand(code);
    CompleteInstruction();
    return temp;
}

// The instruction made now writes the IL destination through operand
// code 6 (a partial write goes through a temporary, whose move is left
// pending) and is appended once its sources are set.
void ScriptInterpreter::WriteDestinationOf(IRInst* inst) {
    inst_ = inst;
    slot_ = 0;
    EmitScriptOperand(XS_D0_TEMP);
}

// A MOV_V from value into the IL destination (operand code 6 or 2).
void ScriptInterpreter::MoveToDestination(VRegInfo* value, uint32_t code) {
    StartMove();
    EmitScriptOperand(code);
    FillSource(value, kSwizzleIdentity);
    CompleteInstruction();
}

// The resource forms take their filter and address modes, level-of-detail
// bias and bias flag from the primary modifier token; every row its
// offsets from the secondary modifier token or the offset token.
void ScriptInterpreter::FillSampleRecord(SamplerRecord* rec, const XsSampleRow& row) {
    const uint32_t tok = OpcodeToken();
    const bool resourceForm = (row.flags & kXsSampleResource) != 0;
    const bool primary = (tok & tevcl::il::kILPrimaryModifierFollows) != 0;
    const bool secondary = (tok & tevcl::il::kILSecondaryModifierFollows) != 0;
    if (resourceForm && primary) {
        const uint32_t m = reader_->Token(1);
        rec->fields[0] = ModeCode(m, 0);
        rec->fields[1] = ModeCode(m, 3);
        rec->fields[2] = ModeCode(m, 12);
        rec->fields[3] = ModeCode(m, 15);
        rec->fields[5] = ModeCode(m, 6);
        rec->fields[6] = ModeCode(m, 9);
        rec->fields[kFieldLodBias] = static_cast<uint16_t>(m >> 18 & 0x7Fu);
        if ((row.flags & kXsSampleBias) != 0) rec->fields[kFieldBias] = static_cast<uint16_t>(Bit(tok, 25) + 1);
    }
    if (secondary) {
        const uint32_t m = reader_->Token(primary ? 2 : 1);
        rec->fields[kFieldOffsetX] = static_cast<uint16_t>(Byte(m, 0));
        rec->fields[kFieldOffsetY] = static_cast<uint16_t>(Byte(m, 1));
        rec->fields[kFieldOffsetZ] = static_cast<uint16_t>((row.flags & kXsSampleNoOffsetZ) != 0 ? 0 : Byte(m, 2));
    }
    if (reader_->HasAddressOffset()) {
        const uint32_t m = reader_->Token(1 + (primary ? 1 : 0) + (secondary ? 1 : 0));
        rec->fields[kFieldOffsetX] = static_cast<uint16_t>(Byte(m, 0));
        rec->fields[kFieldOffsetY] = static_cast<uint16_t>(Byte(m, 1));
        rec->fields[kFieldOffsetZ] = static_cast<uint16_t>(Byte(m, 2));
    }
    rec->fields[kFieldLodFromToken] = static_cast<uint16_t>(resourceForm ? 1 : 1 - Bit(tok, 25));
    rec->fields[kFieldSamplerBit] = static_cast<uint16_t>(resourceForm ? 0 : Bit(tok, 24));
    if ((row.flags & kXsSampleSource1) != 0 && !Is(reader_->Opcode(), ILOpcode::IL_OP_TEXLDD))
        rec->fields[kFieldBias] = 1;
}

void ScriptInterpreter::Sample() {
    const uint32_t tok = OpcodeToken();
    const uint32_t ilOp = reader_->Opcode();
    const XsSampleRow& row = XsSampleRowOf(ilOp);
    const bool resourceForm = (row.flags & kXsSampleResource) != 0;
    TargetQueries* target = compiler_->target;

    // The resource indexes the resource table: check it first.
    const int32_t r = graph_->LinkedRegisterOffset1(static_cast<int32_t>(target->GetResourceId(tok)));
    CheckResource(r);
    const uint32_t resource = static_cast<uint32_t>(r);
    const int32_t sampler =
        graph_->LinkedRegisterOffset2(static_cast<int32_t>(target->GetSamplerId(tok, row.flags & kXsSampleResource)));

    if (TestCompileContextBit(resource, compiler_)) {
        // The driver asks this resource to read zero.
        StartMove();
        EmitScriptOperand(XS_D0);
        const uint32_t zero[4] = {0, 0, 0, 0};
        FillLiteral(2, zero);
        CompleteInstruction();
        return;
    }
    if (Is(ilOp, ILOpcode::IL_OP_FETCH4))
        target->MarkOutputUsageBitA(resource, compiler_);
    else
        MarkStage(resource);
    target->MarkOutputUsageBitB(static_cast<uint32_t>(sampler), compiler_);

    // Result, coordinates and the extra sources in temporaries.
    VRegInfo* result = graph_->NewTemp();
    VRegInfo* coord = MoveSourceToTemp(XS_S0);
    VRegInfo* second = (row.flags & kXsSampleSource1) != 0 ? MoveSourceToTemp(XS_S1) : nullptr;
    VRegInfo* third = (row.flags & kXsSampleGradients) != 0 ? MoveSourceToTemp(XS_S2) : nullptr;

    const ResourceEntry& entry = graph_->resourceTable[resource];
    const uint32_t dim = entry.dimension;
    VRegInfo* cubeArray = nullptr;
    if (dim == kDimCubeArray) {
        cubeArray = graph_->NewTemp();
        t_.Append(MakeInst2(Op(IROp::MOV_V), cubeArray, kMaskOnlyZ, coord, kWWWW, graph_));
    } else if (dim == kDimCube && compiler_->OptFlag(133) && !Is(ilOp, ILOpcode::IL_OP_GETLOD)) {
        cubeArray = graph_->NewTemp();
        IRInst* zero = MakeInst2(Op(IROp::MOV_V), cubeArray, kMaskOnlyZ, nullptr, 0, graph_);
        SetSourceInt(zero, 1, 0, graph_);
        t_.Append(zero);
    }
    if ((row.flags & kXsSampleSource1InW) != 0 && second != nullptr)
        t_.Append(MakeInst2(Op(IROp::MOV_V), coord, kMaskOnlyW, second, kXXXX, graph_));
    if ((row.flags & (kXsSampleSource1 | kXsSampleBias)) == (kXsSampleSource1 | kXsSampleBias) && second != nullptr)
        t_.Append(MakeInst2(Op(IROp::MOV_V), coord, kMaskOnlyW, second, kWWWW, graph_));
    if (dim == kDimCube || dim == kDimCubeLike || dim == kDimCubeArray) {
        graph_->ExpandCubeCoordinates(ilOp, coord, second, third, sampleList_);
        FlushSampleList();
        target->MarkIndexUsed(resource);
    }
    if ((dim == kDim1DArray || dim == kDim2DArray) && !Is(ilOp, ILOpcode::IL_OP_LOAD) &&
        !Is(ilOp, ILOpcode::IL_OP_TEXLDMS) && !Is(ilOp, ILOpcode::IL_OP_GETLOD)) {
        // The array index is a whole number: round it, and under option
        // 132 move it off the slice boundary.
        const uint32_t ch = dim == kDim1DArray ? 1 : 2;
        if (target->Capability139())
            t_.Append(MakeInst2(Op(IROp::RNDNE), coord, OnlyChannel(ch), coord, ReplicateChannel(ch), graph_));
        if (compiler_->OptFlag(132)) {
            IRInst* add = MakeInst2(Op(IROp::ADD_V), coord, OnlyChannel(ch), coord, ReplicateChannel(ch), graph_);
            SetSourceFloat(add, 2, 0.5f, graph_);
            t_.Append(add);
        }
    }

    uint32_t op = Op(cubeArray != nullptr ? row.cubeArrayOp : row.op);
    if ((row.flags & kXsSampleBias) != 0 && Bit(tok, 25) != 0 && !resourceForm) op = Op(IROp::FETCHTEXTURELOD);
    if (op == Op(IROp::FETCH_TEX_LOAD) && dim == kDimBuffer) {
        // A buffer load reads the coordinates' element.
        IRInst* load = IRInst::Create(IROp::LD_BUFFER, compiler_);
        load->SetAreaWord(1, resource);
        load->SetAreaWord(5, kSwizzleIdentity);
        WriteDestinationOf(load);
        inst_->SetOperandVReg(1, coord);
        inst_->SetSwizzleWord(1, kSwizzleIdentity);
        CompleteInstruction();
        return;
    }

    IRInst* sample = IRInst::Create(op, compiler_);
    FillSampleRecord(sample->Sampler(), row);
    sample->SetAreaWord(1, resource);
    sample->SetAreaWord(2, ResourceKindCode(resource));
    const bool viaResult =
        entry.flag != 0 ||
        (compiler_->OptFlag(98) && op == Op(IROp::FETCH_TEX_LOAD) && (dim == kDim1DArray || dim == kDim2DArray)) ||
        (Is(ilOp, ILOpcode::IL_OP_GETLOD) && compiler_->OptFlag(130));
    if (Is(ilOp, ILOpcode::IL_OP_GETLOD))
        sample->SetAreaWord(5, target->Capability140() ? Sw(1, 0, 5, 5) : Sw(0, 1, 5, 5));
    if (viaResult) {
        sample->SetOperandVReg(0, result);
        sample->SetDestSwizzleWord(kMaskAll);
        inst_ = sample;
        slot_ = 1;
    } else {
        WriteDestinationOf(sample);
    }
    inst_->SetOperandVReg(1, coord);
    inst_->SetSwizzleWord(1, dim == kDim1DArray ? Sw(0, 1, 1, 3) : kSwizzleIdentity);
    if ((row.flags & kXsSampleGradients) != 0) {
        inst_->SetOperandVReg(2, second);
        inst_->SetSwizzleWord(2, kSwizzleIdentity);
        inst_->SetOperandVReg(3, third);
        inst_->SetSwizzleWord(3, kSwizzleIdentity);
    }
    const int32_t last = inst_->NumInputs();
    if (cubeArray != nullptr && last >= 2) {
        inst_->SetOperandVReg(static_cast<uint32_t>(last), cubeArray);
        inst_->SetSwizzleWord(static_cast<uint32_t>(last), kZZZZ);
    }
    CompleteInstruction();

    if (!viaResult) return;
    if (entry.flag != 0) {
        // The resource's scale: 0x14 and the resource number in each
        // component of a stored literal.
        IRInst* scale = MakeInst2(Op(IROp::MUL_V), result, kMaskAll, result, kSwizzleIdentity, graph_);
        const uint32_t v = 0x14u | resource << 16;
        const uint32_t values[4] = {v, v, v, v};
        scale->SetSwizzleWord(2, kSwizzleIdentity);
        scale->SetSourceLiteralKind(graph_, 2, kLiteralKindStored, values, compiler_);
        t_.Append(scale);
    }
    if (compiler_->OptFlag(98) && op == Op(IROp::FETCH_TEX_LOAD) && (dim == kDim1DArray || dim == kDim2DArray)) {
        graph_->ZeroOutOfRangeArrayLoad(result, coord, resource, sampleList_);
        FlushSampleList();
    }
    if (Is(ilOp, ILOpcode::IL_OP_GETLOD) && compiler_->OptFlag(130)) {
        graph_->ExpandGetLod(result, static_cast<uint32_t>(sampler), resource, sampleList_);
        FlushSampleList();
    }
    MoveToDestination(result, XS_D0_TEMP);
}

void ScriptInterpreter::FlushSampleList() {
    for (uint32_t i = 0; i < sampleList_->Size(); ++i) t_.Append(sampleList_->PtrAt<IRInst>(i));
    sampleList_->size = 0;
}

// texld with a bias (opcode 46) or, in the NEV0 table, also with an
// explicit level (opcode 47): the stage is byte 2 of the opcode token.
void ScriptInterpreter::TexldBiased(uint32_t op) {
    const uint32_t tok = OpcodeToken();
    const uint32_t stage = Byte(tok, 2);
    CheckResource(stage);
    const bool lod = Bit(tok, 25) != 0;
    if (lod && op == XS_TEXLDB) compiler_->Error(kErrorBadIL);
    VRegInfo* coord = MoveSourceToTemp(XS_S0);
    VRegInfo* bias = MoveSourceToTemp(XS_S1);
    // The fetch reads one source: the bias reaches it in the coordinates'
    // w, as the unified table's texldb does.
    t_.Append(MakeInst2(Op(IROp::MOV_V), coord, kMaskOnlyW, bias, kWWWW, graph_));
    IRInst* fetch = IRInst::Create(lod ? IROp::FETCHTEXTURELOD : IROp::FETCHTEXTUREMAPBIAS, compiler_);
    fetch->Sampler()->fields[kFieldLodFromToken] = static_cast<uint16_t>(1 - Bit(tok, 25));
    fetch->Sampler()->fields[kFieldSamplerBit] = static_cast<uint16_t>(Bit(tok, 24));
    MarkStage(stage);
    fetch->SetAreaWord(0, stage);
    fetch->SetAreaWord(1, stage);
    fetch->SetAreaWord(2, ResourceKindCode(stage));
    WriteDestinationOf(fetch);
    inst_->SetOperandVReg(1, coord);
    inst_->SetSwizzleWord(1, kSwizzleIdentity);
    CompleteInstruction();
}

// texldd of the NEV0 table: coordinates and the two gradients, each in a
// temporary, one gradient fetch, a move into the IL destination.
void ScriptInterpreter::TexldGradients() {
    const uint32_t tok = OpcodeToken();
    const uint32_t stage = Byte(tok, 2);
    CheckResource(stage);
    // Only texldd names the gradients the fetch reads.
    if (!Is(reader_->Opcode(), ILOpcode::IL_OP_TEXLDD)) compiler_->Error(kErrorBadIL);
    VRegInfo* coord = MoveSourceToTemp(XS_S0);
    VRegInfo* dx = MoveSourceToTemp(XS_S1);
    VRegInfo* dy = MoveSourceToTemp(XS_S2);
    VRegInfo* result = graph_->NewTemp();
    IRInst* fetch = IRInst::Create(IROp::FETCHTEXTUREMAPGRADIENTS, compiler_);
    fetch->Sampler()->fields[kFieldSamplerBit] = static_cast<uint16_t>(1 - Bit(tok, 24));
    fetch->Sampler()->fields[kFieldLodFromToken] = static_cast<uint16_t>(1 - Bit(tok, 25));
    MarkStage(stage);
    fetch->SetAreaWord(0, stage);
    fetch->SetAreaWord(1, stage);
    fetch->SetOperandVReg(0, result);
    fetch->SetDestSwizzleWord(kMaskAll);
    VRegInfo* sources[3] = {coord, dx, dy};
    for (uint32_t k = 1; k <= 3; ++k) {
        fetch->SetOperandVReg(k, sources[k - 1]);
        fetch->SetSwizzleWord(k, kSwizzleIdentity);
    }
    t_.Append(fetch);
    MoveToDestination(result, XS_D0);
}

} // namespace sc
