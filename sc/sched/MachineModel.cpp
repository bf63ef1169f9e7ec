// The answers of a machine model that has nothing chip-specific to say: the
// unit counting and resource estimates shared by the chip models, group
// bookkeeping in issue order, and the defaults of every other question.

#include "sc/sched/MachineModel.h"

#include <algorithm>

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/RegTypes.h"
#include "sc/core/TargetQueries.h"
#include "sc/sched/SchedGraph.h"

namespace sc {

namespace {

constexpr int32_t kOpClassUndefined = 31;
// Fetch nodes at one fetch depth that make a block windowed, and the
// critical-path height from which a block four times longer in estimated
// cycles is windowed as well.
constexpr int32_t kWindowedFetchCount = 16;
constexpr int32_t kWindowedHeight = 16;
constexpr int32_t kDefaultFetchPhaseSize = 8;
constexpr int32_t kDefaultWindowSize = 10000;
// Constants in a locked constant-cache line, and in a widened one.
constexpr int32_t kLockLine = 16;
constexpr int32_t kWideLockLine = 32;

} // namespace

MachineModel::MachineModel(Compiler* owner) : compiler(owner) { ResetCounters(); }

MachineModel::~MachineModel() = default;

void MachineModel::Reset() { groupUsed = 0; }

// Goes through the virtual Reset, so a model that overrides only Reset has its own group state
// cleared here too.
void MachineModel::CloseGroup() { Reset(); }

bool MachineModel::GetGroupVacancy(GroupVacancy* /*out*/) const { return false; }

bool MachineModel::HasClauseRoom(int32_t /*slots*/) const { return false; }

void MachineModel::AddClauseSlots(int32_t /*slots*/) {}

bool MachineModel::IsClauseEmpty() const { return false; }

void MachineModel::ForceClauseBreak() {}

bool MachineModel::IsGroupFull() const { return false; }

// The base code only ever clears groupUsed, so a model relying on this answer has to make it
// non-zero when it adds an instruction.
bool MachineModel::IsGroupEmpty() const { return groupUsed == 0; }

// Operand 0 is read without a check, so the instruction must have one.
bool MachineModel::WritesPosition(const IRInst* inst) const {
    return RegTypeIsPositionOutput(inst->GetOperand(0)->type);
}

bool MachineModel::TrySwitchUnit(SchedNode* /*node*/, int32_t /*cycle*/, LastWriterTables /*lastWriters*/) {
    return false;
}

SchedNode* MachineModel::TryPackIntoGroup(SchedNode* /*node*/, LastWriterTables /*lastWriters*/, int32_t /*newIndex*/) {
    return nullptr;
}

bool MachineModel::TryPlaceInChannel(SchedNode* /*node*/, int32_t /*channel*/) { return false; }

bool MachineModel::CanUseEitherUnit(const IRInst* /*inst*/) const { return false; }

bool MachineModel::IsFlexible(const SchedNode* /*node*/) const { return false; }

void MachineModel::SwitchUnit(SchedNode* /*node*/) {}

int32_t MachineModel::GetDotKind(const IRInst* /*inst*/) const { return 0; }

IRInst* MachineModel::ExpandDot(IRInst* /*inst*/, int32_t* /*component*/, int32_t* /*channel*/) { return nullptr; }

void MachineModel::PrepareNode(SchedNode* /*node*/) {}

void MachineModel::AdjustNode(SchedNode* /*node*/) {}

// With this answer every instruction counts against both units.
int32_t MachineModel::GetSlotClass(const IRInst* /*inst*/) const { return kSlotClassWholeGroup; }

bool MachineModel::ReclassifyWhenReady() const { return false; }

bool MachineModel::GetEdgeLatency(const IRInst* /*producer*/, const IRInst* /*consumer*/, int32_t /*operand*/,
                                  int32_t* /*latency*/) const {
    return false;
}

bool MachineModel::UseWindowedMode(int32_t fetchCount, int32_t height, int32_t cycles, int32_t /*liveInCount*/,
                                   int32_t /*fetchNodes*/) const {
    // The forbidding switch is asked first: with both on, the block is not
    // windowed.
    if (compiler->retry.ForbidsWindowedScheduling()) return false;
    if (compiler->retry.ForcesWindowedScheduling()) return true;
    if (fetchCount >= kWindowedFetchCount) return true;
    // The product is taken in 64 bits so a large height cannot overflow. At height 16 a block of
    // 65 estimated cycles is windowed, one of 64 is not.
    return height >= kWindowedHeight && 4 * static_cast<int64_t>(height) < cycles;
}

int32_t MachineModel::FetchPhaseSize() const { return kDefaultFetchPhaseSize; }

int32_t MachineModel::FetchPhaseSizeWindowed() const { return kDefaultFetchPhaseSize; }

// One-sided: only a surplus of first-unit work that the flexible nodes cannot offset counts. With
// 10 vector, 4 scalar and 5 flexible nodes the gap of 6 exceeds 5, so the answer is true; a
// surplus of scalar work never gives true.
bool MachineModel::IsUnitImbalanced() const { return vectorCount - scalarCount > flexibleCount; }

// Whole-group work is tested first because it occupies both units whatever the flexible flag says.
// Flexible work goes to its own counter only, even though its slot class may name one unit. A node
// of kSlotClassNone that is not flexible moves nothing.
void MachineModel::CountUnits(int32_t slotClass, bool flexible, int32_t delta) {
    if (slotClass == kSlotClassWholeGroup) {
        vectorCount += delta;
        scalarCount += delta;
    } else if (flexible) {
        flexibleCount += delta;
    } else if (slotClass == kSlotClassFirstUnit) {
        vectorCount += delta;
    } else if (slotClass == kSlotClassSecondUnit) {
        scalarCount += delta;
    }
}

void MachineModel::CountChannelWrites(const IRInst* inst, int32_t delta) {
    // A node may carry no instruction; it then moves the unit counters only. The destination count
    // is tested before operand 0 is read.
    if (inst == nullptr || inst->DestCount() == 0) return;
    if (!RegTypeIsGprValue(inst->GetOperand(0)->type)) return;
    if (inst->TestFlagBit(kFlagFixedOutput) || inst->OpClass() == kOpClassUndefined) return;
    // Mask byte 0 is a written channel; 1 not written, 2 and 3 kept.
    const uint32_t mask = inst->GetDestSwizzleWord();
    // For mask 0x01010001 only byte 1 is 0, so only the counter of channel y moves.
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> (8 * c) & 0xFF) == 0) channelWrites[c] += delta;
}

void MachineModel::CountNode(const SchedNode* node) {
    CountUnits(node->slotClass, node->flexible != 0, 1);
    CountChannelWrites(node->inst, 1);
}

// Exact inverse of CountNode as long as the node's slotClass, flexible flag and destination mask
// are the same in both calls. Code that changes one of them on a counted node must uncount it
// before the change and count it again after, or the totals drift.
void MachineModel::UncountNode(const SchedNode* node) {
    CountUnits(node->slotClass, node->flexible != 0, -1);
    CountChannelWrites(node->inst, -1);
}

// With no node to hold cached answers, the slot class and flexibility are asked of the model
// through its virtual methods.
void MachineModel::CountBareInst(const IRInst* inst) {
    CountUnits(GetSlotClass(inst), CanUseEitherUnit(inst), 1);
    CountChannelWrites(inst, 1);
}

// When the gap between the units is larger than the flexible work, the longer unit alone sets the
// length: 6 vector, 2 scalar and 3 flexible give 6. Otherwise flexible work can level the two and
// the total is halved: 5, 4 and 3 give 6. An odd total rounds down here, while
// ResourcePriorityBound rounds up.
int32_t MachineModel::EstimateCycles() const {
    const int32_t a = vectorCount, b = scalarCount, c = flexibleCount;
    if (a <= b && b - a > c) return b;
    if (a > b && a - b > c) return a;
    return (a + b + c) / 2;
}

int32_t MachineModel::ResourcePriority(const SchedNode* node) const {
    const int32_t a = vectorCount, b = scalarCount, c = flexibleCount;
    const int32_t f = node->flexDesc, v = node->vecDesc, s = node->scalarDesc;
    if (a > b + c) return s + f; // the first unit is the bottleneck
    // Reached when the first unit is no bottleneck; if the second is none either, all three
    // descendant figures count. With 5 vector, 4 scalar and 2 flexible nodes, 5 <= 6 and 4 <= 7
    // select this sum.
    if (b <= a + c) return s + v + f;
    return v + f; // the second unit is the bottleneck
}

int32_t MachineModel::ResourcePriorityBound(const SchedNode* node) const {
    const int32_t a = vectorCount, b = scalarCount, c = flexibleCount;
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    // With counts 6, 2 and 5 the test is 4 + 2 > 5, so the units are treated as unbalanced:
    // whole-group and first-unit nodes get 6, flexible and second-unit nodes get 2. When both
    // units are equal, hi and lo coincide and the class makes no difference among these.
    if (hi - lo + 2 > c) {
        if (node->slotClass == kSlotClassWholeGroup) return hi;
        if (node->flexible != 0) return lo;
        if (node->slotClass == kSlotClassFirstUnit) return a == hi ? hi : lo;
        if (node->slotClass == kSlotClassSecondUnit) return b == hi ? hi : lo;
        // Left for a node that takes no issue slot.
        return 0;
    }
    const int32_t sum = a + b + c;
    // Half the total rounded up: counts 4, 4 and 3 give 11 / 2 + 1 = 6.
    return sum / 2 + sum % 2;
}

void MachineModel::SplitSwizzle(IRInst* /*inst*/, int32_t /*source*/, uint32_t* /*swizzles*/, int32_t* count,
                                int32_t /*reserved*/) {
    *count = 0;
}

void MachineModel::LowerInst(IRInst* /*inst*/) {}

void MachineModel::LowerProgram(CFG* /*cfg*/) {}

// The lowest empty entry is taken whatever the slot class, so a whole-group node also fills just
// one entry and the index reflects issue order, not a channel. Models whose entries stand for
// particular slots need their own version.
int32_t MachineModel::PlaceInSlot(SchedNode* node, IssueGroup* slots) {
    if (node->slotClass == kSlotClassNone) {
        slots->overflow.Append(node);
        return -1;
    }
    for (int32_t i = 0; i < kIssueSlots; ++i) {
        if (slots->slot[i] != nullptr) continue;
        slots->slot[i] = node;
        return i;
    }
    return kIssueSlots;
}

int32_t MachineModel::DefaultLatency() const { return 1; }

IRInst* MachineModel::MakeMova(IRInst* existing, bool rounding, bool /*integer*/, bool /*targetOpcode*/) {
    // The given instruction comes back untouched; rounding then has no effect.
    if (existing != nullptr) return existing;
    // The new instruction is only created here; placing it in a block and setting its operands is
    // left to the caller.
    IRInst* mova = IRInst::Create(rounding ? IROp::MOVA_RND_V : IROp::MOVA_FLR_V, compiler);
    mova->SetRoundingByte(rounding ? 1 : 0);
    return mova;
}

bool MachineModel::HandlesIndexProjections() const { return false; }

int32_t MachineModel::WindowSize() const { return kDefaultWindowSize; }

bool MachineModel::ConstantsMayAlias() const { return false; }

bool MachineModel::ConstantBuffersEquivalent(int32_t /*bufferA*/, int32_t /*bufferB*/) const { return false; }

// Works in two passes: first a lock already in the table is looked for, grown if need be, and only
// then is a free one taken, so no free lock is spent on a line that is already held. A true answer
// may have changed the arrays, so a caller that only wants to probe must pass copies.
bool MachineModel::CheckConstantCacheLock(int32_t buffer, int32_t index, int32_t lockCount, int32_t* bufferIds,
                                          int32_t* lineStarts, int32_t* lineSizes) const {
    // Without a target, lines are never widened.
    const bool wideLines =
        compiler->target != nullptr && compiler->target->GetSchedParamB() == static_cast<uint32_t>(kWideLockLine);
    // 64-bit arithmetic keeps the line bounds below from overflowing near the ends of the index
    // range.
    const int64_t x = index;
    for (int32_t i = 0; i < lockCount; ++i) {
        // A free lock serves no buffer; it is taken below.
        if (bufferIds[i] < 0) continue;
        bool ok = true;
        if (bufferIds[i] != buffer) {
            // Locks of unrelated buffers are skipped. An equivalent buffer's lock is considered,
            // but it may serve only if ConstantsMayAlias agrees.
            if (!ConstantBuffersEquivalent(bufferIds[i], buffer)) continue;
            ok = ConstantsMayAlias();
        }
        const int64_t start = lineStarts[i];
        // When ok is false this refuses outright: the remaining locks and the free ones are not
        // tried.
        if (start <= x && x < start + lineSizes[i]) return ok;
        if (lineSizes[i] != kLockLine || !wideLines) continue;
        // Growing up keeps the start: a line at 32 with index 50 becomes 32 to 63.
        if (start <= x && x < start + kWideLockLine) {
            if (!ok) return false;
            lineSizes[i] = kWideLockLine;
            return true;
        }
        // Growing down moves the start back: a line at 32 with index 20 becomes 16 to 47. Indices
        // from 32 up were settled by the tests above.
        if (start - kLockLine <= x && x < start + kLockLine) {
            if (!ok) return false;
            lineSizes[i] = kWideLockLine;
            lineStarts[i] -= kLockLine;
            return true;
        }
    }
    for (int32_t i = 0; i < lockCount; ++i) {
        if (bufferIds[i] >= 0) continue;
        bufferIds[i] = buffer;
        // Rounds down to a line start, so index 37 locks the line at 32.
        lineStarts[i] = index / kLockLine * kLockLine;
        lineSizes[i] = kLockLine;
        return true;
    }
    // No lock serves and none is free; the table is unchanged.
    return false;
}

// Leaves groupUsed alone: the counters describe a block's remaining work, while the current group
// is cleared by Reset.
void MachineModel::ResetCounters() {
    vectorCount = 0;
    scalarCount = 0;
    flexibleCount = 0;
    for (int32_t& w : channelWrites) w = 0;
}

} // namespace sc
