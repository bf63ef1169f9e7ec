// The IL binary token stream: 32-bit little-endian tokens. Bit layouts of the
// version, opcode, register and modifier tokens, the IL register types, and the
// instruction sizing every consumer of a stream shares.
#pragma once

#include <cstdint>

#include "sc/il/ILOpcodes.h"

namespace tevcl::il {

// --- Version token (token 1) ---
enum class ILShaderType : uint32_t { Vertex = 0, Pixel = 1, Geometry = 2, Compute = 3 };
inline constexpr uint32_t kILVersionMP = 1u << 24;
inline constexpr uint32_t kILVersionRT = 1u << 25;
constexpr uint32_t MakeILVersionToken(uint32_t major, uint32_t minor, ILShaderType type) {
    return (minor & 0xFFu) | ((major & 0xFFu) << 8) | (static_cast<uint32_t>(type) << 16);
}

// --- Opcode token ---
inline constexpr uint32_t kILOpcodeMask = 0xFFFFu;
inline constexpr uint32_t kILControlShift = 16;
inline constexpr uint32_t kILAddressOffsetFollows = 1u << 29;
inline constexpr uint32_t kILSecondaryModifierFollows = 1u << 30;
inline constexpr uint32_t kILPrimaryModifierFollows = 1u << 31;
inline constexpr uint32_t kILImmediateConstBuffer = 1u << 31; // IL_DCL_CONST_BUFFER

// --- Register token ---
inline constexpr uint32_t kILRegNumberMask = 0xFFFFu;
inline constexpr uint32_t kILRegTypeShift = 16;
inline constexpr uint32_t kILRegTypeMask = 0x3Fu;
inline constexpr uint32_t kILRegModifierFollows = 1u << 22;
inline constexpr uint32_t kILRegRelativeShift = 23;                // 2 bits
inline constexpr uint32_t kILRegRelativeIndexToken = 1u << 23;     // mode 1
inline constexpr uint32_t kILRegRelativeAddressOperand = 1u << 24; // mode 2
inline constexpr uint32_t kILRegDimension = 1u << 25;
inline constexpr uint32_t kILRegImmediateFollows = 1u << 26;

// IL register types (bits 16-21 of a register token).
enum class ILRegType : uint32_t {
    Bool = 0,
    Const = 1,
    IntConst = 2,
    Addr = 3,
    Temp = 4,
    Input = 5,
    VIndex = 6,
    VObjIndex = 7,
    VBaryCoord = 8,
    VPrimIndex = 9,
    VQuadIndex = 10,
    Output = 11,
    VPixIn = 12,
    OSprite = 13,
    OPos = 14,
    Interp = 15,
    OFog = 16,
    Tex = 17,
    PriColor = 18,
    SecColor = 19,
    VSpriteCoord = 20,
    VFace = 21,
    VWinCoord = 22,
    VPrimCoord = 23,
    VPrimType = 24,
    OColor = 25,
    ODepth = 26,
    OStencil = 27,
    OClip = 28,
    Unused29 = 29,
    IndexedTemp = 30,
    ConstBuffer = 31,
    Literal = 32,
    DeclaredInput = 33,
    DeclaredOutput = 34,
    ImmConstBuffer = 35,
    OMask = 36,
    Persistent = 37,
    Global = 38,
    OPsFog = 39,
    SpecialReg = 40,
    VTid = 41,
    VAtid = 42,
    VTGroupId = 43,
    Mem = 44,
};
inline constexpr uint32_t kILRegTypeCount = 45;

constexpr uint32_t MakeILRegisterToken(ILRegType type, uint32_t number) {
    return (number & kILRegNumberMask) | ((static_cast<uint32_t>(type) & kILRegTypeMask) << kILRegTypeShift);
}
constexpr uint32_t ILRegTypeOf(uint32_t token) { return (token >> kILRegTypeShift) & kILRegTypeMask; }
constexpr uint32_t ILRelativeMode(uint32_t token) { return (token >> kILRegRelativeShift) & 3u; }

// --- Modifier tokens ---
inline constexpr uint32_t kILIdentitySwizzle = 0x3210u; // x, y, z, w
inline constexpr uint32_t kILSwizzleBits = 0x7777u;
inline constexpr uint32_t kILNegateBits = 0x8888u;
inline constexpr uint32_t kILSrcInvert = 1u << 16;
inline constexpr uint32_t kILSrcBias = 1u << 17;
inline constexpr uint32_t kILSrcTimesTwo = 1u << 18;
inline constexpr uint32_t kILSrcSign = 1u << 19;
inline constexpr uint32_t kILSrcAbs = 1u << 20;
inline constexpr uint32_t kILSrcDivCompShift = 21;
inline constexpr uint32_t kILSrcClamp = 1u << 24;
inline constexpr uint32_t kILDstAllWritten = 0x55u;
inline constexpr uint32_t kILDstClamp = 1u << 8;
inline constexpr uint32_t kILDstShiftScaleShift = 9;

// Relational operator codes of the control field.
enum class ILRelOp : uint32_t { Ne = 0, Eq = 1, Ge = 2, Gt = 3, Le = 4, Lt = 5 };

// Decoding of an operand: `operand` points at the register token, the modifier
// token (when bit 22 says one follows) is the next token.
uint32_t GetILDstComponentMode(const uint32_t* operand, uint32_t component);
int32_t GetILSrcSwizzleChannel(const uint32_t* operand, uint32_t component);
uint32_t GetILSrcNegateBits(const uint32_t* operand);
bool HasILDstConstantChannel(const uint32_t* operand);

// --- Instruction layout ---
// One walk over an instruction's tokens serves the validator and the binary reader,
// so the two never split a stream at different boundaries.

inline constexpr uint32_t kILMaxSources = 6;
inline constexpr uint32_t kILMaxOperands = 1 + kILMaxSources;
inline constexpr uint32_t kILMaxThreadCountTokens = 3; // IL_OP_DCL_NUM_THREAD_PER_GROUP

enum class ILSizeStatus : uint8_t {
    Ok,
    UnknownOpcode, // opcode field above 240
    Truncated,     // the instruction reaches past the end of the stream
    Malformed,     // a relative-addressing mode of 3, or a thread count outside 1-3
};

// What decides an instruction's length besides its operand tokens.
struct ILInstructionForm {
    uint32_t dsts = 0; // 0 or 1
    uint32_t srcs = 0; // at most kILMaxSources
    uint32_t extras = 0;
    ILLayout layout = ILLayout::Standard;
};
// The form the IL opcode table gives an opcode 0-240.
ILInstructionForm ILFormOf(const ILOpcodeInfo& row);

// Where the walk takes an instruction's tokens from. Next hands out a token the
// caller keeps (register, modifier, relative, immediate and extra tokens); Skip
// passes over tokens nobody keeps (comment text, immediate constant-buffer data).
// Both answer false when the tokens run out.
class ILTokenSource {
public:
    virtual bool Next(uint32_t* token) = 0;
    virtual bool Skip(uint32_t count) = 0;

protected:
    ~ILTokenSource() = default;
};

// The shape of one instruction. Indexes count the kept tokens, the opcode token
// being index 0.
struct ILInstructionShape {
    uint32_t kept = 0;           // tokens handed out by Next, plus the opcode token
    uint64_t skipped = 0;        // tokens passed over by Skip
    uint32_t modifierTokens = 0; // after the opcode token
    bool addressOffset = false;  // the last modifier token is the address-offset token
    bool constantRegister = false;
    uint32_t operandCount = 0;             // destination first, then the sources
    uint32_t operand[kILMaxOperands] = {}; // index of each operand's register token
    uint32_t operandsEnd = 0;              // index after the last operand
    uint32_t extras = 0;                   // extra tokens after the operands
    bool immediateBuffer = false;          // IL_DCL_CONST_BUFFER with bit 31: count token, data skipped
    bool comment = false;                  // IL_OP_COMMENT: count token, text skipped

    uint32_t Length() const { return kept + static_cast<uint32_t>(skipped); }
    // The index after operand i's tokens.
    uint32_t OperandEnd(uint32_t i) const { return i + 1 < operandCount ? operand[i + 1] : operandsEnd; }
};

// Walks the rest of the instruction whose opcode token has already been taken from
// the source. Register tokens are read one by one; every count a token announces
// is checked against what the source still holds before anything past it is read.
ILSizeStatus WalkILInstruction(uint32_t opcodeToken, const ILInstructionForm& form, ILTokenSource& source,
                               ILInstructionShape* shape);

struct ILInstructionSize {
    uint32_t tokens = 0;           // opcode token included
    bool constantRegister = false; // some register token has type 1 or 2
};

// Measures the instruction whose opcode token is stream[pos] (pos < count) by the
// IL opcode table. Reads no token at or beyond `count`.
ILSizeStatus MeasureILInstruction(const uint32_t* stream, uint32_t count, uint32_t pos, ILInstructionSize* out);

// Source modifiers of a source operand (register token followed by its modifier
// token). Each does nothing, or answers 0, when bit 22 says no modifier token follows.
uint32_t ClearSourceNegates(uint32_t* operand); // clears the negate bits; answers 0
bool SourceHasAbs(const uint32_t* operand);
uint32_t ClearSourceAbs(uint32_t* operand); // answers 0

} // namespace tevcl::il
