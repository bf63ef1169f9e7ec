/*
 * Compiles IL text into a binary image that carries both the packaged object and its machine code.
 * CompileProgram picks the chip from the options, runs the text front end, packages the result as
 * an object, passes it to CompileILObject, and appends the encoding it gets back to the object's
 * own. CompileILObject can also be called directly on an existing object; it validates the IL,
 * runs the core and encodes the outcome. Steps wrapped in Succeeded can be made to fail once by
 * tests, so the cleanup after them must also cope with work that was really done.
 */
#include "src/cl/lib/CompileDriver.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "sc/core/SCInterface.h"
#include "src/cl/lib/CompileContext.h"
#include "src/cl/lib/ErrorState.h"
#include "src/cl/lib/ILFrontEnd.h"
#include "src/cl/lib/ILValidator.h"
#include "src/cl/lib/Image.h"
#include "src/cl/lib/ProgramInfo.h"

namespace tevcl {

namespace {

// CompileProgram writes this slot when the front end is revived or found missing, but tests the
// handle passed as its argument.
uint32_t gCompileHandle = 0;
uint32_t gFrontEndKind = 2; // the IL-text front end
// Holds at most one planned failure; a new request replaces the earlier one.
CompileStep gFailingStep = CompileStep::None;

constexpr uint32_t kConstantRecordsPerList = 256;
// Client option bits the IL object compile sets.
constexpr uint32_t kObjectClientBits[] = {24, 23, 21, 46, 54};

// A step succeeded, unless a test asked it to fail.
bool Succeeded(CompileStep step, bool ok) {
    // The plan is cleared when it fires, so one request fails one step. The argument ok was
    // evaluated before the call, so a step failed this way has already run and may have left an
    // allocation behind.
    if (gFailingStep != CompileStep::None && gFailingStep == step) {
        gFailingStep = CompileStep::None;
        return false;
    }
    return ok;
}

void Print(DriverPrintFn print, const char* text) {
    if (print != nullptr) print(text);
}

// The IL encoding's machine for a chip's machine number; 0 for none.
uint32_t ILMachineFor(uint32_t machine) {
    // IL encodings are stored under their own machine numbers: chip machine 2 looks for 5, machine
    // 11 for 6, and machine 7 has none and gives 0.
    if (machine <= 3) return 5;
    if (machine == 4 || machine == 11 || machine == 12) return 6;
    return 0;
}

template <class T>
ListRef<T> Ref(const std::vector<T>& v) {
    // The result borrows the vector's storage, so the vector must not grow or die while the
    // reference is in use. An empty vector gives a null pointer.
    return {static_cast<uint32_t>(v.size()), v.empty() ? nullptr : v.data()};
}

// The core refused the compile: the message names its result, so that a failed
// compile never reads "No Error".
const char* CoreFailureMessage(uint32_t result) {
    // Static, so the returned pointer stays valid after the call; the next failure overwrites the
    // text.
    static char text[64];
    std::snprintf(text, sizeof text, "Error compiling program (core result %u)", result);
    return text;
}

// Everything one IL object compile makes; released on every path.
struct ObjectCompile {
    CompileContext context;
    // The IL found in this list is what context.input points at. The destructor body releases the
    // context before the members are destroyed, so the core goes first.
    EncodingList object;
    ~ObjectCompile() { ReleaseCompileContext(context); }
};

uint32_t CompileObject(ObjectCompile& run, const void* objectImage, void** imageOut, uint32_t* sizeOut,
                       uint32_t machine, uint32_t programType, const uint32_t* numeric) {
    // Lets each check record its message and return kObjectFailed in one statement.
    auto fail = [](const char* message) {
        if (message != nullptr) SetLastDriverMessage(message);
        return kObjectFailed;
    };
    if (programType != 0 && programType != 1 && programType != 4) return fail("Non fragment programs not supported");
    const uint32_t ilMachine = ILMachineFor(machine);
    if (ilMachine == 0) return fail("Invalid target architecture");
    if (objectImage == nullptr || !UnpackBinary(run.object, objectImage)) return fail("Error in Source binary");
    // Searches by the IL machine number, not the chip's. The result belongs to run.object, which
    // has to outlive each use of il below.
    const ImageEncoding* il = FindEncoding(run.object, ilMachine, programType);
    if (il == nullptr) return fail("Couldn't find appropriate il binary source");
    uint32_t family = 0;
    uint32_t revision = 0;
    if (!MachineToChipFamily(machine, &family, &revision)) return fail("Invalid target");
    const uint32_t validation = ValidateILBinary(machine, il->codeSize, il->code);
    if (validation == kILRefused) return kObjectFailed;
    // Unsupported content does not stop the compile; it is remembered here and changes only the
    // final return value.
    const bool warning = validation == kILValidWithUnsupported;

    CompileContext& context = run.context;
    InitCompileContext(context);
    context.chipFamily = family;
    context.programType = programType;
    if (InitializeCompiler(context, family, revision, numeric) == nullptr) return fail("Error Initializing compiler");
    // Set only now because InitializeCompiler starts context.input afresh. The core reads the IL
    // in place, without a copy made here.
    context.input.ilProgram = il->code;
    context.input.ilSize = il->codeSize;
    for (uint32_t bit : kObjectClientBits) sc::BitVecSet(context.input.clientOptionBits, bit, true);

    std::unique_ptr<sc::ShaderInfo> info;
    // An exception from the allocation is turned into a null pointer, so it leaves by the same
    // failure path as a null result.
    try {
        info =
            AllocShaderInfo(kConstantRecordsPerList, static_cast<ImageProgramType>(programType), 0, false, nullptr, 0);
    } catch (const std::bad_alloc&) {
        info.reset();
    }
    if (!Succeeded(CompileStep::ShaderInfo, info != nullptr)) return fail("Memory allocation failure");
    // The context takes ownership before the core runs, so a failed compile still has its code
    // area released by ReleaseCompileContext.
    context.shaderInfo = std::move(info);
    sc::ShaderInfo& block = *context.shaderInfo;

    const uint32_t result = sc::SCCompile(context.sc, &context.input, &block);
    if (result != 0) return fail(CoreFailureMessage(result));

    TargetLimits limits;
    // Repeats the calculation InitializeCompiler made for the TargetInfo, with the same chip and
    // numeric options, so the program info describes the limits the core was given.
    SetDefaultTargetLimits(limits);
    if (!SetTargetLimits(limits, family, revision, numeric)) return fail("Invalid target");
    if (!Succeeded(CompileStep::ProgramInfo, CreateProgramInfo(block, limits, context.progInfo)))
        return fail("Error Creating program info");
    if (!Succeeded(CompileStep::SamplerMap, CreateInputSamplerMap(block, context.samplerMap)))
        return fail("Error Creating input sampler map");
    // Both live at function level because the encoding fields may point at scratchValue. Any
    // nonzero count becomes a single scratch entry holding that value.
    uint32_t scratchCount = 0;
    uint32_t scratchValue = 0;
    if (!Succeeded(CompileStep::ScratchUsage, GetScratchUsage(block, &scratchCount, &scratchValue)))
        return fail("Error Creating program info");
    if (!Succeeded(CompileStep::Constants, CreateConstants(block, context.constants)))
        return fail("Error Creating constants");
    // Nothing is done in this step; it gives tests a way into the failure path just before
    // encoding.
    if (!Succeeded(CompileStep::EncodingList, true)) return fail("Memory Allocation failure");

    EncodingList list;
    EncodingFields fields;
    fields.machine = machine;
    fields.programType = programType;
    // The interface description is taken over from the IL encoding unchanged, by reference. Only
    // constants, sampler map, program info and code come from the compile, with scratch depending
    // on its count.
    fields.inputs = il->inputs;
    fields.outputs = il->outputs;
    fields.condOut = il->condOut;
    fields.earlyExit = il->earlyExit;
    fields.globalBuffers = il->globalBuffers;
    // A program that needs no scratch of its own keeps the scratch buffer its IL declared.
    if (scratchCount != 0)
        fields.scratchBuffers = {1, &scratchValue};
    else if (il->scratchBuffers.count != 0)
        fields.scratchBuffers = {1, il->scratchBuffers.data};
    fields.persistentBuffers = il->persistentBuffers;
    fields.constants = Ref(context.constants);
    fields.constantBuffers = il->constantBuffers;
    fields.inputSamplerMaps = Ref(context.samplerMap);
    fields.progInfo = Ref(context.progInfo);
    fields.code = block.code;
    // Without code the length word is ignored, so the encoder is never given a size with a null
    // pointer.
    fields.codeSize = block.code != nullptr ? block.Word(sc::siw::CodeLen) : 0;
    fields.symbols = il->symbols;
    AddEncoding(list, fields);
    if (!Succeeded(CompileStep::Encoding, !list.empty())) {
        // On a planned test failure the list does hold an encoding, so it is freed here as well.
        FreeEncodingList(list);
        return fail("Error encoding binary");
    }
    uint32_t size = 0;
    void* image = nullptr;
    const bool packed = Succeeded(CompileStep::Packing, PackBinary(&size, &image, list));
    FreeEncodingList(list);
    if (!packed) {
        // A planned failure leaves a finished image; after a real one image may still be null,
        // which std::free accepts.
        std::free(image);
        return fail("Error packing binary");
    }
    // The outputs are written only here, after the last check, so a failed compile leaves the
    // caller's variables untouched.
    if (imageOut != nullptr) {
        *imageOut = image;
    } else {
        std::free(image);
    }
    if (sizeOut != nullptr) *sizeOut = size;
    return warning ? kObjectCompiledWithWarning : kObjectCompiled;
}

} // namespace

// Returns the slot itself, so callers can both read the handle and replace it.
uint32_t& CompileHandle() { return gCompileHandle; }
uint32_t& FrontEndKind() { return gFrontEndKind; }

void FailCompileStepForTests(CompileStep step) { gFailingStep = step; }

uint32_t CompileILObject(const void* object, void** imageOut, uint32_t* sizeOut, uint32_t machine, uint32_t programType,
                         const uint32_t* numeric) {
    // Recorded before any check, so a message from an earlier call does not survive into this one.
    SetLastDriverMessage("No Error");
    // Holds the context and the unpacked object for the length of the call; the packed image is a
    // separate block and outlives them.
    ObjectCompile run;
    return CompileObject(run, object, imageOut, sizeOut, machine, programType, numeric);
}

uint32_t CompileProgram(const OptionPair* stored, uint32_t compileHandle, const char* text, size_t length,
                        const OptionPair* callOptions, void** imageOut, uint32_t* sizeOut, DriverPrintFn print) {
    if (compileHandle == 0) {
        Print(print, "Fatal Error: Attempted to call compile program with an uninitialized compiler handle!");
        return kProgramFailed;
    }
    OptionFlagSet flags;
    // Both option lists take part in choosing the chip, while the numeric options below are read
    // from the stored list alone.
    const ArchitectureChoice chip = ChooseArchitecture(callOptions, stored, &flags);
    uint32_t numeric[kNumericRoom];
    ParseNumericOptions(stored, numeric, kNumericRoom);
    ProgramData data;
    InitProgramData(data);
    data.frontEndFamily = chip.frontEndFamily;
    // Frees the front end's data on every return after this point. Being declared after data, it
    // runs while data is still alive.
    struct Release {
        ProgramData& data;
        ~Release() { FreeProgramData(data); }
    } release{data};
    // The IL language flag brings back a front end that was shut down. With kind 0 and the flag
    // set, the handle becomes 1 and the compile goes on; without the flag the next test fails and
    // zeroes the handle.
    if (flags.Get(OptionFlag::LangIL) && gFrontEndKind != 2) {
        gCompileHandle = 1;
        gFrontEndKind = 2;
    }
    if (gFrontEndKind != 2) {
        Print(print, "Fatal Error: Attempted to compile program with uninitialized front-end compiler!\n");
        gCompileHandle = 0;
        return kProgramFailed;
    }
    if (!CompileILTextFrontEnd(text, length, data, callOptions, print)) {
        Print(print, "Fatal Error: Failed to compile program with IL front-end compiler!\n");
        // The host sees only the driver message: a refused text must not read
        // "No Error" or the message of an earlier run.
        SetLastDriverMessage("Failed to compile program with IL front-end compiler");
        return kProgramFailed;
    }
    uint32_t objectSize = 0;
    void* object = nullptr;
    if (!Succeeded(CompileStep::ObjectPackaging, PackageProgramDataToABI(data, &objectSize, &object, print))) {
        Print(print, "Fatal Error: Failed to package program data to ABI!\n");
        // Packaging may have produced an object even when the step counts as failed, and no owner
        // holds it yet.
        std::free(object);
        return kProgramFailed;
    }
    std::unique_ptr<void, decltype(&std::free)> objectOwner(object, &std::free);
    // The object carries its own copy of the stream: this one would only add to the
    // compile's peak.
    std::vector<uint8_t>().swap(data.stream);
    void* compiled = nullptr;
    uint32_t compiledSize = 0;
    // Starts by setting the driver message to "No Error" again, so after this call the message
    // tells of the object compile.
    const uint32_t result = CompileILObject(object, &compiled, &compiledSize, chip.machine, data.programType, numeric);
    if (result == kObjectFailed) return kProgramFailed;
    // Ownership starts after the failure test because a failed object compile never assigns
    // compiled.
    std::unique_ptr<void, decltype(&std::free)> compiledOwner(compiled, &std::free);
    const bool warning = result == kObjectCompiledWithWarning;

    EncodingList objectList;
    EncodingList compiledList;
    // The check for an empty list protects the access to compiledList[0] below. If the first
    // unpack fails the second is skipped, and both lists are freed either way.
    if (!Succeeded(CompileStep::Unpacking, UnpackBinary(objectList, object) && UnpackBinary(compiledList, compiled)) ||
        compiledList.empty()) {
        FreeEncodingList(objectList);
        FreeEncodingList(compiledList);
        return kProgramFailed;
    }
    // The object compile encodes one program, so element 0 is its machine code. It joins the
    // object's encodings, and the final image therefore carries both.
    AppendEncodingCopy(objectList, compiledList[0]);
    uint32_t size = 0;
    void* image = nullptr;
    const bool packed = Succeeded(CompileStep::FinalPacking, PackBinary(&size, &image, objectList));
    // Freed only after packing has read them. The two owners still hold the object and the
    // compiled image, which go when the function returns.
    FreeEncodingList(objectList);
    FreeEncodingList(compiledList);
    if (!packed) {
        std::free(image);
        return kProgramFailed;
    }
    // The caller takes over the image and releases it; without an imageOut it is freed here and
    // only status and size are reported.
    if (imageOut != nullptr) {
        *imageOut = image;
    } else {
        std::free(image);
    }
    if (sizeOut != nullptr) *sizeOut = size;
    return warning ? kProgramCompiledWithWarning : kProgramCompiled;
}

} // namespace tevcl
