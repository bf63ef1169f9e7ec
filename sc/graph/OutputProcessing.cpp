// Output processing at EXIT, in SSA form before scheduling: the targets'
// input and output slot assignment, then the output-allocation
// instructions (IR_ALLOC_POS, IR_ALLOC_COLOR, IR_ALLOC_INTERP) every export
// depends on. On the unified targets the allocations stand after EXIT's
// phis and hold the exports as sources. On the split-unit targets they are
// placed as high in the dominator tree as allowed, and the instructions
// computing an exported value write the export register directly where
// they can, so that the export itself disappears.
#include <algorithm>

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/IRUtils.h"
#include "sc/core/OpInfo.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

namespace {

constexpr uint32_t kRegTypeEP = 6;
constexpr uint32_t kRegTypeES = 7;
constexpr uint32_t kRegTypeCLD = 68;
constexpr uint32_t kRegTypeCUD = 69;
constexpr uint32_t kSlotKindAllocation = 50;
constexpr uint32_t kSlotKindPosition = 51;
constexpr uint32_t kSelectorUnwritten = 4;
constexpr uint32_t kSelectorZero = 5;
constexpr uint32_t kSelectorOne = 6;
constexpr uint32_t kMaskWrittenZero = 2;
constexpr uint32_t kMaskWrittenOne = 3;
constexpr uint32_t kBlockDominatorStops = kBlockRenamedA | kBlockRenamedB | kBlockKillFetch;

bool IsExportClass(const IRInst* inst) {
    const int32_t cls = inst->OpClass();
    return cls == opclass::kExport || cls == opclass::kRingExport;
}

Block* BlockOf(const IRInst* inst) { return static_cast<Block*>(inst->block); }

IRInst* NewAllocation(IROp op, uint32_t slotKind, Compiler* compiler) {
    IRInst* alloc = IRInst::Create(op, compiler);
    alloc->SetSlot(0, slotKind);
    alloc->SetAreaWord(0, 0);
    alloc->ops[0].type = kRegTypeNone;
    alloc->ops[0].number = static_cast<int32_t>(alloc->Id());
    return alloc;
}

void SetWordFromCount(IRInst* alloc, uint32_t count) { alloc->SetAreaWord(0, count > 0 ? count - 1 : 0); }

// inst waits for the allocation.
void DependOn(IRInst* inst, IRInst* alloc, CFG* graph) {
    inst->InsertSourceParm(alloc, graph->compiler);
    alloc->IncUseCount(graph->useCountBase);
}

// The exports of EXIT, in order.
GrowArray* ExitExports(CFG* graph) {
    GrowArray* list = GrowArray::Create(graph->ScratchArena());
    for (IRInst* i = graph->exit->FirstInst(); i != nullptr; i = i->Next())
        if (IsExportClass(i)) list->PushBackPtr(i);
    return list;
}

// The selector of each export channel: a source component, or 4 (not
// written), 5 (0.0), 6 (1.0). Once a channel writes 0.0, the unwritten
// ones write 1.0.
uint32_t ExportSelectors(const IRInst* exportInst) {
    uint32_t sel[4];
    bool zero = false;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t m = exportInst->GetDestSwizzleWord() >> (8 * c) & 0xFFu;
        if (m == 1)
            sel[c] = kSelectorUnwritten;
        else if (m == kMaskWrittenOne)
            sel[c] = kSelectorOne;
        else if (m == kMaskWrittenZero)
            sel[c] = kSelectorZero;
        else
            sel[c] = exportInst->GetSwizzle(1, c);
        zero = zero || sel[c] == kSelectorZero;
    }
    uint32_t word = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        if (zero && sel[c] == kSelectorUnwritten) sel[c] = kSelectorOne;
        word |= sel[c] << (8 * c);
    }
    return word;
}

uint32_t SelectorByte(uint32_t selectors, uint32_t c) { return selectors >> (8 * c) & 0xFFu; }

bool HasZeroAndUnwritten(uint32_t selectors) {
    bool zero = false, unwritten = false;
    for (uint32_t c = 0; c < 4; ++c) {
        zero = zero || SelectorByte(selectors, c) == kSelectorZero;
        unwritten = unwritten || SelectorByte(selectors, c) == kSelectorUnwritten;
    }
    return zero && unwritten;
}

// The destination mask the selectors ask for: 0-3 written, 5 written
// with 0.0, 6 written with 1.0, 4 not written.
uint32_t MaskOfSelectors(uint32_t selectors) {
    uint32_t mask = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t s = SelectorByte(selectors, c);
        const uint32_t m = s <= 3               ? 0u
                           : s == kSelectorZero ? kMaskWrittenZero
                           : s == kSelectorOne  ? kMaskWrittenOne
                                                : 1u;
        mask |= m << (8 * c);
    }
    return mask;
}

// The mask a value's own write takes: as MaskOfSelectors, except that the
// 0.0 channels are left to a move of their own when unwritten channels
// are present too (a write cannot leave some and zero others).
uint32_t MaskOfValueWrite(uint32_t selectors) {
    uint32_t mask = MaskOfSelectors(selectors);
    if (HasZeroAndUnwritten(selectors))
        for (uint32_t c = 0; c < 4; ++c)
            if (SelectorByte(selectors, c) == kSelectorZero) mask = (mask & ~(0xFFu << (8 * c))) | 1u << (8 * c);
    return mask;
}

// That move: the literal 0 into the 0.0 channels of (type, number), after
// `after`, behind the allocation. Nothing without both kinds of channel.
void InsertZeroMove(IRInst* after, IRInst* alloc, uint32_t type, int32_t number, uint32_t selectors, CFG* graph) {
    if (!HasZeroAndUnwritten(selectors)) return;
    Compiler* compiler = graph->compiler;
    IRInst* zero = IRInst::Create(IROp::MOV_V, compiler);
    uint32_t zeroMask = 0x01010101u;
    for (uint32_t c = 0; c < 4; ++c)
        if (SelectorByte(selectors, c) == kSelectorZero) zeroMask &= ~(0xFFu << (8 * c));
    const uint32_t zeros[4] = {0, 0, 0, 0};
    zero->SetSwizzleWord(1, kSwizzleIdentity);
    zero->SetSourceLiteralKind(graph, 1, 2, zeros, compiler);
    zero->SetDestSwizzleWord(zeroMask);
    zero->SetOutputRegister(compiler, type, number);
    DependOn(zero, alloc, graph);
    BlockOf(after)->InsertInstAfter(after, zero);
}

} // namespace

// ---- The strategies. ----

void CFG::ProcessOutputs() {
    // Under retry switch E (a retry after the inputs crowded the register
    // file) the input registers are repacked.
    FinishShaderIO();
    if (compiler->retry.E != 0) RepackInputRegisters();
    TargetQueries* t = compiler->target;
    if (t != nullptr && !t->Capability76()) {
        // The vertex units: position allocation at the top, then each export.
        IRInst* alloc = NewAllocation(IROp::IR_ALLOC_POS, kSlotKindAllocation, compiler);
        entry->InsertAfterPhis(alloc);
        for (Block* b = FirstBlock(); b != nullptr; b = NextBlock(b)) b->flags |= kBlockOutputAllocation;
        mainAllocation = alloc;
        GrowArray* exports = ExitExports(this);
        for (uint32_t i = 0; i < exports->Size(); ++i) {
            IRInst* e = exports->PtrAt<IRInst>(i);
            if (IsConditionalExport(e))
                PlaceConditionalExport(alloc, e);
            else
                PlaceExport(alloc, e);
        }
    } else if (t != nullptr && !t->Capability66()) {
        // The pixel units.
        PropagateFlagsToPredecessors();
        GrowArray* exports = ExitExports(this);
        IRInst* position = nullptr;
        IRInst* second = nullptr;
        uint32_t count = 0;
        for (uint32_t i = 0; i < exports->Size(); ++i) {
            IRInst* e = exports->PtrAt<IRInst>(i);
            if (e->ops[0].type == kRegTypeEP)
                position = e;
            else if (e->ops[0].type == kRegTypeES)
                second = e;
            else
                ++count;
        }
        if (position != nullptr) PlacePositionAllocation(position, second);
        IRInst* alloc = PlaceAllocation(count);
        for (uint32_t i = 0; i < exports->Size(); ++i) {
            IRInst* e = exports->PtrAt<IRInst>(i);
            if (e->ops[0].type != kRegTypeEP && e->ops[0].type != kRegTypeES && alloc != nullptr) PlaceExport(alloc, e);
        }
    } else {
        // The unified targets: both allocations after EXIT's phis.
        const bool pixel = (flags & kGraphKindPixel) != 0;
        IRInst* position = NewAllocation(IROp::IR_ALLOC_POS, kSlotKindPosition, compiler);
        IRInst* main =
            NewAllocation(pixel ? IROp::IR_ALLOC_COLOR : IROp::IR_ALLOC_INTERP, kSlotKindAllocation, compiler);
        GrowArray* exports = ExitExports(this);
        exit->InsertAfterPhis(position);
        exit->InsertInstAfter(position, main);
        uint32_t positionCount = 0;
        uint32_t mainCount = 0;
        for (uint32_t i = 0; i < exports->Size(); ++i) {
            IRInst* e = exports->PtrAt<IRInst>(i);
            const uint32_t type = e->ops[0].type;
            const bool toPosition =
                type == kRegTypeEP || type == kRegTypeES || type == kRegTypeCLD || type == kRegTypeCUD;
            (toPosition ? position : main)->InsertSourceParm(e, compiler);
            e->IncUseCount(useCountBase);
            ++(toPosition ? positionCount : mainCount);
        }
        SetWordFromCount(position, positionCount);
        SetWordFromCount(main, mainCount);
        positionAllocation = position;
        mainAllocation = main;
    }
    flags |= kGraphOutputsProcessed;
    if (t != nullptr) t->LowerGeometryOutputs(this, compiler);
}

// The translation marks no export as conditional; an export reads a
// conditional value when a phi or a select delivers it.
bool CFG::IsConditionalExport(const IRInst* exportInst) const {
    const IRInst* d = exportInst->GetParm(1);
    return d != nullptr && (d->OpClass() == opclass::kPhi || d->IsCndFamily());
}

IRInst* CFG::PlaceAllocation(uint32_t count) {
    if ((flags & kGraphKindCompute) != 0 && (flags & (kGraphKindVertex | kGraphKindPixel | kGraphGeometry)) == 0)
        return nullptr;
    const bool pixel = (flags & kGraphKindPixel) != 0;
    IRInst* alloc = NewAllocation(pixel ? IROp::IR_ALLOC_COLOR : IROp::IR_ALLOC_INTERP, kSlotKindAllocation, compiler);
    SetWordFromCount(alloc, count);
    mainAllocation = alloc;
    exit->flags |= kBlockOutputAllocation;
    TargetQueries* t = compiler->target;
    if (t == nullptr || count > t->OutputHoistLimit()) {
        exit->InsertAfterPhis(alloc);
        return alloc;
    }
    // Up the dominators as long as no fetch, memory or kill block is passed.
    Block* reached = exit;
    const uint32_t limit = BlockCount() + 1;
    for (uint32_t steps = 0; steps < limit; ++steps) {
        Block* d = reached->idom;
        if (d == nullptr) break;
        if ((d->flags & kBlockDominatorStops) != 0) {
            if (reached->NumPreds() == 1) {
                reached = d;
                reached->flags |= kBlockOutputAllocation;
            }
            break;
        }
        reached = d;
        reached->flags |= kBlockOutputAllocation;
    }
    IRInst* before = reached->FirstNonPhiInst();
    if (before != nullptr)
        reached->InsertInstBefore(before, alloc);
    else
        reached->AppendInst(alloc);
    if (allocationAnchor != nullptr) alloc->InsertSourceParm(allocationAnchor, compiler);
    // Everything the reached block dominates may write export registers.
    GrowArray* queue = GrowArray::Create(ScratchArena());
    queue->PushBackPtr(reached);
    for (uint32_t i = 0; i < queue->Size() && i < 4 * limit; ++i) {
        Block* b = queue->PtrAt<Block>(i);
        b->flags |= kBlockOutputAllocation;
        for (uint32_t k = 0; b->domChildren != nullptr && k < b->domChildren->Size(); ++k)
            queue->PushBackPtr(b->DomChild(k));
    }
    return alloc;
}

// Vertex position (and the second position export) behind its own
// allocation.
void CFG::PlacePositionAllocation(IRInst* position, IRInst* second) {
    if (position == nullptr || (flags & kGraphKindVertex) == 0) return;
    IRInst* alloc = NewAllocation(IROp::IR_ALLOC_POS, kSlotKindPosition, compiler);
    positionAllocation = alloc;
    Block* block = BlockOf(position);
    if (compiler->OptFlag(43) && TryWritePositionDirectly(alloc, position, second)) return;
    if (!compiler->OptFlag(43)) {
        IRInst* first = block->FirstNonPhiInst();
        if (first != nullptr)
            block->InsertInstBefore(first, alloc);
        else
            block->AppendInst(alloc);
    } else {
        block->InsertAfterPhis(alloc);
    }
    DependOn(position, alloc, this);
    if (second != nullptr) {
        DependOn(second, alloc, this);
        alloc->SetAreaWord(0, 1);
    }
}

// Option 43: the definitions of the position values write EP and ES
// themselves. Only single definitions that write every exported channel
// are taken here; others keep their exports.
bool CFG::TryWritePositionDirectly(IRInst* alloc, IRInst* position, IRInst* second) {
    IRInst* exports[2] = {position, second};
    IRInst* defs[2] = {};
    for (uint32_t i = 0; i < 2; ++i) {
        IRInst* e = exports[i];
        if (e == nullptr) continue;
        IRInst* d = e->GetParm(1);
        if (d == nullptr || !d->HasOneUse(useCountBase) || d->OpClass() == opclass::kPhi || d->SourceCount() == 0 ||
            d->IsFetchOrMemoryClass() || d->TestFlagBit(kFlagPriorValue) || e->HasNegOrAbs(1) ||
            !e->IsSourceSwizzleIdentity(1))
            return false;
        for (uint32_t c = 0; c < 4; ++c)
            if (e->WritesChannel(c) && !d->WritesChannel(c)) return false;
        defs[i] = d;
    }
    if (defs[1] != nullptr && defs[1]->block != defs[0]->block) return false;
    Block* block = BlockOf(defs[0]);
    for (uint32_t i = 0; i < 2; ++i) {
        IRInst* e = exports[i];
        if (e == nullptr) continue;
        RemoveRootInst(e);
        e->RemoveFromBlock(true, compiler);
    }
    IRInst* first = block->FirstNonPhiInst();
    if (first != nullptr)
        block->InsertInstBefore(first, alloc);
    else
        block->AppendInst(alloc);
    for (uint32_t i = 0; i < 2; ++i) {
        if (defs[i] == nullptr) continue;
        defs[i]->SetOutputRegister(compiler, i == 0 ? kRegTypeEP : kRegTypeES, exports[i]->ops[0].number);
        DependOn(defs[i], alloc, this);
    }
    return true;
}

// ---- Exports written directly by their definitions. ----

bool CFG::CanWriteExportDirectly(IRInst* inst, uint32_t selectors) {
    TargetQueries* t = compiler->target;
    IRInst* x = inst;
    if (x->OpClass() == opclass::kMix) {
        if (!x->HasOneUse(useCountBase) || !CanFoldSourceDefinition(x, compiler)) return false;
        x = x->GetParm(1);
        if (x == nullptr) return false;
    }
    if (!x->HasOneUse(useCountBase) || t == nullptr || !t->IsPlainAluInstruction(x) || x->block == nullptr ||
        (BlockOf(x)->flags & kBlockOutputAllocation) == 0)
        return false;
    bool identity = true;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t s = SelectorByte(selectors, c);
        if (s <= 3 && s != c) identity = false;
    }
    const uint32_t op = x->Opcode();
    return identity || IRInst::IsSplittableVectorOp(compiler, x) ||
           (TargetOpIsScalarOnly(op, compiler) && !TargetOpHasFixedChannels(op, compiler)) ||
           TargetOpReplicatesResult(op, compiler);
}

IRInst* CFG::InsertExportMove(IRInst* value, IRInst* alloc, uint32_t type, int32_t number, uint32_t selectors) {
    IRInst* mov = IRInst::Create(IROp::MOV_V, compiler);
    uint32_t swizzle = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t s = SelectorByte(selectors, c);
        swizzle |= (s <= 3 ? s : kSelectorUnwritten) << (8 * c);
    }
    mov->SetParm(1, value, true, compiler);
    mov->SetSwizzleWord(1, swizzle);
    mov->SetDestSwizzleWord(MaskOfValueWrite(selectors));
    mov->SetOutputRegister(compiler, type, number);
    DependOn(mov, alloc, this);

    // Where: after the later of value and allocation in one block; else
    // after the value when its block may write exports, else after the
    // allocation; behind the phis; a loop header's move goes after its loop.
    IRInst* after = alloc;
    if (value->block == alloc->block)
        after = alloc->Precedes(value) ? value : alloc;
    else if (value->block != nullptr && (BlockOf(value)->flags & kBlockOutputAllocation) != 0)
        after = value;
    Block* block = BlockOf(after);
    if (LoopHeaderBlock* loop = AsLoopHeader(block); loop != nullptr && loop->postFooter != nullptr) {
        loop->postFooter->InsertAfterPhis(mov);
    } else if (after->OpClass() == opclass::kPhi) {
        block->InsertAfterPhis(mov);
    } else {
        block->InsertInstAfter(after, mov);
    }
    InsertZeroMove(mov, alloc, type, number, selectors, this);
    return mov;
}

// A move whose every written channel reads one output-scale factor from a
// constant takes 1.0 and the scale instead.
void CFG::FoldConstantExportScale(IRInst* inst) {
    IRInst* c = inst->GetParm(1);
    if (c == nullptr || !c->IsLiteralConst()) return;
    uint32_t value = 0;
    bool any = false;
    for (uint32_t ch = 0; ch < 4; ++ch) {
        if (!inst->WritesChannel(ch)) continue;
        const uint32_t s = inst->GetSwizzle(1, ch);
        if (s > 3 || !c->LiteralKnown(s) || c->LiteralKind(s) != 2) return;
        if (any && c->LiteralValue(s) != value) return;
        value = c->LiteralValue(s);
        any = true;
    }
    if (!any || !IsOutputScaleValue(value)) return;
    const int32_t exponent = OutputScaleExponent(value);
    TargetQueries* t = compiler->target;
    if (t == nullptr || !t->IsOutputScaleAllowed(exponent, inst)) return;
    const uint32_t ones[4] = {0x3F800000u, 0x3F800000u, 0x3F800000u, 0x3F800000u};
    inst->SetSwizzleWord(1, kSwizzleIdentity);
    inst->SetSourceLiteralKind(this, 1, 2, ones, compiler);
    inst->outputScale = exponent;
}

void CFG::PlaceExport(IRInst* alloc, IRInst* exportInst) {
    const uint32_t selectors = ExportSelectors(exportInst);
    const uint32_t type = exportInst->ops[0].type;
    const int32_t number = exportInst->ops[0].number;
    // 2-3. What cannot be written directly only waits for the allocation.
    if (exportInst->TestFlagBit(kFlagNoValueReplace) || exportInst->DestCount() > 1 || exportInst->SourceCount() == 0 ||
        exportInst->HasNegOrAbs(1)) {
        DependOn(exportInst, alloc, this);
        return;
    }
    IRInst* def = exportInst->GetParm(1);
    if (def == nullptr || !CanWriteExportDirectly(def, selectors)) {
        DependOn(exportInst, alloc, this);
        return;
    }
    // 4. Each definition feeding the export writes its register.
    struct Pair {
        IRInst* def;
        uint32_t selectors;
    };
    GrowArray* work = GrowArray::Create(ScratchArena());
    const uint32_t stamp = NewVisitEpoch();
    auto push = [&](IRInst* d, uint32_t s) {
        if (d == nullptr || d->visitStamp == stamp) return;
        d->visitStamp = stamp;
        auto* p = ArenaNew<Pair>(ScratchArena());
        p->def = d;
        p->selectors = s;
        work->PushBackPtr(p);
    };
    push(def, selectors);
    TargetQueries* t = compiler->target;
    while (work->Size() > 0) {
        const Pair p = *reinterpret_cast<Pair*>(work->Pop());
        IRInst* d = p.def;
        if (d->OpClass() == opclass::kPhi) {
            for (uint32_t k = 1; k <= d->SourceCount(); ++k) push(d->GetParm(k), p.selectors);
            continue;
        }
        if (!CanWriteExportDirectly(d, p.selectors) || !d->HasOneUse(useCountBase) ||
            d->OpClass() == opclass::kUndefined) {
            InsertExportMove(d, alloc, type, number, p.selectors);
            continue;
        }
        if (IRInst::IsSplittableVectorOp(compiler, d)) {
            // Channel c computes what channel s of the old result did.
            for (uint32_t k = 1; k <= static_cast<uint32_t>(std::max(d->NumInputs(), 0)); ++k) {
                uint32_t swizzle = kSwizzleNone;
                for (uint32_t c = 0; c < 4; ++c) {
                    const uint32_t s = SelectorByte(p.selectors, c);
                    const uint32_t read = s <= 3 ? d->GetSwizzle(k, s) : 4u;
                    swizzle = (swizzle & ~(0xFFu << (8 * c))) | read << (8 * c);
                }
                d->SetSwizzleWord(k, swizzle);
            }
        }
        d->SetDestSwizzleWord(MaskOfValueWrite(p.selectors));
        d->SetOutputRegister(compiler, type, number);
        DependOn(d, alloc, this);
        InsertZeroMove(d, alloc, type, number, p.selectors, this);
        if (d->OpClass() == opclass::kMove && d->GetParm(1) != nullptr && d->GetParm(1)->IsLiteralConst() &&
            t != nullptr) {
            uint32_t ones[4] = {0x3F800000u, 0x3F800000u, 0x3F800000u, 0x3F800000u};
            uint32_t code = 0;
            if (t->MatchInlineConstant(ones, &code, kSwizzleIdentity, compiler)) FoldConstantExportScale(d);
        }
    }
    // 5. The export is written.
    RemoveRootInst(exportInst);
    exportInst->RemoveFromBlock(true, compiler);
}

// ---- Exports of conditional values. ----

namespace {

// The channels an instruction delivers for the export: those it writes.
uint32_t Delivered(const IRInst* inst) {
    uint32_t c = 0;
    for (uint32_t ch = 0; ch < 4; ++ch)
        if (inst->WritesChannel(ch)) c |= 1u << ch;
    return c;
}

uint32_t ChannelsOfMask(uint32_t mask) {
    uint32_t c = 0;
    for (uint32_t ch = 0; ch < 4; ++ch)
        if ((mask >> (8 * ch) & 0xFFu) != 1) c |= 1u << ch;
    return c;
}

uint32_t MaskOfChannels(uint32_t channels) {
    uint32_t mask = 0x01010101u;
    for (uint32_t ch = 0; ch < 4; ++ch)
        if ((channels >> ch & 1u) != 0) mask &= ~(0xFFu << (8 * ch));
    return mask;
}

} // namespace

// The branches of a conditional value write the export register: each
// input of the phis and selects that deliver it gets a move into the
// register where it is defined; the export keeps what its source still
// delivers.
void CFG::PlaceConditionalExport(IRInst* alloc, IRInst* exportInst) {
    const uint32_t type = exportInst->ops[0].type;
    const int32_t number = exportInst->ops[0].number;
    const uint32_t needed = ChannelsOfMask(exportInst->GetDestSwizzleWord());
    IRInst* root = exportInst->GetParm(1);
    struct Recorded {
        IRInst* inst;
        uint32_t k;
        uint32_t channels;
    };
    GrowArray* recorded = GrowArray::Create(ScratchArena());
    auto record = [&](IRInst* inst, uint32_t k, uint32_t channels) {
        auto* r = ArenaNew<Recorded>(ScratchArena());
        r->inst = inst;
        r->k = k;
        r->channels = channels;
        recorded->PushBackPtr(r);
    };
    if (root != nullptr) {
        const uint32_t stamp = NewVisitEpoch();
        // Depth first; scratch word 0 keeps the channels still to deliver.
        GrowArray* stack = GrowArray::Create(ScratchArena());
        GrowArray* order = GrowArray::Create(ScratchArena());
        root->visitStamp = stamp;
        root->SetScratchWord(0, needed);
        stack->PushBackPtr(root);
        while (stack->Size() > 0) {
            IRInst* i = reinterpret_cast<IRInst*>(stack->Pop());
            order->PushBackPtr(i);
            const uint32_t want = static_cast<uint32_t>(i->ScratchWord(0));
            auto visit = [&](IRInst* d, uint32_t channels) {
                if (d == nullptr || d->visitStamp == stamp || channels == 0) return;
                d->visitStamp = stamp;
                d->SetScratchWord(0, channels);
                stack->PushBackPtr(d);
            };
            if (i->OpClass() == opclass::kPhi) {
                for (uint32_t k = 1; k <= i->SourceCount(); ++k) visit(i->GetParm(k), want);
            } else if (i->IsCndFamily()) {
                visit(i->GetParm(2), want);
            } else if (i->TestFlagBit(kFlagPriorValue)) {
                visit(i->GetParm(i->SourceCount()), want & ~Delivered(i));
            }
        }
        // On the way back: the instructions that carry the value.
        for (int64_t n = static_cast<int64_t>(order->Size()) - 1; n >= 0; --n) {
            IRInst* i = order->PtrAt<IRInst>(static_cast<uint32_t>(n));
            const uint32_t want = static_cast<uint32_t>(i->ScratchWord(0));
            if (i->OpClass() == opclass::kProjection && i->SourceCount() >= 1 &&
                (i->ops[1].type == kRegTypeOLI || i->ops[1].type == kRegTypeORI)) {
                i->SetOutputRegister(compiler, type, number);
                if (i->TestFlagBit(kFlagPriorValue)) {
                    IRInst* prior = i->GetParm(i->SourceCount());
                    if (prior != nullptr && (Delivered(prior) & want & ~Delivered(i)) != 0)
                        record(i, i->SourceCount(), want & ~Delivered(i));
                }
            } else if (i->IsCndFamily()) {
                IRInst* a = i->GetParm(2);
                IRInst* b = i->GetParm(3);
                const uint32_t keep = a != nullptr && (Delivered(a) & want) != want ? 2 : 3;
                IRInst* kept = i->GetParm(keep);
                if (kept != nullptr && (Delivered(kept) & want) != want) {
                    ConvertCndToCmov(i, keep, compiler);
                    i->SetOutputRegister(compiler, type, number);
                    record(i, 3, want);
                } else {
                    (void)b;
                }
            } else if (i->OpClass() == opclass::kPhi) {
                bool partial = false;
                for (uint32_t k = 1; k <= i->SourceCount(); ++k) {
                    IRInst* d = i->GetParm(k);
                    if (d != nullptr && (Delivered(d) & want) != want) partial = true;
                }
                if (partial) {
                    i->SetOutputRegister(compiler, type, number);
                    for (uint32_t k = 1; k <= i->SourceCount(); ++k) {
                        IRInst* d = i->GetParm(k);
                        if (d != nullptr && (Delivered(d) & want) != 0) record(i, k, Delivered(d) & want);
                    }
                }
            } else if (i->TestFlagBit(kFlagPriorValue)) {
                IRInst* prior = i->GetParm(i->SourceCount());
                if (prior != nullptr && (prior->TestFlagBit(kFlagFixedOutput) && prior->ops[0].type == type)) {
                    --i->srcCount;
                    i->ClearFlagBit(kFlagPriorValue);
                }
            }
        }
    }
    // Moves into the export register for what other registers deliver.
    for (uint32_t n = 0; n < recorded->Size(); ++n) {
        const Recorded r = *recorded->PtrAt<Recorded>(n);
        IRInst* d = r.inst->GetParm(r.k);
        if (d == nullptr || d->OpClass() == opclass::kUndefined) continue;
        if (d->TestFlagBit(kFlagFixedOutput) && d->ops[0].type == type) continue;
        IRInst* mov = IRInst::Create(IROp::MOV_V, compiler);
        mov->SetParm(1, d, true, compiler);
        mov->SetSwizzleWord(1, kSwizzleIdentity);
        mov->SetDestSwizzleWord(MaskOfChannels(r.channels));
        mov->SetOutputRegister(compiler, type, number);
        DependOn(mov, alloc, this);
        if (r.inst->OpClass() == opclass::kProjection) {
            BlockOf(d)->InsertInstAfter(d, mov);
        } else if (r.inst->OpClass() == opclass::kPhi) {
            Block* pred = BlockOf(r.inst)->GetPred(r.k - 1);
            if (pred == nullptr) pred = BlockOf(d);
            pred->AppendInst(mov);
        } else {
            BlockOf(r.inst)->InsertInstBefore(r.inst, mov);
        }
        r.inst->SetParm(r.k, mov, true, compiler);
    }
    // The export keeps the channels its source still delivers.
    IRInst* value = exportInst->GetParm(1);
    const uint32_t still = value != nullptr ? Delivered(value) & needed : 0;
    if (value != nullptr && value->TestFlagBit(kFlagFixedOutput) && value->ops[0].type == type) {
        RemoveRootInst(exportInst);
        exportInst->RemoveFromBlock(true, compiler);
        return;
    }
    if (still == 0) {
        RemoveRootInst(exportInst);
        exportInst->RemoveFromBlock(true, compiler);
        return;
    }
    exportInst->SetDestSwizzleWord(MaskOfChannels(still));
    exportInst->TrimSourceSwizzle(1, compiler);
    PlaceExport(alloc, exportInst);
}

} // namespace sc
