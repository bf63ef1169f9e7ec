// Channel liveness for register allocation: per block the channels of
// allocation nodes that are live on entry, live on exit and written, solved
// backwards over the depth-first order; the MIRROR and ANY block
// contributions; the channel-definition walk; and the register-use sets
// that graph building leaves for SSA construction. Expects destinations to
// carry allocation node numbers (the allocator's numbering) and issue
// groups as the scheduler leaves them; leaves graph flag 0x2000 set and the
// sets in the blocks until FreeLivenessSets.

#include "sc/sched/ChannelLiveness.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/InstGroups.h"
#include "sc/sched/LiveSet.h"
#include "sc/sched/SchedUtil.h"

namespace sc {

namespace {

constexpr uint32_t kRegTypeMEM = 49;
constexpr uint32_t kMaskNotWritten = 1;
constexpr uint32_t kTargetFlagExplicitLodSamples = 0x800000;
// The largest set a node count may ask for, a whole number of words.
constexpr uint64_t kMaxLiveBits = 0xFFFFFFE0u;

uint32_t MaskByte(const IRInst* inst, uint32_t c) { return inst->ops[0].Byte(c); }

bool IsPhi(const IRInst* inst) { return inst->Opcode() == Op(IROp::IR_PHI_NODE); }

bool IsStoreLike(const IRInst* inst) {
    const int32_t cls = inst->OpClass();
    return cls == 39 || cls == 40;
}

// Bit node * 4 + channel, or nothing for a node outside the set.
void SetChannelBit(BitSet* set, int32_t node, uint32_t c) {
    if (node < 0) return;
    const uint64_t bit = static_cast<uint64_t>(node) * 4 + c;
    if (bit < set->BitCount()) set->Set(static_cast<uint32_t>(bit));
}

// Follows a deterministic walk and notices when it comes back to a state
// (Brent's method): malformed chains end instead of running forever.
template <typename State>
class WalkGuard {
public:
    bool Revisits(const State& s) {
        if (marked_ && s == mark_) return true;
        if (++steps_ >= power_) {
            mark_ = s;
            marked_ = true;
            power_ *= 2;
            steps_ = 0;
        }
        return false;
    }

private:
    State mark_{};
    bool marked_ = false;
    uint64_t power_ = 1;
    uint64_t steps_ = 0;
};

bool DefinedInGroup(const TargetQueries* target, uint32_t k, const IRInst* inst) {
    const int32_t i = static_cast<int32_t>(k);
    return target != nullptr ? target->SourceDefinedInSameGroup(i, inst) : SourceDefinedInSameGroup(i, inst);
}

bool TakesPart(const IRInst* inst) {
    if (!inst->TestFlagBit(kFlagInBlock) || IsPhi(inst)) return false;
    const int32_t cls = inst->OpClass();
    return cls != 29 && cls != 30 && cls != 24 && cls != 25 && cls != 26;
}

// The group reads all its inputs before any member writes.
void AddGroupUses(const TargetQueries* target, BlockLiveSets* sets, IRInst* inst) {
    const uint32_t n = inst->SourceCount();
    const bool partial = inst->TestFlagBit(kFlagPriorValue) && n > 0;
    const uint32_t plain = partial ? n - 1 : n;
    for (uint32_t k = 1; k <= plain; ++k) {
        const IRInst* d = inst->GetParm(k);
        if (d == nullptr || !d->HasAllocatableDest() || DefinedInGroup(target, k, inst)) continue;
        const uint32_t read = Swizzle::ComponentsRead(inst->GetSwizzleWord(k));
        for (uint32_t c = 0; c < 4; ++c)
            if ((read >> (8 * c) & 0xFF) != 0) sets->AddUse(d->ops[0].number, c);
    }
    if (!partial) return;
    // The prior value supplies the channels the instruction leaves alone.
    const IRInst* p = inst->GetParm(n);
    if (p == nullptr || !p->HasAllocatableDest() || DefinedInGroup(target, n, inst)) return;
    const uint32_t chain = ChainWrittenChannels(p);
    for (uint32_t c = 0; c < 4; ++c)
        if (MaskByte(inst, c) == kMaskNotWritten && (chain >> c & 1) != 0) sets->AddUse(p->ops[0].number, c);
}

void AddGroupDefs(BlockLiveSets* sets, const IRInst* inst) {
    if (!inst->HasAllocatableDest()) return;
    const int32_t node = inst->ops[0].number;
    for (uint32_t c = 0; c < 4; ++c)
        if (MaskByte(inst, c) != kMaskNotWritten) sets->AddKill(node, c);
    // A partial write redefines the whole register.
    const IRInst* p = inst->GetPredicateSourceDef();
    if (p == nullptr || !p->HasAllocatableDest()) return;
    const uint32_t chain = ChainWrittenChannels(p);
    for (uint32_t c = 0; c < 4; ++c)
        if (MaskByte(inst, c) == kMaskNotWritten && (chain >> c & 1) != 0) sets->AddKill(node, c);
}

void ComputeLocalSets(const TargetQueries* target, Block* b, BlockLiveSets* sets) {
    IRInst* first = b->FirstInst();
    while (first != nullptr && first != b->tail) {
        IRInst* last = GroupLastInstruction(first);
        IRInst* after = last->Next();
        if (!IsPhi(first)) {
            for (IRInst* i = first;; i = i->Next()) {
                if (TakesPart(i)) AddGroupUses(target, sets, i);
                if (i == last) break;
            }
            for (IRInst* i = first;; i = i->Next()) {
                if (TakesPart(i)) AddGroupDefs(sets, i);
                if (i == last) break;
            }
        }
        first = after;
    }
}

// The non-zero words of set, in increasing order, into words (cleared
// first). Runs of zero words are skipped eight at a time: a block's local
// sets hold a few nodes among all of them.
void CollectNonZeroWords(const BitSet& set, std::vector<uint32_t>* words) {
    words->clear();
    const uint32_t n = set.WordCount();
    const uint32_t* w = set.Words();
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        if ((w[i] | w[i + 1] | w[i + 2] | w[i + 3] | w[i + 4] | w[i + 5] | w[i + 6] | w[i + 7]) == 0) continue;
        for (uint32_t k = i; k < i + 8; ++k)
            if (w[k] != 0) words->push_back(k);
    }
    for (; i < n; ++i)
        if (w[i] != 0) words->push_back(i);
}

// One block's live-in or kill set while liveness is solved: the non-zero
// words as (index, word) pairs, or every word once at least half of them
// are non-zero, so a set never takes more than its bit set would. Blocks
// hold a few instructions each and see a small part of the nodes, so most
// sets are a few pairs where a bit set holds every node.
class PackedSet {
public:
    // Takes the words of scratch listed in words (increasing, each
    // non-zero; scratch is zero elsewhere and stays as it is).
    void Pack(const BitSet& scratch, const std::vector<uint32_t>& words) {
        const uint32_t n = scratch.WordCount();
        const uint32_t* w = scratch.Words();
        const auto used = static_cast<uint32_t>(words.size());
        std::vector<uint32_t> next;
        dense_ = used * 2 >= n && used > 0;
        if (dense_) {
            next.assign(w, w + n);
        } else {
            next.reserve(static_cast<size_t>(used) * 2);
            for (uint32_t i : words) {
                next.push_back(i);
                next.push_back(w[i]);
            }
        }
        data_.swap(next);
    }
    // f(index, word) for the words the set may hold, in increasing order.
    template <typename F>
    void ForEachWord(F&& f) const {
        if (dense_) {
            for (uint32_t i = 0; i < data_.size(); ++i)
                if (data_[i] != 0) f(i, data_[i]);
            return;
        }
        for (size_t i = 0; i < data_.size(); i += 2) f(data_[i], data_[i + 1]);
    }
    void OrInto(BitSet* scratch) const {
        uint32_t* w = scratch->Words();
        ForEachWord([&](uint32_t i, uint32_t word) { w[i] |= word; });
    }
    // Clears the words of scratch that this set may have put there.
    void ClearIn(BitSet* scratch) const {
        if (dense_) {
            scratch->ClearAll();
            return;
        }
        for (size_t i = 0; i < data_.size(); i += 2) scratch->Words()[data_[i]] = 0;
    }

private:
    std::vector<uint32_t> data_;
    bool dense_ = false;
};

// A scratch bit set that remembers the words it made non-zero, so that
// reading and clearing it costs what it holds rather than the node count.
struct TouchedSet {
    BitSet* bits = nullptr;
    std::vector<uint32_t> touched; // in the order they were first set

    void Or(const PackedSet& set) {
        uint32_t* w = bits->Words();
        set.ForEachWord([&](uint32_t i, uint32_t word) {
            if (w[i] == 0) touched.push_back(i);
            w[i] |= word;
        });
    }
    void Clear() {
        for (uint32_t i : touched) bits->Words()[i] = 0;
        touched.clear();
    }
};

// The solver's state: the packed sets of the blocks in depth-first order
// and the bit sets they are unpacked into one block at a time.
struct LiveSolve {
    std::unordered_map<const Block*, uint32_t> position; // 1-based, as in the order
    std::vector<PackedSet> in, kill;                     // indexed by position
    BitSet* scratchIn = nullptr;
    BitSet* scratchKill = nullptr;
    TouchedSet out;
    BitSet* scratchOther = nullptr;
    std::vector<uint32_t> words, changed; // word lists, reused

    uint32_t Of(const Block* b) const {
        auto it = b != nullptr ? position.find(b) : position.end();
        return it != position.end() ? it->second : 0;
    }
    // Packs what scratch holds into set.
    void PackAll(PackedSet* set, const BitSet& scratch) {
        CollectNonZeroWords(scratch, &words);
        set->Pack(scratch, words);
    }
    // set |= packed, by way of the spare scratch set.
    void OrPacked(PackedSet* set, const BitSet& add) {
        set->OrInto(scratchOther);
        scratchOther->OrWith(add);
        PackAll(set, *scratchOther);
        set->ClearIn(scratchOther);
    }
};

// Packs the words of scratch listed in words (in any order; scratch is zero
// elsewhere) into set.
void PackListed(PackedSet* set, const BitSet& scratch, std::vector<uint32_t>* words) {
    std::sort(words->begin(), words->end());
    words->erase(std::unique(words->begin(), words->end()), words->end());
    set->Pack(scratch, *words);
}

// The live-in sets of the blocks control reaches from a subroutine's
// exit: the first successor of every call of the subroutine.
void UnionOfReturnPoints(TouchedSet* out, const SubrExitBlock* exit, const LiveSolve& s) {
    const SubrEntryBlock* entry = exit->entry;
    if (entry == nullptr) return;
    for (uint32_t i = 0; i < entry->NumCallSites(); ++i) {
        const CallBlock* call = entry->CallSite(i);
        const uint32_t back = s.Of(call != nullptr ? call->GetSucc(0) : nullptr);
        if (back != 0) out->Or(s.in[back]);
    }
}

// What is live on exit from b given the live-in sets: its successors' (a
// subroutine exit: its return points', through calls only) and, for a
// call, what its subroutine reads. out must be clear.
void ComputeLiveOut(Block* b, bool throughCalls, const LiveSolve& s, TouchedSet* out) {
    if (!b->IsSubrExit()) {
        for (uint32_t k = 0; k < b->NumSuccs(); ++k)
            if (const uint32_t succ = s.Of(b->GetSucc(k)); succ != 0) out->Or(s.in[succ]);
    } else if (throughCalls) {
        UnionOfReturnPoints(out, static_cast<const SubrExitBlock*>(b), s);
    }
    if (const CallBlock* call = AsCall(b))
        if (const uint32_t callee = s.Of(call->callee); callee != 0) out->Or(s.in[callee]);
}

// in |= out & ~kill on the words out holds; repacks the block's live-in set
// when it changed, and true then. The scratch sets hold the block's sets.
bool UpdateBlockLiveIn(PackedSet* in, LiveSolve* s) {
    uint32_t* inWords = s->scratchIn->Words();
    const uint32_t* outWords = s->out.bits->Words();
    const uint32_t* killWords = s->scratchKill->Words();
    s->changed.clear();
    bool modified = false;
    for (uint32_t w : s->out.touched) {
        const uint32_t next = inWords[w] | (outWords[w] & ~killWords[w]);
        if (next == inWords[w]) continue;
        modified = true;
        if (inWords[w] == 0) s->changed.push_back(w);
        inWords[w] = next;
    }
    if (!modified) return false;
    // The words the set held stay non-zero; the new ones are merged in.
    std::sort(s->changed.begin(), s->changed.end());
    s->words.clear();
    size_t c = 0;
    in->ForEachWord([&](uint32_t i, uint32_t) {
        while (c < s->changed.size() && s->changed[c] < i) s->words.push_back(s->changed[c++]);
        s->words.push_back(i);
    });
    while (c < s->changed.size()) s->words.push_back(s->changed[c++]);
    in->Pack(*s->scratchIn, s->words);
    return true;
}

// One step of the solve for the block at position at: live-out from the
// successors' live-in sets, then in |= out & ~kill; true when live-in grew.
bool SolveBlock(Block* b, uint32_t at, bool throughCalls, LiveSolve* s) {
    ComputeLiveOut(b, throughCalls, *s, &s->out);
    s->in[at].OrInto(s->scratchIn);
    s->kill[at].OrInto(s->scratchKill);
    const bool grew = UpdateBlockLiveIn(&s->in[at], s);
    s->in[at].ClearIn(s->scratchIn);
    s->kill[at].ClearIn(s->scratchKill);
    s->out.Clear();
    return grew;
}

// Sweeps in reverse depth-first order until no live-in set changes; true
// when a CALL block was met.
bool SolveLiveness(Block** reverse, uint32_t n, bool throughCalls, LiveSolve* s) {
    bool metCall = false;
    for (bool changed = true; changed;) {
        changed = false;
        for (uint32_t k = 1; k <= n; ++k) {
            Block* b = reverse[k];
            const uint32_t at = s->Of(b);
            if (at == 0 || b->IsExit()) continue;
            if (throughCalls && b->IsSubrEntry()) continue;
            const CallBlock* call = AsCall(b);
            if (call != nullptr) {
                // A call writes what its subroutine writes and needs what the
                // subroutine reads.
                if (const uint32_t callee = s->Of(call->callee); callee != 0) {
                    s->kill[callee].OrInto(s->scratchKill);
                    s->OrPacked(&s->kill[at], *s->scratchKill);
                    s->kill[callee].ClearIn(s->scratchKill);
                }
                metCall = true;
            }
            if (SolveBlock(b, at, throughCalls, s)) changed = true;
        }
    }
    return metCall;
}

// Liveness of a program without calls: blocks in a postorder of the search
// from ENTRY (after their successors where the edges allow), each solved
// again only once the live-in set of one of its successors has changed
// since. An acyclic region then settles in one pass and a loop in one more
// per nesting level, where sweeping every block in the reverse of the
// depth-first order can take a sweep per join and always one more that
// changes nothing. Without calls every kill set is fixed before the
// sweeps, so any order reaches the same fixed point, the least one above
// the local sets; with calls a call's kill set widens while they run, and
// SolveLiveness keeps the reverse order. Blocks the search does not reach
// through successor edges come last, in the reverse order. True when a
// CALL block was met (then nothing was solved).
bool SolveLivenessWithoutCalls(Block** order, Block** reverse, uint32_t n, LiveSolve* s) {
    for (uint32_t k = 1; k <= n; ++k)
        if (order[k]->IsCall()) return true;
    // Postorder, and per block the positions of its predecessors in it
    // (from the successor lists, the edges the solve reads).
    std::vector<uint32_t> rank(static_cast<size_t>(n) + 1, 0); // by position: the index in post
    std::vector<Block*> post;
    post.reserve(n);
    std::vector<std::pair<Block*, uint32_t>> stack;
    std::vector<uint8_t> seen(static_cast<size_t>(n) + 1, 0);
    auto Visit = [&](Block* b) {
        const uint32_t at = s->Of(b);
        if (at == 0 || seen[at] != 0) return;
        seen[at] = 1;
        stack.emplace_back(b, 0);
    };
    if (n > 0) Visit(order[1]);
    while (!stack.empty()) {
        auto& [b, next] = stack.back();
        if (next < b->NumSuccs()) {
            Block* succ = b->GetSucc(next++);
            Visit(succ);
            continue;
        }
        post.push_back(b);
        stack.pop_back();
    }
    for (uint32_t k = 1; k <= n; ++k)
        if (seen[s->Of(reverse[k])] == 0) post.push_back(reverse[k]);
    for (uint32_t i = 0; i < post.size(); ++i) rank[s->Of(post[i])] = i;
    std::vector<uint32_t> predStart(post.size() + 1, 0), preds;
    for (Block* b : post)
        if (!b->IsExit() && !b->IsSubrExit())
            for (uint32_t k = 0; k < b->NumSuccs(); ++k)
                if (const uint32_t succ = s->Of(b->GetSucc(k)); succ != 0) ++predStart[rank[succ] + 1];
    for (size_t i = 1; i < predStart.size(); ++i) predStart[i] += predStart[i - 1];
    preds.resize(predStart.back());
    std::vector<uint32_t> fill(predStart.begin(), predStart.end() - 1);
    for (uint32_t i = 0; i < post.size(); ++i) {
        Block* b = post[i];
        if (b->IsExit() || b->IsSubrExit()) continue;
        for (uint32_t k = 0; k < b->NumSuccs(); ++k)
            if (const uint32_t succ = s->Of(b->GetSucc(k)); succ != 0) preds[fill[rank[succ]]++] = i;
    }
    // A pass runs over the blocks due, in postorder; a block whose live-in
    // grows makes its predecessors due, for this pass when they come later
    // in it, else for the next.
    std::vector<uint8_t> due(post.size(), 1);
    for (bool any = true; any;) {
        any = false;
        for (uint32_t i = 0; i < post.size(); ++i) {
            if (due[i] == 0) continue;
            due[i] = 0;
            Block* b = post[i];
            if (b->IsExit() || !SolveBlock(b, s->Of(b), false, s)) continue;
            for (uint32_t p = predStart[i]; p < predStart[i + 1]; ++p) {
                due[preds[p]] = 1;
                if (preds[p] <= i) any = true;
            }
        }
    }
    return false;
}

bool IsExplicitLodSample(const IRInst* inst, Compiler* compiler) {
    if (inst->desc != nullptr && (inst->desc->flags & kOpNeedsNeighbours) != 0) return true;
    const TargetQueries* t = compiler->target;
    if (t == nullptr || (t->TargetFlags() & kTargetFlagExplicitLodSamples) == 0) return false;
    const uint32_t op = inst->Opcode();
    return op == Op(IROp::FETCHTEXTURELOD) || op == Op(IROp::SAMPLE_L) || op == 278;
}

// Removes the entries that left their block or have no allocatable
// destination; true when one was removed.
bool DropStaleEntries(GrowArray* list) {
    bool removed = false;
    for (uint32_t i = list->Size(); i > 0; --i) {
        const IRInst* inst = list->PtrAt<IRInst>(i - 1);
        if (inst != nullptr && inst->TestFlagBit(kFlagInBlock) && inst->HasAllocatableDest()) continue;
        list->RemoveAt(i - 1);
        removed = true;
    }
    return removed;
}

// The IF_HEADER whose region holds the ANY block, walking back over closed
// regions; null when there is none.
IfHeaderBlock* EnclosingIfOfAny(AnyBlock* any, uint32_t steps) {
    Block* b = any->GetPred(0);
    while (b != nullptr && steps-- > 0) {
        if (IfHeaderBlock* h = AsIfHeader(b)) return h;
        if (const IfFooterBlock* f = AsIfFooter(b))
            b = f->header != nullptr ? f->header->GetPred(0) : nullptr;
        else if (const PostLoopFooterBlock* p = AsPostLoopFooter(b))
            b = p->header != nullptr ? p->header->FindSimplePred() : nullptr;
        else if (b->IsLoopHeader())
            b = b->FindSimplePred();
        else
            b = b->GetPred(0);
    }
    return nullptr;
}

void CollectSampleInputs(AnyBlock* any, Block* b) {
    Compiler* compiler = any->compiler;
    for (IRInst* inst = b->FirstInst(); inst != nullptr && inst != b->tail; inst = inst->Next()) {
        if (!inst->TestFlagBit(kFlagInBlock) || !IsExplicitLodSample(inst, compiler)) continue;
        const int32_t inputs = inst->NumInputs();
        for (int32_t k = 1; k <= inputs; ++k) {
            IRInst* d = inst->GetParm(static_cast<uint32_t>(k));
            if (d == nullptr || !d->HasAllocatableDest()) continue;
            if (d->block == any)
                any->AddToSecondList(d);
            else if (d->block != nullptr && static_cast<const Block*>(d->block)->Dominates(any))
                any->AddToFirstList(d);
        }
    }
}

void MarkWrittenChannels(BitSet* set, const GrowArray* list) {
    for (uint32_t i = 0; i < list->Size(); ++i) {
        const IRInst* inst = list->PtrAt<IRInst>(i);
        if (inst == nullptr || !inst->TestFlagBit(kFlagInBlock) || inst->OpClass() == 24) continue;
        for (uint32_t c = 0; c < 4; ++c)
            if (MaskByte(inst, c) != kMaskNotWritten) SetChannelBit(set, inst->ops[0].number, c);
    }
}

} // namespace

bool BlockLiveSets::Killed(int32_t node, uint32_t c) const {
    return node >= 0 && TestChannelBit(*kill_, static_cast<uint32_t>(node), c);
}

void BlockLiveSets::Mark(BitSet* set, std::vector<uint32_t>* words, int32_t node, uint32_t c) {
    if (node < 0) return;
    const uint64_t bit = static_cast<uint64_t>(node) * 4 + c;
    if (bit >= set->BitCount()) return;
    uint32_t& word = set->Words()[bit / 32];
    if (word == 0) words->push_back(static_cast<uint32_t>(bit / 32));
    word |= 1u << (bit % 32);
}

bool ChainWritesChannel(const IRInst* inst, uint32_t channel) {
    if (channel >= 4) return false;
    return (ChainWrittenChannels(inst) >> channel & 1) != 0;
}

uint32_t ChainWrittenChannels(const IRInst* inst) {
    if (inst == nullptr) return 0;
    // Bit c for a zero mask byte c: the zero bytes' flags gathered into the
    // low four bits.
    auto writtenBits = [](const IRInst* i) {
        const uint32_t flags = ~sched::NormalizeChannels(i->ops[0].selector) & sched::kAllChannels;
        return (flags | flags >> 7 | flags >> 14 | flags >> 21) & 0xFu;
    };
    uint32_t written = writtenBits(inst);
    // Most instructions have no prior value: no walk.
    if (written == 0xF || !inst->TestFlagBit(kFlagPriorValue)) return written;
    // The guard does not depend on the channel, so one walk visits the
    // members each channel's own walk would. Started below inst, it meets
    // the same members (a cycle is walked whole before it is noticed), and
    // inst's own are in already.
    WalkGuard<const IRInst*> guard;
    for (const IRInst* i = inst->GetPredicateSourceDef(); i != nullptr && written != 0xF && !guard.Revisits(i);
         i = i->GetPredicateSourceDef())
        written |= writtenBits(i);
    return written;
}

IRInst* FindChannelDef(IRInst* inst, uint32_t channel, uint32_t* outChannel) {
    // Most reads name the placed instruction that writes the channel: the
    // walk's first step, without the walk.
    if (inst != nullptr && channel < 4 && MaskByte(inst, channel) == 0 && inst->TestFlagBit(kFlagInBlock)) {
        if (outChannel != nullptr) *outChannel = channel;
        return inst;
    }
    WalkGuard<std::pair<const IRInst*, uint32_t>> guard;
    IRInst* cur = inst;
    uint32_t ch = channel;
    while (cur != nullptr && ch < 4 && !guard.Revisits({cur, ch})) {
        if (MaskByte(cur, ch) != 0) {
            // Not written here: the value comes from the stored value or the
            // prior value.
            if (IsStoreLike(cur))
                cur = cur->GetParm(3);
            else if (cur->TestFlagBit(kFlagPriorValue))
                cur = cur->GetPredicateSourceDef();
            else
                return nullptr;
            continue;
        }
        if (cur->TestFlagBit(kFlagInBlock)) {
            if (outChannel != nullptr) *outChannel = ch;
            return cur;
        }
        // A removed move passes its source's component on.
        if (cur->OpClass() != 21) return nullptr;
        ch = cur->GetSwizzle(1, ch);
        cur = cur->GetParm(1);
    }
    return nullptr;
}

bool SourceDefinedInSameGroup(int32_t i, const IRInst* inst) {
    if (i < 0) return false;
    const IRInst* d = inst->GetParm(static_cast<uint32_t>(i));
    if (d == nullptr) return false;
    for (const IRInst* p = inst; p != nullptr;) {
        if (p == d && p->TestFlagBit(kFlagInBlock)) return true;
        p = p->Prev();
        if (p == nullptr || !p->TestFlagBit(kFlagGroupedWithNext)) return false;
    }
    return false;
}

bool ComputeChannelLiveness(TargetQueries* target, InterferenceGraph* /*graph*/, CFG* cfg, int32_t /*flag*/,
                            Compiler* /*compiler*/) {
    return SolveChannelLiveness(
        cfg,
        [](Block* b, BlockLiveSets* sets, void* t) { ComputeLocalSets(static_cast<const TargetQueries*>(t), b, sets); },
        target);
}

bool SolveChannelLiveness(CFG* cfg, LocalLiveSets localSets, void* context) {
    cfg->flags |= kGraphLivenessComputed;
    Block** order = cfg->GetDfsOrder();
    const uint32_t n = cfg->orderLength;
    const uint64_t wanted = cfg->nodeCount > 0 ? static_cast<uint64_t>(cfg->nodeCount) * 4 : 0;
    const uint32_t bits = static_cast<uint32_t>(wanted < kMaxLiveBits ? wanted : kMaxLiveBits);
    Arena* arena = cfg->ScratchArena();
    LiveSolve s;
    s.position.reserve(n);
    for (uint32_t k = 1; k <= n; ++k) s.position.emplace(order[k], k);
    s.in.resize(static_cast<size_t>(n) + 1);
    s.kill.resize(static_cast<size_t>(n) + 1);
    s.scratchIn = BitSet::Create(bits, arena);
    s.scratchKill = BitSet::Create(bits, arena);
    s.out.bits = BitSet::Create(bits, arena);
    s.scratchOther = BitSet::Create(bits, arena);

    // The local parts, one block at a time in the scratch sets: the target
    // reads and writes the block's own sets, and a block's kill set may
    // already hold what blocks before it added (a subroutine's entry, the
    // IF_HEADER around a MIRROR block).
    std::vector<uint32_t> inWords, killWords;
    for (uint32_t k = 1; k <= n; ++k) {
        Block* b = order[k];
        inWords.clear();
        killWords.clear();
        s.in[k].ForEachWord([&](uint32_t w, uint32_t) { inWords.push_back(w); });
        s.kill[k].ForEachWord([&](uint32_t w, uint32_t) { killWords.push_back(w); });
        s.in[k].OrInto(s.scratchIn);
        s.kill[k].OrInto(s.scratchKill);
        b->liveIn = s.scratchIn;
        b->kill = s.scratchKill;
        BlockLiveSets sets(s.scratchIn, s.scratchKill, &inWords, &killWords);
        localSets(b, &sets, context);
        if (b->IsMirror()) {
            IfHeaderBlock* header = Block::FindEnclosingIf(b);
            const uint32_t h = header != static_cast<Block*>(b) ? s.Of(header) : 0;
            if (h != 0) {
                s.kill[h].OrInto(s.scratchOther);
                header->kill = s.scratchOther;
            }
            ComputeMirrorBlockLiveSets(static_cast<MirrorBlock*>(b));
            if (h != 0) {
                header->kill = nullptr;
                s.PackAll(&s.kill[h], *s.scratchOther);
                s.kill[h].ClearIn(s.scratchOther);
            }
        }
        b->liveIn = b->kill = nullptr;
        if (b->IsMirror()) {
            // The mirror's contribution marks live-in by itself.
            s.PackAll(&s.in[k], *s.scratchIn);
            s.PackAll(&s.kill[k], *s.scratchKill);
        } else {
            PackListed(&s.in[k], *s.scratchIn, &inWords);
            PackListed(&s.kill[k], *s.scratchKill, &killWords);
        }
        // A subroutine's entry collects everything the subroutine writes.
        Block* entry = b->functionEntry;
        if (const uint32_t e = entry != b && entry != nullptr && entry->IsSubrEntry() ? s.Of(entry) : 0; e != 0)
            s.OrPacked(&s.kill[e], *s.scratchKill);
        s.in[k].ClearIn(s.scratchIn);
        s.kill[k].ClearIn(s.scratchKill);
    }
    Block** reverse = cfg->GetReverseDfsOrder();
    bool metCall = SolveLivenessWithoutCalls(order, reverse, n, &s);
    if (metCall) {
        SolveLiveness(reverse, n, false, &s);
        SolveLiveness(reverse, n, true, &s);
    }

    // Live-out is what the allocator reads afterwards; it is what the last
    // sweep computed, which changed no live-in set. Its pairs are collected
    // first so that the scratch sets go back to the arena before the kept
    // sets are made.
    std::vector<uint32_t> pairs;
    std::vector<size_t> starts(static_cast<size_t>(n) + 2, 0);
    for (uint32_t k = 1; k <= n; ++k) {
        starts[k] = pairs.size();
        Block* b = order[k];
        if (b->IsExit()) continue;
        ComputeLiveOut(b, metCall, s, &s.out);
        std::sort(s.out.touched.begin(), s.out.touched.end());
        for (uint32_t w : s.out.touched) {
            pairs.push_back(w);
            pairs.push_back(s.out.bits->Words()[w]);
        }
        s.out.Clear();
    }
    starts[n + 1] = pairs.size();
    const uint32_t words = s.out.bits->WordCount();
    for (BitSet* set : {s.scratchOther, s.out.bits, s.scratchKill, s.scratchIn}) ArenaDeleteBlock(set);
    // Live-in and kill are kept only when asked for (a pass or test that
    // inspects them).
    const bool keepAll = (cfg->flags & kGraphKeepLocalLiveSets) != 0;
    for (uint32_t k = 1; k <= n; ++k) {
        Block* b = order[k];
        if (keepAll) {
            b->liveIn = BitSet::Create(bits, arena);
            s.in[k].OrInto(b->liveIn);
        }
        b->channelLiveOut = PackedLiveSet::Create(pairs.data() + starts[k],
                                                  static_cast<uint32_t>((starts[k + 1] - starts[k]) / 2), words, arena);
        if (keepAll) {
            b->kill = BitSet::Create(bits, arena);
            s.kill[k].OrInto(b->kill);
        }
    }
    return metCall;
}

void FreeLivenessSets(CFG* cfg) {
    Block** reverse = cfg->GetReverseDfsOrder();
    for (uint32_t k = 1; k <= cfg->orderLength; ++k) {
        Block* b = reverse[k];
        ArenaDeleteBlock(b->kill);
        ArenaDeleteBlock(b->channelLiveOut);
        ArenaDeleteBlock(b->liveOut);
        ArenaDeleteBlock(b->liveIn);
        b->liveIn = b->liveOut = b->kill = nullptr;
        b->channelLiveOut = nullptr;
    }
    // Blocks the order no longer reaches keep nothing either.
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        b->liveIn = b->liveOut = b->kill = nullptr;
        b->channelLiveOut = nullptr;
    }
}

void ComputeMirrorBlockLiveSets(MirrorBlock* mirror) {
    auto* any = static_cast<AnyBlock*>(mirror->mirrored);
    if (any == nullptr || !any->IsAny() || mirror->liveIn == nullptr) return;
    RefreshAnyBlockLists(any);
    MarkWrittenChannels(mirror->liveIn, any->firstList);
    MarkWrittenChannels(mirror->liveIn, any->secondList);
    IfHeaderBlock* header = Block::FindEnclosingIf(mirror);
    if (header != nullptr && header->kill != nullptr) MarkWrittenChannels(header->kill, any->secondList);
}

bool RefreshAnyBlockLists(AnyBlock* any) {
    const bool droppedFirst = DropStaleEntries(any->firstList);
    const bool droppedSecond = DropStaleEntries(any->secondList);
    if (!droppedFirst && !droppedSecond) return false;
    const uint32_t steps = any->graph != nullptr ? any->graph->BlockCount() : 0;
    IfHeaderBlock* header = EnclosingIfOfAny(any, steps);
    const Block* footer = header != nullptr ? header->footer : nullptr;
    uint32_t left = steps;
    for (Block* b = any->GetSucc(0); b != nullptr && b != footer && left-- > 0;) {
        if (b->IsBreak() || b->IsContinue()) break;
        if (const IfHeaderBlock* h = AsIfHeader(b)) {
            b = h->footer != nullptr ? h->footer->GetSucc(0) : nullptr;
        } else if (const LoopHeaderBlock* l = AsLoopHeader(b)) {
            b = l->postFooter;
        } else {
            CollectSampleInputs(any, b);
            b = b->GetSucc(0);
        }
    }
    return true;
}

void AccumulateRegisterUses(CFG* cfg, IRInst* inst, BitSet* local) {
    for (uint32_t k = inst->SourceCount(); k >= 1; --k) {
        const IROperand* o = inst->GetOperand(k);
        VRegInfo* reg = o != nullptr ? o->reg : nullptr;
        if (reg == nullptr) continue;
        if (reg->tempId >= 0) {
            if (local->Test(static_cast<uint32_t>(reg->tempId))) continue;
            cfg->registerUseSet->Set(static_cast<uint32_t>(reg->tempId));
            reg->flags |= VRegInfo::kReadOutsideBlock;
        } else if (reg->type == kRegTypeMEM) {
            cfg->memoryUsed = 1;
            reg->flags |= VRegInfo::kReadOutsideBlock;
        }
    }
    if (inst->DestCount() > 0 && !inst->TestFlagBit(kFlagFixedOutput)) {
        const VRegInfo* dest = inst->ops[0].reg;
        if (dest != nullptr && dest->tempId >= 0) local->Set(static_cast<uint32_t>(dest->tempId));
    }
    // A store reads its target register's whole value.
    if (IsStoreLike(inst)) {
        const IROperand* o = inst->GetOperand(1);
        VRegInfo* target = o != nullptr ? o->reg : nullptr;
        if (target != nullptr && target->tempId >= 0) {
            cfg->registerUseSet->Set(static_cast<uint32_t>(target->tempId));
            target->flags |= VRegInfo::kReadOutsideBlock;
        }
    }
}

void ComputeRegisterUseSets(CFG* cfg) {
    Compiler* c = cfg->compiler;
    // One bit per register object, and room for every global index.
    const uint32_t bits = c->registerSerial > c->tempCounter ? c->registerSerial : c->tempCounter;
    cfg->registerUseSet = BitSet::Create(bits, c->irArena);
    BitSet* local = BitSet::Create(bits, cfg->ScratchArena());
    Block* entry = nullptr;
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        if (b->IsEntry() || b->IsSubrEntry()) entry = b;
        b->functionEntry = entry;
        local->ClearAll();
        for (IRInst* inst = b->FirstInst(); inst != nullptr && inst != b->tail; inst = inst->Next())
            if (inst->TestFlagBit(kFlagInBlock)) AccumulateRegisterUses(cfg, inst, local);
    }
    ArenaDeleteBlock(local);
}

bool TargetQueries::SourceDefinedInSameGroup(int32_t i, const IRInst* inst) const {
    return ::sc::SourceDefinedInSameGroup(i, inst);
}

bool TargetQueries::ComputeChannelLiveness(InterferenceGraph* graph, CFGBase* cfg, int32_t flag, Compiler* compiler) {
    return ::sc::ComputeChannelLiveness(this, graph, static_cast<CFG*>(cfg), flag, compiler);
}

} // namespace sc
