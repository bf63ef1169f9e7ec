// What each fuzz harness saw on its last input, so that a unit test can prove that a
// known input reaches the code under test instead of stopping early in the harness.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace tevcl_fuzz {

struct ImageOutcome {
  bool handedOver = false;  // the bytes passed the host-side length check
  uint32_t getSize = ~0u, write = ~0u, writeShort = ~0u, linkSelf = ~0u, linkWithValid = ~0u,
           disassembleImage = ~0u, disassembleListing = ~0u, disassembleSp2 = ~0u;
};
extern ImageOutcome gImageOutcome;

}  // namespace tevcl_fuzz
