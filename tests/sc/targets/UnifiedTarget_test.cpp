/*
 * Checks the answers UnifiedTarget gives the compiler for chip kinds 5 to 11: limits, features,
 * register budgets, constant mapping and opcode rules. A typical case selects a kind through the
 * fixture, supplies a target-info block or compile context where the answer depends on one, and
 * then queries the target with the fixture's compiler. The queries share the compiler's options,
 * tuning and graph pointer, plus the opcode table behind OpTableC(). That table outlives a compile
 * and is rewritten by PrepareTables, so a case that expects particular shift rows has to prepare
 * its target first.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <functional>
#include <string>

#include "TargetTestSupport.h"
#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/core/SCInterface.h"
#include "sc/core/ValueTables.h"
#include "sc/targets/FeatureSets.h"
#include "sc/targets/UnifiedTarget.h"

namespace sc {
namespace {

using testing_support::CompilerFixture;
using testing_support::Join;
using testing_support::Range;
using testing_support::TargetInfoBuilder;

class TargetsUnified : public CompilerFixture {
protected:
    // The cast is unchecked, so pass only kinds that select the unified target. The split-unit
    // kind 1 goes through UseKind directly and picks its target by shader type.
    UnifiedTarget* Kind(uint32_t kind) { return static_cast<UnifiedTarget*>(UseKind(kind)); }
    // Makes a loose instruction that belongs to no block, enough for queries that look only at the
    // opcode. The opcode table and the arenas are set up before Create runs.
    IRInst* Inst(IROp op) {
        BuildOpInfoTable();
        compiler()->CreateArenas();
        return IRInst::Create(op, compiler());
    }
};

// These numbers reappear as behaviour further down: the output scale range -1 to 2 bounds
// IsOutputScaleAllowed, and the table size 333 makes opcode 333 the first one that HasNativeOpcode
// must refuse.
TEST_F(TargetsUnified, LimitsOfTheUnifiedHardware) {
    UnifiedTarget* t = Kind(5);
    EXPECT_EQ(t->registerClassCount, 4u);
    EXPECT_EQ(t->schedulerNodeParam, 4u);
    EXPECT_EQ(t->groupLimit, 9u);
    EXPECT_EQ(t->boolConstCount, 32u);
    EXPECT_EQ(t->intConstCount, 32u);
    EXPECT_EQ(t->floatConstCount, 256u);
    EXPECT_EQ(t->limitA, 999999u);
    EXPECT_EQ(t->limitB, 16u);
    EXPECT_EQ(t->instructionLimit, 2047u);
    EXPECT_EQ(t->retryParam, 2048u);
    EXPECT_EQ(t->RetryParam(), 2048u);
    EXPECT_EQ(t->limitC, 4u);
    EXPECT_EQ(t->limitD, 1023u);
    EXPECT_EQ(t->blockNestingLimit, 4u);
    EXPECT_EQ(t->literalRecordCapacity, 160u);
    EXPECT_EQ(t->schedulerParam, 1024u);
    EXPECT_EQ(t->minOutputScale, -1);
    EXPECT_EQ(t->maxOutputScale, 2);
    EXPECT_EQ(t->regClassParam, 1u);
    EXPECT_EQ(t->GetSchedParamA(), 2u);
    EXPECT_EQ(t->GetSchedParamB(), 32u);
    EXPECT_EQ(t->peepholeParam, 16u);
    EXPECT_EQ(t->lastInterpolant, -1);
    // The count is one more than lastInterfaceIndex, as SmallQueries shows with index 4 giving 5,
    // so a fresh target with no outputs answers 0.
    EXPECT_EQ(t->GetOutputCount(), 0u);
    EXPECT_EQ(t->GetOpTable(), OpTableC());
    EXPECT_EQ(t->GetOpTableSize(), 333u);
}

// The unified encodings' inline floats, and the two known constants.
TEST_F(TargetsUnified, InlineLiteralsAreRegisteredInTheConstantTables) {
    UnifiedTarget* t = Kind(5);
    Compiler* c = compiler();
    c->CreateArenas();
    // The callback answers 1 for every pair of words, so this case does not depend on how the
    // compiler would really compute it.
    c->MakeValueTables([](Word, Word) { return 1; });
    t->RegisterInlineLiterals(c);
    t->RegisterInlineLiteralsB(c);
    // Both registration calls together must yield exactly these seven values. They take value
    // numbers -1 to -7, which is why the next new constant is expected at -8.
    const float inlineValues[] = {-1.0f, -0.5f, 0.5f, 0.0f, 1.0f, 2.0f, 4.0f};
    for (float f : inlineValues) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        // The lookup goes by bit pattern and would create a missing constant. A value that was not
        // registered therefore still returns a node, and it is the availability check that exposes
        // it.
        ConstantNode* n = c->GetOrAddConstant(bits);
        EXPECT_EQ(n->availability & kConstantInline, kConstantInline) << f;
        EXPECT_EQ(c->FindConstantByValueNumber(n->valueNumber), n) << f;
        // Only 0.0 and 1.0 carry a known value; the other five are inline but have a known count
        // of zero.
        EXPECT_EQ(n->knownCount, f == 0.0f || f == 1.0f ? 1u : 0u) << f;
    }
    EXPECT_EQ(c->GetOrAddConstant(0x3F800000u)->knownValue, 0x3F800000u);
    // Nothing else: the next constant takes the next number down.
    EXPECT_EQ(c->GetOrAddConstant(0x41200000u)->valueNumber, -8);
    // Negative zero compares equal to 0.0f as a float but has different bits, so it gets a node of
    // its own. It is requested after the numbering check because a new constant uses up a value
    // number.
    EXPECT_EQ(c->GetOrAddConstant(0x80000000u)->availability, 0u); // -0.0 is no inline value
}

TEST_F(TargetsUnified, FeatureSetIsTheDocumentedOne) {
    // Range includes both ends, so Range(0, 55) contributes 56 numbers. The remaining groups add
    // 12, 8, 9, 5 and 10, which makes 100 features in total.
    const std::vector<uint32_t> expected = Join({Range(0, 55),
                                                 {57, 61, 67, 73, 80, 81, 82, 84, 85, 87, 90, 91},
                                                 Range(92, 99),
                                                 Range(102, 110),
                                                 {112, 113, 117, 118, 121},
                                                 Range(129, 138)});
    std::vector<bool> want(kFeatureCount, false);
    // Each expected number indexes the vector directly and must stay below kFeatureCount.
    for (uint32_t n : expected) want[n] = true;
    Target* t = Kind(7);
    for (uint32_t n = 0; n < kFeatureCount; ++n) EXPECT_EQ(t->HasFeature(n), want[n]) << n;
    EXPECT_FALSE(t->HasFeature(79));
    EXPECT_FALSE(t->HasFeature(83));
    // The array lists only the 44 features above 55, hence the subtraction of 56. Comparing the
    // sizes also catches a duplicated entry, which the membership loop cannot see.
    EXPECT_EQ(sizeof features::kUnifiedTarget / sizeof features::kUnifiedTarget[0], expected.size() - 56);
}

TEST_F(TargetsUnified, OptionFlagsNeedTheFeature) {
    Kind(5);
    // Of these, 57 and 129 are features of the unified target and the other four are not. Setting
    // an option is accepted either way; OptFlag reports it only when the current target has the
    // feature too.
    for (uint32_t n : {57u, 79u, 83u, 100u, 129u, 139u}) compiler()->SetOption(n);
    EXPECT_TRUE(compiler()->OptFlag(57));
    EXPECT_TRUE(compiler()->OptFlag(129));
    EXPECT_FALSE(compiler()->OptFlag(79));
    EXPECT_FALSE(compiler()->OptFlag(83));
    EXPECT_FALSE(compiler()->OptFlag(100));
    EXPECT_FALSE(compiler()->OptFlag(139));
    compiler()->ClearOption(57);
    EXPECT_FALSE(compiler()->OptFlag(57));
    // The pixel target has 59 and 122-128, which the unified target lacks.
    compiler()->SetOption(59);
    compiler()->SetOption(122);
    EXPECT_FALSE(compiler()->OptFlag(59));
    // The options stay set while the target changes, so 59 and 122, hidden a moment ago, now read
    // true. Option 129 is still set as well but reads false, because the pixel target lacks that
    // feature.
    UseKind(1);
    // The target is picked by hand from the set's entry for the shader type, since a split-unit
    // kind has separate targets per type.
    compiler()->target = static_cast<TargetSet*>(compiler()->targetSet)->Entry(ILShaderType::Pixel);
    EXPECT_TRUE(compiler()->OptFlag(59));
    EXPECT_TRUE(compiler()->OptFlag(122));
    EXPECT_FALSE(compiler()->OptFlag(129));
}

TEST_F(TargetsUnified, GenerationAnswersCodecsAndKindDependentOpcodes) {
    // One row per kind with everything that depends on it. The properties do not split at one
    // point: kind 7 shares codec A with 5 and 6 but already uses address-load opcode 194, and kind
    // 9 goes back to 193.
    struct Case {
        uint32_t kind;
        bool second, third, kind10;
        tevcl::IsaTable codec;
        uint32_t addressLoad;
        uint32_t gprB, stack;
        uint32_t firstPixel;
    };
    const Case cases[] = {
        // clang-format off
        {5, false, false, false, tevcl::IsaTable::A, 193, 0, 0, 0},
        {6, false, false, false, tevcl::IsaTable::A, 193, 0, 0, 0},
        {7, false, false, false, tevcl::IsaTable::A, 194, 0, 0, 0},
        {8, true, false, false, tevcl::IsaTable::B, 194, 128, 4096, 0},
        {9, false, false, false, tevcl::IsaTable::A, 193, 0, 0, 0},
        {10, true, false, true, tevcl::IsaTable::B, 194, 128, 4096, 0},
        {11, true, true, true, tevcl::IsaTable::C, 194, 128, 4096, 3},
        // clang-format on
    };
    for (const Case& c : cases) {
        UnifiedTarget* t = Kind(c.kind);
        EXPECT_EQ(t->IsSecondGeneration(), c.second) << c.kind;
        EXPECT_EQ(t->IsSecondGenerationB(), c.second) << c.kind;
        EXPECT_EQ(t->IsThirdGeneration(), c.third) << c.kind;
        EXPECT_EQ(t->IsKind10(), c.kind10) << c.kind;
        // A fatal assertion, because the next line dereferences the codec.
        ASSERT_NE(t->fieldCodec, nullptr);
        EXPECT_EQ(t->fieldCodec->table(), c.codec) << c.kind;
        EXPECT_EQ(t->GetAddressLoadOpcode(), c.addressLoad) << c.kind;
        EXPECT_EQ(static_cast<uint32_t>(t->GetGprCountB(compiler())), c.gprB) << c.kind;
        EXPECT_EQ(t->GetStackFlag(), c.stack) << c.kind;
        EXPECT_EQ(t->GetFirstPixelValueRegister(), c.firstPixel) << c.kind;
        EXPECT_EQ(t->GetFirstVertexValueRegister(), 1u) << c.kind;
        // Second-generation kinds take the constant in radians, so 0.25 of a turn becomes 0.25 * 2
        // * pi = 1.5707964. The others take the fraction of a turn unchanged.
        EXPECT_FLOAT_EQ(t->ScaleTrigConstant(0.25f), c.second ? 1.5707964f : 0.25f) << c.kind;
    }
}

// Kinds 6 and 9 carry the same flags, so nothing tells them apart but the kind
// number itself.
TEST_F(TargetsUnified, Kind9AnswersExactlyAsKind6) {
    // Collects the answers as name=value strings, so that one vector comparison covers them and a
    // mismatch names the query that differs. The same target-info words are installed for both
    // kinds, which leaves the kind number as the only difference in input.
    auto answers = [&](UnifiedTarget* t) {
        UseTargetInfo(TargetInfoBuilder().Word(296, 90).Word(297, 6).Word(18, 3).Word(19, 4).Word(20, 5).Build());
        std::vector<std::string> a;
        auto add = [&](const std::string& name, int64_t v) { a.push_back(name + "=" + std::to_string(v)); };
        add("flags", t->flags);
        for (uint32_t n = 0; n < kFeatureCount; ++n) add("feature" + std::to_string(n), t->HasFeature(n));
        add("second", t->IsSecondGeneration());
        add("third", t->IsThirdGeneration());
        add("kind10", t->IsKind10());
        add("codec", static_cast<int>(t->fieldCodec->table()));
        add("mova", t->GetAddressLoadOpcode());
        add("stack", t->GetStackFlag());
        add("gpr", t->GetGprCount(compiler()));
        add("gprB", t->GetGprCountB(compiler()));
        add("ct", t->GetClauseTempCount(compiler()));
        int32_t sizes[4], bases[4];
        t->GetRegisterClassSizes(sizes, compiler());
        t->GetRegisterClassBases(bases, compiler());
        for (int i = 0; i < 4; ++i) {
            add("size", sizes[i]);
            add("base", bases[i]);
        }
        // The entries are integers, so the scaled constant is kept to three decimals by
        // multiplying before the truncating cast.
        add("trig", static_cast<int64_t>(t->ScaleTrigConstant(1.0f) * 1000));
        add("export", t->GetExportOpcode(compiler()));
        int32_t out = 0;
        add("w18", t->GetTargetInfoWord18(&out, compiler()));
        add("w18out", out);
        add("cap44", t->Capability44());
        add("cap52", t->Capability52());
        add("cap139", t->Capability139());
        add("scalar", t->IsScalarCapable());
        add("pixel0", t->GetFirstPixelValueRegister());
        // The opcode table is shared between targets. Without this call the run for kind 9 would
        // read the shift row that kind 6 had left behind, and the comparison would prove nothing.
        t->PrepareTables(compiler());
        add("shift", OpTableC()[Op(IROp::ASHR_INT)].flags);
        add("limit", t->instructionLimit);
        return a;
    };
    // The answers for kind 6 are complete before kind 9 is selected, so the first target is not
    // used after the switch.
    const std::vector<std::string> six = answers(Kind(6));
    const std::vector<std::string> nine = answers(Kind(9));
    EXPECT_EQ(six, nine);
}

TEST_F(TargetsUnified, GprCountComesFromTheTargetInfoBlock) {
    UnifiedTarget* t = Kind(5);
    // Word 296 offers general registers and word 297 asks for clause temporaries. The file has 128
    // registers, of which 2 are reserved, so the offer of 200 is cut to 128 - 2 - 4 = 122.
    UseTargetInfo(TargetInfoBuilder().Word(296, 200).Word(297, 4).Build());
    EXPECT_EQ(t->GetGprCount(compiler()), 122);
    EXPECT_EQ(t->GetClauseTempCount(compiler()), 4);
    EXPECT_EQ(t->GetReservedRegCount(compiler()), 2);
    int32_t sizes[4], bases[4];
    t->GetRegisterClassSizes(sizes, compiler());
    t->GetRegisterClassBases(bases, compiler());
    // The classes are laid end to end: general registers from 0, clause temporaries from 122,
    // reserved registers from 126 up to 128. Class 1 is empty and has base -1 rather than a
    // position.
    EXPECT_EQ(std::vector<int32_t>(sizes, sizes + 4), (std::vector<int32_t>{122, 0, 4, 2}));
    EXPECT_EQ(std::vector<int32_t>(bases, bases + 4), (std::vector<int32_t>{0, -1, 122, 126}));

    // An offer of 64 lies below the ceiling of 122 and is passed through unchanged.
    UseTargetInfo(TargetInfoBuilder().Word(296, 64).Word(297, 4).Build());
    EXPECT_EQ(t->GetGprCount(compiler()), 64);

    compiler()->tuning[32] = 40; // a client limit wins
    EXPECT_EQ(t->GetGprCount(compiler()), 40);
}

TEST_F(TargetsUnified, WithoutACompileContextTheTargetReadsNoTargetInfo) {
    UnifiedTarget* t = Kind(5);
    // With the context gone, words read as 0. That would mean no general registers at all, and the
    // lower bound lifts the count to 1.
    compiler()->compileContext = nullptr;
    EXPECT_EQ(t->GetGprCount(compiler()), 1); // no block at all: the one register that must stay
    EXPECT_EQ(t->GetClauseTempCount(compiler()), 0);
    EXPECT_EQ(t->GetTargetInfoWord19(compiler()), 0);
}

// The clause-temporary count is a driver option that reaches the target
// unchecked: it is kept within 0..125, so that with the two reserved registers at
// least one general register stays inside the 128-register file.
TEST_F(TargetsUnified, ClauseTemporariesAreClampedAndOneGeneralRegisterStays) {
    UnifiedTarget* t = Kind(8);
    // The wanted counts follow two steps: temporaries are clamped to 0..125, then general
    // registers to 1..(126 - temporaries). A request of 120 leaves 6, and a request of 127 becomes
    // 125 and leaves 1. The info words are unsigned but are read as signed, so 0xfffffff0 counts
    // as -16 and becomes 0.
    struct Case {
        uint32_t gprs, clauseTemps;
        int32_t wantTemps, wantGprs;
    };
    const Case cases[] = {
        // clang-format off
        {200, 0xfffffff0u, 0, 126}, // negative request
        {200, 0x80000000u, 0, 126},
        {200, 127, 125, 1},
        {200, 1000, 125, 1},
        {200, 126, 125, 1},
        {200, 125, 125, 1},
        {200, 120, 120, 6},
        {0, 4, 4, 1},          // no general registers offered
        {0xffffffffu, 4, 4, 1}, // a negative offer
        {500, 0, 0, 126},
        // clang-format on
    };
    for (const Case& c : cases) {
        UseTargetInfo(TargetInfoBuilder().Word(296, c.gprs).Word(297, c.clauseTemps).Build());
        EXPECT_EQ(t->GetClauseTempCount(compiler()), c.wantTemps) << c.gprs << "/" << c.clauseTemps;
        EXPECT_EQ(t->GetGprCount(compiler()), c.wantGprs) << c.gprs << "/" << c.clauseTemps;
        int32_t sizes[4];
        // The class sizes have to obey the same bounds as the single queries. For 200/120 the sum
        // is 6 + 120 + 2 = 128, exactly the whole file.
        t->GetRegisterClassSizes(sizes, compiler());
        EXPECT_GE(sizes[0], 1);
        EXPECT_LE(sizes[0], 126);
        EXPECT_GE(sizes[2], 0);
        EXPECT_LE(sizes[0] + sizes[2] + UnifiedTarget::kReservedRegisters, 128);
    }
}

TEST_F(TargetsUnified, ConditionFormsForAllSixCompareKinds) {
    // Kinds 2 and 3 have no opcode of their own. They reuse the greater-than and greater-or-equal
    // opcodes of kinds 4 and 5 with the operands exchanged, and the swapped flag tells the caller
    // to do so.
    struct Case {
        uint32_t kind;
        IROp fop;
        bool fswap;
        IROp iop;
        bool iswap;
    };
    const Case cases[] = {
        {0, IROp::SETE_V, false, IROp::SETEi, false},   {1, IROp::SETNE_V, false, IROp::SETNEi, false},
        {2, IROp::SETGT_V, true, IROp::SETGTi, true},   {3, IROp::SETGE_V, true, IROp::SETGEi, true},
        {4, IROp::SETGT_V, false, IROp::SETGTi, false}, {5, IROp::SETGE_V, false, IROp::SETGEi, false},
    };
    for (const Case& c : cases) {
        const ConditionForm f = UnifiedTarget::FloatConditionForm(c.kind);
        const ConditionForm i = UnifiedTarget::IntConditionForm(c.kind);
        EXPECT_EQ(f.opcode, Op(c.fop)) << c.kind;
        EXPECT_EQ(f.swapped, c.fswap) << c.kind;
        EXPECT_EQ(i.opcode, Op(c.iop)) << c.kind;
        EXPECT_EQ(i.swapped, c.iswap) << c.kind;
    }
    // Kinds outside 0..5 answer opcode 0 instead of failing, even for the largest unsigned value.
    EXPECT_EQ(UnifiedTarget::FloatConditionForm(6).opcode, 0u);
    EXPECT_EQ(UnifiedTarget::IntConditionForm(0xffffffffu).opcode, 0u);
}

TEST_F(TargetsUnified, InlineConstantMatching) {
    UnifiedTarget* t = Kind(5);
    // A byte of 4 in use marks a channel that is not read. In the first row z holds 7.0 but is
    // unread, so the three channels that are read agree on 2.0 and the row matches.
    struct Case {
        float in[4];
        uint8_t use[4];
        bool match;
        uint32_t code;
    };
    const Case cases[] = {
        // clang-format off
        {{2.0f, 2.0f, 7.0f, 2.0f}, {0, 1, 4, 3}, true, 4},
        {{1.0f, 0.0f, 0.0f, 0.0f}, {0, 1, 2, 3}, false, 99},
        {{0.0f, 0.0f, 0.0f, 0.0f}, {0, 0, 0, 0}, true, 0},
        {{1.0f, 5.0f, 1.0f, 1.0f}, {0, 4, 2, 3}, true, 1},
        {{1.5f, 1.5f, 1.5f, 1.5f}, {0, 1, 2, 3}, true, 2},
        {{0.5f, 0.5f, 0.5f, 0.5f}, {0, 1, 2, 3}, true, 4},
        {{-0.0f, 0.0f, 0.0f, 0.0f}, {0, 1, 2, 3}, false, 99}, // bit patterns differ
        // clang-format on
    };
    for (const Case& c : cases) {
        uint32_t v[4];
        std::memcpy(v, c.in, sizeof v);
        // Packs one byte per channel with x in the lowest, the layout of a swizzle word. The first
        // row becomes 0x03040100.
        const uint32_t selector = c.use[0] | c.use[1] << 8 | c.use[2] << 16 | static_cast<uint32_t>(c.use[3]) << 24;
        // The start value 99 shows that a failed match leaves the code untouched. The code alone
        // does not identify the value either: 2.0 and 0.5 both give 4, so the value has to be
        // taken from v.
        uint32_t code = 99;
        EXPECT_EQ(t->MatchInlineConstant(v, &code, selector, compiler()), c.match) << c.in[0];
        EXPECT_EQ(code, c.code) << c.in[0];
        // A match holds its value in every channel, the unread ones included.
        uint32_t first;
        // Channel x can stand for the matched value because each matching row reads it.
        std::memcpy(&first, &c.in[0], sizeof first);
        for (uint32_t ch = 0; ch < 4 && c.match; ++ch) EXPECT_EQ(v[ch], first) << c.in[0] << " channel " << ch;
    }
}

TEST_F(TargetsUnified, MapConstRegisterKeepsFloatConstantsAndMapsTheRest) {
    testing_support::CompileContextBuilder ctx;
    // Each word is a mask of registers still to be handed out, one bit per register: register 0
    // for floats, 0 and 1 for integers, 31 for booleans. They are taken from the lowest bit up,
    // and each is given out once.
    ctx.Word(33, 0x1).Word(41, 0x3).Word(49, 0x80000000u);
    UseCompileContext(ctx.Build());
    UnifiedTarget* t = Kind(5);
    t->BeginShader(compiler());
    // A float constant with second argument 0 keeps its number 17 and uses up nothing from the
    // mask. With 1 it is mapped, and gets register 0.
    EXPECT_EQ(t->MapConstRegister(kConstKindFloat, 0, 17, false, compiler()), 17);
    EXPECT_EQ(t->MapConstRegister(kConstKindFloat, 1, 17, false, compiler()), 0);
    // The fourth argument decides what happens when the mask is empty: true returns -1, false
    // raises fatal code 10.
    EXPECT_EQ(t->MapConstRegister(kConstKindFloat, 1, 17, true, compiler()), -1);
    EXPECT_EQ(FatalCodeOf([&] { t->MapConstRegister(kConstKindFloat, 1, 17, false, compiler()); }), 10u);
    EXPECT_EQ(t->MapConstRegister(kConstKindFloat, 0, 17, false, compiler()), 17); // still kept
    // Integers are mapped even with second argument 0, and asking twice for the same number 9
    // gives two different registers. The caller has to remember the result.
    EXPECT_EQ(t->MapConstRegister(kConstKindInt, 0, 9, false, compiler()), 0);
    EXPECT_EQ(t->MapConstRegister(kConstKindInt, 0, 9, false, compiler()), 1);
    EXPECT_EQ(FatalCodeOf([&] { t->MapConstRegister(kConstKindInt, 0, 9, false, compiler()); }), 10u);
    EXPECT_EQ(t->MapConstRegister(kConstKindBool, 0, 9, false, compiler()), 31);
    EXPECT_EQ(t->MapConstRegister(kConstKindBool, 0, 9, true, compiler()), -1);
}

TEST_F(TargetsUnified, TableCPropertiesOfInstructions) {
    UnifiedTarget* t = Kind(5);
    EXPECT_TRUE(t->OpHasFlag100(Inst(IROp::EXP)));
    EXPECT_FALSE(t->OpHasFlag100(Inst(IROp::ADD_V)));
    EXPECT_FALSE(t->AllowsChannelRemap(Inst(IROp::LOAD)));
    EXPECT_TRUE(t->AllowsChannelRemap(Inst(IROp::STORE)));
    IRInst* add = Inst(IROp::ADD_V);
    // Runs one step beyond each end of the range, so -2 and 3 have to be refused.
    for (int32_t e = -2; e <= 3; ++e) EXPECT_EQ(t->IsOutputScaleAllowed(e, add), e >= -1 && e <= 2) << e;
    EXPECT_TRUE(t->AllowsOutputModifier(add));
    // Conditional selects in the three-source word take no output scale.
    EXPECT_FALSE(t->IsOutputScaleAllowed(0, Inst(IROp::CNDE_V)));
    EXPECT_TRUE(t->AllowsOutputModifier(Inst(IROp::CNDE_V)));
    // Integer results, conversions and the address move refuse even scale 0, which would leave a
    // float unchanged. They take no output modifier either, unlike the conditional select above.
    for (IROp op : {IROp::ADDi, IROp::FLT_TO_INT, IROp::MOVA_RND_V}) {
        EXPECT_FALSE(t->IsOutputScaleAllowed(0, Inst(op)));
        EXPECT_FALSE(t->AllowsOutputModifier(Inst(op)));
    }
    EXPECT_TRUE(t->HasNativeOpcode(Op(IROp::INTERP_XY)));
    EXPECT_FALSE(t->HasNativeOpcode(Op(IROp::UDIV)));
    // The first number past the 333-row table has to be refused by a range check, not looked up.
    EXPECT_FALSE(t->HasNativeOpcode(333));
}

TEST_F(TargetsUnified, ShiftRowsFollowTheLastPreparedTargetAcrossCompiles) {
    const uint32_t ashr = Op(IROp::ASHR_INT);
    Kind(8)->PrepareTables(compiler());
    // The flags word of the three shift opcodes depends on the generation: 0x401a after preparing
    // kinds 8 and 11, 0x411c after preparing kind 5.
    EXPECT_EQ(OpTableC()[ashr].flags, 0x401au);
    // A later compile of another chip sees the rewrite until its own preparation.
    compiler()->Destroy(true);
    // Selecting the target changes nothing in the table. Only PrepareTables rewrites the rows, so
    // it must run before each compile that follows one for another chip.
    UnifiedTarget* first = Kind(5);
    EXPECT_EQ(OpTableC()[ashr].flags, 0x401au);
    first->PrepareTables(compiler());
    EXPECT_EQ(OpTableC()[Op(IROp::LSHL_INT)].flags, 0x411cu);
    Kind(11)->PrepareTables(compiler());
    EXPECT_EQ(OpTableC()[Op(IROp::LSHR_INT)].flags, 0x401au);
}

// The core's opcode questions read the current target's live table.
TEST_F(TargetsUnified, CoreOpcodeQueriesSeeTheCurrentTable) {
    Kind(8)->PrepareTables(compiler());
    // On kind 8 the shift has the vector-unit flag. After kind 5 is prepared it loses that flag
    // and replicates its result instead, so these answers must not be cached across targets.
    EXPECT_TRUE(TargetOpTestFlags(Op(IROp::ASHR_INT), compiler(), kOpVectorUnit));
    EXPECT_EQ(TargetOpHwOpcode(Op(IROp::ASHR_INT), compiler()), 112);
    Kind(5)->PrepareTables(compiler());
    EXPECT_FALSE(TargetOpTestFlags(Op(IROp::ASHR_INT), compiler(), kOpVectorUnit));
    EXPECT_TRUE(TargetOpReplicatesResult(Op(IROp::ASHR_INT), compiler()));
    // On a split-unit pixel target, opcodes from 182 on have no properties.
    UseKind(1);
    compiler()->target = static_cast<TargetSet*>(compiler()->targetSet)->Entry(ILShaderType::Pixel);
    // An opcode past the split-unit table answers with neutral values: no flag even for a full
    // mask, 0 for the alternative opcode and word 12, and -1 for the hardware opcode.
    EXPECT_FALSE(TargetOpTestFlags(200, compiler(), 0xffffffffu));
    EXPECT_EQ(TargetOpAltOpcode(200, compiler()), 0u);
    EXPECT_EQ(TargetOpWord12(200, compiler()), 0u);
    EXPECT_EQ(TargetOpHwOpcode(200, compiler()), -1);
    EXPECT_EQ(TargetOpAltOpcode(Op(IROp::ADD), compiler()), Op(IROp::ADD_V));
    EXPECT_EQ(TargetOpHwOpcode(Op(IROp::DOT4_V), compiler()), 2);
}

TEST_F(TargetsUnified, SmallQueries) {
    UnifiedTarget* t = Kind(6);
    // NextPendingBit takes the lowest bit, answers its inverse and moves on to the next. The bits
    // 0, 1, 1 and then 0 therefore give true, false, false, true.
    t->pendingBits = 0x6; // bits 0..2 = 0, 1, 1
    EXPECT_TRUE(t->NextPendingBit());
    EXPECT_FALSE(t->NextPendingBit());
    EXPECT_FALSE(t->NextPendingBit());
    EXPECT_TRUE(t->NextPendingBit());
    // The second argument picks the byte: 1 takes bits 24 to 31, 0 takes bits 16 to 23. The
    // resource id also comes from bits 16 to 23.
    EXPECT_EQ(t->GetSamplerId(0x1fab0000u, 1), 0x1fu);
    EXPECT_EQ(t->GetSamplerId(0x1fab0000u, 0), 0xabu);
    EXPECT_EQ(t->GetResourceId(0x00cd0000u), 0xcdu);
    t->MarkIndexUsed(3);
    // The word has 32 bits, so index 32 has no bit and must be ignored, not shifted in. Only index
    // 3 leaves its mark, 0x8.
    t->MarkIndexUsed(32);
    EXPECT_EQ(t->usedIndexWord, 0x8u);
    uint32_t sw = 9;
    for (uint32_t k = 0; k < 6; ++k) {
        // Six vertex offsets lie in two registers, three in each. The first register supplies x, y
        // and w, skipping z, while the second supplies x, y and z. One component number is
        // repeated in the four bytes.
        static const uint32_t want[6] = {0x00000000, 0x01010101, 0x03030303, 0x00000000, 0x01010101, 0x02020202};
        t->GsVertexOffsetSwizzle(k, &sw);
        EXPECT_EQ(sw, want[k]) << k;
        EXPECT_EQ(t->GsVertexOffsetRegister(k), k < 3 ? 0 : 1);
    }
    EXPECT_EQ(t->ThreadIdSwizzle(83), 0x01010101);
    EXPECT_EQ(t->ThreadIdSwizzle(84), 0x03030303);
    EXPECT_EQ(t->ThreadIdSwizzle(82), 0);
    // Asking for this swizzle also sets systemValueFlagZ, so the query has a side effect. The W
    // query does the same with its own flag.
    EXPECT_EQ(t->SystemValueSwizzleZ(), 0x02020202u);
    EXPECT_EQ(t->systemValueFlagZ, 1u);
    EXPECT_EQ(t->SystemValueSwizzleW(), 0x03030303u);
    EXPECT_EQ(t->systemValueFlagW, 1u);
    uint32_t mask = 0;
    t->GetFogInputMask(&mask);
    EXPECT_EQ(mask, 0x01010100u);
    // The same variable is reused on purpose of the values: each call overwrites the mask. If the
    // calls merged bits, this one would leave 0x01010101.
    t->GetSampleMaskOutputMask(&mask);
    EXPECT_EQ(mask, 0x01000101u);
    t->GetStencilOutputMask(&mask);
    EXPECT_EQ(mask, 0x01010001u);
    t->lastInterfaceIndex = 4;
    EXPECT_EQ(t->GetOutputCount(), 5u);
}

TEST_F(TargetsUnified, TargetInfoWordsAndRingExports) {
    UnifiedTarget* t = Kind(5);
    int32_t out = 0;
    EXPECT_EQ(t->GetTargetInfoWord18(&out, compiler()), 0); // no block: words read 0
    // The output argument is set to 128 even when there is no block and the return value is 0.
    EXPECT_EQ(out, 128);
    UseTargetInfo(TargetInfoBuilder().Word(18, 7).Word(19, 8).Word(20, 9).Word(26, 1).Build());
    EXPECT_EQ(t->GetTargetInfoWord18(&out, compiler()), 7);
    EXPECT_EQ(t->GetTargetInfoWord19(compiler()), 8);
    EXPECT_EQ(t->GetTargetInfoWord20(compiler()), 9);
    EXPECT_EQ(t->GetExportOpcode(compiler()), Op(IROp::EXPORT_V)); // no vertex graph
    compiler()->cfg = &graph_;
    // Flag 0x1 marks a vertex graph. A ring export needs both that flag and word 26 equal to 1;
    // the same word had no effect while there was no graph.
    graph_.flags = 0x1;
    EXPECT_EQ(t->GetExportOpcode(compiler()), Op(IROp::EXPORT_RING));
    EXPECT_FALSE(t->VertexNotToRing(compiler()));
    UseTargetInfo(TargetInfoBuilder().Word(26, 2).Build());
    EXPECT_EQ(t->GetExportOpcode(compiler()), Op(IROp::EXPORT_V));
    EXPECT_TRUE(t->VertexNotToRing(compiler()));
    // VertexNotToRing is not the plain opposite of a ring export. It also requires a vertex graph,
    // so with 0x4000 in place of 0x1 it is false although word 26 is still 2.
    graph_.flags = 0x4000;
    EXPECT_FALSE(t->VertexNotToRing(compiler()));
    // The graph belongs to the fixture and is only lent to the compiler, so the pointer is taken
    // back before the compiler is torn down.
    compiler()->cfg = nullptr;
}

TEST_F(TargetsUnified, DoubleRegistersOnFirstGenerationChipsUnderOption131) {
    for (uint32_t kind : {5u, 6u, 7u, 8u}) {
        UnifiedTarget* t = Kind(kind);
        // The option is cleared in each round because the previous round left it set.
        compiler()->ClearOption(131);
        t->CheckILRegisterType(38, compiler()); // option off: accepted
        compiler()->SetOption(131);
        const uint32_t code = FatalCodeOf([&] { t->CheckILRegisterType(38, compiler()); });
        // Register type 38 raises fatal code 18 on kinds 5 and 6 only. FatalCodeOf returns 0 when
        // nothing was raised, which is the expected result for kinds 7 and 8.
        EXPECT_EQ(code, kind == 5 || kind == 6 ? 18u : 0u) << kind;
        // The neighbouring type 37 has to pass on each of these kinds even with the option on, so
        // the check is tied to one type.
        EXPECT_EQ(FatalCodeOf([&] { t->CheckILRegisterType(37, compiler()); }), 0u);
    }
}

TEST_F(TargetsUnified, CapabilityAnswers) {
    UnifiedTarget* t = Kind(5);
    // Queries expected to be false are negated, so a correct entry is true whatever the query's
    // own answer, and one loop can check them. The name identifies a failing entry.
    const std::pair<const char*, bool> answers[] = {
        // clang-format off
        {"KeepsCompareKind", t->KeepsCompareKind(3)}, {"Capability3", !t->Capability3()},
        {"Capability44", t->Capability44()},          {"Capability46", t->Capability46()},
        {"Capability47", t->Capability47()},          {"IsScalarCapable", t->IsScalarCapable()},
        {"Capability52", !t->Capability52()},         {"Capability60", !t->Capability60()},
        {"Capability65", !t->Capability65()},         {"Capability66", t->Capability66()},
        {"Capability67", !t->Capability67()},         {"Capability68", !t->Capability68()},
        {"Capability69", !t->Capability69()},         {"Capability72", t->Capability72()},
        {"Capability73", !t->Capability73()},         {"Capability74", !t->Capability74()},
        {"Capability75", t->Capability75()},          {"Capability76", t->Capability76()},
        {"Capability77", t->Capability77()},          {"Capability84", !t->Capability84()},
        {"Capability88", !t->Capability88()},         {"Capability139", t->Capability139()},
        {"Capability140", t->Capability140()},        {"IsInlineConstantBits", !t->IsInlineConstantBits(0)},
        {"LoopTooExpensive", !t->LoopTooExpensive(nullptr)},
        {"InternalConstantName", t->GetInternalConstantName(0) == nullptr},
        {"ExtraRegs", t->GetExtraRegCount(compiler()) == 0},
        // clang-format on
    };
    for (const auto& a : answers) EXPECT_TRUE(a.second) << a.first;
}

} // namespace
} // namespace sc
