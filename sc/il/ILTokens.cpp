/*
 * Decodes the modifier token of single operands and measures whole instructions in the token
 * stream. The operand helpers read operand[1] only when bit 22 of operand[0] announces it, and
 * otherwise answer with a default. Measuring finds the opcode's table row, then runs the shared
 * template walk over a bounds-checked source.
 */
#include "sc/il/ILTokens.h"

#include "sc/il/ILOpcodeTable.h"
#include "sc/il/ILTokenWalk.h"

namespace tevcl::il {

// Two bits per component, x lowest: 0x55 gives mode 1 for all four, the same answer as with no
// modifier token.
uint32_t GetILDstComponentMode(const uint32_t* operand, uint32_t component) {
    if ((operand[0] & kILRegModifierFollows) == 0 || component > 3) return 1;
    return (operand[1] >> (2 * component)) & 3u;
}

int32_t GetILSrcSwizzleChannel(const uint32_t* operand, uint32_t component) {
    if (component > 3) return -1;
    if ((operand[0] & kILRegModifierFollows) == 0) return static_cast<int32_t>(component);
    // Each component has four bits, and the mask 7 drops the top one, its negate bit. With 0x3210,
    // component 2 shifts by 8 and yields 2.
    return static_cast<int32_t>((operand[1] >> (4 * component)) & 7u);
}

uint32_t GetILSrcNegateBits(const uint32_t* operand) {
    if ((operand[0] & kILRegModifierFollows) == 0) return 0;
    return operand[1] & kILNegateBits;
}

bool HasILDstConstantChannel(const uint32_t* operand) {
    if ((operand[0] & kILRegModifierFollows) == 0) return false;
    for (uint32_t c = 0; c < 4; ++c)
        if (((operand[1] >> (2 * c)) & 3u) >= 2) return true;
    return false;
}

uint32_t ClearSourceNegates(uint32_t* operand) {
    if ((operand[0] & kILRegModifierFollows) != 0) operand[1] &= ~kILNegateBits;
    return 0;
}

bool SourceHasAbs(const uint32_t* operand) {
    return (operand[0] & kILRegModifierFollows) != 0 && (operand[1] & kILSrcAbs) != 0;
}

uint32_t ClearSourceAbs(uint32_t* operand) {
    if ((operand[0] & kILRegModifierFollows) != 0) operand[1] &= ~kILSrcAbs;
    return 0;
}

ILInstructionForm ILFormOf(const ILOpcodeInfo& row) { return {row.dsts, row.srcs, row.extras, row.layout}; }

namespace {

// A stream in memory with its length.
class ArraySource final : public ILTokenSource {
public:
    ArraySource(const uint32_t* stream, uint64_t count, uint64_t pos) : stream_(stream), count_(count), pos_(pos) {}
    bool Next(uint32_t* token) override {
        if (pos_ >= count_) return false;
        *token = stream_[pos_++];
        return true;
    }
    bool Skip(uint32_t n) override {
        // Compares by subtraction, which cannot wrap because pos_ never passes count_;
        // MeasureILInstruction starts it at most at count.
        if (count_ - pos_ < n) return false;
        pos_ += n;
        return true;
    }

private:
    const uint32_t* stream_;
    uint64_t count_;
    uint64_t pos_;
};

} // namespace

ILSizeStatus WalkILInstruction(uint32_t opTok, const ILInstructionForm& form, ILTokenSource& source,
                               ILInstructionShape* shape) {
    return walk::Walk(opTok, form, source, shape);
}

ILSizeStatus MeasureILInstruction(const uint32_t* stream, uint32_t count, uint32_t pos, ILInstructionSize* out) {
    *out = ILInstructionSize{};
    if (pos >= count) return ILSizeStatus::Truncated;
    const uint32_t opTok = stream[pos];
    const ILOpcodeInfo* row = FindILOpcode(opTok & kILOpcodeMask);
    if (row == nullptr) return ILSizeStatus::UnknownOpcode;
    // Starts after the opcode token, which the walk already counts as kept.
    ArraySource source(stream, count, uint64_t{pos} + 1);
    ILInstructionShape shape;
    // Passing the final class by its own type avoids a virtual call per token.
    const ILSizeStatus s = walk::Walk(opTok, ILFormOf(*row), source, &shape);
    if (s != ILSizeStatus::Ok) return s;
    out->tokens = shape.Length();
    out->constantRegister = shape.constantRegister;
    return ILSizeStatus::Ok;
}

} // namespace tevcl::il
