/*
 * Pins the disassembler's name tables to fixed counts and sample entries. Every row checked in a
 * loop must hold its own index, which is what lets a table be read by plain indexing, and a null
 * name marks a gap in the numbering. The rows of kOp2Table also carry a source count, so that
 * table gets its own loop.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tools/disasm/DisasmTables.h"

namespace tevcl::disasm {
namespace {

// N is deduced from the array, so the loop bound follows the table's size without a separate count
// constant.
template <size_t N>
uint32_t Named(const NameRow (&table)[N]) {
    uint32_t n = 0;
    for (size_t i = 0; i < N; ++i) {
        EXPECT_EQ(table[i].value, i);
        if (table[i].name != nullptr) ++n;
    }
    return n;
}

TEST(DisasmTables, Op2) {
    uint32_t named = 0;
    for (uint32_t i = 0; i < kOp2Count; ++i) {
        EXPECT_EQ(kOp2Table[i].opcode, i);
        if (kOp2Table[i].name == nullptr) {
            EXPECT_EQ(kOp2Table[i].sourceCount, 0u) << i;
            // Fourteen rows may be nameless: 30, 31 and 84 to 95. With the 113 names expected
            // below they fill indices 0 to 126.
            EXPECT_TRUE(i == 30 || i == 31 || (i >= 84 && i <= 95)) << i;
        } else {
            ++named;
        }
    }
    EXPECT_EQ(named, 113u);
    EXPECT_STREQ(kOp2Table[25].name, "MOV");
    EXPECT_STREQ(kOp2Table[26].name, "NOP");
    EXPECT_EQ(kOp2Table[26].sourceCount, 0u);
    EXPECT_EQ(kOp2Table[38].sourceCount, 0u);
    EXPECT_EQ(kOp2Table[83].sourceCount, 1u);
    EXPECT_EQ(kOp2Table[80].sourceCount, 2u);
    EXPECT_EQ(kOp2Table[122].sourceCount, 2u);
    EXPECT_EQ(kOp2Table[123].sourceCount, 1u);
    EXPECT_STREQ(kOp2Table[126].name, "PREDGE_64");
}

TEST(DisasmTables, Op3TexAndFormats) {
    EXPECT_EQ(Named(kOp3Table), 19u);
    EXPECT_STREQ(kOp3Table[13].name, "MUL_LIT*2");
    EXPECT_EQ(kOp3Table[27].name, nullptr);
    EXPECT_EQ(Named(kTexInstTable), 27u);
    EXPECT_EQ(kTexInstTable[9].name, nullptr);
    EXPECT_STREQ(kTexInstTable[31].name, "SAMPLE_C_G_LZ");
    EXPECT_EQ(Named(kDataFormatTable), 62u);
    EXPECT_EQ(kDataFormatTable[0].name, nullptr);
    EXPECT_STREQ(kDataFormatTable[43].name, "5_9_9_9_SHAREDEXP");
    EXPECT_STREQ(kDataFormatTable[62].name, "CTX1");
    EXPECT_EQ(kDataFormatTable[63].name, nullptr);
}

} // namespace
} // namespace tevcl::disasm
