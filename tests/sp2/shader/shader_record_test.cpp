// The shader record, type inference, the builtins that fill it, and the register
// programming of each shader type.
#include "shader_test_util.h"

namespace sp2shadertest {
namespace {

// Checks how a shader record is filled and then turned into register writes. Records come from two
// sources: the first tests emit statements or call builtins and then finish the shader, which also
// infers its type and maps it, while the mapping tests fill a record by hand and call the mapping
// function with a type number. Either way the outcome is register_writes, a flat list of address
// and value pairs whose order some tests pin exactly and others search with find().
class RecordTest : public ShaderTest {
protected:
    Sp2Cell* call(const char* builtin, std::initializer_list<Sp2Cell*> args) {
        std::vector<Sp2Cell*> a(args);
        return sp2_shader_builtin_handler(builtin)(ctx, a.data(), static_cast<int>(a.size()));
    }
    Sp2ShaderRecord* finishRecord() { return sp2_shader_of(sp2_finish_shader(ctx)); }
    static std::vector<uint32_t> pairs(std::initializer_list<uint32_t> v) { return v; }
};

TEST_F(RecordTest, PixelExportsInferPixelShaderAndItsRegisters) {
    begin();
    open(kClauseCf);
    emit("export", {pixel(0), reg('r', 0)});
    emit("export_done_e", {pixel(2), reg('r', 1)});
    close();
    Sp2ShaderRecord* rec = finishRecord();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->type, 0);
    // Only targets 0 and 2 are exported, so the count is the highest target plus one, not the
    // number of exports.
    EXPECT_EQ(rec->color_export_count, 3u);
    // The length is in bytes: two CF instructions of two words each.
    EXPECT_EQ(rec->program_length, 16u);
    // Three of these values follow from the statements: 0xA214 is the 2 registers used, 0xA215 is
    // the export count shifted left by one (3 << 1 = 6), and 0xA08F has one nibble per colour
    // target, so targets 0 and 2 give 0xF0F with a gap for target 1.
    const std::vector<uint32_t> expect = {0x2300, 8, 0xA210, 0, 0xA233, 0, 0xA211, 2, 0xA212, 8,
                                          0xA213, 8, 0xA214, 2, 0xA215, 6, 0xA203, 0, 0xA08F, 0xF0F};
    std::vector<uint32_t> got = rec->register_writes;
    // SQ_GPR_RESOURCE_MGMT_1 follows SQ_CONFIG.
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[2], 0x2301u);
    EXPECT_EQ(got[3], 0u);
    // Removes the pair just checked, so that the remaining list can be compared as a whole.
    got.erase(got.begin() + 2, got.begin() + 4);
    EXPECT_EQ(got, expect);
}

TEST_F(RecordTest, NothingToInferLeavesTypeUnsetAndNoRegisters) {
    begin();
    open(kClauseCf);
    emit("nop");
    close();
    Sp2ShaderRecord* rec = finishRecord();
    // A lone nop gives no hint of a type, so the record keeps -1, and with no type there is no
    // register mapping to run.
    EXPECT_EQ(rec->type, -1);
    EXPECT_TRUE(rec->register_writes.empty());
}

TEST_F(RecordTest, ConstAndKbufStoreWords) {
    begin();
    // Without a selector the constant covers four components, so three values are too few. The
    // reset that follows keeps this attempt out of the counts below.
    EXPECT_EQ(failure([&] {
                  call("const", {reg('c', 1), ints({1, 2, 3})});
              }),
              "*E,CONSTS: not enough constant values supplied\n");
    begin();
    call("const", {reg('c', 2, "y"), ints({5})});
    call("kbuf", {num(2), reg('k', 3, "w"), ints({7})});
    Sp2ShaderRecord* rec = finishRecord();
    // Storage is flat with four words per constant, and the count runs to the end of the last
    // constant touched. Constant c2 gives (2 + 1) * 4 = 12 words with .y at 2 * 4 + 1 = 9, and k3
    // gives 16 words with .w at 3 * 4 + 3 = 15.
    EXPECT_EQ(rec->dx9_constant_count, 12u);
    EXPECT_EQ(rec->dx9_constant_values[9], 5u);
    EXPECT_EQ(rec->kbuf_size[2], 16u);
    EXPECT_EQ(rec->kbuf_words[2][15], 7u);
    const struct {
        const char* builtin;
        int kind;
        const char* text;
    } errors[] = {
        // clang-format off
        {"const", 0, "*E,CONSTS: only constant buffer (c0..c255) constants can be set\n"},
        {"const", 1, "*E,CONSTS: only .xyzw components are allowed\n"},
        {"kbuf", 2, "*E,KBUFSZ: only 16 constant buffers are supported\n"},
        {"loop_const_dx9", 3, "*E,CONSTS: invalid count value specified for loop constant 2\n"},
        {"vertex_size", 4, "*E,VERTSZ: GS vertex size index has to be 0..3\n"},
        {"bool_const", 5, "*E,CONSTS: bool constant 32 doesn't exist (range is [0:31])\n"},
        // clang-format on
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.builtin);
        begin();
        const std::string text = failure([&] {
            switch (e.kind) {
                case 0: call("const", {reg('k', 1), ints({1, 2, 3, 4})}); break;
                // The text "1" picks the constant-one selector, which is a valid source selector
                // but names no component to store into.
                case 1: call("const", {reg('c', 1, "1"), ints({1})}); break;
                case 2: call("kbuf", {num(16), reg('k', 0), ints({1, 2, 3, 4})}); break;
                case 3: call("loop_const_dx9", {num(2), num(4096), num(0), num(1)}); break;
                case 4: call("vertex_size", {num(4), num(1)}); break;
                case 5: call("bool_const", {num(32), num(1)}); break;
            }
        });
        EXPECT_EQ(text, e.text);
    }
}

TEST_F(RecordTest, CopyOfAShaderValueIsIndependent) {
    begin();
    open(kClauseCf);
    emit("export_done_e", {pixel(0), reg('r', 0)});
    close();
    Sp2Cell* s = sp2_finish_shader(ctx);
    Sp2Cell* copy = sp2_generate_shader(s, ctx);
    ASSERT_NE(sp2_shader_of(s), sp2_shader_of(copy));
    // Writing through the copy would show up in the original if the two shared their program
    // words.
    sp2_shader_of(copy)->program_words[0] = 0xDEAD;
    EXPECT_NE(sp2_shader_of(s)->program_words[0], 0xDEADu);
    EXPECT_EQ(sp2_shader_of(copy)->register_writes, sp2_shader_of(s)->register_writes);
}

TEST_F(RecordTest, ListingPadAddsAtLeastOneSpace) {
    sp2_listing_printf(ctx, "%s", std::string(25, 'a').c_str());
    sp2_listing_pad(20, ctx);
    sp2_listing_printf(ctx, "b\nc");
    sp2_listing_pad(4, ctx);
    // The 25 letters already pass column 20, so the pad falls back to a single space. Columns
    // restart after a newline: "c" ends at column 1 and needs three spaces to reach 4.
    EXPECT_EQ(listing(), std::string(25, 'a') + " b\nc   ");
}

// Register programming -------------------------------------------------------------------

class MappingTest : public RecordTest {};

// Returns each value written to the register, in order, and an empty vector when there is none.
// Comparing with a one-element vector therefore also proves that the register was written just
// once.
std::vector<uint32_t> find(const Sp2ShaderRecord& r, uint32_t reg) {
    std::vector<uint32_t> values;
    for (size_t i = 0; i + 1 < r.register_writes.size(); i += 2)
        if (r.register_writes[i] == reg) values.push_back(r.register_writes[i + 1]);
    return values;
}

TEST_F(MappingTest, DX9ConstantsAndSqConfig) {
    Sp2ShaderRecord r;
    r.dx9_constant_count = 8;
    r.dx9_constant_values = {0, 0, 0, 0, 0x3F800000, 0x40000000, 0x40400000, 0x40800000};
    r.dx9_constant_written = {0, 0, 0, 0, 1, 1, 1, 1};
    r.color_export_count = 1;
    sp2_map_shader_type(&r, ctx, 0);
    // This is the 8 seen for the pixel shader without constants, plus 4 for the use of DX9
    // constants.
    EXPECT_EQ(find(r, 0x2300), std::vector<uint32_t>{12});
    // Pixel constants start at 0xC000 with one register per component. Nothing in c0 was written,
    // so it is skipped, and c1 starts at 0xC004.
    EXPECT_TRUE(find(r, 0xC000).empty());
    EXPECT_EQ(find(r, 0xC004), std::vector<uint32_t>{0x3F800000});
    EXPECT_EQ(find(r, 0xC007), std::vector<uint32_t>{0x40800000});
    Sp2ShaderRecord v;
    v.dx9_constant_count = 8;
    v.dx9_constant_values = {0, 0, 0, 0, 0, 5, 0, 0};
    v.dx9_constant_written = {0, 0, 0, 0, 0, 1, 0, 0};
    v.position_exported = 1;
    v.param_export_count = 1;
    sp2_map_shader_type(&v, ctx, 1);
    // Only c1.y was set, yet c1.x is written too, as zero: a constant goes out whole once one of
    // its components is written. Vertex constants start at 0xC400, so c1.y is 0xC405.
    EXPECT_EQ(find(v, 0xC404), std::vector<uint32_t>{0});
    EXPECT_EQ(find(v, 0xC405), std::vector<uint32_t>{5});
    EXPECT_EQ(find(v, 0xA1B3), std::vector<uint32_t>{1});
}

TEST_F(MappingTest, LoopBoolGroupAndComputeRegisters) {
    chip("SOL3");
    Sp2ShaderRecord gs;
    gs.loop_constant_declared[2] = 1;
    gs.loop_constant_value[2] = 0x0100000A;
    sp2_map_shader_type(&gs, ctx, 2);
    EXPECT_EQ(find(gs, 0xF8C2), std::vector<uint32_t>{0x0100000A});
    EXPECT_TRUE(find(gs, 0xA235).empty()); // no CF_OFFSET on the second generation
    Sp2ShaderRecord ps;
    ps.bool_constant_declared[0] = 1;
    ps.bool_constant_value[0] = 1;
    ps.bool_constant_declared[5] = 1;
    sp2_map_shader_type(&ps, ctx, 0);
    // Booleans share one word with a bit for each index. Numbers 0 and 5 are declared but only 0
    // is true, so bit 0 is set and bit 5 stays clear.
    EXPECT_EQ(find(ps, 0xF8E0), std::vector<uint32_t>{1});
    Sp2ShaderRecord es;
    es.group_size = 100;
    es.compute_mode = 2;
    sp2_map_shader_type(&es, ctx, 3);
    EXPECT_EQ(find(es, 0xA1B2), std::vector<uint32_t>{1u << 24});
    EXPECT_EQ(find(es, 0xA290), std::vector<uint32_t>{0xC003});
    EXPECT_EQ(find(es, 0x2363), std::vector<uint32_t>{0});
}

TEST_F(MappingTest, MappingFailures) {
    const struct {
        const char* chip;
        int kind;
        const char* text;
    } cases[] = {
        // clang-format off
        {"TAM0", 0, "*E,VSPARM: VS has to export position\n"},
        {"TAM0", 1, "*E,SHTYPE: this shader has been already mapped to a different type\n"},
        {"PIK2", 2, "*E,PREFVC: prefer_scalar mode not supported on current ASIC (PIK2)\n"},
        {"TAM0", 3, "*E,EXTYPE: non-PS shaders don't support Z/color exports\n"},
        {"TAM0", 4, "*E,FSRING: no scratch ring available in FS\n"},
        {"TAM0", 5, "*E,RINGEG: only GS can set vertex sizes\n"},
        {"TAM0", 6, "*E,INT036: internal error\n"},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        chip(c.chip);
        // Set after the chip is chosen and again for each case, because case 2 clears it to
        // provoke its own diagnostic.
        ctx->settings.preferVector = 1;
        // A fresh record is needed each time, since a record remembers the type it was mapped to.
        Sp2ShaderRecord r;
        const std::string text = failure([&] {
            switch (c.kind) {
                case 0:
                    r.param_export_count = 1;
                    sp2_map_shader_type(&r, ctx, 1);
                    break;
                case 1:
                    r.color_export_count = 1;
                    sp2_map_shader_type(&r, ctx, 0);
                    sp2_map_shader_type(&r, ctx, 0); // the same type again changes nothing
                    sp2_map_shader_type(&r, ctx, 1);
                    break;
                case 2:
                    ctx->settings.preferVector = 0;
                    sp2_map_shader_type_pikx(&r, ctx, 0);
                    break;
                case 3:
                    r.pixelz_z_exported = 1;
                    sp2_map_shader_type(&r, ctx, 2);
                    break;
                case 4:
                    r.scratch_itemsize = 4;
                    sp2_map_shader_type(&r, ctx, 8);
                    break;
                case 5:
                    r.vertex_size[1] = 4;
                    sp2_map_shader_type(&r, ctx, 0);
                    break;
                // The other tests map types 0, 1, 2, 3 and 8; number 5 is not one the mapping
                // accepts.
                case 6: sp2_map_shader_type(&r, ctx, 5); break;
            }
        });
        EXPECT_EQ(text, c.text);
    }
}

TEST_F(MappingTest, PikxFormUsesItsOwnRegisters) {
    chip("PIK2");
    Sp2ShaderRecord r;
    r.color_export_count = 2;
    r.gpr_count = 3;
    r.loop_constant_declared[1] = 1;
    r.loop_constant_value[1] = 9;
    sp2_map_shader_type_pikx(&r, ctx, 0);
    // This form starts at 0x2301 and has its own layout: 0xA211 takes the register count 3, 0xA213
    // the export count shifted left by one (2 << 1 = 4), and loop constant 1 goes to 0xE881. The
    // final 0 for 0xA08F appears because a hand-filled record has no colour components marked.
    const std::vector<uint32_t> expect = {0x2301, 0, 0x2363, 0, 0xA210, 0, 0xA211, 3,
                                          0xA213, 4, 0xE881, 9, 0xA203, 0, 0xA08F, 0};
    EXPECT_EQ(r.register_writes, expect);
    // The count is in pairs, half the length of the vector.
    EXPECT_EQ(r.register_write_count, 8u);
}

} // namespace
} // namespace sp2shadertest
