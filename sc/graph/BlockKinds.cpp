// The block kinds: their construction with their partner blocks, their
// copies, the ENTRY block's placement of declarations and the instruction
// lists of ANY and SUBR_ENTRY blocks.

#include <initializer_list>

#include "sc/core/IRInst.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

namespace {

// Builds the structured control-flow blocks together with their partners: an IF header makes its
// first branch (unless given one) and its footer, a loop header makes its footer, its post footer
// and its control instruction, and those footers point back to the header. Cloning goes the other
// way: a copy keeps plain values but not the links between partners, so a cloner has to join the
// copies up again. The queries on IF headers recognise small shapes by following successor edges.
// ANY and SUBR_ENTRY blocks add instruction lists that hold an instruction at most once.
constexpr uint32_t kRegTypeI = 4;
constexpr uint32_t kRegTypeKI = 14;
constexpr uint32_t kRegTypeLOOP = 44;
// A cloned loop header takes this for both trip start and trip step in place of the original's
// values.
constexpr uint32_t kClonedTripValue = 0x7FFFFFFE;

bool IsDeclarationClass(int32_t c) { return (c >= 31 && c <= 34) || c == 45; }

} // namespace

// ---- ENTRY. ----

EntryBlock::EntryBlock(Compiler* c) : Block(c), marker(head) {}

// The marker is the last declaration placed, or the list head before there is one. Declarations
// therefore keep their order of insertion, while other instructions land directly behind them, the
// newest first. Inserting D1, X, D2, Y, where D1 and D2 are declarations, leaves D1, D2, Y, X.
void EntryBlock::OnInsertInstruction(IRInst* inst) {
    InsertInstAfter(marker, inst);
    if (inst->SourceCount() == 0 && IsDeclarationClass(inst->OpClass())) marker = inst;
}

// ---- IF_HEADER and IF_FOOTER. ----

IfHeaderBlock::IfHeaderBlock(IRInst* cond, Block* enclosing, Block* first, Compiler* c)
    : Block(c), condition(cond), link(enclosing) {
    firstBranch = first != nullptr ? first : Make<Block>(c);
    // This edge is the first one the constructor adds; no edge is made to the footer, and the
    // second branch is left for later.
    AddEdge(this, firstBranch);
    if (cond != nullptr) AppendInst(cond);
    footer = Make<IfFooterBlock>(c, this);
}

// The SForm argument carries no data; it selects this overload, which differs in making an S
// footer and in always making its own first branch.
IfHeaderBlock::IfHeaderBlock(SForm, IRInst* cond, Block* enclosing, Compiler* c)
    : Block(c), condition(cond), link(enclosing) {
    firstBranch = Make<Block>(c);
    AddEdge(this, firstBranch);
    if (cond != nullptr) AppendInst(cond);
    footer = Make<IfFooterSBlock>(c, this);
}

// Condition, enclosing link, branches and footer are deliberately absent from the copy: they would
// still point into the original's region.
IfHeaderBlock::IfHeaderBlock(const IfHeaderBlock& o) : Block(o), conditionValue(o.conditionValue) {
    headerFlags[0] = o.headerFlags[0];
    headerFlags[1] = o.headerFlags[1];
}

Block* IfHeaderBlock::Clone() const { return ArenaNew<IfHeaderBlock>(compiler->irArena, *this); }

// Reaches the entry block of each branch and the footer, not blocks deeper inside a branch. Either
// branch may still be null.
void IfHeaderBlock::SetLoopDepth(int32_t depth) {
    loopDepth = depth;
    for (Block* b : {firstBranch, secondBranch, static_cast<Block*>(footer)})
        if (b != nullptr) b->loopDepth = depth;
}

// True when each branch is one block with an IF header before it and an IF footer behind it. The
// neighbours are tested by kind, not for being this header and its footer.
bool IfHeaderBlock::HasSingleBlockBranches() const {
    for (const Block* b : {firstBranch, secondBranch}) {
        if (b == nullptr || b->NumSuccs() != 1 || b->NumPreds() != 1) return false;
        if (!b->GetSucc(0)->IsIfFooter() || !b->GetPred(0)->IsIfHeader()) return false;
    }
    return true;
}

// Matches an IF whose empty first branch leads to an empty BREAK or CONTINUE and whose empty
// second branch goes straight to the footer. isContinue may be null and is written only on
// success, so it means nothing after a false result.
bool IfHeaderBlock::IsConditionalBreak(int32_t* isContinue) const {
    if (IsIfSForm() || firstBranch == nullptr || secondBranch == nullptr) return false;
    if (firstBranch->HasInstructions() || secondBranch->HasInstructions()) return false;
    if (secondBranch->NumSuccs() != 1 || secondBranch->GetSucc(0) != footer) return false;
    if (firstBranch->NumSuccs() != 1) return false;
    const Block* jump = firstBranch->GetSucc(0);
    if (jump->HasInstructions() || !(jump->IsBreak() || jump->IsContinue())) return false;
    if (isContinue != nullptr) *isContinue = jump->IsContinue() ? 1 : 0;
    return true;
}

namespace {

// Follows first successors over nested regions to a block without
// successors, a BREAK or a CONTINUE.
Block* WalkBranch(Block* b) {
    // The budget bounds the walk should the successors form a cycle; when it runs out, the block
    // reached so far is returned.
    WalkBudget steps(b != nullptr ? b->graph : nullptr);
    while (b != nullptr && steps.Take()) {
        if (b->IsBreak() || b->IsContinue()) return b;
        Block* from = b;
        // A nested header is left through its footer, or its post footer for a loop, so breaks
        // inside the nested region are not mistaken for the end of this branch. If that partner
        // has no successor, the partner itself is returned, not the header.
        if (b->IsIfHeader() && static_cast<IfHeaderBlock*>(b)->footer != nullptr)
            from = static_cast<IfHeaderBlock*>(b)->footer;
        else if (b->IsLoopHeader() && static_cast<LoopHeaderBlock*>(b)->postFooter != nullptr)
            from = static_cast<LoopHeaderBlock*>(b)->postFooter;
        Block* next = from->GetSucc(0);
        if (next == nullptr) return from;
        b = next;
    }
    return b;
}

} // namespace

Block* IfHeaderBlock::WalkFirstBranch() const { return firstBranch != nullptr ? WalkBranch(firstBranch) : nullptr; }

Block* IfHeaderBlock::WalkSecondBranch() const {
    if (secondBranch != nullptr) return WalkBranch(secondBranch);
    // Without a second branch the walk starts at the header itself, whose
    // region it does not jump over.
    Block* self = const_cast<IfHeaderBlock*>(this);
    Block* next = self->GetSucc(0);
    return next != nullptr ? WalkBranch(next) : self;
}

IfHeaderSBlock::IfHeaderSBlock(IRInst* cond, Block* enclosing, Compiler* c)
    : IfHeaderBlock(SForm{}, cond, enclosing, c) {}

Block* IfHeaderSBlock::Clone() const { return ArenaNew<IfHeaderSBlock>(compiler->irArena, *this); }

IfFooterBlock::IfFooterBlock(IfHeaderBlock* h, Compiler* c) : Block(c), header(h) {}
// The original's header would be the wrong partner for a copy, so the link starts null and must be
// set before anything reads it. The loop footers below follow the same rule.
IfFooterBlock::IfFooterBlock(const IfFooterBlock& o) : Block(o), header(nullptr) {}
Block* IfFooterBlock::Clone() const { return ArenaNew<IfFooterBlock>(compiler->irArena, *this); }
Block* IfFooterSBlock::Clone() const { return ArenaNew<IfFooterSBlock>(compiler->irArena, *this); }

// ---- Loops. ----

LoopHeaderBlock::LoopHeaderBlock(int32_t regNumber, LoopHeaderBlock* outer, bool whileLoop, Compiler* c)
    : Block(c), whileFlag(whileLoop ? 1 : 0), enclosing(outer) {
    footer = Make<LoopFooterBlock>(c, this);
    postFooter = Make<PostLoopFooterBlock>(c, this);
    CFG* g = CFG::Of(c);
    if (!whileLoop) {
        control = IRInst::Create(IROp::IR_LOOP_START, c);
        control->SetOperandRegister(0, 0, kRegTypeLOOP);
        control->SetOperandRegister(1, regNumber, kRegTypeI);
    } else {
        // One KI register, holding -1, controls every while loop of the program.
        control = IRInst::Create(IROp::IR_WHILE_START, c);
        control->SetOperandRegister(0, 0, kRegTypeLOOP);
        // A negative number means not mapped yet. The first while loop maps the constant and
        // stores its number in the compiler, and later loops reuse it. Without a target it stays
        // negative.
        if (c->whileLoopConstRegister < 0 && c->target != nullptr)
            c->whileLoopConstRegister = c->target->MapConstRegister(kRegTypeKI, 3, -1, 0, c);
        control->SetOperandRegister(1, c->whileLoopConstRegister, kRegTypeKI);
    }
    // With no register table to go through, the control is merely put in the block's list, and the
    // literal set-up below is skipped.
    if (g == nullptr || g->regTable == nullptr || g->regTable->registers == nullptr) {
        AppendInst(control);
        return;
    }
    g->AppendInst(control, this);
    if (whileLoop) {
        // The value goes into the first definition of the shared register, so a later while loop
        // just writes the same -1 again.
        if (VRegInfo* ki = control->GetOperand(1)->reg)
            if (IRInst* literal = ki->FirstDef()) literal->SetLiteral(0, 3, 0xFFFFFFFFu);
        control->SetSwizzleWord(1, 0);
    }
}

// The clone is left without an enclosing loop and with the clone marker as its trip values. Its
// control instruction and footers are not taken from the original either.
LoopHeaderBlock::LoopHeaderBlock(const LoopHeaderBlock& o)
    : Block(o), loopWord(o.loopWord), repeat(o.repeat), exitCount(o.exitCount), loopFlag(o.loopFlag),
      startAndStep(o.startAndStep), whileFlag(o.whileFlag), nestedPop(o.nestedPop), tripStart(kClonedTripValue),
      tripStep(kClonedTripValue), enclosing(nullptr) {
    flags |= kBlockCloned;
}

Block* LoopHeaderBlock::Clone() const { return ArenaNew<LoopHeaderBlock>(compiler->irArena, *this); }

// In SSA form the argument is ignored and the answer comes from this header's own control. Before
// that, it is the first definition of the register in inst's source 1. Null means no definition
// was found.
IRInst* LoopHeaderBlock::GetControlSourceDef(const IRInst* inst) const {
    if (compiler->cfg != nullptr && (compiler->cfg->flags & kGraphSSA) != 0)
        return control != nullptr ? control->GetParm(1) : nullptr;
    const IROperand* o = inst != nullptr ? inst->GetOperand(1) : nullptr;
    return o != nullptr && o->reg != nullptr ? o->reg->FirstDef() : nullptr;
}

// A missing definition also gives 0, so callers cannot tell it from a literal 0.
uint32_t LoopHeaderBlock::GetControlSourceValue() const {
    const IRInst* def = GetControlSourceDef(control);
    return def != nullptr ? def->LiteralValue(0) : 0u;
}

// The step is the first argument. SetTripKind has to come before this call: with a kind other than
// integer or float the values are dropped, and setting the kind afterwards puts the step back to
// 1.
void LoopHeaderBlock::SetTripStartStep(uint32_t step, uint32_t start) {
    if (tripKind != kTripInteger && tripKind != kTripFloat) return;
    tripStep = step;
    tripStart = start;
}

void LoopHeaderBlock::SetTripKind(uint32_t kind) {
    tripKind = kind;
    tripStep = 1;
}

LoopFooterBlock::LoopFooterBlock(LoopHeaderBlock* h, Compiler* c) : Block(c), header(h) {}
LoopFooterBlock::LoopFooterBlock(const LoopFooterBlock& o) : Block(o), header(nullptr) { flags |= kBlockCloned; }
Block* LoopFooterBlock::Clone() const { return ArenaNew<LoopFooterBlock>(compiler->irArena, *this); }

PostLoopFooterBlock::PostLoopFooterBlock(LoopHeaderBlock* h, Compiler* c) : Block(c), header(h) {}
PostLoopFooterBlock::PostLoopFooterBlock(const PostLoopFooterBlock& o) : Block(o), header(nullptr) {
    flags |= kBlockCloned;
}
Block* PostLoopFooterBlock::Clone() const { return ArenaNew<PostLoopFooterBlock>(compiler->irArena, *this); }

BreakBlock::BreakBlock(Block* l, Word word, Compiler* c) : Block(c), loop(l), loopWord(word) {}
Block* BreakBlock::Clone() const { return ArenaNew<BreakBlock>(compiler->irArena, *this); }

ContinueBlock::ContinueBlock(Block* l, Word word, Compiler* c) : Block(c), loop(l), loopWord(word) {}
Block* ContinueBlock::Clone() const { return ArenaNew<ContinueBlock>(compiler->irArena, *this); }

// ---- Other kinds. ----

BarrierBlock::BarrierBlock(IRInst* inst, Compiler* c) : Block(c), barrier(inst) {
    if (inst != nullptr) AppendInst(inst);
}
Block* BarrierBlock::Clone() const { return ArenaNew<BarrierBlock>(compiler->irArena, *this); }

InstructionLists::InstructionLists(Compiler* c)
    : firstList(GrowArray::Create(c->irArena)), secondList(GrowArray::Create(c->irArena)) {}

namespace {
// One Remove call may leave further occurrences behind, so it is repeated until it reports nothing
// removed.
void RemoveAll(GrowArray* list, const IRInst* inst) {
    while (list->Remove(reinterpret_cast<Word>(inst))) {
    }
}
} // namespace

// Adding an instruction that is already listed moves it to the end: adding a to {a, b} gives {b,
// a}.
void InstructionLists::AddToFirstList(IRInst* inst) {
    RemoveAll(firstList, inst);
    firstList->PushBackPtr(inst);
}

void InstructionLists::AddToSecondList(IRInst* inst) {
    RemoveAll(secondList, inst);
    secondList->PushBackPtr(inst);
}

void InstructionLists::RemoveFromFirstList(IRInst* inst) { RemoveAll(firstList, inst); }

// Compares pointers, not contents; -1 means not listed.
int32_t InstructionLists::IndexInSecondList(const IRInst* inst) const {
    for (uint32_t i = 0; i < secondList->Size(); ++i)
        if (secondList->PtrAt<IRInst>(i) == inst) return static_cast<int32_t>(i);
    return -1;
}

AnyBlock::AnyBlock(Compiler* c) : Block(c), InstructionLists(c) {}

CallBlock::CallBlock(uint32_t number, Compiler* c) : Block(c), calleeNumber(number) {}
// The copy calls the same callee, but this constructor does not enter it among the callee's call
// sites.
CallBlock::CallBlock(const CallBlock& o) : Block(o), callee(o.callee), calleeNumber(o.calleeNumber) {}
Block* CallBlock::Clone() const { return ArenaNew<CallBlock>(compiler->irArena, *this); }

SubrEntryBlock::SubrEntryBlock(uint32_t number, Compiler* c)
    : Block(c), InstructionLists(c), callSites(GrowArray::Create(c->irArena)), functionNumber(number) {}

// A repeated call is ignored, so the indices of the sites already listed do not change.
void SubrEntryBlock::AddCallSite(CallBlock* call) {
    if (CallSiteIndex(call) < 0) callSites->PushBackPtr(call);
}

int32_t SubrEntryBlock::CallSiteIndex(const CallBlock* call) const {
    for (uint32_t i = 0; i < callSites->Size(); ++i)
        if (CallSite(i) == call) return static_cast<int32_t>(i);
    return -1;
}

InlineFuncEndBlock::InlineFuncEndBlock(uint32_t number, Compiler* c) : Block(c), functionNumber(number) {}
Block* InlineFuncEndBlock::Clone() const { return ArenaNew<InlineFuncEndBlock>(compiler->irArena, *this); }

MirrorBlock::MirrorBlock(Block* m, Compiler* c) : Block(c), mirrored(m) {}

} // namespace sc
