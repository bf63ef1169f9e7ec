/*
 * Runs sp2 programs through their fuzz entry point and reads the result, image size and error text
 * from gSp2Outcome. The programs cover a normal assembly with an include, a syntax error, and two
 * that would run far too long without the work budget. The last test forks, because the harness's
 * folder is removed only when its process exits.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tevcl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/Harness.h"

namespace {

// The harness works in a folder of its own that holds inc.sp2.
TEST(Sp2Harness, AProgramWithAnIncludeAssembles) {
    const std::string text =
        "#include \"inc.sp2\"\n"
        "alu a1\n  mov_l r0.x, r1.x\nend\n"
        "cf main\n  asic(TAM1)\n  type(PS)\n  exec_alu a1\n  export_done pixel0, r0\nend\n"
        "print bar\n";
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(tevcl_fuzz::gSp2Outcome.results[0], TEVCL_OK);
    EXPECT_GT(tevcl_fuzz::gSp2Outcome.imageBytes[0], 5000u);
}

TEST(Sp2Harness, ADiagnosticFails) {
    const std::string text = "x = \n";
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(tevcl_fuzz::gSp2Outcome.results[0], TEVCL_ERROR);
}

// The runaway input of the corpus ends at the harness's small work budget.
TEST(Sp2Harness, RunawayCorpusInputEndsAtTheHarnessBudget) {
    std::ifstream in(TEVCL_SOURCE_DIR "/fuzz/corpus/sp2/runaway_lists.sp2", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(text.empty());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(tevcl_fuzz::gSp2Outcome.results[0], TEVCL_ERROR);
    const std::string& error = tevcl_fuzz::gSp2Outcome.errorText[0];
    // Both the code and the budget figure are required, so an ordinary syntax error in the corpus
    // file could not pass for the limit being hit.
    EXPECT_NE(error.find("*E,RUNLIM"), std::string::npos) << error;
    EXPECT_NE(error.find("(" + std::to_string(tevcl_fuzz::kSp2FuzzWorkBudget) + " units)"), std::string::npos) << error;
}

// A runaway program ends at the work budget.
TEST(Sp2Harness, RunawayRecursionEndsAtTheWorkBudget) {
    // Each call makes two more until n is negative, so fib(95) would need over 10 to the power of
    // 20 calls while its depth stays below 100. The budget therefore has to count work, not
    // nesting.
    const std::string text =
        "function fib(n)\n  if n < 0\n    return n\n  end\n  return fib(n - 1) + fib(n - 2)\nend\nprint fib(95)\n";
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(tevcl_fuzz::gSp2Outcome.results[0], TEVCL_ERROR);
}

// The sandbox folder is gone once the harness process has exited.
TEST(Sp2Harness, TheSandboxGoesWithTheProcess) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        const std::string text = "print 1\n";
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        char cwd[4096] = {};
        // The failure paths use _exit with status 2, which skips the exit handlers and is caught
        // by the parent's status check.
        if (getcwd(cwd, sizeof cwd) == nullptr) _exit(2);
        // The whole zero-filled buffer is sent, so the parent can read one fixed size and still
        // find a terminated path.
        if (write(fds[1], cwd, sizeof cwd) != static_cast<ssize_t>(sizeof cwd)) _exit(2);
        std::exit(0); // runs the exit handlers, as libFuzzer's own exit does
    }
    // With the parent's write end closed, a child that dies early makes the read below return 0
    // instead of blocking forever.
    close(fds[1]);
    char cwd[4096] = {};
    ASSERT_EQ(read(fds[0], cwd, sizeof cwd), static_cast<ssize_t>(sizeof cwd));
    close(fds[0]);
    int status = 0;
    // The folder is removed during the child's exit, so it can be checked only after the child has
    // ended.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(std::string(cwd).rfind("/tmp/tevcl-sp2-fuzz-", 0), 0u) << cwd;
    EXPECT_FALSE(std::filesystem::exists(cwd)) << cwd;
}

} // namespace
