/*
 * Checks the text that the vertex, pixel, geometry and compute info dumpers print for a shader
 * info block. Each test builds a sc::ShaderInfo by writing words and bytes at fixed offsets, runs
 * a dumper through DumpText, and looks for exact fragments of the captured text. Many fragments
 * span several lines, so they pin the order of the lines and the absence of anything between them
 * as well as the values. Words a test leaves unset are expected to read as zero.
 */
#include <gtest/gtest.h>

#include "tools/disasm/DisasmTestUtil.h"

namespace tevcl::test {
namespace {

// The dumper comes in as a function pointer so that one helper serves every shader kind. The
// capture's address is the void* context and Capture::Line collects the output. A nonzero return
// is only an EXPECT failure, so the text still comes back and the caller's own checks still run.
std::string DumpText(uint32_t (*dump)(void*, const sc::ShaderInfo*, const DisasmCallbacks*),
                     const sc::ShaderInfo& info) {
    Capture capture;
    DisasmCallbacks cb;
    cb.line = &Capture::Line;
    EXPECT_EQ(dump(&capture, &info, &cb), 0u);
    return capture.Text();
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DisasmDump, VertexWithoutMappings) {
    sc::ShaderInfo info(sc::ShaderInfoKind::Vertex);
    // This word holds the count plus one, so 3 is listed as VS_EXPORT_COUNT = 2.
    info.SetWord(sc::vertex_siw::ExportCountPlusOne, 3);
    info.SetWord(sc::vertex_siw::OutSemanticMode, 2);
    // 0x10005 has bits 0, 2 and 16 set, which print as CLIP_DIST_ENA0, CLIP_DIST_ENA2 and
    // USE_VTX_POINT_SIZE. The clear bits between them print nothing, because the expected fragment
    // has the three names back to back.
    info.SetWord(sc::vertex_siw::PaClVsOutCntl, 0x10005);
    // Bits 2, 16 and 17 add up to 0x00030004, and the listing gives one explanatory line for each
    // of the three.
    info.SetWord(sc::vertex_siw::MergeFlags, (1u << 2) | (1u << 16) | (1u << 17));
    // A mode without a name prints a placeholder, and the dump still returns 0.
    info.SetWord(sc::vertex_siw::GsMode, 7);
    const std::string text = DumpText(&DisasmDumpVsInfo, info);
    // With both counts at zero, each section keeps its heading and says that it has no mappings.
    // Running the fragment on to CodeLen shows that nothing else follows.
    EXPECT_TRUE(Contains(text,
                         "; Input Semantic Mappings\r\n;    No input mappings\r\n; \r\n"
                         "; Output Semantic Mappings\r\n;    No output mappings\r\n; \r\nCodeLen"));
    EXPECT_TRUE(
        Contains(text, "VS_EXPORT_COUNT         = 2\r\nVsOutSemanticMode       = TAM0VSOUTPUT_VECTOR_SEMANTICS\r\n"));
    EXPECT_TRUE(Contains(text,
                         "PA_CL_VS_OUT_CNTL       = 0x00010005\r\nCLIP_DIST_ENA0  = 1\r\nCLIP_DIST_ENA2  = 1\r\n"
                         "USE_VTX_POINT_SIZE         = 1\r\nMemExportSize"));
    EXPECT_TRUE(Contains(text,
                         "MergeFlags              = 0x00030004 \r\n;    Mergable: GS-B\r\n"
                         ";    Not Mergable: GS has flow control\r\n;    Not Mergable: GS has cut and kill\r\n"
                         "GS_MODE                 = !UNKNOWN!\r\n"));
    // While the enable word is zero the stream-out section is left out altogether, not printed
    // with zeros.
    EXPECT_FALSE(Contains(text, "StreamOutEnable"));
}

TEST(DisasmDump, VertexMappingsAndStreamOut) {
    sc::ShaderInfo info(sc::ShaderInfoKind::Vertex);
    info.SetWord(sc::vertex_siw::InputCount, 1);
    // SetByte takes a byte offset and SetWord a word offset, so the word index is multiplied by 4
    // here but not below.
    const uint32_t in = sc::vertex_siw::Inputs * 4;
    // The first three bytes are the usage, its index and the register: 2, 1, 5 print as R5 =
    // IL_color1. The following word, 7, is the vertex number for GS-B merging.
    info.SetByte(in + 0, 2);
    info.SetByte(in + 1, 1);
    info.SetByte(in + 2, 5);
    info.SetByte(in + 3, 0);
    info.SetWord(sc::vertex_siw::Inputs + 1, 7);
    info.SetWord(sc::vertex_siw::OutputCount, 2);
    const uint32_t out = sc::vertex_siw::Outputs;
    // An output record takes five words: a packed word and four component selects. Bytes 6, 3, 1
    // give generic3 in SLOT1, and selects 0 to 3 print as xyzw.
    info.SetByte(out * 4, 6);
    info.SetByte(out * 4 + 1, 3);
    info.SetByte(out * 4 + 2, 1);
    for (uint32_t c = 0; c < 4; ++c) info.SetWord(out + 1 + c, c);
    // An out-of-range usage code and component select print placeholders.
    info.SetByte((out + 5) * 4, 77);
    info.SetWord(out + 6, 8);
    info.SetWord(out + 7, 9);
    info.SetWord(out + 8, 200);
    info.SetWord(out + 9, 6);
    info.SetWord(sc::vertex_siw::StreamOutEnable, 1);
    info.SetWord(sc::vertex_siw::StreamOutDeclCount, 1);
    // A declaration is four words, printed in order as index, memOffset, outputSlot and writeMask.
    // The stride has four entries, and the three left unset print as 0.
    info.SetWord(sc::vertex_siw::StreamOutDecls, 4);
    info.SetWord(sc::vertex_siw::StreamOutDecls + 1, 8);
    info.SetWord(sc::vertex_siw::StreamOutDecls + 2, 2);
    info.SetWord(sc::vertex_siw::StreamOutDecls + 3, 0xF);
    info.SetWord(sc::vertex_siw::StreamOutStride, 4);
    const std::string text = DumpText(&DisasmDumpVsInfo, info);
    EXPECT_TRUE(Contains(text, "VIN R5 = IL_color1 original V0;(vertex number for GS-B merging 7)\r\n; \r\n"));
    EXPECT_TRUE(Contains(text, "SLOT1 = generic3.xyzw\r\nSLOT0 = !UNDEFINED!0._??0\r\n; \r\n"));
    EXPECT_TRUE(Contains(text,
                         "StreamOutEnable = 1 \r\nStreamOutDecls = 1\r\n"
                         "STREAM   0: index = 4, memOffset = 8, outputSlot = 2, writeMask = 0xF\r\n"
                         "StreamOutStride = ( 4, 0, 0, 0 ) ; DWORDs\r\n"));
}

TEST(DisasmDump, Pixel) {
    sc::ShaderInfo info(sc::ShaderInfoKind::Pixel);
    info.SetWord(sc::pixel_siw::InputCount, 2);
    const uint32_t rec = sc::pixel_siw::Inputs;
    // The low three bytes are usage 6, index 1 and register 3, giving R3 = generic1. Bits 24 and
    // 25 pick the default value, here {1,1,1,1}, and bits 26 to 29 bring in the four words after
    // it.
    info.SetWord(rec, 6u | (1u << 8) | (3u << 16) | (3u << 24) | (1u << 26) | (1u << 27) | (1u << 28) | (1u << 29));
    for (uint32_t c = 0; c < 4; ++c) info.SetWord(rec + 1 + c, c);
    info.SetWord(rec + 5, 30u | (2u << 16) | (1u << 24));
    // Selects 3, 2, 1, 0 print as .wzyx. The first record's 0, 1, 2, 3 is the identity order, and
    // its line has no suffix.
    info.SetWord(rec + 6, 3);
    info.SetWord(rec + 7, 2);
    info.SetWord(rec + 8, 1);
    info.SetWord(rec + 9, 0);
    // Bit 0 stands for Z and the bits above it count the colors: 3 is one color plus Z, and 4, set
    // further down, is two colors.
    info.SetWord(sc::pixel_siw::PgmExportsPs, 3);
    // Each output has a four-bit mask. Nibbles 1 and 7 are full and print 15; the empty ones
    // between them print no line.
    info.SetWord(sc::pixel_siw::CbShaderMask, 0xF00000F0u);
    info.SetWord(sc::pixel_siw::CbShaderControl, 0x81);
    info.SetWord(sc::pixel_siw::SampleFreq, 1);
    // The mapping has four words to a row, so word 4 * 2 + 1 is listed as [2][1]. Zero entries are
    // skipped.
    info.SetWord(sc::siw::SamplerResourceMapping + 4 * 2 + 1, 0x10);
    // Two 16-bit counters share a word, so the upper half of word 1 is counter 3, with the value
    // 5.
    info.SetWord(sc::siw::NumFetchesPerTexResource + 1, 0x00050000u); // counter 3
    const std::string text = DumpText(&DisasmDumpPsInfo, info);
    EXPECT_TRUE(Contains(text, "IN    R3 = generic1 V0   DefaultVal={1,1,1,1} FlatShade lsample Centroid Linear\r\n"));
    EXPECT_TRUE(Contains(text, "IN    R2 = !UNDEFINED!0 V1.wzyx   DefaultVal={0,0,0,1}\r\n; \r\n"));
    EXPECT_TRUE(Contains(text, "SQ_PGM_EXPORTS_PS:PS_EXPORT_MODE = 0x00000003 ; (1 color + Z)\r\n"));
    EXPECT_TRUE(Contains(text,
                         "CB:OUTPUT1_ENABLE       = 15\r\nCB:OUTPUT7_ENABLE       = 15\r\n"
                         "CB_SHADER_CONTROL:bitmap      = 10000001\r\n"));
    EXPECT_TRUE(Contains(text, "MaxScratchRegsNeeded = 0\r\nSampleFreq = 1\r\nNumTexStages         = 0\r\n"));
    EXPECT_TRUE(Contains(text,
                         "; samplerResourceMapping[2][1] = 0x00000010\r\n"
                         "; numFetchesPerTexResource[3] = 0x00000005\r\nTexCubeMaskBits"));
    info.SetWord(sc::pixel_siw::PgmExportsPs, 4);
    EXPECT_TRUE(Contains(DumpText(&DisasmDumpPsInfo, info), "= 0x00000004 ; (2 colors)\r\n"));
}

TEST(DisasmDump, InputCountsAreClampedToTheRecords) {
    sc::ShaderInfo pixel(sc::ShaderInfoKind::Pixel);
    pixel.SetWord(sc::pixel_siw::InputCount, 1000000);
    const std::string text = DumpText(&DisasmDumpPsInfo, pixel);
    // The pixel list stops at V47, so 48 records are the limit however large the count. An
    // all-zero record selects x four times, hence .xxxx.
    EXPECT_TRUE(Contains(text, " V47.xxxx   DefaultVal"));
    EXPECT_FALSE(Contains(text, " V48"));
    sc::ShaderInfo compute(sc::ShaderInfoKind::Compute);
    compute.SetWord(sc::compute_siw::InputCount, 0xFFFFFFFFu);
    const std::string ctext = DumpText(&DisasmDumpCsInfo, compute);
    // The compute list ends at V31, and the closing blank comment line follows directly, so even
    // the largest 32-bit count yields 32 entries.
    EXPECT_TRUE(Contains(ctext, "Thread Info. V31\r\n; \r\n"));
}

TEST(DisasmDump, Geometry) {
    sc::ShaderInfo info(sc::ShaderInfoKind::Geometry);
    // OUTPRIM_TYPE shows only low bits of the register: 0x42 is printed whole first, then as 2
    // with bit 6 dropped.
    info.SetWord(sc::geometry_siw::VgtGsOutPrimType, 0x42);
    // The stored 9 is listed as 1, so this line is a flag and not the raw word.
    info.SetWord(sc::geometry_siw::UsesPrimId, 9);
    info.SetWord(sc::geometry_siw::MergeFlags, 1u << 25);
    const std::string text = DumpText(&DisasmDumpGsInfo, info);
    EXPECT_TRUE(
        Contains(text, "GprPoolSize = 0\r\n; ----------------- GS Data ------------------------\r\n; \r\nCodeLen"));
    EXPECT_TRUE(Contains(text, "VGT_GS_OUT_PRIM_TYPE = 0x00000042\r\n;    OUTPRIM_TYPE         = 2\r\n;\r\n"));
    EXPECT_TRUE(Contains(text,
                         "UsesPrimId              = 1\r\nMergeFlags              = 0x02000000\r\n"
                         ";    Not Mergable: GS uses input both as restricted and as flat\r\n"
                         "; MergeFetchFlags         = 0x00000000\r\n; texResourceUsage[0]     = 0x00000000\r\n"));
}

TEST(DisasmDump, Compute) {
    sc::ShaderInfo info(sc::ShaderInfoKind::Compute);
    info.SetWord(sc::compute_siw::InputCount, 1);
    info.SetByte(sc::compute_siw::Inputs * 4 + 2, 4);
    // The low byte 5 is NUM_GPRS, bit 8 makes STACK_SIZE 1, and bit 29 sets PRIME_CACHE_ENABLE.
    info.SetWord(sc::compute_siw::PgmResources, 0x20000105u);
    info.SetWord(sc::compute_siw::NumThreadPerGroup, 64);
    info.SetWord(sc::compute_siw::IsMaxNumWavePerSIMD, 1);
    std::string text = DumpText(&DisasmDumpCsInfo, info);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the dump begins with this text.
    EXPECT_EQ(text.rfind("; ----------------- CS Data ------------------------\r\n; Input Semantic Mappings\r\n"
                         "IN R4 = Thread Info. V0\r\n; \r\n",
                         0),
              0u);
    EXPECT_TRUE(Contains(text,
                         ";SQ_PGM_RESOURCES        = 0x20000105\r\nSQ_PGM_RESOURCES:NUM_GPRS     = 5\r\n"
                         "SQ_PGM_RESOURCES:STACK_SIZE           = 1\r\n"
                         "SQ_PRM_RESOURCES:FETCH_CACHE_LINES    = 0\r\n"
                         "SQ_PRM_RESOURCES:PRIME_CACHE_ENABLE   = 1\r\n"));
    EXPECT_TRUE(Contains(text,
                         "; constBufUsage           = 0x00000000\r\nCsSetupMode = Fast\r\n"
                         "NumThreadPerGroup = 64\r\nIsMaxNumWavePerSIMD = Yes\r\n\r\n"));
    info.SetWord(sc::compute_siw::CsSetupMode, 1);
    // A nonzero count adds a line ahead of CsSetupMode. In the first dump the count was zero and
    // constBufUsage ran straight into CsSetupMode.
    info.SetWord(sc::compute_siw::NumSharedGprUser, 2);
    text = DumpText(&DisasmDumpCsInfo, info);
    EXPECT_TRUE(Contains(text, "NumSharedGprUser = 2\r\nCsSetupMode = Slow\r\n"));
}

} // namespace
} // namespace tevcl::test
