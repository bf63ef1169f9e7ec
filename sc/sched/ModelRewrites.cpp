// Rewrites a machine model's lowering applies to the program before it is
// scheduled, shared by every model: splitting a multi-channel instruction
// into one part per channel. The program is in SSA form; the parts write
// the instruction's own register and chain as partial writes, so every
// reader of the instruction still sees all of its channels.

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/graph/Block.h"
#include "sc/sched/MachineModel.h"

namespace sc {

namespace {

bool UseListsKept(const Compiler* compiler) {
    return compiler->cfg != nullptr && (compiler->cfg->flags & kGraphUseLists) != 0;
}

// The write mask that keeps only channel c of mask (its byte: written or a
// special write).
uint32_t OnlyChannelOf(uint32_t mask, uint32_t c) {
    const uint32_t shift = 8 * c;
    return (0x01010101u & ~(0xFFu << shift)) | (mask & 0xFFu << shift);
}

} // namespace

IRInst* MachineModel::SplitByChannel(IRInst* inst) {
    const uint32_t mask = inst->GetDestSwizzleWord();
    uint32_t remaining = inst->NumWrittenChannels();
    if (remaining < 2) return nullptr;
    Block* block = static_cast<Block*>(inst->block);
    const bool keep = UseListsKept(compiler);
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
