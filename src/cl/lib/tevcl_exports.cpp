// The exported entry points of libtevcl.so and the extension functions reached
// through tevclExtGetProc. Each one checks its arguments, runs a driver and keeps
// the process-wide error state; nothing is thrown across this boundary.
#include <tevcl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "src/cl/lib/AssemblyDriver.h"
#include "src/cl/lib/CompileDriver.h"
#include "src/cl/lib/DisassemblyDriver.h"
#include "src/cl/lib/ErrorState.h"
#include "src/cl/lib/Image.h"
#include "src/cl/lib/Options.h"

using namespace tevcl;

namespace {

// Records the code and hands it back, so that one return statement both updates the error state
// and answers the host.
tevclResult Store(tevclResult code) {
    StoreErrorCode(code);
    return code;
}

// Runs a driver step; an exception (memory exhaustion in a standard container) becomes
// an operational error instead of crossing the C interface.
template <class Step>
tevclResult NoThrow(Step&& step) {
    try {
        return step();
    } catch (...) {
        // The step may throw before it reaches its own Store, so the code is recorded here too.
        return Store(TEVCL_ERROR);
    }
}

// Checks shared by tevclAssembleObject and tevclAssemble after the out pointer is cleared.
bool AssembleTargetSupported(uint32_t kind, uint32_t target) {
    // Targets run from 0 to 7, and compute needs 4 or higher: compute on target 3 is refused, on
    // target 4 it passes.
    if (target > 7) return false;
    return !(kind == TEVCL_KIND_COMPUTE && target <= 3);
}

// The drivers' print function: their own diagnostics never reach the host.
void DebugLog(const char* /*line*/) {}

// Hands a driver's block to the host as a fresh block of exactly its size; false when
// the copy cannot be made (the out pointer then stays null).
bool HandOver(void* driverBlock, uint32_t size, void** out) {
    // malloc(0) may return null, which would look like a failed copy, so an empty block still asks
    // for one byte.
    void* copy = std::malloc(size != 0 ? size : 1);
    if (copy != nullptr && size != 0) std::memcpy(copy, driverBlock, size);
    // The driver's block is released whether or not the copy was made; the caller must not use or
    // free it afterwards.
    std::free(driverBlock);
    *out = copy;
    return copy != nullptr;
}

// Runs the assembler of a language once the arguments passed their checks.
tevclResult AssembleChecked(void** object, uint32_t language, uint32_t kind, const char* text, uint32_t target) {
    // The callers have already cleared *object, so every failing path below, an exception
    // included, leaves the host with a null pointer.
    return NoThrow([&] {
        void* image = nullptr;
        uint32_t size = 0;
        const uint32_t result = AssembleByLanguage(target, DebugLog, &image, &size, text, language, kind);
        // The driver's message is appended on success as well as on failure, before the result is
        // looked at.
        AppendErrorText(LastDriverMessage());
        if (result != 0 || image == nullptr) {
            // A driver that failed may still have set the pointer; free accepts null, so both
            // cases share this call.
            std::free(image);
            return Store(TEVCL_ERROR);
        }
        return Store(HandOver(image, size, object) ? TEVCL_OK : TEVCL_ERROR);
    });
}

// Runs a disassembly driver and maps its result to the export's, appending its message if asked.
template <class Driver>
tevclResult Disassembly(Driver&& driver, bool appendMessage) {
    return NoThrow([&] {
        const uint32_t driverResult = driver();
        // tevclDisassembleImage passes false here and so leaves the driver's message out of the
        // error text; the other two disassembly entry points pass true.
        if (appendMessage) AppendErrorText(LastDriverMessage());
        return Store(driverResult == 0 ? TEVCL_OK : TEVCL_ERROR);
    });
}

tevclResult ConfigImpl(const char* name, const char* value) { return StoreOption(name, value); }

tevclResult ClearConfigImpl() {
    ClearOptions();
    return TEVCL_OK;
}

tevclResult AssembleImpl(void** object, uint32_t language, uint32_t kind, const char* text, uint32_t target) {
    ClearErrorText();
    // The out pointer can be cleared only after this check, but it is cleared before the language
    // and target checks, so an unsupported request leaves null in it and not the host's old value.
    if (object == nullptr || text == nullptr) return Store(TEVCL_INVALID_PARAMETER);
    *object = nullptr;
    if (language != TEVCL_LANGUAGE_LISTING && language != TEVCL_LANGUAGE_SP2) return Store(TEVCL_NOT_SUPPORTED);
    if (!AssembleTargetSupported(kind, target)) return Store(TEVCL_NOT_SUPPORTED);
    return AssembleChecked(object, language, kind, text, target);
}

tevclResult DisassembleImpl(const void** image, uint32_t language, tevclLineCallback callback) {
    ClearErrorText();
    // The image comes as a pointer to a pointer, so both levels are checked before the driver gets
    // the inner one.
    if (image == nullptr || *image == nullptr || callback == nullptr) return Store(TEVCL_INVALID_PARAMETER);
    if (language != TEVCL_LANGUAGE_LISTING && language != TEVCL_LANGUAGE_SP2) return Store(TEVCL_NOT_SUPPORTED);
    return Disassembly([&] { return DisassembleByLanguage(*image, language, callback); }, true);
}

// Unpacks every object, takes each encoding once and packs them into one image.
tevclResult LinkObjects(void** image, const void** objects, uint32_t count) {
    bool failed = false;
    // Each list sits behind its own pointer, so its address holds while the vector grows, and all
    // of them live until PackBinary has run.
    std::vector<std::unique_ptr<EncodingList>> inputs;
    EncodingList output;
    for (uint32_t i = 0; i < count && !failed; ++i) {
        inputs.push_back(std::make_unique<EncodingList>());
        EncodingList& list = *inputs.back();
        if (!UnpackBinary(list, objects[i])) {
            failed = true;
            break;
        }
        for (size_t k = 0; k < list.size() && !failed; ++k) {
            const ImageEncoding& e = list[k];
            // An encoding is identified by machine and program type together. Linking {6, 12} with
            // {6, 11} of one program type gives 6, 12, 11, since the second 6 is skipped; a second
            // 12 would fail the link.
            if (FindEncoding(output, e.machine, e.programType) != nullptr) {
                // Machine code cannot be merged; a repeated IL encoding is the same program.
                const bool machineCode = e.machine <= 4 || e.machine == 9 || e.machine == 11 || e.machine == 12;
                if (machineCode) failed = true;
                continue;
            }
            AppendEncodingCopy(output, e);
        }
    }
    // One image holds one program type, so each later encoding is compared with the first. The
    // loop starts at 1, so an empty output is never indexed.
    for (size_t k = 1; k < output.size() && !failed; ++k)
        if (output[k].programType != output[0].programType) failed = true;
    uint32_t size = 0;
    void* packed = nullptr;
    // Packing is tried only when nothing failed before; otherwise the host's pointer stays null,
    // as tevclLink left it.
    if (!failed && !PackBinary(&size, &packed, output)) failed = true;
    if (failed) return Store(TEVCL_ERROR);
    *image = packed;
    return Store(TEVCL_OK);
}

// One row of the extension table. A procedure is found by its name and its extension id together,
// so a name is known only under its own extension.
struct ExtensionRecord {
    void* procedure;
    char name[256];
    uint32_t id;
};

// The procedures are stored without their types; the host must cast each one back to its real
// signature before calling it.
const ExtensionRecord kExtensions[] = {
    {reinterpret_cast<void*>(&ConfigImpl), "tevclConfig", TEVCL_EXT_CONFIG},
    {reinterpret_cast<void*>(&ClearConfigImpl), "tevclClearConfig", TEVCL_EXT_CONFIG},
    {reinterpret_cast<void*>(&AssembleImpl), "tevclAssemble", TEVCL_EXT_ASSEMBLE},
    {reinterpret_cast<void*>(&DisassembleImpl), "tevclDisassemble", TEVCL_EXT_ASSEMBLE},
};

} // namespace

extern "C" {

TEVCL_API tevclResult tevclGetVersion(uint32_t* major, uint32_t* minor, uint32_t* implementation) {
    ClearErrorText();
    if (major == nullptr || minor == nullptr || implementation == nullptr) return TEVCL_INVALID_PARAMETER;
    *major = 1;
    *minor = 2;
    *implementation = 1;
    return Store(TEVCL_OK);
}

// Compiles IL text for one target. The target becomes a chip option for this call, the compile
// driver works from the stored and the call's options, and the result is copied into a block that
// the host owns.
TEVCL_API tevclResult tevclCompile(void** image, uint32_t language, const char* text, uint32_t target) {
    ClearErrorText();
    if (image == nullptr || text == nullptr) return Store(TEVCL_INVALID_PARAMETER);
    *image = nullptr;
    const ChipRow& chip = ChipForTarget(target);
    if (language != TEVCL_LANGUAGE_IL_TEXT) return Store(TEVCL_NOT_SUPPORTED);
    // The null pair ends the list. A chip in the stored options wins over the one given here: with
    // SOL2 stored and TAM0 in the call, the machine encoding is 12, that of SOL2.
    const OptionPair callOptions[] = {{"YEM_LANG_IL", "1"}, {chip.option, "1"}, {nullptr, nullptr}};
    // CompileProgram refuses a handle of 0, so the handle and the IL text front end (kind 2) are
    // set up before the call.
    if (CompileHandle() == 0) {
        CompileHandle() = 1;
        FrontEndKind() = 2;
    }
    const tevclResult result = NoThrow([&] {
        void* compiled = nullptr;
        uint32_t size = 0;
        const uint32_t driverResult = CompileProgram(StoredOptions(), CompileHandle(), text, std::strlen(text),
                                                     callOptions, &compiled, &size, DebugLog);
        AppendErrorText(LastDriverMessage());
        // A result other than failure still counts as an error when no image came with it.
        if (driverResult == kProgramFailed || compiled == nullptr) {
            std::free(compiled);
            return Store(TEVCL_ERROR);
        }
        if (!HandOver(compiled, size, image)) return Store(TEVCL_ERROR);
        // A warning still delivers the image, so the host must not treat TEVCL_WARNING as a
        // failure.
        return Store(driverResult == kProgramCompiledWithWarning ? TEVCL_WARNING : TEVCL_OK);
    });
    // This follows NoThrow and therefore runs after an exception too; the next compile sets both
    // values up again.
    CompileHandle() = 0;
    FrontEndKind() = 0;
    return result;
}

TEVCL_API tevclResult tevclLink(void** image, const void** objects, uint32_t count) {
    ClearErrorText();
    if (image == nullptr) return Store(TEVCL_INVALID_PARAMETER);
    *image = nullptr;
    // The list and each of its entries are checked before the first object is unpacked, so a null
    // entry at the end costs no linking work.
    if (objects == nullptr || count == 0) return Store(TEVCL_INVALID_PARAMETER);
    for (uint32_t i = 0; i < count; ++i)
        if (objects[i] == nullptr) return Store(TEVCL_INVALID_PARAMETER);

    return NoThrow([&] { return LinkObjects(image, objects, count); });
}

static tevclResult FreeBlock(void* block) {
    ClearErrorText();
    // Pairs with the malloc in HandOver. Freeing null does nothing and still reports TEVCL_OK.
    std::free(block);
    return Store(TEVCL_OK);
}

TEVCL_API tevclResult tevclFreeImage(void* image) { return FreeBlock(image); }
TEVCL_API tevclResult tevclFreeObject(void* object) { return FreeBlock(object); }

TEVCL_API tevclResult tevclDisassembleImage(const void* image, tevclLineCallback callback) {
    ClearErrorText();
    if (image == nullptr || callback == nullptr) return Store(TEVCL_INVALID_PARAMETER);
    return Disassembly([&] { return DisassembleBinary(image, callback); }, false);
}

TEVCL_API tevclResult tevclAssembleObject(void** object, uint32_t kind, const char* text, uint32_t target) {
    ClearErrorText();
    if (object == nullptr || text == nullptr) return Store(TEVCL_INVALID_PARAMETER);
    *object = nullptr;
    if (!AssembleTargetSupported(kind, target)) return Store(TEVCL_NOT_SUPPORTED);
    return AssembleChecked(object, TEVCL_LANGUAGE_LISTING, kind, text, target);
}

TEVCL_API tevclResult tevclDisassembleObject(const void** object, tevclLineCallback callback) {
    ClearErrorText();
    if (object == nullptr || *object == nullptr || callback == nullptr) return Store(TEVCL_INVALID_PARAMETER);
    return Disassembly([&] { return DisassembleBinary(*object, callback); }, true);
}

TEVCL_API tevclResult tevclImageGetSize(uint32_t* size, const void* image) {
    ClearErrorText();
    if (size == nullptr || image == nullptr) return Store(TEVCL_INVALID_PARAMETER);
    *size = 0;
    // The size is read into a local first, so the host's value stays 0 when the image is refused.
    uint32_t claimed = 0;
    if (!GetBinarySize(image, &claimed)) return Store(TEVCL_ERROR);
    *size = claimed;
    return Store(TEVCL_OK);
}

TEVCL_API tevclResult tevclImageWrite(void* buffer, uint32_t bufferSize, const void* image) {
    ClearErrorText();
    if (image == nullptr || buffer == nullptr) return Store(TEVCL_INVALID_PARAMETER);
    uint32_t size = 0;
    if (!GetBinarySize(image, &size)) return Store(TEVCL_ERROR);
    // Nothing is written when the buffer is too small. A larger buffer is accepted, and its bytes
    // past the image's size stay as they were.
    if (bufferSize < size) return Store(TEVCL_INVALID_PARAMETER);
    std::memcpy(buffer, image, size);
    return Store(TEVCL_OK);
}

TEVCL_API const char* tevclGetErrorString(void) { return ErrorStateGetString(); }

// Neither this query nor tevclExtGetProc touches the error text or the stored code, so an earlier
// failure can still be read after them.
TEVCL_API tevclResult tevclExtSupported(uint32_t extension) {
    return extension == TEVCL_EXT_CONFIG || extension == TEVCL_EXT_ASSEMBLE ? TEVCL_OK : TEVCL_INVALID_PARAMETER;
}

TEVCL_API tevclResult tevclExtGetProc(void** procedure, uint32_t extension, const char* name) {
    // The range test relies on TEVCL_EXT_CONFIG being the lowest id and TEVCL_EXT_ASSEMBLE the
    // highest. On this path *procedure is left alone, whereas an unknown name sets it to null.
    if (procedure == nullptr || name == nullptr || extension < TEVCL_EXT_CONFIG || extension > TEVCL_EXT_ASSEMBLE)
        return TEVCL_INVALID_PARAMETER;
    for (const ExtensionRecord& row : kExtensions) {
        // "tevclAssemble" asked for under TEVCL_EXT_CONFIG matches no row and ends as
        // TEVCL_NOT_SUPPORTED.
        if (row.id == extension && std::strcmp(row.name, name) == 0) {
            *procedure = row.procedure;
            return TEVCL_OK;
        }
    }
    *procedure = nullptr;
    return TEVCL_NOT_SUPPORTED;
}

} // extern "C"
