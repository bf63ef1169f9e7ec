// Colouring and spill choice on graphs laid out by hand over the CFG's
// temp tables (node n = temp n: no physical register is in use).

#include <gtest/gtest.h>

#include "AllocTestSupport.h"
#include "sc/core/BitSet.h"
#include "sc/core/FatalError.h"
#include "sc/sched/InterferenceGraph.h"

namespace sc {
namespace {

using alloc_test::AllocFixture;
using alloc_test::kXyzw;

class ColouringTest : public AllocFixture {
protected:
    // A graph of n class-0 temps.
    InterferenceGraph* Temps(int32_t n) {
        compiler.tempCounter = static_cast<uint32_t>(n);
        graph->SetupTempTables();
        ig = InterferenceGraph::Create(graph, &compiler, graph->usedRegisterCount, graph->nodeCount);
        graph->interference = ig;
        for (int32_t i = 0; i < n; ++i) graph->nodeClass[i] = 0;
        return ig;
    }
    int32_t Reg(uint32_t n) const { return graph->nodeRegister[n]; }
    bool Claimed(int32_t r) const { return !graph->IsRegisterFree(r); }
    uint32_t Fatal(bool afterSpill) {
        try {
            ig->Colour(afterSpill);
        } catch (const FatalError& e) {
            return e.code;
        }
        return 0;
    }

    InterferenceGraph* ig = nullptr;
};

TEST_F(ColouringTest, AClassWithoutMembersGetsNothingAndClaimsNothing) {
    target.classes = 2;
    target.extra = 2; // class 1: registers 4 and 5
    Rebuild();
    Temps(2);
    ig->AddInterference(0, 1);
    EXPECT_FALSE(ig->Colour(false));
    EXPECT_EQ(Reg(0), 0);
    EXPECT_EQ(Reg(1), 1);
    EXPECT_TRUE(Claimed(0));
    EXPECT_TRUE(Claimed(1));
    for (int32_t r = 2; r < 6; ++r) EXPECT_FALSE(Claimed(r)) << r;
}

TEST_F(ColouringTest, AMovePartnerColouredFirstLendsItsColour) {
    struct Case {
        bool partner;
        int32_t expected;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 1}}) {
        // Node 2 is simplified first and coloured after node 1, so it
        // takes colour 1; node 0 interferes with nothing.
        Temps(3);
        ig->AddInterference(1, 2);
        if (c.partner) ig->AddMovePartner(0, 2);
        EXPECT_FALSE(ig->Colour(false));
        EXPECT_EQ(Reg(1), 0);
        EXPECT_EQ(Reg(2), 1);
        EXPECT_EQ(Reg(0), c.expected) << "partner " << c.partner;
        for (int32_t r = 0; r < 4; ++r) graph->ReleaseRegister(r);
    }
}

TEST_F(ColouringTest, APartnersColourThatANeighbourHoldsIsNotTaken) {
    Temps(3);
    ig->AddInterference(1, 2);
    ig->AddInterference(0, 2);
    ig->AddMovePartner(0, 2);
    EXPECT_FALSE(ig->Colour(false));
    EXPECT_NE(Reg(0), Reg(2));
}

TEST_F(ColouringTest, AWideNodeTakesTheFirstRunOfFreeColours) {
    target.gprs = 8;
    Rebuild();
    // Colours 0, 1, 2 and 4 are not allocatable: 3 is the lowest free one,
    // but only 5 and 6 hold a run of two.
    for (int32_t r : {0, 1, 2, 4}) graph->ReserveRegister(r);
    Temps(2);
    ig->NodeAt(0)->width = 2;
    ig->NodeAt(1)->width = 0;
    ig->NodeAt(1)->groupHead = 0;
    EXPECT_FALSE(ig->Colour(false));
    EXPECT_EQ(Reg(0), 5);
    EXPECT_EQ(Reg(1), 6);
    EXPECT_TRUE(Claimed(5));
    EXPECT_TRUE(Claimed(6));
    EXPECT_FALSE(Claimed(3));
}

TEST_F(ColouringTest, FiveMutuallyInterferingTempsDoNotFitFourRegistersWithoutSpilling) {
    Temps(5);
    for (uint32_t a = 0; a < 5; ++a)
        for (uint32_t b = a + 1; b < 5; ++b) ig->AddInterference(a, b);
    EXPECT_EQ(Fatal(false), kErrorRegisterAllocation);
}

TEST_F(ColouringTest, AnUncolouredNodeIsSpilledUnlessItMayNotBeSpilledAgain) {
    target.spills = true;
    struct Case {
        uint8_t noRespill, rematerialisable;
        bool spilled;
    };
    for (const Case& c : {Case{0, 0, true}, Case{1, 0, false}, Case{1, 1, true}}) {
        Temps(5);
        for (uint32_t a = 0; a < 5; ++a)
            for (uint32_t b = a + 1; b < 5; ++b) ig->AddInterference(a, b);
        // Simplified from the back, coloured from the front: node 4 is
        // the one left without a colour.
        ig->NodeAt(4)->noRespill = c.noRespill;
        ig->NodeAt(4)->rematerialisable = c.rematerialisable;
        EXPECT_TRUE(ig->Colour(false));
        for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(Reg(n), static_cast<int32_t>(n));
        EXPECT_EQ(Reg(4), -1);
        EXPECT_EQ(ig->IsSpilled(4), c.spilled) << int(c.noRespill) << int(c.rematerialisable);
        for (int32_t r = 0; r < 4; ++r) graph->ReleaseRegister(r);
    }
}

TEST_F(ColouringTest, AfterASpillTheCheapestPerDegreeIsColouredLast) {
    struct Case {
        int32_t costA;
        int32_t regA, regB;
    };
    // A has ten neighbours, B two (A and one more). At equal costs A's
    // ratio is lower, so A is pushed first and coloured after B.
    for (const Case& c : {Case{100, 1, 0}, Case{1000, 0, 1}}) {
        Temps(12);
        const uint32_t a = 0, b = 1;
        ig->AddInterference(a, b);
        for (uint32_t leaf = 2; leaf < 11; ++leaf) ig->AddInterference(a, leaf);
        ig->AddInterference(b, 11);
        ig->NodeAt(a)->spillCost = c.costA;
        ig->NodeAt(b)->spillCost = 100;
        EXPECT_FALSE(ig->Colour(true));
        EXPECT_EQ(Reg(a), c.regA) << c.costA;
        EXPECT_EQ(Reg(b), c.regB) << c.costA;
        for (int32_t r = 0; r < 4; ++r) graph->ReleaseRegister(r);
    }
}

TEST_F(ColouringTest, CoalescedNodesShareTheirRepresentativesRegister) {
    Temps(4);
    ig->AddInterference(0, 1);
    ig->AddInterference(2, 3);
    ASSERT_TRUE(ig->TryCoalesce(1, 3));
    EXPECT_FALSE(ig->Colour(false));
    EXPECT_EQ(Reg(3), Reg(1));
    EXPECT_NE(Reg(1), Reg(0));
    EXPECT_NE(Reg(3), Reg(2));
    EXPECT_EQ(graph->nextTempIndex, 4);
}

TEST_F(ColouringTest, PhysicalNodesKeepTheirRegistersAndClassesTheirBases) {
    target.classes = 2;
    target.extra = 2;
    Rebuild();
    // Register 5 (class 1) holds a fixed value: physical node 0.
    graph->ClaimRegister(5);
    compiler.tempCounter = 2;
    graph->SetupTempTables();
    ig = InterferenceGraph::Create(graph, &compiler, graph->usedRegisterCount, graph->nodeCount);
    ASSERT_EQ(ig->physicalNodeCount, 1);
    graph->nodeClass[0] = 1;
    graph->nodeRegister[0] = 5;
    ig->fixedPerClass[1] = 1;
    graph->nodeClass[1] = 1; // a class-1 temp next to it
    graph->nodeClass[2] = 0;
    ig->AddInterference(0, 1);
    EXPECT_FALSE(ig->Colour(false));
    EXPECT_EQ(Reg(0), 5);
    EXPECT_EQ(Reg(1), 4);
    EXPECT_EQ(Reg(2), 0);
}

// ---- Spill costs. ----

class SpillCostTest : public ColouringTest {};

TEST_F(SpillCostTest, DefinitionsWeigh128TimesTheirLevelAndUsesTheirLevel) {
    Block* b = Body();
    b->level = 3;
    Block* later = graph->exit;
    later->level = 5;
    IRInst* d = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* u1 = p.Inst(b, IROp::ADD_V, 1, kXyzw, {{d}, {d}});
    p.Inst(later, IROp::MUL_V, 2, kXyzw, {{d}, {u1}});
    Temps(3);
    ig->AddInterference(0, 1);
    ig->AddInterference(0, 2);
    ig->ComputeSpillCosts();
    // d: 3 * 128 + 3 + 3 + 5 = 395 over two neighbours.
    EXPECT_EQ(ig->NodeAt(0)->spillCost, 395 / 2);
    // u1: 3 * 128 + 5, one neighbour: not divided.
    EXPECT_EQ(ig->NodeAt(1)->spillCost, 389);
    EXPECT_EQ(ig->NodeAt(2)->spillCost, 5 * 128);
}

TEST_F(SpillCostTest, FixedRegistersNoRespillNodesAndRecomputableValues) {
    Block* b = Body();
    b->level = 2;
    IRInst* fixed = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    fixed->SetFlagBit(kFlagGivenRegister);
    IRInst* input = p.Inst(b, IROp::IR_LOAD_INTERP, 1, kXyzw, {});
    input->SetFlagBit(kFlagGivenRegister);
    IRInst* cheap = p.Inst(b, IROp::ADD_V, 2, kXyzw, {});
    cheap->SetFlagBit(kFlagRematerialisable);
    p.Inst(b, IROp::ADD_V, 3, kXyzw, {{cheap}, {input}});
    Temps(4);
    ig->NodeAt(3)->noRespill = 1;
    ig->ComputeSpillCosts();
    EXPECT_EQ(ig->NodeAt(0)->spillCost, kNoSpill);
    EXPECT_EQ(ig->NodeAt(1)->spillCost, 2 * 128 + 2); // an input may be given away
    EXPECT_EQ(ig->NodeAt(2)->spillCost, 2);           // only its use
    EXPECT_EQ(ig->NodeAt(2)->rematerialisable, 1);
    EXPECT_EQ(ig->NodeAt(3)->spillCost, kNoSpill);
}

TEST_F(SpillCostTest, CostsSaturateAtTheSentinel) {
    Block* b = Body();
    b->level = 24;
    IRInst* d = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    for (int32_t k = 1; k <= 3; ++k) p.Inst(b, IROp::ADD_V, k, kXyzw, {{d}, {d}});
    Temps(4);
    ig->NodeAt(0)->spillCost = kNoSpill - 100; // close to the sentinel
    ig->NodeAt(1)->spillCost = kNoSpill - 3000;
    ig->ComputeSpillCosts();
    EXPECT_EQ(ig->NodeAt(0)->spillCost, kNoSpill);
    EXPECT_EQ(ig->NodeAt(1)->spillCost, kNoSpill);
}

} // namespace
} // namespace sc
