// Memory, data share, ring and stream-out words: loads and stores of
// scratch, reduction and global memory, memory reads and fences with their
// waits, data-share reads and writes, ring writes and the stream-out writes
// with merged masks, earlier starts and register rotation. Expected words
// are typed from the CF_EXPORT and fetch-form layouts.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sc/core/InstWords.h"
#include "tests/sc/asm/ClauseTestSupport.h"

namespace sc {
namespace {

using tevcl::IsaField;
using Words = std::array<uint32_t, 4>;

constexpr uint32_t kFiller = 0x0DEADFEC;
constexpr uint32_t kTypeGlobal = 79;
constexpr uint32_t kTypeReduction = 78;
constexpr uint32_t kTypeLds = 86;
constexpr uint32_t kTypeCb = 66;

class Memory : public test::ClauseFixture {
protected:
    // The declaration of a memory of a register type and number (its size).
    IRInst* MemoryOf(uint32_t type, int32_t number, uint32_t size = 0) {
        IRInst* m = IRInst::Create(IROp::MEM_INIT, compiler());
        m->SetOperandRegister(0, number, type);
        m->SetDestSwizzleWord(0);
        inst_word::Set(m, inst_word::kMemSize, size);
        return m;
    }
    IRInst* IntConstant(uint32_t value) { return Constant(kRegTypeK, 210, {value}, 3); }
    // STORE of data into the memory chain at index.
    IRInst* Store(IRInst* data, IRInst* index, IRInst* chain, const std::string& mask = "xyzw") {
        IRInst* s = IRInst::Create(IROp::STORE, compiler());
        s->SetOperandRegister(0, 0, DestTypeOfChain(chain));
        s->SetDestSwizzleWord(test::Mask(mask));
        s->SetOperandDef(1, data, compiler());
        s->SetSwizzleWord(1, test::Sel("xyzw"));
        s->SetOperandDef(2, index, compiler());
        s->SetSwizzleWord(2, test::Sel("xxxx"));
        s->SetOperandDef(3, chain, compiler());
        s->SetSwizzleWord(3, test::Sel("xxxx"));
        s->srcCount = 3;
        return s;
    }
    static uint32_t DestTypeOfChain(const IRInst* chain) { return chain != nullptr ? chain->GetOperand(0)->type : 0; }
    // A LOAD of dst from the memory at index.
    IRInst* Load(IROp op, int32_t dst, IRInst* memory, IRInst* index, const std::string& mask = "xyzw") {
        IRInst* l = IRInst::Create(op, compiler());
        Dest(l, dst, mask);
        l->SetOperandDef(1, memory, compiler());
        l->SetSwizzleWord(1, test::Sel("xxxx"));
        l->SetOperandDef(2, index, compiler());
        l->SetSwizzleWord(2, test::Sel("xxxx"));
        return l;
    }
    uint32_t Run(std::vector<std::vector<IRInst*>> groups) {
        Block* b = BlockOf(groups);
        return FatalCodeOf([&] { A().AssembleBlock(&b->insts, false); });
    }
    // One instruction's operation, as the group walk calls it.
    uint32_t EmitOne(IRInst* i) {
        return FatalCodeOf([&] {
            A().ClearGroup();
            i->desc->Emit(i, &A(), 0, compiler());
            A().FlushAluGroup();
        });
    }
    std::vector<uint32_t> Cf(uint32_t i) {
        if (i >= A().cfStream.count) return {0xBAD, 0xBAD};
        return {A().cfStream.At(i)[0], A().cfStream.At(i)[1]};
    }
    uint32_t CfField(uint32_t i, IsaField f) { return F(A().cfStream.At(i), f); }
    Words FetchWord(uint32_t i) {
        if (i >= A().fetchStream.count) return {0xBAD, 0xBAD, 0xBAD, 0xBAD};
        const uint32_t* w = A().fetchStream.At(i);
        return {w[0], w[1], w[2], w[3]};
    }
    IRInst* RingWrite(IRInst* data, uint32_t slot, IRInst* vertex) {
        IRInst* r = IRInst::Create(IROp::EXPORT_RING, compiler());
        r->SetOperandRegister(0, 0, 49);
        r->SetDestSwizzleWord(test::Mask("xyzw"));
        r->SetOperandDef(1, data, compiler());
        r->SetSwizzleWord(1, test::Sel("xyzw"));
        if (vertex != nullptr) {
            r->SetOperandDef(2, vertex, compiler());
            r->SetSwizzleWord(2, test::Sel("xxxx"));
            r->SetOperandDef(3, MemoryOf(49, 0), compiler());
            r->srcCount = 3;
        }
        inst_word::Set(r, inst_word::kRingSlot, slot);
        return r;
    }
    // A new assembler after the graph's memories changed (initialisation
    // takes their sizes).
    void Reinit() {
        context_.reset();
        context_ = std::make_unique<AssemblyContext>(graph, 0u);
        A().BeginProgram();
    }
};

// ---- Stores. ----

TEST_F(Memory, GlobalStoresByIndexAndAcknowledge) {
    const struct {
        bool registerIndex;
        uint32_t acknowledge;
        uint32_t type;
    } cases[] = {{false, 0, 0}, {true, 0, 1}, {false, 1, 2}, {true, 1, 3}};
    for (const auto& c : cases) {
        Use(5);
        A().BeginProgram();
        IRInst* s = Store(Value(6), c.registerIndex ? Value(3) : IntConstant(12), MemoryOf(kTypeGlobal, 0));
        inst_word::Set(s, inst_word::kStoreAcknowledge, c.acknowledge);
        ASSERT_EQ(EmitOne(s), 0u);
        ASSERT_EQ(A().cfStream.count, 1u);
        if (c.type == 0) {
            // MEM_GLOBAL r6.xyzw at 12, ELEM_SIZE 3, ARRAY_SIZE 0.
            EXPECT_EQ(Cf(0), (std::vector<uint32_t>{0xC003000C, 0x9D00F000}));
        }
        EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_CF_INST), 58u);
        EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_TYPE), c.type);
        EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_ARRAY_BASE), c.registerIndex ? 0u : 12u);
        EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_INDEX_GPR), c.registerIndex ? 3u : 0u);
    }
}

TEST_F(Memory, OptionsForceTheAcknowledgeAndValidPixelModeOfGlobalStores) {
    // Option 137 forces the acknowledge on the second generation only.
    for (uint32_t kind : {5u, 8u}) {
        Use(kind);
        compiler()->SetOption(137);
        A().BeginProgram();
        ASSERT_EQ(EmitOne(Store(Value(6), IntConstant(12), MemoryOf(kTypeGlobal, 0))), 0u);
        EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_TYPE), kind == 8 ? 2u : 0u) << kind;
    }
    for (bool on : {false, true}) {
        Use(5);
        on ? compiler()->SetOption(138) : compiler()->ClearOption(138);
        A().BeginProgram();
        ASSERT_EQ(EmitOne(Store(Value(6), IntConstant(12), MemoryOf(kTypeGlobal, 0))), 0u);
        EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_VALID_PIXEL_MODE), on ? 1u : 0u);
    }
}

TEST_F(Memory, AScratchStoreFindsItsMemoryBehindTheLowerOnes) {
    // Memories 0, 1 and 2 of 4, 6 and 2 registers lie at 0, 4 and 10.
    Use(5);
    graph->SetIndexedTempSize(0, 4);
    graph->SetIndexedTempSize(1, 6);
    graph->SetIndexedTempSize(2, 2);
    Reinit();
    unified()->scratchSize = 3;
    ASSERT_EQ(EmitOne(Store(Value(6), IntConstant(0), MemoryOf(kRegTypeSMB, 1, 6), "xy")), 0u);
    ASSERT_EQ(A().cfStream.count, 1u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_CF_INST), 36u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_ARRAY_BASE), 4u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_ARRAY_SIZE), 11u); // 12 registers minus one
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_COMP_MASK), 3u);
    EXPECT_EQ(unified()->scratchSize, 10u);
    // A store that ends below the scratch size leaves it.
    ASSERT_EQ(EmitOne(Store(Value(6), IntConstant(0), MemoryOf(kRegTypeSMB, 0, 4))), 0u);
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_ARRAY_BASE), 0u);
    EXPECT_EQ(unified()->scratchSize, 10u);
}

TEST_F(Memory, ReductionStoresAndLoadsSpanTheReductionMemory) {
    Use(5);
    A().BeginProgram();
    graph->reductionMemorySize = 9;
    ASSERT_EQ(EmitOne(Store(Value(6), Value(3), MemoryOf(kTypeReduction, 0))), 0u);
    ASSERT_EQ(EmitOne(Load(IROp::LOAD, 7, MemoryOf(kTypeReduction, 0), IntConstant(5))), 0u);
    ASSERT_EQ(A().cfStream.count, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(CfField(i, IsaField::CF_EXPORT_CF_INST), 37u);
        EXPECT_EQ(CfField(i, IsaField::CF_EXPORT_ARRAY_SIZE), 9u);
    }
    // The load: constant index 5, its own register written back.
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_TYPE), 2u);
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_ARRAY_BASE), 5u);
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_RW_GPR), 7u);
    // Memory of another type makes no word.
    ASSERT_EQ(EmitOne(Store(Value(6), Value(3), MemoryOf(kTypeLds, 0))), 0u);
    EXPECT_EQ(A().cfStream.count, 2u);
}

TEST_F(Memory, TheMemoryRootWalk) {
    // The chain reaches the declaration through an earlier store, a
    // projection of an ordinary value (which continues with its source 3)
    // and a phi; a projection of a fence ends the walk at the projection.
    Use(5);
    A().BeginProgram();
    IRInst* global = MemoryOf(kTypeGlobal, 0);
    IRInst* earlier = Store(Value(6), IntConstant(0), global);
    IRInst* projection = IRInst::Create(IROp::IR_PROJECTION, compiler());
    projection->SetOperandRegister(0, 0, kRegTypeSR);
    projection->SetOperandDef(1, Value(2), compiler());
    projection->SetOperandDef(3, earlier, compiler());
    projection->srcCount = 3;
    IRInst* phi = IRInst::Create(IROp::IR_PHI_NODE, compiler());
    phi->SetOperandRegister(0, 0, kRegTypeSR);
    phi->SetOperandDef(1, projection, compiler());
    phi->srcCount = 1;
    ASSERT_EQ(EmitOne(Store(Value(6), IntConstant(4), phi)), 0u);
    ASSERT_EQ(A().cfStream.count, 1u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_CF_INST), 58u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_ARRAY_BASE), 4u);

    IRInst* fence = IRInst::Create(IROp::FENCE, compiler());
    IRInst* fenced = IRInst::Create(IROp::IR_PROJECTION, compiler());
    fenced->SetOperandRegister(0, 0, kTypeGlobal);
    fenced->SetOperandDef(1, fence, compiler());
    fenced->SetOperandDef(3, Store(Value(6), IntConstant(0), MemoryOf(kTypeLds, 0)), compiler());
    fenced->srcCount = 3;
    ASSERT_EQ(EmitOne(Store(Value(6), IntConstant(8), fenced)), 0u);
    ASSERT_EQ(A().cfStream.count, 2u);
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_ARRAY_BASE), 8u);

    // Two phis that read each other: the walk ends without a memory.
    IRInst* a = IRInst::Create(IROp::IR_PHI_NODE, compiler());
    IRInst* b = IRInst::Create(IROp::IR_PHI_NODE, compiler());
    a->SetOperandDef(1, b, compiler());
    a->srcCount = 1;
    b->SetOperandDef(1, a, compiler());
    b->srcCount = 1;
    ASSERT_EQ(EmitOne(Store(Value(6), IntConstant(0), a)), 0u);
    EXPECT_EQ(A().cfStream.count, 2u);
}

// ---- Loads and memory reads. ----

TEST_F(Memory, AConstantBufferLoadIsAVertexFetch) {
    Use(5);
    A().BeginProgram();
    IRInst* index = Value(3);
    ASSERT_EQ(Run({{Load(IROp::CB_LOAD, 5, MemoryOf(kTypeCb, 2), index)}}), 0u);
    ASSERT_EQ(A().fetchStream.count, 1u);
    EXPECT_EQ(A().clauseKind, ClauseKind::Vtx);
    // VFETCH r5.xyzw from r3.x of buffer 130, MEGA(16), OFFSET 0.
    EXPECT_EQ(FetchWord(0), (Words{0x3C038240, 0x002D1005, 0x00080000, kFiller}));
}

TEST_F(Memory, AGlobalLoadWritesItsRegisterFromTheIndex) {
    Use(5);
    A().BeginProgram();
    ASSERT_EQ(Run({{Load(IROp::LOAD, 7, MemoryOf(kTypeGlobal, 0), Value(3), "xy")}}), 0u);
    ASSERT_EQ(A().cfStream.count, 1u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_CF_INST), 58u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_TYPE), 3u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_INDEX_GPR), 3u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_RW_GPR), 7u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_COMP_MASK), 3u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_ELEM_SIZE), 3u);
}

TEST_F(Memory, AMemoryReadAndItsWait) {
    // A read that waits puts WAIT_ACK before its clause, which stays open.
    Use(8);
    A().BeginProgram();
    IRInst* read = Load(IROp::LOAD, 5, MemoryOf(kTypeGlobal, 0), Value(3));
    ASSERT_EQ(read->OpClass(), 43);
    inst_word::Set(read, inst_word::kLoadWait, 1);
    ASSERT_EQ(Run({{read}}), 0u);
    ASSERT_EQ(A().cfStream.count, 1u);
    EXPECT_EQ(Cf(0), (std::vector<uint32_t>{0u, 0x8D000000u})); // WAIT_ACK
    EXPECT_EQ(A().clauseKind, ClauseKind::Vtx);
    // MEM_GLOBAL read of r5.xyzw at r3.x: 32_32_32_32_FLOAT, uncached.
    EXPECT_EQ(FetchWord(0), (Words{0x00033A62, 0x08CD1005, 0x00080000, kFiller}));
    A().CloseClause();
    EXPECT_EQ(F(A().cfStream.At(1), IsaField::CF_CF_INST), 2u);

    // Without the wait: no WAIT_ACK; a scratch read at a constant index.
    Use(8);
    graph->SetIndexedTempSize(0, 4);
    graph->SetIndexedTempSize(1, 6);
    Reinit();
    read = Load(IROp::LOAD, 5, MemoryOf(kRegTypeSMB, 1), IntConstant(2));
    ASSERT_EQ(Run({{read}}), 0u);
    EXPECT_EQ(A().cfStream.count, 0u);
    const uint32_t* w = A().fetchStream.At(0);
    EXPECT_EQ(F(w, IsaField::MEM_READ_MEM_OP), 0u);
    EXPECT_EQ(F(w, IsaField::MEM_READ_INDEXED), 0u);
    EXPECT_EQ(F(w, IsaField::MEM_READ_ARRAY_BASE), 6u); // base 4 + 2
    EXPECT_EQ(F(w, IsaField::MEM_READ_ARRAY_SIZE), 9u);
}

TEST_F(Memory, FencesWaitOnTheLaterGenerationsOnly) {
    const struct {
        uint32_t kind;
        uint32_t wait, second;
        bool waits;
    } cases[] = {{8, 1, 1, true}, {11, 1, 1, true}, {5, 1, 1, false}, {8, 1, 0, false}, {8, 0, 1, false}};
    for (const auto& c : cases) {
        Use(c.kind);
        A().BeginProgram();
        IRInst* fence = IRInst::Create(IROp::FENCE, compiler());
        inst_word::Set(fence, inst_word::kFenceWait, c.wait);
        inst_word::Set(fence, inst_word::kFenceSecondWait, c.second);
        ASSERT_EQ(EmitOne(fence), 0u);
        ASSERT_EQ(A().cfStream.count, c.waits ? 1u : 0u) << c.kind;
        if (c.waits) {
            EXPECT_EQ(F(A().cfStream.At(0), IsaField::CF_CF_INST), 26u);
        }
    }
}

// ---- Data share. ----

TEST_F(Memory, DataShareReads) {
    // A local read with the read mode set: MEM_OP 5 in a texture clause.
    Use(8, kGraphKindCompute);
    A().BeginProgram();
    IRInst* read = Load(IROp::DS_LOAD, 5, MemoryOf(kTypeLds, 0), Value(3), "xy");
    read->SetSwizzleWord(2, test::Sel("xy__"));
    inst_word::Set(read, inst_word::kDsReadMode, 1);
    ASSERT_EQ(Run({{read}}), 0u);
    EXPECT_EQ(A().clauseKind, ClauseKind::TexLds);
    EXPECT_EQ(FetchWord(0), (Words{0x00801D02, 0x00100605, 0x00000000, kFiller}));

    // Shared memory without the read mode: MEM_OP 7, waterfall, in a vertex
    // clause.
    Use(8, kGraphKindCompute);
    A().BeginProgram();
    read = Load(IROp::DS_LOAD, 5, MemoryOf(kTypeGlobal, 0), Value(3), "xyzw");
    ASSERT_EQ(Run({{read}}), 0u);
    EXPECT_EQ(A().clauseKind, ClauseKind::Vtx);
    const uint32_t* w = A().fetchStream.At(0);
    EXPECT_EQ(F(w, IsaField::DS_READ_MEM_OP), 7u);
    EXPECT_EQ(F(w, IsaField::DS_READ_READ_MODE), 0u);
    EXPECT_EQ(F(w, IsaField::DS_READ_WATERFALL), 1u);
    EXPECT_EQ(F(w, IsaField::DS_READ_DST_SEL_W), 1u);
}

TEST_F(Memory, DataShareWrites) {
    const struct {
        uint32_t addressing;
        uint32_t mode;
        uint32_t simdRelative;
    } cases[] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    for (const auto& c : cases) {
        Use(8, kGraphKindCompute);
        A().BeginProgram();
        graph->groupDataPerThread = 12;
        graph->groupSharingMode = c.mode;
        IRInst* write = IRInst::Create(IROp::DS_STORE, compiler());
        write->SetOperandRegister(0, 0, kTypeLds);
        write->SetDestSwizzleWord(test::Mask("xz"));
        write->SetOperandDef(1, Value(6), compiler());
        write->SetSwizzleWord(1, 0x06020500); // x, 0.0, z, 1.0
        inst_word::Set(write, inst_word::kDsOperand, 9);
        inst_word::Set(write, inst_word::kDsAddressing, c.addressing);
        ASSERT_EQ(Run({{write}}), 0u);
        EXPECT_EQ(A().clauseKind, ClauseKind::TexLds);
        const uint32_t* w = A().fetchStream.At(0);
        EXPECT_EQ(F(w, IsaField::DS_WRITE_MEM_OP), 4u);
        EXPECT_EQ(F(w, IsaField::DS_WRITE_SRC_GPR), 6u);
        // Unwritten channels are masked; 0.0 and 1.0 map to selects 4 and 5.
        EXPECT_EQ(F(w, IsaField::DS_WRITE_SRC_SEL_X), 0u);
        EXPECT_EQ(F(w, IsaField::DS_WRITE_SRC_SEL_Y), 7u);
        EXPECT_EQ(F(w, IsaField::DS_WRITE_SRC_SEL_Z), 2u);
        EXPECT_EQ(F(w, IsaField::DS_WRITE_SRC_SEL_W), 7u);
        EXPECT_EQ(F(w, IsaField::DS_WRITE_DSW_OPERAND), 9u);
        EXPECT_EQ(F(w, IsaField::DS_WRITE_STRIDE), 12u);
        EXPECT_EQ(F(w, IsaField::DS_WRITE_SIMD_REL), c.simdRelative);
        EXPECT_EQ(w[3], kFiller);
    }
}

// ---- Ring writes. ----

TEST_F(Memory, TheRingOffsetOfAVertex) {
    Use(5, kGraphGeometry);
    A().BeginProgram();
    graph->maxOutputVertices = 4;
    unified()->lastInterfaceIndex = 4; // five outputs per vertex
    // By a register vertex index: the rest of the ring from slot 2.
    ASSERT_EQ(EmitOne(RingWrite(Value(6), 2, Value(3))), 0u);
    // By a constant vertex index 1.
    ASSERT_EQ(EmitOne(RingWrite(Value(6), 2, IntConstant(1))), 0u);
    // After two emits, without an index.
    A().emitCount = 2;
    ASSERT_EQ(EmitOne(RingWrite(Value(6), 2, nullptr)), 0u);
    ASSERT_EQ(A().cfStream.count, 3u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_CF_INST), 38u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_TYPE), 1u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_INDEX_GPR), 3u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_ARRAY_SIZE), 17u); // 4 x 5 - 2 - 1
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_ARRAY_BASE), 8u);  // 2 x 4
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_TYPE), 0u);
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_ARRAY_BASE), 12u); // (1 + 2) x 4
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_ARRAY_SIZE), 0u);
    EXPECT_EQ(CfField(2, IsaField::CF_EXPORT_ARRAY_BASE), 48u); // (2 x 5 + 2) x 4
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(CfField(i, IsaField::CF_EXPORT_RW_GPR), 6u);
        EXPECT_EQ(CfField(i, IsaField::CF_EXPORT_ELEM_SIZE), 3u);
        EXPECT_EQ(CfField(i, IsaField::CF_EXPORT_COMP_MASK), 15u);
    }
    // A geometry program records no interface outputs.
    EXPECT_TRUE(InterfaceCalls().empty());
}

TEST_F(Memory, AVertexProgramRecordsWhatItWritesToTheRing) {
    Use(5, kGraphKindVertex);
    A().BeginProgram();
    // One register: its usage (channel x's) at its slot.
    IRInst* one = RingWrite(Value(6), 3, nullptr);
    one->SetChannelWord(0, 12, 0); // usage 12
    // A burst of three registers: the three merged outputs.
    IRInst* burst = RingWrite(Value(6), 4, nullptr);
    inst_word::Set(burst, inst_word::kOutputBurst, 2);
    AttachedRecord records[3] = {{14, 4}, {2, 5}, {15, 6}};
    for (AttachedRecord& r : records) burst->AttachInst(&r, compiler());
    ASSERT_EQ(Run({{one}, {burst}}), 0u);
    const std::vector<test::InterfaceCall>& calls = InterfaceCalls();
    ASSERT_EQ(calls.size(), 4u);
    const uint32_t expected[4][2] = {{3, 17}, {4, 7}, {5, 2}, {6, 8}}; // slot, export kind
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[i].reg, static_cast<int32_t>(expected[i][0])) << i;
        EXPECT_EQ(calls[i].kind, expected[i][1]) << i;
        EXPECT_EQ(calls[i].value, expected[i][0]) << i;
        EXPECT_EQ(calls[i].usageIndex, expected[i][0]) << i;
        EXPECT_EQ(calls[i].swizzle, 0x04040404u);
        EXPECT_EQ(calls[i].selectors, 0x04040404u);
        EXPECT_EQ(calls[i].mask, 15u);
        EXPECT_EQ(calls[i].a | calls[i].b | calls[i].c | calls[i].d, 0u);
    }
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_BURST_COUNT), 2u);
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_ARRAY_SIZE), 2u);
    // A ring write right after another goes without a barrier.
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_BARRIER), 1u);
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_BARRIER), 0u);
}

// ---- Stream-out. ----

TEST_F(Memory, StreamOutWritesMergeConsecutiveDwords) {
    Use(5, kGraphKindVertex);
    A().BeginProgram();
    SetStreamOut({{3, 4, 1, 2}, {3, 5, 1, 4}, {7, 0, 0, 1}});
    A().EmitStreamWrite(3, 6, A().cfStream, A().aluStream);
    ASSERT_EQ(A().cfStream.count, 1u);
    // MEM_STREAM1 of r6 with y and z: it starts a dword earlier with x
    // masked.
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_CF_INST), 33u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_COMP_MASK), 6u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_ARRAY_BASE), 3u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_ARRAY_SIZE), 2u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_ELEM_SIZE), 0u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_RW_GPR), 6u);
    EXPECT_EQ(A().aluStream.count, 0u);

    // x and z do not form one mask: two writes.
    Use(5, kGraphKindVertex);
    A().BeginProgram();
    SetStreamOut({{3, 4, 2, 1}, {3, 5, 2, 4}});
    A().EmitStreamWrite(3, 6, A().cfStream, A().aluStream);
    ASSERT_EQ(A().cfStream.count, 2u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_CF_INST), 34u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_COMP_MASK), 1u);
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_COMP_MASK), 4u);
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_ARRAY_BASE), 3u); // z at 5: from 3 with x, y masked
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_ARRAY_SIZE), 2u);

    // Without stream-out nothing is written.
    Use(5, kGraphKindVertex);
    A().BeginProgram();
    A().EmitStreamWrite(3, 6, A().cfStream, A().aluStream);
    EXPECT_EQ(A().cfStream.count, 0u);
}

TEST_F(Memory, AStreamOutWriteAtTheBufferStartRotatesTheRegister) {
    Use(5, kGraphKindVertex);
    A().BeginProgram();
    SetStreamOut({{3, 0, 1, 2}});
    A().EmitStreamWrite(3, 6, A().cfStream, A().aluStream);
    ASSERT_EQ(A().cfStream.count, 3u);
    // r6.yzwx into r6, the write of x, then r6.wxyz back.
    EXPECT_EQ(AluDwords(),
              (std::vector<uint32_t>{0x001F0406, 0x00C01910, 0x001F0806, 0x20C01910, 0x001F0C06, 0x40C01910, 0x801F0006,
                                     0x60C01910, 0x001F0C06, 0x00C01910, 0x001F0006, 0x20C01910, 0x001F0406, 0x40C01910,
                                     0x801F0806, 0x60C01910}));
    EXPECT_EQ(Cf(0), (std::vector<uint32_t>{0u, 0xA00C0000u})); // ALU: ADDR(0) CNT(4)
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_CF_INST), 33u);
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_COMP_MASK), 1u);
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_ARRAY_BASE), 0u);
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_ARRAY_SIZE), 0u);
    EXPECT_EQ(Cf(2), (std::vector<uint32_t>{4u, 0xA00C0000u})); // ALU: ADDR(4) CNT(4)
    EXPECT_EQ(A().aluOffset, 8u);
    EXPECT_EQ(A().clauseKind, ClauseKind::None);
}

// ---- Whole programs. ----

TEST_F(Memory, AComputeProgramWithMemoryWordsListsAndReassembles) {
    Use(8, kGraphKindCompute, 64, 4);
    context_.reset();
    IRInst* global = MemoryOf(kTypeGlobal, 0);
    IRInst* address = Value(3);
    IRInst* read = Load(IROp::LOAD, 5, global, address);
    inst_word::Set(read, inst_word::kLoadWait, 1);
    IRInst* sum = Inst(IROp::ADD_V, 6, "xyzw", {{read}, {read, "yzwx"}});
    IRInst* store = Store(sum, address, global);
    IRInst* store2 = Store(sum, IntConstant(16), global, "xy");
    Block* body = BlockOf({{read}, {sum}, {store}, {store2}});
    graph->InsertBlockBefore(graph->exit, body);
    for (int32_t r = 0; r < 8; ++r) graph->ClaimRegister(r);
    uint32_t size = 0;
    ASSERT_EQ(FatalCodeOf([&] { graph->Emit(&size, 0); }), 0u);
    // The listing language has no wait or memory-read words: listed only.
    const std::string listing = CheckEmitted(size, tevcl::CoreShaderType::Compute, 'w', false);
    EXPECT_NE(listing.find("WAIT_ACK"), std::string::npos) << listing;
    EXPECT_NE(listing.find("MEM_GLOBAL_WRITE_IND: DWORD_PTR[0+R3.x], R6"), std::string::npos) << listing;
    EXPECT_NE(listing.find("MEM_GLOBAL_WRITE: DWORD_PTR[16].xy__, R6"), std::string::npos) << listing;
}

TEST_F(Memory, StoresAndRingWritesReassemble) {
    for (uint32_t graphKind : {kGraphKindCompute, kGraphGeometry}) {
        Use(8, graphKind, 64, 4);
        context_.reset();
        graph->maxOutputVertices = 2;
        IRInst* sum = Inst(IROp::ADD_V, 6, "xyzw", {{Value(1)}, {Value(2), "yzwx"}});
        Block* body = nullptr;
        if (graphKind == kGraphKindCompute) {
            IRInst* global = MemoryOf(kTypeGlobal, 0);
            body = BlockOf({{sum}, {Store(sum, Value(3), global)}, {Store(sum, IntConstant(16), global, "xy")}});
        } else {
            body = BlockOf({{sum}, {RingWrite(sum, 1, Value(3))}});
        }
        graph->InsertBlockBefore(graph->exit, body);
        for (int32_t r = 0; r < 8; ++r) graph->ClaimRegister(r);
        uint32_t size = 0;
        ASSERT_EQ(FatalCodeOf([&] { graph->Emit(&size, 0); }), 0u);
        CheckEmitted(size, tevcl::CoreShaderType::Compute, 'w');
    }
}

} // namespace
} // namespace sc
