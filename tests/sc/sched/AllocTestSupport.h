#pragma once
// Shared pieces of the register-allocation tests: a program builder for
// unscheduled fixtures (each instruction its own group unless asked), made
// on the program graph of the graph tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "sc/core/IRInst.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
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
constexpr uint32_t kReadX = 0x04040400;
constexpr uint32_t kReadY = 0x04040104;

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
    // An instruction writing physical register r.
    IRInst* Fixed(Block* b, IROp op, int32_t r, uint32_t mask, std::initializer_list<Src> sources) {
        IRInst* i = Inst(b, op, -1, mask, sources);
        i->ops[0].number = r;
        i->SetFlagBit(kFlagGivenRegister);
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
    // An export reading a value (no allocatable destination).
    IRInst* Use(Block* b, std::initializer_list<Src> sources) {
        IRInst* i = Inst(b, IROp::EXPORT_V, -1, kXyzw, sources);
        i->ops[0].type = 10; // EC
        i->ops[0].number = 0;
        i->SetFlagBit(kFlagFixedOutput);
        return i;
    }

    int32_t highestTemp = -1;

private:
    Compiler* c_;
};

} // namespace sc::alloc_test
