// The one-program list of the stream a compile receives.
#include "sc/core/ILProgram.h"

#include <bit>
#include <cstring>

#include "sc/core/Compiler.h"

namespace sc {

// Tokens are little-endian; the library is built for little-endian hosts only.
static_assert(std::endian::native == std::endian::little);

// The type is bits 16 to 23 of the token: 0x00010000 gives type 1 and so the pixel bit 0x4.
uint32_t ILShaderTypeBits(uint32_t versionToken) {
    static constexpr uint32_t kBits[4] = {kILProgramVertex, kILProgramPixel, kILProgramGeometry, kILProgramCompute};
    const uint32_t type = versionToken >> 16 & 0xFFu;
    return type < 4 ? kBits[type] : 0u;
}

ILProgram::ILProgram(Compiler* owner, const void* stream, uint32_t bytes) : compiler(owner) {
    // Rounds down, so 10 bytes give 2 tokens; a null stream counts as empty whatever its length.
    const uint32_t count = stream != nullptr ? bytes / 4 : 0;
    const uint32_t* tokens = static_cast<const uint32_t*>(stream);
    if (count != 0 && reinterpret_cast<uintptr_t>(stream) % alignof(uint32_t) != 0) {
        ownedBuffer = static_cast<uint32_t*>(compiler->Malloc(static_cast<size_t>(count) * 4));
        std::memcpy(ownedBuffer, stream, static_cast<size_t>(count) * 4);
        tokens = ownedBuffer;
    }
    streams[0] = {count != 0 ? tokens : nullptr, count};
    programCount = 1;
    // tokens[1] is the version token, so a stream of fewer than two tokens gets no type bit.
    shaderTypeBits = count >= 2 ? ILShaderTypeBits(tokens[1]) : 0u;
}

ILProgram::~ILProgram() {
    if (ownedBuffer != nullptr) compiler->Free(ownedBuffer);
}

ILStream ILProgram::Stream(uint32_t i) const {
    if (i >= programCount) return {};
    // Index i past the inline slots counts from the start of moreStreams: program 2 is entry 0
    // there.
    if (i < kInlineStreams) return streams[i];
    return moreStreams != nullptr ? moreStreams[i - kInlineStreams] : ILStream{};
}

} // namespace sc
