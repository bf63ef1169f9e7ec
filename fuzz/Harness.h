// What each fuzz harness saw on its last input, so that a unit test can prove that a
// known input reaches the code under test instead of stopping early in the harness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace tevcl_fuzz {

struct ImageOutcome {
    bool handedOver = false; // the bytes passed the host-side length check
    uint32_t getSize = ~0u, write = ~0u, writeShort = ~0u, linkSelf = ~0u, linkWithValid = ~0u, disassembleImage = ~0u,
             disassembleListing = ~0u, disassembleSp2 = ~0u;
};
extern ImageOutcome gImageOutcome;

struct ILTextOutcome {
    int translate = -1;     // the translator's result (1 success, 0 failure)
    size_t streamBytes = 0; // bytes of the token stream it produced
    uint32_t validated = 0; // machines the stream was validated for
};
extern ILTextOutcome gILTextOutcome;

struct ILTokensOutcome {
    uint32_t results[8] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u}; // per machine tried
    // The IL reader over a stream some machine accepted, for a unified chip: the
    // fatal error code that stopped it (0 when it read to the end; ~0 when not run)
    // and the instructions it handed out.
    uint32_t readerCode = ~0u;
    uint32_t readerInstructions = 0;
    // The translation of the same stream into a program graph: its fatal error
    // code (0 when the graph was built; ~0 when not run).
    uint32_t translationCode = ~0u;
};
extern ILTokensOutcome gILTokensOutcome;

struct AssembleOutcome {
    uint32_t results[3] = {~0u, ~0u, ~0u}; // per program kind: pixel, compute, vertex
    uint32_t imageBytes[3] = {0, 0, 0};    // size of each image handed back
    std::string errorText[3];              // the call's error text
};
extern AssembleOutcome gListingOutcome;
extern AssembleOutcome gSp2Outcome;
// The sp2 harness's work budget.
inline constexpr uint64_t kSp2FuzzWorkBudget = 500'000;

struct CompileOutcome {
    uint32_t results[8] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};      // per target 0-7
    uint32_t imageBytes[8] = {};                                         // size of each image handed back
    uint32_t disassembled[8] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u}; // its disassembly's result
};
extern CompileOutcome gCompileOutcome;

// The machines an IL stream is validated for: every chip and both IL encodings.
inline constexpr uint32_t kILMachines[8] = {0, 1, 2, 3, 4, 11, 12, 5};

} // namespace tevcl_fuzz
