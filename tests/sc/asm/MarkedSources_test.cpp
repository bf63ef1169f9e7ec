// Copies for reads across a clause break, on hand-set marks: the copies
// form one group before the marked one, a copy serves every read of the
// same value and channels, and the group's clause start moves to them.

#include <gtest/gtest.h>

#include "tests/sc/asm/ClauseTestSupport.h"

namespace sc {
namespace {

constexpr uint32_t kFlagMarkedGroup = 36;
constexpr uint32_t kFlagClauseBreakCopy = 37;
constexpr uint32_t kOperandMarked = 4;
constexpr uint32_t kOptionSplitMarked = 87;

class MarkedSources : public test::ClauseFixture {
protected:
    void Mark(IRInst* reader, uint32_t k) { reader->GetOperand(k)->modifiers |= kOperandMarked; }
    std::vector<IRInst*> Order(Block* b) {
        std::vector<IRInst*> v;
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next())
            if (i->OpClass() != 30) v.push_back(i);
        return v;
    }
};

TEST_F(MarkedSources, MarkedReadsGoThroughChainedCopies) {
    Use(8);
    IRInst* d1 = Value(1);
    IRInst* d2 = Value(2);
    IRInst* a = Inst(IROp::ADD_V, 3, "xy", {{d1}, {d2, "zzzz"}});
    IRInst* b = Inst(IROp::MUL_V, 4, "xy", {{d1}, {Value(5)}});
    Mark(a, 1);
    Mark(a, 2);
    Mark(b, 1);
    a->SetFlagBit(kFlagMarkedGroup);
    a->SetFlagBit(kFlagOpensPhase);
    Block* blk = BlockOf({{a, b}});
    ASSERT_TRUE(InstGroupHasFlag10(a));
    SplitMarkedSourcesIntoCopies(a, compiler());

    const std::vector<IRInst*> order = Order(blk);
    ASSERT_EQ(order.size(), 4u);
    IRInst* c1 = order[0];
    IRInst* c2 = order[1];
    // One copy per value and channels: d1.xy serves both readers.
    EXPECT_EQ(a->GetParm(1), c1);
    EXPECT_EQ(b->GetParm(1), c1);
    EXPECT_EQ(a->GetParm(2), c2);
    EXPECT_EQ(c1->GetParm(1), d1);
    EXPECT_EQ(c1->GetOperand(0)->number, 1);
    EXPECT_EQ(c1->GetDestSwizzleWord(), test::Mask("xy"));
    EXPECT_EQ(c1->GetSwizzleWord(1), test::Sel("xy"));
    EXPECT_EQ(c2->GetOperand(0)->number, 2);
    EXPECT_EQ(c2->GetDestSwizzleWord(), test::Mask("z"));
    // The copies form a group of their own, which now starts the clause.
    EXPECT_TRUE(c1->TestFlagBit(kFlagGroupedWithNext));
    EXPECT_FALSE(c2->TestFlagBit(kFlagGroupedWithNext));
    EXPECT_TRUE(c1->TestFlagBit(kFlagClauseBreakCopy));
    EXPECT_TRUE(c2->TestFlagBit(kFlagClauseBreakCopy));
    EXPECT_TRUE(c1->TestFlagBit(kFlagOpensPhase));
    EXPECT_FALSE(a->TestFlagBit(kFlagOpensPhase));
    EXPECT_EQ(graph->insertedCopies, 2u);
    // Unmarked reads are left alone.
    EXPECT_EQ(b->GetParm(2)->GetOperand(0)->number, 5);
}

TEST_F(MarkedSources, OnlyMarkedGroupsAreSplitAndOnlyUnderOption87) {
    Use(8);
    IRInst* d1 = Value(1);
    IRInst* a = Inst(IROp::ADD_V, 3, "x", {{d1}, {Value(2)}});
    Mark(a, 1);
    EXPECT_FALSE(InstGroupHasFlag10(a));
    // A mark on a later member of the group counts; one out of the block not.
    IRInst* b = Inst(IROp::MUL_V, 4, "x", {{Value(6)}, {Value(2)}});
    Block* blk = BlockOf({{a, b}});
    b->SetFlagBit(kFlagMarkedGroup);
    EXPECT_TRUE(InstGroupHasFlag10(a));
    b->ClearFlagBit(kFlagInBlock);
    EXPECT_FALSE(InstGroupHasFlag10(a));
    b->SetFlagBit(kFlagInBlock);

    // The walk splits before it assembles, when option 87 is on.
    compiler()->ClearOption(kOptionSplitMarked);
    A().BeginProgram();
    A().AssembleBlock(&blk->insts, false);
    EXPECT_EQ(graph->insertedCopies, 0u);
    compiler()->SetOption(kOptionSplitMarked);
    A().BeginProgram();
    A().AssembleBlock(&blk->insts, false);
    EXPECT_EQ(graph->insertedCopies, 1u);
    EXPECT_EQ(a->GetParm(1)->GetParm(1), d1);
    // The copy's group is assembled first: its word, then the group's two.
    EXPECT_EQ(A().aluStream.count, 3u);
}

} // namespace
} // namespace sc
