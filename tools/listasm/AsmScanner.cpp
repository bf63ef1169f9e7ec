#include "tools/listasm/AsmScanner.h"

#include <charconv>
#include <cstring>
#include <string>

#include "tools/listasm/AsmBuilder.h"
#include "tools/listasm/AsmKeywords.h"

namespace tevcl::listasm {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsWordChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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
  size_t n;  // characters left
  char at(size_t i) const { return i < n ? p[i] : '\0'; }
};

void Offer(Match& best, const Match& m) {
  if (m.length == 0) return;
  if (m.length > best.length || (m.length == best.length && m.priority < best.priority)) best = m;
}

// Case-insensitive prefix test of a lower-case word.
bool HasPrefix(const Cursor& c, const char* word) {
  size_t i = 0;
  for (; word[i] != '\0'; ++i) {
    if (i >= c.n || Lower(c.p[i]) != word[i]) return false;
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
    if (!saturated && v > (UINT64_MAX - d) / 10) saturated = true;
    v = saturated ? UINT64_MAX : v * 10 + d;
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
  std::string word = LowerCaseCopy(c.p + wordStart, i - wordStart, nullptr);
  for (const AsmWord& w : kAsmCfWords) {
    if (word == w.text) {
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
  for (const AsmWord& w : kAsmCfWords) {
    if (w.token != AsmToken::CF_MEM) continue;
    const size_t len = std::strlen(w.text);
    if (word.size() <= len || word.compare(0, len, w.text) != 0) continue;
    const std::string rest = word.substr(len);
    for (const AsmWord& k : kAsmFixedWords) {
      if ((k.token == AsmToken::CF_CMD || k.token == AsmToken::CF_CMD_IND) && rest == k.text) {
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
  for (const AsmWord& w : kAsmParenWords) {
    if (!HasPrefix(c, w.text)) continue;
    size_t i = std::strlen(w.text);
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
  for (const AsmWord& w : kAsmFixedWords) {
    if (!HasPrefix(c, w.text)) continue;
    Match m;
    m.length = std::strlen(w.text);
    m.priority = kFixedRule;
    m.token = w.token;
    m.value = static_cast<uint32_t>(w.value);
    Offer(best, m);
  }
  // Opcode names: the longest prefix of the word that names an opcode.
  constexpr size_t kMaxOpcodeLength = 16;
  char word[kMaxOpcodeLength + 1];
  size_t run = 0;
  while (run < kMaxOpcodeLength && IsWordChar(c.at(run))) {
    word[run] = Lower(c.at(run));
    ++run;
  }
  if (run == 0 || !IsLetter(c.at(0))) return;
  for (size_t len = run; len > 0; --len) {
    word[len] = '\0';
    int32_t v;
    Match m;
    m.length = len;
    m.priority = kFixedRule;
    if (BinarySearchName(kAsmAluOpcodes, word, &v)) {
      m.token = AsmToken::ALU_OPCODE;
    } else if (BinarySearchName(kAsmTexOpcodes, word, &v)) {
      m.token = AsmToken::TEX_OPCODE;
    } else {
      continue;
    }
    m.value = static_cast<uint32_t>(v);
    Offer(best, m);
    return;
  }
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

void RegisterRule(const Cursor& c, Match& best) {
  struct Prefix {
    const char* text;
    AsmToken token;
  };
  static constexpr Prefix kPrefixes[] = {
      {"semid", AsmToken::SEM_ID}, {"fc", AsmToken::FETCH_CONST}, {"pv", AsmToken::PV_REG},
      {"ps", AsmToken::PS_REG},    {"sr", AsmToken::SR_REG},      {"r", AsmToken::GPR_REG},
      {"c", AsmToken::CFILE_REG},  {"i", AsmToken::INT_REG},      {"v", AsmToken::V_REG},
      {"t", AsmToken::L_RESOURCE_ID}, {"s", AsmToken::L_SAMPLER_ID},
  };
  for (const Prefix& p : kPrefixes) {
    if (!HasPrefix(c, p.text)) continue;
    const size_t len = std::strlen(p.text);
    uint64_t v;
    const size_t digits = ReadDecimal(c, len, &v);
    if (digits == 0) continue;
    Match m = Number(p.token, len + digits, v, kRegisterRule);
    if (p.token == AsmToken::CFILE_REG) m.value = 256u + m.value;
    Offer(best, m);
  }
}

void ExportRule(const Cursor& c, Match& best) {
  size_t letters = 0;
  while (letters < 6 && IsLetter(c.at(letters))) ++letters;
  if (letters == 0 || letters > 5) return;
  uint64_t v;
  const size_t digits = ReadDecimal(c, letters, &v);
  if (digits == 0) return;
  const std::string word = LowerCaseCopy(c.p, letters, nullptr);
  uint32_t kind;
  if (word == "pix") {
    kind = 0;
  } else if (word == "pos") {
    kind = 1;
  } else if (word == "param") {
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
  size_t run = 0;
  while (run < kMaxWordLength && (IsWordChar(c.at(run)) || c.at(run) == ':')) ++run;
  for (size_t len = run; len > 0; --len) {
    const int k = LookupAsmKeyword(c.p, len);
    if (k < 0) continue;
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
    return;
  }
}

void MarkUsed(uint32_t* set, uint64_t n) {
  if (n < 256) set[n / 32] |= 1u << (n % 32);
}

// White space, comments and the ignored words; counts the lines they hold.
void SkipIgnored(AsmScannerState& s) {
  while (s.pos < s.length) {
    const char ch = s.text[s.pos];
    if (ch == '\n') {
      ++s.line;
      ++s.pos;
    } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v') {
      ++s.pos;
    } else {
      const Cursor c{s.text + s.pos, s.length - s.pos};
      if (ch == ';' || HasPrefix(c, "u32scoptions") || HasPrefix(c, "sc dep components")) {
        while (s.pos < s.length && s.text[s.pos] != '\n') ++s.pos;
      } else {
        return;
      }
    }
  }
}

}  // namespace

void AsmScannerBegin(const char* text, size_t length) {
  AsmScannerState& s = GetListAsmState().scanner;
  s = AsmScannerState{};
  s.text = text;
  s.length = text == nullptr ? 0 : length;
}

void AsmScannerEnd() { GetListAsmState().scanner = AsmScannerState{}; }

AsmToken TAM0AsmLex() {
  ListAsmState& state = GetListAsmState();
  AsmScannerState& s = state.scanner;
  AsmLexValue& out = state.parser.lval;
  out = AsmLexValue{};
  if (!s.ended) SkipIgnored(s);
  if (s.ended || s.pos >= s.length) {
    s.ended = true;
    out.token = AsmToken::End;
    out.line = s.line;
    return out.token;
  }
  AsmBuilder* b = state.builder;
  const Cursor c{s.text + s.pos, s.length - s.pos};
  Match best;
  CfRule(c, best);
  ParenRule(c, best);
  FixedRule(c, best);
  NumberRule(c, best);
  RegisterRule(c, best);
  ExportRule(c, best);
  SlotRule(c, best);
  SwizzleRule(c, b != nullptr && b->swizzleMode != 0, best);
  KeywordRule(c, b != nullptr ? b->shaderType : kAsmPixel, best);
  if (best.length < 1) {
    static constexpr char kPunct[] = "=,()[]:-+|";
    Match m;
    m.length = 1;
    m.value = static_cast<unsigned char>(c.p[0]);
    if (std::strchr(kPunct, c.p[0]) != nullptr) {
      m.priority = kPunctRule;
      m.token = AsmToken::Punct;
    } else {
      m.priority = kCharRule;
      m.token = AsmToken::L_CHAR;
    }
    Offer(best, m);
  }
  for (size_t i = 0; i < best.length; ++i) {
    if (c.p[i] == '\n') ++s.line;
  }
  s.pos += best.length;
  if (best.token == AsmToken::End) s.ended = true;
  if (b != nullptr) {
    if (best.token == AsmToken::CFILE_REG) MarkUsed(b->floatConstUsed, best.wide);
    if (best.token == AsmToken::INT_REG) MarkUsed(b->intConstUsed, best.wide);
  }
  out.token = best.token;
  out.value = best.value;
  out.wide = best.wide;
  out.overflow = best.overflow;
  out.line = s.line;
  return out.token;
}

}  // namespace tevcl::listasm
