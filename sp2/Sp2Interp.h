// Internal interfaces of the sp2 interpreter: cells, heap, context, symbols, evaluator.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sp2/Sp2Run.h"

namespace tevcl::sp2 {

enum class Sp2CellType : int32_t {
    INT = 0,
    FLOAT = 1,
    STRING = 2,
    REGISTER = 3,
    RANGE = 4,
    OPEN_RANGE = 5,
    ARRAY = 6,
    REG_SLICE = 7,
    LIST = 8,
    VAR_REF = 9,
    LVALUE_ELEMENTS = 10,
    FUNCTION = 11,
    BLOCK = 12,
    WHILE = 13,
    REPEAT = 14,
    IF = 15,
    FOR = 16,
    FOR_IN = 17,
    RETURN = 18,
    COMPONENT_SLICE = 19,
    FUNCTION_REF = 20,
    CLOSURE = 21,
    CALL = 22,
    PRINT = 23,
    PARAMS = 24,
    BUILTIN = 25,
    RELATIVE = 26,
    MODIFIER = 27,
    MODIFIER_LIST = 28,
    OPERAND_LIST = 29,
    OPCODE_STATEMENT = 30,
    SWIZZLE = 31,
    SWIZZLE_1 = 32,
    SWIZZLE_2 = 33,
    SWIZZLE_3 = 34,
    SWIZZLE_4 = 35,
    FORMAT_CONSTANT = 36,
    LABELS = 37,
    LABEL_ALLOC = 38,
    LABEL_STATEMENT = 39,
    CLAUSE_OPCODE_STATEMENT = 40,
    ASIC_CONSTANT = 41,
    NAMED_CONSTANT = 42,
    BIND = 43,
    CLAUSE_VALUE = 44,
    SHADER = 45,
    // Operator cells.
    NOT = 0x100,
    BITNOT = 0x101,
    NEG = 0x102,
    MUL = 0x103,
    DIV = 0x104,
    MOD = 0x105,
    ADD = 0x106,
    SUB = 0x107,
    SHIFT_LEFT = 0x108,
    SHIFT_RIGHT = 0x109,
    SHIFT_RIGHT_ARITH = 0x10A,
    LT = 0x10B,
    GT = 0x10C,
    LE = 0x10D,
    GE = 0x10E,
    EQ = 0x10F,
    NE = 0x110,
    BITAND = 0x111,
    BITOR = 0x112,
    BITXOR = 0x113,
    AND = 0x114,
    OR = 0x115,
    XOR = 0x116,
    SELECT = 0x117,
    POST_DEC = 0x118,
    POST_INC = 0x119,
    PRE_DEC = 0x11A,
    PRE_INC = 0x11B,
    ASSIGN = 0x11C,
    INDEX = 0x11D,
    SUM = 0x11F,
    PRODUCT = 0x120,
    REDUCE_BITOR = 0x121,
    REDUCE_BITAND = 0x122,
    REDUCE_BITXOR = 0x123,
    REDUCE_OR = 0x124,
    REDUCE_AND = 0x125,
    REDUCE_XOR = 0x126,
    REDUCE_MIN = 0x127,
    REDUCE_MAX = 0x128,
    CADD = 0x129,
    CSUB = 0x12A,
    CMUL = 0x12B,
    CDIV = 0x12C,
    CSHL = 0x12D,
    CSHR = 0x12E,
    CSAR = 0x12F,
    CBAND = 0x130,
    CBOR = 0x131,
    CBXOR = 0x132,
    CAND = 0x133,
    COR = 0x134,
    CXOR = 0x135,
    CMIN = 0x136,
    CMAX = 0x137,
    MINIMUM = 0x138,
    MAXIMUM = 0x139,
    ASSIGNED = 0x13A,
};

// One 16-byte slot of the format; word 0 and word 1 may carry a pointer on this host.
struct Sp2Slot {
    uintptr_t w0;
    uintptr_t w1;
    uint32_t w2;
    uint32_t w3;
};

struct Sp2Cell {
    Sp2Cell* next;
    int32_t mark;
    Sp2CellType tag;
    int32_t location;
    int32_t count;
    int32_t depth; // nesting depth of syntax trees built by the parser, 1 for leaves
    Sp2Slot* slots;

    Sp2Cell* child(int i) const { return reinterpret_cast<Sp2Cell*>(slots[i].w0); }
    void setChild(int i, Sp2Cell* c) { slots[i].w0 = reinterpret_cast<uintptr_t>(c); }
    int32_t ival(int i) const { return static_cast<int32_t>(static_cast<uint32_t>(slots[i].w0)); }
    void setI(int i, int32_t v) { slots[i].w0 = static_cast<uint32_t>(v); }
    float fval(int i) const;
    void setF(int i, float v);
    const char* text(int i) const { return reinterpret_cast<const char*>(slots[i].w0); }
    // Register element: word c (component c) of element i.
    uint32_t reg(int i, int c) const;
    void setReg(int i, int c, uint32_t w);
};

// Register operand word fields.
constexpr uint32_t kRegIndexMask = 0x3FF;
constexpr int kRegSelShift = 10;
constexpr uint32_t kRegSelMask = 7u << kRegSelShift;
constexpr int kRegClassShift = 13;
constexpr uint32_t kRegClassMask = 7u << kRegClassShift;
constexpr int kRegRelShift = 16;
constexpr uint32_t kRegRelMask = 7u << kRegRelShift;
constexpr uint32_t kRegNeg = 1u << 19;
constexpr uint32_t kRegAbs = 1u << 20;
constexpr uint32_t kSelStar = 6;
constexpr uint32_t kSelMasked = 7;
inline uint32_t regSel(uint32_t w) { return (w >> kRegSelShift) & 7; }
inline uint32_t regClass(uint32_t w) { return (w >> kRegClassShift) & 7; }
inline uint32_t regRel(uint32_t w) { return (w >> kRegRelShift) & 7; }
inline uint32_t withSel(uint32_t w, uint32_t s) { return (w & ~kRegSelMask) | ((s & 7) << kRegSelShift); }

// Parameter word fields.
constexpr uint32_t kParamClassShift = 24;
constexpr uint32_t kParamOptional = 1u << 30;
constexpr uint32_t kParamWhole = 1u << 31;
inline uint32_t paramClass(uint32_t w) { return (w >> kParamClassShift) & 7; }

// Slot codes of VAR_REF cells.
constexpr uint32_t kSlotAbsolute = 1u << 31;
constexpr uint32_t kSlotClosure = 1u << 30;
constexpr uint32_t kSlotIndexMask = 0x0FFFFFFF;

// Allocation between two statements' collections beyond which the next tick collects.
inline constexpr int64_t kSp2CollectAfterBytes = int64_t{64} << 20;

struct Sp2Heap {
    uint32_t tick = 0;
    int64_t cells = 0;
    int64_t bytes = 0;
    int64_t bytesAfterCollection = 0;
    std::vector<Sp2Cell*> roots;
    Sp2Cell* head = nullptr;
};

struct Sp2PendingRef {
    Sp2Cell* cell;
    int counter;
};

struct Sp2FunctionEntry {
    std::string name;
    Sp2Cell* body = nullptr;
    std::vector<Sp2PendingRef> pending; // newest at the back
};

struct Sp2ScopeEntry {
    std::string name;
    int token;
    int slot;
    int level;
};

// Shader fields the settings builtins write; the rest of the shader record comes with
// shader generation.
struct Sp2ShaderState {
    int32_t type = -1;
    int32_t groupSize = 0;
    int32_t limitThreads = 0;
    int32_t computeMode = 0;
};

struct Sp2Settings {
    int32_t asic = 0;
    int32_t preferVector = 1;
};

class Sp2Scanner;
using Sp2Handler = Sp2Cell* (*)(struct Sp2Context*, Sp2Cell** args, int n);

struct Sp2Location {
    const char* file;
    int line;
};

struct Sp2Context {
    Sp2Context();
    ~Sp2Context();
    Sp2Context(const Sp2Context&) = delete;
    Sp2Context& operator=(const Sp2Context&) = delete;

    std::unique_ptr<Sp2Scanner> scanner;
    std::string currentFile = "<none>";
    int currentLine = 1;
    Sp2Heap heap;
    Sp2Settings settings;
    Sp2ShaderState shader;
    std::vector<Sp2Location> locations;
    int32_t currentLocation = -1;
    bool parsing = false;
    std::set<std::string> fileNames;

    std::map<std::string, Sp2FunctionEntry> functions;
    int functionDefCounter = 0;

    std::vector<Sp2ScopeEntry> scopes;        // newest at the back
    std::vector<Sp2ScopeEntry> closureScopes; // newest at the back, level negated
    int nestingLevel = 0;
    int nextLocalSlot = 0;
    int functionMaxLocals = 0;
    int topMaxLocals = 0;
    int nextClosureSlot = 0;
    int maxClosureSlots = 0;

    std::vector<Sp2Cell*> frame; // size is the slot count in use
    size_t frameTop = 0;
    size_t frameBase = 0;
    std::vector<Sp2Cell*> closure;
    size_t closureTop = 0;
    size_t closureBase = 0;
    uint32_t labelCounter = 0; // wraps instead of overflowing

    bool returnFlag = false;
    Sp2Cell* returnValue = nullptr;
    int clauseKind = 0;
    int clauseIndex = 0;
    bool generation = false;

    Sp2Sink* sink = nullptr;
    Sp2RunOptions options;
    uint64_t workSpent = 0;
    int callDepth = 0;
    std::vector<std::unique_ptr<char[]>> texts; // STRING texts, released with the context
};

// Thrown by every diagnostic; caught only by the run entry.
// A fatal diagnostic: the report as the language prints it, and its parts.
struct Sp2Diagnostic {
    std::string text;        // "*E,CODE (file:line): message\n"
    std::string code;        // six characters
    bool positioned = false; // the report names a file and line
    std::string file;
    int line = 0;
    std::string message; // the text after the head, without the final newline
};

// Limits that keep hostile sources from exhausting the host.
constexpr int kSp2MaxIncludeDepth = 32;
constexpr int kSp2MaxTreeDepth = 3000;
constexpr int kSp2MaxParseNesting = 600;
constexpr int kSp2MaxEvalDepth = 5000;

// Spends work from the run's budget; RUNLIM when it is used up.
[[noreturn]] void sp2_work_exhausted(Sp2Context* ctx);
inline void sp2_spend(Sp2Context* ctx, uint64_t units);

// Context, locations, diagnostics.
Sp2Context* sp2_context_create(const Sp2RunOptions& options, Sp2Sink* sink);
void sp2_context_destroy(Sp2Context* ctx);
void sp2_reset_input(Sp2Context* ctx);
const char* sp2_intern_file_name(Sp2Context* ctx);
int32_t sp2_current_location(Sp2Context* ctx);
[[noreturn]] void sp2_error(Sp2Context* ctx, const char* code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void sp2_syntax_error(Sp2Context* ctx, const char* message);
void sp2_out(Sp2Context* ctx, std::string_view text);
void sp2_outf(Sp2Context* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string sp2_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* sp2_store_text(Sp2Context* ctx, std::string_view text);

// Cells and collector.
Sp2Cell* sp2_new_cell(Sp2Context* ctx, Sp2CellType tag, int n);
Sp2Cell* sp2_new_node(Sp2Context* ctx, Sp2CellType tag, std::initializer_list<Sp2Cell*> children);
Sp2Cell* sp2_new_int(Sp2Context* ctx, int32_t v);
Sp2Cell* sp2_new_register(Sp2Context* ctx, uint32_t classBits, uint32_t index);
Sp2Cell* sp2_new_string(Sp2Context* ctx, std::string_view text);
Sp2Cell* sp2_parse_swizzle(Sp2Context* ctx, const std::string& text);
Sp2Cell* sp2_new_label_array(Sp2Context* ctx, int64_t n);
Sp2Cell* sp2_copy_cell(Sp2Context* ctx, const Sp2Cell* src);
// A cell of the tag whose slots are the elements of a LIST chain (rest, element) in order;
// the values form copies each element's whole slot and needs one-element elements.
Sp2Cell* sp2_cells_from_list(Sp2Context* ctx, Sp2CellType tag, Sp2Cell* list);
Sp2Cell* sp2_values_from_list(Sp2Context* ctx, Sp2CellType tag, Sp2Cell* list);
void sp2_check_count(Sp2Context* ctx, int64_t n);
void sp2_gc_push(Sp2Context* ctx, Sp2Cell* cell);
void sp2_gc_mark(Sp2Context* ctx, Sp2Cell* cell);
void sp2_gc_collect(Sp2Context* ctx, int force);
void sp2_gc_tick(Sp2Context* ctx);
bool sp2_is_value_tag(Sp2CellType t);

// Root-stack guard: restores the root count when it goes out of scope.
struct Sp2RootScope {
    Sp2Context* ctx;
    size_t saved;
    explicit Sp2RootScope(Sp2Context* c) : ctx(c), saved(c->heap.roots.size()) {}
    ~Sp2RootScope() { ctx->heap.roots.resize(saved); }
};

// Symbols, scopes, functions.
Sp2FunctionEntry* sp2_find_function(Sp2Context* ctx, const std::string& name);
void sp2_declare_function(Sp2Context* ctx, const std::string& name, Sp2Cell* body);
void sp2_check_undefined_functions(Sp2Context* ctx);
void sp2_define_builtin(Sp2Context* ctx, uint32_t data, const char* name, Sp2Handler handler,
                        std::initializer_list<uint32_t> params);
const Sp2ScopeEntry* sp2_lookup_variable(Sp2Context* ctx, const std::string& name, bool globals);
void sp2_declare_variable(Sp2Context* ctx, const std::string& name, int token);
void sp2_declare_local(Sp2Context* ctx, const std::string& name, int token);
int sp2_resolve_identifier(Sp2Context* ctx, const std::string& name, Sp2Cell** value, int defaultToken);
void sp2_pop_scope(Sp2Context* ctx);
Sp2Cell* sp2_declare_function_local(Sp2Context* ctx, Sp2Cell* expr, int token);
Sp2Cell* sp2_new_var_ref(Sp2Context* ctx, const std::string& name, uint32_t code);
size_t sp2_grow_frame_slots(Sp2Context* ctx, size_t n);
void sp2_grow_closure_slots(Sp2Context* ctx, size_t n);
void sp2_store_slot(Sp2Cell* ref, Sp2Context* ctx, Sp2Cell* value);
Sp2Cell* sp2_load_slot(Sp2Cell* ref, Sp2Context* ctx);
Sp2Cell* sp2_promote(Sp2CellType target, Sp2Context* ctx, Sp2Cell* value);
Sp2Cell* sp2_read_variable(Sp2Cell* value, Sp2Context* ctx);
// The variable value and element index that entry i of an LVALUE_ELEMENTS cell names.
Sp2Cell* sp2_lvalue_target(Sp2Context* ctx, Sp2Cell* elements, int i, int* index);

// Chip table, settings, lookups.
int sp2_find_asic(const char* name);
int sp2_select_asic(Sp2Context* ctx, const char* name);
int32_t sp2_asic_property(Sp2Context* ctx, const char* name);
int32_t sp2_asic_field(int row, int field);
const char* sp2_asic_name(int row);
Sp2Cell* sp2_eval_named_constant(Sp2Cell* value, Sp2Context* ctx);
const char* sp2_special_select_name(int number);
void sp2_register_settings_builtins(Sp2Context* ctx);
void sp2_register_builtins(Sp2Context* ctx);
int sp2_lookup_opcode(const std::string& text);
enum class Sp2CfClassTree { Exec, Plain }; // classes 4/5/6, classes 0/10
int sp2_lookup_opcode_class(const std::string& text, Sp2CfClassTree tree);
Sp2Cell* sp2_lookup_format_constant(Sp2Context* ctx, const std::string& text);
int32_t sp2_check_mod_operand(Sp2Context* ctx, Sp2Cell* modifier, int32_t lowest, int32_t highest);
uint32_t sp2_check_opcode_param(Sp2Context* ctx, Sp2Cell* operand);
int sp2_check_mask(Sp2Context* ctx, const uint32_t words[4], int c);
// Tree lookups (the process-wide search trees); -1 when absent.
int64_t sp2_tree_value(int tree, const std::string& key);
enum Sp2Tree {
    kTreeAll,
    kTreeAlu,
    kTreeFetch,
    kTreeCf,
    kTreeCfPlain,
    kTreeCfExec,
    kTreeFormats,
    kTreeChips,
    kTreeNamed,
    kTreeSelects,
    kTreeCount
};

// Evaluator.
Sp2Cell* sp2_exec_statement(Sp2Context* ctx, Sp2Cell* node);
Sp2Cell* sp2_eval_expr(Sp2Context* ctx, Sp2Cell* node, int size, bool lvalue);
// As sp2_eval_expr where a value is required: a call that returned nothing is refused.
Sp2Cell* sp2_eval_value(Sp2Context* ctx, Sp2Cell* node, int size, bool lvalue);
Sp2Cell* sp2_call_function(Sp2Context* ctx, Sp2Cell* callee, int n, Sp2Cell** args);
Sp2Cell* sp2_eval_bind(Sp2Context* ctx, Sp2Cell* node);
int sp2_eval_condition(Sp2Context* ctx, Sp2Cell* node);
void sp2_exec_print(Sp2Context* ctx, Sp2Cell* node, int evaluate);
void sp2_print_value(Sp2Context* ctx, Sp2Cell* value, int element);
std::string sp2_register_name(uint32_t word);
Sp2Cell* sp2_eval_operator(Sp2Context* ctx, Sp2CellType tag, Sp2Cell** ops, int n, int size);
Sp2Cell* sp2_eval_arith(Sp2Context* ctx, Sp2CellType tag, Sp2Cell* a, Sp2Cell* b);
Sp2Cell* sp2_assign(Sp2Context* ctx, Sp2Cell* target, Sp2Cell* value);

// Parser entry: parses the scanner's input and runs the top-level statements at its end.
void sp2_parse(Sp2Context* ctx);

inline void sp2_spend(Sp2Context* ctx, uint64_t units) {
    const uint64_t budget = ctx->options.workBudget;
    if (budget == 0) return;
    ctx->workSpent += units;
    if (ctx->workSpent > budget) sp2_work_exhausted(ctx);
}

} // namespace tevcl::sp2
