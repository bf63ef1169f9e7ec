#pragma once
// Shared pieces of the register-allocation tests: a program builder for
// unscheduled fixtures (each instruction its own group unless asked), a
// target that can spill (with spill code of its own), and a fixture that
// allocates and then checks the result with the allocation checker.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <map>
#include <memory>

#include "AllocationChecker.h"
#include "sc/core/IRInst.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/InstGroups.h"
#include "sc/sched/InterferenceGraph.h"
#include "sc/sched/RegisterAllocator.h"
#include "tests/sc/graph/GraphTestSupport.h"

namespace sc::alloc_test {

// A source: the defining instruction and the selector it reads with.
struct Src {
    IRInst* def;
    uint32_t selector = kSwizzleIdentity;
};

constexpr uint32_t kXyzw = 0x00000000;
constexpr uint32_t kX = 0x01010100;
constexpr uint32_t kY = 0x01010001;
constexpr uint32_t kXy = 0x01010000;
constexpr uint32_t kZw = 0x00000101;
constexpr uint32_t kZ = 0x01000101;
constexpr uint32_t kW = 0x00010101;
constexpr uint32_t kReadX = 0x04040400;
constexpr uint32_t kReadY = 0x04040104;
constexpr uint32_t kReadZ = 0x04020404;
constexpr uint32_t kReadW = 0x03040404;
constexpr uint32_t kReadXy = 0x04040100;

// Builds instructions into blocks: destinations are temps (register type
// R, number = temp index) or fixed registers (flag 0x40); sources are bound
// to their definitions.
class ProgramBuilder {
public:
    explicit ProgramBuilder(Compiler* compiler) : c_(compiler) {}

    IRInst* Inst(Block* b, IROp op, int32_t temp, uint32_t mask, std::initializer_list<Src> sources) {
        IRInst* i = IRInst::Create(op, c_);
        i->dstCount = 1;
        i->ops[0].type = 0;
        i->ops[0].number = temp;
        i->ops[0].selector = mask;
        uint32_t k = 1;
        for (const Src& s : sources) {
            IROperand* o = i->SetOperandDef(k, s.def, c_);
            o->selector = s.selector;
            o->type = 0;
            ++k;
        }
        i->srcCount = static_cast<int32_t>(sources.size());
        b->AppendInst(i);
        if (temp > highestTemp) highestTemp = temp;
        return i;
    }
    // An instruction writing physical register r (claimed, as the input
    // reservations of graph building claim them).
    IRInst* Fixed(Block* b, IROp op, int32_t r, uint32_t mask, std::initializer_list<Src> sources) {
        IRInst* i = Inst(b, op, -1, mask, sources);
        i->ops[0].number = r;
        i->SetFlagBit(kFlagGivenRegister);
        CFG::Of(c_)->ClaimRegister(r);
        return i;
    }
    IRInst* Mov(Block* b, int32_t temp, IRInst* from, uint32_t mask = kXyzw) {
        return Inst(b, IROp::MOV_V, temp, mask, {{from}});
    }
    // A partial write: writes mask, the other channels come from prior.
    IRInst* Partial(Block* b, IROp op, int32_t temp, uint32_t mask, std::initializer_list<Src> sources, IRInst* prior) {
        IRInst* i = Inst(b, op, temp, mask, sources);
        i->SetPriorValueParm(prior, false, c_);
        return i;
    }
    IRInst* Phi(Block* b, int32_t temp, std::initializer_list<IRInst*> operands) {
        IRInst* i = IRInst::Create(IROp::IR_PHI_NODE, c_);
        i->dstCount = 1;
        i->ops[0].type = 0;
        i->ops[0].number = temp;
        i->ops[0].selector = kXyzw;
        uint32_t k = 1;
        for (IRInst* d : operands) i->SetOperandDef(k++, d, c_)->type = 0;
        i->srcCount = static_cast<int32_t>(operands.size());
        b->PrependInst(i);
        if (temp > highestTemp) highestTemp = temp;
        return i;
    }
    // An export reading a value (no allocatable destination), each to an
    // output of its own.
    IRInst* Use(Block* b, std::initializer_list<Src> sources) {
        IRInst* i = Inst(b, IROp::EXPORT_V, -1, kXyzw, sources);
        i->ops[0].type = 10; // EC
        i->ops[0].number = exports++;
        i->SetFlagBit(kFlagFixedOutput);
        return i;
    }
    // A literal load in ENTRY holding four distinct floats.
    IRInst* Literal(float base) {
        IRInst* i = IRInst::Create(IROp::IR_LOAD_CONST, c_);
        i->dstCount = 1;
        i->ops[0].type = kRegTypeK;
        i->ops[0].number = literals++;
        i->ops[0].selector = kXyzw;
        for (uint32_t ch = 0; ch < 4; ++ch) {
            const float f = base + static_cast<float>(ch) * 0.25f;
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            i->SetLiteral(ch, 2, bits);
        }
        CFG::Of(c_)->entry->AppendInst(i);
        return i;
    }

    int32_t highestTemp = -1;
    int32_t exports = 0;
    int32_t literals = 0;

private:
    Compiler* c_;
};

// An if/else whose branches compute a value each from a, copied into the
// phi's temp at the branch ends (out-of-SSA's shape); after the footer
// `use` reads the phi and a.
struct Diamond {
    IRInst *a, *left, *leftCopy, *right, *rightCopy, *phi, *use;
};

inline Diamond MakeDiamond(CFG* graph, ProgramBuilder& p) {
    Diamond d{};
    graph_test::GraphBuilder builder(graph);
    d.a = p.Inst(builder.Current(), IROp::ADD_V, 0, kXyzw, {});
    builder.If();
    d.left = p.Inst(builder.Current(), IROp::ADD_V, 1, kXyzw, {{d.a}, {d.a}});
    d.leftCopy = p.Mov(builder.Current(), 3, d.left);
    builder.Else();
    d.right = p.Inst(builder.Current(), IROp::MUL_V, 2, kXyzw, {{d.a}, {d.a}});
    d.rightCopy = p.Mov(builder.Current(), 3, d.right);
    IfFooterBlock* footer = builder.EndIf();
    d.phi = p.Phi(footer, 3, {d.left, d.right});
    d.use = p.Inst(builder.Current(), IROp::ADD_V, 4, kXyzw, {{d.phi}, {d.a}});
    p.Use(builder.Current(), {{d.use}});
    builder.End();
    return d;
}

// A chip of one register class (the older targets' shape) whose register
// counts are settable; with `spills` it has the spilling flag, tolerates a
// failed colouring and stores spilled values to the spill memory and
// reloads them before every use.
class AllocTarget : public graph_test::GraphTarget {
public:
    AllocTarget() { gprs = 4, extra = 0, clauseTemps = 0, reserved = 0; }
    uint32_t RegisterClassCount() const override { return classes; }
    void GetRegisterClassSizes(int32_t out[4], Compiler*) override {
        out[0] = gprs;
        out[1] = extra;
        out[2] = clauseTemps;
        out[3] = reserved;
    }
    void GetRegisterClassBases(int32_t out[4], Compiler*) override {
        out[0] = 0;
        out[1] = gprs;
        out[2] = gprs + extra;
        out[3] = gprs + extra + clauseTemps;
    }
    uint32_t TargetFlags() const override { return spills ? (flags | kTargetFlagSpilling) : flags; }
    bool HasFeature(uint32_t n) const override { return n < 56 || features.count(n) != 0 || (spills && n == 87); }
    bool RewriteAfterAllocation(CFGBase* g, Compiler* c) override;
    uint32_t PartitionClauses(CFGBase*, Compiler*) override {
        ++repairs;
        return 0;
    }
    void PostAllocationPass(CFGBase*, Compiler*) override { ++postAllocationPasses; }
    bool IsGroupMember(const IRInst* inst) const override { return groupMemberAtHead && inst->OpClass() == 29; }

    uint32_t classes = 1;
    bool spills = false;
    // Answers the group-member question as the unified targets do at a
    // block's head sentinel.
    bool groupMemberAtHead = false;
    // The spill code only counts its calls.
    bool spillCodeDoesNothing = false;
    // Indices of these slots of the spill memory that every call makes
    // after its own (so they stand first in ENTRY), and what was made.
    std::vector<int32_t> extraSlots;
    std::vector<std::pair<IRInst*, int32_t>> extraIndices;
    int32_t spillCodeCalls = 0;
    int32_t repairs = 0;
    int32_t postAllocationPasses = 0;
    std::vector<int32_t> spilledPerRound;
};

inline bool AllocTarget::RewriteAfterAllocation(CFGBase* g, Compiler* c) {
    CFG* cfg = static_cast<CFG*>(g);
    InterferenceGraph* ig = cfg->interference;
    ++spillCodeCalls;
    if (spillCodeDoesNothing) return false;
    IRInst* memory = cfg->GetSpillMemory();
    // The definitions of every spilled node; a node written by several
    // instructions (a phi's copies) is stored to one slot.
    std::map<uint32_t, IRInst*> slotOf;
    std::vector<IRInst*> defs;
    int32_t spilled = 0;
    for (uint32_t n = 0; n < ig->NodeCount(); ++n) spilled += ig->IsSpilled(n) ? 1 : 0;
    spilledPerRound.push_back(spilled);
    auto spilledNode = [&](const IRInst* i) -> int64_t {
        if (!i->HasAllocatableDest()) return -1;
        const uint32_t n = ig->parents[static_cast<uint32_t>(i->ops[0].number)];
        return ig->IsSpilled(n) ? static_cast<int64_t>(n) : -1;
    };
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) {
            const int64_t n = spilledNode(i);
            if (!i->TestFlagBit(kFlagInBlock) || n < 0) continue;
            defs.push_back(i);
            // A fresh slot: a definition spilled before may have joined
            // another node since, whose value is not the one in its old slot.
            if (slotOf.count(static_cast<uint32_t>(n)) == 0) {
                i->SetSpillIndex(nullptr);
                slotOf[static_cast<uint32_t>(n)] = cfg->GetSpillSlotIndex(i, memory);
            }
        }
    auto makeMemoryOp = [&](IROp op, IRInst* slot) {
        IRInst* m = IRInst::Create(op, c);
        m->dstCount = 1;
        m->SetOperandDef(2, slot, c);
        return m;
    };
    for (IRInst* d : defs) {
        IRInst* slot = slotOf[static_cast<uint32_t>(spilledNode(d))];
        d->SetSpillIndex(slot);
        // The definition now lives only up to its store: spilling it again
        // would gain nothing.
        d->SetFlagBit(kFlagNoSpill);
        if (d->Opcode() != Op(IROp::IR_PHI_NODE)) {
            IRInst* store = makeMemoryOp(IROp::STORE, slot);
            store->ops[0].type = kRegTypeSMB;
            store->ops[0].number = memory->ops[0].number;
            // The whole register: a partial write's other channels are the
            // node's too.
            store->ops[0].selector = kXyzw;
            store->SetOperandDef(1, d, c);
            store->SetOperandDef(3, memory, c);
            store->srcCount = 3;
            static_cast<Block*>(d->block)->InsertInstAfter(d, store);
        }
    }
    // Every read of a spilled value reloads it first. A reload lives only
    // up to its reader and is not spilled again, except where it becomes
    // the reader's own register (a partial write's prior value, which joins
    // the partial write's node); a plain copy of a spilled value becomes
    // the reload itself.
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) {
            if (!i->TestFlagBit(kFlagInBlock) || i->Opcode() == Op(IROp::IR_PHI_NODE) || i->IsStoreClass()) continue;
            for (uint32_t k = 1; k <= i->SourceCount(); ++k) {
                IRInst* d = i->GetParm(k);
                if (d == nullptr || spilledNode(d) < 0) continue;
                IRInst* slot = slotOf[static_cast<uint32_t>(spilledNode(d))];
                if (IsPlainMove(i) && i->HasAllocatableDest() && spilledNode(i) < 0) {
                    // In place, so that its readers keep it.
                    i->SetOpInfo(Op(IROp::LOAD));
                    i->SetOperandDef(1, memory, c);
                    i->SetOperandDef(2, slot, c);
                    i->srcCount = 2;
                    break;
                }
                const bool prior = i->TestFlagBit(kFlagPriorValue) && k == i->SourceCount();
                IRInst* load = makeMemoryOp(IROp::LOAD, slot);
                load->SetOperandDef(1, memory, c);
                load->srcCount = 2;
                load->ops[0].type = kRegTypeR;
                load->ops[0].number = static_cast<int32_t>(ig->NewTempNode());
                // The slot holds the whole register the node had (a partial
                // write's other channels too).
                load->ops[0].selector = kXyzw;
                if (!prior) load->SetFlagBit(kFlagNoSpill);
                b->InsertInstBefore(i, load);
                if (prior)
                    i->SetPriorValueParm(load, false, c);
                else
                    i->SetOperandDef(k, load, c);
            }
        }
    for (int32_t slot : extraSlots) extraIndices.emplace_back(NewMemIndex(memory->ops[0].number, slot, cfg, c), slot);
    return true;
}

// A graph of the allocation target with the builder, and the checks every
// allocation test runs after allocating.
class AllocFixture : public graph_test::GraphFixtureOf<AllocTarget> {
protected:
    void SetUp() override {
        GraphFixtureOf<AllocTarget>::SetUp();
        Build();
    }
    // A new program graph (after the target changed, or for the next case
    // of a table).
    void Rebuild() {
        graph->Destroy();
        Build();
        p = ProgramBuilder(&compiler);
        body_ = nullptr;
        checker_.reset();
    }

    // Allocates, then checks: no read finds another value, every temp has a
    // register of its class that the allocator may hand out, every register
    // group is consecutive.
    void Allocate() {
        compiler.tempCounter = static_cast<uint32_t>(p.highestTemp + 1);
        Snapshot();
        AllocateRegisters(graph);
        for (const std::string& problem : Problems()) ADD_FAILURE() << problem;
    }
    // What the program reads, before allocation.
    void Snapshot() {
        checker_ = std::make_unique<test::AllocationChecker>(graph, graph->TotalRegisterCount());
        checker_->Snapshot();
    }
    std::vector<std::string> Problems() {
        if (checker_ == nullptr) Snapshot();
        std::vector<std::string> problems =
            checker_->Run([this](const IRInst* i) { return graph->GetAllocatedDestRegister(i); });
        for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
            for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) {
                if (!i->TestFlagBit(kFlagInBlock) || !i->HasAllocatableDest() || i->TestFlagBit(kFlagGivenRegister))
                    continue;
                const int32_t cls = graph->nodeClass[i->ops[0].number];
                const int32_t r = graph->GetAllocatedDestRegister(i);
                if (r < graph->ClassStart(cls) || r >= graph->ClassEnd(cls) || !graph->IsRegisterAllocatable(r))
                    problems.push_back("%" + std::to_string(i->Id()) + " of class " + std::to_string(cls) + " got R" +
                                       std::to_string(r));
            }
        if (graph->allocationGroups != nullptr)
            for (uint32_t g = 0; g < graph->allocationGroups->Size(); ++g) {
                const AllocationGroup* group = graph->allocationGroups->PtrAt<AllocationGroup>(g);
                for (int32_t k = 1; k < group->count; ++k)
                    if (graph->nodeRegister[group->nodes[k]] != graph->nodeRegister[group->nodes[0]] + k)
                        problems.push_back("group " + std::to_string(g) + " is not consecutive at member " +
                                           std::to_string(k));
            }
        return problems;
    }

    // The program as the graph dump shows it, each allocatable definition
    // followed by its register: the context of a failure.
    std::string AllocatedDump() const {
        std::string s;
        for (const Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
            s += graph_test::BlockText(b) + "\n";
            for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next())
                s += "  " + graph_test::InstText(i) +
                     (i->HasAllocatableDest() ? " -> R" + std::to_string(graph->GetAllocatedDestRegister(i)) : "") +
                     "\n";
        }
        return s;
    }

    // Every definition the program reads, in it or removed by coalescing,
    // names its physical register instead of its node, as the emitters
    // read it; then the allocated program can run on the evaluator.
    void MaterialiseRegisters() {
        std::map<IRInst*, int32_t> reg;
        auto note = [&](IRInst* d) {
            if (d != nullptr && d->HasAllocatableDest() && reg.count(d) == 0)
                reg[d] = graph->GetAllocatedDestRegister(d);
        };
        for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
            for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) {
                note(i);
                for (uint32_t k = 1; k <= i->SourceCount(); ++k) note(i->GetParm(k));
            }
        for (auto& [d, r] : reg) {
            d->ops[0].number = r;
            d->ops[0].type = kRegTypeR;
        }
    }

    // The program's one block between ENTRY and EXIT.
    Block* Body() {
        if (body_ == nullptr) {
            graph_test::GraphBuilder builder(graph);
            builder.End();
            body_ = builder.Current();
        }
        return body_;
    }
    int32_t RegOf(const IRInst* i) const { return graph->GetAllocatedDestRegister(i); }

    ProgramBuilder p{&compiler};

private:
    Block* body_ = nullptr;
    std::unique_ptr<test::AllocationChecker> checker_;
};

} // namespace sc::alloc_test
