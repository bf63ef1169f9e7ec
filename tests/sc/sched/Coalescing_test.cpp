// Interference building and copy coalescing of the default targets, run on
// one allocation iteration's numbering and liveness.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "AllocTestSupport.h"
#include "sc/core/FatalError.h"
#include "sc/core/GrowArray.h"
#include "sc/sched/ChannelLiveness.h"
#include "sc/sched/InterferenceGraph.h"
#include "sc/sched/LiveSet.h"
#include "sc/sched/RegisterAllocator.h"

namespace sc {
namespace {

using alloc_test::AllocFixture;
using alloc_test::kReadW;
using alloc_test::kReadX;
using alloc_test::kReadXy;
using alloc_test::kReadY;
using alloc_test::kReadZ;
using alloc_test::kW;
using alloc_test::kX;
using alloc_test::kXyzw;
using alloc_test::kY;
using alloc_test::kZ;

class CoalescingTest : public AllocFixture {
protected:
    // Numbering and liveness of a first iteration, as the allocator does
    // them before it asks the target to coalesce.
    void Prepare() {
        compiler.tempCounter = static_cast<uint32_t>(p.highestTemp + 1);
        graph->SetupTempTables();
        ig = InterferenceGraph::Create(graph, &compiler, graph->usedRegisterCount, graph->nodeCount);
        graph->interference = ig;
        NumberAllocationNodes(graph, ig, false, &compiler);
        target.ComputeChannelLiveness(ig, graph, 0, &compiler);
        graph->ComputeFrequencyLevels();
        order = graph->OrderBlocksByLevel();
        parked1 = GrowArray::Create(compiler.phaseArena);
        parked2 = GrowArray::Create(compiler.phaseArena);
    }
    void Coalesce(bool conservative) {
        RunCoalescing(&target, ig, graph, conservative, parked1, parked2, order, &compiler);
    }
    uint32_t Node(const IRInst* i) const { return static_cast<uint32_t>(i->ops[0].number); }
    uint32_t Rep(const IRInst* i) { return ig->Representative(Node(i), true); }

    InterferenceGraph* ig = nullptr;
    Block** order = nullptr;
    GrowArray* parked1 = nullptr;
    GrowArray* parked2 = nullptr;
};

TEST_F(CoalescingTest, ACopyOfAValueThatDiesThereIsMergedAndASecondPassFindsNothingMore) {
    Block* b = Body();
    IRInst* a = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* copy = p.Mov(b, 1, a);
    IRInst* use = p.Inst(b, IROp::ADD_V, 2, kXyzw, {{copy}, {copy}});
    p.Use(b, {{use}});
    Prepare();
    Coalesce(false);
    EXPECT_EQ(Rep(copy), Rep(a));
    EXPECT_FALSE(copy->TestFlagBit(kFlagInBlock));
    ASSERT_EQ(parked1->Size(), 1u);
    EXPECT_EQ(parked1->PtrAt<IRInst>(0), copy);
    EXPECT_EQ(graph->coalescedCopies, 1);
    EXPECT_EQ(graph->coalescingIterations, 2);
}

TEST_F(CoalescingTest, ACopyOfAValueStillReadKeepsItsOwnNodeAndRemembersItsPartner) {
    Block* b = Body();
    IRInst* a = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* copy = p.Mov(b, 1, a);
    IRInst* changed = p.Inst(b, IROp::ADD_V, 2, kXyzw, {{copy}, {copy}});
    p.Use(b, {{changed}, {a}});
    // The copy is overwritten while a is still read: they interfere.
    IRInst* over = p.Partial(b, IROp::ADD_V, 1, kX, {{a, kReadX}}, copy);
    p.Use(b, {{over}, {a}});
    Prepare();
    Coalesce(false);
    EXPECT_TRUE(copy->TestFlagBit(kFlagInBlock));
    EXPECT_NE(Rep(copy), Rep(a));
    const GrowArray* partners = ig->NodeAt(Rep(copy))->movePartners;
    ASSERT_EQ(ig->NodeAt(Rep(copy))->MovePartnerCount(), 1u);
    EXPECT_EQ(partners->PtrAt<InterferenceGraph::Node>(0)->index, Rep(a));
}

TEST_F(CoalescingTest, ConservativelyACopyWhoseNodesHaveAsManyNeighboursAsRegistersIsNotMerged) {
    // Four registers: the copy's two nodes each interfere with two values
    // that stay live across both.
    Block* b = Body();
    IRInst* keep1 = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* keep2 = p.Inst(b, IROp::ADD_V, 1, kXyzw, {});
    IRInst* a = p.Inst(b, IROp::ADD_V, 2, kXyzw, {});
    IRInst* copy = p.Mov(b, 3, a);
    IRInst* use = p.Inst(b, IROp::ADD_V, 4, kXyzw, {{copy}, {keep1}});
    p.Use(b, {{use}, {keep1}, {keep2}});
    for (bool conservative : {false, true}) {
        SCOPED_TRACE(conservative);
        graph->coalescingIterations = 0;
        graph->coalescedCopies = 0;
        copy->SetFlagBit(kFlagInBlock);
        Prepare();
        Coalesce(conservative);
        if (conservative) {
            EXPECT_EQ(ig->NodeAt(Node(a))->neighbourCount + ig->NodeAt(Node(copy))->neighbourCount, target.gprs);
            EXPECT_TRUE(copy->TestFlagBit(kFlagInBlock));
            EXPECT_NE(Rep(copy), Rep(a));
            EXPECT_EQ(ig->NodeAt(Rep(copy))->MovePartnerCount(), 1u);
        } else {
            EXPECT_FALSE(copy->TestFlagBit(kFlagInBlock));
            EXPECT_EQ(Rep(copy), Rep(a));
        }
        // Back to the program as built.
        for (Block* x = graph->FirstBlock(); x != nullptr; x = CFG::NextBlock(x))
            for (IRInst* i = x->FirstInst(); i != nullptr; i = i->Next())
                if (i->HasAllocatableDest() && !i->TestFlagBit(kFlagGivenRegister))
                    i->ops[0].number -= graph->usedRegisterCount;
        FreeLivenessSets(graph);
    }
}

TEST_F(CoalescingTest, TheFetchPhaseAMergedCopyOpenedPassesOnToTheNextRealInstruction) {
    struct Case {
        const char* name;
        bool copyFirst; // the copy is its group's first real member
        bool blockEnds; // nothing real follows it in its block
    };
    for (const Case& c : {Case{"later in its group", false, false}, Case{"first of its group", true, false},
                          Case{"last of its block", true, true}}) {
        SCOPED_TRACE(c.name);
        Rebuild();
        graph_test::GraphBuilder builder(graph);
        Block* b = builder.Current();
        IRInst* a = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
        IRInst* head = nullptr;
        if (!c.copyFirst) {
            head = p.Inst(b, IROp::ADD_V, 1, kXyzw, {{a}, {a}});
            head->SetFlagBit(kFlagGroupedWithNext);
        }
        IRInst* copy = p.Mov(b, 2, a);
        copy->SetFlagBit(kFlagOpensPhase);
        IRInst* next = nullptr;
        if (!c.blockEnds) next = p.Inst(b, IROp::MUL_V, 3, kXyzw, {{copy}, {copy}});
        Block* after = builder.NewSimple();
        Block::AddEdge(b, after);
        Block::AddEdge(after, graph->exit);
        IRInst* use = p.Inst(after, IROp::ADD_V, 4, kXyzw, {{copy}, {a}});
        p.Use(after, {{use}});
        if (head != nullptr) p.Use(after, {{head}});
        if (next != nullptr) p.Use(after, {{next}});
        Prepare();
        Coalesce(false);
        ASSERT_FALSE(copy->TestFlagBit(kFlagInBlock));
        if (!c.copyFirst) {
            EXPECT_TRUE(head->TestFlagBit(kFlagOpensPhase));
        }
        if (c.copyFirst && !c.blockEnds) {
            EXPECT_TRUE(next->TestFlagBit(kFlagOpensPhase));
        }
        if (c.blockEnds)
            for (uint32_t s = 0; s < b->NumSuccs(); ++s) EXPECT_NE(b->GetSucc(s)->flags & kBlockAssembleFlag, 0u);
        else
            for (uint32_t s = 0; s < b->NumSuccs(); ++s) EXPECT_EQ(b->GetSucc(s)->flags & kBlockAssembleFlag, 0u);
        FreeLivenessSets(graph);
    }
}

TEST_F(CoalescingTest, APartialWriteBetweenTwoFixedRegistersGetsItsPriorValueThroughANewTemp) {
    Block* b = Body();
    IRInst* prior = p.Fixed(b, IROp::IR_LOAD_INTERP, 1, kXyzw, {});
    IRInst* part = p.Fixed(b, IROp::ADD_V, 2, kX, {{prior, kReadX}, {prior, kReadX}});
    part->SetPriorValueParm(prior, false, &compiler);
    p.Use(b, {{part}, {prior}});
    Prepare();
    const uint32_t nodesBefore = ig->NodeCount();
    Coalesce(false);
    IRInst* copy = part->GetParm(part->SourceCount());
    ASSERT_NE(copy, prior);
    EXPECT_EQ(copy->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(copy->GetParm(1), prior);
    EXPECT_TRUE(copy->TestFlagBit(kFlagAllocatorCopy));
    EXPECT_FALSE(copy->TestFlagBit(kFlagGivenRegister));
    EXPECT_EQ(copy->Next(), part);
    EXPECT_EQ(ig->NodeCount(), nodesBefore + 1);
    // The next pass merges the copy into the partial write's register.
    EXPECT_EQ(Rep(copy), Rep(part));
    FreeLivenessSets(graph);
}

TEST_F(CoalescingTest, ADeadDefinitionInterferesWithEverythingLiveThere) {
    Block* b = Body();
    IRInst* a = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* c = p.Inst(b, IROp::ADD_V, 1, kY, {});
    IRInst* dead = p.Inst(b, IROp::ADD_V, 2, kX, {{a}, {a}});
    IRInst* later = p.Inst(b, IROp::ADD_V, 3, kXyzw, {});
    p.Use(b, {{a}, {c}, {later}});
    Prepare();
    Coalesce(false);
    EXPECT_TRUE(ig->HasEdge(Rep(dead), Rep(a)));
    EXPECT_TRUE(ig->HasEdge(Rep(dead), Rep(c))); // live in y only, still a conflict
    EXPECT_FALSE(ig->HasEdge(Rep(dead), Rep(later)));
    FreeLivenessSets(graph);
}

// Hundreds of values live at once, their nodes spread over stretches of the
// live set that the walk over it skips whole when empty; the dead
// definition's own number lies among theirs. It meets every value read
// after it, none of those whose last read lies before it, and the first
// value still meets the last.
TEST_F(CoalescingTest, ADeadDefinitionMeetsEveryLiveNodeAcrossAWideLiveSet) {
    constexpr int32_t kValues = 600;
    constexpr int32_t kDeadTemp = kValues / 2;
    constexpr int32_t kReadBefore = 7; // every seventh value is last read before the dead definition
    Block* b = Body();
    std::vector<IRInst*> values;
    for (int32_t t = 0; t <= kValues; ++t)
        if (t != kDeadTemp) values.push_back(p.Inst(b, IROp::ADD_V, t, kX, {}));
    for (size_t i = 0; i < values.size(); i += kReadBefore) p.Use(b, {{values[i], kReadX}});
    IRInst* dead = p.Inst(b, IROp::ADD_V, kDeadTemp, kX, {});
    for (size_t i = 0; i < values.size(); ++i)
        if (i % kReadBefore != 0) p.Use(b, {{values[i], kReadX}});
    Prepare();
    Coalesce(false);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(ig->HasEdge(Rep(dead), Rep(values[i])), i % kReadBefore != 0) << "value " << i;
    EXPECT_TRUE(ig->HasEdge(Rep(values.front()), Rep(values.back())));
    FreeLivenessSets(graph);
}

// Values live in one channel each, x, y, z, w in turn, so that every
// position of a word of the live set (eight nodes, four channel bits each)
// holds a node live in a single channel, the top one included. A dead
// definition meets each of them once, in increasing node order: its list
// is what its walk over the live set found.
TEST_F(CoalescingTest, ADeadDefinitionMeetsANodeLiveInAnyOneChannelAtAnyPlaceOfAWord) {
    struct Channel {
        uint32_t write, read;
    };
    const Channel channels[] = {{kX, kReadX}, {kY, kReadY}, {kZ, kReadZ}, {kW, kReadW}};
    constexpr int32_t kValues = 19; // two words and a part
    Block* b = Body();
    std::vector<IRInst*> values;
    for (int32_t t = 0; t < kValues; ++t) values.push_back(p.Inst(b, IROp::ADD_V, t, channels[t % 4].write, {}));
    IRInst* dead = p.Inst(b, IROp::ADD_V, kValues, kX, {});
    for (int32_t t = 0; t < kValues; ++t) p.Use(b, {{values[static_cast<size_t>(t)], channels[t % 4].read}});
    Prepare();
    BuildInterferenceDefault(&target, ig, graph, false, &compiler);
    std::vector<uint32_t> expected;
    for (const IRInst* v : values) expected.push_back(Node(v));
    std::sort(expected.begin(), expected.end());
    const InterferenceGraph::Node* node = ig->NodeAt(Node(dead));
    const std::vector<uint32_t> entries(node->neighbours, node->neighbours + node->neighbourCount);
    EXPECT_EQ(entries, expected);
    FreeLivenessSets(graph);
}

// What a block keeps live on exit may name numbers past the graph's nodes
// (its set was made for the numbering, the graph may be smaller); a build
// without representatives takes the set a word at a time, so those numbers
// must be dropped from the word they share with real nodes and from the
// words after it. A dead definition conflicts with everything live, so any
// number that got in would show as a neighbour.
TEST_F(CoalescingTest, LiveOutNumbersPastTheGraphAreLeftOutOfTheBuild) {
    Block* b = Body();
    IRInst* kept = p.Inst(b, IROp::ADD_V, 0, kX, {});
    IRInst* other = p.Inst(b, IROp::ADD_V, 1, kX, {});
    IRInst* dead = p.Inst(b, IROp::ADD_V, 2, kX, {});
    IRInst* highest = p.Inst(b, IROp::ADD_V, 3, kX, {});
    p.Use(b, {{other, kReadX}, {highest, kReadX}});
    Prepare();
    const uint32_t nodes = ig->NodeCount();
    const uint32_t last = nodes - 1;
    // The past numbers must share the last node's word for the case to bite.
    ASSERT_NE(nodes % 8, 0u);
    ASSERT_EQ(Node(highest), last);
    // kept in x, the last node in y, every number past the graph up to the
    // end of the next word in all four channels.
    std::map<uint32_t, uint32_t> words;
    words[Node(kept) / 8] |= 1u << (Node(kept) % 8 * 4);
    words[last / 8] |= 2u << (last % 8 * 4);
    for (uint32_t n = nodes; n < (last / 8 + 2) * 8; ++n) words[n / 8] |= 0xFu << (n % 8 * 4);
    std::vector<uint32_t> pairs;
    for (const auto& [w, word] : words) pairs.insert(pairs.end(), {w, word});
    ArenaDeleteBlock(b->channelLiveOut);
    b->channelLiveOut =
        PackedLiveSet::Create(pairs.data(), static_cast<uint32_t>(words.size()), last / 8 + 2, compiler.phaseArena);
    BuildInterferenceDefault(&target, ig, graph, false, &compiler);
    EXPECT_TRUE(ig->HasEdge(Node(dead), Node(kept)));
    EXPECT_TRUE(ig->HasEdge(Node(dead), Node(other)));
    EXPECT_TRUE(ig->HasEdge(Node(dead), Node(highest)));
    // Those three and nothing else.
    EXPECT_EQ(ig->NodeAt(Node(dead))->neighbourCount, 3);
    FreeLivenessSets(graph);
}

// A read makes its source live in the channels its swizzle selects, whatever
// the byte that names them; a selector of 4 or more names none. A write of x
// then conflicts with the source exactly when some byte selects x.
TEST_F(CoalescingTest, AReadMakesLiveTheChannelsItsSwizzleSelectsFromAnyByte) {
    struct Case {
        uint32_t swizzle;
        bool readsX;
    };
    const Case cases[] = {
        {0x04040400, true},  {0x00040404, true},  {0x04000504, true},  {0x05050005, true},
        {0x01010101, false}, {0x03020104, false}, {0x05040504, false}, {0x02030102, false},
    };
    for (const Case& k : cases) {
        Rebuild();
        Block* b = Body();
        IRInst* value = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
        IRInst* writer = p.Inst(b, IROp::ADD_V, 1, kX, {});
        p.Use(b, {{value, k.swizzle}, {writer, kReadX}});
        Prepare();
        BuildInterferenceDefault(&target, ig, graph, false, &compiler);
        EXPECT_EQ(ig->HasEdge(Node(writer), Node(value)), k.readsX) << std::hex << "swizzle 0x" << k.swizzle;
        FreeLivenessSets(graph);
    }
}

// Two members of one group write one node, x and then y. A value live after
// the group in y only is no rival of the x write, but is one of the y
// write's: the second walk over the same live set must still be made. A
// value live in x meets the first write, and the second adds nothing.
TEST_F(CoalescingTest, TheSecondWriteOfANodeInAGroupMeetsWhatTheFirstLeftAlone) {
    Block* b = Body();
    IRInst* inY = p.Inst(b, IROp::ADD_V, 1, kY, {});
    IRInst* inX = p.Inst(b, IROp::ADD_V, 2, kX, {});
    IRInst* first = p.Inst(b, IROp::ADD_V, 0, kX, {});
    IRInst* second = p.Inst(b, IROp::ADD_V, 0, kY, {});
    first->SetFlagBit(kFlagGroupedWithNext);
    p.Use(b, {{first, kReadXy}, {inY, kReadY}, {inX, kReadX}});
    Prepare();
    ASSERT_EQ(Node(first), Node(second));
    BuildInterferenceDefault(&target, ig, graph, false, &compiler);
    EXPECT_TRUE(ig->HasEdge(Node(first), Node(inY)));
    EXPECT_TRUE(ig->HasEdge(Node(first), Node(inX)));
    EXPECT_EQ(ig->NodeAt(Node(first))->neighbourCount, 2);
    FreeLivenessSets(graph);
}

// The same when the first write is a copy whose source is live after the
// group: the copy never conflicts with its source, the y write does where
// the source is live in y.
TEST_F(CoalescingTest, TheSecondWriteOfANodeInAGroupMeetsTheSourceACopyBeforeItSpared) {
    Block* b = Body();
    IRInst* source = p.Inst(b, IROp::ADD_V, 1, kXyzw, {});
    IRInst* copy = p.Mov(b, 0, source, kX);
    IRInst* second = p.Inst(b, IROp::ADD_V, 0, kY, {});
    copy->SetFlagBit(kFlagGroupedWithNext);
    p.Use(b, {{copy, kReadXy}, {source, kReadXy}});
    Prepare();
    ASSERT_EQ(Node(copy), Node(second));
    BuildInterferenceDefault(&target, ig, graph, false, &compiler);
    EXPECT_TRUE(ig->HasEdge(Node(copy), Node(source)));
    FreeLivenessSets(graph);
}

// Two nodes each written twice in one block. A node written again passes,
// without asking the edge set, the nodes its later write's walk met; what
// it meets only now must still become its neighbour, and a node another
// node's walk knew just before is not one of them. The order of each list
// follows the backward walk: n meets v5 at its later write, m at m's
// earlier write, v2 at its own earlier write.
TEST_F(CoalescingTest, ANodeWrittenAgainMeetsWhatItsLaterWriteDidNotAndOnlyThat) {
    Block* b = Body();
    IRInst* v2 = p.Inst(b, IROp::ADD_V, 2, kX, {});
    IRInst* v5 = p.Inst(b, IROp::ADD_V, 5, kX, {});
    IRInst* nEarly = p.Inst(b, IROp::ADD_V, 0, kX, {});
    IRInst* mEarly = p.Inst(b, IROp::ADD_V, 4, kX, {});
    p.Use(b, {{nEarly, kReadX}, {mEarly, kReadX}, {v2, kReadX}});
    IRInst* mLate = p.Inst(b, IROp::ADD_V, 4, kX, {});
    p.Use(b, {{mLate, kReadX}, {v2, kReadX}});
    IRInst* nLate = p.Inst(b, IROp::ADD_V, 0, kX, {});
    p.Use(b, {{nLate, kReadX}, {v5, kReadX}});
    Prepare();
    ASSERT_EQ(Node(nEarly), Node(nLate));
    ASSERT_EQ(Node(mEarly), Node(mLate));
    BuildInterferenceDefault(&target, ig, graph, false, &compiler);
    const uint32_t n = Node(nEarly);
    const uint32_t m = Node(mEarly);
    const InterferenceGraph::Node* nn = ig->NodeAt(n);
    ASSERT_EQ(nn->neighbourCount, 3);
    EXPECT_EQ(nn->neighbours[0], Node(v5));
    EXPECT_EQ(nn->neighbours[1], m);
    EXPECT_EQ(nn->neighbours[2], Node(v2));
    EXPECT_TRUE(ig->HasEdge(n, Node(v2)));
    // m met v2 and v5 at its later write and n at its earlier one, once each.
    const InterferenceGraph::Node* mn = ig->NodeAt(m);
    ASSERT_EQ(mn->neighbourCount, 3);
    EXPECT_EQ(mn->neighbours[2], n);
    FreeLivenessSets(graph);
}

// A partial write's register holds its prior value already before the
// group, in the channels the write keeps: there it conflicts with a value
// the group reads for the last time, dead after it. Not in a channel the
// write writes itself.
TEST_F(CoalescingTest, APartialWritesKeptChannelsConflictWithWhatItsGroupReadsLast) {
    Block* b = Body();
    IRInst* prior = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* inY = p.Inst(b, IROp::ADD_V, 1, kY, {});
    IRInst* inX = p.Inst(b, IROp::ADD_V, 2, kX, {});
    IRInst* piece = p.Partial(b, IROp::ADD_V, 3, kX, {{inY, kReadY}, {inX, kReadX}}, prior);
    p.Use(b, {{piece}});
    Prepare();
    BuildInterferenceDefault(&target, ig, graph, false, &compiler);
    EXPECT_TRUE(ig->HasEdge(Node(piece), Node(inY)));
    EXPECT_FALSE(ig->HasEdge(Node(piece), Node(inX)));
    FreeLivenessSets(graph);
}

// Every list in the order the backward walk makes its entries, across the
// three walks that add edges (a definition's, a dead definition's, a
// partial write's over what its register already holds) and a LIT_V's
// conflict with its source, made after its walk. A walk's own entries join
// its node's list when the walk ends, before anything else is appended, so
// each list must read as if every edge were added one by one. Where one
// walk meets several nodes it meets them in increasing number.
TEST_F(CoalescingTest, EveryNeighbourListKeepsTheOrderOfTheBackwardWalk) {
    Block* b = Body();
    IRInst* prior = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* inY = p.Inst(b, IROp::ADD_V, 1, kY, {});
    IRInst* inX = p.Inst(b, IROp::ADD_V, 2, kX, {});
    IRInst* s = p.Inst(b, IROp::ADD_V, 3, kX, {});
    IRInst* lit = p.Inst(b, IROp::LIT_V, 4, kXyzw, {{s}, {s}, {s}});
    IRInst* dead = p.Inst(b, IROp::ADD_V, 5, kX, {{inX, kReadX}});
    IRInst* piece = p.Partial(b, IROp::ADD_V, 6, kX, {{inY, kReadY}, {inX, kReadX}}, prior);
    p.Use(b, {{piece}, {lit}});
    Prepare();
    BuildInterferenceDefault(&target, ig, graph, false, &compiler);
    auto list = [&](const IRInst* i) {
        const InterferenceGraph::Node* node = ig->NodeAt(Node(i));
        return std::vector<uint32_t>(node->neighbours, node->neighbours + node->neighbourCount);
    };
    auto nodes = [&](std::initializer_list<const IRInst*> in) {
        std::vector<uint32_t> out;
        for (const IRInst* i : in) out.push_back(Node(i));
        return out;
    };
    auto ascending = [&](std::initializer_list<const IRInst*> in) {
        std::vector<uint32_t> out = nodes(in);
        std::sort(out.begin(), out.end());
        return out;
    };
    auto join = [](std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // piece meets lit after the group, then inY where its register already
    // holds the prior value (y), not inX (x, which it writes).
    EXPECT_EQ(list(piece), nodes({lit, inY}));
    // The dead write meets all that is live, whatever the channel.
    EXPECT_EQ(list(dead), ascending({lit, inY, inX, prior}));
    // lit's own walk, then its source.
    EXPECT_EQ(list(lit), join(join(nodes({piece, dead}), ascending({inY, inX, prior})), nodes({s})));
    // s writes x: of what is live then only inX is live there. lit reads
    // every channel of s, and s writes only x: its other channels stay live
    // up to the entry, so the earlier walks of inY and prior (each in order)
    // meet s there, after s's own walk met lit and inX.
    EXPECT_EQ(list(s), nodes({lit, inX, inY, prior}));
    // inX writes x, where s is not live above its write.
    EXPECT_EQ(list(inX), nodes({dead, lit, s}));
    // inY writes y, where the prior value is live for piece and s's
    // unwritten y is live.
    EXPECT_EQ(list(inY), nodes({piece, dead, lit, prior, s}));
    EXPECT_EQ(list(prior), nodes({dead, lit, inY, s}));
    FreeLivenessSets(graph);
}

// The walks take what is live a word of eight nodes at a time where they
// can. Values spread over words below and above the defining nodes, one of
// them a copy's source (the copy's rules name it, so its word goes node by
// node), one live only in a channel a later write leaves alone, and a dead
// write: every list must still come out in the order of the backward walk,
// each walk's entries ascending and the walks latest first.
TEST_F(CoalescingTest, WalksOverManyWordsKeepTheOrderOfTheBackwardWalk) {
    Block* b = Body();
    std::vector<IRInst*> values; // in program order
    for (int32_t t = 0; t < 36; ++t)
        if (t < 12 || t >= 24) values.push_back(p.Inst(b, IROp::ADD_V, t, kXyzw, {}));
    IRInst* yOnly = p.Inst(b, IROp::ADD_V, 19, kY, {});
    IRInst* copy = p.Mov(b, 16, values[5]);
    IRInst* xOnly = p.Inst(b, IROp::ADD_V, 17, kX, {});
    IRInst* dead = p.Inst(b, IROp::ADD_V, 18, kX, {{values[0], kReadX}});
    for (IRInst* v : values) p.Use(b, {{v}});
    p.Use(b, {{yOnly, kReadY}});
    p.Use(b, {{copy}});
    p.Use(b, {{xOnly, kReadX}});
    Prepare();
    // Live values in whole words on both sides of the definitions' word.
    ASSERT_LT(Node(values.front()) / 8, Node(copy) / 8);
    ASSERT_GT(Node(values.back()) / 8, Node(copy) / 8);
    BuildInterferenceDefault(&target, ig, graph, false, &compiler);
    auto list = [&](const IRInst* i) {
        const InterferenceGraph::Node* node = ig->NodeAt(Node(i));
        return std::vector<uint32_t>(node->neighbours, node->neighbours + node->neighbourCount);
    };
    // The nodes of `walks`, then those of `ascending` sorted.
    auto expect = [&](std::vector<const IRInst*> walks, std::vector<const IRInst*> ascending) {
        std::vector<uint32_t> out;
        for (const IRInst* i : walks) out.push_back(Node(i));
        std::vector<uint32_t> own;
        for (const IRInst* i : ascending) own.push_back(Node(i));
        std::sort(own.begin(), own.end());
        out.insert(out.end(), own.begin(), own.end());
        return out;
    };
    std::vector<const IRInst*> all(values.begin(), values.end());
    auto with = [](std::vector<const IRInst*> v, std::initializer_list<const IRInst*> more) {
        v.insert(v.end(), more);
        return v;
    };
    // The dead write meets all that is live, whatever the channel.
    EXPECT_EQ(list(dead), expect({}, with(all, {yOnly, copy, xOnly})));
    // xOnly writes x, where yOnly is not live.
    EXPECT_EQ(list(xOnly), expect({dead}, with(all, {copy})));
    // The copy shares its source's value.
    std::vector<const IRInst*> notSource = with(all, {yOnly});
    notSource.erase(notSource.begin() + 5);
    EXPECT_EQ(list(copy), expect({dead, xOnly}, notSource));
    EXPECT_EQ(list(yOnly), expect({dead, copy}, all));
    for (size_t i = 0; i < values.size(); ++i) {
        std::vector<const IRInst*> walks = {dead, xOnly, copy, yOnly};
        if (i == 5) walks.erase(walks.begin() + 2);
        for (size_t j = values.size() - 1; j > i; --j) walks.push_back(values[j]);
        EXPECT_EQ(list(values[i]), expect(walks, std::vector<const IRInst*>(values.begin(), values.begin() + i))) << i;
    }
    FreeLivenessSets(graph);
}

TEST_F(CoalescingTest, ValuesInDisjointChannelsOfOneRegisterDoNotInterfere) {
    Block* b = Body();
    IRInst* x = p.Inst(b, IROp::ADD_V, 0, kX, {});
    IRInst* y = p.Inst(b, IROp::ADD_V, 1, kY, {});
    IRInst* both = p.Inst(b, IROp::ADD_V, 2, kXyzw, {{x, kReadX}, {y, alloc_test::kReadY}});
    p.Use(b, {{both}});
    Prepare();
    Coalesce(false);
    EXPECT_FALSE(ig->HasEdge(Rep(x), Rep(y)));
    FreeLivenessSets(graph);
}

// A select expanded into one group writing one channel each: pieces read
// apart later and the last piece read whole. The later pieces are written
// together with the earlier ones and keep their channels, so the chain
// shares one register without copies.
TEST_F(CoalescingTest, AChainWrittenInOneGroupSharesOneRegister) {
    Block* b = Body();
    IRInst* in = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* x = p.Inst(b, IROp::ADD_V, 1, kX, {{in, kReadX}, {in, kReadX}});
    IRInst* y = p.Partial(b, IROp::ADD_V, 2, kY, {{in, kReadY}, {in, kReadY}}, x);
    IRInst* z = p.Partial(b, IROp::ADD_V, 3, kZ, {{in, kReadZ}, {in, kReadZ}}, y);
    x->SetFlagBit(kFlagGroupedWithNext);
    y->SetFlagBit(kFlagGroupedWithNext);
    p.Use(b, {{x, kReadX}});
    p.Use(b, {{y, kReadY}});
    p.Use(b, {{z}});
    Prepare();
    Coalesce(false);
    EXPECT_EQ(y->GetParm(y->SourceCount()), x);
    EXPECT_EQ(z->GetParm(z->SourceCount()), y);
    EXPECT_EQ(Rep(x), Rep(y));
    EXPECT_EQ(Rep(y), Rep(z));
    FreeLivenessSets(graph);
}

// A four-channel select split over two groups, x and y in the first, z and
// w in the second, the first pieces also read apart later. The w piece
// keeps x and y through the y piece, which the z piece reads as its prior
// value in the same group as w: the y piece passes x on unchanged, so it is
// no rival of the w piece there, and the chain takes one register with no
// copy (a copy before the second group would read z before it is written).
TEST_F(CoalescingTest, AChainSplitOverTwoGroupsSharesOneRegister) {
    Block* b = Body();
    IRInst* in = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* x = p.Inst(b, IROp::ADD_V, 1, kX, {{in, kReadX}, {in, kReadX}});
    IRInst* y = p.Partial(b, IROp::ADD_V, 2, kY, {{in, kReadY}, {in, kReadY}}, x);
    IRInst* z = p.Partial(b, IROp::ADD_V, 3, kZ, {{in, kReadZ}, {in, kReadZ}}, y);
    IRInst* w = p.Partial(b, IROp::ADD_V, 4, kW, {{in, kReadW}, {in, kReadW}}, z);
    x->SetFlagBit(kFlagGroupedWithNext);
    z->SetFlagBit(kFlagGroupedWithNext);
    p.Use(b, {{y, kReadX}});
    p.Use(b, {{w}});
    Prepare();
    const uint32_t nodes = ig->NodeCount();
    Coalesce(false);
    EXPECT_EQ(ig->NodeCount(), nodes) << "a prior-value copy was made";
    EXPECT_EQ(w->GetParm(w->SourceCount()), z);
    EXPECT_EQ(Rep(x), Rep(y));
    EXPECT_EQ(Rep(y), Rep(z));
    EXPECT_EQ(Rep(z), Rep(w));
    FreeLivenessSets(graph);
}

// A move of a value's x and a piece copying it into y, in one group that
// also reads the value: once the move is merged into the value, the piece
// keeps x from the value's own register. The value is read in the group,
// but that is no conflict in x, which the group itself writes.
TEST_F(CoalescingTest, APieceKeepingAMovedChannelJoinsTheMovesSource) {
    constexpr uint32_t kReadXIntoY = 0x04040004;
    Block* b = Body();
    IRInst* in = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* x = p.Inst(b, IROp::MOV_V, 1, kX, {{in, kReadX}});
    IRInst* y = p.Partial(b, IROp::MOV_V, 2, kY, {{in, kReadXIntoY}}, x);
    x->SetFlagBit(kFlagGroupedWithNext);
    p.Use(b, {{x, kReadX}});
    p.Use(b, {{y, kReadXy}});
    Prepare();
    Coalesce(false);
    EXPECT_EQ(y->GetParm(y->SourceCount()), x);
    EXPECT_EQ(Rep(x), Rep(in));
    EXPECT_EQ(Rep(y), Rep(in));
    FreeLivenessSets(graph);
}

// y and z written in one group, and y's whole value still read after it:
// its z is the older one, so z's piece needs another register and a copy
// of y. The copy can only read y once y's group has written it, so the
// group is split before the z piece and the copy goes in between.
TEST_F(CoalescingTest, APriorValueWrittenInTheSameGroupIsCopiedBetweenTheGroupsHalves) {
    Block* b = Body();
    IRInst* in = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* y = p.Partial(b, IROp::ADD_V, 1, kY, {{in, kReadY}, {in, kReadY}}, in);
    IRInst* z = p.Partial(b, IROp::ADD_V, 2, kZ, {{in, kReadZ}, {in, kReadZ}}, y);
    y->SetFlagBit(kFlagGroupedWithNext);
    p.Use(b, {{y}});
    p.Use(b, {{z}});
    Prepare();
    Coalesce(false);
    IRInst* copy = z->GetParm(z->SourceCount());
    ASSERT_NE(copy, y);
    EXPECT_TRUE(copy->TestFlagBit(kFlagAllocatorCopy));
    EXPECT_EQ(copy->GetParm(1), y);
    EXPECT_EQ(y->Next(), copy);
    EXPECT_EQ(copy->Next(), z);
    EXPECT_FALSE(y->TestFlagBit(kFlagGroupedWithNext));
    EXPECT_FALSE(copy->TestFlagBit(kFlagGroupedWithNext));
    EXPECT_EQ(Rep(copy), Rep(z));
    EXPECT_NE(Rep(y), Rep(z));
    FreeLivenessSets(graph);
}

// The same, with the y piece listed after the z piece in the group: no
// split puts y before z, and a copy in front of the group would take what
// the register held before y. The allocation stops instead.
TEST_F(CoalescingTest, APriorValueListedLaterInTheSameGroupIsFatalInsteadOfCopied) {
    Block* b = Body();
    IRInst* in = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* z = p.Partial(b, IROp::ADD_V, 2, kZ, {{in, kReadZ}, {in, kReadZ}}, in);
    IRInst* y = p.Partial(b, IROp::ADD_V, 1, kY, {{in, kReadY}, {in, kReadY}}, in);
    z->SetPriorValueParm(y, false, &compiler);
    z->SetFlagBit(kFlagGroupedWithNext);
    p.Use(b, {{y}});
    p.Use(b, {{z}});
    Prepare();
    uint32_t code = 0;
    try {
        Coalesce(false);
    } catch (const FatalError& e) {
        code = e.code;
    }
    EXPECT_EQ(code, static_cast<uint32_t>(kErrorRegisterAllocation));
    FreeLivenessSets(graph);
}

class CoalescingQueriesTest : public CoalescingTest {};

TEST_F(CoalescingQueriesTest, ACopyMayTakeItsSourcesRegisterUnlessTheyInterfere) {
    Block* b = Body();
    IRInst* a = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* free = p.Mov(b, 1, a);
    IRInst* busy = p.Mov(b, 2, a);
    IRInst* over = p.Partial(b, IROp::ADD_V, 2, kX, {{a, kReadX}}, busy); // busy changes while a lives
    p.Use(b, {{free}, {over}, {a}});
    Prepare();
    target.BuildInterference(ig, graph, false, &compiler);
    EXPECT_TRUE(ig->CanCoalesceCopy(free, false, true));
    EXPECT_FALSE(ig->CanCoalesceCopy(busy, false, true));
    // Another class: no.
    graph->nodeClass[Node(free)] = 1;
    EXPECT_FALSE(ig->CanCoalesceCopy(free, false, true));
    graph->nodeClass[Node(free)] = 0;
    // Conservatively also the no-respill marks must agree.
    ig->NodeAt(Node(a))->noRespill = 1;
    EXPECT_FALSE(ig->CanCoalesceCopy(free, true, true));
    EXPECT_TRUE(ig->CanCoalesceCopy(free, false, true));
    FreeLivenessSets(graph);
}

TEST_F(CoalescingQueriesTest, TheChannelsOfASourceComeFromNodesThatMayShareOneRegister) {
    Block* b = Body();
    IRInst* x = p.Inst(b, IROp::ADD_V, 0, kX, {});
    IRInst* y = p.Partial(b, IROp::ADD_V, 1, kY, {{x, kReadX}}, x); // x from x, y its own
    IRInst* z = p.Inst(b, IROp::ADD_V, 2, kXyzw, {});
    IRInst* reader = p.Inst(b, IROp::ADD_V, 3, kXyzw, {{y, 0x04040100}, {z}});
    p.Use(b, {{reader}, {x}});
    Prepare();
    target.BuildInterference(ig, graph, false, &compiler);
    // Source 1 reads x from x's node and y from the partial write's, and x
    // stays live across the partial write.
    ASSERT_TRUE(ig->HasEdge(Node(x), Node(y)));
    EXPECT_FALSE(ig->CanCoalesceSources(reader, 1, false, true));
    EXPECT_TRUE(ig->CanCoalesceSources(reader, 2, false, true));
    FreeLivenessSets(graph);
}

TEST_F(CoalescingQueriesTest, AGroupCopyGoesBeforeTheGroupAndOpensAClauseAtTheTopOfABlock) {
    for (bool member : {false, true}) {
        SCOPED_TRACE(member);
        target.groupMemberAtHead = member;
        Rebuild();
        Block* b = Body();
        IRInst* a = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
        IRInst* first = p.Inst(b, IROp::ADD_V, 1, kXyzw, {{a}, {a}});
        first->SetFlagBit(kFlagGroupedWithNext);
        IRInst* second = p.Inst(b, IROp::MUL_V, 2, kXyzw, {{a}, {a}});
        p.Use(b, {{first}, {second}});
        // a's block starts with a: move it up front into the block before.
        a->DListNode::Unlink();
        graph->entry->AppendInst(a);
        Prepare();
        const uint32_t nodes = graph->nodeCount;
        IRInst* copy = ig->InsertGroupCopy(second, a);
        EXPECT_EQ(copy->Next(), first);
        EXPECT_EQ(copy->GetParm(1), a);
        EXPECT_EQ(copy->Opcode(), Op(IROp::MOV_V));
        EXPECT_TRUE(copy->TestFlagBit(kFlagAllocatorCopy));
        EXPECT_EQ(copy->TestFlagBit(kFlagOpensPhase), member);
        EXPECT_EQ(static_cast<uint32_t>(copy->ops[0].number), nodes);
        EXPECT_EQ(ig->tempsPerClass[0], 4);
        FreeLivenessSets(graph);
    }
}

} // namespace
} // namespace sc
