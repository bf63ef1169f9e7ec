#pragma once
// The compiler core's entry: create an instance through client callbacks,
// compile, destroy. Nothing crosses these functions by exception.

#include <cstdint>

#include "sc/core/Compiler.h"

namespace sc {

class ShaderInfo;

using ClientAllocToFn = int (*)(uint32_t size, void** out);

// Filled by the caller and read once at creation. Numbers first, then the
// callbacks as native pointers.
struct SCClientTable {
    uint32_t chipFamily; // 0xFFFFFFFF: take the generation word instead
    uint32_t chipRevision;
    uint32_t generation;
    uint32_t vertexLimit; // 0: default
    uint32_t pixelLimit;  // 0: default
    uint32_t unused[5];
    uint32_t word11;
    void* userData;
    ClientAllocFn alloc; // must return zero-filled memory
    ClientFreeFn release;
    ClientHook3Fn hook3;
    ClientHook4Fn hook4;
    ClientFileOpenFn fileOpen;
    ClientFileCloseFn fileClose;
    ClientFileReadFn fileRead;
    ClientFileWriteFn fileWrite;
    ClientAllocToFn allocTo;
};

// Client constants of one kind, in the two input layouts.
struct SCConstList {
    const uint32_t* data[2];
    uint32_t count[2];
};

// The driver's per-program TargetInfo block: 1208 bytes, word 0 its size.
constexpr uint32_t kTargetInfoWords = 1208 / 4;
// The compile context is 58 numbered words; the pointers it carries are
// the native fields below, so its numbered words start at word 17.
constexpr uint32_t kCompileContextWords = 58;
constexpr uint32_t kFirstContextWord = 17;

// Words of the compile context the core reads by number.
enum : uint32_t {
    kContextZeroResourceMap = 24, // 256 bits: resources whose samples read zero
    kContextFloatSlotMap = 33,    // 256 bits each: constant slots still available
    kContextIntSlotMap = 41,
    kContextBoolSlotMap = 49,
};

// The compile context: the record SCCompile receives and the compiler keeps
// for the whole compile (Compiler::compileContext). The caller owns it.
struct SCCompileInput {
    SCConstList constsA;    // four-word float constants
    SCConstList boolConsts; // one word each
    SCConstList constsB;    // four-word constants
    const uint32_t* targetInfo;
    const void* ilProgram;
    uint32_t ilSize; // bytes
    uint32_t clientOptionBits[2];
    // Indexed by word number; entries below kFirstContextWord are unused
    // (the fields above stand for those words).
    uint32_t words[kCompileContextWords] = {};

    // Numbered word n: the IL size (14), the option bits (15, 16) or a word
    // of the array; 0 for the pointer words and past the record.
    uint32_t Word(uint32_t n) const;
    // Word n of the TargetInfo block; 0 without a block or past its end.
    uint32_t TargetInfoWord(uint32_t n) const;
};

struct SCInterface {
    ClientFreeFn release;
    void* userData;
    Compiler* compiler;
    uint32_t chipFamily;
    ClientAllocToFn allocTo;
    uint32_t chipRevision;
    uint32_t unused[3];
    uint32_t generation;
    const SCCompileInput* inputs[4]; // pixel, vertex, geometry, compute
    ShaderInfo* outputs[4];

    bool IsReady() const;
    uint32_t Compile(const SCCompileInput* input, ShaderInfo* output);
    void Release();
};

uint32_t SCMapFamilyToGeneration(uint32_t family, uint32_t revision);
// Internal error code to the interface's result code.
uint32_t SCMapResultCode(uint32_t internal);
// Target kind of a generation; 0 when unsupported.
uint32_t SCGenerationToTargetKind(uint32_t generation);
// Instruction limits of a generation's pixel and vertex targets.
uint32_t SCPixelLimit(uint32_t generation, uint32_t requested);
uint32_t SCVertexLimit(uint32_t generation, uint32_t requested);

SCInterface* SCCreateInstance(const SCClientTable* table, void* secondArg, uint32_t version);
uint32_t SCCompile(SCInterface* iface, const SCCompileInput* input, ShaderInfo* output);
uint32_t SCDestroyInstance(SCInterface* iface);

// Input accessors; flag selects the first of the two layouts.
uint32_t SCInput_GetConstCountA(const SCCompileInput* in, bool flag);
uint32_t SCInput_GetConstCountB(const SCCompileInput* in, bool flag);
uint32_t SCInput_GetBoolConstCount(const SCCompileInput* in, bool flag);
bool SCInput_GetConstA(const SCCompileInput* in, bool flag, uint32_t i, uint32_t out[4]);
bool SCInput_GetConstB(const SCCompileInput* in, bool flag, uint32_t i, uint32_t out[4]);
bool SCInput_GetBoolConst(const SCCompileInput* in, bool flag, uint32_t i, uint32_t* out);
uint32_t SCInput_GetFlag(const SCCompileInput* in);
// Adds 1 to the use counter of the pixel (flag true) or the vertex output
// block of the running compile.
void SCInput_CountUse(SCInterface* iface, bool flag);

void BitVecSet(uint32_t* words, uint32_t n, bool on);
bool BitVecTest(const uint32_t* words, uint32_t n);

} // namespace sc
