/*
 * Builds the surroundings a compiler needs in a test, so that a test sets plain fields, runs core
 * code and then reads back what was recorded. CoreFixture joins the parts: its compiler allocates
 * through TestAllocator and holds pointers to a TestTarget and a TestCFG. Queries from the core
 * are answered from public fields, while many notifications are appended to vectors in call order.
 * The graph and block also do a little real work, linking instructions into a list and setting
 * their block pointer. The fixture's members point at one another, so construction and destruction
 * order matter.
 */
#pragma once
// Shared fixtures for the core tests: a counting client allocator, a
// settable target and a recording graph and block.

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"

namespace sc::test {

// The callbacks are static and receive the allocator as the user pointer, so the object must stay
// at one address while a compiler uses it. Blocks still in live have not been released, which lets
// a test check for leaks.
struct TestAllocator {
    std::set<void*> live;
    uint32_t calls = 0;
    // Compared with calls after the increment, so 1 refuses the very first request. Just that one
    // call fails; the next one goes through again.
    uint32_t failAt = 0; // 1-based call number to refuse; 0 = never
    std::vector<uint32_t> sizes;
    uint32_t maxSize = UINT32_MAX; // larger requests are refused
    std::vector<uint32_t> refused;

    static void* Alloc(void* user, uint32_t size) {
        auto* self = static_cast<TestAllocator*>(user);
        // Counted before either refusal, so calls can exceed the number of entries in sizes.
        ++self->calls;
        if (self->failAt != 0 && self->calls == self->failAt) return nullptr;
        if (size > self->maxSize) {
            // Only refusals by size are noted here; a call refused through failAt returns earlier
            // and leaves no entry. With maxSize 4096, a request for 4097 is recorded and one for
            // 4096 is served.
            self->refused.push_back(size);
            return nullptr;
        }
        // calloc hands out zeroed memory, so tests see the same initial contents on every run.
        void* p = std::calloc(1, size);
        self->live.insert(p);
        self->sizes.push_back(size);
        return p;
    }
    static void Release(void* user, void* p) {
        auto* self = static_cast<TestAllocator*>(user);
        self->live.erase(p);
        std::free(p);
    }
    ~TestAllocator() {
        // Frees whatever was not released, so a test that leaks on purpose or stops early does not
        // leak itself. Release erases a pointer before freeing it, which keeps this loop from
        // freeing it twice.
        for (void* p : live) std::free(p);
    }
};

// The operations every chip class supplies, answered with "nothing done",
// over a target base (the core's interface, or the targets' Target class),
// so that a test target overrides only what its test needs.
template <typename Base>
class StubChipOperations : public Base {
public:
    using Base::Base;
    void CreateModels(Compiler*) override {}
    uint32_t GetOpTableSize() const override { return 0; }
    bool IsPlainAluInstruction(const IRInst*) const override { return false; }
    Assembler* CreateAssembler(Compiler*) override { return nullptr; }
    void LowerInstruction(IRInst*, CFGBase*, Compiler*) override {}
    uint32_t PeepholeInstruction(IRInst*, int32_t, IRInst*, CFGBase*, Compiler*) override { return 4; }
    void CleanUpBlocks(CFGBase*, Compiler*) override {}
    // Questions about what is permitted, here and in the swizzle and source checks below, default
    // to true, whereas recognisers such as IsInlineConstantBits default to false. A target that
    // overrides nothing therefore forbids no operand form and matches no special constant.
    bool AcceptsRegisterType(uint32_t) const override { return true; }
    bool AllowsChannelRemap(const IRInst*) const override { return true; }
    bool Capability44() const override { return false; }
    void EncodeProgram(ShaderInfo*, Compiler*) override {}
    void Hook49() override {}
    void Hook50() override {}
    bool IsUniformLiteral(const IRInst*) const override { return false; }
    // Returns false without writing through the pointers, as TargetFold and TryPackLiteral do too,
    // so a caller can't rely on the outputs after a false result.
    bool MatchInlineConstant(uint32_t*, uint32_t*, uint32_t, Compiler*) override { return false; }
    bool IsInlineConstantBits(uint32_t) const override { return false; }
    const char* GetInternalConstantName(uint32_t) const override { return nullptr; }
    bool IsSwizzleLegal(uint32_t) const override { return true; }
    bool IsSwizzleAllowed(const IRInst*, int32_t, uint32_t) const override { return true; }
    bool IsSwizzleLegalB(uint32_t) const override { return true; }
    bool TargetFold(IRInst*, int32_t, IRInst*, CFGBase*, bool, bool, uint32_t*, Compiler*) override { return false; }
    bool IsSourceAllowed(IRInst*, int32_t, IRInst*, bool, bool, uint32_t, Compiler*) override { return true; }
    void RegisterInlineLiterals(Compiler*) override {}
    void RegisterInlineLiteralsB(Compiler*) override {}
    void AddNegatedConstant(ConstantNode*, Compiler*) override {}
    void GetRegisterClassSizes(int32_t out[4], Compiler*) override {
        // All four entries are written because the caller's array may be uninitialised.
        for (int i = 0; i < 4; ++i) out[i] = 0;
    }
    bool TryPackLiteral(CFGBase*, const float*, uint32_t, IRInst**, Compiler*) override { return false; }
    uint32_t AssignPixelInputs(CFGBase*, Compiler*) override { return 0; }
    uint32_t AssignVertexOutputs(CFGBase*, Compiler*) override { return 0; }
    uint32_t AssignVertexInputs(CFGBase*, Compiler*) override { return 0; }
    bool NeedsFetchHelper(const IRInst*, const uint32_t*) const override { return false; }
    const OpTableRow* GetOpTable() const override { return nullptr; }
    void InstallILConversionTable(Compiler*) override {}
};

// The whole interface answered trivially, including the operations whose
// base behaviour the Target class supplies from its state.
class StubTarget : public StubChipOperations<TargetQueries> {
public:
    void BeginShader(Compiler*) override {}
    MachineModel* GetMachineModel() override { return nullptr; }
    bool IsOutputScaleAllowed(int32_t, const IRInst*) const override { return true; }
    // The number passes through unchanged, negative values included; TestTarget replaces this with
    // a visible renumbering.
    int32_t MapConstRegister(uint32_t, uint32_t, int32_t number, uint32_t, Compiler*) override { return number; }
};

// Settable target: the overrides read the public fields at the time of the call, so a test may
// change an answer between two steps. Recorded calls change no other field; releasing a constant
// slot, for instance, leaves the limits and nextConst alone.
class TestTarget : public StubTarget {
public:
    // Table and size both come from rows, so they agree as long as they are fetched together. The
    // pointer goes stale when SetRowFlags grows the vector, so rows are best set before the core
    // reads the table.
    const OpTableRow* GetOpTable() const override { return rows.empty() ? nullptr : rows.data(); }
    uint32_t GetOpTableSize() const override { return static_cast<uint32_t>(rows.size()); }
    uint32_t TargetFlags() const override { return flags; }
    bool HasFeature(uint32_t n) const override { return features.count(n) != 0; }
    bool IsSecondGenerationB() const override { return secondGenB; }
    bool Capability65() const override { return cap65; }
    bool IsInlineConstantBits(uint32_t bits) const override { return inlineBits.count(bits) != 0; }
    bool IsSourceAllowed(IRInst*, int32_t, IRInst*, bool, bool, uint32_t, Compiler*) override { return allowSources; }
    int32_t MapConstRegister(uint32_t, uint32_t, int32_t oldNumber, uint32_t, Compiler*) override {
        // A negative number asks for a fresh register and takes 100, then 101, and so on; an
        // existing one is shifted, so 5 becomes 1005. The shift lets a test see that a register
        // went through the mapping.
        return oldNumber < 0 ? nextConst++ : oldNumber + 1000;
    }
    bool MatchInlineConstant(uint32_t* values, uint32_t* slot, uint32_t, Compiler*) override {
        // All four values must be in inlineBits. With only 0 and 1 listed, {0, 1, 1, 0} matches
        // and {0, 1, 2, 0} fails at the third value, leaving slot untouched.
        for (int c = 0; c < 4; ++c)
            if (inlineBits.count(values[c]) == 0) return false;
        *slot = 7;
        return true;
    }
    // Exactly one selector is rejected at a time, the one held in illegalSwizzle.
    bool IsSwizzleLegal(uint32_t selector) const override { return selector != illegalSwizzle; }
    uint32_t FloatConstCount() const override { return floatLimit; }
    uint32_t BoolConstCount() const override { return boolLimit; }
    uint32_t IntConstCount() const override { return intLimit; }
    void ReleaseConstantSlot(uint32_t type, int32_t number, Compiler*) override {
        releasedSlots.push_back({type, number});
    }
    uint32_t GetExportOpcode(Compiler*) const override { return exportOpcode; }
    void GetFogInputMask(uint32_t* out) const override { *out = fogMask; }
    void GetDepthOutputMask(uint32_t* out) const override { *out = depthMask; }
    void GetSampleMaskOutputMask(uint32_t* out) const override { *out = sampleMask; }
    void GetStencilOutputMask(uint32_t* out) const override { *out = stencilMask; }
    void RecordColorExport(IRInst* i) override { colorExports.push_back(i); }
    void FogExportHook(IRInst* i) override { fogExports.push_back(i); }
    bool VertexNotToRing(Compiler*) const override { return notToRing; }
    int32_t SystemValueSwizzleZ(uint32_t* selector, Compiler*) override {
        *selector = systemValueSelector;
        return systemValueInput;
    }
    int32_t ThreadIdSwizzle(uint32_t* selector, uint32_t type, Compiler*) override {
        // The type does not influence the answer; it is kept so that a test can check what was
        // asked for.
        threadIdTypes.push_back(type);
        *selector = threadIdSelector;
        return threadIdInput;
    }
    uint32_t exportOpcode = 47;
    // The four defaults differ from one another, so a result built from the wrong mask shows up in
    // a test.
    uint32_t fogMask = 0x00010101, depthMask = 0x01010100, sampleMask = 0x01000101, stencilMask = 0x01010001;
    std::vector<IRInst*> colorExports, fogExports;
    bool notToRing = false;
    int32_t systemValueInput = 0;
    uint32_t systemValueSelector = 0x02020202;
    int32_t threadIdInput = -1;
    uint32_t threadIdSelector = 0x03020100;
    std::vector<uint32_t> threadIdTypes;

    uint32_t floatLimit = 256, boolLimit = 32, intLimit = 32;
    std::vector<std::pair<uint32_t, int32_t>> releasedSlots;
    int32_t nextConst = 100;
    uint32_t illegalSwizzle = 0xFFFFFFFF;

    // Gives an opcode a row with the given flag bits (the table grows to it).
    void SetRowFlags(uint32_t opcode, uint32_t rowFlags) {
        // Rows are indexed by opcode, so the table must reach opcode + 1 entries. Setting opcode 5
        // on an empty table creates six rows, of which 0 to 4 stay value-initialised. A lower
        // opcode never shrinks the table, and setting one again overwrites its flags.
        if (rows.size() <= opcode) rows.resize(opcode + 1, OpTableRow{});
        rows[opcode].opcode = opcode;
        rows[opcode].flags = rowFlags;
    }

    std::vector<OpTableRow> rows;
    uint32_t flags = 0;
    std::set<uint32_t> features;
    std::set<uint32_t> inlineBits;
    bool secondGenB = false;
    bool cap65 = false;
    bool allowSources = true;
};

// TestCFG holds pointers to blocks before the class is defined. Its members that look inside a
// block, or convert it to BlockBase, are therefore defined after TestBlock.
class TestBlock;

// A program graph standing in for the real one: it records what the core
// hands it, keeps optional ENTRY and EXIT blocks and answers settable
// values. Shared by the core and the target tests, so a new graph hook is
// added here once.
class TestCFG : public CFGBase {
public:
    void AddRootInst(IRInst* i) override { roots.push_back(i); }
    void AddLoadConst(IRInst* i) override { literals.push_back(i); }
    void AddVertexFetch(IRInst* i) override { fetches.push_back(i); }
    void ReleaseIndexedTemp(IRInst* i) override { releasedTemps.push_back(i); }
    void RemoveLiteral(IRInst* i) override { removedLiterals.push_back(i); }
    void RecordResourceUsage(IRInst* i) override { resourceUses.push_back(i); }
    void InsertIntoEntry(IRInst* i) override;
    void ClaimRegister(int32_t r) override { claimed.push_back(r); }
    void BindOperands(IRInst* i) override { bound.push_back(i); }
    IRInst* EntryDeclarationMarker() const override;
    bool InputListNotEmpty() const override { return inputListNotEmpty; }
    uint32_t ConstantCount() const override { return constantCount; }
    uint32_t ResourceDimension(uint32_t index) const override {
        // An index past the end gives 0 instead of reading outside the vector, so tests list only
        // the dimensions they need.
        return index < dimensions.size() ? dimensions[index] : 0;
    }
    BlockBase* EntryBlock() const override;
    BlockBase* ExitBlock() const override;
    // Blocks count as part of the entry function unless a test puts them in subroutineBlocks.
    bool InEntryFunction(const BlockBase* b) const override { return subroutineBlocks.count(b) == 0; }
    Word DefForUse(BlockBase* b, VRegInfo* r) override {
        // Logs the query and returns the preset record whatever the block and register are; no
        // search for a definition takes place. ReachingDefThroughCalls works the same way with its
        // own log and record.
        defForUse.emplace_back(b, r);
        return defForUseRecord;
    }
    Word ReachingDefThroughCalls(BlockBase* b, VRegInfo* r) override {
        throughCalls.emplace_back(b, r);
        return throughCallsRecord;
    }

    std::vector<IRInst*> bound;
    std::vector<int32_t> claimed;
    bool inputListNotEmpty = false;
    uint32_t constantCount = 0;
    std::vector<IRInst*> roots, literals, fetches, releasedTemps, removedLiterals, resourceUses, entryInserts;
    // Neither pointer is owned: the test supplies the blocks and keeps them alive while the graph
    // is in use. Null means the graph has no such block.
    TestBlock* entry = nullptr;
    TestBlock* exit = nullptr;
    std::vector<uint32_t> dimensions;
    std::set<const BlockBase*> subroutineBlocks;
    std::vector<std::pair<BlockBase*, VRegInfo*>> defForUse, throughCalls;
    Word defForUseRecord = 0, throughCallsRecord = 0;
};

// A block with an instruction list; dominance is given by a parent chain.
class TestBlock : public BlockBase {
public:
    bool Dominates(const BlockBase* other) const override {
        // Walks from the other block up the idom links until it meets this one. With C under B
        // under A, A dominates C after the steps C, B, A, while C does not dominate A. A block
        // dominates itself, and null gives false. The chain must end in null, and the blocks must
        // be TestBlocks for the cast to hold.
        for (const TestBlock* b = static_cast<const TestBlock*>(other); b != nullptr; b = b->idom)
            if (b == this) return true;
        return false;
    }
    IRInst* DeclarationMarker() const override { return marker; }
    void SetDeclarationMarker(IRInst* i) override { marker = i; }
    int32_t DefStackBlockWord() const override { return blockWord; }
    int32_t DefStackPassWord() const override { return passWord; }
    void PrependInst(IRInst* i) override {
        list.Prepend(i);
        i->block = this;
    }
    void AppendInst(IRInst* i) override { Append(i); }
    void OnInsertInstruction(IRInst* i) override {
        // Noted separately from the list, so a test can tell instructions that arrived through
        // this hook from those placed with AppendInst or PrependInst.
        inserted.push_back(i);
        Append(i);
    }
    void PushDef(VRegInfo* r, Word record) override;
    uint32_t InstructionCount() const override { return static_cast<uint32_t>(Insts().size()); }
    // Fixed answers for the two definition stack queries; PushDef does not update them.
    int32_t blockWord = 0, passWord = 0;

    void Append(IRInst* i) {
        list.Append(i);
        i->block = this;
    }
    // The instructions of the block in order.
    std::vector<IRInst*> Insts() const {
        std::vector<IRInst*> v;
        // The list ends in a node whose next is null, which is not an instruction, so the loop
        // stops before casting it. An empty list yields an empty vector.
        for (DListNode* n = list.First(); n->next != nullptr; n = n->next) v.push_back(static_cast<IRInst*>(n));
        return v;
    }

    DList list;
    TestBlock* idom = nullptr;
    IRInst* marker = nullptr;
    std::vector<IRInst*> inserted;
    std::vector<std::pair<VRegInfo*, Word>> pushed;
};

inline void TestBlock::PushDef(VRegInfo* r, Word record) {
    pushed.emplace_back(r, record);
    // Forwards to the register as well as logging, so its reaching definition really changes and
    // later lookups on it see the new record.
    r->PushReachingDef(this, record);
}

inline BlockBase* TestCFG::EntryBlock() const { return entry; }
inline BlockBase* TestCFG::ExitBlock() const { return exit; }

inline void TestCFG::InsertIntoEntry(IRInst* i) {
    entryInserts.push_back(i);
    // Without an entry block the instruction is only logged and its block pointer stays as it was.
    // Append is called directly, so the block's inserted log does not grow.
    if (entry != nullptr) entry->Append(i);
}

inline IRInst* TestCFG::EntryDeclarationMarker() const {
    if (entry == nullptr) return nullptr;
    // An explicitly set marker wins over the position in the list.
    if (entry->marker != nullptr) return entry->marker;
    DListNode* last = entry->list.Last();
    // Otherwise the last instruction serves as the marker. In an empty list Last gives the head
    // node, which has no predecessor and is not an instruction, so the result is null.
    return last->prev != nullptr ? static_cast<IRInst*>(last) : nullptr;
}

// A compiler with arenas, the test target and graph, and a fresh
// descriptor table.
class CoreFixture {
public:
    CoreFixture() : compiler(&TestAllocator::Alloc, &TestAllocator::Release, &alloc) {
        ResetOpInfoForTests();
        // Target and graph are attached before the arenas are created, and a test can use the
        // compiler as soon as the constructor returns.
        compiler.target = &target;
        compiler.cfg = &cfg;
        compiler.CreateArenas();
    }
    // Runs before any member is destroyed, so the arenas hand their memory back while the
    // allocator still exists.
    ~CoreFixture() { compiler.ReleaseArenas(); }

    IRInst* Make(IROp op) { return IRInst::Create(op, &compiler); }

    // Declared first because the compiler is given its address. Members are destroyed in reverse
    // order, so the compiler goes first and the allocator last, after everything that might still
    // release memory through it.
    TestAllocator alloc;
    TestTarget target;
    TestCFG cfg;
    Compiler compiler;
};

} // namespace sc::test
