// The command-line host, run as a user runs it.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "src/cl/lib/Image.h"

namespace {

// One finished run of the tool. An exitCode of -1 means there is no exit code to judge: the pipe
// could not be opened, or the shell did not end normally.
struct RunResult {
    int exitCode;
    std::string out;
    std::string err;
};

// Reads in binary mode so that "\r\n" survives for the line-end checks. A file that cannot be
// opened gives an empty string, just as an empty file does.
std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Without a newline, find gives npos and substr returns the whole text, so an empty stderr yields
// an empty first line.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, because an empty one matches at every position
// and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Gives each test a fresh folder for its inputs and outputs, so tests cannot see each other's
// files, and a way to run the tool there through the shell.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so this has to be a writable array and
        // not a string literal. The resulting path has no trailing slash, which is why users of
        // dir add "/".
        char pattern[] = "/tmp/tevcl-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs the tool with a shell command line; the tool's standard error is kept apart.
    RunResult Tevcl(const std::string& args, const std::string& cwd = "") {
        // An absolute path, so the file lands in the test's folder even when the command changes
        // directory first. Each run overwrites it.
        const std::string errFile = dir + "/.stderr";
        // The arguments reach the shell unquoted. That lets a test pass redirections such as "<
        // main.sp2" inside args, but a path with a space would split into two arguments.
        std::string command = std::string(TEVCL_CLI_PATH) + " " + args + " 2>" + errFile;
        // With cwd "/tmp/d" the command becomes "cd /tmp/d && tool args 2>/tmp/d/.stderr". If cd
        // fails, the tool does not run and the exit code is that of cd.
        if (!cwd.empty()) command = "cd " + cwd + " && " + command;
        FILE* pipe = popen(command.c_str(), "r");
        RunResult run{-1, {}, {}};
        if (pipe == nullptr) return run;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
        // Standard output has been read to its end before this wait, so the tool cannot hang on a
        // full pipe. The wait also has to come before errFile is read, since the tool may write to
        // it until it exits.
        const int status = pclose(pipe);
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.err = Slurp(errFile);
        return run;
    }
    // Creates missing folders, so a name such as "common/defs.sp2" works directly. The stream is a
    // temporary that closes at the end of its statement, so the text is on disk before the tool is
    // started.
    void Write(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
        std::ofstream(dir + "/" + name, std::ios::binary) << text;
    }

    std::string dir;
    // This folder and the corpus belong to the source tree. Tests only read from them and send
    // their output to dir.
    const std::string examples = std::string(TEVCL_SOURCE_DIR) + "/examples";
    const std::string corpus = std::string(TEVCL_SOURCE_DIR) + "/fuzz/corpus";
};

// A small pixel program in sp2 whose include line and failing line are given.
std::string Sp2Program(const std::string& head) {
    return head +
           "alu a1\n  mov_l r0.x, r1.x\nend\n"
           "cf main\n  asic(TAM1)\n  type(PS)\n  exec_alu a1\n  export_done pixel0, r0\nend\n";
}

// What a user sees: the exit code and the first line of standard error. '@' stands for
// the test's folder, '#' for the examples, '%' for the fuzz corpus.
TEST_F(Cli, AsAUserRunsIt) {
    Write("bad.lst",
          "ShaderType = 1\nTargetChip = p\n\n00 ALU: ADDR(4) CNT(1)\n      0  x: MOV         R1.x,  R0.x\n"
          "01 BOGUS\n");
    // Has no ShaderType or TargetChip line, so there is no header for -t or -k to contradict.
    Write("nohdr.lst", "00 EXP_DONE: PIX0, R0\nEND_OF_PROGRAM\n");
    // Exports PIX0 twice. The assembler accepts this, and the error shows only when the image is
    // disassembled.
    Write("twice.lst", "00 EXP_DONE: PIX0, R0\n01 EXP_DONE: PIX0, R1\nEND_OF_PROGRAM\n");
    Write("bad.il", "il_ps_2_0\ndcl_output_generic o0\nmov o0, bogus!!\nend\n");
    Write("main.sp2", "var x = 1\nprint )\n");
    Write("inc.sp2", Sp2Program("#include \"common/defs.sp2\"\n"));
    Write("common/defs.sp2", "var a = 1\nvar b = 2\nvar c = 3\nprint )\n");
    Write("proj/main.sp2", Sp2Program("#include \"../common/defs.sp2\"\n"));
    Write("common/good.sp2", "var g = 1\n");
    Write("proj/up.sp2", Sp2Program("#include \"../common/good.sp2\"\n"));
    Write("abs.sp2", Sp2Program("#include \"" + dir + "/common/good.sp2\"\n"));
    Write("ok.sp2", Sp2Program(""));
    // Differs from ok.sp2 in the ASIC name alone, so the expected failure can come from nothing
    // else.
    Write("pik1.sp2", Replace(Sp2Program(""), "TAM1", "PIK1"));
    // Builds the input of a later disasm row. It is asserted here because that row would otherwise
    // fail for the wrong reason.
    ASSERT_EQ(Tevcl("asm " + dir + "/twice.lst -o " + dir + "/twice.img").exitCode, 0);
    // The letters a to k make eleven options, one more than the ten allowed. Each piece starts
    // with a space, so the text can be appended directly to "compile".
    std::string elevenDefines;
    for (char c = 'a'; c <= 'k'; ++c) elevenDefines += std::string(" -D ") + c + "=1";

    // cwd comes last and has a default, so rows that use full paths can leave it out. An empty
    // firstErrorLine expects standard error to be empty or to start with a blank line.
    struct Case {
        std::string args;
        int exitCode;
        std::string firstErrorLine;
        std::string cwd = "";
    };
    // In these rows 0 is success, 1 a rejected input, 2 wrong usage and 3 a file that cannot be
    // read or written. Success can still come with a message, as when an image without machine
    // code is disassembled to a listing. Rows run in order in one folder and may overwrite each
    // other's output.
    const Case cases[] = {
        // Diagnostics with their positions.
        {"asm @/bad.lst -o @/x.img", 1, "@/bad.lst:6: error: parse error"},
        {"compile @/bad.il -o @/x.img", 1, "@/bad.il:3: error: parse error near bogus"},
        {"asm main.sp2 -o x.img", 1, "main.sp2:2: error: SYNTAX: at token ')'", "@"},
        {"asm inc.sp2 -o x.img", 1, "common/defs.sp2:4: error: SYNTAX: at token ')'", "@"},
        {"asm - -l sp2 -o x.img < main.sp2", 1, "<stdin>:2: error: SYNTAX: at token ')'", "@"},
        // Includes as written: "..", absolute names.
        {"asm main.sp2 -o x.img", 1, "../common/defs.sp2:4: error: SYNTAX: at token ')'", "@/proj"},
        {"asm up.sp2 -o x.img", 0, "", "@/proj"},
        {"asm abs.sp2 -o x.img", 0, "", "@"},
        {"asm @/pik1.sp2 -o @/x.img", 1, "@/pik1.sp2: error: sp2asm: Unknown ASIC 'PIK1'."},
        // The listing's header gives the defaults; a contradicting flag is refused.
        {"asm %/listing/fetch_compute.lst -o @/c.img", 0, ""},
        {"asm -t 4 -k compute %/listing/fetch_compute.lst -o @/c.img", 0, ""},
        {"asm -t SOL0 %/listing/fetch_compute.lst -o @/c.img", 0, ""},
        {"asm -t 0 %/listing/fetch_compute.lst -o @/c.img", 2,
         "tevcl: -t 0 (TAM0, chip p) contradicts the TargetChip = w of %/listing/fetch_compute.lst"},
        {"asm -k pixel %/listing/fetch_compute.lst -o @/c.img", 2,
         "tevcl: -k pixel contradicts the ShaderType = 3 (compute) of %/listing/fetch_compute.lst"},
        {"asm -t 2 %/listing/flow_pixel.lst -o @/c.img", 0, ""}, // TAM2 has the listing's chip letter l
        {"asm -k compute -t 2 @/nohdr.lst -o @/c.img", 1,
         "@/nohdr.lst: error: compute programs need a target of 4 or above, not 2 (TAM2, chip l)"},
        // Commands and usage errors: one line and a hint.
        {"help", 2, "tevcl: unknown command 'help'"},
        {"foo", 2, "tevcl: unknown command 'foo'"},
        {"", 2, "tevcl: no command given"},
        {"-o x asm", 2, "tevcl: unknown option '-o' (a command comes first)"},
        {"asm -o @/x.img", 2, "tevcl: asm needs exactly one input, 0 given"},
        {"link", 2, "tevcl: link needs at least one input"},
        {"link - - -o @/x.img", 2, "tevcl: standard input ('-') can be read only once"},
        {"asm @/nohdr.lst", 2, "tevcl: asm needs -o FILE for the image (-o - for standard output)"},
        {"asm -D a=1 @/nohdr.lst -o @/x.img", 2, "tevcl: option '-D' does not apply to 'asm'"},
        {"disasm -t 1 #/pixel-tam0.img", 2, "tevcl: option '-t' does not apply to 'disasm'"},
        {"compile -k pixel @/bad.il -o @/x.img", 2, "tevcl: option '-k' does not apply to 'compile'"},
        {"asm --crlf @/nohdr.lst -o @/x.img", 2, "tevcl: option '--crlf' does not apply to 'asm'"},
        {"asm -k pixel @/ok.sp2 -o @/x.img", 2,
         "tevcl: -k does not apply to an sp2 program: it names its shader type itself"},
        {"asm -t 9 @/nohdr.lst -o @/x.img", 2, "tevcl: -t needs a target number 0..7 or a chip name, not '9'"},
        {"asm -k round @/nohdr.lst -o @/x.img", 2, "tevcl: -k needs pixel, vertex or compute, not 'round'"},
        {"disasm -l cobol #/pixel-tam0.img", 2, "tevcl: -l needs listing or sp2, not 'cobol'"},
        {"disasm --bogus #/pixel-tam0.img", 2, "tevcl: unknown option '--bogus'"},
        {"disasm -o", 2, "tevcl: option '-o' needs a value"},
        {"disasm --crlf=yes #/pixel-tam0.img", 2, "tevcl: option '--crlf' takes no value"},
        {"link -o @/a -o @/b #/pixel-tam0.img", 2, "tevcl: -o given twice"},
        {"compile" + elevenDefines + " @/bad.il -o @/x.img", 2,
         "tevcl: at most ten -D options (the library stores ten names)"},
        {"compile -D novalue @/bad.il -o @/y", 2, "tevcl: -D needs NAME=VALUE, not 'novalue'"},
        // Failures the library reports as "No Error" or "Operational error" get a reason.
        {"link -o @/out.img #/pixel-tam0.img #/pixel-tam0.img", 1,
         "tevcl: link: error: #/pixel-tam0.img and #/pixel-tam0.img hold the same machine-code encoding (machine 0)"},
        {"link -o @/out.img #/pixel-tam0.img %/image/linked.img", 1,
         "tevcl: link: error: #/pixel-tam0.img and %/image/linked.img hold the same machine-code encoding (machine "
         "0)"},
        {"disasm @/twice.img", 1, "@/twice.img: error: the disassembly stopped at the error shown in the listing"},
        // Images without machine code, in both languages.
        {"disasm #/pixel-il.img", 0, "#/pixel-il.img: the image holds no machine-code encoding to disassemble"},
        {"disasm -l sp2 #/pixel-il.img", 1, "#/pixel-il.img: error: sp2disasm: image holds no machine code encoding"},
        // File errors.
        {"link -o @/out.img @/absent.img", 3, "tevcl: cannot read '@/absent.img': No such file or directory"},
        {"disasm -o @/no/such/dir/x.lst #/pixel-tam0.img", 3,
         "tevcl: cannot write '@/no/such/dir/x.lst': No such file or directory"},
    };
    // The checks in this loop are EXPECT, so one failing row does not hide the results of those
    // after it.
    for (const Case& c : cases) {
        // "@/bad.lst:6" becomes "/tmp/tevcl-cli-aB3xYz/bad.lst:6". Later replacements also search
        // the text put in by earlier ones, so the examples path must not contain '%'. A row cannot
        // use any of the three marks literally.
        auto expand = [&](const std::string& s) {
            return Replace(Replace(Replace(s, "@", dir), "#", examples), "%", corpus);
        };
        const RunResult r = Tevcl(expand(c.args), c.cwd.empty() ? "" : expand(c.cwd));
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << "\n" << r.err;
        EXPECT_EQ(FirstLine(r.err), expand(c.firstErrorLine)) << c.args;
        // Usage errors are compared as a whole, so an extra line between the message and the hint,
        // or after it, fails the test.
        if (c.exitCode == 2 && !c.firstErrorLine.empty()) {
            EXPECT_EQ(r.err, expand(c.firstErrorLine) + "\ntry 'tevcl --help'\n") << c.args;
        }
    }
}

// The header's defaults reach the image: chip and program type of the listing.
TEST_F(Cli, ListingHeaderChoosesMachineAndProgramType) {
    const std::string image = dir + "/c.img";
    // Neither -t nor -k is passed, so the values checked below must come from the listing's
    // header.
    ASSERT_EQ(Tevcl("asm " + corpus + "/listing/fetch_compute.lst -o " + image).exitCode, 0);
    const std::string bytes = Slurp(image);
    tevcl::EncodingList list;
    ASSERT_TRUE(tevcl::UnpackBinary(list, bytes.data()));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].machine, 4u);
    // The image numbers program types differently from the listing: this compute listing says
    // ShaderType = 3, while the encoding holds 4.
    EXPECT_EQ(list[0].programType, 4u);
    tevcl::FreeEncodingList(list);
    // The listing comes back with its own chip, so SIN stays SIN.
    const RunResult r = Tevcl("disasm " + image);
    EXPECT_NE(r.out.find("TargetChip = w\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("t: SIN "), std::string::npos) << r.out;
}

TEST_F(Cli, VersionAndHelp) {
    RunResult r = Tevcl("--version");
    EXPECT_EQ(r.exitCode, 0);
    // Compares the complete output, so this line has to change together with the tool's version.
    EXPECT_EQ(r.out, "tevcl 1.2.1\n");
    r = Tevcl("--help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(FirstLine(r.out), "usage: tevcl <command> [options] <input>...");
    for (const char* command : {"compile", "asm", "disasm", "link"}) {
        r = Tevcl(std::string(command) + " --help");
        EXPECT_EQ(r.exitCode, 0) << command;
        // rfind with position 0 can match only at the start, so a result of 0 means that the line
        // begins with this text.
        EXPECT_EQ(FirstLine(r.out).rfind(std::string("usage: tevcl ") + command, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("exit codes: 0 success"), std::string::npos) << command;
        EXPECT_TRUE(r.err.empty()) << command;
    }
    // The target table, with the chip names that -t also takes.
    r = Tevcl("asm -h");
    EXPECT_NE(r.out.find("  6  SOL1 (chip letter m)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  0  TAM0 (chip letter p)\n"), std::string::npos) << r.out;
}

// -o in every spelling, and "--" before an input that looks like an option.
TEST_F(Cli, OutputSpellings) {
    const std::string tam0 = examples + "/pixel-tam0.img";
    // Without "--" this name would read as option -o with the value "dd.img".
    std::filesystem::copy_file(tam0, dir + "/-odd.img");
    for (const std::string& output :
         {"-o " + dir + "/a.img", "-o" + dir + "/a.img", "--output " + dir + "/a.img", "--output=" + dir + "/a.img"}) {
        // Removes the result of the previous spelling, so a spelling that writes nothing cannot
        // pass on an old file.
        std::filesystem::remove(dir + "/a.img");
        // Runs inside dir because the input must begin with '-'. A full path would begin with '/'
        // and would not test "--".
        const RunResult r = Tevcl("link " + output + " -- -odd.img", dir);
        ASSERT_EQ(r.exitCode, 0) << output << "\n" << r.err;
        // Linking a single image reproduces it byte for byte.
        EXPECT_EQ(Slurp(dir + "/a.img"), Slurp(tam0)) << output;
    }
}

TEST_F(Cli, LinkWritesTheLinkedImage) {
    const std::string out = dir + "/out.img";
    const RunResult r = Tevcl("link -o " + out + " " + examples + "/pixel-il.img " + examples + "/pixel-tam0.img");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string bytes = Slurp(out);
    tevcl::EncodingList list;
    ASSERT_TRUE(tevcl::UnpackBinary(list, bytes.data()));
    ASSERT_EQ(list.size(), 2u);
    // The encodings keep the order of the inputs: the IL image first with machine 5, then the TAM0
    // image with machine 0.
    EXPECT_EQ(list[0].machine, 5u);
    EXPECT_EQ(list[1].machine, 0u);
    uint32_t size = 0;
    ASSERT_TRUE(tevcl::GetBinarySize(bytes.data(), &size));
    // The size the library finds in the image must equal the file's length, so missing or trailing
    // bytes would be noticed.
    EXPECT_EQ(size, bytes.size());
}

// Standard output gets the platform's line ends; --crlf and -o FILE keep the library's bytes.
TEST_F(Cli, DisasmPrintsTheListing) {
    const std::string tam0 = examples + "/pixel-tam0.img";
    const RunResult r = Tevcl("disasm " + tam0);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_NE(r.out.find(";PS; --------  Disassembly --------------------\n00 ALU: ADDR(4) CNT(3) \n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("02 EXP_DONE: PIX0, R0\nEND_OF_PROGRAM\n"), std::string::npos) << r.out;
    const RunResult crlf = Tevcl("disasm --crlf " + tam0);
    EXPECT_NE(crlf.out.find("02 EXP_DONE: PIX0, R0\r\nEND_OF_PROGRAM\r\n"), std::string::npos) << crlf.out;
    // The two outputs may differ in their line ends only.
    EXPECT_EQ(Replace(crlf.out, "\r\n", "\n"), r.out);
    const std::string out = dir + "/listing.txt";
    ASSERT_EQ(Tevcl("disasm -o " + out + " " + tam0).exitCode, 0);
    // A file written without --crlf still matches the --crlf output, so the library's own line
    // ends are "\r\n".
    EXPECT_EQ(Slurp(out), crlf.out);
}

// What the user's round trip does: disassemble, assemble, disassemble gives the same text.
TEST_F(Cli, RoundTripThroughTheTool) {
    for (const std::string& listing : {std::string(TEVCL_FIXTURES) + "/listasm/flow_pixel.lst",
                                       corpus + "/listing/fetch_compute.lst", corpus + "/listing/alu_pixel.lst"}) {
        ASSERT_EQ(Tevcl("asm " + listing + " -o " + dir + "/a.img").exitCode, 0) << listing;
        const RunResult a = Tevcl("disasm " + dir + "/a.img -o " + dir + "/a.lst");
        ASSERT_EQ(a.exitCode, 0) << a.err;
        const RunResult b = Tevcl("asm " + dir + "/a.lst -o " + dir + "/b.img");
        ASSERT_EQ(b.exitCode, 0) << b.err;
        ASSERT_EQ(Tevcl("disasm " + dir + "/b.img -o " + dir + "/b.lst").exitCode, 0);
        // Compares the two disassemblies and not the source listing, whose layout may differ from
        // what the tool prints.
        EXPECT_EQ(Slurp(dir + "/b.lst"), Slurp(dir + "/a.lst")) << listing;
    }
}

TEST_F(Cli, RefusedInputsNameTheFile) {
    // A file shorter than its headers claim is never handed to the library.
    const std::string bytes = Slurp(examples + "/pixel-tam0.img");
    const std::string cut = dir + "/cut.img";
    // Drops the last ten bytes and leaves the start intact, so the headers still claim the full
    // length.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 10);
    RunResult r = Tevcl("link -o " + dir + "/out.img " + cut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, cut + ": error: not a complete image\n");
    // Three bytes are too few for even an ELF header. Here only the exit code and the empty output
    // are checked, not the message.
    std::ofstream(dir + "/tiny.img", std::ios::binary) << "ELF";
    r = Tevcl("disasm " + dir + "/tiny.img");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty());
}

TEST_F(Cli, LinkFromStandardInputToStandardOutput) {
    // The "-" after -o is standard output and the next one is standard input. The shell's own
    // redirection sends the image to the file, so r.out stays empty.
    const RunResult r = Tevcl("link -o - - < " + examples + "/pixel-tam0.img > " + dir + "/piped.img");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Slurp(dir + "/piped.img"), Slurp(examples + "/pixel-tam0.img"));
}

// A binary image is not written to a terminal unless -f says so.
TEST_F(Cli, NoImageOntoATerminal) {
    for (const bool force : {false, true}) {
        int master = -1;
        // Tevcl() cannot be used here, since popen makes standard output a pipe. forkpty gives the
        // child a terminal as its standard input, output and error, so seen collects messages and
        // image bytes together.
        const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        if (child < 0) GTEST_SKIP() << "no terminal can be opened here";
        if (child == 0) {
            const std::string input = examples + "/pixel-tam0.img";
            if (force) {
                execl(TEVCL_CLI_PATH, "tevcl", "link", "-f", "-o", "-", input.c_str(), static_cast<char*>(nullptr));
            } else {
                execl(TEVCL_CLI_PATH, "tevcl", "link", "-o", "-", input.c_str(), static_cast<char*>(nullptr));
            }
            // Reached only if execl fails. _exit keeps the child from going on as a second copy of
            // the test program and deleting the shared folder, and 127 matches neither expected
            // code.
            _exit(127);
        }
        // Reads before waiting, because a child with more output than the terminal can buffer
        // would block and never exit. Once the child is gone, read returns 0 or, on Linux, -1, and
        // both end the loop.
        std::string seen;
        char buffer[4096];
        ssize_t n;
        while ((n = read(master, buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<size_t>(n));
        close(master);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (force) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            // Looks only for the letters of the ELF signature, because a terminal may change line
            // ends and the bytes need not match the file exactly.
            EXPECT_NE(seen.find("ELF"), std::string::npos);
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 2);
            EXPECT_NE(seen.find("not writing a binary image to a terminal"), std::string::npos) << seen;
            EXPECT_EQ(seen.find("ELF"), std::string::npos);
        }
    }
}

} // namespace
