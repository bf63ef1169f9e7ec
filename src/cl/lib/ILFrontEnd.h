// The compile front end for IL text: translation into the IL binary token stream and
// the declaration scan that records the program's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/cl/lib/Options.h"
#include "src/cl/lib/ProgramData.h"

namespace tevcl {

// Translates `text` (`length` bytes, without terminator), saves the stream in `data`
// and, unless "YEM_SKIP_FORMALS" is in `callOptions`, scans the text for its
// declarations. Every failure prints its "Fatal Error: ..." line through `print`.
bool CompileILTextFrontEnd(const char* text, size_t length, ProgramData& data, const OptionPair* callOptions,
                           DriverPrintFn print);

// The translator's result (1 success, 0 failure); on success the captured stream.
int TranslateILTextToILAsm(const char* text, size_t length, std::vector<uint8_t>* stream);

// The nine declaration scans over the text; false from the first that fails.
bool AddParametersToProgramData(const char* text, size_t length, ProgramData& data, DriverPrintFn print);

// The translator's messages go nowhere unless a host of the driver layer (the
// command-line tool) names a sink for them here; null restores that.
void SetFrontEndMessageSink(DriverPrintFn sink);

// The translator's print and write callbacks of the front end.
int FrontEndPrint(void* user, const char* text);
int FrontEndWrite(void* user, const void* buffer, size_t size);

// Test support: whether the write capture currently holds a stream, and its release.
bool FrontEndCaptureHeld();
void ResetILFrontEndState();

} // namespace tevcl
