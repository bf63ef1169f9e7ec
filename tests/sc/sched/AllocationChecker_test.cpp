// The allocation checker on hand-allocated programs: it must pass sound
// assignments and name the read that finds another value.

#include <gtest/gtest.h>

#include <algorithm>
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
constexpr uint32_t kW = 0x00010101;
constexpr uint32_t kReadW = 0x03040404;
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
    // A new program graph, for the next case of a table.
    void Rebuild() {
        graph->Destroy();
        Build();
        p = ProgramBuilder(&compiler);
        reg.clear();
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

// A loop in a loop, the shape the nested loop kernels have: a is carried
// through both headers (phis that only phis read) and leaves by the inner
// loop's break, after the body wrote its new value t, or by either header's
// own exit. One register holds the whole web, and b lives beside it.
struct NestedLoops {
    IRInst *a, *b, *outerPhi, *innerPhi, *t, *innerExit, *outerExit, *use;
};

NestedLoops MakeNestedLoops(CFG* graph, ProgramBuilder& p, bool overwriteAfterTheBreak) {
    NestedLoops n{};
    graph_test::GraphBuilder builder(graph);
    n.a = p.Inst(builder.Current(), IROp::ADD_V, 0, kXyzw, {});
    n.b = p.Inst(builder.Current(), IROp::MUL_V, 1, kXyzw, {});
    LoopHeaderBlock* outer = builder.Loop();
    LoopHeaderBlock* inner = builder.Loop();
    n.t = p.Inst(builder.Current(), IROp::ADD_V, 2, kXyzw, {{n.b}, {n.b}});
    builder.If();
    builder.Break();
    builder.EndIf();
    // A value of the body after the break, read there: with the web's
    // register, the next trip's header would find it instead of t.
    if (overwriteAfterTheBreak) p.Use(builder.Current(), {{p.Inst(builder.Current(), IROp::MUL_V, 3, kXyzw, {{n.b}})}});
    builder.EndLoop();
    builder.If();
    builder.Break();
    builder.EndIf();
    builder.EndLoop();
    Block* tail = builder.Current();
    builder.End();
    // Operands follow the predecessors: a header's entering edge, then its
    // back edge; a post-footer's break, then its header's own exit.
    n.outerPhi = p.Phi(outer, 4, {n.a, n.a});
    n.innerPhi = p.Phi(inner, 5, {n.outerPhi, n.t});
    n.innerExit = p.Phi(inner->postFooter, 6, {n.t, n.innerPhi});
    n.outerExit = p.Phi(outer->postFooter, 7, {n.innerExit, n.outerPhi});
    n.outerPhi->SetOperandDef(2, n.innerExit, graph->compiler)->type = 0;
    n.use = p.Use(tail, {{n.outerExit}, {n.b}});
    return n;
}

TEST_F(AllocationCheckerTest, AValueCarriedThroughTwoLoopHeadersStaysInItsRegister) {
    NestedLoops n = MakeNestedLoops(graph, p, false);
    reg = {{n.a, 0}, {n.outerPhi, 0}, {n.innerPhi, 0}, {n.t, 0}, {n.innerExit, 0}, {n.outerExit, 0}, {n.b, 1}};
    EXPECT_EQ(Check(), std::vector<std::string>());
}

TEST_F(AllocationCheckerTest, AValueCarriedThroughTwoLoopHeadersIsLostWhenTheBodyOverwritesIt) {
    NestedLoops n = MakeNestedLoops(graph, p, true);
    reg = {{n.a, 0}, {n.outerPhi, 0}, {n.innerPhi, 0}, {n.t, 0}, {n.innerExit, 0}, {n.outerExit, 0}, {n.b, 1}};
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next())
            if (i->Opcode() == Op(IROp::MUL_V) && i != n.b) reg[i] = 2;
    EXPECT_EQ(Check(), std::vector<std::string>());
    // In the web's register, the inner header's back edge brings the
    // overwriting value; every way out then carries different values.
    for (auto& [inst, r] : reg)
        if (r == 2) r = 0;
    const std::vector<std::string> problems = Check();
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems[0].find("%" + std::to_string(n.outerExit->Id()) + ": the edge from B"), std::string::npos)
        << problems[0];
    EXPECT_NE(problems[0].find("different values on different paths"), std::string::npos) << problems[0];
}

// A loop whose carried value starts from a constant (copied into the phi's
// register on the entering edge) or from an undefined value (nothing to
// copy). The body reads the phi.
struct ConstantOrUndefinedLoop {
    IRInst *start, *entryCopy, *other, *phi, *next, *use;
};

ConstantOrUndefinedLoop MakeConstantOrUndefinedLoop(CFG* graph, ProgramBuilder& p, bool undefined, bool copy) {
    ConstantOrUndefinedLoop l{};
    graph_test::GraphBuilder builder(graph);
    if (undefined) {
        l.start = IRInst::Create(IROp::IR_UNDEFINED, graph->compiler);
        l.start->dstCount = 1;
        l.start->ops[0].type = 0;
        l.start->ops[0].number = 9;
        builder.Current()->AppendInst(l.start);
    } else {
        l.start = p.Literal(1.5f);
    }
    // Something else lives in the phi's register until the loop starts.
    l.other = p.Inst(builder.Current(), IROp::ADD_V, 1, kXyzw, {});
    p.Use(builder.Current(), {{l.other}});
    if (copy) l.entryCopy = p.Mov(builder.Current(), 0, l.start);
    LoopHeaderBlock* header = builder.Loop();
    IRInst* phi = nullptr;
    l.next = p.Inst(builder.Current(), IROp::ADD_V, 2, kXyzw, {});
    l.use = p.Use(builder.Current(), {{l.next}});
    builder.If();
    builder.Break();
    builder.EndIf();
    builder.EndLoop();
    builder.End();
    phi = p.Phi(header, 0, {copy ? l.entryCopy : l.start, l.next});
    l.next->SetOperandDef(1, phi, graph->compiler)->type = 0;
    l.next->srcCount = 1;
    l.phi = phi;
    return l;
}

TEST_F(AllocationCheckerTest, APhiOperandMustBeInTheRegisterAtItsEdgeUnlessItIsUndefined) {
    struct Case {
        const char* what;
        bool undefined, copy, sound;
    };
    const Case cases[] = {
        {"a constant copied in on the entering edge", false, true, true},
        {"a constant never copied in: the first trip reads the other value", false, false, false},
        {"an undefined start: the first trip may read anything", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rebuild();
        const ConstantOrUndefinedLoop l = MakeConstantOrUndefinedLoop(graph, p, c.undefined, c.copy);
        reg = {{l.other, 0}, {l.phi, 0}, {l.next, 0}};
        if (l.entryCopy != nullptr) reg[l.entryCopy] = 0;
        const std::vector<std::string> problems = Check();
        if (c.sound) {
            EXPECT_EQ(problems, std::vector<std::string>());
        } else {
            ASSERT_FALSE(problems.empty());
            EXPECT_NE(problems[0].find("the edge from B"), std::string::npos) << problems[0];
            EXPECT_NE(problems[0].find("which holds %" + std::to_string(l.other->Id())), std::string::npos)
                << problems[0];
        }
    }
}

// A loop flag: the header phi carries a value of which the body's partial
// write keeps x to z, but only its own w is read. The kept channels may
// share their register channel with anything, until something reads them.
TEST_F(AllocationCheckerTest, KeptChannelsNothingReadsMayBeOverwritten) {
    for (bool readKept : {false, true}) {
        SCOPED_TRACE(readKept ? "x is read after the write" : "only w is read");
        Rebuild();
        graph_test::GraphBuilder builder(graph);
        IRInst* start = p.Inst(builder.Current(), IROp::ADD_V, 0, kXyzw, {});
        LoopHeaderBlock* header = builder.Loop();
        IRInst* x = p.Inst(builder.Current(), IROp::MUL_V, 1, kX, {});
        p.Use(builder.Current(), {{x, kReadX}});
        IRInst* flag = p.Inst(builder.Current(), IROp::ADD_V, 2, kW, {});
        IRInst* reader = p.Use(builder.Current(), {{flag, readKept ? kReadX : kReadW}});
        builder.If();
        builder.Break();
        builder.EndIf();
        builder.EndLoop();
        builder.End();
        IRInst* phi = p.Phi(header, 3, {start, flag});
        flag->SetPriorValueParm(phi, false, &compiler);
        reg = {{start, 0}, {phi, 0}, {flag, 0}, {x, 0}};
        const std::vector<std::string> problems = Check();
        if (!readKept) {
            EXPECT_EQ(problems, std::vector<std::string>());
        } else {
            const std::string want = "%" + std::to_string(reader->Id()) + ": source 1 expects %" +
                                     std::to_string(start->Id()) + ".x in R0.x, which holds %" +
                                     std::to_string(x->Id()) + ".x";
            EXPECT_NE(std::find(problems.begin(), problems.end(), want), problems.end()) << want;
        }
    }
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
