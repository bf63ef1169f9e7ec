/*
 * Takes IL text through the front end and checks each stage against tables of expected values.
 * CompileILTextFrontEnd translates the text into a binary stream and scans it for symbols, both
 * kept in a ProgramData record; PackageProgramDataToABI turns that record into an image, which is
 * unpacked again for comparison. Some tests call the scan, the write capture or the record
 * functions directly, to reach limits that the full path hides. A record must go through
 * InitProgramData before use. Messages arrive through a callback that appends to a global string,
 * so tests clear it before they compare.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "src/cl/lib/ILFrontEnd.h"
#include "src/cl/lib/ILValidator.h"
#include "src/cl/lib/Image.h"
#include "src/cl/lib/ProgramData.h"

namespace tevcl {
namespace {

// The print callback has no context pointer, so its text gathers here. Collect appends, which
// means a second message from the same case would show up in an exact comparison.
std::string gPrinted;
void Collect(const char* text) { gPrinted += text; }

using Sym = std::tuple<uint32_t, uint32_t, uint32_t, std::string>; // kind, type, index, name
using ImageSym = std::tuple<std::string, uint32_t, uint32_t>;      // name, value, note type

// Copies a counted list into a vector, so whole lists can be compared at once and a failure prints
// their elements. A count of 0 gives an empty vector.
std::vector<uint32_t> Values(const ListRef<uint32_t>& l) { return {l.data, l.data + l.count}; }

// Rows are filled by position, so the order of the fields matters. The first group is compared
// with the record after the scan, the second with the encoding unpacked from the finished image.
struct FrontEndCase {
    const char* what;
    const char* text;
    uint32_t family;
    // scan
    uint32_t programType;
    // The order counts as well as the content. Higher numbers come first, and the index restarts
    // for each kind, so o1 gets index 0 and o0 index 1 when both are used.
    std::vector<Sym> symbols;
    // The bit is the resource id modulo 32: ids 40 and 3 set bits 8 and 3, because 40 - 32 = 8.
    uint32_t resourceMask;
    // packed IL encoding
    uint32_t machine;
    // These hold the numbers from the source, not the symbol indexes: resources 40 and 3 give {40,
    // 3}, and colour outputs o1 and o0 give {1, 0}.
    std::vector<uint32_t> inputs, outputs;
    uint32_t condOut;
    // Each of these holds a single 1 when the text uses g[], x[] or p[] respectively, and is empty
    // otherwise.
    std::vector<uint32_t> global, scratch, persistent;
    // Pairs of buffer number and size, so "dcl_cb cb2[16]" gives {2, 16}.
    std::vector<std::pair<uint32_t, uint32_t>> constantBuffers;
    // Shorter than the scan's list in some rows: constants and samplers such as c3, i2, b2 and s5
    // are recorded by the scan but get no symbol in the image.
    std::vector<ImageSym> imageSymbols;
    uint32_t validation; // the validator refuses the old-style constant registers
};

TEST(ILFrontEnd, DeclarationScanAndPacking) {
    const FrontEndCase cases[] = {
        {"pixel program with resource, colour output and depth",
         "il_ps_2_0\n"
         "dcl_resource_id(0)_type(2d)_fmtx(float)_fmty(float)_fmtz(float)_fmtw(float)\n"
         "dcl_input_interp(linear) v0\n"
         "dcl_output_generic o0\n"
         "sample_resource(0)_sampler(0) r0, v0\n"
         "mov o0, r0\n"
         "mov oDepth, r0.x\n"
         "end\n",
         3,
         0,
         {{3, 4, 0, "i0"}, {4, 4, 0, "o0"}},
         0x1,
         5,
         {0},
         {0},
         1,
         {},
         {},
         {},
         {},
         {{"i0", 0, 2}, {"o0", 0, 3}},
         0},
        {"indexed temporary array",
         "il_cs_2_0\n"
         "dcl_num_thread_per_group 64\n"
         "dcl_indexed_temp_array x0[4]\n"
         "mov x0[1], r1\n"
         "end\n",
         6,
         4,
         {{7, 4, 0, "x[]"}},
         0,
         6,
         {},
         {},
         0,
         {},
         {1},
         {},
         {},
         {{"x[]", 0, 13}},
         0},
        {"defined float constant gets no symbol",
         "il_vs_2_0\ndef c3, 1, 2, 3, 4\nmov r0, c3\nend\n",
         3,
         1,
         {},
         0,
         5,
         {},
         {},
         0,
         {},
         {},
         {},
         {},
         {},
         1},
        {"used float constant without definition",
         "il_vs_2_0\nmov r0, c3\nend\n",
         3,
         1,
         {{1, 4, 0, "c3"}},
         0,
         5,
         {},
         {},
         0,
         {},
         {},
         {},
         {},
         {},
         1},
        {"c12 also counts as c1",
         "il_vs_2_0\nmov r0, c12\nend\n",
         3,
         1,
         {{1, 4, 0, "c12"}, {1, 4, 1, "c1"}},
         0,
         5,
         {},
         {},
         0,
         {},
         {},
         {},
         {},
         {},
         1},
        {"colour outputs in both spellings",
         "il_ps_2_0\nmov oC1, r0\nmov o0, r1\nend\n",
         4,
         0,
         {{4, 4, 0, "o1"}, {4, 4, 1, "o0"}},
         0,
         5,
         {},
         {1, 0},
         0,
         {},
         {},
         {},
         {},
         {{"o1", 0, 3}, {"o0", 1, 3}},
         0},
        {"constant buffer (and the b2 inside cb2)",
         "il_ps_2_0\ndcl_cb cb2[16]\nmov r0, cb2[1]\nend\n",
         5,
         0,
         {{1, 8, 0, "b2"}, {5, 4, 0, "cb2"}},
         0,
         5,
         {},
         {},
         0,
         {},
         {},
         {},
         {{2, 16}},
         {{"cb2", 0, 10}},
         0},
        {"global and persistent buffers",
         "il_cs_2_0\nmov g[0], r0\nmov p[1], r1\nend\n",
         7,
         4,
         {{6, 4, 0, "g[]"}, {8, 4, 0, "p[]"}},
         0,
         6,
         {},
         {},
         0,
         {1},
         {},
         {1},
         {},
         {{"g[]", 0, 9}, {"p[]", 0, 12}},
         0},
        {"resources in descending id order",
         "il_ps_2_0\n"
         "dcl_resource_id(3)_type(2d)_fmtx(float)_fmty(float)_fmtz(float)_fmtw(float)\n"
         "dcl_resource_id(40)_type(1d)_fmtx(float)_fmty(float)_fmtz(float)_fmtw(float)\n"
         "end\n",
         3,
         0,
         {{3, 4, 0, "i40"}, {3, 4, 1, "i3"}},
         (1u << 8) | (1u << 3),
         5,
         {40, 3},
         {},
         0,
         {},
         {},
         {},
         {},
         {{"i40", 0, 2}, {"i3", 1, 2}},
         0},
        {"samplers and integer constants",
         "il_gs_2_0\nmov r0, i2\nmov r1, r0\n; s5\nend\n",
         3,
         2,
         {{1, 7, 0, "i2"}, {2, 5, 0, "s5"}},
         0,
         5,
         {},
         {},
         0,
         {},
         {},
         {},
         {},
         {},
         1},
    };
    for (const FrontEndCase& c : cases) {
        gPrinted.clear();
        ProgramData data;
        InitProgramData(data);
        data.frontEndFamily = c.family;
        ASSERT_TRUE(CompileILTextFrontEnd(c.text, std::strlen(c.text), data, nullptr, Collect))
            << c.what << ": " << gPrinted;
        EXPECT_EQ(gPrinted, "") << c.what;
        // The translator's output passes through a held copy, which must be released by the time
        // the front end returns.
        EXPECT_FALSE(FrontEndCaptureHeld()) << c.what;
        EXPECT_EQ(data.streamState, 3u) << c.what;
        EXPECT_EQ(data.programType, c.programType) << c.what;
        EXPECT_EQ(data.resourceMask, c.resourceMask) << c.what;
        std::vector<Sym> symbols;
        // Flattened into tuples so that one comparison covers the fields, the order and the number
        // of symbols.
        for (const ProgramSymbol& s : data.symbols) symbols.emplace_back(s.kind, s.type, s.index, s.name);
        EXPECT_EQ(symbols, c.symbols) << c.what;
        // the stream is the translator's and passes the validator
        EXPECT_EQ(
            ValidateILBinary(c.machine == 6 ? 4 : 0, static_cast<uint32_t>(data.stream.size()), data.stream.data()),
            c.validation)
            << c.what;

        uint32_t size = 0;
        void* object = nullptr;
        ASSERT_TRUE(PackageProgramDataToABI(data, &size, &object, Collect)) << c.what;
        ASSERT_NE(object, nullptr);
        EncodingList list;
        ASSERT_TRUE(UnpackBinary(list, object)) << c.what;
        ASSERT_EQ(list.size(), 1u) << c.what;
        const ImageEncoding& e = list[0];
        EXPECT_EQ(e.machine, c.machine) << c.what;
        EXPECT_EQ(e.programType, c.programType) << c.what;
        EXPECT_EQ(Values(e.inputs), c.inputs) << c.what;
        EXPECT_EQ(Values(e.outputs), c.outputs) << c.what;
        EXPECT_EQ(e.condOut, c.condOut) << c.what;
        EXPECT_EQ(e.earlyExit, 0u) << c.what;
        EXPECT_EQ(Values(e.globalBuffers), c.global) << c.what;
        EXPECT_EQ(Values(e.scratchBuffers), c.scratch) << c.what;
        EXPECT_EQ(Values(e.persistentBuffers), c.persistent) << c.what;
        std::vector<std::pair<uint32_t, uint32_t>> cbs;
        for (uint32_t i = 0; i < e.constantBuffers.count; ++i)
            cbs.emplace_back(e.constantBuffers.data[i].first, e.constantBuffers.data[i].second);
        EXPECT_EQ(cbs, c.constantBuffers) << c.what;
        // These lists stay empty in every row, even in the one that defines c3 with values, so the
        // table has no fields for them.
        EXPECT_EQ(e.constants.count, 0u) << c.what;
        EXPECT_EQ(e.inputSamplerMaps.count, 0u) << c.what;
        EXPECT_EQ(e.progInfo.count, 0u) << c.what;
        std::vector<ImageSym> imageSymbols;
        for (uint32_t i = 0; i < e.symbols.count; ++i)
            imageSymbols.emplace_back(e.symbols.data[i].name, e.symbols.data[i].value, e.symbols.data[i].noteType);
        EXPECT_EQ(imageSymbols, c.imageSymbols) << c.what;
        ASSERT_EQ(e.codeSize, data.stream.size()) << c.what;
        // The code in the image must be the translated stream, byte for byte, with nothing added
        // by the packer.
        EXPECT_EQ(std::memcmp(e.code, data.stream.data(), e.codeSize), 0) << c.what;
        // Three things are released separately: the unpacked list, the heap block made by the
        // packer, and the record.
        FreeEncodingList(list);
        std::free(object);
        FreeProgramData(data);
    }
}

struct FailureCase {
    const char* what;
    const char* text;
    const OptionPair* options;
    const char* printed;
};

TEST(ILFrontEnd, FailuresPrintTheirMessage) {
    // The rows follow the stages: missing text, failed translation, a translation that yields no
    // bytes, then a failed scan. Text without a shader header does translate and is turned down
    // only by the scan. 4097 is the first size above the limit.
    const FailureCase cases[] = {
        {"null text", nullptr, nullptr, "Fatal Error: Source Data was NULL in Compile Program\n"},
        {"translation error", "il_ps_2_0\nmov r0.xx, r1\n", nullptr,
         "Fatal Error: Failed to translate ILText to ILAsm\n"},
        {"empty stream", "", nullptr, "Fatal Error: Translator succeeded but returned null pointer\n"},
        {"no shader header", "mov r0, r1\nend\n", nullptr, "Fatal Error: Failed to add parameters to program data\n"},
        {"constant buffer above 4096", "il_ps_2_0\ndcl_cb cb2[4097]\nend\n", nullptr,
         "Fatal Error: Failed to add parameters to program data\n"},
        {"constant buffer of size 0", "il_ps_2_0\ndcl_cb cb0[0]\nend\n", nullptr,
         "Fatal Error: Failed to add parameters to program data\n"},
        {"constant buffer size that is not a number", "il_ps_2_0\ndcl_cb cb1[a0.x]\nend\n", nullptr,
         "Fatal Error: Failed to add parameters to program data\n"},
    };
    for (const FailureCase& c : cases) {
        gPrinted.clear();
        ProgramData data;
        InitProgramData(data);
        // strlen must not be given null, so the row without text passes length 0.
        EXPECT_FALSE(CompileILTextFrontEnd(c.text, c.text ? std::strlen(c.text) : 0, data, c.options, Collect))
            << c.what;
        // An exact match, so a failure prints one message and a later stage adds none of its own.
        EXPECT_EQ(gPrinted, c.printed) << c.what;
        // The held copy must be gone on the failure paths too, or it would still be there for the
        // next compile.
        EXPECT_FALSE(FrontEndCaptureHeld()) << c.what;
        FreeProgramData(data);
    }
}

TEST(ILFrontEnd, ConstantBufferScanLimits) {
    // The size must be decimal digits closed by "]" and lie from 1 to 4096. Leading zeros are
    // fine, so 00000000000016 reads as 16, and the long run of nines must be refused and not wrap
    // to a small number.
    const struct {
        const char* text;
        bool ok;
        uint32_t size;
    } cases[] = {
        // clang-format off
      {"il_ps\ndcl_cb cb2[16]\n", true, 16},   {"il_ps\ndcl_cb cb2[4096]\n", true, 4096},
      {"il_ps\ndcl_cb cb2[1]\n", true, 1},     {"il_ps\ndcl_cb cb2[4097]\n", false, 0},
      {"il_ps\ndcl_cb cb2[16", false, 0},      {"il_ps\ndcl_cb cb2[1x]\n", false, 0},
      {"il_ps\ndcl_cb cb2[]\n", false, 0},
      {"il_ps\ndcl_cb cb2[99999999999999999999999]\n", false, 0},
      {"il_ps\ndcl_cb cb2[00000000000016]\n", true, 16},
        // clang-format on
    };
    for (const auto& c : cases) {
        ProgramData data;
        InitProgramData(data);
        // The scan is called without the translator, so the texts can be cut short, even without
        // an end line or a closing bracket.
        EXPECT_EQ(AddParametersToProgramData(c.text, std::strlen(c.text), data, nullptr), c.ok) << c.text;
        if (c.ok) {
            ASSERT_EQ(data.constantBuffers.size(), 1u);
            EXPECT_EQ(data.constantBuffers[0].first, 2u);
            EXPECT_EQ(data.constantBuffers[0].second, c.size);
        }
    }
}

// A buffer's size is read at the first "dcl_cb cbN[" of its number: a longer number or a
// later declaration of the same number does not count.
TEST(ILFrontEnd, ConstantBufferSizeComesFromTheFirstDeclarationOfItsNumber) {
    // In the first row "cb1[" does not match "cb12[4]", and the later cb1[9] is ignored, leaving
    // sizes 4 and 8. In the second, cb1x lacks the bracket and is passed over. In the third, the
    // malformed repeat is never read. In the last, using cb0 without declaring it creates no
    // buffer.
    const struct {
        const char* text;
        std::vector<std::pair<uint32_t, uint32_t>> buffers; // highest number first
    } cases[] = {
        {"il_ps\ndcl_cb cb12[4]\ndcl_cb cb1[8]\ndcl_cb cb1[9]\n", {{12, 4}, {1, 8}}},
        {"il_ps\ndcl_cb cb1x\ndcl_cb cb1[3]\n", {{1, 3}}},
        {"il_ps\ndcl_cb cb2[3]\ndcl_cb cb2[x]\n", {{2, 3}}},
        {"il_ps\ndcl_cb cb[3]\nmov r0, cb0[1]\n", {}},
    };
    for (const auto& c : cases) {
        ProgramData data;
        InitProgramData(data);
        ASSERT_TRUE(AddParametersToProgramData(c.text, std::strlen(c.text), data, nullptr)) << c.text;
        std::vector<std::pair<uint32_t, uint32_t>> buffers;
        for (size_t i = 0; i < data.constantBuffers.size(); ++i)
            buffers.emplace_back(data.constantBuffers[i].first, data.constantBuffers[i].second);
        EXPECT_EQ(buffers, c.buffers) << c.text;
        FreeProgramData(data);
    }
}

// The scan matches formatted names as substrings of the whole text: a longer number
// names its shorter prefixes as well, a leading zero ends the number, and a pattern with
// a closing character needs the whole number before it.
TEST(ILFrontEnd, ScanMatchesNamesAsSubstrings) {
    // Text c256 yields c25 and c2 but no c256, so the scan does not try numbers that high. A
    // definition hides only its exact number: "def c12," removes c12 and leaves c1. With a space
    // before the comma, "def c3 ," is not taken as a definition. Resource ids need the closing
    // parenthesis, so (12) gives i12 alone.
    const struct {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"il_ps\nmov r0, c12\n", {"c12", "c1"}},
        {"il_ps\nmov r0, c012\n", {"c0"}},
        {"il_ps\nmov r0, c0\n", {"c0"}},
        {"il_ps\nmov r0, cc7\n", {"c7"}},
        {"il_ps\nmov r0, c256\n", {"c25", "c2"}},
        {"il_ps\nmov r0, c999\n", {"c99", "c9"}},
        {"il_ps\ndef c1, 1, 2, 3, 4\nmov r0, c12\n", {"c12"}},
        {"il_ps\ndef c12, 1, 2, 3, 4\nmov r0, c12\n", {"c1"}},
        {"il_ps\ndcl_resource_id(012)_type(2d)\n", {}},
        {"il_ps\ndcl_resource_id(12)_type(2d)\n", {"i12"}},
        {"il_ps\ndcl_resource_id(1)dcl_resource_id(3)\n", {"i3", "i1"}},
        {"il_ps\nmov o1, s3\n", {"o1", "s3"}},
        {"il_ps\nmov r0, c5x c5\n", {"c5"}},
        {"il_ps\ndef c3 , 1, 2, 3, 4\nmov r0, c3\n", {"c3"}},
    };
    for (const auto& c : cases) {
        ProgramData data;
        InitProgramData(data);
        ASSERT_TRUE(AddParametersToProgramData(c.text, std::strlen(c.text), data, nullptr)) << c.text;
        std::vector<std::string> names;
        for (const ProgramSymbol& s : data.symbols) names.emplace_back(s.name);
        EXPECT_EQ(names, c.names) << c.text;
        FreeProgramData(data);
    }
}

TEST(ILFrontEnd, SkipFormalsRunsNoScan) {
    // Options are name and value pairs, and a pair of nulls ends the list.
    static const OptionPair kSkip[] = {{"YEM_SKIP_FORMALS", "1"}, {nullptr, nullptr}};
    // There is no shader header, which makes the scan fail in the failure table above. Success
    // here therefore shows that the scan did not run.
    const char* text = "mov o0, c1\nend\n";
    ProgramData data;
    InitProgramData(data);
    gPrinted.clear();
    ASSERT_TRUE(CompileILTextFrontEnd(text, std::strlen(text), data, kSkip, Collect)) << gPrinted;
    EXPECT_EQ(data.programType, 0u);
    EXPECT_TRUE(data.symbols.empty());
    EXPECT_TRUE(data.outputs.empty());
    // Translation is not skipped: the 16 byte stream is there although no symbols or outputs were
    // recorded.
    EXPECT_EQ(data.stream.size(), 4u * 4u);
}

TEST(ILFrontEnd, WriteCaptureKeepsOneCopy) {
    const uint8_t a[] = {1, 2, 3, 4};
    EXPECT_EQ(FrontEndWrite(nullptr, a, sizeof a), 0);
    EXPECT_TRUE(FrontEndCaptureHeld());
    EXPECT_EQ(FrontEndWrite(nullptr, a, sizeof a), 0); // the first copy is released
    ResetILFrontEndState();
    EXPECT_FALSE(FrontEndCaptureHeld());
    // Leaves a copy held on purpose, so the check after the translation below shows that
    // translating releases it.
    EXPECT_EQ(FrontEndWrite(nullptr, a, sizeof a), 0);
    // Null data and a zero length are both refused with -1, whereas an accepted write returns 0.
    EXPECT_EQ(FrontEndWrite(nullptr, nullptr, 4), -1);
    EXPECT_EQ(FrontEndWrite(nullptr, a, 0), -1);
    // The format asks for arguments that are not passed, so the function must return 0 without
    // acting on the conversions.
    EXPECT_EQ(FrontEndPrint(nullptr, "%s%n"), 0);
    std::vector<uint8_t> stream;
    // Success is 1 here and failure 0, unlike the write function, where 0 means success. The
    // single instruction becomes one 32-bit word, 75, stored low byte first.
    EXPECT_EQ(TranslateILTextToILAsm("nop", 3, &stream), 1);
    EXPECT_EQ(stream, (std::vector<uint8_t>{75, 0, 0, 0}));
    EXPECT_FALSE(FrontEndCaptureHeld());
    // a failed translation still writes its stream, but hands none on
    std::vector<uint8_t> failed{9};
    EXPECT_EQ(TranslateILTextToILAsm("foo r0", 6, &failed), 0);
    EXPECT_TRUE(failed.empty());
    EXPECT_FALSE(FrontEndCaptureHeld());
}

TEST(ILProgramData, SaveListsAndWarnings) {
    ProgramData data;
    InitProgramData(data);
    const uint8_t bytes[] = {0, 0, 0, 0, 0, 2, 1, 0};
    EXPECT_FALSE(SaveAssemblyToProgramData(nullptr, 8, data));
    EXPECT_TRUE(SaveAssemblyToProgramData(bytes, 8, data));
    // The record's own buffer is refused as a source, and the eight bytes already stored stay as
    // they are.
    EXPECT_FALSE(SaveAssemblyToProgramData(data.stream.data(), 8, data));
    EXPECT_EQ(data.stream.size(), 8u);
    // a handed-over stream: an empty one is refused and the record keeps its own
    std::vector<uint8_t> empty;
    EXPECT_FALSE(SaveAssemblyToProgramData(std::move(empty), data));
    EXPECT_EQ(data.stream.size(), 8u);
    // A stream that is handed over replaces the stored one and is not appended: four bytes remain,
    // not twelve.
    std::vector<uint8_t> handed{1, 2, 3, 4};
    EXPECT_TRUE(SaveAssemblyToProgramData(std::move(handed), data));
    EXPECT_EQ(data.stream, (std::vector<uint8_t>{1, 2, 3, 4}));

    // lists grow by the library's rule
    uint32_t seen16 = 0;
    // The sixteenth entry still fits a capacity of 16, and the seventeenth doubles it to 32, which
    // then holds all 20.
    for (uint32_t i = 0; i < 20; ++i) {
        data.inputs.Append({2, i, i});
        if (data.inputs.size() == 16) seen16 = data.inputs.capacity();
    }
    EXPECT_EQ(seen16, 16u);
    EXPECT_EQ(data.inputs.capacity(), 32u);

    // Two symbols the packer cannot express: a constant with the unknown type 9, and a symbol of
    // the unknown kind 9. Each one triggers its own warning.
    ProgramSymbol odd;
    odd.kind = 1;
    odd.type = 9;
    std::strcpy(odd.name, "c0");
    data.symbols.Append(odd);
    ProgramSymbol unknown;
    unknown.kind = 9;
    std::strcpy(unknown.name, "z");
    data.symbols.Append(unknown);
    gPrinted.clear();
    uint32_t size = 0;
    void* object = nullptr;
    // Unsupported symbols cost a warning and not the whole image: packing succeeds, the 20 inputs
    // are kept, and both symbols are left out.
    ASSERT_TRUE(PackageProgramDataToABI(data, &size, &object, Collect));
    EXPECT_EQ(gPrinted,
              "Warning:   Found unsupported user constant datatype while packing binary data.\n"
              "Warning:   Found unsupported symbol type while packing binary data.\n");
    EncodingList list;
    ASSERT_TRUE(UnpackBinary(list, object));
    EXPECT_EQ(list[0].inputs.count, 20u);
    EXPECT_EQ(list[0].symbols.count, 0u);
    EXPECT_EQ(list[0].machine, 5u);
    FreeEncodingList(list);
    std::free(object);
    FreeProgramData(data);
    // Freeing also resets the record to empty lists and an empty stream, so it can still be
    // inspected afterwards.
    EXPECT_TRUE(data.inputs.empty());
    EXPECT_TRUE(data.stream.empty());
}

} // namespace
} // namespace tevcl
