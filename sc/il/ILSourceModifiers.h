// Carrying an IL source operand's modifier token into an IR operand: the
// component selectors, and the negate and absolute-value flags. The IL-to-IR
// translation and the targets' condition builders share them.
#pragma once

#include <cstdint>

namespace sc {

class IRInst;

// An IL selector as an IR swizzle byte: 0-3 the component, 4 (constant 0.0)
// as 5, 5 (constant 1.0) as 6, and the two codes the token leaves unnamed, 6
// and 7, as y and x.
uint32_t ILSelectorToSwizzleByte(uint32_t ilSelector);

// Sets source operandIndex of inst from the IL source operand (its register
// token followed by its modifier token): the operand negates when all four
// negate bits are set, reads its absolute value with the abs bit, and byte c
// of its swizzle is the IL selector that byte c of *selectWord names (4 and
// above: not read). *selectWord is then the identity again.
void ApplyILSourceModifiers(uint32_t* selectWord, const uint32_t* ilSource, uint32_t operandIndex, IRInst* inst);

// Source 1 of inst takes the operand's IL selectors; the token's selectors
// become xyzw (negate bits kept) so a later ApplyILSourceModifiers does not
// apply them again.
void MoveILSwizzleToSource(uint32_t* ilSource, IRInst* inst);

} // namespace sc
