#pragma once
// First-character indexes of the scanner's word tables, built at compile time.
// A rule compares only the rows that start with the character at the cursor, and
// visits them in table order, so "first row wins" and longest-match outcomes are
// those of a plain scan over the whole table. The tables stay as they are.

#include <cstddef>
#include <cstdint>

#include "tools/listasm/AsmKeywordTable.h"
#include "tools/listasm/AsmWordTables.h"

namespace tevcl::listasm {

template <size_t N>
struct AsmFirstCharIndex {
    static_assert(N > 0 && N < 65536, "row numbers are 16 bits");
    // The rows whose text starts with byte c are row[begin[c]] .. row[begin[c + 1] - 1].
    uint16_t begin[257] = {};
    uint16_t row[N] = {};
    // The text length of each row, by row number.
    uint32_t length[N] = {};

    constexpr const uint16_t* First(unsigned char c) const { return row + begin[c]; }
    constexpr const uint16_t* Last(unsigned char c) const { return row + begin[c + 1]; }
};

constexpr size_t AsmTextLength(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// A stable counting sort of the row numbers by the first byte of their text.
template <typename Row, size_t N, typename TextOf>
constexpr AsmFirstCharIndex<N> MakeAsmFirstCharIndex(const Row (&rows)[N], TextOf textOf) {
    AsmFirstCharIndex<N> index;
    size_t count[256] = {};
    for (size_t i = 0; i < N; ++i) {
        const char* text = textOf(rows[i]);
        index.length[i] = static_cast<uint32_t>(AsmTextLength(text));
        ++count[static_cast<unsigned char>(text[0])];
    }
    size_t next[256] = {};
    size_t at = 0;
    for (size_t c = 0; c < 256; ++c) {
        index.begin[c] = static_cast<uint16_t>(at);
        next[c] = at;
        at += count[c];
    }
    index.begin[256] = static_cast<uint16_t>(at);
    for (size_t i = 0; i < N; ++i) {
        const unsigned char c = static_cast<unsigned char>(textOf(rows[i])[0]);
        index.row[next[c]++] = static_cast<uint16_t>(i);
    }
    return index;
}

// Rows bucketed by their first two characters, for the opcode names: lower-case
// letters first, then letters, digits or "_". Every name has at least two characters
// and names are unique within a table, so the longest-prefix search visits only the
// names that share the word's first two characters.
constexpr int AsmNameCharCode(char c) {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '0' && c <= '9') return 26 + (c - '0');
    if (c == '_') return 36;
    return -1;
}
inline constexpr int kAsmTwoCharBuckets = 26 * 37;
constexpr int AsmTwoCharBucket(char first, char second) {
    const int a = AsmNameCharCode(first);
    const int b = AsmNameCharCode(second);
    return a < 0 || a >= 26 || b < 0 ? -1 : a * 37 + b;
}

template <size_t N>
struct AsmTwoCharIndex {
    uint16_t begin[kAsmTwoCharBuckets + 1] = {};
    uint16_t row[N] = {};
    uint32_t length[N] = {};
    bool valid = true; // every row has two name characters

    constexpr const uint16_t* First(int bucket) const { return row + begin[bucket]; }
    constexpr const uint16_t* Last(int bucket) const { return row + begin[bucket + 1]; }
};

template <typename Row, size_t N, typename TextOf>
constexpr AsmTwoCharIndex<N> MakeAsmTwoCharIndex(const Row (&rows)[N], TextOf textOf) {
    AsmTwoCharIndex<N> index;
    size_t count[kAsmTwoCharBuckets] = {};
    int bucketOf[N] = {};
    for (size_t i = 0; i < N; ++i) {
        const char* text = textOf(rows[i]);
        index.length[i] = static_cast<uint32_t>(AsmTextLength(text));
        bucketOf[i] = index.length[i] >= 2 ? AsmTwoCharBucket(text[0], text[1]) : -1;
        if (bucketOf[i] < 0) {
            index.valid = false;
            bucketOf[i] = 0;
        }
        ++count[bucketOf[i]];
    }
    size_t next[kAsmTwoCharBuckets] = {};
    size_t at = 0;
    for (int b = 0; b < kAsmTwoCharBuckets; ++b) {
        index.begin[b] = static_cast<uint16_t>(at);
        next[b] = at;
        at += count[b];
    }
    index.begin[kAsmTwoCharBuckets] = static_cast<uint16_t>(at);
    for (size_t i = 0; i < N; ++i) index.row[next[bucketOf[i]]++] = static_cast<uint16_t>(i);
    return index;
}

inline constexpr auto kAsmKeywordIndex =
    MakeAsmFirstCharIndex(kAsmKeywords, [](const AsmKeyword& k) { return k.text; });
inline constexpr auto kAsmFixedWordIndex =
    MakeAsmFirstCharIndex(kAsmFixedWords, [](const AsmWord& w) { return w.text; });
inline constexpr auto kAsmCfWordIndex = MakeAsmFirstCharIndex(kAsmCfWords, [](const AsmWord& w) { return w.text; });
inline constexpr auto kAsmParenWordIndex =
    MakeAsmFirstCharIndex(kAsmParenWords, [](const AsmWord& w) { return w.text; });
inline constexpr auto kAsmAluOpcodeIndex = MakeAsmTwoCharIndex(kAsmAluOpcodes, [](const AsmName& n) { return n.name; });
inline constexpr auto kAsmTexOpcodeIndex = MakeAsmTwoCharIndex(kAsmTexOpcodes, [](const AsmName& n) { return n.name; });
static_assert(kAsmAluOpcodeIndex.valid && kAsmTexOpcodeIndex.valid, "opcode names of two name characters or more");

} // namespace tevcl::listasm
