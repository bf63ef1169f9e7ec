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
// never tells whether an instruction has a node.

#include <cstdint>

#include "sc/core/DList.h"
#include "sc/sched/SchedGraph.h"

namespace sc {

class BitSet;
class Block;
class CFG;
class Compiler;
class FetchModel;
class GrowArray;
class IRInst;
class MachineModel;

// Dot-product kinds with a waiting list of their own (1, 2 and 3).
constexpr uint32_t kSpecialListCount = 3;
// Entries of the index-register slot and constant-cache lock tables.
constexpr uint32_t kIndexSlotCount = 4;
constexpr uint32_t kConstantLockSlots = 4;
// The order and depth words of a candidate set with no nodes.
constexpr int32_t kNoReadyOrder = 0x10000000;
constexpr int32_t kNoReadyDepth = -1;

class Scheduler {
public:
    Scheduler() = default;
    ~Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // ---- Fields, in record order. ----

    Compiler* compiler = nullptr;
    CFG* cfg = nullptr;
    MachineModel* model = nullptr;
    FetchModel* fetchModel = nullptr;
    Block* block = nullptr; // being scheduled

    // Nodes standing for definitions outside the block, phis, vertex loads
    // and pinned instructions (issue cycle 0).
    GrowArray* liveInNodes = nullptr;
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
};

} // namespace sc
