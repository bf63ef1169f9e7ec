#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>

#include "BundleTestSupport.h"
#include "sc/sched/BankSwizzle.h"

namespace sc {
namespace {

using test::BundleFixture;
using test::Sel;

// Read id of the k-th distinct value of a bank.
constexpr int32_t Id(int32_t bank, int32_t k) { return bank * 3 + k; }

BankReadState EmptyState() {
    BankReadState s{};
    for (int32_t i = 0; i < 3; ++i) {
        s.transReads[i] = -1;
        s.transForwarded[i] = 0;
        for (auto& slot : s.vectorReads) slot[i] = -1;
    }
    s.transConstants = 0;
    return s;
}

// One assignment of valid codes checked the plain way, one (bank, cycle)
// cell at a time: every read claims its cell, which must be free or hold
// the same id, and a trans read or forwarded trans source may not fall in
// a cycle the trans constants take.
bool LegalByClaims(const BankReadState& s, int32_t transCode, const int32_t vectorCodes[4]) {
    int32_t cells[4][3];
    for (auto& bank : cells)
        for (int32_t& cell : bank) cell = -1;
    auto claim = [&](int32_t id, int32_t cycle) {
        int32_t& cell = cells[id / 3][cycle];
        if (cell >= 0 && cell != id) return false;
        cell = id;
        return true;
    };
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t cycle = kTransSwizzleCycles[transCode][i];
        const bool constantCycle = cycle < s.transConstants;
        if (s.transReads[i] >= 0 && (constantCycle || !claim(s.transReads[i], cycle))) return false;
        if (s.transReads[i] < 0 && s.transForwarded[i] != 0 && constantCycle) return false;
    }
    for (int32_t slot = 0; slot < 4; ++slot)
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t id = s.vectorReads[slot][i];
            if (id >= 0 && !claim(id, kVectorSwizzleCycles[vectorCodes[slot]][i])) return false;
        }
    return true;
}

// The plain enumeration in the documented order, trans code outermost and
// the w code innermost.
bool FirstByEnumeration(const BankReadState& s, std::array<int32_t, 5>* codes) {
    for (int32_t t = 0; t < 4; ++t)
        for (int32_t x = 0; x < 6; ++x)
            for (int32_t y = 0; y < 6; ++y)
                for (int32_t z = 0; z < 6; ++z)
                    for (int32_t w = 0; w < 6; ++w) {
                        const int32_t v[4] = {x, y, z, w};
                        if (LegalByClaims(s, t, v)) {
                            *codes = {x, y, z, w, t};
                            return true;
                        }
                    }
    return false;
}

TEST(BankSwizzleTables, HoldTheDocumentedReadCycles) {
    const uint8_t vector[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    const uint8_t trans[4][3] = {{2, 1, 0}, {1, 2, 2}, {2, 1, 2}, {2, 2, 1}};
    for (int32_t c = 0; c < 6; ++c)
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(kVectorSwizzleCycles[c][i], vector[c][i]) << c << "," << i;
    for (int32_t c = 0; c < 4; ++c)
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(kTransSwizzleCycles[c][i], trans[c][i]) << c << "," << i;
}

// One assignment tested by hand: the cells each read claims and the trans
// slot's constant cycles.
TEST(BankSwizzleCheck, CellsConflictOnlyBetweenDifferentValues) {
    BankReadState s = EmptyState();
    s.vectorReads[0][0] = Id(0, 0); // x: R1.x as source 0
    s.vectorReads[1][0] = Id(0, 1); // y: R2.x as source 0
    const int32_t sameCycle[4] = {0, 0, 0, 0};
    const int32_t apart[4] = {0, 2, 0, 0};
    EXPECT_FALSE(CheckBankSwizzle(0, s, sameCycle));
    EXPECT_TRUE(CheckBankSwizzle(0, s, apart));
    // The same value meeting itself in a cell is no conflict.
    s.vectorReads[1][0] = Id(0, 0);
    EXPECT_TRUE(CheckBankSwizzle(0, s, sameCycle));
    // Different banks never meet.
    s.vectorReads[1][0] = Id(1, 0);
    EXPECT_TRUE(CheckBankSwizzle(0, s, sameCycle));

    // A trans register read below the constant cycles fails; code 0 reads
    // source 2 in cycle 0.
    BankReadState t = EmptyState();
    t.transConstants = 2;
    t.transReads[2] = Id(3, 0);
    EXPECT_FALSE(CheckBankSwizzle(0, t, sameCycle));
    EXPECT_TRUE(CheckBankSwizzle(1, t, sameCycle));
    // Codes outside the tables are not legal.
    EXPECT_FALSE(CheckBankSwizzle(4, s, sameCycle));
    const int32_t bad[4] = {0, 6, 0, 0};
    EXPECT_FALSE(CheckBankSwizzle(0, s, bad));
}

TEST(BankSwizzleSearch, TheFirstLegalCombinationInSearchOrder) {
    // Nothing to read: all codes 0.
    std::array<int32_t, 5> codes{};
    codes.fill(9);
    EXPECT_TRUE(FindBankSwizzle(EmptyState(), codes.data()));
    EXPECT_EQ(codes, (std::array<int32_t, 5>{0, 0, 0, 0, 0}));

    // x and y read different values of bank 0 as source 0: y takes the
    // first code whose source-0 cycle is not 0.
    BankReadState s = EmptyState();
    s.vectorReads[0][0] = Id(0, 0);
    s.vectorReads[1][0] = Id(0, 1);
    ASSERT_TRUE(FindBankSwizzle(s, codes.data()));
    EXPECT_EQ(codes, (std::array<int32_t, 5>{0, 2, 0, 0, 0}));

    // A third value of that bank in z as source 0 takes the last cycle.
    s.vectorReads[2][0] = Id(0, 2);
    ASSERT_TRUE(FindBankSwizzle(s, codes.data()));
    EXPECT_EQ(codes, (std::array<int32_t, 5>{0, 2, 4, 0, 0}));

    // x reads the three values of bank 0 and so fills its three cells; y
    // reading one of them as two sources needs two cells for it: no
    // assignment is legal, and the codes are left alone.
    BankReadState full = EmptyState();
    full.vectorReads[0][0] = Id(0, 0);
    full.vectorReads[0][1] = Id(0, 1);
    full.vectorReads[0][2] = Id(0, 2);
    full.vectorReads[1][0] = Id(0, 0);
    full.vectorReads[1][1] = Id(0, 0);
    codes.fill(7);
    EXPECT_FALSE(FindBankSwizzle(full, codes.data()));
    EXPECT_EQ(codes[0], 7);
    EXPECT_FALSE(FindBankSwizzle(full, nullptr));
    EXPECT_FALSE(BankSwizzleExists(full));
}

// A read state with valid ids. Few banks and values make conflicts likely.
BankReadState GeneratedState(std::mt19937& random) {
    BankReadState s = EmptyState();
    const int32_t banks = 1 + static_cast<int32_t>(random() % 2);
    const int32_t density = 30 + static_cast<int32_t>(random() % 60);
    auto pick = [&]() -> int32_t {
        if (static_cast<int32_t>(random() % 100) >= density) return -1;
        return Id(static_cast<int32_t>(random() % banks), static_cast<int32_t>(random() % 3));
    };
    for (auto& slot : s.vectorReads)
        for (int32_t& r : slot) r = pick();
    if (random() % 2 == 0) {
        for (int32_t i = 0; i < 3; ++i) {
            s.transReads[i] = pick();
            s.transForwarded[i] = s.transReads[i] < 0 && random() % 4 == 0 ? 1 : 0;
        }
        s.transConstants = static_cast<int32_t>(random() % 3);
    }
    return s;
}

// All codes 0 checked on the slots' cells ORed together, as the model does.
bool ZeroCodesByCells(const BankReadState& s) {
    uint64_t cells = TransCells(s, 0);
    for (int32_t slot = 0; slot < 4; ++slot) cells |= SlotCells(s, slot, 0);
    return CellsLegal(cells);
}

// Generated read states: the search gives what the plain enumeration in the
// same order finds first, and fails exactly when it finds nothing.
TEST(BankSwizzleSearch, AgreesWithThePlainEnumeration) {
    std::mt19937 random(2024);
    int32_t legal = 0, illegal = 0;
    for (int32_t round = 0; round < 3000; ++round) {
        const BankReadState s = GeneratedState(random);
        std::array<int32_t, 5> expected{}, found{};
        const bool want = FirstByEnumeration(s, &expected);
        // One assignment checked as a whole, at codes of the round.
        const int32_t codes[4] = {static_cast<int32_t>(random() % 6), static_cast<int32_t>(random() % 6),
                                  static_cast<int32_t>(random() % 6), static_cast<int32_t>(random() % 6)};
        const int32_t transCode = static_cast<int32_t>(random() % 4);
        ASSERT_EQ(CheckBankSwizzle(transCode, s, codes), LegalByClaims(s, transCode, codes)) << "round " << round;
        ASSERT_EQ(FindBankSwizzle(s, found.data()), want) << "round " << round;
        ASSERT_EQ(BankSwizzleExists(s), want) << "round " << round;
        if (want) {
            EXPECT_EQ(found, expected) << "round " << round;
            ++legal;
        } else {
            ++illegal;
        }
    }
    // The generator reaches both answers often.
    EXPECT_GT(legal, 300);
    EXPECT_GT(illegal, 300);
}

// The answer without codes: legal under all codes 0, legal only under later
// codes (two slots reading one bank; a trans read against a slot's), and ids
// outside the banks.
TEST(BankSwizzleSearch, ExistsAnswersAsTheSearch) {
    BankReadState zero = EmptyState();
    zero.vectorReads[0][0] = Id(1, 0);
    zero.vectorReads[1][0] = Id(2, 0);
    EXPECT_TRUE(BankSwizzleExists(zero));

    BankReadState later = EmptyState();
    later.vectorReads[0][0] = Id(0, 0);
    later.vectorReads[1][0] = Id(0, 1);
    EXPECT_TRUE(BankSwizzleExists(later));

    // Trans code 0 reads the trans source 0 in cycle 2, where x under code
    // 0 reads its third value; x's code 1 reads the trans value there.
    BankReadState trans = EmptyState();
    trans.vectorReads[0][0] = Id(3, 0);
    trans.vectorReads[0][1] = Id(3, 1);
    trans.vectorReads[0][2] = Id(3, 2);
    trans.transReads[0] = Id(3, 1);
    std::array<int32_t, 5> codes{};
    ASSERT_TRUE(FindBankSwizzle(trans, codes.data()));
    EXPECT_EQ(codes, (std::array<int32_t, 5>{1, 0, 0, 0, 0}));
    EXPECT_TRUE(BankSwizzleExists(trans));

    BankReadState outside = EmptyState();
    outside.vectorReads[2][1] = Id(4, 0);
    EXPECT_FALSE(BankSwizzleExists(outside));
    outside = EmptyState();
    outside.transReads[2] = Id(4, 0);
    EXPECT_FALSE(BankSwizzleExists(outside));
}

// The cells of all codes 0, ORed over the slots as the model keeps them,
// answer as the plain check: by hand where a wrong bit layout or trans rule
// would show, then on generated states.
TEST(BankSwizzleZeroCodes, CellsAnswerAsThePlainCheckOfAllCodesZero) {
    struct Case {
        const char* what;
        std::function<void(BankReadState*)> fill;
        bool legal;
    };
    const Case cases[] = {
        {"nothing read", [](BankReadState*) {}, true},
        {"one value of a bank read by two slots in one cycle",
         [](BankReadState* s) { s->vectorReads[0][1] = s->vectorReads[2][1] = Id(1, 2); }, true},
        {"two values of a bank in one cycle",
         [](BankReadState* s) {
             s->vectorReads[0][1] = Id(1, 0);
             s->vectorReads[3][1] = Id(1, 1);
         },
         false},
        {"a bank's first and third value in one cycle",
         [](BankReadState* s) {
             s->vectorReads[1][0] = Id(2, 0);
             s->vectorReads[2][0] = Id(2, 2);
         },
         false},
        {"a bank's second and third value in one cycle",
         [](BankReadState* s) {
             s->vectorReads[1][2] = Id(3, 1);
             s->vectorReads[2][2] = Id(3, 2);
         },
         false},
        {"neighbouring ids of two banks in one cycle",
         [](BankReadState* s) {
             s->vectorReads[0][0] = Id(0, 2);
             s->vectorReads[1][0] = Id(1, 0);
         },
         true},
        {"two values of a bank in different cycles",
         [](BankReadState* s) {
             s->vectorReads[0][0] = Id(3, 0);
             s->vectorReads[1][1] = Id(3, 1);
         },
         true},
        {"the trans source 0 read in cycle 2 beside x's source 2",
         [](BankReadState* s) {
             s->vectorReads[0][2] = Id(0, 0);
             s->transReads[0] = Id(0, 1);
         },
         false},
        {"the trans source 2 read in cycle 0 beside x's source 0 of that value",
         [](BankReadState* s) {
             s->vectorReads[0][0] = Id(2, 1);
             s->transReads[2] = Id(2, 1);
         },
         true},
        {"a trans register read in a cycle its constants take",
         [](BankReadState* s) {
             s->transConstants = 1;
             s->transReads[2] = Id(1, 0);
         },
         false},
        {"a trans register read after its constants",
         [](BankReadState* s) {
             s->transConstants = 1;
             s->transReads[0] = Id(1, 0);
         },
         true},
        {"a forwarded trans source in a cycle its constants take",
         [](BankReadState* s) {
             s->transConstants = 2;
             s->transForwarded[1] = 1;
         },
         false},
        {"a forwarded trans source after its constants",
         [](BankReadState* s) {
             s->transConstants = 1;
             s->transForwarded[1] = 1;
         },
         true},
    };
    const int32_t zero[4] = {0, 0, 0, 0};
    for (const Case& c : cases) {
        BankReadState s = EmptyState();
        c.fill(&s);
        ASSERT_EQ(LegalByClaims(s, 0, zero), c.legal) << c.what;
        EXPECT_EQ(ZeroCodesByCells(s), c.legal) << c.what;
    }

    std::mt19937 random(77);
    int32_t legal = 0, illegal = 0;
    for (int32_t round = 0; round < 3000; ++round) {
        const BankReadState s = GeneratedState(random);
        const bool want = LegalByClaims(s, 0, zero);
        ASSERT_EQ(ZeroCodesByCells(s), want) << "round " << round;
        ++(want ? legal : illegal);
    }
    EXPECT_GT(legal, 300);
    EXPECT_GT(illegal, 300);
}

class BankReadStateTest : public BundleFixture {
protected:
    void SetUp() override {
        BundleFixture::SetUp();
        Use(5);
    }
    bool Build(IRInst* x, IRInst* y, IRInst* z, IRInst* w, const IRInst* trans, BankReadState* s) {
        IRInst* slots[4] = {x, y, z, w};
        return BuildBankReadState(compiler(), slots, trans, pv_, ps_, s);
    }
    // Puts inst in the model's slot and tries its reads against the kept
    // state of the settled entries; the answer must agree with a state built
    // anew from the group and the model's previous results. The slot is
    // left empty again.
    bool TryAgainstFresh(int32_t slot, IRInst* inst) {
        BundleMachineModel& m = model();
        m.slots[slot] = inst;
        const bool fits = m.TryGroupReads(inst);
        BankReadState s{};
        for (int32_t i = 0; i < 4; ++i) pv_[i] = m.previousVector[i];
        ps_ = m.previousTrans;
        const bool fresh =
            Build(m.slots[0], m.slots[1], m.slots[2], m.slots[3], m.slots[kSlotTrans], &s) && BankSwizzleExists(s);
        m.slots[slot] = nullptr;
        EXPECT_EQ(fits, fresh);
        return fits;
    }
    IRInst* pv_[4] = {nullptr, nullptr, nullptr, nullptr};
    IRInst* ps_ = nullptr;
};

TEST_F(BankReadStateTest, ConstantsAndPreviousResultsNeedNoReadPort) {
    IRInst* prev = Value();
    pv_[1] = prev;
    IRInst* c0 = Constant(0);
    IRInst* c1 = Constant(1);
    // x reads two constants; y reads PV.y and a constant.
    IRInst* a = Inst(IROp::MUL_V, "x", {{c0, Sel("xxxx")}, {c1, Sel("yyyy")}});
    IRInst* b = Inst(IROp::ADD_V, "y", {{prev, Sel("yyyy")}, {c0, Sel("zzzz")}});
    BankReadState s{};
    ASSERT_TRUE(Build(a, b, nullptr, nullptr, nullptr, &s));
    for (const auto& slot : s.vectorReads)
        for (int32_t r : slot) EXPECT_EQ(r, -1);
    std::array<int32_t, 5> codes{};
    codes.fill(9);
    ASSERT_TRUE(FindBankSwizzle(s, codes.data()));
    EXPECT_EQ(codes, (std::array<int32_t, 5>{0, 0, 0, 0, 0}));

    // PV of a channel the previous instruction did not write is a register
    // read.
    IRInst* partial = Value();
    partial->SetDestSwizzleWord(test::Mask("x"));
    pv_[1] = partial;
    IRInst* c = Inst(IROp::MOV_V, "y", {{partial, Sel("yyyy")}});
    ASSERT_TRUE(Build(nullptr, c, nullptr, nullptr, nullptr, &s));
    EXPECT_EQ(s.vectorReads[1][0], Id(1, 0));
}

TEST_F(BankReadStateTest, AFourthValueOfOneBankFailsBeforeAnySearch) {
    IRInst* r[4] = {Value(), Value(), Value(), Value()};
    IRInst* a = Inst(IROp::ADD_V, "x", {{r[0], Sel("xxxx")}, {r[1], Sel("xxxx")}});
    IRInst* b = Inst(IROp::ADD_V, "y", {{r[2], Sel("xxxx")}, {r[3], Sel("xxxx")}});
    BankReadState s{};
    EXPECT_FALSE(Build(a, b, nullptr, nullptr, nullptr, &s));
    // Three of them fit, and a value met again keeps its id.
    IRInst* c = Inst(IROp::ADD_V, "y", {{r[2], Sel("xxxx")}, {r[0], Sel("xxxx")}});
    ASSERT_TRUE(Build(a, c, nullptr, nullptr, nullptr, &s));
    EXPECT_EQ(s.vectorReads[0][0], Id(0, 0));
    EXPECT_EQ(s.vectorReads[0][1], Id(0, 1));
    EXPECT_EQ(s.vectorReads[1][0], Id(0, 2));
    EXPECT_EQ(s.vectorReads[1][1], Id(0, 0));
}

// The model keeps the read state of a group's settled instructions between
// tries. Bank x holds three values once x and y are settled, so a candidate
// in z reading a fourth value of bank x does not fit; every change of the
// group (an entry filled, replaced or emptied, other previous results) must
// be seen by the next try, which must agree with a state built anew.
TEST_F(BankReadStateTest, TriesFollowEveryChangeOfTheGroup) {
    IRInst* r[4] = {Value(), Value(), Value(), Value()};
    IRInst* a = Inst(IROp::ADD_V, "x", {{r[0], Sel("xxxx")}, {r[1], Sel("xxxx")}});
    IRInst* b = Inst(IROp::MOV_V, "y", {{r[2], Sel("xxxx")}});
    IRInst* again = Inst(IROp::MOV_V, "y", {{r[0], Sel("xxxx")}});
    IRInst* c = Inst(IROp::MOV_V, "z", {{r[3], Sel("xxxx")}});
    BundleMachineModel& m = model();
    auto tryC = [&]() { return TryAgainstFresh(kSlotZ, c); };
    struct Step {
        const char* what;
        IRInst* y;
        IRInst* forwardedX; // the previous group's x result
        bool fits;
    };
    const Step steps[] = {
        {"x alone", nullptr, nullptr, true},
        {"y filled with a third value", b, nullptr, false},
        {"y replaced by a value met before", again, nullptr, true},
        {"y back to the third value", b, nullptr, false},
        {"y emptied", nullptr, nullptr, true},
        {"y filled again", b, nullptr, false},
        {"the third value forwarded", b, r[2], true},
        {"forwarding gone", b, nullptr, false},
    };
    m.slots[kSlotX] = a;
    for (const Step& step : steps) {
        r[2]->SetDestSwizzleWord(test::Mask("x"));
        m.slots[kSlotY] = step.y;
        m.previousVector[0] = step.forwardedX;
        EXPECT_EQ(tryC(), step.fits) << step.what;
    }
    // A candidate that fits leaves nothing behind for the next one.
    m.previousVector[0] = nullptr;
    m.slots[kSlotY] = nullptr;
    EXPECT_TRUE(tryC());
    EXPECT_TRUE(tryC());
    m.Reset();
    m.slots[kSlotY] = b;
    EXPECT_TRUE(tryC()) << "after Reset only y is settled";
}

// A try adds the candidate's reads to the kept state of the settled
// instructions and takes them out again: a trans candidate's constant and
// register reads, a vector candidate's row, and the values a candidate that
// did not fit had already assigned in a bank must all be gone for the next
// try, which must agree with a state built anew.
TEST_F(BankReadStateTest, ATryLeavesTheKeptStateAsItFoundIt) {
    IRInst* r[4] = {Value(), Value(), Value(), Value()};
    IRInst* k = Constant(0);
    IRInst* a = Inst(IROp::ADD_V, "x", {{r[0], Sel("xxxx")}, {r[1], Sel("xxxx")}});
    // Bank x: r0 and r1 settled; the third value fits, a fourth does not.
    IRInst* third = Inst(IROp::MOV_V, "z", {{r[3], Sel("xxxx")}});
    IRInst* fourth = Inst(IROp::ADD_V, "y", {{r[2], Sel("xxxx")}, {r[3], Sel("xxxx")}});
    IRInst* trans = Inst(IROp::MUL_V, "x", {{k, Sel("xxxx")}, {r[2], Sel("yyyy")}});
    BundleMachineModel& m = model();
    m.slots[kSlotX] = a;
    auto same = [](const BankReadState& x, const BankReadState& y) {
        bool equal = x.transConstants == y.transConstants;
        for (int32_t i = 0; i < kReadCycles; ++i) {
            equal = equal && x.transReads[i] == y.transReads[i] && x.transForwarded[i] == y.transForwarded[i];
            for (int32_t slot = 0; slot < 4; ++slot) equal = equal && x.vectorReads[slot][i] == y.vectorReads[slot][i];
        }
        return equal;
    };
    ASSERT_TRUE(TryAgainstFresh(kSlotZ, third));
    const BankReadState kept = m.settled.state;
    struct Case {
        const char* what;
        int32_t slot;
        IRInst* inst;
        bool fits;
    };
    const Case cases[] = {
        {"trans reads a constant and a register", kSlotTrans, trans, true},
        {"a fourth value of bank x", kSlotY, fourth, false},
        {"the third value again", kSlotZ, third, true},
        {"the third value in trans", kSlotTrans, third, true},
        {"the fourth value once more", kSlotY, fourth, false},
        {"trans again", kSlotTrans, trans, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TryAgainstFresh(c.slot, c.inst), c.fits) << c.what;
        EXPECT_TRUE(same(m.settled.state, kept)) << c.what;
    }
}

// A candidate that fitted keeps its reads for the AddInst that follows; a
// change to it in between must make AddInst count the reads it has then.
// Bank x holds r0 and r1 (slot x); the candidate in z reads r3, a third
// value, so a probe in y reading r2 fits only when the candidate no longer
// reads r3 from bank x. Each probe must also agree with a state built anew.
TEST_F(BankReadStateTest, AnAddedCandidateCountsTheReadsItHasWhenAdded) {
    IRInst* r[4] = {Value(), Value(), Value(), Value()};
    IRInst* a = Inst(IROp::ADD_V, "x", {{r[0], Sel("xxxx")}, {r[1], Sel("xxxx")}});
    IRInst* probe = Inst(IROp::MOV_V, "y", {{r[2], Sel("xxxx")}});
    BundleMachineModel& m = model();
    struct Case {
        const char* what;
        std::function<void(IRInst*)> between;
        bool probeFits;
    };
    const Case cases[] = {
        {"unchanged", [](IRInst*) {}, false},
        {"reads a value bank x holds", [&](IRInst* c) { c->SetOperandDef(1, r[0], compiler()); }, true},
        {"reads another component", [](IRInst* c) { c->SetSwizzleWord(1, Sel("yyyy")); }, true},
        // Added in w, not the slot it was tried in: still r3 from bank x.
        {"moved to channel w", [](IRInst* c) { c->SetDestSwizzleWord(test::Mask("w")); }, false},
        {"moved to w and reading w",
         [](IRInst* c) {
             c->SetDestSwizzleWord(test::Mask("w"));
             c->SetSwizzleWord(1, Sel("wwww"));
         },
         true},
    };
    for (const Case& c : cases) {
        m.Reset();
        m.slots[kSlotX] = a;
        IRInst* candidate = Inst(IROp::MOV_V, "z", {{r[3], Sel("xxxx")}});
        ASSERT_TRUE(m.CanAddInst(candidate)) << c.what;
        c.between(candidate);
        m.AddInst(candidate);
        EXPECT_EQ(TryAgainstFresh(kSlotY, probe), c.probeFits) << c.what;
    }
}

// A settled entry's reads take part in every later try, also in the first
// look at all codes 0: x reads three values of bank x, one per cycle, so a
// probe reading one of them in two cycles fits under no codes, while one
// reading two of them fits once its code follows x's. x is settled either
// after its own try (its kept reads) or as an entry met by the try.
TEST_F(BankReadStateTest, ASettledEntryTakesPartInEveryTry) {
    IRInst* r[4] = {Value(), Value(), Value(), Value()};
    BundleMachineModel& m = model();
    struct Probe {
        const char* what;
        IRInst* inst;
        bool fits;
    };
    const Probe probes[] = {
        {"one value in two cycles",
         Inst(IROp::MULADD_V, "y", {{r[0], Sel("xxxx")}, {r[3], Sel("yyyy")}, {r[0], Sel("xxxx")}}), false},
        {"two values in x's cycles",
         Inst(IROp::MULADD_V, "y", {{r[0], Sel("xxxx")}, {r[3], Sel("yyyy")}, {r[1], Sel("xxxx")}}), true},
    };
    for (const bool afterTry : {true, false}) {
        for (const Probe& p : probes) {
            m.Reset();
            IRInst* x = Inst(IROp::MULADD_V, "x", {{r[0], Sel("xxxx")}, {r[1], Sel("xxxx")}, {r[2], Sel("xxxx")}});
            if (afterTry) {
                ASSERT_TRUE(m.CanAddInst(x));
                m.AddInst(x);
            } else {
                m.slots[kSlotX] = x;
            }
            EXPECT_EQ(TryAgainstFresh(kSlotY, p.inst), p.fits) << p.what << (afterTry ? ", after its try" : "");
            // The answer holds again once the state is kept.
            EXPECT_EQ(TryAgainstFresh(kSlotY, p.inst), p.fits) << p.what << ", tried again";
        }
    }
}

TEST_F(BankReadStateTest, TwoRegistersOfOneBankAsSourceZero) {
    IRInst* r1 = Value();
    IRInst* r2 = Value();
    IRInst* a = Inst(IROp::MOV_V, "x", {{r1, Sel("xxxx")}});
    IRInst* b = Inst(IROp::MOV_V, "y", {{r2, Sel("xxxx")}});
    BankReadState s{};
    ASSERT_TRUE(Build(a, b, nullptr, nullptr, nullptr, &s));
    std::array<int32_t, 5> codes{};
    ASSERT_TRUE(FindBankSwizzle(s, codes.data()));
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 2);
}

// The trans slot reads its constant operands in the first cycles.
TEST_F(BankReadStateTest, TransConstantsComeFirst) {
    IRInst* c0 = Constant(0);
    IRInst* c1 = Constant(1);
    IRInst* r = Value();
    std::array<int32_t, 5> codes{};
    BankReadState s{};

    // Constant then register: code 0 reads the register in cycle 1, not
    // below the one constant.
    IRInst* one = Inst(IROp::MUL_V, "x", {{c0, Sel("xxxx")}, {r, Sel("yyyy")}});
    ASSERT_TRUE(Build(nullptr, nullptr, nullptr, nullptr, one, &s));
    EXPECT_EQ(s.transConstants, 1);
    EXPECT_EQ(s.transReads[1], Id(1, 0));
    ASSERT_TRUE(FindBankSwizzle(s, codes.data()));
    EXPECT_EQ(codes[4], 0);

    // Two constants then a register: code 0 reads it in cycle 0 (below 2),
    // code 1 in cycle 2.
    IRInst* two = Inst(IROp::MULADD_V, "x", {{c0, Sel("xxxx")}, {c1, Sel("xxxx")}, {r, Sel("zzzz")}});
    ASSERT_TRUE(Build(nullptr, nullptr, nullptr, nullptr, two, &s));
    EXPECT_EQ(s.transConstants, 2);
    EXPECT_EQ(s.transReads[2], Id(2, 0));
    ASSERT_TRUE(FindBankSwizzle(s, codes.data()));
    EXPECT_EQ(codes[4], 1);

    // The same with PS as the third operand: no read port, but still not
    // before the constants.
    IRInst* previous = Value();
    previous->SetDestSwizzleWord(test::Mask("z"));
    ps_ = previous;
    IRInst* forwarded = Inst(IROp::MULADD_V, "x", {{c0, Sel("xxxx")}, {c1, Sel("xxxx")}, {previous, Sel("zzzz")}});
    ASSERT_TRUE(Build(nullptr, nullptr, nullptr, nullptr, forwarded, &s));
    EXPECT_EQ(s.transReads[2], -1);
    EXPECT_EQ(s.transForwarded[2], 1);
    ASSERT_TRUE(FindBankSwizzle(s, codes.data()));
    EXPECT_EQ(codes[4], 1);
}

// Which component a vector slot reads of each source.
TEST_F(BankReadStateTest, ReadComponentsPerSlot) {
    IRInst* r = Value();
    IRInst* q = Value();
    BankReadState s{};

    // A 64-bit operation reads the partner channel's entry; the 32-bit
    // operand of FLT32_TO_FLT64 reads entry x for x and y.
    IRInst* add64 = Inst(IROp::ADD_64, "xy", {{r, Sel("xyzw")}, {q, Sel("zwxy")}});
    ASSERT_TRUE(Build(add64, add64, nullptr, nullptr, nullptr, &s));
    EXPECT_EQ(s.vectorReads[0][0], Id(1, 0)); // x reads entry y of r: r.y
    EXPECT_EQ(s.vectorReads[0][1], Id(3, 0)); // entry y of q: q.w
    EXPECT_EQ(s.vectorReads[1][0], Id(0, 0)); // y reads entry x: r.x
    EXPECT_EQ(s.vectorReads[1][1], Id(2, 0)); // q.z
    IRInst* widen = Inst(IROp::FLT32_TO_FLT64, "zw", {{r, Sel("xyzw")}});
    ASSERT_TRUE(Build(nullptr, nullptr, widen, widen, nullptr, &s));
    EXPECT_EQ(s.vectorReads[2][0], Id(2, 0)); // entry z for z and w
    EXPECT_EQ(s.vectorReads[3][0], Id(2, 0));

    // A one-channel instruction in another channel's slot reads the first
    // component its swizzle uses.
    IRInst* moved = Inst(IROp::MOV_V, "x", {{r, Sel("w___")}});
    ASSERT_TRUE(Build(nullptr, nullptr, moved, nullptr, nullptr, &s));
    EXPECT_EQ(s.vectorReads[2][0], Id(3, 0));

    // A reduction reads the slot's own entry in each slot.
    IRInst* dot = Inst(IROp::DOT4_V, "x", {{r, Sel("xyzw")}, {q, Sel("xyzw")}});
    ASSERT_TRUE(Build(dot, dot, dot, dot, nullptr, &s));
    for (int32_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(s.vectorReads[slot][0], Id(slot, 0)) << slot;
        EXPECT_EQ(s.vectorReads[slot][1], Id(slot, 1)) << slot;
        EXPECT_EQ(s.vectorReads[slot][2], -1) << slot; // two inputs only
    }

    // One read serves positions 0 and 1 when both read the same component
    // of one value; position 2 is not merged.
    IRInst* square = Inst(IROp::MULADD_V, "x", {{r, Sel("xxxx")}, {r, Sel("xxxx")}, {r, Sel("xxxx")}});
    ASSERT_TRUE(Build(square, nullptr, nullptr, nullptr, nullptr, &s));
    EXPECT_EQ(s.vectorReads[0][0], Id(0, 0));
    EXPECT_EQ(s.vectorReads[0][1], -1);
    EXPECT_EQ(s.vectorReads[0][2], Id(0, 0));

    // Position 1 keeps its read when it reads what another slot read
    // first, or another component of position 0's value.
    IRInst* first = Inst(IROp::ADD_V, "x", {{r, Sel("xxxx")}, {q, Sel("xxxx")}});
    IRInst* swapped = Inst(IROp::ADD_V, "y", {{q, Sel("xxxx")}, {r, Sel("xxxx")}});
    IRInst* across = Inst(IROp::ADD_V, "z", {{r, Sel("xxxx")}, {r, Sel("yyyy")}});
    ASSERT_TRUE(Build(first, swapped, across, nullptr, nullptr, &s));
    EXPECT_EQ(s.vectorReads[0][0], Id(0, 0));
    EXPECT_EQ(s.vectorReads[0][1], Id(0, 1));
    EXPECT_EQ(s.vectorReads[1][0], Id(0, 1));
    EXPECT_EQ(s.vectorReads[1][1], Id(0, 0));
    EXPECT_EQ(s.vectorReads[2][0], Id(0, 0));
    EXPECT_EQ(s.vectorReads[2][1], Id(1, 0));
}

// The eight-factor dot product reads one factor pair per slot.
TEST_F(BankReadStateTest, EightFactorDotReadsAPairPerSlot) {
    std::vector<test::BundleFixture::Src> factors;
    for (int32_t i = 0; i < 8; ++i) factors.push_back({Value(), Sel("xyzw")});
    IRInst* dot = Inst(IROp::DOT4_8S, "x", factors);
    BankReadState s{};
    ASSERT_TRUE(Build(dot, dot, dot, dot, nullptr, &s));
    for (int32_t slot = 0; slot < 4; ++slot) {
        EXPECT_EQ(s.vectorReads[slot][0], Id(slot, 0)) << slot;
        EXPECT_EQ(s.vectorReads[slot][1], Id(slot, 1)) << slot;
        EXPECT_EQ(s.vectorReads[slot][2], -1) << slot;
    }
    // Eight different values of one component overflow that bank.
    std::vector<test::BundleFixture::Src> sameComponent;
    for (int32_t i = 0; i < 8; ++i) sameComponent.push_back({Value(), Sel("xxxx")});
    IRInst* bad = Inst(IROp::DOT4_8S, "x", sameComponent);
    EXPECT_FALSE(Build(bad, bad, bad, bad, nullptr, &s));
}

// A MIX is read through to its register source; a component it takes from
// a literal is a constant read.
TEST_F(BankReadStateTest, AMixIsReadThroughToItsRegisterSource) {
    IRInst* r = Value();
    IRInst* mix = IRInst::Create(IROp::MIX, compiler());
    mix->GetOperand(0)->type = 59;
    mix->SetOperandDef(1, r, compiler());
    mix->SetSwizzleWord(1, Sel("zz__")); // x and y from r.z, z and w from literals
    IRInst* lit = Literal(test::kTwo);
    mix->SetOperandDef(2, lit, compiler());
    mix->SetSwizzleWord(2, Sel("__xx"));
    IRInst* user = Inst(IROp::MUL_V, "x", {{mix, Sel("xxxx")}, {mix, Sel("wwww")}});
    BankReadState s{};
    ASSERT_TRUE(Build(nullptr, nullptr, nullptr, nullptr, user, &s));
    EXPECT_EQ(s.transReads[0], Id(2, 0)); // r.z
    EXPECT_EQ(s.transReads[1], -1);
    EXPECT_EQ(s.transConstants, 1);
}

} // namespace
} // namespace sc
