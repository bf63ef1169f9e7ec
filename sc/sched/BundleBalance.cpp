// Unit balance and latencies of the five-slot chips, as the scheduler's
// priorities see them. Four vector slots work beside one trans slot, so a
// block whose vector work exceeds its trans work by more than the flexible
// work is vector-bound, one whose trans work exceeds a quarter of the gap is
// trans-bound, and a balanced block needs about a fifth of all its work in
// cycles. Flexible work is counted per channel: each written channel can
// take any free slot.

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/TargetInfoQueries.h"
#include "sc/sched/BundleMachineModel.h"
#include "sc/sched/SchedGraph.h"
#include "sc/sched/SchedUtil.h"

namespace sc {

using namespace sched;

namespace {

constexpr int32_t kOpClassUndefined = 31;
constexpr int32_t kOpClassLdsReadReturn = 53;
constexpr int32_t kOpClassLdsCompareExchange = 54;
constexpr int32_t kOpClassExportRing = 14;
constexpr int32_t kOpClassExport = 18;
constexpr uint32_t kRowVectorSlot = 0x2;
constexpr uint32_t kOptionForwarding = 85;
// Cycles before an index register or an LDS result can be read.
constexpr int32_t kIndexAndLdsLatency = 5;

// Mask byte 0: the channel is written with the instruction's result.
bool WritesResult(const IRInst* inst, uint32_t c) { return (inst->GetDestSwizzleWord() >> (8 * c) & 0xFF) == 0; }

int64_t Four(int32_t x) { return 4 * static_cast<int64_t>(x); }

// The stream-out questions of an export, kept out of line: StreamsOut's
// class test, which answers for most readers, then inlines where the
// readers are walked.
[[gnu::noinline]] bool ExportStreamsOut(const IRInst* reader, Compiler* compiler) {
    return !reader->ExportSkipsStreamOut() && StreamOutEnabled(compiler) &&
           StreamOutHasEntry(reader->ExportKey(), compiler);
}

} // namespace

bool BundleMachineModel::StreamsOut(const IRInst* reader) const {
    const int32_t c = reader->OpClass();
    return (c == kOpClassExport || c == kOpClassExportRing) && ExportStreamsOut(reader, compiler);
}

bool BundleMachineModel::ReaderKeepsChannel(const IRInst* reader) const {
    const uint32_t op = reader->Opcode();
    return op == Op(IROp::LOAD) || op == Op(IROp::STORE) || op == Op(IROp::EXPORT_RING) || StreamsOut(reader);
}

void BundleMachineModel::CountWork(int32_t slotClass, bool flexible, const IRInst* inst, int32_t delta) {
    if (slotClass == kSlotClassWholeGroup) {
        vectorCount += delta;
        scalarCount += delta;
    } else if (flexible) {
        flexibleCount += delta * static_cast<int32_t>(WrittenChannelCount(inst->GetDestSwizzleWord()));
    } else if (slotClass == kSlotClassFirstUnit) {
        vectorCount += delta;
    } else if (slotClass == kSlotClassSecondUnit) {
        scalarCount += delta;
    }
    if (inst->DestCount() == 0) return;
    const uint32_t type = inst->GetOperand(0)->type;
    const bool registerValue =
        RegTypeIsGprValue(type) && !inst->TestFlagBit(kFlagFixedOutput) && inst->OpClass() != kOpClassUndefined;
    if (!registerValue && type != kRegTypeSR) return;
    for (uint32_t c = 0; c < 4; ++c)
        if (WritesResult(inst, c)) channelWrites[c] += delta;
}

void BundleMachineModel::CountNode(const SchedNode* node) {
    CountWork(node->slotClass, node->flexible != 0, node->inst, 1);
}

void BundleMachineModel::UncountNode(const SchedNode* node) {
    CountWork(node->slotClass, node->flexible != 0, node->inst, -1);
}

void BundleMachineModel::CountBareInst(const IRInst* inst) {
    CountWork(GetSlotClass(inst), CanUseEitherUnit(inst), inst, 1);
}

int32_t BundleMachineModel::EstimateCycles() const {
    const int32_t a = vectorCount, b = scalarCount, c = flexibleCount;
    if (a <= b && Four(b - a) > c) return b;
    if (a > b && a - b > c) return a;
    return static_cast<int32_t>((Four(a) + b + c) / 5);
}

int32_t BundleMachineModel::ResourcePriority(const SchedNode* node) const {
    const int32_t a = vectorCount, b = scalarCount, c = flexibleCount;
    const int32_t f = node->flexDesc, v = node->vecDesc, s = node->scalarDesc;
    if (a - b > c) return s + f; // vector-bound
    if (Four(b - a) <= c) return static_cast<int32_t>((s + Four(v) + f) / 5);
    return f / 4 + v; // trans-bound
}

int32_t BundleMachineModel::ResourcePriorityBound(const SchedNode* node) const {
    const int32_t a = vectorCount, b = scalarCount, c = flexibleCount;
    const int32_t cls = node->slotClass;
    const bool flexible = node->flexible != 0;
    if (a - b > c) {
        if (cls == kSlotClassWholeGroup || cls == kSlotClassFirstUnit) return a;
        if (flexible || cls == kSlotClassSecondUnit) return b;
        return 0;
    }
    if (Four(b - a) <= c) return static_cast<int32_t>((Four(a) + b + c) / 5);
    if (cls == kSlotClassWholeGroup || cls == kSlotClassSecondUnit) return b;
    if (flexible || cls == kSlotClassFirstUnit) return a;
    return 0;
}

bool BundleMachineModel::IsUnitImbalanced() const { return false; }

bool BundleMachineModel::GetEdgeLatency(const IRInst* producer, const IRInst* consumer, int32_t operand,
                                        int32_t* latency) const {
    const int32_t pc = producer->OpClass();
    if (producer->IsProjectionOfIndexType() || IsOp(producer, IROp::LDS_READ) ||
        ((pc == kOpClassLdsReadReturn || pc == kOpClassLdsCompareExchange) && IsOp(consumer, IROp::LDS_QPOP))) {
        *latency = kIndexAndLdsLatency;
        return true;
    }
    // The addend of a multiply-add and either term of an add can take the
    // previous vector result in the same group. Most edges end elsewhere, so
    // this is asked before the option.
    const bool addend = (IsOp(consumer, IROp::MULADD_V) && operand == 3) ||
                        (IsOp(consumer, IROp::ADD_V) && (operand == 1 || operand == 2));
    if (!addend || !compiler->OptFlag(kOptionForwarding) || consumer->TestFlagBit(kFlagPinned)) return false;
    if (!TargetOpTestFlags(producer->Opcode(), compiler, kRowVectorSlot) || producer->HasOutputModifier() ||
        consumer->HasNegOrAbs(static_cast<uint32_t>(operand)))
        return false;
    *latency = 0;
    return true;
}

bool BundleMachineModel::CanUseEitherUnit(const IRInst* inst) const {
    if (inst->DestCount() == 0 || !RegTypeIsGprValue(inst->GetOperand(0)->type)) return false;
    // A fixed output, a value of other blocks or a given register: three
    // flags of the first word, tested at once.
    constexpr uint32_t kStaysPut = 1u << kFlagFixedOutput | 1u << kFlagNonLocal | 1u << kFlagGivenRegister;
    if ((inst->flagWords[0] & kStaysPut) != 0 || inst->OpClass() == kOpClassUndefined) return false;
    const uint32_t written = WrittenChannelCount(inst->GetDestSwizzleWord());
    return written >= 1 && written <= 3 && IsVectorSlotOp(inst);
}

bool BundleMachineModel::IsFlexible(const SchedNode* node) const {
    if (const RegisterGroup* g = node->group) {
        if (g->mask[0] != 0 && g->mask[1] != 0 && g->mask[2] != 0 && g->mask[3] != 0) return false;
    }
    // The instruction's own test first: it needs no walk over the readers.
    if (!CanUseEitherUnit(node->inst)) return false;
    for (uint32_t i = 0; i < node->NumSuccs(); ++i) {
        const SchedEdge* e = node->Succ(i);
        if (e->kind != kEdgeData || e->to == nullptr) continue;
        if (ReaderKeepsChannel(e->to->inst)) return false;
    }
    return true;
}

} // namespace sc
