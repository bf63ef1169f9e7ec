// Scanner: tokens, literal values, identifier classification, comments, strings, includes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "sp2/Sp2Interp.h"
#include "sp2/Sp2Scanner.h"
#include "sp2/Sp2TestUtil.h"

namespace {

using namespace tevcl::sp2;

// One token as the scanner returned it. Line and text are copied right after each lex call,
// because the context's current line moves on with the next token. The value starts as null, so a
// test should read it just for tokens that carry a literal.
struct Tok {
    int token;
    Sp2Cell* value;
    int line;
    std::string text;
};

class Sp2ScannerTest : public ::testing::Test {
protected:
    // The context is given a pointer to sink, which is a member of the fixture and so outlives it:
    // TearDown destroys the context before the members go.
    void SetUp() override { ctx = sp2_context_create(options, &sink); }
    void TearDown() override { sp2_context_destroy(ctx); }

    // Runs the scanner alone, without a parser. The reset at the top lets one test scan several
    // texts on the same context, even after a scan that ended in an exception, and line numbers
    // start again at 1. The file name set here is the one that shows up in diagnostics, as in
    // "(s.sp2:1)".
    std::vector<Tok> scan(const std::string& text) {
        sp2_reset_input(ctx);
        ctx->currentFile = "s.sp2";
        ctx->scanner->setInput(text);
        ctx->parsing = true;
        std::vector<Tok> out;
        for (;;) {
            Sp2Cell* v = nullptr;
            int t = ctx->scanner->lex(&v);
            // The end token is not stored, so the sizes the tests check count real tokens only.
            if (t == TOK_EOF) break;
            out.push_back({t, v, ctx->currentLine, ctx->scanner->tokenText()});
        }
        return out;
    }
    std::vector<int> tokens(const std::string& text) {
        std::vector<int> out;
        for (const Tok& t : scan(text)) out.push_back(t.token);
        return out;
    }

    Sp2RunOptions options;
    Sp2StringSink sink;
    Sp2Context* ctx = nullptr;
};

// The same word gives three tokens depending on what follows it: alone it is a keyword, with
// digits a register, with "[" the start of a slice. The bracket belongs to the slice token, which
// is why three tokens come back and not four.
TEST_F(Sp2ScannerTest, ParamKeywordRegisterAndSlice) {
    auto t = scan("param param3 param[");
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].token, PARAM);
    EXPECT_EQ(t[1].token, NUM);
    EXPECT_EQ(t[1].value->tag, Sp2CellType::REGISTER);
    // The index is 512 + 3 = 515, stored below the class number 7. The slice further down holds
    // the bare base, 512.
    EXPECT_EQ(t[1].value->reg(0, 0), (7u << kRegClassShift) | 515u);
    EXPECT_EQ(t[2].token, RSLICE);
    EXPECT_EQ(t[2].value->tag, Sp2CellType::REG_SLICE);
    EXPECT_EQ(t[2].value->slots[0].w0, (7u << kRegClassShift) | 512u);
}

// A '.' switches the scanner to reading a swizzle, and blanks do not end that state. One swizzle
// ends it, so in "a . x y" the x is a swizzle and the y an identifier again.
TEST_F(Sp2ScannerTest, SwizzleState) {
    EXPECT_EQ(tokens("a.xyzw"), (std::vector<int>{IDENT, '.', SWIZZLE}));
    EXPECT_EQ(tokens("a . x y"), (std::vector<int>{IDENT, '.', SWIZZLE, IDENT}));
    // ".5" is '.' followed by the character 5.
    EXPECT_EQ(tokens(".5"), (std::vector<int>{'.', '5'}));
    auto t = scan("r0.x_01");
    ASSERT_EQ(t.size(), 3u);
    Sp2Cell* sw = t[2].value;
    ASSERT_EQ(sw->tag, Sp2CellType::SWIZZLE);
    // Component codes for "x_01": x is 0, the underscore 7, the digit 0 is 4 and the digit 1 is 5.
    // The children of a swizzle cell are counted from 1, hence i + 1.
    int expected[4] = {0, 7, 4, 5};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sw->child(i + 1)->ival(0), expected[i]);
    auto xy = scan("r0.xy");
    // A swizzle shorter than four components still has four children; the ones not written hold 6.
    EXPECT_EQ(xy[2].value->child(3)->ival(0), 6);
    EXPECT_EQ(xy[2].value->child(4)->ival(0), 6);
}

TEST_F(Sp2ScannerTest, Numbers) {
    // Seven words give eight tokens, because the hexadecimal prefix must be lower case: 0X1F
    // splits into the number 0 and the identifier X1F. 017 is octal, 1 * 8 + 7 = 15, and 0x1.8p1
    // is 1.5 * 2 = 3.
    auto t = scan("017 0x1F 1.5e-3 0x1.8p1 4294967295 0X1F 09");
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[0].value->ival(0), 15);
    EXPECT_EQ(t[1].value->ival(0), 31);
    EXPECT_EQ(t[2].value->tag, Sp2CellType::FLOAT);
    EXPECT_FLOAT_EQ(t[2].value->fval(0), 1.5e-3f);
    EXPECT_EQ(t[3].value->tag, Sp2CellType::FLOAT);
    EXPECT_EQ(t[3].value->fval(0), 3.0f);
    // 4294967295 is 2^32 - 1; kept in 32 bits and read as signed it becomes -1, with no overflow
    // error.
    EXPECT_EQ(t[4].value->ival(0), -1);
    EXPECT_EQ(t[5].value->ival(0), 0);
    EXPECT_EQ(t[6].token, IDENT);
    EXPECT_EQ(t[6].text, "X1F");
    EXPECT_EQ(t[7].value->ival(0), 0); // octal digits stop at 9
    // A float needs digits on both sides of the point.
    auto one = scan("1.");
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].value->tag, Sp2CellType::INT);
    EXPECT_EQ(one[1].token, '.');
}

TEST_F(Sp2ScannerTest, RegistersAndRelativeModes) {
    auto t = scan("r010 g1 t2 c3 k4 s5 pixel3 pixelf2 pixelz pos1 pv ps off ar.y loop (210)");
    ASSERT_EQ(t.size(), 16u);
    // Register numbers follow the octal rule too, so r010 is register 8. The whole word equals 8,
    // which means that class and select bits are zero for this register.
    EXPECT_EQ(t[0].value->reg(0, 0), 8u);
    EXPECT_EQ(regClass(t[1].value->reg(0, 0)), 1u);
    EXPECT_EQ(regClass(t[5].value->reg(0, 0)), 6u);
    EXPECT_EQ(t[6].value->reg(0, 0) & kRegIndexMask, 3u);
    // The pixel and position names share one index space with fixed bases: pixelf2 is 128 + 2 =
    // 130, pixelz is 256 and pos1 is 384 + 1 = 385. The mask strips the class and select bits
    // first.
    EXPECT_EQ(t[7].value->reg(0, 0) & kRegIndexMask, 130u);
    EXPECT_EQ(t[8].value->reg(0, 0) & kRegIndexMask, 256u);
    EXPECT_EQ(t[9].value->reg(0, 0) & kRegIndexMask, 385u);
    // pv keeps x, y, z, w; ps carries its index in x only.
    for (int c = 0; c < 4; ++c) EXPECT_EQ(regSel(t[10].value->reg(0, c)), static_cast<uint32_t>(c));
    EXPECT_EQ(t[11].value->reg(0, 0) & kRegIndexMask, 1u);
    for (int c = 1; c < 4; ++c) EXPECT_EQ(regSel(t[11].value->reg(0, c)), kSelStar);
    EXPECT_EQ(t[12].value->reg(0, 0) & kRegIndexMask, 2u);
    EXPECT_EQ(t[13].token, RELA);
    // The relative mode sits above the low 16 bits of the value: 5 for "ar.y", which is a single
    // token including the dot, and 1 for "loop".
    EXPECT_EQ(t[13].value->ival(0), 5 << 16);
    EXPECT_EQ(t[14].value->ival(0), 1 << 16);
    EXPECT_EQ(t[15].token, BNKSWZ);
    EXPECT_STREQ(t[15].value->text(0), "(210)");
}

TEST_F(Sp2ScannerTest, KeywordsAreLowerCaseOnly) {
    EXPECT_EQ(tokens("alu ALU alux while"), (std::vector<int>{ALU, IDENT, IDENT, WHILE}));
}

// Each operator must be tried before its own prefixes. If ">>" won over ">>>=", the rest would
// come out as separate tokens and the count of fourteen would be off.
TEST_F(Sp2ScannerTest, OperatorsLongestMatch) {
    EXPECT_EQ(tokens(">>>= >>> >>= >> >:= >: >= <:= <: ++ -- &&= ^^ +="),
              (std::vector<int>{CSAR, SAR, CSHR, SHR, CMAX, MAX, GEQ, CMIN, MIN, INCR, DECR, CAND, DXOR, CADD}));
}

TEST_F(Sp2ScannerTest, IdentifierClassification) {
    ctx->nestingLevel = 0;
    // Declaring v first is what makes it a VARIDENT with a VAR_REF value; the undeclared word
    // "other" stays a plain IDENT.
    sp2_declare_variable(ctx, "v", VARIDENT);
    auto t = scan("FMT_8 SOL2 ldsq_a PS mul_ieee add_cl mul_ieee_c exec_alu exec_alu_b jump nop exec_alu_ext v other");
    ASSERT_EQ(t.size(), 14u);
    EXPECT_EQ(t[0].value->tag, Sp2CellType::FORMAT_CONSTANT);
    EXPECT_EQ(t[0].value->ival(0), 1);
    EXPECT_EQ(t[1].value->tag, Sp2CellType::ASIC_CONSTANT);
    // The value of a chip name is its row in the chip table, 5 for SOL2.
    EXPECT_EQ(t[1].value->ival(0), 5);
    EXPECT_EQ(t[2].value->tag, Sp2CellType::REGISTER);
    EXPECT_EQ(t[2].value->reg(0, 0), (5u << kRegClassShift) | 219u);
    EXPECT_EQ(regSel(t[2].value->reg(0, 1)), kSelStar);
    EXPECT_EQ(t[3].value->tag, Sp2CellType::NAMED_CONSTANT);
    EXPECT_EQ(t[3].value->ival(0), 0x8100);
    std::vector<int> kinds;
    // The first four words are constants and registers, checked by value above. From index 4 on
    // just the token kind matters: the grammar gets OPCODEC for exec_alu with or without a suffix,
    // OPCODE0 for nop and exec_alu_ext, and OPCODE for the others.
    for (size_t i = 4; i < t.size(); ++i) kinds.push_back(t[i].token);
    EXPECT_EQ(kinds,
              (std::vector<int>{OPCODE, OPCODE, OPCODE, OPCODEC, OPCODEC, OPCODE, OPCODE0, OPCODE0, VARIDENT, IDENT}));
    EXPECT_STREQ(t[5].value->text(0), "add_cl");
    EXPECT_EQ(t[12].value->tag, Sp2CellType::VAR_REF);
}

TEST_F(Sp2ScannerTest, CommentsAndLines) {
    auto t = scan("a /* x\ny\nz */ b // c\nd");
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[1].line, 3);
    EXPECT_EQ(t[2].token, EOL);
    EXPECT_EQ(t[2].line, 4);
    EXPECT_EQ(t[3].line, 4);
    // An unterminated block comment is no comment.
    EXPECT_EQ(tokens("/* x"), (std::vector<int>{'/', '*', IDENT}));
}

// Known escapes are replaced, while an unknown one such as \q vanishes with its letter: the first
// literal becomes a, tab, b, c, backslash. The count is checked with GE because the y left after
// the second literal is scanned as further input.
TEST_F(Sp2ScannerTest, Strings) {
    auto t = scan("\"a\\tb\\qc\\\\\" \"x\\\"y");
    ASSERT_GE(t.size(), 2u);
    EXPECT_STREQ(t[0].value->text(0), "a\tbc\\");
    // The quote after a backslash closes the literal.
    EXPECT_STREQ(t[1].value->text(0), "x");
    EXPECT_EQ(sp2_unescape_string("\"a\\nb\\rc\""), "a\nb\rc");
}

TEST_F(Sp2ScannerTest, NewlineInsideAStringIsEchoedAndDropped) {
    auto t = scan("\"ab\ncd\" e");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(sink.stdoutText, "\"ab\n");
    EXPECT_STREQ(t[0].value->text(0), "d");
    EXPECT_EQ(t[1].line, 1);
}

TEST_F(Sp2ScannerTest, InvalidBytesAreTokensNotTheEnd) {
    // A byte of 0x80 and above, or a NUL, must not end the input silently.
    EXPECT_EQ(tokens(std::string("a \x80 b")), (std::vector<int>{IDENT, TOK_UNDEFINED, IDENT}));
    // The length is passed because the constructor from a plain C string would stop at the NUL and
    // test just "a ".
    EXPECT_EQ(tokens(std::string("a \0 b", 5)), (std::vector<int>{IDENT, TOK_UNDEFINED, IDENT}));
    EXPECT_EQ(tokens(std::string("a.\xff")), (std::vector<int>{IDENT, '.', TOK_UNDEFINED}));
    EXPECT_EQ(tokens("a { \r"), (std::vector<int>{IDENT, '{', '\r'}));
}

// FAIL returns from the test when scan does not throw. Upper-case letters after the dot are read
// as a swizzle and then rejected, instead of being taken for an identifier.
TEST_F(Sp2ScannerTest, SwizzleErrors) {
    try {
        scan("a.xyzwx");
        FAIL();
    } catch (const Sp2Diagnostic& d) {
        EXPECT_EQ(d.text, "*E,SWIZZL (s.sp2:1): swizzle 'xyzwx' too long\n");
    }
    try {
        scan("a.XY");
        FAIL();
    } catch (const Sp2Diagnostic& d) {
        EXPECT_EQ(d.text, "*E,SWIZZX (s.sp2:1): swizzle 'XY' has unknown components\n");
    }
}

// Names and order feed the "unexpected ... expecting ..." part of syntax errors. A character the
// scanner returns as itself, such as '{', can still have no name of its own. The order is not that
// of the token codes: '=' is 61 and ';' is 59, yet '=' comes first.
TEST(Sp2TokenNames, NamesAndOrder) {
    EXPECT_EQ(sp2_token_name(TOK_EOF), "$end");
    EXPECT_EQ(sp2_token_name(EOL), "EOL");
    EXPECT_EQ(sp2_token_name(CADD), "CADD");
    EXPECT_EQ(sp2_token_name('='), "'='");
    EXPECT_EQ(sp2_token_name('{'), "$undefined");
    EXPECT_EQ(sp2_token_name(TOK_UNDEFINED), "$undefined");
    EXPECT_LT(sp2_token_order(EOL), sp2_token_order('='));
    EXPECT_LT(sp2_token_order(WHILE), sp2_token_order(MAX));
    EXPECT_LT(sp2_token_order('='), sp2_token_order(';'));
}

// ---- include files ----

class Sp2IncludeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Test name and process id keep test processes that run at the same time out of each
        // other's folders.
        dir = std::filesystem::temp_directory_path() /
              ("sp2inc_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "sub");
        options.includeRule = Sp2IncludeRule::BelowFolder;
        options.includeDir = dir.string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Binary mode writes "\r\n" as given, which the line-ending tests rely on. The temporary
    // stream is closed at the end of the statement, so the file is complete before a program
    // includes it.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    std::filesystem::path dir;
    Sp2RunOptions options;
};

TEST_F(Sp2IncludeTest, IncludedTextRunsAndPositionsSwitchBack) {
    write("a.sp2", "print \"in a\"\r\nvar z = 5\r\n");
    auto o = sp2test::run("#include \"a.sp2\"\nprint z\nprint 1 / 0\n", options, "m.sp2");
    EXPECT_EQ(o.out, "in a \n5 \n");
    EXPECT_EQ(o.error, "*E,DIVZER (m.sp2:4): integer division by zero\n");
}

TEST_F(Sp2IncludeTest, DiagnosticInsideAnIncludeNamesIt) {
    write("sub/b.sp2", "print 1\nprint )\n");
    auto o = sp2test::run("print 0\n#include \"sub/b.sp2\"\n", options, "m.sp2");
    // Here the error arises at the ')' itself, before the newline is read, so the line is the real
    // one. The file is named as the directive wrote it, not by its full path.
    EXPECT_EQ(o.error, "*E,SYNTAX (sub/b.sp2:2): at token ')'\n    parse error: syntax error, unexpected ')'\n");
}

TEST_F(Sp2IncludeTest, CrLfBecomesLf) {
    // A carriage return left in the text would end in a syntax error.
    write("c.sp2", "var q = 1\r\nprint q\r\n");
    auto o = sp2test::run("#include \"c.sp2\"\n", options);
    EXPECT_EQ(o.code, 0) << o.error;
    EXPECT_EQ(o.out, "1 \n");
    // The outermost text is used as given.
    auto m = sp2test::run("print 1\r\n", options, "m.sp2");
    EXPECT_EQ(
        m.error,
        "*E,SYNTAX (m.sp2:1): at token '\r'\n    parse error: syntax error, unexpected $undefined, expecting EOL\n");
}

// Parent steps, absolute paths, links, folders and missing files all give the same "not found"
// text, so the message does not tell why a name was refused.
TEST_F(Sp2IncludeTest, NamesThatLeaveTheFolderAreRefused) {
    write("ok.sp2", "print 1\n");
    std::filesystem::create_symlink("/etc/passwd", dir / "link.sp2");
    for (const char* name : {"../ok.sp2", "/etc/passwd", "sub/../../x", "link.sp2", "sub", "missing.sp2", ""}) {
        auto o = sp2test::run(std::string("#include \"") + name + "\"\n", options, "m.sp2");
        EXPECT_EQ(o.error, std::string("*E,NOINCL (m.sp2:1): include file '") + name + "' not found\n") << name;
    }
    // Default options do not point at the test folder, so ok.sp2 is not found although it exists
    // there.
    Sp2RunOptions none;
    auto o = sp2test::run("#include \"ok.sp2\"\n", none, "m.sp2");
    EXPECT_EQ(o.error, "*E,NOINCL (m.sp2:1): include file 'ok.sp2' not found\n");
}

TEST_F(Sp2IncludeTest, NestingIsBounded) {
    write("self.sp2", "#include \"self.sp2\"\n");
    auto o = sp2test::run("#include \"self.sp2\"\n", options, "m.sp2");
    EXPECT_EQ(o.error, "*E,NOINCL (self.sp2:1): include file 'self.sp2' nested too deeply (at most 32 levels)\n");
    // 32 levels are fine.
    for (int i = 0; i < 32; ++i)
        write("n" + std::to_string(i) + ".sp2",
              i == 31 ? "print 32\n" : "#include \"n" + std::to_string(i + 1) + ".sp2\"\n");
    auto deep = sp2test::run("#include \"n0.sp2\"\n", options);
    EXPECT_EQ(deep.code, 0) << deep.error;
    EXPECT_EQ(deep.out, "32 \n");
}

TEST_F(Sp2IncludeTest, OversizedIncludeIsRefused) {
    write("big.sp2", std::string(2000, '\n'));
    options.maxIncludeBytes = 1000;
    auto o = sp2test::run("#include \"big.sp2\"\n", options, "m.sp2");
    EXPECT_EQ(o.error, "*E,NOINCL (m.sp2:1): include file 'big.sp2' is too large\n");
}

// Names that resolve outside the folder, to something that is not a regular file, or
// through links: the library's rule refuses them all without walking off a path, the
// tool's rule reads the regular files and refuses the rest without blocking.
class Sp2IncludeLinkTest : public ::testing::TestWithParam<Sp2IncludeRule> {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        // The name has no test name in it, so both parameter runs in one process use the same
        // folder. They depend on TearDown removing it, since creating a link or FIFO that already
        // exists fails.
        base = fs::temp_directory_path() / ("sp2links_" + std::to_string(::getpid()));
        work = base / "w1" / "w2";
        fs::create_directories(work);
        fs::create_directories(base / "outside");
        std::ofstream(base / "up.sp2") << "print 11\n";
        std::ofstream(base / "outside" / "x.sp2") << "print 12\n";
        // A relative link target counts from the link's own folder, so two steps up from w1/w2
        // reach base/up.sp2. The next link leads to a device that never reports an end, and the
        // FIFO below has no writer, so a plain open for reading would block.
        fs::create_symlink("../../up.sp2", work / "l.sp2");
        fs::create_symlink("/dev/zero", work / "zero.sp2");
        fs::create_symlink(base / "outside", work / "lf");
        ASSERT_EQ(::mkfifo((work / "fifo.sp2").c_str(), 0600), 0);
        fs::create_directories(work / "dir.sp2");
        saved = fs::current_path();
        // The include folder is ".", which makes the working directory part of the setup. It is
        // shared by the whole process and has to be put back.
        fs::current_path(work);
        options.includeRule = GetParam();
        options.includeDir = ".";
    }
    void TearDown() override {
        // Leaves the folder before deleting it; otherwise later tests would run in a working
        // directory that no longer exists.
        std::filesystem::current_path(saved);
        std::filesystem::remove_all(base);
    }
    std::filesystem::path base, work, saved;
    Sp2RunOptions options;
};

TEST_P(Sp2IncludeLinkTest, OddTargets) {
    const bool tool = GetParam() == Sp2IncludeRule::AsWritten;
    struct Case {
        const char* name;
        const char* toolOut;   // PRINT output under the tool's rule, or null when refused
        const char* toolError; // the tool's diagnostic when refused
    };
    const Case cases[] = {
        {"l.sp2", "11 \n", nullptr},
        {"lf/x.sp2", "12 \n", nullptr},
        {"zero.sp2", nullptr, "is not a regular file"},
        {"fifo.sp2", nullptr, "is not a regular file"},
        {"dir.sp2", nullptr, "is not a regular file"},
        {"../../up.sp2", "11 \n", nullptr},
        {"absent.sp2", nullptr, "not found"},
    };
    for (const Case& c : cases) {
        auto o = sp2test::run(std::string("#include \"") + c.name + "\"\n", options, "m.sp2");
        if (tool && c.toolOut != nullptr) {
            EXPECT_EQ(o.code, 0) << c.name << ": " << o.error;
            EXPECT_EQ(o.out, c.toolOut) << c.name;
            continue;
        }
        const std::string why = tool ? c.toolError : "not found";
        // Under the library's rule the columns of the table are ignored: each name must give the
        // same "not found", whether or not its target could be read.
        EXPECT_EQ(o.error, std::string("*E,NOINCL (m.sp2:1): include file '") + c.name + "' " + why + "\n") << c.name;
    }
    // An absolute name follows the same rule.
    const std::string absolute = (base / "up.sp2").string();
    auto o = sp2test::run("#include \"" + absolute + "\"\n", options, "m.sp2");
    EXPECT_EQ(o.code, tool ? 0 : 1) << o.error;
}

INSTANTIATE_TEST_SUITE_P(Rules, Sp2IncludeLinkTest,
                         ::testing::Values(Sp2IncludeRule::BelowFolder, Sp2IncludeRule::AsWritten),
                         [](const ::testing::TestParamInfo<Sp2IncludeRule>& info) {
                             return info.param == Sp2IncludeRule::AsWritten ? "Tool" : "Library";
                         });

} // namespace
