// SSA construction. A write that leaves channels of a temporary unwritten
// first gets the register as its prior-value source where it has none.
// Phis are placed by iterated dominance frontiers for the
// registers that some block reads before writing (and for SMB, LDS and SR
// registers, and MEM when memory is read before written); then one
// iterative walk of the dominator tree renames: every general-register
// value is numbered by its instruction's id, every source is bound to the
// definition that reaches it, phi operands are filled on the edges, and
// every instruction is value-numbered in scopes that follow the walk.
// Subroutine bodies are walked from each call site: the first walk renames
// them, later walks replay their definitions, so the code after every call
// sees them. Under their options the walk forwards moves and propagates
// copies (7, 8), and hoisting follows it (19).
//
// Expects the graph as the IL translation and graph building leave it (with
// its register-use sets); leaves graph flags 0x4 and 0x8 set, sources
// bound to definitions only, and the compiler's value tables (option 9)
// for later value numbering.
//
// Not built here: the folding of IFs that value numbering finds constant
// (options 9, 11, 16) and the constant channels made explicit for a loop's
// entering values (options 9, 11), both resting on the simplifier; and the
// output records of the targets that collect output groups.

#include "sc/opt/SSA.h"

#include <initializer_list>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/core/HashTable.h"
#include "sc/core/IRInst.h"
#include "sc/core/RegTypes.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/core/ValueTables.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/Dominators.h"
#include "sc/graph/IOPacking.h"
#include "sc/opt/CopyPropagation.h"
#include "sc/opt/Hoisting.h"
#include "sc/opt/OptUtils.h"
#include "sc/opt/ScopeIndex.h"
#include "sc/opt/SparseSet.h"
#include "sc/opt/ValueNumbering.h"
#include "sc/opt/ValueRecord.h"
#include "sc/sched/ChannelLiveness.h"

namespace sc {

namespace {

constexpr uint32_t kOptValueNumbering = 9;
constexpr uint32_t kOptHoisting = 19;
constexpr uint32_t kRegTypeINC0 = 25;
constexpr uint32_t kRegTypeINC1 = 26;
constexpr uint32_t kRegTypeKN = 36;
constexpr uint32_t kRegTypeMEM = 49;
constexpr uint32_t kRegTypeTXK = 53;
constexpr uint32_t kRegTypeLDS = 86;
constexpr int32_t kEntryFrequencyLevel = 16;

Block* BlockOf(const IRInst* inst) { return static_cast<Block*>(inst->block); }

uint32_t UniverseOf(const CFG* graph) {
    uint32_t n = 0;
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        if (b->id + 1 > n) n = b->id + 1;
    return n;
}

bool FetchOrMemoryClass(int32_t c) {
    return c == 20 || c == 36 || c == 37 || c == 38 || c == 39 || c == 41 || c == 43 || c == 48 || c == 49;
}

bool IsGprDestForNumbering(const IRInst* inst) {
    return inst->DestCount() > 0 && RegTypeIsGprValue(inst->ops[0].type) && !inst->TestFlagBit(kFlagFixedOutput) &&
           !inst->TestFlagBit(kFlagGivenRegister) && inst->OpClass() != 31;
}

// A write that leaves channels of a temporary unwritten, without the
// register as its prior-value source.
bool LacksPriorValueSource(const IRInst* inst) {
    if (!inst->TestFlagBit(kFlagInBlock) || opt::IsSentinel(inst) || opt::IsPhi(inst) || inst->DestCount() == 0 ||
        inst->TestFlagBit(kFlagPriorValue) || inst->TestFlagBit(kFlagFixedOutput) || inst->OpClass() == 33)
        return false;
    const VRegInfo* reg = inst->ops[0].reg;
    if (reg == nullptr || !reg->IsTemp() || (reg->flags & VRegInfo::kFixed) != 0 ||
        !RegTypeIsGprValue(inst->ops[0].type) || static_cast<int32_t>(inst->SourceCount()) < inst->NumInputs())
        return false;
    const uint32_t mask = inst->GetDestSwizzleWord();
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> (8 * c) & 0xFF) == 1) return true;
    return false;
}

// Renaming gives every write a register of its own, so a write that leaves
// channels unwritten must name where they come from: it reads its
// destination register as the prior-value source (last), which renaming
// binds to the definition reaching it. Writes that carry no such source get
// it here; the register-use sets are then computed again, since such a
// write reads the register before it writes it (phis at the joins that the
// kept channels cross).
void AddPriorValueSources(CFG* graph) {
    Compiler* compiler = graph->compiler;
    bool added = false;
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        for (IRInst* i = opt::FirstInBlock(b); i != nullptr; i = opt::NextInBlock(b, i)) {
            if (!LacksPriorValueSource(i)) continue;
            i->AppendPriorValue(compiler);
            added = true;
        }
    }
    if (added && graph->registerUseSet != nullptr) ComputeRegisterUseSets(graph);
}

// The renaming stacks (each register's reaching definitions, each block's
// registers pushed and their saved values) and the phi placement lists are
// read only while SSA form is built. Their storage comes from the phase
// arena, which the pipeline releases after this step, rather than from the
// IR arena, which keeps all it hands out to the end of the compile. Only an
// array with no storage yet is lent; BuildSSA takes it back empty once the
// renaming walk is done.
class WalkStorage {
public:
    explicit WalkStorage(CFG* g) : graph(g), compiler(g->compiler) {}

    bool Lends() const { return compiler->phaseArena != nullptr && compiler->phaseArena != compiler->irArena; }

    void Lend() {
        if (!Lends()) return;
        ForEachArray([&](GrowArray* a) {
            if (a->data == nullptr && a->arena == compiler->irArena) a->arena = compiler->phaseArena;
        });
    }

    void TakeBack() {
        if (!Lends()) return;
        ForEachArray([&](GrowArray* a) {
            if (a->arena != compiler->phaseArena) return;
            a->data = nullptr;
            a->capacity = 0;
            a->size = 0;
            a->arena = compiler->irArena;
        });
        for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) b->phiRegisters = nullptr;
    }

    Arena* PhiListArena() const { return Lends() ? compiler->phaseArena : compiler->irArena; }

private:
    template <typename F>
    void ForEachArray(F&& f) {
        HashTable::Iterator it;
        for (it.Begin(graph->regTable->registers); !it.AtEnd(); it.Next())
            if (GrowArray* a = reinterpret_cast<VRegInfo*>(it.Current())->reachingDefs) f(a);
        for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
            for (GrowArray* a : {b->recordedRegs, b->savedValues})
                if (a != nullptr) f(a);
    }

    CFG* graph;
    Compiler* compiler;
};

// The phis at the top of a block.
template <typename F>
void ForEachPhi(Block* b, F&& f) {
    for (IRInst* i = opt::FirstInBlock(b); i != nullptr;) {
        IRInst* next = opt::NextInBlock(b, i);
        if (!opt::IsPhi(i)) break;
        if (i->TestFlagBit(kFlagInBlock)) f(i);
        i = next;
    }
}

} // namespace

// ---- Phi tests. ----

bool PhiSourcesIdentical(const IRInst* phi) {
    const uint32_t n = phi->SourceCount();
    if (n == 0) return false;
    const IRInst* first = phi->GetParm(1);
    if (first == nullptr) return false;
    for (uint32_t k = 2; k <= n; ++k)
        if (phi->GetParm(k) != first) return false;
    return true;
}

bool PhiAllOperandsDefined(const IRInst* inst) {
    for (uint32_t k = 1; k <= inst->SourceCount(); ++k)
        if (inst->GetParm(k) == nullptr) return false;
    return true;
}

IRInst* PhiUniqueSource(const IRInst* phi) {
    IRInst* unique = nullptr;
    for (uint32_t k = 1; k <= phi->SourceCount(); ++k) {
        IRInst* d = phi->GetParm(k);
        if (d == nullptr || d == phi) continue;
        if (unique != nullptr && unique != d) return nullptr;
        unique = d;
    }
    return unique;
}

bool RegisterSpansFunctions(const VRegInfo* reg) {
    // Definitions first, then uses, each compared with the first function
    // entry met.
    const Block* first = nullptr;
    bool haveFirst = false;
    for (const GrowArray* list : {reg->defs, reg->uses}) {
        if (list == nullptr) continue;
        for (uint32_t i = 0; i < list->Size(); ++i) {
            const IRInst* inst = list->PtrAt<IRInst>(i);
            if (inst == nullptr || !inst->TestFlagBit(kFlagInBlock) || inst->block == nullptr) continue;
            const Block* f = BlockOf(inst)->functionEntry;
            if (!haveFirst) {
                first = f;
                haveFirst = true;
            } else if (f != first) {
                return true;
            }
        }
    }
    return false;
}

// ---- Phi placement. ----

void PlacePhiNodes(CFG* graph, Arena* lists) {
    Arena* arena = graph->ScratchArena();
    if (lists == nullptr) lists = graph->compiler->irArena;
    const uint32_t universe = UniverseOf(graph);
    SparseSet* defining = SparseSet::Create(universe, arena);
    SparseSet* hasPhi = SparseSet::Create(universe, arena);
    SparseSet* queued = SparseSet::Create(universe, arena);
    GrowArray* work = opt::NewStack(arena);
    auto push = [&](Block* b) {
        if (queued->Contains(b->id)) return;
        work->PushBackPtr(b);
        queued->Insert(b->id);
    };

    HashTable::Iterator it;
    for (it.Begin(graph->regTable->registers); !it.AtEnd(); it.Next()) {
        auto* reg = reinterpret_cast<VRegInfo*>(it.Current());
        const bool global = reg->tempId >= 0 && graph->registerUseSet != nullptr &&
                            graph->registerUseSet->Test(static_cast<uint32_t>(reg->tempId));
        const bool always = reg->type == kRegTypeSMB || reg->type == kRegTypeLDS || reg->type == kRegTypeSR;
        const bool memory = reg->type == kRegTypeMEM && graph->memoryUsed != 0;
        if (!global && !always && !memory) continue;
        defining->Clear();
        hasPhi->Clear();
        if (reg->defs != nullptr) {
            for (uint32_t i = 0; i < reg->defs->Size(); ++i) {
                IRInst* d = reg->defs->PtrAt<IRInst>(i);
                if (d == nullptr || !d->TestFlagBit(kFlagInBlock) || d->block == nullptr) continue;
                defining->Insert(BlockOf(d)->id);
                push(BlockOf(d));
            }
        }
        int spans = -1; // computed on first need
        while (work->Size() > 0) {
            auto* x = reinterpret_cast<Block*>(work->Pop());
            queued->Remove(x->id);
            if (x->functionEntry == nullptr) continue;
            for (uint32_t f = 0; f < x->frontier->Size(); ++f) {
                Block* y = x->FrontierEntry(f);
                if (y == nullptr || hasPhi->Contains(y->id)) continue;
                if (y->phiRegisters == nullptr) y->phiRegisters = GrowArray::Create(lists);
                y->phiRegisters->PushBackPtr(reg);
                if (!defining->Contains(y->id)) {
                    defining->Insert(y->id);
                    push(y);
                }
                hasPhi->Insert(y->id);
            }
            SubrEntryBlock* entry = AsSubrEntry(x->functionEntry);
            if (entry == nullptr) continue;
            if (spans < 0) spans = RegisterSpansFunctions(reg) ? 1 : 0;
            if (spans == 0) continue;
            // A register defined in a subroutine and live elsewhere: each
            // call of it defines the register too.
            for (uint32_t i = 0; i < entry->NumCallSites(); ++i) {
                CallBlock* call = entry->CallSite(i);
                if (call == nullptr || defining->Contains(call->id)) continue;
                defining->Insert(call->id);
                push(call);
            }
        }
    }
    opt::ReleaseStack(work);
}

void InsertPhiNodes(CFG* graph, Block* block) {
    if (block->phiRegisters == nullptr) return;
    Compiler* compiler = graph->compiler;
    while (block->phiRegisters->Size() > 0) {
        auto* reg = reinterpret_cast<VRegInfo*>(block->phiRegisters->Pop());
        IRInst* phi = IRInst::Create(IROp::IR_PHI_NODE, compiler);
        phi->srcCount = static_cast<int32_t>(block->NumPreds());
        phi->SetOperandVReg(0, reg);
        if (reg->type == kRegTypeMEM) phi->SetDestSwizzleWord(kMaskOnlyX);
        reg->AddDef(phi);
        InitValueRecords(phi, compiler);
        block->PrependInst(phi);
    }
    block->flags |= kBlockPhisInserted;
}

// ---- The renaming walk. ----

namespace {

class RenameWalk {
public:
    explicit RenameWalk(CFG* g) : graph(g), compiler(g->compiler), arena(g->ScratchArena()) {}

    void Run();

private:
    bool Numbering() const { return compiler->OptFlag(kOptValueNumbering); }
    void PushScope(Block* x, HashTable* const tables[4]);
    void PopScope();
    void Enter(Block* x);
    void Instructions(Block* x);
    void Instruction(Block* x, IRInst* inst);
    // Whether the phi's sources all name one definition of the block's
    // function, which then stands for it (value numbering on).
    bool PhiReplaceable(Block* x, IRInst* phi) const;
    void FillSuccessorPhis(Block* x);
    void FillPhi(IRInst* phi, uint32_t k, Block* from);
    void Leave(Block* y);
    // The next block after X; null when the walk is over.
    Block* Next(Block* x);

    CFG* graph;
    Compiler* compiler;
    Arena* arena;
    uint32_t stamp = 0;
    // Bound of one climb up the dominators; counting the blocks on every leaf
    // made deep nesting quadratic.
    uint32_t climbLimit = 0;
    // The target collects output records (the vertex targets).
    bool collectOutputs = false;
    GrowArray* walk = nullptr;
    GrowArray* calls = nullptr;
    GrowArray* unwind = nullptr;
};

void RenameWalk::PushScope(Block* x, HashTable* const tables[4]) {
    for (uint32_t k = 0; k < 4; ++k) graph->scopeStacks[k]->PushBackPtr(tables[k]);
    graph->scopeStacks[kScopeBlocks]->PushBackPtr(x);
    ++graph->scopeLevel;
}

void RenameWalk::PopScope() {
    if (graph->scopeLevel < 0) return;
    UnsealScope(graph, graph->scopeLevel);
    for (GrowArray* s : graph->scopeStacks) s->Pop();
    --graph->scopeLevel;
}

void RenameWalk::Leave(Block* y) {
    y->PopDefs();
    if (Numbering()) PopScope();
}

void RenameWalk::Enter(Block* x) {
    if (x->idom != nullptr && !x->IsSubrEntry()) x->domDepth = x->idom->domDepth + 1;
    if (calls->Size() == 0) {
        x->callSiteIndex = -1;
    } else if (!(x->IsCall() && x->callInProgress != 0)) {
        CallBlock* top = calls->PtrAt<CallBlock>(calls->Size() - 1);
        x->callSiteIndex = top->callee != nullptr ? top->callee->CallSiteIndex(top) : -1;
    }
    if (x->visitMark == static_cast<int32_t>(stamp)) {
        // A subroutine block reached again from another call site.
        x->PushSavedDefs();
        if (Numbering()) PushScope(x, x->scopeTables);
        return;
    }
    if (Numbering()) {
        const uint32_t n = x->CountInstructions();
        MakeScopeTables(x->scopeTables, n > 0 ? n : 1, compiler);
        PushScope(x, x->scopeTables);
        if (x->IsLoopHeader() || x->IsSubrEntry()) x->scopeLevel = graph->scopeLevel;
        if (x->deferredRecords != nullptr) {
            while (x->deferredRecords->Size() > 0) x->scopeTables[kScopeIds]->Insert(x->deferredRecords->Pop());
        }
    }
    Instructions(x);
    FillSuccessorPhis(x);
}

void RenameWalk::Instructions(Block* x) {
    for (IRInst* inst = opt::FirstInBlock(x); inst != nullptr;) {
        DListNode* before = inst->prev;
        if (inst->TestFlagBit(kFlagInBlock) && !opt::IsSentinel(inst)) Instruction(x, inst);
        // Whatever the instruction became, the walk goes on with what now
        // follows its place (instructions inserted after it included).
        DListNode* n = inst->TestFlagBit(kFlagInBlock) ? inst->next : before->next;
        inst = n != nullptr && n != x->tail && n->next != nullptr ? static_cast<IRInst*>(n) : nullptr;
    }
}

bool RenameWalk::PhiReplaceable(Block* x, IRInst* phi) const {
    if (!Numbering() || graph->optCounters.valueReplacements >= compiler->limits.valueReplacements ||
        !PhiSourcesIdentical(phi))
        return false;
    const IRInst* d = phi->GetParm(1);
    return d->block != nullptr && BlockOf(d)->functionEntry == x->functionEntry;
}

void RenameWalk::Instruction(Block* x, IRInst* inst) {
    const int32_t cls = inst->OpClass();
    if (FetchOrMemoryClass(cls)) x->flags |= kBlockRenamedA | kBlockRenamedB;
    const bool phi = opt::IsPhi(inst);
    // Nothing below reads or changes what the predicate asks (the phi's
    // sources, its block's function and the replacement count) before the
    // phi is replaced or numbered.
    const bool replaceable = phi && PhiReplaceable(x, inst);
    ValueRecord* record = RecordOf(inst, compiler);
    // Numbering refreshes the record, reading its operands first. Before
    // that only copy propagation and the channel rewrite of a fetch read
    // them (ReadOperandsOnce, while the instruction is as made here); a
    // replaced phi's record is read as it stands.
    if (record == nullptr) record = ValueRecord::Create(inst, compiler, phi && replaceable);

    if (VRegInfo* reg = inst->ops[0].reg) {
        const uint32_t type = inst->ops[0].type;
        if (RegTypeIsGprValue(type)) {
            if ((reg->flags & VRegInfo::kFixed) != 0) {
                inst->ops[0].number = reg->id;
                inst->ops[0].type = 0;
                inst->SetFlagBit(kFlagGivenRegister);
            } else if (reg->IsTemp() || ((type == kRegTypeINC0 || type == kRegTypeINC1) && !inst->IsInputLoadClass() &&
                                         cls != 14 && cls != 18)) {
                inst->ops[0].number = static_cast<int32_t>(inst->Id());
                inst->ops[0].type = 0;
            }
        }
        if (type == kRegTypeKN) x->flags |= kBlockKillFetch;
        if (type == kRegTypeTXK) x->flags |= kBlockWritesTxk;
    }

    const int32_t level = graph->scopeLevel;
    if (phi) {
        inst->visitStamp = stamp;
        if (replaceable) {
            // The one definition stands for the phi. Its own record, not the
            // top of its register's stack: the register may have been
            // written again since, or the value forwarded into another
            // register.
            ValueRecord* value = RecordOf(inst->GetParm(1), compiler);
            if (VRegInfo* reg = inst->ops[0].reg; reg != nullptr && value != nullptr) {
                x->PushDef(reg, reinterpret_cast<Word>(value));
                inst->RemoveFromBlock(false, compiler);
                ++graph->optCounters.phiReplacements;
                return;
            }
        }
        if (ValueNumberInstruction(graph, level, level, &record)) return;
    } else {
        if (TryForwardMove(graph, inst, x)) return;
        BindReachingDefs(record);
        PropagateCopiesIntoSources(record, graph);
        if (cls == 36) {
            RewriteFromChannelDefs(record);
            BindReachingDefs(record);
        }
        Block* entry = x->functionEntry;
        const int32_t base = entry != nullptr && entry->IsSubrEntry() ? entry->scopeLevel : 0;
        if (ValueNumberInstruction(graph, level, level >= 0 ? base : -1, &record)) return;
        for (uint32_t s = 1; s <= inst->SourceCount(); ++s) {
            IRInst* d = record->SourceDef(s);
            inst->SetParm(s, d, false, compiler);
            if (d != nullptr && d->OpClass() >= 41 && d->OpClass() <= 43) graph->loadSourceByte = 1;
        }
    }

    if (inst->DestCount() > 0)
        if (VRegInfo* reg = inst->ops[0].reg) x->PushDef(reg, reinterpret_cast<Word>(record));
    if (IsGprDestForNumbering(inst)) inst->ops[0].number = static_cast<int32_t>(inst->Id());
    // The vertex targets record every export, with the values it exports.
    if ((cls == 18 || cls == 14) && collectOutputs) {
        uint32_t values[4] = {};
        for (uint32_t c = 0; c < 4; ++c) values[c] = static_cast<uint32_t>(record->SourceValue(1, c));
        graph->CollectOutputRecord(inst, values);
    }
}

void RenameWalk::FillPhi(IRInst* phi, uint32_t k, Block* from) {
    VRegInfo* reg = phi->ops[0].reg;
    if (reg == nullptr) return;
    ValueRecord* r = ReachingRecord(reg, from, graph);
    phi->SetOperandDef(k, r != nullptr ? r->inst : nullptr, compiler);
    SetSourceRecord(phi, k, r, compiler);
    if (IsGprDestForNumbering(phi)) phi->ops[0].number = static_cast<int32_t>(phi->Id());
}

void RenameWalk::FillSuccessorPhis(Block* x) {
    if (x->IsExit() || x->IsSubrExit()) return;
    for (uint32_t i = 0; i < x->succs->Size(); ++i) {
        Block* s = x->GetSucc(i);
        if (s == nullptr) continue;
        InsertPhiNodes(graph, s);
        const int32_t k = s->PhiOperandIndex(x);
        if (k < 1) continue;
        ForEachPhi(s, [&](IRInst* phi) { FillPhi(phi, static_cast<uint32_t>(k), x); });
    }
}

Block* RenameWalk::Next(Block* x) {
    if (x->functionEntry != nullptr && x->functionEntry->IsSubrEntry()) x->SaveDefs();
    if (CallBlock* call = AsCall(x); call != nullptr && call->callInProgress == 0 && call->callee != nullptr) {
        SubrEntryBlock* e = call->callee;
        const int32_t site = e->CallSiteIndex(call);
        const bool entryWalked = e->visitMark == static_cast<int32_t>(stamp);
        if (call->visitMark != static_cast<int32_t>(stamp) && entryWalked && site >= 0)
            ForEachPhi(e, [&](IRInst* phi) { FillPhi(phi, static_cast<uint32_t>(site + 1), call); });
        calls->PushBackPtr(call);
        call->callInProgress = 1;
        e->domDepth = 0;
        if (!entryWalked) e->MarkDominatorPathFromPartner();
        call->visitMark = static_cast<int32_t>(stamp);
        return e;
    }
    x->visitMark = static_cast<int32_t>(stamp);
    if (x->IsSubrExit() && calls->Size() > 0) {
        auto* call = reinterpret_cast<CallBlock*>(calls->Pop());
        call->callInProgress = 0;
        if (SubrEntryBlock* e = call->callee) e->callSiteIndex = e->CallSiteIndex(call);
        // The subroutine's definitions stay on the stacks for the code
        // after the call.
        if (call->HasDomChildren()) {
            Block* after = call->DomChild(0);
            after->domDepth = call->domDepth + 1;
            return after;
        }
        x = call;
    } else if (!x->IsExit() && x->HasDomChildren() && !(x->IsCall() && x->callInProgress != 0)) {
        // The others are pushed in order: the last child comes next, the
        // second one last.
        for (uint32_t i = 1; i < x->domChildren->Size(); ++i) walk->PushBackPtr(x->DomChild(i));
        return x->DomChild(0);
    }
    // A leaf: leave it and the blocks above it up to the next block's
    // immediate dominator.
    Leave(x);
    auto* next = reinterpret_cast<Block*>(walk->Pop());
    const bool last = walk->Size() == 0;
    Block* y = x->idom;
    for (uint32_t steps = 0; y != nullptr && steps < climbLimit; ++steps) {
        if (!last && next != nullptr && y == next->idom && unwind->Size() == 0) break;
        Leave(y);
        if (y->IsSubrEntry() && unwind->Size() > 0) {
            y = reinterpret_cast<Block*>(unwind->Pop())->idom;
        } else if (CallBlock* c = AsCall(y); c != nullptr && c->callee != nullptr && c->callee->exit != nullptr) {
            unwind->PushBackPtr(c);
            y = c->callee->exit;
        } else {
            y = y->idom;
        }
    }
    return last ? nullptr : next;
}

void RenameWalk::Run() {
    // The scope index lives as long as the walk, also when a fatal error
    // ends it.
    ScopeIndex index;
    struct Detach {
        CFG* graph;
        ~Detach() { graph->scopeIndex = nullptr; }
    } detach{graph};
    if (Numbering()) graph->scopeIndex = &index;
    stamp = graph->NewVisitEpoch();
    graph->useCountBase += 5 * compiler->instructionIdCounter;
    graph->loadSourceByte = 0;
    Block* entry = graph->entry;
    entry->domDepth = 0;
    entry->level = kEntryFrequencyLevel;
    walk = opt::NewStack(arena);
    calls = opt::NewStack(arena);
    unwind = opt::NewStack(arena);
    walk->PushBackPtr(entry); // the bottom sentinel
    graph->scopeLevel = -1;
    if (Numbering()) {
        compiler->MakeValueTables(&ExpressionKeyEqual, &ExpressionKeyHash);
        if (compiler->target != nullptr) {
            compiler->target->RegisterInlineLiterals(compiler);
            compiler->target->RegisterInlineLiteralsB(compiler);
        }
        AddInitialValueInfos(compiler);
    }
    for (GrowArray*& s : graph->scopeStacks) s = GrowArray::Create(arena);
    collectOutputs = compiler->target != nullptr && compiler->target->Capability69();
    if (collectOutputs)
        for (GrowArray*& g : graph->outputGroups) g = GrowArray::Create(compiler->irArena);

    // Every block is entered at most once per call site that reaches it.
    const uint32_t blocks = graph->BlockCount();
    climbLimit = 4 * blocks + 4;
    const uint64_t limit = 64ull * (blocks + 1) * (blocks + 1);
    Block* x = entry;
    for (uint64_t steps = 0; x != nullptr && steps < limit; ++steps) {
        Enter(x);
        x = Next(x);
    }

    for (GrowArray*& s : graph->scopeStacks) {
        opt::ReleaseStack(s);
        s = nullptr;
    }
    graph->scopeLevel = -1;
    if (collectOutputs) {
        graph->RenumberOutputGroup(kOutputGroupColor, graph->outputGroups[kOutputListColor]);
        if (compiler->OptFlag(75))
            PackOutputsToVec4(graph, kOutputGroupTexture, graph->outputGroups[kOutputListGeneric]);
    }
    opt::ReleaseStack(unwind);
    opt::ReleaseStack(calls);
    opt::ReleaseStack(walk);
    graph->flags |= kGraphSSAForm | kGraphSSA;
    graph->NormalizeBlockRange(graph->entry, graph->exit);
}

} // namespace

void RenameAndNumberValues(CFG* graph) { RenameWalk(graph).Run(); }

void BuildSSA(CFG* graph) {
    Compiler* compiler = graph->compiler;
    InstallValueRecordServices(compiler);
    graph->RemoveUnreachableBlocks();
    AddPriorValueSources(graph);
    ComputeDominators(graph);
    for (Block* b = graph->exit; b != nullptr; b = b->idom) b->flags |= kBlockDominatesExit;
    WalkStorage storage(graph);
    storage.Lend();
    PlacePhiNodes(graph, storage.PhiListArena());
    if (graph->registerUseSet != nullptr) graph->registerUseSet->ClearAll();
    RenameAndNumberValues(graph);
    // Before the register table is emptied (DetachSources): it lists the
    // registers whose stacks were lent.
    storage.TakeBack();
    if (compiler->OptFlag(kOptHoisting)) {
        graph->ComputeFrequencyLevels();
        HoistByFrequency(graph);
    }
    graph->DetachSources();
    if (compiler->target != nullptr) compiler->target->PrepareSSA(graph, compiler);
}

} // namespace sc
