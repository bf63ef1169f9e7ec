// Small kernels of the unified chips, from IL text to scheduled groups:
// translated, put into SSA form and scheduled (which lowers the program
// first), then checked against what the groups must be: every group fits a
// fresh five-slot model member by member, with a legal bank swizzle; no ALU
// clause holds more than 32 groups or 128 slots; and the program computes
// what the translated IL computes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sc/core/Swizzle.h"
#include "sc/opt/SSA.h"
#include "sc/sched/BankSwizzle.h"
#include "sc/sched/BundleMachineModel.h"
#include "sc/sched/Scheduler.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc {
namespace {

using eval::Value;

constexpr uint32_t kRegTypeEC = 10;
constexpr uint32_t kRegTypePIVO = 0x29;
constexpr int32_t kClauseGroups = 32;
constexpr int32_t kClauseSlots = 128;

bool InterruptsClause(const IRInst* i) {
    const int32_t c = i->OpClass();
    return i->IsFetchOrMemoryClass() || c == 18 || c == 14 || i->Opcode() == Op(IROp::LOAD) ||
           i->Opcode() == Op(IROp::STORE);
}

class EndToEnd : public translation_test::TranslationTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    EndToEnd() { OnKind(GetParam()); }

    // The pixel inputs v0 and v1 and the result of colour output 0.
    static void Inputs(eval::IREvaluator& e) {
        e.SetPixelInput(kRegTypePIVO, 0, Value::Floats(1.5f, -2.0f, 0.25f, 3.0f));
        e.SetPixelInput(kRegTypePIVO, 1, Value::Floats(-0.5f, 4.0f, 1.25f, -1.0f));
    }
    // What colour output 0 receives: the result of its export.
    std::string Output(eval::Reading reading = eval::Reading::Registers) {
        const IRInst* out = nullptr;
        for (Block* b = graph->FirstBlock(); b != nullptr && out == nullptr; b = CFG::NextBlock(b))
            for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next())
                if (i->Opcode() == Op(IROp::EXPORT_V) && i->GetOperand(0)->type == kRegTypeEC) out = i;
        if (out == nullptr) return "no export";
        eval::IREvaluator e(compiler(), reading);
        Inputs(e);
        if (!e.Run()) return "error: " + e.ErrorText();
        return e.Result(out).Text();
    }

    // Translates, evaluates, builds SSA form and schedules; answers the
    // output before scheduling.
    std::string Compile(const std::string& il) {
        EXPECT_EQ(Translate(il), 0u) << Dump();
        const std::string before = Output();
        EXPECT_EQ(before.find("error"), std::string::npos) << before << Dump();
        BuildSSA(graph);
        const uint32_t code = FatalCodeOf([&] { ScheduleInstructions(graph); });
        EXPECT_EQ(code, 0u) << Dump();
        EXPECT_NE(graph->flags & kGraphScheduled, 0u);
        return before;
    }

    // Replays every block's groups on the target's model; answers what
    // broke a rule, empty when nothing did.
    std::string CheckGroups() {
        auto* model = static_cast<BundleMachineModel*>(compiler()->GetMachineModel());
        std::string problems;
        groups_ = 0;
        for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
            std::vector<std::vector<IRInst*>> groups(1);
            for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next()) {
                groups.back().push_back(i);
                if (!i->TestFlagBit(kFlagGroupedWithNext)) groups.emplace_back();
            }
            if (groups.back().empty()) groups.pop_back();
            model->Reset();
            int32_t clauseGroups = 0, clauseSlots = 0;
            bool inClause = false;
            for (const std::vector<IRInst*>& g : groups) {
                ++groups_;
                bool alu = false, interrupts = false, opens = false;
                for (const IRInst* i : g) {
                    alu = alu || i->IsAluClass();
                    interrupts = interrupts || InterruptsClause(i);
                    opens = opens || (i->IsAluClass() && i->TestFlagBit(kFlagOpensPhase));
                }
                for (IRInst* i : g) {
                    if (!model->CanAddInst(i)) problems += "%" + std::to_string(i->Id()) + " does not fit its group\n";
                    model->AddInst(i);
                }
                BankReadState state;
                if (!BuildBankReadState(compiler(), model->slots, model->slots[kSlotTrans], model->previousVector,
                                        model->previousTrans, &state) ||
                    !FindBankSwizzle(state, nullptr))
                    problems += "the group of %" + std::to_string(g.front()->Id()) + " has no bank swizzle\n";
                // Slots of the group: the slots taken, a vector instruction
                // moved to trans whose own slot stays empty, and the literal
                // dwords two to a slot.
                int32_t slots = 0;
                for (const IRInst* s : model->slots) slots += s != nullptr ? 1 : 0;
                const IRInst* trans = model->slots[kSlotTrans];
                if (trans != nullptr && trans->TestFlagBit(kFlagTransSlot)) {
                    const int32_t own = WriteMask::FirstWritten(trans->GetDestSwizzleWord());
                    if (own >= 0 && model->slots[own] == nullptr) ++slots;
                }
                const int32_t dwords = model->literalCount + model->ldsCount;
                slots += (dwords > 0 ? 1 : 0) + (dwords > 2 ? 1 : 0);
                if (interrupts) {
                    inClause = false;
                } else if (alu) {
                    if (opens || !inClause) clauseGroups = clauseSlots = 0;
                    inClause = true;
                    ++clauseGroups;
                    clauseSlots += slots;
                    if (clauseGroups > kClauseGroups || clauseSlots > kClauseSlots)
                        problems += "the clause of %" + std::to_string(g.front()->Id()) + " is too long\n";
                }
                model->CloseGroup();
            }
        }
        return problems;
    }

    uint32_t groups_ = 0;
};

const char* const kMix =
    "il_ps_2_0\n"
    "dcl_input_generic_interp(linear) v0\n"
    "dcl_input_generic_interp(linear) v1\n"
    "dcl_output_generic o0\n"
    "dcl_literal l0, 0x40000000, 0x3f000000, 0x40400000, 0x40800000\n"
    "def c0, 1, 2, 3, 4\n"
    "def c1, 0.5, -1, 2, 0.25\n"
    "def c2, -3, 5, 0.125, 6\n"
    "def c3, 7, -0.5, 1.5, 2\n"
    "def c4, 0.75, 3, -2, 1\n"
    "add r0, v0, v1\n"
    "mul r1, r0, c0\n"
    "mad r2, r1, c1, c2\n"
    "mad r3, r2, c3, c4\n"
    "dp4 r4.x, r3, v1\n"
    "add r6, r3, l0\n"
    "mul r7, r6, r4.x\n"
    "mov o0, r7\n"
    "end\n";

// Reads of many constants and literals in one instruction and dot products
// of constants: the lowering copies what no group could read.
const char* const kConstants =
    "il_ps_2_0\n"
    "dcl_input_generic_interp(linear) v0\n"
    "dcl_input_generic_interp(linear) v1\n"
    "dcl_output_generic o0\n"
    "def c0, 1, 2, 3, 4\n"
    "def c1, 0.5, -1, 2, 0.25\n"
    "def c2, -3, 5, 0.125, 6\n"
    "def c3, 7, -0.5, 1.5, 2\n"
    "def c4, 0.75, 3, -2, 1\n"
    "def c5, 9, 10, 11, 12\n"
    "mad r0, c0, c1, c2\n"
    "mad r1, c3, c4, c5\n"
    "dp4 r2.x, c0, c3\n"
    "dp3 r3.y, c1, c4\n"
    "add r4, r0, r1\n"
    "mad r5, r4, r2.x, r3.y\n"
    "mad r6, r5, v0, v1\n"
    "mov o0, r6\n"
    "end\n";

// Trans-only operations beside vector work, and dot products of registers.
const char* const kTrans =
    "il_ps_2_0\n"
    "dcl_input_generic_interp(linear) v0\n"
    "dcl_input_generic_interp(linear) v1\n"
    "dcl_output_generic o0\n"
    "def c0, 0.5, 0.25, 2, 1\n"
    "mul r0, v0, v1\n"
    "dp3 r1.x, r0, v0\n"
    "dp4 r11.x, r0, r0\n"
    "exp r2.x, r1.x\n"
    "sqrt r12.x, r11.x\n"
    "add r3, r0, c0\n"
    "mul r4, r3, r2.x\n"
    "mad r5, r4, r12.x, v0\n"
    "max r6, r5, v1\n"
    "frc r7, r6\n"
    "min r8, r7, r3\n"
    "flr r9, r6\n"
    "add r10, r8, r9\n"
    "mov o0, r10\n"
    "end\n";

TEST_P(EndToEnd, ScheduledKernelsKeepTheGroupRulesAndTheirResults) {
    for (const char* il : {kMix, kConstants, kTrans}) {
        SCOPED_TRACE(il);
        if (graph != nullptr) graph->Destroy();
        graph = nullptr;
        const std::string before = Compile(il);
        EXPECT_EQ(CheckGroups(), "") << Dump();
        EXPECT_GT(groups_, 3u);
        EXPECT_EQ(Output(eval::Reading::SSA), before) << Dump();
    }
}

// A DOT4_8S whose eight factors are eight different input registers read
// in one component needs eight values of one register bank: no group holds
// it, and inputs cannot move to other channels. Without dot-product
// expansion (option 47 off, as every library compile runs) the scheduler
// gives up with fatal error 14 instead of cycling; with expansion the
// products go one by one.
TEST_P(EndToEnd, ADotOverOneBankFailsWithoutExpansion) {
    for (const bool expand : {false, true}) {
        SCOPED_TRACE(expand);
        if (graph != nullptr) graph->Destroy();
        graph = nullptr;
        ASSERT_NE(EmptyGraph(), nullptr);
        graph->flags |= kGraphSSAForm | kGraphSSA;
        expand ? compiler()->SetOption(47) : compiler()->ClearOption(47);
        IRInst* dot = IRInst::Create(IROp::DOT4_8S, compiler());
        dot->GetOperand(0)->type = kRegTypeR;
        dot->GetOperand(0)->number = static_cast<int32_t>(dot->Id());
        dot->SetDestSwizzleWord(0x01010100u);
        for (uint32_t k = 1; k <= 8; ++k) {
            IRInst* v = IRInst::Create(IROp::IR_LOAD_INTERP, compiler());
            v->GetOperand(0)->type = kRegTypePIVO;
            v->GetOperand(0)->number = static_cast<int32_t>(k);
            v->SetDestSwizzleWord(0);
            Body()->AppendInst(v);
            const uint32_t p = (k - 1) / 2;
            dot->SetOperandDef(k, v, compiler());
            dot->SetSwizzleWord(k, (0x04040404u & ~(0xFFu << (8 * p))) | 0u << (8 * p)); // component x
        }
        Body()->AppendInst(dot);
        IRInst* out = IRInst::Create(IROp::EXPORT_V, compiler());
        out->GetOperand(0)->type = kRegTypeEC;
        out->GetOperand(0)->number = 0;
        out->SetDestSwizzleWord(0x01010100u);
        out->SetOperandDef(1, dot, compiler());
        out->SetSwizzleWord(1, 0);
        Body()->AppendInst(out);
        EXPECT_EQ(FatalCodeOf([&] { ScheduleInstructions(graph); }), expand ? 0u : kErrorNotSupported) << Dump();
    }
}

INSTANTIATE_TEST_SUITE_P(UnifiedKinds, EndToEnd, ::testing::Values(5u, 6u, 8u, 10u, 11u),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "Kind" + std::to_string(info.param);
                         });

} // namespace
} // namespace sc
