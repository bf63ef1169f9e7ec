// PRINT output of the sp2 language.
#include <algorithm>

#include "sp2/Sp2Interp.h"
#include "sp2/Sp2Shader.h"

namespace tevcl::sp2 {

namespace {

// Writes sp2 values as text to the context's output. A print statement goes through its arguments
// in order, writes their elements and ends the line; sp2_print_value picks the form from the
// cell's tag, and registers and shaders have helpers of their own. Register text comes from four
// packed words, one per component, whose selector and class fields index the character tables
// here, so the order of characters in those tables must follow the numbering of the fields.
const char kSelectors[] = "xyzw01*_";
// Indexed by register class: the scanner gives r, g, t, c and k the classes 0 to 4, s class 6, and
// pixel, pos and param class 7. The P holds the place of class 5, whose names are built before
// this table is read.
const char kClasses[] = "rgtckPs?";

std::string prefix(uint32_t w) {
    std::string s;
    if (w & kRegNeg) s += "-";
    if (w & kRegAbs) s += "abs(";
    return s;
}

const char* suffix(uint32_t w) { return (w & kRegAbs) ? ")" : ""; }

// Chooses the shortest of three forms: a bare name, a name with one swizzle, or a bracketed list
// with a name per component.
void printRegister(Sp2Context* ctx, const Sp2Cell* v, int e) {
    uint32_t w[4];
    for (int c = 0; c < 4; ++c) w[c] = v->reg(e, c);
    // Star selectors at the end are cut off, so a swizzle used in its first two components prints
    // two selectors. With stars throughout, last stays 0 and one selector is still printed.
    int last = 0;
    for (int c = 0; c < 4; ++c)
        if (regSel(w[c]) != kSelStar) last = c;
    bool uniform = true;
    bool anyRegister = false;
    uint32_t ref = 0;
    for (int c = 0; c < 4; ++c) {
        // Selectors above 3 are the constants, star and underscore; they read no register, so
        // their remaining bits must not spoil the comparison.
        if (regSel(w[c]) > 3) continue;
        // Everything but the selector takes part: class, index, relative mode, sign and abs. r1.x
        // beside -r1.y is therefore not uniform.
        uint32_t body = w[c] & ~kRegSelMask;
        if (!anyRegister)
            ref = body;
        else if (body != ref)
            uniform = false;
        anyRegister = true;
    }
    std::string out;
    bool identity = true;
    for (int c = 0; c < 4; ++c) identity = identity && regSel(w[c]) == static_cast<uint32_t>(c);
    if (uniform && identity) {
        out = prefix(w[0]) + sp2_register_name(w[0]) + suffix(w[0]) + " ";
    } else if (uniform) {
        out = prefix(w[0]);
        if (anyRegister) out += sp2_register_name(w[0]) + ".";
        for (int c = 0; c <= last; ++c) out += kSelectors[regSel(w[c])];
        out += std::string(suffix(w[0])) + " ";
    } else {
        // With x of r1, y of r2 and two stars this gives "< r1.x r2.y > ".
        out = "< ";
        for (int c = 0; c <= last; ++c) {
            out += prefix(w[c]);
            if (regSel(w[c]) <= 3) out += sp2_register_name(w[c]) + ".";
            out += kSelectors[regSel(w[c])];
            out += std::string(suffix(w[c])) + " ";
        }
        out += "> ";
    }
    sp2_out(ctx, out);
}

// Register counts, written DX9 constants, program words in pairs and register writes.
void printShader(Sp2Context* ctx, const Sp2ShaderRecord& rec) {
    sp2_outf(ctx, "NUM_GPRS %d\n", static_cast<int>(rec.gpr_count));
    if (rec.temp_count != 0) sp2_outf(ctx, "NUM_TEMPS %d\n", static_cast<int>(rec.temp_count));
    if (rec.global_count != 0) sp2_outf(ctx, "NUM_GLOBALS %d\n", static_cast<int>(rec.global_count));

    // The arrays are read only as far as they really reach, whatever the counts say.
    const size_t dx9 =
        std::min<size_t>({rec.dx9_constant_count, rec.dx9_constant_values.size(), rec.dx9_constant_written.size()});
    // Four consecutive values form one constant, so values 8 to 11 print as DX9_CONST2. A group in
    // which nothing was written is left out.
    for (size_t g = 0; g < dx9; g += 4) {
        bool any = false;
        for (size_t k = g; k < g + 4 && k < dx9; ++k) any = any || rec.dx9_constant_written[k] != 0;
        if (!any) continue;
        sp2_outf(ctx, "DX9_CONST%d", static_cast<int>(g / 4));
        // Runs to the full four columns even where the arrays end inside the group; a missing or
        // unwritten value shows as XXXXXXXX.
        for (size_t k = g; k < g + 4; ++k) {
            if (k < dx9 && rec.dx9_constant_written[k])
                sp2_outf(ctx, " %08X", rec.dx9_constant_values[k]);
            else
                sp2_out(ctx, " XXXXXXXX");
        }
        sp2_out(ctx, "\n");
    }

    const size_t length = std::min<size_t>(rec.program_length, rec.program_words.size());
    // Reads past the end give 0, which fills the second column when the program has an odd number
    // of words.
    auto word = [&](size_t i) { return i < length ? rec.program_words[i] : 0u; };
    for (size_t i = 0; i < length; i += 2)
        sp2_outf(ctx, "@%06x %08x %08x\n", static_cast<unsigned>(i), word(i), word(i + 1));

    const size_t pairs = std::min<size_t>(rec.register_write_count, rec.register_writes.size() / 2);
    for (size_t p = 0; p < pairs; ++p)
        sp2_outf(ctx, "REG_WRITE %04X %08X\n", rec.register_writes[2 * p], rec.register_writes[2 * p + 1]);
}

} // namespace

// Leaves out the sign, abs and selector bits, which printRegister adds around the name. Class 0,
// index 3 and relative mode 4 give "r3[ar.x]"; class 5 ignores the relative mode.
std::string sp2_register_name(uint32_t word) {
    uint32_t cls = regClass(word);
    uint32_t index = word & kRegIndexMask;
    if (cls == 5) {
        switch (index) {
            case 0: return "pv";
            case 1: return "ps";
            case 2: return "off";
            case 3: return "cl";
            default: return sp2_format("P%u", index);
        }
    }
    static const char* const kRel[] = {"", "[loop]", "[?]", "[?]", "[ar.x]", "[ar.y]", "[ar.z]", "[ar.w]"};
    return sp2_format("%c%u%s", kClasses[cls], index, kRel[regRel(word)]);
}

void sp2_print_value(Sp2Context* ctx, Sp2Cell* value, int element) {
    switch (value->tag) {
        case Sp2CellType::INT: sp2_outf(ctx, "%d ", value->ival(element)); break;
        case Sp2CellType::FLOAT: sp2_outf(ctx, "%f ", static_cast<double>(value->fval(element))); break;
        case Sp2CellType::STRING: sp2_outf(ctx, "%s ", value->text(element) ? value->text(element) : ""); break;
        case Sp2CellType::LABELS: sp2_outf(ctx, "<@%d> ", value->ival(element)); break;
        case Sp2CellType::REGISTER: printRegister(ctx, value, element); break;
        case Sp2CellType::SHADER: {
            // Each element is its own shader: an array of shaders dumps every one of them.
            const Sp2ShaderRecord* rec = sp2_shader_of(value, element);
            if (rec)
                printShader(ctx, *rec);
            else
                sp2_outf(ctx, "<?%d> ", static_cast<int>(value->tag));
            break;
        }
        default: sp2_outf(ctx, "<?%d> ", static_cast<int>(value->tag)); break;
    }
}

// With evaluate at 0 the child cells are printed as they stand, without being evaluated. An
// argument that yields no value prints nothing.
void sp2_exec_print(Sp2Context* ctx, Sp2Cell* node, int evaluate) {
    Sp2RootScope roots(ctx);
    for (int i = 0; i < node->count; ++i) {
        Sp2Cell* v = evaluate ? sp2_eval_value(ctx, node->child(i), -1, false) : node->child(i);
        if (!v) continue;
        // Registers the value with the collector before printing, as it may be a fresh result that
        // nothing else refers to.
        sp2_gc_push(ctx, v);
        if (v->count == 1) {
            sp2_print_value(ctx, v, 0);
        } else {
            // Charges a list to the work budget by its length before any of it is written. An
            // empty list also comes this way and prints "[ ] ".
            sp2_spend(ctx, static_cast<uint64_t>(v->count));
            sp2_out(ctx, "[ ");
            for (int k = 0; k < v->count; ++k) sp2_print_value(ctx, v, k);
            sp2_out(ctx, "] ");
        }
    }
    sp2_out(ctx, "\n");
}

} // namespace tevcl::sp2
