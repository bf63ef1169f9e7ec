#include <gtest/gtest.h>

#include <array>

#include "SchedTestSupport.h"
#include "sc/core/Arena.h"
#include "sc/sched/SchedGraph.h"
#include "sc/sched/Scheduler.h"

namespace sc {
namespace {

using test::SchedFixture;

class SchedGraphTest : public SchedFixture {};

TEST_F(SchedGraphTest, ANewEdgeCarriesEveryChannelWithLatencyOne) {
    SchedEdge* e = SchedEdge::Create(phase());
    EXPECT_EQ(ArenaOf(e), phase());
    EXPECT_EQ(e->from, nullptr);
    EXPECT_EQ(e->to, nullptr);
    EXPECT_EQ(e->kind, kEdgeData);
    EXPECT_EQ(e->latency, 1);
    EXPECT_EQ(e->operand, 0);
    EXPECT_EQ(e->subOperand, 0);
    for (uint8_t c : e->channels) EXPECT_EQ(c, 1);
    EXPECT_EQ(e->fromIsFetch, 0);
}

TEST_F(SchedGraphTest, ANewNodeIsUnissuedWithEmptyEdgeArrays) {
    IRInst* inst = MakeInst(IROp::ADD_V);
    SchedNode* n = SchedNode::Create(phase(), inst, 7);
    EXPECT_EQ(ArenaOf(n), phase());
    EXPECT_EQ(n->inst, inst);
    EXPECT_EQ(n->position, 7);
    EXPECT_EQ(n->prev, nullptr);
    EXPECT_EQ(n->next, nullptr);
    EXPECT_EQ(n->fetchDepth, 0);
    EXPECT_EQ(n->order, 0);
    EXPECT_EQ(n->height, 1);
    EXPECT_EQ(n->depth, 1);
    EXPECT_EQ(n->urgent, 0);
    EXPECT_EQ(n->flexDesc, 0);
    EXPECT_EQ(n->vecDesc, 0);
    EXPECT_EQ(n->scalarDesc, 0);
    EXPECT_EQ(n->issueCycle, -1);
    EXPECT_EQ(n->earliestCycle, 0);
    EXPECT_EQ(n->pendingPreds, 0);
    ASSERT_NE(n->Succs(), nullptr);
    ASSERT_NE(n->Preds(), nullptr);
    EXPECT_NE(n->Succs(), n->Preds());
    EXPECT_EQ(n->NumSuccs(), 0u);
    EXPECT_EQ(n->NumPreds(), 0u);
    // The arrays' records lie in the node; their elements come from its arena.
    EXPECT_EQ(n->Succs()->arena, phase());
    EXPECT_EQ(n->Preds()->arena, phase());
    for (int32_t r : n->pendingReaders) EXPECT_EQ(r, 0);
    EXPECT_EQ(n->slotClass, kSlotClassNone);
    EXPECT_EQ(n->flexible, 0);
    EXPECT_EQ(n->pressureBenefit, 0);
    EXPECT_EQ(n->group, nullptr);
    EXPECT_EQ(n->tempCopy, 0);
    EXPECT_EQ(n->grouped, 0);
    EXPECT_EQ(n->nextLockUser, nullptr);
    EXPECT_EQ(n->feedsKill, 0);

    // Constructed alone, the arrays are still null and the node has no edges.
    SchedNode bare(inst, 2);
    EXPECT_EQ(bare.Succs(), nullptr);
    EXPECT_EQ(bare.Preds(), nullptr);
    EXPECT_EQ(bare.NumSuccs(), 0u);
    EXPECT_EQ(bare.Pred(0), nullptr);
    EXPECT_EQ(bare.LastUseCycle(0), -1);
}

TEST_F(SchedGraphTest, ANodeIsReleasedThroughItsDeletingDestructor) {
    phase()->reclaim = 1;
    SchedNode* n = ArenaNew<SchedNode>(phase(), MakeInst(IROp::ADD_V), 0);
    char* block = reinterpret_cast<char*>(n) - kArenaHeaderSize;
    EXPECT_EQ(phase()->lastAllocation, block);
    n->Delete(1);
    EXPECT_EQ(phase()->bump, block); // the arena took the block back
}

TEST_F(SchedGraphTest, ANewRegisterGroupHasNoMembersAndNoRegister) {
    RegisterGroup* g = RegisterGroup::Create(phase());
    EXPECT_EQ(ArenaOf(g), phase());
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(g->mask[c], 0);
        EXPECT_EQ(g->count[c], 0);
        EXPECT_EQ(g->lastMask[c], 1);
    }
    EXPECT_EQ(g->reg, -1);
    EXPECT_EQ(g->owner, nullptr);
    EXPECT_EQ(g->members, 0);
    EXPECT_EQ(g->defCycle, 0x7fffffff);
}

TEST_F(SchedGraphTest, RemoveMemberUndoesAddMemberChannelByChannel) {
    RegisterGroup* g = RegisterGroup::Create(phase());
    const uint8_t xy[4] = {1, 1, 0, 0};
    const uint8_t yz[4] = {0, 1, 1, 0};
    const uint8_t w[4] = {0, 0, 0, 1};
    const uint8_t y[4] = {0, 1, 0, 0};
    g->AddMember(xy);
    g->AddMember(yz);
    g->AddMember(w);
    EXPECT_EQ(g->members, 3);
    EXPECT_EQ((std::array<int32_t, 4>{g->count[0], g->count[1], g->count[2], g->count[3]}),
              (std::array<int32_t, 4>{1, 2, 1, 1}));
    for (uint8_t m : g->mask) EXPECT_EQ(m, 1);

    // y only: x, z and w stay; y keeps its mask byte while one writer is left.
    g->RemoveMember(y);
    EXPECT_EQ(g->members, 2);
    EXPECT_EQ((std::array<int32_t, 4>{g->count[0], g->count[1], g->count[2], g->count[3]}),
              (std::array<int32_t, 4>{1, 1, 1, 1}));
    for (uint8_t m : g->mask) EXPECT_EQ(m, 1);
    g->RemoveMember(y);
    EXPECT_EQ(g->count[1], 0);
    EXPECT_EQ((std::array<uint8_t, 4>{g->mask[0], g->mask[1], g->mask[2], g->mask[3]}),
              (std::array<uint8_t, 4>{1, 0, 1, 1}));

    // Removing y once more finds no writer of y: the count stays at 0, so a
    // later writer of y still shows in the mask.
    g->RemoveMember(y);
    EXPECT_EQ(g->count[1], 0);
    EXPECT_EQ(g->members, 0);
    g->RemoveMember(y);
    EXPECT_EQ(g->members, 0);
    g->AddMember(y);
    EXPECT_EQ(g->count[1], 1);
    EXPECT_EQ(g->mask[1], 1);
    EXPECT_EQ(g->members, 1);
}

// Consumers of the node issued at 3: a data edge carrying x to a node
// issued at 7, one carrying y to a node at 9, an order edge carrying x to a
// node at 12 and a data edge carrying x to a node not issued yet.
TEST_F(SchedGraphTest, LastUseCycleLooksAtDataEdgesCarryingTheChannel) {
    SchedNode* n = MakeNode(IROp::ADD_V, 3);
    auto only = [](SchedEdge* e, int channel) {
        for (int c = 0; c < 4; ++c) e->channels[c] = c == channel ? 1 : 0;
    };
    only(Connect(n, MakeNode(IROp::MUL_V, 7)), 0);
    only(Connect(n, MakeNode(IROp::MUL_V, 9)), 1);
    only(Connect(n, MakeNode(IROp::MUL_V, 12), kEdgeOrder), 0);
    only(Connect(n, MakeNode(IROp::MUL_V, kNotIssued)), 0);
    EXPECT_EQ(n->LastUseCycle(0), 7);
    EXPECT_EQ(n->LastUseCycle(1), 9);
    EXPECT_EQ(n->LastUseCycle(2), 3);
    EXPECT_EQ(n->LastUseCycle(3), 3);
    EXPECT_EQ(n->LastUseCycle(4), 3); // no such channel
    EXPECT_EQ(n->LastUseCycle(-1), 3);
}

TEST_F(SchedGraphTest, ClearingAnIssueGroupEmptiesItsEntriesAndList) {
    IssueGroup g;
    for (SchedNode* s : g.slot) EXPECT_EQ(s, nullptr);
    EXPECT_TRUE(g.overflow.IsEmpty());
    g.slot[2] = MakeNode(IROp::ADD_V);
    g.overflow.Append(MakeNode(IROp::IR_LOAD_CONST));
    g.Clear();
    for (SchedNode* s : g.slot) EXPECT_EQ(s, nullptr);
    EXPECT_TRUE(g.overflow.IsEmpty());
    EXPECT_EQ(g.overflow.Count(), 0u);
}

// Twelve empty list headers; a node moves between them by unlinking and
// appending.
TEST_F(SchedGraphTest, ANewSchedulerHasTwelveEmptyListsANodeCanMoveBetween) {
    Scheduler s;
    DList* lists[] = {&s.fetchReady,      &s.aluReady,       &s.waiting,         &s.carried,
                      &s.presubList,      &s.ldsList,        &s.specialLists[0], &s.specialLists[1],
                      &s.specialLists[2], &s.groupedWaiting, &s.specialSorted,   &s.groupRecords};
    for (DList* l : lists) EXPECT_TRUE(l->IsEmpty());
    SchedNode* n = MakeNode(IROp::ADD_V);
    for (DList* l : lists) {
        n->Unlink();
        l->Append(n);
        for (DList* other : lists) EXPECT_EQ(other->Count(), other == l ? 1u : 0u);
    }
    n->Unlink();
    for (DList* l : lists) EXPECT_TRUE(l->IsEmpty());
    EXPECT_TRUE(s.issueGroup.overflow.IsEmpty());
    EXPECT_EQ(s.model, nullptr);
    EXPECT_EQ(s.nodes, nullptr);
    EXPECT_EQ(s.freeRegs, nullptr);
}

} // namespace
} // namespace sc
