// The unified target's translation hooks: branch conditions evaluated on
// values, vertex-input expansion, literal folding and packing, operand and
// swizzle rules, the if-conversion decision, loop costs and colour exports.
#include <cstring>

#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/il/ILTokens.h"
#include "sc/targets/UnifiedTarget.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc::translation_test {
namespace {

// Register types as plain numbers. An IL temporary n, given as kILTemp, ends up in hardware
// register R[n], which is why values are set and read back through kR.
constexpr uint32_t kR = 0;
constexpr uint32_t kILTemp = 4;
constexpr uint32_t kRegTypeEC = 10;

class UnifiedHooks : public TranslationTest {
protected:
    // Reads the compiler's current target at each call, so it follows a change of kind. The cast
    // is unchecked and expects a unified kind.
    UnifiedTarget* Unified() { return static_cast<UnifiedTarget*>(compiler()->target); }
};

// The IL relational codes: 0 ne, 1 eq, 2 ge, 3 gt, 4 le, 5 lt.
bool Relation(uint32_t relop, double a, double b) {
    // Float and int32_t operands both convert to double exactly, so one helper serves both
    // comparisons. Codes above 5 would be taken as less-than; callers stay below 6.
    switch (relop) {
        case 0: return a != b;
        case 1: return a == b;
        case 2: return a >= b;
        case 3: return a > b;
        case 4: return a <= b;
        default: return a < b;
    }
}

TEST_F(UnifiedHooks, FloatConditionsHoldExactlyWhenTheirRelationDoes) {
    // Compared with 2.0 in the second register, these cover the less, equal and greater cases for
    // each relation.
    const float values[] = {1.0f, 2.0f, 3.0f};
    for (uint32_t relop = 0; relop < 6; ++relop) {
        for (float a : values) {
            ASSERT_NE(EmptyGraph(), nullptr);
            const uint32_t modifiers[2] = {0x0000, 0x0000}; // both read x
            IRInst* cmp = Unified()->MakeFloatCondition(relop, 1, kILTemp, 2, kILTemp, modifiers, Body(), compiler());
            ASSERT_NE(cmp, nullptr);
            EXPECT_EQ(cmp->block, nullptr) << "the condition comes back unplaced";
            eval::IREvaluator e(compiler());
            // The other channels hold 9 against 8 whatever a is. A condition that read the wrong
            // channel would give the same answer in each round and fail for some relation.
            e.SetRegister(kR, 1, Value::Floats(a, 9, 9, 9));
            e.SetRegister(kR, 2, Value::Floats(2.0f, 8, 8, 8));
            // The condition tests the result of a compare instruction in the body, so the body has
            // to run before ConditionHolds is asked.
            RunEvaluator(e);
            EXPECT_EQ(e.ConditionHolds(cmp), Relation(relop, a, 2.0)) << "relop " << relop << " a " << a;
            // Each round builds a fresh graph, so the old one is destroyed and the pointer cleared
            // first.
            graph->Destroy();
            graph = nullptr;
        }
    }
}

TEST_F(UnifiedHooks, IntegerConditionsCompareTheRegisterWithTheValue) {
    // The negative value shows that the comparison is signed: read as unsigned, -1 would be
    // greater than 2.
    const int32_t values[] = {-1, 2, 5};
    for (uint32_t relop = 0; relop < 6; ++relop) {
        for (int32_t r : values) {
            ASSERT_NE(EmptyGraph(), nullptr);
            // The fourth argument is the value 2 itself, not a register number as in the float
            // form.
            IRInst* cmp = Unified()->MakeIntCondition(relop, 1, kILTemp, 2, Body(), compiler());
            eval::IREvaluator e(compiler());
            e.SetRegister(kR, 1, Value::Int(static_cast<uint32_t>(r)));
            RunEvaluator(e);
            EXPECT_EQ(e.ConditionHolds(cmp), Relation(relop, r, 2)) << "relop " << relop << " r " << r;
            graph->Destroy();
            graph = nullptr;
        }
    }
}

TEST_F(UnifiedHooks, ConditionsWriteOneChannelAndTestItAgainstZero) {
    ASSERT_NE(EmptyGraph(), nullptr);
    // Relation 3 is a > b, yet the emitted compare is b >= a. The condition then holds when that
    // result is zero, which is the same relation for ordered values. Without modifiers both
    // operands are read with the identity swizzle.
    IRInst* f = Unified()->MakeFloatCondition(3, 1, kILTemp, 2, kILTemp, nullptr, Body(), compiler());
    // Equality is likewise emitted as its inverse, SETNEi, and holds on zero. The value 7 comes
    // from a literal register, read from x in each channel.
    IRInst* i = Unified()->MakeIntCondition(1, 1, kILTemp, 7, Body(), compiler());
    EXPECT_EQ(BodyText(),
              "%7 SETGE_V R[-2].___w, R[2].xyzw, R[1].xyzw\n"
              "%9 SETNEi R[-3].x___, R[1].xyzw, K[-1].xxxx\n");
    // The text up to the first space is cut off, so the check does not depend on how the
    // instruction is labelled.
    EXPECT_EQ(graph_test::InstText(f).substr(graph_test::InstText(f).find(' ')), " IR_CMP1D R[-2].wwww");
    EXPECT_EQ(f->AreaWord(0), 0u);
    EXPECT_EQ(graph_test::InstText(i).substr(graph_test::InstText(i).find(' ')), " IR_CMP1D R[-3].xxxx area=[0x6]");
    // Relation codes end at 5, and the next one raises fatal code 13 instead of choosing a
    // default.
    EXPECT_EQ(
        FatalCodeOf([&] { Unified()->MakeFloatCondition(6, 1, kILTemp, 2, kILTemp, nullptr, Body(), compiler()); }),
        13u);
}

// ---- Vertex inputs. ----

TEST_F(UnifiedHooks, VertexAndInstanceIdsComeFromHardwareInputZeroOtherInputsAreFetched) {
    ASSERT_EQ(Translate("il_vs_2_0\ndcl_input_usage(vertexid) v0\ndcl_input_usage(instanceid) v1\n"
                        "dcl_input_generic v2\nmov r0, v0\nmov r1, v1\nmov r2, v2\nend\n"),
              0u);
    // The last move is the default position (0, 0, 0, 1).
    EXPECT_EQ(BodyOpcodes(), "IR_LOAD_TEMP MOV_V IR_LOAD_TEMP MOV_V IR_LOAD_VERTEX MOV_V MOV_V MOV_V MOV_V");
    eval::IREvaluator e(compiler());
    // One hardware register carries both ids: the vertex id 7 in x and the instance id 3 in w. The
    // third input is fetched instead, so its value is set as vertex input 2.
    e.SetHardwareInput(0, Value::Ints(7, 0, 0, 3));
    e.SetVertexInput(2, Value::Floats(1, 2, 3, 4));
    RunEvaluator(e);
    EXPECT_EQ(e.Read(kR, 0).U(0), 7u);
    // The instance id lies in w of the hardware register but is read here from z, so the expansion
    // has to move it into the channels that are used.
    EXPECT_EQ(e.Read(kR, 1).U(2), 3u);
    EXPECT_EQ(e.Read(kR, 2).Text(), "(1, 2, 3, 4)");
}

TEST_F(UnifiedHooks, GeometryProgramsExpandNoVertexInputs) {
    ASSERT_NE(EmptyGraph(kGraphGeometry), nullptr);
    // The same hook that expands inputs for vertex programs must return without adding an
    // instruction when the graph is a geometry program.
    Unified()->ExpandILInstruction(graph, tevcl::il::MakeILRegisterToken(tevcl::il::ILRegType::Temp, 3), Body(), 6,
                                   compiler());
    EXPECT_EQ(Body()->FirstInst(), nullptr);
}

// ---- Literals. ----

TEST_F(UnifiedHooks, APackedLiteralHoldsTheMatchedValueInEveryChannel) {
    ASSERT_NE(EmptyGraph(), nullptr);
    // A deliberately bad start pointer, never dereferenced, which shows that a failed call resets
    // the result to null instead of leaving it alone.
    IRInst* out = reinterpret_cast<IRInst*>(1);
    const float none[4] = {2, 2, 2, 2};
    // Four equal values are not enough: with no channel read there is nothing to pack, so the call
    // fails and creates no literal.
    EXPECT_FALSE(Unified()->TryPackLiteral(graph, none, kSwizzleNone, &out, compiler()));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(graph->regTable->encodedLiterals->Size(), 0u) << "nothing used, nothing made";
    const float twos[4] = {2, 2, 7, 2}; // z unread
    // Byte 2 of the swizzle is 4, so z is unread and its 7 does not prevent the match. The literal
    // still holds 2 in z afterwards, so later users may read any component.
    ASSERT_TRUE(Unified()->TryPackLiteral(graph, twos, 0x03040100u, &out, compiler()));
    EXPECT_EQ(graph_test::LiteralText(out), " lit(f:2 f:2 f:2 f:2)");
    const float mixed[4] = {1, 0, 0, 0};
    EXPECT_FALSE(Unified()->TryPackLiteral(graph, mixed, kSwizzleIdentity, &out, compiler()));
}

TEST_F(UnifiedHooks, SourcesFoldedOntoOneValueShareOneEncodedLiteral) {
    ASSERT_NE(EmptyGraph(), nullptr);
    // Literal registers holding the values, read through the swizzle.
    int32_t next = 100;
    auto literalSource = [&](const float v[4], uint32_t swizzle, uint32_t mask = kMaskAll) {
        VRegInfo* k = graph->Register(kRegTypeK, next++);
        for (uint32_t c = 0; c < 4; ++c) k->FirstDef()->SetLiteral(c, 2, eval::FloatBits(v[c]));
        IRInst* add = MakeInst3(Op(IROp::ADD_V), graph->NewTemp(), mask, graph->TempRegister(1), kSwizzleIdentity, k,
                                swizzle, graph);
        graph->AppendInst(add, Body());
        return add;
    };
    const float a[4] = {5, 3, 5, 5};
    // The two literals differ as wholes, and 3 lies in y of one and in x of the other. Only the
    // value selected by the swizzle can make them equal.
    const float b[4] = {3, 1, 1, 1};
    IRInst* first = literalSource(a, 0x01010101u);              // reads 3.0 from y
    IRInst* second = literalSource(b, 0x04040004u, kMaskOnlyY); // reads 3.0 from x, in y only
    ASSERT_TRUE(Unified()->TryFoldLiteralSource(first, 2, compiler()));
    ASSERT_TRUE(Unified()->TryFoldLiteralSource(second, 2, compiler()));
    const VRegInfo* shared = first->GetOperand(2)->reg;
    EXPECT_EQ(shared->type, kRegTypeENC);
    EXPECT_EQ(second->GetOperand(2)->reg, shared);
    EXPECT_EQ(graph_test::LiteralText(shared->FirstDef()), " lit(f:3 f:3 f:3 f:3)");
    EXPECT_EQ(first->GetSwizzleWord(2), kSwizzleIdentity);
    // The source read component 0 before the fold and reads component 1 after it. That is valid
    // because the encoded literal holds 3 in each channel.
    EXPECT_EQ(second->GetSwizzleWord(2), 0x04040104u) << "each used channel reads its own component";
    eval::IREvaluator e(compiler());
    e.SetRegister(kR, 1, Value::Float(1));
    RunEvaluator(e);
    // Both results are 1 + 3 = 4, and the second instruction writes y only.
    EXPECT_EQ(e.Result(first).Text(), "(4, 4, 4, 4)");
    EXPECT_EQ(e.Result(second).Text(), "(-, 4, -, -)");
    // Two components, or none, do not fold.
    IRInst* two = literalSource(a, 0x00000100u);
    EXPECT_FALSE(Unified()->TryFoldLiteralSource(two, 2, compiler()));
    EXPECT_FALSE(Unified()->TryFoldLiteralSource(two, 1, compiler())) << "not a literal";
}

// ---- Operand rules. ----

TEST_F(UnifiedHooks, SwizzleRulesOfRingExportsStoresAndLoads) {
    ASSERT_NE(EmptyGraph(), nullptr);
    IRInst* ring = IRInst::Create(IROp::EXPORT_RING, compiler());
    ring->srcCount = 2;
    IRInst* store = IRInst::Create(IROp::STORE, compiler());
    IRInst* load = IRInst::Create(IROp::LOAD, compiler());
    IRInst* add = IRInst::Create(IROp::ADD_V, compiler());
    // The rules differ by operand. Source 2 of a ring export or load must read x throughout, while
    // for a store only the first byte has to be x. Source 1 of a ring export must be the identity
    // in the channels it uses, but source 1 of a store must match it exactly, so even an unused
    // channel is refused there.
    struct Case {
        IRInst* inst;
        int32_t source;
        uint32_t swizzle;
        bool allowed;
    };
    const Case cases[] = {
        {ring, 2, 0x00000000u, true},  {ring, 2, 0x01010101u, false},  {ring, 1, 0x03020100u, true},
        {ring, 1, 0x04020104u, true}, // unused channels may differ
        {ring, 1, 0x03020101u, false}, {store, 2, 0x01010100u, true},  {store, 2, 0x00000001u, false},
        {store, 1, 0x03020100u, true}, {store, 1, 0x04020100u, false}, {load, 2, 0x00000000u, true},
        {load, 2, 0x02020202u, false}, {load, 1, 0x01010101u, true},   {add, 2, 0x00010203u, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Unified()->IsSwizzleAllowed(c.inst, c.source, c.swizzle), c.allowed)
            << GetOpcodeRow(c.inst->Opcode()).name << " source " << c.source << std::hex << " " << c.swizzle;
}

TEST_F(UnifiedHooks, SourceRulesByOperationClass) {
    ASSERT_NE(EmptyGraph(), nullptr);
    // The rule looks at what defines the source, so a move whose destination has the wanted
    // register type is enough. It is not placed in a block.
    auto defining = [&](uint32_t type) {
        IRInst* d = IRInst::Create(IROp::MOV_V, compiler());
        d->SetOperandRegister(0, 1, type);
        return d;
    };
    IRInst* temp = defining(kR);
    IRInst* constant = defining(kRegTypeC);
    struct Case {
        IROp op;
        int32_t source;
        IRInst* def;
        bool abs, neg;
        bool allowed;
    };
    // Fetches and exports refuse a constant as source 1, and exports also refuse absolute value
    // and negation. The plain addition accepts all three together.
    const Case cases[] = {
        {IROp::FETCHTEXTUREMAP, 1, temp, false, false, true},
        {IROp::FETCHTEXTUREMAP, 1, constant, false, false, false},
        {IROp::LD_BUFFER, 1, constant, false, false, false},
        {IROp::STORE, 2, constant, false, false, true}, // a store's index is free
        {IROp::STORE, 1, constant, false, false, false},
        {IROp::LOAD, 2, constant, false, false, true},
        {IROp::EXPORT_V, 1, temp, false, false, true},
        {IROp::EXPORT_V, 1, temp, true, false, false},
        {IROp::EXPORT_V, 1, temp, false, true, false},
        {IROp::EXPORT_V, 1, constant, false, false, false},
        {IROp::ADD_V, 1, constant, true, true, true},
    };
    for (const Case& c : cases) {
        IRInst* inst = IRInst::Create(c.op, compiler());
        EXPECT_EQ(Unified()->IsSourceAllowed(inst, c.source, c.def, c.abs, c.neg, kSwizzleIdentity, compiler()),
                  c.allowed)
            << GetOpcodeRow(Op(c.op)).name << " source " << c.source;
    }
}

// ---- If-conversion and loop costs. ----

class UnifiedRegions : public UnifiedHooks {
protected:
    // An if with first and second branches of n1 and n2 additions.
    IfHeaderBlock* If(uint32_t n1, uint32_t n2, bool memory = false) {
        graph = ArenaNew<CFG>(compiler()->irArena, compiler());
        compiler()->cfg = graph;
        graph->flags |= kGraphKindPixel;
        graph->BuildFromIL(nullptr);
        graph_test::GraphBuilder b(graph);
        IfHeaderBlock* h = b.If(IRInst::Create(IROp::IR_CMP1D, compiler()));
        for (uint32_t i = 0; i < n1; ++i) b.Inst(IROp::ADD_V);
        if (memory) b.Inst(IROp::LD_BUFFER);
        b.Else();
        for (uint32_t i = 0; i < n2; ++i) b.Inst(IROp::ADD_V);
        b.EndIf();
        b.End();
        return h;
    }
};

TEST_F(UnifiedRegions, SmallIfsConvertWithinFiveInstructionsAfterTwo) {
    // Ten additions split as 7 and 3 still convert, while one more in the longer branch does not.
    // The limit applies whichever branch is the longer one.
    EXPECT_TRUE(Unified()->CanConvertIf(If(7, 3), compiler()));
    graph->Destroy();
    EXPECT_FALSE(Unified()->CanConvertIf(If(8, 3), compiler()));
    graph->Destroy();
    EXPECT_FALSE(Unified()->CanConvertIf(If(3, 8), compiler()));
    graph->Destroy();
    compiler()->level = 3;
    EXPECT_TRUE(Unified()->CanConvertIf(If(8, 3), compiler())) << "level 3 converts any small region";
}

TEST_F(UnifiedRegions, KillsMemoryAndNonSingleBlockBranchesStayIfs) {
    IfHeaderBlock* h = If(1, 1);
    h->firstBranch->flags |= kBlockKillFetch;
    EXPECT_FALSE(Unified()->CanConvertIf(h, compiler()));
    graph->Destroy();
    h = If(1, 1, true);
    EXPECT_FALSE(Unified()->CanConvertIf(h, compiler())) << "a fetch in a branch";
    // The flag is set on the same header that was just refused, so it alone accounts for the
    // changed answer.
    h->flags |= kBlockIfClassB;
    EXPECT_TRUE(Unified()->CanConvertIf(h, compiler())) << "unless the header allows memory";
    graph->Destroy();
    h = If(1, 1);
    graph_test::GraphBuilder extra(graph);
    Block* more = extra.NewSimple();
    // The direct edge is removed before the new block is linked in. Otherwise the branch would
    // keep two successors instead of becoming a chain of two blocks.
    Block::RemoveEdge(h->firstBranch, h->footer);
    Block::AddEdge(h->firstBranch, more);
    Block::AddEdge(more, h->footer);
    EXPECT_FALSE(Unified()->CanConvertIf(h, compiler())) << "a branch of two blocks";
}

TEST_F(UnifiedHooks, LoopBodyCostCountsMemoryOperationsAndAQuarterOfTheAluChannels) {
    ASSERT_NE(EmptyGraph(), nullptr);
    auto add = [&](IROp op, uint32_t mask) {
        IRInst* i = IRInst::Create(op, compiler());
        i->SetDestSwizzleWord(mask);
        Body()->AppendInst(i);
    };
    add(IROp::LD_BUFFER, kMaskAll);
    add(IROp::FETCHTEXTUREMAP, kMaskAll);
    add(IROp::ADD_V, kMaskAll);    // 4 channels
    add(IROp::MUL_V, kMaskOnlyX);  // 1
    add(IROp::MOV_V, 0x01010000u); // 2
    add(IROp::IR_LOOP_INDEX, kMaskAll);
    // Two memory operations count in full, and the 4 + 1 + 2 = 7 ALU channels count as 7 / 4 = 1
    // by integer division, which gives 3. The loop index adds nothing; its four channels would
    // have raised the result to 4.
    EXPECT_EQ(Unified()->LoopBodyCost(Body()), 2u + 7u / 4u);
    // The qualified name calls the base version directly, bypassing the override. It counts each
    // of the six instructions, the loop index included.
    EXPECT_EQ(Unified()->TargetQueries::LoopBodyCost(Body()), 6u) << "the base cost counts instructions";
}

// ---- Colour exports. ----

TEST_F(UnifiedHooks, ColourExportsAreNumberedWithoutGapsFromTheSecondGenerationOn) {
    struct Case {
        uint32_t kind;
        int32_t expected[3];
    };
    // Exports 0, 2 and 5 keep their numbers on kind 5 and close up to 0, 1, 2 on kinds 8 and 11.
    const Case cases[] = {{5, {0, 2, 5}}, {8, {0, 1, 2}}, {11, {0, 1, 2}}};
    for (const Case& c : cases) {
        // The kind is chosen before the graph is created, so the registers belong to a graph made
        // for that target.
        UseKind(c.kind);
        ASSERT_NE(EmptyGraph(), nullptr);
        IRInst* exports[3];
        const int32_t numbers[3] = {0, 2, 5};
        for (uint32_t i = 0; i < 3; ++i) exports[i] = graph->Register(kRegTypeEC, numbers[i])->IoInstruction();
        compiler()->target->CompactColorExports();
        for (uint32_t i = 0; i < 3; ++i) {
            // The export number is stored in four places: the operand, area word 5, the register
            // itself and channel value 2. Renumbering has to change them together, or they would
            // name different exports.
            EXPECT_EQ(exports[i]->ops[0].number, c.expected[i]) << "kind " << c.kind;
            EXPECT_EQ(static_cast<int32_t>(exports[i]->AreaWord(5)), c.expected[i]);
            EXPECT_EQ(exports[i]->ops[0].reg->number, c.expected[i]);
            EXPECT_EQ(static_cast<int32_t>(exports[i]->GetChannelValue(2)), c.expected[i]);
        }
        graph->Destroy();
        graph = nullptr;
    }
}

} // namespace
} // namespace sc::translation_test
