/*
 * Checks a bit-field codec against the table that gives each field's dword, bit and width in three
 * layouts. The first tests hold the table to its own rules. The later ones set and read fields on
 * four-dword records, comparing the result with masks taken from the table and then with masks and
 * words typed by hand, so that an error shared by table and codec still shows. The records are
 * local to each test, so no order of tests is needed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "sc/codec/IsaFieldCodec.h"
#include "sc/codec/IsaFieldTable.h"

namespace tevcl {
namespace {

// The same index picks row.pos[t], so the order A, B, C has to match the columns of the table; a
// swap would hold one layout's codec to another's positions.
const IsaFieldCodec* const kCodecs[3] = {&IsaFieldCodec::InstanceA(), &IsaFieldCodec::InstanceB(),
                                         &IsaFieldCodec::InstanceC()};

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined. Width 0 gives an
// empty mask. For example, width 3 at bit 10 gives 7 << 10 = 0x1C00.
uint32_t MaskOf(const IsaFieldPos& p) { return p.width >= 32 ? 0xFFFFFFFFu : (((1u << p.width) - 1u) << p.bit); }

TEST(CodecTable, RowsAreNumberedAndWellFormed) {
    for (uint32_t i = 0; i < kIsaFieldCount; ++i) {
        const IsaFieldRow& row = kIsaFieldTable[i];
        // Rows are looked up by the enum value, as SpotPositions does for its messages, so a row
        // out of place would describe the wrong field.
        EXPECT_EQ(static_cast<uint32_t>(row.field), i) << row.name;
        for (int t = 0; t < 3; ++t) {
            const IsaFieldPos& p = row.pos[t];
            if (p.width == 0) continue;
            EXPECT_LE(p.dword, 3) << i;
            EXPECT_LE(p.bit + p.width, 32) << i;
        }
        // Only USES_WATERFALL is missing from a table.
        if (row.field != IsaField::CF_ALU_USES_WATERFALL) {
            EXPECT_NE(row.pos[1].width, 0) << i;
            EXPECT_NE(row.pos[2].width, 0) << i;
        }
    }
}

TEST(CodecTable, TablesDifferOnlyInMarkedFields) {
    // The sets work in both directions: a listed field whose position is the same fails just like
    // an unlisted one that has moved. A missing field has width 0, so USES_WATERFALL counts as
    // different.
    const std::set<IsaField> differBA = {IsaField::ALU_OP2_ALU_INST, IsaField::ALU_OP2_OMOD,
                                         IsaField::CF_ALU_USES_WATERFALL};
    const std::set<IsaField> differCA = {IsaField::ALU_OP2_ALU_INST,      IsaField::ALU_OP2_OMOD,
                                         IsaField::CF_ALU_USES_WATERFALL, IsaField::CF_CF_INST,
                                         IsaField::CF_EXPORT_CF_INST,     IsaField::CF_COUNT,
                                         IsaField::CF_VALID_PIXEL_MODE,   IsaField::CF_EXPORT_VALID_PIXEL_MODE,
                                         IsaField::CF_EXPORT_BURST_COUNT};
    for (const IsaFieldRow& row : kIsaFieldTable) {
        const auto same = [](const IsaFieldPos& a, const IsaFieldPos& b) {
            return a.dword == b.dword && a.bit == b.bit && a.width == b.width;
        };
        EXPECT_EQ(!same(row.pos[0], row.pos[1]), differBA.count(row.field) == 1) << row.name;
        EXPECT_EQ(!same(row.pos[0], row.pos[2]), differCA.count(row.field) == 1) << row.name;
    }
}

// For every field of every table: all-ones set on a zero record touches exactly the
// field's bits, and clearing it on an all-ones record clears exactly them.
TEST(CodecFields, SetAndClearTouchExactlyTheFieldBits) {
    for (int t = 0; t < 3; ++t) {
        for (const IsaFieldRow& row : kIsaFieldTable) {
            const IsaFieldPos& p = row.pos[t];
            uint32_t zero[4] = {0, 0, 0, 0};
            kCodecs[t]->Set(row.field, zero, 0xFFFFFFFFu);
            uint32_t ones[4] = {~0u, ~0u, ~0u, ~0u};
            kCodecs[t]->Set(row.field, ones, 0);
            for (uint32_t d = 0; d < 4; ++d) {
                // A field the layout lacks expects no change: the zero record stays zero and the
                // all-ones record stays all ones.
                const uint32_t expect = (p.width != 0 && p.dword == d) ? MaskOf(p) : 0u;
                EXPECT_EQ(zero[d], expect) << "table " << t << " field " << row.name << " dword " << d;
                EXPECT_EQ(ones[d], ~expect) << "table " << t << " field " << row.name << " dword " << d;
            }
            const uint32_t back = kCodecs[t]->Get(row.field, zero);
            // A truth-valued field reads back as 1. The write above must also have filled its
            // whole mask, so such a field passes only if it is one bit wide.
            EXPECT_EQ(back, p.width == 0 ? 0u : (row.truthValued ? 1u : MaskOf(p) >> p.bit)) << row.name;
        }
    }
}

// Positions typed out from the word formats, one per word kind, independent of the table.
TEST(CodecFields, SpotPositions) {
    struct Case {
        IsaField field;
        int table;
        uint32_t dword;
        uint32_t mask;
    } cases[] = {
        // clang-format off
        {IsaField::CF_ADDR, 0, 0, 0xFFFFFFFFu},
        {IsaField::CF_COUNT, 0, 1, 0x00001C00u},
        {IsaField::CF_COUNT, 2, 1, 0x0000FC00u},
        {IsaField::CF_CALL_COUNT, 2, 1, 0x0007E000u},
        {IsaField::CF_VALID_PIXEL_MODE, 2, 1, 0x00100000u},
        {IsaField::CF_ALU_KCACHE_MODE0, 0, 0, 0xC0000000u},
        {IsaField::CF_ALU_COUNT, 1, 1, 0x01FC0000u},
        {IsaField::CF_EXPORT_RW_GPR, 0, 0, 0x003F8000u},
        {IsaField::CF_EXPORT_BURST_COUNT, 2, 1, 0x000F0000u},
        {IsaField::ALU_SRC1_SEL, 0, 0, 0x003FE000u},
        {IsaField::ALU_OP2_ALU_INST, 0, 1, 0x0003FF00u},
        {IsaField::ALU_OP2_ALU_INST, 1, 1, 0x0003FF80u},
        {IsaField::ALU_OP2_OMOD, 1, 1, 0x00000060u},
        {IsaField::ALU_OP3_ALU_INST, 0, 1, 0x0003E000u},
        {IsaField::ALU_BANK_SWIZZLE, 0, 1, 0x001C0000u},
        {IsaField::VTX_MEGA_FETCH_COUNT, 0, 0, 0xFC000000u},
        {IsaField::TEX_SAMPLER_ID, 0, 2, 0x000F8000u},
        {IsaField::MEM_READ_ARRAY_SIZE, 0, 2, 0xFFF00000u},
        {IsaField::DS_READ_DST_REL, 0, 1, 0x00000180u},
        {IsaField::DS_WRITE_SIMD_REL, 0, 1, 0x80000000u},
        {IsaField::FETCH_WORD3, 0, 3, 0xFFFFFFFFu},
        // clang-format on
    };
    for (const Case& c : cases) {
        uint32_t r[4] = {0, 0, 0, 0};
        kCodecs[c.table]->Set(c.field, r, 0xFFFFFFFFu);
        EXPECT_EQ(r[c.dword], c.mask) << kIsaFieldTable[static_cast<uint32_t>(c.field)].name;
    }
}

TEST(CodecFields, WorkedValues) {
    uint32_t r[4] = {0, 0, 0, 0};
    IsaFieldCodec::InstanceA().Set(IsaField::ALU_OP2_ALU_INST, r, 26);
    EXPECT_EQ(r[1], 0x00001A00u);
    for (const IsaFieldCodec* codec : {&IsaFieldCodec::InstanceB(), &IsaFieldCodec::InstanceC()}) {
        uint32_t s[4] = {0, 0, 0, 0};
        codec->Set(IsaField::ALU_OP2_ALU_INST, s, 26);
        // The same value sits one bit lower than in table A: 26 << 7 is 0xD00, while 26 << 8 is
        // 0x1A00.
        EXPECT_EQ(s[1], 0x00000D00u);
    }
    for (int t = 0; t < 3; ++t) {
        uint32_t s[4] = {0, 0, 0, 0};
        kCodecs[t]->Set(IsaField::CF_EXPORT_CF_INST, s, 40);
        EXPECT_EQ(s[1], t == 2 ? 0x0A000000u : 0x14000000u);
    }
    // Wider values are cut to the field.
    uint32_t c[4] = {0, 0, 0, 0};
    // 9 is binary 1001 and the field has three bits, so 1 remains. The check of the whole dword
    // below shows that the cut bit does not spill into bit 13.
    IsaFieldCodec::InstanceA().Set(IsaField::CF_COUNT, c, 9);
    EXPECT_EQ(IsaFieldCodec::InstanceA().Get(IsaField::CF_COUNT, c), 1u);
    EXPECT_EQ(c[1], 1u << 10);
    // Tables B and C have no USES_WATERFALL.
    for (const IsaFieldCodec* codec : {&IsaFieldCodec::InstanceB(), &IsaFieldCodec::InstanceC()}) {
        // The record starts non-zero so that a stray clear would show as well as a stray set.
        uint32_t s[4] = {0x12345678u, 0x9ABCDEF0u, 1, 2};
        codec->Set(IsaField::CF_ALU_USES_WATERFALL, s, 1);
        EXPECT_EQ(s[0], 0x12345678u);
        EXPECT_EQ(s[1], 0x9ABCDEF0u);
        EXPECT_EQ(codec->Get(IsaField::CF_ALU_USES_WATERFALL, s), 0u);
        EXPECT_FALSE(codec->Has(IsaField::CF_ALU_USES_WATERFALL));
    }
    uint32_t u[4] = {0, 0, 0, 0};
    IsaFieldCodec::InstanceA().Set(IsaField::CF_ALU_USES_WATERFALL, u, 1);
    EXPECT_EQ(u[1], 1u << 25);
    // Truth-valued setters store 1 for any non-zero value.
    uint32_t n[4] = {0, 0, 0, 0};
    IsaFieldCodec::InstanceA().Set(IsaField::ALU_SRC0_NEG, n, 2);
    EXPECT_EQ(IsaFieldCodec::InstanceA().Get(IsaField::ALU_SRC0_NEG, n), 1u);
    EXPECT_EQ(n[0], 1u << 12);
    // COND has two accessor pairs for the same bits.
    uint32_t k[4] = {0, 0, 0, 0};
    IsaFieldCodec::InstanceA().Set(IsaField::CF_COND, k, 2);
    EXPECT_EQ(IsaFieldCodec::InstanceA().Get(IsaField::CF_COND2, k), 2u);
}

// The pre-encoded NOP words, built field by field.
TEST(CodecFields, NopWords) {
    // Worked for slot 1: 254 | 1 << 10 | 254 << 13 | 1 << 23 is 0x009FC4FE, and the destination
    // channel adds 1 << 29 to the second word. Slots 0 to 3 use their own number as the channel;
    // slot 4 takes channel 0 and selector 255.
    const uint32_t w0[5] = {0x001FC0FEu, 0x009FC4FEu, 0x011FC8FEu, 0x019FCCFEu, 0x001FE0FFu};
    const uint32_t w1A[5] = {0x00001A00u, 0x20001A00u, 0x40001A00u, 0x60001A00u, 0x00001A00u};
    const uint32_t w1B[5] = {0x00000D00u, 0x20000D00u, 0x40000D00u, 0x60000D00u, 0x00000D00u};
    for (int t = 0; t < 3; ++t) {
        for (uint32_t slot = 0; slot < 5; ++slot) {
            const uint32_t chan = slot < 4 ? slot : 0;
            const uint32_t sel = slot < 4 ? 254 : 255;
            uint32_t r[4] = {0, 0, 0, 0};
            const IsaFieldCodec& c = *kCodecs[t];
            c.Set(IsaField::ALU_SRC0_SEL, r, sel);
            c.Set(IsaField::ALU_SRC0_CHAN, r, chan);
            c.Set(IsaField::ALU_SRC1_SEL, r, sel);
            c.Set(IsaField::ALU_SRC1_CHAN, r, chan);
            c.Set(IsaField::ALU_DST_CHAN, r, chan);
            c.Set(IsaField::ALU_OP2_ALU_INST, r, 26);
            EXPECT_EQ(r[0], w0[slot]) << t << " " << slot;
            EXPECT_EQ(r[1], t == 0 ? w1A[slot] : w1B[slot]) << t << " " << slot;
        }
    }
}

TEST(CodecFields, InstancesAreStable) {
    EXPECT_EQ(&IsaFieldCodec::InstanceA(), &IsaFieldCodec::InstanceA());
    EXPECT_EQ(IsaFieldCodec::InstanceB().table(), IsaTable::B);
    EXPECT_EQ(&IsaFieldCodec::ForTable(IsaTable::C), &IsaFieldCodec::InstanceC());
    // Kinds do not follow the tables in numeric order: 9 shares table A with 5 to 7, while 8 and
    // 10 use B.
    for (uint32_t kind : {5u, 6u, 7u, 9u}) EXPECT_EQ(IsaFieldCodec::ForTargetKind(kind).table(), IsaTable::A);
    for (uint32_t kind : {8u, 10u}) EXPECT_EQ(IsaFieldCodec::ForTargetKind(kind).table(), IsaTable::B);
    EXPECT_EQ(IsaFieldCodec::ForTargetKind(11).table(), IsaTable::C);
}

} // namespace
} // namespace tevcl
