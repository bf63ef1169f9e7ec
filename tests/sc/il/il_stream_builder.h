// Test support: a stream holding one instance of every opcode 1..240 (IL_OP_PRECOMP
// aside) in the token layout, with operands of every shape, ended by IL_OP_END.
#pragma once

#include <cstdint>
#include <vector>

#include "sc/il/ILOpcodeTable.h"
#include "sc/il/ILTokens.h"

namespace tevcl::il::test_support {

constexpr uint32_t Reg(ILRegType type, uint32_t number) { return MakeILRegisterToken(type, number); }
constexpr uint32_t kMod = kILRegModifierFollows;

// Builds operands in the documented token order: register token, modifier token,
// relative part, immediate token (and the second register of a 2-D source).
struct StreamBuilder {
    std::vector<uint32_t> tokens{0, MakeILVersionToken(2, 0, ILShaderType::Pixel)};
    std::vector<uint32_t> starts;

    void Begin(uint32_t opTok) {
        starts.push_back(static_cast<uint32_t>(tokens.size()));
        tokens.push_back(opTok);
    }
    void Put(std::initializer_list<uint32_t> t) { tokens.insert(tokens.end(), t); }

    // Operand shapes, cycled to cover every part of the layout.
    void Operand(bool destination, uint32_t shape) {
        switch (shape % 6) {
            case 0: Put({Reg(ILRegType::Temp, 1)}); break;
            case 1: Put({Reg(ILRegType::Temp, 2) | kMod, 0x3210}); break;
            case 2: Put({Reg(ILRegType::Temp, 3) | kILRegRelativeIndexToken, 0x20000}); break;
            case 3: // an address-register operand with its own modifier and an immediate
                Put({Reg(ILRegType::Temp, 0) | kMod | kILRegRelativeAddressOperand | kILRegImmediateFollows, 0x55,
                     Reg(ILRegType::Temp, 7) | kMod, 0x0000, 12});
                break;
            case 4:
                if (destination) {
                    Put({Reg(ILRegType::DeclaredInput, 1) | kILRegDimension, 3});
                } else { // two-dimensional: the second register token with its own parts
                    Put({Reg(ILRegType::Temp, 4) | kILRegDimension | kMod, 0x3210,
                         Reg(ILRegType::Temp, 5) | kILRegImmediateFollows, 9});
                }
                break;
            case 5: Put({Reg(ILRegType::ConstBuffer, 0) | kILRegImmediateFollows, 4}); break;
        }
    }
};

inline StreamBuilder BuildEveryOpcodeStream() {
    StreamBuilder b;
    uint32_t shape = 0;
    for (uint32_t op = 1; op < kILOpcodeCount; ++op) {
        if (op == 79) continue; // refused by the validator, sized like any other
        const ILOpcodeInfo& row = kILOpcodeTable[op];
        switch (row.layout) {
            case ILLayout::Comment:
                b.Begin(op);
                b.Put({2, 0x64636261, 0});
                continue;
            case ILLayout::ThreadCount:
                // a primary modifier token, then the three values
                b.Begin(op | (3u << 16) | kILPrimaryModifierFollows);
                b.Put({0x1234, 8, 4, 2});
                continue;
            case ILLayout::ConstBuffer:
                b.Begin(op | kILImmediateConstBuffer);
                b.Put({3, 1, 2, 3});
                b.Begin(op | kILSecondaryModifierFollows);
                b.Put({0x77});
                b.Operand(false, 5);
                continue;
            case ILLayout::ControlHigh:
                b.Begin(op | 0xE0000000u); // control bits, no modifier tokens
                break;
            case ILLayout::Standard: {
                // announce one or two modifier tokens, or none
                const uint32_t flags = (op % 3 == 0)   ? kILPrimaryModifierFollows
                                       : (op % 3 == 1) ? kILPrimaryModifierFollows | kILSecondaryModifierFollows
                                                       : 0;
                b.Begin(op | flags);
                for (int i = __builtin_popcount(flags); i > 0; --i) b.Put({0x1234});
                break;
            }
            case ILLayout::Sample: {
                // one, two or three modifier tokens, the address offset among them in turn
                const uint32_t flags = (op % 3 == 0)   ? kILAddressOffsetFollows
                                       : (op % 3 == 1) ? kILPrimaryModifierFollows | kILAddressOffsetFollows
                                                       : 0xE0000000u;
                b.Begin(op | flags);
                for (int i = __builtin_popcount(flags); i > 0; --i) b.Put({0x1234});
                break;
            }
        }
        for (uint32_t i = 0; i < row.dsts; ++i) b.Operand(true, shape++);
        for (uint32_t i = 0; i < row.srcs; ++i) b.Operand(false, shape++);
        for (uint32_t i = 0; i < row.extras; ++i) b.Put({0x3F800000u});
    }
    b.Begin(ToU32(ILOpcode::IL_OP_END));

    return b;
}

} // namespace tevcl::il::test_support
