// Graph edits before SSA form: placing and binding, and read redirection
// through the register objects' use lists.
#include "sc/graph/GraphEdits.h"

#include "sc/core/Arena.h"
#include "sc/core/IRInst.h"
#include "sc/core/VRegInfo.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

// Inserts instructions next to others and binds their operands, and moves or re-swizzles the reads
// of a register by walking its use list. Each placing helper inserts first and binds second. The
// read helpers find users only through uses, so a reader that is not listed there stays unchanged.
// PlaceAtEntryTop carries state from one call to the next in graph->entryTop.
void InsertBeforeAndBind(IRInst* pos, IRInst* inst, CFG* graph) {
    static_cast<Block*>(pos->block)->InsertInstBefore(pos, inst);
    graph->BindOperands(inst);
}

void InsertAfterAndBind(IRInst* pos, IRInst* inst, CFG* graph) {
    static_cast<Block*>(pos->block)->InsertInstAfter(pos, inst);
    graph->BindOperands(inst);
}

void PlaceAtEntryTop(IRInst* inst, CFG* graph) {
    Block* entry = graph->entry;
    // Behind the declarations, and behind what was placed here before while
    // that still stands there.
    IRInst* after = graph->entryTop;
    if (after == nullptr || after->block != entry || !after->TestFlagBit(kFlagInBlock))
        after = entry->DeclarationMarker();
    if (after != nullptr)
        entry->InsertInstAfter(after, inst);
    else
        entry->PrependInst(inst);
    // Becomes the anchor for the next call, so instructions placed here keep their call order.
    graph->entryTop = inst;
    graph->BindOperands(inst);
}

void RedirectReads(VRegInfo* from, VRegInfo* to, const IRInst* except, uint32_t swizzle) {
    if (from == nullptr || to == nullptr || from == to || from->uses == nullptr) return;
    GrowArray* uses = from->uses;
    // The index advances only over entries that stay, since a removal puts another entry in slot
    // i. A user listed twice has all its matching sources moved on the first visit; its second
    // entry is then just dropped, and no use is added twice.
    for (uint32_t i = 0; i < uses->Size();) {
        IRInst* user = uses->PtrAt<IRInst>(i);
        if (user == nullptr || user == except) {
            ++i;
            continue;
        }
        for (uint32_t k = 1; k <= user->SourceCount(); ++k) {
            IROperand* o = user->GetOperand(k);
            if (o == nullptr || o->reg != from) continue;
            user->SetOperandVReg(k, to);
            if (swizzle != kKeepSwizzle) user->SetSwizzleWord(k, swizzle);
            to->AddUse(static_cast<int32_t>(k), user);
        }
        uses->RemoveAt(i);
    }
}

void SetReadSwizzles(VRegInfo* reg, uint32_t swizzle) {
    if (reg == nullptr || reg->uses == nullptr) return;
    for (uint32_t i = 0; i < reg->uses->Size(); ++i) {
        IRInst* user = reg->uses->PtrAt<IRInst>(i);
        if (user == nullptr) continue;
        for (uint32_t k = 1; k <= user->SourceCount(); ++k) {
            const IROperand* o = user->GetOperand(k);
            if (o != nullptr && o->reg == reg) user->SetSwizzleWord(k, swizzle);
        }
    }
}

const IRInst* EarlierInBlock(const IRInst* a, const IRInst* b) {
    // With one null the other is returned, and two nulls give null.
    if (a == nullptr) return b;
    if (b == nullptr) return a;
    return a->Precedes(b) ? a : b;
}

} // namespace sc
