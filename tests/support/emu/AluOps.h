#pragma once
// What each ALU opcode of the unified machine computes, one row per opcode of
// the two-source (OP2) and three-source (OP3) forms. A row with the form
// Unsupported is an opcode the emulator refuses by name; it never yields a value.

#include <cstdint>
#include <string>

namespace tevcl::emu {

enum class Cmp : uint8_t { None, E, Gt, Ge, Ne, Lt, Le };

enum class Form : uint8_t {
    Unsupported,
    // Float arithmetic, each evaluated in double precision and rounded once.
    Add,
    Mul,     // a zero in either source gives +0.0 whatever the other holds
    MulIeee, // no zero rule
    Max,     // a when a >= b, else b (a NaN in either source gives b)
    Min,     // a when a <= b, else b
    MaxDx10, // a NaN source gives the other source
    MinDx10,
    SetFloat, // float compare, 1.0 or 0.0
    SetDx10,  // float compare, 0xFFFFFFFF or 0
    Fract,
    Trunc,
    Ceil,
    Rndne,
    Floor,
    MovaRound, // address register loads; the register gets the source value
    MovaFloor,
    MovaInt,
    Mov,
    Nop,
    Pred,        // float compare: sets the predicate
    PredInt,     // signed integer compare
    PredPush,    // counter form: a (the counter) and b compared with 0.0
    PredPushInt, // counter form with b compared as a signed integer with 0
    PredInv,
    PredPop,
    PredClr,
    PredRestore,
    Kill, // float compare: kills the lane
    KillInt,
    KillUint,
    And,
    Or,
    Xor,
    Not,
    AddInt,
    SubInt,
    MaxInt,
    MinInt,
    MaxUint,
    MinUint,
    SetInt,   // signed compare, 0xFFFFFFFF or 0
    SetUint,  // unsigned compare
    Dot4,     // reduction over the four vector slots, zero rule products
    Dot4Ieee, // reduction, plain products
    Max4,     // reduction: the largest source 0 of the four slots
    Exp,
    LogClamp, // log2; infinite results become the largest finite value of their sign
    LogIeee,
    RcpClamp, // 1/a; infinite results become the largest finite value of their sign
    RcpFf,    // 1/a; infinite results become 0 of their sign
    RcpIeee,
    RsqClamp,
    RsqFf,
    RsqIeee,
    Sqrt,
    FltToInt,
    FltToUint,
    IntToFlt,
    UintToFlt,
    Sin, // the argument in radians on the first generation, in turns on later ones
    Cos,
    Ashr,
    Lshr,
    Lshl,
    MulLoInt,
    MulHiInt,
    MulLoUint,
    MulHiUint,
    RcpUint, // floor(2^32 / a), 0xFFFFFFFF for 0 and 1
    // Three-source forms.
    MulAdd,     // zero rule: a zero factor gives 0.0 + c
    MulAddIeee, // a * b + c rounded once
    Cnd,        // a compared with 0.0 chooses b (true) or c
    CndInt,     // a compared as a signed integer with 0
};

enum OpFlag : uint8_t {
    kIntResult = 1,    // the result is an integer pattern: no output modifier, no clamp
    kTransOnly = 2,    // only the trans slot executes it
    kVectorOnly = 4,   // never in the trans slot
    kReduction = 8,    // all four vector slots carry it and share one result
    kShiftTrans2 = 16, // trans-only on the first generation, any slot on later ones
};

struct OpRow {
    uint32_t opcode;
    Form form;
    Cmp cmp;
    uint8_t flags;
    uint8_t scale; // OP3: output scale encoded in the opcode (0 none, 1 x2, 2 x4, 3 /2)
};

inline constexpr uint32_t kOp2Rows = 127;
inline constexpr uint32_t kOp3Rows = 32;

extern const OpRow kOp2[kOp2Rows];
extern const OpRow kOp3[kOp3Rows];

// Printable name of an opcode for messages ("OP2 30" for one without a name).
const char* OpName(bool op3, uint32_t opcode, char* buffer, unsigned size);

// Whether the listing has a name for the opcode.
bool OpHasName(bool op3, uint32_t opcode);

// Number of sources the opcode reads.
uint32_t OpSourceCount(bool op3, uint32_t opcode);

struct OpOut {
    uint32_t value = 0;
    bool predValid = false; // the opcode computed a predicate
    bool pred = false;
    bool kill = false;
    bool loadsAr = false;
    int32_t ar = 0;
};

// One channel of a non-reduction opcode. Sources are bit patterns with their
// modifiers applied; `scale` (0 none, 1 x2, 2 x4, 3 /2) is applied to float
// results before their one rounding; `secondGen` selects the trigonometric unit.
OpOut EvaluateOp(const OpRow& row, const uint32_t src[3], uint32_t scale, bool secondGen);

// The shared result of a reduction from the four slots' first two sources.
uint32_t EvaluateReduction(const OpRow& row, const uint32_t a[4], const uint32_t b[4], uint32_t scale);

// Clamp of a float result to [0, 1]; a NaN becomes 0.
uint32_t ClampUnit(uint32_t value);

float AsFloat(uint32_t bits);
uint32_t AsBits(float value);

// printf-style text for the emulator's messages.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace tevcl::emu
