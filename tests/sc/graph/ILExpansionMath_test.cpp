// What the math expansions compute, on the reference evaluator, against
// the functions they stand for: trigonometry, logarithms, reciprocals by
// control field, vector and matrix products, integer division and shifts,
// the double-precision compares and division.
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/sc/graph/ILExpansionTestSupport.h"

namespace sc::translation_test {
namespace {

using tevcl::il::ILOpcode;
using tevcl::il::ILShaderType;
using tevcl::il::ToU32;

constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kInf = std::numeric_limits<float>::infinity();

Value Doubles(double a, double b) {
    uint64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return Value::Ints(static_cast<uint32_t>(x), static_cast<uint32_t>(x >> 32), static_cast<uint32_t>(y),
                       static_cast<uint32_t>(y >> 32));
}
double DoubleAt(const Value& v, uint32_t low) {
    const uint64_t bits = static_cast<uint64_t>(v.U(low)) | static_cast<uint64_t>(v.U(low + 1)) << 32;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

class MathExpansions : public ExpansionTest {
protected:
    // Runs the translated program with r0, r1, ... preset (r2 too when
    // given, so partial writes show) and answers r2.
    Value Run(const std::vector<Value>& regs) {
        eval::IREvaluator e(compiler());
        for (size_t n = 0; n < regs.size(); ++n) e.SetRegister(0, static_cast<int32_t>(n), regs[n]);
        if (!RunEvaluator(e)) return Value{};
        return e.Read(0, 2);
    }
    Value RunText(const std::string& il, const std::vector<Value>& regs) {
        Reset();
        EXPECT_EQ(Translate(il), 0u) << il << Dump();
        return Run(regs);
    }
    Value RunTokens(std::vector<uint32_t> body, const std::vector<Value>& regs) {
        Reset();
        EXPECT_EQ(TranslateTokens(Stream(ILShaderType::Pixel, std::move(body))), 0u) << Dump();
        return Run(regs);
    }
    // The last instruction of an opcode in the body.
    IRInst* Last(IROp op) const {
        IRInst* found = nullptr;
        for (IRInst* i = Body()->FirstInst(); i != nullptr && i != Body()->tail; i = i->Next())
            if (i->Opcode() == Op(op)) found = i;
        return found;
    }
};

// One-source float functions of the w channel (or of each channel): the
// result against the library function over the domain that matters,
// within the approximation's error.
TEST_F(MathExpansions, InverseAndDirectTrigonometryFollowTheirFunctions) {
    struct Case {
        const char* op;
        double (*f)(double);
        std::vector<float> args;
        double tolerance;
    };
    const Case cases[] = {
        // Beyond one the arctangent of x is pi/2 less that of 1/x.
        {"atan",
         [](double x) { return std::atan(x); },
         {-1e6f, -10, -2, -1, -0.75f, -0.1f, 0, 0.3f, 0.999f, 1, 1.001f, 1.5f, 4, 100, 3e7f},
         2e-4},
        {"acos", [](double x) { return std::acos(x); }, {-1, -0.9f, -0.5f, -0.1f, 0, 0.2f, 0.5f, 0.87f, 1}, 2e-4},
        {"asin", [](double x) { return std::asin(x); }, {-1, -0.9f, -0.5f, -0.1f, 0, 0.2f, 0.5f, 0.87f, 1}, 2e-4},
        {"tan", [](double x) { return std::tan(x); }, {-1.2f, -0.5f, 0, 0.25f, 1, 1.4f}, 1e-4},
    };
    for (const Case& c : cases) {
        for (const float x : c.args) {
            const Value d = RunText(std::string("il_ps_2_0\n") + c.op + " r2, r0\nend\n", {Value::Float(x)});
            const double want = c.f(x);
            for (uint32_t ch = 0; ch < 4; ++ch)
                EXPECT_NEAR(d.F(ch), want, c.tolerance * std::max(1.0, std::fabs(want)))
                    << c.op << "(" << x << ") channel " << ch;
        }
    }
}

TEST_F(MathExpansions, VectorSineAndCosineReduceEachChannelToOneTurn) {
    const float xs[4] = {-20.5f, -3, 0.75f, 37};
    const Value sin = RunText("il_ps_2_0\nsin_vec r2, r0\nend\n", {Value::Floats(xs[0], xs[1], xs[2], xs[3])});
    const Value cos = RunText("il_ps_2_0\ncos_vec r2, r0\nend\n", {Value::Floats(xs[0], xs[1], xs[2], xs[3])});
    for (uint32_t ch = 0; ch < 4; ++ch) {
        EXPECT_NEAR(sin.F(ch), std::sin(static_cast<double>(xs[ch])), 1e-4) << ch;
        EXPECT_NEAR(cos.F(ch), std::cos(static_cast<double>(xs[ch])), 1e-4) << ch;
    }
    // A zero angle passes through the sine untouched, sign and all.
    const Value negZero = RunText("il_ps_2_0\nsin_vec r2, r0\nend\n", {Value::Float(-0.0f)});
    EXPECT_EQ(negZero.U(0), 0x80000000u);
}

// The shared reciprocal, square-root reciprocal and logarithm forms by
// control field: 0 clamps an infinite result to the largest float, 1
// flushes it to zero, 2 and 3 keep the infinity; finite results agree.
TEST_F(MathExpansions, ReciprocalsAndLogarithmsTreatZeroByControlField) {
    struct Case {
        ILOpcode op;
        float finiteArg, finiteWant;
        float zeroWant[4]; // controls 0-3 at 0.0
    };
    const Case cases[] = {
        {ILOpcode::IL_OP_RCP, 4, 0.25f, {kMax, 0, kInf, kInf}},
        {ILOpcode::IL_OP_RSQ, 16, 0.25f, {kMax, 0, kInf, kInf}},
        {ILOpcode::IL_OP_LOG, 8, 3, {-kMax, -kInf, -kInf, -kInf}},
    };
    for (const Case& c : cases) {
        for (uint32_t control = 0; control < 4; ++control) {
            const Value finite = RunTokens({OpTok(c.op, control), R(2), R(0)}, {Value::Float(c.finiteArg)});
            EXPECT_FLOAT_EQ(finite.F(0), c.finiteWant) << ToU32(c.op) << " control " << control;
            const Value zero = RunTokens({OpTok(c.op, control), R(2), R(0)}, {Value::Float(0)});
            for (uint32_t ch = 0; ch < 4; ++ch)
                EXPECT_EQ(zero.F(ch), c.zeroWant[control]) << ToU32(c.op) << " control " << control << " ch " << ch;
        }
    }
    // The division takes the reciprocal of each divisor channel.
    const Value div = RunTokens({OpTok(ILOpcode::IL_OP_DIV, 2), R(2), R(0), R(1)},
                                {Value::Floats(1, -6, 0, 5), Value::Floats(4, 3, 7, 0)});
    EXPECT_EQ(div.F(0), 0.25f);
    EXPECT_EQ(div.F(1), -2.0f);
    EXPECT_EQ(div.F(2), 0.0f);
    EXPECT_EQ(div.F(3), kInf);
}

// logp: (floor(log2 x), x / 2^floor(log2 x), log2 x, 1); ln: the natural
// logarithm of |x|, the most negative float at zero.
TEST_F(MathExpansions, PartialAndNaturalLogarithms) {
    const Value p = RunText("il_ps_2_0\nlogp r2, r0\nend\n", {Value::Float(12)});
    EXPECT_FLOAT_EQ(p.F(0), 3);
    EXPECT_FLOAT_EQ(p.F(1), 1.5f);
    EXPECT_NEAR(p.F(2), std::log2(12.0), 1e-6);
    EXPECT_FLOAT_EQ(p.F(3), 1);
    for (const float x : {0.5f, 2.0f, 10.0f, -10.0f}) {
        const Value ln = RunText("il_ps_2_0\nln r2, r0\nend\n", {Value::Float(x)});
        EXPECT_NEAR(ln.F(0), std::log(std::fabs(static_cast<double>(x))), 1e-6) << x;
    }
    EXPECT_EQ(RunText("il_ps_2_0\nln r2, r0\nend\n", {Value::Float(0)}).F(1), -kMax);
    EXPECT_NEAR(RunText("il_ps_2_0\nexn r2, r0\nend\n", {Value::Float(1.5f)}).F(0), std::exp(1.5), 1e-5);
    EXPECT_NEAR(RunText("il_ps_2_0\npow r2, r0, r1\nend\n", {Value::Float(9), Value::Float(1.5f)}).F(0), 27, 1e-4);
}

// The vector expansions against their definitions.
TEST_F(MathExpansions, VectorExpansionsComputeTheirDefinitions) {
    const Value a = Value::Floats(1, -2, 3, 0.5f);
    const Value b = Value::Floats(4, 5, -6, 2);
    const Value c = Value::Floats(-1, 10, 0.25f, 8);
    const Value keep = Value::Float(77);
    struct Case {
        const char* il;
        const char* want;
    };
    const Case cases[] = {
        // lrp: s0 * s1 + (1 - s0) * s2.
        {"lrp r2, r0, r1, r3", "(4, 20, -18.5, 5)"},
        // dp2: the xy dot product in every channel.
        {"dp2 r2, r0, r1", "(-6, -6, -6, -6)"},
        // dp2add: the xy dot product and s2.z.
        {"dp2add r2, r0, r1, r3", "(-5.75, -5.75, -5.75, -5.75)"},
        // crs: the cross product of xyz; w keeps its value.
        {"crs r2, r0, r1", "(-3, 18, 13, 77)"},
        // clamp between s1 and s2 per channel.
        {"clamp r2, r0, r3, r1", "(1, 5, -6, 2)"},
        // sgn per channel.
        {"sgn r2, r4", "(1, -1, 0, 1)"},
        // dst: (1, s0.y * s1.y, s0.z, s1.w).
        {"dst r2, r0, r1", "(1, -10, 3, 2)"},
        // dist and len: the four-channel length everywhere.
        {"len r2, r5", "(13, 13, 13, 13)"},
        {"dist r2, r5, r6", "(13, 13, 13, 13)"},
        // lit: (1, max(x, 0), x > 0 ? y^w : 0, 1) of (x, y, -, w).
        {"lit r2, r7", "(1, 2, 8, 1)"},
        {"lit r2, r8", "(1, 0, 0, 1)"},
        // sub, and mod with the sign of the dividend.
        {"sub r2, r0, r1", "(-3, -7, 9, -1.5)"},
        {"mod r2, r9, r1", "(3, 2, -1, 1.5)"},
    };
    const std::vector<Value> regs = {a,
                                     b,
                                     keep,
                                     c,
                                     Value::Floats(3, -0.5f, 0, 1e-30f),
                                     Value::Floats(3, 4, 12, 0),
                                     Value::Floats(0, 0, 0, 0),
                                     Value::Floats(2, 4, 0, 1.5f),
                                     Value::Floats(-2, 4, 0, 1.5f),
                                     Value::Floats(7, 7, -13, 5.5f)};
    for (const Case& k : cases)
        EXPECT_EQ(RunText(std::string("il_ps_2_0\n") + k.il + "\nend\n", regs).Text(), k.want) << k.il;
}

// reflect of incident s0 on normal s1: s0 - 2 (s0 . s1) s1, with bit 0 of
// the control field (s1 . s1) s0 - 2 (s0 . s1) s1; faceforward: s2
// turned against s1's side of s0, -s2 where s0 . s1 >= 0; transpose, clg,
// rnd, expp and pireduce against their definitions.
TEST_F(MathExpansions, ReflectFaceforwardAndTheRemainingVectorRows) {
    const Value i = Value::Floats(1, -2, 0.5f, 0);
    const Value n = Value::Floats(0, 2, 0, 1);
    // i . n = -4, n . n = 5.
    EXPECT_EQ(RunTokens({OpTok(ILOpcode::IL_OP_REFLECT), R(2), R(0), R(1)}, {i, n}).Text(), "(1, 14, 0.5, 8)");
    EXPECT_EQ(RunTokens({OpTok(ILOpcode::IL_OP_REFLECT, 1), R(2), R(0), R(1)}, {i, n}).Text(), "(5, 6, 2.5, 8)");
    const Value s2 = Value::Floats(3, -1, 0, 2);
    EXPECT_EQ(RunText("il_ps_2_0\nfaceforward r2, r0, r1, r3\nend\n", {i, n, Value::Float(0), s2}).Text(),
              "(3, -1, 0, 2)");
    EXPECT_EQ(RunText("il_ps_2_0\nfaceforward r2, r0, r1, r3\nend\n", {n, n, Value::Float(0), s2}).Text(),
              "(-3, 1, 0x80000000, -2)")
        << "-0 is the negated zero";
    // transpose of the rows r4..r7 into r2..r5 (read back r2: the first column).
    EXPECT_EQ(RunText("il_ps_2_0\ntranspose r2, r4\nend\n",
                      {Value::Float(0), Value::Float(0), Value::Float(0), Value::Float(0), Value::Floats(1, 2, 3, 4),
                       Value::Floats(5, 6, 7, 8), Value::Floats(9, 10, 11, 12), Value::Floats(13, 14, 15, 16)})
                  .Text(),
              "(1, 5, 9, 13)");
    const Value v = Value::Floats(1.25f, -1.25f, 2.5f, -2.5f);
    EXPECT_EQ(RunText("il_ps_2_0\nclg r2, r0\nend\n", {v}).Text(), "(2, -1, 3, -2)");
    EXPECT_EQ(RunText("il_ps_2_0\nrnd r2, r0\nend\n", {v}).Text(), "(1, -1, 3, -2)");
    EXPECT_EQ(RunText("il_ps_2_0\nexpp r2, r0\nend\n", {Value::Float(2.5f)}).Text(), "(4, 0.5, 5.65685, 1)");
    // pireduce: into [-pi, pi).
    const Value p = RunText("il_ps_2_0\npireduce r2, r0\nend\n", {Value::Floats(7, -7, 3, 0.5f)});
    const double want[4] = {7 - 2 * M_PI, -7 + 2 * M_PI, 3, 0.5};
    for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_NEAR(p.F(ch), want[ch], 2e-6) << ch;
}

// nrm divides by the three-channel length, or by the four-channel one with
// bit 18 of the opcode token.
TEST_F(MathExpansions, NormaliseUsesThreeOrFourChannelsByBitEighteen) {
    const Value v = Value::Floats(1, 2, 2, 4);
    const Value three = RunTokens({OpTok(ILOpcode::IL_OP_NRM), R(2), R(0)}, {v});
    const Value four = RunTokens({OpTok(ILOpcode::IL_OP_NRM, 0x4), R(2), R(0)}, {v});
    const float n3[4] = {1 / 3.f, 2 / 3.f, 2 / 3.f, 4 / 3.f};
    const float n4[4] = {0.2f, 0.4f, 0.4f, 0.8f};
    for (uint32_t ch = 0; ch < 4; ++ch) {
        EXPECT_NEAR(three.F(ch), n3[ch], 1e-6) << ch;
        EXPECT_NEAR(four.F(ch), n4[ch], 1e-6) << ch;
    }
}

// The determinant of the 4x4 matrix in s0..s0[3], in every channel; the
// matrix products: d.k = s0 . s1[k] over four or three channels, with the
// channels past the matrix's columns left alone.
TEST_F(MathExpansions, DeterminantAndMatrixProducts) {
    const float m[4][4] = {{2, -1, 0, 3}, {1, 4, -2, 0.5f}, {0, 3, 1, -1}, {5, 0, 2, 1}};
    const std::vector<Value> rows = {
        Value::Floats(m[0][0], m[0][1], m[0][2], m[0][3]), Value::Floats(m[1][0], m[1][1], m[1][2], m[1][3]),
        Value::Floats(m[2][0], m[2][1], m[2][2], m[2][3]), Value::Floats(m[3][0], m[3][1], m[3][2], m[3][3])};
    // Laplace expansion along the first row.
    auto minor3 = [&](uint32_t skip) {
        uint32_t cols[3], n = 0;
        for (uint32_t c = 0; c < 4; ++c)
            if (c != skip) cols[n++] = c;
        auto e = [&](uint32_t r, uint32_t c) { return static_cast<double>(m[r][cols[c]]); };
        return e(1, 0) * (e(2, 1) * e(3, 2) - e(2, 2) * e(3, 1)) - e(1, 1) * (e(2, 0) * e(3, 2) - e(2, 2) * e(3, 0)) +
               e(1, 2) * (e(2, 0) * e(3, 1) - e(2, 1) * e(3, 0));
    };
    double det = 0;
    for (uint32_t c = 0; c < 4; ++c) det += (c % 2 == 0 ? 1 : -1) * m[0][c] * minor3(c);
    std::vector<Value> detRegs = {Value::Float(0), Value::Float(0), Value::Float(0), Value::Float(0)};
    // s0 in r4..r7, d in r2.
    detRegs.insert(detRegs.end(), rows.begin(), rows.end());
    const Value d = RunText("il_ps_2_0\ndet r2, r4\nend\n", detRegs);
    for (uint32_t ch = 0; ch < 4; ++ch) EXPECT_NEAR(d.F(ch), det, 1e-4) << ch;

    // The matrix products: s0 = r0, s1 = r4..r7, shapes 4x4 .. 3x2.
    const float v[4] = {1, 2, -1, 0.5f};
    std::vector<Value> regs = {Value::Floats(v[0], v[1], v[2], v[3]), Value::Float(0), Value::Float(-9),
                               Value::Float(0)};
    regs.insert(regs.end(), rows.begin(), rows.end());
    auto dot = [&](uint32_t k, uint32_t n) {
        double s = 0;
        for (uint32_t i = 0; i < n; ++i) s += v[i] * m[k][i];
        return static_cast<float>(s);
    };
    struct Shape {
        uint32_t code, width, columns;
    };
    for (const Shape s : {Shape{0, 4, 4}, Shape{1, 4, 3}, Shape{2, 3, 4}, Shape{3, 3, 3}, Shape{4, 3, 2}}) {
        const Value out = RunTokens({OpTok(ILOpcode::IL_OP_MMUL, s.code), R(2), R(0), R(4)}, regs);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(out.F(k), k < s.columns ? dot(k, s.width) : -9.0f) << "shape " << s.code << " ch " << k;
    }
}

// Shifts take the count modulo 32; arithmetic shifts keep the sign.
TEST_F(MathExpansions, ShiftsMaskTheirCountsAndKeepOrDropTheSign) {
    const std::vector<Value> regs = {Value::Ints(1, 0x80000001u, 0xF0000000u, 0xFFFFFFFFu),
                                     Value::Ints(4, 33, 0xFFFFFFFFu, 32)};
    EXPECT_EQ(RunText("il_ps_2_0\nishl r2, r0, r1\nend\n", regs).Text(), Value::Ints(16, 2, 0, 0xFFFFFFFFu).Text());
    EXPECT_EQ(RunText("il_ps_2_0\nishr r2, r0, r1\nend\n", regs).Text(),
              Value::Ints(0, 0xC0000000u, 0xFFFFFFFFu, 0xFFFFFFFFu).Text());
    EXPECT_EQ(RunText("il_ps_2_0\nushr r2, r0, r1\nend\n", regs).Text(),
              Value::Ints(0, 0x40000000u, 1, 0xFFFFFFFFu).Text());
}

// Unsigned division and remainder: the quotient estimate the expansion
// hands to UDIV_PREVN / UMOD_PREVN is exact, and all ones where the divisor
// channel is zero.
TEST_F(MathExpansions, UnsignedDivisionEstimatesAreExactAndAllOnesForZero) {
    const uint32_t a[4] = {100, 7, 0xFFFFFFFFu, 5};
    const uint32_t b[4] = {7, 1, 3, 0};
    for (const bool mod : {false, true}) {
        const Value d = RunText(mod ? "il_ps_2_0\numod r2, r0, r1\nend\n" : "il_ps_2_0\nudiv r2, r0, r1\nend\n",
                                {Value::Ints(a[0], a[1], a[2], a[3]), Value::Ints(b[0], b[1], b[2], b[3])});
        IRInst* last = Last(mod ? IROp::UMOD_PREVN : IROp::UDIV_PREVN);
        ASSERT_NE(last, nullptr) << BodyOpcodes();
        // The estimate is the last CNDE_INT before the final moves.
        IRInst* estimate = Last(IROp::CNDE_INT);
        ASSERT_NE(estimate, nullptr);
        EXPECT_EQ(last->GetOperand(3)->reg, estimate->GetOperand(0)->reg);
        eval::IREvaluator e(compiler());
        e.SetRegister(0, 0, Value::Ints(a[0], a[1], a[2], a[3]));
        e.SetRegister(0, 1, Value::Ints(b[0], b[1], b[2], b[3]));
        ASSERT_TRUE(RunEvaluator(e));
        const Value est = e.Result(estimate);
        for (uint32_t ch = 0; ch < 4; ++ch) {
            const uint32_t want = b[ch] == 0 ? 0xFFFFFFFFu : mod ? a[ch] % b[ch] : a[ch] / b[ch];
            EXPECT_EQ(est.U(ch), want) << (mod ? "umod" : "udiv") << " ch " << ch;
            EXPECT_EQ(d.U(ch), want) << ch;
        }
    }
}

// The double compares answer all ones where the relation holds (never for
// NaN); the double division is the quotient to double precision.
TEST_F(MathExpansions, DoubleComparesAndDivision) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y;
        bool eq, ge, lt;
    };
    const Case cases[] = {
        {1.5, 1.5, true, true, false},   {1.0 + 1e-15, 1.0, false, true, false}, {-3.0, 2.0, false, false, true},
        {nan, nan, false, false, false}, {1.0, nan, false, false, false},
    };
    for (const Case& c : cases) {
        const std::vector<Value> regs = {Doubles(c.x, 0), Doubles(c.y, 0)};
        const uint32_t want[3] = {c.eq ? 0xFFFFFFFFu : 0, c.ge ? 0xFFFFFFFFu : 0, c.lt ? 0xFFFFFFFFu : 0};
        const char* ops[3] = {"deq", "dge", "dlt"};
        for (uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(RunText(std::string("il_ps_2_0\n") + ops[k] + " r2, r0, r1\nend\n", regs).U(0), want[k])
                << ops[k] << " " << c.x << " " << c.y;
    }
    for (const auto& [x, y] : {std::pair{1.0, 3.0}, {10.0, 0.1}, {-7.0, 2.0}, {1e300, 7e-5}}) {
        const Value q = RunText("il_ps_2_0\nddiv r2, r0, r1\nend\n", {Doubles(x, 0), Doubles(y, 0)});
        EXPECT_NEAR(DoubleAt(q, 0), x / y, std::fabs(x / y) * 4e-16) << x << " / " << y;
        EXPECT_EQ(DoubleAt(q, 2), DoubleAt(q, 0));
    }
    EXPECT_FLOAT_EQ(RunText("il_ps_2_0\nd2f r2, r0\nend\n", {Doubles(0.1, 0)}).F(3), 0.1f);
}

} // namespace
} // namespace sc::translation_test
