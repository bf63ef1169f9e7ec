// IL conversion tables: one record per IL opcode (0-249) that says how the IL-to-IR
// translation handles an instruction of that opcode, and gives the binary reader
// the operand counts it decodes the instruction by.
//
// The four tables (OXE0 vertex, OXE0 pixel, NEV0 pixel, unified) are process-wide
// and patched in place by the targets, so the last writer decides their contents
// for every later compile; ResetILConversionTables restores the initial contents.
//
// The counts of opcodes 0-240 are those of the IL opcode table, the one sizing the
// validator uses too, so every table splits a stream where the validator does.
#pragma once

#include <cstdint>

#include "sc/il/ExpansionScript.h"

namespace sc {

// Conversion kinds (the names are data: kILConversionKindNames).
enum class ILConversionKind : uint32_t {
    PROCESS_UNDETERMINED = 0,
    PROCESS_SPECIAL = 1,
    PROCESS_ERROR = 2,
    PROCESS_ERROR_OP_FLT64 = 3,
    PROCESS_PREPROCESSED = 4,
    PROCESS_CONVERSION = 5,
    PROCESS_EXPANSION = 6,
    PRE_PROCESS_EXPANSION = 7,
    PROCESS_CONVERSION_BY_ELEMENT = 8,
};
inline constexpr uint32_t kILConversionKindCount = 9;
inline constexpr const char* kILConversionKindNames[kILConversionKindCount] = {
    "PROCESS_UNDETERMINED",   "PROCESS_SPECIAL",       "PROCESS_ERROR",
    "PROCESS_ERROR_OP_FLT64", "PROCESS_PREPROCESSED",  "PROCESS_CONVERSION",
    "PROCESS_EXPANSION",      "PRE_PROCESS_EXPANSION", "PROCESS_CONVERSION_BY_ELEMENT",
};

struct ILConversionRecord {
    uint32_t irOpcode = 0; // IR opcode of the conversion kinds; 0 (NONE) where the script or special code chooses
    uint32_t numSources = 0;
    uint32_t numDestinations = 0; // 0 or 1
    uint32_t numExtraTokens = 0;  // tokens after the operands
    ILConversionKind kind = ILConversionKind::PROCESS_ERROR;
    ExpansionScriptId script = ExpansionScriptId::None; // PROCESS_EXPANSION rows only
    // Extra consecutive registers per operand: byte 0 the destination when the row
    // has one, then the sources in order (byte 0 is source 0 without a destination).
    uint8_t replicas[4] = {0, 0, 0, 0};
    uint32_t ilOpcode = 0; // the row index in rows 0-249
};

inline constexpr uint32_t kILConversionRows = 250;
inline constexpr uint32_t kUnifiedOverlayRecords = 13;

class ILConversionTable {
public:
    // The record of an IL opcode; an opcode past the table reads as a dropped
    // instruction without operands.
    const ILConversionRecord& Record(uint32_t op) const;
    ILConversionRecord& MutableRecord(uint32_t op) { return rows[op < kILConversionRows ? op : 0]; }

    ILConversionRecord rows[kILConversionRows];
    // The unified table's overlay: the records of the double-precision opcodes,
    // ended by a terminator (IL opcode 0, PROCESS_ERROR). Null in the other tables.
    const ILConversionRecord* overlay = nullptr;
};

enum class ILConversionTableId : uint32_t { Oxe0Vertex, Oxe0Pixel, Nev0Pixel, Unified };

// The process-wide tables.
ILConversionTable& SharedILConversionTable(ILConversionTableId id);
// The initial contents, as built; never patched.
const ILConversionTable& InitialILConversionTable(ILConversionTableId id);
void ResetILConversionTables();

// Accessors of the translation, on the current target's table.
// A copy of the record of op (when copy is not null); answers its numDestinations.
uint32_t GetILConversionRecord(uint32_t op, const ILConversionTable& table, ILConversionRecord* copy = nullptr);
uint32_t GetILSourceCount(uint32_t op, const ILConversionTable& table);
uint32_t GetILExtraTokenCount(uint32_t op, const ILConversionTable& table);
ILConversionKind GetILConversionKind(uint32_t op, const ILConversionTable& table);

} // namespace sc
