/*
 * Drives the assembler through its entry points and judges it from outside: by return code, driver
 * message, logged text and the image, which is unpacked again to compare its sections with the
 * listing. Assemble clears the log and the error state before each call, so what a test reads
 * afterwards belongs to that call. The allocation tests install their own allocator through a
 * global hook and put null back, because later tests share the same hook.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sc/codec/IsaFieldCodec.h"
#include "src/cl/lib/AssemblyDriver.h"
#include "src/cl/lib/ErrorState.h"
#include "src/cl/lib/Image.h"
#include "tools/listasm/AsmBuilder.h"

namespace {

using namespace tevcl;

// The driver takes a plain function pointer without a context argument, so the text has to be
// gathered in a global.
std::string g_log;
void Log(const char* line) { g_log += line; }

// Addresses count units of 8 bytes. The four control-flow instructions 00 to 03 fill bytes 0 to
// 31, so ADDR(4) starts the ALU clause at 32; its two instructions end at 48, which is ADDR(6) for
// the fetches.
const char* kProgram =
    "ShaderType = 1\n"
    "TargetChip = p\n"
    ";SC Dep components\n"
    "NumIntrlIConstants = 2\n"
    "I3.y (set as int const) = 0x9\n"
    "I3.w (set as int const) = 0x4\n"
    "NumClauseTemps = 0\n"
    "00 ALU: ADDR(4) CNT(2) KCACHE0(CB2:0-15) KCACHE1(CB2:0-31)\n"
    "      0  x: MOV         R1.x,  KC0[1].x\n"
    "      1  y: MOV         R1.y,  R0.y\n"
    "01 TEX: ADDR(6) CNT(2)\n"
    "    2  SAMPLE R0, R0, t1, s0\n"
    "    3  SAMPLE R2, R0, t1, s2\n"
    "02 MEM_SCRATCH_WRITE: VEC_PTR[0], R1, ARRAY_SIZE(4)\n"
    "03 EXP_DONE: PIX0, R0 BRSTCNT(1)\n"
    "END_OF_PROGRAM\n"
    "GprPoolSize = 0\n"
    "MaxScratchRegsNeeded = 3\n";

// Owns the image and releases it with free. It is passed by reference, since a copy would free the
// same block twice. The initial 99 is neither of the results the tests expect, 0 and 1.
struct Assembled {
    uint32_t result = 99;
    void* image = nullptr;
    uint32_t size = 0;
    ~Assembled() { std::free(image); }
};

void Assemble(Assembled& out, const char* text, uint32_t machine = 0, uint32_t type = 0) {
    g_log.clear();
    ResetErrorStateForTests();
    out.result = AssembleTAM0Asm(text, &out.image, &out.size, machine, type, Log);
}

TEST(ListAsmDriverTest, ListingBecomesAnImage) {
    Assembled a;
    Assemble(a, kProgram);
    ASSERT_EQ(a.result, 0u) << LastDriverMessage() << g_log;
    EXPECT_STREQ(LastDriverMessage(), "No Error");
    ASSERT_NE(a.image, nullptr);
    uint32_t claimed = 0;
    // The size read from the image itself must agree with the one the driver reports.
    ASSERT_TRUE(GetBinarySize(a.image, &claimed));
    EXPECT_EQ(claimed, a.size);
    EncodingList list;
    ASSERT_TRUE(UnpackBinary(list, a.image));
    ASSERT_EQ(list.size(), 1u);
    const ImageEncoding& e = list[0];
    EXPECT_EQ(e.machine, 0u);
    EXPECT_EQ(e.programType, 0u);
    // CF words, then the ALU clause at byte 32 and the TEX clause at byte 48.
    ASSERT_EQ(e.codeSize, 48u + 32u);
    uint32_t w[20];
    std::memcpy(w, e.code, sizeof w);
    // Both windows lock CB2, hence bank 2 at bit 22 and again at bit 26. Mode 1, for the range
    // 0-15, sits in the top two bits of this dword, while mode 2, for 0-31, opens the next one.
    EXPECT_EQ(w[0], 4u | (2u << 22) | (2u << 26) | (1u << 30)); // ADDR, both banks, window 0 of 16
    EXPECT_EQ(w[1] & 3u, 2u);                                   // window 1 of 32
    // Dword 12 is byte 48, the first fetch: the opcode is in the low five bits and the resource, 1
    // from t1, in bits 8 to 15.
    EXPECT_EQ(w[12] & 0x1Fu, 16u);
    EXPECT_EQ((w[12] >> 8) & 0xFFu, 1u);
    // Program information of a pixel program, the sampler map, scratch, constants.
    EXPECT_EQ(e.progInfo.count, 50u);
    // Both fetches read t1 but through s0 and s2, so there is one entry for each pair of resource
    // and sampler.
    ASSERT_EQ(e.inputSamplerMaps.count, 2u);
    EXPECT_EQ(e.inputSamplerMaps.data[0].first, 1u);
    EXPECT_EQ(e.inputSamplerMaps.data[0].second, 0u);
    EXPECT_EQ(e.inputSamplerMaps.data[1].second, 2u);
    ASSERT_EQ(e.scratchBuffers.count, 1u);
    // The 3 comes from MaxScratchRegsNeeded, not from ARRAY_SIZE(4) of the scratch write.
    EXPECT_EQ(e.scratchBuffers.data[0], 3u);
    // The lines for I3.y and I3.w merge into one constant with index 3, filling components 1 and
    // 3.
    ASSERT_EQ(e.constants.count, 1u);
    EXPECT_EQ(e.constants.data[0].index, 3u);
    EXPECT_EQ(e.constants.data[0].kind, 2u);
    EXPECT_EQ(e.constants.data[0].values[1], 9u);
    EXPECT_EQ(e.constants.data[0].values[3], 4u);
    // Symbols: two pairs on resource 1, outputs 0 and 1, two windows on bank 2, scratch.
    ASSERT_EQ(e.symbols.count, 7u);
    const char* names[] = {"i1", "i1", "o0", "o1", "cb2", "cb2", "x[]"};
    // The i1 values 0 and 1 number the pairs, as the samplers themselves are 0 and 2. Outputs 0
    // and 1 come from PIX0 with BRSTCNT(1), and the cb2 values number the two windows.
    const uint32_t numbers[] = {0, 1, 0, 1, 0, 1, 0};
    const uint32_t kinds[] = {2, 2, 3, 3, 10, 10, 13};
    for (uint32_t i = 0; i < 7; ++i) {
        EXPECT_STREQ(e.symbols.data[i].name, names[i]) << i;
        EXPECT_EQ(e.symbols.data[i].value, numbers[i]) << i;
        EXPECT_EQ(e.symbols.data[i].noteType, kinds[i]) << i;
    }
    // Released last, because e refers to an element of this list.
    FreeEncodingList(list);
}

TEST(ListAsmDriverTest, CopyShaderCodeStaysOut) {
    const std::string text = std::string("ShaderType = 1\nTargetChip = p\n") +
                             "00 EXP_DONE: PIX0, R0 END_OF_PROGRAM\nCopy_Shader\n"
                             "00 NOP\n01 NOP END_OF_PROGRAM\n";
    Assembled a;
    Assemble(a, text.c_str());
    ASSERT_EQ(a.result, 0u) << LastDriverMessage();
    EncodingList list;
    ASSERT_TRUE(UnpackBinary(list, a.image));
    // Just the single 8-byte export counts; the two NOPs after Copy_Shader would have made it 24.
    EXPECT_EQ(list[0].codeSize, 8u);
    FreeEncodingList(list);
}

TEST(ListAsmDriverTest, FailuresNameTheirStep) {
    struct Case {
        const char* text;
        uint32_t machine;
        uint32_t type;
        const char* message;
    };
    // The first four cases pair a valid listing with a type or machine that is refused, the next
    // two fail in the parser, and the last one parses, but its header says ShaderType = 2 while
    // the call asks for type 0.
    const Case cases[] = {
        // clang-format off
      {kProgram, 0, 2, "Unsupported program type"},
      {kProgram, 0, 3, "Unsupported program type"},
      {kProgram, 5, 0, "Invalid target architecture"},
      {kProgram, 13, 0, "Invalid target architecture"},
      {"ShaderType = 1\n00 NOP (\n", 0, 0, "Parse errors in converting assembly program\n"},
      {"", 0, 0, "Parse errors in converting assembly program\n"},
      {"ShaderType = 2\n00 NOP END_OF_PROGRAM\n", 0, 0, "Error Creating program info"},
        // clang-format on
    };
    for (const Case& c : cases) {
        Assembled a;
        Assemble(a, c.text, c.machine, c.type);
        EXPECT_EQ(a.result, 1u) << c.message;
        EXPECT_STREQ(LastDriverMessage(), c.message);
        // Both outputs start as null and 0, so these checks show that a failed call leaves no
        // image behind.
        EXPECT_EQ(a.image, nullptr);
        EXPECT_EQ(a.size, 0u);
    }
}

TEST(ListAsmDriverTest, ParserMessagesReachTheLog) {
    Assembled a;
    Assemble(a, "ShaderType = 1\nTargetChip = p\nNumClauseTemps 0\n00 NOP END_OF_PROGRAM\n");
    EXPECT_EQ(a.result, 1u);
    // The number in the message counts text lines from 1: the third line lacks its equals sign.
    EXPECT_EQ(g_log, "Error: TAM0Asm(3): parse error\n");
    // A null log function is allowed.
    void* image = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(AssembleTAM0Asm("00 NOP (\n", &image, &size, 0, 0, nullptr), 1u);
    EXPECT_EQ(image, nullptr);
}

TEST(ListAsmDriverTest, ComputeAndSecondGenerationMachines) {
    Assembled a;
    // Program type 4 goes with ShaderType = 3 in the listing, as type 0 goes with 1. Its program
    // information has 21 entries, against 50 for the pixel program above.
    Assemble(a, "ShaderType = 3\nTargetChip = m\n00 NOP END_OF_PROGRAM\nNumWavefrontPerSIMD = 4\n", 11, 4);
    ASSERT_EQ(a.result, 0u) << LastDriverMessage();
    EncodingList list;
    ASSERT_TRUE(UnpackBinary(list, a.image));
    EXPECT_EQ(list[0].machine, 11u);
    EXPECT_EQ(list[0].programType, 4u);
    EXPECT_EQ(list[0].progInfo.count, 21u);
    FreeEncodingList(list);
}

int g_allocsLeft = 0;
// The budget is the number of calls that succeed; once it is used up, every further call gets
// null.
void* CountedAlloc(void*, size_t size) { return g_allocsLeft-- > 0 ? std::malloc(size) : nullptr; }

// A stream that cannot grow loses words: the whole assembly fails.
TEST(ListAsmDriverTest, FailedGrowthFailsTheAssembly) {
    std::string text = "ShaderType = 1\nTargetChip = p\n";
    // Together with the last line this makes 1001 control-flow instructions, 8008 bytes, which two
    // allocations are not enough to hold.
    for (int i = 0; i < 1000; ++i) text += "00 NOP\n";
    text += "01 NOP END_OF_PROGRAM\n";
    for (int budget : {0, 1, 2}) {
        g_allocsLeft = budget;
        SetAssemblyAllocatorForTests(CountedAlloc);
        Assembled a;
        Assemble(a, text.c_str());
        // The hook is reset before the checks, and the run after the loop shows that the same text
        // assembles with the default allocator.
        SetAssemblyAllocatorForTests(nullptr);
        EXPECT_EQ(a.result, 1u) << budget;
        EXPECT_STREQ(LastDriverMessage(), "Memory Allocation failure") << budget;
        EXPECT_EQ(a.image, nullptr);
    }
    Assembled fine;
    Assemble(fine, text.c_str());
    EXPECT_EQ(fine.result, 0u) << LastDriverMessage();
}

// One size limit: what the ALU clause address field can reach. A program that ends at
// the limit assembles; one instruction more is refused with the sizes, not a parse error.
TEST(ListAsmDriverTest, ProgramSizeLimit) {
    EXPECT_EQ(IsaFieldCodec::InstanceA().Position(IsaField::CF_ALU_ADDR).width, listasm::kAsmAluAddrBits);
    // The address field has 22 bits and counts 8-byte units: 4194304 * 8 = 33554432.
    EXPECT_EQ(listasm::kAsmMaxProgramBytes, 33554432u);
    const std::string head = "ShaderType = 1\nTargetChip = p\n";
    const std::string op = "         x: MOV         R1.x,  R0.x\n";
    const std::string op2 = "         y: MOV         R1.y,  R0.y\n";
    // The size is the end of the furthest clause. ADDR(4194303) with one instruction ends at
    // 4194303 * 8 + 8 = 33554432, just allowed; a second instruction, or an address one higher,
    // gives 33554440. The fetch case ends at 4294967295 * 8 + 16 = 34359738376, which no longer
    // fits 32 bits, so the sum has to be made in a wider type or it would wrap to a small,
    // accepted size.
    struct Case {
        const char* what;
        std::string text;
        const char* message; // null: assembles
    } cases[] = {
        {"last clause ends at the limit",
         head + "00 ALU: ADDR(4194303) CNT(1)\n      0" + op + "01 NOP END_OF_PROGRAM\n", nullptr},
        {"one instruction more", head + "00 ALU: ADDR(4194303) CNT(2)\n      0" + op + op2 + "01 NOP END_OF_PROGRAM\n",
         "program too large: 33554440 bytes, at most 33554432"},
        {"an ALU address past the field",
         head + "00 ALU: ADDR(4194304) CNT(1)\n      0" + op + "01 NOP END_OF_PROGRAM\n",
         "program too large: 33554440 bytes, at most 33554432"},
        {"the largest fetch address",
         head + "00 TEX: ADDR(4294967295) CNT(1)\n      0  SAMPLE R0, R0, t0, s0\n01 NOP END_OF_PROGRAM\n",
         "program too large: 34359738376 bytes, at most 33554432"},
    };
    for (const Case& c : cases) {
        Assembled a;
        Assemble(a, c.text.c_str());
        if (c.message == nullptr) {
            ASSERT_EQ(a.result, 0u) << c.what << ": " << LastDriverMessage();
            EncodingList list;
            ASSERT_TRUE(UnpackBinary(list, a.image));
            EXPECT_EQ(list[0].codeSize, listasm::kAsmMaxProgramBytes) << c.what;
            FreeEncodingList(list);
        } else {
            EXPECT_EQ(a.result, 1u) << c.what;
            EXPECT_STREQ(LastDriverMessage(), c.message) << c.what;
            EXPECT_EQ(a.image, nullptr) << c.what;
        }
    }
    // Beyond every address field it is a parse error.
    Assembled huge;
    // 99999999999 does not fit 32 bits, unlike the fetch address 4294967295 above, which still got
    // as far as the size check.
    Assemble(huge, (head + "00 ALU: ADDR(99999999999) CNT(1)\n      0" + op + "01 NOP\n").c_str());
    EXPECT_STREQ(LastDriverMessage(), "Parse errors in converting assembly program\n");
}

int g_allocsSeen = 0;
int g_failAt = -1;
// Fails exactly one call, the one whose zero-based number is g_failAt. With -1 nothing matches and
// the function merely counts.
void* FailingAlloc(void*, size_t size) { return g_allocsSeen++ == g_failAt ? nullptr : std::malloc(size); }

// Whichever allocation fails (the first block, any growth step of a stream or a clause,
// a clause record), the assembly fails with the allocation message and nothing leaks.
TEST(ListAsmDriverTest, EveryFailedAllocationFailsTheAssembly) {
    std::string text = "ShaderType = 1\nTargetChip = p\n";
    const int clauses = 16;
    // The control-flow part holds 1100 + 16 + 1 = 1117 instructions and so ends below the first
    // clause address, 2000. The clauses start 1000 units apart, more than their CNT(100), so they
    // do not overlap.
    for (int i = 0; i < 1100; ++i) text += "00 NOP\n";
    for (int i = 0; i < clauses; ++i) {
        text += "00 ALU: ADDR(" + std::to_string(2000 + 1000 * i) + ") CNT(100)\n";
        for (int g = 0; g < 20; ++g) text += "      0  x: MOV         R1.x,  R0.x\n";
    }
    text += "01 NOP END_OF_PROGRAM\n";
    g_allocsSeen = 0;
    g_failAt = -1;
    SetAssemblyAllocatorForTests(FailingAlloc);
    Assembled fine;
    Assemble(fine, text.c_str());
    ASSERT_EQ(fine.result, 0u) << LastDriverMessage();
    // The run without failures gives the number of allocations. The same text repeats the same
    // sequence, so letting k go from 0 to total - 1 hits each of them once.
    const int total = g_allocsSeen;
    // Two streams, their growth, and per clause its buffer and record.
    EXPECT_GT(total, 2 * clauses);
    for (int k = 0; k < total; ++k) {
        g_allocsSeen = 0;
        g_failAt = k;
        Assembled a;
        Assemble(a, text.c_str());
        EXPECT_EQ(a.result, 1u) << k;
        EXPECT_STREQ(LastDriverMessage(), "Memory Allocation failure") << k;
        EXPECT_EQ(a.image, nullptr) << k;
    }
    SetAssemblyAllocatorForTests(nullptr);
}

TEST(ListAsmDispatchTest, TargetsKindsAndLanguages) {
    struct Case {
        uint32_t target;
        uint32_t kind;
        uint32_t machine;
        uint32_t type;
    };
    const std::string text = "ShaderType = 1\nTargetChip = p\n00 NOP END_OF_PROGRAM\n";
    const std::string cs = "ShaderType = 3\nTargetChip = w\n00 NOP END_OF_PROGRAM\n";
    // Targets are not machine numbers: 4 and 5 share machine 4, 6 and 7 become 11 and 12, and 9
    // ends up on 0. Kind 1 yields program type 4 and therefore needs the listing with ShaderType =
    // 3.
    const Case cases[] = {{0, 0, 0, 0},  {3, 0, 3, 0},  {4, 0, 4, 0}, {5, 0, 4, 0},
                          {6, 0, 11, 0}, {7, 1, 12, 4}, {9, 0, 0, 0}};
    for (const Case& c : cases) {
        void* image = nullptr;
        uint32_t size = 0;
        const std::string& t = c.kind == 1 ? cs : text;
        ASSERT_EQ(AssembleByLanguage(c.target, nullptr, &image, &size, t.c_str(), 2, c.kind), 0u) << c.target;
        EncodingList list;
        ASSERT_TRUE(UnpackBinary(list, image));
        EXPECT_EQ(list[0].machine, c.machine) << c.target;
        EXPECT_EQ(list[0].programType, c.type) << c.target;
        FreeEncodingList(list);
        std::free(image);
    }
    void* image = nullptr;
    uint32_t size = 0;
    // Failure is 2 here, where AssembleTAM0Asm returns 1. Languages 4 and 3 are refused even
    // though the text is valid, and a parse error under language 2 gives the same code.
    EXPECT_EQ(AssembleByLanguage(0, nullptr, &image, &size, text.c_str(), 4, 0), 2u);
    EXPECT_EQ(AssembleByLanguage(0, nullptr, &image, &size, text.c_str(), 3, 0), 2u); // not sp2
    EXPECT_EQ(AssembleByLanguage(0, nullptr, &image, &size, "00 NOP (", 2, 0), 2u);
    EXPECT_EQ(image, nullptr);
}

} // namespace
