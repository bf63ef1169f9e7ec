#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BundleTestSupport.h"
#include "sc/core/Arena.h"
#include "sc/graph/GraphTestSupport.h"
#include "sc/sched/SchedGraph.h"

namespace sc {
namespace {

using test::Mask;
using test::Sel;

class BundleChannels : public test::BundleFixture {
protected:
    void SetUp() override {
        BundleFixture::SetUp();
        Use(5);
        r_ = Value();
    }
    SchedNode* Node(IRInst* inst) { return SchedNode::Create(compiler()->phaseArena, inst, position_++); }
    SchedEdge* Connect(SchedNode* from, SchedNode* to, int32_t operand, int32_t kind = kEdgeData,
                       int32_t subOperand = 0) {
        SchedEdge* e = SchedEdge::Create(compiler()->phaseArena);
        e->from = from;
        e->to = to;
        e->kind = kind;
        e->operand = operand;
        e->subOperand = subOperand;
        from->succs->PushBackPtr(e);
        to->preds->PushBackPtr(e);
        return e;
    }
    // A one-channel MUL_V writing `mask`, reading r in its written channel.
    SchedNode* Mul(const std::string& mask) {
        return Node(Inst(IROp::MUL_V, mask, {{r_, Sel("xyzw")}, {r_, Sel("wzyx")}}));
    }
    void SetChannelWrites(int32_t x, int32_t y, int32_t z, int32_t w) {
        const int32_t v[4] = {x, y, z, w};
        for (uint32_t c = 0; c < 4; ++c) model().channelWrites[c] = v[c];
    }
    std::vector<int32_t> ChannelWrites() {
        return {model().channelWrites[0], model().channelWrites[1], model().channelWrites[2], model().channelWrites[3]};
    }
    static std::string Selector(const IRInst* inst, uint32_t k) {
        return graph_test::SourceChannels(inst->GetSwizzleWord(k));
    }

    IRInst* r_ = nullptr;
    int32_t position_ = 0;
};

TEST_F(BundleChannels, PrepareNodeSpreadsResultsOverTheLeastWrittenChannels) {
    SchedNode* n = Mul("x");
    SchedNode* reader = Node(Inst(IROp::ADD_V, "xy", {{n->inst, Sel("xxyy")}, {r_, Sel("xyzw")}}));
    SchedNode* second = Node(Inst(IROp::MOV_V, "z", {{n->inst, Sel("__x_")}}));
    SchedEdge* e1 = Connect(n, reader, 1);
    Connect(n, second, 1);
    n->pendingReaders[0] = 2;

    SetChannelWrites(2, 0, 0, 1);
    model().PrepareNode(n);
    // y and z tie at 0: y wins; x keeps its count, y gains one.
    EXPECT_EQ(ChannelWrites(), (std::vector<int32_t>{2, 1, 0, 1}));
    EXPECT_EQ(n->inst->GetDestSwizzleWord(), Mask("y"));
    EXPECT_EQ(n->inst->placedChannels, 0x100u);
    // The sources read in y what they read in x.
    EXPECT_EQ(Selector(n->inst, 1), "_x__");
    EXPECT_EQ(Selector(n->inst, 2), "_w__");
    // Readers read y where they read x; the edges carry y only.
    EXPECT_EQ(Selector(reader->inst, 1), "yyyy");
    EXPECT_EQ(Selector(second->inst, 1), "__y_");
    EXPECT_EQ(e1->channels[0], 0);
    EXPECT_EQ(e1->channels[1], 1);
    EXPECT_EQ(n->pendingReaders[0], 0);
    EXPECT_EQ(n->pendingReaders[1], 2);
    model().CountNode(n);
    EXPECT_EQ(ChannelWrites(), (std::vector<int32_t>{2, 2, 0, 1}));

    // A node already in the least-written channel stays and raises it.
    SchedNode* inY = Mul("y");
    SetChannelWrites(2, 0, 0, 1);
    model().PrepareNode(inY);
    EXPECT_EQ(ChannelWrites(), (std::vector<int32_t>{2, 1, 0, 1}));
    EXPECT_EQ(inY->inst->GetDestSwizzleWord(), Mask("y"));
    EXPECT_EQ(Selector(inY->inst, 1), "xyzw");
}

TEST_F(BundleChannels, PrepareNodeLeavesBoundResultsInPlace) {
    auto staysWith = [&](SchedNode* n, const char* what) {
        SetChannelWrites(5, 0, 0, 0);
        const uint32_t mask = n->inst->GetDestSwizzleWord();
        model().PrepareNode(n);
        EXPECT_EQ(n->inst->GetDestSwizzleWord(), mask) << what;
        EXPECT_EQ(ChannelWrites(), (std::vector<int32_t>{5, 0, 0, 0})) << what;
    };
    staysWith(Mul("xz"), "two channels");
    staysWith(Node(Inst(IROp::ADD_64, "x", {{r_, Sel("xyzw")}, {r_, Sel("xyzw")}})), "fixed channels");
    staysWith(Node(Inst(IROp::IR_LOAD_CONST, "x", {})), "not an ALU operation");
    SchedNode* grouped = Mul("x");
    grouped->group = RegisterGroup::Create(compiler()->phaseArena);
    staysWith(grouped, "register group");
    SchedNode* crossBlock = Mul("x");
    crossBlock->inst->SetFlagBit(kFlagNonLocal);
    staysWith(crossBlock, "used in another block");
    for (IROp readerOp : {IROp::LOAD, IROp::STORE, IROp::EXPORT_RING, IROp::DOT4_8S, IROp::DOT4IEEE_8S}) {
        SchedNode* n = Mul("x");
        Connect(n, Node(Inst(readerOp, "x", {{n->inst, Sel("xxxx")}})), 1);
        staysWith(n, IROpName(Op(readerOp)));
    }
    // A partial write moves only while options 45 and 46 are both on.
    SchedNode* partial = Mul("x");
    partial->inst->SetPriorValueParm(r_, false, compiler());
    compiler()->ClearOption(46);
    staysWith(partial, "partial write without option 46");
    compiler()->SetOption(46);
    SetChannelWrites(5, 0, 0, 0);
    model().PrepareNode(partial);
    EXPECT_EQ(partial->inst->GetDestSwizzleWord(), Mask("y"));
}

TEST_F(BundleChannels, MovesUpdateTheRegisterGroupAndKeepSpecialSelectors) {
    SchedNode* n = Mul("x");
    RegisterGroup* g = RegisterGroup::Create(compiler()->phaseArena);
    const uint8_t x[4] = {1, 0, 0, 0};
    const uint8_t z[4] = {0, 0, 1, 0};
    g->AddMember(x);
    g->AddMember(z);
    n->group = g;
    SchedNode* reader = Node(Inst(IROp::ADD_V, "x", {{n->inst, Sel("xxxx")}, {r_, Sel("xxxx")}}));
    // Read through a MIX (sub-operand 1): the selector is the MIX's own.
    Connect(n, reader, 1, kEdgeData, 1);
    model().ResetCounters();
    model().MoveNodeToChannel(n, 3);
    EXPECT_EQ(g->mask[0], 0);
    EXPECT_EQ(g->count[0], 0);
    EXPECT_EQ(g->mask[3], 1);
    EXPECT_EQ(g->count[3], 1);
    EXPECT_EQ(g->mask[2], 1);
    EXPECT_EQ(Selector(reader->inst, 1), "xxxx");
    EXPECT_EQ(ChannelWrites(), (std::vector<int32_t>{-1, 0, 0, 1}));

    // An operation reading fixed lanes keeps its selectors.
    SchedNode* exp = Node(Inst(IROp::EXP, "x", {{r_, Sel("zzzz")}}));
    model().MoveNodeToChannel(exp, 2);
    EXPECT_EQ(exp->inst->GetDestSwizzleWord(), Mask("z"));
    EXPECT_EQ(Selector(exp->inst, 1), "zzzz");
}

TEST_F(BundleChannels, FindChannelSlotPrefersTheOwnChannelThenAllowedThenTrans) {
    const uint8_t all[4] = {1, 1, 1, 1};
    const uint8_t onlyW[4] = {0, 0, 0, 1};
    const uint8_t none[4] = {0, 0, 0, 0};
    IRInst* inY = Mul("y")->inst;
    EXPECT_EQ(model().FindChannelSlot(inY, none), 1); // its own slot needs no permission
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "y", {{r_, Sel("xxxx")}})));
    EXPECT_EQ(model().FindChannelSlot(inY, all), 0);
    EXPECT_EQ(model().FindChannelSlot(inY, onlyW), 3);
    // No allowed slot: the trans slot, marked; the answer is its channel.
    EXPECT_EQ(model().FindChannelSlot(inY, none), 1);
    EXPECT_TRUE(inY->TestFlagBit(kFlagTransSlot));
    // A later channel answer drops the mark.
    EXPECT_EQ(model().FindChannelSlot(inY, all), 0);
    EXPECT_FALSE(inY->TestFlagBit(kFlagTransSlot));
    for (int32_t s = 0; s < 5; ++s) EXPECT_EQ(model().slots[s] == nullptr, s != 1) << s; // tries undone

    // Neither a channel nor the trans slot.
    ASSERT_TRUE(Add(Inst(IROp::EXP, "x", {{r_, Sel("xxxx")}})));
    EXPECT_EQ(model().FindChannelSlot(inY, none), -1);
    IRInst* c[3] = {Constant(0), Constant(1), Constant(2)};
    model().Reset();
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "y", {{r_, Sel("xxxx")}})));
    IRInst* allConstants = Inst(IROp::MULADD_V, "y", {{c[0], Sel("xxxx")}, {c[1], Sel("xxxx")}, {c[2], Sel("xxxx")}});
    EXPECT_EQ(model().FindChannelSlot(allConstants, none), -1); // not trans-capable
}

TEST_F(BundleChannels, ChannelsWhereADot8ReaderWouldOverloadABank) {
    SchedNode* n = Mul("x");
    IRInst* dot = Inst(IROp::DOT4_8S, "x", {});
    IRInst* v[3] = {Value(), Value(), Value()};
    IRInst* k = Constant(0);
    // Component y from three registers (sources 1, 3, 6), component z from
    // two registers and two constants.
    const struct {
        IRInst* def;
        uint32_t sel;
    } sources[8] = {
        {v[0], Sel("y___")}, {v[1], Sel("z___")}, {v[2], Sel("_y__")}, {k, Sel("_z__")},
        {v[0], Sel("__z_")}, {v[1], Sel("__y_")}, {k, Sel("___z")},    {v[2], Sel("___x")},
    };
    for (uint32_t s = 0; s < 8; ++s) {
        dot->SetOperandDef(s + 1, sources[s].def, compiler());
        dot->SetSwizzleWord(s + 1, sources[s].sel);
    }
    Connect(n, Node(dot), 1);
    Connect(n, Node(Inst(IROp::ADD_V, "x", {{v[0], Sel("yyyy")}, {v[1], Sel("yyyy")}})), 1);
    uint8_t allowed[4] = {1, 1, 1, 1};
    model().ExcludeDot8Channels(n, allowed);
    EXPECT_EQ(allowed[0], 1);
    EXPECT_EQ(allowed[1], 0); // three register reads of y
    EXPECT_EQ(allowed[2], 1); // constants do not count
    EXPECT_EQ(allowed[3], 1);
}

TEST_F(BundleChannels, TryPlaceInChannelMovesFlexibleResultsOnly) {
    SchedNode* n = Mul("x");
    ASSERT_TRUE(model().TryPlaceInChannel(n, 2));
    EXPECT_EQ(n->inst->GetDestSwizzleWord(), Mask("z"));
    EXPECT_EQ(Selector(n->inst, 1), "__x_");
    EXPECT_EQ(model().slots[2], nullptr); // placed by the scheduler, not here

    // A stale trans mark does not outlive the placement.
    SchedNode* marked = Mul("y");
    marked->inst->SetFlagBit(kFlagTransSlot);
    ASSERT_TRUE(model().TryPlaceInChannel(marked, 1));
    EXPECT_FALSE(marked->inst->TestFlagBit(kFlagTransSlot));

    // Grouped or not flexible: only the own channel.
    SchedNode* grouped = Mul("x");
    grouped->group = RegisterGroup::Create(compiler()->phaseArena);
    EXPECT_FALSE(model().TryPlaceInChannel(grouped, 1));
    EXPECT_TRUE(model().TryPlaceInChannel(grouped, 0));
    SchedNode* held = Mul("x");
    Connect(held, Node(Inst(IROp::STORE, "x", {{held->inst, Sel("xxxx")}, {r_, Sel("xxxx")}})), 1);
    EXPECT_FALSE(model().TryPlaceInChannel(held, 1));
    // Two channels never go into one slot.
    EXPECT_FALSE(model().TryPlaceInChannel(Mul("xy"), 2));

    // A taken slot, and reads that do not fit, leave the node alone.
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "w", {{r_, Sel("xxxx")}})));
    SchedNode* blocked = Mul("x");
    EXPECT_FALSE(model().TryPlaceInChannel(blocked, 3));
    EXPECT_EQ(blocked->inst->GetDestSwizzleWord(), Mask("x"));
    IRInst* c[5] = {Constant(0), Constant(1), Constant(2), Constant(3), Constant(4)};
    ASSERT_TRUE(Add(Inst(IROp::ADD_V, "y", {{c[0], Sel("xxxx")}, {c[1], Sel("xxxx")}})));
    ASSERT_TRUE(Add(Inst(IROp::ADD_V, "z", {{c[2], Sel("xxxx")}, {c[3], Sel("xxxx")}})));
    SchedNode* fifth = Node(Inst(IROp::MUL_V, "x", {{c[4], Sel("xxxx")}, {r_, Sel("xxxx")}}));
    EXPECT_FALSE(model().TryPlaceInChannel(fifth, 0));
    EXPECT_EQ(model().readCount, 4);
}

} // namespace
} // namespace sc
