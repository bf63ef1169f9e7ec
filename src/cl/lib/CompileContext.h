// The compile context the drivers hand to the compiler core, the core's client
// callbacks, and the making and release of a core instance for one chip.
// The IL object compile and the listing assembler's driver share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sc/core/SCInterface.h"
#include "sc/core/ShaderInfo.h"
#include "src/cl/lib/Image.h"
#include "src/cl/lib/Options.h"

namespace tevcl {

// TargetInfo words the library writes.
namespace tiw {
inline constexpr uint32_t kModeWord = 25; // always 2
inline constexpr uint32_t kStackEntries = 295;
inline constexpr uint32_t kGprs = 296;
inline constexpr uint32_t kClauseTemps = 297;
inline constexpr uint32_t kCopyStackEntries = 298;
inline constexpr uint32_t kCopyGprs = 299;
inline constexpr uint32_t kMinFetchClauseSize = 300;
} // namespace tiw

// Everything one core compile needs and produces. `input` is the record
// SCCompile receives (its numbered words and the pointers it carries); the
// rest belongs to the driver.
struct CompileContext {
    sc::SCCompileInput input;
    uint32_t* targetInfo = nullptr; // kTargetInfoWords words; input.targetInfo points at it
    void* reportedBlock = nullptr;  // the block of the size the core reported (it reports none)
    std::unique_ptr<sc::ShaderInfo> shaderInfo;
    sc::SCInterface* sc = nullptr;
    uint32_t chipFamily = 0;
    uint32_t programType = 0; // image program type
    // Outputs: the program-information pairs, the input-sampler map and the
    // constant records of the machine-code encoding.
    std::vector<WordPair> progInfo;
    std::vector<WordPair> samplerMap;
    std::vector<ConstRecord> constants;
};

// Clears every word and field; releases nothing.
void InitCompileContext(CompileContext& context);
// Allocates the TargetInfo block (zeroed, client memory) from the limits and
// attaches it; false when it cannot be allocated.
bool CreateTargetInfo(CompileContext& context, const TargetLimits& limits);
// Installs the targets and the pass pipeline (unless a pipeline is installed
// already), creates the core for the chip and
// readies the context's words; null on failure, with nothing left behind.
// `numeric` holds decoded numeric options (may be null).
sc::SCInterface* InitializeCompiler(CompileContext& context, uint32_t family, uint32_t revision,
                                    const uint32_t* numeric);
// Releases the TargetInfo, the ShaderInfo, the core instance, the reported
// block and the three output arrays.
void ReleaseCompileContext(CompileContext& context);
// Releases the context's ShaderInfo with its code area.
void FreeShaderInfo(CompileContext& context);

// (resource, sampler) pairs from the block's sampler-usage masks, sampler by
// sampler; false only when the list cannot be made.
bool CreateInputSamplerMap(const sc::ShaderInfo& info, std::vector<WordPair>& pairs);
// One integer record per distinct index of the internal integer list, first
// seen first; channel y, z, w go to value slots 1-3, anything else to slot 0.
bool CreateConstants(const sc::ShaderInfo& info, std::vector<ConstRecord>& records);

// The core's client callbacks (the user data is ignored).
void* ScAllocZeroed(void* user, uint32_t size);
int ScAllocZeroedOut(uint32_t size, void** out);
int ScFree(void* user, void* block);
void* ScFileOpen(const char* name, uint32_t mode);
int ScFileClose(void* file);
uint32_t ScFileRead(void* file, void* buffer, uint32_t size);
uint32_t ScFileWrite(void* file, const void* buffer, uint32_t size);

// Runtime allocation of the drivers (the listing assembler's builder and the
// IL text translator allocate through these).
void* ClientAlloc(void* user, size_t size);
void ClientFree(void* user, void* block);

// Tests: the core's client allocations not released yet, and a refusal of the
// n-th client allocation from now (0: none).
int64_t ClientAllocationsLive();
void FailClientAllocationForTests(uint32_t n);

} // namespace tevcl
