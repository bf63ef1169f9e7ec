/*
 * Follows the choice of a target from chip family and revision through generation and target kind
 * to a TargetSet, and checks what the set owns and when it is released. Kinds 5 to 11 put one
 * shared target in every entry and make it current at once; kinds 1 to 3 hold a pixel target and
 * leave the compiler without a current one until ApplyILShaderType names a shader type. Choosing a
 * kind again replaces the earlier set, so pointers to its targets must not be kept. The last tests
 * go through SCCreateInstance and SCCompile, with a client that counts live allocations.
 */
#include <gtest/gtest.h>

#include "TargetTestSupport.h"
#include "sc/core/OpInfo.h"
#include "sc/core/SCInterface.h"
#include "sc/sched/BundleMachineModel.h"
#include "sc/targets/OpTables.h"
#include "sc/targets/PixelTarget.h"
#include "sc/targets/UnifiedTarget.h"

namespace sc {
namespace {

using testing_support::CompilerFixture;
using testing_support::CountingClient;

class TargetsSelection : public CompilerFixture {
protected:
    TargetSet* set() { return static_cast<TargetSet*>(compiler()->targetSet); }
};

TEST(TargetsSelectionTables, FamilyRevisionGenerationAndKind) {
    struct Case {
        uint32_t family, revision, generation, kind;
    };
    // Some families need the revision as well: for 71 and 72, revisions 41 and 60 give generation
    // 7 while 40 and 61 give 6; for 81 and 82, revisions 21 and 40 give 10 while 20 and 41 give 8.
    // Generation 3 becomes kind 4, and an unknown family gives 0 for both.
    const Case cases[] = {
        {26, 0, 1, 1},    {57, 9, 1, 1},    {29, 0, 2, 2},  {65, 3, 2, 2},  {60, 0, 3, 4},  {63, 0, 3, 4},
        {70, 0, 5, 5},    {71, 40, 6, 6},   {71, 41, 7, 7}, {72, 60, 7, 7}, {71, 61, 6, 6}, {75, 0, 9, 9},
        {81, 21, 10, 10}, {82, 40, 10, 10}, {81, 41, 8, 8}, {81, 20, 8, 8}, {99, 0, 0, 0},  {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SCMapFamilyToGeneration(c.family, c.revision), c.generation) << c.family << "/" << c.revision;
        EXPECT_EQ(SCGenerationToTargetKind(c.generation), c.kind) << c.generation;
    }
    // Generation codes given directly: 11 is the PIK family; 4 and above 11 are unknown.
    EXPECT_EQ(SCGenerationToTargetKind(11), 11u);
    // A generation of 4 is unknown although kind 4 exists; that kind is reached from generation 3.
    EXPECT_EQ(SCGenerationToTargetKind(4), 0u);
    EXPECT_EQ(SCGenerationToTargetKind(12), 0u);
}

TEST_F(TargetsSelection, TheDefaultTargetIsAPixelTargetWithoutModels) {
    Target* t = current();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->flags, PixelTarget::kFlags);
    EXPECT_EQ(t->GetOpTable(), OpTableB());
    EXPECT_EQ(t->machineModel, nullptr);
    EXPECT_EQ(t->fetchModel, nullptr);
    EXPECT_EQ(compiler()->targetSet, nullptr);
}

TEST_F(TargetsSelection, UnknownGenerationBuildsNothingAndReleasesTheDefaultTarget) {
    const int64_t before = client_.live;
    UseKind(kNoTargetKind);
    EXPECT_EQ(compiler()->target, nullptr);
    EXPECT_EQ(compiler()->targetSet, nullptr);
    // The default target has no models, so releasing it gives back exactly one block.
    EXPECT_EQ(client_.live, before - 1);
}

TEST_F(TargetsSelection, UnifiedKindsShareOneTargetWithTheKindsFlags) {
    struct Case {
        uint32_t kind;
        uint32_t extraFlags;
    };
    const Case cases[] = {{5, 0},         {6, 0x2000000},  {7, 0x9000000}, {8, 0x9000000},
                          {9, 0x2000000}, {10, 0x9000000}, {11, 0x9000000}};
    for (const Case& c : cases) {
        Target* t = UseKind(c.kind);
        ASSERT_NE(t, nullptr) << c.kind;
        auto* u = static_cast<UnifiedTarget*>(t);
        EXPECT_EQ(u->kind, c.kind);
        EXPECT_EQ(t->flags, UnifiedTarget::kFlags | c.extraFlags) << c.kind;
        // The entries are the same pointer, so a release has to free the target once and not once
        // per entry.
        for (Target* entry : set()->entries) EXPECT_EQ(entry, t);
        EXPECT_EQ(set()->UnifiedTarget(), t);
        ASSERT_NE(t->machineModel, nullptr) << c.kind;
        // The five-slot model asks the target it was built for.
        EXPECT_EQ(static_cast<BundleMachineModel*>(t->machineModel)->target, t) << c.kind;
        EXPECT_NE(t->fetchModel, nullptr) << c.kind;
    }
}

TEST_F(TargetsSelection, SplitKindsHoldAPixelTargetAndNoCurrentTarget) {
    for (uint32_t kind : {1u, 2u, 3u}) {
        UseKind(kind);
        EXPECT_EQ(compiler()->target, nullptr) << kind; // chosen by the first shader
        ASSERT_NE(set(), nullptr);
        auto* pixel = static_cast<PixelTarget*>(set()->Entry(ILShaderType::Pixel));
        ASSERT_NE(pixel, nullptr);
        // Kind 2 differs from 1 and 3 in this field, and the register count follows from it: 64 in
        // place of 32.
        EXPECT_EQ(pixel->pixelKind, kind == 2 ? 2u : 0u);
        EXPECT_EQ(pixel->GetGprCount(compiler()), kind == 2 ? 64 : 32);
        EXPECT_EQ(pixel->machineModel, nullptr); // the pixel model is not built yet
        EXPECT_NE(pixel->fetchModel, nullptr);
        EXPECT_EQ(set()->Entry(ILShaderType::Geometry), nullptr);
        EXPECT_EQ(set()->Entry(ILShaderType::Compute), nullptr);
        EXPECT_EQ(set()->UnifiedTarget(), nullptr);
    }
}

TEST_F(TargetsSelection, APixelProgramMakesThePixelTargetCurrentWithAFullConstantCount) {
    UseKind(1);
    compiler()->cfg = &graph_;
    Target* pixel = set()->Entry(ILShaderType::Pixel);
    // A value other than 256, so that the full count found below must have been set by
    // ApplyILShaderType.
    pixel->floatConstCount = 5;
    ApplyILShaderType(1u << 16, compiler());
    EXPECT_EQ(current(), pixel);
    EXPECT_EQ(pixel->floatConstCount, 256u);
    EXPECT_EQ(graph_.flags, 0x4000u);
    compiler()->cfg = nullptr;
}

TEST_F(TargetsSelection, AShaderTypeWithoutATargetIsRefused) {
    UseKind(1);
    compiler()->cfg = &graph_;
    EXPECT_EQ(FatalCodeOf([&] { ApplyILShaderType(2u << 16, compiler()); }), 14u);
    EXPECT_EQ(FatalCodeOf([&] { ApplyILShaderType(3u << 16, compiler()); }), 14u);
    // The refusal comes before the graph is marked, so a failed choice leaves its flags alone.
    EXPECT_EQ(graph_.flags, 0u);
    ApplyILShaderType(7u << 16, compiler()); // not a shader type: nothing happens
    EXPECT_EQ(compiler()->target, nullptr);
    compiler()->cfg = nullptr;
}

TEST_F(TargetsSelection, EveryShaderTypeOfAUnifiedCompileUsesTheOneTarget) {
    Target* t = UseKind(8);
    compiler()->cfg = &graph_;
    // Indexed by shader type; the graph's flags are cleared in each round so that the comparison
    // sees one type's bit alone.
    const uint32_t flags[4] = {0x1, 0x4000, 0x8000, 0x80000000u};
    for (uint32_t type = 0; type < 4; ++type) {
        graph_.flags = 0;
        t->floatConstCount = 1;
        compiler()->target = nullptr;
        // The type sits in the bits from 16 up; the low 16 bits are filled to show that they do
        // not affect it.
        ApplyILShaderType(type << 16 | 0x1234, compiler());
        EXPECT_EQ(current(), t);
        EXPECT_EQ(t->floatConstCount, 256u);
        EXPECT_EQ(graph_.flags, flags[type]);
    }
    compiler()->cfg = nullptr;
}

// Choosing a set, or a shader type, caches the current target's table; a
// released target's cache is dropped.
TEST_F(TargetsSelection, TheCurrentTargetsOpcodeTableIsCachedUntilItIsReleased) {
    const uint32_t mul = Op(IROp::MUL_V);
    Target* unified = UseKind(7);
    EXPECT_EQ(compiler()->opTableOwner, unified);
    EXPECT_EQ(compiler()->opTable, OpTableC());
    EXPECT_EQ(compiler()->opTableRows, kUnifiedOpTableRows);
    EXPECT_EQ(TargetOpRow(mul, compiler()), &OpTableC()[mul]);
    EXPECT_EQ(TargetOpRow(kUnifiedOpTableRows, compiler()), nullptr);

    UseKind(1);
    // The unified target is freed by this point. A cache that still named it would hold a pointer
    // to released memory.
    EXPECT_EQ(compiler()->opTableOwner, nullptr);
    Target* pixel = set()->Entry(ILShaderType::Pixel);
    ApplyILShaderType(1u << 16, compiler());
    EXPECT_EQ(compiler()->opTableOwner, pixel);
    EXPECT_EQ(compiler()->opTableRows, kSplitOpTableRows);
    EXPECT_EQ(TargetOpRow(mul, compiler()), &OpTableB()[mul]);
    EXPECT_EQ(TargetOpRow(kSplitOpTableRows, compiler()), nullptr);
}

TEST_F(TargetsSelection, ChoosingAgainReleasesTheEarlierSet) {
    UseKind(6);
    const int64_t withOneSet = client_.live;
    UseKind(10);
    // Both kinds build the same number of blocks, so a larger count would mean that parts of the
    // first set were left behind.
    EXPECT_EQ(client_.live, withOneSet);
    UseKind(2);
    EXPECT_NE(set(), nullptr);
}

TEST_F(TargetsSelection, ReleasingASetSkipsEmptyEntriesAndMissingModels) {
    Target* t = UseKind(5);
    // Takes one model away by hand; the pointer must be cleared too, or Release would free the
    // block a second time.
    compiler()->Free(t->fetchModel);
    t->fetchModel = nullptr;
    set()->Release(compiler());
    for (Target* entry : set()->entries) EXPECT_EQ(entry, nullptr);
    set()->Release(compiler()); // nothing left: nothing happens
    UseKind(4);                 // a set with no targets at all
    EXPECT_EQ(set()->Entry(ILShaderType::Pixel), nullptr);
}

// Every allocation of the set, its target and the target's models may be
// refused: each refusal is fatal error 2 and leaves nothing behind once the
// compiler is destroyed.
TEST(TargetsSelectionFailures, RefusedAllocationsAreFatalError2AndLeakNothing) {
    for (uint32_t kind : {1u, 2u, 5u, 8u, 11u}) {
        for (uint32_t failAt = 1; failAt <= 6; ++failAt) {
            // If the build makes fewer than failAt allocations, nothing is refused and the code
            // must then be 0.
            const testing_support::RefusedBuild r = testing_support::BuildKindRefusing(kind, failAt);
            EXPECT_EQ(r.code, r.refused ? 2u : 0u) << "kind " << kind << " allocation " << failAt;
        }
    }
}

// The SC interface's instruction limits reach the targets.
class TargetsInstructionLimits : public ::testing::Test {
protected:
    static int Hook3(void*, void*, void*) { return 0; }
    static void* Open(const char*, uint32_t) { return nullptr; }
    static int Close(void*) { return 0; }
    static uint32_t Read(void*, void*, uint32_t) { return 0; }
    static uint32_t Write(void*, const void*, uint32_t) { return 0; }

    SCInterface* Create(uint32_t family, uint32_t revision, uint32_t pixel, uint32_t vertex) {
        // Installed before the instance is created, because creation already chooses the targets
        // for the chip.
        InstallTargetProvider();
        SCClientTable table{};
        table.chipFamily = family;
        table.chipRevision = revision;
        table.pixelLimit = pixel;
        table.vertexLimit = vertex;
        // Alloc and Free get the counting client through this pointer, which is how TearDown can
        // demand that no block is left. A test must destroy its instances for that to hold.
        table.userData = &client_;
        table.alloc = &CountingClient::Alloc;
        table.release = &CountingClient::Free;
        table.hook3 = Hook3;
        table.fileOpen = Open;
        table.fileClose = Close;
        table.fileRead = Read;
        table.fileWrite = Write;
        int second = 0;
        return SCCreateInstance(&table, &second, 0x10001);
    }
    void TearDown() override { EXPECT_EQ(client_.live, 0); }

    CountingClient client_;
};

TEST_F(TargetsInstructionLimits, UnknownFamilyKeepsError12AndHasNoTarget) {
    // An unknown chip still yields an instance. The error is kept in its compiler, and the caller
    // has to destroy it as usual.
    SCInterface* sc = Create(99, 0, 0, 0);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->compiler->errorCode, 12u);
    EXPECT_EQ(sc->compiler->target, nullptr);
    EXPECT_EQ(sc->compiler->targetSet, nullptr);
    SCDestroyInstance(sc);
}

TEST_F(TargetsInstructionLimits, SplitAndUnifiedLimits) {
    SCInterface* sc = Create(26, 0, 120, 0);
    ASSERT_NE(sc, nullptr);
    auto* set = static_cast<TargetSet*>(sc->compiler->targetSet);
    ASSERT_NE(set, nullptr);
    // The 120 asked for does not raise the limit above the 96 set by the constructor.
    EXPECT_EQ(set->Entry(ILShaderType::Pixel)->instructionLimit, 96u);
    SCDestroyInstance(sc);

    sc = Create(70, 0, 100, 200);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(CurrentTarget(sc->compiler)->instructionLimit, 200u); // the vertex value stays
    SCDestroyInstance(sc);

    sc = Create(81, 30, 0, 0);
    ASSERT_NE(sc, nullptr);
    // Limits of 0 do not become a limit of 0: the unified target ends up with 0x3fffffff. Family
    // 81 with revision 30 is generation 10, hence kind 10 below.
    EXPECT_EQ(CurrentTarget(sc->compiler)->instructionLimit, 0x3fffffffu);
    EXPECT_EQ(static_cast<UnifiedTarget*>(CurrentTarget(sc->compiler))->kind, 10u);
    SCDestroyInstance(sc);
}

// What the pipeline hook saw of the compile context during SCCompile.
struct ContextProbe {
    int32_t floatSlots[3] = {};
    int32_t intSlot = 0;
    int32_t gprs = 0;
    bool zeroResource5 = false;
};

// Runs as the compileShader hook inside SCCompile, where the compile context is set, and stores
// what the target answers for the checks after the call. BeginShader must come first because it
// loads the slot maps and rewinds the cursor.
void ProbeContext(Compiler* compiler, const ILProgram*, void* user) {
    auto* probe = static_cast<ContextProbe*>(user);
    Target* t = CurrentTarget(compiler);
    t->BeginShader(compiler);
    // Asks for three slots when the test leaves two free. The fourth argument makes the third call
    // answer -1, where a 0 would make it fatal.
    for (int32_t& slot : probe->floatSlots) slot = t->MapConstRegister(kConstKindFloat, 1, 0, 1, compiler);
    probe->intSlot = t->MapConstRegister(kConstKindInt, 0, 0, 1, compiler);
    probe->gprs = t->GetGprCount(compiler);
    probe->zeroResource5 = TestCompileContextBit(5, compiler);
}

TEST_F(TargetsInstructionLimits, SCCompileHandsItsRecordToTheTargetsAsTheCompileContext) {
    SCInterface* sc = Create(70, 0, 0, 0);
    ASSERT_NE(sc, nullptr);
    const std::vector<uint32_t> info = testing_support::TargetInfoBuilder().Word(296, 40).Word(297, 4).Build();
    SCCompileInput input{};
    input.targetInfo = info.data();
    input.words[kContextFloatSlotMap + 7] = 0xC0000000u; // float slots 254 and 255
    input.words[kContextIntSlotMap] = 0x8u;              // integer slot 3
    input.words[kContextZeroResourceMap] = 0x20u;
    ContextProbe probe;
    sc->compiler->compileShader = &ProbeContext;
    sc->compiler->compileShaderContext = &probe;
    EXPECT_EQ(SCCompile(sc, &input, nullptr), 0u);
    EXPECT_EQ(probe.floatSlots[0], 254);
    EXPECT_EQ(probe.floatSlots[1], 255);
    EXPECT_EQ(probe.floatSlots[2], -1);
    EXPECT_EQ(probe.intSlot, 3);
    EXPECT_EQ(probe.gprs, 40);
    EXPECT_TRUE(probe.zeroResource5);
    // The record stays the caller's: the compiler forgets it with the compile.
    EXPECT_EQ(sc->compiler->compileContext, nullptr);
    SCDestroyInstance(sc);
}

} // namespace
} // namespace sc
