// The dependence graph of one block: a node per schedulable instruction in
// block order, data edges per source and channel (walking partial-write
// chains so that each channel comes from the write that produced it),
// ordering edges between writes and reads of registers that are not SSA
// values (ordered by name), and the hardware's ordering rules for kills,
// allocation markers, position exports, SR registers and index registers.
// Expects the written-channel flags of the shader set-up; leaves the edges
// uncounted for the priority computation.

#include <cstring>

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/GrowArray.h"
#include "sc/core/HashTable.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/FetchModel.h"
#include "sc/sched/MachineModel.h"
#include "sc/sched/SchedUtil.h"
#include "sc/sched/Scheduler.h"

namespace sc {

using namespace sched;

namespace {

constexpr uint32_t kRegTypeA = 35;
constexpr uint32_t kRegTypeKN = 36;
constexpr uint32_t kRegTypeMFN = 37;
constexpr uint32_t kRegTypeFT = 85;
constexpr uint32_t kRegTypeLDS = 86;

// Register types ordered by name rather than by SSA value.
bool IsOrderedType(uint32_t type) {
    switch (type) {
        case kRegTypeSR:
        case kRegTypeLDS:
        case kRegTypeFT:
        case kRegTypeA:
        case kRegTypeKN:
        case kRegTypeMFN: return true;
        default: return false;
    }
}

// Registers ordered by name rather than by SSA value; cls is the
// instruction's class.
bool IsOrderedWrite(const IRInst* i, int32_t cls) {
    return cls == 1 || i->TestFlagBit(kFlagGivenRegister) || IsOrderedType(i->ops[0].type);
}

bool IsOrderedWrite(const IRInst* i) { return i != nullptr && IsOrderedWrite(i, i->OpClass()); }

bool WritesSR(const IRInst* i) { return i != nullptr && i->ops[0].type == kRegTypeSR; }

uint32_t SchedRegKeyHash(Word w) {
    const IRInst* i = reinterpret_cast<const IRInst*>(w);
    return (i->ops[0].type << 16) + static_cast<uint32_t>(i->ops[0].number);
}

int SchedRegKeyEqual(Word a, Word b) {
    const IRInst* x = reinterpret_cast<const IRInst*>(a);
    const IRInst* y = reinterpret_cast<const IRInst*>(b);
    return x->ops[0].number == y->ops[0].number && x->ops[0].type == y->ops[0].type ? 0 : -1;
}

// Where MakeEdge takes its records: the scheduler's pool, in runs of its
// phase arena; or, while BuildDag walks the block, the walk's burst.
struct EdgeSource {
    SchedRecordPool* pool;
    Arena* arena;
    EdgeBurst* burst;
};

// An edge appended to both arrays without counting (the priority
// computation counts the block's edges). An edge of a burst joins its
// producer's successors only when the burst is linked.
SchedEdge* MakeEdge(const EdgeSource& source, SchedNode* from, SchedNode* to, int32_t kind, int32_t latency,
                    int32_t operand, int32_t subOperand, uint32_t channels, bool fromIsFetch) {
    SchedEdge* e = source.burst != nullptr ? new (source.burst->Take(source.arena)) SchedEdge()
                                           : SchedEdge::Create(source.pool, source.arena);
    e->from = from;
    e->to = to;
    e->kind = kind;
    e->latency = latency;
    e->operand = operand;
    e->subOperand = subOperand;
    StoreFlags(e->channels, channels);
    e->fromIsFetch = fromIsFetch ? 1 : 0;
    if (source.burst == nullptr) from->Succs()->PushBack(source.arena, e);
    to->Preds()->PushBack(source.arena, e);
    return e;
}

} // namespace

namespace {

// NodeOfInst's answer for an instruction and a node array there are.
[[gnu::always_inline]] inline SchedNode* NodeIn(const GrowArray* nodes, const IRInst* inst) {
    SchedNode* n = nodes->PtrAt<SchedNode>(inst->visitStamp);
    return n != nullptr && n->inst == inst ? n : nullptr;
}

} // namespace

SchedNode* Scheduler::NodeOfInst(const IRInst* inst) const {
    if (inst == nullptr || nodes == nullptr) return nullptr;
    return NodeIn(nodes, inst);
}

namespace {

// Live-in counts up to which a scan of the list beats the index.
constexpr uint32_t kScannedLiveIns = 16;
constexpr uint32_t kFirstLiveInTableBits = 6;

uint32_t LiveInHash(const IRInst* def, uint32_t bits) { return (def->Id() * 0x9E3779B1u) >> (32 - bits); }

} // namespace

void Scheduler::IndexLiveIns() {
    const uint32_t count = liveInNodes->Size();
    if (liveInIndexed == 0 && ++liveInStamp == 0) {
        // The stamps wrapped: clear the old ones so none can match again.
        if (liveInTable != nullptr) memset(liveInTable, 0, sizeof(LiveInSlot) << liveInTableBits);
        liveInStamp = 1;
    }
    // At most half the slots taken: probe runs stay short.
    if (liveInTable == nullptr || 2 * count > (1u << liveInTableBits)) {
        uint32_t bits = liveInTableBits > kFirstLiveInTableBits ? liveInTableBits : kFirstLiveInTableBits;
        while (2 * count > (1u << bits)) ++bits;
        Arena* arena = PhaseArena();
        if (liveInTable != nullptr) arena->Free(liveInTable);
        liveInTable = static_cast<LiveInSlot*>(arena->Calloc(size_t{1} << bits, sizeof(LiveInSlot)));
        liveInTableBits = bits;
        liveInIndexed = 0;
    }
    const uint32_t mask = (1u << liveInTableBits) - 1;
    for (; liveInIndexed < count; ++liveInIndexed) {
        SchedNode* n = liveInNodes->PtrAt<SchedNode>(liveInIndexed);
        uint32_t h = LiveInHash(n->inst, liveInTableBits);
        while (liveInTable[h].stamp == liveInStamp) h = (h + 1) & mask;
        liveInTable[h] = LiveInSlot{n, liveInStamp};
    }
}

SchedNode* Scheduler::GetLiveInNode(IRInst* def) {
    if (liveInNodes->Size() >= kScannedLiveIns) return IndexedLiveInNode(def);
    for (uint32_t i = 0; i < liveInNodes->Size(); ++i) {
        SchedNode* n = liveInNodes->PtrAt<SchedNode>(i);
        if (n->inst == def) return n;
    }
    return NewLiveInNode(def);
}

SchedNode* Scheduler::IndexedLiveInNode(IRInst* def) {
    if (liveInIndexed != liveInNodes->Size()) IndexLiveIns();
    const uint32_t mask = (1u << liveInTableBits) - 1;
    uint32_t h = LiveInHash(def, liveInTableBits);
    // Ids only pick the slot; the instruction itself decides a match.
    for (; liveInTable[h].stamp == liveInStamp; h = (h + 1) & mask)
        if (liveInTable[h].node->inst == def) return liveInTable[h].node;
    SchedNode* n = NewLiveInNode(def);
    // Into the free slot found while the index stays half empty; else the
    // next lookup grows it.
    if (2 * liveInNodes->Size() <= mask + 1) liveInTable[h] = LiveInSlot{n, liveInStamp}, ++liveInIndexed;
    return n;
}

SchedNode* Scheduler::NewLiveInNode(IRInst* def) {
    SchedNode* n = SchedNode::Create(&graphRecords, PhaseArena(), def, static_cast<int32_t>(liveInNodes->Size()));
    n->issueCycle = kLiveInCycle;
    liveInNodes->PushBackPtr(n);
    return n;
}

namespace {

// What the latency rules of a data edge ask of its consumer alone: a read
// asks them once for the edges from every member of the chain it reaches.
struct DataConsumer {
    explicit DataConsumer(const IRInst* c)
        : inst(c), noWait((IsOp(c, IROp::IR_PROJECTION) && !c->IsProjectionOfIndexType()) || IsMix(c)),
          presub(IsPresub(c)) {}

    const IRInst* inst;
    // A plain projection or a MIX reads its producers in their own cycle.
    bool noWait;
    // A presubtract reads fetch and memory results in their own cycle.
    bool presub;
};

// The latency of a data edge: the model's answer when it has one, else 0
// where the rules allow the same cycle, else the model's default.
[[gnu::always_inline]] inline int32_t DataLatency(const MachineModel* model, const IRInst* producer,
                                                  const DataConsumer& consumer, int32_t operand) {
    int32_t latency = 0;
    if (model->GetEdgeLatency(producer, consumer.inst, operand, &latency)) return latency;
    const int32_t cls = producer->OpClass();
    if (cls == 1 || consumer.noWait) return 0;
    if (consumer.presub && opclass::In(cls, opclass::kFetchOrMemorySet)) return 0;
    if (producer->IsProjectionType73()) return 0;
    return model->DefaultLatency();
}

} // namespace

int32_t Scheduler::EdgeLatency(const IRInst* producer, const IRInst* consumer, int32_t operand, int32_t kind) const {
    if (kind == kEdgeOrder) return 1;
    if (kind != kEdgeData) return 0;
    return DataLatency(model, producer, DataConsumer(consumer), operand);
}

SchedEdge* Scheduler::AddEdge(SchedNode* from, SchedNode* to, int32_t operand, int32_t subOperand, uint32_t channels) {
    SchedEdge* e = MakeEdge({&graphRecords, PhaseArena(), nullptr}, from, to, kEdgeData,
                            EdgeLatency(from->inst, to->inst, operand, kEdgeData), operand, subOperand, channels,
                            fetchModel->IsFetchOrMemoryInst(from->inst));
    for (uint32_t c = 0; c < 4; ++c)
        if (HasChannel(channels, c)) ++from->pendingReaders[c];
    ++to->pendingPreds;
    return e;
}

namespace {

// The definition's node in the block; a live-in node when it has none
// there. Only BuildDag's walk asks: it gives nodes to the block's members
// that move (in the block's list, no phi, vertex load or pinned
// instruction without sources) and changes none of those facts while it
// walks, so a node found for the definition answers them all.
[[gnu::always_inline]] inline SchedNode* ProducerOf(Scheduler* s, IRInst* d) {
    if (d->block == s->block)
        if (SchedNode* n = NodeIn(s->nodes, d)) return n;
    return s->GetLiveInNode(d);
}

// The fetch flag of a data edge from chain member w: a constant or other
// plain projection with inputs stands for its input 1.
bool EdgeFetchFlag(const FetchModel* fm, const IRInst* w) {
    if (IsOp(w, IROp::IR_PROJECTION) && w->SourceCount() > 0 && !w->IsProjectionOfIndexType() &&
        !w->IsProjectionType73()) {
        const IRInst* in = w->GetParm(1);
        return in != nullptr && fm->IsFetchOrMemoryInst(in);
    }
    return fm->IsFetchOrMemoryInst(w);
}

// What the edges of every source of one reader share: asked once per
// reader rather than once per source (a node reads about three).
struct ReadSite {
    ReadSite(SchedNode* n, IRInst* r, const EdgeSource& e)
        : node(n), reader(r), edges(e), consumer(r), inputs(RealInputs(r)),
          priorSource(HasPriorValue(r) ? r->SourceCount() : 0), pinned(n->inst->TestFlagBit(kFlagPseudo15)) {}

    SchedNode* node;
    // The node's instruction, or the presubtract or MIX it reads.
    IRInst* reader;
    EdgeSource edges;
    DataConsumer consumer;
    uint32_t inputs;      // RealInputs(reader)
    uint32_t priorSource; // the source holding the prior value, 0 when none
    bool pinned;          // the node's instruction is pinned
};

// The edges of source `operand` of the site's node: reader's source d
// itself (subOperand 0), or (subOperand = m >= 1) input m of the
// presubtract or MIX read there, where reached holds the node's channels
// that reach it. The answer is the source's definition afterwards: the
// walk may bind the source to the chain member that writes its channels.
IRInst* AddSourceEdges(Scheduler* self, const ReadSite& site, IRInst* d, int32_t operand, int32_t subOperand,
                       uint32_t reached) {
    SchedNode* node = site.node;
    IRInst* reader = site.reader;
    const uint32_t s = static_cast<uint32_t>(subOperand >= 1 ? subOperand : operand);
    SchedNode* p = ProducerOf(self, d);

    // The previous value of the channels the reader does not write.
    if (s == site.priorSource) {
        if (self->Opt(46) && self->Opt(45) && !IsCrossBlock(reader)) return d;
        MakeEdge(site.edges, p, node, kEdgePartialWrite, self->EdgeLatency(d, reader, operand, kEdgePartialWrite),
                 operand, subOperand, Written(reader), false);
        return d;
    }
    // An extra source beyond the real inputs carries the whole value.
    if (s > site.inputs) {
        MakeEdge(site.edges, p, node, kEdgeData, DataLatency(self->model, d, site.consumer, operand), operand,
                 subOperand, Written(d), self->fetchModel->IsFetchOrMemoryInst(d));
        return d;
    }

    uint32_t selector = reader->GetSwizzleWord(s);
    // Only the channels that reach the node through its operand count.
    if (subOperand >= 1) selector = Swizzle::KeepFlaggedChannels(selector, reached);
    uint32_t sought = NormalizeChannels(Swizzle::ComponentsRead(selector));

    const bool rebind = !(site.consumer.presub && subOperand >= 1);
    IRInst* bound = d;
    SchedEdge* made[64];
    uint32_t count = 0;
    IRInst* w = d;
    // Both channel sets stay normalised (one 0/1 byte per channel), so
    // plain masks intersect and subtract them.
    for (uint32_t steps = 0; w != nullptr && steps < 4096; ++steps) {
        const uint32_t c = Written(w) & sought;
        if (c != 0) {
            SchedEdge* e = MakeEdge(site.edges, p, node, kEdgeData, DataLatency(self->model, w, site.consumer, operand),
                                    operand, subOperand, c, !site.pinned && EdgeFetchFlag(self->fetchModel, w));
            if (count == 0 && w != d && rebind) {
                reader->SetParm(s, w, (self->cfg->flags & kGraphUseLists) != 0, self->compiler);
                bound = w;
            }
            if (count != 0) made[0]->from->sharesOperand = p->sharesOperand = 1;
            if (count < 64) made[count] = e;
            ++count;
            sought &= ~c;
        }
        if (sought == 0 || !HasPriorValue(w)) break;
        IRInst* prior = PriorValueDef(w);
        if (prior == nullptr || IsOp(prior, IROp::IR_UNDEFINED)) break;
        w = prior;
        p = ProducerOf(self, w);
    }
    if (count > 64) count = 64;
    // The older partial write goes before the newer one where both write a
    // channel.
    for (uint32_t i = 0; i + 1 < count; ++i) {
        for (uint32_t j = i + 1; j < count; ++j) {
            SchedNode* newer = made[i]->from;
            SchedNode* older = made[j]->from;
            const uint32_t common = Intersect(Written(newer->inst), Written(older->inst));
            if (common == 0 || newer == older || !self->InBlockNode(newer)) continue;
            MakeEdge(site.edges, older, newer, kEdgePartialWrite, 0, 0, 0, common, false);
        }
    }
    return bound;
}

} // namespace

void Scheduler::BuildDag(Block* b) {
    block = b;
    Arena* arena = PhaseArena();
    // The walk's edges form a burst: the successor arrays are filled after
    // it (nothing in the walk reads them), the later passes' edges go to
    // both arrays at once.
    const EdgeSource walkEdges{&graphRecords, arena, &dagEdges};
    const EdgeSource edges{&graphRecords, arena, nullptr};
    EdgeArrayStage stage;
    TargetQueries* target = compiler->target;
    GrowArray* allocMarkers = GrowArray::Create(arena); // list A
    GrowArray* fixedOutputs = GrowArray::Create(arena); // list B
    GrowArray* kills = GrowArray::Create(arena);        // list C
    bool orderedWrites = false;
    SchedNode* latestSR = nullptr;
    SchedNode* previous = nullptr;

    // Room for a node per instruction at once (an upper bound): the array
    // of a large block would otherwise leave every smaller storage of its
    // doubling behind in the arena. Past twice the room it has, as
    // doubling would give, so that growing blocks cost no more than before.
    uint32_t members = 0;
    for (const DListNode* p = b->head->next; p != nullptr && p != b->tail; p = p->next) ++members;
    const uint32_t room = nodes->Capacity();
    if (members > room) nodes->Reserve(members > 2 * room ? members : 2 * room);

    for (DListNode* p = b->head->next; p != nullptr && p != b->tail;) {
        IRInst* inst = static_cast<IRInst*>(p);
        p = p->next;
        if (!inst->TestFlagBit(kFlagInBlock)) continue;
        if (IsOp(inst, IROp::IR_ENTRY) || IsOp(inst, IROp::IR_EXIT)) continue;
        inst->ClearFlagBit(kFlagOpensPhase);
        inst->visitStamp = 0;
        if (IsOp(inst, IROp::IR_PHI_NODE) || IsOp(inst, IROp::IR_LOAD_VERTEX) || IsPinnedSourceless(inst)) {
            // It keeps its place; a value that lives only in the block may
            // still need a register of its own.
            if (HoldsGprValue(inst) && !HasFixedRegister(inst) && (IsCrossBlock(inst) || !Opt(45)))
                inst->ops[0].number = FreshRegisterNumber();
            continue;
        }
        const int32_t position = static_cast<int32_t>(nodes->Size());
        SchedNode* n = SchedNode::Create(&graphRecords, arena, inst, position);
        inst->visitStamp = static_cast<uint32_t>(position);
        nodes->PushBackPtr(n);
        // The node's predecessors in this pass are made below, before the
        // next node; later passes and rewrites grow the array as usual.
        stage.Begin(n->Preds());

        if (IsOrderedWrite(inst)) orderedWrites = true;
        const ReadSite site(n, inst, walkEdges);
        bool readsSR = false;
        bool readsOrdered = false;
        for (uint32_t k = 1; k <= inst->SourceCount(); ++k) {
            IRInst* d = inst->GetParm(k);
            if (d == nullptr) continue;
            d = AddSourceEdges(this, site, d, static_cast<int32_t>(k), 0, 0);
            // One read of the class answers for most sources (a
            // presubtract is class 25 or 26).
            const int32_t cls = d->OpClass();
            // An SR register is an ordered one.
            if (IsOrderedWrite(d, cls)) {
                readsOrdered = true;
                if (WritesSR(d)) readsSR = true;
            }
            const bool indexSeen =
                cls == opclass::kProjection && d->IsProjectionOfIndexType() && target->SeesThroughIndexProjections();
            if (cls != opclass::kMix && cls != 25 && cls != 26 && !indexSeen) continue;
            IRInst* direct = d;
            if (cls == opclass::kMix && IsPresub(d->GetParm(1))) d = d->GetParm(1);
            // The inputs' walks bind no source of the node, so the channels
            // that reach them are fixed for the source.
            const ReadSite inner(n, d, walkEdges);
            uint32_t reached = Swizzle::ComponentsRead(inst->GetSwizzleWord(k));
            if (inner.consumer.presub && IsMix(direct) && direct != d)
                reached = Swizzle::ComponentsRead(Swizzle::KeepFlaggedChannels(direct->GetSwizzleWord(1), reached));
            for (uint32_t m = 1; m <= inner.inputs; ++m) {
                IRInst* in = d->GetParm(m);
                if (in == nullptr) continue;
                // A MIX's input may move to an older chain member: the
                // MIX's own node reads that one now.
                IRInst* bound =
                    AddSourceEdges(this, inner, in, static_cast<int32_t>(k), static_cast<int32_t>(m), reached);
                if (bound != in && IsOrderedWrite(bound) && d->block == b)
                    if (SchedNode* r = NodeIn(nodes, d)) r->readsOrdered = 1;
            }
        }
        if (readsOrdered) n->readsOrdered = 1;
        if (readsSR && latestSR != nullptr)
            MakeEdge(walkEdges, latestSR, n, kEdgeSpecialRegister, 0, 0, 0, kAllChannels, false);
        if (WritesSR(inst)) latestSR = n;

        // An index-register write: every other input comes before the
        // index projection it reads.
        if (IsRegKind2(inst->GetRegTypeProperty(0)) && !IsOp(inst, IROp::IR_PROJECTION)) {
            SchedNode* projection = nullptr;
            for (uint32_t i = 0; i < n->NumPreds() && projection == nullptr; ++i)
                if (n->Pred(i)->from->inst->IsProjectionOfIndexType()) projection = n->Pred(i)->from;
            if (projection != nullptr && InBlockNode(projection)) {
                const uint32_t preds = n->NumPreds();
                for (uint32_t i = 0; i < preds; ++i) {
                    SchedNode* from = n->Pred(i)->from;
                    if (from == projection) continue;
                    MakeEdge(walkEdges, from, projection, kEdgeBeforeIndexRead, 0, 0, 0, kAllChannels, false);
                }
            }
        }

        if (inst->OpClass() == 1) allocMarkers->PushBackPtr(n);
        if (inst->TestFlagBit(kFlagFixedOutput)) fixedOutputs->PushBackPtr(n);
        if (IsKillToKN(inst)) kills->PushBackPtr(n);

        if (!Opt(44) && previous != nullptr && previous->inst->OpClass() != 1)
            MakeEdge(walkEdges, previous, n, kEdgeOrder, 1, 0, 0, kAllChannels, false);
        previous = n;
        stage.End(n->Preds(), &graphRecords, arena);
    }
    dagEdges.LinkSuccessors(&graphRecords);
    if (!orderedWrites) return;

    // Ordered registers, walked backwards: the name table holds the next
    // writer of each register.
    HashTable* names = HashTable::Create(arena, &SchedRegKeyEqual, &SchedRegKeyHash, 16);
    auto markerNode = [&](const IRInst* marker) -> SchedNode* {
        for (uint32_t i = 0; i < allocMarkers->Size(); ++i)
            if (allocMarkers->PtrAt<SchedNode>(i)->inst == marker) return allocMarkers->PtrAt<SchedNode>(i);
        return nullptr;
    };
    CFG* graph = cfg;
    const MachineModel* mm = model;
    // The questions that do not depend on the instruction, asked once (the
    // target's and the model's answers are fixed for the shader).
    const bool killsBeforeOutputs = target->OrdersKillsBeforeOutputs();
    const bool positionMarker = graph->positionAllocation != nullptr && Opt(95);
    const bool mainMarker =
        graph->mainAllocation != nullptr &&
        static_cast<uint64_t>(graph->mainAllocation->AreaWord(0)) + 1 > target->OutputAllocationLimit() && !Opt(95);
    SchedNode* nextSR = nullptr;
    for (uint32_t idx = nodes->Size(); idx-- > 0;) {
        SchedNode* n = NodeAt(idx);
        IRInst* inst = n->inst;
        const Word key = reinterpret_cast<Word>(inst);
        if (IsOrderedWrite(inst)) {
            bool found = false;
            IRInst* next = reinterpret_cast<IRInst*>(names->Find(key, &found));
            if (found) {
                if (SchedNode* j = NodeOfInst(next)) MakeEdge(edges, n, j, kEdgeOrder, 1, 0, 0, kAllChannels, false);
                names->Remove(key);
            }
            names->Insert(key);
        }
        // An SR register is an ordered one: its reads are noted here.
        bool readsSR = false;
        for (uint32_t k = 1; n->readsOrdered != 0 && k <= inst->SourceCount(); ++k) {
            IRInst* d = inst->GetParm(k);
            if (!IsOrderedWrite(d)) continue;
            if (WritesSR(d)) readsSR = true;
            bool found = false;
            IRInst* next = reinterpret_cast<IRInst*>(names->Find(reinterpret_cast<Word>(d), &found));
            if (!found || next == inst) continue;
            if (SchedNode* j = NodeOfInst(next))
                MakeEdge(edges, n, j, kEdgeOrderSameCycle, 0, 0, 0, kAllChannels, false);
        }
        const bool fetch = fetchModel->IsFetchOrMemoryInst(inst);
        if (fetch)
            for (uint32_t i = 0; i < allocMarkers->Size(); ++i)
                MakeEdge(edges, n, allocMarkers->PtrAt<SchedNode>(i), kEdgeBeforeAllocation, 0, 0, 0, kAllChannels,
                         false);
        if (killsBeforeOutputs && IsKillToKN(inst))
            for (uint32_t i = 0; i < fixedOutputs->Size(); ++i)
                MakeEdge(edges, n, fixedOutputs->PtrAt<SchedNode>(i), kEdgeOrder, 1, 0, 0, kAllChannels, false);
        if (positionMarker && inst->TestFlagBit(kFlagFixedOutput) && !mm->WritesPosition(inst))
            if (SchedNode* m = markerNode(graph->positionAllocation))
                MakeEdge(edges, n, m, kEdgeOrderSameCycle, 0, 0, 0, kAllChannels, false);
        if (mainMarker && mm->WritesPosition(inst))
            if (SchedNode* m = markerNode(graph->mainAllocation))
                MakeEdge(edges, n, m, kEdgeOrderSameCycle, 0, 0, 0, kAllChannels, false);

        if (WritesSR(inst)) {
            if (nextSR != nullptr) MakeEdge(edges, n, nextSR, kEdgeSpecialRegister, 0, 0, 0, kAllChannels, false);
            nextSR = n;
        } else if (readsSR && nextSR != nullptr && nextSR != n) {
            MakeEdge(edges, n, nextSR, kEdgeSpecialRegister, 0, 0, 0, kAllChannels, false);
        }

        // The kills list holds every kill of the block: without one no
        // node feeds a kill.
        if (kills->Size() == 0) continue;
        if (IsKillToKN(inst)) {
            n->feedsKill = 1;
        } else {
            for (uint32_t i = 0; i < n->NumSuccs() && n->feedsKill == 0; ++i)
                if (n->Succ(i)->to->feedsKill != 0) n->feedsKill = 1;
        }
        if (fetch && n->feedsKill == 0)
            for (uint32_t i = 0; i < kills->Size(); ++i)
                MakeEdge(edges, kills->PtrAt<SchedNode>(i), n, kEdgeOrderSameCycle, 0, 0, 0, kAllChannels, false);
    }
    names->FreeBuckets();
}

} // namespace sc
