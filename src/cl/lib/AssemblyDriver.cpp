/*
 * Turns listing text into a packed binary image holding one machine-code encoding, or hands the
 * text to the sp2 assembler. AssembleTAM0Asm readies a compiler core for the chip, lets the parser
 * fill shader blocks through a callback table, then derives program info, sampler map, constants
 * and symbols from the selected block and packs them. The callbacks reach their caller through the
 * process-wide g_slots: CaptureWrite leaves the code bytes there and LogPrintf reads the log
 * function from it. Because those slots are shared, one assembly must end before the next begins.
 */
#include "src/cl/lib/AssemblyDriver.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "sc/core/ShaderInfo.h"
#include "src/cl/lib/CompileContext.h"
#include "src/cl/lib/ErrorState.h"
#include "src/cl/lib/Image.h"
#include "src/cl/lib/Options.h"
#include "src/cl/lib/ProgramInfo.h"
#include "src/cl/lib/Sp2Driver.h"
#include "tools/listasm/AsmBuilder.h"
#include "tools/listasm/AsmParser.h"

namespace tevcl {

namespace {

// The driver's process-wide slots: the log function and the captured stream 0.
struct CaptureSlots {
    // Set for the length of one AssembleTAM0Asm call and null outside it, so LogPrintf drops
    // messages when no caller is listening.
    tevclLineCallback log = nullptr;
    uint8_t* image = nullptr;
    uint32_t size = 0;
    // While false, CaptureWrite still records the size but keeps no bytes.
    bool capturing = false;
    AssemblyAllocFn alloc = nullptr; // tests replace the builder's allocation
};
CaptureSlots g_slots;

// Pointer and size are reset together with the free, so a second call finds null and does nothing
// harmful.
void ClearCapture() {
    std::free(g_slots.image);
    g_slots.image = nullptr;
    g_slots.size = 0;
}

// Returns 1 so that callers can record the message and leave in one statement. A null message
// keeps the one already recorded.
uint32_t Fail(const char* message) {
    if (message != nullptr) SetLastDriverMessage(message);
    return 1;
}

} // namespace

int CaptureWrite(int stream, const void* buffer, size_t size) {
    if (stream != 0) return 1;
    // Each write to stream 0 replaces the one before it; nothing is appended. The bytes are
    // copied, so the image does not depend on the lifetime of the writer's buffer.
    ClearCapture();
    g_slots.size = static_cast<uint32_t>(size);
    if (g_slots.capturing && size != 0 && buffer != nullptr) {
        g_slots.image = static_cast<uint8_t*>(std::malloc(size));
        if (g_slots.image != nullptr) {
            std::memcpy(g_slots.image, buffer, size);
        } else {
            g_slots.size = 0;
        }
    }
    return 1;
}

int LogPrintf(void* /*user*/, const char* format, ...) {
    // vsnprintf cuts longer messages to 2079 characters plus the terminator, so the log function
    // receives a terminated string in either case.
    char text[2080];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_slots.log != nullptr) g_slots.log(text);
    return 0;
}

// The image is freed first, because assigning fresh slots would overwrite the only pointer to it.
// The test allocator is forgotten as well.
void ResetAssemblyDriverStateForTests() {
    ClearCapture();
    g_slots = CaptureSlots{};
}

void SetAssemblyAllocatorForTests(AssemblyAllocFn alloc) { g_slots.alloc = alloc; }

uint32_t AssembleTAM0Asm(const char* text, void** imageOut, uint32_t* sizeOut, uint32_t machine, uint32_t programType,
                         tevclLineCallback log) {
    SetLastDriverMessage("No Error");
    if (programType != 0 && programType != 4 && programType != 1) return Fail("Unsupported program type");
    // Machines 0 to 4, 11 and 12 go on; 5 to 10 and anything above 12 stop here, before a core is
    // made.
    if (machine > 4 && machine != 11 && machine != 12) return Fail("Invalid target architecture");
    uint32_t family = 0;
    uint32_t revision = 0;
    if (!MachineToChipFamily(machine, &family, &revision)) return Fail("Invalid target");
    // The core is made for the chip as a compile would make it; nothing is compiled.
    CompileContext context;
    InitCompileContext(context);
    context.chipFamily = family;
    context.programType = programType;
    // Declared before InitializeCompiler so that every later return releases the core. Locals are
    // destroyed in reverse order, so the Cleanup declared further down runs before this one.
    struct ContextRelease {
        CompileContext& context;
        ~ContextRelease() { ReleaseCompileContext(context); }
    } contextRelease{context};
    if (InitializeCompiler(context, family, revision, nullptr) == nullptr) return Fail("Error Initializing compiler");
    // Has to follow InitializeCompiler, which replaces context.input with a fresh record and would
    // wipe bits set earlier.
    for (uint32_t bit : {24u, 23u, 21u, 46u}) sc::BitVecSet(context.input.clientOptionBits, bit, true);

    sc::ShaderInfo vertex(sc::ShaderInfoKind::Vertex);
    sc::ShaderInfo pixel(sc::ShaderInfoKind::Pixel);
    sc::ShaderInfo geometry(sc::ShaderInfoKind::Geometry);
    sc::ShaderInfo compute(sc::ShaderInfoKind::Compute);
    // Drops any bytes a direct CaptureWrite left behind, so the size and image read after parsing
    // belong to this text.
    ClearCapture();
    g_slots.log = log;
    g_slots.capturing = true;

    listasm::AsmCallbackTable callbacks;
    // Only the allocation can be replaced. Blocks still go back through ClientFree, which calls
    // std::free, so a test allocator must return memory that std::free accepts.
    callbacks.alloc = g_slots.alloc != nullptr ? g_slots.alloc : ClientAlloc;
    callbacks.free = ClientFree;
    callbacks.print = LogPrintf;
    callbacks.user = nullptr;
    callbacks.write = CaptureWrite;
    listasm::AsmBuilder builder;
    listasm::InitAsmState(builder);
    listasm::InitAsmBuilder(builder, callbacks, &pixel, &vertex, &geometry, &compute);

    // Frees the builder while the log is still set, so a message printed during that step would
    // reach the caller. It also frees the captured code, which is why the image must be packed
    // before the function returns.
    struct Cleanup {
        listasm::AsmBuilder& builder;
        ~Cleanup() {
            listasm::FreeAsmBuilder(builder);
            ClearCapture();
            g_slots.capturing = false;
            g_slots.log = nullptr;
        }
    } cleanup{builder};

    if (listasm::ParseTAM0Asm(builder, text) != 0) {
        return Fail("Parse errors in converting assembly program\n");
    }
    if (listasm::AsmProgramTooLarge(builder)) {
        // Static storage keeps the text valid after the return, whatever SetLastDriverMessage does
        // with the pointer.
        static char message[96];
        std::snprintf(message, sizeof message, "program too large: %llu bytes, at most %llu",
                      static_cast<unsigned long long>(builder.programBytes),
                      static_cast<unsigned long long>(listasm::kAsmMaxProgramBytes));
        return Fail(message);
    }
    // A stream that could not grow lost words: the program is incomplete.
    if (builder.allocationFailed || (g_slots.size != 0 && g_slots.image == nullptr)) {
        return Fail("Memory Allocation failure");
    }
    sc::ShaderInfo* block = listasm::SelectedBlock(builder);
    if (block == nullptr) return Fail("Error Creating program info");
    // The block borrows the captured bytes; g_slots still owns them and ClearCapture frees them.
    block->code = g_slots.image;
    block->SetWord(sc::siw::CodeLen, g_slots.size);

    TargetLimits limits;
    // Fills the seven limits in field order before SetTargetLimits applies the chip. The object
    // compile starts from SetDefaultTargetLimits instead.
    static constexpr uint32_t kPreset[7] = {4, 4, 128, 124, 128, 124, 244};
    for (int i = 0; i < 7; ++i) limits.field[i] = kPreset[i];
    if (!SetTargetLimits(limits, family, revision, nullptr)) {
        // The limits step has no message of its own; "No Error" must not stand for a failure.
        return Fail("Invalid target");
    }
    std::vector<WordPair> progInfo;
    if (!CreateProgramInfo(*block, limits, progInfo)) return Fail("Error Creating program info");
    std::vector<WordPair> samplerMap;
    if (!CreateInputSamplerMap(*block, samplerMap)) return Fail("Error Creating input sampler map");
    uint32_t scratchCount = 0;
    uint32_t scratchValue = 0;
    if (!GetScratchUsage(*block, &scratchCount, &scratchValue)) return Fail("Error Creating program info");
    std::vector<ConstRecord> constants;
    if (!CreateConstants(*block, constants)) return Fail("Error Creating constants");

    EncodingList list;
    // Kept in a named local because the records below hold c_str pointers into its strings. It
    // must stay alive and unchanged until the encoding is packed.
    const std::vector<listasm::AsmSymbol> asmSymbols = listasm::BuildAsmSymbols(builder);
    std::vector<SymbolRecord> symbols;
    symbols.reserve(asmSymbols.size());
    for (const listasm::AsmSymbol& s : asmSymbols) {
        SymbolRecord r;
        r.name = s.name.c_str();
        r.value = s.number;
        r.noteType = s.kind;
        symbols.push_back(r);
    }
    // The fields only point at the locals above and at the captured code, so none of these may be
    // resized or freed before packing. An empty vector is passed as count 0 with a null pointer.
    EncodingFields fields;
    fields.machine = machine;
    fields.programType = programType;
    fields.scratchBuffers = {scratchCount, scratchCount != 0 ? &scratchValue : nullptr};
    fields.constants = {static_cast<uint32_t>(constants.size()), constants.empty() ? nullptr : constants.data()};
    fields.inputSamplerMaps = {static_cast<uint32_t>(samplerMap.size()),
                               samplerMap.empty() ? nullptr : samplerMap.data()};
    fields.progInfo = {static_cast<uint32_t>(progInfo.size()), progInfo.empty() ? nullptr : progInfo.data()};
    fields.codeSize = g_slots.size;
    fields.code = g_slots.image;
    fields.symbols = {static_cast<uint32_t>(symbols.size()), symbols.empty() ? nullptr : symbols.data()};
    AddEncoding(list, fields);
    // AddEncoding's result is not returned; an empty list is the sign that it failed.
    if (list.empty()) return Fail("Error encoding binary");
    uint32_t size = 0;
    void* image = nullptr;
    const bool packed = PackBinary(&size, &image, list);
    // The packed image is a block of its own, so the list can go on success and failure alike.
    FreeEncodingList(list);
    if (!packed) return Fail("Error packing binary");
    // Ownership passes to the caller here. With a null imageOut the image is freed, and the call
    // still reports status and size.
    if (imageOut != nullptr) {
        *imageOut = image;
    } else {
        std::free(image);
    }
    if (sizeOut != nullptr) *sizeOut = size;
    return 0;
}

uint32_t AssembleByLanguage(uint32_t target, tevclLineCallback callback, void** imageOut, uint32_t* sizeOut,
                            const char* text, uint32_t language, uint32_t kind) {
    const uint32_t machine = ChipForTarget(target).machine;
    // Kind 0 gives program type 0, kind 1 gives 4, and any other kind gives 1, so kind 7 is
    // treated like kind 2.
    const uint32_t programType = kind == 0 ? 0 : (kind == 1 ? 4 : 1);
    // The driver's own failure value 1 becomes 2 here, so both languages report failure the same
    // way.
    if (language == 2) {
        return AssembleTAM0Asm(text, imageOut, sizeOut, machine, programType, callback) == 0 ? 0 : 2;
    }
    if (language == 3) return Sp2AssembleText(text, imageOut, sizeOut, callback) == 0 ? 0 : 2;
    return 2;
}

} // namespace tevcl
