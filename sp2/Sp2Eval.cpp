// Statement execution, calls and expression evaluation of the sp2 interpreter.
#include <cstring>

#include "sp2/Sp2Interp.h"
#include "sp2/Sp2Shader.h"

namespace tevcl::sp2 {

namespace {

using CT = Sp2CellType;

// Bounds the native recursion of the evaluator (deep syntax trees, recursive programs).
struct DepthGuard {
    Sp2Context* ctx;
    // The level is counted before the test, so nesting 5000 deep passes and the 5001st level is
    // refused. Statements and expressions each take a level, so one source construct can use
    // several.
    explicit DepthGuard(Sp2Context* c) : ctx(c) {
        if (++ctx->callDepth > kSp2MaxEvalDepth)
            sp2_error(ctx, "NESTED", "evaluation nested too deeply (more than %d levels)", kSp2MaxEvalDepth);
    }
    ~DepthGuard() { --ctx->callDepth; }
};

// Relies on the compound assignment tags being contiguous, CADD 0x129 to CMAX 0x137. A new one
// must go inside that range, or its left operand is evaluated as a value and not as a target.
bool isCompound(CT t) {
    return static_cast<int>(t) >= static_cast<int>(CT::CADD) && static_cast<int>(t) <= static_cast<int>(CT::CMAX);
}

bool isSwizzleTag(CT t) {
    return t == CT::SWIZZLE || t == CT::SWIZZLE_1 || t == CT::SWIZZLE_2 || t == CT::SWIZZLE_3 || t == CT::SWIZZLE_4;
}

// Slot 0 holds the frame size, slot 1 the closure slot count, slot 3 the body and slot 4 the
// clause kind, where 0 marks an ordinary function. The caller has already written the arguments
// just above frameTop, so starting the new frame there makes them its first slots.
Sp2Cell* runFunction(Sp2Context* ctx, Sp2Cell* fn) {
    int kind = static_cast<int>(fn->slots[4].w0);
    bool opened = false;
    if (ctx->clauseKind == 0 && kind != 0) {
        if (!ctx->generation) sp2_error(ctx, "CLCALL", "cf/alu/fetch clauses cannot be called directly");
        // Calling a clause while a shader is generated opens a new clause of its kind.
        ctx->clauseKind = kind;
        sp2_new_clause_slot(ctx, kind);
        opened = true;
    } else if (ctx->clauseKind != 0 && kind != 0 && kind != ctx->clauseKind) {
        // A function of the open kind runs inside the current clause, and one of kind 0 runs
        // anywhere. Only a different nonzero kind is refused.
        sp2_error(ctx, "CLTYPE", "clauses of different types (cf/alu/fetch) can't call each other");
    }
    size_t frameSize = static_cast<size_t>(fn->slots[0].w0);
    size_t closureCount = static_cast<size_t>(fn->slots[1].w0);
    size_t savedBase = ctx->frameBase;
    ctx->frameBase = ctx->frameTop;
    sp2_grow_frame_slots(ctx, frameSize);
    ctx->frameTop += frameSize;
    size_t savedClosureBase = ctx->closureBase;
    ctx->closureBase = ctx->closureTop;
    sp2_grow_closure_slots(ctx, closureCount);
    ctx->closureTop += closureCount;

    // The result of the body is ignored here, since a return statement hands its value over
    // through returnFlag and returnValue.
    sp2_exec_statement(ctx, fn->child(3));

    // Undoes the setup in reverse. With a caller at base 10 and top 14, a callee of 3 slots ran at
    // base 14 and top 17; afterwards top is 14 and base 10 again. The vectors must shrink too,
    // because runBuiltin takes everything between frameTop and the end of frame as arguments.
    ctx->closureTop = ctx->closureBase;
    ctx->closure.resize(ctx->closureBase);
    ctx->closureBase = savedClosureBase;
    ctx->frameTop = ctx->frameBase;
    ctx->frame.resize(ctx->frameBase);
    ctx->frameBase = savedBase;
    // Just the call that opened the clause closes it; nested calls of the same kind leave index
    // and kind alone.
    if (opened) {
        ctx->clauseIndex += 1;
        ctx->clauseKind = 0;
    }
    // Clearing the flag here stops the return at this function, so blocks and loops of the caller
    // carry on. A bare return and running off the end both give nullptr.
    if (ctx->returnFlag) {
        ctx->returnFlag = false;
        Sp2Cell* v = ctx->returnValue;
        ctx->returnValue = nullptr;
        return v;
    }
    return nullptr;
}

// Slot 3 holds the handler address and slot 4 the clause kind it belongs to, 0 for any. The kind
// is compared only while a clause is open.
Sp2Cell* runBuiltin(Sp2Context* ctx, Sp2Cell* b) {
    uint32_t data = static_cast<uint32_t>(b->slots[4].w0);
    if (ctx->clauseKind != 0 && data != 0 && static_cast<int>(data) != ctx->clauseKind)
        sp2_error(ctx, "NFTYPE", "clauses of different types (cf/alu/fetch) can't call each other");
    // The handler may run sp2 code that reuses the frame above the top, so it gets a copy
    // of its arguments, kept alive on the root stack.
    std::vector<Sp2Cell*> args(ctx->frame.begin() + static_cast<std::ptrdiff_t>(ctx->frameTop), ctx->frame.end());
    // These roots are dropped by the root scope of sp2_exec_statement, which outlives the handler.
    // Omitted optional parameters arrive as nullptr entries.
    for (Sp2Cell* a : args) sp2_gc_push(ctx, a);
    ctx->frame.resize(ctx->frameTop);
    auto handler = reinterpret_cast<Sp2Handler>(b->slots[3].w0);
    return handler(ctx, args.data(), static_cast<int>(args.size()));
}

// Evaluates into fresh lists and leaves the syntax tree as it was, because the same statement can
// run again in a loop. Both lists are rooted first, since evaluating an operand may call a
// function whose statements trigger a collection.
void execOpcode(Sp2Context* ctx, Sp2Cell* node, int clauseCall) {
    Sp2Cell* operandsIn = node->child(1);
    Sp2Cell* modsIn = node->child(2);
    Sp2Cell* operands = sp2_new_cell(ctx, CT::OPERAND_LIST, operandsIn->count);
    sp2_gc_push(ctx, operands);
    Sp2Cell* mods = sp2_new_cell(ctx, CT::MODIFIER_LIST, modsIn->count);
    sp2_gc_push(ctx, mods);
    for (int i = 0; i < operandsIn->count; ++i) {
        // With clauseCall 0 the first operand is the clause to run; a call there is bound for
        // later instead of being made now.
        Sp2Cell* v = (i == 0 && clauseCall == 0) ? sp2_eval_bind(ctx, operandsIn->child(i))
                                                 : sp2_eval_value(ctx, operandsIn->child(i), -1, false);
        operands->setChild(i, v);
    }
    for (int i = 0; i < modsIn->count; ++i) {
        Sp2Cell* m = modsIn->child(i);
        Sp2Cell* out = sp2_new_cell(ctx, CT::MODIFIER, m->count);
        out->slots[0].w0 = m->slots[0].w0;
        // Attached before its value is evaluated, so the new cell is reachable through the rooted
        // list if that evaluation collects. Slot 0 is copied as it stands; a second slot is
        // present only when the modifier takes a value.
        mods->setChild(i, out);
        if (m->count > 1) out->setChild(1, sp2_eval_value(ctx, m->child(1), -1, false));
    }
    sp2_emit_opcode(node->text(0), ctx, operands, mods);
}

// Defines each label of the array in order, so one statement can place several labels at the same
// spot.
void execLabel(Sp2Context* ctx, Sp2Cell* node) {
    Sp2Cell* v = sp2_eval_value(ctx, node->child(0), -1, false);
    if (v->tag != CT::LABELS) sp2_error(ctx, "NLABEL", "non-label used in a label definition");
    for (int i = 0; i < v->count; ++i) sp2_define_label(static_cast<uint32_t>(v->ival(i)), ctx);
}

} // namespace

// Control statements give nullptr; functions, builtins and expressions give their result, which
// may also be nullptr. A return travels outwards through returnFlag, so every construct that runs
// several statements has to test it after each one.
Sp2Cell* sp2_exec_statement(Sp2Context* ctx, Sp2Cell* node) {
    if (!node) sp2_error(ctx, "INT001", "internal error");
    DepthGuard depth(ctx);
    // Releases whatever the statement pushed as roots, on normal exit and when a diagnostic is
    // thrown. It must come before the first push.
    Sp2RootScope roots(ctx);
    sp2_gc_push(ctx, node);
    ctx->currentLocation = node->location;
    sp2_gc_tick(ctx);
    sp2_spend(ctx, 1);
    switch (node->tag) {
        case CT::FUNCTION: return runFunction(ctx, node);
        case CT::BLOCK:
            for (int i = 0; i < node->count && !ctx->returnFlag; ++i) sp2_exec_statement(ctx, node->child(i));
            return nullptr;
        case CT::WHILE:
            while (sp2_eval_condition(ctx, node->child(0))) {
                sp2_exec_statement(ctx, node->child(1));
                if (ctx->returnFlag) break;
            }
            return nullptr;
        // The body runs at least once and the loop ends when the condition becomes true. A return
        // leaves without evaluating the condition.
        case CT::REPEAT:
            do {
                sp2_exec_statement(ctx, node->child(0));
                if (ctx->returnFlag) break;
            } while (!sp2_eval_condition(ctx, node->child(1)));
            return nullptr;
        case CT::IF:
            // Both branches need a node, even when there is no else part, because a null statement
            // is reported as INT001.
            sp2_exec_statement(ctx, sp2_eval_condition(ctx, node->child(0)) ? node->child(1) : node->child(2));
            return nullptr;
        // Children are stored as start, condition, step, body, so the body (3) runs before the
        // step (2).
        case CT::FOR:
            sp2_exec_statement(ctx, node->child(0));
            while (sp2_eval_condition(ctx, node->child(1))) {
                sp2_exec_statement(ctx, node->child(3));
                if (ctx->returnFlag) break;
                sp2_exec_statement(ctx, node->child(2));
                if (ctx->returnFlag) break;
            }
            return nullptr;
        // The sequence is evaluated once. One synthetic assignment is then reused: its right side
        // is a one-element cell whose slot is overwritten before each pass, so {4, 7, 9} assigns
        // 4, 7 and 9 in turn.
        case CT::FOR_IN: {
            Sp2Cell* v = sp2_eval_value(ctx, node->child(1), -1, false);
            sp2_gc_push(ctx, v);
            Sp2Cell* holder = sp2_new_cell(ctx, v->tag, 1);
            sp2_gc_push(ctx, holder);
            Sp2Cell* assign = sp2_new_node(ctx, CT::ASSIGN, {node->child(0), holder});
            sp2_gc_push(ctx, assign);
            for (int k = 0; k < v->count; ++k) {
                holder->slots[0] = v->slots[k];
                sp2_eval_expr(ctx, assign, -1, false);
                sp2_exec_statement(ctx, node->child(2));
                if (ctx->returnFlag) break;
            }
            return nullptr;
        }
        case CT::RETURN: {
            // Uses sp2_eval_expr so that returning the result of a call that gave nothing is
            // allowed. The flag is set only afterwards, since calls made by the expression set and
            // clear it themselves.
            Sp2Cell* v = node->count > 0 ? sp2_eval_expr(ctx, node->child(0), -1, false) : nullptr;
            ctx->returnValue = v;
            ctx->returnFlag = true;
            return nullptr;
        }
        case CT::PRINT: sp2_exec_print(ctx, node, 1); return nullptr;
        case CT::BUILTIN: return runBuiltin(ctx, node);
        case CT::OPCODE_STATEMENT: execOpcode(ctx, node, 1); return nullptr;
        case CT::CLAUSE_OPCODE_STATEMENT: execOpcode(ctx, node, 0); return nullptr;
        case CT::LABEL_STATEMENT: execLabel(ctx, node); return nullptr;
        // The value is passed back because sp2_call_function runs the bound call of a clause value
        // through this path.
        default: return sp2_eval_expr(ctx, node, -1, false);
    }
}

void sp2_work_exhausted(Sp2Context* ctx) {
    sp2_error(ctx, "RUNLIM", "work limit exceeded (%llu units)",
              static_cast<unsigned long long>(ctx->options.workBudget));
}

// True if at least one element is nonzero: {0, 0, 3} holds, {0, 0} does not. An empty value of
// whatever type is false, while a nonempty one that is neither integer nor float is an error.
int sp2_eval_condition(Sp2Context* ctx, Sp2Cell* node) {
    Sp2Cell* v = sp2_eval_value(ctx, node, -1, false);
    // Charged by length before the scan, so testing a long array costs more than testing a single
    // number.
    sp2_spend(ctx, static_cast<uint64_t>(v->count));
    if (v->tag == CT::INT) {
        for (int i = 0; i < v->count; ++i)
            if (v->ival(i) != 0) return 1;
        return 0;
    }
    if (v->tag == CT::FLOAT) {
        for (int i = 0; i < v->count; ++i)
            if (v->fval(i) != 0.0f) return 1;
        return 0;
    }
    if (v->count == 0) return 0;
    sp2_error(ctx, "NOTCND", "bad condition type");
}

// For a call, evaluates the callee and arguments now but does not make the call; the bound CALL is
// wrapped in a CLAUSE_VALUE that sp2_call_function runs later. A bare closure is treated as a call
// without arguments. Other nodes are simply evaluated and may give nullptr.
Sp2Cell* sp2_eval_bind(Sp2Context* ctx, Sp2Cell* node) {
    if (node->tag != CT::CALL && node->tag != CT::CLOSURE) return sp2_eval_expr(ctx, node, -1, false);
    Sp2RootScope roots(ctx);
    Sp2Cell* call = node;
    if (node->tag == CT::CLOSURE) {
        call = sp2_new_node(ctx, CT::CALL, {node});
        sp2_gc_push(ctx, call);
    }
    Sp2Cell* bound = sp2_new_cell(ctx, CT::CALL, call->count);
    sp2_gc_push(ctx, bound);
    for (int i = 0; i < call->count; ++i) bound->setChild(i, sp2_eval_value(ctx, call->child(i), -1, false));
    Sp2Cell* v = sp2_new_cell(ctx, CT::CLAUSE_VALUE, 1);
    v->setChild(0, bound);
    return v;
}

Sp2Cell* sp2_eval_value(Sp2Context* ctx, Sp2Cell* node, int size, bool lvalue) {
    Sp2Cell* v = sp2_eval_expr(ctx, node, size, lvalue);
    if (!v) sp2_error(ctx, "NOVALU", "function call did not return a value");
    return v;
}

// The size argument is the length of the value being indexed or swizzled, handed down to the index
// expressions, and -1 where there is none. With lvalue set, the result names a place to store
// into. The result may be nullptr only where a call returned nothing; sp2_eval_value turns that
// into an error.
Sp2Cell* sp2_eval_expr(Sp2Context* ctx, Sp2Cell* node, int size, bool lvalue) {
    DepthGuard depth(ctx);
    CT tag = node->tag;
    if (tag == CT::FUNCTION_REF) sp2_error(ctx, "INT012", "internal error");
    if (lvalue && tag != CT::VAR_REF && tag != CT::INDEX && tag != CT::ARRAY && tag != CT::SELECT)
        sp2_error(ctx, "LVALUE", "lvalue expected");
    if (tag == CT::NAMED_CONSTANT) return sp2_eval_named_constant(node, ctx);
    // Values evaluate to the very same cell, not a copy, which is what lets the for-in loop and
    // vector calls refill one holder cell.
    if (sp2_is_value_tag(tag)) return node;
    switch (tag) {
        case CT::VAR_REF: {
            if (lvalue) return node;
            Sp2Cell* v = sp2_load_slot(node, ctx);
            if (!v) sp2_error(ctx, "UNDEFV", "variable read before written");
            return v;
        }
        case CT::LIST: sp2_error(ctx, "INT002", "internal error");
        case CT::BIND: return sp2_eval_bind(ctx, node->child(0));
        // Looks at the slot directly, because evaluating an unset variable would raise UNDEFV.
        case CT::ASSIGNED: {
            Sp2Cell* ref = node->child(0);
            if (!ref || ref->tag != CT::VAR_REF || ref->count != 1) sp2_error(ctx, "INT038", "internal error");
            return sp2_new_int(ctx, sp2_load_slot(ref, ctx) ? 1 : 0);
        }
        default: break;
    }
    Sp2RootScope roots(ctx);
    std::vector<Sp2Cell*> ops(static_cast<size_t>(node->count), nullptr);
    bool firstIsTarget = tag == CT::ASSIGN || isCompound(tag) || tag == CT::PRE_INC || tag == CT::PRE_DEC ||
                         tag == CT::POST_INC || tag == CT::POST_DEC;
    int childSize = size;
    for (int i = 0; i < node->count; ++i) {
        // Slot 0 of a register slice is a raw register word, not a cell pointer, so it must not be
        // evaluated; ops[0] stays null.
        if (tag == CT::REG_SLICE && i == 0) continue;
        Sp2Cell* child = node->child(i);
        if (!child) sp2_error(ctx, "INT006", "internal error");
        // Decides whether this child is a target. In (c ? a : b)[i] = v the assignment makes the
        // index expression a target, which passes that on to the select, which passes it to a and
        // b; c and i are still read as values.
        bool lv = false;
        if (i == 0 && firstIsTarget)
            lv = true;
        else if (tag == CT::INDEX && i == 0)
            lv = lvalue;
        else if (tag == CT::ARRAY)
            lv = lvalue;
        else if (tag == CT::SELECT && i > 0)
            lv = lvalue;
        // A plain variable may be given the result of a call that returned nothing; it
        // then stays unassigned.
        Sp2Cell* v = (tag == CT::ASSIGN && i == 1) ? sp2_eval_expr(ctx, child, childSize, lv)
                                                   : sp2_eval_value(ctx, child, childSize, lv);
        ops[static_cast<size_t>(i)] = v;
        sp2_gc_push(ctx, v);
        if (!v) continue;
        if (i == 0 && (tag == CT::INDEX || isSwizzleTag(tag))) {
            // For an array of 8 elements the index operand is evaluated with size 8. A target
            // gives back the reference itself, whose own count is not the length, so the stored
            // value is consulted; if nothing is stored yet, the count of the reference is kept.
            childSize = v->count;
            // An indexed variable (an assignment target) is as long as its value.
            if (v->tag == CT::VAR_REF) {
                Sp2Cell* value = sp2_load_slot(v, ctx);
                if (value) childSize = value->count;
            }
        }
    }
    if (tag == CT::CALL) return sp2_call_function(ctx, ops[0], node->count - 1, ops.data() + 1);
    if (tag == CT::REG_SLICE) {
        Sp2Cell* index = ops[1];
        if (index->tag != CT::INT) sp2_error(ctx, "NOPROM", "bad type");
        // Each index yields four words, one per component. Index 5, component 2 adds 5 | (2 << 10)
        // = 0x805 to the base. The fields are merged with OR, so the base must have its index and
        // select bits clear.
        uint32_t base = static_cast<uint32_t>(node->slots[0].w0);
        Sp2Cell* r = sp2_new_cell(ctx, CT::REGISTER, index->count);
        for (int k = 0; k < index->count; ++k)
            for (int c = 0; c < 4; ++c)
                r->setReg(k, c,
                          base | (static_cast<uint32_t>(index->ival(k)) & kRegIndexMask) |
                              (static_cast<uint32_t>(c) << kRegSelShift));
        return r;
    }
    return sp2_eval_operator(ctx, tag, ops.data(), node->count, size);
}

// Checks the arguments, then makes one call, or one per element when the callee or an argument is
// an array. A clause value already carries its arguments and accepts no more.
Sp2Cell* sp2_call_function(Sp2Context* ctx, Sp2Cell* callee, int n, Sp2Cell** args) {
    Sp2RootScope roots(ctx);
    if (callee->tag == CT::CLAUSE_VALUE) {
        if (n > 0) sp2_error(ctx, "CLSCAL", "closure call parameters are not supported");
        if (callee->count != 1) sp2_error(ctx, "CLSCAL", "vector closure calls are not supported");
        return sp2_exec_statement(ctx, callee->child(0));
    }
    if (callee->tag != CT::CLOSURE || callee->count == 0 || !callee->child(0))
        sp2_error(ctx, "INT011", "internal error");
    // The parameter list of the first function governs the checks for all functions of a closure
    // array.
    Sp2Cell* first = callee->child(0);
    Sp2Cell* params = first->child(2);
    int np = params->count;
    if (n > np) sp2_error(ctx, "FUNARG", "too many arguments in call to function");
    for (int i = 0; i < np; ++i) {
        uint32_t word = static_cast<uint32_t>(params->slots[i].w0);
        // Runs past the given arguments on purpose: every parameter left out must be marked
        // optional.
        if (i >= n) {
            if (!(word & kParamOptional)) sp2_error(ctx, "FUNARG", "argument %d is not optional", i);
            continue;
        }
        CT t = args[i]->tag;
        switch (paramClass(word)) {
            case 0: break;
            case 1:
                if (t != CT::INT && t != CT::FLOAT) sp2_error(ctx, "FUNARG", "argument %d has to be numeric", i);
                break;
            case 2:
            case 3:
                if (t != CT::REGISTER) sp2_error(ctx, "FUNARG", "argument %d has to be a register", i);
                break;
            case 4:
                if (t != CT::CLOSURE && t != CT::CLAUSE_VALUE)
                    sp2_error(ctx, "FUNARG", "argument %d has to be a function pointer or closure", i);
                break;
            case 5:
                if (t != CT::INT) sp2_error(ctx, "FUNARG", "argument %d has to be integer", i);
                break;
            default: sp2_error(ctx, "INT015", "internal error");
        }
    }
    // Starts from the number of functions and is widened by array arguments. With one function,
    // arguments of 4, 1 and 4 elements give 4 calls, the single element being repeated; lengths 4
    // and 3 are refused. Arguments to kParamWhole parameters, and empty ones, are passed
    // undivided.
    int width = callee->count > 1 ? callee->count : 1;
    std::vector<bool> vectorised(static_cast<size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        uint32_t word = static_cast<uint32_t>(params->slots[i].w0);
        if (args[i]->count > 1 && !(word & kParamWhole)) {
            if (width > 1 && args[i]->count != width)
                sp2_error(ctx, "VFCALL", "vector function call arguments have to match array size");
            width = args[i]->count;
            vectorised[static_cast<size_t>(i)] = true;
        }
    }
    // Writes the arguments above frameTop without moving it; the function or builtin that runs
    // next picks them up there, so nothing may use the frame in between. Omitted parameters are
    // set to nullptr, which makes them read as unassigned.
    auto storeArgs = [&](const std::vector<Sp2Cell*>& values) {
        size_t top = ctx->frameTop;
        sp2_grow_frame_slots(ctx, static_cast<size_t>(np));
        for (int i = 0; i < np; ++i) {
            size_t slot = top + static_cast<size_t>(i);
            if (slot >= ctx->frame.size()) sp2_error(ctx, "INT013", "internal error");
            ctx->frame[slot] = i < n ? values[static_cast<size_t>(i)] : nullptr;
        }
    };
    std::vector<Sp2Cell*> values(args, args + n);
    if (width == 1) {
        storeArgs(values);
        return sp2_exec_statement(ctx, first);
    }
    std::vector<Sp2Cell*> holders(static_cast<size_t>(n), nullptr);
    for (int i = 0; i < n; ++i) {
        if (!vectorised[static_cast<size_t>(i)]) continue;
        holders[static_cast<size_t>(i)] = sp2_new_cell(ctx, args[i]->tag, 1);
        sp2_gc_push(ctx, holders[static_cast<size_t>(i)]);
        values[static_cast<size_t>(i)] = holders[static_cast<size_t>(i)];
    }
    // The tag is a placeholder until the first returned element supplies the real type, which
    // later instances must match.
    Sp2Cell* result = sp2_new_cell(ctx, CT::FUNCTION_REF, width);
    sp2_gc_push(ctx, result);
    bool typed = false;
    for (int k = 0; k < width; ++k) {
        for (int i = 0; i < n; ++i)
            if (vectorised[static_cast<size_t>(i)]) holders[static_cast<size_t>(i)]->slots[0] = args[i]->slots[k];
        // Stored anew for each instance, because the previous call cut the frame back to frameTop.
        storeArgs(values);
        Sp2Cell* r = sp2_exec_statement(ctx, callee->count > 1 ? callee->child(k) : first);
        if (!r) continue;
        sp2_gc_push(ctx, r);
        if (r->count != 1)
            sp2_error(ctx, "VFCALL", "vector function call has to return exactly one element per instance");
        if (typed && r->tag != result->tag)
            sp2_error(ctx, "VFCALL", "vector function call has to return the same type in each instance");
        typed = true;
        result->tag = r->tag;
        result->slots[k] = r->slots[0];
    }
    return result;
}

} // namespace tevcl::sp2
