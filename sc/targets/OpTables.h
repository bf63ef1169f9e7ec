#pragma once
// The three IR opcode tables, one row per IR opcode: A for the vertex units and
// B for the pixel units of the split-unit chips, C for the unified chips.
// The tables are process-wide; two sets of rows are rewritten in place by the
// targets and stay rewritten for every later compile (the last writer wins).

#include <cstdint>

#include "sc/core/OpTableRow.h"

namespace sc {

constexpr uint32_t kSplitOpTableRows = 182;
constexpr uint32_t kUnifiedOpTableRows = 333;

// Flag bits of a row.
enum : uint32_t {
    kOpCommutative = 0x1,
    kOpVectorUnit = 0x2,
    kOpScalarUnit = 0x4,
    kOpSharesGroup = 0x8,
    kOpTwoSourceWord = 0x10,
    kOpCrossChannel = 0x40,
    kOpWholeVector = 0x80,
    kOpReplicated = 0x100,
    kOpFixedChannels = 0x200,
    kOpVertexModelOnly = 0x400,
    kOpConditionalSelect = 0x800,
    kOpPixelTexture = 0x1000,
    kOpPixelMinMax = 0x2000,
    kOpInteger = 0x4000,
    kOpFloatToInteger = 0x8000,
};

// Issue classes of a row.
enum : uint32_t {
    kIssueOrdinary = 0,
    kIssueDot2Add = 1,
    kIssueDot3 = 2,
    kIssueReduction = 3,
    kIssueTranscendental = 5,
    kIssuePresubtract = 6,
    kIssueControl = 7,
    kIssueDp3Add = 8,
    kIssueSpecial = 9,
    kIssueDouble = 10,
};

const OpTableRow* OpTableA();
const OpTableRow* OpTableB();
const OpTableRow* OpTableC();

// The row of an opcode in a table of `rows` rows; null at or beyond the end.
const OpTableRow* OpTableRowOf(const OpTableRow* table, uint32_t rows, uint32_t opcode);

// Table C's shift rows (ASHR_INT, LSHR_INT, LSHL_INT): vector-slot integer
// opcodes on second- and third-generation chips, trans-slot only otherwise.
constexpr uint32_t kShiftFlagsSecondGeneration = 0x401a;
constexpr uint32_t kShiftFlagsFirstGeneration = 0x411c;
void SetShiftRowFlags(bool secondGeneration);

// The NEV0 pixel assembler gives table B's derivative, trigonometric and
// three fetch rows their hardware codes when it starts a program.
void SetNEV0PixelHardwareOpcodes();

// Restores all three tables to their initial contents (for tests).
void ResetOpTables();

} // namespace sc
