/*
 * Feeds hand-written issue sequences to the plain, pixel and unified fetch models and checks where
 * each cuts the stream into phases. Every table row becomes a node with edges to earlier nodes,
 * passes through ProcessNode and is compared at once by its kFlagOpensPhase flag and the model's
 * phase start. The model carries state from one issue to the next, so rows stand in issue order
 * and Reset separates the sequences. The remaining tests cover the state Reset leaves and the
 * sorting of opcodes into fetch and memory classes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "SchedTestSupport.h"
#include "sc/sched/FetchModel.h"
#include "sc/sched/SchedGraph.h"

namespace sc {
namespace {

using test::SchedFixture;

// One issued node of a sequence: its opcode and issue cycle, the earlier
// issues it reads (-1: a fetch from outside the block, issue cycle 0)
// through edges marked as carrying a fetch result and through unmarked
// ones, whether the instruction already carries flag 0x400 (set by the
// machine model), its first per-channel word, and what the model must leave:
// flag 0x400 on the instruction and the phase start.
struct Issue {
    IROp op;
    int32_t cycle;
    // Entries index the issues list and must name an earlier row, because Run looks them up with
    // at() among the nodes issued so far, which throws for a later one.
    std::vector<int> fetchReads;
    std::vector<int> plainReads;
    bool preFlagged;
    uint32_t area0;
    bool opens;
    int32_t phaseStart;
};

struct Sequence {
    const char* what;
    std::vector<Issue> issues;
    int32_t lastFetchCycle;
    // In these tables it is true exactly where the last issue counts as a fetch for the model
    // under test: a closing STORE gives true in the plain model, a closing ADD_V gives false.
    bool saturated;
    int32_t clauseKind; // unified model only
};

class FetchModelTest : public SchedFixture {
protected:
    // The clause kind exists only in the unified model, so a caller testing that model passes the
    // same object twice; with a null second pointer the row's clauseKind is ignored.
    void Run(FetchModel& model, const Sequence& s, FetchModelUnified* unified = nullptr) {
        model.Reset();
        EXPECT_EQ(model.GetPhaseStart(), 1) << s.what;
        std::vector<SchedNode*> issued;
        // One node serves every read of -1. Its cycle 0 lies before the first phase start of 1, so
        // a model that only compares cycles does not take it for a fetch of the current phase.
        SchedNode* outside = MakeNode(IROp::FETCHTEXTUREMAP, kLiveInCycle);
        for (size_t i = 0; i < s.issues.size(); ++i) {
            const Issue& k = s.issues[i];
            SchedNode* n = MakeNode(k.op, k.cycle);
            n->inst->SetAreaWord(0, k.area0);
            // Flag, area word and edges must all be in place before ProcessNode, which decides
            // from them. The model leaves a flag set beforehand alone, so a pre-flagged row
            // expects opens to be true.
            if (k.preFlagged) n->inst->SetFlagBit(kFlagOpensPhase);
            for (int r : k.fetchReads) Connect(r < 0 ? outside : issued.at(r), n, kEdgeData, true);
            for (int r : k.plainReads) Connect(r < 0 ? outside : issued.at(r), n, kEdgeData, false);
            model.ProcessNode(n);
            EXPECT_EQ(n->inst->TestFlagBit(kFlagOpensPhase), k.opens) << s.what << ", issue " << i;
            EXPECT_EQ(model.GetPhaseStart(), k.phaseStart) << s.what << ", issue " << i;
            issued.push_back(n);
        }
        EXPECT_EQ(model.lastFetchCycle, s.lastFetchCycle) << s.what;
        EXPECT_EQ(model.IsSaturated(), s.saturated) << s.what;
        if (unified != nullptr) {
            EXPECT_EQ(unified->clauseKind, s.clauseKind) << s.what;
        }
    }
};

constexpr IROp kTex = IROp::FETCHTEXTUREMAP;
constexpr IROp kVtx = IROp::FETCHVERTEX;

// A cut needs a marked edge from a fetch issued at or after the phase start. In the first sequence
// the fetch at cycle 3 reads the one from cycle 1 and moves the start from 1 to 3; the fetch at
// cycle 4 then reads the one from cycle 2, which is now before the start, and stays. The STORE at
// cycle 9 counts as a fetch here, hence the last fetch cycle of 9.
TEST_F(FetchModelTest, ThePlainModelCutsWhereAFetchResultOfThisPhaseIsRead) {
    const Sequence sequences[] = {
        {"a fetch reading a fetch of this phase opens the next",
         {{kTex, 1, {}, {}, false, 0, false, 1},
          {kTex, 2, {}, {}, false, 0, false, 1},
          {kTex, 3, {0}, {}, false, 0, true, 3},
          {kTex, 4, {1}, {}, false, 0, false, 3}},
         4,
         true,
         0},
        {"an ALU instruction reading a fetch of this phase ends it",
         {{kVtx, 1, {}, {}, false, 0, false, 1}, {IROp::ADD_V, 3, {0}, {}, false, 0, true, 3}},
         1,
         false,
         0},
        {"unmarked edges, fetches from outside the block and gaps never cut",
         {{kTex, 1, {}, {}, false, 0, false, 1},
          {kTex, 2, {}, {0}, false, 0, false, 1},
          {kTex, 3, {-1}, {}, false, 0, false, 1},
          {IROp::STORE, 9, {}, {}, false, 0, false, 1}},
         9,
         true,
         0},
    };
    FetchModel model;
    for (const Sequence& s : sequences) Run(model, s);
}

// The gap is measured from the last fetch, not the last issue: the ADD_V at cycle 7 does not
// count, so the fetch at 8 is compared with the one at 4. After Reset the last fetch cycle is 0,
// so a first fetch at cycle 1 leaves no gap while one at cycle 3 does.
TEST_F(FetchModelTest, ThePixelModelAlsoCutsAtAGapBetweenFetches) {
    const Sequence sequences[] = {
        {"a fetch more than one cycle after the last opens a phase",
         {{kTex, 1, {}, {}, false, 0, false, 1},
          {kTex, 2, {}, {}, false, 0, false, 1},
          {kTex, 4, {}, {}, false, 0, true, 4},
          {IROp::ADD_V, 7, {}, {}, false, 0, false, 4},
          {kTex, 8, {}, {}, false, 0, true, 8}},
         8,
         true,
         0},
        {"consecutive fetches stay together unless one reads the other",
         {{kTex, 1, {}, {}, false, 0, false, 1},
          {kTex, 2, {0}, {}, false, 0, true, 2},
          {IROp::ADD_V, 3, {1}, {}, false, 0, true, 3}},
         2,
         false,
         0},
        {"a first fetch at cycle 3 follows a gap", {{IROp::DS_LOAD, 3, {}, {}, false, 0, true, 3}}, 3, true, 0},
    };
    FetchModelPixel model;
    for (const Sequence& s : sequences) Run(model, s);
}

// The first fetch opens a phase even at cycle 1, unlike in the other two models. With the start at
// 1, a fetch at cycle 8 still fits and one at 9 cuts; the new start of 9 then admits cycle 16. In
// the last sequence the MUL_V after the fetch clause moves the start to 5 without being flagged,
// so flag and phase start must be checked separately.
TEST_F(FetchModelTest, TheUnifiedModelSeparatesFetchAluAndMemoryClauses) {
    const Sequence sequences[] = {
        {"a fetch clause is cut when its ninth cycle would start",
         {{kTex, 1, {}, {}, false, 0, true, 1},
          {kTex, 8, {}, {}, false, 0, false, 1},
          {kTex, 9, {}, {}, false, 0, true, 9},
          {kTex, 16, {}, {}, false, 0, false, 9}},
         16,
         true,
         FetchModelUnified::kClauseFetch},
        {"reading this clause's fetch or one from outside the block cuts",
         {{kVtx, 1, {}, {}, false, 0, true, 1},
          {kVtx, 2, {0}, {}, false, 0, true, 2},
          {kVtx, 3, {0}, {}, false, 0, false, 2},
          {kVtx, 4, {-1}, {}, false, 0, true, 4},
          {kVtx, 5, {}, {3}, false, 0, false, 4}},
         5,
         true,
         FetchModelUnified::kClauseFetch},
        {"memory, export and emit instructions always open a phase",
         {{kTex, 1, {}, {}, false, 0, true, 1},
          {IROp::EXPORT_V, 2, {0}, {}, false, 0, true, 2},
          {kTex, 3, {}, {}, false, 0, true, 3},
          {IROp::STORE, 4, {}, {}, false, 0, true, 4},
          {IROp::EMIT, 5, {}, {}, false, 0, true, 5},
          {IROp::LOAD, 6, {}, {}, false, 0, true, 6},
          {IROp::FENCE, 7, {}, {}, false, 1, true, 7}},
         3,
         false,
         FetchModelUnified::kClauseAfterMemory},
        {"an ALU clause moves its phase start only where the machine model marked it",
         {{IROp::ADD_V, 1, {}, {}, false, 0, false, 1},
          {IROp::ADD_V, 2, {}, {}, false, 0, false, 1},
          {IROp::ADD_V, 3, {}, {}, true, 0, true, 3},
          {kTex, 4, {}, {2}, false, 0, true, 4},
          {IROp::MUL_V, 5, {3}, {}, false, 0, false, 5},
          {IROp::IR_LOAD_CONST, 6, {}, {}, false, 0, false, 5},
          {IROp::FENCE, 7, {}, {}, false, 0, false, 5}},
         4,
         false,
         FetchModelUnified::kClauseAlu},
    };
    FetchModelUnified model;
    for (const Sequence& s : sequences) Run(model, s, &model);
}

// The fields are first set to values Reset must not leave behind. Starting in kClauseAfterMemory
// rather than kClauseAlu or kClauseFetch describes a block in which no clause is open yet.
TEST_F(FetchModelTest, ResetStartsABlockWithNoFetchSeen) {
    FetchModelUnified model;
    model.phaseStart = 9;
    model.lastFetchCycle = 9;
    model.clauseKind = FetchModelUnified::kClauseAlu;
    model.Reset();
    EXPECT_EQ(model.phaseStart, 1);
    EXPECT_EQ(model.lastFetchCycle, 0);
    EXPECT_EQ(model.clauseKind, FetchModelUnified::kClauseAfterMemory);
    EXPECT_FALSE(model.IsSaturated());
}

// Which instructions each model counts as fetch or memory and as memory or
// emit instructions.
TEST_F(FetchModelTest, InstructionClassesOfThePlainAndTheUnifiedModel) {
    struct Case {
        IROp op;
        uint32_t area0;
        bool plainFetch, unifiedFetch, unifiedMemory;
    };
    // STORE and LOAD are fetches to the plain and pixel models but memory instructions to the
    // unified one, while DS_STORE stays a fetch in all three. FENCE changes class with its first
    // area word: 0 puts it in neither class, 5 makes it a memory instruction.
    const Case cases[] = {
        {IROp::FETCHTEXTUREMAP, 0, true, true, false},
        {IROp::FETCHTEXTUREMAPGRADIENTS, 0, true, true, false},
        {IROp::DSX_V, 0, true, true, false},
        {IROp::FETCHVERTEX, 0, true, true, false},
        {IROp::STORE, 0, true, false, true},
        {IROp::LOAD, 0, true, false, true},
        {IROp::CB_LOAD, 0, true, true, false},
        {IROp::DS_LOAD, 0, true, true, false},
        {IROp::DS_STORE, 0, true, true, false},
        {IROp::EXPORT_V, 0, false, false, true},
        {IROp::EXPORT_RING, 0, false, false, true},
        {IROp::EMIT, 0, false, false, true},
        {IROp::CUT, 0, false, false, true},
        {IROp::EMIT_CUT, 0, false, false, true},
        {IROp::FENCE, 0, false, false, false},
        {IROp::FENCE, 5, false, false, true},
        {IROp::ADD_V, 0, false, false, false},
        {IROp::MEM_INIT, 0, false, false, false},
        {IROp::LDS_READ, 0, false, false, false},
    };
    FetchModel plain;
    FetchModelPixel pixel;
    FetchModelUnified unified;
    for (const Case& k : cases) {
        IRInst* inst = MakeInst(k.op);
        inst->SetAreaWord(0, k.area0);
        const char* name = GetOpInfo(k.op)->name;
        EXPECT_EQ(plain.IsFetchOrMemoryInst(inst), k.plainFetch) << name;
        EXPECT_EQ(pixel.IsFetchOrMemoryInst(inst), k.plainFetch) << name;
        EXPECT_EQ(unified.IsFetchOrMemoryInst(inst), k.unifiedFetch) << name;
        // The plain and pixel models have no memory class, so the answer is false even for STORE
        // and EXPORT_V.
        EXPECT_FALSE(plain.IsMemoryOrEmitInst(inst)) << name;
        EXPECT_FALSE(pixel.IsMemoryOrEmitInst(inst)) << name;
        EXPECT_EQ(unified.IsMemoryOrEmitInst(inst), k.unifiedMemory) << name << " " << k.area0;
    }
}

} // namespace
} // namespace sc
