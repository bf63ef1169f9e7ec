// The shader-kind passes: the geometry emit analysis over the chain of
// emits and ring writes, the grouping of vertex fetches of one fetch
// source, and the marking of the resources that feed the alpha of colour
// outputs.
#include <string>
#include <vector>

#include "sc/core/ShaderInfo.h"
#include "sc/graph/ShaderKindPasses.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc::translation_test {
namespace {

using graph_test::SsaDef;

// The operand-type checks below compare with these plain numbers, so a renumbered register type
// makes them fail.
constexpr uint32_t kRegTypeEC = 10;
constexpr uint32_t kRegTypeMEM = 49;
constexpr uint32_t kRegTypeSI = 34;
constexpr uint32_t kRegTypeMFN = 37;

class ShaderKindPasses : public TranslationTest {
protected:
    IRInst* Def(Block* b, IROp op, const std::vector<IRInst*>& sources = {}) {
        return SsaDef(compiler(), b, op, sources);
    }
    // A ring write of value, chained after prev (its last source).
    IRInst* Ring(Block* b, IRInst* value, IRInst* prev) {
        // The chain link goes last because value is source 1. The emits and the final export have
        // the link as their one source, and the kill in Straight has it as its third.
        IRInst* r = Def(b, IROp::EXPORT_RING, {value, prev});
        r->ops[0].type = 0;
        graph->AddRootInst(r);
        return r;
    }
    // The stream's final export: a root writing MEM after the chain's end.
    IRInst* Final(IRInst* last) {
        IRInst* f = Def(graph->exit, IROp::EXPORT_V, {last});
        f->ops[0].type = kRegTypeMEM;
        f->ops[0].number = 0;
        graph->AddRootInst(f);
        return f;
    }
};

// start -> ring1 -> kill -> emit1 -> ring2 -> emit2 -> final export.
struct Chain {
    IRInst *start, *ring1, *kill, *emit1, *ring2, *emit2, *final;
};

class EmitAnalysis : public ShaderKindPasses {
protected:
    // Builds the chain with the start and the written value in the entry block and the final
    // export in the exit block, so the body holds just the two ring writes, the kill and the two
    // emits. The handles returned stay usable after an instruction is taken out, which lets the
    // tests ask for its in-block flag.
    Chain Straight() {
        EXPECT_NE(EmptyGraph(kGraphGeometry), nullptr);
        // The graph is put together directly from instructions that name their sources, so it has
        // to be flagged as SSA before a pass reads it.
        graph->flags |= kGraphSSAForm | kGraphSSA;
        Block* b = Body();
        Chain c{};
        c.start = Def(graph->entry, IROp::MEM_INIT);
        IRInst* value = graph_test::SsaFloats(compiler(), graph->entry, 1, 2, 3, 4);
        c.ring1 = Ring(b, value, c.start);
        // The two values are the compared operands. The ring write as third source places the kill
        // on the chain, between ring1 and emit1.
        c.kill = Def(b, IROp::KILLGE_UINT, {value, value, c.ring1});
        c.emit1 = Def(b, IROp::EMIT, {c.kill});
        c.ring2 = Ring(b, value, c.emit1);
        c.emit2 = Def(b, IROp::EMIT, {c.ring2});
        c.final = Final(c.emit2);
        return c;
    }
};

TEST_F(EmitAnalysis, AnEmitPastTheMaximumGoesWithItsRingWrites) {
    const Chain c = Straight();
    // With a maximum of 1, emit1 is vertex 1 and stays, while emit2 would be vertex 2. ring2 feeds
    // nothing but emit2, so it goes as well.
    graph->maxOutputVertices = 1;
    EXPECT_TRUE(AnalyzeGeometryEmits(graph));
    EXPECT_FALSE(c.emit2->TestFlagBit(kFlagInBlock));
    EXPECT_FALSE(c.ring2->TestFlagBit(kFlagInBlock));
    // The first emit stays, without the emit-limit kill below it.
    EXPECT_TRUE(c.emit1->TestFlagBit(kFlagInBlock));
    EXPECT_TRUE(c.ring1->TestFlagBit(kFlagInBlock));
    EXPECT_FALSE(c.kill->TestFlagBit(kFlagInBlock));
    // The export named emit2 before the pass. It has to be linked to the last emit that remains,
    // or its source would point at an instruction out of its block.
    EXPECT_EQ(c.final->GetParm(1), c.emit1) << graph_test::DumpGraph(graph);
    // Both emits lie on a straight path, so their number is known and the dynamic flag stays
    // clear.
    EXPECT_EQ(graph->flags & kGraphDynamicEmitCount, 0u);
}

TEST_F(EmitAnalysis, EmitsWithinTheMaximumStayAndTheKillGoes) {
    const Chain c = Straight();
    // Two emits against a maximum of two: reaching the limit is still within it, so both stay and
    // just the kill goes.
    graph->maxOutputVertices = 2;
    EXPECT_TRUE(AnalyzeGeometryEmits(graph));
    for (IRInst* i : {c.ring1, c.emit1, c.ring2, c.emit2}) EXPECT_TRUE(i->TestFlagBit(kFlagInBlock)) << i->Id();
    EXPECT_FALSE(c.kill->TestFlagBit(kFlagInBlock));
    EXPECT_EQ(c.final->GetParm(1), c.emit2);
    // Nothing to do a second time.
    EXPECT_FALSE(AnalyzeGeometryEmits(graph));
}

// The number of turns of the loop is not known, so no emit can be counted against the maximum. The
// analysis then sets the flag and answers false, because its result speaks of changed instructions
// and not of changed flags.
TEST_F(EmitAnalysis, AnEmitInALoopLeavesTheProgramAndMarksTheCountDynamic) {
    ASSERT_NE(BareGraph(kGraphGeometry), nullptr);
    graph->flags |= kGraphSSAForm | kGraphSSA;
    graph_test::GraphBuilder b(graph);
    IRInst* start = Def(graph->entry, IROp::MEM_INIT);
    LoopHeaderBlock* loop = b.Loop(0);
    // The phi needs the emit as its back-edge input, and the emit needs the phi as its source. The
    // phi is therefore made with start in both places, and the second one is replaced once the
    // emit exists.
    IRInst* phi = Def(loop, IROp::IR_PHI_NODE, {start, start});
    IRInst* emit = Def(b.Current(), IROp::EMIT, {phi});
    phi->SetParm(2, emit, true, compiler());
    b.Break();
    b.EndLoop();
    b.End();
    Final(emit);
    const std::string before = Dump();
    EXPECT_FALSE(AnalyzeGeometryEmits(graph));
    EXPECT_NE(graph->flags & kGraphDynamicEmitCount, 0u);
    EXPECT_EQ(Dump(), before);
}

TEST_F(EmitAnalysis, OnlyGeometryProgramsAreAnalysed) {
    ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
    EXPECT_FALSE(AnalyzeGeometryEmits(graph));
}

// ---- Vertex fetch grouping. ----

TEST_F(ShaderKindPasses, FetchesOfOneSourceAndSwizzleShareOneFetch) {
    ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
    std::vector<IRInst*> fetches;
    // The three fetches read the same source register. Destinations 1 and 2 share swizzle word 0
    // and form one group; destination 3 uses 0x01010101 and so stands apart.
    for (const auto& [dest, swizzle] : {std::pair{1, 0u}, std::pair{2, 0u}, std::pair{3, 0x01010101u}}) {
        IRInst* f = IRInst::Create(IROp::FETCHVERTEX, compiler());
        f->SetOperandRegister(0, dest, 0);
        f->SetOperandRegister(1, 0, kRegTypeSI);
        f->SetSwizzleWord(1, swizzle);
        graph->AppendInst(f, Body());
        fetches.push_back(f);
    }
    // What a fetch yields: its destination number in every channel, so a
    // value shows which fetch delivered it.
    auto model = [](const IRInst* inst, const std::vector<Value>&, Value* out) {
        *out = Value::Float(static_cast<float>(inst->Id()));
        return true;
    };
    // This run records what registers 1 to 3 hold before grouping. The run after the pass uses the
    // same input and the same model, so a different text for a register means that grouping
    // changed a value.
    eval::IREvaluator before(compiler());
    before.SetHardwareInput(0, Value::Int(0));
    before.memory = model;
    RunEvaluator(before);

    GroupVertexFetches(graph);
    // The first fetch gets a projection behind it, the second stays a fetch and gets none, and the
    // third, alone in its group, gets a projection of its own.
    EXPECT_EQ(BodyOpcodes(), "FETCHVERTEX IR_PROJECTION FETCHVERTEX FETCHVERTEX IR_PROJECTION");
    IRInst* rep = fetches[0];
    EXPECT_EQ(rep->ops[0].type, kRegTypeMFN);
    // A zero byte in the destination word means the channel is written, so word 0 makes the shared
    // fetch deliver four channels.
    EXPECT_EQ(rep->GetDestSwizzleWord(), 0u);
    IRInst* projection = rep->Next();
    EXPECT_EQ(projection->ops[0].type, 0u);
    // The projection takes over register 1, which the first fetch wrote itself before the pass
    // turned its destination into the MFN type.
    EXPECT_EQ(projection->ops[0].number, 1);
    EXPECT_EQ(projection->GetOperand(1)->type, kRegTypeMFN);
    IRInst* member = projection->Next();
    EXPECT_EQ(member, fetches[1]);
    EXPECT_TRUE(member->TestFlagBit(kFlagInBlock));
    // Operand 0 is the destination, so index SourceCount() is the last source: the link to the
    // shared fetch that the pass added.
    EXPECT_EQ(member->GetOperand(member->SourceCount())->type, kRegTypeMFN);
    // Another swizzle is a group of its own, with its own projection.
    EXPECT_EQ(fetches[2]->ops[0].type, kRegTypeMFN);
    EXPECT_EQ(fetches[2]->SourceCount(), 1u);
    EXPECT_EQ(fetches[2]->Next()->ops[0].number, 3);

    eval::IREvaluator after(compiler());
    after.SetHardwareInput(0, Value::Int(0));
    after.memory = model;
    RunEvaluator(after);
    for (int32_t r : {1, 2, 3}) EXPECT_EQ(after.Read(0, r).Text(), before.Read(0, r).Text()) << r;
}

// ---- Alpha resources. ----

class AlphaResources : public ShaderKindPasses {
protected:
    // The pass writes its map into the output block, so block_ has to be attached before a test
    // calls it.
    void SetUp() override {
        ShaderKindPasses::SetUp();
        ASSERT_NE(EmptyGraph(kGraphKindPixel), nullptr);
        graph->flags |= kGraphSSAForm | kGraphSSA;
        UseOutputBlock(&block_, kGraphKindPixel);
        compiler()->cfg = graph;
    }
    // The resource number goes into area word 1, from which the pass has to derive the bit it
    // sets. Without a block the sample lands in the body.
    IRInst* Sample(uint32_t resource, Block* b = nullptr) {
        IRInst* s = Def(b != nullptr ? b : Body(), IROp::SAMPLE_L,
                        {graph_test::SsaFloats(compiler(), graph->entry, 0, 0, 0, 0)});
        s->SetAreaWord(1, resource);
        return s;
    }
    // The alpha-resource map, bit i for resource i (first word).
    uint32_t Marked() const { return block_.Word(siw::ResourcesAffectAlphaOutput); }
    // The mask has one byte for each channel, x in the lowest; 0 writes the channel and 1 leaves
    // it out. Mask 0 thus exports four channels, and 0x01000000 exports colour without alpha.
    IRInst* ColourExport(IRInst* value, uint32_t mask) {
        IRInst* e = Def(graph->exit, IROp::EXPORT_V, {value});
        e->ops[0].type = kRegTypeEC;
        e->ops[0].number = 0;
        e->SetDestSwizzleWord(mask);
        return e;
    }
    ShaderInfo block_{ShaderInfoKind::Pixel};
};

// Resource 3 gives the alpha, resource 5 the colour.
TEST_F(AlphaResources, OnlyTheResourceFeedingAlphaIsMarked) {
    // The mask of rgb writes x, y and z from resource 5. The mask of a writes w alone, from the w
    // of resource 3, and its prior value rgb supplies the other channels. A walk that followed the
    // prior value for w too would wrongly set bit 5.
    IRInst* colour = Sample(5);
    IRInst* alpha = Sample(3);
    IRInst* rgb = Def(Body(), IROp::MOV_V, {colour});
    rgb->SetDestSwizzleWord(0x01000000u);
    IRInst* a = Def(Body(), IROp::MOV_V, {alpha, rgb});
    a->SetDestSwizzleWord(0x00010101u);
    a->SetSwizzleWord(1, 0x03030303u);
    a->SetFlagBit(kFlagPriorValue);
    ColourExport(a, 0);
    MarkAlphaResources(graph);
    EXPECT_EQ(Marked(), 1u << 3);
}

TEST_F(AlphaResources, ThroughArithmeticEveryResourceOfTheChannelIsMarked) {
    // The w of the product needs the w of both factors, and the w of the sum that of both terms,
    // so bits 1, 7 and 9 are set: 2 + 128 + 512 = 642.
    IRInst* sum = Def(Body(), IROp::ADD_V, {Sample(1), Sample(7)});
    ColourExport(Def(Body(), IROp::MUL_V, {sum, Sample(9)}), 0);
    MarkAlphaResources(graph);
    EXPECT_EQ(Marked(), (1u << 1) | (1u << 7) | (1u << 9));
}

TEST_F(AlphaResources, ThroughAPhiTheResourcesOfBothBranchesAreMarked) {
    // The graph from SetUp already has a body block between entry and exit, while the builder adds
    // its own blocks, so the test starts again from a bare graph.
    graph->Destroy();
    ASSERT_NE(BareGraph(kGraphKindPixel), nullptr);
    graph->flags |= kGraphSSAForm | kGraphSSA;
    compiler()->cfg = graph;
    graph_test::GraphBuilder b(graph);
    IRInst* cond = IRInst::Create(IROp::IR_CMP1D, compiler());
    cond->SetParm(1, graph_test::SsaInt(compiler(), graph->entry, 1), true, compiler());
    IfHeaderBlock* h = b.If(cond);
    IRInst* first = Sample(4, b.Current());
    b.Else();
    IRInst* second = Sample(6, b.Current());
    b.EndIf();
    b.End();
    // The phi sits in the footer, where the two arms meet. Both of its inputs count although the
    // condition is the constant 1.
    ColourExport(Def(h->footer, IROp::IR_PHI_NODE, {first, second}), 0);
    MarkAlphaResources(graph);
    EXPECT_EQ(Marked(), (1u << 4) | (1u << 6));
}

// A source can still name a definition taken out of its block; the walk
// follows it there, even when no placed instruction uses a resource.
TEST_F(AlphaResources, AResourceTakenOutOfItsBlockIsStillFollowed) {
    IRInst* sample = Sample(3);
    IRInst* move = Def(Body(), IROp::MOV_V, {sample});
    ColourExport(move, 0);
    // The sample leaves the instruction list and loses its in-block flag, yet move still names it
    // as its source. That leaves the source link as the one way to resource 3.
    sample->Unlink();
    sample->ClearFlagBit(kFlagInBlock);
    MarkAlphaResources(graph);
    EXPECT_EQ(Marked(), 1u << 3);
}

TEST_F(AlphaResources, AColourExportWithoutAlphaMarksNothing) {
    // The top byte of the mask leaves alpha out, so resource 2 reaches just the colour channels
    // and the map stays 0.
    ColourExport(Sample(2), 0x01000000u);
    MarkAlphaResources(graph);
    EXPECT_EQ(Marked(), 0u);
}

} // namespace
} // namespace sc::translation_test
