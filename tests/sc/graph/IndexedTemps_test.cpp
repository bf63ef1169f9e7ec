#include <gtest/gtest.h>

#include <vector>

#include "GraphTestSupport.h"
#include "sc/core/BitSet.h"
#include "sc/core/FatalError.h"

namespace sc {
namespace {

using graph_test::FatalCodeOf;
using graph_test::GraphFixture;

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
    mem->SetAreaWord(1, 3);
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
        mem->SetAreaWord(1, static_cast<uint32_t>(graph->NewIndexedTempId()));
        graph->SetMemorySize(mem, size);
        // Both size words of the MEM_INIT follow.
        EXPECT_EQ(mem->AreaWord(0), static_cast<uint32_t>(size));
        EXPECT_EQ(mem->AreaWord(3), static_cast<uint32_t>(size));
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

    // A declared array without a MEM_INIT records its size by id; ids past
    // the capacity have no entry.
    graph->SetIndexedTempSize(20, 6);
    graph->SetIndexedTempSize(9000, 6);
    EXPECT_EQ(graph->MemorySize(20), 6);
    EXPECT_EQ(graph->MemorySize(9000), 0);
    EXPECT_EQ(graph->IndexedTempOffset(21), 6);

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
    mem->SetAreaWord(1, static_cast<uint32_t>(id));
    graph->entry->AppendInst(mem);
    graph->SetMemorySize(mem, 7);
    ASSERT_EQ(graph->IndexedTempOffset(6), 7);
    mem->RemoveFromBlock(false, &compiler);
    EXPECT_TRUE(UsedIds().empty());
    EXPECT_EQ(graph->IndexedTempOffset(6), 0);
}

// ---- Memory instructions and spill slots. ----

class SpillSlots : public IndexedTemps {
protected:
    // A value with an allocatable destination writing the mask.
    IRInst* Value(uint32_t mask) {
        IRInst* v = IRInst::Create(IROp::MOV_V, &compiler);
        v->SetOperandRegister(0, 40, 0);
        v->SetDestSwizzleWord(mask);
        return v;
    }
    IRInst* IlArray(int32_t id, int32_t size) {
        graph->AddIndexedTemp(id);
        IRInst* mem = NewMemInit(id, graph->IndexedTempOffset(id), &compiler);
        graph->SetMemorySize(mem, size);
        return mem;
    }
};

TEST_F(SpillSlots, TheFirstSpillMakesTheSpillMemoryAndTakesSlotZero) {
    IlArray(0, 4);
    IlArray(1, 2);
    graph->useCountBase = 77;
    IRInst* v = Value(0x00010100); // x and w written
    IRInst* spill = graph->GetSpillMemory();
    IRInst* index = graph->GetSpillSlotIndex(v, spill);

    // The spill memory: the next id, behind the arrays (offset 4 + 2), at
    // the end of ENTRY, made once.
    EXPECT_EQ(graph->GetSpillMemory(), spill);
    EXPECT_EQ(spill->Opcode(), Op(IROp::MEM_INIT));
    EXPECT_EQ(spill->ops[0].type, kRegTypeSMB);
    EXPECT_EQ(spill->ops[0].number, 2);
    EXPECT_EQ(spill->AreaWord(1), 2u);
    EXPECT_EQ(spill->AreaWord(2), 6u);
    EXPECT_EQ(graph->entry->LastInst(), spill);

    // The index of slot 0, at the front of ENTRY.
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->Opcode(), Op(IROp::IR_MEM_INDEX));
    EXPECT_EQ(index->ops[0].type, kRegTypeSMI);
    EXPECT_EQ(index->ops[0].number, 0);
    EXPECT_EQ(index->AreaWord(1), 2u);
    EXPECT_TRUE(index->LiteralKnown(0));
    EXPECT_EQ(index->LiteralValue(0), 0u);
    EXPECT_EQ(index->useCount, 77);
    EXPECT_EQ(graph->entry->FirstInst(), index);

    // The memory grows to hold the slot, the slot is taken, and the table
    // names the index for the channels the value writes.
    EXPECT_EQ(spill->AreaWord(0), 1u);
    EXPECT_EQ(spill->AreaWord(3), 1u);
    EXPECT_EQ(graph->MemorySize(2), 1);
    EXPECT_EQ(graph->spillSlots->FindFirstSet(), 1);
    const IRInst* row[4] = {index, nullptr, nullptr, index};
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(graph->spillSlotTable[c], row[c]) << c;

    // Once the spill code recorded the index, the value keeps it.
    v->SetSpillIndex(index);
    EXPECT_EQ(graph->GetSpillSlotIndex(v, spill), index);
    EXPECT_EQ(graph->spillSlots->FindFirstSet(), 1);
    // The next value takes slot 1 and the memory grows to 2.
    IRInst* next = graph->GetSpillSlotIndex(Value(0), spill);
    EXPECT_EQ(next->ops[0].number, 1);
    EXPECT_EQ(spill->AreaWord(0), 2u);
    EXPECT_EQ(graph->spillSlotTable[4 + 2], next);
}

TEST_F(SpillSlots, IndicesIntoOtherMemoriesAndLiteralIndices) {
    IRInst* array = IlArray(0, 3);
    // A value spilled to another memory takes a free slot number but leaves
    // the spill slots and table alone; the memory grows only past its size.
    IRInst* index = graph->GetSpillSlotIndex(Value(0), array);
    EXPECT_EQ(index->AreaWord(1), 0u);
    EXPECT_EQ(index->ops[0].number, 0);
    EXPECT_EQ(array->AreaWord(0), 3u);
    EXPECT_EQ(graph->spillSlots->FindFirstSet(), 0);
    EXPECT_EQ(graph->spillSlotTable[0], nullptr);
    ASSERT_NE(graph->spillMemory, nullptr); // made by the first index

    // A literal load with a known x is an index at that value.
    IRInst* literal = IRInst::Create(IROp::IR_LOAD_CONST, &compiler);
    literal->SetOperandRegister(0, 1, kRegTypeC);
    literal->SetLiteral(0, 3, 5);
    IRInst* atFive = graph->GetSpillSlotIndex(literal, array);
    ASSERT_NE(atFive, nullptr);
    EXPECT_EQ(atFive->ops[0].number, 5);
    EXPECT_EQ(atFive->AreaWord(1), 0u);
    // Not for an SMI literal, an unknown x, or any other instruction.
    literal->SetOperandRegister(0, 1, kRegTypeSMI);
    EXPECT_EQ(graph->GetSpillSlotIndex(literal, array), nullptr);
    IRInst* unknown = IRInst::Create(IROp::IR_LOAD_CONST, &compiler);
    unknown->SetOperandRegister(0, 1, kRegTypeC);
    unknown->SetLiteral(1, 3, 5);
    EXPECT_EQ(graph->GetSpillSlotIndex(unknown, array), nullptr);
    IRInst* fixed = Value(0);
    fixed->SetFlagBit(kFlagFixedOutput);
    EXPECT_EQ(graph->GetSpillSlotIndex(fixed, array), nullptr);
}

TEST_F(SpillSlots, NoFreeSlotLeftIsFatalErrorThree) {
    IRInst* spill = graph->GetSpillMemory();
    graph->MakeSpillSlotTables();
    for (uint32_t i = 0; i + 1 < kSpillSlots; ++i) graph->spillSlots->Clear(i);
    EXPECT_EQ(graph->GetSpillSlotIndex(Value(0), spill)->ops[0].number, static_cast<int32_t>(kSpillSlots) - 1);
    EXPECT_EQ(FatalCodeOf([&] { graph->GetSpillSlotIndex(Value(0), spill); }), kErrorRegisterAllocation);
}

TEST_F(SpillSlots, ExportsCarryAttachedRecordsInOrder) {
    IRInst* ring = IRInst::Create(IROp::EXPORT_RING, &compiler);
    EXPECT_EQ(ring->AttachedCount(), 0u);
    EXPECT_EQ(ring->GetAttachedInst(0), nullptr);
    AttachedRecord first{1, 4}, second{2, 9};
    ring->AttachInst(&first, &compiler);
    ring->AttachInst(&second, &compiler);
    ASSERT_EQ(ring->AttachedCount(), 2u);
    EXPECT_EQ(ring->GetAttachedInst(0), &first);
    EXPECT_EQ(ring->GetAttachedInst(1), &second);
    EXPECT_EQ(ring->GetAttachedInst(1)->location, 9);
    // A copy attaches to its own list.
    IRInst* copy = ring->Clone(&compiler, false);
    AttachedRecord third{3, 0};
    copy->AttachInst(&third, &compiler);
    EXPECT_EQ(copy->AttachedCount(), 3u);
    EXPECT_EQ(ring->AttachedCount(), 2u);
    EXPECT_EQ(copy->GetAttachedInst(1), &second);
}

} // namespace
} // namespace sc
