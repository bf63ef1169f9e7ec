/*
 * Runs the disassembler over images assembled in memory and checks its text, return codes and
 * driver messages. A test sets machine words through IsaFieldCodec, Pack wraps them with their
 * register pairs in an image, and the driver hands its listing back line by line to Collect, which
 * appends to a global vector. Assertions read single lines by position or search the joined text.
 * The vector is emptied before each test, so a test that disassembles several times clears it
 * itself where only the newest output counts. The last test skips the image and prints a filled
 * information block directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sc/codec/IsaFieldCodec.h"
#include "src/cl/lib/DisassemblyDriver.h"
#include "src/cl/lib/ErrorState.h"
#include "src/cl/lib/Image.h"
#include "src/cl/lib/ProgramInfo.h"

namespace tevcl {
namespace {

using F = IsaField;

// Global because the callback receives nothing but the text, so there is no argument through which
// a test could pass its own sink.
std::vector<std::string> g_lines;
void Collect(const char* line) { g_lines.emplace_back(line); }

std::string Joined() {
    std::string s;
    for (const auto& l : g_lines) s += l;
    return s;
}

// 64-bit words of a small program: an ALU clause writing T0 / R127, then the end.
std::vector<uint8_t> SmallProgram(bool clauseInRange = true, const IsaFieldCodec& c = IsaFieldCodec::InstanceA()) {
    // Eight words make four 64-bit slots: two control-flow slots at w[0] and w[2], then the ALU
    // instruction at w[4]. Slot 3 stays zero.
    std::vector<uint32_t> w(8, 0);
    c.Set(F::CF_ALU_CF_INST, &w[0], 8);
    // Clause addresses count 64-bit slots, not bytes: 2 is byte 16, where w[4] starts, while 200
    // is byte 1600, far beyond the 32 bytes the out-of-range variant keeps.
    c.Set(F::CF_ALU_ADDR, &w[0], clauseInRange ? 2 : 200);
    c.Set(F::CF_ALU_BARRIER, &w[0], 1);
    c.Set(F::CF_BARRIER, &w[2], 1);
    c.Set(F::CF_END_OF_PROGRAM, &w[2], 1);
    c.Set(F::ALU_OP2_ALU_INST, &w[4], 25);
    // Register 127 is the highest of 128, so its printed name depends on the clause temporaries:
    // T0 when the program has some, R127 when it has none.
    c.Set(F::ALU_DST_GPR, &w[4], 127);
    c.Set(F::ALU_OP2_WRITE_MASK, &w[4], 1);
    c.Set(F::ALU_LAST, &w[4], 1);
    std::vector<uint8_t> bytes(w.size() * 4);
    // Words are written low byte first whatever the host's byte order, so 0x11223344 becomes 44 33
    // 22 11.
    for (size_t i = 0; i < w.size(); ++i)
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(w[i] >> (8 * b));
    // 24 bytes cut the unused fourth slot, so the code ends right after its only ALU instruction.
    bytes.resize(clauseInRange ? 24 : 32);
    return bytes;
}

// Owns the code and the pairs by value; Pack hands out raw pointers into these vectors, so a spec
// has to live until PackBinary has returned.
struct EncodingSpec {
    uint32_t machine;
    uint32_t programType;
    std::vector<uint8_t> code;
    std::vector<WordPair> progInfo;
};

// Packs the encodings with the container's own writer; the caller frees the image.
void* Pack(const std::vector<EncodingSpec>& specs) {
    EncodingList list;
    for (const EncodingSpec& s : specs) {
        EncodingFields f;
        f.machine = s.machine;
        f.programType = s.programType;
        f.codeSize = static_cast<uint32_t>(s.code.size());
        // data() of an empty vector may or may not be null; passing nullptr explicitly keeps the
        // zero size and the pointer consistent.
        f.code = s.code.empty() ? nullptr : s.code.data();
        f.progInfo.count = static_cast<uint32_t>(s.progInfo.size());
        f.progInfo.data = s.progInfo.empty() ? nullptr : s.progInfo.data();
        AddEncoding(list, f);
    }
    uint32_t size = 0;
    void* image = nullptr;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns a pointer.
    EXPECT_TRUE(PackBinary(&size, &image, list));
    return image;
}

class DisasmDriver : public ::testing::Test {
protected:
    // The vector outlives each fixture object, so lines of an earlier test would otherwise shift
    // the indexes checked here.
    void SetUp() override { g_lines.clear(); }
};

// An encoding for machine 5 is passed over without counting as a failure: the result is 0 and the
// message stays at its neutral text, although nothing was listed.
TEST_F(DisasmDriver, IlOnlyImagePrintsNothing) {
    void* image = Pack({{5, 0, {1, 2, 3, 4}, {}}});
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(DisassembleBinary(image, &Collect), 0u);
    EXPECT_TRUE(g_lines.empty());
    EXPECT_STREQ(LastDriverMessage(), "No Error");
    std::free(image);
}

// Program type 1 is refused before the header is printed, hence the empty listing. The accepted
// types in these tests are 0 and 4.
TEST_F(DisasmDriver, VertexEncodingFails) {
    void* image = Pack({{0, 1, SmallProgram(), {}}});
    EXPECT_EQ(DisassembleBinary(image, &Collect), 1u);
    EXPECT_STREQ(LastDriverMessage(), "Only fragment and compute programs are supported");
    EXPECT_TRUE(g_lines.empty());
    std::free(image);
}

TEST_F(DisasmDriver, ComputeWithoutGprPairHasNoClauseTemps) {
    // The code is encoded with InstanceB to go with machine 4. The single pair resurfaces as
    // NumThreadPerGroup = 64; with no 0x2301 pair the clause temporary count falls back to 0.
    void* image = Pack({{4, 4, SmallProgram(true, IsaFieldCodec::InstanceB()), {{0x80000006u, 64}}}});
    EXPECT_EQ(DisassembleBinary(image, &Collect), 0u);
    // Stops the test before the fixed indexes below could run past a short listing.
    ASSERT_GE(g_lines.size(), 6u);
    // The printed shader type is not the encoding's program type: type 4 prints as 3, and type 0
    // prints as 1 in the pixel tests.
    EXPECT_EQ(g_lines[0], "ShaderType = 3\n");
    EXPECT_EQ(g_lines[1], "TargetChip = w\n");
    EXPECT_EQ(g_lines[2], ";SC Dep components\n");
    EXPECT_EQ(g_lines[3], "NumClauseTemps = 0\n");
    EXPECT_EQ(g_lines[4], "\r\n");
    EXPECT_EQ(g_lines[5], ";CS; --------  Disassembly --------------------\r\n");
    // 128 general registers: register 127 is a general register.
    const std::string text = Joined();
    EXPECT_NE(text.find("      0  x: MOV         R127.x,  R0.x      \r\n"), std::string::npos);
    EXPECT_NE(text.find("NumThreadPerGroup = 64\r\n"), std::string::npos);
    EXPECT_NE(text.find("CodeLen                 = 24;Bytes\r\n"), std::string::npos);
    std::free(image);
}

TEST_F(DisasmDriver, PixelWithClauseTemps) {
    // 0x2301 carries two numbers: the top nibble 4 becomes NumClauseTemps, and the low byte 0x7C
    // is 124 general registers, which leaves 124 to 127 for the temporaries. The low byte of
    // 0xA214 is the 5 printed as NUM_GPRS, and 0xA211 is printed as SQ_PGM_END_CF.
    const std::vector<WordPair> pairs = {
        {0xA211, 3}, {0xA214, 0x72000005u}, {0x80000000u, 1}, {0xA191, 0x102}, {0x2301, 0x4000007Cu}};
    void* image = Pack({{0, 0, SmallProgram(), pairs}});
    EXPECT_EQ(DisassembleBinary(image, &Collect), 0u);
    ASSERT_GE(g_lines.size(), 4u);
    EXPECT_EQ(g_lines[0], "ShaderType = 1\n");
    EXPECT_EQ(g_lines[1], "TargetChip = p\n");
    EXPECT_EQ(g_lines[3], "NumClauseTemps = 4\n");
    const std::string text = Joined();
    EXPECT_NE(text.find("      0  x: MOV         T0.x,  R0.x      \r\n"), std::string::npos);
    EXPECT_NE(text.find("SQ_PGM_END_CF           = 3; words(64 bit)\r\n"), std::string::npos);
    // The pair 0x102 is usage 2 (color), index 0, with the always-set bit 8.
    EXPECT_NE(text.find("IN    R0 = color0 V0.xxxx   DefaultVal={0,0,0,0}\r\n"), std::string::npos);
    EXPECT_NE(text.find("SQ_PGM_RESOURCES:NUM_GPRS     = 5\r\n"), std::string::npos);
    std::free(image);
}

// An input pair carries usage and index in four bits each, bit 8 always set and the
// interpolation flags in bits 10-12; the listing shows what the pair stores.
TEST_F(DisasmDriver, PixelInputPairsReadBackAsStored) {
    // 0x1526 splits into usage 6 (generic), index 2, bit 8, and bits 10 and 12 for FlatShade and
    // Linear. 0x1F1 is usage 1 with index 15, showing that the index nibble is read unsigned.
    // 0x100 has usage 0 and index 0, and still yields a line because the count pair says three
    // inputs.
    const std::vector<WordPair> pairs = {{0x80000000u, 3}, {0xA191, 0x1526}, {0xA192, 0x1F1}, {0xA193, 0x100}};
    void* image = Pack({{0, 0, SmallProgram(), pairs}});
    EXPECT_EQ(DisassembleBinary(image, &Collect), 0u);
    const std::string text = Joined();
    EXPECT_NE(text.find("IN    R0 = generic2 V0.xxxx   DefaultVal={0,0,0,0} FlatShade Linear\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("IN    R1 = pointsize15 V1.xxxx   DefaultVal={0,0,0,0}\r\n"), std::string::npos);
    EXPECT_NE(text.find("IN    R2 = position0 V2.xxxx   DefaultVal={0,0,0,0}\r\n"), std::string::npos);
    std::free(image);
}

// Several machines share a letter (1 and 2, 11 and 12), so the letter cannot be mapped back to a
// machine number.
TEST_F(DisasmDriver, ChipLettersByMachine) {
    const struct {
        uint32_t machine;
        const char* line;
    } cases[] = {{0, "TargetChip = p\n"}, {1, "TargetChip = l\n"},  {2, "TargetChip = l\n"}, {3, "TargetChip = b\n"},
                 {4, "TargetChip = w\n"}, {11, "TargetChip = m\n"}, {12, "TargetChip = m\n"}};
    for (const auto& c : cases) {
        // SetUp runs once per test, not per case; without this, g_lines[1] would keep showing the
        // first machine's letter.
        g_lines.clear();
        void* image = Pack({{c.machine, 0, SmallProgram(), {}}});
        EXPECT_EQ(DisassembleBinary(image, &Collect), 0u) << c.machine;
        ASSERT_GE(g_lines.size(), 2u);
        EXPECT_EQ(g_lines[1], c.line);
        std::free(image);
    }
    // A machine number without a letter gives 0, not a printable placeholder.
    EXPECT_EQ(ChipLetterForMachine(9), 0);
}

// The range error is written into the listing and the driver message stays "No Error", so only the
// return value and the text reveal this failure. The reported address is in bytes: 200 * 8 = 1600.
TEST_F(DisasmDriver, OutOfRangeProgramFailsWithNoErrorText) {
    void* image = Pack({{0, 0, SmallProgram(false), {}}});
    EXPECT_EQ(DisassembleBinary(image, &Collect), 1u);
    EXPECT_STREQ(LastDriverMessage(), "No Error");
    const std::string text = Joined();
    EXPECT_NE(text.find("Error: Clause @ addr(1600) falls out of program range.\r\n"), std::string::npos);
    std::free(image);
}

TEST_F(DisasmDriver, TruncatedCodeStopsAtItsEnd) {
    std::vector<uint8_t> code = SmallProgram();
    code.resize(13); // the second CF word is cut
    void* image = Pack({{0, 0, code, {}}});
    // The first control-flow slot is whole in the 13 bytes, but its clause starts at 2 * 8 = 16,
    // past the end, so the address check fails although the same program passes untruncated.
    EXPECT_EQ(DisassembleBinary(image, &Collect), 1u);
    EXPECT_NE(Joined().find("Error: Clause @ addr(16) falls out of program range.\r\n"), std::string::npos);
    std::free(image);
}

// Encodings are handled in image order: the first is skipped, the second printed, the third
// refused. Lines already delivered are not withdrawn, so a caller can hold a listing together with
// a return value of 1.
TEST_F(DisasmDriver, FirstFailingEncodingEndsTheRun) {
    void* image = Pack({{5, 0, {1, 2, 3, 4}, {}}, {0, 4, SmallProgram(), {}}, {3, 1, SmallProgram(), {}}});
    EXPECT_EQ(DisassembleBinary(image, &Collect), 1u);
    EXPECT_STREQ(LastDriverMessage(), "Only fragment and compute programs are supported");
    EXPECT_EQ(g_lines[0], "ShaderType = 3\n"); // the compute encoding was printed first
    std::free(image);
}

TEST_F(DisasmDriver, BadImages) {
    EXPECT_EQ(DisassembleBinary(nullptr, &Collect), 1u);
    EXPECT_STREQ(LastDriverMessage(), "Error in Source binary");
    // A buffer without a valid header has to be turned down with the same message as a null image,
    // and before any line reaches the callback.
    std::vector<uint8_t> junk(256, 0xAB);
    EXPECT_EQ(DisassembleBinary(junk.data(), &Collect), 1u);
    EXPECT_STREQ(LastDriverMessage(), "Error in Source binary");
    EXPECT_TRUE(g_lines.empty());
    // Without a callback the listing goes nowhere, but the run still completes.
    void* image = Pack({{0, 0, SmallProgram(), {}}});
    EXPECT_EQ(DisassembleBinary(image, nullptr), 0u);
    std::free(image);
}

// A compute program on a second-generation chip whose program information was
// built from a compute block, disassembled from the packed image byte for byte.
TEST_F(DisasmDriver, ComputeImageMatchesFixture) {
    const IsaFieldCodec& c = IsaFieldCodec::InstanceB();
    // Eight 64-bit slots: control flow in 0 to 2, slot 3 left zero, two ALU instructions in 4 and
    // 5, and one fetch instruction filling both 6 and 7. The addresses 4 and 6 set below point at
    // w[8] and w[12].
    std::vector<uint32_t> w(16, 0);
    c.Set(F::CF_ALU_CF_INST, &w[0], 8);
    c.Set(F::CF_ALU_ADDR, &w[0], 4);
    // The count is stored less one: 1 covers the two instructions at w[8] and w[10], as
    // SmallProgram leaves it 0 for its single one.
    c.Set(F::CF_ALU_COUNT, &w[0], 1);
    c.Set(F::CF_ALU_BARRIER, &w[0], 1);
    c.Set(F::CF_CF_INST, &w[2], 2);
    c.Set(F::CF_ADDR, &w[2], 6);
    c.Set(F::CF_BARRIER, &w[2], 1);
    c.Set(F::CF_EXPORT_CF_INST, &w[4], 58);
    c.Set(F::CF_EXPORT_RW_GPR, &w[4], 2);
    c.Set(F::CF_EXPORT_COMP_MASK, &w[4], 1);
    c.Set(F::CF_EXPORT_TYPE, &w[4], 1);
    c.Set(F::CF_EXPORT_INDEX_GPR, &w[4], 1);
    c.Set(F::CF_EXPORT_BARRIER, &w[4], 1);
    c.Set(F::CF_END_OF_PROGRAM, &w[4], 1);
    // ALU: R1.x = R0.x + 1 (integer); LSHL R2.x in the trans slot.
    c.Set(F::ALU_OP2_ALU_INST, &w[8], 52);
    c.Set(F::ALU_DST_GPR, &w[8], 1);
    c.Set(F::ALU_OP2_WRITE_MASK, &w[8], 1);
    c.Set(F::ALU_SRC1_SEL, &w[8], 250);
    c.Set(F::ALU_OP2_ALU_INST, &w[10], 114);
    c.Set(F::ALU_DST_GPR, &w[10], 2);
    c.Set(F::ALU_OP2_WRITE_MASK, &w[10], 1);
    c.Set(F::ALU_SRC0_SEL, &w[10], 0);
    c.Set(F::ALU_SRC1_SEL, &w[10], 250);
    // Both instructions write channel x of the same group; since the vector slot for x is already
    // taken by the first, this one lands in the trans slot.
    c.Set(F::ALU_DST_CHAN, &w[10], 0);
    // Only the second instruction carries the last flag, which is what joins the two into one
    // group.
    c.Set(F::ALU_LAST, &w[10], 1);
    // VTX clause: an LDS read of R3.x from R1.
    c.Set(F::DS_READ_VTX_INST, &w[12], 2);
    c.Set(F::DS_READ_MEM_OP, &w[12], 5);
    c.Set(F::DS_READ_DST_GPR, &w[12], 3);
    c.Set(F::DS_READ_DST_SEL_X, &w[12], 1);
    c.Set(F::DS_READ_SRC_GPR, &w[12], 1);
    c.Set(F::DS_READ_READ_MODE, &w[12], 2);
    c.Set(F::FETCH_WORD3, &w[12], 0x0DEADFEC);
    std::vector<uint8_t> code(w.size() * 4);
    for (size_t i = 0; i < w.size(); ++i)
        for (int b = 0; b < 4; ++b) code[4 * i + b] = static_cast<uint8_t>(w[i] >> (8 * b));

    sc::ShaderInfo block(sc::ShaderInfoKind::Compute);
    // The end values are one past the final slot of each part: control flow ends at 3, ALU at 4 +
    // 2 = 6, and fetch at 6 + 2 = 8. Moving or adding instructions means changing them too.
    block.SetWord(sc::compute_siw::EndCf, 3);
    block.SetWord(sc::compute_siw::EndAlu, 6);
    block.SetWord(sc::compute_siw::EndFetch, 8);
    block.SetWord(sc::compute_siw::PgmResources, 0x00000104u);
    block.SetWord(sc::compute_siw::NumThreadPerGroup, 256);
    block.SetWord(sc::compute_siw::NumWavefrontPerSIMD, 4);
    block.SetWord(sc::compute_siw::MaxScratchRegsNeeded, 2);
    TargetLimits limits;
    limits.field[TargetLimits::Gprs] = 128;
    limits.field[TargetLimits::ComputeDispatchLimit] = 244;
    std::vector<WordPair> pairs;
    ASSERT_TRUE(CreateProgramInfo(block, limits, pairs));
    // The leading machine 5 encoding must leave no trace in the listing, as the fixture is
    // compared with the complete output.
    void* image = Pack({{5, 4, {9, 9, 9, 9}, {}}, {4, 4, code, pairs}});
    EXPECT_EQ(DisassembleBinary(image, &Collect), 0u);
    std::free(image);

    // Binary mode matters: the listing mixes "\n" and "\r\n", and a text-mode read could translate
    // the line ends on some platforms.
    std::ifstream in(std::string(TEVCL_FIXTURES) + "/disasm/compute_image.txt", std::ios::binary);
    std::stringstream fixture;
    fixture << in.rdbuf();
    // A file that cannot be opened leaves the stream empty; failing here separates a missing
    // fixture from a wrong listing.
    ASSERT_FALSE(fixture.str().empty());
    EXPECT_EQ(Joined(), fixture.str());
}

// Languages 2 and 3 both list the image, while 4 is answered with 2 and no output. The printed
// flag is set by the language 2 run and, once cleared, is still false after the other two.
TEST_F(DisasmDriver, ByLanguage) {
    void* image = Pack({{0, 0, SmallProgram(), {}}});
    EXPECT_EQ(DisassembleByLanguage(image, 2, &Collect), 0u);
    EXPECT_TRUE(DisassemblyPrinted());
    g_lines.clear();
    ClearDisassemblyPrinted();
    EXPECT_EQ(DisassembleByLanguage(image, 3, &Collect), 0u); // the sp2 view of the same code
    EXPECT_FALSE(g_lines.empty());
    g_lines.clear();
    EXPECT_EQ(DisassembleByLanguage(image, 4, &Collect), 2u);
    EXPECT_TRUE(g_lines.empty());
    EXPECT_FALSE(DisassemblyPrinted());
    std::free(image);
    void* bad = Pack({{0, 1, SmallProgram(), {}}});
    // The same image makes DisassembleBinary return 1; this entry point reports the failure as 2.
    EXPECT_EQ(DisassembleByLanguage(bad, 2, &Collect), 2u);
    std::free(bad);
}

TEST_F(DisasmDriver, ListingHeaderConstants) {
    sc::ShaderInfo info(sc::ShaderInfoKind::Pixel);
    // Room for four records per list, which the four internal integer constants below use up
    // exactly. It has to precede the Add calls, which fail without the arrays.
    info.AllocConstLists(4);
    ASSERT_TRUE(info.AddFloatConst(3, 0x3F800000u, 1, true));
    // Index 5 with channel 2 prints as I5.z, and source 7 with channel 3 as c7.w. Kind 22 selects
    // the loop bound text.
    sc::InternalConstRecord loop;
    loop.index = 5;
    loop.channel = 2;
    loop.kind = 22;
    loop.sourceNumber = 7;
    loop.sourceChannel = 3;
    ASSERT_TRUE(info.AddInternalRecord(sc::ConstList::Int, loop));
    ASSERT_TRUE(info.AddIntConst(6, 0x2A, 0, true));
    sc::InternalConstRecord other;
    other.index = 1;
    // Kind 40 lies beyond the last known text, so the listing shows the error wording instead of
    // failing.
    other.kind = 40;
    ASSERT_TRUE(info.AddInternalRecord(sc::ConstList::Int, other));
    sc::InternalConstRecord buffer;
    buffer.index = 7;
    buffer.kind = 26;
    buffer.sourceNumber = 2;
    buffer.sourceChannel = 1;
    // extra[1] is the element inside the buffer: source number 2, element 12 and channel 1 print
    // as cb2[12].y.
    buffer.extra[1] = 12;
    ASSERT_TRUE(info.AddInternalRecord(sc::ConstList::Int, buffer));
    ASSERT_TRUE(info.AddBoolConst(2, 1, 0, true));
    ASSERT_TRUE(info.AddFloatConst(0, 0x40000000u, 0, false));
    // The last argument files the constant as defined rather than internal. Defined integers print
    // signed with unset channels as 0, hence "0, 0, -1".
    ASSERT_TRUE(info.AddIntConst(1, 0xFFFFFFFFu, 2, false));
    ASSERT_TRUE(info.AddBoolConst(4, 1, 0, false));
    info.SetWord(sc::siw::ClauseTempCount, 2);
    DumpProgramInfo(1, info, 'p', &Collect);
    // Internal lists come before defined ones, and within a list the order is that of insertion,
    // not of index: I5, I6, I1, I7. The whole vector is compared, so an extra line fails as well.
    const std::vector<std::string> expect = {
        "ShaderType = 1\n",
        "TargetChip = p\n",
        ";SC Dep components\n",
        "NumIntrlFConstants = 1\n",
        "C3.y = 1, 0, 0, (0x3F800000, 1.000000)\n",
        "NumIntrlIConstants = 4\n",
        "I5.z (set to loop bound 255) c7.w\n",
        "I6.x (set as int const) = 0x2a\n",
        "I1.x = (Error!: update array internal_ops in SCDevUtil), (values not available)\n",
        "I7.x (set to DX10 Const Buffer with INT value) cb2[12].y\n",
        "NumIntrlBConstants = 1\n",
        "C2.x = (type 2), src-type = 2, src-comp = 0, src-num =0 b = 1\n",
        "NumDefFConstants = 1\n",
        "C0 = 2, 0, 0, 0\n",
        "NumDefIConstants = 1\n",
        "I1 = 0, 0, -1\n",
        "NumDefBConstants = 1\n",
        "B4 = 1\n",
        "NumClauseTemps = 2\n",
    };
    EXPECT_EQ(g_lines, expect);
}

} // namespace
} // namespace tevcl
