// The optimiser driver: which steps run under which options, on a target
// that records its hooks.

#include "sc/opt/OptimizeShader.h"
#include "tests/sc/opt/OptTestSupport.h"

namespace sc {
namespace {

struct RecordingTarget : graph_test::GraphTarget {
    void RunIfConversion(CFGBase*, Compiler*) override { calls.push_back("RunIfConversion"); }
};

class OptimizeShaderTest : public opt_test::OptFixture {
protected:
    void SetUp() override {
        OptFixture::SetUp();
        recording.features.clear();
        compiler.ClearOption(24);
        compiler.ClearOption(28);
        compiler.target = &recording;
        Build();
        graph->flags |= kGraphSSAForm | kGraphSSA | kGraphUseLists;
        graph_test::GraphBuilder b(graph);
        // A join phi of one value, a dead instruction, and an output.
        IfHeaderBlock* h = b.If();
        b.Else();
        IfFooterBlock* f = b.EndIf();
        Block* init = graph->entry->GetSucc(0);
        IRInst* v = Def(init, IROp::MOV_V, {});
        phi = Def(f, IROp::IR_PHI_NODE, {});
        phi->srcCount = 2;
        phi->SetParm(1, v, true, &compiler);
        phi->SetParm(2, v, true, &compiler);
        IRInst* out = Output(b.Current(), nullptr);
        out->SetParm(1, phi, true, &compiler);
        dead = Def(b.Current(), IROp::MOV_V, {});
        b.End();
        header = h;
        recording.calls.clear();
    }
    void TearDown() override {
        compiler.target = &target;
        OptFixture::TearDown();
    }
    void EnableHere(uint32_t n) {
        compiler.SetOption(n);
        recording.features.insert(n);
    }
    RecordingTarget recording;
    IRInst* phi = nullptr;
    IRInst* dead = nullptr;
    IfHeaderBlock* header = nullptr;
};

TEST_F(OptimizeShaderTest, PhiSimplificationAndIfClassificationRunUnderTheirOptions) {
    struct Case {
        bool ssaBlock, phis, simplified;
    };
    for (const Case& c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        TearDown();
        SetUp();
        if (c.ssaBlock) EnableHere(24);
        if (c.phis) EnableHere(28);
        OptimizeShader(graph);
        EXPECT_EQ(!InBlock(phi), c.simplified) << c.ssaBlock << c.phis;
        // The if is classified in the SSA-level block only.
        EXPECT_EQ((header->flags & kBlockIfClassA) != 0, c.ssaBlock);
        // Always: the loop hook, use lists off, a final dead-code removal.
        EXPECT_EQ(recording.calls, (std::vector<std::string>{"RunIfConversion"}));
        EXPECT_EQ(graph->flags & kGraphUseLists, 0u);
        EXPECT_FALSE(InBlock(dead));
        EXPECT_EQ(graph->optCounters.deadCodeCalls, 1);
    }
}

} // namespace
} // namespace sc
