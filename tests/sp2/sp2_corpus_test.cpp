// The sp2 corpus: every program runs once normally and once collecting before every
// statement; both runs must print exactly the expected output (and fail the same way).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sp2/Sp2Interp.h"
#include "sp2/Sp2TestUtil.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as stored, so line endings are compared without any translation. A
// file that cannot be opened reads as an empty string, not as an error, which is why the optional
// .err file is looked up with exists().
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> corpus() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(TEVCL_FIXTURES) / "sp2" / "corpus"))
        if (e.path().extension() == ".sp2") names.push_back(e.path().stem().string());
    // Directory iteration has no specified order; sorting keeps the test list the same from
    // machine to machine.
    std::sort(names.begin(), names.end());
    return names;
}

class Sp2Corpus : public ::testing::TestWithParam<std::string> {};

TEST_P(Sp2Corpus, SameOutputWithAndWithoutCollectingEveryTick) {
    fs::path dir = fs::path(TEVCL_FIXTURES) / "sp2" / "corpus";
    std::string name = GetParam();
    std::string source = readFile(dir / (name + ".sp2"));
    std::string expectedOut = readFile(dir / (name + ".out"));
    // An .err file marks a program that must fail: its text is the exact error stream and the exit
    // code must be 1. A missing or empty one means nothing on the error stream and code 0.
    std::string expectedErr = fs::exists(dir / (name + ".err")) ? readFile(dir / (name + ".err")) : "";
    for (bool stress : {false, true}) {
        tevcl::sp2::Sp2RunOptions options;
        options.collectEveryTick = stress;
        auto o = sp2test::run(source, options, name + ".sp2");
        EXPECT_EQ(o.out, expectedOut) << (stress ? "collecting every tick" : "normal");
        EXPECT_EQ(o.err, expectedErr) << (stress ? "collecting every tick" : "normal");
        EXPECT_EQ(o.code, expectedErr.empty() ? 0 : 1);
    }
}

// File stems become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, Sp2Corpus, ::testing::ValuesIn(corpus()),
                         [](const auto& info) { return info.param; });

TEST(Sp2CorpusHeap, CollectionsReclaimGarbageDuringARun) {
    // A loop that makes garbage on every statement keeps the heap small when collecting.
    tevcl::sp2::Sp2StringSink sink;
    tevcl::sp2::Sp2RunOptions options;
    options.maxHeapSlots = 20000;
    // The loop builds 20000 lists of four, 80000 elements in all, against a limit of 20000 slots,
    // so it can finish only if dead lists are freed along the way. collectEveryTick is left alone
    // here, so the run has to start those collections by itself.
    auto r = tevcl::sp2::sp2_run_source("for var i = 0; i < 20000; i++\n  var t = [i, i, i, i]\nend\nprint 1\n", "",
                                        options, sink);
    EXPECT_EQ(r.code, 0) << r.errorText;
    EXPECT_EQ(sink.stdoutText, "1 \n");
}

} // namespace
