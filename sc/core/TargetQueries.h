#pragma once
// The chip target as the compiler sees it: every virtual operation a pass
// may ask of the current target, in slot order, with the base answers. The
// target classes of sc/targets implement it; the core, the graph and the
// passes reach a target only through it (Compiler::target). A new operation
// is added here, with its base answer, and overridden where a chip needs it.
//
// Pure operations are those every chip class supplies, and those whose base
// behaviour needs the target's own state (the Target class supplies that).
// The remaining bodies are defined in the class, so that users of the
// interface do not pull in the code behind the defaults; the few that raise
// fatal errors live in TargetQueries.cpp, and the register allocator's
// defaults live with the allocator's passes in sc/sched.

#include <cstdint>

#include "sc/core/IROpcodes.h"
#include "sc/core/OpTableRow.h"

namespace tevcl {
class IsaFieldCodec;
}

namespace sc {

class Assembler;
class Block;
class BlockBase;
class CFGBase;
class Compiler;
struct ConstantNode;
class FetchModel;
class GrowArray;
class ILConversionTable;
class InterferenceGraph;
class IRInst;
class MachineModel;
class ShaderInfo;

// An element of the input and output record tables of a target.
struct InterfaceRecord {
    uint32_t kind;
    uint32_t index;
    uint32_t secondIndex;
    uint32_t word3;
    uint32_t componentMask; // x = bit 0
    uint32_t used;
    uint32_t word6;
    uint32_t flag;
    uint32_t words8to11[4];
    uint8_t componentValues[4];
    uint8_t componentSelectors[4];
};

// Write masks (one byte per channel x..w, 0 = written).
enum : uint32_t {
    kMaskOnlyW = 0x00010101,
    kMaskOnlyX = 0x01010100,
    kMaskOnlyY = 0x01010001,
    kMaskOnlyZ = 0x01000101,
    kMaskAll = 0,
};

// Bit n of the 256-bit map that starts at word 24 of the driver's compile
// context (resources whose samples read zero); false past the map.
bool TestCompileContextBit(uint32_t n, const Compiler* compiler);

class TargetQueries {
public:
    virtual ~TargetQueries() = default;

    // ---- The target's state, as the core reads it. ----

    // The IL-conversion table the target installed; null when none.
    virtual const ILConversionTable* GetILConversionTable() const { return nullptr; }
    // The target's flag word.
    virtual uint32_t TargetFlags() const { return 0; }
    // Feature bit n: an option flag is effective only when it is set.
    virtual bool HasFeature(uint32_t /*n*/) const { return false; }
    // Copied into the compiler's retry state at the first attempt.
    virtual uint32_t RetryParam() const { return 512; }
    virtual void SetInstructionLimit(uint32_t /*limit*/) {}
    // Constant-register limits of the chip.
    virtual uint32_t FloatConstCount() const { return 0; }
    virtual uint32_t BoolConstCount() const { return 0; }
    virtual uint32_t IntConstCount() const { return 0; }
    // The 52 (IL register type, IR register type) pairs of the current
    // shader type; null when the target has none.
    virtual const int32_t* ILRegisterMap() const { return nullptr; }
    // Literal records the graph builder allocates per shader: the size of
    // the resource table.
    virtual uint32_t LiteralRecordCapacity() const { return 0; }
    // Register classes the chip uses (at most four).
    virtual uint32_t RegisterClassCount() const { return 1; }
    // Tells the target a constant register's slot is taken.
    virtual void ReleaseConstantSlot(uint32_t /*type*/, int32_t /*number*/, Compiler* /*compiler*/) {}
    // Emission stops with fatal error 6 when a block's loop depth exceeds it.
    virtual uint32_t BlockNestingLimit() const { return 0; }
    // Output processing hoists the main allocation only while the exports
    // depending on it are no more than this.
    virtual uint32_t OutputHoistLimit() const { return 0; }

    // ---- What the clause assembler of the unified targets reads and
    // writes in the target. Other targets keep none of it. ----

    // The instruction-word codec CreateFieldCodec installed; null before.
    virtual const tevcl::IsaFieldCodec* FieldCodec() const { return nullptr; }
    // End offsets in bytes of the CF, ALU and fetch sections of the main
    // program (0) or of the second program (1), and its CF size in bytes.
    virtual void SetCodeSectionEnds(uint32_t /*program*/, uint32_t /*cfEnd*/, uint32_t /*aluEnd*/,
                                    uint32_t /*fetchEnd*/) {}
    virtual void SetCfByteSize(uint32_t /*program*/, uint32_t /*bytes*/) {}
    virtual void SetStackSize(uint32_t /*entries*/) {}
    virtual void SetSecondProgram(bool /*present*/) {}
    // An instruction writes or reads the kill register.
    virtual void SetKillFlag() {}
    virtual void SetFogRegister(uint32_t /*reg*/) {}
    // Constant buffers a and b were read through the two constant-cache
    // windows of one group with overlapping ranges.
    virtual void SetPairBit(uint32_t /*a*/, uint32_t /*b*/) {}
    virtual uint32_t ParameterExportCount() const { return 0; }
    virtual void SetParameterExportCount(uint32_t /*count*/) {}
    // A program's output buffer from the client (main or second program);
    // null when there is none.
    virtual void* AllocClientBuffer(uint32_t /*size*/, uint32_t /*programIndex*/, bool /*mainProgram*/,
                                    Compiler* /*compiler*/) {
        return nullptr;
    }
    // An output of kind 1, 17 or 18 was recorded: the misc vector (position
    // vector 61) is exported, and clip and cull vectors move one up.
    virtual bool MiscVectorUsed() const { return false; }
    // Clip-distance and cull-distance masks (four bits per vector).
    virtual void AddClipDistanceBits(uint32_t /*bits*/) {}
    virtual void AddCullDistanceBits(uint32_t /*bits*/) {}
    // Registers the copy program of a geometry program needs.
    virtual uint32_t CopyProgramRegisterCount() const { return 0; }
    virtual void SetCopyProgramRegisterCount(uint32_t /*count*/) {}
    // The scratch memory the program uses: largest offset plus size.
    virtual uint32_t ScratchSize() const { return 0; }
    virtual void SetScratchSize(uint32_t /*size*/) {}

    // Usage writers into the output block of the program being compiled
    // (Compiler::GetShaderInfo). A resource id at or above 128 is fatal
    // error 5: the maps have 128 entries.
    void MarkTempRegisterUsed(uint32_t n, Compiler* compiler);
    void MarkOutputUsageBitA(uint32_t n, Compiler* compiler);
    bool TestOutputUsageBitA(uint32_t n, Compiler* compiler) const;
    void MarkOutputUsageBitB(uint32_t n, Compiler* compiler);
    void MarkOutputUsageBitC(uint32_t n, Compiler* compiler);
    void MarkResourceUse(uint32_t kind, uint32_t resource, Compiler* compiler);
    void CountResourceUse(uint32_t resource, Compiler* compiler);
    void MarkResourceChannelUse(uint32_t channel, uint32_t resource, Compiler* compiler);
    void MarkOutputUsageBitD(uint32_t n, Compiler* compiler);

    // ---- Virtual operations, in slot order. ----

    // TargetInfo words naming buffers of the expansions; -1 when none.
    virtual int32_t GetTargetInfoWord18(int32_t* out, Compiler* /*compiler*/) {
        if (out != nullptr) *out = -1;
        return -1;
    }
    virtual int32_t GetTargetInfoWord19(Compiler* /*compiler*/) { return -1; }
    virtual int32_t GetTargetInfoWord20(Compiler* /*compiler*/) { return -1; }
    virtual bool Capability3() const { return false; }
    virtual void Hook4() {}
    virtual void CheckILRegisterType(uint32_t /*ilType*/, Compiler* /*compiler*/) {}
    virtual void PrepareTables(Compiler* /*compiler*/) {}
    virtual int32_t BeginShaderType(uint32_t /*shaderType*/, Compiler* /*compiler*/) { return 0; }
    virtual void LowerShaderPre(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    // A pinned pixel input, offered to the target's interpolation.
    virtual void LowerInterpolatedInput(IRInst* /*input*/, CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    // The inputs of usage 89 (barycentric loads), for their registers.
    virtual void AssignInterpolants(GrowArray* /*loads*/, CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    // Builds the scheduler's models from the client allocation and keeps
    // them in the target; a refused allocation is fatal error 2, and what
    // was built is already stored for the release.
    virtual void CreateModels(Compiler* compiler) = 0;
    virtual void GetFogInputMask(uint32_t* out) const { *out = kMaskOnlyW; }
    // Conditions for branches, by IL relational code (tevcl::il::ILRelOp):
    // the set instruction goes to the block, the IR_CMP1D that tests it
    // comes back unplaced. ilModifiers holds the two sources' IL modifier
    // tokens (null: none). The base target cannot build them (fatal error
    // 14 once a graph exists).
    virtual IRInst* MakeFloatCondition(uint32_t relop, int32_t regA, uint32_t ilTypeA, int32_t regB, uint32_t ilTypeB,
                                       const uint32_t* ilModifiers, BlockBase* block, Compiler* compiler);
    virtual IRInst* MakeIntCondition(uint32_t relop, int32_t reg, uint32_t ilType, int32_t value, BlockBase* block,
                                     Compiler* compiler);
    virtual bool KeepsCompareKind(uint32_t /*compareKind*/) const { return true; }
    virtual uint32_t RefineCompareKind(uint32_t compareKind, uint32_t /*valueClass*/) const { return compareKind; }
    virtual bool OpHasFlag100(const IRInst* /*inst*/) const { return false; }
    virtual void FinishShader(Compiler* /*compiler*/) {}
    virtual void Hook19() {}
    // The target's IR opcode table and its row count.
    virtual uint32_t GetOpTableSize() const = 0;
    virtual bool IsPlainAluInstruction(const IRInst* inst) const = 0;
    virtual bool NextPendingBit() { return false; }
    virtual bool LoopTooExpensive(const BlockBase* /*loop*/) const { return false; }
    // Fatal error 13: the base target expands nothing.
    virtual void ExpandILInstruction(CFGBase* graph, uint32_t ilToken, BlockBase* block, uint32_t usageKind,
                                     Compiler* compiler);
    // A new IR_LOAD_VERTEX of a vertex input, not yet placed; the same for
    // every chip.
    IRInst* NewVertexLoad(int32_t index, Compiler* compiler);
    virtual void AddOutputRecordMasked() {}
    // One input or output of the shader for the interface tables: the
    // register, its export kind, its value (index), the source swizzle,
    // four attribute words (the input's interpolation bits 0, 3, 2 and 1),
    // the component mask (x = bit 0), the usage index, the per-channel
    // default selectors and the graph. Which table it goes to is the
    // target's choice.
    virtual void AddInterfaceRecord(int32_t /*reg*/, uint32_t /*kind*/, uint32_t /*value*/, uint32_t /*swizzle*/,
                                    uint32_t /*a*/, uint32_t /*b*/, uint32_t /*c*/, uint32_t /*d*/, uint32_t /*mask*/,
                                    uint32_t /*usageIndex*/, uint32_t /*selectors*/, CFGBase* /*graph*/) {}
    virtual uint32_t GetResourceId(uint32_t token) const { return token >> 16 & 0xff; }
    virtual uint32_t GetSamplerId(uint32_t token, uint32_t /*flag*/) const { return token >> 16 & 0xff; }
    virtual void MarkIndexUsed(uint32_t /*index*/) {}
    // Per-shader set-up of the interface tables and constant-slot maps.
    virtual void BeginShader(Compiler* compiler) = 0;
    virtual void LowerGeometryOutputs(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    virtual Assembler* CreateAssembler(Compiler* compiler) = 0;
    // The scheduler's models of the chip; the target owns them.
    virtual MachineModel* GetMachineModel() = 0;
    virtual FetchModel* GetFetchModel() { return nullptr; }
    virtual void LowerInstruction(IRInst* inst, CFGBase* graph, Compiler* compiler) = 0;
    virtual uint32_t PeepholeInstruction(IRInst* user, int32_t sourceIndex, IRInst* inst, CFGBase* graph,
                                         Compiler* compiler) = 0;
    virtual void CleanUpBlocks(CFGBase* graph, Compiler* compiler) = 0;
    virtual void PostAllocationPass(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    virtual void CompactColorExports() {}
    virtual void RecordColorExport(IRInst* /*exportInst*/) {}
    // Whether the condition of a branch (an IR_CMP1D) reads a compare the
    // loop-trip analysis can take; the target may rewrite the condition so
    // that it does.
    virtual bool ClassifyConditionSource(IRInst* /*condition*/, CFGBase* /*graph*/, Compiler* /*compiler*/) {
        return false;
    }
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
    // The system-value selectors by themselves, and the forms the core
    // asks, which also name the hardware input register: the selector that
    // reads the value comes back through selector (which comes in as
    // identity); a negative register means the chip has no such input.
    virtual uint32_t SystemValueSwizzleZ() { return 0; }
    virtual int32_t SystemValueSwizzleZ(uint32_t* /*selector*/, Compiler* /*compiler*/) { return 0; }
    virtual int32_t ThreadIdSwizzle(uint32_t /*registerType*/) const { return -1; }
    virtual int32_t ThreadIdSwizzle(uint32_t* /*selector*/, uint32_t /*registerType*/, Compiler* /*compiler*/) {
        return -1;
    }
    virtual uint32_t SystemValueSwizzleW() { return 0; }
    virtual int32_t SystemValueSwizzleW(uint32_t* /*selector*/, Compiler* /*compiler*/) { return 0; }
    // Fatal error 16 when no position export is given.
    virtual void EnsurePositionExport(IRInst* positionExport, CFGBase* graph, Compiler* compiler);
    virtual bool Capability60() const { return false; }
    virtual void FogExportHook(IRInst* /*exportInst*/) {}
    virtual void Hook62() {}
    virtual void BeginProgram() {}
    virtual bool IsScalarCapable() const { return false; }
    virtual bool Capability65() const { return false; }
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
    // code is stored and the matched value written into all four channels.
    virtual bool MatchInlineConstant(uint32_t* values, uint32_t* code, uint32_t selector, Compiler* compiler) = 0;
    virtual bool TryFoldLiteralSource(IRInst* /*inst*/, int32_t /*sourceIndex*/, Compiler* /*compiler*/) {
        return false;
    }
    virtual bool IsInlineConstantBits(uint32_t bits) const = 0;
    virtual bool Capability84() const { return true; }
    virtual const char* GetInternalConstantName(uint32_t i) const = 0;
    // Whether an output-scale exponent is allowed on the instruction.
    virtual bool IsOutputScaleAllowed(int32_t exponent, const IRInst* inst) const = 0;
    virtual bool AllowsOutputModifier(const IRInst* /*inst*/) const { return true; }
    virtual bool Capability88() const { return false; }
    virtual bool IsSwizzleLegal(uint32_t selector) const = 0;
    virtual bool IsSwizzleAllowed(const IRInst* inst, int32_t sourceIndex, uint32_t swizzle) const = 0;
    virtual bool IsSwizzleLegalB(uint32_t swizzle) const = 0;
    virtual bool TargetFold(IRInst* user, int32_t sourceIndex, IRInst* inst, CFGBase* graph, bool commit,
                            bool portCheck, uint32_t* out, Compiler* compiler) = 0;
    virtual void RunIfConversion(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    virtual bool CanConvertIf(const BlockBase* /*ifHeader*/, Compiler* /*compiler*/) const { return false; }
    // The cost of a loop body block for unrolling: its instruction count.
    virtual uint32_t LoopBodyCost(const BlockBase* block) const;
    // Turns a constant-buffer load at a constant offset into a constant
    // projection for its user.
    virtual void RewriteAsProjection(IRInst* /*user*/, IRInst* /*load*/, CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    // Output instructions of the program and the channels they write.
    virtual void GetDepthOutputMask(uint32_t* out) const { *out = kMaskOnlyW; }
    virtual void GetSampleMaskOutputMask(uint32_t* out) const { *out = kMaskOnlyW; }
    virtual void GetStencilOutputMask(uint32_t* out) const { *out = kMaskAll; }
    virtual bool IsSourceAllowed(IRInst* inst, int32_t sourceIndex, IRInst* definition, bool abs, bool neg,
                                 uint32_t selector, Compiler* compiler) = 0;
    // Whether a vertex program writes its outputs directly rather than to
    // the ring.
    virtual bool VertexNotToRing(Compiler* /*compiler*/) const { return false; }
    virtual void RegisterInlineLiterals(Compiler* compiler) = 0;
    virtual void RegisterInlineLiteralsB(Compiler* compiler) = 0;
    virtual void AddNegatedConstant(ConstantNode* node, Compiler* compiler) = 0;
    // Per register class (at most 4): the number of registers and the first one.
    virtual void GetRegisterClassSizes(int32_t out[4], Compiler* compiler) = 0;
    virtual void GetRegisterClassBases(int32_t out[4], Compiler* /*compiler*/) {
        for (uint32_t i = 0; i < 4; ++i) out[i] = 0;
    }
    virtual uint32_t GetOutputCount() const { return 0; }
    virtual int32_t GetGprCount(Compiler* /*compiler*/) { return 0; }
    virtual int32_t GetGprCountB(Compiler* /*compiler*/) { return 0; }
    virtual int32_t GetClauseTempCount(Compiler* /*compiler*/) { return 0; }
    virtual int32_t GetExtraRegCount(Compiler* /*compiler*/) { return 0; }
    virtual int32_t GetReservedRegCount(Compiler* /*compiler*/) { return 0; }
    // Source i of inst is defined inside inst's own issue group (default:
    // the group walk of the channel liveness).
    virtual bool SourceDefinedInSameGroup(int32_t i, const IRInst* inst) const;
    // Fills every block's live-in, live-out and kill sets for the current
    // allocation node numbering and marks the graph's liveness computed
    // (default: the channel liveness of the allocator); true when a second
    // fixed point ran.
    virtual bool ComputeChannelLiveness(InterferenceGraph* graph, CFGBase* cfg, int32_t flag, Compiler* compiler);
    // Adds every interference edge of the current node numbering from the
    // liveness sets, through representatives when compress is set (default:
    // the allocator's backward walk over the groups); answers non-zero.
    virtual uint32_t BuildInterference(InterferenceGraph* graph, CFGBase* cfg, bool compress, Compiler* compiler);
    // Builds interference and coalesces until the graph is final for
    // colouring, conservatively when asked (after a spilling iteration); may
    // remove copies, park tentatively removed ones in the two lists and add
    // nodes and copies. The order is the allocator's blocks by frequency
    // level, hottest first (default: partial-write chains and plain copies).
    virtual void CoalesceRegisters(InterferenceGraph* graph, CFGBase* cfg, bool conservative, GrowArray* parked1,
                                   GrowArray* parked2, Block** order, Compiler* compiler);
    virtual uint32_t PartitionClauses(CFGBase* /*graph*/, Compiler* /*compiler*/) { return 0; }
    virtual bool RewriteAfterAllocation(CFGBase* /*graph*/, Compiler* /*compiler*/) { return false; }
    virtual bool NeedsClauseBreak(const IRInst* /*inst*/) const { return false; }
    virtual void CheckGroup(IRInst* /*first*/, Compiler* /*compiler*/) {}
    // Copies the coalescer puts before a group open a clause after such an
    // instruction (at a block's head sentinel, on the unified targets).
    virtual bool IsGroupMember(const IRInst* /*inst*/) const { return false; }
    // The encoded literal holding the values a swizzle reads; false (and
    // nothing made) when it reads none or the target cannot encode them.
    virtual bool TryPackLiteral(CFGBase* graph, const float values[4], uint32_t swizzle, IRInst** out,
                                Compiler* compiler) = 0;
    // The constant slot for a literal constant of a constant register kind
    // (kind, kind of the literal's first component, old number or -1,
    // may-fail); other kinds keep their number.
    virtual int32_t MapConstRegister(uint32_t kind, uint32_t flag, int32_t number, uint32_t mayFail,
                                     Compiler* compiler) = 0;
    virtual uint32_t AssignPixelInputs(CFGBase* graph, Compiler* compiler) = 0;
    virtual uint32_t AssignVertexOutputs(CFGBase* graph, Compiler* compiler) = 0;
    virtual uint32_t AssignVertexInputs(CFGBase* graph, Compiler* compiler) = 0;
    // Whether a texture fetch or derivative needs the two helper
    // instructions before it (the graph asks with no record).
    virtual bool NeedsFetchHelper(const IRInst* inst, const uint32_t* record) const = 0;
    virtual const OpTableRow* GetOpTable() const = 0;
    virtual void LowerStreamOut(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    virtual void LowerOutputs(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    // A block of the compiler's general arena.
    virtual void* Alloc(uint32_t bytes, Compiler* compiler) { return GeneralArenaAlloc(bytes, compiler); }
    virtual uint32_t GetExportOpcode(Compiler* /*compiler*/) const { return Op(IROp::EXPORT_V); }
    virtual void ApplyTargetInfoFlags(CFGBase* /*graph*/, Compiler* /*compiler*/) {}
    virtual uint32_t GetTargetInfoWord291(uint32_t /*program*/, Compiler* /*compiler*/) const { return 0; }
    virtual uint32_t GetTargetInfoWord292(uint32_t /*program*/, Compiler* /*compiler*/) const { return 0; }
    virtual uint32_t GetTargetInfoWord293(uint32_t /*program*/, Compiler* /*compiler*/) const { return 0; }
    virtual uint32_t GetSchedParamA() const { return 0; }
    virtual uint32_t GetSchedParamB() const { return 0; }
    // After allocation: the move is redundant, so the emitters drop it
    // (default: its source got the destination's register).
    virtual bool IsCoalescableMove(const IRInst* move, CFGBase* cfg);
    virtual bool Capability139() const { return false; }
    virtual bool Capability140() const { return false; }
    virtual bool IsSecondGenerationB() const { return false; }
    // The unified kind 10 and the kind-11 chips: constant-file reads of one
    // group come in xy and zw halves.
    virtual bool IsKind10() const { return false; }
    virtual uint32_t GetStackFlag() const { return 0; }
    virtual uint32_t GetAddressLoadOpcode() const { return Op(IROp::MOVA_GPR_INT); }
    virtual void InstallILConversionTable(Compiler* compiler) = 0;
    virtual void Hook145() {}
    virtual void Hook146() {}
    virtual bool IsVertexInputDeclared(uint32_t /*ilNumber*/) const { return false; }
    // An input record, with the arguments of AddInterfaceRecord.
    virtual void AddInputRecord(int32_t /*reg*/, uint32_t /*kind*/, uint32_t /*value*/, uint32_t /*swizzle*/,
                                uint32_t /*a*/, uint32_t /*b*/, uint32_t /*c*/, uint32_t /*d*/, uint32_t /*mask*/,
                                uint32_t /*usageIndex*/, uint32_t /*selectors*/, CFGBase* /*graph*/) {}
    // ---- The unified targets' own operations. ----
    // Records a fetch-shader input (resource word, semantic word, register,
    // destination swizzle).
    virtual void AddFetchInputRecord(uint32_t /*resource*/, uint32_t /*semantic*/, int32_t /*reg*/,
                                     uint32_t /*swizzle*/, Compiler* /*compiler*/) {}
    // Appends one output record: register (parameter) number, export kind,
    // index, component mask (x = bit 0) and key (usage index, or the ring
    // slot of a geometry output). A full table is fatal error 13.
    virtual void AddOutputRecord(int32_t /*reg*/, uint32_t /*kind*/, uint32_t /*index*/, uint32_t /*mask*/,
                                 uint32_t /*key*/, Compiler* /*compiler*/) {}
    // The output records as they stand, for the geometry copy program,
    // which reads them and then records its own.
    virtual uint32_t OutputRecordCount() const { return 0; }
    virtual const InterfaceRecord* OutputRecordAt(uint32_t /*i*/) const { return nullptr; }
    virtual void ClearOutputRecords() {}
    // A vertex program whose outputs go to the ring.
    virtual bool ExportsToRing(Compiler* /*compiler*/) const { return false; }
    virtual bool IsSecondGeneration() const { return false; }
    virtual bool IsThirdGeneration() const { return false; }
    // Installs the instruction-word codec of the chip's generation.
    virtual void CreateFieldCodec() {}

    // ---- Questions the operation table gives no slot. ----

    // ALU instructions form clauses; index registers, constant-cache locks
    // and the LDS result queue do not survive a clause boundary.
    virtual bool HasAluClauses() const { return false; }
    // Kills of KN come before the fixed-output instructions of a block.
    virtual bool OrdersKillsBeforeOutputs() const { return false; }
    // The inputs of an index-register projection that an instruction reads
    // are inputs of that instruction too.
    virtual bool SeesThroughIndexProjections() const { return false; }
    // Dependent fetch levels a block may hold (the scheduler fails at it).
    virtual uint32_t FetchDepthLimit() const { return 0x7fffffff; }
    // Outputs one output-allocation marker may allocate before position
    // writes must wait for it.
    virtual uint32_t OutputAllocationLimit() const { return 0x7fffffff; }
    // Channels of the address registers relative addressing loads.
    virtual uint32_t AddressRegisterChannels() const { return 0; }

protected:
    static void* GeneralArenaAlloc(uint32_t bytes, Compiler* compiler);
    // The output block the usage writers fill: that of a single program, or
    // of a linked program set; null otherwise.
    ShaderInfo* UsageBlock(Compiler* compiler) const;
};

} // namespace sc
