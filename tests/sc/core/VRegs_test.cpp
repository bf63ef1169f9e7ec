/*
 * Exercises the table that maps a register type, number and index to one register object, and the
 * objects it hands out. Creating a register picks its kind and id, may raise a fatal limit error,
 * and for a constant also places a load in the entry block. Instructions then name registers as
 * operands, while the register keeps its uses and a stack of reaching definitions. In SSA form the
 * operands point at the defining instruction instead, so several tests switch the graph flags
 * midway and the order of their steps matters.
 */
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "sc/core/HashTable.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"

namespace sc {
namespace {

using test::CoreFixture;
using test::TestBlock;

class VRegTest : public ::testing::Test, public CoreFixture {
protected:
    VRegTest() : table(&compiler) {
        // The graph is given the table and an entry block before any register exists, because
        // creating a constant register inserts its load there.
        cfg.regTable = &table;
        cfg.entry = &entry;
        table.Init(0);
    }
    // Turns the thrown error into its code so that limits can be compared as numbers; 0 stands for
    // a creation that did not throw.
    uint32_t ErrorOf(uint32_t type, int32_t number) {
        try {
            table.Create(type, number, 0);
        } catch (const FatalError& e) {
            return e.code;
        }
        return 0;
    }
    VRegTable table;
    TestBlock entry;
};

TEST_F(VRegTest, FindOrCreateOncePerTypeNumberIndex) {
    VRegInfo* r = table.FindOrCreate(0, 5, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(table.FindOrCreate(0, 5, 0), r);
    EXPECT_NE(table.FindOrCreate(0, 5, 1), r);
    // Type 0 with number 5 and type 1 with number 4 both sum to 5, so the lookup has to compare
    // the full key after the hash matches.
    EXPECT_NE(table.FindOrCreate(1, 4, 0), r); // same hash (type + number), other type
    EXPECT_EQ(table.Find(1, 4, 0)->type, 1u);
    EXPECT_EQ(table.Find(0, 6, 0), nullptr);
    EXPECT_EQ(r->serial, 0u);
    EXPECT_TRUE(r->IsTemp());
    EXPECT_EQ(r->id, 1); // temp counter starts at 1
    EXPECT_EQ(r->tempId, 1);
    // The two registers created in between took ids 2 and 3. The failed Find and the repeated
    // lookups used up none.
    EXPECT_EQ(table.FindOrCreate(0, 9, 0)->id, 4);
}

TEST_F(VRegTest, AliasAndNumberAdjustments) {
    VRegInfo* ep = ArenaNew<VRegInfo>(compiler.irArena, 0, 6u, 0, &compiler);
    table.registers->Insert(reinterpret_cast<Word>(ep));
    // Type 41 is redirected by number: a match with alias slot 0 leads to type 6, number 0, the
    // register inserted above, and a match with slot 1 leads to type 7, number 0. Number 4 matches
    // neither slot and is not found.
    table.aliasNumbers[0] = 3;
    EXPECT_EQ(table.Find(41, 3, 0), ep);
    EXPECT_EQ(table.Find(41, 4, 0), nullptr);
    uint32_t t = 41;
    int32_t n = 7;
    table.aliasNumbers[1] = 7;
    table.NormalizeKey(&t, &n);
    EXPECT_EQ(t, 7u);
    EXPECT_EQ(n, 0);

    cfg.inputListNotEmpty = true;
    cfg.constantCount = 10;
    // K numbers move past the graph's constants only for linked programs.
    target.floatLimit = 1000;
    EXPECT_EQ(table.FindOrCreate(kRegTypeK, 2, 0)->number, 2);
    cfg.flags |= 0x800000;
    // With 10 graph constants, number 2 moves by 11 to 13, just past them. Adding flag 0x2 below
    // cancels the move, so the same request yields number 2 again.
    EXPECT_EQ(table.FindOrCreate(kRegTypeK, 2, 0)->number, 13);
    cfg.flags |= 0x2;
    EXPECT_EQ(table.FindOrCreate(kRegTypeK, 2, 0)->number, 2);
}

TEST_F(VRegTest, ConstantLimitsAreFatal) {
    target.floatLimit = 8;
    target.boolLimit = 4;
    target.intLimit = 2;
    // A limit is a count, so the last valid number is one below it: 7 passes with a limit of 8,
    // and 8 fails. Types 4 and 14 share the integer limit.
    EXPECT_EQ(ErrorOf(2, 7), 0u);
    EXPECT_EQ(ErrorOf(2, 8), 8u);
    EXPECT_EQ(ErrorOf(3, 4), 7u);
    EXPECT_EQ(ErrorOf(3, 3), 0u);
    EXPECT_EQ(ErrorOf(4, 2), 9u);
    EXPECT_EQ(ErrorOf(14, 2), 9u);
    EXPECT_EQ(ErrorOf(13, 500), 0u); // K has no limit here
    // The code of the last failure stays in the compiler; the successful creation just before did
    // not reset it.
    EXPECT_EQ(compiler.errorCode, 9u);
    // Integer constants mapped by the target under option 4.
    compiler.SetOption(4);
    target.features.insert(4);
    // Number 9 is far above the integer limit of 2, yet creation succeeds because the target
    // supplies the number, here 100.
    VRegInfo* i = table.Create(4, 9, 0);
    ASSERT_NE(i, nullptr);
    EXPECT_TRUE(i->ConstantFlag());
    EXPECT_EQ(i->GetNumber(), 100);
}

TEST_F(VRegTest, ConstantRegistersMakeTheirLoad) {
    VRegInfo* c = table.Create(2, 3, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsConst());
    EXPECT_EQ(c->id, 3);
    EXPECT_EQ(compiler.constRegisterCount, 1u);
    IRInst* load = c->FirstDef();
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->Opcode(), Op(IROp::IR_LOAD_CONST));
    // The load names the constant as its destination, so the register and its first definition
    // refer to each other.
    EXPECT_EQ(load->ops[0].reg, c);
    EXPECT_EQ(load->ops[0].number, 3);
    EXPECT_EQ(load->ops[0].type, 2u);
    ASSERT_EQ(cfg.entryInserts.size(), 1u);
    EXPECT_EQ(cfg.entryInserts[0], load);
    ASSERT_EQ(target.releasedSlots.size(), 1u);
    EXPECT_EQ(target.releasedSlots[0], (std::pair<uint32_t, int32_t>{2, 3}));
    // The constant's first definition serves SetParmFromRegister in SSA form.
    cfg.flags |= kGraphSSA;
    IRInst* add = Make(IROp::ADD_V);
    add->SetParmFromRegister(2, 2, 3, &compiler);
    EXPECT_EQ(add->GetParm(2), load);
}

TEST_F(VRegTest, RegisterKindsAndIds) {
    // A special register packs its type above the low 16 bits of the id, which keeps it apart from
    // the small ids given to other kinds.
    EXPECT_EQ(table.Create(50, 3, 0)->id, (50 << 16) + 3); // IC_RSC: special
    VRegInfo* cli = table.Create(45, 0, 0);
    VRegInfo* cli2 = table.Create(45, 1, 0);
    VRegInfo* oli = table.Create(47, 0, 0);
    VRegInfo* ori = table.Create(75, 0, 0);
    EXPECT_EQ(cli->id, 0);
    EXPECT_EQ(cli2->id, 1);
    EXPECT_EQ(oli->id, 0);
    // ORI gets 1 because OLI has already taken 0; creating them in the other order would swap the
    // ids.
    EXPECT_EQ(ori->id, 1); // OLI and ORI share one counter
    EXPECT_TRUE(ori->IsIndex());
    EXPECT_TRUE(table.Create(63, 5, 0)->IsResource());
    EXPECT_EQ(table.Create(63, 6, 0)->id, 6);
    VRegInfo* addr = table.Create(48, 0, 0);
    EXPECT_EQ(addr->id, 32);
    EXPECT_NE(addr->flags & VRegInfo::kFixed, 0u);
    VRegInfo* p = table.Create(19, 4, 0);
    EXPECT_EQ(p->id, 4);
    ASSERT_EQ(cfg.claimed.size(), 1u);
    EXPECT_EQ(cfg.claimed[0], 4);
    EXPECT_EQ(table.Create(44, 8, 0)->id, 8); // LOOP
    VRegInfo* mem = table.Create(49, 2, 0);
    EXPECT_NE(mem->flags & VRegInfo::kFixed, 0u);
    // A type without a factory yields null and no error, so callers have to check the result.
    EXPECT_EQ(table.Create(54, 0, 0), nullptr); // PSB has no factory
    EXPECT_EQ(table.Create(90, 0, 0), nullptr);
    EXPECT_TRUE(table.Create(60, 1, 0)->IsConst()); // Vx
    EXPECT_EQ(table.Create(81, 2, 0)->id, 2);       // SR

    // Destination registers.
    IRInst* i = Make(IROp::MOV_V);
    addr->AssignDestRegister(i);
    EXPECT_EQ(i->ops[0].type, 48u);
    EXPECT_EQ(i->ops[0].number, 32);
    EXPECT_TRUE(i->TestFlagBit(kFlagGivenRegister));
    IRInst* j = Make(IROp::MOV_V);
    // A temp does not pass on its own number: the destination is numbered after the instruction's
    // id. The fixed address register above hands over its type and id 32 and marks the
    // instruction.
    table.FindOrCreate(0, 1, 0)->AssignDestRegister(j);
    EXPECT_EQ(j->ops[0].type, 0u);
    EXPECT_EQ(j->ops[0].number, static_cast<int32_t>(j->id));
}

TEST_F(VRegTest, UsesAndOperandBinding) {
    VRegInfo* r = table.FindOrCreate(0, 1, 0);
    VRegInfo* res = table.Create(63, 2, 0);
    static_cast<ResourceVReg*>(res)->linked = 77;
    IRInst* add = Make(IROp::ADD_V);
    add->SetOperandVReg(1, r);
    add->SetOperandVReg(2, r);
    EXPECT_EQ(r->AddUse(1, add), 0);
    // The use list holds an instruction once, however many of its sources name the register. The
    // return value 1 reports that it was already there, and the size stays 1.
    EXPECT_EQ(r->AddUse(2, add), 1); // source 1 already names it
    EXPECT_EQ(r->uses->Size(), 1u);
    IRInst* other = Make(IROp::MUL_V);
    r->ReplaceUse(add, other);
    EXPECT_EQ(r->uses->PtrAt<IRInst>(0), other);
    r->RemoveUse(add); // not listed: nothing
    EXPECT_EQ(r->uses->Size(), 1u);
    // The operand must name the register before the drop, since DropParmUse finds the register
    // whose list it shortens through that operand.
    other->SetOperandVReg(1, r);
    other->DropParmUse(1, &cfg);
    EXPECT_EQ(r->uses->Size(), 0u);

    IRInst* mov = Make(IROp::MOV_V);
    mov->SetOperandVReg(0, res);
    EXPECT_EQ(mov->valueNumber, 77);
    EXPECT_EQ(mov->ops[0].number, 2);
    IRInst* reader = Make(IROp::MOV_V);
    reader->SetOperandVReg(1, res);
    EXPECT_EQ(reader->GetValueNumber(1), 77);
    // Once the source points at an instruction, its value number is read from that instruction at
    // the time of the call, so the later change to 5 is seen at once.
    reader->SetOperandDef(1, mov, &compiler);
    mov->valueNumber = 5;
    EXPECT_EQ(reader->GetValueNumber(1), 5);
    EXPECT_EQ(reader->GetValueNumber(0), 0);
}

TEST_F(VRegTest, AppendAndInsertRegisterSources) {
    VRegInfo* dst = table.FindOrCreate(0, 1, 0);
    VRegInfo* a = table.FindOrCreate(0, 2, 0);
    VRegInfo* b = table.FindOrCreate(0, 3, 0);
    IRInst* add = Make(IROp::ADD_V);
    add->srcCount = 0;
    add->SetOperandVReg(0, dst);
    add->AppendSource(a, &compiler);
    add->AppendSource(dst, &compiler); // within the inputs: an ordinary source
    EXPECT_FALSE(add->TestFlagBit(kFlagPriorValue));
    // ADD_V has two inputs and both are taken, so this third source becomes the prior value of the
    // destination, although the same register was an ordinary source one call earlier.
    add->AppendSource(dst, &compiler); // beyond them: the prior value
    EXPECT_TRUE(add->TestFlagBit(kFlagPriorValue));
    EXPECT_EQ(add->srcCount, 3);
    // Insertion goes in front of the prior value: b takes slot 3 and dst moves to slot 4. On the
    // MIX below the call adds no source.
    add->InsertSource(b, &compiler);
    EXPECT_EQ(add->srcCount, 4);
    EXPECT_EQ(add->ops[3].reg, b);
    EXPECT_EQ(add->ops[4].reg, dst); // the prior value stays last
    IRInst* mix = Make(IROp::MIX);
    mix->InsertSource(b, &compiler);
    EXPECT_EQ(mix->srcCount, 0);
}

TEST_F(VRegTest, SetParmFromInstBySsaForm) {
    IRInst* def = Make(IROp::IR_LOAD_TEMP);
    def->SetOperandVReg(0, table.FindOrCreate(0, 4, 0));
    IRInst* user = Make(IROp::MOV_V);
    user->SetParmFromInst(1, def, &cfg, &compiler); // not SSA: register object and binding
    EXPECT_EQ(user->ops[1].reg, def->ops[0].reg);
    ASSERT_EQ(cfg.bound.size(), 1u);
    EXPECT_EQ(cfg.bound[0], user);
    // From here a source holds the defining instruction itself. The earlier call copied the
    // destination register of def and asked the graph to bind the user.
    cfg.flags |= kGraphSSA | kGraphUseLists;
    IRInst* d2 = Make(IROp::IR_LOAD_TEMP);
    IRInst* u2 = Make(IROp::MOV_V);
    u2->SetParmFromInst(1, d2, &cfg, &compiler);
    EXPECT_EQ(u2->GetParm(1), d2);
    EXPECT_EQ(d2->NumUses(0), 2); // with use lists the count rises by two
    u2->DropParmUse(1, &cfg);
    // One drop takes back one of the two counted uses, so the count does not return to zero.
    EXPECT_EQ(d2->NumUses(0), 1);
}

TEST_F(VRegTest, DestroyDeletesEveryRegister) {
    compiler.irArena->reclaim = 1;
    // Forty different numbers make forty separate registers. The fixture's table is still
    // destructed after this test, by then with registers already null.
    for (int32_t n = 0; n < 40; ++n) table.FindOrCreate(0, n, 0);
    table.Destroy();
    EXPECT_EQ(table.registers, nullptr);
}

} // namespace
} // namespace sc

namespace sc {
namespace {

class ReachingDefTest : public ::testing::Test, public test::CoreFixture {};

TEST_F(ReachingDefTest, SameBlockAndPassReplacesTheTop) {
    VRegTable table(&compiler);
    cfg.regTable = &table;
    table.Init(0);
    VRegInfo* r = table.FindOrCreate(0, 1, 0);
    test::TestBlock b1, b2;
    b1.blockWord = 1;
    b2.blockWord = 2;
    EXPECT_EQ(r->stackBlock, -1);
    // The register remembers the block and pass of the latest push. A second push with the same
    // pair overwrites the top, so one block visited in one pass leaves a single entry to pop.
    r->PushReachingDef(&b1, 11);
    r->PushReachingDef(&b1, 12); // same block and pass: replaced
    EXPECT_EQ(r->reachingDefs->Size(), 1u);
    EXPECT_EQ(r->TopReachingDef(), 12u);
    b1.passWord = 1;
    r->PushReachingDef(&b1, 13); // another pass: pushed
    r->PushReachingDef(&b2, 14);
    EXPECT_EQ(r->reachingDefs->Size(), 3u);
    r->PopReachingDef();
    EXPECT_EQ(r->TopReachingDef(), 13u);
    EXPECT_EQ(r->stackBlock, -1);
    // The pop reset the remembered pair to -1, so this push cannot match, though 13 beneath it
    // came from the same block and pass. The stack is now 12, 13, 15.
    r->PushReachingDef(&b1, 15); // the words were cleared: pushed, not replaced
    EXPECT_EQ(r->reachingDefs->Size(), 3u);
    r->PopReachingDef();
    r->PopReachingDef();
    r->PopReachingDef();
    // A pop on an empty stack is accepted, and the top then reads as 0.
    r->PopReachingDef(); // empty: nothing
    EXPECT_EQ(r->TopReachingDef(), 0u);
}

} // namespace
} // namespace sc
