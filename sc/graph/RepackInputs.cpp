// Input repacking (from output processing, on the spilling targets): when
// the shader's inputs crowd the top of the register file, they are stored
// into a scratch memory at the start of the program and reloaded, once per
// block, where they are read, so that their registers become free for
// allocation. Runs on the SSA form; leaves the inputs' registers
// unreserved and graph flag 0x4000000 set.

#include <cstdint>
#include <vector>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

namespace {

constexpr int32_t kStoreChunk = 16;
constexpr int32_t kCrowdingMargin = 16;
constexpr uint32_t kLiteralKindInt = 3;
constexpr uint32_t kStoreBurstWord = 5;
constexpr uint32_t kReplicateY = 0x01010101;

bool IsInputInst(const IRInst* i) {
    const int32_t c = i->OpClass();
    return i->TestFlagBit(kFlagInBlock) && (c == 32 || c == 34 || c == 33 || c == 45) && i->HasAllocatableDest() &&
           i->TestFlagBit(kFlagGivenRegister);
}

// Loads of one memory and one address are the same load (0); -1 otherwise.
// Literal addresses are shared literal loads, so one value is one
// definition.
int32_t IsSameMemoryLoad(const IRInst* a, const IRInst* b) {
    if (a->Opcode() != b->Opcode() || a->GetParm(1) != b->GetParm(1) || a->GetParm(2) != b->GetParm(2)) return -1;
    return a->GetSwizzleWord(2) == b->GetSwizzleWord(2) ? 0 : -1;
}

} // namespace

void CFG::RepackInputRegisters() {
    Compiler* c = compiler;
    TargetQueries* t = c->target;
    if ((t->TargetFlags() & kTargetFlagSpilling) == 0 || entry == nullptr) return;

    // 1. The input range.
    std::vector<IRInst*> inputs;
    for (IRInst* i = entry->FirstInst(); i != nullptr; i = i->Next())
        if (IsInputInst(i)) inputs.push_back(i);
    int32_t first = 0;
    int32_t count = 0;
    int32_t end = 0;
    const bool window = (flags & kGraphKindVertex) != 0 && !vertexInputRange.Empty();
    if ((flags & (kGraphKindPixel | kGraphKindVertex)) != 0 && !inputs.empty()) {
        first = inputs.front()->ops[0].number;
        for (const IRInst* i : inputs)
            if (i->ops[0].number < first) first = i->ops[0].number;
        if (window) first = vertexInputRange.min != 0 ? vertexInputRange.min : 1;
        const int32_t last = inputs.back()->ops[0].number;
        count = last - first + 1;
        end = last + 1;
    }
    const int32_t gprs = t->GetGprCount(c);
    if (end <= 0 || count <= 0 || end < gprs - kCrowdingMargin) return;
    if (count > gprs) c->Error(kErrorNoInputRegister);

    // 3. The inputs' registers: from the window on, or kept; either way no
    // longer reserved.
    std::vector<IRInst*> byRegister(static_cast<size_t>(count), nullptr);
    int32_t next = first;
    for (IRInst* i : inputs) {
        int32_t r = i->ops[0].number;
        if (window) {
            ReleaseRegister(r);
            UnreserveRegister(r);
            r = next++;
            i->ops[0].number = r;
        } else {
            UnreserveRegister(r);
        }
        if (IsRegisterFree(r)) ClaimRegister(r);
        if (r >= first && r - first < count) byRegister[static_cast<size_t>(r - first)] = i;
    }

    // 4. The scratch memory.
    flags |= kGraphInputsRepacked;
    const int32_t id = NewIndexedTempId();
    IRInst* memory = NewMemInit(id, IndexedTempOffset(id), c);
    SetMemorySize(memory, count);
    BindOperands(memory);
    if (keptInMemory != nullptr) keptInMemory->Set(static_cast<uint32_t>(id));

    // 5. Stores of the inputs, at most 16 registers each, of the registers
    // that hold an input (a register of the range without one is neither
    // stored nor reloaded). Addresses count from the range start, so that
    // they stay inside the memory.
    Block* start = NextBlock(entry);
    if (start == nullptr) return;
    IRInst* previous = memory;
    IRInst* at = start->head;
    for (int32_t r = 0; r < count;) {
        if (byRegister[static_cast<size_t>(r)] == nullptr) {
            ++r;
            continue;
        }
        int32_t length = 0;
        while (r + length < count && length < kStoreChunk && byRegister[static_cast<size_t>(r + length)] != nullptr)
            ++length;
        IRInst* store = IRInst::Create(IROp::STORE, c);
        store->dstCount = 1;
        store->ops[0].type = kRegTypeSMB;
        store->ops[0].number = id;
        store->ops[0].selector = 0;
        IRInst* value = byRegister[static_cast<size_t>(r)];
        store->SetOperandDef(1, value, c)->selector = kSwizzleIdentity;
        const uint32_t address[4] = {static_cast<uint32_t>(r), static_cast<uint32_t>(r), static_cast<uint32_t>(r),
                                     static_cast<uint32_t>(r)};
        store->SetSourceLiteralKind(this, 2, kLiteralKindInt, address, c);
        store->SetOperandDef(3, previous, c);
        store->srcCount = 3;
        store->SetAreaWord(kStoreBurstWord, static_cast<uint32_t>(length - 1));
        value->SetFlagBit(kFlagNeverDead);
        for (int32_t k = 1; k < length; ++k) {
            IRInst* other = byRegister[static_cast<size_t>(r + k)];
            store->InsertSourceParm(other, c);
            other->SetFlagBit(kFlagNeverDead);
        }
        start->InsertInstAfter(at, store);
        at = store;
        previous = store;
        r += length;
    }
    IRInst* lastStore = previous;

    // 6. Reloads where the inputs are read, one per address and block.
    auto inputOffset = [&](const IRInst* d) -> int32_t {
        if (d == nullptr || !IsInputInst(d) || d->block != entry) return -1;
        const int32_t r = d->ops[0].number - first;
        return r >= 0 && r < count && byRegister[static_cast<size_t>(r)] == d ? r : -1;
    };
    std::vector<IRInst*> loads;
    for (Block* b = NextBlock(entry); b != nullptr; b = NextBlock(b)) {
        loads.clear();
        for (IRInst* inst = b->FirstInst(); inst != nullptr; inst = inst->Next()) {
            if (!inst->TestFlagBit(kFlagInBlock) || inst->IsStoreClass()) continue;
            auto reload = [&](uint32_t k, bool prior) {
                IRInst* d = inst->GetParm(k);
                if (d == nullptr) return;
                const bool relative = d->ops[0].type == kRegTypeTBI && d->OpClass() == 27;
                const int32_t offset = inputOffset(d);
                if (!relative && offset < 0) return;
                IRInst* load = IRInst::Create(IROp::LOAD, c);
                load->dstCount = 1;
                load->ops[0].type = kRegTypeR;
                load->ops[0].number = static_cast<int32_t>(load->Id());
                load->ops[0].selector = 0;
                load->SetOperandDef(1, lastStore, c);
                if (relative) {
                    const IROperand* s = d->GetOperand(1);
                    IROperand* a = load->SetOperandDef(2, s != nullptr ? s->def : nullptr, c);
                    a->selector = kReplicateY * (s != nullptr ? s->Byte(1) : 0);
                } else {
                    const uint32_t v = static_cast<uint32_t>(offset);
                    const uint32_t address[4] = {v, v, v, v};
                    load->SetSourceLiteralKind(this, 2, kLiteralKindInt, address, c);
                }
                load->srcCount = 2;
                load->ClearFlagBit(kFlagInBlock);
                IRInst* same = nullptr;
                for (IRInst* l : loads)
                    if (IsSameMemoryLoad(l, load) == 0) same = l;
                if (same == nullptr) {
                    load->SetFlagBit(kFlagLoadReused);
                    b->InsertInstBefore(inst, load);
                    load->SetFlagBit(kFlagInBlock);
                    loads.push_back(load);
                    same = load;
                }
                if (prior)
                    inst->SetPriorValueParm(same, false, c);
                else
                    inst->SetOperandDef(k, same, c);
                if (relative) d->DecUseAndDeleteIfDead(c);
            };
            int32_t n = inst->NumInputs();
            if (n < 0) n = static_cast<int32_t>(inst->SourceCount());
            for (int32_t k = 1; k <= n; ++k) reload(static_cast<uint32_t>(k), false);
            if (inst->Opcode() == Op(IROp::EXPORT_RING) && inst->HasAllocatableDest() &&
                inst->TestFlagBit(kFlagPriorValue))
                reload(inst->SourceCount(), true);
        }
    }
}

} // namespace sc
