// The unified targets' clause partition and the group queries of register
// allocation: clause starts by group count, slot count and fetch count,
// clause temporaries and previous-group results read across a clause, the
// marks of reads across a new clause break, the head-sentinel rule and the
// redundant-move test.

#include <gtest/gtest.h>

#include <vector>

#include "sc/core/IRInst.h"
#include "sc/graph/CFG.h"
#include "sc/sched/InstGroups.h"
#include "sc/targets/UnifiedTarget.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc {
namespace {

class UnifiedClausesTest : public translation_test::TranslationTest {
protected:
    void SetUp() override {
        TranslationTest::SetUp();
        ASSERT_NE(EmptyGraph(kGraphKindPixel), nullptr);
        target = static_cast<UnifiedTarget*>(compiler()->target);
    }
    // An instruction writing a new temp from the given sources.
    IRInst* Append(IROp op, std::vector<IRInst*> sources = {}) {
        IRInst* i = IRInst::Create(op, compiler());
        i->dstCount = 1;
        i->ops[0].type = kRegTypeR;
        i->ops[0].number = static_cast<int32_t>(i->Id());
        i->SetDestSwizzleWord(0);
        uint32_t k = 1;
        for (IRInst* s : sources) {
            i->SetOperandDef(k, s, compiler());
            i->SetSwizzleWord(k, kSwizzleIdentity);
            ++k;
        }
        i->srcCount = static_cast<int32_t>(k - 1);
        Body()->AppendInst(i);
        return i;
    }
    // A group of n instructions of an opcode; answers its first member.
    IRInst* Group(IROp op, uint32_t n) {
        IRInst* first = nullptr;
        IRInst* previous = nullptr;
        for (uint32_t k = 0; k < n; ++k) {
            IRInst* i = Append(op);
            if (previous != nullptr) previous->SetFlagBit(kFlagGroupedWithNext);
            if (first == nullptr) first = i;
            previous = i;
        }
        return first;
    }
    // The positions (1-based) of the groups of firsts that open a clause.
    static std::vector<uint32_t> Starts(const std::vector<IRInst*>& firsts) {
        std::vector<uint32_t> at;
        for (uint32_t g = 0; g < firsts.size(); ++g)
            if (firsts[g]->TestFlagBit(kFlagOpensPhase)) at.push_back(g + 1);
        return at;
    }
    UnifiedTarget* target = nullptr;
};

TEST_F(UnifiedClausesTest, ThirtyTwoGroupsOfOneSlotThenEveryThirtyTwo) {
    std::vector<IRInst*> firsts;
    for (uint32_t g = 0; g < 70; ++g) firsts.push_back(Group(IROp::ADD_V, 1));
    firsts[0]->SetFlagBit(kFlagOpensPhase);
    target->MarkClauseStarts(graph, compiler());
    EXPECT_EQ(Starts(firsts), (std::vector<uint32_t>{1, 32, 64}));
}

TEST_F(UnifiedClausesTest, GroupsOfFiveSlotsOpenClausesAt26And51) {
    // The group that reaches 128 slots opens the next clause and counts its
    // five slots there: no clause holds more than 128.
    std::vector<IRInst*> firsts;
    for (uint32_t g = 0; g < 60; ++g) firsts.push_back(Group(IROp::ADD_V, 5));
    firsts[0]->SetFlagBit(kFlagOpensPhase);
    target->MarkClauseStarts(graph, compiler());
    EXPECT_EQ(Starts(firsts), (std::vector<uint32_t>{1, 26, 51}));
}

TEST_F(UnifiedClausesTest, AReductionCountsFourSlots) {
    std::vector<IRInst*> firsts;
    // Each group: one dot product (4 slots) and one addition.
    for (uint32_t g = 0; g < 30; ++g) {
        IRInst* dot = Append(IROp::DOT4_V);
        dot->SetFlagBit(kFlagGroupedWithNext);
        Append(IROp::ADD_V);
        firsts.push_back(dot);
    }
    firsts[0]->SetFlagBit(kFlagOpensPhase);
    target->MarkClauseStarts(graph, compiler());
    // 5 slots per group: the 26th reaches 130.
    EXPECT_EQ(Starts(firsts), (std::vector<uint32_t>{1, 26}));
}

TEST_F(UnifiedClausesTest, NineFetchesAreTwoFetchClausesAndALUAfterThemOpensOne) {
    std::vector<IRInst*> firsts;
    firsts.push_back(Group(IROp::ADD_V, 1));
    firsts[0]->SetFlagBit(kFlagOpensPhase);
    for (uint32_t f = 0; f < 9; ++f) firsts.push_back(Group(IROp::DSX_V, 1));
    firsts.push_back(Group(IROp::ADD_V, 2));
    firsts.push_back(Group(IROp::ADD_V, 2));
    target->MarkClauseStarts(graph, compiler());
    // The ALU group, the first and the ninth fetch, the ALU group after them.
    EXPECT_EQ(Starts(firsts), (std::vector<uint32_t>{1, 2, 10, 11}));
}

TEST_F(UnifiedClausesTest, HeadersAndSentinelsAreLeftAlone) {
    // Literal loads take no slot and open nothing.
    IRInst* literal = IRInst::Create(IROp::IR_LOAD_CONST, compiler());
    literal->dstCount = 1;
    literal->ops[0].type = kRegTypeK;
    Body()->AppendInst(literal);
    std::vector<IRInst*> firsts;
    for (uint32_t g = 0; g < 33; ++g) firsts.push_back(Group(IROp::ADD_V, 1));
    target->MarkClauseStarts(graph, compiler());
    EXPECT_FALSE(literal->TestFlagBit(kFlagOpensPhase));
    // No group opened the block's clause: counting starts at 1 with the first.
    EXPECT_EQ(Starts(firsts), (std::vector<uint32_t>{32}));
}

// ---- Clause-local values. ----

class ClauseLocalTest : public UnifiedClausesTest {
protected:
    void SetUp() override {
        UnifiedClausesTest::SetUp();
        graph->SetupTempTables();
    }
    // A value given a register of a class (the allocator's node tables).
    IRInst* Given(int32_t cls) {
        IRInst* i = Append(IROp::ADD_V);
        const int32_t node = graph->NewTempNode();
        graph->nodeClass[node] = cls;
        i->ops[0].number = node;
        i->SetFlagBit(kFlagGivenRegister);
        return i;
    }
};

TEST_F(ClauseLocalTest, ClauseTemporaryReadInTheNextClauseGetsAGeneralRegister) {
    IRInst* t = Given(2);
    IRInst* sameClause = Append(IROp::MOV_V, {t});
    IRInst* nextClause = Append(IROp::MOV_V, {t});
    nextClause->SetFlagBit(kFlagOpensPhase);
    const int32_t before = t->ops[0].number;
    (void)sameClause;
    EXPECT_EQ(target->MoveClauseLocalValues(graph, compiler()), 1u);
    EXPECT_NE(t->ops[0].number, before);
    EXPECT_FALSE(t->TestFlagBit(kFlagGivenRegister));
    EXPECT_EQ(graph->nodeClass[t->ops[0].number], 0);
}

TEST_F(ClauseLocalTest, ClauseTemporaryReadInItsClauseStays) {
    IRInst* t = Given(2);
    Append(IROp::MOV_V, {t});
    Append(IROp::MOV_V, {t});
    const int32_t before = t->ops[0].number;
    EXPECT_EQ(target->MoveClauseLocalValues(graph, compiler()), 0u);
    EXPECT_EQ(t->ops[0].number, before);
    EXPECT_TRUE(t->TestFlagBit(kFlagGivenRegister));
}

TEST_F(ClauseLocalTest, PreviousResultReadOnlyByTheNextGroupOfItsClause) {
    IRInst* pv1 = Given(3);
    Append(IROp::MOV_V, {pv1}); // the group right after: stays
    IRInst* pv2 = Given(3);
    Append(IROp::ADD_V);
    Append(IROp::MOV_V, {pv2}); // two groups later: moved
    IRInst* pv3 = Given(3);
    IRInst* opens = Append(IROp::MOV_V, {pv3}); // right after, but across a clause start: moved
    opens->SetFlagBit(kFlagOpensPhase);
    EXPECT_EQ(target->MoveClauseLocalValues(graph, compiler()), 2u);
    EXPECT_TRUE(pv1->TestFlagBit(kFlagGivenRegister));
    EXPECT_FALSE(pv2->TestFlagBit(kFlagGivenRegister));
    EXPECT_FALSE(pv3->TestFlagBit(kFlagGivenRegister));
}

// ---- Group queries. ----

TEST_F(UnifiedClausesTest, OnlyTheHeadSentinelNeedsAClauseBreak) {
    IRInst* add = Append(IROp::ADD_V);
    EXPECT_TRUE(target->NeedsClauseBreak(Body()->head));
    EXPECT_TRUE(target->IsGroupMember(Body()->head));
    EXPECT_FALSE(target->NeedsClauseBreak(add));
    EXPECT_FALSE(target->NeedsClauseBreak(Body()->tail));
}

TEST_F(UnifiedClausesTest, CheckGroupMarksReadsOfTheGroupBefore) {
    IRInst* a = Append(IROp::ADD_V);
    a->SetFlagBit(kFlagGroupedWithNext);
    IRInst* b = Append(IROp::MUL_V);
    IRInst* older = Append(IROp::ADD_V);
    Append(IROp::ADD_V); // a group between: older is not in the group before
    IRInst* h = Append(IROp::ADD_V);
    IRInst* reader = Append(IROp::ADD_V, {h, older});
    (void)a;
    (void)b;
    target->CheckGroup(reader, compiler());
    EXPECT_TRUE(reader->TestFlagBit(36));
    EXPECT_NE(reader->GetOperand(1)->modifiers & 4u, 0u);
    EXPECT_EQ(reader->GetOperand(2)->modifiers & 4u, 0u);
}

TEST_F(UnifiedClausesTest, CheckGroupLeavesGroupsThatNeedNothing) {
    struct Case {
        const char* what;
        bool opensClause;
        bool beforeIsBreakCopy;
        bool alreadyMarked;
        bool beforeIsFetch;
    };
    const Case cases[] = {
        {"the group opens a clause", true, false, false, false},
        {"the group before is a clause-break copy", false, true, false, false},
        {"already marked", false, false, true, false},
        {"the group before does no ALU work", false, false, false, true},
    };
    for (const Case& c : cases) {
        IRInst* h = Append(c.beforeIsFetch ? IROp::DSX_V : IROp::ADD_V);
        if (c.beforeIsBreakCopy) h->SetFlagBit(37);
        IRInst* reader = Append(IROp::ADD_V, {h});
        if (c.opensClause) reader->SetFlagBit(kFlagOpensPhase);
        if (c.alreadyMarked) reader->SetFlagBit(36);
        target->CheckGroup(reader, compiler());
        EXPECT_EQ(reader->GetOperand(1)->modifiers & 4u, 0u) << c.what;
        EXPECT_EQ(reader->TestFlagBit(36), c.alreadyMarked) << c.what;
    }
}

} // namespace
} // namespace sc
