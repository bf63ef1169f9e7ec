// The five-slot chips' lowering before scheduling. It runs once per shader,
// on the SSA program, block by block in block-list order, and rewrites every
// instruction so that some issue group can take it: multi-channel
// operations are split per channel (options 61 and 84), vector dot products
// take the eight-source form, the per-instruction lowering routes sources
// the group rules cannot read through copies, moves of an undefined value
// write nothing, and an index-register projection stands right before the
// instruction that reads through it. Under option 80 it also keeps block
// flag 0x1000 on IF_HEADERs whose region no loop exit leaves.
//
// It expects dominators to be computed (the structure walk follows them)
// and leaves the program in SSA form for the scheduler.

#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/core/Swizzle.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/BundleMachineModel.h"
#include "sc/sched/SchedUtil.h"
#include "sc/sched/Scheduler.h"

namespace sc {

using namespace sched;

namespace {

constexpr uint32_t kOptionBlockStructure = 80;
constexpr uint32_t kOptionSplitChannelsA = 61;
constexpr uint32_t kOptionSplitChannelsB = 84;
constexpr int32_t kOpClassDataShareLoad = 48;
constexpr int32_t kOpClassDataShareStore = 49;
constexpr uint32_t kRegTypeLDS = 86;
// Block flag: the block loads from or writes LDS registers (the LDS
// accesses that barriers must surround).
constexpr uint32_t kBlockUsesLds = kBlockBarrierRequest;

Block* LoopOf(const Block* b) {
    if (b->IsBreak()) return static_cast<const BreakBlock*>(b)->loop;
    if (b->IsContinue()) return static_cast<const ContinueBlock*>(b)->loop;
    return nullptr;
}

// Block flag 0x1000 marks an IF_HEADER (not an _S form) whose condition
// mixes a texture value with an interpolated input and whose first branch
// is not an ANY block. A BREAK or CONTINUE takes the mark off every
// IF_HEADER it lies in; closed regions on the way are skipped from their
// footer to above their header. A marked REP_HEADER loop keeps the marks
// inside; otherwise the walk ends only at a marked LOOP_HEADER. It goes on
// past the exit's own unmarked loop: a counter-form if around a stack-form
// loop switches lanes off only through predicates, so those lanes would
// never take the loop's exits and would run it for ever.
void MaintainStructureMark(Block* b, uint32_t blockCount) {
    if (b->IsIfHeader() && !b->IsIfSForm()) {
        const Block* first = static_cast<const IfHeaderBlock*>(b)->firstBranch;
        if ((first == nullptr || !first->IsAny()) && (b->flags & kBlockIfClassB) != 0) b->flags |= kBlockIfStructure;
        return;
    }
    Block* loop = LoopOf(b);
    if (loop == nullptr && !b->IsBreak() && !b->IsContinue()) return;
    const bool repeatLoop = loop != nullptr && loop->IsLoopHeader() && static_cast<LoopHeaderBlock*>(loop)->repeat != 0;
    if (repeatLoop && (loop->flags & kBlockIfStructure) != 0) return;
    // Every step climbs the dominator tree; the bound only guards a
    // malformed one.
    uint32_t steps = blockCount + 1;
    for (Block* cur = b; cur != nullptr && steps-- > 0;) {
        if (cur->IsLoopHeader() && (cur->flags & kBlockIfStructure) != 0) break;
        if (cur->IsIfHeader()) cur->flags &= ~kBlockIfStructure;
        Block* header = nullptr;
        if (cur->IsIfFooter()) header = static_cast<IfFooterBlock*>(cur)->header;
        if (cur->IsPostLoopFooter()) header = static_cast<PostLoopFooterBlock*>(cur)->header;
        cur = header != nullptr ? header->idom : cur->idom;
    }
}

bool TouchesLds(const IRInst* inst) {
    const int32_t c = inst->OpClass();
    if (c == kOpClassDataShareLoad) {
        const IRInst* def = inst->GetParm(1);
        return def != nullptr && def->GetOperand(0)->type == kRegTypeLDS;
    }
    return (c == kOpClassDataShareStore || IsOp(inst, IROp::IR_PHI_NODE)) && inst->GetOperand(0)->type == kRegTypeLDS;
}

bool IsVectorDot(const IRInst* inst) {
    switch (static_cast<IROp>(inst->Opcode())) {
        case IROp::DOT4_V:
        case IROp::DOT3_V:
        case IROp::DOT2ADD_V:
        case IROp::DOT4_ieee:
        case IROp::DOT3_IEEE:
        case IROp::DOT2ADD_IEEE: return true;
        default: return false;
    }
}

// An instruction that writes an index register reads its index through
// the first index projection among its extra sources; the hardware takes
// that projection from the instruction right before. When it stands
// elsewhere, a copy of it is put there.
void KeepIndexProjectionAdjacent(IRInst* inst, Block* block, Compiler* compiler) {
    if (!IsRegKind2(inst->GetRegTypeProperty(0)) || IsOp(inst, IROp::IR_PROJECTION)) return;
    const int32_t inputs = inst->NumInputs();
    for (uint32_t k = static_cast<uint32_t>(inputs > 0 ? inputs : 0) + 1; k <= inst->SourceCount(); ++k) {
        IRInst* projection = inst->GetParm(k);
        if (projection == nullptr || !projection->IsProjectionOfIndexType()) continue;
        if (projection == inst->Prev()) return;
        const bool keep = UseLists(compiler);
        IRInst* copy = projection->Clone(compiler, false);
        copy->useList = keep && compiler->phaseArena != nullptr ? GrowArray::Create(compiler->phaseArena) : nullptr;
        if (keep) copy->AddUsesToDefs(compiler->cfg);
        block->InsertInstBefore(inst, copy);
        inst->SetParm(k, copy, keep, compiler);
        return;
    }
}

} // namespace

void BundleMachineModel::LowerProgram(CFG* cfg) {
    const bool structure = compiler->OptFlag(kOptionBlockStructure);
    const bool splitChannels = compiler->OptFlag(kOptionSplitChannelsA) || compiler->OptFlag(kOptionSplitChannelsB);
    const uint32_t blockCount = cfg->BlockCount();
    // Copies of one value within a block are shared.
    EqualInstTable copies;
    copyTable = &copies;
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        copies = EqualInstTable{};
        if (structure) MaintainStructureMark(b, blockCount);
        for (IRInst* inst = b->FirstInst(); inst != nullptr && inst != b->tail;) {
            if (!inst->TestFlagBit(kFlagInBlock)) {
                inst = inst->Next();
                continue;
            }
            if (TouchesLds(inst)) b->flags |= kBlockUsesLds;
            if (splitChannels && inst->IsAluClass() && TargetOpWord12(inst->Opcode(), compiler) == 0 &&
                inst->HasAllocatableDest() && WrittenChannelCount(inst->GetDestSwizzleWord()) >= 2) {
                // The parts stand before the instruction; lowering goes on
                // with the first and meets the others after it.
                if (IRInst* first = SplitByChannel(inst)) inst = first;
            }
            if (IsVectorDot(inst)) ConvertToDot8(inst);
            if (!IsOp(inst, IROp::IR_PHI_NODE)) LowerInst(inst);
            if (IsOp(inst, IROp::MOV_V) || IsOp(inst, IROp::EXPORT_V)) {
                const IRInst* source = inst->GetParm(1);
                if (source != nullptr && IsOp(source, IROp::IR_UNDEFINED))
                    inst->SetDestSwizzleWord(WriteMask::kNothingWritten);
            }
            KeepIndexProjectionAdjacent(inst, b, compiler);
            inst = inst->Next();
        }
    }
    copyTable = nullptr;
}

} // namespace sc
