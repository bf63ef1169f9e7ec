#pragma once
// Fixed-capacity bit set in one arena block: {word count, bit count,
// words}. It can gain bits only inside its last allocated word.

#include <cstdint>

namespace sc {

class Arena;

class BitSet {
public:
    static BitSet* Create(uint32_t bits, Arena* arena);

    void ClearAll();
    // Bits at or past the bit count are never touched.
    void Set(uint32_t i);
    void Clear(uint32_t i);
    bool Test(uint32_t i) const { return i < bitCount && (Words()[i / 32] >> (i % 32) & 1u) != 0; }
    int32_t FindClearRun(uint32_t n) const;
    bool Grow(uint32_t n);
    int32_t FindFirstSet() const;
    // The highest clear bit; -1 when none is clear or the set has no bits.
    int32_t FindLastClear() const;
    void OrWith(const BitSet& other);

    uint32_t WordCount() const { return wordCount; }
    uint32_t BitCount() const { return bitCount; }
    // The words follow the two counts in the same block.
    uint32_t* Words() { return reinterpret_cast<uint32_t*>(this + 1); }
    const uint32_t* Words() const { return reinterpret_cast<const uint32_t*>(this + 1); }

    uint32_t wordCount;
    uint32_t bitCount;

private:
    BitSet() = default;
};

} // namespace sc
