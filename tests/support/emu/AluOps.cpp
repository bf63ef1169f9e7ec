// What the ALU opcodes compute. Float arithmetic is done in double precision and
// rounded to single precision once, the contract the compiler's constant folds
// keep too, so an emulated result and a folded one agree bit for bit.
#include "tests/support/emu/AluOps.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "tools/disasm/DisasmTables.h"

namespace tevcl::emu {

namespace {

// Short names keep every table row on one line. The flags are bits and can be joined, as in V | R
// for the dot products.
constexpr uint8_t U = 0;           // no flags
constexpr uint8_t I = kIntResult;  // integer result
constexpr uint8_t T = kTransOnly;  // trans slot only
constexpr uint8_t V = kVectorOnly; // never the trans slot
constexpr uint8_t R = kReduction;  // whole-group reduction
constexpr uint8_t S = kShiftTrans2;

} // namespace

// clang-format off
const OpRow kOp2[kOp2Rows] = {
    {0, Form::Add, Cmp::None, U, 0},
    {1, Form::Mul, Cmp::None, U, 0},
    {2, Form::MulIeee, Cmp::None, U, 0},
    {3, Form::Max, Cmp::None, U, 0},
    {4, Form::Min, Cmp::None, U, 0},
    {5, Form::MaxDx10, Cmp::None, U, 0},
    {6, Form::MinDx10, Cmp::None, U, 0},
    {7, Form::Unsupported, Cmp::None, U, 0},
    {8, Form::SetFloat, Cmp::E, U, 0},
    {9, Form::SetFloat, Cmp::Gt, U, 0},
    {10, Form::SetFloat, Cmp::Ge, U, 0},
    {11, Form::SetFloat, Cmp::Ne, U, 0},
    {12, Form::SetDx10, Cmp::E, I, 0},
    {13, Form::SetDx10, Cmp::Gt, I, 0},
    {14, Form::SetDx10, Cmp::Ge, I, 0},
    {15, Form::SetDx10, Cmp::Ne, I, 0},
    {16, Form::Fract, Cmp::None, U, 0},
    {17, Form::Trunc, Cmp::None, U, 0},
    {18, Form::Ceil, Cmp::None, U, 0},
    {19, Form::Rndne, Cmp::None, U, 0},
    {20, Form::Floor, Cmp::None, U, 0},
    {21, Form::MovaRound, Cmp::None, I, 0},
    {22, Form::MovaFloor, Cmp::None, I, 0},
    {23, Form::Unsupported, Cmp::None, U, 0},
    {24, Form::MovaInt, Cmp::None, I, 0},
    {25, Form::Mov, Cmp::None, U, 0},
    {26, Form::Nop, Cmp::None, I, 0},
    {27, Form::Unsupported, Cmp::None, U, 0},
    {28, Form::Unsupported, Cmp::None, U, 0},
    {29, Form::Unsupported, Cmp::None, U, 0},
    {30, Form::Unsupported, Cmp::None, U, 0},
    {31, Form::Unsupported, Cmp::None, U, 0},
    {32, Form::Pred, Cmp::E, I, 0},
    {33, Form::Pred, Cmp::Gt, I, 0},
    {34, Form::Pred, Cmp::Ge, I, 0},
    {35, Form::Pred, Cmp::Ne, I, 0},
    {36, Form::PredInv, Cmp::None, I, 0},
    {37, Form::PredPop, Cmp::None, I, 0},
    {38, Form::PredClr, Cmp::None, I, 0},
    {39, Form::PredRestore, Cmp::None, I, 0},
    {40, Form::PredPush, Cmp::E, I, 0},
    {41, Form::PredPush, Cmp::Gt, I, 0},
    {42, Form::PredPush, Cmp::Ge, I, 0},
    {43, Form::PredPush, Cmp::Ne, I, 0},
    {44, Form::Kill, Cmp::E, I, 0},
    {45, Form::Kill, Cmp::Gt, I, 0},
    {46, Form::Kill, Cmp::Ge, I, 0},
    {47, Form::Kill, Cmp::Ne, I, 0},
    {48, Form::And, Cmp::None, I, 0},
    {49, Form::Or, Cmp::None, I, 0},
    {50, Form::Xor, Cmp::None, I, 0},
    {51, Form::Not, Cmp::None, I, 0},
    {52, Form::AddInt, Cmp::None, I, 0},
    {53, Form::SubInt, Cmp::None, I, 0},
    {54, Form::MaxInt, Cmp::None, I, 0},
    {55, Form::MinInt, Cmp::None, I, 0},
    {56, Form::MaxUint, Cmp::None, I, 0},
    {57, Form::MinUint, Cmp::None, I, 0},
    {58, Form::SetInt, Cmp::E, I, 0},
    {59, Form::SetInt, Cmp::Gt, I, 0},
    {60, Form::SetInt, Cmp::Ge, I, 0},
    {61, Form::SetInt, Cmp::Ne, I, 0},
    {62, Form::SetUint, Cmp::Gt, I, 0},
    {63, Form::SetUint, Cmp::Ge, I, 0},
    {64, Form::KillUint, Cmp::Gt, I, 0},
    {65, Form::KillUint, Cmp::Ge, I, 0},
    {66, Form::PredInt, Cmp::E, I, 0},
    {67, Form::PredInt, Cmp::Gt, I, 0},
    {68, Form::PredInt, Cmp::Ge, I, 0},
    {69, Form::PredInt, Cmp::Ne, I, 0},
    {70, Form::KillInt, Cmp::E, I, 0},
    {71, Form::KillInt, Cmp::Gt, I, 0},
    {72, Form::KillInt, Cmp::Ge, I, 0},
    {73, Form::KillInt, Cmp::Ne, I, 0},
    {74, Form::PredPushInt, Cmp::E, I, 0},
    {75, Form::PredPushInt, Cmp::Gt, I, 0},
    {76, Form::PredPushInt, Cmp::Ge, I, 0},
    {77, Form::PredPushInt, Cmp::Ne, I, 0},
    {78, Form::PredPushInt, Cmp::Lt, I, 0},
    {79, Form::PredPushInt, Cmp::Le, I, 0},
    {80, Form::Dot4, Cmp::None, V | R, 0},
    {81, Form::Dot4Ieee, Cmp::None, V | R, 0},
    {82, Form::Unsupported, Cmp::None, V | R, 0},
    {83, Form::Max4, Cmp::None, V | R, 0},
    {84, Form::Unsupported, Cmp::None, U, 0},
    {85, Form::Unsupported, Cmp::None, U, 0},
    {86, Form::Unsupported, Cmp::None, U, 0},
    {87, Form::Unsupported, Cmp::None, U, 0},
    {88, Form::Unsupported, Cmp::None, U, 0},
    {89, Form::Unsupported, Cmp::None, U, 0},
    {90, Form::Unsupported, Cmp::None, U, 0},
    {91, Form::Unsupported, Cmp::None, U, 0},
    {92, Form::Unsupported, Cmp::None, U, 0},
    {93, Form::Unsupported, Cmp::None, U, 0},
    {94, Form::Unsupported, Cmp::None, U, 0},
    {95, Form::Unsupported, Cmp::None, U, 0},
    {96, Form::MovaInt, Cmp::None, I | T, 0},
    {97, Form::Exp, Cmp::None, T, 0},
    {98, Form::LogClamp, Cmp::None, T, 0},
    {99, Form::LogIeee, Cmp::None, T, 0},
    {100, Form::RcpClamp, Cmp::None, T, 0},
    {101, Form::RcpFf, Cmp::None, T, 0},
    {102, Form::RcpIeee, Cmp::None, T, 0},
    {103, Form::RsqClamp, Cmp::None, T, 0},
    {104, Form::RsqFf, Cmp::None, T, 0},
    {105, Form::RsqIeee, Cmp::None, T, 0},
    {106, Form::Sqrt, Cmp::None, T, 0},
    {107, Form::FltToInt, Cmp::None, I | T, 0},
    {108, Form::IntToFlt, Cmp::None, T, 0},
    {109, Form::UintToFlt, Cmp::None, T, 0},
    {110, Form::Sin, Cmp::None, T, 0},
    {111, Form::Cos, Cmp::None, T, 0},
    {112, Form::Ashr, Cmp::None, I | T | S, 0},
    {113, Form::Lshr, Cmp::None, I | T | S, 0},
    {114, Form::Lshl, Cmp::None, I | T | S, 0},
    {115, Form::MulLoInt, Cmp::None, I | T, 0},
    {116, Form::MulHiInt, Cmp::None, I | T, 0},
    {117, Form::MulLoUint, Cmp::None, I | T, 0},
    {118, Form::MulHiUint, Cmp::None, I | T, 0},
    {119, Form::Unsupported, Cmp::None, I | T, 0},
    {120, Form::RcpUint, Cmp::None, I | T, 0},
    {121, Form::FltToUint, Cmp::None, I | T, 0},
    {122, Form::Unsupported, Cmp::None, U, 0},
    {123, Form::Unsupported, Cmp::None, U, 0},
    {124, Form::Unsupported, Cmp::None, U, 0},
    {125, Form::Unsupported, Cmp::None, U, 0},
    {126, Form::Unsupported, Cmp::None, U, 0},
};

// As in kOp2, the first column repeats the row's index, so the table can be indexed by opcode and
// rows must not be moved or left out. The last column runs from 0 to 3 over the four variants of
// each multiply-add; EvaluateOp does not read it and takes its scale as an argument.
const OpRow kOp3[kOp3Rows] = {
    {0, Form::Unsupported, Cmp::None, U, 0},
    {1, Form::Unsupported, Cmp::None, U, 0},
    {2, Form::Unsupported, Cmp::None, U, 0},
    {3, Form::Unsupported, Cmp::None, U, 0},
    {4, Form::Unsupported, Cmp::None, U, 0},
    {5, Form::Unsupported, Cmp::None, U, 0},
    {6, Form::Unsupported, Cmp::None, U, 0},
    {7, Form::Unsupported, Cmp::None, U, 0},
    {8, Form::Unsupported, Cmp::None, U, 0},
    {9, Form::Unsupported, Cmp::None, U, 0},
    {10, Form::Unsupported, Cmp::None, U, 0},
    {11, Form::Unsupported, Cmp::None, U, 0},
    {12, Form::Unsupported, Cmp::None, T, 0},
    {13, Form::Unsupported, Cmp::None, T, 0},
    {14, Form::Unsupported, Cmp::None, T, 0},
    {15, Form::Unsupported, Cmp::None, T, 0},
    {16, Form::MulAdd, Cmp::None, U, 0},
    {17, Form::MulAdd, Cmp::None, U, 1},
    {18, Form::MulAdd, Cmp::None, U, 2},
    {19, Form::MulAdd, Cmp::None, U, 3},
    {20, Form::MulAddIeee, Cmp::None, U, 0},
    {21, Form::MulAddIeee, Cmp::None, U, 1},
    {22, Form::MulAddIeee, Cmp::None, U, 2},
    {23, Form::MulAddIeee, Cmp::None, U, 3},
    {24, Form::Cnd, Cmp::E, U, 0},
    {25, Form::Cnd, Cmp::Gt, U, 0},
    {26, Form::Cnd, Cmp::Ge, U, 0},
    {27, Form::Unsupported, Cmp::None, U, 0},
    {28, Form::CndInt, Cmp::E, I, 0},
    {29, Form::CndInt, Cmp::Gt, I, 0},
    {30, Form::CndInt, Cmp::Ge, I, 0},
    {31, Form::Unsupported, Cmp::None, U, 0},
};
// clang-format on

float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }
// Together with AsFloat this reinterprets bits and converts nothing: 1.0f becomes 0x3F800000, and
// the sign of a zero survives.
uint32_t AsBits(float value) { return std::bit_cast<uint32_t>(value); }

// Text longer than 511 characters is cut off, since vsnprintf never writes past the buffer and
// always ends it with a NUL.
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

namespace {

constexpr uint32_t kTrue = 0xFFFFFFFFu;
constexpr uint32_t kOne = 0x3F800000u;

// Widening to double is exact, and so is the product of two widened floats: 24 + 24 significant
// bits fit in the 53 of a double. Products are therefore not rounded before the final step.
double D(uint32_t bits) { return static_cast<double>(AsFloat(bits)); }
int32_t Sgn(uint32_t bits) { return static_cast<int32_t>(bits); }

// Rounds to single precision; magnitudes that round beyond the largest float
// become infinite here instead of in an out-of-range conversion.
uint32_t Round(double d) {
    // FLT_MAX is 0x1.fffffep127. A value exactly halfway to 2^128 rounds to even, which is
    // infinity, hence >= in the test below; anything smaller still rounds to FLT_MAX. Infinities
    // and NaNs skip the test and go through the plain conversion.
    constexpr double kOverflow = 0x1.ffffffp127; // halfway between FLT_MAX and 2^128
    if (std::isfinite(d) && std::fabs(d) >= kOverflow) {
        return d > 0 ? AsBits(std::numeric_limits<float>::infinity()) : AsBits(-std::numeric_limits<float>::infinity());
    }
    return AsBits(static_cast<float>(d));
}

// Scale codes are not exponents: 1 doubles, 2 multiplies by four and 3 halves. Any other code
// leaves the result alone.
double ScaleFactor(uint32_t scale) {
    switch (scale) {
        case 1: return 2.0;
        case 2: return 4.0;
        case 3: return 0.5;
        default: return 1.0;
    }
}

// The scale is applied in double before the one rounding. With scale 3, FLT_MAX + FLT_MAX gives
// FLT_MAX, whereas rounding the sum first would have made it infinite.
uint32_t Float(double d, uint32_t scale) { return Round(d * ScaleFactor(scale)); }

// A selected source keeps its bits unless an output scale applies.
uint32_t Pick(uint32_t bits, uint32_t scale) { return scale == 0 ? bits : Float(D(bits), scale); }

// Float compares are IEEE compares: a NaN makes all but Ne false.
template <class T>
bool Compare(Cmp cmp, T a, T b) {
    switch (cmp) {
        case Cmp::E: return a == b;
        case Cmp::Gt: return a > b;
        case Cmp::Ge: return a >= b;
        case Cmp::Ne: return a != b;
        case Cmp::Lt: return a < b;
        case Cmp::Le: return a <= b;
        case Cmp::None: break;
    }
    // Rows without a compare end up here, so Cmp::None never passes.
    return false;
}

// Infinite results of the clamping forms become the largest finite value.
double ClampInfinite(double d) {
    // The sign is kept, so 1 / -0.0 becomes -FLT_MAX. NaN is not infinite and passes through
    // unchanged.
    if (std::isinf(d)) return d > 0 ? FLT_MAX : -FLT_MAX;
    return d;
}
double FlushInfinite(double d) {
    // A negative infinity becomes -0.0, whose sign bit is visible in the result.
    if (std::isinf(d)) return d > 0 ? 0.0 : -0.0;
    return d;
}

int32_t ToInt32Saturated(double d) {
    // NaN has to be caught first: it fails both range tests and would reach the cast, which is
    // undefined for it. Values out of range stick to the nearest limit, so 3e9 gives 2147483647.
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

// Truncation toward zero to 64 bits, keeping the low 32; NaN and values outside
// the 64-bit range give 0.
uint32_t TruncateLow32(double d) {
    // The upper limit is excluded because the largest int64_t is 2^63 - 1, while -2^63 itself
    // fits. Going through 64 bits lets signed and unsigned conversions share this code: -1.0 gives
    // 0xFFFFFFFF, 3e9 gives 3000000000, and 2^32 gives 0.
    if (std::isnan(d) || d >= 0x1p63 || d < -0x1p63) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(std::trunc(d))));
}

// Using std::log2 instead can change the last bits of a result, and with them the agreement with
// folded constants. Zero gives minus infinity and a negative argument NaN.
double Log2(double d) { return std::log(d) * (1.0 / std::log(2.0)); }

// The first generation's argument is used as radians. For later chips the product is formed in
// single precision and widened afterwards, so the angle is already rounded when the sine is taken;
// multiplying in double would give other bits.
double TrigArgument(uint32_t bits, bool secondGen) {
    if (!secondGen) return D(bits);
    // Later chips take the angle in turns: the single-precision product with 2 pi.
    return static_cast<double>(AsFloat(bits) * 6.2831855f);
}

// These three builders name just the fields they set and leave the rest of OpOut at its defaults,
// so a plain value neither touches the predicate nor loads the address register.
OpOut Value(uint32_t v) { return OpOut{.value = v}; }
OpOut Predicate(bool p, uint32_t value) { return OpOut{.value = value, .predValid = true, .pred = p}; }
OpOut AddressLoad(int32_t ar, uint32_t value) { return OpOut{.value = value, .loadsAr = true, .ar = ar}; }

// Counter forms: a counter of 0 marks a lane that runs; a push compares b with
// zero and either keeps the lane running or makes it one level inactive.
OpOut PushCounter(double counter, bool passes) {
    // A lane that is already off goes one level deeper whatever b says: a counter of 2.0 becomes
    // 3.0. PredPop later takes the levels off again, and the lane runs once nothing is left.
    if (counter == 0.0) return passes ? Predicate(true, 0) : Predicate(false, kOne);
    return Predicate(false, Round(counter + 1.0));
}

} // namespace

// Writes into the caller's buffer and returns that same pointer, so the text lives as long as the
// buffer. Text that does not fit in size is cut. An opcode beyond the table or without a name
// comes out as its number, such as "OP2 127".
const char* OpName(bool op3, uint32_t opcode, char* buffer, unsigned size) {
    const char* name = nullptr;
    if (op3) {
        if (opcode < kOp3Rows) name = disasm::kOp3Table[opcode].name;
    } else if (opcode < disasm::kOp2Count) {
        name = disasm::kOp2Table[opcode].name;
    }
    if (name != nullptr) {
        std::snprintf(buffer, size, "%s (%s %u)", name, op3 ? "OP3" : "OP2", opcode);
    } else {
        std::snprintf(buffer, size, "%s %u", op3 ? "OP3" : "OP2", opcode);
    }
    return buffer;
}

bool OpHasName(bool op3, uint32_t opcode) {
    // The range test must stay on the left of &&, since it guards the table access; OP3 and OP2
    // have different limits.
    if (op3) return opcode < kOp3Rows && disasm::kOp3Table[opcode].name != nullptr;
    return opcode < disasm::kOp2Count && disasm::kOp2Table[opcode].name != nullptr;
}

// Three-operand opcodes need no table. An OP2 number past the end of the table counts as having no
// sources.
uint32_t OpSourceCount(bool op3, uint32_t opcode) {
    if (op3) return 3;
    return opcode < disasm::kOp2Count ? disasm::kOp2Table[opcode].sourceCount : 0;
}

uint32_t ClampUnit(uint32_t value) {
    const float f = AsFloat(value);
    // Written as a negated >= because NaN fails every ordered compare and so lands here; f < 0.0f
    // would let it through. Negative zero passes the test and is returned with its sign bit.
    if (!(f >= 0.0f)) return 0; // negative or NaN
    if (f > 1.0f) return kOne;
    return value;
}

// Computes one lane from raw source bits and has no side effects. All three sources are read up
// front, so the array must have three entries even for opcodes that use fewer. Scale reaches
// results made by Float or Pick; integer, compare-mask, predicate, kill and address results ignore
// it. Just sine and cosine look at secondGen.
OpOut EvaluateOp(const OpRow& row, const uint32_t src[3], uint32_t scale, bool secondGen) {
    const uint32_t a = src[0], b = src[1], c = src[2];
    switch (row.form) {
        case Form::Add: return Value(Float(D(a) + D(b), scale));
        // A zero factor wins over anything, even infinity or NaN, and the result is +0.0. MulIeee
        // below gives NaN for zero times infinity.
        case Form::Mul: return Value(Float(D(a) == 0.0 || D(b) == 0.0 ? 0.0 : D(a) * D(b), scale));
        case Form::MulIeee: return Value(Float(D(a) * D(b), scale));
        // Any compare with NaN is false, so b is chosen: a NaN in a is dropped but one in b is
        // returned. On a tie a wins, which decides the sign when both are zeros.
        case Form::Max: return Value(Pick(D(a) >= D(b) ? a : b, scale));
        case Form::Min: return Value(Pick(D(a) <= D(b) ? a : b, scale));
        // Unlike Max, a NaN on either side yields the other source, so the result is NaN just when
        // both are.
        case Form::MaxDx10:
            if (std::isnan(D(a))) return Value(Pick(b, scale));
            if (std::isnan(D(b))) return Value(Pick(a, scale));
            return Value(Pick(D(a) >= D(b) ? a : b, scale));
        case Form::MinDx10:
            if (std::isnan(D(a))) return Value(Pick(b, scale));
            if (std::isnan(D(b))) return Value(Pick(a, scale));
            return Value(Pick(D(a) <= D(b) ? a : b, scale));
        case Form::SetFloat: return Value(Float(Compare(row.cmp, D(a), D(b)) ? 1.0 : 0.0, scale));
        case Form::SetDx10: return Value(Compare(row.cmp, D(a), D(b)) ? kTrue : 0);
        // The result lies at or above zero for negative input too: -0.25 gives 0.75. A tiny
        // negative such as -1e-10 rounds up to exactly 1.0.
        case Form::Fract: return Value(Float(D(a) - std::floor(D(a)), scale));
        case Form::Trunc: return Value(Float(std::trunc(D(a)), scale));
        case Form::Ceil: return Value(Float(std::ceil(D(a)), scale));
        // In the default rounding mode ties go to the even neighbour: 2.5 becomes 2 and 3.5
        // becomes 4.
        case Form::Rndne: return Value(Float(std::nearbyint(D(a)), scale));
        case Form::Floor: return Value(Float(std::floor(D(a)), scale));
        // The address register gets the rounded, saturated integer, while the ordinary result is
        // the source with its bits unchanged.
        case Form::MovaRound: return AddressLoad(ToInt32Saturated(std::nearbyint(D(a))), a);
        case Form::MovaFloor: return AddressLoad(ToInt32Saturated(std::floor(D(a))), a);
        case Form::MovaInt: return AddressLoad(Sgn(a), a);
        case Form::Mov: return Value(Pick(a, scale));
        case Form::Nop: return Value(0);
        case Form::Pred: {
            const bool p = Compare(row.cmp, D(a), D(b));
            return Predicate(p, p ? kOne : 0);
        }
        case Form::PredInt: {
            const bool p = Compare(row.cmp, Sgn(a), Sgn(b));
            return Predicate(p, p ? 1u : 0u);
        }
        case Form::PredPush: return PushCounter(D(a), Compare(row.cmp, D(b), 0.0));
        // Just b is compared as an integer; the counter in a is a float here as well.
        case Form::PredPushInt: return PushCounter(D(a), Compare(row.cmp, Sgn(b), 0));
        // Swaps running (0) with inactive at the first level (1.0). A deeper counter such as 2.0
        // belongs to an enclosing level and stays as it is.
        case Form::PredInv:
            if (D(a) == 0.0) return Predicate(false, kOne);
            if (D(a) == 1.0) return Predicate(true, 0);
            return Predicate(false, a);
        case Form::PredPop:
            // Leaves the lane off while levels remain: 3.0 popped by 1.0 gives 2.0. When the count
            // is used up the lane runs again with counter 0.
            if (D(a) > D(b)) return Predicate(false, Round(D(a) - D(b)));
            return Predicate(true, 0);
        // FLT_MAX acts as a counter that small pushes and pops cannot move, because adding or
        // subtracting 1 rounds back to FLT_MAX. PredRestore can still replace it with a saved
        // counter.
        case Form::PredClr: return Predicate(false, AsBits(FLT_MAX));
        case Form::PredRestore: return Predicate(D(a) == 0.0, a);
        case Form::Kill:
        case Form::KillInt:
        case Form::KillUint: {
            OpOut out;
            // The argument type picks the meaning of the bits: 0xFFFFFFFF is greater than 0 as
            // unsigned, but as signed it is -1 and is not.
            out.kill = row.form == Form::Kill      ? Compare(row.cmp, D(a), D(b))
                       : row.form == Form::KillInt ? Compare(row.cmp, Sgn(a), Sgn(b))
                                                   : Compare(row.cmp, a, b);
            out.value = out.kill ? kOne : 0;
            return out;
        }
        case Form::And: return Value(a & b);
        case Form::Or: return Value(a | b);
        case Form::Xor: return Value(a ^ b);
        case Form::Not: return Value(~a);
        // Unsigned arithmetic wraps modulo 2^32, which gives the right bits for signed operands
        // without the undefined overflow of int32_t.
        case Form::AddInt: return Value(a + b);
        case Form::SubInt: return Value(a - b);
        case Form::MaxInt: return Value(Sgn(a) >= Sgn(b) ? a : b);
        case Form::MinInt: return Value(Sgn(a) <= Sgn(b) ? a : b);
        case Form::MaxUint: return Value(a >= b ? a : b);
        case Form::MinUint: return Value(a <= b ? a : b);
        case Form::SetInt: return Value(Compare(row.cmp, Sgn(a), Sgn(b)) ? kTrue : 0);
        case Form::SetUint: return Value(Compare(row.cmp, a, b) ? kTrue : 0);
        case Form::Exp: return Value(Float(std::exp2(D(a)), scale));
        case Form::LogClamp: return Value(Float(ClampInfinite(Log2(D(a))), scale));
        case Form::LogIeee: return Value(Float(Log2(D(a)), scale));
        // The three reciprocals differ just where the quotient is infinite. For a = 0 the clamped
        // form gives FLT_MAX, the next one 0 and the IEEE form infinity. The reciprocal square
        // roots follow the same pattern, with NaN for negative input.
        case Form::RcpClamp: return Value(Float(ClampInfinite(1.0 / D(a)), scale));
        case Form::RcpFf: return Value(Float(FlushInfinite(1.0 / D(a)), scale));
        case Form::RcpIeee: return Value(Float(1.0 / D(a), scale));
        case Form::RsqClamp: return Value(Float(ClampInfinite(1.0 / std::sqrt(D(a))), scale));
        case Form::RsqFf: return Value(Float(FlushInfinite(1.0 / std::sqrt(D(a))), scale));
        case Form::RsqIeee: return Value(Float(1.0 / std::sqrt(D(a)), scale));
        case Form::Sqrt: return Value(Float(std::sqrt(D(a)), scale));
        case Form::FltToInt:
        case Form::FltToUint: return Value(TruncateLow32(D(a)));
        case Form::IntToFlt: return Value(Float(static_cast<double>(Sgn(a)), scale));
        case Form::UintToFlt: return Value(Float(static_cast<double>(a), scale));
        case Form::Sin: return Value(Float(std::sin(TrigArgument(a, secondGen)), scale));
        case Form::Cos: return Value(Float(std::cos(TrigArgument(a, secondGen)), scale));
        // Just the low five bits of the count are used, so a shift by 33 shifts by 1; without the
        // mask a count of 32 or more would be undefined.
        case Form::Ashr: return Value(static_cast<uint32_t>(Sgn(a) >> (b & 31)));
        case Form::Lshr: return Value(a >> (b & 31));
        case Form::Lshl: return Value(a << (b & 31));
        case Form::MulLoInt:
        case Form::MulLoUint: return Value(a * b);
        case Form::MulHiInt:
            // The operands are widened with their signs before multiplying, so the product cannot
            // overflow. For -1 times 1 the high half is 0xFFFFFFFF, while the unsigned form gives
            // 0 for the same bits.
            return Value(static_cast<uint32_t>(
                static_cast<uint64_t>(static_cast<int64_t>(Sgn(a)) * static_cast<int64_t>(Sgn(b))) >> 32));
        case Form::MulHiUint: return Value(static_cast<uint32_t>((static_cast<uint64_t>(a) * b) >> 32));
        case Form::RcpUint:
            // 2^32 / 1 does not fit in 32 bits and 2^32 / 0 has no result, so both return the
            // largest value. Otherwise the quotient is rounded down: 3 gives 1431655765.
            if (a <= 1) return Value(0xFFFFFFFFu);
            return Value(static_cast<uint32_t>((uint64_t{1} << 32) / a));
        case Form::MulAdd: {
            // Applies the zero rule of Mul to the product. Adding 0.0 is not idle: it turns a c of
            // -0.0 into +0.0, as a real addition would.
            const double d = (D(a) == 0.0 || D(b) == 0.0) ? 0.0 + D(c) : D(a) * D(b) + D(c);
            return Value(Float(d, scale));
        }
        case Form::MulAddIeee: return Value(Float(D(a) * D(b) + D(c), scale));
        // The condition is a against zero, and a NaN in a selects c. The chosen source keeps its
        // bits if there is no scale.
        case Form::Cnd: return Value(Pick(Compare(row.cmp, D(a), 0.0) ? b : c, scale));
        case Form::CndInt: return Value(Compare(row.cmp, Sgn(a), 0) ? b : c);
        // Reductions need all four lanes and are computed by EvaluateReduction; here they give 0,
        // as unsupported opcodes do.
        case Form::Dot4:
        case Form::Dot4Ieee:
        case Form::Max4:
        case Form::Unsupported: break;
    }
    return Value(0);
}

// Takes the sources of the four vector lanes and gives one result for the group. Anything other
// than Max4 is handled as a dot product, so callers must pass a reduction row.
uint32_t EvaluateReduction(const OpRow& row, const uint32_t a[4], const uint32_t b[4], uint32_t scale) {
    if (row.form == Form::Max4) {
        uint32_t m = a[0];
        // A NaN fails the compare both when it arrives and when it is held, so it replaces the
        // maximum so far and is then replaced by the next lane: {5, 1, NaN, 2} gives 2. A NaN in
        // the last lane is returned.
        for (int i = 1; i < 4; ++i) m = D(m) >= D(a[i]) ? m : a[i];
        return Pick(m, scale);
    }
    const bool zeroRule = row.form == Form::Dot4;
    double p[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = zeroRule && (D(a[i]) == 0.0 || D(b[i]) == 0.0) ? 0.0 : D(a[i]) * D(b[i]);
    }
    // The order of the additions is part of the result, since each sum is rounded to double. With
    // products 0, -2^60, 2^60 and 1 in lanes 0 to 3 this order gives 0, while starting at lane 0
    // would give 1.
    return Float(((p[3] + p[2]) + p[1]) + p[0], scale);
}

} // namespace tevcl::emu
