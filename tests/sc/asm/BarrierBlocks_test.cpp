// Barrier blocks of compute programs: the fixed sequence of thirteen CF
// words, its ALU clauses with and without the address-load form, the wait
// loop's memory reads, the fence before it, the stack accounting, and a
// compute program with a barrier and a loop through the whole emission.

#include <gtest/gtest.h>

#include <vector>

#include "sc/core/InstWords.h"
#include "sc/graph/Dominators.h"
#include "tests/sc/asm/ClauseTestSupport.h"
#include "tests/sc/graph/GraphTestSupport.h"

namespace sc {
namespace {

using tevcl::IsaField;

class Barrier : public test::ClauseFixture {
protected:
    // A compute program of `threads` threads per group, `data` per thread
    // and sharing mode `mode`, with `registers` general registers in use
    // and a register budget of 64.
    void Program(uint32_t kind, uint32_t threads, uint32_t data, uint32_t mode, int32_t registers = 4) {
        Use(kind, kGraphKindCompute);
        graph->threadsPerGroup = threads;
        graph->groupDataPerThread = data;
        graph->groupSharingMode = mode;
        graph->barrierRegister = 2;
        compiler()->whileLoopConstRegister = 9;
        // The client's budget: read at initialisation, here and in CFG::Emit.
        info->SetWord(siw::GprPoolSize, 64);
        A().registerBudget = 64;
        for (int32_t r = 0; r < registers; ++r) graph->ClaimRegister(r);
        A().BeginProgram();
    }
    BarrierBlock* BarrierOf(uint32_t memoryFlag = 0) {
        IRInst* fence = IRInst::Create(IROp::FENCE, compiler());
        fence->SetOperandDef(1, Value(3), compiler());
        fence->SetSwizzleWord(1, test::Sel("xyz_"));
        fence->srcCount = 1;
        inst_word::Set(fence, inst_word::kFenceWait, 1);
        inst_word::Set(fence, inst_word::kFenceSecondWait, 1);
        inst_word::Set(fence, inst_word::kFenceMemory, memoryFlag);
        return Block::Make<BarrierBlock>(compiler(), fence);
    }
    uint32_t Assemble(BarrierBlock* b) {
        return FatalCodeOf([&] { A().AssembleBarrier(b, &b->insts, compiler()); });
    }
    uint32_t CfField(uint32_t i, IsaField f) { return F(A().cfStream.At(i), f); }
    bool IsAlu(uint32_t i) { return CfField(i, IsaField::CF_CF_CLASS) >= 2; }
};

TEST_F(Barrier, TheSequenceWithAndWithoutTheAddressLoadForm) {
    // Sharing mode 1 has no address-load form; mode 0 with a small group has.
    for (uint32_t mode : {1u, 0u}) {
        const bool addressLoad = mode == 0;
        Program(8, 100, 4, mode);
        ASSERT_EQ(Assemble(BarrierOf()), 0u);
        ASSERT_EQ(A().cfStream.count, 13u);
        // CF_INST per word (ALU clause words as 100 + theirs).
        std::vector<uint32_t> insts;
        for (uint32_t i = 0; i < 13; ++i)
            insts.push_back(IsAlu(i) ? 100 + CfField(i, IsaField::CF_ALU_CF_INST) : CfField(i, IsaField::CF_CF_INST));
        EXPECT_EQ(insts, (std::vector<uint32_t>{109, 10, 109, 10, 108, 13, 6, 2, 2, 2, 114, 5, 14})) << mode;
        const uint32_t counts[4] = {0, addressLoad ? 2u : 1u, addressLoad ? 3u : 2u, addressLoad ? 1u : 0u};
        const uint32_t clauses[4] = {0, 2, 4, 10};
        uint32_t addr = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            EXPECT_EQ(CfField(clauses[k], IsaField::CF_ALU_COUNT), counts[k]) << mode << k;
            EXPECT_EQ(CfField(clauses[k], IsaField::CF_ALU_ADDR), addr) << mode << k;
            addr += counts[k] + 1;
        }
        EXPECT_EQ(A().aluOffset, addressLoad ? 10u : 7u);
        EXPECT_EQ(A().aluStream.count, addressLoad ? 10u : 7u);
        // Addresses within the sequence.
        EXPECT_EQ(CfField(1, IsaField::CF_ADDR), 13u);
        EXPECT_EQ(CfField(1, IsaField::CF_POP_COUNT), 1u);
        EXPECT_EQ(CfField(3, IsaField::CF_ADDR), 5u);
        EXPECT_EQ(CfField(5, IsaField::CF_ADDR), 12u);
        EXPECT_EQ(CfField(6, IsaField::CF_ADDR), 12u);
        EXPECT_EQ(CfField(6, IsaField::CF_CF_CONST), 9u);
        EXPECT_EQ(CfField(11, IsaField::CF_ADDR), 7u);
        EXPECT_EQ(CfField(11, IsaField::CF_CF_CONST), 9u);
        EXPECT_EQ(CfField(12, IsaField::CF_ADDR), 13u);
        EXPECT_EQ(CfField(12, IsaField::CF_POP_COUNT), 2u);
        for (uint32_t i = 7; i < 10; ++i) {
            EXPECT_EQ(CfField(i, IsaField::CF_COUNT), 0u);
            EXPECT_EQ(CfField(i, IsaField::CF_ALU_ADDR), i - 7);
        }
        for (uint32_t i = 0; i < 13; ++i)
            EXPECT_EQ(CfField(i, IsaField::CF_BARRIER) | CfField(i, IsaField::CF_ALU_BARRIER), 1u);
        // Three uncached reads of global memory that write nothing.
        ASSERT_EQ(A().fetchStream.count, 3u);
        for (uint32_t i = 0; i < 3; ++i) {
            const uint32_t* me = A().fetchStream.At(i);
            EXPECT_EQ(me[0], 0x00002A62u) << i; // VTX_INST 2, ELEM_SIZE 3, MEM_OP 2, UNCACHED, MEM_REQ_SIZE 1
            EXPECT_EQ(me[1], 0x08DFFE00u) << i; // DST_SEL 7777, DATA_FORMAT 35
            EXPECT_EQ(me[2], 0x00080000u) << i; // MEGA_FETCH
            EXPECT_EQ(me[3], 0x0DEADFECu) << i;
        }
        EXPECT_EQ(A().fetchOffset, 3u);
        // The shared-register operands by the form: index mode 6 or 5.
        const uint32_t b2 = addressLoad ? 3 : 2;
        EXPECT_EQ(F(A().aluStream.At(b2), IsaField::ALU_OP2_ALU_INST), 37u);
        EXPECT_EQ(F(A().aluStream.At(b2), IsaField::ALU_INDEX_MODE), addressLoad ? 6u : 5u);
        EXPECT_EQ(F(A().aluStream.At(b2), IsaField::ALU_BANK_SWIZZLE), 5u);
        // 100 threads are two waves: the literal 2.0.
        const uint32_t literal = addressLoad ? 7 : 5;
        EXPECT_EQ(A().aluStream.At(literal)[0], 0x40000000u);
        EXPECT_EQ(A().aluStream.At(literal)[1], 0u);
        // The stack comes back where it was; the sequence reaches 7 levels.
        EXPECT_EQ(A().stackCurrent, 0);
        EXPECT_EQ(A().stackDepth, 7);
    }
}

TEST_F(Barrier, TheAddressLoadFormNeedsRoomForTheGroup) {
    // Group data over 2048 entries, or two waves' registers over the budget.
    const struct {
        uint32_t threads, data;
        int32_t registers;
        bool addressLoad;
    } cases[] = {{64, 32, 4, true}, {64, 33, 4, false}, {128, 4, 16, true}, {128, 4, 17, false}};
    for (const auto& c : cases) {
        Program(8, c.threads, c.data, 0, c.registers);
        ASSERT_EQ(Assemble(BarrierOf()), 0u);
        EXPECT_EQ(A().aluOffset, c.addressLoad ? 10u : 7u) << c.threads << " " << c.data << " " << c.registers;
    }
}

TEST_F(Barrier, AMemoryFenceWaitsFirstAndTheThirdGenerationEmitsNothing) {
    Program(8, 64, 4, 1);
    ASSERT_EQ(Assemble(BarrierOf(1)), 0u);
    ASSERT_EQ(A().cfStream.count, 14u);
    EXPECT_EQ(CfField(0, IsaField::CF_CF_INST), 26u); // WAIT_ACK
    EXPECT_EQ(CfField(2, IsaField::CF_ADDR), 14u);    // n + 13 with n = 1

    Program(11, 64, 4, 1);
    Block* b = BarrierOf(1);
    // Not even the open clause is closed.
    A().ClearGroup();
    A().EncodeAluInst(Inst(IROp::ADD_V, 2, "x", {{Value(0)}, {Value(1)}}));
    A().FlushAluGroup();
    ASSERT_EQ(Assemble(static_cast<BarrierBlock*>(b)), 0u);
    EXPECT_EQ(A().cfStream.count, 0u);
    EXPECT_EQ(A().clauseKind, ClauseKind::Alu);
}

TEST_F(Barrier, AComputeProgramWithABarrierAndALoop) {
    for (uint32_t kind : {8u, 10u}) {
        Program(kind, 128, 4, 0);
        context_.reset();
        graph_test::GraphBuilder g(graph);
        g.Current()->AppendInst(Inst(IROp::ADD_V, 1, "x", {{Value(0)}, {Value(0)}}));
        g.Then(BarrierOf());
        g.Loop(3);
        g.Current()->AppendInst(Inst(IROp::ADD_V, 1, "x", {{Value(1)}, {Value(0)}}));
        g.EndLoop();
        g.End();
        ComputeDominators(graph);
        uint32_t size = 0;
        ASSERT_EQ(FatalCodeOf([&] { graph->Emit(&size, 0); }), 0u);
        const std::string listing = CheckEmitted(size, tevcl::CoreShaderType::Compute, test::ChipLetterOf(kind), false);
        EXPECT_NE(listing.find("LOOP_DX10"), std::string::npos) << listing;
        EXPECT_NE(listing.find("ALU_BREAK"), std::string::npos) << listing;
        EXPECT_NE(listing.find("LOOP_AL"), std::string::npos) << listing;
    }
}

} // namespace
} // namespace sc
