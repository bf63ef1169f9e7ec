// Literal constants into the output block: the values a constant load gives
// a constant register are what the loader programs into that register, so
// every assembler hands them to the output block's constant tables as it
// meets the load.

#include "sc/asm/Assembler.h"
#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/ShaderInfo.h"
#include "sc/core/VRegTable.h"

namespace sc {

namespace {

constexpr uint32_t kTypeB = 3;
constexpr uint32_t kTypeI = 4;
constexpr uint32_t kTypeKI = 14;
// Literal kinds: a pair of 16-bit halves, and an integer.
constexpr uint32_t kLiteralHalves = 1;
constexpr uint32_t kLiteralInteger = 3;

// A known literal component of a constant load (not of a scratch index).
bool KnownComponent(const IRInst* inst, uint32_t c) {
    return inst->OpClass() == 32 && inst->GetOperand(0)->type != kRegTypeSMI && inst->LiteralKnown(c);
}

uint32_t SignedHalf(uint32_t value) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value))); }

} // namespace

void RecordLiteralConstants(IRInst* inst, Assembler* assembler, Compiler* compiler) {
    ShaderInfo* block = compiler->GetShaderInfo();
    const uint32_t type = inst->GetOperand(0)->type;
    const uint32_t reg = static_cast<uint32_t>(inst->GetOperand(0)->number);
    for (uint32_t c = 0; c < 4; ++c) {
        const LiteralPair record{inst->LiteralKind(c), inst->LiteralValue(c)};
        if (type == kRegTypeC || type == kRegTypeK) {
            if (record.kind == kLiteralHalves) {
                SCOutput_AddConstRecord(reg, SignedHalf(record.value), SignedHalf(record.value >> 16), c, block);
            } else if (KnownComponent(inst, c)) {
                SCOutput_AddFloatConst(reg, assembler->EncodeConstantValue(record), c, block, type == kRegTypeK);
            }
        } else if (type == kTypeB) {
            if (inst->WritesChannel(c) && KnownComponent(inst, c))
                SCOutput_AddBoolConst(reg, record.value == 1 ? 1 : 0, c, block, false);
        } else if (type == kTypeI || type == kTypeKI) {
            if (!inst->WritesChannel(c) || !KnownComponent(inst, c)) continue;
            if (record.kind == kLiteralInteger)
                SCOutput_AddIntConst(reg, record.value, c, block, type == kTypeKI);
            else
                SCOutput_AddConstFromInst(inst, c, block);
        }
    }
}

} // namespace sc
