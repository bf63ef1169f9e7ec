/*
 * Bounds-checks opcodes against kILOpcodeCount, so 241 and above give a null row and an empty
 * name.
 */
#include "sc/il/ILOpcodes.h"

#include "sc/il/ILOpcodeTable.h"

namespace tevcl::il {

const ILOpcodeInfo* FindILOpcode(uint32_t opcode) {
    return opcode < kILOpcodeCount ? &kILOpcodeTable[opcode] : nullptr;
}

const char* ILOpcodeName(uint32_t opcode) {
    const ILOpcodeInfo* row = FindILOpcode(opcode);
    return row != nullptr ? row->name : "";
}

} // namespace tevcl::il
