/*
 * Checks how the length of one IL instruction is measured from its tokens, and how register
 * modifier and version tokens are packed. One test walks a generated stream from instruction to
 * instruction, each measured size giving the next start. A table then pins down single layouts and
 * cuts them short, and another test feeds in input that must be refused with a particular status.
 * The last test reads and builds tokens directly, without the measuring function. Tests share no
 * mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sc/il/ILOpcodeTable.h"
#include "sc/il/ILTokens.h"
#include "sc/il/il_stream_builder.h"

namespace tevcl::il {
namespace {

using test_support::BuildEveryOpcodeStream;
using test_support::StreamBuilder;

constexpr uint32_t Reg(ILRegType type, uint32_t number) { return MakeILRegisterToken(type, number); }
// Set in a register token, this bit makes the next token that operand's modifier, so the operand
// takes two tokens instead of one.
constexpr uint32_t kMod = kILRegModifierFollows;

TEST(ILInstructionSize, EveryOpcodeInItsLayoutWalksExactlyToTheEnd) {
    const StreamBuilder b = BuildEveryOpcodeStream();
    // an exactly sized heap copy, so a read past the end is caught
    const uint32_t n = static_cast<uint32_t>(b.tokens.size());
    std::unique_ptr<uint32_t[]> stream(new uint32_t[n]);
    std::copy(b.tokens.begin(), b.tokens.end(), stream.get());

    std::vector<uint32_t> visited;
    // The first instruction starts at token 2; the two tokens ahead of it are not instructions and
    // must not be measured.
    uint32_t pos = 2;
    while (pos < n) {
        ILInstructionSize size;
        // A fatal check is needed here because the loop advances by size.tokens, which means
        // nothing after a failed measurement.
        ASSERT_EQ(MeasureILInstruction(stream.get(), n, pos, &size), ILSizeStatus::Ok)
            << "at token " << pos << " opcode " << (stream[pos] & 0xFFFF);
        visited.push_back(pos);
        pos += size.tokens;
    }
    // The loop also ends when the last size is too large, so only equality shows that the final
    // instruction was measured exactly.
    EXPECT_EQ(pos, n);
    // Reaching the end is not enough: one size too long and a later one too short could cancel
    // out. Comparing the starts exposes that.
    EXPECT_EQ(visited, b.starts);
}

struct SizeCase {
    const char* what;
    std::vector<uint32_t> tokens; // one instruction
    uint32_t expected;
    // Expected to be true when an operand, even one nested in a relative address, is a Const or
    // IntConst register. Bool, Literal and ConstBuffer registers leave it false in these cases.
    bool constantRegister;
};

TEST(ILInstructionSize, TokenLayoutCases) {
    const uint32_t r0 = Reg(ILRegType::Temp, 0);
    // The expected size counts the opcode token, any tokens announced by its high bits, then
    // operands with their extra tokens. For lds_read_xchg that is opcode, destination, source,
    // modifier and source, so 5. For getlod, 0xE0000000 sets bits 29 to 31 and adds three tokens:
    // 1 + 3 + 2 = 6.
    const SizeCase cases[] = {
        {"sample_b: destination and two sources", {137, r0, r0, r0}, 4, false},
        {"lds_read_xchg: destination and two sources", {239, r0, r0 | kMod, 0x3210, r0}, 5, false},
        {"breakc: two sources", {7 | 0x50000, r0, r0}, 3, false},
        {"continuec: two sources", {17, r0, r0}, 3, false},
        {"dclarray: two sources", {20, r0, r0}, 3, false},
        {"resinfo: modifiers as bits 29-31 say, destination, source",
         // clang-format off
       {135 | kILPrimaryModifierFollows, 0x5, r0, r0}, 4, false},
      {"resinfo without modifier token", {135, r0, r0}, 3, false},
      {"def: destination and four values", {28, Reg(ILRegType::Const, 0), 1, 2, 3, 4}, 6, true},
      {"defb: destination and one value", {29, Reg(ILRegType::Bool, 0), 1}, 3, false},
      {"dcl_literal", {121, Reg(ILRegType::Literal, 0), 1, 2, 3, 4}, 6, false},
      {"thread count 1", {210 | (1u << 16), 64}, 2, false},
      {"thread count 2", {210 | (2u << 16), 64, 2}, 3, false},
      {"thread count 0 keeps one value", {210, 64}, 2, false},
      {"comment of 2 text tokens", {15, 2, 0x61, 0}, 4, false},
      {"comment count uses bits 0-15", {15, 0xABCD0001u, 0}, 3, false},
      {"immediate constant buffer", {118 | kILImmediateConstBuffer, 2, 7, 8}, 4, false},
      {"constant buffer declaration", {118, Reg(ILRegType::ConstBuffer, 0) | kILRegImmediateFollows, 16},
         // clang-format on
         3,
         false},
        {"dcl_output keeps bits 29-31 as control", {125 | 0xE0000000u, Reg(ILRegType::DeclaredOutput, 0)}, 2, false},
        {"dcl_resource: one format token", {128 | 0x80000000u, 0xB6D00000u}, 2, false},
        {"call: label", {8, 5}, 2, false},
        {"callnz: condition and label", {9, r0, 5}, 3, false},
        {"integer constant source", {71, r0, Reg(ILRegType::IntConst, 3)}, 3, true},
        {"constant register inside a relative operand",
         {71, r0, r0 | kILRegRelativeAddressOperand, Reg(ILRegType::Const, 1)},
         4,
         true},
        {"destination dimension of a declared input",
         {71, Reg(ILRegType::DeclaredInput, 0) | kILRegDimension, 1, r0},
         4,
         false},
        {"destination dimension of another type is not counted", {71, r0 | kILRegDimension, r0}, 3, false},
        // bit 29 announces an address-offset token on the sampling and load opcodes only
        {"bit 29 on mov announces nothing", {71 | kILAddressOffsetFollows, r0, r0}, 3, false},
        {"bit 29 on resinfo announces nothing", {135 | kILAddressOffsetFollows, r0, r0}, 3, false},
        {"sample: the address-offset token", {136 | kILAddressOffsetFollows, 0x10203, r0, r0}, 4, false},
        {"getlod: three modifier tokens", {201 | 0xE0000000u, 1, 2, 3, r0, r0}, 6, false},
        {"constant buffer declaration: bit 29 announces nothing",
         {118 | kILAddressOffsetFollows, Reg(ILRegType::ConstBuffer, 0) | kILRegImmediateFollows, 16},
         3,
         false},
        // the address operand of a destination has its dimension token whatever its type
        {"destination address operand with a dimension",
         {71, r0 | kILRegRelativeAddressOperand, Reg(ILRegType::Temp, 1) | kILRegDimension, 5, r0},
         5,
         false},
        {"destination address operand with a dimension and a relative mode: no token",
         {71, r0 | kILRegRelativeAddressOperand, Reg(ILRegType::Temp, 1) | kILRegDimension | kILRegRelativeIndexToken,
          r0},
         4,
         false},
        {"source address operand: no dimension token",
         {71, r0, r0 | kILRegRelativeAddressOperand, Reg(ILRegType::Temp, 1) | kILRegDimension},
         4,
         false},
        // bits 30 and 31 of a thread count announce modifier tokens like anywhere else
        {"thread count with two modifier tokens", {210 | (2u << 16) | 0xC0000000u, 7, 8, 64, 2}, 5, false},
    };
    for (const SizeCase& c : cases) {
        const uint32_t n = static_cast<uint32_t>(c.tokens.size());
        std::unique_ptr<uint32_t[]> s(new uint32_t[n]);
        std::copy(c.tokens.begin(), c.tokens.end(), s.get());
        ILInstructionSize size;
        ASSERT_EQ(MeasureILInstruction(s.get(), n, 0, &size), ILSizeStatus::Ok) << c.what;
        EXPECT_EQ(size.tokens, c.expected) << c.what;
        EXPECT_EQ(size.constantRegister, c.constantRegister) << c.what;
        // every shorter stream is refused as truncated, without reading past its end
        for (uint32_t cut = 1; cut < n; ++cut) {
            // A fresh allocation of exactly the cut length puts the missing tokens outside the
            // buffer, where a memory checker can notice a read.
            std::unique_ptr<uint32_t[]> t(new uint32_t[cut]);
            std::copy(c.tokens.begin(), c.tokens.begin() + cut, t.get());
            EXPECT_EQ(MeasureILInstruction(t.get(), cut, 0, &size), ILSizeStatus::Truncated)
                << c.what << " cut to " << cut;
        }
    }
}

TEST(ILInstructionSize, RefusesUnknownOpcodesBadModesAndOverlongCounts) {
    ILInstructionSize size;
    const uint32_t unknown[] = {241};
    EXPECT_EQ(MeasureILInstruction(unknown, 1, 0, &size), ILSizeStatus::UnknownOpcode);
    // the opcode is the 16-bit field: 0x100 | 71 is not MOV
    const uint32_t wide[] = {0x100 | 71, 0, 0};
    EXPECT_EQ(MeasureILInstruction(wide, 3, 0, &size), ILSizeStatus::UnknownOpcode);
    // Sets both bits of the field at bits 23 and 24, giving mode 3. The stream holds more tokens
    // than a plain mov needs, so the refusal comes from the mode and not from a shortage.
    const uint32_t mode3[] = {71, Reg(ILRegType::Temp, 0) | (3u << 23), 0, 0};
    EXPECT_EQ(MeasureILInstruction(mode3, 4, 0, &size), ILSizeStatus::Malformed);
    // The count claims 65535 text tokens, so the instruction would need 65537 tokens where 3
    // exist.
    const uint32_t comment[] = {15, 0xFFFF, 0};
    EXPECT_EQ(MeasureILInstruction(comment, 3, 0, &size), ILSizeStatus::Truncated);
    // An immediate buffer takes 2 tokens plus its count. In 32 bits, 2 + 0xFFFFFFFF wraps to 1,
    // which would seem to fit in 3 tokens, so the bounds check must not rely on that sum.
    const uint32_t icb[] = {118 | kILImmediateConstBuffer, 0xFFFFFFFFu, 0};
    EXPECT_EQ(MeasureILInstruction(icb, 3, 0, &size), ILSizeStatus::Truncated);
    // a thread count takes one to three values; a larger count is refused whatever follows
    const uint32_t threads[] = {210 | (0x3FFFu << 16), 1, 2};
    EXPECT_EQ(MeasureILInstruction(threads, 3, 0, &size), ILSizeStatus::Malformed);
    // Starting exactly at the end of the stream leaves no opcode token to read, and this counts as
    // truncation.
    EXPECT_EQ(MeasureILInstruction(threads, 3, 3, &size), ILSizeStatus::Truncated);
    // All four values are present, so only the count itself can cause the refusal. Three is the
    // largest accepted count.
    const uint32_t four[] = {210 | (4u << 16), 1, 2, 3, 4};
    EXPECT_EQ(MeasureILInstruction(four, 5, 0, &size), ILSizeStatus::Malformed);
}

TEST(ILTokenDecoding, ModifierTokenAccessors) {
    // With no modifier token, components have mode 1, the swizzle is the identity and nothing is
    // negated. The array has one element, so the accessors must test the modifier bit before
    // reading a second token. Channel 4 is out of range and gives -1.
    const uint32_t noMod[] = {Reg(ILRegType::Temp, 0)};
    EXPECT_EQ(GetILDstComponentMode(noMod, 2), 1u);
    EXPECT_EQ(GetILSrcSwizzleChannel(noMod, 3), 3);
    EXPECT_EQ(GetILSrcSwizzleChannel(noMod, 4), -1);
    EXPECT_EQ(GetILSrcNegateBits(noMod), 0u);
    EXPECT_FALSE(HasILDstConstantChannel(noMod));
    // Each component has two bits, lowest first. The value is 0xD1, or 11 01 00 01 in binary, so
    // components 0 to 3 have modes 1, 0, 1 and 3. Component 5 does not exist and reads as the
    // default 1.
    const uint32_t dst[] = {Reg(ILRegType::Temp, 0) | kMod, 0x11 | (3u << 6)};
    EXPECT_EQ(GetILDstComponentMode(dst, 1), 0u);
    EXPECT_EQ(GetILDstComponentMode(dst, 3), 3u);
    EXPECT_EQ(GetILDstComponentMode(dst, 5), 1u);
    EXPECT_TRUE(HasILDstConstantChannel(dst));
    // Each channel has four bits, lowest first, with the selector below a negate bit. Channel 0
    // holds 8: selector 0 with negate set, hence swizzle 0 and negate bits 0x8. Channel 3 holds 3,
    // a plain selector.
    const uint32_t src[] = {Reg(ILRegType::Temp, 0) | kMod, 0x3218};
    EXPECT_EQ(GetILSrcSwizzleChannel(src, 0), 0);
    EXPECT_EQ(GetILSrcSwizzleChannel(src, 3), 3);
    EXPECT_EQ(GetILSrcNegateBits(src), 0x8u);
    // Major version 2 lands at bit 8 as 0x200 and the pixel shader type at bit 16 as 0x10000. The
    // two flags in the next check add 0x03000000 and leave those fields unchanged.
    EXPECT_EQ(MakeILVersionToken(2, 0, ILShaderType::Pixel), 0x00010200u);
    EXPECT_EQ(MakeILVersionToken(2, 0, ILShaderType::Pixel) | kILVersionRT | kILVersionMP, 0x03010200u);
}

} // namespace
} // namespace tevcl::il
