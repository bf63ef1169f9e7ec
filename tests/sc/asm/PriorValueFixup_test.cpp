// The prior-value fix-up on hand-allocated groups: each case a group of
// partial writers whose prior values sit in other registers, and the copies
// the fix-up makes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sc/asm/Assembler.h"
#include "tests/sc/graph/GraphTestSupport.h"

namespace sc {
namespace {

using graph_test::GraphBuilder;

constexpr uint32_t kFlagPriorFixed = 23;

class PriorValueFixup : public graph_test::GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        Build();
        builder = std::make_unique<GraphBuilder>(graph);
        context.compiler = &compiler;
        context.cfg = graph;
    }
    // A full write of register r (the prior values).
    IRInst* Full(int32_t r) {
        IRInst* i = builder->Inst(IROp::MOV_V);
        Dest(i, r, "xyzw");
        return i;
    }
    // A writer of `channels` of register r with prior value p; grouped with
    // the next instruction when `more`.
    IRInst* Partial(int32_t r, const std::string& channels, IRInst* p, bool more) {
        IRInst* i = builder->Inst(IROp::ADD_V);
        Dest(i, r, channels);
        i->SetPriorValueParm(p, false, &compiler);
        if (more) i->SetFlagBit(kFlagGroupedWithNext);
        return i;
    }
    void Dest(IRInst* i, int32_t r, const std::string& channels) {
        i->SetOperandRegister(0, r, 0);
        uint32_t mask = 0x01010101;
        for (char ch : channels) mask &= ~(0xFFu << (8 * (ch == 'x' ? 0 : ch == 'y' ? 1 : ch == 'z' ? 2 : 3)));
        i->SetDestSwizzleWord(mask);
        i->SetFlagBit(kFlagGivenRegister);
    }
    DList* List() { return &builder->Current()->insts; }
    // The instructions of the block by id, in order.
    std::vector<IRInst*> Order() {
        std::vector<IRInst*> v;
        for (IRInst* i = builder->Current()->FirstInst(); i != nullptr; i = i->Next())
            if (i->OpClass() != 30) v.push_back(i);
        return v;
    }
    static std::string Channels(const IRInst* i) { return graph_test::DestChannels(i->GetDestSwizzleWord()); }

    std::unique_ptr<GraphBuilder> builder;
    AssemblyContext context;
};

TEST_F(PriorValueFixup, APriorValueInTheWritersRegisterNeedsNothing) {
    IRInst* p = Full(1);
    IRInst* x = Partial(1, "x", p, false);
    bool inserted = true;
    EXPECT_EQ(context.FixPriorValueRegisters(List(), x, &inserted), nullptr);
    EXPECT_FALSE(inserted);
    EXPECT_FALSE(x->TestFlagBit(kFlagPriorFixed));
    EXPECT_EQ(Order().size(), 2u);
}

TEST_F(PriorValueFixup, OneWriterWithoutConflictGetsACopyAfterTheGroup) {
    IRInst* p = Full(2);
    IRInst* x = Partial(1, "x", p, true);
    IRInst* y = builder->Inst(IROp::MUL_V); // another writer of R1 in the group
    Dest(y, 1, "y");
    bool inserted = true;
    IRInst* m = context.FixPriorValueRegisters(List(), x, &inserted);
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(m->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(m->GetOperand(0)->number, 1);
    EXPECT_EQ(m->GetParm(1), p);
    // Neither of the group's writers of R1 is overwritten.
    EXPECT_EQ(Channels(m), "__zw");
    EXPECT_EQ(Order(), (std::vector<IRInst*>{p, x, y, m}));
    EXPECT_EQ(context.priorValueCopies, 1u);
    EXPECT_TRUE(x->TestFlagBit(kFlagPriorFixed));
    // A second call finds the writer handled.
    EXPECT_EQ(context.FixPriorValueRegisters(List(), x, &inserted), nullptr);
}

TEST_F(PriorValueFixup, AConflictInThePriorRegisterMovesTheCopyBeforeTheGroup) {
    IRInst* p = Full(2);
    IRInst* x = Partial(1, "xy", p, true);
    IRInst* y = builder->Inst(IROp::MUL_V); // overwrites R2 in the group
    Dest(y, 2, "xyzw");
    bool inserted = false;
    IRInst* m = context.FixPriorValueRegisters(List(), x, &inserted);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(Order(), (std::vector<IRInst*>{p, m, x, y}));
    EXPECT_EQ(Channels(m), "__zw");
    // X now keeps the prior value in its own register.
    EXPECT_EQ(x->GetParm(static_cast<uint32_t>(x->srcCount)), m);
}

TEST_F(PriorValueFixup, TwoWritersOfOneRegisterWithOnePriorShareOneCopy) {
    IRInst* p = Full(3);
    IRInst* a = Partial(1, "x", p, true);
    IRInst* b = Partial(1, "z", p, false);
    bool inserted = true;
    IRInst* m = context.FixPriorValueRegisters(List(), a, &inserted);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(Channels(m), "_y_w");
    EXPECT_EQ(Order(), (std::vector<IRInst*>{p, a, b, m}));
    EXPECT_EQ(context.priorValueCopies, 1u);
}

TEST_F(PriorValueFixup, TwoIndependentWritersEachGetTheirCopy) {
    IRInst* pa = Full(3);
    IRInst* pb = Full(4);
    IRInst* a = Partial(1, "x", pa, true);
    Partial(2, "y", pb, false);
    bool inserted = true;
    IRInst* m = context.FixPriorValueRegisters(List(), a, &inserted);
    ASSERT_NE(m, nullptr);
    const std::vector<IRInst*> order = Order();
    ASSERT_EQ(order.size(), 6u);
    // A's copy right after the group, then B's.
    EXPECT_EQ(order[4]->GetParm(1), pa);
    EXPECT_EQ(order[4]->GetOperand(0)->number, 1);
    EXPECT_EQ(order[5], m);
    EXPECT_EQ(m->GetParm(1), pb);
    EXPECT_EQ(m->GetOperand(0)->number, 2);
    EXPECT_EQ(context.priorValueCopies, 2u);
}

TEST_F(PriorValueFixup, CrossedWritersWhereOneFeedsTheOther) {
    // B writes R2 with its prior in R1; A writes R1 with B as prior value.
    IRInst* pb = Full(1);
    IRInst* b = Partial(2, "x", pb, true);
    IRInst* a = Partial(1, "y", b, false);
    bool inserted = false;
    IRInst* t = context.FixPriorValueRegisters(List(), b, &inserted);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(inserted);
    const std::vector<IRInst*> order = Order();
    ASSERT_EQ(order.size(), 5u);
    // B's prior value goes to the scratch register before the group, and B
    // writes its component there; A takes B's value after the group.
    EXPECT_EQ(order[1], t);
    EXPECT_EQ(t->GetParm(1), pb);
    EXPECT_EQ(Channels(t), "_yzw");
    EXPECT_EQ(t->GetOperand(0)->number, context.scratchRegister);
    EXPECT_EQ(b->GetOperand(0)->number, context.scratchRegister);
    EXPECT_EQ(order[2], b);
    EXPECT_EQ(order[3], a);
    EXPECT_EQ(order[4]->GetParm(1), b);
    EXPECT_EQ(order[4]->GetOperand(0)->number, 1);
    EXPECT_EQ(Channels(order[4]), "x_zw");
    EXPECT_EQ(context.scratchCopies, 1u);
    EXPECT_EQ(context.priorValueCopies, 1u);
}

TEST_F(PriorValueFixup, AConflictWithAReaderGoesThroughTheScratchRegisterAndAMove) {
    // X writes R1.x with its prior in R2; Y overwrites R2 and Z reads R1 in
    // the same group, so no copy fits before or after it.
    IRInst* p = Full(2);
    IRInst* r1 = Full(1);
    IRInst* x = Partial(1, "x", p, true);
    IRInst* y = builder->Inst(IROp::MUL_V);
    Dest(y, 2, "xyzw");
    y->SetFlagBit(kFlagGroupedWithNext);
    IRInst* z = builder->Inst(IROp::ADD_V);
    Dest(z, 3, "xyzw");
    z->SetOperandDef(1, r1, &compiler);
    bool inserted = false;
    IRInst* t = context.FixPriorValueRegisters(List(), x, &inserted);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(inserted);
    const std::vector<IRInst*> order = Order();
    ASSERT_EQ(order.size(), 7u);
    EXPECT_EQ(order[2], t);
    EXPECT_EQ(Channels(t), "_yzw");
    // The clone writes x into the scratch register; X itself became the move
    // of the whole value into R1 after the group.
    IRInst* clone = order[3];
    EXPECT_EQ(clone->Opcode(), Op(IROp::ADD_V));
    EXPECT_EQ(clone->GetOperand(0)->number, context.scratchRegister);
    EXPECT_FALSE(clone->TestFlagBit(kFlagPriorValue));
    EXPECT_EQ(order[4], y);
    EXPECT_EQ(order[5], z);
    EXPECT_EQ(order[6], x);
    EXPECT_EQ(x->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(x->GetOperand(0)->number, 1);
    EXPECT_EQ(x->GetParm(1), clone);
    EXPECT_EQ(Channels(x), "xyzw");
    EXPECT_EQ(context.scratchCopies, 1u);
    EXPECT_EQ(context.priorValueCopies, 1u);
}

TEST_F(PriorValueFixup, FixedOutputsLoseTheirPriorValueAndInnerMembersAreNoGroupStart) {
    IRInst* p = Full(2);
    IRInst* x = Partial(1, "x", p, true);
    IRInst* y = Partial(1, "y", p, false);
    x->SetFlagBit(kFlagFixedOutput);
    bool inserted = true;
    // y continues x's group: no group starts there.
    EXPECT_EQ(context.FixPriorValueRegisters(List(), y, &inserted), nullptr);
    const int32_t before = x->srcCount;
    context.FixPriorValueRegisters(List(), x, &inserted);
    EXPECT_FALSE(x->TestFlagBit(kFlagPriorValue));
    EXPECT_EQ(x->srcCount, before - 1);
}

} // namespace
} // namespace sc
