#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sc/core/BitSet.h"
#include "sc/core/FatalError.h"
#include "sc/core/IROpcodes.h"
#include "tests/sc/sched/SchedLoopSupport.h"

namespace sc {
namespace {

using graph_test::Insts;
using test::LoopFixture;
using test::Sel;

class LoopTest : public LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        Options({44}, {45, 46, 47, 48, 49});
        model.windowedAnswer = 0;
    }
    void Run() {
        Schedule();
        EXPECT_EQ(firstProblem, "");
    }
};

// A block with only its markers is not scheduled: it is not marked as
// scheduled in this pass, while a block with work is.
TEST_F(LoopTest, BlockWithOnlyMarkersIsSkipped) {
    Block* empty = SingleBlock();
    Block* work = Block::Make<Block>(&compiler);
    graph->InsertBlockBefore(graph->exit, work);
    Block::RemoveEdge(empty, graph->exit);
    Block::AddEdge(empty, work);
    Block::AddEdge(work, graph->exit);
    Kept(Emit(work, IROp::MOV_V, "xyzw", {}));
    Run();
    EXPECT_NE(empty->visitMark, static_cast<int32_t>(graph->visitEpoch));
    EXPECT_EQ(work->visitMark, static_cast<int32_t>(graph->visitEpoch));
    EXPECT_FALSE(empty->HasInstructions());
    EXPECT_NE(graph->flags & kGraphScheduled, 0u);
}

// What keeps its place forms one group at the top; the rest comes back in
// issue order behind it, two to a group.
TEST_F(LoopTest, KeptInstructionsFormTheTopGroup) {
    Block* b = SingleBlock();
    IRInst* p = Phi(b, "P");
    IRInst* a1 = Named("A1", Kept(Emit(b, IROp::MOV_V, "xyzw", {{p}})));
    IRInst* v = Named("V", Emit(b, IROp::IR_LOAD_VERTEX, "xyzw", {}));
    IRInst* pinned = Named("L", Emit(b, IROp::MOV_V, "xyzw", {}));
    pinned->SetFlagBit(kFlagPseudo15);
    Named("A2", Kept(Emit(b, IROp::ADD_V, "xyzw", {{v}, {pinned}})));
    Named("A3", Kept(Emit(b, IROp::MOV_V, "xyzw", {{a1}})));
    Run();
    EXPECT_EQ(NamedGroups(b), "[P V L] [A1 A2] [A3]");
    EXPECT_EQ(OrderProblems(b), "");
    EXPECT_EQ(b->visitMark, static_cast<int32_t>(graph->visitEpoch));
}

// A result nobody reads leaves the program, unless it is read in another
// block or marked never dead.
TEST_F(LoopTest, DeadResultsLeaveTheProgram) {
    struct Case {
        bool neverDead, crossBlock;
        bool kept;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.neverDead * 2 + c.crossBlock);
        TearDown();
        SetUp();
        Block* b = SingleBlock();
        IRInst* p = Phi(b, "P");
        // Not a plain copy: a copy of the phi would share its cross-block mark.
        IRInst* d = Named("D", Emit(b, IROp::FLOOR_V, "xyzw", {{p}}));
        if (c.neverDead) d->SetFlagBit(kFlagNeverDead);
        Named("K", Kept(Emit(b, IROp::MOV_V, "xyzw", {{p}})));
        if (c.crossBlock) {
            Block* later = Block::Make<Block>(&compiler);
            graph->InsertBlockBefore(graph->exit, later);
            Block::RemoveEdge(b, graph->exit);
            Block::AddEdge(b, later);
            Block::AddEdge(later, graph->exit);
            Kept(Emit(later, IROp::MOV_V, "xyzw", {{d}}));
        }
        Run();
        EXPECT_EQ(NamedGroups(b), c.kept ? "[P] [D K]" : "[P] [K]");
        EXPECT_EQ(d->TestFlagBit(kFlagInBlock), c.kept);
    }
}

// Waiting on a latency emits no empty group: the cycle jumps to the
// earliest cycle a node can issue.
TEST_F(LoopTest, CycleJumpsOverLatencies) {
    for (int32_t latency : {1, 4}) {
        SCOPED_TRACE(latency);
        TearDown();
        SetUp();
        model.latencyByProducer[Op(IROp::EXP)] = latency;
        Block* b = SingleBlock();
        IRInst* p = Phi(b, "P");
        IRInst* x = Named("X", Emit(b, IROp::EXP, "x", {{p, Sel("x___")}}));
        IRInst* y = Named("Y", Kept(Emit(b, IROp::MOV_V, "x", {{x}})));
        Run();
        EXPECT_EQ(NamedGroups(b), "[P] [X] [Y]");
        EXPECT_EQ(issued[x->Id()], 1);
        EXPECT_EQ(issued[y->Id()], 1 + latency);
        EXPECT_EQ(scheduler.totalCycles, 1 + latency);
    }
}

// A new node goes behind the nodes it does not outrank: equal keys keep
// their arrival order.
TEST_F(LoopTest, ReadyListKeepsArrivalOrderOfEqualNodes) {
    Block* b = SingleBlock();
    for (int i = 0; i < 4; ++i) Emit(b, IROp::MOV_V, "xyzw", {});
    ASSERT_TRUE(scheduler.BeginShader(graph));
    scheduler.BuildDag(b);
    scheduler.ComputePriorities(0);
    std::vector<SchedNode*> n;
    for (uint32_t i = 0; i < 4; ++i) n.push_back(scheduler.NodeAt(i));
    for (SchedNode* x : n) x->order = 7; // equal in every key
    n[2]->height = 5;                    // outranks the others
    DList list;
    for (SchedNode* x : {n[0], n[1], n[2], n[3]}) scheduler.InsertSorted(&list, x);
    std::vector<SchedNode*> got;
    for (DListNode* p = list.First(); p != list.End(); p = p->next) got.push_back(static_cast<SchedNode*>(p));
    EXPECT_EQ(got, (std::vector<SchedNode*>{n[2], n[0], n[1], n[3]}));
    for (SchedNode* x : got) Scheduler::TakeOff(x);
}

// Closing a group puts every carried node, and every waiting node now ready,
// back on the ready list of its kind (fetch or ALU); the rest keeps waiting.
// The kinds alternate and the waiting nodes' readiness follows another
// pattern, in lists short and longer than the answers the close keeps.
TEST_F(LoopTest, ClosingAGroupReaddsEachNodeByItsKind) {
    for (const uint32_t perList : {3u, 100u}) {
        SCOPED_TRACE(perList);
        TearDown();
        SetUp();
        Block* b = SingleBlock();
        IRInst* p = Phi(b);
        for (uint32_t i = 0; i < 2 * perList; ++i)
            Kept(Emit(b, i % 2 == 0 ? IROp::FETCHTEXTUREMAP : IROp::MOV_V, "xyzw", {{p}}));
        ASSERT_TRUE(scheduler.BeginShader(graph));
        scheduler.BuildDag(b);
        scheduler.ComputePriorities(0);
        ASSERT_EQ(scheduler.nodes->Size(), 2 * perList);
        scheduler.cycle = 1;
        auto fetch = [](uint32_t i) { return i % 2 == 0; };
        auto ready = [&](uint32_t i) { return i < perList || i % 3 != 0; };
        for (uint32_t i = 0; i < 2 * perList; ++i) {
            SchedNode* n = scheduler.NodeAt(i);
            ASSERT_EQ(scheduler.IsFetchNode(n), fetch(i));
            n->earliestCycle = ready(i) ? 0 : 50;
            (i < perList ? scheduler.carried : scheduler.waiting).Append(n);
        }
        scheduler.FinishGroup();
        auto holds = [](const DList& list, const SchedNode* n) {
            for (const DListNode* q = list.First(); q != list.End(); q = q->next)
                if (q == n) return true;
            return false;
        };
        for (uint32_t i = 0; i < 2 * perList; ++i) {
            SCOPED_TRACE(i);
            const SchedNode* n = scheduler.NodeAt(i);
            EXPECT_EQ(holds(scheduler.fetchReady, n), ready(i) && fetch(i));
            EXPECT_EQ(holds(scheduler.aluReady, n), ready(i) && !fetch(i));
            EXPECT_EQ(holds(scheduler.waiting, n), !ready(i));
        }
        EXPECT_TRUE(scheduler.carried.IsEmpty());
        for (DList* l : {&scheduler.aluReady, &scheduler.fetchReady, &scheduler.waiting}) l->Init();
    }
}

// At the end of an ALU clause the queue pops of outstanding LDS reads are
// issued at once, each a group of its own, at the read's cycle plus five
// but never later than the cycle just closed.
TEST_F(LoopTest, ClauseEndFlushesTheLdsQueue) {
    target.aluClauses = true;
    model.clauseGroups = 1; // every group ends its clause
    Block* b = SingleBlock();
    IRInst* p = Phi(b, "P");
    IRInst* read = Named("Q", Emit(b, IROp::LDS_READ, "x", {{p, Sel("x___")}}));
    Named("C", Kept(Emit(b, IROp::MOV_V, "x", {{read}})));
    Run();
    // The read was split into the queue read (first) and its pop.
    std::vector<IRInst*> insts = Insts(b);
    ASSERT_EQ(insts.size(), 4u);
    IRInst* queued = insts[1];
    EXPECT_EQ(queued->Opcode(), Op(IROp::LDS_READ));
    EXPECT_EQ(insts[2], read);
    EXPECT_EQ(read->Opcode(), Op(IROp::LDS_QPOP));
    EXPECT_EQ(read->GetParm(1), queued);
    EXPECT_EQ(NamedGroups(b), "[P] [" + NameOf(queued) + "] [Q] [C]");
    EXPECT_EQ(issued[queued->Id()], 1);
    EXPECT_EQ(issued[read->Id()], 1); // min(1 + 5, 2 - 1)
}

// LDS operations that queue no result (an atomic returning through no pop)
// have nothing to flush at a clause end.
TEST_F(LoopTest, ClauseEndSkipsLdsOperationsWithoutAPop) {
    target.aluClauses = true;
    model.clauseGroups = 1;
    Block* b = SingleBlock();
    IRInst* p = Phi(b, "P");
    IRInst* atomic = Named("T", Emit(b, IROp::LDS_READ_ADD, "x", {{p, Sel("x___")}, {p, Sel("x___")}}));
    Named("C", Kept(Emit(b, IROp::MOV_V, "x", {{atomic}})));
    Run();
    EXPECT_EQ(NamedGroups(b), "[P] [T] [C]");
}

// The registers scheduling bound are claimed in the program graph: general
// registers up to the highest picked one when the target has clause
// temporaries, else up to the highest used one; the reserved ones always.
TEST_F(LoopTest, ClaimsTheRegistersSchedulingBound) {
    struct Case {
        int32_t clauseTemps;
        std::vector<int32_t> claimed;
    } cases[] = {
        {4, {14, 15}},    // the value went to a previous-result register
        {0, {0, 10, 11}}, // the value kept general register 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clauseTemps);
        TearDown();
        target.clauseTemps = c.clauseTemps;
        SetUp();
        Option(45, true);
        Block* b = SingleBlock();
        IRInst* p = Phi(b, "P");
        IRInst* v = Emit(b, IROp::FLOOR_V, "x", {{p, Sel("x___")}});
        Kept(Emit(b, IROp::MOV_V, "x", {{v}}));
        Run();
        std::vector<int32_t> claimed;
        for (int32_t r = 0; r < 32; ++r)
            if (!graph->freeRegisters->Test(static_cast<uint32_t>(r))) claimed.push_back(r);
        EXPECT_EQ(claimed, c.claimed);
    }
}

// ENTRY's instructions move to the front of its single successor, EXIT's
// (but fences) to the end of its single predecessor; with two neighbours
// they stay.
TEST_F(LoopTest, EntryAndExitInstructionsMoveToTheirSingleNeighbour) {
    for (bool single : {true, false}) {
        SCOPED_TRACE(single);
        TearDown();
        SetUp();
        Block* b = SingleBlock();
        if (!single) {
            Block* other = Block::Make<Block>(&compiler);
            graph->InsertBlockBefore(graph->exit, other);
            Block::AddEdge(graph->entry, other);
            Block::AddEdge(other, graph->exit);
        }
        IRInst* e = Kept(Emit(graph->entry, IROp::MOV_V, "xyzw", {}));
        IRInst* x = Kept(Emit(graph->exit, IROp::MOV_V, "xyzw", {}));
        IRInst* fence = Emit(graph->exit, IROp::FENCE, "", {});
        Kept(Emit(b, IROp::MOV_V, "xyzw", {{e}}));
        Run();
        EXPECT_EQ(e->block == static_cast<BlockBase*>(b), single);
        EXPECT_EQ(x->block == static_cast<BlockBase*>(b), single);
        EXPECT_EQ(fence->block, static_cast<BlockBase*>(graph->exit));
        EXPECT_EQ(graph->inputBlock, single ? b : nullptr);
    }
}

// In windowed mode a node beyond the lookahead waits for a later group.
TEST_F(LoopTest, WindowLimitsTheLookahead) {
    for (bool windowed : {false, true}) {
        SCOPED_TRACE(windowed);
        TearDown();
        SetUp();
        model.windowedAnswer = windowed ? 1 : 0;
        model.windowSize = 1;
        Block* b = SingleBlock();
        IRInst* p = Phi(b, "P");
        Named("A", Kept(Emit(b, IROp::MOV_V, "xyzw", {{p}})));
        Named("F1", Emit(b, IROp::FLOOR_V, "xyzw", {{p}})); // dead: only positions
        Named("F2", Emit(b, IROp::FLOOR_V, "xyzw", {{p}}));
        Named("B", Kept(Emit(b, IROp::MOV_V, "xyzw", {{p}})));
        Run();
        EXPECT_EQ(NamedGroups(b), windowed ? "[P] [A] [B]" : "[P] [A B]");
    }
}

// A dependence cycle (a fetch reading an allocation marker it must come
// before) leaves nodes that never become ready: the block fails with fatal
// error 14 rather than losing them.
TEST_F(LoopTest, NodesThatNeverBecomeReadyEndTheCompile) {
    Block* b = SingleBlock();
    IRInst* marker = Emit(b, IROp::IR_ALLOC_POS, "x", {});
    IRInst* fetch = Kept(Emit(b, IROp::FETCHTEXTUREMAP, "xyzw", {{marker, Sel("xxxx")}}));
    (void)fetch;
    EXPECT_EQ(ScheduleError(), kErrorNotSupported);
}

// Under option 49 every written group with free slots leaves a vacancy
// record; a clause end drops them.
TEST_F(LoopTest, GroupRecordsFollowOption49) {
    for (bool records : {false, true}) {
        SCOPED_TRACE(records);
        TearDown();
        SetUp();
        target.aluClauses = false;
        model.clauseGroups = 0;
        Option(49, records);
        GroupVacancy vacancy;
        vacancy.transFree = 1;
        model.vacancy = &vacancy;
        // The most records held at once while a chain of three schedules.
        auto mostRecords = [&]() {
            Block* b = SingleBlock();
            IRInst* v = Phi(b, "P");
            for (int i = 0; i < 3; ++i) v = Emit(b, IROp::FLOOR_V, "x", {{v, Sel("x___")}});
            Kept(v);
            uint32_t most = 0;
            scheduler.stepObserver = [](Scheduler* s, void* context, bool) {
                uint32_t* m = static_cast<uint32_t*>(context);
                if (s->groupRecords.Count() > *m) *m = s->groupRecords.Count();
            };
            scheduler.stepObserverContext = &most;
            scheduler.Run(graph);
            return most;
        };
        EXPECT_EQ(mostRecords(), records ? 3u : 0u);
        TearDown();
        SetUp();
        Option(49, records);
        target.aluClauses = true;
        model.clauseGroups = 1; // every group ends its clause: records go at once
        model.vacancy = &vacancy;
        EXPECT_EQ(mostRecords(), 0u);
    }
}

// Fetch phases open and close between groups by the rules of the phase
// size, the fetch depths, the window and the height still ahead.
TEST_F(LoopTest, FetchPhaseControlRules) {
    Block* b = SingleBlock();
    Kept(Emit(b, IROp::FLOOR_V, "x", {}));
    ASSERT_TRUE(scheduler.BeginShader(graph));
    IRInst* any = Emit(nullptr, IROp::FLOOR_V, "x", {});
    std::vector<SchedNode*> dummies;
    auto put = [&](DList* list) {
        SchedNode* n = SchedNode::Create(compiler.phaseArena, any, 0);
        list->Append(n);
        dummies.push_back(n);
    };
    struct Case {
        const char* what;
        bool inPhase, alu, fetch, lds, windowed, vertex, clauseEmpty;
        int32_t count, aluDepth, fetchDepth, aluOrder, fetchOrder, lastEnd;
        int32_t newFetches, newHeight;
        bool expectOpen;
    } cases[] = {
        // In a phase.
        {"no fetch left: closes", true, true, false, false, false, false, false, 0, 0, 0, 0, 0, 0, 0, 0, false},
        {"under the phase size: stays", true, true, true, false, false, false, false, 1, 0, 0, 0, 0, 0, 0, 0, true},
        {"full, ALU waits, low fetch: closes", true, true, true, false, false, false, false, 8, 0, 0, 0, 0, 0, 0, 3,
         false},
        {"full, tall fetch: stays", true, true, true, false, false, false, false, 8, 0, 0, 0, 0, 0, 0, 5, true},
        {"full, windowed, fetch first: stays", true, true, true, false, true, false, false, 8, 0, 0, 9, 2, 0, 0, 0,
         true},
        {"full, windowed, ALU first: closes", true, true, true, false, true, false, false, 8, 0, 0, 2, 9, 0, 0, 0,
         false},
        // Not in a phase.
        {"LDS queue busy", false, false, true, true, false, false, false, 0, 0, 5, 0, 0, 0, 0, 0, false},
        {"only fetches, deep enough", false, false, true, false, false, false, false, 0, 2, 2, 0, 0, 0, 0, 0, true},
        {"only fetches, enough new", false, false, true, false, false, false, false, 0, 3, 1, 0, 0, 0, 8, 0, true},
        {"only fetches, shallow and few", false, false, true, false, false, false, false, 0, 3, 1, 0, 0, 0, 1, 0,
         false},
        {"vertex program, empty clause", false, true, true, false, false, true, true, 0, 3, 1, 0, 0, 0, 0, 0, true},
        {"shallow, few, windowed far ahead", false, true, true, false, true, false, false, 0, 3, 1, 20000, 1, 0, 0, 0,
         true},
        {"shallow, few, windowed near", false, true, true, false, true, false, false, 0, 3, 1, 20, 1, 0, 0, 0, false},
        {"shallow, few, not windowed", false, true, true, false, false, false, false, 0, 3, 1, 0, 0, 0, 0, 0, false},
        {"deep, windowed, fetch first", false, true, true, false, true, false, false, 0, 1, 3, 9, 2, 0, 0, 0, true},
        {"deep, windowed, ALU first", false, true, true, false, true, false, false, 0, 1, 3, 2, 9, 0, 0, 0, false},
        {"deep, eight cycles since the last phase", false, true, true, false, false, false, false, 0, 1, 3, 0, 0, 2, 0,
         0, true},
        {"deep, recent phase, low fetch", false, true, true, false, false, false, false, 0, 1, 3, 0, 0, 7, 0, 0, false},
        {"deep, recent phase, tall fetch", false, true, true, false, false, false, false, 0, 1, 3, 0, 0, 7, 0, 3, true},
        {"ALU only", false, true, false, false, false, false, false, 0, 0, 9, 0, 0, 0, 9, 9, false},
    };
    for (const Case& c : cases) {
        for (DList* l : {&scheduler.aluReady, &scheduler.fetchReady, &scheduler.ldsList}) l->Init();
        if (c.alu) put(&scheduler.aluReady);
        if (c.fetch) put(&scheduler.fetchReady);
        if (c.lds) put(&scheduler.ldsList);
        scheduler.inFetchPhase = c.inPhase;
        scheduler.windowed = c.windowed;
        graph->flags = (graph->flags & ~(kGraphKindPixel | kGraphKindVertex)) |
                       (c.vertex ? static_cast<uint32_t>(kGraphKindVertex) : 0u);
        model.clauseJustEnded = c.clauseEmpty;
        model.windowSize = 100;
        scheduler.fetchPhaseSize = 8;
        scheduler.phaseFetchCount = c.count;
        scheduler.maxReadyAluFetchDepth = c.aluDepth;
        scheduler.maxReadyFetchDepth = c.fetchDepth;
        scheduler.minReadyAluOrder = c.aluOrder;
        scheduler.minReadyFetchOrder = c.fetchOrder;
        scheduler.cycle = 10;
        scheduler.lastPhaseEnd = c.lastEnd;
        scheduler.blockHeight = 4;
        scheduler.FetchPhaseControl(c.newFetches, c.newHeight);
        EXPECT_EQ(scheduler.inFetchPhase != 0, c.expectOpen) << c.what;
        if (c.inPhase && !c.expectOpen) {
            EXPECT_EQ(scheduler.lastPhaseEnd, 10) << c.what;
        }
        if (!c.inPhase && c.expectOpen) {
            EXPECT_EQ(scheduler.phaseDepth, c.fetchDepth) << c.what;
            EXPECT_EQ(scheduler.phaseFetchCount, 0) << c.what;
        }
    }
    for (DList* l : {&scheduler.aluReady, &scheduler.fetchReady, &scheduler.ldsList}) l->Init();
}

} // namespace
} // namespace sc
