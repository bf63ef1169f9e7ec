/*
 * Checks the helpers that find the bounds of an instruction group, classify instructions and
 * combine write masks. The group tests append instructions with chosen flags to the entry block
 * and ask the walkers for the first and last member from several positions, since the answer
 * depends on neighbours as well as on the instruction itself. The other tests build instructions
 * that stay outside any block, because those predicates look only at opcode, flags, operands and
 * definitions. Most expectations sit in tables whose rows differ in one property.
 */
#include "sc/sched/InstGroups.h"

#include <gtest/gtest.h>

#include <string>

#include "sc/core/IRInst.h"
#include "sc/graph/Block.h"
#include "sc/sched/Mask.h"
#include "tests/sc/graph/GraphTestSupport.h"

namespace sc {
namespace {

using graph_test::GraphFixture;

class InstGroups : public GraphFixture {
protected:
    // Build has to run before the entry block is read, as the graph the block belongs to comes
    // from it.
    void SetUp() override {
        GraphFixture::SetUp();
        Build();
        block = graph->entry;
    }
    // Append order is the order the walkers see, so a test's sequence of Add calls is its
    // instruction stream.
    IRInst* Add(IROp op, std::initializer_list<uint32_t> flagBits = {}) {
        IRInst* i = IRInst::Create(op, &compiler);
        for (uint32_t bit : flagBits) i->SetFlagBit(bit);
        block->AppendInst(i);
        return i;
    }
    Block* block = nullptr;
};

TEST_F(InstGroups, WalkersOverFetchRunsFixedOutputsStoresAndUngroupedLoads) {
    IRInst* a1 = Add(IROp::ADD_V, {kFlagGroupedWithNext});
    IRInst* a2 = Add(IROp::ADD_V);
    // The phase flag splits four adjacent fetches into two runs: f1 with f2, and f3 with f4. None
    // of them carries kFlagGroupedWithNext, so the runs come from the opcode and the phase flag
    // alone.
    IRInst* f1 = Add(IROp::FETCHVERTEX, {kFlagOpensPhase});
    IRInst* f2 = Add(IROp::SAMPLE_G);
    IRInst* f3 = Add(IROp::FETCHVERTEX, {kFlagOpensPhase});
    IRInst* f4 = Add(IROp::CB_LOAD);
    // Store and load carry the grouping flag on purpose: the first and last-fetch walkers must
    // still treat each as a group of its own, and f5 must not be joined to the load before it.
    IRInst* store = Add(IROp::STORE, {kFlagGroupedWithNext});
    IRInst* load = Add(IROp::LOAD, {kFlagUngroupedLoad, kFlagGroupedWithNext});
    IRInst* f5 = Add(IROp::DS_LOAD);
    // Three fixed outputs in a row, with the phase start on the first. Walking back from o3
    // reaches o1, but the last-fetch walker does not run forward over them and answers o1 for o1.
    IRInst* o1 = Add(IROp::MOV_V, {kFlagFixedOutput, kFlagOpensPhase});
    Add(IROp::MOV_V, {kFlagFixedOutput});
    IRInst* o3 = Add(IROp::MOV_V, {kFlagFixedOutput});
    IRInst* o4 = Add(IROp::MOV_V, {kFlagFixedOutput}); // a fixed-output run without a phase start
    // Without the flag o4 is an ordinary move that separates o5 from the run above. The walk back
    // from o5 therefore finds no phase start and has to answer o5 itself, not o1.
    o4->ClearFlagBit(kFlagFixedOutput);
    IRInst* o5 = Add(IROp::MOV_V, {kFlagFixedOutput});
    IRInst* a3 = Add(IROp::MUL_V, {kFlagGroupedWithNext});
    IRInst* a4 = Add(IROp::MUL_V, {kFlagGroupedWithNext});
    IRInst* a5 = Add(IROp::MUL_V);

    // The block's head and tail are included because a walker can be handed either one; both must
    // come back as their own first and last.
    const struct {
        const char* what;
        IRInst* inst;
        IRInst* first;
        IRInst* lastFetch;
    } cases[] = {
        {"a1", a1, a1, a2},
        {"a2", a2, a1, a2},
        {"f1", f1, f1, f2},
        {"f2", f2, f1, f2},
        {"f3", f3, f3, f4},
        {"f4", f4, f3, f4},
        {"store", store, store, store},
        {"load", load, load, load},
        {"f5", f5, f5, f5},
        {"o1", o1, o1, o1},
        {"o3", o3, o1, o3},
        {"o4", o4, o4, o4},
        {"o5", o5, o5, o5},
        {"a3", a3, a3, a5},
        {"a5", a5, a3, a5},
        {"entry", block->head, block->head, block->head},
        {"exit", block->tail, block->tail, block->tail},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GroupFirstInstruction(c.inst), c.first) << c.what;
        EXPECT_EQ(GroupLastFetchInstruction(c.inst), c.lastFetch) << c.what;
    }
    // This walker goes forward only while kFlagGroupedWithNext is set. It stops at f1 at once,
    // although the fetch run continues to f2, and it passes from the store over the load to f5.
    EXPECT_EQ(GroupLastInstruction(a3), a5);
    EXPECT_EQ(GroupLastInstruction(a4), a5);
    EXPECT_EQ(GroupLastInstruction(f1), f1);
    EXPECT_EQ(GroupLastInstruction(store), f5); // the plain walk follows the flags

    // The second argument is where the search starts and need not be the first of its group. The
    // search runs forward, so a5 is found from a4 but a3 is not, and from a1 it ends at a2.
    EXPECT_TRUE(IsInInstructionGroup(a5, a3));
    EXPECT_TRUE(IsInInstructionGroup(a3, a3));
    EXPECT_TRUE(IsInInstructionGroup(a5, a4));
    EXPECT_FALSE(IsInInstructionGroup(a3, a4)); // before the start
    EXPECT_FALSE(IsInInstructionGroup(a3, a1)); // past a group end
    // Membership also requires kFlagInBlock, even for an instruction still linked between a3 and
    // a5. This changes a4, so it comes after the checks that rely on it.
    a4->ClearFlagBit(kFlagInBlock);
    EXPECT_FALSE(IsInInstructionGroup(a4, a3));
}

TEST_F(InstGroups, Predicates) {
    auto make = [&](IROp op, uint32_t destType = 0) {
        IRInst* i = IRInst::Create(op, &compiler);
        i->SetOperandRegister(0, 1, destType);
        return i;
    };
    // The ungrouped flag counts only together with the LOAD opcode; the same flag on a CB_LOAD
    // must leave IsUngroupedLoad false.
    IRInst* ungrouped = make(IROp::LOAD);
    ungrouped->SetFlagBit(kFlagUngroupedLoad);
    IRInst* ungroupedCb = make(IROp::CB_LOAD);
    ungroupedCb->SetFlagBit(kFlagUngroupedLoad);
    // For MEM_INIT the destination register type decides: SMB makes it a scratch initialisation,
    // CK does not. LOAD and STORE are not fetch-like here, whereas DS_LOAD and DS_STORE are.
    const struct {
        const char* what;
        IRInst* inst;
        bool fetchLike, load, ungroupedLoad, cbLoad, scratch, memIndex, ring;
    } cases[] = {
        {"FETCHVERTEX", make(IROp::FETCHVERTEX), true, false, false, false, false, false, false},
        {"SAMPLE_G", make(IROp::SAMPLE_G), true, false, false, false, false, false, false},
        {"DSX", make(IROp::DSX), true, false, false, false, false, false, false},
        {"DS_LOAD", make(IROp::DS_LOAD), true, false, false, false, false, false, false},
        {"DS_STORE", make(IROp::DS_STORE), true, false, false, false, false, false, false},
        {"IR_ALLOC_POS", make(IROp::IR_ALLOC_POS), true, false, false, false, false, false, false},
        {"CB_LOAD", make(IROp::CB_LOAD), true, false, false, true, false, false, false},
        {"ungrouped CB_LOAD", ungroupedCb, true, false, false, true, false, false, false},
        {"LOAD", make(IROp::LOAD), false, true, false, false, false, false, false},
        {"ungrouped LOAD", ungrouped, false, true, true, false, false, false, false},
        {"STORE", make(IROp::STORE), false, false, false, false, false, false, false},
        {"MEM_INIT SMB", make(IROp::MEM_INIT, kRegTypeSMB), false, false, false, false, true, false, false},
        {"MEM_INIT CK", make(IROp::MEM_INIT, kRegTypeCK), false, false, false, false, false, false, false},
        {"IR_MEM_INDEX", make(IROp::IR_MEM_INDEX, kRegTypeSMI), false, false, false, false, false, true, false},
        {"EXPORT_RING", make(IROp::EXPORT_RING), false, false, false, false, false, false, true},
        {"MOV_V", make(IROp::MOV_V), false, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsFetchLikeInst(c.inst), c.fetchLike) << c.what;
        EXPECT_EQ(IsLoadInst(c.inst), c.load) << c.what;
        EXPECT_EQ(IsUngroupedLoad(c.inst), c.ungroupedLoad) << c.what;
        EXPECT_EQ(IsConstantBufferLoad(c.inst), c.cbLoad) << c.what;
        EXPECT_EQ(IsScratchMemInit(c.inst), c.scratch) << c.what;
        EXPECT_EQ(IsMemIndexInst(c.inst), c.memIndex) << c.what;
        EXPECT_EQ(IsExportRing(c.inst), c.ring) << c.what;
    }
}

TEST_F(InstGroups, PlainMovesOnlyCopy) {
    // The base case is a move that passes as plain, so each variant below fails only through the
    // one property it changes.
    auto move = [&] {
        IRInst* i = IRInst::Create(IROp::MOV_V, &compiler);
        i->SetOperandRegister(0, 1, 0);
        return i;
    };
    IRInst* negated = move();
    negated->SetNeg(1, true);
    IRInst* swizzled = move();
    // A zero swizzle word reads component x into all four channels, so the result is no longer a
    // copy of the source.
    swizzled->SetSwizzleWord(1, 0x00000000);
    IRInst* fixedOutput = move();
    fixedOutput->SetFlagBit(kFlagFixedOutput);
    IRInst* partial = move();
    partial->SetFlagBit(kFlagPriorValue);
    IRInst* intoSR = move();
    intoSR->ops[0].type = kRegTypeSR;
    IRInst* clamped = move();
    clamped->clamp = 1;
    IRInst* add = IRInst::Create(IROp::ADD_V, &compiler);
    const struct {
        const char* what;
        IRInst* inst;
        bool plain;
    } cases[] = {{"copy", move(), true},        {"negated", negated, false},
                 {"swizzled", swizzled, false}, {"fixed output", fixedOutput, false},
                 {"partial", partial, false},   {"into SR", intoSR, false},
                 {"clamped", clamped, false},   {"ADD_V", add, false}};
    for (const auto& c : cases) EXPECT_EQ(IsPlainMove(c.inst), c.plain) << c.what;
}

TEST_F(InstGroups, ConstantSourcesGoByTheDefinition) {
    // The two definitions differ only in the register type they write, constant or type 0, and are
    // paired with reader operands of the opposite type to show which side wins.
    IRInst* constantDef = IRInst::Create(IROp::MOV_V, &compiler);
    constantDef->SetOperandRegister(0, 0, kRegTypeC);
    IRInst* tempDef = IRInst::Create(IROp::MOV_V, &compiler);
    tempDef->SetOperandRegister(0, 0, 0);
    IRInst* reader = IRInst::Create(IROp::ADD_V, &compiler);
    reader->SetOperandRegister(1, 3, kRegTypeC); // no definition: its own type
    reader->SetOperandRegister(2, 3, kRegTypeC);
    reader->SetOperandDef(2, tempDef, &compiler); // the definition decides
    reader->SetOperandRegister(3, 3, 0);
    reader->SetOperandDef(3, constantDef, &compiler);
    const struct {
        uint32_t k;
        bool constant;
    } cases[] = {{1, true}, {2, false}, {3, true}, {4, false}};
    // Operand 4 has been given neither a register nor a definition, and the query must answer
    // false for it.
    for (const auto& c : cases) EXPECT_EQ(reader->IsConstantSource(c.k), c.constant) << c.k;
}

TEST(WriteMasks, DisjointAndMerged) {
    // Each byte stands for one channel with x in the lowest; 00 marks a written channel and 01 an
    // unwritten one.
    constexpr uint32_t x = 0x01010100, y = 0x01010001, xy = 0x01010000, yz = 0x01000001, zw = 0x00000101;
    EXPECT_TRUE(Mask::IsDisjoint(x, y));
    EXPECT_FALSE(Mask::IsDisjoint(xy, yz));
    EXPECT_TRUE(Mask::IsDisjoint(xy, zw));
    EXPECT_FALSE(Mask::IsDisjoint(0x01010102, x)); // a kept byte writes its channel
    uint32_t merged = zw;
    // Merging fills the unwritten bytes of the target from the other mask: 0x00000101 with
    // 0x01010000 gives 0, all four channels written.
    Mask::Merge(&merged, xy);
    EXPECT_EQ(merged, 0u);
    merged = x;
    // A byte other than 00 is carried over as it is: the top byte 01 becomes 03, and the low byte
    // keeps its 00.
    Mask::Merge(&merged, 0x03010101);
    EXPECT_EQ(merged, 0x03010100u);
}

} // namespace
} // namespace sc
