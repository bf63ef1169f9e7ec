// Fetch statements as exact words, their diagnostics, and the fetch printer.
#include "shader_test_util.h"

namespace sp2shadertest {
namespace {

// Drives fetch statements through the emitter and the printer, checking exact words, the
// diagnostic a bad statement raises, and the text printed from words. Tests that emit first call
// begin() and open(kClauseFetch), build operands as cells, and close() afterwards; the words then
// sit in clause 0. The last test bypasses the emitter and sets fields in a zeroed array, so it can
// reach field values that no statement here produces.
class FetchTest : public ShaderTest {};

// The printer test shows this value coming back as FMT_32_32_32_32_FLOAT. In an encoded fetch it
// starts at bit 22 of the second word: 35 << 22 is 0x08C00000.
constexpr int32_t kFmt32x4Float = 35;

TEST_F(FetchTest, VertexFetchWords) {
    begin();
    open(kClauseFetch);
    emit("vfetch", {reg('r', 1), reg('r', 0, "x")},
         {mod("buffer", num(3)), mod("count", num(16)), mod("format", format(kFmt32x4Float))});
    emit("vfetch_c", {reg('r', 1), reg('r', 0, "x")}, {mod("buffer", num(3)), mod("count", num(16))});
    close();
    // Each statement takes four words. In the first, the count is stored less one, so 16 gives 15
    // << 26 = 0x3C000000, and buffer 3 gives 3 << 8 = 0x300. In the second, 0xD1000 holds the x,
    // y, z, w destination selectors and the low 1 is r1. The two statements differ only there:
    // vfetch carries the format, while vfetch_c sets bit 21 instead.
    const std::vector<uint32_t> expect = {0x3C000300, 0x08CD1001, 0, 0, 0x3C000300, 0x002D1001, 0, 0};
    EXPECT_EQ(words(), expect);
    EXPECT_EQ(cur().input_used[3], 2);
    // The count is the highest register index used plus one, here r1.
    EXPECT_EQ(cur().gpr_count, 2u);
}

TEST_F(FetchTest, MemoryReadAndTextureWordsOnSol) {
    chip("SOL1");
    begin();
    open(kClauseFetch);
    emit("read_mem", {reg('r', 2), num(16)}, {mod("elemsize", num(2))});
    emit("sample", {reg('r', 0), reg('r', 1)}, {mod("sampler", num(2)), mod("resource", num(5))});
    close();
    // The last four words are the sample: resource 5 is 5 << 8 and source r1 is 1 << 16 in its
    // first word, and sampler 2 is 2 << 15 = 0x10000 in its third, next to the source selectors
    // 0x68800000. In the read_mem words, address 16 is the 0x10 at the bottom of 0xFFF80010.
    const std::vector<uint32_t> expect = {0x00002A22, 0x078D1002, 0xFFF80010, 0, 0x00010510, 0x000D1000, 0x68810000, 0};
    EXPECT_EQ(words(), expect);
}

TEST_F(FetchTest, DiagnosticsNameTheFault) {
    struct Case {
        const char* chip;
        int kind;
        const char* text;
    };
    const Case cases[] = {
        // clang-format off
        {"TAM0", 0, "*E,VTXFMT: since 'c' post-mod was specified, 'format' is not legal\n"},
        {"TAM0", 1, "*E,VFETCH: vertex fetch index must be sourced from .x, .y, .z or .w\n"},
        {"TAM0", 2, "*E,ASICNF: selected ASIC (TAM0) does not support memory read ops (use SMX read)\n"},
        {"SOL1", 3, "*E,MRMODS: 'elemsize' has to be 1, 2 or 4\n"},
        {"SOL1", 4, "*E,DSWDST: data share write index has to be divisible by 4\n"},
        {"SOL1", 5, "*E,OPMODS: mod 'stride' is required for data share write opcodes\n"},
        {"SOL1", 6, "*E,DSMODS: 'waterfall' and 'broadcast' cannot be used simultaneously in a data share read\n"},
        {"SOL1", 7, "*E,CMPSEL: component mask (_) not allowed\n"},
        {"SOL1", 8, "*E,OPMODS: mod 'sampler' is required for texture opcodes\n"},
        {"TAM0", 9, "*E,VFETCH: semantic ID 300 out of range (accepted 0..255)\n"},
        {"TAM0", 10, "*E,VTXFMT: component format 2 is not supported by fetch instructions\n"},
        {"TAM0", 11, "*E,OPMODS: mod 'count' is required for fetch opcodes\n"},
        // clang-format on
    };
    // The state is reset for each case because the previous statement was cut short by a thrown
    // diagnostic. failure() gives an empty text when nothing is thrown, so a statement accepted by
    // mistake fails the comparison.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        chip(c.chip);
        begin();
        open(kClauseFetch);
        const std::string text = failure([&] {
            switch (c.kind) {
                case 0:
                    emit("vfetch_c", {reg('r', 1), reg('r', 0, "x")}, {mod("format", format(kFmt32x4Float))});
                    break;
                // With no selector text the register keeps all four components; the index has to
                // name a single one, as "x" does in the other cases.
                case 1:
                    emit("vfetch", {reg('r', 1), reg('r', 0)},
                         {mod("buffer", num(0)), mod("count", num(1)), mod("format", format(1))});
                    break;
                case 2: emit("read_mem", {reg('r', 2), num(16)}); break;
                case 3: emit("read_mem", {reg('r', 2), num(16)}, {mod("elemsize", num(3))}); break;
                // A stride is supplied so that only the index 6 can be at fault; the next case
                // uses the valid index 8 and leaves the stride out.
                case 4: emit("ds_local_write", {num(6), reg('r', 1)}, {mod("stride", num(16))}); break;
                case 5: emit("ds_local_write", {num(8), reg('r', 1)}); break;
                case 6:
                    emit("ds_local_read", {reg('r', 2), reg('r', 1, "xy")}, {mod("waterfall"), mod("broadcast")});
                    break;
                case 7:
                    emit("sample", {reg('r', 0), reg('r', 1, "xy_w")},
                         {mod("sampler", num(2)), mod("resource", num(5))});
                    break;
                case 8: emit("sample", {reg('r', 0), reg('r', 1)}, {mod("resource", num(5))}); break;
                case 9:
                    emit("semfetch", {reg('s', 300), reg('r', 0, "x")},
                         {mod("buffer", num(0)), mod("count", num(1)), mod("format", format(1))});
                    break;
                // The cell holds 65538, and the 2 in the message matches its low sixteen bits.
                case 10:
                    emit("vfetch", {reg('r', 1), reg('r', 0, "x")},
                         {mod("buffer", num(0)), mod("count", num(1)), mod("format", format(1 << 16 | 2))});
                    break;
                case 11:
                    emit("vfetch", {reg('r', 1), reg('r', 0, "x")}, {mod("buffer", num(0)), mod("format", format(1))});
                    break;
            }
        });
        EXPECT_EQ(text, c.text);
        close();
    }
}

TEST_F(FetchTest, PrinterShowsStatementsBack) {
    chip("SOL1");
    begin();
    open(kClauseFetch);
    emit("vfetch", {reg('r', 1), reg('r', 0, "y")},
         {mod("buffer", num(3)), mod("count", num(16)), mod("offset", num(8)), mod("format", format(kFmt32x4Float))});
    emit("read_mem", {reg('r', 2), num(16)}, {mod("elemsize", num(2)), mod("cached")});
    emit("sample_w", {reg('r', 0, "xyz_"), reg('r', 1)},
         {mod("sampler", num(2)), mod("resource", num(5)), mod("xnorm")});
    emit("ds_local_read", {reg('r', 3, "xy"), reg('r', 1, "zw")}, {mod("offset", num(4)), mod("dword")});
    close();
    const std::vector<uint32_t> w = words();
    // The pointer advances by words but the address argument is in bytes, so the four statements
    // are printed at 0, 16, 32 and 48.
    for (size_t i = 0; i < w.size(); i += 4) sp2_print_fetch_clause(ctx, w.data() + i, static_cast<uint32_t>(4 * i), 2);
    // Modifiers come back in the printer's own order, with offset ahead of count although count
    // was given first. Destination components left out of "xy" print as underscores.
    EXPECT_EQ(listing(),
              "  vfetch r1.xyzw, r0.y buffer:3 offset:8 count:16 format:[FMT_32_32_32_32_FLOAT]\n"
              "  read_mem r2.xyzw, 16 elemsize:2 cached\n"
              "  sample_w r0.xyz_, r1.xyzw sampler:2 resource:5 xnorm\n"
              "  ds_local_read r3.xy__, r1.zw offset:4 dword\n");
}

TEST_F(FetchTest, PrinterNamesUnknownFormatFields) {
    uint32_t w[4] = {0, 0, 0, 0};
    const tevcl::IsaFieldCodec& k = sp2_codec(ctx);
    k.Set(tevcl::IsaField::VTX_DATA_FORMAT, w, 63);
    k.Set(tevcl::IsaField::VTX_NUM_FORMAT_ALL, w, 3);
    k.Set(tevcl::IsaField::VTX_ENDIAN_SWAP, w, 3);
    sp2_print_fetch_clause(ctx, w, 0, 2);
    // Zero bits print as r0, selector x and count 1, since the count is stored less one. Data
    // format 63 has a name, while the number format and endian values fall back to an UNK text
    // with the raw number.
    EXPECT_EQ(listing(), "  vfetch r0.xxxx, r0.x buffer:0 count:1 format:[FMT_PASS, NUM_UNK_3, ENDIAN_UNK_3]\n");
}

} // namespace
} // namespace sp2shadertest
