// The first-character indexes of the word tables against plain scans of the
// tables, and every table row through the scanner.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/listasm/AsmBuilder.h"
#include "tools/listasm/AsmKeywords.h"
#include "tools/listasm/AsmScanner.h"
#include "tools/listasm/AsmState.h"
#include "tools/listasm/AsmWordIndex.h"

namespace {

using namespace tevcl::listasm;

// Pairs a token with the parser's value as it stood when the scanner returned that token.
struct Lexed {
    AsmToken token;
    uint32_t value;
};

// Runs the scanner alone over one text, with no parser behind it. The scanner works on global
// state, so each call resets it and installs a fresh builder whose shader type the caller can
// choose. The result stops before End, so an empty list means that the text held no token at all.
std::vector<Lexed> Lex(const std::string& text, uint32_t type = kAsmPixel) {
    ResetListAsmState();
    AsmBuilder b;
    b.shaderType = type;
    GetListAsmState().builder = &b;
    AsmScannerBegin(text.c_str(), text.size());
    std::vector<Lexed> out;
    // The limit turns a scanner that stops advancing into a failed size check instead of a hang. A
    // text of more than 1000 tokens would be cut here.
    for (int guard = 0; guard < 1000; ++guard) {
        const AsmToken t = TAM0AsmLex();
        if (t == AsmToken::End) break;
        // The value sits in the one parser state that all tokens share, so it is copied out before
        // the next call to the scanner.
        out.push_back({t, GetListAsmState().parser.lval.value});
    }
    AsmScannerEnd();
    // The builder is a local of this function. Leaving its address in the global state would give
    // later code a dangling pointer.
    GetListAsmState().builder = nullptr;
    return out;
}

// Changes ASCII letters only and ignores the locale, so digits, underscores and parentheses in a
// table row stay as they are.
std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Every byte's group holds exactly the rows starting with that byte, in table order.
template <size_t N, typename Row, typename TextOf>
void ExpectIndexMatchesScan(const AsmFirstCharIndex<N>& index, const Row (&rows)[N], TextOf textOf, const char* table) {
    // Group c runs from begin[c] to begin[c + 1], so 257 bounds serve 256 bytes. Starting at 0 and
    // ending at N leaves no row outside the groups.
    EXPECT_EQ(index.begin[0], 0u) << table;
    EXPECT_EQ(index.begin[256], N) << table;
    for (size_t i = 0; i < N; ++i) {
        const char* text = textOf(rows[i]);
        EXPECT_GT(std::strlen(text), 0u) << table << " row " << i;
        EXPECT_EQ(index.length[i], std::strlen(text)) << table << " row " << i;
    }
    for (int c = 0; c < 256; ++c) {
        std::vector<size_t> expected;
        for (size_t i = 0; i < N; ++i) {
            // Where plain char is signed, a byte above 127 would be negative and never equal c
            // without the cast.
            if (static_cast<unsigned char>(textOf(rows[i])[0]) == c) expected.push_back(i);
        }
        // This has to stop the test, because a group whose start lies past its end is no valid
        // range for the vector built next.
        ASSERT_LE(index.begin[c], index.begin[c + 1]) << table << " byte " << c;
        const std::vector<size_t> got(index.First(static_cast<unsigned char>(c)),
                                      index.Last(static_cast<unsigned char>(c)));
        EXPECT_EQ(got, expected) << table << " byte " << c;
    }
}

// Every two-character bucket holds exactly the rows starting with those characters, in
// table order, and no row is left out.
template <size_t N, typename Row, typename TextOf>
void ExpectIndexMatchesScan(const AsmTwoCharIndex<N>& index, const Row (&rows)[N], TextOf textOf, const char* table) {
    EXPECT_TRUE(index.valid) << table;
    EXPECT_EQ(index.begin[kAsmTwoCharBuckets], N) << table;
    // A row shorter than two characters, or one whose bucket number falls outside the loop, would
    // be absent from both lists and pass unseen. The running total exposes it, since it would then
    // end below N.
    size_t seen = 0;
    for (int b = 0; b < kAsmTwoCharBuckets; ++b) {
        std::vector<size_t> expected;
        for (size_t i = 0; i < N; ++i) {
            const char* text = textOf(rows[i]);
            if (std::strlen(text) >= 2 && AsmTwoCharBucket(text[0], text[1]) == b) expected.push_back(i);
        }
        const std::vector<size_t> got(index.First(b), index.Last(b));
        EXPECT_EQ(got, expected) << table << " bucket " << b;
        seen += got.size();
    }
    EXPECT_EQ(seen, N) << table;
    for (size_t i = 0; i < N; ++i) EXPECT_EQ(index.length[i], std::strlen(textOf(rows[i]))) << table << " row " << i;
}

// The type of each index picks the helper, so a table can move from one kind of index to the other
// without a change here. N is deduced from the index and from the row array together, so an index
// built for another row count does not compile.
TEST(ListAsmIndexTest, GroupsAgreeWithAPlainScanOfEveryTable) {
    auto word = [](const AsmWord& w) { return w.text; };
    auto name = [](const AsmName& n) { return n.name; };
    ExpectIndexMatchesScan(
        kAsmKeywordIndex, kAsmKeywords, [](const AsmKeyword& k) { return k.text; }, "keywords");
    ExpectIndexMatchesScan(kAsmFixedWordIndex, kAsmFixedWords, word, "fixed words");
    ExpectIndexMatchesScan(kAsmCfWordIndex, kAsmCfWords, word, "CF words");
    ExpectIndexMatchesScan(kAsmParenWordIndex, kAsmParenWords, word, "paren words");
    ExpectIndexMatchesScan(kAsmAluOpcodeIndex, kAsmAluOpcodes, name, "ALU opcodes");
    ExpectIndexMatchesScan(kAsmTexOpcodeIndex, kAsmTexOpcodes, name, "TEX opcodes");
}

TEST(ListAsmIndexTest, GroupsKeepTableOrderWithinAByte) {
    // "_write" precedes "_write_ack" and "_read" in the table and in its group.
    const uint16_t* first = kAsmFixedWordIndex.First('_');
    // The lines below read rows through this pointer, so an empty group has to end the test first.
    ASSERT_NE(first, kAsmFixedWordIndex.Last('_'));
    EXPECT_STREQ(kAsmFixedWords[first[0]].text, "_write");
    EXPECT_STREQ(kAsmFixedWords[first[1]].text, "_write_ack");
    EXPECT_STREQ(kAsmFixedWords[first[2]].text, "_read");
    // Upper-case bytes have no group in the lower-case tables.
    EXPECT_EQ(kAsmFixedWordIndex.First('V'), kAsmFixedWordIndex.Last('V'));
    // The lower-case group has rows, which shows that the empty group for 'V' comes from its case
    // and not from a letter that starts no word.
    EXPECT_NE(kAsmFixedWordIndex.First('v'), kAsmFixedWordIndex.Last('v'));
}

// The keyword lookup against a scan of the whole table: every prefix of every
// row, in its own case and upper case, and lengths past the row.
TEST(ListAsmIndexTest, KeywordLookupAgreesWithAPlainScan) {
    // A row matches only when its whole length and its exact case agree. For duplicate rows the
    // lowest row number wins, which is also what the lookup has to return.
    auto scan = [](const char* text, size_t length) {
        for (int i = 0; i < kAsmKeywordCount; ++i) {
            if (std::strlen(kAsmKeywords[i].text) == length && std::memcmp(kAsmKeywords[i].text, text, length) == 0) {
                return i;
            }
        }
        return -1;
    };
    int hits = 0;
    for (const AsmKeyword& k : kAsmKeywords) {
        // The last form keeps the row's text and adds four characters, so the lengths run from 0
        // to four past the row. Upper-case forms are expected to miss unless a row is itself
        // spelled that way.
        for (const std::string& form : {std::string(k.text), Upper(k.text), std::string(k.text) + ":X_1"}) {
            for (size_t n = 0; n <= form.size(); ++n) {
                const int want = n == 0 ? -1 : scan(form.data(), n);
                EXPECT_EQ(LookupAsmKeyword(form.data(), n), want) << form << " length " << n;
                if (want >= 0) ++hits;
            }
        }
    }
    // Every row matches itself at full length, so there are at least as many hits as rows. Without
    // this check, a scan and a lookup that both returned -1 throughout would count as agreement.
    EXPECT_GE(hits, kAsmKeywordCount);
    // A null text is a miss even when the length given with it is not zero.
    EXPECT_EQ(LookupAsmKeyword(nullptr, 3), -1);
}

// The same text may stand in several rows with different tokens. The scanner can report only one
// of them, so the expectation comes from the first row with that text, in table order.
TEST(ListAsmScannerTableTest, EveryFixedWordScansToItsFirstRow) {
    for (const AsmWord& w : kAsmFixedWords) {
        const AsmWord* first = &w;
        for (const AsmWord& o : kAsmFixedWords) {
            if (std::strcmp(o.text, w.text) == 0) {
                first = &o;
                break;
            }
        }
        for (const std::string& form : {std::string(w.text), Upper(w.text)}) {
            const std::vector<Lexed> t = Lex(form);
            // A row with the End token stands for a word that produces nothing, so the scan has to
            // come back empty and there is no value to compare.
            if (first->token == AsmToken::End) {
                EXPECT_TRUE(t.empty()) << form;
                continue;
            }
            ASSERT_EQ(t.size(), 1u) << form;
            EXPECT_EQ(t[0].token, first->token) << form << " gave " << AsmTokenName(t[0].token);
            EXPECT_EQ(t[0].value, static_cast<uint32_t>(first->value)) << form;
        }
    }
}

// Checks opcodes in both cases and with a tail glued on, because the scanner takes an opcode as a
// prefix and needs no word boundary after it.
TEST(ListAsmScannerTableTest, EveryOpcodeScansAloneAndBeforeOtherText) {
    struct Table {
        const AsmName* rows;
        size_t count;
        AsmToken token;
    };
    const Table tables[] = {{kAsmAluOpcodes, std::size(kAsmAluOpcodes), AsmToken::ALU_OPCODE},
                            {kAsmTexOpcodes, std::size(kAsmTexOpcodes), AsmToken::TEX_OPCODE}};
    for (const Table& table : tables) {
        for (size_t i = 0; i < table.count; ++i) {
            const AsmName& n = table.rows[i];
            for (const std::string& form : {Upper(n.name), std::string(n.name), Upper(n.name) + "_QQ"}) {
                const std::vector<Lexed> t = Lex(form);
                // The form with the tail leaves further tokens behind, so only the first token is
                // checked and the count is left open.
                ASSERT_FALSE(t.empty()) << form;
                EXPECT_EQ(t[0].token, table.token) << form << " gave " << AsmTokenName(t[0].token);
                EXPECT_EQ(t[0].value, static_cast<uint32_t>(n.value)) << form;
            }
        }
    }
}

TEST(ListAsmScannerTableTest, OpcodeIsTheLongestNamedPrefix) {
    struct Case {
        const char* text;
        AsmToken token;
        uint32_t value;
        // Counts the tokens of the whole text, so characters left over after the opcode are
        // counted too.
        size_t tokens;
    };
    // MULADD_EX yields the same value as MULADD_E, 0x80000014, and the X left behind makes the
    // second token. A scanner that stopped at the first matching row could return a shorter opcode
    // and fail on the value or on the count.
    const Case cases[] = {
        // clang-format off
      {"MULADD_E", AsmToken::ALU_OPCODE, 0x80000014u, 1},  // not MUL, MULADD
      {"MULADD_EX", AsmToken::ALU_OPCODE, 0x80000014u, 2},
      {"MULADD_64X", AsmToken::ALU_OPCODE, 0x80000008u, 2},
      {"SAMPLE_C_G_LZQ", AsmToken::TEX_OPCODE, 31, 2},
      {"SAMPLE_C_G_Q", AsmToken::TEX_OPCODE, 28, 3},  // "_" and "Q" are single characters
      {"PREDGE_PUSH_INT", AsmToken::ALU_OPCODE, 76, 1},
      {"SETGT_UINTX", AsmToken::ALU_OPCODE, 62, 2},
        // clang-format on
    };
    for (const Case& c : cases) {
        const std::vector<Lexed> t = Lex(c.text);
        ASSERT_EQ(t.size(), c.tokens) << c.text;
        EXPECT_EQ(t[0].token, c.token) << c.text << " gave " << AsmTokenName(t[0].token);
        EXPECT_EQ(t[0].value, c.value) << c.text;
    }
}

TEST(ListAsmScannerTableTest, EveryKeywordScansToItsRow) {
    for (const AsmKeyword& k : kAsmKeywords) {
        const std::vector<Lexed> t = Lex(k.text, kAsmPixel);
        ASSERT_EQ(t.size(), 1u) << k.text;
        // With a pixel shader type in the builder, the table's L_HDR comes out of the scanner as
        // L_PHDR. The other keywords keep the token of their row.
        const AsmToken want = k.token == AsmToken::L_HDR ? AsmToken::L_PHDR : k.token;
        EXPECT_EQ(t[0].token, want) << k.text << " gave " << AsmTokenName(t[0].token);
        EXPECT_EQ(t[0].value, static_cast<uint32_t>(k.value)) << k.text;
    }
}

TEST(ListAsmScannerTableTest, EveryCfWordScansAfterAnIndex) {
    for (const AsmWord& w : kAsmCfWords) {
        // The expected count is one, so the leading number and the blank are consumed with the CF
        // word and give no token of their own.
        const std::vector<Lexed> t = Lex("07 " + Upper(w.text));
        ASSERT_EQ(t.size(), 1u) << w.text;
        EXPECT_EQ(t[0].token, w.token) << w.text << " gave " << AsmTokenName(t[0].token);
        EXPECT_EQ(t[0].value, static_cast<uint32_t>(w.value)) << w.text;
    }
    // Each memory-write word followed by each memory-write kind splits in two.
    for (const AsmWord& w : kAsmCfWords) {
        if (w.token != AsmToken::CF_MEM) continue;
        for (const AsmWord& k : kAsmFixedWords) {
            if (k.token != AsmToken::CF_CMD && k.token != AsmToken::CF_CMD_IND) continue;
            // Nothing separates the two words, so the scanner has to find the joint itself. The
            // tab and the single digit also vary the index form used above.
            const std::string text = "3\t" + Upper(w.text) + Upper(k.text);
            const std::vector<Lexed> t = Lex(text);
            ASSERT_EQ(t.size(), 2u) << text;
            EXPECT_EQ(t[0].token, AsmToken::CF_MEM) << text;
            EXPECT_EQ(t[0].value, static_cast<uint32_t>(w.value)) << text;
            EXPECT_EQ(t[1].token, k.token) << text;
            EXPECT_EQ(t[1].value, static_cast<uint32_t>(k.value)) << text;
        }
    }
}

TEST(ListAsmScannerTableTest, EveryParenWordTakesItsNumber) {
    for (const AsmWord& w : kAsmParenWords) {
        const bool letters = w.token == AsmToken::COORD_TYPE;
        // The row's text supplies everything before the argument, so only the argument and the
        // closing parenthesis are added. All of it has to come back as one token.
        const std::string text = Upper(w.text) + (letters ? "YW)" : "42)");
        const std::vector<Lexed> t = Lex(text);
        ASSERT_EQ(t.size(), 1u) << text;
        EXPECT_EQ(t[0].token, w.token) << text << " gave " << AsmTokenName(t[0].token);
        // Coordinate letters become one bit each: Y gives 2 and W gives 8, so "YW" is 10. The
        // other words return the decimal number as it is written.
        EXPECT_EQ(t[0].value, letters ? 10u : 42u) << text;
    }
}

} // namespace
