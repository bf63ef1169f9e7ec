// sp2disasm: VM data, the CF walk with labels and clause de-duplication, the listing of
// a packed image, and refused images.
#include "sp2/Sp2Disasm.h"

#include <cstdlib>

#include "shader_test_util.h"
#include "src/cl/lib/Image.h"

namespace sp2shadertest {
namespace {

// Addresses count 32-bit words, and memory is mapped in blocks of 64: 130 words need three blocks,
// so the chunk is 192 long, with 191 mapped and 192 not. Blocks that touch merge into one chunk.
// The values start at 1 so that a zero stands for a word that was not written.
TEST(Sp2VmData, ChunksCoverWholeSixtyFourWordBlocksAndMerge) {
    std::vector<uint32_t> words(130);
    for (uint32_t i = 0; i < 130; ++i) words[i] = i + 1;
    std::unique_ptr<Sp2VmData> vm = sp2_vm_data_create(0, words.size(), words.data());
    ASSERT_EQ(vm->chunks.size(), 1u);
    EXPECT_EQ(vm->chunks.begin()->second.length, 192u);
    EXPECT_EQ(sp2_vm_is_mapped(vm.get(), 191), 1);
    EXPECT_EQ(sp2_vm_is_mapped(vm.get(), 192), 0);
    EXPECT_EQ(sp2_vm_read(vm.get(), 129), 130u);
    // Word 130 is mapped padding and 5000 is unmapped. Both read as zero, so sp2_vm_is_mapped is
    // what tells them apart.
    EXPECT_EQ(sp2_vm_read(vm.get(), 130), 0u);
    EXPECT_EQ(sp2_vm_read(vm.get(), 5000), 0u);
    // Addresses that differ only above bit 31 are different words.
    sp2_vm_write(vm.get(), (uint64_t{1} << 32) + 5, 77);
    EXPECT_EQ(sp2_vm_read(vm.get(), 5), 6u);
    EXPECT_EQ(sp2_vm_read(vm.get(), (uint64_t{1} << 32) + 5), 77u);
    EXPECT_EQ(vm->chunks.size(), 2u);
    // A chunk between two others joins both.
    std::unique_ptr<Sp2VmData> gaps = std::make_unique<Sp2VmData>();
    // Writes at 0 and 128 map blocks 0..63 and 128..191. The write at 64 then maps 64..127, which
    // touches both neighbours.
    sp2_vm_write(gaps.get(), 0, 1);
    sp2_vm_write(gaps.get(), 128, 2);
    EXPECT_EQ(gaps->chunks.size(), 2u);
    sp2_vm_write(gaps.get(), 64, 3);
    ASSERT_EQ(gaps->chunks.size(), 1u);
    EXPECT_EQ(sp2_vm_read(gaps.get(), 128), 2u);
}

// Feeds images made by sp2asm_pack_binary to sp2disasm_disassemble and checks the captured log, in
// which the metadata comments come first and the whole listing is the last entry. The image
// belongs to the fixture, so a test that packs twice has to free the first image itself.
class DisasmTest : public PixelShaderTest {
protected:
    void SetUp() override {
        PixelShaderTest::SetUp();
        logged().clear();
    }
    void TearDown() override {
        std::free(image);
        PixelShaderTest::TearDown();
    }
    // Packs raw program words as a TAM1 vertex encoding starting at word 0.
    void packWords(const std::vector<uint32_t>& words, const char* chip = "TAM1", int type = 1) {
        Sp2ShaderRecord r;
        r.type = type;
        r.asic_name = chip;
        r.asic_index = sp2_find_asic(chip);
        r.program_words = words;
        r.program_length = static_cast<uint32_t>(words.size());
        ASSERT_EQ(sp2asm_pack_binary(r, ctx, &image, &size, nullptr), 0);
    }
    std::string disassemble() {
        // Clearing first leaves just this run in the log, so callers can also search joined() for
        // the metadata lines afterwards.
        logged().clear();
        EXPECT_EQ(sp2disasm_disassemble(image, captureLog), 0);
        return logged().empty() ? std::string() : logged().back();
    }
    void* image = nullptr;
    uint32_t size = 0;
};

TEST_F(DisasmTest, PackedPixelShaderListsLineForLine) {
    std::unique_ptr<Sp2ShaderRecord> rec = buildPixelShader("TAM1");
    ASSERT_EQ(sp2asm_pack_binary(*rec, ctx, &image, &size, nullptr), 0);
    logged().clear();
    ASSERT_EQ(sp2disasm_disassemble(image, captureLog), 0);
    // The register pairs are the ones the packer stored. An empty string is a log entry of its
    // own, and the size check below counts it.
    const std::vector<std::string> expectComments = {
        "// ELF meta data\n",
        "// reg 2300 = 00000008 SQ_CONFIG\n",
        "// reg 2301 = 00000000 SQ_GPR_RESOURCE_MGMT_1\n",
        "// reg A210 = 00000000 SQ_PGM_START\n",
        "// reg A233 = 00000000 SQ_PGM_CF_OFFSET\n",
        "// reg A211 = 00000002 SQ_PGM_END_CF\n",
        "// reg A212 = 0000000B SQ_PGM_END_ALU\n",
        "// reg A213 = 0000000C SQ_PGM_END_FETCH\n",
        "// reg A214 = 00000002 SQ_PGM_RESOURCES\n",
        "// reg A215 = 00000002\n",
        "// reg A203 = 00000000\n",
        "// reg A08F = 0000000F\n",
        "// reg A1E8 = 00000001\n",
        "// PS_INPUT_COUNT = 00000001\n",
        "// PS_INPUT_SPARSE = 00000000\n",
        "// reg A1B3 = 00000101\n",
        "",
        "// outputs: 0\n",
        "",
        "",
        "",
        "// symbol o0 value 0 section 3:OUTPUTS\n",
    };
    ASSERT_EQ(logged().size(), expectComments.size() + 1);
    for (size_t i = 0; i < expectComments.size(); ++i) EXPECT_EQ(logged()[i], expectComments[i]) << i;
    // Clause names use the slot number and the trailing addresses use bytes: slot 8 is alu_0008 at
    // 8 * 8 = 0x40. The constant 2.00 comes from the literal slot, 0x40000000 read as a float,
    // while 0.50 needs no literal.
    const std::string expectListing =
        "cf main\n"
        "  asic(TAM1)\n"
        "  type(PS)\n"
        "  prefer_vector()\n"
        "  gpr_count(2)\n"
        "\n" +
        commented("  exec_alu alu_0008", "// 00000000: 00000008 A0080000") +
        commented("  export_done_e pixel0.xyzw, r0", "// 00000008: 00000000 94200688") +
        "end\n"
        "\n"
        "alu alu_0008\n" +
        commented("   add      r0.x, r1.x, 0.50", "// 00000040: 001F8001 00000010") +
        commented("  mul_l     r0.y, r1.y, 2.00", "// 00000048: 801FA401 20000110") +
        commented("  // literal slot", "// 00000050: 40000000 00000000 L") +
        "end\n"
        "\n";
    EXPECT_EQ(logged().back(), expectListing);
}

TEST_F(DisasmTest, JumpTargetsGetOneLabelAndUnreachedWordsAreSkipped) {
    // 0: jump 2 (slot 2)   1: jump 2   2: nop   3: ret (unconditional)   4: nop (unreached)
    packWords({2, 0x85000000, 2, 0x85000000, 0, 0x80000000, 0, 0x8A000000, 0, 0x80000000});
    const std::string text = disassemble();
    EXPECT_NE(text.find("label_0002:\n  nop"), std::string::npos) << text;
    // The first and last match are the same, so two jumps to slot 2 share one label.
    EXPECT_EQ(text.find("label_0002:"), text.rfind("label_0002:"));
    // Byte address 0x20 is slot 4, the nop behind the unconditional ret, which no path reaches.
    EXPECT_EQ(text.find("// 00000020:"), std::string::npos) << text;
    EXPECT_NE(text.find("  ret"), std::string::npos);
}

TEST_F(DisasmTest, SameClauseTwiceIsListedOnceAnotherCountSeparately) {
    // Two exec_alu of the clause at slot 8 with COUNT 0, one with COUNT 1, then end.
    std::vector<uint32_t> w(20, 0);
    // COUNT starts at bit 18 and holds the number of slots minus one: 0xA0000000 covers slot 8,
    // and 0xA0040000 covers slots 8 and 9. A clause is told apart by address and count together,
    // so two blocks with the same name are listed.
    const uint32_t words[] = {8, 0xA0000000, 8, 0xA0000000, 8, 0xA0040000, 0, 0x8CA00000};
    std::copy(std::begin(words), std::end(words), w.begin());
    // Word 16 is slot 8. Bit 31 ends the instruction group, and both instructions set it, so the
    // clause of one slot is complete as well.
    w[16] = 0x80004001;
    w[17] = 0x10;
    w[18] = 0x80004001;
    w[19] = 0x10;
    packWords(w);
    const std::string text = disassemble();
    size_t count = 0;
    // The leading newline keeps the exec_alu lines, which also contain the clause name, out of the
    // count.
    for (size_t at = text.find("\nalu alu_0008\n"); at != std::string::npos; at = text.find("\nalu alu_0008\n", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << text;
}

TEST_F(DisasmTest, DX9FlagTurnsFloatConstantsIntoConstStatements) {
    Sp2ShaderRecord r;
    r.type = 0;
    r.asic_name = "TAM1";
    r.asic_index = 1;
    // The 4 in SQ_CONFIG is the DX9 flag. For a pixel shader 0xC004 is c1.x, and 0x3F800000 is
    // 1.0; the components that were not written come out as zero.
    r.register_writes = {0x2300, 4, 0xC004, 0x3F800000};
    r.register_write_count = 2;
    r.program_words = {0, 0x8CA00000};
    r.program_length = 2;
    ASSERT_EQ(sp2asm_pack_binary(r, ctx, &image, &size, nullptr), 0);
    const std::string text = disassemble();
    EXPECT_NE(text.find("  const(c1, [0x3F800000, 0x00000000, 0x00000000, 0x00000000])\n"), std::string::npos) << text;
    EXPECT_NE(joined().find("// float const 1 = 1.000000 0.000000 0.000000 0.000000\n"), std::string::npos);
}

TEST_F(DisasmTest, StartRegisterMovesTheProgram) {
    Sp2ShaderRecord r;
    r.type = 1;
    r.asic_name = "TAM1";
    r.asic_index = 1;
    // The start register counts units of 256 bytes, so 2 puts the program at byte 0x200.
    r.register_writes = {0xA216, 2};
    r.register_write_count = 1;
    r.program_words = {0, 0x8CA00000};
    r.program_length = 2;
    ASSERT_EQ(sp2asm_pack_binary(r, ctx, &image, &size, nullptr), 0);
    const std::string text = disassemble();
    EXPECT_NE(text.find(commented("  end_program_e", "// 00000200: 00000000 8CA00000")), std::string::npos) << text;
}

TEST_F(DisasmTest, RefusedImages) {
    logged().clear();
    const uint8_t junk[64] = {1, 2, 3};
    EXPECT_EQ(sp2disasm_disassemble(junk, captureLog), 1);
    EXPECT_EQ(joined(), "sp2disasm: multi binary unpack failed\n");
    // A valid image serves as the template for the cases below, which alter the machine or the
    // program type of a copied encoding.
    packWords({0, 0x8CA00000}, "TAM1", 1);
    // Machine 7 is no chip of the tool.
    tevcl::EncodingList list;
    ASSERT_TRUE(tevcl::UnpackBinary(list, image));
    tevcl::EncodingList bad;
    tevcl::AppendEncodingCopy(bad, list[0]);
    bad[0].machine = 7;
    void* badImage = nullptr;
    uint32_t badSize = 0;
    ASSERT_TRUE(tevcl::PackBinary(&badSize, &badImage, bad));
    logged().clear();
    EXPECT_EQ(sp2disasm_disassemble(badImage, captureLog), 1);
    EXPECT_EQ(joined(), "sp2disasm: unknown machine type 7\n");
    std::free(badImage);
    // Only an IL encoding: nothing to disassemble.
    bad[0].machine = 5;
    badImage = nullptr;
    ASSERT_TRUE(tevcl::PackBinary(&badSize, &badImage, bad));
    logged().clear();
    EXPECT_EQ(sp2disasm_disassemble(badImage, captureLog), 1);
    EXPECT_EQ(joined(), "sp2disasm: image holds no machine code encoding\n");
    std::free(badImage);
    // A program type above 4.
    bad[0].machine = 1;
    bad[0].programType = 9;
    badImage = nullptr;
    ASSERT_TRUE(tevcl::PackBinary(&badSize, &badImage, bad));
    logged().clear();
    EXPECT_EQ(sp2disasm_disassemble(badImage, captureLog), 1);
    EXPECT_EQ(joined(), "sp2disasm: unknown program type 9\n");
    std::free(badImage);
    tevcl::FreeEncodingList(bad);
    tevcl::FreeEncodingList(list);
}

TEST_F(DisasmTest, IlEncodingBeforeMachineCodeIsSkipped) {
    packWords({0, 0x8CA00000}, "TAM1", 1);
    tevcl::EncodingList list;
    ASSERT_TRUE(tevcl::UnpackBinary(list, image));
    tevcl::EncodingList two;
    tevcl::AppendEncodingCopy(two, list[0]);
    tevcl::AppendEncodingCopy(two, list[0]);
    two[0].machine = 5;
    void* img = nullptr;
    uint32_t sz = 0;
    ASSERT_TRUE(tevcl::PackBinary(&sz, &img, two));
    logged().clear();
    EXPECT_EQ(sp2disasm_disassemble(img, captureLog), 0);
    EXPECT_NE(logged().back().find("  asic(TAM1)\n"), std::string::npos);
    std::free(img);
    tevcl::FreeEncodingList(two);
    tevcl::FreeEncodingList(list);
}

TEST_F(DisasmTest, JumpTableAndHugeTargetsStayBounded) {
    // A jump to a far address and a jump table whose bound lies far past the program.
    packWords({0x7FFFFFFF, 0x85000000, 0, 0x8CA00000}, "TAM1", 1);
    const std::string text = disassemble();
    EXPECT_NE(text.find("end_program_e"), std::string::npos);
    // packWords stores a new image over this pointer, so the old one has to go first.
    free(image);
    image = nullptr;
    // On PIK2 0x86600000 ends the program, where TAM1 uses 0x8CA00000. The label keeps the low 24
    // bits of 0x7FFFFFFF, hence label_FFFFFF, and the bits above select a jump source that has no
    // name.
    packWords({0x7FFFFFFF, 0x87400000, 0, 0x86600000}, "PIK2", 1);
    const std::string text2 = disassemble();
    EXPECT_NE(text2.find("  jumptable label_FFFFFF invalid_jumpsel"), std::string::npos) << text2;
    EXPECT_NE(text2.find("  end_program_e"), std::string::npos) << text2;
}

} // namespace
} // namespace sp2shadertest

namespace sp2shadertest {
namespace {

// Arbitrary words through the walk and every printer, for each chip: the output is not
// checked, only that nothing reads or writes out of bounds.
TEST_F(DisasmTest, ArbitraryWordsNeverBreakThePrinters) {
    // The fixed seed makes a failure repeat with the same words. It must not be zero, because
    // xorshift would then return zero forever.
    uint64_t state = 0x2545F4914F6CDD1DULL;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state);
    };
    const char* chips[] = {"TAM0", "SOL3", "PIK2"};
    for (const char* chipName : chips) {
        for (int round = 0; round < 20; ++round) {
            std::vector<uint32_t> w(64);
            for (uint32_t& x : w) x = next();
            // Keep the program short: the first pair executes a clause in the same block.
            std::free(image);
            image = nullptr;
            packWords(w, chipName, round % 3);
            logged().clear();
            EXPECT_EQ(sp2disasm_disassemble(image, captureLog), 0);
            chip(chipName);
            for (size_t i = 0; i + 4 <= w.size(); i += 4) {
                sp2_print_fetch_clause(ctx, w.data() + i, 0, 0);
                sp2_print_cf_instruction(ctx, w.data() + i, 0, 0);
            }
            // The ALU printer gets the number of words left and returns how many it consumed, so
            // groups of different length can be walked in turn. The loop relies on each call
            // consuming at least one word.
            size_t pos = 0;
            while (pos < w.size()) pos += sp2_print_alu_clause(ctx, w.data() + pos, w.size() - pos, 0, 0);
            listing();
        }
    }
}

} // namespace
} // namespace sp2shadertest
