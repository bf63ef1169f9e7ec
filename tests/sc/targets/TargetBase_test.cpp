/*
 * Checks the answers and bookkeeping that the base Target gives its subclasses, mostly through
 * BareTarget, which adds as little as possible. Constant slots follow one path: BeginShader copies
 * the maps of free slots out of the compile context, MapConstRegister hands slots out by moving a
 * cursor, and ReserveConstantSlot takes slots out of the maps. The usage writers go the other way
 * and set bits and counters in the ShaderInfo block that UseOutputBlock attaches. Calls that must
 * fail are wrapped in FatalCodeOf, which returns the fatal error code.
 */
#include <gtest/gtest.h>

#include "TargetTestSupport.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/ShaderInfo.h"
#include "sc/targets/PixelTarget.h"

namespace sc {
namespace {

using testing_support::CompileContextBuilder;
using testing_support::CompilerFixture;

// The base target with the operations every chip must supply answered
// trivially, so the base answers can be seen.
class BareTarget : public test::StubChipOperations<Target> {
public:
    explicit BareTarget(Compiler* c) : StubChipOperations(c) {}
    uint32_t GetOpTableSize() const override { return kSplitOpTableRows; }
    const OpTableRow* GetOpTable() const override { return OpTableA(); }
};

class TargetsBase : public CompilerFixture {};

TEST_F(TargetsBase, ConstructorValuesAndBaseAnswers) {
    BareTarget t(compiler());
    EXPECT_EQ(t.flags, 0u);
    EXPECT_EQ(t.regClassParam, 1u);
    EXPECT_EQ(t.registerClassCount, 1u);
    EXPECT_EQ(t.retryParam, 512u);
    EXPECT_EQ(t.RetryParam(), 512u);
    EXPECT_EQ(t.instructionLimit, 0u);
    EXPECT_EQ(t.floatConstCount, 0u);
    EXPECT_EQ(t.machineModel, nullptr);
    EXPECT_EQ(t.fetchModel, nullptr);
    EXPECT_EQ(t.floatSlotCursor, 0);
    int32_t out = 0;
    EXPECT_EQ(t.GetTargetInfoWord18(&out, compiler()), -1);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(t.GetTargetInfoWord19(compiler()), -1);
    // Starts with bits set to show that the mask is written and not or-ed: 7 or-ed with the result
    // would give 0x00010107.
    uint32_t mask = 7;
    t.GetFogInputMask(&mask);
    EXPECT_EQ(mask, 0x00010101u);
    t.GetStencilOutputMask(&mask);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(t.GetResourceId(0x00ab0000u), 0xabu);
    // The sampler id is the byte in bits 16 to 23; the 0x1f above it is dropped.
    EXPECT_EQ(t.GetSamplerId(0x1fab0000u, 1), 0xabu);
    EXPECT_EQ(t.RefineCompareKind(3, 9), 3u);
    EXPECT_EQ(t.ScaleTrigConstant(0.25f), 0.25f);
    EXPECT_EQ(t.GetExportOpcode(compiler()), Op(IROp::EXPORT_V));
    EXPECT_EQ(t.GetAddressLoadOpcode(), Op(IROp::MOVA_GPR_INT));
    EXPECT_EQ(t.ThreadIdSwizzle(82), -1);
    EXPECT_TRUE(t.Capability46());
    EXPECT_FALSE(t.Capability60());
    int32_t bases[4] = {9, 9, 9, 9};
    t.GetRegisterClassBases(bases, compiler());
    EXPECT_EQ(bases[0], 0);
    t.SetInstructionLimit(77);
    EXPECT_EQ(t.instructionLimit, 77u);
}

TEST_F(TargetsBase, FeatureSetHoldsBitsZeroTo55) {
    BareTarget t(compiler());
    for (uint32_t n = 0; n < kFeatureCount; ++n) EXPECT_EQ(t.HasFeature(n), n < 56) << n;
    EXPECT_FALSE(t.HasFeature(144));
    t.SetFeature(143);
    EXPECT_TRUE(t.HasFeature(143));
    EXPECT_EQ(t.features.Byte(17), 0x80u); // bit n is bit n mod 8 of byte n / 8
    t.ClearFeature(3);
    EXPECT_FALSE(t.HasFeature(3));
    EXPECT_EQ(t.features.Byte(0), 0xf7u);
    t.SetFeature(500); // beyond the set: ignored
    // Rebuilds the set from the start: the cleared 3 comes back and the added 143 goes.
    t.InitFeatures();
    EXPECT_TRUE(t.HasFeature(3));
    EXPECT_FALSE(t.HasFeature(143));
}

TEST_F(TargetsBase, FindFreeConstantSlot) {
    ConstantSlotMap map{};
    map.Set(3);
    map.Set(10);
    map.Set(255);
    struct Case {
        int32_t start, step, want;
    };
    // A set bit marks a free slot, and the search tests start, start + step and so on up to 255.
    // {5, 2} visits odd numbers only, so it passes by 10 and ends at 255; {0, 5} tries 0, 5 and
    // 10. A start outside 0 to 255 or a step of 0 gives -1.
    const Case cases[] = {{0, 1, 3},   {4, 1, 10},  {11, 1, 255}, {0, 5, 10}, {4, 2, 10},
                          {5, 2, 255}, {-1, 1, -1}, {256, 1, -1}, {0, 0, -1}, {1, 3, 10}};
    for (const Case& c : cases)
        EXPECT_EQ(FindFreeConstantSlot(map, c.start, c.step), c.want) << c.start << "/" << c.step;
    EXPECT_EQ(FindFreeConstantSlot(ConstantSlotMap{}, 0, 1), -1);
}

TEST_F(TargetsBase, BeginShaderTakesTheSlotMapsFromTheCompileContext) {
    // Each map is eight words, floats from word 33, integers from 41 and booleans from 49. Bit 31
    // of word 40 is therefore float slot 7 * 32 + 31 = 255, and bit 1 of word 56 is boolean slot 7
    // * 32 + 1 = 225.
    UseCompileContext(CompileContextBuilder().Word(33, 0x6).Word(40, 0x80000000u).Word(41, 0x1).Word(56, 0x2).Build());
    BareTarget t(compiler());
    // Leaves traces of an earlier shader, an exhausted cursor of -1 among them, that BeginShader
    // has to clear.
    t.inputCount = 5;
    t.outputCount = 4;
    t.extraCount = 3;
    t.inputRecords[2].used = 1;
    t.outputRecords[47].kind = 9;
    t.floatSlotCursor = -1;
    t.BeginShader(compiler());
    EXPECT_EQ(t.inputCount + t.outputCount + t.extraCount, 0u);
    EXPECT_EQ(t.inputRecords[2].used, 0u);
    EXPECT_EQ(t.outputRecords[47].kind, 0u);
    EXPECT_EQ(t.floatSlotCursor, 0);
    EXPECT_TRUE(t.floatSlotMap.Test(1));
    EXPECT_TRUE(t.floatSlotMap.Test(2));
    EXPECT_FALSE(t.floatSlotMap.Test(0));
    EXPECT_TRUE(t.floatSlotMap.Test(255));
    EXPECT_TRUE(t.intSlotMap.Test(0));
    EXPECT_TRUE(t.boolSlotMap.Test(225));
    EXPECT_EQ(t.boolSlotMap.words[0], 0u);
}

TEST_F(TargetsBase, MapConstRegisterHandsEachSlotOutOnceAndFailsWhenExhausted) {
    UseCompileContext(CompileContextBuilder().Word(33, 0x5).Word(41, 0x2).Build());
    BareTarget t(compiler());
    t.BeginShader(compiler());
    // Slots 0 and 2 are free. The cursor moves past a slot that was handed out, while its bit
    // stays set.
    EXPECT_EQ(t.MapConstRegister(kConstKindFloat, 0, 77, false, compiler()), 0);
    EXPECT_EQ(t.MapConstRegister(kConstKindFloat, 0, 77, false, compiler()), 2);
    EXPECT_TRUE(t.floatSlotMap.Test(0)); // the map itself is left alone
    // With true as fourth argument, running out is answered with -1; with false it is fatal error
    // 10. The cursor then stays at -1, so later calls fail too, until BeginShader rewinds it.
    EXPECT_EQ(t.MapConstRegister(kConstKindFloat, 0, 77, true, compiler()), -1);
    EXPECT_EQ(t.floatSlotCursor, -1);
    EXPECT_EQ(t.MapConstRegister(kConstKindFloat, 0, 77, true, compiler()), -1);
    EXPECT_EQ(FatalCodeOf([&] { t.MapConstRegister(kConstKindFloat, 0, 77, false, compiler()); }), 10u);
    EXPECT_EQ(t.MapConstRegister(kConstKindInt, 0, 5, false, compiler()), 1);
    EXPECT_EQ(FatalCodeOf([&] { t.MapConstRegister(kConstKindBool, 0, 5, false, compiler()); }), 10u);
    EXPECT_EQ(t.MapConstRegister(0, 0, 42, false, compiler()), 42); // not a constant kind
}

TEST_F(TargetsBase, ReserveConstantSlotClearsTheKindsMap) {
    UseCompileContext(CompileContextBuilder().AllSlots(33).AllSlots(41).AllSlots(49).Build());
    BareTarget t(compiler());
    // t lives on the stack, so the compiler's own target is kept and put back before the test
    // ends.
    TargetQueries* saved = compiler()->target;
    compiler()->target = &t;
    t.BeginShader(compiler());
    t.ReserveConstantSlot(2, 7, compiler());
    t.ReserveConstantSlot(3, 8, compiler());
    t.ReserveConstantSlot(4, 9, compiler());
    // Kinds 2, 3 and 4 are float, boolean and integer; 5 is none of them and clears nothing.
    t.ReserveConstantSlot(5, 10, compiler());
    t.ReserveConstantSlot(2, 256, compiler()); // outside the maps: ignored
    EXPECT_FALSE(t.floatSlotMap.Test(7));
    EXPECT_FALSE(t.boolSlotMap.Test(8));
    EXPECT_FALSE(t.intSlotMap.Test(9));
    EXPECT_TRUE(t.floatSlotMap.Test(10) && t.intSlotMap.Test(10) && t.boolSlotMap.Test(10));
    // The constant-register code reports taken slots through the query interface.
    TargetQueries* q = &t;
    q->ReleaseConstantSlot(2, 12, compiler());
    q->ReleaseConstantSlot(2, -1, compiler());
    EXPECT_FALSE(t.floatSlotMap.Test(12));
    EXPECT_TRUE(t.floatSlotMap.Test(255));
    // With option 4 set the reservation is skipped and slot 11 stays free.
    compiler()->SetOption(4);
    t.ReserveConstantSlot(4, 11, compiler());
    EXPECT_TRUE(t.intSlotMap.Test(11));
    compiler()->target = saved;
}

TEST_F(TargetsBase, CompileContextBitMapStartsAtWord24) {
    // Bit n is bit n mod 32 of word 24 + n / 32, so 255 is the top bit of word 31, the last word
    // of the map.
    UseCompileContext(CompileContextBuilder().Word(24, 0x2).Word(31, 0x80000000u).Build());
    EXPECT_TRUE(TestCompileContextBit(1, compiler()));
    EXPECT_FALSE(TestCompileContextBit(0, compiler()));
    EXPECT_TRUE(TestCompileContextBit(255, compiler()));
    EXPECT_FALSE(TestCompileContextBit(256, compiler())); // past the map
    EXPECT_FALSE(TestCompileContextBit(100000, compiler()));
    compiler()->compileContext = nullptr;
    EXPECT_FALSE(TestCompileContextBit(1, compiler()));
}

TEST_F(TargetsBase, ConditionsAndExpansionsFailOnlyWhereTheyMust) {
    BareTarget t(compiler());
    EXPECT_EQ(t.MakeFloatCondition(0, 0, 0, 0, 0, 0, nullptr, compiler()), nullptr); // no graph yet
    EXPECT_EQ(t.MakeIntCondition(0, 0, 0, 0, nullptr, compiler()), nullptr);
    // Without a graph the base answers null; once there is one, the same calls are fatal error 14.
    compiler()->cfg = &graph_;
    EXPECT_EQ(FatalCodeOf([&] { t.MakeFloatCondition(0, 0, 0, 0, 0, 0, nullptr, compiler()); }), 14u);
    EXPECT_EQ(FatalCodeOf([&] { t.MakeIntCondition(0, 0, 0, 0, nullptr, compiler()); }), 14u);
    EXPECT_EQ(FatalCodeOf([&] { t.ExpandILInstruction(&graph_, 0, nullptr, 0, compiler()); }), 13u);
    EXPECT_EQ(FatalCodeOf([&] { t.EnsurePositionExport(nullptr, &graph_, compiler()); }), 16u);
    compiler()->cfg = nullptr;
}

TEST_F(TargetsBase, HasNativeOpcodeReadsTheCurrentTable) {
    BareTarget t(compiler()); // table A
    EXPECT_TRUE(t.HasNativeOpcode(Op(IROp::ADD_V)));
    EXPECT_FALSE(t.HasNativeOpcode(Op(IROp::ADD)));
    EXPECT_FALSE(t.HasNativeOpcode(200)); // beyond the table
}

TEST_F(TargetsBase, OutputScaleRangeOfThePixelTarget) {
    PixelTarget p(compiler(), false);
    for (int32_t e = -4; e <= 4; ++e) EXPECT_EQ(p.IsOutputScaleAllowed(e, nullptr), e >= -3 && e <= 3) << e;
}

TEST_F(TargetsBase, UsageWritersFillTheProgramsBlock) {
    ShaderInfo block(ShaderInfoKind::Pixel);
    UseOutputBlock(&block, kGraphKindPixel);
    BareTarget t(compiler());
    t.MarkTempRegisterUsed(33, compiler());
    t.MarkTempRegisterUsed(128, compiler()); // beyond the map: ignored
    t.MarkOutputUsageBitA(127, compiler());
    t.MarkOutputUsageBitB(33, compiler());
    t.MarkOutputUsageBitC(2, compiler());
    t.MarkOutputUsageBitD(64, compiler());
    t.MarkResourceUse(0, 5, compiler());
    t.MarkResourceUse(1, 127, compiler());
    t.CountResourceUse(3, compiler());
    t.CountResourceUse(3, compiler());
    t.CountResourceUse(127, compiler());
    t.MarkResourceChannelUse(2, 40, compiler());
    // Register 33 is bit 1 of the second map word. Register 128 would have landed in word 9, which
    // must stay 0.
    EXPECT_EQ(block.Word(6), 0x2u);
    EXPECT_EQ(block.Word(9), 0u);
    EXPECT_EQ(block.Word(12), 0x80000000u);
    EXPECT_TRUE(t.TestOutputUsageBitA(127, compiler()));
    EXPECT_FALSE(t.TestOutputUsageBitA(126, compiler()));
    EXPECT_EQ(block.Word(13), 0x2u);
    EXPECT_EQ(block.Word(14), 0x4u);
    EXPECT_EQ(block.Word(17), 0x1u);
    EXPECT_EQ(block.Word(siw::TexResourceUsage), 0x20u);
    EXPECT_EQ(block.Word(siw::Fetch4ResourceUsage + 3), 0x80000000u);
    // The counters are 16 bits wide, so resource 3 is at byte 3 * 2 = 6 and resource 127 at byte
    // 254.
    EXPECT_EQ(block.Half(siw::NumFetchesPerTexResource * 4 + 6), 2u);
    EXPECT_EQ(block.Half(siw::NumFetchesPerTexResource * 4 + 254), 1u);
    // Four words per resource: resource 2 starts at word 8, and channel 40 is bit 8 of its second
    // word.
    EXPECT_EQ(block.Word(siw::DstChannelUsesPerResource + 8 + 1), 0x100u);
    EXPECT_EQ(block.Word(siw::CodeArea), 0u); // the counters end before the code area
}

TEST_F(TargetsBase, ResourceIdsOutsideTheMapsAreFatalError5) {
    ShaderInfo block(ShaderInfoKind::Pixel);
    UseOutputBlock(&block, kGraphKindPixel);
    BareTarget t(compiler());
    // 128 is the first id refused. Unlike a temporary register number that is too large, a bad
    // resource id is not ignored.
    EXPECT_EQ(FatalCodeOf([&] { t.MarkResourceUse(0, 128, compiler()); }), 5u);
    EXPECT_EQ(FatalCodeOf([&] { t.CountResourceUse(128, compiler()); }), 5u);
    EXPECT_EQ(FatalCodeOf([&] { t.MarkResourceChannelUse(0, 0xffffffffu, compiler()); }), 5u);
    // Nothing past the 128-entry maps was touched.
    EXPECT_EQ(block.Word(siw::TexSamplerUsage), 0u);
    EXPECT_EQ(block.Word(siw::DstChannelUsesPerResource), 0u);
    EXPECT_EQ(block.Word(siw::CodeArea), 0u);
}

TEST_F(TargetsBase, UsageOfOneOfSeveralUnlinkedProgramsIsNotRecorded) {
    ShaderInfo block(ShaderInfoKind::Vertex);
    UseOutputBlock(&block, kGraphKindVertex);
    compiler()->programCount = 2;
    BareTarget t(compiler());
    t.MarkTempRegisterUsed(0, compiler());
    t.MarkOutputUsageBitD(0, compiler()); // this one has no guard
    EXPECT_EQ(block.Word(5), 0u);
    EXPECT_EQ(block.Word(15), 1u);
    // With this graph flag set, the guard lets the program record its usage although programCount
    // is still 2.
    graph_.flags |= 0x800000;
    t.MarkTempRegisterUsed(0, compiler());
    EXPECT_EQ(block.Word(5), 1u);
}

} // namespace
} // namespace sc
