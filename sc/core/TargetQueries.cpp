#include "sc/core/TargetQueries.h"

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"

namespace sc {

void* TargetQueries::GeneralArenaAlloc(uint32_t bytes, Compiler* compiler) {
    if (compiler->generalArena == nullptr) compiler->CreateArenas();
    return compiler->generalArena->Malloc(bytes);
}

} // namespace sc
