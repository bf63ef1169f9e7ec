#pragma once
// The machine model of the unified chips (kinds 5 to 11). Their ALU issues
// one group per cycle with five slots: the vector slots x, y, z, w, one per
// destination channel, and a trans slot for transcendental and other
// single-value operations. The model decides whether an instruction fits the
// group being built (slot placement, relative addressing, the group's
// constant-file reads and literal dwords, the register read ports), keeps
// the ALU clause's size within its limits as groups close, and chooses the
// scheduler's windowed mode.
//
// How the scheduler drives it, per block: Reset; for each candidate
// CanAddInst, and for an accepted one PlaceInSlot and AddInst (in that
// order: AddInst reads the trans mark CanAddInst left); GetGroupVacancy of
// the group just emitted; CloseGroup when the cycle advances. HasClauseRoom
// and AddClauseSlots reserve clause slots for instructions the scheduler
// places later; ForceClauseBreak ends the clause with the next CloseGroup;
// IsClauseEmpty tells after CloseGroup that the clause has just ended.
//
// Properties of IR opcodes come from the current target's opcode table
// (table C); TargetInfo words from the compiler's current program.

#include <cstdint>

#include "sc/core/IRInst.h"
#include "sc/core/Swizzle.h"
#include "sc/sched/BankSwizzle.h"
#include "sc/sched/MachineModel.h"
#include "sc/sched/SchedUtil.h"

namespace sc {

class OpInfo;
struct OpTableRow;
class TargetQueries;

// Entries of the group slots.
enum : int32_t {
    kSlotX = 0,
    kSlotY = 1,
    kSlotZ = 2,
    kSlotW = 3,
    kSlotTrans = 4,
};

// Constant-file reads one group records, and its literal dwords.
constexpr int32_t kGroupReadCapacity = 15;
constexpr int32_t kGroupLiteralCapacity = 4;
// Clause limits: groups, slots, and the slots a clause may hold with the
// queued LDS results it still has to pop.
constexpr int32_t kClauseGroupLimit = 32;
constexpr int32_t kClauseSlotLimit = 121;
constexpr int32_t kClauseRoomLimit = 128;

// A literal dword of a group. placeholder = 1 marks the dword kept for the
// program's deferred literal, whose value is set only at emission.
struct GroupLiteral {
    uint32_t value;
    uint32_t placeholder;
};

// Whether a group's constant-file reads and literals fit: at most four
// constant-file reads (on kind-10 chips within at most two xy/zw halves),
// the other literal candidates served by literal dwords. literals holds
// *literalCount entries (at most four); the read arrays hold readCount reads
// (at most kGroupReadCapacity): address, component, whether the value is
// known at compile time (isLiteral) and that value. reserved is the number
// of literal dwords already taken by other means (one per LDS instruction).
// The literal dwords appended for candidates stay in literals (and
// *literalCount), also when the answer is false. The scheduler's model and
// the clause assembler call this with their own arrays.
bool CheckAluGroupReads(int32_t* literalCount, GroupLiteral* literals, int32_t readCount, const int32_t* addresses,
                        const int32_t* channels, const uint8_t* isLiteral, const uint32_t* values, int32_t reserved,
                        const TargetQueries* target);

// The selector with every byte equal to from (0-3) set to to (0-3); the
// other bytes kept.
uint32_t ReplaceSelectorBytes(uint32_t selector, uint32_t from, uint32_t to);

class BundleMachineModel final : public MachineModel {
public:
    // Records the target (the compiler's current target when none is given).
    explicit BundleMachineModel(Compiler* compiler, TargetQueries* chip = nullptr);

    // ---- Overrides: the group (five slots, reads, literals). ----

    // Empties the group and the clause state and forgets the previous
    // group's results.
    void Reset() override;
    bool CanAddInst(IRInst* inst) override;
    void AddInst(IRInst* inst) override;
    bool IsGroupFull() const override;
    bool IsGroupEmpty() const override;
    int32_t GetSlotClass(const IRInst* inst) const override;
    // Puts an issued node into entry x, y, z, w (by its first written
    // channel) or trans (4) of the scheduler's group and answers the entry;
    // -1 for a node that joins the overflow list (no slot, or a vector
    // instruction that writes no channel).
    int32_t PlaceInSlot(SchedNode* node, IssueGroup* slots) override;
    // Which slots of the group (not yet closed) are empty, and whether every
    // x-w instruction could move to the trans slot; false when the group's
    // constant reads could not all be served as literals or no slot is free.
    bool GetGroupVacancy(GroupVacancy* out) const override;
    // With an existing instruction, sets its rounding byte and answers it;
    // otherwise a new address-register load from the IR arena.
    IRInst* MakeMova(IRInst* existing, bool rounding, bool integer, bool targetOpcode) override;

    // ---- Overrides: the ALU clause and the block's mode. ----

    // Settles the group into the ALU clause (slots, literal slots, groups),
    // ends the clause at its limits or when a break was forced, and keeps
    // the group's results as the next group's PV/PS while it continues.
    void CloseGroup() override;
    // n more slots fit the current clause beside its queued LDS results.
    bool HasClauseRoom(int32_t slots) const override;
    void AddClauseSlots(int32_t slots) override;
    // An ALU instruction came since the last fetch or export, and the clause
    // holds no slot yet (it has just begun or just ended).
    bool IsClauseEmpty() const override;
    void ForceClauseBreak() override;
    bool UseWindowedMode(int32_t fetchCount, int32_t height, int32_t cycles, int32_t liveInCount,
                         int32_t fetchNodes) const override;
    // TargetInfo word 300 (minimum fetch clause size), else 4.
    int32_t FetchPhaseSizeWindowed() const override;
    // TargetInfo word 301, else 60.
    int32_t WindowSize() const override;
    // TargetInfo word 0 is non-zero: the aliasing words are valid.
    bool ConstantsMayAlias() const override;
    // Bit b of TargetInfo word 1 + a; buffers outside 0-31 are not
    // equivalent to any.
    bool ConstantBuffersEquivalent(int32_t bufferA, int32_t bufferB) const override;

    // ---- Overrides: the lowering before scheduling and dot products. ----

    // Rewrites every block so that each instruction fits some group: block
    // marks, per-channel splits, the eight-source dot form, the
    // per-instruction lowering, undefined moves, index projections next to
    // their readers.
    void LowerProgram(CFG* cfg) override;
    // The per-instruction step: copies of the sources no group could read
    // as they are (constant-file exports, index and constant-cache reads
    // that do not fit together, modified fetch sources, special registers
    // outside the ALU, reads that do not fit even an empty group), address
    // and swizzle fixes, and a clamped fetch split into the fetch and a
    // clamping move.
    void LowerInst(IRInst* inst) override;
    // Products a dot product can still give off one at a time, minus one
    // (0: not expandable).
    int32_t GetDotKind(const IRInst* inst) const override;
    // One product of a dot product as a one-slot multiply (or multiply-add
    // that takes the addend) that fits the current group, with the channel
    // it writes and the product it computes; null when none fits.
    IRInst* ExpandDot(IRInst* inst, int32_t* component, int32_t* channel) override;
    // Rebuilds DOT4_V, DOT3_V, DOT2ADD_V and their IEEE forms in place as
    // DOT4_8S (DOT4IEEE_8S): one pair of factors per product, read in the
    // product's channel, an addend as a product with 1.0, unused pairs as
    // -0.0 times 0.
    void ConvertToDot8(IRInst* inst);

    // ---- Overrides: unit balance, latencies and channel moves. ----

    // The unit counters of the four vector slots against the trans slot: a
    // flexible node counts each channel it writes as flexible work; SR
    // writes count in their channels too.
    void CountNode(const SchedNode* node) override;
    void UncountNode(const SchedNode* node) override;
    void CountBareInst(const IRInst* inst) override;
    // Cycles the block's work needs with four vector slots and one trans
    // slot, and the priorities that follow from which side is the
    // bottleneck.
    int32_t EstimateCycles() const override;
    int32_t ResourcePriority(const SchedNode* node) const override;
    int32_t ResourcePriorityBound(const SchedNode* node) const override;
    bool IsUnitImbalanced() const override;
    // 5 after an index projection and an LDS read (and an LDS operation
    // before its queue pop); 0 under option 85 into an addend that the
    // previous vector result can feed; otherwise the scheduler's default.
    bool GetEdgeLatency(const IRInst* producer, const IRInst* consumer, int32_t operand,
                        int32_t* latency) const override;
    // A vector-slot result in a register of one to three channels that may
    // leave its channel's slot.
    bool CanUseEitherUnit(const IRInst* inst) const override;
    bool IsFlexible(const SchedNode* node) const override;
    // Moves a one-channel result to the least-written channel before the
    // node is counted.
    void PrepareNode(SchedNode* node) override;
    // Puts the node into slot `channel` (moving its result there) when it
    // may move and its reads still fit.
    bool TryPlaceInChannel(SchedNode* node, int32_t channel) override;
    // Fits a flexible node into the group through free slots: the node
    // itself when its channels are free and its reads fit, else one of its
    // channels (w first) split off into a new node (position newIndex) that
    // goes to a free allowed slot; a one-channel node moves to such a slot.
    // Null when nothing fits.
    SchedNode* TryPackIntoGroup(SchedNode* node, LastWriterTables lastWriters, int32_t newIndex) override;

    // Moves a one-channel node's result to channel ch: its instruction, its
    // readers' selectors and edges, the channel counters and its register
    // group.
    void MoveNodeToChannel(SchedNode* node, int32_t ch);
    // The slot a one-channel instruction fits in the current group: its own
    // channel's when free, else the first free allowed channel, else the
    // trans slot (flag 0x800, the answer is its own channel); -1 when none.
    int32_t FindChannelSlot(IRInst* inst, const uint8_t allowed[4]);
    // Takes out of allowed the channels where moving the node would make a
    // DOT4_8S reader read one component from three or more registers.
    void ExcludeDot8Channels(const SchedNode* node, uint8_t allowed[4]) const;
    // The channels a packed node may take: those its register group does not
    // hold and whose last value there nobody still reads, or (without a
    // group) those it has not been placed in; less ExcludeDot8Channels when
    // dot products are not expanded or the node is pinned.
    void AllowedChannels(const SchedNode* node, LastWriterTables lastWriters, uint8_t allowed[4]) const;

    // ---- Group rules the lowering and channel moves use too. ----

    // An operation that may stand in a vector slot and so move between
    // channels and to the trans slot.
    bool IsVectorSlotOp(const IRInst* inst) const;
    // It may be placed in the trans slot instead of its channel's slot.
    bool IsTransCapable(const IRInst* inst) const;
    // The relative-addressing rule of one group: one index kind, one index
    // definition, and no index-register reads beside an address load.
    bool CheckIndexConsistency(const IRInst* inst) const;
    // With the instruction already put into its slots: whether its reads
    // fit the group (literal dwords, constant reads, read ports). The read
    // state is put back afterwards.
    bool TryGroupReads(IRInst* inst);
    // Keeps the instruction's reads in the group's read state (its LDS
    // result slot too); false when they do not fit.
    bool AddGroupReads(IRInst* inst);
    // Adds the instruction's constant reads to the group's read state and
    // checks the whole state; reserved literal dwords are not available.
    bool CollectGroupReads(IRInst* inst, int32_t reserved);

    // A read state held elsewhere than the group's fields: the counts, and
    // the arrays they count into (kGroupReadCapacity reads and
    // kGroupLiteralCapacity literals).
    struct GroupReadTable {
        int32_t readCount;
        int32_t literalCount;
        int32_t* address;
        int32_t* channel;
        uint8_t* isLiteral;
        uint32_t* value;
        GroupLiteral* literals;
    };

    // The linear decision of windowed mode for pixel programs with few
    // registers: a score summed in double precision from the tables.
    static bool AluLinearScore(int32_t fetchCount, int32_t height, int32_t cycles, int32_t liveInCount);
    static double AluLinearScoreValue(int32_t fetchCount, int32_t height, int32_t cycles, int32_t liveInCount);

    // ---- Fields, in record order. ----

    // x, y, z, w and trans; an instruction taking several slots is in each.
    IRInst* slots[kIssueSlots] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    // The previous group's results the next group reads without a register
    // read (PV per channel, PS).
    IRInst* previousVector[4] = {nullptr, nullptr, nullptr, nullptr};
    IRInst* previousTrans = nullptr;
    // The group's constant-file reads: address (register number, 256 + value
    // number for CBI, 512 + value number for CLI), component, whether the
    // value is known (a literal candidate) and its value.
    int32_t readCount = 0;
    int32_t readAddress[kGroupReadCapacity] = {};
    int32_t readChannel[kGroupReadCapacity] = {};
    uint8_t readIsLiteral[kGroupReadCapacity] = {};
    uint32_t readValue[kGroupReadCapacity] = {};
    int32_t literalCount = 0;
    GroupLiteral literals[kGroupLiteralCapacity] = {};
    // LDS instructions of the group; each takes one literal dword.
    int32_t ldsCount = 0;
    uint32_t hasAddressLoad = 0;
    // Register-type property word of the group's first operand that has one.
    uint32_t indexProperty = 0;
    // Definition of the group's first source read through an index register.
    IRInst* indexDef = nullptr;
    // ALU clause: an ALU instruction came since the last fetch, memory or
    // export instruction; groups and slots of the clause; the clause ends
    // with the group being closed; LDS results queued and not yet popped.
    uint8_t aluClauseOpen = 0;
    int32_t clauseGroups = 0;
    int32_t clauseSlots = 0;
    uint8_t forceBreak = 0;
    int32_t pendingLdsReads = 0;
    TargetQueries* target;

    // The register reads of the group's settled instructions as
    // TryGroupReads last built them: the slot entries (the candidate's
    // left out) and previous results they were built from, the read ids and
    // state, and whether those reads alone fit. Exact while the entries
    // match: an instruction in an open group is not rewritten (moves and
    // splits rewrite the candidate and its readers, and a reader waits for
    // the candidate's issue), and the previous results change only with the
    // entries' group.
    struct SettledReads {
        IRInst* slots[kIssueSlots];
        IRInst* previousVector[4];
        IRInst* previousTrans;
        BankReadIds ids;
        BankReadState state;
        // The cells their reads claim under all codes 0 (SlotCells and
        // TransCells of their slots).
        uint64_t zeroCells;
        uint8_t valid;
        uint8_t fits;
    };
    SettledReads settled{};

    // What the last try found of its candidate when it fitted in one slot:
    // its bank reads (taken out of the settled state again) and the counts
    // of the group's constant reads and literals with its own. When AddInst
    // follows for that candidate, these are put back rather than found
    // again. Exact while nothing has been tried or added since (the values
    // the try assigned past the mark, and the reads and literals it stored
    // past the counts, are still there; every try and AddInst drops the
    // record) and the instruction still reads what it read then (the
    // fields the reads are found from are compared).
    // Inputs compared; a candidate with more keeps nothing.
    static constexpr int32_t kKeptSources = 8;
    struct KeptTry {
        const IRInst* inst; // null: nothing kept
        int32_t slot;
        const OpInfo* desc;
        uint32_t destSelector;
        int32_t inputs;
        // Its inputs' sources as they were, and which were there.
        IROperand sources[kKeptSources];
        uint8_t present[kKeptSources];
        // readCount, literalCount and ldsCount before the try and with it.
        int32_t countsBefore[3];
        int32_t countsAfter[3];
        BankReadIds::Mark after;
        // The slot's reads (only those are set) as the candidate left them,
        // and the cells they claim under all codes 0.
        BankReadState reads;
        uint64_t zeroCells;
    };
    KeptTry kept{};

private:
    // GetSlotClass, which CanAddInst and AddInst ask directly: the
    // override is a call through the model, this one inlines. *row is the
    // opcode's row when it was looked up (always for the first and second
    // unit), else left as it was.
    inline int32_t SlotClassOf(const IRInst* inst, const OpTableRow** row) const;
    // Empties the group under construction (slots and read state).
    void ClearGroup();
    // Brings `settled` up to the current group (every entry but inst).
    void UpdateSettledReads(const IRInst* inst);
    // Records the candidate's reads just added in `slot` into `kept`
    // (nothing when it has too many inputs), and whether they are still
    // the instruction's.
    void KeepTriedReads(const IRInst* inst, int32_t slot, const int32_t before[3], const int32_t after[3],
                        uint64_t zeroCells);
    bool KeptReadsCurrent(const IRInst* inst) const;
    // For AddInst of inst, placed: when the kept reads are inst's and still
    // current, puts its bank reads back (when it stands in the one slot it
    // was tried in) and answers whether its constant reads and literals can
    // be counted by taking kept.countsAfter; drops the record.
    bool SettleKeptReads(const IRInst* inst);
    // MoveNodeToChannel once the node's result is known to move, from
    // channel `from` to `to` (0-3, different).
    [[gnu::noinline]] void MoveResult(SchedNode* node, uint32_t from, uint32_t to);
    // The PV/PS candidates of the next group.
    void CaptureResults();
    void ClearResults();
    // Tentative placement in slots [first, last] (inclusive) or in the
    // trans slot, undone by Clear.
    bool SlotsFree(int32_t first, int32_t last) const;
    void Fill(int32_t first, int32_t last, IRInst* inst);
    void Clear(int32_t first, int32_t last);
    // The channel range of a 64-bit or LDS instruction: x-w, or a pair.
    void PairRange(const IRInst* inst, bool wholeVector, int32_t* first, int32_t* last) const;
    // With the instruction in the free slots of its written channels, its
    // reads fit (the slots are cleared again); false when a slot is taken.
    bool FitsOwnChannels(IRInst* inst);
    uint32_t InfoWord(uint32_t n) const;
    // Counts (delta 1) or uncounts (-1) a node of the slot class.
    void CountWork(int32_t slotClass, bool flexible, const IRInst* inst, int32_t delta);
    // Lowering steps (BundleLowerInst.cpp).
    void LowerConstantAndIndexReads(IRInst* inst);
    IRInst* SplitClampedFetch(IRInst* inst);
    void FitOwnReads(IRInst* inst);
    // The reads of the candidate sources into the given state, after the
    // scan (CandidateReadSources) that most instructions (register sources
    // only, an empty table) end at: out of line, so that the scan inlines
    // into the callers. candidates: bit i for each source i that may add a
    // read (all bits from 64 inputs on). The counts are left as far as the
    // reads were added, also when the answer is false.
    [[gnu::noinline]] bool CollectCandidateReads(IRInst* inst, int32_t reserved, uint64_t candidates,
                                                 GroupReadTable* table) const;
    // CollectGroupReads of the instruction alone, the group's read state
    // kept as it was.
    bool ReadsFitAlone(IRInst* inst);
    // An export whose output the program also streams out: its register
    // channels must stay where they are.
    bool StreamsOut(const IRInst* reader) const;
    // A reader that takes a result in the channel it is written in: a load,
    // a store, a ring export, or an export whose output is streamed out.
    bool ReaderKeepsChannel(const IRInst* reader) const;
};

} // namespace sc
