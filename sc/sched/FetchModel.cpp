// Fetch-phase cutting of the three fetch models, as nodes are issued.

#include "sc/sched/FetchModel.h"

#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/sched/SchedGraph.h"

namespace sc {

namespace {

constexpr int32_t kOpClassExportRing = 14;
constexpr int32_t kOpClassExport = 18;
constexpr int32_t kOpClassVertexFetch = 38;
constexpr int32_t kOpClassLoad43 = 43;
constexpr int32_t kOpClassDataShareLoad = 48;
constexpr int32_t kOpClassDataShareStore = 49;
constexpr int32_t kOpClassFence = 50;
// The classes IRInst::IsTextureOrDerivative answers true for.
constexpr int32_t kOpClassTexture20 = 20;
constexpr int32_t kOpClassTexture36 = 36;
constexpr int32_t kOpClassTexture37 = 37;

// A fence's fence word: the first word of its per-channel area.
uint32_t FenceWord(const IRInst* inst) { return inst->AreaWord(0); }

} // namespace

FetchModel::~FetchModel() = default;

void FetchModel::Reset() {
    phaseStart = 1;
    lastFetchCycle = 0;
}

void FetchModel::OpenPhase(SchedNode* node) {
    node->inst->SetFlagBit(kFlagOpensPhase);
    phaseStart = node->issueCycle;
}

void FetchModel::CutAtFetchesOfThisPhase(SchedNode* node) {
    for (uint32_t i = 0; i < node->NumPreds(); ++i) {
        const SchedEdge* e = node->Pred(i);
        if (e == nullptr || e->fromIsFetch == 0 || e->from == nullptr) continue;
        if (e->from->issueCycle >= phaseStart) OpenPhase(node);
    }
}

void FetchModel::ProcessNode(SchedNode* node) {
    const IRInst* inst = node->inst;
    if (inst->IsFetchOrMemoryClass() && IsFetchOrMemoryInst(inst)) lastFetchCycle = node->issueCycle;
    CutAtFetchesOfThisPhase(node);
}

int32_t FetchModel::GetPhaseStart() const { return phaseStart; }

bool FetchModel::IsSaturated() const { return lastFetchCycle >= phaseStart; }

bool FetchModel::IsFetchOrMemoryInst(const IRInst* inst) const { return inst->IsFetchOrMemoryClass(); }

bool FetchModel::IsMemoryOrEmitInst(const IRInst* /*inst*/) const { return false; }

void FetchModelPixel::ProcessNode(SchedNode* node) {
    const IRInst* inst = node->inst;
    if (inst->IsFetchOrMemoryClass()) {
        // More than one cycle since the last fetch: the phase has ended.
        if (static_cast<int64_t>(lastFetchCycle) < static_cast<int64_t>(node->issueCycle) - 1) OpenPhase(node);
        if (IsFetchOrMemoryInst(inst)) lastFetchCycle = node->issueCycle;
    }
    CutAtFetchesOfThisPhase(node);
}

void FetchModelUnified::Reset() {
    FetchModel::Reset();
    clauseKind = kClauseAfterMemory;
}

void FetchModelUnified::ProcessNode(SchedNode* node) {
    IRInst* inst = node->inst;
    const int32_t cycle = node->issueCycle;
    if (IsMemoryOrEmitInst(inst)) {
        OpenPhase(node);
        clauseKind = kClauseAfterMemory;
        return;
    }
    if (IsFetchOrMemoryInst(inst)) lastFetchCycle = cycle;
    if (!inst->IsFetchOrMemoryClass()) {
        if (!inst->IsAluClass()) return;
        // The machine model's AddInst marks the instruction that opens an
        // ALU clause; here only the phase start follows it.
        if (clauseKind == kClauseAlu) {
            if (inst->TestFlagBit(kFlagOpensPhase)) phaseStart = cycle;
        } else {
            phaseStart = cycle;
            clauseKind = kClauseAlu;
        }
        return;
    }
    if (clauseKind != kClauseFetch) {
        OpenPhase(node);
        clauseKind = kClauseFetch;
        return;
    }
    for (uint32_t i = 0; i < node->NumPreds(); ++i) {
        const SchedEdge* e = node->Pred(i);
        if (e == nullptr || e->fromIsFetch == 0 || e->from == nullptr) continue;
        // A producer from outside the block (cycle 0) or from this clause.
        if (e->from->issueCycle < 1 || e->from->issueCycle >= phaseStart) {
            OpenPhase(node);
            return;
        }
    }
    if (static_cast<int64_t>(cycle) - phaseStart >= kFetchClauseCycles) OpenPhase(node);
}

bool FetchModelUnified::IsFetchOrMemoryInst(const IRInst* inst) const {
    // The fetch classes with the texture and derivative ones (20, 36, 37) as
    // one mask: the scheduler asks this several times per node.
    constexpr uint64_t kFetchClasses = uint64_t{1} << kOpClassVertexFetch | uint64_t{1} << kOpClassLoad43 |
                                       uint64_t{1} << kOpClassDataShareLoad | uint64_t{1} << kOpClassDataShareStore |
                                       uint64_t{1} << kOpClassTexture20 | uint64_t{1} << kOpClassTexture36 |
                                       uint64_t{1} << kOpClassTexture37;
    const int32_t c = inst->OpClass();
    if (c >= 0 && c < 64 && (kFetchClasses >> c & 1u) != 0) return true;
    return inst->Opcode() == Op(IROp::CB_LOAD);
}

bool FetchModelUnified::IsMemoryOrEmitInst(const IRInst* inst) const {
    const int32_t c = inst->OpClass();
    const uint32_t op = inst->Opcode();
    if (c == kOpClassExport || c == kOpClassExportRing) return true;
    if (op == Op(IROp::LOAD) && c != kOpClassLoad43) return true;
    if (op == Op(IROp::STORE)) return true;
    if (op == Op(IROp::EMIT) || op == Op(IROp::CUT) || op == Op(IROp::EMIT_CUT)) return true;
    return c == kOpClassFence && FenceWord(inst) != 0;
}

} // namespace sc
