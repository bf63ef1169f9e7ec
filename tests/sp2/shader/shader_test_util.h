// Helpers for the shader-generation tests: a context, value cells built by hand, and
// opcode statements emitted into clauses opened the way the evaluator opens them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "sp2/Sp2Builtins.h"
#include "sp2/Sp2Interp.h"
#include "sp2/Sp2Shader.h"
#include "tools/disasm/Disassembler.h"

namespace sp2shadertest {

using namespace tevcl::sp2;

class ShaderTest : public ::testing::Test {
protected:
    void SetUp() override { ctx = sp2_context_create(Sp2RunOptions(), &sink); }
    void TearDown() override {
        sp2_shader_release(ctx);
        sp2_context_destroy(ctx);
    }

    void chip(const char* name) { ASSERT_GE(sp2_select_asic(ctx, name), 0); }

    // Register operand: class letter index in "rgtckPs?", then a selector text of up to
    // four letters from "xyzw01*_" ("" keeps x, y, z, w).
    Sp2Cell* reg(char cls, uint32_t index, const char* sel = "") {
        const uint32_t c = static_cast<uint32_t>(std::string("rgtckPs?").find(cls));
        Sp2Cell* r = sp2_new_register(ctx, c << kRegClassShift, index);
        const std::string s = sel;
        if (!s.empty()) {
            for (int k = 0; k < 4; ++k) {
                const uint32_t v = k < static_cast<int>(s.size())
                                       ? static_cast<uint32_t>(std::string("xyzw01*_").find(s[static_cast<size_t>(k)]))
                                       : kSelStar;
                r->setReg(0, k, withSel(r->reg(0, k), v));
            }
        }
        return r;
    }
    Sp2Cell* pixel(uint32_t n, const char* sel = "") { return reg('?', n, sel); }
    Sp2Cell* pos(uint32_t n) { return reg('?', 384 + n); }
    Sp2Cell* param(uint32_t n) { return reg('?', 512 + n); }
    Sp2Cell* num(int32_t v) { return sp2_new_int(ctx, v); }
    Sp2Cell* ints(std::initializer_list<int32_t> vs) {
        Sp2Cell* c = sp2_new_cell(ctx, Sp2CellType::INT, static_cast<int>(vs.size()));
        int i = 0;
        for (int32_t v : vs) c->setI(i++, v);
        return c;
    }
    Sp2Cell* flt(float v) {
        Sp2Cell* c = sp2_new_cell(ctx, Sp2CellType::FLOAT, 1);
        c->setF(0, v);
        return c;
    }
    Sp2Cell* label(int32_t n) {
        Sp2Cell* c = sp2_new_cell(ctx, Sp2CellType::LABELS, 1);
        c->setI(0, n);
        return c;
    }
    Sp2Cell* format(int32_t v) {
        Sp2Cell* c = sp2_new_cell(ctx, Sp2CellType::FORMAT_CONSTANT, 1);
        c->setI(0, v);
        return c;
    }
    Sp2Cell* mod(const char* name, Sp2Cell* operand = nullptr) {
        Sp2Cell* m = sp2_new_cell(ctx, Sp2CellType::MODIFIER, operand ? 2 : 1);
        m->slots[0].w0 = reinterpret_cast<uintptr_t>(sp2_store_text(ctx, name));
        if (operand) m->setChild(1, operand);
        return m;
    }
    Sp2Cell* list(Sp2CellType tag, std::initializer_list<Sp2Cell*> cells) {
        Sp2Cell* l = sp2_new_cell(ctx, tag, static_cast<int>(cells.size()));
        int i = 0;
        for (Sp2Cell* c : cells) l->setChild(i++, c);
        return l;
    }

    // Starts a shader and opens a clause of the kind.
    void begin() { sp2_reset_shader_state(ctx); }
    void open(int kind) {
        ctx->clauseKind = kind;
        sp2_new_clause_slot(ctx, kind);
    }
    void close() {
        ctx->clauseIndex += 1;
        ctx->clauseKind = 0;
    }
    void emit(const char* name, std::initializer_list<Sp2Cell*> ops = {}, std::initializer_list<Sp2Cell*> mods = {}) {
        sp2_emit_opcode(name, ctx, list(Sp2CellType::OPERAND_LIST, ops), list(Sp2CellType::MODIFIER_LIST, mods));
    }
    // The diagnostic text of a statement that must fail ("" when it did not fail).
    template <class F>
    std::string failure(F f) {
        try {
            f();
        } catch (const Sp2Diagnostic& d) {
            return d.text;
        }
        return "";
    }
    std::vector<uint32_t> words(int clause = 0) { return sp2_gen(ctx).clauses.at(static_cast<size_t>(clause)).words; }
    Sp2ShaderRecord& cur() { return sp2_gen(ctx).cur; }
    std::string listing() { return sp2_listing_take(ctx); }

    Sp2StringSink sink;
    Sp2Context* ctx = nullptr;
};

} // namespace sp2shadertest

namespace sp2shadertest {

// Everything a log function receives, one text per call.
inline std::vector<std::string>& logged() {
    static std::vector<std::string> lines;
    return lines;
}
inline void captureLog(const char* text) { logged().push_back(text); }
inline std::string joined() {
    std::string all;
    for (const std::string& s : logged()) all += s;
    return all;
}
inline std::string commented(const std::string& text, const std::string& comment) {
    return text + std::string(text.size() < 60 ? 60 - text.size() : 1, ' ') + comment + "\n";
}

// A small pixel shader built statement by statement: one ALU clause executed by the
// CF program, then a colour export that ends the program.
class PixelShaderTest : public ShaderTest {
protected:
    std::unique_ptr<Sp2ShaderRecord> buildPixelShader(const char* chipName) {
        chip(chipName);
        begin();
        Sp2Cell* fn = sp2_new_cell(ctx, Sp2CellType::FUNCTION, 5);
        fn->setI(4, kClauseAlu);
        Sp2Cell* closure = sp2_new_cell(ctx, Sp2CellType::CLOSURE, 1);
        closure->setChild(0, fn);
        Sp2Cell* call = sp2_new_cell(ctx, Sp2CellType::CALL, 1);
        call->setChild(0, closure);
        Sp2Cell* cv = sp2_new_cell(ctx, Sp2CellType::CLAUSE_VALUE, 1);
        cv->setChild(0, call);
        open(kClauseCf);
        emit("exec_alu", {cv});
        emit("export_done_e", {pixel(0), reg('r', 0)});
        close();
        sp2_gen(ctx).instances.at(0).clauseIndex = ctx->clauseIndex;
        open(kClauseAlu);
        emit("add", {reg('r', 0, "x"), reg('r', 1, "x"), flt(0.5f)});
        emit("mul_l", {reg('r', 0, "y"), reg('r', 1, "y"), flt(2.0f)});
        close();
        ctx->generation = false;
        sp2_finalize_clauses(ctx);
        sp2_layout_clauses(ctx);
        sp2_resolve_fixups(ctx);
        return sp2_build_shader_record(ctx);
    }
};

} // namespace sp2shadertest
