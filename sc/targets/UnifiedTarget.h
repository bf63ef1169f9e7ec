#pragma once
// The target of every unified-shader chip: kinds 5 to 10, and kind 11 as
// UnifiedTargetPIKx. One object serves all four shader types of a compile.
//
// Register file: general registers (class 0), an empty class 1, clause
// temporaries (class 2, valid inside one ALU clause) and two reserved
// registers holding the previous group's vector and scalar results (class 3).

#include "sc/targets/Target.h"

namespace tevcl {
class IsaFieldCodec;
}

namespace sc {

class CFG;

// How an IL relational code becomes a set instruction: the opcode of the
// inverse relation (the branch is taken when the set gives zero) and
// whether the two operands are swapped.
struct ConditionForm {
    uint32_t opcode;
    bool swapped;
};

class UnifiedTarget : public Target {
public:
    static constexpr uint32_t kFlags = 0x24509a5c;
    static constexpr uint32_t kRegisterFileSize = 128;
    static constexpr int32_t kReservedRegisters = 2;
    // At most what leaves one general register beside the two reserved ones.
    static constexpr uint32_t kMaxClauseTemps = kRegisterFileSize - kReservedRegisters - 1;

    UnifiedTarget(Compiler* compiler, bool createModels);

    // Generation questions; kind 11 answers all of them with true.
    bool IsSecondGeneration() const override;
    bool IsThirdGeneration() const override;
    bool IsKind10() const override;
    void CreateFieldCodec() override;
    bool ExportsToRing(Compiler* compiler) const override;

    // What the clause assembler leaves in the target.
    const tevcl::IsaFieldCodec* FieldCodec() const override { return fieldCodec; }
    void SetCodeSectionEnds(uint32_t program, uint32_t cfEnd, uint32_t aluEnd, uint32_t fetchEnd) override;
    void SetCfByteSize(uint32_t program, uint32_t bytes) override;
    void SetStackSize(uint32_t entries) override { stackSize = entries; }
    void SetSecondProgram(bool present) override { secondProgram = present ? 1 : 0; }
    void SetKillFlag() override { pixelInputControl[kShaderKillsWord] = 1; }
    void SetFogRegister(uint32_t reg) override { fogRegister = reg; }
    // Bit b of row a and bit a of row b of the pair matrix (one row per
    // constant buffer a window can name); other buffers have no row.
    void SetPairBit(uint32_t a, uint32_t b) override;
    uint32_t ParameterExportCount() const override { return exportCount; }
    void SetParameterExportCount(uint32_t count) override { exportCount = count; }
    void* AllocClientBuffer(uint32_t size, uint32_t programIndex, bool mainProgram, Compiler* compiler) override;
    bool MiscVectorUsed() const override { return usesMiscOutput != 0; }
    void AddClipDistanceBits(uint32_t bits) override { clipDistanceMask |= static_cast<uint8_t>(bits); }
    void AddCullDistanceBits(uint32_t bits) override { cullDistanceMask |= static_cast<uint8_t>(bits); }
    uint32_t CopyProgramRegisterCount() const override { return copyShaderOutputCount; }
    void SetCopyProgramRegisterCount(uint32_t count) override { copyShaderOutputCount = count; }
    uint32_t ScratchSize() const override { return scratchSize; }
    void SetScratchSize(uint32_t size) override { scratchSize = size; }

    static ConditionForm FloatConditionForm(uint32_t relop);
    static ConditionForm IntConditionForm(uint32_t relop);

    int32_t GetTargetInfoWord18(int32_t* out, Compiler* compiler) override;
    int32_t GetTargetInfoWord19(Compiler* compiler) override;
    int32_t GetTargetInfoWord20(Compiler* compiler) override;
    void CheckILRegisterType(uint32_t ilType, Compiler* compiler) override;
    void PrepareTables(Compiler* compiler) override;
    void CreateModels(Compiler* compiler) override;
    IRInst* MakeFloatCondition(uint32_t relop, int32_t regA, uint32_t ilTypeA, int32_t regB, uint32_t ilTypeB,
                               const uint32_t* ilModifiers, BlockBase* block, Compiler* compiler) override;
    IRInst* MakeIntCondition(uint32_t relop, int32_t reg, uint32_t ilType, int32_t value, BlockBase* block,
                             Compiler* compiler) override;
    void GetFogInputMask(uint32_t* out) const override { *out = kMaskOnlyX; }
    void GetDepthOutputMask(uint32_t* out) const override { *out = kMaskOnlyX; }
    void GetSampleMaskOutputMask(uint32_t* out) const override { *out = kMaskOnlyZ; }
    void GetStencilOutputMask(uint32_t* out) const override { *out = kMaskOnlyY; }
    bool OpHasFlag100(const IRInst* inst) const override;
    uint32_t GetOpTableSize() const override;
    const OpTableRow* GetOpTable() const override;
    bool IsPlainAluInstruction(const IRInst*) const override { return false; }
    bool NextPendingBit() override;
    void ExpandILInstruction(CFGBase* graph, uint32_t ilToken, BlockBase* block, uint32_t usageKind,
                             Compiler* compiler) override;
    uint32_t GetResourceId(uint32_t token) const override;
    uint32_t GetSamplerId(uint32_t token, uint32_t flag) const override;
    void MarkIndexUsed(uint32_t index) override;

    // ---- Interface records. ----
    // Vertex shaders record an output (ring outputs also raise the last
    // interface index), pixel shaders an input, the others an output with
    // the last interface index.
    void AddInterfaceRecord(int32_t reg, uint32_t kind, uint32_t value, uint32_t swizzle, uint32_t a, uint32_t b,
                            uint32_t c, uint32_t d, uint32_t mask, uint32_t usageIndex, uint32_t selectors,
                            CFGBase* graph) override;
    void AddInputRecord(int32_t reg, uint32_t kind, uint32_t value, uint32_t swizzle, uint32_t a, uint32_t b,
                        uint32_t c, uint32_t d, uint32_t mask, uint32_t usageIndex, uint32_t selectors,
                        CFGBase* graph) override;
    void AddFetchInputRecord(uint32_t resource, uint32_t semantic, int32_t reg, uint32_t swizzle,
                             Compiler* compiler) override;
    void AddOutputRecord(int32_t reg, uint32_t kind, uint32_t index, uint32_t mask, uint32_t key,
                         Compiler* compiler) override;
    // The default-value code of an input record from the four per-channel
    // default selectors (5 reads 0.0, 6 reads 1.0).
    static uint32_t DefaultValueCode(uint32_t selectors);

    void BeginShader(Compiler* compiler) override;

    // ---- Shader set-up and input/output lowering. ----
    int32_t BeginShaderType(uint32_t shaderType, Compiler* compiler) override;
    void LowerShaderPre(CFGBase* graph, Compiler* compiler) override;
    void LowerStreamOut(CFGBase* graph, Compiler* compiler) override;
    void LowerOutputs(CFGBase* graph, Compiler* compiler) override;
    void LowerPrimitiveInputs(CFGBase* graph, Compiler* compiler);
    void LowerGeometryEmitCounter(uint32_t outputCount, Compiler* compiler);
    void EnsurePositionExport(IRInst* positionExport, CFGBase* graph, Compiler* compiler) override;
    void LowerGeometryOutputs(CFGBase* graph, Compiler* compiler) override;
    // Linked copies are replicated by the graph transforms, which are not
    // built: such a program stops here (fatal error 13).
    void PrepareSSA(CFGBase* graph, Compiler* compiler) override;

    // ---- TargetInfo words. ----
    void ApplyTargetInfoFlags(CFGBase* graph, Compiler* compiler) override;
    uint32_t GetTargetInfoWord291(uint32_t program, Compiler* compiler) const override;
    uint32_t GetTargetInfoWord292(uint32_t program, Compiler* compiler) const override;
    uint32_t GetTargetInfoWord293(uint32_t program, Compiler* compiler) const override;

    Assembler* CreateAssembler(Compiler* compiler) override;
    void LowerInstruction(IRInst* inst, CFGBase* graph, Compiler* compiler) override;
    uint32_t PeepholeInstruction(IRInst* user, int32_t sourceIndex, IRInst* inst, CFGBase* graph,
                                 Compiler* compiler) override;
    void CleanUpBlocks(CFGBase* graph, Compiler* compiler) override;
    bool ClassifyConditionSource(IRInst* condition, CFGBase* graph, Compiler* compiler) override;
    void RewriteAsProjection(IRInst* user, IRInst* load, CFGBase* graph, Compiler* compiler) override;
    void CompactColorExports() override;
    void RecordColorExport(IRInst* exportInst) override;
    bool AcceptsRegisterType(uint32_t) const override { return true; }
    bool AllowsChannelRemap(const IRInst* inst) const override;
    bool Capability44() const override { return true; }
    bool Capability46() const override { return true; }
    bool Capability47() const override { return true; }
    // Program encoding: the shader information block of the program's kind
    // after emission; FinishShader gives pixel programs their export mode
    // and interpolant count first.
    void EncodeProgram(ShaderInfo* block, Compiler* compiler) override;
    void FinishShader(Compiler* compiler) override;
    uint32_t VertexOutControl(Compiler* compiler) const;
    void EncodePixelBlock(ShaderInfo* block, Compiler* compiler);
    // Fatal error 13 for a group of no threads that asks for a barrier or
    // shared memory: its waves per SIMD have no divisor.
    void EncodeComputeWords(ShaderInfo* block, Compiler* compiler);
    void Hook49() override {}
    void Hook50() override {}
    bool IsUniformLiteral(const IRInst*) const override { return false; }
    bool Capability52() const override { return false; }
    int32_t GsVertexOffsetRegister(uint32_t vertex) const override;
    void GsVertexOffsetSwizzle(uint32_t vertex, uint32_t* out) const override;
    uint32_t SystemValueSwizzleZ() override;
    int32_t ThreadIdSwizzle(uint32_t registerType) const override;
    // The hardware input and selector of a system value. Register 0 holds
    // the geometry program's vertex offsets 0, 1 and 2 in x, y and w and
    // the primitive id in z; register 1 the offsets 3, 4 and 5 in x, y and
    // z and the second system value in w. The thread ids share register 0.
    int32_t SystemValueSwizzleZ(uint32_t* selector, Compiler* compiler) override;
    int32_t ThreadIdSwizzle(uint32_t* selector, uint32_t registerType, Compiler* compiler) override;
    uint32_t SystemValueSwizzleW() override;
    int32_t SystemValueSwizzleW(uint32_t* selector, Compiler* compiler) override;
    void BeginProgram() override { secondProgram = 0; }
    bool IsScalarCapable() const override { return true; }
    bool Capability65() const override { return false; }
    bool Capability66() const override { return true; }
    bool Capability67() const override { return false; }
    bool Capability72() const override { return true; }
    bool Capability75() const override { return true; }
    bool Capability76() const override { return true; }
    bool Capability77() const override { return true; }
    float ScaleTrigConstant(float x) const override;
    uint32_t GetFirstVertexValueRegister() const override { return 1; }
    uint32_t GetFirstPixelValueRegister() const override { return 0; }
    bool MatchInlineConstant(uint32_t* values, uint32_t* code, uint32_t selector, Compiler* compiler) override;
    bool TryFoldLiteralSource(IRInst* inst, int32_t sourceIndex, Compiler* compiler) override;
    bool IsInlineConstantBits(uint32_t) const override { return false; }
    bool Capability84() const override { return false; }
    const char* GetInternalConstantName(uint32_t) const override { return nullptr; }
    bool IsOutputScaleAllowed(int32_t exponent, const IRInst* inst) const override;
    bool AllowsOutputModifier(const IRInst* inst) const override;
    bool IsSwizzleLegal(uint32_t) const override { return true; }
    bool IsSwizzleAllowed(const IRInst* inst, int32_t sourceIndex, uint32_t swizzle) const override;
    bool IsSwizzleLegalB(uint32_t) const override { return true; }
    bool TargetFold(IRInst*, int32_t, IRInst*, CFGBase*, bool, bool, uint32_t*, Compiler*) override { return false; }
    bool CanConvertIf(const BlockBase* ifHeader, Compiler* compiler) const override;
    uint32_t LoopBodyCost(const BlockBase* block) const override;
    bool IsSourceAllowed(IRInst* inst, int32_t sourceIndex, IRInst* definition, bool abs, bool neg, uint32_t selector,
                         Compiler* compiler) override;
    bool VertexNotToRing(Compiler* compiler) const override;
    void RegisterInlineLiterals(Compiler* compiler) override;
    void RegisterInlineLiteralsB(Compiler* compiler) override;
    void AddNegatedConstant(ConstantNode*, Compiler*) override {}
    void GetRegisterClassSizes(int32_t out[4], Compiler* compiler) override;
    void GetRegisterClassBases(int32_t out[4], Compiler* compiler) override;
    uint32_t GetOutputCount() const override;
    int32_t GetGprCount(Compiler* compiler) override;
    int32_t GetGprCountB(Compiler* compiler) override;
    int32_t GetClauseTempCount(Compiler* compiler) override;
    int32_t GetReservedRegCount(Compiler*) override { return kReservedRegisters; }
    // ---- Register allocation hooks. ----
    // Liveness by the channels a group's members really read: a read
    // follows partial writes and removed moves to the instruction that
    // produced the channel, and a value defined and read inside one group
    // never becomes live. With flag non-zero bits stand for the graph's
    // representatives.
    bool ComputeChannelLiveness(InterferenceGraph* graph, CFGBase* cfg, int32_t flag, Compiler* compiler) override;
    // Interference as the allocator builds it, with the clause starts
    // counted and the moves the very next group reads kept.
    uint32_t BuildInterference(InterferenceGraph* graph, CFGBase* cfg, bool compress, Compiler* compiler) override;
    // The allocator's coalescing, then the inputs of fetches, data-share
    // accesses, stores and exports merged into one register or copied.
    void CoalesceRegisters(InterferenceGraph* graph, CFGBase* cfg, bool conservative, GrowArray* parked1,
                           GrowArray* parked2, Block** order, Compiler* compiler) override;
    // True for a block's head sentinel only: copies placed before its
    // group open a clause.
    bool NeedsClauseBreak(const IRInst* inst) const override;
    bool IsGroupMember(const IRInst* inst) const override;
    // Marks the group of inst (flag bit 36) and its reads of values written
    // by the group before (operand flag 4) when a clause break comes
    // between them.
    void CheckGroup(IRInst* inst, Compiler* compiler) override;
    bool IsCoalescableMove(const IRInst* move, CFGBase* cfg) override;
    uint32_t PartitionClauses(CFGBase* cfg, Compiler* compiler) override;
    bool RewriteAfterAllocation(CFGBase* cfg, Compiler* compiler) override;
    // Second and later generations: a memory read or waiting fence after a
    // store waits for the store's acknowledgement, which the store asks for.
    void PostAllocationPass(CFGBase* cfg, Compiler* compiler) override;
    // The three parts of the clause partition.
    void MarkClauseStarts(CFG* cfg, Compiler* compiler);
    void RebindClauseState(CFG* cfg, Compiler* compiler);
    uint32_t MoveClauseLocalValues(CFG* cfg, Compiler* compiler);

    bool TryPackLiteral(CFGBase* graph, const float values[4], uint32_t swizzle, IRInst** out,
                        Compiler* compiler) override;
    int32_t MapConstRegister(uint32_t kind, uint32_t flag, int32_t number, uint32_t mayFail,
                             Compiler* compiler) override;
    uint32_t AssignPixelInputs(CFGBase* graph, Compiler* compiler) override;
    uint32_t AssignVertexOutputs(CFGBase* graph, Compiler* compiler) override;
    uint32_t AssignVertexInputs(CFGBase* graph, Compiler* compiler) override;
    bool NeedsFetchHelper(const IRInst*, const uint32_t*) const override { return false; }
    uint32_t GetExportOpcode(Compiler* compiler) const override;
    uint32_t GetSchedParamA() const override { return scheduleParamA; }
    uint32_t GetSchedParamB() const override { return scheduleParamB; }
    bool Capability139() const override { return true; }
    bool Capability140() const override { return true; }
    bool IsSecondGenerationB() const override { return IsSecondGeneration(); }
    uint32_t GetStackFlag() const override;
    uint32_t GetAddressLoadOpcode() const override;
    void InstallILConversionTable(Compiler* compiler) override;
    bool HasAluClauses() const override { return true; }
    bool OrdersKillsBeforeOutputs() const override { return true; }
    bool SeesThroughIndexProjections() const override { return true; }

    // ---- Fields ----
    uint32_t kind = 5;
    const tevcl::IsaFieldCodec* fieldCodec = nullptr;
    // The highest register a pixel input record names (-1 without any);
    // plus one it is the program's interpolant count.
    int32_t lastInterpolant = -1;
    int32_t lastInterfaceIndex = -1;
    // The pixel input-control staging words; the last is the kill flag.
    static constexpr uint32_t kShaderKillsWord = 13;
    uint32_t pixelInputControl[14] = {};
    uint32_t exportCount = 0;
    uint32_t fogRegister = 0;
    uint32_t scratchSize = 0;
    uint8_t systemValueFlagZ = 0;
    uint8_t systemValueFlagW = 0;
    uint32_t geometryMode = 0;
    uint32_t geometryFlags = 0;
    uint32_t vertexFetchMask = 0;
    uint8_t clipDistanceMask = 0;
    uint8_t cullDistanceMask = 0;
    uint32_t scheduleParamA = 2;
    uint32_t scheduleParamB = 32;
    uint32_t peepholeParam = 16;
    uint32_t pendingBits = 0;
    uint32_t codeSectionEnds[6] = {};
    // CF bytes of the main and the second program, and the stack entries
    // the program needs.
    uint32_t cfByteSizes[2] = {};
    uint32_t stackSize = 0;
    uint32_t usesMiscOutput = 0;
    uint32_t pairBits[16] = {};
    IRInst* colorExports[8] = {};
    uint32_t colorExportStats[8] = {};
    uint32_t copyShaderOutputCount = 0;
    uint32_t usedIndexWord = 0;
    uint32_t secondProgram = 0;
};

class UnifiedTargetPIKx : public UnifiedTarget {
public:
    UnifiedTargetPIKx(Compiler* compiler, bool createModels);

    bool IsSecondGeneration() const override { return true; }
    bool IsThirdGeneration() const override { return true; }
    bool IsKind10() const override { return true; }
    void CreateFieldCodec() override;
    uint32_t GetFirstPixelValueRegister() const override { return 3; }
    // The pixel prologue replaces the per-type lowering.
    int32_t BeginShaderType(uint32_t shaderType, Compiler* compiler) override;
    // Barycentric interpolation: an input becomes INTERP_XY and INTERP_ZW
    // reading the barycentric register of its interpolation mode.
    void LowerInterpolatedInput(IRInst* input, CFGBase* graph, Compiler* compiler) override;
    void AssignInterpolants(GrowArray* loads, CFGBase* graph, Compiler* compiler) override;
    // The barycentric register number (0-5) of an interpolation word.
    static int32_t BarycentricRegister(uint32_t interpolation);
};

} // namespace sc
