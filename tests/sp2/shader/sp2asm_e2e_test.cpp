// sp2 source to image and back: the assembler driver, its diagnostics, and round trips
// sp2 -> image -> sp2 -> image that must give identical words.
#include <cstdio>
#include <cstdlib>

#include "shader_test_util.h"
#include "sp2/Sp2Asm.h"
#include "sp2/Sp2Disasm.h"
#include "src/cl/lib/Image.h"

namespace sp2shadertest {
namespace {

// Runs whole programs through the assembler driver and back through the disassembler, checking
// result codes, log text and code words. A test hands source text to assemble(), which fills an
// Assembled object; codeOf() then unpacks the image and copies out its words, and disassemble()
// turns the image into source again. The object owns its image and frees it on destruction, so it
// is passed by reference and must outlive each use of the image. Log text goes through one shared
// list, which has to be cleared before a run and read before the next.
struct Assembled {
    int result = 1;
    void* image = nullptr;
    uint32_t size = 0;
    std::string log;
    ~Assembled() { std::free(image); }
};

// The log is copied into the object at once, because a later assemble() or disassemble() clears
// the shared list. Nothing is asserted here, so that tests of failing sources can use it too.
void assemble(const std::string& text, Assembled& out) {
    logged().clear();
    out.result = sp2asm_assemble(text.c_str(), &out.image, &out.size, captureLog);
    out.log = joined();
}

// Gives an empty vector if the image does not unpack or does not hold exactly one encoding. The
// two output parameters are then left as they were.
std::vector<uint32_t> codeOf(const void* image, uint32_t* machine = nullptr, uint32_t* type = nullptr) {
    tevcl::EncodingList list;
    if (!tevcl::UnpackBinary(list, image) || list.size() != 1) return {};
    // The code size is in bytes.
    std::vector<uint32_t> words(list[0].codeSize / 4);
    // The words are copied before the list is freed, so the result stands on its own.
    if (!words.empty()) std::memcpy(words.data(), list[0].code, words.size() * 4);
    if (machine) *machine = list[0].machine;
    if (type) *type = list[0].programType;
    tevcl::FreeEncodingList(list);
    return words;
}

// Gives an empty text both when the tool reports failure and when it logs nothing, so callers need
// only one check.
std::string disassemble(const void* image) {
    logged().clear();
    if (sp2disasm_disassemble(image, captureLog) != 0 || logged().empty()) return "";
    // The listing is the last text; the comment lines before it are meta data.
    return logged().back();
}

// The _l suffix on the second operation closes the ALU bundle. Without it the clause is refused,
// as the "ALU bundle not closed" case below shows.
const char* kPixelShader =
    "alu colour\n"
    "  add r0.x, r1.x, 0.5\n"
    "  mul_l r0.y, r1.y, 2.0\n"
    "end\n"
    "\n"
    "cf main\n"
    "  asic(TAM1)\n"
    "  exec_alu colour\n"
    "  export_done_e pixel0, r0\n"
    "end\n";

TEST(Sp2AsmDriver, SmallPixelShaderBecomesAnImage) {
    Assembled a;
    assemble(kPixelShader, a);
    ASSERT_EQ(a.result, 0) << a.log;
    // Both start at a value the test does not expect, so an output that is never filled in cannot
    // pass.
    uint32_t machine = 99, type = 99;
    const std::vector<uint32_t> code = codeOf(a.image, &machine, &type);
    EXPECT_EQ(machine, 1u);
    EXPECT_EQ(type, 0u);
    // Clause addresses count pairs of words: the 8 in the first word points at word 16, where the
    // ALU clause starts. The constant 2.0 takes a literal word, 0x40000000, while 0.5 has none and
    // is encoded within its instruction. The high bit in 0x801FA401 marks the last operation of
    // the bundle.
    const std::vector<uint32_t> expect = {8,          0xA0080000, 0,          0x94200688, 0,          0, 0, 0,
                                          0,          0,          0,          0,          0,          0, 0, 0,
                                          0x001F8001, 0x00000010, 0x801FA401, 0x20000110, 0x40000000, 0, 0, 0};
    EXPECT_EQ(code, expect);
    EXPECT_NE(a.log.find("register A214:00000002\nused registers: 2\n"), std::string::npos) << a.log;
}

// Each texture fetch pairs its resource with its sampler in the image's sampler map,
// resources in order and samplers in order within one, each pair once.
TEST(Sp2AsmDriver, TextureFetchesFillTheSamplerMap) {
    const std::string text =
        "fetch tex\n"
        "  sample r1, r0 sampler:2 resource:5\n"
        "  sample_l r2.xy__, r0 sampler:1 resource:0\n"
        "  sample r3, r0 sampler:2 resource:5\n"
        "end\n"
        "cf main\n"
        "  asic(SOL3)\n"
        "  exec_tex tex\n"
        "  export_done_e pixel0, r1\n"
        "end\n";
    Assembled a;
    assemble(text, a);
    ASSERT_EQ(a.result, 0) << a.log;
    tevcl::EncodingList list;
    ASSERT_TRUE(tevcl::UnpackBinary(list, a.image));
    ASSERT_EQ(list.size(), 1u);
    const auto& maps = list[0].inputSamplerMaps;
    // Three fetches leave two pairs, since the third repeats resource 5 with sampler 2. Resource 0
    // comes first although it was fetched second.
    ASSERT_EQ(maps.count, 2u);
    EXPECT_EQ(maps.data[0].first, 0u);
    EXPECT_EQ(maps.data[0].second, 1u);
    EXPECT_EQ(maps.data[1].first, 5u);
    EXPECT_EQ(maps.data[1].second, 2u);
    tevcl::FreeEncodingList(list);
    // The reverse tool shows them.
    logged().clear();
    ASSERT_EQ(sp2disasm_disassemble(a.image, captureLog), 0);
    EXPECT_NE(joined().find("// input 0 uses sampler 1\n// input 5 uses sampler 2\n"), std::string::npos) << joined();
}

TEST(Sp2AsmDriver, FailuresAreReportedNotFatal) {
    // The log column is a fragment to search for, so a case can pin a full diagnostic with its
    // source position or just the telling part of it. The first case has no export from which a
    // type could be inferred.
    const struct {
        const char* source;
        const char* log;
    } cases[] = {
        {"cf main\n  nop\nend\n", "*E,SPCOMP: shader type (PS/VS/ES/GS/FS) not selected, generation failed\n"},
        {"cf other\n  nop\nend\n", "*E,UNDEFF: undefined function reference 'main'\n"},
        {"cf main\n  asic(PIK1)\n  export_done_e pixel0, r0\nend\n", "sp2asm: Unknown ASIC 'PIK1'.\n"},
        {"alu a\n  add r0.x, r1.x, r2.x\nend\ncf main\n  exec_alu a\n  export_done_e pixel0, r0\nend\n",
         "ALU bundle not closed"},
        {"cf main\n  label l\n  jump l\n  export_done_e pixel0, r0\nend\n",
         "*E,NLABEL (<string>:3): label referenced but not defined\n"},
        {"cf main\n  asic(TAM1)\n  export_done_e pixel9, r0\nend\n",
         "*E,EXPDST (<string>:3): pixel export targets have to be in the 0..7 range\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Assembled a;
        assemble(c.source, a);
        EXPECT_EQ(a.result, 1);
        // A failed run must hand back no image, leaving the pointer null as it was initialised.
        EXPECT_EQ(a.image, nullptr);
        EXPECT_NE(a.log.find(c.log), std::string::npos) << a.log;
    }
}

TEST(Sp2AsmDriver, ClauseInstancesWithEqualArgumentsShareOneClause) {
    const char* source =
        "alu put(r)\n"
        "  mov_l r.x, 1.0\n"
        "end\n"
        "cf main\n"
        "  asic(TAM1)\n"
        "  exec_alu put(r0)\n"
        "  exec_alu put(r0)\n"
        "  exec_alu put(r1)\n"
        "  export_done_e pixel0, r0\n"
        "end\n";
    Assembled a;
    assemble(source, a);
    ASSERT_EQ(a.result, 0) << a.log;
    const std::vector<uint32_t> code = codeOf(a.image);
    ASSERT_GE(code.size(), 6u);
    // A CF instruction is two words with the clause address in the first, so words 0, 2 and 4
    // belong to the three exec_alu statements. Both calls with r0 point at one clause, and the
    // call with r1 gets another.
    EXPECT_EQ(code[0], code[2]);
    EXPECT_NE(code[0], code[4]);
}

// Programs that avoid the forms the printers cannot give back (stream-export words,
// RAT ids above 7, negative texture offsets), one per fixture file.
const char* kCorpus[] = {"fetch_alu_sol3.sp2",    "loop_labels_sol3.sp2", "vertex_tam2.sp2", "compute_pik2.sp2",
                         "vertex_fetch_tam2.sp2", "datashare_sol2.sp2",   "gds_pik2.sp2"};

// An unreadable file gives an empty text, which the caller's check turns into a test failure
// naming the fixture. Binary mode keeps the bytes as stored.
std::string readFixture(const char* name) {
    const std::string path = std::string(TEVCL_FIXTURES) + "/sp2shader/" + name;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

// The listing is not compared with the source, since names and layout may differ; it only has to
// assemble again to the same code words.
TEST(Sp2AsmDriver, RoundTripGivesIdenticalWords) {
    std::vector<std::string> sources = {kPixelShader};
    for (const char* name : kCorpus) {
        sources.push_back(readFixture(name));
        ASSERT_FALSE(sources.back().empty()) << name;
    }
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        Assembled first;
        assemble(source, first);
        ASSERT_EQ(first.result, 0) << first.log;
        const std::string listing = disassemble(first.image);
        ASSERT_FALSE(listing.empty());
        Assembled second;
        assemble(listing, second);
        ASSERT_EQ(second.result, 0) << second.log << "\n" << listing;
        const std::vector<uint32_t> words = codeOf(first.image);
        // codeOf() gives an empty vector on failure, and two empty vectors would compare equal, so
        // this check has to come before the comparison.
        ASSERT_FALSE(words.empty());
        EXPECT_EQ(words, codeOf(second.image)) << listing;
    }
}

} // namespace
} // namespace sp2shadertest

namespace sp2shadertest {
namespace {

// Each source is a complete run in which the expected result code matters as much as the log
// fragment. The first case generates a shader that exports a colour, which fixes it as a pixel
// shader, and then asks for it as a vertex shader. The second succeeds, and its register value C
// contains the DX9 constant bit on top of 8. Where the fragment is only "*E,", the test asks for
// some diagnostic and leaves its wording open.
TEST(Sp2AsmDriver, ShaderBuiltinsMapTypesAndRefuseRemapping) {
    const struct {
        const char* source;
        int result;
        const char* log;
    } cases[] = {
        {"cf pix\n  export_done_e pixel0, r0\nend\n"
         "var s = shader(pix)\n"
         "cf main\n  asic(TAM1)\n  set_vs(s)\n  export_done_e pixel0, r0\nend\n",
         1, "*E,SHTYPE"},
        {"cf main\n  asic(TAM1)\n  const(c1, [1.0, 2.0, 3.0, 4.0])\n  export_done_e pixel0, r0\nend\n", 0,
         "register 2300:0000000C\n"},
        {"cf inner\n  nop\nend\ncf main\n  asic(TAM1)\n  shader(inner)\n  export_done_e pixel0, r0\nend\n", 1,
         "shaders cannot be generated while another shader is being generated"},
        {"cf main\n  asic(TAM1)\n  exec_alu 1, 2\n  export_done_e pixel0, r0\nend\n", 1,
         "*E,OPPARM (<string>:3): too many parameters for 'exec_alu'\n"},
        {"cf main\n  asic(TAM1)\n  export_done_e pixel0, r0\n", 1, "*E,"},
        {"\x01\x02 garbage (((\n", 1, "*E,"},
        {"cf main\n  asic(PIK2)\n  prefer_scalar()\n  export_done_e pixel0, r0\nend\n", 1,
         "*E,PREFVC: prefer_scalar mode not supported on current ASIC (PIK2)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        Assembled a;
        assemble(c.source, a);
        EXPECT_EQ(a.result, c.result) << a.log;
        EXPECT_NE(a.log.find(c.log), std::string::npos) << a.log;
    }
}

} // namespace
} // namespace sp2shadertest
