/*
 * Checks the control-flow graph's region walks, block merging, loop rewriting, trip counting and
 * barrier placement on small graphs built by hand. A test drives a GraphBuilder through nested ifs
 * and loops, keeps the pointers g.Current() returns along the way, and compares the answers of the
 * block, graph and loop queries with those pointers. Tests that rely on dominance call
 * ComputeDominators once the edges are in place. Many tests go on changing one graph, flag or
 * record between expectations, so the order of statements matters. The trip-count table works on
 * plain records and needs no graph.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GraphTestSupport.h"
#include "sc/graph/Dominators.h"
#include "sc/graph/LoopTrip.h"

namespace sc {
namespace {

using graph_test::Blocks;
using graph_test::DumpShape;
using graph_test::EdgeProblems;
using graph_test::GraphBuilder;
using graph_test::GraphFixture;
using graph_test::Insts;

// Trip records keep start and step as raw 32-bit words, so a float counter is handed over by its
// bit pattern; a cast to uint32_t would convert the value instead. memcpy copies the bits without
// breaking the aliasing rules.
uint32_t FloatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Gives each test a freshly built graph. The base SetUp() runs before Build(), and Build() is
// called without a graph kind here.
class Regions : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        Build();
    }
};

TEST_F(Regions, RegionEndsForwardOverNestedRegions) {
    GraphBuilder g(graph);
    IfHeaderBlock* outer = g.If();
    // This is the first block inside the outer if, so the walk from it has to stay within that
    // branch.
    Block* start = g.Current();
    g.If();
    g.EndIf();
    Block* last = g.Current(); // after the nested if, before the outer footer
    g.Loop();
    BreakBlock* brk = nullptr;
    // The break sits in an if of its own, so the loop body has a way on past it and the loop can
    // still be left at the break.
    g.If();
    brk = g.Break();
    g.EndIf();
    g.EndLoop();
    Block* afterLoop = g.Current();
    g.EndIf();
    Block* tail = g.Current();
    g.End();
    (void)last;
    // Starts as true so that the EXPECT_FALSE below shows the call writes the flag even when it
    // finds an ordinary end.
    bool jump = true;
    // The walk jumps over the nested if and the loop and ends before the
    // outer footer.
    EXPECT_EQ(Block::FindRegionEnd(start, &jump), afterLoop);
    EXPECT_FALSE(jump);
    // A break leaves the region by a jump: the break block is its own region end, and the flag
    // reports it.
    EXPECT_EQ(Block::FindRegionEnd(brk, &jump), brk);
    EXPECT_TRUE(jump);
    EXPECT_EQ(Block::FindRegionEnd(tail, &jump), graph->exit); // the next block is EXIT
    EXPECT_EQ(Block::FindRegionEnd(graph->exit, &jump), graph->exit);
    // A block whose first successor is an IF_FOOTER is the end itself.
    EXPECT_EQ(Block::FindRegionEnd(outer->secondBranch, &jump), outer->secondBranch);
}

TEST_F(Regions, WalksLastTwiceTheBlockCountPlusSixtyFour) {
    GraphBuilder g(graph);
    // A hundred closed ifs in a row. Even a walk that crosses a whole if in one step needs about a
    // hundred steps to reach EXIT, so a fixed allowance of 64 would run out first.
    for (int i = 0; i < 100; ++i) {
        g.If();
        g.EndIf();
    }
    Block* start = graph->entry->GetSucc(0);
    g.End();
    // Far more than the first 64 steps to the end of a long chain.
    bool jump = true;
    EXPECT_EQ(Block::FindRegionEnd(start, &jump), graph->exit);
    EXPECT_FALSE(jump);

    const uint32_t blocks = graph->BlockCount();
    // Take() grants steps until the budget is used up, and the allowance grows with the graph: a
    // graph of 10 blocks would get 2 x 10 + 64 = 84. The second condition of the loop only keeps
    // the test itself finite should the budget fail to end.
    WalkBudget budget(graph);
    uint32_t steps = 0;
    while (budget.Take() && steps < 10 * blocks + 1000) ++steps;
    EXPECT_EQ(steps, 2 * blocks + 64);
    // Without a graph there are no blocks to count, which leaves the constant part of 64 steps.
    WalkBudget alone(nullptr);
    steps = 0;
    while (alone.Take() && steps < 1000) ++steps;
    EXPECT_EQ(steps, 64u);

    // A malformed cycle ends the walk with nothing found rather than never.
    Block* a = Block::Make<Block>(&compiler);
    Block* b = Block::Make<Block>(&compiler);
    // Both blocks enter the block list, but their only edges lead to each other. From a the walk
    // goes to b and back and meets neither a footer nor EXIT, so the null result has to come from
    // giving up.
    graph->InsertBlockAfter(graph->entry, a);
    graph->InsertBlockAfter(a, b);
    Block::AddEdge(a, b);
    Block::AddEdge(b, a);
    EXPECT_EQ(Block::FindRegionEnd(a, &jump), nullptr);
}

TEST_F(Regions, RegionExitsAndEntryPredecessors) {
    GraphBuilder g(graph);
    Block* before = g.Current();
    IfHeaderBlock* h = g.If();
    Block* first = g.Current();
    g.Else();
    Block* second = g.Current();
    IfFooterBlock* f = g.EndIf();
    g.End();
    // The flag tells through which branch the if's footer was reached. The first three calls each
    // expect the opposite of the value left before them, so a call that did not write it would
    // fail.
    bool fromFirst = false;
    EXPECT_EQ(Block::FindRegionExit(false, 0, first, &fromFirst), f);
    EXPECT_TRUE(fromFirst);
    EXPECT_EQ(Block::FindRegionExit(false, 0, second, &fromFirst), f);
    EXPECT_FALSE(fromFirst);
    EXPECT_EQ(Block::FindRegionExit(false, 0, f, &fromFirst), f); // the start itself
    EXPECT_TRUE(fromFirst);
    EXPECT_EQ(Block::FindRegionExit(false, 0, before, &fromFirst), graph->exit); // over the if
    // A null start is allowed: the answer is null and the flag reads true.
    EXPECT_EQ(Block::FindRegionExit(false, 0, nullptr, &fromFirst), nullptr);
    EXPECT_TRUE(fromFirst);

    // Inside the branch the region is the if: its header's first predecessor.
    EXPECT_EQ(Block::FindRegionEntryPred(0, first), before);
    // A footer names its header's region.
    EXPECT_EQ(Block::FindRegionEntryPred(0, f), before);
    (void)h;
}

TEST_F(Regions, InlineFunctionEndsStopTheWalksOfTheirFunction) {
    GraphBuilder g(graph);
    Block* start = g.Current();
    // The 7 is the number that the second argument of FindRegionExit is compared with. A walk for
    // 7 stops at this block, and a walk for 8 passes it and goes on to EXIT. A first argument of
    // true passes it even when the numbers match.
    auto* end = Block::Make<InlineFuncEndBlock>(&compiler, 7u);
    g.Place(end);
    Block::AddEdge(start, end);
    Block::AddEdge(end, graph->exit);
    bool fromFirst = false;
    EXPECT_EQ(Block::FindRegionExit(false, 7, start, &fromFirst), end);
    EXPECT_EQ(Block::FindRegionExit(true, 7, start, &fromFirst), graph->exit);  // skipped
    EXPECT_EQ(Block::FindRegionExit(false, 8, start, &fromFirst), graph->exit); // another function's
}

TEST_F(Regions, EnclosingHeadersOverDominators) {
    GraphBuilder g(graph);
    Block* top = g.Current();
    IfHeaderBlock* h = g.If();
    Block* inside = g.Current();
    g.If();
    g.EndIf();
    Block* afterNested = g.Current();
    g.EndIf();
    Block* after = g.Current();
    g.End();
    // FindEnclosingHeader() is asked only after the dominators have been computed, and they are
    // computed after the last edge. Adding blocks past this point would leave them out of date.
    ComputeDominators(graph);
    EXPECT_EQ(top->FindEnclosingHeader(), nullptr); // directly below ENTRY
    EXPECT_EQ(inside->FindEnclosingHeader(), h);
    // The nested header also dominates this block, since each path here runs through it. Dominance
    // alone would therefore name the wrong if; the closed one has to be skipped. The block after
    // the outer if is the same case with nothing left around it, hence null.
    EXPECT_EQ(afterNested->FindEnclosingHeader(), h); // the nested if is closed
    EXPECT_EQ(after->FindEnclosingHeader(), nullptr);
}

TEST_F(Regions, EnclosingIfsOverPredecessors) {
    GraphBuilder g(graph);
    IfHeaderBlock* h = g.If();
    Block* first = g.Current();
    LoopHeaderBlock* loop = g.Loop();
    Block* body = g.Current();
    g.EndLoop();
    Block* afterLoop = g.Current();
    g.Else();
    Block* second = g.Current();
    g.EndIf();
    g.End();
    bool fromFirst = false;
    // As with FindRegionExit, the flag names the branch: afterLoop lies in the first one, second
    // lies in the else.
    EXPECT_EQ(Block::FindEnclosingIfEx(afterLoop, &fromFirst), h); // over the closed loop
    EXPECT_TRUE(fromFirst);
    EXPECT_EQ(Block::FindEnclosingIfEx(second, &fromFirst), h);
    EXPECT_FALSE(fromFirst);
    EXPECT_EQ(Block::FindEnclosingIf(loop), h); // from its entering predecessor
    // The innermost region around body is the loop, but this query looks for ifs only and passes
    // the loop header on its way up.
    EXPECT_EQ(Block::FindEnclosingIf(body), h);
    EXPECT_EQ(Block::FindEnclosingIf(h), nullptr);
    (void)first;

    // Here loops count as well, so body answers with the loop and the loop with the if around it.
    // The outermost header answers ENTRY, where FindEnclosingIf gives null.
    EXPECT_EQ(Block::FindEnclosingRegionHeader(body), loop);
    EXPECT_EQ(Block::FindEnclosingRegionHeader(loop), h);
    EXPECT_EQ(Block::FindEnclosingRegionHeader(afterLoop), h); // the loop is closed
    EXPECT_EQ(Block::FindEnclosingRegionHeader(h), graph->entry);
}

TEST_F(Regions, MergeWithSuccessor) {
    graph->flags |= kGraphTranslated; // the merged block's edge into EXIT is kept
    GraphBuilder g(graph);
    Block* a = g.Current();
    IRInst* i1 = g.Inst(IROp::MOV_V);
    Block* b = g.NewSimple();
    Block::AddEdge(a, b);
    Block::AddEdge(b, graph->exit);
    const uint32_t bId = b->id;
    EXPECT_TRUE(Block::MergeWithSuccessor(a, b)); // b empty: removed, a keeps its code
    EXPECT_EQ(Insts(a), (std::vector<IRInst*>{i1}));
    EXPECT_EQ(a->GetSucc(0), graph->exit);
    // ENTRY, a and EXIT remain. The merge also gives b's number back, which is why its id was
    // saved beforehand and its bit is clear in blockIds.
    EXPECT_EQ(Blocks(graph).size(), 3u);
    EXPECT_FALSE(graph->blockIds->Test(bId));

    Block* c = g.NewSimple();
    // Puts c between a and EXIT, so that a has a non-empty successor to merge with this time.
    a->ReplaceSucc(graph->exit, c);
    Block::AddEdge(c, graph->exit);
    IRInst* i2 = IRInst::Create(IROp::ADD_V, &compiler);
    IRInst* i3 = IRInst::Create(IROp::MUL_V, &compiler);
    c->AppendInst(i2);
    c->AppendInst(i3);
    EXPECT_TRUE(Block::MergeWithSuccessor(a, c));
    // The instructions of c follow those of a in their old order. Each moved instruction must also
    // name a as its block, or later queries through i->block would lead to a block that has been
    // removed.
    EXPECT_EQ(Insts(a), (std::vector<IRInst*>{i1, i2, i3}));
    for (IRInst* i : Insts(a)) EXPECT_EQ(i->block, a);
    EXPECT_EQ(EdgeProblems(graph), "");

    // Not for a successor without successors, nor into a non-SIMPLE block.
    Block* d = g.NewSimple();
    // With d behind it EXIT does have a successor, so the refusal of the first merge cannot come
    // from the missing-successor rule. That rule is tested by the pair d and e.
    Block::AddEdge(graph->exit, d); // a successor of EXIT: fine for the test
    EXPECT_FALSE(Block::MergeWithSuccessor(a, graph->exit));
    Block* e = g.NewSimple();
    Block::AddEdge(d, e);
    EXPECT_FALSE(Block::MergeWithSuccessor(d, e)); // e has no successors
}

TEST_F(Regions, EnsureEmptySimpleSuccAndCopies) {
    GraphBuilder g(graph);
    Block* a = g.Current();
    g.End();
    // The move lands in a although End() has already been called; it is read back below as
    // Insts(a)[0].
    g.Move(2, 3);
    // Splits the edge from a to EXIT with a new empty block, which also follows a directly in the
    // block list. The second call finds that block and returns it, so repeated calls do not pile
    // up empty blocks.
    Block* n = graph->EnsureEmptySimpleSucc(a);
    EXPECT_TRUE(n->IsSimple());
    EXPECT_EQ(a->GetSucc(0), n);
    EXPECT_EQ(n->GetSucc(0), graph->exit);
    EXPECT_EQ(CFG::NextBlock(a), n);
    EXPECT_EQ(graph->EnsureEmptySimpleSucc(a), n); // already there
    EXPECT_EQ(EdgeProblems(graph), "");

    IRInst* src = Insts(a)[0];
    // Appends a move to n that reads the register src writes and stores it in a new temporary. The
    // return value is the temporary's number, which is negative here, unlike the register numbers
    // used for the move above.
    const int32_t temp = graph->AppendCopyOfDest(src, n);
    ASSERT_EQ(Insts(n).size(), 1u);
    const IRInst* copy = Insts(n)[0];
    EXPECT_EQ(copy->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(copy->ops[0].number, temp);
    EXPECT_LT(temp, 0);
    EXPECT_EQ(copy->ops[1].reg, src->ops[0].reg);
}

TEST_F(Regions, LoopEntryBreakShape) {
    GraphBuilder g(graph);
    LoopHeaderBlock* loop = g.Loop();
    Block* body = g.Current();
    g.EndLoop();
    g.End();
    graph->InsertBarriers(); // no request: nothing
    // Takes the loop's footer, not its header, and the number of the register to test. The break
    // it adds is a new way out of the loop, so the exit count becomes 1.
    Block::InsertLoopEntryBreak(&compiler, loop->footer, 6);
    EXPECT_EQ(loop->exitCount, 1);
    EXPECT_EQ(EdgeProblems(graph), "");
    Block* a = loop->GetSucc(0);
    ASSERT_TRUE(a->IsSimple());
    EXPECT_EQ(a->loopDepth, loop->loopDepth);
    auto* i = AsIfHeader(a->GetSucc(0));
    ASSERT_NE(i, nullptr);
    // The loop is now entered through A and the if I. The first branch B runs to the footer F and
    // on into the old body; the second branch K breaks to the post-loop footer, so a loop can be
    // left before its body has run once.
    EXPECT_EQ(i->GetSucc(0), i->firstBranch);
    EXPECT_EQ(i->firstBranch->GetSucc(0), i->footer);
    ASSERT_TRUE(i->secondBranch->IsBreak());
    EXPECT_EQ(i->secondBranch->GetSucc(0), loop->postFooter);
    EXPECT_EQ(i->footer->GetSucc(0), body);
    // In the block list: A, I, B, K, F right after the header.
    std::vector<Block*> order;
    for (Block* b = CFG::NextBlock(loop); order.size() < 5; b = CFG::NextBlock(b)) order.push_back(b);
    EXPECT_EQ(order, (std::vector<Block*>{a, i, i->firstBranch, i->secondBranch, i->footer}));
    // The condition reads R6.x: IR_CMP1D of the integer equal kind without
    // the target's integer compares.
    ASSERT_NE(i->condition, nullptr);
    EXPECT_EQ(i->condition->Opcode(), Op(IROp::IR_CMP1D));
    EXPECT_EQ(i->condition->AreaWord(0), 6u);
    EXPECT_EQ(i->condition->ops[1].number, 6);
    EXPECT_EQ(i->condition->GetSwizzleWord(1), 0u);

    // With this target bit set the same call builds an IR_CMP2 condition, which takes its zero
    // from a literal operand.
    target.flags |= 0x10000000;
    LoopHeaderBlock* second = nullptr;
    {
        // A second builder on the same graph adds another loop, so the first loop's finished shape
        // is not disturbed.
        GraphBuilder h(graph);
        second = h.Loop();
        h.EndLoop();
    }
    Block::InsertLoopEntryBreak(&compiler, second->footer, 6);
    auto* j = AsIfHeader(second->GetSucc(0)->GetSucc(0));
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->condition->Opcode(), Op(IROp::IR_CMP2));
    EXPECT_EQ(j->condition->AreaWord(0), 0u);
    // The literal is read in the channel that the operand's swizzle selects, because that is the
    // one the compare uses; the other channels may hold anything.
    const IRInst* zero = j->condition->ops[2].reg->FirstDef();
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->LiteralValue(j->condition->GetSwizzle(2, 0)), 0u);
    Block::InsertLoopEntryBreak(&compiler, body, 6); // not a loop footer: nothing
}

// Trip counts typed from the rules: the count after which the test turns.
TEST(LoopTripCounts, Table) {
    // side tells where the limit stands in the compare: 2 for counter against limit, 1 for limit
    // against counter. cont is true when the loop goes on while the test holds and false when it
    // leaves then. A want of -1 means that no count can be given.
    struct Case {
        const char* what;
        int32_t start, step, limit;
        CompareKind rel;
        uint32_t side;
        bool cont;
        int32_t want;
    };
    // Two rows traced: 0..4 with less-or-equal passes at 0, 1, 2, 3 and 4 and fails at 5, so 5.
    // From 10 by -2 while greater than 0 the counter reaches 0 after five steps, so 5. The -1 rows
    // have no usable count: a zero step, a counter going 0, 2, 4, 6 past 5, or arithmetic that
    // leaves 32 bits, such as INT_MIN / -1 = 2^31.
    const Case cases[] = {
        // clang-format off
        {"0..4 by 1, less",                 0, 1, 4, CompareKind::Less, 2, true, 4},
        {"0..4 by 1, less or equal",        0, 1, 4, CompareKind::LessEqual, 2, true, 5},
        {"limit first: 4 greater than c",   0, 1, 4, CompareKind::Greater, 1, true, 4},
        {"exit when equal",                 0, 1, 4, CompareKind::Equal, 2, false, 4},
        {"down 10..0 by -2, greater",       10, -2, 0, CompareKind::Greater, 2, true, 5},
        {"moving away",                     5, 1, 0, CompareKind::Less, 2, true, 0},
        {"moving away down",                0, -1, 5, CompareKind::Greater, 2, true, 0},
        {"zero step",                       0, 0, 4, CompareKind::Less, 2, true, -1},
        {"never meets its test",            0, 2, 5, CompareKind::NotEqual, 2, true, -1},
        {"no side: ordering never holds",   0, 1, 4, CompareKind::Less, 0, true, 4},
        {"huge first estimate",             0, 1, 100000, CompareKind::Less, 2, true, 100000},
        {"overflowing difference",          INT32_MIN, 1, INT32_MAX, CompareKind::Less, 2, true, -1},
        {"INT_MIN over -1",                 0, -1, INT32_MIN, CompareKind::Greater, 2, true, -1},
        {"counter leaves the range",        INT32_MAX - 1, 1, INT32_MAX, CompareKind::LessEqual, 2, true, -1},
        // clang-format on
    };
    for (const Case& c : cases) {
        LoopTripRecord r;
        r.kind = kTripInteger;
        // start and step are stored as unsigned words, so a step of -2 goes in as 0xFFFFFFFE and
        // has to be read as signed again. The limit is stored signed.
        r.start = static_cast<uint32_t>(c.start);
        r.step = static_cast<uint32_t>(c.step);
        r.limit = c.limit;
        r.relation = c.rel;
        r.side = c.side;
        EXPECT_EQ(ComputeTripCount(r, c.cont), c.want) << c.what;
    }
    // Both negate bytes invert the test.
    LoopTripRecord r;
    r.kind = kTripInteger;
    r.step = 1;
    r.limit = 4;
    r.relation = CompareKind::GreaterEqual;
    r.side = 2;
    r.negate[0] = r.negate[1] = 1;
    EXPECT_EQ(ComputeTripCount(r, true), 4); // continue while not (c >= 4)
    r.negate[1] = 0;                         // one byte alone inverts nothing: c >= 4 holds from 4 on
    EXPECT_EQ(ComputeTripCount(r, true), -1);
    // A record without a kind answers 0, which differs from the -1 of a loop whose count cannot be
    // found.
    r.kind = 0;
    EXPECT_EQ(ComputeTripCount(r, true), 0); // no kind
}

TEST_F(Regions, TripCountsCountTheIncrementBeforeTheTest) {
    GraphBuilder g(graph);
    g.Loop();
    Block* body = g.Current();
    IRInst* inc = g.Inst(IROp::ADD_V);
    IfHeaderBlock* test = g.If(IRInst::Create(IROp::IR_CMP1D, &compiler));
    g.EndIf();
    g.EndLoop();
    g.End();
    // Has to come before the counts below: whether the increment runs ahead of the test is decided
    // by dominance.
    ComputeDominators(graph);
    LoopTripRecord r;
    r.kind = kTripInteger;
    r.step = 1;
    r.limit = 4;
    r.relation = CompareKind::Less;
    r.side = 2;
    r.testBlock = test;
    EXPECT_EQ(ComputeTripCount(r, true), 4);
    // The first value tested is now 0 + 1. The test passes for 1, 2 and 3 and fails for 4, which
    // makes 3 instead of 4.
    r.increment = inc; // its block dominates the test: counted from start + step
    EXPECT_EQ(ComputeTripCount(r, true), 3);
    (void)body;

    // Float counters; the compare set follows the test's condition opcode.
    LoopTripRecord f;
    f.kind = kTripFloat;
    f.start = FloatBits(0.0f);
    f.step = FloatBits(0.5f);
    // Only start and step hold float bits; the limit stays an integer. The estimate is 2 / 0.5 = 4
    // steps. Less fails at 2.0, so 4 stands, while less-or-equal still passes there and needs a
    // fifth step.
    f.limit = 2;
    f.relation = CompareKind::Less;
    f.side = 2;
    f.testBlock = test; // IR_CMP1D: relations 0-5
    EXPECT_EQ(ComputeTripCount(f, true), 4);
    f.relation = CompareKind::LessEqual;
    EXPECT_EQ(ComputeTripCount(f, true), 5);
    test->condition = IRInst::Create(IROp::IR_CMP2, &compiler); // knows less, not less-or-equal
    EXPECT_EQ(ComputeTripCount(f, true), 4);
    f.relation = CompareKind::Less;
    EXPECT_EQ(ComputeTripCount(f, true), 4);
    test->condition = IRInst::Create(IROp::MOV_V, &compiler); // any other: the first estimate
    f.relation = CompareKind::LessEqual;
    EXPECT_EQ(ComputeTripCount(f, true), 4);
    f.step = FloatBits(0.0f);
    EXPECT_EQ(ComputeTripCount(f, true), -1);
}

TEST_F(Regions, TripRecordsFromTheInductionInstruction) {
    GraphBuilder g(graph);
    IRInst* i = g.Inst(IROp::ADD_V);
    LoopTripRecord r;
    r.graph = graph;
    // The lowest byte stands for x, and a byte of 1 marks a channel that is not written.
    // 0x01010000 therefore writes x and y, and 0x01000101 writes z alone. A counter must live in
    // one channel, whose index, 2 for z, goes into the record.
    i->SetDestSwizzleWord(0x01010000); // two channels
    EXPECT_FALSE(r.InitFromInstruction(i));
    i->SetDestSwizzleWord(0x01000101); // z only
    i->useCount = 2;
    EXPECT_TRUE(r.InitFromInstruction(i));
    EXPECT_EQ(r.induction, i);
    EXPECT_EQ(r.channel, 2);
    EXPECT_EQ(r.multiUse, 0u);
    // Two uses are still not counted as multiple; the third one sets multiUse.
    i->useCount = 3;
    EXPECT_TRUE(r.InitFromInstruction(i));
    EXPECT_EQ(r.multiUse, 1u);
}

TEST_F(Regions, TripQueriesOfALoopHeader) {
    GraphBuilder g(graph);
    LoopHeaderBlock* loop = g.Loop(3);
    g.EndLoop();
    g.End();
    IRInst* def = loop->GetControlSourceDef(loop->control); // the I3 constant's load
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->Opcode(), Op(IROp::IR_LOAD_CONST));
    // Without literal values the trip fields answer.
    loop->tripStart = 2;
    loop->tripStep = 3;
    EXPECT_EQ(loop->GetTripStart(), 2);
    EXPECT_EQ(loop->GetTripStep(), 3);
    EXPECT_FALSE(loop->HasConstantTripCount());
    // SetLiteral takes the channel, the kind of value and the value; kind 3 is an integer here and
    // kind 2 a float. Once literals are present they win over tripStart and tripStep. The final
    // value is count x step + start = 10 x 4 + 1 = 41.
    def->SetLiteral(0, 3, 10); // count
    def->SetLiteral(1, 3, 1);  // start
    def->SetLiteral(2, 3, 4);  // step
    EXPECT_EQ(loop->GetTripStart(), 1);
    EXPECT_EQ(loop->GetTripStep(), 4);
    EXPECT_EQ(loop->GetTripFinal(), 41);
    EXPECT_TRUE(loop->HasConstantTripCount());
    EXPECT_EQ(loop->GetControlSourceValue(), 10u);
    loop->startAndStep = 1;
    EXPECT_TRUE(loop->HasConstantTripCount());
    // With startAndStep set, a constant trip count needs an integer step literal too, so a float
    // step is enough to lose it.
    def->SetLiteral(2, 2, FloatBits(4.0f)); // step no longer an integer literal
    EXPECT_FALSE(loop->HasConstantTripCount());
    def->SetLiteral(2, 3, 0x7FFFFFFF);
    EXPECT_EQ(loop->GetTripFinal(), -1); // 10 x (2^31 - 1) + 1 leaves the range
    // Float records convert, truncating.
    LoopHeaderBlock* other = nullptr;
    {
        GraphBuilder h(graph);
        other = h.Loop(4);
        h.EndLoop();
    }
    other->SetTripKind(kTripFloat);
    EXPECT_EQ(other->tripStep, 1u);
    // The first argument comes back as the step and the second as the start. Conversion drops the
    // fraction towards zero: 2.5 gives 2, and -2.75 gives -2, not -3.
    other->SetTripStartStep(FloatBits(2.5f), FloatBits(-2.75f));
    EXPECT_EQ(other->GetTripStart(), -2); // truncated
    EXPECT_EQ(other->GetTripStep(), 2);
    EXPECT_EQ(other->GetTripFinal(), -1); // not an integer record
    other->SetTripStartStep(FloatBits(1e20f), FloatBits(3.0f));
    EXPECT_EQ(other->GetTripStep(), -1); // no integer holds it
    // With an unknown kind the setter leaves the stored words alone, so tripStart keeps the bits
    // of 3.0 from the call before, and the getter answers -1.
    other->SetTripKind(9);
    other->SetTripStartStep(5, 5); // no record: unchanged
    EXPECT_EQ(other->tripStart, FloatBits(3.0f));
    EXPECT_EQ(other->GetTripStart(), -1);
    // The last argument makes it a while loop, which has no constant trip count. The block is not
    // linked into the graph.
    auto* whileLoop = Block::Make<LoopHeaderBlock>(&compiler, 0, static_cast<LoopHeaderBlock*>(nullptr), true);
    EXPECT_FALSE(whileLoop->HasConstantTripCount());
}

TEST_F(Regions, SingleIterationBodiesAndImmediateBreaks) {
    GraphBuilder g(graph);
    LoopHeaderBlock* loop = g.Loop(0, true);
    Block* body = g.Current();
    g.Inst(IROp::MOV_V);
    g.If();
    g.EndIf();
    Block* beforeBreak = g.Current();
    BreakBlock* brk = g.Break();
    g.EndLoop();
    g.End();
    (void)brk;
    Block* first = nullptr;
    Block* last = nullptr;
    // The exit count is set by hand to show that the body's shape is not enough: without a counted
    // exit the answer is no. With one, the body is reported from its first block to the one just
    // before the break. The nested if does no harm because both its branches rejoin.
    loop->exitCount = 0;
    EXPECT_FALSE(loop->FindSingleIterationBody(&first, &last)); // no exit counted
    loop->exitCount = 1;
    EXPECT_TRUE(loop->FindSingleIterationBody(&first, &last));
    EXPECT_EQ(first, body);
    EXPECT_EQ(last, beforeBreak);
    EXPECT_FALSE(loop->BreaksAtOnce()); // its body holds code

    // A break inside a nested if makes the body run more than once.
    GraphBuilder h(graph);
    LoopHeaderBlock* loop2 = h.Loop(0, true);
    h.If();
    h.Break();
    h.EndIf();
    h.EndLoop();
    EXPECT_FALSE(loop2->FindSingleIterationBody(&first, &last));

    // A body that breaks straight away.
    GraphBuilder k(graph);
    LoopHeaderBlock* loop3 = k.Loop(0, true);
    k.Break();
    k.EndLoop();
    EXPECT_TRUE(loop3->BreaksAtOnce());
    // Clearing the count turns the answer, so the builder's Break() had counted an exit. Setting
    // loopFlag brings the answer back while the count is still 0: either of the two is enough.
    loop3->exitCount = 0;
    EXPECT_FALSE(loop3->BreaksAtOnce());
    loop3->loopFlag = 1;
    EXPECT_TRUE(loop3->BreaksAtOnce());
}

TEST_F(Regions, UnrollLimits) {
    GraphBuilder g(graph);
    LoopHeaderBlock* loop = g.Loop(0);
    g.EndLoop();
    target.floatLimit = 256;
    // The last two arguments have inclusive limits: 1024 and 4096 pass, one more fails. With
    // kGraphSSA set they drop to 512 and 256, so 513 and 257 fail.
    EXPECT_FALSE(IsUnrollLimitExceeded(&compiler, loop, 0, 10, 10));
    EXPECT_TRUE(IsUnrollLimitExceeded(&compiler, loop, 0, 1025, 10)); // 512 x 2 outside SSA binding
    EXPECT_FALSE(IsUnrollLimitExceeded(&compiler, loop, 0, 1024, 4096));
    EXPECT_TRUE(IsUnrollLimitExceeded(&compiler, loop, 0, 10, 4097));
    graph->flags |= kGraphSSA;
    EXPECT_TRUE(IsUnrollLimitExceeded(&compiler, loop, 0, 513, 10));
    EXPECT_TRUE(IsUnrollLimitExceeded(&compiler, loop, 0, 10, 257));
    graph->flags &= ~kGraphSSA;
    compiler.retry.attempts = 1;
    compiler.retry.I = 5;
    EXPECT_TRUE(IsUnrollLimitExceeded(&compiler, loop, 6, 10, 10));
    compiler.retry.attempts = 0;
    EXPECT_FALSE(IsUnrollLimitExceeded(&compiler, loop, 6, 10, 10)); // only after the first attempt
    loop->startAndStep = 1;
    IRInst* def = loop->GetControlSourceDef(loop->control);
    def->SetLiteral(0, 3, 100);
    def->SetLiteral(1, 3, 0);
    // The final value is 100 x 3 + 0 = 300, which is over the floatLimit of 256 set above,
    // although the size arguments are small.
    def->SetLiteral(2, 3, 3); // final 300 over 256 constants
    EXPECT_TRUE(IsUnrollLimitExceeded(&compiler, loop, 0, 10, 10));
}

TEST_F(Regions, BarriersGoAfterTheLastBlockOutsideAFlaggedRegion) {
    GraphBuilder g(graph);
    Block* top = g.Current();
    LoopHeaderBlock* loop = g.Loop();
    Block* body = g.Current();
    g.EndLoop();
    Block* afterLoop = g.Current();
    g.End();
    graph->barrierRequest = IRInst::Create(IROp::FENCE, &compiler);
    body->flags |= kBlockBarrierRequest;
    graph->InsertBarriers();
    // The request went up to the loop header; walking back from EXIT stops at
    // the post-loop footer of the flagged loop.
    EXPECT_NE(loop->flags & kBlockBarrierRequest, 0u);
    Block* barrier = CFG::NextBlock(loop->postFooter);
    ASSERT_TRUE(barrier->IsBarrier());
    // The barrier block follows the post-loop footer in the block list and becomes its second
    // successor; the first still leads to afterLoop.
    EXPECT_EQ(loop->postFooter->SuccIndex(barrier), 1);
    EXPECT_EQ(loop->postFooter->GetSucc(0), afterLoop); // other successors kept
    const IRInst* copy = static_cast<BarrierBlock*>(barrier)->GetBarrierInst();
    EXPECT_EQ(copy->Opcode(), Op(IROp::FENCE));
    // The request only serves as a pattern. What goes into the block is a copy with an id of its
    // own, so the request could be copied again elsewhere.
    EXPECT_NE(copy, graph->barrierRequest);
    EXPECT_NE(copy->Id(), graph->barrierRequest->Id());
    (void)top;
}

TEST_F(Regions, ABarrierStopsTheWalkBackFromExit) {
    GraphBuilder g(graph);
    Block* a = g.Current();
    auto* existing = Block::Make<BarrierBlock>(&compiler, IRInst::Create(IROp::FENCE, &compiler));
    g.Place(existing);
    Block::AddEdge(a, existing);
    Block::AddEdge(existing, graph->exit);
    graph->barrierRequest = IRInst::Create(IROp::FENCE, &compiler);
    // Nothing is flagged here, and the block in front of EXIT is already a barrier. The unchanged
    // block count shows that no second one is added beside it.
    const size_t blocks = Blocks(graph).size();
    graph->InsertBarriers();
    EXPECT_EQ(Blocks(graph).size(), blocks);
}

} // namespace
} // namespace sc
