/*
 * Supplies the compiler core with its memory and file callbacks, and builds and tears down the
 * context one core instance works in. InitializeCompiler fills the client table, creates the
 * instance, then attaches a TargetInfo block made from the chip's limits; ReleaseCompileContext
 * undoes all of it. Blocks handed to the core come from ScAllocZeroed and return through ScFree,
 * which keep a shared live count for tests. The last two functions read a finished ShaderInfo and
 * turn its bit masks and constant list into the records an encoding stores.
 */
#include "src/cl/lib/CompileContext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sc/pipeline/CompilePipeline.h"
#include "sc/targets/TargetSet.h"

namespace tevcl {

namespace {

constexpr uint32_t kInterfaceVersion = 0x10001;
// Float constant slots 224-255 and integer slots 0-31 are free for literals.
constexpr uint32_t kFloatSlotWordHigh = sc::kContextFloatSlotMap + 7;
constexpr uint32_t kIntSlotWordLow = sc::kContextIntSlotMap;

// The accounting of the core's client memory (tests read it).
struct ClientMemory {
    // Raised for each block ScAllocZeroed hands out and lowered for each non-null ScFree;
    // ClientAlloc and ClientFree leave it alone.
    int64_t live = 0;
    uint32_t failIn = 0; // 0: no refusal planned
};
ClientMemory gClientMemory;

// Counts down to one refusal and then disarms itself. With failIn at 2, the first call lowers it
// to 1 and passes, the second reaches 0 and refuses, and later calls pass again.
bool RefuseThisAllocation() {
    if (gClientMemory.failIn == 0) return false;
    return --gClientMemory.failIn == 0;
}

int ScHook3(void*, void*, void*) { return 0; }
void ScHook4(void*, void*, void*, void*) {}
// The core's release callback returns nothing; ScFree's answer is for callers
// that ask.
void ScRelease(void* user, void* block) { ScFree(user, block); }

} // namespace

void* ScAllocZeroed(void*, uint32_t size) {
    if (RefuseThisAllocation()) return nullptr;
    // A size of 0 still asks for one byte, so a null result means failure and not an empty
    // request.
    void* p = std::calloc(size != 0 ? size : 1, 1);
    if (p != nullptr) ++gClientMemory.live;
    return p;
}

// Goes through ScAllocZeroed so the live count and the planned refusal apply here too. On failure
// *out is set to null and the answer is 0.
int ScAllocZeroedOut(uint32_t size, void** out) {
    void* p = ScAllocZeroed(nullptr, size);
    if (out != nullptr) *out = p;
    return p != nullptr ? 1 : 0;
}

// Null is accepted and answers 1 without touching the count, which lets the release functions pass
// pointers that were never set. A real block answers 0.
int ScFree(void*, void* block) {
    if (block == nullptr) return 1;
    std::free(block);
    --gClientMemory.live;
    return 0;
}

void* ScFileOpen(const char* name, uint32_t mode) {
    // Mode 2 truncates an existing file, while modes 1 and 3 need the file to exist. Any other
    // mode opens nothing.
    const char* m = mode == 1 ? "r" : mode == 2 ? "w" : mode == 3 ? "r+" : nullptr;
    if (name == nullptr || m == nullptr) return nullptr;
    return std::fopen(name, m);
}

int ScFileClose(void* file) {
    if (file == nullptr) return 0;
    // Turns fclose's 0 for success into 1; a null file and a failed close both answer 0.
    return std::fclose(static_cast<std::FILE*>(file)) == 0 ? 1 : 0;
}

uint32_t ScFileRead(void* file, void* buffer, uint32_t size) {
    if (file == nullptr || buffer == nullptr) return 0;
    // With an item size of 1 the result is a byte count, so a short read shows as a smaller
    // number.
    return static_cast<uint32_t>(std::fread(buffer, 1, size, static_cast<std::FILE*>(file)));
}

uint32_t ScFileWrite(void* file, const void* buffer, uint32_t size) {
    if (file == nullptr || buffer == nullptr) return 0;
    return static_cast<uint32_t>(std::fwrite(buffer, 1, size, static_cast<std::FILE*>(file)));
}

void* ClientAlloc(void*, size_t size) { return std::malloc(size); }

void ClientFree(void*, void* block) { std::free(block); }

int64_t ClientAllocationsLive() { return gClientMemory.live; }

void FailClientAllocationForTests(uint32_t n) { gClientMemory.failIn = n; }

// The raw pointers are overwritten without being freed, so a context that already holds an
// instance must go through ReleaseCompileContext first.
void InitCompileContext(CompileContext& context) {
    context.input = sc::SCCompileInput{};
    context.targetInfo = nullptr;
    context.reportedBlock = nullptr;
    context.shaderInfo.reset();
    context.sc = nullptr;
    context.chipFamily = 0;
    context.programType = 0;
    context.progInfo.clear();
    context.samplerMap.clear();
    context.constants.clear();
}

bool CreateTargetInfo(CompileContext& context, const TargetLimits& limits) {
    // The new block is made before the old one is freed, so a failed allocation leaves the context
    // as it was. Words not written below stay zero.
    auto* words = static_cast<uint32_t*>(ScAllocZeroed(nullptr, sc::kTargetInfoWords * 4));
    if (words == nullptr) return false;
    words[tiw::kModeWord] = 2;
    words[tiw::kStackEntries] = limits.field[TargetLimits::StackEntries];
    words[tiw::kGprs] = limits.field[TargetLimits::Gprs];
    words[tiw::kClauseTemps] = limits.field[TargetLimits::ClauseTemps];
    words[tiw::kCopyStackEntries] = limits.field[TargetLimits::CopyStackEntries];
    words[tiw::kCopyGprs] = limits.field[TargetLimits::CopyGprs];
    words[tiw::kMinFetchClauseSize] = limits.field[TargetLimits::MinFetchClauseSize];
    ScFree(nullptr, context.targetInfo);
    context.targetInfo = words;
    // A second pointer to the same block, not a second owner; both must change together, or the
    // core would read freed memory.
    context.input.targetInfo = words;
    return true;
}

sc::SCInterface* InitializeCompiler(CompileContext& context, uint32_t family, uint32_t revision,
                                    const uint32_t* numeric) {
    // A host of the core that installed its own pipeline keeps it.
    sc::InstallTargetProvider();
    if (sc::GetCompilePipeline() == nullptr) sc::InstallCompilePipeline();
    sc::SCClientTable table{};
    table.chipFamily = family;
    table.chipRevision = revision;
    table.word11 = 1;
    // The callbacks in this table ignore their user pointer, so they never dereference this value.
    table.userData = reinterpret_cast<void*>(uintptr_t{1});
    table.alloc = ScAllocZeroed;
    table.release = ScRelease;
    table.hook3 = ScHook3;
    table.hook4 = ScHook4;
    table.fileOpen = ScFileOpen;
    table.fileClose = ScFileClose;
    table.fileRead = ScFileRead;
    table.fileWrite = ScFileWrite;
    table.allocTo = ScAllocZeroedOut;
    // The core only checks that the size word exists; it reports no block.
    uint32_t reportedSize = 0;
    sc::SCInterface* instance = sc::SCCreateInstance(&table, &reportedSize, kInterfaceVersion);
    if (instance == nullptr) return nullptr;
    // The context's words start clean for every instance.
    context.input = sc::SCCompileInput{};
    if (reportedSize != 0) {
        context.reportedBlock = ScAllocZeroed(nullptr, reportedSize);
        if (context.reportedBlock == nullptr) {
            sc::SCDestroyInstance(instance);
            return nullptr;
        }
    }
    TargetLimits limits;
    SetDefaultTargetLimits(limits);
    // CreateTargetInfo is the last test, so no new TargetInfo exists when this branch runs. Only
    // the reported block and the instance need undoing.
    if (!SetTargetLimits(limits, family, revision, numeric) || !CreateTargetInfo(context, limits)) {
        ScFree(nullptr, context.reportedBlock);
        context.reportedBlock = nullptr;
        sc::SCDestroyInstance(instance);
        return nullptr;
    }
    // Each word carries one bit for each of 32 slots, so word 7 of the float map covers slots 224
    // to 255. All ones marks the whole range.
    context.input.words[kFloatSlotWordHigh] = 0xFFFFFFFFu;
    context.input.words[kIntSlotWordLow] = 0xFFFFFFFFu;
    // Stored only on success; the failure paths destroy the instance themselves, so
    // ReleaseCompileContext cannot destroy it twice.
    context.sc = instance;
    return instance;
}

void FreeShaderInfo(CompileContext& context) {
    // The code area must go first, because its pointer is lost once the ShaderInfo is destroyed.
    if (context.shaderInfo != nullptr) ScFree(nullptr, context.shaderInfo->replacedCodeArea);
    context.shaderInfo.reset();
}

// Pointers are cleared as their blocks go, so a repeated call, or one on a context whose setup
// failed, finds nothing left to free.
void ReleaseCompileContext(CompileContext& context) {
    ScFree(nullptr, context.targetInfo);
    context.targetInfo = nullptr;
    context.input.targetInfo = nullptr;
    FreeShaderInfo(context);
    if (context.sc != nullptr) sc::SCDestroyInstance(context.sc);
    context.sc = nullptr;
    ScFree(nullptr, context.reportedBlock);
    context.reportedBlock = nullptr;
    context.progInfo = {};
    context.samplerMap = {};
    context.constants = {};
}

bool CreateInputSamplerMap(const sc::ShaderInfo& info, std::vector<WordPair>& pairs) {
    pairs.clear();
    const uint32_t samplers = info.Word(sc::siw::TexSamplerUsage);
    for (uint32_t s = 0; s < 16; ++s) {
        if ((samplers & (1u << s)) == 0) continue;
        for (uint32_t r = 0; r < 128; ++r) {
            // Each sampler owns four words, one bit for each of 128 resources. Sampler 2 with
            // resource 37 reads word offset 2 * 4 + 1 = 9, bit 5, and adds the pair {37, 2}.
            const uint32_t row = info.Word(sc::siw::SamplerResourceMapping + s * 4 + r / 32);
            if ((row & (1u << (r % 32))) != 0) pairs.push_back({r, s});
        }
    }
    return true;
}

bool CreateConstants(const sc::ShaderInfo& info, std::vector<ConstRecord>& records) {
    records.clear();
    const uint32_t count = info.InternalCount(sc::ConstList::Int);
    for (uint32_t i = 0; i < count; ++i) {
        const sc::InternalConstRecord* r = info.Internal(sc::ConstList::Int, i);
        if (r == nullptr) continue;
        ConstRecord* target = nullptr;
        // The search runs anew for each entry, so no pointer into records is kept across a
        // push_back that may move them.
        for (ConstRecord& c : records)
            if (c.index == r->index) target = &c;
        if (target == nullptr) {
            records.push_back(ConstRecord{});
            target = &records.back();
            target->index = r->index;
            target->kind = static_cast<uint32_t>(ConstKind::Int);
        }
        const uint32_t slot = r->channel >= 1 && r->channel <= 3 ? r->channel : 0;
        // Entries for index 3 with channel 0 value 7 and channel 2 value 9 end as one record with
        // values[0] = 7 and values[2] = 9. If a slot is given twice, the later value wins.
        target->values[slot] = r->value;
    }
    return true;
}

} // namespace tevcl
