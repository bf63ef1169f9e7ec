#pragma once
// The list scheduler's state for one shader: the models it asks, the block
// being scheduled, its node arrays, the lists nodes move between while they
// are issued cycle by cycle, and the register and lock tables of register
// reuse. One Scheduler lives on the stack of the scheduling pass; the
// per-block fields are reset when each block starts. The constructor only
// makes the list headers empty; the arrays, tables and sets come from the
// compiler's phase arena when the shader's scheduling starts.
//
// While a block is scheduled, an instruction's visit stamp holds the index
// of its node in `nodes`. Index 0 and "no node" are both 0, so the stamp
// never tells whether an instruction has a node: NodeOfInst checks the node
// it finds against the instruction.
//
// Channel sets are words of four flag bytes (byte c = channel c, non-zero
// = in the set), as the swizzle helpers give them.

#include <cstdint>

#include "sc/core/Compiler.h"
#include "sc/core/DList.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/TargetQueries.h"
#include "sc/sched/MachineModel.h"
#include "sc/sched/SchedGraph.h"

namespace sc {

class Arena;
class BitSet;
class Block;
class CFG;
class Compiler;
class FetchModel;
class GrowArray;
class HashTable;
class IRInst;
class MachineModel;
class Scheduler;

// Dot-product kinds with a waiting list of their own (1, 2 and 3).
constexpr uint32_t kSpecialListCount = 3;
// Entries of the index-register slot and constant-cache lock tables.
constexpr uint32_t kIndexSlotCount = 4;
constexpr uint32_t kConstantLockSlots = 4;
// The order and depth words of a candidate set with no nodes.
constexpr int32_t kNoReadyOrder = 0x10000000;
constexpr int32_t kNoReadyDepth = -1;
// LDS operations that may wait in the result queue at once.
constexpr int32_t kLdsQueueLimit = 5;
// A constant-cache lock is a MEM_INIT writing lock slot i (type CK) whose
// area words hold the locked buffer's register number, the first constant
// of the line and the line length (16 or 32).
enum : uint32_t {
    kLockBufferWord = 0,
    kLockStartWord = 1,
    kLockLengthWord = 2,
};
// Entries of the equal-instruction table of FindOrAddEqualInst.
constexpr uint32_t kEqualInstEntries = 32;

// The vacancy of a group already written to the block (kept under option
// flag 49 for back-filling constant reads).
struct GroupRecord : public DListNode {
    GroupVacancy vacancy;
    int32_t cycle = -1;         // the group's cycle
    IRInst* lastInst = nullptr; // the group's last instruction in the block
};

// The table the machine models' lowering hands FindOrAddEqualInst: three
// words of the caller's, then instructions filled from the front; a null
// entry ends the used part.
struct EqualInstTable {
    uint32_t callerWords[3] = {0, 0, 0};
    IRInst* entries[kEqualInstEntries] = {};
};

// The one instruction of the table equal to inst (same opcode, clamp,
// output scale, destination mask and inputs with their modifiers and
// selectors), or inst after storing it in the first free entry; inst
// itself, unstored, when the table is full without a match.
IRInst* FindOrAddEqualInst(EqualInstTable* table, IRInst* inst);
// Gives inst, as extra sources, the inputs of the presubtracts and MIX
// instructions it reads, which the chip reads directly in the group.
void AppendFoldedSourceInputs(IRInst* inst, Compiler* compiler);
// Some data consumer of node other than excluded reads the same operand
// through another producer that has a physical register.
bool SharesOperandWithFixedRegister(const SchedNode* node, const SchedNode* excluded);

// Schedules every block of the shader into issue groups the target's
// machine model accepts.
void ScheduleInstructions(CFG* cfg);

class Scheduler {
public:
    Scheduler() = default;
    ~Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // ---- The driver (one shader, one block, one cycle). ----

    // Schedules every block of the shader with more than its two markers:
    // BeginShader, ScheduleBlock for each, EndShader.
    void Run(CFG* graph);
    // The per-shader set-up (tables, the ENTRY and EXIT moves, the model's
    // lowering, PrepareShader, ComputeRegisterLiveness); false when the
    // target has no models (nothing is scheduled).
    bool BeginShader(CFG* graph);
    // Claims the registers scheduling bound and releases the tables.
    void EndShader();
    void ScheduleBlock(Block* b);
    // Fills, writes and closes one group; true when the block is done.
    bool Step();
    // Closes the current group, advances the cycle and rebuilds the ready
    // lists.
    void FinishGroup();
    // Releases the block's nodes, edges and register groups.
    void FinishBlock();
    // Gives the partial writes one consumer reads through one operand a
    // shared register group.
    void BuildRegisterGroups();
    // A node whose last predecessor has issued.
    void MakeReady(SchedNode* n);
    // Puts a ready node on its list, or issues or drops it at once.
    void AddToReady(SchedNode* n);
    // The same for a node whose IsFetchNode answer the caller already has.
    void AddToReady(SchedNode* n, bool fetch);
    // Issues a node in the current cycle into the current group.
    void IssueNode(SchedNode* n);
    // Issues a node whose result nobody reads: its instruction leaves the
    // program.
    void IssueFreeNode(SchedNode* n);
    // Counts the issue at the successors and readies those now free.
    void ReleaseSuccessors(SchedNode* n);
    // At an ALU clause end: issues the queue pops of the outstanding LDS
    // operations, each a group of its own.
    void FlushLdsQueue();

    // ---- Candidate selection and group emission. ----

    SchedNode* SelectCandidate(int32_t limit);
    // The fallback when every ready node waits for its register group.
    SchedNode* BreakRegisterGroup(int32_t limit);
    // Writes the current group into the block; its last instruction, null
    // for an empty group.
    IRInst* EmitGroup();

    // ---- The dependence graph. ----

    void BuildDag(Block* b);
    // The live-in node standing for a definition outside the block.
    SchedNode* GetLiveInNode(IRInst* def);
    // GetLiveInNode past the scanned entries, through the index; and a new
    // live-in node for def, appended to liveInNodes. Out of line: the
    // scan inlines into the graph walk.
    [[gnu::noinline]] SchedNode* IndexedLiveInNode(IRInst* def);
    [[gnu::noinline]] SchedNode* NewLiveInNode(IRInst* def);
    int32_t EdgeLatency(const IRInst* producer, const IRInst* consumer, int32_t operand, int32_t kind) const;
    // A data edge made while scheduling, counted in the pending counts.
    SchedEdge* AddEdge(SchedNode* from, SchedNode* to, int32_t operand, int32_t subOperand, uint32_t channels);
    // The node of an instruction of the block, or null.
    SchedNode* NodeOfInst(const IRInst* inst) const;

    // ---- Priorities, ready order and fetch phases. ----

    void ComputePriorities(int32_t liveInRegisterWriters);
    // > 0 when a goes first, < 0 when b does, 0 when equal.
    int32_t CompareNodes(const SchedNode* a, const SchedNode* b) const;
    bool IsReady(const SchedNode* n) const;
    // Register channels issuing the node occupies minus those it frees.
    int32_t PressureDelta(SchedNode* n);
    void FetchPhaseControl(int32_t newFetchesAtMaxDepth, int32_t maxNewFetchHeight);
    void GroupFixedOutputs();
    // Fetch and memory instructions, and the rest (ALU nodes).
    bool IsFetchNode(const SchedNode* n) const;

    // ---- Node rewrites. ----

    SchedNode* NewNodeLike(IRInst* inst, const SchedNode* templ, int32_t earliest);
    SchedNode* NewChannelCopy(IRInst* source, uint32_t mask, int32_t earliest, const SchedNode* templ);
    void InsertResultCopy(SchedNode* n);
    SchedNode* SplitChannelCopy(SchedNode* n, uint32_t channels, int32_t indexSlot);
    // Moves channel ch of node's result to newNode.
    static void SplitChannel(SchedNode* node, SchedNode* newNode, int32_t ch, Compiler* c);
    void InheritFetchEdge(SchedNode* node, SchedNode* newNode);
    SchedNode* MaterializePresub();
    SchedNode* FixTempReads(SchedNode* n);
    bool ConstantsFitLocks(IRInst* inst);
    int32_t LockConstantLine(SchedNode* read);
    void ExpireSlots();
    int32_t CountSameCycleProducers(const SchedNode* n, int32_t* slot, int32_t* operand) const;

    // ---- Register reuse. ----

    void PrepareShader();
    void ComputeRegisterLiveness();
    void UpdatePressure(SchedNode* n);
    void ReassignOnLastUse(SchedNode* n);
    void RenameOnLastUse(SchedNode* n);
    int32_t PickFreedRegister(uint32_t channels, int32_t defCycle, bool temporaries);
    int32_t FindRegisterForMask(bool extraRegisters, uint32_t channels);
    void AssignGroupRegisters(IssueGroup* group);
    bool GroupRegisterFree(const SchedNode* n) const;

    // ---- Dot-product expansion, index registers, back-filling. ----

    SchedNode* ExpandSpecial(SchedNode* n, int32_t kind);
    bool AssignIndexRegister(SchedNode* n, bool reuseOnly);
    SchedNode* SplitIndexUsers();
    void BackfillConstantReads(int32_t limit);
    void RematerializeLockUsers(SchedNode* lock);
    // A new node for a copy of user's instruction that reads value through
    // source 1 (a lock's or index register's user made again).
    SchedNode* RemakeReading(const SchedNode* user, IRInst* value);

    // ---- Small helpers the parts share. ----

    // Asked many times per node: the answers are taken once per shader
    // (options and target features do not change while it is scheduled).
    bool Opt(uint32_t n) const { return n < kOptionCount && (optionBits[n / 32] >> (n % 32) & 1u) != 0; }
    // Takes the option answers of the compiler and its target.
    void TakeOptions();
    Arena* PhaseArena() const { return compiler->phaseArena != nullptr ? compiler->phaseArena : compiler->irArena; }
    // The next virtual register number.
    int32_t FreshRegisterNumber();
    // Moves the grouped nodes to the ALU ready list: when all of them are
    // ready and nothing else is, or (force) whenever any wait.
    bool ReleaseGroupedNodes(bool force);
    // The constant buffer a constant-read projection reads.
    int32_t BufferOfRead(const IRInst* read) const;
    // Takes a node off whatever list holds it (nothing when none).
    static void TakeOff(SchedNode* n);
    static bool OnList(const SchedNode* n) { return n->prev != nullptr; }
    // Inserts n into a list kept in CompareNodes order, from the tail.
    void InsertSorted(DList* list, SchedNode* n);
    // The node at position i of `nodes`.
    SchedNode* NodeAt(uint32_t i) const { return nodes->PtrAt<SchedNode>(i); }
    bool InBlockNode(const SchedNode* n) const;

    // ---- Fields, in record order. ----
    Compiler* compiler = nullptr;
    // Per option n: set and supported by the target (see Opt).
    uint32_t optionBits[(kOptionCount + 31) / 32] = {};
    CFG* cfg = nullptr;
    MachineModel* model = nullptr;
    FetchModel* fetchModel = nullptr;
    Block* block = nullptr; // being scheduled

    // Nodes standing for definitions outside the block, phis, vertex loads
    // and pinned instructions (issue cycle 0).
    GrowArray* liveInNodes = nullptr;
    // An open-addressed index of liveInNodes by instruction id, kept only
    // once the block has more live-in nodes than a short scan handles well.
    // A slot counts while its stamp is the block's, so a block starts with
    // an empty index by a new stamp rather than by clearing it. Lookups
    // alone use it: the list keeps the order of the nodes.
    struct LiveInSlot {
        SchedNode* node;
        uint32_t stamp;
    };
    LiveInSlot* liveInTable = nullptr;
    uint32_t liveInTableBits = 0; // log2 of the slot count
    uint32_t liveInStamp = 0;     // the block's stamp once it has an index
    uint32_t liveInIndexed = 0;   // list entries in the index (0: none yet)
    // The index for the block's list, built or grown as needed.
    void IndexLiveIns();
    void ResetLiveInIndex() { liveInIndexed = 0; }
    // The block's nodes in block order, then nodes made while scheduling.
    GrowArray* nodes = nullptr;

    uint8_t windowed = 0;
    // The block's resource estimate is not below its height.
    uint8_t resourceBound = 0;
    int32_t schedulerParam = 0; // kept from the model, not consulted
    // Over the candidate nodes: the smallest order of the ALU and of the
    // fetch nodes (kNoReadyOrder when none).
    int32_t minReadyAluOrder = 0;
    int32_t minReadyFetchOrder = 0;
    int32_t fetchPhaseSize = 0;
    int32_t lastGroupCycle = 0;
    int32_t cycle = 0; // 1 at block start
    IssueGroup issueGroup;

    // The twelve lists.
    DList fetchReady; // ready fetch and memory nodes
    DList aluReady;   // ready ALU nodes, best first
    DList waiting;    // predecessors issued, not ready yet
    DList carried;    // ready nodes carried into the next group
    DList presubList; // presubtracts waiting for their consumers
    DList ldsList;    // issued LDS nodes
    SchedNode* ldsQpop = nullptr;
    DList specialLists[kSpecialListCount]; // dot products by kind 1, 2, 3
    int32_t groupedCount = 0;
    DList groupedWaiting; // grouped nodes ready before their partners

    int32_t blockHeight = 0;
    int32_t estimatedCycles = 0;
    uint8_t inFetchPhase = 0;
    // Over the candidate nodes: the largest fetch depth of the ALU and of
    // the fetch nodes (kNoReadyDepth when none).
    int32_t maxReadyAluFetchDepth = 0;
    int32_t maxReadyFetchDepth = 0;
    int32_t lastPhaseEnd = 0;
    int32_t phaseDepth = 0;
    int32_t phaseFetchCount = 0;

    // Registers 0 .. regCount - 1 whose values the block may overwrite.
    BitSet* freeRegs = nullptr;
    // Per channel, per register index: the node that last wrote it.
    SchedNode** lastWriter[4] = {nullptr, nullptr, nullptr, nullptr};
    int32_t regCount = 0; // general plus extra registers
    int32_t regTableSize = 0;
    int32_t regTableCapacity = 0;
    // Per channel, per general register and per clause temporary: the cycle
    // its last value died (absent without clause temporaries).
    int32_t* gprFreedCycle[4] = {nullptr, nullptr, nullptr, nullptr};
    int32_t* tempFreedCycle[4] = {nullptr, nullptr, nullptr, nullptr};

    // The MOVA nodes holding the address-register channels.
    SchedNode* indexSlots[kIndexSlotCount] = {nullptr, nullptr, nullptr, nullptr};
    // A MOVA that did not fit its group, handed back at the next attempt.
    IRInst* pendingMova = nullptr;
    int32_t indexSlotCount = 0; // -1 until first needed
    // The MEM_INIT nodes holding the constant-cache locks.
    SchedNode* constantLocks[kConstantLockSlots] = {nullptr, nullptr, nullptr, nullptr};
    DList specialSorted; // constant-read projections in ready order
    DList groupRecords;  // vacancy records of emitted groups

    // 1 + the highest constant buffer a constant-read projection reads, and
    // one read counter per buffer.
    int32_t constBufferCount = 0;
    int32_t* constBufferReads = nullptr;

    // Per shader.
    int32_t totalCycles = 0;
    int32_t fetchNodeCount = 0;
    int32_t maxGprUsed = 0;
    int32_t maxTempUsed = 0;
    int32_t maxGprPicked = 0;
    int32_t maxTempPicked = 0;
    int32_t expansionCount = 0;
    int32_t forwardCount = 0;

    // ---- Beyond the record. ----

    // Called after every Step (a test's invariant checker); done: the step
    // ended the block.
    void (*stepObserver)(Scheduler* scheduler, void* context, bool done) = nullptr;
    void* stepObserverContext = nullptr;
    // Where the dependence graph's nodes and edges are taken from.
    SchedRecordPool graphRecords;
    // The edges BuildDag's walk over the block makes.
    EdgeBurst dagEdges;
    // A spare register group kept by the group builder.
    RegisterGroup* spareGroup = nullptr;
    // Nodes issued or dropped in the block, and the steps in a row that
    // changed nothing.
    uint32_t issuedCount = 0;
    int32_t idleSteps = 0;
    // Nodes of the block before any rewrite made more.
    uint32_t blockNodeCount = 0;
    // The target's general registers, asked once per shader.
    int32_t gprCount = 0;
    // Target answers asked per node or per group, taken once per shader in
    // BeginShader as the options are (the target does not change while a
    // shader is scheduled): its clause temporaries, reserved registers, all
    // its registers (CFG::TotalRegisterCount), ALU clauses and flag word.
    int32_t clauseTempCount = 0;
    int32_t reservedRegCount = 0;
    int32_t totalRegCount = 0;
    uint8_t aluClauses = 0;
    uint32_t targetFlags = 0;
    // What the register search learns of each register below regCount (its
    // live channels, and those a designated output read in this cycle rules
    // out), kept while one group's registers are assigned: no node issues
    // then, so only the registers the group takes change, and those entries
    // are dropped. An entry holds while its stamp equals regCacheStamp; 0
    // means no group is being assigned.
    struct RegisterUse {
        uint32_t stamp;
        uint32_t blocked;      // live or ruled-out channels
        uint32_t freeChannels; // 4 minus the live channels
    };
    RegisterUse* registerUses = nullptr;
    uint32_t regCacheStamp = 0;
    uint32_t regCacheEpoch = 0; // the last stamp given
    // What the register search needs of register r, from its last writers.
    void ComputeRegisterUse(uint32_t r, RegisterUse* use) const;
    // IsFetchNode's answers by opcode, for the fetch model fetchAnswersOf
    // (see IsFetchNode for why an opcode decides them).
    struct FetchAnswer {
        int32_t opClass;
        uint8_t known;
        uint8_t fetch;
    };
    mutable FetchAnswer fetchAnswers[kIROpCount] = {};
    mutable const FetchModel* fetchAnswersOf = nullptr;
    bool AskFetchModel(const IRInst* inst) const;
};

} // namespace sc
