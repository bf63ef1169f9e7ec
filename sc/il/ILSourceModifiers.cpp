/*
 * Turns the modifier token of an IL source operand into swizzle bytes and negate and abs flags on
 * an IR operand. Both setters map selectors through ILSelectorToSwizzleByte. When a caller needs
 * the swizzle early, MoveILSwizzleToSource runs first and ApplyILSourceModifiers can still add the
 * flags later.
 */
#include "sc/il/ILSourceModifiers.h"

#include "sc/core/IRInst.h"
#include "sc/il/ILTokens.h"

namespace sc {

using namespace tevcl::il;

uint32_t ILSelectorToSwizzleByte(uint32_t ilSelector) {
    static constexpr uint8_t kBytes[8] = {0, 1, 2, 3, 5, 6, 1, 0};
    return kBytes[ilSelector & 7u];
}

namespace {
bool HasModifier(const uint32_t* operand) { return (operand[0] & kILRegModifierFollows) != 0; }
} // namespace

void ApplyILSourceModifiers(uint32_t* selectWord, const uint32_t* ilSource, uint32_t operandIndex, IRInst* inst) {
    uint32_t selectors[4] = {0, 1, 2, 3};
    if (HasModifier(ilSource)) {
        const uint32_t mod = ilSource[1];
        // Toggled, not set: an operand that already negates comes out positive.
        if ((mod & kILNegateBits) == kILNegateBits) inst->SetNeg(operandIndex, !inst->GetNeg(operandIndex));
        if ((mod & kILSrcAbs) != 0) inst->SetAbs(operandIndex, true);
        for (uint32_t c = 0; c < 4; ++c) selectors[c] = ILSelectorToSwizzleByte(mod >> (4 * c) & 7u);
    }
    const uint32_t pick = selectWord != nullptr ? *selectWord : kSwizzleIdentity;
    uint32_t swizzle = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        // Composes two swizzles: with selectors y, x, z, w a pick byte of 0 gives 1, and a pick
        // byte of 4 or more gives 4.
        const uint32_t from = pick >> (8 * c) & 0xFF;
        swizzle |= (from < 4 ? selectors[from] : 4u) << (8 * c);
    }
    inst->SetSwizzleWord(operandIndex, swizzle);
    if (selectWord != nullptr) *selectWord = kSwizzleIdentity;
}

void MoveILSwizzleToSource(uint32_t* ilSource, IRInst* inst) {
    uint32_t swizzle = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const int32_t sel = GetILSrcSwizzleChannel(ilSource, c);
        swizzle |= ILSelectorToSwizzleByte(static_cast<uint32_t>(sel)) << (8 * c);
    }
    inst->SetSwizzleWord(1, swizzle);
    if (HasModifier(ilSource)) ilSource[1] = (ilSource[1] & ~kILSwizzleBits) | kILIdentitySwizzle;
}

} // namespace sc
