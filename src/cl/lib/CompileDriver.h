// The compile drivers: IL text through the front end into an object image, the
// object's IL encoding through the compiler core into machine code, and the
// image that holds both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "src/cl/lib/Options.h"
#include "src/cl/lib/ProgramData.h"

namespace tevcl {

// Results of CompileILObject.
inline constexpr uint32_t kObjectCompiled = 0;
inline constexpr uint32_t kObjectFailed = 1;
inline constexpr uint32_t kObjectCompiledWithWarning = 2;

// Compiles the IL encoding (ilMachine, programType) of an object image for a chip
// (image machine number) into an image of one machine-code encoding. `numeric`
// holds decoded numeric options (may be null). The image is allocated with
// std::malloc. LastDriverMessage names the outcome.
uint32_t CompileILObject(const void* object, void** imageOut, uint32_t* sizeOut, uint32_t machine, uint32_t programType,
                         const uint32_t* numeric);

// Results of CompileProgram.
inline constexpr uint32_t kProgramCompiled = 0;
inline constexpr uint32_t kProgramCompiledWithWarning = 1;
inline constexpr uint32_t kProgramFailed = 2;

// The whole compile behind tevclCompile: options, the chip, the IL text front end,
// the object image and its compile; on success an image of the IL encoding
// followed by the machine-code encoding (std::malloc). Diagnostics go to `print`.
uint32_t CompileProgram(const OptionPair* stored, uint32_t compileHandle, const char* text, size_t length,
                        const OptionPair* callOptions, void** imageOut, uint32_t* sizeOut, DriverPrintFn print);

// The two process-wide words of tevclCompile and the compile driver.
uint32_t& CompileHandle();
uint32_t& FrontEndKind();

// Tests: the driver step that reports failure on the next compile (None: none).
enum class CompileStep : uint32_t {
    None,
    ShaderInfo,
    ProgramInfo,
    SamplerMap,
    ScratchUsage,
    Constants,
    EncodingList,
    Encoding,
    Packing,
    ObjectPackaging,
    Unpacking,
    FinalPacking,
};
void FailCompileStepForTests(CompileStep step);

} // namespace tevcl
