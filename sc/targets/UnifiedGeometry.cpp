// The unified target's geometry-program hooks: the emission lowering of
// linked programs (a loop of emits runs a fixed number of times and each
// emission writes its own outputs), the ring offsets and the emission limit
// of geometry programs that emit inside ifs or loops, and the analysis that
// tells program encoding whether the outputs follow the simple single- or
// multi-vertex shapes (geometry mode M, flag word F, vertex-fetch mask V).
#include <algorithm>

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/IRUtils.h"
#include "sc/core/OpInfo.h"
#include "sc/core/TargetInfoQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/GraphEdits.h"
#include "sc/graph/ILTranslation.h"
#include "sc/sched/ChannelLiveness.h"
#include "sc/targets/UnifiedTarget.h"

namespace sc {

namespace {

constexpr uint32_t kRegTypeMEM = 49;
constexpr uint32_t kMaxEmissions = 4;
// Geometry flag bits the analysis sets.
constexpr uint32_t kFlagBranches = 0x1;
constexpr uint32_t kFlagOtherChainElement = 0x2;
constexpr uint32_t kFlagGeneralPath = 0x4;
constexpr uint32_t kFlagVerticesDiffer = 0x10;
constexpr uint32_t kFlagLoopedEmits = 0x40;
constexpr uint32_t kFlagTextures = 0x80;
constexpr uint32_t kFlagMemory = 0x100;

bool IsEmit(const IRInst* inst) {
    const uint32_t o = inst != nullptr ? inst->Opcode() : 0;
    return o == Op(IROp::EMIT) || o == Op(IROp::EMIT_CUT);
}

// The blocks of a loop from its header to its footer, in list order.
template <typename F>
void ForLoopBlocks(LoopHeaderBlock* header, F f) {
    for (Block* b = header; b != nullptr; b = CFG::NextBlock(b)) {
        f(b);
        if (b == header->footer) break;
    }
}

IRInst* CloneIntoBlock(IRInst* inst, IRInst* before, CFG* graph) {
    IRInst* copy = inst->Clone(graph->compiler, false);
    InsertBeforeAndBind(before, copy, graph);
    return copy;
}

} // namespace

// A loop of n emits (1 <= n <= 4) runs 4 / n times; each of the four
// emissions writes the outputs of its own list. More emits in the loop than
// that leave it to the general geometry path.
void UnifiedTarget::LowerShaderPre(CFGBase* base, Compiler* compiler) {
    CFG* graph = static_cast<CFG*>(base);
    bool anyEmit = false;
    for (Block* b = graph->FirstBlock(); b != nullptr && !anyEmit; b = CFG::NextBlock(b))
        for (IRInst* i = b->FirstInst(); i != nullptr && !anyEmit; i = i->Next()) anyEmit = IsEmit(i);
    if (!anyEmit) return;

    // 1. The first loop and its emits.
    LoopHeaderBlock* loop = nullptr;
    for (Block* b = graph->FirstBlock(); b != nullptr && loop == nullptr; b = CFG::NextBlock(b)) loop = AsLoopHeader(b);
    if (loop != nullptr) {
        uint32_t n = 0;
        ForLoopBlocks(loop, [&n](Block* b) {
            for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next())
                if (IsEmit(i)) ++n;
        });
        if (n > kMaxEmissions) {
            geometryFlags |= kFlagGeneralPath;
        } else if (n > 0) {
            const uint32_t trips = kMaxEmissions / n;
            IRInst* control = loop->control;
            if (control != nullptr) {
                control->SetOpcode(Op(IROp::IR_LOOP_START));
                const uint32_t count[4] = {trips, trips, trips, trips};
                control->SetSwizzleWord(1, ReplicateChannel(0));
                control->SetSourceLiteralKind(graph, 1, 3, count, compiler);
                graph->BindOperands(control);
            }
            loop->tripStart = 0;
            loop->tripStep = 1;
            // The outputs of the loop's emissions, once per trip.
            for (uint32_t r = 1; r < trips; ++r)
                for (uint32_t j = 0; j < n && r * n + j < kMaxEmissions; ++j)
                    if (GrowArray* from = graph->emissionOutputs[j]) {
                        GrowArray*& to = graph->emissionOutputs[r * n + j];
                        if (to == nullptr) to = GrowArray::Create(compiler->irArena);
                        for (uint32_t i = 0; i < from->Size(); ++i) to->PushBackWord(from->Get(i));
                    }
        }
    }

    // 2. Each emission writes its own outputs; the later ones only in the
    // thread of their index.
    IRInst* emits[kMaxEmissions] = {};
    uint32_t count = 0;
    for (Block* b = graph->FirstBlock(); b != nullptr && count < kMaxEmissions; b = CFG::NextBlock(b))
        for (IRInst* i = b->FirstInst(); i != nullptr && count < kMaxEmissions; i = i->Next())
            if (IsEmit(i)) emits[count++] = i;
    for (uint32_t k = 0; k < count; ++k) {
        GrowArray* outputs = graph->emissionOutputs[k];
        if (outputs == nullptr || outputs->Size() == 0) continue;
        IRInst* emit = emits[k];
        if (k == 0) {
            for (uint32_t i = 0; i < outputs->Size(); ++i) CloneIntoBlock(outputs->PtrAt<IRInst>(i), emit, graph);
            continue;
        }
        Block* at = static_cast<Block*>(emit->block);
        Block* after = at->GetSucc(0);
        VRegInfo* t = graph->NewTemp();
        IRInst* sete = MakeInst2(Op(IROp::SETEi), t, kMaskOnlyX, graph->regTable->FindOrCreate(kRegTypeSI, 0, 0),
                                 ReplicateChannel(1), graph);
        SetSourceInt(sete, 2, k, graph);
        InsertBeforeAndBind(emit, sete, graph);
        // The body runs where the set holds (t not zero): in thread k only.
        IRInst* cmp = MakeInst2(Op(IROp::IR_CMP1D), nullptr, kMaskAll, t, ReplicateChannel(0), graph);
        SetCompareKind(cmp, CompareKind::IntNotEqual);
        auto* header =
            Block::Make<IfHeaderBlock>(compiler, cmp, static_cast<Block*>(nullptr), static_cast<Block*>(nullptr));
        graph->BindOperands(cmp);
        header->flags |= kBlockIfClassA;
        Block* second = Block::Make<Block>(compiler);
        header->secondBranch = second;
        Block* tail = Block::Make<Block>(compiler);
        for (Block* x :
             {static_cast<Block*>(header), header->firstBranch, second, static_cast<Block*>(header->footer), tail})
            x->loopDepth = at->loopDepth;
        // at -> header -> (body | second) -> footer -> tail (the emit) -> after
        if (after != nullptr) Block::RemoveEdge(at, after);
        Block::AddEdge(at, header);
        Block::AddEdge(header, second);
        Block::AddEdge(header->firstBranch, header->footer);
        Block::AddEdge(second, header->footer);
        Block::AddEdge(header->footer, tail);
        if (after != nullptr) Block::AddEdge(tail, after);
        graph->InsertBlockAfter(at, header);
        graph->InsertBlockAfter(header, header->firstBranch);
        graph->InsertBlockAfter(header->firstBranch, second);
        graph->InsertBlockAfter(second, header->footer);
        graph->InsertBlockAfter(header->footer, tail);
        // The emit and what follows it in its block move behind the region
        // (the block keeps its own end marker).
        for (IRInst* i = emit; i != nullptr && i != at->tail;) {
            IRInst* next = i->Next();
            i->Unlink();
            tail->AppendInst(i);
            i->SetFlagBit(kFlagInBlock);
            i = next;
        }
        for (uint32_t i = 0; i < outputs->Size(); ++i) {
            IRInst* copy = outputs->PtrAt<IRInst>(i)->Clone(compiler, false);
            header->firstBranch->AppendInst(copy);
            graph->BindOperands(copy);
        }
    }
}

// Ring offsets: every ring write reads the running offset t; every emit
// first kills the thread once t reaches the limit, then advances t.
void UnifiedTarget::LowerGeometryEmitCounter(uint32_t outputCount, Compiler* compiler) {
    CFG* graph = CFG::Of(compiler);
    VRegInfo* t = graph->NewTemp();
    graph->regTable->FindOrCreate(kRegTypeTPL, 0, 0);
    IRInst* zero = MakeInst2(Op(IROp::MOV_V), t, kMaskOnlyX, nullptr, 0, graph);
    SetSourceInt(zero, 1, 0, graph);
    graph->AppendInst(zero, graph->entry);
    const uint32_t limit = outputCount * static_cast<uint32_t>(std::max(graph->maxOutputVertices, 0));
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        for (IRInst* inst = b->FirstInst(); inst != nullptr;) {
            IRInst* next = inst->Next();
            if (inst->Opcode() == Op(IROp::EXPORT_RING)) {
                inst->srcCount = 2;
                inst->SetOperandVReg(2, t);
                inst->SetSwizzleWord(2, ReplicateChannel(0));
                t->AddUse(2, inst);
            } else if (IsEmit(inst) && inst->GetOperand(1)->reg != nullptr) {
                IRInst* kill = MakeInst2(Op(IROp::KILLGE_UINT), inst->GetOperand(1)->reg, kMaskOnlyX, t,
                                         ReplicateChannel(0), graph);
                SetSourceInt(kill, 2, limit, graph);
                InsertBeforeAndBind(inst, kill, graph);
                IRInst* add = MakeInst2(Op(IROp::ADDi), t, kMaskOnlyX, t, ReplicateChannel(0), graph);
                SetSourceInt(add, 2, outputCount, graph);
                InsertAfterAndBind(inst, add, graph);
                next = add->Next();
            }
            inst = next;
        }
    }
}

// ---- Output analysis of geometry programs. ----

namespace {

// Whether the value of inst depends on the load (through any source).
bool DependsOn(IRInst* inst, const IRInst* load, GrowArray* seen) {
    if (inst == nullptr || load == nullptr) return false;
    GrowArray* work = GrowArray::Create(seen->arena);
    work->PushBackPtr(inst);
    while (work->Size() > 0) {
        IRInst* i = reinterpret_cast<IRInst*>(work->Pop());
        if (i == load) return true;
        if (seen->Contains(reinterpret_cast<Word>(i))) continue;
        seen->PushBackPtr(i);
        for (uint32_t k = 1; k <= i->SourceCount(); ++k)
            if (IRInst* d = i->GetParm(k)) work->PushBackPtr(d);
    }
    return false;
}

// Channel c of a and channel d of b compute the same value: the same
// producer, equal literals, or the same opcode over equal inputs.
bool SameValue(IRInst* a, uint32_t ca, IRInst* b, uint32_t cb, Compiler* compiler, uint32_t depth) {
    if (depth > 32) return false;
    uint32_t pa = ca, pb = cb;
    IRInst* x = FindChannelDef(a, ca, &pa);
    IRInst* y = FindChannelDef(b, cb, &pb);
    if (x == nullptr) x = a;
    if (y == nullptr) y = b;
    if (x == y && pa == pb) return true;
    if (x->IsLiteralConst() && y->IsLiteralConst())
        return x->LiteralKnown(pa) && y->LiteralKnown(pb) && x->LiteralValue(pa) == y->LiteralValue(pb);
    if (x->Opcode() != y->Opcode() || x->SourceCount() != y->SourceCount() || x->SourceCount() == 0) return false;
    if (x->clamp != y->clamp || x->outputScale != y->outputScale) return false;
    const bool whole = TargetOpIsWholeVector(x->Opcode(), compiler);
    for (uint32_t k = 1; k <= x->SourceCount(); ++k) {
        IRInst* sx = x->GetParm(k);
        IRInst* sy = y->GetParm(k);
        if (sx == nullptr || sy == nullptr) return sx == sy;
        if (x->GetNeg(k) != y->GetNeg(k) || x->GetAbs(k) != y->GetAbs(k)) return false;
        for (uint32_t c = 0; c < 4; ++c) {
            if (!whole && c > 0) break;
            const uint32_t ix = x->GetSwizzle(k, whole ? c : pa);
            const uint32_t iy = y->GetSwizzle(k, whole ? c : pb);
            if (ix > 3 || iy > 3) {
                if (ix != iy) return false;
                continue;
            }
            if (!SameValue(sx, ix, sy, iy, compiler, depth + 1)) return false;
        }
    }
    return true;
}

// Marks the vertex fetches a value reads with the output it feeds.
void MarkFetches(IRInst* value, uint32_t meaning, GrowArray* seen) {
    GrowArray* work = GrowArray::Create(seen->arena);
    work->PushBackPtr(value);
    while (work->Size() > 0) {
        IRInst* i = reinterpret_cast<IRInst*>(work->Pop());
        if (i == nullptr || seen->Contains(reinterpret_cast<Word>(i))) continue;
        seen->PushBackPtr(i);
        if (i->OpClass() == opclass::kVertexFetch) {
            const uint32_t mark = meaning + 1;
            // scratch word 2: 0 unmarked, m + 1 marked for output m, ~0 for
            // two different outputs.
            if (i->ScratchWord(2) == 0)
                i->SetScratchWord(2, mark);
            else if (i->ScratchWord(2) != mark)
                i->SetScratchWord(2, ~0u);
        }
        for (uint32_t k = 1; k <= i->SourceCount(); ++k) work->PushBackPtr(i->GetParm(k));
    }
}

} // namespace

void UnifiedTarget::LowerGeometryOutputs(CFGBase* base, Compiler* compiler) {
    CFG* graph = static_cast<CFG*>(base);
    if ((graph->flags & kGraphGeometry) == 0) return;
    Arena* arena = graph->ScratchArena();
    uint32_t f = 0;
    if (graph->HasBranches()) f |= kFlagBranches;
    if ((graph->flags & kGraphHasTexture) != 0 && compiler->TargetInfoWord(kInfoGeometryStreamOut) == 0)
        f |= kFlagTextures;
    if ((graph->flags & kGraphHasMemory) != 0) f |= kFlagMemory;

    // 2. The vertex lists: from the final export back along the chain.
    IRInst* final = nullptr;
    for (uint32_t i = 0; i < graph->roots->Size(); ++i) {
        IRInst* r = graph->roots->PtrAt<IRInst>(i);
        if (r != nullptr && r->Opcode() == Op(IROp::EXPORT_V) && r->ops[0].type == kRegTypeMEM) final = r;
    }
    GrowArray* lists = GrowArray::Create(arena);
    for (IRInst* i = final != nullptr ? final->GetParm(1) : nullptr; i != nullptr;) {
        const uint32_t op = i->Opcode();
        if (IsEmit(i)) {
            lists->PushBackPtr(GrowArray::Create(arena));
            i = i->GetParm(1);
        } else if (op == Op(IROp::EXPORT_RING)) {
            if (lists->Size() > 0) (*reinterpret_cast<GrowArray**>(lists->Top()))->PushBackPtr(i);
            i = i->GetParm(i->SourceCount());
        } else if (op == Op(IROp::CUT)) {
            i = i->GetParm(1);
        } else if (i->OpClass() == opclass::kPhi || i->SourceCount() == 0) {
            break;
        } else {
            f |= kFlagOtherChainElement;
            i = i->GetParm(i->SourceCount());
        }
    }
    // The ring writes of each list in program order.
    for (uint32_t l = 0; l < lists->Size(); ++l) {
        GrowArray* list = lists->PtrAt<GrowArray>(l);
        for (uint32_t a = 0, b = list->Size(); a + 1 < b; ++a, --b) std::swap(list->data[a], list->data[b - 1]);
    }
    for (uint32_t a = 0, b = lists->Size(); a + 1 < b; ++a, --b) std::swap(lists->data[a], lists->data[b - 1]);

    // The hardware input 0 load: values that depend on it are per thread.
    IRInst* input0 = nullptr;
    if (graph->inputLoads != nullptr)
        for (uint32_t i = 0; i < graph->inputLoads->Size() && input0 == nullptr; ++i) {
            IRInst* load = graph->inputLoads->PtrAt<IRInst>(i);
            if (load->ops[0].number == 0) input0 = load;
        }
    bool dependent = false;
    auto testDependence = [&](IRInst* inst) {
        GrowArray* seen = GrowArray::Create(arena);
        if (DependsOn(inst, input0, seen)) dependent = true;
    };
    const bool noStreamOut = compiler->TargetInfoWord(kInfoStreamOut) == 0;

    // 3. The output topology and the vertex count.
    const uint32_t t = graph->outputTopology;
    const uint32_t n = lists->Size();
    bool single = false;
    if (t == 0 && n == 1) {
        single = true;
    } else if (t == 0 && n == 4) {
        for (uint32_t l = 0; l < n; ++l) {
            GrowArray* list = lists->PtrAt<GrowArray>(l);
            for (uint32_t i = 0; i < list->Size(); ++i) testDependence(list->PtrAt<IRInst>(i));
        }
        if ((graph->flags & kGraphEmitInLoop) != 0 &&
            ((graph->flags & kGraphEmitInIf) != 0 || (graph->flags & kGraphFirstEmitInLoop) == 0))
            f |= kFlagLoopedEmits;
        if (f == 0) geometryMode = noStreamOut && !dependent ? 24 : 8;
        geometryFlags |= f;
        return;
    } else if ((t == 1 && n != 2) || (t == 2 && n != 3) || t > 2 || t == 0) {
        f |= kFlagGeneralPath;
    }
    if ((f & (kFlagBranches | kFlagGeneralPath)) != 0) {
        geometryFlags |= f;
        return;
    }

    // 4. Every vertex writes the same outputs the same way.
    GrowArray* seen = GrowArray::Create(arena);
    if (graph->vertexFetches != nullptr)
        for (uint32_t i = 0; i < graph->vertexFetches->Size(); ++i)
            graph->vertexFetches->PtrAt<IRInst>(i)->SetScratchWord(2, 0);
    GrowArray* list0 = n > 0 ? lists->PtrAt<GrowArray>(0) : nullptr;
    for (uint32_t i = 0; list0 != nullptr && i < list0->Size(); ++i) {
        IRInst* a = list0->PtrAt<IRInst>(i);
        testDependence(a);
        for (uint32_t l = 1; l < n; ++l) {
            GrowArray* other = lists->PtrAt<GrowArray>(l);
            if (other->Size() != list0->Size()) continue;
            IRInst* match = nullptr;
            for (uint32_t j = 0; j < other->Size() && match == nullptr; ++j) {
                IRInst* b = other->PtrAt<IRInst>(j);
                if (b->AreaWord(kAreaUsageIndex) == a->AreaWord(kAreaUsageIndex) &&
                    b->GetDestSwizzleWord() == a->GetDestSwizzleWord())
                    match = b;
            }
            if (match == nullptr) {
                f |= kFlagVerticesDiffer;
                continue;
            }
            testDependence(match);
            if (a->GetParm(1) == match->GetParm(1)) {
                MarkFetches(a->GetParm(1), i, seen);
                continue;
            }
            for (uint32_t c = 0; c < 4; ++c) {
                if (!a->WritesChannel(c)) continue;
                const uint32_t sa = a->GetSwizzle(1, c);
                const uint32_t sb = match->GetSwizzle(1, c);
                if (sa > 3 || sb > 3 ? sa != sb : !SameValue(a->GetParm(1), sa, match->GetParm(1), sb, compiler, 0))
                    f |= kFlagVerticesDiffer;
            }
        }
    }

    // 5. The vertex fetches each output reads.
    uint32_t v = 0;
    if (graph->vertexFetches != nullptr) {
        if (graph->vertexFetches->Size() > 32) {
            v = 32;
        } else {
            for (uint32_t i = 0; i < graph->vertexFetches->Size(); ++i) {
                const uint32_t mark = graph->vertexFetches->PtrAt<IRInst>(i)->ScratchWord(2);
                if (mark == ~0u) {
                    v = 512;
                    break;
                }
                if (mark != 0) v |= 1u << i;
            }
        }
        for (uint32_t i = 0; i < graph->vertexFetches->Size(); ++i)
            graph->vertexFetches->PtrAt<IRInst>(i)->SetScratchWord(2, 0);
    }
    f |= v;
    if ((graph->flags & kGraphEmitInLoop) != 0) f |= kFlagLoopedEmits;
    geometryFlags |= f;
    if (f != 0) return;

    // 6. The mode of the simple shapes.
    if (single) v = 0;
    vertexFetchMask = v;
    geometryMode = v != 0 ? 4 : 2;
    if (geometryMode == 2 && !dependent && noStreamOut) geometryMode = 18;
}

} // namespace sc
