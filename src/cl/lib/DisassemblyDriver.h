// The disassembly driver: every machine-code encoding of an image printed as an
// ISA listing through the host's line callback.
#pragma once

#include <cstdint>

#include "sc/core/ShaderInfo.h"
#include "tevcl.h"

namespace tevcl {

// 0 success, 1 failure; LastDriverMessage names the failure.
uint32_t DisassembleBinary(const void* image, tevclLineCallback callback);

// Language 2 runs DisassembleBinary, language 3 the sp2 disassembler: 0 success,
// 2 failure (any other language too).
uint32_t DisassembleByLanguage(const void* image, uint32_t language, tevclLineCallback callback);

// The listing header of recorded constants. `coreType` 1 pixel, 3 compute.
void DumpProgramInfo(uint32_t coreType, const sc::ShaderInfo& info, char chip, tevclLineCallback callback);

// The chip letter of an image machine number, or 0 for a machine without one.
char ChipLetterForMachine(uint32_t machine);

// Whether the disassembler printed a line since the flag was last cleared.
bool DisassemblyPrinted();
void ClearDisassemblyPrinted();

} // namespace tevcl
