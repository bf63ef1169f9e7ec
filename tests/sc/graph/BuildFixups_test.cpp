// The fix-ups that end the graph build: the default colour export, the
// depth adjustment, export splitting, the implicit operands (partial writes
// read their register's previous value, indexed outputs become projections
// of pinned registers) and the register-count limit of pinned registers.
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc::translation_test {
namespace {

constexpr uint32_t kGprTuning = 32; // the compiler's tuning word of the general register count
// Register type numbers as operands store them. The tests use the first two to read exported depth
// and colour back from the evaluator, and the last to recognise an indexed output write.
constexpr uint32_t kRegTypeEZ = 8;
constexpr uint32_t kRegTypeEC = 10;
constexpr uint32_t kRegTypeOLI = 47;

// Adds a compact text form of the exports in EXIT to the translation fixture, and a way to run
// several translations in one test.
class Fixups : public TranslationTest {
protected:
    // The exports of EXIT, one line each.
    std::string ExitExports() const {
        std::string s;
        // The walk ends at the tail sentinel, which is a list node but not an instruction of the
        // program.
        for (IRInst* i = graph->exit->FirstInst(); i != nullptr && i != graph->exit->tail; i = i->Next())
            if (i->OpClass() == 18 || i->OpClass() == 14) {
                // The instruction text starts with a running number, as in \"%7 MOV_V\", so the
                // cut begins behind the first space. It stops before \" area\"; without that word
                // the length becomes huge and substr takes the rest of the line.
                const std::string t = graph_test::InstText(i);
                // Temporaries by their kind, not their running number.
                const std::string line = t.substr(t.find(' ') + 1, t.find(" area") - t.find(' ') - 1);
                // Only negative register numbers are replaced: R[-2] becomes R[t], while R[3]
                // keeps its number and ENC[-1] does not match the pattern.
                s += std::regex_replace(line, std::regex("R\\[-[0-9]+\\]"), "R[t]") + "\n";
            }
        return s;
    }
    // Ends the current graph so that another program can be translated. The null check allows a
    // call before the first translation, and resetting the pointer prevents a second destroy.
    void Drop() {
        if (graph != nullptr) graph->Destroy();
        graph = nullptr;
    }
};

TEST_F(Fixups, APixelShaderWithoutOutputsExportsZerosToColourZero) {
    ASSERT_EQ(Translate("il_ps_2_0\nmov r0, r1\nend\n"), 0u);
    EXPECT_EQ(ExitExports(), "EXPORT_V EC[0].xyzw, ENC[-1].xyzw\n");
    eval::IREvaluator e(compiler());
    // A nonzero r1, which the program copies to r0, shows that the exported zeros do not come from
    // a shader register.
    e.SetRegister(0, 1, Value::Float(5));
    RunEvaluator(e);
    EXPECT_EQ(e.Read(kRegTypeEC, 0).Text(), "(0, 0, 0, 0)");
    // A shader that writes only depth gets no colour export.
    Drop();
    // Depth is an output too, so writing it is enough to suppress the default colour export.
    ASSERT_EQ(Translate("il_ps_2_0\nmov oDepth.x, r1.y\nend\n"), 0u);
    EXPECT_EQ(ExitExports().find("EC["), std::string::npos) << ExitExports();
}

// Depth = clamp(max(x, 0.50000006)) * 0.99999994 + clamp(x * 0.99999994),
// on the targets that adjust it.
TEST_F(Fixups, TheDepthAdjustmentComputesItsThreeStepFormula) {
    // The flag has to be set before Translate, because the adjustment is added while the graph is
    // being built.
    current()->flags |= 0x4000;
    ASSERT_EQ(Translate("il_ps_2_0\nmov oDepth.x, r1.y\nmov oC0, r0\nend\n"), 0u);
    // Collects the constants loaded in ENTRY in their order. Exactly two are expected: the factor
    // is used twice in the formula but loaded once.
    std::vector<uint32_t> literals;
    for (IRInst* i = graph->entry->FirstInst(); i != nullptr && i != graph->entry->tail; i = i->Next())
        if (i->Opcode() == Op(IROp::IR_LOAD_CONST)) literals.push_back(i->LiteralValue(0));
    EXPECT_EQ(literals, (std::vector<uint32_t>{0x3F000001u, 0x3F7FFFFFu}));
    // The colour export is in EXIT as well, so the comparison starts at the depth export.
    EXPECT_EQ(ExitExports().substr(ExitExports().find("EXPORT_V EZ")), "EXPORT_V EZ[0].x___, R[t].xxxx\n");
    auto clamp01 = [](double d) { return d < 0 ? 0.0 : d > 1 ? 1.0 : d; };
    const double lo = eval::BitsFloat(0x3F000001u), k = eval::BitsFloat(0x3F7FFFFFu);
    // For 0.25 the maximum gives about 0.5 and the product about 0.25, so the depth is about 0.75.
    // For -3 the second term clamps to 0, leaving about 0.5. For 2 both terms clamp to 1 and the
    // sum is about 2, as the sum itself is not clamped.
    for (float x : {0.25f, 0.75f, -3.0f, 2.0f, 1.0f}) {
        eval::IREvaluator e(compiler());
        e.SetRegister(0, 0, Value::Float(0));
        e.SetRegister(0, 1, Value::Floats(0, x, 0, 0));
        RunEvaluator(e);
        // Each of the three steps is computed in double and rounded to float once, which allows an
        // exact comparison. Rounding the last product separately from the sum could change the
        // final bit.
        const float a = static_cast<float>(clamp01(std::max<double>(x, lo)));
        const float b = static_cast<float>(clamp01(static_cast<double>(x) * k));
        const float depth = static_cast<float>(static_cast<double>(a) * k + b);
        EXPECT_EQ(e.Read(kRegTypeEZ, 0).F(0), depth) << x;
    }
    // Without the target's flag the export reads the value as written.
    Drop();
    current()->flags &= ~0x4000u;
    ASSERT_EQ(Translate("il_ps_2_0\nmov oDepth.x, r1.y\nmov oC0, r0\nend\n"), 0u);
    eval::IREvaluator e(compiler());
    e.SetRegister(0, 0, Value::Float(0));
    e.SetRegister(0, 1, Value::Floats(0, 0.25f, 0, 0));
    RunEvaluator(e);
    // 0.25 is exactly representable, so an unadjusted value can be compared without a tolerance.
    EXPECT_EQ(e.Read(kRegTypeEZ, 0).F(0), 0.25f);
}

TEST_F(Fixups, SplitExportsKeepWhatIsExported) {
    struct Case {
        // The number of the option to set, or 0 for a run with neither option.
        uint32_t option;
        const char* program;
        const char* exports;
    };
    // The expected lines follow the order of the exports in EXIT. A channel missing from the mask
    // gets no export: x_zw splits into three lines, none of them for y.
    const Case cases[] = {
        // Option 60: w apart from x, y, z; a w-only export stays whole.
        {60, "il_ps_2_0\nmov oC0, r0\nmov oC1.w, r1\nend\n",
         "EXPORT_V EC[1].___w, R[t].xyzw\n"
         "EXPORT_V EC[0].___w, R[t].xyzw\n"
         "EXPORT_V EC[0].xyz_, R[t].xyzw\n"},
        {60, "il_ps_2_0\nmov oC0.xy, r0\nend\n", "EXPORT_V EC[0].xy__, R[t].xyzw\n"},
        // Option 62: one export per channel, the original keeping the last.
        {62, "il_ps_2_0\nmov oC0.x_zw, r0\nend\n",
         "EXPORT_V EC[0].___w, R[t].xyzw\n"
         "EXPORT_V EC[0].x___, R[t].xyzw\n"
         "EXPORT_V EC[0].__z_, R[t].xyzw\n"},
        // Neither: nothing splits.
        {0, "il_ps_2_0\nmov oC0, r0\nend\n", "EXPORT_V EC[0].xyzw, R[t].xyzw\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Drop();
        // Options set for one row would carry over to the next, so both are cleared before the
        // row's own option is set.
        compiler()->ClearOption(60);
        compiler()->ClearOption(62);
        if (c.option != 0) {
            compiler()->SetOption(c.option);
            current()->SetFeature(c.option);
        }
        ASSERT_EQ(Translate(c.program), 0u);
        EXPECT_EQ(ExitExports(), c.exports);
        // The copies are roots, and together they export what was written.
        for (IRInst* i = graph->exit->FirstInst(); i != nullptr && i != graph->exit->tail; i = i->Next()) {
            bool root = false;
            // Searches the root list for every export in EXIT, so the shortened original is
            // checked along with the copies made from it.
            for (uint32_t r = 0; r < graph->roots->Size(); ++r) root = root || graph->roots->PtrAt<IRInst>(r) == i;
            EXPECT_TRUE(root) << graph_test::InstText(i);
        }
        // Each channel gets a different value, so an export that wrote the wrong channel would
        // change the text read back.
        eval::IREvaluator e(compiler());
        e.SetRegister(0, 0, Value::Floats(1, 2, 3, 4));
        e.SetRegister(0, 1, Value::Floats(5, 6, 7, 8));
        RunEvaluator(e);
        // Derives the expected colour from the mask in the program text, with a dash for a channel
        // that no export writes. The comma in \"oC0.xy,\" keeps the pattern from matching a longer
        // mask.
        const std::string written = std::string(c.program).find("oC0.xy,") != std::string::npos ? "(1, 2, -, -)"
                                    : std::string(c.program).find("x_zw") != std::string::npos  ? "(1, -, 3, 4)"
                                                                                                : "(1, 2, 3, 4)";
        EXPECT_EQ(e.Read(kRegTypeEC, 0).Text(), written);
    }
    // The position export of a vertex shader is not split by option 60.
    Drop();
    compiler()->ClearOption(62);
    compiler()->SetOption(60);
    current()->SetFeature(60);
    ASSERT_EQ(Translate("il_vs_2_0\ndcl_output_position o0\nmov o0, r0\nend\n"), 0u);
    EXPECT_NE(ExitExports().find("EXPORT_V EP[0].xyzw"), std::string::npos) << ExitExports();
}

TEST_F(Fixups, PartialWritesReadTheirRegisterLast) {
    ASSERT_EQ(Translate("il_ps_2_0\nmov r3.x, r1.y\nmov r4, r1\nmov oC0, r3\nend\n"), 0u);
    // The write to r3.x gains R[3] as its last source, because y, z and w must keep their old
    // values. The full write to r4 needs no such operand.
    EXPECT_EQ(BodyText(),
              "%7 MOV_V R[3].x___, R[1].yyyy, R[3].xyzw\n"
              "%8 MOV_V R[4].xyzw, R[1].xyzw\n"
              "%9 MOV_V R[-2].xyzw, R[3].xyzw\n");
    eval::IREvaluator e(compiler());
    e.SetRegister(0, 1, Value::Floats(1, 2, 3, 4));
    e.SetRegister(0, 3, Value::Floats(10, 20, 30, 40));
    RunEvaluator(e);
    // The 2 comes from r1.y through the partial write; 20, 30 and 40 are the values r3 held before
    // it.
    EXPECT_EQ(e.Read(kRegTypeEC, 0).Text(), "(2, 20, 30, 40)");
}

constexpr const char* kIndexedOutputs =
    "il_vs_2_0\ndcl_output_generic o2\ndcl_output_generic o3\n"
    "dcl_output_generic o4\nmov o[a0.x+2], r1\nend\n";

TEST_F(Fixups, AnIndexedOutputProjectsEveryRegisterOfItsRangeInOrder) {
    // Eight general registers leave room for outputs 2 to 4, which are pinned to the registers of
    // the same numbers.
    compiler()->tuning[kGprTuning] = 8;
    ASSERT_EQ(Translate(kIndexedOutputs), 0u);
    IRInst* write = nullptr;
    // Finds the indexed write by its destination type, the only trait the test relies on.
    // DestCount is checked first so that operand 0 is read only where it is a destination.
    for (IRInst* i = Body()->FirstInst(); i != nullptr && i != Body()->tail && write == nullptr; i = i->Next())
        if (i->DestCount() > 0 && i->ops[0].type == kRegTypeOLI) write = i;
    ASSERT_NE(write, nullptr) << Dump();
    std::vector<uint32_t> indexes;
    std::vector<int32_t> pinned;
    // The projections have to follow the write without a gap, since the loop stops at the first
    // other instruction. A projection placed elsewhere would be missing from the lists compared
    // below.
    IRInst* p = write->Next();
    for (; p != nullptr && p->Opcode() == Op(IROp::IR_PROJECTION); p = p->Next()) {
        indexes.push_back(p->AreaWord(0));
        // Every projection takes its value from the one register the indexed write defines; area
        // word 0 tells which output it stands for.
        EXPECT_EQ(p->GetOperand(1)->reg, write->ops[0].reg);
        const VRegInfo* target = p->ops[0].reg;
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(p->GetOperand(p->SourceCount())->reg, target) << "the previous value comes last";
        const VRegInfo* reg = graph->regTable->Find(graph->rangeRegType, static_cast<int32_t>(p->AreaWord(0)), 0);
        ASSERT_NE(reg, nullptr);
        // Records -1 for a register that is not pinned, so the comparison below fails at the right
        // position instead of showing a plausible id.
        pinned.push_back((reg->flags & VRegInfo::kFixed) != 0 ? reg->id : -1);
    }
    EXPECT_EQ(indexes, (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(pinned, (std::vector<int32_t>{2, 3, 4}));
    // Pinning has to clear both states; a register still marked free or allocatable could be given
    // to another value.
    for (int32_t r : {2, 3, 4}) {
        EXPECT_FALSE(graph->IsRegisterFree(r)) << r;
        EXPECT_FALSE(graph->IsRegisterAllocatable(r)) << r;
    }
}

TEST_F(Fixups, APinnedRegisterPastTheGeneralRegistersIsFatalErrorThree) {
    compiler()->tuning[kGprTuning] = 4; // registers 0-3: output 4 has none
    EXPECT_EQ(Translate(kIndexedOutputs), 3u);
    Drop();
    // Five registers are numbered 0 to 4, just enough for output 4. Together with the failing run
    // at 4, this fixes the limit from both sides.
    compiler()->tuning[kGprTuning] = 5;
    EXPECT_EQ(Translate(kIndexedOutputs), 0u);
}

// ---- Input reservations. ----

class InputReservations : public Fixups {
protected:
    // Input registers of IL type il, numbers 0 .. n - 1, each defined by a
    // load in ENTRY.
    std::vector<VRegInfo*> Inputs(uint32_t il, IROp load, int32_t n) {
        // The register table only knows a register once an operand names it. The operand is
        // therefore set before the lookup, and the returned list is in input order.
        std::vector<VRegInfo*> regs;
        const uint32_t type = graph->MapILRegisterType(il);
        for (int32_t k = 0; k < n; ++k) {
            IRInst* i = IRInst::Create(load, compiler());
            i->SetOperandRegister(0, k, type);
            graph->AppendInst(i, graph->entry);
            regs.push_back(graph->regTable->Find(type, k, 0));
        }
        return regs;
    }
    // Gives the physical number of each pinned register and -1 for one that is missing or not
    // pinned, so a list comparison covers order and state together.
    static std::vector<int32_t> Pinned(const std::vector<VRegInfo*>& regs) {
        std::vector<int32_t> v;
        for (const VRegInfo* r : regs) v.push_back(r != nullptr && (r->flags & VRegInfo::kFixed) != 0 ? r->id : -1);
        return v;
    }
    // A register counts as reserved only when it is neither free nor allocatable.
    bool Reserved(int32_t r) const { return !graph->IsRegisterFree(r) && !graph->IsRegisterAllocatable(r); }
    bool IsRoot(const IRInst* inst) const {
        for (uint32_t k = 0; k < graph->roots->Size(); ++k)
            if (graph->roots->PtrAt<IRInst>(k) == inst) return true;
        return false;
    }
};

// Vertex inputs from the first vertex-value register (1 on the unified
// targets), in order, their loads kept.
TEST_F(InputReservations, VertexInputsArePinnedFromTheFirstVertexValueRegister) {
    compiler()->tuning[kGprTuning] = 8;
    ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
    const std::vector<VRegInfo*> regs = Inputs(5, IROp::IR_LOAD_VERTEX, 3);
    // The range and its flag are both set by hand here, before the call that reads them.
    graph->vertexInputRange = IndexRange{0, 2};
    graph->rangeFlags |= kRangeVertexInputsA;
    graph->ReserveVertexInputs();
    EXPECT_EQ(Pinned(regs), (std::vector<int32_t>{1, 2, 3}));
    for (int32_t r : {1, 2, 3}) EXPECT_TRUE(Reserved(r)) << r;
    // A pinned input must keep the load that defines it. Each load is therefore expected both to
    // carry the never-dead flag and to be in the root list.
    for (VRegInfo* reg : regs) {
        IRInst* def = reg->FirstDef();
        EXPECT_TRUE(def->TestFlagBit(kFlagNeverDead));
        EXPECT_TRUE(IsRoot(def));
    }
    // Past the general registers: fatal error 3.
    graph->Destroy();
    // With three registers, numbered 0 to 2, the third input would need register 3 and the
    // reservation must fail.
    compiler()->tuning[kGprTuning] = 3;
    ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
    Inputs(5, IROp::IR_LOAD_VERTEX, 3);
    graph->vertexInputRange = IndexRange{0, 2};
    graph->rangeFlags |= kRangeVertexInputsA;
    EXPECT_EQ(FatalCodeOf([&] { graph->ReserveVertexInputs(); }), 3u);
}

TEST_F(InputReservations, PixelInputsOfTheRangeArePinnedInOrderAndMasked) {
    compiler()->tuning[kGprTuning] = 8;
    ASSERT_NE(EmptyGraph(kGraphKindPixel), nullptr);
    const std::vector<VRegInfo*> regs = Inputs(12, IROp::IR_LOAD_INTERP, 3);
    // Pixel inputs are numbered from register 0, so inputs 0 to 2 take registers 0 to 2, unlike
    // vertex inputs, which start at 1.
    graph->outputIndexRange = IndexRange{0, 2};
    graph->rangeFlags |= kRangeIndexedA;
    graph->ReservePixelInputs();
    EXPECT_EQ(Pinned(regs), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(graph->highestInputRegister, 2);
    // The mask has one bit per pinned register: bits 0, 1 and 2 give 0x7.
    EXPECT_EQ(graph->inputRegisterMask, 0x7u);
    // Without the range flags nothing is pinned.
    graph->Destroy();
    ASSERT_NE(EmptyGraph(kGraphKindPixel), nullptr);
    const std::vector<VRegInfo*> plain = Inputs(12, IROp::IR_LOAD_INTERP, 2);
    // The range is filled in, but no flag says that it applies, so the reservation must ignore it.
    graph->outputIndexRange = IndexRange{0, 1};
    graph->ReservePixelInputs();
    EXPECT_EQ(Pinned(plain), (std::vector<int32_t>{-1, -1}));
}

// Copy programs: the per-stream input counts reserve that many registers
// from the first vertex-copy register, 79.
TEST_F(InputReservations, CopyInputsReserveTheirRegistersFromSeventyNine) {
    current()->flags |= 0x80000;
    compiler()->tuning[kGprTuning] = 100;
    ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
    graph->copyInputCounts = GrowArray::Create(compiler()->irArena);
    // Two streams with 2 and 3 inputs need five registers in total, 79 to 83. The define range
    // counts the same inputs from zero, giving 0 to 4.
    for (uint32_t n : {2u, 3u}) graph->copyInputCounts->PushBackWord(n);
    graph->ReserveCopyInputs();
    EXPECT_EQ(graph->defineRange.min, 0);
    EXPECT_EQ(graph->defineRange.max, 4);
    // Registers 78 and 84 lie just outside the block and must stay usable, which catches an error
    // of one at either end.
    EXPECT_FALSE(Reserved(78));
    for (int32_t r = 79; r < 84; ++r) EXPECT_TRUE(Reserved(r)) << r;
    EXPECT_FALSE(Reserved(84));
    graph->Destroy();
    // Registers 0 to 81 exist under this limit, but five inputs from 79 on would reach 83, so the
    // reservation ends in fatal error 3.
    compiler()->tuning[kGprTuning] = 82;
    ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
    graph->copyInputCounts = GrowArray::Create(compiler()->irArena);
    graph->copyInputCounts->PushBackWord(5);
    EXPECT_EQ(FatalCodeOf([&] { graph->ReserveCopyInputs(); }), 3u);
}

} // namespace
} // namespace sc::translation_test
