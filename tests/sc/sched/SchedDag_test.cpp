#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sc/core/IROpcodes.h"
#include "sc/core/RegTypes.h"
#include "tests/sc/sched/SchedLoopSupport.h"

namespace sc {
namespace {

using test::LoopFixture;
using test::Sel;
using test::Src;

constexpr uint32_t kTypeA = 35;
constexpr uint32_t kTypeKN = 36;

class DagTest : public LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        Options({44, 45, 46}, {}); // no block-order chain unless a test asks for it
    }
    // The shader set-up, then the graph of b.
    void Build(Block* b) {
        ASSERT_TRUE(scheduler.BeginShader(graph));
        scheduler.BuildDag(b);
    }
    // A value with no inputs at the top of the block (every channel).
    IRInst* Value(Block* b, const char* name) { return Named(name, Emit(b, IROp::MOV_V, "xyzw", {})); }
};

// Two partial writes of one register: the reader's channels come from the
// write that produced each, the older write orders before the newer where
// both write a channel, and the source stays bound to its definition.
TEST_F(DagTest, ChannelsComeFromThePartialWriteThatProducedThem) {
    struct Case {
        bool chainOrdering; // options 45 and 46 off: the prior-value source is an order edge
        const char* edges;
    } cases[] = {
        {false,
         "A->W1 k0 xy__ o1.0 l1\n"
         "A->W2 k0 x___ o1.0 l1\n"
         "W1->I k0 _y__ o1.0 l1\n"
         "W1->W2 k3 x___ o0.0 l0\n"
         "W2->I k0 x___ o1.0 l1\n"},
        {true,
         "A->W1 k0 xy__ o1.0 l1\n"
         "A->W2 k0 x___ o1.0 l1\n"
         "W1->W2 k3 x___ o2.0 l0\n"
         "W1->I k0 _y__ o1.0 l1\n"
         "W1->W2 k3 x___ o0.0 l0\n"
         "W2->I k0 x___ o1.0 l1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chainOrdering);
        TearDown();
        SetUp();
        Option(45, !c.chainOrdering);
        Option(46, !c.chainOrdering);
        Block* b = SingleBlock();
        IRInst* a = Value(b, "A");
        IRInst* w1 = Named("W1", Emit(b, IROp::MOV_V, "xy", {{a}}));
        IRInst* w2 = Named("W2", Prior(Emit(b, IROp::MOV_V, "x", {{a}}), w1, &compiler));
        IRInst* i = Named("I", Emit(b, IROp::MOV_V, "xy", {{w2, Sel("xy__")}}));
        Build(b);
        EXPECT_EQ(EdgeText(), c.edges);
        EXPECT_EQ(i->GetParm(1), w2);
    }
}

// The partial writes one operand reads together share a register group,
// also through a member two readers share; a value read alone, a reader
// and the last write of a chain read whole keep none.
TEST_F(DagTest, PartialWritesReadTogetherShareARegisterGroup) {
    Block* b = SingleBlock();
    IRInst* a = Value(b, "A");
    IRInst* w1 = Named("W1", Emit(b, IROp::MOV_V, "x", {{a, Sel("x___")}}));
    IRInst* w2 = Named("W2", Prior(Emit(b, IROp::MOV_V, "y", {{a, Sel("_y__")}}), w1, &compiler));
    IRInst* w3 = Named("W3", Prior(Emit(b, IROp::MOV_V, "z", {{a, Sel("__z_")}}), w2, &compiler));
    IRInst* r = Kept(Named("R", Emit(b, IROp::ADD_V, "x", {{w2, Sel("xy__")}})));
    IRInst* r2 = Kept(Named("S", Emit(b, IROp::ADD_V, "x", {{w3, Sel("x_z_")}})));
    IRInst* whole = Named("V", Emit(b, IROp::MOV_V, "xyzw", {{a}}));
    IRInst* lone = Kept(Named("T", Emit(b, IROp::ADD_V, "x", {{whole, Sel("x___")}, {a, Sel("w___")}})));
    Build(b);
    scheduler.BuildRegisterGroups();
    const RegisterGroup* g = scheduler.NodeOfInst(w1)->group;
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(scheduler.NodeOfInst(w2)->group, g);
    EXPECT_EQ(scheduler.NodeOfInst(w3)->group, g);
    EXPECT_EQ(g->members, 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g->mask), 4), std::string("\1\1\1\0", 4));
    for (const IRInst* i : {a, r, r2, whole, lone}) EXPECT_EQ(scheduler.NodeOfInst(i)->group, nullptr);
}

// The definition writes none of the channels read: the first edge comes
// from an older member of the chain, and the source is rebound to it.
TEST_F(DagTest, SourceMovesToTheOlderWriteThatHoldsItsChannels) {
    Block* b = SingleBlock();
    IRInst* a = Value(b, "A");
    IRInst* w1 = Named("W1", Emit(b, IROp::MOV_V, "xy", {{a}}));
    IRInst* w2 = Named("W2", Prior(Emit(b, IROp::MOV_V, "z", {{a}}), w1, &compiler));
    IRInst* i = Named("I", Emit(b, IROp::MOV_V, "xy", {{w2, Sel("xy__")}}));
    Build(b);
    EXPECT_EQ(EdgeText(),
              "A->W1 k0 xy__ o1.0 l1\n"
              "A->W2 k0 __z_ o1.0 l1\n"
              "W1->I k0 xy__ o1.0 l1\n");
    EXPECT_EQ(i->GetParm(1), w1);
}

// A read through a MIX or a presubtract also depends on the inputs behind
// it, on the channels of each input that the read reaches (sub-operand m:
// input m); a presubtract inside a MIX is reached through the MIX's
// selector. A read that rebinds its source to an older chain member asks
// the class of that member.
TEST_F(DagTest, ReadsThroughMixesAndPresubtractsReachTheirInputs) {
    enum Shape { kMix, kPresub, kPresubInMix, kRebound };
    struct Case {
        Shape shape;
        const char* read; // the reader's selector
        const char* edges;
    } cases[] = {
        // The MIX's x comes from V.y, its y from W.w; its consumer reads
        // the inputs in their own cycle.
        {kMix, "_y__",
         "V->M k0 _y__ o1.0 l0\n"
         "W->M k0 ___w o2.0 l0\n"
         "W->I k0 ___w o1.2 l0\n"
         "M->I k0 _y__ o1.0 l1\n"},
        {kMix, "xy__",
         "V->M k0 _y__ o1.0 l0\n"
         "V->I k0 _y__ o1.1 l0\n"
         "W->M k0 ___w o2.0 l0\n"
         "W->I k0 ___w o1.2 l0\n"
         "M->I k0 xy__ o1.0 l1\n"},
        // The presubtract reads V.x and W.z.
        {kPresub, "x___",
         "V->P k0 x___ o1.0 l1\n"
         "V->I k0 x___ o1.1 l1\n"
         "W->P k0 __z_ o2.0 l1\n"
         "W->I k0 __z_ o1.2 l1\n"
         "P->I k0 x___ o1.0 l1\n"},
        // The MIX's y is the presubtract's x, its x is V.y: the MIX's own
        // read of the presubtract reaches the inputs too, the reader's
        // only through the MIX's y.
        {kPresubInMix, "_y__",
         "V->P k0 x___ o1.0 l1\n"
         "V->M k0 x___ o1.1 l1\n"
         "V->M k0 _y__ o2.0 l0\n"
         "V->I k0 x___ o1.1 l1\n"
         "W->P k0 __z_ o2.0 l1\n"
         "W->M k0 __z_ o1.2 l1\n"
         "W->I k0 __z_ o1.2 l1\n"
         "P->M k0 x___ o1.0 l0\n"
         "M->I k0 _y__ o1.0 l1\n"},
        {kPresubInMix, "x___",
         "V->P k0 x___ o1.0 l1\n"
         "V->M k0 x___ o1.1 l1\n"
         "V->M k0 _y__ o2.0 l0\n"
         "W->P k0 __z_ o2.0 l1\n"
         "W->M k0 __z_ o1.2 l1\n"
         "P->M k0 x___ o1.0 l0\n"
         "M->I k0 x___ o1.0 l1\n"},
        // N writes y over the MIX's x: the read of x moves to the MIX,
        // whose input is then reached too.
        {kRebound, "x___",
         "V->M k0 _y__ o1.0 l0\n"
         "V->I k0 _y__ o1.1 l0\n"
         "M->I k0 x___ o1.0 l1\n"
         "A->N k0 _y__ o1.0 l1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edges);
        TearDown();
        SetUp();
        Block* b = SingleBlock();
        IRInst* v = Value(b, "V");
        IRInst* w = Value(b, "W");
        IRInst* read = nullptr;
        switch (c.shape) {
            case kMix: read = Named("M", Emit(b, IROp::MIX, "xy", {{v, Sel("y___")}, {w, Sel("_w__")}})); break;
            case kPresub:
                read = Named("P", Emit(b, IROp::IR_PRESUB_SUB, "x", {{v, Sel("x___")}, {w, Sel("z___")}}));
                break;
            case kPresubInMix: {
                IRInst* presub = Named("P", Emit(b, IROp::IR_PRESUB_SUB, "x", {{v, Sel("x___")}, {w, Sel("z___")}}));
                read = Named("M", Emit(b, IROp::MIX, "xy", {{presub, Sel("_x__")}, {v, Sel("y___")}}));
                break;
            }
            case kRebound: {
                IRInst* mix = Named("M", Emit(b, IROp::MIX, "x", {{v, Sel("y___")}}));
                IRInst* a = Named("A", Value(b, "A"));
                read = Named("N", Prior(Emit(b, IROp::MOV_V, "y", {{a, Sel("_y__")}}), mix, &compiler));
                break;
            }
        }
        Named("I", Emit(b, IROp::MOV_V, "x", {{read, Sel(c.read)}}));
        Build(b);
        EXPECT_EQ(EdgeText(), c.edges);
    }
}

// With option 44 off every node follows the node before it in block order,
// unless that one is an allocation marker; with it on there is no chain.
TEST_F(DagTest, BlockOrderChainFollowsOption44) {
    for (bool chain : {true, false}) {
        SCOPED_TRACE(chain);
        TearDown();
        SetUp();
        Option(44, !chain);
        Block* b = SingleBlock();
        Value(b, "X1");
        Named("M", Emit(b, IROp::IR_ALLOC_POS, "", {}));
        Value(b, "X2");
        Value(b, "X3");
        Build(b);
        EXPECT_EQ(EdgeText(), chain ? "X1->M k1 xyzw o0.0 l1\nX2->X3 k1 xyzw o0.0 l1\n" : "");
    }
}

// The node array takes its storage once per block, a slot per member of the
// block's list, instead of doubling: a larger block later takes what it
// needs, or twice the earlier room when that is more.
TEST_F(DagTest, TheNodeArrayIsSizedByTheBlockAtOnce) {
    auto [first, second] = TwoBlocks();
    for (const char* name : {"A", "B", "C", "D", "E"}) Value(first, name);
    for (const char* name : {"F", "G", "H", "I", "J", "K", "L"}) Value(second, name);
    Build(first);
    const uint32_t members = first->CountInstructions();
    EXPECT_EQ(scheduler.nodes->Size(), members);
    EXPECT_EQ(scheduler.nodes->Capacity(), members); // doubling would leave 8 for 5
    scheduler.FinishBlock();
    scheduler.BuildDag(second);
    EXPECT_EQ(scheduler.nodes->Size(), second->CountInstructions());
    EXPECT_EQ(scheduler.nodes->Capacity(), 2 * members);
}

// The predecessors a node gets while the block is walked take exactly their
// words (three here, where doubling would leave four); a node without any
// takes none.
TEST_F(DagTest, PredecessorArraysTakeExactlyTheirEdges) {
    Block* b = SingleBlock();
    IRInst* x = Value(b, "X");
    IRInst* y = Value(b, "Y");
    IRInst* m = Named("M", Emit(b, IROp::MULADD_V, "x", {{x, Sel("x___")}, {y, Sel("y___")}, {x, Sel("z___")}}));
    Build(b);
    const SchedNode* node = scheduler.NodeOfInst(m);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->NumPreds(), 3u);
    EXPECT_EQ(node->Preds()->Capacity(), 3u);
    EXPECT_EQ(node->Pred(0)->operand, 1);
    EXPECT_EQ(node->Pred(1)->operand, 2);
    EXPECT_EQ(node->Pred(2)->operand, 3);
    const SchedNode* first = scheduler.NodeOfInst(x);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->NumPreds(), 0u);
    EXPECT_EQ(first->Preds()->data, nullptr);
    EXPECT_EQ(EdgeText(),
              "X->M k0 x___ o1.0 l1\n"
              "X->M k0 __z_ o3.0 l1\n"
              "Y->M k0 _y__ o2.0 l1\n");
}

// The successors the walk over the block gives a node take exactly their
// words too (three here, where doubling would leave four), in the order the
// consumers come; a node nobody reads takes none.
TEST_F(DagTest, SuccessorArraysTakeExactlyTheirEdges) {
    Block* b = SingleBlock();
    IRInst* x = Value(b, "X");
    Named("A", Emit(b, IROp::MOV_V, "x", {{x, Sel("x___")}}));
    Named("B", Emit(b, IROp::MOV_V, "x", {{x, Sel("y___")}}));
    IRInst* c = Named("C", Emit(b, IROp::MOV_V, "x", {{x, Sel("z___")}}));
    Build(b);
    const SchedNode* node = scheduler.NodeOfInst(x);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->NumSuccs(), 3u);
    EXPECT_EQ(node->Succs()->Capacity(), 3u);
    const SchedNode* last = scheduler.NodeOfInst(c);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->NumSuccs(), 0u);
    EXPECT_EQ(last->Succs()->data, nullptr);
    EXPECT_EQ(EdgeText(),
              "X->A k0 x___ o1.0 l1\n"
              "X->B k0 _y__ o1.0 l1\n"
              "X->C k0 __z_ o1.0 l1\n");
}

// Only data edges in a block without ordered writes: a kill of an ordinary
// register and a fetch get no kill or marker edges.
TEST_F(DagTest, NoOrderingEdgesWithoutOrderedWrites) {
    Block* b = SingleBlock();
    IRInst* a = Value(b, "A");
    Named("F", Emit(b, IROp::FETCHTEXTUREMAP, "xyzw", {{a}}));
    Named("K", Emit(b, IROp::KILLE_V, "x", {{a}, {a}}));
    Build(b);
    EXPECT_EQ(EdgeText(), "A->F k0 xyzw o1.0 l1\nA->K k0 x___ o1.0 l1\nA->K k0 x___ o2.0 l1\n");
}

// Two writes of one A register: the second waits a cycle for the first, and
// a reader of the first comes no later than the second.
TEST_F(DagTest, WritesOfOneAddressRegisterAreOrderedByName) {
    Block* b = SingleBlock();
    IRInst* v = Value(b, "V");
    IRInst* w1 = Named("W1", Emit(b, IROp::MOVA_FLR_V, "x", {{v}}, kTypeA));
    Named("R", Emit(b, IROp::MOV_V, "x", {{w1}}));
    IRInst* w2 = Named("W2", Emit(b, IROp::MOVA_FLR_V, "x", {{v}}, kTypeA));
    w1->ops[0].number = w2->ops[0].number = 0;
    Build(b);
    EXPECT_EQ(EdgeText(),
              "V->W1 k0 x___ o1.0 l1\n"
              "V->W2 k0 x___ o1.0 l1\n"
              "W1->R k0 x___ o1.0 l1\n"
              "W1->W2 k1 xyzw o0.0 l1\n"
              "R->W2 k2 xyzw o0.0 l0\n");
}

// A read of a MIX may move the MIX's own input to an older chain member:
// when that member writes an ordered register, the MIX is ordered before
// the register's next write like any reader of it.
TEST_F(DagTest, AMixInputMovedToAnOrderedWriteIsOrderedByName) {
    Block* b = SingleBlock();
    IRInst* v = Value(b, "V");
    IRInst* a = Named("A", Emit(b, IROp::MOVA_FLR_V, "x", {{v}}, kTypeA));
    IRInst* n = Named("N", Prior(Emit(b, IROp::MOV_V, "y", {{v, Sel("_y__")}}), a, &compiler));
    IRInst* mix = Named("M", Emit(b, IROp::MIX, "xy", {{n, Sel("xy__")}}));
    Named("I", Emit(b, IROp::MOV_V, "x", {{mix, Sel("x___")}}));
    IRInst* w = Named("W", Emit(b, IROp::MOVA_FLR_V, "x", {{v}}, kTypeA));
    a->ops[0].number = w->ops[0].number = 0;
    Build(b);
    EXPECT_EQ(mix->GetParm(1), a);
    const std::string edges = EdgeText();
    EXPECT_NE(edges.find("M->W k2 xyzw o0.0 l0\n"), std::string::npos) << edges;
}

// Kills of KN come before the fetches that feed no kill; kills come before
// fixed outputs on targets that order them so.
TEST_F(DagTest, KillsOrderFetchesAndFixedOutputs) {
    for (bool killsFirst : {false, true}) {
        SCOPED_TRACE(killsFirst);
        TearDown();
        SetUp();
        target.killsFirst = killsFirst;
        Block* b = SingleBlock();
        IRInst* a = Value(b, "A");
        IRInst* f1 = Named("F1", Emit(b, IROp::FETCHTEXTUREMAP, "xyzw", {{a}}));
        Named("K", Emit(b, IROp::KILLE_V, "x", {{f1, Sel("x___")}, {a, Sel("x___")}}, kTypeKN));
        Named("F2", Emit(b, IROp::FETCHTEXTUREMAP, "xyzw", {{a}}));
        IRInst* out = Named("O", Emit(b, IROp::MOV_V, "xyzw", {{a}}));
        out->SetOutputRegister(&compiler, 6, 0);
        Build(b);
        std::string expected =
            "A->F1 k0 xyzw o1.0 l1\n"
            "A->K k0 x___ o2.0 l1\n"
            "A->F2 k0 xyzw o1.0 l1\n"
            "A->O k0 xyzw o1.0 l1\n"
            "F1->K k0 x___ o1.0 l1\n";
        // F2 is visited before K on the backward walk, so its edge comes first.
        expected += killsFirst ? "K->F2 k2 xyzw o0.0 l0\nK->O k1 xyzw o0.0 l1\n" : "K->F2 k2 xyzw o0.0 l0\n";
        EXPECT_EQ(EdgeText(), expected);
    }
}

// SR registers: a read comes after the latest write before it and before
// the next write; writes stay in order.
TEST_F(DagTest, SpecialRegisterWritesAndReadsKeepTheirOrder) {
    Block* b = SingleBlock();
    IRInst* a = Value(b, "A");
    IRInst* w1 = Named("W1", Emit(b, IROp::MOV_V, "x", {{a}}, kRegTypeSR));
    Named("R", Emit(b, IROp::MOV_V, "x", {{w1}}));
    Named("W2", Emit(b, IROp::MOV_V, "x", {{a}}, kRegTypeSR));
    Build(b);
    EXPECT_EQ(EdgeText(),
              "A->W1 k0 x___ o1.0 l1\n"
              "A->W2 k0 x___ o1.0 l1\n"
              "W1->R k0 x___ o1.0 l1\n"
              "W1->R k6 xyzw o0.0 l0\n"
              "W1->W2 k6 xyzw o0.0 l0\n"
              "R->W2 k6 xyzw o0.0 l0\n");
}

// An index-register write orders its other inputs before the index
// projection it reads; on targets that see through index projections the
// projection's inputs are read too.
TEST_F(DagTest, InputsComeBeforeTheIndexProjectionAnIndexWriteReads) {
    for (bool through : {false, true}) {
        SCOPED_TRACE(through);
        TearDown();
        SetUp();
        target.throughIndex = through;
        model.slotClassByOpcode[Op(IROp::IR_PROJECTION)] = kSlotClassNone;
        Block* b = SingleBlock();
        IRInst* v = Value(b, "V");
        IRInst* x = Value(b, "X");
        IRInst* p = Named("P", Emit(b, IROp::IR_PROJECTION, "x", {{v, Sel("x___")}}, kRegTypeTBI));
        Named("I", Emit(b, IROp::ADD_V, "x", {{p, Sel("x___")}, {x, Sel("x___")}}, kRegTypeTBI));
        Build(b);
        std::string expected = "V->P k0 x___ o1.0 l1\n";
        if (through) expected += "V->I k0 x___ o1.1 l1\n";
        expected += "X->I k0 x___ o2.0 l1\n";
        if (through) expected += "V->P k5 xyzw o0.0 l0\n";
        expected += "X->P k5 xyzw o0.0 l0\n";
        expected += "P->I k0 x___ o1.0 l1\n";
        // Edges print by producer: reorder the expectation the same way.
        std::string sorted;
        for (const char* who : {"V->", "X->", "P->"})
            for (size_t at = 0; at < expected.size();) {
                const size_t end = expected.find('\n', at);
                const std::string line = expected.substr(at, end - at + 1);
                if (line.rfind(who, 0) == 0) sorted += line;
                at = end + 1;
            }
        EXPECT_EQ(EdgeText(), sorted);
    }
}

// Definitions outside the block, phis, vertex loads and pinned
// instructions without sources are read through live-in nodes, which count
// as issued at cycle 0.
TEST_F(DagTest, OutsideValuesComeFromLiveInNodes) {
    auto [first, second] = TwoBlocks();
    IRInst* x = Value(first, "X");
    IRInst* phi = Named("P", Emit(second, IROp::IR_PHI_NODE, "xyzw", {{x}}));
    IRInst* vertex = Named("V", Emit(second, IROp::IR_LOAD_VERTEX, "xyzw", {}));
    IRInst* kept = Named("K", Emit(second, IROp::MOV_V, "xyzw", {}));
    kept->SetFlagBit(kFlagPseudo15);
    Named("I", Emit(second, IROp::DOT3_V, "x", {{x, Sel("xyz_")}, {phi, Sel("xyz_")}}));
    Named("J", Emit(second, IROp::ADD_V, "x", {{vertex, Sel("x___")}, {x, Sel("w___")}}));
    Named("L", Emit(second, IROp::MOV_V, "x", {{kept, Sel("y___")}}));
    Build(second);
    EXPECT_EQ(EdgeText(),
              "in:X->I k0 xyz_ o1.0 l1\n"
              "in:X->J k0 ___w o2.0 l1\n"
              "in:P->I k0 xyz_ o2.0 l1\n"
              "in:V->J k0 x___ o1.0 l1\n"
              "in:K->L k0 _y__ o1.0 l1\n");
    for (uint32_t i = 0; i < scheduler.liveInNodes->Size(); ++i)
        EXPECT_EQ(scheduler.liveInNodes->PtrAt<SchedNode>(i)->issueCycle, 0);
    // I, J and L; the phi, the load and the pinned value keep their place.
    EXPECT_EQ(scheduler.nodes->Size(), 3u);
}

// Blocks reading many values defined outside them (the live-in lookup
// moves from a scan to an index past a few nodes): each definition gets
// exactly one live-in node, in the order of first reads, and every read
// reaches its own definition's node, also when a definition is read again
// after the index was built or grown. A second block of the shader starts
// with an index of its own.
TEST_F(DagTest, ManyOutsideValuesGetOneLiveInNodeEach) {
    for (uint32_t count : {1u, 15u, 16u, 17u, 33u, 300u}) {
        SCOPED_TRACE(count);
        TearDown();
        SetUp();
        auto [first, second] = TwoBlocks();
        Block* third = SingleBlock();
        std::vector<IRInst*> outside;
        for (uint32_t i = 0; i < count; ++i) outside.push_back(Value(first, "X"));
        // Reader i reads value i, then one read before (or itself).
        std::vector<IRInst*> firstReads;
        std::vector<std::pair<IRInst*, IRInst*>> reads; // reader, definition
        auto fill = [&](Block* b, uint32_t shift) {
            firstReads.clear();
            reads.clear();
            for (uint32_t i = 0; i < count; ++i) {
                IRInst* fresh = outside[(i + shift) % count];
                IRInst* again = outside[(((i * 7) % (i + 1)) + shift) % count];
                IRInst* r = Emit(b, IROp::ADD_V, "x", {{fresh, Sel("x___")}, {again, Sel("_y__")}});
                firstReads.push_back(fresh);
                reads.push_back({r, fresh});
                reads.push_back({r, again});
            }
        };
        auto check = [&]() {
            ASSERT_EQ(scheduler.liveInNodes->Size(), count);
            for (uint32_t i = 0; i < count; ++i) {
                const SchedNode* n = scheduler.liveInNodes->PtrAt<SchedNode>(i);
                EXPECT_EQ(n->inst, firstReads[i]) << i;
                EXPECT_EQ(n->issueCycle, kLiveInCycle);
            }
            for (uint32_t k = 0; k < reads.size(); ++k) {
                const SchedNode* reader = scheduler.NodeOfInst(reads[k].first);
                ASSERT_NE(reader, nullptr);
                const int32_t operand = static_cast<int32_t>(k % 2) + 1;
                const SchedNode* from = nullptr;
                for (uint32_t e = 0; e < reader->NumPreds(); ++e)
                    if (reader->Pred(e)->operand == operand) from = reader->Pred(e)->from;
                ASSERT_NE(from, nullptr) << k;
                EXPECT_EQ(from->inst, reads[k].second) << k;
                EXPECT_EQ(from, scheduler.liveInNodes->PtrAt<SchedNode>(static_cast<uint32_t>(from->position))) << k;
            }
        };
        fill(second, 0);
        Build(second);
        check();
        scheduler.FinishBlock();
        // The same values, first read in another order.
        fill(third, count / 2);
        scheduler.BuildDag(third);
        check();
        scheduler.FinishBlock();
    }
}

// Option 95 orders fixed outputs after the position allocation; without
// it, position writes wait for an output allocation that allocates more
// outputs than the target's limit, and export dependences of a vertex
// program are urgent.
TEST_F(DagTest, AllocationMarkersFollowOption95) {
    for (bool option : {false, true}) {
        SCOPED_TRACE(option);
        TearDown();
        SetUp();
        Option(95, option);
        target.outputLimit = 9;
        graph->flags = (graph->flags & ~kGraphKindPixel) | kGraphKindVertex;
        Block* b = SingleBlock();
        IRInst* a = Value(b, "A");
        IRInst* position = Named("M", Emit(b, IROp::IR_ALLOC_POS, "", {}));
        IRInst* main = Named("N", Emit(b, IROp::IR_ALLOC_COLOR, "", {}));
        main->SetAreaWord(0, 9); // ten outputs
        graph->positionAllocation = position;
        graph->mainAllocation = main;
        IRInst* colour = Named("C", Emit(b, IROp::MOV_V, "xyzw", {{a}}));
        colour->SetOutputRegister(&compiler, 10, 0);
        IRInst* pos = Named("E", Emit(b, IROp::MOV_V, "xyzw", {{a}}));
        pos->SetOutputRegister(&compiler, 6, 0);
        IRInst* dependence = Named("D", Emit(b, IROp::FLOOR_V, "xyzw", {{a}}));
        dependence->SetFlagBit(kFlagPinned); // an export dependence
        dependence->SetFlagBit(kFlagNeverDead);
        Build(b);
        std::string expected = "A->C k0 xyzw o1.0 l1\nA->E k0 xyzw o1.0 l1\nA->D k0 xyzw o1.0 l1\n";
        expected += option ? "C->M k2 xyzw o0.0 l0\n" : "E->N k2 xyzw o0.0 l0\n";
        EXPECT_EQ(EdgeText(), expected);
        scheduler.BuildRegisterGroups();
        scheduler.ComputePriorities(0);
        EXPECT_EQ(scheduler.NodeOfInst(dependence)->urgent, option ? 0 : 1);
        EXPECT_EQ(scheduler.NodeOfInst(a)->urgent, option ? 0 : 1); // urgency climbs to producers
    }
}

TEST_F(DagTest, EdgeLatencyRules) {
    Block* b = SingleBlock();
    IRInst* a = Value(b, "A");
    model.defaultLatency = 2;
    model.latencyByProducer[Op(IROp::EXP)] = 7;
    IRInst* alu = Emit(b, IROp::ADD_V, "x", {{a}, {a}});
    IRInst* exp = Emit(b, IROp::EXP, "x", {{a}});
    IRInst* marker = Emit(b, IROp::IR_ALLOC_POS, "", {});
    IRInst* projection = Emit(b, IROp::IR_PROJECTION, "x", {{a}});
    IRInst* indexProjection = Emit(b, IROp::IR_PROJECTION, "x", {{a}}, kRegTypeTBI);
    IRInst* fetch = Emit(b, IROp::FETCHTEXTUREMAP, "xyzw", {{a}});
    IRInst* presub = Emit(b, IROp::IR_PRESUB_SUB, "x", {{a}, {a}});
    IRInst* mix = Emit(b, IROp::MIX, "x", {{a}});
    IRInst* constant = Emit(b, IROp::IR_PROJECTION, "x", {{a}}, kRegTypeKC);
    ASSERT_TRUE(scheduler.BeginShader(graph));
    struct Case {
        IRInst* producer;
        IRInst* consumer;
        int32_t kind;
        int32_t latency;
    } cases[] = {
        {alu, alu, kEdgeData, 2},             // the model's default
        {exp, alu, kEdgeData, 7},             // the model's own rule
        {marker, alu, kEdgeData, 0},          // allocation marker
        {alu, projection, kEdgeData, 0},      // a plain projection reads at once
        {alu, indexProjection, kEdgeData, 2}, // an index projection waits
        {fetch, presub, kEdgeData, 0},        // a presubtract of a fetch
        {alu, presub, kEdgeData, 2},
        {alu, mix, kEdgeData, 0},
        {constant, alu, kEdgeData, 0},
        {alu, alu, kEdgeOrder, 1},
        {alu, alu, kEdgeOrderSameCycle, 0},
        {alu, alu, kEdgePartialWrite, 0},
        {alu, alu, kEdgeSpecialRegister, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scheduler.EdgeLatency(c.producer, c.consumer, 1, c.kind), c.latency)
            << c.producer->Opcode() << "->" << c.consumer->Opcode() << " kind " << c.kind;
}

// An edge made while scheduling counts one more reader per channel and one
// more pending predecessor.
TEST_F(DagTest, AddEdgeCountsReadersAndPredecessors) {
    Block* b = SingleBlock();
    IRInst* a = Value(b, "A");
    IRInst* f = Emit(b, IROp::FETCHTEXTUREMAP, "xyzw", {{a}});
    IRInst* c = Emit(b, IROp::MOV_V, "xy", {{f}});
    Build(b);
    SchedNode* from = scheduler.NodeOfInst(f);
    SchedNode* to = scheduler.NodeOfInst(c);
    SchedEdge* e = scheduler.AddEdge(from, to, 1, 0, 0x00000101);
    EXPECT_EQ(e->kind, kEdgeData);
    EXPECT_EQ(e->fromIsFetch, 1);
    EXPECT_EQ(from->pendingReaders[0], 1);
    EXPECT_EQ(from->pendingReaders[1], 1);
    EXPECT_EQ(from->pendingReaders[2], 0);
    EXPECT_EQ(to->pendingPreds, 1);
}

} // namespace
} // namespace sc
