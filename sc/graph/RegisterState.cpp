// The register state the back end shares on the graph: which physical
// registers hold a value (the free set), which the allocator may hand to
// temps (the allocatable set), the register classes as ranges of register
// numbers, and the temp tables that bind allocation nodes to physical
// registers. After allocation GetAllocatedDestRegister answers every
// emitter's question: which register does this destination occupy.

#include <initializer_list>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/FatalError.h"
#include "sc/core/IRInst.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/CFG.h"

namespace sc {

namespace {

constexpr int32_t kClassCount = 4;
// Node entries a temp made during allocation adds, in physical register counts.
constexpr int32_t kAllocationGrowthSteps = 10;

bool TestBit(const BitSet* set, int32_t reg) {
    return set != nullptr && reg >= 0 && set->Test(static_cast<uint32_t>(reg));
}

int32_t* NewTable(Arena* arena, int32_t entries) {
    auto* t = static_cast<int32_t*>(arena->Malloc(static_cast<size_t>(entries > 0 ? entries : 1) * sizeof(int32_t)));
    for (int32_t i = 0; i < entries; ++i) t[i] = -1;
    return t;
}

int32_t Clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < 0 ? 0 : static_cast<int32_t>(v); }

} // namespace

// ---- Free and allocatable sets. ----

void CFG::ClaimRegister(int32_t reg) {
    if (freeRegisters != nullptr && reg >= 0) freeRegisters->Clear(static_cast<uint32_t>(reg));
    flags |= kGraphRegisterStateChanged;
}

void CFG::ReleaseRegister(int32_t reg) {
    if (freeRegisters != nullptr && reg >= 0) freeRegisters->Set(static_cast<uint32_t>(reg));
}

bool CFG::IsRegisterFree(int32_t reg) const { return TestBit(freeRegisters, reg); }

void CFG::ReserveRegister(int32_t reg) {
    if (allocatableRegisters != nullptr && reg >= 0) allocatableRegisters->Clear(static_cast<uint32_t>(reg));
}

void CFG::UnreserveRegister(int32_t reg) {
    if (allocatableRegisters != nullptr && reg >= 0) allocatableRegisters->Set(static_cast<uint32_t>(reg));
}

bool CFG::IsRegisterAllocatable(int32_t reg) const { return TestBit(allocatableRegisters, reg); }

// ---- Classes. ----

int32_t CFG::ClassStart(int32_t c) const {
    if (c <= 0 || c >= kClassCount) return 0;
    return classBounds[c - 1];
}

int32_t CFG::ClassEnd(int32_t c) const { return c >= 0 && c < kClassCount ? classBounds[c] : 0; }

int32_t CFG::CountUsedRegisters() {
    const int32_t n = TotalRegisterCount();
    int32_t used = 0;
    for (int32_t r = 0; r < n; ++r)
        if (!IsRegisterFree(r)) ++used;
    return used;
}

int32_t CFG::CountUsedRegistersInClass(int32_t c) const {
    int32_t used = 0;
    for (int32_t r = ClassStart(c); r < ClassEnd(c); ++r)
        if (!IsRegisterFree(r)) ++used;
    return used;
}

int32_t CFG::HighestUsedRegisterInClass(int32_t c) const {
    const int32_t start = ClassStart(c);
    for (int32_t r = ClassEnd(c) - 1; r >= start; --r)
        if (!IsRegisterFree(r)) return r - start;
    return -1;
}

int32_t CFG::ClassOfRegister(int32_t reg) const {
    const TargetQueries* t = compiler->target;
    int32_t classes = t != nullptr ? static_cast<int32_t>(t->RegisterClassCount()) : 1;
    if (classes > kClassCount) classes = kClassCount;
    for (int32_t c = 0; c < classes; ++c)
        if (reg >= ClassStart(c) && reg < ClassEnd(c)) return c;
    return -1;
}

// ---- Temp tables. ----

int32_t CFG::TableStep() {
    const int32_t p = TotalRegisterCount();
    return p > 0 ? p : 1;
}

void CFG::SetupTempTables() {
    tempCount = Clamp32(compiler->tempCounter);
    usedRegisterCount = CountUsedRegisters();
    nodeCount = Clamp32(static_cast<int64_t>(tempCount) + usedRegisterCount);
    const int64_t p = TableStep();
    tableCapacity = Clamp32((nodeCount / p + 2) * p);
    Arena* arena = compiler->irArena;
    for (int32_t* table : {nodeRegister, nodeClass, registerIndex})
        if (table != nullptr) arena->Free(table);
    nodeRegister = NewTable(arena, tableCapacity);
    nodeClass = NewTable(arena, tableCapacity);
    registerIndex = NewTable(arena, tableCapacity);
    nextTempIndex = nodeCount;
}

void CFG::GrowTempTables(int32_t by) {
    const int32_t old = tableCapacity;
    tableCapacity = Clamp32(static_cast<int64_t>(old) + by);
    Arena* arena = compiler->irArena;
    for (int32_t** table : {&nodeRegister, &nodeClass}) {
        int32_t* grown = NewTable(arena, tableCapacity);
        for (int32_t i = 0; i < old && *table != nullptr; ++i) grown[i] = (*table)[i];
        *table = grown;
    }
}

int32_t CFG::RecordTemp(int32_t reg, int32_t cls) {
    // Past every allocation node, so that a scratch temp never shares an
    // entry with a node.
    const int32_t index = nextTempIndex > nodeCount ? nextTempIndex : nodeCount;
    while (index >= tableCapacity) GrowTempTables(TableStep());
    nodeRegister[index] = reg;
    nodeClass[index] = cls;
    nextTempIndex = index + 1;
    return index;
}

int32_t CFG::AllocateClassRegister(int32_t c) {
    const int32_t start = ClassStart(c);
    const int32_t end = ClassEnd(c);
    // The next register after the used ones when it is free; use need not be
    // packed, so otherwise any free register of the class.
    int32_t reg = start + CountUsedRegistersInClass(c);
    if (reg >= end || !IsRegisterFree(reg)) {
        reg = -1;
        for (int32_t r = start; r < end && reg < 0; ++r)
            if (IsRegisterFree(r)) reg = r;
    }
    if (reg < 0) compiler->Error(kErrorRegisterAllocation);
    ClaimRegister(reg);
    return RecordTemp(reg, c);
}

int32_t CFG::NewTempForRegister(int32_t reg) { return RecordTemp(reg, 0); }

int32_t CFG::NewTempNode() {
    const int32_t number = Clamp32(compiler->tempCounter);
    ++compiler->tempCounter;
    const int32_t node = Clamp32(static_cast<int64_t>(usedRegisterCount) + number);
    const int32_t step = kAllocationGrowthSteps * TableStep();
    while (node >= tableCapacity) GrowTempTables(step);
    nodeClass[node] = 0;
    nodeRegister[node] = -1;
    ++nodeCount;
    ++tempCount;
    return node;
}

int32_t CFG::AllocatedDestRegisterByRules(const IRInst* inst) const {
    const IROperand& d = inst->ops[0];
    if (d.type == kRegTypeK) return d.number;
    if (inst->OpClass() == 31 || d.selector == WriteMask::kNothingWritten) return 0;
    if (d.type == kRegTypeVx) return d.number;
    if (inst->HasAllocatableDest() && ((flags & kGraphTempsAllocated) != 0 || !inst->TestFlagBit(kFlagGivenRegister))) {
        // A node the tables do not hold has no register.
        if (nodeRegister == nullptr || d.number < 0 || d.number >= tableCapacity) return -1;
        return nodeRegister[d.number];
    }
    return d.number;
}

} // namespace sc
