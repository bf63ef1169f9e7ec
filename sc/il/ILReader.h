// The IL binary reader: walks an IL token stream of known length for the IL-to-IR
// translation and hands it one decoded instruction at a time, in a normalised form:
//
// - conditional break, call and return forms become `if` blocks (IL_OP_BREAKC is
//   IL_OP_IFC, IL_OP_BREAK, IL_OP_ENDIF; IL_OP_CALLNZ is IL_OP_IFNZ, IL_OP_CALL,
//   IL_OP_ENDIF; the logical forms likewise);
// - `ifc` on two float constants and `ifnz` on a boolean constant are decided when
//   option 1 is on and the constants were defined (option 0 drops the definitions),
//   and the branch not taken is dropped;
// - calls are inlined up to depth 32 while the compiler's inlineCalls is set; a
//   return inside a construct of an inlined function marks its end with
//   IL_OP_ENDINLINEFUNC (extra token: the function's depth);
// - instructions after an unconditional break, continue or return are dropped up
//   to the end of their block;
// - the cases of a `switch` come one after another, each closed by a break; a break
//   out of a switch from inside an `if` of the case is opcode 249;
// - IL_OP_MMUL becomes 243 + its matrix shape;
// - a second stream, when set, is read after the first one ends.
//
// The reader lives in the compiler's phase arena and dies with it. The tokens of the
// instruction being read sit in the reader's slots, where the translation may
// rewrite its operands in place; an address that must outlive the reader is one in
// the token stream (OperandToken).
//
// Malformed input is fatal error 13: a truncated instruction, an unknown opcode, a
// skip state (a function looked for, a branch or switch being dropped) still open
// at the end of the stream, a control instruction with nothing open to close, a
// thread count outside 1-3, a matrix shape above 4, a replicated register number
// past 16 bits, or more instructions than the reader's budget (calls inlined
// without bound).
#pragma once

#include <cstdint>

#include "sc/core/ILProgram.h"
#include "sc/il/ILTokens.h"

namespace sc {

class Compiler;
class GrowArray;
class HashMap;
class ILConversionTable;
struct ILConversionRecord;

class ILReader {
public:
    static constexpr uint32_t kSlots = 128;
    static constexpr uint32_t kMaxReplicas = 3;
    static constexpr uint32_t kMaxCallDepth = 32;
    // Instructions decoded per program (returned, dropped and skipped alike):
    // far above any real program, it bounds the work of exponential inlining.
    // It grows with the stream, 1,024 per token between the two bounds, so that
    // a short stream whose calls multiply is refused in a fraction of the time.
    static constexpr uint32_t kDefaultInstructionBudget = 1u << 24;
    static constexpr uint32_t kMinInstructionBudget = 1u << 18;
    static constexpr uint32_t kInstructionBudgetPerToken = 1024;
    static uint32_t InstructionBudgetFor(uint64_t tokens) {
        const uint64_t budget = tokens * kInstructionBudgetPerToken;
        return budget < kMinInstructionBudget       ? kMinInstructionBudget
               : budget > kDefaultInstructionBudget ? kDefaultInstructionBudget
                                                    : static_cast<uint32_t>(budget);
    }

    // A reader of one stream, an arena object of the compiler's phase arena. Makes
    // the current target the one of the stream's shader type.
    static ILReader* Create(Compiler* compiler, const ILStream& stream);
    ILReader(Compiler* compiler, const ILStream& stream);

    void SetSecondStream(const ILStream& stream);
    bool InSecondStream() const { return secondEntered_; }

    // Prepares the next instruction of the normalised sequence; false at the end.
    bool NextInstruction();

    // The step NextInstruction builds on: decodes the next instruction as the
    // stream (or the replay of a rewrite) holds it, with no control-flow handling.
    // False at the end of the read (IL_OP_END, IL_OP_ENDMAIN while calls are
    // inlined, the end of the stream); true with nothing decoded when the second
    // stream is entered next.
    bool DecodeInstruction();
    // The token index in the stream where reading goes on.
    uint32_t StreamPosition() const { return cursor_; }

    // The header tokens of the stream being read.
    uint32_t LanguageToken() const { return languageToken_; }
    uint32_t VersionToken() const { return versionToken_; }

    // ---- The instruction being read ----
    // IL opcode (bits 0-15 of slot 0); 241-249 for the reader's own opcodes.
    uint32_t Opcode() const { return slots_[0] & tevcl::il::kILOpcodeMask; }
    uint32_t OpcodeToken() const { return slots_[0]; }
    // Token slot i of the instruction (slot 0 the opcode token), 0 past its tokens.
    uint32_t Token(uint32_t i) const { return i < length_ ? slots_[i] : 0u; }
    // The slots themselves, for the translation's in-place rewriting of operands.
    uint32_t* Slots() { return slots_; }
    // Tokens in the slots: the modifier tokens, the operands and the extra tokens
    // (the text of a comment and the data of an immediate constant buffer stay in
    // the stream).
    uint32_t Length() const { return length_; }
    uint32_t ModifierTokenCount() const { return modifierTokens_; }
    bool HasAddressOffset() const { return addressOffset_; }
    uint32_t DestinationCount() const { return dstCount_; }
    uint32_t SourceCount() const { return srcCount_; }
    // Slot index after the operands: the first extra token.
    uint32_t OperandsEnd() const { return operandsEnd_; }
    // Extra tokens after the operands. The reader sets one for IL_OP_RET_DYN and
    // IL_OP_ENDINLINEFUNC when calls are inlined (the call depth), which the
    // conversion records do not count.
    uint32_t ExtraTokenCount() const { return extraCount_; }
    uint32_t ExtraToken(uint32_t i) const { return i < extraCount_ ? slots_[operandsEnd_ + i] : 0u; }
    // The destination's register token of replica r (0 the operand itself, 1-3 the
    // copies with the register number raised by r), followed by its other tokens;
    // null when there is none.
    uint32_t* Destination(uint32_t replica = 0) { return replica <= kMaxReplicas ? dst_[replica] : nullptr; }
    // Source s's register token of replica r, followed by its other tokens.
    uint32_t* Source(uint32_t s, uint32_t replica = 0) {
        return s < tevcl::il::kILMaxSources && replica <= kMaxReplicas ? src_[replica][s] : nullptr;
    }
    // The address of the first token of operand i in the token stream (for an
    // immediate constant buffer, operand 0 is its count token, the data follow);
    // null for an instruction the reader made up and for an operand it lacks.
    const uint32_t* OperandToken(uint32_t i) const;

    // ---- Constants the reader recorded (IL_OP_DEF, IL_OP_DEFB under option 1) ----
    void AddBoolConstant(uint32_t reg, bool value);
    void AddIntLiteral(uint32_t reg, const uint32_t values[4]);
    void AddFloatLiteral(uint32_t reg, const uint32_t values[4]);
    // The recorded boolean constant of a register: 0 or 1, -1 when unknown.
    int32_t LookupBoolConstant(uint32_t reg) const;
    // The value of a float-constant source (register token followed by its other
    // tokens) with its source modifier applied; false when the register has no
    // recorded literal, a selector is above 5, the divide component is unknown or
    // the source is clamped.
    bool EvaluateFloatSource(const uint32_t* operand, float out[4]) const;

    // The opcode of the innermost open loop, `whileloop`, `switch` or inlined call
    // (IL_OP_CALL); 241 when none is open.
    uint32_t InnermostConstructOpcode() const;
    // Instructions handed to the translation so far.
    uint32_t ReturnedInstructions() const { return returned_; }
    // The most instructions the reader decodes before it gives up (fatal error 13).
    void SetInstructionBudget(uint32_t budget) { budget_ = budget; }
    uint32_t InstructionBudget() const { return budget_; }

private:
    enum Mode : uint32_t { kStream = 0, kReplay = 1, kEnd = 2, kEnterSecond = 3 };
    enum Skip : uint32_t {
        kNoSkip = 0,
        kSkipToFunction = 1,
        kSkipThen = 2,
        kSkipElse = 3,
        kSkipToCase = 4,
        kSkipToEndSwitch = 5,
    };
    class SlotSource;
    struct Construct;

    [[noreturn]] void Malformed() const;
    const ILConversionTable& Table() const;
    void Begin(const ILStream& stream);
    void EnterSecondStream();
    bool ReadToken(uint32_t* token);
    void Replicate(const ILConversionRecord& record);
    void Rename(uint32_t opcode);
    void MakeUp(uint32_t opcode, bool withExtra, uint32_t extra);
    void ClearViews();
    void PushWord(uint32_t w);
    uint32_t PopWord(GrowArray* stack) const;
    void PushReplay(const uint32_t* tokens, uint32_t count, bool endif, uint32_t cursor, uint32_t mode);
    void RewriteAsIf(uint32_t opcode, const uint32_t* tokens, uint32_t count);
    void Jump(uint32_t position);
    void StartSkip(uint32_t state);
    void SetDeadCode();
    bool SkipStep(uint32_t op);
    bool DeadCodeStep(uint32_t op);
    bool Handle(uint32_t op);
    Construct* Innermost() const;
    Construct* InnermostSwitch() const;
    void PushConstruct(uint32_t opcode);
    void PopConstruct();
    void PushRealIf();
    bool OpenIf(int32_t decided);
    bool InsideConstruct() const;
    int32_t DecideIfc() const;
    bool HandleBreak();
    bool HandleCall();
    bool HandleRet();
    bool HandleRetDyn();
    bool HandleCase();
    bool HandleDefault();
    bool HandleEndSwitch();

    Compiler* compiler_;
    uint32_t languageToken_ = 0;
    uint32_t versionToken_ = 0;
    ILStream stream_;
    uint32_t cursor_ = 0;
    ILStream second_;
    bool hasSecond_ = false;
    bool secondEntered_ = false;
    uint32_t returned_ = 0;
    uint32_t decoded_ = 0;
    uint32_t budget_ = kDefaultInstructionBudget;

    bool deadCode_ = false;
    uint32_t deadNesting_ = 0;
    uint32_t mode_ = kStream;
    uint32_t skip_ = kNoSkip;
    uint32_t skipNesting_ = 0;
    uint32_t wantedLabel_ = 0;

    GrowArray* ifStack_;    // 0 a real if, 1 decided true, 2 decided false
    GrowArray* constructs_; // Construct records
    Construct* freeConstructs_ = nullptr;
    GrowArray* callSave_;    // per inlined call: inside-construct flag, open loops, open ifs
    GrowArray* replay_;      // tokens and resume records, top last
    HashMap* boolConstants_; // register number -> value
    HashMap* intLiterals_;   // register number -> four values
    HashMap* floatLiterals_; // register number -> four values
    uint32_t openIfs_ = 0;
    uint32_t openLoops_ = 0;
    bool insideConstruct_ = false;
    int32_t depth_ = 0;

    // The instruction being read.
    uint32_t slots_[kSlots] = {};
    uint32_t length_ = 0;
    uint32_t modifierTokens_ = 0;
    bool addressOffset_ = false;
    uint32_t dstCount_ = 0;
    uint32_t srcCount_ = 0;
    uint32_t operandsEnd_ = 0;
    uint32_t extraCount_ = 0;
    bool immediateBuffer_ = false;
    uint32_t operandIndex_[tevcl::il::kILMaxOperands] = {};
    uint32_t operandEnd_[tevcl::il::kILMaxOperands] = {};
    int64_t streamStart_ = -1; // token index of the opcode token; -1 when replayed
    const uint32_t* streamBase_ = nullptr;
    uint32_t* dst_[kMaxReplicas + 1] = {};
    uint32_t* src_[kMaxReplicas + 1][tevcl::il::kILMaxSources] = {};
    // Replicated operands: a destination takes at most 8 tokens, a source 12.
    uint32_t dstCopies_[kMaxReplicas][8] = {};
    uint32_t srcCopies_[kMaxReplicas][tevcl::il::kILMaxSources][12] = {};
};

// Whether an opcode token's opcode opens a region that dead code must see closed
// before it ends: the `if` forms, `loop`, `whileloop`, `switch` and `func`.
bool IsILRegionOpcode(uint32_t opcodeToken);

} // namespace sc
