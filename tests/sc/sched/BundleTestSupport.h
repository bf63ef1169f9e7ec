#pragma once
// Shared pieces of the five-slot model tests: a compiler with the target of
// a unified kind (its real opcode table and its BundleMachineModel), a
// program graph, and builders for the values and instructions a group reads.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/sched/BundleMachineModel.h"
#include "sc/targets/UnifiedTarget.h"
#include "tests/sc/targets/TargetTestSupport.h"

namespace sc::test {

// The unified kinds, and the ones whose target answers the kind-dependent
// questions with true.
inline const std::vector<uint32_t>& UnifiedKinds() {
    static const std::vector<uint32_t> kinds = {5, 6, 7, 8, 9, 10, 11};
    return kinds;
}
inline bool KindIsSecondGeneration(uint32_t kind) { return kind == 8 || kind == 10 || kind == 11; }
inline bool KindHasHalfReads(uint32_t kind) { return kind == 10 || kind == 11; }
inline bool KindMovaGprUsesX(uint32_t kind) { return kind == 6 || kind == 9; }

// A selector word from text: "xyzw" is identity, '_' reads nothing.
inline uint32_t Sel(const std::string& s) {
    uint32_t word = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const char ch = c < s.size() ? s[c] : '_';
        const uint32_t b = ch == 'x' ? 0 : ch == 'y' ? 1 : ch == 'z' ? 2 : ch == 'w' ? 3 : 4;
        word |= b << (8 * c);
    }
    return word;
}

// A write mask from the written channels: "xy" writes x and y.
inline uint32_t Mask(const std::string& channels) {
    uint32_t word = 0x01010101;
    for (char ch : channels) {
        const uint32_t c = ch == 'x' ? 0 : ch == 'y' ? 1 : ch == 'z' ? 2 : 3;
        word &= ~(0xFFu << (8 * c));
    }
    return word;
}

constexpr uint32_t kHalf = 0x3F000000u; // 0.5
constexpr uint32_t kTwo = 0x40000000u;  // 2.0

class BundleFixture : public testing_support::CompilerFixture {
protected:
    // Builds the target set of a unified kind with its models and the
    // graph the model asks for the program kind and the deferred literal.
    BundleMachineModel* Use(uint32_t kind) {
        ResetOpInfoForTests();
        UseKind(kind);
        if (compiler()->irArena == nullptr) compiler()->CreateArenas();
        compiler()->cfg = &graph_;
        graph_.flags = 0;
        graph_.deferredLiteral = nullptr;
        model_ = static_cast<BundleMachineModel*>(current()->machineModel);
        EXPECT_NE(model_, nullptr) << kind;
        model_->Reset();
        return model_;
    }
    BundleMachineModel& model() { return *model_; }
    UnifiedTarget* unified() { return static_cast<UnifiedTarget*>(current()); }

    // A value in a general register (its defining instruction).
    IRInst* Value() {
        IRInst* v = IRInst::Create(IROp::ADD_V, compiler());
        v->GetOperand(0)->type = kRegTypeR;
        v->GetOperand(0)->number = static_cast<int32_t>(v->Id());
        return v;
    }
    // A constant-file register (type C by default) with some components
    // known: pairs of (component, value).
    IRInst* Constant(int32_t number, std::vector<std::pair<uint32_t, uint32_t>> known = {}, uint32_t type = kRegTypeC,
                     uint32_t kind = 2) {
        IRInst* c = IRInst::Create(IROp::IR_LOAD_CONST, compiler());
        c->GetOperand(0)->type = type;
        c->GetOperand(0)->number = number;
        for (const auto& [component, value] : known) c->SetLiteral(component, kind, value);
        return c;
    }
    // A K literal with the value in every component.
    IRInst* Literal(uint32_t value, uint32_t kind = 2) {
        return Constant(900 + static_cast<int32_t>(literalSerial_++), {{0, value}, {1, value}, {2, value}, {3, value}},
                        kRegTypeK, kind);
    }
    // An instruction writing `mask` and reading the given sources, each
    // with its selector.
    struct Src {
        IRInst* def;
        uint32_t sel;
    };
    IRInst* Inst(IROp op, const std::string& mask, std::vector<Src> sources) {
        IRInst* inst = IRInst::Create(op, compiler());
        inst->GetOperand(0)->type = kRegTypeR;
        inst->GetOperand(0)->number = static_cast<int32_t>(inst->Id());
        inst->SetDestSwizzleWord(Mask(mask));
        uint32_t k = 1;
        for (const Src& s : sources) {
            inst->SetOperandDef(k, s.def, compiler());
            inst->SetSwizzleWord(k, s.sel);
            ++k;
        }
        return inst;
    }
    // CanAddInst, and AddInst when it fits.
    bool Add(IRInst* inst) {
        if (!model_->CanAddInst(inst)) return false;
        model_->AddInst(inst);
        return true;
    }

    static constexpr uint32_t kRegTypeR = 0;
    BundleMachineModel* model_ = nullptr;
    uint32_t literalSerial_ = 0;
};

} // namespace sc::test
