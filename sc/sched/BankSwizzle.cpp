// Bank-swizzle search: turns a group's register reads into read ids per
// bank and finds the first assignment of read cycles under which no two
// different registers meet in one (bank, cycle) cell.

#include "sc/sched/BankSwizzle.h"

#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"

namespace sc {

namespace {

constexpr int32_t kOpClassMix = 24;
constexpr uint32_t kSlotWordReduction = 3;
constexpr uint32_t kSlotWordDouble = 10;
constexpr int32_t kNoRead = -1;
// Bits per cycle in a cell mask: one per read id.
constexpr int32_t kCellBitsPerCycle = kRegisterBanks * kValuesPerBank;

bool SameValue(const BankValue& a, const BankValue& b) {
    if (a.def != nullptr || b.def != nullptr) return a.def == b.def;
    return a.type == b.type && a.number == b.number;
}

// How one source component reaches the ALU.
enum class ReadKind { None, Constant, Forwarded, Register };

struct SourceRead {
    ReadKind kind = ReadKind::None;
    BankValue value;
    int32_t component = 4;
};

// The read of component `component` of source k: a constant-file read, the
// previous group's result, or a register read of a value.
SourceRead ReadOfOperand(const IROperand* operand, int32_t component, IRInst* const previousVector[4],
                         const IRInst* previousTrans) {
    SourceRead read;
    if (component < 0 || component > 3) return read;
    const IRInst* def = operand->def;
    uint32_t type = def != nullptr ? def->GetOperand(0)->type : operand->type;
    int32_t number = def != nullptr ? def->GetOperand(0)->number : operand->number;
    if (def != nullptr && def->OpClass() == kOpClassMix) {
        // A MIX is read through to its register source where that source
        // supplies the component; its other sources are literals.
        const uint32_t inner = def->GetSwizzle(1, static_cast<uint32_t>(component));
        const IROperand* source1 = def->GetOperand(1);
        const IRInst* def1 = source1 != nullptr ? source1->def : nullptr;
        const uint32_t type1 = def1 != nullptr ? def1->GetOperand(0)->type : (source1 != nullptr ? source1->type : 0);
        if (inner > 3 || source1 == nullptr || RegTypeIsConstantFile(type1)) {
            read.kind = ReadKind::Constant;
            return read;
        }
        def = def1;
        type = type1;
        number = def1 != nullptr ? def1->GetOperand(0)->number : source1->number;
        component = static_cast<int32_t>(inner);
    }
    if (RegTypeIsConstantFile(type)) {
        read.kind = ReadKind::Constant;
        return read;
    }
    read.component = component;
    const uint32_t c = static_cast<uint32_t>(component);
    if (def != nullptr &&
        ((def == previousTrans && def->WritesChannel(c)) || (def == previousVector[c] && def->WritesChannel(c)))) {
        read.kind = ReadKind::Forwarded;
        return read;
    }
    read.kind = ReadKind::Register;
    read.value = BankValue{def, type, number};
    return read;
}

SourceRead ReadOfSource(const IRInst* inst, uint32_t k, int32_t component, IRInst* const previousVector[4],
                        const IRInst* previousTrans) {
    const IROperand* operand = inst->GetOperand(k);
    if (operand == nullptr) return SourceRead{};
    return ReadOfOperand(operand, component, previousVector, previousTrans);
}

// How slot `channel` of a vector instruction picks the swizzle entry it
// reads of each source; the same for all of its sources (but two 32-bit
// operands of 64-bit opcodes), so found once per slot.
enum class EntryRule { OwnChannel, FirstUsed, Crosswise };

EntryRule SlotEntryRule(const IRInst* inst, uint32_t channel, uint32_t slotWord) {
    // A 64-bit value spans a channel pair; the halves are read crosswise.
    if (slotWord == kSlotWordDouble) return EntryRule::Crosswise;
    // A one-channel result computed in another channel's slot reads the
    // first component its swizzle uses.
    if (!inst->WritesChannel(channel) && inst->NumWrittenChannels() == 1 && slotWord != kSlotWordReduction)
        return EntryRule::FirstUsed;
    return EntryRule::OwnChannel;
}

// The swizzle entry that slot `channel` reads of source k under the rule.
int32_t VectorReadComponent(EntryRule rule, uint32_t opcode, const IROperand* operand, uint32_t k, uint32_t channel) {
    uint32_t entry = channel;
    if (rule == EntryRule::FirstUsed) return Swizzle::FirstUsed(operand->selector);
    if (rule == EntryRule::Crosswise) {
        // The operands that are 32-bit are read straight.
        if ((opcode == Op(IROp::FLT32_TO_FLT64) && k == 1) || (opcode == Op(IROp::LDEXP_64) && k == 2))
            entry = channel < 2 ? 0 : 2;
        else
            entry = channel ^ 1u;
    }
    return static_cast<int32_t>(operand->Byte(entry));
}

bool IsDot8(uint32_t opcode) { return opcode == Op(IROp::DOT4_8S) || opcode == Op(IROp::DOT4IEEE_8S); }

bool ValidId(int32_t id) { return id < kRegisterBanks * kValuesPerBank; }

bool SlotReads(const BankReadState& state, int32_t slot) {
    for (int32_t i = 0; i < kReadCycles; ++i)
        if (state.vectorReads[slot][i] >= 0) return true;
    return false;
}

// Depth-first over the vector slots in code order. A prefix whose claims
// already conflict has no legal completion (claims only add), and a slot
// without reads is legal under code 0 exactly when it is under any code, so
// the first assignment found is the first of the full enumeration.
bool SearchVector(const BankReadState& state, const int32_t lastCodes[4], int32_t slot, uint64_t cells,
                  int32_t codes[4]) {
    if (slot == 4) return true;
    const int32_t lastCode = lastCodes[slot];
    for (int32_t code = 0; code <= lastCode; ++code) {
        const uint64_t next = cells | SlotCells(state, slot, code);
        if (!CellsLegal(next)) continue;
        codes[slot] = code;
        if (SearchVector(state, lastCodes, slot + 1, next, codes)) return true;
    }
    return false;
}

} // namespace

void BankReadIds::Clear() {
    for (int32_t& n : counts_) n = 0;
}

int32_t BankReadIds::Assign(int32_t bank, const BankValue& value) {
    int32_t& count = counts_[bank];
    for (int32_t k = 0; k < count; ++k) {
        const Stored& v = values_[bank][k];
        if (SameValue(BankValue{v.def, v.type, v.number}, value)) return bank * kValuesPerBank + k;
    }
    if (count == kValuesPerBank) return kNoRead;
    values_[bank][count] = Stored{value.def, value.type, value.number};
    return bank * kValuesPerBank + count++;
}

void ClearBankReadState(BankReadState* out) {
    out->transConstants = 0;
    for (int32_t i = 0; i < kReadCycles; ++i) {
        out->transReads[i] = kNoRead;
        out->transForwarded[i] = 0;
        for (int32_t slot = 0; slot < 4; ++slot) out->vectorReads[slot][i] = kNoRead;
    }
}

bool AddTransReads(const IRInst* trans, IRInst* const previousVector[4], const IRInst* previousTrans, BankReadIds* ids,
                   BankReadState* out) {
    const int32_t inputs = trans->NumInputs();
    for (int32_t i = 0; i < kReadCycles && i < inputs; ++i) {
        const uint32_t k = static_cast<uint32_t>(i + 1);
        const SourceRead read =
            ReadOfSource(trans, k, Swizzle::FirstUsed(trans->GetSwizzleWord(k)), previousVector, previousTrans);
        if (read.kind == ReadKind::Constant) {
            ++out->transConstants;
        } else if (read.kind == ReadKind::Forwarded) {
            out->transForwarded[i] = 1;
        } else if (read.kind == ReadKind::Register) {
            out->transReads[i] = ids->Assign(read.component, read.value);
            if (out->transReads[i] == kNoRead) return false;
        }
    }
    return true;
}

bool AddSlotReads(Compiler* compiler, uint32_t slot, const IRInst* inst, IRInst* const previousVector[4],
                  const IRInst* previousTrans, BankReadIds* ids, BankReadState* out) {
    const uint32_t opcode = inst->Opcode();
    const uint32_t slotWord = TargetOpWord12(opcode, compiler);
    const int32_t inputs = inst->NumInputs();
    const bool dot8 = IsDot8(opcode);
    const EntryRule rule = SlotEntryRule(inst, slot, slotWord);
    // The id of position 0's register read.
    int32_t firstId = kNoRead;
    for (int32_t i = 0; i < kReadCycles; ++i) {
        // The eight-factor dot products read one factor pair per slot.
        const int32_t k = dot8 ? (i < 2 ? static_cast<int32_t>(2 * slot) + 1 + i : 0) : i + 1;
        if (k == 0 || k > inputs) continue;
        const uint32_t source = static_cast<uint32_t>(k);
        // An absent source reads nothing.
        const IROperand* operand = inst->GetOperand(source);
        if (operand == nullptr) continue;
        const SourceRead read = ReadOfOperand(operand, VectorReadComponent(rule, opcode, operand, source, slot),
                                              previousVector, previousTrans);
        if (read.kind != ReadKind::Register) continue;
        const int32_t id = ids->Assign(read.component, read.value);
        if (id == kNoRead) return false;
        if (i == 0) firstId = id;
        // One read serves the first two positions when they read the
        // same component of the same value: the same id (the id names
        // the bank, which is the component, and the value; an id met
        // again is answered without a new entry).
        if (i == 1 && id == firstId) continue;
        out->vectorReads[slot][i] = id;
    }
    return true;
}

bool BuildBankReadState(Compiler* compiler, IRInst* const slots[4], const IRInst* trans,
                        IRInst* const previousVector[4], const IRInst* previousTrans, BankReadState* out) {
    BankReadIds ids;
    ids.Clear();
    ClearBankReadState(out);
    if (trans != nullptr && !AddTransReads(trans, previousVector, previousTrans, &ids, out)) return false;
    for (uint32_t slot = 0; slot < 4; ++slot) {
        const IRInst* inst = slots[slot];
        if (inst != nullptr && !AddSlotReads(compiler, slot, inst, previousVector, previousTrans, &ids, out))
            return false;
    }
    return true;
}

bool CheckBankSwizzle(int32_t transCode, const BankReadState& state, const int32_t vectorCodes[4]) {
    if (transCode < 0 || transCode >= kTransSwizzleCodes) return false;
    for (int32_t i = 0; i < kReadCycles; ++i) {
        if (!ValidId(state.transReads[i])) return false;
        for (int32_t slot = 0; slot < 4; ++slot)
            if (!ValidId(state.vectorReads[slot][i])) return false;
    }
    uint64_t cells = TransCells(state, transCode);
    for (int32_t slot = 0; slot < 4; ++slot) {
        const int32_t code = vectorCodes[slot];
        if (code < 0 || code >= kVectorSwizzleCodes) return false;
        cells |= SlotCells(state, slot, code);
    }
    return CellsLegal(cells);
}

bool FindBankSwizzle(const BankReadState& state, int32_t codes[5]) {
    bool valid = true;
    for (int32_t i = 0; i < kReadCycles; ++i) {
        valid = valid && ValidId(state.transReads[i]);
        for (int32_t slot = 0; slot < 4; ++slot) valid = valid && ValidId(state.vectorReads[slot][i]);
    }
    if (!valid) return false;
    // The codes each slot tries, fixed for the whole search.
    int32_t lastCodes[4];
    for (int32_t slot = 0; slot < 4; ++slot) lastCodes[slot] = SlotReads(state, slot) ? kVectorSwizzleCodes - 1 : 0;
    // Without trans reads every trans code claims the same cells.
    bool transReads = false;
    for (int32_t i = 0; i < kReadCycles; ++i)
        if (state.transReads[i] >= 0 || state.transForwarded[i] != 0) transReads = true;
    const int32_t lastTrans = transReads ? kTransSwizzleCodes - 1 : 0;
    for (int32_t t = 0; t <= lastTrans; ++t) {
        const uint64_t cells = TransCells(state, t);
        if (!CellsLegal(cells)) continue;
        int32_t vector[4] = {0, 0, 0, 0};
        if (!SearchVector(state, lastCodes, 0, cells, vector)) continue;
        if (codes != nullptr) {
            for (int32_t slot = 0; slot < 4; ++slot) codes[slot] = vector[slot];
            codes[4] = t;
        }
        return true;
    }
    return false;
}

bool BankSwizzleExists(const BankReadState& state) {
    const int32_t zero[4] = {0, 0, 0, 0};
    return CheckBankSwizzle(0, state, zero) || FindBankSwizzle(state, nullptr);
}

uint64_t SlotCells(const BankReadState& state, int32_t slot, int32_t code) {
    uint64_t cells = 0;
    for (int32_t i = 0; i < kReadCycles; ++i) {
        const int32_t id = state.vectorReads[slot][i];
        if (id >= 0) cells |= uint64_t{1} << (kCellBitsPerCycle * kVectorSwizzleCycles[code][i] + id);
    }
    return cells;
}

uint64_t TransCells(const BankReadState& state, int32_t code) {
    uint64_t cells = 0;
    for (int32_t i = 0; i < kReadCycles; ++i) {
        const int32_t cycle = kTransSwizzleCycles[code][i];
        const int32_t id = state.transReads[i];
        const bool constantCycle = cycle < state.transConstants;
        if (id >= 0) {
            cells |= constantCycle ? kTransCellsFail : uint64_t{1} << (kCellBitsPerCycle * cycle + id);
        } else if (state.transForwarded[i] != 0 && constantCycle) {
            cells |= kTransCellsFail;
        }
    }
    return cells;
}

bool CellsLegal(uint64_t cells) {
    // Per cycle twelve bits, three per bank (the bank's value ids): a bank
    // meets two values in a cycle when two bits of one group of three are
    // set. a, b and c hold each group's first, second and third bit.
    constexpr uint64_t kFirstOfBank = 0x249249249u;
    const uint64_t a = cells & kFirstOfBank;
    const uint64_t b = cells >> 1 & kFirstOfBank;
    const uint64_t c = cells >> 2 & kFirstOfBank;
    return (cells & kTransCellsFail) == 0 && ((a & b) | (a & c) | (b & c)) == 0;
}

} // namespace sc
