// The pipeline through the compile entry of a real SOL2 core: the order of
// its steps over a program list, the use lists around the optimiser, and
// the retry of an attempt that fails (the retry switches kept, the output
// block cleared of what the failed attempt wrote).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/ILProgram.h"
#include "sc/core/IRInst.h"
#include "sc/core/SCInterface.h"
#include "sc/core/ShaderInfo.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/pipeline/CompilePipeline.h"
#include "src/cl/lib/CompileContext.h"
#include "src/cl/lib/Options.h"
#include "src/cl/lib/ProgramInfo.h"
#include "tests/sc/il/TranslateIL.h"

namespace sc {
namespace {

struct Seen {
    PipelineStep step;
    uint32_t program;
    uint32_t attempt;
};

class PipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCompilePipeline(nullptr);
        uint32_t family = 0, revision = 0;
        ASSERT_TRUE(tevcl::MachineToChipFamily(12, &family, &revision));
        tevcl::InitCompileContext(context);
        ASSERT_NE(tevcl::InitializeCompiler(context, family, revision, nullptr), nullptr);
    }
    void TearDown() override {
        SetPipelineObserverForTests(nullptr, nullptr);
        tevcl::ReleaseCompileContext(context);
        SetCompilePipeline(nullptr);
        EXPECT_EQ(tevcl::ClientAllocationsLive(), 0);
    }
    uint32_t Compile(const std::string& text, tevcl::ImageProgramType type, PipelineObserver observer) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(tevcl::il::test_support::TranslateILBytes(text, &bytes), 1) << text;
        tokens.assign(bytes.size() / 4, 0);
        std::memcpy(tokens.data(), bytes.data(), tokens.size() * 4);
        context.input.ilProgram = tokens.data();
        context.input.ilSize = static_cast<uint32_t>(tokens.size() * 4);
        tevcl::FreeShaderInfo(context);
        context.shaderInfo = tevcl::AllocShaderInfo(256, type, 0, false, nullptr, 0);
        SetPipelineObserverForTests(observer, this);
        return SCCompile(context.sc, &context.input, context.shaderInfo.get());
    }
    static PipelineTest* Of(void* user) { return static_cast<PipelineTest*>(user); }

public:
    tevcl::CompileContext context;
    std::vector<uint32_t> tokens;
    std::vector<Seen> seen;
};

const char* const kCompute = "il_cs_2_0\nmov r0, r1\nend\n";

TEST_F(PipelineTest, EveryStepInOrderOneProgramAfterTheOtherTheLastFirst) {
    // The compile entry hands the pipeline one program; this list holds the
    // same stream twice.
    context.sc->compiler->compileShader = [](Compiler* c, const ILProgram* programs, void*) {
        ILProgram two(c, programs->streams[0].tokens, programs->streams[0].count * 4);
        two.programCount = 2;
        two.streams[1] = two.streams[0];
        c->CompileShader(&two);
    };
    const uint32_t result =
        Compile(kCompute, tevcl::ImageProgramType::Compute, [](Compiler* c, PipelineStep s, uint32_t i, void* u) {
            Of(u)->seen.push_back({s, i, c->retry.attempts});
        });
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(seen.size(), 2 * kPipelineSteps);
    for (uint32_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].program, k < kPipelineSteps ? 1u : 0u) << k;
        EXPECT_EQ(static_cast<uint32_t>(seen[k].step), k % kPipelineSteps + 1) << k;
    }
}

struct UseListProbe {
    bool listsAtDeadCode = false;
    bool flagAtDeadCode = false;
    bool anyListAfter = true;
    bool flagAfter = true;
    int32_t deadCodeBefore = -1;
    int32_t deadCodeAfter = -1;
    bool optionOff = false;
};
UseListProbe gProbe;

bool AnyUseList(CFG* graph) {
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next())
            if (i->useList != nullptr) return true;
    return false;
}

void ProbeUseLists(Compiler* c, PipelineStep s, uint32_t, void*) {
    CFG* graph = CFG::Of(c);
    if (s == PipelineStep::RemoveDeadCode) {
        gProbe.flagAtDeadCode = (graph->flags & kGraphUseLists) != 0;
        gProbe.listsAtDeadCode = AnyUseList(graph);
    } else if (s == PipelineStep::OptimizeShader) {
        if (gProbe.optionOff) c->ClearOption(33);
        gProbe.deadCodeBefore = graph->optCounters.deadCodeCalls;
    } else if (s == PipelineStep::AnalyzeGeometryEmits) {
        gProbe.deadCodeAfter = graph->optCounters.deadCodeCalls;
        gProbe.flagAfter = (graph->flags & kGraphUseLists) != 0;
        gProbe.anyListAfter = AnyUseList(graph);
    }
}

TEST_F(PipelineTest, UseListsForTheOptimiserAndNoneAfterIt) {
    const char* const text = "il_cs_2_0\nadd r0, r1, r1\nmul r2, r0, r0\nend\n";
    for (bool off : {false, true}) {
        gProbe = UseListProbe{};
        gProbe.optionOff = off;
        EXPECT_EQ(Compile(text, tevcl::ImageProgramType::Compute, ProbeUseLists), 0u);
        EXPECT_TRUE(gProbe.flagAtDeadCode);
        EXPECT_TRUE(gProbe.listsAtDeadCode);
        // Option 33 off: the optimiser (whose last step removes dead code)
        // does not run, and the lists go before the geometry-emit analysis.
        EXPECT_EQ(gProbe.deadCodeAfter - gProbe.deadCodeBefore, off ? 0 : 1) << off;
        EXPECT_FALSE(gProbe.flagAfter) << off;
        EXPECT_FALSE(gProbe.anyListAfter) << off;
    }
}

struct RetryProbe {
    std::vector<std::pair<int, int>> switchesAtBeginShader; // (A, B) per attempt
    std::vector<uint32_t> recordsAtStart, usageAtStart, codeAtStart;
};
RetryProbe gRetry;

void FailFirstAttemptWithThree(Compiler* c, PipelineStep s, uint32_t, void*) {
    ShaderInfo* out = c->outputs[0];
    if (s == PipelineStep::ResetProgramState) {
        gRetry.recordsAtStart.push_back(out->InternalCount(ConstList::Float));
        gRetry.usageAtStart.push_back(out->Word(siw::FloatConstUsed) | out->Word(siw::TexResourceUsage));
        gRetry.codeAtStart.push_back(out->Word(siw::CodeLen));
        // The first attempt's set-up must put the switches to their start.
        if (c->retry.attempts == 0) c->retry.A = 1;
    }
    if (s == PipelineStep::BeginShader) {
        gRetry.switchesAtBeginShader.emplace_back(c->retry.A, c->retry.B);
        if (c->retry.attempts == 0) {
            // A failed attempt that had already written constants, usage and code.
            InternalConstRecord r;
            r.index = 3;
            out->AddInternalRecord(ConstList::Float, r);
            c->MarkFloatConstUsed(5);
            out->SetWord(siw::TexResourceUsage, 1);
            void* code = nullptr;
            c->sc->allocTo(8, &code);
            out->replacedCodeArea = code;
            out->code = static_cast<const uint8_t*>(code);
            out->SetWord(siw::CodeLen, 8);
            c->retry.B = 1;
            c->Error(3);
        }
    }
}

TEST_F(PipelineTest, AFailedAttemptIsRetriedWithItsSwitchesOnACleanBlock) {
    gRetry = RetryProbe{};
    EXPECT_EQ(Compile(kCompute, tevcl::ImageProgramType::Compute, FailFirstAttemptWithThree), 0u);
    // Attempt 1 ran with A on and B off: the switches of the retry rule, not
    // those of a second set-up.
    ASSERT_EQ(gRetry.switchesAtBeginShader.size(), 2u);
    EXPECT_EQ(gRetry.switchesAtBeginShader[0], (std::pair<int, int>{0, 0}));
    EXPECT_EQ(gRetry.switchesAtBeginShader[1], (std::pair<int, int>{1, 0}));
    ASSERT_EQ(gRetry.recordsAtStart.size(), 2u);
    EXPECT_EQ(gRetry.recordsAtStart[1], 0u);
    EXPECT_EQ(gRetry.usageAtStart[1], 0u);
    EXPECT_EQ(gRetry.codeAtStart[1], 0u);
    // The image gets the second attempt's code, and only it.
    const ShaderInfo& out = *context.shaderInfo;
    EXPECT_EQ(out.InternalCount(ConstList::Float), 0u);
    EXPECT_EQ(out.Word(siw::FloatConstUsed), 0u);
    EXPECT_NE(out.code, nullptr);
    EXPECT_EQ(out.Word(siw::CodeLen), 8u); // one CF word: NOP with END_OF_PROGRAM
}

} // namespace
} // namespace sc
