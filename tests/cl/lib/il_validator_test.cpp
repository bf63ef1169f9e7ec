/*
 * Checks ValidateILBinary with hand-written token streams, a translated fixture program and a
 * stream that holds one instance of every opcode. A stream is two header tokens followed by
 * instructions, and a check looks at the result (0 accepted, 1 refused, 2 walked to the end but
 * with an unsupported opcode) and often at the text from LastDriverMessage. That text is state
 * shared between calls, so it is set to "No Error" before a test relies on it. Streams are handed
 * over as heap blocks of their exact size, at aligned and unaligned addresses, so the walk must
 * stay inside the byte count it is given.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sc/il/ILTextTranslator.h"
#include "sc/il/ILTokens.h"
#include "sc/il/TranslateIL.h"
#include "sc/il/il_stream_builder.h"
#include "src/cl/lib/ErrorState.h"
#include "src/cl/lib/ILValidator.h"

namespace tevcl {
namespace {

using il::ILRegType;
using il::MakeILRegisterToken;

constexpr uint32_t kHeader0 = 0;
constexpr uint32_t kHeader1 = 0x00010200;
constexpr uint32_t kR0 = MakeILRegisterToken(ILRegType::Temp, 0);
constexpr uint32_t kC0 = MakeILRegisterToken(ILRegType::Const, 0);
constexpr uint32_t kI1 = MakeILRegisterToken(ILRegType::IntConst, 1);

// Validates an exactly sized heap copy, so that a read past the end is caught.
uint32_t Validate(uint32_t machine, const std::vector<uint32_t>& tokens, size_t extraBytes = 0) {
    // extraBytes adds a tail that is no whole token: four tokens with extraBytes 3 give 19 bytes.
    const size_t bytes = tokens.size() * 4 + extraBytes;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes]);
    // The tokens then overwrite all but the tail, which keeps 0xEE. A tail wrongly read as a token
    // would therefore not pass for a harmless zero.
    std::memset(copy.get(), 0xEE, bytes);
    std::memcpy(copy.get(), tokens.data(), tokens.size() * 4);
    return ValidateILBinary(machine, static_cast<uint32_t>(bytes), copy.get());
}

// The same stream one byte past an aligned address, where it cannot be read in place.
uint32_t ValidateUnaligned(uint32_t machine, const std::vector<uint32_t>& tokens) {
    const size_t bytes = tokens.size() * 4;
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes + 1]);
    std::memcpy(block.get() + 1, tokens.data(), bytes);
    return ValidateILBinary(machine, static_cast<uint32_t>(bytes), block.get() + 1);
}

struct Case {
    const char* what;
    uint32_t machine;
    std::vector<uint32_t> body; // after the two header tokens
    uint32_t result;
    const char* message; // LastDriverMessage afterwards
};

// On sample, bit 29 puts one extra token before the destination. In {136 | bit 29, kR0, kR0} the
// first kR0 is taken as that token and the second as the destination, so the source is missing and
// the stream is malformed. On mov the same bit adds nothing, and the three tokens are complete.
// That row also shows that a stream may stop without opcode 40.
TEST(ILValidator, ResultsAndMessages) {
    // A thread count sits above bit 16 of the opcode token: 210 | (3u << 16) is followed by three
    // values, while a count of four is refused even though four values are present. The machine
    // decides too: opcode 66 is refused on machine 0 but gives only the unsupported result on
    // machine 4.
    const Case cases[] = {
        {"header only", 0, {}, 0, "No Error"},
        {"mov and end", 0, {71, kR0, kR0, 40}, 0, "No Error"},
        {"def is unsupported", 0, {28, kR0, 1, 2, 3, 4, 40}, 2, "Unsupported opcode"},
        {"def of a float constant register",
         0,
         {28, kC0, 1, 2, 3, 4, 40},
         1,
         "Fatal Error: Non constant buffer constant detected\n"},
        // clang-format off
      {"opcode 209 on machine 3", 3, {209, kR0, 40}, 1, "Unsupported opcode for architecture"},
      {"opcode 209 on machine 11", 11, {209, kR0, 40}, 0, "No Error"},
      {"opcode 66 on machine 0", 0, {66, kR0, kR0}, 1, "Unsupported opcode for architecture"},
      {"opcode 66 on machine 4", 4, {66, kR0, kR0, 40}, 2, "Unsupported opcode"},
      {"opcode 241", 0, {241}, 1, "Unknown opcode in IL Binary"},
      {"opcode field is 16 bits", 0, {0x100 | 71, kR0, kR0}, 1, "Unknown opcode in IL Binary"},
        // clang-format on
        {"integer constant source", 0, {71, kR0, kI1, 40}, 1, "Fatal Error: Non constant buffer constant detected\n"},
        // clang-format off
      {"IL_OP_UNKNOWN refuses and keeps the message", 0, {0, 40}, 1, "No Error"},
      {"IL_OP_PRECOMP refuses after the unsupported message", 0, {79, 1, 40}, 1, "Unsupported opcode"},
      {"truncated instruction", 0, {3, kR0, kR0}, 1, "Malformed IL Binary"},
      {"truncated modifier token", 0, {71, kR0, kR0 | (1u << 22)}, 1, "Malformed IL Binary"},
      {"overlong comment count", 0, {15, 100, 0x61}, 1, "Malformed IL Binary"},
      {"overlong immediate constant buffer", 0, {118 | 0x80000000u, 0xFFFFFFFFu}, 1, "Malformed IL Binary"},
      {"relative mode 3", 0, {71, kR0, kR0 | (3u << 23), 0, 40}, 1, "Malformed IL Binary"},
      {"sample_b reads destination and two sources", 0, {137, kR0, kR0, kR0, 40}, 2, "Unsupported opcode"},
      {"breakc reads two sources", 0, {113, 7, kR0, kR0, 42, 40}, 0, "No Error"},
      {"dcl_num_thread_per_group with three values", 4, {210 | (3u << 16), 8, 8, 1, 40}, 0, "No Error"},
      {"comment text is skipped", 0, {15, 1, 0x00000002, 40}, 0, "No Error"},
      {"bit 29 on mov announces no token", 0, {71 | 0x20000000u, kR0, kR0}, 0, "No Error"},
      {"bit 29 on sample announces the address-offset token", 0, {136 | 0x20000000u, 0x10203, kR0, kR0, 40}, 0, "No Error"},
      {"sample without its address-offset token", 0, {136 | 0x20000000u, kR0, kR0}, 1, "Malformed IL Binary"},
      {"a thread count of four", 4, {210 | (4u << 16), 1, 2, 3, 4, 40}, 1, "Malformed IL Binary"},
        // clang-format on
    };
    for (const Case& c : cases) {
        // An accepted stream leaves the message as it was, and so does the refusal of
        // IL_OP_UNKNOWN. Without this reset such a row would see the text of the row before it.
        SetLastDriverMessage("No Error");
        std::vector<uint32_t> tokens{kHeader0, kHeader1};
        tokens.insert(tokens.end(), c.body.begin(), c.body.end());
        EXPECT_EQ(Validate(c.machine, tokens), c.result) << c.what;
        EXPECT_STREQ(LastDriverMessage(), c.message) << c.what;
        // Reset again, so that the unaligned run must produce the message itself and cannot pass
        // on what the aligned run left.
        SetLastDriverMessage("No Error");
        EXPECT_EQ(ValidateUnaligned(c.machine, tokens), c.result) << c.what << " (unaligned)";
        EXPECT_STREQ(LastDriverMessage(), c.message) << c.what << " (unaligned)";
    }
}

TEST(ILValidator, ShortStreamsAndOddSizes) {
    SetLastDriverMessage("No Error");
    EXPECT_EQ(ValidateILBinary(0, 0, nullptr), 0u);
    // Eight bytes are just the header, so there is no instruction to read and a null pointer is
    // accepted. Twelve bytes promise one token after the header, and null is then refused.
    EXPECT_EQ(ValidateILBinary(0, 8, nullptr), 0u);
    EXPECT_EQ(ValidateILBinary(0, 12, nullptr), 1u);
    // trailing bytes that make no whole token are not read as one
    EXPECT_EQ(Validate(0, {kHeader0, kHeader1, 75, 40}, 3), 0u);
    // an unaligned stream inside a larger block
    std::vector<uint8_t> block(1 + 16);
    const uint32_t t[] = {kHeader0, kHeader1, 75, 40};
    std::memcpy(block.data() + 1, t, 16);
    EXPECT_EQ(ValidateILBinary(0, 16, block.data() + 1), 0u);
}

// What the text translator writes, the validator walks.
TEST(ILValidator, AcceptsTranslatedPrograms) {
    std::ifstream in(std::string(TEVCL_FIXTURES) + "/il/pixel_kernel.il", std::ios::binary);
    ASSERT_TRUE(in) << "fixture il/pixel_kernel.il";
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> out;
    ASSERT_EQ(il::test_support::TranslateILBytes(text, &out), 1);
    SetLastDriverMessage("No Error");
    EXPECT_EQ(ValidateILBinary(0, static_cast<uint32_t>(out.size()), out.data()), 0u) << LastDriverMessage();
    // the instruction boundaries of the stream
    const uint32_t n = static_cast<uint32_t>(out.size() / 4);
    // Copied into a vector of uint32_t because MeasureILInstruction takes aligned tokens, while
    // the translator delivers bytes.
    std::vector<uint32_t> tokens(n);
    std::memcpy(tokens.data(), out.data(), n * 4);
    // Instructions start at token 2, after the header. Each step below adds the end of one
    // instruction, which is also the start of the next, so the last entry must be n.
    std::set<uint32_t> boundaries{2};
    for (uint32_t pos = 2; pos < n;) {
        il::ILInstructionSize size;
        // Must be an ASSERT: after a failed measurement the size could not be used to advance, and
        // the loop might not end.
        ASSERT_EQ(il::MeasureILInstruction(tokens.data(), n, pos, &size), il::ILSizeStatus::Ok) << pos;
        pos += size.tokens;
        boundaries.insert(pos);
    }
    EXPECT_EQ(*boundaries.rbegin(), n);
    EXPECT_GT(boundaries.size(), 10u) << "the fixture has instructions of several lengths";
    // a stream cut at a boundary is a shorter valid program; cut inside an
    // instruction it is refused, and never read past
    for (uint32_t cut = 3; cut < n; ++cut) {
        std::unique_ptr<uint8_t[]> part(new uint8_t[cut * 4]);
        std::memcpy(part.get(), out.data(), cut * 4);
        const uint32_t r = ValidateILBinary(0, cut * 4, part.get());
        EXPECT_EQ(r, boundaries.count(cut) != 0 ? kILValid : kILRefused) << "cut at token " << cut;
    }
}

TEST(ILValidator, WalksOneInstanceOfEveryOpcode) {
    const il::test_support::StreamBuilder b = il::test_support::BuildEveryOpcodeStream();
    SetLastDriverMessage("No Error");
    // machine 4 allows every opcode; the unsupported ones only warn
    EXPECT_EQ(Validate(4, b.tokens), 2u);
    EXPECT_STREQ(LastDriverMessage(), "Unsupported opcode");
    // without IL_OP_END and one more token, the last instruction is cut
    std::vector<uint32_t> shorter(b.tokens.begin(), b.tokens.begin() + b.starts.back());
    shorter.pop_back();
    // The unsupported opcodes met earlier in the walk no longer decide the result: the refusal
    // replaces both the 2 and its message.
    EXPECT_EQ(Validate(4, shorter), 1u);
    EXPECT_STREQ(LastDriverMessage(), "Malformed IL Binary");
    // IL_OP_UNKNOWN in front refuses the whole stream
    std::vector<uint32_t> unknown = b.tokens;
    unknown.insert(unknown.begin() + 2, 0);
    EXPECT_EQ(Validate(4, unknown), 1u);
}

TEST(ILValidator, MachineBits) {
    // Indexed by machine number. Machine 3 gives 2, machine 4 gives 4, machines 11 and 12 share 8,
    // and the others up to 14 give 1. This is why opcode 209 can be refused on machine 3 and
    // accepted on machine 11.
    const uint32_t expected[] = {1, 1, 1, 2, 4, 1, 1, 1, 1, 1, 1, 8, 8, 1, 1};
    for (uint32_t m = 0; m < 15; ++m) EXPECT_EQ(ILMachineBit(m), expected[m]) << m;
}

} // namespace
} // namespace tevcl
