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

// Per target kind: the target built by the set and the fetch model it
// builds. No machine model is part of the library yet, so every target
// keeps it null and the compiler answers null for it.
TEST_F(TargetModels, EveryKindBuildsItsFetchModelAndNoMachineModel) {
    struct Case {
        uint32_t kind;
        FetchVariant fetch;
    };
    const Case cases[] = {
        {1, FetchVariant::Pixel},    {2, FetchVariant::Pixel},   {3, FetchVariant::Pixel},
        {5, FetchVariant::Unified},  {6, FetchVariant::Unified}, {7, FetchVariant::Unified},
        {8, FetchVariant::Unified},  {9, FetchVariant::Unified}, {10, FetchVariant::Unified},
        {11, FetchVariant::Unified},
    };
    for (const Case& c : cases) {
        UseKind(c.kind);
        ASSERT_NE(set(), nullptr) << c.kind;
        Target* t = c.kind <= 3 ? set()->Entry(ILShaderType::Pixel) : current();
        ASSERT_NE(t, nullptr) << c.kind;
        EXPECT_EQ(t->machineModel, nullptr) << c.kind;
        EXPECT_EQ(t->GetMachineModel(), nullptr) << c.kind;
        ASSERT_NE(t->fetchModel, nullptr) << c.kind;
        EXPECT_EQ(t->GetFetchModel(), t->fetchModel) << c.kind;
        EXPECT_EQ(FetchVariantOf(t->fetchModel, compiler()), c.fetch) << c.kind;

        // The compiler answers for its current target.
        compiler()->target = t;
        EXPECT_EQ(compiler()->GetFetchModel(), t->fetchModel) << c.kind;
        EXPECT_EQ(compiler()->GetMachineModel(), nullptr) << c.kind;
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
                });
            refused = r.refused;
            EXPECT_EQ(r.code, refused ? 2u : 0u) << "kind " << kind << " allocation " << failAt;
        }
    }
}

} // namespace
} // namespace sc
