// The parallel-copy sequencer on plain (source, destination, mask) triples:
// every copy pattern over four locations is emitted in order and replayed on
// a four-channel machine, which must end as the parallel copy would.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "sc/opt/ParallelCopy.h"
#include "tests/sc/core/CoreTestSupport.h"

namespace sc {
namespace {

constexpr uint32_t kFull = 0x00000000;
constexpr uint32_t kOnlyX = 0x01010100;
constexpr uint32_t kYW = 0x00010001;

using Value = std::array<int, 4>;

// Replays the emitted steps on locations of four channels each.
class Machine : public CopySequencerSink {
public:
    explicit Machine(uint32_t firstTemp) : nextTemp(firstTemp) {}
    void Copy(uint32_t dest, uint32_t from, uint32_t mask) override {
        ASSERT_TRUE(regs.count(from)) << "copy reads location " << from << " that holds nothing";
        Value v = regs[dest];
        for (uint32_t c = 0; c < 4; ++c)
            if ((mask >> (8 * c) & 0xFF) == 0) v[c] = regs[from][c];
        regs[dest] = v;
        steps.push_back(std::to_string(dest) + "<-" + std::to_string(from));
    }
    uint32_t SaveToTemp(uint32_t loc) override {
        const uint32_t t = nextTemp++;
        regs[t] = regs[loc];
        steps.push_back("t" + std::to_string(t) + "<-" + std::to_string(loc));
        return t;
    }
    std::map<uint32_t, Value> regs;
    std::vector<std::string> steps;
    uint32_t nextTemp;
};

struct Copy {
    uint32_t source, dest, mask;
};

// Runs one parallel copy and checks the machine against its meaning;
// answers the temporaries used.
uint32_t RunAndCheck(CopySequencer* seq, const std::vector<Copy>& copies, uint32_t locations, uint32_t firstTemp,
                     std::vector<std::string>* steps = nullptr) {
    Machine m(firstTemp);
    std::map<uint32_t, Value> expected;
    for (uint32_t l = 0; l < locations; ++l)
        m.regs[l] = Value{int(10 * l), int(10 * l + 1), int(10 * l + 2), int(10 * l + 3)};
    expected = m.regs;
    seq->Begin();
    for (const Copy& c : copies) {
        seq->Add(c.source, c.dest, c.mask);
        for (uint32_t ch = 0; ch < 4; ++ch)
            if ((c.mask >> (8 * ch) & 0xFF) == 0) expected[c.dest][ch] = m.regs[c.source][ch];
    }
    const uint32_t temps = seq->Run(&m);
    for (uint32_t l = 0; l < locations; ++l) EXPECT_EQ(m.regs[l], expected[l]) << "location " << l;
    if (steps != nullptr) *steps = m.steps;
    return temps;
}

class ParallelCopyTest : public ::testing::Test {
protected:
    test::CoreFixture fixture;
    CopySequencer seq{fixture.compiler.phaseArena};
};

// Every assignment of a source and a mask (or no copy) to each of four
// destinations; the masks include partial ones, so values can only move
// whole when the mask writes every channel.
TEST_F(ParallelCopyTest, EveryPatternOverFourLocationsKeepsTheParallelMeaning) {
    const uint32_t masks[] = {kFull, kOnlyX, kYW};
    uint32_t patterns = 0, withTemps = 0;
    for (uint32_t code = 0; code < 13 * 13 * 13 * 13; ++code) {
        std::vector<Copy> copies;
        uint32_t c = code;
        for (uint32_t d = 0; d < 4; ++d, c /= 13) {
            const uint32_t choice = c % 13;
            if (choice == 12) continue;
            copies.push_back(Copy{choice / 3, d, masks[choice % 3]});
        }
        const uint32_t temps = RunAndCheck(&seq, copies, 4, 100);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "pattern " << code;
            return;
        }
        // A cycle costs one temporary; four locations hold at most two.
        EXPECT_LE(temps, 2u);
        withTemps += temps > 0;
        ++patterns;
    }
    EXPECT_EQ(patterns, 28561u);
    EXPECT_GT(withTemps, 0u);
}

TEST_F(ParallelCopyTest, SwapUsesOneTemporaryThatReceivesAnOldValueFirst) {
    std::vector<std::string> steps;
    EXPECT_EQ(RunAndCheck(&seq, {{0, 1, kFull}, {1, 0, kFull}}, 2, 100, &steps), 1u);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].substr(0, 1), "t");
    EXPECT_NE(steps[2].find("<-100"), std::string::npos) << steps[2];
}

TEST_F(ParallelCopyTest, SecondFullCopyOfOneValueReadsTheFirstDestination) {
    std::vector<std::string> steps;
    EXPECT_EQ(RunAndCheck(&seq, {{0, 1, kFull}, {0, 2, kFull}}, 3, 100, &steps), 0u);
    EXPECT_EQ(steps, (std::vector<std::string>{"1<-0", "2<-1"}));
}

TEST_F(ParallelCopyTest, PartialCopyDoesNotMoveTheValue) {
    std::vector<std::string> steps;
    RunAndCheck(&seq, {{0, 1, kOnlyX}, {0, 2, kFull}}, 3, 100, &steps);
    EXPECT_EQ(steps, (std::vector<std::string>{"1<-0", "2<-0"}));
}

// A copy into a location must wait while any copy still to be emitted
// reads that location, also when the copy that read it last wrote only
// some channels of its destination.
TEST_F(ParallelCopyTest, CopyIntoASourceWaitsForEveryReaderAfterAPartialCopy) {
    // s=0 e=1 f=2 g=3 d=4 x=5: f->g, e->f, s->e, s->d (x only), x->s.
    RunAndCheck(&seq, {{2, 3, kFull}, {1, 2, kFull}, {0, 1, kFull}, {0, 4, kOnlyX}, {5, 0, kFull}}, 6, 100);
}

TEST_F(ParallelCopyTest, CopiesOfALocationOntoItselfAreDropped) {
    std::vector<std::string> steps;
    EXPECT_EQ(RunAndCheck(&seq, {{1, 1, kFull}, {0, 2, kFull}}, 3, 100, &steps), 0u);
    EXPECT_EQ(steps, (std::vector<std::string>{"2<-0"}));
}

// Locations are 32-bit numbers: a swap far past 16 bits stays a swap.
TEST_F(ParallelCopyTest, LocationsPastSixteenBitsStayApart) {
    std::vector<Copy> copies = {{70000, 70001, kFull}, {70001, 70000, kFull}, {65536, 0, kFull}};
    Machine m(200000);
    for (uint32_t l : {0u, 65536u, 70000u, 70001u}) m.regs[l] = Value{int(l), 1, 2, 3};
    seq.Begin();
    for (const Copy& c : copies) seq.Add(c.source, c.dest, c.mask);
    EXPECT_EQ(seq.Run(&m), 1u);
    EXPECT_EQ(m.regs[70000][0], 70001);
    EXPECT_EQ(m.regs[70001][0], 70000);
    EXPECT_EQ(m.regs[0][0], 65536);
}

} // namespace
} // namespace sc
