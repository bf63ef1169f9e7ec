// The allocation checker on hand-allocated programs: it must pass sound
// assignments and name the read that finds another value.

#include <gtest/gtest.h>

#include <map>

#include "AllocTestSupport.h"
#include "AllocationChecker.h"

namespace sc {
namespace {

using alloc_test::kReadX;
using alloc_test::kReadY;
using alloc_test::kX;
using alloc_test::kXyzw;
using alloc_test::kY;
using alloc_test::ProgramBuilder;

class AllocationCheckerTest : public graph_test::GraphFixture {
protected:
    void SetUp() override {
        graph_test::GraphFixture::SetUp();
        Build();
    }
    std::vector<std::string> Check() {
        test::AllocationChecker checker(graph, 16);
        return checker.Run([this](const IRInst* i) {
            auto it = reg.find(i);
            return it != reg.end() ? it->second : -1;
        });
    }
    Block* Body() {
        graph_test::GraphBuilder builder(graph);
        builder.End();
        return builder.Current();
    }

    ProgramBuilder p{&compiler};
    std::map<const IRInst*, int32_t> reg;
};

TEST_F(AllocationCheckerTest, DistinctRegistersAndDisjointChannelsPass) {
    Block* b = Body();
    IRInst* a = p.Inst(b, IROp::ADD_V, 0, kX, {});
    IRInst* c = p.Inst(b, IROp::ADD_V, 1, kY, {{a, kReadX}, {a, kReadX}});
    IRInst* d = p.Inst(b, IROp::ADD_V, 2, kXyzw, {{a, kReadX}, {c, kReadY}});
    p.Use(b, {{d}});
    reg = {{a, 3}, {c, 3}, {d, 3}};
    EXPECT_EQ(Check(), std::vector<std::string>());
}

TEST_F(AllocationCheckerTest, AValueOverwrittenBeforeItsLastReadIsReported) {
    Block* b = Body();
    IRInst* a = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* c = p.Inst(b, IROp::ADD_V, 1, kX, {});
    IRInst* d = p.Inst(b, IROp::ADD_V, 2, kXyzw, {{a}, {c, kReadX}});
    p.Use(b, {{d}});
    reg = {{a, 2}, {c, 2}, {d, 4}};
    const std::vector<std::string> problems = Check();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0], "%" + std::to_string(d->Id()) + ": source 1 expects %" + std::to_string(a->Id()) +
                               ".x in R2.x, which holds %" + std::to_string(c->Id()) + ".x");
}

TEST_F(AllocationCheckerTest, ACoalescedCopyReadsItsSourcesRegister) {
    Block* b = Body();
    IRInst* a = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* copy = p.Mov(b, 1, a);
    IRInst* use = p.Inst(b, IROp::ADD_V, 2, kXyzw, {{copy}, {a}});
    p.Use(b, {{use}});
    copy->Unlink();
    copy->ClearFlagBit(kFlagInBlock);
    reg = {{a, 5}, {copy, 5}, {use, 0}};
    EXPECT_EQ(Check(), std::vector<std::string>());
    // Removed but given another register, the copy's readers find
    // nothing there, in each of the four channels.
    reg[copy] = 6;
    EXPECT_EQ(Check().size(), 4u);
}

TEST_F(AllocationCheckerTest, APartialWriteMustFindItsPriorValueInItsOwnRegister) {
    Block* b = Body();
    IRInst* prior = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    IRInst* part = p.Partial(b, IROp::ADD_V, 1, kX, {{prior}, {prior}}, prior);
    p.Use(b, {{part}});
    reg = {{prior, 1}, {part, 1}};
    EXPECT_EQ(Check(), std::vector<std::string>());
    reg[part] = 2;
    const std::vector<std::string> problems = Check();
    // y, z and w of the prior value at the partial write, and again at
    // the export that reads them.
    ASSERT_EQ(problems.size(), 6u);
    EXPECT_NE(problems[0].find("the prior value expects"), std::string::npos);
}

TEST_F(AllocationCheckerTest, PhiRegistersMustHoldTheOperandOfEveryEdge) {
    const alloc_test::Diamond d = alloc_test::MakeDiamond(graph, p);
    reg = {{d.a, 0}, {d.left, 1}, {d.leftCopy, 2}, {d.right, 3}, {d.rightCopy, 2}, {d.phi, 2}, {d.use, 1}};
    EXPECT_EQ(Check(), std::vector<std::string>());
    // The right branch's copy lands elsewhere: the phi's register holds
    // the wrong value on that edge.
    reg[d.rightCopy] = 4;
    const std::vector<std::string> problems = Check();
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_NE(problems[0].find("the edge from B"), std::string::npos);
}

TEST_F(AllocationCheckerTest, AValueLiveAroundALoopMayNotShareARegisterWithTheBody) {
    graph_test::GraphBuilder builder(graph);
    IRInst* a = p.Inst(builder.Current(), IROp::ADD_V, 0, kXyzw, {});
    builder.Loop();
    IRInst* t = p.Inst(builder.Current(), IROp::ADD_V, 1, kXyzw, {{a}, {a}});
    p.Use(builder.Current(), {{t}});
    builder.EndLoop();
    builder.End();
    reg = {{a, 0}, {t, 1}};
    EXPECT_EQ(Check(), std::vector<std::string>());
    // In one register, the second trip reads t where a should be.
    reg[t] = 0;
    const std::vector<std::string> problems = Check();
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems[0].find("different values on different paths"), std::string::npos);
}

TEST_F(AllocationCheckerTest, RegistersOutsideTheFileAreReported) {
    Block* b = Body();
    IRInst* a = p.Inst(b, IROp::ADD_V, 0, kXyzw, {});
    p.Use(b, {{a}});
    reg = {{a, 16}};
    const std::vector<std::string> problems = Check();
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems[0].find("outside the file"), std::string::npos);
}

} // namespace
} // namespace sc
