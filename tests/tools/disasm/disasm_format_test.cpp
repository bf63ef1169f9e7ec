// The listing formatted in place: random programs through every printer give the text the
// disassembler printed when it formatted each field with the C library (a golden corpus
// made then), and the formatter agrees with vsnprintf on every form the printers use.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/tools/disasm/RandomPrograms.h"
#include "tools/disasm/TextFormat.h"

namespace {

using tevcl::disasm::FormatText;

std::string Fast(size_t size, const char* format, ...) {
    std::string out(size + 1, '\x7f');
    va_list args;
    va_start(args, format);
    const int n = FormatText(out.data(), size, format, args);
    va_end(args);
    return std::to_string(n) + ":" + (size != 0 ? std::string(out.c_str()) : std::string()) + ":" + out.substr(size);
}

std::string Libc(size_t size, const char* format, ...) {
    std::string out(size + 1, '\x7f');
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out.data(), size, format, args);
    va_end(args);
    return std::to_string(n) + ":" + (size != 0 ? std::string(out.c_str()) : std::string()) + ":" + out.substr(size);
}

TEST(DisasmFormat, AgreesWithTheCLibrary) {
    for (size_t size : {0u, 1u, 4u, 9u, 256u}) {
        EXPECT_EQ(Fast(size, "%s%02d NOP ", "    ", 7), Libc(size, "%s%02d NOP ", "    ", 7)) << size;
        EXPECT_EQ(Fast(size, "%02d|%02d|%3d|%3d", 123, -4, -7, 12345),
                  Libc(size, "%02d|%02d|%3d|%3d", 123, -4, -7, 12345));
        EXPECT_EQ(Fast(size, "%-10s |%-3s|%5s", "MUL", "LONGER", "ab"),
                  Libc(size, "%-10s |%-3s|%5s", "MUL", "LONGER", "ab"));
        EXPECT_EQ(Fast(size, "0x%08X %X %x %u", 0xBEEFu, 0u, 0xABCDEFu, 4294967295u),
                  Libc(size, "0x%08X %X %x %u", 0xBEEFu, 0u, 0xABCDEFu, 4294967295u));
        EXPECT_EQ(Fast(size, "%c: %c%c %%", 'x', '0', '_'), Libc(size, "%c: %c%c %%", 'x', '0', '_'));
        EXPECT_EQ(Fast(size, "%lld %ld %d %i", -9223372036854775807LL - 1, 1234567890123L, -2147483647 - 1, 42),
                  Libc(size, "%lld %ld %d %i", -9223372036854775807LL - 1, 1234567890123L, -2147483647 - 1, 42));
        // Forms left to the C library, one conversion at a time.
        EXPECT_EQ(Fast(size, "LOD(%6f) %1.1f %+d %.3s %*d %e", -2.5, 0.5, 3, "abcdef", 5, 9, 1e-7),
                  Libc(size, "LOD(%6f) %1.1f %+d %.3s %*d %e", -2.5, 0.5, 3, "abcdef", 5, 9, 1e-7));
        EXPECT_EQ(Fast(size, "%s|%5s", static_cast<const char*>(nullptr), "x"),
                  Libc(size, "%s|%5s", static_cast<const char*>(nullptr), "x"));
    }
    const std::string longText(300, 'a');
    EXPECT_EQ(Fast(256, "%s!", longText.c_str()), Libc(256, "%s!", longText.c_str()));
}

TEST(DisasmFormat, RandomProgramsMatchTheGoldenCorpus) {
    std::ifstream in(TEVCL_FIXTURES "/disasm/random_words.txt", std::ios::binary);
    const std::string golden{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(golden.size(), 100000u);
    const std::string now = tevcl::test::RandomListings(160);
    ASSERT_EQ(now.size(), golden.size());
    // Compared program by program, so that a difference names its program.
    size_t at = 0;
    while (at < golden.size()) {
        size_t next = golden.find("=== program ", at + 1);
        if (next == std::string::npos) next = golden.size();
        ASSERT_EQ(now.substr(at, next - at), golden.substr(at, next - at));
        at = next;
    }
    // The formatting the text had before, through the C library, agrees as well.
    tevcl::disasm::SetLibcFormattingForTests(true);
    const std::string libc = tevcl::test::RandomListings(160);
    tevcl::disasm::SetLibcFormattingForTests(false);
    EXPECT_TRUE(libc == golden);
}

} // namespace
