#include "sc/sched/ChannelLiveness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sc/core/BitSet.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/Dominators.h"
#include "sc/sched/LiveSet.h"
#include "tests/sc/graph/GraphTestSupport.h"
#include "tests/sc/sched/LivenessTestSupport.h"

namespace sc {
namespace {

using graph_test::GraphBuilder;
using graph_test::GraphFixture;

using liveness_test::Bits;
using liveness_test::kAll;
using liveness_test::kReadX;
using liveness_test::kReadXYZ;
using liveness_test::kReadXYZW;
using liveness_test::kReadYYYY;
using liveness_test::kW;
using liveness_test::kX;

class Liveness : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        Build();
    }

    IRInst* Write(Block* b, int32_t node, uint32_t mask = kAll) {
        return liveness_test::WriteNode(&compiler, b, node, mask);
    }
    IRInst* Read(Block* b, int32_t node, IRInst* def, uint32_t selector, uint32_t mask = kAll) {
        return liveness_test::ReadNode(&compiler, b, node, def, selector, mask);
    }
    IRInst* PartialWrite(Block* b, int32_t node, uint32_t mask, IRInst* prior) {
        return liveness_test::PartialWriteNode(&compiler, b, node, mask, prior);
    }

    // Keeps live-in and kill so that the tests can read them.
    bool Solve(int32_t nodes = 8) {
        graph->nodeCount = nodes;
        graph->flags |= kGraphKeepLocalLiveSets;
        return ComputeChannelLiveness(&target, nullptr, graph, 0, &compiler);
    }
};

TEST_F(Liveness, AChannelReadLaterIsLiveAloneAcrossTheBlocks) {
    GraphBuilder g(graph);
    Block* b1 = g.Current();
    IRInst* v = Write(b1, 1, kAll);
    Block* b2 = g.NewSimple();
    Block::AddEdge(b1, b2);
    Read(b2, 2, v, kReadYYYY);
    Block::AddEdge(b2, graph->exit);

    EXPECT_FALSE(Solve());
    EXPECT_NE(graph->flags & kGraphLivenessComputed, 0u);
    EXPECT_EQ(Bits(b2->liveIn), "n1.y");
    EXPECT_EQ(Bits(b1->channelLiveOut), "n1.y");
    EXPECT_EQ(Bits(b1->kill), "n1.xyzw");
    EXPECT_EQ(Bits(b1->liveIn), "");
    EXPECT_EQ(Bits(b2->kill), "n2.xyzw");
    EXPECT_EQ(Bits(graph->entry->channelLiveOut), "");
}

TEST_F(Liveness, APartialWriteKeepsWhatItsChainWroteAndRedefinesItsNode) {
    const liveness_test::PartialChain t = liveness_test::LayOutPartialChain(graph);
    Block *b1 = t.b1, *b2 = t.b2;
    Solve();
    // Above the write of y the prior value must hold x and z, which its chain
    // wrote; w was never written and is not kept.
    EXPECT_EQ(Bits(b2->kill), "n3.xyz");
    EXPECT_EQ(Bits(b2->liveIn), "n2.xz n3.w");
    EXPECT_EQ(Bits(b1->kill), "n1.z n2.xz");
    EXPECT_EQ(Bits(b1->liveIn), "n3.w");
}

TEST_F(Liveness, ChainWritesCountOnlyRealWrites) {
    IRInst* base = IRInst::Create(IROp::MOV_V, &compiler);
    base->SetDestSwizzleWord(0x03020100); // y kept (2), z kept (3), x written, w not
    base->SetDestMaskByte(3, 1);
    IRInst* top = IRInst::Create(IROp::MOV_V, &compiler);
    top->SetDestSwizzleWord(kW);
    top->SetPriorValueParm(base, false, &compiler);
    const struct {
        uint32_t channel;
        bool written;
    } cases[] = {{0, true}, {1, false}, {2, false}, {3, true}, {4, false}};
    for (const auto& c : cases) EXPECT_EQ(ChainWritesChannel(top, c.channel), c.written) << c.channel;
    EXPECT_EQ(ChainWrittenChannels(top), 0x9u); // x from the base, w from the top
    EXPECT_EQ(ChainWrittenChannels(base), 0x1u);
    EXPECT_FALSE(ChainWritesChannel(nullptr, 0));
    EXPECT_EQ(ChainWrittenChannels(nullptr), 0u);
    // A prior-value chain that comes back to itself ends, having seen each
    // member's writes.
    base->SetDestSwizzleWord(0x01010101);
    base->SetPriorValueParm(top, false, &compiler);
    EXPECT_FALSE(ChainWritesChannel(top, 1));
    EXPECT_EQ(ChainWrittenChannels(top), 0x8u);
    EXPECT_EQ(ChainWrittenChannels(base), 0x8u);
}

TEST_F(Liveness, AGroupReadsItsInputsBeforeItsMembersWrite) {
    GraphBuilder g(graph);
    Block* b0 = g.Current();
    IRInst* old = Write(b0, 1, kAll);
    Block* b1 = g.NewSimple();
    Block::AddEdge(b0, b1);
    Block::AddEdge(b1, graph->exit);
    // Group 1: n2 := x, then n3 reads n2 inside the group.
    IRInst* fresh = Write(b1, 2, kX);
    fresh->SetFlagBit(kFlagGroupedWithNext);
    Read(b1, 3, fresh, kReadX);
    // Group 2: a member rewrites n1 before another reads the older n1.
    IRInst* rewrite = Write(b1, 1, kAll);
    rewrite->SetFlagBit(kFlagGroupedWithNext);
    Read(b1, 4, old, kReadX);

    Solve();
    EXPECT_EQ(Bits(b1->liveIn), "n1.x");
    EXPECT_EQ(Bits(b1->kill), "n1.xyzw n2.x n3.xyzw n4.xyzw");

    // The same read outside any group is covered by the write above it.
    FreeLivenessSets(graph);
    rewrite->ClearFlagBit(kFlagGroupedWithNext);
    Solve();
    EXPECT_EQ(Bits(b1->liveIn), "");
}

TEST_F(Liveness, PhisAndPseudoInstructionsDoNotCount) {
    GraphBuilder g(graph);
    Block* b0 = g.Current();
    IRInst* v = Write(b0, 1, kAll);
    Block* b1 = g.NewSimple();
    Block::AddEdge(b0, b1);
    Block::AddEdge(b1, graph->exit);
    IRInst* phi = IRInst::Create(IROp::IR_PHI_NODE, &compiler);
    phi->SetOperandRegister(0, 5, 0);
    phi->srcCount = 1;
    phi->SetOperandDef(1, v, &compiler);
    b1->AppendInst(phi);
    IRInst* removed = Read(b1, 6, v, kReadYYYY);
    removed->ClearFlagBit(kFlagInBlock);

    Solve();
    EXPECT_EQ(Bits(b1->liveIn), "");
    EXPECT_EQ(Bits(b1->kill), "");
}

TEST_F(Liveness, ValuesAroundALoopReachTheBackEdge) {
    const liveness_test::LoopAround t = liveness_test::LayOutLoopAround(graph);
    Block *before = t.before, *body = t.body, *after = t.after;
    LoopHeaderBlock* loop = t.loop;

    EXPECT_FALSE(Solve());
    EXPECT_EQ(Bits(body->liveIn), "n1.xy");
    EXPECT_EQ(Bits(loop->footer->liveIn), "n1.xy");
    EXPECT_EQ(Bits(loop->liveIn), "n1.xy");
    EXPECT_EQ(Bits(before->liveIn), "");
    EXPECT_EQ(Bits(after->liveIn), "n1.y");
    EXPECT_EQ(Bits(loop->postFooter->liveIn), "n1.y");
}

TEST_F(Liveness, OnlyLiveOutStaysUnlessLiveInAndKillAreAskedFor) {
    const liveness_test::LoopAround t = liveness_test::LayOutLoopAround(graph);
    graph->nodeCount = 8;
    EXPECT_FALSE(ComputeChannelLiveness(&target, nullptr, graph, 0, &compiler));
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        EXPECT_EQ(b->liveIn, nullptr);
        EXPECT_EQ(b->kill, nullptr);
        EXPECT_NE(b->channelLiveOut, nullptr);
    }
    EXPECT_EQ(Bits(t.before->channelLiveOut), "n1.xy");
    EXPECT_EQ(Bits(t.body->channelLiveOut), "n1.xy");
    EXPECT_EQ(Bits(t.loop->postFooter->channelLiveOut), "n1.y");
    EXPECT_EQ(Bits(t.after->channelLiveOut), "");
}

// Nested loops, the inner one left by a break from one branch of an if:
// n1.y, read after both loops and in the branch, is live through every block
// of both; n1.x, read at the top of each outer trip and written again after
// the inner loop, only on the outer loop's own path. Reaching the outer
// footer's and the inner loop's sets takes both back edges.
TEST_F(Liveness, NestedLoopsWithABreakCarryEachChannelAroundItsOwnLoops) {
    GraphBuilder g(graph);
    Block* before = g.Current();
    IRInst* v = Write(before, 1, liveness_test::kXY);
    LoopHeaderBlock* outer = g.Loop();
    Block* top = g.Current();
    Read(top, 2, v, kReadX);
    LoopHeaderBlock* inner = g.Loop();
    g.If();
    Block* thenBranch = g.Current();
    Read(thenBranch, 3, v, kReadYYYY);
    g.Break();
    g.Else();
    Block* elseBranch = g.Current();
    Write(elseBranch, 5, kAll);
    g.EndIf();
    Block* join = g.Current();
    g.EndLoop();
    Block* afterInner = g.Current();
    Write(afterInner, 1, kX);
    g.EndLoop();
    Block* after = g.Current();
    Read(after, 4, v, kReadYYYY);
    g.End();

    EXPECT_FALSE(Solve());
    EXPECT_EQ(Bits(before->liveIn), "");
    EXPECT_EQ(Bits(before->channelLiveOut), "n1.xy");
    for (Block* b : {static_cast<Block*>(outer), top, static_cast<Block*>(outer->footer)})
        EXPECT_EQ(Bits(b->liveIn), "n1.xy") << b->id;
    for (Block* b : {static_cast<Block*>(inner), thenBranch, elseBranch, join, static_cast<Block*>(inner->footer),
                     static_cast<Block*>(inner->postFooter), afterInner, static_cast<Block*>(outer->postFooter), after})
        EXPECT_EQ(Bits(b->liveIn), "n1.y") << b->id;
    EXPECT_EQ(Bits(afterInner->channelLiveOut), "n1.xy");
    EXPECT_EQ(Bits(join->channelLiveOut), "n1.y");
    EXPECT_EQ(Bits(after->channelLiveOut), "");
}

// The loop of ValuesAroundALoopReachTheBackEdge with its values numbered
// far apart, in sets of many words: sets of a few words among many, and
// sets where most words are in use, must give the same answers.
class WideLiveness : public Liveness, public ::testing::WithParamInterface<int32_t> {};

TEST_P(WideLiveness, ValuesInFarWordsReachTheBackEdge) {
    const int32_t nodes = GetParam();
    const int32_t low = 1, mid = nodes / 2 + 5, high = nodes - 1;
    GraphBuilder g(graph);
    Block* before = g.Current();
    IRInst* v = Write(before, low, liveness_test::kXY);
    IRInst* u = Write(before, high, kAll);
    // Values that fill most words of the sets before the loop when nodes is
    // small enough; read after it, they are live through it.
    std::vector<IRInst*> fill;
    for (int32_t n = 8; n < nodes && n < 40; n += 8) fill.push_back(Write(before, n, kX));
    LoopHeaderBlock* loop = g.Loop();
    Block* body = g.Current();
    Read(body, mid, v, kReadX);
    Write(body, low, kX);
    Read(body, mid + 1, u, kReadYYYY);
    g.EndLoop();
    Block* after = g.Current();
    Read(after, 2, v, kReadYYYY);
    for (IRInst* f : fill) Read(after, 3, f, kReadX);
    g.End();

    EXPECT_FALSE(Solve(nodes));
    std::string fills;
    for (int32_t n = 8; n < nodes && n < 40; n += 8) fills += " n" + std::to_string(n) + ".x";
    const std::string hi = " n" + std::to_string(high);
    EXPECT_EQ(Bits(body->liveIn), "n1.xy" + fills + hi + ".y");
    EXPECT_EQ(Bits(loop->liveIn), "n1.xy" + fills + hi + ".y");
    EXPECT_EQ(Bits(loop->postFooter->liveIn), "n1.y" + fills);
    EXPECT_EQ(Bits(before->channelLiveOut), "n1.xy" + fills + hi + ".y");
    EXPECT_EQ(Bits(before->liveIn), "");
    EXPECT_EQ(Bits(before->kill), "n1.xy" + fills + hi + ".xyzw");
    EXPECT_EQ(Bits(body->kill), "n1.x n" + std::to_string(mid) + ".xyzw n" + std::to_string(mid + 1) + ".xyzw");
}

// 24 nodes: three words, most of them in use; 100 and 5,000: a few words
// among many.
INSTANTIATE_TEST_SUITE_P(SetSizes, WideLiveness, ::testing::Values(24, 100, 5000));

class SubroutineLiveness : public Liveness {
protected:
    void Layout(bool calls) {
        const liveness_test::TwoCalls t = liveness_test::LayOutTwoCalls(graph, calls);
        b1 = t.b1;
        m1 = t.m1;
        b2 = t.b2;
        m2 = t.m2;
        b3 = t.b3;
        body = t.body;
        subr = t.subr;
        subrExit = t.subrExit;
    }
    Block *b1, *m1, *b2, *m2, *b3, *body;
    SubrEntryBlock* subr;
    SubrExitBlock* subrExit;
};

TEST_F(SubroutineLiveness, EveryCallKillsWhatTheSubroutineWrites) {
    Layout(true);
    IRInst* v = Write(b1, 5, kAll);
    Write(body, 5, kW);
    Read(b2, 6, v, kReadXYZW);
    Read(b3, 7, v, kReadXYZW);
    ComputeRegisterUseSets(graph);
    EXPECT_EQ(body->functionEntry, subr);
    EXPECT_EQ(subrExit->functionEntry, subr);
    EXPECT_EQ(b3->functionEntry, graph->entry);

    EXPECT_TRUE(Solve());
    EXPECT_EQ(Bits(subr->kill), "n5.w");
    EXPECT_EQ(Bits(m1->kill), "n5.w");
    EXPECT_EQ(Bits(m2->kill), "n5.w");
    // The second fixed point carries the callers' needs into the body.
    EXPECT_EQ(Bits(subrExit->channelLiveOut), "n5.xyzw");
    EXPECT_EQ(Bits(body->liveIn), "n5.xyz");
    EXPECT_EQ(Bits(m1->liveIn), "n5.xyz");
    EXPECT_EQ(Bits(b1->channelLiveOut), "n5.xyz");
    EXPECT_EQ(Bits(m2->liveIn), "n5.xyz");
}

TEST_F(SubroutineLiveness, WithoutCallsOneFixedPointLeavesTheSubroutineExitEmpty) {
    Layout(false);
    IRInst* v = Write(b1, 5, kAll);
    Read(body, 4, v, kReadX);
    ComputeRegisterUseSets(graph);

    EXPECT_FALSE(Solve());
    EXPECT_EQ(Bits(subrExit->channelLiveOut), "");
    EXPECT_EQ(Bits(body->liveIn), "n5.x");
    EXPECT_EQ(Bits(subr->kill), "n4.xyzw");
    EXPECT_EQ(Bits(m1->kill), "");
}

TEST_F(Liveness, FreeingClearsEverySet) {
    GraphBuilder g(graph);
    Write(g.Current(), 1, kAll);
    g.End();
    Solve();
    Block* orphan = Block::Make<Block>(&compiler);
    graph->InsertBlockBefore(graph->exit, orphan); // reached by no edge
    orphan->liveIn = graph->entry->liveIn;
    FreeLivenessSets(graph);
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        EXPECT_EQ(b->liveIn, nullptr);
        EXPECT_EQ(b->liveOut, nullptr);
        EXPECT_EQ(b->channelLiveOut, nullptr);
        EXPECT_EQ(b->kill, nullptr);
    }
}

TEST_F(Liveness, TheTargetsDefaultIsTheChannelLiveness) {
    GraphBuilder g(graph);
    Block* b1 = g.Current();
    IRInst* v = Write(b1, 1, kAll);
    Block* b2 = g.NewSimple();
    Block::AddEdge(b1, b2);
    Block::AddEdge(b2, graph->exit);
    Read(b2, 2, v, kReadXYZ);
    graph->nodeCount = 4;
    graph->flags |= kGraphKeepLocalLiveSets;
    TargetQueries* t = &target;
    EXPECT_FALSE(t->ComputeChannelLiveness(nullptr, graph, 0, &compiler));
    EXPECT_EQ(Bits(b2->liveIn), "n1.xyz");
}

// An if whose first branch holds an ANY block followed by two derivative
// samples, one reading a value from above the if, one a value of the ANY
// block; the second branch is the ANY block's MIRROR.
TEST_F(Liveness, AnyBlockListsAndTheirMirror) {
    GraphBuilder g(graph);
    Block* above = g.Current();
    IRInst* outer = Write(above, 1, kAll);
    IfHeaderBlock* header = g.If();
    Block* first = g.Current();
    auto* any = Block::Make<AnyBlock>(&compiler);
    g.Place(any);
    Block* samples = g.NewSimple();
    Block::AddEdge(first, any);
    Block::AddEdge(any, samples);
    IRInst* inner = Write(any, 2, kAll);
    for (IRInst* input : {outer, inner}) {
        IRInst* sample = IRInst::Create(IROp::FETCHTEXTUREMAP, &compiler);
        sample->SetOperandRegister(0, input == outer ? 3 : 4, 0);
        sample->SetOperandDef(1, input, &compiler);
        samples->AppendInst(sample);
    }
    g.Else();
    Block* second = g.Current();
    auto* mirror = Block::Make<MirrorBlock>(&compiler, static_cast<Block*>(any));
    g.Place(mirror);
    Block::AddEdge(second, mirror);
    g.EndIf();
    g.End();
    graph->GetDfsOrder();
    ComputeDominators(graph);

    // Nothing stale: the lists are left as they are.
    EXPECT_FALSE(RefreshAnyBlockLists(any));
    EXPECT_EQ(any->firstList->Size(), 0u);
    IRInst* stale = Write(above, 6, kAll);
    stale->ClearFlagBit(kFlagInBlock);
    any->AddToFirstList(stale);
    EXPECT_TRUE(RefreshAnyBlockLists(any));
    ASSERT_EQ(any->firstList->Size(), 1u);
    EXPECT_EQ(any->firstList->PtrAt<IRInst>(0), outer);
    ASSERT_EQ(any->secondList->Size(), 1u);
    EXPECT_EQ(any->secondList->PtrAt<IRInst>(0), inner);

    // What the ANY block keeps is live into its mirror; the mirror's if
    // kills the ANY block's own values.
    Solve();
    EXPECT_EQ(Bits(mirror->liveIn), "n1.xyzw n2.xyzw");
    EXPECT_EQ(Bits(header->kill), "n2.xyzw");
}

// ---- The channel-definition walk. ----

class ChannelDefs : public Liveness {};

TEST_F(ChannelDefs, FollowsPriorValuesStoresAndRemovedMoves) {
    Block* b = graph->entry;
    IRInst* producer = Write(b, 1, kAll);
    IRInst* inBlockMove = Read(b, 2, producer, 0x00010203); // wzyx
    IRInst* removedMove = Read(b, 3, producer, 0x00010203);
    removedMove->ClearFlagBit(kFlagInBlock);
    IRInst* removedOther = IRInst::Create(IROp::ADD_V, &compiler);
    removedOther->SetDestSwizzleWord(kAll);
    removedOther->ClearFlagBit(kFlagInBlock);
    IRInst* overMove = PartialWrite(b, 4, kX, removedMove);
    IRInst* overOther = PartialWrite(b, 5, kX, removedOther);
    IRInst* store = IRInst::Create(IROp::STORE, &compiler);
    store->SetDestSwizzleWord(0x01010101);
    store->SetOperandDef(3, producer, &compiler);
    b->AppendInst(store);
    IRInst* plain = Write(b, 6, kX);
    IRInst* unbound = PartialWrite(b, 7, kX, nullptr);

    const struct {
        const char* what;
        IRInst* inst;
        uint32_t channel;
        IRInst* def;
        uint32_t defChannel;
    } cases[] = {
        {"in-block move is the answer", inBlockMove, 1, inBlockMove, 1},
        {"removed move maps through its selector", removedMove, 1, producer, 2},
        {"removed non-move ends the walk", removedOther, 0, nullptr, 0},
        {"written channel of a partial write", overMove, 0, overMove, 0},
        {"unwritten channel goes to the prior value", overMove, 3, producer, 0},
        {"prior value that is a removed non-move", overOther, 2, nullptr, 0},
        {"a store's value is its source 3", store, 2, producer, 2},
        {"unwritten without a prior value", plain, 1, nullptr, 0},
        {"missing prior value", unbound, 2, nullptr, 0},
        {"a channel past w", inBlockMove, 4, nullptr, 0},
        {"no instruction", nullptr, 0, nullptr, 0},
    };
    for (const auto& c : cases) {
        uint32_t out = 99;
        EXPECT_EQ(FindChannelDef(c.inst, c.channel, &out), c.def) << c.what;
        if (c.def != nullptr) {
            EXPECT_EQ(out, c.defChannel) << c.what;
        }
    }
}

TEST_F(ChannelDefs, SourcesDefinedInTheGroupOrByTheInstructionItself) {
    Block* b = graph->entry;
    IRInst* outside = Write(b, 1, kAll);
    IRInst* first = Write(b, 2, kAll);
    first->SetFlagBit(kFlagGroupedWithNext);
    IRInst* removed = Write(b, 3, kAll);
    removed->SetFlagBit(kFlagGroupedWithNext);
    removed->ClearFlagBit(kFlagInBlock);
    IRInst* reader = IRInst::Create(IROp::ADD_V, &compiler);
    b->AppendInst(reader);
    reader->SetOperandDef(1, first, &compiler);
    reader->SetOperandDef(2, outside, &compiler);
    IRInst* self = IRInst::Create(IROp::ADD_V, &compiler);
    b->AppendInst(self);
    self->SetOperandDef(1, self, &compiler);
    self->SetOperandDef(2, removed, &compiler);
    const struct {
        IRInst* inst;
        int32_t source;
        bool inGroup;
    } cases[] = {
        {reader, 1, true}, {reader, 2, false}, {reader, 3, false},
        {self, 1, true},   {self, 2, false},   {reader, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SourceDefinedInSameGroup(c.source, c.inst), c.inGroup) << c.inst->Id() << " " << c.source;
    // The group of `reader` ends with it, so `self` cannot see `first`.
    self->SetOperandDef(2, first, &compiler);
    EXPECT_FALSE(SourceDefinedInSameGroup(2, self));
}

// ---- Register-use sets. ----

class RegisterUses : public Liveness {
protected:
    // A move between temporaries, bound through the register table.
    IRInst* Move(Block* b, int32_t dst, int32_t src) {
        IRInst* i = IRInst::Create(IROp::MOV_V, &compiler);
        i->SetOperandRegister(0, dst, 0);
        i->SetOperandRegister(1, src, 0);
        graph->AppendInst(i, b);
        return i;
    }
    VRegInfo* Temp(int32_t n) { return graph->regTable->FindOrCreate(0, n, 0); }
    bool Global(int32_t n) { return graph->registerUseSet->Test(static_cast<uint32_t>(Temp(n)->tempId)); }
    bool ReadOutside(int32_t n) { return (Temp(n)->flags & VRegInfo::kReadOutsideBlock) != 0; }
};

TEST_F(RegisterUses, RegistersReadBeforeTheirBlockWritesThemAreGlobal) {
    GraphBuilder g(graph);
    Block* b1 = g.Current();
    Move(b1, 1, 2); // 2 read before any write here
    Move(b1, 3, 1); // 1 written above in the same block
    Move(b1, 2, 3);
    Block* b2 = g.NewSimple();
    Block::AddEdge(b1, b2);
    Block::AddEdge(b2, graph->exit);
    Move(b2, 4, 1); // 1 read in a block that never writes it
    ComputeRegisterUseSets(graph);

    const struct {
        int32_t temp;
        bool global;
    } cases[] = {{1, true}, {2, true}, {3, false}, {4, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(Global(c.temp), c.global) << c.temp;
        EXPECT_EQ(ReadOutside(c.temp), c.global) << c.temp;
    }
    EXPECT_EQ(graph->memoryUsed, 0u);
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) EXPECT_EQ(b->functionEntry, graph->entry);
}

TEST_F(RegisterUses, MemoryReadsAndStoreTargets) {
    GraphBuilder g(graph);
    Block* b = g.Current();
    g.End();
    // A read of a MEM register, which has no global index.
    IRInst* load = IRInst::Create(IROp::MOV_V, &compiler);
    load->SetOperandRegister(0, 1, 0);
    load->SetOperandRegister(1, 0, 49);
    graph->AppendInst(load, b);
    VRegInfo* mem = load->ops[1].reg;
    ASSERT_NE(mem, nullptr);
    ASSERT_LT(mem->tempId, 0);
    // A store names its target register as operand 1 and reads it whole,
    // even after writing it.
    Move(b, 2, 1);
    IRInst* store = IRInst::Create(IROp::STORE, &compiler);
    store->SetOperandVReg(1, Temp(2));
    b->AppendInst(store);
    ComputeRegisterUseSets(graph);
    EXPECT_EQ(graph->memoryUsed, 1u);
    EXPECT_NE(mem->flags & VRegInfo::kReadOutsideBlock, 0u);
    EXPECT_TRUE(Global(2));
    EXPECT_TRUE(ReadOutside(2));
    EXPECT_FALSE(Global(1));
}

TEST_F(RegisterUses, GraphBuildingEndsWithTheSets) {
    // The fixture's graph was built: the set exists and ENTRY is its own
    // function entry.
    ASSERT_NE(graph->registerUseSet, nullptr);
    EXPECT_EQ(graph->entry->functionEntry, graph->entry);
    EXPECT_EQ(graph->exit->functionEntry, graph->entry);
}

} // namespace
} // namespace sc
