// The program list a compile hands to the pipeline: the IL token streams of the
// programs, each with its length, and the shader-type bits of the first one.
#pragma once

#include <cstdint>

namespace sc {

class Compiler;

// A token stream and its length in tokens (the two header tokens included).
struct ILStream {
    const uint32_t* tokens = nullptr;
    uint32_t count = 0;
};

// Shader-type bits of a program list, from the version token's shader type.
enum : uint32_t {
    kILProgramVertex = 0x2,
    kILProgramPixel = 0x4,
    kILProgramGeometry = 0x10,
    kILProgramCompute = 0x40,
};
// The shader-type bit of a version token; 0 for a shader type outside 0-3.
uint32_t ILShaderTypeBits(uint32_t versionToken);

class ILProgram {
public:
    static constexpr uint32_t kInlineStreams = 2;
    // Flag: each program continues into the next one's stream.
    static constexpr uint32_t kContinues = 0x20;

    // The one-program list of a stream of `bytes` bytes; trailing bytes that make
    // no whole token are not part of it. A stream that does not sit on a token
    // boundary in memory is copied into a buffer the description owns (client
    // memory; a refusal is fatal error 2).
    ILProgram(Compiler* compiler, const void* stream, uint32_t bytes);
    ~ILProgram();
    ILProgram(const ILProgram&) = delete;
    ILProgram& operator=(const ILProgram&) = delete;

    // Stream i (0 <= i < programCount); an empty stream past the list.
    ILStream Stream(uint32_t i) const;

    Compiler* compiler;
    uint32_t shaderTypeBits = 0;
    uint32_t programCount = 0;
    ILStream streams[kInlineStreams];
    const ILStream* moreStreams = nullptr; // programs 2 and up
    uint32_t flags = 0;
    uint32_t* ownedBuffer = nullptr;
};

} // namespace sc
