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
        from->Succs()->PushBack(compiler()->phaseArena, e);
        to->Preds()->PushBack(compiler()->phaseArena, e);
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

// Selector bytes naming the old channel name the new one; every other byte
// (other channels, "unused" 4, high bytes that differ from the channel
// only in bit 7 or in high bits) is kept.
TEST(SelectorBytes, OnlyBytesEqualToTheOldChannelChange) {
    struct Case {
        uint32_t selector, from, to, expected;
    };
    const Case cases[] = {
        {0x03020100u, 0, 3, 0x03020103u}, {0x00000000u, 0, 2, 0x02020202u}, {0x01010101u, 0, 2, 0x01010101u},
        {0x04010401u, 1, 0, 0x04000400u}, {0x80008000u, 0, 1, 0x80018001u}, {0x81010181u, 1, 3, 0x81030381u},
        {0xFF03FF03u, 3, 0, 0xFF00FF00u}, {0x7F037F03u, 3, 2, 0x7F027F02u}, {0x02020202u, 2, 2, 0x02020202u},
        {0x00010203u, 2, 1, 0x00010103u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceSelectorBytes(c.selector, c.from, c.to), c.expected)
            << std::hex << c.selector << " " << c.from << "->" << c.to;
}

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
    const std::pair<uint32_t, const char*> flags[] = {
        {kFlagNonLocal, "used in another block"},
        {kFlagFixedOutput, "a fixed output"},
        {kFlagGivenRegister, "a given register"},
    };
    for (const auto& [flag, what] : flags) {
        SchedNode* n = Mul("x");
        n->inst->SetFlagBit(flag);
        staysWith(n, what);
    }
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

namespace sc {
namespace {

class PackIntoGroup : public BundleChannels {
protected:
    // Per-channel last-writer tables of 4 registers.
    void SetUp() override {
        BundleChannels::SetUp();
        for (uint32_t c = 0; c < 4; ++c) {
            for (SchedNode*& w : writers_[c]) w = nullptr;
            tables_[c] = writers_[c];
        }
    }
    SchedNode* writers_[4][4];
    SchedNode** tables_[4];
};

TEST_F(PackIntoGroup, ANodeWhoseChannelsAreFreeFitsAsItIs) {
    SchedNode* n = Mul("xz");
    EXPECT_EQ(model().TryPackIntoGroup(n, tables_, 9), n);
    EXPECT_EQ(n->inst->GetDestSwizzleWord(), Mask("xz"));
}

TEST_F(PackIntoGroup, ASplitTakesTheLastWrittenChannelFirst) {
    SchedNode* n = Mul("xz");
    n->height = 7;
    n->order = 3;
    n->fetchDepth = 2;
    n->earliestCycle = 4;
    SchedNode* reader = Node(Inst(IROp::ADD_V, "xz", {{n->inst, Sel("x_z_")}, {r_, Sel("xyzw")}}));
    SchedEdge* e = Connect(n, reader, 1);
    e->channels[1] = e->channels[3] = 0;
    n->pendingReaders[0] = n->pendingReaders[2] = 1;
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "x", {{r_, Sel("xxxx")}})));

    SchedNode* split = model().TryPackIntoGroup(n, tables_, 9);
    ASSERT_NE(split, nullptr);
    ASSERT_NE(split, n);
    EXPECT_EQ(split->position, 9);
    EXPECT_EQ(split->height, 7);
    EXPECT_EQ(split->order, 3);
    EXPECT_EQ(split->fetchDepth, 2);
    EXPECT_EQ(split->earliestCycle, 4);
    EXPECT_EQ(split->issueCycle, kNotIssued);
    EXPECT_EQ(split->slotClass, kSlotClassFirstUnit);
    // z goes to the new node in its own slot; the node keeps x.
    EXPECT_EQ(split->inst->GetDestSwizzleWord(), Mask("z"));
    EXPECT_EQ(split->inst->placedChannels, 1u << 16);
    EXPECT_EQ(Selector(split->inst, 1), "__z_");
    EXPECT_EQ(n->inst->GetDestSwizzleWord(), Mask("x"));
    EXPECT_EQ(Selector(n->inst, 1), "x___");
    EXPECT_EQ(split->pendingReaders[2], 1);
    EXPECT_EQ(n->pendingReaders[2], 0);
    ASSERT_EQ(split->NumSuccs(), 1u);
    EXPECT_EQ(split->Succ(0)->to, reader);
    EXPECT_EQ(split->Succ(0)->channels[2], 1);
    EXPECT_EQ(e->channels[2], 0);
    // The parts are one register: the node reads the split part as its
    // prior value.
    ASSERT_NE(n->group, nullptr);
    EXPECT_EQ(split->group, n->group);
    EXPECT_EQ(n->inst->GetParm(n->inst->SourceCount()), split->inst);
}

TEST_F(PackIntoGroup, ASplitPartMovesToAFreeAllowedSlot) {
    SchedNode* n = Mul("xz");
    SchedNode* reader = Node(Inst(IROp::MOV_V, "z", {{n->inst, Sel("__z_")}}));
    SchedEdge* e = Connect(n, reader, 1);
    e->channels[0] = e->channels[1] = e->channels[3] = 0;
    n->pendingReaders[2] = 1;
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "xz", {{r_, Sel("xxxx")}})));
    SchedNode* split = model().TryPackIntoGroup(n, tables_, 9);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->inst->GetDestSwizzleWord(), Mask("y"));
    EXPECT_EQ(Selector(split->inst, 1), "_z__");
    EXPECT_EQ(split->inst->placedChannels, 1u << 8);
    // The reader of z alone reads y now, from the new node.
    EXPECT_EQ(Selector(reader->inst, 1), "__y_");
    EXPECT_EQ(reader->inst->GetParm(1), split->inst);
    EXPECT_EQ(e->from, split);
    EXPECT_EQ(e->channels[1], 1);
    EXPECT_EQ(split->pendingReaders[1], 1);
    EXPECT_EQ(split->pendingReaders[2], 0);
}

TEST_F(PackIntoGroup, NothingFitsAFullGroup) {
    SchedNode* n = Mul("xz");
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "xyzw", {{r_, Sel("xxxx")}})));
    ASSERT_TRUE(Add(Inst(IROp::EXP, "x", {{r_, Sel("xxxx")}})));
    EXPECT_EQ(model().TryPackIntoGroup(n, tables_, 9), nullptr);
    EXPECT_EQ(n->inst->GetDestSwizzleWord(), Mask("xz"));
    EXPECT_EQ(n->NumSuccs(), 0u);
    EXPECT_EQ(n->group, nullptr);
    EXPECT_EQ(model().TryPackIntoGroup(Mul("y"), tables_, 9), nullptr);
}

TEST_F(PackIntoGroup, TheChannelsAOneChannelNodeMayTake) {
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "x", {{r_, Sel("xxxx")}})));
    // Its register group holds x; the last writer of y in the group's
    // register still has a reader: z is the first allowed free slot.
    SchedNode* grouped = Mul("x");
    RegisterGroup* g = RegisterGroup::Create(compiler()->phaseArena);
    const uint8_t x[4] = {1, 0, 0, 0};
    g->AddMember(x);
    g->reg = 2;
    grouped->group = g;
    SchedNode* writer = Mul("y");
    writer->pendingReaders[1] = 1;
    writers_[1][2] = writer;
    SchedNode* packed = model().TryPackIntoGroup(grouped, tables_, 9);
    EXPECT_EQ(packed, grouped);
    EXPECT_EQ(grouped->inst->GetDestSwizzleWord(), Mask("z"));

    // Without a group, a channel it was placed in before is not taken again.
    SchedNode* moved = Mul("x");
    moved->inst->placedChannels = 1u << 8;
    EXPECT_EQ(model().TryPackIntoGroup(moved, tables_, 9), moved);
    EXPECT_EQ(moved->inst->GetDestSwizzleWord(), Mask("z"));

    // Its own free slot it takes whatever the other channels allow: the
    // group holds its channel and every other one has a pending reader.
    model().Reset();
    SchedNode* own = Mul("x");
    RegisterGroup* holding = RegisterGroup::Create(compiler()->phaseArena);
    holding->AddMember(x);
    holding->reg = 2;
    own->group = holding;
    for (uint32_t c = 1; c < 4; ++c) {
        SchedNode* w = Mul("y");
        w->pendingReaders[c] = 1;
        writers_[c][2] = w;
    }
    EXPECT_EQ(model().TryPackIntoGroup(own, tables_, 9), own);
    EXPECT_EQ(own->inst->GetDestSwizzleWord(), Mask("x"));
    EXPECT_EQ(own->inst->TestFlagBit(kFlagTransSlot), false);
}

TEST_F(PackIntoGroup, Dot8ReadersLimitChannelsWhileDotsAreNotExpanded) {
    ASSERT_TRUE(Add(Inst(IROp::MOV_V, "x", {{r_, Sel("xxxx")}})));
    auto nodeFeedingDot = [&] {
        SchedNode* n = Mul("x");
        IRInst* dot = Inst(IROp::DOT4_8S, "x", {});
        IRInst* v[3] = {Value(), Value(), Value()};
        const uint32_t sels[8] = {Sel("y___"), Sel("x___"), Sel("_y__"), Sel("_x__"),
                                  Sel("__y_"), Sel("__x_"), Sel("___x"), Sel("___x")};
        for (uint32_t s = 0; s < 8; ++s) {
            dot->SetOperandDef(s + 1, v[s % 3], compiler());
            dot->SetSwizzleWord(s + 1, sels[s]);
        }
        Connect(n, Node(dot), 1);
        return n;
    };
    compiler()->ClearOption(47);
    SchedNode* held = nodeFeedingDot();
    EXPECT_EQ(model().TryPackIntoGroup(held, tables_, 9), held);
    EXPECT_EQ(held->inst->GetDestSwizzleWord(), Mask("z")); // y is read three times
    compiler()->SetOption(47);
    SchedNode* free = nodeFeedingDot();
    EXPECT_EQ(model().TryPackIntoGroup(free, tables_, 9), free);
    EXPECT_EQ(free->inst->GetDestSwizzleWord(), Mask("y"));
    // An export-dependent node keeps the limit under option 47.
    SchedNode* pinned = nodeFeedingDot();
    pinned->inst->SetFlagBit(kFlagPinned);
    EXPECT_EQ(model().TryPackIntoGroup(pinned, tables_, 9), pinned);
    EXPECT_EQ(pinned->inst->GetDestSwizzleWord(), Mask("z"));
}

} // namespace
} // namespace sc
