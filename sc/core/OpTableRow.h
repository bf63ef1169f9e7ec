#pragma once
// One row of a target's IR opcode table; the row index is the IR opcode.
// Targets own the tables, the core reads them.

#include <cstdint>

namespace sc {

struct OpTableRow {
    uint32_t flags;
    uint32_t twin;
    uint32_t opcode;
    int32_t hwOpcode;
    char name[32];
    uint32_t issueClass;
};
static_assert(sizeof(OpTableRow) == 52, "opcode table rows are 52-byte records");

} // namespace sc
