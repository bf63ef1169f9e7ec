#include <gtest/gtest.h>

#include "TargetTestSupport.h"
#include "sc/core/FatalError.h"
#include "sc/sched/FetchModel.h"
#include "sc/targets/PixelTarget.h"
#include "sc/targets/UnifiedTarget.h"

namespace sc {
namespace {

using testing_support::CompilerFixture;
using testing_support::FetchVariant;
using testing_support::FetchVariantOf;

class TargetModels : public CompilerFixture {
protected:
    TargetSet* set() { return static_cast<TargetSet*>(compiler()->targetSet); }
};

// Per target kind: the target built by the set and the models it builds.
// The unified kinds build the five-slot model (told from the base answers by
// its lookahead window of 60 without TargetInfo word 301); the pixel kinds
// build no machine model yet.
TEST_F(TargetModels, EveryKindBuildsItsFetchModelAndItsMachineModel) {
    struct Case {
        uint32_t kind;
        FetchVariant fetch;
        bool bundle;
    };
    const Case cases[] = {
        {1, FetchVariant::Pixel, false},   {2, FetchVariant::Pixel, false},  {3, FetchVariant::Pixel, false},
        {5, FetchVariant::Unified, true},  {6, FetchVariant::Unified, true}, {7, FetchVariant::Unified, true},
        {8, FetchVariant::Unified, true},  {9, FetchVariant::Unified, true}, {10, FetchVariant::Unified, true},
        {11, FetchVariant::Unified, true},
    };
    for (const Case& c : cases) {
        UseKind(c.kind);
        ASSERT_NE(set(), nullptr) << c.kind;
        Target* t = c.kind <= 3 ? set()->Entry(ILShaderType::Pixel) : current();
        ASSERT_NE(t, nullptr) << c.kind;
        EXPECT_EQ(t->GetMachineModel(), t->machineModel) << c.kind;
        if (c.bundle) {
            ASSERT_NE(t->machineModel, nullptr) << c.kind;
            EXPECT_EQ(t->machineModel->compiler, compiler()) << c.kind;
            EXPECT_EQ(t->machineModel->WindowSize(), 60) << c.kind;
            EXPECT_TRUE(t->machineModel->IsGroupEmpty()) << c.kind;
        } else {
            EXPECT_EQ(t->machineModel, nullptr) << c.kind;
        }
        ASSERT_NE(t->fetchModel, nullptr) << c.kind;
        EXPECT_EQ(t->GetFetchModel(), t->fetchModel) << c.kind;
        EXPECT_EQ(FetchVariantOf(t->fetchModel, compiler()), c.fetch) << c.kind;

        // The compiler answers for its current target.
        compiler()->target = t;
        EXPECT_EQ(compiler()->GetFetchModel(), t->fetchModel) << c.kind;
        EXPECT_EQ(compiler()->GetMachineModel(), t->machineModel) << c.kind;
    }
}

TEST_F(TargetModels, TheCompilerAnswersNullWithoutATargetOrModels) {
    // The default target is built without models.
    ASSERT_NE(compiler()->target, nullptr);
    EXPECT_EQ(compiler()->GetFetchModel(), nullptr);
    EXPECT_EQ(compiler()->GetMachineModel(), nullptr);
    UseKind(4); // a set with no targets: no current target
    EXPECT_EQ(compiler()->target, nullptr);
    EXPECT_EQ(compiler()->GetFetchModel(), nullptr);
    EXPECT_EQ(compiler()->GetMachineModel(), nullptr);
}

TEST_F(TargetModels, AFetchModelStartsInItsResetState) {
    UseKind(8);
    auto* unified = static_cast<FetchModelUnified*>(current()->fetchModel);
    EXPECT_EQ(unified->phaseStart, 1);
    EXPECT_EQ(unified->lastFetchCycle, 0);
    EXPECT_EQ(unified->clauseKind, FetchModelUnified::kClauseAfterMemory);
    UseKind(1);
    FetchModel* pixel = set()->Entry(ILShaderType::Pixel)->fetchModel;
    EXPECT_EQ(pixel->phaseStart, 1);
    EXPECT_EQ(pixel->lastFetchCycle, 0);
}

// Every allocation made while a kind's targets and models are built is
// refused in turn, up to the first run that needs no refusal: each refusal
// is fatal error 2, and once the compiler is destroyed nothing is left.
TEST(TargetModelsFailures, EachAllocationRefusedInTurnLeaksNothing) {
    for (uint32_t kind : {1u, 2u, 3u, 5u, 6u, 7u, 8u, 9u, 10u, 11u}) {
        bool refused = true;
        for (uint32_t failAt = 1; refused; ++failAt) {
            ASSERT_LT(failAt, 100u) << "kind " << kind; // the build ends
            const testing_support::RefusedBuild r = testing_support::BuildKindRefusing(
                kind, failAt, [&](Compiler& compiler, const testing_support::RefusedBuild& built) {
                    if (built.refused) return;
                    // The build that went through holds its fetch model.
                    auto* set = static_cast<TargetSet*>(compiler.targetSet);
                    ASSERT_NE(set, nullptr);
                    Target* t = kind <= 3 ? set->Entry(ILShaderType::Pixel) : CurrentTarget(&compiler);
                    ASSERT_NE(t, nullptr);
                    EXPECT_NE(t->fetchModel, nullptr) << "kind " << kind;
                    if (kind >= 5) {
                        EXPECT_NE(t->machineModel, nullptr) << "kind " << kind;
                    }
                });
            refused = r.refused;
            EXPECT_EQ(r.code, refused ? 2u : 0u) << "kind " << kind << " allocation " << failAt;
        }
    }
}

} // namespace
} // namespace sc
