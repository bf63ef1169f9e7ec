// IF classification: a region whose condition mixes a texture or derivative
// value with an interpolated input, and whose arms fetch nothing, is marked
// 0x800 (a candidate for the counter-form control flow and the MIRROR-block
// motion); every other region is marked 0x400 (not to be if-converted, and
// its predicate clause is followed by a jump). Expects SSA form: the walk
// follows each source's defining instruction, through phis and loops.

#include "sc/opt/IfClassification.h"

#include <algorithm>

#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/graph/Block.h"

namespace sc {

namespace {

constexpr int32_t kOpClassDerivative = 20;
constexpr int32_t kOpClassTexture = 36;
constexpr int32_t kOpClassTextureB = 37;

bool IsFetchOrDerivative(const IRInst* inst) {
    const int32_t c = inst->OpClass();
    return c == kOpClassTexture || c == kOpClassDerivative || c == kOpClassTextureB;
}

uint8_t OwnKind(const IRInst* d) {
    if (IsFetchOrDerivative(d)) return ConditionReach::kFetch;
    return d->OpClass() == opclass::kInput ? ConditionReach::kInput : 0;
}

bool HoldsFetchOrDerivative(const Block* b) {
    for (const IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next())
        if (i->TestFlagBit(kFlagInBlock) && IsFetchOrDerivative(i)) return true;
    return false;
}

} // namespace

ConditionReach::Info& ConditionReach::Visit(IRInst* inst) {
    Info& i = info_[inst];
    i.index = i.low = ++counter_;
    i.onStack = true;
    open_.push_back(inst);
    frames_.push_back({inst, 1});
    return i;
}

// Strongly connected components of the definition graph (Tarjan, without
// recursion: chains are as long as the program): the members of a cycle
// through phis reach what any of them reaches.
uint8_t ConditionReach::Of(IRInst* inst) {
    auto known = info_.find(inst);
    if (known != info_.end() && known->second.done) return known->second.bits;
    Visit(inst);
    while (!frames_.empty()) {
        Frame& f = frames_.back();
        IRInst* v = f.inst;
        if (f.next <= v->SourceCount()) {
            IRInst* d = v->GetParm(f.next++);
            if (d == nullptr) continue;
            info_[v].bits |= OwnKind(d);
            auto it = info_.find(d);
            if (it == info_.end()) {
                Visit(d);
            } else if (it->second.onStack) {
                Info& vi = info_[v];
                vi.low = std::min(vi.low, it->second.index);
                vi.bits |= it->second.bits;
            } else {
                info_[v].bits |= it->second.bits;
            }
            continue;
        }
        frames_.pop_back();
        Info& vi = info_[v];
        if (!frames_.empty()) {
            Info& parent = info_[frames_.back().inst];
            parent.low = std::min(parent.low, vi.low);
            parent.bits |= vi.bits;
        }
        if (vi.low != vi.index) continue;
        // v roots a component: its members share one answer.
        uint8_t bits = 0;
        size_t first = open_.size();
        while (open_[--first] != v) {
        }
        for (size_t k = first; k < open_.size(); ++k) bits |= info_[open_[k]].bits;
        for (size_t k = first; k < open_.size(); ++k) {
            Info& m = info_[open_[k]];
            m.bits = bits;
            m.onStack = false;
            m.done = true;
        }
        open_.resize(first);
        if (!frames_.empty()) info_[frames_.back().inst].bits |= bits;
    }
    return info_[inst].bits;
}

void ClassifyIfHeader(Block* block, ConditionReach* reach) {
    if (block == nullptr || !block->IsIfHeader() || block->IsIfSForm()) return;
    auto* h = static_cast<IfHeaderBlock*>(block);
    constexpr uint8_t kBoth = ConditionReach::kFetch | ConditionReach::kInput;
    if (h->condition == nullptr || (reach->Of(h->condition) & kBoth) != kBoth) {
        h->flags |= kBlockIfClassA;
        return;
    }
    if (h->HasSingleBlockBranches() &&
        (HoldsFetchOrDerivative(h->firstBranch) || HoldsFetchOrDerivative(h->secondBranch))) {
        h->flags |= kBlockIfClassA;
        return;
    }
    h->flags |= kBlockIfClassB;
}

} // namespace sc
