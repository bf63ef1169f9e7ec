#include <gtest/gtest.h>

#include <vector>

#include "sc/core/FatalError.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/sched/FetchModel.h"
#include "tests/sc/sched/SchedLoopSupport.h"

namespace sc {
namespace {

using test::LoopFixture;
using test::Sel;

class PriorityTest : public LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        Options({44}, {45, 48});
        model.windowedAnswer = 0;
    }
    IRInst* Value(Block* b) { return Emit(b, IROp::MOV_V, "xyzw", {}); }
    // A value of no node (it counts no fetch depth of its own).
    IRInst* LiveIn(Block* b) { return Emit(b, IROp::IR_PHI_NODE, "xyzw", {}); }
    IRInst* Fetch(Block* b, IRInst* from, int32_t resource) {
        IRInst* f = Emit(b, IROp::FETCHTEXTUREMAP, "xyzw", {{from}});
        f->SetAreaWord(1, static_cast<uint32_t>(resource));
        return f;
    }
};

// A fetch that feeds a fetch is one level deep, and the ALU work feeding
// it two: a vertex target (limit 1) cannot schedule it, nor can a limit of
// two with the ALU producer in the block.
TEST_F(PriorityTest, FetchDepthAtTheTargetLimitIsFatal) {
    struct Case {
        uint32_t limit;
        bool aluInBlock;
        uint32_t error;
    } cases[] = {{1, false, kErrorSchedulerLimit}, {2, false, 0}, {2, true, kErrorSchedulerLimit}, {3, true, 0}};
    for (const Case& c : cases) {
        const uint32_t limit = c.limit;
        SCOPED_TRACE(limit);
        TearDown();
        SetUp();
        target.fetchDepthLimit = limit;
        graph->flags = (graph->flags & ~kGraphKindPixel) | kGraphKindVertex;
        Block* b = SingleBlock();
        IRInst* a = c.aluInBlock ? Value(b) : LiveIn(b);
        IRInst* first = Fetch(b, a, 0);
        IRInst* second = Fetch(b, first, 1);
        second->SetFlagBit(kFlagNeverDead);
        EXPECT_EQ(ScheduleError(), c.error);
    }
}

TEST_F(PriorityTest, ResourceIdOf256IsFatal) {
    for (int32_t resource : {255, 256}) {
        SCOPED_TRACE(resource);
        TearDown();
        SetUp();
        Block* b = SingleBlock();
        Fetch(b, Value(b), resource)->SetFlagBit(kFlagNeverDead);
        EXPECT_EQ(ScheduleError(), resource == 256 ? kErrorResourceLimit : 0u);
    }
}

// Six fetches at depth 0 and two at depth 1 on a target with four fetch
// levels: the deep fetches spread over two spare phases of two fetches
// each. Phases are only limited when the fetches use more than six
// resources.
TEST_F(PriorityTest, PhaseSizeSpreadsFetchesOverSparePhases) {
    struct Case {
        bool manyResources;
        int32_t size;
    } cases[] = {{true, 2}, {false, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manyResources);
        TearDown();
        SetUp();
        target.fetchDepthLimit = 4;
        Block* b = SingleBlock();
        IRInst* a = LiveIn(b);
        int32_t r = 0;
        auto next = [&]() { return c.manyResources ? r++ : 0; };
        for (int pair = 0; pair < 2; ++pair) {
            IRInst* deep = Fetch(b, a, next());
            Fetch(b, deep, next())->SetFlagBit(kFlagNeverDead);
        }
        for (int single = 0; single < 4; ++single) Fetch(b, a, next())->SetFlagBit(kFlagNeverDead);
        Prepare(b);
        EXPECT_EQ(scheduler.fetchPhaseSize, c.size);
        EXPECT_EQ(scheduler.windowed, 0);
    }
}

// Descendants are counted over the next 32 positions only: on a chain of
// 40, the first eight nodes see 32, later ones what is left.
TEST_F(PriorityTest, DescendantCountsCoverThirtyTwoPositions) {
    struct Case {
        int32_t slotClass;
        bool flexible;
    } cases[] = {{kSlotClassFirstUnit, false}, {kSlotClassSecondUnit, false}, {kSlotClassFirstUnit, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slotClass * 10 + c.flexible);
        TearDown();
        SetUp();
        Option(48, c.flexible);
        model.slotClass = c.slotClass;
        model.flexible = [](const SchedNode*) { return true; };
        Block* b = SingleBlock();
        IRInst* v = Value(b);
        for (int i = 1; i < 40; ++i) v = Emit(b, IROp::MOV_V, "xyzw", {{v}});
        Prepare(b);
        for (uint32_t i : {0u, 7u, 8u, 30u, 39u}) {
            const SchedNode* n = scheduler.NodeAt(i);
            const int32_t expected = static_cast<int32_t>(i < 8 ? 32 : 39 - i);
            EXPECT_EQ(c.flexible ? n->flexDesc : c.slotClass == 1 ? n->vecDesc : n->scalarDesc, expected) << i;
            EXPECT_EQ(n->flexDesc + n->vecDesc + n->scalarDesc, expected) << i;
            EXPECT_EQ(n->height, static_cast<int32_t>(40 - i)) << i;
            EXPECT_EQ(n->order, static_cast<int32_t>(i));
        }
    }
}

// Two chains by turns, every fourth position flexible and the rest of the
// first unit: a node counts only its own chain's positions among the next
// 32, each by the class of that position.
TEST_F(PriorityTest, DescendantCountsKeepEachPositionsClass) {
    Option(48, true);
    model.slotClass = kSlotClassFirstUnit;
    model.flexible = [](const SchedNode* n) { return n->position % 4 == 0; };
    Block* b = SingleBlock();
    IRInst* chain[2] = {Value(b), Value(b)};
    for (int i = 2; i < 40; ++i) chain[i % 2] = Emit(b, IROp::MOV_V, "xyzw", {{chain[i % 2]}});
    Prepare(b);
    for (uint32_t i : {0u, 1u, 2u, 5u, 8u, 9u, 30u, 37u, 38u, 39u}) {
        int32_t flex = 0, vec = 0;
        for (uint32_t j = i + 2; j <= i + 32 && j < 40; j += 2) ++(j % 4 == 0 ? flex : vec);
        const SchedNode* n = scheduler.NodeAt(i);
        EXPECT_EQ(n->flexDesc, flex) << i;
        EXPECT_EQ(n->vecDesc, vec) << i;
        EXPECT_EQ(n->scalarDesc, 0) << i;
    }
}

// The three orders; ties go to the node earlier in the block.
TEST_F(PriorityTest, CompareNodesOrders) {
    Block* b = SingleBlock();
    Value(b);
    Value(b);
    Prepare(b);
    SchedNode* a = scheduler.NodeAt(0);
    SchedNode* c = scheduler.NodeAt(1);
    auto reset = [&]() {
        for (SchedNode* n : {a, c}) {
            n->urgent = 0;
            n->height = 3;
            n->fetchDepth = 1;
            n->pressureBenefit = 0;
            n->flexible = 0;
            n->slotClass = kSlotClassSecondUnit;
            n->flexDesc = n->vecDesc = n->scalarDesc = 0;
        }
        model.vectorCount = 4, model.scalarCount = 0, model.flexibleCount = 0;
    };
    struct Case {
        int mode; // 0 normal, 1 resource-bound, 2 windowed
        void (*tweak)(SchedNode* winner);
    } cases[] = {
        {0, [](SchedNode* w) { w->urgent = 1; }},
        {0, [](SchedNode* w) { w->height = 9; }},
        {0, [](SchedNode* w) { w->scalarDesc = 1; }}, // resource priority (first unit busy: S + F)
        {0, [](SchedNode* w) { w->fetchDepth = 5; }},
        {0, [](SchedNode* w) { w->pressureBenefit = 2; }},
        {1, [](SchedNode* w) { w->urgent = 1; }},
        {1, [](SchedNode* w) { w->slotClass = kSlotClassWholeGroup; }}, // resource priority bound: hi
        {1, [](SchedNode* w) { w->fetchDepth = 5; }},
        {1, [](SchedNode* w) { w->height = 9; }},
        {1, [](SchedNode* w) { w->pressureBenefit = 2; }},
        {2, [](SchedNode* w) { w->pressureBenefit = 2; }},
    };
    for (const Case& k : cases) {
        for (bool laterWins : {false, true}) {
            reset();
            scheduler.windowed = k.mode == 2;
            scheduler.resourceBound = k.mode == 1;
            SchedNode* winner = laterWins ? c : a;
            SchedNode* loser = laterWins ? a : c;
            k.tweak(winner);
            EXPECT_GT(scheduler.CompareNodes(winner, loser), 0) << k.mode;
            EXPECT_LT(scheduler.CompareNodes(loser, winner), 0) << k.mode;
        }
    }
    // Not flexible goes first (normal mode only).
    reset();
    scheduler.windowed = scheduler.resourceBound = 0;
    c->flexible = 1;
    EXPECT_GT(scheduler.CompareNodes(a, c), 0);
    // Equal keys: the earlier block position wins, in every mode.
    for (int mode = 0; mode < 3; ++mode) {
        reset();
        scheduler.windowed = mode == 2;
        scheduler.resourceBound = mode == 1;
        EXPECT_GT(scheduler.CompareNodes(a, c), 0) << mode;
        EXPECT_LT(scheduler.CompareNodes(c, a), 0) << mode;
        EXPECT_EQ(scheduler.CompareNodes(a, a), 0) << mode;
    }
}

// A channel read twice by one node is freed once; a result that holds no
// register frees without occupying.
TEST_F(PriorityTest, PressureDeltaCountsEachFreedChannelOnce) {
    Block* b = SingleBlock();
    IRInst* p = Emit(b, IROp::MOV_V, "xy", {});
    IRInst* twice = Emit(b, IROp::ADD_V, "x", {{p, Sel("x___")}, {p, Sel("x___")}});
    IRInst* q = Emit(b, IROp::MOV_V, "x", {});
    IRInst* out = Emit(b, IROp::MOV_V, "x", {{q, Sel("x___")}});
    out->SetOutputRegister(&compiler, 10, 0);
    Emit(b, IROp::MOV_V, "y", {{p, Sel("_y__")}});
    Prepare(b);
    SchedNode* producer = scheduler.NodeOfInst(p);
    EXPECT_EQ(producer->pendingReaders[0], 2);
    EXPECT_EQ(scheduler.PressureDelta(scheduler.NodeOfInst(twice)), 0); // occupies x, frees p.x
    EXPECT_EQ(producer->pendingReaders[0], 2);                          // restored
    EXPECT_EQ(scheduler.PressureDelta(scheduler.NodeOfInst(out)), -1);
}

// Dependent fetches never share a fetch phase: a fetch whose producer was
// issued in the current phase waits for the next one; an ALU reader and a
// producer of an earlier phase do not hold it.
TEST_F(PriorityTest, FetchBehindAFetchOfThePhaseIsNotReady) {
    Block* b = SingleBlock();
    IRInst* a = Value(b);
    IRInst* f1 = Fetch(b, a, 0);
    IRInst* f2 = Fetch(b, f1, 1);
    IRInst* alu = Emit(b, IROp::MOV_V, "xyzw", {{f1}});
    Prepare(b);
    scheduler.NodeOfInst(f1)->issueCycle = 3;
    SchedNode* fetch = scheduler.NodeOfInst(f2);
    SchedNode* reader = scheduler.NodeOfInst(alu);
    scheduler.cycle = 6;
    fetch->earliestCycle = reader->earliestCycle = 4;
    struct Case {
        int32_t lastPhaseEnd, earliest;
        bool fetchReady, aluReady;
    } cases[] = {
        {0, 4, false, true},  // same phase
        {3, 4, false, true},  // issued at the phase end: still this phase
        {4, 4, true, true},   // the phase closed after it
        {4, 7, false, false}, // the latency has not passed
    };
    for (const Case& c : cases) {
        scheduler.lastPhaseEnd = c.lastPhaseEnd;
        fetch->earliestCycle = reader->earliestCycle = c.earliest;
        EXPECT_EQ(scheduler.IsReady(fetch), c.fetchReady) << c.lastPhaseEnd << " " << c.earliest;
        EXPECT_EQ(scheduler.IsReady(reader), c.aluReady) << c.lastPhaseEnd << " " << c.earliest;
    }
}

// The fetch question is asked several times per node and its answers are
// kept by opcode: they must still follow a fence's own word, an
// instruction rewritten to another opcode, and the fetch model in use.
TEST_F(PriorityTest, FetchNodeAnswersFollowFenceWordsOpcodesAndTheModel) {
    FetchModelUnified unified;
    auto node = [&](IROp op, uint32_t word) {
        IRInst* i = Emit(nullptr, op, "x", {});
        i->SetAreaWord(0, word);
        return SchedNode::Create(compiler.irArena, i, 0);
    };
    SchedNode* quietFence = node(IROp::FENCE, 0);
    SchedNode* memoryFence = node(IROp::FENCE, 1);
    SchedNode* exportNode = node(IROp::EXPORT, 0);
    SchedNode* move = node(IROp::MOV_V, 0);
    scheduler.fetchModel = &unified;
    // Twice: the second round may answer from what the first kept.
    for (int32_t round = 0; round < 2; ++round) {
        EXPECT_FALSE(scheduler.IsFetchNode(quietFence)) << round;
        EXPECT_TRUE(scheduler.IsFetchNode(memoryFence)) << round;
        EXPECT_TRUE(scheduler.IsFetchNode(exportNode)) << round;
        EXPECT_FALSE(scheduler.IsFetchNode(move)) << round;
    }
    // The move's instruction becomes a texture fetch.
    move->inst->desc = GetOpInfo(IROp::FETCHTEXTUREMAP);
    EXPECT_TRUE(scheduler.IsFetchNode(move));
    // The plain fetch model counts fetch classes only: an export is none.
    scheduler.fetchModel = &fetchModel;
    EXPECT_FALSE(scheduler.IsFetchNode(exportNode));
    EXPECT_FALSE(scheduler.IsFetchNode(memoryFence));
    EXPECT_TRUE(scheduler.IsFetchNode(move));
}

} // namespace
} // namespace sc
