#pragma once
// What the scheduler asks of a chip about issue groups: whether an
// instruction fits the group being filled, which unit it needs, latencies,
// resource estimates, and the chip's lowering before scheduling. Each chip
// family derives its model from MachineModel; the bodies here are the answers
// of a chip that has nothing more to say. The target builds its model from
// the compiler's client allocation and owns it; one model serves every
// shader compiled with that target.

#include <cstdint>

namespace sc {

class CFG;
class Compiler;
struct EqualInstTable;
class IRInst;
class SchedNode;
struct IssueGroup;

// What an instruction occupies of an issue group.
enum : int32_t {
    kSlotClassNone = 0,       // takes no issue slot
    kSlotClassFirstUnit = 1,  // vector, RGB or x-w slots only
    kSlotClassSecondUnit = 2, // scalar, alpha or trans slot only
    kSlotClassWholeGroup = 3, // both units
};

// Number of node entries of an issue group (x, y, z, w and trans on the
// five-slot chips; the older chips use the first two as vector and scalar).
constexpr int32_t kIssueSlots = 5;

// The scheduler's four per-channel tables of the node that last wrote each
// register.
using LastWriterTables = SchedNode** const*;

// Which slots of a closed group are still empty (filled by
// MachineModel::GetGroupVacancy). The caller owns the record.
struct GroupVacancy {
    uint8_t slotFree[4] = {0, 0, 0, 0}; // x, y, z, w slot empty
    uint8_t transFree = 0;              // trans slot empty
    uint8_t allMovable = 0;             // every x-w instruction could go to trans
};

class MachineModel {
public:
    explicit MachineModel(Compiler* compiler);
    MachineModel(const MachineModel&) = delete;
    MachineModel& operator=(const MachineModel&) = delete;

    // ---- Virtual operations in slot order. ----

    virtual ~MachineModel();
    // Empties the current issue group.
    virtual void Reset();
    // Whether inst fits the current group; the group is unchanged after it.
    virtual bool CanAddInst(IRInst* inst) = 0;
    // Records an instruction that CanAddInst accepted.
    virtual void AddInst(IRInst* inst) = 0;
    // Ends the current group.
    virtual void CloseGroup();
    // The empty slots of the group just emitted (asked before CloseGroup);
    // false when the model keeps no slot record (out is then untouched) or
    // the group can take nothing more.
    virtual bool GetGroupVacancy(GroupVacancy* out) const;
    // Clause accounting of the chips that issue ALU clauses.
    virtual bool HasClauseRoom(int32_t slots) const;
    virtual void AddClauseSlots(int32_t slots);
    virtual bool IsClauseEmpty() const;
    virtual void ForceClauseBreak();
    virtual bool IsGroupFull() const;
    virtual bool IsGroupEmpty() const;
    // The instruction writes a position output (EP, ES, CLD or CUD).
    virtual bool WritesPosition(const IRInst* inst) const;
    // Ways to make a candidate fit that CanAddInst refused: move it to the
    // other unit, split or move it to a free channel.
    virtual bool TrySwitchUnit(SchedNode* node, int32_t cycle, LastWriterTables lastWriters);
    virtual SchedNode* TryPackIntoGroup(SchedNode* node, LastWriterTables lastWriters, int32_t newIndex);
    virtual bool TryPlaceInChannel(SchedNode* node, int32_t channel);
    virtual bool CanUseEitherUnit(const IRInst* inst) const;
    virtual bool IsFlexible(const SchedNode* node) const;
    virtual void SwitchUnit(SchedNode* node);
    // Dot products the scheduler may expand while it fills a group: the kind
    // (0 = not expandable), and one product that fits, with the destination
    // channel and the product index chosen.
    virtual int32_t GetDotKind(const IRInst* inst) const;
    virtual IRInst* ExpandDot(IRInst* inst, int32_t* component, int32_t* channel);
    // Per-node steps of the priority computation.
    virtual void PrepareNode(SchedNode* node);
    virtual void AdjustNode(SchedNode* node);
    // One of the kSlotClass values.
    virtual int32_t GetSlotClass(const IRInst* inst) const;
    // A node's slot class is asked again when it becomes ready.
    virtual bool ReclassifyWhenReady() const;
    // The latency of a data edge; false leaves it to the scheduler's rules.
    virtual bool GetEdgeLatency(const IRInst* producer, const IRInst* consumer, int32_t operand,
                                int32_t* latency) const;
    // Whether a block is scheduled in windowed mode. fetchCount: the most
    // fetch nodes at one fetch depth; height: the critical-path height;
    // cycles: EstimateCycles; liveInCount: the live-in values the scheduler
    // counts; fetchNodes: the fetch nodes that are not exports.
    virtual bool UseWindowedMode(int32_t fetchCount, int32_t height, int32_t cycles, int32_t liveInCount,
                                 int32_t fetchNodes) const;
    // Fetch nodes per fetch phase, normally and in windowed mode.
    virtual int32_t FetchPhaseSize() const;
    virtual int32_t FetchPhaseSizeWindowed() const;
    // Unit balance over the work still unscheduled (see the counters).
    virtual bool IsUnitImbalanced() const;
    virtual void CountNode(const SchedNode* node);
    virtual void UncountNode(const SchedNode* node);
    // Counts an instruction that has no scheduling node.
    virtual void CountBareInst(const IRInst* inst);
    virtual int32_t EstimateCycles() const;
    virtual int32_t ResourcePriority(const SchedNode* node) const;
    virtual int32_t ResourcePriorityBound(const SchedNode* node) const;
    // Splits a source swizzle the chip cannot read at once; *count = 0 when
    // no split is needed.
    virtual void SplitSwizzle(IRInst* inst, int32_t source, uint32_t* swizzles, int32_t* count, int32_t reserved);
    // The chip's lowering before scheduling: once per shader, instruction by
    // instruction.
    virtual void LowerInst(IRInst* inst);
    virtual void LowerProgram(CFG* cfg);
    // Records an issued node in the scheduler's group; answers the entry it
    // took, kIssueSlots when every entry is taken (nothing recorded), -1 for
    // a node that takes no slot (it joins the group's overflow list).
    virtual int32_t PlaceInSlot(SchedNode* node, IssueGroup* slots);
    virtual int32_t DefaultLatency() const;
    // An address-register load: existing when given, else a new one.
    virtual IRInst* MakeMova(IRInst* existing, bool rounding, bool integer, bool targetOpcode);
    virtual bool HandlesIndexProjections() const;
    // The lookahead limit of windowed scheduling.
    virtual int32_t WindowSize() const;
    // Constant-cache questions of the chips that lock constant lines.
    virtual bool ConstantsMayAlias() const;
    virtual bool ConstantBuffersEquivalent(int32_t bufferA, int32_t bufferB) const;

    // ---- Non-virtual. ----

    // Rewrites every model's lowering may use.
    // Routes source i of inst (the prior value when i is the last source of
    // a partial write) through a MOV_V into a new temporary: the copy
    // writes the components the source reads, takes over its negate and
    // absolute value, and the source reads the copy with its own swizzle.
    // A copy equal to one made before in the block (copyTable) is not
    // inserted; the source reads that one. A new copy stands before the
    // instruction, or before a fetch or memory instruction's run of such
    // instructions (not above the copied value's definition). Answers the
    // copy the source reads.
    IRInst* InsertSourceCopy(IRInst* inst, uint32_t i);
    // Splits an instruction that writes several channels into one part per
    // channel: a clone for each written channel but the last, inserted
    // before it in channel order and chained as partial writes (the first
    // takes over the instruction's prior value, each later part and the
    // instruction itself read the part before as theirs); the instruction
    // keeps its last written channel. Answers the first part, or null when
    // the instruction writes at most one channel.
    IRInst* SplitByChannel(IRInst* inst);

    // Clears the seven unit counters (at construction, at the start of each
    // block's priority computation and in the block reassociation pass).
    void ResetCounters();

    // Whether constant `index` of constant buffer `buffer` can be read
    // through the constant-cache lock table of lockCount entries (bufferIds:
    // the locked buffer, -1 for a free lock; lineStarts: the first constant
    // of the line, a multiple of 16; lineSizes: 16 or 32 constants). A lock
    // of the buffer, or of an equivalent buffer when constants may alias,
    // serves when its line holds the index, if need be after growing a
    // 16-constant line to 32 (up, or down by 16) where the chip has 32-wide
    // lines; otherwise the first free lock takes the line. The table is
    // updated in place. Shared by every model and by the lowering.
    bool CheckConstantCacheLock(int32_t buffer, int32_t index, int32_t lockCount, int32_t* bufferIds,
                                int32_t* lineStarts, int32_t* lineSizes) const;

    // ---- Fields, in record order. ----

    // Zero while the current group is empty (the base group state).
    uint32_t groupUsed = 0;
    Compiler* compiler;
    // Unit counters over the nodes still to be scheduled in the block: first
    // unit only, second unit only, either unit.
    int32_t vectorCount = 0;
    int32_t scalarCount = 0;
    int32_t flexibleCount = 0;
    // Per destination channel x, y, z, w: nodes writing it.
    int32_t channelWrites[4] = {0, 0, 0, 0};
    // While a block is lowered: the copies InsertSourceCopy made in it, so
    // equal ones are shared. Null otherwise (nothing is shared).
    EqualInstTable* copyTable = nullptr;

protected:
    // InsertSourceCopy for several sources of inst that read one
    // definition (the first source names it): one copy writes every
    // component they read and each reads it with its own swizzle.
    // moveModifiers moves the first source's negate and absolute value onto
    // the copy (the others keep theirs).
    IRInst* CopySources(IRInst* inst, const uint32_t* sources, uint32_t count, bool moveModifiers);
    // Step 2 of the counting: the channel counters of the instruction's
    // written channels move by delta when its destination is a general
    // register value (not a fixed output, not IR_UNDEFINED).
    void CountChannelWrites(const IRInst* inst, int32_t delta);
    // Step 1 of the counting: the unit counters move by delta.
    void CountUnits(int32_t slotClass, bool flexible, int32_t delta);
};

} // namespace sc
