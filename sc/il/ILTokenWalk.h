// The walk over one instruction's tokens, as a template over the token source: a source
// whose type is known (a stream in memory, the reader's slots) is read without a virtual
// call per token. WalkILInstruction (ILTokens.h) is its form for any source.
#pragma once

#include <cstdint>

#include "sc/il/ILTokens.h"

namespace tevcl::il::walk {

enum class Part { Destination, Source, SecondDimension, NestedOfDestination, NestedOfSource };

template <typename Source>
struct Walker {
    Source& source;
    ILInstructionShape& shape;

    bool Take() {
        uint32_t token;
        return TakeToken(&token);
    }
    bool TakeToken(uint32_t* token) {
        if (!source.Next(token)) return false;
        ++shape.kept;
        return true;
    }

    // One operand: register token, modifier token, then (destinations of a declared
    // input) the dimension token, the relative part and the immediate token. The
    // address-register operand of relative mode 2 has no relative part of its own;
    // inside a destination it has its dimension token when it has bit 25 and no
    // relative mode, whatever its register type.
    ILSizeStatus Operand(Part part) {
        uint32_t tok;
        if (!TakeToken(&tok)) return ILSizeStatus::Truncated;
        const uint32_t type = ILRegTypeOf(tok);
        if (type == static_cast<uint32_t>(ILRegType::Const) || type == static_cast<uint32_t>(ILRegType::IntConst))
            shape.constantRegister = true;
        if ((tok & kILRegModifierFollows) != 0 && !Take()) return ILSizeStatus::Truncated;
        const uint32_t mode = ILRelativeMode(tok);
        const bool dimension = (tok & kILRegDimension) != 0;
        if (part == Part::NestedOfDestination || part == Part::NestedOfSource) {
            if (part == Part::NestedOfDestination && dimension && mode == 0 && !Take()) return ILSizeStatus::Truncated;
        } else {
            if (mode == 3) return ILSizeStatus::Malformed;
            if (part == Part::Destination && dimension && type == static_cast<uint32_t>(ILRegType::DeclaredInput) &&
                !Take())
                return ILSizeStatus::Truncated;
            if (mode == 1 && !Take()) return ILSizeStatus::Truncated;
            if (mode == 2) {
                const ILSizeStatus s =
                    Operand(part == Part::Destination ? Part::NestedOfDestination : Part::NestedOfSource);
                if (s != ILSizeStatus::Ok) return s;
            }
        }
        if ((tok & kILRegImmediateFollows) != 0 && !Take()) return ILSizeStatus::Truncated;
        if (part == Part::Source && dimension) return Operand(Part::SecondDimension);
        return ILSizeStatus::Ok;
    }
};

// The opcode token's announced modifier tokens by layout.
inline uint32_t ModifierTokens(uint32_t opTok, ILLayout layout) {
    const uint32_t primary = opTok >> 31 & 1u;
    const uint32_t secondary = opTok >> 30 & 1u;
    switch (layout) {
        case ILLayout::Standard:
        case ILLayout::ThreadCount: return primary + secondary;
        case ILLayout::Sample: return primary + secondary + (opTok >> 29 & 1u);
        case ILLayout::ConstBuffer: return secondary; // bit 31 marks an immediate buffer
        case ILLayout::ControlHigh:
        case ILLayout::Comment: return 0;
    }
    return 0;
}

// The walk over any token source: the stream in memory is read without a virtual call
// per token.
template <typename Source>
ILSizeStatus Walk(uint32_t opTok, const ILInstructionForm& form, Source& source, ILInstructionShape* shape) {
    *shape = ILInstructionShape{};
    shape->kept = 1;
    Walker<Source> w{source, *shape};
    if (form.dsts > 1 || form.srcs > kILMaxSources) return ILSizeStatus::Malformed;

    if (form.layout == ILLayout::Comment ||
        (form.layout == ILLayout::ConstBuffer && (opTok & kILImmediateConstBuffer))) {
        uint32_t count;
        if (!w.TakeToken(&count)) return ILSizeStatus::Truncated;
        const uint32_t skipped = form.layout == ILLayout::Comment ? (count & 0xFFFFu) : count;
        if (!source.Skip(skipped)) return ILSizeStatus::Truncated;
        shape->skipped = skipped;
        shape->comment = form.layout == ILLayout::Comment;
        shape->immediateBuffer = !shape->comment;
        shape->operandsEnd = shape->kept;
        return ILSizeStatus::Ok;
    }

    uint32_t extras = form.extras;
    if (form.layout == ILLayout::ThreadCount) {
        const uint32_t n = opTok >> kILControlShift & 0x3FFFu;
        if (n > extras) extras = n;
        if (extras > kILMaxThreadCountTokens) return ILSizeStatus::Malformed;
    }
    shape->modifierTokens = ModifierTokens(opTok, form.layout);
    shape->addressOffset = form.layout == ILLayout::Sample && (opTok & kILAddressOffsetFollows) != 0;
    for (uint32_t i = 0; i < shape->modifierTokens; ++i)
        if (!w.Take()) return ILSizeStatus::Truncated;
    for (uint32_t i = 0; i < form.dsts + form.srcs; ++i) {
        shape->operand[shape->operandCount++] = shape->kept;
        const ILSizeStatus s = w.Operand(i < form.dsts ? Part::Destination : Part::Source);
        if (s != ILSizeStatus::Ok) return s;
    }
    shape->operandsEnd = shape->kept;
    for (uint32_t i = 0; i < extras; ++i)
        if (!w.Take()) return ILSizeStatus::Truncated;
    shape->extras = extras;
    return ILSizeStatus::Ok;
}

} // namespace tevcl::il::walk
