// The ALU clause of the unified chips as groups close (at most 32 groups
// and 121 slots, with the LDS results still queued counted against both),
// the previous group's results the next group may read, the chip-record
// words the model reads, and the choice of windowed scheduling.

#include <algorithm>

#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/sched/BundleMachineModel.h"

namespace sc {

namespace {

constexpr int32_t kOpClassAddressLoad = 6;
constexpr uint32_t kSlotWordReduction = 3;

// TargetInfo words.
constexpr uint32_t kInfoConstantAliasing = 0;
constexpr uint32_t kInfoEquivalentBuffers = 1; // + buffer
constexpr uint32_t kInfoMinFetchClause = 300;
constexpr uint32_t kInfoWindow = 301;
constexpr int32_t kDefaultFetchPhaseWindowed = 4;
constexpr int32_t kDefaultWindow = 60;

// Windowed-mode scoring tables (32-bit values, entry i for index i + 1).
// clang-format off
constexpr float kRatioWeights[10] = {
    -2.3566523f, -1.7751616f, -0.9836032f, 0.13298419f, 2.1972246f,
    2.8390784f, 2.8033605f, 3.701302f, 3.8066626f, 3.988984f,
};
constexpr float kCycleWeights[25] = {
    -4.1629972f, -3.277534f, -3.3992774f, -1.873221f, -0.9569303f,
    0.85009664f, 0.6106167f, 0.8013065f, 0.47868913f, 0.85781866f,
    0.9076665f, 1.0926583f, 2.7627208f, 3.74355f, 3.5204065f,
    3.74355f, 2.8272593f, 2.1341121f, 2.8272593f, 3.2327244f,
    2.1341121f, 2.1341121f, 1.4409649f, 1.4409649f, 2.8272593f,
};
constexpr float kFetchWeights[20] = {
    -3.3028586f, -3.370856f, -2.2997503f, -1.2011381f, -0.06843554f,
    0.41413075f, 0.03433338f, 0.010935785f, 0.396739f, 0.30877024f,
    0.20868677f, 2.2599576f, 1.723814f, 4.2340384f, 1.7491318f,
    2.606582f, 3.9463563f, 3.4073598f, 4.1005073f, 4.9271855f,
};
constexpr float kLiveInWeights[10] = {
    -0.9607005f, -0.83532166f, -0.33897537f, -0.3227734f, 0.11778303f,
    -0.16251893f, 0.51669073f, 1.1611327f, 2.698f, 3.9019728f,
};
// clang-format on
constexpr float kScoreBias = 2.2422519f;

// Pixel and geometry programs: windowed when fetches dominate the register
// file or the block is long for its height.
constexpr int32_t kFetchRegisterFactor = 7;
constexpr int32_t kLongBlockHeight = 16;
constexpr int32_t kLongBlockFactor = 6;
// Pixel programs with fewer registers than this are scored.
constexpr int32_t kScoredGprLimit = 90;
// Other programs: windowed from this many estimated cycles, or this many
// fetches plus live-in values.
constexpr int32_t kOtherProgramCycles = 85;
constexpr int32_t kOtherProgramInputs = 18;

int32_t AsCount(uint32_t word) { return static_cast<int32_t>(std::min<uint32_t>(word, 0x7FFFFFFFu)); }

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

} // namespace

uint32_t BundleMachineModel::InfoWord(uint32_t n) const { return compiler->TargetInfoWord(n); }

void BundleMachineModel::CaptureResults() {
    for (int32_t c = kSlotX; c <= kSlotW; ++c) {
        IRInst* inst = slots[c];
        // Only slot x carries a reduction's result (CUBE_V writes every
        // channel); an address load leaves no result to forward.
        const bool noResult =
            inst != nullptr && (inst->OpClass() == kOpClassAddressLoad ||
                                (c != kSlotX && TargetOpWord12(inst->Opcode(), compiler) == kSlotWordReduction &&
                                 inst->Opcode() != Op(IROp::CUBE_V)));
        previousVector[c] = noResult ? nullptr : inst;
    }
    IRInst* trans = slots[kSlotTrans];
    previousTrans = trans != nullptr && trans->OpClass() != kOpClassAddressLoad ? trans : nullptr;
}

void BundleMachineModel::CloseGroup() {
    bool continues = false;
    if (aluClauseOpen != 0) {
        // Settles the group's literal dwords in the literal table.
        CheckAluGroupReads(&literalCount, literals, readCount, readAddress, readChannel, readIsLiteral, readValue,
                           ldsCount, target);
        for (const IRInst* s : slots)
            if (s != nullptr) ++clauseSlots;
        const IRInst* trans = slots[kSlotTrans];
        if (trans != nullptr && trans->TestFlagBit(kFlagTransSlot)) {
            const int32_t first = FirstWrittenChannel(trans->GetDestSwizzleWord());
            if (first >= 0 && slots[first] == nullptr) ++clauseSlots;
        }
        // Two literal dwords per slot.
        const int32_t dwords = literalCount + ldsCount;
        if (dwords > 0) ++clauseSlots;
        if (dwords > 2) ++clauseSlots;
        ++clauseGroups;
        continues = clauseGroups + pendingLdsReads < kClauseGroupLimit &&
                    clauseSlots + pendingLdsReads < kClauseSlotLimit && forceBreak == 0;
        if (continues) CaptureResults();
    }
    if (!continues) {
        pendingLdsReads = 0;
        clauseGroups = 0;
        clauseSlots = 0;
        ClearResults();
    }
    forceBreak = 0;
    ClearGroup();
}

bool BundleMachineModel::HasClauseRoom(int32_t n) const {
    return static_cast<int64_t>(pendingLdsReads) + clauseSlots + n < kClauseRoomLimit + 1;
}

void BundleMachineModel::AddClauseSlots(int32_t n) { clauseSlots += n; }

bool BundleMachineModel::IsClauseEmpty() const { return aluClauseOpen != 0 && clauseSlots == 0; }

void BundleMachineModel::ForceClauseBreak() { forceBreak = 1; }

int32_t BundleMachineModel::FetchPhaseSizeWindowed() const {
    const uint32_t word = InfoWord(kInfoMinFetchClause);
    return word != 0 ? AsCount(word) : kDefaultFetchPhaseWindowed;
}

int32_t BundleMachineModel::WindowSize() const {
    const uint32_t word = InfoWord(kInfoWindow);
    return word != 0 ? AsCount(word) : kDefaultWindow;
}

bool BundleMachineModel::ConstantsMayAlias() const { return InfoWord(kInfoConstantAliasing) != 0; }

bool BundleMachineModel::ConstantBuffersEquivalent(int32_t bufferA, int32_t bufferB) const {
    // Word 1 + a holds one bit per buffer b; a free lock's -1 must not reach
    // word 0, and a bit past 31 does not exist.
    if (bufferA < 0 || bufferB < 0 || bufferB > 31) return false;
    const uint32_t word = InfoWord(kInfoEquivalentBuffers + static_cast<uint32_t>(bufferA));
    return (word >> bufferB & 1u) != 0;
}

double BundleMachineModel::AluLinearScoreValue(int32_t fetchCount, int32_t height, int32_t cycles,
                                               int32_t liveInCount) {
    const int64_t h = std::max<int64_t>(height, 1);
    const int64_t ratio = Clamp((h + 4 * static_cast<int64_t>(cycles)) / (2 * h), 1, 10);
    const int64_t c = Clamp((static_cast<int64_t>(cycles) + 5) / 10, 1, 25);
    const int64_t fetches = Clamp(fetchCount, 1, 20);
    const int64_t liveIns = Clamp(liveInCount, 1, 10);
    // Summed in double precision from the 32-bit values, left to right in
    // this order, so every machine takes the same decision.
    return static_cast<double>(kCycleWeights[c - 1]) + static_cast<double>(kRatioWeights[ratio - 1]) +
           static_cast<double>(kFetchWeights[fetches - 1]) + static_cast<double>(kLiveInWeights[liveIns - 1]) -
           static_cast<double>(kScoreBias);
}

bool BundleMachineModel::AluLinearScore(int32_t fetchCount, int32_t height, int32_t cycles, int32_t liveInCount) {
    return AluLinearScoreValue(fetchCount, height, cycles, liveInCount) > 0.0;
}

bool BundleMachineModel::UseWindowedMode(int32_t fetchCount, int32_t height, int32_t cycles, int32_t liveInCount,
                                         int32_t fetchNodes) const {
    if (compiler->retry.ForbidsWindowedScheduling()) return false;
    if (compiler->retry.ForcesWindowedScheduling()) return true;
    const uint32_t kind = compiler->cfg != nullptr ? compiler->cfg->flags : 0u;
    const int64_t h = height, cyc = cycles, f = fetchCount, nodes = fetchNodes;
    const auto fetchBound = [&](int32_t gprs) {
        return kFetchRegisterFactor * f >= gprs || (h >= kLongBlockHeight && kLongBlockFactor * h < cyc);
    };
    if ((kind & kGraphKindPixel) != 0) {
        if (cyc > 32 && 5 * nodes > h && 4 * nodes > cyc) return true;
        const int32_t gprs = target != nullptr ? target->GetGprCount(compiler) : 0;
        if (gprs < kScoredGprLimit) return AluLinearScore(fetchCount, height, cycles, liveInCount);
        return fetchBound(gprs);
    }
    if ((kind & kGraphGeometry) != 0) return fetchBound(target != nullptr ? target->GetGprCount(compiler) : 0);
    return cyc >= kOtherProgramCycles || f + liveInCount >= kOtherProgramInputs;
}

} // namespace sc
