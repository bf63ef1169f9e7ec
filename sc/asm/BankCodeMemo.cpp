// The clause assembler's table of bank-swizzle codes by group read pattern.

#include "sc/asm/BankCodeMemo.h"

namespace sc {

// Answers bank-swizzle queries from a direct-mapped table, running the search only when a pattern
// is absent or cannot be packed. Find packs the state's reads itself and FindPacked takes them
// ready-made; both end in FindKey, which replaces an entry only after a successful search. A read
// id outside -1 to 14 bypasses the table.
bool BankCodeMemo::MakeKey(const BankReadState& state, Key* key) {
    uint64_t reads = 0;
    const auto put = [&reads](uint32_t slot, uint32_t k, int32_t id) {
        if (id < -1 || id > 14) return false;
        reads |= PackedRead(slot, k, id);
        return true;
    };
    for (uint32_t slot = 0; slot < 4; ++slot)
        for (uint32_t k = 0; k < kCycles; ++k)
            if (!put(slot, k, state.vectorReads[slot][k])) return false;
    for (uint32_t k = 0; k < kCycles; ++k)
        if (!put(4, k, state.transReads[k])) return false;
    key->reads = reads;
    key->transConstants = state.transConstants;
    key->forwarded = Forwarded(state);
    return true;
}

uint32_t BankCodeMemo::Forwarded(const BankReadState& state) {
    uint32_t forwarded = 0;
    // The first byte ends up highest: 1, 0, 1 gives 0x010001.
    for (uint8_t f : state.transForwarded) forwarded = forwarded << 8 | f;
    return forwarded;
}

uint32_t BankCodeMemo::Slot(const Key& key) {
    // Reads fill the low 60 bits and the constants' low four go above them. Forwarding bytes
    // overlap reads, which is harmless because FindKey compares whole keys.
    uint64_t h = key.reads ^ (static_cast<uint64_t>(static_cast<uint32_t>(key.transConstants)) << 60) ^
                 (static_cast<uint64_t>(key.forwarded) << 40);
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> (64 - kEntryBits));
}

bool BankCodeMemo::Find(const BankReadState& state, int32_t codes[5]) {
    Key key;
    if (!MakeKey(state, &key)) return FindBankSwizzle(state, codes);
    return FindKey(state, key, codes);
}

bool BankCodeMemo::FindPacked(const BankReadState& state, uint64_t packedReads, int32_t codes[5]) {
    Key key;
    // Must match state: a miss searches state but stores the codes under these bits.
    key.reads = packedReads;
    key.transConstants = state.transConstants;
    key.forwarded = Forwarded(state);
    return FindKey(state, key, codes);
}

bool BankCodeMemo::FindKey(const BankReadState& state, const Key& key, int32_t codes[5]) {
    Entry& e = entries[Slot(key)];
    // A state without reads, constants or forwarding has the same zero key as an unfilled entry,
    // so used decides.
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
