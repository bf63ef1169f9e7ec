// Copies for reads across a clause break. When register allocation places a
// clause break before a group, the target marks the group (flag bit 36 on
// its first instruction) and each source that reads a value written in the
// group before (operand flag 4): such values may live in clause
// temporaries or the previous-group results, which the break ends. The
// clause assembler moves every marked read onto a copy placed before the
// group, in the clause that still holds the value.

#include "sc/asm/ClauseAssembler.h"
#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/Swizzle.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

namespace {

constexpr uint32_t kFlagMarkedGroup = 36;
constexpr uint32_t kFlagClauseBreakCopy = 37;
constexpr uint32_t kFlagSpillTouched = 32;
constexpr uint32_t kFlagCopyOfSource = 29; // 0x20000000
constexpr uint32_t kOperandMarked = 4;

bool InBlock(const IRInst* inst) { return inst->TestFlagBit(kFlagInBlock); }

// The component flags (one byte per component) a source needs.
uint32_t NeededComponents(const IRInst* reader, uint32_t k, Compiler* compiler) {
    if (reader->IsFetchOrMemoryClass()) return Swizzle::ComponentsRead(reader->GetSwizzleWord(k));
    return MarkComponentsRead(reader, k, 0x01010101u, compiler);
}

} // namespace

bool InstGroupHasFlag10(IRInst* first) {
    for (IRInst* x = first; x != nullptr; x = x->Next()) {
        if (InBlock(x) && x->TestFlagBit(kFlagMarkedGroup)) return true;
        if (!x->TestFlagBit(kFlagGroupedWithNext)) break;
    }
    return false;
}

void SplitMarkedSourcesIntoCopies(IRInst* first, Compiler* compiler) {
    auto* block = static_cast<Block*>(first->block);
    CFG* graph = CFG::Of(compiler);
    if (block == nullptr || graph == nullptr) return;
    // The copies made for this group, in the order they stand before it.
    GrowArray* copies = GrowArray::Create(graph->ScratchArena());
    for (IRInst* m = first; m != nullptr; m = m->Next()) {
        if (InBlock(m)) {
            for (uint32_t k = 1; k <= m->SourceCount(); ++k) {
                IROperand* o = m->GetOperand(k);
                IRInst* def = o != nullptr ? o->def : nullptr;
                if (def == nullptr || (o->modifiers & kOperandMarked) == 0) continue;
                const uint32_t components = NeededComponents(m, k, compiler);
                const uint32_t mask = ChannelFlags::ToWriteMask(components);
                IRInst* copy = nullptr;
                for (uint32_t i = 0; i < copies->Size() && copy == nullptr; ++i) {
                    IRInst* c = copies->PtrAt<IRInst>(i);
                    if (c->GetParm(1) == def && c->GetDestSwizzleWord() == mask) copy = c;
                }
                if (copy == nullptr) {
                    copy = IRInst::Create(IROp::MOV_V, compiler);
                    IROperand* dst = copy->GetOperand(0);
                    dst->type = def->GetOperand(0)->type;
                    dst->number = def->GetOperand(0)->number;
                    dst->reg = def->GetOperand(0)->reg;
                    copy->SetDestSwizzleWord(mask);
                    copy->SetOperandDef(1, def, compiler);
                    copy->SetSwizzleWord(1, WriteMask::ToIdentitySwizzle(mask));
                    if (def->TestFlagBit(kFlagGivenRegister)) copy->SetFlagBit(kFlagGivenRegister);
                    copy->SetFlagBit(kFlagCopyOfSource);
                    copy->SetFlagBit(kFlagSpillTouched);
                    block->InsertInstBefore(first, copy);
                    ++graph->insertedCopies;
                    copies->PushBackPtr(copy);
                }
                m->SetParm(k, copy, false, compiler);
            }
        }
        if (!m->TestFlagBit(kFlagGroupedWithNext)) break;
    }
    const uint32_t n = copies->Size();
    if (n == 0) return;
    // The copies form one group before the marked one, and a clause the
    // marked group started now starts at them.
    for (uint32_t i = 0; i < n; ++i) {
        IRInst* c = copies->PtrAt<IRInst>(i);
        c->SetFlagBit(kFlagClauseBreakCopy);
        if (i + 1 < n) c->SetFlagBit(kFlagGroupedWithNext);
    }
    if (first->TestFlagBit(kFlagOpensPhase)) {
        first->ClearFlagBit(kFlagOpensPhase);
        copies->PtrAt<IRInst>(0)->SetFlagBit(kFlagOpensPhase);
    }
}

} // namespace sc
