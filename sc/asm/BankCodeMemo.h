#pragma once
// The bank-swizzle codes of the read patterns a program's groups have shown
// so far. Programs repeat a few patterns, the read ids are numbered from
// zero in every group, and the codes are a pure function of the pattern, so
// the search runs once per pattern instead of once per group.

#include <cstdint>

#include "sc/sched/BankSwizzle.h"

namespace sc {

class BankCodeMemo {
public:
    // As FindBankSwizzle (same answer, same codes); codes must not be null.
    bool Find(const BankReadState& state, int32_t codes[5]);

private:
    // A pattern in a few words: the fifteen read ids, each plus one in four
    // bits, then the trans constants and the three forwarding bytes.
    struct Key {
        uint64_t reads = 0;
        int32_t transConstants = 0;
        uint32_t forwarded = 0;
        bool operator==(const Key& o) const {
            return reads == o.reads && transConstants == o.transConstants && forwarded == o.forwarded;
        }
    };
    struct Entry {
        Key key;
        uint8_t codes[5] = {};
        uint8_t used = 0;
    };
    // False when some read id does not fit its four bits: such a pattern
    // is searched every time.
    static bool MakeKey(const BankReadState& state, Key* key);
    static uint32_t Slot(const Key& key);

    // Direct-mapped: a pattern takes the place of one that hashes alike.
    static constexpr uint32_t kEntryBits = 8;
    static_assert(kVectorSwizzleCodes <= 256 && kTransSwizzleCodes <= 256, "a code is kept in a byte");
    Entry entries[1u << kEntryBits] = {};
};

} // namespace sc
