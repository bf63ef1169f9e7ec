#pragma once
// The description of one chip family that every pass of the compiler core
// consults: limits, the flag word, the 144-bit feature set, interface records,
// constant-slot maps, and the virtual operations through which passes ask the
// chip questions or let it lower, fold, encode and allocate. Subclasses
// override only what their chip needs.
//
// Targets come from the compiler's client allocation and are released as raw
// memory (no destructor runs), so nothing here may own resources.

#include <cstdint>

#include "sc/core/OpTableRow.h"
#include "sc/core/TargetQueries.h"

namespace sc {

class Assembler;
class BlockBase;
class CFGBase;
class Compiler;
class ConstantNode;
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

// Write masks (one byte per channel x..w, 0 = written).
enum : uint32_t {
    kMaskOnlyW = 0x00010101,
    kMaskOnlyX = 0x01010100,
    kMaskOnlyY = 0x01010001,
    kMaskOnlyZ = 0x01000101,
    kMaskAll = 0,
};

// Fatal error codes the targets raise beyond those of the core.
namespace target_error {
constexpr uint32_t kNoExpansion = 13;
constexpr uint32_t kNotSupported = 14;
constexpr uint32_t kNoPositionExport = 16;
constexpr uint32_t kDoublePrecision = 18;
} // namespace target_error

class FeatureSet {
public:
    static constexpr uint32_t kBytes = (kFeatureCount + 7) / 8;
    void ClearAll();
    void Set(uint32_t n);
    void Clear(uint32_t n);
    bool Has(uint32_t n) const;
    uint8_t Byte(uint32_t i) const { return i < kBytes ? bytes[i] : 0; }

private:
    uint8_t bytes[kBytes] = {};
};
static_assert(FeatureSet::kBytes == 18);

// An element of the input and output record tables.
struct InterfaceRecord {
    uint32_t kind;
    uint32_t index;
    uint32_t secondIndex;
    uint32_t word3;
    uint32_t componentMask;
    uint32_t used;
    uint32_t word6;
    uint32_t flag;
    uint32_t words8to11[4];
    uint8_t componentValues[4];
    uint8_t componentSelectors[4];
};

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

// Bit n of the bit map that starts at word 24 of the driver's compile context.
bool TestCompileContextBit(uint32_t n, const Compiler* compiler);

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
    // The constant-register code's report that a register's slot is taken.
    void ReleaseConstantSlot(uint32_t type, int32_t number, Compiler* compiler) override;

    // Marks a constant register the program uses directly as taken.
    void ReserveConstantSlot(uint32_t kind, uint32_t index, Compiler* compiler);

    // Usage writers into the output block of the program being compiled.
    void MarkTempRegisterUsed(uint32_t n, Compiler* compiler);
    void MarkOutputUsageBitA(uint32_t n, Compiler* compiler);
    bool TestOutputUsageBitA(uint32_t n, Compiler* compiler) const;
    void MarkOutputUsageBitB(uint32_t n, Compiler* compiler);
    void MarkOutputUsageBitC(uint32_t n, Compiler* compiler);
    void MarkResourceUse(uint32_t kind, uint32_t resource, Compiler* compiler);
    void CountResourceUse(uint32_t resource, Compiler* compiler);
    void MarkResourceChannelUse(uint32_t channel, uint32_t resource, Compiler* compiler);
    void MarkOutputUsageBitD(uint32_t n, Compiler* compiler);

    // ---- Virtual operations, with the base answers. ----

    // TargetInfo words naming buffers of the expansions; -1 when none.
    virtual int32_t GetTargetInfoWord18(int32_t* out, Compiler* compiler);
    virtual int32_t GetTargetInfoWord19(Compiler* compiler);
    virtual int32_t GetTargetInfoWord20(Compiler* compiler);
    virtual bool Capability3() const { return false; }
    virtual void Hook4() {}
    virtual void CheckILRegisterType(uint32_t /*ilType*/, Compiler* /*compiler*/) {}
    virtual void PrepareTables(Compiler* /*compiler*/) {}
    virtual int32_t BeginShaderType(uint32_t /*shaderType*/, Compiler* /*compiler*/) { return 0; }
    virtual void LowerShaderPre(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    virtual void LowerInterpolatedInput(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    virtual void AssignInterpolants(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    // Builds the scheduler's models from the client allocation and keeps
    // them in machineModel and fetchModel; a refused allocation is fatal
    // error 2, and what was built is already stored for the release.
    virtual void CreateModels(Compiler* compiler) = 0;
    void GetFogInputMask(uint32_t* out) const override { *out = kMaskOnlyW; }
    // Conditions for branches: the base target cannot build them.
    virtual IRInst* MakeFloatCondition(uint32_t compareKind, int32_t regA, uint32_t ilTypeA, int32_t regB,
                                       uint32_t ilTypeB, uint32_t ilModifiers, BlockBase* block, Compiler* compiler);
    virtual IRInst* MakeIntCondition(uint32_t compareKind, int32_t reg, uint32_t ilType, int32_t value,
                                     BlockBase* block, Compiler* compiler);
    virtual bool KeepsCompareKind(uint32_t /*compareKind*/) const { return true; }
    virtual uint32_t RefineCompareKind(uint32_t compareKind, uint32_t /*valueClass*/) const { return compareKind; }
    virtual bool OpHasFlag100(const IRInst* /*inst*/) const { return false; }
    virtual void FinishShader(Compiler* /*compiler*/) {}
    virtual void Hook19() {}
    uint32_t GetOpTableSize() const override = 0;
    virtual bool IsPlainAluInstruction(const IRInst* inst) const = 0;
    virtual bool NextPendingBit() { return false; }
    virtual bool LoopTooExpensive(const BlockBase* /*loop*/) const { return false; }
    virtual void ExpandILInstruction(CFGBase* graph, uint32_t ilToken, BlockBase* block, uint32_t usageKind,
                                     Compiler* compiler);
    virtual void AddOutputRecordMasked() {}
    virtual void AddInterfaceRecord() {}
    virtual uint32_t GetResourceId(uint32_t token) const { return token >> 16 & 0xff; }
    virtual uint32_t GetSamplerId(uint32_t token, uint32_t /*flag*/) const { return token >> 16 & 0xff; }
    virtual void MarkIndexUsed(uint32_t /*index*/) {}
    virtual void BeginShader(Compiler* compiler);
    virtual void LowerGeometryOutputs(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    virtual Assembler* CreateAssembler(Compiler* compiler) = 0;
    MachineModel* GetMachineModel() override { return machineModel; }
    FetchModel* GetFetchModel() override { return fetchModel; }
    virtual void LowerInstruction(IRInst* inst, CFGBase* graph, Compiler* compiler) = 0;
    virtual uint32_t PeepholeInstruction(IRInst* user, int32_t sourceIndex, IRInst* inst, CFGBase* graph,
                                         Compiler* compiler) = 0;
    virtual void CleanUpBlocks(CFGBase* graph, Compiler* compiler) = 0;
    virtual void PostAllocationPass(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    virtual void CompactColorExports() {}
    void RecordColorExport(IRInst* /*exportInst*/) override {}
    virtual bool ClassifyConditionSource(const IRInst* /*inst*/) const { return false; }
    virtual bool AcceptsRegisterType(uint32_t type) const = 0;
    virtual bool AllowsChannelRemap(const IRInst* inst) const = 0;
    virtual bool Capability44() const = 0;
    // Whether the current opcode table gives the opcode a hardware code.
    virtual bool HasNativeOpcode(uint32_t opcode) const;
    virtual bool Capability46() const { return true; }
    virtual bool Capability47() const { return true; }
    virtual void EncodeProgram(ShaderInfo* block, Compiler* compiler) = 0;
    virtual void Hook49() = 0;
    virtual void Hook50() = 0;
    virtual bool IsUniformLiteral(const IRInst* inst) const = 0;
    virtual bool Capability52() const { return true; }
    virtual int32_t GsVertexOffsetRegister(uint32_t /*vertex*/) const { return 0; }
    virtual void PrepareSSA(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    virtual void GsVertexOffsetSwizzle(uint32_t /*vertex*/, uint32_t* out) const { *out = 0; }
    // The system-value selectors by themselves; the core asks the forms
    // that also name the input register.
    using TargetQueries::SystemValueSwizzleZ;
    using TargetQueries::ThreadIdSwizzle;
    virtual uint32_t SystemValueSwizzleZ() { return 0; }
    virtual int32_t ThreadIdSwizzle(uint32_t /*registerType*/) const { return -1; }
    virtual uint32_t SystemValueSwizzleW() { return 0; }
    virtual void EnsurePositionExport(IRInst* positionExport, CFGBase* graph, Compiler* compiler);
    virtual bool Capability60() const { return false; }
    virtual void Hook62() {}
    virtual void BeginProgram() {}
    bool IsScalarCapable() const override { return false; }
    bool Capability65() const override { return false; }
    virtual bool Capability66() const { return false; }
    virtual bool Capability67() const { return true; }
    virtual bool Capability68() const { return false; }
    virtual bool Capability69() const { return false; }
    virtual bool Capability70() const { return false; }
    virtual bool Capability71() const { return false; }
    virtual bool Capability72() const { return false; }
    virtual bool Capability73() const { return false; }
    virtual bool Capability74() const { return false; }
    virtual bool Capability75() const { return false; }
    virtual bool Capability76() const { return true; }
    virtual bool Capability77() const { return true; }
    virtual float ScaleTrigConstant(float x) const { return x; }
    virtual uint32_t GetFirstVertexValueRegister() const { return 0; }
    virtual uint32_t GetFirstPixelValueRegister() const { return 0; }
    // Whether the four channel values (bit patterns; a channel whose byte of
    // the selector is 4 is unread) form one inline constant; on success its
    // code is stored. The caller replicates the value into the unread channels.
    bool MatchInlineConstant(const uint32_t* values, uint32_t* code, uint32_t selector,
                             Compiler* compiler) override = 0;
    virtual bool TryFoldLiteralSource(IRInst* /*inst*/, int32_t /*sourceIndex*/, Compiler* /*compiler*/) {
        return false;
    }
    bool IsInlineConstantBits(uint32_t bits) const override = 0;
    virtual bool Capability84() const { return true; }
    virtual const char* GetInternalConstantName(uint32_t i) const = 0;
    virtual bool IsOutputScaleAllowed(int32_t exponent, const IRInst* inst) const;
    virtual bool AllowsOutputModifier(const IRInst* /*inst*/) const { return true; }
    virtual bool Capability88() const { return false; }
    bool IsSwizzleLegal(uint32_t swizzle) const override = 0;
    virtual bool IsSwizzleAllowed(const IRInst* inst, int32_t sourceIndex, uint32_t swizzle) const = 0;
    virtual bool IsSwizzleLegalB(uint32_t swizzle) const = 0;
    virtual bool TargetFold(IRInst* user, int32_t sourceIndex, IRInst* inst, CFGBase* graph, bool commit,
                            bool portCheck, uint32_t* out, Compiler* compiler) = 0;
    virtual void RunIfConversion(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    virtual bool CanConvertIf(const BlockBase* /*ifHeader*/, Compiler* /*compiler*/) const { return false; }
    virtual void RewriteAsProjection(IRInst* /*inst*/, Compiler* /*compiler*/) {}
    void GetDepthOutputMask(uint32_t* out) const override { *out = kMaskOnlyW; }
    void GetSampleMaskOutputMask(uint32_t* out) const override { *out = kMaskOnlyW; }
    void GetStencilOutputMask(uint32_t* out) const override { *out = kMaskAll; }
    bool IsSourceAllowed(IRInst* inst, int32_t sourceIndex, IRInst* definition, bool abs, bool neg, uint32_t selector,
                         Compiler* compiler) override = 0;
    bool VertexNotToRing(Compiler* /*compiler*/) const override { return false; }
    virtual void RegisterInlineLiterals(Compiler* compiler) = 0;
    virtual void RegisterInlineLiteralsB(Compiler* compiler) = 0;
    virtual void AddNegatedConstant(ConstantNode* node, Compiler* compiler) = 0;
    // Per register class (at most 4): the number of registers and the first one.
    virtual void GetRegisterClassSizes(int32_t out[4], Compiler* compiler) = 0;
    virtual void GetRegisterClassBases(int32_t out[4], Compiler* compiler);
    virtual uint32_t GetOutputCount() const { return 0; }
    virtual int32_t GetGprCount(Compiler* /*compiler*/) { return 0; }
    virtual int32_t GetGprCountB(Compiler* /*compiler*/) { return 0; }
    virtual int32_t GetClauseTempCount(Compiler* /*compiler*/) { return 0; }
    virtual int32_t GetExtraRegCount(Compiler* /*compiler*/) { return 0; }
    virtual int32_t GetReservedRegCount(Compiler* /*compiler*/) { return 0; }
    virtual uint32_t PartitionClauses(CFGBase* /*graph*/, Compiler* /*compiler*/) { return 0; }
    virtual bool RewriteAfterAllocation(CFGBase* /*graph*/, Compiler* /*compiler*/) { return false; }
    virtual bool NeedsClauseBreak(const IRInst* /*inst*/) const { return false; }
    virtual void CheckGroup(IRInst* /*first*/, Compiler* /*compiler*/) {}
    virtual bool TryPackLiteral(CFGBase* graph, const float values[4], uint32_t swizzle, uint32_t* out,
                                Compiler* compiler) = 0;
    // The constant slot for a literal constant of a constant register kind
    // (the second argument is the kind of the literal's first component);
    // other kinds keep their number.
    int32_t MapConstRegister(uint32_t kind, uint32_t flag, int32_t number, uint32_t mayFail,
                             Compiler* compiler) override;
    virtual uint32_t AssignPixelInputs(CFGBase* graph, Compiler* compiler) = 0;
    virtual uint32_t AssignVertexOutputs(CFGBase* graph, Compiler* compiler) = 0;
    virtual uint32_t AssignVertexInputs(CFGBase* graph, Compiler* compiler) = 0;
    virtual bool NeedsFetchHelper(const IRInst* inst, const uint32_t* record) const = 0;
    const OpTableRow* GetOpTable() const override = 0;
    virtual void LowerStreamOut(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    virtual void LowerOutputs(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    // A block from the compiler's general arena.
    void* Alloc(uint32_t bytes, Compiler* compiler) override;
    uint32_t GetExportOpcode(Compiler* compiler) const override;
    virtual void ApplyTargetInfoFlags(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    virtual uint32_t GetTargetInfoWord291(uint32_t /*program*/, Compiler* /*compiler*/) const { return 0; }
    virtual uint32_t GetTargetInfoWord292(uint32_t /*program*/, Compiler* /*compiler*/) const { return 0; }
    virtual uint32_t GetTargetInfoWord293(uint32_t /*program*/, Compiler* /*compiler*/) const { return 0; }
    virtual uint32_t GetSchedParamA() const { return 0; }
    virtual uint32_t GetSchedParamB() const { return 0; }
    virtual bool Capability139() const { return false; }
    virtual bool Capability140() const { return false; }
    bool IsSecondGenerationB() const override { return false; }
    virtual uint32_t GetStackFlag() const { return 0; }
    virtual uint32_t GetAddressLoadOpcode() const;
    virtual void InstallILConversionTable(Compiler* compiler) = 0;
    virtual void Hook145() {}
    virtual void Hook146() {}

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

protected:
    // The output block the usage writers fill: that of a single program, or
    // of a linked program set; null otherwise.
    ShaderInfo* UsageBlock(Compiler* compiler) const;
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
