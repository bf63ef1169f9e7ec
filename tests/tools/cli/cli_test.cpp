// The command-line host, run as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "src/cl/lib/Image.h"

namespace {

struct RunResult {
    int exitCode;
    std::string out;
};

// Runs the tool with a shell command line; standard error goes to standard output.
RunResult Tevcl(const std::string& args) {
    const std::string command = std::string(TEVCL_CLI_PATH) + " " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    RunResult run{-1, {}};
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tevcl-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    std::string dir;
    const std::string examples = std::string(TEVCL_SOURCE_DIR) + "/examples";
};

TEST_F(Cli, VersionAndHelp) {
    RunResult r = Tevcl("--version");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "tevcl 1.2.1\n");
    r = Tevcl("--help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("usage: tevcl <command>"), std::string::npos);
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
    for (const char* args :
         {"", "frobnicate x", "link", "link a.img", "compile -t 8 a.il -o x", "asm -k round x.lst -o y", "disasm",
          "disasm -l cobol x.img", "compile -D novalue x.il -o y", "disasm --bogus x.img"}) {
        const RunResult r = Tevcl(args);
        EXPECT_EQ(r.exitCode, 2) << args << "\n" << r.out;
    }
}

TEST_F(Cli, MissingInputIsAnIoError) {
    const RunResult r = Tevcl("link -o " + dir + "/out.img " + dir + "/absent.img");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.out.find("absent.img"), std::string::npos);
}

TEST_F(Cli, LinkWritesTheLinkedImage) {
    const std::string out = dir + "/out.img";
    const RunResult r = Tevcl("link -o " + out + " " + examples + "/pixel-il.img " + examples + "/pixel-tam0.img");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string bytes = Slurp(out);
    tevcl::EncodingList list;
    ASSERT_TRUE(tevcl::UnpackBinary(list, bytes.data()));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].machine, 5u);
    EXPECT_EQ(list[1].machine, 0u);
    uint32_t size = 0;
    ASSERT_TRUE(tevcl::GetBinarySize(bytes.data(), &size));
    EXPECT_EQ(size, bytes.size());
}

TEST_F(Cli, DisasmPrintsTheListing) {
    const RunResult r = Tevcl("disasm " + examples + "/pixel-tam0.img");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find(";PS; --------  Disassembly --------------------\r\n00 ALU: ADDR(4) CNT(3) \r\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("02 EXP_DONE: PIX0, R0\r\nEND_OF_PROGRAM\r\n"), std::string::npos) << r.out;
    const std::string out = dir + "/listing.txt";
    ASSERT_EQ(Tevcl("disasm -o " + out + " " + examples + "/pixel-tam0.img").exitCode, 0);
    EXPECT_EQ(Slurp(out), r.out);
}

TEST_F(Cli, AsmThenDisasm) {
    const std::string image = dir + "/prog.img";
    const std::string listing = std::string(TEVCL_FIXTURES) + "/listasm/flow_pixel.lst";
    RunResult r = Tevcl("asm -k pixel -t 0 " + listing + " -o " + image);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = Tevcl("disasm " + image);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("END_OF_PROGRAM"), std::string::npos) << r.out;
    r = Tevcl("asm -k compute -t 2 " + listing + " -o " + image);
    EXPECT_EQ(r.exitCode, 1) << r.out; // compute needs a target of 4 or above
}

TEST_F(Cli, RefusedInputsExitWithOneAndNameTheFile) {
    const std::string tam0 = examples + "/pixel-tam0.img";
    RunResult r = Tevcl("link -o " + dir + "/out.img " + tam0 + " " + tam0);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("Operational error"), std::string::npos) << r.out;

    // A file shorter than its headers claim is never handed to the library.
    const std::string bytes = Slurp(tam0);
    const std::string cut = dir + "/cut.img";
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 10);
    r = Tevcl("link -o " + dir + "/out.img " + cut);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("cut.img"), std::string::npos) << r.out;
    std::ofstream(dir + "/tiny.img", std::ios::binary) << "ELF";
    r = Tevcl("disasm " + dir + "/tiny.img");
    EXPECT_EQ(r.exitCode, 1) << r.out;
}

TEST_F(Cli, LinkFromStandardInputToStandardOutput) {
    const RunResult r = Tevcl("link -o - - < " + examples + "/pixel-tam0.img > " + dir + "/piped.img");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Slurp(dir + "/piped.img"), Slurp(examples + "/pixel-tam0.img"));
}

} // namespace
