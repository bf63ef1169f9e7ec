#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sc/core/IROpcodes.h"
#include "tests/sc/sched/SchedLoopSupport.h"

namespace sc {
namespace {

using graph_test::Insts;
using test::LoopFixture;
using test::Mask;
using test::Sel;

constexpr uint32_t kUnifiedFlag = 0x200;

class ExpandTest : public LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        Options({44, 47}, {45, 46, 48});
        model.windowedAnswer = 0;
    }
    // A piece the model builds: one product of inst's sources writing one
    // channel of a new temporary.
    IRInst* Piece(IRInst* inst, IROp op, uint32_t channel) {
        IRInst* p = IRInst::Create(op, &compiler);
        p->ops[0].type = 0;
        p->ops[0].number = static_cast<int32_t>(p->Id());
        p->SetDestSwizzleWord(0x01010101u & ~(0xFFu << (8 * channel)));
        p->srcCount = 2;
        for (uint32_t k = 1; k <= 2; ++k) {
            p->GetOperand(k)->def = inst->GetParm(k);
            p->GetOperand(k)->selector = inst->GetSwizzleWord(k);
        }
        return p;
    }
};

// One product comes off a dot product that does not fit; the instruction
// is rebuilt as the smaller operation that adds the piece, and issues
// after it.
TEST_F(ExpandTest, ReductionsTakeThePieceAsTheirLastTerm) {
    struct Case {
        const char* what;
        IROp op;
        int32_t kind;
        bool reductionRow; // the opcode row says reduction: the selection expands it at once
        IROp pieceOp;
        int32_t component, channel;
        IROp becomes;
        uint32_t sel1, sel2, sel3;
        bool oldThirdSecond; // the multiply-add's third source is now the second
    } cases[] = {
        {"DOT4_V", IROp::DOT4_V, 3, false, IROp::MUL_V, 1, 2, IROp::IR_DP3ADD, Sel("xzw_"), Sel("xzw_"), Sel("___z"),
         false},
        {"DOT3_V", IROp::DOT3_V, 2, false, IROp::MUL_V, 0, 0, IROp::DOT2ADD_V, Sel("yz__"), Sel("yz__"), Sel("__x_"),
         false},
        {"IR_DP3ADD", IROp::IR_DP3ADD, 2, false, IROp::MULADD_V, 2, 1, IROp::DOT2ADD_V, Sel("xy__"), Sel("xy__"),
         Sel("__y_"), false},
        {"DOT2ADD_V", IROp::DOT2ADD_V, 1, false, IROp::MULADD_V, 1, 3, IROp::MULADD_V, Sel("xxxx"), Sel("xxxx"),
         Sel("wwww"), false},
        {"DOT2ADD_V on the five-slot path", IROp::DOT2ADD_V, 1, true, IROp::MULADD_V, 1, 3, IROp::MULADD_V, Sel("xxxx"),
         Sel("xxxx"), Sel("wwww"), false},
        {"DOT4_V by a DOT3_V piece", IROp::DOT4_V, 3, false, IROp::DOT3_V, 0, 0, IROp::MULADD_V, Sel("wwww"),
         Sel("wwww"), Sel("xxxx"), false},
        // The rewritten ADD_V reads only for the channel it writes.
        {"MULADD_V", IROp::MULADD_V, 1, false, IROp::MUL_V, 0, 1, IROp::ADD_V, Sel("y___"), 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // The five-slot path: a node that does not fit waits for expansion
        // (the older chips would give it an empty group of its own).
        target.flags |= kUnifiedFlag;
        if (c.reductionRow) {
            target.SetRowFlags(Op(c.op), 0);
            target.rows[Op(c.op)].issueClass = 3; // a reduction
        }
        model.dotKinds[Op(c.op)] = c.kind;
        Block* b = SingleBlock();
        IRInst* p = Named("P", Emit(b, IROp::IR_PHI_NODE, "xyzw", {}));
        IRInst* q = Named("Q", Emit(b, IROp::IR_PHI_NODE, "xyzw", {}));
        const bool three = c.op == IROp::DOT2ADD_V || c.op == IROp::IR_DP3ADD || c.op == IROp::MULADD_V;
        const uint32_t products = c.op == IROp::DOT4_V      ? Sel("xyzw")
                                  : c.op == IROp::DOT2ADD_V ? Sel("xy__")
                                                            : Sel("xyz_");
        std::vector<test::Src> sources = {{p, products}, {q, products}};
        if (c.op == IROp::MULADD_V) sources = {{p, Sel("xxxx")}, {q, Sel("yyyy")}};
        if (three) sources.push_back({q, c.op == IROp::DOT2ADD_V ? Sel("__w_") : Sel("___w")});
        if (c.op == IROp::MULADD_V) sources[2].selector = Sel("zzzz");
        IRInst* n = Named("N", Emit(b, c.op, "x", sources));
        n->SetFlagBit(kFlagNeverDead);
        const IROp original = c.op;
        model.fits = [original](const IRInst* i) { return i->Opcode() != Op(original); };
        IRInst* made = nullptr;
        model.expandDot = [&](IRInst* inst, int32_t* component, int32_t* channel) {
            made = Named("X", Piece(inst, c.pieceOp, static_cast<uint32_t>(c.channel)));
            *component = c.component;
            *channel = c.channel;
            return made;
        };
        Schedule();
        EXPECT_EQ(firstProblem, "");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(n->Opcode(), Op(c.becomes));
        EXPECT_EQ(NamedGroups(b), "[P Q] [X] [N]");
        EXPECT_EQ(scheduler.expansionCount, 1);
        if (c.oldThirdSecond) {
            EXPECT_EQ(n->SourceCount(), 2u);
            EXPECT_EQ(n->GetParm(1), made);
            EXPECT_EQ(n->GetSwizzleWord(1), c.sel1);
            EXPECT_EQ(n->GetParm(2), q);
            EXPECT_EQ(n->GetSwizzleWord(2), Sel("z___"));
            continue;
        }
        EXPECT_EQ(n->GetParm(1), p);
        EXPECT_EQ(n->GetParm(2), q);
        EXPECT_EQ(n->GetParm(3), made);
        EXPECT_EQ(n->GetSwizzleWord(1), c.sel1);
        EXPECT_EQ(n->GetSwizzleWord(2), c.sel2);
        EXPECT_EQ(n->GetSwizzleWord(3), c.sel3);
        EXPECT_FALSE(n->GetNeg(3));
    }
}

// When the model builds no piece nothing changes: the node waits and
// issues once a group takes it.
TEST_F(ExpandTest, WithoutAPieceTheNodeWaits) {
    target.flags |= kUnifiedFlag;
    model.dotKinds[Op(IROp::DOT4_V)] = 3;
    Block* b = SingleBlock();
    IRInst* p = Named("P", Emit(b, IROp::IR_PHI_NODE, "xyzw", {}));
    IRInst* n = Named("N", Emit(b, IROp::DOT4_V, "x", {{p, Sel("xyzw")}, {p, Sel("xyzw")}}));
    n->SetFlagBit(kFlagNeverDead);
    int refusals = 2;
    model.fits = [&](const IRInst* i) { return i != n || refusals-- <= 0; };
    int asked = 0;
    model.expandDot = [&](IRInst*, int32_t*, int32_t*) -> IRInst* {
        ++asked;
        return nullptr;
    };
    Schedule();
    EXPECT_EQ(firstProblem, "");
    EXPECT_GT(asked, 0);
    EXPECT_EQ(n->Opcode(), Op(IROp::DOT4_V));
    EXPECT_EQ(NamedGroups(b), "[P] [N]");
    EXPECT_EQ(scheduler.expansionCount, 0);
}

} // namespace
} // namespace sc
