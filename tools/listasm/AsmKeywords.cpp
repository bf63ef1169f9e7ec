/*
 * Turns spellings from the listing into numbers: keywords into table indexes, names into their
 * paired values, swizzle and mask letters into selects and bits. Keyword search walks one bucket
 * of an index, name search halves a sorted table. None of the functions keeps state.
 */
#include "tools/listasm/AsmKeywords.h"

#include <cstring>

#include "tools/listasm/AsmWordIndex.h"

namespace tevcl::listasm {

// Entries are grouped by first byte, so only one bucket is walked. Comparing lengths first keeps
// memcmp within the entry, and `text` needs no terminating zero.
int LookupAsmKeyword(const char* text, size_t length) {
    if (text == nullptr || length == 0) return -1;
    // A plain char may be negative; the cast keeps bytes above 127 usable as a bucket number.
    const unsigned char first = static_cast<unsigned char>(text[0]);
    for (const uint16_t* r = kAsmKeywordIndex.First(first); r != kAsmKeywordIndex.Last(first); ++r) {
        if (kAsmKeywordIndex.length[*r] == length && std::memcmp(kAsmKeywords[*r].text, text, length) == 0) {
            return *r;
        }
    }
    return -1;
}

int LookupAsmKeyword(const char* text) { return text == nullptr ? -1 : LookupAsmKeyword(text, std::strlen(text)); }

// The table must be sorted in strcmp order. The range [lo, hi) is half open, so an empty table
// misses at once; a miss leaves *value as it was.
bool BinarySearchName(const AsmName* table, size_t count, const char* name, int32_t* value) {
    if (table == nullptr || name == nullptr) return false;
    size_t lo = 0;
    size_t hi = count;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = std::strcmp(table[mid].name, name);
        if (c == 0) {
            if (value != nullptr) *value = table[mid].value;
            return true;
        }
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return false;
}

// Folds ASCII letters only. "Ab3c" gives "ab3c" and a count of 2.
std::string LowerCaseCopy(const char* text, size_t length, size_t* leadingLetters) {
    std::string out(text, length);
    size_t letters = 0;
    bool leading = true;
    for (char& c : out) {
        const bool upper = c >= 'A' && c <= 'Z';
        const bool lower = c >= 'a' && c <= 'z';
        if (upper) c = static_cast<char>(c - 'A' + 'a');
        if (leading && (upper || lower)) {
            ++letters;
        } else {
            leading = false;
        }
    }
    if (leadingLetters != nullptr) *leadingLetters = letters;
    return out;
}

uint32_t PackSwizzle(const uint32_t selects[4]) {
    return (selects[0] & 0xFFu) | ((selects[1] & 0xFFu) << 8) | ((selects[2] & 0xFFu) << 16) |
           ((selects[3] & 0xFFu) << 24);
}

// The terminating zero is no swizzle character, so a short string fails before its end is passed.
// "xy_1" gives 0x05070100.
bool ParseSwizzle(const char* text, uint32_t* packed) {
    if (text == nullptr) return false;
    uint32_t sel[4];
    for (int i = 0; i < 4; ++i) {
        const int s = SwizzleCharToSelector(text[i]);
        if (s < 0) return false;
        sel[i] = static_cast<uint32_t>(s);
    }
    if (packed != nullptr) *packed = PackSwizzle(sel);
    return true;
}

// Selects 4, 5 and 7 are passed over, so "x_z1" gives 5.
uint32_t ParseWriteMask(const char* text, size_t length) {
    uint32_t mask = 0;
    for (size_t i = 0; i < length && text != nullptr; ++i) {
        const int s = SwizzleCharToSelector(text[i]);
        if (s >= 0 && s <= 3) mask |= 1u << s;
    }
    return mask;
}

} // namespace tevcl::listasm
