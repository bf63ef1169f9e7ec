// sp2 scanner: tokens, include stack and identifier classification.
#pragma once

#include <string>
#include <vector>

#include "sp2/Sp2Interp.h"

namespace tevcl::sp2 {

// Token numbers. Characters are their own numbers; named tokens follow in the order the
// parser lists them in its messages.
enum Sp2Token : int {
    TOK_EOF = 0,
    TOK_UNDEFINED = 257,
    ALU = 258,
    ASSIGNED,
    BNKSWZ,
    CF,
    DECR,
    END,
    ELSE,
    ELSIF,
    EOL,
    FETCH,
    FUNCTION,
    FOR,
    IDENT,
    IF,
    IN,
    INCR,
    LABEL,
    RELA,
    OPCODE,
    OPCODE0,
    OPCODEC,
    NUM,
    PARAM,
    PRINT,
    REG,
    REPEAT,
    RETURN,
    RSLICE,
    SWIZZLE,
    TEMP,
    UNTIL,
    VAR,
    VARIDENT,
    WHILE,
    MAX,
    MIN,
    DXOR,
    DOR,
    DAND,
    NEQ,
    DEQ,
    GEQ,
    LEQ,
    SAR,
    SHR,
    SHL,
    CMAX,
    CMIN,
    CXOR,
    COR,
    CAND,
    CBXOR,
    CBOR,
    CBAND,
    CSAR,
    CSHR,
    CSHL,
    CDIV,
    CMUL,
    CSUB,
    CADD,
    TOK_LAST_NAMED = CADD,
};

// Name of a token as syntax messages show it.
std::string sp2_token_name(int tok);
// Position of a token in the parser's symbol order (used to sort "expecting" lists).
int sp2_token_order(int tok);

class Sp2Scanner {
public:
    explicit Sp2Scanner(Sp2Context* ctx) : ctx_(ctx) {}
    // Hands over the outermost text (used as given).
    void setInput(std::string text);
    // Next token; stores the token's value cell in *value when it has one.
    int lex(Sp2Cell** value);
    // Text of the token just scanned.
    const std::string& tokenText() const { return tokenText_; }
    int includeDepth() const { return static_cast<int>(stack_.size()); }

private:
    enum class State { Initial, Include, Swizzle, String };
    struct Buffer {
        std::string text;
        size_t pos = 0;
    };
    struct Saved {
        Buffer buffer;
        int line;
        std::string file;
    };

    int lexInitial(Sp2Cell** value, bool& produced);
    bool popInclude();
    void pushInclude(std::string text, const std::string& name);
    void openInclude(const std::string& name);
    void echo(std::string_view text);
    int classifyIdentifier(const std::string& text, Sp2Cell** value);
    int peekc(size_t k = 0) const;

    Sp2Context* ctx_;
    Buffer cur_;
    std::vector<Saved> stack_;
    State state_ = State::Initial;
    std::string tokenText_;
    std::string stringText_;
};

std::string sp2_unescape_string(const std::string& text);

} // namespace tevcl::sp2
