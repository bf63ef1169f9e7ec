// Frequency-driven hoisting over the SSA form, walking the dominator tree
// from ENTRY. An integer kill of two different constants (it always fires)
// inside an IF branch becomes the kill of the IF's condition (negated for
// the second branch) before the IF. Any other plain computation moves to
// the end of the block that defines its latest operand when that block has
// a lower frequency level: never above a CALL block, never into a loop
// header itself, and not out of a loop whose header phis (or post-footer
// phis) read it; an instruction of a subroutine stays inside it.
//
// Runs after renaming, before sources are detached; moves instructions and
// makes none (but for the kill's zero literal).

#include "sc/opt/Hoisting.h"

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/IRUtils.h"
#include "sc/core/RegTypes.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/opt/OptUtils.h"

namespace sc {

namespace {

constexpr uint32_t kRegTypeKN = 36;
constexpr uint32_t kNoKill = 0;

// Per compare kind: the negated kind and the kill opcode of the kind.
struct CompareKindRow {
    uint32_t kind;
    uint32_t negated;
    uint32_t kill;
};

// clang-format off
constexpr CompareKindRow kCompareKinds[] = {
    {0, 1, Op(IROp::KILLE_V)},
    {1, 0, Op(IROp::KILLNE_V)},
    {2, 5, Op(IROp::KILLGT_V)},
    {3, 4, Op(IROp::KILLGE_V)},
    {4, 3, kNoKill},
    {5, 2, kNoKill},
    {6, 7, Op(IROp::KILLE_INT)},
    {7, 6, Op(IROp::KILLNE_INT)},
};
// clang-format on

bool TryLiftKill(CFG* graph, IRInst* inst, Block* b) {
    Compiler* compiler = graph->compiler;
    if (inst->OpClass() != 7 && inst->OpClass() != 11) return false;
    if (inst->ops[0].type != kRegTypeKN || inst->Opcode() != Op(IROp::KILLNE_INT)) return false;
    LiteralPair a{}, c{};
    if (!inst->GetReplicatedLiteralSource(1, 0, &a) || !inst->GetReplicatedLiteralSource(2, 0, &c)) return false;
    if (a.value == c.value) return false;
    bool fromFirst = false;
    IfHeaderBlock* header = Block::FindEnclosingIfEx(b, &fromFirst);
    if (header == nullptr || header->NumPreds() != 1) return false;
    Block* pred = nullptr;
    for (uint32_t i = 0; i < header->preds->Size() && pred == nullptr; ++i) pred = header->GetPred(i);
    if (pred == nullptr || !pred->IsSimple()) return false;
    IRInst* cond = header->condition;
    if (cond == nullptr || cond->OpClass() != 8) return false;
    uint32_t kind = Kind(CompareKindOfOpcode(cond));
    if (kind >= sizeof(kCompareKinds) / sizeof(kCompareKinds[0])) return false;
    if (!fromFirst) kind = kCompareKinds[kind].negated;
    const uint32_t opcode = kCompareKinds[kind].kill;
    if (opcode == kNoKill) return false;
    inst->SetOpInfo(opcode);
    inst->CopyOperand(1, *cond, 1, compiler);
    const uint32_t zeros[4] = {0, 0, 0, 0};
    inst->SetSourceLiteralKind(graph, 2, 2, zeros, compiler);
    inst->Unlink();
    inst->SetFlagBit(kFlagInBlock);
    pred->AppendInst(inst);
    return true;
}

bool IsHoistable(const IRInst* inst) {
    return inst->DestCount() > 0 && RegTypeIsGprValue(inst->ops[0].type) && !inst->TestFlagBit(kFlagFixedOutput) &&
           inst->OpClass() != 31 && inst->SourceCount() > 0 && !opt::IsPhi(inst) && !inst->HasConstantFileInput() &&
           !inst->IsProjectionOfIndexType() && !inst->TestFlagBit(kFlagNoValueReplace);
}

bool PhisRead(Block* b, const IRInst* inst) {
    if (b == nullptr) return false;
    for (IRInst* p = opt::FirstInBlock(b); p != nullptr && opt::IsPhi(p); p = opt::NextInBlock(b, p))
        for (uint32_t k = 1; k <= p->SourceCount(); ++k)
            if (p->GetParm(k) == inst) return true;
    return false;
}

// limit bounds the walk up the dominator tree: the block count, counted
// once by the caller (counting the block list per instruction is quadratic).
void TryHoist(CFG* graph, IRInst* inst, Block* b, GrowArray* crossed, uint32_t limit) {
    if (!IsHoistable(inst)) return;
    auto isSourceBlock = [&](const Block* y) {
        for (uint32_t k = 1; k <= inst->SourceCount(); ++k)
            if (const IRInst* d = inst->GetParm(k); d != nullptr && d->block == y) return true;
        return false;
    };
    crossed->size = 0;
    Block* target = b;
    Block* prev = b;
    Block* y = b;
    for (uint32_t steps = 0; y != nullptr && steps < limit; ++steps) {
        if (y->IsCall()) {
            target = prev;
            break;
        }
        const bool source = isSourceBlock(y);
        if (y->IsLoopHeader()) crossed->PushBackPtr(y);
        // A subroutine's body is left only through its calls.
        if (source || y->IsSubrEntry()) {
            target = y;
            break;
        }
        prev = y;
        y = y->idom;
    }
    if (target->IsLoopHeader()) target = prev;
    for (uint32_t i = 0; i < crossed->Size(); ++i) {
        LoopHeaderBlock* loop = AsLoopHeader(crossed->PtrAt<Block>(i));
        if (PhisRead(loop, inst) || PhisRead(loop->postFooter, inst)) return;
    }
    if (target->level >= b->level) return;
    inst->Unlink();
    inst->SetFlagBit(kFlagInBlock);
    target->AppendInst(inst);
    ++graph->optCounters.hoisted;
}

} // namespace

void HoistByFrequency(CFG* graph) {
    Arena* arena = graph->ScratchArena();
    GrowArray* walk = opt::NewStack(arena);
    GrowArray* crossed = opt::NewStack(arena);
    const uint32_t limit = graph->BlockCount() + 1;
    Block* b = graph->entry;
    for (uint32_t steps = 0; b != nullptr && steps < limit; ++steps) {
        for (IRInst* inst = opt::FirstInBlock(b); inst != nullptr;) {
            IRInst* next = opt::NextInBlock(b, inst);
            if (inst->TestFlagBit(kFlagInBlock) && !opt::IsSentinel(inst) && !TryLiftKill(graph, inst, b))
                TryHoist(graph, inst, b, crossed, limit);
            inst = next;
        }
        for (uint32_t i = 1; i < b->domChildren->Size(); ++i) walk->PushBackPtr(b->DomChild(i));
        b = b->HasDomChildren() ? b->DomChild(0) : reinterpret_cast<Block*>(walk->Pop());
    }
    opt::ReleaseStack(crossed);
    opt::ReleaseStack(walk);
}

} // namespace sc
