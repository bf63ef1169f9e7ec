// Language 3 of the assemble and disassemble dispatch: the sp2 assembler and the
// sp2 reverse tool.
#pragma once

#include <tevcl.h>

#include <cstdint>
#include <string>

#include "sp2/Sp2Interp.h"

namespace tevcl {

// How the sp2 drivers run. The exports run under the defaults; a host that trusts its
// sources (the command-line tool) or bounds its runs (the fuzz harness) changes them.
struct Sp2DriverRules {
    // Include names opened as written (absolute names and ".." allowed); by default they
    // are confined to the working directory and below, since a host's sp2 text may be
    // untrusted.
    bool includesAsWritten = false;
    // The name diagnostics show for the source text; empty: "<string>".
    std::string sourceName;
    // Failure lines of an sp2 disassembly go here instead of to the listing's callback.
    tevclLineCallback disassemblyFailures = nullptr;
    // The interpreter's work budget; 0: its default.
    uint64_t workBudget = 0;
};
void SetSp2DriverRules(const Sp2DriverRules& rules);
// Back to the defaults.
void ResetSp2DriverRules();

// Runs the sp2 source, packs the shader of "main" into a new image (release with
// std::free) and reports every packer message and diagnostic through callback.
// Returns 0 on success, 1 on failure (LastDriverMessage then holds the diagnostic);
// *imageOut and *sizeOut are written only on success.
uint32_t Sp2AssembleText(const char* text, void** imageOut, uint32_t* sizeOut, tevclLineCallback callback);

// The diagnostic that ended the last failed sp2 assembly (code empty when none did).
const sp2::Sp2Diagnostic& LastSp2Diagnostic();

// Prints the image's first machine-code encoding as sp2 source through callback.
// Returns 0 on success, 1 on failure; LastDriverMessage is "No Error" or the first
// failure line.
uint32_t Sp2DisassembleImage(const void* image, tevclLineCallback callback);

} // namespace tevcl
