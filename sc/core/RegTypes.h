#pragma once
// Register types: 90 numbered types with names, property flags and the
// class of register object each one builds. Type 90 means none.

#include <cstdint>

namespace sc {

constexpr uint32_t kRegTypeCount = 90;

// What a type's factory builds.
enum class RegClass : uint8_t {
    None,
    Temp,
    TempEntryCopy,
    TempTargetInputCopy,
    TempThreadId,
    Const,
    Special,
    Export,
    Input,
    PlainFixedClaimed,
    PlainIdNumber,
    PlainFixedId32,
    Resource,
    Index,
    Mem,
    Vertex,
    Sr,
    ImmConstBuffer,
};

struct RegTypeRow {
    uint8_t type;
    const char* name;
    uint32_t flags;
    uint32_t dims;
    uint32_t property; // low four bits: 1 index register, 2 resource index
    RegClass regClass;
};

// One row per type, in RegTypeTable.cpp; visible here so that the type
// tests the passes ask per operand compile to a table read.
extern const RegTypeRow kRegTypeRows[kRegTypeCount];

// The row of a type; types at or past kRegTypeCount have none (null).
inline const RegTypeRow& GetRegTypeRow(uint32_t type) { return kRegTypeRows[type]; }
inline const RegTypeRow* FindRegTypeRow(uint32_t type) { return type < kRegTypeCount ? &GetRegTypeRow(type) : nullptr; }

// Asked per operand by the scheduler and the encoders: inline.
inline bool RegTypeHasFlags(uint32_t type, uint32_t mask) {
    return type < kRegTypeCount && (kRegTypeRows[type].flags & mask) != 0;
}
inline bool RegTypeIsGprValue(uint32_t type) { return RegTypeHasFlags(type, 0x1); }
inline bool RegTypeIsGprOrC(uint32_t type) { return RegTypeHasFlags(type, 0x11); }
inline bool RegTypeIsConstant(uint32_t type) { return RegTypeHasFlags(type, 0x40); }
inline bool RegTypeIsConstantFile(uint32_t type) { return RegTypeHasFlags(type, 0x80); }
inline bool RegTypeIsShaderInput(uint32_t type) { return RegTypeHasFlags(type, 0x100); }
inline bool RegTypeFlag9(uint32_t type) { return RegTypeHasFlags(type, 0x200); }
bool RegTypeIsPositionOutput(uint32_t type);
bool RegTypeIsStageOutput(uint32_t type);
// INC0/INC1 read as INC0 (25); SLOT, IN, INTEX, INFOG, PIVO as INTEX (24).
uint32_t RegTypeRemap(uint32_t type);
// The property word; 0 for no type.
inline uint32_t RegTypeProperty(uint32_t type) { return type < kRegTypeCount ? kRegTypeRows[type].property : 0; }
// Usage code of a register type in the per-channel words of input and
// output instructions.
uint32_t LookupUsageCode(uint32_t type);
// The usage lookups of the IL translation (i = 0..21 and 0..29; 6 past the
// tables) and the export kind of a usage (0..18; 0 past the table) that the
// targets' and assemblers' export operations receive.
// Entries 0-21; past them the answer is 6.
inline constexpr uint32_t kUsageTableAEntries = 22;
uint32_t UsageTableA(uint32_t i);
uint32_t UsageTableB(uint32_t i);
uint32_t MapUsageToExportKind(uint32_t usage);

} // namespace sc
