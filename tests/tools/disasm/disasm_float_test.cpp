/*
 * Checks how FormatFloatDigits turns raw float bits into text with a given number of significant
 * digits, in fixed or exponent form, and how it spells infinities and NaNs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tools/disasm/Disassembler.h"

namespace tevcl {
namespace {

// Copies the representation without converting the value, so the sign and every bit survive.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

TEST(DisasmFloat, TenDigitForms) {
    // Fixed values drop trailing zeros but keep one decimal, unless the integer part uses all ten
    // digits, as 1e9 does. 1e10 needs eleven and switches to exponent form, where zeros stay.
    const struct {
        uint32_t bits;
        const char* text;
    } cases[] = {
        // clang-format off
        {Bits(1.0f), "1.0"},
        {Bits(0.5f), "0.5"},
        {Bits(0.1f), "0.1000000015"},
        {Bits(0.0f), "0.0"},
        {Bits(-2.5f), "-2.5"},
        {Bits(1e9f), "1000000000"},
        {Bits(123.456f), "123.4560013"},
        {0x2D000000u, "7.275957614e-12"},  // 2^-37
        {Bits(1e10f), "1.000000000e10"},
        {Bits(1.5e-10f), "0.0000000001499999985"},  // e = 1 - N, still fixed
        {Bits(3e-5f), "0.00002999999924"},
        {0x7F800000u, "1.#INF"},
        {0xFF800000u, "-1.#INF"},
        {0x7FC00000u, "1.#QNAN"},
        {0x7F800001u, "1.#QNAN"},
        {0xFFC00000u, "1.#IND"},
        // clang-format on
    };
    for (const auto& c : cases) {
        char buffer[64];
        EXPECT_STREQ(FormatFloatDigits(c.bits, 10, buffer, sizeof buffer), c.text) << std::hex << c.bits;
    }
}

TEST(DisasmFloat, FewerDigits) {
    char buffer[64];
    // The single digit is already used, so no .0 follows.
    EXPECT_STREQ(FormatFloatDigits(Bits(2.0f), 1, buffer, sizeof buffer), "2");
    EXPECT_STREQ(FormatFloatDigits(Bits(0.25f), 3, buffer, sizeof buffer), "0.25");
    EXPECT_STREQ(FormatFloatDigits(Bits(12345.0f), 3, buffer, sizeof buffer), "1.23e4");
}

} // namespace
} // namespace tevcl
