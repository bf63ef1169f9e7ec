// Opcode, chip and named-value tables: integrity, spot values and the lookups built on them.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "sp2/Sp2ChipTables.h"
#include "sp2/Sp2Interp.h"
#include "sp2/Sp2OpcodeTables.h"
#include "sp2/Sp2TestUtil.h"

namespace {

using namespace tevcl::sp2;

// The row at index count exists and has a null name, so code can walk a table without knowing its
// length. Names are collected from all three tables into one set; a name repeated within or across
// tables would make the set smaller than the sum of the counts.
TEST(Sp2Tables, OpcodeTablesEndWithANullRowAndHaveUniqueNames) {
    EXPECT_EQ(kSp2CfOpcodes[kSp2CfOpcodeCount].name, nullptr);
    EXPECT_EQ(kSp2FetchOpcodes[kSp2FetchOpcodeCount].name, nullptr);
    EXPECT_EQ(kSp2AluOpcodes[kSp2AluOpcodeCount].name, nullptr);
    std::set<std::string> names;
    for (int i = 0; i < kSp2CfOpcodeCount; ++i) names.insert(kSp2CfOpcodes[i].name);
    for (int i = 0; i < kSp2FetchOpcodeCount; ++i) names.insert(kSp2FetchOpcodes[i].name);
    for (int i = 0; i < kSp2AluOpcodeCount; ++i) names.insert(kSp2AluOpcodes[i].name);
    EXPECT_EQ(names.size(), static_cast<size_t>(kSp2CfOpcodeCount + kSp2FetchOpcodeCount + kSp2AluOpcodeCount));
}

// Row numbers are checked as well as contents, because lookups return them: "call" in row 21 is
// found as 0x30000 + 21. A -1 stands for an opcode one generation lacks, as with exec_vtx_tc,
// which has 3 in one column and -1 in the other.
TEST(Sp2Tables, CfSpotValues) {
    struct {
        int row;
        const char* name;
        int op, opPikx;
        uint32_t cls, flags;
    } rows[] = {
        // clang-format off
        {0, "nop", 0, 0, 0, 0},
        {5, "exec_vtx_tc", 3, -1, 5, 0},
        {12, "loop_break", 9, 9, 2, 0},
        {21, "call", 18, 18, 6, 0},
        {24, "emit_vertex", 21, 21, 0, kSp2CfGsEmit},
        {34, "exec_vtx_tc_ack", 29, -1, 5, kSp2CfAcked},
        {41, "export_stream3", 35, 76, 8, 0},
        {57, "export_stream3_buf3", -1, 79, 8, 0},
        {62, "export_done", 40, 84, 7, 0},
        {63, "export_mem", 58, 85, 8, kSp2CfScatter},
        {75, "exec_alu_ext", -1, 12, 10, 0},
        {78, "exec_alu_else_after", 15, 15, 4, 0},
        // clang-format on
    };
    for (const auto& r : rows) {
        const Sp2CfOpcode& op = kSp2CfOpcodes[r.row];
        EXPECT_STREQ(op.name, r.name);
        EXPECT_EQ(op.op, r.op) << r.name;
        EXPECT_EQ(op.opPikx, r.opPikx) << r.name;
        EXPECT_EQ(op.cls, r.cls) << r.name;
        EXPECT_EQ(op.flags, r.flags) << r.name;
    }
}

TEST(Sp2Tables, FetchAndAluSpotValues) {
    EXPECT_STREQ(kSp2FetchOpcodes[0].name, "vfetch");
    EXPECT_STREQ(kSp2FetchOpcodes[7].name, "gds_add");
    EXPECT_EQ(kSp2FetchOpcodes[7].opPikx, 0x20002u);
    EXPECT_EQ(kSp2FetchOpcodes[18].opPikx, 0x20B02u); // gds_xor
    EXPECT_STREQ(kSp2FetchOpcodes[86].name, "gather4_c_o");
    EXPECT_EQ(kSp2FetchOpcodes[86].op, 0xFFFFu);
    EXPECT_EQ(kSp2FetchOpcodes[86].opPikx, 31u);
    EXPECT_EQ(kSp2FetchOpcodes[86].cls, 6u);

    EXPECT_STREQ(kSp2AluOpcodes[0].name, "add");
    EXPECT_STREQ(kSp2AluOpcodes[2].name, "mul_ieee");
    EXPECT_EQ(kSp2AluOpcodes[2].op, 2);
    EXPECT_STREQ(kSp2AluOpcodes[22].name, "lshl_int");
    EXPECT_EQ(kSp2AluOpcodes[22].op, 114);
    EXPECT_EQ(kSp2AluOpcodes[22].flags, 7u);
    EXPECT_EQ(kSp2AluOpcodes[22].opPikx, 23);
    EXPECT_STREQ(kSp2AluOpcodes[kSp2AluOpcodeCount - 1].name, "lds_read2_ret");
    EXPECT_EQ(kSp2AluOpcodes[kSp2AluOpcodeCount - 1].opPikx, 52);
    EXPECT_EQ(kSp2AluOpcodes[kSp2AluOpcodeCount - 1].flagsPikx, 17u);
    // Both checks compare two conditions for equality, so they bind in both directions: an opcode
    // that exists must have at least one flag, and a missing one must have none.
    for (int i = 0; i < kSp2AluOpcodeCount; ++i) {
        const Sp2AluOpcode& a = kSp2AluOpcodes[i];
        EXPECT_TRUE(a.sources >= 0 && a.sources <= 3) << a.name;
        // A generation without the operation has no flags.
        EXPECT_EQ(a.op == -1, a.flags == 0) << a.name;
        EXPECT_EQ(a.opPikx == -1, a.flagsPikx == 0) << a.name;
    }
}

TEST(Sp2Tables, ChipAndNamedValues) {
    EXPECT_STREQ(kSp2Chips[0].name, "TAM0");
    EXPECT_STREQ(kSp2Chips[8].name, "PIK1");
    EXPECT_EQ(kSp2Chips[5].field[kAsicFetchlen], 16);
    EXPECT_EQ(kSp2Chips[7].field[kAsicEngines], 2);
    EXPECT_EQ(kSp2Chips[3].field[kAsicThreadsize], 64);
    EXPECT_EQ(kSp2Chips[4].field[kAsicPikx], 0);
    // The chip order matters here: rows from 7 on have the property set and the rows before it do
    // not. A chip inserted in the middle would shift this boundary and the row numbers used by the
    // lookups.
    for (int i = 0; i < kSp2ChipCount; ++i) EXPECT_EQ(kSp2Chips[i].field[kAsicPikx], i >= 7 ? 1 : 0);
    EXPECT_STREQ(kSp2NamedConstants[kSp2NamedConstantCount - 1].name, "RAT_INST_DEC_UINT_RTN");
    EXPECT_EQ(kSp2NamedConstants[kSp2NamedConstantCount - 1].value, 0x8333);
    EXPECT_EQ(kSp2NamedConstants[59].value, 0x8313); // RAT_INST_DEC_UINT
    EXPECT_STREQ(kSp2SpecialSelects[21].name, "prim_mask_lo");
    EXPECT_EQ(kSp2SpecialSelects[21].value, 243);
    // The first 64 formats can be indexed by their value; later rows such as SRF_NOZERO at 74 hold
    // values unrelated to their position.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(kSp2VertexFormats[i].value, i) << kSp2VertexFormats[i].name;
    EXPECT_STREQ(kSp2VertexFormats[74].name, "SRF_NOZERO");
    EXPECT_EQ(kSp2VertexFormats[74].value, 0x40001);
}

// A name matches as a whole or as an opcode plus a suffix. "mul_c" is found through "mul", while
// "ieee_c" fails because no opcode is called "ieee".
TEST(Sp2Lookup, Opcodes) {
    EXPECT_EQ(sp2_lookup_opcode("mul_ieee"), 1);
    EXPECT_EQ(sp2_lookup_opcode("add_cl"), 1);
    EXPECT_EQ(sp2_lookup_opcode("mul_ieee_c"), 1);
    EXPECT_EQ(sp2_lookup_opcode("mul_c"), 1);
    EXPECT_EQ(sp2_lookup_opcode("ieee_c"), 0);
    EXPECT_EQ(sp2_lookup_opcode("abs"), 0);
    EXPECT_EQ(sp2_lookup_opcode_class("exec_alu", Sp2CfClassTree::Exec), 1);
    EXPECT_EQ(sp2_lookup_opcode_class("exec_alu_b", Sp2CfClassTree::Exec), 1);
    EXPECT_EQ(sp2_lookup_opcode_class("call", Sp2CfClassTree::Exec), 1);
    EXPECT_EQ(sp2_lookup_opcode_class("jump", Sp2CfClassTree::Exec), 0);
    // A whole name that is an opcode is never split.
    EXPECT_EQ(sp2_lookup_opcode_class("pop_jump", Sp2CfClassTree::Plain), 0);
    EXPECT_EQ(sp2_lookup_opcode_class("nop", Sp2CfClassTree::Plain), 1);
    EXPECT_EQ(sp2_lookup_opcode_class("exec_alu_ext", Sp2CfClassTree::Plain), 1);
    EXPECT_EQ(sp2_lookup_opcode_class("kill_x", Sp2CfClassTree::Plain), 1);
    // A hit in the combined tree carries the table in its upper half, 1 for ALU, 2 for fetch and 3
    // for control flow, and the row in its lower half. The ALU tree returns the bare row, so "mul"
    // gives 1.
    EXPECT_EQ(sp2_tree_value(kTreeAll, "nop"), 0x30000);
    EXPECT_EQ(sp2_tree_value(kTreeAll, "vfetch"), 0x20000);
    EXPECT_EQ(sp2_tree_value(kTreeAll, "add"), 0x10000);
    EXPECT_EQ(sp2_tree_value(kTreeCfExec, "call"), 0x30000 + 21);
    EXPECT_EQ(sp2_tree_value(kTreeAlu, "mul"), 1);
}

TEST(Sp2Lookup, ChipsAndNamedConstants) {
    // Case is ignored but the name must be complete: "sol1" finds row 6, and "TAM" finds nothing
    // although it begins "TAM0".
    EXPECT_EQ(sp2_find_asic("sol1"), 6);
    EXPECT_EQ(sp2_find_asic("TAM0"), 0);
    EXPECT_EQ(sp2_find_asic("TAM"), -1);
    // The std::string makes this a comparison of contents; two plain pointers would be compared by
    // address.
    EXPECT_EQ(sp2_special_select_name(238), std::string("loop_idx"));
    EXPECT_EQ(sp2_special_select_name(1), nullptr);
    Sp2StringSink sink;
    Sp2Context* ctx = sp2_context_create({}, &sink);
    // A fresh context already has a chip with a fetch length of 8. Selecting another one changes
    // what later property queries return, here to 16.
    EXPECT_EQ(sp2_asic_property(ctx, "ASIC_FETCHLEN"), 8);
    EXPECT_EQ(sp2_asic_property(ctx, "NOPE"), -1);
    EXPECT_EQ(sp2_select_asic(ctx, "sol2"), 5);
    EXPECT_EQ(sp2_asic_property(ctx, "ASIC_FETCHLEN"), 16);
    try {
        sp2_select_asic(ctx, "X9");
        // ADD_FAILURE records the failure and goes on, so the context is still destroyed below;
        // FAIL would return first.
        ADD_FAILURE();
    } catch (const Sp2Diagnostic& d) {
        EXPECT_EQ(d.text, "*E,SPASIC: unknown ASIC 'X9' specified\n");
    }
    sp2_context_destroy(ctx);
}

// Runs whole programs, so the settings pass through scanner and parser too. Repeating type(PS)
// with the same value is accepted. Format and chip constants print in a "<?n>" form and not as
// their values, which are 1 for FMT_8 and 5 for SOL2.
TEST(Sp2Settings, BuiltinsThroughPrograms) {
    struct {
        const char* source;
        const char* out;
    } cases[] = {
        // clang-format off
        {"print ASIC_FETCHLEN\n", "8 \n"},
        {"asic(SOL2)\nprint ASIC_FETCHLEN\n", "16 \n"},
        {"print PREFER_SCALAR\n", "0 \n"},
        {"type(PS)\ntype(PS)\nprint 1\n", "1 \n"},
        {"asic(SOL3)\ngroup_size(64)\nlimit_threads(2)\ncompute_mode(FAST)\nprint 1\n", "1 \n"},
        {"asic(PIK2)\nprint ASIC_PIKX, ASIC_ENGINES\n", "1 2 \n"},
        {"print FMT_8, SOL2, COMP_SIGNED\n", "<?36> <?41> <?36> \n"},
        // clang-format on
    };
    for (const auto& c : cases) {
        auto o = sp2test::run(c.source);
        EXPECT_EQ(o.code, 0) << c.source << o.error;
        EXPECT_EQ(o.out, c.out) << c.source;
    }
}

} // namespace
