// The shader under construction, its frozen record, shader values and the listing buffer.
#include <cstdio>
#include <cstring>

#include "sp2/Sp2ChipTables.h"
#include "sp2/Sp2Shader.h"

namespace tevcl::sp2 {

// Builds one shader at a time from the clauses collected while sp2 code runs, freezes it into a
// record behind a SHADER cell, and also keeps the growing listing text. The order is fixed: this
// reset, then the body that fills the generation state, then sp2_finish_shader, which places the
// clauses and copies everything into the record. The generation state owns the records and cells
// hold only raw pointers to them. Setting ctx->generation here makes sp2_generate_shader refuse a
// nested run until sp2_finish_shader clears it.
void sp2_reset_shader_state(Sp2Context* ctx) {
    sp2_check_clean_state(ctx);
    Sp2ShaderGen& g = sp2_gen(ctx);
    std::fill(g.dx9Values.begin(), g.dx9Values.end(), 0u);
    std::fill(g.dx9Written.begin(), g.dx9Written.end(), uint8_t{0});
    g.dx9Count = 0;
    for (auto& b : g.kbuf) std::vector<uint32_t>().swap(b);
    g.kbufSize.fill(0);
    ctx->clauseIndex = 0;
    ctx->clauseKind = kClauseNone;
    g.clauses.clear();
    g.cur = Sp2ShaderRecord();
    ctx->shader = Sp2ShaderState();
    ctx->shader.type = -1;
    g.endCf = g.endAlu = g.programLength = 0;
    g.instances.clear();
    g.instanceRefs.clear();
    ctx->generation = true;
}

// The steps depend on each other: pending clauses are instantiated while generation is still set,
// and fixups are resolved before the record is built, because sp2_build_shader_record copies the
// clause words and later patches would not reach the copy.
Sp2Cell* sp2_finish_shader(Sp2Context* ctx) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    sp2_instantiate_pending(ctx);
    ctx->generation = false;
    // A group without its closing '_l' would be lost or merged into a later shader.
    if (g.bundle.count != 0) sp2_error(ctx, "BUNDLE", "ALU bundle not closed (missing '_l') at the end of the shader");
    sp2_finalize_clauses(ctx);
    sp2_layout_clauses(ctx);
    sp2_resolve_fixups(ctx);
    return sp2_new_shader_value(ctx, sp2_build_shader_record(ctx));
}

std::unique_ptr<Sp2ShaderRecord> sp2_build_shader_record(Sp2Context* ctx) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    // Zero-filled, so any gap the layout leaves between clauses reads as zero words.
    std::vector<uint32_t> words(g.programLength, 0u);
    for (const Sp2ClauseEntry& c : g.clauses) {
        // A negative address means the clause was given no place in the program.
        if (c.address < 0) continue;
        const size_t at = static_cast<size_t>(c.address);
        // Checked before the copy, which would otherwise write past the image: a 3-word clause at
        // 6 in an 8-word program ends at 9 and is refused.
        if (at + c.words.size() > words.size()) sp2_error(ctx, "INT031", "internal error");
        std::copy(c.words.begin(), c.words.end(), words.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // Starts as a deep copy of the shader under construction; the fields tracked elsewhere, in
    // ctx->shader, the settings and the generation state, are then written over it.
    auto rec = std::make_unique<Sp2ShaderRecord>(g.cur);
    rec->group_size = static_cast<uint32_t>(ctx->shader.groupSize);
    rec->limit_threads = static_cast<uint32_t>(ctx->shader.limitThreads);
    rec->compute_mode = static_cast<uint32_t>(ctx->shader.computeMode);
    rec->type = -1;
    rec->asic_index = ctx->settings.asic;
    rec->asic_name = sp2_chip_name(ctx);
    rec->program_length = g.programLength;
    rec->end_cf = g.endCf;
    rec->end_alu = g.endAlu;
    rec->program_words = std::move(words);
    // Register writes belong to the type mapping at the end, so the record enters it with none and
    // unmapped.
    rec->register_writes.clear();
    rec->register_write_count = 0;
    rec->mapped = false;
    if (g.dx9Count != 0) {
        // Rounds up to whole groups of four: 5 becomes 8 and 8 stays 8. The arrays hold 1024
        // entries, itself a multiple of four, so rounding a count within them never passes their
        // end.
        const uint32_t n = (g.dx9Count + 3) & ~3u;
        rec->dx9_constant_count = n;
        rec->dx9_constant_values.assign(g.dx9Values.begin(), g.dx9Values.begin() + n);
        rec->dx9_constant_written.assign(g.dx9Written.begin(), g.dx9Written.begin() + n);
    } else {
        rec->dx9_constant_count = 0;
        rec->dx9_constant_values.clear();
        rec->dx9_constant_written.clear();
    }
    for (int b = 0; b < 16; ++b) {
        if (g.kbuf[b].empty()) {
            rec->kbuf_present[b] = 0;
            rec->kbuf_size[b] = 0;
            rec->kbuf_words[b].clear();
            continue;
        }
        rec->kbuf_present[b] = 1;
        rec->kbuf_size[b] = g.kbufSize[b];
        // Only the first kbufSize words are taken, so that size must not exceed the buffer's
        // length.
        rec->kbuf_words[b].assign(g.kbuf[b].begin(), g.kbuf[b].begin() + g.kbufSize[b]);
    }
    int32_t type = ctx->shader.type;
    // With no declared type, the outputs decide and the first match wins: a shader exporting both
    // a colour and a position becomes type 0. With none of these outputs the type stays -1 and no
    // mapping runs.
    if (type == -1) {
        if (g.cur.pixelz_x_exported || g.cur.pixelz_y_exported || g.cur.pixelz_z_exported || g.cur.pixelz_w_exported ||
            g.cur.color_export_count)
            type = 0;
        else if (g.cur.position_exported || g.cur.param_export_count)
            type = 1;
        else if (g.cur.gs_emit_used)
            type = 2;
        ctx->shader.type = type;
    }
    if (type != -1) {
        if (sp2_is_pikx(ctx))
            sp2_map_shader_type_pikx(rec.get(), ctx, type);
        else
            sp2_map_shader_type(rec.get(), ctx, type);
    }
    return rec;
}

Sp2Cell* sp2_new_shader_value(Sp2Context* ctx, std::unique_ptr<Sp2ShaderRecord> record) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    Sp2Cell* cell = sp2_new_cell(ctx, Sp2CellType::SHADER, 1);
    cell->location = ctx->currentLocation;
    // The address is taken before the move. Moving the unique_ptr, or growing the records vector
    // later, leaves the record itself in place, so the cell's pointer stays valid.
    cell->slots[0].w0 = reinterpret_cast<uintptr_t>(record.get());
    g.records.push_back(std::move(record));
    return cell;
}

// Returns null for a null value, another tag or an element out of range, so callers must test the
// result.
Sp2ShaderRecord* sp2_shader_of(const Sp2Cell* value, int element) {
    if (!value || value->tag != Sp2CellType::SHADER || element < 0 || element >= value->count) return nullptr;
    return reinterpret_cast<Sp2ShaderRecord*>(value->slots[element].w0);
}

std::unique_ptr<Sp2ShaderRecord> sp2_detach_shader_record(Sp2Context* ctx, Sp2Cell* value) {
    Sp2ShaderRecord* rec = sp2_shader_of(value);
    if (!rec) return nullptr;
    Sp2ShaderGen& g = sp2_gen(ctx);
    // The owner is found by comparing pointers. If no entry matches, the caller gets a plain copy
    // and the value is left as it was.
    for (auto& owned : g.records) {
        if (owned.get() == rec) {
            std::unique_ptr<Sp2ShaderRecord> out = std::move(owned);
            // The cell keeps a pointer to a copy so that later reads stay valid.
            owned = std::make_unique<Sp2ShaderRecord>(*out);
            value->slots[0].w0 = reinterpret_cast<uintptr_t>(owned.get());
            return out;
        }
    }
    return std::make_unique<Sp2ShaderRecord>(*rec);
}

Sp2Cell* sp2_generate_shader(Sp2Cell* value, Sp2Context* ctx) {
    if (value && value->tag == Sp2CellType::SHADER) {
        Sp2ShaderRecord* rec = sp2_shader_of(value);
        if (!rec) sp2_error(ctx, "BADTYP", "shaders can be generated from clauses or closures");
        // A shader value is not generated again; the result is a new cell with its own copy of the
        // record.
        return sp2_new_shader_value(ctx, std::make_unique<Sp2ShaderRecord>(*rec));
    }
    if (!value || (value->tag != Sp2CellType::CLAUSE_VALUE && value->tag != Sp2CellType::CLOSURE))
        sp2_error(ctx, "BADTYP", "shaders can be generated from clauses or closures");
    // A second reset would wipe the clauses and constants of the shader still being built.
    if (ctx->generation || ctx->clauseKind != kClauseNone)
        sp2_error(ctx, "SHADER", "shaders cannot be generated while another shader is being generated");
    Sp2RootScope scope(ctx);
    // Rooted before the call, since running the body can allocate cells while value is still in
    // use.
    sp2_gc_push(ctx, value);
    sp2_reset_shader_state(ctx);
    sp2_call_function(ctx, value, 0, nullptr);
    Sp2Cell* shader = sp2_finish_shader(ctx);
    sp2_gc_push(ctx, shader);
    sp2_gc_tick(ctx);
    return shader;
}

Sp2Cell* sp2_generate_function_shader(const char* name, Sp2Context* ctx) {
    Sp2RootScope scope(ctx);
    sp2_reset_shader_state(ctx);
    Sp2FunctionEntry* fn = sp2_find_function(ctx, name);
    ctx->currentLocation = -1;
    // sp2_find_function adds an entry for an unknown name, so the missing body is what reveals an
    // undefined function.
    if (!fn || !fn->body) sp2_error(ctx, "UNDEFF", "undefined function reference '%s'", name);
    sp2_exec_statement(ctx, fn->body);
    Sp2Cell* shader = sp2_finish_shader(ctx);
    sp2_gc_push(ctx, shader);
    sp2_gc_tick(ctx);
    return shader;
}

// Clauses the CF printer met, for the program listing that prints them afterwards.
void sp2dis_add_clause_ref(Sp2Context* ctx, uint64_t address, uint32_t count, int kind) {
    auto& refs = sp2_gen(ctx).clauseRefs;
    // Address, count and kind must all match for a duplicate; the first occurrence keeps its place
    // in the list.
    for (const Sp2ClauseRef& r : refs)
        if (r.address == address && r.count == count && r.kind == kind) return;
    refs.push_back({address, count, kind});
}

// Listing buffer -------------------------------------------------------------------------

void sp2_listing_reserve(Sp2Context* ctx, size_t n) {
    Sp2Listing& l = sp2_gen(ctx).listing;
    // Must come before the doubling loop: a fresh listing has capacity 0, which doubling would
    // never raise.
    if (!l.made) {
        l.made = true;
        l.capacity = 4096;
        l.text.reserve(l.capacity);
        l.column = 0;
    }
    while (l.text.size() + n >= l.capacity) l.capacity *= 2;
    l.text.reserve(l.capacity);
}

void sp2_listing_append(Sp2Context* ctx, const char* text, const char* prefix, const char* indent, const char* suffix) {
    Sp2Listing& l = sp2_gen(ctx).listing;
    std::string out = prefix ? prefix : "";
    // The indent follows every newline, including a trailing one, while prefix and suffix appear
    // once: "a\nb" with indent "--" gives "a\n--b".
    for (const char* p = text ? text : ""; *p; ++p) {
        out.push_back(*p);
        if (*p == '\n' && indent) out += indent;
    }
    if (suffix) out += suffix;
    sp2_listing_reserve(ctx, out.size() + 1);
    l.text += out;
}

void sp2_listing_printf(Sp2Context* ctx, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list copy;
    // The measuring pass consumes its argument list, so it works on a copy and the original is
    // kept for the real formatting.
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) {
        va_end(ap);
        sp2_listing_reserve(ctx, 1);
        return;
    }
    // One extra byte takes the terminator that vsnprintf writes; the resize below drops it again.
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(buf.data(), buf.size(), format, ap);
    va_end(ap);
    buf.resize(static_cast<size_t>(n));
    sp2_listing_reserve(ctx, buf.size() + 1);
    Sp2Listing& l = sp2_gen(ctx).listing;
    l.text += buf;
    for (char c : buf) l.column = c == '\n' ? 0 : l.column + 1;
}

void sp2_listing_pad(int column, Sp2Context* ctx) {
    Sp2Listing& l = sp2_gen(ctx).listing;
    // At least one space is written even when the column is already passed: padding to 10 from 12
    // adds one space and ends at 13.
    int k = column - l.column;
    if (k < 1) k = 1;
    sp2_listing_reserve(ctx, static_cast<size_t>(k) + 1);
    l.text.append(static_cast<size_t>(k), ' ');
    l.column += k;
}

std::string sp2_listing_take(Sp2Context* ctx) {
    Sp2Listing& l = sp2_gen(ctx).listing;
    std::string out = std::move(l.text);
    // A fresh listing also clears the made flag and the column, so the next reserve starts over.
    l = Sp2Listing();
    return out;
}

} // namespace tevcl::sp2
