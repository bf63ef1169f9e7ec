// IL programs that build a register channel by channel: translated, put
// into SSA form and scheduled, every channel a reader takes must still be
// the one the IL wrote last, and the program must compute what the
// translated IL computes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sc/opt/SSA.h"
#include "sc/sched/ChannelLiveness.h"
#include "sc/sched/Scheduler.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc {
namespace {

using eval::Value;

constexpr uint32_t kRegTypeEC = 10;
constexpr uint32_t kRegTypePIVO = 0x29;

class PartialWritesEndToEnd : public translation_test::TranslationTest {
protected:
    IRInst* Export() const {
        for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
            for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next())
                if (i->Opcode() == Op(IROp::EXPORT_V) && i->GetOperand(0)->type == kRegTypeEC) return i;
        return nullptr;
    }
    // What colour output 0 receives, in the register reading before SSA
    // construction and in the SSA reading after it.
    std::string Output() {
        const IRInst* out = Export();
        if (out == nullptr) return "no export";
        eval::IREvaluator e(compiler(),
                            (graph->flags & kGraphSSA) != 0 ? eval::Reading::SSA : eval::Reading::Registers);
        e.SetPixelInput(kRegTypePIVO, 0, Value::Floats(1.5f, -2.0f, 0.25f, 3.0f));
        if (!e.Run()) return "error: " + e.ErrorText();
        return e.Result(out).Text();
    }
    // The instruction that writes what channel c of source k of inst reads
    // (through kept channels), and the component there.
    static std::pair<IRInst*, uint32_t> Origin(IRInst* inst, uint32_t k, uint32_t c) {
        uint32_t comp = inst->GetSwizzle(k, c);
        IRInst* d = FindChannelDef(inst->GetParm(k), comp, &comp);
        return {d, comp};
    }
};

TEST_F(PartialWritesEndToEnd, ChannelsWrittenOneByOneReachTheExport) {
    ASSERT_EQ(Translate("il_ps_2_0\n"
                        "dcl_input_generic_interp(linear) v0\n"
                        "dcl_output_generic o0\n"
                        "mov r0.x, v0.y\n"
                        "mov r0.y, v0.z\n"
                        "mov r0.zw, v0.xxxw\n"
                        "mov o0, r0\n"
                        "end\n"),
              0u);
    const std::string before = Output();
    EXPECT_EQ(before, "(-2, 0.25, 1.5, 3)");
    BuildSSA(graph);
    EXPECT_EQ(Output(), before) << Dump();
    // Each channel the export reads is written by the IL move of that
    // channel, reading the input's component the IL named.
    const uint32_t read[4] = {1, 2, 0, 3};
    for (uint32_t c = 0; c < 4; ++c) {
        auto [def, comp] = Origin(Export(), 1, c);
        ASSERT_NE(def, nullptr) << c << Dump();
        ASSERT_EQ(def->Opcode(), Op(IROp::MOV_V)) << c << Dump();
        ASSERT_NE(def->GetParm(1), nullptr) << c << Dump();
        EXPECT_EQ(def->GetParm(1)->Opcode(), Op(IROp::IR_LOAD_INTERP)) << c << Dump();
        EXPECT_EQ(def->GetSwizzle(1, comp), read[c]) << c << Dump();
    }
    EXPECT_EQ(FatalCodeOf([&] { ScheduleInstructions(graph); }), 0u) << Dump();
    EXPECT_EQ(Output(), before) << Dump();
}

TEST_F(PartialWritesEndToEnd, TwoScalarResultsInOneRegisterAreReadApart) {
    ASSERT_EQ(Translate("il_ps_2_0\n"
                        "dcl_input_generic_interp(linear) v0\n"
                        "dcl_output_generic o0\n"
                        "exp r2.x, v0.z\n"
                        "sqrt r2.y, v0.w\n"
                        "add r3, r2.xxxx, r2.yyyy\n"
                        "mov o0, r3\n"
                        "end\n"),
              0u);
    const std::string before = Output();
    EXPECT_EQ(before.find("error"), std::string::npos) << before;
    BuildSSA(graph);
    EXPECT_EQ(Output(), before) << Dump();
    // The sum reads x from the exponential and y from the square root.
    IRInst* sum = nullptr;
    for (IRInst* i = Body()->FirstInst(); i != nullptr && i != Body()->tail; i = i->Next())
        if (i->Opcode() == Op(IROp::ADD_V)) sum = i;
    ASSERT_NE(sum, nullptr) << Dump();
    const std::pair<uint32_t, IROp> want[2] = {{0, IROp::EXP}, {1, IROp::SQRT}};
    for (uint32_t k = 1; k <= 2; ++k) {
        for (uint32_t c = 0; c < 4; ++c) {
            auto [def, comp] = Origin(sum, k, c);
            ASSERT_NE(def, nullptr) << k << Dump();
            EXPECT_EQ(def->Opcode(), Op(want[k - 1].second)) << k << Dump();
            EXPECT_EQ(comp, want[k - 1].first) << k << Dump();
        }
    }
    EXPECT_EQ(FatalCodeOf([&] { ScheduleInstructions(graph); }), 0u) << Dump();
    EXPECT_EQ(Output(), before) << Dump();
}

} // namespace
} // namespace sc
