// The base operations of the assembler interface: what an assembler does
// when it does not say otherwise, and the constant bookkeeping every
// assembler shares.

#include "sc/asm/Assembler.h"

#include "sc/asm/AllocatedRegisters.h"
#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/DList.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"

namespace sc {

namespace {

// Register types of the constant files, by number.
constexpr uint32_t kTypeB = 3;
constexpr uint32_t kTypeI = 4;
constexpr uint32_t kTypeKI = 14;

} // namespace

void Assembler::DeletingDestructor(uint32_t flags) {
    this->~Assembler();
    if ((flags & 1u) != 0) ArenaDeleteBlock(this);
}

void Assembler::EmitLoad(IRInst*, uint32_t, Compiler*) {}
void Assembler::EmitMemoryRead(IRInst*, uint32_t, Compiler*) {}
void Assembler::EmitFence(IRInst*, uint32_t, Compiler*) {}
void Assembler::EmitDataShareRead(IRInst*, uint32_t, Compiler*) {}
void Assembler::EmitDataShareWrite(IRInst*, uint32_t, Compiler*) {}
void Assembler::EmitStore(IRInst*, uint32_t, Compiler*) {}
void Assembler::EmitOpClass40(IRInst*, uint32_t, Compiler*) {}
void Assembler::EmitOpClass42(IRInst*, uint32_t, Compiler*) {}
void Assembler::EmitRingWrite(IRInst*, uint32_t, Compiler*) {}

// Barriers, calls and subroutines encode nothing unless an assembler says so.
void Assembler::AssembleBarrier(Block*, DList*, Compiler*) {}
void Assembler::AssembleCall(Block*, DList*, Compiler*) {}
void Assembler::AssembleSubroutineEntry(Block*, DList*, Compiler*) {}
void Assembler::AssembleSubroutineExit(Block*, DList*, Compiler*) {}

// The condition of an _S header tests its first source's register; a
// compare kind of 1 (not equal) takes the other sense.
void Assembler::AssembleIfHeaderS(Block* block, DList* list, Compiler* c) {
    const IfHeaderBlock* header = AsIfHeader(block);
    const IRInst* condition = header != nullptr ? header->condition : nullptr;
    const bool sense = condition == nullptr || condition->AreaWord(0) != 1;
    const IRInst* source = condition != nullptr ? condition->GetParm(1) : nullptr;
    const int32_t reg = source != nullptr ? AllocatedRegister(source, c) : 0;
    AssembleBlock(list, (block->flags & kBlockAssembleFlag) != 0);
    const Word record = BeginConditional(sense, reg, 0);
    if (context != nullptr && context->ifStack != nullptr) context->ifStack->PushBackWord(record);
}

void Assembler::RecordConstantWrites(IRInst* inst) {
    const uint32_t type = inst->GetOperand(0)->type;
    for (uint32_t c = 0; c < 4; ++c) {
        if (!inst->WritesChannel(c)) continue;
        if (type == kRegTypeC || type == kRegTypeK) {
            compiler->MarkFloatConstUsed(static_cast<uint32_t>(inst->GetOperand(0)->number));
        } else if (type == kTypeI || type == kTypeKI) {
            compiler->MarkIntConstUsed(static_cast<uint32_t>(inst->GetOperand(0)->number));
        } else if (type == kTypeB) {
            compiler->MarkBoolConstUsed(static_cast<uint32_t>(AllocatedRegister(inst, compiler)));
        }
    }
}

uint32_t Assembler::EncodeConstantValue(const LiteralPair& record) { return record.value; }

void SetBlockPredicateSelect(DList* list, uint32_t value) {
    for (DListNode* n = list->First(); n != list->End(); n = n->next) {
        auto* inst = static_cast<IRInst*>(n);
        if (!inst->TestFlagBit(kFlagInBlock) || inst->Opcode() == Op(IROp::PRED_SET_INV)) continue;
        inst->SetPredicateSelect(value);
    }
}

} // namespace sc
