/*
 * Checks ComputeDominators, which leaves immediate dominators, dominator-tree children and
 * dominance frontiers on the blocks and the length of the depth-first order on the graph. Random
 * structured programs are compared with NaiveDominators, a slow solver that works straight from
 * the definitions, while small hand-built graphs cover single edges, cycles through ENTRY, wide
 * blocks, repeated frontier entries and unreachable blocks. The edges have to be complete before
 * ComputeDominators runs, since its results describe the graph as it was at that moment.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "GraphTestSupport.h"
#include "sc/graph/Dominators.h"

namespace sc {
namespace {

using graph_test::Blocks;
using graph_test::GraphBuilder;
using graph_test::GraphFixture;

class Dominators : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        Build();
    }
    // Collecting into a set hides repeated entries, which a block's frontier list may contain, so
    // the comparison with the naive solver is about membership alone.
    std::set<Block*> Frontier(const Block* b) {
        std::set<Block*> s;
        for (uint32_t i = 0; i < b->frontier->Size(); ++i) s.insert(b->FrontierEntry(i));
        return s;
    }
};

// Dominator sets by the textbook fixed point over the blocks reachable from
// ENTRY, immediate dominators and frontiers from them.
struct NaiveDominators {
    std::vector<Block*> reachable;
    // Each set includes the block itself; blocks that ENTRY cannot reach have no entry.
    std::map<Block*, std::set<Block*>> dom;

    explicit NaiveDominators(CFG* g) {
        std::vector<Block*> stack{g->entry};
        std::set<Block*> seen{g->entry};
        while (!stack.empty()) {
            Block* b = stack.back();
            stack.pop_back();
            reachable.push_back(b);
            for (uint32_t i = 0; i < b->succs->Size(); ++i) {
                Block* s = b->GetSucc(i);
                // Blocks are marked when pushed, not when popped, so a block with several
                // predecessors is listed once.
                if (s != nullptr && seen.insert(s).second) stack.push_back(s);
            }
        }
        const std::set<Block*> all(reachable.begin(), reachable.end());
        // All blocks except ENTRY start with the full set and can only lose members, so the
        // iteration must end. Starting from small sets would settle too low around loops, because
        // a back edge would remove dominators that really hold.
        for (Block* b : reachable) dom[b] = b == g->entry ? std::set<Block*>{b} : all;
        bool changed = true;
        while (changed) {
            changed = false;
            for (Block* b : reachable) {
                if (b == g->entry) continue;
                std::set<Block*> meet = all;
                for (uint32_t i = 0; i < b->preds->Size(); ++i) {
                    Block* p = b->GetPred(i);
                    // An unreachable predecessor must not take part: dom[p] would create an empty
                    // set for it, and the meet would lose every dominator.
                    if (all.count(p) == 0) continue;
                    std::set<Block*> kept;
                    for (Block* d : meet)
                        if (dom[p].count(d) != 0) kept.insert(d);
                    meet = kept;
                }
                // A block dominates itself even though its predecessors' sets need not contain it,
                // so it is added after the meet.
                meet.insert(b);
                if (meet != dom[b]) {
                    dom[b] = meet;
                    changed = true;
                }
            }
        }
    }
    bool Dominates(Block* a, Block* b) { return dom[b].count(a) != 0; }
    Block* Idom(Block* b) {
        for (Block* d : dom[b]) {
            if (d == b) continue;
            bool closest = true;
            for (Block* e : dom[b])
                if (e != b && !Dominates(e, d)) closest = false;
            if (closest) return d;
        }
        return nullptr;
    }
    std::set<Block*> Frontier(Block* x) {
        std::set<Block*> f;
        for (Block* y : reachable) {
            // A block y is in the frontier when x dominates one of its predecessors but does not
            // strictly dominate y. Leaving x == y in lets a loop header appear in its own
            // frontier.
            const bool strict = Dominates(x, y) && x != y;
            if (strict) continue;
            for (uint32_t i = 0; i < y->preds->Size(); ++i) {
                Block* p = y->GetPred(i);
                if (dom.count(p) != 0 && Dominates(x, p)) f.insert(y);
            }
        }
        return f;
    }
};

// A random structured program: code, ifs with and without else, loops, and
// breaks and continues ending an if branch.
void Generate(GraphBuilder& g, std::mt19937& rng, int depth, bool inLoop) {
    const int statements = 1 + static_cast<int>(rng() % 3);
    for (int s = 0; s < statements; ++s) {
        // From depth 3 on only plain code is generated, which bounds the recursion. Above that,
        // code, ifs and loops each take two of the six outcomes.
        const uint32_t pick = depth >= 3 ? 0 : rng() % 6;
        if (pick <= 1) {
            g.Inst(IROp::MOV_V);
        } else if (pick <= 3) {
            g.If();
            // Break and Continue need an enclosing loop. Either one ends the branch, so nothing
            // more is generated into it.
            if (inLoop && rng() % 3 == 0)
                rng() % 2 == 0 ? static_cast<void>(g.Break()) : static_cast<void>(g.Continue());
            else
                Generate(g, rng, depth + 1, inLoop);
            if (rng() % 2 == 0) {
                g.Else();
                Generate(g, rng, depth + 1, inLoop);
            }
            g.EndIf();
        } else {
            g.Loop();
            Generate(g, rng, depth + 1, true);
            g.EndLoop();
        }
    }
}

TEST_F(Dominators, AgreeWithTheNaiveSolverOnStructuredGraphs) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        graph->Destroy();
        compiler.ReleaseArenas();
        compiler.CreateArenas();
        Build();
        GraphBuilder g(graph);
        // The sequence of mt19937 is fixed by the C++ standard and the draws use plain remainders,
        // so the seed in a failure message is enough to get the same program again.
        std::mt19937 rng(seed);
        Generate(g, rng, 0, false);
        g.End();
        ComputeDominators(graph);
        NaiveDominators naive(graph);
        for (Block* b : naive.reachable) {
            EXPECT_EQ(b->idom, naive.Idom(b)) << "seed " << seed << " B" << b->id;
            EXPECT_EQ(Frontier(b), naive.Frontier(b)) << "seed " << seed << " B" << b->id;
            std::set<Block*> children;
            for (uint32_t i = 0; i < b->domChildren->Size(); ++i) children.insert(b->DomChild(i));
            std::set<Block*> want;
            for (Block* c : naive.reachable)
                if (c->idom == b) want.insert(c);
            EXPECT_EQ(children, want) << "seed " << seed << " B" << b->id;
            // The set comparison above would not notice a child listed twice, so the length is
            // compared too.
            EXPECT_EQ(b->domChildren->Size(), want.size()) << "children are listed once";
        }
        EXPECT_EQ(graph->orderLength, naive.reachable.size()) << "seed " << seed;
    }
}

TEST_F(Dominators, EntryToExit) {
    Block::AddEdge(graph->entry, graph->exit);
    ComputeDominators(graph);
    EXPECT_EQ(graph->exit->idom, graph->entry);
    EXPECT_EQ(graph->entry->idom, nullptr);
    // ENTRY strictly dominates the one block it leads to, so that block is not in its frontier.
    EXPECT_TRUE(Frontier(graph->entry).empty());
    EXPECT_TRUE(Frontier(graph->exit).empty());
}

TEST_F(Dominators, AnIfWithTwoBranches) {
    GraphBuilder g(graph);
    IfHeaderBlock* h = g.If();
    Block* first = g.Current();
    g.Else();
    Block* second = g.Current();
    IfFooterBlock* f = g.EndIf();
    g.End();
    ComputeDominators(graph);
    for (Block* b : {static_cast<Block*>(h), first, second, static_cast<Block*>(f)}) EXPECT_TRUE(h->Dominates(b));
    EXPECT_EQ(f->idom, h);
    // Either branch can be bypassed through the other, so neither dominates the footer and the
    // footer is in both frontiers.
    EXPECT_EQ(Frontier(first), (std::set<Block*>{f}));
    EXPECT_EQ(Frontier(second), (std::set<Block*>{f}));
}

TEST_F(Dominators, SavedNumberingIsRestoredAndTheSearchAloneKeepsItsNumbers) {
    GraphBuilder g(graph);
    g.If();
    g.EndIf();
    g.End();
    uint32_t n = 0;
    // ComputeDominators uses searchNumber for its own numbering, so it has to put back the values
    // another pass left there.
    for (Block* b : Blocks(graph)) b->searchNumber = n++; // another pass's 0-based numbering
    ComputeDominators(graph);
    n = 0;
    for (Block* b : Blocks(graph)) EXPECT_EQ(b->searchNumber, n++);

    // Dropping the stored order forces a new search. This time its numbers stay on the blocks,
    // counted from 1, so order[1] carries number 1.
    graph->InvalidateOrder();
    Block** order = graph->GetDfsOrder();
    for (uint32_t i = 1; i <= graph->orderLength; ++i) EXPECT_EQ(order[i]->searchNumber, i);
}

TEST_F(Dominators, FrontierEntriesAreNotMadeUnique) {
    // a -> c and a -> b -> c, with a second path into c through d below b:
    // b's child d puts c into b's frontier a second time.
    Block* a = Block::Make<Block>(&compiler);
    Block* b = Block::Make<Block>(&compiler);
    Block* c = Block::Make<Block>(&compiler);
    Block* d = Block::Make<Block>(&compiler);
    for (Block* x : {a, b, c, d}) graph->InsertBlockBefore(graph->exit, x);
    Block::AddEdge(graph->entry, a);
    Block::AddEdge(a, b);
    Block::AddEdge(a, c);
    Block::AddEdge(b, c);
    Block::AddEdge(b, d);
    Block::AddEdge(d, c);
    Block::AddEdge(c, graph->exit);
    ComputeDominators(graph);
    uint32_t count = 0;
    // Counted entry by entry, because the Frontier helper would fold the two into one.
    for (uint32_t i = 0; i < b->frontier->Size(); ++i) count += b->FrontierEntry(i) == c ? 1 : 0;
    EXPECT_EQ(count, 2u);
    // The direct edge from a bypasses b and d, so neither can dominate c.
    EXPECT_EQ(c->idom, a);
}

// The root on a cycle through itself is numbered once (marked visited like
// every other block), so the search stays inside its arrays.
TEST_F(Dominators, ARootOnACycleIsNumberedOnce) {
    Block* a = Block::Make<Block>(&compiler);
    graph->InsertBlockBefore(graph->exit, a);
    Block::AddEdge(graph->entry, a);
    Block::AddEdge(a, graph->entry);
    Block::AddEdge(a, graph->exit);
    ComputeDominators(graph);
    // ENTRY, a and EXIT. The back edge from a must not give ENTRY a second number.
    EXPECT_EQ(graph->orderLength, 3u);
    EXPECT_EQ(graph->entry->searchNumber, 1u);
    EXPECT_EQ(a->idom, graph->entry);
    EXPECT_EQ(graph->exit->idom, a);
}

// A block's third and later successors are searched too.
TEST_F(Dominators, EverySuccessorOfAWideBlockIsReached) {
    Block* hub = Block::Make<Block>(&compiler);
    graph->InsertBlockBefore(graph->exit, hub);
    Block::AddEdge(graph->entry, hub);
    std::vector<Block*> arms;
    for (int i = 0; i < 4; ++i) {
        arms.push_back(Block::Make<Block>(&compiler));
        graph->InsertBlockBefore(graph->exit, arms.back());
        Block::AddEdge(hub, arms.back());
        Block::AddEdge(arms.back(), graph->exit);
    }
    ComputeDominators(graph);
    // ENTRY, the hub, four arms and EXIT.
    EXPECT_EQ(graph->orderLength, 7u);
    for (Block* arm : arms) {
        EXPECT_EQ(arm->idom, hub);
        EXPECT_EQ(Frontier(arm), (std::set<Block*>{graph->exit}));
    }
    // Any single arm can be avoided by taking another, so the closest block on all paths to EXIT
    // is the hub.
    EXPECT_EQ(graph->exit->idom, hub);
}

TEST_F(Dominators, UnreachableBlocksAreLeftOut) {
    Block* lost = Block::Make<Block>(&compiler);
    graph->InsertBlockBefore(graph->exit, lost);
    Block::AddEdge(graph->entry, graph->exit);
    Block::AddEdge(lost, graph->exit); // a predecessor the search never numbers
    ComputeDominators(graph);
    EXPECT_EQ(graph->exit->idom, graph->entry);
    // Though it has an edge into EXIT, the lost block gets no dominator and does not count in the
    // order, which holds just ENTRY and EXIT.
    EXPECT_EQ(lost->idom, nullptr);
    EXPECT_EQ(graph->orderLength, 2u);
}

} // namespace
} // namespace sc
