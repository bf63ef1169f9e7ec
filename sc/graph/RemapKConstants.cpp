// After register allocation: the literal loads of register type K that the
// constant file holds (a known first component, or one stored but not
// shared) take the constant slots the target hands out, so that emission
// and the constant records name the slot the driver loads.

#include "sc/core/Compiler.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/CFG.h"

namespace sc {

namespace {
constexpr uint32_t kLiteralStoredOnly = 1;
} // namespace

void CFG::RemapKConstants() {
    TargetQueries* t = compiler->target;
    if (t == nullptr || literals == nullptr) return;
    for (uint32_t i = 0; i < literals->Size(); ++i) {
        IRInst* inst = literals->PtrAt<IRInst>(i);
        if (inst == nullptr || !inst->TestFlagBit(kFlagInBlock) || inst->OpClass() != 32) continue;
        if (!inst->LiteralKnown(0) && inst->LiteralKind(0) != kLiteralStoredOnly) continue;
        IROperand& dest = inst->ops[0];
        if (dest.type != kRegTypeK) continue;
        dest.number = t->MapConstRegister(kRegTypeK, inst->LiteralKind(0), dest.number, 0, compiler);
    }
}

} // namespace sc
