// Clause layout, labels, forward references, clause-instance reuse and COUNT patching.
#include "shader_test_util.h"

namespace sp2shadertest {
namespace {

// Builds shaders clause by clause and checks where each clause lands, how references to clauses
// and labels are filled in, and which diagnostics stop a bad shader. A CF statement that takes a
// clause value registers an instance in the generator state; a test then supplies that instance's
// words and runs the finishing passes, after which the CF words hold their final addresses and
// counts. Order matters: opcodes and labels are refused while no clause is open.
class ClauseTest : public ShaderTest {
protected:
    // A clause value calling a clause function of the kind with the given arguments.
    Sp2Cell* clauseValue(int kind, std::initializer_list<Sp2Cell*> args, Sp2Cell* fn = nullptr) {
        // The kind argument counts only when no function is given; otherwise the function's own
        // slot 4 decides. Tests that compare instances pass one fn, since each call without it
        // makes a new function cell.
        if (!fn) {
            fn = sp2_new_cell(ctx, Sp2CellType::FUNCTION, 5);
            fn->setI(4, kind);
        }
        // The evaluator's callee is a closure over the clause function.
        Sp2Cell* closure = sp2_new_cell(ctx, Sp2CellType::CLOSURE, 1);
        closure->setChild(0, fn);
        Sp2Cell* call = sp2_new_cell(ctx, Sp2CellType::CALL, 1 + static_cast<int>(args.size()));
        call->setChild(0, closure);
        int i = 1;
        for (Sp2Cell* a : args) call->setChild(i++, a);
        Sp2Cell* cv = sp2_new_cell(ctx, Sp2CellType::CLAUSE_VALUE, 1);
        cv->setChild(0, call);
        return cv;
    }
    // Stands in for the generation of pending instances: instance n gets a clause of
    // the kind holding `count` zero words.
    void fillInstance(int n, int kind, size_t count) {
        // The index is taken before open(), so it names the clause opened next. The instance must
        // already exist, or at() throws, so the CF statements that refer to it are emitted first.
        sp2_gen(ctx).instances.at(static_cast<size_t>(n)).clauseIndex = ctx->clauseIndex;
        open(kind);
        std::vector<uint32_t> w(count, 0);
        if (count) sp2_clause_append_words(ctx, w.data(), w.size());
        close();
    }
    // Resolving comes last because the fields it writes hold addresses that the layout has just
    // assigned.
    void finish() {
        sp2_finalize_clauses(ctx);
        sp2_layout_clauses(ctx);
        sp2_resolve_fixups(ctx);
    }
};

// The clauses are opened as fetch, ALU, CF but placed in the reverse order. CF fills words 0 to 5,
// ALU is moved up to 16 and ends at 22, and fetch is moved up to 24 and ends at 32.
TEST_F(ClauseTest, LayoutAlignsSectionsInKindOrder) {
    begin();
    const uint32_t six[6] = {1, 2, 3, 4, 5, 6};
    const uint32_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    open(kClauseFetch);
    sp2_clause_append_words(ctx, eight, 8);
    close();
    open(kClauseAlu);
    sp2_clause_append_words(ctx, six, 6);
    close();
    open(kClauseCf);
    sp2_clause_append_words(ctx, six, 6);
    close();
    sp2_layout_clauses(ctx);
    const Sp2ShaderGen& g = sp2_gen(ctx);
    EXPECT_EQ(g.clauses[2].address, 0);
    EXPECT_EQ(g.clauses[1].address, 16);
    EXPECT_EQ(g.clauses[0].address, 24);
    EXPECT_EQ(g.endCf, 6u);
    EXPECT_EQ(g.endAlu, 22u);
    EXPECT_EQ(g.programLength, 32u);
}

TEST_F(ClauseTest, EqualArgumentsShareOneInstance) {
    begin();
    Sp2Cell* fn = sp2_new_cell(ctx, Sp2CellType::FUNCTION, 5);
    fn->setI(4, kClauseAlu);
    // The values behind a and b have separate clause value, call and closure cells, so the shared
    // index comes from the same function and equal arguments, not from the identity of those
    // cells.
    const int a = sp2_instantiate_clause(ctx, clauseValue(kClauseAlu, {num(3), flt(1.0f)}, fn), kClauseAlu);
    const int b = sp2_instantiate_clause(ctx, clauseValue(kClauseAlu, {num(3), flt(1.0f)}, fn), kClauseAlu);
    const int c = sp2_instantiate_clause(ctx, clauseValue(kClauseAlu, {num(4), flt(1.0f)}, fn), kClauseAlu);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(sp2_gen(ctx).instances.size(), 2u);
    // A shader argument is never equal, so it never shares.
    Sp2Cell* s = sp2_new_cell(ctx, Sp2CellType::SHADER, 1);
    const int d = sp2_instantiate_clause(ctx, clauseValue(kClauseAlu, {s}, fn), kClauseAlu);
    const int e = sp2_instantiate_clause(ctx, clauseValue(kClauseAlu, {s}, fn), kClauseAlu);
    EXPECT_NE(d, e);
}

TEST_F(ClauseTest, WrongClauseKindIsRefused) {
    begin();
    open(kClauseCf);
    const std::string text = failure([&] { emit("exec_alu", {clauseValue(kClauseFetch, {})}); });
    EXPECT_EQ(text, "*E,CALLCT: bad clause type instantiated\n");
}

TEST_F(ClauseTest, CountsArePatchedAndAddressesResolved) {
    chip("SOL1"); // ASIC_FETCHLEN 16
    begin();
    open(kClauseCf);
    emit("exec_alu", {clauseValue(kClauseAlu, {})});
    emit("exec_tex", {clauseValue(kClauseFetch, {})});
    close();
    fillInstance(0, kClauseAlu, 6);
    fillInstance(1, kClauseFetch, 36); // nine instructions
    finish();
    const std::vector<uint32_t> w = words();
    // Address fields count 64-bit slots, so word 16 is stored as 8 and word 24 as 12. COUNT fields
    // hold the length minus one.
    EXPECT_EQ(w[0] & 0x3FFFFF, 8u);     // ALU clause at word 16
    EXPECT_EQ((w[1] >> 18) & 0x7F, 2u); // three slots
    EXPECT_EQ(w[2], 12u);               // fetch clause at word 24
    EXPECT_EQ((w[3] >> 10) & 7, 0u);    // COUNT 8: low bits 0 ...
    EXPECT_EQ((w[3] >> 19) & 1, 1u);    // ... and bit 3 in bit 19
}

TEST_F(ClauseTest, LengthLimitsAreDiagnosed) {
    struct Case {
        const char* chip;
        int kind;
        size_t words;
        const char* text;
    };
    // The non-zero lengths are one unit past their limits: 258 words are 129 ALU slots, and 36
    // words are nine fetch instructions of four words.
    const Case cases[] = {
        {"TAM0", kClauseAlu, 258, "*E,SUBLEN: ALU clause too long (max is 128)\n"},
        {"TAM0", kClauseFetch, 36, "*E,SUBLEN: fetch clause too long (max is 8 on TAM0)\n"},
        {"TAM0", kClauseAlu, 0, "*E,SUBLEN: clause length cannot be 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        chip(c.chip);
        begin();
        open(kClauseCf);
        emit(c.kind == kClauseAlu ? "exec_alu" : "exec_tex", {clauseValue(c.kind, {})});
        close();
        fillInstance(0, c.kind, c.words);
        EXPECT_EQ(failure([&] { finish(); }), c.text);
        sp2_gen(ctx).fixups.clear();
        sp2_gen(ctx).instanceRefs.clear();
    }
}

TEST_F(ClauseTest, LabelsResolveAndUndefinedOnesAreReportedAtTheReference) {
    ctx->locations.push_back({"t.sp2", 7});
    begin();
    open(kClauseCf);
    emit("jump", {label(3)});
    // Location 0 is the t.sp2:7 entry. It is current only while the jump to label 4 is emitted, so
    // the report made much later can name it only if the reference kept it.
    ctx->currentLocation = 0;
    emit("jump", {label(4)});
    ctx->currentLocation = -1;
    sp2_define_label(3, ctx);
    EXPECT_EQ(failure([&] { sp2_define_label(3, ctx); }), "*E,LBLDEF: label redefined\n");
    emit("nop");
    close();
    EXPECT_EQ(failure([&] { finish(); }), "*E,NLABEL (t.sp2:7): label referenced but not defined\n");
    sp2_gen(ctx).fixups.clear();
}

TEST_F(ClauseTest, LabelsOutsideClausesAreRefused) {
    begin();
    EXPECT_EQ(failure([&] { sp2_define_label(0, ctx); }),
              "*E,CLAUSE: it's not possible to create labels outside a clause\n");
    EXPECT_EQ(failure([&] { emit("nop"); }), "*E,CLAUSE: it's not possible to emit opcodes outside a clause\n");
}

TEST_F(ClauseTest, ResetAfterAFinishedShaderStartsClean) {
    begin();
    open(kClauseCf);
    emit("jump", {label(1)});
    sp2_define_label(1, ctx);
    emit("nop");
    close();
    finish();
    EXPECT_EQ(words()[0], 1u);
    begin(); // the label table stays, its definitions are cleared
    open(kClauseCf);
    // The previous shader defined label 1 too; had begin() kept that definition, this call would
    // be refused as a redefinition.
    sp2_define_label(1, ctx);
    close();
    EXPECT_EQ(sp2_gen(ctx).clauses.size(), 1u);
}

} // namespace
} // namespace sp2shadertest
