/*
 * Checks the unit arithmetic, counting, slot placement and default answers that a machine model
 * gives the instruction scheduler. The arithmetic tests write the model's counters directly and
 * compare its estimates with figures worked out by hand, while the counting tests go through the
 * model's own methods and read the counters back. Placement and constant-cache locking change an
 * issue group or arrays owned by the caller, so the calls within those tests build on one another
 * and their order matters. Googletest constructs a new fixture for each test, so counters and
 * retry switches do not carry over between tests.
 */
#include <gtest/gtest.h>

#include <array>

#include "SchedTestSupport.h"
#include "sc/core/Compiler.h"
#include "sc/sched/MachineModel.h"
#include "sc/sched/SchedGraph.h"

namespace sc {
namespace {

using test::RegTypeNamed;
using test::SchedFixture;
using test::TestMachineModel;

// The model keeps a pointer to the compiler inherited from the base fixture. Base members are
// constructed before this class's members and destroyed after them, so that pointer stays valid
// for the model's whole life.
class MachineModelTest : public SchedFixture {
protected:
    // Bypasses CountNode, so a test can pose any mix of unit loads without building nodes for it.
    // The four channel-write counters keep their values.
    void SetCounters(int32_t a, int32_t b, int32_t c) {
        model.vectorCount = a;
        model.scalarCount = b;
        model.flexibleCount = c;
    }
    // Overwrites whatever class MakeNode gave the node, so the opcode has no say in the result.
    SchedNode* NodeOfClass(int32_t slotClass, bool flexible) {
        SchedNode* n = MakeNode(IROp::ADD_V);
        n->slotClass = slotClass;
        n->flexible = flexible ? 1 : 0;
        // With 1, 2 and 3 the pair sums are 3, 4 and 5 and the total is 6. All of them differ, so
        // a priority value shows exactly which counts were added.
        n->flexDesc = 1;
        n->vecDesc = 2;
        n->scalarDesc = 3;
        return n;
    }
    // Snapshot in the order vector, scalar, flexible, then channel writes x, y, z, w. The
    // expectation tables below rely on this order.
    std::array<int32_t, 7> Counters() const {
        return {model.vectorCount,      model.scalarCount,      model.flexibleCount,   model.channelWrites[0],
                model.channelWrites[1], model.channelWrites[2], model.channelWrites[3]};
    }

    TestMachineModel model{&compiler};
};

TEST_F(MachineModelTest, ConstructionRecordsTheCompilerWithEmptyGroupAndCounters) {
    // A separate model is built here so that the expectations see what the constructor alone
    // leaves behind.
    TestMachineModel fresh(&compiler);
    EXPECT_EQ(fresh.compiler, &compiler);
    EXPECT_EQ(fresh.groupUsed, 0u);
    EXPECT_TRUE(fresh.IsGroupEmpty());
    EXPECT_EQ(fresh.vectorCount, 0);
    EXPECT_EQ(fresh.scalarCount, 0);
    EXPECT_EQ(fresh.flexibleCount, 0);
    for (int32_t w : fresh.channelWrites) EXPECT_EQ(w, 0);
}

// a, b, c are the first-unit, second-unit and flexible counters. Every node
// has the descendant counts F = 1, V = 2, S = 3, so the three priority
// rules give S + F = 4, S + V + F = 6 and V + F = 3. The bound priority is
// listed for nodes of class 0, 1, 2, 3 and a flexible class-1 node.
TEST_F(MachineModelTest, UnitArithmeticFollowsTheCounters) {
    struct Case {
        int32_t a, b, c;
        int32_t cycles;
        int32_t priority;
        bool imbalanced;
        int32_t bound[5];
    };
    const Case cases[] = {
        {0, 0, 0, 0, 6, false, {0, 0, 0, 0, 0}}, // an empty block
        {5, 1, 3, 5, 4, true, {0, 5, 1, 5, 1}},  // 5 - 1 > 3: the first unit bounds
        {5, 1, 4, 5, 6, false, {0, 5, 1, 5, 1}}, // (5 + 1 + 4) / 2
        {5, 1, 7, 6, 6, false, {7, 7, 7, 7, 7}}, // 13 / 2 truncated; bound rounds 13 / 2 up
        {3, 3, 1, 3, 6, false, {0, 3, 3, 3, 3}}, // a = b and c < 2: classes 1 and 2 both get hi
        {3, 3, 2, 4, 6, false, {4, 4, 4, 4, 4}}, // a = b, c = 2: the half of 8
        {1, 6, 2, 6, 3, false, {0, 1, 6, 6, 1}}, // the second unit bounds
        {2, 0, 0, 2, 4, true, {0, 2, 0, 2, 0}},  // class 2 with b below a gets lo
        {2, 2, 5, 4, 6, false, {5, 5, 5, 5, 5}}, // 9 / 2: truncated for cycles, rounded up for the bound
        {4, 1, 3, 4, 6, false, {0, 4, 1, 4, 1}}, // a - b = c: balanced, not imbalanced
        {6, 1, 4, 6, 4, true, {0, 6, 1, 6, 1}},  // a > b + c
    };
    for (const Case& k : cases) {
        SetCounters(k.a, k.b, k.c);
        // The estimate is the larger of the busier unit's count and half of all the work,
        // truncated. For 1,6,2 the half is 9 / 2 = 4, but the second unit alone needs 6. For 3,3,2
        // the half, 4, exceeds either unit's 3.
        EXPECT_EQ(model.EstimateCycles(), k.cycles) << k.a << "," << k.b << "," << k.c;
        // The test is one-sided: it holds only when the first unit exceeds the second plus all
        // flexible work. For 1,6,2 the second unit dominates and the answer is still false.
        EXPECT_EQ(model.IsUnitImbalanced(), k.imbalanced) << k.a << "," << k.b << "," << k.c;
        // The counters choose the sum, not the node's class. With 5,1,3 the first unit bounds (5 >
        // 1 + 3), giving S + F = 4; with 1,6,2 the second bounds (6 > 1 + 2), giving V + F = 3;
        // otherwise all three counts add up to 6.
        EXPECT_EQ(model.ResourcePriority(NodeOfClass(kSlotClassFirstUnit, false)), k.priority)
            << k.a << "," << k.b << "," << k.c;
        const SchedNode* nodes[5] = {NodeOfClass(kSlotClassNone, false), NodeOfClass(kSlotClassFirstUnit, false),
                                     NodeOfClass(kSlotClassSecondUnit, false), NodeOfClass(kSlotClassWholeGroup, false),
                                     NodeOfClass(kSlotClassFirstUnit, true)};
        // In these rows, if at least two flexible nodes remain after levelling the units, every
        // node gets half the total rounded up: 5,1,7 uses 4 to level, 3 remain, and the bound is
        // 7. Otherwise a node gets its own unit's count, a whole-group node the higher count, a
        // flexible node the lower, and a node without a slot 0. In 3,3,1 only one remains, so the
        // bound stays 3 instead of becoming 4.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(model.ResourcePriorityBound(nodes[i]), k.bound[i])
                << k.a << "," << k.b << "," << k.c << " node " << i;
    }
}

TEST_F(MachineModelTest, AFlexibleWholeGroupNodeCountsAndBoundsAsWholeGroup) {
    SetCounters(5, 1, 3);
    // The whole-group class takes precedence over the flexible flag. With 5,1,3 the answer is the
    // higher count, 5, where a flexible first-unit node would get the lower, 1.
    EXPECT_EQ(model.ResourcePriorityBound(NodeOfClass(kSlotClassWholeGroup, true)), 5);
    SetCounters(0, 0, 0);
    // A whole-group node occupies both units, so it adds one to each unit counter and nothing to
    // the flexible one.
    model.CountNode(NodeOfClass(kSlotClassWholeGroup, true));
    EXPECT_EQ(model.vectorCount, 1);
    EXPECT_EQ(model.scalarCount, 1);
    EXPECT_EQ(model.flexibleCount, 0);
}

// What CountNode adds for one node, and that UncountNode takes exactly that
// away again. Counters start from non-zero values.
TEST_F(MachineModelTest, CountNodeAndUncountNodeAreInverse) {
    const uint32_t kR = RegTypeNamed("R");
    const uint32_t kK = RegTypeNamed("K");
    struct Case {
        const char* what;
        IROp op;
        uint32_t destType;
        uint32_t mask; // bytes x..w: 0 written, 1 not written, 2 and 3 kept
        bool fixedOutput;
        int32_t slotClass;
        bool flexible;
        std::array<int32_t, 7> added; // a, b, c, x, y, z, w
    };
    // The mask's lowest byte is x and its highest is w, so 0x00010101 writes only w. Just the zero
    // bytes count as channel writes: 0x03020100 adds one for x and nothing for the kept z and w.
    // The last three rows show a fixed output, an undefined value and a constant register still
    // taking their unit while adding no channel writes.
    const Case cases[] = {
        {"vector xyzw", IROp::ADD_V, kR, 0x00000000, false, 1, false, {1, 0, 0, 1, 1, 1, 1}},
        {"scalar w", IROp::ADD_V, kR, 0x00010101, false, 2, false, {0, 1, 0, 0, 0, 0, 1}},
        {"whole group x", IROp::ADD_V, kR, 0x01010100, false, 3, false, {1, 1, 0, 1, 0, 0, 0}},
        {"flexible y", IROp::ADD_V, kR, 0x01010001, false, 1, true, {0, 0, 1, 0, 1, 0, 0}},
        {"no slot", IROp::ADD_V, kR, 0x01010101, false, 0, false, {0, 0, 0, 0, 0, 0, 0}},
        {"kept channels", IROp::ADD_V, kR, 0x03020100, false, 1, false, {1, 0, 0, 1, 0, 0, 0}},
        {"fixed output", IROp::ADD_V, kR, 0x00000000, true, 1, false, {1, 0, 0, 0, 0, 0, 0}},
        {"undefined", IROp::IR_UNDEFINED, kR, 0x00000000, false, 2, false, {0, 1, 0, 0, 0, 0, 0}},
        {"constant register", IROp::ADD_V, kK, 0x00000000, false, 1, false, {1, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& k : cases) {
        SchedNode* n = SchedNode::Create(phase(), MakeInst(k.op, k.destType, k.mask), 0);
        // The flag is set after the node exists, so the expected row holds only if CountNode looks
        // at the instruction when it counts.
        if (k.fixedOutput) n->inst->SetFlagBit(kFlagFixedOutput);
        n->slotClass = k.slotClass;
        n->flexible = k.flexible ? 1 : 0;
        SetCounters(7, 8, 9);
        // Each channel starts from a different value, so a change made to the wrong channel shows
        // up in the comparison.
        for (int c = 0; c < 4; ++c) model.channelWrites[c] = 10 + c;
        const std::array<int32_t, 7> before = Counters();
        model.CountNode(n);
        std::array<int32_t, 7> added{};
        const std::array<int32_t, 7> after = Counters();
        for (int i = 0; i < 7; ++i) added[i] = after[i] - before[i];
        EXPECT_EQ(added, k.added) << k.what;
        // Uncounting must see the same class, flexible flag and instruction as counting did;
        // otherwise it would take from different counters and the totals would drift.
        model.UncountNode(n);
        EXPECT_EQ(Counters(), before) << k.what;
    }
}

TEST_F(MachineModelTest, CountBareInstAsksTheSlotClassAndTheEitherUnitAnswer) {
    IRInst* inst = MakeInst(IROp::MUL_V, RegTypeNamed("R"), 0x01010100);
    model.slotClass = kSlotClassSecondUnit;
    model.CountBareInst(inst);
    EXPECT_EQ(Counters(), (std::array<int32_t, 7>{0, 1, 0, 1, 0, 0, 0}));
    // The either-unit answer overrides the slot class, which still says second unit. The second
    // count therefore goes to the flexible counter and the scalar counter stays at 1, while x
    // rises to 2 because channel writes are counted in both cases.
    model.eitherUnit = true;
    model.CountBareInst(inst);
    EXPECT_EQ(Counters(), (std::array<int32_t, 7>{0, 1, 1, 2, 0, 0, 0}));
    model.ResetCounters();
    EXPECT_EQ(Counters(), (std::array<int32_t, 7>{}));
}

TEST_F(MachineModelTest, PlaceInSlotTakesTheFirstEmptyEntryInIssueOrder) {
    IssueGroup g;
    SchedNode* a = NodeOfClass(kSlotClassFirstUnit, false);
    SchedNode* b = NodeOfClass(kSlotClassSecondUnit, false);
    SchedNode* c = NodeOfClass(kSlotClassWholeGroup, false);
    // The returned index is simply the first free entry and does not depend on the class: the
    // second-unit node gets 1 because 0 is taken, and a whole-group node fills a single entry.
    EXPECT_EQ(model.PlaceInSlot(a, &g), 0);
    EXPECT_EQ(model.PlaceInSlot(b, &g), 1);
    g.slot[0] = nullptr; // a gap is filled first
    EXPECT_EQ(model.PlaceInSlot(c, &g), 0);
    EXPECT_EQ(g.slot[0], c);
    EXPECT_EQ(g.slot[1], b);
    EXPECT_TRUE(g.overflow.IsEmpty());
}

TEST_F(MachineModelTest, PlaceInSlotOnAFullGroupRecordsNothing) {
    IssueGroup g;
    SchedNode* held[kIssueSlots];
    for (int i = 0; i < kIssueSlots; ++i) {
        held[i] = NodeOfClass(kSlotClassFirstUnit, false);
        g.slot[i] = held[i];
    }
    SchedNode* extra = NodeOfClass(kSlotClassFirstUnit, false);
    // A full group is reported as kIssueSlots, one past the last valid index, which differs from
    // the -1 given for a node that needs no slot. A caller has to check for it before using the
    // result as an index.
    EXPECT_EQ(model.PlaceInSlot(extra, &g), kIssueSlots);
    for (int i = 0; i < kIssueSlots; ++i) EXPECT_EQ(g.slot[i], held[i]);
    EXPECT_TRUE(g.overflow.IsEmpty());
    // A null link confirms that the refused node was not chained into a list, so it can still be
    // placed in a later group.
    EXPECT_EQ(extra->next, nullptr);
}

TEST_F(MachineModelTest, ANodeWithoutSlotJoinsTheOverflowListInOrder) {
    IssueGroup g;
    SchedNode* first = NodeOfClass(kSlotClassNone, false);
    SchedNode* second = NodeOfClass(kSlotClassNone, false);
    EXPECT_EQ(model.PlaceInSlot(first, &g), -1);
    EXPECT_EQ(model.PlaceInSlot(second, &g), -1);
    for (SchedNode* s : g.slot) EXPECT_EQ(s, nullptr); // entries stay free
    EXPECT_EQ(g.overflow.Count(), 2u);
    EXPECT_EQ(g.overflow.First(), first);
    EXPECT_EQ(g.overflow.Last(), second);
}

// The retry switches come first, the forbidding one before the forcing one;
// then 16 fetches at one depth, or a height of 16 with more than four times
// that in estimated cycles. The live-in and fetch-node counts do not matter.
TEST_F(MachineModelTest, UseWindowedModeAsksTheRetrySwitchesFirst) {
    struct Case {
        bool forbid, force;
        int32_t fetchCount, height, cycles;
        bool windowed;
    };
    // The height rule needs both parts. At height 16 the limit is 4 x 16 = 64 cycles, so 65
    // switches to windowed mode and 64 does not, while at height 15 even 1000 cycles are not
    // enough.
    const Case cases[] = {
        {true, true, 20, 20, 1000, false},   {true, false, 20, 20, 1000, false}, {false, true, 0, 0, 0, true},
        {false, false, 16, 0, 0, true},      {false, false, 15, 16, 65, true},   {false, false, 15, 16, 64, false},
        {false, false, 15, 15, 1000, false}, {false, false, 0, 0, 0, false},
    };
    for (const Case& k : cases) {
        // B is the forbidding switch and A the forcing one; with both set, B wins.
        compiler.retry.B = k.forbid ? 1 : 0;
        compiler.retry.A = k.force ? 1 : 0;
        for (int32_t other : {0, 1000}) {
            EXPECT_EQ(model.UseWindowedMode(k.fetchCount, k.height, k.cycles, other, other), k.windowed)
                << k.forbid << k.force << " " << k.fetchCount << " " << k.height << " " << k.cycles;
        }
    }
}

TEST_F(MachineModelTest, UseWindowedModeDoesNotOverflowOnLargeHeights) {
    compiler.retry.A = compiler.retry.B = 0;
    // 4 x 0x40000000 is 2^32, which wraps to 0 in 32 bits. The comparison would then hold and
    // wrongly choose windowed mode, so the product has to be formed in a wider type or the test
    // rearranged.
    EXPECT_FALSE(model.UseWindowedMode(0, 0x40000000, 0x7fffffff, 0, 0)); // 4 x height exceeds every cycle count
}

TEST_F(MachineModelTest, DefaultAnswers) {
    EXPECT_EQ(model.FetchPhaseSize(), 8);
    EXPECT_EQ(model.FetchPhaseSizeWindowed(), 8);
    EXPECT_EQ(model.WindowSize(), 10000);
    EXPECT_EQ(model.DefaultLatency(), 1);
    // The qualified call runs the base class's version even if TestMachineModel overrides it; an
    // ordinary call could return the answer configured in the test model.
    EXPECT_EQ(model.MachineModel::GetSlotClass(MakeInst(IROp::ADD_V)), kSlotClassWholeGroup);
    EXPECT_FALSE(model.ReclassifyWhenReady());
    EXPECT_FALSE(model.HandlesIndexProjections());
    EXPECT_FALSE(model.ConstantsMayAlias());
    EXPECT_FALSE(model.ConstantBuffersEquivalent(0, 0));
    EXPECT_FALSE(model.HasClauseRoom(0));
    EXPECT_FALSE(model.IsClauseEmpty());
    EXPECT_FALSE(model.MachineModel::IsGroupFull());
    EXPECT_EQ(model.GetDotKind(MakeInst(IROp::DOT4_V)), 0);

    // The out-arguments of refused questions are left alone.
    GroupVacancy vacancy;
    // The values 7, 42 and 9 used here are arbitrary non-defaults, so a refused question that
    // still wrote its result would be noticed.
    vacancy.transFree = 7;
    EXPECT_FALSE(model.GetGroupVacancy(&vacancy));
    EXPECT_EQ(vacancy.transFree, 7);
    int32_t latency = 42;
    EXPECT_FALSE(model.GetEdgeLatency(MakeInst(IROp::ADD_V), MakeInst(IROp::ADD_V), 1, &latency));
    EXPECT_EQ(latency, 42);
    int32_t component = 9, channel = 9;
    EXPECT_EQ(model.ExpandDot(MakeInst(IROp::DOT4_V), &component, &channel), nullptr);
    EXPECT_EQ(component, 9);
    EXPECT_EQ(channel, 9);
    uint32_t swizzles[4] = {1, 2, 3, 4};
    int32_t count = 3;
    // Unlike the questions above, this one does write its out-argument: count drops from 3 to 0,
    // so a caller looping over the pieces finds none.
    model.SplitSwizzle(MakeInst(IROp::ADD_V), 1, swizzles, &count, 0);
    EXPECT_EQ(count, 0);

    SchedNode* n = NodeOfClass(kSlotClassFirstUnit, false);
    EXPECT_EQ(model.TryPackIntoGroup(n, nullptr, 3), nullptr);
    EXPECT_FALSE(model.TryPlaceInChannel(n, 1));
    EXPECT_FALSE(model.TrySwitchUnit(n, 1, nullptr));
    EXPECT_FALSE(model.IsFlexible(n));
    EXPECT_FALSE(model.MachineModel::CanUseEitherUnit(n->inst));
}

TEST_F(MachineModelTest, CloseGroupEmptiesTheGroupThroughTheModelsReset) {
    model.AddInst(MakeInst(IROp::ADD_V));
    EXPECT_FALSE(model.IsGroupEmpty());
    // The count is read first and compared as a difference, so resets that happened earlier do not
    // matter.
    const uint32_t before = model.resets;
    model.CloseGroup();
    // One more reset shows that closing goes through the model's own reset, which is what lets a
    // derived model clear its private group state, such as the list checked next.
    EXPECT_EQ(model.resets, before + 1);
    EXPECT_TRUE(model.group.empty());
    EXPECT_TRUE(model.IsGroupEmpty());
}

TEST_F(MachineModelTest, WritesPositionIsThePositionOutputTypes) {
    // The opcode is the same in both loops, so the destination's register type alone decides the
    // answer.
    for (const char* name : {"EP", "ES", "CLD", "CUD"})
        EXPECT_TRUE(model.WritesPosition(MakeInst(IROp::EXPORT_V, RegTypeNamed(name)))) << name;
    for (const char* name : {"R", "EC", "EZ", "K"})
        EXPECT_FALSE(model.WritesPosition(MakeInst(IROp::EXPORT_V, RegTypeNamed(name)))) << name;
}

TEST_F(MachineModelTest, MakeMovaKeepsAnExistingLoadOrMakesARoundingOrFloorLoad) {
    IRInst* existing = MakeInst(IROp::MOVA_INT);
    existing->SetRoundingByte(0);
    // All three flags are true, yet the existing load comes back with its opcode and rounding byte
    // untouched: the flags matter only when a new load has to be made.
    EXPECT_EQ(model.MakeMova(existing, true, true, true), existing);
    EXPECT_EQ(existing->Opcode(), Op(IROp::MOVA_INT));
    EXPECT_EQ(existing->RoundingByte(), 0u); // the base leaves it as it was

    // The last two arguments change together here and the expectations stay the same, so in the
    // base model only the second argument selects between rounding and floor.
    for (bool integer : {false, true}) {
        IRInst* round = model.MakeMova(nullptr, true, integer, integer);
        ASSERT_NE(round, nullptr);
        EXPECT_EQ(round->Opcode(), Op(IROp::MOVA_RND_V));
        EXPECT_EQ(round->RoundingByte(), 1u);
        EXPECT_EQ(ArenaOf(round), compiler.irArena);
        IRInst* floor = model.MakeMova(nullptr, false, integer, integer);
        EXPECT_EQ(floor->Opcode(), Op(IROp::MOVA_FLR_V));
        EXPECT_EQ(floor->RoundingByte(), 0u);
        // Each call makes a separate instruction with its own id instead of sharing one load.
        EXPECT_NE(round->Id(), floor->Id());
    }
}

// With the base answers no other buffer's lock is equivalent and, on a chip
// without 32-wide lines, a line never grows: a read outside the held lines
// takes the first free lock.
TEST_F(MachineModelTest, ConstantCacheLocksWithTheBaseAnswers) {
    // An id of -1 marks a free lock. Lock 0 already holds buffer 7 from 0 with size 16, that is
    // indices 0 to 15, and the three arrays carry their state from one call to the next.
    int32_t ids[3] = {7, -1, -1}, starts[3] = {0, 0, 0}, sizes[3] = {16, 0, 0};
    EXPECT_TRUE(model.CheckConstantCacheLock(7, 15, 3, ids, starts, sizes));
    EXPECT_EQ(ids[1], -1);
    // Index 16 is just past the held line. Lock 0 keeps its size of 16 and the next free lock
    // takes buffer 7 from 16.
    EXPECT_TRUE(model.CheckConstantCacheLock(7, 16, 3, ids, starts, sizes));
    EXPECT_EQ(sizes[0], 16);
    EXPECT_EQ(ids[1], 7);
    EXPECT_EQ(starts[1], 16);
    EXPECT_EQ(sizes[1], 16);
    // The start is rounded down to a multiple of the line size, so index 3 locks from 0.
    EXPECT_TRUE(model.CheckConstantCacheLock(2, 3, 3, ids, starts, sizes));
    EXPECT_EQ(ids[2], 2);
    EXPECT_EQ(starts[2], 0);
    // All three locks are now held by other buffers, so a read from a fourth cannot be served and
    // is refused.
    EXPECT_FALSE(model.CheckConstantCacheLock(9, 3, 3, ids, starts, sizes));
    EXPECT_FALSE(model.CheckConstantCacheLock(9, 3, 0, ids, starts, sizes)); // no locks at all
}

} // namespace
} // namespace sc
