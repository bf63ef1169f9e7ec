/*
 * Keeps the one live, writable copy of each opcode table and hands out pointers into it. The
 * setters and the reset assign into the same arrays, so a pointer taken earlier stays valid and
 * sees the new rows. The size checks tie each array to the row count that callers pass for bounds
 * checking.
 */
#include "sc/targets/OpTables.h"

#include <array>

#include "sc/core/IROpcodes.h"
#include "sc/targets/OpTableAData.h"
#include "sc/targets/OpTableBData.h"
#include "sc/targets/OpTableCData.h"

namespace sc {

namespace {

static_assert(optable_data::kInitialTableA.size() == kSplitOpTableRows);
static_assert(optable_data::kInitialTableB.size() == kSplitOpTableRows);
static_assert(optable_data::kInitialTableC.size() == kUnifiedOpTableRows);
static_assert(kUnifiedOpTableRows == kIROpCount, "table C has one row per IR opcode");

// Constant-initialised copies, so no constructor order can see them empty.
std::array<OpTableRow, kSplitOpTableRows> gTableA = optable_data::kInitialTableA;
std::array<OpTableRow, kSplitOpTableRows> gTableB = optable_data::kInitialTableB;
std::array<OpTableRow, kUnifiedOpTableRows> gTableC = optable_data::kInitialTableC;

} // namespace

const OpTableRow* OpTableA() { return gTableA.data(); }
const OpTableRow* OpTableB() { return gTableB.data(); }
const OpTableRow* OpTableC() { return gTableC.data(); }

// The count must belong to the table passed: with 182 rows, opcode 181 is the last with a row and
// 182 gives null.
const OpTableRow* OpTableRowOf(const OpTableRow* table, uint32_t rows, uint32_t opcode) {
    if (table == nullptr || opcode >= rows) return nullptr;
    return &table[opcode];
}

void SetShiftRowFlags(bool secondGeneration) {
    const uint32_t flags = secondGeneration ? kShiftFlagsSecondGeneration : kShiftFlagsFirstGeneration;
    // The whole flag word is replaced. Both values keep the integer, two-source and group-sharing
    // bits; 0x401a adds the vector unit, 0x411c the scalar unit and replication.
    for (IROp op : {IROp::ASHR_INT, IROp::LSHR_INT, IROp::LSHL_INT}) gTableC[Op(op)].flags = flags;
}

void SetNEV0PixelHardwareOpcodes() {
    struct Code {
        IROp op;
        int32_t hw;
    };
    static constexpr Code kCodes[] = {
        {IROp::SIN, 12},
        {IROp::COS, 13},
        {IROp::DSX_V, 11},
        {IROp::DSX, 14},
        {IROp::DSY_V, 12},
        {IROp::DSY, 15},
        {IROp::FETCHTEXTURELOD, 5},
        {IROp::FETCHTEXTUREMAPGRADIENTS, 6},
        {IROp::FETCHTEXTUREUNCACHED, 7},
    };
    for (const Code& c : kCodes) gTableB[Op(c.op)].hwOpcode = c.hw;
}

void ResetOpTables() {
    gTableA = optable_data::kInitialTableA;
    gTableB = optable_data::kInitialTableB;
    gTableC = optable_data::kInitialTableC;
}

} // namespace sc
