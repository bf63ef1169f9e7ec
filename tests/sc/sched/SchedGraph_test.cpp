#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "SchedTestSupport.h"
#include "sc/core/Arena.h"
#include "sc/sched/SchedGraph.h"
#include "sc/sched/Scheduler.h"

namespace sc {
namespace {

using test::SchedFixture;

class SchedGraphTest : public SchedFixture {};

// The constructed values of an edge, whichever way it was made.
void ExpectNewEdge(const SchedEdge* e) {
    EXPECT_EQ(e->from, nullptr);
    EXPECT_EQ(e->to, nullptr);
    EXPECT_EQ(e->kind, kEdgeData);
    EXPECT_EQ(e->latency, 1);
    EXPECT_EQ(e->operand, 0);
    EXPECT_EQ(e->subOperand, 0);
    for (uint8_t c : e->channels) EXPECT_EQ(c, 1);
    EXPECT_EQ(e->fromIsFetch, 0);
}

// The constructed values of a node made with its edge arrays.
void ExpectNewNode(const SchedNode* n, const IRInst* inst, int32_t position) {
    EXPECT_EQ(n->inst, inst);
    EXPECT_EQ(n->position, position);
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
    // The arrays lie in the node and have no storage until an edge comes.
    EXPECT_EQ(n->Succs()->data, nullptr);
    EXPECT_EQ(n->Preds()->data, nullptr);
    for (int32_t r : n->pendingReaders) EXPECT_EQ(r, 0);
    EXPECT_EQ(n->slotClass, kSlotClassNone);
    EXPECT_EQ(n->flexible, 0);
    EXPECT_EQ(n->pressureBenefit, 0);
    EXPECT_EQ(n->group, nullptr);
    EXPECT_EQ(n->tempCopy, 0);
    EXPECT_EQ(n->grouped, 0);
    EXPECT_EQ(n->nextLockUser, nullptr);
    EXPECT_EQ(n->feedsKill, 0);
}

TEST_F(SchedGraphTest, ANewEdgeCarriesEveryChannelWithLatencyOne) {
    SchedEdge* e = SchedEdge::Create(phase());
    EXPECT_EQ(ArenaOf(e), phase());
    ExpectNewEdge(e);
    SchedRecordPool pool;
    ExpectNewEdge(SchedEdge::Create(&pool, phase()));
}

TEST_F(SchedGraphTest, ANewNodeIsUnissuedWithEmptyEdgeArrays) {
    IRInst* inst = MakeInst(IROp::ADD_V);
    SchedNode* n = SchedNode::Create(phase(), inst, 7);
    EXPECT_EQ(ArenaOf(n), phase());
    ExpectNewNode(n, inst, 7);
    SchedRecordPool pool;
    SchedNode* pooled = SchedNode::Create(&pool, phase(), inst, 3);
    ExpectNewNode(pooled, inst, 3);
    // Its arrays are its own and grow in the arena.
    SchedEdge* e = SchedEdge::Create(&pool, phase());
    pooled->Succs()->PushBack(phase(), e);
    EXPECT_EQ(pooled->Succ(0), e);
    EXPECT_EQ(pooled->NumPreds(), 0u);
    EXPECT_EQ(n->NumSuccs(), 0u);

    // Constructed alone, the node has no edges either.
    SchedNode bare(inst, 2);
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

    // Release does the same for an arena object.
    SchedNode* m = SchedNode::Create(phase(), MakeInst(IROp::ADD_V), 0);
    char* own = reinterpret_cast<char*>(m) - kArenaHeaderSize;
    EXPECT_EQ(phase()->lastAllocation, own);
    m->Release();
    EXPECT_EQ(phase()->bump, own);
}

// A pool's run is the rest of the arena's chunk: its records follow each
// other there with nothing between them, the first where the arena's next
// allocation would have been; a record that does not fit starts a run of a
// chunk's size. Records of another arena come from that arena.
TEST_F(SchedGraphTest, PoolRecordsFollowEachOtherInTheRestOfTheChunk) {
    Arena* a = phase();
    a->Malloc(8); // a chunk is open
    char* start = a->bump;
    char* end = a->end;
    SchedRecordPool pool;
    IRInst* inst = MakeInst(IROp::ADD_V);
    char* expected = start;
    uint32_t made = 0;
    // Nodes and edges by turns until one no longer fits the first run.
    for (;; ++made) {
        const bool node = made % 3 == 0;
        const size_t size = node ? sizeof(SchedNode) : sizeof(SchedEdge);
        char* p = node ? reinterpret_cast<char*>(SchedNode::Create(&pool, a, inst, static_cast<int32_t>(made)))
                       : reinterpret_cast<char*>(SchedEdge::Create(&pool, a));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % Arena::kGranule, 0u);
        if (made == 0) EXPECT_EQ(a->bump, end); // the run took the whole rest
        if (expected + size > end) {
            // The next run: a fresh chunk of the arena's chunk size.
            EXPECT_TRUE(p < start || p >= end);
            EXPECT_EQ(a->end - p, static_cast<ptrdiff_t>(Arena::kMinPayload));
            break;
        }
        ASSERT_EQ(p, expected) << "record " << made;
        expected += size;
    }
    EXPECT_GT(made, 20u);

    // Another arena: the record is that arena's.
    Arena* other = compiler.irArena;
    other->Malloc(8);
    char* otherStart = other->bump;
    EXPECT_EQ(reinterpret_cast<char*>(SchedEdge::Create(&pool, other)), otherStart);
    EXPECT_EQ(reinterpret_cast<char*>(SchedEdge::Create(&pool, other)), otherStart + sizeof(SchedEdge));
    // After Reset the pool forgets its run (its arena may be gone): the
    // next record starts a run of the arena's own.
    pool.Reset();
    char* fresh = reinterpret_cast<char*>(SchedEdge::Create(&pool, other));
    EXPECT_NE(fresh, otherStart + 2 * sizeof(SchedEdge));
    EXPECT_EQ(other->end - fresh, static_cast<ptrdiff_t>(Arena::kMinPayload));
}

// Edge records to fill arrays with (the arrays never look inside them).
struct EdgeBank {
    SchedEdge e[80];
    SchedEdge* operator[](uint32_t i) { return &e[i]; }
};

// An edge array takes storage at its first element, 2 words, then doubles,
// its elements in order; a removal closes the gap, and removing an edge
// that is not there changes nothing.
TEST_F(SchedGraphTest, AnEdgeArrayGrowsByDoublingAndRemovesInOrder) {
    Arena* a = phase();
    EdgeBank bank;
    EdgeList list;
    EXPECT_EQ(list.data, nullptr);
    EXPECT_EQ(list.At(0), nullptr);
    const uint32_t capacities[] = {2, 2, 4, 4, 8};
    for (uint32_t i = 0; i < 5; ++i) {
        list.PushBack(a, bank[i]);
        EXPECT_EQ(list.Capacity(), capacities[i]) << i;
    }
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(list.At(i), bank[i]) << i;
    EXPECT_EQ(list.At(5), nullptr);
    EXPECT_TRUE(list.Remove(bank[1]));
    EXPECT_FALSE(list.Remove(bank[1]));
    EXPECT_FALSE(list.Remove(bank[9]));
    ASSERT_EQ(list.Size(), 4u);
    const uint32_t kept[] = {0, 2, 3, 4};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(list.At(i), bank[kept[i]]) << i;
    EXPECT_TRUE(list.Remove(bank[4])); // the last
    EXPECT_TRUE(list.Remove(bank[0])); // the first
    ASSERT_EQ(list.Size(), 2u);
    EXPECT_EQ(list.At(0), bank[2]);
    EXPECT_EQ(list.At(1), bank[3]);
}

// An array grown in the stage ends with storage of exactly its size from
// the pool, its elements in order; an empty one ends as it began; one that
// outgrew the stage keeps the storage growth gave it; an array that had
// storage before is not staged.
TEST_F(SchedGraphTest, AStagedArrayEndsWithExactlyItsOwnStorage) {
    Arena* a = phase();
    a->Malloc(8); // a chunk is open
    EdgeBank bank;
    EdgeArrayStage stage;
    SchedRecordPool pool;
    SchedEdge* marker = SchedEdge::Create(&pool, a); // the pool's run is open
    char* before = reinterpret_cast<char*>(marker + 1);
    char* arenaBump = a->bump;
    EdgeList three;
    stage.Begin(&three);
    for (uint32_t i = 0; i < 3; ++i) three.PushBack(a, bank[7 + i]);
    stage.End(&three, &pool, a);
    EXPECT_EQ(a->bump, arenaBump); // the pool's run held it
    EXPECT_EQ(three.Capacity(), 3u);
    EXPECT_EQ(reinterpret_cast<char*>(three.data), before);
    // The next record follows the array's exact words.
    EXPECT_EQ(reinterpret_cast<char*>(SchedEdge::Create(&pool, a)), before + 3 * sizeof(SchedEdge*));
    EXPECT_EQ((std::array<SchedEdge*, 3>{three.At(0), three.At(1), three.At(2)}),
              (std::array<SchedEdge*, 3>{bank[7], bank[8], bank[9]}));
    three.PushBack(a, bank[10]); // grows on as any array
    EXPECT_EQ(three.Capacity(), 6u);
    EXPECT_EQ(three.At(3), bank[10]);
    EXPECT_EQ(three.At(0), bank[7]);

    EdgeList empty;
    stage.Begin(&empty);
    char* poolNext = reinterpret_cast<char*>(SchedEdge::Create(&pool, a)) + sizeof(SchedEdge);
    stage.End(&empty, &pool, a);
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_EQ(reinterpret_cast<char*>(SchedEdge::Create(&pool, a)), poolNext); // nothing taken
    empty.PushBack(a, bank[1]);
    EXPECT_EQ(empty.Capacity(), 2u);

    EdgeList big;
    stage.Begin(&big);
    for (uint32_t i = 0; i <= EdgeArrayStage::kWords; ++i) big.PushBack(a, bank[i]);
    SchedEdge** grown = big.data;
    stage.End(&big, &pool, a);
    EXPECT_EQ(big.data, grown);
    EXPECT_EQ(big.Capacity(), 2 * EdgeArrayStage::kWords);
    for (uint32_t i = 0; i <= EdgeArrayStage::kWords; ++i) EXPECT_EQ(big.At(i), bank[i]) << i;

    EdgeList owned;
    owned.PushBack(a, bank[5]);
    SchedEdge** own = owned.data;
    stage.Begin(&owned);
    owned.PushBack(a, bank[6]);
    stage.End(&owned, &pool, a);
    EXPECT_EQ(owned.data, own);
    EXPECT_EQ(owned.Capacity(), 2u);
    EXPECT_EQ(owned.At(1), bank[6]);
}

// A burst's edges join their producers' successor arrays only when it is
// linked, each producer's in the order the edges were made, also across the
// burst's runs (more edges than one chunk holds) and across producers made
// in turns. A counted array takes exactly its edges; one that had storage
// before keeps its elements first and grows as usual. The rest of the last
// run serves the next burst.
TEST_F(SchedGraphTest, ABurstLinksSuccessorsInTheOrderItsEdgesWereMade) {
    Arena* a = phase();
    SchedNode* p[3];
    for (int32_t k = 0; k < 3; ++k) p[k] = SchedNode::Create(a, MakeInst(IROp::ADD_V), k);
    SchedNode* sink = SchedNode::Create(a, MakeInst(IROp::ADD_V), 3);
    EdgeBank bank;
    p[2]->Succs()->PushBack(a, bank[0]); // storage of its own already

    EdgeBurst burst;
    SchedRecordPool pool;
    const uint32_t perRun = static_cast<uint32_t>(Arena::kMinPayload / sizeof(SchedEdge));
    const uint32_t total = 2 * perRun + 7;
    std::vector<SchedEdge*> made[3];
    SchedEdge* lastMade = nullptr;
    for (uint32_t i = 0; i < total; ++i) {
        // Producer 0 on every third edge, 1 and 2 between: turns of uneven length.
        const uint32_t k = i % 3 == 0 ? 0 : (i % 5 == 0 ? 2 : 1);
        SchedEdge* e = new (burst.Take(a)) SchedEdge();
        e->from = p[k];
        e->to = sink;
        e->operand = static_cast<int32_t>(i);
        made[k].push_back(e);
        lastMade = e;
        EXPECT_EQ(p[k]->NumSuccs(), k == 2 ? 1u : 0u); // not linked yet
    }
    burst.LinkSuccessors(&pool);
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const uint32_t first = k == 2 ? 1 : 0;
        ASSERT_EQ(p[k]->NumSuccs(), made[k].size() + first);
        if (k == 2) EXPECT_EQ(p[k]->Succ(0), bank[0]);
        for (uint32_t i = 0; i < made[k].size(); ++i) ASSERT_EQ(p[k]->Succ(first + i), made[k][i]) << i;
        if (k != 2) EXPECT_EQ(p[k]->Succs()->Capacity(), made[k].size());
    }
    // A second burst of the same arena continues in the last run.
    SchedEdge* again = new (burst.Take(a)) SchedEdge();
    EXPECT_EQ(again, lastMade + 1);
    again->from = sink;
    again->to = p[0];
    burst.LinkSuccessors(&pool);
    ASSERT_EQ(sink->NumSuccs(), 1u);
    EXPECT_EQ(sink->Succ(0), again);
    EXPECT_EQ(p[0]->NumSuccs(), made[0].size()); // earlier bursts are not linked again
}

// The counted arrays of a burst share one arena block, the first producer's
// part at its start. That array outgrowing its part copies itself out; with
// reclaiming on, giving back the old part must not hand the block (and the
// other arrays in it) back to the arena.
TEST_F(SchedGraphTest, AnArrayOutgrowingItsPartLeavesTheOthersInTheBlock) {
    Arena* a = phase();
    SchedNode* first = SchedNode::Create(a, MakeInst(IROp::ADD_V), 0);
    SchedNode* second = SchedNode::Create(a, MakeInst(IROp::ADD_V), 1);
    EdgeBurst burst;
    SchedRecordPool pool;
    SchedEdge* edges[3];
    SchedNode* from[3] = {first, second, second};
    for (uint32_t i = 0; i < 3; ++i) {
        edges[i] = new (burst.Take(a)) SchedEdge();
        edges[i]->from = from[i];
        edges[i]->to = first;
    }
    burst.LinkSuccessors(&pool);
    ASSERT_EQ(second->Succs()->data, first->Succs()->data + 1); // one block, in turn
    a->reclaim = 1;
    EdgeBank bank;
    first->Succs()->PushBack(a, bank[0]);
    ASSERT_EQ(first->NumSuccs(), 2u);
    EXPECT_EQ(first->Succ(0), edges[0]);
    EXPECT_EQ(first->Succ(1), bank[0]);
    ASSERT_EQ(second->NumSuccs(), 2u);
    EXPECT_EQ(second->Succ(0), edges[1]);
    EXPECT_EQ(second->Succ(1), edges[2]);
    // The arena goes on after the copy, not inside the block.
    SchedEdge** later = static_cast<SchedEdge**>(a->Malloc(sizeof(SchedEdge*)));
    EXPECT_NE(later, second->Succs()->data);
    EXPECT_NE(later, second->Succs()->data + 1);
}

// A pooled node has no arena word: releasing it runs its destructor only,
// and the arena, also with reclaiming on, stays as it was.
TEST_F(SchedGraphTest, APooledNodeIsReleasedWithoutGivingBackABlock) {
    Arena* a = phase();
    a->reclaim = 1;
    SchedRecordPool pool;
    SchedNode* n = SchedNode::Create(&pool, a, MakeInst(IROp::ADD_V), 0);
    SchedEdge* e = SchedEdge::Create(&pool, a);
    e->latency = 9;
    char* bump = a->bump;
    char* last = a->lastAllocation;
    n->Release();
    EXPECT_EQ(a->bump, bump);
    EXPECT_EQ(a->lastAllocation, last);
    EXPECT_EQ(e->latency, 9); // the record behind it is untouched
}

// Takes count records from the pool, their sizes in turn from sizes; their
// addresses.
std::vector<char*> TakeRecords(SchedRecordPool* pool, Arena* a, const std::vector<size_t>& sizes, size_t count) {
    std::vector<char*> taken;
    for (size_t i = 0; i < count; ++i) taken.push_back(static_cast<char*>(pool->Take(a, sizes[i % sizes.size()])));
    return taken;
}

// After a rewind the pool hands out the room of its earlier runs again, in
// the same order, without asking the arena for more: the same sizes land at
// the same addresses, across run ends. Past the kept runs it takes new ones
// from the arena as before.
TEST_F(SchedGraphTest, ARewoundPoolServesItsRunsAgainInOrder) {
    Arena* a = phase();
    a->Malloc(8);
    SchedRecordPool pool;
    const std::vector<size_t> sizes = {sizeof(SchedNode), sizeof(SchedEdge), sizeof(SchedEdge), 3 * sizeof(void*)};
    // Enough records for several runs of a chunk's size.
    const size_t count = 4 * Arena::kMinPayload / sizeof(SchedEdge);
    const std::vector<char*> first = TakeRecords(&pool, a, sizes, count);
    const Arena::Chunk* chunks = a->chunks;
    char* bump = a->bump;

    pool.Rewind();
    const std::vector<char*> again = TakeRecords(&pool, a, sizes, count);
    EXPECT_EQ(again, first);
    EXPECT_EQ(a->chunks, chunks); // no chunk was added
    EXPECT_EQ(a->bump, bump);

    // One more run than before: only that one is new.
    pool.Rewind();
    std::vector<char*> more = TakeRecords(&pool, a, sizes, count + Arena::kMinPayload / sizeof(SchedEdge));
    EXPECT_TRUE(std::equal(first.begin(), first.end(), more.begin()));
    EXPECT_NE(a->chunks, chunks);
}

// A record longer than the next kept run passes over that run (until the
// next rewind) and takes a kept run long enough, else a new one: nothing is
// handed out across a run's end, and the short run serves again after the
// next rewind.
TEST_F(SchedGraphTest, ARecordLongerThanAKeptRunPassesItOver) {
    Arena* a = phase();
    SchedRecordPool pool;
    // Run 1: a chunk's worth; run 2: a block of its own, longer than a chunk.
    const size_t big = 3 * Arena::kMinPayload;
    char* small = static_cast<char*>(pool.Take(a, sizeof(SchedEdge)));
    char* large = static_cast<char*>(pool.Take(a, big));
    EXPECT_FALSE(large >= small && large < small + Arena::kMinPayload);

    pool.Rewind();
    // The long record first: run 1 is too short, run 2 serves.
    EXPECT_EQ(static_cast<char*>(pool.Take(a, big)), large);
    // Run 1 was passed over: the next short record needs a new run.
    char* fresh = static_cast<char*>(pool.Take(a, sizeof(SchedEdge) * 2 + big / 2));
    EXPECT_NE(fresh, small);
    EXPECT_FALSE(fresh >= large && fresh < large + big);

    pool.Rewind();
    EXPECT_EQ(static_cast<char*>(pool.Take(a, sizeof(SchedEdge))), small);
    // A Reset forgets the runs: nothing is handed out twice.
    pool.Reset();
    char* afterReset = static_cast<char*>(pool.Take(a, sizeof(SchedEdge)));
    EXPECT_NE(afterReset, small);
    EXPECT_NE(afterReset, large);
    EXPECT_NE(afterReset, fresh);
}

// A rewound burst fills its first run again; its edges still join their
// producers' arrays in the order made, and its arrays' block comes from the
// rewound pool, at the same place as before.
TEST_F(SchedGraphTest, ARewoundBurstLinksFromItsFirstRunAgain) {
    Arena* a = phase();
    SchedRecordPool pool;
    EdgeBurst burst;
    auto build = [&](uint32_t edges, std::vector<SchedEdge*>* made) {
        SchedNode* p = SchedNode::Create(&pool, a, MakeInst(IROp::ADD_V), 0);
        SchedNode* q = SchedNode::Create(&pool, a, MakeInst(IROp::ADD_V), 1);
        for (uint32_t i = 0; i < edges; ++i) {
            SchedEdge* e = new (burst.Take(a)) SchedEdge();
            e->from = i % 2 == 0 ? p : q;
            e->to = q;
            e->operand = static_cast<int32_t>(i);
            made->push_back(e);
        }
        burst.LinkSuccessors(&pool);
        return std::array<SchedNode*, 2>{p, q};
    };
    // Two runs' worth, the same number per producer.
    const uint32_t edges = static_cast<uint32_t>(2 * (Arena::kMinPayload / sizeof(SchedEdge)));
    std::vector<SchedEdge*> before;
    const std::array<SchedNode*, 2> old = build(edges, &before);
    SchedEdge** oldBlock = old[0]->Succs()->data;

    burst.Rewind();
    pool.Rewind();
    std::vector<SchedEdge*> after;
    const std::array<SchedNode*, 2> now = build(edges, &after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(now[0], old[0]);
    EXPECT_EQ(now[0]->Succs()->data, oldBlock);
    for (uint32_t k = 0; k < 2; ++k) {
        ASSERT_EQ(now[k]->NumSuccs(), edges / 2) << k;
        for (uint32_t i = 0; i < edges / 2; ++i) EXPECT_EQ(now[k]->Succ(i)->operand, static_cast<int32_t>(2 * i + k));
    }
}

#if !defined(NDEBUG)
// Debug builds fill rewound runs with the arena's pattern: a record read
// after its block is done reads that pattern, not its old contents.
TEST_F(SchedGraphTest, ARewindFillsTheDeadRecordsInDebugBuilds) {
    SchedRecordPool pool;
    SchedEdge* e = SchedEdge::Create(&pool, phase());
    e->latency = 3;
    pool.Rewind();
    EXPECT_EQ(static_cast<uint32_t>(e->latency), 0xA5A5A5A5u);
}
#endif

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
