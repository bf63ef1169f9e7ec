#include "sc/targets/PixelTarget.h"

#include <cstring>
#include <new>

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/il/ILConversion.h"
#include "sc/sched/FetchModel.h"
#include "sc/targets/FeatureSets.h"
#include "sc/targets/ILRegisterMaps.h"
#include "sc/targets/OpTables.h"

namespace sc {

namespace {

// clang-format off
constexpr const char* kInternalConstantNames[] = {
    "0.0, 0.0, 0.0, 0.0", "1.0, 1.0, 1.0, 1.0", "0.5, 0.5, 0.5, 0.5", "4.3f", "Lit", nullptr,
    "int", "float", "bool", "src_int", "src_float", "src_bool", "tex_width_inv", "tex_height_inv",
    "viewport_scale_width_half", "viewport_scale_height_half", "viewport_z_far_minus_near",
    "viewport_bias_x", "viewport_bias_y", "viewport_z_far_plus_near", "shadow_fail",
    "vertex fog factor adj", "memexp3", "memexp2", "memexp1", "memexp0", "kernel_size", "lod_bias",
    "loop_bound255", "loop_bound65k", "c-c", "C-C",
};
// clang-format on

// Inline constants of the pixel unit, tried in this order.
constexpr float kInlineValues[] = {0.0f, 1.0f, 0.5f};

constexpr uint32_t kUnusedChannel = 4;

} // namespace

PixelTarget::PixelTarget(Compiler* compiler, bool createModels) : Target(compiler) {
    ilRegisterMap = kPixelILRegisterMap;
    flags |= kFlags;
    regClassParam = 1;
    registerClassCount = 1;
    schedulerNodeParam = 0;
    groupLimit = 0x7fffffff;
    boolConstCount = 0;
    intConstCount = 0;
    floatConstCount = 256;
    limitA = 9;
    limitB = 16;
    instructionLimit = 96;
    literalRecordCapacity = 32;
    schedulerParam = 4;
    minOutputScale = -3;
    maxOutputScale = 3;
    AddFeatures(*this, features::kPixelTarget);
    InstallILConversionTable(compiler);
    if (createModels) CreateModels(compiler);
}

int32_t PixelTarget::BeginShaderType(uint32_t shaderType, Compiler* /*compiler*/) {
    // The pixel prologue (face input made signed) comes with the pixel lowering.
    if (shaderType == 1) return 0;
    return static_cast<int32_t>(shaderType) - 1;
}

void PixelTarget::CreateModels(Compiler* compiler) {
    // The pixel machine model is not part of the library yet: scheduling
    // has no model to ask, and machineModel stays null.
    fetchModel = new (compiler->Malloc(sizeof(FetchModelPixel))) FetchModelPixel();
}

uint32_t PixelTarget::GetOpTableSize() const { return kSplitOpTableRows; }

const OpTableRow* PixelTarget::GetOpTable() const { return OpTableB(); }

bool PixelTarget::IsPlainAluInstruction(const IRInst* /*inst*/) const { return false; }

Assembler* PixelTarget::CreateAssembler(Compiler* /*compiler*/) { return nullptr; }

void PixelTarget::LowerInstruction(IRInst*, CFGBase*, Compiler*) {}

uint32_t PixelTarget::PeepholeInstruction(IRInst*, int32_t, IRInst*, CFGBase*, Compiler*) {
    return 4; // no rule
}

void PixelTarget::CleanUpBlocks(CFGBase*, Compiler*) {}

bool PixelTarget::AcceptsRegisterType(uint32_t /*type*/) const { return true; }

bool PixelTarget::AllowsChannelRemap(const IRInst* inst) const {
    const int32_t c = inst->OpClass();
    return c != 20 && c != 36 && c != 37;
}

void PixelTarget::EncodeProgram(ShaderInfo*, Compiler*) {}

bool PixelTarget::IsUniformLiteral(const IRInst* /*inst*/) const { return false; }

float PixelTarget::ScaleTrigConstant(float x) const { return x * 6.2831855f; }

// Values compare as floats here: -0.0 matches the 0.0 row.
bool PixelTarget::MatchInlineConstant(uint32_t* values, uint32_t* code, uint32_t selector, Compiler*) {
    bool any = false;
    float v = 0.0f;
    for (uint32_t c = 0; c < 4; ++c) {
        if ((selector >> (8 * c) & 0xff) == kUnusedChannel) continue;
        float f;
        std::memcpy(&f, &values[c], sizeof f);
        if (any && f != v) return false;
        v = f;
        any = true;
    }
    for (uint32_t row = 0; row < 3; ++row) {
        if (v == kInlineValues[row]) {
            *code = row;
            // The encoded constant holds the row's value in every channel.
            uint32_t bits;
            std::memcpy(&bits, &kInlineValues[row], sizeof bits);
            for (uint32_t c = 0; c < 4; ++c) values[c] = bits;
            return true;
        }
    }
    return false;
}

bool PixelTarget::IsInlineConstantBits(uint32_t /*bits*/) const { return false; }

const char* PixelTarget::GetInternalConstantName(uint32_t i) const {
    return i < sizeof kInternalConstantNames / sizeof kInternalConstantNames[0] ? kInternalConstantNames[i] : nullptr;
}

// The pixel swizzle tables belong to the pixel machine model; until it exists
// only the identity swizzle is taken as legal.
bool PixelTarget::IsSwizzleLegal(uint32_t swizzle) const { return swizzle == 0x03020100; }

bool PixelTarget::IsSwizzleAllowed(const IRInst* inst, int32_t /*sourceIndex*/, uint32_t swizzle) const {
    if (inst != nullptr && inst->OpClass() == 33 && swizzle == 0x04030100) return true;
    return IsSwizzleLegal(swizzle);
}

bool PixelTarget::IsSwizzleLegalB(uint32_t swizzle) const { return swizzle == 0x03020100; }

bool PixelTarget::TargetFold(IRInst*, int32_t, IRInst*, CFGBase*, bool, bool, uint32_t*, Compiler*) { return false; }

bool PixelTarget::IsSourceAllowed(IRInst*, int32_t, IRInst*, bool, bool, uint32_t, Compiler*) { return true; }

void PixelTarget::RegisterInlineLiterals(Compiler*) {}
void PixelTarget::RegisterInlineLiteralsB(Compiler*) {}
void PixelTarget::AddNegatedConstant(ConstantNode*, Compiler*) {}

void PixelTarget::GetRegisterClassSizes(int32_t out[4], Compiler* compiler) { out[0] = GetGprCount(compiler); }

int32_t PixelTarget::GetGprCount(Compiler* /*compiler*/) { return pixelKind == 2 ? 64 : 32; }

bool PixelTarget::TryPackLiteral(CFGBase*, const float*, uint32_t, IRInst**, Compiler*) { return false; }

uint32_t PixelTarget::AssignPixelInputs(CFGBase*, Compiler*) { return 0; }
uint32_t PixelTarget::AssignVertexOutputs(CFGBase*, Compiler*) { return 0; }
uint32_t PixelTarget::AssignVertexInputs(CFGBase*, Compiler*) { return 0; }

bool PixelTarget::NeedsFetchHelper(const IRInst* /*inst*/, const uint32_t* record) const {
    return record != nullptr && record[10] == 1;
}

// The OXE0 pixel IL-conversion table is not part of the library yet.
// The OXE0 pixel table as built: this target patches none of its rows.
void PixelTarget::InstallILConversionTable(Compiler*) {
    ilConversionTable = &SharedILConversionTable(ILConversionTableId::Oxe0Pixel);
}

} // namespace sc
