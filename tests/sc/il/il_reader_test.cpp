// The IL binary reader: the normalised sequence it hands to the translation, in the
// line form of ILReaderDump.h, for programs written in IL text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sc/il/ILOpcodes.h"
#include "sc/il/ILTokens.h"
#include "sc/il/il_stream_builder.h"
#include "tests/sc/il/ILReaderTestSupport.h"

namespace sc::test {
namespace {

using tevcl::il::ILOpcode;
using tevcl::il::ILRegType;
using tevcl::il::MakeILRegisterToken;
using tevcl::il::ToU32;

// The body must end its last line with a newline, or `end` would be joined to it. Functions
// written after `endmain` are part of the body too, so `end` still closes the whole program.
std::string Pixel(const std::string& body) { return "il_ps_2_0\n" + body + "end\n"; }

// One program and the outcome of reading it: dump lines that each end in a newline, or the bare
// text "fatal 13" for a read that stops with that error.
struct Golden {
    const char* what;
    const char* body; // between the header and `end`
    const char* expected;
};

// Rewrites of the conditional forms, inlined calls and returns, switch cases.
const Golden kRewrites[] = {
    {"breakc becomes an ifc around a break", "loop i0\nbreakc_relop(eq) r0, r1\nendloop\n",
     "LOOP i0\nIFC ctl=0x1 r0, r1\nBREAK\nENDIF\nENDLOOP\n"},
    {"continuec stays as it is", "loop i0\ncontinuec_relop(lt) r0, r1\nmov r2, r3\nendloop\n",
     "LOOP i0\nCONTINUEC ctl=0x5 r0, r1\nMOV r2 <- r3\nENDLOOP\n"},
    {"callnz becomes an ifnz around the inlined function", "callnz b0, 1\nendmain\nfunc 1\nmov r0, r1\nret\n",
     "IFNZ b0\nMOV r0 <- r1\nENDIF\n"},
    {"logical breaks become ifs around a break", "whileloop\nbreak_logicalz r0\nbreak_logicalnz r1\nendloop\n",
     "WHILE\nIF_LOGICALZ r0\nBREAK\nENDIF\nIF_LOGICALNZ r1\nBREAK\nENDIF\nENDLOOP\n"},
    {"logical calls become ifs around the inlined function",
     "call_logicalz r2, 3\ncall_logicalnz r3, 3\nendmain\nfunc 3\nmov r4, r5\nret\n",
     "IF_LOGICALZ r2\nMOV r4 <- r5\nENDIF\nIF_LOGICALNZ r3\nMOV r4 <- r5\nENDIF\n"},
    {"logical returns become ifs around a dynamic return with the call depth", "ret_logicalnz r3\nmov r6, r7\n",
     "IF_LOGICALNZ r3\nRET_DYN x=0x0\nENDIF\nMOV r6 <- r7\n"},
    {"a call is inlined where it stands, the function's return dropped",
     "mov r0, r0\ncall 2\nmov r1, r1\nendmain\nfunc 1\nmov r8, r8\nret\nfunc 2\nmov r2, r2\nret\n",
     "MOV r0 <- r0\nMOV r2 <- r2\nMOV r1 <- r1\n"},
    {"a return inside a construct marks the function's end with its depth",
     "call 1\nendmain\nfunc 1\nif_logicalnz r0\nret_dyn\nendif\nmov r1, r2\nret\n",
     "IF_LOGICALNZ r0\nRET_DYN x=0x1\nENDIF\nMOV r1 <- r2\nENDINLINEFUNC x=0x1\n"},
    {"ret_dyn at the top level of an inlined function returns from it",
     "call 1\nmov r3, r3\nendmain\nfunc 1\nmov r1, r1\nret_dyn\nmov r2, r2\nret\n", "MOV r1 <- r1\nMOV r3 <- r3\n"},
    {"a break out of a switch from inside an if is opcode 249",
     "switch r0\ncase 1\nif_logicalnz r1\nbreak\nendif\nmov r2, r3\nbreak\ndefault\nmov r4, r5\nbreak\nendswitch\n",
     "SWITCH r0\nCASE x=0x1\nIF_LOGICALNZ r1\nSWITCH_BREAK\nENDIF\nMOV r2 <- r3\nBREAK\nDEFAULT\nMOV r4 <- r5\n"
     "ENDSWITCH\n"},
    {"a falling-through case is read again as a case of its own, the default last",
     "switch r0\ncase 1\nmov r1, r1\ncase 2\nmov r2, r2\nbreak\ndefault\nmov r3, r3\ncase 3\nmov r4, r4\nbreak\n"
     "endswitch\n",
     "SWITCH r0\nCASE x=0x1\nMOV r1 <- r1\nMOV r2 <- r2\nBREAK\nCASE x=0x2\nMOV r2 <- r2\nBREAK\nCASE x=0x3\n"
     "MOV r4 <- r4\nBREAK\nDEFAULT\nMOV r3 <- r3\nMOV r4 <- r4\nENDSWITCH\n"},
    {"the last case running off the end is closed by a break", "switch r0\ncase 1\nmov r1, r1\nendswitch\n",
     "SWITCH r0\nCASE x=0x1\nMOV r1 <- r1\nBREAK\nENDSWITCH\n"},
    {"a dynamic return in a case is followed by a break",
     "call 1\nendmain\nfunc 1\nswitch r0\ncase 1\nret_dyn\ncase 2\nmov r1, r1\nbreak\nendswitch\nret\n",
     "SWITCH r0\nCASE x=0x1\nRET_DYN x=0x1\nBREAK\nCASE x=0x2\nMOV r1 <- r1\nBREAK\nENDSWITCH\nENDINLINEFUNC x=0x1\n"},
    {"a switch inside a skipped default keeps its cases to itself",
     "switch r0\ndefault\nswitch r1\ncase 1\nmov r9, r9\nbreak\nendswitch\nbreak\ncase 2\nmov r2, r2\nbreak\n"
     "endswitch\n",
     "SWITCH r0\nCASE x=0x2\nMOV r2 <- r2\nBREAK\nDEFAULT\nSWITCH r1\nCASE x=0x1\nMOV r9 <- r9\nBREAK\nENDSWITCH\n"
     "ENDSWITCH\n"},
    {"a nested if with a break", "loop i0\nif_logicalnz r0\nif_logicalz r1\nbreak\nendif\nmov r2, r2\nendif\nendloop\n",
     "LOOP i0\nIF_LOGICALNZ r0\nIF_LOGICALZ r1\nBREAK\nENDIF\nMOV r2 <- r2\nENDIF\nENDLOOP\n"},
    {"code after a break is dropped to the end of its block", "loop i0\nbreak\nmov r0, r0\nendloop\nmov r1, r1\n",
     "LOOP i0\nBREAK\nENDLOOP\nMOV r1 <- r1\n"},
    {"code after a continue is dropped, the else branch is kept",
     "loop i0\nif_logicalz r0\ncontinue\nmov r0, r0\nelse\nmov r1, r1\nendif\nendloop\n",
     "LOOP i0\nIF_LOGICALZ r0\nCONTINUE\nELSE\nMOV r1 <- r1\nENDIF\nENDLOOP\n"},
    {"matrix multiplies take their shape's opcode", "mmul_matrix(4x3) r0, r1, c0\nmmul r2, r3, c4\n",
     "MMUL4x3 ctl=0x1 r0 <- r1, c0\nMMUL4x4 r2 <- r3, c4\n"},
    {"comments are dropped", "; a comment\nmov r0, r1\n", "MOV r0 <- r1\n"},
};

// Whole dumps are compared, so a lost, extra or reordered instruction fails like a wrong operand
// does. The relation of a compare is seen in ctl, where eq gives 0x1 and lt gives 0x5. The x of
// RET_DYN is the call depth: 0x0 in the main program, 0x1 in a function called from it.
// ENDINLINEFUNC with the same x appears where such a return needs a place to go, while a function
// left by its final return alone leaves no marker.
TEST_F(ReaderTest, RewritesAsGoldenText) {
    for (const Golden& g : kRewrites) EXPECT_EQ(Dump(Pixel(g.body)), g.expected) << g.what;
}

// Dead code: regions opened inside it are closed inside it, and a case, a default or
// the end of the switch ends it.
const Golden kDeadCode[] = {
    {"a whileloop after a break is dropped whole",
     "whileloop\nbreak\nwhileloop\nmov r0, r0\nendloop\nmov r9, r9\nendloop\nmov r8, r8\n",
     "WHILE\nBREAK\nENDLOOP\nMOV r8 <- r8\n"},
    {"a switch after a continue is dropped whole",
     "loop i0\ncontinue\nswitch r0\ncase 1\nmov r0, r0\nbreak\nendswitch\nmov r9, r9\nendloop\nmov r8, r8\n",
     "LOOP i0\nCONTINUE\nENDLOOP\nMOV r8 <- r8\n"},
    {"an if and its else after a break are dropped whole",
     "loop i0\nbreak\nif_logicalz r0\nmov r0, r0\nelse\nmov r1, r1\nendif\nmov r9, r9\nendloop\nmov r8, r8\n",
     "LOOP i0\nBREAK\nENDLOOP\nMOV r8 <- r8\n"},
    {"the cases after a continue are kept",
     "loop i0\nswitch r0\ncase 1\ncontinue\nmov r9, r9\ncase 2\nmov r2, r2\nbreak\ndefault\ncontinue\nendswitch\n"
     "endloop\n",
     // a case left by a continue falls through like any case without a break: the next
     // case follows it there (dropped by the translation after the continue) and is read
     // again as a case of its own
     "LOOP i0\nSWITCH r0\nCASE x=0x1\nCONTINUE\nMOV r2 <- r2\nBREAK\nCASE x=0x2\nMOV r2 <- r2\nBREAK\nDEFAULT\n"
     "CONTINUE\nENDSWITCH\nENDLOOP\n"},
    {"code after a case's break is dropped",
     "switch r0\ncase 1\nmov r1, r1\nbreak\nmov r9, r9\ncase 2\nmov r2, r2\nbreak\nendswitch\n",
     "SWITCH r0\nCASE x=0x1\nMOV r1 <- r1\nBREAK\nCASE x=0x2\nMOV r2 <- r2\nBREAK\nENDSWITCH\n"},
};

// Constructs opened in dead code have to be counted. In the first program the first `endloop`
// closes the dropped inner loop, so the move of r9 after it is still dead; the second closes the
// live loop and is kept, and the move of r8 is live again.
TEST_F(ReaderTest, DeadCodeEndsWhereItsBlockEnds) {
    for (const Golden& g : kDeadCode) EXPECT_EQ(Dump(Pixel(g.body)), g.expected) << g.what;
}

TEST_F(ReaderTest, WithoutInliningCallsAndFunctionsPassThrough) {
    // Has to be set before the readers are made and run below. With it off, ENDMAIN and FUNC
    // appear in the dump, whereas with inlining they vanish along with the calls.
    compiler()->inlineCalls = false;
    // At the top level of the main program `ret_dyn` comes out as a plain RET, since no construct
    // surrounds it.
    EXPECT_EQ(Dump(Pixel("mov r0, r1\nret_dyn\nendmain\nfunc 1\nret\n")),
              "MOV r0 <- r1\nRET\nENDMAIN\nFUNC x=0x1\nRET\n");
    // Inside an if it stays RET_DYN, but without the x that carries the call depth when calls are
    // inlined.
    EXPECT_EQ(Dump(Pixel("call 1\nif_logicalz r0\nret_dyn\nendif\nendmain\nfunc 1\nret\n")),
              "CALL x=0x1\nIF_LOGICALZ r0\nRET_DYN\nENDIF\nENDMAIN\nFUNC x=0x1\nRET\n");
}

// With option 1 on, `ifc` on float constants and `ifnz` on boolean constants are
// decided and the branch not taken dropped with its `else` or `endif`.
TEST_F(ReaderTest, ConstantConditionsAreDecided) {
    // The two branches write different registers, so the move left in the dump tells which branch
    // was kept: r0 for the then branch, r2 for the else branch.
    const std::string ifElse = "mov r0, r1\nelse\nmov r2, r3\nendif\n";
    // DEF dumps the raw float bits, 0x3f800000 being 1.0. In the less-than case c0.y is 2 and c1.x
    // is 1.5, so 2 < 1.5 is false and the else branch stays; reading c0.x instead would compare 1
    // < 1.5 and keep the wrong one. In the last case b3 is false and r3 has the same number, so
    // matching by number without the register type would wrongly drop the branch.
    struct Case {
        const char* what;
        // Owns its text, because the bodies are put together at run time with ifElse; a plain
        // pointer would outlive the temporary string.
        std::string body;
        const char* expected;
    } cases[] = {
        {"equal constants: the then branch", "def c0, 1, 0, 0, 0\nifc_relop(eq) c0.x, c0.x\n" + ifElse,
         "DEF c0 x=0x3f800000,0x0,0x0,0x0\nMOV r0 <- r1\n"},
        {"unequal: the else branch", "def c0, 1, 0, 0, 0\nifc_relop(ne) c0.x, c0.x\n" + ifElse,
         "DEF c0 x=0x3f800000,0x0,0x0,0x0\nMOV r2 <- r3\n"},
        {"less than, through the y component",
         "def c0, 1, 2, 0, 0\ndef c1, 1.5, 0, 0, 0\nifc_relop(lt) c0.y, c1.x\n" + ifElse,
         "DEF c0 x=0x3f800000,0x40000000,0x0,0x0\nDEF c1 x=0x3fc00000,0x0,0x0,0x0\nMOV r2 <- r3\n"},
        {"negated and with absolute value: |-2| >= -(-2)",
         "def c0, -2, 0, 0, 0\nifc_relop(ge) c0.x_abs, c0.x_neg(r)\n" + ifElse,
         "DEF c0 x=0xc0000000,0x0,0x0,0x0\nMOV r0 <- r1\n"},
        {"a constant without its definition stays a real if", "ifc_relop(eq) c5.x, c5.x\n" + ifElse,
         "IFC ctl=0x1 c5{0x0}, c5{0x0}\nMOV r0 <- r1\nELSE\nMOV r2 <- r3\nENDIF\n"},
        {"an if nested in the dropped branch is dropped with it",
         "def c0, 1, 0, 0, 0\nifc_relop(ne) c0.x, c0.x\nif_logicalz r5\nmov r6, r6\nelse\nmov r7, r7\nendif\n" + ifElse,
         "DEF c0 x=0x3f800000,0x0,0x0,0x0\nMOV r2 <- r3\n"},
        {"a false boolean", "defb b3, 0\nifnz b3\n" + ifElse, "DEFB b3 x=0x0\nMOV r2 <- r3\n"},
        {"a true boolean", "defb b3, 1\nifnz b3\n" + ifElse, "DEFB b3 x=0x1\nMOV r0 <- r1\n"},
        {"a clamped constant is not decided",
         "def c0, 2, 0, 0, 0\ndef c1, 1, 0, 0, 0\nifc_relop(eq) c0.x_clamp, c1.x\n" + ifElse,
         "DEF c0 x=0x40000000,0x0,0x0,0x0\nDEF c1 x=0x3f800000,0x0,0x0,0x0\nIFC ctl=0x1 c0{0x1000000}, c1{0x0}\n"
         "MOV r0 <- r1\nELSE\nMOV r2 <- r3\nENDIF\n"},
        {"ifnz of a temporary is not decided by the boolean of its number", "defb b3, 0\nifnz r3\n" + ifElse,
         "DEFB b3 x=0x0\nIFNZ r3\nMOV r0 <- r1\nELSE\nMOV r2 <- r3\nENDIF\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Dump(Pixel(c.body)), c.expected) << c.what;
}

// A float-constant source: select (4 reads 0.0, 5 reads 1.0), invert, bias, times
// two, sign, divide by a component, absolute value, negate.
TEST_F(ReaderTest, FloatConstantSourcesAreEvaluatedInModifierOrder) {
    // The program is empty and no instruction is read. The reader serves here to hold constants
    // and to evaluate operands against them.
    ILReader* r = TextReader(Pixel(""));
    const uint32_t literal[4] = {0x40000000u, 0x40800000u, 0xC0400000u, 0x41000000u}; // 2, 4, -3, 8
    // Files the four values under register number 0, the number used in the operand tokens below.
    r->AddFloatLiteral(0, literal);
    // The flag tells the evaluation that a modifier token comes after the register token.
    const uint32_t reg = MakeILRegisterToken(ILRegType::Const, 0) | tevcl::il::kILRegModifierFollows;
    struct Case {
        const char* what;
        // The lowest hex digit selects for x, the next for y, and so on: 0x0123 gives x the w
        // component, 8. Bit 3 of a digit negates that component, so 0x808 negates x and z. The two
        // bits from 21 up name the divisor, 1 for y and 3 for w. The order shows in the case that
        // inverts first: 1 - v gives -1, -3, 4, -7, and dividing by the new y, -3, gives 1/3, 1,
        // -4/3, 7/3.
        uint32_t mod;
        // The result expected from the evaluation. Where it is false the values are not compared.
        bool known;
        float v[4];
    } cases[] = {
        {"identity", 0x3210, true, {2, 4, -3, 8}},
        {"wzyx", 0x0123, true, {8, -3, 4, 2}},
        {"the constants 1.0 and 0.0", 0x4545, true, {1, 0, 1, 0}},
        {"invert", 0x3210 | 0x10000, true, {-1, -3, 4, -7}},
        {"bias, times two", 0x3210 | 0x60000, true, {3, 7, -7, 15}},
        {"sign", 0x3210 | 0x80000, true, {1, 1, -1, 1}},
        {"divided by w", 0x3210 | 3u << 21, true, {0.25f, 0.5f, -0.375f, 1}},
        {"inverted, then divided by y", 0x3210 | 0x10000 | 1u << 21, true, {1.0f / 3, 1, -4.0f / 3, 7.0f / 3}},
        {"absolute value, then x and z negated", 0x3210 | 0x100000 | 0x808, true, {-2, 4, -3, 8}},
        {"a selector of 6", 0x3260, false, {}},
        {"an unknown divide component", 0x3210 | 4u << 21, false, {}},
        {"clamped", 0x3210 | 0x1000000, false, {}},
    };
    for (const Case& c : cases) {
        const uint32_t operand[2] = {reg, c.mod};
        float v[4] = {};
        ASSERT_EQ(r->EvaluateFloatSource(operand, v), c.known) << c.what;
        if (!c.known) continue;
        // Compares with a small tolerance, which the thirds of the division case need.
        for (uint32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(v[k], c.v[k]) << c.what << " component " << k;
    }
    const uint32_t unknown[1] = {MakeILRegisterToken(ILRegType::Const, 9)};
    float v[4];
    // No literal was added for register 9, so the evaluation reports failure rather than some
    // default value.
    EXPECT_FALSE(r->EvaluateFloatSource(unknown, v));
    // without a modifier token the literal reads as it is
    const uint32_t plain[1] = {MakeILRegisterToken(ILRegType::Const, 0)};
    // The array has a single token, so the evaluation must not look for a modifier when the flag
    // is absent.
    ASSERT_TRUE(r->EvaluateFloatSource(plain, v));
    EXPECT_EQ(v[2], -3.0f);
    // booleans: the last definition of a register stands
    r->AddBoolConstant(4, true);
    r->AddBoolConstant(4, false);
    // The answer has three states: 0 for a constant defined as false and -1 for one without a
    // definition. Treating it as a boolean would mix up undefined and true.
    EXPECT_EQ(r->LookupBoolConstant(4), 0);
    EXPECT_EQ(r->LookupBoolConstant(5), -1);
}

TEST_F(ReaderTest, OptionsZeroAndOneGovernTheDecisions) {
    const std::string body = "def c0, 1, 0, 0, 0\nifc_relop(eq) c0.x, c0.x\nmov r0, r1\nelse\nmov r2, r3\nendif\n";
    // The compare is of a constant with itself, so it would be decided if the reader knew the
    // value. Both settings below have to leave it standing.
    const std::string undecided = "IFC ctl=0x1 c0{0x0}, c0{0x0}\nMOV r0 <- r1\nELSE\nMOV r2 <- r3\nENDIF\n";
    // option 1 off: definitions pass, nothing is decided
    compiler()->ClearOption(1);
    EXPECT_EQ(Dump(Pixel(body)), "DEF c0 x=0x3f800000,0x0,0x0,0x0\n" + undecided);
    // option 0 on: definitions are dropped, so nothing is known
    compiler()->SetOption(1);
    // Option 1 is turned on again first, so the undecided result that follows is due to option 0
    // alone: without the definitions there is no value to decide on.
    compiler()->SetOption(0);
    EXPECT_EQ(Dump(Pixel(body)), undecided);
}

// A chain of calls main -> f1 -> ... -> fN; fN moves r7.
std::string CallChain(uint32_t n) {
    // n must be at least 1. With 0 the main program would call function 1 without its being
    // defined, which is a fatal error.
    std::string s = "call 1\nendmain\n";
    for (uint32_t k = 1; k <= n; ++k) {
        s += "func " + std::to_string(k) + "\n";
        // The last function holds the only move, so the dump shows whether the chain was followed
        // to its end.
        s += k < n ? "call " + std::to_string(k + 1) + "\n" : "mov r7, r7\n";
        s += "ret\n";
    }
    return s;
}

// The call of function k is made at depth k - 1. A call beyond the limit is left out without an
// error, so the chain of 33 gives an empty dump and not a fatal one.
TEST_F(ReaderTest, CallsAreInlinedUpToDepthThirtyTwo) {
    // the 32nd call of the chain is made at depth 31 and inlined
    EXPECT_EQ(Dump(Pixel(CallChain(32))), "MOV r7 <- r7\n");
    // the 33rd is made at depth 32 and dropped
    EXPECT_EQ(Dump(Pixel(CallChain(33))), "");
}

TEST_F(ReaderTest, ExponentialInliningStopsAtTheBudget) {
    EXPECT_GE(ILReader::kDefaultInstructionBudget, 1u << 20);
    // The function calls itself twice, so the number of inlined bodies doubles with each level.
    // Down to the depth limit that would be 2^32 - 1 bodies: the depth limit alone ends the read,
    // but far too late, and the budget has to stop it.
    const std::string text = Pixel("call 1\nendmain\nfunc 1\nmov r0, r0\ncall 1\ncall 1\nret\n");
    const std::string outcome = Outcome([&] {
        ILReader* r = TextReader(text);
        // Must come before DumpReader, which runs the read to its end. The lower figure is reached
        // much sooner than the default would be.
        r->SetInstructionBudget(100000);
        return DumpReader(*r);
    });
    EXPECT_EQ(outcome, "fatal 13");
}

TEST_F(ReaderTest, TheBudgetGrowsWithTheStreamBetweenItsBounds) {
    // a short stream gets the least budget, a longer one 1,024 decodes per token
    EXPECT_EQ(TextReader(Pixel("mov r0, r1\n"))->InstructionBudget(), 1u << 18);
    std::string body;
    for (int i = 0; i < 500; ++i) body += "mov r0, r1\n";
    const std::string text = Pixel(body);
    const uint64_t tokens = Tokens(text).size();
    // Makes sure the next check tests the product and not the lower bound. 500 moves of three
    // tokens are 1,500 tokens, which gives more than 1.5 million decodes.
    ASSERT_GT(tokens * 1024, uint64_t{1} << 18);
    EXPECT_EQ(TextReader(text)->InstructionBudget(), tokens * 1024);
    // A huge token count is held at the default budget, the upper bound.
    EXPECT_EQ(ILReader::InstructionBudgetFor(uint64_t{1} << 40), ILReader::kDefaultInstructionBudget);
    // An empty stream still gets the least budget rather than zero.
    EXPECT_EQ(ILReader::InstructionBudgetFor(0), ILReader::kMinInstructionBudget);
}

TEST_F(ReaderTest, TheReadEndsAtEndOrAtTheStreamsLength) {
    ILReader* r = TextReader(Pixel("mov r0, r1\n"));
    EXPECT_TRUE(r->NextInstruction());
    EXPECT_EQ(r->Opcode(), ToU32(ILOpcode::IL_OP_MOV));
    EXPECT_FALSE(r->NextInstruction());
    // Asking again after the end gives the same answer; the reader stays at its end.
    EXPECT_FALSE(r->NextInstruction());
    // The closing `end` is not counted as a returned instruction.
    EXPECT_EQ(r->ReturnedInstructions(), 1u);
    // without IL_OP_END the stream's length ends it
    std::vector<uint32_t> tokens = Tokens(Pixel("mov r0, r1\n"));
    // The last token is IL_OP_END, so this leaves a stream that stops right after the move.
    tokens.pop_back();
    EXPECT_EQ(DumpTokens(tokens), "MOV r0 <- r1\n");
    // nothing after the end is read
    tokens.push_back(ToU32(ILOpcode::IL_OP_END));
    // The low 16 bits of this token are no valid opcode, so reading it would be a fatal error and
    // the dump would show that.
    tokens.push_back(0xFFFFFFFFu);
    EXPECT_EQ(DumpTokens(tokens), "MOV r0 <- r1\n");
}

TEST_F(ReaderTest, ASecondStreamIsReadAfterTheFirst) {
    ILReader* r = TextReader(Pixel("mov r0, r1\n"));
    // Given before the read starts, so that the end of the first stream leads on into it instead
    // of ending the read.
    r->SetSecondStream(Keep(Tokens(Pixel("mov r2, r3\n"))));
    EXPECT_TRUE(r->NextInstruction());
    // Refers to the instruction just returned: still false after the last move of the first
    // stream, and true once the next call has crossed over.
    EXPECT_FALSE(r->InSecondStream());
    EXPECT_EQ(DumpInstruction(*r), "MOV r0 <- r1");
    EXPECT_TRUE(r->NextInstruction());
    EXPECT_TRUE(r->InSecondStream());
    EXPECT_EQ(DumpInstruction(*r), "MOV r2 <- r3");
    EXPECT_FALSE(r->NextInstruction());
    // dead code at the end of the first stream does not swallow the second
    ILReader* dead = TextReader(Pixel("loop i0\nbreak\n"));
    dead->SetSecondStream(Keep(Tokens(Pixel("mov r2, r3\n"))));
    // The loop has no `endloop`, so the dead code after the break runs up to the end of the first
    // stream. It has to stop there for the move of the second stream to come through.
    EXPECT_EQ(DumpReader(*dead), "LOOP i0\nBREAK\nMOV r2 <- r3\n");
}

TEST_F(ReaderTest, TheShaderTypeSelectsTheTargetsRegisterMap) {
    // Making the reader is enough to set the map, as no instruction is read. The second reader
    // below replaces the entry, so it has to be checked before that one is made.
    TextReader("il_vs_2_0\nend\n");
    EXPECT_EQ(current()->ilRegisterMap[2 * 5 + 1], 29); // v reads a fetched vertex input, V
    TextReader("il_ps_2_0\nend\n");
    EXPECT_EQ(current()->ilRegisterMap[2 * 5 + 1], 23); // v reads an interpolated input, IN
}

TEST_F(ReaderTest, OperandViewsAndReplicas) {
    // the destination of TRANSPOSE and the source of DET stand for four registers
    ILReader* r = TextReader(Pixel("transpose r4, r8\ndet r0, r12_neg(r)\n"));
    ASSERT_TRUE(r->NextInstruction());
    for (uint32_t k = 0; k <= 3; ++k) {
        // The low 16 bits of a register token are the register number, so the mask leaves out the
        // type and the flags. Replica k is the register k places after the one written: r4 to r7
        // and r8 to r11.
        EXPECT_EQ(r->Destination(k)[0] & 0xFFFF, 4 + k);
        EXPECT_EQ(r->Source(0, k)[0] & 0xFFFF, 8 + k);
    }
    ASSERT_TRUE(r->NextInstruction());
    // The destination of DET is a single register, so there is no replica 1 and the view is null.
    EXPECT_EQ(r->Destination(1), nullptr);
    for (uint32_t k = 0; k <= 3; ++k) {
        const uint32_t* s = r->Source(0, k);
        // A replica differs from the token in the stream by its number only; the type and the flag
        // for a following modifier stay.
        EXPECT_EQ(s[0], MakeILRegisterToken(ILRegType::Temp, 12 + k) | tevcl::il::kILRegModifierFollows) << k;
        EXPECT_EQ(s[1] & 0x8u, 0x8u) << "the copy keeps the modifier token";
    }
    // the matrix of MMUL4x3 is three registers of source 1
    r = TextReader(Pixel("mmul_matrix(4x3) r0, r1, c4\n"));
    ASSERT_TRUE(r->NextInstruction());
    // Replica 2 of c4 is c6. With the shape 4x3 there are replicas 0 to 2, so asking for number 3
    // gives null.
    EXPECT_EQ(r->Source(1, 2)[0] & 0xFFFF, 6u);
    EXPECT_EQ(r->Source(1, 3), nullptr);
}

TEST_F(ReaderTest, OperandTokensAreAddressesInTheStream) {
    const std::vector<uint32_t> tokens = Tokens(Pixel("add r0, r1, r2\n"));
    const ILStream s = Keep(tokens);
    ILReader* r = ILReader::Create(compiler(), s);
    ASSERT_TRUE(r->NextInstruction());
    // The stream starts with two header tokens and the opcode is at index 2, so operand 0 is at
    // index 3. The address is compared with the kept stream that the reader was made from, not
    // with the local vector.
    EXPECT_EQ(r->OperandToken(0), s.tokens + 3);
    EXPECT_EQ(r->OperandToken(2), s.tokens + 5);
    // ADD has a destination and two sources, operands 0 to 2, so number 3 does not exist.
    EXPECT_EQ(r->OperandToken(3), nullptr);
    // an immediate constant buffer's operand 0 is its count token; its data stay in the stream
    const std::vector<uint32_t> icb = {
        0, 0x00010200, ToU32(ILOpcode::IL_DCL_CONST_BUFFER) | 0x80000000u, 3, 7, 8, 9, ToU32(ILOpcode::IL_OP_END)};
    const ILStream t = Keep(icb);
    r = ILReader::Create(compiler(), t);
    ASSERT_TRUE(r->NextInstruction());
    EXPECT_EQ(r->OperandToken(0), t.tokens + 3);
    // The length covers the opcode and the count token. The three data tokens 7, 8 and 9 are
    // stepped over but not counted.
    EXPECT_EQ(r->Length(), 2u);
    // a break the reader made up has no place in the stream
    r = TextReader(Pixel("loop i0\nbreakc_relop(eq) r0, r1\nendloop\n"));
    ASSERT_TRUE(r->NextInstruction());
    ASSERT_TRUE(r->NextInstruction());
    // The loop, the IFC made from `breakc`, and then the break inside it, so the third call
    // reaches the made-up instruction.
    ASSERT_TRUE(r->NextInstruction());
    EXPECT_EQ(r->Opcode(), ToU32(ILOpcode::IL_OP_BREAK));
    EXPECT_EQ(r->OperandToken(0), nullptr);
}

TEST_F(ReaderTest, TheInnermostConstruct) {
    ILReader* r = TextReader(Pixel("loop i0\nswitch r0\nendswitch\nendloop\n"));
    // With nothing open the answer is 241, one past the last IL opcode, so it cannot be mistaken
    // for a construct.
    EXPECT_EQ(r->InnermostConstructOpcode(), 241u);
    ASSERT_TRUE(r->NextInstruction());
    EXPECT_EQ(r->InnermostConstructOpcode(), ToU32(ILOpcode::IL_OP_LOOP));
    ASSERT_TRUE(r->NextInstruction());
    EXPECT_EQ(r->InnermostConstructOpcode(), ToU32(ILOpcode::IL_OP_SWITCH));
    ASSERT_TRUE(r->NextInstruction());
    // The `endswitch` has just been returned and its construct is already closed at that point, so
    // the loop is the innermost one again.
    EXPECT_EQ(r->InnermostConstructOpcode(), ToU32(ILOpcode::IL_OP_LOOP));
}

// Malformed streams: each stops the read with fatal error 13, reading nothing
// outside the stream.
TEST_F(ReaderTest, MalformedProgramsAreFatalErrorThirteen) {
    // A loop of the caller does not count for a break in an inlined function, which must have one
    // of its own. The replica limits follow from the four registers of DET and TRANSPOSE: r65533
    // would need r65536 as its last, one more than a 16-bit register number can hold.
    const Golden cases[] = {
        {"a call of a function that does not exist", "call 5\nendmain\nfunc 1\nret\n", "fatal 13"},
        {"a false constant if without endif", "def c0, 1, 0, 0, 0\nifc_relop(ne) c0.x, c0.x\nmov r0, r0\n", "fatal 13"},
        {"a switch without endswitch", "switch r0\ndefault\nmov r0, r0\n", "fatal 13"},
        {"endif with no if open", "endif\n", "fatal 13"},
        {"else with no if open", "else\n", "fatal 13"},
        {"endloop with nothing open", "endloop\n", "fatal 13"},
        {"endswitch with nothing open", "endswitch\n", "fatal 13"},
        {"endswitch inside an if of a case", "switch r0\ncase 1\nif_logicalnz r1\nendswitch\n", "fatal 13"},
        {"endswitch inside an if with a break", "switch r0\ncase 1\nif_logicalnz r1\nbreak\nendswitch\n", "fatal 13"},
        {"break with nothing open", "break\n", "fatal 13"},
        {"case outside a switch", "loop i0\ncase 1\nendloop\n", "fatal 13"},
        {"a break of an inlined function with no loop of its own",
         "loop i0\ncall 1\nendloop\nendmain\nfunc 1\nbreak\nret\n", "fatal 13"},
        {"a second else of a decided if",
         "def c0, 1, 0, 0, 0\nifc_relop(ne) c0.x, c0.x\nmov r0, r0\nelse\nmov r1, r1\nelse\nendif\n", "fatal 13"},
        {"a replica past register 65535", "det r0, r65534\n", "fatal 13"},
        {"a replicated destination past register 65535", "transpose r65533, r0\n", "fatal 13"},
    };
    // The fatal text replaces the whole dump. The case with a second `else` has a valid DEF before
    // the error, and still nothing of it is expected.
    for (const Golden& g : cases) EXPECT_EQ(Dump(Pixel(g.body)), g.expected) << g.what;
}

TEST_F(ReaderTest, MalformedTokenStreamsAreFatalErrorThirteen) {
    const uint32_t r0 = MakeILRegisterToken(ILRegType::Temp, 0);
    const uint32_t mov = ToU32(ILOpcode::IL_OP_MOV);
    const uint32_t end = ToU32(ILOpcode::IL_OP_END);
    struct Case {
        const char* what;
        // The tokens after the two header tokens. The thread count, the matrix shape and other
        // control bits start at bit 16, above the opcode. The constant buffer count of 0xFFFFFFFF
        // matters for the bounds check: its data would start at index 4, and 4 plus the count
        // wraps to 3 in 32 bits, which would look as if it fitted.
        std::vector<uint32_t> body;
    } cases[] = {
        {"an instruction cut short", {mov, r0}},
        {"a modifier token cut short", {mov, r0, r0 | tevcl::il::kILRegModifierFollows}},
        {"an opcode past the IL opcodes", {241, end}},
        {"the opcode is the low 16 bits", {0x10000u | 0xFFFFu, end}},
        {"a thread count of four", {ToU32(ILOpcode::IL_OP_DCL_NUM_THREAD_PER_GROUP) | 4u << 16, 1, 2, 3, 4, end}},
        {"a thread count past the stream", {ToU32(ILOpcode::IL_OP_DCL_NUM_THREAD_PER_GROUP) | 3u << 16, 1}},
        {"a matrix shape of five", {ToU32(ILOpcode::IL_OP_MMUL) | 5u << 16, r0, r0, r0, end}},
        {"a matrix shape in the high control bits", {ToU32(ILOpcode::IL_OP_MMUL) | 0x2000u << 16, r0, r0, r0, end}},
        {"a comment longer than the stream", {ToU32(ILOpcode::IL_OP_COMMENT), 0xFFFF, 0}},
        {"an immediate constant buffer longer than the stream",
         {ToU32(ILOpcode::IL_DCL_CONST_BUFFER) | 0x80000000u, 0xFFFFFFFFu, 1}},
        {"relative mode 3", {mov, r0, r0 | 3u << 23, 0, end}},
        {"only the language token", {}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> tokens{0, 0x00010200};
        tokens.insert(tokens.end(), c.body.begin(), c.body.end());
        // An empty body stands for the case with one header token, so the second is taken away as
        // well.
        if (c.body.empty()) tokens.pop_back();
        EXPECT_EQ(DumpTokens(tokens), "fatal 13") << c.what;
    }
    // a comment of 200 text tokens fits: its text is not kept in the slots
    std::vector<uint32_t> comment{0, 0x00010200, ToU32(ILOpcode::IL_OP_COMMENT), 200};
    comment.insert(comment.end(), 200, 0x41414141u);
    // The move after the comment shows that exactly 200 tokens were stepped over. One more or less
    // would start the next decode on a wrong token.
    comment.insert(comment.end(), {mov, r0, r0, end});
    EXPECT_EQ(DumpTokens(comment), "MOV r0 <- r0\n");
}

// Bit 29 announces an address-offset token on the sampling and load opcodes only;
// the validator walks streams the same way (il_token_size_test.cpp).
TEST_F(ReaderTest, TheAddressOffsetBitOnOtherOpcodesAnnouncesNothing) {
    const uint32_t r0 = MakeILRegisterToken(ILRegType::Temp, 0);
    const uint32_t r1 = MakeILRegisterToken(ILRegType::Temp, 1);
    const uint32_t bit29 = tevcl::il::kILAddressOffsetFollows;
    // If the bit were obeyed here, r0 would be taken for the offset, and the operands would be
    // read one token too late.
    EXPECT_EQ(DumpTokens({0, 0x00010200, ToU32(ILOpcode::IL_OP_MOV) | bit29, r0, r1, ToU32(ILOpcode::IL_OP_END)}),
              "MOV r0 <- r1\n");
    // On a sampling opcode the offset token stands between the opcode and the destination, and the
    // dump shows it as mod.
    EXPECT_EQ(DumpTokens({0, 0x00010200, ToU32(ILOpcode::IL_OP_SAMPLE) | bit29, 0x00020103, r0, r1,
                          ToU32(ILOpcode::IL_OP_END)}),
              "SAMPLE mod=0x20103 r0 <- r1\n");
}

// The reader's decode steps over every opcode's layout exactly where the validator's
// walk does.
TEST_F(ReaderTest, DecodingSplitsTheEveryOpcodeStreamWhereTheValidatorDoes) {
    const tevcl::il::test_support::StreamBuilder b = tevcl::il::test_support::BuildEveryOpcodeStream();
    // An instruction reaches up to the start of the next one, so the last start serves only as an
    // end and the loop stops one short.
    for (size_t i = 0; i + 1 < b.starts.size(); ++i) {
        const uint32_t start = b.starts[i];
        const uint32_t next = b.starts[i + 1];
        const uint32_t op = b.tokens[start] & 0xFFFF;
        if (op == ToU32(ILOpcode::IL_OP_END) || op == ToU32(ILOpcode::IL_OP_ENDMAIN)) continue; // end the read
        // Puts the two header tokens before a single instruction, so the position after decoding
        // must equal the length of this small stream.
        std::vector<uint32_t> one{b.tokens[0], b.tokens[1]};
        one.insert(one.end(), b.tokens.begin() + start, b.tokens.begin() + next);
        ILReader* r = Reader(one);
        // Decodes the one instruction as it stands. NextInstruction would also follow constructs,
        // and a lone `endif` or `endloop` is a fatal error there.
        ASSERT_TRUE(r->DecodeInstruction()) << tevcl::il::ILOpcodeName(op);
        EXPECT_EQ(r->StreamPosition(), one.size()) << tevcl::il::ILOpcodeName(op);
        tevcl::il::ILInstructionSize size;
        // Measured in the full stream at its own start, where more tokens follow. A size that is
        // too large is therefore not hidden by the end of the stream, and shows in the comparison
        // with the next start.
        ASSERT_EQ(
            tevcl::il::MeasureILInstruction(b.tokens.data(), static_cast<uint32_t>(b.tokens.size()), start, &size),
            tevcl::il::ILSizeStatus::Ok);
        EXPECT_EQ(start + size.tokens, next) << tevcl::il::ILOpcodeName(op);
    }
}

} // namespace
} // namespace sc::test
