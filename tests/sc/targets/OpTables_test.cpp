/*
 * Checks three opcode tables row by row against the lists in optable_doc, then pins single values,
 * the lookup bound and the two routines that rewrite rows in place. Tables() pairs a table with
 * its lists, and the row tests loop over those pairs with the row number as key on both sides. The
 * tables are global state that SetShiftRowFlags and SetNEV0PixelHardwareOpcodes change, so the
 * fixture resets them before and after each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "sc/core/IROpcodes.h"
#include "sc/targets/OpTableDoc.h"
#include "sc/targets/OpTables.h"

namespace sc {
namespace {

struct TableCase {
    const char* name;
    const OpTableRow* (*table)();
    uint32_t rows;
    const std::vector<optable_doc::FlagGroup>* groups;
    const std::vector<optable_doc::RowValue>* issue;
    const std::vector<optable_doc::RowValue>* hw;
    const std::vector<optable_doc::RowValue>* twins;
    std::map<uint32_t, std::string> nameExceptions; // rows whose name differs from the opcode's
    // Union of the flag bits the table may set; a row with a bit outside it fails. Bit 0x10, for
    // example, is in the mask of C but not in those of A and B.
    uint32_t allowedFlagBits;
};

std::vector<TableCase> Tables() {
    std::map<uint32_t, std::string> c;
    // Rows 275 through 285, eleven in all, have names of table C's own and must not be compared
    // with the opcode's name.
    for (uint32_t r = 275; r <= 285; ++r) c[r] = "";
    const std::map<uint32_t, std::string> a = {
        {0, "OP_UNKNOWN"}, {46, "PRED_SETGTE_PUSH_V"}, {51, "SUB"}, {52, "MUL"}, {88, "PRED_SET_RST"}};
    const std::map<uint32_t, std::string> b = {
        {0, "OP_UNKNOWN"}, {159, "LOAD_V"}, {51, "SUB"}, {52, "MUL"}, {88, "PRED_SET_RST"}};
    using namespace optable_doc;
    return {
        {"A", OpTableA, kSplitOpTableRows, &kFlagGroupsA, &kIssueClassesA, &kHwOpcodesA, &kTwinsA, a, 0x7cf},
        {"B", OpTableB, kSplitOpTableRows, &kFlagGroupsB, &kIssueClassesB, &kHwOpcodesB, &kTwinsB, b, 0x31cf},
        {"C", OpTableC, kUnifiedOpTableRows, &kFlagGroupsC, &kIssueClassesC, &kHwOpcodesC, &kTwinsC, c, 0xcbdf},
    };
}

class TargetsOpTables : public ::testing::Test {
protected:
    void SetUp() override { ResetOpTables(); }
    void TearDown() override { ResetOpTables(); }
};

TEST_F(TargetsOpTables, RowIndexIsTheOpcodeAndCountsMatch) {
    EXPECT_EQ(kSplitOpTableRows, 182u);
    EXPECT_EQ(kUnifiedOpTableRows, 333u);
    EXPECT_EQ(kUnifiedOpTableRows, kIROpCount);
    for (const TableCase& t : Tables()) {
        const OpTableRow* table = t.table();
        for (uint32_t r = 0; r < t.rows; ++r) EXPECT_EQ(table[r].opcode, r) << "table " << t.name;
    }
}

TEST_F(TargetsOpTables, EveryRowStandsInExactlyOneDocumentedFlagGroup) {
    for (const TableCase& t : Tables()) {
        const OpTableRow* table = t.table();
        // emplace refuses a key that is already there, so a row listed in two groups is reported
        // and keeps the flags of the first.
        std::map<uint32_t, uint32_t> expected;
        for (const auto& g : *t.groups)
            for (uint32_t r : g.rows)
                EXPECT_TRUE(expected.emplace(r, g.flags).second) << "table " << t.name << " row " << r << " twice";
        // The size alone would accept a list that leaves out one row and names one past the end;
        // together with the per-row check below it proves an exact cover.
        EXPECT_EQ(expected.size(), t.rows) << "table " << t.name;
        for (uint32_t r = 0; r < t.rows; ++r) {
            // Stops here because expected[r] on a missing row would insert flags of 0 and compare
            // against those.
            ASSERT_EQ(expected.count(r), 1u) << "table " << t.name << " row " << r;
            EXPECT_EQ(table[r].flags, expected[r]) << "table " << t.name << " row " << r;
            // Bits no table sets, and bits that belong to one kind of unit only.
            EXPECT_EQ(table[r].flags & ~t.allowedFlagBits, 0u) << "table " << t.name << " row " << r;
        }
    }
}

TEST_F(TargetsOpTables, IssueClassesHardwareCodesAndTwinsFollowTheDocumentedLists) {
    for (const TableCase& t : Tables()) {
        const OpTableRow* table = t.table();
        // The lists are sparse: a row that is not listed must hold issue class 0, hardware code -1
        // and twin 0.
        std::map<uint32_t, int32_t> issue, hw, twin;
        for (const auto& v : *t.issue) issue[v.row] = v.value;
        for (const auto& v : *t.hw) hw[v.row] = v.value;
        for (const auto& v : *t.twins) twin[v.row] = v.value;
        for (uint32_t r = 0; r < t.rows; ++r) {
            EXPECT_EQ(table[r].issueClass, static_cast<uint32_t>(issue.count(r) ? issue[r] : 0))
                << "table " << t.name << " row " << r;
            // count is asked first because operator[] would create a 0 for an unlisted row, and 0
            // is not the same as the -1 for no code.
            EXPECT_EQ(table[r].hwOpcode, hw.count(r) ? hw[r] : -1) << "table " << t.name << " row " << r;
            EXPECT_EQ(table[r].twin, static_cast<uint32_t>(twin.count(r) ? twin[r] : 0))
                << "table " << t.name << " row " << r;
        }
    }
}

TEST_F(TargetsOpTables, NamesAreTheOpcodeNamesExceptTheTablesOwnAndArePadded) {
    for (const TableCase& t : Tables()) {
        const OpTableRow* table = t.table();
        for (uint32_t r = 0; r < t.rows; ++r) {
            const char* name = table[r].name;
            // strnlen stops at the end of the field, so a name without a terminator gives len
            // equal to the field size, and the ASSERT ends the test before the name is read as a C
            // string.
            const size_t len = strnlen(name, sizeof table[r].name);
            ASSERT_LT(len, sizeof table[r].name) << "table " << t.name << " row " << r << " not terminated";
            for (size_t i = len; i < sizeof table[r].name; ++i)
                EXPECT_EQ(name[i], '\0') << "table " << t.name << " row " << r;
            auto ex = t.nameExceptions.find(r);
            // Exceptions come first, so they also cover row 0 of A and B. Row 0 of C has no
            // exception and is skipped by the branch below; its name is pinned after the loop.
            if (ex != t.nameExceptions.end()) {
                EXPECT_EQ(std::string(name), ex->second) << "table " << t.name << " row " << r;
            } else if (r != 0) {
                ASSERT_NE(IROpName(r), nullptr);
                EXPECT_STREQ(name, IROpName(r)) << "table " << t.name << " row " << r;
            }
        }
    }
    EXPECT_STREQ(OpTableC()[0].name, "NONE");
    EXPECT_STREQ(OpTableC()[46].name, "PRED_SETGE_PUSH_V");
    EXPECT_STREQ(OpTableC()[51].name, "scalar-SUB");
    EXPECT_STREQ(OpTableC()[179].name, "COLOR+FOG");
    EXPECT_STREQ(OpTableC()[182].name, "Call FetchSdr");
    EXPECT_STREQ(OpTableC()[269].name, "EMIT+CUT");
    EXPECT_STREQ(OpTableA()[159].name, "IR_LOAD_VERTEX");
}

TEST_F(TargetsOpTables, SpotValues) {
    const OpTableRow* c = OpTableC();
    EXPECT_EQ(c[Op(IROp::INTERP_XY)].hwOpcode, 26);
    EXPECT_EQ(c[Op(IROp::INTERP_ZW)].hwOpcode, 26);
    EXPECT_EQ(c[Op(IROp::DSX_V)].hwOpcode, 7);
    EXPECT_EQ(c[Op(IROp::DSX)].hwOpcode, 7);
    EXPECT_EQ(c[Op(IROp::DSY_V)].hwOpcode, 8);
    EXPECT_EQ(c[Op(IROp::DSY)].hwOpcode, 8);
    EXPECT_EQ(c[Op(IROp::MAD)].twin, 19u);
    EXPECT_EQ(c[Op(IROp::CNDGT)].twin, 37u);
    EXPECT_EQ(c[Op(IROp::ASHR_INT)].flags, kShiftFlagsFirstGeneration);
    EXPECT_EQ(c[Op(IROp::DOT4_V)].issueClass, kIssueReduction);
    EXPECT_EQ(c[Op(IROp::MULADD_64)].issueClass, kIssueDouble);
    EXPECT_EQ(c[Op(IROp::CNDE_V)].flags, 0x80au);
    const OpTableRow* a = OpTableA();
    EXPECT_EQ(a[Op(IROp::SCALAR_MUL)].twin, 18u);
    EXPECT_EQ(a[Op(IROp::LOG_CLAMP)].flags & kOpVertexModelOnly, kOpVertexModelOnly);
    EXPECT_EQ(a[Op(IROp::POW)].hwOpcode, 5);
    const OpTableRow* b = OpTableB();
    EXPECT_EQ(b[Op(IROp::DSY)].twin, Op(IROp::DSY_V));
    EXPECT_EQ(b[Op(IROp::MAX4_V)].flags, 0x218au);
    EXPECT_EQ(b[Op(IROp::IR_PRESUB_INVERT)].hwOpcode, 3);
    EXPECT_EQ(b[Op(IROp::IR_PRESUB_INVERT)].issueClass, kIssuePresubtract);
}

// The row count is an exclusive bound that depends on the table: 181 is the last row of A and B,
// and 182 is refused. A null table gives null even for an opcode within the count.
TEST_F(TargetsOpTables, RowLookupRefusesOpcodesAtOrBeyondTheRowCount) {
    EXPECT_EQ(OpTableRowOf(OpTableA(), kSplitOpTableRows, 200), nullptr);
    EXPECT_EQ(OpTableRowOf(OpTableB(), kSplitOpTableRows, 182), nullptr);
    EXPECT_EQ(OpTableRowOf(OpTableC(), kUnifiedOpTableRows, 333), nullptr);
    EXPECT_EQ(OpTableRowOf(nullptr, kUnifiedOpTableRows, 1), nullptr);
    ASSERT_NE(OpTableRowOf(OpTableB(), kSplitOpTableRows, 181), nullptr);
    EXPECT_EQ(OpTableRowOf(OpTableB(), kSplitOpTableRows, 181)->opcode, 181u);
}

TEST_F(TargetsOpTables, ShiftRowsFollowTheLastPreparationAndResetRestoresThem) {
    const uint32_t shifts[] = {Op(IROp::ASHR_INT), Op(IROp::LSHR_INT), Op(IROp::LSHL_INT)};
    SetShiftRowFlags(true);
    for (uint32_t r : shifts) EXPECT_EQ(OpTableC()[r].flags, 0x401au);
    // MULLO_INT holds 0x411c, the same flags the shift rows have after false, so a stray write to
    // it shows only while the shift rows are at 0x401a.
    EXPECT_EQ(OpTableC()[Op(IROp::MULLO_INT)].flags, 0x411cu); // neighbours untouched
    SetShiftRowFlags(false);
    for (uint32_t r : shifts) EXPECT_EQ(OpTableC()[r].flags, 0x411cu);
    // Changes the rows again first; after false they already hold the reset value, and the reset
    // would prove nothing.
    SetShiftRowFlags(true);
    ResetOpTables();
    for (uint32_t r : shifts) EXPECT_EQ(OpTableC()[r].flags, 0x411cu);
}

TEST_F(TargetsOpTables, NEV0HardwareCodesArePatchedIntoTableBOnly) {
    struct Want {
        IROp op;
        int32_t hw;
    };
    const Want wants[] = {{IROp::SIN, 12},
                          {IROp::COS, 13},
                          {IROp::DSX_V, 11},
                          {IROp::DSX, 14},
                          {IROp::DSY_V, 12},
                          {IROp::DSY, 15},
                          {IROp::FETCHTEXTURELOD, 5},
                          {IROp::FETCHTEXTUREMAPGRADIENTS, 6},
                          {IROp::FETCHTEXTUREUNCACHED, 7}};
    for (const Want& w : wants) EXPECT_EQ(OpTableB()[Op(w.op)].hwOpcode, -1);
    SetNEV0PixelHardwareOpcodes();
    for (const Want& w : wants) EXPECT_EQ(OpTableB()[Op(w.op)].hwOpcode, w.hw);
    // SIN and DSX_V have codes of their own in tables A and C, and the call must leave them alone.
    EXPECT_EQ(OpTableA()[Op(IROp::SIN)].hwOpcode, 16);
    EXPECT_EQ(OpTableC()[Op(IROp::DSX_V)].hwOpcode, 7);
    ResetOpTables();
    for (const Want& w : wants) EXPECT_EQ(OpTableB()[Op(w.op)].hwOpcode, -1);
}

} // namespace
} // namespace sc
