// Rewrites a machine model's lowering applies to the program before it is
// scheduled, shared by every model: routing a source the group rules cannot
// read through a copy into a temporary, and splitting a multi-channel
// instruction into one part per channel. The program is in SSA form; copies
// write new temporaries, and the parts of a split write the instruction's
// own register and chain as partial writes, so every reader of the
// instruction still sees all of its channels.

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/Swizzle.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/MachineModel.h"
#include "sc/sched/SchedUtil.h"
#include "sc/sched/Scheduler.h"

namespace sc {

using namespace sched;

namespace {

// The write mask that keeps only channel c of mask (its byte: written or a
// special write).
uint32_t OnlyChannelOf(uint32_t mask, uint32_t c) {
    const uint32_t shift = 8 * c;
    return (0x01010101u & ~(0xFFu << shift)) | (mask & 0xFFu << shift);
}

// Channel flags (one byte per channel, 1 = set) of the channels a write
// mask leaves alone.
uint32_t UnwrittenFlags(uint32_t mask) {
    uint32_t r = 0;
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> (8 * c) & 0xFF) == 1) r |= 1u << (8 * c);
    return r;
}

// Source k reads def as the register def writes.
void BindSource(IRInst* inst, uint32_t k, IRInst* def, bool keep, Compiler* compiler) {
    inst->SetParm(k, def, keep, compiler);
    IROperand* o = inst->GetOperand(k);
    o->reg = nullptr;
    o->number = def->GetOperand(0)->number;
    o->type = def->GetOperand(0)->type;
}

} // namespace

IRInst* MachineModel::InsertSourceCopy(IRInst* inst, uint32_t i) { return CopySources(inst, &i, 1, true); }

IRInst* MachineModel::CopySources(IRInst* inst, const uint32_t* sources, uint32_t count, bool moveModifiers) {
    const uint32_t first = sources[0];
    const IROperand* source = inst->GetOperand(first);
    if (source == nullptr || count == 0) return nullptr;
    const bool keep = UseLists(compiler);
    const bool phi = inst->Opcode() == Op(IROp::IR_PHI_NODE);
    const bool prior = inst->TestFlagBit(kFlagPriorValue) && first == inst->SourceCount();

    // The components the copy must hold: those the sources read, or for
    // the prior value the channels the instruction leaves to it.
    uint32_t read = 0;
    if (prior) {
        read = UnwrittenFlags(inst->GetDestSwizzleWord());
    } else {
        for (uint32_t s = 0; s < count; ++s) read |= Swizzle::ComponentsRead(inst->GetSwizzleWord(sources[s]));
    }
    const uint32_t mask = ChannelFlags::ToWriteMask(read);

    IRInst* copy = IRInst::Create(IROp::MOV_V, compiler);
    copy->GetOperand(0)->type = kRegTypeR;
    copy->GetOperand(0)->number = static_cast<int32_t>(copy->Id());
    copy->SetDestSwizzleWord(mask);
    IROperand* read1 = copy->SetOperandRecord(1, *source, compiler);
    read1->def = nullptr;
    read1->selector = WriteMask::ToIdentitySwizzle(mask);
    read1->modifiers &= ~(kModNeg | kModAbs);
    copy->SetParm(1, source->def, keep, compiler);
    if (moveModifiers && !phi) {
        copy->SetNeg(1, inst->GetNeg(first));
        copy->SetAbs(1, inst->GetAbs(first));
        inst->SetNeg(first, false);
        inst->SetAbs(first, false);
    }
    IRInst* copied = source->def;
    for (uint32_t s = 0; s < count; ++s) BindSource(inst, sources[s], copy, keep, compiler);

    IRInst* shared = copyTable != nullptr ? FindOrAddEqualInst(copyTable, copy) : copy;
    if (shared == copy) {
        if (compiler->cfg != nullptr) ++CFG::Of(compiler)->insertedCopies;
        Block* block = static_cast<Block*>(inst->block);
        if (block != nullptr) {
            if (inst->IsFetchOrMemoryClass()) {
                // Behind the run of fetch and memory instructions before it,
                // so that the copy does not break the run.
                IRInst* at = inst->Prev();
                while (at != nullptr && at != block->head && at != copied && at->IsFetchOrMemoryClass())
                    at = at->Prev();
                block->InsertInstAfter(at != nullptr ? at : block->head, copy);
            } else {
                block->InsertInstBefore(inst, copy);
            }
        }
    } else {
        for (uint32_t k = 1; k <= inst->SourceCount(); ++k)
            if (inst->GetParm(k) == copy) BindSource(inst, k, shared, keep, compiler);
        copy->SetParm(1, nullptr, keep, compiler);
        copy->Delete(1);
        copy = shared;
    }
    if (inst->TestFlagBit(kFlagPinned)) copy->SetFlagBit(kFlagPinned);
    return copy;
}

IRInst* MachineModel::SplitByChannel(IRInst* inst) {
    const uint32_t mask = inst->GetDestSwizzleWord();
    uint32_t remaining = inst->NumWrittenChannels();
    if (remaining < 2) return nullptr;
    Block* block = static_cast<Block*>(inst->block);
    const bool keep = UseLists(compiler);
    IRInst* first = nullptr;
    for (uint32_t c = 0; c < 4; ++c) {
        if (!inst->WritesChannel(c)) continue;
        if (remaining == 1) {
            inst->SetDestSwizzleWord(OnlyChannelOf(mask, c));
            inst->ClearSourceChannelsOfUnwritten();
            break;
        }
        // The clone reads what the instruction reads, prior value included.
        IRInst* part = inst->Clone(compiler, false);
        part->useList = keep && compiler->phaseArena != nullptr ? GrowArray::Create(compiler->phaseArena) : nullptr;
        part->SetDestSwizzleWord(OnlyChannelOf(mask, c));
        part->ClearSourceChannelsOfUnwritten();
        part->placedChannels = 0;
        if (keep) part->AddUsesToDefs(compiler->cfg);
        if (block != nullptr) block->InsertInstBefore(inst, part);
        inst->SetPriorValueParm(part, keep, compiler);
        if (first == nullptr) first = part;
        --remaining;
    }
    return first;
}

} // namespace sc
