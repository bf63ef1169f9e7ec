#pragma once
// Lookups of the listing scanner: the case-sensitive keyword table, the sorted
// name tables, swizzle and write-mask letters.

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/listasm/AsmKeywordTable.h"
#include "tools/listasm/AsmWordTables.h"

namespace tevcl::listasm {

// Index of the entry whose text equals `text` exactly (with case), or -1.
int LookupAsmKeyword(const char* text, size_t length);
int LookupAsmKeyword(const char* text);

// Binary search of a sorted (name, value) table; true and the value on a hit.
bool BinarySearchName(const AsmName* table, size_t count, const char* name, int32_t* value);
template <size_t N>
bool BinarySearchName(const AsmName (&table)[N], const char* name, int32_t* value) {
    return BinarySearchName(table, N, name, value);
}

// A lower-cased copy of `text` and the count of its leading letters.
std::string LowerCaseCopy(const char* text, size_t length, size_t* leadingLetters);

// x 0, y 1, z 2, w 3, '0' 4, '1' 5, '_' 7 (either case); -1 for other characters.
constexpr int SwizzleCharToSelector(char c) {
    switch (c) {
        case 'x':
        case 'X': return 0;
        case 'y':
        case 'Y': return 1;
        case 'z':
        case 'Z': return 2;
        case 'w':
        case 'W': return 3;
        case '0': return 4;
        case '1': return 5;
        case '_': return 7;
        default: return -1;
    }
}
// Four selects packed one per byte, x in the low byte.
uint32_t PackSwizzle(const uint32_t selects[4]);
// Four swizzle characters packed; false when one is not a swizzle character.
bool ParseSwizzle(const char* text, uint32_t* packed);
// Letters x 1, y 2, z 4, w 8 (either case); other characters add nothing.
uint32_t ParseWriteMask(const char* text, size_t length);

} // namespace tevcl::listasm
