/*
 * Tests the ShaderInfo block by itself: raw access to its words, the constant lists, and the kind
 * given to a constant from the record describing its source. The lists have to be allocated before
 * anything is added. After that a flag sends a constant to the internal or the defined list, where
 * it is read back by list and position.
 */
#include <gtest/gtest.h>

#include "sc/core/ShaderInfo.h"

namespace sc {
namespace {

TEST(DisasmShaderInfo, SizesAndWords) {
    const struct {
        ShaderInfoKind kind;
        uint32_t bytes;
    } cases[] = {{ShaderInfoKind::Pixel, 2020},
                 {ShaderInfoKind::Vertex, 3304},
                 {ShaderInfoKind::Geometry, 3088},
                 {ShaderInfoKind::Compute, 1160}};
    for (const auto& c : cases) {
        ShaderInfo info(c.kind);
        EXPECT_EQ(info.wordCount() * 4, c.bytes);
        EXPECT_EQ(info.Word(siw::Size), c.bytes);
        EXPECT_EQ(info.Word(info.wordCount()), 0u); // past the end reads 0
        info.SetWord(info.wordCount(), 5);          // and is not written
        EXPECT_EQ(info.Word(info.wordCount() - 1), 0u);
    }
    ShaderInfo info(ShaderInfoKind::Pixel);
    info.SetWord(10, 0x11223344u);
    EXPECT_EQ(info.Byte(40), 0x44u);
    EXPECT_EQ(info.Byte(43), 0x11u);
    // Offsets of Byte and Half count bytes and need no alignment: word 10 is stored as 44 33 22 11
    // from byte 40, so the half at 41 joins 33 and 22 into 0x2233.
    EXPECT_EQ(info.Half(41), 0x2233u);
    info.SetByte(42, 0xAB);
    EXPECT_EQ(info.Word(10), 0x11AB3344u);
}

TEST(DisasmShaderInfo, DefinedConstantsMergeByIndex) {
    ShaderInfo info(ShaderInfoKind::Pixel);
    EXPECT_FALSE(info.AddFloatConst(1, 2, 0, false)); // no arrays yet
    info.AllocConstLists(2);
    EXPECT_TRUE(info.AddFloatConst(7, 0x3F800000u, 0, false));
    // The same index adds a channel to the existing record and takes no new place. Capacity 2
    // therefore holds indexes 7 and 8, and only 9 is refused.
    EXPECT_TRUE(info.AddFloatConst(7, 0x40000000u, 1, false));
    ASSERT_EQ(info.DefinedCount(ConstList::Float), 1u);
    EXPECT_EQ(info.Defined(ConstList::Float, 0)->values[0], 0x3F800000u);
    EXPECT_EQ(info.Defined(ConstList::Float, 0)->values[1], 0x40000000u);
    EXPECT_TRUE(info.AddFloatConst(8, 1, 0, false));
    EXPECT_FALSE(info.AddFloatConst(9, 1, 0, false));
    EXPECT_EQ(info.DefinedCount(ConstList::Float), 2u);
}

TEST(DisasmShaderInfo, InternalListFull) {
    ShaderInfo info(ShaderInfoKind::Compute);
    info.AllocConstLists(1);
    EXPECT_TRUE(info.AddBoolConst(3, 1, 2, true));
    EXPECT_FALSE(info.AddBoolConst(4, 1, 2, true));
    ASSERT_EQ(info.InternalCount(ConstList::Bool), 1u);
    const InternalConstRecord* r = info.Internal(ConstList::Bool, 0);
    EXPECT_EQ(r->index, 3u);
    EXPECT_EQ(r->channel, 2u);
    EXPECT_EQ(r->kind, 2u);
    EXPECT_EQ(r->value, 1u);
    EXPECT_EQ(info.Internal(ConstList::Bool, 1), nullptr);
    // Each list has its own room: the bool list is full, yet this record still fits in the float
    // list.
    EXPECT_TRUE(info.AddConstRecord(1, 6, 0, 99));
    EXPECT_EQ(info.Internal(ConstList::Float, 0)->sourceChannel, 99u);
    EXPECT_FALSE(info.AddConstRecord(1, 6, 0, 99));
    // A count word beyond the arrays never reads past them.
    info.SetWord(siw::InternalCount + 1, 1000);
    // The stored 1000 is cut to the capacity of 1, even though no integer record was added.
    EXPECT_EQ(info.InternalCount(ConstList::Int), 1u);
}

TEST(DisasmShaderInfo, ConstantsFromSourceRecords) {
    ShaderInfo info(ShaderInfoKind::Vertex);
    info.AllocConstLists(8);
    constexpr uint32_t A = kSourceAbsent;
    // Column 3 separates buffers (0) from loops (9). For a buffer, a present column 6 leads to 29
    // or 30, depending on column 2 being above zero, and an absent one to 26 or 27. For a loop,
    // column 5 chooses between 24 or 25 and 22 or 23, and the bound 255 takes the lower number of
    // either pair.
    const struct {
        uint32_t s[9];
        uint32_t kind;
    } cases[] = {
        // clang-format off
        {{1, 3, 2, 0, 0, A, 7, 0, 5}, 29},   // buffer, minus another buffer value, s2 > 0
        {{1, 3, 0, 0, 0, A, 7, 0, 5}, 30},
        {{1, 3, 4, 0, 0, A, A, 0, 5}, 26},
        {{1, 3, A, 0, 0, A, A, 0, 0xFFFFFFFEu}, 27},
        {{2, A, A, 9, 255, 4, A, 0, A}, 24},  // loop bounds
        {{2, A, A, 9, 65535, 4, A, 0, A}, 25},
        {{2, A, A, 9, 255, A, A, 0, A}, 22},
        {{2, A, A, 9, 7, A, A, 0, A}, 23},
        // clang-format on
    };
    uint32_t n = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(SCOutput_AddConstFromSource(10 + n, 1, c.s, &info));
        const InternalConstRecord* r = info.Internal(ConstList::Int, n);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->kind, c.kind) << n;
        EXPECT_EQ(r->index, 10 + n);
        EXPECT_EQ(r->channel, 1u);
        EXPECT_EQ(r->sourceType, c.s[3]);
        EXPECT_EQ(r->sourceChannel, c.s[0]);
        EXPECT_EQ(r->sourceNumber, c.s[1]);
        // The two highest values of column 8 are stored as 0, not as a huge element number.
        EXPECT_EQ(r->extra[1], c.s[8] >= 0xFFFFFFFEu ? 0u : c.s[8]);
        EXPECT_EQ(r->extra[2], c.s[5] == A ? 0u : c.s[5]);
        EXPECT_EQ(r->extra[3], c.s[6] == A ? 0u : c.s[6]);
        ++n;
    }
    // Eight cases fill the capacity of 8 exactly, so adding a case means raising the
    // AllocConstLists argument too.
    EXPECT_FALSE(SCOutput_AddConstFromSource(0, 0, cases[0].s, &info)); // the list is full
    // A null block is reported as failure, not dereferenced.
    EXPECT_FALSE(SCOutput_AddFloatConst(0, 0, 0, nullptr, true));
    EXPECT_TRUE(SCOutput_AddIntConst(3, 5, 3, &info, false));
    EXPECT_EQ(info.Defined(ConstList::Int, 0)->values[3], 5u);
}

TEST(DisasmShaderInfo, KindTexts) {
    EXPECT_STREQ(InternalConstKindText(0), "set as int const");
    EXPECT_STREQ(InternalConstKindText(20), "set to kernal size");
    EXPECT_STREQ(InternalConstKindText(28), "set to DX10 CB INT minus integer literal value ");
    EXPECT_STREQ(InternalConstKindText(30), "set to DX10 CB FLT minus CB FLT");
    // 30 is the last kind with its own text; larger values, up to the maximum, share the error
    // wording instead of reading past the table.
    EXPECT_STREQ(InternalConstKindText(31), "Error!: update array internal_ops in SCDevUtil");
    EXPECT_STREQ(InternalConstKindText(0xFFFFFFFFu), "Error!: update array internal_ops in SCDevUtil");
}

} // namespace
} // namespace sc
