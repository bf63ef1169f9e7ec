// The compile drivers on their own: the IL object compile's refusals and the
// message of every step (faults injected), what it packs from the core's
// output block, and the compile behind tevclCompile. A stand-in pipeline
// plays the core's part where a test is about the driver, so that the
// packing is checked against values the test chose.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sc/core/Compiler.h"
#include "sc/core/ILProgram.h"
#include "sc/core/SCInterface.h"
#include "sc/core/ShaderInfo.h"
#include "src/cl/lib/CompileContext.h"
#include "src/cl/lib/CompileDriver.h"
#include "src/cl/lib/ErrorState.h"
#include "src/cl/lib/ILFrontEnd.h"
#include "src/cl/lib/Image.h"
#include "src/cl/lib/ProgramData.h"

namespace tevcl {
namespace {

// Sixteen different values, so that a shifted, shortened or reordered copy of the code shows up in
// the comparison.
constexpr uint8_t kCodeBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

struct StandIn {
    // Counts the pipeline's runs; 0 proves that a request was refused before the core was reached.
    uint32_t calls = 0;
    // The scratch register count left in the output block, for pixel blocks only.
    uint32_t scratch = 0;
    // Makes the pipeline raise an error before it has written anything to the block.
    bool fail = false;
};
StandIn gStandIn;

// The core's part in the driver tests: code in a client buffer handed to the
// output block, a sampler pair, two integer constants of one register.
void StandInPipeline(sc::Compiler* c, const sc::ILProgram*, void*) {
    ++gStandIn.calls;
    if (gStandIn.fail) c->Error(13);
    sc::ShaderInfo* out = c->outputs[0];
    void* code = nullptr;
    c->sc->allocTo(sizeof kCodeBytes, &code);
    // The copy below relies on Error not returning here, since it would otherwise write through
    // null.
    if (code == nullptr) c->Error(2);
    std::memcpy(code, kCodeBytes, sizeof kCodeBytes);
    c->emittedCode[0] = code;
    out->replacedCodeArea = code;
    out->code = static_cast<const uint8_t*>(code);
    // The length must agree with the bytes copied above, because the packed encoding is expected
    // to have exactly this codeSize.
    out->SetWord(sc::siw::CodeLen, sizeof kCodeBytes);
    // Bit 2 marks sampler 2 as used. Each sampler has four mapping words, one bit per resource, so
    // word 2 * 4 = 8 with bit 5 set says that sampler 2 reads resource 5.
    out->SetWord(sc::siw::TexSamplerUsage, 1u << 2);
    out->SetWord(sc::siw::SamplerResourceMapping + 2 * 4, 1u << 5);
    // Channel 2 (z) is added before channel 0 (x) on purpose: the driver has to place values by
    // channel and not by order of arrival.
    sc::InternalConstRecord r;
    r.index = 7;
    r.channel = 2;
    r.value = 0x1234;
    out->AddInternalRecord(sc::ConstList::Int, r);
    r.channel = 0;
    r.value = 0x99;
    out->AddInternalRecord(sc::ConstList::Int, r);
    // The word's index belongs to the pixel layout, so it is written only when the block is a
    // pixel block.
    if (out->kind() == sc::ShaderInfoKind::Pixel) out->SetWord(sc::pixel_siw::MaxScratchRegsNeeded, gStandIn.scratch);
}

// An object image of one IL encoding from IL text, as the front end packs it.
std::vector<uint8_t> ObjectOf(const char* text, uint32_t frontEndFamily = 7) {
    // Runs the front end and then the packager. If either fails the result is an empty vector,
    // which Compile turns into a null object.
    ProgramData data;
    InitProgramData(data);
    data.frontEndFamily = frontEndFamily;
    std::vector<uint8_t> bytes;
    if (CompileILTextFrontEnd(text, std::strlen(text), data, nullptr, nullptr)) {
        void* object = nullptr;
        uint32_t size = 0;
        if (PackageProgramDataToABI(data, &size, &object, nullptr)) {
            const auto* p = static_cast<const uint8_t*>(object);
            // The bytes are copied out, so the packaged object can be freed here and the caller
            // owns nothing but the vector.
            bytes.assign(p, p + size);
        }
        std::free(object);
    }
    // Reached on success and on failure alike, so the program data is released on each path.
    FreeProgramData(data);
    return bytes;
}

const char* const kPixel = "il_ps_2_0\ndcl_output_generic o0\nmov o0, r0\nend\n";
const char* const kVertex = "il_vs_2_0\ndcl_output_generic o0\nmov o0, r0\nend\n";

class CompileDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        gStandIn = StandIn{};
        sc::SetCompilePipeline(&StandInPipeline);
        // A fault left over from an earlier test would fail the wrong step, so both kinds are
        // switched off before the test begins.
        FailCompileStepForTests(CompileStep::None);
        FailClientAllocationForTests(0);
        ResetErrorStateForTests();
    }
    void TearDown() override {
        FailCompileStepForTests(CompileStep::None);
        FailClientAllocationForTests(0);
        // Checked here as well as in single tests, so that a leak on a path whose test looks only
        // at results is still caught.
        EXPECT_EQ(ClientAllocationsLive(), 0) << "client memory not given back";
        sc::SetCompilePipeline(nullptr);
    }
    // Compiles an object; the image (if any) is unpacked into `list`.
    uint32_t Compile(const std::vector<uint8_t>& object, uint32_t machine, uint32_t type) {
        void* image = reinterpret_cast<void*>(1); // must stay untouched on failure
        uint32_t size = 0xDEAD;
        const uint32_t r =
            CompileILObject(object.empty() ? nullptr : object.data(), &image, &size, machine, type, nullptr);
        // A failed compile must leave both out parameters alone, which the two marker values show.
        // The early return also keeps the marker address 1 from being read or freed.
        if (r == kObjectFailed) {
            EXPECT_EQ(image, reinterpret_cast<void*>(1));
            EXPECT_EQ(size, 0xDEADu);
            return r;
        }
        // The image is copied into a member, so that whatever list_ refers to in it stays valid
        // while the test looks at the encodings.
        bytes_.assign(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + size);
        std::free(image);
        EXPECT_TRUE(UnpackBinary(list_, bytes_.data()));
        return r;
    }
    std::vector<uint8_t> bytes_;
    // Declared after bytes_, so it is destroyed before the bytes it was unpacked from.
    EncodingList list_;
};

TEST_F(CompileDriverTest, RefusalsAndTheirMessages) {
    const std::vector<uint8_t> pixel = ObjectOf(kPixel);
    const std::vector<uint8_t> vertex = ObjectOf(kVertex);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* object;
        uint32_t machine, type;
        const char* message;
    };
    // Not null but no image either, so this request passes the null check and fails when it is
    // unpacked.
    const std::vector<uint8_t> garbage(64, 0x5A);
    // Program types 2 and 3 and machines 9 and 5 are refused although the object itself is good.
    // The last three rows have a valid machine and type, but the object holds no IL encoding that
    // fits them; machine 0 needs a TAM object, and ObjectOf makes a SOL one by default.
    const Case cases[] = {
        {"geometry program", &pixel, 12, 2, "Non fragment programs not supported"},
        {"fs program", &pixel, 12, 3, "Non fragment programs not supported"},
        {"machine 9", &pixel, 9, 0, "Invalid target architecture"},
        {"machine 5 (an IL machine)", &pixel, 5, 0, "Invalid target architecture"},
        {"not an image", &garbage, 12, 0, "Error in Source binary"},
        {"compute from a vertex object", &vertex, 12, 4, "Couldn't find appropriate il binary source"},
        {"pixel from a vertex object", &vertex, 12, 0, "Couldn't find appropriate il binary source"},
        {"TAM machine and a SOL object", &pixel, 0, 0, "Couldn't find appropriate il binary source"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Compile(*c.object, c.machine, c.type), kObjectFailed) << c.what;
        EXPECT_STREQ(LastDriverMessage(), c.message) << c.what;
    }
    // Not one of the refusals got as far as the core.
    EXPECT_EQ(gStandIn.calls, 0u);
}

TEST_F(CompileDriverTest, EveryFailingStepNamesItselfAndReleasesEverything) {
    const std::vector<uint8_t> pixel = ObjectOf(kPixel);
    struct Case {
        CompileStep step;
        const char* message;
    };
    // The messages do not all tell the steps apart: ProgramInfo and ScratchUsage share one, and
    // those of ShaderInfo and EncodingList differ only in a capital letter. The comparison is
    // exact, so the spelling counts.
    const Case cases[] = {
        {CompileStep::ShaderInfo, "Memory allocation failure"},
        {CompileStep::ProgramInfo, "Error Creating program info"},
        {CompileStep::SamplerMap, "Error Creating input sampler map"},
        {CompileStep::ScratchUsage, "Error Creating program info"},
        {CompileStep::Constants, "Error Creating constants"},
        {CompileStep::EncodingList, "Memory Allocation failure"},
        {CompileStep::Encoding, "Error encoding binary"},
        {CompileStep::Packing, "Error packing binary"},
    };
    for (const Case& c : cases) {
        // Each call replaces the fault of the round before; TearDown removes the last one.
        FailCompileStepForTests(c.step);
        EXPECT_EQ(Compile(pixel, 12, 0), kObjectFailed) << c.message;
        EXPECT_STREQ(LastDriverMessage(), c.message);
        // Checked in each round, so that a leak is put down to the step that caused it and not to
        // the whole test.
        EXPECT_EQ(ClientAllocationsLive(), 0) << c.message;
    }
}

TEST_F(CompileDriverTest, RefusedClientMemoryWhileMakingTheCore) {
    const std::vector<uint8_t> pixel = ObjectOf(kPixel);
    // Every allocation of the core's creation refused in turn: the first few
    // fail the instance, later ones the compile; nothing is left behind.
    bool sawInitFailure = false;
    // Forty is an upper bound and not a count of allocations. The result is not checked in each
    // round, because a compile that needs fewer than n allocations succeeds.
    for (uint32_t n = 1; n <= 40; ++n) {
        FailClientAllocationForTests(n);
        const uint32_t r = Compile(pixel, 12, 0);
        // The fault is switched off before anything else runs, so it can hit only the compile
        // under test.
        FailClientAllocationForTests(0);
        if (r == kObjectFailed && std::strcmp(LastDriverMessage(), "Error Initializing compiler") == 0)
            sawInitFailure = true;
        EXPECT_EQ(ClientAllocationsLive(), 0) << "refusal " << n;
        // A round that succeeded has filled the list, so it is emptied for the next one.
        list_.Clear();
    }
    // Without this the loop would also pass if no refusal ever hit the creation of the core.
    EXPECT_TRUE(sawInitFailure);
}

TEST_F(CompileDriverTest, CoreFailureIsNotReportedAsNoError) {
    gStandIn.fail = true;
    EXPECT_EQ(Compile(ObjectOf(kPixel), 12, 0), kObjectFailed);
    EXPECT_STREQ(LastDriverMessage(), "Error compiling program (core result 4)");
}

TEST_F(CompileDriverTest, PacksWhatTheCoreLeftInTheBlock) {
    gStandIn.scratch = 0;
    ASSERT_EQ(Compile(ObjectOf(kPixel), 12, 0), kObjectCompiled);
    EXPECT_STREQ(LastDriverMessage(), "No Error");
    ASSERT_EQ(list_.size(), 1u);
    const ImageEncoding& e = list_[0];
    EXPECT_EQ(e.machine, 12u);
    EXPECT_EQ(e.programType, 0u);
    ASSERT_EQ(e.codeSize, sizeof kCodeBytes);
    EXPECT_EQ(std::memcmp(e.code, kCodeBytes, sizeof kCodeBytes), 0);
    // Sampler 2 reads resource 5.
    ASSERT_EQ(e.inputSamplerMaps.count, 1u);
    // The pair is stored as resource first and sampler second, so sampler 2 reading resource 5
    // becomes (5, 2).
    EXPECT_EQ(e.inputSamplerMaps.data[0].first, 5u);
    EXPECT_EQ(e.inputSamplerMaps.data[0].second, 2u);
    // Register 7's integer constants: z then x, one record.
    ASSERT_EQ(e.constants.count, 1u);
    EXPECT_EQ(e.constants.data[0].index, 7u);
    EXPECT_EQ(e.constants.data[0].kind, static_cast<uint32_t>(ConstKind::Int));
    // The position in values is the channel: 0x99 was added last but is x and lands at 0, while
    // 0x1234 is z and lands at 2. Both share one record because they belong to the same register.
    EXPECT_EQ(e.constants.data[0].values[0], 0x99u);
    EXPECT_EQ(e.constants.data[0].values[2], 0x1234u);
    // The pixel program-information list, and the IL encoding's outputs.
    EXPECT_EQ(e.progInfo.count, 50u);
    ASSERT_EQ(e.outputs.count, 1u);
    // The one declared output, o0, gives a single entry with the value 0.
    EXPECT_EQ(e.outputs.data[0], 0u);
    // A scratch need of 0 gives an empty list and not an entry of 0.
    EXPECT_EQ(e.scratchBuffers.count, 0u);
}

TEST_F(CompileDriverTest, ScratchOfTheCoreOrElseThatOfTheIL) {
    // The indexed array makes the IL encoding itself carry a scratch value, which is the fallback
    // when the core reports none.
    const char* const withArray =
        "il_ps_2_0\ndcl_output_generic o0\ndcl_indexed_temp_array x0[4]\n"
        "mov x0[1], r0\nmov o0, x0[1]\nend\n";
    const std::vector<uint8_t> object = ObjectOf(withArray);
    gStandIn.scratch = 0;
    ASSERT_EQ(Compile(object, 12, 0), kObjectCompiled);
    ASSERT_EQ(list_[0].scratchBuffers.count, 1u);
    EXPECT_EQ(list_[0].scratchBuffers.data[0], 1u); // the IL encoding's value
    // Emptied so that list_[0] below is the second compile's encoding.
    list_.Clear();
    gStandIn.scratch = 6;
    ASSERT_EQ(Compile(object, 12, 0), kObjectCompiled);
    ASSERT_EQ(list_[0].scratchBuffers.count, 1u);
    // The core's 6 replaces the value 1 of the IL encoding; the two are not added to 7.
    EXPECT_EQ(list_[0].scratchBuffers.data[0], 6u);
}

TEST_F(CompileDriverTest, UnsupportedOpcodeCompilesWithAWarning) {
    const char* const withDef = "il_ps_2_0\ndcl_output_generic o0\ndef r1, 1.0, 2.0, 3.0, 4.0\nmov o0, r0\nend\n";
    ASSERT_EQ(Compile(ObjectOf(withDef), 12, 0), kObjectCompiledWithWarning);
    EXPECT_STREQ(LastDriverMessage(), "Unsupported opcode");
    EXPECT_EQ(list_.size(), 1u);
}

TEST_F(CompileDriverTest, TheCoreGetsItsClientBitsAndTheChipLimits) {
    struct Seen {
        uint32_t bits[2];
        uint32_t gprs, clauseTemps, mode;
        uint32_t floatSlotsHigh, intSlotsLow;
    };
    // Static, because a lambda that is passed as a plain function pointer cannot capture, yet may
    // use a static local.
    static Seen seen;
    seen = Seen{};
    sc::SetCompilePipeline([](sc::Compiler* c, const sc::ILProgram* p, void* u) {
        seen.bits[0] = c->compileContext->clientOptionBits[0];
        seen.bits[1] = c->compileContext->clientOptionBits[1];
        seen.gprs = c->TargetInfoWord(296);
        seen.clauseTemps = c->TargetInfoWord(297);
        seen.mode = c->TargetInfoWord(25);
        seen.floatSlotsHigh = c->ContextWord(sc::kContextFloatSlotMap + 7);
        seen.intSlotsLow = c->ContextWord(sc::kContextIntSlotMap);
        StandInPipeline(c, p, u);
    });
    // NUM_GPRS 100 through the decoded numeric options.
    const uint32_t numeric[] = {static_cast<uint32_t>(NumericOption::NumGprs), 100, kNumericEnd};
    const std::vector<uint8_t> object = ObjectOf(kPixel);
    void* image = nullptr;
    uint32_t size = 0;
    // Calls the driver directly, because the fixture's Compile passes no numeric options.
    ASSERT_EQ(CompileILObject(object.data(), &image, &size, 12, 0, numeric), kObjectCompiled);
    std::free(image);
    EXPECT_EQ(seen.bits[0], (1u << 24) | (1u << 23) | (1u << 21));
    // Client bits are numbered across both words, so bits 46 and 54 are bits 14 and 22 of the
    // second word, which makes 0x404000.
    EXPECT_EQ(seen.bits[1], (1u << (46 - 32)) | (1u << (54 - 32)));
    // The value of the numeric option has reached the target information that the core reads.
    EXPECT_EQ(seen.gprs, 100u);
    EXPECT_EQ(seen.clauseTemps, 4u);
    EXPECT_EQ(seen.mode, 2u);
    // All 32 bits are set in word 7 of the float slot map and in word 0 of the integer one.
    EXPECT_EQ(seen.floatSlotsHigh, 0xFFFFFFFFu);
    EXPECT_EQ(seen.intSlotsLow, 0xFFFFFFFFu);
}

// ---- The compile behind tevclCompile. ----

class CompileProgramTest : public CompileDriverTest {
protected:
    // Compiles text under the given option lists with a handle of 1, the value that counts as
    // initialized. An image, if there is one, is unpacked into list_ and freed; after a failure
    // list_ stays as it was.
    uint32_t Run(const char* text, const OptionPair* stored, const OptionPair* call) {
        void* image = nullptr;
        uint32_t size = 0;
        const uint32_t r = CompileProgram(stored, 1, text, std::strlen(text), call, &image, &size, Print);
        if (image != nullptr) {
            bytes_.assign(static_cast<uint8_t*>(image), static_cast<uint8_t*>(image) + size);
            std::free(image);
            EXPECT_TRUE(UnpackBinary(list_, bytes_.data()));
        }
        return r;
    }
    // Static because the driver takes a plain function pointer, which is why the text it gathers
    // is static too. SetUp does not empty that text, so a test that compares it clears it first.
    static void Print(const char* text) { printed += text; }
    static std::string printed;
};
std::string CompileProgramTest::printed;

TEST_F(CompileProgramTest, StoredChipGivesTheILAndTheMachineEncoding) {
    // The two lists name different chips. The result has the IL encoding 6 and the machine
    // encoding 12, both of SOL2, so the stored option beats the call's TAM0.
    const OptionPair stored[] = {{"YEM_ARCH_SOL2", "1"}, {nullptr, nullptr}};
    const OptionPair call[] = {{"YEM_LANG_IL", "1"}, {"YEM_ARCH_TAM0", "1"}, {nullptr, nullptr}};
    ASSERT_EQ(Run(kPixel, stored, call), kProgramCompiled);
    ASSERT_EQ(list_.size(), 2u);
    EXPECT_EQ(list_[0].machine, 6u);
    EXPECT_EQ(list_[1].machine, 12u);
    EXPECT_EQ(list_[0].programType, 0u);
    EXPECT_EQ(list_[1].programType, 0u);
}

TEST_F(CompileProgramTest, TargetsAndProgramTypes) {
    struct Case {
        const char* chip;
        const char* text;
        uint32_t ilMachine, machine, type;
    };
    // TAM chips carry IL machine 5 and SOL chips 6. The machine numbers do not run on: SOL0 is 4,
    // but SOL1 is 11 and SOL2 is 12.
    const Case cases[] = {
        {"YEM_ARCH_TAM0", kPixel, 5, 0, 0},
        {"YEM_ARCH_TAM3", kVertex, 5, 3, 1},
        {"YEM_ARCH_SOL0", kPixel, 6, 4, 0},
        {"YEM_ARCH_SOL1", kVertex, 6, 11, 1},
        {"YEM_ARCH_SOL2", "il_cs_2_0\nend\n", 6, 12, 4},
    };
    for (const Case& c : cases) {
        const OptionPair call[] = {{"YEM_LANG_IL", "1"}, {c.chip, "1"}, {nullptr, nullptr}};
        // Emptied in each round, so that the count of two below belongs to this chip alone.
        list_.Clear();
        ASSERT_EQ(Run(c.text, nullptr, call), kProgramCompiled) << c.chip;
        ASSERT_EQ(list_.size(), 2u) << c.chip;
        // The IL encoding comes first and the machine code made from it second.
        EXPECT_EQ(list_[0].machine, c.ilMachine) << c.chip;
        EXPECT_EQ(list_[1].machine, c.machine) << c.chip;
        EXPECT_EQ(list_[1].programType, c.type) << c.chip;
    }
}

TEST_F(CompileProgramTest, FailuresPrintTheirLineAndGiveNoImage) {
    const OptionPair call[] = {{"YEM_LANG_IL", "1"}, {"YEM_ARCH_SOL2", "1"}, {nullptr, nullptr}};
    printed.clear();
    void* image = nullptr;
    // Handle 0 is refused before any output is made, so even a null size pointer is accepted here.
    EXPECT_EQ(CompileProgram(nullptr, 0, kPixel, std::strlen(kPixel), call, &image, nullptr, Print), kProgramFailed);
    EXPECT_EQ(printed, "Fatal Error: Attempted to call compile program with an uninitialized compiler handle!");
    printed.clear();
    EXPECT_EQ(Run("il_ps_2_0\nnot an opcode r0\nend\n", nullptr, call), kProgramFailed);
    // Searched for and not compared whole, since other text may be printed along with this
    // message.
    EXPECT_NE(printed.find("Fatal Error: Failed to compile program with IL front-end compiler!\n"), std::string::npos);
    printed.clear();
    FailCompileStepForTests(CompileStep::ObjectPackaging);
    EXPECT_EQ(Run(kPixel, nullptr, call), kProgramFailed);
    EXPECT_EQ(printed, "Fatal Error: Failed to package program data to ABI!\n");
    // For these two steps only the failed result and the absence of an image are checked, not a
    // printed message.
    for (CompileStep step : {CompileStep::Unpacking, CompileStep::FinalPacking}) {
        FailCompileStepForTests(step);
        EXPECT_EQ(Run(kPixel, nullptr, call), kProgramFailed);
    }
    // None of the failing runs so far handed over an image, or Run would have unpacked it into the
    // list.
    EXPECT_TRUE(list_.empty());
    // A geometry program has no machine-code compile.
    EXPECT_EQ(Run("il_gs_2_0\nend\n", nullptr, call), kProgramFailed);
    // The message ties this failure to the program type, which the result alone could not do.
    EXPECT_STREQ(LastDriverMessage(), "Non fragment programs not supported");
}

TEST_F(CompileProgramTest, FrontEndKindOtherThanILText) {
    const OptionPair noIL[] = {{"YEM_ARCH_SOL2", "1"}, {nullptr, nullptr}};
    // Run still passes a handle of 1, so the refusal below can come only from the front end kind.
    FrontEndKind() = 0;
    printed.clear();
    EXPECT_EQ(Run(kPixel, nullptr, noIL), kProgramFailed);
    EXPECT_EQ(printed, "Fatal Error: Attempted to compile program with uninitialized front-end compiler!\n");
    // The failed call also leaves the process-wide handle at 0.
    EXPECT_EQ(CompileHandle(), 0u);
    // The language option puts the IL text front end back.
    const OptionPair withIL[] = {{"YEM_LANG_IL", "1"}, {"YEM_ARCH_SOL2", "1"}, {nullptr, nullptr}};
    EXPECT_EQ(Run(kPixel, nullptr, withIL), kProgramCompiled);
    EXPECT_EQ(FrontEndKind(), 2u);
    // Both values are process-wide, so they are put back for the tests that follow.
    FrontEndKind() = 2;
    CompileHandle() = 0;
}

TEST_F(CompileProgramTest, WarningOfTheObjectCompileIsResultOne) {
    const OptionPair call[] = {{"YEM_LANG_IL", "1"}, {"YEM_ARCH_SOL2", "1"}, {nullptr, nullptr}};
    const char* const withDef = "il_ps_2_0\ndcl_output_generic o0\ndef r1, 1.0, 2.0, 3.0, 4.0\nmov o0, r0\nend\n";
    EXPECT_EQ(Run(withDef, nullptr, call), kProgramCompiledWithWarning);
    // Both the IL and the machine encoding are there despite the warning.
    EXPECT_EQ(list_.size(), 2u);
}

} // namespace
} // namespace tevcl
