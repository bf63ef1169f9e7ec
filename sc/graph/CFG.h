#pragma once
// The program graph of one shader: its blocks in a list with a single ENTRY
// first and a single EXIT last, the register table through which operands
// are bound to register objects, the instruction lists that dead-code
// removal starts from, cached block orders, and the per-shader state that
// later passes keep between them. The pipeline makes one per shader, makes
// it the compiler's current graph, builds it from IL (BuildFromIL), runs the
// passes over it and ends with Destroy.
//
// Groups of fields owned by later passes (optimiser counters, output
// records) join this class with those passes.

#include <cstdint>

#include "sc/core/Compiler.h"
#include "sc/core/DList.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/Swizzle.h"

namespace sc {

class Arena;
class BitSet;
class Block;
class Compiler;
class EntryBlock;
class ExitBlock;
class IfHeaderBlock;
class ILReader;
class IRInst;
class LoopHeaderBlock;
class LoopFooterBlock;
class ScopeIndex;
class SubrEntryBlock;
class VRegInfo;
struct ILRegister;
struct TwoDInputRecord;

// An inclusive range of register indices; empty while max < min.
struct IndexRange {
    int32_t min = 0x7FFFFFFF;
    int32_t max = -1;
    bool Empty() const { return max < min; }
};

// One entry of the resource table, indexed by resource or stage number.
struct ResourceEntry {
    uint32_t kind;
    uint32_t dimension;
    uint32_t flag;
};

// Range flag bits.
enum : uint32_t {
    kRangeWorkingOutputValid = 0x1,
    kRangeWorkingInputCopied = 0x2,
    kRangeVertexInputsA = 0x4,
    kRangeVertexInputsB = 0x8,
    kRangeIndexedA = 0x10, // pixel inputs or indexed outputs declared
    kRangeIndexedB = 0x20,
    kRangeDefinesMade = 0x100,
};

// Register-class codes of GetRegisterBase.
enum : uint32_t {
    kRegBaseOutputA = 257,
    kRegBaseOutputB = 258,
    kRegBaseVertexA = 513,
    kRegBaseVertexB = 514,
    kRegBaseValueA = 769,
    kRegBaseValueB = 770,
};

// The SSA optimiser's rewrite counters; never reset within a compile. A
// pass stops a kind of rewrite once its count reaches the compiler's limit.
struct OptimizerCounters {
    int32_t valueReplacements = 0;
    int32_t phiReplacements = 0;
    int32_t forwardedMoves = 0;
    int32_t propagatedSources = 0;
    int32_t simplifiedPhis = 0;
    int32_t hoisted = 0;
    int32_t deadCodeCalls = 0;
    // Instructions removed by each dead-code call (the 32nd and later
    // calls count into the last).
    int32_t removals[32] = {};
};

// The scope stacks of SSA renaming: one entry per scope level.
enum : uint32_t {
    kScopeSignatures = 0,
    kScopeChannels = 1,
    kScopePermutations = 2,
    kScopeIds = 3,
    kScopeBlocks = 4,
    kScopeStackCount = 5,
};

constexpr uint32_t kFrequencyBuckets = 25;
constexpr uint32_t kInitialBlockIds = 1024;
constexpr uint32_t kInitialIndexedTempIds = 8;
// Indexed-temp ids come from IL declarations; the id set, the size list and
// the kept-in-memory set are indexed by them, so ids stop below this bound.
constexpr int32_t kIndexedTempIdLimit = 0x10000;
// The kept-in-memory set never has fewer bits than this.
constexpr uint32_t kKeptInMemoryMinBits = 1024;
// Slots of the spill memory.
constexpr uint32_t kSpillSlots = 8096;

// Up to 16 allocation nodes that must get consecutive registers in this
// order (a burst of exported or stored registers); the pre-allocation
// rewrites make them, colouring honours them. The scheduler's
// RegisterGroup is a different record.
struct AllocationGroup {
    static constexpr int32_t kMaxNodes = 16;
    uint32_t nodes[kMaxNodes];
    int32_t count;
};

// Target flag: relative-register anchoring, rematerialisation marks,
// spilling, indexed temps in registers and input repacking.
constexpr uint32_t kTargetFlagSpilling = 0x8000;

class InterferenceGraph;

class CFG : public CFGBase {
public:
    explicit CFG(Compiler* compiler);
    // The compiler's current graph; blocks exist only inside one.
    static CFG* Of(const Compiler* compiler) { return static_cast<CFG*>(compiler->cfg); }

    // Releases the graph's lists, sets, orders and register table; the
    // blocks stay to the arena.
    void Destroy();

    // Builds the shader's graph: register sets and class bounds, resource
    // table, ENTRY and EXIT, register table, target tables, then (with the
    // IL translation) the program and the target's per-shader-kind set-up.
    void BuildFromIL(ILReader* reader);

    // ---- Block list and ids. ----
    uint32_t AllocBlockId();
    void ReleaseBlockId(uint32_t id);
    void InsertBlockAfter(Block* pos, Block* block);
    void InsertBlockBefore(Block* pos, Block* block);
    // Links a block at the end of the list (behind EXIT while one exists,
    // so use it only while building).
    void AppendBlock(Block* block);
    Block* FirstBlock() const;
    // The block after b in the list, or null.
    static Block* NextBlock(const Block* b);
    static Block* PrevBlock(const Block* b);
    uint32_t BlockCount() const;
    void InvalidateOrder();
    // Stores entries 0..n of the array as the cached search order.
    void SetBlockOrder(Block* const* order, uint32_t n);

    // ---- Orders and levels (1-based arrays of orderLength blocks). ----
    Block** GetDfsOrder();
    Block** GetReverseDfsOrder();
    Block** OrderBlocksByLevel();
    void ComputeFrequencyLevels();
    void PropagateFlagsToPredecessors();

    // ---- Instruction lists. ----
    void AddRootInst(IRInst* inst) override;
    void RemoveRootInst(IRInst* inst);
    void AddListBInst(IRInst* inst);
    void AddLoadConst(IRInst* inst) override;

    // Appends to a block (nothing for BREAK and CONTINUE blocks), with the
    // fetch helper the target may ask for, and binds the operands.
    void AppendInst(IRInst* inst, Block* block);
    void BindOperands(IRInst* inst) override;
    // The IR register type of an IL register type; fatal error 13 when the
    // target has none.
    uint32_t MapILRegisterType(uint32_t ilType);
    int32_t GetRegisterBase(uint32_t code);
    void EmitRegisterDefines();
    IRInst* FindRegisterDefine(int32_t index) const;
    void RecordResourceUsage(IRInst* inst) override;

    // ---- Small operations. ----
    // A root-marked instruction (fixed register) whose destination number
    // names an allocatable register.
    bool IsAllocatableRootDef(const IRInst* inst) const;
    uint32_t GetShaderKind() const { return ShaderKindOfGraphFlags(flags); }
    bool HasBranches() const;
    void CleanUpBlocks();
    // After allocation: K literal loads take the target's constant slots.
    void RemapKConstants();
    void DetachSources();
    bool GetIndexedOutputRange(uint32_t* type, int32_t* min, int32_t* max);
    void NoteTempRegister(int32_t n);
    int32_t TotalRegisterCount();
    int32_t LinkedRegisterOffset1(int32_t n) const;
    int32_t LinkedRegisterOffset2(int32_t n) const;
    int32_t LinkedRegisterOffset3(int32_t n) const;
    bool OutputListActive() const;
    // Raises the visit epoch; blocks or instructions stamped with it are
    // visited in the current walk.
    uint32_t NewVisitEpoch() { return ++visitEpoch; }

    // ---- Graph cleanups. ----
    void NormalizeBlockRange(Block* from, Block* to);
    void RemoveUnreachableBlocks();

    // ---- Build fix-ups (after the target's set-up). ----
    // A pixel shader without outputs exports colour 0 of (0, 0, 0, 0); the
    // depth export is adjusted on targets that ask for it.
    void AddDefaultExports();
    void AdjustDepthExport();
    // Options 60 and 62: exports split into w and the rest, or per channel.
    void SplitExports();
    // Implicit operands made explicit: prior values of partial writes,
    // indexed outputs as projections, the data-share and kill registers.
    void BindImplicitOperands();
    void ExpandIndexedOutput(IRInst* inst, Block* block);
    // Input registers pinned to physical registers.
    void ReservePixelInputs();
    void ReserveVertexInputs();
    void ReserveCopyInputs();
    // Claims and reserves a physical register for reg (none: the register
    // only); fatal error 3 past the registers the target has.
    void PinRegister(VRegInfo* reg, int32_t physical);
    void PinInputDefinitions(VRegInfo* reg, bool lower);

    // ---- Output processing at EXIT (SSA form). ----
    void ProcessOutputs();
    bool IsConditionalExport(const IRInst* exportInst) const;
    // The main allocation after its hoisting walk; null for compute.
    IRInst* PlaceAllocation(uint32_t count);
    void PlacePositionAllocation(IRInst* position, IRInst* second);
    bool TryWritePositionDirectly(IRInst* alloc, IRInst* position, IRInst* second);
    bool CanWriteExportDirectly(IRInst* inst, uint32_t selectors);
    // A move of value into the export register (type, number) after the
    // allocation, channels by selector (0-3, 4 none, 5 0.0, 6 1.0).
    IRInst* InsertExportMove(IRInst* value, IRInst* alloc, uint32_t type, int32_t number, uint32_t selectors);
    void FoldConstantExportScale(IRInst* inst);
    void PlaceExport(IRInst* alloc, IRInst* exportInst);
    void PlaceConditionalExport(IRInst* alloc, IRInst* exportInst);

    // ---- Input and output records (IOPacking). ----
    // Records an export of the vertex program (channel values: its
    // channels' value numbers, null when not computed); an export that
    // writes nothing is removed instead.
    void CollectOutputRecord(IRInst* inst, const uint32_t* channelValues);
    // The k-th record of the list writes output register k.
    void RenumberOutputGroup(uint32_t group, GrowArray* list);
    // Different new registers (below 48) among the group's channel entries.
    uint32_t CountGroupRegisters(uint32_t group) const;
    // The target's input and output slot assignment for the shader kind.
    void FinishShaderIO();

    // ---- Barriers. ----
    void InsertBarriers();

    // ---- Region edits. ----
    Block* EnsureEmptySimpleSucc(Block* block);
    int32_t AppendCopyOfDest(IRInst* inst, Block* block);

    // ---- Register state: physical registers 0 .. TotalRegisterCount() - 1
    // in classes (general, extra, clause temporaries, reserved, each behind
    // the previous), and the temp tables that bind allocation nodes to
    // physical registers. No operation checks a register against the sets. ----
    void ReleaseRegister(int32_t reg);
    bool IsRegisterFree(int32_t reg) const;
    void ReserveRegister(int32_t reg);
    void UnreserveRegister(int32_t reg);
    bool IsRegisterAllocatable(int32_t reg) const;
    // Class c covers registers ClassStart(c) .. ClassEnd(c) - 1; a class
    // outside 0-3 is empty.
    int32_t ClassStart(int32_t c) const;
    int32_t ClassEnd(int32_t c) const;
    int32_t CountUsedRegisters();
    int32_t CountUsedRegistersInClass(int32_t c) const;
    // Relative to the class start; -1 when no register of the class is used.
    int32_t HighestUsedRegisterInClass(int32_t c) const;
    // The register class of a destination during allocation, -1 for none.
    // Inline: the allocator asks it of every instruction; only a given
    // register needs the class ranges.
    int32_t GetDestRegisterClass(const IRInst* inst) const {
        const IROperand& d = inst->ops[0];
        if (d.type == kRegTypeRt) return 1;
        if (d.type != kRegTypeR) return -1;
        if (!inst->TestFlagBit(kFlagGivenRegister)) return 0;
        return ClassOfRegister(d.number);
    }
    // The class whose range holds reg, -1 for none.
    int32_t ClassOfRegister(int32_t reg) const;
    // Sizes the temp tables for the current temps and used registers.
    void SetupTempTables();
    // Claims a free register of class c for a scratch temp and answers the
    // temp's index; fatal error 3 when the class has none.
    int32_t AllocateClassRegister(int32_t c);
    // Records a class-0 temp bound to reg (not claimed); answers its index.
    int32_t NewTempForRegister(int32_t reg);
    // The CFG's half of a temp node made during allocation: the next temp
    // number's node, its entries (class 0, no register) and the counts.
    int32_t NewTempNode();
    // The physical register an instruction's destination occupies; the one
    // question every emitter asks. Inline for its common case, an allocated
    // temp of type R once the tables hold every temp; the rest (and every
    // case the tables cannot answer) go to the full rules out of line.
    [[gnu::always_inline]] int32_t GetAllocatedDestRegister(const IRInst* inst) const {
        const IROperand& d = inst->ops[0];
        if ((flags & kGraphTempsAllocated) != 0 && d.type == kRegTypeR && d.selector != WriteMask::kNothingWritten &&
            inst->HasAllocatableDest() && nodeRegister != nullptr &&
            static_cast<uint32_t>(d.number) < static_cast<uint32_t>(tableCapacity))
            return nodeRegister[d.number];
        return AllocatedDestRegisterByRules(inst);
    }
    int32_t AllocatedDestRegisterByRules(const IRInst* inst) const;
    int32_t GetAllocatedDestRegisterAlias(const IRInst* inst) const { return GetAllocatedDestRegister(inst); }

    // ---- Indexed-temp memories: ids and sizes. ----
    // Marks an id below the capacity in use with size 0; the first one
    // makes the size list and the kept-in-memory set.
    void ReserveIndexedTemp(int32_t id);
    void ReleaseIndexedTemp(int32_t id);
    // An IL-declared id: the sets grow to hold it, then it is reserved.
    // Fatal error 13 for an id outside [0, kIndexedTempIdLimit).
    int32_t AddIndexedTemp(int32_t id);
    // The lowest free id, reserved.
    int32_t NewIndexedTempId();
    // Registers of all memories with ids below n.
    int32_t IndexedTempOffset(int32_t n) const;
    // The size of a MEM_INIT's memory, in its words and in the size list.
    void SetMemorySize(IRInst* mem, int32_t size);
    // The size list's entry of an id below the capacity (a declared array
    // without a MEM_INIT).
    void SetIndexedTempSize(int32_t id, int32_t size);
    // size[id]; 0 for an id without a recorded size.
    int32_t MemorySize(int32_t id) const;
    uint32_t IndexedTempCapacity() const;

    // ---- Rewrites before register allocation. Each burst leaves an
    // AllocationGroup (phase arena) in the group list. ----
    // Small indexed-temp arrays move into general registers; true when one
    // did.
    bool AssignIndexedTempRegisters();
    // Adjacent ring exports of one location merge; of two consecutive
    // locations become a burst (option flag 107).
    void MergeRingExports(GrowArray* groups);
    // Runs of color exports go in register order, consecutive ones as
    // bursts (option flag 108).
    void SortExports(GrowArray* groups);
    // Runs of memory writes go in address order, writes of one address
    // merge, consecutive ones become bursts (option flag 110).
    void OrderMemoryWrites(GrowArray* groups);
    // Inputs crowding the top of the register file are stored to a scratch
    // memory at the start and reloaded where read; fatal error 20 when they
    // cannot fit the register file at all.
    void RepackInputRegisters();
    // The target's pass after allocation.
    void RunTargetPostAllocation();

    // ---- Memory instructions and spill slots. ----
    // The spill memory's MEM_INIT, made on first use with a new id behind
    // every lower memory.
    IRInst* GetSpillMemory();
    // The spill-slot set (all free) and the spill-slot table, unless made.
    void MakeSpillSlotTables();
    // The IR_MEM_INDEX through which inst's value is spilled to mem: the
    // one the spill code recorded, else one of a new lowest free slot (fatal
    // error 3 when none is left); for a literal load, one of the memory at
    // its x value; null otherwise.
    IRInst* GetSpillSlotIndex(IRInst* inst, IRInst* mem);
    // ---- Emission (the emission driver lives with the assemblers). ----
    // Emits the shader through the current target's assembler; the
    // program's size in dwords goes to sizeOut.
    void Emit(uint32_t* sizeOut, uint32_t programIndex);

    // ---- IL translation: the loop (ILTranslation), operand translation
    // and the helpers that build IR for IL operands and instructions. ----
    void TranslateIL(ILReader* reader);
    // The register of an IL register token: number, IL type, IR type.
    ILRegister ILRegisterOf(const uint32_t* token);
    // A new temporary number from the compiler's descending counter.
    int32_t NewTempNumber();
    // The R register object of a number, made when missing.
    VRegInfo* TempRegister(int32_t number);
    VRegInfo* NewTemp() { return TempRegister(NewTempNumber()); }
    VRegInfo* Register(uint32_t type, int32_t number);
    IRInst* NewInstForILOpcode(uint32_t ilOpcode, uint32_t control);
    void FlushPendingInsts(GrowArray* list, Block* block);
    IRInst* AppendSaturate(int32_t registerNumber, GrowArray* list);
    // Destination 0 of inst from an IL destination operand: register,
    // clamp and write modes (override bytes replace the IL's, or with
    // mergeMode apply to the written channels only).
    void SetDestinationFromIL(uint32_t overrideMask, const uint32_t* ilDest, IRInst* inst, bool mergeMode);
    // Relative-index arithmetic; the index becomes the new temporary.
    void ScaleAndOffsetIndex(uint32_t ilType, int32_t* indexNumber, uint32_t* indexType, GrowArray* list,
                             int32_t offset, uint32_t swizzle);
    // Operand translation: extra instructions into the list, the operand's
    // tokens rewritten so that the instruction reads or writes a plain
    // register.
    void TranslateILSource(GrowArray* preList, uint32_t opcodeToken, uint32_t* operand, GrowArray* loopStack,
                           TwoDInputRecord* record);
    void TranslateILDestination(GrowArray* postList, uint32_t opcodeToken, uint32_t* operand, GrowArray* loopStack,
                                TwoDInputRecord* record);
    // Literals and constants.
    void DefineLiteral(uint32_t ilType, int32_t number, uint32_t count, const uint32_t* values, bool create);
    void SetComponentDefault(uint32_t ilType, uint32_t component, uint32_t mode);
    void CopyClientConstantsToReader(ILReader* reader);
    void ApplyClientConstants();
    void BindInternalConstant(IRInst* inst, uint32_t operandIndex);
    VRegInfo* AppendBufferLoad(VRegInfo* reg, uint32_t resource, uint32_t select, GrowArray* list);
    // Expansions.
    void ExpandCubeCoordinates(uint32_t ilOpcode, VRegInfo* coord, VRegInfo* grad0, VRegInfo* grad1, GrowArray* list);
    void ExpandGradientSampleToLod(IRInst* sample);
    void ZeroOutOfRangeArrayLoad(VRegInfo* result, VRegInfo* coord, uint32_t resource, GrowArray* list);
    void ExpandGetLod(VRegInfo* result, uint32_t samplerWord, uint32_t resource, GrowArray* list);
    VRegInfo* ExpandLdsThreadBase(GrowArray* list, IRInst** mov);
    IRInst* MakeLdsFence(IRInst* mov, int32_t addressNumber);
    void ExpandGSVertexInput(GrowArray* list, const uint32_t* ilSource, uint32_t vertexIndex, int32_t dstNumber,
                             uint32_t dstILType, uint32_t primitiveKind);
    // Instructions reading both constant-file and literal registers read
    // the smaller group through moves.
    void SplitConstantFileSources();
    // An operand rewritten to read or write another register: the token
    // gets the IL type and the number's low 16 bits, the full number is
    // kept beside it for ILRegisterOf until ClearRedirects.
    void RedirectOperand(uint32_t* token, int32_t number, uint32_t ilType);
    bool RedirectedNumber(const uint32_t* token, int32_t* number) const;
    void ClearRedirects() { redirectCount = 0; }
    // Source k of inst reads the IL operand as its tokens stand (register
    // and selectors; with carry also all-channel negate and abs).
    void ReadILOperand(IRInst* inst, uint32_t k, const uint32_t* operand, bool carry);

    // ---- CFGBase hooks. ----
    void AddVertexFetch(IRInst* inst) override;
    void ReleaseIndexedTemp(IRInst* memInit) override;
    void RemoveLiteral(IRInst* literal) override;
    void InsertIntoEntry(IRInst* inst) override;
    IRInst* EntryDeclarationMarker() const override;
    void ClaimRegister(int32_t reg) override;
    bool InputListNotEmpty() const override;
    uint32_t ConstantCount() const override { return constantCount; }
    uint32_t ResourceDimension(uint32_t index) const override;
    BlockBase* EntryBlock() const override;
    BlockBase* ExitBlock() const override;
    bool InEntryFunction(const BlockBase* block) const override;
    Word DefForUse(BlockBase* block, VRegInfo* reg) override;
    Word ReachingDefThroughCalls(BlockBase* block, VRegInfo* reg) override;

    // ---- Fields. ----
    Compiler* compiler;
    GrowArray* arrays[5] = {};
    DList lists[4];
    ResourceEntry* resourceTable = nullptr;
    uint32_t resourceCount = 0;
    int32_t highestTempRegister = -1;
    int32_t secondMarker = -1;
    uint32_t constantCount = 0;
    // Default kind per channel of a temporary read before any write:
    // 0 undefined, 1 zero, 2 one.
    uint32_t defaultKinds[4] = {};
    IRInst* defaultValue = nullptr;       // the MOV_V of DefForUse
    VRegInfo* defaultValueTemp = nullptr; // the temporary it writes

    DList blocks;
    Block** dfsOrder = nullptr;
    Block** reverseDfsOrder = nullptr;
    Block** levelOrder = nullptr;
    uint32_t orderLength = 0;      // blocks in the search orders
    uint32_t levelOrderLength = 0; // blocks in the level order
    sc::EntryBlock* entry = nullptr;
    sc::ExitBlock* exit = nullptr;
    // Register-use sets (ComputeRegisterUseSets): the global indices read in
    // some block before that block defines them, and whether a MEM register
    // without one is read.
    BitSet* registerUseSet = nullptr;
    uint8_t memoryUsed = 0;
    BitSet* blockIds = nullptr;
    // Every block id below this one is taken.
    uint32_t blockIdsTakenBelow = 0;
    GrowArray* roots = nullptr;
    GrowArray* listB = nullptr;
    GrowArray* literals = nullptr;
    GrowArray* subroutines = nullptr; // SubrEntryBlock pointers by function number
    GrowArray* vertexFetches = nullptr;

    uint32_t rangeFlags = 0;
    IndexRange outputIndexRange;
    IndexRange vertexInputRange;
    uint32_t rangeRegType = 0;
    IndexRange workingOutputRange;
    IndexRange workingInputRange;
    IndexRange defineRange;
    int32_t maxOutputVertices = 1;
    IRInst* barrierRequest = nullptr;
    // The output-allocation instructions (IR_ALLOC_COLOR or IR_ALLOC_INTERP,
    // and the position's IR_ALLOC_POS) and the one output instruction the
    // graph may single out; null when none.
    IRInst* mainAllocation = nullptr;
    IRInst* positionAllocation = nullptr;
    IRInst* designatedOutput = nullptr;
    // The single successor of ENTRY that took ENTRY's instructions (set by
    // the scheduler); null until then.
    Block* inputBlock = nullptr;

    // Register state made by BuildFromIL: one bit per physical register.
    BitSet* freeRegisters = nullptr;
    BitSet* allocatableRegisters = nullptr;
    BitSet* thirdRegisterSet = nullptr;
    // Temp tables, parallel arrays of tableCapacity entries (-1 when unset):
    // each allocation node's register class and physical register, and per
    // physical register its index among the fixed registers of its class.
    int32_t* nodeClass = nullptr;
    int32_t tableCapacity = 0;
    int32_t* nodeRegister = nullptr;
    int32_t nextTempIndex = 0; // next entry for a temp recorded outside allocation
    int32_t* registerIndex = nullptr;
    // Allocation nodes: the physical registers in use plus the temps.
    int32_t nodeCount = 0;
    int32_t tempCount = 0;
    int32_t usedRegisterCount = 0; // when the tables were set up
    // Running ends of the register classes (general, extra, clause
    // temporaries, reserved), current and initial.
    int32_t classBounds[4] = {};
    int32_t initialClassBounds[4] = {};
    // Indexed-temp memories: ids in use (the bit count is the id capacity),
    // the size of each id, and the ids that must stay in memory (never
    // fewer bits than the id set).
    BitSet* indexedTempIds = nullptr;
    GrowArray* memorySizes = nullptr;
    BitSet* keptInMemory = nullptr;
    // The spill memory's MEM_INIT; its slots (bit set = free) and, per slot
    // and channel, the IR_MEM_INDEX that holds that channel.
    IRInst* spillMemory = nullptr;
    BitSet* spillSlots = nullptr;
    IRInst** spillSlotTable = nullptr; // kSpillSlots * 4 entries, slot * 4 + channel

    // Register allocation: the running iteration's graph, the register
    // groups of the last allocation (phase arena), and counts over every
    // allocation iteration of the shader (spilling iterations of the last
    // call).
    InterferenceGraph* interference = nullptr;
    GrowArray* allocationGroups = nullptr;
    int32_t spillIterations = 0;
    int32_t coalescingIterations = 0;
    int32_t coalescedCopies = 0;
    // Clause starts counted by the last interference build, and the spill
    // stores and spilled channels the spill code wrote.
    int32_t clauseStarts = 0;
    int32_t spillStores = 0;
    int32_t spilledChannels = 0;

    // The visit epoch is also the pass stamp of the SSA passes: a walk
    // raises it and stamps what it visits.
    uint32_t visitEpoch = 0;
    uint32_t removedUnreachableBlocks = 0;

    // Emission statistics: the emission context's seven counters, then
    // what the assemblers raise themselves (instruction groups they made,
    // ALU clauses merged into the one before, flow words folded into
    // others).
    uint32_t emitStatistics[7] = {};
    uint32_t generatedGroups = 0;
    uint32_t mergedClauses = 0;
    uint32_t foldedFlowWords = 0;
    // Copies the assemblers inserted for reads across a clause break.
    uint32_t insertedCopies = 0;
    int32_t lastInstructionMarker = -1;
    // Compute programs: the data each thread of a group needs (from the
    // LDS declarations), how groups share it (1: one wave per group), and
    // the waves per group emission settles on.
    uint32_t groupDataPerThread = 0;
    uint32_t groupSharingMode = 0;
    uint32_t wavesPerGroup = 0;
    // The barrier register of compute programs (counted within the shared
    // registers), the size of the memory written with MEM_REDUCTION, and the
    // colour exports the exporter counted (a burst counts each register).
    int32_t barrierRegister = 0;
    uint32_t reductionMemorySize = 0;
    uint32_t colorExportCount = 0;

    // ---- State of the SSA optimiser. ----
    OptimizerCounters optCounters;
    // Set by renaming when a source reads a load (classes 41-43).
    uint8_t loadSourceByte = 0;
    // The scope stacks of value numbering (kScope...) and the current level
    // (-1 outside scopes).
    GrowArray* scopeStacks[kScopeStackCount] = {};
    int32_t scopeLevel = -1;
    // The renaming walk's index of those stacks (null outside the walk).
    ScopeIndex* scopeIndex = nullptr;
    // The output-group lists (IORecord pointers) of the targets that
    // collect output records: generic outputs, colours, fog.
    GrowArray* outputGroups[3] = {};
    // The OutputChannelEntry pointers of every recorded output channel.
    GrowArray* channelEntries = nullptr;
    // Distinct values of the group packed last, and the outputs packing
    // merged away.
    uint32_t packedDistinctValues = 0;
    uint32_t removedOutputs = 0;
    // Input registers handed out: the highest and a mask of their numbers
    // modulo 32.
    int32_t highestInputRegister = -1;
    uint32_t inputRegisterMask = 0;
    // An instruction the main output allocation must follow (null: none).
    IRInst* allocationAnchor = nullptr;
    // Linked programs: the output writes of each of the (up to four)
    // emissions, IRInst pointers; null when none were recorded.
    GrowArray* emissionOutputs[4] = {};
    // The last instruction the set-up placed at the top of ENTRY.
    IRInst* entryTop = nullptr;
    // Inputs per stream of a copy program (uint32_t counts), when the
    // translation gives them; null otherwise.
    GrowArray* copyInputCounts = nullptr;
    // The instruction-id counter when out-of-SSA ran.
    uint32_t rememberedInstructionIds = 0;

    // ---- What the IL translation records. ----
    GrowArray* dynamicReturns = nullptr; // RET_DYN and RET_DYN_SW instructions
    IRInst* immConstBufferInst = nullptr;
    GrowArray* constBufferSizes = nullptr; // by constant-buffer number
    int32_t highestTextureStage = -1;
    int32_t highestIndexField = -1;
    uint32_t totalThreadGroups = 0;
    IRInst* ldsThreadBase = nullptr; // the MOV_V of the LDS thread base
    IRInst* ldsFence = nullptr;
    uint32_t sharedTempCount = 0;
    int32_t sharedTempBase = -1; // SR number of the shared temporaries
    uint32_t inputPrimitive = 0;
    uint32_t outputTopology = 0;
    uint8_t projectiveFetch = 0;
    IRInst* gsInputMerge = nullptr;
    IRInst* internalConstant = nullptr;
    // dcldef component defaults of the boolean constants (the others are
    // defaultKinds).
    uint32_t boolDefaults[4] = {};
    IRInst* scatterSource = nullptr;
    uint32_t memoryExports = 0;

private:
    void TranslateTwoDimensionalSource(GrowArray* pre, uint32_t* operand, uint32_t* second, TwoDInputRecord* record);
    VRegInfo* ProjectAddress(GrowArray* list, const uint32_t* address, const uint32_t* offset, int32_t number);
    struct Redirect {
        const uint32_t* token;
        int32_t number;
    };
    static constexpr uint32_t kMaxRedirects = 64;
    Redirect redirects[kMaxRedirects] = {};
    uint32_t redirectCount = 0;
    // The register table's object of a key, made when missing; temporaries
    // are looked up by far the most, so their last objects are kept by
    // number. Emptying the table empties the cache.
    VRegInfo* FindOrCreateRegister(uint32_t type, int32_t number);
    static constexpr uint32_t kTempCacheSize = 64;
    VRegInfo* tempCache[kTempCacheSize] = {};

public:
    // The arena of short-lived work data: the phase arena, or the IR arena
    // where there is none.
    Arena* ScratchArena() const;

private:
    void GrowIndexedTempIds(uint32_t capacity);
    // Grows the node register map and the node class table by `by` entries.
    void GrowTempTables(int32_t by);
    int32_t RecordTemp(int32_t reg, int32_t cls);
    // Entries per growth of the temp tables: the physical register count.
    int32_t TableStep();
    void MakeMemoryLists();
    void ReleaseArray(GrowArray*& array);
    void ReleaseOrder(Block**& order);
    Block** NewOrderArray(uint32_t n);
};

// The steps a walk over a graph's blocks may take: twice the block count
// plus 64, as no walk of a well-formed graph visits a block twice. Counting
// the blocks walks their list, so only a walk that outlasts its first 64
// steps counts them; the short walks, by far the most, never do.
class WalkBudget {
public:
    explicit WalkBudget(const CFG* g) : graph(g) {}
    bool Take() {
        if (left == 0) {
            if (graph == nullptr) return false;
            left = graph->BlockCount() * 2;
            graph = nullptr;
            if (left == 0) return false;
        }
        --left;
        return true;
    }

private:
    const CFG* graph;
    uint32_t left = 64;
};

// A MEM_INIT of memory id at offset (size 0), at the end of the current
// graph's ENTRY block.
IRInst* NewMemInit(int32_t id, int32_t offset, Compiler* compiler);
// An IR_MEM_INDEX of a slot of memory memoryId at the front of ENTRY; a
// slot of the spill memory is taken.
IRInst* NewMemIndex(int32_t memoryId, int32_t slot, CFG* cfg, Compiler* compiler);

} // namespace sc
