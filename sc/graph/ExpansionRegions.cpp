// The structured opcodes of expansion scripts: ifs opened on the four kinds
// of condition and closed with or without an else branch, loops and their
// ends, breaks and continues, and the breaks and case regions of a switch.
// They share the translation's loop, if and switch stacks, its current and
// last block and its depth, so a region one IL instruction opens is closed
// by a later one. A region closed with nothing open, or a case with no
// switch open, is IL the translation cannot take (fatal error 13).

#include <initializer_list>

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/IRUtils.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/ExpansionInterpreter.h"
#include "sc/graph/ILTranslation.h"
#include "sc/il/ExpansionForms.h"
#include "sc/il/ILOpcodes.h"
#include "sc/il/ILReader.h"
#include "sc/il/ILSourceModifiers.h"
#include "sc/il/ILTokens.h"

namespace sc {

using namespace tevcl::il;

namespace {

// The relational code of a case's branch: taken when the switch value
// equals the case's token.
constexpr uint32_t kRelationEqual = 1;
constexpr uint32_t kRelationCount = 6;

// An IL source's modifier token; the identity selectors without one.
uint32_t ModifierOf(const uint32_t* src) { return (src[0] & kILRegModifierFollows) != 0 ? src[1] : kILIdentitySwizzle; }

bool EndsInJump(const Block* b) { return b->IsBreak() || b->IsContinue(); }

} // namespace

void ScriptInterpreter::PlaceAfter(Block* pos, Block* block) {
    graph_->InsertBlockAfter(pos, block);
    if (pos == t_.last) t_.last = block;
}

// ---- Ifs. ----

void ScriptInterpreter::OpenIf(uint32_t kind) {
    if (stop_) return;
    Block* from = t_.current;
    Block* link = t_.InnermostIf();
    TargetQueries* target = compiler_->target;
    IfHeaderBlock* header = nullptr;
    switch (kind) {
        case kXsIfNotZero: {
            IRInst* cmp = IRInst::Create(IROp::IR_CMP1S, compiler_);
            t_.ReadSource(0, cmp, 1);
            SetCompareKind(cmp, CompareKind::NotEqual);
            header = Block::Make<IfHeaderSBlock>(compiler_, cmp, link);
            break;
        }
        case kXsIfFloatCompare: {
            const uint32_t relop = Control() & 7u;
            // Codes 6 and 7 name no relation: no target has a condition for them.
            if (relop >= kRelationCount) compiler_->Error(kErrorBadIL);
            const uint32_t* a = SourceToken(0, 0);
            const uint32_t* b = SourceToken(1, 0);
            const ILRegister ra = graph_->ILRegisterOf(a);
            const ILRegister rb = graph_->ILRegisterOf(b);
            const uint32_t modifiers[2] = {ModifierOf(a), ModifierOf(b)};
            IRInst* cmp = target->MakeFloatCondition(relop, ra.number, ra.ilType, rb.number, rb.ilType, modifiers, from,
                                                     compiler_);
            header = Block::Make<IfHeaderBlock>(compiler_, cmp, link, static_cast<Block*>(nullptr));
            break;
        }
        case kXsIfLogicalZero:
        case kXsIfLogicalNotZero: {
            // The IF construct: the compare reads source 0's first selected
            // component in every channel.
            IRInst* cmp = IRInst::Create(IROp::IR_CMP1D, compiler_);
            uint32_t* src = SourceToken(0, 0);
            const ILRegister r = graph_->ILRegisterOf(src);
            cmp->SetOperandVReg(1, graph_->Register(r.irType, r.number));
            uint32_t select = kSwizzleIdentity;
            ApplyILSourceModifiers(&select, src, 1, cmp);
            cmp->SetSwizzleWord(1, ReplicateChannel(cmp->GetSwizzle(1, 0)));
            SetCompareKind(cmp, kind == kXsIfLogicalZero ? CompareKind::IntEqual : CompareKind::IntNotEqual);
            header = Block::Make<IfHeaderBlock>(compiler_, cmp, link, static_cast<Block*>(nullptr));
            break;
        }
        case kXsIfCase: {
            SwitchRecord* sw = t_.InnermostSwitch();
            if (sw == nullptr) compiler_->Error(kErrorBadIL);
            IRInst* cmp =
                target->MakeIntCondition(kRelationEqual, sw->valueRegister, static_cast<uint32_t>(ILRegType::Temp),
                                         static_cast<int32_t>(reader_->ExtraToken(0)), from, compiler_);
            header = Block::Make<IfHeaderBlock>(compiler_, cmp, link, static_cast<Block*>(nullptr));
            sw->caseHeader = header;
            break;
        }
        default: compiler_->Error(kErrorBadIL);
    }
    if (header->condition != nullptr) graph_->BindOperands(header->condition);
    PlaceHeader(header);
}

void ScriptInterpreter::PlaceHeader(IfHeaderBlock* header) {
    if (t_.ifs->Size() > 0) header->headerFlags[1] = 0;
    t_.ifs->PushBackPtr(header);
    if (LoopHeaderBlock* loop = t_.InnermostLoop()) ++loop->openIfs;
    header->SetLoopDepth(t_.depth);
    Block* from = t_.current;
    PlaceAfter(from, header);
    Block::AddEdge(from, header);
    PlaceAfter(header, header->firstBranch);
    t_.current = header->firstBranch;
}

void ScriptInterpreter::RegionElse() {
    IfHeaderBlock* h = t_.InnermostIf();
    // An else with no if open, or a second else of one if, has no branch to start.
    if (h == nullptr || h->secondBranch != nullptr) compiler_->Error(kErrorBadIL);
    Block* second = t_.NewSimple();
    h->secondBranch = second;
    Block::AddEdge(h, second);
    PlaceAfter(t_.last, second);
    t_.current = second;
}

void ScriptInterpreter::RegionEnd() {
    IfHeaderBlock* h = t_.InnermostIf();
    if (h == nullptr) compiler_->Error(kErrorBadIL);
    Block* pos = t_.current;
    if (h->secondBranch == nullptr) {
        // No else: an empty second branch, laid out before the footer.
        Block* second = t_.NewSimple();
        h->secondBranch = second;
        Block::AddEdge(h, second);
        PlaceAfter(pos, second);
        pos = second;
    }
    IfFooterBlock* footer = h->footer;
    footer->loopDepth = t_.depth;
    PlaceAfter(pos, footer);
    // A branch ending in a jump (or leaving the program) does not reach the footer.
    for (Block* end : {h->WalkFirstBranch(), h->WalkSecondBranch()})
        if (end != nullptr && !EndsInJump(end) && !end->IsExit() && end != footer) Block::AddEdge(end, footer);
    Block* next = t_.NewSimple();
    PlaceAfter(footer, next);
    if (footer->HasPreds()) Block::AddEdge(footer, next);
    t_.current = next;
    --t_.ifs->size;
    if (LoopHeaderBlock* loop = t_.InnermostLoop()) --loop->openIfs;
}

// ---- Loops. ----

void ScriptInterpreter::OpenLoop() {
    const bool whileLoop = reader_->Opcode() == ToU32(ILOpcode::IL_OP_WHILE);
    int32_t count = 0;
    if (!whileLoop) count = graph_->ILRegisterOf(SourceToken(0, 0)).number;
    auto* loop = Block::Make<LoopHeaderBlock>(compiler_, count, t_.InnermostLoop(), whileLoop);
    loop->loopDepth = t_.depth;
    if ((Control() & 1u) != 0) loop->repeat = 1;
    loop->loopWord = static_cast<Word>(++t_.loopCounter);
    t_.loops->PushBackPtr(loop);
    ++t_.depth;
    Block* from = t_.current;
    PlaceAfter(from, loop);
    Block::AddEdge(from, loop);
    Block* body = t_.NewSimple();
    PlaceAfter(loop, body);
    Block::AddEdge(loop, body);
    t_.current = body;
}

void ScriptInterpreter::EndLoop() {
    LoopHeaderBlock* loop = t_.InnermostLoop();
    if (loop == nullptr) compiler_->Error(kErrorBadIL);
    LoopFooterBlock* footer = loop->footer;
    PostLoopFooterBlock* post = loop->postFooter;
    Block* cur = t_.current;
    footer->loopDepth = t_.depth;
    PlaceAfter(cur, footer);
    if (!EndsInJump(cur) && cur->HasPreds()) Block::AddEdge(cur, footer);
    if (footer->HasPreds()) Block::AddEdge(footer, loop);
    --t_.loops->size;
    --t_.depth;
    Block* exitPath = t_.NewSimple();
    Block::AddEdge(loop, exitPath);
    PlaceAfter(footer, exitPath);
    Block::AddEdge(exitPath, post);
    post->loopDepth = t_.depth;
    PlaceAfter(exitPath, post);
    Block* next = t_.NewSimple();
    PlaceAfter(post, next);
    Block::AddEdge(post, next);
    t_.current = next;
}

// A break (to the post-loop footer) or a continue (to the loop footer) of
// the innermost loop; outside loops nothing.
void ScriptInterpreter::Jump(bool isBreak) {
    LoopHeaderBlock* loop = t_.InnermostLoop();
    if (loop == nullptr) return;
    Block* jump =
        isBreak ? static_cast<Block*>(Block::Make<BreakBlock>(compiler_, static_cast<Block*>(loop), loop->loopWord))
                : static_cast<Block*>(Block::Make<ContinueBlock>(compiler_, static_cast<Block*>(loop), loop->loopWord));
    jump->loopDepth = t_.depth;
    Block* from = t_.current;
    PlaceAfter(t_.last, jump);
    Block::AddEdge(from, jump);
    Block::AddEdge(jump, isBreak ? static_cast<Block*>(loop->postFooter) : static_cast<Block*>(loop->footer));
    t_.current = t_.last = jump;
    if (isBreak)
        ++loop->exitCount;
    else
        loop->loopFlag = 1;
}

// ---- Switch. ----

void ScriptInterpreter::BreakConstruct() {
    const uint32_t construct = reader_->InnermostConstructOpcode();
    if (construct == ToU32(ILOpcode::IL_OP_LOOP) || construct == ToU32(ILOpcode::IL_OP_WHILE)) {
        Call(kXsBreakLoopScript);
        return;
    }
    if (construct != ToU32(ILOpcode::IL_OP_SWITCH)) return;
    SwitchRecord* sw = t_.InnermostSwitch();
    if (sw == nullptr) compiler_->Error(kErrorBadIL);
    ++sw->breakCount;
    Call(kXsBreakSwitchScript);
}

// Closes one case region per break, running again until none is left; then
// the switch is done.
void ScriptInterpreter::RepeatEndIf() {
    SwitchRecord* sw = t_.InnermostSwitch();
    if (sw == nullptr) compiler_->Error(kErrorBadIL);
    if (sw->breakCount > 0) {
        --sw->breakCount;
        const uint32_t self = index_;
        Call(kXsCloseCaseScript);
        // The return lands on this opcode again.
        frames_[frameCount_ - 1].index = self - 1;
        return;
    }
    --t_.switches->size;
}

} // namespace sc
