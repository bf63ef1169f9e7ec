// Program encoding of the unified targets: the words of the shader
// information block each program kind gets from what emission and the
// shader set-up left in the target and the graph.

#include <gtest/gtest.h>

#include "sc/core/FatalError.h"
#include "sc/core/IRInst.h"
#include "sc/core/ShaderInfo.h"
#include "sc/graph/CFG.h"
#include "sc/targets/UnifiedTarget.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc {
namespace {

namespace p = pixel_siw;
namespace c = compute_siw;

class UnifiedEncodingTest : public translation_test::TranslationTest {
protected:
    explicit UnifiedEncodingTest(uint32_t kind = 5) { OnKind(kind); }
    void Prepare(uint32_t kindFlag, ShaderInfoKind blockKind) {
        UseTargetInfo(testing_support::TargetInfoBuilder().Word(296, 120).Word(297, 4).Build());
        ASSERT_NE(EmptyGraph(kindFlag), nullptr);
        target = static_cast<UnifiedTarget*>(compiler()->target);
        block = std::make_unique<ShaderInfo>(blockKind);
        for (ShaderInfo*& slot : iface_.outputs) slot = block.get();
        compiler()->sc = &iface_;
    }
    void TearDown() override {
        compiler()->sc = nullptr;
        TranslationTest::TearDown();
    }
    // A colour export to render target rt, recorded with the target.
    IRInst* ColourExport(uint32_t rt) {
        IRInst* e = IRInst::Create(IROp::EXPORT_V, compiler());
        e->ops[0].type = 10;
        e->ops[0].number = static_cast<int32_t>(rt);
        e->SetAreaWord(5, rt);
        target->RecordColorExport(e);
        return e;
    }
    void Encode() {
        target->FinishShader(compiler());
        target->EncodeProgram(block.get(), compiler());
    }
    UnifiedTarget* target = nullptr;
    std::unique_ptr<ShaderInfo> block;
};

TEST_F(UnifiedEncodingTest, FirstGenerationMasksFollowTheRenderTargets) {
    Prepare(kGraphKindPixel, ShaderInfoKind::Pixel);
    ColourExport(0);
    ColourExport(2);
    target->CompactColorExports(); // keeps the slots on the first generation
    Encode();
    EXPECT_EQ(block->Word(p::CbShaderMask), 0x0F0Fu);
    EXPECT_EQ(block->Word(p::CbShaderControl), 0b101u);
    EXPECT_EQ(block->Word(p::PgmExportsPs) & 0x1F, 4u);
}

class SecondGenerationEncodingTest : public UnifiedEncodingTest {
protected:
    SecondGenerationEncodingTest() : UnifiedEncodingTest(8) {}
};

TEST_F(SecondGenerationEncodingTest, CompactedExportsGiveTheLowNibbles) {
    Prepare(kGraphKindPixel, ShaderInfoKind::Pixel);
    ColourExport(0);
    ColourExport(2);
    target->CompactColorExports();
    Encode();
    EXPECT_EQ(block->Word(p::CbShaderMask), 0xFFu);
    EXPECT_EQ(block->Word(p::CbShaderControl), 0b11u);
}

TEST_F(UnifiedEncodingTest, ExportModeCountsColoursTwiceAndDepthOnce) {
    Prepare(kGraphKindPixel, ShaderInfoKind::Pixel);
    ColourExport(0);
    ColourExport(1);
    graph->depthExport = IRInst::Create(IROp::EXPORT_V, compiler());
    target->lastInterpolant = 2;
    Encode();
    EXPECT_EQ(block->Word(p::PgmExportsPs) & 0x1F, 5u);
    EXPECT_EQ(block->Word(p::SpiPsInControl0) & 0x3F, 3u); // interpolants
    EXPECT_EQ(block->Word(p::DbShaderControl), 0x11u);     // depth, and bits 4-5 = 1
}

TEST_F(UnifiedEncodingTest, SizesSectionEndsRegistersAndStack) {
    Prepare(kGraphKindPixel, ShaderInfoKind::Pixel);
    struct Case {
        uint32_t stack, stackByte;
    };
    for (const Case& s : {Case{0, 0}, Case{3, 2}, Case{4, 2}, Case{8, 3}}) {
        target->SetCodeSectionEnds(0, 24, 336, 416);
        target->SetStackSize(s.stack);
        graph->ClaimRegister(5); // general registers 0-5 in use
        Encode();
        EXPECT_EQ(block->Word(siw::CodeLen), 416u);
        EXPECT_EQ(block->Word(p::EndCf), 3u);
        EXPECT_EQ(block->Word(p::EndAlu), 42u);
        EXPECT_EQ(block->Word(p::EndFetch), 52u);
        EXPECT_EQ(block->Word(p::PgmResources) & 0xFF, 6u) << s.stack;
        EXPECT_EQ(block->Word(p::PgmResources) >> 8 & 0xFF, s.stackByte) << s.stack;
    }
}

TEST_F(UnifiedEncodingTest, PixelStagingReachesTheInputControlWordsAndIsCleared) {
    Prepare(kGraphKindPixel, ShaderInfoKind::Pixel);
    target->pixelInputControl[0] = 1; // position enable
    target->pixelInputControl[3] = 7; // position register
    target->pixelInputControl[2] = 1; // provide Z
    target->pixelInputControl[6] = 1; // front face
    target->pixelInputControl[7] = 9;
    target->pixelInputControl[8] = 2;
    target->SetKillFlag();
    Encode();
    EXPECT_EQ(block->Word(p::SpiPsInControl0) & 0x7F00, (1u << 8) | (7u << 10));
    EXPECT_EQ(block->Word(p::SpiPsInControl1), (1u << 8) | (2u << 9) | (9u << 12));
    EXPECT_EQ(block->Word(p::SpiInputZ), 1u);
    EXPECT_NE(block->Word(p::DbShaderControl) & (1u << 6), 0u);
    for (uint32_t w = 0; w < 11; ++w) EXPECT_EQ(target->pixelInputControl[w], 0u) << w;
    EXPECT_EQ(target->pixelInputControl[UnifiedTarget::kShaderKillsWord], 0u);
}

// Each fetch-input record lands in the entry of its IL input number: v3
// read before v0, v1 and v2 unread. The unread ones keep the entry the
// library made (kind 0, their number, no register).
TEST_F(UnifiedEncodingTest, VertexInputEntriesStandAtTheirILNumbers) {
    Prepare(kGraphKindVertex, ShaderInfoKind::Vertex);
    namespace v = vertex_siw;
    for (uint32_t i = 0; i < v::InputCapacity; ++i) block->SetWord(v::Inputs + 2 * i, (i << 8) | 0xFFFF0000u);
    target->AddFetchInputRecord(0, 3, 1, 0x03020100u, compiler());
    target->AddFetchInputRecord(0, 0, 2, 0x01010100u, compiler()); // x only
    Encode();
    EXPECT_EQ(block->Word(v::InputCount), 4u);
    // kind, index, register, component value; then the fetch word.
    EXPECT_EQ(block->Word(v::Inputs + 2 * 3), 0x01010300u);
    EXPECT_EQ(block->Word(v::Inputs + 2 * 3 + 1), 3u);
    EXPECT_EQ(block->Word(v::Inputs), 0x02020000u);
    EXPECT_EQ(block->Word(v::Inputs + 1), 0u);
    EXPECT_EQ(block->Word(v::Inputs + 2 * 1), 0xFFFF0100u);
    EXPECT_EQ(block->Word(v::Inputs + 2 * 2), 0xFFFF0200u);
    EXPECT_EQ(block->Word(v::Inputs + 2 * 4), 0xFFFF0400u);
}

TEST_F(UnifiedEncodingTest, ComputeSharedRegistersAndTheEmptyGroup) {
    Prepare(kGraphKindCompute, ShaderInfoKind::Compute);
    graph->threadsPerGroup = 100; // two wavefronts
    graph->wavesPerGroup = 8;
    graph->sharedTempCount = 3;
    graph->groupDataPerThread = 4;
    Encode();
    EXPECT_EQ(block->Word(c::NumSharedGprUser), 3u);
    EXPECT_EQ(block->Word(c::NumSharedGprTotal), 3u + 8u / 2u);
    EXPECT_EQ(block->Word(c::NumThreadPerGroup), 100u);
    EXPECT_EQ(block->Word(c::NumWavefrontPerSIMD), 8u);
    EXPECT_EQ(block->Word(c::IsMaxNumWavePerSIMD), 1u);
    // No threads but shared memory: no wavefront to divide by.
    graph->threadsPerGroup = 0;
    EXPECT_EQ(FatalCodeOf([&] { target->EncodeProgram(block.get(), compiler()); }), kErrorBadIL);
    // No barrier and no shared memory: the group size is not used.
    graph->groupDataPerThread = 0;
    EXPECT_EQ(FatalCodeOf([&] { target->EncodeProgram(block.get(), compiler()); }), 0u);
    EXPECT_EQ(block->Word(c::NumSharedGprTotal), 3u);
    EXPECT_EQ(block->Word(c::IsMaxNumWavePerSIMD), 0u);
}

} // namespace
} // namespace sc
