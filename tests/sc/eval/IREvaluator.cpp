/*
 * Interprets shader IR on four-channel values kept as raw 32-bit patterns with a defined flag per
 * channel. Run walks the graph from entry to exit: EnterPhis settles a block's phis, ExecuteBlock
 * sends its instructions to Execute, and Next picks the successor. Execute deals with loads,
 * exports, kills and memory itself and leaves arithmetic to Compute; operands come in through
 * ReadSource and results go out through Write. The reading mode decides whether a value is found
 * by its defining instruction, its register entry or its allocated number. Failures collect in
 * errors_ while the walk goes on, and inputs must be set before Run.
 */
#include "tests/sc/eval/IREvaluator.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/IRUtils.h"
#include "sc/core/OpcodeTable.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc::eval {

// Copies the representation and converts nothing, so 1.0f becomes 0x3F800000. memcpy is used
// because reading a float through an integer pointer breaks the aliasing rules.
uint32_t FloatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float BitsFloat(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Marks all four channels defined; a caller that wants a partly defined value has to clear flags
// afterwards.
Value Value::Floats(float x, float y, float z, float w) {
    Value v;
    const float f[4] = {x, y, z, w};
    for (uint32_t c = 0; c < 4; ++c) {
        v.bits[c] = FloatBits(f[c]);
        v.defined[c] = true;
    }
    return v;
}

// Stores the integers as they are, without conversion: a channel set to 1 here reads back through
// F as a tiny denormal, not as 1.0.
Value Value::Ints(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    Value v;
    const uint32_t i[4] = {x, y, z, w};
    for (uint32_t c = 0; c < 4; ++c) {
        v.bits[c] = i[c];
        v.defined[c] = true;
    }
    return v;
}

float Value::F(uint32_t c) const { return BitsFloat(bits[c]); }

// A channel carries no type, so the text is chosen from its bits: undefined prints "-", a normal
// float prints as a number, and what remains prints in hex.
std::string Value::Text() const {
    std::string s = "(";
    for (uint32_t c = 0; c < 4; ++c) {
        if (c > 0) s += ", ";
        if (!defined[c]) {
            s += "-";
            continue;
        }
        char buf[48];
        const float f = F(c);
        // A zero exponent field marks a denormal or a small integer. The integer 5 therefore
        // prints as 0x5 and not as 7e-45, and -0.0 prints as 0x80000000 because only the all-zero
        // pattern prints as 0.
        if (std::isfinite(f) && (bits[c] & 0x7F800000u) != 0)
            std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
        else if (bits[c] == 0)
            std::snprintf(buf, sizeof buf, "0");
        else
            std::snprintf(buf, sizeof buf, "0x%x", bits[c]);
        s += buf;
    }
    return s + ")";
}

namespace {

// The register type of the barycentric coordinates of kind-11 pixel inputs.
constexpr uint32_t kBarycentricUsage = 89;

// Arithmetic is done in double and rounded back by FromDouble at the end. The product of two
// floats is exact in a double, since 24 + 24 significant bits fit in 53.
double D(uint32_t bits) { return static_cast<double>(BitsFloat(bits)); }
uint32_t FromDouble(double d) { return FloatBits(static_cast<float>(d)); }
// Masks off the sign, so -0.0 counts as zero too; denormals do not.
bool IsZero(uint32_t bits) { return (bits & 0x7FFFFFFFu) == 0; }
// The integer form of truth, a full mask that can be combined with ANDi and ORi; FloatBool gives
// the 1.0 or 0.0 form instead.
uint32_t Bool(bool b) { return b ? 0xFFFFFFFFu : 0u; }
uint32_t FloatBool(bool b) { return FloatBits(b ? 1.0f : 0.0f); }
uint32_t Lane(uint32_t c) { return 1u << c; }

// The zero rule of MUL_V and its relatives: 0 times anything is +0.
double ZeroRuleProduct(uint32_t a, uint32_t b) { return IsZero(a) || IsZero(b) ? 0.0 : D(a) * D(b); }

// Truncates toward zero in 64 bits and keeps the low 32, the same way for both signs of target:
// -1.5 becomes 0xFFFFFFFF, 3e9 becomes 0xB2D05E00, and 2^32 wraps to 0.
uint32_t FloatToInt(uint32_t bits, bool isUnsigned) {
    const double d = D(bits);
    // Must come before the cast, because converting a NaN or an out-of-range double to int64_t is
    // undefined in C++. The lower bound itself, -2^63, is representable and passes.
    if (std::isnan(d) || d >= 9.2233720368547758e18 || d < -9.2233720368547758e18) return 0;
    const int64_t t = static_cast<int64_t>(std::trunc(d));
    (void)isUnsigned;
    return static_cast<uint32_t>(static_cast<uint64_t>(t));
}

bool IsOp(uint32_t op, IROp want) { return op == Op(want); }

// The largest finite float written as a double, so that narrowing it gives exactly that float.
constexpr double kFloatMax = 3.4028234663852886e38;

// The zero-operand modes of the reciprocal and logarithm forms: CLAMP
// gives the largest float where the result would be infinite, FF zero,
// IEEE the infinity.
enum class ZeroOp { Clamp, Zero, Ieee };
// Replaces infinities and nothing else; a NaN goes through in all three modes. The sign survives
// clamping: the reciprocal of -0.0 is minus infinity, which Clamp turns into -kFloatMax.
uint32_t Finite(double d, ZeroOp mode) {
    if (!std::isinf(d) || mode == ZeroOp::Ieee) return FromDouble(d);
    if (mode == ZeroOp::Zero) return FloatBits(0.0f);
    return FromDouble(d > 0 ? kFloatMax : -kFloatMax);
}

// A double held in a channel pair: low word first.
double Pair(const Value& v, uint32_t low) {
    // Takes channels low and low + 1, so low has to be 0 or 2 to name an (x, y) or (z, w) pair.
    // The double 1.0 has 0 in the first channel and 0x3FF00000 in the second.
    const uint64_t bits = static_cast<uint64_t>(v.bits[low]) | static_cast<uint64_t>(v.bits[low + 1]) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}
// The inverse of Pair. It leaves the defined flags alone, so the caller has to have set them.
void SetPair(Value* v, uint32_t low, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    v->bits[low] = static_cast<uint32_t>(bits);
    v->bits[low + 1] = static_cast<uint32_t>(bits >> 32);
}

// Opcodes whose results are integers (no clamp, no output scale).
bool IntegerResult(uint32_t op) {
    switch (static_cast<IROp>(op)) {
        case IROp::ANDi:
        case IROp::ORi:
        case IROp::XORi:
        case IROp::NOTi:
        case IROp::ADDi:
        case IROp::SUBi:
        case IROp::MAXi:
        case IROp::MINi:
        case IROp::MAXui:
        case IROp::MINui:
        case IROp::SETEi:
        case IROp::SETGTi:
        case IROp::SETGEi:
        case IROp::SETGTui:
        case IROp::SETGEui:
        case IROp::SETNEi:
        // These compares take floats but answer with the masks of Bool. Read as a float,
        // 0xFFFFFFFF is a NaN, which the clamp in Execute would turn into 0.
        case IROp::SETE_DX10:
        case IROp::SETGT_DX10:
        case IROp::SETGE_DX10:
        case IROp::SETNE_DX10:
        case IROp::FLT_TO_INT:
        case IROp::FLT_TO_UINT:
        case IROp::ASHR_INT:
        case IROp::LSHR_INT:
        case IROp::LSHL_INT:
        case IROp::MULLO_INT:
        case IROp::MULHI_INT:
        case IROp::MULLO_UINT:
        case IROp::MULHI_UINT:
        case IROp::CNDE_INT:
        case IROp::CNDGT_INT:
        case IROp::CNDGE_INT:
        case IROp::UDIV:
        case IROp::USHR:
        case IROp::UMOD:
        case IROp::UMAD:
        case IROp::UDIV_PREVN:
        case IROp::UMOD_PREVN:
        case IROp::RECIP_UINT:
        case IROp::PRED_SETE_64:
        case IROp::PRED_SETGE_64:
        case IROp::PRED_SETGT_64:
        // Here a channel holds an exponent or half of a double, so scaling or clamping it as a
        // float would destroy the value. FLT64_TO_FLT32 is not in the list, since its result is an
        // ordinary float.
        case IROp::FREXP_64:
        case IROp::MUL_64:
        case IROp::MULADD_64:
        case IROp::LDEXP_64:
        case IROp::FLT32_TO_FLT64: return true;
        default: return false;
    }
}

// The register a condition or source names when it is not bound.
struct Key {
    uint32_t type;
    int32_t number;
};

} // namespace

// The graph is looked up once, here, and may be null: the lookups test for that, and instructions
// can then still be run singly, while Run reports an error.
IREvaluator::IREvaluator(Compiler* compiler, Reading reading)
    : compiler_(compiler), graph_(CFG::Of(compiler)), reading_(reading) {}

// Prints channels as floats whatever they hold, and undefined ones as "_". Register type 1, number
// 0 with only x set to 1 in a killed run gives "out1[0]=(1.000000,_,_,_) killed".
std::string Outcome::Text() const {
    std::string s;
    for (const auto& [key, v] : outputs) {
        s += "out" + std::to_string(key.first) + "[" + std::to_string(key.second) + "]=(";
        for (uint32_t c = 0; c < 4; ++c) {
            if (c > 0) s += ",";
            s += v.defined[c] ? std::to_string(v.F(c)) : std::string("_");
        }
        s += ") ";
    }
    return s + (killed ? "killed" : "");
}

// Files the value under the table's entry when the register has one, else under the plain type and
// number. Reads try the same order, so a register that enters the table after its value was set no
// longer finds that value.
void IREvaluator::SetRegister(uint32_t type, int32_t number, const Value& v) {
    const VRegInfo* r =
        graph_ != nullptr && graph_->regTable != nullptr ? graph_->regTable->Find(type, number, 0) : nullptr;
    if (r != nullptr)
        registers_[r] = v;
    else
        looseRegisters_[{type, number}] = v;
}

// Only appends to the list; nothing is thrown and no state is rolled back. Execute tells success
// from failure by comparing the length of errors_ before and after an instruction.
void IREvaluator::Error(const IRInst* inst, const std::string& what) {
    std::string s = what;
    if (inst != nullptr) s = "%" + std::to_string(inst->Id()) + " " + GetOpcodeRow(inst->Opcode()).name + ": " + what;
    errors_.push_back(s);
}

std::string IREvaluator::ErrorText() const {
    std::string s;
    for (const std::string& e : errors_) s += e + "\n";
    return s;
}

// Prefers the register bound to the operand and falls back to a table lookup by type and number.
// Null is an ordinary answer, on which callers turn to looseRegisters_.
const VRegInfo* IREvaluator::RegisterOf(const IRInst* inst, uint32_t k) const {
    const IROperand* o = inst->GetOperand(k);
    if (o == nullptr) return nullptr;
    if (o->reg != nullptr) return o->reg;
    if (graph_ != nullptr && graph_->regTable != nullptr && o->type != kRegTypeNone)
        return graph_->regTable->Find(o->type, o->number, 0);
    return nullptr;
}

Value IREvaluator::Read(const VRegInfo* reg) const {
    auto it = registers_.find(reg);
    if (it != registers_.end()) return it->second;
    Value v;
    if (reg != nullptr && reg->type == 0 && graph_ != nullptr) {
        // A temporary read before any write: the graph's default.
        for (uint32_t c = 0; c < 4; ++c) {
            // Kind 0 leaves the channel undefined, 2 gives 1.0 and other kinds give 0.0, so kinds
            // (1, 1, 0, 2) read as (0, 0, undefined, 1).
            if (graph_->defaultKinds[c] == 0) continue;
            v.bits[c] = FloatBits(graph_->defaultKinds[c] == 2 ? 1.0f : 0.0f);
            v.defined[c] = true;
        }
    }
    return v;
}

Value IREvaluator::Read(uint32_t type, int32_t number) const {
    // This reading looks in allocated_ alone: values stored by SetRegister and the graph's
    // defaults for temporaries do not show up here.
    if (reading_ == Reading::Allocated) {
        auto it = allocated_.find({type, number});
        return it != allocated_.end() ? it->second : Value{};
    }
    const VRegInfo* r =
        graph_ != nullptr && graph_->regTable != nullptr ? graph_->regTable->Find(type, number, 0) : nullptr;
    if (r != nullptr) return Read(r);
    auto it = looseRegisters_.find({type, number});
    return it != looseRegisters_.end() ? it->second : Value{};
}

// An instruction that has not run yet yields a default Value rather than an error; the complaint
// comes later, when ReadSource needs one of its lanes.
Value IREvaluator::Result(const IRInst* inst) const {
    auto it = results_.find(inst);
    return it != results_.end() ? it->second : Value{};
}

// Fetches the whole register or result that source k names, before swizzle and modifiers. The
// order of the lookups matters, because one operand can carry both a definition and a register,
// and the reading mode decides which of them counts.
Value IREvaluator::Base(const IRInst* inst, uint32_t k) const {
    const IROperand* o = inst->GetOperand(k);
    if (o == nullptr) return Value{};
    // Looks up the register the definition wrote, not the definition's own result. If another
    // instruction has overwritten that register in between, the later value is read, just as a
    // wrongly shared register would behave.
    if (o->def != nullptr && reading_ == Reading::Allocated) {
        const uint32_t type = o->def->ops[0].type;
        const int32_t number = o->def->ops[0].number;
        auto it = allocated_.find({type, number});
        return it != allocated_.end() ? it->second : Value{};
    }
    // A bound source of a graph in SSA form, or of instructions built
    // without a graph, reads its definition's result in any reading.
    if (o->def != nullptr && (reading_ == Reading::SSA || graph_ == nullptr || (graph_->flags & kGraphSSA) != 0))
        return Result(o->def);
    // An unbound source goes by its own type and number. When nothing was written there, the
    // search falls through to the registers, so values given through SetRegister are still found
    // in this reading.
    if (reading_ == Reading::Allocated) {
        auto it = allocated_.find({o->type, o->number});
        if (it != allocated_.end()) return it->second;
    }
    if (const VRegInfo* r = RegisterOf(inst, k)) return Read(r);
    auto it = looseRegisters_.find({o->type, o->number});
    return it != looseRegisters_.end() ? it->second : Value{};
}

// Applies swizzle, then modifiers. The lanes mask names the channels the caller will compute with:
// an undefined one among them is an error, while the others just carry their cleared flag along.
// With lanes 0 the read reports nothing. A value comes back even after an error, so callers that
// care check errors_.
Value IREvaluator::ReadSource(const IRInst* inst, uint32_t k, uint32_t lanes) {
    const IROperand* o = inst->GetOperand(k);
    Value out;
    if (o == nullptr) {
        if (lanes != 0) Error(inst, "source " + std::to_string(k) + " missing");
        return out;
    }
    const Value reg = Base(inst, k);
    // Modifier bits on a phi are ignored, as a phi only passes a value on.
    const bool abs = (o->modifiers & kModAbs) != 0 && !IsOp(inst->Opcode(), IROp::IR_PHI_NODE);
    const bool neg = (o->modifiers & kModNeg) != 0 && !IsOp(inst->Opcode(), IROp::IR_PHI_NODE);
    for (uint32_t c = 0; c < 4; ++c) {
        // Selector bytes 0 to 3 pick a channel, 5 and 6 stand for the constants 0.0 and 1.0, and
        // other values leave the lane undefined.
        const uint32_t s = o->Byte(c);
        uint32_t bits = 0;
        bool defined = true;
        if (s < 4) {
            bits = reg.bits[s];
            defined = reg.defined[s];
        } else if (s == 5) {
            bits = FloatBits(0.0f);
        } else if (s == 6) {
            bits = FloatBits(1.0f);
        } else {
            defined = false;
        }
        if ((lanes & Lane(c)) != 0 && !defined) {
            Error(inst, "source " + std::to_string(k) + " lane " + "xyzw"[c] + " reads an undefined value");
        }
        // The absolute value must come first so that both modifiers together give -|x|: -2.0 goes
        // from 0xC0000000 to 0x40000000 and back to 0xC0000000. They act on the constant selectors
        // too, so a negated 6 reads as -1.0.
        if (abs) bits &= 0x7FFFFFFFu;
        if (neg) bits ^= 0x80000000u;
        out.bits[c] = bits;
        out.defined[c] = defined;
    }
    return out;
}

// Evaluates a compare at the moment a branch asks for it, not where it stands in the block. Only
// the x lane after the swizzle is used; the forms with one source compare against zero.
bool IREvaluator::ConditionHolds(const IRInst* cmp) {
    const uint32_t op = cmp->Opcode();
    const uint32_t kind = cmp->AreaWord(0);
    if (IsOp(op, IROp::IR_CMP2)) {
        const Value a = ReadSource(cmp, 1, Lane(0));
        const Value b = ReadSource(cmp, 2, Lane(0));
        return EvaluateCompare(cmp, a.F(0), b.F(0));
    }
    const Value a = ReadSource(cmp, 1, Lane(0));
    // The integer kinds test raw bits: 0x80000000 is nonzero here, although as the float -0.0 it
    // would equal zero.
    if (kind == Kind(CompareKind::IntEqual)) return a.U(0) == 0;
    if (kind == Kind(CompareKind::IntNotEqual)) return a.U(0) != 0;
    return EvaluateCompare(cmp, a.F(0), 0.0f);
}

// Fills the bits of out before scale, clamp and destination mask, which Execute and Write apply
// afterwards. False means the opcode is not known here; undefined operands are reported by
// ReadSource and the calculation goes on.
bool IREvaluator::Compute(const IRInst* inst, Value* out) {
    const uint32_t op = inst->Opcode();
    const uint32_t mask = inst->GetDestSwizzleWord();
    // Only a zero byte in the mask takes a computed channel. The mask 0x03010100 gives written =
    // 0x1, so the sources need to be defined in x alone; w gets a constant from Write.
    uint32_t written = 0;
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> (8 * c) & 0xFF) == 0) written |= Lane(c);
    const bool scalar = IRInst::IsScalarOnlyOp(compiler_, inst);
    // Guards the conversion to unsigned, where a negative count would become a huge loop limit.
    const uint32_t inputs = static_cast<uint32_t>(inst->NumInputs() > 0 ? inst->NumInputs() : 0);

    // Whole-vector operations.
    auto dot = [&](uint32_t n, bool zeroRule) {
        const uint32_t lanes = n == 3 ? 0x7u : 0xFu;
        const Value a = ReadSource(inst, 1, lanes);
        const Value b = ReadSource(inst, 2, lanes);
        double sum = 0.0;
        for (int32_t c = static_cast<int32_t>(n) - 1; c >= 0; --c) {
            const double p = zeroRule ? ZeroRuleProduct(a.bits[c], b.bits[c]) : D(a.bits[c]) * D(b.bits[c]);
            // Starts from the last product instead of adding it to 0.0, because 0.0 + -0.0 is +0.0
            // and a sum of negative zeros would lose its sign.
            sum = c == static_cast<int32_t>(n) - 1 ? p : sum + p;
        }
        // The same sum goes into all four channels; Write's mask later picks those that are kept.
        for (uint32_t c = 0; c < 4; ++c) out->bits[c] = FromDouble(sum);
    };
    switch (static_cast<IROp>(op)) {
        case IROp::DOT3_V: dot(3, true); return true;
        case IROp::DOT4_V: dot(4, true); return true;
        case IROp::DOT2ADD_V:
        case IROp::IR_DP3ADD: {
            // The products of the first two (three) lanes plus source 3's
            // next lane: the forms a dot product takes as its products are
            // split off one by one.
            const uint32_t n = static_cast<IROp>(op) == IROp::DOT2ADD_V ? 2 : 3;
            const uint32_t lanes = n == 2 ? 0x3u : 0x7u;
            const Value a = ReadSource(inst, 1, lanes);
            const Value b = ReadSource(inst, 2, lanes);
            // The addend sits in the lane after the last product: z for DOT2ADD_V, w for
            // IR_DP3ADD. With (1, 2), (3, 4) and a z of 5 the result is 3 + 8 + 5 = 16.
            const Value t = ReadSource(inst, 3, 1u << n);
            double sum = 0.0;
            for (uint32_t c = 0; c < n; ++c) sum += ZeroRuleProduct(a.bits[c], b.bits[c]);
            sum += D(t.bits[n]);
            for (uint32_t c = 0; c < 4; ++c) out->bits[c] = FromDouble(sum);
            return true;
        }
        case IROp::DOT4_8S:
        case IROp::DOT4IEEE_8S: {
            // Four pairs of factors: pair p (sources 2p + 1 and 2p + 2)
            // multiplies what its factors read in lane p.
            const bool zeroRule = static_cast<IROp>(op) == IROp::DOT4_8S;
            double sum = 0.0;
            for (int32_t p = 3; p >= 0; --p) {
                const uint32_t lane = static_cast<uint32_t>(p);
                // For p = 2 this reads sources 5 and 6, both in their z lane, so the other lanes
                // of those sources may be undefined.
                const Value a = ReadSource(inst, 2 * lane + 1, Lane(lane));
                const Value b = ReadSource(inst, 2 * lane + 2, Lane(lane));
                const double product =
                    zeroRule ? ZeroRuleProduct(a.bits[lane], b.bits[lane]) : D(a.bits[lane]) * D(b.bits[lane]);
                sum = p == 3 ? product : sum + product;
            }
            for (uint32_t c = 0; c < 4; ++c) out->bits[c] = FromDouble(sum);
            return true;
        }
        case IROp::MIX: {
            // Each lane from the first source that reads in it.
            for (uint32_t c = 0; c < 4; ++c) {
                out->defined[c] = false;
                for (uint32_t k = 1; k <= inst->SourceCount(); ++k) {
                    if (inst->GetSwizzle(k, c) > 3) continue;
                    const Value v = ReadSource(inst, k, Lane(c));
                    out->bits[c] = v.bits[c];
                    out->defined[c] = v.defined[c];
                    break;
                }
            }
            return true;
        }
        case IROp::DOT3_IEEE: dot(3, false); return true;
        case IROp::DOT4_ieee: dot(4, false); return true;
        case IROp::DOT2ADD_IEEE: {
            // As DOT2ADD_V, the products without the zero rule.
            const Value a = ReadSource(inst, 1, 0x3);
            const Value b = ReadSource(inst, 2, 0x3);
            const Value t = ReadSource(inst, 3, 0x4);
            // An infinity multiplied by zero makes the whole sum NaN here, where DOT2ADD_V would
            // count that product as 0.
            const double sum = D(a.bits[0]) * D(b.bits[0]) + D(a.bits[1]) * D(b.bits[1]) + D(t.bits[2]);
            for (uint32_t ch = 0; ch < 4; ++ch) out->bits[ch] = FromDouble(sum);
            return true;
        }
        case IROp::LIT_V: {
            // (1, max(X, 0), X > 0 and Y > 0 ? Y^W : 0, 1), X, Y, W the x
            // lanes of the three sources, W within [-128, 128].
            const Value a = ReadSource(inst, 1, 0x1);
            const Value b = ReadSource(inst, 2, 0x1);
            const Value c = ReadSource(inst, 3, 0x1);
            const double x = D(a.bits[0]), y = D(b.bits[0]);
            double w = D(c.bits[0]);
            if (!std::isnan(w)) w = w < -128.0 ? -128.0 : w > 128.0 ? 128.0 : w;
            out->bits[0] = out->bits[3] = FloatBits(1.0f);
            // The comparison is false for a NaN, so a NaN in X gives 0 as well.
            out->bits[1] = FromDouble(x > 0.0 ? x : 0.0);
            // Raises to the power by way of logarithms, which is why Y has to be above zero before
            // log2 sees it. With X = 1, Y = 0.5 and W = 2 the exponent is -1 * 2 and the result
            // 0.25.
            out->bits[2] = FromDouble(x > 0.0 && y > 0.0 ? std::exp2(std::log2(y) * w) : 0.0);
            return true;
        }
        case IROp::EXPP: {
            // (2^floor(v), fraction, 2^v, 1) of the value in the w lane.
            const Value a = ReadSource(inst, 1, 0x8);
            const double v = D(a.bits[3]);
            // For v = 2.5 the channels are 4, 0.5, about 5.657 and 1. Because floor goes downward,
            // v = -0.25 gives 0.5 in x and a fraction of 0.75.
            out->bits[0] = FromDouble(std::exp2(std::floor(v)));
            out->bits[1] = FromDouble(v - std::floor(v));
            out->bits[2] = FromDouble(std::exp2(v));
            out->bits[3] = FloatBits(1.0f);
            return true;
        }
        // Doubles: channel pairs (x, y) and (z, w), low word first.
        case IROp::FLT64_TO_FLT32: {
            const Value a = ReadSource(inst, 1, 0x3);
            for (uint32_t ch = 0; ch < 4; ++ch) out->bits[ch] = FromDouble(Pair(a, 0));
            return true;
        }
        case IROp::FLT32_TO_FLT64: {
            // One float per pair: x widens into (x, y) and z into (z, w), so only lanes x and z
            // have to be defined.
            const Value a = ReadSource(inst, 1, 0x5);
            SetPair(out, 0, D(a.bits[0]));
            SetPair(out, 2, D(a.bits[2]));
            return true;
        }
        case IROp::MUL_64:
        case IROp::MULADD_64:
        case IROp::LDEXP_64: {
            const Value a = ReadSource(inst, 1, 0xF);
            // LDEXP_64 takes an integer exponent from the first lane of each pair, x and z, and so
            // demands just those; the other two opcodes need whole doubles.
            const Value b = ReadSource(inst, 2, IsOp(op, IROp::LDEXP_64) ? 0x5u : 0xFu);
            const Value c = IsOp(op, IROp::MULADD_64) ? ReadSource(inst, 3, 0xF) : Value{};
            for (uint32_t low : {0u, 2u}) {
                // MULADD_64 goes through fma and rounds once; a separate product and sum would
                // round twice and could differ in the last bit.
                double r;
                if (IsOp(op, IROp::LDEXP_64))
                    r = std::ldexp(Pair(a, low), b.I(low));
                else if (IsOp(op, IROp::MUL_64))
                    r = Pair(a, low) * Pair(b, low);
                else
                    r = std::fma(Pair(a, low), Pair(b, low), Pair(c, low));
                SetPair(out, low, r);
            }
            return true;
        }
        case IROp::FREXP_64: {
            // The exponent in x and y, the mantissa (magnitude in [0.5, 1))
            // in the z, w pair.
            const Value a = ReadSource(inst, 1, 0x3);
            int e = 0;
            const double m = std::frexp(Pair(a, 0), &e);
            // For 8.0, which is 0.5 * 2^4, x and y both hold the integer 4 and the z, w pair holds
            // 0.5.
            out->bits[0] = out->bits[1] = static_cast<uint32_t>(e);
            SetPair(out, 2, m);
            return true;
        }
        case IROp::PRED_SETE_64:
        case IROp::PRED_SETGE_64:
        case IROp::PRED_SETGT_64: {
            // A predicate set answers 0 where its relation holds.
            const Value a = ReadSource(inst, 1, 0x3);
            const Value b = ReadSource(inst, 2, 0x3);
            const double x = Pair(a, 0), y = Pair(b, 0);
            // A NaN on either side fails whichever relation is tested, so the answer is then all
            // ones.
            const bool holds = IsOp(op, IROp::PRED_SETE_64) ? x == y : IsOp(op, IROp::PRED_SETGE_64) ? x >= y : x > y;
            for (uint32_t ch = 0; ch < 4; ++ch) out->bits[ch] = holds ? 0u : 0xFFFFFFFFu;
            return true;
        }
        case IROp::CUBE_V: {
            // Sources (z, z, x, y) and (y, x, z, z) of the direction;
            // results (t, s, 2 * major axis, face).
            const Value a = ReadSource(inst, 1, 0xF);
            // Read only to report undefined lanes, since the second source repeats the direction
            // that the first already gives in full.
            ReadSource(inst, 2, 0xF);
            const double x = D(a.bits[2]), y = D(a.bits[3]), z = D(a.bits[0]);
            double sc, tc, ma, face;
            // The largest magnitude picks the face, and ties go to z first, then y. The direction
            // (0.5, -2, 1) has y as its major axis with a negative sign: face 3, s = 0.5, t = -1,
            // and a signed 2 * ma of -4, stored as (-1, 0.5, -4, 3).
            if (std::fabs(z) >= std::fabs(x) && std::fabs(z) >= std::fabs(y)) {
                face = z >= 0 ? 4 : 5;
                ma = z;
                sc = z >= 0 ? x : -x;
                tc = -y;
            } else if (std::fabs(y) >= std::fabs(x)) {
                face = y >= 0 ? 2 : 3;
                ma = y;
                sc = x;
                tc = y >= 0 ? z : -z;
            } else {
                face = x >= 0 ? 0 : 1;
                ma = x;
                sc = x >= 0 ? -z : z;
                tc = -y;
            }
            out->bits[0] = FromDouble(tc);
            out->bits[1] = FromDouble(sc);
            out->bits[2] = FromDouble(2.0 * ma);
            out->bits[3] = FromDouble(face);
            return true;
        }
        default: break;
    }

    // Per channel (or one scalar for the scalar unit).
    static constexpr uint32_t kScalarLane[4] = {0, 3, 0, 2};
    // Indexed by source number from 1; slot 0 stays unused and sources the instruction lacks keep
    // a default Value. A scalar operation needs source 1 in w, source 2 in x and source 3 in z,
    // and no other lane has to be defined.
    Value src[4];
    for (uint32_t k = 1; k <= inputs && k <= 3; ++k)
        src[k] = ReadSource(inst, k, scalar ? Lane(kScalarLane[k]) : written);
    auto channel = [&](uint32_t c, uint32_t* r) -> bool {
        // The lanes picked here have to match kScalarLane. Otherwise the check for undefined
        // values would cover a different lane from the one computed with.
        const uint32_t s1 = src[1].bits[scalar ? 3 : c];
        const uint32_t s2 = src[2].bits[scalar ? 0 : c];
        const uint32_t s3 = src[3].bits[scalar ? 2 : c];
        const int32_t i1 = static_cast<int32_t>(s1), i2 = static_cast<int32_t>(s2);
        switch (static_cast<IROp>(op)) {
            case IROp::ADD_V:
            case IROp::ADD: *r = FromDouble(D(s1) + D(s2)); return true;
            case IROp::MUL_V: *r = FromDouble(ZeroRuleProduct(s1, s2)); return true;
            case IROp::MUL_IEEE:
            case IROp::SCALAR_MUL: *r = FromDouble(D(s1) * D(s2)); return true;
            case IROp::MULADD_V: *r = FromDouble(ZeroRuleProduct(s1, s2) + D(s3)); return true;
            case IROp::MULADD_IEEE:
            case IROp::MULADD: *r = FromDouble(D(s1) * D(s2) + D(s3)); return true;
            // Hands back the bits of one operand untouched. A NaN makes the comparison false and
            // so selects the second operand: MAX(NaN, 1) is 1, but MAX(1, NaN) is NaN. MIN behaves
            // alike.
            case IROp::MAX_V:
            case IROp::MAX: *r = D(s1) >= D(s2) ? s1 : s2; return true;
            case IROp::MIN_V:
            case IROp::MIN: *r = D(s1) <= D(s2) ? s1 : s2; return true;
            // Here a NaN on one side gives the other operand, whichever side it is on; the result
            // is NaN only when both are.
            case IROp::MAX_DX10:
                *r = std::isnan(D(s1)) ? s2 : std::isnan(D(s2)) ? s1 : (D(s1) >= D(s2) ? s1 : s2);
                return true;
            case IROp::MIN_DX10:
                *r = std::isnan(D(s1)) ? s2 : std::isnan(D(s2)) ? s1 : (D(s1) <= D(s2) ? s1 : s2);
                return true;
            case IROp::FLOOR_V:
            case IROp::FLOOR: *r = FromDouble(std::floor(D(s1))); return true;
            // Always measures from the floor, so -0.25 gives 0.75. A tiny negative such as -1e-10
            // comes out as 1.0, because the double just below 1 rounds up when narrowed.
            case IROp::FRACT_V:
            case IROp::FRACT: *r = FromDouble(D(s1) - std::floor(D(s1))); return true;
            case IROp::TRUNC_V:
            case IROp::TRUNC: *r = FromDouble(std::trunc(D(s1))); return true;
            case IROp::CEIL: *r = FromDouble(std::ceil(D(s1))); return true;
            // nearbyint follows the current rounding mode, by default to nearest with ties to
            // even: 2.5 gives 2 and 3.5 gives 4.
            case IROp::RNDNE: *r = FromDouble(std::nearbyint(D(s1))); return true;
            case IROp::EXP: *r = FromDouble(std::exp2(D(s1))); return true;
            // The logarithm of zero is minus infinity and becomes -kFloatMax; that of a negative
            // number is NaN and stays so.
            case IROp::LOG_CLAMP: *r = Finite(std::log2(D(s1)), ZeroOp::Clamp); return true;
            case IROp::LOG_IEEE: *r = FromDouble(std::log2(D(s1))); return true;
            case IROp::RECIP_CLAMP: *r = Finite(1.0 / D(s1), ZeroOp::Clamp); return true;
            case IROp::RECIP_FF: *r = Finite(1.0 / D(s1), ZeroOp::Zero); return true;
            case IROp::RECIP_IEEE: *r = FromDouble(1.0 / D(s1)); return true;
            case IROp::RECIPSQRT_CLAMP: *r = Finite(1.0 / std::sqrt(D(s1)), ZeroOp::Clamp); return true;
            case IROp::RECIPSQRT_FF: *r = Finite(1.0 / std::sqrt(D(s1)), ZeroOp::Zero); return true;
            case IROp::RECIPSQRT_IEEE: *r = FromDouble(1.0 / std::sqrt(D(s1))); return true;
            // An input of 3 gives 0x55555555. An input of 1 would give 2^32, which does not fit,
            // so it shares the all-ones answer of 0.
            case IROp::RECIP_UINT:
                // 2^32 / s1, truncated; beyond 32 bits (and for 0) all ones.
                *r = s1 <= 1 ? 0xFFFFFFFFu : static_cast<uint32_t>((uint64_t{1} << 32) / s1);
                return true;
            // A NaN in the third source is not above zero either and so selects the negative
            // float.
            case IROp::MUL_LIT:
                // The product (zero rule), or the most negative float where
                // the third source is not above zero.
                *r = D(s3) > 0.0 ? FromDouble(ZeroRuleProduct(s1, s2)) : FromDouble(-kFloatMax);
                return true;
            case IROp::SQRT: *r = FromDouble(std::sqrt(D(s1))); return true;
            case IROp::SIN:
            case IROp::COS: {
                // The target, when there is one, scales the angle first, so the result depends on
                // it; the scaled angle is a float and is widened only for the library call.
                const float t =
                    compiler_->target != nullptr ? compiler_->target->ScaleTrigConstant(BitsFloat(s1)) : BitsFloat(s1);
                *r = FromDouble(IsOp(op, IROp::SIN) ? std::sin(static_cast<double>(t))
                                                    : std::cos(static_cast<double>(t)));
                return true;
            }
            // The float forms select on value: -0.0 counts as zero, and a NaN fails each of the
            // three tests and selects the third source. The _INT forms below test the bits, so for
            // CNDE_INT 0x80000000 is not zero. The chosen operand is copied bit for bit.
            case IROp::CNDE_V:
            case IROp::CNDE:
            case IROp::CNDE_249: *r = D(s1) == 0.0 ? s2 : s3; return true;
            case IROp::CNDGE_V:
            case IROp::CNDGE:
            case IROp::CNDGE_251: *r = D(s1) >= 0.0 ? s2 : s3; return true;
            case IROp::CNDGT_V:
            case IROp::CNDGT:
            case IROp::CNDGT_250: *r = D(s1) > 0.0 ? s2 : s3; return true;
            case IROp::CNDE_INT: *r = s1 == 0 ? s2 : s3; return true;
            case IROp::CNDGE_INT: *r = i1 >= 0 ? s2 : s3; return true;
            case IROp::CNDGT_INT: *r = i1 > 0 ? s2 : s3; return true;
            case IROp::SETE_V: *r = FloatBool(D(s1) == D(s2)); return true;
            case IROp::SETGT_V: *r = FloatBool(D(s1) > D(s2)); return true;
            case IROp::SETGE_V: *r = FloatBool(D(s1) >= D(s2)); return true;
            // A NaN equals nothing, so SETNE_V answers 1.0 for it while the other three float
            // compares answer 0.0.
            case IROp::SETNE_V: *r = FloatBool(!(D(s1) == D(s2))); return true;
            case IROp::SETE_DX10: *r = Bool(D(s1) == D(s2)); return true;
            case IROp::SETGT_DX10: *r = Bool(D(s1) > D(s2)); return true;
            case IROp::SETGE_DX10: *r = Bool(D(s1) >= D(s2)); return true;
            case IROp::SETNE_DX10: *r = Bool(!(D(s1) == D(s2))); return true;
            case IROp::SETEi: *r = Bool(s1 == s2); return true;
            case IROp::SETNEi: *r = Bool(s1 != s2); return true;
            case IROp::SETGTi: *r = Bool(i1 > i2); return true;
            case IROp::SETGEi: *r = Bool(i1 >= i2); return true;
            case IROp::SETGTui: *r = Bool(s1 > s2); return true;
            case IROp::SETGEui: *r = Bool(s1 >= s2); return true;
            // Done on unsigned words so that overflow wraps, 0xFFFFFFFF + 1 giving 0; the same sum
            // on signed integers would be undefined in C++.
            case IROp::ADDi: *r = s1 + s2; return true;
            case IROp::SUBi: *r = s1 - s2; return true;
            // The low 32 bits of a product do not depend on signedness, so both opcodes share one
            // line; the high halves below do depend on it.
            case IROp::MULLO_INT:
            case IROp::MULLO_UINT: *r = s1 * s2; return true;
            // Widening with the sign makes 0xFFFFFFFF times 2 equal to -2, whose high word is
            // 0xFFFFFFFF; MULHI_UINT gives 1 for the same bits.
            case IROp::MULHI_INT:
                *r = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(i1) * i2) >> 32);
                return true;
            case IROp::MULHI_UINT: *r = static_cast<uint32_t>((static_cast<uint64_t>(s1) * s2) >> 32); return true;
            case IROp::UMAD: *r = s1 * s2 + s3; return true;
            case IROp::ANDi: *r = s1 & s2; return true;
            case IROp::ORi: *r = s1 | s2; return true;
            case IROp::XORi: *r = s1 ^ s2; return true;
            case IROp::NOTi: *r = ~s1; return true;
            // Only the low five bits of the count matter, so shifting by 33 shifts by 1. Without
            // the mask a count of 32 or more would be undefined in C++. The three shifts share
            // this rule.
            case IROp::ASHR_INT: *r = static_cast<uint32_t>(i1 >> (s2 & 31)); return true;
            case IROp::LSHR_INT:
            case IROp::USHR: *r = s1 >> (s2 & 31); return true;
            case IROp::LSHL_INT: *r = s1 << (s2 & 31); return true;
            case IROp::MAXi: *r = i1 >= i2 ? s1 : s2; return true;
            case IROp::MINi: *r = i1 <= i2 ? s1 : s2; return true;
            case IROp::MAXui: *r = s1 >= s2 ? s1 : s2; return true;
            case IROp::MINui: *r = s1 <= s2 ? s1 : s2; return true;
            // Division by zero is given a fixed answer, all ones, for quotient and remainder
            // alike, and never reaches the C++ operator.
            case IROp::UDIV:
            case IROp::UDIV_PREVN: *r = s2 == 0 ? 0xFFFFFFFFu : s1 / s2; return true;
            case IROp::UMOD:
            case IROp::UMOD_PREVN: *r = s2 == 0 ? 0xFFFFFFFFu : s1 % s2; return true;
            case IROp::FLT_TO_INT: *r = FloatToInt(s1, false); return true;
            case IROp::FLT_TO_UINT: *r = FloatToInt(s1, true); return true;
            // A double holds any 32-bit integer exactly, so the only rounding is the one to float:
            // 16777217 becomes 16777216.
            case IROp::INT_TO_FLT: *r = FromDouble(static_cast<double>(i1)); return true;
            case IROp::UINT_TO_FLT: *r = FromDouble(static_cast<double>(s1)); return true;
            default: return false;
        }
    };
    if (scalar) {
        uint32_t r;
        if (!channel(0, &r)) return false;
        // The scalar result is repeated in all channels, so any destination mask finds it.
        for (uint32_t c = 0; c < 4; ++c) out->bits[c] = r;
        return true;
    }
    for (uint32_t c = 0; c < 4; ++c) {
        // Channels outside the mask are skipped because their sources were not checked for being
        // defined; Write does not use their bits.
        if ((written & Lane(c)) == 0) continue;
        if (!channel(c, &out->bits[c])) return false;
    }
    return true;
}

// Merges a result into the destination's previous value and stores it where the reading mode will
// look for it. Each byte of the mask rules one channel: 0 takes the result, 1 keeps the previous
// value, 2 and 3 store 0.0 and 1.0. The mask 0x03010100 thus writes x, keeps y and z, and sets w
// to 1.
void IREvaluator::Write(const IRInst* inst, const Value& result) {
    const RegKey key{inst->ops[0].type, inst->ops[0].number};
    const VRegInfo* reg = reading_ == Reading::Registers ? RegisterOf(inst, 0) : nullptr;
    // The channels not written keep the register's value, or with the
    // prior-value flag take the last source's.
    Value v;
    if (inst->TestFlagBit(kFlagPriorValue) && inst->SourceCount() > 0) {
        // Takes the last source as Base finds it, without swizzle or modifiers. In the SSA reading
        // this is the one way to carry older channels along, as there is no register to merge
        // with.
        v = Base(inst, inst->SourceCount());
    } else if (reading_ == Reading::Allocated) {
        auto it = allocated_.find(key);
        if (it != allocated_.end()) v = it->second;
    } else if (reading_ == Reading::Registers) {
        if (reg != nullptr) {
            v = Read(reg);
        } else {
            auto it = looseRegisters_.find(key);
            if (it != looseRegisters_.end()) v = it->second;
        }
    }
    const uint32_t mask = inst->GetDestSwizzleWord();
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t b = mask >> (8 * c) & 0xFF;
        if (b == 0) {
            v.bits[c] = result.bits[c];
            v.defined[c] = result.defined[c];
        } else if (b == 2 || b == 3) {
            v.bits[c] = FloatBits(b == 2 ? 0.0f : 1.0f);
            v.defined[c] = true;
        }
    }
    switch (reading_) {
        case Reading::Registers:
            if (reg != nullptr)
                registers_[reg] = v;
            else
                looseRegisters_[key] = v;
            break;
        case Reading::Allocated: allocated_[key] = v; break;
        case Reading::SSA: break;
    }
    // Recorded in all three readings, after merging: Base may read a bound source from here in any
    // of them, for example when there is no graph.
    results_[inst] = v;
}

void IREvaluator::RecordOutput(const IRInst* inst, const Value& v) {
    // Exports to the same register share one entry, so one instruction may fill x and y and a
    // later one z and w. Where both name a channel, the later one wins.
    Value& out = outcome_.outputs[{inst->ops[0].type, inst->ops[0].number}];
    const uint32_t mask = inst->GetDestSwizzleWord();
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> (8 * c) & 0xFF) != 1) {
            out.bits[c] = v.bits[c];
            out.defined[c] = true;
        }
}

// A kill fires when its compare holds in any channel its KN destination
// names.
bool IREvaluator::Kill(const IRInst* inst) {
    const uint32_t op = inst->Opcode();
    const uint32_t mask = inst->GetDestSwizzleWord();
    uint32_t lanes = 0;
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> (8 * c) & 0xFF) != 1) lanes |= Lane(c);
    // Only the lanes the mask names have to be defined; the loop below skips the others.
    const Value a = ReadSource(inst, 1, lanes);
    const Value b = ReadSource(inst, 2, lanes);
    for (uint32_t c = 0; c < 4; ++c) {
        if ((lanes & Lane(c)) == 0) continue;
        const double x = D(a.bits[c]), y = D(b.bits[c]);
        bool fires = false;
        switch (static_cast<IROp>(op)) {
            case IROp::KILLGT_V: fires = x > y; break;
            case IROp::KILLGE_V: fires = x >= y; break;
            case IROp::KILLE_V: fires = x == y; break;
            case IROp::KILLNE_V: fires = !(x == y); break;
            case IROp::KILLE_INT: fires = a.bits[c] == b.bits[c]; break;
            case IROp::KILLNE_INT: fires = a.bits[c] != b.bits[c]; break;
            default: return false;
        }
        // Sets a flag and nothing more: the remaining instructions and blocks still run, and their
        // exports are still recorded. Run clears the flag when it starts.
        if (fires) outcome_.killed = true;
    }
    return true;
}

// Runs one instruction and returns true if it added no error. Loads, exports, kills and memory
// operations finish inside the switch or the memory branch; the rest falls through to Compute,
// then scale and clamp, then Write.
bool IREvaluator::Execute(const IRInst* inst) {
    const size_t before = errors_.size();
    const uint32_t op = inst->Opcode();
    const RegKey dest{inst->ops[0].type, inst->ops[0].number};
    // Writes the given value or, failing that, the one inputs_ holds for the destination register.
    // False means neither exists, and the caller then words its own error.
    auto input = [&](const Value* v) {
        auto it = inputs_.find(dest);
        if (v == nullptr && it != inputs_.end()) v = &it->second;
        if (v == nullptr) return false;
        Write(inst, *v);
        return true;
    };
    Value result;
    // Compute fills in bits and relies on these flags being set beforehand; an operand that was
    // undefined has been reported by then.
    for (bool& d : result.defined) d = true;
    switch (static_cast<IROp>(op)) {
        case IROp::IR_LOAD_CONST: {
            Value v;
            auto it = inputs_.find(dest);
            for (uint32_t c = 0; c < 4; ++c) {
                v.defined[c] = inst->LiteralKnown(c);
                v.bits[c] = inst->LiteralValue(c);
                // A literal in the instruction wins channel by channel, and inputs_ supplies just
                // the channels that have none. A channel with neither stays undefined and is
                // reported only if something computes with it.
                if (!v.defined[c] && it != inputs_.end()) {
                    v.defined[c] = it->second.defined[c];
                    v.bits[c] = it->second.bits[c];
                }
            }
            Write(inst, v);
            return true;
        }
        case IROp::IR_LOAD_TEMP: {
            const VRegInfo* reg = RegisterOf(inst, 0);
            // The number of the resolved register is preferred to the one in the operand, as a
            // bound register is what reads will go by.
            const int32_t n = reg != nullptr ? reg->number : inst->ops[0].number;
            auto it = hardwareInputs_.find(n);
            if (input(it != hardwareInputs_.end() ? &it->second : nullptr)) return true;
            Error(inst, "no hardware input " + std::to_string(n));
            return false;
        }
        case IROp::IR_LOAD_INTERP: {
            auto it = pixelInputs_.find({inst->AreaWord(4), static_cast<int32_t>(inst->AreaWord(5))});
            if (input(it != pixelInputs_.end() ? &it->second : nullptr)) return true;
            // The barycentric coordinates themselves: interpolation is
            // exact in this model, so any defined pair serves.
            if (inst->AreaWord(4) == kBarycentricUsage) {
                Write(inst, Value::Float(0.0f));
                return true;
            }
            Error(inst,
                  "no pixel input " + std::to_string(inst->AreaWord(4)) + "/" + std::to_string(inst->AreaWord(5)));
            return false;
        }
        case IROp::INTERP_XY:
        case IROp::INTERP_ZW: {
            // Channels x, y (z, w) of the pixel input numbered by the
            // parameter source; the barycentric sources must be defined.
            const bool zw = op == Op(IROp::INTERP_ZW);
            ReadSource(inst, 1, Lane(0) | Lane(1) | Lane(2) | Lane(3));
            ReadSource(inst, 2, Lane(0) | Lane(1) | Lane(2) | Lane(3));
            const Value p = ReadSource(inst, 3, Lane(0));
            // Stops here because an undefined source 3 would make the parameter number
            // meaningless, and the search could then hit an unrelated input.
            if (errors_.size() != before) return false;
            const int32_t parameter = p.I(0);
            const Value* input = nullptr;
            // Only the second part of the key is compared, so inputs of different usage can share
            // a number; the first one met is taken. The barycentric entry is passed over, since it
            // is no parameter.
            for (const auto& [key, value] : pixelInputs_)
                if (std::get<1>(key) == parameter && std::get<0>(key) != kBarycentricUsage && input == nullptr)
                    input = &value;
            if (input == nullptr) {
                Error(inst, "no pixel input numbered " + std::to_string(parameter));
                return false;
            }
            Value v = *input;
            // INTERP_XY clears the flags of z and w, INTERP_ZW those of x and y, so a mask that
            // names the wrong half yields undefined channels.
            for (uint32_t c = 0; c < 4; ++c)
                if ((c >= 2) != zw) v.defined[c] = false;
            Write(inst, v);
            return true;
        }
        case IROp::IR_LOAD_VERTEX: {
            auto it = vertexInputs_.find(static_cast<int32_t>(inst->AreaWord(0)));
            if (input(it != vertexInputs_.end() ? &it->second : nullptr)) return true;
            Error(inst, "no vertex input " + std::to_string(inst->AreaWord(0)));
            return false;
        }
        case IROp::EXPORT_V:
        case IROp::EXPORT: {
            // An output channel left undefined is exported as undefined.
            const Value v = ReadSource(inst, 1, 0);
            Write(inst, v);
            RecordOutput(inst, v);
            return errors_.size() == before;
        }
        case IROp::KILLGT_V:
        case IROp::KILLGE_V:
        case IROp::KILLE_V:
        case IROp::KILLNE_V:
        case IROp::KILLE_INT:
        case IROp::KILLNE_INT: Kill(inst); return errors_.size() == before;
        case IROp::MIX: {
            // Each channel from the first source that reads in it.
            Value v;
            // When source 1 reads in x and y and source 2 in y and z, y comes from source 1. The
            // constant selectors do not count as reading, because only bytes below 4 qualify.
            for (uint32_t c = 0; c < 4; ++c)
                for (uint32_t k = 1; k <= inst->SourceCount(); ++k)
                    if ((inst->GetSwizzleWord(k) >> (8 * c) & 0xFF) < 4) {
                        const Value s = ReadSource(inst, k, Lane(c));
                        v.bits[c] = s.bits[c];
                        v.defined[c] = s.defined[c];
                        break;
                    }
            Write(inst, v);
            return errors_.size() == before;
        }
        case IROp::CALLEE_DEF: Write(inst, ReadSource(inst, 1, 0)); return errors_.size() == before;
        case IROp::MOV_V:
        case IROp::MOV:
            // A copy carries undefined channels along; only computing on
            // them is an error.
            result = ReadSource(inst, 1, 0);
            break;
        case IROp::IR_PROJECTION: Write(inst, ReadSource(inst, 1, 0)); return errors_.size() == before;
        case IROp::IR_LOOP_INDEX: Write(inst, Value::Int(loopCounter_)); return true;
        case IROp::IR_UNDEFINED: Write(inst, Value{}); return true;
        // These have nothing to do at this point. Compares are evaluated by ConditionHolds when
        // the walk reaches the if that uses them, and phis have already been settled by EnterPhis
        // on entry to the block.
        case IROp::IR_MERGE:
        case IROp::MEM_INIT:
        case IROp::IMMED_CONST_BUFFER:
        case IROp::FENCE:
        case IROp::IR_ALLOC_POS:
        case IROp::IR_ALLOC_COLOR:
        case IROp::IR_ALLOC_INTERP:
        case IROp::IR_CMP1D:
        case IROp::IR_CMP1S:
        case IROp::IR_CMP2:
        case IROp::EMIT:
        case IROp::CUT:
        case IROp::EMIT_CUT:
        case IROp::RET_DYN:
        case IROp::RET_DYN_SW:
        case IROp::IR_LOOP_START:
        case IROp::IR_WHILE_START:
        case IROp::IR_PHI_NODE:
        case IROp::IR_REG_DEFINE: return true;
        default: break;
    }
    const int32_t cls = inst->OpClass();
    const bool memoryLike = cls == 14 || cls == 20 || cls == 36 || cls == 37 || cls == 38 || (cls >= 39 && cls <= 43) ||
                            cls == 48 || cls == 49 || (cls >= 51 && cls <= 54);
    if (memoryLike) {
        // Slot 0 is left unused so that the callback can index by source number. The sources are
        // read with lanes 0, so undefined channels reach it with their flags cleared and without
        // an error.
        std::vector<Value> sources(inst->SourceCount() + 1);
        for (uint32_t k = 1; k <= inst->SourceCount(); ++k) sources[k] = ReadSource(inst, k, 0);
        Value out;
        // A missing callback and one that returns false are reported alike, and the destination is
        // then not written.
        if (!memory || !memory(inst, sources, &out)) {
            Error(inst, "no memory model");
            return false;
        }
        Write(inst, out);
        return errors_.size() == before;
    }
    // A copy already has its result from the switch and skips Compute, but scale and clamp below
    // still apply to it.
    const bool copy = IsOp(op, IROp::MOV_V) || IsOp(op, IROp::MOV);
    if (!copy && !Compute(inst, &result)) {
        Error(inst, "opcode not evaluated");
        return false;
    }
    if (!IntegerResult(op)) {
        for (uint32_t c = 0; c < 4; ++c) {
            if (!result.defined[c]) continue;
            uint32_t& b = result.bits[c];
            // Scaling comes before clamping: 0.75 with a factor of 2 becomes 1.5 and is then
            // clamped to 1. Without a scale or clamp the bits are not touched, so a plain copy
            // keeps integers exactly.
            if (inst->outputScale != 0) b = FromDouble(D(b) * OutputScaleFactor(inst->outputScale));
            if (inst->clamp != 0) {
                const double d = D(b);
                // A NaN clamps to 0, which needs its own test because both range comparisons are
                // false for it.
                b = FromDouble(std::isnan(d) ? 0.0 : d < 0.0 ? 0.0 : d > 1.0 ? 1.0 : d);
            }
        }
    }
    Write(inst, result);
    return errors_.size() == before;
}

// Goes on after a failed instruction so that one run gathers as many errors as it can.
// Instructions without the in-block flag are passed over, and the tail ends the list without being
// run.
bool IREvaluator::ExecuteBlock(const Block* block) {
    bool ok = true;
    for (IRInst* i = block->FirstInst(); i != nullptr && i != block->tail; i = i->Next()) {
        if (!i->TestFlagBit(kFlagInBlock)) continue;
        if (!Execute(i)) ok = false;
    }
    return ok;
}

// SSA: the phis of a block take, all at once, the operand of the edge
// taken; at a subroutine's entry, the operand of the calling site.
void IREvaluator::EnterPhis(const Block* block, const Block* from) {
    // Other readings carry values across edges in registers, and the first block of the walk has
    // no edge to choose by.
    if (reading_ != Reading::SSA || from == nullptr) return;
    int32_t k = block->PhiOperandIndex(from);
    // Inside a subroutine the edge is decided by the innermost open call. Call sites count from 0
    // and phi operands from 1, hence the added 1.
    if (const SubrEntryBlock* e = AsSubrEntry(const_cast<Block*>(block)); e != nullptr && !calls_.empty())
        k = e->CallSiteIndex(calls_.back()) + 1;
    if (k < 1) return;
    // The new values are collected first and stored after the loop, because phis may read each
    // other. With a = 1 and b = 2, a pair that swaps them must end as 2 and 1; storing at once
    // would give 2 and 2.
    std::vector<std::pair<const IRInst*, Value>> next;
    for (IRInst* i = block->FirstInst(); i != nullptr && i != block->tail; i = i->Next()) {
        // Phis stand at the head of a block, so the first other instruction ends the search.
        if (!IsOp(i->Opcode(), IROp::IR_PHI_NODE)) break;
        if (!i->TestFlagBit(kFlagInBlock)) continue;
        const IRInst* d = i->GetParm(static_cast<uint32_t>(k));
        if (d == nullptr) {
            Error(i, "no phi operand " + std::to_string(k));
            continue;
        }
        // Starts from the phi's own earlier result, so channels whose mask byte is 1 keep what
        // they had.
        Value v = Result(i);
        const Value in = Result(d);
        const uint32_t mask = i->GetDestSwizzleWord();
        for (uint32_t c = 0; c < 4; ++c)
            if ((mask >> (8 * c) & 0xFF) != 1) {
                v.bits[c] = in.bits[c];
                v.defined[c] = in.defined[c];
            }
        next.emplace_back(i, v);
    }
    for (auto& [i, v] : next) results_[i] = v;
}

// The block after `block`, which was entered from `from`; *edge is the
// block the step leaves from (after a return, the call).
const Block* IREvaluator::Next(const Block* block, const Block* from, const Block** edge) {
    *edge = block;
    auto* b = const_cast<Block*>(block);
    if (CallBlock* call = AsCall(b); call != nullptr && call->callee != nullptr) {
        // The call stays on the stack until the subroutine's exit is reached; EnterPhis needs it
        // there to choose operands at the subroutine's entry. Nested calls unwind innermost first.
        calls_.push_back(call);
        return call->callee;
    }
    if (b->IsSubrExit()) {
        if (calls_.empty()) {
            Error(nullptr, "a subroutine's exit without a call");
            return nullptr;
        }
        // The walk resumes after the innermost call. Reporting that call as the edge lets phis in
        // the following block find it among their predecessors; the subroutine's exit block is not
        // one of them.
        const CallBlock* call = calls_.back();
        calls_.pop_back();
        *edge = call;
        return call->GetSucc(0);
    }
    if (const IfHeaderBlock* h = AsIfHeader(b)) {
        // A preset choice overrides the condition, which is then not evaluated: 0 takes the first
        // branch, another number the second. This lets a test force either path.
        auto it = ifChoice.find(h);
        if (it != ifChoice.end()) return it->second == 0 ? h->firstBranch : h->secondBranch;
        if (h->condition == nullptr) {
            Error(nullptr, "an if without a condition");
            return nullptr;
        }
        return ConditionHolds(h->condition) ? h->firstBranch : h->secondBranch;
    }
    if (const LoopHeaderBlock* l = AsLoopHeader(b)) {
        // Entered along the back edge: one more iteration; from outside:
        // the first.
        uint32_t& n = iterations_[l];
        // Entering from anywhere but the footer starts again at 1, so an inner loop counts afresh
        // on each pass of the outer one.
        n = from != nullptr && from == l->footer ? n + 1 : 1;
        // With trips set to 3 the header enters the body for n = 1, 2 and 3 and leaves by
        // successor 1 at n = 4; 0 skips the body. A loop without an entry is always entered, so it
        // has to end by a branch inside it or by the step limit.
        auto it = trips.find(l);
        const bool enter = it == trips.end() || n <= it->second;
        return b->GetSucc(enter ? 0 : 1);
    }
    return b->GetSucc(0);
}

// Resets the outcome, the call stack and the loop counts, but not registers, results or errors_.
// Values set beforehand are therefore seen by the walk, and an error left from earlier still makes
// this return false.
bool IREvaluator::Run() {
    if (graph_ == nullptr || graph_->entry == nullptr) {
        Error(nullptr, "no graph");
        return false;
    }
    outcome_ = Outcome{};
    calls_.clear();
    iterations_.clear();
    const Block* b = graph_->entry;
    const Block* from = nullptr;
    for (uint32_t steps = 0; b != nullptr; ++steps) {
        // Counts blocks, not instructions, and is what ends a loop that never leaves.
        if (steps >= maxSteps) {
            Error(nullptr, "the walk ran past " + std::to_string(maxSteps) + " blocks");
            break;
        }
        outcome_.path.push_back(b->id);
        // Phis must be settled before the block runs, since its instructions read their results.
        EnterPhis(b, from);
        ExecuteBlock(b);
        // Tested after execution, so the instructions of the exit block run as well.
        if (b == graph_->exit) {
            outcome_.finished = true;
            break;
        }
        const Block* edge = b;
        const Block* next = Next(b, from, &edge);
        // Next may name a block other than b here: after a return it is the call, and the next
        // EnterPhis has to see that one.
        from = edge;
        b = next;
    }
    // Covers both ways of stopping early, a missing successor and the step limit, so an unfinished
    // walk can never count as a success.
    if (!outcome_.finished) Error(nullptr, "the walk did not reach EXIT");
    return errors_.empty();
}

} // namespace sc::eval
