#pragma once
// Programs for the SSA construction tests, written the way the IL
// translation leaves them: instructions on registers, bound through the
// register table, in structured regions. Run before and after a pass on
// the reference evaluator, they must give the same outputs.

#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "sc/core/IRUtils.h"
#include "sc/opt/SSA.h"
#include "sc/sched/ChannelLiveness.h"
#include "tests/sc/eval/IREvaluator.h"
#include "tests/sc/opt/OptTestSupport.h"

namespace sc::opt_test {

constexpr uint32_t kRegTypeEC = 10;

// A source: a temporary register number or a float literal.
struct Src {
    Src(int32_t r) : reg(r) {} // NOLINT: a register number reads as a source
    Src(double f) : literal(true), value(static_cast<float>(f)) {}
    int32_t reg = 0;
    bool literal = false;
    float value = 0;
    uint32_t type = 0;
    uint32_t selector = kSwizzleIdentity;
    bool neg = false;
};

inline Src Reg(int32_t n, uint32_t type) {
    Src s(n);
    s.type = type;
    return s;
}
inline Src Neg(Src s) {
    s.neg = true;
    return s;
}
inline Src Swz(Src s, uint32_t selector) {
    s.selector = selector;
    return s;
}

class SSAFixture : public OptFixture {
protected:
    void SetUp() override {
        OptFixture::SetUp();
        Build();
        for (uint32_t& k : graph->defaultKinds) k = 1; // unwritten reads are 0.0
        b = std::make_unique<graph_test::GraphBuilder>(graph);
    }

    // dst (type R unless given) = op(sources), all channels unless mask.
    IRInst* Emit(Block* at, IROp op, int32_t dst, std::initializer_list<Src> sources, uint32_t dstType = 0,
                 uint32_t mask = kMaskAllChannels) {
        IRInst* i = Make(op);
        i->SetOperandRegister(0, dst, dstType);
        i->SetDestSwizzleWord(mask);
        uint32_t k = 1;
        std::vector<std::pair<uint32_t, Src>> literals;
        for (const Src& s : sources) {
            if (s.literal) {
                literals.emplace_back(k, s);
                i->SetOperandRegister(k, 0, kRegTypeNone);
            } else {
                i->SetOperandRegister(k, s.reg, s.type);
                i->SetSwizzleWord(k, s.selector);
                i->SetNeg(k, s.neg);
            }
            ++k;
        }
        i->srcCount = static_cast<int32_t>(k - 1);
        if (i->DestCount() == 0) i->dstCount = 1;
        // Literal operands are bound when the instruction is placed.
        for (auto& [slot, s] : literals) i->SetOperandRegister(slot, -1, kRegTypeNone);
        graph->AppendInst(i, at);
        for (auto& [slot, s] : literals) {
            const uint32_t v[4] = {FloatBits(s.value), FloatBits(s.value), FloatBits(s.value), FloatBits(s.value)};
            i->SetSwizzleWord(slot, s.selector);
            i->SetSourceLiteralKind(graph, slot, 2, v, &compiler);
            i->SetNeg(slot, s.neg);
        }
        return i;
    }
    IRInst* Mov(int32_t dst, Src src, uint32_t mask = kMaskAllChannels) {
        return Emit(b->Current(), IROp::MOV_V, dst, {src}, 0, mask);
    }
    IRInst* Alu(IROp op, int32_t dst, std::initializer_list<Src> sources) {
        return Emit(b->Current(), op, dst, sources);
    }
    // Output n (an EC register) takes register r.
    IRInst* Out(int32_t n, Src r, uint32_t mask = kMaskAllChannels) {
        return Emit(b->Current(), IROp::MOV_V, n, {r}, kRegTypeEC, mask);
    }
    // An IF whose condition is IR_CMP1D of r.x against 0 (compare kind).
    IfHeaderBlock* IfGreater(int32_t r, CompareKind kind = CompareKind::Greater) {
        IRInst* cond = Make(IROp::IR_CMP1D);
        cond->SetOperandRegister(1, r, 0);
        cond->SetSwizzleWord(1, 0);
        SetCompareKind(cond, kind);
        IfHeaderBlock* h = b->If(nullptr);
        h->condition = cond;
        graph->AppendInst(cond, h);
        return h;
    }

    // Ends the program and lays down the register-use sets as graph
    // building does last.
    void Finish() {
        b->End();
        ComputeRegisterUseSets(graph);
    }

    eval::Outcome Run(eval::Reading r, const std::map<const Block*, uint32_t>& choice = {},
                      const std::map<const Block*, uint32_t>& trips = {}) {
        eval::IREvaluator e(&compiler, r);
        e.ifChoice = choice;
        e.trips = trips;
        EXPECT_TRUE(e.Run()) << e.ErrorText();
        return e.Summary();
    }

    // Every phi of the graph, in block and list order.
    std::vector<IRInst*> Phis() const {
        std::vector<IRInst*> v;
        for (Block* blk : graph_test::Blocks(graph))
            for (IRInst* i : graph_test::Insts(blk))
                if (i->Opcode() == Op(IROp::IR_PHI_NODE) && i->TestFlagBit(kFlagInBlock)) v.push_back(i);
        return v;
    }
    std::vector<IRInst*> Placed(IROp op) const {
        std::vector<IRInst*> v;
        for (Block* blk : graph_test::Blocks(graph))
            for (IRInst* i : graph_test::Insts(blk))
                if (i->Opcode() == Op(op) && i->TestFlagBit(kFlagInBlock)) v.push_back(i);
        return v;
    }

    std::unique_ptr<graph_test::GraphBuilder> b;
};

} // namespace sc::opt_test
