// The assembly drivers: listing text assembled into a machine-code image, and the
// dispatch by assembly language.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tevcl.h"

namespace tevcl {

// Assembles listing text into an image with one machine-code encoding. 0 on
// success (image and size set; release the image with std::free), 1 on failure
// with LastDriverMessage naming it. `log` (may be null) receives the parser's
// messages.
uint32_t AssembleTAM0Asm(const char* text, void** imageOut, uint32_t* sizeOut, uint32_t machine, uint32_t programType,
                         tevclLineCallback log);

// Language 2 runs AssembleTAM0Asm, language 3 the sp2 assembler: 0 success,
// 2 failure (any other language too).
uint32_t AssembleByLanguage(uint32_t target, tevclLineCallback callback, void** imageOut, uint32_t* sizeOut,
                            const char* text, uint32_t language, uint32_t kind);

// Callbacks of the listing assembler's driver (its allocation is the shared
// ClientAlloc and ClientFree of CompileContext.h).
// Keeps a heap copy of stream 0 and its size; other streams are ignored. Always 1.
int CaptureWrite(int stream, const void* buffer, size_t size);
// Formats the message and passes it to the recorded log function. Always 0.
int LogPrintf(void* user, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Back to the load-time state (tests only).
void ResetAssemblyDriverStateForTests();
// Tests only: the allocation the driver gives the listing assembler; null restores ClientAlloc.
using AssemblyAllocFn = void* (*)(void* user, size_t size);
void SetAssemblyAllocatorForTests(AssemblyAllocFn alloc);

} // namespace tevcl
