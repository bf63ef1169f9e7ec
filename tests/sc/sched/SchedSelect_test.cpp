#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sc/core/FatalError.h"
#include "sc/core/IROpcodes.h"
#include "tests/sc/sched/SchedLoopSupport.h"

namespace sc {
namespace {

using graph_test::Insts;
using test::LoopFixture;
using test::Sel;
using test::TestMachineModel;

constexpr uint32_t kUnifiedFlag = 0x200;
constexpr uint32_t kTypeEC = 10;

class SelectTest : public LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        Options({44}, {45, 46, 47, 48, 49, 85, 86});
        model.windowedAnswer = 0;
    }
};

// Two writes of one output register, one ordered after the other, never
// share a fixed-output group: the later one would wait for the earlier
// forever while the group holds the earlier back. Independent outputs are
// still grouped and issue together.
TEST_F(SelectTest, FixedOutputGroupsHoldNoDependentWrites) {
    for (bool grouping : {false, true}) {
        SCOPED_TRACE(grouping);
        TearDown();
        SetUp();
        Option(86, grouping);
        model.latencyByProducer[Op(IROp::EXP)] = 3;
        Block* b = SingleBlock();
        IRInst* p = Phi(b);
        IRInst* slow = Named("S", Emit(b, IROp::EXP, "x", {{p, Sel("x___")}}));
        IRInst* fast = Named("F", Emit(b, IROp::FLOOR_V, "x", {{p, Sel("x___")}}));
        IRInst* o1 = Named("O1", Emit(b, IROp::MOV_V, "x", {{slow}}));
        IRInst* o2 = Named("O2", Emit(b, IROp::MOV_V, "x", {{fast}}));
        IRInst* o3 = Named("O3", Emit(b, IROp::MOV_V, "x", {{fast}}));
        o1->SetOutputRegister(&compiler, kTypeEC, 0);
        o2->SetOutputRegister(&compiler, kTypeEC, 0); // rewrites O1's register: after it
        o3->SetOutputRegister(&compiler, kTypeEC, 1);
        Schedule();
        EXPECT_EQ(firstProblem, "");
        // Every output is written back, the two writes of EC 0 in order.
        EXPECT_EQ(OrderProblems(b), "");
        std::vector<IRInst*> insts = Insts(b);
        auto at = [&](IRInst* i) { return std::find(insts.begin(), insts.end(), i) - insts.begin(); };
        ASSERT_LT(at(o1), static_cast<long>(insts.size()));
        ASSERT_LT(at(o2), static_cast<long>(insts.size()));
        ASSERT_LT(at(o3), static_cast<long>(insts.size()));
        EXPECT_LT(at(o1), at(o2));
        // Grouped with O2 (the deepest output it does not depend on), O3
        // waits for it and they issue in one cycle.
        if (grouping)
            EXPECT_EQ(issued[o3->Id()], issued[o2->Id()]);
        else
            EXPECT_LT(issued[o3->Id()], issued[o2->Id()]);
    }
}

// A node no group accepts: the older chips still take it into an empty
// group (others may join it); on
// the five-slot path nothing would ever take it, and the compile fails
// with fatal error 14 instead of cycling through the carried list.
TEST_F(SelectTest, NodeThatFitsNoGroup) {
    struct Case {
        bool unified, expansion;
        uint32_t error;
    } cases[] = {{false, false, 0}, {true, false, kErrorNotSupported}, {true, true, kErrorNotSupported}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unified * 2 + c.expansion);
        TearDown();
        SetUp();
        if (c.unified) target.flags |= kUnifiedFlag;
        Option(47, c.expansion);
        model.dotKinds[Op(IROp::DOT4_V)] = 1; // expandable, but the model builds no piece
        Block* b = SingleBlock();
        IRInst* p = Phi(b);
        IRInst* big = Named("X", Kept(Emit(b, IROp::DOT4_V, "x", {{p}, {p}})));
        Named("Y", Kept(Emit(b, IROp::FLOOR_V, "x", {{p, Sel("x___")}})));
        model.fits = [big](const IRInst* i) { return i != big; };
        EXPECT_EQ(ScheduleError(), c.error);
        if (c.error == 0) {
            EXPECT_EQ(firstProblem, "");
            EXPECT_EQ(NamedGroups(b), "[P] [X Y]");
        }
    }
}

// The pending queue pop goes first, before nodes of higher priority and
// without asking the model.
TEST_F(SelectTest, PendingQueuePopComesFirst) {
    Block* b = SingleBlock();
    IRInst* p = Phi(b);
    IRInst* read = Named("Q", Emit(b, IROp::LDS_READ, "x", {{p, Sel("x___")}}));
    Kept(Named("C", Emit(b, IROp::FLOOR_V, "x", {{read}})));
    IRInst* y = Named("Y", Emit(b, IROp::FLOOR_V, "x", {{p, Sel("x___")}}));
    IRInst* z = Named("Z", Emit(b, IROp::FLOOR_V, "x", {{y}}));
    IRInst* z2 = Named("Z2", Emit(b, IROp::FLOOR_V, "x", {{z}}));
    Kept(Named("Z3", Emit(b, IROp::FLOOR_V, "x", {{z2}})));
    model.fits = [read](const IRInst* i) { return i != read; };
    Schedule();
    EXPECT_EQ(firstProblem, "");
    IRInst* queued = read->GetParm(1); // the read the pop takes from the queue
    ASSERT_EQ(queued->Opcode(), Op(IROp::LDS_READ));
    EXPECT_EQ(NamedGroups(b), "[P] [Y " + NameOf(queued) + "] [Q Z] [Z2 C] [Z3]");
}

// At most five LDS operations wait in the result queue; a sixth waits for
// the queue to drain at the clause end.
TEST_F(SelectTest, SixthOutstandingLdsOperationWaits) {
    target.aluClauses = true;
    model.clauseGroups = 1;
    model.capacity = 6;
    Block* b = SingleBlock();
    IRInst* p = Phi(b);
    for (int i = 1; i <= 6; ++i)
        Named(("L" + std::to_string(i)).c_str(),
              Kept(Emit(b, IROp::LDS_READ_ADD, "x", {{p, Sel("x___")}, {p, Sel("x___")}})));
    Schedule();
    EXPECT_EQ(firstProblem, "");
    EXPECT_EQ(NamedGroups(b), "[P] [L1 L2 L3 L4 L5] [L6]");
}

// Results forwarded inside a group (option 85): an ADD_V whose producer of
// this cycle sits in channel y is tried in channel x; a producer in x or
// in the trans slot is never forwarded.
TEST_F(SelectTest, ForwardingFromTheProducerChannel) {
    struct Case {
        const char* producerChannel;
        bool trans, option;
        std::vector<int32_t> tried;
        const char* groups;
        bool flagged;
    } cases[] = {
        {"y", false, true, {0}, "[P] [M A]", true},
        {"x", false, true, {}, "[P] [M] [A]", false},
        {"y", true, true, {}, "[P] [M] [A]", false},
        {"y", false, false, {}, "[P] [M A]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.producerChannel) + (c.trans ? " trans" : "") + (c.option ? "" : " off"));
        TearDown();
        SetUp();
        model.placedInChannel.clear();
        target.flags |= kUnifiedFlag;
        Option(85, c.option);
        model.latencyByProducer[Op(IROp::FLOOR_V)] = 0;
        model.placeInChannel = [](SchedNode*, int32_t) { return true; };
        Block* b = SingleBlock();
        IRInst* p = Phi(b);
        IRInst* m = Named("M", Emit(b, IROp::FLOOR_V, c.producerChannel, {{p}}));
        if (c.trans) m->SetFlagBit(kFlagTransSlot);
        const uint32_t read = c.producerChannel[0] == 'x' ? Sel("x___") : Sel("y___");
        IRInst* a = Named("A", Kept(Emit(b, IROp::ADD_V, "x", {{m, read}, {p, Sel("x___")}})));
        Schedule();
        EXPECT_EQ(firstProblem, "");
        EXPECT_EQ(model.placedInChannel, c.tried);
        EXPECT_EQ(NamedGroups(b), c.groups);
        EXPECT_EQ(a->TestFlagBit(27), c.flagged);
        EXPECT_EQ(scheduler.forwardCount, c.flagged ? 1 : 0);
    }
}

// Option 48 on the older chips: a node that no longer fits may switch to
// the other unit, or swap units with the one node of the group.
TEST_F(SelectTest, UnitSwitchesFollowOption48) {
    struct Case {
        bool option, swap;
        const char* groups;
    } cases[] = {{true, false, "[P] [A B]"},
                 {false, false, "[P] [A] [B]"},
                 {true, true, "[P] [A B]"},
                 {false, true, "[P] [A] [B]"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option * 2 + c.swap);
        TearDown();
        SetUp();
        Option(48, c.option);
        Block* b = SingleBlock();
        IRInst* p = Phi(b);
        IRInst* a = Named("A", Kept(Emit(b, IROp::FLOOR_V, "x", {{p}})));
        IRInst* bb = Named("B", Kept(Emit(b, IROp::FLOOR_V, "x", {{p}})));
        TestMachineModel* m = &model;
        model.fits = [m, bb](const IRInst* i) { return i != bb || m->group.empty(); };
        IRInst* movable = c.swap ? a : bb;
        model.flexible = [movable](const SchedNode* n) { return n->inst == movable; };
        std::vector<IRInst*> asked;
        model.switchUnit = [&asked, movable](SchedNode* n) {
            asked.push_back(n->inst);
            return n->inst == movable;
        };
        Schedule();
        EXPECT_EQ(firstProblem, "");
        EXPECT_EQ(NamedGroups(b), c.groups);
        EXPECT_EQ(asked, c.option ? std::vector<IRInst*>{movable} : std::vector<IRInst*>{});
    }
}

// Every ready node waits for its register group: the first that fits is
// split into a group of its own, and the partner that already holds its
// register is reached through a copy into the new group.
TEST_F(SelectTest, HeldBackByItsGroupANodeStartsANewGroup) {
    Option(45, true);
    Option(46, true);
    Block* b = SingleBlock();
    IRInst* p = Phi(b);
    // W1 (of register type V) and W2 form one operand of C. W1 issues
    // first and gets its register; W2, of another register type, cannot
    // join it.
    constexpr uint32_t kTypeV = 29;
    IRInst* w1 = Named("W1", Emit(b, IROp::FLOOR_V, "x", {{p}}, kTypeV));
    IRInst* x = Named("X", Emit(b, IROp::FLOOR_V, "y", {{p}}));
    IRInst* w2 = Named("W2", Prior(Emit(b, IROp::ADD_V, "y", {{p}, {x}}), w1, &compiler));
    IRInst* c = Named("C", Kept(Emit(b, IROp::ADD_V, "xy", {{w2, Sel("xy__")}, {p, Sel("xy__")}})));
    Schedule();
    EXPECT_EQ(firstProblem, "");
    EXPECT_EQ(OrderProblems(b), "");
    // A MOV_V copy of W1's x joined W2's new group, and C reads the copy,
    // which continues W2.
    IRInst* copy = nullptr;
    for (IRInst* i : Insts(b))
        if (i->Opcode() == Op(IROp::MOV_V)) copy = i;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetParm(1), w1);
    EXPECT_EQ(copy->GetDestSwizzleWord(), test::Mask("x"));
    EXPECT_EQ(c->GetParm(1), copy);
    EXPECT_EQ(PriorValueOf(copy), w2);
    EXPECT_EQ(NamedGroups(b), "[P] [X W1] [W2 " + NameOf(copy) + "] [C]");
}

} // namespace
} // namespace sc
