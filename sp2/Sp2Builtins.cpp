// Builtins that fill the shader under construction, the shader builtins, and the
// shader-type mapping into hardware register writes.
#include "sp2/Sp2Builtins.h"

#include "sp2/Sp2ChipTables.h"
#include "sp2/Sp2Shader.h"

namespace tevcl::sp2 {

namespace {

// Turns script calls into state of the shader being built, and a generated shader into a list of
// register and value pairs. Handlers are looked up by name in kHandlers, check their arguments and
// write to the generator that sp2_gen returns; the setters answer with an INT cell of 0, while
// shader and the set_* handlers answer with the shader value. The set_* handlers generate a shader
// and map it at once, choosing the mapping by chip family. A mapping collects its pairs in a local
// RegList and hands them to the record as its last step, so an error on the way leaves the record
// unmapped. The checks throughout count on sp2_error not returning.
int32_t word0(Sp2Context* ctx, Sp2Cell** args, int n, int i) {
    if (i >= n || !args[i] || args[i]->count < 1) sp2_error(ctx, "FUNARG", "argument %d has to be numeric", i);
    return args[i]->ival(0);
}

// Walks the components of a register argument for const() and kbuf().
template <class Store>
void storeConstants(Sp2Context* ctx, Sp2Cell* regs, Sp2Cell* values, uint32_t wantClass, const char* classMessage,
                    Store store) {
    // The null test has to come first, because callers pass null for an argument the script left
    // out.
    if (!regs || regs->tag != Sp2CellType::REGISTER) sp2_error(ctx, "FUNARG", "argument %d has to be a register", 0);
    int next = 0;
    // A missing values argument counts as zero values, so it fails below only if some component
    // really needs one.
    const int available = values ? values->count : 0;
    for (int e = 0; e < regs->count; ++e) {
        for (int c = 0; c < 4; ++c) {
            const uint32_t w = regs->reg(e, c);
            // A starred component is skipped before any check and takes no value. For c2 with the
            // components x, *, z, * the loop uses two values and stores words 8 and 10.
            if (regSel(w) == kSelStar) continue;
            if (regClass(w) != wantClass) sp2_error(ctx, "CONSTS", "%s", classMessage);
            if (regSel(w) > 3) sp2_error(ctx, "CONSTS", "only .xyzw components are allowed");
            if (regRel(w) != 0) sp2_error(ctx, "CONSTS", "addressing modes can't be used here");
            if (w & (kRegNeg | kRegAbs)) sp2_error(ctx, "CONSTS", "negative and absolute value can't be used here");
            // The sign and absolute bits and the relative mode were rejected above, so the masked
            // index is all that is left to check. The limit of 255 keeps the word number below
            // 1024.
            const uint32_t index = w & kRegIndexMask;
            if (index > 255)
                sp2_error(ctx, "CONSTS", "constant index out of range (%d, accepted 0..255)", static_cast<int>(index));
            // Too few values is an error, but surplus values are ignored. Components before the
            // failing one have been stored by then.
            if (next >= available) sp2_error(ctx, "CONSTS", "not enough constant values supplied");
            // The slot's raw bits are taken without conversion, so a float arrives as its bit
            // pattern and an integer as its own value.
            const uint32_t value = static_cast<uint32_t>(values->slots[next++].w0);
            store(4 * index + regSel(w), value);
        }
    }
}

// Passes register class 3 and a store that keeps a written flag beside each word, so that the
// mapping can tell a constant set to zero from one never set.
Sp2Cell* builtinConst(Sp2Context* ctx, Sp2Cell** args, int n) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    storeConstants(ctx, n > 0 ? args[0] : nullptr, n > 1 ? args[1] : nullptr, 3,
                   "only constant buffer (c0..c255) constants can be set", [&](uint32_t word, uint32_t value) {
                       g.dx9Values[word] = value;
                       g.dx9Written[word] = 1;
                       // The count is one past the highest word written, whatever the order of the
                       // calls. Setting only c1.y (word 5) gives 6, and the mapping pads the rest
                       // of that register.
                       if (g.dx9Count < word + 1) g.dx9Count = word + 1;
                   });
    return sp2_new_int(ctx, 0);
}

// Works like builtinConst but for register class 4, with the buffer number as an extra first
// argument. Casting that number to unsigned makes a negative one fail the same upper-bound test.
Sp2Cell* builtinKbuf(Sp2Context* ctx, Sp2Cell** args, int n) {
    const uint32_t buffer = static_cast<uint32_t>(word0(ctx, args, n, 0));
    if (buffer > 15) sp2_error(ctx, "KBUFSZ", "only 16 constant buffers are supported");
    storeConstants(ctx, n > 1 ? args[1] : nullptr, n > 2 ? args[2] : nullptr, 4,
                   "only constant cache (k0..k255) elements can be set",
                   [&](uint32_t word, uint32_t value) { sp2_kbuf_set(word, ctx, buffer, value); });
    return sp2_new_int(ctx, 0);
}

// Stores the value as 0 or 1 along with a declared flag. The flag is what makes loopAndBool write
// the register, so declaring a constant false differs from not declaring it.
Sp2Cell* builtinBoolConst(Sp2Context* ctx, Sp2Cell** args, int n) {
    const int32_t i = word0(ctx, args, n, 0);
    const int32_t v = word0(ctx, args, n, 1);
    if (i < 0 || i > 31) sp2_error(ctx, "CONSTS", "bool constant %d doesn't exist (range is [0:%d])", i, 31);
    Sp2ShaderRecord& s = sp2_gen(ctx).cur;
    s.bool_constant_value[static_cast<size_t>(i)] = v != 0 ? 1 : 0;
    s.bool_constant_declared[static_cast<size_t>(i)] = 1;
    return sp2_new_int(ctx, 0);
}

// Packs three numbers into one word: count in bits 0 to 11, init in bits 12 to 23 and the
// increment in bits 24 to 31. The range checks match those widths, so no field can spill into the
// next. Count 3, init 0 and increment 1 give 0x01000003.
Sp2Cell* builtinLoopDx9(Sp2Context* ctx, Sp2Cell** args, int n) {
    const int32_t i = word0(ctx, args, n, 0);
    const int32_t count = word0(ctx, args, n, 1);
    const int32_t init = word0(ctx, args, n, 2);
    const int32_t inc = word0(ctx, args, n, 3);
    if (i < 0 || i > 31) sp2_error(ctx, "CONSTS", "loop constant %d doesn't exist (range is [0:%d])", i, 31);
    if (count < 0 || count > 4095) sp2_error(ctx, "CONSTS", "invalid count value specified for loop constant %d", i);
    if (init < 0 || init > 4095) sp2_error(ctx, "CONSTS", "invalid init value specified for loop constant %d", i);
    if (inc < 0 || inc > 255) sp2_error(ctx, "CONSTS", "invalid increment specified for loop constant %d", i);
    Sp2ShaderRecord& s = sp2_gen(ctx).cur;
    s.loop_constant_value[static_cast<size_t>(i)] =
        static_cast<uint32_t>(inc) << 24 | static_cast<uint32_t>(init) << 12 | static_cast<uint32_t>(count);
    s.loop_constant_declared[static_cast<size_t>(i)] = 1;
    return sp2_new_int(ctx, 0);
}

// Takes the whole constant as one ready word, so only the index is checked. It fills the same
// slots as builtinLoopDx9, and the later call for an index wins.
Sp2Cell* builtinLoopDx10(Sp2Context* ctx, Sp2Cell** args, int n) {
    const int32_t i = word0(ctx, args, n, 0);
    const int32_t v = word0(ctx, args, n, 1);
    if (i < 0 || i > 31) sp2_error(ctx, "CONSTS", "loop constant %d doesn't exist (range is [0:%d])", i, 31);
    Sp2ShaderRecord& s = sp2_gen(ctx).cur;
    s.loop_constant_value[static_cast<size_t>(i)] = static_cast<uint32_t>(v);
    s.loop_constant_declared[static_cast<size_t>(i)] = 1;
    return sp2_new_int(ctx, 0);
}

// The record member is a template argument, so each instantiation is a plain function that fits
// the handler table. A new count of this kind needs just a table row.
template <uint32_t Sp2ShaderRecord::*Field>
Sp2Cell* builtinSetField(Sp2Context* ctx, Sp2Cell** args, int n) {
    sp2_gen(ctx).cur.*Field = static_cast<uint32_t>(word0(ctx, args, n, 0));
    return sp2_new_int(ctx, 0);
}

Sp2Cell* builtinVertexSize(Sp2Context* ctx, Sp2Cell** args, int n) {
    const int32_t i = word0(ctx, args, n, 0);
    const int32_t v = word0(ctx, args, n, 1);
    if (i < 0 || i > 3) sp2_error(ctx, "VERTSZ", "GS vertex size index has to be 0..3");
    sp2_gen(ctx).cur.vertex_size[static_cast<size_t>(i)] = static_cast<uint32_t>(v);
    return sp2_new_int(ctx, 0);
}

Sp2Cell* builtinShader(Sp2Context* ctx, Sp2Cell** args, int n) {
    return sp2_generate_shader(n > 0 ? args[0] : nullptr, ctx);
}

// Generates the shader and maps it in one call. The type is a template argument for the same
// reason as in builtinSetField, and its number must have a row in the stage tables below.
template <int Type>
Sp2Cell* builtinSetType(Sp2Context* ctx, Sp2Cell** args, int n) {
    Sp2Cell* value = sp2_generate_shader(n > 0 ? args[0] : nullptr, ctx);
    Sp2RootScope scope(ctx);
    // The new value is rooted before mapping, so a collection during the rest of the call can't
    // free the cell that owns the record.
    sp2_gc_push(ctx, value);
    Sp2ShaderRecord* rec = sp2_shader_of(value);
    if (sp2_is_pikx(ctx))
        sp2_map_shader_type_pikx(rec, ctx, Type);
    else
        sp2_map_shader_type(rec, ctx, Type);
    return value;
}

struct Handler {
    const char* name;
    Sp2Handler handler;
};

const Handler kHandlers[] = {
    // clang-format off
    {"shader", builtinShader},
    {"const", builtinConst},
    {"kbuf", builtinKbuf},
    {"bool_const", builtinBoolConst},
    {"loop_const_dx9", builtinLoopDx9},
    {"loop_const_dx10", builtinLoopDx10},
    {"stack_size", builtinSetField<&Sp2ShaderRecord::stack_size>},
    {"gpr_count", builtinSetField<&Sp2ShaderRecord::gpr_count>},
    {"global_count", builtinSetField<&Sp2ShaderRecord::global_count>},
    {"temp_count", builtinSetField<&Sp2ShaderRecord::temp_count>},
    {"ring_itemsize", builtinSetField<&Sp2ShaderRecord::ring_itemsize>},
    {"scratch_itemsize", builtinSetField<&Sp2ShaderRecord::scratch_itemsize>},
    {"vertex_size", builtinVertexSize},
    {"set_ps", builtinSetType<0>},
    {"set_vs", builtinSetType<1>},
    {"set_gs", builtinSetType<2>},
    {"set_es", builtinSetType<3>},
    {"set_fs", builtinSetType<8>},
    // clang-format on
};

} // namespace

// Compares text rather than pointers, in a linear search over a short table. Null tells the caller
// that the name is not a shader builtin.
Sp2Handler sp2_shader_builtin_handler(const char* name) {
    for (const Handler& h : kHandlers)
        if (std::string(h.name) == name) return h.handler;
    return nullptr;
}

// Sets one 32-bit word of a constant buffer; word counts components, so k2.y is word 9. It checks
// both ranges itself and does not depend on the caller's checks.
void sp2_kbuf_set(uint32_t word, Sp2Context* ctx, uint32_t buffer, uint32_t value) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    if (buffer > 15 || word >= 1024) sp2_error(ctx, "KBUFSZ", "only 16 constant buffers are supported");
    // A buffer gets its 1024 zeroed words on first use, so unused buffers stay empty and words
    // never set read as 0.
    if (g.kbuf[buffer].empty()) g.kbuf[buffer].assign(1024, 0u);
    g.kbuf[buffer][word] = value;
    // The size is rounded up to a whole register of four words. Word 5 gives (5 | 3) + 1 = 8. It
    // only grows, so writing a lower word later doesn't shrink it.
    const uint32_t size = (word | 3u) + 1;
    if (g.kbufSize[buffer] < size) g.kbufSize[buffer] = size;
}

// Gives the number of wavefronts a thread group needs, minus one. With a thread size of 64, a
// group of 100 gives (100 + 63) / 64 - 1 = 1. A group size or thread size of 0 gives 0, which also
// avoids the division by zero. The sum is done in 64 bits so that it can't overflow.
int32_t sp2_wavefront_field(Sp2Context* ctx, int32_t groupSize) {
    if (groupSize == 0) return 0;
    const int64_t t = sp2_cap(ctx, kAsicThreadsize);
    if (t == 0) return 0;
    return static_cast<int32_t>((static_cast<int64_t>(groupSize) + t - 1) / t - 1);
}

namespace {

// Collects the output as a flat sequence of register, value, register, value. Registers appear in
// the order they were added.
struct RegList {
    std::vector<uint32_t> pairs;
    void add(uint32_t reg, uint32_t value) {
        pairs.push_back(reg);
        pairs.push_back(value);
    }
};

// Returns false when the record is already mapped to this type (nothing to do).
bool checkMapped(Sp2ShaderRecord* rec, Sp2Context* ctx, int type) {
    // Either sign counts as mapped: the flag, or register writes already present in the record.
    // Repeating a set_* of the same type is thus harmless, while a different type is an error.
    if (rec->mapped || rec->register_write_count != 0) {
        if (rec->type == type) return false;
        sp2_error(ctx, "SHTYPE", "this shader has been already mapped to a different type");
    }
    return true;
}

// Folds the four component flags into one bit. The mappings place it below the color export count,
// so two colors with Z give 2 << 1 | 1 = 5.
uint32_t zExported(const Sp2ShaderRecord* r) {
    return (r->pixelz_x_exported || r->pixelz_y_exported || r->pixelz_z_exported || r->pixelz_w_exported) ? 1 : 0;
}

// Color and Z exports belong to type 0, position and parameter exports to type 1. Running this
// before any register is built means later code needn't consider stray exports.
void exportChecks(const Sp2ShaderRecord* r, Sp2Context* ctx, int type) {
    if ((zExported(r) || r->color_export_count) && type != 0)
        sp2_error(ctx, "EXTYPE", "non-PS shaders don't support Z/color exports");
    if ((r->position_exported || r->param_export_count) && type != 1)
        sp2_error(ctx, "EXTYPE", "non-VS shaders don't support position/param exports");
}

// Loop constants get one register each, and only when declared. The bool constants share one
// register, with constant b in bit b: constants 0 and 3 set to true give 0x9.
void loopAndBool(const Sp2ShaderRecord* r, RegList& out, uint32_t loopBase, uint32_t boolReg) {
    for (uint32_t i = 0; i < 32; ++i)
        if (r->loop_constant_declared[i]) out.add(loopBase + i, r->loop_constant_value[i]);
    bool any = false;
    uint32_t bits = 0;
    for (uint32_t b = 0; b < 32; ++b) {
        if (!r->bool_constant_declared[b]) continue;
        any = true;
        bits |= (r->bool_constant_value[b] & 1u) << b;
    }
    // One declared bool is enough to write the register, even if all bits are 0. Undeclared
    // constants are written as 0 along with it.
    if (any) out.add(boolReg, bits);
}

void vertexSizeCheck(const Sp2ShaderRecord* r, Sp2Context* ctx) {
    for (uint32_t v : r->vertex_size)
        if (v != 0) sp2_error(ctx, "RINGEG", "only GS can set vertex sizes");
}

// Adds the export registers that both chip families have in common. For types other than 0 and 1
// it adds nothing.
void psVsRegisters(const Sp2ShaderRecord* r, Sp2Context* ctx, int type, RegList& out) {
    if (type == 0) {
        out.add(0xA203, (r->pixelz_x_exported & 1) | (r->pixelz_y_exported & 1) << 1 | (r->kill_used & 1) << 6 |
                            (r->pixelz_w_exported & 1) << 7 | (r->pixelz_z_exported & 1) << 8);
        uint32_t m = 0;
        // Each of the eight outputs has four mask bits, output 0 lowest. Masks 0xF for output 0
        // and 0x3 for output 1 give 0x3F.
        for (uint32_t o = 0; o < 8; ++o) m |= (r->output_mask[o] & 0xF) << (4 * o);
        out.add(0xA08F, m);
    } else if (type == 1) {
        if (!r->position_exported) sp2_error(ctx, "VSPARM", "VS has to export position");
        // The next register holds the parameter count minus one, so a count of zero has to be
        // refused first. Three parameters give 2 << 1 = 4 there and a plain 3 in the register
        // after it.
        if (r->param_export_count == 0) sp2_error(ctx, "VSPARM", "VS has to export at least one parameter");
        out.add(0xA1B1, ((r->param_export_count - 1) & 0x1F) << 1);
        out.add(0xA1B3, r->param_export_count & 0x3F);
    }
}

// Ends a mapping. The count is in pairs, half the length of the vector, and the flag set here is
// what checkMapped tests on a later call.
void store(Sp2ShaderRecord* rec, int type, RegList& out) {
    rec->type = type;
    rec->register_writes = std::move(out.pairs);
    rec->register_write_count = static_cast<uint32_t>(rec->register_writes.size() / 2);
    rec->mapped = true;
}

// One row per shader type with the registers that differ between types. The stage member picks the
// bank of loop and bool constants, and shift is where the type's thread group field begins.
struct Stage {
    int type, stage;
    uint32_t start, cfOffset, endCf, endAlu, endFetch, resources, scratch;
    int shift; // -1: no thread grouping
};

// Types 1, 3 and 8 share stage 1 and so the same constant bank. Type 8 has no scratch register,
// and the mapping raises an error before its 0 could be used as one.
constexpr Stage kStages[] = {
    {0, 0, 0xA210, 0xA233, 0xA211, 0xA212, 0xA213, 0xA214, 0xA22F, 0},
    {1, 1, 0xA216, 0xA234, 0xA217, 0xA218, 0xA219, 0xA21A, 0xA22E, 8},
    {2, 2, 0xA21B, 0xA235, 0xA21C, 0xA21D, 0xA21E, 0xA21F, 0xA22D, 16},
    {3, 1, 0xA220, 0xA236, 0xA221, 0xA222, 0xA223, 0xA224, 0xA22C, 24},
    {8, 1, 0xA225, 0xA237, 0xA226, 0xA227, 0xA228, 0xA229, 0, -1},
};

struct StagePikx {
    int type, stage;
    uint32_t start, resources, scratch;
};

// Types 5 and 6 share their registers but have different stages, so their loop and bool constants
// land in different banks.
constexpr StagePikx kStagesPikx[] = {
    {0, 0, 0xA210, 0xA211, 0xA245}, {1, 1, 0xA217, 0xA218, 0xA244}, {2, 2, 0xA21D, 0xA21E, 0xA243},
    {3, 1, 0xA223, 0xA224, 0xA242}, {4, 3, 0xA22E, 0xA22F, 0xA20D}, {5, 4, 0xA234, 0xA235, 0xA20C},
    {6, 5, 0xA234, 0xA235, 0xA20C}, {8, 1, 0xA229, 0xA22A, 0},
};

} // namespace

// Maps a record for chips outside the pikx family. The order of the out.add calls is the order of
// the pairs in the record.
void sp2_map_shader_type(Sp2ShaderRecord* rec, Sp2Context* ctx, int type) {
    if (!checkMapped(rec, ctx, type)) return;
    exportChecks(rec, ctx, type);
    if (rec->dx9_constant_count != 0 && type != 0 && type != 1)
        sp2_error(ctx, "DXNINE", "DX9-style constant buffers not supported in shaders other than PS and VS");
    RegList out;
    // Two independent bits: 4 when DX9-style constants are present and 8 when vector mode is
    // preferred, so both together give 12.
    out.add(0x2300, (rec->dx9_constant_count != 0 ? 4u : 0u) + (ctx->settings.preferVector == 1 ? 8u : 0u));
    out.add(0x2301, rec->temp_count << 28);
    if (sp2_cap(ctx, kAsicGlobal)) out.add(0x2363, rec->global_count & 0xFF);
    const Stage* st = nullptr;
    for (const Stage& s : kStages)
        if (s.type == type) st = &s;
    if (!st) sp2_error(ctx, "INT036", "internal error");
    out.add(st->start, 0);
    if (sp2_cap(ctx, kAsicGeneration) == 0) out.add(st->cfOffset, 0);
    out.add(st->endCf, rec->end_cf >> 1);
    out.add(st->endAlu, rec->end_alu >> 1);
    out.add(st->endFetch, rec->program_length >> 1);
    // The stack size goes in the second byte and the register count in the lowest. A stack of 2
    // with 5 registers gives 0x0205.
    out.add(st->resources, (rec->stack_size & 0xFF) << 8 | (rec->gpr_count & 0xFF));
    if (type == 0) out.add(0xA215, rec->color_export_count << 1 | zExported(rec));
    if (rec->scratch_itemsize != 0) {
        if (type == 8) sp2_error(ctx, "FSRING", "no scratch ring available in FS");
        out.add(st->scratch, rec->scratch_itemsize);
    }
    // The negative shift of type 8 has to be caught before shifting. For type 1, whose shift is 8,
    // a wavefront field of 1 gives 0x100. The result is written further down, and only on chips
    // with data share and for a nonzero group size.
    const uint32_t threadGroup =
        st->shift < 0 ? 0
                      : (static_cast<uint32_t>(sp2_wavefront_field(ctx, static_cast<int32_t>(rec->group_size))) & 0x1F)
                            << st->shift;
    if (rec->dx9_constant_count != 0) {
        // The check at the top leaves only types 0 and 1 here. Their ranges lie 0x400 registers
        // apart, room for 256 constants of four words.
        const uint32_t base = type == 0 ? 0xC000 : 0xC400;
        for (uint32_t k = 0; k < rec->dx9_constant_count; k += 4) {
            bool any = false;
            for (uint32_t j = 0; j < 4 && k + j < rec->dx9_constant_count; ++j)
                any = any || rec->dx9_constant_written[k + j] != 0;
            // Constants go out in whole groups of four: a group with no written component is
            // skipped, and one written component brings in the other three. With a count of 6, the
            // second group writes words 4 and 5 and then two zeros.
            if (!any) continue;
            for (uint32_t j = 0; j < 4; ++j)
                out.add(base + k + j, k + j < rec->dx9_constant_count ? rec->dx9_constant_values[k + j] : 0);
        }
    }
    // Each stage has 32 loop registers. Three stages fill 0xF880 to 0xF8DF, and the bool registers
    // follow directly. Stage 2 uses 0xF8C0 onwards and 0xF8E2.
    loopAndBool(rec, out, 0xF880 + 32 * static_cast<uint32_t>(st->stage), 0xF8E0 + static_cast<uint32_t>(st->stage));
    if (type == 3) {
        if (rec->ring_itemsize) out.add(0xA22A, rec->ring_itemsize);
        vertexSizeCheck(rec, ctx);
    } else if (type == 2) {
        if (rec->ring_itemsize) out.add(0xA22B, rec->ring_itemsize);
        if (rec->vertex_size[0]) out.add(0xA232, rec->vertex_size[0]);
        // This family has a register for the first vertex size only, so a nonzero size at index 1
        // to 3 is an error here, whereas the pikx mapping accepts all four.
        if (rec->vertex_size[1] || rec->vertex_size[2] || rec->vertex_size[3])
            sp2_error(ctx, "RINGEG", "current ASIC has only one GS vertex output");
    } else {
        if (rec->ring_itemsize) sp2_error(ctx, "RINGEG", "only ES & GS can set ring sizes");
        vertexSizeCheck(rec, ctx);
    }
    psVsRegisters(rec, ctx, type, out);
    if (sp2_cap(ctx, kAsicDatashare)) {
        if (rec->group_size != 0) out.add(0xA1B2, threadGroup);
        if (type == 3) {
            uint32_t m = 0;
            // Mode 0 writes 0, mode 2 writes 0xC003 and other modes write 0x4003. The register is
            // written even for mode 0.
            if (rec->compute_mode != 0) m = 0x4003u | (rec->compute_mode == 2 ? 0x8000u : 0u);
            out.add(0xA290, m);
        }
    }
    store(rec, type, out);
}

// Follows the same steps as sp2_map_shader_type with another register table. It refuses DX9-style
// constants and scalar preference outright, and so writes no 0x2300 register.
void sp2_map_shader_type_pikx(Sp2ShaderRecord* rec, Sp2Context* ctx, int type) {
    if (!checkMapped(rec, ctx, type)) return;
    exportChecks(rec, ctx, type);
    if (rec->dx9_constant_count != 0)
        sp2_error(ctx, "DXNINE", "DX9-style constant buffers not supported on current ASIC (%s)", sp2_chip_name(ctx));
    if (ctx->settings.preferVector == 0)
        sp2_error(ctx, "PREFVC", "prefer_scalar mode not supported on current ASIC (%s)", sp2_chip_name(ctx));
    RegList out;
    out.add(0x2301, rec->temp_count << 28);
    if (sp2_cap(ctx, kAsicGlobal)) out.add(0x2363, rec->global_count & 0xFF);
    const StagePikx* st = nullptr;
    for (const StagePikx& s : kStagesPikx)
        if (s.type == type) st = &s;
    if (!st) sp2_error(ctx, "INT036", "internal error");
    out.add(st->start, 0);
    out.add(st->resources, (rec->stack_size & 0xFF) << 8 | (rec->gpr_count & 0xFF));
    if (type == 0) out.add(0xA213, rec->color_export_count << 1 | zExported(rec));
    if (rec->scratch_itemsize != 0) {
        if (type == 8) sp2_error(ctx, "FSRING", "no scratch ring available in FS");
        out.add(st->scratch, rec->scratch_itemsize);
    }
    // Six stages of 32 loop registers fill 0xE880 to 0xE93F, and the bool registers start right
    // after them at 0xE940.
    loopAndBool(rec, out, 0xE880 + 32 * static_cast<uint32_t>(st->stage), 0xE940 + static_cast<uint32_t>(st->stage));
    if (type == 3) {
        if (rec->ring_itemsize) out.add(0xA240, rec->ring_itemsize);
        vertexSizeCheck(rec, ctx);
    } else if (type == 2) {
        if (rec->ring_itemsize) out.add(0xA241, rec->ring_itemsize);
        const uint32_t regs[4] = {0xA247, 0xA248, 0xA249, 0xA24A};
        // Each vertex size has its own register here, and sizes of 0 are left out.
        for (int i = 0; i < 4; ++i)
            if (rec->vertex_size[static_cast<size_t>(i)]) out.add(regs[i], rec->vertex_size[static_cast<size_t>(i)]);
    } else {
        if (rec->ring_itemsize) sp2_error(ctx, "RINGEG", "only ES & GS can set ring sizes");
        vertexSizeCheck(rec, ctx);
    }
    psVsRegisters(rec, ctx, type, out);
    store(rec, type, out);
}

} // namespace tevcl::sp2
