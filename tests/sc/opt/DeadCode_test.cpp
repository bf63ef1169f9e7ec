// Dead-code removal, the dependence closure and export-dependence marking.

#include <algorithm>
#include <array>

#include "sc/graph/Dominators.h"
#include "sc/opt/DeadCode.h"
#include "tests/sc/opt/OptTestSupport.h"

namespace sc {
namespace {

using opt_test::kMaskNone;

class DeadCodeTest : public opt_test::OptFixture {
protected:
    void SetUp() override {
        OptFixture::SetUp();
        Build();
        builder = std::make_unique<graph_test::GraphBuilder>(graph);
        // Taken before a test opens any branch or loop, so body goes on naming the block in front
        // of them while builder->Current() moves on.
        body = builder->Current();
    }
    std::unique_ptr<graph_test::GraphBuilder> builder;
    Block* body = nullptr;
};

TEST_F(DeadCodeTest, KeepsWhatRootsReachAndCountsEveryReadingOperand) {
    IRInst* a = Literal(body, 1.0f);
    IRInst* b = Def(body, IROp::MUL_V, {a, a});    // reads a twice
    IRInst* dead = Def(body, IROp::ADD_V, {a, b}); // read by nothing
    // Gives dead a reader that no root reaches: both must go, so having a use is not enough to
    // stay.
    IRInst* deadReader = Def(body, IROp::MOV_V, {dead});
    IRInst* out = Output(body, b);
    builder->End();
    (void)deadReader;
    RemoveDeadCode(graph);
    EXPECT_TRUE(InBlock(out));
    EXPECT_TRUE(InBlock(b));
    EXPECT_TRUE(InBlock(a));
    EXPECT_FALSE(InBlock(dead));
    EXPECT_FALSE(InBlock(deadReader));
    EXPECT_EQ(Uses(a), 2); // the dead ADD_V's read does not count
    EXPECT_EQ(Uses(b), 1);
    EXPECT_EQ(Uses(dead), 0);
    // A second run changes nothing.
    const std::string before = graph_test::DumpGraph(graph);
    // The result is true here, where nothing is left to remove, and false in the next test, where
    // instructions are removed.
    EXPECT_TRUE(RemoveDeadCode(graph, true));
    EXPECT_EQ(graph_test::DumpGraph(graph), before);
    // Counts are computed afresh on each call; adding to the old ones would give 4.
    EXPECT_EQ(Uses(a), 2);
}

TEST_F(DeadCodeTest, RootWritingNothingKeepsNeitherItselfNorItsSources) {
    IRInst* v = Def(body, IROp::MOV_V, {Literal(body, 2.0f)});
    IRInst* silent = Output(body, v, 10, 0, kMaskNone);
    // Without this flag a root survives only if it writes a channel, and the empty mask writes
    // none.
    silent->ClearFlagBit(kFlagNeverDead);
    IRInst* kept = Output(body, Def(body, IROp::MOV_V, {Literal(body, 3.0f)}), 10, 1, kMaskNone);
    builder->End();
    EXPECT_FALSE(RemoveDeadCode(graph, true));
    EXPECT_FALSE(InBlock(silent));
    EXPECT_FALSE(InBlock(v));
    EXPECT_TRUE(InBlock(kept));              // flag 0x10 keeps the instruction itself ...
    EXPECT_FALSE(InBlock(kept->GetParm(1))); // ... not what it reads
}

TEST_F(DeadCodeTest, SideEffectFlagKeepsOnlyTheInstruction) {
    IRInst* src = Def(body, IROp::MOV_V, {Literal(body, 1.0f)});
    // Nothing reads this add and it is no root, so the flag alone keeps it. Its two reads of src
    // are not counted either.
    IRInst* effect = Def(body, IROp::ADD_V, {src, src});
    effect->SetFlagBit(kFlagNoValueReplace);
    builder->End();
    RemoveDeadCode(graph);
    EXPECT_TRUE(InBlock(effect));
    EXPECT_FALSE(InBlock(src));
    EXPECT_EQ(Uses(src), 0);
}

TEST_F(DeadCodeTest, SharedConstantLoadsRaiseNoRemovalCounter) {
    IRInst* shared = Literal(body, 5.0f);
    // Turns the literal's destination into a constant register. Neither instruction has a reader,
    // yet one removal is counted.
    shared->ops[0].type = kRegTypeC;
    IRInst* plain = Def(body, IROp::MOV_V, {});
    builder->End();
    RemoveDeadCode(graph);
    EXPECT_EQ(graph->optCounters.removals[0], 1); // the move only
    EXPECT_FALSE(InBlock(plain));
    EXPECT_EQ(graph->optCounters.deadCodeCalls, 1);
}

TEST_F(DeadCodeTest, CallsPastThirtyOneCountIntoTheLastCounter) {
    builder->End();
    // Each call has one new dead move to remove. Call 31 counts into index 30; calls 32 and 33
    // both count into index 31, which ends at 2.
    for (int i = 0; i < 33; ++i) {
        Def(body, IROp::MOV_V, {});
        RemoveDeadCode(graph);
    }
    EXPECT_EQ(graph->optCounters.removals[30], 1);
    EXPECT_EQ(graph->optCounters.removals[31], 2);
    EXPECT_EQ(graph->optCounters.deadCodeCalls, 33);
}

// One definition read by a flagged and two unflagged roots: whatever the
// order of the root list, the definition and what it reads end flagged,
// and only what the flagged root reaches.
TEST_F(DeadCodeTest, ExportFlagReachesSharedDefinitionsUnderEveryRootOrder) {
    IRInst* base = Def(body, IROp::MOV_V, {Literal(body, 1.0f)});
    IRInst* shared = Def(body, IROp::ADD_V, {base, base});
    IRInst* own = Def(body, IROp::MUL_V, {shared, shared});
    // Roots 0 and 2 read shared directly, and root 1 reaches it through own. An unflagged root can
    // thus come to shared before the flagged one, and the flag must still arrive there and go on
    // to base.
    std::array<IRInst*, 3> roots = {Output(body, shared, 10, 0), Output(body, own, 10, 1), Output(body, shared, 10, 2)};
    roots[0]->SetFlagBit(kFlagPinned);
    builder->End();
    // next_permutation visits all six orders only because it starts from the sorted one.
    std::array<int, 3> order = {0, 1, 2};
    do {
        graph->roots->size = 0;
        for (int i : order) graph->roots->PushBackPtr(roots[i]);
        // Flags left from the last order would let the checks pass without the pass doing
        // anything.
        for (IRInst* i : {base, shared, own}) i->ClearFlagBit(kFlagPinned);
        RemoveDeadCode(graph);
        EXPECT_TRUE(Pinned(shared)) << order[0] << order[1] << order[2];
        EXPECT_TRUE(Pinned(base)) << order[0] << order[1] << order[2];
        EXPECT_FALSE(Pinned(own)) << order[0] << order[1] << order[2];
        // True for each order pushed, so the pass itself brings the flagged root to the front of
        // the list.
        EXPECT_TRUE(graph->roots->PtrAt<IRInst>(0) == roots[0]);
    } while (std::next_permutation(order.begin(), order.end()));
}

class ClosureTest : public DeadCodeTest {
protected:
    // Uses both arrays as worklists: the seeds go in unflagged, the closure adds what it reaches,
    // and both lists must be drained when it returns.
    void Close(std::initializer_list<IRInst*> seeds) {
        GrowArray* insts = GrowArray::Create(compiler.phaseArena);
        GrowArray* blocks = GrowArray::Create(compiler.phaseArena);
        for (IRInst* i : seeds) insts->PushBackPtr(i);
        MarkDependenceClosure(insts, kFlagPinned, blocks, kBlockExportDependence);
        EXPECT_EQ(insts->Size(), 0u);
        EXPECT_EQ(blocks->Size(), 0u);
    }
    static bool Marked(const Block* b) { return (b->flags & kBlockExportDependence) != 0; }
    void Finish() {
        builder->End();
        ComputeDominators(graph);
    }
};

TEST_F(ClosureTest, ConditionAndSourcesOfTheEnclosingIfAreMarked) {
    IRInst* x = Def(body, IROp::MOV_V, {Literal(body, 1.0f)});
    IRInst* cond = Make(IROp::IR_CMP1D);
    cond->SetOperandDef(1, x, &compiler);
    IfHeaderBlock* h = builder->If(cond);
    h->AppendInst(cond);
    IRInst* inBranch = Def(builder->Current(), IROp::MOV_V, {x});
    builder->EndIf();
    Finish();
    // inBranch leads to x as its source and, through its block, to the condition that decides
    // whether that block runs.
    Close({inBranch});
    EXPECT_TRUE(Pinned(x));
    EXPECT_TRUE(Pinned(cond));
    EXPECT_TRUE(Marked(h->firstBranch));
    EXPECT_FALSE(Pinned(inBranch)); // the seed was not flagged by the caller
}

TEST_F(ClosureTest, InstructionWithoutSourcesMarksNoBlock) {
    IfHeaderBlock* h = builder->If(nullptr);
    IRInst* lone = Def(builder->Current(), IROp::MOV_V, {});
    builder->EndIf();
    Finish();
    Close({lone});
    EXPECT_FALSE(Marked(h->firstBranch));
}

TEST_F(ClosureTest, PhiMarksThePredecessorsOfItsBlockNotItsOwn) {
    IfHeaderBlock* h = builder->If(nullptr);
    IRInst* a = Def(builder->Current(), IROp::MOV_V, {});
    builder->Else();
    IRInst* b = Def(builder->Current(), IROp::MOV_V, {});
    IfFooterBlock* f = builder->EndIf();
    // Which edge is taken decides the phi's value, so both branches matter; the join itself runs
    // either way.
    IRInst* phi = Def(f, IROp::IR_PHI_NODE, {a, b});
    Finish();
    Close({phi});
    EXPECT_TRUE(Marked(h->firstBranch));
    EXPECT_TRUE(Marked(h->secondBranch));
    EXPECT_FALSE(Marked(f));
    EXPECT_TRUE(Pinned(a));
    EXPECT_TRUE(Pinned(b));
}

TEST_F(ClosureTest, BlocksThatDominateExitAreNeverMarked) {
    IRInst* a = Def(body, IROp::MOV_V, {});
    IRInst* user = Def(body, IROp::MOV_V, {a});
    // Such a block lies on every path to the exit, so no condition decides whether it runs; its
    // sources are still followed.
    body->flags |= kBlockDominatesExit;
    Finish();
    Close({user});
    EXPECT_TRUE(Pinned(a));
    EXPECT_FALSE(Marked(body));
}

TEST_F(ClosureTest, LoopControlBreaksAndContinuesOfTheEnclosingLoopAreMarked) {
    LoopHeaderBlock* loop = builder->Loop();
    IfHeaderBlock* h1 = builder->If(nullptr);
    BreakBlock* brk = builder->Break();
    builder->EndIf();
    IfHeaderBlock* h2 = builder->If(nullptr);
    ContinueBlock* cont = builder->Continue();
    builder->EndIf();
    // Given a source on purpose, since an instruction without sources marks no block. A break or
    // continue earlier in the body decides whether this instruction is reached.
    IRInst* inLoop = Def(builder->Current(), IROp::MOV_V, {Def(builder->Current(), IROp::MOV_V, {})});
    builder->EndLoop();
    Finish();
    loop->control->srcCount = 0;
    Close({inLoop});
    EXPECT_TRUE(Pinned(loop->control));
    EXPECT_TRUE(Marked(brk));
    EXPECT_TRUE(Marked(cont));
    (void)h1;
    (void)h2;
}

TEST_F(DeadCodeTest, ExportDependencesFollowPositionOutputsAndTheSecondList) {
    IRInst* pos = Def(body, IROp::MOV_V, {Def(body, IROp::MOV_V, {})});
    IRInst* posOut = Output(body, pos, 6, 0); // EP
    IRInst* color = Def(body, IROp::MOV_V, {});
    Output(body, color, 10, 0);
    IRInst* extra = Def(body, IROp::ADD_V, {Def(body, IROp::MOV_V, {}), color});
    // The closure flags both of its sources, which is how color gets the flag without relying on
    // its own output.
    graph->AddListBInst(extra);
    builder->End();
    MarkExportDependences(graph);
    EXPECT_TRUE(Pinned(posOut));
    EXPECT_TRUE(Pinned(pos));
    EXPECT_TRUE(Pinned(pos->GetParm(1)));
    EXPECT_FALSE(Pinned(extra)); // pushed without the flag; its sources get it
    EXPECT_TRUE(Pinned(extra->GetParm(1)));
    EXPECT_TRUE(Pinned(color));
}

} // namespace
} // namespace sc
