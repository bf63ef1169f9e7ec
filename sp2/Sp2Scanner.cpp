// sp2 scanner: splits source text into tokens, makes literal cells, classifies identifiers
// and follows #include directives.
#include "sp2/Sp2Scanner.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tevcl::sp2 {

namespace {

// Turns source text into the parser's tokens, reading from a stack of buffers so that an #include
// can interrupt the text around it. lex loops over the current buffer by start state: lexInitial
// handles ordinary text and switches to the string, include or swizzle state, which lex works
// through before going back. Opening an include saves buffer, line and file name; reaching its end
// restores them and scanning resumes. Names that are neither keywords nor registers are sorted by
// classifyIdentifier, which asks the interpreter's tables.
const char* const kNamedTokens[] = {
    "ALU",   "ASSIGNED", "BNKSWZ", "CF",     "DECR",   "END",    "ELSE",    "ELSIF",  "EOL",     "FETCH",   "FUNCTION",
    "FOR",   "IDENT",    "IF",     "IN",     "INCR",   "LABEL",  "RELA",    "OPCODE", "OPCODE0", "OPCODEC", "NUM",
    "PARAM", "PRINT",    "REG",    "REPEAT", "RETURN", "RSLICE", "SWIZZLE", "TEMP",   "UNTIL",   "VAR",     "VARIDENT",
    "WHILE", "MAX",      "MIN",    "DXOR",   "DOR",    "DAND",   "NEQ",     "DEQ",    "GEQ",     "LEQ",     "SAR",
    "SHR",   "SHL",      "CMAX",   "CMIN",   "CXOR",   "COR",    "CAND",    "CBXOR",  "CBOR",    "CBAND",   "CSAR",
    "CSHR",  "CSHL",     "CDIV",   "CMUL",   "CSUB",   "CADD",
};

// The single characters the grammar uses, in its symbol order.
const char kCharTokens[] = "=#?:|^&<>+-*/%!~([.),];";

struct Keyword {
    const char* text;
    int token;
};

// Compared with the whole identifier and with case, so "ending" and "End" are not END. The test
// comes before registers and user names, which makes these words reserved.
const Keyword kKeywords[] = {
    {"alu", ALU},       {"assigned", ASSIGNED},
    {"cf", CF},         {"else", ELSE},
    {"elsif", ELSIF},   {"end", END},
    {"fetch", FETCH},   {"function", FUNCTION},
    {"for", FOR},       {"if", IF},
    {"in", IN},         {"label", LABEL},
    {"param", PARAM},   {"print", PRINT},
    {"reg", REG},       {"repeat", REPEAT},
    {"return", RETURN}, {"temp", TEMP},
    {"until", UNTIL},   {"var", VAR},
    {"while", WHILE},
};

// Operators of two or more characters, longest first so the first hit is the longest match.
const Keyword kOperators[] = {
    {">>>=", CSAR}, {">>>", SAR},  {"<<=", CSHL}, {">>=", CSHR}, {"&&=", CAND}, {"||=", COR},
    {"^^=", CXOR},  {"<:=", CMIN}, {">:=", CMAX}, {"&&", DAND},  {"||", DOR},   {"^^", DXOR},
    {"<<", SHL},    {">>", SHR},   {">=", GEQ},   {"<=", LEQ},   {"==", DEQ},   {"!=", NEQ},
    {"<:", MIN},    {">:", MAX},   {"+=", CADD},  {"-=", CSUB},  {"*=", CMUL},  {"/=", CDIV},
    {"&=", CBAND},  {"|=", CBOR},  {"^=", CBXOR}, {"++", INCR},  {"--", DECR},
};

// These triples become one token only when written exactly so. "( 012)" with a blank starts with a
// plain parenthesis instead.
const char* const kBankSwizzles[] = {"(012)", "(021)", "(120)", "(102)", "(201)", "(210)", "(122)", "(212)", "(221)"};

bool isAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isHex(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// strchr also finds the terminating NUL of its string, hence the extra test for 0.
bool isSwizzleChar(int c) { return std::strchr("xyzwXYZW01_", c) != nullptr && c != 0; }

// An empty rest counts as no digits, so a bare "r" or "pos" is not taken for a register.
bool allDigits(const std::string& s, size_t from) {
    if (from >= s.size()) return false;
    for (size_t i = from; i < s.size(); ++i)
        if (!isDigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

// Base 0 follows the C prefixes: "0x10" is 16 and "010" is 8, which also holds for register
// numbers, so r010 is r8. Larger values keep their low 32 bits: 4294967297 becomes 1.
uint32_t readUnsigned(const std::string& digits) {
    // Unsigned C constant with automatic base, kept to 32 bits.
    return static_cast<uint32_t>(std::strtoull(digits.c_str(), nullptr, 0));
}

// The locale is created on the first call and kept for the life of the process.
double readDouble(const std::string& text) {
    // Numbers in sources never depend on the host's locale.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // Takes hexadecimal floats too: "0x1.8p1" is 1.5 times 2, so 3.
    return strtod_l(text.c_str(), nullptr, cLocale);
}

} // namespace

// The name table is indexed by distance from ALU, so it must keep the order of the token
// enumeration; a token added in one place has to be added at the same position in the other.
// Characters outside the grammar give "$undefined".
std::string sp2_token_name(int tok) {
    if (tok == TOK_EOF) return "$end";
    if (tok >= ALU && tok <= TOK_LAST_NAMED) return kNamedTokens[tok - ALU];
    if (tok > 0 && tok < 256 && std::strchr(kCharTokens, tok)) return std::string("'") + static_cast<char>(tok) + "'";
    return "$undefined";
}

// Numbers tokens as the grammar's symbols: 0 for the end, 2 for unknown, named tokens from 3, and
// then the single characters in the order of kCharTokens. '=' therefore comes directly after the
// last named token and '#' one later.
int sp2_token_order(int tok) {
    if (tok == TOK_EOF) return 0;
    if (tok >= ALU && tok <= TOK_LAST_NAMED) return 3 + (tok - ALU);
    if (tok > 0 && tok < 256) {
        const char* p = std::strchr(kCharTokens, tok);
        if (p) return 3 + (TOK_LAST_NAMED - ALU + 1) + static_cast<int>(p - kCharTokens);
    }
    return 2;
}

// Expects the literal with its opening quote and starts behind it; other quotes are dropped on the
// way. An escape not listed here vanishes together with its backslash, so a\qb becomes ab.
std::string sp2_unescape_string(const std::string& text) {
    std::string out;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            if (i + 1 >= text.size()) break;
            char n = text[++i];
            switch (n) {
                case '\\': out += '\\'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                default: break;
            }
        } else if (c != '"') {
            out += c;
        }
    }
    return out;
}

// Replaces the current buffer alone. Saved includes, the start state and the line count stay as
// they are, so the caller resets those beforehand.
void Sp2Scanner::setInput(std::string text) {
    cur_.text = std::move(text);
    cur_.pos = 0;
}

// Bytes come back as 0 to 255 and the end of the buffer as -1, so a NUL or a 0xFF byte in the text
// is not mistaken for the end.
int Sp2Scanner::peekc(size_t k) const {
    size_t p = cur_.pos + k;
    return p < cur_.text.size() ? static_cast<unsigned char>(cur_.text[p]) : -1;
}

void Sp2Scanner::echo(std::string_view text) { sp2_out(ctx_, text); }

// The current buffer is moved onto the stack with its position, so the caller must have stepped
// past the directive first; otherwise it would be read again on return.
void Sp2Scanner::pushInclude(std::string text, const std::string& name) {
    stack_.push_back({std::move(cur_), ctx_->currentLine, ctx_->currentFile});
    cur_ = Buffer{std::move(text), 0};
    ctx_->currentLine = 1;
    ctx_->currentFile = name;
}

// False means that the outermost text has ended, which lex reports as the end of input.
bool Sp2Scanner::popInclude() {
    if (stack_.empty()) return false;
    Saved s = std::move(stack_.back());
    stack_.pop_back();
    cur_ = std::move(s.buffer);
    ctx_->currentLine = s.line;
    ctx_->currentFile = std::move(s.file);
    return true;
}

namespace {

enum class IncludeOpen { Ok, Missing, NotRegular, TooLarge };

// Reads a regular file whole. The file is opened without blocking and checked on the open
// descriptor, so a FIFO, a device or a directory (or one swapped in under the name) is
// refused instead of hanging or being read without end.
IncludeOpen readIncludeFile(const std::string& path, uint64_t maxBytes, std::string& raw) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // Whatever keeps the file from opening, missing permission included, counts as Missing.
    if (fd < 0) return IncludeOpen::Missing;
    struct stat st {};
    IncludeOpen result = IncludeOpen::Ok;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        result = IncludeOpen::NotRegular;
    } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        // Refuses an oversized file before reading any of it; the check in the loop below covers
        // growth after this point.
        result = IncludeOpen::TooLarge;
    } else {
        char block[16384];
        for (;;) {
            const ssize_t n = ::read(fd, block, sizeof block);
            // A signal can interrupt the read before any data arrives; that is no end of file, so
            // it is tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            raw.append(block, static_cast<size_t>(n));
            // The file may grow while it is read.
            if (raw.size() > maxBytes) {
                result = IncludeOpen::TooLarge;
                break;
            }
        }
    }
    ::close(fd);
    return result;
}

// Whether `full` is `root` or lies below it; both are canonical. Compares element by
// element and stops at the end of either path.
bool pathWithin(const std::filesystem::path& root, const std::filesystem::path& full) {
    // Works on whole path elements, because a plain text prefix would accept /inc2/a as lying
    // below /inc.
    auto r = root.begin();
    auto f = full.begin();
    for (; r != root.end(); ++r, ++f) {
        // The end of the longer check comes first, since an iterator at the end must not be
        // dereferenced.
        if (f == full.end() || *r != *f) return false;
    }
    return true;
}

} // namespace

// Applies the include rule, reads the file and makes it the current buffer. sp2_error leaves by
// exception, so the steps after a failed check are not reached, and the switch cases that end in
// it need no break.
void Sp2Scanner::openInclude(const std::string& name) {
    namespace fs = std::filesystem;
    const Sp2RunOptions& opt = ctx_->options;
    // The stack holds one entry per open include, so its size is the current depth. This also
    // stops a file that includes itself.
    if (stack_.size() >= static_cast<size_t>(kSp2MaxIncludeDepth))
        sp2_error(ctx_, "NOINCL", "include file '%s' nested too deeply (at most %d levels)", name.c_str(),
                  kSp2MaxIncludeDepth);
    // A NUL inside the name would cut the path short when it is passed to the system as a C
    // string, and a different file would be opened than the one named.
    if (name.empty() || name.find('\0') != std::string::npos)
        sp2_error(ctx_, "NOINCL", "include file '%s' not found", name.c_str());
    std::string path;
    if (opt.includeRule == Sp2IncludeRule::AsWritten) {
        // The name as written, relative to the working directory.
        path = name;
    } else {
        // The name comes from a source that may be hostile: it is resolved below the
        // include folder only, never as an absolute path, through "..", or through a link
        // that leads out of the folder.
        bool allowed = opt.includeRule == Sp2IncludeRule::BelowFolder && !opt.includeDir.empty() && name[0] != '/';
        // Path elements are compared, not characters: "a..b" is an acceptable name, while "x/../y"
        // is refused even though it would stay inside the folder.
        if (allowed) {
            for (const auto& part : fs::path(name))
                if (part == "..") allowed = false;
        }
        std::error_code ec;
        fs::path root;
        fs::path full;
        // Resolves links in the folder itself, so that both sides of the later comparison are in
        // the same form. A folder that does not exist sets ec and the include is refused.
        if (allowed) root = fs::canonical(opt.includeDir, ec);
        // The weak form accepts a path whose last parts do not exist; such a file passes this step
        // and is reported as not found when it is opened.
        if (allowed && !ec) full = fs::weakly_canonical(root / name, ec);
        if (!allowed || ec || !pathWithin(root, full))
            sp2_error(ctx_, "NOINCL", "include file '%s' not found", name.c_str());
        path = full.string();
    }
    std::string raw;
    switch (readIncludeFile(path, opt.maxIncludeBytes, raw)) {
        case IncludeOpen::Ok: break;
        case IncludeOpen::TooLarge: sp2_error(ctx_, "NOINCL", "include file '%s' is too large", name.c_str());
        case IncludeOpen::NotRegular:
            // Below a confined folder nothing more is told about what a name leads to.
            if (opt.includeRule == Sp2IncludeRule::AsWritten)
                sp2_error(ctx_, "NOINCL", "include file '%s' is not a regular file", name.c_str());
            [[fallthrough]];
        case IncludeOpen::Missing: sp2_error(ctx_, "NOINCL", "include file '%s' not found", name.c_str());
    }
    // Text-mode reading: "\r\n" becomes "\n".
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        // Drops a carriage return only in front of a newline; a lone one stays in the text.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    // Diagnostics inside the file show the name as the source wrote it, not the resolved path.
    pushInclude(std::move(text), name);
}

// The order decides what a name means: format constants win over opcode classes, those over
// opcodes, and the interpreter's own identifiers come last. A variable named like an opcode is
// therefore read as the opcode. The string cell is made before the tests because the opcode tokens
// carry it as their value.
int Sp2Scanner::classifyIdentifier(const std::string& text, Sp2Cell** value) {
    if (Sp2Cell* named = sp2_lookup_format_constant(ctx_, text)) {
        *value = named;
        return NUM;
    }
    *value = sp2_new_string(ctx_, text);
    if (sp2_lookup_opcode_class(text, Sp2CfClassTree::Exec)) return OPCODEC;
    if (sp2_lookup_opcode_class(text, Sp2CfClassTree::Plain)) return OPCODE0;
    if (sp2_lookup_opcode(text)) return OPCODE;
    return sp2_resolve_identifier(ctx_, text, value, IDENT);
}

// Returns the next token and sets *value where the token carries a cell, leaving it null
// otherwise. Skipped text, changes of state and the end of an include go round the loop without
// returning.
int Sp2Scanner::lex(Sp2Cell** value) {
    *value = nullptr;
    for (;;) {
        int c = peekc();
        if (c < 0) {
            // End of a buffer in any start state.
            if (popInclude()) continue;
            tokenText_.clear();
            return TOK_EOF;
        }
        switch (state_) {
            case State::Include: {
                if (c == ' ' || c == '\t') {
                    ++cur_.pos;
                    continue;
                }
                if (c == '"') {
                    // The closing quote is searched for in the whole rest of the buffer, not just
                    // the line. If there is none, the quote is treated like any other stray
                    // character below.
                    size_t close = cur_.text.find('"', cur_.pos + 1);
                    if (close != std::string::npos) {
                        tokenText_ = cur_.text.substr(cur_.pos, close + 1 - cur_.pos);
                        // Position and state must be set before the file is opened, because
                        // opening it moves this buffer onto the stack. The rest of the line after
                        // the name is scanned once the included text has ended.
                        cur_.pos = close + 1;
                        state_ = State::Initial;
                        openInclude(sp2_unescape_string(tokenText_));
                        continue;
                    }
                }
                // Anything else before the name is copied to the output one character at a time,
                // and the scanner goes on waiting for a quoted name.
                tokenText_.assign(1, static_cast<char>(c));
                ++cur_.pos;
                echo(tokenText_);
                continue;
            }
            case State::Swizzle: {
                if (c == ' ' || c == '\t') {
                    ++cur_.pos;
                    continue;
                }
                // Takes the longest run of selector characters, so the part after the dot in
                // r1.xy01 is a single token and 01 is not read as a number.
                if (isSwizzleChar(c)) {
                    size_t start = cur_.pos;
                    while (peekc() >= 0 && isSwizzleChar(peekc())) ++cur_.pos;
                    tokenText_ = cur_.text.substr(start, cur_.pos - start);
                    state_ = State::Initial;
                    *value = sp2_parse_swizzle(ctx_, tokenText_);
                    return SWIZZLE;
                }
                ++cur_.pos;
                tokenText_.assign(1, static_cast<char>(c));
                if (c == '\n') {
                    echo(tokenText_);
                    continue;
                }
                // Another character ends the swizzle state and goes to the parser as itself; what
                // follows it is scanned normally.
                state_ = State::Initial;
                if (c == 0 || c >= 0x80) return TOK_UNDEFINED;
                return c;
            }
            case State::String: {
                ++cur_.pos;
                // The first quote ends the string, even directly after a backslash, so a literal
                // cannot contain a quote.
                if (c == '"') {
                    stringText_ += '"';
                    tokenText_ = stringText_;
                    stringText_.clear();
                    state_ = State::Initial;
                    *value = sp2_new_string(ctx_, sp2_unescape_string(tokenText_));
                    // Strings share the NUM token with numbers and registers; the cell's type
                    // tells them apart.
                    return NUM;
                }
                if (c == '\n') {
                    stringText_ += '\n';
                    echo(stringText_);
                    stringText_.clear();
                    continue;
                }
                stringText_ += static_cast<char>(c);
                continue;
            }
            case State::Initial: break;
        }
        bool produced = false;
        int tok = lexInitial(value, produced);
        if (produced) return tok;
    }
}

// Scans one item of ordinary text. The result counts only if produced stays true; false means that
// text was skipped or the state changed. The order of the tests matters: #include has to come
// before '#', comments before the division operators, bank swizzles before '(' and long operators
// before single characters.
int Sp2Scanner::lexInitial(Sp2Cell** value, bool& produced) {
    const std::string& t = cur_.text;
    size_t p = cur_.pos;
    int c = peekc();
    produced = true;
    // Counts from p, the start of the item, and sets the token text and the position together.
    auto take = [&](size_t n) {
        tokenText_ = t.substr(p, n);
        cur_.pos = p + n;
    };
    if (c == ' ' || c == '\t') {
        ++cur_.pos;
        produced = false;
        return 0;
    }
    if (c == '\n') {
        take(1);
        // The newline is a token of the grammar. The count is raised first, so the parser already
        // sees the next line's number when it receives EOL.
        ctx_->currentLine += 1;
        return EOL;
    }
    // Matches anywhere in a line, not just at its start.
    if (t.compare(p, 8, "#include") == 0) {
        take(8);
        state_ = State::Include;
        produced = false;
        return 0;
    }
    if (c == '/' && peekc(1) == '*') {
        size_t close = t.find("*/", p + 2);
        // Without a closing mark this is no comment, and the slash and star go on as operators.
        // Newlines inside a comment are counted but give no EOL, so a statement can continue
        // across it.
        if (close != std::string::npos) {
            take(close + 2 - p);
            for (char ch : tokenText_)
                if (ch == '\n') ctx_->currentLine += 1;
            produced = false;
            return 0;
        }
    }
    if (c == '/' && peekc(1) == '/') {
        // Stops in front of the newline, which then still produces the EOL that ends the
        // statement.
        size_t end = t.find('\n', p);
        take((end == std::string::npos ? t.size() : end) - p);
        produced = false;
        return 0;
    }
    if (c == '"') {
        ++cur_.pos;
        // The opening quote is kept because sp2_unescape_string skips the first character.
        stringText_.assign(1, '"');
        state_ = State::String;
        produced = false;
        return 0;
    }
    if (c == '(') {
        for (const char* b : kBankSwizzles) {
            if (t.compare(p, 5, b) == 0) {
                take(5);
                *value = sp2_new_string(ctx_, tokenText_);
                return BNKSWZ;
            }
        }
    }
    if (isAlpha(c)) {
        size_t e = p;
        while (e < t.size() && (isAlpha(static_cast<unsigned char>(t[e])) || isDigit(static_cast<unsigned char>(t[e]))))
            ++e;
        std::string id = t.substr(p, e - p);
        int next = e < t.size() ? static_cast<unsigned char>(t[e]) : -1;
        // Register slices: a base name directly followed by '['.
        static const struct {
            const char* name;
            uint32_t word;
        } kSlices[] = {
            {"r", 0u << kRegClassShift},           {"g", 1u << kRegClassShift},
            {"t", 2u << kRegClassShift},           {"c", 3u << kRegClassShift},
            {"k", 4u << kRegClassShift},           {"s", 6u << kRegClassShift},
            {"pixel", 7u << kRegClassShift},       {"pixelf", (7u << kRegClassShift) | 128},
            {"pos", (7u << kRegClassShift) | 384}, {"param", (7u << kRegClassShift) | 512},
        };
        // Tested before the keywords, so "param[" opens a register slice while "param" alone is
        // the keyword. The bracket has to follow directly and becomes part of the token.
        if (next == '[') {
            for (const auto& s : kSlices) {
                if (id == s.name) {
                    take(id.size() + 1);
                    Sp2Cell* cell = sp2_new_cell(ctx_, Sp2CellType::REG_SLICE, 2);
                    // Holds the class and the first index of the group: pixelf starts at 128, pos
                    // at 384 and param at 512 within class 7.
                    cell->slots[0].w0 = s.word;
                    *value = cell;
                    return RSLICE;
                }
            }
        }
        // Taken as a unit here, since otherwise the dot would switch to the swizzle state. The
        // test for 0 is needed because strchr accepts the terminator.
        if (id == "ar" && next == '.' && e + 1 < t.size() && std::strchr("xyzw", t[e + 1]) && t[e + 1] != 0) {
            take(4);
            uint32_t mode = 4u + static_cast<uint32_t>(std::strchr("xyzw", t[e + 1]) - "xyzw");
            *value = sp2_new_int(ctx_, static_cast<int32_t>(mode << kRegRelShift));
            return RELA;
        }
        take(id.size());
        for (const auto& k : kKeywords)
            if (id == k.text) return k.token;
        // Relative mode 1, which sp2_register_name shows as "[loop]".
        if (id == "loop") {
            *value = sp2_new_int(ctx_, static_cast<int32_t>(1u << kRegRelShift));
            return RELA;
        }
        // The indices 0, 1 and 2 of class 5 must agree with the names in sp2_register_name.
        if (id == "pv" || id == "ps" || id == "off") {
            uint32_t index = id == "pv" ? 0 : id == "ps" ? 1 : 2;
            *value = sp2_new_register(ctx_, 5u << kRegClassShift, index);
            return NUM;
        }
        static const struct {
            char letter;
            uint32_t cls;
        } kRegs[] = {{'r', 0}, {'g', 1}, {'t', 2}, {'c', 3}, {'k', 4}, {'s', 6}};
        // The whole rest has to be digits: r12 is a register, while r1a goes on to
        // classifyIdentifier. The index is cut to the width of its field.
        for (const auto& r : kRegs) {
            if (id[0] == r.letter && allDigits(id, 1)) {
                *value = sp2_new_register(ctx_, r.cls << kRegClassShift, readUnsigned(id.substr(1)) & kRegIndexMask);
                return NUM;
            }
        }
        // Class 7 is one index range shared by several names, told apart by their base values.
        constexpr uint32_t k7 = 7u << kRegClassShift;
        if (id == "pixelz") {
            *value = sp2_new_register(ctx_, k7, 256);
            return NUM;
        }
        // The mask clears bit 7, which the base 128 occupies, so the number cannot disturb it:
        // pixelf5 is 133.
        if (id.compare(0, 6, "pixelf") == 0 && allDigits(id, 6)) {
            *value = sp2_new_register(ctx_, k7, 128 | (readUnsigned(id.substr(6)) & 0x37F));
            return NUM;
        }
        if (id.compare(0, 5, "pixel") == 0 && allDigits(id, 5)) {
            *value = sp2_new_register(ctx_, k7, readUnsigned(id.substr(5)) & 0x3FF);
            return NUM;
        }
        // 0x27F leaves out the two bits of 384, so pos2 is 386.
        if (id.compare(0, 3, "pos") == 0 && allDigits(id, 3)) {
            *value = sp2_new_register(ctx_, k7, 384 | (readUnsigned(id.substr(3)) & 0x27F));
            return NUM;
        }
        // 0x1FF keeps the number below the base 512, so param3 is 515.
        if (id.compare(0, 5, "param") == 0 && allDigits(id, 5)) {
            *value = sp2_new_register(ctx_, k7, 512 | (readUnsigned(id.substr(5)) & 0x1FF));
            return NUM;
        }
        return classifyIdentifier(id, value);
    }
    // Measures the possible number forms from the same start and takes the longest. A sign is not
    // part of the number.
    if (isDigit(c)) {
        // Candidates: decimal float, hexadecimal float, hexadecimal integer, digits.
        size_t digitsEnd = p;
        while (digitsEnd < t.size() && isDigit(static_cast<unsigned char>(t[digitsEnd]))) ++digitsEnd;
        size_t best = digitsEnd;
        enum { Int, Hex, Float, HexFloat } kind = Int;
        auto at = [&](size_t i) { return i < t.size() ? static_cast<unsigned char>(t[i]) : -1; };
        // A digit must follow the dot; otherwise the number ends before it and the dot becomes a
        // token of its own.
        if (at(digitsEnd) == '.' && isDigit(at(digitsEnd + 1))) {
            size_t e = digitsEnd + 1;
            while (isDigit(at(e))) ++e;
            // An exponent is looked for after a fraction only, so 1e5 is the number 1 followed by
            // the name e5. It also needs a digit: 1.5e+ ends after 1.5.
            if (at(e) == 'e' || at(e) == 'E') {
                size_t x = e + 1;
                if (at(x) == '+' || at(x) == '-') ++x;
                if (isDigit(at(x))) {
                    while (isDigit(at(x))) ++x;
                    e = x;
                }
            }
            best = e;
            kind = Float;
        }
        // Needs a lowercase x and at least one hexadecimal digit; without them the 0 stands alone
        // as a number.
        if (c == '0' && at(p + 1) == 'x' && isHex(at(p + 2))) {
            size_t e = p + 2;
            while (isHex(at(e))) ++e;
            size_t hexEnd = e;
            size_t candidate = hexEnd;
            bool isFloat = false;
            if (at(e) == '.' && isHex(at(e + 1))) {
                e += 1;
                while (isHex(at(e))) ++e;
                if (at(e) == 'p' || at(e) == 'P') {
                    size_t x = e + 1;
                    if (at(x) == '+' || at(x) == '-') ++x;
                    if (isDigit(at(x))) {
                        while (isDigit(at(x))) ++x;
                        e = x;
                    }
                }
                candidate = e;
                isFloat = true;
            }
            // For 0x1F the digit form ends after the 0 and the hexadecimal form after the F, so
            // the latter wins.
            if (candidate > best) {
                best = candidate;
                kind = isFloat ? HexFloat : Hex;
            }
        }
        take(best - p);
        if (kind == Float || kind == HexFloat) {
            Sp2Cell* cell = sp2_new_cell(ctx_, Sp2CellType::FLOAT, 1);
            // Read in double precision and then narrowed, as cells hold single-precision floats.
            cell->setF(0, static_cast<float>(readDouble(tokenText_)));
            *value = cell;
        } else {
            *value = sp2_new_int(ctx_, static_cast<int32_t>(readUnsigned(tokenText_)));
        }
        return NUM;
    }
    for (const auto& op : kOperators) {
        size_t n = std::strlen(op.text);
        // compare stops at the end of the text, so a remainder shorter than the operator cannot
        // match it.
        if (t.compare(p, n, op.text) == 0) {
            take(n);
            return op.token;
        }
    }
    take(1);
    // The next item is read as selectors rather than as a name or number, which is why xyzw after
    // a dot does not become an identifier.
    if (c == '.') {
        state_ = State::Swizzle;
        return '.';
    }
    // A NUL or a byte of 0x80 and above is no character of the language; it must not
    // end the program silently.
    if (c == 0 || c >= 0x80) return TOK_UNDEFINED;
    return c;
}

} // namespace tevcl::sp2
