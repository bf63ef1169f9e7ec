// The exported interface, loaded the way a host loads it: dlopen and dlsym by name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <tevcl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "src/cl/lib/Image.h"

namespace {

// Each pointer takes its type from the header's own declaration through decltype, so a changed
// signature in tevcl.h changes the calls below at compile time. The values come from dlsym on
// handle and are usable only after Find has filled them.
struct Api {
    void* handle = nullptr;
    decltype(&tevclGetVersion) GetVersion;
    decltype(&tevclCompile) Compile;
    decltype(&tevclLink) Link;
    decltype(&tevclAssembleObject) AssembleObject;
    decltype(&tevclDisassembleImage) DisassembleImage;
    decltype(&tevclDisassembleObject) DisassembleObject;
    decltype(&tevclImageGetSize) ImageGetSize;
    decltype(&tevclImageWrite) ImageWrite;
    decltype(&tevclFreeImage) FreeImage;
    decltype(&tevclFreeObject) FreeObject;
    decltype(&tevclGetErrorString) GetErrorString;
    decltype(&tevclExtSupported) ExtSupported;
    decltype(&tevclExtGetProc) ExtGetProc;

    // F is deduced from the member passed in, which gives the cast its target type. It returns
    // void because ASSERT_NE needs that. A missing symbol ends only this call, so SetUp goes on
    // and reports other missing names too.
    template <class F>
    void Find(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(handle, name));
        ASSERT_NE(f, nullptr) << name;
    }
    // F appears only in the return type, so callers must name it, as in Ext<tevclConfigFn>. A
    // function that returns a value cannot use ASSERT macros, hence EXPECT. If the lookup stores
    // nothing, the caller gets null.
    template <class F>
    F Ext(uint32_t id, const char* name) {
        void* p = nullptr;
        EXPECT_EQ(ExtGetProc(&p, id, name), TEVCL_OK) << name;
        return reinterpret_cast<F>(p);
    }
};

// Opens the library anew for each test and closes it afterwards. MakeImage and the unpacking in
// the tests call tevcl functions directly, not through the handle, so images are built and read
// back independently of the exported entry points.
class Exports : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves undefined functions at load, so an unmet dependency fails here and not
        // in the middle of a test. RTLD_LOCAL keeps the library's symbols out of the global scope,
        // so they can be reached only through this handle.
        api.handle = dlopen(TEVCL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(api.handle, nullptr) << dlerror();
        api.Find(api.GetVersion, "tevclGetVersion");
        api.Find(api.Compile, "tevclCompile");
        api.Find(api.Link, "tevclLink");
        api.Find(api.AssembleObject, "tevclAssembleObject");
        api.Find(api.DisassembleImage, "tevclDisassembleImage");
        api.Find(api.DisassembleObject, "tevclDisassembleObject");
        api.Find(api.ImageGetSize, "tevclImageGetSize");
        api.Find(api.ImageWrite, "tevclImageWrite");
        api.Find(api.FreeImage, "tevclFreeImage");
        api.Find(api.FreeObject, "tevclFreeObject");
        api.Find(api.GetErrorString, "tevclGetErrorString");
        api.Find(api.ExtSupported, "tevclExtSupported");
        api.Find(api.ExtGetProc, "tevclExtGetProc");
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the handle can still be
        // null here.
        if (api.handle != nullptr) {
            // dlclose drops one reference and need not unload the library, so settings such as
            // YEM_NUM_GPRS could otherwise reach the next test. The clear has to come before
            // dlclose, while the function pointer is still valid.
            auto clear = api.Ext<tevclClearConfigFn>(TEVCL_EXT_CONFIG, "tevclClearConfig");
            if (clear != nullptr) clear();
            dlclose(api.handle);
        }
    }

    // Packs a one-encoding image with the library's own writer (heap block, std::free).
    static std::vector<uint8_t> MakeImage(std::vector<std::pair<uint32_t, uint32_t>> encodings) {
        tevcl::EncodingList list;
        static const uint8_t code[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // Each pair is {machine, program type}. For example {{5, 0}, {0, 0}} packs two encodings
        // that carry the same eight code bytes and differ only in machine.
        for (auto [machine, type] : encodings) {
            tevcl::EncodingFields f;
            f.machine = machine;
            f.programType = type;
            f.code = code;
            f.codeSize = 8;
            tevcl::AddEncoding(list, f);
        }
        uint32_t size = 0;
        void* image = nullptr;
        EXPECT_TRUE(tevcl::PackBinary(&size, &image, list));
        // The copy lets the heap block be freed here, so callers own a plain vector. Its length is
        // exactly the size PackBinary reported, which SizeAndWrite later compares with the
        // exported size query.
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + size);
        std::free(image);
        return bytes;
    }

    Api api;
};

// Stands in as a valid callback where another argument is the bad one, so a refusal cannot be
// blamed on the callback.
void IgnoreLine(const char*) {}

TEST_F(Exports, ExactlyTheHeaderFunctionsAreExported) {
    std::ifstream header(TEVCL_SOURCE_DIR "/include/tevcl.h");
    ASSERT_TRUE(header.good());
    std::stringstream text;
    text << header.rdbuf();
    std::set<std::string> declared;
    const std::string s = text.str();
    // The class [^;(]* cannot cross a semicolon or an opening parenthesis, so a match stays inside
    // one declaration and captures the name just before its parameter list. Declarations without
    // TEVCL_API are not collected.
    const std::regex decl(R"(TEVCL_API[^;(]*\b(tevcl\w+)\s*\()");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), decl); it != std::sregex_iterator(); ++it)
        declared.insert((*it)[1]);
    // Guards the parsing itself: if the pattern stopped matching, the set would shrink and this
    // would say so. The number equals the count of function pointers in Api, so a new export needs
    // a change in both places.
    EXPECT_EQ(declared.size(), 13u);

    // The -D option reads the dynamic symbol table, which is what dlsym searches, and
    // --defined-only drops the symbols the library merely imports.
    const std::string command = std::string("nm -D --defined-only ") + TEVCL_LIBRARY_PATH;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char kind = 0;
        char name[400];
        // A line such as "0000000000001130 T tevclLink" gives kind 'T' and the name. The address
        // is skipped by %*s and not counted, hence 2. The width 399 leaves room for the terminator
        // in name[400]. Functions, weak symbols and data count as exports, so a stray global
        // variable fails the test too.
        if (std::sscanf(line, "%*s %c %399s", &kind, name) == 2 &&
            (kind == 'T' || kind == 'W' || kind == 'D' || kind == 'B'))
            exported.insert(name);
    }
    // The exit status shows that nm really ran, so a missing tool is reported as such and not as a
    // library with no exports.
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_EQ(exported, declared);
    // The extension functions must be absent from the symbol table and be handed out by
    // tevclExtGetProc alone.
    for (const char* ext : {"tevclConfig", "tevclClearConfig", "tevclAssemble", "tevclDisassemble"})
        EXPECT_EQ(dlsym(api.handle, ext), nullptr) << ext;
}

TEST_F(Exports, VersionAndErrorTexts) {
    // This is the interface's own text, with a small e. The tests that assemble or disassemble
    // expect "No Error" with a capital E, which is the driver's message, so the two spellings must
    // not be unified.
    EXPECT_STREQ(api.GetErrorString(), "No error");
    uint32_t major = 0, minor = 0, impl = 0;
    ASSERT_EQ(api.GetVersion(&major, &minor, &impl), TEVCL_OK);
    EXPECT_EQ(major, 1u);
    EXPECT_EQ(minor, 2u);
    EXPECT_EQ(impl, 1u);
    // A refused link stores 1; a null-pointer version call keeps that code.
    void* out = nullptr;
    ASSERT_EQ(api.Link(&out, nullptr, 0), TEVCL_INVALID_PARAMETER);
    EXPECT_STREQ(api.GetErrorString(), "Parameter passed in is invalid");
    EXPECT_EQ(api.GetVersion(nullptr, &minor, &impl), TEVCL_INVALID_PARAMETER);
    EXPECT_STREQ(api.GetErrorString(), "Parameter passed in is invalid");
    // A successful version call does replace the stored code, unlike the refused one above, so the
    // text goes back to "No error".
    ASSERT_EQ(api.GetVersion(&major, &minor, &impl), TEVCL_OK);
    EXPECT_STREQ(api.GetErrorString(), "No error");
}

TEST_F(Exports, ExtensionLookups) {
    EXPECT_EQ(api.ExtSupported(TEVCL_EXT_CONFIG), TEVCL_OK);
    EXPECT_EQ(api.ExtSupported(TEVCL_EXT_ASSEMBLE), TEVCL_OK);
    EXPECT_EQ(api.ExtSupported(0x9003), TEVCL_INVALID_PARAMETER);
    // The value 0x1 is only a marker that is never dereferenced. It lets the checks tell an output
    // that was set to null from one that was left alone.
    void* p = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(api.ExtGetProc(&p, TEVCL_EXT_ASSEMBLE, "tevclConfig"), TEVCL_NOT_SUPPORTED);
    EXPECT_EQ(p, nullptr);
    p = reinterpret_cast<void*>(0x1);
    // An unknown extension id is refused before the output is touched, so the marker survives. A
    // known id with a name it does not own clears the output instead, as the lookup above shows.
    EXPECT_EQ(api.ExtGetProc(&p, 0x9000, "tevclConfig"), TEVCL_INVALID_PARAMETER);
    EXPECT_EQ(p, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(api.ExtGetProc(nullptr, TEVCL_EXT_CONFIG, "tevclConfig"), TEVCL_INVALID_PARAMETER);
    EXPECT_EQ(api.ExtGetProc(&p, TEVCL_EXT_CONFIG, nullptr), TEVCL_INVALID_PARAMETER);
    // Names are compared with their case: a small c in "tevclconfig" is enough to miss.
    EXPECT_EQ(api.ExtGetProc(&p, TEVCL_EXT_CONFIG, "tevclconfig"), TEVCL_NOT_SUPPORTED);
    // The first element spells out std::pair, which fixes the element type of the list, so the
    // remaining entries can be plain braces.
    for (auto [id, name] : {std::pair{TEVCL_EXT_CONFIG, "tevclConfig"},
                            {TEVCL_EXT_CONFIG, "tevclClearConfig"},
                            {TEVCL_EXT_ASSEMBLE, "tevclAssemble"},
                            {TEVCL_EXT_ASSEMBLE, "tevclDisassemble"}}) {
        p = nullptr;
        EXPECT_EQ(api.ExtGetProc(&p, id, name), TEVCL_OK) << name;
        EXPECT_NE(p, nullptr) << name;
    }
}

TEST_F(Exports, ConfigDoesNotTouchTheErrorState) {
    void* out = nullptr;
    // Plants a known error first. The config calls below, one refused and two accepted, must leave
    // that text in place, so a host can still read the earlier failure after changing settings.
    ASSERT_EQ(api.Link(&out, nullptr, 0), TEVCL_INVALID_PARAMETER);
    auto config = api.Ext<tevclConfigFn>(TEVCL_EXT_CONFIG, "tevclConfig");
    auto clear = api.Ext<tevclClearConfigFn>(TEVCL_EXT_CONFIG, "tevclClearConfig");
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config(nullptr, "1"), TEVCL_INVALID_PARAMETER);
    EXPECT_EQ(config("YEM_NUM_GPRS", "64"), TEVCL_OK);
    EXPECT_EQ(clear(), TEVCL_OK);
    EXPECT_STREQ(api.GetErrorString(), "Parameter passed in is invalid");
}

TEST_F(Exports, CompileChecksItsArguments) {
    void* image = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(api.Compile(nullptr, 1, "il_ps_2_0\nend\n", 0), TEVCL_INVALID_PARAMETER);
    EXPECT_EQ(api.Compile(&image, 1, nullptr, 0), TEVCL_INVALID_PARAMETER);
    // The second argument is 0 here while the rest is valid, and the answer is "not supported",
    // not "invalid parameter". The output has lost its marker by the end, so a caller cannot take
    // an old pointer for a result.
    EXPECT_EQ(api.Compile(&image, 0, "il_ps_2_0\nend\n", 0), TEVCL_NOT_SUPPORTED);
    EXPECT_EQ(image, nullptr);
}

TEST_F(Exports, AssembleChecksKindTargetAndLanguage) {
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(api.AssembleObject(nullptr, 0, "", 0), TEVCL_INVALID_PARAMETER);
    EXPECT_EQ(api.AssembleObject(&object, 0, nullptr, 0), TEVCL_INVALID_PARAMETER);
    // The last argument selects the target. Target 8 is refused although the kind is fine, and the
    // compute kind is refused on target 2, so the check covers the pair as well as each value.
    EXPECT_EQ(api.AssembleObject(&object, 0, "", 8), TEVCL_NOT_SUPPORTED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(api.AssembleObject(&object, TEVCL_KIND_COMPUTE, "", 2), TEVCL_NOT_SUPPORTED);
    auto assemble = api.Ext<tevclAssembleFn>(TEVCL_EXT_ASSEMBLE, "tevclAssemble");
    // The marker is put back because the calls above already cleared the output. Otherwise the
    // null check below would pass without the extension function doing anything.
    object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(assemble(&object, 1, 0, "", 0), TEVCL_NOT_SUPPORTED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(assemble(&object, 3, TEVCL_KIND_COMPUTE, "", 3), TEVCL_NOT_SUPPORTED);
    EXPECT_EQ(assemble(nullptr, 2, 0, "", 0), TEVCL_INVALID_PARAMETER);
}

TEST_F(Exports, DisassemblyRefusesNullsWithoutReading) {
    // DisassembleObject takes the address of an image pointer, so there are two nulls to refuse: a
    // null address, and a valid address that holds a null image.
    const void* none = nullptr;
    EXPECT_EQ(api.DisassembleImage(nullptr, IgnoreLine), TEVCL_INVALID_PARAMETER);
    EXPECT_EQ(api.DisassembleObject(nullptr, IgnoreLine), TEVCL_INVALID_PARAMETER);
    EXPECT_EQ(api.DisassembleObject(&none, IgnoreLine), TEVCL_INVALID_PARAMETER);
    // With a readable image in place, the null callback is the only fault left in the next calls.
    const std::vector<uint8_t> image = MakeImage({{0, 0}});
    const void* p = image.data();
    EXPECT_EQ(api.DisassembleImage(p, nullptr), TEVCL_INVALID_PARAMETER);
    EXPECT_EQ(api.DisassembleObject(&p, nullptr), TEVCL_INVALID_PARAMETER);
    auto disassemble = api.Ext<tevclDisassembleFn>(TEVCL_EXT_ASSEMBLE, "tevclDisassemble");
    EXPECT_EQ(disassemble(nullptr, 2, IgnoreLine), TEVCL_INVALID_PARAMETER);
    EXPECT_EQ(disassemble(&none, 2, IgnoreLine), TEVCL_INVALID_PARAMETER);
    EXPECT_EQ(disassemble(&p, 2, nullptr), TEVCL_INVALID_PARAMETER);
    // Language 4 with valid pointers gives "not supported", so a host can tell an unknown language
    // from a missing argument.
    EXPECT_EQ(disassemble(&p, 4, IgnoreLine), TEVCL_NOT_SUPPORTED);
}

// The callback receives only the text and no context pointer, so the destination has to be a
// global. Tests point it at a local vector before passing CollectLine, and that vector must live
// until the call returns.
std::vector<std::string>* gLines = nullptr;
void CollectLine(const char* line) { gLines->push_back(line); }

TEST_F(Exports, DisassemblyPrintsThroughTheCallback) {
    std::ifstream f(TEVCL_SOURCE_DIR "/examples/pixel-tam0.img", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    std::vector<std::string> lines;
    gLines = &lines;
    ASSERT_EQ(api.DisassembleImage(bytes.data(), CollectLine), TEVCL_OK);
    std::string text;
    // The pieces are joined before searching, so the check does not depend on where the printer
    // splits its output. The expected lines end in "\r\n".
    for (const std::string& l : lines) text += l;
    EXPECT_NE(text.find("02 EXP_DONE: PIX0, R0\r\nEND_OF_PROGRAM\r\n"), std::string::npos) << text;

    std::vector<std::string> again;
    gLines = &again;
    const void* p = bytes.data();
    ASSERT_EQ(api.DisassembleObject(&p, CollectLine), TEVCL_OK);
    // Both entry points must deliver the same pieces in the same order, not merely the same joined
    // text.
    EXPECT_EQ(again, lines);
    EXPECT_STREQ(api.GetErrorString(), "No Error"); // the driver's message is appended

    // An image with only an IL encoding prints nothing and succeeds.
    const std::vector<uint8_t> il = MakeImage({{5, 0}});
    std::vector<std::string> none;
    gLines = &none;
    EXPECT_EQ(api.DisassembleImage(il.data(), CollectLine), TEVCL_OK);
    EXPECT_TRUE(none.empty());
}

// Binary mode keeps line endings as stored. A file that cannot be opened gives an empty string,
// which is why the listing is checked for content before it is assembled.
std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST_F(Exports, ListingAssemblesIntoAnImageThatDisassemblesBack) {
    const std::string listing = ReadText(TEVCL_FIXTURES "/listasm/alu_pixel.lst");
    ASSERT_FALSE(listing.empty());
    void* object = nullptr;
    ASSERT_EQ(api.AssembleObject(&object, TEVCL_KIND_PIXEL, listing.c_str(), 0), TEVCL_OK) << api.GetErrorString();
    EXPECT_STREQ(api.GetErrorString(), "No Error");
    tevcl::EncodingList list;
    ASSERT_TRUE(tevcl::UnpackBinary(list, object));
    // A listing gives an image with a single encoding. Target 0 comes back as machine 0 and the
    // pixel kind as program type 0.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].machine, 0u);
    EXPECT_EQ(list[0].programType, 0u);
    std::vector<std::string> lines;
    gLines = &lines;
    ASSERT_EQ(api.DisassembleImage(object, CollectLine), TEVCL_OK);
    std::string text;
    for (const std::string& l : lines) text += l;
    // One clause line stands for the round trip: its address, its count of 20 and its constant
    // cache range must all be recovered from the assembled code.
    EXPECT_NE(text.find("00 ALU: ADDR(16) CNT(20) KCACHE0(CB1:16-31) \r\n"), std::string::npos) << text;
    api.FreeObject(object);

    // The extension function gives the same image; compute on target 4 runs.
    auto assemble = api.Ext<tevclAssembleFn>(TEVCL_EXT_ASSEMBLE, "tevclAssemble");
    void* again = nullptr;
    ASSERT_EQ(assemble(&again, TEVCL_LANGUAGE_LISTING, TEVCL_KIND_PIXEL, listing.c_str(), 0), TEVCL_OK);
    api.FreeObject(again);
    const std::string compute = ReadText(TEVCL_FIXTURES "/listasm/fetch_compute.lst");
    void* cs = nullptr;
    // The compute kind is refused on target 2 in the argument test; on target 4 the same entry
    // point accepts it.
    EXPECT_EQ(api.AssembleObject(&cs, TEVCL_KIND_COMPUTE, compute.c_str(), 4), TEVCL_OK) << api.GetErrorString();
    api.FreeObject(cs);
}

TEST_F(Exports, ABadListingFailsWithTheDriversMessage) {
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(api.AssembleObject(&object, TEVCL_KIND_PIXEL, "ShaderType = 1\n00 FROB\n", 0), TEVCL_ERROR);
    EXPECT_EQ(object, nullptr);
    // Neither general text will do here. "No Error" would mean the driver's message was never set,
    // and "Operational error" is the plain text for TEVCL_ERROR, as SizeAndWrite shows.
    EXPECT_STRNE(api.GetErrorString(), "No Error");
    EXPECT_STRNE(api.GetErrorString(), "Operational error");
}

// A small vertex shader: main runs the clause a1, then exports one position and one parameter. The
// sp2 tests assemble it for target 2.
const char* const kSmallSp2 =
    "alu a1\n  mov_l r0.x, r1.x\nend\n"
    "cf main\n  asic(TAM2)\n  type(VS)\n  exec_alu a1\n  export pos0, r0\n  export_done param0, r0\nend\n";

TEST_F(Exports, Sp2AssemblesAndDisassembles) {
    auto assemble = api.Ext<tevclAssembleFn>(TEVCL_EXT_ASSEMBLE, "tevclAssemble");
    auto disassemble = api.Ext<tevclDisassembleFn>(TEVCL_EXT_ASSEMBLE, "tevclDisassemble");
    void* object = nullptr;
    ASSERT_EQ(assemble(&object, TEVCL_LANGUAGE_SP2, TEVCL_KIND_VERTEX, kSmallSp2, 2), TEVCL_OK) << api.GetErrorString();
    EXPECT_STREQ(api.GetErrorString(), "No Error");
    tevcl::EncodingList list;
    ASSERT_TRUE(tevcl::UnpackBinary(list, object));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].programType, 1u); // vertex, from the shader's type
    EXPECT_GT(list[0].codeSize, 0u);
    std::vector<std::string> lines;
    gLines = &lines;
    // A void** does not convert to const void**, so the disassembler needs the address of a
    // separate const pointer. The block itself is still owned and freed through object.
    const void* image = object;
    ASSERT_EQ(disassemble(&image, TEVCL_LANGUAGE_SP2, CollectLine), TEVCL_OK) << api.GetErrorString();
    std::string text;
    for (const std::string& l : lines) text += l;
    EXPECT_NE(text.find("mov_l"), std::string::npos) << text;
    api.FreeObject(object);
}

// An sp2 disassembly reports its own outcome, whatever the call before it left.
TEST_F(Exports, Sp2DisassemblyTextIsItsOwn) {
    auto assemble = api.Ext<tevclAssembleFn>(TEVCL_EXT_ASSEMBLE, "tevclAssemble");
    auto disassemble = api.Ext<tevclDisassembleFn>(TEVCL_EXT_ASSEMBLE, "tevclDisassemble");
    void* object = nullptr;
    ASSERT_EQ(assemble(&object, TEVCL_LANGUAGE_SP2, TEVCL_KIND_VERTEX, kSmallSp2, 2), TEVCL_OK);
    std::vector<uint8_t> broken = MakeImage({{0, 0}});
    // Zeroing the first byte makes the image unreadable, so unpacking fails. The IL-only image
    // below does unpack but has no machine code, which gives a different message, and the steps
    // rely on telling the two apart.
    broken[0] = 0;
    const std::vector<uint8_t> ilOnly = MakeImage({{5, 0}});
    std::vector<std::string> lines;
    gLines = &lines;
    const void* good = object;
    const void* bad = broken.data();
    const void* il = ilOnly.data();
    void* ignored = nullptr;
    // Each row first runs a call that leaves some text, then disassembles its own image as sp2.
    // The lambdas and the image field refer to the locals above, so these must outlive the table.
    struct Step {
        const char* what;
        std::function<tevclResult()> before; // leaves some other text behind
        const void** image;
        tevclResult result;
        const char* text;
    } steps[] = {
        {"success after a failed listing disassembly",
         [&] { return disassemble(&bad, TEVCL_LANGUAGE_LISTING, CollectLine); }, &good, TEVCL_OK, "No Error"},
        {"failure after a failed sp2 assembly",
         [&] { return assemble(&ignored, TEVCL_LANGUAGE_SP2, TEVCL_KIND_PIXEL, "x = \n", 0); }, &il, TEVCL_ERROR,
         "sp2disasm: image holds no machine code encoding"},
        {"failure after a success", [&] { return disassemble(&good, TEVCL_LANGUAGE_SP2, CollectLine); }, &bad,
         TEVCL_ERROR, "sp2disasm: multi binary unpack failed"},
        {"failure after a failed sp2 disassembly", [&] { return disassemble(&bad, TEVCL_LANGUAGE_SP2, CollectLine); },
         &il, TEVCL_ERROR, "sp2disasm: image holds no machine code encoding"},
    };
    for (const Step& step : steps) {
        // The result is ignored on purpose, since only the text it leaves behind matters. In the
        // last row both calls fail with different messages, so seeing the second one proves that
        // the first was replaced.
        step.before();
        EXPECT_EQ(disassemble(step.image, TEVCL_LANGUAGE_SP2, CollectLine), step.result) << step.what;
        EXPECT_STREQ(api.GetErrorString(), step.text) << step.what;
    }
    api.FreeObject(object);
}

// A packer failure names its reason instead of "No Error".
TEST_F(Exports, Sp2PackerFailureNamesItsReason) {
    auto assemble = api.Ext<tevclAssembleFn>(TEVCL_EXT_ASSEMBLE, "tevclAssemble");
    void* object = nullptr;
    // The same shader as kSmallSp2 except for the ASIC name, so the unknown name is the one thing
    // that can make it fail.
    const char* text =
        "alu a1\n  mov_l r0.x, r1.x\nend\ncf main\n  asic(PIK1)\n  type(VS)\n  exec_alu a1\n"
        "  export pos0, r0\n  export_done param0, r0\nend\n";
    EXPECT_EQ(assemble(&object, TEVCL_LANGUAGE_SP2, TEVCL_KIND_VERTEX, text, 2), TEVCL_ERROR);
    EXPECT_STREQ(api.GetErrorString(), "sp2asm: Unknown ASIC 'PIK1'.");
}

TEST_F(Exports, Sp2DiagnosticBecomesTheErrorText) {
    auto assemble = api.Ext<tevclAssembleFn>(TEVCL_EXT_ASSEMBLE, "tevclAssemble");
    void* object = reinterpret_cast<void*>(0x1);
    ASSERT_EQ(assemble(&object, TEVCL_LANGUAGE_SP2, TEVCL_KIND_PIXEL, "x = \n", 0), TEVCL_ERROR);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(std::string(api.GetErrorString()).rfind("*E,SYNTAX (<string>:2): ", 0), 0u) << api.GetErrorString();
}

// Include files are read from the working directory and below only.
TEST_F(Exports, Sp2IncludesStayInTheWorkingDirectory) {
    // mkdtemp overwrites the six X characters in place, so this must be a writable array, and
    // afterwards it holds the real directory name.
    char pattern[] = "/tmp/tevcl-sp2-include-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The working directory belongs to the whole process, so the old one is saved first and
    // restored at the end; otherwise later tests would run in a deleted directory.
    ASSERT_EQ(chdir(pattern), 0);
    {
        // The inner scope closes the stream, so the text is on disk before the assembler opens it.
        // The included file uses "\r\n" and the main text "\n", and both must be accepted
        // together.
        std::ofstream inc("body.sp2", std::ios::binary);
        inc << "alu a1\r\n  mov_l r0.x, r1.x\r\nend\r\n";
    }
    auto assemble = api.Ext<tevclAssembleFn>(TEVCL_EXT_ASSEMBLE, "tevclAssemble");
    void* object = nullptr;
    // The main text has no clause a1 of its own, so success shows that the included file was
    // really read.
    const std::string main =
        std::string("#include \"body.sp2\"\n") +
        "cf main\n  asic(TAM2)\n  type(VS)\n  exec_alu a1\n  export pos0, r0\n  export_done param0, r0\nend\n";
    EXPECT_EQ(assemble(&object, TEVCL_LANGUAGE_SP2, TEVCL_KIND_VERTEX, main.c_str(), 2), TEVCL_OK)
        << api.GetErrorString();
    api.FreeObject(object);
    object = nullptr;
    // Three ways out of the directory: an absolute path, a leading "..", and a path that goes down
    // one level and up two, ending one level above. Each must give the NOINCL diagnostic.
    for (const char* name : {"/etc/hostname", "../etc/hostname", "sub/../../x.sp2"}) {
        const std::string outside = std::string("#include \"") + name + "\"\n";
        EXPECT_EQ(assemble(&object, TEVCL_LANGUAGE_SP2, TEVCL_KIND_VERTEX, outside.c_str(), 2), TEVCL_ERROR);
        EXPECT_NE(std::string(api.GetErrorString()).find("*E,NOINCL"), std::string::npos)
            << name << ": " << api.GetErrorString();
    }
    // The name is relative, so the file has to be removed before changing back, and rmdir works
    // only once the directory is empty.
    std::remove("body.sp2");
    ASSERT_EQ(chdir(previous), 0);
    rmdir(pattern);
}

TEST_F(Exports, SizeAndWrite) {
    const std::vector<uint8_t> image = MakeImage({{0, 0}});
    uint32_t size = 99;
    EXPECT_EQ(api.ImageGetSize(nullptr, image.data()), TEVCL_INVALID_PARAMETER);
    EXPECT_EQ(api.ImageGetSize(&size, nullptr), TEVCL_INVALID_PARAMETER);
    ASSERT_EQ(api.ImageGetSize(&size, image.data()), TEVCL_OK);
    EXPECT_EQ(size, image.size());

    std::vector<uint8_t> buffer(size, 0xEE);
    // A buffer one byte too small is refused before anything is written: the 0xEE fill must be
    // intact, with no partial copy.
    EXPECT_EQ(api.ImageWrite(buffer.data(), size - 1, image.data()), TEVCL_INVALID_PARAMETER);
    EXPECT_EQ(buffer, std::vector<uint8_t>(size, 0xEE));
    EXPECT_EQ(api.ImageWrite(nullptr, size, image.data()), TEVCL_INVALID_PARAMETER);
    ASSERT_EQ(api.ImageWrite(buffer.data(), size, image.data()), TEVCL_OK);
    EXPECT_EQ(buffer, image);

    std::vector<uint8_t> bad = image;
    // Clearing this byte makes the image unrecognisable. The size query then stores 0 in place of
    // the 99, so a caller that ignores the result does not go on with an old size.
    bad[7] = 0;
    size = 99;
    EXPECT_EQ(api.ImageGetSize(&size, bad.data()), TEVCL_ERROR);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(api.ImageWrite(buffer.data(), size, bad.data()), TEVCL_ERROR);
    EXPECT_STREQ(api.GetErrorString(), "Operational error");
    // Releasing null succeeds, as with free, so a host can clean up without checking first.
    EXPECT_EQ(api.FreeImage(nullptr), TEVCL_OK);
    EXPECT_EQ(api.FreeObject(nullptr), TEVCL_OK);
}

TEST_F(Exports, LinkMergesEncodings) {
    const std::vector<uint8_t> ilPixel = MakeImage({{5, 0}});
    const std::vector<uint8_t> codePixel = MakeImage({{5, 0}, {0, 0}});
    const std::vector<uint8_t> otherCode = MakeImage({{1, 0}});
    const void* objects[] = {ilPixel.data(), codePixel.data(), otherCode.data()};
    void* linked = nullptr;
    // The inputs hold four encodings, with machines 5, then 5 and 0, then 1. The second 5 is
    // dropped and the rest keep the order of first appearance, giving 5, 0, 1.
    ASSERT_EQ(api.Link(&linked, objects, 3), TEVCL_OK);
    tevcl::EncodingList list;
    ASSERT_TRUE(tevcl::UnpackBinary(list, linked));
    ASSERT_EQ(list.size(), 3u); // the repeated IL encoding is kept once
    EXPECT_EQ(list[0].machine, 5u);
    EXPECT_EQ(list[1].machine, 0u);
    EXPECT_EQ(list[2].machine, 1u);
    EXPECT_EQ(list[2].codeSize, 8u);
    EXPECT_STREQ(api.GetErrorString(), "No error");
    api.FreeImage(linked);
}

TEST_F(Exports, LinkFailures) {
    const std::vector<uint8_t> code = MakeImage({{0, 0}});
    const std::vector<uint8_t> sp2 = MakeImage({{9, 0}});
    // The program type is 4 here and 0 in the pixel image, and objects of different program types
    // cannot be linked together.
    const std::vector<uint8_t> compute = MakeImage({{4, 4}});
    std::vector<uint8_t> broken = code;
    broken[0] = 0;
    // A repeated IL encoding is merged in the test above, but repeated machine code is an error. A
    // null entry counts as a bad argument, while an unreadable object is an operational failure.
    struct Case {
        const char* name;
        std::vector<const void*> objects;
        tevclResult result;
    } cases[] = {
        {"same machine code twice", {code.data(), code.data()}, TEVCL_ERROR},
        {"sp2 machine code twice", {sp2.data(), sp2.data()}, TEVCL_ERROR},
        {"pixel with compute", {code.data(), compute.data()}, TEVCL_ERROR},
        {"unreadable object", {code.data(), broken.data()}, TEVCL_ERROR},
        {"null object", {code.data(), nullptr}, TEVCL_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        void* linked = reinterpret_cast<void*>(0x1);
        // The case is const, so data() yields pointers to const elements, and the cast only fits
        // them to the parameter type of tevclLink.
        EXPECT_EQ(
            api.Link(&linked, const_cast<const void**>(c.objects.data()), static_cast<uint32_t>(c.objects.size())),
            c.result)
            << c.name;
        // The output is cleared on each of these failures, including the one for a null entry.
        EXPECT_EQ(linked, nullptr) << c.name;
    }
    void* linked = nullptr;
    const void* one[] = {code.data()};
    // The array is valid here, so the count of zero alone causes the refusal.
    EXPECT_EQ(api.Link(&linked, one, 0), TEVCL_INVALID_PARAMETER);
    EXPECT_EQ(api.Link(nullptr, one, 1), TEVCL_INVALID_PARAMETER);
}

} // namespace
