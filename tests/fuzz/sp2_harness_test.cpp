#include <gtest/gtest.h>
#include <tevcl.h>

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

// A runaway program ends at the statement budget, in well under a second.
TEST(Sp2Harness, RunawayRecursionEndsAtTheStatementLimit) {
    const std::string text =
        "function fib(n)\n  if n < 0\n    return n\n  end\n  return fib(n - 1) + fib(n - 2)\nend\nprint fib(95)\n";
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    EXPECT_EQ(tevcl_fuzz::gSp2Outcome.results[0], TEVCL_ERROR);
}

} // namespace
