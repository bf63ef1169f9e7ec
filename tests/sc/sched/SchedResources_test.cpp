#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sc/core/FatalError.h"
#include "sc/core/IROpcodes.h"
#include "tests/sc/sched/SchedLoopSupport.h"

namespace sc {
namespace {

using graph_test::Insts;
using test::LoopFixture;
using test::Sel;

constexpr uint32_t kUnifiedFlag = 0x200;
constexpr uint32_t kTypeA = 35;

class IndexTest : public LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        Options({44}, {45, 46, 47, 48, 49});
        model.windowedAnswer = 0;
        model.slotClassByOpcode[Op(IROp::IR_PROJECTION)] = kSlotClassNone;
    }
    // An index projection of v's component, with its rounding byte, and a
    // reader of it.
    IRInst* Projection(Block* b, IRInst* v, const char* selector, uint32_t rounding, uint32_t type = kRegTypeCBI) {
        IRInst* ip = Emit(b, IROp::IR_PROJECTION, "x", {{v, Sel(selector)}}, type);
        ip->SetRoundingByte(rounding);
        return ip;
    }
    IRInst* Reader(Block* b, IRInst* ip) {
        IRInst* u = Emit(b, IROp::FLOOR_V, "x", {{ip, Sel("x___")}});
        u->SetFlagBit(kFlagNeverDead);
        return u;
    }
    std::vector<IRInst*> Movas(const Block* b) {
        std::vector<IRInst*> out;
        for (IRInst* i : Insts(b))
            if (i->ops[0].type == kTypeA) out.push_back(i);
        return out;
    }
};

// Projections of one value with one component and rounding share a MOVA
// channel; another rounding needs a MOVA of its own; another component
// extends the MOVA to a second channel on the older chips and takes a new
// MOVA on the five-slot chips.
TEST_F(IndexTest, ProjectionsShareOrExtendMovas) {
    struct Case {
        const char* what;
        const char* secondSelector;
        uint32_t secondRounding;
        bool unified;
        uint32_t movas;
        uint32_t firstMask; // the first MOVA's write mask at the end
    } cases[] = {
        {"same component and rounding", "x___", 0, false, 1, test::Mask("x")},
        {"other rounding", "x___", 1, false, 2, test::Mask("x")},
        {"other component, older chip", "y___", 0, false, 1, test::Mask("xy")},
        {"other component, five-slot chip", "y___", 0, true, 2, test::Mask("x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        if (c.unified) target.flags |= kUnifiedFlag;
        Block* b = SingleBlock();
        IRInst* v = Emit(b, IROp::IR_PHI_NODE, "xyzw", {});
        IRInst* first = Projection(b, v, "x___", 0);
        IRInst* second = Projection(b, v, c.secondSelector, c.secondRounding);
        Reader(b, first);
        Reader(b, second);
        Schedule();
        EXPECT_EQ(firstProblem, "");
        EXPECT_EQ(OrderProblems(b), "");
        std::vector<IRInst*> movas = Movas(b);
        ASSERT_EQ(movas.size(), c.movas);
        IRInst* m = first->GetParm(1);
        ASSERT_EQ(m, movas[0]);
        EXPECT_EQ(m->GetDestSwizzleWord(), c.firstMask);
        EXPECT_EQ(m->GetParm(1), v);
        EXPECT_EQ(first->GetSwizzleWord(1), Sel("xxxx"));
        if (c.movas == 1) {
            EXPECT_EQ(second->GetParm(1), m);
            EXPECT_EQ(second->GetSwizzleWord(1), c.firstMask == test::Mask("xy") ? Sel("yyyy") : Sel("xxxx"));
            if (c.firstMask == test::Mask("xy")) {
                EXPECT_EQ(m->GetSwizzle(1, 1), 1u); // y reads component y
            }
        } else {
            EXPECT_EQ(second->GetParm(1), movas[1]);
            EXPECT_EQ(movas[1]->GetParm(1), v);
        }
    }
}

// With one index slot whose holder still has a reader to issue, a second
// projection waits until the slot is idle, then loads it anew.
TEST_F(IndexTest, BusySlotMakesTheProjectionWait) {
    Block* b = SingleBlock();
    IRInst* v1 = Named("V1", Emit(b, IROp::IR_PHI_NODE, "xyzw", {}));
    IRInst* v2 = Named("V2", Emit(b, IROp::IR_PHI_NODE, "xyzw", {}));
    IRInst* p1 = Named("I1", Projection(b, v1, "x___", 0, kRegTypeTBI));
    IRInst* p2 = Named("I2", Projection(b, v2, "x___", 0, kRegTypeTBI));
    Named("U1", Reader(b, p1));
    // I2 has the longer chain and takes the slot first; I1 waits until its
    // reader U2 has issued.
    IRInst* u2 = Named("U2", Reader(b, p2));
    Named("U3", Reader(b, u2));
    Schedule();
    EXPECT_EQ(firstProblem, "");
    std::vector<IRInst*> movas = Movas(b);
    ASSERT_EQ(movas.size(), 2u);
    Named("M1", movas[0]);
    Named("M2", movas[1]);
    EXPECT_EQ(p2->GetParm(1), movas[0]);
    EXPECT_EQ(p1->GetParm(1), movas[1]);
    EXPECT_EQ(NamedGroups(b), "[V1 V2] [M1 I2] [U2 M2 I1] [U1 U3]");
}

// A MOVA that does not fit its group waits and is handed back to the model
// at the next attempt.
TEST_F(IndexTest, MovaThatDoesNotFitIsHandedBack) {
    Block* b = SingleBlock();
    IRInst* v = Emit(b, IROp::IR_PHI_NODE, "xyzw", {});
    IRInst* ip = Projection(b, v, "x___", 0);
    Reader(b, ip);
    int refusals = 1;
    model.fits = [&](const IRInst* i) { return i->ops[0].type != kTypeA || refusals-- <= 0; };
    Schedule();
    EXPECT_EQ(firstProblem, "");
    ASSERT_EQ(model.movaExisting.size(), 2u);
    EXPECT_EQ(model.movaExisting[0], nullptr);
    ASSERT_NE(model.movaExisting[1], nullptr);
    std::vector<IRInst*> movas = Movas(b);
    ASSERT_EQ(movas.size(), 1u);
    EXPECT_EQ(movas[0], model.movaExisting[1]); // the one made first
    EXPECT_EQ(ip->GetParm(1), movas[0]);
}

class BackfillTest : public LoopFixture {
protected:
    void SetUp() override {
        LoopFixture::SetUp();
        Options({44}, {45});
        model.windowedAnswer = 0;
        model.clauseRoom = true;
        model.clauseSlotsAdded = 0;
        model.slotClassByOpcode[Op(IROp::IR_PROJECTION)] = kSlotClassNone;
    }
};

// With more constant buffers read than locks, a read whose buffer is read
// once moves into a free slot of a group already written, so that buffer
// needs no lock; at most (buffers - locks) reads move per call.
TEST_F(BackfillTest, SingleReadsMoveIntoEarlierGroups) {
    struct Case {
        const char* what;
        int32_t firstBufferReads; // reads of buffer 0 counted in the block
        int32_t buffers;          // buffers read at all
        int32_t moved;            // index of the read moved, -1 none
    } cases[] = {
        {"three buffers, two locks", 1, 3, 0},
        {"the first buffer is read twice", 2, 3, 1},
        {"no more buffers than locks", 1, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Block* b = SingleBlock();
        IRInst* earlier = Emit(b, IROp::FLOOR_V, "x", {}); // the last instruction of a written group
        std::vector<IRInst*> reads, readers;
        for (int32_t k = 0; k < 3; ++k) {
            IRInst* buffer = Emit(b, IROp::FLOOR_V, "x", {});
            buffer->ops[0].number = k;
            IRInst* read = Emit(b, IROp::IR_PROJECTION, "x", {{buffer, Sel("x___")}}, kRegTypeKC);
            read->valueNumber = 4 * k;
            IRInst* reader = Emit(b, IROp::FLOOR_V, "x", {{read}});
            reader->SetFlagBit(kFlagNeverDead);
            reads.push_back(read);
            readers.push_back(reader);
        }
        ASSERT_TRUE(scheduler.BeginShader(graph));
        scheduler.BuildDag(b);
        scheduler.ComputePriorities(0);
        scheduler.cycle = 5;
        for (IRInst* read : reads) scheduler.IssueNode(scheduler.NodeOfInst(read));
        scheduler.constBufferReads[0] = c.firstBufferReads;
        if (c.buffers < 3) scheduler.constBufferReads[2] = 0;
        GroupVacancy vacancy;
        for (uint8_t& f : vacancy.slotFree) f = 1;
        vacancy.transFree = 1;
        GroupRecord* record = ArenaNew<GroupRecord>(compiler.phaseArena);
        record->vacancy = vacancy;
        record->cycle = 2;
        record->lastInst = earlier;
        scheduler.groupRecords.Append(record);

        scheduler.BackfillConstantReads(2);

        IRInst* after = earlier->Next();
        if (c.moved < 0) {
            EXPECT_FALSE(earlier->TestFlagBit(kFlagGroupedWithNext));
            EXPECT_FALSE(scheduler.groupRecords.IsEmpty());
            for (IRInst* r : readers) EXPECT_EQ(r->GetParm(1)->OpClass(), 27);
            continue;
        }
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->Opcode(), Op(IROp::MOV_V));
        EXPECT_EQ(after->GetParm(1), reads[c.moved]);
        EXPECT_TRUE(earlier->TestFlagBit(kFlagGroupedWithNext));
        EXPECT_EQ(readers[c.moved]->GetParm(1), after);
        EXPECT_EQ(scheduler.NodeOfInst(after)->issueCycle, 2);
        EXPECT_EQ(model.clauseSlotsAdded, 1);
        EXPECT_TRUE(scheduler.groupRecords.IsEmpty());
        for (int32_t k = 0; k < 3; ++k) {
            if (k != c.moved) {
                EXPECT_EQ(readers[k]->GetParm(1), reads[k]) << k;
            }
        }
    }
}

// At an ALU clause end index registers and constant-cache locks are
// released; a projection or constant read whose readers still wait is
// made again, so that the next clause loads its register or line anew.
TEST_F(IndexTest, ClauseEndReleasesSlotsAndRemakesWaitingUsers) {
    target.aluClauses = true;
    model.clauseGroups = 1;
    model.clauseEndsLeft = 1; // one clause end, after the first group
    model.latencyByProducer[Op(IROp::EXP)] = 3;
    Block* b = SingleBlock();
    IRInst* v = Emit(b, IROp::IR_PHI_NODE, "xyzw", {});
    IRInst* ip = Projection(b, v, "x___", 0);
    IRInst* slow = Emit(b, IROp::EXP, "x", {{v, Sel("x___")}});
    // The reader waits for the slow value, past the clause end.
    IRInst* u = Emit(b, IROp::ADD_V, "x", {{ip, Sel("x___")}, {slow, Sel("x___")}});
    u->SetFlagBit(kFlagNeverDead);
    Schedule();
    EXPECT_EQ(firstProblem, "");
    EXPECT_EQ(OrderProblems(b), "");
    std::vector<IRInst*> movas = Movas(b);
    ASSERT_EQ(movas.size(), 2u); // loaded again after the clause end
    IRInst* remade = u->GetParm(1);
    ASSERT_NE(remade, ip);
    EXPECT_TRUE(remade->IsProjectionOfIndexType());
    EXPECT_EQ(remade->GetParm(1), movas[1]);
    EXPECT_EQ(movas[1]->GetParm(1), v);
    EXPECT_EQ(ip->GetParm(1), movas[0]);
}

// A clause that ends after every group never lets the reader follow its
// projection: the projection would be made again forever. The block fails
// with fatal error 14 instead.
TEST_F(IndexTest, RemakingANodeEveryCycleEndsTheCompile) {
    target.aluClauses = true;
    model.clauseGroups = 1;
    Block* b = SingleBlock();
    IRInst* v = Emit(b, IROp::IR_PHI_NODE, "xyzw", {});
    IRInst* ip = Projection(b, v, "x___", 0);
    Reader(b, ip);
    EXPECT_EQ(ScheduleError(), kErrorNotSupported);
}

TEST_F(IndexTest, ClauseEndReleasesConstantLocks) {
    target.aluClauses = true;
    model.clauseGroups = 1;
    model.clauseEndsLeft = 1;
    model.latencyByProducer[Op(IROp::EXP)] = 3;
    model.slotClassByOpcode[Op(IROp::MEM_INIT)] = kSlotClassNone;
    Block* b = SingleBlock();
    IRInst* v = Emit(b, IROp::IR_PHI_NODE, "xyzw", {});
    IRInst* buffer = Emit(b, IROp::IR_PHI_NODE, "xyzw", {});
    buffer->ops[0].number = 0;
    IRInst* read = Emit(b, IROp::IR_PROJECTION, "x", {{buffer, Sel("x___")}}, kRegTypeKC);
    read->valueNumber = 5;
    IRInst* slow = Emit(b, IROp::EXP, "x", {{v, Sel("x___")}});
    IRInst* first = Emit(b, IROp::FLOOR_V, "x", {{read, Sel("x___")}});
    IRInst* second = Emit(b, IROp::ADD_V, "x", {{read, Sel("x___")}, {slow, Sel("x___")}});
    first->SetFlagBit(kFlagNeverDead);
    second->SetFlagBit(kFlagNeverDead);
    Schedule();
    EXPECT_EQ(firstProblem, "");
    std::vector<IRInst*> locks;
    for (IRInst* i : Insts(b))
        if (i->IsMemInitType74()) locks.push_back(i);
    ASSERT_EQ(locks.size(), 2u);
    EXPECT_EQ(read->GetParm(1), locks[0]);
    IRInst* remade = second->GetParm(1);
    ASSERT_NE(remade, read);
    EXPECT_TRUE(remade->IsProjectionType73());
    EXPECT_EQ(remade->GetParm(1), locks[1]);
    EXPECT_EQ(first->GetParm(1), read);
    // Each lock leads the group of its first reader, the read behind it.
    for (IRInst* lock : locks) {
        EXPECT_TRUE(lock->TestFlagBit(kFlagGroupedWithNext));
        ASSERT_NE(lock->Next(), nullptr);
        EXPECT_TRUE(lock->Next()->IsProjectionType73());
        EXPECT_EQ(lock->Next()->GetParm(1), lock);
    }
}

} // namespace
} // namespace sc
