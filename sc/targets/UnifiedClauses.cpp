// Clause partition of the unified targets, run by register allocation after
// spill code or copies were added: every ALU clause ends before its 33rd
// group or once it holds 128 slots, every fetch clause after 8 fetches, and
// ALU code after fetches opens a clause. Index-register loads that a clause
// reads through but no longer holds are issued again in it, constant
// bindings likewise; clause temporaries and previous-group results read
// outside the clause that wrote them are given general registers again.
// Answers the number of allocation nodes made.

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpTableRow.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/ChannelLiveness.h"
#include "sc/sched/InstGroups.h"
#include "sc/sched/InterferenceGraph.h"
#include "sc/targets/OpTables.h"
#include "sc/targets/UnifiedTarget.h"

namespace sc {

namespace {

// The group and slot limits are tested with the arriving group already counted, so that group
// opens the next clause instead of closing the running one. The fetch limit is tested with
// "greater than", so an eighth fetch still fits and a ninth starts anew.
constexpr int32_t kClauseGroups = 32;
constexpr int32_t kClauseSlots = 128;
constexpr int32_t kFetchClauseEntries = 8;
constexpr uint32_t kIssueClassReduction = 3;

bool InBlock(const IRInst* i) { return i->TestFlagBit(kFlagInBlock); }

// Only the group's first instruction is asked. Classes 48 and 49 count as fetches here, so they
// end an ALU run and take up fetch entries, not slots.
bool IsFetchGroupHead(const IRInst* i) {
    const int32_t c = i->OpClass();
    return c == 38 || c == 36 || c == 20 || c == 37 || c == 48 || c == 49 || c == 39 || c == 41 || c == 43 ||
           i->Opcode() == Op(IROp::CB_LOAD);
}

bool IsAluSlotClass(int32_t c) {
    return c == 6 || c == 7 || c == 8 || c == 11 || (c >= 15 && c <= 19) || c == 21 || c == 22 || (c >= 51 && c <= 54);
}

// Sentinels and the definitions that occupy no slot are passed over.
bool IsPassedOver(const IRInst* i) {
    const int32_t c = i->OpClass();
    if (c == 29 || c == 30) return true;
    // The conditional covers both class tests: classes 31 to 34 and 45 are passed over unless
    // their register type is kRegTypeCK; other classes are kept.
    return (c >= 31 && c <= 34) || c == 45 ? i->ops[0].type != kRegTypeCK : false;
}

template <typename F>
void ForEachMember(IRInst* first, F&& f) {
    // An instruction that is not in the block is skipped without ending the group; the group ends
    // at the first instruction lacking the grouped flag.
    for (IRInst* i = first; i != nullptr; i = i->Next()) {
        if (InBlock(i)) f(i);
        if (!i->TestFlagBit(kFlagGroupedWithNext)) break;
    }
}

bool GroupOpensClause(IRInst* first) {
    bool opens = false;
    ForEachMember(first, [&](IRInst* i) { opens = opens || i->TestFlagBit(kFlagOpensPhase); });
    return opens;
}

int32_t GroupSlots(IRInst* first) {
    int32_t slots = 0;
    ForEachMember(first, [&](IRInst* i) {
        if (i->TestFlagBit(kFlagPseudo16) || !IsAluSlotClass(i->OpClass())) return;
        const OpTableRow* row = OpTableRowOf(OpTableC(), kUnifiedOpTableRows, i->Opcode());
        // A reduction fills four slots and other ALU work one, also when the opcode has no table
        // row. A reduction grouped with one scalar operation thus counts 5.
        slots += row != nullptr && row->issueClass == kIssueClassReduction ? 4 : 1;
    });
    return slots;
}

// The groups of a block, in order, without the passed-over ones.
template <typename F>
void ForEachGroup(Block* b, F&& f) {
    for (IRInst* first = b->FirstInst(); first != nullptr;) {
        IRInst* last = GroupLastInstruction(first);
        // The successor is taken before the callback runs, so instructions the callback inserts in
        // front of the group are not visited in this walk.
        IRInst* after = last->Next();
        if (InBlock(first) && !IsPassedOver(first)) f(first);
        first = after;
    }
}

} // namespace

// Counts groups, slots and fetches afresh in each block and marks the groups where a limit forces
// a new clause. Starts that are already marked stay and restart the ALU counts.
void UnifiedTarget::MarkClauseStarts(CFG* cfg, Compiler* compiler) {
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        // Headers get no new starts here, though the two later walks do visit them.
        if (b->IsIfHeader() || b->IsLoopHeader()) continue;
        int32_t groups = 0, slots = 0, fetches = 0;
        bool afterFetch = false;
        bool runHasStart = false;
        ForEachGroup(b, [&](IRInst* first) {
            if (!IsFetchGroupHead(first)) {
                if (GroupOpensClause(first)) {
                    groups = 1;
                    slots = 0;
                } else if (afterFetch) {
                    // ALU code cannot continue a fetch clause, so the first ALU group behind a
                    // fetch opens its own.
                    first->SetFlagBit(kFlagOpensPhase);
                    groups = 1;
                    slots = 0;
                } else {
                    ++groups;
                }
                const int32_t own = GroupSlots(first);
                slots += own;
                fetches = 0;
                afterFetch = false;
                runHasStart = false;
                // With 31 groups counted, the next makes 32 and opens a clause. With 125 slots
                // counted, a group of 4 makes 129 and opens one too, starting the new clause at 4
                // slots.
                if (groups >= kClauseGroups || slots >= kClauseSlots) {
                    // This has to precede setting the flag: CheckGroup returns early for a group
                    // that already opens a clause, and the reads crossing the new break would go
                    // unmarked.
                    CheckGroup(first, compiler);
                    first->SetFlagBit(kFlagOpensPhase);
                    // The group that opens the clause brings its slots along.
                    groups = 0;
                    slots = own;
                }
                return;
            }
            groups = slots = 0;
            ++fetches;
            if (fetches > kFetchClauseEntries) {
                first->SetFlagBit(kFlagOpensPhase);
                fetches = 1;
            }
            if (GroupOpensClause(first)) runHasStart = true;
            // Each run of fetches needs a start of its own; the first fetch gets it unless it
            // already carries one.
            if (!runHasStart) {
                first->SetFlagBit(kFlagOpensPhase);
                runHasStart = true;
            }
            afterFetch = true;
        });
    }
}

// A fresh visit epoch stands for the running clause, renewed at each block top and each clause
// start. A load or binding stamped with the current epoch counts as held; a read through any other
// gets a copy of both the definition and its projection just before the reading group.
void UnifiedTarget::RebindClauseState(CFG* cfg, Compiler* compiler) {
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        uint32_t clause = cfg->NewVisitEpoch();
        // Loads and bindings made for the running clause, and those it holds.
        ForEachGroup(b, [&](IRInst* first) {
            if (GroupOpensClause(first)) clause = cfg->NewVisitEpoch();
            ForEachMember(first, [&](IRInst* m) {
                for (uint32_t k = 1; k <= m->SourceCount(); ++k) {
                    IRInst* p = m->GetParm(k);
                    if (p == nullptr || p->OpClass() != 27) continue;
                    IRInst* held = p->GetParm(1);
                    if (held == nullptr) continue;
                    const bool index = p->IsProjectionOfIndexType() && held->OpClass() == 6;
                    const bool constant = p->IsProjectionType73() && held->IsMemInitType74();
                    if (!index && !constant) continue;
                    // The clause already holds what this read goes through.
                    if (held->visitStamp == clause && (!InBlock(held) || held->block == b)) continue;
                    IRInst* again = held->Clone(compiler, false);
                    // The copies must form groups of their own; a grouped flag left on either
                    // would join it to the instruction behind it.
                    again->ClearFlagBit(kFlagGroupedWithNext);
                    again->ClearFlagBit(kFlagOpensPhase);
                    IRInst* view = p->Clone(compiler, false);
                    view->ClearFlagBit(kFlagGroupedWithNext);
                    view->SetOperandDef(1, again, compiler);
                    // CheckGroup examines the group directly in front of this one, so it has to
                    // run before the copies are inserted there.
                    CheckGroup(first, compiler);
                    b->InsertInstBefore(first, again);
                    b->InsertInstBefore(first, view);
                    // Left on the reader, the start would put the load in the preceding clause,
                    // where its readers could not use it. A constant binding does not move the
                    // start.
                    if (index && GroupOpensClause(first)) {
                        // The load opens the clause in front of its readers.
                        ForEachMember(first, [](IRInst* x) { x->ClearFlagBit(kFlagOpensPhase); });
                        again->SetFlagBit(kFlagOpensPhase);
                    }
                    // The walk has already passed this position, so the copy is stamped by hand.
                    again->visitStamp = clause;
                    m->SetOperandDef(k, view, compiler);
                }
                // Stamped only after the member's own sources are handled, so a load serves the
                // members behind it, not those before.
                if (m->OpClass() == 6 || m->IsMemInitType74()) m->visitStamp = clause;
            });
        });
    }
}

// Finds values whose node class confines them to a clause (2) or to the next group (3) but which
// are read beyond that, and gives each a new node number for the allocator to colour.
uint32_t UnifiedTarget::MoveClauseLocalValues(CFG* cfg, Compiler* /*compiler*/) {
    InterferenceGraph* graph = cfg->interference;
    uint32_t made = 0;
    auto classOf = [&](const IRInst* d) {
        const int32_t n = d->ops[0].number;
        // The answer -1 matches neither class, so a value without a table entry is left alone.
        return n >= 0 && n < cfg->tableCapacity && cfg->nodeClass != nullptr ? cfg->nodeClass[n] : -1;
    };
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        uint32_t clause = cfg->NewVisitEpoch();
        IRInst* previous = nullptr;
        ForEachGroup(b, [&](IRInst* first) {
            const bool opens = GroupOpensClause(first);
            if (opens) clause = cfg->NewVisitEpoch();
            ForEachMember(first, [&](IRInst* m) {
                const uint32_t n = m->SourceCount();
                for (uint32_t k = 1; k <= n; ++k) {
                    IRInst* d = m->GetParm(k);
                    if (d == nullptr) continue;
                    const uint32_t read = Swizzle::ComponentsRead(m->GetSwizzleWord(k));
                    for (uint32_t c = 0; c < 4; ++c) {
                        // The prior-value source is the last one; all four of its channels are
                        // followed, whatever its swizzle reads.
                        if ((read >> (8 * c) & 0xFF) == 0 && !(k == n && m->TestFlagBit(kFlagPriorValue))) continue;
                        uint32_t channel = c;
                        IRInst* p = FindChannelDef(d, c, &channel);
                        if (p == nullptr || !p->HasAllocatableDest() || !p->TestFlagBit(kFlagGivenRegister)) continue;
                        const int32_t cls = classOf(p);
                        // Class 2 fails once the writer's stamp is from another clause. Class 3
                        // fails if the reading group opens a clause, is the first visited in its
                        // block, or does not directly follow the writer's group among those
                        // visited.
                        const bool local =
                            (cls == 2 && p->visitStamp != clause) ||
                            (cls == 3 && (opens || previous == nullptr || !IsInInstructionGroup(p, previous)));
                        if (!local) continue;
                        p->ops[0].number = static_cast<int32_t>(
                            graph != nullptr ? graph->NewTempNode() : static_cast<uint32_t>(cfg->NewTempNode()));
                        // Clearing the flag makes later reads of the same definition skip it, so
                        // it is renumbered and counted once.
                        p->ClearFlagBit(kFlagGivenRegister);
                        ++made;
                    }
                }
            });
            // Stamps are set after all reads of the group, since a group reads before it writes: a
            // class 2 value written in the same group does not count as available to it.
            ForEachMember(first, [&](IRInst* m) { m->visitStamp = clause; });
            previous = first;
        });
    }
    return made;
}

// The order matters. Both later steps recognise clauses by the start flags, and the copies
// inserted by RebindClauseState can move a start or separate a writer from its reader, which
// MoveClauseLocalValues must see. CoalesceRegisters adds as many graph nodes as this returns
// before it rebuilds interference.
uint32_t UnifiedTarget::PartitionClauses(CFGBase* cfgBase, Compiler* compiler) {
    CFG* cfg = static_cast<CFG*>(cfgBase);
    MarkClauseStarts(cfg, compiler);
    RebindClauseState(cfg, compiler);
    return MoveClauseLocalValues(cfg, compiler);
}

} // namespace sc
