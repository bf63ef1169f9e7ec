// Register allocation hooks of the unified targets. Their ALU instructions
// issue in groups whose members read together and write together, their
// fetches, data-share accesses, stores and exports read every input from one
// register, and their clause temporaries and previous-group results live
// only inside one ALU clause. On top of the allocator's interference and
// coalescing (which keep partial-write chains in one register) this adds:
// clause starts counted while interference is built, moves read by the very
// next group kept as they are, the inputs of a fetch or export merged into
// one register or given a copy, clause repair after such copies, the mark of
// groups whose reads cross a new clause break, and the redundant-move test
// after allocation.

#include <bit>

#include "sc/core/Compiler.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/ChannelLiveness.h"
#include "sc/sched/InstGroups.h"
#include "sc/sched/InterferenceGraph.h"
#include "sc/sched/RegisterAllocator.h"
#include "sc/targets/UnifiedTarget.h"

namespace sc {

namespace {

constexpr uint32_t kFlagClauseMarkedGroup = 36; // a group whose reads cross a clause break
constexpr uint32_t kFlagClauseBreakCopy = 37;   // a copy made for such a read
constexpr uint32_t kFlagGroupCopy = 31;         // 0x80000000: a copy of a fetch or export input
constexpr uint32_t kOperandCrossesBreak = 4;
constexpr uint32_t kMaskNotWritten = 1;

bool IsPhi(const IRInst* inst) { return inst->Opcode() == Op(IROp::IR_PHI_NODE); }
bool InBlock(const IRInst* inst) { return inst->TestFlagBit(kFlagInBlock); }
bool OpensClause(const IRInst* inst) { return inst->TestFlagBit(kFlagOpensPhase); }

bool IsAluWorkClass(int32_t c) {
    return c == 6 || c == 7 || c == 8 || c == 11 || (c >= 15 && c <= 19) || c == 21 || c == 22;
}
bool IsDataShareClass(int32_t c) { return c == 48 || c == 49; }
bool IsSingleMemoryClass(int32_t c) {
    return c == 20 || c == 36 || c == 37 || c == 38 || c == 39 || c == 41 || c == 43 || c == 48 || c == 49;
}
// Instructions that read each input from a single register.
bool ReadsInputsFromOneRegister(int32_t c) {
    return c == 38 || c == 36 || c == 20 || c == 37 || c == 48 || c == 49 || c == 39 || c == 18 || c == 14;
}

// A definition whose value lives in a general register.
bool IsGprValue(const IRInst* d) {
    return d != nullptr && RegTypeIsGprValue(d->ops[0].type) && !d->TestFlagBit(kFlagFixedOutput) && d->OpClass() != 31;
}

// The members of the group that starts at first (in-block members only).
template <typename F>
void ForEachMember(IRInst* first, F&& f) {
    for (IRInst* i = first; i != nullptr; i = i->Next()) {
        if (InBlock(i)) f(i);
        if (!i->TestFlagBit(kFlagGroupedWithNext)) break;
    }
}

bool GroupHas(IRInst* first, bool (*test)(const IRInst*)) {
    bool found = false;
    ForEachMember(first, [&](IRInst* i) { found = found || test(i); });
    return found;
}

// A member doing ALU work or accessing the data share.
bool IsClauseWork(const IRInst* i) { return IsAluWorkClass(i->OpClass()) || IsDataShareClass(i->OpClass()); }

// The first instruction of the group before the one that starts at first;
// null at the top of the block.
IRInst* PreviousGroup(IRInst* first) {
    IRInst* p = first->Prev();
    return p != nullptr ? GroupFirstInstruction(p) : nullptr;
}

// Whether a member of the group that starts at first writes channel c of d.
bool GroupWrites(IRInst* first, const IRInst* d, uint32_t c) {
    bool writes = false;
    ForEachMember(first, [&](IRInst* i) { writes = writes || (i == d && i->ops[0].Byte(c) != kMaskNotWritten); });
    return writes;
}

// Source k of inst reads channel c through its swizzle; in increasing
// order, visiting only the channels read.
template <typename F>
void ForEachReadChannel(const IRInst* inst, uint32_t k, F&& f) {
    const uint32_t read = Swizzle::ComponentsRead(inst->GetSwizzleWord(k));
    // Bit c for a non-zero byte c (ComponentsRead sets only their low bits).
    for (uint32_t channels = (read | read >> 7 | read >> 14 | read >> 21) & 0xFu; channels != 0;
         channels &= channels - 1)
        f(static_cast<uint32_t>(std::countr_zero(channels)));
}

// The plain (not prior-value) sources of inst.
uint32_t PlainSources(const IRInst* inst) {
    const uint32_t n = inst->SourceCount();
    return inst->TestFlagBit(kFlagPriorValue) && n > 0 ? n - 1 : n;
}

// ---- Liveness. ----

struct LivenessNodes {
    InterferenceGraph* graph;
    bool representatives;

    // The bit number of a definition's node: its representative when asked
    // for, the number it carries otherwise.
    int32_t Of(const IRInst* d) const {
        const int32_t n = d->ops[0].number;
        if (!representatives || graph == nullptr || !graph->HasNode(d)) return n;
        return static_cast<int32_t>(graph->Representative(static_cast<uint32_t>(n), true));
    }
};

// Members whose reads and writes count: in the block, not a phi, a block
// sentinel or a MIX, and taking part in register accounting.
bool CountsForLiveness(const IRInst* i) {
    const int32_t c = i->OpClass();
    return InBlock(i) && !IsPhi(i) && c != 29 && c != 30 && c != 24 && !i->TestFlagBit(kFlagPseudo16);
}

bool IsMemberOf(const IRInst* d, IRInst* first, const IRInst* last) {
    for (IRInst* i = first;; i = i->Next()) {
        if (i == d) return true;
        if (i == last) return false;
    }
}

// Reads before writes within a group: everything the group reads comes from
// before it, so what one member writes and another reads inside the group
// is never live.
void UnifiedLocalSets(Block* b, BlockLiveSets* sets, void* context) {
    const LivenessNodes& nodes = *static_cast<const LivenessNodes*>(context);
    for (IRInst* first = b->FirstInst(); first != nullptr && first != b->tail;) {
        IRInst* last = GroupLastInstruction(first);
        IRInst* after = last->Next();
        if (!IsPhi(first)) {
            for (IRInst* m = first;; m = m->Next()) {
                const uint32_t sources = CountsForLiveness(m) ? PlainSources(m) : 0;
                for (uint32_t k = 1; k <= sources; ++k) {
                    IRInst* d = m->GetParm(k);
                    if (d == nullptr || !d->HasAllocatableDest()) continue;
                    // Most channels read are written by d itself, placed:
                    // FindChannelDef's first step answers d, so whether d
                    // is a member and its node are found once per source.
                    const bool placed = d->TestFlagBit(kFlagInBlock);
                    bool known = false;
                    bool member = false;
                    int32_t own = 0;
                    ForEachReadChannel(m, k, [&](uint32_t c) {
                        if (placed && d->ops[0].Byte(c) == 0) {
                            if (!known) {
                                member = IsMemberOf(d, first, last);
                                own = member ? 0 : nodes.Of(d);
                                known = true;
                            }
                            if (!member) sets->AddUse(own, c);
                            return;
                        }
                        uint32_t channel = c;
                        const IRInst* p = FindChannelDef(d, c, &channel);
                        if (p == nullptr || !p->HasAllocatableDest() || IsMemberOf(p, first, last)) return;
                        const int32_t n = nodes.Of(p);
                        sets->AddUse(n, channel);
                    });
                }
                if (m == last) break;
            }
            for (IRInst* m = first;; m = m->Next()) {
                if (CountsForLiveness(m) && m->HasAllocatableDest()) {
                    const int32_t n = nodes.Of(m);
                    for (uint32_t c = 0; c < 4; ++c)
                        if (m->ops[0].Byte(c) != kMaskNotWritten) sets->AddKill(n, c);
                }
                if (m == last) break;
            }
        }
        first = after;
    }
}

} // namespace

bool UnifiedTarget::ComputeChannelLiveness(InterferenceGraph* graph, CFGBase* cfg, int32_t flag, Compiler*) {
    LivenessNodes nodes{graph, flag != 0};
    return SolveChannelLiveness(static_cast<CFG*>(cfg), UnifiedLocalSets, &nodes);
}

bool UnifiedTarget::NeedsClauseBreak(const IRInst* inst) const {
    return inst != nullptr && inst->Opcode() == Op(IROp::IR_ENTRY);
}

bool UnifiedTarget::IsGroupMember(const IRInst* inst) const { return NeedsClauseBreak(inst); }

void UnifiedTarget::CheckGroup(IRInst* inst, Compiler* compiler) {
    if (inst == nullptr) return;
    IRInst* first = GroupFirstInstruction(inst);
    IRInst* before = first->Opcode() == Op(IROp::IR_ENTRY) ? first : PreviousGroup(first);
    if (before == nullptr || !GroupHas(before, IsClauseWork)) return;
    if (before->TestFlagBit(kFlagClauseBreakCopy) || GroupHas(first, OpensClause)) return;
    if (first->TestFlagBit(kFlagClauseMarkedGroup)) return;
    const CFG* graph = CFG::Of(compiler);
    const uint32_t idBound = graph != nullptr ? compiler->instructionIdCounter : 0xFFFFFFFFu;
    ForEachMember(first, [&](IRInst* m) {
        if (m->Id() >= idBound) return;
        for (uint32_t k = 1; k <= PlainSources(m); ++k) {
            IROperand* o = m->GetOperand(k);
            IRInst* d = o != nullptr ? o->def : nullptr;
            if (!IsGprValue(d)) continue;
            bool crosses = false;
            ForEachReadChannel(m, k, [&](uint32_t c) {
                uint32_t channel = c;
                const IRInst* p = FindChannelDef(d, c, &channel);
                if (IsGprValue(p) && IsInInstructionGroup(p, before)) crosses = true;
            });
            if (!crosses) continue;
            first->SetFlagBit(kFlagClauseMarkedGroup);
            o->modifiers |= kOperandCrossesBreak;
        }
    });
}

bool UnifiedTarget::IsCoalescableMove(const IRInst* move, CFGBase* cfgBase) {
    const CFG* cfg = static_cast<const CFG*>(cfgBase);
    if (move == nullptr || move->OpClass() != 21 || !IsPlainMove(move) || move->TestFlagBit(kFlagFixedOutput) ||
        move->ops[0].type == kRegTypeSR || !move->HasAllocatableDest())
        return false;
    const int32_t reg = cfg->GetAllocatedDestRegister(move);
    IRInst* d = move->GetParm(1);
    if (d == nullptr) return false;
    bool same = true;
    ForEachReadChannel(move, 1, [&](uint32_t c) {
        uint32_t channel = c;
        const IRInst* p = FindChannelDef(d, c, &channel);
        if (p == nullptr) p = d;
        if (p->OpClass() == 31) return;
        if (!IsGprValue(p) || cfg->GetAllocatedDestRegister(p) != reg) same = false;
    });
    return same;
}

uint32_t UnifiedTarget::BuildInterference(InterferenceGraph* graph, CFGBase* cfgBase, bool compress,
                                          Compiler* compiler) {
    CFG* cfg = static_cast<CFG*>(cfgBase);
    BuildInterferenceDefault(this, graph, cfg, compress, compiler);
    cfg->clauseStarts = 0;
    Block** order = cfg->GetDfsOrder();
    for (uint32_t bi = 1; bi <= cfg->orderLength; ++bi) {
        Block* b = order[bi];
        const bool footer = b->IsIfFooter() || b->IsPostLoopFooter();
        for (IRInst* first = b->FirstInst(); first != nullptr;) {
            // One walk over the members finds the group's end, whether it
            // opens a clause and marks its phis (those of loop headers and
            // plain blocks are not spilled again): the marks change neither.
            IRInst* last = first;
            bool opens = false;
            for (IRInst* i = first;;) {
                if (InBlock(i)) {
                    opens = opens || OpensClause(i);
                    if (!footer && IsPhi(i)) i->SetFlagBit(kFlagNoSpill);
                }
                last = i;
                IRInst* next = i->TestFlagBit(kFlagGroupedWithNext) ? i->Next() : nullptr;
                if (next == nullptr) break;
                i = next;
            }
            IRInst* after = last->Next();
            // Clause starts: an ALU or data-share group that opens one, or a
            // single memory access that does.
            if (opens && (GroupHas(first, IsClauseWork) || (first == last && IsSingleMemoryClass(first->OpClass()))))
                ++cfg->clauseStarts;
            // A move whose result the very next group reads keeps its place:
            // coalescing it away would move that read one group further back.
            if (!opens) {
                // Found at the first move read: most groups read none.
                IRInst* previous = nullptr;
                bool found = false;
                ForEachMember(first, [&](IRInst* m) {
                    if (IsPhi(m)) return;
                    for (uint32_t k = 1; k <= PlainSources(m); ++k) {
                        IRInst* d = m->GetParm(k);
                        if (d == nullptr || d->OpClass() != 21 || !InBlock(d)) continue;
                        if (!found) {
                            previous = PreviousGroup(first);
                            found = true;
                        }
                        if (previous == nullptr) return;
                        ForEachReadChannel(m, k, [&](uint32_t c) {
                            if (GroupWrites(previous, d, c)) d->SetFlagBit(kFlagAllocatorCopy);
                        });
                    }
                });
            }
            first = after;
        }
    }
    return 1;
}

void UnifiedTarget::CoalesceRegisters(InterferenceGraph* graph, CFGBase* cfgBase, bool conservative, GrowArray* parked1,
                                      GrowArray* parked2, Block** order, Compiler* compiler) {
    CFG* cfg = static_cast<CFG*>(cfgBase);
    // Moves, partial-write chains and the passes until nothing merges.
    RunCoalescing(this, graph, cfg, conservative, parked1, parked2, order, compiler);

    // The inputs of fetches, data-share accesses, stores and exports: one
    // register each, or a copy into one.
    struct Read {
        IRInst* inst;
        uint32_t source;
    };
    GrowArray* copies = GrowArray::Create(cfg->ScratchArena());
    bool merged = false;
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) {
            if (!InBlock(i) || !ReadsInputsFromOneRegister(i->OpClass())) continue;
            const int32_t inputs = i->NumInputs();
            for (int32_t k = 1; k <= inputs; ++k) {
                const uint32_t uk = static_cast<uint32_t>(k);
                if (!IsGprValue(i->GetParm(uk))) continue;
                // The producers of the channels read.
                int64_t producers[4] = {-1, -1, -1, -1};
                uint32_t count = 0;
                bool other = false;
                ForEachReadChannel(i, uk, [&](uint32_t c) {
                    uint32_t channel = c;
                    const IRInst* p = FindChannelDef(i->GetParm(uk), c, &channel);
                    if (p == nullptr || p->OpClass() == 31) return;
                    if (!graph->HasNode(p)) {
                        other = true;
                        return;
                    }
                    producers[count++] = graph->Representative(static_cast<uint32_t>(p->ops[0].number), true);
                });
                bool distinct = false;
                for (uint32_t a = 1; a < count; ++a) distinct = distinct || producers[a] != producers[0];
                if (!distinct && !other) continue;
                if (!other && graph->CanCoalesceSources(i, uk, conservative, true)) {
                    for (uint32_t a = 1; a < count; ++a) {
                        const uint32_t x = graph->Representative(static_cast<uint32_t>(producers[0]), true);
                        const uint32_t y = graph->Representative(static_cast<uint32_t>(producers[a]), true);
                        if (x != y && graph->TryCoalesce(x < y ? x : y, x < y ? y : x)) merged = true;
                    }
                } else {
                    Read* r = static_cast<Read*>(cfg->ScratchArena()->Malloc(sizeof(Read)));
                    *r = Read{i, uk};
                    copies->PushBackPtr(r);
                }
            }
        }
    }
    if (copies->Size() > 0) {
        graph->AddNodes(copies->Size());
        for (uint32_t n = copies->Size(); n > 0; --n) {
            const Read* r = copies->PtrAt<Read>(n - 1);
            IRInst* value = r->inst->GetParm(r->source);
            IRInst* copy = graph->InsertGroupCopy(r->inst, value);
            copy->SetDestSwizzleWord(
                ChannelFlags::ToWriteMask(Swizzle::ComponentsRead(r->inst->GetSwizzleWord(r->source))));
            copy->SetSwizzleWord(1, kSwizzleIdentity);
            copy->SetFlagBit(kFlagNoSpill);
            copy->SetFlagBit(kFlagGroupCopy);
            r->inst->SetParm(r->source, copy, false, compiler);
            r->inst->SetSwizzleWord(r->source, r->inst->GetSwizzleWord(r->source));
        }
        const uint32_t added = PartitionClauses(cfg, compiler);
        if (added > 0) graph->AddNodes(added);
        graph->ResetDegrees();
        graph->ClearEdges();
        FreeLivenessSets(cfg);
        ComputeChannelLiveness(graph, cfg, 1, compiler);
        BuildInterference(graph, cfg, true, compiler);
    } else if (merged) {
        graph->ResetDegrees();
        graph->ClearEdges();
        BuildInterference(graph, cfg, false, compiler);
    }
}

} // namespace sc
