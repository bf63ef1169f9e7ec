// Operators, precedence, calls and scopes, observed through PRINT output.
#include <gtest/gtest.h>

#include "sp2/Sp2TestUtil.h"

namespace {

using sp2test::run;

// One program and its expected output, shared by the three tables below. The programs have to
// succeed; ones that must fail belong with the diagnostics tests.
struct Case {
    const char* name;
    const char* source;
    const char* output;
};

class Sp2Output : public ::testing::TestWithParam<Case> {};

// The output has to match to the byte, including the space that PRINT writes after every operand.
// The error text is attached to the exit code check, so a row that fails to run shows its
// diagnostic and not just a wrong number.
TEST_P(Sp2Output, Prints) {
    const Case& c = GetParam();
    auto o = run(c.source);
    EXPECT_EQ(o.code, 0) << o.error;
    EXPECT_EQ(o.out, c.output);
}

// Every operand is followed by one space, so a line ends in a space and a newline. Lists print as
// [ ... ] and registers with mixed components as < ... >. Floats show six decimals. Labels print
// their running number: L takes 0, so M[2] gets 1 and 2. A swizzle that changes nothing is
// dropped, so r3.xyzw prints as r3, and abs(r2).y comes out with the component inside, as
// abs(r2.y).
const Case kPrintCases[] = {
    // clang-format off
    {"Scalars", "print 1, 2.5, \"a\"\n", "1 2.500000 a \n"},
    {"Array", "print [1, 2]\n", "[ 1 2 ] \n"},
    {"EmptyArray", "print zeros(0)\n", "[ ] \n"},
    {"Labels", "label L\nlabel M[2]\nprint L, M\n", "<@0> [ <@1> <@2> ] \n"},
    {"RegisterPlain", "print r3, r3.xyzw\n", "r3 r3 \n"},
    {"RegisterSwizzle", "print r3.yx, r0.x_01\n", "r3.yx r0.x_01 \n"},
    {"RegisterNegAbs", "print -r5, abs(-r5), -abs(r5)\n", "-r5 abs(r5) -abs(r5) \n"},
    {"RegisterMixed", "print .[r1.x, r2.y]\n", "< r1.x r2.y > \n"},
    {"RegisterMixedModifiers", "print .[-r1.x, abs(r2).y]\n", "< -r1.x abs(r2.y) > \n"},
    {"RegisterSpecial", "print pv, ps, off, ldsq_a, pv.x\n", "pv ps.x off P219.x pv.x \n"},
    {"RegisterRelative", "print r1[ar.x], c2[loop], r4[ar.w].y\n", "r1[ar.x] c2[loop] r4[ar.w].y \n"},
    {"RegisterClasses", "print g1, t2, c3, k4, s5, pixel3, pixelz\n", "g1 t2 c3 k4 s5 ?3 ?256 \n"},
    {"RegisterSlice", "print r[1:3], c[5], pos[1]\n", "[ r1 r2 r3 ] c5 ?385 \n"},
    {"OtherTags", "function f(x)\nend\nprint f, f([1, 2])\n", "<?21> [ <?20> <?20> ] \n"},
    // clang-format on
};

// The prefix becomes part of the suite name, Print/Sp2Output here, so the three tables can share
// one test body and even reuse a row name without clashing. Within a table the names must stay
// unique.
INSTANTIATE_TEST_SUITE_P(Print, Sp2Output, ::testing::ValuesIn(kPrintCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Many rows pin grouping through their result. Prefix minus takes a whole product but not a sum:
// -2 * 3 + 1 is -(2 * 3) + 1 = -5. In ^[1, 2] == 3 the comparison comes first, giving [0, 0], and
// the xor of that is 0. Shift counts wrap at 32, so 1 << 33 is 2; >> fills with zeros, turning -16
// >> 28 into 15, while >>> keeps the sign and gives -4. Storing 1.0 into an element of an integer
// list keeps the float's bits, which print as 1065353216.
const Case kOperatorCases[] = {
    // clang-format off
    {"NegBindsProduct", "print -2 * 3 + 1\n", "-5 \n"},
    {"PrefixMinusLeft", "var a = 2\nprint -a + 3\n", "1 \n"},
    // In-place promotion shows the grouping: -a * b multiplies a itself, -a + b does not.
    {"NegOfProductPromotesOperand", "var a = 2\nvar b = -a * 1.5\nprint a, b\n", "2.000000 -3.000000 \n"},
    {"NegBeforeSumKeepsOperand", "var a = 2\nvar c = -a + 1.5\nprint a, c\n", "2 -0.500000 \n"},
    {"PrefixXorTakesComparison", "print ^[1, 2] == 3\n", "0 \n"},
    {"PrefixAndBeforeBitOr", "print &[3, 6] | 1\n", "3 \n"},
    {"NotBindsTighterThanInfix", "print ![0, 1] + 1\n", "[ 2 1 ] \n"},
    {"Precedence", "print 1 + 2 * 3, (1 + 2) * 3, 1 << 2 + 1, 1 | 2 & 3, 1 + 2 == 3\n", "7 9 8 3 1 \n"},
    {"AssignRightToLeft", "var a\nvar b\nvar c = 4\na = b = c\nprint a, b\n", "4 4 \n"},
    {"SelectRight", "print 0 ? 1 : 0 ? 2 : 3, 1 ? 1 : 0 ? 2 : 3\n", "3 1 \n"},
    {"PostIncAfterAssign", "var a = 1\nvar b = 2\nvar c\nc = b++\nprint c, b\n", "2 3 \n"},
    {"IncDec", "var i = 3\nprint i++, i, ++i, i, i--, --i\n", "3 4 5 5 5 3 \n"},
    {"Division", "print 7 / 2, -7 / 2, 7 % 3, -7 % 3, 7.0 / 2\n", "3 -3 1 -1 3.500000 \n"},
    {"IntWrap", "print 2147483647 + 1, -2147483648 / -1, -2147483648 % -1\n", "-2147483648 -2147483648 0 \n"},
    {"FloatDivZero", "print 1.0 / 0\n", "inf \n"},
    {"Shifts", "print 1 << 33, -16 >> 28, -16 >>> 2\n", "2 15 -4 \n"},
    {"MinMax", "print 3 <: 5, 3 >: 5, [1, 7] <: 4\n", "3 5 [ 1 4 ] \n"},
    {"Compare", "print 1 < 2, 2.5 > 1, 1 == 1.0, [1, 2, 3] == 2, 2 != 2\n", "1 1 1 [ 0 1 0 ] 0 \n"},
    {"Logic", "print 1 && 0, 1 || 0, 1 ^^ 1, !0, ![0, 2]\n", "0 1 0 1 [ 1 0 ] \n"},
    {"BitOps", "print 6 & 3, 6 | 3, 6 ^ 3, ~0\n", "2 7 5 -1 \n"},
    {"Reductions", "print +[1, 2, 3], *[2, 3, 4], <:[5, 2, 9], >:[5, 2, 9]\n", "6 24 2 9 \n"},
    {"BitReductions", "print |[1, 2, 4], &[7, 3], ^[1, 3], &zeros(0)\n", "7 3 2 -1 \n"},
    {"LogicReductions", "print ||[0, 0], &&[1, 1], ^^[1, 1, 1], &&zeros(0)\n", "0 1 1 1 \n"},
    {"Broadcast", "print [1, 2, 3] + 10, 2 * [1.5, 2]\n", "[ 11 12 13 ] [ 3.000000 4.000000 ] \n"},
    {"MixedArrayPromotes", "print [1, 2.5]\n", "[ 1.000000 2.500000 ] \n"},
    {"Ranges", "var a = [1, 2, 3, 4, 5]\nprint a[1:], a[3:0], [5:1], [0:2:6]\n", "[ 2 3 4 5 ] [ 4 3 2 1 ] [ 5 4 3 2 1 ] [ 0 2 4 6 ] \n"},
    {"OpenRangeStep", "var a = [1, 2, 3, 4, 5]\nprint a[0:2:]\n", "[ 1 3 5 ] \n"},
    {"Sharing", "var a = [1, 2]\nvar b = a\nb[0] = 7\nprint a\n", "[ 7 2 ] \n"},
    {"InPlacePromotion", "var x = 1\nvar y = [x, 2.5]\nprint x\n", "1.000000 \n"},
    {"SliceAssign", "var a = [1, 2, 3, 4, 5]\na[1:] = 9\nprint a\n", "[ 1 9 9 9 9 ] \n"},
    {"MultiAssign", "var b = 0\nvar c = 0\n[b, c] = [1, 2]\nprint b, c\n", "1 2 \n"},
    {"SelectLvalue", "var b = 0\nvar c = 0\n(0 ? b : c) = 7\nprint b, c\n", "0 7 \n"},
    {"ElementAssignNoConversion", "var a = [1, 2]\na[0] = 1.0\nprint a[0]\n", "1065353216 \n"},
    {"Compound", "var x = 6\nx += 1\nx *= 2\nx -= 4\nx /= 5\nx <<= 3\nx |= 1\nx ^= 3\nx <:= 100\nx >:= 2\nprint x\n", "18 \n"},
    {"CompoundLogic", "var x = 1\nx &&= 0\nprint x\nx ||= 5\nprint x\n", "0 \n1 \n"},
    {"Swizzles", "print r0.yx, r0.xy.y, r1.x.xxxx, r2.01, r3.[1, 0, 3]\n", "r0.yx r0.y r1.xxxx 01 r3.yxw \n"},
    {"SwizzleNegativeModulo", "print r0.[-1, 5]\n", "r0.wy \n"},
    {"SwizzleVector", "print r0.[[0, 1], 2]\n", "[ r0.xz r0.yz ] \n"},
    {"ComponentSlice", "print .[r0.x, r1.yz], .[r0.xy, r0.zw]\n", "< r0.x r1.y r1.z > r0 \n"},
    {"Relative", "print r1[ar.y].x\n", "r1[ar.y].x \n"},
    {"Assigned", "var a\nvar b = 1\nprint assigned(a), assigned(b)\n", "0 1 \n"},
    {"NamedConstants", "print ASIC_FETCHLEN, PREFER_SCALAR, PREFER_VECTOR, PS, FS, RAT_INST_ADD_RTN\n", "8 0 1 0 8 39 \n"},
    {"SelectedChip", "asic(SOL2)\nprint ASIC_FETCHLEN, ASIC_DATASHARE\nprefer_scalar()\nprint PREFER_SCALAR\n", "16 1 \n1 \n"},
    {"Builtins", "print len([1, 2, 3]), zeros(2), ones(3), bits(0), bits(255), bits(256), bits(-1)\n", "3 [ 0 0 ] [ 1 1 1 ] 0 8 9 32 \n"},
    {"Abs", "print abs(-3), abs(-2.5), abs(-2147483648)\n", "3 2.500000 -2147483648 \n"},
    // clang-format on
};

// The Compound row is easiest to check step by step: 6, 7, 14, 10, 2, 16, 17, 18, and the final
// minimum with 100 and maximum with 2 leave 18. In SwizzleNegativeModulo, component numbers wrap
// at four, so -1 becomes 3, printed w, and 5 becomes 1, printed y.
INSTANTIATE_TEST_SUITE_P(Operators, Sp2Output, ::testing::ValuesIn(kOperatorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Several rows depend on how lists meet parameters. A plain parameter makes the call run once per
// element, so sq([1, 2, 3]) gives three squares, while a parameter written a[] takes the list
// whole and len sees 3. If only some of those calls return a value, the others count as 0, as in
// g([0, 1]). LocalsPerCall prints 0, 10, 20 because the inner calls print first and each keeps its
// own t. A second bare var at top level leaves the value alone, though inside a function it is an
// error.
const Case kStatementCases[] = {
    // clang-format off
    {"While", "var i = 0\nwhile i < 3\n  i++\nend\nprint i\n", "3 \n"},
    {"Repeat", "var s = 0\nrepeat\n  s += 2\nuntil s >= 6\nprint s\n", "6 \n"},
    {"ForCounting", "for var k = 0; k < 3; k += 1\n  print k\nend\n", "0 \n1 \n2 \n"},
    {"ForIn", "for var e in [4, 5]\n  print e\nend\n", "4 \n5 \n"},
    {"ForInExisting", "var e\nfor e in [1:3]\n  print e\nend\n", "1 \n2 \n3 \n"},
    {"IfElsifElse", "for var k in [0:3]\n if k == 0\n  print \"a\"\n elsif k == 1\n  print \"b\"\n elsif k == 2\n  print \"c\"\n else\n  print \"d\"\n end\nend\n", "a \nb \nc \nd \n"},
    {"TopLevelReturn", "print 1\nreturn\nprint 2\n", "1 \n"},
    {"ReturnInLoop", "function f\n for var i in [0:10]\n  if i == 3\n   return i\n  end\n end\n return -1\nend\nprint f()\n", "3 \n"},
    {"Recursion", "function fact(n)\n if n <= 1\n  return 1\n end\n return n * fact(n - 1)\nend\nprint fact(10)\n", "3628800 \n"},
    {"ForwardCall", "function a(x)\n return b(x) + 1\nend\nfunction b(x)\n return x * 2\nend\nprint a(3)\n", "7 \n"},
    {"LabelStatementIsOneLabelArray", "label L\nprint len(L), L\n", "1 <@0> \n"},
    {"FunctionsOnlyRunNothing", "function f\n print 1\nend\n", ""},
    {"OptionalParam", "function f(x, (y))\n print x, assigned(y)\nend\nf(1)\nf(1, 2)\n", "1 0 \n1 1 \n"},
    {"ShadowGlobal", "var g = 1\nfunction f\n var g = 2\n return g\nend\nprint f(), g\n", "2 1 \n"},
    {"GlobalDeclaredTwice", "var x = 1\nvar x\nprint x\n", "1 \n"},
    {"LocalsPerCall", "function f(n)\n var t = n * 10\n if n > 0\n  f(n - 1)\n end\n print t\nend\nf(2)\n", "0 \n10 \n20 \n"},
    {"VectorCall", "function sq(x)\n return x * x\nend\nprint sq([1, 2, 3])\n", "[ 1 4 9 ] \n"},
    {"VectorCallee", "function f1(x)\n return x + 1\nend\nfunction f2(x)\n return x + 2\nend\nprint [f1, f2](1)\n", "[ 2 3 ] \n"},
    {"WholeParam", "function n(a[])\n return len(a)\nend\nprint n([1, 2, 3])\n", "3 \n"},
    {"VectorBuiltin", "print bits([1, 256])\n", "[ 1 9 ] \n"},
    {"FunctionReference", "function f(x)\n return x + 1\nend\nvar g = f\nprint g(4)\n", "5 \n"},
    {"FunctionArgument", "function twice(function h, x)\n return h(h(x))\nend\nfunction inc(x)\n return x + 1\nend\nprint twice(inc, 1)\n", "3 \n"},
    {"ClauseValue", "function f\n return 9\nend\nvar c = #f\nprint c()\n", "9 \n"},
    {"BoundCall", "function f(x)\n return x * 3\nend\nvar c = #f(2)\nprint c()\n", "6 \n"},
    {"NoValueLeavesUnassigned", "function f\nend\nvar x = f()\nprint assigned(x)\n", "0 \n"},
    {"VectorCallPartlyReturning", "function g(x)\n if x\n  return 5\n end\nend\nprint g([0, 1])\n", "[ 0 5 ] \n"},
    {"ForInSharesHolder", "var keep\nfor var e in [1, 2]\n keep = e\nend\nprint keep\n", "2 \n"},
    // clang-format on
};

INSTANTIATE_TEST_SUITE_P(Statements, Sp2Output, ::testing::ValuesIn(kStatementCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sp2Output, LinesWithoutStatementsRunNothing) {
    // Empty lines, comments, bare declarations and definitions give no statement, so not
    // even the implicit top-level function runs.
    tevcl::sp2::Sp2RunOptions options;
    // A budget of one unit makes any executed statement visible as a failure, so success here
    // means that nothing ran, not merely that nothing was printed.
    options.workBudget = 1;
    auto o = run("\n// only a comment\nvar x\n/* block */\nfunction f\n print 1\nend\n", options);
    EXPECT_EQ(o.code, 0) << o.error;
    EXPECT_EQ(o.out, "");
    // The control for the test: the same budget has to stop a program with a single PRINT. Without
    // it, a budget that was being ignored would let the checks above pass.
    EXPECT_EQ(run("print 1\n", options).code, 1);
}

TEST(Sp2Output, PrintKeepsEarlierOperandsWhenALaterOneFails) {
    auto o = run("print 1, 2 / 0\n");
    EXPECT_EQ(o.code, 1);
    // The first operand and its trailing space are written before 2 / 0 is evaluated, and the
    // newline is missing because the statement never finishes. Evaluating all operands before
    // writing any would leave this output empty.
    EXPECT_EQ(o.out, "1 ");
}

} // namespace
