// The constant-file reads and literal dwords of a five-slot group: which
// reads an instruction adds, which values cost nothing (inline constants),
// which become literal dwords, and whether the group's reads still fit the
// constant read ports, the literal dwords and the register read ports.

#include <cstddef>
#include <cstring>

#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/TargetQueries.h"
#include "sc/sched/BankSwizzle.h"
#include "sc/sched/BundleMachineModel.h"

namespace sc {

namespace {

constexpr int32_t kOpClassMove = 21;
constexpr int32_t kOpClassMix = 24;
constexpr int32_t kOpClassLoadConst = 32;
constexpr uint32_t kRowInteger = 0x4000;
constexpr uint32_t kLiteralKindInteger = 3;
constexpr uint32_t kRegTypeCLI = 45;
constexpr uint32_t kRegTypeICB = 72;
// Constant reads one group may take from the constant file, and the
// halves (xy or zw of one constant) they may span on kind-10 chips.
constexpr int32_t kConstantReadPorts = 4;
constexpr int32_t kConstantHalves = 2;
// Reads through an index register: 256 + value number for CBI, 512 + value
// number for CLI.
constexpr int32_t kIndexedBufferAddress = 256;
constexpr int32_t kLoopIndexedAddress = 512;

// Values the ALU has built in: 0, 1 and -1 for integer operations; 0, 0.5,
// -0.5, 1 and -1 for the others.
bool IsInlineConstant(uint32_t bits, bool integer) {
    if (integer) return bits == 0u || bits == 1u || bits == 0xFFFFFFFFu;
    return bits == 0u || bits == 0x3F000000u || bits == 0xBF000000u || bits == 0x3F800000u || bits == 0xBF800000u;
}

int64_t HalfOf(int32_t address, int32_t channel) { return static_cast<int64_t>(address) * 2 + channel / 2; }

// The halves of one group; false when a third one is asked for.
struct Halves {
    int64_t half[kConstantHalves] = {0, 0};
    int32_t count = 0;

    bool Has(int64_t h) const {
        for (int32_t i = 0; i < count; ++i)
            if (half[i] == h) return true;
        return false;
    }
    bool Add(int64_t h) {
        if (Has(h)) return true;
        if (count == kConstantHalves) return false;
        half[count++] = h;
        return true;
    }
};

// The reads of one slot (the trans fields for the trans slot) from one
// state into another.
void CopySlotReads(const BankReadState& from, int32_t slot, BankReadState* to) {
    if (slot != kSlotTrans) {
        for (int32_t i = 0; i < kReadCycles; ++i) to->vectorReads[slot][i] = from.vectorReads[slot][i];
        return;
    }
    for (int32_t i = 0; i < kReadCycles; ++i) {
        to->transReads[i] = from.transReads[i];
        to->transForwarded[i] = from.transForwarded[i];
    }
    to->transConstants = from.transConstants;
}

// The sources that may add a constant-file read: bit i for source i (all
// bits from 64 inputs on). Most sources are registers and add no read in
// any channel: they are found once here rather than once per channel.
uint64_t CandidateReadSources(const IRInst* inst) {
    const int32_t inputs = inst->NumInputs();
    if (inputs >= 64) return ~uint64_t{0};
    uint64_t candidates = 0;
    for (int32_t i = 1; i <= inputs; ++i) {
        const IROperand* operand = inst->GetOperand(static_cast<uint32_t>(i));
        if (operand == nullptr) continue;
        const IRInst* def = operand->def;
        if ((def != nullptr && def->OpClass() == kOpClassMix) ||
            RegTypeIsConstantFile(def != nullptr ? def->GetOperand(0)->type : operand->type))
            candidates |= uint64_t{1} << i;
    }
    return candidates;
}

bool HasLiteralValue(const GroupLiteral* literals, int32_t count, uint32_t value) {
    for (int32_t i = 0; i < count; ++i)
        if (literals[i].placeholder == 0 && literals[i].value == value) return true;
    return false;
}

} // namespace

bool CheckAluGroupReads(int32_t* literalCount, GroupLiteral* literals, int32_t readCount, const int32_t* addresses,
                        const int32_t* channels, const uint8_t* isLiteral, const uint32_t* values, int32_t reserved,
                        const TargetQueries* target) {
    // Callers' arrays hold at most kGroupReadCapacity reads.
    if (readCount < 0 || readCount > kGroupReadCapacity) return false;
    const bool halves = target != nullptr && target->IsKind10();
    int32_t constantReads = 0;
    Halves used;
    for (int32_t r = 0; r < readCount; ++r) {
        if (isLiteral[r] != 0) continue;
        if (++constantReads > kConstantReadPorts) return false;
        if (halves && !used.Add(HalfOf(addresses[r], channels[r]))) return false;
    }

    // The literal candidates by (address, channel), equal keys in order.
    int32_t order[kGroupReadCapacity];
    int32_t candidates = 0;
    for (int32_t r = 0; r < readCount; ++r) {
        if (isLiteral[r] == 0) continue;
        int32_t at = candidates++;
        while (at > 0) {
            const int32_t prev = order[at - 1];
            if (addresses[prev] < addresses[r] || (addresses[prev] == addresses[r] && channels[prev] <= channels[r]))
                break;
            order[at] = prev;
            --at;
        }
        order[at] = r;
    }

    for (int32_t i = 0; i < candidates; ++i) {
        const int32_t r = order[i];
        if (HasLiteralValue(literals, *literalCount, values[r])) continue;
        // A free constant read port serves the candidate as it is.
        if (constantReads < kConstantReadPorts) {
            const int64_t h = HalfOf(addresses[r], channels[r]);
            if (!halves || used.Has(h) || used.count < kConstantHalves) {
                if (halves) used.Add(h);
                ++constantReads;
                continue;
            }
        }
        if (*literalCount + reserved > kGroupLiteralCapacity - 1 || *literalCount >= kGroupLiteralCapacity)
            return false;
        literals[(*literalCount)++] = GroupLiteral{values[r], 0};
    }
    return true;
}

bool BundleMachineModel::CollectGroupReads(IRInst* inst, int32_t reserved) {
    // The group's own arrays are put into a table only when there is
    // something to check.
    const uint64_t candidates = CandidateReadSources(inst);
    if (candidates == 0 && readCount == 0) return true;
    GroupReadTable table{readCount, literalCount, readAddress, readChannel, readIsLiteral, readValue, literals};
    const bool fits = CollectCandidateReads(inst, reserved, candidates, &table);
    readCount = table.readCount;
    literalCount = table.literalCount;
    return fits;
}

bool BundleMachineModel::ReadsFitAlone(IRInst* inst) {
    // Without a source that may add a read, the empty state stays empty.
    const uint64_t candidates = CandidateReadSources(inst);
    if (candidates == 0) return true;
    // A state of its own, empty: the group's is neither read nor written.
    // Only the counted entries of a state are ever read, so the arrays are
    // left unset.
    int32_t addresses[kGroupReadCapacity], channels[kGroupReadCapacity];
    uint8_t isLiteral[kGroupReadCapacity];
    uint32_t values[kGroupReadCapacity];
    GroupLiteral table[kGroupLiteralCapacity];
    GroupReadTable alone{0, 0, addresses, channels, isLiteral, values, table};
    return CollectCandidateReads(inst, 0, candidates, &alone);
}

bool BundleMachineModel::CollectCandidateReads(IRInst* inst, int32_t reserved, uint64_t candidates,
                                               GroupReadTable* t) const {
    const int32_t inputs = inst->NumInputs();
    const bool integerOp = TargetOpTestFlags(inst->Opcode(), compiler, kRowInteger);
    const bool moveClass = inst->OpClass() == kOpClassMove;
    const IRInst* deferred = compiler->cfg != nullptr ? compiler->cfg->deferredLiteral : nullptr;
    GroupLiteral* const groupLiterals = t->literals;

    for (uint32_t ch = 0; ch < 4 && candidates != 0; ++ch) {
        for (int32_t i = 1; i <= inputs; ++i) {
            if (i < 64 && (candidates >> i & 1u) == 0) continue;
            const uint32_t k = static_cast<uint32_t>(i);
            uint32_t component = inst->GetSwizzle(k, ch);
            if (component > 3) continue;
            // The read is of the operand `k` of `owner`: the instruction's
            // own source, or the register source of a MIX it reads.
            const IRInst* owner = inst;
            uint32_t slot = k;
            const IROperand* operand = inst->GetOperand(k);
            if (operand == nullptr) continue;
            const IRInst* def = operand->def;
            if (def != nullptr && def->OpClass() == kOpClassMix) {
                const uint32_t inner = def->GetSwizzle(1, component);
                const IROperand* source1 = def->GetOperand(1);
                if (inner > 3 || source1 == nullptr) continue;
                owner = def;
                slot = 1;
                operand = source1;
                def = source1->def;
                component = inner;
            }
            const uint32_t type = def != nullptr ? def->GetOperand(0)->type : operand->type;
            if (!RegTypeIsConstantFile(type)) continue;

            if (def != nullptr && def->OpClass() == kOpClassLoadConst && type == kRegTypeK &&
                def->HasLiteralChannel(component)) {
                const uint32_t value = def->LiteralValue(component);
                const bool integer = integerOp || (moveClass && def->LiteralKind(component) == kLiteralKindInteger);
                if (IsInlineConstant(value, integer) || HasLiteralValue(groupLiterals, t->literalCount, value))
                    continue;
                if (t->literalCount + reserved >= kGroupLiteralCapacity) return false;
                groupLiterals[t->literalCount++] = GroupLiteral{value, 0};
                continue;
            }
            if (type == kRegTypeENC || type == kRegTypeICB) continue;
            if (def != nullptr && def == deferred) {
                bool placeholder = false;
                for (int32_t l = 0; l < t->literalCount; ++l)
                    placeholder = placeholder || groupLiterals[l].placeholder != 0;
                if (placeholder) continue;
                if (t->literalCount + reserved >= kGroupLiteralCapacity) return false;
                groupLiterals[t->literalCount++] = GroupLiteral{0, 1};
                continue;
            }

            int32_t address = def != nullptr ? def->GetOperand(0)->number : operand->number;
            if (type == kRegTypeCBI) address = kIndexedBufferAddress + owner->GetValueNumber(slot);
            if (type == kRegTypeCLI) address = kLoopIndexedAddress + owner->GetValueNumber(slot);
            const int32_t channel = static_cast<int32_t>(component);
            const bool known = type == kRegTypeC && def != nullptr && def->HasLiteralChannel(component);
            const uint32_t value = known ? def->LiteralValue(component) : 0u;
            if (known && IsInlineConstant(value, integerOp)) continue;
            bool seen = false;
            for (int32_t r = 0; r < t->readCount && !seen; ++r)
                seen = t->address[r] == address && t->channel[r] == channel;
            if (seen) continue;
            // A read the arrays cannot hold makes the instruction not fit.
            if (t->readCount == kGroupReadCapacity) return false;
            t->address[t->readCount] = address;
            t->channel[t->readCount] = channel;
            t->isLiteral[t->readCount] = known ? 1 : 0;
            t->value[t->readCount] = value;
            ++t->readCount;
        }
    }
    return CheckAluGroupReads(&t->literalCount, groupLiterals, t->readCount, t->address, t->channel, t->isLiteral,
                              t->value, reserved, target);
}

bool BundleMachineModel::AddGroupReads(IRInst* inst) {
    if (inst->IsLdsOp()) ++ldsCount;
    if (ldsCount + literalCount >= kGroupLiteralCapacity + 1) return false;
    return CollectGroupReads(inst, ldsCount);
}

void BundleMachineModel::KeepTriedReads(const IRInst* inst, int32_t slot, const int32_t before[3],
                                        const int32_t after[3], uint64_t zeroCells) {
    const int32_t inputs = inst->NumInputs();
    if (inputs > kKeptSources) return;
    kept.inst = inst;
    kept.slot = slot;
    kept.desc = inst->desc;
    kept.destSelector = inst->GetDestSwizzleWord();
    kept.inputs = inputs;
    for (int32_t i = 0; i < inputs; ++i) {
        const IROperand* o = inst->GetOperand(static_cast<uint32_t>(i + 1));
        kept.present[i] = o != nullptr ? 1 : 0;
        if (o != nullptr) kept.sources[i] = *o;
    }
    for (int32_t i = 0; i < 3; ++i) {
        kept.countsBefore[i] = before[i];
        kept.countsAfter[i] = after[i];
    }
    kept.after = settled.ids.Save();
    CopySlotReads(settled.state, slot, &kept.reads);
    kept.zeroCells = zeroCells;
}

bool BundleMachineModel::KeptReadsCurrent(const IRInst* inst) const {
    // The reads are found from these fields (sources past the inputs, such
    // as a prior value the issue drops, are not read) and from the
    // definitions, which do not change while the group is open.
    if (kept.desc != inst->desc || kept.destSelector != inst->GetDestSwizzleWord() || kept.inputs != inst->NumInputs())
        return false;
    // Every field of a source but its modifiers, which no read depends on,
    // compared as one block.
    constexpr size_t kReadFields = offsetof(IROperand, modifiers);
    for (int32_t i = 0; i < kept.inputs; ++i) {
        const IROperand* o = inst->GetOperand(static_cast<uint32_t>(i + 1));
        if (o == nullptr ? kept.present[i] != 0
                         : kept.present[i] == 0 || std::memcmp(o, &kept.sources[i], kReadFields) != 0)
            return false;
    }
    return true;
}

bool BundleMachineModel::SettleKeptReads(const IRInst* inst) {
    const bool current = kept.inst == inst && KeptReadsCurrent(inst);
    kept.inst = nullptr;
    if (!current) return false;
    // Its bank reads join the settled state when it stands in the one slot
    // it was tried in; otherwise the next try adds them.
    const int32_t s = kept.slot;
    bool alone = slots[s] == inst && settled.slots[s] == nullptr;
    for (int32_t other = 0; other < kIssueSlots; ++other)
        if (other != s && slots[other] == inst) alone = false;
    if (alone) {
        settled.slots[s] = slots[s];
        settled.ids.Restore(kept.after);
        CopySlotReads(kept.reads, s, &settled.state);
        settled.zeroCells |= kept.zeroCells;
    }
    // Its constant reads and literal dwords are still stored past the
    // counts the try put back.
    return readCount == kept.countsBefore[0] && literalCount == kept.countsBefore[1] &&
           ldsCount == kept.countsBefore[2];
}

void BundleMachineModel::UpdateSettledReads(const IRInst* inst) {
    // The state grows with the group: entries filled since it was built add
    // their reads. Any other change (an entry gone or replaced, other
    // previous results) builds it anew. One pass over the slots finds the
    // entries (the candidate left out) and those the state lacks.
    bool grown = settled.valid != 0 && settled.previousTrans == previousTrans;
    for (int32_t c = 0; c < 4; ++c) grown = grown && settled.previousVector[c] == previousVector[c];
    IRInst* entries[kIssueSlots];
    uint32_t present = 0, missing = 0;
    for (int32_t s = 0; s < kIssueSlots; ++s) {
        IRInst* entry = slots[s] == inst ? nullptr : slots[s];
        entries[s] = entry;
        if (entry != nullptr) present |= 1u << s;
        const IRInst* held = settled.slots[s];
        if (held == entry) continue;
        if (held != nullptr) grown = false;
        missing |= 1u << s;
    }
    if (!grown) {
        for (int32_t s = 0; s < kIssueSlots; ++s) settled.slots[s] = nullptr;
        for (int32_t c = 0; c < 4; ++c) settled.previousVector[c] = previousVector[c];
        settled.previousTrans = previousTrans;
        settled.valid = 1;
        settled.fits = 1;
        settled.ids.Clear();
        ClearBankReadState(&settled.state);
        settled.zeroCells = 0;
        missing = present;
    }
    // In slot order, as a state built anew would add them.
    for (uint32_t add = missing & present; add != 0; add &= add - 1) {
        const uint32_t s = static_cast<uint32_t>(__builtin_ctz(add));
        IRInst* entry = entries[s];
        settled.slots[s] = entry;
        if (settled.fits == 0) continue;
        const bool trans = s == static_cast<uint32_t>(kSlotTrans);
        const bool fits =
            trans ? AddTransReads(entry, previousVector, previousTrans, &settled.ids, &settled.state)
                  : AddSlotReads(compiler, s, entry, previousVector, previousTrans, &settled.ids, &settled.state);
        if (!fits) {
            settled.fits = 0;
            continue;
        }
        settled.zeroCells |=
            trans ? TransCells(settled.state, 0) : SlotCells(settled.state, static_cast<int32_t>(s), 0);
    }
}

bool BundleMachineModel::TryGroupReads(IRInst* inst) {
    // This try stores reads of its own past the counts and the marks.
    kept.inst = nullptr;
    const int32_t before[3] = {readCount, literalCount, ldsCount};
    const bool readsFit = AddGroupReads(inst);
    const int32_t after[3] = {readCount, literalCount, ldsCount};
    readCount = before[0];
    literalCount = before[1];
    ldsCount = before[2];
    if (!readsFit) return false;
    // The settled instructions' reads are kept between tries; the
    // candidate's are added after them, which changes only the numbering
    // of values within each bank and so not the answer.
    UpdateSettledReads(inst);
    if (settled.fits == 0) return false;
    // The candidate's reads go into the settled state and come out again.
    // Its slots hold no settled entry, so their rows (and the trans fields
    // when it is in trans) are empty there: emptying them again, and
    // forgetting the values assigned since the mark, restores the state
    // exactly.
    BankReadState& state = settled.state;
    const BankReadIds::Mark mark = settled.ids.Save();
    const bool inTrans = slots[kSlotTrans] == inst;
    int32_t placed = inTrans ? 1 : 0;
    int32_t only = kSlotTrans;
    bool fits = !inTrans || AddTransReads(inst, previousVector, previousTrans, &settled.ids, &state);
    uint64_t zeroCells = fits && inTrans ? TransCells(state, 0) : 0;
    for (uint32_t s = 0; s < 4 && fits; ++s)
        if (slots[s] == inst) {
            fits = AddSlotReads(compiler, s, inst, previousVector, previousTrans, &settled.ids, &state);
            zeroCells |= SlotCells(state, static_cast<int32_t>(s), 0);
            ++placed;
            only = static_cast<int32_t>(s);
        }
    // All codes 0, the search's first assignment, is checked on the cells
    // alone: the settled slots' are kept, the candidate's added.
    fits = fits && (CellsLegal(settled.zeroCells | zeroCells) || FindBankSwizzle(state, nullptr));
    if (fits && placed == 1) KeepTriedReads(inst, only, before, after, zeroCells);
    settled.ids.Restore(mark);
    if (inTrans) {
        state.transConstants = 0;
        for (int32_t i = 0; i < kReadCycles; ++i) {
            state.transReads[i] = -1;
            state.transForwarded[i] = 0;
        }
    }
    for (int32_t s = 0; s < 4; ++s)
        if (slots[s] == inst)
            for (int32_t i = 0; i < kReadCycles; ++i) state.vectorReads[s][i] = -1;
    return fits;
}

} // namespace sc
