// The renaming walk's index of scope levels by hash: lists highest level
// first with each level once, levels forgotten top down, kinds and hashes
// kept apart however many there are.

#include "sc/opt/ScopeIndex.h"

#include <gtest/gtest.h>

#include <vector>

namespace sc {
namespace {

std::vector<int32_t> Levels(const ScopeIndex& index, uint32_t kind, uint32_t hash) {
    std::vector<int32_t> v;
    for (int32_t e = index.Head(kind, hash); e >= 0; e = index.Next(e)) v.push_back(index.Level(e));
    return v;
}

TEST(ScopeIndexTest, ListsLevelsHighestFirstOnceEachAndForgetsThemTopDown) {
    ScopeIndex index;
    EXPECT_TRUE(Levels(index, 0, 7).empty());
    // Out of order (a record of a lower level listed under a new hash) and
    // again (two records of one level with one hash).
    for (int32_t level : {1, 3, 5, 3, 2, 5}) index.Add(0, 7, level);
    index.Add(1, 7, 4);
    index.Add(0, 8, 3);
    EXPECT_EQ(Levels(index, 0, 7), (std::vector<int32_t>{5, 3, 2, 1}));
    EXPECT_EQ(Levels(index, 1, 7), (std::vector<int32_t>{4}));
    EXPECT_EQ(Levels(index, 0, 8), (std::vector<int32_t>{3}));

    index.PopLevel(5);
    index.PopLevel(4);
    EXPECT_EQ(Levels(index, 0, 7), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_TRUE(Levels(index, 1, 7).empty());
    index.PopLevel(3);
    EXPECT_EQ(Levels(index, 0, 7), (std::vector<int32_t>{2, 1}));
    EXPECT_TRUE(Levels(index, 0, 8).empty());
    // A new level 3 starts empty; entries freed before are reused.
    index.Add(0, 7, 3);
    EXPECT_EQ(Levels(index, 0, 7), (std::vector<int32_t>{3, 2, 1}));
    index.PopLevel(3);
    index.PopLevel(2);
    index.PopLevel(1);
    EXPECT_TRUE(Levels(index, 0, 7).empty());
}

TEST(ScopeIndexTest, ManyHashesKeepTheirOwnLists) {
    // Enough hashes to grow the table several times, some differing only
    // in high bits so that they probe into one another.
    ScopeIndex index;
    constexpr uint32_t kHashes = 5000;
    auto hashOf = [](uint32_t i) { return (i % 2 == 0) ? i : (i << 19) | 1u; };
    for (int32_t level = 0; level < 3; ++level)
        for (uint32_t i = 0; i < kHashes; ++i)
            if ((i + static_cast<uint32_t>(level)) % 3 != 0) index.Add(i % 2, hashOf(i), level);
    for (uint32_t i = 0; i < kHashes; ++i) {
        std::vector<int32_t> want;
        for (int32_t level = 2; level >= 0; --level)
            if ((i + static_cast<uint32_t>(level)) % 3 != 0) want.push_back(level);
        ASSERT_EQ(Levels(index, i % 2, hashOf(i)), want) << i;
        ASSERT_TRUE(Levels(index, 1 - i % 2, hashOf(i)).empty()) << i;
    }
    index.PopLevel(2);
    for (uint32_t i = 0; i < kHashes; ++i) {
        const std::vector<int32_t> got = Levels(index, i % 2, hashOf(i));
        ASSERT_TRUE(got.empty() || got.front() < 2) << i;
    }
}

// Freed entries are reused at other levels, so a level forgets exactly the
// entries added at it since it was last popped, never those another level
// took over; expression entries are never popped, whatever their order.
TEST(ScopeIndexTest, PopsForgetOnlyTheLevelsOwnEntriesThroughReuse) {
    ScopeIndex index;
    index.Add(ScopeIndex::kExpressions, 7, 2, 0x100);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (uint32_t h = 0; h < 6; ++h) index.Add(h % 2, h, 1);
        for (uint32_t h = 0; h < 6; h += 2) index.Add(0, h, 2);
        index.Add(1, 1, 3);
        index.PopLevel(3);
        EXPECT_EQ(Levels(index, 1, 1), (std::vector<int32_t>{1}));
        index.PopLevel(2);
        for (uint32_t h = 0; h < 6; ++h) EXPECT_EQ(Levels(index, h % 2, h), (std::vector<int32_t>{1})) << h;
        // Level 2 again, on entries level 2 and 3 just gave back.
        for (uint32_t h = 1; h < 6; h += 2) index.Add(1, h, 2);
        index.PopLevel(2);
        for (uint32_t h = 0; h < 6; ++h) EXPECT_EQ(Levels(index, h % 2, h), (std::vector<int32_t>{1})) << h;
        index.PopLevel(1);
        for (uint32_t h = 0; h < 6; ++h) EXPECT_TRUE(Levels(index, h % 2, h).empty()) << h;
        const int32_t e = index.Head(ScopeIndex::kExpressions, 7);
        ASSERT_GE(e, 0);
        EXPECT_EQ(index.Item(e), Word{0x100});
        EXPECT_EQ(index.Next(e), -1);
    }
}

} // namespace
} // namespace sc
