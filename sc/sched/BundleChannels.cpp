// Moving results between channels on the five-slot chips. A one-channel
// result may be computed in any vector slot (or the trans slot) as long as
// its readers read it from the channel it ends up in; so the scheduler
// spreads such results over the least-written channels before it counts
// the block's work (PrepareNode), and while it fills a group it may move a
// candidate to a free slot (TryPlaceInChannel, FindChannelSlot). A move
// rewrites the instruction, its readers' selectors and its data edges
// together (MoveNodeToChannel).

#include <cstring>

#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"
#include "sc/sched/BundleMachineModel.h"
#include "sc/sched/SchedGraph.h"
#include "sc/sched/SchedUtil.h"
#include "sc/sched/Scheduler.h"

namespace sc {

using namespace sched;

namespace {

constexpr int32_t kOpClassUndefined = 31;
constexpr uint32_t kOptionExpandDots = 47;
constexpr uint32_t kOptionReuseA = 45;
constexpr uint32_t kOptionReuseB = 46;
// Reads of one component a DOT4_8S may take from registers: a bank serves
// fewer values than that.
constexpr int32_t kDot8ComponentReads = 3;

bool IsDot8(const IRInst* inst) { return IsOp(inst, IROp::DOT4_8S) || IsOp(inst, IROp::DOT4IEEE_8S); }

} // namespace

// The bytes of selector equal to from (0-3) become to (0-3), all four at
// once: a byte of x = selector ^ from-in-every-byte is zero exactly where
// selector holds from; adding 0x7F to its low seven bits carries into bit 7
// unless those bits are zero, so the or with x has bit 7 clear only for a
// zero byte. Nothing carries between bytes (0x7F + 0x7F < 0x100).
uint32_t ReplaceSelectorBytes(uint32_t selector, uint32_t from, uint32_t to) {
    const uint32_t x = selector ^ (from * 0x01010101u);
    const uint32_t nonZero = x | ((x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu);
    const uint32_t equal = ~nonZero & 0x80808080u;
    const uint32_t bytes = (equal >> 7) * 0xFFu;
    return (selector & ~bytes) | ((to * 0x01010101u) & bytes);
}

void BundleMachineModel::MoveNodeToChannel(SchedNode* node, int32_t ch) {
    // A node placed in its own channel, the common answer of a pack, stays:
    // this test inlines into the callers, the move is out of line.
    const int32_t old = FirstWrittenChannel(node->inst->GetDestSwizzleWord());
    if (old < 0 || old == ch || ch < 0 || ch > 3) return;
    MoveResult(node, static_cast<uint32_t>(old), static_cast<uint32_t>(ch));
}

void BundleMachineModel::MoveResult(SchedNode* node, uint32_t from, uint32_t to) {
    IRInst* inst = node->inst;

    // The channel bytes of an edge that carries channel `to` alone, copied
    // as one word.
    static constexpr uint8_t kOnlyChannel[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int32_t& r : node->pendingReaders) r = 0;
    for (uint32_t i = 0; i < node->NumSuccs(); ++i) {
        SchedEdge* e = node->Succ(i);
        if (e->kind != kEdgeData) continue;
        std::memcpy(e->channels, kOnlyChannel[to], sizeof e->channels);
        ++node->pendingReaders[to];
        if (e->operand <= 0 || e->subOperand != 0 || e->to == nullptr) continue;
        // The reader's selector bytes that read the old channel read the
        // new one: one word rewritten (an absent operand reads nothing).
        IROperand* read = e->to->inst->GetOperand(static_cast<uint32_t>(e->operand));
        if (read == nullptr) continue;
        read->selector = ReplaceSelectorBytes(read->selector, from, to);
    }

    inst->SetDestSwizzleWord(MaskOfChannels(ChannelBit(to)));
    inst->writtenChannels = 1u << (8 * to);
    inst->placedChannels = 1u << (8 * to);
    if (inst->desc != nullptr && inst->desc->ChannelClass(inst, compiler) == 0) {
        // Each input reads in the new channel what it read in the old one.
        const int32_t inputs = inst->NumInputs();
        for (int32_t i = 1; i <= inputs; ++i) {
            IROperand* source = inst->GetOperand(static_cast<uint32_t>(i));
            if (source != nullptr) source->selector = OnlyChannel(to, source->Byte(from));
        }
    }

    --channelWrites[from];
    ++channelWrites[to];
    if (RegisterGroup* g = node->group) {
        if (g->count[from] > 0 && --g->count[from] == 0) g->mask[from] = 0;
        g->count[to] = 1;
        g->mask[to] = 1;
    }
}

void BundleMachineModel::PrepareNode(SchedNode* node) {
    IRInst* inst = node->inst;
    if (!inst->IsAluClass() || inst->DestCount() == 0 || !RegTypeIsGprValue(inst->GetOperand(0)->type)) return;
    // A fixed output, a value of other blocks or a given register stays.
    constexpr uint32_t kStaysPut = 1u << kFlagFixedOutput | 1u << kFlagNonLocal | 1u << kFlagGivenRegister;
    if ((inst->flagWords[0] & kStaysPut) != 0 || inst->OpClass() == kOpClassUndefined) return;
    if (TargetOpHasFixedChannels(inst->Opcode(), compiler) || !inst->IsSingleChannelWrite() || node->group != nullptr)
        return;
    // A partial write moves only while its prior value is not kept apart.
    if (inst->TestFlagBit(kFlagPriorValue) && !(compiler->OptFlag(kOptionReuseB) && compiler->OptFlag(kOptionReuseA)))
        return;
    for (uint32_t i = 0; i < node->NumSuccs(); ++i) {
        const SchedEdge* e = node->Succ(i);
        if (e->kind != kEdgeData || e->to == nullptr) continue;
        const IRInst* reader = e->to->inst;
        if (ReaderKeepsChannel(reader) || IsDot8(reader)) return;
    }
    int32_t target = 0;
    for (int32_t c = 1; c < 4; ++c)
        if (channelWrites[c] < channelWrites[target]) target = c;
    const int32_t old = FirstWrittenChannel(inst->GetDestSwizzleWord());
    ++channelWrites[old];
    MoveNodeToChannel(node, target);
}

int32_t BundleMachineModel::FindChannelSlot(IRInst* inst, const uint8_t allowed[4]) {
    const int32_t own = FirstWrittenChannel(inst->GetDestSwizzleWord());
    if (own < 0) return -1;
    // The mark is decided here anew, as in CanAddInst: AddInst and
    // PlaceInSlot follow it.
    inst->ClearFlagBit(kFlagTransSlot);
    int32_t slot = -1;
    if (slots[own] == nullptr) {
        slot = own;
    } else {
        for (int32_t c = 0; c < 4 && slot < 0; ++c)
            if (slots[c] == nullptr && allowed[c] != 0) slot = c;
    }
    if (slot >= 0) {
        slots[slot] = inst;
        const bool fits = TryGroupReads(inst);
        slots[slot] = nullptr;
        if (fits) return slot;
    }
    if (slots[kSlotTrans] != nullptr || !IsTransCapable(inst)) return -1;
    slots[kSlotTrans] = inst;
    const bool fits = TryGroupReads(inst);
    slots[kSlotTrans] = nullptr;
    if (!fits) return -1;
    inst->SetFlagBit(kFlagTransSlot);
    return own;
}

void BundleMachineModel::ExcludeDot8Channels(const SchedNode* node, uint8_t allowed[4]) const {
    for (uint32_t i = 0; i < node->NumSuccs(); ++i) {
        const SchedEdge* e = node->Succ(i);
        if (e->kind != kEdgeData || e->to == nullptr || !IsDot8(e->to->inst)) continue;
        const IRInst* dot = e->to->inst;
        int32_t reads[4] = {0, 0, 0, 0};
        for (uint32_t k = 1; k <= 8; ++k) {
            const uint32_t comp = dot->GetSwizzle(k, (k - 1) / 2);
            if (comp < 4 && !dot->IsConstantSource(k)) ++reads[comp];
        }
        for (uint32_t c = 0; c < 4; ++c)
            if (reads[c] >= kDot8ComponentReads) allowed[c] = 0;
    }
}

bool BundleMachineModel::TryPlaceInChannel(SchedNode* node, int32_t channel) {
    IRInst* inst = node->inst;
    // Only a one-channel result can take one other slot.
    if (channel < 0 || channel > 3 || WrittenChannelCount(inst->GetDestSwizzleWord()) != 1) return false;
    const int32_t own = FirstWrittenChannel(inst->GetDestSwizzleWord());
    if (channel != own && (node->group != nullptr || !IsFlexible(node))) return false;
    if (!CheckIndexConsistency(inst) || slots[channel] != nullptr) return false;
    slots[channel] = inst;
    const bool fits = TryGroupReads(inst);
    slots[channel] = nullptr;
    if (!fits) return false;
    // It goes to this vector slot, whatever an earlier answer marked.
    inst->ClearFlagBit(kFlagTransSlot);
    MoveNodeToChannel(node, channel);
    return true;
}

void BundleMachineModel::AllowedChannels(const SchedNode* node, LastWriterTables lastWriters,
                                         uint8_t allowed[4]) const {
    const IRInst* inst = node->inst;
    if (const RegisterGroup* g = node->group) {
        for (uint32_t c = 0; c < 4; ++c) {
            allowed[c] = g->mask[c] == 0 ? 1 : 0;
            const SchedNode* last =
                g->reg >= 0 && lastWriters != nullptr && lastWriters[c] != nullptr ? lastWriters[c][g->reg] : nullptr;
            if (last != nullptr && last->pendingReaders[c] > 0) allowed[c] = 0;
        }
    } else {
        for (uint32_t c = 0; c < 4; ++c) allowed[c] = (inst->placedChannels >> (8 * c) & 0xFF) == 0 ? 1 : 0;
    }
    // A dot product that will not be expanded must stay readable.
    if (!compiler->OptFlag(kOptionExpandDots) || inst->TestFlagBit(kFlagPinned)) ExcludeDot8Channels(node, allowed);
}

SchedNode* BundleMachineModel::TryPackIntoGroup(SchedNode* node, LastWriterTables lastWriters, int32_t newIndex) {
    IRInst* inst = node->inst;
    if (!CheckIndexConsistency(inst)) return nullptr;

    // The allowed channels are found only where they are read: tries change
    // nothing they depend on, so finding them later gives the same answer.
    uint8_t allowed[4] = {0, 0, 0, 0};
    if (WrittenChannelCount(inst->GetDestSwizzleWord()) <= 1) {
        // FindChannelSlot reads them only when the node's own slot is taken.
        const int32_t own = FirstWrittenChannel(inst->GetDestSwizzleWord());
        if (own >= 0 && slots[own] != nullptr) AllowedChannels(node, lastWriters, allowed);
        const int32_t slot = FindChannelSlot(inst, allowed);
        if (slot < 0) return nullptr;
        MoveNodeToChannel(node, slot);
        return node;
    }

    if (FitsOwnChannels(inst)) return node;
    AllowedChannels(node, lastWriters, allowed);

    // One channel at a time, from w: a copy writing only that channel.
    const bool keep = UseLists(compiler);
    IRInst* copy = nullptr;
    int32_t channel = -1;
    int32_t slot = -1;
    for (int32_t c = 3; c >= 0 && slot < 0; --c) {
        const uint32_t ch = static_cast<uint32_t>(c);
        if (!inst->WritesChannel(ch)) continue;
        if (copy == nullptr)
            copy = inst->Clone(compiler, false);
        else
            copy->CopyFields(*inst, compiler);
        copy->SetDestSwizzleWord(MaskOfChannels(ChannelBit(ch)));
        copy->ClearSourceChannelsOfUnwritten();
        slot = FindChannelSlot(copy, allowed);
        channel = c;
    }
    if (slot < 0) {
        if (copy != nullptr) copy->Delete(1);
        return nullptr;
    }

    // The copy is a value of its own: its readers come from the node.
    copy->useList = keep && compiler->phaseArena != nullptr ? GrowArray::Create(compiler->phaseArena) : nullptr;
    copy->useCount = static_cast<int32_t>(compiler->cfg != nullptr ? compiler->cfg->useCountBase : 0);
    copy->writtenChannels = 0;
    if (keep) copy->AddUsesToDefs(compiler->cfg);
    SchedNode* split = SchedNode::Create(compiler->phaseArena, copy, newIndex);
    split->issueCycle = kNotIssued;
    split->earliestCycle = node->earliestCycle;
    split->fetchDepth = node->fetchDepth;
    split->order = node->order;
    split->height = node->height;
    split->flexDesc = node->flexDesc;
    split->vecDesc = node->vecDesc;
    split->scalarDesc = node->scalarDesc;
    split->slotClass = static_cast<int8_t>(GetSlotClass(copy));
    Scheduler::SplitChannel(node, split, channel, compiler);
    MoveNodeToChannel(split, slot);
    copy->placedChannels = 1u << (8 * static_cast<uint32_t>(slot));
    return split;
}

} // namespace sc
