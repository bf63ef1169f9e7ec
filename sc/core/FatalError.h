#pragma once
// The core's fatal-error carrier. Raised only through Compiler::Error and
// caught only at the compile entry, which releases the arenas and reports
// the code.

#include <cstdint>

namespace sc {

// Internal fatal error codes used by the core foundation.
enum : uint32_t {
    kErrorOutOfMemory = 2,
    kErrorRegisterAllocation = 3,
    kErrorProgramTooLong = 4,
    kErrorResourceLimit = 5,
    kErrorNestingLimit = 6,
    kErrorBoolConstLimit = 7,
    kErrorFloatConstLimit = 8,
    kErrorIntConstLimit = 9,
    kErrorNoConstSlot = 10,
    kErrorSchedulerLimit = 11,
    kErrorUnsupportedGeneration = 12,
    kErrorBadIL = 13,           // IL the translation cannot map (no IR register type, no expansion)
    kErrorNotSupported = 14,    // a construct the target cannot build
    kErrorRelativeAddress = 15, // address-register relative addressing of anything but a float constant
    kErrorNoPositionExport = 16,
    kErrorNegativeTargetIndex = 17, // a target query answered a negative input number
    kErrorDoublePrecision = 18,
    kErrorComputeDataLimit = 19, // a compute program's data per thread group exceeds the chip's
    kErrorNoInputRegister = 20,  // no input register left to claim
    kErrorRestart = 21,
};

struct FatalError {
    uint32_t code;
};

} // namespace sc
