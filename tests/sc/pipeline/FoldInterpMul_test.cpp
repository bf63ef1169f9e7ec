// Option 21's rebinding of the readers of an interpolant times a constant:
// only readers that see exactly the interpolant's value are rebound, and
// the program computes the same before and after, on the reference
// evaluator.

#include <gtest/gtest.h>

#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/pipeline/CompilePipeline.h"
#include "tests/sc/eval/IREvaluator.h"
#include "tests/sc/opt/OptTestSupport.h"

namespace sc {
namespace {

using eval::Value;

// Names the interpolant in two places that must agree: area word 4 of the load, and the key under
// which Evaluate supplies the input.
constexpr uint32_t kInterpType = 1;

// Each test starts from a pixel graph in SSA form, ENTRY to body to EXIT, with the interpolant
// load as the first instruction of body. A test appends multiplies and their readers behind it,
// runs the pass, and checks which definition each reader's source is bound to.
class FoldInterpMulTest : public opt_test::OptFixture {
protected:
    void SetUp() override {
        OptFixture::SetUp();
        Build(kGraphKindPixel);
        graph->flags |= kGraphSSA;
        body = Block::Make<Block>(&compiler);
        graph->InsertBlockAfter(graph->entry, body);
        Block::AddEdge(graph->entry, body);
        Block::AddEdge(body, graph->exit);
        interp = Make(IROp::IR_LOAD_INTERP);
        interp->dstCount = 1;
        interp->ops[0].number = static_cast<int32_t>(interp->Id());
        interp->SetDestSwizzleWord(opt_test::kMaskAllChannels);
        interp->SetAreaWord(4, kInterpType);
        // Words 4 and 5 are the pair (kInterpType, 0) that SetPixelInput is given in Evaluate.
        // Change them together, or the load no longer matches the value supplied.
        interp->SetAreaWord(5, 0);
        body->AppendInst(interp);
    }
    // By default the interpolant is source 1 and the constant source 2. The tests that negate or
    // swizzle one factor by its index rely on this order.
    IRInst* Multiply(IRInst* constant, bool interpFirst = true) {
        return interpFirst ? Def(body, IROp::MUL_V, {interp, constant}) : Def(body, IROp::MUL_V, {constant, interp});
    }
    // The results of the readers on an interpolant whose channels differ.
    std::vector<Value> Evaluate(const std::vector<IRInst*>& readers) {
        // A new evaluator for each call, so the run after the pass cannot pick up results from the
        // run before it.
        eval::IREvaluator e(&compiler);
        e.SetPixelInput(kInterpType, 0, Value::Floats(0.25f, -3.0f, 7.5f, 100.0f));
        EXPECT_TRUE(e.ExecuteBlock(body)) << e.ErrorText();
        std::vector<Value> out;
        for (IRInst* r : readers) out.push_back(e.Result(r));
        return out;
    }
    // The size check returns from this helper on a mismatch, before the loop could index past the
    // end of b.
    void ExpectSameValues(const std::vector<Value>& a, const std::vector<Value>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].Text(), b[i].Text()) << "reader " << i;
    }
    Block* body = nullptr;
    IRInst* interp = nullptr;
};

TEST_F(FoldInterpMulTest, ReadersOfATimesOneReadTheInterpolant) {
    IRInst* one = opt_test::OptFixture::Literal(body, 1.0f);
    IRInst* mul = Multiply(one);
    IRInst* mulSwapped = Multiply(one, false);
    IRInst* a = Def(body, IROp::ADD_V, {mul, mulSwapped});
    // Evaluated before the pass because the pass rebinds the readers in place; afterwards the
    // original program is gone.
    const std::vector<Value> before = Evaluate({a});
    PassFoldInterpMul(graph);
    EXPECT_EQ(a->GetParm(1), interp);
    // Both sources change because they read two different multiplies, one for each operand order.
    EXPECT_EQ(a->GetParm(2), interp);
    // The multiplies stay for dead-code removal.
    EXPECT_TRUE(InBlock(mul));
    ExpectSameValues(before, Evaluate({a}));
}

TEST_F(FoldInterpMulTest, ReadersThatWouldLoseAFactorOrAClampKeepTheirSource) {
    IRInst* two = opt_test::OptFixture::Literal(body, 2.0f);
    IRInst* one = opt_test::OptFixture::Literal(body, 1.0f);
    IRInst* byTwo = Multiply(two);
    IRInst* clamped = Multiply(one);
    clamped->clamp = 1;
    IRInst* scaled = Multiply(one);
    scaled->outputScale = 1;
    IRInst* negated = Multiply(one);
    // Source 2 is the constant, so the product is the interpolant times -1: 0.25 would become
    // -0.25.
    negated->SetNeg(2, true);
    // The last two sources have no multiply at all: a move of the interpolant that clamps or
    // scales its result must also stay in the chain.
    IRInst* clampedMove = Def(body, IROp::MOV_V, {interp});
    clampedMove->clamp = 1;
    IRInst* scaledMove = Def(body, IROp::MOV_V, {interp});
    scaledMove->outputScale = -1;
    std::vector<IRInst*> readers;
    std::vector<IRInst*> sources = {byTwo, clamped, scaled, negated, clampedMove, scaledMove};
    // Reader i reads sources[i] as its source 1; the check after the pass depends on the two lists
    // staying parallel.
    for (IRInst* s : sources) readers.push_back(Def(body, IROp::MOV_V, {s}));
    const std::vector<Value> before = Evaluate(readers);
    PassFoldInterpMul(graph);
    for (size_t i = 0; i < readers.size(); ++i) EXPECT_EQ(readers[i]->GetParm(1), sources[i]) << "reader " << i;
    ExpectSameValues(before, Evaluate(readers));
}

TEST_F(FoldInterpMulTest, EachReadChannelMustSeeItsOwnInterpolantChannelTimesOne) {
    // (1, 2, 1, 1): x, z and w are the interpolant, y is twice it.
    IRInst* mixed = opt_test::OptFixture::Literal(body, 1.0f, 2.0f, 1.0f, 1.0f);
    IRInst* mul = Multiply(mixed);
    IRInst* readsXzw = Def(body, IROp::MOV_V, {mul});
    readsXzw->SetSwizzleWord(1, 0x03020000); // x, x, z, w
    IRInst* readsY = Def(body, IROp::MOV_V, {mul});
    // Every channel reads y, where the factor is 2: -3 becomes -6, and a rebound reader would see
    // -3.
    readsY->SetSwizzleWord(1, 0x01010101);
    // A multiply of a swizzled interpolant: channel x holds the interpolant's y.
    IRInst* one = opt_test::OptFixture::Literal(body, 1.0f);
    IRInst* swizzled = Multiply(one);
    // The lowest byte selects for channel x, so x and y are swapped: the product is (-3, 0.25,
    // 7.5, 100). All factors are one, yet a reader bound to the interpolant would get 0.25 in x.
    swizzled->SetSwizzleWord(1, 0x03020001);
    IRInst* readsSwizzled = Def(body, IROp::MOV_V, {swizzled});
    const std::vector<IRInst*> readers = {readsXzw, readsY, readsSwizzled};
    const std::vector<Value> before = Evaluate(readers);
    PassFoldInterpMul(graph);
    EXPECT_EQ(readsXzw->GetParm(1), interp);
    EXPECT_EQ(readsY->GetParm(1), mul);
    EXPECT_EQ(readsSwizzled->GetParm(1), swizzled);
    ExpectSameValues(before, Evaluate(readers));
}

TEST_F(FoldInterpMulTest, AChannelTheMultiplyDoesNotWriteIsNotTheInterpolant) {
    IRInst* one = opt_test::OptFixture::Literal(body, 1.0f);
    IRInst* five = opt_test::OptFixture::Literal(body, 5.0f);
    IRInst* partial = Multiply(one);
    partial->SetDestSwizzleWord(0x01000000); // w keeps the prior value
    // The prior value supplies w, so the result there is 5 and not the interpolant's 100.
    partial->SetPriorValueParm(five, false, &compiler);
    IRInst* readsW = Def(body, IROp::MOV_V, {partial});
    readsW->SetSwizzleWord(1, 0x03030303);
    IRInst* readsX = Def(body, IROp::MOV_V, {partial});
    // Reads a channel that the multiply does write, so the partial write does not stop this reader
    // from being rebound.
    readsX->SetSwizzleWord(1, 0x00000000);
    PassFoldInterpMul(graph);
    EXPECT_EQ(readsW->GetParm(1), partial);
    EXPECT_EQ(readsX->GetParm(1), interp);
}

TEST_F(FoldInterpMulTest, OnlyTheFirstSourceReadingTheMultiplyAndOnlyPixelPrograms) {
    IRInst* one = opt_test::OptFixture::Literal(body, 1.0f);
    IRInst* mul = Multiply(one);
    IRInst* both = Def(body, IROp::ADD_V, {mul, mul});
    // A prior value takes the channels its reader leaves alone; it is not rebound.
    IRInst* partialWrite = Def(body, IROp::MOV_V, {interp});
    // Writes x alone; y, z and w come from the prior value, which is the multiply.
    partialWrite->SetDestSwizzleWord(0x01010100);
    partialWrite->SetPriorValueParm(mul, false, &compiler);
    PassFoldInterpMul(graph);
    EXPECT_EQ(both->GetParm(1), interp);
    // The source left behind still holds the same value, so the sum does not change.
    EXPECT_EQ(both->GetParm(2), mul);
    // The prior value sits behind the move's one ordinary source, hence index 2.
    EXPECT_EQ(partialWrite->GetParm(2), mul);

    // A new reader is needed because the first source of the earlier one is already rebound. The
    // multiply is the same one that qualified above, so the graph's kind is what makes the
    // difference here.
    IRInst* again = Def(body, IROp::MOV_V, {mul});
    graph->flags = (graph->flags & ~kGraphKindPixel) | kGraphKindVertex;
    PassFoldInterpMul(graph);
    EXPECT_EQ(again->GetParm(1), mul);
}

} // namespace
} // namespace sc
