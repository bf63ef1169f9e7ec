/*
 * Classifies register types and translates them, and usage numbers, into the codes that input and
 * output instructions and exports carry. All of it is stateless lookup, and numbers outside the
 * known ranges get a fixed default instead of failing.
 */
#include "sc/core/RegTypes.h"

namespace sc {

bool RegTypeIsPositionOutput(uint32_t type) { return type == 6 || type == 7 || type == 68 || type == 69; }
bool RegTypeIsStageOutput(uint32_t type) { return type >= 67 && type <= 70; }

// Flag 0x400 is tested first and wins if a type has both; types with neither, or past the table,
// come back unchanged.
uint32_t RegTypeRemap(uint32_t type) {
    if (RegTypeHasFlags(type, 0x400)) return 25;
    if (RegTypeHasFlags(type, 0x800)) return 24;
    return type;
}

uint32_t LookupUsageCode(uint32_t type) {
    switch (type) {
        case 6: return 0;  // EP
        case 7: return 1;  // ES
        case 27: return 4; // INFOG
        case 39:
        case 40: return 5; // PRIMC, PRIMT
        case 25: return 7; // INC0
        case 26: return 8; // INC1
        case 30: return 9; // FACE
        case 31:
        case 38: return 10; // SPRITE, WP
        case 0:
        case 2:
        case 3:
        case 4:
        case 5:
        case 8:
        case 9:
        case 10:
        case 16:
        case 17:
        case 18:
        case 21:
        case 23:
        case 24:
        case 34:
        case 41:
        case 42:
        case 60: return 6;
        // Types 61 to 89 give 6; other unlisted ones give 0, the same code as type 6.
        default: return type >= 61 && type <= 89 ? 6 : 0;
    }
}

namespace {
// clang-format off
constexpr uint8_t kUsageTableA[22] = {
    0, 1, 2, 3, 4, 5, 6, 14, 15, 16, 6, 6, 17, 6, 6, 6, 6, 12, 13, 6, 18, 0,
};
constexpr uint8_t kUsageTableB[30] = {
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 1, 0, 6, 4, 6, 7, 8, 10, 9, 10, 5, 5, 6, 6, 6, 6, 0,
};
constexpr uint8_t kExportKinds[19] = {
    0, 1, 2, 3, 4, 5, 6, 2, 2, 6, 6, 0, 17, 18, 7, 8, 9, 12, 20,
};
// clang-format on
} // namespace

uint32_t UsageTableA(uint32_t i) { return i < sizeof kUsageTableA ? kUsageTableA[i] : 6u; }
uint32_t UsageTableB(uint32_t i) { return i < sizeof kUsageTableB ? kUsageTableB[i] : 6u; }
// Chained example: UsageTableA(20) is 18, and usage 18 maps to export kind 20.
uint32_t MapUsageToExportKind(uint32_t usage) { return usage < sizeof kExportKinds ? kExportKinds[usage] : 0u; }

} // namespace sc
