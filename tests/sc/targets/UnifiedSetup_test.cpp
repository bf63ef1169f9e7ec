// The unified target's set-up hooks: the packed depth/stencil/sample-mask
// export, barycentric interpolation on kind 11 (interpolation instructions
// at each use, the barycentric register choice and placement), the fixed
// trip count of a geometry loop with up to four emits and the thread each
// later emission writes its outputs in.
#include <string>
#include <utility>
#include <vector>

#include "sc/core/ShaderInfo.h"

#include "sc/targets/UnifiedTarget.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc::translation_test {
namespace {

constexpr uint32_t kRegTypeEC = 10;
constexpr uint32_t kRegTypeWP = 38;
constexpr uint32_t kRegTypePIVO = 41;
constexpr uint32_t kRegTypeOMSK = 77;
constexpr uint32_t kRegTypeBary = 89;

class UnifiedSetup : public TranslationTest {
protected:
    UnifiedTarget* Unified() { return static_cast<UnifiedTarget*>(compiler()->target); }
    std::string Opcodes(const Block* b) const {
        std::string s;
        for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next())
            s += std::string(s.empty() ? "" : " ") + GetOpcodeRow(i->Opcode()).name;
        return s;
    }
};

TEST_F(UnifiedSetup, DepthAndSampleMaskLeaveInOneExportOfXAndZ) {
    ASSERT_EQ(Translate("il_ps_2_0\nmov oDepth.x, r1.y\nmov oMask.x, r2.z\nmov oC0, r0\nend\n"), 0u);
    uint32_t special = 0;
    IRInst* packed = nullptr;
    for (IRInst* i = graph->exit->FirstInst(); i != nullptr && i != graph->exit->tail; i = i->Next())
        if (i->OpClass() == 18 && i->ops[0].type != kRegTypeEC) {
            ++special;
            packed = i;
        }
    ASSERT_EQ(special, 1u) << Dump();
    EXPECT_EQ(packed->GetDestSwizzleWord(), 0x01000100u); // x and z written
    EXPECT_EQ(graph->depthExport, packed);
    EXPECT_EQ(graph->sampleMaskExport, packed);
    eval::IREvaluator e(compiler());
    e.SetRegister(0, 0, Value::Float(0));
    e.SetRegister(0, 1, Value::Floats(0, 0.5f, 0, 0));
    e.SetRegister(0, 2, Value::Ints(0, 0, 0xF0, 0));
    RunEvaluator(e);
    const Value v = e.Read(packed->ops[0].type, packed->ops[0].number);
    EXPECT_EQ(v.F(0), 0.5f);
    EXPECT_EQ(v.U(2), 0xF0u);
    EXPECT_FALSE(v.defined[1]) << v.Text();
    // One of them alone keeps its own export.
    graph->Destroy();
    graph = nullptr;
    ASSERT_EQ(Translate("il_ps_2_0\nmov oMask.x, r2.z\nend\n"), 0u);
    ASSERT_NE(graph->sampleMaskExport, nullptr);
    EXPECT_EQ(graph->sampleMaskExport->ops[0].type, kRegTypeOMSK);
    EXPECT_EQ(graph->sampleMaskExport->GetDestSwizzleWord(), 0x01000101u); // z
}

// Window position bits of the input's interpolation word: 16 biases x and
// y, 32 negates y, 64 moves every channel by -0.5; with any of them the
// reads go to the adjusted copy.
TEST_F(UnifiedSetup, WindowPositionBitsAdjustWhatItsReadersSee) {
    struct Case {
        uint32_t bits;
        const char* read;
        const char* entry;
    };
    const Case cases[] = {
        {0, "(10, 20, 30, 40)", "IR_LOAD_INTERP MOV_V"},
        {32, "(10, -20, 30, 40)", "IR_LOAD_INTERP MOV_V MOV_V"},
        {64, "(9.5, 19.5, 29.5, 39.5)", "IR_LOAD_INTERP IR_LOAD_CONST MOV_V ADD_V"},
        {96, "(9.5, -20.5, 29.5, 39.5)", "IR_LOAD_INTERP IR_LOAD_CONST MOV_V MOV_V ADD_V"},
        {16, nullptr, "IR_LOAD_INTERP IR_LOAD_CONST MOV_V ADD_V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        if (graph != nullptr) graph->Destroy();
        graph = nullptr;
        ASSERT_NE(EmptyGraph(kGraphKindPixel), nullptr);
        // Reading WP[0] makes its input instruction in ENTRY.
        IRInst* read = IRInst::Create(IROp::MOV_V, compiler());
        read->SetOperandRegister(0, 5, 0);
        read->SetOperandRegister(1, 0, kRegTypeWP);
        graph->AppendInst(read, Body());
        IRInst* input = graph->entry->FirstInst();
        ASSERT_EQ(input->ops[0].type, kRegTypeWP) << Dump();
        input->SetAreaWord(IRInst::kAreaInputAttributes, c.bits);
        Unified()->LowerPrimitiveInputs(graph, compiler());
        EXPECT_EQ(Opcodes(graph->entry), c.entry) << Dump();
        if (c.bits == 16) {
            // The bias writes x and y only.
            EXPECT_EQ(graph->entry->LastInst()->GetDestSwizzleWord(), 0x01010000u);
            EXPECT_NE(read->GetOperand(1)->type, kRegTypeWP) << "the read goes to the copy";
            continue;
        }
        eval::IREvaluator e(compiler());
        e.SetPixelInput(kRegTypeWP, 0, Value::Floats(10, 20, 30, 40));
        RunEvaluator(e);
        EXPECT_EQ(e.Read(0, 5).Text(), c.read);
    }
}

// A vertex shader's render-target index (written in y) and viewport index
// (written in x) leave together: z and w of the first of their exports.
TEST_F(UnifiedSetup, RenderTargetAndViewportIndicesShareOneExport) {
    ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
    auto output = [&](int32_t number, int32_t from, uint32_t mask) {
        IRInst* e = IRInst::Create(IROp::EXPORT_V, compiler());
        e->SetOperandRegister(0, number, kRegTypePIVO);
        e->SetOperandRegister(1, from, 0);
        e->SetSwizzleWord(1, kSwizzleIdentity);
        e->SetDestSwizzleWord(mask);
        graph->AppendInst(e, graph->exit);
        return e;
    };
    IRInst* rt = output(5, 1, 0x01010001u);
    IRInst* vp = output(6, 2, 0x01010100u);
    graph->renderTargetIndexOutput = rt;
    graph->viewportIndexOutput = vp;
    Unified()->BeginShaderType(0, compiler());
    EXPECT_TRUE(rt->TestFlagBit(kFlagInBlock));
    EXPECT_FALSE(vp->TestFlagBit(kFlagInBlock));
    EXPECT_EQ(rt->GetDestSwizzleWord(), 0x00000101u); // z, w
    eval::IREvaluator e(compiler());
    e.SetRegister(0, 1, Value::Floats(9, 3, 9, 9));
    e.SetRegister(0, 2, Value::Floats(5, 9, 9, 9));
    RunEvaluator(e);
    const Value v = e.Read(kRegTypePIVO, 5);
    EXPECT_EQ(v.F(2), 3.0f);
    EXPECT_EQ(v.F(3), 5.0f);
}

// Option 138: a kill of the KN register waits for global memory first, and
// the global memory is taken again after the fence.
TEST_F(UnifiedSetup, KillsWaitForGlobalMemoryUnderOption138) {
    for (const bool option : {false, true}) {
        SCOPED_TRACE(option);
        if (graph != nullptr) graph->Destroy();
        ASSERT_NE(EmptyGraph(kGraphKindPixel), nullptr);
        option ? compiler()->SetOption(138) : compiler()->ClearOption(138);
        IRInst* kill = IRInst::Create(IROp::KILLGT_V, compiler());
        kill->SetOperandRegister(0, 0, 36); // KN
        kill->SetOperandRegister(1, 1, 0);
        kill->SetOperandRegister(2, 2, 0);
        graph->AppendInst(kill, Body());
        Unified()->BeginShaderType(1, compiler());
        if (!option) {
            EXPECT_EQ(Opcodes(Body()), "KILLGT_V");
            continue;
        }
        ASSERT_EQ(Opcodes(Body()), "FENCE IR_PROJECTION KILLGT_V");
        const IRInst* fence = Body()->FirstInst();
        EXPECT_EQ(fence->ops[0].type, 85u); // F_T
        EXPECT_EQ(fence->SourceCount(), 1u);
        EXPECT_EQ(fence->GetOperand(1)->type, 79u); // G
        EXPECT_EQ(fence->AreaWord(0), 1u);          // wait
        EXPECT_EQ(fence->Next()->ops[0].type, 79u);
    }
}

// ---- Kind 11: interpolation through the barycentric registers. ----

class Barycentric : public UnifiedSetup {
protected:
    Barycentric() { OnKind(11); }
    std::vector<IRInst*> BarycentricLoads() const {
        std::vector<IRInst*> loads;
        for (IRInst* i = graph->entry->FirstInst(); i != nullptr && i != graph->entry->tail; i = i->Next())
            if (i->Opcode() == Op(IROp::IR_LOAD_INTERP) && i->ops[0].type == kRegTypeBary) loads.push_back(i);
        return loads;
    }
};

TEST_F(Barycentric, ReadsOfZAndWOnlyInterpolateZAndW) {
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_input_interp(linear) v0\nmov oC0, v0.zwzw\nend\n"), 0u);
    EXPECT_EQ(Opcodes(Body()), "INTERP_ZW MOV_V");
    eval::IREvaluator e(compiler());
    e.SetPixelInput(kRegTypePIVO, 0, Value::Floats(1, 2, 3, 4));
    RunEvaluator(e);
    EXPECT_EQ(e.Read(kRegTypeEC, 0).Text(), "(3, 4, 3, 4)");
    graph->Destroy();
    graph = nullptr;
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_input_interp(linear) v0\nmov oC0, v0.yxyx\nend\n"), 0u);
    EXPECT_EQ(Opcodes(Body()), "INTERP_XY MOV_V");
}

// Interpolation mode to barycentric register: perspective 1, centroid 2,
// no perspective 4 (the sample-rate forms 3 and 5 are not declared here);
// the three placed as r0.xy, r0.zw, r1.xy.
TEST_F(Barycentric, ThreeModesComputeTheirSumAndShareTwoRegisters) {
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_input_interp(linear) v0\ndcl_input_interp(linear_centroid) v1\n"
                        "dcl_input_interp(linear_noperspective) v2\nadd r0, v0, v1\nadd oC0, r0, v2\nend\n"),
              0u);
    EXPECT_EQ(Opcodes(Body()), "INTERP_XY INTERP_ZW INTERP_XY INTERP_ZW ADD_V INTERP_XY INTERP_ZW ADD_V");
    eval::IREvaluator e(compiler());
    e.SetPixelInput(kRegTypePIVO, 0, Value::Floats(1, 2, 3, 4));
    e.SetPixelInput(kRegTypePIVO, 1, Value::Floats(10, 20, 30, 40));
    e.SetPixelInput(kRegTypePIVO, 2, Value::Floats(100, 200, 300, 400));
    RunEvaluator(e);
    EXPECT_EQ(e.Read(kRegTypeEC, 0).Text(), "(111, 222, 333, 444)");

    std::vector<IRInst*> loads = BarycentricLoads();
    ASSERT_EQ(loads.size(), 3u) << Dump();
    std::vector<int32_t> numbers;
    for (IRInst* l : loads) numbers.push_back(l->ops[0].number);
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 4}));
    GrowArray* list = GrowArray::Create(compiler()->irArena);
    for (IRInst* l : loads) list->PushBackPtr(l);
    Unified()->AssignInterpolants(list, graph, compiler());
    struct Placed {
        uint32_t type;
        int32_t number;
        uint32_t swizzle;
        bool fixed;
    };
    const Placed expected[] = {{0, 0, 0x04040100u, true}, {0, 0, 0x04040302u, true}, {0, 1, 0x04040100u, true}};
    for (size_t k = 0; k < loads.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(loads[k]->ops[0].type, expected[k].type);
        EXPECT_EQ(loads[k]->ops[0].number, expected[k].number);
        EXPECT_EQ(loads[k]->GetSwizzleWord(1), expected[k].swizzle);
        EXPECT_EQ(loads[k]->TestFlagBit(kFlagGivenRegister), expected[k].fixed);
    }
    EXPECT_FALSE(graph->IsRegisterFree(0));
    EXPECT_FALSE(graph->IsRegisterFree(1));
}

// ---- Geometry loops with emits. ----

class GeometryLoop : public UnifiedSetup {
protected:
    // A geometry program: a loop counted by i0 of n emits and a break.
    LoopHeaderBlock* Build(uint32_t n) {
        EXPECT_NE(BareGraph(kGraphGeometry), nullptr);
        graph_test::GraphBuilder b(graph);
        LoopHeaderBlock* loop = b.Loop(0); // counted by integer constant i0
        for (uint32_t k = 0; k < n; ++k) b.Inst(IROp::EMIT);
        b.Break();
        b.EndLoop();
        b.End();
        return loop;
    }
};

TEST_F(GeometryLoop, UpToFourEmitsGiveTheLoopFourEmissionsInAll) {
    struct Case {
        uint32_t emits;
        uint32_t trips;
    };
    for (Case c : {Case{1, 4}, Case{2, 2}, Case{3, 1}, Case{4, 1}}) {
        SCOPED_TRACE(c.emits);
        if (graph != nullptr) graph->Destroy();
        LoopHeaderBlock* loop = Build(c.emits);
        EXPECT_EQ(FatalCodeOf([&] {
                      Unified()->BeginShader(compiler());
                      Unified()->LowerShaderPre(graph, compiler());
                  }),
                  0u);
        ASSERT_NE(loop->control, nullptr);
        EXPECT_EQ(GetOpcodeRow(loop->control->Opcode()).name, std::string("IR_LOOP_START"));
        const std::string text = graph_test::DumpGraph(graph);
        EXPECT_NE(text.find("K[-1].xyzw lit(i:" + std::to_string(c.trips) + " "), std::string::npos) << text;
        EXPECT_EQ(Unified()->geometryFlags & 0x4u, 0u);
    }
}

TEST_F(GeometryLoop, FiveEmitsKeepTheLoopAndTakeTheGeneralPath) {
    LoopHeaderBlock* loop = Build(5);
    EXPECT_EQ(FatalCodeOf([&] {
                  Unified()->BeginShader(compiler());
                  Unified()->LowerShaderPre(graph, compiler());
              }),
              0u);
    EXPECT_EQ(loop->control->GetOperand(1)->type, 4u); // still i0
    EXPECT_EQ(graph_test::DumpGraph(graph).find("lit(i:"), std::string::npos);
    EXPECT_NE(Unified()->geometryFlags & 0x4u, 0u);
}

// Four emissions, each with an output list writing r10.x = its index + 1:
// the first writes its list always, emission k only in the thread whose
// SI.y is k, so each of the four threads ends with its own emission's
// outputs (a later emission must not write in the other threads).
TEST_F(GeometryLoop, EachLaterEmissionWritesItsOutputsOnlyInTheThreadOfItsIndex) {
    ASSERT_NE(BareGraph(kGraphGeometry), nullptr);
    graph_test::GraphBuilder b(graph);
    IRInst* emits[4];
    for (IRInst*& e : emits) e = b.Inst(IROp::EMIT);
    b.End();
    VRegInfo* out = graph->regTable->FindOrCreate(0, 10, 0);
    for (uint32_t k = 0; k < 4; ++k) {
        IRInst* write = MakeInst2(Op(IROp::MOV_V), out, kMaskOnlyX, nullptr, 0, graph);
        SetSourceInt(write, 1, k + 1, graph);
        graph->emissionOutputs[k] = GrowArray::Create(compiler()->irArena);
        graph->emissionOutputs[k]->PushBackPtr(write);
    }
    ASSERT_EQ(FatalCodeOf([&] {
                  Unified()->BeginShader(compiler());
                  Unified()->LowerShaderPre(graph, compiler());
              }),
              0u);
    // Three if regions, one before each later emission.
    uint32_t regions = 0;
    for (Block* x = graph->FirstBlock(); x != nullptr; x = CFG::NextBlock(x)) regions += AsIfHeader(x) != nullptr;
    EXPECT_EQ(regions, 3u);
    // Every block still ends in its own end marker.
    for (Block* x = graph->FirstBlock(); x != nullptr; x = CFG::NextBlock(x)) {
        const DListNode* last = x->head;
        while (last->next != nullptr && last->next->next != nullptr) last = last->next;
        ASSERT_EQ(last, x->tail) << "B" << x->id;
    }
    for (IRInst* e : emits) EXPECT_TRUE(e->TestFlagBit(kFlagInBlock));
    // SI 0 copies hardware input 0.
    VRegInfo* si = graph->regTable->Find(kRegTypeSI, 0, 0);
    ASSERT_NE(si, nullptr);
    for (uint32_t thread = 0; thread < 4; ++thread) {
        SCOPED_TRACE(thread);
        eval::IREvaluator e(compiler());
        e.SetHardwareInput(0, Value::Ints(0, thread, 0, 0));
        RunEvaluator(e);
        EXPECT_EQ(e.Read(si).U(1), thread);
        EXPECT_EQ(e.Read(out).U(0), thread + 1) << Dump();
    }
}

// Each emission checks the ring offset against outputs x vertices, then
// advances it by the output count; ring writes take the offset.
TEST_F(GeometryLoop, TheEmitCounterLimitsAndAdvancesTheRingOffset) {
    ASSERT_EQ(Translate("il_gs_2_0\ndcl_max_output_vertex_count(4)\nemit\nemit\nend\n"), 0u);
    Unified()->LowerGeometryEmitCounter(3, compiler());
    EXPECT_EQ(Opcodes(Body()), "KILLGE_UINT EMIT ADDi KILLGE_UINT EMIT ADDi");
    const IRInst* kill = Body()->FirstInst();
    const IRInst* add = kill->Next()->Next();
    EXPECT_EQ(kill->GetDestSwizzleWord(), 0x01010100u);
    EXPECT_EQ(kill->GetOperand(0)->reg, kill->Next()->GetOperand(1)->reg) << "the register the emit reads";
    const VRegInfo* offset = add->GetOperand(0)->reg;
    EXPECT_EQ(kill->GetOperand(1)->reg, offset);
    EXPECT_EQ(add->GetOperand(1)->reg, offset);
    // The literals: 3 x 4 = 12 for the limit, 3 for the step.
    const std::string text = graph_test::DumpGraph(graph);
    EXPECT_NE(text.find("lit(i:12 "), std::string::npos) << text;
    EXPECT_NE(text.find("lit(i:3 "), std::string::npos) << text;
    // The offset starts at 0 in ENTRY and steps by 3 per emission.
    eval::IREvaluator e(compiler());
    EXPECT_TRUE(e.ExecuteBlock(graph->entry)) << e.ErrorText();
    EXPECT_EQ(e.Read(offset).U(0), 0u);
    EXPECT_TRUE(e.Execute(add)) << e.ErrorText();
    EXPECT_TRUE(e.Execute(add)) << e.ErrorText();
    EXPECT_EQ(e.Read(offset).U(0), 6u);
}

// ---- The shader output buffer and the linked-copy programs. ----

// The client's allocate-to callback: one static buffer, the size asked.
struct ClientBuffer {
    static int AllocTo(uint32_t size, void** out) {
        asked = size;
        *out = size <= sizeof storage ? storage : nullptr;
        return 0;
    }
    static inline unsigned char storage[256];
    static inline uint32_t asked = 0;
};

TEST_F(UnifiedSetup, TheOutputBufferComesFromTheClientsAllocateToCallback) {
    ShaderInfo block(ShaderInfoKind::Pixel);
    UseOutputBlock(&block, kGraphKindPixel);
    iface_.allocTo = &ClientBuffer::AllocTo;
    void* main = Unified()->AllocClientBuffer(64, 1, true, compiler());
    EXPECT_EQ(main, ClientBuffer::storage);
    EXPECT_EQ(ClientBuffer::asked, 64u);
    EXPECT_EQ(compiler()->emittedCode[1], main);
    void* copy = Unified()->AllocClientBuffer(32, 0, false, compiler());
    EXPECT_EQ(compiler()->emittedCopyCode[0], copy);
    // A refused allocation stops the compile: out of memory.
    EXPECT_EQ(FatalCodeOf([&] { Unified()->AllocClientBuffer(1024, 0, true, compiler()); }), 2u);
    iface_.allocTo = nullptr;
    EXPECT_EQ(FatalCodeOf([&] { Unified()->AllocClientBuffer(16, 0, true, compiler()); }), 2u);
    compiler()->cfg = nullptr;
}

// Word 290 bit 2 asks for linked copies, which are not built: the program
// stops with fatal error 13 before SSA form instead of compiling wrongly.
TEST_F(UnifiedSetup, LinkedCopiesStopTheCompile) {
    for (const auto& [word290, code] : {std::pair{0x4u, 13u}, std::pair{0x2u, 0u}, std::pair{0x8u, 0u}}) {
        SCOPED_TRACE(word290);
        UseTargetInfo(testing_support::TargetInfoBuilder().Word(290, word290).Build());
        if (graph != nullptr) graph->Destroy();
        ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
        Unified()->ApplyTargetInfoFlags(graph, compiler());
        EXPECT_EQ(FatalCodeOf([&] { Unified()->PrepareSSA(graph, compiler()); }), code);
    }
}

} // namespace
} // namespace sc::translation_test
