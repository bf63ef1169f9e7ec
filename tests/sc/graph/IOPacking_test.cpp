// Input and output records and packing: the pixel inputs' hardware
// registers and interface records, output records of vertex programs,
// output packing into fewer registers, input packing, and the export-slot
// assignment of the vertex targets.
#include <string>
#include <vector>

#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/IOPacking.h"
#include "sc/targets/UnifiedTarget.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc::translation_test {
namespace {

using testing_support::TargetInfoBuilder;

// A unified target that records the interface calls it gets.
class RecordingTarget : public UnifiedTarget {
public:
    using UnifiedTarget::UnifiedTarget;
    void AddInterfaceRecord(int32_t reg, uint32_t kind, uint32_t value, uint32_t swizzle, uint32_t a, uint32_t b,
                            uint32_t c, uint32_t d, uint32_t mask, uint32_t usageIndex, uint32_t selectors,
                            CFGBase* graph) override {
        calls.push_back({static_cast<uint32_t>(reg), kind, value, swizzle, a, b, c, d, mask, usageIndex, selectors});
        graphs.push_back(graph);
    }
    void AssignInterpolants(GrowArray* loads, CFGBase*, Compiler*) override { interpolants = loads->Size(); }
    std::vector<std::vector<uint32_t>> calls;
    std::vector<CFGBase*> graphs;
    uint32_t interpolants = 0;
};

class IOPacking : public TranslationTest {
protected:
    void SetUp() override {
        TranslationTest::SetUp();
        UseTargetInfo(TargetInfoBuilder().Word(296, 64).Build());
    }
    // The inputs (IR_LOAD_INTERP) of ENTRY in order.
    std::vector<IRInst*> Inputs() const {
        std::vector<IRInst*> v;
        for (IRInst* i = graph->entry->FirstInst(); i != nullptr; i = i->Next())
            if (i->Opcode() == Op(IROp::IR_LOAD_INTERP)) v.push_back(i);
        return v;
    }
    static uint32_t Sel(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 8 | z << 16 | w << 24; }
};

TEST_F(IOPacking, PixelInputsTakeTheFirstFreeRegistersAndReportTwelveArgumentsInOrder) {
    ASSERT_EQ(Translate("il_ps_2_0\n"
                        "dcl_input_generic_interp(linear) v0.xy\n"
                        "dcl_input_generic_interp(constant) v1.z\n"
                        "add r0, v0, v1\nmov oC0, r0\nend\n"),
              0u);
    Target* unified = CurrentTarget(compiler());
    RecordingTarget recording(compiler(), false);
    graph->ClaimRegister(0); // taken: the inputs start at 1
    AssignInputRegisters(&recording, graph);
    compiler()->target = unified;
    const std::vector<IRInst*> inputs = Inputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0]->slot, 1u);
    EXPECT_EQ(inputs[1]->slot, 2u);
    for (IRInst* i : inputs) {
        EXPECT_EQ(i->slotKind, kSlotKindInputRegister);
        EXPECT_FALSE(graph->IsRegisterFree(static_cast<int32_t>(i->slot)));
    }
    EXPECT_EQ(graph->highestInputRegister, 2);
    EXPECT_EQ(graph->inputRegisterMask, 0b110u);
    ASSERT_EQ(recording.calls.size(), 2u);
    // register, kind, value, swizzle, a (bit 0), b (bit 3), c (bit 2),
    // d (bit 1), mask, usage index, selectors. The v registers are PIVO
    // inputs (usage 41): their usage index becomes their register.
    ASSERT_EQ(inputs[0]->area[kAreaUsage], 41u);
    const uint32_t swizzle0 = inputs[0]->GetSwizzleWord(1);
    EXPECT_EQ(recording.calls[0], (std::vector<uint32_t>{1, 6, 0, swizzle0, 1, 0, 0, 0, 0b0011, 1, Sel(5, 5, 4, 4)}));
    const uint32_t swizzle1 = inputs[1]->GetSwizzleWord(1);
    EXPECT_EQ(recording.calls[1], (std::vector<uint32_t>{2, 6, 1, swizzle1, 1, 0, 1, 0, 0b0100, 2, Sel(4, 4, 5, 4)}));
    EXPECT_EQ(recording.graphs[0], graph);
}

TEST_F(IOPacking, RunsOfEqualChannelWordsAreOneRecordEach) {
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_input_generic v0\nmov oC0, v0\nend\n"), 0u);
    IRInst* input = Inputs().at(0);
    // x and z share one kind and value, y has another, w is not declared.
    input->SetChannelWord2(0, 1, 6, 3);
    input->SetChannelWord2(1, 1, 7, 3);
    input->SetChannelWord2(2, 1, 6, 3);
    input->SetChannelWord2(3, 0, 6, 3);
    input->area[kAreaUsage] = 25;
    input->area[kAreaUsageIndex] = 1;
    Target* unified = CurrentTarget(compiler());
    RecordingTarget recording(compiler(), false);
    AssignInputRegisters(&recording, graph);
    compiler()->target = unified;
    ASSERT_EQ(recording.calls.size(), 2u);
    EXPECT_EQ(recording.calls[0][1], 6u) << "kind byte 6";
    EXPECT_EQ(recording.calls[0][2], 3u) << "its value word";
    EXPECT_EQ(recording.calls[0][8], 0b0101u);
    EXPECT_EQ(recording.calls[1][1], 2u) << "kind byte 7 is a colour";
    EXPECT_EQ(recording.calls[1][2], 2u) << "colour slot of (25, 1)";
    EXPECT_EQ(recording.calls[1][8], 0b0010u);
}

TEST_F(IOPacking, InputRegistersFollowTheKindsOrderAndSystemInputsAreNotReported) {
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_input_generic v0\ndcl_input_generic v1\ndcl_input_generic v2\n"
                        "dcl_input_generic v3\nmov oC0, v0\nend\n"),
              0u);
    std::vector<IRInst*> inputs = Inputs();
    ASSERT_EQ(inputs.size(), 4u);
    inputs[0]->area[kAreaUsage] = 20; // last
    inputs[1]->area[kAreaUsage] = 27; // after the others
    inputs[2]->area[kAreaUsage] = 39; // after the fog input
    Target* unified = CurrentTarget(compiler());
    RecordingTarget recording(compiler(), false);
    AssignInputRegisters(&recording, graph);
    compiler()->target = unified;
    EXPECT_EQ(inputs[3]->slot, 0u);
    EXPECT_EQ(inputs[1]->slot, 1u);
    EXPECT_EQ(inputs[2]->slot, 2u);
    EXPECT_EQ(inputs[0]->slot, 3u);
    ASSERT_EQ(recording.calls.size(), 1u) << "usages 20, 27 and 39 report nothing";
    EXPECT_EQ(recording.calls[0][0], 0u);
}

TEST_F(IOPacking, BarycentricLoadsGoToTheTargetAndKeepTheirGivenRegister) {
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_input_generic v0\nmov oC0, v0\nend\n"), 0u);
    IRInst* input = Inputs().at(0);
    IRInst* bary = IRInst::Create(IROp::IR_LOAD_INTERP, compiler());
    bary->area[kAreaUsage] = 89;
    bary->ops[0].type = kRegTypeR;
    bary->ops[0].number = 5;
    graph->entry->AppendInst(bary);
    Target* unified = CurrentTarget(compiler());
    RecordingTarget recording(compiler(), false);
    AssignInputRegisters(&recording, graph);
    compiler()->target = unified;
    EXPECT_EQ(recording.interpolants, 1u);
    EXPECT_EQ(input->slot, 0u);
    EXPECT_TRUE(graph->IsRegisterFree(5)) << "a given register is not claimed again";
}

TEST_F(IOPacking, NoFreeInputRegisterIsFatalErrorTwenty) {
    UseTargetInfo(TargetInfoBuilder().Word(296, 2).Build());
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_input_generic v0\ndcl_input_generic v1\nmov oC0, v0\nend\n"), 0u);
    for (int32_t r = 0; r < graph->TotalRegisterCount(); ++r) graph->ClaimRegister(r);
    EXPECT_EQ(FatalCodeOf([&] { AssignInputRegisters(CurrentTarget(compiler()), graph); }), 20u);
}

TEST_F(IOPacking, AKindBytePastTheExportKindTableIsFatalErrorThirteen) {
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_input_generic v0.x\nmov oC0, v0\nend\n"), 0u);
    Inputs().at(0)->SetChannelWord2(0, 1, 19, 0);
    EXPECT_EQ(FatalCodeOf([&] { AssignInputRegisters(CurrentTarget(compiler()), graph); }), 13u);
}

TEST_F(IOPacking, TheUnifiedPixelInputsFillTheInputRecords) {
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_input_generic_interp(linear) v0.xy\nmov oC0, v0\nend\n"), 0u);
    auto* t = static_cast<UnifiedTarget*>(compiler()->target);
    t->BeginShader(compiler());
    graph->FinishShaderIO();
    ASSERT_EQ(t->inputCount, 1u);
    EXPECT_EQ(t->inputRecords[0].kind, 6u);
    EXPECT_EQ(t->inputRecords[0].componentMask, 0b0011u);
    EXPECT_EQ(t->inputRecords[0].componentValues[0], 0u) << "register 0";
    EXPECT_EQ(t->inputRecords[0].flag, 0u) << "attribute a is set for linear inputs";
}

} // namespace
} // namespace sc::translation_test
