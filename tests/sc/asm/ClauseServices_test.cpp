// Services of the clause assembler: bank swizzles chosen by the five-slot
// model's search, literals reused for known constants, index modes, the
// forwarding tables, and the small helpers of the control-flow code.

#include <gtest/gtest.h>

#include "tests/sc/asm/ClauseTestSupport.h"

namespace sc {
namespace {

using tevcl::IsaField;

class ClauseServices : public test::ClauseFixture {
protected:
    uint32_t Flush(std::vector<IRInst*> members) {
        return FatalCodeOf([&] { Group(members); });
    }
};

TEST_F(ClauseServices, BankSwizzlesComeFromTheSearch) {
    Use(5);
    A().BeginProgram();
    IRInst* r1 = Value(1);
    IRInst* r2 = Value(2);
    // x reads R1.x then R2.x in cycles 0 and 1 (code 0); y reads them the
    // other way round, which only code 2 (cycles 1, 2, 0) fits beside it.
    IRInst* x = Inst(IROp::ADD_V, 5, "x", {{r1, "xxxx"}, {r2, "xxxx"}});
    IRInst* y = Inst(IROp::MUL_V, 6, "y", {{r2, "xxxx"}, {r1, "xxxx"}});
    ASSERT_EQ(Flush({x, y}), 0u);
    const std::vector<uint32_t> words = AluDwords();
    EXPECT_EQ(F(&words[0], IsaField::ALU_BANK_SWIZZLE), 0u) << ListAlu(words);
    EXPECT_EQ(F(&words[2], IsaField::ALU_BANK_SWIZZLE), 2u) << ListAlu(words);

    // Two reads of R3.x in one slot take one cycle, which leaves the other
    // two cycles of bank x to R4.x and R5.x.
    A().ClearGroup();
    IRInst* r3 = Value(3);
    IRInst* square = Inst(IROp::MUL_V, 7, "x", {{r3, "xxxx"}, {r3, "xxxx"}});
    IRInst* other = Inst(IROp::MUL_V, 8, "y", {{Value(4), "xxxx"}, {Value(5), "xxxx"}});
    EXPECT_EQ(Flush({square, other}), 0u);
}

TEST_F(ClauseServices, AFourthRegisterOnOneBankFitsNoReadOrder) {
    // Only three registers can be read from bank x in a group; a fourth must
    // not be left without a read cycle.
    Use(5);
    A().BeginProgram();
    IRInst* x = Inst(IROp::ADD_V, 5, "x", {{Value(1), "xxxx"}, {Value(2), "xxxx"}});
    IRInst* y = Inst(IROp::MUL_V, 6, "y", {{Value(3), "xxxx"}, {Value(4), "xxxx"}});
    EXPECT_EQ(Flush({x, y}), kErrorNotSupported);
}

TEST_F(ClauseServices, KnownConstantsEqualToALiteralReadTheLiteral) {
    Use(5);
    A().BeginProgram();
    const uint32_t three = 0x40400000;
    IRInst* lit = Inst(IROp::ADD_V, 5, "x", {{Value(1)}, {Literal(0x40000000)}});
    IRInst* lit2 = Inst(IROp::ADD_V, 6, "y", {{Value(1)}, {Literal(three)}});
    // C4.y holds 3.0: it becomes literal channel y.
    IRInst* c = Constant(kRegTypeC, 4, {0, three, 0, 0});
    IRInst* reader = Inst(IROp::MUL_V, 7, "z", {{c, "yyyy"}, {Value(2)}});
    ASSERT_EQ(Flush({lit, lit2, reader}), 0u);
    const std::vector<uint32_t> words = AluDwords();
    EXPECT_EQ(F(&words[4], IsaField::ALU_SRC0_SEL), 253u) << ListAlu(words);
    EXPECT_EQ(F(&words[4], IsaField::ALU_SRC0_CHAN), 1u) << ListAlu(words);

    // A relative constant stays a constant read.
    A().ClearGroup();
    IRInst* lit3 = Inst(IROp::ADD_V, 5, "x", {{Value(1)}, {Literal(three)}});
    IRInst* reader2 = Inst(IROp::MUL_V, 7, "z", {{c, "yyyy"}, {Value(2)}});
    A().EmitInst(lit3, 0, compiler());
    A().EmitInst(reader2, 0, compiler());
    Codec().Set(IsaField::ALU_SRC0_REL, A().groupWords[2], 1);
    A().FlushAluGroup();
    const std::vector<uint32_t> more = AluDwords(4);
    EXPECT_EQ(F(&more[2], IsaField::ALU_SRC0_SEL), 256u + 4) << ListAlu(more);
}

TEST_F(ClauseServices, IndexModesOfRelativeOperands) {
    Use(8);
    uint32_t mode = 99;
    uint8_t loop = 0;
    // A loop-indexed operand (property kind 1).
    IRInst* loopIndexed = Value(1);
    loopIndexed->GetOperand(0)->type = 45; // CLI
    IRInst* reader = Inst(IROp::ADD_V, 2, "x", {{loopIndexed}, {Value(3)}});
    EXPECT_TRUE(A().IndexModeFor(reader, 1, &mode, &loop));
    EXPECT_EQ(mode, 4u);
    EXPECT_EQ(loop, 1u);
    // A shared register.
    IRInst* shared = Value(1);
    shared->GetOperand(0)->type = kRegTypeSR;
    reader->SetOperandDef(1, shared, compiler());
    EXPECT_TRUE(A().IndexModeFor(reader, 1, &mode, &loop));
    EXPECT_EQ(mode, 5u);
    // The address-register index of a resource operand reads its component
    // from the definition's first source.
    IRInst* indexed = IRInst::Create(IROp::IR_PROJECTION, compiler());
    indexed->GetOperand(0)->type = kRegTypeCBI;
    indexed->SetSwizzleWord(1, test::Sel("zzzz"));
    reader->SetOperandDef(1, indexed, compiler());
    EXPECT_TRUE(A().IndexModeFor(reader, 1, &mode, &loop));
    EXPECT_EQ(mode, 2u);
    // A plain register is not relative.
    reader->SetOperandDef(1, Value(4), compiler());
    EXPECT_FALSE(A().IndexModeFor(reader, 1, &mode, &loop));
}

TEST_F(ClauseServices, SlotValuesMoveWhereTheyWereLastRecorded) {
    Use(5);
    A().BeginProgram();
    A().RecordSlotValue(0, 7, 1);
    A().RecordSlotValue(4, 7, 1); // the same value, now in trans
    EXPECT_EQ(A().groupResultReg[0], -1);
    EXPECT_EQ(A().groupResultReg[4], 7);
    A().RecordSlotValue(2, 7, 2); // another channel stays apart
    EXPECT_EQ(A().groupResultReg[4], 7);
    EXPECT_EQ(A().groupResultChan[2], 2);
}

TEST_F(ClauseServices, HelpersOfTheControlFlowCode) {
    Use(5);
    A().BeginProgram();
    // A jump patched to land here joins the jump targets.
    A().AppendCfWord(0, 0);
    A().AppendCfWord(0, 0);
    A().PatchJumpHere(0);
    EXPECT_EQ(F(A().cfStream.At(0), IsaField::CF_ADDR), 2u);
    ASSERT_EQ(A().jumpTargets->Size(), 1u);
    A().AppendCfWord(0, 0);
    EXPECT_EQ(A().jumpTargets->Size(), 0u);

    // A group break put first takes the clause start from the group after it.
    IRInst* first = Inst(IROp::ADD_V, 2, "x", {{Value(1)}, {Value(3)}});
    first->SetFlagBit(kFlagOpensPhase);
    Block* b = BlockOf({{first}});
    IRInst* breaker = Inst(IROp::MOV_V, 4, "x", {{Value(1)}});
    A().PrependGroupBreak(b, breaker);
    EXPECT_EQ(b->FirstInst(), breaker);
    EXPECT_TRUE(breaker->TestFlagBit(kFlagOpensPhase));
    EXPECT_FALSE(first->TestFlagBit(kFlagOpensPhase));

    // The scratch instruction is made once, on a claimed register.
    IRInst* scratch = A().GetScratchInst();
    EXPECT_EQ(A().GetScratchInst(), scratch);
    EXPECT_EQ(scratch->Opcode(), Op(IROp::IR_LOAD_TEMP));
    const int32_t reg = graph->GetAllocatedDestRegister(scratch);
    EXPECT_FALSE(graph->IsRegisterFree(reg));
    IRInst* restore = A().GetPredicateRestoreInst();
    EXPECT_EQ(restore->Opcode(), Op(IROp::PRED_SET_RSTORE));
    EXPECT_EQ(restore->GetParm(1), scratch);
    EXPECT_EQ(restore->GetDestSwizzleWord(), test::Mask("w"));
}

} // namespace
} // namespace sc
