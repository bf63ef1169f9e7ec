// Use lists for the passes that run with graph flag 0x80: every placed
// instruction gets a list of the instructions that read it, one entry per
// reading source, made on the phase arena. Expects SSA binding (sources name
// their definitions); the lists die with the phase arena, so the pipeline
// drops them when it turns the flag off.

#include "sc/core/Compiler.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/pipeline/CompilePipeline.h"

namespace sc {

namespace {

template <class Visit>
void ForEachPlaced(CFG* graph, Visit&& visit) {
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        for (DListNode* n = b->head->next; n != nullptr && n != b->tail; n = n->next) visit(static_cast<IRInst*>(n));
}

} // namespace

void BuildUseLists(CFG* graph) {
    Compiler* compiler = graph->compiler;
    if (compiler->phaseArena == nullptr) compiler->CreateArenas();
    Arena* arena = compiler->phaseArena;
    const uint32_t stamp = graph->NewVisitEpoch();
    ForEachPlaced(graph, [&](IRInst* inst) {
        inst->useList = GrowArray::Create(arena);
        inst->visitStamp = stamp;
    });
    ForEachPlaced(graph, [&](IRInst* inst) {
        for (uint32_t k = 1; k <= inst->SourceCount(); ++k) {
            IRInst* def = inst->GetParm(k);
            // Only placed definitions hold a list of this phase.
            if (def != nullptr && def->visitStamp == stamp) def->useList->PushBackPtr(inst);
        }
    });
}

void DropUseLists(CFG* graph) {
    ForEachPlaced(graph, [](IRInst* inst) { inst->useList = nullptr; });
}

} // namespace sc
