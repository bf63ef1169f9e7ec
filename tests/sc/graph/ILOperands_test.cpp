// IL operand translation: the extra instructions an operand needs and what
// the instruction then computes, against the IL's own definitions of its
// modifiers.
#include <cmath>

#include "sc/core/VRegInfo.h"
#include "sc/il/ILOpcodes.h"
#include "sc/il/ILTokens.h"
#include "sc/targets/UnifiedTarget.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc::translation_test {
namespace {

using tevcl::il::ILOpcode;
using tevcl::il::ILRegType;
using tevcl::il::ILShaderType;
using tevcl::il::kILRegDimension;
using tevcl::il::kILRegImmediateFollows;
using tevcl::il::kILRegModifierFollows;
using tevcl::il::kILRegRelativeAddressOperand;
using tevcl::il::kILRegRelativeIndexToken;
using tevcl::il::MakeILRegisterToken;
using tevcl::il::ToU32;

constexpr uint32_t Reg(ILRegType t, uint32_t n) { return MakeILRegisterToken(t, n); }
// The opcode sits in the low 16 bits and the control field above them, so a control of 11 adds
// 0x000B0000.
constexpr uint32_t OpTok(ILOpcode op, uint32_t control = 0) { return ToU32(op) | control << 16; }
constexpr uint32_t kR = 0; // IR type R

// Each RunWith call translates and evaluates one program in a graph that is gone when it returns.
// Tests that look at the instructions call Translate themselves and must destroy that graph before
// they go on to RunWith.
class Operands : public TranslationTest {
protected:
    // r0 after the program, with r1 and r2 given (r0 preset to 9s).
    Value RunWith(const std::string& body, const Value& r1, const Value& r2 = Value::Float(0)) {
        // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a
        // function that answers one.
        EXPECT_EQ(Translate("il_ps_2_0\n" + body + "end\n"), 0u) << body;
        eval::IREvaluator e(compiler());
        // The 9s make an unwritten channel visible: it still reads 9 after the run.
        e.SetRegister(kR, 0, Value::Float(9));
        e.SetRegister(kR, 1, r1);
        e.SetRegister(kR, 2, r2);
        RunEvaluator(e);
        // Read before the graph is destroyed, and handed out as a value of its own.
        const Value out = e.Read(kR, 0);
        graph->Destroy();
        graph = nullptr;
        return out;
    }
};

// Source modifiers apply in the IL's order: select, invert, bias, times
// two, sign, divide, absolute value, negate.
TEST_F(Operands, SourceModifiersComputeTheIlDefinition) {
    // A fraction, a negative number, one above 1 and a zero: together they reach all three results
    // of sign and both ends of the clamp.
    const Value r1 = Value::Floats(0.25f, -0.5f, 2.0f, 0.0f);
    struct Case {
        const char* source;
        float expected[4];
    };
    // The order matters most in the combined case: 2x - 1 gives (-0.5, -2, 3, -1), the divisor is
    // the z of that result, 3, and not r1's own 2, and the negation comes last, leaving (1/6, 2/3,
    // -1, 1/3). Likewise r1_neg(rgba)_clamp turns -0.5 into 0.5 first; clamping before negating
    // would give 0 there.
    const Case cases[] = {
        {"r1_bx2", {-0.5f, -2.0f, 3.0f, -1.0f}},             // 2x - 1
        {"r1_x2", {0.5f, -1.0f, 4.0f, 0.0f}},                // 2x
        {"r1_bias", {-0.25f, -1.0f, 1.5f, -0.5f}},           // x - 0.5
        {"r1_invert", {0.75f, 1.5f, -1.0f, 1.0f}},           // 1 - x
        {"r1_sign", {1.0f, -1.0f, 1.0f, 0.0f}},              // -1, 0 or 1
        {"r1_bx2_neg(rgba)", {0.5f, 2.0f, -3.0f, 1.0f}},     // -(2x - 1)
        {"r1_bias_abs", {0.25f, 1.0f, 1.5f, 0.5f}},          // |x - 0.5|
        {"r1_invert_neg(rg)", {-0.75f, -1.5f, -1.0f, 1.0f}}, // negate after invert, x and y only
        {"r1.wzyx_x2", {0.0f, 4.0f, -1.0f, 0.5f}},           // swizzle first
        {"r1_divcomp(z)", {0.125f, -0.25f, 1.0f, 0.0f}},     // x / x.z
        {"r1_bx2_divcomp(z)_neg(rgba)", {1.0f / 6, 2.0f / 3, -1.0f, 1.0f / 3}},
        {"r1_clamp", {0.25f, 0.0f, 1.0f, 0.0f}},
        {"r1_neg(rgba)_clamp", {0.0f, 0.5f, 0.0f, 0.0f}}, // the clamp is the last step
    };
    for (const Case& c : cases) {
        // A mov adds no arithmetic of its own, so r0 shows just what the modifiers made of r1.
        const Value out = RunWith(std::string("mov r0, ") + c.source + "\n", r1);
        for (uint32_t ch = 0; ch < 4; ++ch)
            EXPECT_FLOAT_EQ(out.F(ch), c.expected[ch]) << c.source << " channel "
                                                       << "xyzw"[ch] << " " << out.Text();
    }
}

TEST_F(Operands, BiasAndTimesTwoTogetherAreOneMultiplyAdd) {
    ASSERT_EQ(Translate("il_ps_2_0\nadd r0, r1_bx2, r2\nend\n"), 0u);
    // 2x - 1 fits one multiply-add, so two modifiers cost one extra instruction and not two.
    EXPECT_EQ(BodyOpcodes(), "MULADD_V ADD_V");
    const IRInst* mad = Body()->FirstInst();
    const IRInst* add = mad->Next();
    EXPECT_EQ(add->GetOperand(1)->reg, mad->ops[0].reg) << "the instruction reads the temporary";
    // Any selection was already done while the temporary was written, so the add must not permute
    // again.
    EXPECT_EQ(add->GetSwizzleWord(1), kSwizzleIdentity);
}

TEST_F(Operands, ConstantSelectorsCopyTheComponentsThenWriteTheConstants) {
    ASSERT_EQ(Translate("il_ps_2_0\nmov r0, r1.x01w\nend\n"), 0u);
    // The first move copies x and w and leaves the constant channels out of its mask. The second
    // fills these from K[-1].xxyx: y takes the constant's x, which is 0, and z its y, which is 1.
    // The trailing R[-2] operand is the register's earlier value, which keeps the channels written
    // before. The mov itself comes last and reads the finished temporary.
    EXPECT_EQ(BodyText(),
              "%8 MOV_V R[-2].x__w, R[1].x56w, R[-2].xyzw\n"
              "%9 MOV_V R[-2]._yz_, K[-1].xxyx, R[-2].xyzw\n"
              "%7 MOV_V R[0].xyzw, R[-2].xyzw\n");
    graph->Destroy();
    graph = nullptr;
    const Value r1 = Value::Floats(5, 6, 7, 8);
    EXPECT_EQ(RunWith("mov r0, r1.x01w\n", r1).Text(), "(5, 0, 1, 8)");
    // One constant in every channel is one move.
    EXPECT_EQ(RunWith("mov r0, r1.1111\n", r1).Text(), "(1, 1, 1, 1)");
    EXPECT_EQ(RunWith("mov r0, r1.1111_neg(rgba)\n", r1).Text(), "(-1, -1, -1, -1)");
    // neg(ga) negates y and w after the selection: y is r1.y = 6 and becomes -6, w is r1.x = 5 and
    // becomes -5, and the constants stay 0 and 1.
    EXPECT_EQ(RunWith("mov r0, r1.0y1x_neg(ga)\n", r1).Text(), "(0, -6, 1, -5)");
}

// Only the negated channels of an integer source are negated.
TEST_F(Operands, AnIntegerSourceIsNegatedInItsFlaggedChannelsOnly) {
    ASSERT_EQ(Translate("il_ps_2_0\niadd r0, r1_neg(g), r2\nend\n"), 0u);
    // Flipping a sign bit does not negate an integer, so the source is copied, the flagged channel
    // is replaced by a subtraction, and the add reads the copy.
    EXPECT_EQ(BodyOpcodes(), "MOV_V SUBi ADDi");
    graph->Destroy();
    graph = nullptr;
    const Value out = RunWith("iadd r0, r1_neg(g), r2\n", Value::Ints(1, 2, 3, 4), Value::Int(10));
    EXPECT_EQ(out.I(0), 11);
    // The only flagged channel: -2 + 10 = 8. The neighbours are plain sums, 1 + 10 and 3 + 10.
    EXPECT_EQ(out.I(1), 8);
    EXPECT_EQ(out.I(2), 13);
    EXPECT_EQ(out.I(3), 14);
    const Value all = RunWith("iadd r0, r1_neg(rgba), r2\n", Value::Ints(1, 2, 3, 4), Value::Int(10));
    EXPECT_EQ(all.I(0), 9);
    EXPECT_EQ(all.I(3), 6);
}

TEST_F(Operands, AShiftScaleAndSaturationWriteATemporaryThenTheDestinationChannel) {
    ASSERT_EQ(Translate("il_ps_2_0\nadd_x2_sat r0.x, r1, r2\nend\n"), 0u);
    // The arithmetic runs on all channels of a temporary; the mask and the clamp appear only in
    // the final move. Clamping earlier would cut the sum before it is scaled. The last operand,
    // R[0], carries the old value of the channels that are not written.
    EXPECT_EQ(BodyText(),
              "%7 ADD_V R[-2].xyzw, R[1].xyzw, R[2].xyzw\n"
              "%8 MUL_V R[-2].xyzw, R[-2].xyzw, ENC[-1].xyzw\n"
              "%10 MOV_V R[0].x___, R[-2].xyzw, R[0].xyzw clamp\n");
    graph->Destroy();
    graph = nullptr;
    struct Case {
        float a, b, x;
    };
    // The sums doubled are 0.75, 1.2 and -0.5: one inside the range, one cut to 1 and one raised
    // to 0.
    const Case cases[] = {{0.25f, 0.125f, 0.75f}, {0.3f, 0.3f, 1.0f}, {-0.5f, 0.25f, 0.0f}};
    for (const Case& c : cases) {
        const Value out = RunWith("add_x2_sat r0.x, r1, r2\n", Value::Float(c.a), Value::Float(c.b));
        EXPECT_FLOAT_EQ(out.F(0), c.x) << c.a << " + " << c.b;
        EXPECT_FLOAT_EQ(out.F(1), 9.0f) << "y is not written";
    }
    // Shifts of every size, each before the clamp.
    EXPECT_FLOAT_EQ(RunWith("mov_d4 r0, r1\n", Value::Float(2.0f)).F(2), 0.5f);
    EXPECT_FLOAT_EQ(RunWith("mov_x8 r0, r1\n", Value::Float(0.25f)).F(0), 2.0f);
    // 1.5 / 2 = 0.75. Clamping first would give 1 / 2 = 0.5, so this value shows the order.
    EXPECT_FLOAT_EQ(RunWith("mov_d2_sat r0, r1\n", Value::Float(1.5f)).F(0), 0.75f);
}

// Write modes x written, y 0.0, z 1.0, w not written.
TEST_F(Operands, ConstantWriteModesFollowTheInstruction) {
    // r1's 6 and 7 must not get through: y and z are replaced by the constants, and w keeps the
    // preset 9.
    const Value out = RunWith("mov r0.x01_, r1\n", Value::Floats(5, 6, 7, 8));
    EXPECT_EQ(out.Text(), "(5, 0, 1, 9)");
}

// ---- Relative addressing through the loop counter. ----

TEST_F(Operands, ALoopRelativeConstantOutsideAnyLoopIsDefinedBeforeTheInstruction) {
    // mov r0, c[aL + 2]
    const auto tokens = Stream(ILShaderType::Pixel, {OpTok(ILOpcode::IL_OP_MOV), Reg(ILRegType::Temp, 0),
                                                     Reg(ILRegType::Const, 2) | kILRegRelativeIndexToken, 0x10000});
    ASSERT_EQ(TranslateTokens(tokens), 0u);
    // The index register is defined in the body right before its use, as there is no loop header
    // to hold the definition.
    EXPECT_EQ(BodyText(),
              "%8 IR_LOOP_INDEX CLI[1].xyzw, LOOP[0].xyzw\n"
              "%7 MOV_V R[0].xyzw, CLI[1].xyzw\n");
    EXPECT_NE(graph->flags & kGraphLoopRelativeOutside, 0u);
    VRegInfo* cli = Body()->FirstInst()->ops[0].reg;
    ASSERT_TRUE(cli->IsIndex());
    // The 1 in CLI[1] is the register's own number. The offset 2 of c[aL + 2] is kept in the
    // register object.
    EXPECT_EQ(cli->Value(), 2) << "the index register remembers the constant";
}

TEST_F(Operands, ALoopRelativeConstantInsideALoopIsDefinedInTheLoopHeader) {
    // The loop is built by hand and the operand translated directly, which lets the test see the
    // pending list and the rewritten operand token apart from any instruction.
    ASSERT_NE(EmptyGraph(), nullptr);
    auto* loop = Block::Make<LoopHeaderBlock>(compiler(), 0, static_cast<LoopHeaderBlock*>(nullptr), false);
    graph->InsertBlockAfter(Body(), loop);
    // The loops open around the operand, here just one. A relative operand takes its index from
    // this list, and an empty list is the outside case of the test above.
    GrowArray* loops = GrowArray::Create(compiler()->irArena);
    loops->PushBackPtr(loop);
    GrowArray* pre = GrowArray::Create(compiler()->irArena);
    // Not const: the translation rewrites the first token, as the check of its type below shows.
    uint32_t operand[2] = {Reg(ILRegType::Const, 4) | kILRegRelativeIndexToken, 0x10000};
    const uint32_t code =
        FatalCodeOf([&] { graph->TranslateILSource(pre, OpTok(ILOpcode::IL_OP_MOV), operand, loops, nullptr); });
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(pre->Size(), 0u) << "nothing stands before the instruction";
    EXPECT_EQ(graph->flags & kGraphLoopRelativeOutside, 0u);
    EXPECT_EQ(loop->loopFlag, 1u) << "the loop uses its index";
    // The definition is the header's last instruction, so the index is defined before any block of
    // the loop body reads it.
    IRInst* def = loop->LastInst();
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->Opcode(), Op(IROp::IR_LOOP_INDEX));
    // 47 is the IL type now in the token, while 45 in the next check is the IR type that the same
    // token maps to.
    EXPECT_EQ(tevcl::il::ILRegTypeOf(operand[0]), 47u) << "the operand reads the loop-indexed constant";
    EXPECT_EQ(graph->ILRegisterOf(operand).irType, 45u);
}

// ---- Memory-like sources and destinations. ----

struct BufferModel {
    // One line per access in the order of execution, so a test can check the count as well as the
    // address.
    std::vector<std::string> seen;
    // Stands in for memory. A load answers its index in x and fixed numbers in the other channels;
    // a store is logged with its index and data. Other opcodes are declined by returning false.
    bool operator()(const IRInst* inst, const std::vector<Value>& src, Value* out) {
        const uint32_t op = inst->Opcode();
        if (op == Op(IROp::CB_LOAD) || op == Op(IROp::LOAD)) {
            // Source 2 is the index for loads and stores alike, while the buffer number of a load
            // is in its area word 1.
            const uint32_t index = src[2].U(0);
            seen.push_back(std::string(op == Op(IROp::LOAD) ? "LOAD " : "CB_LOAD ") +
                           std::to_string(inst->AreaWord(1)) + "[" + std::to_string(index) + "]");
            *out = Value::Floats(static_cast<float>(index), 0.5f, 0.25f, 1);
            return true;
        }
        if (op == Op(IROp::STORE)) {
            // Logs the whole data vector; the channels masked out by the store still appear here.
            seen.push_back("STORE [" + std::to_string(src[2].U(0)) + "] " + src[1].Text());
            *out = src[1];
            return true;
        }
        return false;
    }
};

TEST_F(Operands, MemoryLikeSourcesAreLoadedAtTheirIndex) {
    struct Case {
        const char* source;
        const char* load;
    };
    // With r1 = (0, 3, 7, 0), cb1[r1.y + 2] reads 3 + 2 = 5 and x2[r1.z] reads 7, both counted in
    // elements. The g source is scaled: (3 + 1) * 4 = 16.
    const Case cases[] = {
        {"cb1[6]", "CB_LOAD 1[6]"}, {"cb1[r1.y + 2]", "CB_LOAD 1[5]"}, {"x2[r1.z]", "LOAD 2[7]"},
        {"x2[4]", "LOAD 2[4]"},     {"g[r1.y + 1]", "LOAD 0[16]"}, // four bytes per element
    };
    for (const Case& c : cases) {
        const std::string program = std::string("il_ps_2_0\nmov r0, ") + c.source + "\nend\n";
        ASSERT_EQ(Translate(program), 0u) << c.source;
        eval::IREvaluator e(compiler());
        e.SetRegister(kR, 1, Value::Ints(0, 3, 7, 0));
        BufferModel model;
        e.memory = std::ref(model);
        RunEvaluator(e);
        // One access for each source: a second load of the same operand would fail here.
        ASSERT_EQ(model.seen.size(), 1u) << c.source;
        EXPECT_EQ(model.seen[0], c.load);
        EXPECT_FLOAT_EQ(e.Read(kR, 0).F(1), 0.5f);
        graph->Destroy();
        graph = nullptr;
    }
}

TEST_F(Operands, AMemoryDestinationIsAStoreOfTheInstructionsTemporary) {
    ASSERT_EQ(Translate("il_ps_2_0\nadd g[3].xy, r1, r2\nend\n"), 0u);
    EXPECT_EQ(BodyOpcodes(), "ADD_V STORE");
    const IRInst* store = Body()->LastInst();
    // A store defines no register that a later instruction reads, so it has to be flagged and
    // listed among the roots to count as live.
    EXPECT_TRUE(store->TestFlagBit(kFlagNeverDead));
    EXPECT_TRUE(graph->roots->Contains(reinterpret_cast<Word>(store)));
    eval::IREvaluator e(compiler());
    e.SetRegister(kR, 1, Value::Floats(1, 2, 3, 4));
    e.SetRegister(kR, 2, Value::Floats(10, 20, 30, 40));
    BufferModel model;
    e.memory = std::ref(model);
    RunEvaluator(e);
    ASSERT_EQ(model.seen.size(), 1u);
    // Element 3 lies at 3 * 4 = 12. All four sums reach the store, and its mask alone limits the
    // write to x and y.
    EXPECT_EQ(model.seen[0], "STORE [12] (11, 22, 33, 44)");
    EXPECT_EQ(store->GetDestSwizzleWord(), 0x01010000u) << "the store writes the IL's x and y";
}

// ---- Two-dimensional inputs of geometry programs. ----

TEST_F(Operands, GeometryVertexInputsAreFetchedThroughTheVertexOffsetInputs) {
    struct Case {
        uint32_t vertex;
        const char* fetch;
    };
    // The offsets fill SI[0] and then SI[1], but vertex 2 comes from w and not from z, so the
    // channel cannot be computed from the vertex number alone. Vertices 3 and 5 check the second
    // register.
    const Case cases[] = {
        {0, "SI[0].xxxx"}, {1, "SI[0].yyyy"}, {2, "SI[0].wwww"}, {3, "SI[1].xxxx"}, {5, "SI[1].zzzz"},
    };
    for (const Case& c : cases) {
        // The token with the dimension flag holds the vertex number, and the word after it the
        // input register, here 3.
        const auto tokens = Stream(ILShaderType::Geometry,
                                   {OpTok(ILOpcode::IL_OP_MOV), Reg(ILRegType::Temp, 0),
                                    Reg(ILRegType::Input, c.vertex) | kILRegDimension, Reg(ILRegType::Input, 3)});
        ASSERT_EQ(TranslateTokens(tokens), 0u);
        const IRInst* fetch = Body()->FirstInst();
        ASSERT_EQ(fetch->Opcode(), Op(IROp::FETCHVERTEX));
        const std::string text = graph_test::InstText(fetch);
        EXPECT_NE(text.find(c.fetch), std::string::npos) << text;
        EXPECT_EQ(fetch->AreaWord(1), 3u) << "the input register";
        graph->Destroy();
        graph = nullptr;
    }
}

// The input a usage-11 declaration names takes the second system value,
// from input register 1's w.
TEST_F(Operands, TheRecordedTwoDimensionalInputReadsTheSecondSystemValue) {
    // The declaration and the mov both name 3 as the second index, so the mov reads the declared
    // input. The fetch is still made, and a move then puts the system value over part of it.
    const auto tokens =
        Stream(ILShaderType::Geometry, {OpTok(ILOpcode::IL_DCL_INPUT, 11),
                                        Reg(ILRegType::DeclaredInput, 0) | kILRegDimension | kILRegModifierFollows,
                                        0x01, 3, OpTok(ILOpcode::IL_OP_MOV), Reg(ILRegType::Temp, 0),
                                        Reg(ILRegType::Input, 1) | kILRegDimension, Reg(ILRegType::Input, 3)});
    ASSERT_EQ(TranslateTokens(tokens), 0u);
    EXPECT_EQ(BodyOpcodes(), "FETCHVERTEX MOV_V MOV_V");
    const IRInst* system = Body()->FirstInst()->Next();
    // The text is compared from its first space on, which drops the instruction number. The mask
    // x___ shows that only x is replaced; y, z and w keep what the fetch wrote.
    EXPECT_EQ(graph_test::InstText(system).substr(graph_test::InstText(system).find(' ')),
              " MOV_V R[-2].x___, SI[1].wwww, R[-2].xyzw");
}

class LinkedOperands : public Operands {
protected:
    // Three reads of one input in two instructions: twice in an add and once more in a mov, so
    // sharing is tested within an instruction and across instructions.
    std::vector<uint32_t> TwoReads(uint32_t vertex) {
        const uint32_t in = Reg(ILRegType::Input, vertex) | kILRegDimension;
        return Stream(ILShaderType::Geometry,
                      {OpTok(ILOpcode::IL_OP_ADD), Reg(ILRegType::Temp, 0), in, Reg(ILRegType::Input, 3), in,
                       Reg(ILRegType::Input, 3), OpTok(ILOpcode::IL_OP_MOV), Reg(ILRegType::Temp, 1), in,
                       Reg(ILRegType::Input, 3)});
    }
    // Has to run before TranslateTokens, which works with the target's state. The cast is valid
    // only while the fixture's target is a UnifiedTarget.
    void UseVertexArrays() { static_cast<UnifiedTarget*>(compiler()->target)->pendingBits = 0xFFFFFFFFu; }
};

TEST_F(LinkedOperands, ReadsOfOneInputShareOneArrayEntryAndOneLoad) {
    UseVertexArrays();
    ASSERT_EQ(TranslateTokens(TwoReads(1), kGraphLinkedModeA), 0u);
    uint32_t loads = 0;
    // The load is looked for in the entry block and not in the body, where it comes ahead of each
    // reader.
    for (IRInst* i = graph->entry->FirstInst(); i != nullptr && i != graph->entry->tail; i = i->Next())
        if (i->Opcode() == Op(IROp::IR_LOAD_VERTEX)) ++loads;
    EXPECT_EQ(loads, 1u);
    // The array is the vertex number plus 2, and the position in it is the input register: vertex
    // 1, input 3.
    IRInst* entry = graph->arrays[3]->PtrAt<IRInst>(3);
    ASSERT_NE(entry, nullptr) << "vertex 1 uses array 3";
    EXPECT_EQ(entry->AreaWord(0), 3u);
    EXPECT_EQ(entry->AreaWord(1), 1u);
    const IRInst* add = Body()->FirstInst();
    // Both operands name the entry's own result register, with no copy in between.
    EXPECT_EQ(add->GetOperand(1)->reg, entry->ops[0].reg);
    EXPECT_EQ(add->GetOperand(2)->reg, entry->ops[0].reg);
}

// Arrays 2-4 hold vertices 0-2; a higher vertex has no array.
TEST_F(LinkedOperands, AVertexPastTheArraysIsFatalErrorThirteen) {
    UseVertexArrays();
    // Vertex 2 uses array 4, the last one, and still translates. Vertex 3 would need array 5, so
    // these two calls mark the limit from both sides.
    EXPECT_EQ(TranslateTokens(TwoReads(2), kGraphLinkedModeA), 0u);
    graph->Destroy();
    graph = nullptr;
    EXPECT_EQ(TranslateTokens(TwoReads(3), kGraphLinkedModeA), 13u);
}

} // namespace
} // namespace sc::translation_test
