// Indexed-temp memories: the ids of the shader's scratch memories (IL
// indexed-temp arrays, back-end scratch areas, the spill memory), the size
// of each, and the offset of a memory behind all lower ids; the MEM_INIT
// that stands for a memory at the top of ENTRY and the IR_MEM_INDEX of one
// of its slots; the spill slots the allocator's spill code takes. Ids are
// taken and released for the whole compile of a shader; a released id is
// reused lowest first.

#include <cstring>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/FatalError.h"
#include "sc/core/IRInst.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

namespace {

// MEM_INIT words: the size, the memory id, the offset, the size again.
constexpr uint32_t kMemSizeWord = 0;
constexpr uint32_t kMemIdWord = 1;
constexpr uint32_t kMemOffsetWord = 2;
constexpr uint32_t kMemSizeCopyWord = 3;
constexpr uint32_t kLiteralKindInteger = 3;

BitSet* GrownCopy(const BitSet* old, uint32_t bits, Arena* arena) {
    BitSet* grown = BitSet::Create(bits, arena);
    std::memcpy(grown->Words(), old->Words(), static_cast<size_t>(old->WordCount()) * sizeof(uint32_t));
    return grown;
}

Word SizeWord(int32_t size) { return static_cast<Word>(static_cast<uint32_t>(size)); }

} // namespace

uint32_t CFG::IndexedTempCapacity() const { return indexedTempIds->BitCount(); }

void CFG::GrowIndexedTempIds(uint32_t capacity) {
    Arena* arena = compiler->irArena;
    indexedTempIds = GrownCopy(indexedTempIds, capacity, arena);
    // The kept-in-memory set is indexed by the same ids.
    if (keptInMemory != nullptr && keptInMemory->BitCount() < capacity)
        keptInMemory = GrownCopy(keptInMemory, capacity, arena);
}

void CFG::MakeMemoryLists() {
    if (memorySizes != nullptr) return;
    memorySizes = GrowArray::Create(compiler->irArena);
    const uint32_t capacity = IndexedTempCapacity();
    keptInMemory = BitSet::Create(capacity > kKeptInMemoryMinBits ? capacity : kKeptInMemoryMinBits, compiler->irArena);
}

void CFG::ReserveIndexedTemp(int32_t id) {
    if (id < 0 || static_cast<uint32_t>(id) >= IndexedTempCapacity()) return;
    indexedTempIds->Set(static_cast<uint32_t>(id));
    MakeMemoryLists();
    *memorySizes->At(static_cast<uint32_t>(id)) = 0;
}

void CFG::ReleaseIndexedTemp(int32_t id) {
    if (id < 0 || static_cast<uint32_t>(id) >= IndexedTempCapacity()) return;
    indexedTempIds->Clear(static_cast<uint32_t>(id));
    if (memorySizes != nullptr) *memorySizes->At(static_cast<uint32_t>(id)) = 0;
}

void CFG::ReleaseIndexedTemp(IRInst* memInit) { ReleaseIndexedTemp(memInit->ops[0].number); }

int32_t CFG::AddIndexedTemp(int32_t id) {
    // Refused before anything grows: a declared id past the bound would make
    // the doubling overflow and the sets huge.
    if (id < 0 || id >= kIndexedTempIdLimit) compiler->Error(kErrorBadIL);
    uint32_t capacity = IndexedTempCapacity();
    if (static_cast<uint32_t>(id) >= capacity) {
        if (capacity == 0) capacity = kInitialIndexedTempIds;
        while (capacity <= static_cast<uint32_t>(id)) capacity *= 2;
        GrowIndexedTempIds(capacity);
    }
    ReserveIndexedTemp(id);
    return id;
}

int32_t CFG::NewIndexedTempId() {
    int32_t id = indexedTempIds->FindClearRun(1);
    if (id < 0) {
        const uint32_t capacity = IndexedTempCapacity();
        if (capacity >= static_cast<uint32_t>(kIndexedTempIdLimit)) compiler->Error(kErrorBadIL);
        GrowIndexedTempIds(capacity > 0 ? capacity * 2 : kInitialIndexedTempIds);
        id = indexedTempIds->FindClearRun(1);
    }
    ReserveIndexedTemp(id);
    return id;
}

int32_t CFG::MemorySize(int32_t id) const {
    if (memorySizes == nullptr || id < 0) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(memorySizes->Get(static_cast<uint32_t>(id))));
}

int32_t CFG::IndexedTempOffset(int32_t n) const {
    int64_t sum = 0;
    const uint32_t known = memorySizes != nullptr ? memorySizes->Size() : 0;
    for (uint32_t i = 0; n > 0 && i < known && i < static_cast<uint32_t>(n); ++i)
        sum += MemorySize(static_cast<int32_t>(i));
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(sum);
}

void CFG::SetMemorySize(IRInst* mem, int32_t size) {
    mem->SetAreaWord(kMemSizeWord, static_cast<uint32_t>(size));
    mem->SetAreaWord(kMemSizeCopyWord, static_cast<uint32_t>(size));
    SetIndexedTempSize(static_cast<int32_t>(mem->AreaWord(kMemIdWord)), size);
}

void CFG::SetIndexedTempSize(int32_t id, int32_t size) {
    if (id < 0 || static_cast<uint32_t>(id) >= IndexedTempCapacity()) return;
    MakeMemoryLists();
    *memorySizes->At(static_cast<uint32_t>(id)) = SizeWord(size);
}

// ---- Memory instructions and spill slots. ----

IRInst* NewMemInit(int32_t id, int32_t offset, Compiler* compiler) {
    IRInst* mem = IRInst::Create(IROp::MEM_INIT, compiler);
    mem->SetOperandRegister(0, id, kRegTypeSMB);
    mem->SetAreaWord(kMemIdWord, static_cast<uint32_t>(id));
    mem->SetAreaWord(kMemOffsetWord, static_cast<uint32_t>(offset));
    if (CFG* g = CFG::Of(compiler); g != nullptr && g->entry != nullptr) g->entry->AppendInst(mem);
    return mem;
}

IRInst* NewMemIndex(int32_t memoryId, int32_t slot, CFG* cfg, Compiler* compiler) {
    IRInst* index = IRInst::Create(IROp::IR_MEM_INDEX, compiler);
    index->SetOperandRegister(0, slot, kRegTypeSMI);
    index->SetAreaWord(kMemIdWord, static_cast<uint32_t>(memoryId));
    index->SetLiteral(0, kLiteralKindInteger, static_cast<uint32_t>(slot));
    index->useCount = static_cast<int32_t>(cfg->useCountBase);
    if (cfg->entry != nullptr) cfg->entry->PrependInst(index);
    const IRInst* spill = cfg->GetSpillMemory();
    if (memoryId == spill->ops[0].number && cfg->spillSlots != nullptr && slot >= 0)
        cfg->spillSlots->Clear(static_cast<uint32_t>(slot));
    return index;
}

IRInst* CFG::GetSpillMemory() {
    if (spillMemory == nullptr) {
        const int32_t id = NewIndexedTempId();
        spillMemory = NewMemInit(id, IndexedTempOffset(id), compiler);
    }
    return spillMemory;
}

void CFG::MakeSpillSlotTables() {
    if (spillSlots == nullptr) {
        spillSlots = BitSet::Create(kSpillSlots, compiler->irArena);
        for (uint32_t i = 0; i < kSpillSlots; ++i) spillSlots->Set(i);
    }
    if (spillSlotTable == nullptr)
        spillSlotTable = static_cast<IRInst**>(ScratchArena()->Calloc(kSpillSlots * 4, sizeof(IRInst*)));
}

IRInst* CFG::GetSpillSlotIndex(IRInst* inst, IRInst* mem) {
    if (inst->HasAllocatableDest()) {
        if (inst->SpillIndex() != nullptr) return inst->SpillIndex();
        MakeSpillSlotTables();
        // With every slot taken there is no slot to spill to: the compile
        // cannot go on with this allocation.
        const int32_t slot = spillSlots->FindFirstSet();
        if (slot < 0) compiler->Error(kErrorRegisterAllocation);
        IRInst* index = NewMemIndex(static_cast<int32_t>(mem->AreaWord(kMemIdWord)), slot, this, compiler);
        if (slot >= static_cast<int32_t>(mem->AreaWord(kMemSizeWord))) SetMemorySize(mem, slot + 1);
        if (mem == spillMemory)
            for (uint32_t c = 0; c < 4; ++c)
                if (inst->WritesChannel(c)) spillSlotTable[static_cast<uint32_t>(slot) * 4 + c] = index;
        return index;
    }
    if (inst->OpClass() == 32 && inst->ops[0].type != kRegTypeSMI && inst->LiteralKnown(0))
        return NewMemIndex(mem->ops[0].number, static_cast<int32_t>(inst->LiteralValue(0)), this, compiler);
    return nullptr;
}

} // namespace sc
