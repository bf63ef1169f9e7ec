// Language 3 of the assemble and disassemble dispatch: the sp2 assembler and the
// sp2 reverse tool.
#pragma once

#include <tevcl.h>

#include <cstdint>

namespace tevcl {

// Runs the sp2 source, packs the shader of "main" into a new image (release with
// std::free) and reports every packer message and diagnostic through callback.
// Returns 0 on success, 1 on failure; *imageOut and *sizeOut are written only on success.
uint32_t Sp2AssembleText(const char* text, void** imageOut, uint32_t* sizeOut, tevclLineCallback callback);

// Prints the image's first machine-code encoding as sp2 source through callback.
// Returns 0 on success, 1 on failure.
uint32_t Sp2DisassembleImage(const void* image, tevclLineCallback callback);

} // namespace tevcl
