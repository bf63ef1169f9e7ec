// The sampling opcodes of expansion scripts: resource samples and loads,
// the older biased and gradient fetches, and their sampler records.

#include "sc/core/Compiler.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/CFG.h"
#include "sc/graph/ExpansionInterpreter.h"
#include "sc/graph/ILTranslation.h"

namespace sc {

void ScriptInterpreter::CheckResource(int64_t resource) const {
    if (resource < 0 || resource >= static_cast<int64_t>(graph_->resourceCount)) compiler_->Error(kErrorResourceLimit);
}

uint32_t ScriptInterpreter::ResourceKindCode(uint32_t resource) const {
    const uint32_t kind = graph_->resourceTable[resource].kind;
    return kind == 1 ? 0 : kind == 2 ? 1 : 2;
}

void ScriptInterpreter::MarkStage(uint32_t stage) {
    if (static_cast<int32_t>(stage) > graph_->highestTextureStage)
        graph_->highestTextureStage = static_cast<int32_t>(stage);
    if (stage < 128 && compiler_->target != nullptr) compiler_->target->MarkTempRegisterUsed(stage, compiler_);
}

void ScriptInterpreter::Sample() { compiler_->Error(kErrorBadIL); }
void ScriptInterpreter::TexldBiased(uint32_t) { compiler_->Error(kErrorBadIL); }
void ScriptInterpreter::TexldGradients() { compiler_->Error(kErrorBadIL); }

} // namespace sc
