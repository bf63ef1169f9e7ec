#pragma once
// Shared pieces of the scheduler tests: a machine model standing in for a
// chip (until the chip models exist), a compiler fixture with arenas and the
// core's test target and graph, and builders for instructions, nodes and
// edges.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sc/core/Arena.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/RegTypes.h"
#include "sc/sched/MachineModel.h"
#include "sc/sched/SchedGraph.h"
#include "tests/sc/core/CoreTestSupport.h"

namespace sc::test {

// A chip whose groups hold up to `capacity` instructions of any kind. The
// slot class and the either-unit answer are settable, and calls of Reset
// are counted, so tests see which virtual operations the base asks.
class TestMachineModel : public MachineModel {
public:
    explicit TestMachineModel(Compiler* compiler, uint32_t groupCapacity = 2)
        : MachineModel(compiler), capacity(groupCapacity) {}

    void Reset() override {
        ++resets;
        group.clear();
        MachineModel::Reset();
    }
    bool CanAddInst(IRInst* /*inst*/) override { return group.size() < capacity; }
    void AddInst(IRInst* inst) override {
        group.push_back(inst);
        groupUsed = static_cast<uint32_t>(group.size());
    }
    bool IsGroupFull() const override { return group.size() >= capacity; }
    int32_t GetSlotClass(const IRInst* /*inst*/) const override { return slotClass; }
    bool CanUseEitherUnit(const IRInst* /*inst*/) const override { return eitherUnit; }

    uint32_t capacity;
    std::vector<IRInst*> group;
    uint32_t resets = 0;
    int32_t slotClass = kSlotClassWholeGroup;
    bool eitherUnit = false;
};

// The number of a register type, found by its name.
inline uint32_t RegTypeNamed(const std::string& name) {
    for (uint32_t t = 0; t < kRegTypeCount; ++t) {
        const RegTypeRow* row = FindRegTypeRow(t);
        if (row != nullptr && row->name != nullptr && name == row->name) return t;
    }
    ADD_FAILURE() << "no register type " << name;
    return kRegTypeNone;
}

class SchedFixture : public ::testing::Test, public CoreFixture {
protected:
    Arena* phase() { return compiler.phaseArena; }

    // An instruction writing the given mask (one byte per channel, 0 =
    // written) of a register of the given type.
    IRInst* MakeInst(IROp op, uint32_t destType = 0, uint32_t destMask = 0) {
        IRInst* inst = Make(op);
        inst->GetOperand(0)->type = destType;
        inst->GetOperand(0)->number = 1;
        inst->SetDestSwizzleWord(destMask);
        return inst;
    }
    SchedNode* MakeNode(IROp op, int32_t issueCycle = kNotIssued) {
        SchedNode* n = SchedNode::Create(phase(), MakeInst(op), nextPosition++);
        n->issueCycle = issueCycle;
        return n;
    }
    // An edge from `from` to `to`, in both nodes' arrays.
    SchedEdge* Connect(SchedNode* from, SchedNode* to, int32_t kind = kEdgeData, bool fromIsFetch = false) {
        SchedEdge* e = SchedEdge::Create(phase());
        e->from = from;
        e->to = to;
        e->kind = kind;
        e->fromIsFetch = fromIsFetch ? 1 : 0;
        from->succs->PushBackPtr(e);
        to->preds->PushBackPtr(e);
        return e;
    }

    int32_t nextPosition = 0;
};

} // namespace sc::test
