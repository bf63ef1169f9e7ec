#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/GrowArray.h"
#include "sc/sched/EdgeSet.h"
#include "sc/sched/InterferenceGraph.h"
#include "tests/sc/core/CoreTestSupport.h"

namespace sc {
namespace {

class GraphTestTarget : public test::TestTarget {
public:
    int32_t GetGprCount(Compiler*) override { return gprs; }
    void GetRegisterClassBases(int32_t out[4], Compiler*) override {
        for (int i = 0; i < 4; ++i) out[i] = bases[i];
    }
    int32_t gprs = 8;
    int32_t bases[4] = {0, -1, 8, 12};
};

class InterferenceGraphTest : public ::testing::Test {
protected:
    InterferenceGraphTest() : compiler(&test::TestAllocator::Alloc, &test::TestAllocator::Release, &alloc) {
        ResetOpInfoForTests();
        compiler.target = &target;
        compiler.CreateArenas();
    }
    ~InterferenceGraphTest() override { compiler.ReleaseArenas(); }

    InterferenceGraph* Make(int32_t nodes, int32_t physical = 0) {
        return InterferenceGraph::Create(nullptr, &compiler, physical, nodes);
    }

    // The raw entries of a node's list, in order.
    static std::vector<uint32_t> Entries(const InterferenceGraph* g, uint32_t n) {
        const InterferenceGraph::Node* node = g->NodeAt(n);
        if (node->neighbourCount == 0) return {};
        return std::vector<uint32_t>(node->neighbours, node->neighbours + node->neighbourCount);
    }
    // Merges one register group of the given members, the first its head.
    void MergeGroup(InterferenceGraph* g, std::initializer_list<uint32_t> members) {
        auto* group = ArenaNew<AllocationGroup>(compiler.phaseArena);
        group->count = 0;
        for (uint32_t m : members) group->nodes[group->count++] = m;
        GrowArray* groups = GrowArray::Create(compiler.phaseArena);
        groups->PushBackPtr(group);
        g->MergeRegisterGroups(groups);
    }
    uint64_t ClientBytes() const {
        uint64_t total = 0;
        for (uint32_t s : alloc.sizes) total += s;
        return total;
    }

    test::TestAllocator alloc;
    GraphTestTarget target;
    Compiler compiler;
};

using List = std::vector<uint32_t>;

TEST_F(InterferenceGraphTest, AGraphWithoutNodesHasNothingAndCanBeDestroyed) {
    InterferenceGraph* g = Make(0, 0);
    EXPECT_EQ(g->NodeCount(), 0u);
    EXPECT_EQ(g->nodes, nullptr);
    EXPECT_EQ(g->parents, nullptr);
    EXPECT_EQ(g->spilled, nullptr);
    EXPECT_EQ(g->edges.StorageBytes(), 0u);
    EXPECT_EQ(g->NodeAt(0), nullptr);
    EXPECT_FALSE(g->IsSpilled(0));
    g->Destroy();
}

TEST_F(InterferenceGraphTest, NewNodesAreTheirOwnRepresentativesOfWidthOne) {
    // The arena fills what it hands out in this build: every field must be
    // set whether the node came with the graph or was added to it.
    InterferenceGraph* g = Make(4, 2);
    EXPECT_EQ(g->physicalNodeCount, 2);
    g->AddNodes(2);
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const InterferenceGraph::Node* n = g->NodeAt(i);
        EXPECT_EQ(n->index, i);
        EXPECT_EQ(n->width, 1);
        EXPECT_EQ(n->groupHead, -1);
        EXPECT_EQ(n->neighbourCount, 0);
        EXPECT_EQ(n->neighbourCapacity, 0u);
        EXPECT_EQ(n->workingDegree, 0);
        EXPECT_EQ(n->neighbours, nullptr);
        EXPECT_EQ(n->movePartners, nullptr);
        EXPECT_EQ(n->forms, nullptr);
        EXPECT_EQ(n->spillCost, 0);
        EXPECT_EQ(n->doublings, 0);
        EXPECT_EQ(n->formCount, 0);
        EXPECT_EQ(n->noRespill, 0);
        EXPECT_EQ(n->rematerialisable, 0);
        EXPECT_EQ(n->MovePartnerCount(), 0u);
        EXPECT_EQ(g->parents[i], i);
        EXPECT_FALSE(g->IsSpilled(i));
    }
    for (int c = 0; c < 4; ++c) EXPECT_EQ(g->classBases[c], target.bases[c]);
    g->Destroy();
}

TEST_F(InterferenceGraphTest, AGraphWithNodesOfItsOwnAndAddedOnesIsDestroyedWhole) {
    // The graph's first nodes share one block, added ones are arena objects
    // of their own: Destroy must give back each kind its own way.
    InterferenceGraph* g = Make(3);
    g->AddNodes(2);
    g->AddInterference(0, 4);
    g->AddInterference(2, 3);
    g->AddMovePartner(0, 4);
    g->AddMovePartner(4, 0);
    g->AddMovePartner(3, 1);
    EXPECT_EQ(g->NodeAt(0)->MovePartnerCount(), 1u);
    EXPECT_EQ(g->NodeAt(4)->MovePartnerCount(), 1u);
    EXPECT_EQ(g->NodeAt(3)->MovePartnerCount(), 1u);
    EXPECT_EQ(g->NodeAt(4)->movePartners->PtrAt<InterferenceGraph::Node>(0), g->NodeAt(0));
    g->Destroy();
}

TEST_F(InterferenceGraphTest, SelfEdgesAreIgnoredAndEdgesAreRecordedOnce) {
    InterferenceGraph* g = Make(4);
    g->AddInterference(2, 2);
    EXPECT_FALSE(g->HasEdge(2, 2));
    EXPECT_EQ(g->NodeAt(2)->neighbourCount, 0);
    g->AddInterference(1, 3);
    g->AddInterference(3, 1);
    g->AddInterference(1, 3);
    EXPECT_TRUE(g->HasEdge(1, 3));
    EXPECT_TRUE(g->HasEdge(3, 1));
    EXPECT_FALSE(g->HasEdge(1, 2));
    EXPECT_EQ(Entries(g, 1), List({3}));
    EXPECT_EQ(Entries(g, 3), List({1}));
    EXPECT_EQ(g->edges.Count(), 1u);
    // The bit operations leave the lists alone.
    g->AddEdgeBit(0, 2);
    EXPECT_TRUE(g->HasEdge(2, 0));
    EXPECT_EQ(g->NodeAt(0)->neighbourCount, 0);
    g->RemoveEdge(2, 0);
    EXPECT_FALSE(g->HasEdge(0, 2));
    g->ClearEdges();
    EXPECT_FALSE(g->HasEdge(1, 3));
    EXPECT_EQ(Entries(g, 1), List({3}));
}

TEST_F(InterferenceGraphTest, ListsGrowThroughTheSizeClassesAndAResetGivesTheirArraysBack) {
    // Capacities 4, 6, 8, 12, 16, 24: 3/2 and 4/3 in turn.
    const uint64_t classes[] = {4, 6, 8, 12, 16, 24, 32, 48};
    for (uint32_t c = 0; c < 8; ++c) EXPECT_EQ(NeighbourClassCapacity(c), classes[c]) << c;
    EXPECT_GE(NeighbourClassCapacity(kNeighbourClasses - 1), uint64_t{UINT32_MAX} / 4);

    InterferenceGraph* g = Make(30);
    InterferenceGraph::Node* n = g->NodeAt(0);
    EXPECT_EQ(n->NeighbourCapacity(), 0u);
    // Each boundary: the last entry that fits and the first that does not.
    const struct {
        uint32_t entries;
        uint64_t capacity;
    } steps[] = {{1, 4}, {4, 4}, {5, 6}, {6, 6}, {7, 8}, {9, 12}, {13, 16}, {17, 24}, {25, 32}};
    std::vector<uint32_t> expected;
    uint32_t added = 0;
    for (const auto& step : steps) {
        for (; added < step.entries; ++added) {
            g->AddInterference(0, added + 1);
            expected.push_back(added + 1);
        }
        EXPECT_EQ(n->NeighbourCapacity(), step.capacity) << step.entries;
        EXPECT_EQ(Entries(g, 0), expected) << step.entries;
    }

    // A reset gives the build's arrays back to the client with the slab
    // that held them; the next build starts from no array.
    const char* array = reinterpret_cast<const char*>(n->neighbours);
    auto liveBlockHolding = [&](const char* p) {
        for (void* block : alloc.live) {
            const char* base = static_cast<const char*>(block);
            if (base <= p && p < base + reinterpret_cast<const Arena::Chunk*>(base)->totalSize) return true;
        }
        return false;
    };
    ASSERT_TRUE(liveBlockHolding(array));
    g->ResetDegrees();
    g->ClearEdges();
    EXPECT_FALSE(liveBlockHolding(array));
    EXPECT_EQ(Entries(g, 0), List());
    EXPECT_EQ(n->neighbours, nullptr);
    EXPECT_EQ(n->NeighbourCapacity(), 0u);
    for (uint32_t k = 9; k >= 1; --k) g->AddInterference(0, k);
    EXPECT_EQ(n->NeighbourCapacity(), 12u);
    EXPECT_EQ(Entries(g, 0), List({9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(Entries(g, 9), List({0}));
}

// The class worked out from a length is the first class that holds it: at
// every class's edges, for every short length, and past the last class
// (where growing must fail rather than pick a class that does not exist).
TEST_F(InterferenceGraphTest, TheClassForALengthIsTheFirstClassThatHoldsIt) {
    auto firstHolding = [](uint64_t entries) {
        uint32_t c = 0;
        while (c < kNeighbourClasses && NeighbourClassCapacity(c) < entries) ++c;
        return c;
    };
    std::vector<uint64_t> lengths;
    for (uint64_t e = 0; e <= 4100; ++e) lengths.push_back(e);
    for (uint32_t c = 0; c < kNeighbourClasses; ++c)
        for (int64_t d = -1; d <= 1; ++d) lengths.push_back(NeighbourClassCapacity(c) + d);
    for (uint64_t e : lengths) {
        const uint32_t want = firstHolding(e);
        if (want < kNeighbourClasses)
            EXPECT_EQ(NeighbourClassFor(e), want) << e;
        else
            EXPECT_GE(NeighbourClassFor(e), kNeighbourClasses) << e;
    }
    EXPECT_GE(NeighbourClassFor(UINT64_MAX), kNeighbourClasses);
    EXPECT_GE(NeighbourClassFor(uint64_t{1} << 63), kNeighbourClasses);
}

// Entries appended in one move leave the list, and the array it ends in,
// as the same entries appended one at a time: across the size classes'
// boundaries, from no array, and onto a doubled list, which is written out
// first.
TEST_F(InterferenceGraphTest, EntriesAppendedInOneMoveReadAsAppendedOneByOne) {
    const struct {
        uint32_t before; // entries appended one by one first
        uint32_t moved;  // then appended in one move
    } cases[] = {{0, 0}, {0, 1},  {0, 4},  {0, 5},    {3, 1},    {4, 1},
                 {4, 2}, {5, 20}, {1, 40}, {12, 300}, {0, 1100}, {700, 400}};
    for (const auto& c : cases) {
        InterferenceGraph* one = Make(2);
        InterferenceGraph* moved = Make(2);
        std::vector<uint32_t> entries;
        for (uint32_t k = 0; k < c.before + c.moved; ++k) entries.push_back(1000 + 7 * k);
        for (uint32_t k = 0; k < c.before + c.moved; ++k) one->AppendNeighbourEntry(one->NodeAt(0), entries[k]);
        for (uint32_t k = 0; k < c.before; ++k) moved->AppendNeighbourEntry(moved->NodeAt(0), entries[k]);
        moved->AppendNeighbourEntries(moved->NodeAt(0), entries.data() + c.before, c.moved);
        EXPECT_EQ(Entries(moved, 0), entries) << c.before << "+" << c.moved;
        EXPECT_EQ(moved->NodeAt(0)->NeighbourCapacity(), one->NodeAt(0)->NeighbourCapacity())
            << c.before << "+" << c.moved;
        EXPECT_EQ(Entries(moved, 1), List());
    }

    // A two-member group's head holds its list doubled: the move writes the
    // copy out (mapped to representatives) before the new entries.
    InterferenceGraph* g = Make(12);
    g->AddInterference(4, 7);
    g->AddInterference(5, 9);
    g->parents[9] = 11;
    MergeGroup(g, {4, 5});
    ASSERT_EQ(g->NodeAt(4)->doublings, 1);
    const uint32_t more[] = {2, 3};
    g->AppendNeighbourEntries(g->NodeAt(4), more, 2);
    EXPECT_EQ(g->NodeAt(4)->doublings, 0);
    EXPECT_EQ(Entries(g, 4), List({7, 11, 7, 11, 2, 3}));
}

// One entry appended to a doubled list lands behind the written-out copies,
// also when the stored entries leave room in the array (the append must
// not take that room), and when the written-out list fills it exactly.
TEST_F(InterferenceGraphTest, AnEntryAppendedToADoubledListFollowsTheWrittenOutList) {
    const struct {
        std::vector<uint32_t> head, member; // neighbours of 4 and of 5
        std::vector<uint32_t> expected;     // 4's list after appending 2
        uint32_t capacity;
    } cases[] = {
        {{7}, {}, {7, 7, 2}, 4},
        {{7}, {9}, {7, 11, 7, 11, 2}, 6},
        {{7, 8}, {9}, {7, 8, 11, 7, 8, 11, 2}, 8},
    };
    for (const auto& c : cases) {
        InterferenceGraph* g = Make(12);
        for (uint32_t x : c.head) g->AddInterference(4, x);
        for (uint32_t x : c.member) g->AddInterference(5, x);
        g->parents[9] = 11;
        MergeGroup(g, {4, 5});
        ASSERT_EQ(g->NodeAt(4)->doublings, 1);
        g->AppendNeighbourEntry(g->NodeAt(4), 2);
        EXPECT_EQ(g->NodeAt(4)->doublings, 0);
        EXPECT_EQ(Entries(g, 4), c.expected) << c.expected.size();
        EXPECT_EQ(g->NodeAt(4)->NeighbourCapacity(), c.capacity) << c.expected.size();
        // The list takes plain appends again.
        g->AppendNeighbourEntry(g->NodeAt(4), 3);
        EXPECT_EQ(Entries(g, 4).back(), 3u);
        EXPECT_EQ(Entries(g, 4).size(), c.expected.size() + 1);
    }
}

// An outgrown array, or one a merge empties, serves the next list of its
// size; the entries it held are overwritten, never read.
TEST_F(InterferenceGraphTest, OutgrownAndMergedArraysAreReusedByListsOfTheirSize) {
    InterferenceGraph* g = Make(40);
    for (uint32_t k = 10; k < 14; ++k) g->AddInterference(1, k);
    const uint32_t* four = g->NodeAt(1)->neighbours;
    // To six entries: the array of four goes free, and the first entry of
    // 14's list, appended next, takes it.
    g->AddInterference(1, 14);
    EXPECT_EQ(g->NodeAt(14)->neighbours, four);
    EXPECT_EQ(Entries(g, 14), List({1}));
    EXPECT_EQ(Entries(g, 1), List({10, 11, 12, 13, 14}));

    // Node 3 merges into node 0, whose array holds both lists: 3's array
    // goes free, then node 4's first entry takes it.
    g->AddInterference(0, 23);
    for (uint32_t k : {21u, 22u}) g->AddInterference(3, k);
    const uint32_t* merged = g->NodeAt(3)->neighbours;
    ASSERT_TRUE(g->TryCoalesce(0, 3));
    EXPECT_EQ(g->NodeAt(3)->neighbours, nullptr);
    EXPECT_EQ(g->NodeAt(3)->NeighbourCapacity(), 0u);
    EXPECT_EQ(Entries(g, 0), List({23, 21, 22}));
    g->AddInterference(4, 30);
    EXPECT_EQ(g->NodeAt(4)->neighbours, merged);
    EXPECT_EQ(Entries(g, 4), List({30}));
    // The lists that shared storage over time still answer as their own.
    EXPECT_EQ(Entries(g, 21), List({3}));
    EXPECT_EQ(Entries(g, 14), List({1}));
    EXPECT_EQ(Entries(g, 0), List({23, 21, 22}));
}

// From 1,024 entries an array is a block of the client's of its own, given
// back as soon as it is outgrown, emptied by a merge or its graph destroyed;
// smaller ones stay in the arena's chunks.
TEST_F(InterferenceGraphTest, LargeArraysAreClientBlocksGivenBackWhenNoListHoldsThem) {
    InterferenceGraph* g = Make(3000);
    // A client block holding just the array (an arena chunk starting with
    // it is larger).
    auto ownBlock = [&](const uint32_t* array) {
        char* base = const_cast<char*>(reinterpret_cast<const char*>(array)) - Arena::kChunkHeader;
        if (alloc.live.count(base) == 0) return false;
        const uint32_t size = reinterpret_cast<const Arena::Chunk*>(base)->totalSize;
        return size < Arena::kMinPayload && size >= 1024 * 4;
    };
    for (uint32_t k = 1; k <= 768; ++k) g->AddInterference(0, k);
    EXPECT_EQ(g->NodeAt(0)->NeighbourCapacity(), 768u);
    EXPECT_FALSE(ownBlock(g->NodeAt(0)->neighbours));
    // 769 entries: the class of 1,024, a block of its own.
    g->AddInterference(0, 769);
    const uint32_t* first = g->NodeAt(0)->neighbours;
    EXPECT_EQ(g->NodeAt(0)->NeighbourCapacity(), 1024u);
    EXPECT_TRUE(ownBlock(first));
    for (uint32_t k = 770; k <= 1025; ++k) g->AddInterference(0, k);
    EXPECT_EQ(g->NodeAt(0)->NeighbourCapacity(), 1536u);
    EXPECT_FALSE(ownBlock(first));
    EXPECT_TRUE(ownBlock(g->NodeAt(0)->neighbours));
    std::vector<uint32_t> expected;
    for (uint32_t k = 1; k <= 1025; ++k) expected.push_back(k);
    EXPECT_EQ(Entries(g, 0), expected);

    // Node 2000 gets a large list, then merges into node 1999, whose small
    // list joins it in 2000's block.
    for (uint32_t k = 1; k <= 800; ++k) g->AddInterference(2000, 1100 + k);
    g->AddInterference(1999, 2500);
    const uint32_t* high = g->NodeAt(2000)->neighbours;
    ASSERT_TRUE(ownBlock(high));
    ASSERT_TRUE(g->TryCoalesce(1999, 2000));
    EXPECT_EQ(g->NodeAt(1999)->neighbours, high);
    EXPECT_EQ(g->NodeAt(1999)->neighbourCount, 801);
    EXPECT_EQ(g->NodeAt(1999)->neighbours[0], 2500u);
    // Merged into node 0's larger list, 1999's block goes back.
    ASSERT_TRUE(g->TryCoalesce(0, 1999));
    EXPECT_EQ(g->NodeAt(1999)->neighbours, nullptr);
    EXPECT_FALSE(ownBlock(high));
    EXPECT_EQ(g->NodeAt(0)->neighbourCount, 1025 + 801);
    const uint32_t* last = g->NodeAt(0)->neighbours;
    EXPECT_TRUE(ownBlock(last));
    g->Destroy();
    EXPECT_FALSE(ownBlock(last));
}

TEST_F(InterferenceGraphTest, UnionFindCompressesTheWholePath) {
    InterferenceGraph* g = Make(6);
    g->parents[5] = 4;
    g->parents[4] = 3;
    g->parents[3] = 2;
    EXPECT_EQ(g->Representative(5, false), 4u);
    EXPECT_EQ(g->parents[5], 4u);
    EXPECT_EQ(g->Representative(5, true), 2u);
    EXPECT_EQ(g->parents[5], 2u);
    EXPECT_EQ(g->parents[4], 2u);
    EXPECT_EQ(g->parents[3], 2u);
    EXPECT_EQ(g->parents[2], 2u);

    // A root answers itself; one step below it, the parent answers and
    // nothing moves; two steps below, the node moves onto the root.
    InterferenceGraph* h = Make(4);
    h->parents[1] = 0;
    h->parents[2] = 1;
    EXPECT_EQ(h->Representative(0, true), 0u);
    EXPECT_EQ(h->Representative(1, true), 0u);
    EXPECT_EQ(h->parents[2], 1u);
    EXPECT_EQ(h->Representative(2, true), 0u);
    EXPECT_EQ(h->parents[2], 0u);
    EXPECT_EQ(h->parents[1], 0u);
    EXPECT_EQ(h->Representative(3, true), 3u);
}

TEST_F(InterferenceGraphTest, CoalescingMovesTheHigherNodesNewNeighboursToTheLower) {
    InterferenceGraph* g = Make(10);
    g->AddInterference(3, 2);
    g->AddInterference(7, 1);
    g->AddInterference(7, 2);
    g->AddInterference(7, 9);
    ASSERT_TRUE(g->TryCoalesce(3, 7));
    EXPECT_EQ(g->Representative(7, true), 3u);
    EXPECT_EQ(g->NodeAt(7)->neighbourCount, 0);
    EXPECT_EQ(g->NodeAt(7)->neighbours, nullptr);
    EXPECT_EQ(Entries(g, 3), List({2, 1, 9}));
    EXPECT_TRUE(g->HasEdge(3, 1));
    EXPECT_TRUE(g->HasEdge(3, 9));
    // The merged node's old neighbours still name it in their lists.
    EXPECT_EQ(Entries(g, 1), List({7}));

    // The argument order does not matter: the lower number stays.
    ASSERT_TRUE(g->TryCoalesce(8, 4));
    EXPECT_EQ(g->Representative(8, true), 4u);
    EXPECT_TRUE(g->TryCoalesce(5, 5));
    EXPECT_EQ(g->parents[5], 5u);
}

TEST_F(InterferenceGraphTest, InterferingNodesAreNotCoalesced) {
    InterferenceGraph* g = Make(5);
    g->AddInterference(1, 4);
    g->AddInterference(4, 2);
    EXPECT_FALSE(g->TryCoalesce(1, 4));
    EXPECT_EQ(g->parents[4], 4u);
    EXPECT_EQ(Entries(g, 1), List({4}));
    EXPECT_EQ(Entries(g, 4), List({1, 2}));
}

TEST_F(InterferenceGraphTest, MergingAppendsTheHigherNodesNewNeighboursBehindTheLowerOnes) {
    // Node 20 has ten neighbours, node 1 three; two of 20's are already
    // 1's. The merged list outgrows 1's array twice.
    InterferenceGraph* g = Make(21);
    for (uint32_t k : {2u, 3u, 4u}) g->AddInterference(1, k);
    for (uint32_t k = 3; k <= 12; ++k) g->AddInterference(20, k);
    ASSERT_TRUE(g->TryCoalesce(1, 20));
    EXPECT_EQ(Entries(g, 1), List({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(g->NodeAt(1)->NeighbourCapacity(), 12u);
    for (uint32_t k = 5; k <= 12; ++k) EXPECT_TRUE(g->HasEdge(1, k)) << k;
}

// The joined list goes where it fits: the lower node's own array, the
// higher node's (the lower one's is freed), or a new one of the size
// needed; it is l's entries and then h's new ones, in order, either way.
TEST_F(InterferenceGraphTest, AMergedListLandsInTheArrayThatHoldsIt) {
    enum Where { kLows, kHighs, kNew };
    struct Case {
        uint32_t lowEntries, highEntries;
        Where where;
        uint64_t capacity;
    };
    const Case cases[] = {
        {3, 1, kLows, 4},    // 4 entries fit l's array of 4
        {2, 10, kHighs, 12}, // 12 fit h's 12, not l's 4
        {5, 5, kNew, 12},    // 10 fit neither 6
        {0, 3, kHighs, 4},   // l has no array
        {4, 0, kLows, 4},    // nothing to append
    };
    for (const Case& c : cases) {
        InterferenceGraph* g = Make(40);
        List expected;
        for (uint32_t k = 0; k < c.lowEntries; ++k) {
            g->AddInterference(1, 10 + k);
            expected.push_back(10 + k);
        }
        for (uint32_t k = 0; k < c.highEntries; ++k) {
            g->AddInterference(2, 20 + k);
            expected.push_back(20 + k);
        }
        const uint32_t* low = g->NodeAt(1)->neighbours;
        const uint32_t* high = g->NodeAt(2)->neighbours;
        ASSERT_TRUE(g->TryCoalesce(1, 2));
        const InterferenceGraph::Node* l = g->NodeAt(1);
        EXPECT_EQ(Entries(g, 1), expected) << c.lowEntries << "+" << c.highEntries;
        EXPECT_EQ(l->NeighbourCapacity(), c.capacity) << c.lowEntries << "+" << c.highEntries;
        if (c.where == kLows) EXPECT_EQ(l->neighbours, low);
        if (c.where == kHighs) EXPECT_EQ(l->neighbours, high);
        if (c.where == kNew) {
            EXPECT_NE(l->neighbours, low);
            EXPECT_NE(l->neighbours, high);
        }
        EXPECT_EQ(g->NodeAt(2)->neighbours, nullptr);
        for (uint32_t k = 0; k < c.highEntries; ++k) EXPECT_TRUE(g->HasEdge(1, 20 + k));
        g->Destroy();
    }
}

// A group member that is its own head's node (a group naming one node
// twice) is merged into itself: the list is read whole while it is written,
// keeping the entries whose pair with the node was not yet in the set.
TEST_F(InterferenceGraphTest, MergingANodeIntoItselfReadsTheOldListWhileWritingTheNew) {
    InterferenceGraph* g = Make(12);
    for (uint32_t k = 1; k <= 9; ++k) g->AddInterference(0, k);
    g->AddEdgeBit(0, 10);             // not in the list: unaffected
    g->NodeAt(0)->neighbours[2] = 11; // a list entry without its pair
    g->MergeNeighbours(0, 0);
    EXPECT_EQ(Entries(g, 0), List({11}));
    EXPECT_TRUE(g->HasEdge(0, 11));
    EXPECT_TRUE(g->HasEdge(0, 10));
}

// Two of the higher node's neighbours share a representative: it is
// appended once. The next merge, into another node, appends it again, and
// one after nodes were added reaches the new ones.
TEST_F(InterferenceGraphTest, MergingAppendsEachRepresentativeOncePerMerge) {
    InterferenceGraph* g = Make(10);
    for (uint32_t k : {3u, 4u, 7u}) g->AddInterference(6, k);
    ASSERT_TRUE(g->TryCoalesce(3, 4));
    ASSERT_TRUE(g->TryCoalesce(1, 6));
    EXPECT_EQ(Entries(g, 1), List({3, 7}));
    EXPECT_TRUE(g->HasEdge(1, 3));
    EXPECT_TRUE(g->HasEdge(1, 7));

    g->AddInterference(8, 3);
    ASSERT_TRUE(g->TryCoalesce(2, 8));
    EXPECT_EQ(Entries(g, 2), List({3}));
    EXPECT_TRUE(g->HasEdge(2, 3));

    g->AddNodes(3);
    g->AddInterference(9, 12);
    g->AddInterference(9, 11);
    ASSERT_TRUE(g->TryCoalesce(0, 9));
    EXPECT_EQ(Entries(g, 0), List({12, 11}));
    EXPECT_TRUE(g->HasEdge(0, 12));
}

// A merge into a root remembers the neighbours it met, and later merges into
// that root skip them. Once the edge is gone, through CoalesceInto or a
// cleared set, the next merge into the root finds the neighbour anew.
TEST_F(InterferenceGraphTest, MergesIntoOneRootFindANeighbourAgainOnceItsEdgeIsGone) {
    enum Loss { kKept, kCoalescedInto, kCleared };
    for (Loss loss : {kKept, kCoalescedInto, kCleared}) {
        SCOPED_TRACE(static_cast<int>(loss));
        InterferenceGraph* g = Make(10);
        g->AddInterference(0, 5);
        g->AddInterference(6, 5);
        ASSERT_TRUE(g->TryCoalesce(0, 6)); // meets 5, already 0's neighbour
        EXPECT_EQ(Entries(g, 0), List({5}));
        if (loss == kCoalescedInto) {
            g->CoalesceInto(0, 5); // takes the edge away; 5 stays a root
            EXPECT_FALSE(g->HasEdge(0, 5));
        } else if (loss == kCleared) {
            g->ResetDegrees();
            g->ClearEdges();
        }
        g->AddInterference(7, 5);
        ASSERT_TRUE(g->TryCoalesce(0, 7));
        EXPECT_TRUE(g->HasEdge(0, 5));
        const List e = Entries(g, 0);
        EXPECT_EQ(std::count(e.begin(), e.end(), 5u), 1) << "5 is in 0's list once";
        g->Destroy();
    }
}

TEST_F(InterferenceGraphTest, MergingAppendsRepresentativesOfTheNeighbours) {
    InterferenceGraph* g = Make(8);
    g->AddInterference(6, 5);
    g->AddInterference(6, 7);
    ASSERT_TRUE(g->TryCoalesce(2, 5)); // 5's representative is now 2
    ASSERT_TRUE(g->TryCoalesce(1, 6));
    EXPECT_EQ(Entries(g, 1), List({2, 7}));
    EXPECT_TRUE(g->HasEdge(1, 2));

    // Entries at each depth below their representative: a root, one step
    // (3 above 4), two (1 above 5 above 6) and three (0 above 11 above 7
    // above 8). Each is appended as its root, and the deeper paths are
    // compressed on the way.
    InterferenceGraph* h = Make(12);
    for (uint32_t k : {2u, 4u, 6u, 8u}) h->AddInterference(10, k);
    h->parents[4] = 3;
    h->parents[6] = 5;
    h->parents[5] = 1;
    h->parents[8] = 7;
    h->parents[7] = 11;
    h->parents[11] = 0;
    ASSERT_TRUE(h->TryCoalesce(9, 10));
    EXPECT_EQ(Entries(h, 9), List({2, 3, 1, 0}));
    for (uint32_t k : {0u, 1u, 2u, 3u}) EXPECT_TRUE(h->HasEdge(9, k)) << k;
    EXPECT_EQ(h->parents[4], 3u);
    EXPECT_EQ(h->parents[6], 1u);
    EXPECT_EQ(h->parents[8], 0u);
    EXPECT_EQ(h->parents[7], 0u);
}

TEST_F(InterferenceGraphTest, CoalesceIntoRemovesTheirEdgeButKeepsTheUnionFindApart) {
    InterferenceGraph* g = Make(6);
    g->AddInterference(1, 2);
    g->AddInterference(1, 3);
    g->AddInterference(2, 4);
    g->AddInterference(2, 5);
    g->CoalesceInto(1, 2);
    EXPECT_EQ(g->parents[2], 2u);
    EXPECT_FALSE(g->HasEdge(1, 2));
    EXPECT_EQ(Entries(g, 1), List({3, 5, 4})); // 2 lost 1, its last entry took the place
    EXPECT_EQ(g->NodeAt(2)->neighbourCount, 0);
}

TEST_F(InterferenceGraphTest, RemoveNeighbourMatchesRepresentativesAndFillsTheGapFromTheEnd) {
    InterferenceGraph* g = Make(12);
    for (uint32_t k = 1; k <= 9; ++k) g->AddInterference(0, k);
    g->parents[4] = 11;
    g->RemoveNeighbour(g->NodeAt(0), 11);
    EXPECT_EQ(Entries(g, 0), List({1, 2, 3, 9, 5, 6, 7, 8}));
    g->RemoveNeighbour(g->NodeAt(0), 8);
    EXPECT_EQ(Entries(g, 0), List({1, 2, 3, 9, 5, 6, 7}));
    g->RemoveNeighbour(g->NodeAt(0), 10);
    EXPECT_EQ(Entries(g, 0), List({1, 2, 3, 9, 5, 6, 7}));
    g->RemoveNeighbour(g->NodeAt(10), 0); // empty list
    EXPECT_EQ(g->NodeAt(10)->neighbourCount, 0);
}

TEST_F(InterferenceGraphTest, SameColourNeighboursAreCountedThroughTheirParents) {
    InterferenceGraph* g = Make(6);
    g->AddInterference(0, 1);
    g->AddInterference(0, 2);
    g->AddInterference(0, 3);
    g->parents[3] = 4;
    const int32_t classes[6] = {0, 0, 2, 2, 0, 2};
    EXPECT_EQ(g->CountNeighboursWithColour(g->NodeAt(0), 0, classes), 2); // 1 and 3 (through 4)
    EXPECT_EQ(g->CountNeighboursWithColour(g->NodeAt(0), 5, classes), 1); // 2
    EXPECT_EQ(g->CountNeighboursWithColour(g->NodeAt(5), 5, classes), 0);
}

TEST_F(InterferenceGraphTest, AConservativeMergeKeepsTheSumOfNeighboursBelowTheRegisterCount) {
    target.gprs = 4;
    InterferenceGraph* g = Make(8);
    g->AddInterference(0, 2);
    g->AddInterference(0, 3);
    g->AddInterference(1, 4);
    EXPECT_TRUE(g->IsConservativeMerge(0, 1)); // 3 < 4
    g->AddInterference(1, 5);
    EXPECT_FALSE(g->IsConservativeMerge(0, 1)); // 4
}

TEST_F(InterferenceGraphTest, AddedNodesKeepEveryEdgeAndStartEmpty) {
    InterferenceGraph* g = Make(6);
    const std::vector<std::pair<uint32_t, uint32_t>> edges = {{0, 1}, {2, 5}, {3, 4}, {1, 5}};
    for (auto [a, b] : edges) g->AddInterference(a, b);
    g->spilled->Set(5);
    g->AddNodes(5);
    EXPECT_EQ(g->NodeCount(), 11u);
    for (auto [a, b] : edges) EXPECT_TRUE(g->HasEdge(a, b)) << a << "-" << b;
    EXPECT_FALSE(g->HasEdge(0, 5));
    EXPECT_TRUE(g->IsSpilled(5));
    for (uint32_t i = 6; i < 11; ++i) {
        EXPECT_EQ(g->NodeAt(i)->index, i);
        EXPECT_EQ(g->NodeAt(i)->width, 1);
        EXPECT_EQ(g->NodeAt(i)->neighbourCount, 0);
        EXPECT_EQ(g->parents[i], i);
        EXPECT_FALSE(g->IsSpilled(i));
    }
    EXPECT_EQ(Entries(g, 5), List({2, 1}));
    g->AddInterference(10, 0);
    EXPECT_TRUE(g->HasEdge(0, 10));
    g->AddNode();
    EXPECT_EQ(g->NodeCount(), 12u);
    EXPECT_TRUE(g->HasEdge(0, 10));
    EXPECT_FALSE(g->IsSpilled(12));
}

TEST_F(InterferenceGraphTest, PairIndicesAreExactPast65536Nodes) {
    struct Case {
        uint32_t a, b;
        uint64_t index;
    };
    // (larger - 1) * larger / 2 + smaller
    const Case cases[] = {
        {0, 1, 0},
        {0, 2, 1},
        {1, 2, 2},
        {2, 0, 1},
        {65535, 65536, 2147516415ULL},
        {0, 70000, 2449965000ULL},
        {100000, 5, 4999950005ULL},
    };
    for (const Case& c : cases) EXPECT_EQ(EdgeSet::PairIndex(c.a, c.b), c.index) << c.a << "," << c.b;

    // In a graph of 100,001 nodes the pair (5, 100000) does not alias the
    // pair whose index equals its own modulo 2^32.
    InterferenceGraph* g = Make(100001);
    g->AddInterference(5, 100000);
    const uint64_t alias = 4999950005ULL & 0xFFFFFFFFULL;
    uint64_t hi = 1;
    while ((hi + 1) * hi / 2 <= alias) ++hi;
    const uint64_t lo = alias - (hi - 1) * hi / 2;
    ASSERT_EQ(EdgeSet::PairIndex(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)), alias);
    EXPECT_TRUE(g->HasEdge(100000, 5));
    EXPECT_FALSE(g->HasEdge(static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)));
}

TEST_F(InterferenceGraphTest, TheEdgeSetOfASparseTenThousandNodeGraphFollowsItsEdges) {
    const uint64_t before = ClientBytes();
    InterferenceGraph* g = Make(10000);
    for (uint32_t i = 0; i < 10000; ++i) {
        g->AddInterference(i, (i + 1) % 10000);
        g->AddInterference(i, (i + 37) % 10000);
    }
    EXPECT_EQ(g->edges.Count(), 20000u);
    // At most four slots of 8 bytes per edge, where a set over every
    // possible pair would take 8 bytes for each of ~50 million pairs.
    EXPECT_LE(g->edges.StorageBytes(), 20000u * 4 * 8);
    EXPECT_LT(ClientBytes() - before, 8u * 1024 * 1024);
    EXPECT_TRUE(g->HasEdge(9999, 0));
    EXPECT_TRUE(g->HasEdge(36, 9999));
    EXPECT_FALSE(g->HasEdge(0, 2));
}

TEST_F(InterferenceGraphTest, TheEdgeSetAnswersLikeAnOrderedSetThroughInsertsRemovesAndClears) {
    EdgeSet set(compiler.phaseArena);
    std::set<uint64_t> model;
    std::mt19937_64 random(23);
    for (int step = 0; step < 20000; ++step) {
        // A small key range, so that removals hit present keys and runs
        // of colliding slots form.
        const uint64_t key = random() % 3000 + (step % 2 == 0 ? 0 : (1ULL << 40));
        switch (random() % 5) {
            case 0:
            case 1: EXPECT_EQ(set.Insert(key), model.insert(key).second); break;
            case 2: EXPECT_EQ(set.Remove(key), model.erase(key) == 1); break;
            default: EXPECT_EQ(set.Contains(key), model.count(key) == 1); break;
        }
        if (step == 12000) {
            set.Clear();
            model.clear();
        }
    }
    EXPECT_EQ(set.Count(), model.size());
    for (uint64_t key : model) EXPECT_TRUE(set.Contains(key));
}

TEST_F(InterferenceGraphTest, AnEdgeSetGrownManyTimesKeepsEveryEdgeAndOnlyItsCurrentTables) {
    EdgeSet set(compiler.phaseArena);
    const size_t liveBefore = alloc.live.size();
    // Grows from 16 slots to 2^16, then splits into the segments, which grow
    // on their own: every rehash must carry every pair over and give the
    // old table back.
    std::vector<uint64_t> pairs;
    for (uint32_t i = 0; i < 150000; ++i) pairs.push_back(EdgeSet::PairIndex(i * 7 + 1, i * 13 + 5));
    for (size_t i = 0; i < pairs.size(); ++i) {
        ASSERT_TRUE(set.Insert(pairs[i])) << i;
        if ((i & (i + 1)) == 0 || i % 9973 == 0) {
            for (size_t j = 0; j <= i; ++j) ASSERT_TRUE(set.Contains(pairs[j])) << i << " " << j;
            EXPECT_EQ(alloc.live.size(), liveBefore + set.Tables()) << i;
        }
    }
    EXPECT_EQ(set.Tables(), EdgeSet::kSegments);
    EXPECT_EQ(set.Count(), pairs.size());
    // Every table is between three eighths and three quarters full.
    EXPECT_LE(set.StorageBytes(), pairs.size() * 8 * 8 / 3 + 1);
    EXPECT_GE(set.StorageBytes(), pairs.size() * 8 * 4 / 3);
    for (uint64_t p : pairs) ASSERT_TRUE(set.Contains(p));
    for (uint64_t p : pairs) ASSERT_FALSE(set.Insert(p));
    EXPECT_FALSE(set.Contains(EdgeSet::PairIndex(1, 2)));
    set.Clear();
    EXPECT_EQ(alloc.live.size(), liveBefore + EdgeSet::kSegments);
    EXPECT_FALSE(set.Contains(pairs[0]));
    set.Release();
    EXPECT_EQ(alloc.live.size(), liveBefore);
}

// Through the split into segments and the move to 64-bit slots, with
// removals between: the set answers like an ordered set.
TEST_F(InterferenceGraphTest, ASplitEdgeSetAnswersLikeAnOrderedSet) {
    EdgeSet set(compiler.phaseArena);
    std::set<uint64_t> model;
    std::mt19937_64 random(41);
    for (int step = 0; step < 400000; ++step) {
        const bool late = step > 300000;
        const uint64_t key = random() % 200000 + (late && step % 2 == 0 ? (uint64_t{1} << 36) : 0);
        switch (random() % 6) {
            case 0:
            case 1:
            case 2: ASSERT_EQ(set.Insert(key), model.insert(key).second) << step; break;
            case 3: ASSERT_EQ(set.Remove(key), model.erase(key) == 1) << step; break;
            default: ASSERT_EQ(set.Contains(key), model.count(key) == 1) << step; break;
        }
    }
    EXPECT_EQ(set.Tables(), EdgeSet::kSegments);
    EXPECT_TRUE(set.Wide());
    EXPECT_EQ(set.Count(), model.size());
    for (uint64_t key : model) ASSERT_TRUE(set.Contains(key));
}

// Pairs that fit 32 bits are kept in 32-bit slots; the first larger pair
// moves the set to 64-bit slots without losing one. A larger pair never
// aliases the pair of its low 32 bits in either width.
TEST_F(InterferenceGraphTest, AnEdgeSetWidensItsSlotsForTheFirstLargePair) {
    EdgeSet set(compiler.phaseArena);
    std::vector<uint64_t> pairs;
    for (uint32_t i = 0; i < 3000; ++i) pairs.push_back(EdgeSet::PairIndex(i, i * 7 + 1));
    for (uint64_t p : pairs) ASSERT_TRUE(set.Insert(p));
    EXPECT_FALSE(set.Wide());
    EXPECT_EQ(set.StorageBytes(), size_t{4096} * 4);
    const uint64_t large = (uint64_t{1} << 32) + pairs[5]; // low 32 bits: a present pair
    const uint64_t largest = 0xFFFFFFFEull;                // key 2^32 - 1 still fits
    EXPECT_FALSE(set.Contains(large));
    EXPECT_FALSE(set.Remove(large));
    ASSERT_TRUE(set.Insert(largest));
    EXPECT_FALSE(set.Wide());
    ASSERT_TRUE(set.Insert(large));
    EXPECT_TRUE(set.Wide());
    EXPECT_EQ(set.StorageBytes(), size_t{4096} * 8);
    for (uint64_t p : pairs) ASSERT_TRUE(set.Contains(p)) << p;
    EXPECT_TRUE(set.Contains(largest));
    EXPECT_TRUE(set.Contains(large));
    EXPECT_TRUE(set.Remove(large));
    EXPECT_TRUE(set.Contains(pairs[5]));
    EXPECT_FALSE(set.Contains(large));
    EXPECT_EQ(set.Count(), pairs.size() + 1);
    set.Release();
}

// The bit windows against an ordered set: pairs at the group edges (a node
// of each end of a group, a pair inside one group), windows that grow below
// and above, removals, and a release whose freed windows come back for new
// pairs, which must not see the old bits.
TEST_F(InterferenceGraphTest, EdgeBitsAnswerLikeAnOrderedSetOfPairs) {
    EdgeBits bits(compiler.phaseArena);
    std::set<std::pair<uint32_t, uint32_t>> model;
    auto key = [](uint32_t a, uint32_t b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); };
    const std::pair<uint32_t, uint32_t> edgeCases[] = {{7, 8},   {0, 7},    {8, 15},  {16, 17}, {15, 16},
                                                       {200, 7}, {7, 1000}, {7, 500}, {7, 9}};
    for (auto [a, b] : edgeCases) {
        ASSERT_TRUE(bits.Insert(a, b)) << a << "-" << b;
        model.insert(key(a, b));
    }
    for (auto [a, b] : edgeCases) ASSERT_FALSE(bits.Insert(b, a)) << a << "-" << b;
    // Neighbours of the same group in the same column, and the other
    // orientation of the same numbers.
    EXPECT_FALSE(bits.Contains(6, 8));
    EXPECT_FALSE(bits.Contains(8, 6));
    EXPECT_FALSE(bits.Contains(7, 10));
    EXPECT_FALSE(bits.Contains(0, 1000));
    EXPECT_FALSE(bits.Contains(1000, 1001));
    std::mt19937 random(5);
    for (int round = 0; round < 2; ++round) {
        for (int step = 0; step < 60000; ++step) {
            // Mostly near pairs, as interference is, some far ones.
            const uint32_t a = random() % 3000;
            const uint32_t b = step % 7 == 0 ? random() % 3000 : a + 1 + random() % 90;
            if (a == b) continue;
            switch (random() % 4) {
                case 0:
                case 1: ASSERT_EQ(bits.Insert(a, b), model.insert(key(a, b)).second) << step; break;
                case 2: ASSERT_EQ(bits.Remove(b, a), model.erase(key(a, b)) == 1) << step; break;
                default: ASSERT_EQ(bits.Contains(a, b), model.count(key(a, b)) == 1) << step; break;
            }
        }
        EXPECT_EQ(bits.Count(), model.size());
        for (auto [a, b] : model) ASSERT_TRUE(bits.Contains(b, a)) << a << "-" << b;
        for (uint32_t a = 0; a < 3100; a += 3)
            for (uint32_t b = a + 1; b < a + 200; ++b) ASSERT_EQ(bits.Contains(a, b), model.count({a, b}) == 1);
        bits.Release();
        model.clear();
        EXPECT_EQ(bits.Count(), 0u);
        EXPECT_EQ(bits.StorageBytes(), 0u);
        EXPECT_FALSE(bits.Contains(7, 8));
        EXPECT_FALSE(bits.Remove(7, 8));
    }
}

// A column of eight pairs at once against an ordered set: both ways round
// (the eight above a's group share a byte of a's window word, those below
// a bit in each byte of their own group's), at the window's first and last
// column, past it (nothing inserted, and the pairs still go in one by
// one), and in groups moved to the hash set.
TEST_F(InterferenceGraphTest, EdgeBitsInsertAColumnOfEightPairsLikeEightInserts) {
    EdgeBits bits(compiler.phaseArena);
    std::set<std::pair<uint32_t, uint32_t>> model;
    auto key = [](uint32_t a, uint32_t b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); };
    // True when one window word held the column.
    auto expectColumn = [&](uint32_t a, uint32_t w, uint32_t add) {
        uint32_t before = 0;
        for (uint32_t k = 0; k < 8; ++k)
            if (model.count(key(a, w * 8 + k)) != 0) before |= 1u << k;
        const uint64_t count = bits.Count();
        const uint32_t held = bits.InsertColumn(a, w, add);
        if (held == EdgeBits::kNoColumn) {
            EXPECT_EQ(bits.Count(), count);
            for (uint32_t k = 0; k < 8; ++k) {
                if ((add >> k & 1) != 0) {
                    EXPECT_EQ(bits.Insert(a, w * 8 + k), model.insert(key(a, w * 8 + k)).second);
                }
            }
            return false;
        }
        EXPECT_EQ(held, before) << a << " " << w;
        for (uint32_t k = 0; k < 8; ++k)
            if ((add >> k & 1) != 0) model.insert(key(a, w * 8 + k));
        EXPECT_EQ(bits.Count(), model.size()) << a << " " << w;
        return true;
    };
    // Windows of four columns: groups 3 and 2 from column 3, group 5 from
    // column 5 (a new window lies below its first column, not below its
    // group).
    for (auto [a, b] : {std::pair<uint32_t, uint32_t>{45, 28}, {45, 41}, {19, 50}}) {
        ASSERT_TRUE(bits.Insert(a, b));
        model.insert(key(a, b));
    }
    struct Case {
        uint32_t a, w, add;
        bool column;
    };
    const Case cases[] = {
        {45, 3, 0x10, true},                        // the eight below a: 28-45 held already
        {45, 3, 0xEF, true},                        // the rest of the column
        {45, 3, 0xFF, true},                        // all held
        {45, 6, 0x81, true},                        // the eight above a
        {45, 8, 0x01, true},                        // the window's last column
        {45, 9, 0x01, false},                       // past it: grown by the one-by-one insert
        {45, 9, 0x02, true},  {60, 2, 0x01, false}, // past group 2's window
        {19, 6, 0x04, true},                        // 19-50 held already
        {23, 6, 0x81, true},                        // the group's last node; the column's first and last
        {16, 3, 0x7E, true},                        // the window's first column
        {0, 5, 0x00, false},                        // no window for group 0: nothing inserted
        {8, 4, 0xFF, false},  {41, 2, 0x00, true},  // only a question: what 16 .. 23 hold with 41
    };
    for (const Case& c : cases) EXPECT_EQ(expectColumn(c.a, c.w, c.add), c.column) << c.a << " " << c.w;
    std::mt19937 random(3);
    for (int step = 0; step < 40000; ++step) {
        const uint32_t a = random() % 2000;
        if (step % 5 == 0) {
            // Far pairs push some groups to the hash set.
            const uint32_t b = step % 10 == 0 ? random() % 400000 : a + 1 + random() % 60;
            if (a != b) {
                ASSERT_EQ(bits.Insert(a, b), model.insert(key(a, b)).second);
            }
            continue;
        }
        const uint32_t w = a / 8 + static_cast<uint32_t>(random() % 15) - 7;
        if (w == a / 8 || w >= 2000 / 8 + 8) continue;
        expectColumn(a, w, static_cast<uint32_t>(random()) & 0xFF);
        if (HasFailure()) return;
    }
    EXPECT_GT(bits.SparseCount(), 0u);
    EXPECT_EQ(bits.Count(), model.size());
    for (uint32_t a = 0; a < 2060; ++a)
        for (uint32_t b = a + 1; b < a + 80; ++b) ASSERT_EQ(bits.Contains(a, b), model.count({a, b}) == 1) << a;
    bits.Release();
}

// Many pairs with one anchored node against an ordered set: partners above
// and below it, in its own group on both sides, columns past its window on
// both sides (the window moves), one so far that its group goes to the hash
// set, partners in groups not made yet, and a node whose own group is not
// made yet. Each slow insert moves the window the anchor points to; a stale
// anchor writes freed words (ASan) or answers from them.
TEST_F(InterferenceGraphTest, EdgeBitsInsertAtAnAnchorLikeInsert) {
    EdgeBits bits(compiler.phaseArena);
    std::set<std::pair<uint32_t, uint32_t>> model;
    auto key = [](uint32_t a, uint32_t b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); };
    struct Case {
        uint32_t node;
        std::vector<uint32_t> partners;
    };
    const Case cases[] = {
        {5000, {5001, 5008, 4999, 5001, 5030, 4000, 5400, 5200, 6000, 4999}}, // group made by the first insert
        {8, {9, 15, 16, 0, 7, 9, 2000, 17}},                                  // the group's first node
        {15, {8, 14, 16, 23, 8, 300, 100000}},                                // the group's last node
        {1000, {1001, 900, 1000 + 300000, 1002, 1001, 1050, 999}},            // its group goes to the hash set
        {1003, {1004, 1001, 1000, 1500}},                                     // same group, now in the hash set
        {70000, {70001, 69999, 200000, 70002}},                               // past every group made so far
    };
    for (const Case& c : cases) {
        EdgeBits::Anchor anchor = bits.AnchorAt(c.node);
        for (uint32_t x : c.partners) {
            ASSERT_EQ(bits.InsertAt(&anchor, x), model.insert(key(c.node, x)).second) << c.node << "-" << x;
            ASSERT_EQ(bits.Count(), model.size()) << c.node << "-" << x;
        }
    }
    EXPECT_GT(bits.SparseCount(), 0u);
    // Random anchors, each for a run of near and some far partners.
    std::mt19937 random(11);
    for (int run = 0; run < 3000; ++run) {
        const uint32_t n = random() % 4000;
        EdgeBits::Anchor anchor = bits.AnchorAt(n);
        for (int step = 0; step < 12; ++step) {
            const uint32_t x = step % 9 == 8 ? random() % 60000 : n + random() % 200 - 100;
            if (x == n || x >= 0x7FFFFFFF) continue;
            ASSERT_EQ(bits.InsertAt(&anchor, x), model.insert(key(n, x)).second) << n << "-" << x;
        }
    }
    EXPECT_EQ(bits.Count(), model.size());
    for (auto [a, b] : model) ASSERT_TRUE(bits.Contains(b, a)) << a << "-" << b;
    for (uint32_t a = 0; a < 4200; ++a)
        for (uint32_t b = a + 1; b < a + 120; ++b) ASSERT_EQ(bits.Contains(a, b), model.count({a, b}) == 1) << a;
    bits.Release();
}

// Near pairs take far less room than a slot each; scattered pairs go to
// the hash set group by group once the windows would pass their budget,
// and keep every answer.
TEST_F(InterferenceGraphTest, EdgeBitsKeepNearPairsInWindowsAndScatteredOnesInTheHashSet) {
    {
        EdgeBits bits(compiler.phaseArena);
        // A band of 40 neighbours on each side over 20,000 nodes: 800,000
        // pairs in some 150 KB of windows, where slots would take 4 MB.
        for (uint32_t a = 0; a < 20000; ++a)
            for (uint32_t b = a + 1; b <= a + 40 && b < 20000; ++b) ASSERT_TRUE(bits.Insert(b, a));
        EXPECT_EQ(bits.Count(), 799180u);
        EXPECT_EQ(bits.SparseCount(), 0u);
        EXPECT_LT(bits.StorageBytes(), size_t{400} * 1024);
        EXPECT_TRUE(bits.Contains(19999, 19959));
        EXPECT_FALSE(bits.Contains(19999, 19958));
        bits.Release();
    }
    EdgeBits bits(compiler.phaseArena);
    std::set<std::pair<uint32_t, uint32_t>> model;
    std::mt19937 random(9);
    // Pairs spread over 200,000 nodes: a window per group would take
    // 25,000 words for a handful of pairs.
    while (model.size() < 40000) {
        const uint32_t a = random() % 200000;
        const uint32_t b = random() % 200000;
        if (a == b) continue;
        ASSERT_EQ(bits.Insert(a, b), model.insert({a < b ? a : b, a < b ? b : a}).second);
    }
    // A group's second pair lies far from its first: from there on most
    // groups are in the hash set.
    EXPECT_GT(bits.SparseCount(), 20000u);
    EXPECT_EQ(bits.Count(), model.size());
    // The windows stay within their budget (a floor and two words per
    // pair), beside the group table (grown by doubling) and the hash set's
    // at most 16 bytes per pair.
    EXPECT_LT(bits.StorageBytes(), (EdgeBits::kFloorWords + 2 * model.size()) * 8 + 2 * 25000 * 24 + model.size() * 16);
    for (auto [a, b] : model) ASSERT_TRUE(bits.Contains(b, a));
    for (int i = 0; i < 20000; ++i) {
        const uint32_t a = random() % 200000;
        const uint32_t b = random() % 200000;
        if (a == b) continue;
        ASSERT_EQ(bits.Contains(a, b), model.count({a < b ? a : b, a < b ? b : a}) == 1);
    }
    auto [a, b] = *model.begin();
    EXPECT_TRUE(bits.Remove(a, b));
    EXPECT_FALSE(bits.Contains(a, b));
    EXPECT_FALSE(bits.Remove(a, b));
    bits.Release();
    EXPECT_EQ(bits.SparseCount(), 0u);
}

TEST_F(InterferenceGraphTest, PairIndicesDecodeBackToTheirNodes) {
    struct Case {
        uint64_t pair;
        uint32_t lo, hi;
    };
    // Typed from (hi - 1) * hi / 2 + lo, at the ends of each hi's run.
    const Case cases[] = {
        {0, 0, 1},
        {1, 0, 2},
        {2, 1, 2},
        {3, 0, 3},
        {5, 2, 3},
        {2147516415ULL, 65535, 65536},
        {2147450880ULL, 0, 65536},
        {4999950005ULL, 5, 100000},
        {2305843008139952128ULL, 0, 2147483648u},
        {2305843010287435775ULL, 2147483647u, 2147483648u},
    };
    for (const Case& c : cases) {
        uint32_t lo = 7;
        uint32_t hi = 7;
        EdgeSet::PairNodes(c.pair, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.pair;
        EXPECT_EQ(hi, c.hi) << c.pair;
        if (c.pair > 0xFFFFFFFEull) continue;
        lo = 7;
        hi = 7;
        EdgeSet::NarrowPairNodes(c.pair, &lo, &hi);
        EXPECT_EQ(lo, c.lo) << c.pair;
        EXPECT_EQ(hi, c.hi) << c.pair;
    }
    // The narrow decode has no correction step: both ends of every hi's run
    // up to the largest pair a narrow slot holds (2^32 - 2, in hi 92682),
    // where a root rounded the wrong way would show.
    for (uint32_t hi = 1; hi <= 92682; ++hi) {
        const uint64_t first = EdgeSet::PairIndex(0, hi);
        for (const uint64_t pair : {first, first + hi - 1}) {
            if (pair > 0xFFFFFFFEull) continue;
            uint32_t a = 0;
            uint32_t b = 0;
            EdgeSet::NarrowPairNodes(pair, &a, &b);
            ASSERT_EQ(b, hi) << pair;
            ASSERT_EQ(a, pair - first) << pair;
        }
    }
    // Round trips where the square root is least exact: next to the first
    // pair of a large hi.
    std::mt19937_64 random(5);
    for (int i = 0; i < 20000; ++i) {
        const uint32_t hi = static_cast<uint32_t>(random() % 0x7FFFFFFFu) + 1;
        const uint32_t lo = i % 3 == 0 ? 0 : i % 3 == 1 ? hi - 1 : static_cast<uint32_t>(random() % hi);
        uint32_t a = 0;
        uint32_t b = 0;
        EdgeSet::PairNodes(EdgeSet::PairIndex(lo, hi), &a, &b);
        ASSERT_EQ(a, lo) << hi;
        ASSERT_EQ(b, hi) << lo;
    }
}

// Told where the union-find parents are, a table that would grow first
// drops the pairs of nodes merged away once they are estimated at a third
// of the set, and keeps its size when that frees enough; every pair of two
// representatives stays.
TEST_F(InterferenceGraphTest, AnEdgeSetThatWouldGrowDropsThePairsOfMergedNodesFirst) {
    std::vector<uint32_t> parents(20);
    for (uint32_t i = 0; i < 20; ++i) parents[i] = i;
    uint32_t* where = parents.data();
    // Twelve pairs fill 16 slots to the growth point; eight name node 9 or 8.
    const std::vector<std::pair<uint32_t, uint32_t>> merged = {{9, 0}, {9, 1}, {9, 2}, {9, 3},
                                                               {8, 4}, {8, 5}, {8, 6}, {9, 8}};
    const std::vector<std::pair<uint32_t, uint32_t>> kept = {{0, 1}, {2, 3}, {4, 5}, {6, 7}};
    struct Case {
        bool told;
        uint64_t estimate; // stale pairs the merges report
        bool alsoMergeEight;
        size_t bytes; // after the thirteenth pair
        uint32_t count;
    };
    const Case cases[] = {
        {false, 0, false, 32 * 4, 13}, // not told: grows and keeps all
        {true, 4, false, 16 * 4, 8},   // 9's five pairs go (9-8 included): 7 and the new one
        {true, 8, true, 16 * 4, 5},    // and 8's three: the four kept and the new one
        {true, 3, true, 32 * 4, 13},   // under a third of the twelve: not searched, grows
        {true, 5, false, 16 * 4, 8},   // reported over two merges
    };
    for (const Case& c : cases) {
        EdgeSet set(compiler.phaseArena);
        for (auto [a, b] : merged) ASSERT_TRUE(set.Insert(EdgeSet::PairIndex(a, b)));
        for (auto [a, b] : kept) ASSERT_TRUE(set.Insert(EdgeSet::PairIndex(a, b)));
        ASSERT_EQ(set.StorageBytes(), 16u * 4);
        std::vector<uint32_t> moved(parents);
        moved[9] = 0;
        if (c.alsoMergeEight) moved[8] = 4;
        if (c.told && c.estimate == 5) {
            set.DropPairsOfMergedNodes(&where, 2);
            set.DropPairsOfMergedNodes(&where, 2);
        } else if (c.told) {
            set.DropPairsOfMergedNodes(&where, c.estimate);
        }
        // The array moved after the set was told: it reads the new one.
        where = moved.data();
        ASSERT_TRUE(set.Insert(EdgeSet::PairIndex(10, 11)));
        EXPECT_EQ(set.StorageBytes(), c.bytes) << c.estimate;
        EXPECT_EQ(set.Count(), c.count) << c.estimate;
        const bool dropped = c.count < 13;
        for (auto [a, b] : kept) EXPECT_TRUE(set.Contains(EdgeSet::PairIndex(a, b))) << a << "-" << b;
        EXPECT_TRUE(set.Contains(EdgeSet::PairIndex(10, 11)));
        EXPECT_EQ(set.Contains(EdgeSet::PairIndex(9, 0)), !dropped);
        EXPECT_EQ(set.Contains(EdgeSet::PairIndex(8, 4)), !(dropped && c.alsoMergeEight));
        // Clear forgets the parents and the estimate: the next build's
        // growth keeps all.
        set.Clear();
        for (uint32_t k = 0; k < 13; ++k) ASSERT_TRUE(set.Insert(EdgeSet::PairIndex(9, 10 + k)));
        EXPECT_EQ(set.Count(), 13u);
        EXPECT_TRUE(set.Contains(EdgeSet::PairIndex(9, 10)));
        set.Release();
        // Released, the set starts again from its first table.
        ASSERT_TRUE(set.Insert(EdgeSet::PairIndex(9, 10)));
        EXPECT_EQ(set.StorageBytes(), 16u * 4);
        EXPECT_TRUE(set.Contains(EdgeSet::PairIndex(9, 10)));
        set.Release();
        where = parents.data();
    }
}

// Dropping works in place: the emptied slots cut probe runs, which wrap
// round the table's end in small tables. Every pair of two representatives
// must still be found, none of the dropped ones, and new pairs go in.
TEST_F(InterferenceGraphTest, PairsDroppedInPlaceLeaveEveryOtherPairFindable) {
    std::mt19937 random(3);
    for (int round = 0; round < 300; ++round) {
        // Fill to just below a growth point of a table of 16 to 2048 slots.
        const uint32_t capacity = 16u << (random() % 8);
        const uint32_t fill = capacity / 4 * 3;
        uint32_t nodes = 8 + random() % 120;
        while (nodes * (nodes - 1) / 2 < fill + 200) nodes += 8;
        std::vector<uint32_t> parents(nodes);
        for (uint32_t i = 0; i < nodes; ++i) parents[i] = i;
        uint32_t* where = parents.data();
        EdgeSet set(compiler.phaseArena);
        std::set<std::pair<uint32_t, uint32_t>> model;
        while (model.size() < fill) {
            const uint32_t a = random() % nodes;
            const uint32_t b = random() % nodes;
            if (a == b) continue;
            const auto p = std::minmax(a, b);
            ASSERT_EQ(set.Insert(EdgeSet::PairIndex(a, b)), model.insert({p.first, p.second}).second);
        }
        // Merge away some nodes; report every pair as stale so the next
        // growth searches.
        for (uint32_t i = 1; i < nodes; ++i)
            if (random() % 3 == 0) parents[i] = 0;
        set.DropPairsOfMergedNodes(&where, set.Count());
        ASSERT_EQ(set.StorageBytes(), size_t{capacity} * 4);
        bool grew = false;
        for (int extra = 0; extra < 40; ++extra) {
            const uint32_t a = random() % nodes;
            const uint32_t b = random() % nodes;
            if (a == b || parents[a] != a || parents[b] != b) continue;
            const auto p = std::minmax(a, b);
            const bool added = model.insert({p.first, p.second}).second;
            ASSERT_EQ(set.Insert(EdgeSet::PairIndex(a, b)), added) << round;
            grew = grew || added;
        }
        uint32_t live = 0;
        for (auto [a, b] : model) {
            const bool rep = parents[a] == a && parents[b] == b;
            live += rep ? 1 : 0;
            ASSERT_EQ(set.Contains(EdgeSet::PairIndex(a, b)), rep || !grew) << round << " " << a << "-" << b;
        }
        // The first new pair met the growth point: the search ran then and
        // left only pairs of representatives.
        if (grew) {
            EXPECT_EQ(set.Count(), live) << round;
        }
        set.Release();
    }
}

// Random merges through TryCoalesce, many more pairs than the first
// tables hold: the graph answers every question between representatives
// as a model that unites the merged nodes' neighbours. Model node i is
// graph node i * stride: near nodes keep their pairs in bit windows, where
// a merged node's pairs take no room of their own; spread ones go to the
// hash set, which drops the pairs of merged nodes as its tables fill.
TEST_F(InterferenceGraphTest, CoalescingKeepsEveryPairOfRepresentativesWhileDroppingTheRest) {
    constexpr uint32_t kNodes = 600;
    for (const uint32_t stride : {1u, 331u}) {
        SCOPED_TRACE(stride);
        InterferenceGraph* g = Make(static_cast<int32_t>(kNodes * stride));
        std::mt19937 random(11);
        std::vector<std::set<uint32_t>> model(kNodes);
        auto addEdge = [&](uint32_t a, uint32_t b) {
            g->AddInterference(a * stride, b * stride);
            model[a].insert(b);
            model[b].insert(a);
        };
        auto rep = [&](uint32_t a) { return g->Representative(a * stride, true) / stride; };
        for (uint32_t e = 0; e < 30000; ++e) {
            const uint32_t a = random() % kNodes;
            const uint32_t b = random() % kNodes;
            if (a != b) addEdge(a, b);
        }
        const uint64_t built = g->edges.Count();
        const uint32_t builtSparse = g->edges.SparseCount();
        EXPECT_EQ(builtSparse > built / 2, stride > 1);
        uint32_t merges = 0;
        for (int step = 0; step < 4000; ++step) {
            const uint32_t a = rep(random() % kNodes);
            const uint32_t b = rep(random() % kNodes);
            if (a == b) continue;
            const bool interfere = model[a].count(b) != 0;
            ASSERT_EQ(g->HasEdge(a * stride, b * stride), interfere) << a << "-" << b;
            if (interfere) {
                // A few new edges between representatives, as a copy adds.
                const uint32_t c = rep(random() % kNodes);
                if (c != a) addEdge(a, c);
                continue;
            }
            ASSERT_TRUE(g->TryCoalesce(a * stride, b * stride));
            ++merges;
            const uint32_t low = a < b ? a : b;
            const uint32_t high = a < b ? b : a;
            for (uint32_t x : model[high]) {
                model[x].erase(high);
                model[x].insert(low);
                model[low].insert(x);
            }
            model[high].clear();
        }
        ASSERT_GT(merges, 400u);
        uint64_t live = 0;
        for (uint32_t a = 0; a < kNodes; ++a) {
            if (rep(a) != a) continue;
            for (uint32_t b = a + 1; b < kNodes; ++b) {
                if (rep(b) != b) continue;
                ASSERT_EQ(g->HasEdge(a * stride, b * stride), model[a].count(b) != 0) << a << "-" << b;
                live += model[a].count(b);
            }
        }
        EXPECT_GE(g->edges.Count(), live);
        if (stride == 1) {
            // Windows over 600 nodes: at most two bits per possible pair.
            EXPECT_EQ(g->edges.SparseCount(), 0u);
            EXPECT_LE(g->edges.StorageBytes(), kNodes * kNodes / 4 + 64 * 24);
        } else {
            // What merging added, on top of the build, was more than enough
            // to make the tables grow: without dropping, the set would hold
            // all of it.
            EXPECT_LT(g->edges.SparseCount(), builtSparse);
        }
        g->Destroy();
    }
}

TEST_F(InterferenceGraphTest, AGroupBecomesOneWideNodeWhoseListDoublesPerMember) {
    InterferenceGraph* g = Make(12);
    // Group {4, 5, 6}; 4 and 5 interfere (removed), 5 neighbours 8, 6
    // neighbours 9 and 10, and 9 has been merged into 11.
    g->AddInterference(4, 7);
    g->AddInterference(4, 5);
    g->AddInterference(5, 8);
    g->AddInterference(6, 9);
    g->AddInterference(6, 10);
    g->parents[9] = 11;
    g->AddMovePartner(4, 1);
    g->AddMovePartner(6, 2);
    MergeGroup(g, {4, 5, 6});

    const InterferenceGraph::Node* head = g->NodeAt(4);
    EXPECT_EQ(head->width, 3);
    EXPECT_EQ(head->MovePartnerCount(), 0u);
    for (uint32_t m : {5u, 6u}) {
        EXPECT_EQ(g->NodeAt(m)->width, 0);
        EXPECT_EQ(g->NodeAt(m)->groupHead, 4);
        EXPECT_EQ(g->NodeAt(m)->MovePartnerCount(), 0u);
        EXPECT_EQ(g->parents[m], m);
    }
    EXPECT_FALSE(g->HasEdge(4, 5));
    // Own and merged neighbours {7, 8, 11, 10}, then two doublings whose
    // copies name representatives: sixteen entries, which leave no room
    // for a merge under eight registers.
    EXPECT_EQ(head->NeighbourEntries(), 16);
    EXPECT_FALSE(g->IsConservativeMerge(4, 0));
    g->ExpandNeighbours(g->NodeAt(4));
    EXPECT_EQ(Entries(g, 4), List({7, 8, 11, 10, 7, 8, 11, 10, 7, 8, 11, 10, 7, 8, 11, 10}));
    EXPECT_EQ(head->neighbourCount, 16);
}

TEST_F(InterferenceGraphTest, ASixteenWideGroupEndsWithTwoToTheFifteenCopiesOfItsNeighbours) {
    InterferenceGraph* g = Make(24);
    for (uint32_t m = 0; m < 16; ++m) g->AddInterference(m, 16 + m % 8);
    auto* group = ArenaNew<AllocationGroup>(compiler.phaseArena);
    group->count = 16;
    for (uint32_t m = 0; m < 16; ++m) group->nodes[m] = m;
    GrowArray* groups = GrowArray::Create(compiler.phaseArena);
    groups->PushBackPtr(group);
    const uint64_t before = ClientBytes();
    g->MergeRegisterGroups(groups);
    const InterferenceGraph::Node* head = g->NodeAt(0);
    EXPECT_EQ(head->width, 16);
    EXPECT_EQ(head->NeighbourEntries(), 8 * 32768);
    // Not written out: the eight entries and one row of them. Written out,
    // seven entries and a link per chunk take about 2 MB.
    EXPECT_LT(ClientBytes() - before, 64u * 1024);
    g->ExpandNeighbours(g->NodeAt(0));
    const std::vector<uint32_t> list = Entries(g, 0);
    ASSERT_EQ(list.size(), 8u * 32768);
    for (size_t k = 0; k < list.size(); ++k) ASSERT_EQ(list[k], 16 + k % 8) << k;
}

TEST_F(InterferenceGraphTest, SpillChoiceTakesADegreeZeroNodeAtOnceElseTheCheapestPerDegree) {
    InterferenceGraph* g = Make(8);
    GrowArray* list = GrowArray::Create(compiler.phaseArena);
    EXPECT_EQ(g->SelectSpillNode(list), -1);
    auto set = [&](uint32_t n, int32_t cost, int32_t degree) {
        g->NodeAt(n)->spillCost = cost;
        g->NodeAt(n)->workingDegree = degree;
    };
    set(1, 100, 10);
    set(2, 100, 2);
    set(3, 30, 3); // ratio 10, as 1's: the earlier stays
    set(4, 500, 0);
    for (uint32_t n : {2u, 1u, 3u}) list->PushBackWord(n);
    EXPECT_EQ(g->SelectSpillNode(list), 1);
    list->PushBackWord(4);
    EXPECT_EQ(g->SelectSpillNode(list), 4);
}

TEST_F(InterferenceGraphTest, SpillChoiceComparesWithTheBestRatioInSinglePrecision) {
    InterferenceGraph* g = Make(4);
    GrowArray* list = GrowArray::Create(compiler.phaseArena);
    list->PushBackWord(1);
    list->PushBackWord(2);
    // 1/3 rounds up in single precision, so a slightly larger ratio wins.
    g->NodeAt(1)->spillCost = 1;
    g->NodeAt(1)->workingDegree = 3;
    g->NodeAt(2)->spillCost = 33333334;
    g->NodeAt(2)->workingDegree = 100000001;
    EXPECT_EQ(g->SelectSpillNode(list), 2);
    // 0.7 rounds down, so a slightly smaller ratio does not.
    g->NodeAt(1)->spillCost = 7;
    g->NodeAt(1)->workingDegree = 10;
    g->NodeAt(2)->spillCost = 69999999;
    g->NodeAt(2)->workingDegree = 100000000;
    EXPECT_EQ(g->SelectSpillNode(list), 1);
}

} // namespace
} // namespace sc
