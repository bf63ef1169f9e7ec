// Option table, flag and numeric decoding, chip numbering and hardware limits.
#include <gtest/gtest.h>

#include <string>

#include "src/cl/lib/Options.h"

namespace tevcl {
namespace {

// The stored options outlive a single test, so the fixture empties the table after each one;
// otherwise an entry left by one test would change the counts the next one expects.
class OptionTable : public ::testing::Test {
protected:
    void TearDown() override { ClearOptions(); }
};

// Storing a name that is already present overwrites its value in place, so two calls leave a count
// of 1 and the later value.
TEST_F(OptionTable, SameNameReplacesTheValue) {
    EXPECT_EQ(StoreOption("YEM_NUM_GPRS", "64"), 0u);
    EXPECT_EQ(StoreOption("YEM_NUM_GPRS", "100"), 0u);
    ASSERT_EQ(StoredOptionCount(), 1);
    EXPECT_STREQ(StoredOptions()[0].value, "100");
    // A pair with a null name ends the list, directly behind the last stored entry.
    EXPECT_EQ(StoredOptions()[1].name, nullptr);
}

TEST_F(OptionTable, NullArgumentsAreInvalid) {
    EXPECT_EQ(StoreOption(nullptr, "1"), 2u);
    EXPECT_EQ(StoreOption("A", nullptr), 2u);
    EXPECT_EQ(StoredOptionCount(), 0);
}

// Ten pairs are the limit, and entry 10 must still be the null end marker, so the array needs room
// for eleven. A new name beyond that gives result 3 and is not stored.
TEST_F(OptionTable, HoldsTenPairsAndStaysTerminated) {
    for (int i = 0; i < 10; ++i) EXPECT_EQ(StoreOption(("N" + std::to_string(i)).c_str(), "v"), 0u);
    EXPECT_EQ(StoreOption("ELEVENTH", "v"), 3u);
    EXPECT_EQ(StoreOption("N3", "w"), 0u); // an existing name still updates
    EXPECT_EQ(StoredOptionCount(), 10);
    EXPECT_EQ(StoredOptions()[10].name, nullptr);
    EXPECT_EQ(FindOptionPair(StoredOptions(), "ELEVENTH"), -1);
    EXPECT_STREQ(StoredOptions()[FindOptionPair(StoredOptions(), "N3")].value, "w");
    ClearOptions();
    EXPECT_EQ(StoredOptionCount(), 0);
    EXPECT_EQ(StoredOptions()[0].name, nullptr);
}

// Names are compared whole and with case, so "AB" has its own index and "a" finds nothing. Of the
// two "A" entries the first, index 0, is returned; a null list or name gives -1.
TEST(OptionDecoding, FindOptionPairTakesTheFirstExactMatch) {
    const OptionPair list[] = {{"A", "1"}, {"AB", "2"}, {"A", "3"}, {nullptr, nullptr}};
    EXPECT_EQ(FindOptionPair(list, "A"), 0);
    EXPECT_EQ(FindOptionPair(list, "AB"), 1);
    EXPECT_EQ(FindOptionPair(list, "a"), -1);
    EXPECT_EQ(FindOptionPair(nullptr, "A"), -1);
    EXPECT_EQ(FindOptionPair(list, nullptr), -1);
}

// Leading blanks and a sign are accepted and reading stops at the first other character, so "
// 12x" gives 12. Text without digits gives 0, and a value out of range is held at the nearest
// int32_t limit instead of wrapping.
TEST(OptionDecoding, NumbersReadLeadingDigits) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {{"64", 64},
                 {"abc", 0},
                 {"", 0},
                 {"-5", -5},
                 {"  12x", 12},
                 {"+7", 7},
                 {"99999999999", INT32_MAX},
                 {"-99999999999", INT32_MIN}};
    for (const Case& c : cases) EXPECT_EQ(ParseOptionNumber(c.text), c.value) << c.text;
}

// The result 5 counts the recognised names, and the unknown one is skipped. Architecture and
// language are separate groups with one winner each: SOL2 beats TAM3 although TAM3 comes later in
// the list, so list order does not decide. The value "2" counts as true. SetOptionFlag returns
// false for ids 0 and 15.
TEST(OptionDecoding, TrueFlagClearsItsGroupAndHighestIdWins) {
    const OptionPair list[] = {{"YEM_ARCH_SOL2", "1"}, {"YEM_ARCH_TAM3", "1"},   {"YEM_LANG_PS3", "1"},
                               {"YEM_LANG_IL", "1"},   {"YEM_DUMP_DISASM", "2"}, {"YEM_INVALID_FLAG", "1"},
                               {nullptr, nullptr}};
    OptionFlagSet set;
    // Set before parsing, to show that a true architecture flag also clears one the set already
    // held.
    set.flags[7] = true; // TAM0
    EXPECT_EQ(ParseOptionFlags(list, set), 5);
    EXPECT_TRUE(set.Get(OptionFlag::ArchSOL2));
    EXPECT_FALSE(set.Get(OptionFlag::ArchTAM3));
    EXPECT_FALSE(set.Get(OptionFlag::ArchTAM0));
    EXPECT_TRUE(set.Get(OptionFlag::LangIL));
    EXPECT_FALSE(set.Get(OptionFlag::LangPS3));
    EXPECT_TRUE(set.Get(OptionFlag::DumpDisasm));
    EXPECT_FALSE(set.Get(OptionFlag::Invalid));
    EXPECT_FALSE(SetOptionFlag(set, 0, true));
    EXPECT_FALSE(SetOptionFlag(set, 15, true));
}

// Flags 7 and 13 are both architectures; the value "0" clears TAM0 and must leave SOL1 standing,
// unlike a true value, which clears the rest of its group.
TEST(OptionDecoding, FalseFlagClearsOnlyItself) {
    const OptionPair list[] = {{"YEM_ARCH_TAM0", "0"}, {nullptr, nullptr}};
    OptionFlagSet set;
    set.flags[7] = set.flags[13] = true;
    ParseOptionFlags(list, set);
    EXPECT_FALSE(set.Get(OptionFlag::ArchTAM0));
    EXPECT_TRUE(set.Get(OptionFlag::ArchSOL1));
}

// The output is a run of id and value pairs in list order: "abc" becomes 3, 0, the unknown name is
// left out, then come 1, 2 and the pair for id 5. Three pairs fill entries 0 to 5, so the end
// marker is at 6.
TEST(OptionDecoding, NumericOptionsInListOrderWithinRoom) {
    const OptionPair list[] = {{"YEM_NUM_GPRS", "abc"},
                               {"OTHER", "1"},
                               {"YEM_NUM_CLAUSE_TEMPS", "2"},
                               {"YEM_NUM_COPY_GPRS", "9"},
                               {nullptr, nullptr}};
    uint32_t out[kNumericRoom];
    ParseNumericOptions(list, out, kNumericRoom);
    EXPECT_EQ(out[0], 3u);
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out[2], 1u);
    EXPECT_EQ(out[3], 2u);
    EXPECT_EQ(out[4], 5u);
    EXPECT_EQ(out[6], kNumericEnd);
    uint32_t small[4];
    // A second pair would fill entries 2 and 3 and leave no place for the marker, so writing stops
    // after the first.
    ParseNumericOptions(list, small, 4); // one pair plus the end marker fit
    EXPECT_EQ(small[0], 3u);
    EXPECT_EQ(small[2], kNumericEnd);
    ParseNumericOptions(nullptr, small, 4);
    EXPECT_EQ(small[0], kNumericEnd);
}

// The value is not looked at: "0" still turns the flag on.
TEST(OptionDecoding, FrontEndFlagsNeedOnlyTheName) {
    const OptionPair list[] = {{"YEM_SKIP_FORMALS", "0"}, {nullptr, nullptr}};
    FrontEndFlags flags;
    EXPECT_EQ(ParseFrontEndFlags(list, flags), 1);
    EXPECT_TRUE(flags.skipFormals);
    EXPECT_FALSE(flags.dumpIL);
}

// The limits depend on the family and on the revision within it, so 71/1 and 71/41 differ. The
// unknown family 99 is accepted and gets the same values as 71/1. Null overrides leave the chip's
// values as they are.
TEST(TargetLimitsTable, PerChipValues) {
    struct Case {
        uint32_t family, revision;
        uint32_t expected[7];
    } cases[] = {
        {70, 5, {4, 4, 256, 256, 256, 256, 244}},  {71, 1, {4, 4, 80, 128, 80, 128, 244}},
        {71, 41, {4, 4, 256, 192, 256, 192, 244}}, {71, 61, {4, 4, 128, 124, 128, 124, 244}},
        {81, 0, {4, 4, 128, 124, 128, 124, 244}},  {81, 1, {4, 4, 512, 256, 512, 256, 244}},
        {81, 21, {4, 4, 256, 128, 256, 128, 244}}, {81, 41, {4, 4, 256, 256, 256, 256, 188}},
        {81, 61, {4, 4, 128, 124, 128, 124, 244}}, {99, 0, {4, 4, 80, 128, 80, 128, 244}},
    };
    for (const Case& c : cases) {
        TargetLimits limits;
        SetDefaultTargetLimits(limits);
        ASSERT_TRUE(SetTargetLimits(limits, c.family, c.revision, nullptr));
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(limits.field[i], c.expected[i]) << c.family << "/" << c.revision << " field " << i;
    }
}

TEST(TargetLimitsTable, OverridesApplyAndBadIdsFail) {
    TargetLimits limits;
    SetDefaultTargetLimits(limits);
    // The same layout ParseNumericOptions writes: id 3 sets the registers to 64, id 1 the clause
    // temporaries to 2, and the marker ends the list.
    const uint32_t overrides[] = {3, 64, 1, 2, kNumericEnd};
    ASSERT_TRUE(SetTargetLimits(limits, 81, 41, overrides));
    EXPECT_EQ(limits.field[TargetLimits::Gprs], 64u);
    EXPECT_EQ(limits.field[TargetLimits::ClauseTemps], 2u);
    // Id 6 names no limit, which makes the whole call return false.
    const uint32_t bad[] = {6, 1, kNumericEnd};
    EXPECT_FALSE(SetTargetLimits(limits, 81, 41, bad));
}

// A target number leads to a chip row, and the row's machine number to a family and revision.
// Targets 4 and 5 share one row, and 9, beyond the known targets, falls back to the row of target
// 0. Machine numbers have gaps: 4 is followed by 11.
TEST(ChipNumbering, TargetsMachinesAndFamilies) {
    struct Case {
        uint32_t target;
        const char* option;
        uint32_t machine, family, revision;
        char letter;
    } cases[] = {{0, "YEM_ARCH_TAM0", 0, 70, 0, 'p'},   {1, "YEM_ARCH_TAM1", 1, 71, 1, 'l'},
                 {2, "YEM_ARCH_TAM2", 2, 71, 21, 'l'},  {3, "YEM_ARCH_TAM3", 3, 71, 41, 'b'},
                 {4, "YEM_ARCH_SOL0", 4, 81, 1, 'w'},   {5, "YEM_ARCH_SOL0", 4, 81, 1, 'w'},
                 {6, "YEM_ARCH_SOL1", 11, 81, 41, 'm'}, {7, "YEM_ARCH_SOL2", 12, 81, 21, 'm'},
                 {9, "YEM_ARCH_TAM0", 0, 70, 0, 'p'}};
    for (const Case& c : cases) {
        const ChipRow& row = ChipForTarget(c.target);
        EXPECT_STREQ(row.option, c.option);
        EXPECT_EQ(row.machine, c.machine);
        EXPECT_EQ(row.letter, c.letter);
        uint32_t family = 0, revision = 0;
        ASSERT_TRUE(MachineToChipFamily(c.machine, &family, &revision));
        EXPECT_EQ(family, c.family);
        EXPECT_EQ(revision, c.revision);
    }
    // These numbers fall in the gaps or past the end; the call must fail without writing through
    // the null results.
    for (uint32_t machine : {5u, 6u, 9u, 13u}) EXPECT_FALSE(MachineToChipFamily(machine, nullptr, nullptr));
    EXPECT_EQ(ILMachineForFrontEndFamily(3), 5u);
    EXPECT_EQ(ILMachineForFrontEndFamily(5), 5u);
    EXPECT_EQ(ILMachineForFrontEndFamily(6), 6u);
    EXPECT_EQ(ILMachineForFrontEndFamily(7), 6u);
}

// The second list stands for the stored options and wins only with a true architecture flag: SOL1
// set to "1" turns machine 1 into 11, while "0" leaves 1 in place.
TEST(ChipNumbering, StoredArchitectureReplacesTheCallsChip) {
    const OptionPair call[] = {{"YEM_LANG_IL", "1"}, {"YEM_ARCH_TAM1", "1"}, {nullptr, nullptr}};
    const OptionPair none[] = {{nullptr, nullptr}};
    EXPECT_EQ(ChooseArchitecture(call, none).machine, 1u);
    const OptionPair sol1[] = {{"YEM_ARCH_SOL1", "1"}, {nullptr, nullptr}};
    const ArchitectureChoice c = ChooseArchitecture(call, sol1);
    EXPECT_EQ(c.machine, 11u);
    EXPECT_EQ(c.frontEndFamily, 7u);
    const OptionPair sol1Off[] = {{"YEM_ARCH_SOL1", "0"}, {nullptr, nullptr}};
    EXPECT_EQ(ChooseArchitecture(call, sol1Off).machine, 1u);
    const OptionPair ps3[] = {{"YEM_LANG_PS3", "1"}, {nullptr, nullptr}};
    OptionFlagSet flags;
    // A stored language does not touch the architecture, but it replaces the call's language, so
    // LangIL ends up cleared in the merged flags.
    EXPECT_EQ(ChooseArchitecture(call, ps3, &flags).machine, 1u);
    EXPECT_FALSE(flags.Get(OptionFlag::LangIL));
    const OptionPair tam0Off[] = {{"YEM_ARCH_TAM0", "0"}, {nullptr, nullptr}};
    EXPECT_EQ(ChooseArchitecture(tam0Off, none).machine, 0u); // nothing true: TAM0
    const OptionPair tam2[] = {{"YEM_ARCH_TAM2", "1"}, {nullptr, nullptr}};
    EXPECT_EQ(ChooseArchitecture(tam2, none).frontEndFamily, 5u);
}

} // namespace
} // namespace tevcl
