// IF classification: which regions are marked as mixing a texture or
// derivative value with an interpolated input (0x800), and which are not
// candidates (0x400).

#include <memory>
#include <utility>

#include "sc/opt/IfClassification.h"
#include "tests/sc/opt/OptTestSupport.h"

namespace sc {
namespace {

class IfClassificationTest : public opt_test::OptFixture {
protected:
    void SetUp() override {
        OptFixture::SetUp();
        Build();
        builder = std::make_unique<graph_test::GraphBuilder>(graph);
        body = builder->Current();
    }
    // A compare of a and b as the condition of a new if.
    IfHeaderBlock* IfOn(IRInst* a, IRInst* b) {
        IRInst* cmp = Make(IROp::IR_CMP2);
        cmp->SetOperandDef(1, a, &compiler);
        cmp->SetOperandDef(2, b, &compiler);
        cmp->srcCount = 2;
        return builder->If(cmp);
    }
    uint32_t Classify(IfHeaderBlock* h) {
        ClassifyIfHeader(h, &reach);
        return h->flags & (kBlockIfClassA | kBlockIfClassB);
    }
    std::unique_ptr<graph_test::GraphBuilder> builder;
    Block* body = nullptr;
    // Shared by every header of a test, as the shader pass shares it.
    ConditionReach reach;
};

// The condition's sources, followed through any chain of definitions.
TEST_F(IfClassificationTest, OnlyAConditionOverBothKindsOfValueIsACandidate) {
    IRInst* interp = Def(body, IROp::IR_LOAD_INTERP);
    IRInst* literal = Literal(body, 2.0f);
    IRInst* tex = Def(body, IROp::FETCHTEXTUREMAP, {literal});
    IRInst* deriv = Def(body, IROp::DSX, {literal});
    IRInst* texOfInterp = Def(body, IROp::FETCHTEXTUREMAP, {interp});
    IRInst* viaTex = Def(body, IROp::MUL_V, {Def(body, IROp::ADD_V, {tex, literal}), literal});
    struct Case {
        const char* name;
        IRInst* a;
        IRInst* b;
        uint32_t flag;
    };
    const Case cases[] = {
        {"interpolated only", interp, literal, kBlockIfClassA},
        {"texture only", tex, literal, kBlockIfClassA},
        {"neither", literal, literal, kBlockIfClassA},
        {"texture and interpolated", tex, interp, kBlockIfClassB},
        {"derivative and interpolated", interp, deriv, kBlockIfClassB},
        {"through arithmetic", viaTex, interp, kBlockIfClassB},
        // A fetch's own coordinate is an interpolated input.
        {"a fetch of an interpolant", texOfInterp, literal, kBlockIfClassB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IfHeaderBlock* h = IfOn(c.a, c.b);
        builder->EndIf();
        EXPECT_EQ(Classify(h), c.flag);
    }
}

// Single-block arms are scanned: a fetch or derivative in either makes the
// region no candidate. Arms of several blocks are not scanned.
TEST_F(IfClassificationTest, ArmsThatFetchAreNoCandidatesUnlessTheyAreNotSingleBlocks) {
    IRInst* interp = Def(body, IROp::IR_LOAD_INTERP);
    IRInst* tex = Def(body, IROp::FETCHTEXTUREMAP, {interp});
    IfHeaderBlock* thenFetches = IfOn(tex, interp);
    Def(builder->Current(), IROp::DSX, {interp});
    builder->EndIf();
    IfHeaderBlock* elseFetches = IfOn(tex, interp);
    builder->Else();
    Def(builder->Current(), IROp::FETCHTEXTUREMAP, {interp});
    builder->EndIf();
    IfHeaderBlock* nested = IfOn(tex, interp);
    Def(builder->Current(), IROp::FETCHTEXTUREMAP, {interp});
    builder->If();
    builder->EndIf();
    builder->EndIf();
    IfHeaderBlock* plainArms = IfOn(tex, interp);
    Def(builder->Current(), IROp::ADD_V, {interp, interp});
    builder->EndIf();
    builder->End();
    EXPECT_EQ(Classify(thenFetches), kBlockIfClassA);
    EXPECT_EQ(Classify(elseFetches), kBlockIfClassA);
    EXPECT_EQ(Classify(nested), kBlockIfClassB);
    EXPECT_EQ(Classify(plainArms), kBlockIfClassB);
}

// A phi that reads itself around a loop ends the walk once visited; the _S
// form and blocks of other kinds are left alone.
TEST_F(IfClassificationTest, CyclesEndAndOtherKindsStayUnmarked) {
    IRInst* interp = Def(body, IROp::IR_LOAD_INTERP);
    IRInst* tex = Def(body, IROp::FETCHTEXTUREMAP, {interp});
    IRInst* lonely = Def(body, IROp::IR_PHI_NODE, {Literal(body, 1.0f), Literal(body, 0.0f)});
    lonely->SetOperandDef(2, lonely, &compiler);
    IRInst* carried = Def(body, IROp::IR_PHI_NODE, {tex, Literal(body, 0.0f)});
    carried->SetOperandDef(2, carried, &compiler);
    IfHeaderBlock* onlyTheCycle = IfOn(lonely, lonely);
    builder->EndIf();
    IfHeaderBlock* throughTheCycle = IfOn(carried, Literal(body, 1.0f));
    builder->EndIf();
    IfHeaderBlock* sForm = builder->If(nullptr, true);
    builder->EndIf();
    builder->End();
    EXPECT_EQ(Classify(onlyTheCycle), kBlockIfClassA);
    EXPECT_EQ(Classify(throughTheCycle), kBlockIfClassB);
    EXPECT_EQ(Classify(sForm), 0u);
    ClassifyIfHeader(body, &reach);
    EXPECT_EQ(body->flags & (kBlockIfClassA | kBlockIfClassB), 0u);
}

// Two phis that read each other: one brings a fetch, the other an
// interpolated input. Whichever member a condition reads, and whichever
// member the walk met first, the condition reaches both kinds; a value
// outside the cycle that only feeds it does not.
TEST_F(IfClassificationTest, MembersOfACycleReachWhatAnyMemberReaches) {
    IRInst* interp = Def(body, IROp::IR_LOAD_INTERP);
    IRInst* literal = Literal(body, 2.0f);
    IRInst* tex = Def(body, IROp::FETCHTEXTUREMAP, {literal});
    auto cycle = [&]() {
        IRInst* a = Def(body, IROp::IR_PHI_NODE, {tex, literal});
        IRInst* b = Def(body, IROp::IR_PHI_NODE, {interp, a});
        a->SetOperandDef(2, b, &compiler);
        return std::pair<IRInst*, IRInst*>(a, b);
    };
    auto [a1, b1] = cycle();
    auto [a2, b2] = cycle();
    IRInst* afterB1 = Def(body, IROp::ADD_V, {b1, literal});
    IRInst* texOnly = Def(body, IROp::MUL_V, {tex, literal});
    IfHeaderBlock* onA1 = IfOn(a1, literal);
    builder->EndIf();
    IfHeaderBlock* onB1 = IfOn(b1, literal);
    builder->EndIf();
    IfHeaderBlock* onAfterB1 = IfOn(afterB1, literal);
    builder->EndIf();
    IfHeaderBlock* onB2 = IfOn(b2, literal);
    builder->EndIf();
    IfHeaderBlock* onA2 = IfOn(a2, literal);
    builder->EndIf();
    IfHeaderBlock* onTexOnly = IfOn(texOnly, literal);
    builder->EndIf();
    builder->End();
    EXPECT_EQ(Classify(onA1), kBlockIfClassB);
    EXPECT_EQ(Classify(onB1), kBlockIfClassB);
    EXPECT_EQ(Classify(onAfterB1), kBlockIfClassB);
    EXPECT_EQ(Classify(onB2), kBlockIfClassB);
    EXPECT_EQ(Classify(onA2), kBlockIfClassB);
    EXPECT_EQ(Classify(onTexOnly), kBlockIfClassA);
}

} // namespace
} // namespace sc
