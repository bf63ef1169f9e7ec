/*
 * Keeps one process-wide list pairing compiler pointers with caller-owned state records, and reads
 * words out of those records. Attaching edits the list, and the current-program read looks its
 * record up there before turning to the compiler's own input. An entry stays until a null attach
 * removes it, so the record must outlive its entry.
 */
#include "sc/targets/CoreShim.h"

#include <utility>
#include <vector>

#include "sc/core/Compiler.h"
#include "sc/core/SCInterface.h"

namespace sc {

namespace {

// Few compilers exist at once; lookups compare pointers for equality only.
std::vector<std::pair<const Compiler*, TargetCompilerState*>>& Registry() {
    static std::vector<std::pair<const Compiler*, TargetCompilerState*>> registry;
    return registry;
}

} // namespace

uint32_t TargetCompilerState::ContextWord(uint32_t n) const {
    return compileContext != nullptr && n < compileContextWords ? compileContext[n] : 0u;
}

uint32_t TargetCompilerState::TargetInfoWord(uint32_t program, uint32_t n) const {
    // The program test comes first because it guards the indexing of both three-entry arrays.
    if (program >= 3 || targetInfo[program] == nullptr || n >= targetInfoWords[program]) return 0;
    return targetInfo[program][n];
}

uint32_t CurrentTargetInfoWord(const Compiler* compiler, uint32_t n) {
    const TargetCompilerState* state = TargetStateOf(compiler);
    // A record with a block decides alone: an n past that block's length gives 0 and never falls
    // through to the input record.
    if (state != nullptr && state->programIndex < 3 && state->targetInfo[state->programIndex] != nullptr)
        return state->CurrentTargetInfoWord(n);
    if (compiler == nullptr || compiler->sc == nullptr || n >= kTargetInfoWords) return 0;
    const SCCompileInput* input = compiler->sc->inputs[0];
    return input != nullptr && input->targetInfo != nullptr ? input->targetInfo[n] : 0u;
}

void AttachTargetState(const Compiler* compiler, TargetCompilerState* state) {
    auto& registry = Registry();
    for (auto it = registry.begin(); it != registry.end(); ++it) {
        // Replacing in place keeps one pair per compiler, so a lookup may stop at its first match.
        // Erasing invalidates the iterator, hence the return straight after.
        if (it->first == compiler) {
            if (state == nullptr)
                registry.erase(it);
            else
                it->second = state;
            return;
        }
    }
    if (state != nullptr) registry.emplace_back(compiler, state);
}

TargetCompilerState* TargetStateOf(const Compiler* compiler) {
    for (const auto& entry : Registry())
        if (entry.first == compiler) return entry.second;
    return nullptr;
}

} // namespace sc
