#pragma once
// How fetch and memory instructions are grouped into fetch phases (clauses)
// while the scheduler issues a block. The model sees every node as it is
// issued and marks the instruction that opens a new phase with instruction
// flag 0x400. Three variants: the plain model of the vertex chips and the
// NEV0 pixel chip, the OXE0 pixel model that also cuts a phase at a gap
// between fetches, and the unified model that tracks fetch, ALU and
// memory/export clauses. The target builds its model from the compiler's
// client allocation and owns it.

#include <cstdint>

namespace sc {

class IRInst;
class SchedNode;

class FetchModel {
public:
    // A model in the state Reset gives.
    FetchModel() = default;
    FetchModel(const FetchModel&) = delete;
    FetchModel& operator=(const FetchModel&) = delete;

    // ---- Virtual operations in slot order. ----

    virtual ~FetchModel();
    // Starts a block: phase at cycle 1, no fetch seen.
    virtual void Reset();
    // Called for every node as it is issued (its issue cycle already set).
    virtual void ProcessNode(SchedNode* node);
    virtual int32_t GetPhaseStart() const;
    // The current phase already holds a fetch.
    virtual bool IsSaturated() const;
    virtual bool IsFetchOrMemoryInst(const IRInst* inst) const;
    virtual bool IsMemoryOrEmitInst(const IRInst* inst) const;

    // ---- Fields, in record order. ----

    // Issue cycle at which the current phase began.
    int32_t phaseStart = 1;
    // Issue cycle of the most recent fetch or memory instruction.
    int32_t lastFetchCycle = 0;

protected:
    // Opens a new phase at the node: flag 0x400 on its instruction.
    void OpenPhase(SchedNode* node);
    // The phase cut of the plain model: a node reading the result of a
    // fetch issued in the current phase opens a new phase.
    void CutAtFetchesOfThisPhase(SchedNode* node);
};

// The OXE0 pixel chip: a fetch more than one cycle after the previous one
// opens a new phase.
class FetchModelPixel : public FetchModel {
public:
    void ProcessNode(SchedNode* node) override;
};

// The unified chips: memory, export and emit instructions stand in phases
// of their own, a run of ALU instructions forms an ALU clause, and a fetch
// clause is cut where a fetch reads a fetch of the same clause or when its
// ninth cycle would start.
class FetchModelUnified : public FetchModel {
public:
    // What the last phase was.
    enum : int32_t {
        kClauseAfterMemory = 0, // after a memory, export or emit instruction
        kClauseFetch = 1,
        kClauseAlu = 2,
    };
    // Cycles a fetch clause may span.
    static constexpr int32_t kFetchClauseCycles = 8;

    void Reset() override;
    void ProcessNode(SchedNode* node) override;
    bool IsFetchOrMemoryInst(const IRInst* inst) const override;
    bool IsMemoryOrEmitInst(const IRInst* inst) const override;

    int32_t clauseKind = kClauseAfterMemory;
};

} // namespace sc
