// The unified target's lowering and peephole hooks, which the optimiser
// calls per instruction in SSA form: the descriptors' own rewrites, the
// collapse of a DX10 compare masked to 1 and converted to float into the
// float set compare, constant-buffer loads at constant offsets as constant
// projections, the classification of branch conditions for the loop-trip
// analysis, and the swap of an if whose first branch is empty.
#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/IRUtils.h"
#include "sc/core/OpInfo.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/targets/UnifiedTarget.h"

namespace sc {

namespace {

constexpr uint32_t kRegTypeProjection = 73;
constexpr uint32_t kFloatOne = 0x3F800000u;
constexpr uint32_t kPeepholeAgain = 1;
constexpr uint32_t kPeepholeChanged = 2;
constexpr uint32_t kPeepholeNoRule = 4;

uint32_t OpOf(const IRInst* inst) { return inst != nullptr ? inst->Opcode() : 0; }
bool InBlock(const IRInst* inst) { return inst != nullptr && inst->TestFlagBit(kFlagInBlock); }
// No predicate select: the prior-value source of a partial write (the
// conversions the translation makes per channel) is not a predicate.
bool Unpredicated(const IRInst* inst) { return inst->PredicateSelect() == 0; }

bool IsDx10Compare(uint32_t op) { return op >= Op(IROp::SETE_DX10) && op <= Op(IROp::SETNE_DX10); }
bool IsIntCompare(uint32_t op) { return op >= Op(IROp::SETEi) && op <= Op(IROp::SETNEi); }
bool IsMaskCompare(uint32_t op) { return IsDx10Compare(op) || IsIntCompare(op); }
bool IsFloatSetCompare(uint32_t op) {
    return (op >= Op(IROp::SETE_V) && op <= Op(IROp::SETNE_V)) || (op >= Op(IROp::SETE) && op <= Op(IROp::SETNE));
}

// Readers of a definition (its use list, kept in the optimiser).
uint32_t UserCount(const IRInst* inst) { return inst->useList != nullptr ? inst->useList->Size() : 0; }
IRInst* UserAt(const IRInst* inst, uint32_t i) { return inst->useList->PtrAt<IRInst>(i); }

// Source position (1 or 2) of an ANDi that reads the compare; the other
// must be a literal 1 in every channel the ANDi writes.
uint32_t MaskedCompareSource(const IRInst* andi, const IRInst* compare) {
    for (uint32_t k = 1; k <= 2; ++k) {
        if (andi->GetParm(k) != compare) continue;
        const IRInst* literal = andi->GetParm(3 - k);
        if (literal == nullptr || !literal->IsLiteralConst()) return 0;
        for (uint32_t c = 0; c < 4; ++c) {
            if (!andi->WritesChannel(c)) continue;
            const uint32_t s = andi->GetSwizzle(3 - k, c);
            if (s > 3 || !literal->LiteralKnown(s) || literal->LiteralValue(s) != 1) return 0;
        }
        return k;
    }
    return 0;
}

// The swizzle with which conv reads the compare once the ANDi between is
// gone: each channel's read through the ANDi's own read.
uint32_t ComposeThrough(const IRInst* conv, uint32_t convSource, const IRInst* andi, uint32_t andiSource) {
    uint32_t word = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t s = conv->GetSwizzle(convSource, c);
        const uint32_t through = s <= 3 ? andi->GetSwizzle(andiSource, s) : 4;
        word |= through << (8 * c);
    }
    return word;
}

// Whether the conversion's value is the compare's own: identity reads in
// every written channel and no prior value to merge.
bool IsPlainRead(const IRInst* conv, uint32_t swizzle) {
    if (conv->TestFlagBit(kFlagPriorValue) || conv->HasOutputModifier()) return false;
    for (uint32_t c = 0; c < 4; ++c)
        if (conv->WritesChannel(c) && (swizzle >> (8 * c) & 0xFFu) != c) return false;
    return true;
}

void ReplaceUses(IRInst* oldDef, IRInst* newDef, uint32_t swizzleOld, Compiler* compiler) {
    (void)swizzleOld;
    if (oldDef->useList == nullptr) return;
    while (oldDef->useList->Size() > 0) {
        IRInst* user = UserAt(oldDef, oldDef->useList->Size() - 1);
        bool found = false;
        for (uint32_t k = 1; k <= user->SourceCount(); ++k) {
            if (user->GetParm(k) != oldDef) continue;
            user->SetParm(k, newDef, true, compiler);
            found = true;
        }
        if (!found) oldDef->useList->Pop();
    }
}

// INT_TO_FLT (ANDi (SETcc_DX10 (a, b), 1)) is SETcc_V (a, b).
void CollapseDx10Compare(IRInst* compare, Compiler* compiler) {
    const uint32_t op = OpOf(compare);
    if (!IsDx10Compare(op) || UserCount(compare) == 0) return;
    for (uint32_t i = 0; i < UserCount(compare); ++i) {
        IRInst* andi = UserAt(compare, i);
        if (OpOf(andi) != Op(IROp::ANDi) || !Unpredicated(andi) || MaskedCompareSource(andi, compare) == 0 ||
            andi->TestFlagBit(kFlagPriorValue) || UserCount(andi) == 0)
            return;
        for (uint32_t j = 0; j < UserCount(andi); ++j) {
            IRInst* conv = UserAt(andi, j);
            const uint32_t o = OpOf(conv);
            if ((o != Op(IROp::INT_TO_FLT) && o != Op(IROp::UINT_TO_FLT)) || !Unpredicated(conv) ||
                conv->GetParm(1) != andi)
                return;
        }
    }
    static constexpr IROp kSet[] = {IROp::SETE_V, IROp::SETGT_V, IROp::SETGE_V, IROp::SETNE_V};
    compare->SetOpcode(Op(kSet[op - Op(IROp::SETE_DX10)]));
    // Take the ANDi and conversion list first: rewriting changes the lists.
    GrowArray* ands = GrowArray::Create(compiler->phaseArena != nullptr ? compiler->phaseArena : compiler->irArena);
    for (uint32_t i = 0; i < UserCount(compare); ++i) ands->PushBackWord(compare->useList->Get(i));
    for (uint32_t i = 0; i < ands->Size(); ++i) {
        IRInst* andi = ands->PtrAt<IRInst>(i);
        if (!InBlock(andi)) continue;
        const uint32_t andiSource = MaskedCompareSource(andi, compare);
        GrowArray* convs = GrowArray::Create(ands->arena);
        for (uint32_t j = 0; j < UserCount(andi); ++j) convs->PushBackWord(andi->useList->Get(j));
        for (uint32_t j = 0; j < convs->Size(); ++j) {
            IRInst* conv = convs->PtrAt<IRInst>(j);
            const uint32_t swizzle = ComposeThrough(conv, 1, andi, andiSource);
            if (IsPlainRead(conv, swizzle) && conv->useList != nullptr) {
                ReplaceUses(conv, compare, swizzle, compiler);
                conv->RemoveFromBlock(true, compiler);
                continue;
            }
            // Keep the reordering in a move of the compare.
            conv->SetOpcode(Op(IROp::MOV_V));
            conv->SetParm(1, compare, true, compiler);
            conv->SetSwizzleWord(1, swizzle);
            if (conv->TestFlagBit(kFlagPriorValue) && conv->GetParm(conv->SourceCount()) == andi)
                conv->SetParm(conv->SourceCount(), compare, true, compiler);
        }
        if (UserCount(andi) == 0) andi->RemoveFromBlock(true, compiler);
    }
}

} // namespace

void UnifiedTarget::LowerInstruction(IRInst* inst, CFGBase* /*graph*/, Compiler* compiler) {
    if (!InBlock(inst)) return;
    if (inst->desc != nullptr) inst->desc->PreRewriteHook(inst, compiler);
    if (!InBlock(inst)) return;
    CollapseDx10Compare(inst, compiler);
}

uint32_t UnifiedTarget::PeepholeInstruction(IRInst* user, int32_t sourceIndex, IRInst* inst, CFGBase* base,
                                            Compiler* compiler) {
    CFG* graph = static_cast<CFG*>(base);
    const uint32_t k = static_cast<uint32_t>(sourceIndex);
    bool changed = false;
    // 1. Constant folding; the instruction may be replaced.
    if (inst != nullptr && inst->desc != nullptr && inst->desc->FoldConstants(inst, compiler)) {
        changed = true;
        inst = user != nullptr ? user->GetParm(k) : inst;
        if (!InBlock(inst)) return kPeepholeChanged;
    }
    if (inst == nullptr) return changed ? kPeepholeChanged : kPeepholeNoRule;
    // 2. The opcode's own rules until they ask for no further pass.
    bool noRule = false;
    for (uint32_t pass = 0; pass < 64; ++pass) {
        const uint32_t r = inst->desc != nullptr ? inst->desc->Peephole(user, sourceIndex, inst, compiler) : 4;
        noRule = (r & kPeepholeNoRule) != 0;
        if ((r & kPeepholeChanged) != 0) changed = true;
        if ((r & kPeepholeAgain) == 0) break;
        if (user != nullptr) inst = user->GetParm(k);
        if (!InBlock(inst)) return kPeepholeChanged;
    }
    // 8. A constant-buffer load at a constant offset of a low buffer.
    if (compiler->OptFlag(82) && OpOf(inst) == Op(IROp::CB_LOAD)) {
        const IRInst* buffer = inst->GetParm(1);
        const IRInst* offset = inst->GetParm(2);
        const int32_t number = buffer != nullptr ? buffer->ops[0].number : inst->ops[1].number;
        if (number >= 0 && static_cast<uint32_t>(number) < peepholeParam && offset != nullptr &&
            (offset->ops[0].type == kRegTypeK || offset->ops[0].type == kRegTypeENC)) {
            RewriteAsProjection(user, inst, graph, compiler);
            return kPeepholeChanged;
        }
    }
    // 9. A constant projection stays beside its reader.
    if (user != nullptr && inst->IsProjectionType73()) {
        Block* userBlock = static_cast<Block*>(user->block);
        if (user->OpClass() == opclass::kPhi) {
            IRInst* mov = IRInst::Create(IROp::MOV_V, compiler);
            mov->ops[0].type = kRegTypeR;
            mov->ops[0].number = static_cast<int32_t>(mov->Id());
            mov->SetDestSwizzleWord(kMaskAll);
            mov->SetParm(1, inst, true, compiler);
            mov->SetSwizzleWord(1, kSwizzleIdentity);
            static_cast<Block*>(inst->block)->InsertInstAfter(inst, mov);
            user->SetParm(k, mov, true, compiler);
            return kPeepholeChanged;
        }
        if (userBlock != nullptr && userBlock != inst->block) {
            IRInst* copy = inst->Clone(compiler, false);
            copy->ops[0].number = static_cast<int32_t>(copy->Id());
            copy->useList = nullptr;
            copy->useCount = static_cast<int32_t>(graph->useCountBase);
            if (copy->SourceCount() >= 1) copy->SetParm(1, inst->GetParm(1), true, compiler);
            userBlock->InsertInstBefore(user, copy);
            user->SetParm(k, copy, true, compiler);
            return kPeepholeChanged;
        }
    }
    if (changed) return kPeepholeChanged;
    return noRule ? kPeepholeNoRule : 0;
}

// The offset of a constant-buffer load read from a literal: the one
// component its channels read.
void UnifiedTarget::RewriteAsProjection(IRInst* user, IRInst* load, CFGBase* base, Compiler* compiler) {
    CFG* graph = static_cast<CFG*>(base);
    IRInst* offset = load->GetParm(2);
    IRInst* buffer = load->GetParm(1);
    uint32_t component = 4;
    for (uint32_t c = 0; c < 4; ++c)
        if (load->WritesChannel(c) && component == 4) component = load->GetSwizzle(2, c);
    if (component > 3) component = 0;
    const uint32_t value = offset != nullptr ? offset->LiteralValue(component) : 0;
    uint32_t number = 0;
    if (offset != nullptr && offset->ops[0].type == kRegTypeK) {
        number = value;
    } else if (offset != nullptr && offset->ops[0].type == kRegTypeENC) {
        if (value == kFloatOne)
            number = 1;
        else if ((value & 0x7FFFFFFFu) == 0)
            number = 0;
        else
            number = value;
    }
    Block* block = static_cast<Block*>(load->block);
    IRInst* following = load->Next();
    const uint32_t mask = load->GetDestSwizzleWord();
    load->RemoveFromBlock(true, compiler);
    load->SetOpcode(Op(IROp::IR_PROJECTION));
    load->srcCount = 1;
    load->SetParm(1, buffer, true, compiler);
    load->SetSwizzleWord(1, kSwizzleIdentity);
    load->ops[0].type = kRegTypeProjection;
    load->ops[0].number = static_cast<int32_t>(load->Id());
    load->SetDestSwizzleWord(mask);
    load->valueNumber = static_cast<int32_t>(number);
    load->SetFlagBit(kFlagInBlock);
    Block* userBlock = user != nullptr ? static_cast<Block*>(user->block) : nullptr;
    if (userBlock != nullptr && userBlock != block && user->OpClass() != opclass::kPhi) {
        userBlock->InsertAfterPhis(load);
    } else if (following != nullptr) {
        block->InsertInstBefore(following, load);
    } else {
        block->AppendInst(load);
    }
    (void)graph;
}

// The loop-trip analysis takes a condition whose source is a compare.
bool UnifiedTarget::ClassifyConditionSource(IRInst* condition, CFGBase* /*graph*/, Compiler* compiler) {
    if (OpOf(condition) != Op(IROp::IR_CMP1D)) return false;
    IRInst* d = condition->GetParm(1);
    if (d == nullptr) return false;
    if (OpOf(d) == Op(IROp::NOTi)) {
        IRInst* compare = d->GetParm(1);
        if (compare == nullptr || !IsMaskCompare(OpOf(compare))) return false;
        // NOT of a mask tests the compare with the inverse sense: only the
        // equality tests against 0 keep their meaning that way.
        const CompareKind kind = CompareKindOfOpcode(condition);
        if (kind != CompareKind::Equal && kind != CompareKind::NotEqual && kind != CompareKind::IntEqual &&
            kind != CompareKind::IntNotEqual)
            return false;
        uint32_t swizzle = 0;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t s = condition->GetSwizzle(1, c);
            swizzle |= (s <= 3 ? d->GetSwizzle(1, s) : 4) << (8 * c);
        }
        condition->SetParm(1, compare, true, compiler);
        condition->SetSwizzleWord(1, swizzle);
        SetCompareKind(condition, InverseCompareKind(kind));
        return true;
    }
    const uint32_t op = OpOf(d);
    return IsMaskCompare(op) || IsFloatSetCompare(op) || op == Op(IROp::ADD_V) || op == Op(IROp::ADD) ||
           op == Op(IROp::ADDi);
}

// An if whose first branch is empty runs its second branch under the
// inverse condition.
void UnifiedTarget::CleanUpBlocks(CFGBase* base, Compiler* /*compiler*/) {
    CFG* graph = static_cast<CFG*>(base);
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        IfHeaderBlock* header = AsIfHeader(b);
        if (header == nullptr || header->firstBranch == nullptr || header->footer == nullptr) continue;
        Block* first = header->firstBranch;
        int32_t isContinue = 0;
        if (first->HasInstructions() || first->NumSuccs() != 1 || first->GetSucc(0) != header->footer) continue;
        if (header->IsConditionalBreak(&isContinue)) continue;
        header->SwapBranches();
    }
}

} // namespace sc
