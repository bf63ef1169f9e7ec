// sp2 parser: hand-written, with the precedence, messages and stack limit of the grammar.
#include <algorithm>
#include <vector>

#include "sp2/Sp2Interp.h"
#include "sp2/Sp2Scanner.h"

namespace tevcl::sp2 {

namespace {

// Limit on depth_, a modelled count of parser stack entries and not of C++ frames. grow fails on
// reaching it, so 9999 is the highest depth that passes.
constexpr int kMaxStackEntries = 10000;

using CT = Sp2CellType;

// A higher level binds tighter. right sends the operand on the right back to the same level, so
// that chains group from the right.
struct BinOp {
    int level;
    bool right;
    CT tag;
};

// Looks up an infix operator; false means that the token ends the expression. Several tokens also
// have a prefix meaning in parsePrefix, so this may be asked just after a complete left operand.
bool binaryOp(int tok, BinOp& op) {
    switch (tok) {
        case '=': op = {1, true, CT::ASSIGN}; return true;
        case CADD: op = {1, true, CT::CADD}; return true;
        case CSUB: op = {1, true, CT::CSUB}; return true;
        case CMUL: op = {1, true, CT::CMUL}; return true;
        case CDIV: op = {1, true, CT::CDIV}; return true;
        case CSHL: op = {1, true, CT::CSHL}; return true;
        case CSHR: op = {1, true, CT::CSHR}; return true;
        case CSAR: op = {1, true, CT::CSAR}; return true;
        case CBAND: op = {1, true, CT::CBAND}; return true;
        case CBOR: op = {1, true, CT::CBOR}; return true;
        case CBXOR: op = {1, true, CT::CBXOR}; return true;
        case CAND: op = {1, true, CT::CAND}; return true;
        case COR: op = {1, true, CT::COR}; return true;
        case CXOR: op = {1, true, CT::CXOR}; return true;
        case CMIN: op = {1, true, CT::CMIN}; return true;
        case CMAX: op = {1, true, CT::CMAX}; return true;
        case '?': op = {3, true, CT::SELECT}; return true;
        case MIN: op = {3, true, CT::MINIMUM}; return true;
        case MAX: op = {3, true, CT::MAXIMUM}; return true;
        case DOR: op = {4, false, CT::OR}; return true;
        case DXOR: op = {4, false, CT::XOR}; return true;
        case DAND: op = {5, false, CT::AND}; return true;
        case '|': op = {6, false, CT::BITOR}; return true;
        case '^': op = {6, false, CT::BITXOR}; return true;
        case '&': op = {7, false, CT::BITAND}; return true;
        case DEQ: op = {8, false, CT::EQ}; return true;
        case NEQ: op = {8, false, CT::NE}; return true;
        case '<': op = {9, false, CT::LT}; return true;
        case '>': op = {9, false, CT::GT}; return true;
        case LEQ: op = {9, false, CT::LE}; return true;
        case GEQ: op = {9, false, CT::GE}; return true;
        case SHL: op = {10, false, CT::SHIFT_LEFT}; return true;
        case SHR: op = {10, false, CT::SHIFT_RIGHT}; return true;
        case SAR: op = {10, false, CT::SHIFT_RIGHT_ARITH}; return true;
        case '+': op = {11, false, CT::ADD}; return true;
        case '-': op = {11, false, CT::SUB}; return true;
        case '*': op = {12, false, CT::MUL}; return true;
        case '/': op = {12, false, CT::DIV}; return true;
        case '%': op = {12, false, CT::MOD}; return true;
        default: return false;
    }
}

// Level of the postfix increments and of the prefix '#', '++' and '--'.
constexpr int kIncLevel = 2;

// Must list exactly the tokens that parsePrefix and parsePrimary accept. parseSlice also uses it
// to see whether a bound follows a colon, so a missing entry would turn a closed range into an
// open one.
bool startsExpr(int tok) {
    switch (tok) {
        case NUM:
        case IDENT:
        case VARIDENT:
        case '(':
        case '[':
        case RSLICE:
        case '#':
        case ASSIGNED:
        case '!':
        case '~':
        case '-':
        case '+':
        case '*':
        case '|':
        case '&':
        case '^':
        case DOR:
        case DAND:
        case DXOR:
        case MIN:
        case MAX:
        case INCR:
        case DECR:
        case '.': return true;
        default: return false;
    }
}

// Block enders such as END, ELSE and UNTIL are left out on purpose: the statement loops stop on
// them and leave them to the caller.
bool startsLine(int tok) {
    switch (tok) {
        case ALU:
        case FETCH:
        case CF:
        case FUNCTION:
        case RETURN:
        case OPCODE0:
        case OPCODE:
        case OPCODEC:
        case VAR:
        case LABEL:
        case FOR:
        case IF:
        case WHILE:
        case REPEAT:
        case PRINT:
        case EOL: return true;
        default: return startsExpr(tok);
    }
}

// Recursive descent with one token of lookahead. Names are declared and resolved while the cells
// are being built, so the order of shift, scope and declaration calls decides what a name means.
// depth_ follows the stack a table-driven parser would use, and nest_ bounds the real recursion.
class Parser {
public:
    explicit Parser(Sp2Context* ctx) : ctx_(ctx), sc_(ctx->scanner.get()) {}
    void parseTop();

private:
    // ---- token handling ----
    int peek() {
        // Reads the scanner when no token is pending, so repeated calls are cheap. val_ is cleared
        // first so that a token without a value doesn't show the previous one.
        if (!have_) {
            val_ = nullptr;
            tok_ = sc_->lex(&val_);
            have_ = true;
        }
        return tok_;
    }
    Sp2Cell* shift() {
        // Consumes the token without reading the next one. A declaration or scope change made
        // right after a shift is therefore in place before the scanner goes on.
        peek();
        have_ = false;
        grow(1);
        return val_;
    }
    void grow(int n) {
        // Callers add one per token or finished part. The error is raised through sp2_syntax_error
        // like any other syntax error.
        depth_ += n;
        if (depth_ >= kMaxStackEntries) sp2_syntax_error(ctx_, "memory exhausted");
    }
    // A finished nonterminal: what it consumed becomes one stack entry.
    void reduceTo(int start) {
        // With a start of 5, the three entries of a + b bring depth_ to 8, and reducing leaves 6.
        depth_ = start;
        grow(1);
    }
    [[noreturn]] void fail(std::initializer_list<int> expected) {
        // The message lists expected tokens when there are one to four of them; for none or more
        // than four it stops after the unexpected one. Sorting makes the text independent of the
        // order in which callers write them.
        std::string msg = "syntax error, unexpected " + sp2_token_name(peek());
        std::vector<int> e(expected);
        std::sort(e.begin(), e.end(), [](int a, int b) { return sp2_token_order(a) < sp2_token_order(b); });
        if (!e.empty() && e.size() <= 4) {
            for (size_t i = 0; i < e.size(); ++i) msg += (i == 0 ? ", expecting " : " or ") + sp2_token_name(e[i]);
        }
        sp2_syntax_error(ctx_, msg.c_str());
    }
    Sp2Cell* expect(int tok, std::initializer_list<int> expected) {
        // expected is just for the message and may differ from tok. Callers pass an empty list
        // after an expression, where many operators could have followed as well.
        if (peek() != tok) fail(expected);
        return shift();
    }
    // Counts the C++ recursion for the lifetime of a parse method. depth_ can't stand in for it,
    // as it counts tokens and parts and not call frames.
    struct Nest {
        Parser* p;
        explicit Nest(Parser* parser) : p(parser) {
            if (++p->nest_ > kSp2MaxParseNesting) sp2_syntax_error(p->ctx_, "memory exhausted");
        }
        ~Nest() { --p->nest_; }
    };

    // ---- cell builders ----
    Sp2Cell* node(CT tag, std::initializer_list<Sp2Cell*> children) {
        // For cells whose slots are all child cells; the depth is set here so that a parent built
        // later can rely on it.
        Sp2Cell* c = sp2_new_node(ctx_, tag, children);
        setDepth(c);
        return c;
    }
    // The same for a child list whose length is known at run time. An empty list gives a cell with
    // no slots and depth 1.
    Sp2Cell* nodeOf(CT tag, const std::vector<Sp2Cell*>& children) {
        Sp2Cell* c = sp2_new_cell(ctx_, tag, static_cast<int>(children.size()));
        for (size_t i = 0; i < children.size(); ++i) c->setChild(static_cast<int>(i), children[i]);
        setDepth(c);
        return c;
    }
    // from skips leading slots that hold plain words, which must not be followed as child
    // pointers. Null children are ignored: children of depth 2 and 4 give 5.
    void setDepth(Sp2Cell* c, int from = 0) {
        int d = 0;
        for (int i = from; i < c->count; ++i)
            if (c->child(i)) d = std::max(d, c->child(i)->depth);
        c->depth = d + 1;
        // Nest doesn't cover this. A chain such as a + b + c is built in a loop without deeper
        // recursion, yet each operator adds a level to the tree.
        if (c->depth > kSp2MaxTreeDepth) sp2_syntax_error(ctx_, "memory exhausted");
    }
    // A variable reference keeps a pointer to its name in the second word of slot 0. The text is
    // copied into a string of its own.
    std::string varName(Sp2Cell* varRef) { return reinterpret_cast<const char*>(varRef->slots[0].w1); }
    // Call it after the name has been declared, so that the reference leads to the new variable
    // and not to an outer one of the same name.
    Sp2Cell* varRefTo(const std::string& name) {
        Sp2Cell* ref = nullptr;
        sp2_resolve_identifier(ctx_, name, &ref, IDENT);
        return ref;
    }

    // ---- scopes ----
    void openScope() { ctx_->nestingLevel += 1; }
    void closeScope() {
        // The level drops before the scope is popped, the same order as at the end of parseClause.
        ctx_->nestingLevel -= 1;
        sp2_pop_scope(ctx_);
        // Back at level 0, a top-level block has ended. Its locals live in the frame of the
        // implicit function that parseTop builds, so the largest need is remembered for it.
        if (ctx_->nestingLevel == 0) ctx_->topMaxLocals = std::max(ctx_->topMaxLocals, ctx_->functionMaxLocals);
    }

    // ---- grammar ----
    void parseClause();
    std::vector<Sp2Cell*> parseClinsts();
    Sp2Cell* parseClinst(bool inList);
    Sp2Cell* parseCtinst();
    Sp2Cell* parseOpcode();
    Sp2Cell* parseOpmods();
    uint32_t parseClparm();
    Sp2Cell* parseIf();
    Sp2Cell* parseBlockBody(std::initializer_list<int> enders);
    Sp2Cell* parseExpr(int minLevel);
    Sp2Cell* parsePrefix();
    Sp2Cell* parsePostfix();
    Sp2Cell* parsePrimary();
    std::vector<Sp2Cell*> parseExprs();
    Sp2Cell* parseSlices();
    Sp2Cell* parseSlice();
    std::vector<Sp2Cell*> parseUpTo4();

    // The scanner is owned by the context; the parser just borrows the pointer.
    Sp2Context* ctx_;
    Sp2Scanner* sc_;
    int tok_ = 0;
    Sp2Cell* val_ = nullptr;
    // True while tok_ and val_ hold a token that hasn't been consumed.
    bool have_ = false;
    // Starts at 1, not 0, so the stack counts as having one entry before any token is read.
    int depth_ = 1;
    int nest_ = 0;
};

// Function and clause definitions take effect as they are parsed, while ordinary lines are
// gathered and run together at the end. A line can thus call a function that is defined further
// down.
void Parser::parseTop() {
    std::vector<Sp2Cell*> lines;
    int start = depth_;
    while (peek() != TOK_EOF && startsLine(peek())) {
        int s = depth_;
        if (peek() == ALU || peek() == FETCH || peek() == CF || peek() == FUNCTION) {
            parseClause();
        } else if (Sp2Cell* line = parseClinst(false)) {
            lines.push_back(line);
        }
        // Each finished line keeps one entry until the list ends, so depth_ grows with the number
        // of lines: after 9000 lines it is 9001.
        reduceTo(s);
    }
    grow(1); // the empty end of the line list
    reduceTo(start);
    if (!lines.empty()) {
        Sp2Cell* params = sp2_new_cell(ctx_, CT::PARAMS, 0);
        Sp2Cell* body = nodeOf(CT::BLOCK, lines);
        // The gathered lines become the body of an unnamed function. Its slots are frame size,
        // closure slots, parameters, body and kind, the same layout as in parseClause.
        Sp2Cell* fn = sp2_new_cell(ctx_, CT::FUNCTION, 5);
        fn->slots[0].w0 = static_cast<uint32_t>(ctx_->topMaxLocals);
        // Taken over into the frame size above and cleared, so a later parse on the same context
        // starts counting from zero.
        ctx_->topMaxLocals = 0;
        fn->slots[1].w0 = 0;
        fn->setChild(2, params);
        fn->setChild(3, body);
        fn->slots[4].w0 = 0;
        // The cell has no name that would keep it reachable, so it is pushed before it runs and
        // allocates.
        sp2_gc_push(ctx_, fn);
        sp2_exec_statement(ctx_, fn);
    }
    // Lines gathered before an unexpected token have been run by the time the syntax error is
    // raised.
    if (peek() != TOK_EOF) fail({TOK_EOF});
}

void Parser::parseClause() {
    int kindTok = peek();
    shift();
    // 1 stands for CF, 2 for ALU, 3 for FETCH and 0 for a plain function; the number ends up in
    // slot 4 of the function cell.
    int kind = kindTok == ALU ? 2 : kindTok == FETCH ? 3 : kindTok == CF ? 1 : 0;
    Sp2Cell* nameCell = expect(IDENT, {IDENT});
    std::string name = nameCell->text(0);
    // Opens the scope of the body and must run before the first parameter is declared. Local slots
    // are numbered from zero in each function, so none may be in use at this point.
    auto open = [&] {
        ctx_->functionMaxLocals = 0;
        if (ctx_->nextLocalSlot != 0) sp2_error(ctx_, "INT008", "internal error");
        ctx_->nestingLevel += 1;
        // The counter moves here and again when the body ends. With 4 before the definition,
        // references inside record 5 and those after it 6, which keeps the two apart in the
        // pending lists.
        ctx_->functionDefCounter += 1;
    };
    std::vector<uint32_t> params;
    if (peek() == EOL) {
        shift();
        open();
        grow(1);
    } else if (peek() == '(') {
        // The '(' has just been peeked at, so the scope is open before the first parameter name is
        // scanned.
        open();
        grow(1);
        shift();
        for (;;) {
            // At least one parameter is needed: a ')' right after '(' fails in parseClparm. A
            // function without parameters is written without parentheses.
            params.push_back(parseClparm());
            if (peek() != ',') break;
            shift();
        }
        expect(')', {')'});
        expect(EOL, {EOL});
    } else {
        fail({EOL, '('});
    }
    // The list stops at any token that can't continue it and doesn't consume it, so an ELSE or
    // UNTIL without its opener is reported by the expect below.
    std::vector<Sp2Cell*> body = parseClinsts();
    expect(END, {END});
    expect(EOL, {EOL});
    // Close the function.
    ctx_->nestingLevel -= 1;
    sp2_pop_scope(ctx_);
    ctx_->functionDefCounter += 1;
    // Read once the whole body is known, then cleared. Otherwise closeScope would count this
    // function's locals towards the top-level frame when the next top-level block ends.
    int frameSize = ctx_->functionMaxLocals;
    ctx_->functionMaxLocals = 0;
    Sp2Cell* p = sp2_new_cell(ctx_, CT::PARAMS, static_cast<int>(params.size()));
    for (size_t i = 0; i < params.size(); ++i) p->slots[i].w0 = params[i];
    Sp2Cell* block = nodeOf(CT::BLOCK, body);
    Sp2Cell* fn = sp2_new_cell(ctx_, CT::FUNCTION, 5);
    fn->slots[0].w0 = static_cast<uint32_t>(frameSize);
    fn->slots[1].w0 = static_cast<uint32_t>(ctx_->maxClosureSlots);
    fn->setChild(2, p);
    fn->setChild(3, block);
    fn->slots[4].w0 = static_cast<uint32_t>(kind);
    // Set by hand, because setDepth would follow slots that hold plain words, here the frame size,
    // closure slots and kind.
    fn->depth = block->depth + 1;
    // Comes last, so the function becomes visible under its name when its cell is complete.
    sp2_declare_function(ctx_, name, fn);
}

// Packs one parameter into a word: class number 1 to 4 shifted by kParamClassShift, or 0 without a
// class keyword, plus flags. A parenthesised REG parameter with [] gives class 2 with kParamWhole
// and kParamOptional.
uint32_t Parser::parseClparm() {
    int s = depth_;
    bool optional = false;
    if (peek() == '(') {
        shift();
        optional = true;
    }
    uint32_t word = 0;
    switch (peek()) {
        case PARAM:
            word = 1u << kParamClassShift;
            shift();
            break;
        case REG:
            word = 2u << kParamClassShift;
            shift();
            break;
        case TEMP:
            word = 3u << kParamClassShift;
            shift();
            break;
        case FUNCTION:
            word = 4u << kParamClassShift;
            shift();
            break;
        case IDENT: break;
        default:
            // Inside the parentheses a second '(' isn't valid, hence two lists. Both have more
            // than four entries, so fail prints just the unexpected token.
            if (optional) fail({PARAM, REG, TEMP, FUNCTION, IDENT});
            fail({PARAM, REG, TEMP, FUNCTION, IDENT, '('});
    }
    Sp2Cell* id = expect(IDENT, {IDENT});
    std::string name = id->text(0);
    // The brackets have to be empty; they set a flag and carry no size.
    if (peek() == '[') {
        shift();
        expect(']', {']'});
        word |= kParamWhole;
    }
    // Parameters are declared in the order they are written, in the scope that parseClause has
    // already opened.
    sp2_declare_variable(ctx_, name, VARIDENT);
    if (optional) {
        expect(')', {')'});
        word |= kParamOptional;
    }
    reduceTo(s);
    return word;
}

// Parses statements up to a token that can't continue the list and leaves that token for the
// caller to judge. Null statements are dropped.
std::vector<Sp2Cell*> Parser::parseClinsts() {
    Nest guard(this);
    std::vector<Sp2Cell*> out;
    std::vector<Sp2Cell*> labels;
    int start = depth_;
    for (;;) {
        int t = peek();
        // Definitions can start a line at the top level but not inside a body, so their keywords
        // end the list here.
        if (t == END || t == ELSE || t == ELSIF || t == UNTIL || !startsLine(t) || t == ALU || t == FETCH || t == CF ||
            t == FUNCTION)
            break;
        int s = depth_;
        // Expressions are handled here and not in parseClinst, since it takes the token after the
        // expression to tell a label from an expression statement.
        if (startsExpr(t)) {
            Sp2Cell* e = parseExpr(1);
            if (peek() == ':') {
                shift();
                Sp2Cell* label = sp2_new_cell(ctx_, CT::LABEL_STATEMENT, 1);
                label->setChild(0, e);
                setDepth(label);
                labels.push_back(label);
                out.push_back(label);
                // The rest of the line is parsed as a statement of its own and placed right after
                // the label. When the line ends at the colon, parseClinst returns null and the
                // label stands alone.
                if (Sp2Cell* next = parseClinst(true)) out.push_back(next);
            } else {
                // The expected list is empty because an operator could also have followed the
                // expression.
                expect(EOL, {});
                out.push_back(e);
            }
        } else if (Sp2Cell* st = parseClinst(true)) {
            out.push_back(st);
        }
        // As at the top level, each statement keeps one entry until the list ends, so a very long
        // body can reach the stack limit without any nesting.
        reduceTo(s);
    }
    grow(1);
    // Label definitions take effect when the list is complete, innermost first.
    for (auto it = labels.rbegin(); it != labels.rend(); ++it)
        (*it)->setChild(0, sp2_declare_function_local(ctx_, (*it)->child(0), VARIDENT));
    reduceTo(start);
    return out;
}

// One statement including its end of line, or null when it produces nothing. inList tells that the
// caller has already dealt with the first token, so the check for a line start is skipped.
Sp2Cell* Parser::parseClinst(bool inList) {
    int s = depth_;
    Sp2Cell* result = nullptr;
    switch (peek()) {
        case RETURN:
            shift();
            if (peek() == EOL) {
                shift();
                // A return without a value has no slots at all, which sets it apart from the
                // one-slot form below.
                result = sp2_new_cell(ctx_, CT::RETURN, 0);
            } else {
                Sp2Cell* e = parseExpr(1);
                expect(EOL, {});
                result = node(CT::RETURN, {e});
            }
            break;
        case OPCODE0:
        case OPCODE:
        case OPCODEC: result = parseOpcode(); break;
        default:
            if (!inList && !startsLine(peek())) fail({});
            result = parseCtinst();
            break;
    }
    reduceTo(s);
    return result;
}

// Builds a cell of opcode word, operand list and modifier list. OPCODE0 takes no operands, while
// the other two tokens need at least one, since parseExprs doesn't accept an empty list.
Sp2Cell* Parser::parseOpcode() {
    int t = peek();
    Sp2Cell* name = shift();
    std::vector<Sp2Cell*> operands;
    if (t != OPCODE0) operands = parseExprs();
    Sp2Cell* mods = parseOpmods();
    expect(EOL, {EOL});
    Sp2Cell* st = sp2_new_cell(ctx_, t == OPCODEC ? CT::CLAUSE_OPCODE_STATEMENT : CT::OPCODE_STATEMENT, 3);
    st->slots[0].w0 = name->slots[0].w0;
    st->setChild(1, nodeOf(CT::OPERAND_LIST, operands));
    st->setChild(2, mods);
    // Slot 0 is the opcode word and not a cell, so the depth is taken from slot 1 on.
    setDepth(st, 1);
    return st;
}

// Reads modifiers until another token turns up; they are separated by nothing but their own form.
// Without any, the result is an empty MODIFIER_LIST, so slot 2 of the opcode statement is filled
// in either case.
Sp2Cell* Parser::parseOpmods() {
    std::vector<Sp2Cell*> mods;
    int start = depth_;
    for (;;) {
        int t = peek();
        if (t != IDENT && t != OPCODE && t != BNKSWZ && t != VARIDENT) break;
        Sp2Cell* v = shift();
        // A modifier may share its spelling with a variable in scope, and the token then carries a
        // variable reference. The name is turned back into a string cell so that both cases look
        // alike below.
        Sp2Cell* nameCell = t == VARIDENT ? sp2_new_string(ctx_, varName(v)) : v;
        if (peek() == ':') {
            shift();
            Sp2Cell* e = parseExpr(1);
            Sp2Cell* m = sp2_new_cell(ctx_, CT::MODIFIER, 2);
            // A modifier with a value keeps the name word in slot 0 and the expression in slot 1.
            m->slots[0].w0 = nameCell->slots[0].w0;
            m->setChild(1, e);
            setDepth(m, 1);
            mods.push_back(m);
        } else {
            // Without a value, the name cell itself is retagged and no new one is made.
            nameCell->tag = CT::MODIFIER;
            mods.push_back(nameCell);
        }
    }
    grow(1);
    reduceTo(start);
    return nodeOf(CT::MODIFIER_LIST, mods);
}

// Wraps a statement list into a BLOCK and checks that one of enders follows. The ender isn't
// consumed, because parseIf still has to see which one it was.
Sp2Cell* Parser::parseBlockBody(std::initializer_list<int> enders) {
    std::vector<Sp2Cell*> body = parseClinsts();
    bool ok = false;
    for (int e : enders) ok = ok || peek() == e;
    if (!ok) fail(enders);
    return nodeOf(CT::BLOCK, body);
}

// Declarations, loops, conditions, PRINT and plain expressions. It calls itself through the block
// bodies, hence the nesting guard.
Sp2Cell* Parser::parseCtinst() {
    Nest guard(this);
    switch (peek()) {
        case VAR: {
            shift();
            int t = peek();
            // Both tokens are accepted, so a name that already belongs to a variable can be
            // declared again.
            if (t != IDENT && t != VARIDENT) fail({IDENT, VARIDENT});
            Sp2Cell* id = shift();
            std::string name = t == IDENT ? std::string(id->text(0)) : varName(id);
            if (peek() == EOL) {
                shift();
                sp2_declare_variable(ctx_, name, VARIDENT);
                // A declaration without a value just affects names at parse time and leaves
                // nothing to run.
                return nullptr;
            }
            if (peek() != '=') fail({EOL, '='});
            shift();
            Sp2Cell* e = parseExpr(1);
            expect(EOL, {});
            // The value has been parsed by now, so in var x = x the right side means the earlier
            // x. The reference for the assignment is made afterwards and means the new one.
            sp2_declare_variable(ctx_, name, VARIDENT);
            return node(CT::ASSIGN, {varRefTo(name), e});
        }
        case LABEL: {
            shift();
            Sp2Cell* id = expect(IDENT, {IDENT});
            std::string name = id->text(0);
            Sp2Cell* count;
            if (peek() == EOL) {
                shift();
                // A label without brackets is an array of one.
                count = sp2_new_int(ctx_, 1);
            } else if (peek() == '[') {
                shift();
                count = parseExpr(1);
                expect(']', {});
                expect(EOL, {EOL});
            } else {
                fail({EOL, '['});
            }
            sp2_declare_variable(ctx_, name, VARIDENT);
            // The labels are allocated when the line runs, so the count may be an expression;
            // evalLabelArray checks it at that point.
            return node(CT::ASSIGN, {varRefTo(name), node(CT::LABEL_ALLOC, {count})});
        }
        case FOR: {
            shift();
            if (peek() == VAR) {
                shift();
                Sp2Cell* id = expect(IDENT, {IDENT});
                std::string name = id->text(0);
                if (peek() == IN) {
                    shift();
                    // Parsed before the loop variable is declared, so the range can't refer to it.
                    Sp2Cell* range = parseExpr(1);
                    expect(EOL, {});
                    // The scope opens before the declaration, which limits the variable to the
                    // loop.
                    openScope();
                    sp2_declare_variable(ctx_, name, VARIDENT);
                    grow(1);
                    Sp2Cell* ref = varRefTo(name);
                    Sp2Cell* body = parseBlockBody({END});
                    shift();
                    // The END has been consumed but the next token not yet read, so whatever
                    // follows the loop is scanned with the loop's names already gone.
                    closeScope();
                    expect(EOL, {EOL});
                    return node(CT::FOR_IN, {ref, range, body});
                }
                if (peek() != '=') fail({IN, '='});
                shift();
                Sp2Cell* init = parseExpr(1);
                expect(';', {});
                // The start value was parsed outside the scope; the condition and step below are
                // parsed inside it and see the new variable.
                openScope();
                sp2_declare_variable(ctx_, name, VARIDENT);
                grow(1);
                Sp2Cell* assign = node(CT::ASSIGN, {varRefTo(name), init});
                Sp2Cell* cond = parseExpr(1);
                expect(';', {});
                Sp2Cell* step = parseExpr(1);
                expect(EOL, {});
                Sp2Cell* body = parseBlockBody({END});
                shift();
                closeScope();
                expect(EOL, {EOL});
                // The slots are start, condition, step and body, in the order of the source and
                // not of execution.
                return node(CT::FOR, {assign, cond, step, body});
            }
            // Without VAR the loop works on an existing target. The token after the first
            // expression decides between the IN form and the three-part form.
            Sp2Cell* first = parseExpr(1);
            if (peek() == IN) {
                shift();
                Sp2Cell* range = parseExpr(1);
                expect(EOL, {});
                openScope();
                grow(1);
                Sp2Cell* body = parseBlockBody({END});
                shift();
                closeScope();
                expect(EOL, {EOL});
                return node(CT::FOR_IN, {first, range, body});
            }
            expect(';', {});
            Sp2Cell* cond = parseExpr(1);
            expect(';', {});
            Sp2Cell* step = parseExpr(1);
            expect(EOL, {});
            // The header declares nothing here, so the scope covers just the body.
            openScope();
            grow(1);
            Sp2Cell* body = parseBlockBody({END});
            shift();
            closeScope();
            expect(EOL, {EOL});
            return node(CT::FOR, {first, cond, step, body});
        }
        case IF: return parseIf();
        case WHILE: {
            shift();
            Sp2Cell* cond = parseExpr(1);
            expect(EOL, {});
            // The condition has been parsed outside the body's scope, so it can't use names
            // declared in the body.
            openScope();
            grow(1);
            Sp2Cell* body = parseBlockBody({END});
            shift();
            closeScope();
            expect(EOL, {EOL});
            return node(CT::WHILE, {cond, body});
        }
        case REPEAT: {
            shift();
            expect(EOL, {EOL});
            openScope();
            grow(1);
            Sp2Cell* body = parseBlockBody({UNTIL});
            shift();
            // Parsed before the scope closes, unlike in WHILE, so the condition can use variables
            // declared in the body.
            Sp2Cell* cond = parseExpr(1);
            closeScope();
            expect(EOL, {});
            return node(CT::REPEAT, {body, cond});
        }
        case PRINT: {
            shift();
            std::vector<Sp2Cell*> exprs = parseExprs();
            expect(EOL, {EOL});
            return nodeOf(CT::PRINT, exprs);
        }
        // An empty line is valid and leaves no statement.
        case EOL: shift(); return nullptr;
        default: {
            if (!startsExpr(peek())) fail({});
            Sp2Cell* e = parseExpr(1);
            expect(EOL, {});
            return e;
        }
    }
}

Sp2Cell* Parser::parseIf() {
    // IF expr EOL (scope) ifcont; an ELSIF chain nests further IF cells in the else part.
    shift();
    Sp2Cell* cond = parseExpr(1);
    expect(EOL, {});
    openScope();
    grow(1);
    // One condition with its block, in source order; the nested cells can be built once the last
    // branch is known.
    struct Part {
        Sp2Cell* cond;
        Sp2Cell* then;
    };
    std::vector<Part> parts;
    Sp2Cell* elseBlock = nullptr;
    for (;;) {
        Sp2Cell* then = parseBlockBody({END, ELSE, ELSIF});
        parts.push_back({cond, then});
        if (peek() == END) {
            shift();
            closeScope();
            expect(EOL, {EOL});
            // A missing else becomes an empty block, so an IF cell has three children in each
            // case.
            elseBlock = sp2_new_cell(ctx_, CT::BLOCK, 0);
            break;
        }
        if (peek() == ELSE) {
            shift();
            expect(EOL, {EOL});
            // The first branch's scope ends before the next opens, so names declared in one branch
            // don't reach the else block.
            closeScope();
            openScope();
            grow(1);
            elseBlock = parseBlockBody({END});
            shift();
            closeScope();
            expect(EOL, {EOL});
            break;
        }
        shift(); // ELSIF
        cond = parseExpr(1);
        expect(EOL, {});
        closeScope();
        openScope();
        grow(1);
    }
    Sp2Cell* result = elseBlock;
    // Built from the last branch outwards. Conditions A and B with else block E give IF(B, b, E)
    // first and then IF(A, a, IF(B, b, E)), so each ELSIF adds one level of depth.
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) result = node(CT::IF, {it->cond, it->then, result});
    return result;
}

// One or more expressions separated by commas. Each item and each comma holds an entry until the
// list ends, so a long list counts against the stack limit before it collapses into one.
std::vector<Sp2Cell*> Parser::parseExprs() {
    std::vector<Sp2Cell*> out;
    int start = depth_;
    for (;;) {
        out.push_back(parseExpr(1));
        if (peek() != ',') break;
        shift();
    }
    reduceTo(start);
    return out;
}

// Precedence climbing: takes operators of at least minLevel and leaves looser ones to the caller.
// In a + b * c the right side of '+' is parsed from level 12, so it includes b * c.
Sp2Cell* Parser::parseExpr(int minLevel) {
    Nest guard(this);
    int start = depth_;
    Sp2Cell* lhs = parsePrefix();
    for (;;) {
        int t = peek();
        // The postfix increments sit at level 2 and bind looser than arithmetic. In a + b ++ the
        // right side is parsed from level 12 and leaves the ++ alone, which then applies to the
        // sum a + b.
        if ((t == INCR || t == DECR) && kIncLevel >= minLevel) {
            shift();
            lhs = node(t == INCR ? CT::POST_INC : CT::POST_DEC, {lhs});
            reduceTo(start);
            continue;
        }
        BinOp op;
        if (!binaryOp(t, op) || op.level < minLevel) break;
        shift();
        if (op.tag == CT::SELECT) {
            // The colon ends the middle part, so it may hold any expression, even an assignment.
            Sp2Cell* mid = parseExpr(1);
            expect(':', {});
            // Level 3 again makes a ? b : c ? d : e nest in the last part. An assignment is
            // looser, so a ? b : c = d assigns to the selected variable, the case for which
            // evalSelect returns a reference.
            Sp2Cell* rhs = parseExpr(op.level);
            lhs = node(CT::SELECT, {lhs, mid, rhs});
        } else {
            // One level higher for left-grouping operators: in a - b - c the right side stops at
            // the second '-', giving (a - b) - c. Assignments stay at their level and group from
            // the right.
            Sp2Cell* rhs = parseExpr(op.right ? op.level : op.level + 1);
            lhs = node(op.tag, {lhs, rhs});
        }
        reduceTo(start);
    }
    return lhs;
}

// Parses a prefix operator or hands over to parsePostfix. For '-' and the reductions with a
// left-grouping infix form, the operand starts one level above that form, so | a & b reduces a &
// b, while | a | b reduces just a.
Sp2Cell* Parser::parsePrefix() {
    int start = depth_;
    int t = peek();
    CT tag;
    int operandLevel;
    switch (t) {
        case '!':
            tag = CT::NOT;
            // 0 isn't a level but a mark for the tightest binding: the operand is a single prefix
            // or postfix expression, so ! a + b means (! a) + b.
            operandLevel = 0;
            break;
        case '~':
            tag = CT::BITNOT;
            operandLevel = 0;
            break;
        case '-':
            tag = CT::NEG;
            // Multiplication belongs to the operand and addition doesn't: - a * b negates the
            // product, - a + b just a.
            operandLevel = 12;
            break;
        case '+':
            tag = CT::SUM;
            operandLevel = 12;
            break;
        case '*':
            tag = CT::PRODUCT;
            // No infix operator reaches level 13, so the operand ends before any of them.
            operandLevel = 13;
            break;
        case '|':
            tag = CT::REDUCE_BITOR;
            operandLevel = 7;
            break;
        case '^':
            tag = CT::REDUCE_BITXOR;
            operandLevel = 7;
            break;
        case '&':
            tag = CT::REDUCE_BITAND;
            operandLevel = 8;
            break;
        case DOR:
            tag = CT::REDUCE_OR;
            operandLevel = 5;
            break;
        case DXOR:
            tag = CT::REDUCE_XOR;
            operandLevel = 5;
            break;
        case DAND:
            tag = CT::REDUCE_AND;
            operandLevel = 6;
            break;
        case MIN:
            tag = CT::REDUCE_MIN;
            // Equal to the infix level of MIN, which groups from the right, so a following MIN or
            // MAX is part of the operand.
            operandLevel = 3;
            break;
        case MAX:
            tag = CT::REDUCE_MAX;
            operandLevel = 3;
            break;
        case '#':
            tag = CT::BIND;
            operandLevel = kIncLevel + 1;
            break;
        case INCR:
            tag = CT::PRE_INC;
            // Starts right above the postfix increments, so operators from level 3 up belong to
            // the operand.
            operandLevel = kIncLevel + 1;
            break;
        case DECR:
            tag = CT::PRE_DEC;
            operandLevel = kIncLevel + 1;
            break;
        default: return parsePostfix();
    }
    // A chain such as ! ! ! a recurses straight into this method without passing parseExpr, so it
    // has to be counted here.
    Nest guard(this);
    shift();
    Sp2Cell* operand = operandLevel == 0 ? parsePrefix() : parseExpr(operandLevel);
    Sp2Cell* r = node(tag, {operand});
    reduceTo(start);
    return r;
}

// One to four expressions with the closing bracket. After the fourth the loop stops even at a
// comma, which the expect below then reports.
std::vector<Sp2Cell*> Parser::parseUpTo4() {
    std::vector<Sp2Cell*> out;
    for (;;) {
        out.push_back(parseExpr(1));
        if (out.size() == 4 || peek() != ',') break;
        shift();
    }
    expect(']', {']'});
    return out;
}

// Applies calls, indexing and component selection from left to right, each wrapping what has been
// built so far, so a call result can be indexed straight away.
Sp2Cell* Parser::parsePostfix() {
    int start = depth_;
    Sp2Cell* e = parsePrimary();
    for (;;) {
        int t = peek();
        if (t == '(') {
            shift();
            // The callee takes slot 0 and the arguments follow, so a call without arguments has
            // one slot.
            std::vector<Sp2Cell*> slots{e};
            if (peek() == ')') {
                shift();
            } else {
                std::vector<Sp2Cell*> args = parseExprs();
                expect(')', {')'});
                slots.insert(slots.end(), args.begin(), args.end());
            }
            e = nodeOf(CT::CALL, slots);
        } else if (t == '[') {
            shift();
            // RELA stands alone between the brackets and becomes a RELATIVE cell; its token cell
            // holds the mode that evalRelative merges in.
            if (peek() == RELA) {
                Sp2Cell* rela = shift();
                expect(']', {']'});
                e = node(CT::RELATIVE, {e, rela});
            } else {
                Sp2Cell* slices = parseSlices();
                expect(']', {']'});
                // The slices arrive as one ARRAY cell, so several indices and ranges are joined
                // into one index list before evalIndex uses them.
                e = node(CT::INDEX, {e, slices});
            }
        } else if (t == '.') {
            shift();
            if (peek() == SWIZZLE) {
                Sp2Cell* sw = shift();
                // The scanner supplies the cell with its selectors; slot 0 is filled in here with
                // the expression it applies to, and the depth has to be set again after that.
                sw->setChild(0, e);
                setDepth(sw);
                e = sw;
            } else if (peek() == '[') {
                shift();
                std::vector<Sp2Cell*> comps = parseUpTo4();
                // The number of written selectors is encoded in the tag: two give SWIZZLE_2, from
                // which evalSwizzle works out how many to mask with 3.
                Sp2Cell* sw = sp2_new_cell(
                    ctx_, static_cast<CT>(static_cast<int>(CT::SWIZZLE) + static_cast<int>(comps.size())), 5);
                sw->setChild(0, e);
                // Missing positions get selector 6, as in c0, c1, 6, 6 for two written ones. Being
                // above 3, it makes evalSwizzle replace the selector and not fetch a component.
                for (int i = 0; i < 4; ++i)
                    sw->setChild(i + 1, i < static_cast<int>(comps.size()) ? comps[static_cast<size_t>(i)]
                                                                           : sp2_new_int(ctx_, 6));
                setDepth(sw);
                e = sw;
            } else {
                fail({SWIZZLE, '['});
            }
        } else {
            break;
        }
        reduceTo(start);
    }
    return e;
}

// Serves both index brackets and array literals. At least one slice is required, and even a single
// one is wrapped in an ARRAY.
Sp2Cell* Parser::parseSlices() {
    std::vector<Sp2Cell*> out;
    int start = depth_;
    for (;;) {
        out.push_back(parseSlice());
        if (peek() != ',') break;
        shift();
    }
    reduceTo(start);
    return nodeOf(CT::ARRAY, out);
}

// Accepts one value, a range or an open range. With three parts the middle one is the step, and
// with two the second is the end.
Sp2Cell* Parser::parseSlice() {
    int start = depth_;
    Sp2Cell* first = parseExpr(1);
    Sp2Cell* result = first;
    if (peek() == ':') {
        shift();
        if (!startsExpr(peek())) {
            // No bound after the colon leaves the end to the size of the sliced array, with a step
            // of 1.
            result = node(CT::OPEN_RANGE, {first, sp2_new_int(ctx_, 1)});
        } else {
            Sp2Cell* second = parseExpr(1);
            if (peek() == ':') {
                shift();
                if (!startsExpr(peek())) {
                    // A step with an open end: 0:2: over 5 elements runs up to index 4 and gives
                    // 0, 2, 4.
                    result = node(CT::OPEN_RANGE, {first, second});
                } else {
                    Sp2Cell* third = parseExpr(1);
                    result = node(CT::RANGE, {first, second, third});
                }
            } else {
                // The end is included, so 1:4 becomes RANGE(1, 1, 4) and gives 1, 2, 3, 4.
                result = node(CT::RANGE, {first, sp2_new_int(ctx_, 1), second});
            }
        }
    }
    reduceTo(start);
    return result;
}

// The innermost operands. Brackets and parentheses lead back to parseExpr, so the guard counts
// this level too.
Sp2Cell* Parser::parsePrimary() {
    Nest guard(this);
    int start = depth_;
    Sp2Cell* r = nullptr;
    switch (peek()) {
        case NUM:
        case VARIDENT: r = shift(); break;
        case IDENT: {
            Sp2Cell* id = shift();
            // A plain identifier in an expression is treated as a function name. The entry is used
            // without a null check, so the lookup has to return one even for a name that has no
            // body yet.
            Sp2FunctionEntry* entry = sp2_find_function(ctx_, id->text(0));
            if (entry->body) {
                r = sp2_new_cell(ctx_, CT::CLOSURE, 1);
                r->setChild(0, entry->body);
            } else {
                r = sp2_new_cell(ctx_, CT::FUNCTION_REF, 1);
                r->slots[0].w0 = reinterpret_cast<uintptr_t>(entry);
                // The function isn't defined yet, so the cell is put on the entry's pending list
                // together with the current definition counter, which tells from which body or
                // top-level stretch the reference came.
                entry->pending.push_back({r, ctx_->functionDefCounter});
            }
            break;
        }
        case '(':
            shift();
            // Parentheses leave no cell of their own; the grouping survives in the shape of the
            // tree.
            r = parseExpr(1);
            expect(')', {});
            break;
        case '[':
            shift();
            r = parseSlices();
            expect(']', {']'});
            break;
        case RSLICE: {
            // The token stands for the opening bracket as well, so the slices follow directly. Its
            // cell already exists and gets them as child 1.
            r = shift();
            Sp2Cell* slices = parseSlices();
            expect(']', {']'});
            r->setChild(1, slices);
            // Taken from the slices alone, without setDepth, so slot 0 isn't read as a child.
            r->depth = slices->depth + 1;
            break;
        }
        case ASSIGNED: {
            shift();
            expect('(', {'('});
            // Takes a variable name and not an expression, so the ASSIGNED cell gets the reference
            // itself.
            Sp2Cell* v = expect(VARIDENT, {VARIDENT});
            expect(')', {')'});
            r = node(CT::ASSIGNED, {v});
            break;
        }
        case '.': {
            shift();
            expect('[', {'['});
            // Builds a component slice of one to four operands; parseUpTo4 also consumes the
            // closing bracket.
            std::vector<Sp2Cell*> comps = parseUpTo4();
            r = nodeOf(CT::COMPONENT_SLICE, comps);
            break;
        }
        default: fail({});
    }
    reduceTo(start);
    return r;
}

} // namespace

// Parses the input of ctx->scanner, which must be set up beforehand, and runs its top-level lines
// before returning.
void sp2_parse(Sp2Context* ctx) {
    Parser parser(ctx);
    parser.parseTop();
}

} // namespace tevcl::sp2
