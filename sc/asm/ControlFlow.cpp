// Structured control flow: loops, ifs with their else parts and footers,
// breaks and continues, regions that break or continue under a condition,
// calls and subroutines. Each becomes CF words around the clauses of its
// blocks, with the hardware's push/pop stack accounted for. Two forms
// coexist, chosen per if and loop header by block flag 0x1000: the stack
// form (PUSH, JUMP, ELSE, POP and the loop words, the hardware stack holding
// the execution masks) and the counter form (a predicate nesting counter in
// w of the scratch register, kept by predicate-setting ALU instructions, and
// a predicate select on every instruction inside). Every stack opened here
// is closed by its footer, so all are empty again at the program's end.

#include "sc/asm/AllocatedRegisters.h"
#include "sc/asm/ClauseAssembler.h"
#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/InstWords.h"
#include "sc/core/OpInfo.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

using tevcl::IsaField;

namespace {

// CF_INST values of plain CF words.
constexpr uint32_t kCfLoopAl = 4;
constexpr uint32_t kCfEndLoop = 5;
constexpr uint32_t kCfLoopDx10 = 6;
constexpr uint32_t kCfLoopNoAl = 7;
constexpr uint32_t kCfContinue = 8;
constexpr uint32_t kCfBreak = 9;
constexpr uint32_t kCfJump = 10;
constexpr uint32_t kCfPush = 11;
constexpr uint32_t kCfElse = 13;
constexpr uint32_t kCfPop = 14;
constexpr uint32_t kCfCall = 18;
constexpr uint32_t kCfReturn = 20;
// CF_INST values of ALU clause words.
constexpr uint32_t kAluPlain = 8;
constexpr uint32_t kAluPushBefore = 9;
constexpr uint32_t kAluPopAfter = 10;
constexpr uint32_t kAluPop2After = 11;
constexpr uint32_t kAluContinue = 13;
constexpr uint32_t kAluBreak = 14;
constexpr uint32_t kAluElseAfter = 15;

// Block flags.
constexpr uint32_t kBlockJumpFollows = 0x400;
constexpr uint32_t kBlockCounter = 0x1000;
constexpr uint32_t kBlockNoValidPixel = 0x8000;
// Instruction flags.
constexpr uint32_t kFlagNoValidPixel = 12; // 0x1000
constexpr uint32_t kFlagClauseStart = 0x400;

constexpr uint32_t kOptionValidPixel = 73;
constexpr uint32_t kOptionTrimPops = 81;
constexpr uint32_t kOptionFoldPops = 90;
constexpr uint32_t kOptionFoldAlu = 91;

constexpr uint32_t kTypePRED = 58;
constexpr uint32_t kSelectSet = 3;
constexpr uint32_t kSelectClear = 2;
constexpr uint32_t kFloatZero = 0;
constexpr uint32_t kFloatOne = 0x3F800000u;
constexpr uint32_t kSwizzleW = 0x03030303u;
constexpr uint32_t kSwizzleX = 0;
constexpr uint32_t kMaskW = 0x00010101u;
constexpr uint32_t kMaskX = 0x01010100u;

bool BlockHoldsNothing(const Block* b) { return b == nullptr || !b->HasInstructions(); }

// Every placed instruction is a sentinel or a phi.
bool BlockHoldsOnlyMarkers(const Block* b) {
    for (const IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) {
        if (!i->TestFlagBit(kFlagInBlock)) continue;
        const int32_t cls = i->OpClass();
        if (cls != 29 && cls != 30 && i->Opcode() != Op(IROp::IR_PHI_NODE)) return false;
    }
    return true;
}

uint32_t FloatBits(float f) {
    uint32_t bits = 0;
    static_assert(sizeof bits == sizeof f);
    __builtin_memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The compare kind stored with a condition (IR_CMP2, IR_CMP1D, IR_CMP1S).
uint32_t CompareKind(const IRInst* condition) { return condition->AreaWord(0); }

uint32_t InverseCompareKind(uint32_t kind) {
    static constexpr uint32_t kInverse[8] = {1, 0, 5, 4, 3, 2, 7, 6};
    return kind < 8 ? kInverse[kind] : kind;
}

} // namespace

// ---- Stacks. ----

uint32_t ClauseAssembler::PredicateTop() const {
    return predicateStack->Size() != 0 ? static_cast<uint32_t>(predicateStack->Get(predicateStack->Size() - 1)) : 0;
}

void ClauseAssembler::PushPredicate(uint32_t select) { predicateStack->PushBackWord(select); }

// The bottom entry (0) stays: only a region's own entry is popped.
uint32_t ClauseAssembler::PopPredicate() {
    if (predicateStack->Size() <= 1) compiler->Error(kErrorNotSupported);
    return static_cast<uint32_t>(predicateStack->Pop());
}

// A structured graph never pops a stack it did not push; a footer without
// its header cannot be encoded.
Word ClauseAssembler::PopStack(GrowArray* stack) {
    if (stack == nullptr || stack->Size() == 0) compiler->Error(kErrorNotSupported);
    return stack->Pop();
}

bool ClauseAssembler::IsCounterForm(const Block* block) const {
    return block != nullptr && (block->flags & kBlockCounter) != 0;
}

// Only loops of the DX10 kind have a counter form: the other loops keep
// their hardware loop words, whose stack levels the loop end returns.
bool ClauseAssembler::IsCounterLoop(const LoopHeaderBlock* header) const {
    return header != nullptr && IsCounterForm(header) && header->whileFlag != 0;
}

void ClauseAssembler::CheckBalanced() {
    const bool balanced =
        predicateStack->Size() == 1 && PredicateTop() == 0 && cfPatchStack->Size() == 0 && ifRecordStack->Size() == 0 &&
        pendingJump < 0 && stackCurrent == 0 &&
        (context == nullptr || ((context->ifStack == nullptr || context->ifStack->Size() == 0) &&
                                (context->loopCfStack == nullptr || context->loopCfStack->Size() == 0)));
    // An open construct at the end would leave words jumping nowhere.
    if (!balanced) compiler->Error(kErrorNotSupported);
}

// ---- Instructions of the assembler's own. ----

IRInst* ClauseAssembler::LiteralOf(uint32_t bits) {
    IRInst* l = IRInst::Create(IROp::IR_LOAD_CONST, compiler);
    l->GetOperand(0)->type = kRegTypeK;
    l->GetOperand(0)->number = 0;
    for (uint32_t c = 0; c < 4; ++c) l->SetLiteral(c, 2, bits);
    return l;
}

// op writing w of the scratch register from its w and a second source.
IRInst* ClauseAssembler::ScratchCounterInst(IROp op, IRInst* second, uint32_t flags) {
    IRInst* scratch = GetScratchInst();
    IRInst* i = IRInst::Create(op, compiler);
    IROperand* dst = i->GetOperand(0);
    dst->type = scratch->GetOperand(0)->type;
    dst->number = scratch->GetOperand(0)->number;
    i->SetDestSwizzleWord(kMaskW);
    i->SetOperandDef(1, scratch, compiler);
    i->SetSwizzleWord(1, kSwizzleW);
    if (second != nullptr) {
        i->SetOperandDef(2, second, compiler);
        i->SetSwizzleWord(2, kSwizzleX);
    }
    i->srcCount = second != nullptr ? 2 : 1;
    i->OrFlags(flags);
    return i;
}

IRInst* ClauseAssembler::BuildPredicateSet(IRInst* condition, Block* block) {
    const uint32_t kind = CompareKind(condition);
    static constexpr IROp kStack[8] = {IROp::PRED_SETE,  IROp::PRED_SETNE, IROp::PRED_SETGT, IROp::PRED_SETGE,
                                       IROp::PRED_SETGT, IROp::PRED_SETGE, IROp::PRED_SETEi, IROp::PRED_SETNEi};
    static constexpr IROp kCounter[8] = {IROp::PRED_SETE_PUSH_V,  IROp::PRED_SETNE_PUSH_V, IROp::PRED_SETGT_PUSH_V,
                                         IROp::PRED_SETGE_PUSH_V, IROp::PRED_SETGT_PUSH_V, IROp::PRED_SETGE_PUSH_V,
                                         IROp::PRED_SETE_PUSHi,   IROp::PRED_SETNE_PUSHi};
    // A condition of no known kind tests nothing the hardware can.
    if (kind >= 8) compiler->Error(kErrorNotSupported);
    if (IsCounterForm(block)) {
        IRInst* p = IRInst::Create(kCounter[kind], compiler);
        IRInst* scratch = GetScratchInst();
        p->GetOperand(0)->type = scratch->GetOperand(0)->type;
        p->GetOperand(0)->number = scratch->GetOperand(0)->number;
        p->SetDestSwizzleWord(kMaskW);
        if (PredicateTop() != 0) {
            p->SetOperandDef(1, scratch, compiler);
            p->SetSwizzleWord(1, kSwizzleW);
        } else {
            p->SetOperandDef(1, LiteralOf(kFloatZero), compiler);
            p->SetSwizzleWord(1, kSwizzleX);
        }
        p->SetOperandDef(2, condition->GetParm(1), compiler);
        p->SetSwizzleWord(2, condition->GetSwizzleWord(1));
        p->SetNeg(2, condition->GetNeg(1));
        p->srcCount = 2;
        return p;
    }
    IRInst* p = IRInst::Create(kStack[kind], compiler);
    p->SetOperandRegister(0, 0, kTypePRED);
    p->SetDestSwizzleWord(kMaskX);
    // The less-than kinds test greater-than with the operands swapped.
    const bool swapped = kind == 4 || kind == 5;
    const uint32_t first = swapped ? 2 : 1, second = swapped ? 1 : 2;
    IRInst* zero = LiteralOf(kFloatZero);
    auto place = [&](uint32_t k, uint32_t from) {
        if (from <= condition->SourceCount()) {
            p->CopyOperand(k, *condition, from, compiler);
        } else {
            p->SetOperandDef(k, zero, compiler);
            p->SetSwizzleWord(k, kSwizzleX);
        }
    };
    place(1, first);
    place(2, second);
    p->srcCount = 2;
    return p;
}

// ---- CF words. ----

uint32_t ClauseAssembler::AppendFlowWord(uint32_t cfInst) {
    const uint32_t index = cfStream.count;
    uint32_t* w = AppendCfWord(0, 0);
    SetField(w, IsaField::CF_CF_INST, cfInst);
    SetField(w, IsaField::CF_BARRIER, 1);
    return index;
}

uint32_t ClauseAssembler::EmitJump(bool sense, uint32_t constant, bool unconditional) {
    const uint32_t index = AppendFlowWord(kCfJump);
    uint32_t* w = cfStream.At(index);
    SetField(w, IsaField::CF_CF_CONST, constant);
    SetField(w, IsaField::CF_COND, unconditional ? 0 : sense ? 3 : 2);
    return index;
}

uint32_t ClauseAssembler::EmitLoopStart(uint32_t constant, bool noAL, bool dx10, bool validPixel) {
    const uint32_t index = AppendFlowWord(dx10 ? kCfLoopDx10 : noAL ? kCfLoopNoAl : kCfLoopAl);
    uint32_t* w = cfStream.At(index);
    SetField(w, IsaField::CF_CF_CONST, constant);
    if (validPixel) SetField(w, IsaField::CF_VALID_PIXEL_MODE, 1);
    context->loopCfStack->PushBackWord(index + 1);
    return index;
}

uint32_t ClauseAssembler::EmitPush() {
    PushStack(1);
    return AppendFlowWord(kCfPush);
}

uint32_t ClauseAssembler::EmitPop(uint32_t popCount) {
    stackCurrent -= 1;
    const uint32_t index = AppendFlowWord(kCfPop);
    uint32_t* w = cfStream.At(index);
    SetField(w, IsaField::CF_POP_COUNT, popCount);
    SetField(w, IsaField::CF_ADDR, index + 1);
    return index;
}

uint32_t ClauseAssembler::EmitElse() { return AppendFlowWord(kCfElse); }

uint32_t ClauseAssembler::EmitLoopExit(uint32_t popCount, bool isContinue) {
    const uint32_t index = AppendFlowWord(isContinue ? kCfContinue : kCfBreak);
    SetField(cfStream.At(index), IsaField::CF_POP_COUNT, popCount);
    GrowArray* list = cfPatchStack->Size() != 0 ? cfPatchStack->PtrAt<GrowArray>(cfPatchStack->Size() - 1) : nullptr;
    // A break outside every loop has no loop end to land on.
    if (list == nullptr) compiler->Error(kErrorNotSupported);
    list->PushBackWord(index);
    return index;
}

Word ClauseAssembler::BeginConditional(bool sense, int32_t reg, uint32_t flag) {
    CloseClause();
    return EmitJump(sense, static_cast<uint32_t>(reg), flag != 0);
}

// ---- Predicated fetch entries. ----

// A fetch inside a counter-form region runs under the hardware's execution
// mask, so the counter is turned into one first: PUSH, then a predicate
// compare of the counter with 0.0 in an ALU clause of its own; the POP
// follows the fetch clause.
void ClauseAssembler::BeginPredicatedFetch(uint32_t select) {
    pendingJump = static_cast<int32_t>(PushCounterTest(select == kSelectSet ? IROp::PRED_SETE : IROp::PRED_SETNE));
}

// PUSH, then an ALU clause of its own that compares the counter with 0.0
// into the execution mask; answers the PUSH's CF index.
uint32_t ClauseAssembler::PushCounterTest(IROp op) {
    const uint32_t push = EmitPush();
    IRInst* compare = IRInst::Create(op, compiler);
    compare->SetOperandRegister(0, 0, kTypePRED);
    compare->SetDestSwizzleWord(kMaskX);
    compare->SetOperandDef(1, GetScratchInst(), compiler);
    compare->SetSwizzleWord(1, kSwizzleW);
    compare->SetOperandDef(2, LiteralOf(kFloatZero), compiler);
    compare->SetSwizzleWord(2, kSwizzleX);
    compare->srcCount = 2;
    EncodeOwnClauseGroup(compare);
    CloseClause();
    return push;
}

void ClauseAssembler::ClosePendingJump() {
    if (pendingJump < 0) return;
    EmitPop(1);
    PatchJumpHere(static_cast<uint32_t>(pendingJump));
    pendingJump = -1;
}

// ---- Loops. ----

void ClauseAssembler::AssembleLoopHeader(Block* block, DList* list, Compiler*) {
    auto* h = static_cast<LoopHeaderBlock*>(block);
    const bool validPixel = cfg != nullptr && (cfg->flags & kGraphKindPixel) != 0 &&
                            compiler->OptFlag(kOptionValidPixel) && h->control != nullptr &&
                            h->control->TestFlagBit(kFlagNoValidPixel);
    cfPatchStack->PushBackPtr(GrowArray::Create(aluStream.arena));
    ApplyPredicate(list, PredicateTop());
    const bool flag14 = (block->flags & kBlockAssembleFlag) != 0;
    const auto loopConstant = static_cast<uint32_t>(compiler->whileLoopConstRegister);
    if (h->whileFlag != 0 && !IsCounterLoop(h)) {
        PushStack(4);
        AssembleBlock(list, flag14);
        CloseClause();
        EmitLoopStart(loopConstant, false, true, validPixel);
    } else if (IsCounterLoop(h)) {
        // The loop's predicate level: from the enclosing counter, or from
        // 0.0 outside every counter-form region.
        IRInst* push = ScratchCounterInst(IROp::PRED_SETE_PUSH_V, LiteralOf(kFloatZero), 0);
        if (PredicateTop() == 0) {
            push->SetOperandDef(1, LiteralOf(kFloatZero), compiler);
            push->SetSwizzleWord(1, kSwizzleX);
        }
        block->AppendInst(push);
        if (cfg != nullptr) ++cfg->generatedGroups;
        AssembleBlock(list, flag14);
        CloseClause();
        context->loopCfStack->PushBackWord(cfStream.count);
        PushPredicate(kSelectSet);
        if (h->nestedPop != 0) {
            PushPredicate(kSelectSet);
            EncodeOwnClauseGroup(ScratchCounterInst(IROp::PRED_SETE_PUSH_V, LiteralOf(kFloatZero), 0));
        }
    } else {
        PushStack(4);
        AssembleBlock(list, flag14);
        CloseClause();
        EmitLoopStart(static_cast<uint32_t>(h->GetLoopStartSource()), h->repeat != 0, false, validPixel);
    }
}

void ClauseAssembler::AssembleLoopFooter(Block* block, DList* list, Compiler*) {
    auto* f = static_cast<LoopFooterBlock*>(block);
    LoopHeaderBlock* h = f->header;
    const bool flag14 = (block->flags & kBlockAssembleFlag) != 0;
    if (!IsCounterLoop(h)) {
        stackCurrent -= 4;
        ApplyPredicate(list, PredicateTop());
        AssembleBlock(list, flag14);
        const auto bodyStart = static_cast<uint32_t>(PopStack(context->loopCfStack));
        CloseClause();
        const uint32_t endLoop = cfStream.count;
        uint32_t w[2] = {0, 0};
        SetField(w, IsaField::CF_CF_INST, kCfEndLoop);
        SetField(w, IsaField::CF_BARRIER, 1);
        const bool dx10 = h != nullptr && h->whileFlag != 0;
        SetField(w, IsaField::CF_CF_CONST,
                 dx10 ? static_cast<uint32_t>(compiler->whileLoopConstRegister)
                      : static_cast<uint32_t>(h != nullptr ? h->GetLoopStartSource() : 0));
        SetField(w, IsaField::CF_ADDR, bodyStart);
        // The loop's breaks and continues land on its end. They are patched
        // whenever there are any: a loop left only by continues counts no
        // exits, but its continues still need their address.
        if (cfPatchStack->Size() != 0) {
            GrowArray* exits = cfPatchStack->PtrAt<GrowArray>(cfPatchStack->Size() - 1);
            while (exits->Size() != 0) {
                const auto index = static_cast<uint32_t>(exits->Pop());
                if (index < cfStream.count) SetField(cfStream.At(index), IsaField::CF_ADDR, endLoop);
            }
        }
        AppendCfWord(w[0], w[1]);
        if (bodyStart >= 1 && bodyStart - 1 < cfStream.count) {
            SetField(cfStream.At(bodyStart - 1), IsaField::CF_ADDR, cfStream.count);
            jumpTargets->PushBackWord(bodyStart - 1);
        }
        return;
    }

    // The counter form: the loop runs again while some lane's counter is 0.
    if (h->nestedPop != 0) {
        PopPredicate();
        EncodeOwnClauseGroup(ScratchCounterInst(IROp::PRED_SET_POP, LiteralOf(kFloatOne), kFlagClauseStart));
    }
    ApplyPredicate(list, PredicateTop());
    AssembleBlock(list, flag14);
    CloseClause();
    const uint32_t push = PushCounterTest(IROp::PRED_SETE);
    const auto bodyStart = static_cast<uint32_t>(PopStack(context->loopCfStack));
    // A jump with COND 1 (never) is always taken: it alone would loop for
    // ever. The loop is left at the POP when no lane's counter is 0 any more,
    // and runs again otherwise.
    const uint32_t exit = EmitJump(false, 0, true);
    const uint32_t jump = EmitJump(false, 0, true);
    uint32_t* j = cfStream.At(jump);
    SetField(j, IsaField::CF_ADDR, bodyStart);
    SetField(j, IsaField::CF_COND, 1);
    SetField(j, IsaField::CF_POP_COUNT, 1);
    SetField(cfStream.At(exit), IsaField::CF_ADDR, cfStream.count);
    EmitPop(1);
    SetField(cfStream.At(push), IsaField::CF_ADDR, cfStream.count);
    jumpTargets->PushBackWord(push);
    PopPredicate();
    if (PredicateTop() != 0)
        EncodeOwnClauseGroup(ScratchCounterInst(IROp::PRED_SET_POP, LiteralOf(kFloatOne), kFlagClauseStart));
}

void ClauseAssembler::AssemblePostLoopFooter(Block* block, DList* list, Compiler*) {
    ApplyPredicate(list, PredicateTop());
    AssembleBlock(list, (block->flags & kBlockAssembleFlag) != 0);
    PopStack(cfPatchStack);
}

// ---- Ifs. ----

void ClauseAssembler::AssembleIfHeader(Block* block, DList* list, Compiler*) {
    auto* h = static_cast<IfHeaderBlock*>(block);
    IRInst* condition = h->condition;
    // An if without its condition tests nothing.
    if (condition == nullptr) compiler->Error(kErrorNotSupported);
    const bool flag14 = (block->flags & kBlockAssembleFlag) != 0;
    if (IsCounterForm(block)) {
        IRInst* p = BuildPredicateSet(condition, block);
        condition->Unlink();
        h->ClearCondition();
        PrependGroupBreak(h->firstBranch, p);
        if (cfg != nullptr) ++cfg->generatedGroups;
        if (block->HasInstructions()) {
            AssembleBlock(list, flag14);
            CloseClause();
        }
        PushPredicate(kSelectSet);
        return;
    }

    CloseClause();
    ApplyPredicate(list, PredicateTop());
    IRInst* p = BuildPredicateSet(condition, block);
    block->AppendInst(p);
    if (condition->TestFlagBit(kFlagNoValidPixel)) block->flags |= kBlockNoValidPixel;
    condition->Unlink();
    h->ClearCondition();
    if (cfg != nullptr) ++cfg->generatedGroups;
    int32_t pushIndex = -1, jumpIndex = -1;
    const bool fold = compiler->OptFlag(kOptionFoldAlu);
    if (!fold) pushIndex = static_cast<int32_t>(EmitPush());
    AssembleBlock(list, flag14);
    CloseClause();
    if (fold && cfStream.count != 0) {
        // The clause that sets the predicate pushes before it runs.
        uint32_t* last = cfStream.Last();
        if (Field(last, IsaField::CF_CF_CLASS) >= 2) {
            SetField(last, IsaField::CF_ALU_CF_INST, kAluPushBefore);
            if (cfg != nullptr) ++cfg->foldedFlowWords;
            PushStack(1);
        }
    }
    if ((block->flags & kBlockJumpFollows) != 0) {
        jumpIndex = static_cast<int32_t>(EmitJump(false, 0, true));
        if (cfg != nullptr && (cfg->flags & kGraphKindPixel) != 0 && compiler->OptFlag(kOptionValidPixel) &&
            (block->flags & kBlockNoValidPixel) == 0)
            SetField(cfStream.At(static_cast<uint32_t>(jumpIndex)), IsaField::CF_VALID_PIXEL_MODE, 1);
    }
    ifRecordStack->PushBackWord(static_cast<Word>(static_cast<intptr_t>(pushIndex)));
    ifRecordStack->PushBackWord(static_cast<Word>(static_cast<intptr_t>(jumpIndex)));
}

void ClauseAssembler::AssembleElse(Block* header, DList*, Compiler*) {
    auto* h = static_cast<IfHeaderBlock*>(header);
    Block* e = h->secondBranch;
    if (e == nullptr) return;
    Block* next = e->GetSucc(0);
    const bool emptyElse =
        BlockHoldsNothing(e) && (next == h->footer || (next != nullptr && next->IsMirror() && BlockHoldsNothing(next) &&
                                                       next->GetSucc(0) == h->footer));
    if (emptyElse) return;

    if (h->IsIfSForm()) {
        CloseClause();
        const IRInst* condition = h->condition;
        const bool sense = condition != nullptr && condition->AreaWord(0) == 1;
        const int32_t reg = condition != nullptr ? AllocatedRegister(condition->GetParm(1), compiler) : 0;
        const uint32_t jump = EmitJump(sense, static_cast<uint32_t>(reg), false);
        PatchJumpHere(static_cast<uint32_t>(PopStack(context->ifStack)));
        context->ifStack->PushBackWord(jump);
        return;
    }
    if (IsCounterForm(header)) {
        if (compiler->OptFlag(kOptionTrimPops) && next == h->footer && predicateStack->Size() == 2) {
            *predicateStack->At(1) = kSelectClear;
            return;
        }
        IRInst* invert = ScratchCounterInst(IROp::PRED_SET_INV, nullptr, 0);
        invert->SetPredicateSelect(0);
        PrependGroupBreak(e, invert);
        if (cfg != nullptr) ++cfg->generatedGroups;
        return;
    }

    CloseClause();
    if (ifRecordStack->Size() < 2) compiler->Error(kErrorNotSupported);
    Word* jumpEntry = ifRecordStack->At(ifRecordStack->Size() - 1);
    const auto jumpIndex = static_cast<int32_t>(static_cast<intptr_t>(*jumpEntry));
    if (jumpIndex >= 0) PatchJumpHere(static_cast<uint32_t>(jumpIndex));
    if (compiler->OptFlag(kOptionFoldAlu) && cfStream.count != 0 && jumpTargets->Size() == 0) {
        uint32_t* last = cfStream.Last();
        if (Field(last, IsaField::CF_CF_CLASS) >= 2 && Field(last, IsaField::CF_ALU_CF_INST) == kAluPlain) {
            // The then part's last clause flips the execution mask after it runs.
            SetField(last, IsaField::CF_ALU_CF_INST, kAluElseAfter);
            if (cfg != nullptr) ++cfg->foldedFlowWords;
            return;
        }
    }
    const uint32_t elseIndex = EmitElse();
    *jumpEntry = static_cast<Word>(elseIndex);
    if (cfg != nullptr && (cfg->flags & kGraphKindPixel) != 0 && compiler->OptFlag(kOptionValidPixel) &&
        (header->flags & kBlockNoValidPixel) == 0)
        SetField(cfStream.At(elseIndex), IsaField::CF_VALID_PIXEL_MODE, 1);
}

Block* ClauseAssembler::FindNestedFooter(Block* footer) {
    auto* f = AsIfFooter(footer);
    if (f == nullptr || f->header == nullptr) return nullptr;
    Block* e = f->header->secondBranch;
    Block* pe = nullptr;
    Block* pt = nullptr;
    if (f->NumPreds() == 1) {
        pe = f->GetPred(0);
        if (e == nullptr || !e->Dominates(pe)) return nullptr;
    } else if (f->NumPreds() == 2) {
        for (uint32_t i = 0; i < 2; ++i) {
            Block* p = f->GetPred(i);
            if (pe == nullptr && e != nullptr && e->Dominates(p))
                pe = p;
            else
                pt = p;
        }
        if (pe == nullptr) return nullptr;
    } else {
        return nullptr;
    }
    if (!BlockHoldsNothing(pe)) return nullptr;
    Block* x = pe->GetPred(0);
    if (x == nullptr) return nullptr;
    if (!x->IsIfFooter()) {
        if (x != f->header || pt == nullptr || !BlockHoldsNothing(pt)) return nullptr;
        x = pt->GetPred(0);
        if (x == nullptr || !x->IsIfFooter()) return nullptr;
    }
    return BlockHoldsOnlyMarkers(x) ? x : nullptr;
}

Block* ClauseAssembler::FindEnclosingFooter(Block* footer) {
    if (footer == nullptr || !BlockHoldsOnlyMarkers(footer)) return nullptr;
    Block* s = footer->GetSucc(0);
    if (s == nullptr || !BlockHoldsNothing(s)) return nullptr;
    Block* g = s->GetSucc(0);
    auto* gf = g != nullptr ? AsIfFooter(g) : nullptr;
    if (gf == nullptr || gf->header == nullptr) return nullptr;
    Block* e = gf->header->secondBranch;
    if (e == nullptr) return nullptr;
    if (e->Dominates(footer)) return g;
    return BlockHoldsNothing(e) && e->GetSucc(0) == g ? g : nullptr;
}

void ClauseAssembler::AssembleIfFooter(Block* block, DList* list, Compiler*) {
    auto* f = static_cast<IfFooterBlock*>(block);
    IfHeaderBlock* h = f->header;
    if (IsCounterForm(h)) {
        CloseClause();
        PopPredicate();
        const uint32_t p = PredicateTop();
        ApplyPredicate(list, p);
        const bool trim = compiler->OptFlag(kOptionTrimPops);
        bool leaveOut = false;
        if (trim) {
            Block* enclosing = FindEnclosingFooter(block);
            auto* ef = enclosing != nullptr ? AsIfFooter(enclosing) : nullptr;
            leaveOut = p == 0 || (ef != nullptr && IsCounterForm(ef->header));
        }
        if (!leaveOut) {
            // One pop for this if and, when trimming, one for each counter-form
            // if that ends right here with it.
            uint32_t n = 1;
            if (trim) {
                const uint32_t bound = cfg != nullptr ? cfg->BlockCount() + 1 : 1024;
                Block* x = FindNestedFooter(block);
                for (uint32_t steps = 0; x != nullptr && steps < bound; ++steps) {
                    auto* xf = AsIfFooter(x);
                    if (xf == nullptr || !IsCounterForm(xf->header)) break;
                    ++n;
                    x = FindNestedFooter(x);
                }
            }
            IRInst* pop = ScratchCounterInst(IROp::PRED_SET_POP, LiteralOf(FloatBits(static_cast<float>(n))), 0);
            block->PrependInst(pop);
            if (cfg != nullptr) ++cfg->generatedGroups;
        }
        AssembleBlock(list, (block->flags & kBlockAssembleFlag) != 0);
        return;
    }

    CloseClause();
    if (ifRecordStack->Size() < 2) compiler->Error(kErrorNotSupported);
    const auto jumpIndex = static_cast<int32_t>(static_cast<intptr_t>(PopStack(ifRecordStack)));
    const auto pushIndex = static_cast<int32_t>(static_cast<intptr_t>(PopStack(ifRecordStack)));
    if (jumpIndex >= 0) PatchJumpHere(static_cast<uint32_t>(jumpIndex));
    uint32_t* last = cfStream.count != 0 ? cfStream.Last() : nullptr;
    const bool lastIsAlu = last != nullptr && Field(last, IsaField::CF_CF_CLASS) >= 2;
    const bool lastIsPop = last != nullptr && !lastIsAlu && Field(last, IsaField::CF_CF_INST) == kCfPop;
    bool foldable = false;
    if (compiler->OptFlag(kOptionFoldAlu) && lastIsAlu) {
        const uint32_t inst = Field(last, IsaField::CF_ALU_CF_INST);
        foldable = inst == kAluPlain || inst == kAluPopAfter;
    } else if (compiler->OptFlag(kOptionFoldPops) && lastIsPop) {
        foldable = Field(last, IsaField::CF_POP_COUNT) < 7;
    }
    // A word that lands here takes the pop over as well: none may be at its
    // limit already.
    for (uint32_t i = 0; foldable && i < jumpTargets->Size(); ++i) {
        const auto index = static_cast<uint32_t>(jumpTargets->Get(i));
        if (index >= cfStream.count) continue;
        const uint32_t* t = cfStream.At(index);
        uint32_t limit = 0;
        if (Field(t, IsaField::CF_CF_CLASS) == 0) {
            const uint32_t inst = Field(t, IsaField::CF_CF_INST);
            limit = inst == kCfElse ? 1 : inst == kCfJump || inst == kCfPush ? 7 : 0;
        }
        // Other words (loop starts, calls, ALU clause words, whose bits
        // there mean something else) take no pop.
        if (limit == 0 || Field(t, IsaField::CF_POP_COUNT) >= limit) foldable = false;
    }
    if (foldable) {
        stackCurrent -= 1;
        for (uint32_t i = 0; i < jumpTargets->Size(); ++i) {
            const auto index = static_cast<uint32_t>(jumpTargets->Get(i));
            if (index >= cfStream.count) continue;
            uint32_t* t = cfStream.At(index);
            SetField(t, IsaField::CF_POP_COUNT, Field(t, IsaField::CF_POP_COUNT) + 1);
        }
        if (lastIsPop) {
            SetField(last, IsaField::CF_POP_COUNT, Field(last, IsaField::CF_POP_COUNT) + 1);
            ++context->mergedPops;
        } else {
            const uint32_t inst = Field(last, IsaField::CF_ALU_CF_INST);
            SetField(last, IsaField::CF_ALU_CF_INST, inst == kAluPlain ? kAluPopAfter : kAluPop2After);
            if (cfg != nullptr) ++cfg->foldedFlowWords;
        }
    } else {
        EmitPop(1);
    }
    if (pushIndex >= 0) PatchJumpHere(static_cast<uint32_t>(pushIndex));
    ApplyPredicate(list, PredicateTop());
    AssembleBlock(list, false);
}

void ClauseAssembler::AssembleIfFooterS() {
    CloseClause();
    const auto t = static_cast<uint32_t>(PopStack(context->ifStack));
    PatchJumpHere(t);
}

// ---- Breaks and continues. ----

void ClauseAssembler::AssembleBreak(Block* block, DList* list, Compiler*) {
    auto* b = static_cast<BreakBlock*>(block);
    auto* h = AsLoopHeader(b->loop);
    const bool flag14 = (block->flags & kBlockAssembleFlag) != 0;
    CloseClause();
    if (!IsCounterLoop(h)) {
        AssembleBlock(list, flag14);
        CloseClause();
        EmitLoopExit(0, false);
        return;
    }
    // The counter of the lanes that leave rises past every if they are in,
    // and past the loop's extra level.
    LeaveCounterLoop(block, list, CountEnclosingIfs(block) + 1 + (h->nestedPop != 0 ? 1 : 0));
}

// The lanes of a break or continue of the counter form take counter value
// v: they stay off until the pops bring it back to 0.
void ClauseAssembler::LeaveCounterLoop(Block* block, DList* list, uint32_t v) {
    IRInst* mov = ScratchCounterInst(IROp::MOV_V, nullptr, kFlagClauseStart);
    mov->SetOperandDef(1, LiteralOf(FloatBits(static_cast<float>(v))), compiler);
    mov->SetSwizzleWord(1, kSwizzleX);
    mov->srcCount = 1;
    block->AppendInst(mov);
    ApplyPredicate(list, PredicateTop());
    AssembleBlock(list, (block->flags & kBlockAssembleFlag) != 0);
    CloseClause();
}

void ClauseAssembler::AssembleContinue(Block* block, DList* list, Compiler*) {
    auto* c = static_cast<ContinueBlock*>(block);
    auto* h = AsLoopHeader(c->loop);
    const bool flag14 = (block->flags & kBlockAssembleFlag) != 0;
    CloseClause();
    if (!IsCounterLoop(h)) {
        AssembleBlock(list, flag14);
        if (h != nullptr && h->footer != nullptr)
            AssembleBlock(&h->footer->insts, (h->footer->flags & kBlockAssembleFlag) != 0);
        CloseClause();
        EmitLoopExit(0, true);
        return;
    }
    LeaveCounterLoop(block, list, CountEnclosingIfs(block) + 1);
}

bool ClauseAssembler::TryAssembleIfRegion(Block* block, DList* list, int32_t isContinue, AssemblyContext*, Compiler*) {
    auto* h = static_cast<IfHeaderBlock*>(block);
    IRInst* c = h->condition;
    if (c == nullptr) compiler->Error(kErrorNotSupported);
    const bool flag14 = (block->flags & kBlockAssembleFlag) != 0;
    // A value compared with itself for equality always holds: the region
    // breaks or continues unconditionally.
    const bool always = c->SourceCount() == 2 && CompareKind(c) == 0 && c->GetParm(1) != nullptr &&
                        c->GetParm(1) == c->GetParm(2) && c->GetSwizzleWord(1) == c->GetSwizzleWord(2) &&
                        c->GetNeg(1) == c->GetNeg(2) && c->GetAbs(1) == c->GetAbs(2);
    IRInst* p = nullptr;
    IRInst* q = nullptr;
    if (!always) {
        p = BuildPredicateSet(c, block);
        c->SetAreaWord(0, InverseCompareKind(CompareKind(c)));
        q = BuildPredicateSet(c, block);
    }
    if (c->TestFlagBit(kFlagNoValidPixel)) block->flags |= kBlockNoValidPixel;
    c->Unlink();
    h->ClearCondition();
    ApplyPredicate(list, PredicateTop());
    CloseClause();
    Block* t = h->firstBranch != nullptr ? h->firstBranch->GetSucc(0) : nullptr;
    if (t == nullptr) compiler->Error(kErrorNotSupported);
    LoopHeaderBlock* loop =
        AsLoopHeader(t->IsBreak() ? static_cast<BreakBlock*>(t)->loop : static_cast<ContinueBlock*>(t)->loop);
    const bool flagT = (t->flags & kBlockAssembleFlag) != 0;

    const bool quietFooter =
        isContinue == 0 || loop == nullptr || loop->footer == nullptr || loop->footer->CountInstructions() == 0;
    if (compiler->OptFlag(kOptionFoldAlu) && p != nullptr && PredicateTop() == 0 && quietFooter &&
        !IsCounterForm(block) && !IsCounterForm(loop)) {
        // One ALU clause that sets the inverse predicate and leaves the loop
        // for the lanes it clears.
        PushStack(1);
        AssembleBlock(&t->insts, flagT);
        CloseClause();
        block->AppendInst(q);
        AssembleBlock(list, flag14);
        FlushAluGroup();
        CloseClause();
        if (cfg != nullptr) ++cfg->generatedGroups;
        if (cfStream.count != 0 && Field(cfStream.Last(), IsaField::CF_CF_CLASS) >= 2)
            SetField(cfStream.Last(), IsaField::CF_ALU_CF_INST, isContinue != 0 ? kAluContinue : kAluBreak);
        if (cfg != nullptr) ++cfg->foldedFlowWords;
        stackCurrent -= 1;
    } else {
        int32_t jump = -1;
        const bool counter = IsCounterForm(block);
        if (p != nullptr && !counter) {
            jump = static_cast<int32_t>(EmitPush());
            block->AppendInst(p);
            AssembleBlock(list, flag14);
            if (cfg != nullptr) ++cfg->generatedGroups;
            FlushAluGroup();
            CloseClause();
        } else {
            // The header's own instructions run before the region leaves.
            AssembleBlock(list, flag14);
            CloseClause();
            if (p != nullptr) {
                PrependGroupBreak(t, p);
                if (cfg != nullptr) ++cfg->generatedGroups;
                PushPredicate(kSelectSet);
            }
        }
        if (isContinue != 0)
            AssembleContinue(t, &t->insts, compiler);
        else
            AssembleBreak(t, &t->insts, compiler);
        if (p != nullptr) {
            if (counter) {
                PopPredicate();
                EncodeOwnClauseGroup(ScratchCounterInst(IROp::PRED_SET_POP, LiteralOf(kFloatOne), 0));
            } else {
                EmitPop(1);
                PatchJumpHere(static_cast<uint32_t>(jump));
            }
        }
    }
    // The footer's instructions still run after the region.
    if (IfFooterBlock* f = h->footer) {
        ApplyPredicate(&f->insts, PredicateTop());
        AssembleBlock(&f->insts, (f->flags & kBlockAssembleFlag) != 0);
    }
    return true;
}

// ---- Calls and subroutines. ----

// Block fields of calls: the CALL word's index (negative until emitted),
// the subroutine's address and the call count; of subroutine entries: the
// stack base (the deepest call site's level).
namespace {
Word& CallWordIndex(CallBlock* k) { return k->word2; }
Word& CallTarget(CallBlock* k) { return k->word3; }
Word& CallCount(CallBlock* k) { return k->word4; }
Word& StackBase(SubrEntryBlock* s) { return s->word3; }
} // namespace

void ClauseAssembler::AssembleCall(Block* block, DList* list, Compiler*) {
    auto* k = static_cast<CallBlock*>(block);
    PushStack(1);
    if (SubrEntryBlock* s = k->callee) {
        const auto level = static_cast<Word>(stackBase + stackCurrent);
        if (static_cast<intptr_t>(StackBase(s)) < static_cast<intptr_t>(level)) StackBase(s) = level;
    }
    stackCurrent -= 1;
    AssembleBlock(list, (block->flags & kBlockAssembleFlag) != 0);
    CloseClause();
    const uint32_t index = AppendFlowWord(kCfCall);
    uint32_t* w = cfStream.At(index);
    SetField(w, IsaField::CF_ADDR, static_cast<uint32_t>(CallTarget(k)));
    SetField(w, IsaField::CF_CALL_COUNT, static_cast<uint32_t>(CallCount(k)));
    CallWordIndex(k) = index;
}

void ClauseAssembler::AssembleSubroutineEntry(Block* block, DList* list, Compiler*) {
    auto* s = static_cast<SubrEntryBlock*>(block);
    stackBase = static_cast<int32_t>(StackBase(s));
    for (uint32_t i = 0; i < s->NumCallSites(); ++i) {
        CallBlock* k = s->CallSite(i);
        if (k == nullptr) continue;
        CallTarget(k) = cfStream.count;
        const auto word = static_cast<intptr_t>(CallWordIndex(k));
        if (word >= 0 && static_cast<uint32_t>(word) < cfStream.count) {
            SetField(cfStream.At(static_cast<uint32_t>(word)), IsaField::CF_ADDR, cfStream.count);
            jumpTargets->PushBackWord(static_cast<Word>(word));
        } else {
            subroutineFlag = 1;
        }
    }
    AssembleBlock(list, (block->flags & kBlockAssembleFlag) != 0);
    CloseClause();
}

void ClauseAssembler::AssembleSubroutineExit(Block* block, DList* list, Compiler*) {
    AssembleBlock(list, (block->flags & kBlockAssembleFlag) != 0);
    CloseClause();
    AppendFlowWord(kCfReturn);
}

} // namespace sc
