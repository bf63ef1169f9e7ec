// Raw IL token streams into the validator, and every stream it accepts through the
// IL binary reader of a unified chip and then through the IL-to-IR translation.
#include <cstdlib>
#include <cstring>

#include "fuzz/Harness.h"
#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/ILProgram.h"
#include "sc/core/OpInfo.h"
#include "sc/graph/CFG.h"
#include "sc/il/ILReader.h"
#include "sc/targets/TargetSet.h"
#include "src/cl/lib/ILValidator.h"

namespace tevcl_fuzz {
// Reset for each input and then filled stage by stage: the validator loop writes results, and
// RunReader and RunTranslation write their fields when some machine accepted the stream. A code
// still at ~0 means its stage did not run.
ILTokensOutcome gILTokensOutcome;
}

namespace {

// A request for 0 bytes is raised to 1, because calloc(1, 0) may return null and that would look
// like exhausted memory.
void* Alloc(void*, uint32_t size) { return std::calloc(1, size != 0 ? size : 1); }
void Release(void*, void* block) { std::free(block); }

// Exponential inlining is bounded by the reader's budget; a smaller one keeps each
// input quick.
constexpr uint32_t kReaderBudget = 1u << 16;

void RunReader(const uint8_t* tokens, size_t size) {
    using tevcl_fuzz::gILTokensOutcome;
    sc::InstallTargetProvider();
    sc::Compiler compiler(nullptr, Alloc, Release, 0, 0, sc::ClientHooks{});
    // Replaces the "not run" mark ~0 before the try block, so an early throw from SetTarget still
    // ends as the error's code and a full read stays 0.
    gILTokensOutcome.readerCode = 0;
    try {
        compiler.SetTarget(5);
        const sc::ILProgram programs(&compiler, tokens, static_cast<uint32_t>(size));
        sc::ILReader* reader = sc::ILReader::Create(&compiler, programs.Stream(0));
        // Must come before the first NextInstruction call, which is where the reader starts to use
        // up its input.
        reader->SetInstructionBudget(kReaderBudget);
        while (reader->NextInstruction()) ++gILTokensOutcome.readerInstructions;
    } catch (const sc::FatalError& e) {
        gILTokensOutcome.readerCode = e.code;
    }
    compiler.Destroy(true);
}

// The program graph of the stream, built as the compile pipeline builds it.
void RunTranslation(const uint8_t* tokens, size_t size) {
    using tevcl_fuzz::gILTokensOutcome;
    sc::InstallTargetProvider();
    sc::BuildOpInfoTable();
    sc::Compiler compiler(nullptr, Alloc, Release, 0, 0, sc::ClientHooks{});
    gILTokensOutcome.translationCode = 0;
    sc::CFG* graph = nullptr;
    try {
        compiler.SetTarget(5);
        const sc::ILProgram programs(&compiler, tokens, static_cast<uint32_t>(size));
        sc::ILReader* reader = sc::ILReader::Create(&compiler, programs.Stream(0));
        reader->SetInstructionBudget(kReaderBudget);
        // The pointer is stored before BuildFromIL runs, so a fatal error in the middle of the
        // build still leaves the graph to the cleanup below.
        graph = sc::ArenaNew<sc::CFG>(compiler.irArena, &compiler);
        compiler.cfg = graph;
        static constexpr uint32_t kKinds[4] = {sc::kGraphKindVertex, sc::kGraphKindPixel, sc::kGraphGeometry,
                                               sc::kGraphKindCompute};
        // Bits 16 and 17 of the version token pick the kind: a token of 0x00010000 gives index 1,
        // the pixel kind. The mask keeps the index inside the four entries.
        graph->flags |= kKinds[reader->VersionToken() >> 16 & 3u];
        graph->BuildFromIL(reader);
    } catch (const sc::FatalError& e) {
        gILTokensOutcome.translationCode = e.code;
    }
    // The graph lives in the compiler's irArena, so it is destroyed first. Its pointer is then
    // cleared, and the compiler is torn down last.
    if (graph != nullptr) graph->Destroy();
    compiler.cfg = nullptr;
    compiler.Destroy(true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using tevcl_fuzz::gILTokensOutcome;
    gILTokensOutcome = {};
    // The validator and ILProgram take a 32-bit size, so a longer input would be cut to a wrong
    // length by the casts below.
    if (size > UINT32_MAX) return 0;
    auto* tokens = static_cast<uint8_t*>(std::malloc(size != 0 ? size : 1));
    if (size != 0) std::memcpy(tokens, data, size);
    bool accepted = false;
    for (int i = 0; i < 8; ++i) {
        gILTokensOutcome.results[i] =
            tevcl::ValidateILBinary(tevcl_fuzz::kILMachines[i], static_cast<uint32_t>(size), tokens);
        accepted |= gILTokensOutcome.results[i] != tevcl::kILRefused;
    }
    // One accepting machine is enough, but the loop does not stop there, so results holds an
    // answer for all eight.
    if (accepted) {
        RunReader(tokens, size);
        RunTranslation(tokens, size);
    }
    std::free(tokens);
    return 0;
}
