// The clause assembler's table of bank-swizzle codes by group read pattern.

#include "sc/asm/BankCodeMemo.h"

namespace sc {

bool BankCodeMemo::MakeKey(const BankReadState& state, Key* key) {
    uint64_t reads = 0;
    const auto put = [&reads](int32_t id) {
        if (id < -1 || id > 14) return false;
        reads = reads << 4 | static_cast<uint64_t>(id + 1);
        return true;
    };
    for (const auto& slot : state.vectorReads)
        for (int32_t id : slot)
            if (!put(id)) return false;
    for (int32_t id : state.transReads)
        if (!put(id)) return false;
    uint32_t forwarded = 0;
    for (uint8_t f : state.transForwarded) forwarded = forwarded << 8 | f;
    key->reads = reads;
    key->transConstants = state.transConstants;
    key->forwarded = forwarded;
    return true;
}

uint32_t BankCodeMemo::Slot(const Key& key) {
    uint64_t h = key.reads ^ (static_cast<uint64_t>(static_cast<uint32_t>(key.transConstants)) << 60) ^
                 (static_cast<uint64_t>(key.forwarded) << 40);
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> (64 - kEntryBits));
}

bool BankCodeMemo::Find(const BankReadState& state, int32_t codes[5]) {
    Key key;
    if (!MakeKey(state, &key)) return FindBankSwizzle(state, codes);
    Entry& e = entries[Slot(key)];
    if (e.used != 0 && e.key == key) {
        for (int32_t i = 0; i < 5; ++i) codes[i] = e.codes[i];
        return true;
    }
    // A pattern without codes is not kept: the caller stops the compile.
    if (!FindBankSwizzle(state, codes)) return false;
    e.key = key;
    for (int32_t i = 0; i < 5; ++i) e.codes[i] = static_cast<uint8_t>(codes[i]);
    e.used = 1;
    return true;
}

} // namespace sc
