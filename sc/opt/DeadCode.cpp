// Dead-code removal and dependence marking. Removal marks what the root
// instructions reach through their sources, counting every reading operand
// as one use, and sweeps the rest; roots that carry the export-dependence
// flag go first so that the flag spreads to all they reach. The closure
// marks data and control dependences (region conditions, loop breaks and
// continues, call sites) with a caller-chosen flag.
//
// Expects a graph in SSA form; leaves exact use counts and the pass stamp
// on every live instruction.

#include "sc/opt/DeadCode.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "sc/core/Arena.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/RegTypes.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/opt/OptUtils.h"

namespace sc {

namespace {

constexpr uint32_t kNothingWritten = 0x01010101;
constexpr uint32_t kMemRegType = 49;
constexpr uint32_t kExportRingOp = 257;

IRInst* InstAt(const GrowArray* a, uint32_t i) { return a->PtrAt<IRInst>(i); }

// Flagged roots first, each group keeping the order the swaps leave.
void OrderRootsByExportFlag(GrowArray* roots) {
    const uint32_t n = roots->Size();
    for (uint32_t i = 0; i < n; ++i) {
        if (InstAt(roots, i)->TestFlagBit(kFlagPinned)) continue;
        uint32_t j = i + 1;
        while (j < n && !InstAt(roots, j)->TestFlagBit(kFlagPinned)) ++j;
        if (j == n) return;
        const Word w = roots->data[i];
        roots->data[i] = roots->data[j];
        roots->data[j] = w;
    }
}

// A removed reader and one definition it read.
struct UseListExit {
    IRInst* def;
    IRInst* reader;
};

// Takes each reader off each definition's use list as often as it read it,
// the first occurrences first, leaving the rest in order: what removing the
// readers one at a time gives, with one pass over each list instead of a
// shift of the whole list per reader (a value read by thousands of removed
// instructions made that quadratic).
void LeaveUseLists(std::vector<UseListExit>& leaving) {
    // Grouped by definition, readers sorted within a group; the order of
    // the groups and of the removals does not change what each list keeps.
    std::sort(leaving.begin(), leaving.end(), [](const UseListExit& x, const UseListExit& y) {
        return std::less<const IRInst*>()(x.def, y.def) ||
               (x.def == y.def && std::less<const IRInst*>()(x.reader, y.reader));
    });
    std::vector<IRInst*> readers;
    std::vector<uint32_t> pending;
    for (size_t first = 0; first < leaving.size();) {
        IRInst* d = leaving[first].def;
        readers.clear();
        pending.clear();
        size_t end = first;
        for (; end < leaving.size() && leaving[end].def == d; ++end) {
            if (readers.empty() || readers.back() != leaving[end].reader) {
                readers.push_back(leaving[end].reader);
                pending.push_back(0);
            }
            ++pending.back();
        }
        first = end;
        GrowArray* list = d->useList;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < list->Size(); ++i) {
            auto* r = reinterpret_cast<IRInst*>(list->data[i]);
            auto at = std::lower_bound(readers.begin(), readers.end(), r, std::less<const IRInst*>());
            if (at != readers.end() && *at == r && pending[static_cast<size_t>(at - readers.begin())] > 0) {
                --pending[static_cast<size_t>(at - readers.begin())];
                continue;
            }
            list->data[kept++] = list->data[i];
        }
        while (list->Size() > kept) list->Pop();
    }
}

} // namespace

bool RemoveDeadCode(CFG* graph, bool compareDepths) {
    Compiler* compiler = graph->compiler;
    const int32_t call = graph->optCounters.deadCodeCalls;
    ++graph->optCounters.deadCodeCalls;
    int32_t& removed = graph->optCounters.removals[call < 31 ? call : 31];

    if (graph->roots != nullptr) OrderRootsByExportFlag(graph->roots);
    const uint32_t stamp = graph->NewVisitEpoch();
    graph->useCountBase += 5 * compiler->instructionIdCounter;
    const uint32_t epoch = graph->useCountBase;

    GrowArray* stack = GrowArray::Create(graph->ScratchArena());
    const uint32_t rootCount = graph->roots != nullptr ? graph->roots->Size() : 0;
    for (uint32_t r = 0; r < rootCount; ++r) {
        IRInst* root = InstAt(graph->roots, r);
        if (root == nullptr || !root->TestFlagBit(kFlagInBlock)) continue;
        if (root->GetDestSwizzleWord() == kNothingWritten || root->visitStamp == stamp) continue;
        root->visitStamp = stamp;
        stack->PushBackPtr(root);
        while (stack->Size() > 0) {
            auto* inst = reinterpret_cast<IRInst*>(stack->Pop());
            const bool pinned = inst->TestFlagBit(kFlagPinned);
            for (uint32_t k = 1; k <= inst->SourceCount(); ++k) {
                IRInst* d = inst->GetParm(k);
                if (d == nullptr) continue;
                if (pinned) d->SetFlagBit(kFlagPinned);
                d->IncUseCount(epoch);
                if (d->visitStamp != stamp) {
                    d->visitStamp = stamp;
                    stack->PushBackPtr(d);
                }
            }
        }
    }
    opt::ReleaseStack(stack);

    uint32_t removedNow = 0;
    const bool lists = (graph->flags & kGraphUseLists) != 0;
    std::vector<UseListExit> leaving;
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        for (IRInst* inst = opt::FirstInBlock(b); inst != nullptr;) {
            IRInst* next = opt::NextInBlock(b, inst);
            if (inst->TestFlagBit(kFlagInBlock) && !opt::IsSentinel(inst) && inst->visitStamp != stamp &&
                !inst->TestFlagBit(kFlagNoValueReplace) && !inst->TestFlagBit(kFlagNeverDead)) {
                const uint32_t type = inst->ops[0].type;
                if (lists && !inst->IsLiteralConst()) {
                    for (uint32_t k = 1; k <= inst->SourceCount(); ++k) {
                        IRInst* d = inst->GetParm(k);
                        if (d != nullptr && d->useList != nullptr) leaving.push_back({d, inst});
                    }
                    // The readers leave their definitions' lists after the sweep.
                    graph->flags &= ~kGraphUseLists;
                    inst->RemoveAndReleaseUses(compiler);
                    graph->flags |= kGraphUseLists;
                } else {
                    inst->RemoveAndReleaseUses(compiler);
                }
                if (type != kRegTypeC && type != kRegTypeENC) {
                    ++removed;
                    ++removedNow;
                }
            }
            inst = next;
        }
    }
    LeaveUseLists(leaving);
    return !compareDepths || removedNow == 0;
}

void RemoveDeadCode(CFG* graph) { RemoveDeadCode(graph, false); }

void MarkDependenceClosure(GrowArray* instructions, uint32_t bit, GrowArray* blocks, uint32_t blockFlag) {
    auto markBlock = [&](Block* b) {
        if (b == nullptr || (b->flags & blockFlag) != 0) return;
        b->flags |= blockFlag;
        blocks->PushBackPtr(b);
    };
    auto markInst = [&](IRInst* i) {
        if (i == nullptr || i->TestFlagBit(bit)) return;
        i->SetFlagBit(bit);
        instructions->PushBackPtr(i);
    };
    while (blocks->Size() > 0 || instructions->Size() > 0) {
        if (blocks->Size() > 0) {
            auto* b = reinterpret_cast<Block*>(blocks->Pop());
            Block* h = b->FindEnclosingHeader();
            if (h == nullptr) {
                if (SubrEntryBlock* s = b->functionEntry != nullptr ? AsSubrEntry(b->functionEntry) : nullptr)
                    for (uint32_t i = 0; i < s->NumCallSites(); ++i) markBlock(s->CallSite(i));
            } else if (IfHeaderBlock* ifh = AsIfHeader(h)) {
                markInst(ifh->condition);
            } else if (LoopHeaderBlock* loop = AsLoopHeader(h)) {
                markInst(loop->control);
                if (Block* post = loop->postFooter)
                    for (uint32_t p = 0; p < post->NumPreds(); ++p)
                        if (Block* pred = post->GetPred(p); pred != nullptr && pred->IsBreak()) markBlock(pred);
                if (Block* foot = loop->footer)
                    for (uint32_t p = 0; p < foot->NumPreds(); ++p)
                        if (Block* pred = foot->GetPred(p); pred != nullptr && pred->IsContinue()) markBlock(pred);
            }
        }
        if (instructions->Size() > 0) {
            auto* inst = reinterpret_cast<IRInst*>(instructions->Pop());
            auto* home = static_cast<Block*>(inst->block);
            const bool phi = inst->Opcode() == Op(IROp::IR_PHI_NODE);
            for (uint32_t k = 1; k <= inst->SourceCount(); ++k) {
                markInst(inst->GetParm(k));
                if (home == nullptr) continue;
                // Blocks that dominate EXIT always run: nothing controls them.
                auto controls = [&](Block* b) {
                    if (b != nullptr && !b->IsAny() && (b->flags & kBlockDominatesExit) == 0) markBlock(b);
                };
                if (phi) {
                    for (uint32_t p = 0; p < home->NumPreds(); ++p) controls(home->GetPred(p));
                } else {
                    controls(home);
                }
            }
        }
    }
}

void MarkExportDependences(CFG* graph) {
    Arena* arena = graph->ScratchArena();
    GrowArray* instructions = GrowArray::Create(arena);
    GrowArray* blocks = GrowArray::Create(arena);
    const uint32_t rootCount = graph->roots != nullptr ? graph->roots->Size() : 0;
    const uint32_t chainLimit = graph->compiler->instructionIdCounter + 1;
    for (uint32_t r = 0; r < rootCount; ++r) {
        IRInst* root = InstAt(graph->roots, r);
        if (root == nullptr || !root->TestFlagBit(kFlagInBlock)) continue;
        const uint32_t type = root->ops[0].type;
        if (RegTypeIsPositionOutput(type)) {
            root->SetFlagBit(kFlagPinned);
            instructions->PushBackPtr(root);
        }
        if (type != kMemRegType) continue;
        // The ring-write chain: each write's first extra source that
        // writes MEM is the write before it.
        IRInst* w = root;
        for (uint32_t steps = 0; w != nullptr && steps < chainLimit; ++steps) {
            if (w->Opcode() == kExportRingOp && w->GetChannelByte2(0) == 0) {
                if (IRInst* value = w->GetParm(1)) {
                    value->SetFlagBit(kFlagPinned);
                    instructions->PushBackPtr(value);
                }
            }
            IRInst* next = nullptr;
            const int32_t inputs = w->NumInputs();
            for (uint32_t k = static_cast<uint32_t>(inputs > 0 ? inputs : 0) + 1; k <= w->SourceCount(); ++k) {
                IRInst* d = w->GetParm(k);
                if (d != nullptr && d->ops[0].type == kMemRegType) {
                    next = d;
                    break;
                }
            }
            w = next;
        }
    }
    if (graph->listB != nullptr)
        for (uint32_t i = 0; i < graph->listB->Size(); ++i)
            if (IRInst* inst = InstAt(graph->listB, i); inst != nullptr && inst->TestFlagBit(kFlagInBlock))
                instructions->PushBackPtr(inst);
    MarkDependenceClosure(instructions, kFlagPinned, blocks, kBlockExportDependence);
    opt::ReleaseStack(blocks);
    opt::ReleaseStack(instructions);
}

} // namespace sc
