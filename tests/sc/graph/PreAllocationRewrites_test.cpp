// The rewrites the allocator runs before its first iteration: ring-export
// merges, color-export bursts, memory-write order and bursts, indexed temps
// in registers, and input repacking.

#include <gtest/gtest.h>

#include <vector>

#include "sc/core/BitSet.h"
#include "sc/core/FatalError.h"
#include "sc/core/GrowArray.h"
#include "sc/sched/InterferenceGraph.h"
#include "sc/sched/RegisterAllocator.h"
#include "tests/sc/sched/AllocTestSupport.h"

namespace sc {
namespace {

using alloc_test::AllocFixture;
using alloc_test::kX;
using alloc_test::kXy;
using alloc_test::kXyzw;
using alloc_test::kY;
using alloc_test::kZw;
using alloc_test::Src;

// Register type numbers the tests write into operands or expect back: 10 for the destination of a
// ring export, 79 for memory and its writes, 35 for the destination of the load that fetches a
// computed index.
constexpr uint32_t kRegTypeEC = 10;
constexpr uint32_t kRegTypeG = 79;
constexpr uint32_t kRegTypeA = 35;

// Base of the fixtures below. It supplies the list that receives allocation groups, one entry for
// each set of registers that must end up consecutive.
class RewriteTest : public AllocFixture {
protected:
    void SetUp() override {
        AllocFixture::SetUp();
        // The list comes from the compiler's phase arena, so this runs after the base set-up.
        // Fixtures that call Rebuild() create the list anew afterwards.
        groups = GrowArray::Create(compiler.phaseArena);
    }
    std::vector<IRInst*> Order(const Block* b) {
        std::vector<IRInst*> v;
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) v.push_back(i);
        return v;
    }
    // A group's nodes are interference graph numbers, not temp numbers: temp t is node
    // CountUsedRegisters() + t, which is why the tests take that count before the rewrite runs.
    const AllocationGroup* Group(uint32_t g) const { return groups->PtrAt<AllocationGroup>(g); }

    GrowArray* groups = nullptr;
};

// ---- Ring exports. ----

class RingExportTest : public RewriteTest {
protected:
    void SetUp() override {
        // The option is switched on before the base set-up. The merge still consults it when it
        // runs, since the first test below erases it later and expects no merge.
        target.features.insert(107);
        RewriteTest::SetUp();
        Reset();
    }
    // A vertex program's graph with the ring value the exports name.
    void Reset() {
        // Each call gives a graph without earlier exports, so a test can loop over cases. The ring
        // value has to be made again because it lives in the body of the graph just built.
        Rebuild();
        graph->flags = (graph->flags & ~kGraphKindMask) | kGraphKindVertex;
        groups = GrowArray::Create(compiler.phaseArena);
        ring = p.Inst(Body(), IROp::ADD_V, 30, kXyzw, {});
    }
    // Builds a ring export by hand: source 1 is the value, source 2 the ring. The channel mask
    // sits in the destination's selector, the ring id in the upper half of area word 0 and the
    // location in area word 5.
    IRInst* Export(IRInst* value, uint32_t selector, uint32_t mask, int32_t location, uint32_t ringId = 1) {
        IRInst* e = IRInst::Create(IROp::EXPORT_RING, &compiler);
        e->ops[0].type = kRegTypeEC;
        e->ops[0].number = 0;
        e->ops[0].selector = mask;
        e->SetOperandDef(1, value, &compiler)->selector = selector;
        e->SetOperandDef(2, ring, &compiler);
        e->srcCount = 2;
        e->SetAreaWord(0, ringId << 16);
        e->SetAreaWord(5, static_cast<uint32_t>(location));
        Body()->AppendInst(e);
        return e;
    }
    IRInst* ring = nullptr;
};

TEST_F(RingExportTest, WithoutTheOptionAdjacentRingExportsStayAsTheyAre) {
    target.features.erase(107);
    IRInst* a = p.Inst(Body(), IROp::ADD_V, 0, kXyzw, {});
    IRInst* b = p.Inst(Body(), IROp::ADD_V, 1, kXyzw, {});
    IRInst* e1 = Export(a, kSwizzleIdentity, kXyzw, 2);
    IRInst* e2 = Export(b, kSwizzleIdentity, kXyzw, 3);
    graph->MergeRingExports(groups);
    EXPECT_EQ(e1->Opcode(), Op(IROp::EXPORT_RING));
    EXPECT_EQ(e2->Opcode(), Op(IROp::EXPORT_RING));
    EXPECT_EQ(groups->Size(), 0u);
}

TEST_F(RingExportTest, ExportsToLocationsTwoAndThreeBecomeOneBurst) {
    IRInst* a = p.Inst(Body(), IROp::ADD_V, 0, kXyzw, {});
    IRInst* b = p.Inst(Body(), IROp::ADD_V, 1, kXyzw, {});
    IRInst* first = Export(a, kSwizzleIdentity, kXyzw, 2);
    IRInst* second = Export(b, kSwizzleIdentity, kXyzw, 3);
    // The temps made by hand go up to 30, so the rewrite's new temps start at 31 and the expected
    // numbers below can be written out.
    compiler.tempCounter = 31;
    const int32_t used = graph->CountUsedRegisters();
    graph->MergeRingExports(groups);
    // The first export became the copy of the second's value into the
    // burst's second register; a copy of its own value goes before it.
    IRInst* m1 = first->Prev();
    ASSERT_NE(m1, nullptr);
    EXPECT_EQ(m1->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(m1->GetParm(1), a);
    EXPECT_EQ(m1->ops[0].number, 31);
    EXPECT_TRUE(m1->TestFlagBit(kFlagAllocatorCopy));
    EXPECT_TRUE(m1->TestFlagBit(kFlagNoSpill));
    EXPECT_EQ(first->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(first->GetParm(1), b);
    EXPECT_EQ(first->ops[0].number, 32);
    // The instruction was an export and is now an ordinary copy, so it must lose the fixed-output
    // mark, or its new temp would still count as an output.
    EXPECT_FALSE(first->TestFlagBit(kFlagFixedOutput));
    EXPECT_TRUE(first->TestFlagBit(kFlagNoSpill));
    // The burst starts at location 2, from the first copy.
    EXPECT_EQ(second->Opcode(), Op(IROp::EXPORT_RING));
    // The burst names only its first register as a source. That the second copy lies in the next
    // register is guaranteed by the group checked at the end.
    EXPECT_EQ(second->GetParm(1), m1);
    EXPECT_EQ(second->GetSwizzleWord(1), kSwizzleIdentity);
    EXPECT_EQ(second->GetParm(2), ring);
    EXPECT_EQ(second->AreaWord(5), 2u);
    // Area word 6 holds the number of registers beyond the first: 1 for a burst of two, 0 for a
    // plain export.
    EXPECT_EQ(second->AreaWord(6), 1u);
    ASSERT_EQ(second->AttachedCount(), 2u);
    // The attached entries keep the location of each merged export, starting with that of the
    // surviving instruction, although its own area word 5 has moved down to 2.
    EXPECT_EQ(second->GetAttachedInst(0)->location, 3);
    EXPECT_EQ(second->GetAttachedInst(1)->location, 2);
    ASSERT_EQ(groups->Size(), 1u);
    EXPECT_EQ(Group(0)->count, 2);
    // Temps 31 and 32 become neighbouring nodes in burst order, so location 2 gets the lower
    // register and location 3 the one after it.
    EXPECT_EQ(Group(0)->nodes[0], static_cast<uint32_t>(used + 31));
    EXPECT_EQ(Group(0)->nodes[1], static_cast<uint32_t>(used + 32));
}

TEST_F(RingExportTest, ABurstStartsOnlyAtAnEvenLocationWithEqualMasks) {
    struct Case {
        int32_t first, second;
        uint32_t firstMask, secondMask;
    };
    // Each case breaks one condition and keeps the others: 3,4 is adjacent but starts odd, 2,3 has
    // unequal masks, and 2,4 starts even with equal masks but leaves a gap.
    for (const Case& c : {Case{3, 4, kXyzw, kXyzw}, Case{2, 3, kXy, kXyzw}, Case{2, 4, kXyzw, kXyzw}}) {
        Reset();
        IRInst* a = p.Inst(Body(), IROp::ADD_V, 0, kXyzw, {});
        IRInst* b = p.Inst(Body(), IROp::ADD_V, 1, kXyzw, {});
        IRInst* e1 = Export(a, kSwizzleIdentity, c.firstMask, c.first);
        IRInst* e2 = Export(b, kSwizzleIdentity, c.secondMask, c.second);
        graph->MergeRingExports(groups);
        EXPECT_EQ(e1->Opcode(), Op(IROp::EXPORT_RING)) << c.first << "," << c.second;
        EXPECT_EQ(e2->AreaWord(6), 0u);
        EXPECT_EQ(groups->Size(), 0u);
    }
}

TEST_F(RingExportTest, ExportsOfOneLocationInDisjointChannelsExportOneAssembledValue) {
    IRInst* a = p.Inst(Body(), IROp::ADD_V, 0, kXyzw, {});
    IRInst* b = p.Inst(Body(), IROp::ADD_V, 1, kXyzw, {});
    // y takes a's x (not a's y), x takes b's x.
    IRInst* first = Export(a, 0x04040004, kY, 5);
    IRInst* second = Export(b, 0x04040400, kX, 5);
    compiler.tempCounter = 31;
    graph->MergeRingExports(groups);
    IRInst* m = first->Prev();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(m->GetDestSwizzleWord(), kY);
    EXPECT_EQ(m->GetSwizzleWord(1), 0x04040004u);
    // The two copies each write part of one register, so the first is tied to the one that follows
    // it.
    EXPECT_TRUE(m->TestFlagBit(kFlagGroupedWithNext));
    EXPECT_EQ(first->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(first->GetDestSwizzleWord(), kX);
    EXPECT_EQ(first->GetSwizzleWord(1), 0x04040400u);
    EXPECT_TRUE(first->TestFlagBit(kFlagPriorValue));
    // A copy flagged with a prior value carries the earlier partial write as its last source. That
    // keeps y from the first copy alive while this one writes x into the same register.
    EXPECT_EQ(first->GetParm(first->SourceCount()), m);
    EXPECT_EQ(first->ops[0].number, m->ops[0].number);
    // The export reads the assembled register channel for channel.
    EXPECT_EQ(second->GetDestSwizzleWord(), kXy);
    EXPECT_EQ(second->GetParm(1), first);
    // The original swizzles were used up by the copies, so the export must now read straight
    // through: x from 0, y from 1, z and w unread. Keeping the old selector would apply the
    // swizzle twice.
    EXPECT_EQ(second->GetSwizzleWord(1), 0x04040100u);
    // Both halves share one temp, so there are no consecutive registers to ask for and no group.
    EXPECT_EQ(groups->Size(), 0u);
}

// ---- Color exports. ----

class ColorExportTest : public RewriteTest {
protected:
    void SetUp() override {
        target.features.insert(108);
        RewriteTest::SetUp();
        Rebuild();
        groups = GrowArray::Create(compiler.phaseArena);
        where = p.Inst(Body(), IROp::ADD_V, 30, kXyzw, {});
    }
    // Appends a new value and then its export, so repeated calls alternate the two. A test that
    // needs an unbroken run of exports has to move the values kept in the list.
    IRInst* Export(int32_t reg, uint32_t mask = kXyzw) {
        IRInst* v = p.Inst(Body(), IROp::ADD_V, 20 + reg, kXyzw, {});
        values.push_back(v);
        IRInst* e = p.Use(Body(), {{v}, {where}});
        e->ops[0].number = reg;
        e->ops[0].selector = mask;
        return e;
    }
    IRInst* where = nullptr;
    std::vector<IRInst*> values;
};

TEST_F(ColorExportTest, FourConsecutiveExportsBecomeOneBurstOfFourRegisters) {
    // Stored in another order; values first, then the run of exports.
    std::vector<int32_t> regs = {3, 1, 0, 2};
    std::vector<IRInst*> values4;
    for (int32_t r : regs) values4.push_back(p.Inst(Body(), IROp::ADD_V, 20 + r, kXyzw, {}));
    std::vector<IRInst*> exports;
    for (size_t k = 0; k < regs.size(); ++k) {
        IRInst* e = p.Use(Body(), {{values4[k]}, {where}});
        e->ops[0].number = regs[k];
        exports.push_back(e);
    }
    // Values use temps 20 to 23 and the second source is temp 30, so new temps from 40 on cannot
    // collide with them.
    compiler.tempCounter = 40;
    const int32_t used = graph->CountUsedRegisters();
    graph->SortExports(groups);
    ASSERT_EQ(groups->Size(), 1u);
    EXPECT_EQ(Group(0)->count, 4);
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(Group(0)->nodes[k], static_cast<uint32_t>(used + 40 + k));
    // Every export became a copy into the next temp, in register order.
    for (size_t k = 0; k < regs.size(); ++k) {
        IRInst* e = exports[k];
        EXPECT_EQ(e->Opcode(), Op(IROp::MOV_V));
        // The temp follows the export register, not the position in the block: the export of
        // register 3 comes first but writes temp 43, and that of register 0 comes third and writes
        // temp 40.
        EXPECT_EQ(e->ops[0].number, 40 + regs[k]);
        EXPECT_EQ(e->SourceCount(), 1u);
        EXPECT_TRUE(e->TestFlagBit(kFlagAllocatorCopy));
        EXPECT_TRUE(e->TestFlagBit(kFlagNoSpill));
        EXPECT_FALSE(e->TestFlagBit(kFlagFixedOutput));
    }
    // The burst export stands after the program's last color export.
    IRInst* burst = exports.back()->Next();
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(burst->Opcode(), Op(IROp::EXPORT_V));
    EXPECT_EQ(burst->ops[0].number, 0);
    EXPECT_EQ(burst->AreaWord(6), 3u);
    EXPECT_EQ(burst->GetParm(1), exports[2]); // the export of register 0
    EXPECT_EQ(burst->GetParm(2), where);
    // Sources 1 and 2 keep the layout of a single export. The values for registers 1, 2 and 3 are
    // added behind them, which makes five.
    ASSERT_EQ(burst->SourceCount(), 5u);
    EXPECT_EQ(burst->GetParm(3), exports[1]);
    EXPECT_EQ(burst->GetParm(4), exports[3]);
    EXPECT_EQ(burst->GetParm(5), exports[0]);
}

TEST_F(ColorExportTest, RegistersZeroOneAndThreeGiveABurstOfTwoAndASingleExport) {
    IRInst* e0 = Export(0);
    IRInst* e1 = Export(1);
    IRInst* e3 = Export(3);
    // The run must stand together: move the values before the exports.
    for (IRInst* v : values) {
        // Afterwards the block holds the three values in order and then the three exports, with
        // nothing between the exports to end the run.
        v->DListNode::Unlink();
        Body()->InsertInstBefore(e0, v);
    }
    graph->SortExports(groups);
    ASSERT_EQ(groups->Size(), 1u);
    EXPECT_EQ(Group(0)->count, 2);
    EXPECT_EQ(e0->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(e1->Opcode(), Op(IROp::MOV_V));
    // Register 2 is missing, so the burst ends at register 1. The export of register 3 stays as it
    // was, and the burst is placed after it.
    EXPECT_EQ(e3->Opcode(), Op(IROp::EXPORT_V));
    IRInst* burst = e3->Next();
    ASSERT_NE(burst, nullptr);
    EXPECT_EQ(burst->Opcode(), Op(IROp::EXPORT_V));
    EXPECT_EQ(burst->AreaWord(6), 1u);
}

// ---- Memory writes. ----

class MemoryWriteTest : public RewriteTest {
protected:
    void SetUp() override {
        target.features.insert(110);
        RewriteTest::SetUp();
        Rebuild();
        groups = GrowArray::Create(compiler.phaseArena);
        // This stands for the memory's initial contents. The first write names it as the state it
        // modifies.
        memory = IRInst::Create(IROp::MEM_INIT, &compiler);
        memory->dstCount = 1;
        memory->ops[0].type = kRegTypeG;
        graph->entry->AppendInst(memory);
    }
    // Builds a write without putting it into the block. Source 3 links it to the write made before
    // it, or to the initial memory for the first, so the order of the calls is the order of the
    // memory chain.
    IRInst* Write(int32_t offset, uint32_t mask, IRInst* value = nullptr, uint32_t selector = kSwizzleIdentity) {
        if (value == nullptr) value = p.Inst(Body(), IROp::ADD_V, next++, kXyzw, {});
        IRInst* address = p.Literal(0.0f);
        // The offset is repeated in all four channels, so the address reads the same whichever
        // channel is looked at.
        for (uint32_t c = 0; c < 4; ++c) address->SetLiteral(c, 3, static_cast<uint32_t>(offset));
        IRInst* w = IRInst::Create(IROp::STORE, &compiler);
        w->dstCount = 1;
        w->ops[0].type = kRegTypeG;
        w->ops[0].selector = mask;
        w->SetOperandDef(1, value, &compiler)->selector = selector;
        w->SetOperandDef(2, address, &compiler)->type = kRegTypeK;
        w->SetOperandDef(3, chain != nullptr ? chain : memory, &compiler);
        w->srcCount = 3;
        chain = w;
        writes.push_back(w);
        return w;
    }
    // Appends the writes only now, behind every value made so far, so they form one unbroken run.
    // The instruction after them marks where the run ends.
    void Place() {
        for (IRInst* w : writes) Body()->AppendInst(w);
        tail = p.Inst(Body(), IROp::ADD_V, 60, kXyzw, {});
    }
    IRInst* memory = nullptr;
    IRInst* chain = nullptr;
    IRInst* tail = nullptr;
    std::vector<IRInst*> writes;
    int32_t next = 0;
};

TEST_F(MemoryWriteTest, FiveConsecutiveVectorsGiveABurstOfFourAndOneSingleWrite) {
    // A full vector covers four offset units, so these five writes fill 0 to 19 without a gap.
    // Sorted, 0, 4, 8 and 12 make the burst and 16 is left over.
    for (int32_t offset : {8, 0, 16, 4, 12}) Write(offset, kXyzw);
    Place();
    compiler.tempCounter = 40;
    graph->OrderMemoryWrites(groups);
    ASSERT_EQ(groups->Size(), 1u);
    EXPECT_EQ(Group(0)->count, 4);
    // The burst goes before the instruction behind the run, the write at
    // 16 stays a write.
    IRInst* burst = tail->Prev();
    ASSERT_NE(burst, nullptr);
    EXPECT_TRUE(burst->IsStoreClass());
    // For memory writes the count of registers beyond the first is in area word 5, so four vectors
    // give 3.
    EXPECT_EQ(burst->AreaWord(5), 3u);
    EXPECT_TRUE(burst->TestFlagBit(kFlagOpensPhase));
    EXPECT_EQ(burst->GetParm(2)->LiteralValue(0), 0u);
    ASSERT_EQ(burst->SourceCount(), 6u);
    std::vector<int32_t> stored;
    // Source 2 is the address and source 3 the memory state, so the stored values are source 1 and
    // then sources 4 to 6.
    for (uint32_t k : {1u, 4u, 5u, 6u}) {
        const IRInst* copy = burst->GetParm(k);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Opcode(), Op(IROp::MOV_V));
        stored.push_back(copy->ops[0].number);
    }
    // The temps must rise with the offset: the value for offset 0 is in 40 and the one for 12 in
    // 43, whatever order the writes were made in.
    EXPECT_EQ(stored, (std::vector<int32_t>{40, 41, 42, 43}));
    EXPECT_TRUE(writes[2]->TestFlagBit(kFlagInBlock)); // offset 16
    // The absorbed writes have left the block. Were one still there, its vector would be stored
    // twice.
    for (size_t k : {0u, 1u, 3u, 4u}) EXPECT_FALSE(writes[k]->TestFlagBit(kFlagInBlock)) << k;
}

TEST_F(MemoryWriteTest, WritesOfXyAndZwToOneOffsetMergeIntoOneWriteOfAllFour) {
    IRInst* v1 = p.Inst(Body(), IROp::ADD_V, 0, kXyzw, {});
    IRInst* v2 = p.Inst(Body(), IROp::ADD_V, 1, kXyzw, {});
    IRInst* w1 = Write(0, kXy, v1);
    IRInst* w2 = Write(0, kZw, v2);
    Place();
    compiler.tempCounter = 40;
    graph->OrderMemoryWrites(groups);
    EXPECT_EQ(groups->Size(), 0u);
    // The later write (first in the sorted run) takes the other.
    EXPECT_TRUE(w2->IsStoreClass());
    EXPECT_EQ(w2->GetDestSwizzleWord(), kXyzw);
    EXPECT_EQ(w2->GetParm(1), w1);
    EXPECT_EQ(w2->GetSwizzleWord(1), kSwizzleIdentity);
    // The later write used to follow the first one in the memory chain. The first is now a
    // register copy and defines no memory, so the link has to skip to what it had followed.
    EXPECT_EQ(w2->GetParm(3), memory);
    EXPECT_EQ(w1->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(w1->GetDestSwizzleWord(), kZw);
    EXPECT_EQ(w1->GetParm(1), v2);
    // The copy of z and w keeps x and y through its prior value, the copy of the first write's
    // value. Both have the same register number, so together they fill all four channels.
    IRInst* m = w1->GetParm(w1->SourceCount());
    ASSERT_TRUE(w1->TestFlagBit(kFlagPriorValue));
    EXPECT_EQ(m->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(m->GetDestSwizzleWord(), kXy);
    EXPECT_EQ(m->GetParm(1), v1);
    EXPECT_EQ(m->ops[0].number, w1->ops[0].number);
    // The order matters: the write reads the register only after both partial copies have filled
    // it.
    EXPECT_EQ(m->Next(), w1);
    EXPECT_EQ(w1->Next(), w2);
}

// ---- Indexed temps. ----

class IndexedTempTest : public RewriteTest {
protected:
    void SetUp() override {
        target.spills = true;
        target.gprs = 128;
        RewriteTest::SetUp();
        Reset();
    }
    // A graph whose memory 0 is an array of eight registers.
    void Reset() {
        Rebuild();
        // The graph needs this retry switch, the indexed temp and its size in place before the
        // test asks for registers.
        compiler.retry.G = 1;
        graph->AddIndexedTemp(0);
        graph->SetIndexedTempSize(0, 8);
        memory = IRInst::Create(IROp::MEM_INIT, &compiler);
        memory->dstCount = 1;
        memory->ops[0].type = kRegTypeSMB;
        memory->ops[0].number = 0;
        memory->SetAreaWord(1, 0);
        graph->entry->AppendInst(memory);
    }
    // Claims registers 0 up to the given count, so the first free register is the count itself.
    void Use(int32_t registers) {
        for (int32_t r = 0; r < registers; ++r) graph->ClaimRegister(r);
    }
    // The address operand takes its type from the instruction that defines it, so the same helper
    // serves literal and computed indices.
    IRInst* Store(IRInst* address, IRInst* value) {
        IRInst* w = IRInst::Create(IROp::STORE, &compiler);
        w->dstCount = 1;
        w->ops[0].type = kRegTypeSMB;
        w->ops[0].number = 0;
        w->ops[0].selector = kXyzw;
        w->SetOperandDef(1, value, &compiler);
        w->SetOperandDef(2, address, &compiler)->type = address->ops[0].type;
        w->SetOperandDef(3, memory, &compiler);
        w->srcCount = 3;
        Body()->AppendInst(w);
        return w;
    }
    IRInst* Index(int32_t i) {
        IRInst* literal = p.Literal(0.0f);
        for (uint32_t c = 0; c < 4; ++c) literal->SetLiteral(c, 3, static_cast<uint32_t>(i));
        return literal;
    }
    IRInst* memory = nullptr;
};

TEST_F(IndexedTempTest, AnArrayOfEightTakesTheLastEightRegistersButNotSeven) {
    struct Case {
        int32_t used;
        bool placed;
    };
    // With 120 registers used, 120 + 8 = 128 just fits the file. With 121 the array would need
    // register 128, which does not exist.
    for (const Case& c : {Case{120, true}, Case{121, false}}) {
        Reset();
        Use(c.used);
        IRInst* v = p.Inst(Body(), IROp::ADD_V, 0, kXyzw, {});
        IRInst* w = Store(Index(5), v);
        EXPECT_EQ(graph->AssignIndexedTempRegisters(), c.placed) << c.used;
        EXPECT_EQ(w->IsStoreClass(), !c.placed);
        // The second bound matters for the case of 121, where eight registers would run past the
        // end of the file.
        for (int32_t r = c.used; r < c.used + 8 && r < 128; ++r) {
            EXPECT_EQ(graph->IsRegisterFree(r), !c.placed) << r;
            // A placed array must be closed to the allocator as well as marked used, or a temp
            // could be given a register that an indexed write changes.
            EXPECT_EQ(graph->IsRegisterAllocatable(r), !c.placed) << r;
        }
    }
}

TEST_F(IndexedTempTest, WithOneHundredUsedTheArrayTakesRegisters100To107) {
    Use(100);
    IRInst* v = p.Inst(Body(), IROp::ADD_V, 0, kXyzw, {});
    IRInst* constant = Store(Index(5), v);
    IRInst* index = p.Inst(Body(), IROp::ADD_V, 1, kX, {});
    IRInst* dynamic = Store(index, v);
    ASSERT_TRUE(graph->AssignIndexedTempRegisters());
    for (int32_t r = 100; r < 108; ++r) {
        EXPECT_FALSE(graph->IsRegisterFree(r)) << r;
        EXPECT_FALSE(graph->IsRegisterAllocatable(r)) << r;
    }
    EXPECT_TRUE(graph->IsRegisterFree(108));
    // A constant index writes its register directly.
    EXPECT_EQ(constant->Opcode(), Op(IROp::MOV_V));
    // The array starts at 100, so index 5 is register 100 + 5 = 105. The register is settled here,
    // which the given-register flag records.
    EXPECT_EQ(constant->ops[0].number, 105);
    EXPECT_EQ(constant->ops[0].type, kRegTypeR);
    EXPECT_TRUE(constant->TestFlagBit(kFlagGivenRegister));
    EXPECT_EQ(constant->GetParm(1), v);
    EXPECT_EQ(constant->SourceCount(), 1u);
    // A computed one goes through the index register.
    EXPECT_EQ(dynamic->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(dynamic->ops[0].type, kRegTypeORI);
    // The copy does not know its register until run time, so it and the projection carry the
    // array's first register, 100, and the loaded index is added to that.
    EXPECT_EQ(dynamic->valueNumber, 100);
    IRInst* projection = dynamic->GetParm(2);
    ASSERT_NE(projection, nullptr);
    EXPECT_EQ(projection->Opcode(), Op(IROp::IR_PROJECTION));
    EXPECT_EQ(projection->valueNumber, 100);
    EXPECT_EQ(projection->Next(), dynamic);
    IRInst* load = projection->GetParm(1);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->Opcode(), target.GetAddressLoadOpcode());
    EXPECT_EQ(load->ops[0].type, kRegTypeA);
    EXPECT_EQ(load->GetParm(1), index);
    // Load, projection and indexed copy must stand directly behind each other, so that no other
    // index load comes between this one and its use.
    EXPECT_EQ(load->Next(), projection);
    EXPECT_TRUE(load->TestFlagBit(kFlagOpensPhase));
}

TEST_F(IndexedTempTest, AConstantIndexOutsideTheArrayKeepsItInMemory) {
    // Valid indices are 0 to 7, so 8 is the first one past the end. The value -1 is stored as an
    // unsigned word and must be refused too.
    for (int32_t bad : {10, 8, -1}) {
        Reset();
        Use(100);
        IRInst* v = p.Inst(Body(), IROp::ADD_V, 0, kXyzw, {});
        IRInst* good = Store(Index(3), v);
        IRInst* outside = Store(Index(bad), v);
        EXPECT_FALSE(graph->AssignIndexedTempRegisters()) << bad;
        // The decision covers the whole array. A store with a good index that comes first must
        // stay untouched, since part of the array in registers and part in memory would lose
        // values.
        EXPECT_TRUE(good->IsStoreClass());
        EXPECT_TRUE(outside->IsStoreClass());
        EXPECT_TRUE(graph->IsRegisterFree(100));
    }
}

// ---- Input repacking. ----

class RepackTest : public RewriteTest {
protected:
    void SetUp() override {
        target.spills = true;
        target.gprs = 32;
        target.extra = 4;
        RewriteTest::SetUp();
        Rebuild();
        // Output processing runs on the SSA form.
        graph->flags |= kGraphSSA;
    }
    // Models an input that arrives in a fixed register. The register is claimed and reserved, so
    // it is closed to the allocator until repacking opens it again.
    IRInst* Input(int32_t reg) {
        IRInst* i = IRInst::Create(IROp::IR_LOAD_INTERP, &compiler);
        i->dstCount = 1;
        i->ops[0].type = kRegTypeR;
        i->ops[0].number = reg;
        i->ops[0].selector = kXyzw;
        i->SetFlagBit(kFlagGivenRegister);
        graph->ClaimRegister(reg);
        graph->ReserveRegister(reg);
        graph->entry->AppendInst(i);
        return i;
    }
    static std::vector<IRInst*> Stores(const Block* b) {
        std::vector<IRInst*> v;
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next())
            if (i->IsStoreClass()) v.push_back(i);
        return v;
    }
};

TEST_F(RepackTest, InputsEndingBelowTheTopSixteenRegistersAreLeftAlone) {
    struct Case {
        int32_t reg;
        bool repacked;
    };
    // 32 registers: an input range ending at 16 or above is repacked.
    for (const Case& c : {Case{14, false}, Case{15, true}}) {
        Rebuild();
        graph->flags |= kGraphSSA;
        IRInst* in = Input(c.reg);
        IRInst* use = p.Inst(Body(), IROp::ADD_V, 0, kXyzw, {{in}, {in}});
        graph->RepackInputRegisters();
        EXPECT_EQ((graph->flags & kGraphInputsRepacked) != 0, c.repacked) << c.reg;
        // After repacking, the reader no longer names the input itself but a reload, which is what
        // lets the input's register be used for something else.
        EXPECT_EQ(use->GetParm(1) == in, !c.repacked) << c.reg;
        EXPECT_EQ(graph->IsRegisterAllocatable(c.reg), c.repacked) << c.reg;
    }
}

TEST_F(RepackTest, CrowdedInputsAreStoredAtTheStartAndReloadedWhereRead) {
    IRInst* a = Input(28);
    IRInst* b = Input(29);
    IRInst* c = Input(31); // 30 has no input
    IRInst* use1 = p.Inst(Body(), IROp::ADD_V, 0, kXyzw, {{a}, {c}});
    // This second read of the first input, in the same block, shows that one reload serves both
    // readers.
    IRInst* use2 = p.Inst(Body(), IROp::MUL_V, 1, kXyzw, {{use1}, {a}});
    graph->RepackInputRegisters();
    EXPECT_NE(graph->flags & kGraphInputsRepacked, 0u);
    for (int32_t r : {28, 29, 31}) EXPECT_TRUE(graph->IsRegisterAllocatable(r)) << r;
    // Two stores: registers 28-29 as a burst, and 31; none for 30.
    const std::vector<IRInst*> stores = Stores(Body());
    ASSERT_EQ(stores.size(), 2u);
    EXPECT_EQ(stores[0]->GetParm(1), a);
    EXPECT_EQ(stores[0]->AreaWord(5), 1u);
    EXPECT_EQ(stores[0]->GetParm(4), b);
    EXPECT_EQ(stores[0]->GetParm(2)->LiteralValue(0), 0u);
    EXPECT_EQ(stores[1]->GetParm(1), c);
    EXPECT_EQ(stores[1]->AreaWord(5), 0u);
    // The address counts registers from the lowest input, so register 31 is at 31 - 28 = 3. The
    // gap at 30 keeps its place.
    EXPECT_EQ(stores[1]->GetParm(2)->LiteralValue(0), 3u);
    // The stores are chained, so the last one stands for the memory with all inputs in it. The
    // reloads below name that one, even for a value the first store wrote.
    EXPECT_EQ(stores[1]->GetParm(3), stores[0]);
    EXPECT_EQ(Body()->FirstInst(), stores[0]);
    // The inputs must survive dead code removal, because their registers are filled on entry and
    // the stores read them there.
    for (IRInst* in : {a, b, c}) EXPECT_TRUE(in->TestFlagBit(kFlagNeverDead));
    // One reload per address and block; the memory holds the range.
    IRInst* la = use1->GetParm(1);
    IRInst* lc = use1->GetParm(2);
    ASSERT_EQ(la->Opcode(), Op(IROp::LOAD));
    ASSERT_EQ(lc->Opcode(), Op(IROp::LOAD));
    EXPECT_EQ(la->GetParm(1), stores[1]);
    EXPECT_TRUE(la->TestFlagBit(kFlagLoadReused));
    EXPECT_EQ(la->GetParm(2)->LiteralValue(0), 0u);
    EXPECT_EQ(lc->GetParm(2)->LiteralValue(0), 3u);
    EXPECT_EQ(use2->GetParm(2), la);
    // The size is the whole range 28 to 31, gap included, so the address 3 lies inside it.
    EXPECT_EQ(graph->MemorySize(static_cast<int32_t>(stores[0]->ops[0].number)), 4);
}

// Output processing repacks the inputs only on the retry that asks for it.
TEST_F(RepackTest, OutputProcessingRepacksUnderRetrySwitchE) {
    for (const uint32_t e : {0u, 1u}) {
        Rebuild();
        graph->flags |= kGraphSSA;
        // An input in register 31 is high enough to be repacked in both rounds, so the retry
        // switch alone decides the outcome.
        IRInst* in = Input(31);
        p.Inst(Body(), IROp::ADD_V, 0, kXyzw, {{in}, {in}});
        compiler.retry.E = e;
        graph->ProcessOutputs();
        EXPECT_EQ((graph->flags & kGraphInputsRepacked) != 0, e != 0) << e;
        EXPECT_EQ(graph->IsRegisterAllocatable(31), e != 0) << e;
    }
    compiler.retry.E = 0;
}

TEST_F(RepackTest, AnInputRangeWiderThanTheRegisterFileIsFatal) {
    IRInst* low = Input(0);
    // Register 33 is beyond the 32 regular ones but within the 4 extra ones, so the input is valid
    // by itself. It is the span from 0 to 33 that cannot fit.
    IRInst* high = Input(33); // an extra register: 34 registers from 0
    p.Inst(Body(), IROp::ADD_V, 0, kXyzw, {{low}, {high}});
    // Starts at 0 so that a call which returns normally fails the comparison at the end.
    uint32_t code = 0;
    try {
        graph->RepackInputRegisters();
    } catch (const FatalError& e) {
        code = e.code;
    }
    EXPECT_EQ(code, kErrorNoInputRegister);
}

} // namespace
} // namespace sc
