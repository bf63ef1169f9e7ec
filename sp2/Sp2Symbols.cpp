// Symbols, scopes, slots and functions of the sp2 interpreter.
#include <algorithm>
#include <cstring>

#include "sp2/Sp2Interp.h"
#include "sp2/Sp2Scanner.h"

namespace tevcl::sp2 {

// Maps names to functions and variables while sp2 code is read, and turns the resulting slot codes
// into cells when it runs. A function entry is created on first mention, so references may precede
// the declaration: they wait in its pending list until sp2_declare_function patches them, and
// sp2_check_undefined_functions reports those left over. A variable's level picks its storage:
// zero for an absolute frame slot, positive for one relative to frameBase, negative for a closure
// slot. sp2_resolve_identifier encodes that choice in a VAR_REF, which slotOf decodes on each load
// and store.
Sp2FunctionEntry* sp2_find_function(Sp2Context* ctx, const std::string& name) {
    auto [it, inserted] = ctx->functions.try_emplace(name);
    if (inserted) it->second.name = name;
    return &it->second;
}

// A name can get a body only once. Cells waiting for it are changed in place into closures, so
// expressions already holding them need no rebuilding.
void sp2_declare_function(Sp2Context* ctx, const std::string& name, Sp2Cell* body) {
    Sp2FunctionEntry* entry = sp2_find_function(ctx, name);
    if (entry->body) sp2_error(ctx, "REFUNC", "function '%s' redeclared", name.c_str());
    entry->body = body;
    for (auto it = entry->pending.rbegin(); it != entry->pending.rend(); ++it) {
        it->cell->tag = Sp2CellType::CLOSURE;
        it->cell->setChild(0, body);
    }
    entry->pending.clear();
}

void sp2_check_undefined_functions(Sp2Context* ctx) {
    if (ctx->functions.empty()) return;
    int count = 0;
    for (auto& [name, entry] : ctx->functions) {
        // A name that was looked up but never left a waiting reference is not an error.
        if (entry.body || entry.pending.empty()) continue;
        std::string line = sp2_format("*W,UNDEFF: undefined function reference '%s' (", name.c_str());
        bool first = true;
        for (auto it = entry.pending.rbegin(); it != entry.pending.rend(); ++it) {
            if (!first) line += ", ";
            first = false;
            int32_t loc = it->cell->location;
            if (loc >= 0 && static_cast<size_t>(loc) < ctx->locations.size())
                line += sp2_format("%s:%d", ctx->locations[static_cast<size_t>(loc)].file,
                                   ctx->locations[static_cast<size_t>(loc)].line);
            else
                line += "?";
        }
        line += ")\n";
        if (ctx->sink) ctx->sink->err(line);
        ++count;
    }
    // The final error sums up several places, so no single source location is kept for it.
    ctx->currentLocation = -1;
    if (count != 0) sp2_error(ctx, "UNDEFF", "%d undefined reference%s", count, count > 1 ? "s" : "");
}

// The cell keeps the parameter words in child 2, the handler in slot 3 and its data word in slot
// 4. Since it is registered through sp2_declare_function, a second definition of the same name is
// refused.
void sp2_define_builtin(Sp2Context* ctx, uint32_t data, const char* name, Sp2Handler handler,
                        std::initializer_list<uint32_t> params) {
    Sp2Cell* p = sp2_new_cell(ctx, Sp2CellType::PARAMS, static_cast<int>(params.size()));
    int i = 0;
    for (uint32_t w : params) p->slots[i++].w0 = w;
    Sp2Cell* b = sp2_new_cell(ctx, Sp2CellType::BUILTIN, 5);
    b->setChild(2, p);
    b->slots[3].w0 = reinterpret_cast<uintptr_t>(handler);
    b->slots[4].w0 = data;
    sp2_declare_function(ctx, name, b);
}

// Searches newest first, and the scopes before the closure variables. With globals false, level 0
// entries are skipped. The result points into the scope lists, so do not hold it across a
// declaration or sp2_pop_scope.
const Sp2ScopeEntry* sp2_lookup_variable(Sp2Context* ctx, const std::string& name, bool globals) {
    for (auto it = ctx->scopes.rbegin(); it != ctx->scopes.rend(); ++it) {
        if (it->level > 0 || globals) {
            if (it->name == name) return &*it;
        }
    }
    for (auto it = ctx->closureScopes.rbegin(); it != ctx->closureScopes.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

// Looks at every live local whatever its level, so an inner block cannot reuse an outer local's
// name. Level 0 entries are exempt, which lets a local hide a global.
static void checkRedeclared(Sp2Context* ctx, const std::string& name) {
    for (const auto& e : ctx->scopes)
        if (e.level > 0 && e.name == name)
            sp2_error(ctx, "REDECL", "variable '%s' is already declared in this scope", name.c_str());
    for (const auto& e : ctx->closureScopes)
        if (e.name == name) sp2_error(ctx, "REDECL", "variable '%s' is already declared in this scope", name.c_str());
}

void sp2_declare_variable(Sp2Context* ctx, const std::string& name, int token) {
    // Declaring a known name again at the top level does nothing, so the variable keeps its slot
    // and value.
    if (ctx->nestingLevel == 0 && sp2_lookup_variable(ctx, name, true)) return;
    checkRedeclared(ctx, name);
    Sp2ScopeEntry e{name, token, 0, ctx->nestingLevel};
    if (ctx->nestingLevel > 0) {
        e.slot = ctx->nextLocalSlot++;
        // Slots are reused once a scope is popped, so the peak is recorded separately from the
        // next free slot.
        ctx->functionMaxLocals = std::max(ctx->functionMaxLocals, ctx->nextLocalSlot);
    } else {
        // A global takes the slot at frameTop, and the base then moves above it so that relative
        // locals cannot overlap it: with frameTop 3 the global gets slot 3, and top and base
        // become 4.
        e.slot = static_cast<int>(ctx->frameTop);
        sp2_grow_frame_slots(ctx, 1);
        ctx->frameTop += 1;
        ctx->frameBase = ctx->frameTop;
    }
    ctx->scopes.push_back(std::move(e));
}

// Declares a closure variable. The negated nesting level is what later marks it as one, so level 0
// is refused: it would look like a global.
void sp2_declare_local(Sp2Context* ctx, const std::string& name, int token) {
    checkRedeclared(ctx, name);
    if (ctx->nestingLevel == 0) sp2_error(ctx, "INT021", "internal error");
    ctx->closureScopes.push_back({name, token, ctx->nextClosureSlot, -ctx->nestingLevel});
    ctx->nextClosureSlot += 1;
    ctx->maxClosureSlots = std::max(ctx->maxClosureSlots, ctx->nextClosureSlot);
}

Sp2Cell* sp2_new_var_ref(Sp2Context* ctx, const std::string& name, uint32_t code) {
    Sp2Cell* ref = sp2_new_cell(ctx, Sp2CellType::VAR_REF, 1);
    ref->slots[0].w0 = code;
    // The cell gets its own heap copy of the name, because the caller's string may not outlive it.
    char* copy = new char[name.size() + 1];
    std::memcpy(copy, name.c_str(), name.size() + 1);
    ref->slots[0].w1 = reinterpret_cast<uintptr_t>(copy);
    return ref;
}

// Returns the token of a known name, otherwise defaultToken with *value left untouched. Pass a
// null value to learn the token without creating a reference cell.
int sp2_resolve_identifier(Sp2Context* ctx, const std::string& name, Sp2Cell** value, int defaultToken) {
    const Sp2ScopeEntry* e = sp2_lookup_variable(ctx, name, true);
    if (!e) return defaultToken;
    if (value) {
        uint32_t code = static_cast<uint32_t>(e->slot) & kSlotIndexMask;
        if (e->level == 0)
            code |= kSlotAbsolute;
        else if (e->level < 0)
            code |= kSlotClosure;
        *value = sp2_new_var_ref(ctx, name, code);
    }
    return e->token;
}

// Expects nestingLevel to be lowered already and drops the entries deeper than it. Each of them
// took one local slot, so the count removed is given back: returning to level 1 with two level 2
// entries moves nextLocalSlot from 5 to 3. Closure variables stay until level 0.
void sp2_pop_scope(Sp2Context* ctx) {
    int level = ctx->nestingLevel;
    auto& s = ctx->scopes;
    size_t before = s.size();
    s.erase(std::remove_if(s.begin(), s.end(), [&](const Sp2ScopeEntry& e) { return e.level > level; }), s.end());
    ctx->nextLocalSlot -= static_cast<int>(before - s.size());
    if (level == 0) {
        ctx->nextClosureSlot -= static_cast<int>(ctx->closureScopes.size());
        ctx->closureScopes.clear();
    }
}

// Turns a name first taken for a function into a closure variable; other expressions pass through
// unchanged. The cells are retagged in place, so the returned expr changes too if it is among
// them.
Sp2Cell* sp2_declare_function_local(Sp2Context* ctx, Sp2Cell* expr, int token) {
    if (!expr || expr->tag != Sp2CellType::FUNCTION_REF) return expr;
    auto* entry = reinterpret_cast<Sp2FunctionEntry*>(expr->slots[0].w0);
    std::string name = entry->name;
    sp2_declare_local(ctx, name, token);
    const Sp2ScopeEntry* e = sp2_lookup_variable(ctx, name, true);
    uint32_t slot = static_cast<uint32_t>(e->slot) & kSlotIndexMask;
    // Only references made under the current functionDefCounter are converted. They sit at the
    // back of the list, so the loop stops at the first one from another definition, which stays a
    // function reference.
    while (!entry->pending.empty() && entry->pending.back().counter == ctx->functionDefCounter) {
        Sp2Cell* cell = entry->pending.back().cell;
        entry->pending.pop_back();
        cell->tag = Sp2CellType::VAR_REF;
        cell->slots[0].w0 = kSlotClosure | slot;
        char* copy = new char[name.size() + 1];
        std::memcpy(copy, name.c_str(), name.size() + 1);
        cell->slots[0].w1 = reinterpret_cast<uintptr_t>(copy);
    }
    return expr;
}

// Makes room for n slots above frameTop but leaves moving frameTop to the caller. New slots are
// null, which reads report as a variable read before written. Returns the previous size.
size_t sp2_grow_frame_slots(Sp2Context* ctx, size_t n) {
    size_t old = ctx->frame.size();
    sp2_check_count(ctx, static_cast<int64_t>(ctx->frameTop + n));
    ctx->frame.resize(ctx->frameTop + n, nullptr);
    return old;
}

void sp2_grow_closure_slots(Sp2Context* ctx, size_t n) {
    size_t old = ctx->closure.size();
    size_t count = ctx->closureTop + n;
    sp2_check_count(ctx, static_cast<int64_t>(count));
    ctx->closure.resize(count, nullptr);
    // Only slots beyond the old size are filled, so existing closure variables keep their values.
    for (size_t i = old; i < count; ++i) ctx->closure[i] = sp2_new_label_array(ctx, 1);
}

// Code 2 with frameBase 10 means frame[12], while the same index marked absolute means frame[2].
// The returned address lasts only until the frame or closure array is resized.
static Sp2Cell** slotOf(Sp2Cell* ref, Sp2Context* ctx, bool store) {
    uint32_t code = static_cast<uint32_t>(ref->slots[0].w0);
    size_t index = code & kSlotIndexMask;
    if (code & kSlotAbsolute) {
        if (index >= ctx->frame.size()) sp2_error(ctx, store ? "INT023" : "INT022", "internal error");
        return &ctx->frame[index];
    }
    if (code & kSlotClosure) {
        index += ctx->closureBase;
        if (index >= ctx->closure.size()) sp2_error(ctx, store ? "INT023" : "INT022", "internal error");
        return &ctx->closure[index];
    }
    index += ctx->frameBase;
    if (index >= ctx->frame.size()) sp2_error(ctx, store ? "INT010" : "INT009", "internal error");
    return &ctx->frame[index];
}

// Stores the pointer, not a copy, so the variable and other holders of the cell share later
// changes made in place.
void sp2_store_slot(Sp2Cell* ref, Sp2Context* ctx, Sp2Cell* value) { *slotOf(ref, ctx, true) = value; }

Sp2Cell* sp2_load_slot(Sp2Cell* ref, Sp2Context* ctx) { return *slotOf(ref, ctx, false); }

static void toFloat(Sp2Cell* v) {
    for (int i = 0; i < v->count; ++i) v->setF(i, static_cast<float>(v->ival(i)));
    v->tag = Sp2CellType::FLOAT;
}

Sp2Cell* sp2_promote(Sp2CellType target, Sp2Context* ctx, Sp2Cell* value) {
    if (target == Sp2CellType::FLOAT) {
        if (value->tag == Sp2CellType::FLOAT) return value;
        if (value->tag == Sp2CellType::INT) {
            // The cost is charged by element count before converting. The conversion changes the
            // given cell itself, so its other holders see floats as well.
            sp2_spend(ctx, static_cast<uint64_t>(value->count));
            toFloat(value);
            return value;
        }
        sp2_error(ctx, "NFLOAT", "cannot promote to float");
    }
    if (target == Sp2CellType::LVALUE_ELEMENTS) {
        if (value->tag == Sp2CellType::LVALUE_ELEMENTS) return value;
        if (value->tag == Sp2CellType::VAR_REF) {
            Sp2Cell* v = sp2_load_slot(value, ctx);
            if (!v) sp2_error(ctx, "LSLICE", "cannot obtain an lvalue slice of an unassigned variable");
            Sp2Cell* out = sp2_new_cell(ctx, Sp2CellType::LVALUE_ELEMENTS, v->count);
            for (int i = 0; i < v->count; ++i) {
                // Each entry pairs the variable reference with an element index, not with the
                // value, so the element is looked up afresh at every use.
                out->setChild(i, value);
                out->slots[i].w1 = static_cast<uint32_t>(i);
            }
            return out;
        }
        sp2_error(ctx, "NOTVAR", "cannot promote to variable-elements");
    }
    if (value->tag != target) sp2_error(ctx, "NOPROM", "bad type");
    return value;
}

// The element an LVALUE_ELEMENTS entry names; the variable may have been given a shorter
// value since the entry was made, which is refused instead of reading past its end.
Sp2Cell* sp2_lvalue_target(Sp2Context* ctx, Sp2Cell* elements, int i, int* index) {
    Sp2Cell* v = sp2_load_slot(elements->child(i), ctx);
    if (!v) sp2_error(ctx, "UNDEFV", "variable read before written");
    *index = static_cast<int>(elements->slots[i].w1);
    if (*index >= v->count) sp2_error(ctx, "MAXIDX", "array index/slice exceeds size");
    return v;
}

Sp2Cell* sp2_read_variable(Sp2Cell* value, Sp2Context* ctx) {
    if (value->tag == Sp2CellType::VAR_REF) {
        Sp2Cell* v = sp2_load_slot(value, ctx);
        if (!v) sp2_error(ctx, "UNDEFV", "variable read before written");
        return v;
    }
    if (value->tag == Sp2CellType::LVALUE_ELEMENTS) {
        // With no element to supply a type, an empty selection reads as an empty INT.
        if (value->count == 0) return sp2_new_cell(ctx, Sp2CellType::INT, 0);
        int index;
        Sp2CellType tag = sp2_lvalue_target(ctx, value, 0, &index)->tag;
        // One pass settles the common type before anything is copied. INT and FLOAT mix to FLOAT
        // in either order, so INT, FLOAT, INT gives FLOAT; other tags must all be equal.
        for (int i = 1; i < value->count; ++i) {
            Sp2CellType t = sp2_lvalue_target(ctx, value, i, &index)->tag;
            if (t == tag) continue;
            if (tag == Sp2CellType::INT && t == Sp2CellType::FLOAT)
                tag = Sp2CellType::FLOAT;
            else if (!(tag == Sp2CellType::FLOAT && t == Sp2CellType::INT))
                sp2_error(ctx, "LVTYPE", "l-value elements have to share common type");
        }
        Sp2Cell* out = sp2_new_cell(ctx, tag, value->count);
        for (int i = 0; i < value->count; ++i) {
            Sp2Cell* v = sp2_lvalue_target(ctx, value, i, &index);
            // The slot is copied as it is, then rewritten if an int goes into a float result. The
            // source variable keeps its ints, unlike in sp2_promote.
            out->slots[i] = v->slots[index];
            if (tag == Sp2CellType::FLOAT && v->tag == Sp2CellType::INT)
                out->setF(i, static_cast<float>(v->ival(index)));
        }
        return out;
    }
    sp2_error(ctx, "INT016", "internal error");
}

} // namespace tevcl::sp2
