// The operand and instruction opcodes of expansion scripts: destination
// masks, compare values, constants copied first, partial writes through a
// temporary, broadcasts of scalar-only opcodes, form choice by control
// field, instructions dropped after a break, the LDS conditions and sizes,
// and the failing opcode.
#include "tests/sc/graph/ILExpansionTestSupport.h"

namespace sc::translation_test {
namespace {

using tevcl::il::ILOpcode;
using tevcl::il::ToU32;

class ScriptOperands : public ExpansionTest {
protected:
    // Presets r0.. and answers register 0 after the run.
    Value Run(const std::vector<Value>& regs, int32_t out = 0) {
        eval::IREvaluator e(compiler());
        for (size_t n = 0; n < regs.size(); ++n) e.SetRegister(0, static_cast<int32_t>(n), regs[n]);
        if (!RunEvaluator(e)) return Value{};
        return e.Read(0, out);
    }
    // The instructions of every block, opcode names in list order.
    std::string AllOpcodes() const {
        std::string s;
        for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
            const std::string t = BlockOpcodes(b);
            if (t.empty()) continue;
            if (!s.empty()) s += " ";
            s += t;
        }
        return s;
    }
};

// abs with a one-channel mask: one MAX_V of the source and its negation,
// writing only x (the other channels from r0's previous value).
TEST_F(ScriptOperands, AbsWithAnXMaskIsOneMaxWritingX) {
    Build("il_ps_2_0\nabs r0.x, r1\nend\n");
    EXPECT_EQ(BodyText(), "%7 MAX_V R[0].x___, R[1].xyzw, -R[1].xyzw, R[0].xyzw\n");
    EXPECT_EQ(Run({Value::Float(9), Value::Floats(-3, -4, 5, 6)}).Text(), "(3, 9, 9, 9)");
}

// A compare value in the token (codes 1-4: 0.5, 1.0, -0.5, -1.0) is taken
// from source 0 by an ADD_V into a temporary first; the compare reads
// that. Code 0 compares source 0 itself.
TEST_F(ScriptOperands, ACompareValueIsSubtractedFromSourceZeroFirst) {
    struct Case {
        uint32_t code;
        float literal; // what the ADD_V adds
    };
    const Case cases[] = {{1, -0.5f}, {2, -1.0f}, {3, 0.5f}, {4, 1.0f}};
    const uint32_t ge = 2;
    for (const Case& c : cases) {
        ASSERT_EQ(Tokens({OpTok(ILOpcode::IL_OP_CMP, ge | c.code << 6), R(0), R(1), R(2), R(3)}), 0u) << Dump();
        EXPECT_EQ(BodyOpcodes(), "ADD_V CNDGE_V") << c.code;
        IRInst* add = Body()->FirstInst();
        IRInst* cnd = add->Next();
        EXPECT_EQ(cnd->GetOperand(1)->reg, add->GetOperand(0)->reg) << "the compare reads the difference";
        // r0 = cmp(r1 - value >= 0 ? r2 : r3) for r1 either side of the value.
        for (const float s0 : {0.75f, -0.75f, 1.25f, -1.25f}) {
            const float want = s0 + c.literal >= 0 ? 20.0f : 30.0f;
            EXPECT_EQ(Run({Value::Float(0), Value::Float(s0), Value::Float(20), Value::Float(30)}).F(0), want)
                << "code " << c.code << " s0 " << s0;
        }
    }
    ASSERT_EQ(Tokens({OpTok(ILOpcode::IL_OP_CMP, ge), R(0), R(1), R(2), R(3)}), 0u);
    EXPECT_EQ(BodyOpcodes(), "CNDGE_V");
}

// The reciprocal, square-root reciprocal and logarithm forms by control
// field; each runs on the scalar unit, so a move broadcasts its one value.
TEST_F(ScriptOperands, SharedFormsFollowTheControlField) {
    struct Case {
        ILOpcode op;
        const char* names[4];
    };
    const Case cases[] = {
        {ILOpcode::IL_OP_RCP, {"RECIP_CLAMP", "RECIP_FF", "RECIP_IEEE", "RECIP_IEEE"}},
        {ILOpcode::IL_OP_RSQ, {"RECIPSQRT_CLAMP", "RECIPSQRT_FF", "RECIPSQRT_IEEE", "RECIPSQRT_IEEE"}},
        {ILOpcode::IL_OP_LOG, {"LOG_CLAMP", "LOG_IEEE", "LOG_IEEE", "LOG_IEEE"}},
    };
    for (const Case& c : cases)
        for (uint32_t control = 0; control < 4; ++control) {
            ASSERT_EQ(Tokens({OpTok(c.op, control), R(0), R(1)}), 0u);
            EXPECT_EQ(BodyOpcodes(), std::string(c.names[control]) + " MOV_V") << ToU32(c.op) << " control " << control;
        }
}

// What follows a break in the same expansion lands in the break block and
// is dropped.
TEST_F(ScriptOperands, AnInstructionAfterABreakInTheSameExpansionIsDropped) {
    ASSERT_EQ(RunWords("il_ps_2_0\nmov r0, r1\nend\n", 1,
                       {XS_BEGIN, XS_LOOP, XS_BREAK, XS_INST, Op(IROp::MOV_V), XS_D0, XS_S0, XS_ENDLOOP, XS_END}),
              0u);
    Block* brk = Find([](Block* b) { return b->IsBreak(); });
    ASSERT_NE(brk, nullptr) << Dump();
    EXPECT_EQ(BlockOpcodes(brk), "");
    EXPECT_EQ(AllOpcodes().find("MOV_V"), std::string::npos) << AllOpcodes();
}

// A constant read through XS_S0_COPY is moved into a temporary with its
// selectors; the instruction reads the temporary plainly.
TEST_F(ScriptOperands, ACopiedConstantIsReadThroughAMove) {
    ASSERT_EQ(RunWords("il_ps_2_0\nmul r0, c3.yxzw, r1\nend\n", 1,
                       {XS_BEGIN, XS_INST, Op(IROp::MUL_V), XS_D0, XS_S0_COPY, XS_S1, XS_END}),
              0u);
    Block* b = graph->entry->GetSucc(0);
    EXPECT_EQ(BlockOpcodes(b), "MOV_V MUL_V");
    IRInst* mov = b->FirstInst();
    IRInst* mul = mov->Next();
    EXPECT_EQ(mov->GetSwizzleWord(1), 0x03020001u) << "the constant's swizzle goes with the move";
    EXPECT_EQ(mul->GetOperand(1)->reg, mov->GetOperand(0)->reg);
    EXPECT_EQ(mul->GetSwizzleWord(1), kSwizzleIdentity);
    // A temporary source is not copied.
    ASSERT_EQ(RunWords("il_ps_2_0\nmul r0, r2.yxzw, r1\nend\n", 1,
                       {XS_BEGIN, XS_INST, Op(IROp::MUL_V), XS_D0, XS_S0_COPY, XS_S1, XS_END}),
              0u);
    EXPECT_EQ(BlockOpcodes(graph->entry->GetSucc(0)), "MUL_V");
}

// XS_D0_TEMP on a partial write: the instruction writes a temporary whole
// and a move writes the declared channels; XS_D0 writes them directly.
TEST_F(ScriptOperands, APartialWriteGoesThroughATemporaryForDestinationTemp) {
    const std::vector<Value> regs = {Value::Float(-1), Value::Floats(1, 2, 3, 4), Value::Floats(10, 20, 30, 40)};
    for (const uint32_t code : {XS_D0_TEMP, XS_D0}) {
        Reset();
        ASSERT_EQ(RunWords("il_ps_2_0\nadd r0.x_z, r1, r2\nend\n", 1,
                           {XS_BEGIN, XS_INST, Op(IROp::ADD_V), code, XS_S0, XS_S1, XS_END}),
                  0u);
        Block* b = graph->entry->GetSucc(0);
        EXPECT_EQ(BlockOpcodes(b), code == XS_D0_TEMP ? "ADD_V MOV_V" : "ADD_V") << code;
        if (code == XS_D0_TEMP) {
            EXPECT_EQ(b->FirstInst()->GetDestSwizzleWord(), kMaskAll);
            EXPECT_EQ(b->FirstInst()->Next()->GetDestSwizzleWord(), 0x01000100u) << "x and z";
        }
        EXPECT_EQ(Run(regs).Text(), "(11, -1, 33, -1)") << code;
    }
}

// An opcode the target runs on the scalar unit writes one channel (the
// last one declared) and a move broadcasts it.
TEST_F(ScriptOperands, AScalarOnlyOpcodeWritesOneChannelAndIsBroadcast) {
    ASSERT_EQ(
        RunWords("il_ps_2_0\nmov r0.xy, r1\nend\n", 1, {XS_BEGIN, XS_INST, Op(IROp::RECIP_IEEE), XS_D0, XS_S0, XS_END}),
        0u);
    Block* b = graph->entry->GetSucc(0);
    EXPECT_EQ(BlockOpcodes(b), "RECIP_IEEE MOV_V");
    EXPECT_EQ(b->FirstInst()->GetDestSwizzleWord(), OnlyChannel(1));
    EXPECT_EQ(Run({Value::Float(-1), Value::Floats(8, 8, 8, 4)}).Text(), "(0.25, 0.25, -1, -1)");
}

// lds_read_vec: the address within the thread's share (word index from
// x, scaled by the share's size, plus y), and the wavefront's offset only
// where no sharing is asked and the group's share fits in 2048 bytes
// (condition 117); relative sharing (condition 115) keeps the low six
// bits of x.
TEST_F(ScriptOperands, LdsReadAddsTheWavefrontOffsetOnlyUnderConditionOneSeventeen) {
    struct Case {
        const char* decl;
        const char* opcodes;
        uint32_t waveBytes; // the literal of the wavefront product; 0: none
    };
    const Case cases[] = {
        {"dcl_num_thread_per_group 64\ndcl_lds_size_per_thread 4\n",
         "ANDi LSHR_INT MULLO_INT ADDi ANDi MULLO_INT ADDi DS_LOAD", 64},
        {"dcl_num_thread_per_group 256\ndcl_lds_size_per_thread 8\n",
         "ANDi LSHR_INT MULLO_INT ADDi ANDi MULLO_INT ADDi DS_LOAD", 512},
        {"dcl_num_thread_per_group 256\ndcl_lds_size_per_thread 16\n", "ANDi LSHR_INT MULLO_INT ADDi DS_LOAD", 0},
        {"dcl_num_thread_per_group 64\ndcl_lds_sharing_mode_sharingmode(abs)\ndcl_lds_size_per_thread 4\n",
         "ANDi ANDi LSHR_INT MULLO_INT ADDi DS_LOAD", 0},
    };
    for (const Case& c : cases) {
        Reset();
        Build(std::string("il_cs_2_0\n") + c.decl + "lds_read_vec r0, r1\nend\n");
        // After the compute prologue (thread ids), the expansion.
        const std::string all = BodyOpcodes();
        const std::string prologue = "ANDi ANDi IR_PROJECTION MOV_V ";
        ASSERT_EQ(all.compare(0, prologue.size(), prologue), 0) << all;
        EXPECT_EQ(all.substr(prologue.size()), c.opcodes) << c.decl;
        if (c.waveBytes == 0) continue;
        IRInst* wave = nullptr;
        uint32_t seen = 0;
        for (IRInst* i = Body()->FirstInst(); i != nullptr && i != Body()->tail; i = i->Next())
            if (i->Opcode() == Op(IROp::MULLO_INT) && ++seen == 2) wave = i;
        ASSERT_NE(wave, nullptr);
        // The literal it multiplies by.
        const IRInst* literal = nullptr;
        for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
            for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next())
                if (i->OpClass() == 32 && i->GetOperand(0)->reg == wave->GetOperand(2)->reg) literal = i;
        ASSERT_NE(literal, nullptr) << graph_test::InstText(wave) << Dump();
        EXPECT_NE(graph_test::LiteralText(literal).find("i:" + std::to_string(c.waveBytes)), std::string::npos)
            << graph_test::InstText(literal);
    }
}

TEST_F(ScriptOperands, TheFailingOpcodeAndNoiseAreFatalThirteen) {
    EXPECT_EQ(Tokens({OpTok(ILOpcode::IL_OP_NOISE), R(0), R(1)}), 13u);
    EXPECT_EQ(RunWords("il_ps_2_0\nmov r0, r1\nend\n", 1, {XS_BEGIN, XS_FAIL, XS_END}), 13u);
    // An opcode outside the language ends the script; what it built stays.
    EXPECT_EQ(RunWords("il_ps_2_0\nmov r0, r1\nend\n", 1,
                       {XS_BEGIN, XS_INST, Op(IROp::MOV_V), XS_D0, XS_S0, 0, XS_FAIL, XS_END}),
              0u);
    EXPECT_EQ(BlockOpcodes(graph->entry->GetSucc(0)), "MOV_V");
}

} // namespace
} // namespace sc::translation_test
