#pragma once
// Shared pieces of the scheduler tests: a machine model standing in for a
// chip (until the chip models exist), a compiler fixture with arenas and the
// core's test target and graph, and builders for instructions, nodes and
// edges.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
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

// A chip whose groups hold up to `capacity` instructions that take a slot.
// Everything the scheduler asks is settable, so tests reach every path of
// the loop: the slot class (per opcode or for all), an extra fit test, the
// latency of data edges by producer opcode, flexibility and unit switches,
// dot kinds and the piece ExpandDot builds, clause answers, the window and
// the fetch-phase sizes. Calls of Reset are counted, and `log` records the
// group operations when `logging` is on.
class TestMachineModel : public MachineModel {
public:
    explicit TestMachineModel(Compiler* compiler, uint32_t groupCapacity = 2)
        : MachineModel(compiler), capacity(groupCapacity) {}

    void Reset() override {
        ++resets;
        group.clear();
        slotsUsed = 0;
        MachineModel::Reset();
    }
    bool CanAddInst(IRInst* inst) override {
        const bool ok = (GetSlotClass(inst) == kSlotClassNone || slotsUsed < capacity) && (!fits || fits(inst));
        if (logging) log.push_back(std::string(ok ? "fit " : "refuse ") + std::to_string(inst->Id()));
        return ok;
    }
    void AddInst(IRInst* inst) override {
        group.push_back(inst);
        if (GetSlotClass(inst) != kSlotClassNone) ++slotsUsed;
        groupUsed = static_cast<uint32_t>(group.size());
        if (logging) log.push_back("add " + std::to_string(inst->Id()));
    }
    void CloseGroup() override {
        ++closes;
        if (clauseGroups > 0 && ++groupsInClause >= clauseGroups && clauseEndsLeft != 0) {
            if (clauseEndsLeft > 0) --clauseEndsLeft;
            groupsInClause = 0;
            clauseJustEnded = true;
        } else {
            clauseJustEnded = false;
        }
        if (forcedBreak) {
            forcedBreak = false;
            groupsInClause = 0;
            clauseJustEnded = true;
        }
        Reset();
    }
    bool IsClauseEmpty() const override { return clauseJustEnded; }
    void ForceClauseBreak() override {
        ++forcedBreaks;
        forcedBreak = true;
    }
    bool HasClauseRoom(int32_t) const override { return clauseRoom; }
    void AddClauseSlots(int32_t slots) override { clauseSlotsAdded += slots; }
    bool GetGroupVacancy(GroupVacancy* out) const override {
        if (!vacancy) return false;
        *out = *vacancy;
        return true;
    }
    bool IsGroupFull() const override { return slotsUsed >= capacity; }
    int32_t GetSlotClass(const IRInst* inst) const override {
        auto it = slotClassByOpcode.find(inst->Opcode());
        return it != slotClassByOpcode.end() ? it->second : slotClass;
    }
    bool CanUseEitherUnit(const IRInst* /*inst*/) const override { return eitherUnit; }
    bool IsFlexible(const SchedNode* node) const override { return flexible && flexible(node); }
    bool TrySwitchUnit(SchedNode* node, int32_t, LastWriterTables) override { return switchUnit && switchUnit(node); }
    void SwitchUnit(SchedNode* node) override { switched.push_back(node); }
    bool TryPlaceInChannel(SchedNode* node, int32_t channel) override {
        placedInChannel.push_back(channel);
        return placeInChannel && placeInChannel(node, channel);
    }
    SchedNode* TryPackIntoGroup(SchedNode* node, LastWriterTables, int32_t) override {
        return packIntoGroup ? packIntoGroup(node) : nullptr;
    }
    bool GetEdgeLatency(const IRInst* producer, const IRInst*, int32_t, int32_t* latency) const override {
        auto it = latencyByProducer.find(producer->Opcode());
        if (it == latencyByProducer.end()) return false;
        *latency = it->second;
        return true;
    }
    int32_t DefaultLatency() const override { return defaultLatency; }
    int32_t GetDotKind(const IRInst* inst) const override {
        auto it = dotKinds.find(inst->Opcode());
        return it != dotKinds.end() ? it->second : 0;
    }
    IRInst* ExpandDot(IRInst* inst, int32_t* component, int32_t* channel) override {
        return expandDot ? expandDot(inst, component, channel) : nullptr;
    }
    bool UseWindowedMode(int32_t fetchCount, int32_t height, int32_t cycles, int32_t liveInCount,
                         int32_t fetchNodes) const override {
        if (windowedAnswer >= 0) return windowedAnswer != 0;
        return MachineModel::UseWindowedMode(fetchCount, height, cycles, liveInCount, fetchNodes);
    }
    int32_t WindowSize() const override { return windowSize; }
    int32_t FetchPhaseSize() const override { return phaseSize; }
    bool ConstantBuffersEquivalent(int32_t a, int32_t b) const override {
        return equivalentBuffers && equivalentBuffers(a, b);
    }
    IRInst* MakeMova(IRInst* existing, bool rounding, bool integer, bool targetOpcode) override {
        ++movasMade;
        movaExisting.push_back(existing);
        return MachineModel::MakeMova(existing, rounding, integer, targetOpcode);
    }

    uint32_t capacity;
    std::vector<IRInst*> group;
    uint32_t slotsUsed = 0;
    uint32_t resets = 0;
    uint32_t closes = 0;
    int32_t slotClass = kSlotClassWholeGroup;
    std::map<uint32_t, int32_t> slotClassByOpcode;
    bool eitherUnit = false;
    std::function<bool(const IRInst*)> fits;
    std::function<bool(const SchedNode*)> flexible;
    std::function<bool(SchedNode*)> switchUnit;
    std::function<bool(SchedNode*, int32_t)> placeInChannel;
    std::function<SchedNode*(SchedNode*)> packIntoGroup;
    std::vector<SchedNode*> switched;
    std::vector<int32_t> placedInChannel;
    std::map<uint32_t, int32_t> latencyByProducer;
    int32_t defaultLatency = 1;
    std::map<uint32_t, int32_t> dotKinds;
    std::function<IRInst*(IRInst*, int32_t*, int32_t*)> expandDot;
    int32_t windowedAnswer = -1; // -1: the base rule
    int32_t windowSize = 10000;
    int32_t phaseSize = 8;
    std::function<bool(int32_t, int32_t)> equivalentBuffers;
    // Clause answers: a clause ends after this many groups (0: never).
    int32_t clauseGroups = 0;
    int32_t clauseEndsLeft = -1; // clause ends still to come (-1: no limit)
    int32_t groupsInClause = 0;
    bool clauseJustEnded = false;
    bool forcedBreak = false;
    int32_t forcedBreaks = 0;
    bool clauseRoom = false;
    int32_t clauseSlotsAdded = 0;
    const GroupVacancy* vacancy = nullptr;
    uint32_t movasMade = 0;
    std::vector<IRInst*> movaExisting; // the instruction each MakeMova call was handed
    bool logging = false;
    std::vector<std::string> log;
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
        from->Succs()->PushBack(phase(), e);
        to->Preds()->PushBack(phase(), e);
        return e;
    }

    int32_t nextPosition = 0;
};

} // namespace sc::test
