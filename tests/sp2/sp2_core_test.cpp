// Context, source locations, diagnostic forms, cells, collector, symbols and operand checks.
#include <gtest/gtest.h>

#include <functional>

#include "sp2/Sp2Interp.h"
#include "sp2/Sp2Scanner.h"

namespace {

using namespace tevcl::sp2;

// Runs the core functions of the interpreter on a context set up by hand, without running a
// script. The order in SetUp matters: sp2_reset_input puts "<stdin>" into currentFile, so "c.sp2"
// has to be set after it. Errors leave the core as Sp2Diagnostic exceptions, which diagnostic()
// turns into text, and they are also written to sink. Cells live on the heap of ctx, so the tests
// hold plain pointers and free nothing.
class Sp2CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = sp2_context_create(options, &sink);
        sp2_reset_input(ctx);
        ctx->currentFile = "c.sp2";
    }
    void TearDown() override { sp2_context_destroy(ctx); }
    // Returns "(none)" when nothing is thrown, so an error that fails to appear shows up as a text
    // mismatch.
    std::string diagnostic(const std::function<void()>& f) {
        try {
            f();
        } catch (const Sp2Diagnostic& d) {
            return d.text;
        }
        return "(none)";
    }

    Sp2RunOptions options;
    Sp2StringSink sink;
    Sp2Context* ctx = nullptr;
};

TEST_F(Sp2CoreTest, ContextStartsWithItsDefaults) {
    // SetUp has already reset the input of ctx and so replaced some defaults; a second context
    // still has them.
    Sp2Context* fresh = sp2_context_create(options, &sink);
    EXPECT_EQ(fresh->currentFile, "<none>");
    EXPECT_EQ(fresh->currentLocation, -1);
    EXPECT_EQ(fresh->settings.asic, 0);
    EXPECT_EQ(fresh->settings.preferVector, 1);
    EXPECT_NE(fresh->functions.count("len"), 0u);
    EXPECT_NE(fresh->functions.count("asic"), 0u);
    sp2_reset_input(fresh);
    EXPECT_EQ(fresh->currentFile, "<stdin>");
    EXPECT_EQ(fresh->currentLine, 1);
    sp2_context_destroy(fresh);
}

TEST_F(Sp2CoreTest, LocationsShareConsecutiveEntries) {
    ctx->parsing = true;
    ctx->currentLine = 3;
    Sp2Cell* a = sp2_new_int(ctx, 1);
    Sp2Cell* b = sp2_new_int(ctx, 2);
    EXPECT_EQ(a->location, b->location);
    ctx->currentLine = 4;
    Sp2Cell* c = sp2_new_int(ctx, 3);
    ctx->currentLine = 3;
    Sp2Cell* d = sp2_new_int(ctx, 4);
    EXPECT_NE(c->location, a->location);
    EXPECT_NE(d->location, a->location); // seen before, but not directly before
    EXPECT_EQ(a->location, 0);           // the first value keeps its own entry
    EXPECT_EQ(ctx->locations[static_cast<size_t>(d->location)].line, 3);
    EXPECT_STREQ(ctx->locations[static_cast<size_t>(d->location)].file, "c.sp2");
    ctx->parsing = false;
    EXPECT_EQ(sp2_new_int(ctx, 5)->location, -1);
}

TEST_F(Sp2CoreTest, NewlineTokenBelongsToTheLineItEnds) {
    ctx->parsing = true;
    ctx->scanner->setInput("a\nb");
    Sp2Cell* v = nullptr;
    ctx->scanner->lex(&v);
    EXPECT_EQ(ctx->scanner->lex(&v), EOL);
    EXPECT_EQ(ctx->currentLine, 2);
    Sp2Cell* cell = sp2_new_int(ctx, 1);
    EXPECT_EQ(ctx->locations[static_cast<size_t>(cell->location)].line, 1);
}

TEST_F(Sp2CoreTest, DiagnosticForms) {
    ctx->parsing = true;
    ctx->currentLine = 7;
    EXPECT_EQ(diagnostic([&] { sp2_error(ctx, "DIVZER", "integer division by %s", "zero"); }),
              "*E,DIVZER (c.sp2:7): integer division by zero\n");
    Sp2Cell* located = sp2_new_int(ctx, 1);
    ctx->parsing = false;
    ctx->currentLine = 99;
    ctx->currentLocation = located->location;
    EXPECT_EQ(diagnostic([&] { sp2_error(ctx, "BADTYP", "x"); }), "*E,BADTYP (c.sp2:7): x\n");
    ctx->currentLocation = -1;
    EXPECT_EQ(diagnostic([&] { sp2_error(ctx, "UNDEFF", "%d undefined reference%s", 1, ""); }),
              "*E,UNDEFF: 1 undefined reference\n");
    // Text is an argument, never a format.
    EXPECT_EQ(diagnostic([&] { sp2_error(ctx, "REFUNC", "function '%s' redeclared", "%s%n"); }),
              "*E,REFUNC: function '%s%n' redeclared\n");
    ctx->parsing = true;
    ctx->scanner->setInput("foo");
    Sp2Cell* v = nullptr;
    // The message quotes the last token lexed, so the scanner has to read foo before the error is
    // raised.
    ctx->scanner->lex(&v);
    EXPECT_EQ(diagnostic([&] { sp2_syntax_error(ctx, "syntax error, unexpected IDENT"); }),
              "*E,SYNTAX (c.sp2:99): at token 'foo'\n    parse error: syntax error, unexpected IDENT\n");
    // Diagnostics also reach the error stream.
    EXPECT_NE(sink.stderrText.find("*E,BADTYP (c.sp2:7): x\n"), std::string::npos);
}

TEST_F(Sp2CoreTest, ForcedCollectionWithoutRootsReclaimsEverything) {
    for (int i = 0; i < 100; ++i) sp2_new_var_ref(ctx, "name", 0);
    Sp2Cell* arr = sp2_new_cell(ctx, Sp2CellType::ARRAY, 2);
    arr->setChild(0, sp2_new_int(ctx, 1));
    // The function table keeps the cells of the built-in functions alive, so it must be emptied
    // before the heap can drop to zero.
    ctx->functions.clear();
    sp2_gc_collect(ctx, 1);
    EXPECT_EQ(ctx->heap.cells, 0);
    EXPECT_EQ(ctx->heap.bytes, 0);
    EXPECT_EQ(ctx->heap.head, nullptr);
}

TEST_F(Sp2CoreTest, CollectionKeepsWhatRootsReach) {
    int64_t before = ctx->heap.cells;
    Sp2Cell* leaf = sp2_new_int(ctx, 4);
    Sp2Cell* arr = sp2_new_cell(ctx, Sp2CellType::ARRAY, 2);
    arr->setChild(0, leaf);
    // FUNCTION: only slots 2 and 3 are cells; slots 0 and 1 are counts.
    Sp2Cell* fn = sp2_new_cell(ctx, Sp2CellType::FUNCTION, 5);
    // These slots hold plain numbers that the collector must not follow; 12345 taken for a cell
    // would be a bad pointer.
    fn->slots[0].w0 = 12345;
    fn->slots[1].w0 = 3;
    fn->setChild(2, sp2_new_cell(ctx, Sp2CellType::PARAMS, 0));
    fn->setChild(3, arr);
    sp2_new_int(ctx, 9); // garbage
    Sp2RootScope scope(ctx);
    sp2_gc_push(ctx, fn);
    sp2_gc_collect(ctx, 1);
    // The four survivors are fn, its PARAMS cell, arr and leaf, the last two reached through slot
    // 3. The INT 9 has no root and goes.
    EXPECT_EQ(ctx->heap.cells, before + 4);
    EXPECT_EQ(leaf->ival(0), 4);
    // Marks have to be cleared after a collection, or the next one would take the cell for
    // visited.
    EXPECT_EQ(leaf->mark, 0);
    // The tick counter collects at every 1024th tick only.
    ctx->heap.tick = 0;
    // These 1023 unforced calls leave the heap alone. The call after the new INT is number 1024
    // and reclaims that one cell, since fn is still rooted.
    for (int i = 0; i < 1023; ++i) sp2_gc_collect(ctx, 0);
    sp2_new_int(ctx, 1);
    int64_t cells = ctx->heap.cells;
    sp2_gc_collect(ctx, 0);
    EXPECT_EQ(ctx->heap.cells, cells - 1);
}

TEST_F(Sp2CoreTest, ConstructorsAndSwizzles) {
    // In class 5, index 0 is a vector with the selectors x to w, while index 1 is a scalar: its
    // first component selects x and the other three are stars.
    Sp2Cell* pv = sp2_new_register(ctx, 5u << kRegClassShift, 0);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(regSel(pv->reg(0, c)), static_cast<uint32_t>(c));
    Sp2Cell* ps = sp2_new_register(ctx, 5u << kRegClassShift, 1);
    EXPECT_EQ(ps->reg(0, 0), (5u << kRegClassShift) | 1u);
    for (int c = 1; c < 4; ++c) EXPECT_EQ(ps->reg(0, c), (5u << kRegClassShift) | (kSelStar << kRegSelShift));
    Sp2Cell* r = sp2_new_register(ctx, 0, 0x7FF);
    EXPECT_EQ(r->reg(0, 0) & kRegIndexMask, 0x3FFu);

    // Selectors 0 to 3 are x to w, 4 and 5 are the constants 0 and 1, 6 fills positions that the
    // text leaves out, and 7 is the underscore. So "xy" gives 0, 1, 6, 6.
    struct {
        const char* text;
        int sel[4];
    } ok[] = {{"xy", {0, 1, 6, 6}}, {"x_01", {0, 7, 4, 5}}, {"wzyx", {3, 2, 1, 0}}, {"", {6, 6, 6, 6}}};
    for (const auto& c : ok) {
        Sp2Cell* s = sp2_parse_swizzle(ctx, c.text);
        EXPECT_EQ(s->tag, Sp2CellType::SWIZZLE);
        EXPECT_EQ(s->child(0), nullptr);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(s->child(i + 1)->ival(0), c.sel[i]) << c.text;
    }
    EXPECT_EQ(diagnostic([&] { sp2_parse_swizzle(ctx, "xyzwx"); }), "*E,SWIZZL: swizzle 'xyzwx' too long\n");
    EXPECT_EQ(diagnostic([&] { sp2_parse_swizzle(ctx, "XY"); }), "*E,SWIZZX: swizzle 'XY' has unknown components\n");

    // Labels are numbered by one running counter: if the array of three starts at n, it takes n to
    // n + 2, and the next array gets n + 3.
    Sp2Cell* three = sp2_new_label_array(ctx, 3);
    Sp2Cell* next = sp2_new_label_array(ctx, 1);
    EXPECT_EQ(three->count, 3);
    EXPECT_EQ(three->ival(1), three->ival(0) + 1);
    EXPECT_EQ(three->ival(2), three->ival(0) + 2);
    EXPECT_EQ(next->ival(0), three->ival(0) + 3);
}

TEST_F(Sp2CoreTest, CellsFromLists) {
    // LIST cells are (rest, element); the chain a -> b -> c holds 1, 2, 3 in source order.
    Sp2Cell* c = sp2_new_node(ctx, Sp2CellType::LIST, {nullptr, sp2_new_int(ctx, 3)});
    Sp2Cell* b = sp2_new_node(ctx, Sp2CellType::LIST, {c, sp2_new_int(ctx, 2)});
    Sp2Cell* a = sp2_new_node(ctx, Sp2CellType::LIST, {b, sp2_new_int(ctx, 1)});
    Sp2Cell* block = sp2_cells_from_list(ctx, Sp2CellType::BLOCK, a);
    ASSERT_EQ(block->count, 3);
    EXPECT_EQ(block->child(2)->ival(0), 3);
    // Unlike sp2_cells_from_list, which keeps the elements as child cells, this packs their
    // numbers into one cell. Each element must therefore hold a single value, and the cell with
    // two is refused below.
    Sp2Cell* values = sp2_values_from_list(ctx, Sp2CellType::INT, a);
    ASSERT_EQ(values->count, 3);
    EXPECT_EQ(values->ival(0), 1);
    EXPECT_EQ(values->ival(2), 3);
    EXPECT_EQ(sp2_cells_from_list(ctx, Sp2CellType::ARRAY, nullptr)->count, 0);
    EXPECT_EQ(diagnostic([&] { sp2_cells_from_list(ctx, Sp2CellType::ARRAY, sp2_new_int(ctx, 1)); }),
              "*E,INT000: internal error\n");
    Sp2Cell* two = sp2_new_node(ctx, Sp2CellType::LIST, {nullptr, sp2_new_cell(ctx, Sp2CellType::INT, 2)});
    EXPECT_EQ(diagnostic([&] { sp2_values_from_list(ctx, Sp2CellType::INT, two); }), "*E,INT014: internal error\n");
}

TEST_F(Sp2CoreTest, ScopesAndSlots) {
    sp2_declare_variable(ctx, "g", VARIDENT);
    size_t globals = ctx->frame.size();
    sp2_declare_variable(ctx, "g", VARIDENT); // same global
    EXPECT_EQ(ctx->frame.size(), globals);
    ctx->nestingLevel = 1;
    sp2_declare_variable(ctx, "g", VARIDENT); // shadows the global
    sp2_declare_variable(ctx, "a", VARIDENT);
    ctx->nestingLevel = 2;
    // Level 1 may reuse the name of a global, but level 2 may not repeat a name from level 1.
    EXPECT_EQ(diagnostic([&] { sp2_declare_variable(ctx, "a", VARIDENT); }),
              "*E,REDECL: variable 'a' is already declared in this scope\n");
    sp2_declare_variable(ctx, "b", VARIDENT);
    // The locals g, a and b take slots 0, 1 and 2. Popping back to level 1 frees the slot of b,
    // while functionMaxLocals keeps the peak of 3.
    EXPECT_EQ(ctx->nextLocalSlot, 3);
    // sp2_pop_scope drops what lies deeper than nestingLevel, so the level has to be lowered
    // first.
    ctx->nestingLevel = 1;
    sp2_pop_scope(ctx);
    EXPECT_EQ(ctx->nextLocalSlot, 2);
    EXPECT_EQ(sp2_lookup_variable(ctx, "b", true), nullptr);
    EXPECT_EQ(ctx->functionMaxLocals, 3);
    sp2_declare_local(ctx, "L", VARIDENT);
    Sp2Cell* ref = nullptr;
    EXPECT_EQ(sp2_resolve_identifier(ctx, "L", &ref, IDENT), VARIDENT);
    // Names from sp2_declare_local are numbered separately and marked with kSlotClosure. A slot
    // without a mark is an ordinary local, and kSlotAbsolute marks a global.
    EXPECT_EQ(static_cast<uint32_t>(ref->slots[0].w0), kSlotClosure | 0u);
    EXPECT_EQ(sp2_resolve_identifier(ctx, "g", &ref, IDENT), VARIDENT);
    EXPECT_EQ(static_cast<uint32_t>(ref->slots[0].w0), 0u); // the local
    // For an unknown name the result is the token passed as the last argument, here IDENT.
    EXPECT_EQ(sp2_resolve_identifier(ctx, "nope", &ref, IDENT), IDENT);
    ctx->nestingLevel = 0;
    sp2_pop_scope(ctx);
    EXPECT_TRUE(ctx->closureScopes.empty());
    EXPECT_EQ(ctx->nextClosureSlot, 0);
    EXPECT_EQ(ctx->maxClosureSlots, 1);
    EXPECT_EQ(sp2_resolve_identifier(ctx, "g", &ref, IDENT), VARIDENT);
    EXPECT_EQ(static_cast<uint32_t>(ref->slots[0].w0), kSlotAbsolute | 0u);
    EXPECT_EQ(diagnostic([&] { sp2_declare_local(ctx, "x", VARIDENT); }), "*E,INT021: internal error\n");
}

TEST_F(Sp2CoreTest, PromotionAndReading) {
    Sp2Cell* ints = sp2_new_cell(ctx, Sp2CellType::INT, 2);
    ints->setI(0, 1);
    ints->setI(1, -3);
    // Promotion works in place: the same cell comes back with a new tag and converted values, so
    // other holders of the cell see floats too.
    EXPECT_EQ(sp2_promote(Sp2CellType::FLOAT, ctx, ints), ints);
    EXPECT_EQ(ints->tag, Sp2CellType::FLOAT);
    EXPECT_EQ(ints->fval(1), -3.0f);
    Sp2Cell* s = sp2_new_string(ctx, "x");
    EXPECT_EQ(diagnostic([&] { sp2_promote(Sp2CellType::FLOAT, ctx, s); }), "*E,NFLOAT: cannot promote to float\n");
    EXPECT_EQ(diagnostic([&] { sp2_promote(Sp2CellType::LVALUE_ELEMENTS, ctx, s); }),
              "*E,NOTVAR: cannot promote to variable-elements\n");
    EXPECT_EQ(diagnostic([&] { sp2_promote(Sp2CellType::INT, ctx, s); }), "*E,NOPROM: bad type\n");

    sp2_declare_variable(ctx, "i", VARIDENT);
    sp2_declare_variable(ctx, "f", VARIDENT);
    sp2_declare_variable(ctx, "u", VARIDENT);
    Sp2Cell *ri = nullptr, *rf = nullptr, *ru = nullptr;
    sp2_resolve_identifier(ctx, "i", &ri, IDENT);
    sp2_resolve_identifier(ctx, "f", &rf, IDENT);
    sp2_resolve_identifier(ctx, "u", &ru, IDENT);
    sp2_store_slot(ri, ctx, sp2_new_int(ctx, 2));
    Sp2Cell* fv = sp2_new_cell(ctx, Sp2CellType::FLOAT, 1);
    fv->setF(0, 0.5f);
    sp2_store_slot(rf, ctx, fv);
    EXPECT_EQ(diagnostic([&] { sp2_promote(Sp2CellType::LVALUE_ELEMENTS, ctx, ru); }),
              "*E,LSLICE: cannot obtain an lvalue slice of an unassigned variable\n");
    EXPECT_EQ(diagnostic([&] { sp2_read_variable(ru, ctx); }), "*E,UNDEFV: variable read before written\n");
    Sp2Cell* li = sp2_promote(Sp2CellType::LVALUE_ELEMENTS, ctx, ri);
    Sp2Cell* lf = sp2_promote(Sp2CellType::LVALUE_ELEMENTS, ctx, rf);
    Sp2Cell* both = sp2_new_cell(ctx, Sp2CellType::LVALUE_ELEMENTS, 2);
    // Each slot names one element of a variable, so slots from two variables can be joined in one
    // cell. Reading it meets INT 2 and FLOAT 0.5, and the result is FLOAT for both.
    both->slots[0] = li->slots[0];
    both->slots[1] = lf->slots[0];
    Sp2Cell* v = sp2_read_variable(both, ctx);
    EXPECT_EQ(v->tag, Sp2CellType::FLOAT);
    EXPECT_EQ(v->fval(0), 2.0f);
    EXPECT_EQ(v->fval(1), 0.5f);
    EXPECT_EQ(sp2_read_variable(sp2_new_cell(ctx, Sp2CellType::LVALUE_ELEMENTS, 0), ctx)->tag, Sp2CellType::INT);
    EXPECT_EQ(diagnostic([&] { sp2_read_variable(s, ctx); }), "*E,INT016: internal error\n");
    // An element that no longer exists in its variable is refused.
    sp2_store_slot(rf, ctx, sp2_new_cell(ctx, Sp2CellType::FLOAT, 0));
    EXPECT_EQ(diagnostic([&] { sp2_read_variable(both, ctx); }), "*E,MAXIDX: array index/slice exceeds size\n");
}

TEST_F(Sp2CoreTest, FunctionTreeAndPendingReferences) {
    // The lookup gives an entry even for a name not declared yet, and uses that come before the
    // declaration wait in its pending list. sp2_declare_function then turns each waiting
    // FUNCTION_REF into a CLOSURE over the body and empties the list.
    Sp2FunctionEntry* e = sp2_find_function(ctx, "later");
    Sp2Cell* ref1 = sp2_new_cell(ctx, Sp2CellType::FUNCTION_REF, 1);
    Sp2Cell* ref2 = sp2_new_cell(ctx, Sp2CellType::FUNCTION_REF, 1);
    e->pending.push_back({ref1, 0});
    e->pending.push_back({ref2, 0});
    Sp2Cell* body = sp2_new_cell(ctx, Sp2CellType::FUNCTION, 5);
    sp2_declare_function(ctx, "later", body);
    EXPECT_EQ(ref1->tag, Sp2CellType::CLOSURE);
    EXPECT_EQ(ref2->child(0), body);
    EXPECT_TRUE(e->pending.empty());
    EXPECT_EQ(diagnostic([&] { sp2_declare_function(ctx, "later", body); }),
              "*E,REFUNC: function 'later' redeclared\n");
    EXPECT_EQ(sp2_find_function(ctx, "later"), e);
}

TEST_F(Sp2CoreTest, OperandChecks) {
    Sp2Cell* mod = sp2_new_cell(ctx, Sp2CellType::MODIFIER, 1);
    // Slot 0 of a MODIFIER holds a pointer to its name, not a cell, and an operand goes into slot
    // 1. A cell with one slot therefore has no operand.
    mod->slots[0].w0 = reinterpret_cast<uintptr_t>("count");
    EXPECT_EQ(diagnostic([&] { sp2_check_mod_operand(ctx, mod, 1, 64); }), "*E,OPMODS: mod 'count' needs an operand\n");
    Sp2Cell* mod2 = sp2_new_cell(ctx, Sp2CellType::MODIFIER, 2);
    mod2->slots[0].w0 = reinterpret_cast<uintptr_t>("count");
    mod2->setChild(1, sp2_new_int(ctx, 0));
    EXPECT_EQ(diagnostic([&] { sp2_check_mod_operand(ctx, mod2, 1, 64); }),
              "*E,OPMODS: operand of mod 'count' has to be 1..64\n");
    Sp2Cell* f = sp2_new_cell(ctx, Sp2CellType::FLOAT, 1);
    f->setF(0, 2.0f);
    // 2.0 lies within 1..64 but is refused with the same message, as the operand has to be an INT.
    mod2->setChild(1, f);
    EXPECT_EQ(diagnostic([&] { sp2_check_mod_operand(ctx, mod2, 1, 64); }),
              "*E,OPMODS: operand of mod 'count' has to be 1..64\n");
    mod2->setChild(1, sp2_new_int(ctx, 64));
    EXPECT_EQ(sp2_check_mod_operand(ctx, mod2, 1, 64), 64);

    Sp2Cell* r3 = sp2_new_register(ctx, 0, 3);
    EXPECT_EQ(sp2_check_opcode_param(ctx, r3), 15u);
    Sp2Cell* r3x_ = sp2_copy_cell(ctx, r3);
    // The result has one bit for each component that is not a star. A masked component still
    // counts, so x and the masked y give 1 + 2 = 3.
    r3x_->setReg(0, 1, withSel(r3->reg(0, 1), kSelMasked));
    r3x_->setReg(0, 2, withSel(r3->reg(0, 2), kSelStar));
    r3x_->setReg(0, 3, withSel(r3->reg(0, 3), kSelStar));
    EXPECT_EQ(sp2_check_opcode_param(ctx, r3x_), 3u);
    EXPECT_EQ(sp2_check_opcode_param(ctx, f), 1u);
    EXPECT_EQ(diagnostic([&] { sp2_check_opcode_param(ctx, sp2_new_string(ctx, "s")); }),
              "*E,OPPARM: only registers or numbers allowed as opcode params\n");
    EXPECT_EQ(diagnostic([&] { sp2_check_opcode_param(ctx, sp2_new_cell(ctx, Sp2CellType::INT, 2)); }),
              "*E,OPPARM: vectors cannot be used as opcode params\n");

    // A mask may keep a component in its own place or mask it out. Moving one, as yx does below,
    // is an error.
    uint32_t xy__[4] = {0u << kRegSelShift, 1u << kRegSelShift, kSelMasked << kRegSelShift, kSelMasked << kRegSelShift};
    int expected[4] = {1, 1, 0, 0};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(sp2_check_mask(ctx, xy__, c), expected[c]);
    uint32_t yx[4] = {1u << kRegSelShift, 0u << kRegSelShift, kSelStar << kRegSelShift, kSelStar << kRegSelShift};
    EXPECT_EQ(diagnostic([&] { sp2_check_mask(ctx, yx, 0); }), "*E,CMPMSK: mask does not accept component swizzle\n");
}

} // namespace
