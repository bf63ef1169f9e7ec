// Output processing at EXIT: on the unified targets both allocations stand
// after EXIT's phis with every export as a source; on the split-unit
// strategies (a test target) the allocation climbs the dominators, the
// values are written into the export registers directly or moved there,
// and exports of selected or merged values are rewritten per input.
// Results are checked on the reference evaluator before and after.
#include <memory>
#include <string>
#include <vector>

#include "sc/graph/Dominators.h"

#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc::translation_test {
namespace {

constexpr uint32_t kRegTypeEC = 10;

std::string Opcodes(const Block* b) {
    std::string s;
    for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next())
        s += std::string(s.empty() ? "" : " ") + GetOpcodeRow(i->Opcode()).name;
    return s;
}

std::vector<const IRInst*> Sources(const IRInst* alloc) {
    std::vector<const IRInst*> v;
    for (uint32_t k = 1; k <= alloc->SourceCount(); ++k) v.push_back(alloc->GetParm(k));
    return v;
}

class UnifiedOutputs : public TranslationTest {};

TEST_F(UnifiedOutputs, APixelShaderGetsOneColourAndOnePositionAllocationAfterTheExports) {
    ASSERT_EQ(Translate("il_ps_2_0\nadd oC0, r0, r1\nmov oC1, r1\nmov oDepth.x, r2.x\nend\n"), 0u);
    std::vector<const IRInst*> exports;
    for (IRInst* i = graph->exit->FirstInst(); i != nullptr && i != graph->exit->tail; i = i->Next())
        exports.push_back(i);
    ASSERT_EQ(exports.size(), 3u) << Dump();
    graph->ProcessOutputs();
    EXPECT_EQ(Opcodes(graph->exit), "IR_ALLOC_POS IR_ALLOC_COLOR EXPORT_V EXPORT_V EXPORT_V");
    const IRInst* position = graph->exit->FirstInst();
    const IRInst* main = position->Next();
    EXPECT_EQ(position->SlotKind(), 51u);
    EXPECT_EQ(main->SlotKind(), 50u);
    EXPECT_EQ(position->AreaWord(0), 0u);
    EXPECT_EQ(main->AreaWord(0), 2u); // three exports
    EXPECT_EQ(Sources(main), exports);
    EXPECT_TRUE(Sources(position).empty());
    EXPECT_NE(graph->flags & 0x1000u, 0u);
    eval::IREvaluator e(compiler());
    for (int32_t r = 0; r < 3; ++r) e.SetRegister(0, r, Value::Floats(r + 1.0f, 2, 3, 4));
    RunEvaluator(e);
    EXPECT_EQ(e.Read(kRegTypeEC, 0).Text(), "(3, 4, 6, 8)");
}

TEST_F(UnifiedOutputs, VertexPositionsAndClipDistancesGoToThePositionAllocation) {
    ASSERT_EQ(Translate("il_vs_2_0\ndcl_output_position o0\ndcl_output_generic o1\ndcl_output_generic o2\n"
                        "mov o0, r0\nmov o1, r1\nmov o2, r2\nend\n"),
              0u);
    graph->ProcessOutputs();
    const IRInst* position = graph->exit->FirstInst();
    const IRInst* main = position->Next();
    ASSERT_EQ(Opcodes(graph->exit).substr(0, 28), "IR_ALLOC_POS IR_ALLOC_INTERP") << Dump();
    ASSERT_EQ(position->SourceCount(), 1u);
    EXPECT_EQ(position->GetParm(1)->ops[0].type, 6u); // EP
    EXPECT_EQ(position->AreaWord(0), 0u);
    EXPECT_EQ(main->SourceCount(), 2u);
    EXPECT_EQ(main->AreaWord(0), 1u);
    for (const IRInst* s : Sources(main)) EXPECT_NE(s->ops[0].type, 6u);
}

// A vertex shader without a position export gets (0, 0, 0, 1); one that
// feeds the ring (TargetInfo word 26 = 1) does not.
TEST_F(UnifiedOutputs, AVertexShaderWithoutAPositionExportsTheDefaultOne) {
    ASSERT_EQ(Translate("il_vs_2_0\ndcl_output_generic o1\nmov o1, r1\nend\n"), 0u);
    const IRInst* ep = nullptr;
    for (IRInst* i = graph->exit->FirstInst(); i != nullptr && i != graph->exit->tail; i = i->Next())
        if (i->ops[0].type == 6) ep = i;
    ASSERT_NE(ep, nullptr) << Dump();
    eval::IREvaluator e(compiler());
    e.SetRegister(0, 1, Value::Float(7));
    RunEvaluator(e);
    EXPECT_EQ(e.Read(6, 0).Text(), "(0, 0, 0, 1)");

    graph->Destroy();
    graph = nullptr;
    std::vector<uint32_t> info(300, 0);
    info[0] = 1200;
    info[26] = 1;
    UseTargetInfo(info);
    ASSERT_EQ(compiler()->TargetInfoWord(26), 1u);
    ASSERT_EQ(Translate("il_vs_2_0\ndcl_output_generic o1\nmov o1, r1\nend\n"), 0u);
    for (IRInst* i = graph->exit->FirstInst(); i != nullptr && i != graph->exit->tail; i = i->Next())
        EXPECT_NE(i->ops[0].type, 6u) << Dump();
}

// The split-unit form: a missing position export is fatal error 16; one
// writing x, y, z only gets w = 1.0 in its source register.
TEST_F(UnifiedOutputs, TheSplitUnitPositionExportIsCompletedWithWOne) {
    ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
    TargetQueries* t = compiler()->target;
    EXPECT_EQ(FatalCodeOf([&] { t->TargetQueries::EnsurePositionExport(nullptr, graph, compiler()); }), 16u);
    IRInst* e = IRInst::Create(IROp::EXPORT_V, compiler());
    e->SetOperandRegister(0, 0, 6);
    e->SetOperandRegister(1, 1, 0);
    e->SetSwizzleWord(1, kSwizzleIdentity);
    e->SetDestSwizzleWord(0x01000000u);
    graph->AppendInst(e, graph->exit);
    t->TargetQueries::EnsurePositionExport(e, graph, compiler());
    EXPECT_EQ(e->GetDestSwizzleWord(), 0u);
    EXPECT_EQ(graph->exit->FirstInst()->Opcode(), Op(IROp::MOV_V));
    eval::IREvaluator ev(compiler());
    ev.SetRegister(0, 1, Value::Floats(1, 2, 3, 9));
    RunEvaluator(ev);
    EXPECT_EQ(ev.Read(6, 0).Text(), "(1, 2, 3, 1)");
}

// ---- The split-unit strategies, on a test target. ----

class SplitUnitTarget : public graph_test::GraphTarget {
public:
    bool Capability76() const override { return !vertexUnit; }
    bool Capability66() const override { return false; }
    uint32_t OutputHoistLimit() const override { return hoistLimit; }
    bool IsPlainAluInstruction(const IRInst*) const override { return true; }
    bool vertexUnit = false;
    uint32_t hoistLimit = 4;
};

class SplitUnitOutputs : public graph_test::GraphFixtureOf<SplitUnitTarget> {
protected:
    // A graph in SSA form: ENTRY, one body block (the builder's), EXIT.
    void Start(uint32_t kindFlag = kGraphKindPixel) {
        Build(kindFlag);
        graph->flags |= kGraphSSAForm | kGraphSSA;
        builder = std::make_unique<graph_test::GraphBuilder>(graph);
    }
    IRInst* Def(IROp op, const std::vector<IRInst*>& sources) {
        return graph_test::SsaDef(&compiler, builder->Current(), op, sources);
    }
    IRInst* Floats(float x, float y, float z, float w) {
        return graph_test::SsaFloats(&compiler, graph->entry, x, y, z, w);
    }
    // An export of value to (type, 0) with a destination mask.
    IRInst* Export(IRInst* value, uint32_t mask, uint32_t type = kRegTypeEC) {
        IRInst* e = Make(IROp::EXPORT_V);
        e->ops[0].type = type;
        e->ops[0].number = 0;
        e->SetDestSwizzleWord(mask);
        e->SetParm(1, value, true, &compiler);
        e->SetSwizzleWord(1, kSwizzleIdentity);
        graph->exit->AppendInst(e);
        return e;
    }
    void Process() {
        builder->End();
        ComputeDominators(graph);
        graph->ProcessOutputs();
    }
    // What register (type, 0) holds after a run: every instruction writes
    // the register its destination names, export registers included.
    std::string Exported(uint32_t type = kRegTypeEC) {
        eval::IREvaluator e(&compiler, eval::Reading::Allocated);
        if (!e.Run()) return "error: " + e.ErrorText() + graph_test::DumpGraph(graph);
        return e.Read(type, 0).Text();
    }
    std::unique_ptr<graph_test::GraphBuilder> builder;
};

TEST_F(SplitUnitOutputs, ASingleUseDefinitionWritesTheExportRegisterItself) {
    Start();
    IRInst* sum = Def(IROp::ADD_V, {Floats(1, 2, 3, 4), Floats(10, 20, 30, 40)});
    IRInst* e = Export(sum, 0);
    Process();
    EXPECT_FALSE(e->TestFlagBit(kFlagInBlock)) << "the export is written";
    EXPECT_EQ(sum->ops[0].type, kRegTypeEC);
    EXPECT_TRUE(sum->TestFlagBit(kFlagFixedOutput));
    ASSERT_NE(graph->mainAllocation, nullptr);
    EXPECT_EQ(graph->mainAllocation->Opcode(), Op(IROp::IR_ALLOC_COLOR));
    EXPECT_EQ(sum->GetParm(sum->SourceCount()), graph->mainAllocation);
    // The allocation climbed above the body: every block below may write.
    EXPECT_EQ(graph->mainAllocation->block, graph->entry);
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        EXPECT_NE(b->flags & kBlockOutputAllocation, 0u) << b->id;
    EXPECT_EQ(Exported(), "(11, 22, 33, 44)");
}

TEST_F(SplitUnitOutputs, AValueWithAnotherUseLeavesTheExportWaitingForTheAllocation) {
    Start();
    IRInst* sum = Def(IROp::ADD_V, {Floats(1, 2, 3, 4), Floats(10, 20, 30, 40)});
    Def(IROp::MUL_V, {sum, sum});
    IRInst* e = Export(sum, 0);
    Process();
    EXPECT_EQ(sum->ops[0].type, 0u) << "the sum keeps its register";
    EXPECT_TRUE(e->TestFlagBit(kFlagInBlock));
    EXPECT_EQ(e->GetParm(1), sum);
    EXPECT_EQ(e->GetParm(e->SourceCount()), graph->mainAllocation);
    EXPECT_EQ(Exported(), "(11, 22, 33, 44)");
}

// Masks x, y written, z written with 0.0, w not written: once a channel
// writes 0.0 the unwritten ones write 1.0, so the definition writes
// (x, y, 0.0, 1.0) and no second move is needed.
TEST_F(SplitUnitOutputs, AnExportWithAZeroChannelWritesOneInItsUnwrittenChannels) {
    Start();
    IRInst* sum = Def(IROp::ADD_V, {Floats(1, 2, 3, 4), Floats(10, 20, 30, 40)});
    Export(sum, 0x01020000u);
    Process();
    EXPECT_EQ(sum->GetDestSwizzleWord(), 0x03020000u);
    uint32_t writers = 0;
    for (Block* b = graph->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next())
            if (i->ops[0].type == kRegTypeEC && i->TestFlagBit(kFlagFixedOutput)) ++writers;
    EXPECT_EQ(writers, 1u) << graph_test::DumpGraph(graph);
    EXPECT_EQ(Exported(), "(11, 22, 0, 1)");
}

TEST_F(SplitUnitOutputs, ComputeShadersGetNoMainAllocation) {
    Start(kGraphKindCompute);
    EXPECT_EQ(graph->PlaceAllocation(2), nullptr);
    graph->flags = (graph->flags & ~kGraphKindCompute) | kGraphKindPixel;
    ComputeDominators(graph);
    IRInst* alloc = graph->PlaceAllocation(3);
    ASSERT_NE(alloc, nullptr);
    EXPECT_EQ(alloc->AreaWord(0), 2u);
}

TEST_F(SplitUnitOutputs, PastTheHoistingLimitTheAllocationStaysAtExit) {
    Start();
    target.hoistLimit = 1;
    Export(Def(IROp::ADD_V, {Floats(1, 2, 3, 4), Floats(1, 1, 1, 1)}), 0);
    Export(Def(IROp::MUL_V, {Floats(1, 2, 3, 4), Floats(2, 2, 2, 2)}), 0, 11);
    Process();
    ASSERT_NE(graph->mainAllocation, nullptr);
    EXPECT_EQ(graph->mainAllocation->block, graph->exit);
    EXPECT_EQ(graph->mainAllocation->AreaWord(0), 1u);
    EXPECT_EQ(Exported(), "(2, 3, 4, 5)");
}

// The vertex units: the position allocation at the top of ENTRY, every
// block may write exports.
TEST_F(SplitUnitOutputs, TheVertexUnitsPlaceThePositionAllocationFirst) {
    target.vertexUnit = true;
    Start(kGraphKindVertex);
    IRInst* sum = Def(IROp::ADD_V, {Floats(1, 2, 3, 4), Floats(1, 1, 1, 1)});
    Export(sum, 0, 6);
    Process();
    ASSERT_NE(graph->mainAllocation, nullptr);
    EXPECT_EQ(graph->mainAllocation->Opcode(), Op(IROp::IR_ALLOC_POS));
    EXPECT_EQ(graph->mainAllocation->SlotKind(), 50u);
    EXPECT_EQ(graph->entry->FirstInst(), graph->mainAllocation);
    EXPECT_EQ(sum->ops[0].type, 6u);
    EXPECT_EQ(Exported(6), "(2, 3, 4, 5)");
}

// A selected value: the select itself writes the export register.
TEST_F(SplitUnitOutputs, ASelectedValueIsWrittenByItsSelect) {
    target.vertexUnit = true;
    Start(kGraphKindVertex);
    IRInst* a = Def(IROp::ADD_V, {Floats(1, 2, 3, 4), Floats(1, 1, 1, 1)});
    IRInst* b = Def(IROp::MUL_V, {Floats(1, 2, 3, 4), Floats(10, 10, 10, 10)});
    IRInst* select = Def(IROp::CNDE_V, {Floats(0, 1, 0, 1), a, b});
    Export(select, 0, 11);
    builder->End();
    const std::string before = Exported(11);
    EXPECT_EQ(before, "(2, 20, 4, 40)"); // 0 selects the first value
    ComputeDominators(graph);
    graph->ProcessOutputs();
    EXPECT_EQ(select->ops[0].type, 11u);
    EXPECT_TRUE(select->TestFlagBit(kFlagFixedOutput));
    EXPECT_EQ(Exported(11), before);
}

// A merged value: each input of the phi writes the export register where
// it is computed; an input with another use is moved there instead.
TEST_F(SplitUnitOutputs, AMergedValueIsWrittenInEachBranch) {
    target.vertexUnit = true;
    Start(kGraphKindVertex);
    IRInst* cond = Make(IROp::IR_CMP1D);
    cond->SetParm(1, Floats(1, 1, 1, 1), true, &compiler);
    IfHeaderBlock* h = builder->If(cond);
    IRInst* a = Def(IROp::ADD_V, {Floats(1, 2, 3, 4), Floats(1, 1, 1, 1)});
    builder->Else();
    IRInst* b = Def(IROp::MUL_V, {Floats(1, 2, 3, 4), Floats(10, 10, 10, 10)});
    IRInst* other = Def(IROp::MUL_V, {b, b});
    builder->EndIf();
    IRInst* phi = graph_test::SsaDef(&compiler, h->footer, IROp::IR_PHI_NODE, {a, b});
    IRInst* e = Export(phi, 0, 11);
    Process();
    EXPECT_FALSE(e->TestFlagBit(kFlagInBlock));
    EXPECT_EQ(a->ops[0].type, 11u) << graph_test::DumpGraph(graph);
    EXPECT_TRUE(a->TestFlagBit(kFlagFixedOutput));
    EXPECT_EQ(b->ops[0].type, 0u);
    const IRInst* mov = b->Next();
    ASSERT_NE(mov, other);
    EXPECT_EQ(mov->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(mov->ops[0].type, 11u);
    EXPECT_EQ(mov->GetParm(1), b);
}

} // namespace
} // namespace sc::translation_test
