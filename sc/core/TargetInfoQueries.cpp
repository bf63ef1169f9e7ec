// TargetInfo queries: words of the driver's per-program block.
#include "sc/core/TargetInfoQueries.h"

#include <algorithm>

#include "sc/core/Compiler.h"
#include "sc/core/SCInterface.h"

namespace sc {

// The bound on program keeps the index inside the four inputs tried here; a larger number falls
// through to the compile context's block instead of failing.
uint32_t ProgramTargetInfoWord(const Compiler* compiler, uint32_t program, uint32_t n) {
    if (compiler == nullptr) return 0;
    const SCInterface* iface = compiler->sc;
    if (iface != nullptr && program < 4 && iface->inputs[program] != nullptr)
        return iface->inputs[program]->TargetInfoWord(n);
    return compiler->TargetInfoWord(n);
}

namespace {

// A null compiler reads as 0, so the yes/no queries below answer false for it.
uint32_t InfoWord(const Compiler* compiler, uint32_t n) {
    return compiler != nullptr ? compiler->TargetInfoWord(n) : 0u;
}

// The index is checked before the word number is formed, so words past the count are not read as
// entries. Entry 2, field 1 is word 28 + 8 + 1 = 37.
uint32_t EntryField(uint32_t i, uint32_t field, const Compiler* compiler) {
    if (i >= StreamOutEntryCount(compiler)) return 0;
    return InfoWord(compiler, kInfoStreamOutEntries + 4 * i + field);
}

} // namespace

bool TargetInfoWord21Set(const Compiler* compiler) { return InfoWord(compiler, kInfoFogA) != 0; }
bool TargetInfoWord22Set(const Compiler* compiler) { return InfoWord(compiler, kInfoFogB) != 0; }
bool StreamOutEnabled(const Compiler* compiler) { return InfoWord(compiler, kInfoStreamOut) != 0; }

uint32_t StreamOutEntryCount(const Compiler* compiler) {
    if (compiler == nullptr) return 0;
    const uint32_t program = compiler->programCount == 2 ? 1 : 0;
    // The limit is (284 - 28) / 4 = 64 entries: the last field of entry 63 is word 283, just below
    // the count word.
    return std::min(ProgramTargetInfoWord(compiler, program, kInfoStreamOutCount), kMaxStreamOutEntries);
}

// Only counted entries are compared, so a key of 0 does not match when the count is 0.
bool StreamOutHasEntry(uint32_t key, const Compiler* compiler) {
    const uint32_t count = StreamOutEntryCount(compiler);
    for (uint32_t i = 0; i < count; ++i)
        if (InfoWord(compiler, kInfoStreamOutEntries + 4 * i) == key) return true;
    return false;
}

uint32_t StreamOutEntryField0(uint32_t i, const Compiler* compiler) { return EntryField(i, 0, compiler); }
uint32_t StreamOutEntryField1(uint32_t i, const Compiler* compiler) { return EntryField(i, 1, compiler); }
uint32_t StreamOutEntryField2(uint32_t i, const Compiler* compiler) { return EntryField(i, 2, compiler); }
uint32_t StreamOutEntryField3(uint32_t i, const Compiler* compiler) { return EntryField(i, 3, compiler); }

uint32_t GetCopyShaderGprCount(const Compiler* compiler) { return InfoWord(compiler, kInfoCopyShaderGprs); }

} // namespace sc
