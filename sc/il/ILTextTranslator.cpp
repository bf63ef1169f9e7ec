/*
 * Turns IL assembly text into a stream of 32-bit tokens and hands that stream to the caller's
 * write callback. TranslateILText allocates a context through the callbacks, resets the shared
 * state and runs Parser::Run, which pulls one token at a time from the Scanner and emits words as
 * soon as it recognises them, with no tree in between. The scanner is modal: a mnemonic or keyword
 * can change how the text after it is read, so tokens must be scanned strictly in order. Scanner
 * position, collected modifiers and the current context live in one process-wide object, so one
 * translation runs at a time. The lookup tables near the top are computed at compile time from the
 * keyword and opcode tables, and static assertions check what the lookups take for granted about
 * them.
 */
#include "sc/il/ILTextTranslator.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <system_error>

#include "sc/il/ILOpcodeTable.h"
#include "sc/il/ILTextKeywords.h"
#include "sc/il/ILTokens.h"

namespace tevcl::il {
namespace {

using text::GroupKind;
using text::Keyword;
using text::Mode;
using text::Yield;

// The parse of one statement may hold at most this many symbols: the depth the
// table-driven parser's stack allowed, which long right-recursive lists reach.
constexpr uint32_t kMaxParserDepth = 200;
// Longest piece of token text quoted in an error message; Report's buffer has one byte more for
// the terminator.
constexpr size_t kNearTextLimit = 255;
// A write mask and its tail are read up to this many characters (the report of a
// longer one shows them cut there).
constexpr size_t kMaskTextLimit = 1024;

// ---------------------------------------------------------------------------
// Process-wide state: the context, the scanner and the parser.

enum class Tk : uint8_t {
    End,
    // Text the scanner could not read. It is consumed already, and its message is used when the
    // parser gives no more specific one.
    Error,
    Comment,
    Int,
    UInt,
    Float,
    Mask,
    // A run of mask characters that starts with '_' instead of '.'; WriteMask joins it to the mask
    // just before it.
    MaskTail,
    Mnemonic,
    Header,
    Register,
    // A register name followed directly by '['. The bracket belongs to the token, so the parser
    // goes straight on to the index.
    IndexedName,
    // A register that takes an index, with the '[' left in the text, unlike IndexedName: the
    // parser must expect the bracket itself.
    Buffer,
    LoopReg,
    // A modifier word, a whole option group, a sampler or a bare control number; yield says which
    // part of the statement its value goes to.
    Spec,
    Char,
};

// One scanned token. The kind decides which of the other fields mean something. The text points
// into the source and has no terminator, so it must be used together with length.
struct Token {
    Tk kind = Tk::End;
    Yield yield = Yield::Nothing; // Spec tokens
    uint32_t value = 0;           // opcode, register token, buffer number, specifier value, char
    uint32_t type = 0;            // register or buffer type; shader type of a header
    int64_t integer = 0;          // Int
    float real = 0;               // Float; the compare value
    const char* text = "";
    size_t length = 0;
    const char* message = "parse error"; // Error tokens
};

// What one pair of brackets holds: a plain number, an address or loop register with an offset, or
// another register with a swizzle and an offset.
struct IndexPart {
    uint32_t kind = 0; // 0 literal or address register, 2 register index
    // Set for the loop register and for address registers; an address word then follows the
    // register word in the stream.
    bool address = false;
    bool loop = false;
    uint32_t regToken = 0;
    // The index itself when the bracket holds a number, otherwise the number after '+'. It is 64
    // bits wide so that negative 32-bit values and values up to 0xFFFFFFFF can both be held before
    // the range check.
    int64_t offset = 0;
    uint32_t addressWord = 0;
    uint32_t swizzle = 0;
};

// Modifiers gathered for the statement being parsed; Run clears them before each statement. The
// Given flags are kept apart from the values because a modifier whose value is zero must still be
// announced in the opcode word and emitted.
struct ParserState {
    uint32_t control = 0;
    bool controlGiven = false;
    uint32_t primary = 0;
    bool primaryGiven = false;
    uint32_t secondary = 0;
    bool secondaryGiven = false;
    uint32_t addressOffset = 0;
    bool addressOffsetGiven = false;
    uint32_t elementFormats = 0;
    uint32_t shiftScale = 0; // destination instruction modifiers
    uint32_t clamp = 0;
    // Tells LiteralList to emit integers as their own bits instead of converting them to float.
    bool keepIntegers = false;
};

// Where the scanner stands and what it has learned so far. It is cleared at the start of a
// translation, not at the end, so declaredIO can still be asked for afterwards.
struct ScannerState {
    const char* text = "";
    size_t length = 0;
    size_t pos = 0;
    uint32_t line = 1;
    Mode mode = Mode::Normal;
    // True from a dcldef mnemonic until its component keywords end; it changes the code that '*'
    // stands for in a component group.
    bool legacyDeclaration = false;
    bool declaredIO = false;
};

// Everything a translation shares between the scanner, the parser and the free functions that get
// no context argument.
struct TranslatorGlobals {
    ILTextTranslator* context = nullptr;
    ScannerState scan;
    ParserState parse;
};

// A context that is not null marks a translation in progress: TranslateILText refuses to start
// another, and ReportILTextError has somewhere to print.
TranslatorGlobals g;

// ---------------------------------------------------------------------------
// Character helpers (the text is matched without regard to case).

// One class table: the scanner asks these of nearly every character it reads.
enum CharClass : uint8_t {
    kLetter = 1,
    kDigit = 2,
    kHexDigit = 4,
    kBlank = 8,
    kMaskChar = 16, // x y z w r g b a 0 1 _, either case
    kUnderscore = 32,
};

struct CharTables {
    uint8_t cls[256] = {};
    char lower[256] = {};
    uint8_t selector[256] = {}; // swizzle selector of x y z w (r g b a), 0 and 1; 0 for others
};

// Fills the tables for all 256 byte values with plain ASCII comparisons, so the result does not
// depend on the locale, and bytes above 127 belong to no class.
constexpr CharTables BuildCharTables() {
    CharTables t{};
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        const char lo = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
        t.lower[c] = lo;
        uint8_t k = 0;
        if (lo >= 'a' && lo <= 'z') k |= kLetter;
        // A digit needs both bits, because IsHexDigit tests one bit and must accept 0 to 9 as well
        // as a to f.
        if (ch >= '0' && ch <= '9') k |= kDigit | kHexDigit;
        if (lo >= 'a' && lo <= 'f') k |= kHexDigit;
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') k |= kBlank;
        switch (lo) {
            case 'x':
            case 'y':
            case 'z':
            case 'w':
            case 'r':
            case 'g':
            case 'b':
            case 'a':
            case '0':
            case '1':
            case '_': k |= kMaskChar; break;
            default: break;
        }
        if (ch == '_') k |= kUnderscore;
        t.cls[c] = k;
        switch (lo) {
            case 'y':
            case 'g': t.selector[c] = 1; break;
            case 'z':
            case 'b': t.selector[c] = 2; break;
            case 'w':
            case 'a': t.selector[c] = 3; break;
            case '0': t.selector[c] = 4; break;
            case '1': t.selector[c] = 5; break;
            default: t.selector[c] = 0; break; // x and r, and anything else
        }
    }
    return t;
}

inline constexpr CharTables kChars = BuildCharTables();

// The cast matters where char is signed: a byte such as 0xE9 would otherwise be a negative index.
inline uint8_t ClassOf(char c) { return kChars.cls[static_cast<unsigned char>(c)]; }
inline char Lower(char c) { return kChars.lower[static_cast<unsigned char>(c)]; }
inline bool IsLetter(char c) { return (ClassOf(c) & kLetter) != 0; }
inline bool IsDigit(char c) { return (ClassOf(c) & kDigit) != 0; }
inline bool IsHexDigit(char c) { return (ClassOf(c) & kHexDigit) != 0; }
inline bool IsBlank(char c) { return (ClassOf(c) & kBlank) != 0; }
inline bool IsMaskChar(char c) { return (ClassOf(c) & kMaskChar) != 0; }
// The characters a word may continue with. The first character is tested separately, since a word
// starts with a letter.
inline bool IsWordChar(char c) { return (ClassOf(c) & (kLetter | kDigit | kUnderscore)) != 0; }

// Returns the bit pattern of a float as it goes into the stream, for example 0x3F800000 for 1.0.
// Copying the bytes avoids reading the object through a pointer of another type.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Numbers are converted without the C locale.
bool ParseFloat(const char* first, const char* last, float* out) {
    // The result is false only if the text is not entirely a number; a number too large or too
    // small for float still succeeds and becomes infinity, a subnormal or zero.
    float f = 0;
    auto [ptr, ec] = std::from_chars(first, last, f);
    if (ec == std::errc() && ptr == last) {
        *out = f;
        return true;
    }
    // An out-of-range result is worth a second look only if the whole text was read as a number;
    // anything else is malformed.
    if (ec != std::errc::result_out_of_range || ptr != last) return false;
    // beyond float's range or subnormal: decide through double
    const bool negative = *first == '-';
    // For 1e39 the double is valid but above float's maximum, which gives infinity; 1e-42 is valid
    // too and narrows to a subnormal float.
    double d = 0;
    auto r = std::from_chars(first, last, d);
    if (r.ptr != last) return false;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    if (r.ec == std::errc()) {
        if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
            *out = negative ? -kInf : kInf;
        else
            *out = static_cast<float>(d);
        return true;
    }
    // beyond double as well: the exponent's sign tells overflow from underflow
    const char* e = first;
    while (e < last && *e != 'e' && *e != 'E') ++e;
    // With 1e400 the exponent has no minus, so the value is too large and becomes infinity; with
    // 1e-400 it becomes a zero that keeps its sign.
    const bool overflow = !(e < last && e + 1 < last && e[1] == '-');
    *out = overflow ? (negative ? -kInf : kInf) : (negative ? -0.0f : 0.0f);
    return true;
}

// 7 integer bits and 1 fraction bit, clamped.
uint32_t FixedPoint71(double v) {
    // NaN passes both comparisons below unchanged, and converting it to an integer would be
    // undefined, so it is replaced first.
    if (std::isnan(v)) v = 0;
    if (v < -64.0) v = -64.0;
    if (v > 63.5) v = 63.5;
    // The cast drops what is left after the half: 1.75 becomes 3.5 and then 3. Negative values
    // keep their two's complement low byte, so -1.5 becomes -3 and is returned as 0xFD.
    const int32_t fixed = static_cast<int32_t>(v * 2.0);
    return static_cast<uint32_t>(fixed) & 0xFFu;
}

// ---------------------------------------------------------------------------
// Mnemonics derived from the opcode names: the name without IL_OP_ (IL_DCL_ written
// dcl_), lower case; empty for opcodes without a mnemonic or with another spelling.

constexpr char LowerC(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// An opcode listed here gets no derived mnemonic, so the alias table is the only place that can
// give it a spelling.
constexpr bool IsRenamed(uint32_t opcode) {
    for (ILOpcode r : text::kRenamedOpcodes)
        if (ToU32(r) == opcode) return true;
    return false;
}

// One text per opcode, held in static storage because the mnemonic index keeps pointers into it. A
// row that begins with a zero byte has no mnemonic.
struct DerivedMnemonics {
    char text[kILOpcodeCount][40] = {};
};

constexpr DerivedMnemonics BuildDerivedMnemonics() {
    DerivedMnemonics m{};
    for (uint32_t op = 0; op < kILOpcodeCount; ++op) {
        const ILOpcodeInfo& row = kILOpcodeTable[op];
        if (row.textClass == ILTextClass::None || IsRenamed(op)) continue;
        const char* name = row.name;
        size_t d = 0;
        // The fourth character tells the two prefixes apart. IL_DCL_INPUT loses seven characters
        // and gets dcl_ in front, giving dcl_input; a name with IL_OP_ loses six and gets nothing.
        if (name[3] == 'O') {
            name += 6; // IL_OP_
        } else {
            name += 7; // IL_DCL_
            m.text[op][d++] = 'd';
            m.text[op][d++] = 'c';
            m.text[op][d++] = 'l';
            m.text[op][d++] = '_';
        }
        // One byte of the row stays free for the terminator, which is there already because the
        // array starts zeroed. A name that does not fit is cut at 39 characters.
        for (; *name != '\0' && d + 1 < sizeof m.text[op]; ++name) m.text[op][d++] = LowerC(*name);
    }
    return m;
}

inline constexpr DerivedMnemonics kDerivedMnemonics = BuildDerivedMnemonics();

// Every mnemonic a word may start with (derived names in opcode order, then the aliases,
// then the shader headers), grouped by first character with that order kept inside each
// group: a word only needs the group of its own first character, and the longest match
// is still the first of its length in the full order.
inline constexpr const char* kShaderHeaders[] = {"il_vs", "il_ps", "il_gs", "il_cs"};
// An upper bound: opcodes without a derived mnemonic leave entries unused, so readers must go by
// MnemonicIndex::count.
inline constexpr size_t kMnemonicCandidates =
    kILOpcodeCount + std::size(text::kMnemonicAliases) + std::size(kShaderHeaders);

// One text that can begin a statement. A header of -1 means the entry is an opcode; 0 and up is
// the position in kShaderHeaders, and the opcode then has no meaning.
struct MnemonicCandidate {
    const char* text = nullptr;
    uint32_t opcode = 0;
    int header = -1;
    uint32_t length = 0;
};

// Hash of lower-case text, taken one character at a time so that a word's prefixes
// are hashed on the way along it.
constexpr uint32_t kTextHashSeed = 2166136261u;
// One step of the 32-bit FNV-1a hash; the multiplication is meant to wrap. Building the table and
// scanning a word must both use this step, or lookups miss.
constexpr uint32_t TextHashStep(uint32_t h, char lower) { return (h ^ static_cast<unsigned char>(lower)) * 16777619u; }

constexpr size_t TextLength(const char* t) {
    size_t n = 0;
    while (t[n] != '\0') ++n;
    return n;
}
// The final comparison also covers a text that is a prefix of the other: for abc and abcd it
// compares the terminator with d and gives false.
constexpr bool SameText(const char* a, const char* b) {
    size_t i = 0;
    for (; a[i] != '\0' && a[i] == b[i]; ++i) {
    }
    return a[i] == b[i];
}

// Every mnemonic a word may start with (derived names in opcode order, then the aliases,
// then the shader headers), in an open-addressed table keyed by the text: a word is looked
// up at each length a mnemonic may end at, and a text listed twice keeps its first entry,
// which is the one the longest match in that order picks.
constexpr uint32_t kMnemonicSlots = 2048;
// The slots hold entry numbers, not entries, so a probe walks a compact array and the entries keep
// the order they were added in.
struct MnemonicIndex {
    MnemonicCandidate entries[kMnemonicCandidates] = {};
    uint32_t count = 0;
    uint16_t slot[kMnemonicSlots] = {}; // entry number + 1; 0 is empty
    // Length of the longest mnemonic. It bounds how far LongestMnemonic reads into a word and
    // sizes its local arrays.
    uint32_t longest = 0;
};

constexpr MnemonicIndex BuildMnemonicIndex() {
    MnemonicIndex index{};
    // The order of the calls below is the priority between equal texts, because the slot loop
    // keeps the entry that came first.
    auto add = [&](const char* text, uint32_t opcode, int header) {
        index.entries[index.count++] = {text, opcode, header, static_cast<uint32_t>(TextLength(text))};
    };
    for (uint32_t op = 0; op < kILOpcodeCount; ++op)
        if (kDerivedMnemonics.text[op][0] != '\0') add(kDerivedMnemonics.text[op], op, -1);
    for (const text::MnemonicAlias& a : text::kMnemonicAliases)
        if (a.text[0] != '\0') add(a.text, ToU32(a.opcode), -1);
    // The position in kShaderHeaders becomes the token's type, which the parser casts to
    // ILShaderType, so the order of that array must follow the enumeration.
    for (int h = 0; h < 4; ++h) add(kShaderHeaders[h], 0, h);
    for (uint32_t i = 0; i < index.count; ++i) {
        const MnemonicCandidate& e = index.entries[i];
        if (e.length > index.longest) index.longest = e.length;
        uint32_t h = kTextHashSeed;
        for (uint32_t k = 0; k < e.length; ++k) h = TextHashStep(h, e.text[k]);
        // Linear probing: the search moves on one slot at a time and wraps at the end. It needs at
        // least one empty slot to stop, and so do lookups of absent words; the table must stay
        // larger than the number of distinct mnemonics.
        for (uint32_t s = h % kMnemonicSlots;; s = (s + 1) % kMnemonicSlots) {
            if (index.slot[s] == 0) {
                // Numbers are stored one higher so that a zeroed slot can mean empty.
                index.slot[s] = static_cast<uint16_t>(i + 1);
                break;
            }
            if (SameText(index.entries[index.slot[s] - 1].text, e.text)) break; // the first one stays
        }
    }
    return index;
}

inline constexpr MnemonicIndex kMnemonicIndex = BuildMnemonicIndex();

// The word scan looks mnemonics up only where a word ends or meets a '_': that finds
// every mnemonic only if each is written in lower-case letters, digits and '_'.
constexpr bool MnemonicsAreWords() {
    for (uint32_t i = 0; i < kMnemonicIndex.count; ++i)
        for (const char* t = kMnemonicIndex.entries[i].text; *t != '\0'; ++t)
            if (!((*t >= 'a' && *t <= 'z') || (*t >= '0' && *t <= '9') || *t == '_')) return false;
    return true;
}
static_assert(MnemonicsAreWords());
// dcl_input_primitive is refused where no '_' follows; a second entry of its text would
// then be the one to take, which the table does not keep.
constexpr bool PrimitiveTextOnce() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < kMnemonicIndex.count; ++i)
        if (SameText(kMnemonicIndex.entries[i].text, "dcl_input_primitive")) ++n;
    return n <= 1;
}
static_assert(PrimitiveTextOnce());

// The first two characters of every mnemonic, a bit for each pair: registers, by far
// the most frequent words, mostly start with a pair that begins none, and such a word is
// not looked up at all.
struct MnemonicStarts {
    // The bit number is the first character times 256 plus the second. For "dc" that is 100 * 256
    // + 99 = 25699, which is bit 35 of word 401.
    uint64_t pair[256 * 256 / 64] = {}; // bit (first << 8 | second)
    bool shortest = true;               // false if a mnemonic is shorter than two characters
    // A set bit says only that some mnemonic begins with this pair; a clear bit proves that none
    // does. Both characters must be lowered before the call.
    bool Has(char first, char second) const {
        const uint32_t bit =
            static_cast<uint32_t>(static_cast<unsigned char>(first)) << 8 | static_cast<unsigned char>(second);
        return (pair[bit / 64] >> (bit % 64) & 1u) != 0;
    }
};
constexpr MnemonicStarts BuildMnemonicStarts() {
    MnemonicStarts starts{};
    for (uint32_t i = 0; i < kMnemonicIndex.count; ++i) {
        const MnemonicCandidate& e = kMnemonicIndex.entries[i];
        // A one-character mnemonic has no pair to record and would be filtered out by Has, so it
        // clears the flag and the assertion below stops the build.
        if (e.length < 2) {
            starts.shortest = false;
            continue;
        }
        const uint32_t bit =
            static_cast<uint32_t>(static_cast<unsigned char>(e.text[0])) << 8 | static_cast<unsigned char>(e.text[1]);
        starts.pair[bit / 64] |= uint64_t{1} << (bit % 64);
    }
    return starts;
}
inline constexpr MnemonicStarts kMnemonicStarts = BuildMnemonicStarts();
static_assert(kMnemonicStarts.shortest); // a match takes two characters at least

// The modifier words and option openers as a tree of their characters: the longest
// keyword that prefixes the text is found in one walk along it. Words are entered in
// table order and a node keeps the first keyword that ends at it, which is the one the
// longest match in that order picks (two keywords of one length prefixing the same text
// are the same text).
constexpr size_t KeywordCharacters() {
    // Each character adds at most one node, so the sum of all lengths is enough for the tree even
    // when no two keywords share a prefix.
    size_t n = 0;
    for (const text::Keyword& k : text::kKeywords) n += TextLength(k.text);
    return n;
}

// Children of a node form a linked list through sibling. All links are indexes into one array,
// which lets the tree be built at compile time and hold no pointers.
struct KeywordTree {
    struct Node {
        uint16_t child = 0;   // first child, 0 for none (node 0 is the root)
        uint16_t sibling = 0; // next child of the same parent, 0 for none
        int16_t keyword = -1; // row of kKeywords ending here
        char c = 0;
    };
    Node nodes[KeywordCharacters() + 1] = {};
    // Starts at 1 because the root occupies node 0; this is what makes 0 usable as the mark for no
    // child and no sibling.
    uint16_t count = 1;
    // Skips the first two steps of a walk: the '_' is common to all keywords, and the character
    // after it is looked up directly instead of through a sibling list.
    uint16_t second[256] = {}; // node of "_c" for each character c after the '_', 0 for none
};

// The walk starts from the second character, so a keyword without a leading '_' could not be found
// and a lone '_' would have no node to start at.
constexpr bool StartsEachWithUnderscoreAndMore() {
    for (const text::Keyword& k : text::kKeywords)
        if (k.text[0] != '_' || k.text[1] == '\0') return false;
    return true;
}
static_assert(StartsEachWithUnderscoreAndMore());

constexpr KeywordTree BuildKeywordTree() {
    KeywordTree tree{};
    for (size_t row = 0; row < std::size(text::kKeywords); ++row) {
        uint16_t node = 0;
        for (const char* t = text::kKeywords[row].text; *t != '\0'; ++t) {
            uint16_t child = tree.nodes[node].child;
            while (child != 0 && tree.nodes[child].c != *t) child = tree.nodes[child].sibling;
            if (child == 0) {
                // New nodes go to the front of the sibling list. Their order has no effect on the
                // result, because no two siblings carry the same character.
                child = tree.count++;
                tree.nodes[child].c = *t;
                tree.nodes[child].sibling = tree.nodes[node].child;
                tree.nodes[node].child = child;
            }
            node = child;
        }
        // A text listed twice ends at the same node; keeping the first row preserves the priority
        // the table order gives.
        if (tree.nodes[node].keyword < 0) tree.nodes[node].keyword = static_cast<int16_t>(row);
    }
    // every keyword starts with '_': the root's only child
    for (uint16_t c = tree.nodes[tree.nodes[0].child].child; c != 0; c = tree.nodes[c].sibling)
        tree.second[static_cast<unsigned char>(tree.nodes[c].c)] = c;
    return tree;
}

inline constexpr KeywordTree kKeywordTree = BuildKeywordTree();

// The negate group's value of each letter (0: none): the group reads one letter per
// channel, so a table lookup replaces a pass over its rows for each.
struct NegateLetters {
    uint32_t value[256] = {};
};
constexpr NegateLetters BuildNegateLetters() {
    NegateLetters n{};
    // Indexed by the letter as written in the table, while Group lowers the letters it reads, so
    // the rows must be in lower case to be found.
    for (const text::WordValue& row : text::kNegate) n.value[static_cast<unsigned char>(row.text[0])] |= row.value;
    return n;
}
inline constexpr NegateLetters kNegateLetters = BuildNegateLetters();
// The table holds the rows of the only negate group, each a letter of a value of its own.
constexpr bool NegateGroupsUseTheLetterTable() {
    for (const text::Keyword& k : text::kKeywords)
        if (k.group == text::GroupKind::Negate && k.table.rows != text::kNegate) return false;
    for (const text::WordValue& row : text::kNegate)
        if (row.value == 0 || row.text[0] == '\0' || row.text[1] != '\0') return false;
    return true;
}
static_assert(NegateGroupsUseTheLetterTable());

// The scanner mode a mnemonic enters, by opcode (a later row of the table wins).
struct ModeOfOpcode {
    // The mode alone cannot say whether an opcode has a row, since an unset element holds a mode
    // value too; given makes that distinction, and Word leaves the scanner's mode as it is for
    // opcodes without a row.
    Mode mode[kILOpcodeCount] = {};
    bool given[kILOpcodeCount] = {};
};
constexpr ModeOfOpcode BuildModeOfOpcode() {
    ModeOfOpcode m{};
    for (const text::MnemonicMode& row : text::kMnemonicModes) {
        m.mode[ToU32(row.opcode)] = row.mode;
        m.given[ToU32(row.opcode)] = true;
    }
    return m;
}
inline constexpr ModeOfOpcode kModeOfOpcode = BuildModeOfOpcode();
constexpr bool AliasesNameKnownOpcodes() {
    for (const text::MnemonicAlias& a : text::kMnemonicAliases)
        if (ToU32(a.opcode) >= kILOpcodeCount) return false;
    return true;
}
static_assert(AliasesNameKnownOpcodes()); // a mnemonic's opcode indexes the table above

// The fixed register names grouped by first character, table order kept inside each group.
struct FixedRegisterIndex {
    // Row numbers of kFixedRegisters. They and the offsets below are stored in a byte, which
    // limits the table to 255 names.
    uint8_t order[std::size(text::kFixedRegisters)] = {};
    uint8_t first[257] = {}; // order[first[c] .. first[c + 1]) start with c
};
// A counting sort. Counts are stored one place up, so the running sum turns them into start
// offsets: with two names in a and one in c, first is 0 for a, 2 for b and c, and 3 for d.
constexpr FixedRegisterIndex BuildFixedRegisterIndex() {
    FixedRegisterIndex index{};
    for (const text::RegisterName& r : text::kFixedRegisters) ++index.first[static_cast<unsigned char>(r.text[0]) + 1];
    for (size_t c = 1; c <= 256; ++c) index.first[c] = static_cast<uint8_t>(index.first[c] + index.first[c - 1]);
    // A second set of offsets moves forward as names are placed, so first keeps pointing at the
    // start of each group.
    uint8_t fill[256] = {};
    for (size_t c = 0; c < 256; ++c) fill[c] = index.first[c];
    for (size_t i = 0; i < std::size(text::kFixedRegisters); ++i)
        index.order[fill[static_cast<unsigned char>(text::kFixedRegisters[i].text[0])]++] = static_cast<uint8_t>(i);
    return index;
}
inline constexpr FixedRegisterIndex kFixedRegisterIndex = BuildFixedRegisterIndex();
// Fixed register names are lower-case letters only, so one can match only a word with
// at least as many letters: shorter words (v2, o0, cb1) need not try them.
constexpr size_t ShortestFixedRegisterName() {
    size_t shortest = SIZE_MAX;
    for (const text::RegisterName& r : text::kFixedRegisters) {
        size_t n = 0;
        // Anything but a lower-case letter makes the result 0, which fails the assertion below:
        // the letter count of a word would no longer tell whether the name can match.
        for (; r.text[n] != '\0'; ++n)
            if (r.text[n] < 'a' || r.text[n] > 'z') return 0;
        if (n < shortest) shortest = n;
    }
    return shortest;
}
inline constexpr size_t kShortestFixedRegisterName = ShortestFixedRegisterName();
static_assert(kShortestFixedRegisterName > 0); // every name is letters only

// The type of each one-letter register name by its letter; kNoRegisterType for the
// others. The loop register's name is refused as a register, so it is left out too.
inline constexpr uint32_t kNoRegisterType = UINT32_MAX;
// Replaces a search by name for the shortest register words; Word reads it with the lowered first
// letter.
struct OneLetterRegisterTypes {
    uint32_t type[256] = {};
};
constexpr OneLetterRegisterTypes BuildOneLetterRegisterTypes() {
    OneLetterRegisterTypes t{};
    for (uint32_t& type : t.type) type = kNoRegisterType;
    for (const text::RegisterName& r : text::kRegisterNames)
        if (r.text[0] != '\0' && r.text[1] == '\0' && r.type != kILLoopRegisterName)
            t.type[static_cast<unsigned char>(r.text[0])] = r.type;
    return t;
}
inline constexpr OneLetterRegisterTypes kOneLetterRegisterType = BuildOneLetterRegisterTypes();
// A real type equal to the marker would be taken for an unknown name.
constexpr bool RegisterTypesAreNotTheMarker() {
    for (const text::RegisterName& r : text::kRegisterNames)
        if (r.type == kNoRegisterType) return false;
    return true;
}
static_assert(RegisterTypesAreNotTheMarker());

// Inputs and outputs are the declared kinds once a dcl_input or dcl_output was read.
uint32_t DeclaredIOType(uint32_t type) {
    // The flag is set while the declaring mnemonic is scanned, so the change already covers that
    // declaration's own operand. Registers scanned earlier keep the type they were given.
    if (!g.scan.declaredIO) return type;
    if (type == static_cast<uint32_t>(ILRegType::Input)) return 33;
    if (type == static_cast<uint32_t>(ILRegType::Output)) return 34;
    return type;
}

// ---------------------------------------------------------------------------
// Scanner

struct Number {
    // Says that the text has the form of a number. A number too large has ok and outOfRange both
    // set, and its length is still right, so the caller can report and skip all of it.
    bool ok = false;
    bool isFloat = false;
    bool isHex = false;
    bool outOfRange = false;
    int64_t integer = 0;
    uint32_t hex = 0;
    float real = 0;
    // Counts every character that belongs to the number, including a d or f suffix that is not
    // part of the converted text.
    size_t length = 0;
};

// Reads the source one token at a time and changes its mode as a side effect. A token cannot be
// given back, and scanning ahead further than the parser does would apply a mode too early.
class Scanner {
public:
    explicit Scanner(ScannerState& s) : s_(s) {}

    // Scans the next token into `out`: every token is built where the parser reads it,
    // not copied there.
    void Next(Token& out) {
        out_ = &out;
        NextToken();
    }
    uint32_t line() const { return s_.line; }

private:
    // Reading past the end gives a zero byte, which is in no character class, so tests on the next
    // one or two characters need no bounds check of their own.
    char At(size_t i) const { return i < s_.length ? s_.text[i] : '\0'; }
    bool AtEnd() const { return s_.pos >= s_.length; }
    // The way to move over text that may hold line breaks, since it counts them. Advance is the
    // faster form for text that cannot.
    void Consume(size_t n) {
        for (size_t i = 0; i < n && s_.pos < s_.length; ++i, ++s_.pos)
            if (s_.text[s_.pos] == '\n') ++s_.line;
    }
    void SkipBlanks() {
        while (s_.pos < s_.length && IsBlank(s_.text[s_.pos])) {
            if (s_.text[s_.pos] == '\n') ++s_.line;
            ++s_.pos;
        }
    }

    // Overwrites the caller's token completely, so anything needed from the previous token must be
    // copied before the next one is scanned. It does not move the position; Finish, Advance or
    // Consume does that.
    Token& Make(Tk kind, size_t start, size_t length) const {
        Token& t = *out_;
        t = Token{};
        t.kind = kind;
        t.text = s_.text + start;
        t.length = length;
        return t;
    }
    // Every finished token lies on one line (numbers, words, masks, keywords, single
    // characters): the line count need not look at its characters.
    Token& Finish(Token& t, size_t length) {
        Advance(length);
        return t;
    }
    // Clamped to the end of the text, so the position cannot pass the length.
    void Advance(size_t length) { s_.pos = s_.pos + length < s_.length ? s_.pos + length : s_.length; }
    // Consumes the text it reports, so the parser's recovery goes on behind it instead of meeting
    // the same error again.
    Token& ErrorAt(size_t start, size_t length, const char* message) {
        Token& t = Make(Tk::Error, start, length);
        t.message = message;
        Consume(length);
        return t;
    }

    // Stops at the first differing character: the keyword tables are scanned whole for
    // every word, so measuring each keyword first would dominate the front end.
    size_t MatchText(size_t pos, const char* lower) const {
        // The result is the whole length of the word or 0, not a partial count. The given word
        // must be in lower case, as only the source side is lowered.
        size_t i = 0;
        for (; lower[i] != '\0'; ++i)
            if (pos + i >= s_.length || Lower(s_.text[pos + i]) != lower[i]) return 0;
        return i;
    }
    template <size_t N>
    const Keyword* MatchKeyword(size_t pos, const Keyword (&table)[N], size_t* length) const {
        const Keyword* best = nullptr;
        size_t bestLen = 0;
        for (const Keyword& k : table) {
            size_t n = MatchText(pos, k.text);
            // The strict comparison keeps the earlier row when two keywords match with the same
            // length.
            if (n > bestLen) {
                best = &k;
                bestLen = n;
            }
        }
        *length = bestLen;
        return best;
    }
    // The same over kKeywords, through its tree.
    const text::Keyword* MatchKeyword(size_t pos, size_t* length) const {
        const text::Keyword* best = nullptr;
        size_t bestLen = 0;
        // The shortest keyword has two characters, so a '_' at the very end of the text matches
        // nothing.
        if (At(pos) == '_' && pos + 1 < s_.length) {
            uint16_t node = kKeywordTree.second[static_cast<unsigned char>(Lower(s_.text[pos + 1]))];
            size_t n = 2;
            while (node != 0) {
                const KeywordTree::Node& here = kKeywordTree.nodes[node];
                // Remembers the deepest keyword passed so far and walks on. If _a and _abs were
                // both listed, the text _abx would fail after the b and yield _a with length 2.
                if (here.keyword >= 0) {
                    best = &text::kKeywords[here.keyword];
                    bestLen = n;
                }
                if (pos + n >= s_.length) break;
                const char c = Lower(s_.text[pos + n]);
                node = here.child;
                while (node != 0 && kKeywordTree.nodes[node].c != c) node = kKeywordTree.nodes[node].sibling;
                ++n;
            }
        }
        *length = bestLen;
        return best;
    }
    size_t MaskLength(size_t pos) const;
    void LongestMnemonic(size_t start, size_t* length, uint32_t* opcode, int* header) const;
    Number ScanNumber(size_t pos) const;
    Token& KeywordToken(const Keyword& k, size_t start, size_t length);
    Token& Group(const Keyword& k, size_t start, size_t length);
    Token& Word(size_t start);
    Token& NormalToken();
    Token& NextToken();

    ScannerState& s_;
    // The token being built. Every Token& that the methods return refers to this one object.
    Token* out_ = nullptr;
};

// The characters of a mask, swizzle or mask tail from `pos` (its '.' or '_' included).
// At a '_' the longer of the mask and a modifier word wins, so ".x_abs" ends the mask
// before "_abs".
size_t Scanner::MaskLength(size_t pos) const {
    const char* const text = s_.text;
    const size_t end = s_.length;
    size_t p = pos + 1;
    while (p < end && IsMaskChar(text[p])) {
        if (text[p] == '_') {
            // Length of the '_' and the mask characters behind it, up to the next '_', which is
            // the piece a keyword has to beat.
            size_t run = 1;
            while (p + run < end && IsMaskChar(text[p + run]) && text[p + run] != '_') ++run;
            size_t kwLen = 0;
            MatchKeyword(p, &kwLen);
            // In ".x_abs" the run is _ab, 3 characters, and the keyword _abs has 4, so the mask
            // ends as ".x". In ".xy_w" at the end of the text no keyword can be longer than _w, so
            // the mask takes all 5 characters.
            if (kwLen > run) break;
        }
        ++p;
    }
    // The result counts the character at pos and is 1 when no mask character follows, which is why
    // callers ask for at least 2.
    return p - pos;
}

// A mnemonic ends where a letter or digit cannot follow, so "sample_coordmode(" is sample
// with an option group, not sample_c followed by "oordmode(": the only lengths to look up
// are those where the word ends or meets a '_', longest first.
void Scanner::LongestMnemonic(size_t start, size_t* length, uint32_t* opcode, int* header) const {
    // mnemonics are lower case (MnemonicsAreWords): the text is compared lowered
    if (!kMnemonicStarts.Has(Lower(At(start)), Lower(At(start + 1)))) return;
    // Places where a mnemonic may end, with the hash of the text up to each. The largest count is
    // one stop for each '_' and one for the end of the word.
    size_t ends[kMnemonicIndex.longest + 1];
    uint32_t hashes[kMnemonicIndex.longest + 1];
    size_t count = 0;
    uint32_t h = kTextHashSeed;
    size_t n = 0;
    for (; n < kMnemonicIndex.longest && start + n < s_.length; ++n) {
        const char c = Lower(s_.text[start + n]);
        if (!IsWordChar(c)) break;
        // The hash is saved before the '_' is mixed in. For "sample_coordmode(" this records
        // length 6, the end of sample.
        if (c == '_' && n > 0) {
            ends[count] = n;
            hashes[count++] = h;
        }
        h = TextHashStep(h, c);
    }
    // a word longer than any mnemonic ends no mnemonic at its last character
    if (!(start + n < s_.length && IsWordChar(s_.text[start + n]) && s_.text[start + n] != '_')) {
        ends[count] = n;
        hashes[count++] = h;
    }
    // Going from the longest stop down makes the first hit the longest mnemonic. If none is found
    // the outputs are not touched, so the caller sets them to no match beforehand.
    while (count > 0) {
        --count;
        const size_t len = ends[count];
        for (uint32_t slot = hashes[count] % kMnemonicSlots;; slot = (slot + 1) % kMnemonicSlots) {
            // Entries were placed by the same probing, so an empty slot proves that this text is
            // not listed.
            const uint16_t e = kMnemonicIndex.slot[slot];
            if (e == 0) break;
            const MnemonicCandidate& m = kMnemonicIndex.entries[e - 1];
            if (m.length != len) continue;
            size_t i = 0;
            while (i < len && Lower(s_.text[start + i]) == m.text[i]) ++i;
            if (i != len) continue;
            // Without a '_' behind it this mnemonic is refused and the loop goes on to the shorter
            // stops: from 19 characters to the 9 of dcl_input.
            if (m.opcode == ToU32(ILOpcode::IL_DCL_INPUT_PRIMITIVE) && m.header < 0 && At(start + len) != '_') break;
            *length = len;
            *opcode = m.opcode;
            *header = m.header;
            return;
        }
    }
}

// Reads a number at pos without moving the scanner. It takes hexadecimal with 0x, decimal
// integers, and floats marked by a point, an exponent or a d or f suffix. If no number stands
// there, ok stays false.
Number Scanner::ScanNumber(size_t pos) const {
    Number n;
    size_t p = pos;
    const bool negative = At(p) == '-';
    if (negative) ++p;
    // Hexadecimal takes no sign and needs a digit after the x: "-0x10" is read here as -0, and
    // "0x" alone as 0.
    if (!negative && At(p) == '0' && Lower(At(p + 1)) == 'x' && IsHexDigit(At(p + 2))) {
        p += 2;
        size_t digits = p;
        while (p < s_.length && IsHexDigit(At(p))) ++p;
        uint64_t v = 0;
        for (size_t i = digits; i < p; ++i) {
            const char c = Lower(At(i));
            v = v * 16 + static_cast<uint64_t>(IsDigit(c) ? c - '0' : c - 'a' + 10);
            // Once the value has passed 32 bits it is held at zero while the remaining digits are
            // read, so a text of any length cannot overflow the 64-bit sum.
            if (v > 0xFFFFFFFFull) n.outOfRange = true;
            if (n.outOfRange) v = 0;
        }
        n.ok = true;
        n.isHex = true;
        n.hex = static_cast<uint32_t>(v);
        n.length = p - pos;
        return n;
    }
    const size_t mantissa = p;
    while (p < s_.length && IsDigit(At(p))) ++p;
    const bool intDigits = p > mantissa;
    bool isFloat = false;
    // A point needs a digit on one side: "1." and ".5" are floats, a lone "." is not a number.
    if (At(p) == '.' && (intDigits || IsDigit(At(p + 1)))) {
        isFloat = true;
        ++p;
        while (p < s_.length && IsDigit(At(p))) ++p;
    }
    if (!intDigits && !isFloat) return n;
    if (Lower(At(p)) == 'e') {
        // The exponent is taken only if a digit follows it. In "2e" the e is left for the next
        // token and the number stays the integer 2.
        size_t q = p + 1;
        if (At(q) == '+' || At(q) == '-') ++q;
        if (IsDigit(At(q))) {
            while (q < s_.length && IsDigit(At(q))) ++q;
            p = q;
            isFloat = true;
        }
    }
    // The end of the text handed to the conversion. In "1.5f" that is "1.5", while the token is 4
    // characters long.
    size_t numberEnd = p;
    if (Lower(At(p)) == 'd' || Lower(At(p)) == 'f') {
        isFloat = true;
        ++p;
    }
    n.ok = true;
    n.length = p - pos;
    n.isFloat = isFloat;
    const char* first = s_.text + pos;
    const char* last = s_.text + numberEnd;
    if (isFloat) {
        // from_chars takes no leading '+'; a leading '.' is written as "0." first
        char buf[128];
        size_t len = static_cast<size_t>(last - first);
        // The two spare bytes are for the zeros that may be added before and after the point. A
        // float text longer than 126 characters is reported as out of range.
        if (len + 2 > sizeof buf) {
            n.outOfRange = true;
            return n;
        }
        size_t b = 0;
        const char* q = first;
        if (*q == '-') buf[b++] = *q++;
        // "-.5" is written to the buffer as "-0.5", after its sign has been copied.
        if (*q == '.') buf[b++] = '0';
        while (q < last) buf[b++] = *q++;
        if (buf[b - 1] == '.') buf[b++] = '0';
        if (!ParseFloat(buf, buf + b, &n.real)) n.outOfRange = true;
    } else {
        // Decimal integers go through 64 bits. Only what exceeds that is refused here; narrower
        // limits are up to the caller, who knows the field.
        auto [ptr, ec] = std::from_chars(first, last, n.integer);
        if (ec != std::errc() || ptr != last) n.outOfRange = true;
    }
    return n;
}

// A keyword may open a mode of its own. Mode::Normal in the table means no change, so in the
// component, export and fence modes several keywords can follow one another.
Token& Scanner::KeywordToken(const Keyword& k, size_t start, size_t length) {
    if (k.opensMode != Mode::Normal) s_.mode = k.opensMode;
    // every match covers the whole keyword: an opener's text ends at its '('
    if (k.text[length - 1] == '(') return Group(k, start, length);
    Token& t = Make(Tk::Spec, start, length);
    t.yield = k.yield;
    t.value = k.value;
    return Finish(t, length);
}

// An option group: reads up to its ')' and yields one specifier with the ORed values.
Token& Scanner::Group(const Keyword& k, size_t start, size_t openerLength) {
    // The opener's text includes its '(', so the loop starts at the first item.
    Advance(openerLength);
    uint32_t value = 0;
    float real = 0;
    uint32_t items = 0;
    for (;;) {
        // Blanks, line breaks and ';' comments may stand between items. Such a comment is dropped,
        // while one read by NormalToken is written to the stream.
        while (!AtEnd() && (IsBlank(At(s_.pos)) || At(s_.pos) == ';')) {
            if (At(s_.pos) == ';') {
                while (!AtEnd() && At(s_.pos) != '\n') Consume(1);
            } else {
                Consume(1);
            }
        }
        // The text ended before the ')'. The token covers everything from the opener on and keeps
        // the default message.
        if (AtEnd()) {
            Token& t = Make(Tk::Error, start, s_.pos - start);
            return t;
        }
        const char c = At(s_.pos);
        if (c == ')') {
            Advance(1);
            break;
        }
        // Ends the group at an error: skips to just behind the ')' or, if the line has none, to
        // the line break, so that scanning goes on after the damaged group.
        auto bad = [&](const char* message) -> Token& {
            size_t e = s_.pos;
            while (e < s_.length && At(e) != ')' && At(e) != '\n') ++e;
            if (At(e) == ')') ++e;
            Token& t = Make(Tk::Error, start, e - start);
            t.message = message;
            Consume(e - s_.pos);
            return t;
        };
        // Commas are skipped as separators and not counted, so items may also be parted by blanks
        // alone. A component group has one item and an empty group none, so there a comma is an
        // error.
        if (c == ',' && k.group != GroupKind::Component && k.group != GroupKind::Empty) {
            Advance(1);
            continue;
        }
        switch (k.group) {
            case GroupKind::Words:
            case GroupKind::Negate:
            case GroupKind::Usage: {
                if (k.group == GroupKind::Usage && (IsDigit(c) || c == '-')) {
                    Number num = ScanNumber(s_.pos);
                    if (!num.ok || num.isFloat) return bad("parse error");
                    const int64_t v = num.isHex ? num.hex : num.integer;
                    if (num.outOfRange || v < 0 || v > 0xFF) return bad("value out of range");
                    // A usage number fills the eight bits from bit 21, hence the limit of 255: 5
                    // becomes 0xA00000.
                    value |= static_cast<uint32_t>(v) << 21;
                    Advance(num.length);
                    break;
                }
                size_t e = s_.pos;
                while (e < s_.length && IsWordChar(At(e))) ++e;
                if (e == s_.pos) return bad("parse error");
                // In a negate group the letters are written together as one word, and each adds
                // its own bit value.
                if (k.group == GroupKind::Negate) {
                    for (size_t i = s_.pos; i < e; ++i) {
                        const uint32_t letter = kNegateLetters.value[static_cast<unsigned char>(Lower(At(i)))];
                        if (letter == 0) return bad("parse error");
                        value |= letter;
                    }
                } else {
                    bool found = false;
                    for (uint32_t r = 0; r < k.table.count && !found; ++r) {
                        const char* w = k.table.rows[r].text;
                        // Comparing with the length of the word in the text keeps a row from
                        // matching just the beginning of a longer word.
                        if (MatchText(s_.pos, w) == e - s_.pos) { // the whole word, nothing more
                            // For a group the keyword's value is the bit position of the field,
                            // not a value to emit as it is for a plain modifier word.
                            value |= k.table.rows[r].value << k.value;
                            found = true;
                        }
                    }
                    if (!found) return bad("parse error");
                }
                Advance(e - s_.pos);
                break;
            }
            case GroupKind::Integer: {
                Number num = ScanNumber(s_.pos);
                if (!num.ok || num.isFloat) return bad("parse error");
                const int64_t v = num.isHex ? num.hex : num.integer;
                // values stay inside their own field, or inside the control field (bits
                // 16-28) off the modifier bits
                const int64_t limit = int64_t{1} << (k.width != 0 ? k.width : 29 - k.value);
                // With no width given and a field at bit 16 the limit is 1 << 13, so 8191 is the
                // largest value accepted.
                if (num.outOfRange || v < 0 || v >= limit) return bad("value out of range");
                value |= static_cast<uint32_t>(v) << k.value;
                Advance(num.length);
                break;
            }
            case GroupKind::Float:
            case GroupKind::Offset:
            case GroupKind::AddressOffset: {
                Number num = ScanNumber(s_.pos);
                if (!num.ok || num.outOfRange) return bad(num.ok ? "value out of range" : "parse error");
                // An address offset takes up to three numbers, one byte each from the low end; the
                // other two kinds take one.
                const uint32_t maxItems = k.group == GroupKind::AddressOffset ? 3 : 1;
                if (items >= maxItems) return bad("parse error");
                double v = num.isFloat ? static_cast<double>(num.real)
                                       : static_cast<double>(num.isHex ? num.hex : num.integer);
                if (k.group == GroupKind::Float) {
                    real = static_cast<float>(num.isFloat ? num.real : static_cast<float>(v));
                } else if (k.group == GroupKind::Offset) {
                    value |= FixedPoint71(v) << k.value;
                } else if (num.isFloat) {
                    // A float counts in halves: 1.5 as the second number becomes 3 in bits 8 to
                    // 15.
                    value |= FixedPoint71(v) << (8 * items);
                } else {
                    // integers are taken as the fixed-point value itself
                    if (v < -128 || v > 127) return bad("value out of range");
                    // Two's complement in one byte: the integers 1 and -1 in that order give
                    // 0xFF01.
                    value |= (static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFu) << (8 * items);
                }
                ++items;
                Advance(num.length);
                break;
            }
            case GroupKind::Component: {
                // One character and no more; any further item is an error.
                if (items >= 1) return bad("parse error");
                uint32_t code;
                if (c == '*')
                    code = s_.legacyDeclaration ? 0 : 3;
                else if (c == '-')
                    code = 0;
                else if (c == '0')
                    code = 1;
                else if (c == '1')
                    code = 2;
                else
                    return bad("parse error");
                // The codes are 0 for '-', 1 for '0', 2 for '1', and for '*' either 0 in a legacy
                // declaration or 3 otherwise.
                value |= code << k.value;
                ++items;
                Advance(1);
                break;
            }
            case GroupKind::Empty: return bad("parse error");
        }
    }
    // The token's text spans from the opener to the ')'. Line breaks inside it were counted as
    // they were consumed.
    Token& t = Make(Tk::Spec, start, s_.pos - start);
    t.yield = k.yield;
    t.value = value;
    t.real = real;
    return t;
}

// Measures a word three ways, as a mnemonic or header, as a fixed register name and as a general
// register, and takes the longest. A tie goes to the mnemonic first and then to the fixed name.
Token& Scanner::Word(size_t start) {
    const char* const text = s_.text;
    const size_t end = s_.length;
    size_t p = start;
    while (p < end && IsLetter(text[p])) ++p;
    const size_t letters = p - start;
    // A register's number is read on the way. Its value only grows with each digit, so
    // it is past 0xFFFF exactly when some prefix of the digits is; it stops there.
    uint64_t number = 0;
    for (; p < end && IsDigit(text[p]); ++p)
        if (number <= 0xFFFF) number = number * 10 + static_cast<uint64_t>(text[p] - '0');
    const size_t digits = p - start - letters;

    // a) mnemonics and shader headers: the longest one that prefixes the text
    size_t mnemLen = 0;
    uint32_t mnemOpcode = 0;
    int headerType = -1;
    LongestMnemonic(start, &mnemLen, &mnemOpcode, &headerType);
    if (Lower(s_.text[start]) == 'd' && MatchText(start, "dcl_num_blk_per_group") != 0) {
        // this declaration writes no token; it and its number are skipped
        Consume(21);
        SkipBlanks();
        Number num = ScanNumber(s_.pos);
        if (num.ok) Consume(num.length);
        // The zero length is the signal: NormalToken drops this token and starts over, so the
        // parser does not see it.
        return Make(Tk::Char, s_.pos, 0); // empty: the caller scans on
    }

    // b) fixed register names, with a number that is not used
    size_t fixedLen = 0;
    uint32_t fixedType = 0;
    const unsigned char first = static_cast<unsigned char>(Lower(s_.text[start]));
    // An end of 0 makes the loop below run zero times, which skips the name comparison for words
    // with too few letters.
    const uint32_t fixedEnd = letters >= kShortestFixedRegisterName ? kFixedRegisterIndex.first[first + 1] : 0;
    for (uint32_t i = kFixedRegisterIndex.first[first]; i < fixedEnd; ++i) {
        const text::RegisterName& f = text::kFixedRegisters[kFixedRegisterIndex.order[i]];
        size_t n = MatchText(start, f.text);
        if (n == 0) continue;
        while (IsDigit(At(start + n)) && start + n < s_.length) ++n;
        // The length compared includes the digits behind the name. They belong to the token but
        // add nothing to its value.
        if (n > fixedLen) {
            fixedLen = n;
            fixedType = f.type;
        }
    }

    // c) registers: letters and digits, or letters and '['
    size_t regLen = 0;
    if (digits > 0)
        regLen = letters + digits;
    else if (At(start + letters) == '[')
        regLen = letters + 1;
    else if (letters == 2 && MatchText(start, "al") == 2)
        regLen = 2;

    // No reading fits, so the whole word becomes one error token and not one for each character.
    if (mnemLen == 0 && fixedLen == 0 && regLen == 0) {
        size_t e = start;
        while (e < s_.length && IsWordChar(At(e))) ++e;
        return ErrorAt(start, e - start, "parse error");
    }
    if (mnemLen >= fixedLen && mnemLen >= regLen) {
        Token& t = Make(headerType >= 0 ? Tk::Header : Tk::Mnemonic, start, mnemLen);
        if (headerType >= 0) {
            t.type = static_cast<uint32_t>(headerType);
            // The version behind a header is read by the Header mode, because in Normal mode a
            // text like _2_0 would not split into '_' and plain integers.
            s_.mode = Mode::Header;
            return Finish(t, mnemLen);
        }
        t.value = mnemOpcode;
        // The new mode takes effect with the next token, when the parser shifts past this
        // mnemonic.
        if (kModeOfOpcode.given[mnemOpcode]) s_.mode = kModeOfOpcode.mode[mnemOpcode];
        if (mnemOpcode == ToU32(ILOpcode::IL_OP_DCLDEF)) s_.legacyDeclaration = true;
        if (mnemOpcode == ToU32(ILOpcode::IL_DCL_INPUT) || mnemOpcode == ToU32(ILOpcode::IL_DCL_OUTPUT))
            s_.declaredIO = true;
        return Finish(t, mnemLen);
    }
    if (fixedLen >= regLen) {
        Token& t = Make(Tk::Register, start, fixedLen);
        t.type = fixedType;
        // The register word as the stream wants it, still without flags; the parser adds those
        // once it knows whether a modifier follows.
        t.value = fixedType << kILRegTypeShift;
        return Finish(t, fixedLen);
    }

    // registers
    if (number > 0xFFFF) return ErrorAt(start, regLen, "value out of range");
    const bool bracket = p < end && text[p] == '[';
    // Only the word al gets here with a length of 2, no digits and no bracket: a one-letter name
    // also measures 2 before '[', but then bracket is true.
    if (regLen == 2 && digits == 0 && !bracket) return Finish(Make(Tk::LoopReg, start, 2), 2);
    if (letters == 1 && first == 's' && digits > 0) {
        // a sampler is a control value
        Token& t = Make(Tk::Spec, start, regLen);
        t.yield = Yield::Control;
        // The number goes into the 13 control bits from bit 16, so s3 gives 0x30000 and s8192 is
        // refused.
        if (number >= (1u << 13)) return ErrorAt(start, regLen, "value out of range");
        t.value = static_cast<uint32_t>(number) << 16;
        return Finish(t, regLen);
    }
    const bool isX = letters == 1 && first == 'x';
    const bool isCB = letters == 2 && MatchText(start, "cb") == 2;
    const bool isP = letters == 1 && first == 'p';
    const bool isG = letters == 1 && first == 'g';
    // Names that take digits before the bracket and names that take the bracket directly both end
    // up as Buffer tokens, the latter with number 0.
    if (bracket && ((digits > 0 && (isX || isCB)) || (digits == 0 && (isP || isG)))) {
        // The '[' is left in the text, so "cb0[" gives a token of 3 characters followed by a '['
        // token.
        const size_t len = letters + digits;
        Token& t = Make(Tk::Buffer, start, len);
        t.type = isX ? 30 : isCB ? 31 : isP ? 37 : 38;
        t.value = static_cast<uint32_t>(number);
        return Finish(t, len);
    }
    uint32_t type = 0;
    size_t used = 0;
    if (letters == 1) {
        // most registers have a one-letter name: looked up by the letter
        type = kOneLetterRegisterType.type[first];
        if (type == kNoRegisterType) return ErrorAt(start, regLen, "unknown register name");
        // Applied here only for one-letter names; ParseILRegisterName does the same for the longer
        // ones.
        type = DeclaredIOType(type);
    } else if (!ParseILRegisterName(s_.text + start, letters, &type, &used) || used != letters ||
               type == kILLoopRegisterName) {
        // A word longer than the name buffer is cut by ParseILRegisterName, which then reports
        // fewer letters than the word has; that too counts as unknown.
        return ErrorAt(start, regLen, "unknown register name");
    }
    Token& t = Make(digits > 0 ? Tk::Register : Tk::IndexedName, start, regLen);
    t.type = type;
    t.value = (type << kILRegTypeShift) | static_cast<uint32_t>(number);
    return Finish(t, regLen);
}

// Reads a token outside the special modes. The order of the tests matters where one character can
// begin several things: '.' a mask or a number, '-' a number or itself, '_' a keyword or a mask
// tail.
Token& Scanner::NormalToken() {
    for (;;) {
        SkipBlanks();
        if (AtEnd()) return Make(Tk::End, s_.pos, 0);
        const size_t start = s_.pos;
        const char c = At(start);
        if (c == ';') {
            size_t e = start + 1;
            while (e < s_.length && At(e) != '\n') ++e;
            // The token's text leaves out the ';' and the line break, which remains to be skipped
            // as a blank. An empty comment gives a token of length 0.
            Token& t = Make(Tk::Comment, start + 1, e - start - 1);
            Consume(e - start);
            return t;
        }
        if (c == '.') {
            const size_t maskLen = MaskLength(start);
            Number num = IsDigit(At(start + 1)) ? ScanNumber(start) : Number{};
            // The longer reading wins and a tie goes to the mask. ".15" is a number, since the
            // mask would end after the 1, but ".10" is read as a mask and LiteralList turns it
            // back into a number.
            if (num.ok && num.length > maskLen) {
                if (num.outOfRange) return ErrorAt(start, num.length, "value out of range");
                Token& t = Make(Tk::Float, start, num.length);
                t.real = num.real;
                return Finish(t, num.length);
            }
            if (maskLen >= 2) return Finish(Make(Tk::Mask, start, maskLen), maskLen);
        }
        // A '-' begins a number only with a digit or a point and digit behind it; otherwise it is
        // returned as a single character.
        if (IsDigit(c) || (c == '-' && (IsDigit(At(start + 1)) || (At(start + 1) == '.' && IsDigit(At(start + 2)))))) {
            Number num = ScanNumber(start);
            if (num.ok) {
                if (num.outOfRange) return ErrorAt(start, num.length, "value out of range");
                Token& t = Make(num.isFloat ? Tk::Float : num.isHex ? Tk::UInt : Tk::Int, start, num.length);
                t.integer = num.integer;
                t.value = num.hex;
                t.real = num.real;
                return Finish(t, num.length);
            }
        }
        if (c == '_') {
            size_t kwLen = 0;
            const Keyword* k = MatchKeyword(start, &kwLen);
            const size_t tailLen = MaskLength(start);
            // A tie goes to the keyword here, while inside a mask MaskLength gives it to the mask.
            if (k != nullptr && kwLen >= tailLen) return KeywordToken(*k, start, kwLen);
            if (tailLen >= 2) return Finish(Make(Tk::MaskTail, start, tailLen), tailLen);
        }
        if (IsLetter(c)) {
            Token& t = Word(start);
            if (t.kind == Tk::Char && t.length == 0) continue; // a skipped declaration
            return t;
        }
        // Whatever nothing else claimed becomes a single-character token, including brackets,
        // commas and stray bytes; the parser decides whether it is allowed.
        Token& t = Make(Tk::Char, start, 1);
        t.value = static_cast<unsigned char>(c);
        return Finish(t, 1);
    }
}

// Dispatches on the mode. A mode that does not recognise the text switches back to Normal and goes
// round again from the current position, so at most the character that closes a header is lost.
Token& Scanner::NextToken() {
    for (;;) {
        switch (s_.mode) {
            case Mode::Normal: return NormalToken();
            // Blanks are not skipped in this mode. The version "_2_0" comes out as '_', 2, '_', 0,
            // followed by any _rt or _mp flags.
            case Mode::Header: {
                if (AtEnd()) {
                    s_.mode = Mode::Normal;
                    continue;
                }
                const size_t start = s_.pos;
                const char c = At(start);
                if (c == '_') {
                    if (MatchText(start, "_rt") != 0 || MatchText(start, "_mp") != 0) {
                        Token& t = Make(Tk::Spec, start, 3);
                        t.yield = Lower(At(start + 1)) == 'r' ? Yield::RT : Yield::MP;
                        return Finish(t, 3);
                    }
                    Token& t = Make(Tk::Char, start, 1);
                    t.value = '_';
                    return Finish(t, 1);
                }
                if (IsDigit(c)) {
                    size_t e = start;
                    int64_t v = 0;
                    while (e < s_.length && IsDigit(At(e))) {
                        // Digits past this bound are read but not added, so a long run of them
                        // cannot overflow the sum.
                        if (v < (int64_t{1} << 40)) v = v * 10 + (At(e) - '0');
                        ++e;
                    }
                    Token& t = Make(Tk::Int, start, e - start);
                    t.integer = v;
                    return Finish(t, e - start);
                }
                // any other character closes the header and is consumed with it
                Consume(1);
                s_.mode = Mode::Normal;
                continue;
            }
            case Mode::ComponentA:
            case Mode::ComponentB:
            case Mode::Export:
            case Mode::Fence: {
                // Keywords of these modes must follow directly, without blanks. The mode stays on
                // as long as they match, unless a keyword opens another one.
                const size_t start = s_.pos;
                if (!AtEnd() && At(start) == '_') {
                    size_t len = 0;
                    const Keyword* k = nullptr;
                    if (s_.mode == Mode::ComponentA)
                        k = MatchKeyword(start, text::kComponentAKeywords, &len);
                    else if (s_.mode == Mode::ComponentB)
                        k = MatchKeyword(start, text::kComponentBKeywords, &len);
                    else if (s_.mode == Mode::Export)
                        k = MatchKeyword(start, text::kExportKeywords, &len);
                    else
                        k = MatchKeyword(start, text::kFenceKeywords, &len);
                    if (k != nullptr) return KeywordToken(*k, start, len);
                }
                // The component keywords are over, so the meaning of '*' returns to that of a
                // later declaration.
                if (s_.mode == Mode::ComponentA || s_.mode == Mode::ComponentB) s_.legacyDeclaration = false;
                s_.mode = Mode::Normal;
                continue;
            }
            case Mode::LdsInteger: {
                // The mode covers a single token and is left before anything is examined, so a
                // missing number simply continues as normal text.
                s_.mode = Mode::Normal;
                SkipBlanks();
                const size_t start = s_.pos;
                if (IsDigit(At(start))) {
                    Number num = ScanNumber(start);
                    if (num.ok && !num.isFloat) {
                        const int64_t v = num.isHex ? num.hex : num.integer;
                        if (num.outOfRange || v < 0 || v >= (1 << 13))
                            return ErrorAt(start, num.length, "value out of range");
                        Token& t = Make(Tk::Spec, start, num.length);
                        t.yield = Yield::Control;
                        // A number in this place is a control value in the 13 bits from bit 16: 4
                        // gives 0x40000.
                        t.value = static_cast<uint32_t>(v) << 16;
                        return Finish(t, num.length);
                    }
                }
                continue;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Parser

enum class St { Ok, Syntax, Abort, Overflow };

// Evaluates a parser step once and leaves the calling method unless it succeeded, so each level
// passes the status up unchanged. The loop form makes it one statement, usable after an if.
#define TRY(expr)                                    \
    do {                                             \
        const St tryStatus_ = (expr);                \
        if (tryStatus_ != St::Ok) return tryStatus_; \
    } while (0)

bool IsChar(const Token& t, char c) { return t.kind == Tk::Char && t.value == static_cast<unsigned char>(c); }

// A recursive-descent parser with one token of lookahead. Words are emitted while a statement is
// still being read, so one that fails later has already left its first words in the stream; the
// error count then makes the translation fail.
class Parser {
public:
    Parser(Scanner& scanner, ILTextTranslator& ctx, ParserState& ps) : sc_(scanner), ctx_(ctx), ps_(ps) {}

    int Run();

private:
    // Moves to the next token and overwrites the current one; values still needed must be copied
    // first. Each call adds to the depth, so a statement of more than 200 shifts ends in an
    // overflow.
    St Shift() {
        sc_.Next(look_);
        ++serial_;
        if (++depth_ > kMaxParserDepth) return St::Overflow;
        return St::Ok;
    }
    // A word that cannot be stored is not a syntax error: Abort ends the run instead of going on
    // with the next statement.
    St Emit(uint32_t token) { return ctx_.EmitToken(token) ? St::Ok : St::Abort; }
    // Attaches a specific message to the failure; a bare St::Syntax leaves the choice of message
    // to Run.
    St Syntax(const char* message) {
        message_ = message;
        return St::Syntax;
    }
    St Expect(char c) {
        if (!IsChar(look_, c)) return St::Syntax;
        return Shift();
    }
    void Report(const char* message);

    St Statement();
    St Header();
    St Instruction();
    St Specifiers(ILTextClass cls);
    St EmitPlainOpcode(uint32_t opcode);
    St Destination(bool isDef);
    St WriteMask(uint32_t* mask, bool* given);
    St Source();
    St SourceModifiers(uint32_t* mod, bool* given, bool* swizzleGiven);
    St Index(IndexPart& part);
    St Offset(IndexPart& part);
    St LiteralList();
    St EmitSourceOperand(uint32_t reg, uint32_t mod, bool given, bool swizzleGiven, bool relative);
    St EmitRelativePart(const IndexPart& part);

    Scanner& sc_;
    ILTextTranslator& ctx_;
    ParserState& ps_;
    Token look_;
    uint32_t depth_ = 0;
    // Counts the tokens shifted since the start, so Run can tell whether a failed statement moved
    // at all.
    uint64_t serial_ = 0;
    const char* message_ = nullptr;
};

// Copies the current token because its text has no terminator. The line is the one the scanner has
// reached, which already lies behind that token.
void Parser::Report(const char* message) {
    char near[kNearTextLimit + 1];
    const size_t n = look_.length < kNearTextLimit ? look_.length : kNearTextLimit;
    std::memcpy(near, look_.text, n);
    near[n] = '\0';
    ReportILTextError("Error: IL Text Translator(line=%d): %s near %s  \n", static_cast<int>(sc_.line()), message,
                      near);
}

// Returns the number of faulty statements, so 0 is success. An abort returns 1 and an overflow 2,
// both at once and without reading the rest of the text.
int Parser::Run() {
    // Loads the first token directly, not through Shift, since it belongs to no statement yet.
    sc_.Next(look_);
    int errors = 0;
    while (look_.kind != Tk::End) {
        depth_ = 0;
        message_ = nullptr;
        // Modifiers of a failed statement must not reach the next one, so the state is cleared
        // here and not at the end of a statement.
        ps_ = ParserState{};
        const uint64_t startSerial = serial_;
        const St s = Statement();
        if (s == St::Ok) continue;
        // Nothing is printed for an abort here; a bad write mask has reported itself by then.
        if (s == St::Abort) return 1;
        if (s == St::Overflow) {
            Report("parser stack overflow");
            return 2;
        }
        // The parser's own message comes first, then the scanner's for an error token, then the
        // general one.
        Report(message_ != nullptr ? message_ : look_.kind == Tk::Error ? look_.message : "parse error");
        ++errors;
        // resume at the next token that can start a statement
        if (serial_ == startSerial) sc_.Next(look_);
        // Skips operands of the broken statement. Comments also stop the skipping, so they are
        // still written to the stream.
        while (look_.kind != Tk::End && look_.kind != Tk::Mnemonic && look_.kind != Tk::Header &&
               look_.kind != Tk::Comment)
            sc_.Next(look_);
    }
    return errors;
}

St Parser::Statement() {
    switch (look_.kind) {
        case Tk::Comment:
            if (!ctx_.EmitComment(look_.text, look_.length)) return St::Abort;
            return Shift();
        case Tk::Header: return Header();
        case Tk::Mnemonic: return Instruction();
        default: return St::Syntax;
    }
}

St Parser::Header() {
    // Taken before the shift, which replaces the token.
    const uint32_t type = look_.type;
    TRY(Shift());
    // The version used when the header has none. If a '_' follows the name, both numbers are
    // required.
    uint32_t major = 2, minor = 0;
    if (IsChar(look_, '_')) {
        TRY(Shift());
        if (look_.kind != Tk::Int) return St::Syntax;
        major = static_cast<uint32_t>(look_.integer);
        TRY(Shift());
        TRY(Expect('_'));
        if (look_.kind != Tk::Int) return St::Syntax;
        minor = static_cast<uint32_t>(look_.integer);
        TRY(Shift());
    }
    uint32_t props = 0;
    while (look_.kind == Tk::Spec && (look_.yield == Yield::RT || look_.yield == Yield::MP)) {
        props |= look_.yield == Yield::RT ? kILVersionRT : kILVersionMP;
        TRY(Shift());
    }
    // A header is two words: a zero, then the version word with the shader type and any flags ORed
    // in.
    TRY(Emit(0));
    return Emit(MakeILVersionToken(major, minor, static_cast<ILShaderType>(type)) | props);
}

// Collects modifiers without emitting anything, because the opcode word comes first and must
// already say which modifier words follow it. Most values are ORed together when repeated; a shift
// scale replaces the previous one.
St Parser::Specifiers(ILTextClass cls) {
    const bool hasDestination =
        cls == ILTextClass::Plain || cls == ILTextClass::Def || cls == ILTextClass::Input || cls == ILTextClass::Output;
    while (look_.kind == Tk::Spec) {
        switch (look_.yield) {
            case Yield::Control:
                ps_.control |= look_.value;
                ps_.controlGiven = true;
                break;
            case Yield::PrimaryModifier:
                ps_.primary |= look_.value;
                ps_.primaryGiven = true;
                break;
            case Yield::SecondaryModifier:
                ps_.secondary |= look_.value;
                ps_.secondaryGiven = true;
                break;
            case Yield::AddressOffset:
                ps_.addressOffset |= look_.value;
                ps_.addressOffsetGiven = true;
                break;
            case Yield::CompareValue: {
                ps_.controlGiven = true;
                const float v = look_.real;
                // The values select codes 1 to 4 in the field from bit 22. Halves and ones are
                // exact in binary, so plain equality is enough. Any other value sets no bits but
                // still counts as a given control.
                if (v == 0.5f)
                    ps_.control |= 0x400000;
                else if (v == 1.0f)
                    ps_.control |= 0x800000;
                else if (v == -0.5f)
                    ps_.control |= 0xc00000;
                else if (v == -1.0f)
                    ps_.control |= 0x1000000;
                break;
            }
            case Yield::ShiftScale:
                if (!hasDestination) return St::Syntax;
                ps_.shiftScale = look_.value;
                break;
            case Yield::Clamp:
                if (!hasDestination) return St::Syntax;
                ps_.clamp = 1;
                break;
            case Yield::ElementFormat:
                if (cls != ILTextClass::Resource) return St::Syntax;
                ps_.elementFormats |= look_.value;
                break;
            case Yield::Nothing: break;
            // Left unshifted, so that the code for the operands either accepts this token or
            // reports it.
            default: return St::Ok; // not a specifier; the statement form decides
        }
        TRY(Shift());
    }
    // a malformed option group is an error where it stands
    return look_.kind == Tk::Error ? St::Syntax : St::Ok;
}

St Parser::EmitPlainOpcode(uint32_t opcode) {
    // The bits above 28 say which words follow the opcode; a control value reaching them would
    // announce words that are not there.
    if (ps_.control & 0xE0000000u) return Syntax("value out of range");
    uint32_t tok = opcode | (ps_.control & 0xFFFF0000u);
    if (ps_.primaryGiven) tok |= kILPrimaryModifierFollows;
    if (ps_.secondaryGiven) tok |= kILSecondaryModifierFollows;
    if (ps_.addressOffsetGiven) tok |= kILAddressOffsetFollows;
    // The words follow in the order primary, secondary, address offset, each announced by its own
    // flag in the opcode word.
    TRY(Emit(tok));
    if (ps_.primaryGiven) TRY(Emit(ps_.primary));
    if (ps_.secondaryGiven) TRY(Emit(ps_.secondary));
    if (ps_.addressOffsetGiven) TRY(Emit(ps_.addressOffset));
    return St::Ok;
}

St Parser::Instruction() {
    const uint32_t opcode = look_.value;
    // The row is used without a test: derived mnemonics come from opcodes below the table size,
    // and an assertion holds the aliases to the same range.
    const ILOpcodeInfo* row = FindILOpcode(opcode);
    const ILTextClass cls = row->textClass;
    TRY(Shift());
    TRY(Specifiers(cls));
    // This layout is the one that may use the three top bits for control values; for all others
    // they must be clear.
    const bool controlHigh = row->layout == ILLayout::ControlHigh;
    if (!controlHigh && (ps_.control & 0xE0000000u)) return Syntax("value out of range");
    // Only the sampling and load opcodes carry an address-offset token; elsewhere bit 29
    // announces nothing, so the readers of the stream would lose the token.
    if (ps_.addressOffsetGiven && row->layout != ILLayout::Sample) return St::Syntax;
    switch (cls) {
        case ILTextClass::None:
        case ILTextClass::Plain:
            TRY(EmitPlainOpcode(opcode));
            // A bare integer stands in for all operands, and the statement ends with it.
            if (look_.kind == Tk::Int || look_.kind == Tk::UInt) {
                TRY(Emit(look_.kind == Tk::Int ? static_cast<uint32_t>(look_.integer) : look_.value));
                return Shift();
            }
            if (look_.kind != Tk::Register && look_.kind != Tk::IndexedName && look_.kind != Tk::Buffer)
                return St::Syntax;
            TRY(Destination(false));
            // Takes as many sources as there are commas. The number is not compared with what the
            // opcode needs.
            while (IsChar(look_, ',')) {
                TRY(Shift());
                TRY(Source());
            }
            return St::Ok;
        case ILTextClass::NoOperands: return Emit(opcode | (ps_.control & 0xFFFF0000u));
        case ILTextClass::Special:
            TRY(Emit(opcode | (ps_.control & 0xFFFF0000u)));
            TRY(Source());
            if (IsChar(look_, ',')) {
                TRY(Shift());
                TRY(Source());
            }
            return St::Ok;
        case ILTextClass::Def:
            TRY(Emit(opcode));
            // Destination may turn this on again, depending on the type of the register being
            // defined.
            ps_.keepIntegers = false;
            TRY(Destination(true));
            TRY(Expect(','));
            return LiteralList();
        case ILTextClass::Literal:
            TRY(Emit(opcode));
            // Integers in such a list are emitted as they stand, whatever register comes before
            // them.
            ps_.keepIntegers = true;
            TRY(Source());
            TRY(Expect(','));
            return LiteralList();
        // The numbers are collected first because the opcode word, emitted before them, carries
        // how many there are: three numbers add 0x30000.
        case ILTextClass::ThreadCount: {
            uint32_t values[3];
            uint32_t n = 0;
            for (;;) {
                if (look_.kind != Tk::Int && look_.kind != Tk::UInt) return St::Syntax;
                if (n == 3) return St::Syntax;
                values[n++] = look_.kind == Tk::Int ? static_cast<uint32_t>(look_.integer) : look_.value;
                TRY(Shift());
                if (!IsChar(look_, ',')) break;
                TRY(Shift());
            }
            TRY(Emit(opcode | (n << 16)));
            for (uint32_t i = 0; i < n; ++i) TRY(Emit(values[i]));
            return St::Ok;
        }
        // The format word is emitted even if no format was given; it is then zero.
        case ILTextClass::Resource: TRY(Emit(opcode | ps_.control)); return Emit(ps_.elementFormats);
        // A control specifier replaces the default bits entirely and is not combined with them,
        // even if its value is zero.
        case ILTextClass::Input:
        case ILTextClass::Output:
            TRY(Emit(opcode | (ps_.controlGiven ? ps_.control : 0x60000u)));
            return Destination(false);
    }
    return St::Syntax;
}

St Parser::WriteMask(uint32_t* mask, bool* given) {
    *given = false;
    // A missing mask is not an error; the caller then treats all components as written.
    if (look_.kind != Tk::Mask) return St::Ok;
    // mask text without its '.', then the tail with its '_'
    char buf[kMaskTextLimit];
    // The '.' is not counted. Text that does not fit is cut but remains far longer than the four
    // characters a mask may have, so it is still refused.
    size_t n = look_.length - 1 < sizeof buf - 1 ? look_.length - 1 : sizeof buf - 1;
    std::memcpy(buf, look_.text + 1, n);
    TRY(Shift());
    if (look_.kind == Tk::MaskTail) {
        size_t m = look_.length < sizeof buf - 1 - n ? look_.length : sizeof buf - 1 - n;
        std::memcpy(buf + n, look_.text, m);
        n += m;
        TRY(Shift());
    }
    // ParseILWriteMask prints its own message, so this returns Abort, which Run does not report
    // again. A bad mask therefore ends the whole translation.
    if (!ParseILWriteMask(mask, buf, n)) return St::Abort;
    *given = true;
    return St::Ok;
}

St Parser::Destination(bool isDef) {
    if (look_.kind == Tk::Register) {
        uint32_t reg = look_.value;
        const uint32_t type = look_.type;
        TRY(Shift());
        // For these two register types the integers of a definition stay integers; for others they
        // are converted to float.
        if (isDef && (type == 0 || type == 2)) ps_.keepIntegers = true;
        uint32_t mask = 0;
        bool maskGiven = false;
        TRY(WriteMask(&mask, &maskGiven));
        // saturate and shift scale need the modifier token even without a mask
        const bool modGiven = maskGiven || ps_.clamp != 0 || ps_.shiftScale != 0;
        // The mask takes the low eight bits, the clamp flag bit 8, and the shift scale its own
        // field. For ".xy" with clamp this gives 5 | 0x100 = 0x105.
        const uint32_t mod =
            (maskGiven ? mask : kILDstAllWritten) | (ps_.clamp << 8) | (ps_.shiftScale << kILDstShiftScaleShift);
        if (modGiven) reg |= kILRegModifierFollows;
        TRY(Emit(reg));
        if (modGiven) TRY(Emit(mod));
        return St::Ok;
    }
    if (look_.kind != Tk::IndexedName && look_.kind != Tk::Buffer) return St::Syntax;
    const bool buffer = look_.kind == Tk::Buffer;
    const uint32_t type = look_.type;
    const uint32_t number = buffer ? look_.value : 0;
    TRY(Shift());
    // An IndexedName token has swallowed its bracket already, a Buffer token has not.
    if (buffer) TRY(Expect('['));
    IndexPart part;
    TRY(Index(part));
    TRY(Expect(']'));
    // A destination takes one index; two are accepted only in sources.
    if (IsChar(look_, '[')) return St::Syntax;
    uint32_t mask = 0;
    bool maskGiven = false;
    TRY(WriteMask(&mask, &maskGiven));
    const bool modGiven = maskGiven || ps_.clamp != 0 || ps_.shiftScale != 0;
    const uint32_t mod =
        (maskGiven ? mask : kILDstAllWritten) | (ps_.clamp << 8) | (ps_.shiftScale << kILDstShiftScaleShift);
    uint32_t reg = type << kILRegTypeShift;
    if (modGiven) reg |= kILRegModifierFollows;
    if (buffer) {
        // The low bits are taken by the buffer's number, so even a plain index needs a word of its
        // own at the end.
        reg |= number | kILRegImmediateFollows;
        if (part.address) reg |= kILRegRelativeIndexToken;
        if (part.kind == 2) reg |= kILRegRelativeAddressOperand;
    } else if (part.kind == 2) {
        reg |= kILRegRelativeAddressOperand | kILRegImmediateFollows;
    } else {
        // Without a buffer number the index itself goes into the low 16 bits, and no offset word
        // follows.
        if (part.offset < 0 || part.offset > 0xFFFF) return Syntax("value out of range");
        reg |= static_cast<uint32_t>(part.offset);
        if (part.address) reg |= kILRegRelativeIndexToken;
    }
    TRY(Emit(reg));
    if (modGiven) TRY(Emit(mod));
    TRY(EmitRelativePart(part));
    // The offset comes last, after the modifier and address words. A negative one is stored as
    // two's complement.
    if (buffer || part.kind == 2) TRY(Emit(static_cast<uint32_t>(part.offset)));
    return St::Ok;
}

// The address token of an address-register index, or the register and swizzle
// tokens of a register index.
St Parser::EmitRelativePart(const IndexPart& part) {
    if (part.address) return Emit(part.addressWord);
    if (part.kind == 2) {
        // The swizzle of an index register is mandatory in the text, so the modifier flag is set
        // without a test and its word always follows.
        TRY(Emit(part.regToken | kILRegModifierFollows));
        return Emit(part.swizzle);
    }
    return St::Ok;
}

// Accepts scales, modifiers and swizzles in any order and number. Modifiers add up, while a later
// swizzle replaces an earlier one. swizzleGiven is kept apart so that a modifier without a swizzle
// can be completed later.
St Parser::SourceModifiers(uint32_t* mod, bool* given, bool* swizzleGiven) {
    for (;;) {
        if (look_.kind == Tk::Spec && look_.yield == Yield::ShiftScale) {
            *mod |= kILSrcTimesTwo; // any source scale stands for times two
            *given = true;
        } else if (look_.kind == Tk::Spec && look_.yield == Yield::SourceModifier) {
            *mod |= look_.value;
            *given = true;
        } else if (look_.kind == Tk::Mask) {
            *mod = (*mod & ~kILSwizzleBits) | ParseILSwizzle(look_.text + 1, look_.length - 1);
            *given = true;
            *swizzleGiven = true;
        } else {
            return St::Ok;
        }
        TRY(Shift());
    }
}

St Parser::EmitSourceOperand(uint32_t reg, uint32_t mod, bool given, bool swizzleGiven, bool relative) {
    if (given) reg |= kILRegModifierFollows;
    if (relative) {
        reg &= ~kILRegRelativeAddressOperand;
        reg |= kILRegRelativeIndexToken;
    }
    TRY(Emit(reg));
    if (given) {
        // With a modifier but no swizzle the selector bits would be zero, which means x for all
        // four channels, so the identity order is filled in.
        if (!swizzleGiven) mod = (mod & ~kILSwizzleBits) | kILIdentitySwizzle;
        TRY(Emit(mod));
    }
    return St::Ok;
}

St Parser::Offset(IndexPart& part) {
    if (!IsChar(look_, '+')) return St::Ok;
    TRY(Shift());
    if (look_.kind == Tk::UInt)
        part.offset = look_.value;
    else if (look_.kind == Tk::Int)
        part.offset = look_.integer;
    else
        return St::Syntax;
    // Allows both a negative 32-bit number and an unsigned one up to 0xFFFFFFFF, since either fits
    // the single word that is emitted.
    if (part.offset < INT32_MIN || part.offset > UINT32_MAX) return Syntax("value out of range");
    return Shift();
}

// Reads what stands between the brackets and stops before the ']', which the caller checks.
// Nothing is emitted here, because these words come after the register word.
St Parser::Index(IndexPart& part) {
    part = IndexPart{};
    if (look_.kind == Tk::Int || look_.kind == Tk::UInt) {
        part.offset = look_.kind == Tk::Int ? look_.integer : look_.value;
        if (part.offset < INT32_MIN || part.offset > UINT32_MAX) return Syntax("value out of range");
        return Shift();
    }
    if (look_.kind == Tk::LoopReg) {
        part.address = true;
        part.loop = true;
        part.addressWord = 0x10000;
        TRY(Shift());
        return Offset(part);
    }
    if (look_.kind != Tk::Register) return St::Syntax;
    if (look_.type == static_cast<uint32_t>(ILRegType::Addr)) {
        TRY(Shift());
        // Starts from the identity order, so an address register without a swizzle selects x.
        uint32_t mod = kILIdentitySwizzle;
        bool given = false, swizzleGiven = false;
        TRY(SourceModifiers(&mod, &given, &swizzleGiven));
        part.address = true;
        // Only the first selector is used: for .y it is 1, which gives 0x20000.
        part.addressWord = (mod & 7u) << 17; // the first selector names the component
        return Offset(part);
    }
    part.kind = 2;
    part.regToken = look_.value;
    TRY(Shift());
    // A general register holds several components, so the text has to say which one is the index.
    if (look_.kind != Tk::Mask) return St::Syntax;
    part.swizzle = ParseILSwizzle(look_.text + 1, look_.length - 1);
    TRY(Shift());
    return Offset(part);
}

// Emits one operand: an integer by itself, a register, a buffer element, or a register with one or
// two indexes. The words appear as register, modifier, address part and offset, and each but the
// first depends on what the text gave.
St Parser::Source() {
    if (look_.kind == Tk::Int || look_.kind == Tk::UInt) {
        TRY(Emit(look_.kind == Tk::Int ? static_cast<uint32_t>(look_.integer) : look_.value));
        return Shift();
    }
    uint32_t mod = 0;
    bool given = false, swizzleGiven = false;
    if (look_.kind == Tk::Register) {
        const uint32_t reg = look_.value;
        TRY(Shift());
        TRY(SourceModifiers(&mod, &given, &swizzleGiven));
        return EmitSourceOperand(reg, mod, given, swizzleGiven, false);
    }
    if (look_.kind == Tk::Buffer) {
        const uint32_t type = look_.type;
        const uint32_t number = look_.value;
        TRY(Shift());
        TRY(Expect('['));
        IndexPart part;
        TRY(Index(part));
        TRY(Expect(']'));
        TRY(SourceModifiers(&mod, &given, &swizzleGiven));
        // A buffer's index travels as a separate word, so cb0[5] without modifiers becomes two
        // words: the register word with number 0, then 5.
        uint32_t reg = (type << kILRegTypeShift) | number | kILRegImmediateFollows;
        if (part.address) reg |= kILRegRelativeIndexToken;
        if (part.kind == 2) reg |= kILRegRelativeAddressOperand;
        TRY(EmitSourceOperand(reg, mod, given, swizzleGiven, false));
        TRY(EmitRelativePart(part));
        return Emit(static_cast<uint32_t>(part.offset));
    }
    if (look_.kind != Tk::IndexedName) return St::Syntax;
    const uint32_t type = look_.type;
    TRY(Shift());
    // The brackets are both read before anything is emitted, because the first register word must
    // already say whether a second one follows.
    IndexPart parts[2];
    uint32_t count = 1;
    TRY(Index(parts[0]));
    TRY(Expect(']'));
    if (IsChar(look_, '[')) {
        TRY(Shift());
        TRY(Index(parts[1]));
        TRY(Expect(']'));
        count = 2;
    }
    TRY(SourceModifiers(&mod, &given, &swizzleGiven));
    const uint32_t base = type << kILRegTypeShift;

    // One register token per bracket: the number of a literal index, relative mode 1
    // with an address token, or relative mode 2 with the index register and an offset.
    auto bracketToken = [&](const IndexPart& p, uint32_t* reg) {
        *reg = base;
        if (p.kind == 2) {
            *reg |= kILRegRelativeAddressOperand | kILRegImmediateFollows;
            return St::Ok;
        }
        if (p.offset < 0 || p.offset > 0xFFFF) return Syntax("value out of range");
        *reg |= static_cast<uint32_t>(p.offset);
        if (p.address) *reg |= kILRegRelativeIndexToken;
        return St::Ok;
    };
    uint32_t first = 0;
    TRY(bracketToken(parts[0], &first));
    if (count == 2) {
        // Announces the second register word. Indexes [1][2] become one word with number 1 and
        // this flag, then one with number 2.
        first |= kILRegDimension;
        // A library must not write to the host's standard output (it may carry an image):
        // this notice goes to the print callback like every other message.
        if (given && (parts[0].kind == 2 || parts[1].kind == 2)) ReportILTextError("parse srcmode set\n");
    }
    // Modifiers belong to the operand as a whole and are written once, behind the first register
    // word.
    TRY(EmitSourceOperand(first, mod, given, swizzleGiven, false));
    TRY(EmitRelativePart(parts[0]));
    if (parts[0].kind == 2) TRY(Emit(static_cast<uint32_t>(parts[0].offset)));
    if (count == 2) {
        // The second word starts again from the same type and carries no modifier flag.
        uint32_t second = 0;
        TRY(bracketToken(parts[1], &second));
        TRY(Emit(second));
        TRY(EmitRelativePart(parts[1]));
        if (parts[1].kind == 2) TRY(Emit(static_cast<uint32_t>(parts[1].offset)));
    }
    return St::Ok;
}

// Emits literals until no comma follows. The number of values is not checked here.
St Parser::LiteralList() {
    for (;;) {
        uint32_t value;
        switch (look_.kind) {
            case Tk::Int:
                // The integer 1 is emitted as 1 when integers are kept and as 0x3F800000 when they
                // become floats.
                value = ps_.keepIntegers ? static_cast<uint32_t>(look_.integer)
                                         : FloatBits(static_cast<float>(look_.integer));
                break;
            // Hexadecimal is taken as the bit pattern itself, whatever keepIntegers says.
            case Tk::UInt: value = look_.value; break;
            case Tk::Float: value = FloatBits(look_.real); break;
            // The scanner takes ".10" for a mask, as 0 and 1 are mask characters and a tie goes to
            // the mask; here it is read as the number it was written as.
            case Tk::Mask: {
                // ".5" style digit strings: "0." and the first four digits
                char buf[8] = {'0', '.'};
                size_t n = 2;
                for (size_t i = 1; i < look_.length && n < 6; ++i) {
                    if (!IsDigit(look_.text[i])) return St::Syntax;
                    buf[n++] = look_.text[i];
                }
                // Characters beyond the fourth digit do not change the value but must still be
                // digits, so ".1010x" is refused.
                for (size_t i = 1; i < look_.length; ++i)
                    if (!IsDigit(look_.text[i])) return St::Syntax;
                float f = 0;
                if (!ParseFloat(buf, buf + n, &f)) return St::Syntax;
                value = FloatBits(f);
                break;
            }
            default: return St::Syntax;
        }
        TRY(Emit(value));
        TRY(Shift());
        if (!IsChar(look_, ',')) return St::Ok;
        TRY(Shift());
    }
}

#undef TRY

} // namespace

// ---------------------------------------------------------------------------
// Context

bool ILTextTranslator::Init() {
    // The starting buffer comes from the caller's allocator. If this fails, nothing else has been
    // set up and the caller gives the context back.
    data_ = static_cast<uint8_t*>(callbacks_->allocate(callbacks_->user, initialCapacity_));
    if (data_ == nullptr) return false;
    capacity_ = initialCapacity_;
    length_ = 0;
    position_ = 0;
    return true;
}

void ILTextTranslator::Release() {
    // The release callback is optional. Clearing the members afterwards makes a second call do
    // nothing more.
    if (data_ != nullptr && callbacks_->release != nullptr) callbacks_->release(callbacks_->user, data_);
    data_ = nullptr;
    capacity_ = length_ = position_ = 0;
}

// Makes room for extra more bytes, moving the stream to a larger buffer if necessary. Pointers
// into the old buffer are invalid after a success that had to grow.
bool ILTextTranslator::Reserve(uint64_t extra) {
    // A failure is permanent: later words are refused too, so the stream cannot go on with a gap
    // in it.
    if (failed_) return false;
    if (uint64_t{position_} + extra <= capacity_) return true;
    constexpr uint64_t kLimit = 0xFFFFF000ull;
    // Rounds up to whole blocks of 4096 bytes: a capacity of 4096 and 4 extra bytes give 8192. The
    // sum is done in 64 bits because the capacity may be close to the 32-bit limit.
    const uint64_t needed = (uint64_t{capacity_} + extra + 4095) / 4096 * 4096;
    if (needed > kLimit) {
        failed_ = true;
        return false;
    }
    // The buffer at least doubles: growing by a page at a time copied the whole stream
    // once per page, quadratic in the length of the program.
    const uint64_t doubled = uint64_t{capacity_} * 2 < kLimit ? uint64_t{capacity_} * 2 : kLimit;
    // From 65536 bytes, 4 more need 69632 but the buffer grows to 131072. Near the limit, where
    // doubling is capped, the larger of the two is still enough.
    const uint64_t wanted = needed > doubled ? needed : doubled;
    auto* grown = static_cast<uint8_t*>(callbacks_->allocate(callbacks_->user, wanted));
    if (grown == nullptr) {
        failed_ = true; // the translation fails rather than hand on a cut stream
        return false;
    }
    // The old buffer is given back only after its contents have been copied, so a failed
    // allocation leaves the stream as it was.
    if (length_ != 0) std::memcpy(grown, data_, length_);
    if (data_ != nullptr && callbacks_->release != nullptr) callbacks_->release(callbacks_->user, data_);
    data_ = grown;
    capacity_ = static_cast<uint32_t>(wanted);
    return true;
}

bool ILTextTranslator::EmitTokenGrowing(uint32_t token) {
    // A failure here travels up through Parser::Emit as an abort and ends the translation.
    if (!Reserve(4)) return false;
    return EmitToken(token); // it fits now
}

bool ILTextTranslator::EmitComment(const char* text, size_t length) {
    // the count field holds 16 bits; a longer comment is cut
    constexpr size_t kMaxBytes = 0xFFFFu * 4 - 1;
    if (length > kMaxBytes) length = kMaxBytes;
    // Counts whole words including one terminating zero byte: 3 characters fit in one word, 4 need
    // a second word that is all zero.
    const uint32_t count = static_cast<uint32_t>((length + 1 + 3) / 4);
    if (!EmitToken(ToU32(ILOpcode::IL_OP_COMMENT)) || !EmitToken(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t tok = 0;
        for (uint32_t b = 0; b < 4; ++b) {
            const size_t at = size_t{i} * 4 + b;
            // Positions behind the text read as zero, which provides both the terminator and the
            // padding.
            const uint8_t byte = at < length ? static_cast<uint8_t>(text[at]) : 0;
            // The first character goes into the low byte on any host, so "abc" becomes 0x00636261.
            tok |= uint32_t{byte} << (8 * b);
        }
        if (!EmitToken(tok)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Free functions

int ReportILTextError(const char* format, ...) {
    ILTextTranslator* ctx = g.context;
    // Without a running translation or a print callback the message is dropped and -1 returned.
    if (ctx == nullptr || ctx->callbacks()->print == nullptr || format == nullptr) return -1;
    const ILTextCallbacks* cb = ctx->callbacks();
    // The buffer is sized by the format and not by the arguments; vsnprintf cuts a message that
    // comes out longer and still terminates it.
    const size_t size = 2 * std::strlen(format) + 1;
    auto* buf = static_cast<char*>(cb->allocate(cb->user, size));
    if (buf == nullptr) return -1;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, size, format, args);
    va_end(args);
    // The text is valid during the call only, because the buffer is given back right after it.
    const int r = cb->print(cb->user, buf);
    if (cb->release != nullptr) cb->release(cb->user, buf);
    return r;
}

namespace {
// The letters-and-digits register names by first character (the table is sorted, so each
// character's names are one run of it), with their lengths.
struct RegisterNameIndex {
    // Names starting with c occupy the rows from first[c] up to, but not including, first[c + 1].
    uint8_t first[257] = {};
    uint8_t length[std::size(text::kRegisterNames)] = {};
};
constexpr RegisterNameIndex BuildRegisterNameIndex() {
    RegisterNameIndex index{};
    for (size_t i = 0; i < std::size(text::kRegisterNames); ++i) {
        const char* t = text::kRegisterNames[i].text;
        // Counted one place up, so that the running sum below turns the counts into start
        // positions.
        ++index.first[static_cast<unsigned char>(t[0]) + 1];
        index.length[i] = static_cast<uint8_t>(TextLength(t));
    }
    for (size_t c = 1; c <= 256; ++c) index.first[c] = static_cast<uint8_t>(index.first[c] + index.first[c - 1]);
    return index;
}
// Demands a strictly rising order by unsigned bytes, which also rules out a name listed twice.
// Without it the names of one letter would not be next to each other and the ranges would point at
// wrong rows.
constexpr bool RegisterNamesSorted() {
    for (size_t i = 1; i < std::size(text::kRegisterNames); ++i) {
        const char* a = text::kRegisterNames[i - 1].text;
        const char* b = text::kRegisterNames[i].text;
        size_t k = 0;
        while (a[k] != '\0' && a[k] == b[k]) ++k;
        if (static_cast<unsigned char>(a[k]) >= static_cast<unsigned char>(b[k])) return false;
    }
    return true;
}
static_assert(RegisterNamesSorted());
inline constexpr RegisterNameIndex kRegisterNameIndex = BuildRegisterNameIndex();
} // namespace

// Finds a name by exact comparison, so the caller has to lower it first. The type is written only
// on success.
bool LookupILRegisterType(const char* name, size_t length, uint32_t* type) {
    if (length == 0) return false;
    const unsigned char c = static_cast<unsigned char>(name[0]);
    for (uint32_t i = kRegisterNameIndex.first[c]; i < kRegisterNameIndex.first[c + 1]; ++i) {
        // Most names in the group differ in length, which is cheaper to test than the text.
        if (kRegisterNameIndex.length[i] != length) continue;
        const char* entry = text::kRegisterNames[i].text;
        // The first character is known to match, since the group was chosen by it.
        size_t k = 1;
        while (k < length && entry[k] == name[k]) ++k;
        if (k == length) {
            *type = text::kRegisterNames[i].type;
            return true;
        }
    }
    return false;
}

bool ParseILRegisterName(const char* text, size_t length, uint32_t* type, size_t* letters) {
    char name[20];
    size_t n = 0;
    // Stops at the first character that is not a letter, so a register with its number can be
    // passed as it stands. More than 19 letters are cut to leave room for the terminator.
    while (n < length && n < 19 && IsLetter(text[n])) {
        name[n] = Lower(text[n]);
        ++n;
    }
    name[n] = '\0';
    *letters = n;
    // The number of letters has been stored by now, so it is valid even when the name is unknown.
    if (!LookupILRegisterType(name, n, type)) return false;
    *type = DeclaredIOType(*type);
    return true;
}

// Packs a mask into two bits per component: 1 for written, 2 for the constant 0, 3 for the
// constant 1, and 0 for a component left out. The result is stored only if the whole mask is
// valid.
bool ParseILWriteMask(uint32_t* mask, const char* text, size_t length) {
    if (length > 4) {
        ReportILTextError("Error: invalid mask(%.*s) length(%d)\n", static_cast<int>(length), text,
                          static_cast<int>(length));
        return false;
    }
    uint32_t m = 0;
    // The highest component seen so far; -1 makes the first position free for x or a placeholder.
    int largest = -1;
    for (size_t i = 0; i < length; ++i) {
        const char c = Lower(text[i]);
        int component;
        switch (c) {
            case 'x':
            case 'r': component = 0; break;
            case 'y':
            case 'g': component = 1; break;
            case 'z':
            case 'b': component = 2; break;
            case 'w':
            case 'a': component = 3; break;
            // The characters 0, 1 and _ name no component, so they take the place after the last
            // one.
            default: component = largest + 1; break;
        }
        const uint32_t mode = c == '0' ? 2 : c == '1' ? 3 : c == '_' ? 0 : 1;
        // Components must come in rising order: "yx" fails at x, since 0 is not above 1, and "w_"
        // fails because the placeholder would be component 4.
        if (component <= largest || component > 3) {
            ReportILTextError("Error: invalid mask index(%d) largest(%d)\n", component, largest);
            return false;
        }
        // For "x0_1" the parts are 1, 2 << 2, 0 and 3 << 6, together 0xC9.
        m |= mode << (2 * component);
        largest = component;
    }
    *mask = m;
    return true;
}

// Characters that select nothing also give 0, the same as x, so callers must pass text that has
// already been scanned as a mask.
uint32_t ParseILSwizzleChar(char c) { return kChars.selector[static_cast<unsigned char>(c)]; }

uint32_t ParseILSwizzle(const char* text, size_t length) {
    if (length == 0) return kILIdentitySwizzle;
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        // The last selector is repeated for missing channels, so "xy" reads as xyyy and gives
        // 0x1110. Characters after the fourth are ignored.
        const char c = text[i < length ? i : length - 1];
        v |= ParseILSwizzleChar(c) << (4 * i);
    }
    return v;
}

// Leaves the context alone, so it does not end or begin a translation by itself.
void ResetILTextTranslatorState() {
    g.scan = ScannerState{};
    g.parse = ParserState{};
}

// Answers for the latest translation even after it has returned, because the scan state is cleared
// only when the next one starts.
bool ILTextDeclaredIO() { return g.scan.declaredIO; }

// Returns 1 if the whole text was translated without an error and 0 otherwise. All memory,
// including the context itself, comes from the caller's callbacks.
int TranslateILText(const ILTextSource* source, const ILTextCallbacks* callbacks) {
    if (callbacks == nullptr || callbacks->allocate == nullptr) return 0;
    // a callback that translates again would pull the state from under this run
    if (g.context != nullptr) return 0;
    void* memory = callbacks->allocate(callbacks->user, sizeof(ILTextTranslator));
    if (memory == nullptr) return 0;
    // The context is constructed in memory from the callback, so each way out has to call the
    // destructor itself before giving the memory back.
    auto* ctx = new (memory) ILTextTranslator(callbacks);
    if (!ctx->Init()) {
        ctx->~ILTextTranslator();
        if (callbacks->release != nullptr) callbacks->release(callbacks->user, memory);
        return 0;
    }
    // Set before parsing because error messages find their print callback through it.
    g.context = ctx;
    ctx->status = 1;

    ResetILTextTranslatorState();
    // A missing source counts as an empty text: the parser meets the end at once and the result is
    // an empty stream and success.
    if (source != nullptr && source->text != nullptr) {
        g.scan.text = source->text;
        // The text ends at the first zero byte or at the given length, whichever comes first, so a
        // terminated string may be passed with the size of its buffer.
        const void* nul = std::memchr(source->text, '\0', source->length);
        g.scan.length =
            nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - source->text) : source->length;
    }
    Scanner scanner(g.scan);
    Parser parser(scanner, *ctx, g.parse);
    int result = parser.Run();
    // A stream that could not grow makes the result a failure even if the parser counted no error.
    if (ctx->failed() && result == 0) result = 1;

    // Called for a failed translation too, with whatever was emitted up to then, so the caller
    // must go by the return value. The data belongs to the context and has to be used or copied
    // before the callback returns.
    if (callbacks->write != nullptr) callbacks->write(callbacks->user, ctx->data(), ctx->length());
    // The buffer goes first, as Release still needs the callbacks stored in the context.
    ctx->Release();
    ctx->~ILTextTranslator();
    // From here on a new translation can start. The pointer is cleared before the memory behind it
    // is given back.
    g.context = nullptr;
    // The caller's text may be gone after the return, so no pointer to it is kept; the other scan
    // state stays for ILTextDeclaredIO.
    g.scan.text = "";
    g.scan.length = 0;
    if (callbacks->release != nullptr) callbacks->release(callbacks->user, memory);
    return result == 0 ? 1 : 0;
}

} // namespace tevcl::il
