// Program information: the (register, value) pairs of an encoding's PROGINFO note,
// built from a compiled shader information block, and the block rebuilt from them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sc/core/ShaderInfo.h"
#include "src/cl/lib/Image.h"
#include "src/cl/lib/Options.h"

namespace tevcl {

// Image program types.
enum class ImageProgramType : uint32_t { Pixel = 0, Vertex = 1, Geometry = 2, Fs = 3, Compute = 4 };

// Pseudo-registers: facts that are no hardware register.
inline constexpr uint32_t kPsInputCount = 0x80000000u;
inline constexpr uint32_t kPsInputSparse = 0x80000001u;
inline constexpr uint32_t kCsMaxScratchRegs = 0x80000002u;
inline constexpr uint32_t kCsNumSharedGprUser = 0x80000003u;
inline constexpr uint32_t kCsNumSharedGprTotal = 0x80000004u;
inline constexpr uint32_t kCsSetupMode = 0x80000005u;
inline constexpr uint32_t kNumThreadPerGroup = 0x80000006u;
inline constexpr uint32_t kTotalNumThreadGroup = 0x80000007u;
inline constexpr uint32_t kMaxWavefrontPerSimd = 0x80000009u;
inline constexpr uint32_t kNumWavefrontPerSimd = 0x8000000Au;
inline constexpr uint32_t kIsMaxNumWavePerSimd = 0x8000000Bu;
inline constexpr uint32_t kVsOutputCount = 0x8000000Cu;
inline constexpr uint32_t kVsOutputSparse = 0x8000000Du;

// Builds the pair list of a pixel (50 pairs), vertex (55) or compute (21) block.
// Rewrites the block's SQ_PGM_RESOURCES (and the pixel input-control and depth
// words) as the loader expects them; the rewrite is idempotent. False for a block
// of another kind.
bool CreateProgramInfo(sc::ShaderInfo& info, const TargetLimits& limits, std::vector<WordPair>& pairs);

// The scratch requirement for the SCRATCH_BUFFERS note; `count` is 1 when non-zero.
bool GetScratchUsage(const sc::ShaderInfo& info, uint32_t* count, uint32_t* value);

// Makes the block of an image program type (pixel, vertex, compute; null for the
// others) with `records` records per constant list. With pairs (an empty list
// counts), pixel and compute
// blocks are filled from them and CodeLen is the code size.
std::unique_ptr<sc::ShaderInfo> AllocShaderInfo(uint32_t records, ImageProgramType type, uint32_t codeSize,
                                                bool withPairs, const WordPair* pairs, uint32_t pairCount);

// Fills a pixel or compute block from pairs; unknown registers are ignored.
void FillShaderInfoFromPairs(sc::ShaderInfo& info, const WordPair* pairs, uint32_t pairCount);

} // namespace tevcl
