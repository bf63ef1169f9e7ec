#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "BundleTestSupport.h"

namespace sc {
namespace {

using test::BundleFixture;
using test::Sel;
using testing_support::TargetInfoBuilder;

constexpr uint32_t kTwo = 0x40000000u;
constexpr uint32_t kThree = 0x40400000u;
constexpr uint32_t kFour = 0x40800000u;

class BundleClauses : public BundleFixture {
protected:
    void SetUp() override {
        BundleFixture::SetUp();
        Use(5);
    }
    // A group of one single-slot instruction; answers it.
    IRInst* OneSlotGroup() {
        IRInst* inst = Inst(IROp::MOV_V, "x", {{r_, Sel("xxxx")}});
        EXPECT_TRUE(Add(inst));
        model().CloseGroup();
        return inst;
    }
    // Two vector instructions and one trans instruction reading `literals`
    // distinct literal values (1 to 3).
    void FiveSlotGroup(int32_t literals) {
        const uint32_t values[3] = {kTwo, kThree, kFour};
        auto source = [&](int32_t i) {
            return i < literals ? Src{Literal(values[i]), Sel("xxxx")} : Src{r_, Sel("x")};
        };
        ASSERT_TRUE(Add(Inst(IROp::MOV_V, "x", {source(0)})));
        ASSERT_TRUE(Add(Inst(IROp::MOV_V, "y", {source(1)})));
        ASSERT_TRUE(Add(Inst(IROp::EXP, "z", {source(2)})));
        ASSERT_EQ(model().literalCount, literals);
    }

    IRInst* r_ = nullptr;
};

TEST_F(BundleClauses, AClauseEndsAtItsThirtySecondGroup) {
    r_ = Value();
    std::vector<IRInst*> firsts;
    for (int32_t g = 1; g <= 33; ++g) {
        IRInst* inst = OneSlotGroup();
        if (inst->TestFlagBit(kFlagOpensPhase)) firsts.push_back(inst);
        if (g == 31) {
            EXPECT_EQ(model().clauseGroups, 31);
            EXPECT_EQ(model().clauseSlots, 31);
        }
        if (g == 32) {
            EXPECT_EQ(model().clauseGroups, 0);
            EXPECT_EQ(model().clauseSlots, 0);
            EXPECT_TRUE(model().IsClauseEmpty()); // the clause has just ended
        }
    }
    ASSERT_EQ(firsts.size(), 2u); // group 1 and group 33 open clauses
    EXPECT_EQ(model().clauseGroups, 1);
}

TEST_F(BundleClauses, AQueuedLdsResultEndsTheClauseOneGroupEarlier) {
    r_ = Value();
    ASSERT_TRUE(Add(Inst(IROp::LDS_READ, "x", {{r_, Sel("xxxx")}})));
    model().CloseGroup();
    EXPECT_EQ(model().pendingLdsReads, 1);
    EXPECT_EQ(model().clauseSlots, 2); // the instruction and its literal dword
    for (int32_t g = 2; g <= 30; ++g) OneSlotGroup();
    EXPECT_EQ(model().clauseGroups, 30);
    OneSlotGroup(); // 31 groups + 1 queued result
    EXPECT_EQ(model().clauseGroups, 0);
    EXPECT_EQ(model().pendingLdsReads, 0);
}

TEST_F(BundleClauses, SlotsOfAGroup) {
    r_ = Value();
    struct Case {
        int32_t literals;
        int32_t slots;
    };
    // Three instructions, then one slot per two literal dwords.
    for (const Case& c : {Case{3, 5}, Case{2, 4}, Case{1, 4}, Case{0, 3}}) {
        model().Reset();
        FiveSlotGroup(c.literals);
        model().CloseGroup();
        EXPECT_EQ(model().clauseSlots, c.slots) << c.literals;
    }
    // A DOT4_V holds four slots.
    model().Reset();
    ASSERT_TRUE(Add(Inst(IROp::DOT4_V, "x", {{r_, Sel("xyzw")}, {r_, Sel("xyzw")}})));
    model().CloseGroup();
    EXPECT_EQ(model().clauseSlots, 4);
    // A vector instruction moved to trans while its own slot stays empty
    // costs one more.
    model().Reset();
    IRInst* moved = Inst(IROp::MOV_V, "y", {{r_, Sel("xxxx")}});
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "x", {{r_, Sel("xxxx")}})));
    moved->SetFlagBit(kFlagTransSlot);
    model().AddInst(moved);
    ASSERT_EQ(model().slots[kSlotTrans], moved);
    model().CloseGroup();
    EXPECT_EQ(model().clauseSlots, 3);
    // An empty group closed in an open clause counts as a group.
    const int32_t groups = model().clauseGroups;
    model().CloseGroup();
    EXPECT_EQ(model().clauseGroups, groups + 1);
}

TEST_F(BundleClauses, TheClauseEndsAtTheSlotLimit) {
    r_ = Value();
    for (int32_t before : {115, 116}) {
        model().Reset();
        FiveSlotGroup(3);
        model().clauseSlots = before;
        model().CloseGroup();
        if (before + 5 < 121) {
            EXPECT_EQ(model().clauseSlots, before + 5);
            EXPECT_EQ(model().clauseGroups, 1);
        } else {
            EXPECT_EQ(model().clauseSlots, 0);
            EXPECT_EQ(model().clauseGroups, 0);
        }
    }
    // Queued LDS results count against the slots too.
    model().Reset();
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "x", {{r_, Sel("xxxx")}})));
    model().clauseSlots = 110;
    model().pendingLdsReads = 10; // 111 + 10 = 121
    model().CloseGroup();
    EXPECT_EQ(model().clauseSlots, 0);
}

TEST_F(BundleClauses, ClauseRoomAndReservedSlots) {
    model().clauseSlots = 120;
    EXPECT_TRUE(model().HasClauseRoom(8)); // 128 < 129
    model().clauseSlots = 121;
    EXPECT_FALSE(model().HasClauseRoom(8));
    model().clauseSlots = 119;
    model().pendingLdsReads = 1;
    EXPECT_TRUE(model().HasClauseRoom(8));
    model().pendingLdsReads = 2;
    EXPECT_FALSE(model().HasClauseRoom(8));

    model().Reset();
    model().AddClauseSlots(3);
    model().AddClauseSlots(4);
    EXPECT_EQ(model().clauseSlots, 7);
}

TEST_F(BundleClauses, EmptyClausesAndForcedBreaks) {
    r_ = Value();
    EXPECT_FALSE(model().IsClauseEmpty()); // no ALU instruction yet
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "x", {{r_, Sel("xxxx")}})));
    EXPECT_TRUE(model().IsClauseEmpty());
    model().CloseGroup();
    EXPECT_FALSE(model().IsClauseEmpty());
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "x", {{r_, Sel("xxxx")}})));
    model().ForceClauseBreak();
    model().CloseGroup();
    EXPECT_TRUE(model().IsClauseEmpty());
    EXPECT_EQ(model().forceBreak, 0);
    // The break ends one clause only.
    OneSlotGroup();
    OneSlotGroup();
    EXPECT_EQ(model().clauseGroups, 2);
}

// The results the next group reads without a register read.
TEST_F(BundleClauses, PreviousResultsWhileTheClauseContinues) {
    r_ = Value();
    IRInst* x = Inst(IROp::MOVA_RND_V, "x", {{r_, Sel("xxxx")}});
    IRInst* y = Inst(IROp::MOV_V, "y", {{r_, Sel("yyyy")}});
    IRInst* trans = Inst(IROp::EXP, "z", {{r_, Sel("zzzz")}});
    ASSERT_TRUE(Add(x));
    ASSERT_TRUE(Add(y));
    ASSERT_TRUE(Add(trans));
    model().CloseGroup();
    EXPECT_EQ(model().previousVector[0], nullptr); // an address load forwards nothing
    EXPECT_EQ(model().previousVector[1], y);
    EXPECT_EQ(model().previousVector[2], nullptr);
    EXPECT_EQ(model().previousTrans, trans);

    // Only slot x carries a reduction's result, except for CUBE_V.
    IRInst* dot = Inst(IROp::DOT4_V, "x", {{r_, Sel("xyzw")}, {r_, Sel("xyzw")}});
    ASSERT_TRUE(Add(dot));
    model().CloseGroup();
    EXPECT_EQ(model().previousVector[0], dot);
    for (int32_t c = 1; c < 4; ++c) EXPECT_EQ(model().previousVector[c], nullptr) << c;
    EXPECT_EQ(model().previousTrans, nullptr);
    IRInst* cube = Inst(IROp::CUBE_V, "xyzw", {{r_, Sel("xyzw")}, {r_, Sel("xyzw")}});
    ASSERT_TRUE(Add(cube));
    model().CloseGroup();
    for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(model().previousVector[c], cube) << c;

    // A forwarded value costs no read port in the next group: three more
    // values of bank y fit beside PV.y.
    IRInst* a = Inst(IROp::ADD_V, "y", {{cube, Sel("yyyy")}, {Value(), Sel("yyyy")}});
    IRInst* b = Inst(IROp::MULADD_V, "w", {{Value(), Sel("yyyy")}, {Value(), Sel("yyyy")}, {cube, Sel("yyyy")}});
    ASSERT_TRUE(Add(a));
    EXPECT_TRUE(model().CanAddInst(b));

    // The end of the clause forgets them.
    model().ForceClauseBreak();
    model().CloseGroup();
    for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(model().previousVector[c], nullptr) << c;
    EXPECT_EQ(model().previousTrans, nullptr);
    // So does a fetch.
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "x", {{r_, Sel("xxxx")}})));
    model().CloseGroup();
    ASSERT_NE(model().previousVector[0], nullptr);
    ASSERT_TRUE(Add(Inst(IROp::FETCHTEXTUREMAP, "xyzw", {{r_, Sel("xyzw")}})));
    model().CloseGroup();
    EXPECT_EQ(model().previousVector[0], nullptr);
}

// The chip-record words the model reads: the windowed fetch phase (300),
// the window (301), aliasing (0) and the equivalent buffers (1 + a).
TEST_F(BundleClauses, TargetInfoWords) {
    EXPECT_EQ(model().FetchPhaseSizeWindowed(), 4); // no block: the defaults
    EXPECT_EQ(model().WindowSize(), 60);
    EXPECT_FALSE(model().ConstantsMayAlias());
    UseTargetInfo(TargetInfoBuilder().Word(300, 6).Word(301, 90).Word(1 + 2, 1u << 5 | 1u << 31).Build());
    EXPECT_EQ(model().FetchPhaseSizeWindowed(), 6);
    EXPECT_EQ(model().WindowSize(), 90);
    EXPECT_TRUE(model().ConstantsMayAlias()); // the driver's block carries its size in word 0
    EXPECT_TRUE(model().ConstantBuffersEquivalent(2, 5));
    EXPECT_TRUE(model().ConstantBuffersEquivalent(2, 31));
    EXPECT_FALSE(model().ConstantBuffersEquivalent(2, 4));
    EXPECT_FALSE(model().ConstantBuffersEquivalent(5, 2));
    // Word 0 is no equivalence mask, and there is no bit past 31.
    EXPECT_FALSE(model().ConstantBuffersEquivalent(-1, 5)); // word 0 = 1208 has bit 5
    EXPECT_FALSE(model().ConstantBuffersEquivalent(2, 32));
    EXPECT_FALSE(model().ConstantBuffersEquivalent(2, -1));
    EXPECT_FALSE(model().ConstantBuffersEquivalent(400, 5)); // past the block
    UseTargetInfo(TargetInfoBuilder().Word(0, 0).Word(300, 0xFFFFFFFFu).Build());
    EXPECT_FALSE(model().ConstantsMayAlias());
    EXPECT_EQ(model().FetchPhaseSizeWindowed(), 0x7FFFFFFF);
}

class ConstantCacheLocks : public BundleClauses {
protected:
    struct Lock {
        int32_t buffer, start, size;
        bool operator==(const Lock& o) const { return buffer == o.buffer && start == o.start && size == o.size; }
    };
    bool Check(int32_t buffer, int32_t index, std::vector<Lock>* locks) {
        int32_t ids[4], starts[4], sizes[4];
        const int32_t n = static_cast<int32_t>(locks->size());
        for (int32_t i = 0; i < n; ++i) {
            ids[i] = (*locks)[i].buffer;
            starts[i] = (*locks)[i].start;
            sizes[i] = (*locks)[i].size;
        }
        const bool ok = model().CheckConstantCacheLock(buffer, index, n, ids, starts, sizes);
        for (int32_t i = 0; i < n; ++i) (*locks)[i] = Lock{ids[i], starts[i], sizes[i]};
        return ok;
    }
};

TEST_F(ConstantCacheLocks, LinesServeGrowOrTakeAFreeLock) {
    struct Case {
        int32_t buffer, index;
        bool ok;
        Lock first, second;
    };
    const Lock line{3, 16, 16};
    const Lock free{-1, 0, 0};
    const Case cases[] = {
        {3, 20, true, line, free},        // inside the line
        {3, 40, true, {3, 16, 32}, free}, // grows up to 16-47
        {3, 5, true, {3, 0, 32}, free},   // grows down to 0-31
        {3, 48, true, line, {3, 48, 16}}, // beyond both: a new line
        {4, 37, true, line, {4, 32, 16}}, // another buffer takes the free lock
        {3, 0x7FFFFFF0, true, line, {3, 0x7FFFFFF0, 16}},
    };
    for (const Case& c : cases) {
        std::vector<Lock> locks = {line, free};
        EXPECT_EQ(Check(c.buffer, c.index, &locks), c.ok) << c.buffer << ":" << c.index;
        EXPECT_EQ(locks[0], c.first) << c.buffer << ":" << c.index;
        EXPECT_EQ(locks[1], c.second) << c.buffer << ":" << c.index;
    }
    // Both locks held by other buffers: the read fails and nothing changes.
    std::vector<Lock> busy = {line, {5, 0, 16}};
    EXPECT_FALSE(Check(4, 20, &busy));
    EXPECT_EQ(busy[0], line);
    EXPECT_EQ(busy[1], (Lock{5, 0, 16}));
    // Without 32-wide lines a line never grows.
    unified()->scheduleParamB = 16;
    std::vector<Lock> narrow = {line, free};
    EXPECT_TRUE(Check(3, 40, &narrow));
    EXPECT_EQ(narrow[0], line);
    EXPECT_EQ(narrow[1], (Lock{3, 32, 16}));
}

// A lock of an equivalent buffer serves only where constants may alias.
TEST_F(ConstantCacheLocks, EquivalentBuffers) {
    UseTargetInfo(TargetInfoBuilder().Word(1 + 3, 1u << 5).Build());
    std::vector<Lock> locks = {{3, 16, 16}, {-1, 0, 0}};
    EXPECT_TRUE(Check(5, 20, &locks));
    EXPECT_EQ(locks[1].buffer, -1); // served by buffer 3's line
    EXPECT_TRUE(Check(5, 40, &locks));
    EXPECT_EQ(locks[0], (Lock{3, 16, 32}));
    UseTargetInfo(TargetInfoBuilder().Word(0, 0).Word(1 + 3, 1u << 5).Build());
    locks = {{3, 16, 16}, {-1, 0, 0}};
    EXPECT_FALSE(Check(5, 20, &locks));
    EXPECT_EQ(locks[1].buffer, -1);
}

// A free lock serves no buffer, whatever its line fields still say, and a
// buffer past 31 is equivalent to none.
TEST_F(ConstantCacheLocks, FreeLocksAndBuffersOutsideTheMask) {
    UseTargetInfo(TargetInfoBuilder().Word(1 + 3, 0xFFFFFFFFu).Build());
    std::vector<Lock> locks = {{-1, 16, 16}, {-1, 0, 0}};
    EXPECT_TRUE(Check(3, 20, &locks));
    EXPECT_EQ(locks[0], (Lock{3, 16, 16})); // taken, not merely passed
    std::vector<Lock> busy = {{3, 16, 16}, {5, 0, 16}};
    EXPECT_FALSE(Check(40, 20, &busy));
    EXPECT_EQ(busy[0], (Lock{3, 16, 16}));
}

// The windowed decision per program kind.
TEST_F(BundleClauses, WindowedModePerProgramKind) {
    struct Case {
        const char* name;
        uint32_t graphFlags;
        uint32_t gprs;
        int32_t fetchCount, height, cycles, liveIns, fetchNodes;
        bool windowed;
    };
    const uint32_t kVertex = kGraphKindVertex, kPixel = kGraphKindPixel, kGeometry = kGraphGeometry;
    const Case cases[] = {
        {"vertex, 85 cycles", kVertex, 64, 0, 1, 85, 0, 0, true},
        {"vertex, 84 cycles", kVertex, 64, 9, 1, 84, 8, 0, false},
        {"vertex, 10 fetches and 8 live-ins", kVertex, 64, 10, 1, 84, 8, 0, true},
        {"pixel, fetch nodes dominate", kPixel, 120, 0, 40, 33, 0, 9, true},
        {"pixel, 32 cycles are not enough", kPixel, 120, 0, 40, 32, 0, 9, false},
        {"pixel, few registers: the score decides", kPixel, 64, 4, 20, 100, 3, 0, true},
        {"pixel, few registers: cycles 0", kPixel, 64, 30, 1, 0, 0, 0, false},
        {"pixel, fetches against registers", kPixel, 120, 18, 1, 10, 0, 0, true},
        {"pixel, one fetch short", kPixel, 120, 17, 1, 10, 0, 0, false},
        {"pixel, long for its height", kPixel, 120, 0, 16, 97, 0, 0, true},
        {"pixel, not quite long", kPixel, 120, 0, 16, 96, 0, 0, false},
        {"geometry, fetches against registers", kGeometry, 64, 10, 1, 10, 0, 0, true},
        {"geometry, few fetches", kGeometry, 64, 9, 1, 10, 30, 100, false},
        {"geometry, long for its height", kGeometry, 64, 0, 20, 121, 0, 0, true},
        {"geometry, height below 16", kGeometry, 64, 0, 15, 1000, 0, 0, false},
    };
    for (const Case& c : cases) {
        UseTargetInfo(TargetInfoBuilder().Word(296, c.gprs).Build());
        ASSERT_EQ(current()->GetGprCount(compiler()), static_cast<int32_t>(c.gprs)) << c.name;
        graph_.flags = c.graphFlags;
        EXPECT_EQ(model().UseWindowedMode(c.fetchCount, c.height, c.cycles, c.liveIns, c.fetchNodes), c.windowed)
            << c.name;
    }
    // The retry switches come first; forbidding wins.
    graph_.flags = kVertex;
    compiler()->retry.A = 1;
    EXPECT_TRUE(model().UseWindowedMode(0, 1, 0, 0, 0));
    compiler()->retry.B = 1;
    EXPECT_FALSE(model().UseWindowedMode(0, 1, 1000, 0, 0));
}

// Scores worked out by hand from the tables.
TEST(BundleScore, AluLinearScoreSumsTheTableValues) {
    struct Case {
        int32_t fetchCount, height, cycles, liveIns;
        double score;
    };
    const Case cases[] = {
        // c = 10, ratio = 420 / 40 = 10: 0.85781866 + 3.988984 - 1.2011381 - 0.33897537 - 2.2422519
        {4, 20, 100, 3, 1.06443729},
        // cycles 0: c and ratio clamp to 1
        {1, 1, 0, 1, -13.0254605},
        // all clamped at the top: c = 25, ratio = 10, fetches 20, live-ins 10
        {100, 1, 1000, 50, 13.4031497},
        // zero and negative inputs clamp to 1; height 0 counts as 1
        {0, 0, -50, -3, -13.0254605},
        // c = (35 + 5) / 10 = 4, ratio = (8 + 140) / 16 = 9: -1.873221 + 3.8066626 + 0.41413075 + 0.11778303
        // - 2.2422519
        {6, 8, 35, 5, 0.22310348},
    };
    for (const Case& c : cases) {
        const double score = BundleMachineModel::AluLinearScoreValue(c.fetchCount, c.height, c.cycles, c.liveIns);
        EXPECT_NEAR(score, c.score, 1e-5) << c.fetchCount << "," << c.height << "," << c.cycles << "," << c.liveIns;
        EXPECT_EQ(BundleMachineModel::AluLinearScore(c.fetchCount, c.height, c.cycles, c.liveIns), c.score > 0);
    }
}

} // namespace
} // namespace sc
