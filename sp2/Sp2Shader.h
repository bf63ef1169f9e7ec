// Shader generation of the sp2 language: the clause store, the shader under
// construction and its frozen record, the listing buffer, the instruction
// encoders and printers, and the packer / reverse-tool entries.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sc/codec/IsaFieldCodec.h"
#include "sp2/Sp2Interp.h"

namespace tevcl::sp2 {

// Clause kinds; the program layout places them in this order.
enum Sp2ClauseKind : int { kClauseNone = 0, kClauseCf = 1, kClauseAlu = 2, kClauseFetch = 3 };

// Everything the packer, PRINT and the shader-type mapping need about one shader.
// The record owns its arrays (plain vectors: a copy of the record is a deep copy).
struct Sp2ShaderRecord {
    int32_t type = -1;
    int32_t asic_index = 0;
    const char* asic_name = nullptr;
    uint32_t program_length = 0;
    uint32_t end_cf = 0;
    uint32_t end_alu = 0;
    uint32_t gpr_count = 0;
    uint32_t temp_count = 0;
    uint32_t global_count = 0;
    uint32_t stack_size = 0;
    uint32_t param_export_count = 0;
    uint32_t position_exported = 0;
    uint32_t color_export_count = 0;
    uint32_t pixelz_x_exported = 0;
    uint32_t pixelz_y_exported = 0;
    uint32_t kill_used = 0;
    std::array<uint32_t, 8> output_mask{};
    uint32_t gs_emit_used = 0;
    uint32_t pixelz_w_exported = 0;
    uint32_t pixelz_z_exported = 0;
    std::array<uint8_t, 256> input_used{};
    std::array<uint8_t, 256 * 32> sampler_used{}; // [input * 32 + sampler]
    std::array<uint8_t, 16> constant_buffer_used{};
    uint32_t scratch_extent = 0;
    uint32_t scratch_itemsize = 0;
    uint32_t reduction_extent = 0;
    uint32_t ring_itemsize = 0;
    std::array<uint32_t, 4> vertex_size{};
    uint32_t memory_extent = 0;
    std::array<uint8_t, 32> loop_constant_used{};
    std::array<uint8_t, 32> bool_constant_used{};
    uint32_t group_size = 0;
    uint32_t limit_threads = 0;
    uint32_t compute_mode = 0;
    std::vector<uint32_t> program_words;
    uint32_t dx9_constant_count = 0;
    std::vector<uint32_t> dx9_constant_values;
    std::vector<uint32_t> dx9_constant_written;
    std::array<uint32_t, 16> kbuf_size{};
    std::array<std::vector<uint32_t>, 16> kbuf_words;
    std::array<uint8_t, 16> kbuf_present{};
    std::array<uint32_t, 32> loop_constant_value{};
    std::array<uint8_t, 32> loop_constant_declared{};
    std::array<uint32_t, 32> bool_constant_value{};
    std::array<uint8_t, 32> bool_constant_declared{};
    uint32_t register_write_count = 0;
    std::vector<uint32_t> register_writes; // register, value, register, value, ...
    bool mapped = false;                   // register_writes made by the mapping
};

// A reference from a CF instruction that is patched once its target is known.
struct Sp2PendingReference {
    uint32_t position; // clause index << 16 | word index of the referring instruction
    int32_t location;  // source location of the statement
};

struct Sp2LabelEntry {
    bool defined = false;
    uint32_t position = 0;
    std::vector<Sp2PendingReference> chain; // newest at the back
};

struct Sp2FixupRecord {
    uint32_t position;
    uint32_t target;
};

struct Sp2ClauseEntry {
    int32_t address = -1;
    std::vector<uint32_t> words;
    int kind = 0;
};

struct Sp2ClauseInstance {
    int kind = 0;
    int32_t clauseIndex = -1;
    Sp2Cell* value = nullptr; // CLAUSE_VALUE cell
};

// One instruction of the pending ALU bundle.
struct Sp2BundleEntry {
    int row = 0;
    int source_count = 0;
    int constant_sources = 0;
    bool is_lds = false;
    uint32_t lds_offset = 0;
    uint32_t dest = 0;
    uint32_t src[3] = {0, 0, 0};
    uint32_t literal[3] = {0, 0, 0};
    // Modifier word.
    bool clamp = false, updatePred = false, updateExec = false, last = false;
    bool hasSwizzle = false;
    int swizzle = 0; // 0..11
    int predSel = 0;
    int omod = 0;
    bool fog = false, interp = false, imm0 = false, imm1 = false;
    bool trans = false;
};

struct Sp2Bundle {
    int count = 0;
    uint32_t channelA = 0, channelB = 0;
    uint32_t maskA = 0, maskB = 0;
    Sp2BundleEntry entries[5];
};

// Clause the reverse tool must print (address in 64-bit units).
struct Sp2ClauseRef {
    uint64_t address;
    uint32_t count;
    int kind; // 5 fetch, 4 ALU
};

// The context's growable listing text.
struct Sp2Listing {
    bool made = false;
    std::string text;
    size_t capacity = 0;
    int column = 0;
};

// Shader-generation state of one context.
struct Sp2ShaderGen {
    Sp2ShaderRecord cur; // the shader under construction (type etc. live in ctx->shader)
    std::vector<uint32_t> dx9Values = std::vector<uint32_t>(1024, 0);
    std::vector<uint8_t> dx9Written = std::vector<uint8_t>(1024, 0);
    uint32_t dx9Count = 0;
    std::array<std::vector<uint32_t>, 16> kbuf; // empty: not made yet
    std::array<uint32_t, 16> kbufSize{};

    std::vector<Sp2ClauseEntry> clauses;
    uint32_t endCf = 0, endAlu = 0, programLength = 0;
    std::vector<Sp2LabelEntry> labels;
    std::vector<std::vector<Sp2PendingReference>> instanceRefs;
    std::vector<Sp2FixupRecord> fixups; // newest at the back
    std::vector<Sp2ClauseInstance> instances;
    Sp2Bundle bundle;
    std::vector<Sp2ClauseRef> clauseRefs;
    Sp2Listing listing;
    // Records of shader values; they live as long as the context.
    std::vector<std::unique_ptr<Sp2ShaderRecord>> records;
};

// The generation state of a context (made on first use) and its release, which the
// context's destruction must call.
Sp2ShaderGen& sp2_gen(Sp2Context* ctx);
void sp2_shader_release(Sp2Context* ctx);
// Marks the clause-instance values; the collector calls it with its other roots.
void sp2_shader_mark_roots(Sp2Context* ctx);

// Chip helpers.
int32_t sp2_cap(Sp2Context* ctx, int field);
bool sp2_is_pikx(Sp2Context* ctx);
const char* sp2_chip_name(Sp2Context* ctx);
const IsaFieldCodec& sp2_codec(Sp2Context* ctx);
// Writes bits that no codec field names (sp2-only word parts); value is masked to width.
inline void sp2_put_bits(uint32_t* w, int bit, int width, uint32_t value) {
    const uint32_t m = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
    *w = (*w & ~(m << bit)) | ((value & m) << bit);
}
inline uint32_t sp2_get_bits(uint32_t w, int bit, int width) {
    const uint32_t m = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
    return (w >> bit) & m;
}

// Clauses, labels, fixups, layout.
void sp2_emit_opcode(const char* name, Sp2Context* ctx, Sp2Cell* operands, Sp2Cell* modifiers);
void sp2_new_clause_slot(Sp2Context* ctx, int kind);
void sp2_clause_append_words(Sp2Context* ctx, const uint32_t* words, size_t n);
uint32_t sp2_current_position(Sp2Context* ctx);
void sp2_define_label(uint32_t label, Sp2Context* ctx);
void sp2_add_label_fixup(uint32_t label, Sp2Context* ctx, int32_t location);
void sp2_add_clause_fixup(int instance, Sp2Context* ctx, int32_t location);
void sp2_add_fixup(Sp2Context* ctx, uint32_t word);
int sp2_instantiate_clause(Sp2Context* ctx, Sp2Cell* value, int kind);
int sp2_values_equal(Sp2Context* ctx, const Sp2Cell* a, const Sp2Cell* b);
int sp2_clause_args_equal(Sp2Context* ctx, const Sp2Cell* a, const Sp2Cell* b);
void sp2_instantiate_pending(Sp2Context* ctx);
void sp2_finalize_clauses(Sp2Context* ctx);
void sp2_layout_clauses(Sp2Context* ctx);
void sp2_resolve_fixups(Sp2Context* ctx);
void sp2_check_clean_state(Sp2Context* ctx);

// Shader record.
void sp2_reset_shader_state(Sp2Context* ctx);
Sp2Cell* sp2_finish_shader(Sp2Context* ctx);
std::unique_ptr<Sp2ShaderRecord> sp2_build_shader_record(Sp2Context* ctx);
Sp2Cell* sp2_new_shader_value(Sp2Context* ctx, std::unique_ptr<Sp2ShaderRecord> record);
Sp2ShaderRecord* sp2_shader_of(const Sp2Cell* value, int element = 0);
Sp2Cell* sp2_generate_shader(Sp2Cell* value, Sp2Context* ctx);
Sp2Cell* sp2_generate_function_shader(const char* name, Sp2Context* ctx);
// Takes the record of a shader value out of the context's keeping (the caller owns it).
std::unique_ptr<Sp2ShaderRecord> sp2_detach_shader_record(Sp2Context* ctx, Sp2Cell* value);

// Listing buffer.
void sp2_listing_reserve(Sp2Context* ctx, size_t n);
void sp2_listing_append(Sp2Context* ctx, const char* text, const char* prefix, const char* indent, const char* suffix);
void sp2_listing_printf(Sp2Context* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
void sp2_listing_pad(int column, Sp2Context* ctx);
std::string sp2_listing_take(Sp2Context* ctx);

// Builtins and register programming.
void sp2_kbuf_set(uint32_t word, Sp2Context* ctx, uint32_t buffer, uint32_t value);
void sp2_map_shader_type(Sp2ShaderRecord* record, Sp2Context* ctx, int type);
void sp2_map_shader_type_pikx(Sp2ShaderRecord* record, Sp2Context* ctx, int type);
int32_t sp2_wavefront_field(Sp2Context* ctx, int32_t groupSize);

// Encoders (append to the open clause) and printers (write the listing buffer).
void sp2_enc_cf(Sp2Context* ctx, int row, const char* postmods, Sp2Cell* operands, Sp2Cell* modifiers);
void sp2_enc_fetch(Sp2Context* ctx, int row, const char* postmods, Sp2Cell* operands, Sp2Cell* modifiers);
void sp2_enc_alu(Sp2Context* ctx, int row, const char* postmods, Sp2Cell* operands, Sp2Cell* modifiers);
void sp2_form_bundle(Sp2Context* ctx);
void sp2_print_cf_instruction(Sp2Context* ctx, const uint32_t* words, uint32_t byteAddress, int flags);
void sp2_print_fetch_clause(Sp2Context* ctx, const uint32_t* words, uint32_t byteAddress, int flags);
size_t sp2_print_alu_clause(Sp2Context* ctx, const uint32_t* words, size_t available, uint32_t byteAddress, int flags);
void sp2_print_literal(Sp2Context* ctx, uint32_t word);
void sp2dis_add_clause_ref(Sp2Context* ctx, uint64_t address, uint32_t count, int kind);

} // namespace tevcl::sp2
