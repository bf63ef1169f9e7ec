// The default interference building and copy coalescing of the targets
// that keep them (and the copy makers and coalescing tests the unified
// coalescer shares): interference from the per-channel live sets, walking
// each block's groups backwards; then partial-write chains and plain copies
// merged, hottest blocks first, until nothing changes. Expects the
// iteration's node numbering and liveness; leaves the graph built for the
// final merges, with the coalesced copies removed.

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/ChannelLiveness.h"
#include "sc/sched/InstGroups.h"
#include "sc/sched/InterferenceGraph.h"
#include "sc/sched/LiveSet.h"
#include "sc/sched/RegisterAllocator.h"

namespace sc {

namespace {

bool IsPhi(const IRInst* inst) { return inst->Opcode() == Op(IROp::IR_PHI_NODE); }

// Channel c of the destination is written (a mask byte other than 1).
bool Writes(const IRInst* inst, uint32_t c) { return inst->ops[0].Byte(c) != 1; }

IRInst* PriorValueDef(const IRInst* inst) {
    if (!inst->TestFlagBit(kFlagPriorValue) || inst->SourceCount() == 0) return nullptr;
    return inst->GetParm(inst->SourceCount());
}

uint32_t DestNode(const IRInst* inst) { return static_cast<uint32_t>(inst->ops[0].number); }

// The chain member from prior back that wrote channel c, or null. Its
// value is the one the partial write keeps in c, so the two never conflict
// there.
const IRInst* ChainChannelWriter(const IRInst* prior, uint32_t c) {
    // Bounded: a chain never runs through itself, but a broken one must not hang.
    uint32_t steps = 0;
    for (const IRInst* i = prior; i != nullptr && steps < 4096; i = PriorValueDef(i), ++steps)
        if (Writes(i, c)) return i;
    return nullptr;
}

// The first instruction of the group that ends at last.
IRInst* GroupStartBefore(IRInst* last) {
    IRInst* first = last;
    for (IRInst* p = first->Prev(); p != nullptr && p->TestFlagBit(kFlagGroupedWithNext); p = p->Prev()) first = p;
    return first;
}

// Members of one group that take part: in their block and not phis.
template <typename F>
void ForEachMember(IRInst* first, IRInst* last, F&& f) {
    for (IRInst* i = first;; i = i->Next()) {
        if (i->TestFlagBit(kFlagInBlock) && !IsPhi(i)) f(i);
        if (i == last || i->Next() == nullptr) break;
    }
}

// inst is a member of the group from first to last that takes part (a copy
// coalesced away writes nothing there: its value is in place before).
bool InGroup(const IRInst* first, const IRInst* last, const IRInst* inst) {
    if (inst == nullptr || !inst->TestFlagBit(kFlagInBlock)) return false;
    for (const IRInst* i = first; i != nullptr; i = i->Next()) {
        if (i == inst) return true;
        if (i == last) break;
    }
    return false;
}

// What is live at a point of the backward walk, four channel bits per node.
// A summary bit per word of the set marks the words that are not empty, and
// a top bit per summary word the summary words that are not, so visiting
// the live nodes, once per definition, costs what is live rather than the
// number of nodes, and clearing costs what was set.
class LiveChannels {
public:
    LiveChannels(uint32_t nodes, Arena* arena)
        : bits(BitSet::Create(nodes * 4, arena)), summary(BitSet::Create(bits->WordCount(), arena)),
          top(BitSet::Create(summary->WordCount(), arena)), nodeCount(nodes) {}
    ~LiveChannels() {
        ArenaDeleteBlock(top);
        ArenaDeleteBlock(summary);
        ArenaDeleteBlock(bits);
    }

    bool Test(uint32_t n, uint32_t c) const { return TestChannelBit(*bits, n, c); }
    bool Any(uint32_t n) const { return n < nodeCount && (bits->Words()[n / 8] >> (n % 8 * 4) & 0xF) != 0; }
    // Node n's four channels are bits 4 * (n % 8) .. + 3 of word n / 8;
    // bit c of channels is channel c. Inline: it runs per source read, where
    // the call cost about as much as the update.
    [[gnu::always_inline]] void Set(uint32_t n, uint32_t channels) {
        if (n >= nodeCount || channels == 0) return;
        SetWord(n / 8, channels << (n % 8 * 4));
    }
    // Word w gets the channel bits of word (of nodes below the count).
    // Inline: a call per source read and per live-out word cost as much.
    // A word that was not empty has its marks already.
    [[gnu::always_inline]] void SetWord(uint32_t w, uint32_t word) {
        uint32_t& bitsWord = bits->Words()[w];
        if (bitsWord == 0) {
            summary->Words()[w / 32] |= 1u << (w % 32);
            top->Words()[w / 1024] |= 1u << (w / 32 % 32);
        }
        bitsWord |= word;
    }
    void Clear(uint32_t n, uint32_t channels) {
        if (n >= nodeCount) return;
        const uint32_t w = n / 8;
        uint32_t& word = bits->Words()[w];
        word &= ~(channels << (n % 8 * 4));
        if (word != 0) return;
        uint32_t& mark = summary->Words()[w / 32];
        mark &= ~(1u << (w % 32));
        if (mark == 0) top->Words()[w / 1024] &= ~(1u << (w / 32 % 32));
    }
    void ClearAll() {
        ForEachWordIndex([&](uint32_t w) { bits->Words()[w] = 0; });
        ForEachSetBit(*top, [&](uint32_t m) { summary->Words()[m] = 0; });
        top->ClearAll();
    }
    // Calls f(x, channels) for every node x with a live channel, in
    // increasing order; bit c of channels is channel c. f must not change
    // the set.
    template <typename F>
    void ForEachNode(F&& f) const {
        ForEachWord([&](uint32_t w, uint32_t word) { ForEachNodeOfWord(w, word, f); });
    }
    // Calls f(w, word) for every word w that is not empty, in increasing
    // order (nodes 8w .. 8w + 7, four channel bits each).
    template <typename F>
    void ForEachWord(F&& f) const {
        const uint32_t* const words = bits->Words();
        ForEachWordIndex([&](uint32_t w) { f(w, words[w]); });
    }

private:
    template <typename F>
    static void ForEachSetBit(const BitSet& set, F&& f) {
        const uint32_t* const words = set.Words();
        const uint32_t count = set.WordCount();
        for (uint32_t m = 0; m < count; ++m)
            for (uint32_t word = words[m]; word != 0; word &= word - 1)
                f(m * 32 + static_cast<uint32_t>(std::countr_zero(word)));
    }
    template <typename F>
    void ForEachWordIndex(F&& f) const {
        const uint32_t* marks = summary->Words();
        ForEachSetBit(*top, [&](uint32_t m) {
            for (uint32_t word = marks[m]; word != 0; word &= word - 1)
                f(m * 32 + static_cast<uint32_t>(std::countr_zero(word)));
        });
    }

    BitSet* bits;
    BitSet* summary;
    BitSet* top;
    uint32_t nodeCount;
};

// The channel bit a swizzle selector byte names: a byte below 4 names
// that channel, any other none.
constexpr auto kSelectorChannel = [] {
    struct Table {
        uint8_t bit[256];
    } t{};
    for (uint32_t b = 0; b < 4; ++b) t.bit[b] = static_cast<uint8_t>(1u << b);
    return t;
}();

// The channels a source swizzle reads, bit c for channel c: the
// components Swizzle::ComponentsRead names, as one bit each. A table read
// per byte: this runs per source of every build.
uint32_t ReadChannels(uint32_t swizzle) {
    return kSelectorChannel.bit[swizzle & 0xFF] | kSelectorChannel.bit[swizzle >> 8 & 0xFF] |
           kSelectorChannel.bit[swizzle >> 16 & 0xFF] | kSelectorChannel.bit[swizzle >> 24];
}

// The channels inst writes, bit c for channel c.
uint32_t WrittenChannels(const IRInst* inst) {
    uint32_t mask = 0;
    for (uint32_t c = 0; c < 4; ++c)
        if (Writes(inst, c)) mask |= 1u << c;
    return mask;
}

// The few nodes a definition's channel rules treat apart from the rest of
// what is live, marked with the number of the definition's walk so that
// starting the next one clears them. The words of the live set (eight
// nodes each) that hold a marked node, or the walked node itself, are
// marked too: a walk takes any other word at once.
class NodeMarks {
public:
    NodeMarks(uint32_t nodes, Arena* arena)
        : marks_(static_cast<uint32_t*>(arena->Calloc(nodes, sizeof(uint32_t)))),
          words_(static_cast<uint32_t*>(arena->Calloc(nodes / 8 + 1, sizeof(uint32_t)))), nodes_(nodes) {}
    uint32_t* Storage() const { return marks_; }
    uint32_t* WordStorage() const { return words_; }
    // Starts the walk of node `walked` (below the count).
    void Reset(uint32_t walked) {
        if (++walk_ == 0) {
            // Numbers ran out: start them again on a clean table.
            for (uint32_t i = 0; i < nodes_; ++i) marks_[i] = 0;
            for (uint32_t i = 0; i <= nodes_ / 8; ++i) words_[i] = 0;
            walk_ = 1;
        }
        words_[walked / 8] = walk_;
    }
    // Numbers past the table (a chain member without a node) mark nothing.
    void Add(uint64_t n) {
        if (n >= nodes_) return;
        marks_[n] = walk_;
        words_[n / 8] = walk_;
    }
    bool Holds(uint32_t n) const { return marks_[n] == walk_; }
    // The number of the walk running: Holds(n) is Storage()[n] == Stamp(),
    // and WordStorage()[w] == Stamp() when word w is marked.
    uint32_t Stamp() const { return walk_; }

private:
    uint32_t* marks_;
    uint32_t* words_;
    uint32_t nodes_;
    uint32_t walk_ = 0;
};

// An arena array of trivially copyable items that doubles as it fills.
template <typename T>
struct ScratchArray {
    static_assert(std::is_trivially_copyable_v<T>);
    ScratchArray(Arena* a, uint32_t initialRoom)
        : arena(a), entries(static_cast<T*>(a->Malloc(static_cast<size_t>(initialRoom) * sizeof(T)))),
          room(initialRoom) {}
    void Push(const T& e) {
        if (count == room) Grow();
        entries[count++] = e;
    }
    // Room for n more entries, written from the pointer returned; the
    // caller then adds what it wrote to count.
    T* Reserve(uint32_t n) {
        while (room - count < n) Grow();
        return entries + count;
    }
    // Out of line: it runs a few times a build, and inlined it would weigh
    // on the walk that pushes.
    [[gnu::noinline]] void Grow() {
        auto* grown = static_cast<T*>(arena->Malloc(static_cast<size_t>(room) * 2 * sizeof(T)));
        std::memcpy(grown, entries, static_cast<size_t>(count) * sizeof(T));
        arena->Free(entries);
        entries = grown;
        room *= 2;
    }
    Arena* arena;
    T* entries;
    uint32_t room;
    uint32_t count = 0;
};

// The entries one walk owes its own node's list, in the order met.
using WalkEntries = ScratchArray<uint32_t>;

// What the build asks of a member of the group being walked, found once
// per group: the instructions do not change while building, and a
// member's node, once found, stays its representative (nothing merges).
struct GroupMember {
    IRInst* inst;
    const IRInst* prior;   // PriorValueDef(inst)
    uint32_t node;         // the representative of inst's node, when hasNode
    uint32_t written;      // WrittenChannels(inst)
    uint32_t chainWritten; // ChainWrittenChannels(prior), when partial
    bool hasNode;          // graph->HasNode(inst)
    bool partial;          // graph->HasNode(prior)
};

} // namespace

// ---- Interference. ----

void BuildInterferenceDefault(TargetQueries* target, InterferenceGraph* graph, CFG* cfg, bool compress,
                              Compiler* compiler) {
    const uint32_t nodes = graph->NodeCount();
    // With nothing merged, every node is its own representative.
    bool pairsOfRoots = true;
    for (uint32_t i = 0; i < nodes && !compress && pairsOfRoots; ++i) pairsOfRoots = graph->parents[i] == i;
    const uint32_t physical = static_cast<uint32_t>(graph->physicalNodeCount);
    for (uint32_t i = 1; i < physical && i < graph->NodeCount(); ++i)
        for (uint32_t j = 0; j < i; ++j) graph->AddInterference(i, j);

    Arena* arena = compiler->phaseArena != nullptr ? compiler->phaseArena : compiler->irArena;
    LiveChannels live(nodes, arena);
    GrowArray* dead = GrowArray::Create(arena);
    // Without compressing, a representative is the parent (the inline read
    // spares a call per source and definition).
    auto rep = [&](uint32_t n) { return compress ? graph->Representative(n, true) : graph->parents[n]; };
    // What rep answers, without compressing any path on the way.
    auto PeekRep = [&](uint32_t n) {
        if (!compress) return graph->parents[n];
        while (graph->parents[n] != n) n = graph->parents[n];
        return n;
    };
    NodeMarks exact(nodes, arena);
    // When live nodes may be merged ones, the channel bits of those per
    // word of the live set: a walk takes a word without any at once.
    // Nothing merges while building.
    uint32_t* const merged =
        compress || pairsOfRoots ? nullptr : static_cast<uint32_t*>(arena->Calloc(nodes / 8 + 1, sizeof(uint32_t)));
    for (uint32_t i = 0; merged != nullptr && i < nodes; ++i)
        if (graph->parents[i] != i) merged[i / 8] |= 0xFu << (i % 8 * 4);
    // What is live is held by representative when compressing, so a live
    // node is its own; otherwise rep reads the parent, as before.
    auto LiveRep = [&](uint32_t x) { return compress ? x : graph->parents[x]; };
    // The last node each node was made to conflict with in this build. The
    // members of a group that write one node see the same live nodes, so
    // most of their conflicts repeat the first member's; no edge is removed
    // while building, so a node named here is still a neighbour.
    auto* lastConflict = static_cast<uint32_t*>(arena->Malloc(static_cast<size_t>(nodes) * sizeof(uint32_t)));
    for (uint32_t i = 0; i < nodes; ++i) lastConflict[i] = 0xFFFFFFFFu;
    // AddInterference for the walk of node a, which adds every edge of a
    // walk: r's list gets a at once, a's list gets the walk's entries in one
    // move when it ends (EndWalk). Each list still gets its entries in the
    // order they came: only a's walk appends to a's list while it runs, and
    // nothing reads that list before EndWalk. The buffer doubles as a walk
    // needs: a walk meets a node at most once, so it stays within what is
    // live at once, where a table by node would sit at the build's peak.
    WalkEntries walkEntries(arena, 256);
    ScratchArray<GroupMember> members(arena, 16);
    // The node records read straight from the table: the walks name nodes
    // of the graph only (the live set holds none past the count), and no
    // node is added while building.
    const uintptr_t* const nodeTable = nodes > 0 ? graph->nodes->data : nullptr;
    auto NodeOf = [nodeTable](uint32_t x) { return reinterpret_cast<InterferenceGraph::Node*>(nodeTable[x]); };
    auto WalkEdge = [&](uint32_t a, uint32_t r) {
        if (a == r || !graph->edges.Insert(a, r)) return;
        graph->AppendNeighbourEntry(NodeOf(r), a);
        walkEntries.Push(r);
    };
    auto EndWalk = [&](uint32_t a) {
        if (walkEntries.count == 0) return;
        graph->AppendNeighbourEntries(NodeOf(a), walkEntries.entries, walkEntries.count);
        walkEntries.count = 0;
    };
    // A live node is its own representative when the set holds
    // representatives, and also when nothing is merged yet.
    const bool roots = compress || pairsOfRoots;
    // A walk may take live word w (eight nodes, four channel bits each) at
    // once when `exact` has not marked it (it holds neither the walked node
    // nor one the walk's rules name) and all its nodes are their own
    // representatives.
    auto PlainWord = [&exact, merged, roots](uint32_t w, uint32_t word) {
        return exact.WordStorage()[w] != exact.Stamp() && (roots || (word & merged[w]) == 0);
    };
    // Such a word's edges: the nodes of `hit` (bit k for node 8w + k) get an
    // edge to a, and the new ones join r's list at once and a's walk
    // entries in node order, as WalkEdge would add them one by one. Answers
    // the eight pairs held before (EdgeBits::InsertColumn), or kNoColumn
    // with nothing done: then the word takes the rules node by node.
    auto PlainWordEdges = [&](uint32_t a, uint32_t w, uint32_t hit) __attribute__((always_inline)) {
        const uint32_t held = graph->edges.InsertColumn(a, w, hit);
        if (held == EdgeBits::kNoColumn) return held;
        uint32_t added = hit & ~held;
        if (added == 0) return held;
        uint32_t* const out = walkEntries.Reserve(8);
        // Copies the loop keeps in registers: the append's growth call would
        // make it reload them through the closures.
        InterferenceGraph* const g = graph;
        const uintptr_t* const table = nodeTable;
        uint32_t k = 0;
        for (; added != 0; added &= added - 1) {
            const uint32_t r = w * 8 + static_cast<uint32_t>(std::countr_zero(added));
            g->AppendNeighbourEntry(reinterpret_cast<InterferenceGraph::Node*>(table[r]), a);
            out[k++] = r;
        }
        walkEntries.count += k;
        return held;
    };
    auto Conflict = [&](uint32_t a, uint32_t r) {
        if (lastConflict[r] == a) return;
        lastConflict[r] = a;
        WalkEdge(a, r);
    };
    // A LIT_V's result and a fetch's result never share their source's
    // register.
    auto AddSourceConflict = [&](const IRInst* inst, uint32_t n) {
        // The opcode first: few definitions are either, and it is the
        // cheaper question.
        const IRInst* s1 = inst->GetParm(1);
        if ((inst->Opcode() == Op(IROp::LIT_V) || inst->OpClass() == 38) && graph->HasNode(s1))
            graph->AddInterference(n, rep(DestNode(s1)));
    };
    // For a partial write whose prior value is prior: the nodes that hold,
    // in channel c, the value the write keeps there. That is the chain
    // member that wrote c and every one between it and prior, which passes
    // c on unchanged. The chain is read once per definition (node or -1,
    // and the channels each member writes, in one word) and asked about for
    // every live node.
    GrowArray* keptChain = GrowArray::Create(arena);
    auto FindKeptNodes = [&](const IRInst* prior) {
        keptChain->size = 0;
        uint32_t written = 0;
        uint32_t steps = 0;
        for (const IRInst* i = prior; i != nullptr && written != 0xF && steps < 4096; i = PriorValueDef(i), ++steps) {
            uint32_t mask = 0;
            for (uint32_t c = 0; c < 4; ++c)
                if (Writes(i, c)) mask |= 1u << c;
            const uint64_t node = graph->HasNode(i) ? rep(DestNode(i)) : 0xFFFFFFFFu;
            keptChain->PushBackWord(node << 4 | mask);
            written |= mask;
        }
    };
    auto KeptHolds = [&](uint32_t c, uint32_t r) {
        for (uint32_t k = 0; k < keptChain->Size(); ++k) {
            const uint64_t entry = keptChain->Get(k);
            if ((entry >> 4) == r) return true;
            if ((entry >> c & 1) != 0) return false;
        }
        return false;
    };
    // The other members of inst's group whose chain runs through inst: they
    // write inst's register together with it. Found once per definition and
    // asked about for every node live after the group.
    GrowArray* continuers = GrowArray::Create(arena);
    // Whether some member of the group being walked keeps a prior value:
    // only such a member can continue a chain, so without one no member
    // has continuers.
    bool groupChains = false;
    auto FindContinuers = [&](const IRInst* inst) {
        continuers->size = 0;
        if (!groupChains) return;
        for (uint32_t i = 0; i < members.count; ++i) {
            const GroupMember& m = members.entries[i];
            if (m.inst == inst || !m.hasNode) continue;
            uint32_t steps = 0;
            for (const IRInst* p = m.prior; p != nullptr && steps < 4096; p = PriorValueDef(p), ++steps)
                if (p == inst) {
                    continuers->PushBackPtr(m.inst);
                    break;
                }
        }
    };
    // Node r is such a member: in channel c it holds inst's value (inst
    // writes c) or one the chain's other members answer for (inst does not).
    auto ContinuesChainInGroup = [&](const IRInst* inst, uint32_t c, uint32_t r) {
        for (uint32_t i = 0; i < continuers->Size(); ++i) {
            const IRInst* m = continuers->PtrAt<IRInst>(i);
            if (rep(DestNode(m)) == r && (!Writes(inst, c) || ChainChannelWriter(m, c) == inst)) return true;
        }
        return false;
    };

    Block** order = cfg->GetDfsOrder();
    const uint32_t blocks = cfg->orderLength;
    for (uint32_t bi = 1; bi <= blocks; ++bi) {
        Block* b = order[bi];
        live.ClearAll();
        if (const PackedLiveSet* out = b->channelLiveOut; out == nullptr) {
        } else if (compress) {
            out->ForEachNode([&](uint32_t n, uint32_t channels) {
                if (n < nodes) live.Set(rep(n), channels);
            });
        } else {
            // Both sets keep eight nodes' channels per word, so without
            // representatives a word is copied whole (nodes past the count
            // left out).
            out->ForEachWord([&](uint32_t w, uint32_t word) {
                if (w >= (nodes + 7) / 8) return;
                if (nodes % 8 != 0 && w == nodes / 8) word &= (1u << (nodes % 8 * 4)) - 1;
                if (word != 0) live.SetWord(w, word);
            });
        }
        for (IRInst* last = b->LastInst(); last != nullptr;) {
            IRInst* first = GroupStartBefore(last);
            IRInst* before = first->Prev();
            groupChains = false;
            members.count = 0;
            ForEachMember(first, last, [&](IRInst* inst) {
                GroupMember m;
                m.inst = inst;
                m.prior = PriorValueDef(inst);
                m.hasNode = graph->HasNode(inst);
                m.node = m.hasNode ? rep(DestNode(inst)) : 0;
                m.written = WrittenChannels(inst);
                m.partial = m.prior != nullptr && graph->HasNode(m.prior);
                m.chainWritten = m.partial ? ChainWrittenChannels(m.prior) : 0;
                members.Push(m);
                groupChains = groupChains || m.prior != nullptr;
            });

            // Definitions against what is live after the group. The live
            // set stays as it is until the kills below, so the walks of the
            // group's members see the same nodes: what one walk of node
            // `walked` left without an edge to it is `unmet` (the channels
            // those nodes are live in), and a later member writing that node
            // adds an edge only to one of them (edges are never removed
            // while building). A walk that could add none is skipped.
            uint32_t walked = 0xFFFFFFFFu;
            uint32_t unmet = 0;
            for (uint32_t mi = 0; mi < members.count; ++mi) {
                const GroupMember& member = members.entries[mi];
                if (!member.hasNode) continue;
                IRInst* const inst = member.inst;
                const uint32_t n = member.node;
                int64_t copySource = -1;
                if (IsPlainMove(inst)) {
                    const IRInst* d = inst->GetParm(1);
                    if (graph->HasNode(d)) copySource = rep(DestNode(d));
                }
                if (!live.Any(n)) {
                    dead->PushBackPtr(inst);
                    continue;
                }
                const IRInst* prior = member.prior;
                const bool partial = member.partial;
                const int64_t priorNode = partial ? static_cast<int64_t>(rep(DestNode(prior))) : -1;
                if (partial) FindKeptNodes(prior);
                FindContinuers(inst);
                // Only the nodes the rules below name need them channel by
                // channel; any other live node conflicts once it is live in
                // a channel inst writes (or, for a partial write, in any).
                exact.Reset(n);
                if (copySource >= 0) exact.Add(static_cast<uint64_t>(copySource));
                if (partial) {
                    exact.Add(static_cast<uint64_t>(priorNode));
                    for (uint32_t k = 0; k < keptChain->Size(); ++k) exact.Add(keptChain->Get(k) >> 4);
                }
                for (uint32_t i = 0; i < continuers->Size(); ++i)
                    exact.Add(PeekRep(DestNode(continuers->PtrAt<IRInst>(i))));
                const uint32_t conflicting = partial ? 0xFu : member.written;
                // Every rule of the walk conflicts in a channel of
                // `conflicting` only (the special nodes in one inst writes,
                // unless it is a partial write, which conflicts in all); a
                // new rule must keep to that. The walk's only other effect,
                // the finds of the continuing members' nodes, the kills
                // below make again for every member before any merge, and a
                // path compressed twice is as compressed once.
                if (n == walked && (unmet & conflicting) == 0) {
                    AddSourceConflict(inst, n);
                    continue;
                }
                walked = n;
                unmet = 0;
                bool continuersAsked = continuers->Size() == 0;
                // The fast path's inputs as values of the walk's own: the
                // conflicts it adds store to memory, which would otherwise
                // make every live node read them again. Nothing the walk
                // calls changes them (no node is added during a build).
                const uint32_t* const marks = exact.Storage();
                const uint32_t stamp = exact.Stamp();
                const uint32_t* const parents = graph->parents;
                uint32_t* const conflictOf = lastConflict;
                // The named nodes' rules, out of the walk's loop: few nodes
                // take them, and inline they would crowd its registers.
                auto Named = [&](uint32_t r, uint32_t channels) __attribute__((noinline)) {
                    for (uint32_t c = 0; c < 4; ++c) {
                        if ((channels >> c & 1) == 0 || r == copySource) continue;
                        if (partial && r == priorNode && !Writes(inst, c)) continue;
                        if (partial && !Writes(inst, c) && KeptHolds(c, r)) continue;
                        if (!partial && !Writes(inst, c)) continue;
                        if (ContinuesChainInGroup(inst, c, r)) continue;
                        Conflict(n, r);
                        return true;
                    }
                    return false;
                };
                EdgeBits* const edgeBits = &graph->edges;
                WalkEntries* const own = &walkEntries;
                const uint32_t conflictingChannels = conflicting * 0x11111111u;
                // A walk with and one without the continuing members' finds,
                // so that a walk without pays nothing for them. Its edges are
                // WalkEdge's, made with the walk's own copies of the tables.
                auto Walk = [&](auto withContinuers) {
                    constexpr bool kContinuers = decltype(withContinuers)::value;
                    auto perNode = [&, marks, stamp, parents, conflictOf, roots, conflicting, n, edgeBits, own,
                                    nodeTable](uint32_t x, uint32_t channels) {
                        const uint32_t r = roots ? x : parents[x];
                        if (marks[r] != stamp) {
                            if ((channels & conflicting) == 0) {
                                // Left without an edge to n (a node n
                                // conflicted with holds n as its last
                                // conflict, or had it).
                                if (r != n && conflictOf[r] != n) unmet |= channels;
                                return;
                            }
                            // The full rules would have asked every continuing
                            // member for its node here, compressing its path.
                            if (kContinuers && !continuersAsked) {
                                for (uint32_t i = 0; i < continuers->Size(); ++i)
                                    rep(DestNode(continuers->PtrAt<IRInst>(i)));
                                continuersAsked = true;
                            }
                            if (conflictOf[r] == n) return;
                            conflictOf[r] = n;
                            if (r == n || !edgeBits->Insert(n, r)) return;
                            graph->AppendNeighbourEntry(reinterpret_cast<InterferenceGraph::Node*>(nodeTable[r]), n);
                            own->Push(r);
                            return;
                        }
                        if (!Named(r, channels) && r != n && conflictOf[r] != n) unmet |= channels;
                    };
                    // A word of eight nodes that are their own
                    // representatives, none of them n or named by the rules,
                    // takes the plain rule at once: its nodes live in a
                    // conflicting channel get an edge, the others are unmet
                    // unless they have one. The edge bits answer what the
                    // per-node shortcut (the last conflicts) would, so the
                    // same edges are added, in the same order.
                    live.ForEachWord([&, conflicting, conflictingChannels, n](uint32_t w, uint32_t word) {
                        if (PlainWord(w, word)) {
                            const uint32_t hit = NodeMaskToByte(LiveNodesOfWord(word & conflictingChannels));
                            const uint32_t held = PlainWordEdges(n, w, hit);
                            if (held != EdgeBits::kNoColumn) {
                                if (kContinuers && hit != 0 && !continuersAsked) {
                                    for (uint32_t i = 0; i < continuers->Size(); ++i)
                                        rep(DestNode(continuers->PtrAt<IRInst>(i)));
                                    continuersAsked = true;
                                }
                                // Every live node is hit when all four channels conflict.
                                if (conflicting != 0xF) {
                                    const uint32_t missed = LiveNodesOfWord(word) & ~ByteToNodeMask(hit | held);
                                    if (missed != 0) unmet |= ChannelsOfNodes(word, missed);
                                }
                                return;
                            }
                        }
                        ForEachNodeOfWord(w, word, perNode);
                    });
                };
                if (continuers->Size() != 0)
                    Walk(std::true_type{});
                else
                    Walk(std::false_type{});
                EndWalk(n);
                AddSourceConflict(inst, n);
            }
            // Kills: a partial write redefines the whole register.
            for (uint32_t mi = 0; mi < members.count; ++mi) {
                const GroupMember& m = members.entries[mi];
                if (m.hasNode) live.Clear(m.node, m.written | m.chainWritten);
            }
            // Dead definitions conflict with everything still live, except,
            // for a partial write (one whose value only a later member of
            // its group reads), a node that holds in each of its live
            // channels what the write keeps there.
            while (dead->Size() > 0) {
                const IRInst* inst = reinterpret_cast<const IRInst*>(dead->Pop());
                const uint32_t d = rep(DestNode(inst));
                const IRInst* prior = PriorValueDef(inst);
                const bool partial = graph->HasNode(prior);
                if (partial) FindKeptNodes(prior);
                exact.Reset(d);
                for (uint32_t k = 0; partial && k < keptChain->Size(); ++k) exact.Add(keptChain->Get(k) >> 4);
                auto deadNode = [&](uint32_t x, uint32_t channels) {
                    const uint32_t r = LiveRep(x);
                    // A node the chain does not name keeps nothing.
                    if (!partial || !exact.Holds(r)) {
                        Conflict(d, r);
                        return;
                    }
                    bool kept = partial;
                    for (uint32_t c = 0; c < 4 && kept; ++c)
                        if ((channels >> c & 1) != 0 && (Writes(inst, c) || !KeptHolds(c, r))) kept = false;
                    if (!kept) Conflict(d, r);
                };
                live.ForEachWord([&](uint32_t w, uint32_t word) {
                    if (!PlainWord(w, word) ||
                        PlainWordEdges(d, w, NodeMaskToByte(LiveNodesOfWord(word))) == EdgeBits::kNoColumn)
                        ForEachNodeOfWord(w, word, deadNode);
                });
                EndWalk(d);
            }
            // Uses.
            for (uint32_t mi = 0; mi < members.count; ++mi) {
                const GroupMember& m = members.entries[mi];
                const IRInst* const inst = m.inst;
                const int32_t cls = inst->OpClass();
                if (inst->GetDestSwizzleWord() == WriteMask::kNothingWritten || cls == 29 || cls == 30 || cls == 24 ||
                    cls == 25 || cls == 26)
                    continue;
                const IRInst* prior = m.prior;
                const uint32_t sources = inst->SourceCount() - (inst->TestFlagBit(kFlagPriorValue) ? 1 : 0);
                for (uint32_t k = 1; k <= sources; ++k) {
                    const IRInst* d = inst->GetParm(k);
                    if (!graph->HasNode(d) || target->SourceDefinedInSameGroup(static_cast<int32_t>(k), inst)) continue;
                    live.Set(rep(DestNode(d)), ReadChannels(inst->GetSwizzleWord(k)));
                }
                if (m.partial && !target->SourceDefinedInSameGroup(static_cast<int32_t>(inst->SourceCount()), inst)) {
                    const uint32_t n = rep(DestNode(prior));
                    live.Set(n, ~m.written & m.chainWritten & 0xFu);
                }
            }
            // A partial write's register holds its prior value in the
            // channels it does not write already before it: there it
            // conflicts with every other value live into the group. Not in
            // a channel a member of the group writes: the register gets it
            // with the group's writes.
            for (uint32_t mi = 0; mi < members.count; ++mi) {
                const GroupMember& m = members.entries[mi];
                if (!m.hasNode || !m.partial) continue;
                const IRInst* const prior = m.prior;
                const uint32_t n = m.node;
                const uint32_t pn = rep(DestNode(prior));
                // The channels the register already holds the prior value in.
                bool held[4];
                const uint32_t kept = ~m.written & m.chainWritten;
                for (uint32_t c = 0; c < 4; ++c)
                    held[c] = (kept >> c & 1) != 0 && !InGroup(first, last, ChainChannelWriter(prior, c));
                const uint32_t heldMask =
                    (held[0] ? 1u : 0u) | (held[1] ? 2u : 0u) | (held[2] ? 4u : 0u) | (held[3] ? 8u : 0u);
                if (heldMask == 0) continue;
                // The chain was read for this member's definition already:
                // reading it again here compresses no path the first did not.
                FindKeptNodes(prior);
                exact.Reset(n);
                for (uint32_t k = 0; k < keptChain->Size(); ++k) exact.Add(keptChain->Get(k) >> 4);
                auto heldNode = [&](uint32_t x, uint32_t channels) {
                    const uint32_t r = LiveRep(x);
                    if (r == n || r == pn) return;
                    if (!exact.Holds(r)) {
                        if ((channels & heldMask) != 0) Conflict(n, r);
                        return;
                    }
                    for (uint32_t c = 0; c < 4; ++c)
                        if ((channels >> c & 1) != 0 && held[c] && !KeptHolds(c, r)) {
                            Conflict(n, r);
                            return;
                        }
                };
                // pn is the chain's first node, so its word is marked.
                const uint32_t heldChannels = heldMask * 0x11111111u;
                live.ForEachWord([&](uint32_t w, uint32_t word) {
                    if (!PlainWord(w, word) ||
                        PlainWordEdges(n, w, NodeMaskToByte(LiveNodesOfWord(word & heldChannels))) ==
                            EdgeBits::kNoColumn)
                        ForEachNodeOfWord(w, word, heldNode);
                });
                EndWalk(n);
            }
            last = before;
        }
    }
    arena->Free(continuers->data);
    ArenaDeleteBlock(continuers);
    arena->Free(keptChain->data);
    ArenaDeleteBlock(keptChain);
    arena->Free(members.entries);
    arena->Free(walkEntries.entries);
    arena->Free(lastConflict);
    if (merged != nullptr) arena->Free(merged);
    arena->Free(exact.WordStorage());
    arena->Free(exact.Storage());
    arena->Free(dead->data);
    ArenaDeleteBlock(dead);
}

// ---- Coalescing. ----

void RunCoalescing(TargetQueries* target, InterferenceGraph* graph, CFG* cfg, bool conservative, GrowArray* parked1,
                   GrowArray* /*parked2*/, Block** order, Compiler* compiler) {
    // The class table is read afresh each time: a copy inserted here takes a
    // new node, which may move the table.
    auto classes = [cfg](uint32_t n) { return cfg->nodeClass[n]; };
    bool changed = false;
    for (;;) {
        if (cfg->coalescingIterations > 0) {
            graph->ResetDegrees();
            graph->ClearEdges();
        }
        target->BuildInterference(graph, cfg, changed, compiler);
        changed = false;
        auto rep = [&](uint32_t n) { return graph->Representative(n, changed); };
        auto mayMerge = [&](uint32_t a, uint32_t b) {
            return classes(a) == classes(b) && (!conservative || graph->IsConservativeMerge(a, b));
        };
        for (uint32_t bi = 1; bi <= cfg->levelOrderLength; ++bi) {
            Block* b = order[bi];
            bool pending = false;
            for (IRInst* groupStart = b->FirstInst(); groupStart != nullptr;) {
                IRInst* groupEnd = GroupLastInstruction(groupStart);
                IRInst* after = groupEnd->Next();
                IRInst* first = nullptr;
                for (IRInst* inst = groupStart; inst != nullptr;) {
                    IRInst* next = inst == groupEnd ? nullptr : inst->Next();
                    if (!inst->TestFlagBit(kFlagInBlock) || IsPhi(inst)) {
                        inst = next;
                        continue;
                    }
                    if (!inst->TestFlagBit(kFlagPseudo16)) {
                        if (first == nullptr) first = inst;
                        if (pending) {
                            inst->SetFlagBit(kFlagOpensPhase);
                            pending = false;
                        }
                    }
                    IRInst* prior = PriorValueDef(inst);
                    // Also a prior value a copy coalesced just before: its
                    // node lives on in the representative.
                    if (graph->HasNode(prior) && graph->HasNode(inst)) {
                        const uint32_t a = rep(DestNode(inst));
                        const uint32_t p = rep(DestNode(prior));
                        // A partial write keeps the channels it does not
                        // write in its own register, so the chain must share
                        // one: when the prior value cannot join it (another
                        // fixed register, or still needed elsewhere in a
                        // written channel), it gets a copy of the value that
                        // can, and the next pass merges that copy. The
                        // conservative test does not apply here.
                        if (a != p) {
                            if (inst->TestFlagBit(kFlagGivenRegister) && prior->TestFlagBit(kFlagGivenRegister)) {
                                graph->InsertPriorValueCopy(inst, prior, groupStart, b);
                                changed = true;
                            } else if (classes(a) == classes(p)) {
                                if (graph->TryCoalesce(a, p)) {
                                    changed = true;
                                } else if (!prior->TestFlagBit(kFlagAllocatorCopy) && classes(a) == 0) {
                                    graph->InsertPriorValueCopy(inst, prior, groupStart, b);
                                    changed = true;
                                }
                            }
                        }
                    }
                    const IRInst* d = inst->GetParm(1);
                    if (IsPlainMove(inst) && !inst->TestFlagBit(kFlagAllocatorCopy) && graph->HasNode(d) &&
                        graph->HasNode(inst)) {
                        const uint32_t a = rep(DestNode(inst));
                        const uint32_t s = rep(DestNode(d));
                        if (compiler->maxCoalescingIterations >= 1 &&
                            cfg->coalescedCopies < compiler->maxCoalescedCopies && mayMerge(a, s) &&
                            graph->TryCoalesce(a, s)) {
                            ++cfg->coalescedCopies;
                            changed = true;
                            // The phase the copy opened opens at the next
                            // real member instead.
                            if (inst->TestFlagBit(kFlagOpensPhase)) {
                                if (first != nullptr && first != inst)
                                    first->SetFlagBit(kFlagOpensPhase);
                                else
                                    pending = true;
                            }
                            if (first == inst) first = nullptr;
                            // Parked, not removed: after a spilling
                            // iteration the merge is made anew and the copy
                            // must be back; the allocator removes it once
                            // colouring succeeds.
                            if (inst == groupStart) groupStart = next;
                            inst->ClearFlagBit(kFlagInBlock);
                            parked1->PushBackPtr(inst);
                        } else if (a >= static_cast<uint32_t>(cfg->usedRegisterCount) && classes(a) == classes(s)) {
                            graph->AddMovePartner(a, s);
                        }
                    }
                    inst = next;
                }
                groupStart = after;
            }
            if (pending) {
                for (uint32_t s = 0; s < b->NumSuccs(); ++s) {
                    Block* succ = b->GetSucc(s);
                    if (succ == nullptr) continue;
                    if (succ->IsLoopFooter()) succ = succ->Partner();
                    if (succ != nullptr) succ->flags |= kBlockAssembleFlag;
                }
            }
        }
        ++cfg->coalescingIterations;
        if (!changed) return;
        for (uint32_t n = 0; n < graph->NodeCount(); ++n) graph->Representative(n, true);
        if (cfg->coalescingIterations >= compiler->maxCoalescingIterations) break;
    }
    // Stopped at the limit with merges made: rebuild for the final merges.
    graph->ResetDegrees();
    graph->ClearEdges();
    target->BuildInterference(graph, cfg, false, compiler);
}

// ---- Copies. ----

IRInst* InterferenceGraph::NewCopy(IRInst* value, uint32_t type) {
    IRInst* copy = IRInst::Create(IROp::MOV_V, compiler);
    copy->ops[0].number = static_cast<int32_t>(NewTempNode());
    copy->ops[0].type = type;
    copy->SetOperandDef(1, value, compiler);
    copy->ClearFlagBit(kFlagGivenRegister);
    copy->SetFlagBit(kFlagAllocatorCopy);
    return copy;
}

void InterferenceGraph::InsertPriorValueCopy(IRInst* inst, IRInst* prior, IRInst* groupStart, Block* block) {
    // A prior value written earlier in inst's own group only exists once the
    // group has written it: a copy in front of the group would read nothing.
    // The group is split before inst and the copy goes between the halves.
    // A channel inst keeps that is written from inst on, or a member of the
    // first half keeping a prior value from the second, leaves no such
    // split: a fatal error rather than a copy of what is not there yet.
    IRInst* at = groupStart;
    const IRInst* end = GroupLastInstruction(inst);
    for (uint32_t c = 0; c < 4; ++c)
        if (!Writes(inst, c) && InGroup(inst, end, ChainChannelWriter(prior, c)))
            compiler->Error(kErrorRegisterAllocation);
    if (inst != groupStart && InGroup(groupStart, inst->Prev(), prior)) {
        for (IRInst* m = groupStart; m != inst; m = m->Next())
            if (m->TestFlagBit(kFlagInBlock) && InGroup(inst, end, PriorValueDef(m)))
                compiler->Error(kErrorRegisterAllocation);
        inst->Prev()->ClearFlagBit(kFlagGroupedWithNext);
        at = inst;
    }
    IRInst* copy = NewCopy(prior, inst->ops[0].type);
    const uint32_t t = static_cast<uint32_t>(copy->ops[0].number);
    block->InsertInstBefore(at, copy);
    inst->SetPriorValueParm(copy, false, compiler);
    AddNode();
    // The new node's live range is short; it conflicts with what is live
    // out of its block. It is live out of no block, so the packed sets,
    // which have no node count, need nothing for it.
    const PackedLiveSet* out = block->channelLiveOut;
    if (out == nullptr) return;
    out->ForEachNode([&](uint32_t x, uint32_t) {
        if (x + 1 < NodeCount()) AddInterference(t, Representative(x, true));
    });
}

IRInst* InterferenceGraph::InsertGroupCopy(IRInst* inst, IRInst* value) {
    IRInst* copy = NewCopy(value, value->ops[0].type);
    IRInst* start = GroupFirstInstruction(inst);
    // The instruction before the group, the block's head sentinel at its top.
    const IRInst* before = static_cast<const IRInst*>(start->prev);
    if (compiler->target->IsGroupMember(before)) copy->SetFlagBit(kFlagOpensPhase);
    static_cast<Block*>(start->block)->InsertInstBefore(start, copy);
    return copy;
}

// ---- Coalescing tests. ----

namespace {

// The producer of channel c of source k's value, or null when none; an
// undefined producer counts as none. False when a producer cannot take
// part (no allocatable destination).
bool ChannelProducer(const InterferenceGraph* graph, const IRInst* inst, uint32_t k, uint32_t c,
                     const IRInst** producer) {
    *producer = nullptr;
    IRInst* d = inst->GetParm(k);
    if (d == nullptr) return true;
    uint32_t channel = c;
    const IRInst* p = FindChannelDef(d, c, &channel);
    if (p == nullptr || p->OpClass() == 31) return true;
    if (!graph->HasNode(p)) return false;
    *producer = p;
    return true;
}

} // namespace

bool InterferenceGraph::CanCoalesceCopy(const IRInst* copy, bool conservative, bool compress) {
    const int32_t* classes = cfg->nodeClass;
    const uint32_t d = Representative(DestNode(copy), compress);
    const uint32_t read = Swizzle::ComponentsRead(copy->GetSwizzleWord(1));
    for (uint32_t c = 0; c < 4; ++c) {
        if ((read >> (8 * c) & 0xFF) == 0) continue;
        const IRInst* p = nullptr;
        if (!ChannelProducer(this, copy, 1, c, &p)) return false;
        if (p == nullptr) continue;
        const uint32_t s = Representative(DestNode(p), compress);
        if (classes[s] != classes[d]) return false;
        if (s != d && HasEdge(s, d)) return false;
        if (conservative && (!IsConservativeMerge(s, d) || NodeAt(s)->noRespill != NodeAt(d)->noRespill)) return false;
    }
    return true;
}

bool InterferenceGraph::CanCoalesceSources(const IRInst* inst, uint32_t k, bool conservative, bool compress) {
    const int32_t* classes = cfg->nodeClass;
    const uint32_t read = Swizzle::ComponentsRead(inst->GetSwizzleWord(k));
    uint32_t nodes[4];
    uint32_t count = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        if ((read >> (8 * c) & 0xFF) == 0) continue;
        const IRInst* p = nullptr;
        if (!ChannelProducer(this, inst, k, c, &p)) return false;
        if (p != nullptr) nodes[count++] = Representative(DestNode(p), compress);
    }
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j < count; ++j) {
            const uint32_t a = nodes[i];
            const uint32_t b = nodes[j];
            if (classes[a] != classes[b]) return false;
            if (a == b) continue;
            if (HasEdge(a, b)) return false;
            if (conservative && (!IsConservativeMerge(a, b) || NodeAt(a)->noRespill != NodeAt(b)->noRespill))
                return false;
        }
    return true;
}

// ---- After allocation. ----

bool IsRedundantMove(const IRInst* inst, CFG* cfg) {
    const IRInst* prior = PriorValueDef(inst);
    if (prior != nullptr && prior->OpClass() != 31) {
        if (!prior->HasAllocatableDest() || cfg->GetAllocatedDestRegister(prior) != cfg->GetAllocatedDestRegister(inst))
            return false;
    }
    if (inst->OpClass() != 21 || !inst->IsPlainCopyCandidate() || inst->TestFlagBit(kFlagFixedOutput) ||
        inst->ops[0].type == kRegTypeSR || !inst->HasAllocatableDest())
        return false;
    const IRInst* d = inst->GetParm(1);
    if (d == nullptr) return false;
    if (d->OpClass() == 31) return true;
    if (!d->HasAllocatableDest()) return false;
    return cfg->GetAllocatedDestRegister(d) == cfg->GetAllocatedDestRegister(inst);
}

// ---- Target operation defaults. ----

uint32_t TargetQueries::BuildInterference(InterferenceGraph* graph, CFGBase* cfg, bool compress, Compiler* compiler) {
    BuildInterferenceDefault(this, graph, static_cast<CFG*>(cfg), compress, compiler);
    return 1;
}

void TargetQueries::CoalesceRegisters(InterferenceGraph* graph, CFGBase* cfg, bool conservative, GrowArray* parked1,
                                      GrowArray* parked2, Block** order, Compiler* compiler) {
    RunCoalescing(this, graph, static_cast<CFG*>(cfg), conservative, parked1, parked2, order, compiler);
}

bool TargetQueries::IsCoalescableMove(const IRInst* move, CFGBase* cfg) {
    return IsRedundantMove(move, static_cast<CFG*>(cfg));
}

} // namespace sc
