#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sc/core/IROpcodes.h"
#include "tests/sc/sched/SchedLoopSupport.h"

namespace sc {
namespace {

using test::LoopFixture;
using test::Mask;
using test::Sel;

class RewriteTest : public LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        Options({44}, {45, 46, 48});
        model.windowedAnswer = 0;
    }
    SchedNode* N(const IRInst* i) { return scheduler.NodeOfInst(i); }
    IRInst* Value(Block* b, const char* channels = "xyzw") { return Emit(b, IROp::FLOOR_V, channels, {}); }
};

TEST_F(RewriteTest, EqualInstructionTable) {
    IRInst* a = Emit(nullptr, IROp::FLOOR_V, "xyzw", {});
    IRInst* b = Emit(nullptr, IROp::FLOOR_V, "xyzw", {});
    auto add = [&](IRInst* x, IRInst* y) { return Emit(nullptr, IROp::ADD_V, "xy", {{x}, {y}}); };
    EqualInstTable table;
    IRInst* first = add(a, b);
    EXPECT_EQ(FindOrAddEqualInst(&table, first), first); // stored
    EXPECT_EQ(table.entries[0], first);
    EXPECT_EQ(FindOrAddEqualInst(&table, add(a, b)), first);
    struct Case {
        const char* what;
        void (*change)(IRInst*);
    } differ[] = {
        {"absolute value of one input", [](IRInst* i) { i->SetAbs(2, true); }},
        {"negate", [](IRInst* i) { i->SetNeg(1, true); }},
        {"selector", [](IRInst* i) { i->SetSwizzleWord(1, Sel("yx__")); }},
        {"clamp", [](IRInst* i) { i->clamp = 1; }},
        {"output scale", [](IRInst* i) { i->outputScale = 1; }},
        {"destination mask", [](IRInst* i) { i->SetDestSwizzleWord(Mask("x")); }},
    };
    uint32_t used = 1;
    for (const Case& c : differ) {
        IRInst* other = add(a, b);
        c.change(other);
        EXPECT_EQ(FindOrAddEqualInst(&table, other), other) << c.what;
        EXPECT_EQ(table.entries[used++], other) << c.what;
    }
    EXPECT_EQ(FindOrAddEqualInst(&table, add(b, a)), table.entries[used]); // other inputs: a new entry
    ++used;
    // A full table answers its argument and stays as it is.
    while (used < kEqualInstEntries) {
        IRInst* filler = add(a, b);
        filler->outputScale = static_cast<int32_t>(used);
        FindOrAddEqualInst(&table, filler);
        ++used;
    }
    IRInst* entries[kEqualInstEntries];
    for (uint32_t i = 0; i < kEqualInstEntries; ++i) entries[i] = table.entries[i];
    IRInst* extra = add(b, b);
    EXPECT_EQ(FindOrAddEqualInst(&table, extra), extra);
    for (uint32_t i = 0; i < kEqualInstEntries; ++i) EXPECT_EQ(table.entries[i], entries[i]);
    // Phis compare without modifiers.
    EqualInstTable phis;
    IRInst* phi = Emit(nullptr, IROp::IR_PHI_NODE, "xyzw", {{a}, {b}});
    IRInst* twin = Emit(nullptr, IROp::IR_PHI_NODE, "xyzw", {{a}, {b}});
    twin->GetOperand(1)->modifiers = kModAbs;
    FindOrAddEqualInst(&phis, phi);
    EXPECT_EQ(FindOrAddEqualInst(&phis, twin), phi);
}

// A constant read binds to the lock of its buffer when the line holds it,
// growing a 16-constant line to 32 (up, or down by 16) where the chip
// allows; otherwise it takes a free lock.
TEST_F(RewriteTest, ConstantReadsGrowAndTakeLocks) {
    struct Case {
        int32_t index;
        uint32_t widest;
        int32_t start, length; // of the first lock after the read
        bool newLock;
    } cases[] = {
        {50, 32, 32, 32, false}, {20, 32, 16, 32, false}, {40, 32, 32, 16, false},
        {50, 16, 32, 16, true},  {70, 32, 32, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index * 100 + c.widest);
        TearDown();
        SetUp();
        target.widestLine = c.widest;
        Block* b = SingleBlock();
        IRInst* buffer = Value(b, "x");
        buffer->ops[0].number = 0;
        IRInst* read = Emit(b, IROp::IR_PROJECTION, "x", {{buffer, Sel("x___")}}, kRegTypeKC);
        read->valueNumber = c.index;
        IRInst* reader = Emit(b, IROp::FLOOR_V, "x", {{read}});
        reader->SetFlagBit(kFlagNeverDead);
        Prepare(b);
        // A lock of buffer 0 over constants 32-47.
        IRInst* init = Emit(nullptr, IROp::MEM_INIT, "", {{buffer}}, kRegTypeCK);
        init->SetAreaWord(kLockBufferWord, 0);
        init->SetAreaWord(kLockStartWord, 32);
        init->SetAreaWord(kLockLengthWord, 16);
        SchedNode* lock = scheduler.NewNodeLike(init, N(read), 1);
        lock->issueCycle = 1;
        scheduler.constantLocks[0] = lock;
        scheduler.LockConstantLine(N(read));
        EXPECT_EQ(static_cast<int32_t>(init->AreaWord(kLockStartWord)), c.start);
        EXPECT_EQ(static_cast<int32_t>(init->AreaWord(kLockLengthWord)), c.length);
        ASSERT_NE(read->GetParm(1), nullptr);
        EXPECT_TRUE(read->GetParm(1)->IsMemInitType74());
        EXPECT_EQ(read->GetParm(1) == init, !c.newLock);
        if (c.newLock) {
            ASSERT_NE(scheduler.constantLocks[1], nullptr);
            const IRInst* taken = scheduler.constantLocks[1]->inst;
            EXPECT_EQ(static_cast<int32_t>(taken->AreaWord(kLockStartWord)), c.index / 16 * 16);
            EXPECT_EQ(static_cast<int32_t>(taken->AreaWord(kLockLengthWord)), 16);
            EXPECT_EQ(taken->GetParm(1), buffer);
            EXPECT_EQ(scheduler.constantLocks[1]->nextLockUser, N(read));
        } else {
            EXPECT_EQ(lock->nextLockUser, N(read));
        }
        EXPECT_EQ(N(read)->issueCycle, 1);
    }
}

// Moving channel y of a node to a new node: the consumer edge keeps x, a
// new data edge from the new node carries y, the consumer waits for one
// more predecessor, and both nodes share one register group.
TEST_F(RewriteTest, SplitChannelMovesOneChannel) {
    Block* b = SingleBlock();
    IRInst* a = Value(b);
    IRInst* n = Emit(b, IROp::ADD_V, "xy", {{a}, {a}});
    IRInst* c = Emit(b, IROp::ADD_V, "xy", {{n}, {a}});
    c->SetFlagBit(kFlagNeverDead);
    Prepare(b);
    IRInst* piece = Emit(nullptr, IROp::ADD_V, "y", {{a}, {a}});
    SchedNode* m = scheduler.NewNodeLike(piece, N(n), 1);
    const int32_t waited = N(c)->pendingPreds;
    scheduler.SplitChannel(N(n), m, 1, &compiler);
    EXPECT_EQ(n->GetDestSwizzleWord(), Mask("x"));
    EXPECT_EQ(n->writtenChannels, 0x00000001u);
    EXPECT_EQ(piece->writtenChannels & 0x0000FF00u, 0x00000100u);
    ASSERT_EQ(N(n)->NumSuccs(), 1u);
    EXPECT_EQ(N(n)->Succ(0)->channels[0], 1);
    EXPECT_EQ(N(n)->Succ(0)->channels[1], 0);
    ASSERT_EQ(m->NumSuccs(), 1u);
    const SchedEdge* e = m->Succ(0);
    EXPECT_EQ(e->to, N(c));
    EXPECT_EQ(e->kind, kEdgeData);
    EXPECT_EQ(e->operand, 1);
    EXPECT_EQ(e->channels[0], 0);
    EXPECT_EQ(e->channels[1], 1);
    EXPECT_EQ(N(c)->pendingPreds, waited + 1);
    EXPECT_EQ(m->pendingReaders[1], 1);
    EXPECT_EQ(N(n)->pendingReaders[1], 0);
    ASSERT_NE(N(n)->group, nullptr);
    EXPECT_EQ(N(n)->group, m->group);
    EXPECT_EQ(m->group->members, 2);
    EXPECT_EQ(PriorValueOf(n), piece); // n keeps x, the piece supplies y
    EXPECT_EQ(test::SchedulerProblems(scheduler, false), "");
}

// A presubtract whose readers still wait becomes an ordinary ADD_V that
// they read; one whose readers have all issued just leaves the list.
TEST_F(RewriteTest, MaterializePresubtract) {
    for (bool consumed : {false, true}) {
        SCOPED_TRACE(consumed);
        TearDown();
        SetUp();
        model.slotClassByOpcode[Op(IROp::IR_PRESUB_SUB)] = kSlotClassNone;
        model.capacity = 8;
        Block* b = SingleBlock();
        IRInst* a = Value(b);
        IRInst* d = Value(b);
        IRInst* pre = Emit(b, IROp::IR_PRESUB_SUB, "xy", {{a}, {d}});
        IRInst* c = Emit(b, IROp::ADD_V, "xy", {{pre}, {a}});
        c->SetFlagBit(kFlagNeverDead);
        Prepare(b);
        SchedNode* pn = N(pre);
        for (IRInst* v : {a, d}) scheduler.IssueNode(N(v));
        scheduler.FinishGroup(); // the presubtract is ready next cycle and issues at once
        ASSERT_EQ(pn->issueCycle, 2);
        ASSERT_FALSE(scheduler.presubList.IsEmpty());
        if (consumed) {
            scheduler.FinishGroup();
            ASSERT_EQ(scheduler.aluReady.First(), N(c));
            scheduler.IssueNode(N(c));
            EXPECT_EQ(scheduler.MaterializePresub(), nullptr);
            EXPECT_TRUE(scheduler.presubList.IsEmpty());
            continue;
        }
        SchedNode* made = scheduler.MaterializePresub();
        ASSERT_EQ(made, pn);
        EXPECT_TRUE(scheduler.presubList.IsEmpty());
        IRInst* add = made->inst;
        EXPECT_EQ(add->Opcode(), Op(IROp::ADD_V));
        EXPECT_EQ(add->GetParm(1), a);
        EXPECT_EQ(add->GetParm(2), d);
        EXPECT_TRUE(add->GetNeg(2));
        EXPECT_EQ(made->issueCycle, kNotIssued);
        EXPECT_EQ(c->GetParm(1), add);
        EXPECT_EQ(N(c)->pendingPreds, 1);
        EXPECT_FALSE(Scheduler::OnList(N(c)));
        EXPECT_EQ(test::SchedulerProblems(scheduler, false), "");
    }
}

// An instruction keeps to one clause temporary: a second temporary it
// reads is copied first; the same temporary read twice needs nothing; and
// a three-input instruction over ordinary registers gets its first input
// copied into a temporary.
TEST_F(RewriteTest, FixTempReads) {
    enum Shape { kSameTwice, kTwoTemps, kThreeRegisters };
    for (Shape shape : {kSameTwice, kTwoTemps, kThreeRegisters}) {
        SCOPED_TRACE(shape);
        TearDown();
        SetUp();
        Block* b = SingleBlock();
        const uint32_t tempType = shape == kThreeRegisters ? 0 : 1;
        IRInst* t1 = Emit(b, IROp::FLOOR_V, "xyzw", {}, tempType);
        IRInst* t2 = Emit(b, IROp::FLOOR_V, "xyzw", {}, tempType);
        IRInst* i = shape == kThreeRegisters ? Emit(b, IROp::DOT2ADD_V, "x", {{t1}, {t2}, {t2}})
                    : shape == kSameTwice    ? Emit(b, IROp::ADD_V, "xy", {{t1}, {t1}})
                                             : Emit(b, IROp::ADD_V, "xy", {{t1}, {t2}});
        i->SetFlagBit(kFlagNeverDead);
        Prepare(b);
        for (IRInst* v : {t1, t2}) scheduler.IssueNode(N(v));
        SchedNode* copy = scheduler.FixTempReads(N(i));
        if (shape == kSameTwice) {
            EXPECT_EQ(copy, nullptr);
            continue;
        }
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->inst->Opcode(), Op(IROp::MOV_V));
        EXPECT_EQ(copy->inst->GetParm(1), t1); // the first source differs from the last temporary
        EXPECT_EQ(i->GetParm(1), copy->inst);
        EXPECT_EQ(N(i)->pendingPreds, 1);
        EXPECT_EQ(copy->inst->ops[0].type, shape == kThreeRegisters ? 1u : 0u);
        EXPECT_EQ(copy->tempCopy, shape == kThreeRegisters ? 1 : 0);
        EXPECT_EQ(test::SchedulerProblems(scheduler, false), "");
    }
}

} // namespace
} // namespace sc
