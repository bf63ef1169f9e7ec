// Definitions the graph makes while SSA form is built: the default value of
// a temporary read before any write, and the carrying of a temporary's
// definition into a subroutine through its call sites.
//
// Subroutines are represented by their SUBR_ENTRY blocks, each with the
// CALL_BLOCKs that call it in creation order; a block's function entry
// (ENTRY or SUBR_ENTRY) is recorded in the block.

#include "sc/core/IRInst.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

namespace {

constexpr uint32_t kOne = 0x3F800000u;
constexpr uint32_t kDefaultUndefined = 0;
constexpr uint32_t kDefaultOne = 2;

Block* FunctionOf(const Block* b) { return b != nullptr ? b->functionEntry : nullptr; }

bool IsSubroutine(const Block* f) { return f != nullptr && f->IsSubrEntry(); }

VRegInfo* NewDescendingTemp(CFG* g) {
    Compiler* c = g->compiler;
    --c->descendingTempCounter;
    return g->regTable->FindOrCreate(0, c->descendingTempCounter, 0);
}

// The phi for reg at the top of a subroutine entry, or null.
IRInst* FindEntryPhi(const Block* entry, const VRegInfo* reg) {
    for (DListNode* n = entry->head->next; n != entry->tail; n = n->next) {
        auto* inst = static_cast<IRInst*>(n);
        if (inst->Opcode() != Op(IROp::IR_PHI_NODE)) break;
        if (inst->ops[0].reg == reg) return inst;
    }
    return nullptr;
}

} // namespace

Word CFG::DefForUse(BlockBase* at, VRegInfo* reg) {
    if (defaultValue != nullptr) return defaultValueTemp != nullptr ? defaultValueTemp->TopReachingDef() : 0;
    auto* block = static_cast<Block*>(at);
    // Once per graph: a move of the default value of every channel.
    defaultValueTemp = NewDescendingTemp(this);
    IRInst* mov = IRInst::Create(IROp::MOV_V, compiler);
    defaultValue = mov;
    mov->SetOperandVReg(0, defaultValueTemp);
    uint32_t values[4];
    bool anyUndefined = false;
    for (uint32_t c = 0; c < 4; ++c) {
        values[c] = defaultKinds[c] == kDefaultOne ? kOne : 0u;
        anyUndefined = anyUndefined || defaultKinds[c] == kDefaultUndefined;
    }
    mov->SetSourceLiteralKind(this, 1, 2, values, compiler);
    if (anyUndefined) {
        // Undefined channels keep an undefined prior value.
        VRegInfo* undefTemp = NewDescendingTemp(this);
        IRInst* undef = IRInst::Create(IROp::IR_UNDEFINED, compiler);
        undef->SetOperandVReg(0, undefTemp);
        entry->OnInsertInstruction(undef);
        const Word undefRecord = compiler->MakeValueRecord(undef, false);
        compiler->BindAndNumberValueRecord(undefRecord);
        block->RecordDef(undefTemp, undefRecord);
        undefTemp->AssignDestRegister(undef);
        mov->SetPriorValueParm(undef, false, compiler);
        for (uint32_t c = 0; c < 4; ++c)
            if (defaultKinds[c] == kDefaultUndefined) mov->SetDestMaskByte(c, 1);
    }
    block->OnInsertInstruction(mov);
    const Word record = compiler->MakeValueRecord(mov, compiler->OptFlag(9));
    compiler->BindAndNumberValueRecord(record);
    block->RecordDef(defaultValueTemp, record);
    defaultValueTemp->AssignDestRegister(mov);
    (void)reg;
    return record;
}

Word CFG::ReachingDefThroughCalls(BlockBase* at, VRegInfo* reg) {
    auto* block = static_cast<Block*>(at);
    Block* target = FunctionOf(block);
    Word current = reg->TopReachingDef();
    if (!IsSubroutine(target)) return current;
    IRInst* currentDef = compiler->InstructionOfRecord(current);
    // A definition made in the block's own function (its entry phi
    // included) reaches the block as it is.
    if (currentDef != nullptr && FunctionOf(static_cast<Block*>(currentDef->block)) == target) return current;

    // The call chain down to the block's function: each subroutine with the
    // call site (its first) through which it is reached.
    const uint32_t limit = BlockCount() + 1;
    Block* chainEntries[64];
    CallBlock* chainCalls[64];
    uint32_t depth = 0;
    // Block stamps belong to the renaming walk that asks: a subroutine met
    // again (a call cycle) is found on the chain itself.
    auto onChainSoFar = [&](const Block* f) {
        for (uint32_t i = 0; i < depth; ++i)
            if (chainEntries[i] == f) return true;
        return false;
    };
    for (Block* f = target; IsSubroutine(f) && depth < 64 && depth < limit;) {
        auto* s = static_cast<SubrEntryBlock*>(f);
        if (onChainSoFar(s) || s->NumCallSites() == 0) break;
        CallBlock* call = s->CallSite(0);
        chainEntries[depth] = s;
        chainCalls[depth] = call;
        ++depth;
        f = FunctionOf(call);
    }
    auto onChain = [&](const Block* f) {
        if (f == nullptr || f->IsEntry()) return true;
        for (uint32_t i = 0; i < depth; ++i)
            if (chainEntries[i] == f) return true;
        return false;
    };

    // A definition inside another subroutine leaves it through every call
    // of that subroutine, one level outward at a time.
    Block* defFunction = currentDef != nullptr ? FunctionOf(static_cast<Block*>(currentDef->block)) : nullptr;
    for (uint32_t steps = 0; IsSubroutine(defFunction) && !onChain(defFunction) && steps < limit; ++steps) {
        auto* s = static_cast<SubrEntryBlock*>(defFunction);
        if (s->NumCallSites() == 0) break;
        for (uint32_t i = 0; i < s->NumCallSites(); ++i) {
            Block* after = s->CallSite(i)->FindSimpleSucc();
            if (after == nullptr) continue;
            IRInst* out = IRInst::Create(IROp::CALLEE_DEF, compiler);
            out->SetOperandVReg(0, reg);
            out->SetOperandDef(1, currentDef, compiler);
            after->InsertAfterPhis(out);
            reg->AssignDestRegister(out);
            const Word record = compiler->MakeValueRecord(out, false);
            after->RecordDef(reg, record);
            if (i + 1 == s->NumCallSites()) {
                current = record;
                currentDef = out;
            }
        }
        defFunction = FunctionOf(s->CallSite(0));
    }

    // From the outermost subroutine down: a phi per entry, fed on the call
    // site of the chain by the definition that reaches it.
    for (uint32_t i = depth; i > 0; --i) {
        auto* s = static_cast<SubrEntryBlock*>(chainEntries[i - 1]);
        const int32_t site = s->CallSiteIndex(chainCalls[i - 1]);
        IRInst* phi = FindEntryPhi(s, reg);
        if (phi == nullptr) {
            phi = IRInst::Create(IROp::IR_PHI_NODE, compiler);
            phi->srcCount = static_cast<int32_t>(s->NumCallSites());
            phi->SetOperandVReg(0, reg);
            s->PrependInst(phi);
            reg->AssignDestRegister(phi);
        }
        const uint32_t k = static_cast<uint32_t>(site + 1);
        phi->SetOperandDef(k, currentDef, compiler);
        compiler->SetSourceRecord(phi, k, current);
        current = compiler->MakeValueRecord(phi, false);
        s->RecordDef(reg, current);
        currentDef = phi;
    }
    return current;
}

} // namespace sc
