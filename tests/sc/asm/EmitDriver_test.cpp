// The emission driver over a recording assembler: the order of the calls,
// conditional-break regions, else branches, the nesting and length limits,
// the retry rule, and the counters it adds to the graph.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sc/asm/Assembler.h"
#include "sc/core/FatalError.h"
#include "tests/sc/asm/AsmTestSupport.h"
#include "tests/sc/graph/GraphTestSupport.h"

namespace sc {
namespace {

using graph_test::GraphBuilder;

// Records every driver-facing operation with the block it concerns.
class RecordingAssembler : public test::NullAssembler {
public:
    RecordingAssembler(Compiler* c, std::vector<std::string>* log, bool takeRegions, bool tooLong)
        : NullAssembler(c), log_(log), takeRegions_(takeRegions), tooLong_(tooLong) {}
    // The log belongs to the target, not to this object, so the entry outlives the assembler and a
    // test can still read it after Emit returns.
    ~RecordingAssembler() override { log_->push_back("Delete"); }

    // The context is kept because BeginProgram writes its counters into it and TryAssembleIfRegion
    // checks that the driver passes the same one again.
    void Init(AssemblyContext* c, uint32_t index, Compiler*) override {
        context = c;
        log_->push_back("Init " + std::to_string(index));
    }
    void BeginProgram() override {
        log_->push_back("BeginProgram");
        // Counters the driver adds to the graph.
        context->droppedMoves = 3;
        // The two counters get different nonzero values, 3 and 5, so a swap on the way to the
        // graph's statistics would show.
        context->mergedPops = 5;
    }
    void AssembleBlockCF(Block* b) override { log_->push_back(Name(b)); }
    // The Else entry names the header, not the branch that follows. The list has to be the
    // header's own instruction list, compared by address.
    void AssembleElse(Block* h, DList* list, Compiler*) override {
        log_->push_back("Else " + Name(h));
        EXPECT_EQ(list, &h->insts);
    }
    // The result steers the driver. True claims the whole region, so its blocks get no
    // AssembleBlockCF call; false sends the driver through them one by one.
    bool TryAssembleIfRegion(Block* h, DList*, int32_t isContinue, AssemblyContext* c, Compiler*) override {
        EXPECT_EQ(c, context);
        log_->push_back("Region " + Name(h) + (isContinue != 0 ? " continue" : " break"));
        return takeRegions_;
    }
    void FinishProgram() override { log_->push_back("FinishProgram"); }
    void DumpStatistics() override { log_->push_back("DumpStatistics"); }
    bool IsProgramTooLong() override {
        log_->push_back("IsProgramTooLong");
        return tooLong_;
    }
    // The size 77 is an arbitrary marker. The fixture's Emit expects to get it back, which proves
    // that the driver hands on the caller's pointer or copies the result out.
    void WriteOutput(uint32_t* size, uint32_t index) override {
        *size = 77;
        log_->push_back("WriteOutput " + std::to_string(index));
    }

    static std::string Name(const Block* b) { return "B" + std::to_string(b->id); }

private:
    // Not owned: it points at EmitTarget::log, so the target must outlive the assembler.
    std::vector<std::string>* log_;
    bool takeRegions_;
    bool tooLong_;
};

class EmitTarget : public graph_test::GraphTarget {
public:
    // The two flags are copied into the assembler here, so a test must set them on the target
    // before it calls Emit. The log goes in by pointer and gathers entries over several runs until
    // a test clears it.
    Assembler* CreateAssembler(Compiler* c) override {
        void* mem = ArenaNewWithHeader(sizeof(RecordingAssembler), c->irArena);
        return new (mem) RecordingAssembler(c, &log, takeRegions, tooLong);
    }
    uint32_t BlockNestingLimit() const override { return nesting; }

    std::vector<std::string> log;
    bool takeRegions = true;
    bool tooLong = false;
    // With 4, a block at loop depth 4 still compiles and one at depth 5 stops with
    // kErrorNestingLimit.
    uint32_t nesting = 4;
};

class EmitDriver : public ::testing::Test {
protected:
    // The order matters: the graph is allocated from irArena, so the arenas must exist first.
    // BuildFromIL gets no IL; each test adds its own blocks through GraphBuilder.
    void SetUp() override {
        ResetOpInfoForTests();
        compiler.target = &target;
        compiler.CreateArenas();
        graph = ArenaNew<CFG>(compiler.irArena, &compiler);
        compiler.cfg = graph;
        graph->flags |= kGraphKindPixel;
        graph->BuildFromIL(nullptr);
    }
    // The graph lives in an arena, so it is destroyed before the arenas are released. The leak
    // check comes last, when a client block still listed as live has no owner left to free it.
    void TearDown() override {
        graph->Destroy();
        compiler.cfg = nullptr;
        compiler.ReleaseArenas();
        EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " client blocks left";
    }
    std::string B(const Block* b) const { return RecordingAssembler::Name(b); }
    // Turns a fatal error into its code and success into 0, so tests can compare one number. The
    // size is checked on success alone, since a throw may come before WriteOutput. The index 2 is
    // what the "Init 2" and "WriteOutput 2" entries show.
    uint32_t Emit() {
        uint32_t size = 0;
        try {
            graph->Emit(&size, 2);
        } catch (const FatalError& e) {
            return e.code;
        }
        EXPECT_EQ(size, 77u);
        return 0;
    }

    // Declared before the compiler, which keeps its address: members are destroyed in reverse
    // order, so the allocator is still there while the compiler goes away.
    test::TestAllocator alloc;
    EmitTarget target;
    Compiler compiler{&test::TestAllocator::Alloc, &test::TestAllocator::Release, &alloc};
    CFG* graph = nullptr;
};

TEST_F(EmitDriver, OnePlainBlockRunsTheOperationsInOrder) {
    GraphBuilder g(graph);
    Block* body = g.Current();
    g.End();
    ASSERT_EQ(Emit(), 0u);
    const std::vector<std::string> expected = {"Init 2",           B(graph->entry), B(body),
                                               B(graph->exit),     "FinishProgram", "DumpStatistics",
                                               "IsProgramTooLong", "WriteOutput 2", "Delete"};
    // The entry is erased from a copy, so target.log keeps BeginProgram at index 1 for the check
    // below.
    std::vector<std::string> log = target.log;
    log.erase(log.begin() + 1); // BeginProgram, checked next
    EXPECT_EQ(target.log[1], "BeginProgram");
    EXPECT_EQ(log, expected);
    // The context's counters land in the graph's statistics, in order.
    EXPECT_EQ(graph->emitStatistics[2], 3u);
    EXPECT_EQ(graph->emitStatistics[6], 5u);
    EXPECT_EQ(graph->emitStatistics[0], 0u);
}

TEST_F(EmitDriver, ATakenConditionalBreakRegionSkipsItsBlocksAndItsFooter) {
    GraphBuilder g(graph);
    g.Loop();
    IfHeaderBlock* h = g.If();
    g.Break();
    IfFooterBlock* f = g.EndIf();
    Block* after = g.Current();
    g.EndLoop();
    g.End();
    ASSERT_EQ(Emit(), 0u);
    const auto& log = target.log;
    // Gives the position of the first match, or log.size() when there is none. A result equal to
    // the size therefore means that the block was never assembled.
    const auto at = [&](const std::string& s) { return std::find(log.begin(), log.end(), s) - log.begin(); };
    // Asserted first, because a missing region entry would make the position arithmetic below
    // meaningless.
    ASSERT_LT(at("Region " + B(h) + " break"), static_cast<long>(log.size()));
    // Nothing between the header and the block after the footer.
    EXPECT_EQ(at(B(after)), at("Region " + B(h) + " break") + 1);
    for (Block* skipped : {static_cast<Block*>(h), h->firstBranch, h->secondBranch, static_cast<Block*>(f)})
        EXPECT_EQ(at(B(skipped)), static_cast<long>(log.size())) << B(skipped);

    // Refused, the region's blocks are assembled one by one.
    target.log.clear();
    // The same graph is emitted a second time. The new value takes effect because that run creates
    // its own assembler.
    target.takeRegions = false;
    ASSERT_EQ(Emit(), 0u);
    for (Block* b : {static_cast<Block*>(h), h->firstBranch, static_cast<Block*>(f)})
        EXPECT_NE(std::find(target.log.begin(), target.log.end(), B(b)), target.log.end()) << B(b);
}

TEST_F(EmitDriver, AContinueRegionIsOfferedWithItsFlag) {
    GraphBuilder g(graph);
    g.Loop();
    IfHeaderBlock* h = g.If();
    g.Continue();
    g.EndIf();
    g.EndLoop();
    g.End();
    ASSERT_EQ(Emit(), 0u);
    EXPECT_NE(std::find(target.log.begin(), target.log.end(), "Region " + B(h) + " continue"), target.log.end());
}

TEST_F(EmitDriver, TheSecondBranchGetsElseBeforeItsOwnBlock) {
    GraphBuilder g(graph);
    IfHeaderBlock* h = g.If();
    g.Else();
    Block* second = g.Current();
    g.EndIf();
    g.End();
    ASSERT_EQ(Emit(), 0u);
    const auto& log = target.log;
    const auto elseAt = std::find(log.begin(), log.end(), "Else " + B(h));
    ASSERT_NE(elseAt, log.end());
    // The very next entry must be the branch's block, so another operation slipping in between
    // would fail too.
    EXPECT_EQ(*(elseAt + 1), B(second));
    // Only the second branch gets it.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("Else", 0) == 0; }), 1);
}

TEST_F(EmitDriver, LimitsAndTheRetryRule) {
    struct Case {
        const char* name;
        int32_t depth;
        bool tooLong;
        bool retry;
        uint32_t code;
    };
    // The fourth case breaks both limits at once, and its expected code shows that nesting is
    // reported ahead of length.
    const Case cases[] = {
        {"depth at the limit", 4, false, false, 0},
        {"depth one over", 5, false, false, kErrorNestingLimit},
        {"too long", 0, true, false, kErrorProgramTooLong},
        {"nesting before length", 5, true, false, kErrorNestingLimit},
        {"retry asked", 0, false, true, kErrorRestart},
    };
    GraphBuilder g(graph);
    Block* body = g.Current();
    g.End();
    compiler.tuning[30] = 32;
    for (const Case& c : cases) {
        target.log.clear();
        // The depth is written straight into the block, so one graph without real loops serves all
        // five cases.
        body->loopDepth = c.depth;
        target.tooLong = c.tooLong;
        // The retry state sits in the compiler that the cases share, so it is set afresh before
        // each run and nothing carries over from the one before.
        compiler.retry.compiler = &compiler;
        compiler.retry.attempts = 0;
        compiler.retry.A = 0;
        compiler.retry.J = c.retry ? 1 : 0;
        EXPECT_EQ(Emit(), c.code) << c.name;
        // Output is written only after every check passed; the assembler
        // is deleted either way.
        const bool wrote = std::find(target.log.begin(), target.log.end(), "WriteOutput 2") != target.log.end();
        EXPECT_EQ(wrote, c.code == 0) << c.name;
        EXPECT_EQ(target.log.back(), "Delete") << c.name;
    }
}

// The base operation of _S if headers assembles the header's instructions
// and opens a conditional on its condition's first source.
class ConditionalAssembler : public test::NullAssembler {
public:
    using NullAssembler::NullAssembler;
    // The plus sign records flag14, so the expected log checks that argument as well as the call.
    void AssembleBlock(DList*, bool flag14) override { log.push_back(flag14 ? "Block+" : "Block"); }
    // The returned 77 is the word the test later looks for on the if stack.
    Word BeginConditional(bool sense, int32_t reg, uint32_t flag) override {
        log.push_back(std::string("Conditional ") + (sense ? "set " : "clear ") + std::to_string(reg) + " " +
                      std::to_string(flag));
        return 77;
    }
    std::vector<std::string> log;
};

TEST_F(EmitDriver, AnSFormHeaderOpensAConditionalOnItsIfStack) {
    // This test calls the block's Emit directly, without the graph's driver, so the context and
    // the assembler have to be linked to each other by hand.
    ConditionalAssembler a(&compiler);
    AssemblyContext ctx;
    ctx.compiler = &compiler;
    ctx.ifStack = GrowArray::Create(compiler.irArena);
    a.context = &ctx;
    ctx.assembler = &a;
    struct Case {
        uint32_t compareKind;
        const char* expect;
    };
    // Compare kind 0 must give the sense "set" and kind 1 "clear". The 6 in both strings is the
    // register given to the value below.
    for (const Case& c : {Case{0, "Conditional set 6 0"}, Case{1, "Conditional clear 6 0"}}) {
        IRInst* value = IRInst::Create(IROp::MOV_V, &compiler);
        value->SetOperandRegister(0, 6, 0);
        value->SetFlagBit(kFlagGivenRegister);
        IRInst* cond = IRInst::Create(IROp::IR_CMP1D, &compiler);
        cond->SetAreaWord(0, c.compareKind);
        // Operand 0 is the destination, so operand 1 is the first source, whose register the
        // conditional tests.
        cond->SetOperandDef(1, value, &compiler);
        auto* h = Block::Make<IfHeaderSBlock>(&compiler, cond, static_cast<Block*>(nullptr));
        h->flags |= kBlockAssembleFlag;
        a.log.clear();
        // Emptied for each case; otherwise the second header would leave two entries and the size
        // check would fail.
        ctx.ifStack->size = 0;
        h->Emit(&ctx);
        EXPECT_EQ(a.log, (std::vector<std::string>{"Block+", c.expect}));
        ASSERT_EQ(ctx.ifStack->Size(), 1u);
        EXPECT_EQ(ctx.ifStack->Get(0), 77u);
    }
}

TEST_F(EmitDriver, PredicateSelectsSkipPhisMixAndPresubtracts) {
    struct Case {
        IROp op;
        bool takes;
    };
    const Case cases[] = {{IROp::ADD_V, true},
                          {IROp::IR_PHI_NODE, false},
                          {IROp::PRED_SET_INV, true},
                          {IROp::IR_PRESUB_SUB, false},
                          {IROp::IR_PRESUB_INVERT, false}};
    for (const Case& c : cases) {
        IRInst* i = IRInst::Create(c.op, &compiler);
        i->SetPredicateSelect(3);
        // A refused select is dropped without an error, so the instruction reads back 0 instead of
        // 3.
        EXPECT_EQ(i->PredicateSelect(), c.takes ? 3u : 0u) << IROpName(Op(c.op));
    }
    // The block form also leaves PRED_SET_INV alone, and instructions out of
    // a block.
    GraphBuilder g(graph);
    IRInst* add = g.Inst(IROp::ADD_V);
    IRInst* inv = g.Inst(IROp::PRED_SET_INV);
    IRInst* mix = g.Inst(IROp::IR_PRESUB_ADD);
    IRInst* out = g.Inst(IROp::MUL_V);
    // Just the flag is cleared and no call unlinks the instruction, so the zero expected for it
    // below comes from the flag, not from its opcode.
    out->ClearFlagBit(kFlagInBlock);
    SetBlockPredicateSelect(&g.Current()->insts, 2);
    EXPECT_EQ(add->PredicateSelect(), 2u);
    // The setter on a single instruction accepted this opcode above, so the zero here comes from
    // the block form's own rule.
    EXPECT_EQ(inv->PredicateSelect(), 0u);
    EXPECT_EQ(mix->PredicateSelect(), 0u);
    EXPECT_EQ(out->PredicateSelect(), 0u);
}

} // namespace
} // namespace sc
