// What scheduled blocks compute: the reference evaluator runs a block
// before and after scheduling, and every kept value must come out the
// same, whatever the groups, latencies, registers and expansions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sc/core/IROpcodes.h"
#include "tests/sc/eval/IREvaluator.h"
#include "tests/sc/sched/SchedLoopSupport.h"

namespace sc {
namespace {

using eval::IREvaluator;
using eval::Value;
using test::LoopFixture;
using test::Sel;

// Runs one fixed nine-instruction block through the scheduler under seven machine settings and
// compares results as text. Each row rebuilds the fixture, configures options and the machine
// model, builds the block, evaluates it, schedules it in place and evaluates it again. Keep
// collects the instructions whose values are compared, and Evaluate looks them up by pointer, so
// scheduling has to leave those objects in the block. The text from the first row is held across
// rows, which ties all rows to the same values.
constexpr uint32_t kUnifiedFlag = 0x200;

uint32_t ByteOf(uint32_t selector, uint32_t i) { return selector >> (8 * i) & 0xFF; }

class SemanticsTest : public LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        graph->flags |= kGraphSSA; // sources read their definitions
        // Zero makes the model refuse windowed mode outright; the default -1 would hand the choice
        // to the base rule.
        model.windowedAnswer = 0;
    }
    // Runs the block with the two vertex inputs and answers the kept
    // values' written channels as text.
    std::string Evaluate(const Block* b) {
        // A new evaluator per call keeps results of the run before scheduling out of the run after
        // it.
        IREvaluator e(&compiler);
        e.SetVertexInput(0, Value::Floats(1, 2, 3, 4));
        e.SetVertexInput(1, Value::Floats(-2, 5, 0.5f, 3));
        if (!e.ExecuteBlock(b)) return "error: " + e.ErrorText();
        std::string out;
        for (const IRInst* k : kept) {
            const Value v = e.Result(k);
            const uint32_t mask = k->GetDestSwizzleWord();
            out += NameOf(k) + "=(";
            for (uint32_t c = 0; c < 4; ++c) {
                // A zero mask byte means the channel is written, so a nonzero one is skipped: D,
                // which writes x, prints one number and F prints four.
                if ((mask >> (8 * c) & 0xFF) != 0) continue;
                out += std::to_string(v.F(c)) + " ";
            }
            out += ") ";
        }
        return out;
    }
    IRInst* Keep(IRInst* i) {
        kept.push_back(Kept(i));
        return i;
    }
    std::vector<IRInst*> kept;
};

TEST_F(SemanticsTest, ScheduledBlocksComputeWhatTheyComputedBefore) {
    struct Case {
        const char* what;
        uint32_t capacity;
        int32_t mulLatency;
        bool registers; // options 45 and 46
        bool expand;    // the five-slot path, DOT4_V split into a product and the rest
    } cases[] = {
        {"one per group", 1, 1, false, false},
        {"two per group", 2, 1, false, false},
        {"three per group, slow multiply", 3, 3, false, false},
        {"registers chosen while scheduling", 2, 1, true, false},
        {"registers, slow multiply", 3, 4, true, false},
        {"dot product expanded", 2, 1, false, true},
        {"dot product expanded, registers", 3, 2, true, true},
    };
    std::string before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // gtest has already run SetUp before the body, so each row tears that state down first;
        // the last row's state is left for gtest's own TearDown.
        TearDown();
        SetUp();
        kept.clear();
        Options({44}, {47, 48, 49, 85});
        Option(45, c.registers);
        Option(46, c.registers);
        Option(47, c.expand);
        if (c.expand) target.flags |= kUnifiedFlag;
        model.capacity = c.capacity;
        model.latencyByProducer[Op(IROp::MUL_V)] = c.mulLatency;
        Block* b = SingleBlock();
        IRInst* v0 = Emit(b, IROp::IR_LOAD_VERTEX, "xyzw", {});
        v0->SetAreaWord(0, 0);
        IRInst* v1 = Emit(b, IROp::IR_LOAD_VERTEX, "xyzw", {});
        v1->SetAreaWord(0, 1);
        IRInst* a = Emit(b, IROp::ADD_V, "xyzw", {{v0}, {v1}});
        IRInst* m = Emit(b, IROp::MUL_V, "xyzw", {{a}, {v0}});
        // With the inputs from Evaluate, a is (-1, 7, 3.5, 7) and m is (-1, 14, 10.5, 28), so D is
        // -3 + 7 + 52.5 - 56 = 0.5.
        IRInst* dot = Keep(Named("D", Emit(b, IROp::DOT4_V, "x", {{m, Sel("xyzw")}, {v1, Sel("wzyx")}})));
        IRInst* t = Emit(b, IROp::MULADD_V, "xyzw", {{a}, {v1}, {m}});
        IRInst* f = Keep(Named("F", Emit(b, IROp::FLOOR_V, "xyzw", {{t}})));
        Keep(Named("G", Emit(b, IROp::ADD_V, "xy", {{dot, Sel("xx__")}, {f, Sel("zw__")}})));
        Keep(Named("H", Emit(b, IROp::MUL_V, "w", {{m, Sel("___y")}, {a, Sel("___z")}})));
        if (c.expand) {
            model.dotKinds[Op(IROp::DOT4_V)] = 3;
            // Refuses the dot product in every group, even an empty one, until its opcode has
            // changed through expansion.
            model.fits = [](const IRInst* i) { return i->Opcode() != Op(IROp::DOT4_V); };
            model.expandDot = [&](IRInst* inst, int32_t* component, int32_t* channel) {
                // Product 1 into channel z of a new value.
                IRInst* p = IRInst::Create(IROp::MUL_V, &compiler);
                p->ops[0].type = 0;
                p->ops[0].number = static_cast<int32_t>(p->Id());
                p->SetDestSwizzleWord(test::Mask("z"));
                p->srcCount = 2;
                for (uint32_t k = 1; k <= 2; ++k) {
                    p->GetOperand(k)->def = inst->GetParm(k);
                    // Repeats one selector byte in all four, so channel z reads the wanted
                    // component: m.y times v1.z, 14 * 0.5 = 7.
                    p->GetOperand(k)->selector = ByteOf(inst->GetSwizzleWord(k), 1) * 0x01010101u;
                }
                *component = 1;
                *channel = 2;
                return p;
            };
        }
        const std::string original = Evaluate(b);
        ASSERT_EQ(original.find("error"), std::string::npos) << original;
        if (before.empty()) before = original;
        EXPECT_EQ(original, before); // one program in every case
        Schedule();
        EXPECT_EQ(firstProblem, "");
        EXPECT_EQ(Evaluate(b), original) << GroupText(b);
        if (c.expand) {
            // Equal values alone would not show that the expansion path ran; the changed opcode
            // does.
            EXPECT_EQ(dot->Opcode(), Op(IROp::IR_DP3ADD));
        }
    }
}

} // namespace
} // namespace sc
