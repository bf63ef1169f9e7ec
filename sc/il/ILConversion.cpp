// The process-wide conversion tables, their reset, and the record accessors.
#include "sc/il/ILConversion.h"

#include "sc/il/ILConversionOlderData.h"

namespace sc {

namespace {

using namespace conversion_rows;

constexpr uint32_t kTableCount = 4;

// Entry order must follow the numeric values of ILConversionTableId, because Index turns an id
// straight into a subscript.
constexpr ILConversionTable kInitialTables[kTableCount] = {
    OlderTable(kOxe0VertexDropped, kOxe0VertexChanges),
    OlderTable(kOxe0PixelDropped, kOxe0PixelChanges),
    OlderTable(kNev0PixelDropped, kNev0PixelChanges),
    UnifiedTable(),
};

// Patched in place by the targets; the last writer wins.
constinit ILConversionTable gTables[kTableCount] = {
    kInitialTables[0],
    kInitialTables[1],
    kInitialTables[2],
    kInitialTables[3],
};

// What an opcode past the table reads as.
constexpr ILConversionRecord kNoRecord{};

// An id past the end falls back to the last entry, so 7 gives 3, the UnifiedTable() one; appending
// a table would change that fallback.
constexpr uint32_t Index(ILConversionTableId id) {
    const auto i = static_cast<uint32_t>(id);
    return i < kTableCount ? i : kTableCount - 1;
}

} // namespace

// The reference points into the table itself, so a later patch or reset shows through it.
const ILConversionRecord& ILConversionTable::Record(uint32_t op) const {
    return op < kILConversionRows ? rows[op] : kNoRecord;
}

ILConversionTable& SharedILConversionTable(ILConversionTableId id) { return gTables[Index(id)]; }

const ILConversionTable& InitialILConversionTable(ILConversionTableId id) { return kInitialTables[Index(id)]; }

// Assigns in place, so references from SharedILConversionTable stay valid, but every patch made
// through them is lost.
void ResetILConversionTables() {
    for (uint32_t i = 0; i < kTableCount; ++i) gTables[i] = kInitialTables[i];
}

// Returns the destination count; pass null for copy when only that is needed. A filled copy is a
// snapshot that later patches don't alter.
uint32_t GetILConversionRecord(uint32_t op, const ILConversionTable& table, ILConversionRecord* copy) {
    const ILConversionRecord& r = table.Record(op);
    if (copy != nullptr) *copy = r;
    return r.numDestinations;
}

uint32_t GetILSourceCount(uint32_t op, const ILConversionTable& table) { return table.Record(op).numSources; }

uint32_t GetILExtraTokenCount(uint32_t op, const ILConversionTable& table) { return table.Record(op).numExtraTokens; }

ILConversionKind GetILConversionKind(uint32_t op, const ILConversionTable& table) { return table.Record(op).kind; }

} // namespace sc
