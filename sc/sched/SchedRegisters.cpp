// Register reuse while scheduling. Once per shader: the written-channel
// flags and the cross-block mark (flag 0x20) of every value that is read or
// written outside its block, feeds a phi or shares a copy or partial-write
// class with such a value (those keep their registers for the allocator),
// the split of LDS reads into a queue read and its pop, and the physical
// registers each block may overwrite. While a block issues: the pending
// readers of every value, the register a group's members share, the
// register a value gets once its last reader has issued (best fit against
// the cycles registers became free, a clause temporary or a previous-result
// register), and the registers of each emitted group. Values that cannot
// be placed keep or get fresh virtual numbers for the allocator.

#include <bit>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/opt/DeadCode.h"
#include "sc/sched/FetchModel.h"
#include "sc/sched/MachineModel.h"
#include "sc/sched/SchedUtil.h"
#include "sc/sched/Scheduler.h"

namespace sc {

using namespace sched;

namespace {

constexpr uint32_t kRegTypeLdsQueue = 88;
// 0x1000: what a derivative sample's coordinates depend on.
constexpr uint32_t kFlagSampleDependence = 12;
// Target flag bit 23: FETCHTEXTURELOD, SAMPLE_L and opcode 278 count as
// derivative samples.
constexpr uint32_t kTargetLodSampleFlag = 0x800000;
constexpr int32_t kInUse = 0x7fffffff;
// Longest partial-write chain walked (a guard against malformed cycles).
constexpr uint32_t kChainGuard = 1u << 16;

int32_t Find(int32_t* parent, int32_t x) {
    int32_t root = x;
    while (parent[root] != root) root = parent[root];
    while (parent[x] != root) {
        const int32_t next = parent[x];
        parent[x] = root;
        x = next;
    }
    return root;
}

void Union(int32_t* parent, uint8_t* flag, int32_t a, int32_t b) {
    a = Find(parent, a);
    b = Find(parent, b);
    if (a == b) return;
    // The larger root goes under the smaller.
    if (a > b) {
        const int32_t t = a;
        a = b;
        b = t;
    }
    parent[b] = a;
    flag[a] |= flag[b];
}

// Every block of the graph, in list order.
template <typename F>
void ForEachInst(CFG* cfg, F f) {
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        for (DListNode* p = b->head->next; p != nullptr && p != b->tail;) {
            IRInst* inst = static_cast<IRInst*>(p);
            p = p->next;
            if (inst->TestFlagBit(kFlagInBlock)) f(b, inst);
        }
    }
}

// Calls f(def, selector) for each definition a source reaches, looking
// through presubtracts and MIX instructions (and a presubtract inside a
// MIX) to their inputs.
template <typename F>
void ForEachReachedDef(const IRInst* inst, uint32_t k, F f) {
    IRInst* d = inst->GetParm(k);
    if (d == nullptr) return;
    if (!IsPresub(d) && !IsMix(d)) {
        f(d, inst->GetSwizzleWord(k));
        return;
    }
    const uint32_t n = RealInputs(d);
    for (uint32_t m = 1; m <= n; ++m) {
        IRInst* e = d->GetParm(m);
        if (e == nullptr) continue;
        if (IsMix(d) && IsPresub(e)) {
            const uint32_t q = RealInputs(e);
            for (uint32_t j = 1; j <= q; ++j)
                if (IRInst* g = e->GetParm(j)) f(g, e->GetSwizzleWord(j));
        } else {
            f(e, d->GetSwizzleWord(m));
        }
    }
}

// a |= b; true when a changed.
bool OrInto(BitSet* a, const BitSet* b) {
    if (a == nullptr || b == nullptr) return false;
    bool changed = false;
    const uint32_t words = a->WordCount() < b->WordCount() ? a->WordCount() : b->WordCount();
    for (uint32_t w = 0; w < words; ++w) {
        const uint32_t v = a->Words()[w] | b->Words()[w];
        if (v != a->Words()[w]) {
            a->Words()[w] = v;
            changed = true;
        }
    }
    return changed;
}

} // namespace

int32_t Scheduler::FreshRegisterNumber() { return static_cast<int32_t>(compiler->tempCounter++); }

void Scheduler::PrepareShader() {
    Arena* arena = PhaseArena();
    const uint32_t ids = compiler->instructionIdCounter + 1;
    int32_t* parent = static_cast<int32_t*>(arena->Calloc(ids, sizeof(int32_t)));
    uint8_t* flag = static_cast<uint8_t*>(arena->Calloc(ids, 1));
    for (uint32_t i = 0; i < ids; ++i) parent[i] = static_cast<int32_t>(i);
    const bool keepsLit = compiler->target->Capability73();
    auto mark = [&](IRInst* i) {
        i->SetFlagBit(kFlagNonLocal);
        if (i->Id() < ids) flag[i->Id()] = 1;
    };

    ForEachInst(cfg, [&](Block* b, IRInst* inst) {
        inst->writtenChannels = WriteMask::WrittenFlags(DestMask(inst));
        inst->ops[0].def = nullptr;
        if (b->IsAny()) mark(inst);
        if (IsOp(inst, IROp::CALLEE_DEF)) inst->SetOpInfo(Op(IROp::MOV_V));
        if (inst->IsProjectionType73()) {
            const int32_t buffer =
                inst->GetParm(1) != nullptr ? inst->GetParm(1)->ops[0].number : inst->GetOperand(1)->number;
            if (buffer >= 0 && buffer + 1 > constBufferCount) constBufferCount = buffer + 1;
        }
        if (inst->TestFlagBit(kFlagNonLocal) && inst->Id() < ids) flag[inst->Id()] = 1;
        if (IsOp(inst, IROp::IR_PHI_NODE)) {
            mark(inst);
            for (uint32_t k = 1; k <= inst->SourceCount(); ++k)
                if (IRInst* d = inst->GetParm(k)) mark(d);
            return;
        }
        if (IsOp(inst, IROp::LIT_V) && !keepsLit) {
            mark(inst);
            return;
        }
        for (uint32_t k = 1; k <= inst->SourceCount(); ++k)
            ForEachReachedDef(inst, k, [&](IRInst* d, uint32_t) {
                if (d->block != inst->block) mark(d);
            });
    });

    ForEachInst(cfg, [&](Block*, IRInst* inst) {
        if (inst->Id() >= ids) return;
        const int32_t id = static_cast<int32_t>(inst->Id());
        if (IRInst* prior = PriorValueDef(inst))
            if (prior->Id() < ids) Union(parent, flag, id, static_cast<int32_t>(prior->Id()));
        if (inst->OpClass() == 21 && inst->IsPlainCopyCandidate() && !inst->TestFlagBit(kFlagFixedOutput) &&
            !inst->TestFlagBit(kFlagPriorValue) && inst->ops[0].type != kRegTypeSR)
            if (IRInst* src = inst->GetParm(1))
                if (src->Id() < ids) Union(parent, flag, id, static_cast<int32_t>(src->Id()));
    });

    ForEachInst(cfg, [&](Block* b, IRInst* inst) {
        if (inst->Id() < ids) inst->SetFlag20(flag[Find(parent, static_cast<int32_t>(inst->Id()))] != 0);
        if (!IsOp(inst, IROp::LDS_READ)) return;
        // The read queues its result; the pop takes it out of the queue.
        IRInst* read = CloneUnplaced(inst, compiler);
        DropPriorValue(read, compiler);
        read->ClearFlagBit(kFlagNonLocal);
        read->ops[0].type = kRegTypeLdsQueue;
        read->ops[0].number = static_cast<int32_t>(read->Id());
        read->SetDestSwizzleWord(MaskOfChannels(ChannelBit(0)));
        read->writtenChannels = ChannelBit(0);
        b->InsertInstBefore(inst, read);
        IRInst* prior = PriorValueDef(inst);
        const bool hadPrior = HasPriorValue(inst);
        DropPriorValue(inst, compiler);
        for (uint32_t k = inst->SourceCount(); k >= 1; --k) Rebind(inst, k, nullptr, compiler);
        inst->srcCount = 0;
        inst->SetOpcode(Op(IROp::LDS_QPOP));
        inst->srcCount = 1;
        Rebind(inst, 1, read, compiler);
        inst->GetOperand(1)->selector = OnlyChannel(0, 0);
        inst->GetOperand(1)->modifiers = 0;
        if (hadPrior) inst->SetPriorValueParm(prior, UseLists(compiler), compiler);
    });
    arena->Free(flag);
    arena->Free(parent);

    // Samples whose level of detail comes from screen-space derivatives
    // stay out of conditional code: what their coordinates depend on is
    // marked, for the lowering to keep together.
    if (!Opt(73) || (cfg->flags & kGraphKindPixel) == 0) return;
    const bool lodSamples = (compiler->target->TargetFlags() & kTargetLodSampleFlag) != 0;
    GrowArray* marked = GrowArray::Create(arena);
    GrowArray* blocks = GrowArray::Create(arena);
    ForEachInst(cfg, [&](Block*, IRInst* inst) {
        const uint32_t op = inst->Opcode();
        const bool derivative = inst->desc != nullptr && (inst->desc->flags & kOpNeedsNeighbours) != 0;
        const bool lod =
            lodSamples && (op == Op(IROp::FETCHTEXTURELOD) || op == Op(IROp::SAMPLE_L) || op == Op(IROp::Sample_l_ca));
        if (!derivative && !lod) return;
        IRInst* coordinates = inst->GetParm(1);
        if (coordinates == nullptr || coordinates->TestFlagBit(kFlagSampleDependence)) return;
        coordinates->SetFlagBit(kFlagSampleDependence);
        marked->PushBackPtr(coordinates);
    });
    MarkDependenceClosure(marked, kFlagSampleDependence, blocks, kBlockSampleDependence);
}

namespace {

// What a read of def reaches along its partial-write chain: the register
// of the first member with a physical register (-1 when a member without a
// prior value ends the chain first), and the channels the members in front
// of that one write. A read of some channels reaches the register unless
// those members write all of them: the walk of a single read would drop
// each member's channels from the ones it seeks and stop with none left.
struct ChainReach {
    int32_t reg;
    uint32_t before;
};

ChainReach ReachOfChain(const IRInst* def) {
    uint32_t before = 0;
    const IRInst* w = def;
    for (uint32_t steps = 0; w != nullptr && steps < kChainGuard; ++steps) {
        if (HasFixedRegister(w)) return {w->ops[0].number, before};
        before |= Written(w);
        // With every channel written no read gets further.
        if (before == kAllChannels || !HasPriorValue(w)) break;
        w = PriorValueDef(w);
    }
    return {-1, 0};
}

int32_t ReachedRegister(const ChainReach& reach, uint32_t sought) {
    return Without(sought, reach.before) != 0 ? reach.reg : -1;
}

} // namespace

void Scheduler::ComputeRegisterLiveness() {
    Arena* arena = PhaseArena();
    const uint32_t bits = regCount > 0 ? static_cast<uint32_t>(regCount) : 0;
    // The block search stamps blocks itself: take the order before the
    // blocks are marked, so that none counts as scheduled.
    Block** order = cfg->GetReverseDfsOrder();
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        // The allocator's live-in and live-out sets serve as the used and
        // live-out register sets until the pass ends.
        b->liveIn = BitSet::Create(bits, arena);
        b->liveOut = BitSet::Create(bits, arena);
        b->visitMark = static_cast<int32_t>(cfg->visitEpoch);
    }
    cfg->NewVisitEpoch();

    // The reach of each definition's chain, walked once for all its reads
    // (indexed by instruction id; nothing in this pass changes a chain).
    // A kept reach is known once its top bit is set (no channel uses it).
    const uint32_t ids = compiler->instructionIdCounter + 1;
    constexpr uint32_t kKnown = 0x80000000u;
    ChainReach* kept = static_cast<ChainReach*>(arena->Calloc(ids, sizeof(ChainReach)));
    auto reachOf = [&](const IRInst* d) -> ChainReach {
        if (d->Id() >= ids) return ReachOfChain(d);
        ChainReach& k = kept[d->Id()];
        if ((k.before & kKnown) == 0) {
            k = ReachOfChain(d);
            k.before |= kKnown;
        }
        return {k.reg, k.before & ~kKnown};
    };

    auto record = [&](const IRInst* d, uint32_t selector, Block* b, int32_t phiOperand) {
        if (d == nullptr || !RegTypeIsGprValue(d->ops[0].type)) return;
        // Most reads are of a value with neither a physical register nor a
        // prior value: its chain reaches none whatever channels are read,
        // so their work is skipped.
        if (!HasFixedRegister(d) && !HasPriorValue(d)) return;
        // A chain that reaches no register of the table answers so for
        // any channels.
        const ChainReach reach = reachOf(d);
        if (reach.reg < 0 || reach.reg >= regCount) return;
        const int32_t r = ReachedRegister(reach, NormalizeChannels(Swizzle::ComponentsRead(selector)));
        if (r < 0) return;
        if (phiOperand > 0) {
            const uint32_t p = static_cast<uint32_t>(phiOperand - 1);
            Block* from = nullptr;
            if (SubrEntryBlock* entry = AsSubrEntry(b))
                from = p < entry->NumCallSites() ? entry->CallSite(p) : nullptr;
            else
                from = b->GetPred(p);
            if (from != nullptr) from->liveOut->Set(static_cast<uint32_t>(r));
        } else {
            b->liveIn->Set(static_cast<uint32_t>(r));
        }
    };
    ForEachInst(cfg, [&](Block* b, IRInst* inst) {
        const bool phi = IsOp(inst, IROp::IR_PHI_NODE);
        const uint32_t inputs = phi ? inst->SourceCount() : RealInputs(inst);
        for (uint32_t k = 1; k <= inputs; ++k)
            ForEachReachedDef(inst, k, [&](IRInst* d, uint32_t selector) {
                record(d, selector, b, phi ? static_cast<int32_t>(k) : -1);
            });
    });
    arena->Free(kept);

    const uint32_t n = cfg->orderLength;
    bool metCall = false;
    for (int pass = 1; pass <= 2; ++pass) {
        if (pass == 2 && !metCall) break;
        for (bool changed = true; changed;) {
            changed = false;
            for (uint32_t i = 1; i <= n; ++i) {
                Block* b = order[i];
                if (b == nullptr || b->IsExit()) continue;
                BitSet* used = b->liveIn;
                BitSet* out = b->liveOut;
                if (!b->IsSubrExit()) {
                    for (uint32_t s = 0; s < b->NumSuccs(); ++s)
                        if (Block* succ = b->GetSucc(s)) OrInto(out, succ->liveIn);
                } else if (pass == 2) {
                    const SubrEntryBlock* entry = static_cast<const SubrExitBlock*>(b)->entry;
                    for (uint32_t c = 0; entry != nullptr && c < entry->NumCallSites(); ++c)
                        if (Block* after = entry->CallSite(c)->GetSucc(0)) OrInto(out, after->liveIn);
                }
                if (pass == 2 && b->IsSubrEntry()) continue;
                if (CallBlock* call = AsCall(b)) {
                    metCall = true;
                    if (call->callee != nullptr) OrInto(out, call->callee->liveIn);
                }
                if (OrInto(used, out)) changed = true;
            }
        }
    }
}

void Scheduler::UpdatePressure(SchedNode* n) {
    IRInst* inst = n->inst;
    // Nothing below changes the instruction's class, nor an edge's channels.
    const bool mix = IsMix(inst);
    for (uint32_t i = 0; i < n->NumPreds(); ++i) {
        SchedEdge* e = n->Pred(i);
        if (e->kind != kEdgeData) continue;
        SchedNode* p = e->from;
        if (mix && IsPresub(p->inst) && OnList(p)) TakeOff(p);
        if (p->inst->IsProjectionType73() &&
            !(p->inst->GetParm(1) != nullptr && p->inst->GetParm(1)->IsMemInitType74()))
            LockConstantLine(p);
        // The edge's channels in ascending order (most edges carry one).
        for (uint32_t set = FlagsWord(e->channels); set != 0; set &= set - 1) {
            const uint32_t c = static_cast<uint32_t>(std::countr_zero(set)) / 8;
            if (--p->pendingReaders[c] != 0) continue;
            if (!Opt(45) || !HoldsGprValue(p->inst)) continue;
            if (!HasFixedRegister(p->inst) && IsCrossBlock(p->inst)) continue;
            if (tempFreedCycle[0] != nullptr)
                ReassignOnLastUse(p);
            else if (p->inst->ops[0].number >= regCount)
                RenameOnLastUse(p);
        }
    }

    if (Opt(46) && Opt(45)) {
        const uint32_t inputs = RealInputs(inst);
        for (uint32_t k = 1; k <= inputs; ++k) {
            IRInst* d = inst->GetParm(k);
            IRInst* end = d;
            for (uint32_t steps = 0; end != nullptr && end->ops[0].def != nullptr && steps < kChainGuard; ++steps)
                end = end->ops[0].def;
            if (end != d) Rebind(inst, k, end, compiler);
        }
    } else if (IRInst* prior = PriorValueDef(inst)) {
        if (!prior->TestFlagBit(kFlagInBlock)) {
            IRInst* older = PriorValueDef(prior);
            DropPriorValue(inst, compiler);
            if (older != nullptr) inst->SetPriorValueParm(older, UseLists(compiler), compiler);
        }
    }

    RegisterGroup* g = n->group;
    if (Opt(45) && g != nullptr) {
        if (g->reg >= 0) {
            inst->ops[0].number = g->reg;
            inst->SetFlagBit(kFlagGivenRegister);
            const uint32_t reg = static_cast<uint32_t>(g->reg);
            for (uint32_t c = 0; c < 4; ++c) {
                if (!HasChannel(Written(inst), c)) continue;
                if (g->reg < regTableSize) lastWriter[c][reg] = n;
                if (g->defCycle == 0 && gprFreedCycle[c] != nullptr && g->reg < regCount)
                    gprFreedCycle[c][reg] = kInUse;
            }
        }
        if (n->issueCycle < g->defCycle) g->defCycle = n->issueCycle;
    }

    if (IsCrossBlock(inst) || !HoldsGprValue(inst)) return;
    IRInst* owner = g != nullptr && g->owner != nullptr ? g->owner->inst : nullptr;
    if (Opt(46) && Opt(45)) {
        if (owner != nullptr && owner != inst) {
            owner->ops[0].def = inst;
            inst->SetPriorValueParm(owner, UseLists(compiler), compiler);
        } else if (owner == nullptr) {
            IRInst* prior = PriorValueDef(inst);
            if (HasPriorValue(inst) && !IsOp(prior, IROp::IR_UNDEFINED)) DropPriorValue(inst, compiler);
        }
    }
    if (g != nullptr && Written(inst) != 0) {
        const uint32_t mask = DestMask(inst);
        if (g->owner != nullptr && g->owner->issueCycle == cycle) {
            for (uint32_t c = 0; c < 4; ++c)
                if (HasChannel(Written(inst), c)) g->lastMask[c] = static_cast<uint8_t>(mask >> (8 * c) & 0xFF);
        } else {
            for (uint32_t c = 0; c < 4; ++c) g->lastMask[c] = static_cast<uint8_t>(mask >> (8 * c) & 0xFF);
        }
        g->owner = n;
    }
}

namespace {

// Calls f on every instruction holding the value of node n: the group's
// chain from its owner along prior-value sources, or n's instruction.
template <typename F>
void ForEachValueInst(const Scheduler* s, const SchedNode* n, F f) {
    const RegisterGroup* g = n->group;
    if (g == nullptr || g->owner == nullptr) {
        f(n->inst);
        return;
    }
    IRInst* w = g->owner->inst;
    for (uint32_t steps = 0; w != nullptr && steps < kChainGuard; ++steps) {
        f(w);
        IRInst* prior = PriorValueDef(w);
        const SchedNode* pn = s->NodeOfInst(prior);
        if (pn == nullptr || pn->group != g || prior == w) break;
        w = prior;
    }
}

} // namespace

// Whether some channel of the value still has a reader to issue.
static bool ValueStillRead(const Scheduler* s, const SchedNode* n) {
    const RegisterGroup* g = n->group;
    if (g == nullptr) {
        for (uint32_t c = 0; c < 4; ++c)
            if (HasChannel(Written(n->inst), c) && n->pendingReaders[c] > 0) return true;
        return false;
    }
    if (g->reg >= 0 && g->reg < s->regTableSize) {
        for (uint32_t c = 0; c < 4; ++c) {
            if (g->mask[c] == 0) continue;
            const SchedNode* w = s->lastWriter[c][g->reg];
            if (w != nullptr && w->pendingReaders[c] > 0) return true;
        }
        return false;
    }
    // No register yet (a reader issued in the producer's own group): the
    // members' own counts say it.
    bool read = false;
    ForEachValueInst(s, n, [&](IRInst* i) {
        const SchedNode* m = s->NodeOfInst(i);
        if (m == nullptr) return;
        for (uint32_t c = 0; c < 4; ++c)
            if (m->pendingReaders[c] > 0) read = true;
    });
    for (uint32_t c = 0; c < 4; ++c)
        if (n->pendingReaders[c] > 0) read = true;
    return read;
}

void Scheduler::ReassignOnLastUse(SchedNode* n) {
    const RegisterGroup* g = n->group;
    const int32_t r = g != nullptr ? g->reg : n->inst->ops[0].number;
    const int32_t defined = g != nullptr ? g->defCycle : n->issueCycle;
    const uint32_t channels = g != nullptr ? FlagsWord(g->mask) : Written(n->inst);
    if (ValueStillRead(this, n)) return;
    auto give = [&](int32_t number, bool fixed) {
        ForEachValueInst(this, n, [&](IRInst* i) {
            i->ops[0].number = number;
            if (fixed)
                i->SetFlagBit(kFlagGivenRegister);
            else
                i->ClearFlagBit(kFlagGivenRegister);
        });
    };
    if (r >= 0 && r < regCount) {
        const bool free = freeRegs->Test(static_cast<uint32_t>(r));
        if (!free) return;
        if (defined == 0) {
            for (uint32_t c = 0; c < 4; ++c)
                if (HasChannel(channels, c) && gprFreedCycle[c] != nullptr) gprFreedCycle[c][r] = cycle;
            return;
        }
    }
    if (defined >= fetchModel->GetPhaseStart()) {
        if (defined >= lastGroupCycle && reservedRegCount == 2) {
            const int32_t total = totalRegCount;
            ForEachValueInst(this, n, [&](IRInst* i) {
                i->ops[0].number = total - (i->TestFlagBit(kFlagTransSlot) ? 1 : 2);
                i->SetFlagBit(kFlagGivenRegister);
            });
            return;
        }
        const int32_t t = PickFreedRegister(channels, defined, true);
        if (t >= 0) {
            give(regCount + t, true);
            return;
        }
    }
    const int32_t picked = PickFreedRegister(channels, defined, false);
    if (picked >= 0)
        give(picked, true);
    else
        give(FreshRegisterNumber(), false);
}

void Scheduler::RenameOnLastUse(SchedNode* n) {
    if (ValueStillRead(this, n)) return;
    const int32_t number = FreshRegisterNumber();
    ForEachValueInst(this, n, [&](IRInst* i) {
        i->ops[0].number = number;
        i->ClearFlagBit(kFlagGivenRegister);
    });
}

int32_t Scheduler::PickFreedRegister(uint32_t channels, int32_t defCycle, bool temporaries) {
    int32_t* const* freed = temporaries ? tempFreedCycle : gprFreedCycle;
    if (freed[0] == nullptr) return -1;
    int32_t& bound = temporaries ? maxTempPicked : maxGprPicked;
    // The tables of the needed channels, looked up once.
    const int32_t* tables[4];
    uint32_t needed = 0;
    for (uint32_t c = 0; c < 4; ++c)
        if (HasChannel(channels, c)) tables[needed++] = freed[c];
    // General registers must be free: none past the free set is, so the
    // search ends there.
    const uint32_t* freeWords = temporaries ? nullptr : freeRegs->Words();
    int32_t count = temporaries ? clauseTempCount : regCount;
    if (!temporaries && static_cast<int64_t>(freeRegs->BitCount()) < count)
        count = static_cast<int32_t>(freeRegs->BitCount());
    auto isFree = [&](int32_t r) {
        const uint32_t u = static_cast<uint32_t>(r);
        return freeWords == nullptr || (freeWords[u / 32] >> (u % 32) & 1u) != 0;
    };
    // The registers up to the bound, best fit first: the smallest gap from
    // the cycle a needed channel was last freed to defCycle, the lower
    // register on a tie.
    const int32_t scanned = bound < count ? (bound >= 0 ? bound + 1 : 0) : count;
    int32_t best = -1;
    int64_t bestGap = 0;
    auto scan = [&](auto gapOf) {
        for (int32_t r = 0; r < scanned; ++r) {
            if (!isFree(r)) continue;
            const int64_t gap = gapOf(r);
            if (gap < 0 || (best >= 0 && gap >= bestGap)) continue;
            best = r;
            bestGap = gap;
            // No later register can beat a gap of 0.
            if (gap == 0) break;
        }
    };
    if (needed == 1) {
        // One channel: its own gap, without the channel loop (the common
        // case of split vectors).
        const int32_t* table = tables[0];
        scan([&](int32_t r) { return static_cast<int64_t>(defCycle) - table[r]; });
    } else {
        scan([&](int32_t r) {
            int64_t gap = INT64_MAX;
            for (uint32_t k = 0; k < needed; ++k) {
                const int64_t g = static_cast<int64_t>(defCycle) - tables[k][r];
                if (g < gap) gap = g;
            }
            return gap;
        });
    }
    // An untouched register serves only when nothing was freed in time: the
    // first free one past the bound.
    for (int32_t r = scanned; best < 0 && r < count; ++r)
        if (isFree(r)) best = r;
    if (best < 0) return -1;
    if (best > bound) bound = best;
    for (uint32_t c = 0; c < 4; ++c)
        if (HasChannel(channels, c)) freed[c][best] = cycle;
    return best;
}

namespace {

// The channels of register r whose last writer is the designated output,
// read for the last time in this cycle.
uint32_t RuledOutChannels(const Scheduler* s, uint32_t r, const IRInst* designated) {
    uint32_t ruledOut = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const SchedNode* w = s->lastWriter[c][r];
        if (w != nullptr && w->inst == designated && HasChannel(Written(w->inst), c) &&
            w->LastUseCycle(static_cast<int32_t>(c)) == s->cycle)
            ruledOut |= ChannelBit(c);
    }
    return ruledOut;
}

} // namespace

// Inline in the register search, which asks it for most registers it visits.
[[gnu::always_inline]] inline void Scheduler::ComputeRegisterUse(uint32_t r, RegisterUse* use) const {
    uint32_t live = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const SchedNode* w = lastWriter[c][r];
        if (w == nullptr || w->pendingReaders[c] <= 0) continue;
        live |= ChannelBit(c);
        if (w->group != nullptr) live |= FlagsWord(w->group->mask);
    }
    // Most shaders have no designated output: its walk is skipped whole.
    const IRInst* designated = cfg->designatedOutput;
    const uint32_t ruledOut = designated != nullptr ? RuledOutChannels(this, r, designated) : 0;
    use->blocked = live | ruledOut;
    use->freeChannels = 4 - CountChannels(live);
}

namespace {

// Calls f(bit) on the set bits of words in [from, to), in ascending order,
// until f returns true; the bits outside the range are masked off a word at
// a time.
template <typename F>
void ForEachSetBitIn(const uint32_t* words, uint32_t from, uint32_t to, F f) {
    if (from >= to) return;
    const uint32_t last = (to - 1) / 32;
    for (uint32_t w = from / 32; w <= last; ++w) {
        uint32_t word = words[w];
        if (w == from / 32) word &= ~0u << (from % 32);
        if (w == last && to % 32 != 0) word &= (1u << (to % 32)) - 1;
        for (; word != 0; word &= word - 1)
            if (f(w * 32 + static_cast<uint32_t>(std::countr_zero(word)))) return;
    }
}

} // namespace

int32_t Scheduler::FindRegisterForMask(bool extraRegisters, uint32_t channels) {
    const int32_t gprs = gprCount;
    const int32_t first = extraRegisters ? gprs : 0;
    const int32_t end = extraRegisters ? regCount : (gprs < regCount ? gprs : regCount);
    const int32_t bound = extraRegisters ? maxTempUsed + gprs : maxGprUsed;
    const uint32_t stamp = regCacheStamp;
    const uint32_t sought = NormalizeChannels(channels);
    const uint32_t soughtCount = CountChannels(sought);
    int32_t best = -1;
    uint32_t bestUnneeded = 5;
    // Only the free registers are looked at, in ascending order: the set
    // bits of the free set's words, from first up to end (a register past
    // the set is not free). Nothing in the search changes the set. The
    // free registers up to the bound compete on fit ([from, fitEnd)); past
    // it only the first free one serves, and only when none fits.
    const uint32_t* words = freeRegs->Words();
    const uint32_t from = first > 0 ? static_cast<uint32_t>(first) : 0u;
    const uint32_t bits = freeRegs->BitCount();
    const uint32_t limit = end <= 0 ? 0u : static_cast<uint32_t>(end) < bits ? static_cast<uint32_t>(end) : bits;
    const int64_t afterBound = static_cast<int64_t>(bound) + 1;
    const uint32_t fitEnd = afterBound <= static_cast<int64_t>(from)    ? from
                            : afterBound >= static_cast<int64_t>(limit) ? limit
                                                                        : static_cast<uint32_t>(afterBound);
    // A live or ruled-out channel the value needs rejects the register;
    // otherwise the live and sought channels are apart, and the rest of its
    // channels would go unused. A register this one fills whole cannot be
    // bettered: the search stops.
    auto fits = [&](uint32_t ur, const RegisterUse& use) {
        if ((use.blocked & sought) != 0) return false;
        const uint32_t unneeded = use.freeChannels - soughtCount;
        if (best < 0 || unneeded < bestUnneeded) {
            best = static_cast<int32_t>(ur);
            bestUnneeded = unneeded;
        }
        return bestUnneeded == 0;
    };
    if (stamp == 0) {
        ForEachSetBitIn(words, from, fitEnd, [&](uint32_t ur) {
            RegisterUse computed;
            ComputeRegisterUse(ur, &computed);
            return fits(ur, computed);
        });
    } else {
        ForEachSetBitIn(words, from, fitEnd, [&](uint32_t ur) {
            RegisterUse& kept = registerUses[ur];
            if (kept.stamp != stamp) {
                ComputeRegisterUse(ur, &kept);
                kept.stamp = stamp;
            }
            return fits(ur, kept);
        });
    }
    if (best < 0) {
        ForEachSetBitIn(words, fitEnd, limit, [&](uint32_t ur) {
            best = static_cast<int32_t>(ur);
            return true;
        });
    }
    if (best < 0) return -1;
    if (extraRegisters) {
        if (best - gprs > maxTempUsed) maxTempUsed = best - gprs;
    } else if (best > maxGprUsed) {
        maxGprUsed = best;
    }
    return best;
}

void Scheduler::AssignGroupRegisters(IssueGroup* group) {
    SchedNode* members[64];
    uint32_t count = 0;
    auto add = [&](SchedNode* n) {
        for (uint32_t i = 0; i < count; ++i)
            if (members[i] == n) return;
        if (count < 64) members[count++] = n;
    };
    for (SchedNode* n : group->slot)
        if (n != nullptr) add(n);
    for (SchedNode* n = FirstNode(group->overflow); n != nullptr; n = NextNode(n)) add(n);

    const bool first = group->slot[0] != nullptr, second = group->slot[1] != nullptr;
    if (first != second) {
        SchedNode* only = first ? group->slot[0] : group->slot[1];
        if (only->tempCopy == 0 && only->group == nullptr && only->inst->ops[0].type == 1) only->inst->ops[0].type = 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        SchedNode* n = members[i];
        IRInst* inst = n->inst;
        const int32_t number = inst->ops[0].number;
        if (!HoldsGprValue(inst) || !HasFixedRegister(inst) || number < 0 || number >= regTableSize) continue;
        for (uint32_t c = 0; c < 4; ++c)
            if (HasChannel(Written(inst), c)) lastWriter[c][number] = n;
    }
    // From here until the group's registers are assigned the register
    // search may keep what it learns (see registerUses).
    if (++regCacheEpoch == 0) {
        for (int32_t r = 0; registerUses != nullptr && r < regCount; ++r) registerUses[r].stamp = 0;
        regCacheEpoch = 1;
    }
    regCacheStamp = registerUses != nullptr ? regCacheEpoch : 0;
    for (uint32_t i = 0; i < count; ++i) {
        SchedNode* n = members[i];
        IRInst* inst = n->inst;
        if (!HoldsGprValue(inst) || HasFixedRegister(inst)) continue;
        if (!Opt(45) || IsCrossBlock(inst)) {
            inst->ops[0].number = FreshRegisterNumber();
            continue;
        }
        RegisterGroup* g = n->group;
        int32_t r = g != nullptr ? g->reg : -1;
        if (r < 0) {
            uint32_t channels = kAllChannels;
            if (compiler->target->AllowsChannelRemap(inst))
                channels = g != nullptr ? FlagsWord(g->mask) : Written(inst);
            r = FindRegisterForMask(inst->ops[0].type == 1, channels);
            if (r < 0) {
                r = regTableSize++;
                if (regTableSize > regTableCapacity) {
                    const uint32_t capacity = static_cast<uint32_t>(regTableCapacity > 0 ? regTableCapacity * 2 : 4);
                    for (uint32_t c = 0; c < 4; ++c) {
                        auto* table = static_cast<SchedNode**>(PhaseArena()->Calloc(capacity, sizeof(SchedNode*)));
                        for (int32_t k = 0; k < regTableCapacity; ++k) table[k] = lastWriter[c][k];
                        lastWriter[c] = table;
                    }
                    regTableCapacity = static_cast<int32_t>(capacity);
                }
                for (uint32_t c = 0; c < 4; ++c) lastWriter[c][r] = nullptr;
            }
            if (g != nullptr) g->reg = r;
        }
        for (uint32_t c = 0; c < 4; ++c)
            if (HasChannel(Written(inst), c)) lastWriter[c][r] = n;
        if (regCacheStamp != 0 && r < regCount) registerUses[r].stamp = 0;
        inst->ops[0].number = r;
        inst->SetFlagBit(kFlagGivenRegister);
    }
    regCacheStamp = 0;
}

bool Scheduler::GroupRegisterFree(const SchedNode* n) const {
    if (!Opt(45) || n->group == nullptr || n->group->reg < 0 || n->group->reg >= regTableSize) return true;
    const int32_t r = n->group->reg;
    int32_t pending[4] = {0, 0, 0, 0};
    for (uint32_t c = 0; c < 4; ++c)
        if (const SchedNode* w = lastWriter[c][r]) pending[c] = w->pendingReaders[c];
    for (uint32_t i = 0; i < n->NumPreds(); ++i) {
        const SchedEdge* e = n->Pred(i);
        if (e->kind != kEdgeData) continue;
        const IRInst* p = e->from->inst;
        if (!HasFixedRegister(p) || p->ops[0].number != r) continue;
        for (uint32_t c = 0; c < 4; ++c)
            if (e->channels[c] != 0) --pending[c];
    }
    for (uint32_t c = 0; c < 4; ++c)
        if (HasChannel(Written(n->inst), c) && pending[c] > 0) return false;
    return true;
}

} // namespace sc
