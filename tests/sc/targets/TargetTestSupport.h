#pragma once
// Shared pieces of the target tests: a counting client allocator that can
// refuse a chosen allocation, builders for TargetInfo blocks and compile
// contexts with chosen words, and a compiler fixture with the targets library
// installed as the compiler's target provider and a compile context of its
// own.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/SCInterface.h"
#include "sc/sched/FetchModel.h"
#include "sc/sched/SchedGraph.h"
#include "sc/targets/OpTables.h"
#include "sc/targets/Target.h"
#include "sc/targets/TargetSet.h"
#include "tests/sc/core/CoreTestSupport.h"

namespace sc::testing_support {

// Zero-filled client memory; counts live blocks; refuses the allocation
// numbered failAt (1-based) when it is non-zero.
struct CountingClient {
    uint32_t allocations = 0;
    int64_t live = 0;
    uint32_t failAt = 0;

    static void* Alloc(void* user, uint32_t size) {
        auto* self = static_cast<CountingClient*>(user);
        ++self->allocations;
        if (self->failAt != 0 && self->allocations == self->failAt) return nullptr;
        void* p = std::calloc(1, size == 0 ? 1 : size);
        if (p != nullptr) ++self->live;
        return p;
    }
    static void Free(void* user, void* block) {
        auto* self = static_cast<CountingClient*>(user);
        if (block != nullptr) {
            --self->live;
            std::free(block);
        }
    }
};

// A TargetInfo block (302 words) as the driver makes it, with chosen words.
class TargetInfoBuilder {
public:
    TargetInfoBuilder() : words_(kTargetInfoWords, 0u) {
        words_[0] = kTargetInfoWords * 4;
        words_[25] = 2;
    }
    TargetInfoBuilder& Word(uint32_t n, uint32_t value) {
        words_.at(n) = value;
        return *this;
    }
    std::vector<uint32_t> Build() const { return words_; }

private:
    std::vector<uint32_t> words_;
};

// The numbered words of a compile context, with chosen words.
class CompileContextBuilder {
public:
    CompileContextBuilder() : words_(kCompileContextWords, 0u) {}
    CompileContextBuilder& Word(uint32_t n, uint32_t value) {
        EXPECT_GE(n, kFirstContextWord) << "words below 17 are the context's native fields";
        words_.at(n) = value;
        return *this;
    }
    // All 256 slots of the float (33), integer (41) or bool (49) map available.
    CompileContextBuilder& AllSlots(uint32_t firstWord) {
        for (uint32_t i = 0; i < 8; ++i) Word(firstWord + i, 0xffffffffu);
        return *this;
    }
    std::vector<uint32_t> Build() const { return words_; }

private:
    std::vector<uint32_t> words_;
};

// The program graph of the core tests, shared so that a new graph hook
// needs one stand-in only.
using FakeGraph = sc::test::TestCFG;

// A compiler built the way the SC interface builds it, with the targets
// library as provider and the fixture's compile context as the one the
// compile received.
class CompilerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetOpTables();
        InstallTargetProvider();
        compiler_ =
            std::make_unique<Compiler>(&client_, &CountingClient::Alloc, &CountingClient::Free, 0, 0, ClientHooks{});
        compiler_->compileContext = &context_;
    }
    void TearDown() override {
        compiler_->cfg = nullptr;
        compiler_->sc = nullptr;
        compiler_->compileContext = nullptr;
        compiler_->Destroy(true);
        compiler_.reset();
        ResetOpTables();
        EXPECT_EQ(client_.live, 0) << "client blocks left unreleased";
    }

    Compiler* compiler() { return compiler_.get(); }
    Target* current() { return CurrentTarget(compiler_.get()); }

    // Makes the compiler build the target set of a kind.
    Target* UseKind(uint32_t kind) {
        compiler_->SetTarget(kind);
        return current();
    }

    // The context's TargetInfo block.
    void UseTargetInfo(const std::vector<uint32_t>& info) {
        targetInfo_ = info;
        context_.targetInfo = targetInfo_.data();
    }
    // The context's numbered words (from CompileContextBuilder).
    void UseCompileContext(const std::vector<uint32_t>& words) {
        for (uint32_t n = kFirstContextWord; n < kCompileContextWords && n < words.size(); ++n)
            context_.words[n] = words[n];
    }
    // Makes block the output block of the graph's shader kind, as the SC
    // interface hands it over; the graph becomes the compiler's.
    void UseOutputBlock(ShaderInfo* block, uint32_t kindFlag) {
        for (ShaderInfo*& slot : iface_.outputs) slot = block;
        compiler_->sc = &iface_;
        graph_.flags |= kindFlag;
        compiler_->cfg = &graph_;
    }

    // Runs f and answers the fatal error code it raised, or 0.
    template <typename F>
    uint32_t FatalCodeOf(F&& f) {
        try {
            std::forward<F>(f)();
        } catch (const FatalError& e) {
            return e.code;
        }
        return 0;
    }

    CountingClient client_;
    std::unique_ptr<Compiler> compiler_;
    std::vector<uint32_t> targetInfo_;
    SCCompileInput context_{};
    SCInterface iface_{};
    FakeGraph graph_;
};

// The fetch model variants, told apart by what they do: only the unified
// model counts an export as a memory instruction, and only the pixel model
// opens a phase at a fetch issued two cycles after the previous one.
enum class FetchVariant { Plain, Pixel, Unified };

inline FetchVariant FetchVariantOf(FetchModel* model, Compiler* compiler) {
    if (compiler->irArena == nullptr) compiler->CreateArenas();
    ResetOpInfoForTests();
    IRInst* exportInst = IRInst::Create(IROp::EXPORT_V, compiler);
    if (model->IsMemoryOrEmitInst(exportInst)) return FetchVariant::Unified;
    IRInst* fetch = IRInst::Create(IROp::FETCHTEXTUREMAP, compiler);
    SchedNode node(fetch, 0);
    node.issueCycle = 3;
    model->Reset();
    model->ProcessNode(&node);
    model->Reset();
    return fetch->TestFlagBit(kFlagOpensPhase) ? FetchVariant::Pixel : FetchVariant::Plain;
}

// Builds the target set of a kind on a fresh compiler whose allocation
// number failAt (1-based, counted from the build's first) is refused, hands
// the compiler to inspect (after the build, refused or not), destroys it and
// checks that nothing is left. Answers the fatal error code (0 when none)
// and whether the refusal happened.
struct RefusedBuild {
    uint32_t code;
    bool refused;
};

template <typename Inspect>
RefusedBuild BuildKindRefusing(uint32_t kind, uint32_t failAt, Inspect&& inspect) {
    InstallTargetProvider();
    CountingClient client;
    Compiler compiler(&client, &CountingClient::Alloc, &CountingClient::Free, 0, 0, ClientHooks{});
    client.failAt = client.allocations + failAt;
    RefusedBuild result{0, false};
    try {
        compiler.SetTarget(kind);
    } catch (const FatalError& e) {
        result.code = e.code;
    }
    result.refused = client.allocations >= client.failAt;
    inspect(compiler, result);
    compiler.Destroy(true);
    EXPECT_EQ(client.live, 0) << "kind " << kind << " allocation " << failAt;
    return result;
}

inline RefusedBuild BuildKindRefusing(uint32_t kind, uint32_t failAt) {
    return BuildKindRefusing(kind, failAt, [](Compiler&, const RefusedBuild&) {});
}

// The feature numbers in [first, last].
inline std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> v;
    for (uint32_t n = first; n <= last; ++n) v.push_back(n);
    return v;
}

inline std::vector<uint32_t> Join(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

} // namespace sc::testing_support
