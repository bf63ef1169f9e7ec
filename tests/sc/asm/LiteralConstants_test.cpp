// Literal constants into the output block, and the constant-usage marks, by
// the destination's register type.

#include <gtest/gtest.h>

#include <cstdint>

#include "sc/asm/Assembler.h"
#include "sc/core/SCInterface.h"
#include "sc/core/ShaderInfo.h"
#include "tests/sc/asm/AsmTestSupport.h"
#include "tests/sc/graph/GraphTestSupport.h"

namespace sc {
namespace {

constexpr uint32_t kTypeB = 3;
constexpr uint32_t kTypeI = 4;
constexpr uint32_t kTypeKI = 14;
constexpr uint32_t kTwo = 0x40000000u;

// The recording calls receive only an instruction, an assembler and the compiler, so their results
// reach info through compiler.sc and the interface's first output slot. Each test then reads the
// lists or the usage words straight from info.
class LiteralConstants : public graph_test::GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        Build();
        info.AllocConstLists(8);
        iface.outputs[0] = &info; // pixel
        compiler.sc = &iface;
    }
    void TearDown() override {
        // The interface is a member of this fixture, so the compiler's pointer to it is dropped
        // before the base class tears down.
        compiler.sc = nullptr;
        GraphFixture::TearDown();
    }
    // A constant load of register `number` of `type`.
    IRInst* Load(uint32_t type, int32_t number) {
        IRInst* i = Make(IROp::IR_LOAD_CONST);
        i->GetOperand(0)->type = type;
        i->GetOperand(0)->number = number;
        i->SetFlagBit(kFlagGivenRegister);
        return i;
    }

    ShaderInfo info{ShaderInfoKind::Pixel};
    SCInterface iface{};
    // Taking the compiler's address here is sound because the base fixture, which holds it, is
    // constructed before this member.
    test::NullAssembler assembler{&compiler};
};

TEST_F(LiteralConstants, FloatConstantsByKind) {
    // K: compiler literals go to the internal list; a halves record as a
    // constant record of its two signed halves.
    IRInst* k = Load(kRegTypeK, 7);
    k->SetLiteral(0, 2, kTwo);
    // The low half 0x0003 is 3, and the high half 0xFFFE is -2 as a signed 16-bit number.
    k->SetLiteral(1, 1, 0xFFFE0003u); // halves 3 and -2
    RecordLiteralConstants(k, &assembler, &compiler);
    ASSERT_EQ(info.InternalCount(ConstList::Float), 2u);
    const InternalConstRecord* f = info.Internal(ConstList::Float, 0);
    EXPECT_EQ(f->index, 7u);
    EXPECT_EQ(f->channel, 0u);
    EXPECT_EQ(f->kind, 1u);
    EXPECT_EQ(f->value, kTwo);
    const InternalConstRecord* h = info.Internal(ConstList::Float, 1);
    EXPECT_EQ(h->index, 7u);
    EXPECT_EQ(h->kind, 3u);
    // In this kind of record the channel field holds the high half, sign-extended from 0xFFFE to
    // 32 bits, and the literal's own channel, 1, moves to sourceChannel.
    EXPECT_EQ(h->channel, 0xFFFFFFFEu);
    EXPECT_EQ(h->sourceChannel, 1u);

    // C: the client's constant takes the value in its defined record.
    IRInst* c = Load(kRegTypeC, 5);
    c->SetLiteral(2, 2, kTwo);
    RecordLiteralConstants(c, &assembler, &compiler);
    // Still the two records from the K load: a C literal adds nothing to the internal list.
    EXPECT_EQ(info.InternalCount(ConstList::Float), 2u);
    ASSERT_EQ(info.DefinedCount(ConstList::Float), 1u);
    EXPECT_EQ(info.Defined(ConstList::Float, 0)->index, 5u);
    EXPECT_EQ(info.Defined(ConstList::Float, 0)->values[2], kTwo);
}

TEST_F(LiteralConstants, IntegerAndBooleanConstantsOnlyForWrittenKnownChannels) {
    IRInst* ki = Load(kTypeKI, 2);
    // One byte per channel with x lowest, where 0 means written and 1 masked. The literal 44 on z
    // is therefore dropped and two records remain.
    ki->SetDestSwizzleWord(0x01010000); // x and y written
    ki->SetLiteral(0, 3, 42);
    ki->SetLiteral(1, 3, 43);
    ki->SetLiteral(2, 3, 44); // not written
    RecordLiteralConstants(ki, &assembler, &compiler);
    ASSERT_EQ(info.InternalCount(ConstList::Int), 2u);
    EXPECT_EQ(info.Internal(ConstList::Int, 0)->value, 42u);
    EXPECT_EQ(info.Internal(ConstList::Int, 1)->channel, 1u);

    IRInst* i = Load(kTypeI, 9);
    i->SetLiteral(3, 3, 7);
    RecordLiteralConstants(i, &assembler, &compiler);
    ASSERT_EQ(info.DefinedCount(ConstList::Int), 1u);
    EXPECT_EQ(info.Defined(ConstList::Int, 0)->values[3], 7u);

    IRInst* b = Load(kTypeB, 4);
    b->SetLiteral(0, 2, 1);
    b->SetLiteral(1, 2, 5); // not 1: false
    RecordLiteralConstants(b, &assembler, &compiler);
    // Both channels share one defined record, unlike the internal list, which took a record for
    // each channel of the KI load.
    ASSERT_EQ(info.DefinedCount(ConstList::Bool), 1u);
    EXPECT_EQ(info.Defined(ConstList::Bool, 0)->values[0], 1u);
    EXPECT_EQ(info.Defined(ConstList::Bool, 0)->values[1], 0u);
}

TEST_F(LiteralConstants, RunTimeIntegerValuesGoThroughTheirSourceRecord) {
    // A constant-buffer value: s1 present, s6 absent, s2 > 0: kind 26.
    const uint32_t source[9] = {2, 3, 1, 14, kSourceAbsent, kSourceAbsent, kSourceAbsent, 0, 9};
    IRInst* ki = Load(kTypeKI, 6);
    // Kind 5 marks a value known only at run time, so the record is built from the nine source
    // words instead of the literal's 0.
    ki->SetLiteral(0, 5, 0);
    ki->SetConstantSource(source);
    RecordLiteralConstants(ki, &assembler, &compiler);
    ASSERT_EQ(info.InternalCount(ConstList::Int), 1u);
    const InternalConstRecord* r = info.Internal(ConstList::Int, 0);
    EXPECT_EQ(r->index, 6u);
    EXPECT_EQ(r->kind, 26u);
    // Source words 3, 0, 1 and 8 (14, 2, 3 and 9) end up in sourceType, sourceChannel,
    // sourceNumber and extra[1].
    EXPECT_EQ(r->sourceType, 14u);
    EXPECT_EQ(r->sourceChannel, 2u);
    EXPECT_EQ(r->sourceNumber, 3u);
    EXPECT_EQ(r->extra[1], 9u);

    // Without a source record nothing is recorded.
    IRInst* bare = Load(kTypeKI, 8);
    bare->SetLiteral(0, 5, 0);
    RecordLiteralConstants(bare, &assembler, &compiler);
    // The count stays at the one record from the first load, and the direct call below reports the
    // same refusal by returning false.
    EXPECT_EQ(info.InternalCount(ConstList::Int), 1u);
    EXPECT_FALSE(SCOutput_AddConstFromInst(bare, 0, &info));
}

TEST_F(LiteralConstants, ConstantWritesMarkTheUsedSets) {
    // Each set is a run of 32-bit words: constant 40 is bit 8 of the set's second word.
    const auto bit = [&](uint32_t firstWord, uint32_t n) { return (info.Word(firstWord + n / 32) >> (n % 32) & 1u); };
    IRInst* k = Load(kRegTypeK, 40);
    assembler.RecordConstantWrites(k);
    IRInst* ki = Load(kTypeKI, 3);
    assembler.RecordConstantWrites(ki);
    IRInst* b = Load(kTypeB, 5);
    assembler.RecordConstantWrites(b);
    IRInst* none = Load(kTypeKI, 9);
    // With all four channels masked the load writes nothing, so constant 9 must stay unmarked.
    none->SetDestSwizzleWord(0x01010101);
    assembler.RecordConstantWrites(none);
    EXPECT_EQ(bit(siw::FloatConstUsed, 40), 1u);
    EXPECT_EQ(bit(siw::IntConstUsed, 3), 1u);
    EXPECT_EQ(bit(siw::BoolConstUsed, 5), 1u);
    EXPECT_EQ(bit(siw::IntConstUsed, 9), 0u);
    // Constant 3 was written as an integer, so its mark must not show up in the float set.
    EXPECT_EQ(bit(siw::FloatConstUsed, 3), 0u);
}

} // namespace
} // namespace sc
