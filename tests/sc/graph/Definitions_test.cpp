/*
 * Tests how the definition of a register that reaches a block is found and kept. Each register has
 * a stack of reaching definitions that blocks fill through PushDef, RecordDef or PushSavedDefs and
 * unwind through PopDefs. ReachingDef reads that stack and, where needed, creates a default value,
 * a phi at a subroutine entry or a CALLEE_DEF after a call. The compiler's value-record callbacks
 * are replaced by functions that hand out numbers and write to the RecordLog behind gLog, so gLog
 * must be set before the graph asks for a record, and a number means something only within its own
 * log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "GraphTestSupport.h"

namespace sc {
namespace {

using graph_test::GraphBuilder;
using graph_test::GraphFixture;
using graph_test::Insts;

// Value records stand in as numbers 1, 2, ... with the instruction each was
// made for; the services log what the graph asks of them.
struct RecordLog {
    std::vector<IRInst*> made; // record n is made[n - 1]
    // Kept in step with made: entry n - 1 is the flag record n was created with.
    std::vector<bool> channels;
    std::vector<Word> numbered;
    struct SourceRecord {
        IRInst* phi;
        uint32_t k;
        Word record;
    };
    // One entry per SetSource call, in call order, so a test can tell which phi sources were
    // filled in and how often.
    std::vector<SourceRecord> sources;
    // The newest record of each instruction. A second MakeRecord for the same instruction
    // overwrites the entry here, while both numbers still lead back to the instruction through
    // made.
    std::map<IRInst*, Word> held;
};
// The callbacks are plain functions without access to the fixture, so they reach its log through
// this pointer. SetUp sets it and TearDown clears it.
RecordLog* gLog = nullptr;

Word MakeRecord(IRInst* inst, bool channels, Compiler*) {
    gLog->made.push_back(inst);
    gLog->channels.push_back(channels);
    // Taken after the push, so the first record is 1 and 0 remains free to mean that there is no
    // record.
    const Word record = gLog->made.size();
    gLog->held[inst] = record;
    return record;
}
void BindAndNumber(Word record, Compiler*) { gLog->numbered.push_back(record); }
void SetSource(IRInst* phi, uint32_t k, Word record, Compiler*) { gLog->sources.push_back({phi, k, record}); }
IRInst* InstructionOf(Word record) {
    // Zero and numbers beyond the last record give null, so the made-up values some tests push,
    // such as 11 or 12, do not index past the vector.
    return record >= 1 && record <= gLog->made.size() ? gLog->made[record - 1] : nullptr;
}
// Looking with count first keeps a mere query from adding an empty entry to the map.
Word RecordOf(IRInst* inst, const Compiler*) { return gLog->held.count(inst) != 0 ? gLog->held[inst] : 0; }

class Definitions : public GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        // The log and the callbacks are in place before Build, so a record requested while the
        // graph is being built would be logged as well.
        gLog = &log;
        compiler.valueRecords.make = &MakeRecord;
        compiler.valueRecords.bindAndNumber = &BindAndNumber;
        compiler.valueRecords.setSourceRecord = &SetSource;
        compiler.valueRecords.instructionOf = &InstructionOf;
        compiler.valueRecords.recordOf = &RecordOf;
        Build();
    }
    void TearDown() override {
        // From here on the logging callbacks would dereference null, so the base TearDown must not
        // ask for records.
        gLog = nullptr;
        GraphFixture::TearDown();
    }
    VRegInfo* Temp(int32_t n) { return graph->regTable->FindOrCreate(0, n, 0); }
    RecordLog log;
};

// A second push for one register in the same block and pass replaces the
// stack's top, so the register is recorded once and PopDefs balances.
TEST_F(Definitions, PushDefRecordsOncePushesOnceAndPopDefsBalances) {
    Block* b = Block::Make<Block>(&compiler);
    VRegInfo* r = Temp(1);
    VRegInfo* s = Temp(2);
    b->PushDef(r, 11);
    b->PushDef(r, 12);
    b->PushDef(s, 21);
    // Three pushes but two registers: 12 took the place of 11 for r, and s was added once.
    EXPECT_EQ(b->recordedRegs->Size(), 2u);
    EXPECT_EQ(r->reachingDefs->Size(), 1u);
    EXPECT_EQ(r->TopReachingDef(), 12u);
    // PopDefs takes one entry off for each recorded register. Had 12 been stacked on 11, the 11
    // would be left behind and would leak into blocks visited later.
    b->PopDefs();
    EXPECT_EQ(r->reachingDefs->Size(), 0u);
    EXPECT_EQ(s->reachingDefs->Size(), 0u);

    // A later pass over the block pushes anew on top of what is there.
    Block* other = Block::Make<Block>(&compiler);
    other->PushDef(r, 5);
    // The changed mark makes this a new pass over b. The 13 must therefore go on top of the 5 that
    // belongs to the other block instead of replacing it, so that PopDefs uncovers the 5 again.
    b->visitMark = 3;
    b->PushDef(r, 13);
    EXPECT_EQ(r->reachingDefs->Size(), 2u);
    b->PopDefs();
    EXPECT_EQ(r->TopReachingDef(), 5u);

    Block* empty = Block::Make<Block>(&compiler);
    empty->PopDefs(); // records nothing: changes nothing
    EXPECT_EQ(r->TopReachingDef(), 5u);
}

TEST_F(Definitions, RecordDefOncePerRegister) {
    Block* b = Block::Make<Block>(&compiler);
    VRegInfo* r = Temp(1);
    IRInst* i1 = IRInst::Create(IROp::MOV_V, &compiler);
    IRInst* i2 = IRInst::Create(IROp::ADD_V, &compiler);
    const Word r1 = MakeRecord(i1, false, &compiler);
    const Word r2 = MakeRecord(i2, false, &compiler);
    // The result tells whether the register was already recorded in this block: 0 for the first
    // definition, 1 for a repeat, which leaves both the stack and the saved values alone.
    EXPECT_EQ(b->RecordDef(r, r1), 0);
    EXPECT_EQ(b->RecordDef(r, r2), 1); // already recorded: nothing happens
    EXPECT_EQ(r->TopReachingDef(), r1);
    EXPECT_EQ(b->savedValues->PtrAt<IRInst>(0), i1);
}

TEST_F(Definitions, SavedDefinitionsAreReplayedWithPhisKeepingTheirRecords) {
    Block* b = Block::Make<Block>(&compiler);
    VRegInfo* r = Temp(1);
    VRegInfo* p = Temp(2);
    IRInst* mov = IRInst::Create(IROp::MOV_V, &compiler);
    IRInst* phi = IRInst::Create(IROp::IR_PHI_NODE, &compiler);
    const Word movRecord = MakeRecord(mov, false, &compiler);
    const Word phiRecord = MakeRecord(phi, false, &compiler);
    b->PushDef(r, movRecord);
    b->PushDef(p, phiRecord);
    b->SaveDefs();
    // The saved list holds instructions, not record numbers, in the order the registers were
    // pushed. That is what allows the move to get a fresh record on replay.
    ASSERT_EQ(b->savedValues->Size(), 2u);
    EXPECT_EQ(b->savedValues->PtrAt<IRInst>(0), mov);
    EXPECT_EQ(b->savedValues->PtrAt<IRInst>(1), phi);
    b->PopDefs();
    // An empty stack answers 0, the number no record has.
    EXPECT_EQ(r->TopReachingDef(), 0u);
    const size_t madeBefore = log.made.size();
    b->visitMark = 9; // the walk comes back in a later pass
    b->PushSavedDefs();
    // The phi gets its own record back; the move a new record made for it.
    EXPECT_EQ(p->TopReachingDef(), phiRecord);
    // Two definitions are replayed but just one record is made, because the phi's existing record
    // is reused.
    ASSERT_EQ(log.made.size(), madeBefore + 1);
    EXPECT_EQ(log.made.back(), mov);
    EXPECT_EQ(InstructionOf(r->TopReachingDef()), mov);
    EXPECT_NE(r->TopReachingDef(), movRecord);
}

TEST_F(Definitions, DefaultValueOfATemporaryPerChannelKind) {
    struct Case {
        // A channel of kind 1 gets 0, one of kind 2 gets 0x3F800000, and one of kind 0 is not
        // written at all.
        uint32_t kinds[4];
        uint32_t values[4]; // of the written channels
        // One byte per channel, 01 where the channel is left unwritten: kinds {0, 1, 2, 0} leave
        // out the two outer channels and give 0x01000001.
        uint32_t mask;
        // True as soon as one channel has kind 0, since the move then needs an earlier value to
        // supply that channel.
        bool undefined;
    };
    const Case cases[] = {
        // clang-format off
        {{1, 1, 1, 1}, {0, 0, 0, 0},                                     0x00000000, false},
        {{2, 2, 2, 2}, {0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000}, 0x00000000, false},
        {{1, 2, 1, 2}, {0, 0x3F800000, 0, 0x3F800000},                   0x00000000, false},
        {{0, 1, 2, 0}, {0, 0, 0x3F800000, 0},                            0x01000001, true},
        {{0, 0, 0, 0}, {0, 0, 0, 0},                                     0x01010101, true},
        // clang-format on
    };
    for (const Case& c : cases) {
        // The default value is made once per graph, so every case needs a new graph. The log is
        // reset as well, because its instruction pointers belong to the released arenas; it keeps
        // its address, so gLog stays valid.
        graph->Destroy();
        compiler.ReleaseArenas();
        compiler.CreateArenas();
        log = RecordLog{};
        Build();
        graph->flags |= kGraphSSA;
        // The kinds must be in place before the first ReachingDef call, which builds the default
        // value from them.
        for (uint32_t k = 0; k < 4; ++k) graph->defaultKinds[k] = c.kinds[k];
        VRegInfo* r = Temp(5);
        // Nothing has been pushed for this register, so the lookup falls back to the default value
        // and creates it in ENTRY.
        const Word record = r->ReachingDef(graph->entry, &compiler);
        IRInst* mov = graph->defaultValue;
        ASSERT_NE(mov, nullptr);
        EXPECT_EQ(InstructionOf(record), mov);
        EXPECT_EQ(mov->Opcode(), Op(IROp::MOV_V));
        EXPECT_EQ(mov->GetDestSwizzleWord(), c.mask);
        EXPECT_EQ(mov->block, graph->entry);
        EXPECT_EQ(mov->ops[0].number, static_cast<int32_t>(mov->Id())); // its own register number
        const IRInst* literal = mov->GetParm(1);
        ASSERT_NE(literal, nullptr);
        for (uint32_t ch = 0; ch < 4; ++ch) {
            if (c.kinds[ch] == 0) continue;
            // The literal is read through the move's swizzle, so the check does not depend on
            // which component holds which constant.
            const uint32_t comp = mov->GetSwizzle(1, ch);
            EXPECT_EQ(literal->LiteralValue(comp), c.values[ch]) << ch;
            EXPECT_EQ(literal->LiteralKind(comp), 2u);
        }
        // The unwritten channels take their value from this earlier definition, so it exists
        // exactly when some channel has kind 0.
        const IRInst* prior = mov->GetPredicateSourceDef();
        EXPECT_EQ(prior != nullptr, c.undefined);
        if (prior != nullptr) {
            EXPECT_EQ(prior->Opcode(), Op(IROp::IR_UNDEFINED));
            EXPECT_EQ(prior->block, graph->entry);
            const std::vector<IRInst*> entry = Insts(graph->entry);
            // The move reads the undefined value, so that instruction has to come first in ENTRY.
            // If it were not in the block at all, find would return the end and the comparison
            // would fail.
            EXPECT_LT(std::find(entry.begin(), entry.end(), prior), std::find(entry.begin(), entry.end(), mov));
        }
        // The move was bound to its reaching definitions and value-numbered.
        EXPECT_EQ(log.numbered.back(), record);
        EXPECT_EQ(r->TopReachingDef(), record); // pushed at ENTRY by ReachingDef

        // Once per graph: another temporary gets the same default value.
        VRegInfo* other = Temp(6);
        EXPECT_EQ(other->ReachingDef(graph->entry, &compiler), record);
        EXPECT_EQ(graph->defaultValue, mov);
    }
}

// Two calls of one subroutine from the main program; a temporary defined in
// the main program is read inside the subroutine.
TEST_F(Definitions, ATemporaryReachesASubroutineThroughAPhiOfItsCallSites) {
    GraphBuilder g(graph);
    Block* main = g.Current();
    auto* call1 = Block::Make<CallBlock>(&compiler, 1u);
    auto* after1 = Block::Make<Block>(&compiler);
    auto* call2 = Block::Make<CallBlock>(&compiler, 1u);
    auto* after2 = Block::Make<Block>(&compiler);
    auto* subr = Block::Make<SubrEntryBlock>(&compiler, 1u);
    auto* body = Block::Make<Block>(&compiler);
    for (Block* b :
         {static_cast<Block*>(call1), after1, static_cast<Block*>(call2), after2, static_cast<Block*>(subr), body})
        g.Place(b);
    Block::AddEdge(main, call1);
    Block::AddEdge(call1, after1);
    Block::AddEdge(after1, call2);
    Block::AddEdge(call2, after2);
    Block::AddEdge(after2, graph->exit);
    Block::AddEdge(subr, body);
    // No edge joins a call to its subroutine. The callee pointer and the call-site list are the
    // link, and a lookup that starts inside the subroutine has to leave it through that list.
    call1->callee = subr;
    call2->callee = subr;
    subr->AddCallSite(call1);
    subr->AddCallSite(call2);
    subr->AddCallSite(call1); // once
    EXPECT_EQ(subr->NumCallSites(), 2u);
    // functionEntry tells which function a block belongs to: ENTRY for the main program, the
    // SubrEntryBlock for a subroutine. These blocks are built by hand, so it is set by hand too.
    for (Block* b : {static_cast<Block*>(graph->entry), main, static_cast<Block*>(call1), after1,
                     static_cast<Block*>(call2), after2})
        b->functionEntry = graph->entry;
    subr->functionEntry = subr;
    body->functionEntry = subr;

    VRegInfo* r = Temp(3);
    IRInst* def = IRInst::Create(IROp::MOV_V, &compiler);
    main->AppendInst(def);
    const Word defRecord = MakeRecord(def, false, &compiler);
    // This push is not popped before the lookup, so the definition on top of the stack belongs to
    // the main program while the reading block belongs to the subroutine.
    main->PushDef(r, defRecord);

    const Word reached = r->ReachingDef(body, &compiler);
    // The phi is placed at the subroutine's entry, not in body where the read takes place, so it
    // can serve the whole subroutine.
    IRInst* phi = subr->FirstInst();
    ASSERT_NE(phi, nullptr);
    EXPECT_EQ(phi->Opcode(), Op(IROp::IR_PHI_NODE));
    EXPECT_EQ(phi->SourceCount(), 2u); // one source per call site
    EXPECT_EQ(phi->ops[0].reg, r);
    EXPECT_EQ(phi->GetParm(1), def); // the path's call site, the first
    // The source for the second call site stays empty after this read, which is why just one
    // SetSource call was logged.
    EXPECT_EQ(phi->GetParm(2), nullptr);
    ASSERT_EQ(log.sources.size(), 1u);
    EXPECT_EQ(log.sources[0].phi, phi);
    EXPECT_EQ(log.sources[0].k, 1u);
    EXPECT_EQ(log.sources[0].record, defRecord);
    EXPECT_EQ(InstructionOf(reached), phi);
    EXPECT_EQ(r->TopReachingDef(), reached); // recorded at the entry
    // Recording r in the entry block lets that block's PopDefs take the phi off the stack again.
    EXPECT_EQ(subr->recordedRegs->PtrAt<VRegInfo>(0), r);

    // A second read inside the subroutine reuses the phi.
    r->ReachingDef(body, &compiler);
    EXPECT_EQ(Insts(subr).size(), 1u);
    // Reads in the main program need no walk.
    EXPECT_EQ(r->ReachingDef(after2, &compiler), r->TopReachingDef());
}

// A temporary defined in one subroutine and read in another leaves the
// first through a CALLEE_DEF after each of its calls.
TEST_F(Definitions, ADefinitionInAnotherSubroutineLeavesThroughEveryCall) {
    GraphBuilder g(graph);
    Block* main = g.Current();
    auto* callA1 = Block::Make<CallBlock>(&compiler, 1u);
    auto* afterA1 = Block::Make<Block>(&compiler);
    auto* callA2 = Block::Make<CallBlock>(&compiler, 1u);
    auto* afterA2 = Block::Make<Block>(&compiler);
    auto* callB = Block::Make<CallBlock>(&compiler, 2u);
    auto* afterB = Block::Make<Block>(&compiler);
    auto* subA = Block::Make<SubrEntryBlock>(&compiler, 1u);
    auto* bodyA = Block::Make<Block>(&compiler);
    auto* subB = Block::Make<SubrEntryBlock>(&compiler, 2u);
    auto* bodyB = Block::Make<Block>(&compiler);
    std::vector<Block*> mainBlocks{main, callA1, afterA1, callA2, afterA2, callB, afterB};
    // The builder has already placed main, so the loop starts at 1 and links each block to the one
    // before it.
    for (size_t i = 1; i < mainBlocks.size(); ++i) {
        g.Place(mainBlocks[i]);
        Block::AddEdge(mainBlocks[i - 1], mainBlocks[i]);
    }
    for (Block* b : {static_cast<Block*>(subA), bodyA, static_cast<Block*>(subB), bodyB}) g.Place(b);
    Block::AddEdge(subA, bodyA);
    Block::AddEdge(subB, bodyB);
    subA->AddCallSite(callA1);
    subA->AddCallSite(callA2);
    subB->AddCallSite(callB);
    for (Block* b : mainBlocks) b->functionEntry = graph->entry;
    subA->functionEntry = bodyA->functionEntry = subA;
    subB->functionEntry = bodyB->functionEntry = subB;

    VRegInfo* r = Temp(4);
    IRInst* def = IRInst::Create(IROp::MOV_V, &compiler);
    bodyA->AppendInst(def);
    // The top of the stack now comes from bodyA, which is in a different function from the block
    // that reads r below.
    bodyA->PushDef(r, MakeRecord(def, false, &compiler));

    // The value has to travel out of the first subroutine to the blocks behind its two calls,
    // along the main program to callB, and from there into the second subroutine through a phi.
    r->ReachingDef(bodyB, &compiler);
    for (Block* after : {afterA1, afterA2}) {
        const std::vector<IRInst*> insts = Insts(after);
        ASSERT_EQ(insts.size(), 1u);
        EXPECT_EQ(insts[0]->Opcode(), Op(IROp::CALLEE_DEF));
        EXPECT_EQ(insts[0]->GetParm(1), def);
        EXPECT_EQ(insts[0]->ops[0].reg, r);
        // Each CALLEE_DEF counts as a definition made by the block that follows the call, so r is
        // recorded there.
        EXPECT_EQ(after->recordedRegs->PtrAt<VRegInfo>(0), r);
    }
    IRInst* phi = subB->FirstInst();
    ASSERT_NE(phi, nullptr);
    EXPECT_EQ(phi->Opcode(), Op(IROp::IR_PHI_NODE));
    // One source, because the second subroutine has a single call site.
    EXPECT_EQ(phi->SourceCount(), 1u);
    EXPECT_EQ(phi->GetParm(1), Insts(afterA2)[0]); // the value after the last call
}

} // namespace
} // namespace sc
