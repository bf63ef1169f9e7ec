// Packing a shader record into an image: machine, program type, code, register list,
// constants, symbols and the packer's log lines.
#include "sp2/Sp2Asm.h"

#include <cstdlib>

#include "shader_test_util.h"
#include "src/cl/lib/Image.h"

namespace sp2shadertest {
namespace {

// Packs shader records into an image and reads it back through tevcl::UnpackBinary, so the checks
// see what a consumer of the image sees. The fixture owns the packed image: a successful
// sp2asm_pack_binary call stores it in image, and the refusal tests check that the pointer is
// still null.
class PackTest : public PixelShaderTest {
protected:
    void SetUp() override {
        PixelShaderTest::SetUp();
        logged().clear();
    }
    void TearDown() override {
        // Runs after a failed ASSERT too, and freeing a null image is harmless, so refusal tests
        // need no case of their own.
        std::free(image);
        PixelShaderTest::TearDown();
    }
    void* image = nullptr;
    uint32_t size = 0;
};

TEST_F(PackTest, PixelShaderImageHoldsOneEncoding) {
    std::unique_ptr<Sp2ShaderRecord> rec = buildPixelShader("TAM1");
    ASSERT_EQ(rec->type, 0);
    ASSERT_EQ(sp2asm_pack_binary(*rec, ctx, &image, &size, captureLog), 0);
    // The end registers count 64-bit slots: two control flow slots give A211 = 2, a clause in
    // slots 8 to 10 gives A212 = 0xB, and 24 words give A213 = 0xC.
    EXPECT_EQ(joined(),
              "register 2300:00000008\nSQ_CONFIG: 00000008\n"
              "register 2301:00000000\nSQ_GPR_RESOURCE_MGMT_1: 00000000 Clause Temps: 0\n"
              "register A210:00000000\n"
              "register A233:00000000\n"
              "register A211:00000002\n"
              "register A212:0000000B\n"
              "register A213:0000000C\n"
              "register A214:00000002\nused registers: 2\n"
              "register A215:00000002\n"
              "register A203:00000000\n"
              "register A08F:0000000F\nmmCB_SHADER_MASK: 0000000F\n");
    tevcl::EncodingList list;
    ASSERT_TRUE(tevcl::UnpackBinary(list, image));
    ASSERT_EQ(list.size(), 1u);
    const tevcl::ImageEncoding& e = list[0];
    EXPECT_EQ(e.machine, 1u);
    EXPECT_EQ(e.programType, 0u);
    ASSERT_EQ(e.codeSize, 24u * 4);
    std::vector<uint32_t> code(24);
    std::memcpy(code.data(), e.code, 96);
    // Word 0 holds the clause address in 64-bit slots: 8 means word 16, where 0x001F8001 starts.
    // The gap before it is zero padding.
    const std::vector<uint32_t> expectCode = {8,          0xA0080000, 0,          0x94200688, 0,          0, 0, 0,
                                              0,          0,          0,          0,          0,          0, 0, 0,
                                              0x001F8001, 0x00000010, 0x801FA401, 0x20000110, 0x40000000, 0, 0, 0};
    EXPECT_EQ(code, expectCode);
    std::vector<uint32_t> info;
    for (uint32_t i = 0; i < e.progInfo.count; ++i) {
        info.push_back(e.progInfo.data[i].first);
        info.push_back(e.progInfo.data[i].second);
    }
    // The eleven registers of the log come first, in the same order. The last four pairs have no
    // log line; sp2disasm lists 0x80000000 and 0x80000001 as PS_INPUT_COUNT and PS_INPUT_SPARSE.
    const std::vector<uint32_t> expectInfo = {0x2300, 8,   0x2301, 0,  0xA210,     0, 0xA233,     0, 0xA211, 2,
                                              0xA212, 11,  0xA213, 12, 0xA214,     2, 0xA215,     2, 0xA203, 0,
                                              0xA08F, 0xF, 0xA1E8, 1,  0x80000000, 1, 0x80000001, 0, 0xA1B3, 0x101};
    EXPECT_EQ(info, expectInfo);
    ASSERT_EQ(e.outputs.count, 1u);
    EXPECT_EQ(e.outputs.data[0], 0u);
    ASSERT_EQ(e.symbols.count, 1u);
    EXPECT_STREQ(e.symbols.data[0].name, "o0");
    EXPECT_EQ(e.symbols.data[0].noteType, 3u);
    EXPECT_EQ(e.inputs.count, 0u);
    EXPECT_EQ(e.inputs.data, nullptr);
    tevcl::FreeEncodingList(list);
}

TEST_F(PackTest, UnknownChipAndShaderTypeFail) {
    std::unique_ptr<Sp2ShaderRecord> rec = buildPixelShader("TAM1");
    Sp2ShaderRecord pik1 = *rec;
    // Only the name changes and asic_index stays as built, so the refusal shows that the chip is
    // looked up by name.
    pik1.asic_name = "PIK1";
    EXPECT_EQ(sp2asm_pack_binary(pik1, ctx, &image, &size, captureLog), 1);
    Sp2ShaderRecord hs = *rec;
    hs.type = 4;
    EXPECT_EQ(sp2asm_pack_binary(hs, ctx, &image, &size, captureLog), 1);
    EXPECT_EQ(joined(), "sp2asm: Unknown ASIC 'PIK1'.\nsp2asm: unknown sp2 shader type 4\n");
    EXPECT_EQ(image, nullptr);
}

TEST_F(PackTest, StartRegisterOfAnotherStageFailsSilently) {
    std::unique_ptr<Sp2ShaderRecord> rec = buildPixelShader("TAM1");
    // register_writes is a flat list of address and value pairs, so index 4 is the address of the
    // third pair, after 2300 and 2301. It replaces A210.
    rec->register_writes[4] = 0xA216; // SQ_PGM_START of VS in a pixel shader
    EXPECT_EQ(sp2asm_pack_binary(*rec, ctx, &image, &size, captureLog), 1);
    EXPECT_EQ(image, nullptr);
}

TEST_F(PackTest, ConstantsBecomeRecordsAndConstantBufferZeroOverridesDx9Words) {
    Sp2ShaderRecord r;
    r.type = 1;
    r.asic_name = "SOL3";
    r.asic_index = 4;
    // 0xC405 is c1.y of the vertex constants, and 0x21 in F8E1 sets bits 0 and 5 of the bool
    // constants. The record sets no loop flags, so the write to F883 is enough for loop constant 3
    // to be reported as declared but not used.
    r.register_writes = {0xA216, 0, 0xC405, 0x11, 0xF883, 0x0100000A, 0xF8E1, 0x21, 0xA22A, 7};
    r.register_write_count = 5;
    // Bool 0 is both declared and used and stays quiet; 5 is declared only and 6 used only, which
    // gives one warning each.
    r.bool_constant_declared[0] = 1;
    r.bool_constant_used[0] = 1;
    r.bool_constant_declared[5] = 1;
    r.bool_constant_used[6] = 1;
    r.constant_buffer_used[0] = 1;
    r.kbuf_present[0] = 1;
    r.kbuf_size[0] = 8;
    // Word 5 is element 1, component y (5 = 4 * 1 + 1), the same place that 0xC405 set to 0x11.
    r.kbuf_words[0] = {0, 0, 0, 0, 0, 0x22, 0, 0};
    r.group_size = 100;
    r.limit_threads = 1;
    ASSERT_EQ(sp2asm_pack_binary(r, ctx, &image, &size, captureLog), 0);
    EXPECT_EQ(joined(),
              "register A216:00000000\n"
              "register C405:00000011\n"
              "register F883:0100000A\n"
              "sp2asm warning: loop constant 3 declared in shader but not used\n"
              "register F8E1:00000021\n"
              "sp2asm warning: bool constant 5 declared in shader but not used\n"
              "sp2asm warning: bool constant 6 used but not declared in shader\n"
              "register A22A:00000007\n"
              "sp2asm warning: could not recognize register A22A value 00000007\n");
    tevcl::EncodingList list;
    ASSERT_TRUE(tevcl::UnpackBinary(list, image));
    const tevcl::ImageEncoding& e = list[0];
    EXPECT_EQ(e.machine, 4u);
    EXPECT_EQ(e.programType, 1u);
    std::vector<uint32_t> info;
    for (uint32_t i = 0; i < e.progInfo.count; ++i) {
        info.push_back(e.progInfo.data[i].first);
        info.push_back(e.progInfo.data[i].second);
    }
    // Constant writes leave the register list and become records, so of the five writes A216 and
    // A22A remain. A22A is kept although the packer warns that it does not recognize it.
    const std::vector<uint32_t> expectInfo = {0xA216,     0, 0xA22A,     7, 0x80000006, 100, 0x80000007, 0,
                                              0x8000000A, 2, 0x8000000B, 1, 0x8000000C, 0,   0x8000000D, 0};
    EXPECT_EQ(info, expectInfo);
    bool sawFloat1 = false, sawInt3 = false, sawBool0 = false;
    for (uint32_t i = 0; i < e.constants.count; ++i) {
        const tevcl::ConstRecord& c = e.constants.data[i];
        if (c.kind == 3 && c.index == 1) {
            sawFloat1 = true;
            EXPECT_EQ(c.values[1], 0x22u); // kbuf word 5 replaced the DX9 word of c1.y
        }
        if (c.kind == 2 && c.index == 3) {
            sawInt3 = true;
            // 0x0100000A splits into its low byte, 10, and its top byte, 1.
            EXPECT_EQ(c.values[0], 10u);
            EXPECT_EQ(c.values[2], 1u);
        }
        if (c.kind == 1 && c.index == 0) {
            sawBool0 = true;
            EXPECT_EQ(c.values[0], 1u);
        }
    }
    EXPECT_TRUE(sawFloat1 && sawInt3 && sawBool0);
    ASSERT_EQ(e.symbols.count, 1u);
    EXPECT_STREQ(e.symbols.data[0].name, "cb0");
    tevcl::FreeEncodingList(list);
}

TEST_F(PackTest, ComputeShaderPseudoRegisters) {
    Sp2ShaderRecord r;
    // Record type 3 is stored as program type 4, while types 0 and 1 keep their number in the
    // image.
    r.type = 3;
    r.asic_name = "SOL3";
    r.asic_index = 4;
    r.temp_count = 2;
    r.global_count = 5;
    r.compute_mode = 2;
    ASSERT_EQ(sp2asm_pack_binary(r, ctx, &image, &size, captureLog), 0);
    tevcl::EncodingList list;
    ASSERT_TRUE(tevcl::UnpackBinary(list, image));
    const tevcl::ImageEncoding& e = list[0];
    EXPECT_EQ(e.programType, 4u);
    ASSERT_EQ(e.progInfo.count, 4u);
    EXPECT_EQ(e.progInfo.data[0].second, 2u);
    EXPECT_EQ(e.progInfo.data[1].second, 5u);
    EXPECT_EQ(e.progInfo.data[3].first, 0x80000005u);
    EXPECT_EQ(e.progInfo.data[3].second, 1u);
    tevcl::FreeEncodingList(list);
}

} // namespace
} // namespace sp2shadertest
