// The structured opcodes of expansion scripts: the regions the IL's ifs,
// loops, breaks, continues and switches become, as graph dumps, and what
// the reference evaluator computes along them.
#include "tests/sc/graph/ILExpansionTestSupport.h"

namespace sc::translation_test {
namespace {

using tevcl::il::ILOpcode;
using tevcl::il::ToU32;

// Tests here check a translated graph in two ways: its blocks and edges, compared as text or by
// pointer, and for many scripts the value the evaluator computes along those edges. A change that
// keeps the results but moves or renumbers blocks can therefore still fail the dump comparisons.
class Regions : public ExpansionTest {
protected:
    // r9 = 1 and the given registers preset; runs and answers the colour
    // output's x.
    float RunWith(std::initializer_list<std::pair<int32_t, float>> regs) {
        // A fresh evaluator per call means that one graph can be run with several inputs without
        // register values leaking from an earlier run.
        eval::IREvaluator e(compiler());
        // r9 is preset before the caller's list is applied, so an entry for r9 in that list comes
        // later. The loop scripts count by adding r9, which makes their step 1.
        e.SetRegister(0, 9, Value::Float(1));
        for (const auto& [n, v] : regs) e.SetRegister(0, n, Value::Float(v));
        // A gtest ASSERT cannot be used in a function that returns a value, so a failed run
        // answers -1000, which no caller expects, and the caller's comparison fails.
        if (!RunEvaluator(e)) return -1000;
        // The answer is read from the colour output, so a script passed through here has to end by
        // moving its result to oC0.
        return e.Read(10, 0).F(0);
    }
};

TEST_F(Regions, IfElseEndifIsHeaderTwoBranchesFooterAndTheBlockAfter) {
    // r3 and r4 feed the two branches, so the value that arrives in oC0 names the branch that ran.
    Build("il_ps_2_0\nmov r3, r3\nifc_relop(gt) r0, r1\nmov r2, r3\nelse\nmov r2, r4\nendif\nmov oC0, r2\nend\n");
    // Blocks are listed in layout order, not by number. Footer B5 has a lower number than the else
    // branch B6 yet is printed after it, so a change in the order in which blocks are numbered
    // alters this text even if the edges stay the same.
    EXPECT_EQ(graph_test::DumpShape(graph),
              "B0 ENTRY depth=0 flags=0x0 succ=[B2] pred=[]\n"
              "B2 SIMPLE depth=0 flags=0x0 succ=[B3] pred=[B0]\n"
              "B3 IF_HEADER depth=0 flags=0x0 succ=[B4 B6] pred=[B2] partner=B5\n"
              "B4 SIMPLE depth=0 flags=0x0 succ=[B5] pred=[B3]\n"
              "B6 SIMPLE depth=0 flags=0x0 succ=[B5] pred=[B3]\n"
              "B5 IF_FOOTER depth=0 flags=0x0 succ=[B7] pred=[B4 B6] partner=B3\n"
              "B7 SIMPLE depth=0 flags=0x0 succ=[B1] pred=[B5]\n"
              "B1 EXIT depth=0 flags=0x0 succ=[] pred=[B7]\n");
    auto* header = static_cast<IfHeaderBlock*>(Find([](Block* b) { return b->IsIfHeader(); }));
    ASSERT_NE(header->condition, nullptr);
    EXPECT_EQ(header->FirstInst(), header->condition) << "the header holds its condition";
    EXPECT_EQ(header->headerFlags[1], 1u) << "an outermost if keeps its second flag";
    EXPECT_EQ(BlockOpcodes(header->firstBranch), "MOV_V");
    EXPECT_EQ(BlockOpcodes(header->secondBranch), "MOV_V");
    // The first branch runs exactly when r0 > r1.
    EXPECT_EQ(RunWith({{0, 2}, {1, 1}, {3, 30}, {4, 40}}), 30.0f);
    // Equal inputs tell gt from ge: 1 > 1 is false, so r4 = 40 arrives, where ge would have given
    // 30.
    EXPECT_EQ(RunWith({{0, 1}, {1, 1}, {3, 30}, {4, 40}}), 40.0f);
    EXPECT_EQ(RunWith({{0, 0}, {1, 1}, {3, 30}, {4, 40}}), 40.0f);
}

TEST_F(Regions, AnIfWithoutElseGetsAnEmptySecondBranchBeforeItsFooter) {
    // r2 gets r4 before the if, so the path that skips the body still has a defined result: 40
    // when r0 and r1 differ, 30 when they are equal.
    Build("il_ps_2_0\nmov r2, r4\nifc_relop(eq) r0, r1\nmov r2, r3\nendif\nmov oC0, r2\nend\n");
    EXPECT_EQ(graph_test::DumpShape(graph),
              "B0 ENTRY depth=0 flags=0x0 succ=[B2] pred=[]\n"
              "B2 SIMPLE depth=0 flags=0x0 succ=[B3] pred=[B0]\n"
              "B3 IF_HEADER depth=0 flags=0x0 succ=[B4 B6] pred=[B2] partner=B5\n"
              "B4 SIMPLE depth=0 flags=0x0 succ=[B5] pred=[B3]\n"
              "B6 SIMPLE depth=0 flags=0x0 succ=[B5] pred=[B3]\n"
              "B5 IF_FOOTER depth=0 flags=0x0 succ=[B7] pred=[B4 B6] partner=B3\n"
              "B7 SIMPLE depth=0 flags=0x0 succ=[B1] pred=[B5]\n"
              "B1 EXIT depth=0 flags=0x0 succ=[] pred=[B7]\n");
    EXPECT_EQ(RunWith({{0, 5}, {1, 5}, {3, 30}, {4, 40}}), 30.0f);
    EXPECT_EQ(RunWith({{0, 5}, {1, 6}, {3, 30}, {4, 40}}), 40.0f);
}

TEST_F(Regions, NestedIfsClearTheInnerHeadersSecondFlagAndLinkTheOuter) {
    Build("il_ps_2_0\nifc_relop(gt) r0, r1\nifc_relop(gt) r1, r5\nmov r2, r3\nendif\nendif\nend\n");
    Block* outer = Find([](Block* b) { return b->IsIfHeader(); });
    // Passing the outer header makes the search go on behind it; without that argument the same
    // first header would be found again.
    Block* inner = Find([](Block* b) { return b->IsIfHeader(); }, outer);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(static_cast<IfHeaderBlock*>(outer)->headerFlags[1], 1u);
    EXPECT_EQ(static_cast<IfHeaderBlock*>(inner)->headerFlags[1], 0u);
    EXPECT_EQ(static_cast<IfHeaderBlock*>(inner)->link, outer);
    // The inner header is not itself the outer if's first branch. A block of its own stands there,
    // and the inner header follows it.
    EXPECT_EQ(inner->GetPred(0), static_cast<IfHeaderBlock*>(outer)->firstBranch);
}

// Loops: header, body, footer with the back edge, the exit path, the
// post-loop footer and the block after it, with the depths inside; the
// breaks of both loops leave to their own post-loop footers.
TEST_F(Regions, NestedLoopsWithBreaksLayOutTheirFootersAndDepths) {
    // r1 counts outer rounds up to r6, and r2 counts inner rounds up to r7 and is reset from r8 on
    // every outer round. r3 is not reset, so it totals the inner rounds: with r6 = 2 and r7 = 3 it
    // ends at 2 * 3 = 6. Both breaks test after the add, so each body runs at least once.
    Build(
        "il_ps_2_0\n"
        "whileloop\n"
        "add r1, r1, r9\n"
        "mov r2, r8\n"
        "whileloop\n"
        "add r2, r2, r9\n"
        "add r3, r3, r9\n"
        "breakc_relop(ge) r2, r7\n"
        "endloop\n"
        "breakc_relop(ge) r1, r6\n"
        "endloop\n"
        "mov oC0, r3\n"
        "end\n");
    // Each conditional break is an if whose first branch ends in a BREAK block. That branch leaves
    // the loop, so the if's footer keeps a single predecessor: B13 is reached from B15 and not
    // from B12. A loop header carries the depth outside its loop and the loop footer the depth
    // inside, as with B7 at 1 and B8 at 2; the post-loop footer B9 is back at 1.
    EXPECT_EQ(graph_test::DumpShape(graph),
              "B0 ENTRY depth=0 flags=0x0 succ=[B2] pred=[]\n"
              "B2 SIMPLE depth=0 flags=0x0 succ=[B3] pred=[B0]\n"
              "B3 LOOP_HEADER depth=0 flags=0x0 succ=[B6 B25] pred=[B2 B4] partner=B4\n"
              "B6 SIMPLE depth=1 flags=0x0 succ=[B7] pred=[B3]\n"
              "B7 LOOP_HEADER depth=1 flags=0x0 succ=[B10 B17] pred=[B6 B8] partner=B8\n"
              "B10 SIMPLE depth=2 flags=0x0 succ=[B11] pred=[B7]\n"
              "B11 IF_HEADER depth=2 flags=0x0 succ=[B12 B15] pred=[B10] partner=B13\n"
              "B12 SIMPLE depth=2 flags=0x0 succ=[B14] pred=[B11]\n"
              "B14 BREAK depth=2 flags=0x0 succ=[B9] pred=[B12]\n"
              "B15 SIMPLE depth=2 flags=0x0 succ=[B13] pred=[B11]\n"
              "B13 IF_FOOTER depth=2 flags=0x0 succ=[B16] pred=[B15] partner=B11\n"
              "B16 SIMPLE depth=2 flags=0x0 succ=[B8] pred=[B13]\n"
              "B8 LOOP_FOOTER depth=2 flags=0x0 succ=[B7] pred=[B16] partner=B7\n"
              "B17 SIMPLE depth=1 flags=0x0 succ=[B9] pred=[B7]\n"
              "B9 POST_LOOP_FOOTER depth=1 flags=0x0 succ=[B18] pred=[B14 B17] partner=B7\n"
              "B18 SIMPLE depth=1 flags=0x0 succ=[B19] pred=[B9]\n"
              "B19 IF_HEADER depth=1 flags=0x0 succ=[B20 B23] pred=[B18] partner=B21\n"
              "B20 SIMPLE depth=1 flags=0x0 succ=[B22] pred=[B19]\n"
              "B22 BREAK depth=1 flags=0x0 succ=[B5] pred=[B20]\n"
              "B23 SIMPLE depth=1 flags=0x0 succ=[B21] pred=[B19]\n"
              "B21 IF_FOOTER depth=1 flags=0x0 succ=[B24] pred=[B23] partner=B19\n"
              "B24 SIMPLE depth=1 flags=0x0 succ=[B4] pred=[B21]\n"
              "B4 LOOP_FOOTER depth=1 flags=0x0 succ=[B3] pred=[B24] partner=B3\n"
              "B25 SIMPLE depth=0 flags=0x0 succ=[B5] pred=[B3]\n"
              "B5 POST_LOOP_FOOTER depth=0 flags=0x0 succ=[B26] pred=[B22 B25] partner=B3\n"
              "B26 SIMPLE depth=0 flags=0x0 succ=[B1] pred=[B5]\n"
              "B1 EXIT depth=0 flags=0x0 succ=[] pred=[B26]\n");
    auto* outer = static_cast<LoopHeaderBlock*>(Find([](Block* b) { return b->IsLoopHeader(); }));
    auto* inner = static_cast<LoopHeaderBlock*>(Find([](Block* b) { return b->IsLoopHeader(); }, outer));
    EXPECT_EQ(inner->enclosing, outer);
    EXPECT_EQ(outer->enclosing, nullptr);
    // The inner loop's break counts for the inner loop alone; if it also counted for the enclosing
    // loop, this would be 2.
    EXPECT_EQ(outer->exitCount, 1);
    EXPECT_EQ(inner->exitCount, 1);
    EXPECT_EQ(outer->openIfs, 0) << "every if of the loop closed";
    // The two words must differ for the next check to mean anything, since that check tells by the
    // word which loop a break belongs to.
    EXPECT_NE(outer->loopWord, inner->loopWord);
    // The search returns the first break in layout order, B14, which sits in the inner loop
    // although the outer loop was opened first.
    EXPECT_EQ(static_cast<BreakBlock*>(Find([](Block* b) { return b->IsBreak(); }))->loopWord, inner->loopWord);
    ASSERT_NE(outer->control, nullptr);
    EXPECT_EQ(outer->control->Opcode(), Op(IROp::IR_WHILE_START));
    // Two outer iterations of three inner ones each.
    EXPECT_EQ(RunWith({{1, 0}, {3, 0}, {6, 2}, {7, 3}, {8, 0}}), 6.0f);
}

TEST_F(Regions, ACountedLoopReadsItsIntegerConstantAndRepMarksTheHeader) {
    Build("il_ps_2_0\nloop_rep i2\nadd r1, r1, r9\nendloop\nend\n");
    auto* loop = static_cast<LoopHeaderBlock*>(Find([](Block* b) { return b->IsLoopHeader(); }));
    // The loop pointer is dereferenced from here on, so a missing header has to stop the test; the
    // dump shows what was built instead.
    ASSERT_NE(loop, nullptr) << Dump();
    EXPECT_EQ(loop->repeat, 1u);
    // The repeat mark also changes the block's name; the plain while loops in the nested test are
    // dumped as LOOP_HEADER.
    EXPECT_STREQ(loop->GetName(), "REP_HEADER");
    ASSERT_NE(loop->control, nullptr);
    EXPECT_EQ(loop->control->Opcode(), Op(IROp::IR_LOOP_START));
    EXPECT_EQ(loop->control->GetOperand(1)->number, 2);
    // The number 2 alone would fit register 2 of any kind, so the operand is also compared with
    // the graph's own register object.
    EXPECT_EQ(loop->control->GetOperand(1)->reg, graph->Register(4, 2)) << "bound to the I register";
    // No break: the footer takes the back edge, the exit path leaves.
    EXPECT_EQ(loop->footer->GetSucc(0), loop);
    // Successor 1 of the header is the block on the exit path, and its successor is the post-loop
    // footer, the same chain as B3, B25, B5 in the nested dump.
    EXPECT_EQ(loop->GetSucc(1)->GetSucc(0), loop->postFooter);
}

// A continue goes to the loop footer, a break to the post-loop footer; the
// evaluator walks both.
TEST_F(Regions, BreakAndContinueBlocksJumpToTheirFooters) {
    // The break test stands before the continue test and the counting add. With r6 = 3 and r7 = 5,
    // rounds 1 and 2 continue, rounds 3 and 4 add, and round 5 breaks before it can add, so r2
    // ends at 2.
    Build(
        "il_ps_2_0\n"
        "whileloop\n"
        "add r1, r1, r9\n"
        "breakc_relop(ge) r1, r7\n"
        "ifc_relop(lt) r1, r6\n"
        "continue\n"
        "endif\n"
        "add r2, r2, r9\n"
        "endloop\n"
        "mov oC0, r2\n"
        "end\n");
    auto* loop = static_cast<LoopHeaderBlock*>(Find([](Block* b) { return b->IsLoopHeader(); }));
    Block* brk = Find([](Block* b) { return b->IsBreak(); });
    Block* cont = Find([](Block* b) { return b->IsContinue(); });
    ASSERT_NE(brk, nullptr);
    ASSERT_NE(cont, nullptr);
    // A jump block has its target as its sole successor; a second edge would let control also run
    // on into the code behind the jump.
    EXPECT_EQ(brk->NumSuccs(), 1u);
    EXPECT_EQ(brk->GetSucc(0), loop->postFooter);
    EXPECT_EQ(cont->NumSuccs(), 1u);
    EXPECT_EQ(cont->GetSucc(0), loop->footer);
    EXPECT_EQ(loop->footer->NumPreds(), 2u) << "the body's end and the continue";
    EXPECT_EQ(loop->loopFlag, 1u) << "the continue flag";
    // The loop holds a break and a continue, and the count stays at 1: a continue goes to the
    // footer inside the loop and is no exit.
    EXPECT_EQ(loop->exitCount, 1);
    // r1 runs 1..5; the add is skipped while r1 < 3.
    EXPECT_EQ(RunWith({{1, 0}, {2, 0}, {6, 3}, {7, 5}}), 2.0f);
}

// A three-case switch whose cases end in breaks: each case is an if on
// the value, the next case in its else branch, and endswitch closes the
// three regions.
TEST_F(Regions, AThreeCaseSwitchEndedByBreaksClosesThreeIfsAtEndswitch) {
    // There is no default, so a value that matches no case must leave r1 as it was before the
    // switch.
    Build(
        "il_ps_2_0\nswitch r0\ncase 1\nmov r1, r3\nbreak\ncase 2\nmov r1, r4\nbreak\ncase 7\nmov r1, r5\nbreak\n"
        "endswitch\nmov oC0, r1\nend\n");
    // The dump has no BREAK block: a break that ends a case simply lets its branch run into the
    // footer of that case's if. The footers close from the inside out, B13, then B9, then B5, with
    // a simple block between each pair.
    EXPECT_EQ(graph_test::DumpShape(graph),
              "B0 ENTRY depth=0 flags=0x0 succ=[B2] pred=[]\n"
              "B2 SIMPLE depth=0 flags=0x0 succ=[B3] pred=[B0]\n"
              "B3 IF_HEADER depth=0 flags=0x0 succ=[B4 B6] pred=[B2] partner=B5\n"
              "B4 SIMPLE depth=0 flags=0x0 succ=[B5] pred=[B3]\n"
              "B6 SIMPLE depth=0 flags=0x0 succ=[B7] pred=[B3]\n"
              "B7 IF_HEADER depth=0 flags=0x0 succ=[B8 B10] pred=[B6] partner=B9\n"
              "B8 SIMPLE depth=0 flags=0x0 succ=[B9] pred=[B7]\n"
              "B10 SIMPLE depth=0 flags=0x0 succ=[B11] pred=[B7]\n"
              "B11 IF_HEADER depth=0 flags=0x0 succ=[B12 B14] pred=[B10] partner=B13\n"
              "B12 SIMPLE depth=0 flags=0x0 succ=[B13] pred=[B11]\n"
              "B14 SIMPLE depth=0 flags=0x0 succ=[B13] pred=[B11]\n"
              "B13 IF_FOOTER depth=0 flags=0x0 succ=[B15] pred=[B12 B14] partner=B11\n"
              "B15 SIMPLE depth=0 flags=0x0 succ=[B9] pred=[B13]\n"
              "B9 IF_FOOTER depth=0 flags=0x0 succ=[B16] pred=[B8 B15] partner=B7\n"
              "B16 SIMPLE depth=0 flags=0x0 succ=[B5] pred=[B9]\n"
              "B5 IF_FOOTER depth=0 flags=0x0 succ=[B17] pred=[B4 B16] partner=B3\n"
              "B17 SIMPLE depth=0 flags=0x0 succ=[B1] pred=[B5]\n"
              "B1 EXIT depth=0 flags=0x0 succ=[] pred=[B17]\n");
    // 3 and 0 match no case, so they go through all three else branches and keep the preset r1 =
    // 60.
    const std::pair<float, float> cases[] = {{1, 30}, {2, 40}, {7, 50}, {3, 60}, {0, 60}};
    for (const auto& [value, want] : cases) {
        eval::IREvaluator e(compiler());
        // The selector is stored as an integer because the case labels are integers; the float 1.0
        // has other bits than the integer 1 and would not match.
        e.SetRegister(0, 0, Value::Int(static_cast<uint32_t>(value)));
        e.SetRegister(0, 1, Value::Float(60));
        e.SetRegister(0, 3, Value::Float(30));
        e.SetRegister(0, 4, Value::Float(40));
        e.SetRegister(0, 5, Value::Float(50));
        ASSERT_TRUE(RunEvaluator(e));
        EXPECT_EQ(e.Read(10, 0).F(0), want) << "switch value " << value;
    }
}

// A case that falls through runs its own code and the next case's; the
// default runs in the last else branch.
TEST_F(Regions, ASwitchWithFallThroughAndDefaultComputesEachPath) {
    // Case 1 has no break, so its add must be followed by that of case 2. The default overwrites
    // r1 instead of adding, which keeps its result apart from the sums.
    Build(
        "il_ps_2_0\nswitch r0\ncase 1\nadd r1, r1, r9\ncase 2\nadd r1, r1, r8\nbreak\ndefault\nmov r1, r7\nbreak\n"
        "endswitch\nmov oC0, r1\nend\n");
    // The steps have different sizes so that each result names its path: 1 gives 100 + 1 + 10 =
    // 111, 2 gives 100 + 10 = 110, and 5 takes the default's 7.
    const std::pair<uint32_t, float> cases[] = {{1, 111}, {2, 110}, {5, 7}};
    for (const auto& [value, want] : cases) {
        eval::IREvaluator e(compiler());
        e.SetRegister(0, 0, Value::Int(value));
        e.SetRegister(0, 1, Value::Float(100));
        e.SetRegister(0, 7, Value::Float(7));
        e.SetRegister(0, 8, Value::Float(10));
        e.SetRegister(0, 9, Value::Float(1));
        ASSERT_TRUE(RunEvaluator(e));
        EXPECT_EQ(e.Read(10, 0).F(0), want) << "switch value " << value;
    }
}

// The logical if tests the first selected component in every channel with
// the integer compare kinds.
TEST_F(Regions, IfLogicalReplicatesItsFirstSelectedComponent) {
    for (const char* op : {"if_logicalnz", "if_logicalz"}) {
        Build(std::string("il_ps_2_0\nmov r2, r4\n") + op + " r0.y\nmov r2, r3\nendif\nmov oC0, r2\nend\n");
        auto* header = static_cast<IfHeaderBlock*>(Find([](Block* b) { return b->IsIfHeader(); }));
        ASSERT_NE(header, nullptr);
        // The instruction's id is read from the graph, so the expected text does not depend on
        // numbering. op[10] is the character right after "if_logical": 'n' for the nz form, 'z'
        // for the z form.
        EXPECT_EQ(BlockText(header), std::string("%") + std::to_string(header->condition->Id()) +
                                         " IR_CMP1D R[0].yyyy area=[" + (op[10] == 'n' ? "0x7" : "0x6") + "]\n");
        for (const uint32_t y : {0u, 5u}) {
            eval::IREvaluator e(compiler());
            // The unselected components are nonzero, so reading the wrong one shows up: with y =
            // 0, if_logicalnz must give 40, but testing x = 9 would take the branch and give 30.
            e.SetRegister(0, 0, Value::Ints(9, y, 9, 9));
            e.SetRegister(0, 3, Value::Float(30));
            e.SetRegister(0, 4, Value::Float(40));
            ASSERT_TRUE(RunEvaluator(e));
            // The nz form takes the branch when y is nonzero and the z form when it is zero, so
            // comparing the two truth values covers both: y = 5 with if_logicalz gives true ==
            // false, not taken, 40.
            const bool taken = (y != 0) == (op[10] == 'n');
            EXPECT_EQ(e.Read(10, 0).F(0), taken ? 30.0f : 40.0f) << op << " y=" << y;
        }
        // The loop builds a second script into the same member, so the first graph is destroyed
        // here and its pointer cleared before the next Build.
        graph->Destroy();
        graph = nullptr;
    }
}

TEST_F(Regions, IfnzIsTheSFormHeaderComparingNotEqual) {
    Build("il_ps_2_0\nifnz r0.z\nmov r2, r3\nendif\nend\n");
    Block* header = Find([](Block* b) { return b->IsIfHeader(); });
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->IsIfSForm());
    // The footer must carry the S form as well as the header, so the two ends of the region agree.
    EXPECT_TRUE(static_cast<IfHeaderBlock*>(header)->footer->IsIfSForm());
    IRInst* cmp = static_cast<IfHeaderBlock*>(header)->condition;
    EXPECT_EQ(cmp->Opcode(), Op(IROp::IR_CMP1S));
    EXPECT_EQ(cmp->AreaWord(0), Kind(CompareKind::NotEqual));
    // Components count from x = 0, so the .z in the script appears as selector 2 in the first
    // channel.
    EXPECT_EQ(cmp->GetSwizzle(1, 0), 2u);
}

// The logical break and continue forms open their if, jump, and close it.
TEST_F(Regions, LogicalBreakAndContinueJumpFromTheirOwnIfs) {
    // With r7 = 3.5 the lt first holds when r1 reaches 4, and the break leaves with that value.
    // The continue is the last statement of the body, so taking it leads to the loop footer just
    // as running off the end would.
    Build(
        "il_ps_2_0\nwhileloop\nadd r1, r1, r9\nlt r5, r7, r1\nbreak_logicalnz r5\ncontinue_logicalz r0\n"
        "endloop\nmov oC0, r1\nend\n");
    Block* brk = Find([](Block* b) { return b->IsBreak(); });
    Block* cont = Find([](Block* b) { return b->IsContinue(); });
    ASSERT_NE(brk, nullptr);
    ASSERT_NE(cont, nullptr);
    // Two steps back from the jump is the if header: the header leads to its first-branch block,
    // and that block leads to the jump.
    EXPECT_TRUE(brk->GetPred(0)->GetPred(0)->IsIfHeader());
    EXPECT_TRUE(cont->GetPred(0)->GetPred(0)->IsIfHeader());
    // r1 runs up past r7 = 3.5; r0 = 0 keeps continuing, the same walk.
    EXPECT_EQ(RunWith({{1, 0}, {7, 3.5f}, {0, 0}}), 4.0f);
}

// The structured opcodes take the innermost open region: with none open
// there is nothing to close, and the IL is refused.
TEST_F(Regions, ClosingOrJumpingOutOfARegionThatIsNotOpenIsRefused) {
    struct Case {
        const char* what;
        const char* il;
        // The rows use 1 for the mov or ifc that follows the il_ps_2_0 line, and 3 for the break
        // that follows switch and case.
        uint32_t which;
        std::vector<uint32_t> words;
        uint32_t code;
    };
    // The IL text is well formed in each row; the faulty region structure comes from the script
    // words. The row with two elses opens its own if, so that its first else has a region to work
    // on and the second one is the error.
    const Case cases[] = {
        {"else with no if", "il_ps_2_0\nmov r0, r1\nend\n", 1, {XS_BEGIN, XS_REGION_ELSE, XS_END}, 13},
        {"endif with no if", "il_ps_2_0\nmov r0, r1\nend\n", 1, {XS_BEGIN, XS_REGION_END, XS_END}, 13},
        {"endloop with no loop", "il_ps_2_0\nmov r0, r1\nend\n", 1, {XS_BEGIN, XS_ENDLOOP, XS_END}, 13},
        {"endswitch with no switch", "il_ps_2_0\nmov r0, r1\nend\n", 1, {XS_BEGIN, XS_REPEAT_ENDIF, XS_END}, 13},
        {"a case with no switch", "il_ps_2_0\nmov r0, r1\nend\n", 1, {XS_BEGIN, XS_OPEN_IF, kXsIfCase, XS_END}, 13},
        // The reader is inside a switch, the translation holds no switch record.
        {"a break of a switch with no record",
         "il_ps_2_0\nswitch r0\ncase 1\nbreak\nendswitch\nend\n",
         3,
         {XS_BEGIN, XS_BREAK_CONSTRUCT, XS_END},
         13},
        {"a second else of one if",
         "il_ps_2_0\nifc_relop(gt) r0, r1\nendif\nend\n",
         1,
         {XS_BEGIN, XS_OPEN_IF, kXsIfFloatCompare, XS_REGION_ELSE, XS_REGION_ELSE, XS_END},
         13},
        // Outside loops a break or continue does nothing.
        {"a break outside loops", "il_ps_2_0\nmov r0, r1\nend\n", 1, {XS_BEGIN, XS_BREAK, XS_CONTINUE, XS_END}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunWords(c.il, c.which, c.words), c.code) << c.what;
        if (c.code == 0) {
            // Code 0 alone would not show that the jump was ignored, so the graph is also searched
            // for a stray BREAK block.
            EXPECT_EQ(graph_test::DumpShape(graph).find("BREAK"), std::string::npos) << c.what;
        }
        // The next row translates into the same member, so the graph is released here; the check
        // allows for a row that left none.
        if (graph != nullptr) graph->Destroy();
        graph = nullptr;
    }
}

// Relational codes 6 and 7 come straight from the token: no condition and no
// set form exists for them.
TEST_F(Regions, AnIfOrSetOnRelationalCodeSixOrSevenIsRefused) {
    using tevcl::il::ILRegType;
    using tevcl::il::ILShaderType;
    using tevcl::il::MakeILRegisterToken;
    const uint32_t r0 = MakeILRegisterToken(ILRegType::Temp, 0);
    const uint32_t r1 = MakeILRegisterToken(ILRegType::Temp, 1);
    const uint32_t r2 = MakeILRegisterToken(ILRegType::Temp, 2);
    // The code sits in the token from bit 16 up, so 6 becomes 0x60000 and 7 becomes 0x70000 on top
    // of the opcode. The tokens are put together by hand to get these codes in.
    for (const uint32_t relop : {6u, 7u}) {
        // The if is closed by an ENDIF, so the relational code is the one thing in the stream left
        // to refuse.
        EXPECT_EQ(TranslateTokens(Stream(ILShaderType::Pixel, {ToU32(ILOpcode::IL_OP_IFC) | relop << 16, r0, r1,
                                                               ToU32(ILOpcode::IL_OP_ENDIF)})),
                  13u)
            << relop;
        graph->Destroy();
        EXPECT_EQ(TranslateTokens(Stream(ILShaderType::Pixel, {ToU32(ILOpcode::IL_OP_SET) | relop << 16, r2, r0, r1})),
                  13u)
            << relop;
        graph->Destroy();
        // The compare forms call nothing for these codes.
        EXPECT_EQ(TranslateTokens(Stream(ILShaderType::Pixel, {ToU32(ILOpcode::IL_OP_CMP) | relop << 16, r2, r0, r1,
                                                               MakeILRegisterToken(ILRegType::Temp, 3)})),
                  0u)
            << relop;
        // Success alone would not tell an ignored compare from a translated one; the empty body
        // shows that no instruction was made and r2 is left unwritten.
        EXPECT_EQ(BodyOpcodes(), "") << relop;
        graph->Destroy();
        graph = nullptr;
    }
}

} // namespace
} // namespace sc::translation_test
