/*
 * Sends listings through the assembler and the disassembler in both directions and checks that
 * text and code words survive. Assemble and Disassemble share one global text buffer and clear it
 * on entry, so a result has to be copied out before the next call. Fixture listings cover the
 * forms that come back unchanged, and stored images pin the exact bytes. Images built word by word
 * cover what no fixture holds, including forms that the listing language cannot bring back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "sc/codec/IsaFieldCodec.h"
#include "src/cl/lib/AssemblyDriver.h"
#include "src/cl/lib/DisassemblyDriver.h"
#include "src/cl/lib/ErrorState.h"
#include "src/cl/lib/Image.h"

namespace {

using namespace tevcl;

// The output callback receives nothing but the line, so the text has to gather in a global. It
// holds the output of the latest Assemble or Disassemble call only.
std::string g_listing;
void Collect(const char* line) { g_listing += line; }

std::string ReadFixture(const char* name) {
    std::ifstream in(std::string(TEVCL_FIXTURES) + "/listasm/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An assembled image and its code words.
struct Image {
    void* data = nullptr;
    uint32_t size = 0;
    ~Image() { std::free(data); }
    std::vector<uint8_t> Code() const {
        EncodingList list;
        // No data, a failed unpack and any number of encodings other than one all give an empty
        // vector. A test that compares two results therefore also has to check that one of them is
        // not empty.
        if (data == nullptr || !UnpackBinary(list, data) || list.size() != 1) return {};
        // The list still holds the code at this point, so the bytes are copied before it is freed.
        std::vector<uint8_t> code(list[0].code, list[0].code + list[0].codeSize);
        FreeEncodingList(list);
        return code;
    }
};

// Returns true when the driver reports 0. The log joins the collected lines with the driver's last
// message and is filled on success as well, so callers can print it whatever happens. Pass an
// image that holds nothing yet.
bool Assemble(const std::string& text, uint32_t machine, uint32_t type, Image& out, std::string* log) {
    g_listing.clear();
    const uint32_t r = AssembleTAM0Asm(text.c_str(), &out.data, &out.size, machine, type, Collect);
    if (log != nullptr) *log = g_listing + LastDriverMessage();
    return r == 0;
}

// A failure comes back as text that starts with "<failed", so it can't pass for a listing in a
// comparison. Callers look for that prefix.
std::string Disassemble(const Image& image) {
    g_listing.clear();
    if (DisassembleBinary(image.data, Collect) != 0) return "<failed: " + std::string(LastDriverMessage()) + ">";
    return g_listing;
}

// The instruction lines of a listing (from the disassembly banner to the first
// empty line), blanks collapsed.
std::vector<std::string> InstructionLines(const std::string& listing) {
    // The banner line itself is not part of the result, and a text without a banner gives an empty
    // list. Joining the words with single blanks makes the comparison independent of column
    // widths.
    std::vector<std::string> out;
    std::istringstream in(listing);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word, joined;
        while (words >> word) joined += (joined.empty() ? "" : " ") + word;
        if (!inside) {
            inside = joined.find("Disassembly") != std::string::npos;
            continue;
        }
        if (joined.empty()) break;
        out.push_back(joined);
    }
    return out;
}

// The register-field lines of a fixture's dump, which the image carries.
std::vector<std::string> ExpectedDumpLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        for (const char* prefix :
             {"SPI0:", "SPI1:", "SPI:", "CB:", "CB_SHADER_CONTROL", "DB:", "SQ_PGM_EXPORTS_PS:", "SQ_PGM_RESOURCES:"}) {
            // Searching backwards from position 0 can match only at the start of the line. None of
            // the prefixes begins with another one, so a line is added at most once.
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        }
    }
    return out;
}

// Names a listing with the machine and program type numbers that are handed to the assembler
// unchanged.
struct Corpus {
    const char* file;
    uint32_t machine;
    uint32_t type;
};

class ListAsmRoundTripTest : public ::testing::TestWithParam<Corpus> {};

// Takes each fixture from text to image to listing to image and back to a listing. The fixture is
// compared by instruction lines only, because its layout may differ from the printed one. From the
// first printed listing onwards, text and code have to match exactly.
TEST_P(ListAsmRoundTripTest, ListingAndWordsSurviveBothWays) {
    const Corpus& c = GetParam();
    const std::string text = ReadFixture(c.file);
    ASSERT_FALSE(text.empty()) << c.file;
    Image first;
    std::string log;
    ASSERT_TRUE(Assemble(text, c.machine, c.type, first, &log)) << log;
    const std::string listing = Disassemble(first);
    ASSERT_EQ(listing.rfind("<failed", 0), std::string::npos) << listing << g_listing;
    // disassemble(assemble(text)) gives back the instruction lines.
    const std::vector<std::string> expected = InstructionLines(text);
    // Two empty lists would compare equal, so a fixture without a banner has to fail here.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(InstructionLines(listing), expected) << listing;
    // assemble(disassemble(image)) gives back the words.
    Image second;
    ASSERT_TRUE(Assemble(listing, c.machine, c.type, second, &log)) << log << "\n" << listing;
    EXPECT_EQ(second.Code(), first.Code());
    // Code() gives an empty vector on failure, so without this line two unreadable images would
    // count as equal.
    EXPECT_FALSE(first.Code().empty());
    // The dump passes through the image's program-information pairs and comes back whole.
    EXPECT_EQ(Disassemble(second), listing);
    for (const std::string& line : ExpectedDumpLines(text)) {
        EXPECT_NE(listing.find(line), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ListAsmRoundTripTest,
                         ::testing::Values(Corpus{"alu_pixel.lst", 0, 0}, Corpus{"flow_pixel.lst", 1, 0},
                                           Corpus{"fetch_compute.lst", 4, 4}),
                         [](const ::testing::TestParamInfo<Corpus>& info) {
                             std::string n = info.param.file;
                             // Test names may hold only letters, digits and underscores, so the
                             // name is cut at the dot: "alu_pixel.lst" becomes "alu_pixel".
                             return n.substr(0, n.find('.'));
                         });

// The machine and program type a listing's header names (the chip letter's first
// machine, pixel unless ShaderType says compute).
Corpus FromHeader(const std::string& text) {
    Corpus c{"", 0, 0};
    // The header's number differs from the assembler's: ShaderType 3 becomes type 4, and any other
    // listing keeps type 0.
    if (text.find("ShaderType = 3") != std::string::npos) c.type = 4;
    const size_t at = text.find("TargetChip = ");
    // The searched text is 13 characters long, so the chip letter stands at that offset. The bound
    // covers a listing that ends right after the equals sign.
    if (at != std::string::npos && at + 13 < text.size()) {
        switch (text[at + 13]) {
            case 'l': c.machine = 1; break;
            case 'b': c.machine = 3; break;
            case 'w': c.machine = 4; break;
            case 'm': c.machine = 11; break;
            // A letter not listed above, such as 'p', selects machine 0.
            default: c.machine = 0; break;
        }
    }
    return c;
}

// Once a listing has been through an image, disassembling and assembling again changes
// nothing: the listing is a fixed point, and so are the words.
TEST(ListAsmFixedPointTest, EveryListingFixture) {
    std::vector<std::string> files;
    for (const char* dir : {TEVCL_FIXTURES "/listasm", TEVCL_SOURCE_DIR "/fuzz/corpus/listing"}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".lst") files.push_back(entry.path().string());
    }
    // Directory iteration has no defined order, so sorting makes each run visit the files in the
    // same sequence.
    std::sort(files.begin(), files.end());
    // Keeps the test from passing after it has looked at few files or none.
    ASSERT_GE(files.size(), 7u);
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const Corpus c = FromHeader(text.str());
        Image first;
        std::string log;
        ASSERT_TRUE(Assemble(text.str(), c.machine, c.type, first, &log)) << file << "\n" << log;
        // The file's own layout is not compared. The printed listing is the starting point, and it
        // has to reproduce itself from here on.
        const std::string once = Disassemble(first);
        Image second;
        ASSERT_TRUE(Assemble(once, c.machine, c.type, second, &log)) << file << "\n" << log << "\n" << once;
        EXPECT_EQ(Disassemble(second), once) << file;
        EXPECT_EQ(second.Code(), first.Code()) << file;
    }
}

// The images of the listing fixtures, byte for byte as the assembler made them before
// its buffers grew geometrically.
TEST(ListAsmGoldenTest, FixtureImagesAreUnchanged) {
    const struct {
        const char* listing;
        const char* golden;
    } cases[] = {
        {TEVCL_FIXTURES "/listasm/alu_pixel.lst", "listasm-alu_pixel.img"},
        {TEVCL_FIXTURES "/listasm/fetch_compute.lst", "listasm-fetch_compute.img"},
        {TEVCL_FIXTURES "/listasm/flow_pixel.lst", "listasm-flow_pixel.img"},
        {TEVCL_SOURCE_DIR "/fuzz/corpus/listing/pixel_example.lst", "listing-pixel_example.img"},
    };
    for (const auto& c : cases) {
        std::ifstream in(c.listing, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const Corpus header = FromHeader(text.str());
        Image image;
        std::string log;
        ASSERT_TRUE(Assemble(text.str(), header.machine, header.type, image, &log)) << c.listing << log;
        std::ifstream golden(std::string(TEVCL_FIXTURES "/listasm/golden/") + c.golden, std::ios::binary);
        // With parentheses in place of the braces, this line would declare a function.
        const std::string expected{std::istreambuf_iterator<char>(golden), std::istreambuf_iterator<char>()};
        // A golden file that can't be opened reads as empty and is reported here by name.
        ASSERT_FALSE(expected.empty()) << c.golden;
        // The explicit size makes zero bytes inside the image count instead of ending the string.
        EXPECT_EQ(std::string(static_cast<const char*>(image.data), image.size), expected) << c.listing;
    }
}

// An image holding the given words as a pixel program for machine 0.
void ImageFromWords(const std::vector<uint32_t>& words, Image& out) {
    // The encoding only points at the caller's words, which therefore have to outlive the packing.
    // The size is given in bytes, four for each word. The image comes back through a parameter
    // because a gtest ASSERT needs a function that returns void.
    EncodingList list;
    EncodingFields f;
    f.machine = 0;
    f.programType = 0;
    f.codeSize = static_cast<uint32_t>(words.size() * 4);
    f.code = reinterpret_cast<const uint8_t*>(words.data());
    AddEncoding(list, f);
    ASSERT_TRUE(PackBinary(&out.size, &out.data, list));
    FreeEncodingList(list);
}

// Builds raw code by naming fields. The words start at zero, so a field that is not set reads as
// 0. The position passed to Set is the first dword of an instruction, and the codec finds the
// field from there. Set returns the builder so that calls can be chained.
struct WordBuilder {
    std::vector<uint32_t> words;
    explicit WordBuilder(size_t n) : words(n, 0u) {}
    WordBuilder& Set(size_t at, IsaField f, uint32_t v) {
        IsaFieldCodec::InstanceA().Set(f, &words[at], v);
        return *this;
    }
};

// CF word 0 at dwords 0-1, a NOP with END_OF_PROGRAM at 2-3, a clause at dword 4.
WordBuilder TwoCf(uint32_t clauseKind /* 0 ALU, 1 TEX, 2 VTX */) {
    // The twelve dwords leave eight from the clause onwards, enough for four ALU instructions or
    // two fetches, and what is not used stays zero.
    WordBuilder b(12);
    b.Set(2, IsaField::CF_END_OF_PROGRAM, 1).Set(2, IsaField::CF_BARRIER, 1);
    if (clauseKind == 0) {
        // Addresses count in units of two dwords, so 2 points at dword 4. ALU words have fields of
        // their own, while for the fetch kinds the clause number is itself the CF instruction.
        b.Set(0, IsaField::CF_ALU_ADDR, 2).Set(0, IsaField::CF_ALU_CF_INST, 8).Set(0, IsaField::CF_ALU_BARRIER, 1);
    } else {
        b.Set(0, IsaField::CF_ADDR, 2).Set(0, IsaField::CF_CF_INST, clauseKind).Set(0, IsaField::CF_BARRIER, 1);
    }
    return b;
}

// One instruction that writes R1.x from a source left at zero. The clause count also stays 0,
// which stands for one instruction: PreviousResultsWithoutAWriter sets it to 1 for two.
WordBuilder AluMov() {
    WordBuilder b = TwoCf(0);
    b.Set(4, IsaField::ALU_LAST, 1).Set(4, IsaField::ALU_DST_GPR, 1).Set(4, IsaField::ALU_OP2_WRITE_MASK, 1);
    b.Set(4, IsaField::ALU_OP2_ALU_INST, 25);
    return b;
}

// The X selects stay 0, so with 1, 2 and 3 for Y, Z and W both the result and the coordinates keep
// their natural order.
WordBuilder TexSample() {
    WordBuilder b = TwoCf(1);
    b.Set(4, IsaField::TEX_TEX_INST, 16).Set(4, IsaField::TEX_DST_SEL_Y, 1).Set(4, IsaField::TEX_DST_SEL_Z, 2);
    b.Set(4, IsaField::TEX_DST_SEL_W, 3).Set(4, IsaField::TEX_SRC_SEL_Y, 1).Set(4, IsaField::TEX_SRC_SEL_Z, 2);
    b.Set(4, IsaField::TEX_SRC_SEL_W, 3).Set(4, IsaField::FETCH_WORD3, 0x0DEADFEC);
    for (IsaField f : {IsaField::TEX_COORD_TYPE_X, IsaField::TEX_COORD_TYPE_Y, IsaField::TEX_COORD_TYPE_Z,
                       IsaField::TEX_COORD_TYPE_W}) {
        b.Set(4, f, 1);
    }
    return b;
}

WordBuilder VtxFetch() {
    WordBuilder b = TwoCf(2);
    b.Set(4, IsaField::VTX_DST_GPR, 1).Set(4, IsaField::VTX_DST_SEL_Y, 1).Set(4, IsaField::VTX_DST_SEL_Z, 2);
    b.Set(4, IsaField::VTX_DST_SEL_W, 3).Set(4, IsaField::VTX_USE_CONST_FIELDS, 1);
    // The fourth dword has to equal what the assembler writes there, because DocumentedForms
    // compares the complete code of a fetch built from this.
    b.Set(4, IsaField::FETCH_WORD3, 0x0DEADFEC);
    return b;
}

// PS and PV read before any writer of them is known (here after a group that wrote
// neither the trans slot nor y) print without a number, and read back.
TEST(ListAsmRoundTripTest, PreviousResultsWithoutAWriter) {
    // Select 255 is PS and 254 is PV. PS has no component of its own, so its channel stays 0,
    // while PV reads channel 1, which prints as y.
    for (uint32_t sel : {255u, 254u}) {
        WordBuilder b = AluMov();
        b.Set(0, IsaField::CF_ALU_COUNT, 1);
        // The second group starts at dword 6, since the first is one instruction of two dwords.
        // That first group writes x alone, so neither PV.y nor PS has a writer to refer to.
        b.Set(6, IsaField::ALU_LAST, 1).Set(6, IsaField::ALU_DST_GPR, 2).Set(6, IsaField::ALU_OP2_WRITE_MASK, 1);
        b.Set(6, IsaField::ALU_OP2_ALU_INST, 25);
        b.Set(6, IsaField::ALU_SRC0_SEL, sel).Set(6, IsaField::ALU_SRC0_CHAN, sel == 254 ? 1 : 0);
        Image original;
        ImageFromWords(b.words, original);
        const std::string listing = Disassemble(original);
        EXPECT_NE(listing.find(sel == 255 ? "R2.x,  PS      " : "R2.x,  PV.y      "), std::string::npos)
            << listing << g_listing;
        Image again;
        std::string log;
        ASSERT_TRUE(Assemble(listing, 0, 0, again, &log)) << log << "\n" << listing;
        const std::vector<uint8_t> code = again.Code();
        // The checks below read dwords 6 and 7, so at least eight have to be there.
        ASSERT_GE(code.size(), 8 * 4u);
        std::vector<uint32_t> words(code.size() / 4);
        std::memcpy(words.data(), code.data(), words.size() * 4);
        EXPECT_EQ(IsaFieldCodec::InstanceA().Get(IsaField::ALU_SRC0_SEL, &words[6]), sel);
        // The unread second source comes back as select 248 (a documented non-reversible form).
        b.Set(6, IsaField::ALU_SRC1_SEL, 248);
        // The expected words take the select that the assembler fills in, and then both dwords of
        // the second instruction have to match exactly.
        EXPECT_EQ(words[6], b.words[6]);
        EXPECT_EQ(words[7], b.words[7]);
    }
}

// The forms the listing language cannot express: each printed listing is refused
// or assembles to other words, for the reason given.
TEST(ListAsmNonReversibleTest, DocumentedForms) {
    struct Case {
        const char* why;
        WordBuilder words;
        bool refused; // else: assembles, and differs in `field`
        // Used only by a case that assembles. The refused cases put CF_ADDR here to fill the
        // place.
        IsaField field;
    };
    // Nearly every case starts from a builder that is valid as it stands and changes a field or
    // two, so a refusal or a difference can be traced to that change.
    std::vector<Case> cases;
    // A source the operation does not read is not printed; it assembles as select 248.
    cases.push_back({"unused source select", AluMov(), false, IsaField::ALU_SRC1_SEL});
    // The fetch constant is always printed, and naming it sets USE_CONST_FIELDS.
    {
        WordBuilder b = VtxFetch();
        b.Set(4, IsaField::VTX_USE_CONST_FIELDS, 0).Set(4, IsaField::VTX_DATA_FORMAT, 35);
        cases.push_back({"vertex fetch without constant fields", b, false, IsaField::VTX_USE_CONST_FIELDS});
    }
    {
        // Only two CF words are needed here and no clause follows, so this case doesn't start from
        // TwoCf.
        WordBuilder b(4);
        b.Set(0, IsaField::CF_CF_INST, 12).Set(0, IsaField::CF_BARRIER, 1);
        b.Set(2, IsaField::CF_END_OF_PROGRAM, 1).Set(2, IsaField::CF_BARRIER, 1);
        cases.push_back({"PUSH_ELSE has no word in the listing language", b, true, IsaField::CF_ADDR});
    }
    {
        WordBuilder b = AluMov();
        b.Set(4, IsaField::ALU_PRED_SEL, 2);
        cases.push_back({"predicated operations print a (!p) prefix the grammar lacks", b, true, IsaField::CF_ADDR});
    }
    {
        WordBuilder b = TexSample();
        b.Set(0, IsaField::CF_END_OF_PROGRAM, 1);
        cases.push_back({"END_OF_PROGRAM of a fetch CF word is printed after its clause", b, true, IsaField::CF_ADDR});
    }
    {
        WordBuilder b = TexSample();
        b.Set(4, IsaField::TEX_LOD_BIAS, 24);
        cases.push_back({"LOD bias has no word in the listing language", b, true, IsaField::CF_ADDR});
    }
    {
        WordBuilder b = VtxFetch();
        b.Set(4, IsaField::VTX_VTX_INST, 1);
        cases.push_back({"VSEMANTIC prints SEM_ID%d, the scanner reads semid", b, true, IsaField::CF_ADDR});
    }
    {
        WordBuilder b = AluMov();
        b.Set(0, IsaField::CF_ALU_KCACHE_MODE0, 3);
        cases.push_back({"loop-relative constant windows (aL+) are not in the grammar", b, true, IsaField::CF_ADDR});
    }
    {
        WordBuilder b = TexSample();
        b.Set(4, IsaField::TEX_SRC_REL, 1);
        cases.push_back({"relative fetch registers print [AL] after the register", b, true, IsaField::CF_ADDR});
    }
    for (Case& c : cases) {
        Image original;
        ImageFromWords(c.words.words, original);
        const std::string listing = Disassemble(original);
        // The disassembler has to print all of these forms. What the cases document is how the
        // assembler takes the printed text.
        ASSERT_EQ(listing.rfind("<failed", 0), std::string::npos) << c.why << "\n" << g_listing;
        Image again;
        std::string log;
        const bool assembled = Assemble(listing, 0, 0, again, &log);
        if (c.refused) {
            EXPECT_FALSE(assembled) << c.why << "\n" << listing;
            // Failing to assemble is not enough: the failure has to come from the grammar, not
            // from a later stage.
            EXPECT_NE(log.find("parse error"), std::string::npos) << c.why;
            continue;
        }
        ASSERT_TRUE(assembled) << c.why << "\n" << log;
        const std::vector<uint8_t> code = again.Code();
        // The assembled code ends with the clause; the original's zero tail is not text.
        ASSERT_LE(code.size(), c.words.words.size() * 4) << c.why;
        // The shorter code is padded with zeros to the original's length so that the two can be
        // compared word by word. The size check above keeps the copy inside this buffer.
        std::vector<uint32_t> words(c.words.words.size(), 0u);
        std::memcpy(words.data(), code.data(), code.size());
        // If the language learns to express the form, this fails and the case no longer belongs in
        // the list.
        EXPECT_NE(words, c.words.words) << c.why;
        // The difference is the named field of the clause word, nothing else.
        std::vector<uint32_t> expected = c.words.words;
        // Moves the assembled value of the named field into a copy of the original. If that makes
        // the two equal, no other bit has changed. The field is read at dword 4, so a case that
        // assembles has to name a field of the clause instruction.
        IsaFieldCodec::InstanceA().Set(c.field, &expected[4], IsaFieldCodec::InstanceA().Get(c.field, &words[4]));
        EXPECT_EQ(words, expected) << c.why;
    }
}

} // namespace
