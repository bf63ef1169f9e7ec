// sp2asm: one sp2 source text to an image with one encoding.
#pragma once

#include <cstdint>
#include <string>

#include "sp2/Sp2Run.h"
#include "sp2/Sp2Shader.h"

namespace tevcl::sp2 {

// Receives one NUL-terminated text (a whole line ending in a newline, or a listing).
using Sp2LogFn = void (*)(const char* text);

// Packs one shader record into a new image (std::malloc'ed; release with std::free).
// Returns 0 on success, 1 on failure; messages go to log.
int sp2asm_pack_binary(const Sp2ShaderRecord& record, Sp2Context* ctx, void** imageOut, uint32_t* sizeOut,
                       Sp2LogFn log);

// Runs the source, generates the shader of "main" and packs it. A diagnostic of the
// language ends the run: its text goes to log and to *diagnostic (when given), and the
// result is 1.
int sp2asm_assemble(const char* text, void** imageOut, uint32_t* sizeOut, Sp2LogFn log,
                    const Sp2RunOptions& options = Sp2RunOptions(), std::string* diagnostic = nullptr);

// Parses and runs a source text under the file name "<string>".
void sp2_parse_string(Sp2Context* ctx, const char* text);

void sp2_free_shader_record(Sp2ShaderRecord* record);

} // namespace tevcl::sp2
