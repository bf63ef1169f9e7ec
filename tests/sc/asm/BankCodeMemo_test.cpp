// The clause assembler's table of bank-swizzle codes must answer exactly as
// the search does, for patterns met first, met again, pushed out by another
// pattern of the same hash, and for patterns that have no codes.

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "sc/asm/BankCodeMemo.h"

namespace sc {
namespace {

BankReadState EmptyState() {
    BankReadState s{};
    for (int32_t i = 0; i < kReadCycles; ++i) {
        s.transReads[i] = -1;
        s.transForwarded[i] = 0;
        for (auto& slot : s.vectorReads) slot[i] = -1;
    }
    s.transConstants = 0;
    return s;
}

// Patterns like a flush builds: ids of up to three values per bank, some
// positions without a read, now and then a bank's fourth value (id 12,
// which no code fits), trans constants and forwarded trans reads.
BankReadState RandomState(std::mt19937* rng) {
    std::uniform_int_distribution<int32_t> pick(0, 99);
    auto id = [&]() {
        const int32_t p = pick(*rng);
        if (p < 35) return -1;
        if (p < 37) return 12;
        return (p % 4) * 3 + (p / 4) % 3;
    };
    BankReadState s = EmptyState();
    for (auto& slot : s.vectorReads)
        for (int32_t& r : slot) r = id();
    for (int32_t i = 0; i < kReadCycles; ++i) {
        s.transReads[i] = pick(*rng) < 50 ? -1 : id();
        s.transForwarded[i] = pick(*rng) < 20 ? 1 : 0;
    }
    s.transConstants = pick(*rng) % 4;
    return s;
}

struct Answer {
    bool found = false;
    std::array<int32_t, 5> codes{};
};

Answer Search(const BankReadState& s) {
    Answer a;
    a.codes.fill(-7);
    a.found = FindBankSwizzle(s, a.codes.data());
    return a;
}

Answer FromMemo(BankCodeMemo* memo, const BankReadState& s) {
    Answer a;
    a.codes.fill(-7);
    a.found = memo->Find(s, a.codes.data());
    return a;
}

// The same through the packed ids, packed in another order than the memo's
// own (trans slot first, sources backwards) as a caller may.
Answer FromMemoPacked(BankCodeMemo* memo, const BankReadState& s) {
    uint64_t packed = 0;
    for (uint32_t k = kReadCycles; k-- > 0;) packed |= BankCodeMemo::PackedRead(4, k, s.transReads[k]);
    for (uint32_t slot = 4; slot-- > 0;)
        for (uint32_t k = kReadCycles; k-- > 0;) packed |= BankCodeMemo::PackedRead(slot, k, s.vectorReads[slot][k]);
    Answer a;
    a.codes.fill(-7);
    a.found = memo->FindPacked(s, packed, a.codes.data());
    return a;
}

void ExpectSame(const Answer& want, const Answer& got, size_t what) {
    EXPECT_EQ(got.found, want.found) << what;
    if (want.found && got.found) EXPECT_EQ(got.codes, want.codes) << what;
}

TEST(BankCodeMemo, AnswersAsTheSearchForNewRepeatedAndDisplacedPatterns) {
    std::mt19937 rng(26);
    // More patterns than the table holds, so that entries are displaced,
    // and pairs that differ in one field only, so that a key which dropped
    // the field would answer one pattern with the other's codes.
    std::vector<BankReadState> pool;
    for (int32_t i = 0; i < 400; ++i) {
        BankReadState s = RandomState(&rng);
        pool.push_back(s);
        BankReadState t = s;
        switch (i % 4) {
            case 0: t.transConstants = (s.transConstants + 1) % 4; break;
            case 1: t.transForwarded[i % 3] ^= 1; break;
            case 2: t.transReads[i % 3] = s.transReads[i % 3] < 0 ? 0 : -1; break;
            default: t.vectorReads[i % 4][i % 3] = s.vectorReads[i % 4][i % 3] < 0 ? 3 : -1; break;
        }
        pool.push_back(t);
    }
    std::vector<Answer> want;
    int32_t found = 0;
    for (const BankReadState& s : pool) {
        want.push_back(Search(s));
        found += want.back().found ? 1 : 0;
    }
    // Both outcomes must be represented for the comparison to mean much.
    ASSERT_GT(found, 100);
    ASSERT_LT(found, static_cast<int32_t>(pool.size()) - 100);

    BankCodeMemo memo;
    std::uniform_int_distribution<size_t> any(0, pool.size() - 1);
    for (int32_t round = 0; round < 6000; ++round) {
        // Every pattern once in order, then at random.
        // Both ways in turn: a pattern one way stored is found the other.
        const size_t i = round < static_cast<int32_t>(pool.size()) ? static_cast<size_t>(round) : any(rng);
        ExpectSame(want[i], round % 2 == 0 ? FromMemo(&memo, pool[i]) : FromMemoPacked(&memo, pool[i]), i);
    }
    // Each pattern right after the one paired with it.
    for (size_t i = 0; i + 1 < pool.size(); i += 2) {
        ExpectSame(want[i], FromMemo(&memo, pool[i]), i);
        ExpectSame(want[i + 1], FromMemoPacked(&memo, pool[i + 1]), i + 1);
        ExpectSame(want[i], FromMemoPacked(&memo, pool[i]), i);
    }
}

TEST(BankCodeMemo, PatternsOutsideTheKeyAndWithoutCodesAreSearchedEachTime) {
    BankCodeMemo memo;
    // Ids no flush makes (outside -1..14) cannot be keyed; the search
    // decides, and says no code fits them.
    for (int32_t id : {-2, 15, 40}) {
        BankReadState s = EmptyState();
        s.vectorReads[1][2] = id;
        for (int32_t pass = 0; pass < 2; ++pass) ExpectSame(Search(s), FromMemo(&memo, s), static_cast<size_t>(id));
    }
    // A bank's fourth value: no codes, asked twice, still none.
    BankReadState full = EmptyState();
    full.vectorReads[0][0] = 0;
    full.vectorReads[1][0] = 12;
    for (int32_t pass = 0; pass < 2; ++pass) {
        const Answer a = FromMemo(&memo, full);
        EXPECT_FALSE(a.found);
        EXPECT_EQ(a.codes[0], -7); // left as it was
    }
    // No reads at all: the first codes in the search's order.
    const Answer none = FromMemo(&memo, EmptyState());
    ASSERT_TRUE(none.found);
    EXPECT_EQ(none.codes, (std::array<int32_t, 5>{0, 0, 0, 0, 0}));
    EXPECT_EQ(FromMemo(&memo, EmptyState()).codes, none.codes);
}

} // namespace
} // namespace sc
