/*
 * Exercises how literal values are stored in shared load instructions, found again and bound as
 * instruction sources. The fixtures wire a VRegTable and an entry block into the graph; tests then
 * ask the table for (kind, value) pairs, or let an instruction request its own source values. The
 * outcome is a load plus a selector, whose four bytes name the component read by each channel,
 * with 4 for an unused one. The first fixture sets kGraphSSA, so sources point at load
 * instructions; the second leaves it off, so they point at registers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "CoreTestSupport.h"
#include "sc/core/VRegTable.h"

namespace sc {
namespace {

using test::CoreFixture;
using test::TestBlock;

// Copies the bits, because a numeric conversion would lose the difference between 0.0f and -0.0f.
uint32_t F(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

class LiteralTest : public ::testing::Test, public CoreFixture {
protected:
    LiteralTest() : table(&compiler) {
        cfg.flags |= kGraphSSA;
        cfg.regTable = &table;
        cfg.entry = &entry;
        // The search for free channels walks back from the block's last instruction and needs this
        // one as its end mark.
        entry.Append(Make(IROp::IR_ENTRY));
        table.Init(0);
    }
    IRInst* Literal(std::vector<LiteralPair> pairs) {
        uint32_t sel = 0;
        return table.FindOrCreateLiteral(static_cast<uint32_t>(pairs.size()), &sel, pairs.data());
    }
    // Byte j of the selector names the component: 0x04040002 gives 2 for j = 0 and 0 for j = 1. j
    // must stay below the key's length, since the bytes after it are 4, not a component.
    uint32_t ComponentOf(const IRInst* load, uint32_t selector, uint32_t j) {
        return load->LiteralValue(selector >> (8 * j) & 0xFF);
    }

    VRegTable table;
    TestBlock entry;
};

TEST(LiteralHash, TrailingZeroHashVectors) {
    // These results equal the number shifted right past its trailing zeros, xored with how many
    // there were: 12 is 3 << 2, giving 3 ^ 2 = 1, and 8 is 1 << 3, giving 1 ^ 3 = 2. Zero has no
    // set bit to stop at and must yield 0.
    const uint32_t cases[][2] = {{0, 0}, {1, 1}, {8, 2}, {12, 1}, {0x80000000u, 1 ^ 31}, {6, 3 ^ 1}};
    for (const auto& c : cases) EXPECT_EQ(TrailingZeroHash(c[0]), c[1]) << c[0];
    EXPECT_EQ(LiteralFreeComponents(0x1), 3u);
    EXPECT_EQ(LiteralFreeComponents(0x3), 2u);
    EXPECT_EQ(LiteralFreeComponents(0x7), 1u);
    // Room counts only when the used components run from x without a gap. 0xB has z empty but
    // answers 0, as does the empty mask, so 0 does not mean full.
    for (uint32_t m : {0u, 2u, 5u, 0xBu, 0xFu}) EXPECT_EQ(LiteralFreeComponents(m), 0u) << m;
}

TEST_F(LiteralTest, NewLoadsAreKRegistersFromTheDescendingNumber) {
    IRInst* a = Literal({{2, F(1.0f)}});
    IRInst* b = Literal({{2, F(3.0f)}});
    EXPECT_EQ(a->ops[0].type, kRegTypeK);
    EXPECT_EQ(a->ops[0].number, -1);
    EXPECT_EQ(b->ops[0].number, -2);
    EXPECT_EQ(cfg.entryInserts.size(), 2u);
    EXPECT_EQ(Literal({{2, F(1.0f)}}), a);
    cfg.flags |= kGraphRegistersAllocated;
    EXPECT_EQ(Literal({{2, F(9.0f)}})->ops[0].number, 100);
}

TEST_F(LiteralTest, TwoValueKeyFindsLoadInAnyComponents) {
    IRInst* load = Literal({{2, F(2.0f)}, {2, F(5.0f)}, {2, F(1.0f)}});
    uint32_t sel = 0;
    // The key's order differs from the load's: 1.0 sits in z and 2.0 in x, so the selector's low
    // bytes become 2 and 0 and the two unused channels stay 4.
    LiteralPair key[2] = {{2, F(1.0f)}, {2, F(2.0f)}};
    EXPECT_EQ(table.FindOrCreateLiteral(2, &sel, key), load);
    EXPECT_EQ(sel, 0x04040002u);
}

TEST_F(LiteralTest, EverySubsetInEveryOrderFindsTheLoad) {
    const uint32_t vals[4] = {F(1.5f), F(-2.0f), F(7.0f), F(0.25f)};
    IRInst* load = Literal({{2, vals[0]}, {2, vals[1]}, {2, vals[2]}, {2, vals[3]}});
    int lookups = 0;
    for (uint32_t subset = 1; subset < 16; ++subset) {
        std::vector<uint32_t> comps;
        // Ascending order matters: next_permutation stops when it wraps to the sorted order, so an
        // unsorted start would skip orderings.
        for (uint32_t c = 0; c < 4; ++c)
            if ((subset >> c & 1u) != 0) comps.push_back(c);
        do {
            std::vector<LiteralPair> key;
            for (uint32_t c : comps) key.push_back({2, vals[c]});
            uint32_t sel = 0;
            IRInst* got = table.FindOrCreateLiteral(static_cast<uint32_t>(key.size()), &sel, key.data());
            ASSERT_EQ(got, load) << subset;
            for (uint32_t j = 0; j < comps.size(); ++j) EXPECT_EQ(ComponentOf(load, sel, j), vals[comps[j]]);
            ++lookups;
        } while (std::next_permutation(comps.begin(), comps.end()));
    }
    EXPECT_EQ(lookups, 64);                 // 4 + 12 + 24 + 24 orderings
    EXPECT_EQ(cfg.entryInserts.size(), 1u); // nothing new was made
}

TEST_F(LiteralTest, StoredOnlyValuesAreNeverShared) {
    // Kind 1 is recorded but not marked known, so a lookup has nothing to match and two equal
    // requests yield two loads.
    IRInst* a = Literal({{1, F(4.0f)}});
    IRInst* b = Literal({{1, F(4.0f)}});
    EXPECT_NE(a, b);
    EXPECT_FALSE(a->LiteralKnown(0));
    EXPECT_EQ(a->LiteralKind(0), 1u);
    // A load holding one is never extended.
    LiteralPair more[1] = {{2, F(8.0f)}};
    EXPECT_EQ(
        FindLiteralWithFreeChannels(entry.list.Last() == nullptr ? nullptr : static_cast<IRInst*>(entry.list.Last()), 1,
                                    more, &table, &compiler),
        nullptr);
}

TEST_F(LiteralTest, FreeChannelPacking) {
    IRInst* xy = Literal({{2, F(1.0f)}, {2, F(2.0f)}});
    LiteralPair two[2] = {{2, F(3.0f)}, {2, F(4.0f)}};
    // The load is extended in place, its known mask growing from 0x3 to 0xF. The chosen places are
    // read from its own ops[1].selector: 0x04040302 puts the first new value in z and the second
    // in w.
    IRInst* got = FindLiteralWithFreeChannels(static_cast<IRInst*>(entry.list.Last()), 2, two, &table, &compiler);
    ASSERT_EQ(got, xy);
    EXPECT_EQ(xy->AreaWord(0) & 0xF, 0xFu);
    EXPECT_EQ(xy->LiteralValue(2), F(3.0f));
    EXPECT_EQ(xy->LiteralValue(3), F(4.0f));
    EXPECT_EQ(xy->ops[1].selector, 0x04040302u);
    // Full now: a further request finds no room and stops at IR_ENTRY.
    LiteralPair one[1] = {{2, F(5.0f)}};
    EXPECT_EQ(FindLiteralWithFreeChannels(static_cast<IRInst*>(entry.list.Last()), 1, one, &table, &compiler), nullptr);
    // x, y and w known: no free component though z is empty.
    IRInst* xyw = Literal({{2, F(6.0f)}});
    xyw->SetLiteral(1, 2, F(7.0f));
    xyw->SetLiteral(3, 2, F(8.0f));
    EXPECT_EQ(FindLiteralWithFreeChannels(xyw, 1, one, &table, &compiler), nullptr);
}

TEST_F(LiteralTest, SetSourceLiteralBroadcastAndReuse) {
    IRInst* add = Make(IROp::ADD_V);
    const uint32_t ones[4] = {F(1.0f), F(1.0f), F(1.0f), F(1.0f)};
    add->SetSourceLiteralKind(&cfg, 1, 2, ones, &compiler);
    IRInst* load = add->GetParm(1);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->AreaWord(0) & 0xF, 0x1u);
    EXPECT_EQ(add->GetSwizzleWord(1), 0u); // x x x x
    EXPECT_EQ(load->NumUses(0), 1);

    // A K load holding 1.0 in x and 2.0 in y is reused.
    IRInst* kload = Literal({{2, F(1.0f)}, {2, F(2.0f)}});
    IRInst* mul = Make(IROp::MUL_V);
    const uint32_t v[4] = {F(2.0f), F(1.0f), F(2.0f), F(1.0f)};
    mul->SetSourceLiteralKind(&cfg, 2, 2, v, &compiler);
    EXPECT_EQ(mul->GetParm(2), kload);
    EXPECT_EQ(mul->GetSwizzleWord(2), 0x00010001u); // y x y x

    // Unused channels stay unused.
    IRInst* sub = Make(IROp::ADD_V);
    // The swizzle set beforehand tells which channels are read. x and y need 2.0 and 1.0, found in
    // y and x, giving low bytes 1 and 0; the last two values of v are ignored.
    sub->SetSwizzleWord(1, 0x04040100);
    sub->SetSourceLiteralKind(&cfg, 1, 2, v, &compiler);
    EXPECT_EQ(sub->GetSwizzleWord(1), 0x04040001u);
}

TEST_F(LiteralTest, SetSourceLiteralSortsValues) {
    IRInst* a = Make(IROp::ADD_V);
    // Duplicates are dropped and the rest sorted before the load is made: -1.0, 0.5, 3.0. The
    // swizzle maps the channels back, 3.0 being component 2, -1.0 component 0 and 0.5 component 1,
    // so 0x01020002.
    const uint32_t v[4] = {F(3.0f), F(-1.0f), F(3.0f), F(0.5f)};
    a->SetSourceLiteralKind(&cfg, 1, 2, v, &compiler);
    IRInst* load = a->GetParm(1);
    EXPECT_EQ(load->LiteralValue(0), F(-1.0f));
    EXPECT_EQ(load->LiteralValue(1), F(0.5f));
    EXPECT_EQ(load->LiteralValue(2), F(3.0f));
    EXPECT_EQ(a->GetSwizzleWord(1), 0x01020002u);
    // Integers sort as unsigned numbers, after floats of a lower kind.
    IRInst* b = Make(IROp::ADDi);
    // Kind is compared before value, so 9.0 comes first although its bits exceed 1. As a signed
    // number 0xFFFFFFFF would be -1 and precede 1; it must come last. The repeated 1 takes one
    // component.
    LiteralPair mixed[4] = {{3, 0xFFFFFFFFu}, {3, 1}, {2, F(9.0f)}, {3, 1}};
    b->SetSourceLiteral(&cfg, 1, mixed, &compiler);
    IRInst* l2 = b->GetParm(1);
    EXPECT_EQ(l2->LiteralKind(0), 2u);
    EXPECT_EQ(l2->LiteralValue(1), 1u);
    EXPECT_EQ(l2->LiteralValue(2), 0xFFFFFFFFu);
}

TEST_F(LiteralTest, EncodedLiteralsWhenTheTargetTakesThem) {
    // With both values of v in this list the source gets an encoded load instead of a K register.
    // The swizzle is the identity, so the values keep their channels and are neither sorted nor
    // merged.
    target.inlineBits = {F(0.0f), F(1.0f)};
    IRInst* a = Make(IROp::ADD_V);
    const uint32_t v[4] = {F(1.0f), F(0.0f), F(0.0f), F(1.0f)};
    a->SetSourceLiteralKind(&cfg, 1, 2, v, &compiler);
    IRInst* enc = a->GetParm(1);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(enc->ops[0].type, kRegTypeENC);
    EXPECT_EQ(enc->AreaWord(1), 7u);
    EXPECT_EQ(a->GetSwizzleWord(1), kSwizzleIdentity);
    IRInst* b = Make(IROp::MUL_V);
    b->SetSourceLiteralKind(&cfg, 1, 2, v, &compiler);
    EXPECT_EQ(b->GetParm(1), enc);
    EXPECT_EQ(enc->NumUses(0), 2);
}

TEST_F(LiteralTest, SourceQueriesAndSignedZero) {
    IRInst* load = Literal({{2, F(-0.0f)}, {2, F(-2.0f)}});
    IRInst* a = Make(IROp::ADD_V);
    a->SetOperandDef(1, load, &compiler);
    a->SetSwizzleWord(1, 0);
    const uint32_t pz[4] = {F(0.0f), F(0.0f), F(0.0f), F(0.0f)};
    const uint32_t nz[4] = {F(-0.0f), F(-0.0f), F(-0.0f), F(-0.0f)};
    EXPECT_FALSE(a->SourceLiteralEquals(1, 0, pz));
    EXPECT_TRUE(a->SourceLiteralEquals(1, 0, nz));
    LiteralPair out{};
    EXPECT_TRUE(a->GetReplicatedLiteralSource(1, 0, &out));
    EXPECT_EQ(out.value, F(-0.0f));
    EXPECT_TRUE(a->SourceIsNonNegativeFloatLiteral(1)); // -0 allowed
    a->SetSwizzleWord(1, 0x01010101);
    a->SetAbs(1, true);
    a->SetNeg(1, true);
    EXPECT_TRUE(a->GetReplicatedLiteralSource(1, 0, &out));
    EXPECT_EQ(out.value, F(-2.0f)); // absolute value first, then negation
    EXPECT_FALSE(a->SourceIsNonNegativeFloatLiteral(1));
    // Mixing x and y gives no single value. The call fails and also zeroes the output, so a caller
    // must not expect an earlier result to survive.
    a->SetSwizzleWord(1, 0x01000100);
    EXPECT_FALSE(a->GetReplicatedLiteralSource(1, 0, &out));
    EXPECT_EQ(out.value, 0u);

    // +0 and -0 are one value for FindMatchingLiteral.
    table.AddLiteralOrFindConflict(load, 2, pz);
    EXPECT_EQ(table.FindMatchingLiteral(pz, 0x04040400), load);
    EXPECT_EQ(table.FindMatchingLiteral(pz, 0x04040401), nullptr);
    EXPECT_FALSE(table.AddLiteralOrFindConflict(load, 1, nz));
    EXPECT_TRUE(table.AddLiteralOrFindConflict(load, 2, nz));
    // Unlike FindMatchingLiteral, this search rewrites the selector. -2.0 is found in y and 0.0
    // matches the -0.0 in x, so 0x04040000 becomes 0x04040001; the last two wanted values are
    // skipped because their bytes are 4.
    uint32_t want[4] = {F(-2.0f), F(0.0f), 0, 0};
    uint32_t sel = 0x04040000;
    EXPECT_EQ(table.FindMergeableLiteral(want, &sel), load);
    EXPECT_EQ(sel, 0x04040001u);
    target.illegalSwizzle = 0x04040001;
    sel = 0x04040000;
    EXPECT_EQ(table.FindMergeableLiteral(want, &sel), nullptr);
}

TEST_F(LiteralTest, InlineConstantSourceAndRemoval) {
    target.SetRowFlags(Op(IROp::ADD_V), 0x2);
    target.inlineBits = {F(1.0f), F(-1.0f)};
    IRInst* load = Literal({{2, F(1.0f)}});
    IRInst* a = Make(IROp::ADD_V);
    a->SetOperandDef(1, load, &compiler);
    a->SetSwizzleWord(1, 0);
    EXPECT_TRUE(IRInst::LiteralSourceIsInlineConstant(1, a, &compiler));
    a->SetNeg(1, true);
    EXPECT_TRUE(IRInst::LiteralSourceIsInlineConstant(1, a, &compiler)); // -1.0 is inline too
    // The modifier is applied before the list is consulted: negated 1.0 is looked up as -1.0,
    // which is no longer there, although 1.0 still is.
    target.inlineBits = {F(1.0f)};
    EXPECT_FALSE(IRInst::LiteralSourceIsInlineConstant(1, a, &compiler));
    IRInst* m = Make(IROp::MUL_V); // not a splittable vector opcode here
    m->SetOperandDef(1, load, &compiler);
    EXPECT_FALSE(IRInst::LiteralSourceIsInlineConstant(1, m, &compiler));

    // Removing a K load takes it out of its table: it is not found again.
    table.RemoveLiteral(load);
    uint32_t sel = 0;
    LiteralPair key[1] = {{2, F(1.0f)}};
    EXPECT_NE(table.FindOrCreateLiteral(1, &sel, key), load);
}

TEST_F(LiteralTest, RemapKConstants) {
    IRInst* a = Literal({{2, F(1.0f)}});
    IRInst* b = Literal({{3, 5}});
    IRInst* c = Literal({{2, F(2.0f)}});
    c->ops[0].type = kRegTypeC;
    GrowArray* list = GrowArray::Create(compiler.irArena);
    for (IRInst* i : {a, b, c}) list->PushBackPtr(i);
    RemapKConstants(list, &compiler);
    EXPECT_EQ(a->ops[0].number, 100); // new numbers from the target, in list order
    EXPECT_EQ(b->ops[0].number, 101);
    EXPECT_EQ(c->ops[0].number, -3); // not a K register
}

} // namespace
} // namespace sc

#include "sc/core/VRegInfo.h"

namespace sc {
namespace {

class RegisterLiteralTest : public ::testing::Test, public test::CoreFixture {
protected:
    RegisterLiteralTest() : table(&compiler) {
        cfg.regTable = &table;
        cfg.entry = &entry;
        entry.Append(Make(IROp::IR_ENTRY));
        table.Init(0);
        target.floatLimit = 1000;
    }
    VRegTable table;
    test::TestBlock entry;
};

TEST_F(RegisterLiteralTest, OutsideSsaSourcesBindKRegisters) {
    IRInst* add = Make(IROp::ADD_V);
    const uint32_t ones[4] = {F(1.0f), F(1.0f), F(1.0f), F(1.0f)};
    add->SetSourceLiteralKind(&cfg, 1, 2, ones, &compiler);
    VRegInfo* reg = add->ops[1].reg;
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->type, kRegTypeK);
    EXPECT_EQ(add->ops[1].number, -1);
    EXPECT_EQ(add->GetParm(1), nullptr);
    IRInst* load = reg->FirstDef();
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->AreaWord(0) & 0xF, 1u);
    EXPECT_EQ(add->GetSwizzleWord(1), 0u);
    IRInst* mul = Make(IROp::MUL_V);
    mul->SetSourceLiteralKind(&cfg, 2, 2, ones, &compiler);
    EXPECT_EQ(mul->ops[2].reg, reg); // shared
}

TEST_F(RegisterLiteralTest, TargetsThatPackFillFreeComponents) {
    // Bit 0x1 of the target flags allows packing. 3.0 then lands in z of the register already
    // holding 1.0 and 2.0, so the low selector byte is 2 and the mask grows from 0x3 to 0x7.
    target.flags = 0x1;
    uint32_t sel = 0;
    LiteralPair xy[2] = {{2, F(1.0f)}, {2, F(2.0f)}};
    VRegInfo* r = table.FindOrCreateLiteralN(2, &sel, xy);
    ASSERT_NE(r, nullptr);
    LiteralPair z[1] = {{2, F(3.0f)}};
    EXPECT_EQ(table.FindOrCreateLiteralN(1, &sel, z), r);
    EXPECT_EQ(sel & 0xFF, 2u);
    EXPECT_EQ(r->FirstDef()->AreaWord(0) & 0xF, 0x7u);
    // Found again by the new value through the tables.
    EXPECT_EQ(table.FindOrCreateLiteralN(1, &sel, z), r);
    // A stored-only value is never packed.
    LiteralPair k1[1] = {{1, F(4.0f)}};
    VRegInfo* other = table.FindOrCreateLiteralN(1, &sel, k1);
    EXPECT_NE(other, r);
    EXPECT_EQ(sel, kSwizzleIdentity);
    // Without the target bit nothing is packed.
    target.flags = 0;
    // r still has w free, its mask being 0x7, so getting another register here is due to the flag
    // and not to lack of room.
    LiteralPair w[1] = {{2, F(5.0f)}};
    EXPECT_NE(table.FindOrCreateLiteralN(1, &sel, w), r);
}

} // namespace
} // namespace sc
