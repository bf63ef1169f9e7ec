#pragma once
// Selector words: four bytes, byte 0 = channel x. On a source each byte
// names the component read (0-3) or 4 for unused; on a destination 0 means
// written, 1 not written, 2 and 3 special writes that mask operations keep.

#include <cstdint>

namespace sc {

class Compiler;
class IRInst;

namespace Swizzle {
constexpr uint32_t kIdentity = 0x03020100;
constexpr uint32_t kNoneUsed = 0x04040404;

uint32_t Compose(uint32_t inner, uint32_t outer);
bool IsReplicate(uint32_t s);
int32_t FirstUsed(uint32_t s);
int32_t SingleComponent(uint32_t s);
int32_t CommonComponent(uint32_t s);
bool Compatible(uint32_t a, uint32_t b);
bool Covers(uint32_t a, uint32_t b);
uint32_t FillUnused(uint32_t a, uint32_t b);
bool IsIdentity(uint32_t s);
uint32_t UsedChannelsMask(uint32_t s);
uint32_t UsedChannelsMask2(uint32_t s);
uint32_t UsedChannels(uint32_t s);
uint32_t ComponentsReadMask(uint32_t s);
uint32_t ComponentsReadMask2(uint32_t s);
uint32_t ComponentsRead(uint32_t s);
uint32_t KeepFlaggedChannels(uint32_t s, uint32_t flags);
uint32_t ReplicateFirstUsed(uint32_t s);
uint32_t IdentityOnUsedChannels(uint32_t s);
uint32_t CompleteUnused(uint32_t s);
} // namespace Swizzle

namespace WriteMask {
constexpr uint32_t kAllWritten = 0;
constexpr uint32_t kNothingWritten = 0x01010101;

uint32_t Intersect(uint32_t a, uint32_t b);
uint32_t Union(uint32_t a, uint32_t b);
uint32_t Subtract(uint32_t a, uint32_t b);
int32_t SingleChannelIndex(uint32_t m);
bool IsSingleChannel(uint32_t m);
int32_t FirstWritten(uint32_t m);
int32_t FirstUnwritten(uint32_t m);
uint32_t WrittenFlags(uint32_t m);
uint32_t ZeroBytesAsFlags(uint32_t m);
uint32_t SelectUnwritten(uint32_t m, uint32_t word);
uint32_t MaskByFlags(uint32_t m, uint32_t flags);
uint32_t ToIdentitySwizzle(uint32_t m);
bool XyzAllNonzeroOrWNonzero(uint32_t m);
} // namespace WriteMask

// Whole-word forms of the per-byte destination questions, asked per
// instruction by the splits, the value numbering and the scheduler's model.
// Byte c of the answer is 1 when byte c of the word is non-zero: adding
// 0x7F to the low seven bits carries into bit 7 exactly when one of them is
// set, and no byte's sum carries into the next byte.
constexpr uint32_t NonZeroByteFlags(uint32_t w) { return ((((w & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | w) >> 7) & 0x01010101u; }
// The channels a write mask writes: a byte other than 1, so byte ^ 1 is
// non-zero exactly then.
constexpr uint32_t WrittenChannelFlags(uint32_t mask) { return NonZeroByteFlags(mask ^ 0x01010101u); }
// The flag bytes summed into the top byte.
constexpr uint32_t WrittenChannelCount(uint32_t mask) { return (WrittenChannelFlags(mask) * 0x01010101u) >> 24; }
// The first written channel (0-3), -1 when none: the lowest flag.
constexpr int32_t FirstWrittenChannel(uint32_t mask) {
    const uint32_t flags = WrittenChannelFlags(mask);
    return flags == 0 ? -1 : __builtin_ctz(flags) / 8;
}

namespace ChannelFlags {
uint32_t ToWriteMask(uint32_t flags);
} // namespace ChannelFlags

// Coordinate components (x = 1, y = 2, z = 4, w = 8) of a resource
// dimension code.
uint32_t ResourceCoordinateMask(uint32_t dimension);

bool WriteMasksOverlap(const IRInst* a, const IRInst* b);
void MergeDestWriteMask(IRInst* target, const IRInst* a, const IRInst* b);
// Channel flags: the positions of source k's selector the instruction
// reads, given a destination mask.
uint32_t ComponentsReadBySource(const IRInst* inst, uint32_t k, Compiler* compiler, uint32_t destMask);
// Component flags of source k read under the flagged destination channels.
uint32_t MarkComponentsRead(const IRInst* inst, uint32_t k, uint32_t channelFlags, Compiler* compiler);
uint32_t FixupILOperandToken(uint32_t token, Compiler* compiler);

} // namespace sc
