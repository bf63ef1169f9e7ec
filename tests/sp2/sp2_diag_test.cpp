// Diagnostics: exact report text, code and position, at parse time and while running.
#include <gtest/gtest.h>

#include "sp2/Sp2TestUtil.h"

namespace {

using sp2test::run;

// The fields are plain C strings pointing at literals, so copying a case is cheap and nothing has
// to be freed. A NUL byte inside a source or report would cut the text short at that point.
struct DiagCase {
    const char* name;
    // The whole program, newlines included. Statements need their closing newline: "print 1"
    // without one is itself a syntax error, as the SyntaxNoFinalNewline row shows.
    const char* source;
    const char* report; // everything written to the error stream, warnings included
};

class Sp2Diagnostic : public ::testing::TestWithParam<DiagCase> {};

// Runs one table row with default options under the file name t.sp2, so every position written in
// a row has to use that name. The exit code is 1 for all rows, including those whose report starts
// with warnings, because each ends in an error.
TEST_P(Sp2Diagnostic, Reports) {
    const DiagCase& c = GetParam();
    auto o = run(c.source, {}, "t.sp2");
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, c.report);
    // The run's error text is the final diagnostic itself.
    std::string report = c.report;
    // The subtraction below is unsigned. If the error text were longer than the report, the offset
    // would wrap round to a huge number and substr would throw, so the test stops here with a
    // readable failure instead.
    ASSERT_GE(report.size(), o.error.size());
    // Compares only the tail of the report that is as long as the error text. In the Undeff row
    // the report is a *W line followed by a *E line, and the error text has to match the end of
    // that, not the whole.
    EXPECT_EQ(report.substr(report.size() - o.error.size()), o.error);
    // An empty string is a suffix of any report, so the comparison above would pass for a run that
    // set no error text at all. This check rules that out.
    EXPECT_FALSE(o.error.empty());
}

const DiagCase kDiagCases[] = {
    {"DivZeroAtEnd", "print 1\nprint 1 / 0\n\n", "*E,DIVZER (t.sp2:4): integer division by zero\n"},
    {"ModZero", "print 1 % 0\n", "*E,DIVZER (t.sp2:2): integer division by zero\n"},
    {"SyntaxUnexpected", "print 1\n\nfoo(\n",
     "*E,SYNTAX (t.sp2:4): at token '\n'\n    parse error: syntax error, unexpected EOL\n"},
    {"SyntaxExpectingEol", "print 1 )\n",
     "*E,SYNTAX (t.sp2:1): at token ')'\n    parse error: syntax error, unexpected ')', expecting EOL\n"},
    {"SyntaxVar", "var 3\n",
     "*E,SYNTAX (t.sp2:1): at token '3'\n    parse error: syntax error, unexpected NUM, expecting IDENT or VARIDENT\n"},
    {"SyntaxVarIdent", "var x 3\n",
     "*E,SYNTAX (t.sp2:1): at token '3'\n    parse error: syntax error, unexpected NUM, expecting EOL or '='\n"},
    {"SyntaxBlockEnd", "if 1\nprint 1\n",
     "*E,SYNTAX (t.sp2:3): at token ''\n    parse error: syntax error, unexpected $end, expecting END or ELSE or "
     "ELSIF\n"},
    {"SyntaxStrayEnd", "print 5\nend\n",
     "*E,SYNTAX (t.sp2:2): at token 'end'\n    parse error: syntax error, unexpected END, expecting $end\n"},
    {"SyntaxNoFinalNewline", "print 1",
     "*E,SYNTAX (t.sp2:1): at token ''\n    parse error: syntax error, unexpected $end, expecting EOL\n"},
    {"SyntaxHighByte",
     "print 1\x80"
     "\n",
     "*E,SYNTAX (t.sp2:1): at token '\x80"
     "'\n    parse error: syntax error, unexpected $undefined, expecting EOL\n"},
    {"SyntaxBrace", "print {\n",
     "*E,SYNTAX (t.sp2:1): at token '{'\n    parse error: syntax error, unexpected $undefined\n"},
    {"SyntaxSwizzle", "print r0.b\n",
     "*E,SYNTAX (t.sp2:1): at token 'b'\n    parse error: syntax error, unexpected $undefined, expecting SWIZZLE or "
     "'['\n"},
    {"SyntaxLabel", "label 3\n",
     "*E,SYNTAX (t.sp2:1): at token '3'\n    parse error: syntax error, unexpected NUM, expecting IDENT\n"},
    {"SyntaxLabelTail", "label L 3\n",
     "*E,SYNTAX (t.sp2:1): at token '3'\n    parse error: syntax error, unexpected NUM, expecting EOL or '['\n"},
    {"SyntaxClauseHead", "function f 3\n",
     "*E,SYNTAX (t.sp2:1): at token '3'\n    parse error: syntax error, unexpected NUM, expecting EOL or '('\n"},
    {"SyntaxEmptyParams", "function f()\nend\n",
     "*E,SYNTAX (t.sp2:1): at token ')'\n    parse error: syntax error, unexpected ')'\n"},
    {"SyntaxForVar", "for var i 3\n",
     "*E,SYNTAX (t.sp2:1): at token '3'\n    parse error: syntax error, unexpected NUM, expecting IN or '='\n"},
    {"SyntaxCallArgs", "print f(1 2)\n",
     "*E,SYNTAX (t.sp2:1): at token '2'\n    parse error: syntax error, unexpected NUM, expecting ')'\n"},
    {"SyntaxAssigned", "print assigned(3)\n",
     "*E,SYNTAX (t.sp2:1): at token '3'\n    parse error: syntax error, unexpected NUM, expecting VARIDENT\n"},
    {"SyntaxNewlineToken", "print (1\n",
     "*E,SYNTAX (t.sp2:2): at token '\n'\n    parse error: syntax error, unexpected EOL\n"},
    {"SyntaxLabelAtTop", "L: print 1\n",
     "*E,SYNTAX (t.sp2:1): at token ':'\n    parse error: syntax error, unexpected ':'\n"},
    {"SyntaxSwizvec", "print r0.[1, 2, 3, 0, 1]\n",
     "*E,SYNTAX (t.sp2:1): at token ','\n    parse error: syntax error, unexpected ',', expecting ']'\n"},
    {"Redecl", "function f\n var x\n if 1\n  var x\n end\nend\n",
     "*E,REDECL (t.sp2:5): variable 'x' is already declared in this scope\n"},
    {"RedeclParam", "function f(a)\n var a\nend\n",
     "*E,REDECL (t.sp2:3): variable 'a' is already declared in this scope\n"},
    {"Refunc", "function f\nend\nfunction f\nend\n", "*E,REFUNC (t.sp2:5): function 'f' redeclared\n"},
    {"RefuncBuiltin", "function len\nend\n", "*E,REFUNC (t.sp2:3): function 'len' redeclared\n"},
    {"Undeff", "function f\n return g()\nend\nprint 1\n",
     "*W,UNDEFF: undefined function reference 'g' (t.sp2:2)\n*E,UNDEFF: 1 undefined reference\n"},
    {"UndeffTwo", "function f\n return zz() + g()\nend\nfunction k\n return g()\nend\n",
     "*W,UNDEFF: undefined function reference 'g' (t.sp2:5, t.sp2:2)\n*W,UNDEFF: undefined function reference 'zz' "
     "(t.sp2:2)\n*E,UNDEFF: 2 undefined references\n"},
    {"UndefinedAtTopLevel", "print nothere()\n", "*E,INT012 (t.sp2:2): internal error\n"},
    {"Undefv", "var x\nprint x\n", "*E,UNDEFV (t.sp2:3): variable read before written\n"},
    {"Lvalue", "var a = 1\nvar b = 2\na + b++\n", "*E,LVALUE (t.sp2:4): lvalue expected\n"},
    {"LvalueLiteral", "3 = 4\n", "*E,LVALUE (t.sp2:2): lvalue expected\n"},
    {"Swizzl", "print r0.xyzwx\n", "*E,SWIZZL (t.sp2:1): swizzle 'xyzwx' too long\n"},
    {"Swizzx", "print r0.XY\n", "*E,SWIZZX (t.sp2:1): swizzle 'XY' has unknown components\n"},
    {"Aszmis", "print [1, 2] + [1, 2, 3]\n", "*E,ASZMIS (t.sp2:2): array sizes for operator arguments do not match\n"},
    {"AszmisAssign", "var a = [1, 2, 3]\na[0:1] = [1, 2, 3]\n",
     "*E,ASZMIS (t.sp2:3): array sizes for assignment arguments do not match\n"},
    {"Arith", "print \"a\" + 1\n", "*E,ARITHT (t.sp2:2): arithmetics can be done only on floats or ints\n"},
    {"Noprom", "print [r0, 1]\n", "*E,NOPROM (t.sp2:2): bad type\n"},
    {"NopromBitwise", "print 1.5 & 1\n", "*E,NOPROM (t.sp2:2): bad type\n"},
    {"Numidx", "print [1, 2][1.0]\n", "*E,NUMIDX (t.sp2:2): array index/slice must be numeric\n"},
    {"Maxidx", "var a = [1, 2, 3, 4, 5]\nprint a[5]\n", "*E,MAXIDX (t.sp2:3): array index/slice exceeds size\n"},
    {"Negidx", "print [1, 2][-1]\n", "*E,NEGIDX (t.sp2:2): array index/slice is negative\n"},
    {"RangeFloat", "print [1.5:3]\n", "*E,RANGEL (t.sp2:2): ranges can be defined only over integers\n"},
    {"RangeOpen", "var a = 1\nprint a + [1:]\n", "*E,RANGEL (t.sp2:3): open-right ranges can be used only in slices\n"},
    {"RangeStepZero", "print [1:0:5]\n", "*E,RANGEL (t.sp2:2): range step has to be positive\n"},
    {"RangeStepNegative", "print [1:-2:5]\n", "*E,RANGEL (t.sp2:2): range step has to be positive\n"},
    {"Cslice", "print .[r0, r1.x]\n", "*E,CSLICE (t.sp2:2): component slice resulted in more than 4 components\n"},
    {"Badrel", "print 1[ar.x]\n", "*E,BADREL (t.sp2:2): relative addressing can be applied only to registers\n"},
    {"BadrelTwice", "print r1[ar.x][loop]\n", "*E,BADREL (t.sp2:2): relative addressing can be applied only once\n"},
    {"Badlsz", "label L[-1]\n", "*E,BADLSZ (t.sp2:2): label array size has to be a nonnegative integer\n"},
    {"Nlabel", "function f\n 3: print 1\nend\nf()\n", "*E,NLABEL (t.sp2:5): non-label used in a label definition\n"},
    {"Notcnd", "if \"a\"\nend\n", "*E,NOTCND (t.sp2:3): bad condition type\n"},
    {"Funarg", "print len(1, 2)\n", "*E,FUNARG (t.sp2:2): too many arguments in call to function\n"},
    {"FunargNumeric", "function f(param x)\nend\nf(r0)\n", "*E,FUNARG (t.sp2:4): argument 0 has to be numeric\n"},
    {"FunargRegister", "function f(reg x)\nend\nf(1)\n", "*E,FUNARG (t.sp2:4): argument 0 has to be a register\n"},
    {"FunargFunction", "function f(function x)\nend\nf(1)\n",
     "*E,FUNARG (t.sp2:4): argument 0 has to be a function pointer or closure\n"},
    {"FunargInteger", "print zeros(1.5)\n", "*E,FUNARG (t.sp2:2): argument 0 has to be integer\n"},
    {"FunargOptional", "function f(x)\nend\nf()\n", "*E,FUNARG (t.sp2:4): argument 0 is not optional\n"},
    {"VfcallWidths", "function f(x, y)\nend\nf([1, 2], [1, 2, 3])\n",
     "*E,VFCALL (t.sp2:4): vector function call arguments have to match array size\n"},
    {"VfcallOneElement", "print ones([1, 2])\n",
     "*E,VFCALL (t.sp2:2): vector function call has to return exactly one element per instance\n"},
    {"VfcallSameType", "function f(x)\n if x\n  return 1\n end\n return 1.5\nend\nprint f([1, 0])\n",
     "*E,VFCALL (t.sp2:8): vector function call has to return the same type in each instance\n"},
    {"Clscal", "function f\nend\nvar c = #f\nc(1)\n",
     "*E,CLSCAL (t.sp2:5): closure call parameters are not supported\n"},
    {"Clcall", "alu a\nend\na()\n", "*E,CLCALL (t.sp2:4): cf/alu/fetch clauses cannot be called directly\n"},
    {"BadCount", "print zeros(-1)\n", "*E,BADCNT (t.sp2:2): zeros() needs a nonnegative count\n"},
    {"BadCountOnes", "print ones(-5)\n", "*E,BADCNT (t.sp2:2): ones() needs a nonnegative count\n"},
    {"AbsType", "print abs(\"a\")\n", "*E,BADTYP (t.sp2:2): abs() cannot be applied to this type\n"},
    {"AsicType", "asic(3)\n", "*E,BADTYP (t.sp2:2): asic() needs one of the Xnnn constants\n"},
    {"Retype", "type(PS)\ntype(PS)\ntype(VS)\n", "*E,RETYPE (t.sp2:4): shader type redefined\n"},
    {"Asicnf", "asic(TAM2)\ngroup_size(64)\n",
     "*E,ASICNF (t.sp2:3): selected ASIC (TAM2) does not support thread grouping\n"},
    {"AsicnfCompute", "compute_mode(FAST)\n",
     "*E,ASICNF (t.sp2:2): selected ASIC (TAM0) does not support Compute Shader mode\n"},
    {"OpcodeOutsideClause", "mov r0, r1\n",
     "*E,CLAUSE (t.sp2:2): it's not possible to emit opcodes outside a clause\n"},
    {"NestedCall", "function f(n)\n return f(n) + 1\nend\nprint f(1)\n",
     "*E,NESTED (t.sp2:5): evaluation nested too deeply (more than 5000 levels)\n"},
    {"IncludeRefused", "#include \"a.sp2\"\n", "*E,NOINCL (t.sp2:1): include file 'a.sp2' not found\n"},
    {"Lvtype", "var a = 1\nvar b = \"s\"\n[a, b] += 1\n",
     "*E,LVTYPE (t.sp2:4): l-value elements have to share common type\n"},
    // '#' stops at an assignment: #a = 2 assigns to the bound value.
    {"BindThenAssign", "var a = 1\n#a = 2\n", "*E,LVALUE (t.sp2:3): lvalue expected\n"},
    // Prefix '++' takes the rest of the expression: ++a + b increments the sum.
    {"PreIncTakesSum", "var a = 1\nvar b = 2\n++a + b\n", "*E,LVALUE (t.sp2:4): lvalue expected\n"},
    // The target element no longer exists once the right side has shrunk the variable.
    {"ShrunkTargetElement", "var a = [1, 2, 3]\na[2] = (a = [1])\n",
     "*E,MAXIDX (t.sp2:3): array index/slice exceeds size\n"},
    {"NoValuePrint", "function f\nend\nprint f()\n", "*E,NOVALU (t.sp2:4): function call did not return a value\n"},
    {"NoValueOperand", "function f\nend\nvar x = f() + 1\n",
     "*E,NOVALU (t.sp2:4): function call did not return a value\n"},
    {"NoValueElement", "function f\nend\nvar a = [1]\na[0] = f()\n",
     "*E,NOVALU (t.sp2:5): function call did not return a value\n"},
    {"NoValueCallee", "function f\nend\nfunction g(x)\n if x\n  return f\n end\nend\nvar c = g([0, 1])\nc(1)\n",
     "*E,INT011 (t.sp2:10): internal error\n"},
};

// The row name is turned into a std::string because that is what the name generator must return.
// Names have to be unique within the table and use only letters, digits and underscores, or the
// test program refuses them at startup.
INSTANTIATE_TEST_SUITE_P(All, Sp2Diagnostic, ::testing::ValuesIn(kDiagCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sp2DiagnosticRun, TopLevelRunsBeforeAStrayEndIsReported) {
    auto o = run("print 5\nend\n", {}, "t.sp2");
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.out, "5 \n");
}

// With no name given, positions show <string>. The line is 2 for a one-line program because of its
// single newline plus one.
TEST(Sp2DiagnosticRun, DefaultFileNameIsString) {
    auto o = run("print 1 / 0\n");
    EXPECT_EQ(o.error, "*E,DIVZER (<string>:2): integer division by zero\n");
}

TEST(Sp2DiagnosticRun, ContextIsReusableAfterAFailure) {
    // A failed run releases everything; the next run starts clean.
    auto bad = run("var x = [1, 2]\nprint x[9]\n");
    // The list has the valid indices 0 and 1, so index 9 stops the run after x has been created
    // and while it still holds its list.
    EXPECT_EQ(bad.code, 1);
    auto good = run("var x = [1, 2]\nprint x[1]\n");
    EXPECT_EQ(good.code, 0);
    EXPECT_EQ(good.out, "2 \n");
}

// One budget counts work: a unit per statement and per element an operation makes, reads
// or writes. Runaway programs of every kind end with RUNLIM at the budget they are given.
TEST(Sp2DiagnosticRun, WorkBudgetEndsRunawayPrograms) {
    // Each case sets its own budget, small enough to be reached quickly but large enough to let
    // the program do its characteristic work first. The list [0:1:10000] has 10001 elements, so at
    // a unit per element made, 2000000 units last for fewer than 200 passes. Reading a list of
    // 1000001 elements on each pass uses up 10000000 units within ten passes. The calls of fib
    // nest only about 97 deep, from 95 down to -1, so it is the number of calls that has to end
    // the run, not the nesting limit.
    struct Case {
        const char* what;
        const char* source;
        uint64_t budget;
    } cases[] = {
        {"an empty endless loop", "while 1\nend\n", 1000},
        {"a list built on every pass", "while 1\n  var x = [0:1:10000]\nend\n", 2'000'000},
        {"a large list copied on every pass", "var x = [0:1:1000000]\nwhile 1\n  var y = +x\nend\n", 10'000'000},
        {"sums over a large list", "var x = [0:1:100000]\nvar s = 0\nwhile 1\n  s = s + |+x\nend\n", 5'000'000},
        {"exponential recursion",
         "function fib(n)\n  if n < 0\n    return n\n  end\n  return fib(n - 1) + fib(n - 2)\nend\nprint fib(95)\n",
         1'000'000},
    };
    for (const Case& c : cases) {
        tevcl::sp2::Sp2RunOptions options;
        options.workBudget = c.budget;
        auto o = run(c.source, options, "t.sp2");
        EXPECT_EQ(o.code, 1) << c.what;
        // Only the start of the position is matched, since the line number is not what this test
        // is about. The next check wants the budget quoted in the message, which shows that the
        // value set in the options is the one that was enforced and not some default.
        EXPECT_NE(o.error.find("*E,RUNLIM (t.sp2:"), std::string::npos) << c.what << ": " << o.error;
        EXPECT_NE(o.error.find("work limit exceeded (" + std::to_string(c.budget) + " units)"), std::string::npos)
            << c.what << ": " << o.error;
    }
}

// A scalar loop of a million passes is well within the default budget, and computes.
TEST(Sp2DiagnosticRun, MillionPassLoopFinishesWithinTheDefaultBudget) {
    // The mask keeps the sum inside 32 bits, because script integers wrap on overflow. The million
    // passes make 976 full rounds of 0 to 1023, each adding 523776, and then 0 to 575, adding
    // 165600, for a total of 511370976. Without the mask the sum would be 499999500000, which
    // wraps in the script but not in the 64-bit sum computed below, and the two would disagree.
    auto o =
        run("var s = 0\nvar i = 0\nwhile i < 1000000\n  s = s + (i & 1023)\n  i = i + 1\nend\nprint s\n", {}, "t.sp2");
    EXPECT_EQ(o.code, 0) << o.error;
    int64_t expected = 0;
    for (int64_t i = 0; i < 1000000; ++i) expected += i & 1023;
    EXPECT_EQ(o.out, std::to_string(expected) + " \n");
}

TEST(Sp2DiagnosticRun, HeapLimitRefusesHugeValues) {
    // The request has to be refused from its element count, and the message quotes that count
    // exactly.
    auto o = run("var a = zeros(100000000)\n", {}, "t.sp2");
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.error, "*E,MEMORY (t.sp2:2): value of 100000000 elements exceeds the interpreter's memory limit\n");
    // Label arrays are sized by a number in the source too, so they need the same refusal as
    // lists; only the exit code is checked here.
    auto labels = run("label L[2000000000]\n", {}, "t.sp2");
    EXPECT_EQ(labels.code, 1);
    // Both ends of the range are included, so it has 2147483648 elements, one more than a signed
    // 32-bit integer can hold. A count kept in such an integer would turn negative and could slip
    // under the limit, so this case guards the width of the size arithmetic.
    auto range = run("print [0:2147483647]\n", {}, "t.sp2");
    EXPECT_EQ(range.code, 1);
    EXPECT_NE(range.error.find("*E,MEMORY"), std::string::npos);
}

TEST(Sp2DiagnosticRun, StackLimitOfTheGrammar) {
    // Every line stays on the parser stack until the end of the input.
    EXPECT_EQ(run(std::string(9997, '\n')).code, 0);
    // One newline more than the program above, which still passes, so the two calls pin the limit
    // exactly. The error is found at the end of the input: the token is empty and the line is 9998
    // newlines plus one, 9999. A grammar change that alters how many stack entries a blank line
    // takes moves this limit, and both numbers then have to move together.
    auto o = run(std::string(9998, '\n'), {}, "t.sp2");
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.error, "*E,SYNTAX (t.sp2:9999): at token ''\n    parse error: memory exhausted\n");
}

TEST(Sp2DiagnosticRun, DeepNestingIsRefusedNotOverflowed) {
    // Brackets have to be refused by the parser's own stack limit, with an ordinary error and exit
    // code 1, before anything recursive gets to walk the expression.
    std::string parens = "print " + std::string(3000, '(') + "1" + std::string(3000, ')') + "\n";
    auto a = run(parens);
    EXPECT_EQ(a.code, 1);
    EXPECT_NE(a.error.find("memory exhausted"), std::string::npos);
    std::string chain = "print 1";
    // Additions fill the parser stack as well, although the chain has no brackets: 6000 of them
    // are refused with the same message.
    for (int i = 0; i < 6000; ++i) chain += "+1";
    auto b = run(chain + "\n");
    EXPECT_EQ(b.code, 1);
    EXPECT_NE(b.error.find("memory exhausted"), std::string::npos);
    std::string ok = "print 1";
    // The counterpart of the refused chain: 2000 additions have to parse and also evaluate without
    // hitting the nesting limit. The result is the leading 1 plus 2000 ones, 2001. Together the
    // two chains place the limit somewhere between 2000 and 6000 additions without fixing it
    // exactly.
    for (int i = 0; i < 2000; ++i) ok += "+1";
    auto c = run(ok + "\n");
    EXPECT_EQ(c.code, 0) << c.error;
    EXPECT_EQ(c.out, "2001 \n");
}

} // namespace
