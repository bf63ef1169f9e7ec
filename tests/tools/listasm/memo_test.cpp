// The scanner's token memo against the rules alone: random texts made of the tables'
// words, registers, numbers, swizzles, punctuation and blanks must scan to the same
// tokens, values, lines and used-constant marks either way.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tools/listasm/AsmBuilder.h"
#include "tools/listasm/AsmKeywordTable.h"
#include "tools/listasm/AsmScanner.h"
#include "tools/listasm/AsmState.h"
#include "tools/listasm/AsmWordTables.h"

namespace {

using namespace tevcl::listasm;

struct Scanned {
    std::vector<AsmLexValue> tokens;
    std::vector<uint32_t> used;

    bool operator==(const Scanned& o) const {
        if (used != o.used || tokens.size() != o.tokens.size()) return false;
        for (size_t i = 0; i < tokens.size(); ++i) {
            const AsmLexValue& a = tokens[i];
            const AsmLexValue& b = o.tokens[i];
            if (a.token != b.token || a.value != b.value || a.wide != b.wide || a.overflow != b.overflow ||
                a.line != b.line) {
                return false;
            }
        }
        return true;
    }
};

// Scans `text`; before token k the swizzle mode becomes bit k % 8 of `modes`, as the
// parser switches it while it reads.
Scanned Scan(const std::string& text, bool memoize, uint32_t type, uint32_t modes) {
    ResetListAsmState();
    AsmBuilder b;
    b.shaderType = type;
    GetListAsmState().builder = &b;
    AsmScannerBegin(text.c_str(), text.size(), memoize);
    Scanned out;
    for (uint32_t k = 0; k < 100000; ++k) {
        b.swizzleMode = (modes >> (k % 8)) & 1u;
        AsmLexValue v;
        if (TAM0AsmLexInto(v) == AsmToken::End) break;
        out.tokens.push_back(v);
    }
    AsmScannerEnd();
    GetListAsmState().builder = nullptr;
    out.used.assign(b.floatConstUsed, b.floatConstUsed + 8);
    out.used.insert(out.used.end(), b.intConstUsed, b.intConstUsed + 8);
    return out;
}

std::vector<std::string> Vocabulary() {
    std::vector<std::string> v;
    for (const AsmWord& w : kAsmFixedWords) v.push_back(w.text);
    for (const AsmWord& w : kAsmCfWords) v.push_back(w.text);
    for (const AsmWord& w : kAsmParenWords) v.push_back(w.text);
    for (const AsmName& n : kAsmAluOpcodes) v.push_back(n.name);
    for (const AsmName& n : kAsmTexOpcodes) v.push_back(n.name);
    for (const AsmKeyword& k : kAsmKeywords) v.push_back(k.text);
    for (const char* t : {"R",
                          "PV",
                          "PS",
                          "C",
                          "KC0",
                          "KC1",
                          "I",
                          "V",
                          "T",
                          "S",
                          "FC",
                          "SR",
                          "SEMID",
                          "pix",
                          "pos",
                          "param",
                          "x:",
                          "y:",
                          "z:",
                          "w:",
                          "t:",
                          ".x",
                          ".y",
                          ".xyzw",
                          ".xy_0",
                          ".",
                          "0x",
                          "0X",
                          "1.0f",
                          "0.5",
                          "1e-5",
                          "2.5e+3",
                          "(12)",
                          "(0.5)",
                          "(-1.0)",
                          "(.5)",
                          "format(",
                          "MEM",
                          "MEM_SCRATCH_WRITE",
                          "00",
                          "12",
                          "4294967296",
                          "_",
                          "ADDR(",
                          "CNT(",
                          "u32scoptions",
                          "sc dep components",
                          ";",
                          "end_code"}) {
        v.push_back(t);
    }
    return v;
}

std::string Flip(std::string s, std::mt19937& rng) {
    for (char& c : s) {
        if (rng() % 4 == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (rng() % 4 == 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

TEST(ListAsmMemoTest, RandomTextsScanAsTheRulesScanThem) {
    const std::vector<std::string> words = Vocabulary();
    const char* glue[] = {"",  "",  " ", "  ", "\t", "\n", ",", ".", "[", "]", "(", ")", ":",   "-",
                          "+", "0", "1", "7",  "12", "x",  "w", "_", "=", "|", "{", "}", "\r\n"};
    std::mt19937 rng(20261228u);
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        // A few words and joints per text, used many times, so that one run comes back
        // with other text after it.
        std::vector<std::string> pick;
        for (int i = 0; i < 6; ++i) pick.push_back(Flip(words[rng() % words.size()], rng));
        for (int i = 0; i < 3; ++i) pick.push_back(std::to_string(rng() % 300));
        std::vector<std::string> joints;
        for (int i = 0; i < 4; ++i) joints.push_back(glue[rng() % std::size(glue)]);
        std::string text;
        const int pieces = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < pieces; ++i) {
            text += pick[rng() % pick.size()];
            text += joints[rng() % joints.size()];
        }
        const uint32_t type = rng() % 4;
        const uint32_t modes = rng() % 256;
        const Scanned rules = Scan(text, false, type, modes);
        const Scanned memo = Scan(text, true, type, modes);
        ASSERT_TRUE(rules == memo) << "text: [" << text << "] type " << type << " modes " << modes;
        compared += static_cast<int>(rules.tokens.size());
    }
    EXPECT_GT(compared, 10000);
}

// Each memoized start byte is exact only if no rule reads past the run's end; the edges:
// a run at the very end of the text, one that fills the key, one that does not fit it,
// table rows that hold an end byte, a number before a CF word.
TEST(ListAsmMemoTest, RunsAtTheEdgesOfTheKeyAndTheText) {
    for (const std::string text :
         {"R1", "R1.", ".x", ".xyzw", "PV", "PV,", "PV1", "12", "12]", "0x3F800000", "0x3F800000,", "MULADD_IEEE_PRE",
          "MULADD_IEEE_PREV,", "abcdefghijklmnop", "abcdefghijklmno ", "R1 R1 R1.x R1.x", "KC0[2].w KC0[2].w",
          "1.0f) 1.0f)",
          // rows that hold a run's end: their start byte is not memoized
          "defaultval={0,0,0,0} defaultval={0,0,0,1} DEFAULTVAL={1,1,1,0}", "12 ALU 12 R1 12, 12]"}) {
        for (uint32_t modes : {0u, 255u, 0x55u}) {
            EXPECT_TRUE(Scan(text, false, kAsmPixel, modes) == Scan(text, true, kAsmPixel, modes)) << text;
        }
    }
}

} // namespace
