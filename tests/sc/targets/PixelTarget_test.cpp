/*
 * Pins what PixelTarget answers to the rest of the compiler: its constructor values, feature
 * numbers, inline constants, register counts and the instructions whose channels may be remapped.
 * Each test builds its own target on the fixture's compiler, and passing true as the second
 * constructor argument gets a fetch model built along with it. The register count is worked out
 * from a public field at the time of the call, so a test may change the field and ask again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TargetTestSupport.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/targets/FeatureSets.h"
#include "sc/targets/PixelTarget.h"

namespace sc {
namespace {

using testing_support::CompilerFixture;
using testing_support::Join;
using testing_support::Range;

class TargetsPixel : public CompilerFixture {};

TEST_F(TargetsPixel, ConstructorValues) {
    PixelTarget t(compiler(), false);
    EXPECT_EQ(t.flags, 0x220080u);
    EXPECT_EQ(t.regClassParam, 1u);
    EXPECT_EQ(t.registerClassCount, 1u);
    EXPECT_EQ(t.schedulerNodeParam, 0u);
    EXPECT_EQ(t.groupLimit, 0x7fffffffu);
    EXPECT_EQ(t.boolConstCount, 0u);
    EXPECT_EQ(t.intConstCount, 0u);
    EXPECT_EQ(t.floatConstCount, 256u);
    EXPECT_EQ(t.limitA, 9u);
    EXPECT_EQ(t.limitB, 16u);
    EXPECT_EQ(t.instructionLimit, 96u);
    EXPECT_EQ(t.retryParam, 512u);
    EXPECT_EQ(t.literalRecordCapacity, 32u);
    EXPECT_EQ(t.schedulerParam, 4u);
    EXPECT_EQ(t.minOutputScale, -3);
    EXPECT_EQ(t.maxOutputScale, 3);
    EXPECT_EQ(t.GetOpTable(), OpTableB());
    EXPECT_EQ(t.GetOpTableSize(), 182u);
    EXPECT_EQ(t.machineModel, nullptr);
}

TEST_F(TargetsPixel, ModelsOnRequest) {
    PixelTarget t(compiler(), true);
    // The pixel machine model is not built yet.
    EXPECT_EQ(t.machineModel, nullptr);
    EXPECT_EQ(t.GetMachineModel(), nullptr);
    ASSERT_NE(t.fetchModel, nullptr);
    EXPECT_EQ(t.GetFetchModel(), t.fetchModel);
    EXPECT_EQ(testing_support::FetchVariantOf(t.fetchModel, compiler()), testing_support::FetchVariant::Pixel);
    // The model lives in memory from the compiler's allocator, so it is destroyed and freed by
    // hand and not with delete. t still holds the pointer afterwards and must not follow it.
    t.fetchModel->~FetchModel();
    compiler()->Free(t.fetchModel);
}

TEST_F(TargetsPixel, FeatureSetIsTheDocumentedOne) {
    const std::vector<uint32_t> expected =
        Join({Range(0, 55), {59, 60, 65, 68, 70, 71, 76, 77, 78, 111, 115, 116, 120, 121}, Range(122, 128)});
    std::vector<bool> want(kFeatureCount, false);
    for (uint32_t n : expected) want[n] = true;
    PixelTarget t(compiler(), false);
    for (uint32_t n = 0; n < kFeatureCount; ++n) EXPECT_EQ(t.HasFeature(n), want[n]) << n;
    // The array holds just the features beyond the common 0 to 55: 14 single numbers and 122 to
    // 128 make 21, out of 77 in expected.
    EXPECT_EQ(sizeof features::kPixelTarget / sizeof features::kPixelTarget[0], expected.size() - 56);
}

TEST_F(TargetsPixel, InlineConstants) {
    PixelTarget t(compiler(), false);
    struct Case {
        float in[4];
        // One selector per channel: 0 to 3 read that component and 4 reads none, so the 9.0f in
        // the first case does not prevent the match.
        uint8_t use[4];
        bool match;
        uint32_t code;
    };
    const Case cases[] = {
        {{0.5f, 0.5f, 9.0f, 0.5f}, {0, 1, 4, 3}, true, 2},  {{0.5f, 1.0f, 0.5f, 0.5f}, {0, 1, 2, 3}, false, 99},
        {{0.0f, -0.0f, 0.0f, 0.0f}, {0, 1, 2, 3}, true, 0}, // values, not bit patterns
        {{1.0f, 1.0f, 1.0f, 1.0f}, {3, 3, 3, 3}, true, 1},  {{2.0f, 2.0f, 2.0f, 2.0f}, {0, 1, 2, 3}, false, 99},
    };
    for (const Case& c : cases) {
        uint32_t v[4];
        std::memcpy(v, c.in, sizeof v);
        // Packs one selector per byte, lowest channel first: {0, 1, 4, 3} becomes 0x03040100. The
        // cast keeps the top byte's shift out of the sign bit of int.
        const uint32_t selector = c.use[0] | c.use[1] << 8 | c.use[2] << 16 | static_cast<uint32_t>(c.use[3]) << 24;
        // 99 is a marker: finding it afterwards shows that a failed match leaves code unwritten.
        uint32_t code = 99;
        EXPECT_EQ(t.MatchInlineConstant(v, &code, selector, compiler()), c.match) << c.in[0] << "," << c.in[1];
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(TargetsPixel, RegistersNamesAndScaling) {
    PixelTarget t(compiler(), false);
    EXPECT_EQ(t.GetGprCount(compiler()), 32);
    int32_t sizes[4] = {};
    t.GetRegisterClassSizes(sizes, compiler());
    EXPECT_EQ(sizes[0], 32);
    t.pixelKind = 2;
    EXPECT_EQ(t.GetGprCount(compiler()), 64);
    EXPECT_STREQ(t.GetInternalConstantName(0), "0.0, 0.0, 0.0, 0.0");
    EXPECT_STREQ(t.GetInternalConstantName(4), "Lit");
    EXPECT_EQ(t.GetInternalConstantName(5), nullptr);
    EXPECT_STREQ(t.GetInternalConstantName(21), "vertex fog factor adj");
    EXPECT_STREQ(t.GetInternalConstantName(31), "C-C");
    EXPECT_EQ(t.GetInternalConstantName(32), nullptr);
    // The factor is 2 pi, so 0.5 gives pi.
    EXPECT_FLOAT_EQ(t.ScaleTrigConstant(0.5f), 3.14159275f);
    EXPECT_EQ(t.BeginShaderType(0, compiler()), -1);
    EXPECT_EQ(t.BeginShaderType(3, compiler()), 2);
    EXPECT_FALSE(t.Capability77());
    EXPECT_FALSE(t.Capability84());
    EXPECT_TRUE(t.Capability65());
    EXPECT_FALSE(t.IsInlineConstantBits(0));
    const uint32_t record[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_TRUE(t.NeedsFetchHelper(nullptr, record));
}

TEST_F(TargetsPixel, ChannelRemapRefusedForTextureClasses) {
    BuildOpInfoTable();
    compiler()->CreateArenas();
    PixelTarget t(compiler(), false);
    // Counts the refusals so that the test cannot pass merely because no opcode has class 20, 36
    // or 37.
    uint32_t refused = 0;
    for (uint32_t op = kFirstDescribedOp; op < kIROpCount; ++op) {
        IRInst* inst = IRInst::Create(op, compiler());
        const int32_t c = inst->OpClass();
        const bool texture = c == 20 || c == 36 || c == 37;
        EXPECT_EQ(t.AllowsChannelRemap(inst), !texture) << op;
        refused += texture ? 1 : 0;
    }
    EXPECT_GT(refused, 0u);
}

} // namespace
} // namespace sc
