#pragma once
// Shared pieces of the SSA optimiser tests: a graph fixture with helpers
// that place instructions already in SSA form (sources bound to their
// defining instructions, destinations numbered by instruction id), and the
// option switches the passes read.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "sc/core/IRInst.h"
#include "sc/core/RegTypes.h"
#include "tests/sc/graph/GraphTestSupport.h"

namespace sc::opt_test {

constexpr uint32_t kMaskAllChannels = 0x00000000;
constexpr uint32_t kMaskX = 0x01010100;
constexpr uint32_t kMaskNone = 0x01010101;

inline uint32_t FloatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

class OptFixture : public graph_test::GraphFixture {
protected:
    // Turns option flag n on (compiler bit and target feature).
    void Enable(uint32_t n) {
        compiler.SetOption(n);
        target.features.insert(n);
    }
    void Disable(uint32_t n) {
        compiler.ClearOption(n);
        target.features.erase(n);
    }

    // An instruction in SSA form: destination R numbered by its id, every
    // channel written, exactly the given sources, bound to their
    // definitions (identity selectors), no use lists.
    IRInst* Def(Block* b, IROp op, std::initializer_list<IRInst*> sources = {}) {
        IRInst* i = Make(op);
        i->dstCount = 1;
        i->ops[0].type = 0;
        i->ops[0].number = static_cast<int32_t>(i->Id());
        i->SetDestSwizzleWord(kMaskAllChannels);
        uint32_t k = 1;
        for (IRInst* s : sources) {
            i->SetOperandDef(k, s, &compiler);
            i->SetSwizzleWord(k, kSwizzleIdentity);
            ++k;
        }
        i->srcCount = static_cast<int32_t>(k - 1);
        b->AppendInst(i);
        return i;
    }
    // A float literal load (type K) of four values.
    IRInst* Literal(Block* b, float x, float y, float z, float w) {
        IRInst* i = Make(IROp::IR_LOAD_CONST);
        i->ops[0].type = kRegTypeK;
        i->ops[0].number = static_cast<int32_t>(i->Id());
        i->SetDestSwizzleWord(kMaskAllChannels);
        const float v[4] = {x, y, z, w};
        for (uint32_t c = 0; c < 4; ++c) i->SetLiteral(c, 2, FloatBits(v[c]));
        b->AppendInst(i);
        return i;
    }
    IRInst* Literal(Block* b, float v) { return Literal(b, v, v, v, v); }
    // An output of register (type, number) fed by a value, registered as a
    // root, writing the channels of mask.
    IRInst* Output(Block* b, IRInst* value, uint32_t type = 10, int32_t number = 0, uint32_t mask = kMaskAllChannels) {
        IRInst* i = Make(IROp::EXPORT_V);
        i->ops[0].type = type;
        i->ops[0].number = number;
        i->SetDestSwizzleWord(mask);
        i->SetOperandDef(1, value, &compiler);
        i->SetSwizzleWord(1, kSwizzleIdentity);
        b->AppendInst(i);
        return i;
    }
    int32_t Uses(const IRInst* i) const { return i->NumUses(graph->useCountBase); }
    bool InBlock(const IRInst* i) const { return i->TestFlagBit(kFlagInBlock); }
    bool Pinned(const IRInst* i) const { return i->TestFlagBit(kFlagPinned); }
};

} // namespace sc::opt_test
