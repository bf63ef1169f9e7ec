#pragma once
// Pieces of the scheduling-pass tests: a target whose machine model is the
// scriptable test model, a compiler with a real program graph, builders of
// SSA instructions in blocks, the scheduler's invariant checker (run after
// every step of every scheduled block), and the issue groups a scheduled
// block ends with.
//
// The invariants: every node is on at most one list, and a node on a list
// is found there; pendingPreds counts the predecessors of the block that
// have not issued; each channel's pendingReaders counts the data edges
// carrying it whose consumer has not issued; and at the end of the block
// every node has issued or left the program.

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/Swizzle.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/FetchModel.h"
#include "sc/sched/Scheduler.h"
#include "tests/sc/graph/GraphTestSupport.h"
#include "tests/sc/sched/SchedTestSupport.h"

namespace sc::test {

// A selector word from letters x, y, z, w and '_' (not read).
inline uint32_t Sel(const char* s) {
    uint32_t w = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t b = 4;
        switch (s[c]) {
            case 'x': b = 0; break;
            case 'y': b = 1; break;
            case 'z': b = 2; break;
            case 'w': b = 3; break;
            default: b = 4; break;
        }
        w |= b << (8 * c);
    }
    return w;
}
// A write mask from the written channels' letters ("xy" writes x and y).
inline uint32_t Mask(const char* channels) {
    uint32_t m = 0x01010101;
    for (const char* p = channels; *p != 0; ++p) {
        const uint32_t c = *p == 'x' ? 0 : *p == 'y' ? 1 : *p == 'z' ? 2 : 3;
        m &= ~(0xFFu << (8 * c));
    }
    return m;
}

class SchedTarget : public graph_test::GraphTarget {
public:
    MachineModel* GetMachineModel() override { return machine; }
    FetchModel* GetFetchModel() override { return fetch; }
    bool HasAluClauses() const override { return aluClauses; }
    bool OrdersKillsBeforeOutputs() const override { return killsFirst; }
    bool SeesThroughIndexProjections() const override { return throughIndex; }
    uint32_t FetchDepthLimit() const override { return fetchDepthLimit; }
    uint32_t OutputAllocationLimit() const override { return outputLimit; }
    uint32_t AddressRegisterChannels() const override { return addressChannels; }
    uint32_t GetSchedParamA() const override { return locks; }
    uint32_t GetSchedParamB() const override { return widestLine; }
    bool Capability73() const override { return keepsLit; }
    bool AllowsChannelRemap(const IRInst*) const override { return remap; }

    MachineModel* machine = nullptr;
    FetchModel* fetch = nullptr;
    bool aluClauses = false, killsFirst = false, throughIndex = false, keepsLit = false, remap = true;
    uint32_t fetchDepthLimit = 1024, outputLimit = 0x7fffffff, addressChannels = 4;
    uint32_t locks = 2, widestLine = 32;
};

// The selector of a source that reads the component of each channel the
// instruction writes (identity on the written channels).
constexpr uint32_t kReadWritten = 0xFFFFFFFF;

struct Src {
    IRInst* def;
    uint32_t selector = kReadWritten;
    uint32_t modifiers = 0;
};

// Checks the scheduler's invariants; the empty answer means they hold.
inline std::string SchedulerProblems(const Scheduler& s, bool blockEnd) {
    std::string out;
    std::map<const SchedNode*, int> onLists;
    auto count = [&](const DList& list) {
        for (const DListNode* p = list.First(); p != nullptr && p->next != nullptr; p = p->next)
            ++onLists[static_cast<const SchedNode*>(p)];
    };
    for (const DList* l :
         {&s.fetchReady, &s.aluReady, &s.waiting, &s.carried, &s.presubList, &s.ldsList, &s.specialLists[0],
          &s.specialLists[1], &s.specialLists[2], &s.groupedWaiting, &s.specialSorted, &s.issueGroup.overflow})
        count(*l);
    std::set<const SchedNode*> inBlock;
    std::vector<const SchedNode*> all;
    for (uint32_t i = 0; i < s.nodes->Size(); ++i) {
        inBlock.insert(s.nodes->PtrAt<SchedNode>(i));
        all.push_back(s.nodes->PtrAt<SchedNode>(i));
    }
    for (uint32_t i = 0; i < s.liveInNodes->Size(); ++i) all.push_back(s.liveInNodes->PtrAt<SchedNode>(i));
    auto name = [](const SchedNode* n) { return "%" + std::to_string(n->inst->Id()); };
    std::map<const SchedNode*, int32_t> readers[4];
    for (const SchedNode* n : all) {
        if (onLists[n] > 1) out += name(n) + " on " + std::to_string(onLists[n]) + " lists; ";
        if (n->prev != nullptr && onLists[n] == 0) out += name(n) + " linked but on no list; ";
        if (inBlock.count(n) == 0) continue;
        int32_t pending = 0;
        for (uint32_t k = 0; k < n->NumPreds(); ++k) {
            const SchedEdge* e = n->Pred(k);
            if (e->to != n) out += name(n) + " holds an edge ending elsewhere; ";
            bool inSuccs = false;
            for (uint32_t j = 0; j < e->from->NumSuccs(); ++j)
                if (e->from->Succ(j) == e) inSuccs = true;
            if (inSuccs && inBlock.count(e->from) != 0 && e->from->issueCycle == kNotIssued) ++pending;
            if (e->kind == kEdgeData && n->issueCycle == kNotIssued)
                for (uint32_t c = 0; c < 4; ++c)
                    if (e->channels[c] != 0) ++readers[c][e->from];
        }
        if (n->issueCycle == kNotIssued && pending != n->pendingPreds)
            out += name(n) + " pendingPreds " + std::to_string(n->pendingPreds) + " but " + std::to_string(pending) +
                   " unissued; ";
        if (blockEnd && n->issueCycle == kNotIssued) out += name(n) + " never issued; ";
    }
    for (const SchedNode* n : all)
        for (uint32_t c = 0; c < 4; ++c)
            if (n->pendingReaders[c] != readers[c][n])
                out += name(n) + " pendingReaders[" + std::to_string(c) + "] " + std::to_string(n->pendingReaders[c]) +
                       " but " + std::to_string(readers[c][n]) + " readers; ";
    return out;
}

class LoopFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetOpInfoForTests();
        target.machine = &model;
        target.fetch = &fetchModel;
        compiler.target = &target;
        compiler.CreateArenas();
        graph = ArenaNew<CFG>(compiler.irArena, &compiler);
        compiler.cfg = graph;
        graph->flags |= kGraphKindPixel;
        graph->BuildFromIL(nullptr);
    }
    void TearDown() override {
        graph->Destroy();
        compiler.cfg = nullptr;
        compiler.ReleaseArenas();
    }

    // Option n in force (the compiler's bit and the target's feature) or not.
    void Option(uint32_t n, bool on) {
        if (on) {
            compiler.SetOption(n);
            target.features.insert(n);
        } else {
            compiler.ClearOption(n);
            target.features.erase(n);
        }
    }

    // The option flags a test fixture starts from.
    void Options(std::initializer_list<uint32_t> on, std::initializer_list<uint32_t> off) {
        for (uint32_t n : on) Option(n, true);
        for (uint32_t n : off) Option(n, false);
    }

    // A value the block keeps: read by nothing, but never dead.
    static IRInst* Kept(IRInst* inst) {
        inst->SetFlagBit(kFlagNeverDead);
        return inst;
    }
    // A value of no node at the top of the block, named P.
    IRInst* Phi(Block* b, const char* name = "P") { return Named(name, Emit(b, IROp::IR_PHI_NODE, "xyzw", {})); }

    // The fatal error code a full schedule raises, 0 when none.
    uint32_t ScheduleError() {
        try {
            Schedule();
        } catch (const FatalError& e) {
            return e.code;
        }
        return 0;
    }

    // Two blocks in a row between ENTRY and EXIT.
    std::pair<Block*, Block*> TwoBlocks() {
        Block* first = Block::Make<Block>(&compiler);
        Block* second = Block::Make<Block>(&compiler);
        graph->InsertBlockBefore(graph->exit, first);
        graph->InsertBlockBefore(graph->exit, second);
        Block::AddEdge(graph->entry, first);
        Block::AddEdge(first, second);
        Block::AddEdge(second, graph->exit);
        return {first, second};
    }

    // A block between ENTRY and EXIT, the only one of the program.
    Block* SingleBlock() {
        Block* b = Block::Make<Block>(&compiler);
        graph->InsertBlockBefore(graph->exit, b);
        Block::AddEdge(graph->entry, b);
        Block::AddEdge(b, graph->exit);
        return b;
    }

    // An SSA instruction appended to b: destination of the given type and
    // mask numbered by its id, the sources bound to their definitions.
    IRInst* Emit(Block* b, IROp op, const char* channels, std::vector<Src> sources, uint32_t destType = 0) {
        IRInst* i = IRInst::Create(op, &compiler);
        i->ops[0].type = destType;
        i->ops[0].number = static_cast<int32_t>(i->Id());
        i->SetDestSwizzleWord(Mask(channels));
        if (i->dstCount == 0) i->dstCount = 1;
        i->srcCount = static_cast<int32_t>(sources.size());
        for (uint32_t k = 0; k < sources.size(); ++k) {
            IROperand* o = i->GetOperand(k + 1);
            if (o == nullptr) {
                i->SetOperandDef(k + 1, sources[k].def, &compiler);
                o = i->GetOperand(k + 1);
            }
            o->def = sources[k].def;
            o->selector =
                sources[k].selector != kReadWritten
                    ? sources[k].selector
                    : Swizzle::KeepFlaggedChannels(Swizzle::kIdentity, WriteMask::WrittenFlags(Mask(channels)));
            o->modifiers = sources[k].modifiers;
            o->type = sources[k].def != nullptr ? sources[k].def->ops[0].type : kRegTypeNone;
        }
        if (b != nullptr) b->AppendInst(i);
        return i;
    }
    // The instruction continues the partial-write chain of prior.
    static IRInst* Prior(IRInst* inst, IRInst* prior, Compiler* c) {
        inst->SetPriorValueParm(prior, false, c);
        return inst;
    }

    static IRInst* PriorValueOf(const IRInst* inst) {
        return inst->TestFlagBit(kFlagPriorValue) ? inst->GetParm(inst->SourceCount()) : nullptr;
    }

    // The shader set-up, then the block's graph, register groups and
    // priorities, as the issue loop starts with them.
    void Prepare(Block* b) {
        ASSERT_TRUE(scheduler.BeginShader(graph));
        scheduler.BuildDag(b);
        scheduler.BuildRegisterGroups();
        scheduler.ComputePriorities(0);
        scheduler.cycle = 1;
    }

    // Runs the pass with the invariant checker after every step.
    void Schedule() {
        scheduler.stepObserver = &Observe;
        scheduler.stepObserverContext = this;
        scheduler.Run(graph);
    }
    static void Observe(Scheduler* s, void* context, bool done) {
        auto* self = static_cast<LoopFixture*>(context);
        ++self->steps;
        for (uint32_t i = 0; i < s->nodes->Size(); ++i) {
            const SchedNode* n = s->nodes->PtrAt<SchedNode>(i);
            if (n->issueCycle != kNotIssued) self->issued[n->inst->Id()] = n->issueCycle;
        }
        const std::string problems = SchedulerProblems(*s, done);
        if (!problems.empty() && self->firstProblem.empty()) self->firstProblem = problems;
    }

    // Names for instructions in edge and group texts.
    IRInst* Named(const char* name, IRInst* inst) {
        names[inst->Id()] = name;
        return inst;
    }
    std::string NameOf(const IRInst* inst) const {
        auto it = names.find(inst->Id());
        return it != names.end() ? it->second : "%" + std::to_string(inst->Id());
    }
    // One line per edge of the block's graph, producers in node order
    // (live-in producers last), each producer's edges in creation order:
    // "from->to k<kind> <channels> o<operand>.<subOperand> l<latency>"; a
    // live-in producer is written "in:<name>".
    std::string EdgeText() const {
        std::string out;
        auto line = [&](const SchedNode* n, bool liveIn) {
            for (uint32_t k = 0; k < n->NumSuccs(); ++k) {
                const SchedEdge* e = n->Succ(k);
                std::string ch;
                for (uint32_t c = 0; c < 4; ++c) ch += e->channels[c] != 0 ? "xyzw"[c] : '_';
                out += (liveIn ? "in:" : "") + NameOf(n->inst) + "->" + NameOf(e->to->inst) + " k" +
                       std::to_string(e->kind) + " " + ch + " o" + std::to_string(e->operand) + "." +
                       std::to_string(e->subOperand) + " l" + std::to_string(e->latency) + "\n";
            }
        };
        for (uint32_t i = 0; i < scheduler.nodes->Size(); ++i) line(scheduler.nodes->PtrAt<SchedNode>(i), false);
        for (uint32_t i = 0; i < scheduler.liveInNodes->Size(); ++i)
            line(scheduler.liveInNodes->PtrAt<SchedNode>(i), true);
        return out;
    }
    // The groups with names: "[a b] [c]".
    std::string NamedGroups(const Block* b) const {
        std::string s;
        for (IRInst* i : graph_test::Insts(b)) {
            if (s.empty() || s.back() == ']')
                s += s.empty() ? "[" : " [";
            else
                s += " ";
            s += NameOf(i);
            if (!i->TestFlagBit(kFlagGroupedWithNext)) s += "]";
        }
        if (!s.empty() && s.back() != ']') s += "]";
        return s;
    }

    // The block's groups, by the instructions' ids in group order.
    static std::vector<std::vector<uint32_t>> Groups(const Block* b) {
        std::vector<std::vector<uint32_t>> groups(1);
        for (IRInst* i : graph_test::Insts(b)) {
            groups.back().push_back(i->Id());
            if (!i->TestFlagBit(kFlagGroupedWithNext)) groups.emplace_back();
        }
        if (groups.back().empty()) groups.pop_back();
        return groups;
    }
    // The same as text: "[1 2] [3]".
    static std::string GroupText(const Block* b) {
        std::string s;
        for (const auto& g : Groups(b)) {
            if (!s.empty()) s += " ";
            s += "[";
            for (size_t k = 0; k < g.size(); ++k) s += (k > 0 ? " " : "") + std::to_string(g[k]);
            s += "]";
        }
        return s;
    }
    // Every source defined in the block stands in an earlier group than
    // its reader (a value is read after the group that writes it). The
    // prior value of a partial write is no read: both write one register;
    // constant-cache and address-register loads serve their own group.
    static std::string OrderProblems(const Block* b) {
        std::map<const IRInst*, size_t> groupOf;
        size_t g = 0;
        for (IRInst* i : graph_test::Insts(b)) {
            groupOf[i] = g;
            if (!i->TestFlagBit(kFlagGroupedWithNext)) ++g;
        }
        std::string out;
        for (IRInst* i : graph_test::Insts(b)) {
            const uint32_t reads =
                i->TestFlagBit(kFlagPriorValue) && i->SourceCount() > 0 ? i->SourceCount() - 1 : i->SourceCount();
            for (uint32_t k = 1; k <= reads; ++k) {
                const IRInst* d = i->GetParm(k);
                if (d == nullptr || groupOf.count(d) == 0 || d->OpClass() == 24 || d->IsPresubtract()) continue;
                if (IsOp(d, IROp::IR_PHI_NODE)) continue;
                // An address-register load is read in its own group.
                if (d->ops[0].type == 35) continue;
                if (groupOf[d] >= groupOf[i] && !(groupOf[d] == groupOf[i] && d->IsProjectionType73()))
                    out += "%" + std::to_string(i->Id()) + " reads %" + std::to_string(d->Id()) + " too early; ";
            }
        }
        return out;
    }
    static bool IsOp(const IRInst* i, IROp op) { return i->Opcode() == Op(op); }

    TestAllocator alloc;
    SchedTarget target;
    Compiler compiler{&TestAllocator::Alloc, &TestAllocator::Release, &alloc};
    TestMachineModel model{&compiler, 2};
    FetchModel fetchModel;
    CFG* graph = nullptr;
    Scheduler scheduler;
    std::map<uint32_t, std::string> names;
    // The issue cycle of each instruction's node, as seen after the steps.
    std::map<uint32_t, int32_t> issued;
    int32_t steps = 0;
    std::string firstProblem;
};

} // namespace sc::test
