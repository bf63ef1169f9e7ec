// The unified target's lowering and peephole hooks: the collapse of a
// DX10 compare masked to 1 and converted to float, constant-buffer loads
// rewritten as constant projections under option 82, the classification
// of branch conditions, and the swap of an if whose then-branch is empty.
// Results are checked on the reference evaluator before and after.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "sc/core/IRUtils.h"
#include "sc/opt/SSA.h"
#include "sc/targets/UnifiedTarget.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc::translation_test {
namespace {

// Each test builds a small program, runs one hook of the target on it, then compares both the
// instructions left and the values computed, because a rewrite can look right and still change a
// result. Tests from IL text go through Build, which leaves SSA form with use lists, and Exported
// reads the colour back. The condition tests append SSA instructions by hand to a single block,
// and the empty-branch test uses plain registers, outside SSA. Hooks edit the graph in place, so
// loops over options or shapes build a new graph on each pass, and anything needed from the old
// state is saved before the call.
constexpr uint32_t kRegTypeIN = 23;
constexpr uint32_t kRegTypeEC = 10;
// The bit of a peephole answer that says the program changed.
constexpr uint32_t kChanged = 2;

class UnifiedLowering : public TranslationTest {
protected:
    UnifiedTarget* Unified() { return static_cast<UnifiedTarget*>(compiler()->target); }
    // Translated and in SSA form, with the use lists the optimiser keeps.
    void Build(const std::string& il) {
        if (graph != nullptr) graph->Destroy();
        graph = nullptr;
        ASSERT_EQ(Translate(il), 0u) << Dump();
        BuildSSA(graph);
        KeepUseLists();
    }
    // Works in two passes: every instruction first gets an empty list, and only then are uses
    // recorded, since an operand may be defined in a block visited later, as with a value carried
    // round a loop. An instruction that reads the same value through two operands is entered
    // twice, once per operand.
    void KeepUseLists() {
        graph->flags |= kGraphUseLists;
        std::vector<IRInst*> all;
        for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
            for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next()) {
                i->useList = GrowArray::Create(compiler()->phaseArena);
                all.push_back(i);
            }
        for (IRInst* i : all)
            for (uint32_t k = 1; k <= i->SourceCount(); ++k)
                if (IRInst* d = i->GetParm(k)) d->useList->PushBackPtr(i);
    }
    // Gives the text of the first EC export in the exit block for the two inputs. An evaluator
    // failure or a missing export comes back as text too, so a failed comparison prints the cause.
    std::string Exported(const Value& v0, const Value& v1) {
        eval::IREvaluator e(compiler(), eval::Reading::SSA);
        e.SetPixelInput(kRegTypeIN, 0, v0);
        e.SetPixelInput(kRegTypeIN, 1, v1);
        if (!e.Run()) return "error: " + e.ErrorText();
        for (IRInst* i = graph->exit->FirstInst(); i != nullptr && i != graph->exit->tail; i = i->Next())
            if (i->Opcode() == Op(IROp::EXPORT_V) && i->ops[0].type == kRegTypeEC) return e.Result(i).Text();
        return "no export";
    }
    // The instructions are gathered before any is lowered, so that lowering may add or unlink some
    // without upsetting the walk. The in-block flag is tested just before each call, which skips
    // those an earlier lowering has taken out.
    void LowerAll() {
        std::vector<IRInst*> all;
        for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
            for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next()) all.push_back(i);
        for (IRInst* i : all)
            if (i->TestFlagBit(kFlagInBlock)) Unified()->LowerInstruction(i, graph, compiler());
    }
};

constexpr const char* kMaskedCompare =
    "il_ps_2_0\ndcl_literal l0, %d, %d, %d, %d\nge r0, v0, v1\n"
    "iand r1, r0, l0\nitof r2, r1\nmov oC0, r2\nend\n";

// All four channels of l0 get the same mask, so every channel of the compare is treated alike.
std::string MaskedCompare(int mask) {
    char text[160];
    std::snprintf(text, sizeof text, kMaskedCompare, mask, mask, mask, mask);
    return text;
}

TEST_F(UnifiedLowering, AMaskedDx10CompareConvertedToFloatIsAFloatCompare) {
    Build(MaskedCompare(1));
    const Value a = Value::Floats(1, 2, 3, -4), b = Value::Floats(1, 3, 2, -5);
    // ge: 1.0 where a >= b.
    EXPECT_EQ(Exported(a, b), "(1, 0, 1, 1)");
    LowerAll();
    EXPECT_EQ(Exported(a, b), "(1, 0, 1, 1)") << Dump();
    // Equal values alone would also pass if nothing had been rewritten; the opcode checks show
    // that the AND and the conversion are gone and one float compare does the work.
    EXPECT_EQ(BodyOpcodes().find("ANDi"), std::string::npos) << Dump();
    EXPECT_EQ(BodyOpcodes().find("INT_TO_FLT"), std::string::npos) << Dump();
    EXPECT_NE(BodyOpcodes().find("SETGE_V"), std::string::npos) << Dump();
}

TEST_F(UnifiedLowering, AMaskOtherThanOneKeepsTheCompare) {
    Build(MaskedCompare(2));
    const std::string before = Dump();
    LowerAll();
    EXPECT_EQ(Dump(), before);
    // A true channel gives 2.0 here, which a compare yielding 1.0 could not replace. Channel y has
    // 2 >= 3, which is false, and stays 0.
    EXPECT_EQ(Exported(Value::Floats(1, 2, 3, -4), Value::Floats(1, 3, 2, -5)), "(2, 0, 2, 2)");
}

// ---- Constant-buffer loads as constant projections (option 82). ----

TEST_F(UnifiedLowering, LoadsOfBuffersBelowSixteenAtAConstantOffsetBecomeProjections) {
    constexpr const char* kLoads =
        "il_ps_2_0\ndcl_cb cb15[4]\ndcl_cb cb16[4]\n"
        "add r0, cb15[2], cb16[3]\nmov oC0, r0\nend\n";
    for (const bool option : {true, false}) {
        SCOPED_TRACE(option);
        Build(kLoads);
        option ? compiler()->SetOption(82) : compiler()->ClearOption(82);
        std::vector<IRInst*> loads;
        for (IRInst* i = Body()->FirstInst(); i != nullptr && i != Body()->tail; i = i->Next())
            if (i->Opcode() == Op(IROp::CB_LOAD)) loads.push_back(i);
        // Loads are collected in program order, so loads[0] is cb15[2], operand 1 of the add, and
        // loads[1] is cb16[3], operand 2.
        ASSERT_EQ(loads.size(), 2u) << Dump();
        IRInst* add = loads[1]->Next();
        ASSERT_EQ(add->Opcode(), Op(IROp::ADD_V));
        // Saved now because the peephole turns the load itself into the projection; afterwards
        // this is compared with the projection's only source.
        const IRInst* buffer15 = loads[0]->GetParm(1);
        const uint32_t changed15 = Unified()->PeepholeInstruction(add, 1, loads[0], graph, compiler());
        const uint32_t changed16 = Unified()->PeepholeInstruction(add, 2, loads[1], graph, compiler());
        EXPECT_EQ(Op(IROp::CB_LOAD), loads[1]->Opcode()) << "buffer 16 stays a load";
        // Just the changed bit is tested; other bits of the answer are left open.
        EXPECT_EQ(changed16 & kChanged, 0u);
        if (!option) {
            EXPECT_EQ(loads[0]->Opcode(), Op(IROp::CB_LOAD));
            continue;
        }
        EXPECT_NE(changed15 & kChanged, 0u);
        IRInst* p = add->GetParm(1);
        // The same instruction object is reused, so the add's operand needs no update and the
        // place in the block is kept.
        ASSERT_EQ(p, loads[0]);
        EXPECT_EQ(p->Opcode(), Op(IROp::IR_PROJECTION));
        EXPECT_EQ(p->ops[0].type, 73u);
        EXPECT_EQ(p->valueNumber, 2) << "the offset";
        EXPECT_EQ(p->SourceCount(), 1u);
        EXPECT_EQ(p->GetParm(1), buffer15);
        EXPECT_TRUE(p->TestFlagBit(kFlagInBlock));
        EXPECT_EQ(p->Next(), loads[1]) << "where the load stood";
    }
}

// ---- Branch conditions and empty then-branches. ----

class Conditions : public UnifiedLowering {
protected:
    void SetUp() override {
        UnifiedLowering::SetUp();
        ASSERT_NE(EmptyGraph(), nullptr);
        // The instructions are appended by hand without BuildSSA, so the graph has to be marked as
        // being in SSA form here.
        graph->flags |= kGraphSSAForm | kGraphSSA;
    }
    IRInst* Const(uint32_t v) { return graph_test::SsaInt(compiler(), Body(), v); }
    IRInst* Def(IROp op, const std::vector<IRInst*>& sources) {
        return graph_test::SsaDef(compiler(), Body(), op, sources);
    }
    IRInst* Condition(IRInst* source, CompareKind kind) {
        IRInst* cmp = Def(IROp::IR_CMP1D, {source});
        cmp->SetSwizzleWord(1, 0); // x
        SetCompareKind(cmp, kind);
        return cmp;
    }
    // Runs the whole block first so that the condition's source has a value. A second call
    // evaluates everything again and so sees a condition changed in between.
    bool Holds(IRInst* cmp) {
        eval::IREvaluator e(compiler(), eval::Reading::SSA);
        EXPECT_TRUE(e.ExecuteBlock(Body())) << e.ErrorText();
        return e.ConditionHolds(cmp);
    }
};

TEST_F(Conditions, ACompareOrAnAddFeedsTheLoopTripAnalysis) {
    struct Case {
        IROp op;
        bool answer;
    };
    const Case cases[] = {
        {IROp::SETGT_V, true}, {IROp::SETGTi, true}, {IROp::SETNE_DX10, true}, {IROp::ADD_V, true},
        {IROp::ADDi, true},    {IROp::MUL_V, false}, {IROp::MAX_V, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(GetOpcodeRow(Op(c.op)).name);
        // The operands are the same in every case, so only the opcode can make the answer differ.
        IRInst* d = Def(c.op, {Const(1), Const(2)});
        EXPECT_EQ(Unified()->ClassifyConditionSource(Condition(d, CompareKind::NotEqual), graph, compiler()), c.answer);
    }
    // A NOT of something other than a mask compare.
    IRInst* notAdd = Def(IROp::NOTi, {Def(IROp::ADDi, {Const(1), Const(2)})});
    // ADDi read directly answers true in the table above, so it is the NOT that turns the answer
    // to false.
    EXPECT_FALSE(Unified()->ClassifyConditionSource(Condition(notAdd, CompareKind::IntEqual), graph, compiler()));
    // Only IR_CMP1D is asked about.
    IRInst* cmp2 = Def(IROp::IR_CMP2, {Def(IROp::SETGT_V, {Const(1), Const(2)}), Const(0)});
    // The source is a SETGT_V, accepted above under IR_CMP1D, so the refusal comes from the
    // condition's own opcode.
    EXPECT_FALSE(Unified()->ClassifyConditionSource(cmp2, graph, compiler()));
}

// A NOT of a mask compare: the condition reads the compare itself and
// keeps its sense.
TEST_F(Conditions, ANotOfAMaskCompareIsReadThroughWithTheSameSense) {
    for (const CompareKind kind : {CompareKind::IntEqual, CompareKind::IntNotEqual}) {
        for (const auto& [a, b] : {std::pair{3u, 2u}, std::pair{2u, 3u}, std::pair{2u, 2u}}) {
            SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b) + " kind " + std::to_string(Kind(kind)));
            IRInst* compare = Def(IROp::SETGTi, {Const(a), Const(b)});
            IRInst* cond = Condition(Def(IROp::NOTi, {compare}), kind);
            const bool before = Holds(cond);
            // With IntEqual over the NOT, the pair 3, 2 holds while 2, 3 and 2, 2 do not;
            // IntNotEqual gives the opposite. The equal pair tells a > b from a >= b.
            EXPECT_EQ(before, kind == CompareKind::IntEqual ? a > b : a <= b) << "the model's reading";
            ASSERT_TRUE(Unified()->ClassifyConditionSource(cond, graph, compiler()));
            EXPECT_EQ(cond->GetParm(1), compare);
            // The operand has changed from the NOT to the compare, yet the truth value must not.
            EXPECT_EQ(Holds(cond), before);
        }
    }
}

TEST_F(UnifiedLowering, AnIfWithAnEmptyThenBranchRunsItsElseUnderTheInverseCondition) {
    for (const bool emptyThen : {true, false}) {
        SCOPED_TRACE(emptyThen);
        if (graph != nullptr) graph->Destroy();
        ASSERT_NE(BareGraph(), nullptr);
        graph_test::GraphBuilder b(graph);
        b.Move(2, 0);
        IRInst* cond = IRInst::Create(IROp::IR_CMP1D, compiler());
        // The condition tests r1.x, the register that run() sets to 1 or -1 to choose the branch.
        cond->SetOperandRegister(1, 1, 0);
        cond->SetSwizzleWord(1, 0);
        SetCompareKind(cond, CompareKind::Greater);
        IfHeaderBlock* header = b.If(cond);
        if (!emptyThen) b.Move(2, 4);
        b.Else();
        b.Move(2, 3);
        b.EndIf();
        b.End();
        auto run = [&](float r1) {
            eval::IREvaluator e(compiler());
            // Each register holds ten times its number, so the result names the move that ran
            // last: 0 from r0 before the if, 40 from r4 in the then-branch, 30 from r3 in the
            // else-branch. A new evaluator per run keeps r2 from carrying over.
            for (int32_t r : {0, 3, 4}) e.SetRegister(0, r, Value::Float(static_cast<float>(10 * r)));
            e.SetRegister(0, 1, Value::Float(r1));
            EXPECT_TRUE(e.Run()) << e.ErrorText() << Dump();
            return e.Read(0, 2).Text();
        };
        const std::string positive = run(1.0f), negative = run(-1.0f);
        EXPECT_EQ(positive, emptyThen ? "(0, 0, 0, 0)" : "(40, 40, 40, 40)");
        EXPECT_EQ(negative, "(30, 30, 30, 30)");
        // Taken before the clean-up, which may put another block in this place.
        Block* oldFirst = header->firstBranch;
        const std::string before = Dump();
        Unified()->CleanUpBlocks(graph, compiler());
        EXPECT_EQ(run(1.0f), positive) << Dump();
        EXPECT_EQ(run(-1.0f), negative) << Dump();
        if (emptyThen) {
            // The first branch must now be a different block that holds instructions. The
            // unchanged results for 1 and -1 show that the condition was inverted along with the
            // swap.
            EXPECT_NE(header->firstBranch, oldFirst);
            EXPECT_TRUE(header->firstBranch->HasInstructions()) << Dump();
        } else {
            // A then-branch with a move in it gives no reason to swap, so the dump must match
            // exactly.
            EXPECT_EQ(Dump(), before);
        }
    }
}

} // namespace
} // namespace sc::translation_test
