#include <gtest/gtest.h>

#include <vector>

#include "GraphTestSupport.h"
#include "sc/core/BitSet.h"
#include "sc/core/FatalError.h"

namespace sc {
namespace {

using graph_test::GraphFixture;

template <typename F>
uint32_t FatalCodeOf(F&& f) {
    try {
        f();
    } catch (const FatalError& e) {
        return e.code;
    }
    return 0;
}

class IndexedTemps : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        Build();
    }
    std::vector<int32_t> UsedIds() const {
        std::vector<int32_t> ids;
        for (uint32_t i = 0; i < graph->IndexedTempCapacity(); ++i)
            if (graph->indexedTempIds->Test(i)) ids.push_back(static_cast<int32_t>(i));
        return ids;
    }
};

TEST_F(IndexedTemps, NewIdsTakeTheLowestFreeAndDoubleAFullSet) {
    ASSERT_EQ(graph->IndexedTempCapacity(), 8u);
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(graph->NewIndexedTempId(), i);
    EXPECT_EQ(graph->NewIndexedTempId(), 8);
    EXPECT_EQ(graph->IndexedTempCapacity(), 16u);
    EXPECT_EQ(UsedIds(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    // A released id comes back first, with its size cleared.
    IRInst* mem = IRInst::Create(IROp::MEM_INIT, &compiler);
    mem->area[1] = 3;
    graph->SetMemorySize(mem, 12);
    EXPECT_EQ(graph->MemorySize(3), 12);
    graph->ReleaseIndexedTemp(3);
    EXPECT_EQ(graph->MemorySize(3), 0);
    EXPECT_EQ(graph->NewIndexedTempId(), 3);
    EXPECT_EQ(graph->NewIndexedTempId(), 9);
}

TEST_F(IndexedTemps, OffsetsSumTheSizesOfLowerIds) {
    EXPECT_EQ(graph->IndexedTempOffset(0), 0); // before any size list exists
    const int32_t sizes[] = {4, 2, 3};
    for (int32_t size : sizes) {
        IRInst* mem = IRInst::Create(IROp::MEM_INIT, &compiler);
        mem->area[1] = static_cast<uint32_t>(graph->NewIndexedTempId());
        graph->SetMemorySize(mem, size);
        // Both size words of the MEM_INIT follow.
        EXPECT_EQ(mem->area[0], static_cast<uint32_t>(size));
        EXPECT_EQ(mem->area[3], static_cast<uint32_t>(size));
    }
    const struct { int32_t n, offset; } cases[] = {{-1, 0}, {0, 0}, {1, 4}, {2, 6}, {3, 9}, {100, 9}, {0x7FFFFFFF, 9}};
    for (const auto& c : cases) EXPECT_EQ(graph->IndexedTempOffset(c.n), c.offset) << c.n;
}

TEST_F(IndexedTemps, DeclaredIdsGrowEverySetThatTheyIndex) {
    graph->AddIndexedTemp(2);
    graph->keptInMemory->Set(2);
    ASSERT_NE(graph->memorySizes, nullptr);
    EXPECT_EQ(graph->keptInMemory->BitCount(), 1024u);

    EXPECT_EQ(graph->AddIndexedTemp(20), 20);
    EXPECT_EQ(graph->IndexedTempCapacity(), 32u);
    EXPECT_EQ(UsedIds(), (std::vector<int32_t>{2, 20}));

    // Past the kept set's first 1024 bits the kept set grows with the ids and
    // keeps what it held.
    EXPECT_EQ(graph->AddIndexedTemp(5000), 5000);
    EXPECT_EQ(graph->IndexedTempCapacity(), 8192u);
    EXPECT_GE(graph->keptInMemory->BitCount(), 8192u);
    EXPECT_TRUE(graph->keptInMemory->Test(2));
    graph->keptInMemory->Set(5000);
    EXPECT_TRUE(graph->keptInMemory->Test(5000));
    EXPECT_EQ(UsedIds(), (std::vector<int32_t>{2, 20, 5000}));
    EXPECT_EQ(graph->MemorySize(5000), 0);

    // The highest id below the bound is still taken.
    EXPECT_EQ(graph->AddIndexedTemp(kIndexedTempIdLimit - 1), kIndexedTempIdLimit - 1);
    EXPECT_EQ(graph->IndexedTempCapacity(), static_cast<uint32_t>(kIndexedTempIdLimit));
}

TEST_F(IndexedTemps, DeclaredIdsOutsideTheBoundAreRefusedBeforeAnythingGrows) {
    for (int32_t id : {kIndexedTempIdLimit, 0x7FFFFFFF, -1, INT32_MIN}) {
        BitSet* before = graph->indexedTempIds;
        EXPECT_EQ(FatalCodeOf([&] { graph->AddIndexedTemp(id); }), kErrorBadIL) << id;
        EXPECT_EQ(graph->indexedTempIds, before);
        EXPECT_EQ(graph->IndexedTempCapacity(), 8u);
        EXPECT_EQ(graph->memorySizes, nullptr);
        EXPECT_EQ(graph->keptInMemory, nullptr);
    }
}

TEST_F(IndexedTemps, RemovingAScratchMemInitReleasesItsId) {
    const int32_t id = graph->AddIndexedTemp(5);
    IRInst* mem = IRInst::Create(IROp::MEM_INIT, &compiler);
    mem->SetOperandRegister(0, id, kRegTypeSMB);
    mem->area[1] = static_cast<uint32_t>(id);
    graph->entry->AppendInst(mem);
    graph->SetMemorySize(mem, 7);
    ASSERT_EQ(graph->IndexedTempOffset(6), 7);
    mem->RemoveFromBlock(false, &compiler);
    EXPECT_TRUE(UsedIds().empty());
    EXPECT_EQ(graph->IndexedTempOffset(6), 0);
}

} // namespace
} // namespace sc
