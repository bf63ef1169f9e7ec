// Clause forming: the clause kind each instruction needs, the clause limits,
// the closing words, the merge of consecutive ALU clauses, the program
// start, the predicate restore and its removal on a merge, and what the
// walk does with the instructions handled outside the ALU path.

#include <gtest/gtest.h>

#include "tests/sc/asm/ClauseTestSupport.h"

namespace sc {
namespace {

using tevcl::IsaField;

constexpr uint32_t kOptionValidPixel = 73;
constexpr uint32_t kOptionTrimRestore = 81;
constexpr uint32_t kOptionMergeClauses = 92;
constexpr uint32_t kOptionConstLoadAsTex = 94;
constexpr uint32_t kOptionInitVertexInputs = 103;
constexpr uint32_t kTypeLds = 86;

class ClauseForming : public test::ClauseFixture {
protected:
    IRInst* Add(int32_t r) { return Inst(IROp::ADD_V, r, "x", {{Value(1)}, {Value(2)}}); }
    const uint32_t* CfWord(uint32_t i) { return A().cfStream.At(i); }
    uint32_t Emit(Block* b) {
        return FatalCodeOf([&] { A().AssembleBlock(&b->insts, false); });
    }
};

TEST_F(ClauseForming, TheClauseKindEachInstructionNeeds) {
    struct Case {
        const char* name;
        IROp op;
        bool option94;
        uint32_t memoryType; // destination type of the first source's definition (data-share reads)
        uint32_t ownType;    // the instruction's own destination type
        ClauseKind want;
    };
    const Case cases[] = {
        {"texture fetch", IROp::FETCHTEXTUREMAP, false, 0, 0, ClauseKind::Tex},
        {"vertex fetch", IROp::FETCHVERTEX, false, 0, 0, ClauseKind::Vtx},
        {"constant load, option 94 off", IROp::IMMED_CONST_LOAD, false, 0, 0, ClauseKind::Vtx},
        {"constant load, option 94 on", IROp::IMMED_CONST_LOAD, true, 0, 0, ClauseKind::Tex},
        {"constant-buffer load", IROp::CB_LOAD, false, 0, 0, ClauseKind::Vtx},
        {"constant-buffer load, option 94 on", IROp::CB_LOAD, true, 0, 0, ClauseKind::Tex},
        {"local data-share read", IROp::DS_LOAD, false, kTypeLds, 0, ClauseKind::TexLds},
        {"global data-share read", IROp::DS_LOAD, false, 79, 0, ClauseKind::Vtx},
        {"local data-share write", IROp::DS_STORE, false, 0, kTypeLds, ClauseKind::TexLds},
        {"global data-share write", IROp::DS_STORE, false, 0, 79, ClauseKind::Vtx},
        {"ALU", IROp::ADD_V, false, 0, 0, ClauseKind::Alu},
        {"export (an ALU class)", IROp::EXPORT_V, false, 0, 0, ClauseKind::Alu},
        {"phi", IROp::IR_PHI_NODE, false, 0, 0, ClauseKind::Vtx},
        {"store", IROp::STORE, false, 0, 0, ClauseKind::None},
        {"constant declaration keeps the clause", IROp::IR_LOAD_CONST, false, 0, 0, ClauseKind::Vtx},
    };
    for (const Case& c : cases) {
        Use(8);
        if (c.option94)
            compiler()->SetOption(kOptionConstLoadAsTex);
        else
            compiler()->ClearOption(kOptionConstLoadAsTex);
        IRInst* inst = IRInst::Create(c.op, compiler());
        IRInst* memory = Value(0);
        memory->GetOperand(0)->type = c.memoryType;
        inst->SetOperandDef(1, memory, compiler());
        inst->GetOperand(0)->type = c.ownType;
        EXPECT_EQ(A().ClauseKindFor(ClauseKind::Vtx, inst), c.want) << c.name;
    }
    // Vertex fetches are counted as their kind is asked.
    EXPECT_EQ(A().Stat(stat::kVertexFetches), 0u);
    A().ClauseKindFor(ClauseKind::None, IRInst::Create(IROp::FETCHVERTEX, compiler()));
    EXPECT_EQ(A().Stat(stat::kVertexFetches), 1u);
}

TEST_F(ClauseForming, AnAluClauseEndsBeforeItsWordOrGroupLimit) {
    struct Case {
        int32_t words, groups; // kept minus one
        bool closes;
    };
    const Case cases[] = {{122, 0, false}, {123, 0, true}, {10, 30, false}, {10, 31, true}};
    for (const Case& c : cases) {
        Use(5);
        A().BeginProgram();
        A().clauseKind = ClauseKind::Alu;
        A().clauseWords = c.words;
        A().clauseCount = c.groups;
        DList list; // the group alone, without a block's sentinels
        list.Append(Add(3));
        ASSERT_EQ(FatalCodeOf([&] { A().AssembleBlock(&list, false); }), 0u);
        EXPECT_EQ(A().cfStream.count, c.closes ? 1u : 0u) << c.words << " " << c.groups;
        EXPECT_EQ(A().clauseWords, c.closes ? 0 : c.words + 1);
    }
}

TEST_F(ClauseForming, ClosingWordsOfEachKind) {
    Use(5);
    A().BeginProgram();
    Group({Add(3)});
    Group({Add(4)});
    A().CloseClause();
    ASSERT_EQ(A().cfStream.count, 1u);
    const uint32_t* alu = CfWord(0);
    EXPECT_EQ(F(alu, IsaField::CF_ALU_CF_INST), 8u);
    EXPECT_EQ(F(alu, IsaField::CF_ALU_COUNT), 1u);
    EXPECT_EQ(F(alu, IsaField::CF_ALU_ADDR), 0u);
    EXPECT_EQ(F(alu, IsaField::CF_ALU_BARRIER), 1u);
    EXPECT_EQ(A().aluOffset, 2u);
    EXPECT_EQ(A().Stat(stat::kAluGroups), 2u);
    EXPECT_EQ(A().clauseKind, ClauseKind::None);
    EXPECT_EQ(A().clauseWords, -1);

    // Fetch clauses: the entry index and count, VALID_PIXEL_MODE on texture
    // clauses of pixel programs under option 73.
    compiler()->SetOption(kOptionValidPixel);
    struct Case {
        ClauseKind kind;
        uint32_t inst;
        uint32_t validPixel;
    };
    for (const Case& c : {Case{ClauseKind::Tex, 1, 1}, Case{ClauseKind::Vtx, 2, 0}, Case{ClauseKind::VtxTc, 3, 0},
                          Case{ClauseKind::TexLds, 1, 1}}) {
        const uint32_t before = A().cfStream.count;
        const uint32_t offset = A().fetchOffset;
        A().clauseKind = c.kind;
        A().clauseCount = 2;
        A().CloseClause();
        const uint32_t* w = CfWord(before);
        EXPECT_EQ(F(w, IsaField::CF_CF_INST), c.inst);
        EXPECT_EQ(F(w, IsaField::CF_COUNT), 2u);
        EXPECT_EQ(F(w, IsaField::CF_ALU_ADDR), offset);
        EXPECT_EQ(F(w, IsaField::CF_VALID_PIXEL_MODE), c.validPixel);
        EXPECT_EQ(F(w, IsaField::CF_BARRIER), 1u);
        EXPECT_EQ(A().fetchOffset, offset + 3);
    }
    EXPECT_EQ(A().Stat(stat::kFetchEntries), 12u);
    // A clause that must not run in valid-pixel mode.
    A().clauseKind = ClauseKind::Tex;
    A().clauseCount = 0;
    A().fetchNoValidPixel = 1;
    A().CloseClause();
    EXPECT_EQ(F(A().cfStream.Last(), IsaField::CF_VALID_PIXEL_MODE), 0u);
}

// Two ALU clauses in a row, the second closed under option 92.
class ClauseMerge : public ClauseForming {
protected:
    struct Window {
        uint32_t bank, start, mode; // mode: constants in the window, 0 unused
    };
    // The first clause (words of n groups) with window 0, closed.
    void First(uint32_t groups, Window w0) {
        Use(5);
        compiler()->SetOption(kOptionMergeClauses);
        A().BeginProgram();
        for (uint32_t g = 0; g < groups; ++g) Group({Add(3)});
        SetWindow(0, w0);
        A().CloseClause();
    }
    void SetWindow(uint32_t w, Window v) {
        A().kcacheBank[w] = v.bank;
        A().kcacheStart[w] = v.start;
        A().kcacheMode[w] = v.mode;
    }
    // The second clause with window 0, closed; true when it merged.
    bool Second(Window w0) {
        Group({Add(4)});
        SetWindow(0, w0);
        const uint32_t before = A().cfStream.count;
        A().CloseClause();
        return A().cfStream.count == before;
    }
};

TEST_F(ClauseMerge, WindowsThatAgreeMerge) {
    struct Case {
        const char* name;
        Window first, second;
        bool merges;
    };
    const Case cases[] = {
        {"no windows", {0, 0, 0}, {0, 0, 0}, true},
        {"equal windows", {1, 32, 16}, {1, 32, 16}, true},
        {"different banks", {1, 32, 16}, {2, 32, 16}, false},
        {"different lines", {1, 32, 16}, {1, 48, 16}, false},
        {"different sizes", {1, 32, 16}, {1, 32, 32}, false},
        {"first leaves the window unused", {0, 0, 0}, {2, 32, 16}, true},
        {"second leaves the window unused", {1, 32, 16}, {0, 0, 0}, true},
    };
    for (const Case& c : cases) {
        First(1, c.first);
        EXPECT_EQ(Second(c.second), c.merges) << c.name;
        if (!c.merges) continue;
        const uint32_t* p = CfWord(0);
        EXPECT_EQ(F(p, IsaField::CF_ALU_COUNT), 1u) << c.name;
        EXPECT_EQ(A().aluOffset, 2u) << c.name;
        EXPECT_EQ(graph->mergedClauses, 1u) << c.name;
        EXPECT_EQ(A().Stat(stat::kAluGroups), 2u) << c.name;
        // The merged word carries a window either clause used.
        const uint32_t bank = c.first.mode != 0 ? c.first.bank : c.second.bank;
        EXPECT_EQ(F(p, IsaField::CF_ALU_KCACHE_BANK0), bank) << c.name;
    }
}

TEST_F(ClauseMerge, JumpsLimitsLoopsAndExecMaskUpdatesPreventIt) {
    // A pending jump lands on the word after the clause.
    First(1, {0, 0, 0});
    A().jumpTargets->PushBackWord(0);
    EXPECT_FALSE(Second({0, 0, 0}));
    // A loop body starts here.
    First(1, {0, 0, 0});
    context_->loopCfStack->PushBackWord(A().cfStream.count);
    EXPECT_FALSE(Second({0, 0, 0}));
    context_->loopCfStack->size = 0;
    // At most 128 words: 127 and one more make 128.
    First(1, {0, 0, 0});
    Codec().Set(IsaField::CF_ALU_COUNT, A().cfStream.At(0), 127);
    EXPECT_FALSE(Second({0, 0, 0}));
    First(1, {0, 0, 0});
    Codec().Set(IsaField::CF_ALU_COUNT, A().cfStream.At(0), 126);
    EXPECT_TRUE(Second({0, 0, 0}));
    // At most 32 groups.
    First(32, {0, 0, 0});
    EXPECT_FALSE(Second({0, 0, 0}));
    First(31, {0, 0, 0});
    EXPECT_TRUE(Second({0, 0, 0}));
    // A predicate compare in the clause before updates the execution mask.
    First(1, {0, 0, 0});
    Codec().Set(IsaField::ALU_OP2_UPDATE_EXEC_MASK, A().aluStream.At(0), 1);
    EXPECT_FALSE(Second({0, 0, 0}));
    // Option 92 off: never.
    First(1, {0, 0, 0});
    compiler()->ClearOption(kOptionMergeClauses);
    EXPECT_FALSE(Second({0, 0, 0}));
}

TEST_F(ClauseForming, VertexInputsStartAsZeroZeroZeroOne) {
    Use(5, kGraphKindVertex);
    compiler()->SetOption(kOptionInitVertexInputs);
    IRInst* input = IRInst::Create(IROp::IR_LOAD_VERTEX, compiler());
    Dest(input, 1, "xyzw");
    graph->entry->AppendInst(input);
    A().BeginProgram();
    const std::vector<uint32_t> words = AluDwords();
    // MOV R1.c, 0.0 (1.0 for w), the last word ending the group.
    const std::vector<uint32_t> want = {0x000000F8u, 0x00201910u, 0x000000F8u, 0x20201910u,
                                        0x000000F8u, 0x40201910u, 0x800000F9u, 0x60201910u};
    EXPECT_EQ(words, want) << ListAlu(words);
    ASSERT_EQ(A().cfStream.count, 1u);
    EXPECT_EQ(F(CfWord(0), IsaField::CF_ALU_COUNT), 3u);
    EXPECT_EQ(A().Stat(stat::kAluGroups), 1u);
}

// A predicated group starting a clause first restores the predicate; when
// that clause merges into the one before (options 81 and 92), the restore
// goes again, and the placeholder literal behind it is still patched.
TEST_F(ClauseForming, TheRestoreDroppedByAMergeMovesThePatchIndices) {
    Use(8, kGraphKindCompute);
    compiler()->SetOption(kOptionTrimRestore);
    compiler()->SetOption(kOptionMergeClauses);
    graph->threadsPerGroup = 64;
    graph->groupDataPerThread = 8;
    graph->ClaimRegister(0);
    // The client's register budget, as initialisation read it.
    A().registerBudget = 128;
    IRInst* placeholder = Constant(kRegTypeK, 50, {});
    graph->deferredLiteral = placeholder;
    A().BeginProgram();
    IRInst* first = Add(3);
    IRInst* predicated = Inst(IROp::MUL_V, 4, "x", {{Value(1)}, {placeholder}});
    predicated->SetPredicateSelect(3);
    predicated->SetFlagBit(kFlagOpensPhase);
    Block* b = BlockOf({{first}, {predicated}});
    ASSERT_EQ(Emit(b), 0u);
    // Before the merge: the first clause, the restore, the predicated word
    // and its literal pair.
    ASSERT_EQ(A().aluStream.count, 4u);
    EXPECT_EQ(F(A().aluStream.At(1), IsaField::ALU_OP2_ALU_INST), 39u) << ListAlu(AluDwords(), 'w');
    EXPECT_EQ(F(A().aluStream.At(2), IsaField::ALU_PRED_SEL), 3u);
    ASSERT_EQ(A().aluPatchList->Size(), 1u);
    EXPECT_EQ(A().aluPatchList->Get(0), 6u);
    EXPECT_EQ(graph->generatedGroups, 1u);

    ASSERT_EQ(FatalCodeOf([&] { A().FinishProgram(); }), 0u);
    ASSERT_EQ(A().cfStream.count, 1u);
    ASSERT_EQ(A().aluStream.count, 3u) << ListAlu(AluDwords(), 'w');
    EXPECT_EQ(F(A().cfStream.At(0), IsaField::CF_ALU_COUNT), 2u);
    EXPECT_EQ(graph->generatedGroups, 0u);
    EXPECT_EQ(A().aluPatchList->Get(0), 4u);
    // The patch wrote n - 1 into the placeholder's dword and nothing else:
    // w = 4096 / (64 x 8) = 8, one wave.
    EXPECT_EQ(A().aluStream.At(2)[0], 7u);
    EXPECT_EQ(F(A().aluStream.At(1), IsaField::ALU_PRED_SEL), 3u);
}

TEST_F(ClauseForming, InstructionsOutsideTheAluPath) {
    Use(5);
    A().BeginProgram();
    // Constant loads go to the output block's tables and count.
    IRInst* k = Constant(kRegTypeK, 12, {0x40000000, 0x40000000, 0x40000000, 0x40000000});
    k->SetLiteral(3, 1, 0x00020001);
    IRInst* c = Constant(kRegTypeC, 13, {0x40000000});
    Block* b = BlockOf({{k}, {c}});
    ASSERT_EQ(Emit(b), 0u);
    EXPECT_EQ(A().Stat(stat::kConstantLoads), 2u);
    EXPECT_EQ(info->InternalCount(ConstList::Float), 4u);
    EXPECT_EQ(info->DefinedCount(ConstList::Float), 1u);
    EXPECT_EQ(A().aluStream.count, 0u);
    EXPECT_EQ(A().cfStream.count, 0u);
}

TEST_F(ClauseForming, EmitsCloseTheClauseAndAFetchOpensATextureClause) {
    Use(5, kGraphGeometry);
    A().BeginProgram();
    IRInst* emit = IRInst::Create(IROp::EMIT, compiler());
    Block* b = BlockOf({{Add(3)}, {emit}});
    ASSERT_EQ(Emit(b), 0u);
    ASSERT_EQ(A().cfStream.count, 2u);
    EXPECT_EQ(F(CfWord(0), IsaField::CF_ALU_CF_INST), 8u);
    EXPECT_EQ(F(CfWord(1), IsaField::CF_CF_INST), 21u);
    EXPECT_EQ(F(CfWord(1), IsaField::CF_BARRIER), 1u);
    EXPECT_EQ(A().emitCount, 1u);

    // A texture fetch closes the ALU clause and opens a texture clause of
    // one entry.
    Use(5);
    A().BeginProgram();
    IRInst* fetch = IRInst::Create(IROp::FETCHTEXTUREMAP, compiler());
    Dest(fetch, 5, "xyzw");
    fetch->SetAreaWord(1, 0); // resource 0
    b = BlockOf({{Add(3)}, {fetch}});
    ASSERT_EQ(Emit(b), 0u);
    EXPECT_EQ(A().cfStream.count, 1u);
    EXPECT_EQ(A().clauseKind, ClauseKind::Tex);
    EXPECT_EQ(A().clauseCount, 0);
    EXPECT_EQ(A().fetchStream.count, 1u);
}

} // namespace
} // namespace sc
