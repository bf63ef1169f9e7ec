#pragma once
// Operations that evaluate and rewrite single IR instructions, shared by the
// SSA optimiser, the peephole rules, the graph transforms and the targets:
// compare kinds, output modifiers and sign modifiers on constant values,
// canonical operand order, removal of unused sources, channel-mix
// instructions, pre-subtract expansion, and the in-place conversions of
// if-conversion. They reach a block only through BlockBase.

#include <cstdint>

namespace sc {

class CFGBase;
class Compiler;
class IRInst;

// Compare kinds of the IR (the stored kind of IR_CMP2, IR_CMP1D and
// IR_CMP1S is area word 0). 6 and 7 are the integer equal and not-equal
// kinds and appear only as stored kinds.
enum class CompareKind : uint32_t {
    Equal = 0,
    NotEqual = 1,
    Greater = 2,
    GreaterEqual = 3,
    Less = 4,
    LessEqual = 5,
    IntEqual = 6,
    IntNotEqual = 7,
    None = 8,
};

constexpr uint32_t Kind(CompareKind k) { return static_cast<uint32_t>(k); }

// The value number IdentityValueForOpcode gives when a position has none.
constexpr uint32_t kNoIdentityValue = 0x7FFFFFFD;

// ---- Compare kinds. ----
CompareKind CompareKindOfOpcode(const IRInst* inst);
// Stores the kind; only for IR_CMP2, IR_CMP1D and IR_CMP1S.
void SetCompareKind(IRInst* inst, CompareKind kind);
// The inverse relation (a swapped branch of an if): 0<->1, 2<->5, 3<->4,
// 6<->7; None stays None.
CompareKind InverseCompareKind(CompareKind kind);
// The instruction's compare kind applied to two floats; an unordered pair
// is false for every kind but NotEqual.
bool EvaluateCompare(const IRInst* inst, float a, float b);
// The float set opcode of a compare kind and whether the two sources swap.
struct SetOpcodeForm {
    uint32_t opcode;
    bool swapSources;
};
SetOpcodeForm SetOpcodeOfCompareKind(CompareKind kind);

// ---- Output modifiers on constant values (32-bit float bit patterns). ----
void SaturateConstant(uint32_t* out, const IRInst* inst, uint32_t value);
void ApplyOutputScale(uint32_t* out, const IRInst* inst, uint32_t value);
bool IsOutputScaleValue(uint32_t bits);
int32_t OutputScaleExponent(uint32_t bits);
// The same test on a double's bit pattern.
bool OutputScaleExponentDouble(uint64_t bits, int32_t* exponent);
// The factor of output-scale index i (-3..3); 1.0 outside.
float OutputScaleFactor(int32_t i);

// ---- Source modifiers on constant values (phis carry none). ----
void ApplyNegateToValue(uint32_t* out, const IRInst* inst, uint32_t k, uint32_t value);
void ApplyAbsToValue(uint32_t* out, const IRInst* inst, uint32_t k, uint32_t value);

// ---- Operand order and sources. ----
void SwapSourceOperands(IRInst* inst, uint32_t i, uint32_t j, Compiler* compiler);
// Moves constants to source 2 of commutative opcodes.
void CanonicalizeConstantSource(IRInst* inst, Compiler* compiler);
bool SourceIsZeroThroughMoves(const IRInst* inst, uint32_t k);
// The first source (1..inputs) whose ENC definition holds value in the
// component read by the first written channel; 0 when none.
uint32_t FindSourceReadingLiteralValue(const IRInst* inst, uint32_t value, uint32_t* channel);
// When source k reads a MIX and the instruction writes one channel: reads
// the MIX input directly and answers the selector to use.
uint32_t BypassMixSource(IRInst* inst, uint32_t k, Compiler* compiler);

// ---- Building and rewriting. ----
IRInst* NewMixInstruction(uint32_t count, uint32_t destMask, IRInst* source, CFGBase* graph, Compiler* compiler,
                          uint32_t constant);
void ExpandPreSubtract(IRInst* inst, Compiler* compiler);
IRInst* ClonePresubtractAfter(IRInst* inst, Compiler* compiler, bool withUseLists);
void ReplaceInstructionInPlace(IRInst* target, IRInst* source, Compiler* compiler);
void IdentityValueForOpcode(uint32_t* out, const IRInst* inst, uint32_t position, uint32_t value);
bool NegationsAllowFold(const IRInst* inst);
bool CanFoldSourceDefinition(IRInst* inst, Compiler* compiler);
void FoldLiteralSourcesIntoUser(IRInst* definition, IRInst* user, Compiler* compiler);
void SetCompareOpcodeVariant(IRInst* inst, uint32_t a, uint32_t b, uint32_t c, bool toSubtract, Compiler* compiler);
bool SwitchToAltOpcode(IRInst* inst, Compiler* compiler);
void ConvertCndToCmov(IRInst* inst, uint32_t k, Compiler* compiler);
void ConvertCompareToSet(IRInst* compare, Compiler* compiler);
// Turns a two-input phi into a select on channel c of the condition:
// CNDE_V (condition, input 2, input 1), which gives input 1 where the
// condition is non-zero; a known constant condition gives a move of the
// input the select would give.
void ConvertPhiToSelect(IRInst* phi, IRInst* condition, uint32_t c, Compiler* compiler);
void ReplaceWithSourceMove(IRInst* inst, uint32_t k, bool keepOtherUses, Compiler* compiler);

} // namespace sc
