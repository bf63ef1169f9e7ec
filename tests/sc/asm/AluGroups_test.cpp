// ALU operands, groups and encoders on hand-allocated instructions: the
// register numbering of clause temporaries, the source selects of every
// operand kind, forwarding of the previous group's results, the flush of a
// group, and the words of each encoder. Expected words are typed from the
// word formats; failures list the words through the disassembler.

#include <gtest/gtest.h>

#include <functional>

#include "tests/sc/asm/ClauseTestSupport.h"
#include "tests/sc/graph/GraphTestSupport.h"

namespace sc {
namespace {

using tevcl::IsaField;

// Bit patterns of single-precision floats, because constants are stored and compared as raw
// dwords. Minus zero differs from 0 in the sign bit alone and must not be taken for the inline
// 0.0.
constexpr uint32_t kOne = 0x3F800000u;
constexpr uint32_t kHalf = 0x3F000000u;
constexpr uint32_t kMinusOne = 0xBF800000u;
constexpr uint32_t kMinusHalf = 0xBF000000u;
constexpr uint32_t kTwo = 0x40000000u;
constexpr uint32_t kMinusZero = 0x80000000u;
constexpr uint32_t kNaN = 0x7FC00001u;

class AluGroups : public test::ClauseFixture {
protected:
    struct Read {
        uint32_t sel, chan;
        uint8_t neg;
    };
    // Asks for the select, channel and negate of operand k without emitting the instruction.
    // Operand 0 is the destination, so sources start at 1. The call is not free of effects: a
    // literal it meets takes one of the group's literal dwords.
    Read SourceOf(IRInst* inst, uint32_t k, uint32_t c = 0) {
        Read r{0, 0, 0};
        A().EncodeAluSource(inst, k, c, &r.sel, &r.chan, &r.neg);
        return r;
    }
};

TEST_F(AluGroups, ClauseTemporariesAndReservedRegistersCountDownFrom127) {
    Use(5); // 120 general registers, 4 clause temporaries
    struct Case {
        int32_t reg;
        int32_t encoded;
    };
    // Registers up to 119 keep their number; from 120 on the code is 247 minus the register. So
    // 120 to 123 become 127 to 124, and the reserved registers continue below them with 123 and
    // 122.
    const Case cases[] = {{0, 0}, {119, 119}, {120, 127}, {123, 124}, {124, 123}, {125, 122}};
    for (const Case& c : cases) EXPECT_EQ(A().EncodeGpr(Value(c.reg)), c.encoded) << c.reg;
    // Destinations of other kinds.
    IRInst* undefined = IRInst::Create(IROp::IR_UNDEFINED, compiler());
    // The same number selects the inline 0 when it appears as a source.
    EXPECT_EQ(A().EncodeGpr(undefined), 248);
    IRInst* sr = Value(9);
    sr->GetOperand(0)->type = kRegTypeSR;
    EXPECT_EQ(A().EncodeGpr(sr), 9);
    IRInst* kill = Value(0);
    kill->GetOperand(0)->type = 36; // KN
    EXPECT_EQ(A().EncodeGpr(kill), 0);
    // Encoding a destination of this type also sets the program's kill word, so the call matters
    // beyond the number it returns.
    EXPECT_EQ(unified()->pixelInputControl[UnifiedTarget::kShaderKillsWord], 1u);
    IRInst* address = IRInst::Create(IROp::MOVA_INT, compiler());
    address->GetOperand(0)->type = 35; // A
    EXPECT_EQ(A().EncodeGpr(address), 0);
    // An address destination has a side effect too: it marks the program as using the waterfall.
    EXPECT_EQ(A().usesWaterfall, 1u);
}

TEST_F(AluGroups, SourceSelectsOfConstantsAndLiterals) {
    struct Case {
        const char* name;
        IROp op;
        uint32_t type;
        uint32_t value;
        // The integer rows use 3 and the float rows 2; for a move, which has no number type of its
        // own, this decides between the inline integers and the inline floats.
        uint32_t kind;
        uint32_t sel, chan;
        uint8_t neg;
    };
    // Values with an inline select need no storage: 248 is 0, 249 is 1.0, 250 and 251 are the
    // integers 1 and -1, and 252 is 0.5. Negative floats reuse the positive select with the negate
    // bit. Other K values become literals, select 253, while C values are read from the constant
    // file at 256 plus the register, here 263, with the channel taken from the swizzle.
    const Case cases[] = {
        {"0.0", IROp::ADD_V, kRegTypeK, 0, 2, 248, 0, 0},
        {"1.0", IROp::ADD_V, kRegTypeK, kOne, 2, 249, 0, 0},
        {"0.5", IROp::ADD_V, kRegTypeK, kHalf, 2, 252, 0, 0},
        {"-1.0", IROp::ADD_V, kRegTypeK, kMinusOne, 2, 249, 0, 1},
        {"-0.5", IROp::ADD_V, kRegTypeK, kMinusHalf, 2, 252, 0, 1},
        {"2.0 of K is a literal", IROp::ADD_V, kRegTypeK, kTwo, 2, 253, 0, 0},
        {"-0.0 of K is a literal", IROp::ADD_V, kRegTypeK, kMinusZero, 2, 253, 0, 0},
        {"a NaN of K is a literal", IROp::ADD_V, kRegTypeK, kNaN, 2, 253, 0, 0},
        {"2.0 of C is read from the constant file", IROp::ADD_V, kRegTypeC, kTwo, 2, 256 + 7, 1, 0},
        {"-0.0 of C is read from the constant file", IROp::ADD_V, kRegTypeC, kMinusZero, 2, 256 + 7, 1, 0},
        {"integer 1", IROp::ADDi, kRegTypeK, 1, 3, 250, 0, 0},
        {"integer -1", IROp::ADDi, kRegTypeK, 0xFFFFFFFFu, 3, 251, 0, 0},
        {"integer 0", IROp::ADDi, kRegTypeK, 0, 3, 248, 0, 0},
        {"the bits of 1.0 in an integer use", IROp::ADDi, kRegTypeK, kOne, 2, 253, 0, 0},
        {"a move of an integer 1", IROp::MOV_V, kRegTypeK, 1, 3, 250, 0, 0},
        {"a move of a float 1.0", IROp::MOV_V, kRegTypeK, kOne, 2, 249, 0, 0},
    };
    for (const Case& c : cases) {
        // Starting afresh for each row empties the literal dwords, so a literal row can expect its
        // value in the first one, channel 0.
        Use(5);
        IRInst* constant = Constant(c.type, 7, {c.value, c.value, c.value, c.value}, c.kind);
        IRInst* inst = Inst(c.op, 1, "x", {{constant, "yyyy"}, {Value(2)}});
        const Read r = SourceOf(inst, 1);
        EXPECT_EQ(r.sel, c.sel) << c.name;
        EXPECT_EQ(r.chan, c.chan) << c.name;
        EXPECT_EQ(r.neg, c.neg) << c.name;
    }
}

TEST_F(AluGroups, FiveLiteralsFillTheFourDwordsAndTheFifthIsAKnownConstantRead) {
    Use(5);
    const uint32_t values[5] = {0x40000000, 0x40400000, 0x40800000, 0x40A00000, 0x40C00000};
    IRInst* add = Inst(IROp::ADD_V, 1, "x", {{Value(2)}, {Value(3)}});
    for (uint32_t i = 0; i < 5; ++i) {
        IRInst* lit = Constant(kRegTypeK, 30 + static_cast<int32_t>(i), {values[i], values[i], values[i], values[i]});
        // The same operand is pointed at a new constant on each pass and the group is not cleared,
        // so the literals pile up.
        add->SetOperandDef(1, lit, compiler());
        const Read r = SourceOf(add, 1);
        if (i < 4) {
            EXPECT_EQ(r.sel, 253u) << i;
            EXPECT_EQ(r.chan, i) << i;
        } else {
            // No dword is left for the fifth value, so it is read from its constant register: 30 +
            // 4 gives 34, select 290.
            EXPECT_EQ(r.sel, 256u + 34) << i;
        }
    }
    ASSERT_EQ(A().literalCount, 4);
    ASSERT_EQ(A().constReadCount, 1u);
    EXPECT_EQ(A().constReads[0].select, 256u + 34);
    // The entry also carries the value itself, marked as known, because this constant file read
    // stands in for a literal.
    EXPECT_EQ(A().constReads[0].known, 1u);
    EXPECT_EQ(A().constReads[0].value, values[4]);
    // A value already among the literals is read from there again.
    IRInst* again = Constant(kRegTypeK, 40, {values[1], values[1], values[1], values[1]});
    add->SetOperandDef(1, again, compiler());
    // The match is by value and not by register: constant 40 holds the same bits as the second
    // literal, so it shares channel 1.
    EXPECT_EQ(SourceOf(add, 1).chan, 1u);
}

TEST_F(AluGroups, ThePlaceholderConstantKeepsOneLiteralDwordAndIsPatched) {
    Use(8, kGraphKindCompute);
    IRInst* placeholder = Constant(kRegTypeK, 50, {});
    graph->deferredLiteral = placeholder;
    A().BeginProgram();
    // Both instructions read the placeholder, and they must share one dword: there is a single
    // patch entry, and each word selects channel 1.
    IRInst* a = Inst(IROp::ADD_V, 1, "x", {{Literal(kTwo)}, {placeholder}});
    IRInst* b = Inst(IROp::MUL_V, 2, "y", {{placeholder}, {Value(3)}});
    Group({a, b});
    // Two words, then the literal pair (2.0, placeholder): the placeholder's
    // dword is recorded for the patch.
    ASSERT_EQ(A().aluStream.count, 3u);
    EXPECT_EQ(A().aluStream.At(2)[0], kTwo);
    ASSERT_EQ(A().aluPatchList->Size(), 1u);
    // The patch position counts dwords: two instruction words take 0 to 3, 2.0 is at 4 and the
    // placeholder at 5.
    EXPECT_EQ(A().aluPatchList->Get(0), 5u);
    EXPECT_EQ(F(A().aluStream.At(0), IsaField::ALU_SRC1_SEL), 253u);
    EXPECT_EQ(F(A().aluStream.At(0), IsaField::ALU_SRC1_CHAN), 1u);
    EXPECT_EQ(F(A().aluStream.At(1), IsaField::ALU_SRC0_CHAN), 1u);
}

TEST_F(AluGroups, ResultsOfTheLastGroupAreReadAsPreviousVectorAndScalar) {
    Use(5);
    A().BeginProgram();
    IRInst* dot = Inst(IROp::DOT4_V, 3, "y", {{Value(1)}, {Value(2)}});
    Group({dot});
    // The reduction's result is carried by the x slot, whatever it writes.
    IRInst* add = Inst(IROp::ADD_V, 4, "x", {{dot, "yyyy"}, {Value(5)}});
    Read r = SourceOf(add, 1);
    // Select 254 reads the previous group's vector result, with the slot as channel. The
    // instruction wrote y, yet the channel is 0.
    EXPECT_EQ(r.sel, 254u);
    EXPECT_EQ(r.chan, 0u);
    Group({add});

    IRInst* sin = Inst(IROp::SIN, 6, "z", {{Value(7), "wwww"}});
    Group({sin});
    IRInst* mul = Inst(IROp::MUL_V, 8, "x", {{sin, "zzzz"}, {Value(5)}});
    r = SourceOf(mul, 1);
    // Select 255 reads the previous trans result. There is just one, so the channel is 0 although
    // the sine was written to z.
    EXPECT_EQ(r.sel, 255u);
    EXPECT_EQ(r.chan, 0u);
    // Two groups later the register is read.
    Group({mul});
    IRInst* late = Inst(IROp::MUL_V, 9, "x", {{sin, "zzzz"}, {Value(5)}});
    // The multiply's group has come between, so the sine is no longer forwarded and its register 6
    // is read.
    EXPECT_EQ(SourceOf(late, 1).sel, 6u);
    // A closed clause ends forwarding.
    A().ClearGroup();
    Group({Inst(IROp::MUL_V, 10, "x", {{Value(2)}, {Value(5)}})});
    A().CloseClause();
    for (uint32_t i = 0; i < 5; ++i) A().prevResultReg[i] = A().groupResultReg[i] = -1;
    EXPECT_EQ(SourceOf(Inst(IROp::ADD_V, 11, "x", {{mul}, {Value(5)}}), 1).sel, 8u);
}

TEST_F(AluGroups, AGroupsWordsLiteralsAndNopFill) {
    Use(5);
    A().BeginProgram();
    // A vector-capable add put in the trans slot writing z, with slot z free:
    // the z NOP goes in front of the trans word.
    IRInst* trans = Inst(IROp::ADD_V, 1, "z", {{Value(2)}, {Literal(kTwo)}});
    trans->SetFlagBit(kFlagTransSlot);
    IRInst* x = Inst(IROp::MUL_V, 3, "x", {{Value(4)}, {Literal(0x40400000)}});
    IRInst* y = Inst(IROp::MUL_V, 5, "y", {{Value(6)}, {Literal(0x40800000)}});
    Group({x, y, trans});
    const std::vector<uint32_t> words = AluDwords();
    // Four instruction words and two literal pairs of two dwords each make twelve.
    ASSERT_EQ(words.size(), 2u * 6) << ListAlu(words);
    // Slots x, y, the z NOP, trans; then literals 3.0, 4.0 and 2.0, 0.
    EXPECT_EQ(words[4], 0x011FC8FEu) << ListAlu(words);
    EXPECT_EQ(words[5], 0x40001A00u) << ListAlu(words);
    // The mark for the end of the group belongs on the trans word; on the NOP it would cut the
    // trans instruction off.
    EXPECT_EQ(F(&words[6], IsaField::ALU_LAST), 1u);
    EXPECT_EQ(F(&words[4], IsaField::ALU_LAST), 0u);
    EXPECT_EQ(words[8], 0x40400000u);
    EXPECT_EQ(words[9], 0x40800000u);
    EXPECT_EQ(words[10], kTwo);
    // Three literals leave the second pair half filled, and it is padded with 0. They were
    // collected in the order x, y, trans.
    EXPECT_EQ(words[11], 0u);
    // Both counters run one behind: six words give 5, and the first group gives 0.
    EXPECT_EQ(A().clauseWords, 5);
    EXPECT_EQ(A().clauseCount, 0);
    EXPECT_EQ(A().clauseKind, ClauseKind::Alu);
    // Instruction words are marked for the merge rule, literal words not.
    EXPECT_EQ(A().clauseWordSet[0], 0xFu);

    // A group of only a pending fetch counts a clause entry and no ALU word.
    A().pendingFetchValid = 1;
    A().clauseKind = ClauseKind::Vtx;
    // The group is emptied first, so the flush finds nothing but the pending fetch. The ALU stream
    // must therefore stay at the six words from above.
    A().ClearGroup();
    A().FlushAluGroup();
    EXPECT_EQ(A().clauseCount, 1);
    EXPECT_EQ(A().aluStream.count, 6u);
    EXPECT_EQ(A().fetchStream.count, 1u);
    EXPECT_EQ(A().clauseKind, ClauseKind::Vtx);
}

TEST_F(AluGroups, EncoderWordsOnBothTables) {
    struct Case {
        const char* name;
        uint32_t kind;
        std::function<IRInst*()> make;
        uint32_t w0, w1;
    };
    // Sources R2.x and R3.y: source selects 2 and 3, channels 0 and 1.
    auto add = [this](int32_t reg, int32_t scale) {
        // The first expected word adds up as 2 for source 0, 3 << 13 for source 1, 1 << 23 for its
        // channel y, and the top bit, set because a lone instruction is also the last of its
        // group.
        IRInst* i = Inst(IROp::ADD_V, reg, "x", {{Value(2), "xxxx"}, {Value(3), "yyyy"}});
        i->outputScale = scale;
        return i;
    };
    // R1.x * R2.y + R3.z, times 2 and clamped, into y.
    auto muladd = [this](int32_t reg) {
        IRInst* i = Inst(IROp::MULADD_V, reg, "y", {{Value(1), "xxxx"}, {Value(2), "yyyy"}, {Value(3), "zzzz"}});
        i->outputScale = 1;
        i->clamp = 1;
        return i;
    };
    // Doubling sets bit 6 of the second word on kind 5 but bit 5 on kind 8, so the field moves
    // between the tables. A two-source instruction aimed at a reserved register loses its register
    // and write mask. The three-source form has no mask to clear, so it really writes the
    // register: 125 is encoded as 122, the 0x7A in bits 21 to 27.
    const Case cases[] = {
        {"ADD_V", 5, [&] { return add(1, 0); }, 0x80806002u, 0x00200010u},
        {"ADD_V, table B", 8, [&] { return add(1, 0); }, 0x80806002u, 0x00200010u},
        {"ADD_V times 2: OMOD 1", 5, [&] { return add(1, 1); }, 0x80806002u, 0x00200050u},
        {"ADD_V times 2, table B", 8, [&] { return add(1, 1); }, 0x80806002u, 0x00200030u},
        {"OP2 writing a reserved register: no write", 5, [&] { return add(125, 0); }, 0x80806002u, 0x00000000u},
        {"MULADD_V times 2: opcode + 1", 5, [&] { return muladd(4); }, 0x80804001u, 0xA0822803u},
        {"OP3 writes the reserved register", 5, [&] { return muladd(125); }, 0x80804001u, 0xAF422803u},
    };
    for (const Case& c : cases) {
        Use(c.kind);
        A().BeginProgram();
        // The instruction is made by a callback rather than stored in the table, because Use has
        // to run first with the row's kind.
        Group({c.make()});
        const std::vector<uint32_t> words = AluDwords();
        ASSERT_EQ(words.size(), 2u) << c.name;
        EXPECT_EQ(words[0], c.w0) << c.name << ListAlu(words, test::ChipLetterOf(c.kind));
        EXPECT_EQ(words[1], c.w1) << c.name << ListAlu(words, test::ChipLetterOf(c.kind));
    }
}

TEST_F(AluGroups, SlotsOfScalarAndTransPlacedInstructions) {
    Use(5);
    A().BeginProgram();
    IRInst* sin = Inst(IROp::SIN, 5, "y", {{Value(2), "wwww"}});
    A().ClearGroup();
    // EmitInst places the instruction in the open group without flushing it, so slots and words
    // can be inspected directly. ClearGroup before each case keeps earlier slots out of the mask.
    A().EmitInst(sin, 0, compiler());
    EXPECT_EQ(A().slotMask, 1u << kTransSlot);
    // The instruction sits in the trans slot, but the channel field still names y, the component
    // it writes.
    EXPECT_EQ(F(A().groupWords[kTransSlot], IsaField::ALU_DST_CHAN), 1u);
    EXPECT_EQ(A().transNeedsFill, 0u); // a trans opcode needs no fill
    EXPECT_EQ(F(A().groupWords[kTransSlot], IsaField::ALU_SRC0_CHAN), 3u);
    IRInst* add = Inst(IROp::ADD_V, 6, "x", {{Value(2)}, {Value(3)}});
    add->SetFlagBit(kFlagTransSlot);
    A().ClearGroup();
    A().EmitInst(add, 0, compiler());
    EXPECT_EQ(A().slotMask, 1u << kTransSlot);
    // The add could have run in a vector slot, so its place in trans has to be secured by filling
    // the free slot for its channel.
    EXPECT_EQ(A().transNeedsFill, 1u);
    // A vector slot already taken sends the next channel to trans.
    IRInst* mul = Inst(IROp::MUL_V, 7, "x", {{Value(2)}, {Value(3)}});
    IRInst* mul2 = Inst(IROp::MUL_V, 8, "x", {{Value(2)}, {Value(4)}});
    A().ClearGroup();
    A().EmitInst(mul, 0, compiler());
    A().EmitInst(mul2, 0, compiler());
    // The first multiply keeps slot x and the second, also writing x, moves to trans. The shift
    // binds tighter than the or.
    EXPECT_EQ(A().slotMask, 1u | 1u << kTransSlot);
}

// An opcode the machine has no instruction for (its row has no hardware
// code) is refused, not encoded as whatever the missing code truncates to.
TEST_F(AluGroups, AnOpcodeWithoutAHardwareInstructionIsRefused) {
    Use(5);
    A().BeginProgram();
    IRInst* rem = Inst(IROp::UMOD_PREVN, 5, "x", {{Value(2)}, {Value(3)}, {Value(4)}});
    A().ClearGroup();
    // Emitting must end in fatal code 14; the ordinary multiply below gives 0, which shows that
    // assembling can go on after the group is cleared.
    EXPECT_EQ(graph_test::FatalCodeOf([&] { A().EmitInst(rem, 0, compiler()); }), 14u);
    IRInst* mul = Inst(IROp::MUL_V, 6, "x", {{Value(2)}, {Value(3)}});
    A().ClearGroup();
    EXPECT_EQ(graph_test::FatalCodeOf([&] { A().EmitInst(mul, 0, compiler()); }), 0u);
}

TEST_F(AluGroups, TheNopFillWordFollowsTheChipGeneration) {
    struct Case {
        uint32_t kind;
        uint32_t nopHigh;
    };
    const Case cases[] = {{5, 0x40001A00u}, {8, 0x40000D00u}};
    for (const Case& c : cases) {
        Use(c.kind);
        A().BeginProgram();
        IRInst* trans = Inst(IROp::ADD_V, 1, "z", {{Value(2)}, {Value(3)}});
        trans->SetFlagBit(kFlagTransSlot);
        IRInst* x = Inst(IROp::MUL_V, 4, "x", {{Value(5)}, {Value(6)}});
        Group({x, trans});
        const std::vector<uint32_t> words = AluDwords();
        // Slot x, the z NOP, trans.
        ASSERT_EQ(words.size(), 2u * 3) << c.kind << ListAlu(words, test::ChipLetterOf(c.kind));
        // Dword 3 is the high half of the second entry, the NOP; only this half differs between
        // the two kinds here.
        EXPECT_EQ(words[3], c.nopHigh) << c.kind << ListAlu(words, test::ChipLetterOf(c.kind));
        // A group with no free slot under its trans channel takes no NOP.
        const uint32_t before = A().aluStream.count;
        // Both instructions write x and slot x is taken by the multiply, so the trans placement is
        // already unambiguous and the group grows by just two words.
        IRInst* full = Inst(IROp::ADD_V, 7, "x", {{Value(5)}, {Value(6)}});
        full->SetFlagBit(kFlagTransSlot);
        Group({Inst(IROp::MUL_V, 8, "x", {{Value(5)}, {Value(6)}}), full});
        EXPECT_EQ(A().aluStream.count - before, 2u) << c.kind << ListAlu(AluDwords(before), test::ChipLetterOf(c.kind));
    }
}

TEST_F(AluGroups, ReductionsFillTheFourVectorSlots) {
    Use(5);
    A().BeginProgram();
    // A three-component dot product is encoded as the four-component one, with 0 times 0 in the
    // fourth slot. All four slots carry the opcode, but only the slot of the written channel x has
    // its write mask set.
    IRInst* dot3 = Inst(IROp::DOT3_V, 9, "x", {{Value(1)}, {Value(2)}});
    A().ClearGroup();
    A().EmitInst(dot3, 0, compiler());
    EXPECT_EQ(A().slotMask, 0xFu);
    for (uint32_t s = 0; s < 4; ++s) {
        const uint32_t* w = A().groupWords[s];
        EXPECT_EQ(F(w, IsaField::ALU_OP2_ALU_INST), 80u) << s; // DOT4
        EXPECT_EQ(F(w, IsaField::ALU_DST_CHAN), s) << s;
        EXPECT_EQ(F(w, IsaField::ALU_OP2_WRITE_MASK), s == 0 ? 1u : 0u) << s;
    }
    EXPECT_EQ(F(A().groupWords[3], IsaField::ALU_SRC0_SEL), 248u);
    EXPECT_EQ(F(A().groupWords[3], IsaField::ALU_SRC1_SEL), 248u);
    // The reduction leaves one result, recorded under slot 0 for forwarding; -1 marks the slots
    // that offer none.
    EXPECT_EQ(A().groupResultReg[0], 9);
    EXPECT_EQ(A().groupResultChan[0], 0);
    for (uint32_t s = 1; s < 5; ++s) EXPECT_EQ(A().groupResultReg[s], -1) << s;

    // The sum is spread over the slots: two products, then the added value R3.x times 1.0 in slot
    // 2, and 0 times 0 in slot 3.
    IRInst* dot2add = Inst(IROp::DOT2ADD_V, 9, "x", {{Value(1)}, {Value(2)}, {Value(3), "xxxx"}});
    A().ClearGroup();
    A().EmitInst(dot2add, 0, compiler());
    EXPECT_EQ(F(A().groupWords[2], IsaField::ALU_SRC0_SEL), 3u);
    EXPECT_EQ(F(A().groupWords[2], IsaField::ALU_SRC1_SEL), 249u);
    EXPECT_EQ(F(A().groupWords[3], IsaField::ALU_SRC0_SEL), 248u);
    EXPECT_EQ(F(A().groupWords[3], IsaField::ALU_SRC1_SEL), 248u);
    EXPECT_EQ(F(A().groupWords[0], IsaField::ALU_SRC0_SEL), 1u);
}

TEST_F(AluGroups, DoublesUseOnePairOfSlotsPerValue) {
    Use(8);
    A().BeginProgram();
    // z and w written: slot w reads the channel-0 components, z channel 1.
    IRInst* add = Inst(IROp::ADD_64, 4, "zw", {{Value(1), "xyxy"}, {Value(2), "zwzw"}});
    A().ClearGroup();
    A().EmitInst(add, 0, compiler());
    // Bits 2 and 3: the pair of slots follows the written channels z and w.
    EXPECT_EQ(A().slotMask, 0xCu);
    EXPECT_EQ(F(A().groupWords[3], IsaField::ALU_SRC0_CHAN), 0u);
    EXPECT_EQ(F(A().groupWords[3], IsaField::ALU_SRC1_CHAN), 2u);
    EXPECT_EQ(F(A().groupWords[2], IsaField::ALU_SRC0_CHAN), 1u);
    EXPECT_EQ(F(A().groupWords[2], IsaField::ALU_SRC1_CHAN), 3u);
    for (uint32_t s : {2u, 3u}) {
        // Both halves carry the same opcode and write the same register, each to its own channel.
        EXPECT_EQ(F(A().groupWords[s], IsaField::ALU_DST_GPR), 4u) << s;
        EXPECT_EQ(F(A().groupWords[s], IsaField::ALU_OP2_WRITE_MASK), 1u) << s;
        EXPECT_EQ(F(A().groupWords[s], IsaField::ALU_OP2_ALU_INST), 23u) << s;
    }
}

TEST_F(AluGroups, AnAbsoluteLiteralMinusOneIsOneAndOnlyItsOwnNegateCounts) {
    Use(5);
    A().BeginProgram();
    IRInst* minusOne = Literal(kMinusOne);
    // A plain -1.0 is encoded as the inline 1.0 plus a negate. Under an absolute value that negate
    // must go, or the result would be -1 instead of 1. The operand's own negate applies after the
    // absolute value and stays, so the second pass does mean -1.
    for (bool neg : {false, true}) {
        IRInst* add = Inst(IROp::ADD_V, 1, "x", {{minusOne, "xxxx", neg, true}, {Value(3)}});
        A().ClearGroup();
        A().EmitInst(add, 0, compiler());
        const uint32_t* w = A().groupWords[0];
        EXPECT_EQ(F(w, IsaField::ALU_SRC0_SEL), 249u);
        EXPECT_EQ(F(w, IsaField::ALU_OP2_SRC0_ABS), 1u);
        EXPECT_EQ(F(w, IsaField::ALU_SRC0_NEG), neg ? 1u : 0u) << neg;
    }
    // Without the absolute value the inline 1.0 is negated.
    IRInst* add = Inst(IROp::ADD_V, 1, "x", {{minusOne}, {Value(3)}});
    A().ClearGroup();
    A().EmitInst(add, 0, compiler());
    EXPECT_EQ(F(A().groupWords[0], IsaField::ALU_SRC0_NEG), 1u);
}

// A source's select and channel, asked alone and as the encoded word reads
// it: a register its definition wrote, the prior value's register for a
// channel a partial writer leaves alone, the previous group's results.
TEST_F(AluGroups, ReadsOfWrittenChannelsPriorValuesAndForwardedResults) {
    struct Case {
        const char* name;
        bool afterWriterGroup; // the partial writer was the previous group
        int32_t reg;           // the read's definition: -1 the partial writer
        const char* swizzle;
        uint32_t sel, chan;
    };
    // The partial writer puts only w into register 8, and register 7 holds the prior x, y and z.
    // Reading w therefore gives 8, or the forwarded 254 if the writer was the previous group, and
    // the other channels give 7 either way. Register 121 is the second clause temporary, hence
    // 126.
    const Case cases[] = {
        {"a written channel reads the writer", false, -1, "wwww", 8, 3},
        {"an unwritten channel reads the prior value", false, -1, "xxxx", 7, 0},
        {"another unwritten channel", false, -1, "zzzz", 7, 2},
        {"the writer's result of the last group", true, -1, "wwww", 254, 3},
        {"the prior value is no result of the last group", true, -1, "yyyy", 7, 1},
        {"a clause temporary counts down from 127", false, 121, "yyyy", 126, 1},
        {"a register the last group did not write", true, 9, "wwww", 9, 3},
    };
    for (const Case& c : cases) {
        // Each row is checked by both paths, the direct query and the emitted word, since the two
        // must agree on select and channel.
        for (bool word : {false, true}) {
            // The target and the instructions are set up again for each pass, so forwarding state
            // from the pass before cannot leak in.
            Use(5); // 120 general registers
            A().BeginProgram();
            IRInst* partial = Inst(IROp::MOV_V, 8, "w", {{Value(1)}});
            partial->SetPriorValueParm(Value(7, "xyz"), false, compiler());
            // Emitting the writer as a group of its own makes its w the previous group's result;
            // otherwise nothing can be forwarded.
            if (c.afterWriterGroup) Group({partial});
            IRInst* def = c.reg < 0 ? partial : Value(c.reg);
            IRInst* add = Inst(IROp::ADD_V, 2, "x", {{def, c.swizzle}, {Value(3)}});
            Read r{};
            if (word) {
                A().ClearGroup();
                A().EmitInst(add, 0, compiler());
                r.sel = F(A().groupWords[0], IsaField::ALU_SRC0_SEL);
                r.chan = F(A().groupWords[0], IsaField::ALU_SRC0_CHAN);
            } else {
                r = SourceOf(add, 1);
            }
            EXPECT_EQ(r.sel, c.sel) << c.name << (word ? " (word)" : "");
            EXPECT_EQ(r.chan, c.chan) << c.name << (word ? " (word)" : "");
        }
    }
}

} // namespace
} // namespace sc
