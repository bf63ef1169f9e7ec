// The image container: layout, round trips, constants, and refusal of malformed images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "src/cl/lib/Image.h"

namespace tevcl {
namespace {

// Builds the value from single bytes, low byte first, so neither the host's byte order nor the
// alignment of the offset matters. Each byte is widened before the shift, which keeps the top byte
// out of the sign bit of an int. There is no bounds check; the caller must keep at + 3 inside the
// vector.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// For the ELF header's 16-bit fields. Put32 at offset 18 would also overwrite the field behind it,
// and at offset 50 it would run into the first program header at 52.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Turns the malloc block from PackBinary into a vector and frees it, so tests need no cleanup.
// EXPECT is used because ASSERT cannot return from a function with a result; a failed pack gives
// an empty vector.
std::vector<uint8_t> Pack(EncodingList& list) {
    uint32_t size = 0;
    void* image = nullptr;
    EXPECT_TRUE(PackBinary(&size, &image, list));
    if (image == nullptr) return {};
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + size);
    std::free(image);
    return bytes;
}

// A fully populated encoding whose arrays live as long as the fixture.
struct RichEncoding {
    uint32_t inputs[3] = {7, 8, 9};
    uint32_t outputs[2] = {0x11, 0x22};
    uint32_t globals[1] = {5};
    uint32_t scratch[2] = {64, 128};
    uint32_t persistent[1] = {3};
    WordPair cbuffers[2] = {{0, 16}, {2, 4096}};
    WordPair samplers[1] = {{1, 3}};
    WordPair progInfo[3] = {{0x2301, 4}, {0xA1B6, 0x10}, {0x80000000, 1}};
    // Each record is index, kind and four values. Kind 3 is float with slots 0 to 255, kind 2 is
    // integer and kind 1 is boolean, both with indexes up to 31. The records already stand in the
    // order in which unpacking returns them, so the round trip can compare by position.
    ConstRecord constants[5] = {
        {3, 3, {1, 2, 3, 4}},                           // float 3
        {255, 3, {5, 6, 7, 8}},                         // last float slot
        {31, 2, {9, 10, 11, 12}},                       // last integer slot
        {0, 2, {13, 14, 15, 16}}, {4, 1, {1, 0, 0, 0}}, // boolean 4
    };
    uint8_t code[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    SymbolRecord symbols[2] = {{"in0", 7, 2}, {"cb", 2, 10}};
    Note14Entry note14[1] = {{{0xA, 0xB, 0xC}}};

    // The returned fields are counts and pointers into this object, so it must outlive their use,
    // and a count has to change together with its array. note14 is left out; the round-trip test
    // attaches it to one encoding only.
    EncodingFields Fields(uint32_t machine, uint32_t programType) const {
        EncodingFields f;
        f.machine = machine;
        f.programType = programType;
        f.inputs = {3, inputs};
        f.outputs = {2, outputs};
        f.condOut = 0xC0;
        f.earlyExit = 1;
        f.globalBuffers = {1, globals};
        f.scratchBuffers = {2, scratch};
        f.persistentBuffers = {1, persistent};
        f.constants = {5, constants};
        f.constantBuffers = {2, cbuffers};
        f.inputSamplerMaps = {1, samplers};
        f.progInfo = {3, progInfo};
        f.codeSize = sizeof code;
        f.code = code;
        f.symbols = {2, symbols};
        return f;
    }
};

// The fixed parts add up to 448 bytes: 52 for the ELF header, 96 for three program headers, 20 for
// one dictionary entry, 40 for the section names and 240 for six section headers. The notes and
// the load segment fill the remaining 5042.
TEST(ImageLayout, EmptyEncodingIs5490Bytes) {
    EncodingList list;
    EncodingFields f;
    f.machine = 0;
    AddEncoding(list, f);
    const std::vector<uint8_t> b = Pack(list);
    ASSERT_EQ(b.size(), 5490u);
    // ELF header.
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1, 0x64, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b.data(), ident, 16), 0);
    EXPECT_EQ(Get32(b, 16), 0x007D0002u); // type 2, machine 0x7D
    EXPECT_EQ(Get32(b, 28), 52u);
    EXPECT_EQ(Get32(b, 32), 52u + 96 + 20 + 40);
    EXPECT_EQ(Get32(b, 36), 1u);
    // From here each word holds two 16-bit fields, the low half first: header size 52 with program
    // header size 32, then 3 program headers with section header size 40, then 6 sections with the
    // name table at index 1.
    EXPECT_EQ(Get32(b, 40), 52u | 32u << 16);
    EXPECT_EQ(Get32(b, 44), 3u | 40u << 16);
    EXPECT_EQ(Get32(b, 48), 6u | 1u << 16);
    // Section-name table.
    EXPECT_EQ(std::memcmp(b.data() + 168, "\0.shstrtab\0.text\0.data\0.symtab\0.strtab\0\0", 40), 0);
    // The dictionary entry covers notes and load segment.
    const uint32_t noteOffset = 52 + 96 + 20 + 40 + 240;
    EXPECT_EQ(Get32(b, 148), 0u);
    EXPECT_EQ(Get32(b, 156), noteOffset);
    EXPECT_EQ(Get32(b, 160), 5490u - noteOffset);
    // First note: INPUTS with an empty descriptor and the "QVO TEV" name.
    EXPECT_EQ(Get32(b, noteOffset), 8u);
    EXPECT_EQ(Get32(b, noteOffset + 4), 0u);
    EXPECT_EQ(Get32(b, noteOffset + 8), 2u);
    EXPECT_EQ(std::memcmp(b.data() + noteOffset + 12, "QVO TEV", 8), 0);
    uint32_t size = 0;
    ASSERT_TRUE(GetBinarySize(b.data(), &size));
    EXPECT_EQ(size, 5490u);
}

TEST(ImageLayout, TwoEncodingsFollowEachOther) {
    RichEncoding rich;
    EncodingList list;
    AddEncoding(list, rich.Fields(5, 0));
    AddEncoding(list, rich.Fields(0, 0));
    const std::vector<uint8_t> b = Pack(list);
    const uint32_t shoff = Get32(b, 32);
    // Two encodings need five program headers, one for the dictionary and two for each encoding,
    // and two dictionary entries of 20 bytes. The name table stays at 40 bytes because both
    // encodings share its names.
    ASSERT_EQ(shoff, 52u + 5 * 32 + 40 + 40);
    // The field argument counts words in a 40-byte section header: 0 name, 4 offset, 5 size, 6
    // link, 7 info, 9 entry size. Sections 0 and 1 are the null section and the name table,
    // encoding 0 has 2 to 5 and encoding 1 has 6 to 9, in the order text, data, symtab, strtab.
    auto section = [&](int i, int field) { return Get32(b, shoff + 40 * i + 4 * field); };
    // Encoding 1's notes start right after encoding 0's string table.
    const uint32_t strtab0End = section(5, 4) + section(5, 5);
    EXPECT_EQ(Get32(b, 52 + 5 * 32 + 20 + 8), strtab0End);
    // The name is an offset into the shared table: 1 + 10 + 6 + 6 bytes stand before ".symtab".
    EXPECT_EQ(section(8, 0), 23u); // ".symtab"
    EXPECT_EQ(section(8, 6), 9u);  // links to its string table
    EXPECT_EQ(section(8, 7), 1u);
    EXPECT_EQ(section(8, 9), 16u);
    EXPECT_EQ(section(7, 5), kConstantBlockSize);
    EXPECT_EQ(section(7, 9), kConstantBlockSize);
    // String table: "\0in0\0cb\0\0".
    EXPECT_EQ(section(5, 5), 2u + 4 + 3);
    EXPECT_EQ(std::memcmp(b.data() + section(5, 4), "\0in0\0cb\0\0", 9), 0);
    uint32_t size = 0;
    ASSERT_TRUE(GetBinarySize(b.data(), &size));
    EXPECT_EQ(size, b.size());
}

TEST(ImageLayout, RepeatedEncodingIsRefusedBeforeWriting) {
    EncodingList list;
    EncodingFields f;
    f.machine = 4;
    f.programType = 1;
    AddEncoding(list, f);
    AddEncoding(list, f);
    // Marker values that a successful pack would replace. The two encodings share machine 4 and
    // program type 1, and the refusal must leave both outputs untouched. The pointer is only
    // compared, not followed or freed.
    uint32_t size = 77;
    void* image = reinterpret_cast<void*>(0x1);
    EXPECT_FALSE(PackBinary(&size, &image, list));
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(image, reinterpret_cast<void*>(0x1));
}

TEST(ImageRoundTrip, PackUnpackPackGivesSameBytes) {
    RichEncoding rich;
    EncodingList list;
    AddEncoding(list, rich.Fields(6, 4));
    AddEncoding(list, rich.Fields(4, 4));
    // Only the second encoding gets this entry, and read[1] below is that encoding because
    // unpacking keeps the order of the list.
    list[1].note14 = {1, rich.note14};
    const std::vector<uint8_t> first = Pack(list);

    EncodingList read;
    ASSERT_TRUE(UnpackBinary(read, first.data()));
    ASSERT_EQ(read.size(), 2u);
    const ImageEncoding& e = read[1];
    EXPECT_EQ(e.machine, 4u);
    EXPECT_EQ(e.programType, 4u);
    ASSERT_EQ(e.inputs.count, 3u);
    EXPECT_EQ(e.inputs.data[2], 9u);
    EXPECT_EQ(e.condOut, 0xC0u);
    EXPECT_EQ(e.earlyExit, 1u);
    ASSERT_EQ(e.progInfo.count, 3u);
    EXPECT_EQ(e.progInfo.data[1].first, 0xA1B6u);
    ASSERT_EQ(e.codeSize, 12u);
    EXPECT_EQ(std::memcmp(e.code, rich.code, 12), 0);
    ASSERT_EQ(e.symbols.count, 2u);
    EXPECT_STREQ(e.symbols.data[1].name, "cb");
    EXPECT_EQ(e.symbols.data[1].noteType, 10u);
    ASSERT_EQ(e.note14.count, 1u);
    EXPECT_EQ(e.note14.data[0].words[2], 0xCu);
    // Constants come back floats first, then integers, then booleans.
    ASSERT_EQ(e.constants.count, 5u);
    EXPECT_EQ(e.constants.data[0].kind, 3u);
    EXPECT_EQ(e.constants.data[1].index, 255u);
    EXPECT_EQ(e.constants.data[1].values[3], 8u);
    EXPECT_EQ(e.constants.data[2].kind, 2u);
    EXPECT_EQ(e.constants.data[2].values[0], 9u);
    EXPECT_EQ(e.constants.data[4].kind, 1u);
    EXPECT_EQ(e.constants.data[4].values[0], 1u);

    EncodingList copy;
    for (size_t i = 0; i < read.size(); ++i) AppendEncodingCopy(copy, read[i]);
    // Comparing whole images also covers what the checks above do not name, such as scratch
    // buffers and sampler maps. The copies are appended in the order read, since the encodings'
    // places in the image follow the list.
    EXPECT_EQ(Pack(copy), first);
}

TEST(ImageConstants, NotesListTheirEntriesInKindOrder) {
    // Given as integer 1, float 0, float 9 and read back as float 0, float 9, integer 1: grouped
    // by kind, floats first.
    ConstRecord constants[3] = {{1, 2, {4, 4, 4, 4}}, {0, 3, {1, 1, 1, 1}}, {9, 3, {2, 2, 2, 2}}};
    EncodingList list;
    EncodingFields f;
    f.constants = {3, constants};
    AddEncoding(list, f);
    const std::vector<uint8_t> b = Pack(list);
    EncodingList read;
    ASSERT_TRUE(UnpackBinary(read, b.data()));
    ASSERT_EQ(read[0].constants.count, 3u);
    EXPECT_EQ(read[0].constants.data[0].index, 0u);
    EXPECT_EQ(read[0].constants.data[1].index, 9u);
    EXPECT_EQ(read[0].constants.data[2].kind, 2u);
    EXPECT_EQ(read[0].constants.data[2].values[1], 4u);
}

TEST(ImageConstants, KindFourIsStoredWithoutNote) {
    ConstRecord constants[1] = {{5, 4, {0xAA, 0xBB, 0xCC, 0xDD}}};
    EncodingList list;
    EncodingFields f;
    f.constants = {1, constants};
    AddEncoding(list, f);
    const std::vector<uint8_t> b = Pack(list);
    const uint32_t shoff = Get32(b, 32);
    // Section 3 is .data, and the word at +16 of its header is the file offset of the constant
    // block. Kind 4 uses the float slots, so index 5 lands at 5 * 16 = 80. The values are in the
    // block, yet unpacking lists no constant for them.
    const uint32_t data = Get32(b, shoff + 40 * 3 + 16);
    EXPECT_EQ(Get32(b, data + 80), 0xAAu);
    EXPECT_EQ(Get32(b, data + 92), 0xDDu);
    EncodingList read;
    ASSERT_TRUE(UnpackBinary(read, b.data()));
    EXPECT_EQ(read[0].constants.count, 0u);
}

TEST(ImageConstants, OutOfRangeIndexesAreNotStored) {
    std::vector<uint8_t> block(kConstantBlockSize, 0);
    // Each index is one past the last slot of its kind. Without a check per kind, float 256 would
    // be written at 256 * 16 = 0x1000, which is integer slot 0, so the whole block is compared
    // with zeros.
    ConstRecord constants[3] = {{256, 3, {1, 1, 1, 1}}, {32, 2, {2, 2, 2, 2}}, {32, 1, {3, 0, 0, 0}}};
    FillConstantBlock(constants, 3, block.data());
    EXPECT_EQ(block, std::vector<uint8_t>(kConstantBlockSize, 0));
}

TEST(ImageConstants, EveryRecordIsProcessedPastTheFirst256) {
    std::vector<ConstRecord> constants(300);
    // Indexes wrap at 256, so records 256 to 298 hit slots 0 to 42 a second time and the later
    // record wins. Slot 42 first receives 42 and then 298, which is what back[298] must read.
    for (uint32_t i = 0; i < 300; ++i) constants[i] = {i % 256, 3, {i, i, i, i}};
    // The last record is an integer, so its values can be found in a slot that no float record
    // touches: integers start at 0x1000, and slot 7 is 112 bytes further.
    constants[299] = {7, 2, {0x77, 0, 0, 0x78}};
    std::vector<uint8_t> block(kConstantBlockSize, 0);
    FillConstantBlock(constants.data(), 300, block.data());
    EXPECT_EQ(Get32(block, 0x1000 + 16 * 7), 0x77u);
    EXPECT_EQ(Get32(block, 0x1000 + 16 * 7 + 12), 0x78u);
    std::vector<ConstRecord> back(300);
    // ReadConstantBlock fills in the values only. Index and kind must be set first, because they
    // tell it which slot to read.
    for (uint32_t i = 0; i < 300; ++i) back[i] = {constants[i].index, constants[i].kind, {}};
    ReadConstantBlock(block.data(), back.data(), 300);
    EXPECT_EQ(back[299].values[3], 0x78u);
    EXPECT_EQ(back[298].values[0], 298u);
}

// The checked points show growth by one below 16, doubling from 16 to 512, and 512 more at 1024.
// Seventeen appends therefore end at 32: the seventeenth finds 16 slots full.
TEST(ImageList, CapacityGrowsByTheListRule) {
    EXPECT_EQ(NextListCapacity(0), 1u);
    EXPECT_EQ(NextListCapacity(15), 16u);
    EXPECT_EQ(NextListCapacity(16), 32u);
    EXPECT_EQ(NextListCapacity(511), 1022u);
    EXPECT_EQ(NextListCapacity(512), 1024u);
    EXPECT_EQ(NextListCapacity(1024), 1536u);
    EncodingList list;
    for (int i = 0; i < 17; ++i) list.Append();
    EXPECT_EQ(list.capacity(), 32u);
    EXPECT_EQ(FindEncoding(list, 3, 3), nullptr);
}

// --- Malformed images ---------------------------------------------------------

struct Offsets {
    uint32_t shoff, note, text, data, symtab, strtab;
};

// Fits images with a single encoding, whose sections are numbers 2 to 5. The second program
// header, at 52 + 32, describes the notes, and its word at +4 is their file offset.
Offsets Locate(const std::vector<uint8_t>& b) {
    Offsets o{};
    o.shoff = Get32(b, 32);
    o.note = Get32(b, 52 + 32 + 4); // first note program header
    o.text = o.shoff + 40 * 2;
    o.data = o.shoff + 40 * 3;
    o.symtab = o.shoff + 40 * 4;
    o.strtab = o.shoff + 40 * 5;
    return o;
}

struct Corruption {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const Offsets&)> apply;
};

// GoogleTest finds this through the argument's namespace, so it must stay next to Corruption;
// otherwise failures would show the parameter as raw bytes.
void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }

class MalformedImage : public ::testing::TestWithParam<Corruption> {};

TEST_P(MalformedImage, IsRefusedWithoutReadingOutside) {
    RichEncoding rich;
    EncodingList list;
    AddEncoding(list, rich.Fields(0, 0));
    std::vector<uint8_t> b = Pack(list);
    // Must come before apply, because a corruption may overwrite the header fields that Locate
    // reads.
    const Offsets o = Locate(b);
    GetParam().apply(b, o);
    // A host hands over as many bytes as the header claims: pad to that, then copy
    // into an exact-size heap block so that any read past the end is a finding.
    uint32_t claimed = 0;
    if (GetBinarySize(b.data(), &claimed) && claimed > b.size()) {
        // Keeps a corrupted size field from making the test allocate a huge block. The subtraction
        // cannot wrap, since claimed is known to be larger here.
        ASSERT_LT(claimed - b.size(), 4096u);
        b.resize(claimed, 0);
    }
    auto* exact = static_cast<uint8_t*>(std::malloc(b.size()));
    std::memcpy(exact, b.data(), b.size());
    EncodingList read;
    EXPECT_FALSE(UnpackBinary(read, exact));
    // A refusal must also leave the list empty, with no half-read encoding in it.
    EXPECT_TRUE(read.empty());
    std::free(exact);
}

// One encoding means three program headers, so its dictionary entry starts at 148.
const uint32_t kDictEntry = 52 + 3 * 32;

// Each entry damages one aspect of an otherwise valid image. Offsets from 52 on are program
// headers: 52 is the dictionary's type, 52 + 16 its size and 52 + 32 + 16 the size of the note
// segment. A dictionary size of 30, for example, holds one 20-byte entry and half of a second. The
// name becomes part of the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, MalformedImage,
    ::testing::Values(
        Corruption{"BadMagic", [](auto& b, auto&) { b[1] = 'X'; }},
        Corruption{"BadOsAbi", [](auto& b, auto&) { b[7] = 0; }},
        Corruption{"BadClass", [](auto& b, auto&) { b[4] = 2; }},
        Corruption{"BadMachine", [](auto& b, auto&) { Put16(b, 18, 3); }},
        Corruption{"ZeroProgramHeaderOffset", [](auto& b, auto&) { Put32(b, 28, 0); }},
        Corruption{"ZeroSectionHeaderOffset", [](auto& b, auto&) { Put32(b, 32, 0); }},
        Corruption{"NoDictionary", [](auto& b, auto&) { Put32(b, 52, 6); }},
        Corruption{"SectionNameIndexOutside", [](auto& b, auto&) { Put16(b, 50, 9); }},
        Corruption{"SectionHeadersPastExtent", [](auto& b, auto&) { Put32(b, 32, 0xFFFFFF00u); }},
        Corruption{"ProgramHeadersPastExtent", [](auto& b, auto&) { Put32(b, 28, 0x7FFFFFF0u); }},
        Corruption{"DictionaryPastExtent", [](auto& b, auto&) { Put32(b, 52 + 4, 0xFFFFFFF0u); }},
        Corruption{"DictionaryEntryCrossesSegment", [](auto& b, auto&) { Put32(b, 52 + 16, 30); }},
        Corruption{"EncodingRangePastExtent",
                   [](auto& b, auto&) { Put32(b, kDictEntry + 12, 0xFFFFFFF0u); }},
        Corruption{"NoteSegmentRunsIntoCode",
                   [](auto& b, auto&) { Put32(b, 52 + 32 + 16, Get32(b, 52 + 32 + 16) + 8); }},
        Corruption{"NoteDescriptorCrossesSegment",
                   [](auto& b, auto& o) { Put32(b, o.note + 4, 0x00100000); }},
        Corruption{"NoteNameCrossesSegment",
                   [](auto& b, auto& o) { Put32(b, o.note, 0x7FFFFFFF); }},
        Corruption{"NoteOverlapsLoadSegment",
                   [](auto& b, auto&) {
                     // The last note's descriptor claims the bytes of the code that follows.
                     const uint32_t noteStart = Get32(b, 52 + 32 + 4), noteSize = Get32(b, 52 + 32 + 16);
                     uint32_t pos = noteStart, last = pos;
                     while (pos < noteStart + noteSize) {
                       // Remembers the start of the current note before stepping over it, so that
                       // last names the final note when the loop ends.
                       last = pos;
                       pos += 12 + Get32(b, pos) + Get32(b, pos + 4);
                     }
                     // The segment size in the program header stays as it was, so only the
                     // descriptor reaches 8 bytes past the end of the notes.
                     Put32(b, last + 4, Get32(b, last + 4) + 8);
                   }},
        Corruption{"CondOutDescriptorTooSmall",
                   [](auto& b, auto& o) {
                     // Third note is CONDOUT; shrink its descriptor and pad the name instead.
                     uint32_t pos = o.note;
                     for (int i = 0; i < 2; ++i) pos += 12 + Get32(b, pos) + Get32(b, pos + 4);
                     ASSERT_EQ(Get32(b, pos + 8), 4u);
                     // The sizes were 8 and 4 and become 10 and 2. The sum stays 12, so the walk
                     // still finds the next note, and only the descriptor, now too short for a
                     // 32-bit value, can cause the refusal.
                     Put32(b, pos, 10);
                     Put32(b, pos + 4, 2);
                   }},
        Corruption{"TextPastExtent", [](auto& b, auto& o) { Put32(b, o.text + 20, 0x7FFFFFFF); }},
        Corruption{"DataSmallerThanBlock", [](auto& b, auto& o) { Put32(b, o.data + 20, 16); }},
        Corruption{"ZeroSizeSymtab", [](auto& b, auto& o) { Put32(b, o.symtab + 20, 0); }},
        Corruption{"SymtabPastExtent", [](auto& b, auto& o) { Put32(b, o.symtab + 20, 0x7FFFFFF0); }},
        Corruption{"SymtabLinkOutside", [](auto& b, auto& o) { Put32(b, o.symtab + 24, 40); }},
        Corruption{"StrtabPastExtent", [](auto& b, auto& o) { Put32(b, o.strtab + 20, 0x7FFFFFF0); }},
        Corruption{"SymbolNameOffsetOutside",
                   [](auto& b, auto& o) { Put32(b, Get32(b, o.symtab + 16) + 16, 500); }},
        Corruption{"SymbolNameUnterminated",
                   [](auto& b, auto& o) {
                     const uint32_t s = Get32(b, o.strtab + 16), n = Get32(b, o.strtab + 20);
                     // Starts at 1 to keep the leading zero. All later bytes become 'x',
                     // terminators included, so a name read without regard to the table's size
                     // would run past its end.
                     for (uint32_t i = 1; i < n; ++i) b[s + i] = 'x';
                   }},
        Corruption{"SectionNameTablePastExtent",
                   [](auto& b, auto& o) { Put32(b, o.shoff + 40 + 16, 0x7FFFFF00); }}),
    [](const ::testing::TestParamInfo<Corruption>& info) { return std::string(info.param.name); });

TEST(MalformedImage, EveryTruncationIsRefusedOrSizedPastTheEnd) {
    RichEncoding rich;
    EncodingList list;
    AddEncoding(list, rich.Fields(1, 0));
    const std::vector<uint8_t> b = Pack(list);
    // A host knows the length of what it holds: an image is usable only when the
    // header claims no more than that. Every shorter prefix must be caught by that check.
    for (size_t n = 52; n < b.size(); n += 7) {
        uint32_t claimed = 0;
        ASSERT_TRUE(GetBinarySize(b.data(), &claimed));
        EXPECT_GT(claimed, n);
    }
}

TEST(MalformedImage, UnknownSectionNamesAndNotesAreSkipped) {
    RichEncoding rich;
    EncodingList list;
    AddEncoding(list, rich.Fields(2, 0));
    std::vector<uint8_t> b = Pack(list);
    const Offsets o = Locate(b);
    Put32(b, o.text, 500);    // name offset past the section-name table: ignored
    Put32(b, o.note + 8, 99); // unknown note type: skipped
    EncodingList read;
    ASSERT_TRUE(UnpackBinary(read, b.data()));
    // The section is no longer recognised as code, so the code is absent but the image is still
    // accepted.
    EXPECT_EQ(read[0].codeSize, 0u);
    EXPECT_EQ(read[0].inputs.count, 0u);
    // The outputs follow the skipped note, so finding them shows that the reader steps over an
    // unknown type by its sizes and does not stop there.
    EXPECT_EQ(read[0].outputs.count, 2u);
}

} // namespace
} // namespace tevcl
