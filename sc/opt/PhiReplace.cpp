// Out-of-SSA phi replacement. For each block B, the phi operands of B's
// edge into its join (the last successor with several predecessors; for a
// CALL block, its subroutine entry) form one parallel copy, sequenced so
// that no copy overwrites a value a later one reads (ParallelCopy). The
// copies are MOV_Vs into the phis' registers at the end of B; for the exit
// edge of a loop they go to the ends of the loop header's entering and
// back-edge blocks, for a BREAK to the end of the block before it. A
// cycle's temporary is copied where the edge's copies go, before them, in
// each such block.
//
// Runs after scheduling; the phis stay (graph flag 0x4 is cleared, 0x40
// set) and the register allocator gives each phi and its copies one
// register. Locations of the instructions taking part live in their visit
// stamps, above the graph's pass stamp, so one block's table is
// forgotten by raising the stamp.

#include "sc/opt/PhiReplace.h"

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/RegTypes.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/opt/OptUtils.h"
#include "sc/opt/ParallelCopy.h"
#include "sc/sched/FetchModel.h"
#include "sc/sched/InstGroups.h"

namespace sc {

namespace {

constexpr uint32_t kOptGroupPartialCopies = 59;
constexpr uint32_t kTargetGroupsPhiCopies = 0x20000000;
constexpr uint32_t kRegTypeMEM = 49;
constexpr uint32_t kAllWritten = 0;
constexpr uint32_t kMaxTargets = 2;

uint32_t Byte(uint32_t word, uint32_t c) { return word >> (8 * c) & 0xFF; }

bool WritesW(uint32_t mask) { return Byte(mask, 3) != 1; }

bool MasksDisjoint(uint32_t a, uint32_t b) {
    for (uint32_t c = 0; c < 4; ++c)
        if (Byte(a, c) != 1 && Byte(b, c) != 1) return false;
    return true;
}

Block* FirstPred(const Block* b) {
    for (uint32_t i = 0; i < b->preds->Size(); ++i)
        if (Block* p = b->GetPred(i)) return p;
    return nullptr;
}

Block* SecondPred(const Block* b) {
    bool seen = false;
    for (uint32_t i = 0; i < b->preds->Size(); ++i)
        if (Block* p = b->GetPred(i)) {
            if (seen) return p;
            seen = true;
        }
    return nullptr;
}

Block* FirstSucc(const Block* b) {
    for (uint32_t i = 0; i < b->succs->Size(); ++i)
        if (Block* s = b->GetSucc(i)) return s;
    return nullptr;
}

class EdgeCopies : public CopySequencerSink {
public:
    EdgeCopies(CFG* g, Arena* arena) : graph(g), compiler(g->compiler) {
        for (GrowArray*& t : tables) t = GrowArray::Create(arena);
        keys = GrowArray::Create(arena);
        phis = GrowArray::Create(arena);
    }

    void Begin(uint32_t targetCount, Block* const* targetBlocks) {
        for (GrowArray* t : tables) t->size = 0;
        keys->size = 0;
        phis->size = 0;
        targets = targetCount;
        for (uint32_t i = 0; i < targetCount; ++i) blocks[i] = targetBlocks[i];
        base = graph->visitEpoch;
    }

    // The location of an instruction, given on first use.
    uint32_t LocationOf(IRInst* inst) {
        const uint32_t n = tables[0]->Size();
        if (inst->visitStamp > base && inst->visitStamp - base <= n) {
            const uint32_t loc = inst->visitStamp - base - 1;
            if (keys->PtrAt<IRInst>(loc) == inst) return loc;
        }
        for (GrowArray* t : tables) t->PushBackPtr(inst);
        keys->PushBackPtr(inst);
        phis->PushBackPtr(nullptr);
        inst->visitStamp = base + 1 + n;
        return n;
    }
    void NamePhi(uint32_t loc, IRInst* phi) { *phis->At(loc) = reinterpret_cast<Word>(phi); }
    // The value a location holds at the end of target block t, when that
    // is not the location's own instruction.
    void SetSource(uint32_t loc, uint32_t t, IRInst* inst) { *tables[t]->At(loc) = reinterpret_cast<Word>(inst); }
    uint32_t Length() const { return tables[0]->Size(); }

    void Copy(uint32_t dest, uint32_t from, uint32_t mask) override {
        IRInst* phi = phis->PtrAt<IRInst>(dest);
        const bool root = phi->TestFlagBit(kFlagGivenRegister);
        for (uint32_t t = 0; t < targets; ++t) {
            IRInst* copy = MakePhiCopy(phi->ops[0].number, mask, root, tables[t]->PtrAt<IRInst>(from), blocks[t]);
            // A whole copy moves the value: the sequencer sends its later
            // readers to the phi's location, and at the end of this block
            // that location's value is this copy, not the phi (which on a
            // loop's entering edge is not even defined yet). Both share the
            // phi's register.
            if (mask == kAllWritten) *tables[t]->At(dest) = reinterpret_cast<Word>(copy);
        }
    }

    uint32_t SaveToTemp(uint32_t loc) override {
        int32_t number = -1;
        const uint32_t at = tables[0]->Size();
        for (uint32_t t = 0; t < targets; ++t) {
            IRInst* copy = MakePhiCopy(number, kAllWritten, false, tables[t]->PtrAt<IRInst>(loc), blocks[t]);
            // A temporary is numbered like every value, by its id: one
            // number for its copies in every target block.
            if (number < 0) number = static_cast<int32_t>(copy->Id());
            copy->ops[0].number = number;
            tables[t]->PushBackPtr(copy);
        }
        for (uint32_t t = targets; t < kMaxTargets; ++t) tables[t]->PushBackPtr(tables[0]->PtrAt<IRInst>(at));
        keys->PushBackPtr(tables[0]->PtrAt<IRInst>(at));
        phis->PushBackPtr(nullptr);
        tables[0]->PtrAt<IRInst>(at)->visitStamp = base + 1 + at;
        return at;
    }

private:
    IRInst* MakePhiCopy(int32_t number, uint32_t mask, bool root, IRInst* source, Block* block) {
        IRInst* copy = IRInst::Create(IROp::MOV_V, compiler);
        copy->dstCount = 1;
        copy->ops[0].number = number;
        copy->ops[0].type = 0;
        copy->SetParm(1, source, false, compiler);
        if (root) copy->SetFlagBit(kFlagGivenRegister);
        FetchModel* fetch = compiler->GetFetchModel();
        if (fetch != nullptr && fetch->IsFetchOrMemoryInst(source)) copy->SetFlagBit(kFlagOpensPhase);
        IRInst* prev = block->LastInst();
        block->AppendInst(copy);
        copy->SetFlagBit(kFlagPhiCopy);
        if (mask == kAllWritten) return copy;
        copy->SetDestSwizzleWord(mask);
        uint32_t sel = copy->GetSwizzleWord(1);
        for (uint32_t c = 0; c < 4; ++c)
            if (Byte(mask, c) == 1) sel = (sel & ~(0xFFu << (8 * c))) | (4u << (8 * c));
        copy->SetSwizzleWord(1, sel);
        if (prev == nullptr || opt::IsSentinel(prev)) return copy;
        if (compiler->OptFlag(kOptGroupPartialCopies)) {
            if (mask == kMaskOnlyX && prev->TestFlagBit(kFlagPhiCopy) && !WritesW(prev->GetDestSwizzleWord()))
                prev->SetFlagBit(kFlagGroupedWithNext);
        } else if (compiler->target != nullptr && (compiler->target->TargetFlags() & kTargetGroupsPhiCopies) != 0) {
            // Adjacent partial copies of one value into disjoint channels
            // form one group.
            bool conflict = false;
            IRInst* i = GroupFirstInstruction(prev);
            for (uint32_t guard = 0; i != nullptr && guard < 64; ++guard) {
                if (i->TestFlagBit(kFlagInBlock) && (!i->TestFlagBit(kFlagPhiCopy) || i->GetParm(1) != source ||
                                                     !MasksDisjoint(i->GetDestSwizzleWord(), mask))) {
                    conflict = true;
                    break;
                }
                if (i == prev || !i->TestFlagBit(kFlagGroupedWithNext)) break;
                i = opt::NextInBlock(block, i);
            }
            if (!conflict) prev->SetFlagBit(kFlagGroupedWithNext);
        }
        return copy;
    }

    CFG* graph;
    Compiler* compiler;
    // The instruction of each location in each target block (phis and
    // definitions are shared; temporaries are made per block).
    GrowArray* tables[kMaxTargets];
    // The instruction each location was given for, to find it again.
    GrowArray* keys;
    GrowArray* phis;
    Block* blocks[kMaxTargets] = {};
    uint32_t targets = 0;
    uint32_t base = 0;
};

bool NeedsCopy(const IRInst* d, const IRInst* phi) {
    if (d == nullptr) return false;
    if (d->DestCount() > 0 && RegTypeIsGprValue(d->ops[0].type) && !d->TestFlagBit(kFlagFixedOutput) &&
        d->OpClass() != 31)
        return d != phi;
    return d->ops[0].type != kRegTypeMEM && d->OpClass() == 24;
}

uint32_t ReplaceBlockPhis(CFG* graph, Block* b, CopySequencer* seq, EdgeCopies* edge) {
    seq->Begin();
    if (b->IsExit() || b->IsSubrExit()) return 0;
    Block* join = nullptr;
    int32_t operand = -1;
    if (CallBlock* call = AsCall(b)) {
        join = call->callee;
        operand = join != nullptr ? call->callee->CallSiteIndex(call) + 1 : -1;
    } else {
        for (uint32_t i = b->succs->Size(); i > 0 && join == nullptr; --i)
            if (Block* s = b->GetSucc(i - 1); s != nullptr && s->NumPreds() > 1) join = s;
        if (join != nullptr) operand = join->PhiOperandIndex(b);
    }
    if (join == nullptr || operand < 1) return 0;

    Block* targets[kMaxTargets] = {b, nullptr};
    uint32_t count = 1;
    Block* pred = FirstPred(b);
    Block* succ = FirstSucc(b);
    Block* header = nullptr;
    if (pred != nullptr && pred->IsLoopHeader() && succ != nullptr && succ->IsPostLoopFooter()) {
        header = pred;
        targets[0] = FirstPred(pred);
        targets[1] = SecondPred(pred);
        count = targets[1] != nullptr ? 2 : 1;
        if (targets[0] == nullptr) return 0;
    } else if (b->IsBreak()) {
        if (pred == nullptr) return 0;
        targets[0] = pred;
    }
    edge->Begin(count, targets);
    for (IRInst* p = opt::FirstInBlock(join); p != nullptr && opt::IsPhi(p); p = opt::NextInBlock(join, p)) {
        if (!p->TestFlagBit(kFlagInBlock)) continue;
        IRInst* d = p->GetParm(static_cast<uint32_t>(operand));
        if (!NeedsCopy(d, p)) continue;
        const uint32_t from = edge->LocationOf(d);
        // Copies of the loop's exit edge sit at the ends of the header's
        // predecessors. A phi of the header there is the value it is about
        // to take, its operand for that edge: on the entering edge the phi
        // is not defined yet, on the back edge it still holds the last trip's.
        if (header != nullptr && opt::IsPhi(d) && d->block == header)
            for (uint32_t t = 0; t < count; ++t) {
                const int32_t k = header->PhiOperandIndex(targets[t]);
                if (k >= 1) edge->SetSource(from, t, d->GetParm(static_cast<uint32_t>(k)));
            }
        const uint32_t to = edge->LocationOf(p);
        edge->NamePhi(to, p);
        seq->Add(from, to, p->GetDestSwizzleWord());
    }
    const uint32_t temps = seq->Run(edge);
    graph->visitEpoch += edge->Length();
    return temps;
}

} // namespace

uint32_t PhiReplace(CFG* graph) {
    Compiler* compiler = graph->compiler;
    graph->rememberedInstructionIds = compiler->instructionIdCounter;
    Block** order = graph->GetDfsOrder();
    const uint32_t n = graph->orderLength;
    Arena* arena = graph->ScratchArena();
    CopySequencer seq(arena);
    EdgeCopies edge(graph, arena);
    uint32_t temps = 0;
    for (uint32_t i = 1; i <= n; ++i) temps += ReplaceBlockPhis(graph, order[i], &seq, &edge);
    graph->flags &= ~kGraphSSAForm;
    graph->flags |= kGraphSSARemoved;
    return temps;
}

} // namespace sc
