#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sc/core/BitSet.h"
#include "sc/core/IROpcodes.h"
#include "tests/sc/sched/SchedLoopSupport.h"

namespace sc {
namespace {

using graph_test::Insts;
using test::LoopFixture;
using test::Sel;

class RegisterTest : public LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        Options({44, 45, 46}, {47, 48, 49});
        model.windowedAnswer = 0;
    }

    // A block of one kept value on a target of 70 registers (37 general and
    // 33 extra: a register set's third word is partly used), the shader's
    // scheduling begun; null when it could not begin.
    Block* SeventyRegisterBlock() {
        target.gprs = 37;
        target.extra = 33;
        Block* b = SingleBlock();
        Kept(Emit(b, IROp::FLOOR_V, "x", {}));
        if (!scheduler.BeginShader(graph) || scheduler.regCount != 70) return nullptr;
        return b;
    }
};

// ---- The cross-block mark (flag 0x20) of the shader set-up. ----

TEST_F(RegisterTest, CrossBlockMarkCoversEveryValueSeenOutsideItsBlock) {
    auto [first, second] = TwoBlocks();
    Block* any = Block::Make<AnyBlock>(&compiler);
    graph->InsertBlockBefore(second, any);
    IRInst* direct = Emit(first, IROp::FLOOR_V, "xyzw", {});
    IRInst* underMix = Emit(first, IROp::FLOOR_V, "xyzw", {});
    IRInst* underPresub = Emit(first, IROp::FLOOR_V, "xyzw", {});
    IRInst* underBoth = Emit(first, IROp::FLOOR_V, "xyzw", {});
    IRInst* local = Emit(first, IROp::FLOOR_V, "xyzw", {});
    IRInst* older = Emit(first, IROp::FLOOR_V, "x", {{local}});
    IRInst* partial = Prior(Emit(first, IROp::FLOOR_V, "y", {{local}}), older, &compiler);
    IRInst* copy = Emit(first, IROp::MOV_V, "xyzw", {{direct}});
    IRInst* negatedCopy = Emit(first, IROp::MOV_V, "xyzw", {{direct, test::kReadWritten, kModNeg}});
    IRInst* phiSource = Emit(first, IROp::FLOOR_V, "xyzw", {});
    IRInst* lit = Emit(first, IROp::LIT_V, "xyzw", {{local}, {local}, {local}});
    IRInst* inAny = Emit(any, IROp::FLOOR_V, "xyzw", {});

    IRInst* mix = Emit(second, IROp::MIX, "xyzw", {{underMix}});
    IRInst* presub = Emit(second, IROp::IR_PRESUB_SUB, "xyzw", {{underPresub}, {underPresub}});
    IRInst* presubInMix = Emit(second, IROp::IR_PRESUB_ADD, "xyzw", {{underBoth}, {underBoth}});
    IRInst* mix2 = Emit(second, IROp::MIX, "xyzw", {{presubInMix}});
    Emit(second, IROp::IR_PHI_NODE, "xyzw", {{phiSource}});
    Kept(Emit(second, IROp::ADD_V, "xyzw", {{direct}, {mix}}));
    Kept(Emit(second, IROp::ADD_V, "xyzw", {{presub}, {mix2}}));
    Kept(Emit(second, IROp::FLOOR_V, "x", {{older, Sel("x___")}}));

    ASSERT_TRUE(scheduler.BeginShader(graph));
    struct Case {
        const char* what;
        IRInst* inst;
        bool marked;
    } cases[] = {
        {"read directly", direct, true},
        {"read through a MIX", underMix, true},
        {"the MIX itself", mix, false},
        {"read through a presubtract", underPresub, true},
        {"read through a presubtract in a MIX", underBoth, true},
        {"the presubtract in the MIX", presubInMix, false},
        {"a phi's source", phiSource, true},
        {"read only in its block", local, false},
        {"older partial write read outside", older, true},
        {"newer partial write of that chain", partial, true},
        {"plain copy of a marked value", copy, true},
        {"negated copy", negatedCopy, false},
        {"LIT_V", lit, true},
        {"in an ANY block", inAny, true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.inst->TestFlagBit(kFlagNonLocal), c.marked) << c.what;
}

// On targets that keep LIT_V local it is treated like any instruction.
TEST_F(RegisterTest, LitStaysLocalWhereTheTargetKeepsIt) {
    target.keepsLit = true;
    Block* b = SingleBlock();
    IRInst* v = Emit(b, IROp::FLOOR_V, "xyzw", {});
    IRInst* lit = Kept(Emit(b, IROp::LIT_V, "xyzw", {{v}, {v}, {v}}));
    ASSERT_TRUE(scheduler.BeginShader(graph));
    EXPECT_FALSE(lit->TestFlagBit(kFlagNonLocal));
}

// Under option 73 in pixel programs, what the coordinates of a sample with
// derivative-based level of detail depend on is marked (flag 0x1000 and
// block flag 0x8000); on targets with flag bit 23 LOD samples count too.
TEST_F(RegisterTest, DerivativeSampleDependencesAreMarked) {
    struct Case {
        const char* what;
        bool option, pixel, lodFlag;
        IROp sample;
        bool marked;
    } cases[] = {
        {"derivative sample", true, true, false, IROp::FETCHTEXTUREMAP, true},
        {"without option 73", false, true, false, IROp::FETCHTEXTUREMAP, false},
        {"vertex program", true, false, false, IROp::FETCHTEXTUREMAP, false},
        {"LOD sample, flag bit 23", true, true, true, IROp::SAMPLE_L, true},
        {"LOD sample without the flag", true, true, false, IROp::SAMPLE_L, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Option(73, c.option);
        if (!c.pixel) graph->flags = (graph->flags & ~kGraphKindPixel) | kGraphKindVertex;
        target.flags = c.lodFlag ? 0x800000u : 0u;
        Block* b = SingleBlock();
        IRInst* base = Emit(b, IROp::FLOOR_V, "xyzw", {});
        IRInst* coordinates = Emit(b, IROp::ADD_V, "xyzw", {{base}, {base}});
        IRInst* other = Emit(b, IROp::FLOOR_V, "xyzw", {});
        Kept(Emit(b, c.sample, "xyzw", {{coordinates}}));
        Kept(Emit(b, IROp::FLOOR_V, "xyzw", {{other}}));
        ASSERT_TRUE(scheduler.BeginShader(graph));
        for (IRInst* i : {base, coordinates}) EXPECT_EQ(i->TestFlagBit(12), c.marked) << i->Id();
        EXPECT_FALSE(other->TestFlagBit(12));
    }
}

// ---- Registers given while scheduling. ----

// Without option 45 no value gets a physical register here; with it, the
// block's values do.
TEST_F(RegisterTest, Option45DecidesWhetherValuesGetRegisters) {
    for (bool reuse : {false, true}) {
        SCOPED_TRACE(reuse);
        TearDown();
        SetUp();
        Option(45, reuse);
        Block* b = SingleBlock();
        IRInst* p = Phi(b);
        IRInst* a = Emit(b, IROp::FLOOR_V, "x", {{p}});
        IRInst* c = Emit(b, IROp::ADD_V, "x", {{a}, {p}});
        Kept(Emit(b, IROp::FLOOR_V, "x", {{c}}));
        Schedule();
        EXPECT_EQ(firstProblem, "");
        for (IRInst* i : {a, c}) EXPECT_EQ(i->TestFlagBit(kFlagGivenRegister), reuse) << i->Id();
    }
}

// A value read in another block belongs to the allocator: it keeps a
// virtual number (no physical register), while one read only here gets one.
TEST_F(RegisterTest, CrossBlockValuesKeepTheirNumbers) {
    auto [first, second] = TwoBlocks();
    IRInst* p = Emit(first, IROp::IR_PHI_NODE, "xyzw", {});
    IRInst* shared = Emit(first, IROp::FLOOR_V, "x", {{p}});
    IRInst* local = Emit(first, IROp::FLOOR_V, "x", {{p}});
    Kept(Emit(first, IROp::ADD_V, "x", {{shared}, {local}}));
    Kept(Emit(second, IROp::FLOOR_V, "x", {{shared}}));
    Schedule();
    EXPECT_EQ(firstProblem, "");
    EXPECT_TRUE(shared->TestFlagBit(kFlagNonLocal));
    EXPECT_FALSE(shared->TestFlagBit(kFlagGivenRegister));
    EXPECT_TRUE(local->TestFlagBit(kFlagGivenRegister));
}

// A value whose last reader issues in the next group takes the previous
// vector result register (the previous scalar one from the trans slot);
// a longer-lived one a clause temporary.
TEST_F(RegisterTest, ShortLivedValuesUsePreviousResultRegisters) {
    struct Case {
        bool trans, longLived;
        int32_t reg;
    } cases[] = {{false, false, 14}, {true, false, 15}, {false, true, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trans * 2 + c.longLived);
        TearDown();
        SetUp();
        Block* b = SingleBlock();
        IRInst* p = Phi(b);
        IRInst* v = Named("V", Emit(b, IROp::FLOOR_V, "x", {{p}}));
        if (c.trans) v->SetFlagBit(kFlagTransSlot);
        IRInst* other = p;
        if (c.longLived) {
            // C also waits for a two-step chain, so V lives two groups.
            IRInst* y1 = Emit(b, IROp::FLOOR_V, "y", {{p}});
            other = Emit(b, IROp::FLOOR_V, "y", {{y1}});
        }
        Kept(Named("C", Emit(b, IROp::ADD_V, "x", {{v, Sel("x___")}, {other, Sel("y___")}})));
        Schedule();
        EXPECT_EQ(firstProblem, "");
        EXPECT_EQ(v->ops[0].number, c.reg);
        EXPECT_TRUE(v->TestFlagBit(kFlagGivenRegister));
    }
}

// Best fit against the cycles registers were freed: every needed channel
// must have been free before the value was defined, and the smallest gap
// wins; an untouched register serves only when nothing fits.
TEST_F(RegisterTest, PickFreedRegisterTakesTheClosestFit) {
    Block* b = SingleBlock();
    Kept(Emit(b, IROp::FLOOR_V, "x", {}));
    ASSERT_TRUE(scheduler.BeginShader(graph));
    scheduler.freeRegs->ClearAll();
    for (uint32_t r = 0; r < 8; ++r) scheduler.freeRegs->Set(r);
    scheduler.cycle = 11;
    auto freed = [&](int32_t r, int32_t x, int32_t y) {
        scheduler.gprFreedCycle[0][r] = x;
        scheduler.gprFreedCycle[1][r] = y;
    };
    const uint32_t xy = 0x00000101;
    struct Case {
        int32_t defined;
        int32_t expected;
    } cases[] = {
        {7, 2}, // r0: y freed at 9 after 7; r1 gap 6; r2 gap 1
        {5, 1}, // r2 (freed at 6) no longer fits
        {0, 4}, // nothing was free before cycle 0: the first register past the bound
    };
    for (const Case& c : cases) {
        freed(0, 5, 9);
        freed(1, 1, 1);
        freed(2, 6, 6);
        freed(3, 20, 20);
        scheduler.maxGprPicked = 3;
        EXPECT_EQ(scheduler.PickFreedRegister(xy, c.defined, false), c.expected) << c.defined;
        EXPECT_EQ(scheduler.gprFreedCycle[0][c.expected], 11); // busy until now
        EXPECT_EQ(scheduler.maxGprPicked, c.expected > 3 ? c.expected : 3);
    }
    // A register the block may not overwrite is never picked.
    freed(1, 1, 1);
    freed(2, 6, 6);
    scheduler.maxGprPicked = 3;
    scheduler.freeRegs->Clear(2);
    EXPECT_EQ(scheduler.PickFreedRegister(xy, 7, false), 1);
}

// One needed channel: the smallest gap wins, the lower register on a tie,
// and a gap of 0 ends the search; registers the block may not overwrite are
// passed over. Past the bound only the first free register serves, and only
// when nothing below it fits.
TEST_F(RegisterTest, PickFreedRegisterForOneChannel) {
    Block* b = SingleBlock();
    Kept(Emit(b, IROp::FLOOR_V, "x", {}));
    ASSERT_TRUE(scheduler.BeginShader(graph));
    ASSERT_GT(scheduler.regCount, 8);
    scheduler.freeRegs->ClearAll();
    for (uint32_t r = 0; r < 8; ++r) scheduler.freeRegs->Set(r);
    scheduler.freeRegs->Clear(5);
    scheduler.cycle = 11;
    const int32_t freedX[8] = {2, 6, 6, 9, 0, 7, 7, 1};
    struct Case {
        int32_t defined;
        int32_t bound; // maxGprPicked
        int32_t expected;
    } cases[] = {
        {7, 7, 6},   // gap 0 at r6; r5 (gap 0 too) is not free
        {6, 7, 1},   // gap 0 at r1 beats the same gap at r2
        {5, 7, 0},   // gaps 3 (r0), 5 (r4), 4 (r7): r0
        {1, 7, 7},   // a later gap of 0 beats an earlier gap of 1 (r4)
        {0, 7, 4},   // only r4 was free by cycle 0
        {-1, 7, -1}, // nothing fits, and no register past the bound is free
        {-1, 2, 3},  // nothing fits: the first free register past the bound
        {8, 2, 1},   // the bound ends the search: r6 (gap 1) is not looked at
        {6, -1, 0},  // no register picked yet: the first free one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.defined << " " << c.bound);
        for (int32_t r = 0; r < 8; ++r) scheduler.gprFreedCycle[0][r] = freedX[r];
        scheduler.maxGprPicked = c.bound;
        EXPECT_EQ(scheduler.PickFreedRegister(0x00000001, c.defined, false), c.expected);
        if (c.expected < 0) {
            EXPECT_EQ(scheduler.maxGprPicked, c.bound);
            continue;
        }
        EXPECT_EQ(scheduler.gprFreedCycle[0][c.expected], 11);
        EXPECT_EQ(scheduler.maxGprPicked, c.expected > c.bound ? c.expected : c.bound);
    }
}

// The register whose free channels are closest to what the value needs:
// one with three live channels and the needed one free beats an entirely
// free register below the bound.
TEST_F(RegisterTest, FindRegisterForMaskPrefersTheTightestFit) {
    Block* b = SingleBlock();
    IRInst* holder = Kept(Emit(b, IROp::FLOOR_V, "xyz", {}));
    ASSERT_TRUE(scheduler.BeginShader(graph));
    scheduler.BuildDag(b);
    SchedNode* live = scheduler.NodeAt(0);
    for (uint32_t c = 0; c < 3; ++c) {
        live->pendingReaders[c] = 1;
        scheduler.lastWriter[c][3] = live;
    }
    scheduler.freeRegs->ClearAll();
    for (uint32_t r = 0; r < 8; ++r) scheduler.freeRegs->Set(r);
    scheduler.freeRegs->Clear(0);
    scheduler.maxGprUsed = 5;
    const uint32_t w = 0x01000000;
    EXPECT_EQ(scheduler.FindRegisterForMask(false, w), 3);
    EXPECT_EQ(scheduler.maxGprUsed, 5);
    // A live needed channel rejects the register.
    EXPECT_EQ(scheduler.FindRegisterForMask(false, 0x00000001), 1);
    // Past the bound the first free register ends the search.
    scheduler.maxGprUsed = -1;
    EXPECT_EQ(scheduler.FindRegisterForMask(false, w), 1);
    EXPECT_EQ(scheduler.maxGprUsed, 1);
    (void)holder;
}

// The search looks at free registers only, in ascending order, within its
// range: general registers 0 .. gprs - 1, or the extra ones from gprs on
// (here 37, inside the set's second word). Registers past the bound end
// it at the first free one; a free register outside the range is never the
// answer.
TEST_F(RegisterTest, FindRegisterForMaskSearchesItsRangeAcrossWords) {
    struct Case {
        bool extra;
        std::vector<uint32_t> free;
        int32_t bound; // maxGprUsed, or maxTempUsed (relative to gprs)
        int32_t expected;
    } cases[] = {
        {false, {36, 40, 70}, 68, 36},   // the lowest free one fills whole
        {false, {70}, 68, -1},           // past the general registers
        {false, {33, 35}, 32, 33},       // past the bound: the first free one
        {true, {3, 36, 38, 66}, 40, 38}, // not below gprs, though free
        {true, {36}, 40, -1},            // only a general register is free
        {true, {37}, -1, 37},            // the range's first register
        {true, {69}, 40, 69},            // the set's last register
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extra << " " << c.expected);
        TearDown();
        SetUp();
        Block* b = SeventyRegisterBlock();
        ASSERT_NE(b, nullptr);
        scheduler.BuildDag(b);
        scheduler.freeRegs->ClearAll();
        for (uint32_t r : c.free) scheduler.freeRegs->Set(r);
        if (c.extra)
            scheduler.maxTempUsed = c.bound;
        else
            scheduler.maxGprUsed = c.bound;
        EXPECT_EQ(scheduler.FindRegisterForMask(c.extra, 0x01010101), c.expected);
    }
}

// The bound ends the competition on fit wherever it falls in the free
// set's words: a register past it that the value would fill whole loses to
// a looser one up to it, and serves only when nothing up to the bound is
// free. The lower register has channel y live, the upper one y, z and w;
// the value needs x.
TEST_F(RegisterTest, FindRegisterForMaskStopsTheFitAtTheBoundOnWordEdges) {
    struct Case {
        bool extra;
        uint32_t loose, tight; // the two free registers
        int32_t bound;         // maxGprUsed, or maxTempUsed (relative to gprs)
        int32_t expected;
    } cases[] = {
        {false, 31, 32, 31, 31},                         // the fit ends at a word's last bit
        {false, 31, 32, 32, 32},                         // the next word's first bit competes
        {false, 31, 32, 30, 31},                         // nothing up to the bound: the first past it
        {false, 32, 36, 35, 32},                         // the fit starts and ends inside one word
        {false, 32, 36, 36, 36}, {true, 63, 64, 26, 63}, // register 63 is the bound: a whole last word
        {true, 63, 64, 27, 64},  {true, 63, 64, 25, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extra << " " << c.bound);
        TearDown();
        SetUp();
        Block* b = SeventyRegisterBlock();
        ASSERT_NE(b, nullptr);
        scheduler.BuildDag(b);
        SchedNode* live = scheduler.NodeAt(0);
        for (uint32_t ch = 1; ch < 4; ++ch) {
            live->pendingReaders[ch] = 1;
            scheduler.lastWriter[ch][c.tight] = live;
        }
        scheduler.lastWriter[1][c.loose] = live;
        scheduler.freeRegs->ClearAll();
        scheduler.freeRegs->Set(c.loose);
        scheduler.freeRegs->Set(c.tight);
        if (c.extra)
            scheduler.maxTempUsed = c.bound;
        else
            scheduler.maxGprUsed = c.bound;
        EXPECT_EQ(scheduler.FindRegisterForMask(c.extra, 0x00000001), c.expected);
    }
}

// A designated output's channel read for the last time in this cycle takes
// no new value yet, though nothing reads it later: only the designated
// output's, and only in the cycle of that read. Register 2 would otherwise
// fit a one-channel value whole (its other channels are live).
TEST_F(RegisterTest, ADesignatedOutputReadThisCycleRulesItsChannelOut) {
    struct Case {
        bool designated;
        int32_t lastReadBefore; // cycles before the current one
        int32_t expected;
    } cases[] = {{false, 0, 2}, {true, 0, 3}, {true, 1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.designated << " " << c.lastReadBefore);
        TearDown();
        SetUp();
        Block* b = SingleBlock();
        IRInst* out = Kept(Emit(b, IROp::FLOOR_V, "x", {}));
        IRInst* rest = Kept(Emit(b, IROp::FLOOR_V, "yzw", {}));
        ASSERT_TRUE(scheduler.BeginShader(graph));
        scheduler.BuildDag(b);
        SchedNode* d = scheduler.NodeOfInst(out);
        SchedNode* l = scheduler.NodeOfInst(rest);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(l, nullptr);
        if (c.designated) graph->designatedOutput = out;
        scheduler.cycle = 5;
        d->issueCycle = 5 - c.lastReadBefore; // no readers: its last use
        scheduler.lastWriter[0][2] = d;
        for (uint32_t ch = 1; ch < 4; ++ch) {
            l->pendingReaders[ch] = 1;
            scheduler.lastWriter[ch][2] = l;
        }
        scheduler.freeRegs->ClearAll();
        scheduler.freeRegs->Set(2);
        scheduler.freeRegs->Set(3);
        scheduler.maxGprUsed = 3;
        EXPECT_EQ(scheduler.FindRegisterForMask(false, 0x00000001), c.expected);
        // A live channel rejects the register whatever the output.
        EXPECT_EQ(scheduler.FindRegisterForMask(false, 0x00000100), 3);
    }
}

// Two values of one group that write the same channel: the second must see
// the register the first has just taken as live there, whatever the first
// search learnt of it before. With channel remapping the one-channel values
// may share a register only in different channels.
TEST_F(RegisterTest, OneGroupsValuesNeverShareALiveChannel) {
    for (const bool remap : {false, true}) {
        SCOPED_TRACE(remap);
        TearDown();
        SetUp();
        target.remap = remap;
        Block* b = SingleBlock();
        IRInst* first = Emit(b, IROp::FLOOR_V, "x", {});
        IRInst* second = Emit(b, IROp::FLOOR_V, "x", {});
        IRInst* third = Emit(b, IROp::FLOOR_V, "y", {});
        Kept(Emit(b, IROp::ADD_V, "x", {{first, Sel("x___")}, {second, Sel("x___")}}));
        Kept(Emit(b, IROp::FLOOR_V, "y", {{third, Sel("_y__")}}));
        ASSERT_TRUE(scheduler.BeginShader(graph));
        scheduler.BuildDag(b);
        // The readers still to issue (priorities are not computed here).
        scheduler.NodeAt(0)->pendingReaders[0] = 1;
        scheduler.NodeAt(1)->pendingReaders[0] = 1;
        scheduler.NodeAt(2)->pendingReaders[1] = 1;
        scheduler.freeRegs->ClearAll();
        for (uint32_t r = 0; r < 8; ++r) scheduler.freeRegs->Set(r);
        // Registers 0-3 count as used before: the first search looks at
        // all of them.
        scheduler.maxGprUsed = 3;
        IssueGroup group;
        group.slot[0] = scheduler.NodeAt(0);
        group.slot[1] = scheduler.NodeAt(2);
        group.slot[4] = scheduler.NodeAt(1);
        scheduler.AssignGroupRegisters(&group);
        EXPECT_EQ(first->ops[0].number, 0);
        EXPECT_EQ(third->ops[0].number, remap ? 0 : 1);
        EXPECT_EQ(second->ops[0].number, remap ? 1 : 2);
        group.Clear();
    }
}

// The registers a block reads: a read reaches the first member of its
// value's partial-write chain that has a physical register, unless a later
// member writes every channel it reads (or the chain ends first).
TEST_F(RegisterTest, BlockReadsReachRegistersAlongPartialWriteChains) {
    struct Case {
        const char* name;
        const char* read; // channels the reader reads of the partial write
        bool viaChain;    // read the partial write (else its prior value, directly)
        bool reached;     // register 5 counts as read in the block
    } cases[] = {
        {"a channel the partial write leaves", "_y__", true, true},
        {"only the channel it writes", "x___", true, false},
        {"the register's own value", "_y__", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Block* b = SingleBlock();
        IRInst* fixed = Kept(Emit(b, IROp::FLOOR_V, "xyzw", {}));
        fixed->ops[0].number = 5;
        fixed->SetFlagBit(kFlagGivenRegister);
        IRInst* partial = Prior(Emit(b, IROp::FLOOR_V, "x", {}), fixed, &compiler);
        // A value with neither a register nor a prior value reaches none.
        IRInst* plain = Emit(b, IROp::FLOOR_V, "xyzw", {});
        plain->ops[0].number = 6;
        Kept(Emit(b, IROp::ADD_V, "xy", {{c.viaChain ? partial : fixed, Sel(c.read)}, {plain, Sel("x___")}}));
        ASSERT_TRUE(scheduler.BeginShader(graph));
        ASSERT_NE(b->liveIn, nullptr);
        EXPECT_EQ(b->liveIn->Test(5), c.reached);
        EXPECT_FALSE(b->liveIn->Test(6));
    }
}

// Reads of one chain that seek different channels each get their own
// answer, whichever comes first: the chain's walk is shared between them,
// the answer is not.
TEST_F(RegisterTest, ReadsOfOneChainReachItsRegisterByTheirOwnChannels) {
    struct Case {
        const char* name;
        const char* firstRead;  // in the block of the chain
        const char* secondRead; // in the block after it
        bool secondReached;     // register 5 counts as read in the second block
    } cases[] = {
        {"the reaching read first", "_y__", "x___", false},
        {"the reaching read second", "x___", "_y__", true},
        {"both reach", "__z_", "_y__", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto [first, second] = TwoBlocks();
        IRInst* fixed = Kept(Emit(first, IROp::FLOOR_V, "xyzw", {}));
        fixed->ops[0].number = 5;
        fixed->SetFlagBit(kFlagGivenRegister);
        IRInst* partial = Prior(Emit(first, IROp::FLOOR_V, "x", {}), fixed, &compiler);
        Kept(Emit(first, IROp::ADD_V, "x", {{partial, Sel(c.firstRead)}}));
        Kept(Emit(second, IROp::ADD_V, "x", {{partial, Sel(c.secondRead)}}));
        ASSERT_TRUE(scheduler.BeginShader(graph));
        ASSERT_NE(second->liveIn, nullptr);
        EXPECT_EQ(second->liveIn->Test(5), c.secondReached);
        // The first block reads it itself or through the second.
        EXPECT_EQ(first->liveIn->Test(5), std::string(c.firstRead) != "x___" || c.secondReached);
    }
}

// A register live out of the block is never free in it.
TEST_F(RegisterTest, LiveOutRegistersAreNeverFree) {
    auto [first, second] = TwoBlocks();
    IRInst* fixed = Emit(first, IROp::FLOOR_V, "x", {});
    fixed->ops[0].number = 3;
    fixed->SetFlagBit(kFlagGivenRegister);
    IRInst* p = Emit(first, IROp::FLOOR_V, "x", {});
    Kept(Emit(first, IROp::FLOOR_V, "x", {{p}}));
    Kept(Emit(second, IROp::FLOOR_V, "x", {{fixed}}));
    std::vector<std::pair<const Block*, bool>> seen;
    scheduler.stepObserver = [](Scheduler* s, void* context, bool) {
        auto* out = static_cast<std::vector<std::pair<const Block*, bool>>*>(context);
        out->emplace_back(s->block, s->freeRegs->Test(3));
    };
    scheduler.stepObserverContext = &seen;
    scheduler.Run(graph);
    bool sawFirst = false, sawSecond = false;
    for (const auto& [block, free] : seen) {
        if (block == first) {
            sawFirst = true;
            EXPECT_FALSE(free);
        } else if (block == second) {
            sawSecond = true;
            EXPECT_TRUE(free);
        }
    }
    EXPECT_TRUE(sawFirst && sawSecond);
    EXPECT_EQ(fixed->ops[0].number, 3);
}

// The free set of a block holds the allocatable registers not live out of
// it, below the register count.
// The sets are combined a word at a time; a bit past a set's own count,
// such as the allocatable set's registers past the file or a stray bit in
// the spare part of the live-out set's last word, frees or holds nothing.
TEST_F(RegisterTest, FreeRegistersAreAllocatableAndNotLiveOut) {
    Block* b = SeventyRegisterBlock();
    ASSERT_NE(b, nullptr);
    BitSet* allocatable = BitSet::Create(100, compiler.irArena);
    for (uint32_t r : {0u, 5u, 31u, 32u, 33u, 63u, 64u, 69u, 70u, 90u}) allocatable->Set(r);
    graph->allocatableRegisters = allocatable;
    BitSet* liveOut = BitSet::Create(40, compiler.irArena);
    liveOut->Set(5);
    liveOut->Set(32);
    liveOut->Words()[1] |= ~0u << 8; // positions 40 .. 63, past its count
    b->liveOut = liveOut;
    std::vector<uint32_t> seen;
    scheduler.stepObserver = [](Scheduler* s, void* context, bool) {
        auto* out = static_cast<std::vector<uint32_t>*>(context);
        if (!out->empty()) return;
        for (uint32_t r = 0; r < 100; ++r)
            if (s->freeRegs->Test(r)) out->push_back(r);
    };
    scheduler.stepObserverContext = &seen;
    scheduler.ScheduleBlock(b);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 31, 33, 63, 64, 69}));
}

// The same over two words of registers (42 of them, the graph's
// allocatable set holding more): in each word a live-out register stays
// taken and its neighbours free, and nothing past the last register is set.
TEST_F(RegisterTest, FreeRegistersAreTheAllocatableOnesNotLiveOutInEveryWord) {
    TearDown();
    target.gprs = 40;
    SetUp();
    auto [first, second] = TwoBlocks();
    IRInst* low = Emit(first, IROp::FLOOR_V, "x", {});
    low->ops[0].number = 3;
    low->SetFlagBit(kFlagGivenRegister);
    IRInst* high = Emit(first, IROp::FLOOR_V, "x", {});
    high->ops[0].number = 35;
    high->SetFlagBit(kFlagGivenRegister);
    Kept(Emit(second, IROp::ADD_V, "x", {{low}, {high}}));
    struct Seen {
        const Block* block;
        std::vector<bool> free;
        uint32_t pastTheEnd;
    };
    std::vector<Seen> seen;
    scheduler.stepObserver = [](Scheduler* s, void* context, bool) {
        std::vector<bool> free;
        for (uint32_t r = 0; r < 42; ++r) free.push_back(s->freeRegs->Test(r));
        static_cast<std::vector<Seen>*>(context)->push_back({s->block, free, s->freeRegs->Words()[1] >> 10});
    };
    scheduler.stepObserverContext = &seen;
    scheduler.Run(graph);
    ASSERT_FALSE(seen.empty());
    for (const Seen& at : seen) {
        SCOPED_TRACE(at.block == first ? "first" : "second");
        for (uint32_t r : {31u, 32u, 34u, 36u, 41u}) EXPECT_TRUE(at.free[r]) << r;
        EXPECT_EQ(at.free[3], at.block != first);
        EXPECT_EQ(at.free[35], at.block != first);
        EXPECT_EQ(at.pastTheEnd, 0u);
    }
}

// With options 45 and 46 a partial-write chain follows issue order: the
// member issued later continues the one issued earlier, and the reader
// reads the last.
TEST_F(RegisterTest, PartialWriteChainFollowsIssueOrder) {
    model.latencyByProducer[Op(IROp::EXP)] = 3;
    Block* b = SingleBlock();
    IRInst* p = Phi(b);
    IRInst* slow = Emit(b, IROp::EXP, "x", {{p}});
    IRInst* w1 = Named("W1", Emit(b, IROp::FLOOR_V, "x", {{slow}}));
    IRInst* w2 = Named("W2", Prior(Emit(b, IROp::FLOOR_V, "y", {{p}}), w1, &compiler));
    IRInst* c = Kept(Named("C", Emit(b, IROp::ADD_V, "xy", {{w2, Sel("xy__")}, {p, Sel("xy__")}})));
    Schedule();
    EXPECT_EQ(firstProblem, "");
    EXPECT_LT(issued[w2->Id()], issued[w1->Id()]);
    EXPECT_EQ(PriorValueOf(w1), w2);
    EXPECT_EQ(PriorValueOf(w2), nullptr);
    EXPECT_EQ(c->GetParm(1), w1);
    EXPECT_EQ(w1->ops[0].number, w2->ops[0].number); // one register
}

// Without option 46 a partial write whose prior value left the program
// (nobody read the channels it kept) drops that source and continues the
// older value instead.
TEST_F(RegisterTest, PriorValueThatLeftTheProgramIsDropped) {
    Option(46, false);
    Block* b = SingleBlock();
    IRInst* p = Phi(b);
    IRInst* base = Emit(b, IROp::FLOOR_V, "z", {{p}});
    IRInst* w0 = Prior(Emit(b, IROp::FLOOR_V, "x", {{p}}), base, &compiler);
    IRInst* w1 = Prior(Emit(b, IROp::FLOOR_V, "y", {{p}}), w0, &compiler);
    Kept(Emit(b, IROp::ADD_V, "yz", {{w1, Sel("_yz_")}, {p, Sel("_yz_")}}));
    Schedule();
    EXPECT_EQ(firstProblem, "");
    EXPECT_FALSE(w0->TestFlagBit(kFlagInBlock)); // x was never read
    EXPECT_EQ(PriorValueOf(w1), base);
}

} // namespace
} // namespace sc
