#pragma once
// The scheduler's dependence graph of one block: a node per instruction, an
// edge per ordering constraint with its latency, the register groups shared
// by nodes whose results form one register, and the issue group being
// filled. Every record is an arena object of the compiler's phase arena
// (its arena in the word in front of it) and lives until its block is done.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "sc/core/DList.h"
#include "sc/core/GrowArray.h"
#include "sc/sched/MachineModel.h"

namespace sc {

class Arena;
class GrowArray;
class IRInst;
class SchedNode;

// Why an edge orders its two nodes.
enum : int32_t {
    kEdgeData = 0,             // the consumer reads channels of the producer's result
    kEdgeOrder = 1,            // order, one cycle apart
    kEdgeOrderSameCycle = 2,   // order, the same cycle allowed
    kEdgePartialWrite = 3,     // a partial write after the producer of its other channels
    kEdgeBeforeAllocation = 4, // fetch and memory before an output-allocation marker
    kEdgeBeforeIndexRead = 5,  // an input before the index projection it also reads
    kEdgeSpecialRegister = 6,  // order of SR-register writes and reads
};

// Issue cycle of a node that stands for a definition outside its block.
constexpr int32_t kLiveInCycle = 0;
// Issue cycle of a node not yet issued.
constexpr int32_t kNotIssued = -1;

// Blocks taken from an arena in turn and kept: once every record placed in
// them is dead (the block's graph is done), they serve the next block's
// records again instead of the arena handing out new ones, so a shader's
// graphs take the room of its largest block rather than of all its blocks
// (and fresh chunks, which the client zero-fills, are asked for less). The
// phase arena's release takes the runs with everything else.
class ArenaRuns {
public:
    // The next run of at least size bytes (a multiple of the arena's
    // granule) and its length: the next kept run when it is long enough (a
    // shorter one is passed over until the next rewind), else a new one
    // from the arena: what is left of its current chunk when size fits
    // there (nothing is abandoned), else a chunk's worth or size bytes.
    char* Next(Arena* arena, size_t size, size_t* length);
    // The kept runs serve again from the first; whatever lies in them is
    // dead. Debug builds fill them with the arena's pattern, so a record
    // read after its block shows up in tests.
    void Rewind();
    // Forgets the runs: their arena is about to be released.
    void Reset();

private:
    struct Run {
        char* first;
        size_t length;
    };
    std::vector<Run> runs; // in the order they were taken
    size_t used = 0;       // runs handed out since the last rewind
    Arena* arena = nullptr;
};

// Records of the block's graph handed out in runs taken from the arena: one
// arena request per run rather than per record, and no arena header in front
// of each (the graph of a large block holds a hundred thousand edges). A
// record of a pool is never given back alone; the runs serve again after a
// rewind.
class SchedRecordPool {
public:
    // Room for one record of size bytes, a multiple of the arena's granule
    // (the runs are granule-aligned); its bytes are not cleared.
    void* Take(Arena* a, size_t size) {
        if (a == arena && static_cast<size_t>(end - next) >= size) {
            void* record = next;
            next += size;
            return record;
        }
        return TakeRun(a, size);
    }
    // Every record taken so far is dead: the runs serve again.
    void Rewind() { runs.Rewind(), next = end = nullptr; }
    // Forgets the runs: their arena is about to be released.
    void Reset() { runs.Reset(), arena = nullptr, next = end = nullptr; }

private:
    // Take with the current run used up (or of another arena).
    void* TakeRun(Arena* a, size_t size);

    ArenaRuns runs;
    Arena* arena = nullptr;
    char* next = nullptr;
    char* end = nullptr;
};

struct SchedEdge;

// A node's successor or predecessor edges: an array of edge pointers whose
// storage comes from the arena the caller names. The node keeps no arena of
// its own (the graph holds a node per lowered instruction, two arrays
// each). Null storage and capacity 0 before the first element; a full
// array takes twice its room (2 at first) and leaves the old storage to its
// arena.
class EdgeList {
public:
    uint32_t Size() const { return size; }
    uint32_t Capacity() const { return capacity; }
    // Element i, null past the end.
    SchedEdge* At(uint32_t i) const { return i < size ? data[i] : nullptr; }
    void PushBack(Arena* arena, SchedEdge* e) {
        if (size < capacity)
            data[size++] = e;
        else
            Grow(arena, e);
    }
    // Removes the first occurrence of e, the rest keeping their order;
    // false when it is not there.
    bool Remove(const SchedEdge* e);

    SchedEdge** data = nullptr;
    uint32_t size = 0;
    uint32_t capacity = 0;

private:
    // PushBack on a full array; out of line, so that the edge makers that
    // inline PushBack keep a short frame.
    [[gnu::noinline]] void Grow(Arena* arena, SchedEdge* e);
};

// Room in which the predecessor array of the node being built grows. Its
// edges are made in one burst, so the array can then take exactly the words
// it holds, rather than the storage of every doubling step (which the arena
// abandons as the array grows).
class EdgeArrayStage {
public:
    static constexpr uint32_t kWords = 32;

    // An array with no storage yet grows in the stage from now on (any
    // other array is left as it is).
    void Begin(EdgeList* array);
    // An array still in the stage takes storage of its own from the pool,
    // exactly its size (none when empty); one that outgrew the stage has its
    // own already.
    void End(EdgeList* array, SchedRecordPool* pool, Arena* arena);

private:
    SchedEdge* words[kWords];
};

// One dependence arc; the producer's successor array owns it.
struct SchedEdge {
    // An arena object of its own (its arena in the word in front of it).
    static SchedEdge* Create(Arena* arena);
    // A record of the pool, with no arena word.
    static SchedEdge* Create(SchedRecordPool* pool, Arena* arena);

    SchedNode* from = nullptr; // issues first
    SchedNode* to = nullptr;
    // Cycles at least from the producer's issue to the consumer's.
    int32_t latency = 1;
    // Source (1-based) of the consumer that reads the value.
    int32_t operand = 0;
    // 0 for a direct read; m when the value reaches the operand as input m
    // of a presubtract or MIX that the consumer reads there.
    int16_t subOperand = 0;
    // Why the edge orders its nodes (kEdgeData...); narrow fields packed
    // behind the wide ones keep the record at 32 bytes.
    int8_t kind = kEdgeData;
    // The producer is a fetch or memory instruction (FetchModel).
    uint8_t fromIsFetch = 0;
    // Per channel x, y, z, w: 1 when that channel travels on the edge.
    uint8_t channels[4] = {1, 1, 1, 1};
};

// The edges made in one walk over a block's instructions, taken in runs of
// their own so that they can be walked again in the order they were made.
// Their producers' successor arrays are filled only then, each taking
// exactly the words it holds, all in one arena block, rather than the
// storage of every doubling step (which the arena abandons as an array
// grows).
class EdgeBurst {
public:
    // Room for one record of the burst, zero-filled, to be constructed by
    // the caller.
    void* Take(Arena* a) {
        if (a == arena && next != end) return next++;
        return TakeRun(a);
    }
    // Appends every edge of the burst to its producer's successor array in
    // the order the edges were made, and forgets them; the rest of the
    // current run serves the next burst. An array without storage takes
    // exactly the words the burst adds to it, all such arrays in one block
    // of the pool; one with storage grows as usual.
    void LinkSuccessors(SchedRecordPool* pool);
    // Every edge of the bursts so far is dead (and linked): the runs serve
    // again.
    void Rewind();
    // Forgets the runs and the edges: the arena is about to be released.
    void Reset();

private:
    // Take with the current run used up (or of another arena).
    void* TakeRun(Arena* a);

    // Consecutive records of the burst.
    struct Run {
        SchedEdge* first;
        uint32_t count;
    };
    std::vector<Run> done; // runs used up, in order
    // The current run: its first record of this burst, its next free one
    // and its end; and the arena it lies in.
    SchedEdge* runFirst = nullptr;
    SchedEdge* next = nullptr;
    SchedEdge* end = nullptr;
    Arena* arena = nullptr;
    ArenaRuns runs;
};

// The nodes whose results are written into one register and read together
// (the partial writes that form one vector operand, the parts of a split
// channel). It lives as long as one of its members. The register
// allocator's groups of up to 16 nodes are a different record.
class RegisterGroup {
public:
    static RegisterGroup* Create(Arena* arena);

    // One more member writing the flagged channels (one byte per channel,
    // non-zero = written).
    void AddMember(const uint8_t flags[4]);
    // The inverse: a channel whose count reaches 0 leaves the mask.
    void RemoveMember(const uint8_t flags[4]);

    uint8_t mask[4] = {0, 0, 0, 0};  // channels written by the members
    int32_t count[4] = {0, 0, 0, 0}; // per channel: members writing it
    int32_t reg = -1;                // the register chosen, -1 while none
    SchedNode* owner = nullptr;      // member issued last (heads the chain)
    // Write mask of the owner's issue, merged with same-cycle members.
    uint8_t lastMask[4] = {1, 1, 1, 1};
    int32_t members = 0;
    // Smallest issue cycle of a member (0 when one stands for a definition
    // outside the block).
    int32_t defCycle = 0x7fffffff;
};

// One scheduled instruction. A node is on at most one scheduler list at a
// time (through its list links).
class SchedNode : public DListNode {
public:
    // The constructed values, with empty edge arrays (the arrays lie in the
    // node; their storage is taken from the arena their users name).
    SchedNode(IRInst* inst, int32_t position);
    // A node on the arena.
    static SchedNode* Create(Arena* arena, IRInst* inst, int32_t position);
    // The same as a record of the pool, with no arena word in front of it:
    // it is released with Delete(0) only.
    static SchedNode* Create(SchedRecordPool* pool, Arena* arena, IRInst* inst, int32_t position);

    // Runs the destructor and offers an arena object's block back to its
    // arena; a record of a pool has no block of its own and stays.
    void Release() { Delete(pooled != 0 ? 0u : 1u); }

    // The later of the node's issue cycle and the issue cycles of the
    // consumers of its data edges that carry the channel.
    int32_t LastUseCycle(int32_t channel) const;

    // The successor and predecessor edge arrays. A const node still hands
    // out arrays its users may change, as the pointers it once held did.
    EdgeList* Succs() const { return const_cast<EdgeList*>(&succs); }
    EdgeList* Preds() const { return const_cast<EdgeList*>(&preds); }
    // The successor and predecessor edges.
    uint32_t NumSuccs() const { return succs.Size(); }
    uint32_t NumPreds() const { return preds.Size(); }
    SchedEdge* Succ(uint32_t i) const { return succs.At(i); }
    SchedEdge* Pred(uint32_t i) const { return preds.At(i); }

    // Pointers first, then the counters, then the narrow fields: no padding
    // between them (the scheduler holds a node per lowered instruction).
    IRInst* inst;
    RegisterGroup* group = nullptr;
    // Next node bound to the same constant-cache lock or index load.
    SchedNode* nextLockUser = nullptr;
    // Fetch levels on the longest data path below the node.
    int32_t fetchDepth = 0;
    // Position in the block's node array when priorities are computed; the
    // last tie-break of the ready order.
    int32_t order = 0;
    // Latency-weighted longest path to the block's end, the node counted 1.
    int32_t height = 1;
    // Latency-weighted longest path from the block's top to the node.
    int32_t depth = 1;
    int32_t issueCycle = kNotIssued;
    // Earliest cycle the issued predecessors allow.
    int32_t earliestCycle = 0;
    // Predecessors in the block not yet issued.
    int32_t pendingPreds = 0;
    // Index in the node array at creation.
    int32_t position;
    // Per channel: data-edge consumers of that channel not yet issued.
    int32_t pendingReaders[4] = {0, 0, 0, 0};
    // Register channels freed (net) by issuing the node.
    int32_t pressureBenefit = 0;
    // The narrow fields share one word (the scheduler holds a node per
    // lowered instruction; the record stays at 136 bytes). Each is read and
    // written as the whole number it holds: the widths cover their ranges.
    // Descendants among the next 32 positions (at most 32 each): flexible,
    // first-unit only, second-unit only.
    uint32_t flexDesc : 6 = 0;
    uint32_t vecDesc : 6 = 0;
    uint32_t scalarDesc : 6 = 0;
    int32_t slotClass : 4 = kSlotClassNone; // kSlotClassNone... (0-3)
    uint32_t urgent : 1 = 0;
    uint32_t flexible : 1 = 0;
    // A MOV_V into a clause temporary made to resolve temporary reads.
    uint32_t tempCopy : 1 = 0;
    // A fixed-output node held back until its group partners are ready.
    uint32_t grouped : 1 = 0;
    // A kill writing a KN register, or a node with such a successor.
    uint32_t feedsKill : 1 = 0;
    // One of several producers whose data edges feed one operand of a
    // consumer (the partial writes it reads together): only such a node
    // finds partners for a register group.
    uint32_t sharesOperand : 1 = 0;
    // Some source of the instruction may be a register ordered by name
    // (set by the graph's walk, which may rebind sources; the ordering
    // pass looks at the sources of such nodes only).
    uint32_t readsOrdered : 1 = 0;

private:
    // Made in a SchedRecordPool (no arena word in front of it).
    uint32_t pooled : 1 = 0;
    EdgeList succs;
    EdgeList preds;
};

// The group filled in the current cycle: node entries, then the issued
// nodes that take no slot.
struct IssueGroup {
    IssueGroup() = default;
    IssueGroup(const IssueGroup&) = delete;
    IssueGroup& operator=(const IssueGroup&) = delete;

    // Empties the entries and the overflow list (its nodes are not touched).
    void Clear();

    SchedNode* slot[kIssueSlots] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    DList overflow;
};

} // namespace sc
