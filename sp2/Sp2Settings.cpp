// Lookup trees, chip selection, named constants, settings and value builtins, operand checks.
#include <cmath>
#include <cstring>
#include <map>

#include "sp2/Sp2Builtins.h"
#include "sp2/Sp2ChipTables.h"
#include "sp2/Sp2Interp.h"
#include "sp2/Sp2OpcodeTables.h"

namespace tevcl::sp2 {

namespace {

using Tree = std::map<std::string, int64_t>;

// Built once per process and never changed afterwards; a key already present keeps its
// first value.
const std::vector<Tree>& trees() {
    // Built on the first call, and C++ makes that initialisation safe when several threads arrive
    // together. Later calls get a reference to the same finished vector, so references into it
    // stay valid for the whole process.
    static const std::vector<Tree> built = [] {
        std::vector<Tree> t(kTreeCount);
        // Values in kTreeAll carry the source table in their upper half: 0x10000 for ALU, 0x20000
        // for fetch, 0x30000 for CF. The ALU opcode at index 5 is stored as 0x10005 there, but as
        // plain 5 in kTreeAlu. The loop order matters too: a name found in more than one table
        // keeps the ALU value first, then the fetch value.
        for (int i = 0; i < kSp2AluOpcodeCount; ++i) {
            t[kTreeAll].try_emplace(kSp2AluOpcodes[i].name, i + 0x10000);
            t[kTreeAlu].try_emplace(kSp2AluOpcodes[i].name, i);
        }
        for (int i = 0; i < kSp2FetchOpcodeCount; ++i) {
            t[kTreeAll].try_emplace(kSp2FetchOpcodes[i].name, i + 0x20000);
            t[kTreeFetch].try_emplace(kSp2FetchOpcodes[i].name, i);
        }
        for (int i = 0; i < kSp2CfOpcodeCount; ++i) {
            const Sp2CfOpcode& op = kSp2CfOpcodes[i];
            t[kTreeAll].try_emplace(op.name, i + 0x30000);
            t[kTreeCf].try_emplace(op.name, i);
            // Unlike kTreeCf, these two class trees store the index with the 0x30000 tag, so a
            // value read from them must not be used directly as an index into kSp2CfOpcodes. A
            // class named in neither test puts the opcode in neither tree.
            if (op.cls == 0 || op.cls == 10) t[kTreeCfPlain].try_emplace(op.name, i + 0x30000);
            if (op.cls == 4 || op.cls == 5 || op.cls == 6) t[kTreeCfExec].try_emplace(op.name, i + 0x30000);
        }
        for (const auto& f : kSp2VertexFormats) t[kTreeFormats].try_emplace(f.name, f.value);
        for (int i = 0; i < kSp2ChipCount; ++i) t[kTreeChips].try_emplace(kSp2Chips[i].name, i);
        for (const auto& c : kSp2NamedConstants) t[kTreeNamed].try_emplace(c.name, c.value);
        for (const auto& s : kSp2SpecialSelects) t[kTreeSelects].try_emplace(s.name, s.value);
        return t;
    }();
    return built;
}

// The tree number indexes the vector without a bounds check, so callers must pass one of the kTree
// constants.
bool inTree(int tree, const std::string& key) { return trees()[static_cast<size_t>(tree)].count(key) != 0; }

// The part before the last underscore, or empty when there is none.
bool prefixOf(const std::string& text, std::string& prefix) {
    // Cuts at the last underscore only: "A_B_C" gives "A_B", never "A". On failure the output
    // string is left as it was, which is why callers test the result before using it.
    size_t u = text.rfind('_');
    if (u == std::string::npos) return false;
    prefix = text.substr(0, u);
    return true;
}

} // namespace

// Returns -1 for an unknown key. Callers tell a hit from a miss by the sign alone, so the values
// in the tables have to be nonnegative. The 64-bit type leaves room for that marker beside large
// table values.
int64_t sp2_tree_value(int tree, const std::string& key) {
    const Tree& t = trees()[static_cast<size_t>(tree)];
    auto it = t.find(key);
    return it == t.end() ? -1 : it->second;
}

// Accepts a full opcode name or one with a single suffix after its last underscore. The answer is
// only yes or no; the suffix itself is not checked here.
int sp2_lookup_opcode(const std::string& text) {
    if (inTree(kTreeAll, text)) return 1;
    std::string prefix;
    return prefixOf(text, prefix) && inTree(kTreeAll, prefix) ? 1 : 0;
}

int sp2_lookup_opcode_class(const std::string& text, Sp2CfClassTree which) {
    int tree = which == Sp2CfClassTree::Exec ? kTreeCfExec : kTreeCfPlain;
    // A text that is itself an opcode of any family is judged by its full name, with no fallback
    // to the prefix. If "X_Y" is an ALU opcode, the answer is 0 even when "X" belongs to the
    // requested class.
    if (inTree(kTreeAll, text)) return inTree(tree, text) ? 1 : 0;
    std::string prefix;
    return prefixOf(text, prefix) && inTree(tree, prefix) ? 1 : 0;
}

// Tries formats, chips, named constants and special selects in that order, so a name present in
// several trees gets the first meaning. Returns nullptr when no tree has it, leaving the caller to
// treat the text as something else.
Sp2Cell* sp2_lookup_format_constant(Sp2Context* ctx, const std::string& text) {
    int64_t v = sp2_tree_value(kTreeFormats, text);
    if (v >= 0) {
        Sp2Cell* c = sp2_new_cell(ctx, Sp2CellType::FORMAT_CONSTANT, 1);
        c->setI(0, static_cast<int32_t>(v));
        return c;
    }
    v = sp2_tree_value(kTreeChips, text);
    if (v >= 0) {
        // The cell holds the row in kSp2Chips, which asic() later reads back and range-checks.
        Sp2Cell* c = sp2_new_cell(ctx, Sp2CellType::ASIC_CONSTANT, 1);
        c->setI(0, static_cast<int32_t>(v));
        return c;
    }
    v = sp2_tree_value(kTreeNamed, text);
    if (v >= 0) {
        Sp2Cell* c = sp2_new_cell(ctx, Sp2CellType::NAMED_CONSTANT, 1);
        c->setI(0, static_cast<int32_t>(v));
        return c;
    }
    v = sp2_tree_value(kTreeSelects, text);
    // Selects come back as a register cell of class 5 rather than as a constant cell, so they can
    // stand where a register is expected.
    if (v >= 0) return sp2_new_register(ctx, 5u << kRegClassShift, static_cast<uint32_t>(v));
    return nullptr;
}

// Scans the table instead of using kTreeChips because the match ignores case, while the tree
// compares exactly. The cast to unsigned char is needed since tolower is undefined for negative
// char values other than EOF.
int sp2_find_asic(const char* name) {
    for (int i = 0; i < kSp2ChipCount; ++i) {
        const char* a = kSp2Chips[i].name;
        const char* b = name;
        while (*a && *b &&
               std::tolower(static_cast<unsigned char>(*a)) == std::tolower(static_cast<unsigned char>(*b))) {
            ++a;
            ++b;
        }
        // Both strings must end together, so a name that is only the beginning of a chip name, or
        // longer than it, does not match.
        if (!*a && !*b) return i;
    }
    return -1;
}

int sp2_select_asic(Sp2Context* ctx, const char* name) {
    int row = sp2_find_asic(name);
    // The assignment below relies on sp2_error not returning; otherwise -1 would be stored as the
    // selected row.
    if (row < 0) sp2_error(ctx, "SPASIC", "unknown ASIC '%s' specified", name);
    ctx->settings.asic = row;
    return row;
}

int32_t sp2_asic_field(int row, int field) {
    // An invalid row or field reads as 0, which callers such as needDatashare take to mean that
    // the feature is absent.
    if (row < 0 || row >= kSp2ChipCount || field < 0 || field >= kSp2ChipFieldCount) return 0;
    return kSp2Chips[row].field[field];
}

const char* sp2_asic_name(int row) { return row >= 0 && row < kSp2ChipCount ? kSp2Chips[row].name : "?"; }

int32_t sp2_asic_property(Sp2Context* ctx, const char* name) {
    // Here -1 means the name is unknown, while 0 can be a real field value or the result of an
    // out-of-range row or field.
    int64_t v = sp2_tree_value(kTreeNamed, name);
    if (v < 0) return -1;
    return sp2_asic_field(ctx->settings.asic, static_cast<int>(v));
}

// Resolves the constant against the settings at the moment of the call, so the same name can give
// another value after asic(), prefer_vector() or prefer_scalar() has run. Codes 0x8100 to 0x83FF
// carry their value in the low byte, so 0x8203 gives 3. Codes 0x8000 and 0x8001 read the vector
// preference and its opposite; the rest are field numbers in the selected chip's row.
Sp2Cell* sp2_eval_named_constant(Sp2Cell* value, Sp2Context* ctx) {
    int32_t v = value->ival(0);
    int32_t r;
    if (v >= 0x8100 && v < 0x8400)
        r = v & 0xFF;
    else if (v == 0x8000)
        r = ctx->settings.preferVector;
    else if (v == 0x8001)
        r = ctx->settings.preferVector == 0 ? 1 : 0;
    else
        r = sp2_asic_field(ctx->settings.asic, v);
    return sp2_new_int(ctx, r);
}

const char* sp2_special_select_name(int number) {
    // Reverse of the kTreeSelects lookup. If several names share a number, the first in table
    // order is returned.
    for (const auto& s : kSp2SpecialSelects)
        if (s.value == number) return s.name;
    return nullptr;
}

int32_t sp2_check_mod_operand(Sp2Context* ctx, Sp2Cell* modifier, int32_t lowest, int32_t highest) {
    // The modifier's name is fetched first because both messages below need it.
    const char* name = modifier->text(0);
    if (modifier->count < 2 || !modifier->child(1)) sp2_error(ctx, "OPMODS", "mod '%s' needs an operand", name);
    Sp2Cell* v = modifier->child(1);
    // Takes a single integer within inclusive bounds: with 0..7, 7 passes and 8 is an error. A
    // float is refused even when its value is whole.
    if (v->tag != Sp2CellType::INT || v->count != 1 || v->ival(0) < lowest || v->ival(0) > highest)
        sp2_error(ctx, "OPMODS", "operand of mod '%s' has to be %d..%d", name, lowest, highest);
    return v->ival(0);
}

uint32_t sp2_check_opcode_param(Sp2Context* ctx, Sp2Cell* operand) {
    if (operand->count > 1) sp2_error(ctx, "OPPARM", "vectors cannot be used as opcode params");
    // A number has no channels, so it counts as using the first one only.
    if (operand->tag == Sp2CellType::INT || operand->tag == Sp2CellType::FLOAT) return 1;
    if (operand->tag == Sp2CellType::REGISTER && operand->count == 1) {
        // Sets one bit for each channel whose select is not the star. With the first and third
        // channels in use, the mask is 1 | 4 = 5.
        uint32_t mask = 0;
        for (int c = 0; c < 4; ++c)
            if (regSel(operand->reg(0, c)) != kSelStar) mask |= 1u << c;
        return mask;
    }
    sp2_error(ctx, "OPPARM", "only registers or numbers allowed as opcode params");
}

// Tells whether channel c is written: 0 for a star or masked select, 1 when the channel selects
// itself. With c = 2, select 2 gives 1, while select 0 would move data between channels and is an
// error.
int sp2_check_mask(Sp2Context* ctx, const uint32_t words[4], int c) {
    uint32_t s = regSel(words[c]);
    if (s == kSelStar || s == kSelMasked) return 0;
    if (s == static_cast<uint32_t>(c)) return 1;
    sp2_error(ctx, "CMPMSK", "mask does not accept component swizzle");
}

// ---- builtins ----

namespace {

// Parameter classes for sp2_define_builtin, combined with kParamWhole where needed. kAny sets no
// class bits, so abs() and asic(), registered with it, test the tag themselves.
constexpr uint32_t kAny = 0;
constexpr uint32_t kNumeric = 1u << kParamClassShift;
constexpr uint32_t kRegister = 2u << kParamClassShift;
constexpr uint32_t kInteger = 5u << kParamClassShift;

// The 32-bit word of a numeric argument (a float contributes its bit pattern).
int32_t argWord(Sp2Context* ctx, Sp2Cell** args, int n, int i, bool integer) {
    // The integer flag only picks the wording of the message; the cell's tag is not tested here.
    // The argument number shown counts from 0.
    if (i >= n || !args[i] || args[i]->count == 0)
        sp2_error(ctx, "FUNARG", integer ? "argument %d has to be integer" : "argument %d has to be numeric", i);
    return args[i]->ival(0);
}

// Reads only the element count, so the tag of the argument makes no difference.
Sp2Cell* builtinLen(Sp2Context* ctx, Sp2Cell** args, int) { return sp2_new_int(ctx, args[0]->count); }

Sp2Cell* fill(Sp2Context* ctx, Sp2Cell** args, int n, int32_t value, const char* name) {
    int32_t count = argWord(ctx, args, n, 0, true);
    // The count comes from the script, so it is checked for sign and passed to sp2_check_count
    // before the cell is allocated.
    if (count < 0) sp2_error(ctx, "BADCNT", "%s() needs a nonnegative count", name);
    sp2_check_count(ctx, count);
    Sp2Cell* c = sp2_new_cell(ctx, Sp2CellType::INT, count);
    for (int i = 0; i < count; ++i) c->setI(i, value);
    return c;
}

// Both spellings share one implementation, and each passes its own name so that an error shows the
// one the script used.
Sp2Cell* builtinZeros(Sp2Context* ctx, Sp2Cell** a, int n) { return fill(ctx, a, n, 0, "zeros"); }
Sp2Cell* builtinZeroes(Sp2Context* ctx, Sp2Cell** a, int n) { return fill(ctx, a, n, 0, "zeroes"); }
Sp2Cell* builtinOnes(Sp2Context* ctx, Sp2Cell** a, int n) { return fill(ctx, a, n, 1, "ones"); }

Sp2Cell* builtinBits(Sp2Context* ctx, Sp2Cell** args, int n) {
    // Gives the position of the highest set bit, counted from 1: 0 gives 0, 5 gives 3 and any
    // negative number gives 32. The word must be unsigned, because shifting a negative signed
    // value right usually keeps the sign and the loop would not end.
    uint32_t v = static_cast<uint32_t>(argWord(ctx, args, n, 0, true));
    int32_t bits = 0;
    while (v) {
        v >>= 1;
        ++bits;
    }
    return sp2_new_int(ctx, bits);
}

Sp2Cell* builtinAbs(Sp2Context* ctx, Sp2Cell** args, int) {
    Sp2Cell* a = args[0];
    if (!a || a->count == 0) sp2_error(ctx, "BADTYP", "abs() cannot be applied to this type");
    switch (a->tag) {
        case Sp2CellType::INT: {
            // Negating as unsigned avoids signed overflow. The most negative integer has no
            // positive counterpart and comes back unchanged.
            uint32_t v = static_cast<uint32_t>(a->ival(0));
            if (a->ival(0) < 0) v = 0u - v;
            return sp2_new_int(ctx, static_cast<int32_t>(v));
        }
        case Sp2CellType::FLOAT: {
            Sp2Cell* c = sp2_new_cell(ctx, Sp2CellType::FLOAT, 1);
            c->setF(0, std::fabs(a->fval(0)));
            return c;
        }
        case Sp2CellType::REGISTER: {
            Sp2Cell* c = sp2_new_cell(ctx, Sp2CellType::REGISTER, 1);
            // Negation is cleared as well as the absolute flag set, so a negated register does not
            // come out as a negated absolute value. The result is a new cell and the argument
            // keeps its flags.
            for (int k = 0; k < 4; ++k) c->setReg(0, k, (a->reg(0, k) | kRegAbs) & ~kRegNeg);
            return c;
        }
        default: sp2_error(ctx, "BADTYP", "abs() cannot be applied to this type");
    }
}

// Each name is used twice in sp2_register_builtins, as the script-visible name and as the key for
// its handler. Sharing one constant keeps the two from drifting apart.
constexpr char kShader[] = "shader", kConst[] = "const", kKbuf[] = "kbuf", kBoolConst[] = "bool_const",
               kLoop9[] = "loop_const_dx9", kLoop10[] = "loop_const_dx10", kStack[] = "stack_size",
               kGpr[] = "gpr_count", kGlobal[] = "global_count", kTemp[] = "temp_count", kRing[] = "ring_itemsize",
               kScratch[] = "scratch_itemsize", kVertex[] = "vertex_size", kSetPs[] = "set_ps", kSetVs[] = "set_vs",
               kSetGs[] = "set_gs", kSetEs[] = "set_es", kSetFs[] = "set_fs";

Sp2Cell* builtinAsic(Sp2Context* ctx, Sp2Cell** args, int) {
    Sp2Cell* a = args[0];
    // Only the chip constants made by sp2_lookup_format_constant are accepted, so a plain integer
    // row number is refused.
    if (!a || a->tag != Sp2CellType::ASIC_CONSTANT || a->count == 0)
        sp2_error(ctx, "BADTYP", "asic() needs one of the Xnnn constants");
    int32_t row = a->ival(0);
    if (row < 0 || row >= kSp2ChipCount) sp2_error(ctx, "BADTYP", "asic() needs one of the Xnnn constants");
    ctx->settings.asic = row;
    return sp2_new_int(ctx, 0);
}

Sp2Cell* builtinType(Sp2Context* ctx, Sp2Cell** args, int n) {
    int32_t v = argWord(ctx, args, n, 0, true);
    // A type of -1 means not set yet. Repeating the same type is allowed, so type(1) twice passes,
    // but a following type(2) is an error.
    if (ctx->shader.type != -1 && ctx->shader.type != v) sp2_error(ctx, "RETYPE", "shader type redefined");
    ctx->shader.type = v;
    return sp2_new_int(ctx, 0);
}

Sp2Cell* builtinPreferVector(Sp2Context* ctx, Sp2Cell**, int) {
    ctx->settings.preferVector = 1;
    return sp2_new_int(ctx, 0);
}

Sp2Cell* builtinPreferScalar(Sp2Context* ctx, Sp2Cell**, int) {
    ctx->settings.preferVector = 0;
    return sp2_new_int(ctx, 0);
}

void needDatashare(Sp2Context* ctx, const char* what) {
    // Tests the chip selected at this moment, so a script must call asic() before the builtins
    // that depend on it. A row outside the table also reads 0 and is reported with the name "?".
    if (sp2_asic_field(ctx->settings.asic, kAsicDatashare) == 0)
        sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support %s", sp2_asic_name(ctx->settings.asic), what);
}

Sp2Cell* builtinGroupSize(Sp2Context* ctx, Sp2Cell** args, int n) {
    int32_t v = argWord(ctx, args, n, 0, true);
    // The shader field is stored only after both the argument and the chip have passed, so a
    // failed call leaves it unchanged.
    needDatashare(ctx, "thread grouping");
    ctx->shader.groupSize = v;
    return sp2_new_int(ctx, 0);
}

Sp2Cell* builtinLimitThreads(Sp2Context* ctx, Sp2Cell** args, int n) {
    int32_t v = argWord(ctx, args, n, 0, true);
    needDatashare(ctx, "thread grouping");
    ctx->shader.limitThreads = v;
    return sp2_new_int(ctx, 0);
}

Sp2Cell* builtinComputeMode(Sp2Context* ctx, Sp2Cell** args, int n) {
    int32_t v = argWord(ctx, args, n, 0, true);
    needDatashare(ctx, "Compute Shader mode");
    ctx->shader.computeMode = v;
    return sp2_new_int(ctx, 0);
}

} // namespace

// The handlers for shader() and the entries after it come from sp2_shader_builtin_handler, looked
// up by name. Each braced list gives one parameter class per argument, in call order; kbuf() takes
// the same arguments as const() with an integer in front.
void sp2_register_builtins(Sp2Context* ctx) {
    sp2_define_builtin(ctx, 0, "len", builtinLen, {kAny | kParamWhole});
    sp2_define_builtin(ctx, 0, "zeros", builtinZeros, {kInteger});
    sp2_define_builtin(ctx, 0, "zeroes", builtinZeroes, {kInteger});
    sp2_define_builtin(ctx, 0, "ones", builtinOnes, {kInteger});
    sp2_define_builtin(ctx, 0, "bits", builtinBits, {kInteger});
    sp2_define_builtin(ctx, 0, "abs", builtinAbs, {kAny});
    sp2_define_builtin(ctx, 0, kShader, sp2_shader_builtin_handler(kShader), {kAny});
    sp2_define_builtin(ctx, 0, kConst, sp2_shader_builtin_handler(kConst),
                       {kRegister | kParamWhole, kNumeric | kParamWhole});
    sp2_define_builtin(ctx, 0, kKbuf, sp2_shader_builtin_handler(kKbuf),
                       {kInteger, kRegister | kParamWhole, kNumeric | kParamWhole});
    sp2_define_builtin(ctx, 0, kBoolConst, sp2_shader_builtin_handler(kBoolConst), {kNumeric, kNumeric});
    sp2_define_builtin(ctx, 0, kLoop9, sp2_shader_builtin_handler(kLoop9), {kNumeric, kNumeric, kNumeric, kNumeric});
    sp2_define_builtin(ctx, 0, kLoop10, sp2_shader_builtin_handler(kLoop10), {kNumeric, kNumeric});
    sp2_define_builtin(ctx, 0, kStack, sp2_shader_builtin_handler(kStack), {kInteger});
    sp2_define_builtin(ctx, 0, kGpr, sp2_shader_builtin_handler(kGpr), {kInteger});
    sp2_define_builtin(ctx, 0, kGlobal, sp2_shader_builtin_handler(kGlobal), {kInteger});
    sp2_define_builtin(ctx, 0, kTemp, sp2_shader_builtin_handler(kTemp), {kInteger});
    sp2_define_builtin(ctx, 0, kRing, sp2_shader_builtin_handler(kRing), {kInteger});
    sp2_define_builtin(ctx, 0, kScratch, sp2_shader_builtin_handler(kScratch), {kInteger});
    sp2_define_builtin(ctx, 0, kVertex, sp2_shader_builtin_handler(kVertex), {kInteger, kInteger});
    sp2_define_builtin(ctx, 0, kSetPs, sp2_shader_builtin_handler(kSetPs), {kAny});
    sp2_define_builtin(ctx, 0, kSetVs, sp2_shader_builtin_handler(kSetVs), {kAny});
    sp2_define_builtin(ctx, 0, kSetGs, sp2_shader_builtin_handler(kSetGs), {kAny});
    sp2_define_builtin(ctx, 0, kSetEs, sp2_shader_builtin_handler(kSetEs), {kAny});
    sp2_define_builtin(ctx, 0, kSetFs, sp2_shader_builtin_handler(kSetFs), {kAny});
}

void sp2_register_settings_builtins(Sp2Context* ctx) {
    // Puts all settings back to their defaults, so a chip chosen with sp2_select_asic before this
    // call is lost. Select the chip afterwards.
    ctx->settings = Sp2Settings{};
    sp2_define_builtin(ctx, 0, "asic", builtinAsic, {kAny});
    sp2_define_builtin(ctx, 0, "type", builtinType, {kInteger});
    sp2_define_builtin(ctx, 0, "prefer_vector", builtinPreferVector, {});
    sp2_define_builtin(ctx, 0, "prefer_scalar", builtinPreferScalar, {});
    sp2_define_builtin(ctx, 0, "group_size", builtinGroupSize, {kInteger});
    sp2_define_builtin(ctx, 0, "limit_threads", builtinLimitThreads, {kInteger});
    sp2_define_builtin(ctx, 0, "compute_mode", builtinComputeMode, {kInteger});
}

} // namespace tevcl::sp2
