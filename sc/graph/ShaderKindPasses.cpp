// Shader-kind graph passes. The geometry emit analysis walks the chain of
// side effects (emits, cuts, ring writes, emit-limit kills and phis) from
// the stream's final export and counts the emits on every path; the fetch
// grouping lets vertex fetches of one fetch source share one fetch; the
// alpha-resource marking follows the data flow back from the alpha of
// every colour export.
#include "sc/graph/ShaderKindPasses.h"

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/ShaderInfo.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/ChannelLiveness.h"

namespace sc {

namespace {

constexpr uint32_t kRegTypeMEM = 49;
constexpr uint32_t kRegTypeMFN = 37;
constexpr uint32_t kFetchWindowWords = 8;
constexpr uint32_t kFetchSizeWords = 4;

uint32_t OpOf(const IRInst* inst) { return inst != nullptr ? inst->Opcode() : 0; }
bool IsEmit(const IRInst* inst) {
    const uint32_t o = OpOf(inst);
    return o == Op(IROp::EMIT) || o == Op(IROp::EMIT_CUT);
}
bool IsPhi(const IRInst* inst) { return inst != nullptr && inst->OpClass() == opclass::kPhi; }
bool Placed(const IRInst* inst) { return inst != nullptr && inst->TestFlagBit(kFlagInBlock); }

// The source through which a chain element reads the element before it.
uint32_t ChainSource(const IRInst* inst) {
    const uint32_t o = OpOf(inst);
    if (o == Op(IROp::EXPORT_RING) || o == Op(IROp::KILLGE_UINT)) return inst->SourceCount();
    return 1;
}

bool IsChainElement(const IRInst* inst) {
    const uint32_t o = OpOf(inst);
    return IsEmit(inst) || o == Op(IROp::CUT) || o == Op(IROp::EXPORT_RING) || o == Op(IROp::KILLGE_UINT) ||
           IsPhi(inst);
}

// Segment elements below source i: the ring writes, cuts and kills down to
// the next emit or phi.
template <typename F>
void ForSegment(IRInst* inst, uint32_t i, F f) {
    IRInst* d = inst->GetParm(i);
    for (uint32_t guard = 0; d != nullptr && guard < 1u << 20; ++guard) {
        if (IsEmit(d) || IsPhi(d) || !IsChainElement(d) || d->SourceCount() == 0) break;
        IRInst* below = d->GetParm(ChainSource(d));
        f(d);
        d = below;
    }
}

// The emit counts of a chain element while the analysis runs.
struct Counts {
    int32_t min;
    int32_t max;
};
Counts CountsOf(const IRInst* inst) {
    return {static_cast<int32_t>(inst->ScratchWord(0)), static_cast<int32_t>(inst->ScratchWord(1))};
}
void SetCounts(IRInst* inst, Counts c) {
    inst->SetScratchWord(0, static_cast<uint32_t>(c.min));
    inst->SetScratchWord(1, static_cast<uint32_t>(c.max));
}

void SetChainLink(IRInst* inst, IRInst* to, Compiler* compiler) {
    const uint32_t s = ChainSource(inst);
    if (s == 1) {
        for (uint32_t k = 1; k <= 2 && k <= inst->SourceCount(); ++k)
            if (inst->GetParm(k) != to) inst->SetParm(k, to, true, compiler);
    } else if (inst->GetParm(s) != to) {
        inst->SetParm(s, to, true, compiler);
    }
}

class EmitAnalysis {
public:
    explicit EmitAnalysis(CFG* graph)
        : graph_(graph), compiler_(graph->compiler), limit_(graph->maxOutputVertices),
          stack_(GrowArray::Create(graph->ScratchArena())) {}

    bool Run();

private:
    bool Done(const IRInst* inst) const { return inst->visitStamp == epoch_ && CountsOf(inst).min >= 0; }
    void Walk(IRInst* start);
    void Complete(IRInst* inst);
    void CompletePhi(IRInst* phi);

    CFG* graph_;
    Compiler* compiler_;
    int32_t limit_;
    GrowArray* stack_;
    uint32_t epoch_ = 0;
    bool changed_ = false;
    bool stop_ = false;
};

bool EmitAnalysis::Run() {
    IRInst* final = nullptr;
    for (uint32_t i = 0; i < graph_->roots->Size(); ++i) {
        IRInst* r = graph_->roots->PtrAt<IRInst>(i);
        if (r != nullptr && r->OpClass() == opclass::kExport && r->ops[0].type == kRegTypeMEM) final = r;
    }
    if (final == nullptr) return false;
    IRInst* d = final->GetParm(1);
    if (OpOf(d) == Op(IROp::CUT)) {
        IRInst* below = d->GetParm(1);
        d->RemoveFromBlock(true, compiler_);
        SetChainLink(final, below, compiler_);
        if (OpOf(below) == Op(IROp::EMIT_CUT)) below->SetOpInfo(Op(IROp::EMIT));
        changed_ = true;
    }
    graph_->flags &= ~kGraphDynamicEmitCount;
    epoch_ = graph_->NewVisitEpoch();
    Walk(final);
    return changed_;
}

// Depth first down the chain: an element is completed once everything
// below it is.
void EmitAnalysis::Walk(IRInst* start) {
    auto push = [this](IRInst* inst) {
        if (inst == nullptr || inst->visitStamp == epoch_) return;
        inst->visitStamp = epoch_;
        SetCounts(inst, {-1, 0});
        stack_->PushBackPtr(inst);
    };
    push(start);
    while (stack_->Size() > 0 && !stop_) {
        IRInst* top = *reinterpret_cast<IRInst**>(stack_->Top());
        if (IsPhi(top) && top->block != nullptr && static_cast<Block*>(top->block)->IsLoopHeader()) {
            // An emit count through a loop is not static.
            graph_->flags |= kGraphDynamicEmitCount;
            stop_ = true;
            break;
        }
        bool pending = false;
        const uint32_t first = IsPhi(top) ? 1 : ChainSource(top);
        const uint32_t last = IsPhi(top) ? top->SourceCount() : ChainSource(top);
        for (uint32_t k = first; k <= last && top->SourceCount() > 0; ++k) {
            IRInst* below = PrevInChain(top, k);
            if (below == nullptr || below->SourceCount() == 0 || Done(below)) continue;
            if (below->visitStamp != epoch_) {
                push(below);
                pending = true;
            }
        }
        if (pending) continue;
        stack_->Pop();
        Complete(top);
    }
}

void EmitAnalysis::Complete(IRInst* inst) {
    if (IsPhi(inst)) {
        CompletePhi(inst);
        return;
    }
    IRInst* below = inst->SourceCount() > 0 ? PrevInChain(inst, ChainSource(inst)) : nullptr;
    Counts c = below != nullptr && below->SourceCount() > 0 && Done(below) ? CountsOf(below) : Counts{0, 0};
    if (IsEmit(inst)) {
        c = {c.min + 1, c.max + 1};
        SetCounts(inst, c);
        if (c.max <= limit_) {
            IRInst* direct = inst->GetParm(1);
            if (OpOf(direct) == Op(IROp::KILLGE_UINT) && Placed(direct)) {
                IRInst* to = PrevInChain(direct, ChainSource(direct));
                direct->RemoveFromBlock(true, compiler_);
                SetChainLink(inst, to, compiler_);
                changed_ = true;
            }
            if (c.min == c.max) ForwardRingAddresses(inst, 1, graph_);
            if (c.min == 0 && c.min != c.max) graph_->flags |= kGraphDynamicEmitCount;
        } else if (c.min > limit_) {
            RemoveChainSegment(inst, 1, graph_);
            inst->RemoveFromBlock(true, compiler_);
            changed_ = true;
        }
        return;
    }
    SetCounts(inst, c);
    if (below != nullptr && inst->SourceCount() > 0 && inst->GetParm(ChainSource(inst)) != below) {
        SetChainLink(inst, below, compiler_);
        changed_ = true;
    }
}

void EmitAnalysis::CompletePhi(IRInst* phi) {
    Counts all{0x7FFFFFFF, -1};
    bool uniform = true;
    IRInst* common = nullptr;
    bool oneElement = true;
    for (uint32_t k = 1; k <= phi->SourceCount(); ++k) {
        IRInst* element = PrevInChain(phi, k);
        const Counts c =
            element != nullptr && element->SourceCount() > 0 && Done(element) ? CountsOf(element) : Counts{0, 0};
        if (k == 1)
            common = element;
        else if (element != common)
            oneElement = false;
        if (c.min > limit_) {
            RemoveChainSegment(phi, k, graph_);
            if (phi->GetParm(k) != element) phi->SetParm(k, element, true, compiler_);
            changed_ = true;
        } else {
            if (phi->GetParm(k) != element) uniform = false;
            if (c.min == c.max) ForwardRingAddresses(phi, k, graph_);
        }
        all.min = c.min < all.min ? c.min : all.min;
        all.max = c.max > all.max ? c.max : all.max;
    }
    if (phi->SourceCount() == 0) all = {0, 0};
    SetCounts(phi, all);
    (void)uniform;
    if (oneElement && phi->SourceCount() > 0) {
        for (uint32_t k = 1; k <= phi->SourceCount(); ++k) RemoveChainSegment(phi, k, graph_);
        phi->RemoveFromBlock(true, compiler_);
        changed_ = true;
    } else if (all.min != all.max && all.min == 0) {
        graph_->flags |= kGraphDynamicEmitCount;
    }
}

} // namespace

IRInst* PrevInChain(IRInst* inst, uint32_t i) {
    IRInst* d = inst != nullptr ? inst->GetParm(i) : nullptr;
    for (uint32_t guard = 0; d != nullptr && guard < 1u << 20; ++guard) {
        if (d->SourceCount() == 0) return d;
        if (Placed(d) && (IsEmit(d) || IsPhi(d))) return d;
        if (!IsChainElement(d) || IsPhi(d)) return d;
        d = d->GetParm(ChainSource(d));
    }
    return d;
}

void ForwardRingAddresses(IRInst* inst, uint32_t i, CFG* graph) {
    ForSegment(inst, i, [graph](IRInst* ring) {
        if (OpOf(ring) != Op(IROp::EXPORT_RING) || ring->SourceCount() != 3 || !Placed(ring)) return;
        IRInst* mov = ring->GetParm(2);
        if (mov == nullptr || mov->OpClass() != opclass::kMove || mov->TestFlagBit(kFlagFixedOutput)) return;
        if (mov->ops[0].type != kRegTypeR) return;
        IRInst* value = mov->GetParm(1);
        if (value == nullptr || !value->IsLiteralConst() || mov->GetSwizzle(1, 0) != 0 || !value->LiteralKnown(0))
            return;
        ring->SetParm(2, value, true, graph->compiler);
        ring->SetSwizzleWord(2, mov->GetSwizzleWord(1));
    });
}

void RemoveChainSegment(IRInst* inst, uint32_t i, CFG* graph) {
    ForSegment(inst, i, [graph](IRInst* d) {
        if (Placed(d)) d->RemoveFromBlock(true, graph->compiler);
    });
}

bool AnalyzeGeometryEmits(CFG* graph) {
    if ((graph->flags & kGraphGeometry) == 0) return false;
    return EmitAnalysis(graph).Run();
}

// ---- Vertex fetch grouping. ----

namespace {

bool IsGroupedFetchSource(uint32_t type) { return type == 34 || type == 16 || type == 17 || type == 18; }

// Whether an instruction between from and to names the register.
bool RegisterTouchedBetween(const IRInst* from, const IRInst* to, const VRegInfo* reg) {
    for (const IRInst* i = from->Next(); i != nullptr && i != to; i = i->Next()) {
        for (uint32_t k = 0; k <= i->SourceCount(); ++k) {
            const IROperand* o = i->GetOperand(k);
            if (o != nullptr && o->reg == reg) return true;
        }
    }
    return false;
}

void ReplaceDef(VRegInfo* reg, IRInst* oldDef, IRInst* newDef) {
    if (reg == nullptr || reg->defs == nullptr) return;
    for (uint32_t i = 0; i < reg->defs->Size(); ++i)
        if (reg->defs->PtrAt<IRInst>(i) == oldDef) reg->defs->data[i] = reinterpret_cast<Word>(newDef);
}

// Whether the alpha walk could mark something at or through a placed
// instruction: it uses a resource, or one of the operand slots the walk
// reads (every inline slot, and each slot up to the source and input
// counts) names a definition outside the blocks.
bool MayReachResource(const IRInst* inst) {
    if (inst->desc != nullptr && (inst->desc->flags & kOpUsesResource) != 0) return true;
    const int32_t inputs = inst->NumInputs();
    uint32_t last = IRInst::kInlineOperands - 1;
    if (inst->SourceCount() > last) last = inst->SourceCount();
    if (inputs > 0 && static_cast<uint32_t>(inputs) > last) last = static_cast<uint32_t>(inputs);
    for (uint32_t k = 1; k <= last; ++k) {
        const IRInst* def = inst->GetParm(k);
        if (def != nullptr && !def->TestFlagBit(kFlagInBlock)) return true;
    }
    return false;
}

} // namespace

void GroupVertexFetches(CFG* graph) {
    Compiler* compiler = graph->compiler;
    VRegInfo* mfn = graph->regTable->FindOrCreate(kRegTypeMFN, 0, 0);
    if (mfn == nullptr) return;
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        // The fetches of the block by fetch source (type and swizzle).
        GrowArray* fetches = GrowArray::Create(graph->ScratchArena());
        for (IRInst* inst = b->FirstInst(); inst != nullptr; inst = inst->Next())
            if (inst->OpClass() == opclass::kVertexFetch && inst->SourceCount() >= 1 &&
                IsGroupedFetchSource(inst->ops[1].type))
                fetches->PushBackPtr(inst);
        GrowArray* grouped = GrowArray::Create(graph->ScratchArena());
        for (uint32_t i = 0; i < fetches->Size(); ++i) {
            IRInst* rep = fetches->PtrAt<IRInst>(i);
            if (grouped->Contains(reinterpret_cast<Word>(rep))) continue;
            grouped->PushBackPtr(rep);
            // Every fetch is at offset 0 with four words: the lowest offset
            // is the first member's and every member fits the window.
            const uint32_t type = rep->ops[1].type;
            const uint32_t swizzle = rep->GetSwizzleWord(1);
            VRegInfo* former = rep->ops[0].reg;
            const uint32_t formerMask = rep->GetDestSwizzleWord();
            rep->SetOperandVReg(0, mfn);
            rep->SetDestSwizzleWord(kMaskAll);
            mfn->AddDef(rep);
            IRInst* projection = IRInst::Create(IROp::IR_PROJECTION, compiler);
            projection->SetOperandVReg(0, former);
            projection->SetDestSwizzleWord(formerMask);
            projection->SetOperandVReg(1, mfn);
            projection->SetSwizzleWord(1, kSwizzleIdentity);
            mfn->AddUse(1, projection);
            ReplaceDef(former, rep, projection);
            b->InsertInstAfter(rep, projection);
            uint32_t extent = kFetchSizeWords;
            IRInst* place = projection;
            for (uint32_t j = i + 1; j < fetches->Size(); ++j) {
                IRInst* m = fetches->PtrAt<IRInst>(j);
                if (grouped->Contains(reinterpret_cast<Word>(m)) || m->ops[1].type != type ||
                    m->GetSwizzleWord(1) != swizzle)
                    continue;
                // A member moves up to the group only when nothing between
                // names its destination; otherwise it stays a fetch of its own.
                if (RegisterTouchedBetween(place, m, m->ops[0].reg)) continue;
                grouped->PushBackPtr(m);
                m->Unlink();
                b->InsertInstAfter(place, m);
                m->SetFlagBit(kFlagInBlock);
                place = m;
                const uint32_t k = m->SourceCount() + 1;
                m->srcCount = static_cast<int32_t>(k);
                m->SetOperandVReg(k, mfn);
                m->SetSwizzleWord(k, kSwizzleIdentity);
                mfn->AddUse(static_cast<int32_t>(k), m);
                extent = extent > kFetchSizeWords ? extent : kFetchSizeWords;
            }
            rep->SetAreaWord(kAreaFetchExtent, extent <= kFetchWindowWords ? extent : kFetchWindowWords);
        }
    }
}

// ---- Alpha resources. ----

void MarkAlphaResources(CFG* graph) {
    Compiler* compiler = graph->compiler;
    ShaderInfo* block = compiler->GetShaderInfo();
    struct Item {
        IRInst* inst;
        uint32_t channel;
    };
    GrowArray* work = GrowArray::Create(graph->ScratchArena());
    const uint32_t epoch = graph->visitEpoch;
    // Four channel bits per instruction, valid while its stamp is this pass's.
    auto push = [&](IRInst* inst, uint32_t channel) {
        if (inst == nullptr || channel > 3) return;
        if (inst->visitStamp < epoch || inst->visitStamp > epoch + 15) inst->visitStamp = epoch;
        const uint32_t bits = inst->visitStamp - epoch;
        if ((bits >> channel & 1u) != 0) return;
        inst->visitStamp = epoch + (bits | 1u << channel);
        auto* item = ArenaNew<Item>(graph->ScratchArena());
        item->inst = inst;
        item->channel = channel;
        work->PushBackPtr(item);
    };
    // The walk only ever marks resource users. When no placed instruction
    // uses a resource and every operand of a placed instruction is defined
    // by a placed instruction (or by none), everything the walk can reach
    // is placed, so it would mark nothing: it is skipped. The epoch moves
    // on as if it had run; later passes stamp above this pass's range, so
    // the stamps it would have left are never read.
    bool mayMark = false;
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        for (IRInst* inst = b->FirstInst(); inst != nullptr; inst = inst->Next()) {
            const int32_t cls = inst->OpClass();
            if ((cls == opclass::kExport || cls == opclass::kRingExport) && inst->ops[0].type == 10 &&
                inst->WritesChannel(3))
                push(inst, 3);
            if (!mayMark) mayMark = MayReachResource(inst);
        }
    }
    const bool walk = mayMark && block != nullptr;
    while (walk && work->Size() > 0) {
        const Item item = *reinterpret_cast<Item*>(work->Pop());
        IRInst* inst = item.inst;
        if (inst->desc != nullptr && (inst->desc->flags & kOpUsesResource) != 0 && block != nullptr &&
            inst->AreaWord(1) < 128) {
            const uint32_t word = siw::ResourcesAffectAlphaOutput + inst->AreaWord(1) / 32;
            block->SetWord(word, block->Word(word) | 1u << (inst->AreaWord(1) % 32));
        }
        const int32_t cls = inst->OpClass();
        const bool walks = cls == opclass::kMove || cls == 6 || cls == 7 || cls == 11 || cls == 8 ||
                           (cls >= opclass::kLdsRead && cls <= opclass::kLdsCmpXchg) || cls == 15 || cls == 22 ||
                           cls == 19 || cls == 16 || cls == 17 || cls == 18 || cls == 41 || cls == 43 || cls == 42 ||
                           cls == 39 || cls == 40 || cls == opclass::kPhi;
        if (!walks) continue;
        int32_t inputs = inst->NumInputs();
        if (inputs < 0) inputs = static_cast<int32_t>(inst->SourceCount());
        uint32_t from = 1;
        uint32_t to = static_cast<uint32_t>(inputs);
        if (cls >= 39 && cls <= 43) to = 1;
        if (inst->IsCndFamily()) from = 2;
        for (uint32_t k = from; k <= to; ++k) {
            IRInst* def = inst->GetParm(k);
            if (def == nullptr) continue;
            // The positions of source k the channel reads (one flag byte
            // per position), and the components they name.
            const uint32_t positions =
                cls == opclass::kPhi
                    ? 1u << (8 * item.channel)
                    : ComponentsReadBySource(inst, k, compiler, 0x01010101u & ~(0xFFu << (8 * item.channel)));
            for (uint32_t p = 0; p < 4; ++p) {
                if ((positions >> (8 * p) & 0xFFu) == 0) continue;
                const uint32_t component = cls == opclass::kPhi ? item.channel : inst->GetSwizzle(k, p);
                if (component > 3) continue;
                uint32_t channel = component;
                IRInst* producer = FindChannelDef(def, component, &channel);
                push(producer != nullptr ? producer : def, producer != nullptr ? channel : component);
            }
        }
    }
    graph->visitEpoch += 15;
}

} // namespace sc
