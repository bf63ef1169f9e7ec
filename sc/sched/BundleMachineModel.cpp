// The five-slot group of the unified chips: slot classes, where an
// instruction goes (its channels' slots, a channel pair, all four vector
// slots, the trans slot), the relative-addressing rule of a group, and the
// scheduler's record of issued nodes. The group's constant reads and
// literals are in BundleGroupReads.cpp, the clause accounting in
// BundleClauses.cpp.

#include "sc/sched/BundleMachineModel.h"

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/sched/SchedGraph.h"

namespace sc {

namespace {

constexpr int32_t kOpClassAddressLoad = 6;
constexpr int32_t kOpClassLdsRead = 51;
constexpr int32_t kOpClassLdsReadReturn = 53;
constexpr int32_t kOpClassLdsCompareExchange = 54;
constexpr int32_t kOpClassExportRing = 14;
constexpr int32_t kOpClassExport = 18;

// Opcode-table row bits and slot-class words the model asks.
constexpr uint32_t kRowVectorSlot = 0x2;
constexpr uint32_t kRowTransOnly = 0x4;
// The row's bit 3 (TargetOpFlag3): the operation takes group slots rather
// than a whole group.
constexpr uint32_t kRowIssuesInSlots = 0x8;
constexpr uint32_t kSlotWordReduction = 3;
constexpr uint32_t kSlotWordInterpolation = 9;
constexpr uint32_t kSlotWordDouble = 10;

// Target flag: MOVA_GPR_INT also occupies slot x.
constexpr uint32_t kTargetMovaGprUsesX = 0x2000000;

// Instruction flags: takes no issue slot; a vector operation that writes no
// channel.
constexpr uint32_t kFlagNoIssueSlot = kFlagPseudo15;
constexpr uint32_t kFlagWritesNoChannel = kFlagPseudo16;

// The LDS results a clause may still queue: a returning LDS operation needs
// five more groups and eight more slots of room.
constexpr int32_t kLdsGroupRoom = 5;
constexpr int32_t kLdsSlotRoom = 8;

bool ReturnsLdsResult(const IRInst* inst) {
    const int32_t c = inst->OpClass();
    return c == kOpClassLdsRead || c == kOpClassLdsReadReturn || c == kOpClassLdsCompareExchange;
}

// The constant file holds the value a source reads (its definition's
// destination type, else its own type).
bool SourceIsConstantFile(const IRInst* inst, uint32_t k) {
    const IROperand* o = inst->GetOperand(k);
    if (o == nullptr) return false;
    return RegTypeIsConstantFile(o->def != nullptr ? o->def->GetOperand(0)->type : o->type);
}

// The reductions and the three 64-bit opcodes that take all four vector
// slots.
bool TakesWholeVector(uint32_t opcode, uint32_t word) {
    return word == kSlotWordReduction || opcode == Op(IROp::FREXP_64) || opcode == Op(IROp::MUL_64) ||
           opcode == Op(IROp::MULADD_64);
}

} // namespace

BundleMachineModel::BundleMachineModel(Compiler* owner, TargetQueries* chip)
    : MachineModel(owner), target(chip != nullptr ? chip : owner->target) {
    for (GroupLiteral& l : literals) l = GroupLiteral{0, 0};
    Reset();
    ResetCounters();
}

void BundleMachineModel::ClearGroup() {
    for (IRInst*& s : slots) s = nullptr;
    readCount = 0;
    literalCount = 0;
    for (GroupLiteral& l : literals) l.placeholder = 0;
    ldsCount = 0;
    hasAddressLoad = 0;
    indexProperty = 0;
    indexDef = nullptr;
    settled.valid = 0;
    kept.inst = nullptr;
}

void BundleMachineModel::ClearResults() {
    for (IRInst*& p : previousVector) p = nullptr;
    previousTrans = nullptr;
}

void BundleMachineModel::Reset() {
    MachineModel::Reset();
    ClearGroup();
    ClearResults();
    aluClauseOpen = 0;
    clauseGroups = 0;
    clauseSlots = 0;
    forceBreak = 0;
    pendingLdsReads = 0;
}

bool BundleMachineModel::IsGroupEmpty() const {
    for (const IRInst* s : slots)
        if (s != nullptr) return false;
    return true;
}

bool BundleMachineModel::IsGroupFull() const {
    for (const IRInst* s : slots)
        if (s == nullptr) return false;
    return true;
}

int32_t BundleMachineModel::GetSlotClass(const IRInst* inst) const {
    const OpTableRow* row = nullptr;
    return SlotClassOf(inst, &row);
}

int32_t BundleMachineModel::SlotClassOf(const IRInst* inst, const OpTableRow** rowOut) const {
    if (inst->TestFlagBit(kFlagNoIssueSlot)) return kSlotClassNone;
    // One look at the opcode's row serves the three questions: asked per
    // node several times.
    const OpTableRow* row = TargetOpRow(inst->Opcode(), compiler);
    *rowOut = row;
    if (inst->TestFlagBit(kFlagFixedOutput) || row == nullptr || (row->flags & kRowIssuesInSlots) == 0)
        return kSlotClassWholeGroup;
    if ((row->flags & kRowVectorSlot) != 0) return kSlotClassFirstUnit;
    if ((row->flags & kRowTransOnly) != 0) return kSlotClassSecondUnit;
    return kSlotClassNone;
}

bool BundleMachineModel::IsVectorSlotOp(const IRInst* inst) const {
    if (inst->IsLdsOp()) return false;
    const uint32_t opcode = inst->Opcode();
    const OpTableRow* row = TargetOpRow(opcode, compiler);
    if (row == nullptr || (row->flags & kRowVectorSlot) == 0) return false;
    if (opcode == Op(IROp::MOVA_RND_V) || opcode == Op(IROp::MOVA_FLR_V) || opcode == Op(IROp::MOVA_INT)) return false;
    const uint32_t word = row->issueClass;
    return word != kSlotWordReduction && word != kSlotWordInterpolation && word != kSlotWordDouble;
}

bool BundleMachineModel::IsTransCapable(const IRInst* inst) const {
    if (!IsVectorSlotOp(inst) || WrittenChannelCount(inst->GetDestSwizzleWord()) > 1) return false;
    const int32_t inputs = inst->NumInputs();
    if (inputs < 3) return true;
    // The trans slot reads at most two constant-file operands.
    for (int32_t k = 1; k <= inputs; ++k)
        if (!SourceIsConstantFile(inst, static_cast<uint32_t>(k))) return true;
    return false;
}

bool BundleMachineModel::CheckIndexConsistency(const IRInst* inst) const {
    // A group that holds no address load and reads nothing through an index
    // register (no property word kept, so no index definition either) admits
    // every instruction: each test below needs one of the three. Most groups
    // are such, and this is asked per candidate.
    if (hasAddressLoad == 0 && indexProperty == 0 && indexDef == nullptr) return true;
    if (inst->OpClass() == kOpClassAddressLoad) {
        if (IsRegKind2(indexProperty)) return false;
        if (target != nullptr && target->IsSecondGenerationB() && hasAddressLoad != 0) return false;
    }
    const int32_t inputs = inst->NumInputs();
    for (int32_t i = 0; i <= inputs; ++i) {
        const uint32_t k = static_cast<uint32_t>(i);
        const uint32_t p = inst->GetRegTypeProperty(k);
        if (p != 0 && indexProperty != 0 && p != indexProperty) return false;
        if (!IsRegKind2(p)) continue;
        if (hasAddressLoad != 0) return false;
        if (i == 0 || indexDef == nullptr) continue;
        // Two index reads of one group go through the same index value.
        const IRInst* def = inst->GetParm(k);
        if (def == nullptr || def->GetParm(1) != indexDef->GetParm(1) ||
            def->GetSwizzleWord(1) != indexDef->GetSwizzleWord(1))
            return false;
    }
    return true;
}

bool BundleMachineModel::SlotsFree(int32_t first, int32_t last) const {
    for (int32_t s = first; s <= last; ++s)
        if (slots[s] != nullptr) return false;
    return true;
}

void BundleMachineModel::Fill(int32_t first, int32_t last, IRInst* inst) {
    for (int32_t s = first; s <= last; ++s) slots[s] = inst;
}

void BundleMachineModel::Clear(int32_t first, int32_t last) { Fill(first, last, nullptr); }

void BundleMachineModel::PairRange(const IRInst* inst, bool wholeVector, int32_t* first, int32_t* last) const {
    if (wholeVector) {
        *first = kSlotX;
        *last = kSlotW;
        return;
    }
    *first = inst->WritesChannel(0) || inst->WritesChannel(1) ? kSlotX : kSlotZ;
    *last = inst->WritesChannel(2) || inst->WritesChannel(3) ? kSlotW : kSlotY;
}

bool BundleMachineModel::FitsOwnChannels(IRInst* inst) {
    for (uint32_t c = 0; c < 4; ++c)
        if (inst->WritesChannel(c) && slots[c] != nullptr) return false;
    for (uint32_t c = 0; c < 4; ++c)
        if (inst->WritesChannel(c)) slots[c] = inst;
    const bool fits = TryGroupReads(inst);
    for (uint32_t c = 0; c < 4; ++c)
        if (inst->WritesChannel(c)) slots[c] = nullptr;
    return fits;
}

bool BundleMachineModel::CanAddInst(IRInst* inst) {
    if (ReturnsLdsResult(inst) &&
        (clauseGroups + kLdsGroupRoom > kClauseGroupLimit ||
         static_cast<int64_t>(pendingLdsReads) + clauseSlots + kLdsSlotRoom > kClauseRoomLimit))
        return false;

    const OpTableRow* row = nullptr;
    const int32_t slotClass = SlotClassOf(inst, &row);
    if (slotClass == kSlotClassNone) return true;
    if (slotClass == kSlotClassWholeGroup) return IsGroupEmpty();

    const uint32_t opcode = inst->Opcode();
    if (slotClass == kSlotClassSecondUnit) {
        if (slots[kSlotTrans] != nullptr) return false;
        const bool alsoX =
            opcode == Op(IROp::MOVA_GPR_INT) && target != nullptr && (target->TargetFlags() & kTargetMovaGprUsesX) != 0;
        if (alsoX && slots[kSlotX] != nullptr) return false;
        if (!CheckIndexConsistency(inst)) return false;
        slots[kSlotTrans] = inst;
        const bool fits = TryGroupReads(inst);
        slots[kSlotTrans] = nullptr;
        return fits;
    }

    // A first-unit class was found from the opcode's row.
    const uint32_t word = row->issueClass;
    if (TakesWholeVector(opcode, word) || word == kSlotWordDouble || inst->IsLdsOp()) {
        int32_t first = 0, last = 0;
        PairRange(inst, TakesWholeVector(opcode, word), &first, &last);
        if (!SlotsFree(first, last) || !CheckIndexConsistency(inst)) return false;
        Fill(first, last, inst);
        const bool fits = TryGroupReads(inst);
        Clear(first, last);
        return fits;
    }

    if (!CheckIndexConsistency(inst)) return false;
    // The trans mark is decided anew here: AddInst and PlaceInSlot follow
    // it, so a mark left by an earlier try must not outlive this answer.
    inst->ClearFlagBit(kFlagTransSlot);
    if (FitsOwnChannels(inst)) return true;
    if (slots[kSlotTrans] != nullptr || !IsTransCapable(inst)) return false;
    slots[kSlotTrans] = inst;
    const bool fits = TryGroupReads(inst);
    slots[kSlotTrans] = nullptr;
    if (fits) inst->SetFlagBit(kFlagTransSlot);
    return fits;
}

void BundleMachineModel::AddInst(IRInst* inst) {
    const bool wasEmpty = IsGroupEmpty();
    const OpTableRow* row = nullptr;
    const int32_t slotClass = SlotClassOf(inst, &row);
    const uint32_t opcode = inst->Opcode();
    if (slotClass == kSlotClassWholeGroup) {
        Fill(kSlotX, kSlotTrans, inst);
    } else if (slotClass == kSlotClassSecondUnit) {
        slots[kSlotTrans] = inst;
        if (opcode == Op(IROp::MOVA_GPR_INT) && target != nullptr && (target->TargetFlags() & kTargetMovaGprUsesX) != 0)
            slots[kSlotX] = inst;
    } else if (slotClass == kSlotClassFirstUnit) {
        const uint32_t word = row->issueClass;
        if (TakesWholeVector(opcode, word) || word == kSlotWordDouble) {
            int32_t first = 0, last = 0;
            PairRange(inst, TakesWholeVector(opcode, word), &first, &last);
            Fill(first, last, inst);
        } else if (inst->IsLdsOp()) {
            slots[kSlotX] = inst;
        } else if (inst->TestFlagBit(kFlagTransSlot)) {
            slots[kSlotTrans] = inst;
        } else {
            for (uint32_t c = 0; c < 4; ++c)
                if (inst->WritesChannel(c)) slots[c] = inst;
        }
    }

    const bool readsKept = SettleKeptReads(inst);
    if (inst->OpClass() == kOpClassAddressLoad) hasAddressLoad = 1;

    // The group's index property and definition, once known, stay; an
    // operand without a property word changes neither (most have none).
    const int32_t inputs = indexProperty == 0 || indexDef == nullptr ? inst->NumInputs() : -1;
    for (int32_t i = 0; i <= inputs; ++i) {
        const uint32_t k = static_cast<uint32_t>(i);
        const uint32_t p = inst->GetRegTypeProperty(k);
        if (p == 0) continue;
        if (indexProperty == 0) indexProperty = p;
        if (IsRegKind2(p) && i >= 1 && indexDef == nullptr) indexDef = inst->GetParm(k);
    }

    if (ReturnsLdsResult(inst)) ++pendingLdsReads;
    // A pop without a queued result frees nothing.
    if (opcode == Op(IROp::LDS_QPOP) && pendingLdsReads > 0) --pendingLdsReads;

    const int32_t opClass = inst->OpClass();
    const bool interruptsClause = inst->IsFetchOrMemoryClass() || opClass == kOpClassExport ||
                                  opClass == kOpClassExportRing || opcode == Op(IROp::LOAD) ||
                                  opcode == Op(IROp::STORE);
    if (interruptsClause) {
        aluClauseOpen = 0;
        return;
    }
    if (!inst->IsAluClass()) return;
    // The trial that admitted the instruction checked the bank swizzle of
    // the group with it; what stays is to count its reads.
    if (slotClass == kSlotClassFirstUnit || slotClass == kSlotClassSecondUnit) {
        if (readsKept) {
            readCount = kept.countsAfter[0];
            literalCount = kept.countsAfter[1];
            ldsCount = kept.countsAfter[2];
        } else {
            AddGroupReads(inst);
        }
    }
    if (clauseSlots == 0 && wasEmpty) inst->SetFlagBit(kFlagOpensPhase);
    aluClauseOpen = 1;
}

int32_t BundleMachineModel::PlaceInSlot(SchedNode* node, IssueGroup* group) {
    IRInst* inst = node->inst;
    if (node->slotClass == kSlotClassNone) {
        group->overflow.Append(node);
        return -1;
    }
    if (inst->IsFetchOrMemoryClass() || node->slotClass == kSlotClassWholeGroup) {
        group->slot[kSlotX] = node;
        return kSlotX;
    }
    if (TargetOpTestFlags(inst->Opcode(), compiler, kRowTransOnly) || inst->TestFlagBit(kFlagTransSlot)) {
        inst->SetFlagBit(kFlagTransSlot);
        group->slot[kSlotTrans] = node;
        return kSlotTrans;
    }
    const uint32_t written = WrittenChannelFlags(inst->GetDestSwizzleWord());
    if (written == 0) {
        inst->SetFlagBit(kFlagWritesNoChannel);
        group->overflow.Append(node);
        return -1;
    }
    if (inst->IsLdsOp()) {
        group->slot[kSlotX] = node;
        return kSlotX;
    }
    // The channels the group's vector entries hold, as channel flags: only
    // whether a channel is taken decides.
    constexpr uint32_t kFlagX = 0x00000001u;
    uint32_t taken = 0;
    for (int32_t s = kSlotX; s <= kSlotW; ++s) {
        const SchedNode* other = group->slot[s];
        if (other == nullptr) continue;
        const IRInst* o = other->inst;
        if (o->IsLdsOp())
            taken |= kFlagX;
        else if (TargetOpWord12(o->Opcode(), compiler) == kSlotWordReduction)
            taken |= sched::kAllChannels;
        else
            taken |= WrittenChannelFlags(o->GetDestSwizzleWord());
    }
    if ((written & taken) != 0) {
        inst->SetFlagBit(kFlagTransSlot);
        group->slot[kSlotTrans] = node;
        return kSlotTrans;
    }
    const int32_t first = FirstWrittenChannel(inst->GetDestSwizzleWord());
    group->slot[first] = node;
    return first;
}

bool BundleMachineModel::GetGroupVacancy(GroupVacancy* out) const {
    out->transFree = slots[kSlotTrans] == nullptr ? 1 : 0;
    bool anyFree = out->transFree != 0;
    bool allMovable = true;
    for (int32_t s = kSlotX; s <= kSlotW; ++s) {
        out->slotFree[s] = slots[s] == nullptr ? 1 : 0;
        // Once one instruction cannot move, the others need not be asked;
        // an instruction held in several slots is asked once.
        if (slots[s] == nullptr)
            anyFree = true;
        else if (allMovable && (s == kSlotX || slots[s] != slots[s - 1]) && !IsTransCapable(slots[s]))
            allMovable = false;
    }
    out->allMovable = allMovable ? 1 : 0;

    // Another instruction can join only when the group's constant reads
    // could all be served as literal dwords.
    GroupLiteral table[kGroupLiteralCapacity];
    int32_t used = literalCount;
    for (int32_t i = 0; i < kGroupLiteralCapacity; ++i) table[i] = literals[i];
    for (int32_t r = 0; r < readCount; ++r) {
        if (readIsLiteral[r] == 0) return false;
        if (used < kGroupLiteralCapacity) {
            table[used++] = GroupLiteral{readValue[r], 0};
            continue;
        }
        bool found = false;
        for (int32_t i = 0; i < used && !found; ++i)
            found = table[i].placeholder == 0 && table[i].value == readValue[r];
        if (!found) return false;
    }
    return anyFree;
}

IRInst* BundleMachineModel::MakeMova(IRInst* existing, bool rounding, bool integer, bool targetOpcode) {
    if (existing != nullptr) {
        existing->SetRoundingByte(rounding ? 1 : 0);
        return existing;
    }
    uint32_t opcode = 0;
    if (integer)
        opcode = targetOpcode && target != nullptr ? target->GetAddressLoadOpcode() : Op(IROp::MOVA_INT);
    else
        opcode = rounding ? Op(IROp::MOVA_RND_V) : Op(IROp::MOVA_FLR_V);
    IRInst* mova = IRInst::Create(opcode, compiler);
    mova->SetRoundingByte(rounding ? 1 : 0);
    return mova;
}

} // namespace sc
