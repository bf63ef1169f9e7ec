// Malformed input must be refused cleanly: no crash, no read outside the input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sc/il/ILTextTranslator.h"
#include "sc/il/ILTokens.h"

namespace tevcl::il {
namespace {

// A fixed-seed generator, so a failure repeats.
struct Lcg {
    // Unsigned arithmetic wraps modulo 2^64, so overflow is well defined and one seed gives one
    // sequence.
    uint64_t state;
    // Returns the upper 31 bits of the new state. The low bits of such a generator repeat after
    // short periods, which would show because callers reduce the result modulo small numbers.
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
};

// The write callback stores the output size through bytes, so whatever the caller put there
// survives if no write happens. The text is passed with its length alone and needs no terminator.
int Translate(const char* text, size_t length, size_t* bytes) {
    ILTextCallbacks cb;
    cb.user = bytes;
    cb.allocate = [](void*, size_t n) { return std::malloc(n); };
    cb.release = [](void*, void* p) { std::free(p); };
    cb.print = [](void*, const char* t) { return static_cast<int>(std::strlen(t)); };
    cb.write = [](void* user, const void*, size_t n) {
        *static_cast<size_t*>(user) = n;
        return 0;
    };
    ILTextSource source{text, length};
    return TranslateILText(&source, &cb);
}

TEST(ILRobustness, TranslatorSurvivesMutatedText) {
    const std::string base =
        "il_ps_2_0\ndcl_input_interp(linear) v0\ndcl_resource_id(0)_type(2d)_fmtx(float)\n"
        "sample_resource(0)_sampler(0)_aoffimmi(1,2,3) r0.xy_w, v0.xyxx_abs\n"
        "mad_sat r1, r0_neg(rg), cb0[a0.x+2], c[r2.y+1][3]\ndef c0, 1, .5, 0x10, -2e3\n"
        "ifc_relop(lt) r1.x, r0.y\n; comment\nendif\ndclpi_x(*)_y(-) v1\nend\n";
    const char alphabet[] = "_.,[]()+-;\n xyzw01rgba9aLsr0c[cb_x2(";
    Lcg rng{42};
    for (int round = 0; round < 3000; ++round) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(rng.Next() % 8);
        for (int e = 0; e < edits; ++e) {
            // The modulo needs a non-empty text, which the refill after each edit guarantees.
            const size_t at = rng.Next() % text.size();
            switch (rng.Next() % 3) {
                case 0: text[at] = alphabet[rng.Next() % (sizeof alphabet - 1)]; break;
                // An erase near the end removes only what is left, so the count of 1 to 6 needs no
                // clamping.
                case 1: text.erase(at, 1 + rng.Next() % 6); break;
                // The inserted byte may have any value, including zero, which ends the text early.
                case 2: text.insert(at, 1, static_cast<char>(rng.Next() & 0xFF)); break;
            }
            if (text.empty()) text = "x";
        }
        // an exactly sized copy without terminator
        std::unique_ptr<char[]> copy(new char[text.size()]);
        std::memcpy(copy.get(), text.data(), text.size());
        // Starts at 1, which is no multiple of 4, so the check below also fails when write was
        // never called.
        size_t bytes = 1;
        const int r = Translate(copy.get(), text.size(), &bytes);
        EXPECT_TRUE(r == 0 || r == 1);
        EXPECT_EQ(bytes % 4, 0u);
    }
}

TEST(ILRobustness, TranslatorSurvivesRandomBytes) {
    Lcg rng{7};
    for (int round = 0; round < 2000; ++round) {
        // The length can be 0, so empty text is covered too.
        const size_t n = rng.Next() % 200;
        std::unique_ptr<char[]> text(new char[n + 1]);
        for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(rng.Next() & 0xFF);
        size_t bytes = 0;
        const int r = Translate(text.get(), n, &bytes);
        EXPECT_TRUE(r == 0 || r == 1);
    }
}

TEST(ILRobustness, SizingSurvivesRandomStreams) {
    Lcg rng{99};
    for (int round = 0; round < 5000; ++round) {
        const uint32_t n = 1 + rng.Next() % 24;
        std::unique_ptr<uint32_t[]> s(new uint32_t[n]);
        for (uint32_t i = 0; i < n; ++i) {
            // mostly small opcodes and register-like tokens, so deep paths are taken
            const uint32_t pick = rng.Next();
            // Odd picks give opcode numbers 0 to 249 plus high flag bits. Even picks fill bits 16
            // to 26 and keep the register number within 0 to 15.
            s[i] = (pick & 1) ? (rng.Next() % 250) | (rng.Next() & 0xE0000000u)
                              : (rng.Next() & 0x07FF0000u) | (rng.Next() & 0xF);
        }
        uint32_t pos = 0;
        while (pos < n) {
            ILInstructionSize size;
            // A refused instruction has no usable size, so the walk stops there and the next round
            // starts.
            if (MeasureILInstruction(s.get(), n, pos, &size) != ILSizeStatus::Ok) break;
            // A size of zero would leave pos where it is and loop forever.
            ASSERT_GT(size.tokens, 0u);
            // The sum is taken in 64 bits, so a huge size cannot wrap around and pass as small.
            ASSERT_LE(uint64_t{pos} + size.tokens, n);
            pos += size.tokens;
        }
    }
}

} // namespace
} // namespace tevcl::il
