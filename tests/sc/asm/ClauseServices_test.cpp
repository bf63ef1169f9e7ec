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

// A bank serves three distinct registers per group: a register read again
// (in any slot) takes no second value, a relative read is another value
// than the plain read of the same register, and each channel is its own
// bank.
TEST_F(ClauseServices, DistinctRegistersPerBankDecideWhetherAGroupFits) {
    struct Case {
        const char* name;
        int32_t y0, y1;      // registers slot y reads
        const char *s0, *s1; // their channels
        bool relativeSecond; // slot y's second read is relative
        uint32_t error;
    };
    const Case cases[] = {
        {"R1 again is no fourth value", 3, 1, "xxxx", "xxxx", false, 0},
        {"relative R1 is a fourth value", 3, 1, "xxxx", "xxxx", true, kErrorNotSupported},
        {"R3 and R4 on bank x are four values", 3, 4, "xxxx", "xxxx", false, kErrorNotSupported},
        {"R3.y and R4.y are on bank y", 3, 4, "yyyy", "yyyy", false, 0},
        {"R4 on bank y beside R3 on bank x", 3, 4, "xxxx", "yyyy", false, 0},
    };
    for (const Case& c : cases) {
        Use(5);
        A().BeginProgram();
        A().ClearGroup();
        IRInst* r1 = Value(1);
        A().EmitInst(Inst(IROp::ADD_V, 5, "x", {{r1, "xxxx"}, {Value(2), "xxxx"}}), 0, compiler());
        IRInst* second = c.y1 == 1 ? r1 : Value(c.y1);
        A().EmitInst(Inst(IROp::MUL_V, 6, "y", {{Value(c.y0), c.s0}, {second, c.s1}}), 0, compiler());
        if (c.relativeSecond) Codec().Set(IsaField::ALU_SRC1_REL, A().groupWords[1], 1);
        EXPECT_EQ(FatalCodeOf([&] { A().FlushAluGroup(); }), c.error) << c.name;
    }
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

TEST_F(ClauseServices, KnownConstantsBeyondTheFourReadPortsBecomeLiterals) {
    Use(5);
    A().BeginProgram();
    // Five constant registers with known x values: four read ports, the
    // fifth value goes to a literal dword.
    std::vector<IRInst*> members;
    for (int32_t i = 0; i < 5; ++i) {
        IRInst* c = Constant(kRegTypeC, 10 + i, {0x40000000u + static_cast<uint32_t>(i) * 0x100000u});
        IRInst* reader = Inst(i < 4 ? IROp::ADD_V : IROp::MUL_V, 20 + i, i < 4 ? std::string(1, "xyzw"[i]) : "x",
                              {{c, "xxxx"}, {Value(1), "xxxx"}});
        if (i == 4) reader->SetFlagBit(kFlagTransSlot);
        members.push_back(reader);
    }
    ASSERT_EQ(Flush(members), 0u);
    const std::vector<uint32_t> words = AluDwords();
    ASSERT_EQ(words.size(), 2u * 6) << ListAlu(words);
    uint32_t literalReads = 0;
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t sel = F(&words[2 * i], IsaField::ALU_SRC0_SEL);
        if (sel == 253) {
            ++literalReads;
        } else {
            EXPECT_EQ(sel, 256u + 10 + i) << ListAlu(words);
        }
    }
    EXPECT_EQ(literalReads, 1u) << ListAlu(words);
    EXPECT_EQ(words[10], 0x40400000u) << ListAlu(words); // the fifth value
}

TEST_F(ClauseServices, ConstantCacheWindowsAreTakenAndOverlapsRecorded) {
    Use(5);
    A().BeginProgram();
    // Window descriptions: size, buffer and first constant in the first
    // three channel words; the destination names the window.
    auto window = [&](int32_t w, uint32_t size, uint32_t buffer, uint32_t first) {
        IRInst* d = IRInst::Create(IROp::MEM_INIT, compiler());
        d->GetOperand(0)->number = w;
        d->SetAreaWord(0, size);
        d->SetAreaWord(1, buffer);
        d->SetAreaWord(2, first);
        return d;
    };
    auto constant = [&](IRInst* win, int32_t valueNumber) {
        IRInst* c = IRInst::Create(IROp::IR_PROJECTION, compiler());
        c->GetOperand(0)->type = kRegTypeKC;
        c->valueNumber = valueNumber;
        c->SetOperandDef(1, win, compiler());
        return c;
    };
    IRInst* w0 = window(0, 32, 3, 16);
    IRInst* w1 = window(1, 16, 5, 32);
    IRInst* add = Inst(IROp::ADD_V, 1, "x", {{constant(w0, 20), "yyyy"}, {constant(w1, 40), "xxxx"}});
    ASSERT_EQ(Flush({add}), 0u);
    const std::vector<uint32_t> words = AluDwords();
    EXPECT_EQ(F(&words[0], IsaField::ALU_SRC0_SEL), 128u - 16 + 20) << ListAlu(words);
    EXPECT_EQ(F(&words[0], IsaField::ALU_SRC1_SEL), 160u - 32 + 40) << ListAlu(words);
    EXPECT_EQ(A().kcacheBank[0], 3u);
    EXPECT_EQ(A().kcacheMode[1], 16u);
    // Constants 16-47 of buffer 3 and 32-47 of buffer 5 overlap.
    EXPECT_EQ(unified()->pairBits[3], 1u << 5);
    EXPECT_EQ(unified()->pairBits[5], 1u << 3);
    A().CloseClause();
    const uint32_t* cf = A().cfStream.At(0);
    EXPECT_EQ(F(cf, IsaField::CF_ALU_KCACHE_MODE0), 2u);
    EXPECT_EQ(F(cf, IsaField::CF_ALU_KCACHE_BANK0), 3u);
    EXPECT_EQ(F(cf, IsaField::CF_ALU_KCACHE_ADDR0), 1u);
    EXPECT_EQ(F(cf, IsaField::CF_ALU_KCACHE_MODE1), 1u);
    EXPECT_EQ(F(cf, IsaField::CF_ALU_KCACHE_BANK1), 5u);
    EXPECT_EQ(F(cf, IsaField::CF_ALU_KCACHE_ADDR1), 2u);
}

TEST_F(ClauseServices, FogMergeOnTheFirstGenerationOnly) {
    for (uint32_t kind : {5u, 8u}) {
        Use(kind);
        A().BeginProgram();
        for (int32_t r = 0; r < 7; ++r) graph->ClaimRegister(r);
        IRInst* fog = Inst(IROp::COLOR_FOG, 2, "xyzw", {{Value(1)}});
        A().ClearGroup();
        A().EmitInst(fog, 0, compiler());
        if (kind == 8) {
            EXPECT_EQ(A().slotMask, 0xFu);
            continue;
        }
        // The trans slot moves the fog value into the register after the
        // ones in use.
        EXPECT_EQ(A().slotMask, 0x1Fu);
        const uint32_t* t = A().groupWords[kTransSlot];
        EXPECT_EQ(F(t, IsaField::ALU_DST_GPR), 7u);
        EXPECT_EQ(F(t, IsaField::ALU_SRC0_SEL), 7u);
        EXPECT_EQ(F(t, IsaField::ALU_SRC1_SEL), 248u);
        EXPECT_EQ(F(t, IsaField::ALU_OP2_ALU_INST), 25u);
        EXPECT_EQ(F(t, IsaField::ALU_OP2_FOG_MERGE), 1u);
        EXPECT_EQ(F(t, IsaField::ALU_OP2_WRITE_MASK), 1u);
        EXPECT_EQ(unified()->fogRegister, 7u);
    }
}

// The fixed-table accessors the ALU encoders are built with.
void SetFieldInTable(tevcl::IsaTable table, uint32_t* w, IsaField field, uint32_t value) {
    switch (table) {
        case tevcl::IsaTable::A: ClauseAssembler::SetFieldIn<tevcl::IsaTable::A>(w, field, value); break;
        case tevcl::IsaTable::B: ClauseAssembler::SetFieldIn<tevcl::IsaTable::B>(w, field, value); break;
        case tevcl::IsaTable::C: ClauseAssembler::SetFieldIn<tevcl::IsaTable::C>(w, field, value); break;
    }
}
uint32_t FieldInTable(tevcl::IsaTable table, const uint32_t* w, IsaField field) {
    switch (table) {
        case tevcl::IsaTable::A: return ClauseAssembler::FieldIn<tevcl::IsaTable::A>(w, field);
        case tevcl::IsaTable::B: return ClauseAssembler::FieldIn<tevcl::IsaTable::B>(w, field);
        case tevcl::IsaTable::C: return ClauseAssembler::FieldIn<tevcl::IsaTable::C>(w, field);
    }
    return 0;
}

// The assembler reads and writes fields through the positions it took from
// its target's codec, and the ALU encoders through the positions of a table
// fixed where they are built: every field of the three tables, absent ones
// and truth-valued ones included, must read and write exactly as the codec
// does both ways, leaving the other bits of the record alone.
TEST_F(ClauseServices, FieldAccessMatchesTheCodecOfEachTable) {
    struct Case {
        uint32_t kind;
        tevcl::IsaTable table;
    };
    for (const Case& c : {Case{5, tevcl::IsaTable::A}, Case{8, tevcl::IsaTable::B}, Case{11, tevcl::IsaTable::C}}) {
        Use(c.kind);
        const tevcl::IsaFieldCodec& codec = tevcl::IsaFieldCodec::ForTable(c.table);
        ASSERT_EQ(A().codec->table(), c.table) << c.kind;
        for (uint32_t i = 0; i < tevcl::kIsaFieldCount; ++i) {
            const auto field = static_cast<IsaField>(i);
            for (uint32_t value : {0u, 1u, 2u, 0x5A5A5A5Au, 0xFFFFFFFFu}) {
                uint32_t expected[4] = {0x12345678u, 0x9ABCDEF0u, 0x0F0F0F0Fu, 0xF0F0F0F0u};
                uint32_t actual[4] = {0x12345678u, 0x9ABCDEF0u, 0x0F0F0F0Fu, 0xF0F0F0F0u};
                uint32_t fixed[4] = {0x12345678u, 0x9ABCDEF0u, 0x0F0F0F0Fu, 0xF0F0F0F0u};
                codec.Set(field, expected, value);
                A().SetField(actual, field, value);
                SetFieldInTable(c.table, fixed, field, value);
                for (uint32_t d = 0; d < 4; ++d) {
                    ASSERT_EQ(actual[d], expected[d])
                        << c.kind << " field " << i << " value " << value << " dword " << d;
                    ASSERT_EQ(fixed[d], expected[d])
                        << c.kind << " fixed field " << i << " value " << value << " dword " << d;
                }
                ASSERT_EQ(A().Field(actual, field), codec.Get(field, expected)) << c.kind << " field " << i;
                ASSERT_EQ(FieldInTable(c.table, fixed, field), codec.Get(field, expected)) << c.kind << " field " << i;
            }
        }
    }
}

} // namespace
} // namespace sc
