/*
 * Unit tests that build small instruction graphs by hand and check how an IRInst keeps its
 * operands, flags, use counts, use lists and out-of-line words consistent. Instructions come from
 * Make, and the tests change graph options through cfg, target answers through target, and pass
 * compiler to calls that allocate or update links. GoogleTest builds a fresh fixture for each
 * test, so flags and target settings made in one do not reach the next. Options that shape
 * construction are set before Make is called. Later sections cover the log-chain search and
 * copying fields between instructions that sit in different blocks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "CoreTestSupport.h"
#include "sc/core/IRInst.h"

namespace sc {
namespace {

using test::CoreFixture;
using test::TestBlock;

// Def gives the tests an instruction that can stand as the definition behind a source without
// needing sources of its own, so use counts on it come just from what the test wires up.
class IRInstTest : public ::testing::Test, public CoreFixture {
protected:
    // A source-less definition to read from.
    IRInst* Def() { return Make(IROp::IR_LOAD_TEMP); }
};

// Pins the state a new instruction must have before anything is attached to it. A field added to
// the instruction needs an initial value in construction and a check here, because uninitialised
// arena memory is not zero.
TEST_F(IRInstTest, NewInstructionDefaults) {
    uint32_t firstId = compiler.instructionIdCounter;
    IRInst* a = Make(IROp::ADD_V);
    IRInst* b = Make(IROp::ADD_V);
    EXPECT_EQ(a->id, firstId);
    EXPECT_EQ(b->id, firstId + 1);
    // The in-block bit is set from construction, while the block pointer is still null. Code that
    // needs to know whether an instruction really sits in a list cannot rely on this bit alone.
    EXPECT_TRUE(a->TestFlagBit(kFlagInBlock));
    EXPECT_EQ(a->block, nullptr);
    EXPECT_EQ(a->GetDestSwizzleWord(), 0u);
    EXPECT_EQ(a->ops[0].number, -1);
    EXPECT_EQ(a->ops[0].type, kRegTypeNone);
    // Slot 5 has no operand record at this point, since rare is null below, yet its swizzle still
    // reads as identity. Readers can therefore ask for a swizzle without first making the slot.
    for (uint32_t k = 1; k <= 5; ++k) EXPECT_EQ(a->GetSwizzleWord(k), kSwizzleIdentity);
    EXPECT_EQ(a->useList, nullptr);
    EXPECT_EQ(a->desc, GetOpInfo(IROp::ADD_V));
    // Every other field starts clear; the arena hands out a fill pattern in
    // Debug builds, so a field the construction skips shows here.
    EXPECT_EQ(a->prev, nullptr);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(a->valueRecords, nullptr);
    EXPECT_EQ(a->rare, nullptr);
    for (uint32_t k = 0; k < IRInst::kInlineOperands; ++k) {
        EXPECT_EQ(a->ops[k].reg, nullptr) << k;
        EXPECT_EQ(a->ops[k].def, nullptr) << k;
        EXPECT_EQ(a->ops[k].number, -1) << k;
        EXPECT_EQ(a->ops[k].type, kRegTypeNone) << k;
        EXPECT_EQ(a->ops[k].modifiers, 0u) << k;
    }
    // An exact comparison of the whole word, so a second flag set by default would fail here even
    // though the single-bit test above would still pass.
    EXPECT_EQ(a->flagWords[0], 1u << kFlagInBlock);
    EXPECT_EQ(a->flagWords[1], 0u);
    for (uint32_t w = 0; w < IRInst::kAreaWords; ++w) EXPECT_EQ(a->AreaWord(w), 0u) << w;
    for (uint32_t w = 0; w < IRInst::kScratchWords; ++w) EXPECT_EQ(a->ScratchWord(w), 0u) << w;
    EXPECT_EQ(a->valueNumber, 0);
    EXPECT_EQ(a->visitStamp, 0u);
    EXPECT_EQ(a->useCount, 0);
    EXPECT_EQ(a->recordPhase, 0u);
    EXPECT_EQ(a->writtenChannels, 0u);
    EXPECT_EQ(a->placedChannels, 0u);
    EXPECT_EQ(a->clamp, 0u);
    EXPECT_EQ(a->auxCode, 0u);
    EXPECT_EQ(a->outputScale, 0);

    // A scalar-only opcode reads w of source 1 and x of the others.
    target.SetRowFlags(Op(IROp::RECIP_IEEE), 0x4);
    // The row flag is set before this call because the default swizzles are chosen from the target
    // while the instruction is made. In 0x03030303 each byte is one destination channel and
    // selects component 3, which is w.
    IRInst* r = Make(IROp::RECIP_IEEE);
    EXPECT_EQ(r->GetSwizzleWord(1), 0x03030303u);
    // Up to a three-source instruction with a prior value; later slots are
    // made on demand and start as identity.
    for (uint32_t k = 2; k <= 4; ++k) EXPECT_EQ(r->GetSwizzleWord(k), 0u);
    EXPECT_EQ(r->GetOperand(5), nullptr);

    // The use list is allocated at construction, and just when the graph asks for lists. The
    // instruction made earlier in this test, before the flag was set, has a null list.
    cfg.flags |= kGraphUseLists;
    EXPECT_NE(Make(IROp::ADD_V)->useList, nullptr);
}

// Follows one attribute word through three setters that add bits without disturbing the rest.
// Starting at 0x5, the first two non-zero calls add 0x10 and 0x40 to give 0x55, and the last adds
// 0x20 to give 0x75.
TEST_F(IRInstTest, InputAttributeFlags) {
    IRInst* in = Make(IROp::IR_LOAD_TEMP);
    in->SetAreaWord(IRInst::kAreaInputAttributes, 0x5);
    in->SetInputFlag32(0);
    EXPECT_EQ(in->AreaWord(IRInst::kAreaInputAttributes), 0x5u) << "zero leaves the word unchanged";
    // The argument acts as a yes or no: passing 7 still adds the single bit 0x10 and does not
    // store the number.
    in->SetInputFlag16(7);
    in->SetInputFlag64(1);
    EXPECT_EQ(in->AreaWord(IRInst::kAreaInputAttributes), 0x55u);
    in->SetInputFlag32(1);
    EXPECT_EQ(in->AreaWord(IRInst::kAreaInputAttributes), 0x75u);
    // Checks the neighbouring words as well, so a setter that wrote to the wrong index would be
    // caught even if the attribute word looked right.
    for (uint32_t w = 0; w < IRInst::kAreaWords; ++w)
        EXPECT_EQ(in->AreaWord(w), w == IRInst::kAreaInputAttributes ? 0x75u : 0u) << w;
}

// Operands from slot 5 upward live in an overflow array behind rare. Raising srcCount does not
// create them, so GetOperand may return null for a slot that is within the source count, and
// callers have to allow for that.
TEST_F(IRInstTest, OverflowOperandsAreMadeOnDemand) {
    IRInst* phi = Make(IROp::IR_PHI_NODE);
    phi->srcCount = 5;
    EXPECT_EQ(phi->GetOperand(5), nullptr);
    EXPECT_EQ(phi->GetOperand(6), nullptr);
    EXPECT_EQ(phi->rare, nullptr);
    IRInst* d = Def();
    // The overflow array has no gaps: slot s sits at index s - 5, so writing slot 6 first must
    // create slot 5 and leaves a size of 2. Writing slot 9 later adds 7, 8 and 9, for a size of 5.
    phi->SetOperandDef(6, d, &compiler); // slot 5 appears on the way
    ASSERT_NE(phi->rare, nullptr);
    ASSERT_NE(phi->rare->overflow, nullptr);
    EXPECT_EQ(phi->rare->overflow->Size(), 2u);
    ASSERT_NE(phi->GetOperand(5), nullptr);
    // A slot filled in on the way exists but has no definition, so GetOperand is non-null while
    // GetParm is null. The two results mean different things.
    EXPECT_EQ(phi->GetParm(5), nullptr);
    const IROperand* o = phi->GetOperand(6);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->reg, nullptr);
    EXPECT_EQ(o->number, -1);
    EXPECT_EQ(o->type, kRegTypeNone);
    EXPECT_EQ(o->selector, kSwizzleIdentity);
    EXPECT_EQ(o->def, d);
    EXPECT_EQ(phi->GetParm(6), d);
    phi->SetOperandDef(9, d, &compiler); // slots 7 and 8 appear on the way
    EXPECT_EQ(phi->rare->overflow->Size(), 5u);
    EXPECT_EQ(phi->GetParm(8), nullptr);
    EXPECT_EQ(phi->GetParm(9), d);
}

// The negate and absolute getters check the opcode before the stored bits. For a phi they answer
// false even when the modifier word is set, so the raw word and the getters can disagree.
TEST_F(IRInstTest, PhiNodesNeverReportModifiers) {
    IRInst* phi = Make(IROp::IR_PHI_NODE);
    // Written straight into the field, since the point is to have bits present that the getters
    // must ignore.
    phi->ops[1].modifiers = kModNeg | kModAbs;
    EXPECT_FALSE(phi->GetNeg(1));
    EXPECT_FALSE(phi->GetAbs(1));
    EXPECT_FALSE(phi->HasNegOrAbs(1));
    IRInst* add = Make(IROp::ADD_V);
    // Negate goes on source 1 and absolute on source 2, which shows that the modifiers are kept
    // per source and that either one alone satisfies HasNegOrAbs.
    add->SetNeg(1, true);
    add->SetAbs(2, true);
    EXPECT_TRUE(add->GetNeg(1));
    EXPECT_FALSE(add->GetAbs(1));
    EXPECT_TRUE(add->HasNegOrAbs(2));
    add->SetNeg(1, false);
    EXPECT_FALSE(add->GetNeg(1));
}

// The prior value takes the slot after the regular sources and must remain the last one. Inserting
// a source therefore shifts it up together with its swizzle, and code that remembered its slot
// number has to look it up again.
TEST_F(IRInstTest, PriorValueStaysLastWhenSourcesAreInserted) {
    IRInst* add = Make(IROp::ADD_V);
    IRInst* prior = Def();
    add->SetPriorValueParm(prior, false, &compiler);
    EXPECT_TRUE(add->TestFlagBit(kFlagPriorValue));
    // ADD_V has two inputs, so the prior value lands in slot 3. Its swizzle starts as kSwizzleNone
    // and not identity, which means the caller must choose the channels it wants to carry over.
    EXPECT_EQ(add->srcCount, 3);
    EXPECT_EQ(add->GetParm(3), prior);
    EXPECT_EQ(add->GetSwizzleWord(3), kSwizzleNone);
    // A recognisable non-default swizzle, so the test can tell whether it moved along with the
    // prior value or was reset.
    add->SetSwizzleWord(3, 0x00010203);
    IRInst* extra = Def();
    // The return value is the slot the new source received. It takes over slot 3 with an identity
    // swizzle, and the prior value moves to slot 4 still carrying 0x00010203.
    EXPECT_EQ(add->InsertSourceParm(extra, &compiler), 3);
    EXPECT_EQ(add->srcCount, 4);
    EXPECT_EQ(add->GetParm(3), extra);
    EXPECT_EQ(add->GetSwizzleWord(3), kSwizzleIdentity);
    EXPECT_EQ(add->GetParm(4), prior);
    EXPECT_EQ(add->GetSwizzleWord(4), 0x00010203u);
    EXPECT_EQ(add->GetPredicateSourceDef(), prior);

    // Never for MIX, pre-subtracts or phi nodes.
    IRInst* mix = Make(IROp::MIX);
    // Zero is the refusal result, which cannot be mistaken for a source because sources are
    // numbered from 1. The instruction keeps its source count of 0 after both calls.
    EXPECT_EQ(mix->InsertSourceParm(extra, &compiler), 0);
    mix->SetPriorValueParm(prior, false, &compiler);
    EXPECT_EQ(mix->srcCount, 0);
}

// A stored count is meaningful just in relation to a base, and a count at or below the base means
// no uses. Raising the base thus resets old counts without visiting the instructions.
TEST_F(IRInstTest, UseCountsAreRelativeToTheBase) {
    IRInst* d = Def();
    // The stored 8 lies below the base of 10, so it reads as 0 uses and not as -2. The first
    // increment lifts it to the base before adding one, giving 11; a plain increment would give 9
    // and the use would be lost.
    d->useCount = 8;
    EXPECT_EQ(d->NumUses(10), 0);
    EXPECT_TRUE(d->HasNoUse(10));
    d->IncUseCount(10);
    EXPECT_EQ(d->useCount, 11);
    EXPECT_TRUE(d->HasOneUse(10));
    d->IncUseCount(10);
    EXPECT_TRUE(d->HasTwoUses(10));
    d->useCount = 11;
    // With a count of 11 there is exactly one use, so the false result below comes from the pin
    // alone.
    d->SetFlagBit(kFlagPinned);
    EXPECT_FALSE(d->HasOneUseAndNotPinned(10));
}

// SetParm with its third argument true has to update both the count and the use list of the
// definition that leaves and of the one that joins. The test compares both after each step so that
// they cannot drift apart.
TEST_F(IRInstTest, SetParmKeepsDefUseLinksConsistent) {
    cfg.flags |= kGraphUseLists | kGraphSSA;
    IRInst* a = Def();
    IRInst* b = Def();
    IRInst* add = Make(IROp::ADD_V);
    add->SetParm(1, a, true, &compiler);
    // The same instruction reads the same definition twice, and this counts as two uses with two
    // list entries. Uses are tracked per source slot, not per user.
    add->SetParm(2, a, true, &compiler);
    EXPECT_EQ(a->NumUses(0), 2);
    EXPECT_EQ(a->useList->Size(), 2u);
    // Replacing source 1 must remove just one of the two entries naming this instruction, since
    // source 2 still reads the old definition. The count goes from 2 to 1 and the list does the
    // same.
    add->SetParm(1, b, true, &compiler);
    EXPECT_EQ(a->NumUses(0), 1);
    EXPECT_EQ(a->useList->Size(), 1u);
    EXPECT_EQ(b->NumUses(0), 1);
    EXPECT_EQ(b->useList->PtrAt<IRInst>(0), add);
    // The full source sweep.
    add->ClearUses(&cfg);
    EXPECT_EQ(a->NumUses(0), 0);
    EXPECT_EQ(b->NumUses(0), 0);
    EXPECT_EQ(a->useList->Size(), 0u);
    // ClearUses leaves the source slots themselves in place, which is why AddUsesToDefs can
    // rebuild the same links from them. The pair can bracket a change to the sources.
    add->AddUsesToDefs(&cfg);
    EXPECT_EQ(a->NumUses(0), 1);
    EXPECT_EQ(b->NumUses(0), 1);
    // Keep-lists prior value: the old definition leaves, the new joins.
    add->SetPriorValueParm(a, true, &compiler);
    EXPECT_EQ(a->NumUses(0), 2);
    add->SetPriorValueParm(b, true, &compiler);
    EXPECT_EQ(a->NumUses(0), 1);
    EXPECT_EQ(b->NumUses(0), 2);
}

// The mask passed to SaveUseState decides which fields RestoreUseState writes back. Restoring also
// clears the mask, so the same record can be used again with a different selection.
TEST_F(IRInstTest, SaveAndRestoreUseState) {
    IRInst* d = Def();
    d->useCount = 5;
    UseState st{};
    // Mask 3 saves the use count and the id together; the second round below uses mask 1.
    d->SaveUseState(&st, 3);
    uint32_t oldId = d->id;
    d->useCount = 9;
    d->id = 77;
    d->RestoreUseState(&st);
    EXPECT_EQ(d->useCount, 5);
    EXPECT_EQ(d->id, oldId);
    EXPECT_EQ(st.mask, 0u);
    d->SaveUseState(&st, 1);
    d->id = 78;
    d->RestoreUseState(&st);
    EXPECT_EQ(d->id, 78u); // only the count was saved
}

// Fills the fields with distinct values and then checks them on a clone. Placement and use count
// start fresh, while the remaining state is carried over. A new field needs a value here and a
// matching check, or a forgotten copy goes unnoticed.
TEST_F(IRInstTest, CloneCopiesFieldsWithOwnOverflowRecords) {
    cfg.flags |= kGraphUseLists;
    IRInst* phi = Make(IROp::IR_PHI_NODE);
    phi->srcCount = 7;
    IRInst* d = Def();
    // Slot 7 is beyond the inline operands, so the phi now owns an overflow array with slots 5 to
    // 7. This is the part a plain field copy would leave shared between the two instructions.
    phi->SetOperandDef(7, d, &compiler);
    phi->clamp = 1;
    phi->SetAreaWord(4, 44);
    phi->useCount = 3;
    phi->flagWords[1] = 0x80;
    phi->SetScratchWord(2, 9);
    phi->valueNumber = 12;
    phi->visitStamp = 13;
    phi->recordPhase = 14;
    phi->writtenChannels = 0x01000101;
    phi->placedChannels = 0x00010000;
    phi->auxCode = 2;
    phi->outputScale = -2;
    phi->SetOperandDef(1, d, &compiler);
    phi->ops[2].modifiers = kModNeg;
    phi->ops[3].selector = 0x00010203;
    TestBlock blk;
    // The original is put in a block so that the null block and links on the clone show that
    // placement is dropped, and are not merely null because the source had none.
    blk.Append(phi);
    IRInst* c = phi->Clone(&compiler, false);
    EXPECT_NE(c->id, phi->id);
    EXPECT_EQ(c->useCount, 0);
    EXPECT_EQ(c->block, nullptr);
    EXPECT_EQ(c->prev, nullptr);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(c->clamp, 1);
    EXPECT_EQ(c->AreaWord(4), 44u);
    // The rest is copied field by field (none may be left to the arena's
    // fill pattern).
    EXPECT_EQ(c->desc, phi->desc);
    EXPECT_EQ(c->dstCount, phi->dstCount);
    EXPECT_EQ(c->srcCount, 7);
    // Flags are copied whole, including the in-block bit, even though the clone is in no block.
    EXPECT_EQ(c->flagWords[0], phi->flagWords[0]);
    EXPECT_EQ(c->flagWords[1], 0x80u);
    EXPECT_EQ(c->ScratchWord(2), 9u);
    EXPECT_EQ(c->valueNumber, 12);
    EXPECT_EQ(c->visitStamp, 13u);
    EXPECT_EQ(c->recordPhase, 14u);
    EXPECT_EQ(c->writtenChannels, 0x01000101u);
    EXPECT_EQ(c->placedChannels, 0x00010000u);
    EXPECT_EQ(c->auxCode, 2u);
    EXPECT_EQ(c->outputScale, -2);
    EXPECT_EQ(c->valueRecords, phi->valueRecords);
    for (uint32_t k = 0; k < IRInst::kInlineOperands; ++k) {
        EXPECT_EQ(c->ops[k].reg, phi->ops[k].reg) << k;
        EXPECT_EQ(c->ops[k].type, phi->ops[k].type) << k;
        EXPECT_EQ(c->ops[k].def, phi->ops[k].def) << k;
        EXPECT_EQ(c->ops[k].number, phi->ops[k].number) << k;
        EXPECT_EQ(c->ops[k].selector, phi->ops[k].selector) << k;
        EXPECT_EQ(c->ops[k].modifiers, phi->ops[k].modifiers) << k;
    }
    // With the list pointer shared, adding a use through the clone would also change the
    // original's list. A caller that wants to track the clone's uses separately has to give it its
    // own list first.
    EXPECT_EQ(c->useList, phi->useList); // shared until the caller says otherwise
    EXPECT_EQ(c->GetParm(7), d);
    EXPECT_NE(c->GetOperand(7), phi->GetOperand(7));
    // Clearing the clone's slot 7 proves that the overflow records are separate, since the
    // original must still answer d.
    c->SetOperandDef(7, nullptr, &compiler);
    EXPECT_EQ(phi->GetParm(7), d);
    // With the second argument true the clone keeps the original's id; with false, as above, it
    // receives a new one.
    EXPECT_EQ(phi->Clone(&compiler, true)->id, phi->id);
}

// Rarely used parts sit behind rare, which stays null until a non-null value is stored. The
// getters must therefore answer null or 0 without that record, and clearing something that was not
// set must not allocate it.
TEST_F(IRInstTest, OutOfLinePartsAreMadeOnFirstUseAndCopiedWithTheInstruction) {
    IRInst* a = Make(IROp::ADD_V);
    // Clearing what was never set makes nothing.
    a->SetSampler(nullptr);
    a->SetSpillIndex(nullptr);
    a->SetConstantSource(nullptr);
    EXPECT_EQ(a->rare, nullptr);
    EXPECT_EQ(a->Sampler(), nullptr);
    EXPECT_EQ(a->SpillIndex(), nullptr);
    EXPECT_EQ(a->ConstantSource(), nullptr);
    EXPECT_EQ(a->AttachedCount(), 0u);
    EXPECT_EQ(a->Clone(&compiler, false)->rare, nullptr) << "a copy of a plain instruction stays plain";

    IRInst* index = Def();
    const uint32_t words[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    SamplerRecord sampler{};
    sampler.resourceKind = 3;
    AttachedRecord first{1, 2};
    AttachedRecord second{3, 4};
    a->SetSpillIndex(index);
    a->SetConstantSource(words);
    // The getters below return the very addresses passed in, so the instruction holds pointers and
    // does not copy these records. What they point to has to outlive the instruction and its
    // clones.
    a->SetSampler(&sampler);
    a->AttachInst(&first, &compiler);
    ASSERT_NE(a->rare, nullptr);
    EXPECT_EQ(a->SpillIndex(), index);
    EXPECT_EQ(a->ConstantSource(), words);
    EXPECT_EQ(a->Sampler(), &sampler);
    ASSERT_EQ(a->AttachedCount(), 1u);
    EXPECT_EQ(a->GetAttachedInst(0), &first);

    IRInst* c = a->Clone(&compiler, false);
    ASSERT_NE(c->rare, nullptr);
    // The clone gets its own rare record, but the pointers inside it are the same as in the
    // original. Sampler, constant words and attached records are thus shared, while the slots that
    // hold them are not.
    EXPECT_NE(c->rare, a->rare) << "the copy has parts of its own";
    EXPECT_EQ(c->SpillIndex(), index);
    EXPECT_EQ(c->ConstantSource(), words);
    EXPECT_EQ(c->Sampler(), &sampler);
    ASSERT_EQ(c->AttachedCount(), 1u);
    EXPECT_EQ(c->GetAttachedInst(0), &first);
    // Changing the clone after copying tests both kinds of state: a growing attached list and a
    // single pointer. The original must keep its count of 1 and its spill index.
    c->AttachInst(&second, &compiler);
    c->SetSpillIndex(nullptr);
    EXPECT_EQ(c->AttachedCount(), 2u);
    EXPECT_EQ(a->AttachedCount(), 1u);
    EXPECT_EQ(a->SpillIndex(), index);
    EXPECT_EQ(c->SpillIndex(), nullptr);
    EXPECT_EQ(c->ConstantSource(), words);
}

// Absent words read as zero, so writing zero to an absent word needs no storage. Each setter that
// can reach the words has to keep this shortcut, or plain instructions would start to allocate the
// out-of-line part.
TEST_F(IRInstTest, AreaAndScratchWordsReadZeroUntilWrittenAndWritingZeroMakesNothing) {
    IRInst* a = Make(IROp::ADD_V);
    // Zero writes through every path that reaches the words.
    for (uint32_t w = 0; w < IRInst::kAreaWords; ++w) a->SetAreaWord(w, 0);
    for (uint32_t w = 0; w < IRInst::kScratchWords; ++w) a->SetScratchWord(w, 0);
    for (uint32_t c = 0; c < 4; ++c) a->SetChannelWord(c, 0, 0);
    a->SetRoundingByte(0);
    a->SetInputFlag16(0);
    EXPECT_EQ(a->rare, nullptr);
    for (uint32_t w = 0; w < IRInst::kAreaWords; ++w) EXPECT_EQ(a->AreaWord(w), 0u) << w;
    for (uint32_t w = 0; w < IRInst::kScratchWords; ++w) EXPECT_EQ(a->ScratchWord(w), 0u) << w;
    EXPECT_EQ(a->LiteralKind(3), 0u);
    EXPECT_FALSE(a->LiteralKnown(0));

    // A part made for another reason (from the arena's fill pattern in
    // Debug builds) still reads zero words.
    SamplerRecord sampler{};
    IRInst* b = Make(IROp::ADD_V);
    // Storing a sampler creates the part without any word being written, so its words must be
    // cleared when it is made. Otherwise the fill pattern would be read as real data.
    b->SetSampler(&sampler);
    ASSERT_NE(b->rare, nullptr);
    for (uint32_t w = 0; w < IRInst::kAreaWords; ++w) EXPECT_EQ(b->AreaWord(w), 0u) << w;
    for (uint32_t w = 0; w < IRInst::kScratchWords; ++w) EXPECT_EQ(b->ScratchWord(w), 0u) << w;

    // The first non-zero word makes the part; the other words stay zero and
    // a later zero write clears the word.
    a->SetScratchWord(1, 5);
    ASSERT_NE(a->rare, nullptr);
    // The highest and lowest indices are used so that both ends of the area are covered. Once the
    // part exists a zero write must be stored, or word 0 would keep the 3.
    a->SetAreaWord(IRInst::kAreaWords - 1, 7);
    a->SetAreaWord(0, 3);
    a->SetAreaWord(0, 0);
    EXPECT_EQ(a->AreaWord(0), 0u);
    EXPECT_EQ(a->AreaWord(IRInst::kAreaWords - 1), 7u);
    EXPECT_EQ(a->ScratchWord(1), 5u);
    EXPECT_EQ(a->ScratchWord(0), 0u);
    EXPECT_EQ(a->Sampler(), nullptr);
}

// Clone and CopyFields are two routes to the same result, so both copies go through one set of
// checks: equal words at first, then independent storage.
TEST_F(IRInstTest, CopiesAnswerTheSameAreaAndScratchWordsAndOwnThem) {
    IRInst* load = Make(IROp::IR_LOAD_CONST);
    load->SetLiteral(2, 2, 0x3F800000u);
    load->SetScratchWord(0, 11);
    load->SetChannelWord(1, 3, 0x1234);
    IRInst* plain = Make(IROp::ADD_V);
    // A snapshot taken before copying. The later checks compare with these values, so they still
    // hold when the copies or the original are changed.
    std::vector<uint32_t> area(IRInst::kAreaWords), scratch(IRInst::kScratchWords);
    for (uint32_t w = 0; w < IRInst::kAreaWords; ++w) area[w] = load->AreaWord(w);
    for (uint32_t w = 0; w < IRInst::kScratchWords; ++w) scratch[w] = load->ScratchWord(w);

    IRInst* clone = load->Clone(&compiler, false);
    IRInst* copy = Make(IROp::MUL_V);
    // A leftover value in the target that CopyFields must replace. It also means the target
    // already has an out-of-line part, so the case of overwriting an existing part is covered.
    copy->SetAreaWord(6, 99);
    copy->CopyFields(*load, &compiler);
    for (IRInst* c : {clone, copy}) {
        ASSERT_NE(c->rare, load->rare);
        for (uint32_t w = 0; w < IRInst::kAreaWords; ++w) EXPECT_EQ(c->AreaWord(w), area[w]) << w;
        for (uint32_t w = 0; w < IRInst::kScratchWords; ++w) EXPECT_EQ(c->ScratchWord(w), scratch[w]) << w;
        EXPECT_TRUE(c->LiteralKnown(2));
        EXPECT_EQ(c->LiteralValue(2), 0x3F800000u);
        c->SetAreaWord(3, 1);
        c->SetScratchWord(0, 0);
    }
    EXPECT_EQ(load->AreaWord(3), area[3]) << "writing a copy leaves the original";
    EXPECT_EQ(load->ScratchWord(0), 11u);
    // Word 1 was made non-zero through SetChannelWord, so clearing it in the original is a visible
    // change that the clone must not follow.
    load->SetAreaWord(1, 0);
    EXPECT_EQ(clone->AreaWord(1), area[1]) << "writing the original leaves the copy";

    // Copying a plain instruction over one with words leaves none.
    copy->CopyFields(*plain, &compiler);
    // Copying from an instruction without the part has to drop the one the target had. Keeping it
    // would leave stale words such as the 1 written to word 3 in the loop above.
    EXPECT_EQ(copy->rare, nullptr);
    EXPECT_EQ(copy->AreaWord(3), 0u);
    EXPECT_EQ(plain->Clone(&compiler, true)->rare, nullptr);

    // Re-initialising clears the words but keeps the other out-of-line parts.
    SamplerRecord sampler{};
    load->SetSampler(&sampler);
    // InitFields resets the words to zero but does not discard the part itself, because the
    // sampler pointer lives there too. Code that reuses an instruction still sees its old sampler.
    load->InitFields(&compiler);
    for (uint32_t w = 0; w < IRInst::kAreaWords; ++w) EXPECT_EQ(load->AreaWord(w), 0u) << w;
    EXPECT_EQ(load->Sampler(), &sampler);
}

// The prior value sits right after the opcode's inputs, so changing to an opcode with another
// input count must move it. MULADD_V has three inputs and ADD_V two: the prior value goes from
// slot 4 to slot 3 and back.
TEST_F(IRInstTest, SetOpcodeMovesPriorValueToFollowInputs) {
    IRInst* mad = Make(IROp::MULADD_V);
    IRInst* prior = Def();
    mad->SetPriorValueParm(prior, false, &compiler);
    ASSERT_EQ(mad->srcCount, 4);
    mad->SetOpcode(Op(IROp::ADD_V));
    EXPECT_EQ(mad->srcCount, 3);
    EXPECT_EQ(mad->GetParm(3), prior);
    EXPECT_EQ(mad->GetSwizzleWord(3), kSwizzleNone);
    // The vacated slot is emptied, otherwise the prior value would appear both in slot 3 and in
    // slot 4.
    EXPECT_EQ(mad->GetParm(4), nullptr);
    EXPECT_EQ(mad->ops[4].type, kRegTypeNone);
    // And back: the new input slot starts empty, the prior value moves up.
    mad->SetOpcode(Op(IROp::MULADD_V));
    EXPECT_EQ(mad->srcCount, 4);
    EXPECT_EQ(mad->GetParm(4), prior);
    EXPECT_EQ(mad->GetParm(3), nullptr);
    EXPECT_EQ(mad->ops[3].number, -1);
    // Equal input counts: nothing moves.
    mad->SetOpcode(Op(IROp::CNDE_V));
    EXPECT_EQ(mad->srcCount, 4);
    EXPECT_EQ(mad->desc, GetOpInfo(IROp::CNDE_V));
}

// Whether a literal load may leave its block depends on its destination type. Types C and ENC stay
// in place when removal is asked for, while type K is removed and recorded in the graph's
// removedLiterals.
TEST_F(IRInstTest, RemovingLiteralLoads) {
    TestBlock blk;
    IRInst* c = Make(IROp::IR_LOAD_CONST); // type C
    IRInst* enc = Make(IROp::IR_LOAD_CONST);
    enc->ops[0].type = kRegTypeENC;
    IRInst* k = Make(IROp::IR_LOAD_CONST);
    k->ops[0].type = kRegTypeK;
    blk.Append(c);
    blk.Append(enc);
    blk.Append(k);
    c->RemoveFromBlock(false, &compiler);
    enc->RemoveFromBlock(false, &compiler);
    // Both earlier requests returned without effect, so callers cannot assume that an instruction
    // is gone after RemoveFromBlock; the in-block bit tells them.
    EXPECT_EQ(blk.list.Count(), 3u);
    EXPECT_TRUE(c->TestFlagBit(kFlagInBlock));
    k->RemoveFromBlock(false, &compiler);
    EXPECT_EQ(blk.list.Count(), 2u);
    EXPECT_FALSE(k->TestFlagBit(kFlagInBlock));
    ASSERT_EQ(cfg.removedLiterals.size(), 1u);
    EXPECT_EQ(cfg.removedLiterals[0], k);
}

// The grouped-with-next bit lives on the earlier instruction and speaks about its successor.
// Removing the last member would leave the bit pointing at an unrelated instruction, so removal
// has to clear it on the predecessor.
TEST_F(IRInstTest, RemovingLastGroupMemberClearsPredecessorGroupBit) {
    TestBlock blk;
    IRInst* a = Make(IROp::ADD_V);
    IRInst* b = Make(IROp::MUL_V);
    blk.Append(a);
    blk.Append(b);
    a->SetFlagBit(kFlagGroupedWithNext);
    b->RemoveFromBlock(false, &compiler);
    EXPECT_FALSE(a->TestFlagBit(kFlagGroupedWithNext));
    EXPECT_EQ(blk.list.Count(), 1u);
    // A member that is itself grouped with its successor leaves the bit.
    IRInst* c = Make(IROp::ADD_V);
    IRInst* d = Make(IROp::ADD_V);
    blk.Append(c);
    blk.Append(d);
    // The list is now a, c, d, with a grouped to c and c to d. Taking c out of the middle leaves a
    // next to d, which is still in the group, so the bit on a stays correct.
    a->SetFlagBit(kFlagGroupedWithNext);
    c->SetFlagBit(kFlagGroupedWithNext);
    c->RemoveFromBlock(false, &compiler);
    EXPECT_TRUE(a->TestFlagBit(kFlagGroupedWithNext));
}

// A block's marker must not be left on an instruction that has been removed. It steps back to the
// previous one, and becomes null when there is none.
TEST_F(IRInstTest, RemovalMovesDeclarationMarkerAndReleasesScratch) {
    TestBlock entry;
    IRInst* first = Make(IROp::IR_LOAD_INTERP);
    IRInst* second = Make(IROp::IR_LOAD_VERTEX);
    entry.Append(first);
    entry.Append(second);
    entry.marker = second;
    second->RemoveFromBlock(false, &compiler);
    EXPECT_EQ(entry.marker, first);
    first->RemoveFromBlock(false, &compiler);
    EXPECT_EQ(entry.marker, nullptr);

    IRInst* mem = Make(IROp::MEM_INIT);
    // The destination type is what makes this removal matter to the graph: the removed instruction
    // is put on releasedTemps.
    mem->ops[0].type = kRegTypeSMB;
    entry.Append(mem);
    mem->RemoveFromBlock(false, &compiler);
    ASSERT_EQ(cfg.releasedTemps.size(), 1u);
    EXPECT_EQ(cfg.releasedTemps[0], mem);
}

// Compares two ways of taking an instruction out. RemoveFromBlock with true drops both the count
// and the list entry of its sources, while RemoveAndReleaseUses drops the list entry but leaves
// the count.
TEST_F(IRInstTest, RemoveWithKeepUpdatesSourcesAndRemoveAndReleaseKeepsCounts) {
    cfg.flags |= kGraphUseLists;
    TestBlock blk;
    IRInst* a = Def();
    IRInst* add = Make(IROp::ADD_V);
    blk.Append(a);
    blk.Append(add);
    add->SetParm(1, a, true, &compiler);
    add->RemoveFromBlock(true, &compiler);
    EXPECT_EQ(a->NumUses(0), 0);
    EXPECT_EQ(a->useList->Size(), 0u);

    IRInst* mul = Make(IROp::MUL_V);
    blk.Append(mul);
    mul->SetParm(1, a, true, &compiler);
    mul->RemoveAndReleaseUses(&compiler);
    // After this call the count and the list of a disagree on purpose: one use is counted and the
    // list is empty. Code that runs afterwards must not derive one from the other.
    EXPECT_EQ(a->NumUses(0), 1); // count kept
    EXPECT_EQ(a->useList->Size(), 0u);
    EXPECT_EQ(blk.list.Count(), 1u);
}

// An instruction is deleted if it has no uses and is not marked as never dead. Deletion then takes
// a use from its sources, and for a MIX or a pre-subtract this can trigger their deletion in turn.
TEST_F(IRInstTest, DeleteIfDeadRules) {
    cfg.flags |= kGraphSSA;
    TestBlock blk;
    IRInst* x = Def();
    IRInst* y = Def();
    IRInst* presub = Make(IROp::IR_PRESUB_ADD);
    IRInst* mix = Make(IROp::MIX);
    IRInst* other = Def();
    IRInst* mul = Make(IROp::MUL_V);
    for (IRInst* i : {x, y, presub, mix, other, mul}) blk.Append(i);
    // The use counts are assigned by hand to match the links being made: mul reads mix and other,
    // mix reads presub, and presub reads x and y.
    presub->SetOperandDef(1, x, &compiler);
    presub->SetOperandDef(2, y, &compiler);
    x->useCount = 1;
    y->useCount = 1;
    mix->srcCount = 1;
    mix->SetOperandDef(1, presub, &compiler);
    presub->useCount = 1;
    mul->SetOperandDef(1, mix, &compiler);
    mul->SetOperandDef(2, other, &compiler);
    mix->useCount = 1;
    other->useCount = 1;

    // Still used, or never dead: kept.
    mul->useCount = 1;
    EXPECT_FALSE(mul->DeleteIfDead(&compiler, false));
    mul->useCount = 0;
    mul->SetFlagBit(kFlagNeverDead);
    EXPECT_FALSE(mul->DeleteIfDead(&compiler, false));
    mul->ClearFlagBit(kFlagNeverDead);

    // Starts the cascade. With mul gone, mix drops to 0 and is deleted, which takes presub to 0
    // and deletes it as well. Of the six instructions x, y and other remain, though they have no
    // uses left.
    EXPECT_TRUE(mul->DeleteIfDead(&compiler, false));
    // The MIX lost its last use and went, and with it the pre-subtract it
    // read; ordinary definitions that lost their last use stay.
    EXPECT_FALSE(mix->TestFlagBit(kFlagInBlock));
    EXPECT_FALSE(presub->TestFlagBit(kFlagInBlock));
    EXPECT_FALSE(mul->TestFlagBit(kFlagInBlock));
    EXPECT_TRUE(other->TestFlagBit(kFlagInBlock));
    EXPECT_EQ(other->NumUses(0), 0);
    EXPECT_EQ(x->NumUses(0), 0);
    EXPECT_EQ(blk.list.Count(), 3u);

    IRInst* sub = Make(IROp::ADD_V);
    blk.Append(sub);
    sub->SetOperandDef(1, other, &compiler);
    other->useCount = 1;
    EXPECT_TRUE(sub->DeleteIfDead(&compiler, true)); // keep source counts
    EXPECT_EQ(other->NumUses(0), 1);
    IRInst* last = Make(IROp::MOV_V);
    blk.Append(last);
    // The one remaining use is the one the next call takes away, so the count reaches 0 and the
    // instruction is deleted within the same call.
    last->useCount = 1;
    EXPECT_TRUE(last->DecUseAndDeleteIfDead(&compiler));
}

// The first half fixes an instruction to an output register, which also clears its destination
// count and adds it to the graph's roots. The second half checks ordering between instructions
// within and across blocks.
TEST_F(IRInstTest, SetOutputRegisterAndPrecedes) {
    IRInst* out = Make(IROp::MOV_V);
    out->SetOutputRegister(&compiler, 6, 3);
    EXPECT_EQ(out->ops[0].type, 6u);
    EXPECT_EQ(out->ops[0].number, 3);
    EXPECT_TRUE(out->TestFlagBit(kFlagFixedOutput));
    EXPECT_TRUE(out->TestFlagBit(kFlagGivenRegister));
    EXPECT_EQ(out->dstCount, 0);
    ASSERT_FALSE(cfg.roots.empty());
    EXPECT_EQ(cfg.roots.back(), out);

    TestBlock top, below, aside;
    // Setting the immediate dominator by hand is what places below after top. The block aside has
    // no such link, so nothing in top precedes its instruction.
    below.idom = &top;
    IRInst* a = Make(IROp::ADD_V);
    IRInst* b = Make(IROp::ADD_V);
    IRInst* c = Make(IROp::ADD_V);
    IRInst* d = Make(IROp::ADD_V);
    top.Append(a);
    top.Append(b);
    below.Append(c);
    aside.Append(d);
    EXPECT_TRUE(a->Precedes(b));
    // Precedes is true for an instruction and itself. Code that needs a strict order has to rule
    // out equality separately.
    EXPECT_TRUE(a->Precedes(a));
    EXPECT_FALSE(b->Precedes(a));
    EXPECT_TRUE(b->Precedes(c));
    EXPECT_FALSE(c->Precedes(a));
    EXPECT_FALSE(a->Precedes(d));
}

// Checks where the copy is placed, which destination it gets and how uses are counted when the
// graph has a non-zero base. For an opcode that is not a pre-subtract the result is null and must
// be tested.
TEST_F(IRInstTest, ClonePresubtractBefore) {
    EXPECT_EQ(Make(IROp::ADD_V)->ClonePresubtractBefore(&compiler), nullptr);
    cfg.useCountBase = 4;
    TestBlock blk;
    IRInst* x = Def();
    IRInst* p = Make(IROp::IR_PRESUB_INVERT);
    IRInst* after = Make(IROp::ADD_V);
    blk.Append(x);
    blk.Append(p);
    blk.Append(after);
    p->SetOperandDef(1, x, &compiler);
    p->ops[0].type = 7;
    x->useCount = 2; // below the base: no uses
    // The copy lands directly after p and ahead of the following instruction. Its destination
    // number becomes its own id, so it does not write the same register as p, while the
    // destination type 7 is kept.
    IRInst* c = p->ClonePresubtractBefore(&compiler);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(p->Next(), c);
    EXPECT_EQ(c->Next(), after);
    EXPECT_EQ(c->block, &blk);
    EXPECT_EQ(c->ops[0].number, static_cast<int32_t>(c->id));
    EXPECT_EQ(c->ops[0].type, 7u);
    // The copy starts with one use on top of the base, 4 + 1 = 5. Source x had a stale 2, so it is
    // first raised to 4 and then counted once for the copy, also giving 5.
    EXPECT_EQ(c->useCount, 5);
    EXPECT_EQ(x->useCount, 5);
}

// Covers looking up sources by swizzle, replacing a source subject to the target's approval, and
// finding sources that lie past the opcode's inputs.
TEST_F(IRInstTest, SourceQueriesAndCheckedSources) {
    IRInst* e = Make(IROp::ADD_V);
    IRInst* d = Def();
    // Selector 4 reads no component, so source 1 reads nothing and source 2 has a lone 1 in its
    // second byte. The lookup for 0 finds no source and returns -1, while the lookup for 1 returns
    // source 2.
    e->SetSwizzleWord(1, 0x04040404);
    e->SetSwizzleWord(2, 0x04040104);
    EXPECT_EQ(e->FindSourceChannel(0), -1);
    EXPECT_EQ(e->FindSourceChannel(1), 2);
    target.allowSources = false;
    // A refusal by the target must leave the source untouched, so callers can try a change and
    // carry on with the old state if the result is false.
    EXPECT_FALSE(e->SetSourceChecked(1, d, true, true, 0, &compiler));
    EXPECT_EQ(e->GetParm(1), nullptr);
    target.allowSources = true;
    // The first flag is absolute and the second negate, as the two checks below show. Swapping
    // them at a call site would compile without a warning.
    EXPECT_TRUE(e->SetSourceChecked(1, d, true, false, 0x00000000, &compiler));
    EXPECT_EQ(e->GetParm(1), d);
    EXPECT_TRUE(e->GetAbs(1));
    EXPECT_FALSE(e->GetNeg(1));
    EXPECT_EQ(e->GetSwizzleWord(1), 0u);

    IROperand rec = MakeEmptyOperand();
    e->CopyLastSourceRef(&rec);
    // The copied record carries the swizzle of source 2, the last source of this two-input
    // instruction.
    EXPECT_EQ(rec.selector, 0x04040104u);

    // Extra sources after the inputs whose definition has flag bit 19.
    IRInst* extra = Def();
    extra->SetFlagBit(kFlagExtraSource);
    EXPECT_EQ(e->GetExtraSourceSwizzle(), kSwizzleIdentity);
    // The source count is raised first so that slot 3, past the two inputs of ADD_V, counts as a
    // source. Without an extra source the query answers identity, as the line above shows.
    e->srcCount = 3;
    e->SetOperandDef(3, extra, &compiler);
    e->SetSwizzleWord(3, 0x01010101);
    EXPECT_EQ(e->GetExtraSourceSwizzle(), 0x01010101u);
}

// Samples the classification helpers with members and near misses. Several depend on operand types
// as well as on the opcode, which is why the types are set by hand further down.
TEST_F(IRInstTest, ClassPredicates) {
    EXPECT_TRUE(Make(IROp::STORE)->IsStoreClass());
    EXPECT_TRUE(Make(IROp::DSX)->IsTextureOrDerivative());
    EXPECT_TRUE(Make(IROp::IR_PRESUB_SUB)->IsPresubtract());
    EXPECT_TRUE(Make(IROp::LDS_QPOP)->IsAluClass());
    EXPECT_TRUE(Make(IROp::LDS_READ)->IsLdsOp());
    EXPECT_TRUE(Make(IROp::MEM_INIT)->IsInputLoadClass());
    EXPECT_FALSE(Make(IROp::IR_LOAD_TEMP)->IsInputLoadClass());
    EXPECT_TRUE(Make(IROp::DS_STORE)->IsFetchOrMemoryClass());
    EXPECT_TRUE(Make(IROp::CNDGE_251)->IsCndFamily());
    EXPECT_TRUE(Make(IROp::IR_CND05_V)->IsCndFamily());
    EXPECT_FALSE(Make(IROp::CMOVEQ_V)->IsCndFamily());
    IRInst* smi = Make(IROp::IR_LOAD_CONST);
    // The opcode alone does not make a literal: a constant load whose destination has this type is
    // excluded.
    smi->ops[0].type = kRegTypeSMI;
    EXPECT_FALSE(smi->IsLiteralConst());
    IRInst* lit = Make(IROp::IR_LOAD_CONST);
    // Word 0 of a literal load is a mask with one bit per channel. In 0x5 bits 0 and 2 are set, so
    // channels x and z are known and y is not.
    lit->SetAreaWord(0, 0x5);
    EXPECT_TRUE(lit->HasLiteralChannel(2));
    EXPECT_FALSE(lit->HasLiteralChannel(1));
    IRInst* proj = Make(IROp::IR_PROJECTION);
    IRInst* src = Def();
    // This predicate looks through source 1 to the destination type of its definition, whereas the
    // next two checks depend on the projection's own destination type.
    src->ops[0].type = kRegTypeORI;
    proj->SetOperandDef(1, src, &compiler);
    EXPECT_TRUE(proj->IsProjectionOfSourceType());
    proj->ops[0].type = kRegTypeTBI;
    EXPECT_TRUE(proj->IsProjectionOfIndexType());
    proj->ops[0].type = kRegTypeKC;
    EXPECT_TRUE(proj->IsProjectionType73());
    IRInst* ck = Make(IROp::MEM_INIT);
    ck->ops[0].type = kRegTypeCK;
    EXPECT_TRUE(ck->IsMemInitType74());
    IRInst* sr = Make(IROp::MOV_V);
    sr->ops[0].type = kRegTypeSR;
    sr->ops[0].number = 4;
    EXPECT_TRUE(sr->IsDestSR());
    // The destination alone is not enough; source 1 must also be of this type and carry the same
    // register number, which the lines below add.
    EXPECT_FALSE(sr->IsSRReadOfSameRegister());
    sr->ops[1].type = kRegTypeSR;
    sr->ops[1].number = 4;
    EXPECT_TRUE(sr->IsSRReadOfSameRegister());
    EXPECT_FALSE(sr->HasOutputModifier());
    // A negative scale counts as a modifier as well, so the test has to be for non-zero and not
    // for greater than zero.
    sr->outputScale = -1;
    EXPECT_TRUE(sr->HasOutputModifier());
}

// A swizzle is encodable if each channel it reads is known and its value is available inline on
// the target. The literal also has to be of the ENC type, as the last check shows.
TEST_F(IRInstTest, LiteralChannelsEncodable) {
    IRInst* lit = Make(IROp::IR_LOAD_CONST);
    lit->ops[0].type = kRegTypeENC;
    lit->SetAreaWord(0, 0x3); // x and y known
    lit->SetAreaWord(3, 2);
    lit->SetAreaWord(4, 0x3F800000); // 1.0f
    lit->SetAreaWord(5, 2);
    lit->SetAreaWord(6, 0x40000000); // 2.0f
    target.inlineBits = {0x3F800000};
    // Bytes of 4 read no channel and are skipped, so this swizzle reads x twice, and x holds 1.0f,
    // the one value in the target's inline list.
    EXPECT_TRUE(lit->AllLiteralChannelsEncodable(&compiler, 0x04000400));
    EXPECT_FALSE(lit->AllLiteralChannelsEncodable(&compiler, 0x04040401)); // y not inline
    EXPECT_FALSE(lit->AllLiteralChannelsEncodable(&compiler, 0x04040402)); // z unknown
    lit->ops[0].type = kRegTypeC;
    // The swizzle reads just x, whose value is inline, so the changed destination type is the sole
    // reason for the refusal.
    EXPECT_FALSE(lit->AllLiteralChannelsEncodable(&compiler, 0x04040400));
}

// Channel words pack a 16-bit value in the low half, a byte above it and another byte at the top.
// The test also covers defaults, channel numbers out of range and conversion to fixed point.
TEST_F(IRInstTest, ChannelWordsAndFixedPoint) {
    IRInst* io = Make(IROp::IR_LOAD_INTERP);
    EXPECT_EQ(io->GetChannelByte2(0), 6u);
    EXPECT_EQ(io->GetChannelHighByte(0), 0u);
    // The value is cut to its low 16 bits so that it cannot spill into the bytes above: 0x12345
    // becomes 0x2345, and with 0x12 above it the word is 0x00122345.
    io->SetChannelWord(1, 0x12, 0x12345);
    EXPECT_EQ(io->AreaWord(1), 0x00122345u);
    io->SetChannelWord2(2, 2, 3, 0xFFFF);
    EXPECT_EQ(io->GetChannelValue(2), 0xFFFFu);
    EXPECT_EQ(io->GetChannelByte2(2), 3u);
    EXPECT_EQ(io->GetChannelHighByte(2), 2u);
    io->SetChannelWord2(3, 1, 0, 0);
    io->SetChannelWord(4, 1, 1); // outside 0-3: nothing
    EXPECT_EQ(io->GetChannelValue(4), 0u);
    // Each byte here is 4 plus the top byte of that channel's word, with channel 0 lowest. The top
    // bytes are 0, 0, 2 and 1, which gives 4, 4, 6 and 5.
    EXPECT_EQ(io->GetChannelSelectors(), 0x05060404u);
    uint32_t a = 9, b = 9, c = 9;
    SetDefaultChannelRange(&a, &b, &c);
    EXPECT_EQ(a + b, 0u);
    EXPECT_EQ(c, 4u);
    // Both arguments have bits set above the low byte, and the match still succeeds on the low
    // byte, 1 and 2 here.
    EXPECT_TRUE(IsRegKind1(0x101));
    EXPECT_TRUE(IsRegKind2(0x302));
    EXPECT_FALSE(IsRegKind1(0x2));

    struct Case {
        float v;
        int32_t want;
    };
    // With four fraction bits the value is multiplied by 16 and limited to the range -64 to 62. So
    // 0.5 gives 8, 3.9375 would give 63 but is held at 62, and -0.07 gives -1.12, which is cut
    // toward zero to -1.
    const Case cases[] = {{5.0f, 62}, {-9.0f, -64}, {0.5f, 8}, {3.9375f, 62}, {-0.07f, -1}, {0.0f, 0}};
    for (const Case& k : cases) EXPECT_EQ(FloatToFixed(k.v, 3, 4), k.want) << k.v;
}

// The bias lands in field 11 of the instruction's own sampler record as a
// 16-bit two's-complement value, clamped to [-4, 3.875]; the other fields
// keep their defaults.
TEST_F(IRInstTest, ScaleToFixed34StoresTheClampedBiasInTheSamplerRecord) {
    // The value is scaled by 16 before it is stored. For -5 the clamp gives -4, then -64, which is
    // 0xFFC0 in 16 bits; 3.9 is clamped to 3.875 and stored as 62.
    const std::pair<float, uint16_t> cases[] = {{-5.0f, 0xFFC0}, {-4.0f, 0xFFC0}, {3.875f, 62}, {3.9f, 62}, {5.0f, 62}};
    for (const auto& [v, want] : cases) {
        IRInst* fetch = Make(IROp::FETCHTEXTUREMAP);
        // This opcode receives its sampler record when it is made, so the loop starts with a
        // record holding default fields.
        ASSERT_NE(fetch->Sampler(), nullptr);
        fetch->ScaleToFixed34(v);
        EXPECT_EQ(fetch->Sampler()->fields[11], want) << v;
        // The fields on both sides of 11 are checked, together with a non-zero default in field 9,
        // so a write to a wrong index or a reset of the record would show.
        EXPECT_EQ(fetch->Sampler()->fields[10], 0u);
        EXPECT_EQ(fetch->Sampler()->fields[12], 0u);
        EXPECT_EQ(fetch->Sampler()->fields[9], 1u);
    }
    // An instruction without a record is left alone.
    IRInst* add = Make(IROp::ADD_V);
    add->ScaleToFixed34(1.0f);
    EXPECT_EQ(add->Sampler(), nullptr);
}

// Flags are spread over two 32-bit words: bit 38 falls in word 1 at position 38 - 32 = 6.
// SetFlag20 works on bit 5, whose mask is 0x20, and must leave the other flags alone.
TEST_F(IRInstTest, FlagSetAndSetFlag20) {
    IRInst* i = Make(IROp::ADD_V);
    i->SetFlagBit(38);
    EXPECT_TRUE(i->TestFlagBit(38));
    EXPECT_EQ(i->flagWords[1], 1u << 6);
    i->SetFlag20(true);
    EXPECT_TRUE(i->TestFlagBit(5));
    i->SetFlag20(false);
    EXPECT_FALSE(i->TestFlagBit(5));
    EXPECT_TRUE(i->TestFlagBit(38));
    // Clearing also removes the in-block bit that construction sets, so an instruction does not
    // return to its initial flag state this way.
    i->ClearFlags();
    EXPECT_FALSE(i->TestFlagBit(kFlagInBlock));
    // Two words hold bits 0 to 63, so 64 is the first index past the end. Without a range check it
    // would touch memory after the array.
    i->SetFlagBit(64); // out of range: ignored
    EXPECT_FALSE(i->TestFlagBit(64));
}

} // namespace
} // namespace sc

namespace sc {
namespace {

// Needs just the shared fixture, as the log instructions under test are linked to each other
// through prior values and not to a source definition.
class LogChainTest : public ::testing::Test, public test::CoreFixture {};

// The search starts at the cursor and walks back through prior values until it meets a log
// instruction that writes the wanted channel. On success the cursor is moved to that instruction;
// on failure it stays where it was.
TEST_F(LogChainTest, FindLogWritingChannelFollowsPriorValues) {
    IRInst* first = Make(IROp::LOG_IEEE);
    // In a destination swizzle a byte of 0 marks a written channel and 1 an unwritten one, lowest
    // byte first. In 0x01000101 the zero is in byte 2, which is z.
    first->SetDestSwizzleWord(0x01000101); // writes z only
    IRInst* second = Make(IROp::LOG_CLAMP);
    second->SetDestSwizzleWord(0x01010100); // writes x only
    second->SetPriorValueParm(first, false, &compiler);
    IRInst* cursor = second;
    EXPECT_TRUE(FindLogWritingChannel(&cursor, 0, &compiler));
    EXPECT_EQ(cursor, second);
    cursor = second;
    EXPECT_TRUE(FindLogWritingChannel(&cursor, 2, &compiler));
    EXPECT_EQ(cursor, first);
    cursor = second;
    EXPECT_FALSE(FindLogWritingChannel(&cursor, 1, &compiler)); // no prior value on first
    EXPECT_EQ(cursor, second);
    // A negated source on the instruction that writes the channel makes the search fail, and so
    // does a clamp on its result. Each is undone before the next check, so that one condition is
    // tested at a time.
    first->SetNeg(1, true);
    EXPECT_FALSE(FindLogWritingChannel(&cursor, 2, &compiler));
    first->SetNeg(1, false);
    first->clamp = 1;
    EXPECT_FALSE(FindLogWritingChannel(&cursor, 2, &compiler));
    first->clamp = 0;
    // With modifier folding blocked, LOG_IEEE does not count.
    struct Scalar : test::TestTarget {
        bool IsScalarCapable() const override { return true; }
    } scalar;
    // The local target replaces the fixture's one for a single call. It has to be put back
    // afterwards, or the looping check below would fail for this reason and no longer test the
    // loop.
    compiler.target = &scalar;
    EXPECT_FALSE(FindLogWritingChannel(&cursor, 2, &compiler));
    compiler.target = &target;
    // A looping chain ends.
    first->SetPriorValueParm(second, false, &compiler);
    cursor = second;
    EXPECT_FALSE(FindLogWritingChannel(&cursor, 3, &compiler));
}

} // namespace
} // namespace sc

namespace sc {
namespace {

// Kept apart because the test places its instructions in two blocks of its own and needs no extra
// helper.
class CopyFieldsTest : public ::testing::Test, public test::CoreFixture {};

// CopyFields changes what an instruction does and leaves where it stands. Copying the block
// pointer or list links from y would tie x into the other block's list and break both lists.
TEST_F(CopyFieldsTest, CopyKeepsTheTargetsPlacement) {
    test::TestBlock a, b;
    IRInst* x = Make(IROp::ADD_V);
    IRInst* y = Make(IROp::MUL_V);
    IRInst* z = Make(IROp::MOV_V);
    a.Append(x);
    b.Append(y);
    b.Append(z);
    y->clamp = 1;
    uint32_t xid = x->id;
    // The copy crosses blocks on purpose: x is in a and y in b, so any placement taken over from y
    // would show in the checks below.
    x->CopyFields(*y, &compiler);
    EXPECT_EQ(x->desc, y->desc);
    EXPECT_EQ(x->clamp, 1);
    EXPECT_EQ(x->id, xid);
    EXPECT_EQ(x->block, &a);
    EXPECT_EQ(a.list.Count(), 1u);
    EXPECT_EQ(b.list.Count(), 2u);
    // The source must keep its own links too, so its successor is checked after the copy.
    EXPECT_EQ(y->Next(), z);
}

} // namespace
} // namespace sc
