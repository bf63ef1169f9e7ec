// The optimiser driver: the SSA-level passes (option 24), the target's
// loop hook, then with the use lists off the loop conversion, if-conversion
// and input packing, the peephole rewrite walk and a final dead-code
// removal. Each step stands where it runs, with its option beside it.
//
// Not built yet (their issues): memory-chain shortening (102), the target
// walk and the MIRROR-block motion (29, 30) of the SSA-level block; loop
// conversion (38, 32); if-conversion (31); the rewrite walk. Until then
// those steps do nothing.

#include "sc/opt/OptimizeShader.h"

#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/GrowArray.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/IOPacking.h"
#include "sc/opt/CopyPropagation.h"
#include "sc/opt/DeadCode.h"
#include "sc/opt/IfClassification.h"

namespace sc {

namespace {

constexpr uint32_t kOptSsaLevelPasses = 24;
constexpr uint32_t kOptSimplifyPhis = 28;
constexpr uint32_t kOptPackInputs = 66;

} // namespace

void OptimizeShader(CFG* graph) {
    Compiler* compiler = graph->compiler;
    if (compiler->OptFlag(kOptSsaLevelPasses)) {
        if (compiler->OptFlag(kOptSimplifyPhis)) SimplifyPhiNodes(graph);
        ConditionReach reach;
        for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
            if (!b->IsIfHeader()) continue;
            // One epoch per header, as the later passes' stamps expect.
            graph->NewVisitEpoch();
            ClassifyIfHeader(b, &reach);
        }
    }
    if (compiler->target != nullptr) compiler->target->RunIfConversion(graph, compiler);
    graph->flags &= ~kGraphUseLists;
    graph->InvalidateOrder();
    graph->NormalizeBlockRange(graph->entry, graph->exit);
    if (compiler->OptFlag(kOptPackInputs)) PackInputsToVec4(graph);
    RemoveDeadCode(graph);
}

} // namespace sc
