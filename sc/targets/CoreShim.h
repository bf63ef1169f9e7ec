#pragma once
// Compiler state that the targets read but that the compiler object does not
// hold yet: the driver's compile context and the TargetInfo blocks of the
// programs, the number of programs of the compile, and an output block
// standing in for the compiler's own. The compiler's owner attaches one
// record per compiler; a compiler without a record reads the defaults (no
// context, the SC interface's TargetInfo block, one program).

#include <cstdint>

namespace sc {

class Compiler;
class ShaderInfo;

constexpr uint32_t kTargetInfoWords = 1208 / 4;
constexpr uint32_t kCompileContextWords = 58;
constexpr uint32_t kNoTuningLimit = 0x7fffffff;

struct TargetCompilerState {
    // The driver's compile context, word-numbered; null when none.
    const uint32_t* compileContext = nullptr;
    uint32_t compileContextWords = 0;
    // TargetInfo blocks of programs 0 to 2; null when the program has none.
    const uint32_t* targetInfo[3] = {nullptr, nullptr, nullptr};
    uint32_t targetInfoWords[3] = {0, 0, 0};
    uint32_t programIndex = 0;
    uint32_t programCount = 1;

    // When set, the usage writers fill this block instead of the compiler's.
    ShaderInfo* shaderInfo = nullptr;

    // Word n of the compile context; 0 outside it.
    uint32_t ContextWord(uint32_t n) const;
    // Word n of program p's TargetInfo block; 0 outside it or without a block.
    uint32_t TargetInfoWord(uint32_t program, uint32_t n) const;
    uint32_t CurrentTargetInfoWord(uint32_t n) const { return TargetInfoWord(programIndex, n); }
};

// Word n of the TargetInfo block of the program being compiled: the attached
// record's block when it has one, else the block of the SC interface's input
// record (the driver's 1208-byte block). 0 outside the block or without one.
uint32_t CurrentTargetInfoWord(const Compiler* compiler, uint32_t n);

// Attach a record to a compiler (null detaches). The record stays the caller's.
void AttachTargetState(const Compiler* compiler, TargetCompilerState* state);
// The compiler's record, or null.
TargetCompilerState* TargetStateOf(const Compiler* compiler);

} // namespace sc
