#pragma once
// The small questions the core asks of the driver's TargetInfo block: the
// fog words, stream-out and its entries, the copy program's register
// budget. Every program of a compile has its own block (the SC interface's
// inputs, pixel, vertex, geometry, compute); without one the compile
// context's block answers.

#include <cstdint>

namespace sc {

class Compiler;

// TargetInfo words the core reads by number.
enum : uint32_t {
    kInfoFogA = 21,
    kInfoFogB = 22,
    kInfoParameterGeneration = 23,
    kInfoPixelPrimitiveInput = 24,
    kInfoVertexExportMode = 25,
    kInfoRingMode = 26,
    kInfoStreamOut = 27,
    kInfoStreamOutEntries = 28, // four words per entry
    kInfoStreamOutCount = 284,
    kInfoStreamOutStrides = 285,
    kInfoGeometryStreamOut = 289,
    kInfoMergeFlags = 290,
    kInfoLinkedOffsetA = 291,
    kInfoLinkedOffsetB = 292,
    kInfoLinkedOffsetC = 293,
    kInfoPendingBits = 294,
    kInfoStackEntries = 295,
    kInfoClauseTemps = 297,
    kInfoCopyShaderGprs = 299,
};

// Stream-out entries a block can hold: they end where the count word is.
constexpr uint32_t kMaxStreamOutEntries = (kInfoStreamOutCount - kInfoStreamOutEntries) / 4;

// Word n of the block of program p (the SC interface's input p); the
// compile context's block when there is no such input.
uint32_t ProgramTargetInfoWord(const Compiler* compiler, uint32_t program, uint32_t n);

bool TargetInfoWord21Set(const Compiler* compiler);
bool TargetInfoWord22Set(const Compiler* compiler);
bool StreamOutEnabled(const Compiler* compiler);
// Word 284 of the second program's block when the compile holds two
// programs, else of the first's; never more than the block holds.
uint32_t StreamOutEntryCount(const Compiler* compiler);
// Some entry's first word equals the key.
bool StreamOutHasEntry(uint32_t key, const Compiler* compiler);
// Words 0-3 of entry i (key, offset in dwords, buffer, component mask); 0
// past the entries.
uint32_t StreamOutEntryField0(uint32_t i, const Compiler* compiler);
uint32_t StreamOutEntryField1(uint32_t i, const Compiler* compiler);
uint32_t StreamOutEntryField2(uint32_t i, const Compiler* compiler);
uint32_t StreamOutEntryField3(uint32_t i, const Compiler* compiler);
// The register budget of a geometry program's copy program.
uint32_t GetCopyShaderGprCount(const Compiler* compiler);

} // namespace sc
