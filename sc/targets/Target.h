#pragma once
// The description of one chip family that every pass of the compiler core
// consults: limits, the flag word, the 144-bit feature set, interface records,
// constant-slot maps, and the virtual operations through which passes ask the
// chip questions or let it lower, fold, encode and allocate. Subclasses
// override only what their chip needs.
//
// The virtual operations are those of the core's target interface
// (sc/core/TargetQueries.h); this class adds the fields and the base
// behaviours that need them.
//
// Targets come from the compiler's client allocation and are released as raw
// memory (no destructor runs), so nothing here may own resources.

#include <cstdint>

#include "sc/core/FatalError.h"
#include "sc/core/OpTableRow.h"
#include "sc/core/TargetQueries.h"

namespace sc {

class Assembler;
class BlockBase;
class CFGBase;
class Compiler;
struct ConstantNode;
class FetchModel;
class ILConversionTable;
class IRInst;
class MachineModel;
class ShaderInfo;

constexpr uint32_t kFeatureCount = 144;
constexpr uint32_t kBaseFeatureCount = 56; // bits 0-55 of every target
constexpr uint32_t kInputRecordCount = 64;
constexpr uint32_t kOutputRecordCount = 48;
constexpr uint32_t kConstantSlots = 256;

// Register kinds of constant registers as the constant-register code names them.
enum : uint32_t {
    kConstKindFloat = 13, // K
    kConstKindInt = 14,   // KI
    kConstKindBool = 15,  // KB
};

// Target flag bits the target classes set and test.
enum : uint32_t {
    kFlagAddressLoadInt = 0x1000000,        // address loads from integers; second-generation paths
    kFlagAddressLoadGpr = 0x2000000,        // address loads from general registers
    kFlagSecondGenerationAlloc = 0x8000000, // allocation and scheduling of the later unified kinds
};

// Fatal error codes the targets raise beyond those of the core.
namespace target_error {
constexpr uint32_t kNoExpansion = kErrorBadIL;
constexpr uint32_t kNotSupported = kErrorNotSupported;
constexpr uint32_t kNoPositionExport = kErrorNoPositionExport;
constexpr uint32_t kDoublePrecision = kErrorDoublePrecision;
} // namespace target_error

class FeatureSet {
public:
    static constexpr uint32_t kBytes = (kFeatureCount + 7) / 8;
    void ClearAll();
    void Set(uint32_t n);
    void Clear(uint32_t n);
    bool Has(uint32_t n) const { return n < kFeatureCount && (bytes[n / 8] >> (n % 8) & 1u) != 0; }
    uint8_t Byte(uint32_t i) const { return i < kBytes ? bytes[i] : 0; }

private:
    uint8_t bytes[kBytes] = {};
};
static_assert(FeatureSet::kBytes == 18);

// A 256-bit availability map of constant slots (a set bit is available).
struct ConstantSlotMap {
    uint32_t words[kConstantSlots / 32];
    bool Test(uint32_t i) const { return i < kConstantSlots && (words[i / 32] >> (i % 32) & 1u) != 0; }
    void Clear(uint32_t i) {
        if (i < kConstantSlots) words[i / 32] &= ~(1u << (i % 32));
    }
    void Set(uint32_t i) {
        if (i < kConstantSlots) words[i / 32] |= 1u << (i % 32);
    }
};

// The first slot i = start, start + step, ... below 256 that is available;
// -1 when start is negative, step is not positive or none is found.
int32_t FindFreeConstantSlot(const ConstantSlotMap& map, int32_t start, int32_t step);

class Target : public TargetQueries {
public:
    explicit Target(Compiler* compiler);

    // Feature set: an option flag is effective only when the bit of the same
    // number is set here.
    void InitFeatures();
    void SetFeature(uint32_t n) { features.Set(n); }
    void ClearFeature(uint32_t n) { features.Clear(n); }
    bool HasFeature(uint32_t n) const override { return features.Has(n); }
    uint32_t TargetFlags() const override { return flags; }
    const ILConversionTable* GetILConversionTable() const override { return ilConversionTable; }
    uint32_t RetryParam() const override { return retryParam; }
    void SetInstructionLimit(uint32_t limit) override { instructionLimit = limit; }
    uint32_t FloatConstCount() const override { return floatConstCount; }
    uint32_t BoolConstCount() const override { return boolConstCount; }
    uint32_t IntConstCount() const override { return intConstCount; }
    uint32_t LiteralRecordCapacity() const override { return literalRecordCapacity; }
    uint32_t RegisterClassCount() const override { return registerClassCount; }
    uint32_t BlockNestingLimit() const override { return blockNestingLimit; }
    uint32_t OutputHoistLimit() const override { return limitA; }
    // The constant-register code's report that a register's slot is taken.
    void ReleaseConstantSlot(uint32_t type, int32_t number, Compiler* compiler) override;

    // Marks a constant register the program uses directly as taken.
    void ReserveConstantSlot(uint32_t kind, uint32_t index, Compiler* compiler);

    // ---- The base behaviours that need the target's own state. ----
    // (Every other operation and its base answer is in TargetQueries.)

    const int32_t* ILRegisterMap() const override { return ilRegisterMap; }
    void BeginShader(Compiler* compiler) override;
    MachineModel* GetMachineModel() override { return machineModel; }
    FetchModel* GetFetchModel() override { return fetchModel; }
    bool IsOutputScaleAllowed(int32_t exponent, const IRInst* inst) const override;
    int32_t MapConstRegister(uint32_t kind, uint32_t flag, int32_t number, uint32_t mayFail,
                             Compiler* compiler) override;
    uint32_t FetchDepthLimit() const override { return schedulerParam; }
    uint32_t OutputAllocationLimit() const override { return groupLimit; }
    uint32_t AddressRegisterChannels() const override { return limitC; }
    uint32_t OutputRecordCount() const override { return outputCount; }
    const InterfaceRecord* OutputRecordAt(uint32_t i) const override {
        return i < outputCount && i < kOutputRecordCount ? &outputRecords[i] : nullptr;
    }
    void ClearOutputRecords() override;

    // ---- Fields ----
    const int32_t* ilRegisterMap = nullptr; // 52 (IL type, IR type) pairs
    uint32_t flags = 0;
    const ILConversionTable* ilConversionTable = nullptr;
    uint32_t regClassParam = 1;
    uint32_t registerClassCount = 1;
    uint32_t vertexParam = 0;
    uint32_t schedulerNodeParam = 0;
    uint32_t groupLimit = 0;
    uint32_t boolConstCount = 0;
    uint32_t intConstCount = 0;
    uint32_t floatConstCount = 0;
    uint32_t aliasRegister = 0;
    uint32_t limitA = 0;
    uint32_t limitB = 0;
    uint32_t instructionLimit = 0;
    uint32_t retryParam = 512;
    uint32_t limitC = 0;
    uint32_t limitD = 0;
    uint32_t blockNestingLimit = 0;
    uint32_t literalRecordCapacity = 0;
    uint32_t schedulerParam = 0;
    int32_t minOutputScale = 0;
    int32_t maxOutputScale = 0;
    // The scheduler's models; the target owns them (null until built).
    MachineModel* machineModel = nullptr;
    FetchModel* fetchModel = nullptr;
    InterfaceRecord inputRecords[kInputRecordCount] = {};
    InterfaceRecord outputRecords[kOutputRecordCount] = {};
    uint32_t outputCount = 0;
    uint32_t inputCount = 0;
    uint32_t extraCount = 0;
    ConstantSlotMap floatSlotMap = {};
    ConstantSlotMap intSlotMap = {};
    ConstantSlotMap boolSlotMap = {};
    int32_t intSlotCursor = 0;
    int32_t floatSlotCursor = 0;
    int32_t boolSlotCursor = 0;
    FeatureSet features;
};

// The compiler's current target, or null. Every target the compiler holds
// comes from this library, so its query interface is a Target.
Target* CurrentTarget(const Compiler* compiler);

// Feature numbers a target adds to the base set 0-55.
template <uint32_t N>
void AddFeatures(Target& target, const uint32_t (&list)[N]) {
    for (uint32_t n : list) target.SetFeature(n);
}

} // namespace sc
