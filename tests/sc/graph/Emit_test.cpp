/*
 * Checks which assembler operations a graph block calls when it is emitted, in what order and with
 * which arguments. The fixture builds a program graph and puts a recording assembler and the
 * compiler into one AssemblyContext; a test then makes blocks, calls Emit on them with that
 * context and compares what was recorded. The record grows from one Emit to the next, so a test
 * either clears it between blocks or compares the whole sequence at the end. A second assembler
 * sends four of the operations to the Assembler base bodies, so that an empty record shows they
 * pass nothing on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GraphTestSupport.h"
#include "sc/asm/Assembler.h"
#include "tests/sc/asm/AsmTestSupport.h"

namespace sc {
namespace {

using graph_test::GraphFixture;

// Records the block operations with what they were given.
class RecordingAssembler : public test::NullAssembler {
public:
    // Four parallel vectors: index i in all of them describes the same call. Record pushes to all
    // four, with null where an operation has no such argument, and they must be cleared together
    // to stay aligned.
    std::vector<std::string> calls;
    std::vector<const Block*> blocks;
    std::vector<const DList*> lists;
    std::vector<const Compiler*> compilers;

    void Record(const char* name, Block* b, DList* l, Compiler* c) {
        calls.push_back(name);
        blocks.push_back(b);
        lists.push_back(l);
        compilers.push_back(c);
    }

    // This operation receives neither block nor compiler, so both are stored as null. The flag is
    // folded into the name: true gives "Block+", false gives "Block".
    void AssembleBlock(DList* l, bool flag14) override { Record(flag14 ? "Block+" : "Block", nullptr, l, nullptr); }
    void AssembleLoopHeader(Block* b, DList* l, Compiler* c) override { Record("LoopHeader", b, l, c); }
    void AssembleIfHeader(Block* b, DList* l, Compiler* c) override { Record("IfHeader", b, l, c); }
    void AssembleIfHeaderS(Block* b, DList* l, Compiler* c) override { Record("IfHeaderS", b, l, c); }
    void AssembleIfFooter(Block* b, DList* l, Compiler* c) override { Record("IfFooter", b, l, c); }
    void AssembleIfFooterS() override { Record("IfFooterS", nullptr, nullptr, nullptr); }
    void AssembleLoopFooter(Block* b, DList* l, Compiler* c) override { Record("LoopFooter", b, l, c); }
    void AssemblePostLoopFooter(Block* b, DList* l, Compiler* c) override { Record("PostLoopFooter", b, l, c); }
    void AssembleBreak(Block* b, DList* l, Compiler* c) override { Record("Break", b, l, c); }
    void AssembleContinue(Block* b, DList* l, Compiler* c) override { Record("Continue", b, l, c); }
    void AssembleBarrier(Block* b, DList* l, Compiler* c) override { Record("Barrier", b, l, c); }
    void AssembleCall(Block* b, DList* l, Compiler* c) override { Record("Call", b, l, c); }
    void AssembleSubroutineEntry(Block* b, DList* l, Compiler* c) override { Record("SubrEntry", b, l, c); }
    void AssembleSubroutineExit(Block* b, DList* l, Compiler* c) override { Record("SubrExit", b, l, c); }
};

// An assembler that keeps the base operations, to see what they do.
class BaseAssembler : public RecordingAssembler {
public:
    // The qualified name bypasses virtual dispatch, so the body in Assembler runs instead of the
    // recording override inherited from RecordingAssembler.
    void AssembleBarrier(Block* b, DList* l, Compiler* c) override { Assembler::AssembleBarrier(b, l, c); }
    void AssembleCall(Block* b, DList* l, Compiler* c) override { Assembler::AssembleCall(b, l, c); }
    void AssembleSubroutineEntry(Block* b, DList* l, Compiler* c) override {
        Assembler::AssembleSubroutineEntry(b, l, c);
    }
    void AssembleSubroutineExit(Block* b, DList* l, Compiler* c) override {
        Assembler::AssembleSubroutineExit(b, l, c);
    }
};

class Emission : public GraphFixture {
protected:
    // The base SetUp has to run first, because it creates the arenas that Build allocates the
    // graph from. The context only points at fixture members, which outlive the test body.
    void SetUp() override {
        GraphFixture::SetUp();
        Build();
        context.compiler = &compiler;
        context.assembler = &assembler;
    }
    RecordingAssembler assembler;
    AssemblyContext context;
};

TEST_F(Emission, EveryKindReachesItsOneOperation) {
    IRInst* cond = Make(IROp::IR_CMP1D);
    auto* loop = Block::Make<LoopHeaderBlock>(&compiler, 0, static_cast<LoopHeaderBlock*>(nullptr), false);
    auto* ifHeader =
        Block::Make<IfHeaderBlock>(&compiler, cond, static_cast<Block*>(nullptr), static_cast<Block*>(nullptr));
    auto* ifS = Block::Make<IfHeaderSBlock>(&compiler, Make(IROp::IR_CMP1D), static_cast<Block*>(nullptr));
    // The expected calls are a list because one block may make several, and their order is part of
    // the check.
    struct Case {
        Block* block;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {Block::Make<Block>(&compiler), {"Block"}},
        {graph->entry, {"Block"}},
        {graph->exit, {"Block"}},
        {Block::Make<AnyBlock>(&compiler), {"Block"}},
        {Block::Make<MirrorBlock>(&compiler, static_cast<Block*>(nullptr)), {"Block"}},
        {Block::Make<InlineFuncEndBlock>(&compiler, 1u), {"Block"}},
        {ifHeader, {"IfHeader"}},
        {ifS, {"IfHeaderS"}},
        {ifHeader->footer, {"IfFooter"}},
        {ifS->footer, {"IfFooterS", "Block"}}, // the closing operation first
        {loop, {"LoopHeader"}},
        {loop->footer, {"LoopFooter"}},
        {loop->postFooter, {"PostLoopFooter"}},
        {Block::Make<BreakBlock>(&compiler, static_cast<Block*>(loop), Word{0}), {"Break"}},
        {Block::Make<ContinueBlock>(&compiler, static_cast<Block*>(loop), Word{0}), {"Continue"}},
        {Block::Make<BarrierBlock>(&compiler, Make(IROp::FENCE)), {"Barrier"}},
        {Block::Make<CallBlock>(&compiler, 1u), {"Call"}},
        {Block::Make<SubrEntryBlock>(&compiler, 1u), {"SubrEntry"}},
        {Block::Make<SubrExitBlock>(&compiler), {"SubrExit"}},
    };
    for (const Case& c : cases) {
        // Without this reset, the entries of earlier cases would stay in front and the comparison
        // with c.calls would fail from the second case on.
        assembler.calls.clear();
        assembler.blocks.clear();
        assembler.lists.clear();
        assembler.compilers.clear();
        c.block->Emit(&context);
        EXPECT_EQ(assembler.calls, c.calls) << c.block->GetName();
        // The bound is the recorded count, not the expected one, so a mismatch reported above
        // cannot lead to an index past the end.
        for (size_t i = 0; i < assembler.calls.size(); ++i) {
            // This operation takes no arguments, so its entries are null and would not match the
            // block's list.
            if (assembler.calls[i] == "IfFooterS") continue;
            // The block's own list, sentinels included.
            EXPECT_EQ(assembler.lists[i], &c.block->insts) << c.block->GetName();
            if (assembler.calls[i] == "Block") continue;
            EXPECT_EQ(assembler.blocks[i], c.block) << c.block->GetName();
            EXPECT_EQ(assembler.compilers[i], &compiler) << c.block->GetName();
        }
    }
}

TEST_F(Emission, PlainBlocksPassTheirFlag0x4000) {
    Block* b = Block::Make<Block>(&compiler);
    b->flags |= kBlockAssembleFlag;
    b->Emit(&context);
    auto* ifS = Block::Make<IfHeaderSBlock>(&compiler, Make(IROp::IR_CMP1D), static_cast<Block*>(nullptr));
    // The flag must reach the second of this footer's two calls: "IfFooterS" is recorded
    // unchanged, then "Block+".
    ifS->footer->flags |= kBlockAssembleFlag;
    ifS->footer->Emit(&context);
    Block* plain = Block::Make<Block>(&compiler);
    plain->flags |= kBlockDominatorPath; // another flag changes nothing
    plain->Emit(&context);
    // One comparison covers three Emit calls: the first gives "Block+", the footer gives two
    // entries, and the last gives "Block".
    EXPECT_EQ(assembler.calls, (std::vector<std::string>{"Block+", "IfFooterS", "Block+", "Block"}));
}

TEST_F(Emission, BaseBlockOperationsEncodeNothingAndAMissingAssemblerIsNoCall) {
    BaseAssembler base;
    context.assembler = &base;
    Block::Make<BarrierBlock>(&compiler, Make(IROp::FENCE))->Emit(&context);
    Block::Make<CallBlock>(&compiler, 1u)->Emit(&context);
    Block::Make<SubrEntryBlock>(&compiler, 1u)->Emit(&context);
    Block::Make<SubrExitBlock>(&compiler)->Emit(&context);
    // Ten operations of this assembler still record, so an entry would appear here if a base body
    // forwarded to one of them.
    EXPECT_TRUE(base.calls.empty());
    // Two separate null cases follow: a context without an assembler, then no context at all. Emit
    // has to return normally from both, and the fixture's own assembler, replaced at the start of
    // this test, must still have an empty record.
    context.assembler = nullptr;
    Block::Make<Block>(&compiler)->Emit(&context);
    Block::Make<Block>(&compiler)->Emit(nullptr);
    EXPECT_TRUE(assembler.calls.empty());
}

} // namespace
} // namespace sc
