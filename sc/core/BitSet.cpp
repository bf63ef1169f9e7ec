/*
 * Keeps bits in 32-bit words that follow the two counts in one arena block, so a set is only made
 * through Create. Single-bit access is checked against the bit count, while OrWith works on whole
 * words and can reach the unused high bits of the last one; Grow and FindFirstSet allow for that.
 */
#include "sc/core/BitSet.h"

#include <cstddef>
#include <cstring>

#include "sc/core/Arena.h"

namespace sc {

BitSet* BitSet::Create(uint32_t bits, Arena* arena) {
    // The sum is 64-bit so that counts near UINT32_MAX do not wrap; 33 bits give 64 / 32 = 2
    // words.
    uint32_t nwords = static_cast<uint32_t>((static_cast<uint64_t>(bits) + 31) / 32);
    size_t bytes = sizeof(BitSet) + static_cast<size_t>(nwords > 0 ? nwords : 1) * sizeof(uint32_t);
    BitSet* s = new (ArenaNewWithHeader(bytes, arena)) BitSet();
    s->wordCount = nwords;
    s->bitCount = bits;
    std::memset(s->Words(), 0, static_cast<size_t>(nwords > 0 ? nwords : 1) * sizeof(uint32_t));
    return s;
}

void BitSet::ClearAll() { std::memset(Words(), 0, static_cast<size_t>(wordCount) * sizeof(uint32_t)); }

void BitSet::Set(uint32_t i) {
    if (i < bitCount) Words()[i / 32] |= 1u << (i % 32);
}

void BitSet::Clear(uint32_t i) {
    if (i < bitCount) Words()[i / 32] &= ~(1u << (i % 32));
}

int32_t BitSet::FindClearRun(uint32_t n) const {
    if (n == 0) return 0;
    if (bitCount == 0 || n > bitCount) return -1;
    for (uint32_t start = 0; start + n <= bitCount; ++start) {
        uint32_t k = 0;
        while (k < n && !Test(start + k)) ++k;
        if (k == n) return static_cast<int32_t>(start);
    }
    return -1;
}

bool BitSet::Grow(uint32_t n) {
    uint64_t newBits = static_cast<uint64_t>(bitCount) + n;
    // With 40 bits in 2 words, n = 24 reaches 64 and fits; n = 25 needs a third word and fails.
    if (newBits > UINT32_MAX || (newBits + 31) / 32 != wordCount) return false;
    uint32_t old = bitCount;
    bitCount = static_cast<uint32_t>(newBits);
    // Clear ignores indexes past the count, so the count has to be raised first.
    for (uint32_t i = old; i < bitCount; ++i) Clear(i);
    return true;
}

int32_t BitSet::FindFirstSet() const {
    for (uint32_t w = 0; w < wordCount; ++w) {
        if (Words()[w] == 0) continue;
        for (uint32_t b = 0; b < 32; ++b) {
            uint32_t i = w * 32 + b;
            if (i >= bitCount) return -1;
            if ((Words()[w] >> b & 1u) != 0) return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t BitSet::FindLastClear() const {
    for (uint32_t i = bitCount; i > 0; --i)
        if (!Test(i - 1)) return static_cast<int32_t>(i - 1);
    return -1;
}

void BitSet::OrWith(const BitSet& other) {
    uint32_t n = wordCount < other.wordCount ? wordCount : other.wordCount;
    for (uint32_t w = 0; w < n; ++w) Words()[w] |= other.Words()[w];
}

} // namespace sc
