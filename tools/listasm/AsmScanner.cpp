#include "tools/listasm/AsmScanner.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <string>

#include "tools/listasm/AsmBuilder.h"
#include "tools/listasm/AsmKeywords.h"
#include "tools/listasm/AsmWordIndex.h"

namespace tevcl::listasm {

namespace {

// Character classes and lower-case forms by byte: the rules test every character
// of a token several times.
enum CharClass : uint8_t {
    kDigitClass = 1,
    kHexClass = 2,
    kLetterClass = 4,
    kWordClass = 8,
    kBlankClass = 16,          // blanks other than the new line
    kPunctClass = 32,          // "=,()[]:-+|", and NUL as a search of that string finds its end
    kEndsWordRunClass = 64,    // where a memoized run that starts with a letter, "_" or "." ends
    kEndsNumberRunClass = 128, // where one that starts with a digit ends
};

struct CharTables {
    uint8_t cls[256] = {};
    char lower[256] = {};
};

constexpr CharTables MakeCharTables() {
    CharTables t;
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool digit = c >= '0' && c <= '9';
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool hex = digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
        bool punct = false;
        for (const char* q = "=,()[]:-+|"; !punct; ++q) {
            punct = *q == c;
            if (*q == '\0') break;
        }
        t.cls[b] = static_cast<uint8_t>(
            (digit ? kDigitClass : 0) | (hex ? kHexClass : 0) | (letter ? kLetterClass : 0) |
            (letter || digit || c == '_' ? kWordClass : 0) | (blank ? kBlankClass : 0) | (punct ? kPunctClass : 0) |
            (blank || c == '\n' || c == '\0' || c == ',' || c == '.' || c == '[' || c == ']' ? kEndsWordRunClass : 0) |
            (c == '\n' || c == '\0' || c == ',' || c == '[' || c == ']' || c == ')' ? kEndsNumberRunClass : 0));
        t.lower[b] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return t;
}

constexpr CharTables kChars = MakeCharTables();

bool HasClass(char c, uint8_t cls) { return (kChars.cls[static_cast<unsigned char>(c)] & cls) != 0; }
bool IsDigit(char c) { return HasClass(c, kDigitClass); }
bool IsHex(char c) { return HasClass(c, kHexClass); }
bool IsLetter(char c) { return HasClass(c, kLetterClass); }
bool IsWordChar(char c) { return HasClass(c, kWordClass); }
char Lower(char c) { return kChars.lower[static_cast<unsigned char>(c)]; }

// A candidate match of one rule at the current position.
struct Match {
    size_t length = 0;
    int priority = 1000;
    AsmToken token = AsmToken::End;
    uint32_t value = 0;
    uint64_t wide = 0;
    bool overflow = false;
};

struct Cursor {
    const char* p;
    size_t n; // characters left
    char at(size_t i) const { return i < n ? p[i] : '\0'; }
};

inline __attribute__((always_inline)) void Offer(Match& best, const Match& m) {
    if (m.length == 0) return;
    if (m.length > best.length || (m.length == best.length && m.priority < best.priority)) best = m;
}

// Case-insensitive prefix test of a lower-case word of `length` characters.
bool HasPrefix(const Cursor& c, const char* word, size_t length) {
    if (length > c.n) return false;
    for (size_t i = 0; i < length; ++i) {
        if (Lower(c.p[i]) != word[i]) return false;
    }
    return true;
}

// HasPrefix for a row of a first-character group, whose first character is known
// to match.
bool HasRowPrefix(const Cursor& c, const char* word, size_t length) {
    if (length > c.n) return false;
    for (size_t i = 1; i < length; ++i) {
        if (Lower(c.p[i]) != word[i]) return false;
    }
    return true;
}

template <size_t N>
bool HasPrefix(const Cursor& c, const char (&word)[N]) {
    return HasPrefix(c, word, N - 1);
}

// Case-insensitive equality of `length` characters with a lower-case word of that length.
bool EqualsLower(const char* text, const char* word, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (Lower(text[i]) != word[i]) return false;
    }
    return true;
}

unsigned char LowerByte(char c) { return static_cast<unsigned char>(Lower(c)); }

// Exact equality of `length` bytes; the candidates are short and usually differ
// in their first bytes, where a library call would cost more than the compare.
bool SameBytes(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Decimal digits from position i; the count read, the value saturated.
size_t ReadDecimal(const Cursor& c, size_t i, uint64_t* value) {
    size_t k = i;
    uint64_t v = 0;
    bool saturated = false;
    while (IsDigit(c.at(k))) {
        const uint64_t d = static_cast<uint64_t>(c.at(k) - '0');
        uint64_t next;
        if (saturated || __builtin_mul_overflow(v, uint64_t{10}, &next) || __builtin_add_overflow(next, d, &next)) {
            saturated = true;
            next = UINT64_MAX;
        }
        v = next;
        ++k;
    }
    *value = v;
    return k - i;
}

size_t ReadHex(const Cursor& c, size_t i, uint64_t* value) {
    size_t k = i;
    uint64_t v = 0;
    bool saturated = false;
    while (IsHex(c.at(k))) {
        const char ch = Lower(c.at(k));
        const uint64_t d = IsDigit(ch) ? static_cast<uint64_t>(ch - '0') : static_cast<uint64_t>(ch - 'a' + 10);
        if (!saturated && v > (UINT64_MAX >> 4)) saturated = true;
        v = saturated ? UINT64_MAX : (v << 4) | d;
        ++k;
    }
    *value = v;
    return k - i;
}

Match Number(AsmToken token, size_t length, uint64_t wide, int priority) {
    Match m;
    m.length = length;
    m.priority = priority;
    m.token = token;
    m.wide = wide;
    m.value = static_cast<uint32_t>(wide);
    m.overflow = wide > 0xFFFFFFFFu;
    return m;
}

uint32_t FloatBits(const char* begin, const char* end) {
    double d = 0.0;
    std::from_chars(begin, end, d);
    const float f = static_cast<float>(d);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Priorities break ties between rules of equal length (lower first).
enum Priority {
    kCfRule = 0,
    kParenRule = 1,
    kFixedRule = 2,
    kNumberRule = 3,
    kRegisterRule = 4,
    kExportRule = 5,
    kSlotRule = 6,
    kSwizzleRule = 7,
    kKeywordRule = 8,
    kPunctRule = 9,
    kCharRule = 10,
};

constexpr size_t kMaxWordLength = 40;

// Index, blanks and a CF mnemonic, as one token.
void CfRule(const Cursor& c, Match& best) {
    uint64_t index;
    size_t i = ReadDecimal(c, 0, &index);
    if (i == 0) return;
    const size_t digits = i;
    while (c.at(i) == ' ' || c.at(i) == '\t') ++i;
    if (i == digits) return;
    const size_t wordStart = i;
    while (IsWordChar(c.at(i))) ++i;
    if (i == wordStart) return;
    const char* word = c.p + wordStart;
    const size_t wordLength = i - wordStart;
    const unsigned char first = LowerByte(word[0]);
    for (const uint16_t* r = kAsmCfWordIndex.First(first); r != kAsmCfWordIndex.Last(first); ++r) {
        const AsmWord& w = kAsmCfWords[*r];
        if (kAsmCfWordIndex.length[*r] == wordLength && EqualsLower(word, w.text, wordLength)) {
            Match m;
            m.length = i;
            m.priority = kCfRule;
            m.token = w.token;
            m.value = static_cast<uint32_t>(w.value);
            Offer(best, m);
            return;
        }
    }
    // A memory-write word runs into its kind ("MEM_SCRATCH_WRITE"): the kind stays.
    for (const uint16_t* r = kAsmCfWordIndex.First(first); r != kAsmCfWordIndex.Last(first); ++r) {
        const AsmWord& w = kAsmCfWords[*r];
        if (w.token != AsmToken::CF_MEM) continue;
        const size_t len = kAsmCfWordIndex.length[*r];
        if (wordLength <= len || !EqualsLower(word, w.text, len)) continue;
        const char* rest = word + len;
        const size_t restLength = wordLength - len;
        const unsigned char restFirst = LowerByte(rest[0]);
        for (const uint16_t* q = kAsmFixedWordIndex.First(restFirst); q != kAsmFixedWordIndex.Last(restFirst); ++q) {
            const AsmWord& k = kAsmFixedWords[*q];
            if ((k.token == AsmToken::CF_CMD || k.token == AsmToken::CF_CMD_IND) &&
                kAsmFixedWordIndex.length[*q] == restLength && EqualsLower(rest, k.text, restLength)) {
                Match m;
                m.length = wordStart + len;
                m.priority = kCfRule;
                m.token = w.token;
                m.value = static_cast<uint32_t>(w.value);
                Offer(best, m);
                return;
            }
        }
    }
}

void ParenRule(const Cursor& c, Match& best) {
    const unsigned char first = LowerByte(c.at(0));
    for (const uint16_t* r = kAsmParenWordIndex.First(first); r != kAsmParenWordIndex.Last(first); ++r) {
        const AsmWord& w = kAsmParenWords[*r];
        size_t i = kAsmParenWordIndex.length[*r];
        if (!HasRowPrefix(c, w.text, i)) continue;
        Match m;
        m.priority = kParenRule;
        m.token = w.token;
        if (w.token == AsmToken::COORD_TYPE) {
            const size_t start = i;
            while (IsLetter(c.at(i))) ++i;
            if (c.at(i) != ')') continue;
            m.value = ParseWriteMask(c.p + start, i - start);
            m.length = i + 1;
        } else {
            uint64_t v;
            const size_t digits = ReadDecimal(c, i, &v);
            if (digits == 0 || c.at(i + digits) != ')') continue;
            m = Number(w.token, i + digits + 1, v, kParenRule);
        }
        Offer(best, m);
    }
    if (HasPrefix(c, "format(")) {
        size_t i = 7;
        while (IsWordChar(c.at(i))) ++i;
        if (c.at(i) == ')' && i - 7 <= kMaxWordLength) {
            const std::string name = LowerCaseCopy(c.p + 7, i - 7, nullptr);
            int32_t code;
            if (BinarySearchName(kAsmVtxFormats, name.c_str(), &code)) {
                Match m;
                m.length = i + 1;
                m.priority = kParenRule;
                m.token = AsmToken::VTX_FORMAT;
                m.value = static_cast<uint32_t>(code);
                Offer(best, m);
            }
        }
    }
}

void FixedRule(const Cursor& c, Match& best) {
    const unsigned char first = LowerByte(c.at(0));
    for (const uint16_t* r = kAsmFixedWordIndex.First(first); r != kAsmFixedWordIndex.Last(first); ++r) {
        const AsmWord& w = kAsmFixedWords[*r];
        const size_t length = kAsmFixedWordIndex.length[*r];
        if (!HasRowPrefix(c, w.text, length)) continue;
        Match m;
        m.length = length;
        m.priority = kFixedRule;
        m.token = w.token;
        m.value = static_cast<uint32_t>(w.value);
        Offer(best, m);
    }
    // Opcode names: the longest prefix of the word that names an opcode. Names are made
    // of lower-case word characters (kOpcodeNamesAreWords), so a name that matches lies
    // within the word at the cursor.
    if (!IsLetter(c.at(0)) || c.n < 2) return;
    const int bucket = AsmTwoCharBucket(Lower(c.p[0]), Lower(c.p[1]));
    if (bucket < 0) return;
    // Names are unique within a table; at equal length the ALU name is taken.
    Match m;
    m.priority = kFixedRule;
    for (const uint16_t* r = kAsmAluOpcodeIndex.First(bucket); r != kAsmAluOpcodeIndex.Last(bucket); ++r) {
        const size_t len = kAsmAluOpcodeIndex.length[*r];
        if (len > c.n || len <= m.length || !EqualsLower(c.p, kAsmAluOpcodes[*r].name, len)) continue;
        m.length = len;
        m.token = AsmToken::ALU_OPCODE;
        m.value = static_cast<uint32_t>(kAsmAluOpcodes[*r].value);
    }
    for (const uint16_t* r = kAsmTexOpcodeIndex.First(bucket); r != kAsmTexOpcodeIndex.Last(bucket); ++r) {
        const size_t len = kAsmTexOpcodeIndex.length[*r];
        if (len > c.n || len <= m.length || !EqualsLower(c.p, kAsmTexOpcodes[*r].name, len)) continue;
        m.length = len;
        m.token = AsmToken::TEX_OPCODE;
        m.value = static_cast<uint32_t>(kAsmTexOpcodes[*r].value);
    }
    Offer(best, m);
}

void NumberRule(const Cursor& c, Match& best) {
    const char c0 = c.at(0);
    if (c0 == '0' && (c.at(1) == 'x' || c.at(1) == 'X')) {
        uint64_t v;
        const size_t digits = ReadHex(c, 2, &v);
        if (digits > 0) Offer(best, Number(AsmToken::INTEGER_LITERAL, 2 + digits, v, kNumberRule));
    }
    if (IsDigit(c0)) {
        uint64_t v;
        const size_t digits = ReadDecimal(c, 0, &v);
        Offer(best, Number(AsmToken::INTEGER_LITERAL, digits, v, kNumberRule));
        if (c.at(digits) == '.' && IsDigit(c.at(digits + 1))) {
            size_t i = digits + 1;
            while (IsDigit(c.at(i))) ++i;
            if ((c.at(i) == 'e' || c.at(i) == 'E')) {
                size_t k = i + 1;
                if (c.at(k) == '-' || c.at(k) == '+') ++k;
                if (IsDigit(c.at(k))) {
                    while (IsDigit(c.at(k))) ++k;
                    i = k;
                }
            }
            const size_t numberEnd = i;
            const bool suffix = c.at(i) == 'f' || c.at(i) == 'F';
            if (suffix) ++i;
            Match m;
            m.length = i;
            m.priority = kNumberRule;
            const bool half = !suffix && numberEnd == 3 && c0 == '0' && c.at(2) == '5';
            m.token = (suffix || half) ? AsmToken::FLOAT_SPECIAL : AsmToken::FLOAT_LITERAL;
            m.value = FloatBits(c.p, c.p + numberEnd);
            Offer(best, m);
        }
    }
    if (c0 == '(') {
        // "(12)" is a count; "(0.5)", "(-1.0)" and "(.5)" are floats.
        uint64_t v;
        const size_t digits = ReadDecimal(c, 1, &v);
        if (digits > 0 && c.at(1 + digits) == ')') {
            Offer(best, Number(AsmToken::L_COUNT, digits + 2, v, kNumberRule));
        }
        size_t i = 1;
        if (c.at(i) == '-') ++i;
        const size_t start = i;
        while (IsDigit(c.at(i))) ++i;
        if (c.at(i) == '.' && IsDigit(c.at(i + 1))) {
            ++i;
            while (IsDigit(c.at(i))) ++i;
            if (c.at(i) == ')') {
                std::string text(c.p + start, i - start);
                if (text[0] == '.') text.insert(text.begin(), '0');
                if (start == 2) text.insert(text.begin(), '-');
                Match m;
                m.length = i + 1;
                m.priority = kNumberRule;
                m.token = AsmToken::FLOAT_LITERAL;
                m.value = FloatBits(text.data(), text.data() + text.size());
                Offer(best, m);
            }
        }
    }
}

struct RegisterPrefix {
    const char* text;
    AsmToken token;
};

constexpr RegisterPrefix kRegisterPrefixes[] = {
    {"semid", AsmToken::SEM_ID},    {"fc", AsmToken::FETCH_CONST}, {"pv", AsmToken::PV_REG},
    {"ps", AsmToken::PS_REG},       {"sr", AsmToken::SR_REG},      {"r", AsmToken::GPR_REG},
    {"c", AsmToken::CFILE_REG},     {"i", AsmToken::INT_REG},      {"v", AsmToken::V_REG},
    {"t", AsmToken::L_RESOURCE_ID}, {"s", AsmToken::L_SAMPLER_ID},
};

constexpr auto kRegisterPrefixIndex =
    MakeAsmFirstCharIndex(kRegisterPrefixes, [](const RegisterPrefix& p) { return p.text; });

void RegisterRule(const Cursor& c, Match& best) {
    const unsigned char first = LowerByte(c.at(0));
    for (const uint16_t* r = kRegisterPrefixIndex.First(first); r != kRegisterPrefixIndex.Last(first); ++r) {
        const RegisterPrefix& p = kRegisterPrefixes[*r];
        const size_t len = kRegisterPrefixIndex.length[*r];
        if (!HasRowPrefix(c, p.text, len)) continue;
        uint64_t v;
        const size_t digits = ReadDecimal(c, len, &v);
        if (digits == 0) {
            // The disassembler prints PV and PS without a number when the writer of the
            // previous group is not known; the number is not encoded anyway.
            const bool previous = p.token == AsmToken::PV_REG || p.token == AsmToken::PS_REG;
            if (previous && !IsWordChar(c.at(len))) Offer(best, Number(p.token, len, 0, kRegisterRule));
            continue;
        }
        Match m = Number(p.token, len + digits, v, kRegisterRule);
        if (p.token == AsmToken::CFILE_REG) m.value = 256u + m.value;
        Offer(best, m);
    }
}

void ExportRule(const Cursor& c, Match& best) {
    if (Lower(c.at(0)) != 'p') return; // "pix", "pos" or "param"
    size_t letters = 0;
    while (letters < 6 && IsLetter(c.at(letters))) ++letters;
    if (letters == 0 || letters > 5) return;
    uint64_t v;
    const size_t digits = ReadDecimal(c, letters, &v);
    if (digits == 0) return;
    uint32_t kind;
    if (letters == 3 && HasPrefix(c, "pix")) {
        kind = 0;
    } else if (letters == 3 && HasPrefix(c, "pos")) {
        kind = 1;
    } else if (letters == 5 && HasPrefix(c, "param")) {
        kind = 2;
    } else {
        return;
    }
    Match m = Number(AsmToken::EXPORT_REG, letters + digits, v, kExportRule);
    m.value = (kind << 16) | (static_cast<uint32_t>(v) & 0xFFFFu);
    Offer(best, m);
}

void SlotRule(const Cursor& c, Match& best) {
    if (c.at(1) != ':') return;
    uint32_t slot;
    switch (Lower(c.at(0))) {
        case 'x': slot = 0; break;
        case 'y': slot = 1; break;
        case 'z': slot = 2; break;
        case 'w': slot = 3; break;
        case 't': slot = 100; break;
        default: return;
    }
    Match m;
    m.length = 2;
    m.priority = kSlotRule;
    m.token = AsmToken::SCALAR_ASSIGNMENT;
    m.value = slot;
    Offer(best, m);
}

void SwizzleRule(const Cursor& c, bool swizzleMode, Match& best) {
    if (c.at(0) != '.') return;
    const int s = SwizzleCharToSelector(c.at(1));
    if (s >= 0 && s <= 3) {
        Match m;
        m.length = 2;
        m.priority = kSwizzleRule;
        m.token = AsmToken::CHAN;
        m.value = static_cast<uint32_t>(s);
        Offer(best, m);
    }
    uint32_t packed;
    if (swizzleMode && c.n >= 5 && ParseSwizzle(c.p + 1, &packed)) {
        Match m;
        m.length = 5;
        m.priority = kSwizzleRule;
        m.token = AsmToken::VEC_SWIZ;
        m.value = packed;
        Offer(best, m);
    }
}

void KeywordRule(const Cursor& c, uint32_t shaderType, Match& best) {
    const char c0 = c.at(0);
    if (!IsLetter(c0) && c0 != '_') return;
    const unsigned char first = static_cast<unsigned char>(c0);
    if (kAsmKeywordIndex.First(first) == kAsmKeywordIndex.Last(first)) return;
    // The longest keyword the text starts with; of equal texts the first row. Keywords
    // are made of word characters and ":" only, so one that matches lies within the
    // run of such characters at the cursor.
    int k = -1;
    size_t len = 0;
    for (const uint16_t* r = kAsmKeywordIndex.First(first); r != kAsmKeywordIndex.Last(first); ++r) {
        const size_t l = kAsmKeywordIndex.length[*r];
        if (l > c.n || l <= len || !SameBytes(kAsmKeywords[*r].text, c.p, l)) continue;
        k = *r;
        len = l;
    }
    if (k >= 0) {
        Match m;
        m.length = len;
        m.priority = kKeywordRule;
        m.token = kAsmKeywords[k].token;
        m.value = static_cast<uint32_t>(kAsmKeywords[k].value);
        if (m.token == AsmToken::L_HDR) {
            switch (shaderType) {
                case kAsmVertex: m.token = AsmToken::L_VHDR; break;
                case kAsmGeometry: m.token = AsmToken::L_GHDR; break;
                case kAsmCompute: m.token = AsmToken::L_CHDR; break;
                default: m.token = AsmToken::L_PHDR; break;
            }
        }
        Offer(best, m);
    }
}

// Texts of the tables hold no new line, and keywords only word characters and ":"
// (KeywordRule relies on it) within kMaxWordLength.
template <typename Row, size_t N, typename TextOf>
constexpr bool TextsAre(const Row (&rows)[N], TextOf textOf, bool keywordChars) {
    for (size_t i = 0; i < N; ++i) {
        const char* t = textOf(rows[i]);
        size_t n = 0;
        for (; t[n] != '\0'; ++n) {
            if (t[n] == '\n') return false;
            if (keywordChars && !((kChars.cls[static_cast<unsigned char>(t[n])] & kWordClass) != 0 || t[n] == ':'))
                return false;
        }
        if (keywordChars && n > kMaxWordLength) return false;
    }
    return true;
}
constexpr auto kWordText = [](const AsmWord& w) { return w.text; };
constexpr auto kNameText = [](const AsmName& n) { return n.name; };
constexpr bool kNoNewLineInTokens =
    TextsAre(kAsmFixedWords, kWordText, false) && TextsAre(kAsmCfWords, kWordText, false) &&
    TextsAre(kAsmParenWords, kWordText, false) && TextsAre(kAsmAluOpcodes, kNameText, false) &&
    TextsAre(kAsmTexOpcodes, kNameText, false);
static_assert(kNoNewLineInTokens, "a token never spans a line");
// Opcode names: lower-case word characters, at most 16 of them.
template <typename Row, size_t N>
constexpr bool NamesAreLowerWords(const Row (&rows)[N]) {
    for (size_t i = 0; i < N; ++i) {
        size_t n = 0;
        for (const char* t = rows[i].name; *t != '\0'; ++t, ++n) {
            if (AsmNameCharCode(*t) < 0) return false;
        }
        if (n > 16) return false;
    }
    return true;
}
static_assert(NamesAreLowerWords(kAsmAluOpcodes) && NamesAreLowerWords(kAsmTexOpcodes), "kOpcodeNamesAreWords");
static_assert(TextsAre(
                  kAsmKeywords, [](const AsmKeyword& k) { return k.text; }, true),
              "keyword characters");

// The rules that can offer a match at a token starting with byte b, from each
// rule's own test of the first character; the others are not run.
enum RuleBit : uint16_t {
    kCfBit = 1,
    kParenBit = 2,
    kFixedBit = 4,
    kNumberBit = 8,
    kRegisterBit = 16,
    kExportBit = 32,
    kSlotBit = 64,
    kSwizzleBit = 128,
    kKeywordBit = 256,
};

template <size_t N>
constexpr bool HasRows(const AsmFirstCharIndex<N>& index, unsigned char c) {
    return index.First(c) != index.Last(c);
}

struct RuleTable {
    uint16_t rules[256] = {};
};

constexpr RuleTable MakeRuleTable() {
    RuleTable t;
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const unsigned char lower = static_cast<unsigned char>(kChars.lower[b]);
        const uint8_t cls = kChars.cls[b];
        uint16_t r = 0;
        if (cls & kDigitClass) r |= kCfBit | kNumberBit;
        if (c == '(') r |= kNumberBit;
        if (HasRows(kAsmParenWordIndex, lower) || lower == 'f') r |= kParenBit;
        if (HasRows(kAsmFixedWordIndex, lower) || (cls & kLetterClass)) r |= kFixedBit;
        if (HasRows(kRegisterPrefixIndex, lower)) r |= kRegisterBit;
        if (lower == 'p') r |= kExportBit;
        if (lower == 'x' || lower == 'y' || lower == 'z' || lower == 'w' || lower == 't') r |= kSlotBit;
        if (c == '.') r |= kSwizzleBit;
        if (((cls & kLetterClass) || c == '_') && HasRows(kAsmKeywordIndex, static_cast<unsigned char>(b))) {
            r |= kKeywordBit;
        }
        t.rules[b] = r;
    }
    return t;
}

constexpr RuleTable kRules = MakeRuleTable();

static_assert(std::endian::native == std::endian::little, "words are read little-endian");
constexpr uint64_t kEightSpaces = 0x2020202020202020u;
uint64_t LoadWord(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

void MarkUsed(uint32_t* set, uint64_t n) {
    if (n < 256) set[n / 32] |= 1u << (n % 32);
}

// White space, comments and the ignored words; counts the lines they hold.
// Works on local copies: stores to the state through a reference would be
// repeated for every character, since the text may alias it.
void SkipIgnored(AsmScannerState& s) {
    const char* const text = s.text;
    const size_t length = s.length;
    size_t pos = s.pos;
    uint32_t line = s.line;
    for (;;) {
        // Listings align their columns with runs of spaces: a word of eight bytes at a
        // time, the first byte that is no space found from the word (little-endian).
        if (length - pos >= 8) {
            const uint64_t other = LoadWord(text + pos) ^ kEightSpaces;
            if (other == 0) {
                pos += 8;
                continue;
            }
            pos += static_cast<size_t>(std::countr_zero(other) / 8);
        } else {
            while (pos < length && text[pos] == ' ') ++pos;
            if (pos == length) break;
        }
        const char ch = text[pos];
        if (ch == '\n') {
            ++line;
            ++pos;
        } else if (HasClass(ch, kBlankClass)) {
            ++pos;
        } else {
            const Cursor c{text + pos, length - pos};
            const char l = Lower(ch);
            if (ch == ';' || (l == 'u' && HasPrefix(c, "u32scoptions")) ||
                (l == 's' && HasPrefix(c, "sc dep components"))) {
                while (pos < length && text[pos] != '\n') ++pos;
            } else {
                break;
            }
        }
    }
    s.pos = pos;
    s.line = line;
}

// The token of one byte that no rule matched: punctuation or any other character.
void RunSingleCharacter(const Cursor& c, Match& best) {
    Match m;
    m.length = 1;
    m.value = static_cast<unsigned char>(c.p[0]);
    if (HasClass(c.p[0], kPunctClass)) {
        m.priority = kPunctRule;
        m.token = AsmToken::Punct;
    } else {
        m.priority = kCharRule;
        m.token = AsmToken::L_CHAR;
    }
    Offer(best, m);
}

// Every rule, longest match first, then the single-character tokens.
void RunRules(const Cursor& c, bool swizzleMode, uint32_t shaderType, Match& best) {
    const uint16_t rules = kRules.rules[static_cast<unsigned char>(c.p[0])];
    if (rules & kCfBit) CfRule(c, best);
    if (rules & kParenBit) ParenRule(c, best);
    if (rules & kFixedBit) FixedRule(c, best);
    if (rules & kNumberBit) NumberRule(c, best);
    if (rules & kRegisterBit) RegisterRule(c, best);
    if (rules & kExportBit) ExportRule(c, best);
    if (rules & kSlotBit) SlotRule(c, best);
    if (rules & kSwizzleBit) SwizzleRule(c, swizzleMode, best);
    if (rules & kKeywordBit) KeywordRule(c, shaderType, best);
    if (best.length < 1) RunSingleCharacter(c, best);
}

// The token memo. Listings repeat a small vocabulary (registers, swizzles, opcodes, slot
// names, small numbers), so the rules' answer for a run of text is kept and reused. A run
// starts at the cursor and ends at the first byte of its start byte's ending class
// (kMemoEnds; a "." start is not its own end); the key is the run with that byte, or with
// the end of the text. It is exact because no rule reads past that byte, nor depends on
// how much text follows it:
// - every table row that a memoized start byte can match holds no byte of its ending class
//   (kMemoEnds is built from the tables), and rows are compared byte by byte in order, so a
//   compare stops at that byte at the latest; a row longer than the text fails on the
//   text's length and on that byte alike;
// - the letter, digit and word loops of the rules stop at every ending byte: none is a
//   letter, digit or "_"; the swizzle test rejects them (kEndsAreNoSwizzle);
// - runs from a digit do not end at blanks, since the CF rule reads "index, blanks, word";
//   nor at "." or "+"/"-", which a number reads on; its other reads stop at the first
//   byte that is no digit, "e", "f" or "x";
// - the rules read the builder only for the swizzle mode and the shader type, which are
//   part of the key.
// Entries: a power of two, by the text's length (a listing line holds some ten runs),
// so that a short text does not clear a large table.
constexpr size_t kMemoMinEntries = 64;
constexpr size_t kMemoMaxEntries = 4096;
constexpr size_t kMemoTextPerEntry = 256;
constexpr uint32_t kMemoKeyBytes = 16;
constexpr uint32_t kMemoAtEnd = 0x100; // the run ends with the text

struct MemoEndsTable {
    uint8_t ends[256] = {}; // the class that ends a run starting with the byte; 0: no memo
};

template <typename Row, size_t N, typename TextOf>
constexpr void ExcludeRowsHoldingEnds(MemoEndsTable& t, const Row (&rows)[N], TextOf textOf) {
    for (size_t i = 0; i < N; ++i) {
        const char* text = textOf(rows[i]);
        const unsigned char first = static_cast<unsigned char>(kChars.lower[static_cast<unsigned char>(text[0])]);
        for (int b = 0; b < 256; ++b) {
            if (t.ends[b] == 0 || static_cast<unsigned char>(kChars.lower[b]) != first) continue;
            for (const char* q = text + 1; *q != '\0'; ++q) {
                if ((kChars.cls[static_cast<unsigned char>(*q)] & t.ends[b]) != 0) t.ends[b] = 0;
            }
        }
    }
}

constexpr MemoEndsTable MakeMemoEnds() {
    MemoEndsTable t;
    for (int b = 0; b < 256; ++b) {
        const uint8_t cls = kChars.cls[b];
        if ((cls & kLetterClass) != 0 || b == '_' || b == '.') t.ends[b] = kEndsWordRunClass;
        if ((cls & kDigitClass) != 0) t.ends[b] = kEndsNumberRunClass;
    }
    ExcludeRowsHoldingEnds(t, kAsmFixedWords, kWordText);
    ExcludeRowsHoldingEnds(t, kAsmParenWords, kWordText);
    ExcludeRowsHoldingEnds(t, kAsmCfWords, kWordText);
    ExcludeRowsHoldingEnds(t, kAsmAluOpcodes, kNameText);
    ExcludeRowsHoldingEnds(t, kAsmTexOpcodes, kNameText);
    ExcludeRowsHoldingEnds(t, kAsmKeywords, [](const AsmKeyword& k) { return k.text; });
    ExcludeRowsHoldingEnds(t, kRegisterPrefixes, [](const RegisterPrefix& p) { return p.text; });
    return t;
}

constexpr MemoEndsTable kMemoEnds = MakeMemoEnds();

constexpr bool EndsAreNoSwizzleOrWord() {
    for (int b = 0; b < 256; ++b) {
        const uint8_t cls = kChars.cls[b];
        if ((cls & (kEndsWordRunClass | kEndsNumberRunClass)) == 0) continue;
        if (SwizzleCharToSelector(static_cast<char>(b)) >= 0 || (cls & kWordClass) != 0) return false;
        if ((cls & kEndsNumberRunClass) != 0 && (b == ' ' || b == '\t' || b == '.' || b == '+' || b == '-')) {
            return false;
        }
    }
    return true;
}
static_assert(EndsAreNoSwizzleOrWord(), "kEndsAreNoSwizzle");

struct MemoKey {
    uint64_t word[2] = {0, 0};
    uint32_t length = 0;
};

// The first `bytes` bytes of a little-endian word.
constexpr uint64_t LowBytes(uint32_t bytes) { return bytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1; }

// The key of the run at the cursor; false when the token is not memoized.
bool MakeMemoKey(const Cursor& c, MemoKey* key) {
    const uint8_t ends = kMemoEnds.ends[static_cast<unsigned char>(c.p[0])];
    if (ends == 0) return false;
    if (c.n >= kMemoKeyBytes) {
        // The common case: the key's bytes lie in the text, so both words are read
        // whole and cut after the end byte.
        for (uint32_t i = 1; i < kMemoKeyBytes; ++i) {
            if ((kChars.cls[static_cast<unsigned char>(c.p[i])] & ends) == 0) continue;
            key->length = i + 1;
            key->word[0] = LoadWord(c.p) & LowBytes(i + 1);
            key->word[1] = i + 1 > 8 ? LoadWord(c.p + 8) & LowBytes(i + 1 - 8) : 0;
            return true;
        }
        return false;
    }
    key->word[0] = static_cast<unsigned char>(c.p[0]);
    for (uint32_t i = 1;; ++i) {
        if (i == c.n) {
            key->length = i | kMemoAtEnd;
            return true;
        }
        const unsigned char ch = static_cast<unsigned char>(c.p[i]);
        key->word[i / 8] |= static_cast<uint64_t>(ch) << (8 * (i % 8));
        if ((kChars.cls[ch] & ends) != 0) {
            key->length = i + 1;
            return true;
        }
    }
}

size_t MemoSlot(const MemoKey& key, uint32_t context, size_t entries) {
    uint64_t h = key.word[0] * 0x9E3779B97F4A7C15u;
    h ^= (key.word[1] + key.length + (static_cast<uint64_t>(context) << 32)) * 0xC2B2AE3D27D4EB4Fu;
    h ^= h >> 29;
    return static_cast<size_t>(h) & (entries - 1);
}

} // namespace

void AsmScannerBegin(const char* text, size_t length, bool memoize) {
    AsmScannerState& s = GetListAsmState().scanner;
    s = AsmScannerState{};
    s.text = text;
    s.length = text == nullptr ? 0 : length;
    if (memoize) {
        size_t entries = kMemoMinEntries;
        while (entries < kMemoMaxEntries && entries * kMemoTextPerEntry < s.length) entries *= 2;
        s.memo.resize(entries);
    }
}

void AsmScannerEnd() { GetListAsmState().scanner = AsmScannerState{}; }

AsmToken TAM0AsmLex() { return TAM0AsmLexInto(GetListAsmState().parser.lval); }

AsmToken TAM0AsmLexInto(AsmLexValue& slot) {
    ListAsmState& state = GetListAsmState();
    AsmScannerState& s = state.scanner;
    AsmLexValue out;
    if (!s.ended) SkipIgnored(s);
    if (s.ended || s.pos >= s.length) {
        s.ended = true;
        out.token = AsmToken::End;
        out.line = s.line;
        slot = out;
        return out.token;
    }
    AsmBuilder* b = state.builder;
    const Cursor c{s.text + s.pos, s.length - s.pos};
    const bool swizzleMode = b != nullptr && b->swizzleMode != 0;
    const uint32_t shaderType = b != nullptr ? b->shaderType : kAsmPixel;
    Match best;
    MemoKey key;
    if (kRules.rules[static_cast<unsigned char>(c.p[0])] == 0) {
        // No rule starts here ("," and the other punctuation): a token of one byte.
        RunSingleCharacter(c, best);
    } else if (!s.memo.empty() && MakeMemoKey(c, &key)) {
        const uint32_t context = (shaderType << 1) | (swizzleMode ? 1u : 0u);
        AsmTokenMemo& entry = s.memo[MemoSlot(key, context, s.memo.size())];
        if (entry.keyLength == key.length && entry.context == context && entry.key[0] == key.word[0] &&
            entry.key[1] == key.word[1]) {
            best.length = entry.length;
            best.token = entry.token;
            best.value = entry.value;
            best.wide = entry.wide;
            best.overflow = entry.overflow;
        } else {
            RunRules(c, swizzleMode, shaderType, best);
            entry.key[0] = key.word[0];
            entry.key[1] = key.word[1];
            entry.keyLength = key.length;
            entry.context = context;
            entry.token = best.token;
            entry.length = static_cast<uint32_t>(best.length);
            entry.value = best.value;
            entry.wide = best.wide;
            entry.overflow = best.overflow;
        }
    } else {
        RunRules(c, swizzleMode, shaderType, best);
    }
    // No token holds a new line (SkipIgnored takes them; see kNoNewLineInTokens), so the
    // line stays.
    s.pos += best.length;
    if (best.token == AsmToken::End) s.ended = true;
    if (b != nullptr) {
        if (best.token == AsmToken::CFILE_REG) MarkUsed(b->floatConstUsed, best.wide);
        if (best.token == AsmToken::INT_REG) MarkUsed(b->intConstUsed, best.wide);
    }
    slot.token = best.token;
    slot.value = best.value;
    slot.wide = best.wide;
    slot.overflow = best.overflow;
    slot.line = s.line;
    return best.token;
}

} // namespace tevcl::listasm
