// The clause assembler's streams, layout and output: section ends and
// alignment, CF address patching, jump threading, the last exports, the
// client buffer, and the compute-program wave arithmetic.

#include <gtest/gtest.h>

#include "tests/sc/asm/ClauseTestSupport.h"

namespace sc {
namespace {

using tevcl::IsaField;

class ClauseLayout : public test::ClauseFixture {
protected:
    // A plain CF word with its fields.
    uint32_t Cf(uint32_t inst, uint32_t addr, uint32_t pops = 0) {
        uint32_t* w = A().AppendCfWord(0, 0);
        Codec().Set(IsaField::CF_CF_INST, w, inst);
        Codec().Set(IsaField::CF_ADDR, w, addr);
        Codec().Set(IsaField::CF_POP_COUNT, w, pops);
        return A().cfStream.count - 1;
    }
    uint32_t AluClause(uint32_t addr, uint32_t count) {
        uint32_t* w = A().AppendCfWord(0, 0);
        Codec().Set(IsaField::CF_ALU_CF_INST, w, 8);
        Codec().Set(IsaField::CF_ALU_ADDR, w, addr);
        Codec().Set(IsaField::CF_ALU_COUNT, w, count);
        return A().cfStream.count - 1;
    }
    const uint32_t* CfWord(uint32_t i) { return A().cfStream.At(i); }
    uint32_t Write(uint32_t* size) {
        return FatalCodeOf([&] { A().WriteOutput(size, 0); });
    }
};

TEST_F(ClauseLayout, SectionsAreAlignedAndAddressesPatched) {
    Use(5);
    AluClause(4, 5);
    Cf(1, 1); // TEX, entry 1
    Cf(0, 0);
    for (uint32_t i = 0; i < 10; ++i) A().AppendWord64(A().aluStream, 0x100 + i, 0x200 + i);
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t* f = A().fetchStream.Append();
        f[0] = 0x300 + i;
        f[3] = 0x0DEADFEC;
    }
    A().LayoutProgram(false);
    EXPECT_EQ(unified()->codeSectionEnds[0], 24u);
    EXPECT_EQ(unified()->codeSectionEnds[1], 336u);
    EXPECT_EQ(unified()->codeSectionEnds[2], 416u);
    EXPECT_EQ(F(CfWord(0), IsaField::CF_ALU_ADDR), 36u); // (256 + 8 x 4) / 8
    EXPECT_EQ(F(CfWord(1), IsaField::CF_ALU_ADDR), 50u); // (384 + 16 x 1) / 8
    EXPECT_EQ(F(CfWord(2), IsaField::CF_ADDR), 0u);      // not a clause word

    uint32_t size = 0;
    ASSERT_EQ(Write(&size), 0u);
    EXPECT_EQ(size, 104u);
    ASSERT_EQ(test::ClientBuffers::blocks.size(), 1u);
    EXPECT_EQ(compiler()->emittedCode[0], test::ClientBuffers::blocks[0]);
    const auto* dwords = static_cast<const uint32_t*>(test::ClientBuffers::blocks[0]);
    EXPECT_EQ(dwords[64], 0x100u); // the ALU section at 256
    EXPECT_EQ(dwords[83], 0x209u); // and its last word
    EXPECT_EQ(dwords[96], 0x300u); // the fetch section at 384
    EXPECT_EQ(dwords[103], 0x0DEADFECu);
    // The gaps between the sections hold zeros, not what the buffer held.
    for (uint32_t d = 6; d < 64; ++d) EXPECT_EQ(dwords[d], 0u) << d;
    for (uint32_t d = 84; d < 96; ++d) EXPECT_EQ(dwords[d], 0u) << d;
    EXPECT_EQ(unified()->cfByteSizes[0], 24u);
}

TEST_F(ClauseLayout, WithoutFetchWordsTheBufferEndsWithTheAluSection) {
    Use(8);
    AluClause(0, 0);
    A().AppendWord64(A().aluStream, 1, 2);
    A().LayoutProgram(false);
    EXPECT_EQ(unified()->codeSectionEnds[2], 0u);
    uint32_t size = 0;
    ASSERT_EQ(Write(&size), 0u);
    EXPECT_EQ(size, (256u + 8u) / 4);

    // Only CF words: the buffer is the CF section.
    Use(8);
    Cf(0, 0);
    A().LayoutProgram(false);
    EXPECT_EQ(unified()->codeSectionEnds[1], 0u);
    ASSERT_EQ(Write(&size), 0u);
    EXPECT_EQ(size, 2u);
}

TEST_F(ClauseLayout, ARefusedClientBufferIsFatalErrorTwo) {
    Use(5);
    Cf(0, 0);
    A().LayoutProgram(false);
    test::ClientBuffers::refuse = true;
    uint32_t size = 0;
    EXPECT_EQ(Write(&size), kErrorOutOfMemory);
}

TEST_F(ClauseLayout, JumpsAreThreadedThroughPopsAndJumps) {
    struct Case {
        const char* name;
        uint32_t inst;     // the threaded word
        uint32_t pops;     // its pop count
        uint32_t popCount; // the POP it lands on
        uint32_t wantPops; // afterwards
        uint32_t wantAddr;
    };
    const Case cases[] = {
        {"jump over a pop", 10, 1, 2, 3, 2},
        {"push over a pop", 11, 1, 2, 3, 2},
        {"else stays within one pop", 13, 1, 2, 1, 1},
        {"else with no pops takes one", 13, 0, 1, 1, 2},
        {"jump past seven pops stays", 10, 6, 2, 6, 1},
    };
    for (const Case& c : cases) {
        Use(5);
        Cf(c.inst, 1, c.pops);
        Cf(14, 2, c.popCount); // POP landing on the word after it
        Cf(0, 0);
        A().LayoutProgram(false);
        EXPECT_EQ(F(CfWord(0), IsaField::CF_POP_COUNT), c.wantPops) << c.name;
        EXPECT_EQ(F(CfWord(0), IsaField::CF_ADDR), c.wantAddr) << c.name;
    }

    // A jump onto a jump under the same condition takes its target.
    Use(5);
    Cf(10, 2, 1);
    Cf(0, 0);
    Cf(10, 7, 2);
    Cf(0, 0);
    A().LayoutProgram(false);
    EXPECT_EQ(F(CfWord(0), IsaField::CF_ADDR), 7u);
    EXPECT_EQ(F(CfWord(0), IsaField::CF_POP_COUNT), 3u);

    // Another condition stops it.
    Use(5);
    Cf(10, 2, 1);
    Cf(0, 0);
    Cf(10, 7, 2);
    Codec().Set(IsaField::CF_COND, A().cfStream.At(2), 3);
    A().LayoutProgram(false);
    EXPECT_EQ(F(CfWord(0), IsaField::CF_ADDR), 2u);
}

TEST_F(ClauseLayout, TheLastExportOfEachKindBecomesExportDone) {
    Use(5, kGraphKindVertex);
    for (int i = 0; i < 4; ++i) {
        uint32_t* w = A().AppendCfWord(0, 0);
        Codec().Set(IsaField::CF_EXPORT_CF_INST, w, 39);
    }
    A().lastExport[0] = 1;
    A().lastExport[2] = 3;
    A().LayoutProgram(false);
    EXPECT_EQ(F(CfWord(0), IsaField::CF_EXPORT_CF_INST), 39u);
    EXPECT_EQ(F(CfWord(1), IsaField::CF_EXPORT_CF_INST), 40u);
    EXPECT_EQ(F(CfWord(2), IsaField::CF_EXPORT_CF_INST), 39u);
    EXPECT_EQ(F(CfWord(3), IsaField::CF_EXPORT_CF_INST), 40u);
}

TEST_F(ClauseLayout, StreamsGrowAndRemoveWords) {
    Use(5);
    for (uint32_t i = 0; i < 300; ++i) A().AppendWord64(A().aluStream, i, ~i);
    EXPECT_EQ(A().aluStream.count, 300u);
    EXPECT_GE(A().aluStream.capacity, 300u);
    EXPECT_EQ(A().aluStream.At(299)[0], 299u);
    A().RemoveWord64(A().aluStream, 5);
    EXPECT_EQ(A().aluStream.count, 299u);
    EXPECT_EQ(A().aluStream.At(5)[0], 6u);
    A().RemoveWord64(A().aluStream, 400); // past the end: nothing
    EXPECT_EQ(A().aluStream.count, 299u);
    EXPECT_EQ(A().GetCodeSize(), 8u * 299);
}

// Compute programs: waves per thread group from the thread count G, the
// data per thread D, the sharing mode M, the register budget and the
// registers used.
TEST_F(ClauseLayout, ComputeWavesAndThePatchedLiteral) {
    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t threads, data, mode;
        int32_t registers; // general registers used
        uint32_t budget;
        uint32_t error;
        uint32_t waves;   // W
        uint32_t patched; // n - 1, or the untouched placeholder
    };
    constexpr uint32_t kUntouched = 0xAAAA;
    const Case cases[] = {
        {"one wave per group", 8, 100, 40, 1, 10, 256, 0, 2, 0},
        {"waves by data", 8, 100, 8, 0, 10, 256, 0, 8, 3},
        // The library's block carries no budget: nothing is limited by it.
        {"no budget given", 8, 100, 8, 0, 10, 0, 0, 8, 3},
        {"n rounds down to a power of two", 8, 64, 20, 0, 4, 256, 0, 2, 1},
        {"little data", 8, 130, 2, 0, 4, 256, 0, 3, kUntouched},
        {"no threads", 8, 0, 8, 0, 4, 256, 0, 1, kUntouched},
        {"registers limit the waves", 8, 640, 4, 0, 20, 100, kErrorRegisterAllocation, 0, 0},
        {"first generation has no group data", 5, 64, 1, 0, 4, 256, kErrorComputeDataLimit, 0, 0},
        {"one wave of too much data", 10, 64, 65, 1, 4, 256, kErrorComputeDataLimit, 0, 0},
        {"a group of too much data", 10, 65, 33, 0, 4, 256, kErrorComputeDataLimit, 0, 0},
    };
    for (const Case& c : cases) {
        Use(c.kind, kGraphKindCompute);
        graph->threadsPerGroup = c.threads;
        graph->groupDataPerThread = c.data;
        graph->groupSharingMode = c.mode;
        for (int32_t r = 0; r < c.registers; ++r) graph->ClaimRegister(r);
        // The client's register budget, as initialisation read it.
        A().registerBudget = c.budget;
        AluClause(0, 1);
        A().AppendWord64(A().aluStream, 0, 0);
        A().AppendWord64(A().aluStream, 0, kUntouched); // a literal pair
        A().aluPatchList->PushBackWord(3);
        const uint32_t code = FatalCodeOf([&] { A().FinishProgram(); });
        EXPECT_EQ(code, c.error) << c.name;
        if (code != 0) continue;
        EXPECT_EQ(graph->wavesPerGroup, c.waves) << c.name;
        EXPECT_EQ(A().aluStream.At(1)[1], c.patched) << c.name;
        EXPECT_EQ(info->Word(1 + stat::kGprsUsed), static_cast<uint32_t>(c.registers)) << c.name;
    }
}

} // namespace
} // namespace sc
