// sp2asm: one sp2 source text to an image with one encoding.
#pragma once

#include <cstdint>
#include <string>

#include "sp2/Sp2Interp.h"
#include "sp2/Sp2Run.h"
#include "sp2/Sp2Shader.h"

namespace tevcl::sp2 {

// Receives one NUL-terminated text (a whole line ending in a newline, or a listing).
using Sp2LogFn = void (*)(const char* text);

// Packs one shader record into a new image (std::malloc'ed; release with std::free).
// Returns 0 on success, 1 on failure; messages go to log, and the failure's reason to
// *failure (when given).
int sp2asm_pack_binary(const Sp2ShaderRecord& record, Sp2Context* ctx, void** imageOut, uint32_t* sizeOut, Sp2LogFn log,
                       std::string* failure = nullptr);

// Runs the source, generates the shader of "main" and packs it. A diagnostic of the
// language ends the run: its text goes to log and the diagnostic to *diagnostic (when
// given), and the result is 1.
int sp2asm_assemble(const char* text, void** imageOut, uint32_t* sizeOut, Sp2LogFn log,
                    const Sp2RunOptions& options = Sp2RunOptions(), Sp2Diagnostic* diagnostic = nullptr);

// Parses and runs a source text under the file name `fileName`.
void sp2_parse_string(Sp2Context* ctx, const char* text, const char* fileName = "<string>");

void sp2_free_shader_record(Sp2ShaderRecord* record);

} // namespace tevcl::sp2
