/*
 * Exercises the compiler object and the C-style interface around it: value tables, option bits,
 * the retry rule, creation and destruction, and what a compile writes to its outputs. The real
 * pipeline is replaced by a compileShader callback, which gets its test's state through
 * compileShaderContext and raises errors to drive further attempts. Targets come from a provider
 * that is global to the process, so the fixtures install it before use and take it out again.
 * Client memory comes from a recording allocator, and many tests end by requiring that none of it
 * is still live.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "CoreTestSupport.h"
#include "sc/core/Compiler.h"
#include "sc/core/SCInterface.h"
#include "sc/core/ValueTables.h"

namespace sc {
namespace {

using test::TestAllocator;
using test::TestTarget;

// Targets and target sets made from client memory, as the targets library
// does, with settable features.
struct TestTargetSet : TargetSetBase {
    // With unified set, pixel and vertex point to the same object, so whoever frees them must
    // compare the two first.
    TestTarget* pixel = nullptr;
    TestTarget* vertex = nullptr;
    bool unified = false;
    TargetQueries* PixelTarget() const override { return pixel; }
    TargetQueries* VertexTarget() const override { return vertex; }
    TargetQueries* UnifiedTarget() const override { return unified ? pixel : nullptr; }
    void Build(Compiler* c, uint32_t kind) override;
    void Release(Compiler* c) override;
};

// Keeps only the last limit written, which lets a test see the order of writes when one target
// serves both shader kinds.
struct LimitTarget : TestTarget {
    uint32_t limit = 0;
    void SetInstructionLimit(uint32_t l) override { limit = l; }
};

// The object is built in client memory by placement new, so it must go back through FreeTarget,
// which runs the destructor by hand and then calls Free; a plain delete would hand the block to
// the wrong heap.
LimitTarget* NewTarget(Compiler* c) { return new (c->Malloc(sizeof(LimitTarget))) LimitTarget(); }
void FreeTarget(Compiler* c, TargetQueries* t) {
    if (t == nullptr) return;
    t->~TargetQueries();
    c->Free(t);
}

void TestTargetSet::Build(Compiler* c, uint32_t kind) {
    // Kinds 5 and up share one target between pixel and vertex; kinds 1 to 4 get two. Kind 4, for
    // example, makes two allocations here and kind 5 makes one.
    unified = kind >= 5;
    pixel = NewTarget(c);
    vertex = unified ? pixel : NewTarget(c);
}

void TestTargetSet::Release(Compiler* c) {
    // Entries a failed build left empty are skipped.
    if (vertex != pixel) FreeTarget(c, vertex);
    // This frees the shared object once in the unified case, since the test above skipped vertex
    // when it equals pixel.
    FreeTarget(c, pixel);
}

// Written by NewSet before it checks the kind, so tests can read which kind creation asked for,
// even one that is refused.
uint32_t gLastKind = 0;
TargetQueries* CreateDefault(Compiler* c) { return NewTarget(c); }
TargetSetBase* NewSet(Compiler* c, uint32_t kind) {
    gLastKind = kind;
    // Kinds 1 to 11 get a set; kind 0 and anything above 11 get null in its place.
    if (kind == 0 || kind > 11) return nullptr;
    return new (c->Malloc(sizeof(TestTargetSet))) TestTargetSet();
}
// The entries are the default target's creator, the function that frees it and the creator of
// target sets, in that order.
const TargetProvider kProvider = {&CreateDefault, &FreeTarget, &NewSet};

// Drives a bare Compiler without the SC interface. Tests either call its methods directly or go
// through Run, which puts a callback in the pipeline's place and counts the attempts.
class CompilerTest : public ::testing::Test {
protected:
    // Members are constructed before this body runs, so compiler exists before the provider is
    // installed; its target is therefore assigned by hand.
    CompilerTest() {
        SetTargetProvider(&kProvider);
        compiler.target = &target;
    }
    // Tests that call CreateArenas themselves leave the arenas open, so they are released here.
    // The provider is reset because it outlives the fixture and would otherwise reach tests that
    // expect none.
    ~CompilerTest() override {
        compiler.ReleaseArenas();
        SetTargetProvider(nullptr);
    }

    // Runs Compile with a stand-in pipeline.
    uint32_t Run(std::function<void(Compiler*, uint32_t attempt)> body, const uint32_t* bits = nullptr) {
        // The lambda below captures nothing; the fixture reaches it through compileShaderContext
        // instead, which is why the body is kept in a member and not in a local.
        stage = std::move(body);
        attempt = 0;
        compiler.compileShader = [](Compiler* c, const ILProgram*, void* ctx) {
            auto* self = static_cast<CompilerTest*>(ctx);
            // The counter goes up before the call, so the body sees 1 on its first attempt. An
            // error raised in the body cannot lose the count, and tests read the total from
            // attempt afterwards.
            self->stage(c, ++self->attempt);
        };
        compiler.compileShaderContext = this;
        return compiler.Compile(nullptr, nullptr, 0, bits, nullptr);
    }

    // Declared before compiler, so it is constructed first and destroyed last; compiler holds its
    // address as the allocator's user data.
    TestAllocator alloc;
    TestTarget target;
    Compiler compiler{&TestAllocator::Alloc, &TestAllocator::Release, &alloc};
    std::function<void(Compiler*, uint32_t)> stage;
    uint32_t attempt = 0;
};

// Constants: one node per bit pattern, found again by its bits and by its
// number, through many patterns that crowd one bucket (floats whose low bits
// are all zero) and many that do not.
TEST_F(CompilerTest, ConstantsAreOnePerBitPatternThroughGrowth) {
    // The arenas are created before the tables here and in the other table tests; keep that order
    // when adding one.
    compiler.CreateArenas();
    compiler.MakeValueTables([](Word, Word) { return 1; });
    std::vector<uint32_t> patterns;
    // The largest is 599 << 20, which still fits in 32 bits, so all 600 patterns differ. They are
    // even, and the 2400 below are odd, because odd times odd stays odd modulo 2^32. The two
    // groups therefore share no pattern, and the size check can expect 3000 nodes.
    for (uint32_t i = 0; i < 600; ++i) patterns.push_back(i << 20);                    // one bucket
    for (uint32_t i = 0; i < 2400; ++i) patterns.push_back((2 * i + 1) * 2654435761u); // odd: spread
    std::vector<ConstantNode*> made;
    for (uint32_t bits : patterns) {
        ConstantNode* n = compiler.GetOrAddConstant(bits);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->bits, bits);
        made.push_back(n);
    }
    ASSERT_EQ(compiler.valueTables->constants->Size(), patterns.size());
    for (size_t i = 0; i < patterns.size(); ++i) {
        ASSERT_EQ(compiler.GetOrAddConstant(patterns[i]), made[i]) << i;
        ASSERT_EQ(compiler.FindConstantByValueNumber(made[i]->valueNumber), made[i]) << i;
        // Constants are numbered downwards from -1 in the order they were made: the first gets -1,
        // the second -2, and the last of the 3000 gets -3000.
        EXPECT_EQ(made[i]->valueNumber, -static_cast<int32_t>(i) - 1);
        EXPECT_EQ(compiler.valueTables->constants->PtrAt<ConstantNode>(static_cast<uint32_t>(i)), made[i]);
    }
    EXPECT_EQ(compiler.valueTables->constants->Size(), patterns.size()); // nothing added by the look-ups
    // One past the last number given out, here -3001, has to miss. Positive numbers belong to
    // other values, so 5 misses as well.
    EXPECT_EQ(compiler.FindConstantByValueNumber(-static_cast<int32_t>(patterns.size()) - 1), nullptr);
    EXPECT_EQ(compiler.FindConstantByValueNumber(5), nullptr);
}

// Value-information nodes: one per number asked for, found again by
// number, numbers 0 and below and numbers not yet given out kept apart, all
// found again after many numbers were given out. Expression nodes and bare
// numbers count up together and are no value-information nodes.
TEST_F(CompilerTest, ValueInformationIsFoundByNumber) {
    compiler.CreateArenas();
    compiler.MakeValueTables([](Word, Word) { return 1; });
    // This makes the nodes for the reserved numbers 1 to 3, which the loop below finds without
    // adding them. The first number given out afterwards is 4.
    AddInitialValueInfos(&compiler);
    ValueNode* reserved[3];
    for (int32_t n = 1; n <= 3; ++n) {
        reserved[n - 1] = compiler.FindValueInfo(n);
        ASSERT_NE(reserved[n - 1], nullptr) << n;
        EXPECT_EQ(reserved[n - 1]->valueNumber, n);
        EXPECT_EQ(compiler.GetOrAddValueInfo(n), reserved[n - 1]) << n;
    }
    EXPECT_EQ(compiler.FindValueInfo(4), nullptr);
    // Not given out yet: kept, and found again once it is.
    ValueNode* early = compiler.GetOrAddValueInfo(6);
    // Number 6 is asked for before the counter gets there. The check is repeated after 3000
    // numbers are given out, when 6 has been passed, to show that the early node is not lost or
    // replaced.
    EXPECT_EQ(compiler.FindValueInfo(6), early);
    std::vector<int32_t> given;
    for (uint32_t i = 0; i < 3000; ++i)
        given.push_back(i % 3 == 1 ? compiler.NewExpression(i % 4, 0)->valueNumber : compiler.NewValueNumber());
    // Both sources draw from one counter, so the mixed sequence has no gaps: entry 0 is 4 and
    // entry 2999 is 3003.
    for (uint32_t i = 0; i < given.size(); ++i) ASSERT_EQ(given[i], static_cast<int32_t>(i) + 4) << i;
    EXPECT_EQ(compiler.FindValueInfo(6), early);
    // Number 5 belongs to i = 1, where i % 3 == 1 chose NewExpression.
    EXPECT_EQ(compiler.FindValueInfo(5), nullptr); // an expression's number has no node
    // Given out, then asked for: kept by number, each found again.
    std::vector<ValueNode*> asked;
    // 3003 is 7 * 429, so the loop visits the multiples of 7 from 3003 down to 7, which makes 429
    // nodes. It never meets 6, whose early node already exists and would upset the size check at
    // the end.
    for (int32_t n = 3003; n >= 4; n -= 7) {
        ValueNode* node = compiler.GetOrAddValueInfo(n);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->valueNumber, n);
        asked.push_back(node);
    }
    for (ValueNode* n : asked) ASSERT_EQ(compiler.FindValueInfo(n->valueNumber), n) << n->valueNumber;
    for (ValueNode* n : asked) ASSERT_EQ(compiler.GetOrAddValueInfo(n->valueNumber), n) << n->valueNumber;
    // 3002 was given out but never asked for, and 3004 was never given out; a lookup must not
    // create a node for either.
    EXPECT_EQ(compiler.FindValueInfo(3002), nullptr);
    EXPECT_EQ(compiler.FindValueInfo(3004), nullptr);
    EXPECT_EQ(compiler.FindValueInfo(kValueUnknown), nullptr);
    ValueNode* far = compiler.GetOrAddValueInfo(kValueUnknown);
    EXPECT_EQ(compiler.FindValueInfo(kValueUnknown), far);
    // Below 1: a negative number is found again; 0 is no value, never found.
    ValueNode* negative = compiler.GetOrAddValueInfo(-7);
    EXPECT_EQ(compiler.GetOrAddValueInfo(-7), negative);
    EXPECT_EQ(compiler.FindValueInfo(-8), nullptr);
    ValueNode* zero = compiler.GetOrAddValueInfo(0);
    // Each request for 0 makes a new node, so these two lines add two. Together with the nodes for
    // kValueUnknown and -7 they are the 4 in the size check below.
    EXPECT_NE(compiler.GetOrAddValueInfo(0), zero);
    EXPECT_EQ(compiler.FindValueInfo(0), nullptr);
    for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(compiler.FindValueInfo(n), reserved[n - 1]);
    // Every value-information node is listed once, in the order made.
    ASSERT_EQ(compiler.valueTables->values->Size(), 3u + 1u + asked.size() + 4u);
    // Entries 0 to 2 are the reserved nodes, so the early node for 6 is entry 3, and the first
    // node of the descending loop, number 3003, is entry 4.
    EXPECT_EQ(compiler.valueTables->values->PtrAt<ValueNode>(3), early);
    EXPECT_EQ(compiler.valueTables->values->PtrAt<ValueNode>(4), asked[0]);
}

// Expression nodes are handed out from blocks of the tables: many of them,
// past several blocks and again with new tables, each keep the record,
// channel and number they were made with, and numbers count up afresh
// with each set of tables.
TEST_F(CompilerTest, ExpressionNodesKeepTheirFieldsAcrossBlocks) {
    compiler.CreateArenas();
    // Three full blocks and five nodes more, so the run crosses three block borders and ends
    // inside a block that is only partly used.
    constexpr uint32_t kNodes = 3 * ValueTables::kExpressionBlock + 5;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The second round builds new tables on the same arenas. Numbers must start again from the
        // beginning, not carry on from round one.
        compiler.MakeValueTables([](Word, Word) { return 1; });
        std::vector<ExpressionNode*> nodes;
        for (uint32_t i = 0; i < kNodes; ++i) {
            // Each record occurs once in a round, so GetOrAddExpression has no equal expression to
            // return and must make a node just as NewExpression does.
            const Word record = 0x1000 + i;
            nodes.push_back(i % 2 == 0 ? compiler.NewExpression(i % 4, record)
                                       : compiler.GetOrAddExpression(i % 4, record, false));
            ASSERT_NE(nodes.back(), nullptr) << i;
        }
        // A set drops repeated pointers, so its full size proves that no node was handed out twice
        // within the round.
        EXPECT_EQ(std::set<ExpressionNode*>(nodes.begin(), nodes.end()).size(), kNodes);
        for (uint32_t i = 0; i < kNodes; ++i) {
            EXPECT_EQ(nodes[i]->record, 0x1000 + i) << i;
            EXPECT_EQ(nodes[i]->channel, i % 4) << i;
            // The count starts above the reserved numbers even though this test never calls
            // AddInitialValueInfos.
            EXPECT_EQ(nodes[i]->valueNumber, static_cast<int32_t>(i) + kReservedValueNumbers + 1) << i;
        }
    }
}

TEST_F(CompilerTest, DefaultOptionsAndTuningWords) {
    compiler.SetDefaultOptions();
    // The two lists are samples. An option in neither of them, such as 6 or 89, is not checked
    // here, so a changed default there would not fail this test.
    const uint32_t on[] = {1,  3,  5,  9,  11, 13, 15, 16, 18, 20, 22, 24, 29, 31,  49,  53,  54,  57,
                           60, 62, 64, 67, 73, 75, 77, 79, 81, 82, 84, 86, 92, 102, 106, 108, 110, 128};
    const uint32_t off[] = {0,  2,  4,  10, 14, 17, 21, 23,  30,  50,  52,  55,  56,  61,  63, 65,
                            66, 74, 76, 80, 83, 85, 93, 101, 103, 105, 109, 129, 138, 139, 143};
    for (uint32_t n : on) EXPECT_TRUE(compiler.OptionBit(n)) << n;
    for (uint32_t n : off) EXPECT_FALSE(compiler.OptionBit(n)) << n;
    EXPECT_EQ(compiler.level, 1u);
    EXPECT_EQ(compiler.tuning[2], 0x7FFFFFFFu);
    EXPECT_EQ(compiler.tuning[13], 32u);
    EXPECT_EQ(compiler.tuning[30], 32u);
    EXPECT_EQ(compiler.tuning[31], 4u);
    EXPECT_EQ(compiler.tuning[34], 4u);
    EXPECT_TRUE(compiler.IsLevel(0, 1));
    EXPECT_FALSE(compiler.IsLevel(1, 1));
}

// Each row starts from the defaults, applies a set of client bits and checks the listed options
// and the level. Some expected options are on by default, such as 31: the first row shows that
// bits 17 and 20 leave it on, while the second shows that bit 16 clears it.
TEST_F(CompilerTest, ClientBitsChangeOptionsInBitOrder) {
    struct Case {
        std::vector<uint32_t> bits;
        std::vector<uint32_t> set, cleared;
        int level;
    };
    const Case cases[] = {
        // clang-format off
        {{17, 20}, {89, 31}, {}, 3},
        {{16}, {}, {89, 31}, 0},
        {{16, 18}, {89, 31}, {}, 1},
        {{24}, {}, {47, 26}, 1},
        {{25}, {}, {11, 25, 35, 36, 47, 68, 70, 78, 85}, 1},
        {{5, 8, 12, 15}, {96, 99, 74, 87}, {}, 1},
        {{9, 11, 22, 23, 39, 43}, {}, {75, 66, 82, 54, 84, 5}, 1},
        {{31, 34, 35, 41, 42, 49, 50}, {4, 50, 51, 106, 17, 2, 30}, {}, 1},
        {{44, 48, 51, 54}, {129, 133, 135, 138}, {}, 1},
        {{0, 1, 2, 3, 4, 10, 21, 26, 27}, {}, {}, 1}, // no effect
        // clang-format on
    };
    for (const Case& c : cases) {
        uint32_t words[2] = {0, 0};
        // Client bits run up to 54 and so need both words; bit 35, for example, is bit 3 of
        // words[1].
        for (uint32_t b : c.bits) BitVecSet(words, b, true);
        // The rows share one compiler, so without this reset a row would inherit the options and
        // the level left by the row before.
        compiler.SetDefaultOptions();
        // Its option words come from the constructor alone. The row whose bits have no effect is
        // compared with them word by word, which also ties SetDefaultOptions to the constructor's
        // state.
        Compiler reference{nullptr, nullptr, nullptr};
        compiler.ApplyClientOptions(words);
        for (uint32_t n : c.set) EXPECT_TRUE(compiler.OptionBit(n)) << n;
        for (uint32_t n : c.cleared) EXPECT_FALSE(compiler.OptionBit(n)) << n;
        EXPECT_EQ(compiler.level, static_cast<uint32_t>(c.level));
        if (c.set.empty() && c.cleared.empty()) {
            for (uint32_t w = 0; w < kOptionWords; ++w) EXPECT_EQ(compiler.options[w], reference.options[w]);
        }
    }
}

// OptFlag is true only when the option bit is set and the target has the feature of the same
// number. The test takes away each half in turn, then the target itself, which also has to give
// false.
TEST_F(CompilerTest, OptFlagNeedsTheTargetFeature) {
    compiler.SetOption(50);
    EXPECT_FALSE(compiler.OptFlag(50));
    target.features.insert(50);
    EXPECT_TRUE(compiler.OptFlag(50));
    compiler.ClearOption(50);
    EXPECT_FALSE(compiler.OptFlag(50));
    EXPECT_TRUE(target.HasFeature(50)); // only the compiler's bit changed
    compiler.target = nullptr;
    compiler.SetOption(50);
    EXPECT_FALSE(compiler.OptFlag(50));
    EXPECT_FALSE(compiler.OptFlag(500));
}

// The answer is false for the ordinary target and true for a scalar-capable one, until option 2 is
// set and the target also lists feature 2.
TEST_F(CompilerTest, BlocksModifierFolding) {
    EXPECT_FALSE(compiler.BlocksModifierFolding());
    struct Scalar : TestTarget {
        bool IsScalarCapable() const override { return true; }
    } scalar;
    compiler.target = &scalar;
    EXPECT_TRUE(compiler.BlocksModifierFolding());
    compiler.SetOption(2);
    scalar.features.insert(2);
    EXPECT_FALSE(compiler.BlocksModifierFolding());
}

TEST_F(CompilerTest, RetryRuleTable) {
    struct Case {
        uint32_t code;
        RetryState before;
        bool flag15;
        bool retried;
        RetryState after; // compared on switches and counters
    };
    auto S = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint8_t e, uint8_t f, uint8_t g, int32_t h, int32_t i,
                int32_t j) {
        RetryState s;
        s.A = a;
        s.B = b;
        s.C = c;
        s.D = d;
        s.E = e;
        s.F = f;
        s.G = g;
        s.H = h;
        s.I = i;
        s.J = j;
        return s;
    };
    const Case cases[] = {
        // clang-format off
        {3, S(0, 1, 1, 1, 0, 0, 0, 0, 9, 0), false, true, S(1, 0, 1, 1, 0, 0, 0, 0, 9, 0)},
        {3, S(1, 1, 1, 1, 0, 0, 0, 4, 9, 2), false, true, S(1, 1, 1, 1, 0, 0, 0, 0, 3, 0)},
        {3, S(1, 1, 1, 1, 0, 0, 0, 0, 9, 0), false, true, S(1, 1, 0, 1, 0, 0, 0, 0, 9, 0)},
        {3, S(1, 1, 0, 1, 0, 0, 0, 0, 9, 0), true, true, S(1, 1, 0, 1, 1, 0, 0, 0, 9, 0)},
        {3, S(1, 1, 0, 1, 1, 0, 0, 0, 9, 0), true, true, S(1, 1, 0, 1, 1, 1, 0, 0, 9, 0)},
        {3, S(1, 1, 0, 1, 0, 0, 0, 0, 9, 0), false, false, S(1, 1, 0, 1, 0, 0, 0, 0, 9, 0)},
        {4, S(1, 1, 1, 1, 0, 0, 0, 2, 9, 0), false, true, S(1, 1, 1, 1, 0, 0, 0, 0, 1, 0)},
        {4, S(1, 1, 1, 1, 0, 0, 0, 0, 9, 0), false, true, S(1, 1, 0, 1, 0, 0, 0, 0, 9, 0)},
        {4, S(1, 1, 0, 1, 0, 0, 0, 0, 9, 0), false, false, S(1, 1, 0, 1, 0, 0, 0, 0, 9, 0)},
        {10, S(1, 1, 0, 1, 0, 0, 0, 0, 9, 0), false, true, S(1, 1, 0, 0, 0, 0, 0, 0, 9, 0)},
        {10, S(1, 1, 0, 0, 0, 0, 0, 0, 9, 0), false, false, S(1, 1, 0, 0, 0, 0, 0, 0, 9, 0)},
        {0, S(1, 1, 1, 1, 0, 0, 1, 0, 9, 3), false, true, S(1, 0, 0, 1, 0, 0, 0, 0, 0, 0)},
        {0, S(1, 1, 0, 1, 0, 0, 0, 0, 9, 3), false, false, S(1, 1, 0, 1, 0, 0, 0, 0, 9, 3)},
        {0, S(0, 1, 0, 1, 0, 0, 0, 0, 9, 0), false, false, S(0, 1, 0, 1, 0, 0, 0, 0, 9, 0)},
        {2, S(0, 1, 1, 1, 0, 0, 0, 0, 9, 0), false, false, S(0, 1, 1, 1, 0, 0, 0, 0, 9, 0)},
        {7, S(0, 1, 1, 1, 0, 0, 0, 0, 9, 0), false, false, S(0, 1, 1, 1, 0, 0, 0, 0, 9, 0)},
        // clang-format on
    };
    int row = 0;
    for (const Case& c : cases) {
        // Flag 15 is bit 15 of the target's flags, which is 0x8000.
        target.flags = c.flag15 ? 0x8000 : 0;
        RetryState s = c.before;
        s.compiler = &compiler;
        // Both fields start at values that show either outcome: a refused retry must clear the 1
        // in retry and leave attempts at 3, while a granted one must raise attempts to 4.
        s.attempts = 3;
        s.retry = 1;
        s.OnError(c.code);
        EXPECT_EQ(s.retry != 0, c.retried) << row;
        EXPECT_EQ(s.attempts, c.retried ? 4u : 3u) << row;
        const RetryState& w = c.after;
        EXPECT_EQ(s.A, w.A) << row;
        EXPECT_EQ(s.B, w.B) << row;
        EXPECT_EQ(s.C, w.C) << row;
        EXPECT_EQ(s.D, w.D) << row;
        EXPECT_EQ(s.E, w.E) << row;
        EXPECT_EQ(s.F, w.F) << row;
        EXPECT_EQ(s.G, w.G) << row;
        EXPECT_EQ(s.H, w.H) << row;
        EXPECT_EQ(s.I, w.I) << row;
        EXPECT_EQ(s.J, w.J) << row;
        ++row;
    }
}

// Runs the first row of the retry table through a whole compile. B starts on because the client
// bit sets option 51 and the target lists feature 51; one alone would not be enough for OptFlag.
// The first attempt sees A = 0 and B = 1, fails with 3, and the second sees them swapped.
TEST_F(CompilerTest, ErrorThreeWithAOffRetriesWithAOnAndBOff) {
    compiler.tuning[30] = 32;
    target.features = {50, 51};
    uint32_t bits[2] = {0, 0};
    BitVecSet(bits, 35, true); // option 51 on: B starts on
    std::vector<std::pair<int, int>> seen;
    uint32_t code = Run(
        [&](Compiler* c, uint32_t n) {
            seen.emplace_back(c->retry.A, c->retry.B);
            if (n == 1) c->Error(3);
        },
        bits);
    // The result is that of the last attempt, so the error of the first one does not show.
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::pair<int, int>{0, 1}));
    EXPECT_EQ(seen[1], (std::pair<int, int>{1, 0}));
}

// Client bit 24 clears options 47 and 26. The body switches 47 on after looking at it, so the
// second attempt sees it off only if the options were rebuilt, client bits included, before that
// attempt.
TEST_F(CompilerTest, ClientBitsHoldForEveryAttempt) {
    uint32_t bits[2] = {0, 0};
    BitVecSet(bits, 24, true);
    std::vector<bool> opt47;
    Run(
        [&](Compiler* c, uint32_t n) {
            opt47.push_back(c->OptionBit(47) || c->OptionBit(26));
            c->SetOption(47); // a pass change lasts one attempt only
            if (n == 1) c->Error(3);
        },
        bits);
    EXPECT_EQ(opt47, (std::vector<bool>{false, false}));
}

TEST_F(CompilerTest, AtMost32AttemptsInAll) {
    // Every failure asks for another attempt.
    uint32_t code = Run([](Compiler* c, uint32_t) {
        // Setting H anew in each attempt gives the rule for code 4 something to use up every time,
        // so it never runs out of fallbacks and only the cap can end the loop.
        c->retry.H = 5;
        c->Error(4);
    });
    EXPECT_EQ(attempt, 32u);
    EXPECT_EQ(code, 4u);
    // A restart that never stops asking is held to the same cap.
    code = Run([](Compiler* c, uint32_t) {
        // Asks for another attempt directly through the retry field. This path does not use the
        // rule's fallbacks, so it needs the cap just as much.
        c->retry.retry = 1;
        c->Error(21);
    });
    EXPECT_EQ(attempt, 32u);
    EXPECT_EQ(code, 21u);
}

// A body that sets retry itself gets its second attempt, but OnError is not run for it; attempts,
// which the rule raises on each granted retry, therefore still reads 0.
TEST_F(CompilerTest, RestartDoesNotConsultTheRetryRule) {
    uint32_t attemptsSeen = 0;
    uint32_t code = Run([&](Compiler* c, uint32_t n) {
        attemptsSeen = c->retry.attempts;
        if (n == 1) {
            c->retry.retry = 1;
            c->Error(21);
        }
    });
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(attempt, 2u);
    EXPECT_EQ(attemptsSeen, 0u); // the rule did not count a retry
}

TEST_F(CompilerTest, EveryAttemptReleasesItsMemory) {
    uint32_t code = Run([](Compiler* c, uint32_t n) {
        c->irArena->Malloc(50000);
        c->phaseArena->Malloc(10);
        if (n < 3) {
            // H of 1 buys one retry, so attempts 1 and 2 fail and are repeated while attempt 3
            // succeeds. The live set can only be empty if the memory of the failed attempts was
            // released too.
            c->retry.H = 1;
            c->Error(4);
        }
    });
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(attempt, 3u);
    EXPECT_TRUE(alloc.live.empty());
    // The pointer must be cleared as well as the arena freed, or a later use would reach released
    // memory.
    EXPECT_EQ(compiler.irArena, nullptr);
}

// Makes the n-th client allocation fail, for n from 1 to 6. The three large requests in the body
// add allocations, so the failure can fall before the pipeline or inside it. Either way the code
// is 2 and there is no second attempt: runs is 0 or 1.
TEST_F(CompilerTest, FailedAllocationIsErrorTwoWithoutRetry) {
    for (uint32_t n = 1; n <= 6; ++n) {
        TestAllocator a;
        Compiler c{&TestAllocator::Alloc, &TestAllocator::Release, &a};
        c.target = &target;
        a.failAt = n;
        int runs = 0;
        c.compileShader = [](Compiler* cc, const ILProgram*, void* ctx) {
            ++*static_cast<int*>(ctx);
            cc->irArena->Malloc(100000);
            cc->irArena->Malloc(100000);
            cc->irArena->Malloc(100000);
        };
        c.compileShaderContext = &runs;
        uint32_t code = c.Compile(nullptr, nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(code, 2u) << n;
        EXPECT_FALSE(c.retry.retry);
        EXPECT_LE(runs, 1);
        EXPECT_TRUE(a.live.empty()) << n;
    }
}

// The SC interface with client callbacks.

int Hook3(void*, void*, void*) { return 0; }
// This and the file callbacks below do nothing; creation is tested only for whether their pointers
// are present.
void Hook4(void*, void*, void*, void*) {}
void* FileOpen(const char*, uint32_t) { return nullptr; }
int FileClose(void*) { return 0; }
uint32_t FileRead(void*, void*, uint32_t) { return 0; }
uint32_t FileWrite(void*, const void*, uint32_t) { return 0; }

// Fills a client table with every callback that creation checks, so a test needs to change only
// the entry it is about. The default family is 70.
class SCInterfaceTest : public ::testing::Test {
protected:
    SCInterfaceTest() {
        SetTargetProvider(&kProvider);
        table = SCClientTable{};
        table.chipFamily = 70;
        table.userData = &alloc;
        table.alloc = &TestAllocator::Alloc;
        table.release = &TestAllocator::Release;
        table.hook3 = &Hook3;
        table.hook4 = &Hook4;
        table.fileOpen = &FileOpen;
        table.fileClose = &FileClose;
        table.fileRead = &FileRead;
        table.fileWrite = &FileWrite;
    }
    ~SCInterfaceTest() override { SetTargetProvider(nullptr); }

    TestAllocator alloc;
    SCClientTable table;
    // Only its address matters: creation refuses a null second argument.
    int second = 0;
};

// The mappings are plain functions, so no instance is made here. Families 71 and 81 are split by
// revision: 81 with revision 21 gives generation 10, and with 41 it gives 8. An unknown family
// gives generation 0.
TEST_F(SCInterfaceTest, GenerationsAndResultCodes) {
    EXPECT_EQ(SCMapFamilyToGeneration(71, 41), 7u);
    EXPECT_EQ(SCMapFamilyToGeneration(71, 61), 6u);
    EXPECT_EQ(SCMapFamilyToGeneration(72, 60), 7u);
    EXPECT_EQ(SCMapFamilyToGeneration(81, 21), 10u);
    EXPECT_EQ(SCMapFamilyToGeneration(81, 41), 8u);
    EXPECT_EQ(SCMapFamilyToGeneration(26, 0), 1u);
    EXPECT_EQ(SCMapFamilyToGeneration(65, 0), 2u);
    EXPECT_EQ(SCMapFamilyToGeneration(63, 0), 3u);
    EXPECT_EQ(SCMapFamilyToGeneration(75, 0), 9u);
    EXPECT_EQ(SCMapFamilyToGeneration(99, 0), 0u);
    EXPECT_EQ(SCGenerationToTargetKind(3), 4u);
    EXPECT_EQ(SCGenerationToTargetKind(4), 0u);
    EXPECT_EQ(SCGenerationToTargetKind(12), 0u);
    // Each pair is an internal code and the result the client sees. Codes 10, 21 and 99 all come
    // out as 5, whereas 2 and 12 pass through unchanged, which the failure tests below depend on.
    const uint32_t map[][2] = {{0, 0},   {1, 1},   {2, 2},  {3, 20},  {4, 5},   {5, 6},  {9, 10}, {10, 5},
                               {11, 11}, {12, 12}, {13, 4}, {14, 13}, {20, 19}, {21, 5}, {99, 5}};
    for (const auto& m : map) EXPECT_EQ(SCMapResultCode(m[0]), m[1]) << m[0];
    // The arguments are the generation and the requested limit. A request of 0 takes the
    // generation's default, a larger one is cut to the maximum and a smaller one stands: for
    // vertex programs of generation 1, 200 stays 200 and 300 becomes 256.
    EXPECT_EQ(SCPixelLimit(3, 600), 512u);
    EXPECT_EQ(SCVertexLimit(3, 0), 1024u);
    EXPECT_EQ(SCVertexLimit(1, 200), 200u);
    EXPECT_EQ(SCVertexLimit(1, 300), 256u);
    EXPECT_EQ(SCPixelLimit(2, 0), 524u);
    EXPECT_EQ(SCPixelLimit(7, 0), 0x3FFFFFFFu);
    EXPECT_EQ(SCVertexLimit(7, 77), 77u);
}

TEST_F(SCInterfaceTest, NullArgumentsAreRefused) {
    EXPECT_EQ(SCCreateInstance(nullptr, &second, 0x10001), nullptr);
    EXPECT_EQ(SCCreateInstance(&table, nullptr, 0x10001), nullptr);
    // Each case starts again from a full copy of the table, so only one entry is missing at a time
    // and a refusal can be put down to that entry.
    SCClientTable t = table;
    t.alloc = nullptr;
    EXPECT_EQ(SCCreateInstance(&t, &second, 0x10001), nullptr);
    t = table;
    t.release = nullptr;
    EXPECT_EQ(SCCreateInstance(&t, &second, 0x10001), nullptr);
    t = table;
    t.hook3 = nullptr;
    EXPECT_EQ(SCCreateInstance(&t, &second, 0x10001), nullptr);
    t = table;
    t.fileWrite = nullptr;
    EXPECT_EQ(SCCreateInstance(&t, &second, 0x10001), nullptr);
    t = table;
    t.hook4 = nullptr; // not checked
    // The last argument is 0 here, not the 0x10001 used elsewhere, so this also shows that
    // creation does not insist on that value.
    SCInterface* s = SCCreateInstance(&t, &second, 0);
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(SCDestroyInstance(s), 0u);
    EXPECT_EQ(SCCompile(nullptr, nullptr, nullptr), 3u);
    EXPECT_EQ(SCDestroyInstance(nullptr), 3u);
    EXPECT_EQ(alloc.calls, alloc.sizes.size());
    // Covers the refused creations as well as the one that succeeded: a refusal must leave no
    // memory behind.
    EXPECT_TRUE(alloc.live.empty());
}

// Runs the whole life of an instance for five chips, with split and unified targets among them. No
// pipeline callback is set, and the compile still returns 0.
TEST_F(SCInterfaceTest, CreateCompileDestroyIsBalanced) {
    const std::pair<uint32_t, uint32_t> chips[] = {{70, 0}, {71, 41}, {26, 0}, {63, 0}, {81, 21}};
    for (auto [family, revision] : chips) {
        table.chipFamily = family;
        table.chipRevision = revision;
        SCInterface* s = SCCreateInstance(&table, &second, 0x10001);
        ASSERT_NE(s, nullptr) << family;
        EXPECT_EQ(s->generation, SCMapFamilyToGeneration(family, revision));
        EXPECT_EQ(gLastKind, SCGenerationToTargetKind(s->generation));
        SCCompileInput in{};
        EXPECT_EQ(SCCompile(s, &in, nullptr), 0u);
        // The interface keeps the caller's pointer, not a copy, so the input has to stay alive for
        // as long as the instance may read it.
        EXPECT_EQ(s->inputs[3], &in);
        EXPECT_EQ(SCDestroyInstance(s), 0u);
        EXPECT_TRUE(alloc.live.empty()) << family;
    }
}

TEST_F(SCInterfaceTest, InstructionLimitsReachTheTargets) {
    // With the family at all ones, the generation comes from the table's own field: 11 here, which
    // gives kind 11.
    table.chipFamily = 0xFFFFFFFFu;
    table.generation = 11;
    // Kind 11 is unified, so both limits go to one target. The vertex default of 0x3FFFFFFF is
    // written after the pixel limit and replaces the 100.
    table.pixelLimit = 100;
    table.vertexLimit = 0;
    SCInterface* s = SCCreateInstance(&table, &second, 0x10001);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(gLastKind, 11u);
    // The cast holds because kProvider's NewSet makes nothing but TestTargetSet objects.
    auto* set = static_cast<TestTargetSet*>(s->compiler->targetSet);
    EXPECT_EQ(static_cast<LimitTarget*>(set->pixel)->limit, 0x3FFFFFFFu); // vertex value written last
    EXPECT_EQ(s->compiler->target, set->pixel);
    SCDestroyInstance(s);

    // Generation 3 gives kind 4, below the unified range, so each target keeps its own limit: 600
    // is cut to 512, and 0 becomes the default of 1024.
    table.chipFamily = 60; // generation 3: split targets
    table.pixelLimit = 600;
    table.vertexLimit = 0;
    s = SCCreateInstance(&table, &second, 0x10001);
    ASSERT_NE(s, nullptr);
    set = static_cast<TestTargetSet*>(s->compiler->targetSet);
    EXPECT_EQ(static_cast<LimitTarget*>(set->pixel)->limit, 512u);
    EXPECT_EQ(static_cast<LimitTarget*>(set->vertex)->limit, 1024u);
    SCDestroyInstance(s);
    EXPECT_TRUE(alloc.live.empty());
}

// Creation succeeds for an unknown chip and keeps the error inside the compiler. The client learns
// of it from the compile, and the instance must still be destroyed, without a target to free.
TEST_F(SCInterfaceTest, UnknownChipCompilesToTwelve) {
    table.chipFamily = 99;
    SCInterface* s = SCCreateInstance(&table, &second, 0x10001);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->compiler->errorCode, 12u);
    EXPECT_EQ(s->compiler->target, nullptr);
    SCCompileInput in{};
    EXPECT_EQ(SCCompile(s, &in, nullptr), 12u);
    EXPECT_EQ(SCDestroyInstance(s), 0u);
    EXPECT_TRUE(alloc.live.empty());
}

TEST_F(SCInterfaceTest, EveryFailedAllocationIsCleanAndBalanced) {
    // Fail the n-th client allocation in turn, through creation and compile.
    for (uint32_t n = 1; n <= 12; ++n) {
        // A new allocator for each n starts the count again and keeps the live set apart from the
        // fixture's, so userData has to point to it.
        TestAllocator a;
        SCClientTable t = table;
        t.userData = &a;
        a.failAt = n;
        SCInterface* s = SCCreateInstance(&t, &second, 0x10001);
        // Null means that creation itself met the failure. Otherwise the compile gives 2 if it hit
        // the failing allocation and 0 if the failure came to nothing, for instance because n was
        // never reached.
        if (s != nullptr) {
            SCCompileInput in{};
            uint32_t r = SCCompile(s, &in, nullptr);
            EXPECT_TRUE(r == 0 || r == 2) << n << " " << r;
            EXPECT_EQ(SCDestroyInstance(s), 0u);
        }
        EXPECT_TRUE(a.live.empty()) << n;
    }
}

TEST(SCBits, BitVecAndInputAccessors) {
    uint32_t w[2] = {0, 0};
    // Bit 33 is bit 1 of word 1, which gives the value 2.
    BitVecSet(w, 33, true);
    EXPECT_EQ(w[1], 2u);
    EXPECT_TRUE(BitVecTest(w, 33));
    BitVecSet(w, 33, false);
    EXPECT_FALSE(BitVecTest(w, 33));

    const uint32_t a0[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t b1[] = {9};
    SCCompileInput in{};
    // The flag in the accessors selects the slot: true reads index 0 and false reads index 1. An A
    // constant is four words long, so constant 1 is words 4 to 7, the values 5 to 8.
    in.constsA.data[0] = a0;
    in.constsA.count[0] = 2;
    in.boolConsts.data[1] = b1;
    in.boolConsts.count[1] = 1;
    EXPECT_EQ(SCInput_GetConstCountA(&in, true), 2u);
    EXPECT_EQ(SCInput_GetConstCountA(&in, false), 0u);
    uint32_t out[4] = {};
    EXPECT_TRUE(SCInput_GetConstA(&in, true, 1, out));
    EXPECT_EQ(out[0], 5u);
    EXPECT_EQ(out[3], 8u);
    // The count is 2, so index 2 is just past the end. The B constants were left empty, so even
    // index 0 fails there.
    EXPECT_FALSE(SCInput_GetConstA(&in, true, 2, out));
    EXPECT_FALSE(SCInput_GetConstB(&in, true, 0, out));
    uint32_t bv = 0;
    EXPECT_EQ(SCInput_GetBoolConstCount(&in, false), 1u);
    EXPECT_TRUE(SCInput_GetBoolConst(&in, false, 0, &bv));
    EXPECT_EQ(bv, 9u);
    // Without target information the flag reads 1. Bit 10 of its first word turns it to 0, as the
    // last check shows.
    EXPECT_EQ(SCInput_GetFlag(&in), 1u);
    const uint32_t ti[1] = {1u << 10};
    in.targetInfo = ti;
    EXPECT_EQ(SCInput_GetFlag(&in), 0u);
}

// Word numbers cover fields of different kinds: 14 is the stream size, 15 and 16 are the client
// option bits, and 17 to 57 come from words at the same index. The other numbers tried, including
// 58 and the largest 32-bit value, read as 0 and not out of bounds.
TEST(SCInputWords, TheContextIsReadByWordNumber) {
    std::vector<uint32_t> info(kTargetInfoWords, 0);
    info[296] = 64;
    info[kTargetInfoWords - 1] = 9;
    SCCompileInput in{};
    in.targetInfo = info.data();
    in.ilSize = 1234;
    in.clientOptionBits[0] = 0x11;
    in.clientOptionBits[1] = 0x22;
    // Each word holds its own number plus 1000, so an index off by one would show in the value.
    for (uint32_t n = kFirstContextWord; n < kCompileContextWords; ++n) in.words[n] = 1000 + n;
    struct Case {
        uint32_t word, want;
    };
    const Case cases[] = {
        {0, 0},     {12, 0},    {13, 0},    {14, 1234}, {15, 0x11}, {16, 0x22},
        {17, 1017}, {24, 1024}, {33, 1033}, {57, 1057}, {58, 0},    {0xFFFFFFFFu, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(in.Word(c.word), c.want) << c.word;
    EXPECT_EQ(in.TargetInfoWord(296), 64u);
    EXPECT_EQ(in.TargetInfoWord(kTargetInfoWords - 1), 9u);
    EXPECT_EQ(in.TargetInfoWord(kTargetInfoWords), 0u); // past the 1208-byte block
    in.targetInfo = nullptr;
    EXPECT_EQ(in.TargetInfoWord(296), 0u);

    // The compiler reads the context it was given and nothing without one.
    TestAllocator alloc;
    Compiler c(&TestAllocator::Alloc, &TestAllocator::Release, &alloc);
    // Both readers give 0 until compileContext is set; the values below are the same two words
    // read through it.
    EXPECT_EQ(c.ContextWord(33), 0u);
    EXPECT_EQ(c.TargetInfoWord(296), 0u);
    in.targetInfo = info.data();
    c.compileContext = &in;
    EXPECT_EQ(c.ContextWord(33), 1033u);
    EXPECT_EQ(c.TargetInfoWord(296), 64u);
}

} // namespace
} // namespace sc

#include "sc/core/ShaderInfo.h"

namespace sc {
namespace {

// The graph's flags choose the output block: 0x4000 gives outputs[0], 0x1 gives outputs[1], and no
// flag gives null. The usage marks go to the block chosen at the time of the call.
TEST(CompilerOutput, ShaderInfoByGraphKindAndUsedConstants) {
    EXPECT_EQ(ShaderKindFromTypeBits(4), 1u);
    EXPECT_EQ(ShaderKindFromTypeBits(2), 0u);
    EXPECT_EQ(ShaderKindFromTypeBits(16), 2u);
    EXPECT_EQ(ShaderKindFromTypeBits(64), 3u);
    EXPECT_EQ(ShaderKindFromTypeBits(0), 0u);

    test::TestAllocator alloc;
    Compiler c{&test::TestAllocator::Alloc, &test::TestAllocator::Release, &alloc};
    test::TestCFG cfg;
    SCInterface iface{};
    ShaderInfo pixel(ShaderInfoKind::Pixel);
    ShaderInfo vertex(ShaderInfoKind::Vertex);
    iface.outputs[0] = &pixel;
    iface.outputs[1] = &vertex;
    c.sc = &iface;
    c.cfg = &cfg;
    EXPECT_EQ(c.GetShaderInfo(), nullptr);
    cfg.flags = 0x4000;
    EXPECT_EQ(c.GetShaderInfo(), &pixel);
    // Used constants are kept as bit sets of 32 per word. Constant 33 is bit 1 of word 1, value 2,
    // and 255 is bit 31 of word 7, value 0x80000000. 256 would need a word beyond the set.
    c.MarkFloatConstUsed(33);
    c.MarkBoolConstUsed(0);
    c.MarkIntConstUsed(255);
    c.MarkIntConstUsed(256); // beyond the set: ignored
    EXPECT_EQ(pixel.Word(siw::FloatConstUsed + 1), 2u);
    EXPECT_EQ(pixel.Word(siw::BoolConstUsed), 1u);
    EXPECT_EQ(pixel.Word(siw::IntConstUsed + 7), 0x80000000u);
    cfg.flags = 0x1;
    EXPECT_EQ(c.GetShaderInfo(), &vertex);
}

} // namespace
} // namespace sc

namespace sc {
namespace {

TEST(CompilerOutput, CompileWritesTheGenerationIntoTheOutput) {
    test::TestAllocator alloc;
    test::TestTarget target;
    Compiler c{&test::TestAllocator::Alloc, &test::TestAllocator::Release, &alloc};
    c.target = &target;
    SCInterface iface{};
    iface.generation = 7;
    ShaderInfo out(ShaderInfoKind::Pixel);
    ShaderInfo* seen = nullptr;
    // The callback notes outputs[0] while the attempt runs, because Compile has cleared it by the
    // time it returns.
    c.compileShader = [](Compiler* cc, const ILProgram*, void* ctx) {
        *static_cast<ShaderInfo**>(ctx) = cc->outputs[0];
    };
    c.compileShaderContext = &seen;
    EXPECT_EQ(c.Compile(&out, nullptr, 0, nullptr, &iface), 0u);
    EXPECT_EQ(seen, &out);
    EXPECT_EQ(out.Word(siw::Generation), 7u);
    EXPECT_EQ(c.outputs[0], nullptr); // cleared after the attempt
    EXPECT_TRUE(alloc.live.empty());
}

} // namespace
} // namespace sc

namespace sc {
namespace {

TEST(CompilerOutput, ProgramBuffersComeFromTheTargetAndAreRemembered) {
    test::TestAllocator alloc;
    // Records each request and passes it on, so the test can tell whether a buffer was asked of
    // the target.
    struct AllocTarget : test::TestTarget {
        std::vector<uint32_t> sizes;
        void* Alloc(uint32_t bytes, Compiler* c) override {
            sizes.push_back(bytes);
            return TestTarget::Alloc(bytes, c);
        }
    } target;
    Compiler c{&test::TestAllocator::Alloc, &test::TestAllocator::Release, &alloc};
    c.target = &target;
    void* b = c.AllocProgramBuffer(64, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(c.programBuffers[3], b);
    EXPECT_EQ(target.sizes, (std::vector<uint32_t>{64}));
    // The slot is checked before anything is allocated, so the target sees no second request.
    EXPECT_EQ(c.AllocProgramBuffer(64, kProgramSlots), nullptr); // past the table
    EXPECT_EQ(target.sizes.size(), 1u);
    c.target = nullptr; // the general arena serves without a target
    void* d = c.AllocProgramBuffer(16, 0);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(c.programBuffers[0], d);
    c.ReleaseArenas();
    EXPECT_TRUE(alloc.live.empty());
}

// The flag picks the block: true counts in outputs[0] and false in outputs[1]. A missing block or
// a null interface is ignored.
TEST(CompilerOutput, CountUseAddsToTheChosenOutputBlock) {
    SCInterface iface{};
    ShaderInfo pixel(ShaderInfoKind::Pixel);
    ShaderInfo vertex(ShaderInfoKind::Vertex);
    iface.outputs[0] = &pixel;
    iface.outputs[1] = &vertex;
    SCInput_CountUse(&iface, true);
    SCInput_CountUse(&iface, true);
    SCInput_CountUse(&iface, false);
    EXPECT_EQ(pixel.Word(siw::UseCounter), 2u);
    EXPECT_EQ(vertex.Word(siw::UseCounter), 1u);
    iface.outputs[1] = nullptr;
    SCInput_CountUse(&iface, false); // no vertex block: nothing
    SCInput_CountUse(nullptr, true);
    EXPECT_EQ(pixel.Word(siw::UseCounter), 2u);
}

} // namespace
} // namespace sc

namespace sc {
namespace {

TargetQueries* NoDefaultTarget(Compiler*) { return nullptr; }
// Like kProvider, except that its default target is null, as though making that target had failed.
const TargetProvider kRefusingProvider = {&NoDefaultTarget, &FreeTarget, &NewSet};

TEST_F(SCInterfaceTest, MissingDefaultTargetIsErrorTwoAndCreationFails) {
    SetTargetProvider(&kRefusingProvider);
    EXPECT_EQ(SCCreateInstance(&table, &second, 0x10001), nullptr);
    EXPECT_TRUE(alloc.live.empty());
    TestAllocator a;
    // Creation returns null and hides the reason, so the compiler is built directly here, through
    // the longer constructor, to read the code it stores. Destroy then has to release what was
    // allocated before the failure.
    Compiler c{&a, &TestAllocator::Alloc, &TestAllocator::Release, 0, 0, ClientHooks{}};
    EXPECT_EQ(c.errorCode, 2u);
    EXPECT_EQ(c.target, nullptr);
    c.Destroy(true);
    EXPECT_TRUE(a.live.empty());
}

} // namespace
} // namespace sc

#include "sc/core/ILProgram.h"

namespace sc {
namespace {

// What the pipeline hook saw of the program list.
struct SeenList {
    uint32_t calls = 0;
    uint32_t programCount = 0;
    uint32_t shaderTypeBits = 0;
    uint32_t flags = 0;
    // Holds the pointer the pipeline was given. It may refer to an aligned copy that is gone after
    // the compile, so tests compare it but read the contents from tokens.
    ILStream stream;
    std::vector<uint32_t> tokens;
};

// Compiles one stream with a new compiler and target, and notes in seen what the callback was
// given. A SeenList used for several calls keeps adding to calls, while its other fields hold the
// latest run.
uint32_t CompileStream(const void* il, uint32_t bytes, ShaderInfo* out, SeenList* seen, test::TestAllocator* alloc) {
    test::TestTarget target;
    Compiler c{&test::TestAllocator::Alloc, &test::TestAllocator::Release, alloc};
    c.target = &target;
    c.compileShader = [](Compiler*, const ILProgram* programs, void* ctx) {
        auto* s = static_cast<SeenList*>(ctx);
        ++s->calls;
        s->programCount = programs->programCount;
        s->shaderTypeBits = programs->shaderTypeBits;
        s->flags = programs->flags;
        s->stream = programs->Stream(0);
        // Copied while the callback runs, since the stream need not outlive the compile.
        s->tokens.assign(s->stream.tokens, s->stream.tokens + s->stream.count);
    };
    c.compileShaderContext = seen;
    return c.Compile(out, il, bytes, nullptr, nullptr);
}

TEST(CompilerOutput, TheShaderKindOfTheStreamGoesIntoWordSixtyThree) {
    // version tokens of version 2.0 programs: shader type in bits 16-23
    struct Case {
        uint32_t versionToken;
        uint32_t bits;
        uint32_t kind;
    } cases[] = {
        {0x00010200, kILProgramPixel, 1},
        {0x00000200, kILProgramVertex, 0},
        {0x00020200, kILProgramGeometry, 2},
        {0x00030200, kILProgramCompute, 3},
        {0x00070200, 0, 0}, // no shader type of the four
    };
    for (const Case& k : cases) {
        test::TestAllocator alloc;
        const uint32_t tokens[] = {0, k.versionToken, 40};
        ShaderInfo out(ShaderInfoKind::Pixel);
        // The preset differs from every expected kind, so a kind of 0 proves that the word was
        // written and not merely left at zero.
        out.SetWord(siw::ShaderKind, 77);
        SeenList seen;
        EXPECT_EQ(CompileStream(tokens, sizeof tokens, &out, &seen, &alloc), 0u);
        EXPECT_EQ(out.Word(siw::ShaderKind), k.kind) << std::hex << k.versionToken;
        EXPECT_EQ(seen.shaderTypeBits, k.bits) << std::hex << k.versionToken;
        EXPECT_TRUE(alloc.live.empty());
    }
}

TEST(CompilerOutput, ThePipelineGetsOneProgramWithItsLength) {
    test::TestAllocator alloc;
    // Sixteen bytes less two leaves 14, which is three whole tokens of four bytes; the last two
    // bytes are ignored.
    const uint32_t tokens[] = {0, 0x00010200, 75, 40};
    SeenList seen;
    // trailing bytes that make no whole token are not part of the stream
    EXPECT_EQ(CompileStream(tokens, sizeof tokens - 2, nullptr, &seen, &alloc), 0u);
    EXPECT_EQ(seen.calls, 1u);
    EXPECT_EQ(seen.programCount, 1u);
    EXPECT_EQ(seen.flags, 0u);
    EXPECT_EQ(seen.stream.tokens, tokens); // read where it lies
    EXPECT_EQ(seen.stream.count, 3u);
    // a stream off its token alignment is read from an aligned copy, freed afterwards
    alignas(4) uint8_t block[4 * 4 + 1];
    // The block is aligned to 4, so block + 1 never is. The spare byte in its size makes room for
    // that shift.
    std::memcpy(block + 1, tokens, sizeof tokens);
    EXPECT_EQ(CompileStream(block + 1, sizeof tokens, nullptr, &seen, &alloc), 0u);
    EXPECT_NE(static_cast<const void*>(seen.stream.tokens), static_cast<const void*>(block + 1));
    EXPECT_EQ(seen.tokens, std::vector<uint32_t>(tokens, tokens + 4));
    EXPECT_TRUE(alloc.live.empty());
    // no stream: an empty list entry, kind 0
    ShaderInfo out(ShaderInfoKind::Pixel);
    out.SetWord(siw::ShaderKind, 9);
    // The size of 64 is ignored when the stream pointer is null; nothing may be read through it.
    EXPECT_EQ(CompileStream(nullptr, 64, &out, &seen, &alloc), 0u);
    EXPECT_EQ(seen.stream.count, 0u);
    EXPECT_EQ(out.Word(siw::ShaderKind), 0u);
}

// Covers the step the tests above leave out, from the client's SCCompileInput to the program list:
// ilSize is in bytes, so 20 must arrive as 5 tokens.
TEST_F(SCInterfaceTest, TheCompileInputsStreamLengthReachesThePipeline) {
    SCInterface* s = SCCreateInstance(&table, &second, 0x10001);
    ASSERT_NE(s, nullptr);
    SeenList seen;
    s->compiler->compileShader = [](Compiler*, const ILProgram* programs, void* ctx) {
        static_cast<SeenList*>(ctx)->stream = programs->Stream(0);
    };
    s->compiler->compileShaderContext = &seen;
    const uint32_t tokens[] = {0, 0x00000200, 75, 75, 40};
    SCCompileInput in{};
    in.ilProgram = tokens;
    in.ilSize = sizeof tokens;
    ShaderInfo out(ShaderInfoKind::Vertex);
    EXPECT_EQ(SCCompile(s, &in, &out), 0u);
    EXPECT_EQ(seen.stream.tokens, tokens);
    EXPECT_EQ(seen.stream.count, 5u);
    EXPECT_EQ(out.Word(siw::ShaderKind), 0u);
    EXPECT_EQ(SCDestroyInstance(s), 0u);
    EXPECT_TRUE(alloc.live.empty());
}

} // namespace
} // namespace sc
