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
    // The same for a state whose read ids all lie in [-1, 15), with the ids
    // packed by the caller as it set them: the OR of PackedRead over every
    // read of the state (a read left at -1 adds nothing).
    bool FindPacked(const BankReadState& state, uint64_t packedReads, int32_t codes[5]);
    // Read id of source k of slot (4 the trans slot) in its place of a key.
    static constexpr uint64_t PackedRead(uint32_t slot, uint32_t k, int32_t id) {
        return static_cast<uint64_t>(id + 1) << (4 * (kPackedReads - 1 - (slot * kCycles + k)));
    }

private:
    static constexpr uint32_t kCycles = static_cast<uint32_t>(kReadCycles);
    static constexpr uint32_t kPackedReads = 5 * kCycles;
    // A pattern in a few words: the fifteen read ids, each plus one in four
    // bits (PackedRead), then the trans constants and the three forwarding
    // bytes.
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
    static uint32_t Forwarded(const BankReadState& state);
    static uint32_t Slot(const Key& key);
    bool FindKey(const BankReadState& state, const Key& key, int32_t codes[5]);

    // Direct-mapped: a pattern takes the place of one that hashes alike.
    static constexpr uint32_t kEntryBits = 8;
    static_assert(kVectorSwizzleCodes <= 256 && kTransSwizzleCodes <= 256, "a code is kept in a byte");
    Entry entries[1u << kEntryBits] = {};
};

} // namespace sc
