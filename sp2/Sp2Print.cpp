// PRINT output of the sp2 language.
#include "sp2/Sp2Interp.h"

namespace tevcl::sp2 {

namespace {

const char kSelectors[] = "xyzw01*_";
const char kClasses[] = "rgtckPs?";

std::string prefix(uint32_t w) {
    std::string s;
    if (w & kRegNeg) s += "-";
    if (w & kRegAbs) s += "abs(";
    return s;
}

const char* suffix(uint32_t w) { return (w & kRegAbs) ? ")" : ""; }

void printRegister(Sp2Context* ctx, const Sp2Cell* v, int e) {
    uint32_t w[4];
    for (int c = 0; c < 4; ++c) w[c] = v->reg(e, c);
    int last = 0;
    for (int c = 0; c < 4; ++c)
        if (regSel(w[c]) != kSelStar) last = c;
    bool uniform = true;
    bool anyRegister = false;
    uint32_t ref = 0;
    for (int c = 0; c < 4; ++c) {
        if (regSel(w[c]) > 3) continue;
        uint32_t body = w[c] & ~kRegSelMask;
        if (!anyRegister) ref = body;
        else if (body != ref) uniform = false;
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

}  // namespace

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
        default: sp2_outf(ctx, "<?%d> ", static_cast<int>(value->tag)); break;
    }
}

void sp2_exec_print(Sp2Context* ctx, Sp2Cell* node, int evaluate) {
    Sp2RootScope roots(ctx);
    for (int i = 0; i < node->count; ++i) {
        Sp2Cell* v = evaluate ? sp2_eval_value(ctx, node->child(i), -1, false) : node->child(i);
        if (!v) continue;
        sp2_gc_push(ctx, v);
        if (v->count == 1) {
            sp2_print_value(ctx, v, 0);
        } else {
            sp2_out(ctx, "[ ");
            for (int k = 0; k < v->count; ++k) sp2_print_value(ctx, v, k);
            sp2_out(ctx, "] ");
        }
    }
    sp2_out(ctx, "\n");
}

}  // namespace tevcl::sp2
