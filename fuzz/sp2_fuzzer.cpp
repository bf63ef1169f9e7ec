// sp2 source into tevclAssemble with language 3. Include files are read relative to the
// working directory, so the harness works inside a temporary folder of its own that holds
// one include file; nothing outside it can be reached by a fuzzed name. The folder goes
// when the process exits.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/AssembleHarness.h"
#include "src/cl/lib/Sp2Driver.h"

namespace tevcl_fuzz {
AssembleOutcome gSp2Outcome;
}

namespace {

// The sandbox folder, removed when the process exits.
char gSandbox[] = "/tmp/tevcl-sp2-fuzz-XXXXXX";

void RemoveSandbox() {
    std::error_code ec;
    std::filesystem::remove_all(gSandbox, ec);
}

bool EnterSandbox() {
    static const bool entered = [] {
        // A small work budget: a runaway input ends within a second under the sanitizers.
        tevcl::Sp2DriverRules rules;
        rules.workBudget = tevcl_fuzz::kSp2FuzzWorkBudget;
        tevcl::SetSp2DriverRules(rules);
        if (mkdtemp(gSandbox) == nullptr) return false;
        std::atexit(RemoveSandbox);
        if (chdir(gSandbox) != 0) return false;
        FILE* f = std::fopen("inc.sp2", "w");
        if (f == nullptr) return false;
        std::fputs("var foo = 1\r\nvar bar = foo + 2\n", f);
        std::fclose(f);
        return true;
    }();
    return entered;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!EnterSandbox()) return 0;
    void* proc = nullptr;
    if (tevclExtGetProc(&proc, TEVCL_EXT_ASSEMBLE, "tevclAssemble") != TEVCL_OK) return 0;
    const auto assemble = reinterpret_cast<tevclAssembleFn>(proc);
    // The program kind plays no part in sp2 (the source names its chip and shader type),
    // so one call per input is enough.
    tevcl_fuzz::AssembleKinds(data, size, tevcl_fuzz::gSp2Outcome, 1,
                              [assemble](void** object, uint32_t kind, const char* text, uint32_t target) {
                                  return assemble(object, TEVCL_LANGUAGE_SP2, kind, text, target);
                              });
    return 0;
}
