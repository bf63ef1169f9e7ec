/*
 * Exercises the bundle model's unit balancing on hand-built graphs: estimated cycles, node
 * priorities, slot and channel counters, edge latencies, and which results may go to either unit.
 * The fixture selects the five-slot model, makes nodes and edges in the compiler's phase arena,
 * and can overwrite the three work counters, so a test can put the model into a chosen regime
 * without counting real instructions. The counters decide whether vector work, trans work or
 * neither is the bottleneck, and both the cycle estimate and the priorities depend on that choice.
 * The last tests also replace the target info, because stream-out entries decide whether an export
 * holds a result in place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BundleTestSupport.h"
#include "sc/core/Arena.h"
#include "sc/core/TargetInfoQueries.h"
#include "sc/sched/SchedGraph.h"

namespace sc {
namespace {

using test::Sel;

// EdgeLatencies stores this in operand 0, the destination, of its IR_PROJECTION before asking for
// the latency.
constexpr uint32_t kRegTypeTBI = 63;

// Nodes and edges belong to the phase arena, so tests never delete them. GoogleTest builds a new
// fixture for each test, so counters, graph and positions do not carry over.
class BundleBalance : public test::BundleFixture {
protected:
    void SetUp() override {
        BundleFixture::SetUp();
        Use(5);
    }
    // Positions follow creation order, starting at 0.
    SchedNode* Node(IRInst* inst) { return SchedNode::Create(compiler()->phaseArena, inst, position_++); }
    // The edge must go into both lists, since the successor side and the predecessor side are
    // stored separately. Only the end points and kind are set here; the operand and channel fields
    // keep what Create gives them.
    SchedEdge* Connect(SchedNode* from, SchedNode* to, int32_t kind = kEdgeData) {
        SchedEdge* e = SchedEdge::Create(compiler()->phaseArena);
        e->from = from;
        e->to = to;
        e->kind = kind;
        from->Succs()->PushBack(compiler()->phaseArena, e);
        to->Preds()->PushBack(compiler()->phaseArena, e);
        return e;
    }
    // Writes the totals directly, bypassing CountNode, so they need not match any node in the
    // graph. In the tables below, a is vector work, b is trans work and c is work that either can
    // take.
    void SetCounters(int32_t a, int32_t b, int32_t c) {
        model().vectorCount = a;
        model().scalarCount = b;
        model().flexibleCount = c;
    }
    int32_t position_ = 0;
};

TEST_F(BundleBalance, EstimatedCyclesOfFourVectorSlotsAndATransSlot) {
    struct Case {
        int32_t a, b, c, cycles;
    };
    // Rows sit on both sides of the regime limits. With 9, 1, 8 the difference 9 - 1 is not above
    // 8, so the balanced formula applies: (36 + 1 + 8) / 5 = 9. With 0, 1, 3 the test 4 x 1 > 3
    // holds and the answer is b = 1. Division truncates: 2, 2, 2 gives 12 / 5 = 2.
    const Case cases[] = {
        {0, 0, 0, 0},  {9, 1, 4, 9}, {9, 1, 8, 9}, {1, 3, 4, 3}, // 4 x 2 > 4: trans-bound
        {2, 2, 2, 2},                                            // balanced: (8 + 2 + 2) / 5
        {3, 3, 10, 5},                                           // (12 + 3 + 10) / 5
        {1, 3, 8, 3},                                            // 8 > 8 fails: (4 + 3 + 8) / 5
        {0, 1, 3, 1},  {4, 0, 4, 4},
    };
    for (const Case& k : cases) {
        SetCounters(k.a, k.b, k.c);
        EXPECT_EQ(model().EstimateCycles(), k.cycles) << k.a << " " << k.b << " " << k.c;
        // The five-slot model never reports an imbalance.
        EXPECT_FALSE(model().IsUnitImbalanced());
    }
}

TEST_F(BundleBalance, PrioritiesFollowTheBottleneck) {
    // The instruction has no sources; the descriptors set next supply the weights. Their values
    // make the three regimes give different answers, so a wrongly chosen regime shows up.
    SchedNode* n = Node(Inst(IROp::ADD_V, "x", {}));
    n->flexDesc = 3; // F
    n->vecDesc = 7;  // V
    n->scalarDesc = 2;
    struct Case {
        const char* what;
        int32_t a, b, c;
        int32_t priority;
    };
    // With S = 2, V = 7 and F = 3: vector-bound gives 2 + 3 = 5, balanced gives (2 + 28 + 3) / 5 =
    // 6, and trans-bound gives 3 / 4 + 7 = 7, the quotient truncating to 0. The third row has 4 x
    // (2 - 1) equal to c, which is still balanced because the comparison is strict.
    const Case cases[] = {
        {"vector-bound: S + F", 9, 1, 4, 5},
        {"balanced: (S + 4V + F) / 5", 2, 2, 0, 6},
        {"balanced at 4 (b - a) = c", 1, 2, 4, 6},
        {"trans-bound: F / 4 + V", 1, 3, 4, 7},
    };
    for (const Case& k : cases) {
        SetCounters(k.a, k.b, k.c);
        EXPECT_EQ(model().ResourcePriority(n), k.priority) << k.what;
    }
}

TEST_F(BundleBalance, BoundPrioritiesByClassAndRegime) {
    struct Case {
        int32_t a, b, c;
        int32_t slotClass;
        bool flexible;
        int32_t priority;
    };
    // The slot class is decided before the flexible flag: class 1 with the flag set still gives a
    // = 9 when vector-bound. A node with class 0 and no flag gets 0 in either bound regime, yet
    // gets the shared value when balanced, for example (8 + 2 + 3) / 5 = 2.
    const Case cases[] = {
        // Vector-bound (9 - 1 > 4): classes 3 and 1 give a, flexible and 2 b.
        {9, 1, 4, 3, false, 9},
        {9, 1, 4, 1, false, 9},
        {9, 1, 4, 1, true, 9},
        {9, 1, 4, 2, false, 1},
        {9, 1, 4, 0, true, 1},
        {9, 1, 4, 0, false, 0},
        // Balanced: (4a + b + c) / 5 for every node.
        {2, 2, 3, 0, false, 2},
        {2, 2, 3, 2, false, 2},
        {3, 3, 10, 1, true, 5},
        // Trans-bound (4 x (5 - 1) > 4): classes 3 and 2 give b, flexible and
        // 1 a.
        {1, 5, 4, 3, false, 5},
        {1, 5, 4, 2, false, 5},
        {1, 5, 4, 1, false, 1},
        {1, 5, 4, 0, true, 1},
        {1, 5, 4, 0, false, 0},
    };
    // One node serves every row, because both fields that vary are rewritten before each query.
    SchedNode* n = Node(Inst(IROp::ADD_V, "x", {}));
    for (const Case& k : cases) {
        SetCounters(k.a, k.b, k.c);
        n->slotClass = k.slotClass;
        n->flexible = k.flexible ? 1 : 0;
        EXPECT_EQ(model().ResourcePriorityBound(n), k.priority)
            << k.a << " " << k.b << " " << k.c << " class " << k.slotClass << " flexible " << k.flexible;
    }
}

TEST_F(BundleBalance, CountingFlexibleWorkByChannel) {
    IRInst* r = Value();
    // The flexible flag outweighs the first-unit class here: the node adds its three channels to
    // flexibleCount and nothing to vectorCount.
    SchedNode* flexible = Node(Inst(IROp::MUL_V, "xzw", {{r, Sel("xyzw")}, {r, Sel("xyzw")}}));
    flexible->slotClass = kSlotClassFirstUnit;
    flexible->flexible = 1;
    SchedNode* whole = Node(Inst(IROp::DOT4_V, "y", {{r, Sel("xyzw")}, {r, Sel("xyzw")}}));
    whole->slotClass = kSlotClassWholeGroup;
    SchedNode* trans = Node(Inst(IROp::EXP, "y", {{r, Sel("xxxx")}}));
    trans->slotClass = kSlotClassSecondUnit;
    SchedNode* sr = Node(Inst(IROp::MOV_V, "z", {{r, Sel("xxxx")}}));
    sr->inst->GetOperand(0)->type = kRegTypeSR;
    sr->slotClass = kSlotClassFirstUnit;
    // Writes two channels but, as a whole-group node, adds one to the vector count and one to the
    // trans count.
    SchedNode* fixed = Node(Inst(IROp::MOV_V, "xy", {{r, Sel("xxxx")}}));
    fixed->inst->SetFlagBit(kFlagFixedOutput);
    fixed->slotClass = kSlotClassWholeGroup;

    model().ResetCounters();
    for (SchedNode* n : {flexible, whole, trans, sr, fixed}) model().CountNode(n);
    EXPECT_EQ(model().vectorCount, 3);   // whole, SR move, fixed output
    EXPECT_EQ(model().scalarCount, 3);   // whole, EXP, fixed output
    EXPECT_EQ(model().flexibleCount, 3); // three channels of the MUL_V
    // Channels: the MUL_V's x, z, w, the dot's y, EXP's y and the SR write's
    // z; the fixed output is not counted.
    const int32_t channels[4] = {1, 2, 2, 1};
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(model().channelWrites[c], channels[c]) << c;
    // Uncounting must see the same class, flag, mask and destination type as counting did, or the
    // totals would not return to zero.
    for (SchedNode* n : {flexible, whole, trans, sr, fixed}) model().UncountNode(n);
    EXPECT_EQ(model().vectorCount, 0);
    EXPECT_EQ(model().scalarCount, 0);
    EXPECT_EQ(model().flexibleCount, 0);
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(model().channelWrites[c], 0) << c;

    // A bare instruction: the slot class and flexibility the model gives.
    model().CountBareInst(Inst(IROp::MUL_V, "xy", {{r, Sel("xyzw")}, {r, Sel("xyzw")}}));
    // Four channels rule out flexibility, so this one adds 1 to vectorCount, while the two-channel
    // instruction before it adds 2 to flexibleCount.
    model().CountBareInst(Inst(IROp::MUL_V, "xyzw", {{r, Sel("xyzw")}, {r, Sel("xyzw")}}));
    EXPECT_EQ(model().flexibleCount, 2);
    EXPECT_EQ(model().vectorCount, 1);
}

TEST_F(BundleBalance, EdgeLatencies) {
    IRInst* r = Value();
    IRInst* mul = Inst(IROp::MUL_V, "x", {{r, Sel("xxxx")}, {r, Sel("yyyy")}});
    IRInst* clamped = Inst(IROp::MUL_V, "x", {{r, Sel("xxxx")}, {r, Sel("yyyy")}});
    clamped->clamp = 1;
    IRInst* exp = Inst(IROp::EXP, "x", {{r, Sel("xxxx")}});
    IRInst* index = Inst(IROp::IR_PROJECTION, "x", {{r, Sel("xxxx")}});
    // Set on the destination; the source keeps its ordinary type.
    index->GetOperand(0)->type = kRegTypeTBI;
    IRInst* ldsRead = Inst(IROp::LDS_READ, "x", {{r, Sel("xxxx")}});
    IRInst* ldsReadAdd = Inst(IROp::LDS_READ_ADD, "x", {{r, Sel("xxxx")}, {r, Sel("xxxx")}});
    IRInst* pop = Inst(IROp::LDS_QPOP, "x", {{r, Sel("xxxx")}});
    IRInst* add = Inst(IROp::ADD_V, "x", {{r, Sel("xxxx")}, {r, Sel("xxxx")}});
    IRInst* negatedAdd = Inst(IROp::ADD_V, "x", {{r, Sel("xxxx")}, {r, Sel("xxxx")}});
    // Operand 0 is the destination, so 2 is the second source. The table reads this instruction
    // through both sources to show that only a negate on the operand fed by the edge matters.
    negatedAdd->SetNeg(2, true);
    IRInst* pinnedAdd = Inst(IROp::ADD_V, "x", {{r, Sel("xxxx")}, {r, Sel("xxxx")}});
    pinnedAdd->SetFlagBit(kFlagPinned);
    IRInst* muladd = Inst(IROp::MULADD_V, "x", {{r, Sel("xxxx")}, {r, Sel("xxxx")}, {r, Sel("xxxx")}});

    struct Case {
        const char* what;
        IRInst* producer;
        IRInst* consumer;
        int32_t operand;
        bool option85;
        int32_t latency; // -1: the scheduler's default
    };
    // Zero is a real answer, a consumer that need not wait, and differs from -1, where the model
    // declines. Rows for option 85 change one condition at a time from the plain multiply feeding
    // an add, which gives 0.
    const Case cases[] = {
        {"index projection", index, add, 1, false, 5},
        {"LDS read", ldsRead, add, 1, false, 5},
        {"returning LDS operation into its pop", ldsReadAdd, pop, 1, false, 5},
        {"returning LDS operation elsewhere", ldsReadAdd, add, 1, false, -1},
        {"add term without option 85", mul, add, 1, false, -1},
        {"first add term", mul, add, 1, true, 0},
        {"second add term", mul, add, 2, true, 0},
        {"multiply-add addend", mul, muladd, 3, true, 0},
        {"multiply-add factor", mul, muladd, 1, true, -1},
        {"clamped producer", clamped, add, 1, true, -1},
        {"trans-only producer", exp, add, 1, true, -1},
        {"negated operand", mul, negatedAdd, 2, true, -1},
        {"negate on another operand", mul, negatedAdd, 1, true, 0},
        {"export-dependent consumer", mul, pinnedAdd, 1, true, -1},
    };
    for (const Case& k : cases) {
        // Set or cleared for each row, so no row inherits the option from the one before.
        k.option85 ? compiler()->SetOption(85) : compiler()->ClearOption(85);
        // The out value is checked only when the call returns true.
        int32_t latency = -1;
        const bool given = model().GetEdgeLatency(k.producer, k.consumer, k.operand, &latency);
        EXPECT_EQ(given, k.latency >= 0) << k.what;
        if (given) {
            EXPECT_EQ(latency, k.latency) << k.what;
        }
    }
}

TEST_F(BundleBalance, WhichResultsMayLeaveTheirChannel) {
    IRInst* r = Value();
    // Each call makes a new instruction, so a flag set on one below does not reach the others.
    auto mul = [&](const std::string& mask) { return Inst(IROp::MUL_V, mask, {{r, Sel("xyzw")}, {r, Sel("xyzw")}}); };
    IRInst* crossBlock = mul("x");
    crossBlock->SetFlagBit(kFlagNonLocal);
    IRInst* givenRegister = mul("x");
    givenRegister->SetFlagBit(kFlagGivenRegister);
    IRInst* fixed = mul("x");
    fixed->SetFlagBit(kFlagFixedOutput);
    IRInst* constantDest = mul("x");
    constantDest->GetOperand(0)->type = kRegTypeC;
    struct Case {
        const char* what;
        IRInst* inst;
        bool either;
    };
    // One to three channels qualify. The flagged and retyped rows are one-channel multiplies with
    // a single property changed, so each refusal comes from that property.
    const Case cases[] = {
        {"one channel", mul("y"), true},
        {"three channels", mul("xyw"), true},
        {"four channels", mul("xyzw"), false},
        {"no channel", mul(""), false},
        {"used in another block", crossBlock, false},
        {"physical register", givenRegister, false},
        {"fixed output", fixed, false},
        {"not a register value", constantDest, false},
        {"trans-only", Inst(IROp::EXP, "x", {{r, Sel("xxxx")}}), false},
        {"reduction", Inst(IROp::DOT4_V, "x", {{r, Sel("xyzw")}, {r, Sel("xyzw")}}), false},
        {"address load", Inst(IROp::MOVA_INT, "x", {{r, Sel("xxxx")}}), false},
    };
    for (const Case& k : cases) EXPECT_EQ(model().CanUseEitherUnit(k.inst), k.either) << k.what;
}

TEST_F(BundleBalance, FlexibleNodesAndTheirReaders) {
    IRInst* r = Value();
    constexpr uint32_t kKey = 3;
    // Word 27 turns stream-out on and word 284 gives two entries: key 9 in word 28 and key 3 in
    // word 32. An export with key 3 therefore matches the second entry, and key 4 matches none.
    UseTargetInfo(testing_support::TargetInfoBuilder().Word(27, 1).Word(284, 2).Word(28, 9).Word(32, kKey).Build());
    auto exportOf = [&](uint32_t key, bool skip) {
        IRInst* e = Inst(IROp::EXPORT_V, "xyzw", {{r, Sel("xyzw")}});
        e->SetAreaWord(5, key);
        // Bit 0 of area word 8 marks the skip; the OR keeps the other bits.
        if (skip) e->SetAreaWord(8, e->AreaWord(8) | 1);
        return e;
    };
    struct Case {
        const char* what;
        IRInst* reader;
        int32_t kind;
        bool flexible;
    };
    // The readers take r as their source, not the tested node's result, so the edge alone makes
    // them readers. That is why the same load holds the node through a data edge but not through
    // an order edge.
    const Case cases[] = {
        {"add", Inst(IROp::ADD_V, "x", {{r, Sel("xxxx")}, {r, Sel("xxxx")}}), kEdgeData, true},
        {"load", Inst(IROp::LOAD, "x", {{r, Sel("xxxx")}, {r, Sel("xxxx")}}), kEdgeData, false},
        {"store", Inst(IROp::STORE, "x", {{r, Sel("xxxx")}, {r, Sel("xxxx")}}), kEdgeData, false},
        {"ring export", Inst(IROp::EXPORT_RING, "x", {{r, Sel("xxxx")}}), kEdgeData, false},
        {"load by order only", Inst(IROp::LOAD, "x", {{r, Sel("xxxx")}, {r, Sel("xxxx")}}), kEdgeOrder, true},
        {"streamed-out export", exportOf(kKey, false), kEdgeData, false},
        {"export that skips stream-out", exportOf(kKey, true), kEdgeData, true},
        {"export without a stream-out entry", exportOf(4, false), kEdgeData, true},
    };
    for (const Case& k : cases) {
        // A new node for each row, since successors would otherwise pile up and an earlier load
        // would hold the later rows.
        SchedNode* n = Node(Inst(IROp::MUL_V, "x", {{r, Sel("xxxx")}, {r, Sel("xxxx")}}));
        Connect(n, Node(k.reader), k.kind);
        EXPECT_EQ(model().IsFlexible(n), k.flexible) << k.what;
    }
    // With stream-out off, the export does not hold the result.
    UseTargetInfo(testing_support::TargetInfoBuilder().Word(284, 2).Word(32, kKey).Build());
    SchedNode* n = Node(Inst(IROp::MUL_V, "x", {{r, Sel("xxxx")}, {r, Sel("xxxx")}}));
    Connect(n, Node(exportOf(kKey, false)));
    EXPECT_TRUE(model().IsFlexible(n));

    // A register group holding all four channels keeps its members.
    RegisterGroup* group = RegisterGroup::Create(compiler()->phaseArena);
    const uint8_t three[4] = {1, 1, 1, 0};
    group->AddMember(three);
    // The node was flexible just before, so the change below comes from the group alone. Three
    // channels leave one to move to; adding w fills the group.
    n->group = group;
    EXPECT_TRUE(model().IsFlexible(n));
    const uint8_t w[4] = {0, 0, 0, 1};
    group->AddMember(w);
    EXPECT_FALSE(model().IsFlexible(n));
}

TEST_F(BundleBalance, StreamOutEntriesWithinTheBlock) {
    // Entry i's key is word 28 + 4i; the count (word 284) is read up to the
    // 64 entries the block holds, so the count word is never read as a key.
    UseTargetInfo(testing_support::TargetInfoBuilder().Word(27, 1).Word(284, 65).Word(28 + 4 * 63, 7).Build());
    EXPECT_TRUE(StreamOutEnabled(compiler()));
    // The key sits in the last entry, 63, at word 28 + 252 = 280.
    EXPECT_TRUE(StreamOutHasEntry(7, compiler()));
    // An entry 64 would fall on word 28 + 256 = 284, the count itself, which holds 65. Finding key
    // 65 would mean the limit had been passed.
    EXPECT_FALSE(StreamOutHasEntry(65, compiler()));
    UseTargetInfo(testing_support::TargetInfoBuilder().Word(284, 1).Word(28, 5).Word(32, 6).Word(22, 1).Build());
    EXPECT_FALSE(StreamOutEnabled(compiler()));
    // The lookup does not depend on stream-out being enabled, so callers that care must ask both
    // questions.
    EXPECT_TRUE(StreamOutHasEntry(5, compiler()));
    EXPECT_FALSE(StreamOutHasEntry(6, compiler())); // entry 1 is past the count
    EXPECT_TRUE(TargetInfoWord22Set(compiler()));
}

} // namespace
} // namespace sc
