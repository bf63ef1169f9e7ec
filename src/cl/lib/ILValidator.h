// Checks an IL binary token stream against the IL opcode table for one machine
// before the compiler core sees it.
#pragma once

#include <cstdint>

namespace tevcl {

// Result of ValidateILBinary.
inline constexpr uint32_t kILValid = 0;
inline constexpr uint32_t kILRefused = 1;
inline constexpr uint32_t kILValidWithUnsupported = 2;

// The machine bit the opcode table's machine masks are tested with.
uint32_t ILMachineBit(uint32_t machine);

// Walks the stream instruction by instruction; sets LastDriverMessage on results 1
// and 2 (an IL_OP_UNKNOWN or IL_OP_PRECOMP refusal leaves it as it was).
uint32_t ValidateILBinary(uint32_t machine, uint32_t sizeBytes, const void* stream);

} // namespace tevcl
