// Programs of random words behind well-formed CF words, for comparing the listing text
// of every printer against a golden corpus: the CF words reach ALU and fetch clauses
// whose words are random, and random export, memory and flow words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/ShaderInfo.h"
#include "tools/disasm/Disassembler.h"

namespace tevcl::test {

// A 64-bit linear congruential generator whose product wraps modulo 2^64. It returns the upper
// half of the state because the low bits of such a generator repeat after short periods. A seed
// fixes the whole sequence, so adding, dropping or reordering a draw changes every later program.
struct RandomSequence {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 32);
    }
    // n must not be zero. The result runs from 0 to n - 1.
    uint32_t Below(uint32_t n) { return Next() % n; }
};

inline void CollectText(void* user, const char*, const char* text, uint32_t) {
    static_cast<std::string*>(user)->append(text);
}

// The listings of `count` random programs, each after a line naming its number, chip and type.
inline std::string RandomListings(int count) {
    static const char kChips[] = {'p', 'l', 'b', 'w', 'm'};
    static const uint32_t kFlow[] = {0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 18, 19, 20, 21, 22, 23, 24, 26};
    // The bounds passed to Below must match the table lengths: 20 for kFlow and 10 for kExports.
    static const uint32_t kExports[] = {39, 40, 32, 33, 34, 35, 36, 37, 38, 58};
    RandomSequence r{0x243F6A8885A308D3ull};
    std::string out;
    for (int program = 0; program < count; ++program) {
        // Five chips and four types share no factor, so 20 consecutive programs cover each pairing
        // once.
        const char chip = kChips[program % 5];
        const auto type = static_cast<CoreShaderType>(program % 4);
        const IsaFieldCodec& codec =
            IsSecondGenerationChip(chip) ? IsaFieldCodec::InstanceB() : IsaFieldCodec::InstanceA();
        const uint32_t cfCount = 2 + r.Below(6);
        // Rounds up to an even 64-bit word, since fetch words take two of them: 5 CF words give 6,
        // 4 stay at 4.
        const uint32_t clauseStart = (cfCount + 1) & ~1u;
        const uint32_t clauseWords = 48;
        std::vector<uint32_t> words(2 * (clauseStart + clauseWords));
        for (uint32_t i = 2 * clauseStart; i < words.size(); ++i) words[i] = r.Next();
        for (uint32_t i = 0; i + 1 < cfCount; ++i) {
            uint32_t* w = &words[2 * i];
            const uint32_t kind = r.Below(4);
            w[0] = r.Next();
            w[1] = r.Next();
            if (kind == 0) { // ALU clause
                codec.Set(IsaField::CF_ALU_CF_INST, w, 8 + r.Below(8));
                // The start offset is at most 39 and the count field at most 7, so the last clause
                // word is at offset 46 of 48.
                codec.Set(IsaField::CF_ALU_ADDR, w, clauseStart + r.Below(clauseWords - 8));
                codec.Set(IsaField::CF_ALU_COUNT, w, r.Below(8));
            } else if (kind == 1) { // fetch clause
                codec.Set(IsaField::CF_CF_INST, w, 1 + r.Below(3));
                // Clearing the low bit keeps the fetch clause aligned.
                codec.Set(IsaField::CF_ADDR, w, (clauseStart + r.Below(clauseWords - 16)) & ~1u);
                codec.Set(IsaField::CF_COUNT, w, r.Below(8));
                // The random bits may have set this flag, which would end the program before its
                // last CF word.
                codec.Set(IsaField::CF_END_OF_PROGRAM, w, 0);
            } else if (kind == 2) { // export or memory write
                codec.Set(IsaField::CF_CF_INST, w, kExports[r.Below(10)]);
                codec.Set(IsaField::CF_END_OF_PROGRAM, w, 0);
            } else { // flow
                codec.Set(IsaField::CF_CF_INST, w, kFlow[r.Below(20)]);
                // The target may lie up to two words past the CF list: with 4 CF words it runs
                // from 0 to 5.
                codec.Set(IsaField::CF_ADDR, w, r.Below(cfCount + 2));
                codec.Set(IsaField::CF_END_OF_PROGRAM, w, 0);
            }
        }
        uint32_t* last = &words[2 * (cfCount - 1)];
        // The loop leaves this word zero, so these two flags are all it holds.
        codec.Set(IsaField::CF_END_OF_PROGRAM, last, 1);
        codec.Set(IsaField::CF_BARRIER, last, 1);
        sc::ShaderInfo info(static_cast<sc::ShaderInfoKind>(static_cast<uint32_t>(type)));
        info.SetWord(sc::siw::CodeLen, static_cast<uint32_t>(words.size() * 4));
        // Gives every third program a register split, so that clause temporaries are printed too.
        if (program % 3 == 0) {
            info.SetWord(sc::siw::GprCount, 120);
            info.SetWord(sc::siw::ClauseTempCount, 4);
        }
        out += "=== program " + std::to_string(program) + " chip " + chip + " type " +
               std::to_string(static_cast<int>(type)) + "\n";
        DisasmCallbacks cb;
        cb.line = &CollectText;
        // Every eighth program with its program-information dump.
        const bool dump = program % 8 == 0;
        const auto* code = reinterpret_cast<const uint8_t*>(words.data());
        uint32_t result = 0;
        switch (type) {
            case CoreShaderType::Vertex: result = DisassembleVs(&out, &info, code, &cb, dump, chip); break;
            case CoreShaderType::Pixel: result = DisassemblePs(&out, &info, code, &cb, dump, chip); break;
            case CoreShaderType::Compute: result = DisassembleCs(&out, &info, code, &cb, dump, chip); break;
            default: result = DisassembleGs(&out, &info, code, &cb, dump, chip); break;
        }
        // With the return code in the text, a changed result shows up even when the listing is the
        // same.
        out += "=== result " + std::to_string(result) + "\n";
    }
    return out;
}

} // namespace tevcl::test
