// Memory ordering after allocation on the unified targets: which stores ask
// for an acknowledgement and which memory reads and fences wait for it (and
// start a clause), across blocks and loops or, under option 134, within a
// block; first-generation chips are left alone.

#include <gtest/gtest.h>

#include <string>

#include "sc/core/IRInst.h"
#include "sc/core/InstWords.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/targets/UnifiedTarget.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc {
namespace {

using graph_test::GraphBuilder;

constexpr uint32_t kBlockLocal = 134;

class MemoryOrder : public translation_test::TranslationTest {
protected:
    void SetUp() override {
        TranslationTest::SetUp();
        ASSERT_NE(BareGraph(kGraphKindPixel), nullptr);
    }

    IRInst* Store(Block* b) { return Append(b, IROp::STORE); }
    IRInst* ReadMemory(Block* b) {
        IRInst* i = Append(b, IROp::LOAD);
        EXPECT_EQ(i->OpClass(), 43) << "a memory read on this chip";
        return i;
    }
    IRInst* Fence(Block* b, bool waits) {
        IRInst* i = Append(b, IROp::FENCE);
        inst_word::Set(i, inst_word::kFenceWait, waits ? 1 : 0);
        return i;
    }
    IRInst* Append(Block* b, IROp op) {
        IRInst* i = IRInst::Create(op, compiler());
        b->AppendInst(i);
        return i;
    }

    // Runs a case on a fresh graph once across blocks and once under option
    // 134.
    template <typename F>
    void ForBothForms(F&& f) {
        for (const bool blockLocal : {false, true}) {
            SCOPED_TRACE(blockLocal ? "option 134" : "across blocks");
            TearDown();
            SetUp();
            f(blockLocal);
        }
    }

    void Run(bool blockLocal) {
        if (blockLocal)
            compiler()->SetOption(kBlockLocal);
        else
            compiler()->ClearOption(kBlockLocal);
        ASSERT_EQ(compiler()->OptFlag(kBlockLocal), blockLocal);
        graph->RunTargetPostAllocation();
    }

    static bool Acknowledged(const IRInst* store) { return inst_word::Get(store, inst_word::kStoreAcknowledge) == 1; }
    // "wait" for a read that waits and starts a clause, "-" for one left
    // alone; anything else names what is half set.
    static std::string ReadState(const IRInst* read) {
        const uint32_t word = read->OpClass() == 50 ? inst_word::kFenceSecondWait : inst_word::kLoadWait;
        const bool waits = inst_word::Get(read, word) == 1;
        const bool opens = read->TestFlagBit(kFlagOpensPhase);
        if (waits && opens) return "wait";
        if (!waits && !opens) return "-";
        return waits ? "waits without a clause start" : "clause start without a wait";
    }
};

// Kind 8: second generation.
class SecondGenerationMemoryOrder : public MemoryOrder {
protected:
    SecondGenerationMemoryOrder() { OnKind(8); }
};

TEST_F(SecondGenerationMemoryOrder, AReadInALoopWaitsForAStoreBeforeTheLoopUnlessOrderingIsBlockLocal) {
    ForBothForms([&](bool blockLocal) {
        GraphBuilder g(graph);
        IRInst* store = Store(g.Current());
        g.Loop();
        IRInst* read = ReadMemory(g.Current());
        g.EndLoop();
        g.End();

        Run(blockLocal);
        EXPECT_EQ(ReadState(read), blockLocal ? "-" : "wait");
        // Asked for by the read, or at the end of the store's block.
        EXPECT_TRUE(Acknowledged(store));
    });
}

TEST_F(SecondGenerationMemoryOrder, AReadInTheStoresBlockWaitsInBothFormsAndSettlesTheStore) {
    ForBothForms([&](bool blockLocal) {
        GraphBuilder g(graph);
        Block* top = g.Current();
        IRInst* before = ReadMemory(top);
        IRInst* store = Store(top);
        IRInst* first = ReadMemory(top);
        IRInst* second = ReadMemory(top);
        g.Loop();
        IRInst* inLoop = ReadMemory(g.Current());
        g.EndLoop();
        g.End();

        Run(blockLocal);
        EXPECT_EQ(ReadState(before), "-");
        EXPECT_EQ(ReadState(first), "wait");
        // Only the first read after the store waits.
        EXPECT_EQ(ReadState(second), "-");
        EXPECT_EQ(ReadState(inLoop), "-");
        EXPECT_TRUE(Acknowledged(store));
    });
}

TEST_F(SecondGenerationMemoryOrder, AStoreWithNoReadAfterItInItsBlockAsksOnlyUnderBlockLocalOrdering) {
    ForBothForms([&](bool blockLocal) {
        GraphBuilder g(graph);
        IRInst* read = ReadMemory(g.Current());
        IRInst* store = Store(g.Current());
        g.End();

        Run(blockLocal);
        EXPECT_EQ(ReadState(read), "-");
        EXPECT_EQ(Acknowledged(store), blockLocal);
    });
}

TEST_F(SecondGenerationMemoryOrder, TheStoreBeforeTheReadIsTheOneAcknowledged) {
    ForBothForms([&](bool blockLocal) {
        GraphBuilder g(graph);
        IRInst* earlier = Store(g.Current());
        IRInst* later = Store(g.Current());
        IRInst* read = ReadMemory(g.Current());
        g.End();

        Run(blockLocal);
        EXPECT_EQ(ReadState(read), "wait");
        EXPECT_TRUE(Acknowledged(later));
        EXPECT_FALSE(Acknowledged(earlier));
    });
}

TEST_F(SecondGenerationMemoryOrder, OnlyAFenceThatWaitsCountsAsARead) {
    ForBothForms([&](bool blockLocal) {
        GraphBuilder g(graph);
        IRInst* store = Store(g.Current());
        IRInst* plain = Fence(g.Current(), false);
        IRInst* waiting = Fence(g.Current(), true);
        IRInst* read = ReadMemory(g.Current());
        g.End();

        Run(blockLocal);
        EXPECT_EQ(ReadState(plain), "-");
        EXPECT_EQ(ReadState(waiting), "wait");
        EXPECT_EQ(inst_word::Get(waiting, inst_word::kFenceWait), 1u);
        EXPECT_EQ(ReadState(read), "-");
        EXPECT_TRUE(Acknowledged(store));
    });
}

TEST_F(SecondGenerationMemoryOrder, StoresOfBothBranchesReachAReadAfterTheIf) {
    GraphBuilder g(graph);
    g.If();
    IRInst* thenStore = Store(g.Current());
    g.Else();
    IRInst* elseStore = Store(g.Current());
    g.EndIf();
    IRInst* read = ReadMemory(g.Current());
    g.End();

    Run(false);
    EXPECT_EQ(ReadState(read), "wait");
    EXPECT_TRUE(Acknowledged(thenStore));
    EXPECT_TRUE(Acknowledged(elseStore));
}

TEST_F(SecondGenerationMemoryOrder, AStoreLateInALoopBodyReachesTheNextTripsRead) {
    // Only the back edge carries the store to the read.
    GraphBuilder g(graph);
    g.Loop();
    IRInst* read = ReadMemory(g.Current());
    IRInst* store = Store(g.Current());
    g.EndLoop();
    IRInst* after = ReadMemory(g.Current());
    g.End();

    Run(false);
    EXPECT_EQ(ReadState(read), "wait");
    EXPECT_TRUE(Acknowledged(store));
    // The loop may also be left straight after the store.
    EXPECT_EQ(ReadState(after), "wait");
}

// Kind 11 is of the third generation and orders the same way.
class ThirdGenerationMemoryOrder : public MemoryOrder {
protected:
    ThirdGenerationMemoryOrder() { OnKind(11); }
};

TEST_F(ThirdGenerationMemoryOrder, AReadAfterAStoreInAnotherBlockWaits) {
    GraphBuilder g(graph);
    IRInst* store = Store(g.Current());
    g.Loop();
    IRInst* read = ReadMemory(g.Current());
    g.EndLoop();
    g.End();
    Run(false);
    EXPECT_EQ(ReadState(read), "wait");
    EXPECT_TRUE(Acknowledged(store));
}

// Kinds 5 to 7 and 9 are of the first generation: nothing is ordered there.
class FirstGenerationMemoryOrder : public MemoryOrder, public ::testing::WithParamInterface<uint32_t> {
protected:
    FirstGenerationMemoryOrder() { OnKind(GetParam()); }
};

TEST_P(FirstGenerationMemoryOrder, NothingChanges) {
    ForBothForms([&](bool blockLocal) {
        GraphBuilder g(graph);
        IRInst* store = Store(g.Current());
        IRInst* read = Append(g.Current(), IROp::LOAD);
        IRInst* fence = Fence(g.Current(), true);
        g.Loop();
        IRInst* inLoop = Append(g.Current(), IROp::LOAD);
        IRInst* last = Store(g.Current());
        g.EndLoop();
        g.End();

        Run(blockLocal);
        for (IRInst* r : {read, inLoop}) {
            EXPECT_EQ(inst_word::Get(r, inst_word::kLoadWait), 0u);
            EXPECT_FALSE(r->TestFlagBit(kFlagOpensPhase));
        }
        EXPECT_EQ(ReadState(fence), "-");
        EXPECT_FALSE(Acknowledged(store));
        EXPECT_FALSE(Acknowledged(last));
    });
}

INSTANTIATE_TEST_SUITE_P(Kinds, FirstGenerationMemoryOrder, ::testing::Values(5u, 6u, 7u, 9u));

} // namespace
} // namespace sc
