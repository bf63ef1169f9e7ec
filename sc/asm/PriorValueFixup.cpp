// The prior-value fix-up of the split-unit assemblers. An instruction that
// writes only some components of its destination carries its prior value as
// its last source; the hardware keeps the unwritten components only when the
// prior value already sits in the destination register. Where allocation put
// them apart, the group gets copies of the prior value (after the group, or
// before it when that is free of conflicts), or goes through a scratch
// register.

#include <new>

#include "sc/asm/AllocatedRegisters.h"
#include "sc/asm/Assembler.h"
#include "sc/core/Compiler.h"
#include "sc/core/DList.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/Swizzle.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

namespace {

constexpr uint32_t kFlagPriorFixed = 23;        // 0x800000: the fix-up handled this writer
constexpr uint32_t kFlagsCopiedToCopies = 0x60; // flags 0x20 and 0x40 travel to the copies
constexpr uint32_t kFlagsNoPredicate = 0x2080000;
constexpr uint32_t kFlagPredicateWriter = 19;

int32_t RegisterOf(const IRInst* inst, Compiler* compiler) { return AllocatedRegister(inst, compiler); }

IRInst* PriorOf(const IRInst* inst) {
    return inst->TestFlagBit(kFlagPriorValue) && inst->srcCount > 0
               ? inst->GetParm(static_cast<uint32_t>(inst->srcCount))
               : nullptr;
}

void DropPriorValue(IRInst* inst) {
    inst->ResetOperand(static_cast<uint32_t>(inst->srcCount));
    --inst->srcCount;
    inst->ClearFlagBit(kFlagPriorValue);
}

// Channels (one byte each, 0 = written) along a value's chain of prior
// values.
uint32_t ChainMask(const IRInst* p) {
    uint32_t mask = WriteMask::kNothingWritten;
    // The chain ends at a full write; the bound guards a malformed one.
    for (uint32_t steps = 0; p != nullptr && steps < 4096; ++steps) {
        mask = WriteMask::Union(mask, p->GetDestSwizzleWord());
        p = PriorOf(p);
    }
    return mask;
}

// A move of the prior value p into dest (type, number), writing the
// components X does not write; X's predicate and predicate sources go with
// it.
IRInst* MakeCopy(IRInst* x, IRInst* p, uint32_t type, int32_t number, Compiler* compiler) {
    IRInst* m = IRInst::Create(IROp::MOV_V, compiler);
    m->SetOperandRegister(0, number, type);
    m->OrFlags(x->flagWords[0] & kFlagsCopiedToCopies);
    m->SetOperandDef(1, p, compiler);
    m->SetSwizzleWord(1, kSwizzleIdentity);
    const uint32_t unwritten = WriteMask::Subtract(WriteMask::kAllWritten, x->GetDestSwizzleWord());
    m->SetDestSwizzleWord(WriteMask::Intersect(ChainMask(p), unwritten));
    if ((x->flagWords[0] & kFlagsNoPredicate) == 0) {
        m->SetPredicateSelect(x->PredicateSelect());
        const int32_t last = x->srcCount - (x->TestFlagBit(kFlagPriorValue) ? 1 : 0);
        for (int32_t k = x->NumInputs() + 1; k <= last; ++k) {
            IRInst* d = x->GetParm(static_cast<uint32_t>(k));
            if (d == nullptr || !d->TestFlagBit(kFlagPredicateWriter)) continue;
            const int32_t at = m->InsertSourceParm(d, compiler);
            if (at > 0) m->SetSwizzleWord(static_cast<uint32_t>(at), x->GetSwizzleWord(static_cast<uint32_t>(k)));
        }
    }
    return m;
}

IRInst* MakePriorValueCopy(IRInst* x, IRInst* p, Compiler* compiler) {
    return MakeCopy(x, p, x->GetOperand(0)->type, x->GetOperand(0)->number, compiler);
}

void PlaceAfter(IRInst* pos, IRInst* inst) {
    if (auto* b = static_cast<Block*>(pos->block))
        b->InsertInstAfter(pos, inst);
    else
        inst->InsertAfter(pos);
}

void PlaceBefore(IRInst* pos, IRInst* inst) {
    if (auto* b = static_cast<Block*>(pos->block))
        b->InsertInstBefore(pos, inst);
    else
        inst->InsertBefore(pos);
}

// The members of the group that starts at g, and its last one.
template <typename F>
IRInst* ForGroup(IRInst* g, const DList* list, F&& f) {
    IRInst* last = g;
    for (DListNode* n = g; n != list->End(); n = n->next) {
        auto* x = static_cast<IRInst*>(n);
        last = x;
        f(x);
        if (!x->TestFlagBit(kFlagGroupedWithNext)) break;
    }
    return last;
}

} // namespace

IRInst* AssemblyContext::FixPriorValueRegisters(DList* list, IRInst* g, bool* inserted) {
    *inserted = false;
    if (g->prev != list->Front() && static_cast<IRInst*>(g->prev)->TestFlagBit(kFlagGroupedWithNext)) return nullptr;

    IRInst* candidates[2] = {nullptr, nullptr};
    uint32_t count = 0;
    IRInst* last = ForGroup(g, list, [&](IRInst* x) {
        if (!x->TestFlagBit(kFlagInBlock) || !x->TestFlagBit(kFlagPriorValue)) return;
        if (x->TestFlagBit(kFlagFixedOutput)) {
            DropPriorValue(x);
            return;
        }
        const IRInst* p = PriorOf(x);
        if (p == nullptr || p->OpClass() == 31 || x->TestFlagBit(kFlagPriorFixed) ||
            x->PriorValueHasRegister(&RegisterOf, compiler) || count >= 2)
            return;
        x->SetFlagBit(kFlagPriorFixed);
        candidates[count++] = x;
    });
    if (count == 0) return nullptr;

    IRInst* x = candidates[0];
    IRInst* second = nullptr; // the other writer the scratch path also fixes
    bool clone = true;
    if (count == 2) {
        IRInst* a = candidates[0];
        IRInst* b = candidates[1];
        IRInst* pa = PriorOf(a);
        IRInst* pb = PriorOf(b);
        const int32_t ra = RegisterOf(a, compiler), rb = RegisterOf(b, compiler);
        if (ra == rb && pa == pb) {
            ++priorValueCopies;
            IRInst* m = MakePriorValueCopy(a, pa, compiler);
            // Neither writer's components are overwritten by the copy.
            const uint32_t unwrittenByB = WriteMask::Subtract(WriteMask::kAllWritten, b->GetDestSwizzleWord());
            m->SetDestSwizzleWord(WriteMask::Intersect(m->GetDestSwizzleWord(), unwrittenByB));
            PlaceAfter(last, m);
            return m;
        }
        if (rb != RegisterOf(pa, compiler)) {
            ++priorValueCopies;
            IRInst* m = MakePriorValueCopy(a, pa, compiler);
            PlaceAfter(last, m);
            last = m;
            x = b;
        } else if (ra != RegisterOf(pb, compiler)) {
            ++priorValueCopies;
            IRInst* m = MakePriorValueCopy(b, pb, compiler);
            PlaceAfter(last, m);
            last = m;
            x = a;
        } else if (pa == b || pb == a) {
            // Crossed registers where one writer feeds the other: the fed one
            // takes its copy after the group, the other goes alone.
            IRInst* fed = pa == b ? a : b;
            ++priorValueCopies;
            IRInst* m = MakePriorValueCopy(fed, PriorOf(fed), compiler);
            PlaceAfter(last, m);
            last = m;
            x = fed == a ? b : a;
            clone = false;
        } else {
            x = a;
            second = b;
        }
    }

    IRInst* p = PriorOf(x);
    const int32_t r = RegisterOf(x, compiler);
    const int32_t rp = RegisterOf(p, compiler);
    if (second == nullptr) {
        bool conflict = false;
        bool readsR = false;
        bool priorInR = false;
        uint32_t writtenToR = x->GetDestSwizzleWord();
        ForGroup(g, list, [&](IRInst* y) {
            if (y != p && RegisterOf(y, compiler) == rp) conflict = true;
            if (y != x && RegisterOf(y, compiler) == r)
                writtenToR = WriteMask::Union(writtenToR, y->GetDestSwizzleWord());
            if (y->ReadsRegister(r, &RegisterOf, compiler)) readsR = true;
            if (const IRInst* q = PriorOf(y); q != nullptr && RegisterOf(q, compiler) == r) priorInR = true;
        });
        if (!conflict) {
            ++priorValueCopies;
            IRInst* m = MakePriorValueCopy(x, p, compiler);
            const uint32_t free = WriteMask::Subtract(WriteMask::kAllWritten, writtenToR);
            m->SetDestSwizzleWord(WriteMask::Intersect(m->GetDestSwizzleWord(), free));
            PlaceAfter(last, m);
            return m;
        }
        if (!readsR && !priorInR) {
            ++priorValueCopies;
            IRInst* m = MakePriorValueCopy(x, p, compiler);
            PlaceBefore(g, m);
            x->SetPriorValueParm(m, false, compiler);
            *inserted = true;
            return m;
        }
    }

    // Through the scratch register: the prior value goes there first, X
    // writes its components into it, and a move takes the whole value to
    // X's own register after the group.
    ++scratchCopies;
    if (scratchRegister == -1) scratchRegister = ClaimClassRegister(x->GetOperand(0)->type != 0 ? 1 : 0, compiler);
    const uint32_t ownType = x->GetOperand(0)->type;
    const int32_t ownNumber = x->GetOperand(0)->number;
    IRInst* t = MakeCopy(x, p, ownType, scratchRegister, compiler);
    x->SetOperandRegister(0, scratchRegister, ownType);
    PlaceBefore(g, t);
    if (second != nullptr) {
        IRInst* m = MakePriorValueCopy(second, PriorOf(second), compiler);
        PlaceAfter(last, m);
        last = m;
        DropPriorValue(second);
    }
    if (clone) {
        ++priorValueCopies;
        IRInst* c = x->Clone(compiler, false);
        DropPriorValue(c);
        PlaceBefore(x, c);
        const bool wasLast = x == last;
        const uint32_t keep = x->flagWords[0] & kFlagsCopiedToCopies;
        const uint32_t fullMask = WriteMask::Union(x->GetDestSwizzleWord(), t->GetDestSwizzleWord());
        const uint32_t id = x->Id();
        const int32_t uses = x->useCount;
        GrowArray* users = x->useList;
        x->Unlink();
        // The readers of X keep reading X, now the move of the whole value.
        new (x) IRInst(Op(IROp::MOV_V), compiler);
        x->id = id;
        x->useCount = uses;
        x->useList = users;
        x->SetOperandRegister(0, ownNumber, ownType);
        x->SetDestSwizzleWord(fullMask);
        x->OrFlags(keep);
        x->SetOperandDef(1, c, compiler);
        x->SetSwizzleWord(1, kSwizzleIdentity);
        PlaceAfter(wasLast ? c : last, x);
    }
    *inserted = true;
    return t;
}

} // namespace sc
