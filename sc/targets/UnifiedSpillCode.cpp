// Spill code of the unified targets, after a colouring left values without
// a register. A reader that sits at most two groups after the value keeps
// reading it; a value cheap to recompute is computed again in front of a
// farther reader; any other value goes to a slot of the spill memory after
// its group and is reloaded in front of each farther group that reads it,
// one reload per slot and group. A read whose channels come from several
// reloads (or reloads and values in registers) reads a chain of moves that
// assembles them in one register. Answers whether a reload or a recomputed
// copy was made; the next allocation iteration colours the short ranges
// that are left.

#include <unordered_set>
#include <vector>

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/ChannelLiveness.h"
#include "sc/sched/InstGroups.h"
#include "sc/sched/InterferenceGraph.h"
#include "sc/targets/UnifiedTarget.h"

namespace sc {

namespace {

constexpr uint32_t kFlagRecomputedCopy = 34;
constexpr uint32_t kFlagKeptNear = 35;
constexpr uint32_t kFlagClauseMarkedGroup = 36;
constexpr uint32_t kFlagClauseBreakCopy = 37;
constexpr uint32_t kSwizzleSlotIndex = 0x04040400;
constexpr uint32_t kMaskNotWritten = 1;
constexpr uint32_t kNothingRead = 4;

bool InBlock(const IRInst* i) { return i->TestFlagBit(kFlagInBlock); }
bool IsPhi(const IRInst* i) { return i->Opcode() == Op(IROp::IR_PHI_NODE); }

bool IsGprValue(const IRInst* d) {
    return d != nullptr && RegTypeIsGprValue(d->ops[0].type) && !d->TestFlagBit(kFlagFixedOutput) &&
           d->OpClass() != 31 && d->HasAllocatableDest();
}

bool Recomputable(const IRInst* d) {
    return d->TestFlagBit(kFlagRematerialisable) && !d->TestFlagBit(kFlagRecomputedCopy);
}

uint32_t MaskOnly(uint32_t c) { return ~(0xFFu << (8 * c)) & WriteMask::kNothingWritten; }

template <typename F>
void ForEachMember(IRInst* first, F&& f) {
    for (IRInst* i = first; i != nullptr; i = i->Next()) {
        if (InBlock(i)) f(i);
        if (!i->TestFlagBit(kFlagGroupedWithNext)) break;
    }
}

bool GroupContains(IRInst* first, const IRInst* x) {
    bool found = false;
    ForEachMember(first, [&](IRInst* i) { found = found || i == x; });
    return found;
}

IRInst* PreviousGroupFirst(IRInst* first) {
    IRInst* p = first->Prev();
    return p != nullptr ? GroupFirstInstruction(p) : nullptr;
}

// The channel flags (one byte per component) source k of inst takes from
// its definition: the components its swizzle names, and for the prior
// value the channels the instruction leaves alone.
uint32_t ChannelsRead(const IRInst* inst, uint32_t k) {
    const bool prior = inst->TestFlagBit(kFlagPriorValue) && k == inst->SourceCount();
    if (!prior) return Swizzle::ComponentsRead(inst->GetSwizzleWord(k));
    uint32_t flags = 0;
    for (uint32_t c = 0; c < 4; ++c)
        if (inst->ops[0].Byte(c) == kMaskNotWritten) flags |= 1u << (8 * c);
    return flags;
}

// What a spilled value's store and reloads share.
struct Spilled {
    IRInst* value;
    IRInst* slot; // its IR_MEM_INDEX
};

class SpillRewriter {
public:
    SpillRewriter(UnifiedTarget* target, CFG* cfg, Compiler* compiler)
        : target_(target), cfg_(cfg), c_(compiler), graph_(cfg->interference) {}

    bool Run();

private:
    bool IsSpilledValue(const IRInst* d) const {
        if (!IsGprValue(d) || d->ops[0].number < 0 || static_cast<uint32_t>(d->ops[0].number) >= graph_->NodeCount())
            return false;
        return graph_->IsSpilled(graph_->parents[static_cast<uint32_t>(d->ops[0].number)]);
    }
    bool Near(IRInst* groupFirst, Block* block, const IRInst* d) const;
    IRInst* InsertionAnchor(IRInst* groupFirst, Block* block) const;
    void InsertBefore(IRInst* groupFirst, Block* block, IRInst* inst) const;
    IRInst* NewTemp(IROp op, uint32_t mask) const;
    IRInst* Reload(IRInst* groupFirst, Block* block, IRInst* d, uint32_t channels);
    IRInst* Recompute(IRInst* groupFirst, Block* block, IRInst* d, uint32_t channels);
    void HandleSource(IRInst* groupFirst, Block* block, IRInst* m, uint32_t k);
    void WriteStores();

    UnifiedTarget* target_;
    CFG* cfg_;
    Compiler* c_;
    InterferenceGraph* graph_;
    IRInst* memory_ = nullptr;
    std::vector<Spilled> spilled_;
    std::vector<IRInst*> recomputed_;
    uint32_t stamp_ = 0;
    bool wrote_ = false;
    // The replacements made for the group being handled: (value, copy, channels).
    struct Made {
        const IRInst* value;
        IRInst* copy;
        uint32_t channels;
    };
    std::vector<Made> made_;
};

bool SpillRewriter::Near(IRInst* groupFirst, Block* block, const IRInst* d) const {
    const bool header = block->IsIfHeader() || block->IsLoopHeader();
    uint32_t counted = 0;
    for (IRInst* g = PreviousGroupFirst(groupFirst); g != nullptr; g = PreviousGroupFirst(g)) {
        if (g->Opcode() == Op(IROp::IR_ENTRY)) return false;
        const int32_t cls = g->OpClass();
        if (g->TestFlagBit(kFlagClauseBreakCopy) || cls == 18 || cls == 14 || IsPhi(g) || IsUngroupedLoad(g) ||
            cls == 39 || cls == 40)
            continue;
        const IRInst* before = g->Prev();
        if (IsFetchLikeInst(g) && before != nullptr && IsFetchLikeInst(before)) return false;
        if (g->block != block && !header) return false;
        if (GroupContains(g, d)) return true;
        if (++counted >= 2) return false;
    }
    return false;
}

// New code for a group stands directly before it: after the group before
// it (past the out-of-SSA copies at its end), or at the end of the block
// before a header.
IRInst* SpillRewriter::InsertionAnchor(IRInst* groupFirst, Block* block) const {
    if (block->IsIfHeader() || block->IsLoopHeader()) {
        Block* before = CFG::PrevBlock(block);
        if (before != nullptr) {
            IRInst* last = before->LastInst();
            return last != nullptr ? last : before->head;
        }
    }
    IRInst* g = PreviousGroupFirst(groupFirst);
    if (g == nullptr) return block->head;
    while (g != nullptr && g->TestFlagBit(kFlagPhiCopy)) {
        IRInst* p = g->Prev();
        g = p != nullptr ? GroupFirstInstruction(p) : nullptr;
    }
    if (g == nullptr) return block->head;
    return IsFetchLikeInst(g) ? GroupLastFetchInstruction(g) : GroupLastInstruction(g);
}

void SpillRewriter::InsertBefore(IRInst* groupFirst, Block* block, IRInst* inst) const {
    IRInst* anchor = InsertionAnchor(groupFirst, block);
    auto* at = static_cast<Block*>(anchor->block != nullptr ? anchor->block : block);
    at->InsertInstAfter(anchor, inst);
}

IRInst* SpillRewriter::NewTemp(IROp op, uint32_t mask) const {
    IRInst* i = IRInst::Create(op, c_);
    i->dstCount = 1;
    i->ops[0].type = kRegTypeR;
    i->ops[0].number = static_cast<int32_t>(graph_->NewTempNode());
    i->ClearFlagBit(kFlagGivenRegister);
    i->SetDestSwizzleWord(mask);
    i->SetFlagBit(kFlagNoSpill);
    return i;
}

// A reload of the value's slot that holds the channels, made once per
// group: on the first-generation kinds a reload brings the whole slot.
IRInst* SpillRewriter::Reload(IRInst* groupFirst, Block* block, IRInst* d, uint32_t channels) {
    IRInst* slot = d->SpillIndex();
    if (slot == nullptr) {
        slot = cfg_->GetSpillSlotIndex(d, memory_);
        d->SetSpillIndex(slot);
        spilled_.push_back({d, slot});
    }
    const bool perChannel = (target_->TargetFlags() & kFlagSecondGenerationAlloc) != 0;
    for (const Made& m : made_)
        if (m.value == d && m.copy->Opcode() == Op(IROp::LOAD)) {
            if (perChannel) {
                const uint32_t held = WriteMask::WrittenFlags(m.copy->GetDestSwizzleWord());
                m.copy->SetDestSwizzleWord(ChannelFlags::ToWriteMask(held | channels));
            }
            return m.copy;
        }
    IRInst* r = NewTemp(IROp::LOAD, perChannel ? ChannelFlags::ToWriteMask(channels) : 0);
    r->SetOperandDef(1, memory_, c_);
    r->SetSwizzleWord(1, kSwizzleIdentity);
    r->SetOperandDef(2, slot, c_);
    r->SetSwizzleWord(2, kSwizzleSlotIndex);
    r->srcCount = 2;
    slot->IncUseCount(cfg_->useCountBase);
    r->SetFlagBit(kFlagOpensPhase);
    r->SetFlagBit(kFlagUngroupedLoad);
    InsertBefore(groupFirst, block, r);
    made_.push_back({d, r, channels});
    wrote_ = true;
    return r;
}

// The value computed again in front of the group, for the channels asked.
IRInst* SpillRewriter::Recompute(IRInst* groupFirst, Block* block, IRInst* d, uint32_t channels) {
    for (const Made& m : made_)
        if (m.value == d && m.copy->TestFlagBit(kFlagRecomputedCopy) && (m.channels & channels) == channels)
            return m.copy;
    if (d->visitStamp != stamp_) {
        d->visitStamp = stamp_;
        recomputed_.push_back(d);
    }
    IRInst* copy = d->Clone(c_, false);
    copy->ops[0].type = kRegTypeR;
    copy->ops[0].number = static_cast<int32_t>(graph_->NewTempNode());
    copy->ClearFlagBit(kFlagGivenRegister);
    for (uint32_t f :
         {uint32_t{kFlagGroupedWithNext}, uint32_t{kFlagOpensPhase}, uint32_t{kFlagTransSlot}, kFlagClauseMarkedGroup})
        copy->ClearFlagBit(f);
    if (!IsLoadInst(d)) {
        // The channels asked are channels d writes: its prior value is not needed.
        copy->SetDestSwizzleWord(ChannelFlags::ToWriteMask(channels));
        if (copy->TestFlagBit(kFlagPriorValue) && copy->srcCount > 0) {
            --copy->srcCount;
            copy->ClearFlagBit(kFlagPriorValue);
        }
    }
    copy->SetFlagBit(kFlagNoSpill);
    copy->SetFlagBit(kFlagRecomputedCopy);
    copy->SetFlagBit(kFlagAllocatorCopy);
    if (IsLoadInst(d)) {
        copy->SetFlagBit(kFlagUngroupedLoad);
        copy->SetFlagBit(kFlagOpensPhase);
    }
    InsertBefore(groupFirst, block, copy);
    made_.push_back({d, copy, channels});
    wrote_ = true;
    return copy;
}

void SpillRewriter::HandleSource(IRInst* groupFirst, Block* block, IRInst* m, uint32_t k) {
    IRInst* source = m->GetParm(k);
    if (!IsGprValue(source) || IsUngroupedLoad(source)) return;
    const uint32_t read = ChannelsRead(m, k);
    // Per channel read: the value that holds it, and where it now comes from.
    IRInst* producer[4] = {};
    IRInst* from[4] = {};
    uint32_t fromChannel[4] = {0, 1, 2, 3};
    bool any = false;
    for (uint32_t c = 0; c < 4; ++c) {
        if ((read >> (8 * c) & 0xFF) == 0) continue;
        uint32_t channel = c;
        IRInst* d = FindChannelDef(source, c, &channel);
        if (d == nullptr) continue;
        if (IsPhi(d) && d->block != nullptr && !static_cast<Block*>(d->block)->IsIfFooter() &&
            !static_cast<Block*>(d->block)->IsPostLoopFooter())
            break;
        producer[c] = d;
        from[c] = d;
        fromChannel[c] = channel;
        if (!IsSpilledValue(d)) continue;
        d->SetFlagBit(kFlagNoSpill);
        if (Near(groupFirst, block, d)) {
            if (Recomputable(d)) d->SetFlagBit(kFlagKeptNear);
            continue;
        }
        target_->CheckGroup(m, c_);
        from[c] = nullptr; // decided below, once per value
        any = true;
    }
    if (!any) return;
    // Reloads and recomputed copies, one per value for all its channels.
    for (uint32_t c = 0; c < 4; ++c) {
        if (producer[c] == nullptr || from[c] != nullptr) continue;
        IRInst* d = producer[c];
        uint32_t channels = 0;
        for (uint32_t e = c; e < 4; ++e)
            if (producer[e] == d && from[e] == nullptr) channels |= 1u << (8 * fromChannel[e]);
        IRInst* r =
            Recomputable(d) ? Recompute(groupFirst, block, d, channels) : Reload(groupFirst, block, d, channels);
        for (uint32_t e = c; e < 4; ++e)
            if (producer[e] == d && from[e] == nullptr) from[e] = r;
    }
    // One value holding every channel read at its own place: read it as it is.
    IRInst* only = nullptr;
    bool single = true;
    for (uint32_t c = 0; c < 4; ++c) {
        if (from[c] == nullptr) continue;
        if (only == nullptr) only = from[c];
        single = single && from[c] == only && fromChannel[c] == c;
    }
    if (only == nullptr) return;
    if (!single) {
        // Moves assemble the channels in one register, one channel each.
        IRInst* chain = nullptr;
        for (uint32_t c = 0; c < 4; ++c) {
            if (from[c] == nullptr) continue;
            IRInst* mov = NewTemp(IROp::MOV_V, MaskOnly(c));
            mov->SetOperandDef(1, from[c], c_);
            mov->SetSwizzleWord(1, fromChannel[c] * 0x01010101u);
            mov->srcCount = 1;
            if (chain != nullptr) mov->SetPriorValueParm(chain, false, c_);
            InsertBefore(groupFirst, block, mov);
            chain = mov;
        }
        only = chain;
    }
    if (k == m->SourceCount() && m->TestFlagBit(kFlagPriorValue))
        m->SetPriorValueParm(only, false, c_);
    else
        m->SetOperandDef(k, only, c_);
}

void SpillRewriter::WriteStores() {
    for (auto it = spilled_.rbegin(); it != spilled_.rend(); ++it) {
        IRInst* d = it->value;
        IRInst* slot = it->slot;
        const uint32_t channels = WriteMask::WrittenFlags(d->GetDestSwizzleWord());
        IRInst* after = nullptr;
        auto* block = static_cast<Block*>(d->block);
        if (IsPhi(d) && (block->IsIfFooter() || block->IsPostLoopFooter())) {
            Block* next = block->GetSucc(0);
            block = next != nullptr ? next : block;
            after = block->head;
        } else if (IsFetchLikeInst(d) && d->Opcode() != Op(IROp::CB_LOAD)) {
            after = d;
            while (after->Next() != nullptr && after->Next()->OpClass() == 1) after = after->Next();
        } else {
            after = GroupLastInstruction(d);
        }
        if (IRInst* next = GroupLastInstruction(d)->Next()) target_->CheckGroup(next, c_);
        IRInst* store = IRInst::Create(IROp::STORE, c_);
        store->dstCount = 1;
        store->ops[0].type = kRegTypeSMB;
        store->ops[0].number = memory_->ops[0].number;
        store->SetDestSwizzleWord(ChannelFlags::ToWriteMask(channels));
        store->SetOperandDef(1, d, c_);
        store->SetSwizzleWord(1, WriteMask::ToIdentitySwizzle(d->GetDestSwizzleWord()));
        store->SetOperandDef(2, slot, c_);
        store->SetSwizzleWord(2, kSwizzleSlotIndex);
        store->SetOperandDef(3, memory_, c_);
        store->SetSwizzleWord(3, kSwizzleIdentity);
        store->srcCount = 3;
        store->SetFlagBit(kFlagOpensPhase);
        block->InsertInstAfter(after, store);
        ++cfg_->spillStores;
        cfg_->spilledChannels += static_cast<int32_t>(d->NumWrittenChannels());
    }
}

bool SpillRewriter::Run() {
    if (graph_ == nullptr) return false;
    memory_ = cfg_->GetSpillMemory();
    stamp_ = cfg_->NewVisitEpoch();
    for (Block* b = cfg_->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        for (IRInst* first = b->FirstInst(); first != nullptr;) {
            IRInst* last = GroupLastInstruction(first);
            IRInst* after = last->Next();
            made_.clear();
            std::vector<IRInst*> members;
            ForEachMember(first, [&](IRInst* i) {
                const int32_t cls = i->OpClass();
                if (IsPhi(i) || cls == 27 || cls == 24 || i->TestFlagBit(kFlagPseudo16)) return;
                if (IsExportRing(i) && static_cast<int32_t>(i->AreaWord(6)) > 0) return;
                members.push_back(i);
            });
            for (IRInst* m : members)
                for (uint32_t k = 1; k <= m->SourceCount(); ++k) HandleSource(first, b, m, k);
            first = after;
        }
    }
    WriteStores();
    // Recomputed values that no reader needs any more leave the program
    // (the spill memory grew with each new slot).
    std::unordered_set<const IRInst*> read;
    for (Block* b = cfg_->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next())
            if (InBlock(i))
                for (uint32_t k = 1; k <= i->SourceCount(); ++k) read.insert(i->GetParm(k));
    for (auto it = recomputed_.rbegin(); it != recomputed_.rend(); ++it) {
        IRInst* d = *it;
        if (d->TestFlagBit(kFlagKeptNear) || !InBlock(d) || read.count(d) != 0) continue;
        IRInst* prev = d->Prev();
        IRInst* next = d->Next();
        if (!d->TestFlagBit(kFlagGroupedWithNext) && prev != nullptr && prev->TestFlagBit(kFlagGroupedWithNext)) {
            prev->ClearFlagBit(kFlagGroupedWithNext);
            if (d->TestFlagBit(kFlagOpensPhase)) prev->SetFlagBit(kFlagOpensPhase);
        } else if (d->TestFlagBit(kFlagGroupedWithNext) && next != nullptr && d->TestFlagBit(kFlagOpensPhase)) {
            next->SetFlagBit(kFlagOpensPhase);
        }
        d->RemoveFromBlock(false, c_);
    }
    return wrote_;
}

} // namespace

bool UnifiedTarget::RewriteAfterAllocation(CFGBase* cfg, Compiler* compiler) {
    SpillRewriter rewriter(this, static_cast<CFG*>(cfg), compiler);
    return rewriter.Run();
}

} // namespace sc
