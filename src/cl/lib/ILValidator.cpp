#include "src/cl/lib/ILValidator.h"

#include <bit>
#include <cstdint>
#include <memory>

#include "sc/il/ILOpcodes.h"
#include "sc/il/ILTokens.h"
#include "src/cl/lib/ErrorState.h"

namespace tevcl {

uint32_t ILMachineBit(uint32_t machine) {
    if (machine == 3) return 0x2;
    if (machine == 4) return 0x4;
    if (machine == 11 || machine == 12) return 0x8;
    return 0x1;
}

uint32_t ValidateILBinary(uint32_t machine, uint32_t sizeBytes, const void* stream) {
    const uint32_t bit = ILMachineBit(machine);
    const uint32_t n = sizeBytes / 4;
    if (n <= 2) return kILValid;
    if (stream == nullptr) {
        SetLastDriverMessage("Malformed IL Binary");
        return kILRefused;
    }
    // The stream may sit unaligned inside an image: then it is decoded once. An aligned
    // one on a little-endian host already holds the tokens as they would be decoded.
    std::unique_ptr<uint32_t[]> decoded;
    const uint32_t* tokens = static_cast<const uint32_t*>(stream);
    if constexpr (std::endian::native == std::endian::little) {
        if (reinterpret_cast<uintptr_t>(stream) % alignof(uint32_t) != 0) tokens = nullptr;
    } else {
        tokens = nullptr;
    }
    if (tokens == nullptr) {
        decoded.reset(new uint32_t[n]);
        const auto* bytes = static_cast<const uint8_t*>(stream);
        for (uint32_t i = 0; i < n; ++i)
            decoded[i] = uint32_t{bytes[4 * i]} | (uint32_t{bytes[4 * i + 1]} << 8) |
                         (uint32_t{bytes[4 * i + 2]} << 16) | (uint32_t{bytes[4 * i + 3]} << 24);
        tokens = decoded.get();
    }

    uint32_t result = kILValid;
    bool constantRegister = false;
    uint32_t pos = 2;
    while (pos < n) {
        const il::ILOpcodeInfo* row = il::FindILOpcode(tokens[pos] & il::kILOpcodeMask);
        if (row == nullptr) {
            SetLastDriverMessage("Unknown opcode in IL Binary");
            return kILRefused;
        }
        if ((row->machineMask & bit) == 0) {
            SetLastDriverMessage("Unsupported opcode for architecture");
            return kILRefused;
        }
        if (row->supported == 0) {
            SetLastDriverMessage("Unsupported opcode");
            result = kILValidWithUnsupported;
        }
        if (row->validatorRefuses) return kILRefused;
        il::ILInstructionSize size;
        if (il::MeasureILInstruction(tokens, n, pos, &size) != il::ILSizeStatus::Ok) {
            SetLastDriverMessage("Malformed IL Binary");
            return kILRefused;
        }
        constantRegister |= size.constantRegister;
        pos += size.tokens;
    }
    if (constantRegister) {
        SetLastDriverMessage("Fatal Error: Non constant buffer constant detected\n");
        return kILRefused;
    }
    return result;
}

} // namespace tevcl
