// Colouring and spill choice on graphs laid out by hand over the CFG's
// temp tables (node n = temp n: no physical register is in use).

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "AllocTestSupport.h"
#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/FatalError.h"
#include "sc/core/GrowArray.h"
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

// Stuck at K = 1, the first raise queues the leaves 1, 2 and 3 of the star
// around 0 (degree 1) in node order; they and 0 are simplified. Stuck again,
// the second raise passes over those nodes and queues the clique 4..7
// (degree 3) in node order, so 4 is popped first and coloured first.
TEST_F(ColouringTest, EachRaiseOfKQueuesTheSmallestWaitingDegreeInNodeOrder) {
    Temps(8);
    for (uint32_t leaf : {1u, 2u, 3u}) ig->AddInterference(0, leaf);
    for (uint32_t a = 4; a < 8; ++a)
        for (uint32_t b = a + 1; b < 8; ++b) ig->AddInterference(a, b);
    EXPECT_FALSE(ig->Colour(false));
    const std::vector<int32_t> expected = {1, 0, 0, 0, 0, 1, 2, 3};
    for (uint32_t n = 0; n < 8; ++n) EXPECT_EQ(Reg(n), expected[n]) << n;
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

// ---- A register group's doubled neighbour list. ----

// Graphs of a pool of neighbours (some merged into others, in chains), a
// group head whose list names pool nodes as appended (repeats and merged
// nodes among them) and the head's members behind it. Each reader of the
// head's list after the group's merge is checked against the list written
// out: the head's entries, doubled once per member with the appended copy
// mapped through the parent array.
class DoubledListTest : public ColouringTest {
protected:
    static constexpr uint32_t kPool = 10;
    static constexpr uint32_t kHead = kPool;

    // The graph of one case; returns the written-out list.
    std::vector<uint32_t> Build(uint32_t seed, uint32_t members, uint32_t length) {
        std::mt19937 rng(seed);
        Temps(static_cast<int32_t>(kHead + 1 + members));
        for (uint32_t i = 0; i < ig->NodeCount(); ++i) graph->nodeClass[i] = static_cast<int32_t>(rng() % 2);
        for (uint32_t i = 1; i < kPool; ++i)
            if (rng() % 5 < 3) ig->parents[i] = rng() % i;
        std::vector<uint32_t> list;
        for (uint32_t e = 0; e < length; ++e) {
            list.push_back(rng() % kPool);
            ig->AppendNeighbourEntry(ig->NodeAt(kHead), list.back());
        }
        auto* group = ArenaNew<AllocationGroup>(compiler.phaseArena);
        group->count = static_cast<int32_t>(members + 1);
        for (uint32_t k = 0; k <= members; ++k) group->nodes[k] = kHead + k;
        GrowArray* groups = GrowArray::Create(compiler.phaseArena);
        groups->PushBackPtr(group);
        ig->MergeRegisterGroups(groups);
        for (uint32_t k = 0; k < members; ++k) {
            const size_t n = list.size();
            for (size_t e = 0; e < n; ++e) list.push_back(ig->parents[list[e]]);
        }
        return list;
    }
    // The entries stored in the head's list.
    std::vector<uint32_t> Stored() const {
        const InterferenceGraph::Node* node = ig->NodeAt(kHead);
        return std::vector<uint32_t>(node->neighbours, node->neighbours + node->neighbourCount);
    }
};

struct DoubledCase {
    uint32_t members, length;
};
// One, three and fifteen doublings; one entry, a few, more than a chunk.
const DoubledCase kDoubledCases[] = {{1, 5}, {3, 1}, {3, 9}, {4, 12}, {15, 3}, {15, 8}};

TEST_F(DoubledListTest, CountsAndLengthAreThoseOfTheWrittenOutList) {
    for (const DoubledCase& dc : kDoubledCases)
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            const std::vector<uint32_t> list = Build(seed, dc.members, dc.length);
            const InterferenceGraph::Node* head = ig->NodeAt(kHead);
            ASSERT_EQ(head->NeighbourEntries(), static_cast<int64_t>(list.size()));
            std::mt19937 rng(seed * 7);
            std::vector<int32_t> table(ig->NodeCount());
            for (int32_t& t : table) t = static_cast<int32_t>(rng() % 3);
            const int32_t* tables[] = {graph->nodeClass, table.data()};
            for (const int32_t* colours : tables) {
                std::vector<int32_t> perColour(3);
                for (uint32_t e : list) ++perColour[static_cast<size_t>(colours[ig->parents[e]])];
                for (uint32_t n = 0; n < ig->NodeCount(); ++n)
                    ASSERT_EQ(ig->CountNeighboursWithColour(head, n, colours),
                              perColour[static_cast<size_t>(colours[n])])
                        << "members " << dc.members << " seed " << seed << " n " << n;
            }
            // Spill cost per entry of the written-out list.
            ig->NodeAt(kHead)->spillCost = 1000000;
            ig->ComputeSpillCosts();
            EXPECT_EQ(head->spillCost, static_cast<int32_t>(1000000 / static_cast<int64_t>(list.size())));
            // A writer gets the plain list it stands for.
            ig->ExpandNeighbours(ig->NodeAt(kHead));
            EXPECT_EQ(head->doublings, 0);
            EXPECT_EQ(Stored(), list) << "members " << dc.members << " seed " << seed;
            ig->Destroy();
        }
}

TEST_F(DoubledListTest, SimplifyLowersDegreesAndQueuesInTheWrittenOutListsOrder) {
    for (const DoubledCase& dc : kDoubledCases)
        for (uint32_t seed = 1; seed <= 8; ++seed)
            for (int32_t k : {1, 2, 4, 40}) {
                const std::vector<uint32_t> list = Build(seed, dc.members, dc.length);
                std::mt19937 rng(seed * 31 + static_cast<uint32_t>(k));
                const int32_t c = static_cast<int32_t>(rng() % 2);
                // Degrees around the point where a neighbour reaches k - 1:
                // queued early, late, at its last entry, or never.
                std::vector<int64_t> entries(ig->NodeCount());
                for (uint32_t e : list) ++entries[e];
                std::vector<int32_t> degree(ig->NodeCount());
                for (uint32_t n = 0; n < ig->NodeCount(); ++n) {
                    const int64_t span = entries[n] + k + 1;
                    degree[n] = rng() % 6 == 0 ? 0 : static_cast<int32_t>(static_cast<int64_t>(rng()) % span);
                    ig->NodeAt(n)->workingDegree = degree[n];
                }
                ig->NodeAt(kHead)->workingDegree = 0;
                degree[kHead] = 0;
                std::vector<uint32_t> wantQueued;
                for (uint32_t x : list) {
                    if (degree[x] <= 0 || graph->nodeClass[x] != c) continue;
                    if (--degree[x] == k - 1) wantQueued.push_back(x);
                }
                GrowArray* low = GrowArray::Create(compiler.phaseArena);
                ig->RemoveFromNeighbours(kHead, low, k, c);
                std::vector<uint32_t> queued;
                for (uint32_t i = 0; i < low->Size(); ++i) queued.push_back(static_cast<uint32_t>(low->Get(i)));
                EXPECT_EQ(queued, wantQueued) << "members " << dc.members << " seed " << seed << " k " << k;
                for (uint32_t n = 0; n < ig->NodeCount(); ++n)
                    ASSERT_EQ(ig->NodeAt(n)->workingDegree, degree[n])
                        << "members " << dc.members << " seed " << seed << " k " << k << " n " << n;
                ig->Destroy();
            }
}

TEST_F(DoubledListTest, ColouringGivesTheSameRegistersAsOnTheWrittenOutList) {
    target.gprs = 24;
    Rebuild();
    for (uint32_t members : {1u, 2u, 4u})
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            std::vector<int32_t> regs[2];
            uint32_t codes[2] = {};
            for (int written = 0; written < 2; ++written) {
                Build(seed, members, 4 + seed % 9);
                // The pool's own lists: a random symmetric part.
                std::mt19937 rng(seed);
                for (uint32_t a = 0; a < kPool; ++a)
                    for (uint32_t b = a + 1; b < kPool; ++b)
                        if (rng() % 3 == 0) ig->AddInterference(a, b);
                for (uint32_t n = 0; n < ig->NodeCount(); ++n) graph->nodeClass[n] = 0;
                if (written == 1) ig->ExpandNeighbours(ig->NodeAt(kHead));
                codes[written] = Fatal(false);
                for (uint32_t n = 0; n < ig->NodeCount(); ++n) regs[written].push_back(Reg(n));
                for (int32_t r = 0; r < 24; ++r) graph->ReleaseRegister(r);
                ig->Destroy();
            }
            EXPECT_EQ(codes[0], codes[1]) << "members " << members << " seed " << seed;
            EXPECT_EQ(regs[0], regs[1]) << "members " << members << " seed " << seed;
        }
}

TEST_F(DoubledListTest, AWideNodeAvoidsColoursReachedOnlyThroughItsMappedCopy) {
    target.gprs = 8;
    Rebuild();
    // Five mutually interfering roots 0..4, each at the end of a chain
    // leaf 10 + r -> 5 + r -> r. The head (15, member 16) names the leaves:
    // read through the parent array its own entries reach only the chains'
    // middles, which hold no register; its mapped copy reaches the roots.
    // The roots' repeated entries keep their degrees above the head's, so
    // the head is simplified first and coloured last.
    Temps(17);
    for (uint32_t r = 0; r < 5; ++r) {
        ig->parents[5 + r] = r;
        ig->parents[10 + r] = 5 + r;
        ig->AppendNeighbourEntry(ig->NodeAt(15), 10 + r);
        for (uint32_t o = 0; o < 5; ++o) {
            if (o == r) continue;
            if (o > r) ig->AddInterference(r, o);
            for (int repeat = 0; repeat < 5; ++repeat) ig->AppendNeighbourEntry(ig->NodeAt(r), o);
        }
    }
    auto* group = ArenaNew<AllocationGroup>(compiler.phaseArena);
    group->count = 2;
    group->nodes[0] = 15;
    group->nodes[1] = 16;
    GrowArray* groups = GrowArray::Create(compiler.phaseArena);
    groups->PushBackPtr(group);
    ig->MergeRegisterGroups(groups);
    EXPECT_FALSE(ig->Colour(false));
    std::vector<bool> taken(8);
    for (uint32_t r = 0; r < 5; ++r) taken[static_cast<size_t>(Reg(r))] = true;
    EXPECT_EQ(taken, std::vector<bool>({true, true, true, true, true, false, false, false}));
    EXPECT_EQ(Reg(15), 5);
    EXPECT_EQ(Reg(16), 6);
}

TEST_F(DoubledListTest, AListThatWouldPassInt32IsRefusedAndOneBelowIsNeverWrittenOut) {
    struct Case {
        uint32_t length;
        uint32_t code;
    };
    // The head in a group of sixteen and again alone: thirty doublings.
    for (const Case& c : {Case{1, 0}, Case{2, kErrorOutOfMemory}}) {
        Temps(static_cast<int32_t>(kHead + 16));
        for (uint32_t e = 0; e < c.length; ++e) ig->AppendNeighbourEntry(ig->NodeAt(kHead), e);
        auto* wide = ArenaNew<AllocationGroup>(compiler.phaseArena);
        wide->count = 16;
        for (uint32_t k = 0; k < 16; ++k) wide->nodes[k] = kHead + k;
        auto* alone = ArenaNew<AllocationGroup>(compiler.phaseArena);
        alone->count = 1;
        alone->nodes[0] = kHead;
        GrowArray* groups = GrowArray::Create(compiler.phaseArena);
        groups->PushBackPtr(wide);
        groups->PushBackPtr(alone);
        uint32_t code = 0;
        try {
            ig->MergeRegisterGroups(groups);
        } catch (const FatalError& e) {
            code = e.code;
        }
        EXPECT_EQ(code, c.code) << c.length;
        if (code == 0) {
            EXPECT_EQ(ig->NodeAt(kHead)->NeighbourEntries(), int64_t{1} << 30);
            EXPECT_EQ(ig->CountNeighboursWithColour(ig->NodeAt(kHead), 0, graph->nodeClass), 1 << 30);
        }
        ig->Destroy();
    }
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
