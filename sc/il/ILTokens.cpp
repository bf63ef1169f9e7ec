#include "sc/il/ILTokens.h"

#include "sc/il/ILOpcodeTable.h"

namespace tevcl::il {

uint32_t GetILDstComponentMode(const uint32_t* operand, uint32_t component) {
    if ((operand[0] & kILRegModifierFollows) == 0 || component > 3) return 1;
    return (operand[1] >> (2 * component)) & 3u;
}

int32_t GetILSrcSwizzleChannel(const uint32_t* operand, uint32_t component) {
    if (component > 3) return -1;
    if ((operand[0] & kILRegModifierFollows) == 0) return static_cast<int32_t>(component);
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

namespace {

struct Cursor {
    const uint32_t* stream;
    uint64_t count;
    uint64_t pos;
    bool constantRegister = false;
};

enum class Part { Destination, Source, Nested, SecondDimension };

// One operand; `pos` moves past it. Only register tokens are read, each after a
// bounds check; the tokens merely counted are checked at the end of the instruction.
ILSizeStatus MeasureOperand(Cursor& c, Part part, bool destination) {
    if (c.pos >= c.count) return ILSizeStatus::Truncated;
    const uint32_t tok = c.stream[c.pos++];
    const uint32_t type = ILRegTypeOf(tok);
    if (type == static_cast<uint32_t>(ILRegType::Const) || type == static_cast<uint32_t>(ILRegType::IntConst))
        c.constantRegister = true;
    if (tok & kILRegModifierFollows) ++c.pos;
    const uint32_t mode = ILRelativeMode(tok);
    if (part != Part::Nested) {
        if (mode == 3) return ILSizeStatus::Malformed;
        if (mode == 1) ++c.pos;
        if (mode == 2) {
            ILSizeStatus s = MeasureOperand(c, Part::Nested, destination);
            if (s != ILSizeStatus::Ok) return s;
        }
    }
    if (destination && (tok & kILRegDimension) && type == static_cast<uint32_t>(ILRegType::DeclaredInput) &&
        (part != Part::Nested || mode == 0))
        ++c.pos;
    if (tok & kILRegImmediateFollows) ++c.pos;
    if (part == Part::Source && (tok & kILRegDimension)) return MeasureOperand(c, Part::SecondDimension, false);
    return c.pos <= c.count ? ILSizeStatus::Ok : ILSizeStatus::Truncated;
}

} // namespace

ILSizeStatus MeasureILInstruction(const uint32_t* stream, uint32_t count, uint32_t pos, ILInstructionSize* out) {
    *out = ILInstructionSize{};
    if (pos >= count) return ILSizeStatus::Truncated;
    const uint32_t opTok = stream[pos];
    const ILOpcodeInfo* row = FindILOpcode(opTok & kILOpcodeMask);
    if (row == nullptr) return ILSizeStatus::UnknownOpcode;

    Cursor c{stream, count, uint64_t{pos} + 1};
    uint64_t extras = row->extras;
    bool operands = true;
    switch (row->layout) {
        case ILLayout::Standard: c.pos += ((opTok >> 29) & 1u) + ((opTok >> 30) & 1u) + ((opTok >> 31) & 1u); break;
        case ILLayout::ControlHigh: break;
        case ILLayout::ConstBuffer:
            if (opTok & kILImmediateConstBuffer) {
                if (c.pos >= c.count) return ILSizeStatus::Truncated;
                c.pos += uint64_t{1} + stream[c.pos];
                operands = false;
                extras = 0;
            } else {
                c.pos += ((opTok >> 29) & 1u) + ((opTok >> 30) & 1u);
            }
            break;
        case ILLayout::Comment:
            if (c.pos >= c.count) return ILSizeStatus::Truncated;
            c.pos += uint64_t{1} + (stream[c.pos] & 0xFFFFu);
            operands = false;
            extras = 0;
            break;
        case ILLayout::ThreadCount: {
            const uint64_t n = (opTok >> 16) & 0x3FFFu;
            if (n > extras) extras = n;
            break;
        }
    }
    if (c.pos > c.count) return ILSizeStatus::Truncated;
    if (operands) {
        for (uint32_t i = 0; i < row->dsts; ++i) {
            ILSizeStatus s = MeasureOperand(c, Part::Destination, true);
            if (s != ILSizeStatus::Ok) return s;
        }
        for (uint32_t i = 0; i < row->srcs; ++i) {
            ILSizeStatus s = MeasureOperand(c, Part::Source, false);
            if (s != ILSizeStatus::Ok) return s;
        }
    }
    c.pos += extras;
    if (c.pos > c.count) return ILSizeStatus::Truncated;
    out->tokens = static_cast<uint32_t>(c.pos - pos);
    out->constantRegister = c.constantRegister;
    return ILSizeStatus::Ok;
}

} // namespace tevcl::il
