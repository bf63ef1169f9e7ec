// The definition stacks of SSA renaming, per block: which registers a block
// pushed reaching definitions for, so that the renaming walk can pop them
// when it leaves the block and replay them when it comes back.

#include "sc/core/IRInst.h"
#include "sc/core/VRegInfo.h"
#include "sc/graph/Block.h"

namespace sc {

namespace {

VRegInfo* RegAt(const GrowArray* a, uint32_t i) { return a->PtrAt<VRegInfo>(i); }

} // namespace

// A second push for one register in the same block and pass replaces the
// stack's top (VRegInfo::PushReachingDef), so the register is recorded once
// and PopDefs pops exactly what this block left on the stack.
void Block::PushDef(VRegInfo* reg, Word value) {
    if (!recordedRegs->Contains(reinterpret_cast<Word>(reg))) recordedRegs->PushBackPtr(reg);
    reg->PushReachingDef(this, value);
}

int32_t Block::RecordDef(VRegInfo* reg, Word record) {
    if (recordedRegs->Contains(reinterpret_cast<Word>(reg))) return 1;
    recordedRegs->PushBackPtr(reg);
    savedValues->PushBackPtr(compiler->InstructionOfRecord(record));
    reg->PushReachingDef(this, record);
    return 0;
}

void Block::SaveDefs() {
    savedValues->size = 0;
    for (uint32_t i = 0; i < recordedRegs->Size(); ++i)
        savedValues->PushBackPtr(compiler->InstructionOfRecord(RegAt(recordedRegs, i)->TopReachingDef()));
}

void Block::PushSavedDefs() {
    for (uint32_t i = 0; i < recordedRegs->Size(); ++i) {
        IRInst* inst = savedValues->PtrAt<IRInst>(i);
        Word value = 0;
        if (inst != nullptr)
            value = inst->Opcode() == Op(IROp::IR_PHI_NODE) ? compiler->RecordOf(inst)
                                                            : compiler->MakeValueRecord(inst, false);
        RegAt(recordedRegs, i)->PushReachingDef(this, value);
    }
}

void Block::PopDefs() {
    for (uint32_t i = recordedRegs->Size(); i > 0; --i) RegAt(recordedRegs, i - 1)->PopReachingDef();
}

} // namespace sc
