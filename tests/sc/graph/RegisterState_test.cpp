/*
 * Checks how the graph keeps track of registers: the free and allocatable sets, the ranges of the
 * register classes, and the tables that give a node its register and class. A test first picks a
 * layout, because the target's numbers must be set before the graph is built. Tests of the tables
 * then set compiler.tempCounter and call SetupTempTables(), which counts claimed registers and
 * temps as nodes. AllocateClassRegister, NewTempForRegister and NewTempNode add nodes behind
 * those, and GetAllocatedDestRegister reads the tables back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "GraphTestSupport.h"
#include "sc/core/BitSet.h"
#include "sc/core/FatalError.h"

namespace sc {
namespace {

using graph_test::FatalCodeOf;
using graph_test::GraphFixture;

// Unlike a fixture that builds in SetUp(), this one leaves building to the test, which calls one
// of the two layout methods first. Until then there is no graph to ask.
class RegisterState : public GraphFixture {
protected:
    // The vertex layout: 32 general registers, 20 extra ones from 32 on.
    void BuildVertexLayout() {
        target.gprs = 32;
        target.extra = 20;
        target.clauseTemps = 0;
        target.reserved = 0;
        target.classCount = 2;
        Build(kGraphKindVertex);
    }
    // The unified layout: general registers, an empty class, clause
    // temporaries, two reserved registers. 8 + 0 + 4 + 2 registers.
    void BuildUnifiedLayout() {
        target.gprs = 8;
        target.extra = 0;
        target.clauseTemps = 4;
        target.reserved = 2;
        Build();
    }
    // Makes an instruction with only a destination. The mask has one byte per channel and 1 means
    // not written, so the default of 0 writes all four channels and 0x01010101 writes none.
    IRInst* Dest(IROp op, uint32_t type, int32_t number, uint32_t mask = 0) {
        IRInst* i = IRInst::Create(op, &compiler);
        i->SetOperandRegister(0, number, type);
        i->SetDestSwizzleWord(mask);
        return i;
    }
};

TEST_F(RegisterState, FreeAndAllocatableSetsAreIndependent) {
    BuildUnifiedLayout();
    EXPECT_TRUE(graph->IsRegisterFree(5));
    EXPECT_TRUE(graph->IsRegisterAllocatable(5));
    // Claiming touches only the free set and reserving only the allocatable set, so register 5
    // stays allocatable and register 6 stays free. Claiming also marks the register state as
    // changed.
    graph->ClaimRegister(5);
    EXPECT_NE(graph->flags & kGraphRegisterStateChanged, 0u);
    graph->ReserveRegister(6);
    EXPECT_FALSE(graph->IsRegisterFree(5));
    EXPECT_TRUE(graph->IsRegisterAllocatable(5));
    EXPECT_TRUE(graph->IsRegisterFree(6));
    EXPECT_FALSE(graph->IsRegisterAllocatable(6));
    graph->ReleaseRegister(5);
    graph->UnreserveRegister(6);
    EXPECT_TRUE(graph->IsRegisterFree(5));
    EXPECT_TRUE(graph->IsRegisterAllocatable(6));
}

TEST_F(RegisterState, ClassRangesAndTheirUse) {
    BuildUnifiedLayout();
    // Ranges are half open and follow one another, so the empty class 1 starts and ends at 8. A
    // class number outside 0 to 3 gives an empty range at 0.
    const struct {
        int32_t c, start, end;
    } ranges[] = {{0, 0, 8}, {1, 8, 8}, {2, 8, 12}, {3, 12, 14}, {4, 0, 0}, {-1, 0, 0}};
    for (const auto& r : ranges) {
        EXPECT_EQ(graph->ClassStart(r.c), r.start) << r.c;
        EXPECT_EQ(graph->ClassEnd(r.c), r.end) << r.c;
    }
    // Every register free: nothing used anywhere, also in the empty class.
    EXPECT_EQ(graph->CountUsedRegisters(), 0);
    for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(graph->HighestUsedRegisterInClass(c), -1) << c;

    for (int32_t r : {1, 6, 9, 13}) graph->ClaimRegister(r);
    // The 32-bit set's bits past the 14 registers are not registers.
    graph->ClaimRegister(20);
    EXPECT_EQ(graph->CountUsedRegisters(), 4);
    // The highest register is counted from the start of its class: 9 is register 1 of class 2,
    // since 9 - 8 = 1, and 13 is register 1 of class 3. An unused class answers -1.
    const struct { int32_t c, used, highest; } use[] = {{0, 2, 6}, {1, 0, -1}, {2, 1, 1}, {3, 1, 1}};
    for (const auto& u : use) {
        EXPECT_EQ(graph->CountUsedRegistersInClass(u.c), u.used) << u.c;
        EXPECT_EQ(graph->HighestUsedRegisterInClass(u.c), u.highest) << u.c;
    }
}

TEST_F(RegisterState, DestinationClassesDuringAllocation) {
    BuildUnifiedLayout();
    // The flag makes the number a physical register, whose class follows from the ranges: 3 is in
    // class 0, 9 in class 2, 13 in class 3 and 14 in none. Without the flag the number is a temp
    // and the class depends on the type alone, so temp 40 is in class 0.
    auto fixed = [&](int32_t number) {
        IRInst* i = Dest(IROp::MOV_V, 0, number);
        i->SetFlagBit(kFlagGivenRegister);
        return i;
    };
    const struct {
        const char* what;
        IRInst* inst;
        int32_t cls;
    } cases[] = {
        {"temp", Dest(IROp::MOV_V, 0, 40), 0},         {"fixed general register", fixed(3), 0},
        {"fixed clause temporary", fixed(9), 2},       {"fixed reserved register", fixed(13), 3},
        {"fixed outside every class", fixed(14), -1},  {"Rt", Dest(IROp::MOV_V, 1, 2), 1},
        {"another type", Dest(IROp::MOV_V, 2, 2), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(graph->GetDestRegisterClass(c.inst), c.cls) << c.what;
    // Only the classes the target uses are searched.
    target.classCount = 1;
    EXPECT_EQ(graph->GetDestRegisterClass(fixed(9)), -1);
}

TEST_F(RegisterState, TempTablesCoverTheNodesWithRoomToGrow) {
    BuildUnifiedLayout(); // 14 physical registers
    // Nodes are claimed registers plus temps, such as 3 + 6 = 9. The capacities fit (nodes / 14 +
    // 2) x 14 with whole division: 9 gives 28 and 42 gives 70, so at least one full block of 14 is
    // spare.
    const struct {
        uint32_t temps;
        int32_t claimed, nodes, capacity;
    } cases[] = {{6, 3, 9, 28}, {40, 2, 42, 70}, {0, 0, 0, 28}};
    for (const auto& c : cases) {
        // Frees what the row before claimed, so that usedRegisterCount reflects this row alone.
        for (int32_t r = 0; r < 14; ++r) graph->ReleaseRegister(r);
        for (int32_t r = 0; r < c.claimed; ++r) graph->ClaimRegister(r);
        compiler.tempCounter = c.temps;
        graph->SetupTempTables();
        EXPECT_EQ(graph->tempCount, static_cast<int32_t>(c.temps));
        EXPECT_EQ(graph->usedRegisterCount, c.claimed);
        EXPECT_EQ(graph->nodeCount, c.nodes);
        ASSERT_EQ(graph->tableCapacity, c.capacity) << c.temps;
        // The whole capacity is checked, not just the nodes in use, because nodes added later rely
        // on finding -1 there.
        for (int32_t i = 0; i < c.capacity; ++i) {
            EXPECT_EQ(graph->nodeRegister[i], -1);
            EXPECT_EQ(graph->nodeClass[i], -1);
            EXPECT_EQ(graph->registerIndex[i], -1);
        }
    }
}

TEST_F(RegisterState, ClassOneOfTheVertexLayoutStartsAtThirtyTwo) {
    BuildVertexLayout();
    // The result is a node, not a register; the register is looked up through nodeRegister. The
    // call also claims it, so the next one gets 33.
    const int32_t temp = graph->AllocateClassRegister(1);
    EXPECT_EQ(graph->nodeRegister[temp], 32);
    EXPECT_EQ(graph->nodeClass[temp], 1);
    EXPECT_FALSE(graph->IsRegisterFree(32));
    EXPECT_EQ(graph->nodeRegister[graph->AllocateClassRegister(1)], 33);
}

TEST_F(RegisterState, ClassRegistersNeedNotBePacked) {
    BuildUnifiedLayout();
    graph->SetupTempTables();
    // Class 0 uses 0 and 2: the count says two, register 2 is taken, 1 is free.
    graph->ClaimRegister(0);
    graph->ClaimRegister(2);
    // Taking the number of used registers as the next free one would give 2, which is taken. The
    // search has to find the gap at 1 instead.
    const int32_t a = graph->AllocateClassRegister(0);
    EXPECT_EQ(graph->nodeRegister[a], 1);
    EXPECT_EQ(graph->nodeClass[a], 0);
    // Now 0-2 are used and 3 follows them.
    const int32_t b = graph->AllocateClassRegister(0);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(graph->nodeRegister[b], 3);
    // Clause temporaries count from their own start.
    EXPECT_EQ(graph->nodeRegister[graph->AllocateClassRegister(2)], 8);
}

TEST_F(RegisterState, AFullClassIsFatalErrorThree) {
    BuildUnifiedLayout();
    // Registers 12 and 13 are all of class 3, so it is full. Class 1 is empty in this layout and
    // class 7 does not exist; they end in the same error.
    for (int32_t r = 12; r < 14; ++r) graph->ClaimRegister(r);
    EXPECT_EQ(FatalCodeOf([&] { graph->AllocateClassRegister(3); }), kErrorRegisterAllocation);
    EXPECT_EQ(FatalCodeOf([&] { graph->AllocateClassRegister(1); }), kErrorRegisterAllocation); // empty
    EXPECT_EQ(FatalCodeOf([&] { graph->AllocateClassRegister(7); }), kErrorRegisterAllocation);
}

TEST_F(RegisterState, RecordedTempsGrowTheTablesByTheRegisterCount) {
    BuildUnifiedLayout(); // 14 registers
    // Before the tables exist the first temp makes them.
    const int32_t first = graph->NewTempForRegister(5);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(graph->tableCapacity, 14);
    EXPECT_TRUE(graph->IsRegisterFree(5)); // recorded, not claimed
    // Fills the 14 entries exactly. The next temp, node 14, forces the tables to grow by another
    // 14; older entries are kept and new ones start at -1. The recorded class is 0 even for
    // register 13, which lies in class 3.
    for (int32_t i = 1; i < 14; ++i) EXPECT_EQ(graph->NewTempForRegister(i), i);
    EXPECT_EQ(graph->tableCapacity, 14);
    EXPECT_EQ(graph->NewTempForRegister(7), 14);
    EXPECT_EQ(graph->tableCapacity, 28);
    EXPECT_EQ(graph->nodeRegister[0], 5);
    EXPECT_EQ(graph->nodeClass[13], 0);
    EXPECT_EQ(graph->nodeRegister[15], -1);

    // After the set-up, recorded temps come behind every node.
    compiler.tempCounter = 20;
    // Nothing is claimed, so the set-up counts 20 nodes, 0 to 19, and the next temp is 20.
    graph->SetupTempTables();
    EXPECT_EQ(graph->NewTempForRegister(4), 20);
}

TEST_F(RegisterState, TempNodesMadeDuringAllocation) {
    BuildUnifiedLayout();
    graph->ClaimRegister(0);
    compiler.tempCounter = 10;
    graph->SetupTempTables(); // 11 nodes, capacity 28
    const int32_t node = graph->NewTempNode();
    EXPECT_EQ(node, 1 + 10);
    EXPECT_EQ(compiler.tempCounter, 11u);
    EXPECT_EQ(graph->nodeCount, 12);
    EXPECT_EQ(graph->tempCount, 11);
    EXPECT_EQ(graph->nodeClass[node], 0);
    // A node's number is claimed registers plus the temp counter, here 1 + 27 = 28. That is the
    // first index past the capacity of 28, so the tables grow, this time by ten times the 14
    // registers.
    compiler.tempCounter = 27;
    EXPECT_EQ(graph->NewTempNode(), 28);
    EXPECT_EQ(graph->tableCapacity, 28 + 140);
}

TEST_F(RegisterState, AllocatedDestinationRegisters) {
    BuildUnifiedLayout();
    compiler.tempCounter = 20;
    graph->SetupTempTables();
    // Nodes 4 and 9 get registers that differ from their own numbers, so a result shows whether
    // the table was read or the number was passed through.
    graph->nodeRegister[4] = 7;
    graph->nodeRegister[9] = 2;
    auto with = [](IRInst* i, uint32_t bit) {
        i->SetFlagBit(bit);
        return i;
    };
    // The flag on the graph decides what a number means. A fixed 9 is register 9 before
    // allocation, but node 9 afterwards, which holds register 2. Undefined values and writes
    // without a channel answer 0 after allocation, even where the node has a register. Types
    // outside the general registers, and fixed outputs, keep their number.
    const struct {
        const char* what;
        IRInst* inst;
        bool allocated; // graph flag 0x400
        int32_t reg;
    } cases[] = {
        {"K constant", Dest(IROp::MOV_V, 13, 5, 0x01010101), false, 5},
        {"IR_UNDEFINED", Dest(IROp::IR_UNDEFINED, 0, 4), true, 0},
        {"writes nothing", Dest(IROp::MOV_V, 0, 4, 0x01010101), true, 0},
        {"Vx", Dest(IROp::MOV_V, 60, 3), true, 3},
        {"temp before allocation", Dest(IROp::MOV_V, 0, 4), false, 7},
        {"temp after allocation", Dest(IROp::MOV_V, 0, 4), true, 7},
        {"fixed register before allocation", with(Dest(IROp::MOV_V, 0, 9), kFlagGivenRegister), false, 9},
        {"fixed register after allocation", with(Dest(IROp::MOV_V, 0, 9), kFlagGivenRegister), true, 2},
        {"fixed output", with(Dest(IROp::MOV_V, 0, 4), kFlagFixedOutput), true, 4},
        {"not a general-register value", Dest(IROp::MOV_V, 2, 4), true, 4},
        {"node past the tables", Dest(IROp::MOV_V, 0, 500), true, -1},
        {"negative node", Dest(IROp::MOV_V, 0, -1), true, -1},
        {"Rt temp after allocation", Dest(IROp::MOV_V, 1, 4), true, 7},
        {"IR_UNDEFINED with a node", Dest(IROp::IR_UNDEFINED, 0, 9), true, 0},
    };
    for (const auto& c : cases) {
        // Sets or clears just the one bit, since rows for before and after allocation are mixed
        // and the rest of the flags must survive.
        graph->flags = c.allocated ? (graph->flags | kGraphTempsAllocated) : (graph->flags & ~kGraphTempsAllocated);
        EXPECT_EQ(graph->GetAllocatedDestRegister(c.inst), c.reg) << c.what;
        EXPECT_EQ(graph->GetAllocatedDestRegisterAlias(c.inst), c.reg) << c.what;
    }

    // The table bounds: the last entry answers, the one past it has no register.
    graph->flags |= kGraphTempsAllocated;
    const int32_t last = graph->tableCapacity - 1;
    graph->nodeRegister[last] = 6;
    EXPECT_EQ(graph->GetAllocatedDestRegister(Dest(IROp::MOV_V, 0, last)), 6);
    EXPECT_EQ(graph->GetAllocatedDestRegister(Dest(IROp::MOV_V, 0, last + 1)), -1);
    // Without tables no temp has a register, allocated or not.
    graph->nodeRegister = nullptr;
    EXPECT_EQ(graph->GetAllocatedDestRegister(Dest(IROp::MOV_V, 0, 4)), -1);
    graph->flags &= ~kGraphTempsAllocated;
    EXPECT_EQ(graph->GetAllocatedDestRegister(Dest(IROp::MOV_V, 0, 4)), -1);
}

TEST_F(RegisterState, DestroyReleasesTheTempTables) {
    BuildUnifiedLayout();
    graph->SetupTempTables();
    graph->Destroy();
    EXPECT_EQ(graph->nodeRegister, nullptr);
    EXPECT_EQ(graph->nodeClass, nullptr);
    EXPECT_EQ(graph->registerIndex, nullptr);
    EXPECT_EQ(graph->tableCapacity, 0);
    // Leaves the fixture without a pointer to the graph that was just destroyed.
    graph = nullptr;
}

} // namespace
} // namespace sc
