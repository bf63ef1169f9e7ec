// The unified target's interface records: the fields of input, fetch-input
// and output records, where AddInterfaceRecord sends a record per shader
// kind, the full tables, the vertex-input registers and export pinning, IL
// output declarations, and the TargetInfo queries.
#include <string>
#include <vector>

#include "sc/core/TargetInfoQueries.h"
#include "sc/core/VRegTable.h"
#include "sc/targets/UnifiedTarget.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc::translation_test {
namespace {

using testing_support::TargetInfoBuilder;

// Gives each test the compiler and the graph of TranslationTest. A test first makes a graph, by
// EmptyGraph or by translating IL text, then calls the target's own methods and reads the record
// tables and counters back. Records are appended in call order, so the n-th record added to a
// table is found at index n - 1. A test that runs through several cases destroys the graph and
// nulls the pointer before it makes the next one.
class UnifiedInterface : public TranslationTest {
protected:
    // The cast is unchecked: it holds only while the fixture's compiler is set up with a
    // UnifiedTarget, since a different target would be read as the wrong type here.
    UnifiedTarget* Unified() { return static_cast<UnifiedTarget*>(compiler()->target); }
    // The selectors of a record as a string "(0, 8, 2, 8)".
    static std::string Selectors(const InterfaceRecord& r) {
        std::string s = "(";
        for (uint32_t c = 0; c < 4; ++c) s += std::to_string(r.componentSelectors[c]) + (c < 3 ? ", " : ")");
        return s;
    }
    // Packs one selector per byte with x lowest, so Sel(5, 5, 5, 6) is 0x06050505. Each argument
    // has to fit in eight bits, or it would run into the next channel's byte.
    static uint32_t Sel(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 8 | z << 16 | w << 24; }
};

TEST_F(UnifiedInterface, AnInputRecordKeepsTheCallersWordsAndSelectsItsMaskedChannels) {
    ASSERT_NE(EmptyGraph(kGraphKindPixel), nullptr);
    UnifiedTarget* t = Unified();
    // register 7, kind 2, value 5, attributes a=0 b=1 c=1 d=1, mask x|z,
    // usage index 3, defaults (5, 5, 5, 6).
    t->AddInterfaceRecord(7, 2, 5, kSwizzleIdentity, 0, 1, 1, 1, 0b0101, 3, Sel(5, 5, 5, 6), graph);
    ASSERT_EQ(t->inputCount, 1u);
    EXPECT_EQ(t->outputCount, 0u);
    const InterfaceRecord& r = t->inputRecords[0];
    EXPECT_EQ(r.kind, 2u);
    EXPECT_EQ(r.index, 5u);
    EXPECT_EQ(r.secondIndex, 3u);
    EXPECT_EQ(r.componentMask, 0b0101u);
    EXPECT_EQ(r.used, 1u);
    EXPECT_EQ(r.word6, 1u) << "attribute c";
    // The flag is the inverse of attribute a: 0 gives 1 here, and the second record below, added
    // with a = 1, gets 0.
    EXPECT_EQ(r.flag, 1u) << "attribute a is 0";
    EXPECT_EQ(r.words8to11[0], 1u) << "attribute d";
    EXPECT_EQ(r.words8to11[1], 1u) << "defaults (0, 0, 0, 1)";
    EXPECT_EQ(r.words8to11[2], 1u) << "attribute b";
    // The register number goes into all four channels, including y and w, which the mask leaves
    // out.
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(r.componentValues[c], 7u);
    // A channel whose mask bit is clear gets selector 8, and the others keep what the swizzle
    // gives them. With the identity swizzle and mask 0b0101, x stays 0 and z stays 2, while y and
    // w become 8.
    EXPECT_EQ(Selectors(r), "(0, 8, 2, 8)");
    EXPECT_EQ(t->lastInterfaceIndex, -1) << "pixel inputs are not interface indexes";

    // The opposite case: a full mask leaves the identity swizzle untouched, and the first record
    // stays in place at index 0.
    t->AddInterfaceRecord(1, 2, 5, kSwizzleIdentity, 1, 0, 0, 0, 0b1111, 0, Sel(4, 4, 4, 4), graph);
    EXPECT_EQ(t->inputRecords[1].flag, 0u);
    EXPECT_EQ(Selectors(t->inputRecords[1]), "(0, 1, 2, 3)");
}

// Selector 5 stands for the constant 0 and 6 for the constant 1, so codes 1, 2 and 3 are (0, 0, 0,
// 1), (1, 1, 1, 0) and (1, 1, 1, 1). Code 0 covers the remaining rows, among them the all-zero
// vector, so a reader of the code cannot tell (0, 0, 0, 0) from a mix that has no code.
TEST_F(UnifiedInterface, TheDefaultValueCodeNamesTheThreeConstantVectors) {
    struct Case {
        uint32_t selectors;
        uint32_t code;
    };
    const Case cases[] = {
        {Sel(5, 5, 5, 6), 1}, {Sel(6, 6, 6, 5), 2}, {Sel(6, 6, 6, 6), 3}, {Sel(5, 5, 5, 5), 0},
        {Sel(4, 4, 4, 4), 0}, {Sel(6, 5, 5, 5), 0}, {Sel(5, 5, 6, 6), 0},
    };
    // Hex output shows a failing selector word one byte per channel, with x rightmost.
    for (const Case& c : cases)
        EXPECT_EQ(UnifiedTarget::DefaultValueCode(c.selectors), c.code) << std::hex << c.selectors;
}

TEST_F(UnifiedInterface, AFetchInputRecordMasksItsHighestWrittenChannel) {
    ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
    UnifiedTarget* t = Unified();
    // Resource word 0x55, semantic 9, register 4; x and z written.
    t->AddFetchInputRecord(0x55, 9, 4, 0x01000100u, compiler());
    ASSERT_EQ(t->inputCount, 1u);
    const InterfaceRecord& r = t->inputRecords[0];
    EXPECT_EQ(r.kind, 6u);
    EXPECT_EQ(r.index, 9u);
    EXPECT_EQ(r.secondIndex, 4u);
    // Unlike an input record, a fetch-input record does not keep the whole write mask. The bytes
    // of 0x01000100, from x up, are 0, 1, 0, 1, where 0 means written. The highest written channel
    // is z, so the mask is 1 << 2 = 4, and that x is written shows only in the selectors.
    EXPECT_EQ(r.componentMask, 4u) << "the bit of z";
    EXPECT_EQ(r.used, 1u);
    EXPECT_EQ(r.words8to11[3], 0x55u);
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(r.componentValues[c], 4u);
    EXPECT_EQ(Selectors(r), "(0, 8, 2, 8)");
}

TEST_F(UnifiedInterface, OutputRecordsSelectTheirMaskedChannelsExceptGenericOnes) {
    ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
    UnifiedTarget* t = Unified();
    // The arguments are register, kind, index, channel mask and key. The two calls share a mask
    // and differ in kind, so that the selectors can be compared between them.
    t->AddOutputRecord(3, 2, 1, 0b0011, 9, compiler());
    t->AddOutputRecord(5, 4, 2, 0b0011, 10, compiler());
    ASSERT_EQ(t->outputCount, 2u);
    const InterfaceRecord& a = t->outputRecords[0];
    EXPECT_EQ(a.kind, 2u);
    EXPECT_EQ(a.index, 1u);
    EXPECT_EQ(a.secondIndex, 9u) << "the key";
    EXPECT_EQ(a.componentMask, 0b0011u);
    EXPECT_EQ(a.used, 1u);
    EXPECT_EQ(a.componentValues[0], 3u);
    // The rule for masked channels matches that of input records: 0b0011 keeps x and y, and z and
    // w become 8.
    EXPECT_EQ(Selectors(a), "(0, 1, 8, 8)");
    EXPECT_EQ(Selectors(t->outputRecords[1]), "(0, 0, 0, 0)") << "kind 4 keeps its selectors 0";
    ASSERT_EQ(t->OutputRecordCount(), 2u);
    EXPECT_EQ(t->OutputRecordAt(1)->componentValues[3], 5u);
    // An index equal to the count is already out of range and yields null, so a caller may walk
    // the records until it gets a null.
    EXPECT_EQ(t->OutputRecordAt(2), nullptr);
    t->ClearOutputRecords();
    EXPECT_EQ(t->OutputRecordCount(), 0u);
}

TEST_F(UnifiedInterface, InterfaceRecordsGoToTheTableOfTheShaderKind) {
    struct Case {
        uint32_t kindFlag;
        uint32_t ringMode;
        uint32_t kind;
        uint32_t inputs, outputs;
        // The value -1 means that no record has raised the interface index.
        int32_t lastIndex;
        uint32_t misc;
    };
    const Case cases[] = {
        {kGraphKindVertex, 0, 1, 0, 1, -1, 0}, // a vertex output, not to the ring
        {kGraphKindVertex, 1, 1, 0, 1, 6, 0},  // a ring output raises the index
        {kGraphKindPixel, 0, 1, 1, 0, -1, 0},  // a pixel input
        {kGraphGeometry, 0, 2, 0, 1, 6, 0},    // other shaders: output and index
        {kGraphGeometry, 0, 1, 0, 1, 6, 1},    // kinds 1, 17 and 18 use the misc vector
        {kGraphGeometry, 0, 17, 0, 1, 6, 1},   {kGraphGeometry, 0, 18, 0, 1, 6, 1},
    };
    for (const Case& c : cases) {
        UseTargetInfo(TargetInfoBuilder().Word(kInfoRingMode, c.ringMode).Build());
        ASSERT_NE(EmptyGraph(c.kindFlag), nullptr);
        UnifiedTarget* t = Unified();
        t->BeginShader(compiler());
        // Register, index and second index are all 6, so an expected last index of 6 shows that
        // the index was raised, but not which of the three arguments raised it.
        t->AddInterfaceRecord(6, c.kind, 6, kSwizzleNone, 0, 0, 0, 0, 0xF, 6, kSwizzleNone, graph);
        EXPECT_EQ(t->inputCount, c.inputs) << c.kindFlag << " kind " << c.kind;
        EXPECT_EQ(t->outputCount, c.outputs) << c.kindFlag << " kind " << c.kind;
        EXPECT_EQ(t->lastInterfaceIndex, c.lastIndex) << c.kindFlag << " ring " << c.ringMode;
        EXPECT_EQ(t->usesMiscOutput, c.misc) << c.kindFlag << " kind " << c.kind;
        // The graph is freed within the loop because the next case makes one of another kind.
        graph->Destroy();
        graph = nullptr;
    }
}

// The count is the highest slot plus one, not the number of records: slots 0, 3 and 1 give 3 + 1 =
// 4 although only three records were added.
TEST_F(UnifiedInterface, RingOutputsCountUpToTheirHighestSlot) {
    UseTargetInfo(TargetInfoBuilder().Word(kInfoRingMode, 1).Build());
    ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
    UnifiedTarget* t = Unified();
    t->BeginShader(compiler());
    EXPECT_EQ(t->GetOutputCount(), 0u);
    // Slot 1 comes after slot 3 to show that a lower slot does not bring the count down again.
    for (int32_t slot : {0, 3, 1})
        t->AddInterfaceRecord(slot, 4, static_cast<uint32_t>(slot), kSwizzleNone, 0, 0, 0, 0, 15,
                              static_cast<uint32_t>(slot), kSwizzleNone, graph);
    EXPECT_EQ(t->GetOutputCount(), 4u);
}

TEST_F(UnifiedInterface, AFullTableStopsTheCompileInsteadOfWritingPastIt) {
    ASSERT_NE(EmptyGraph(kGraphKindPixel), nullptr);
    UnifiedTarget* t = Unified();
    for (uint32_t i = 0; i < kInputRecordCount; ++i)
        t->AddInterfaceRecord(1, 2, i, kSwizzleIdentity, 0, 0, 0, 0, 1, 0, 0, graph);
    EXPECT_EQ(t->inputCount, kInputRecordCount);
    // FatalCodeOf runs the call and returns the code of the fatal error that stopped it, or 0 if
    // it ran through. Code 13 is the one for a full table.
    EXPECT_EQ(FatalCodeOf([&] { t->AddInterfaceRecord(1, 2, 99, kSwizzleIdentity, 0, 0, 0, 0, 1, 0, 0, graph); }), 13u);
    // Fetch-input records share the input table, so they meet the same limit once interface
    // records have filled it.
    EXPECT_EQ(FatalCodeOf([&] { t->AddFetchInputRecord(0, 0, 0, 0, compiler()); }), 13u);
    // The refused records must not have raised the count, or later loops over the table would run
    // past its end.
    EXPECT_EQ(t->inputCount, kInputRecordCount);
    // The output table has its own limit: it still takes its full number of records while the
    // input table is full.
    for (uint32_t i = 0; i < kOutputRecordCount; ++i) t->AddOutputRecord(1, 2, i, 1, i, compiler());
    EXPECT_EQ(FatalCodeOf([&] { t->AddOutputRecord(1, 2, 99, 1, 99, compiler()); }), 13u);
    EXPECT_EQ(t->outputCount, kOutputRecordCount);
}

TEST_F(UnifiedInterface, GeometryOutputDeclarationsReachTheirRecords) {
    ASSERT_EQ(Translate("il_gs_2_0\ndcl_output_position o0\ndcl_output_generic o3.xy\nend\n"), 0u);
    UnifiedTarget* t = Unified();
    ASSERT_EQ(t->outputCount, 2u);
    EXPECT_EQ(t->outputRecords[0].kind, 0u) << "position";
    EXPECT_EQ(t->outputRecords[0].componentMask, 0xFu);
    EXPECT_EQ(t->outputRecords[1].kind, 6u) << "a generic output";
    EXPECT_EQ(t->outputRecords[1].index, 3u);
    EXPECT_EQ(t->outputRecords[1].secondIndex, 3u) << "its ring slot";
    EXPECT_EQ(t->outputRecords[1].componentMask, 0b0011u);
    EXPECT_EQ(t->outputRecords[1].componentValues[0], 3u);
    // The count follows the highest ring slot, 3, so it is 4 even though only two outputs were
    // declared.
    EXPECT_EQ(t->GetOutputCount(), 4u);
}

TEST_F(UnifiedInterface, ManyGeometryOutputDeclarationsFillTheTableAndStop) {
    std::string text = "il_gs_2_0\n";
    for (uint32_t i = 0; i < kOutputRecordCount; ++i) text += "dcl_output_generic o" + std::to_string(i) + "\n";
    // Exactly as many declarations as the table has entries must still translate without error.
    ASSERT_EQ(Translate(text + "end\n"), 0u);
    EXPECT_EQ(Unified()->outputCount, kOutputRecordCount);
    graph->Destroy();
    graph = nullptr;
    // Starts the shader state again, so that the error expected below comes from the one extra
    // declaration and not from records of the first translation.
    Unified()->BeginShader(compiler());
    // The same text with one more output overruns the table, and the full-table code comes back as
    // the result of the translation.
    EXPECT_EQ(Translate(text + "dcl_output_generic o60\nend\n"), 13u);
}

// Pixel inputs fill registers from 0 in declaration order, whatever their
// IL numbers; the interpolant count (the last plus one) covers every one.
TEST_F(UnifiedInterface, PixelInputRecordsRaiseTheInterpolantCountToTheirHighestRegister) {
    // The field last is the expected highest register, with -1 for a program that has no inputs.
    struct Case {
        const char* name;
        const char* program;
        int32_t last;
    };
    const Case kCases[] = {
        {"v0 only", "dcl_input_interp(linear) v0\ndcl_output_generic o0\nmov o0, v0\n", 0},
        {"v0 to v2",
         "dcl_input_interp(linear) v0\ndcl_input_interp(linear) v1\ndcl_input_interp(linear) v2\n"
         "dcl_output_generic o0\nmad o0, v0, v1, v2\n",
         2},
        {"v0 and v3",
         "dcl_input_interp(linear) v0\ndcl_input_interp(linear) v3\ndcl_output_generic o0\nadd o0, v0, v3\n", 1},
        {"none", "dcl_literal l0, 1, 2, 3, 4\ndcl_output_generic o0\nmov o0, l0\n", -1},
    };
    UseTargetInfo(TargetInfoBuilder().Word(296, 64).Build());
    for (const Case& c : kCases) {
        if (graph != nullptr) graph->Destroy();
        graph = nullptr;
        Unified()->BeginShader(compiler());
        ASSERT_EQ(Translate(std::string("il_ps_2_0\n") + c.program + "end\n"), 0u) << c.name;
        ASSERT_EQ(FatalCodeOf([&] { Unified()->AssignPixelInputs(graph, compiler()); }), 0u) << c.name;
        EXPECT_EQ(Unified()->lastInterpolant, c.last) << c.name;
        // One record per register from 0 to last, so the count is last + 1. For v0 and v3, v3 gets
        // register 1, last is 1 and there are two records; without inputs, -1 + 1 gives 0.
        ASSERT_EQ(Unified()->inputCount, static_cast<uint32_t>(c.last + 1)) << c.name;
        for (uint32_t i = 0; i < Unified()->inputCount; ++i)
            EXPECT_EQ(Unified()->inputRecords[i].componentValues[0], i) << c.name << ": record " << i;
    }
}

// The image names a pixel input by its kind and its index in four bits
// each, in at most 31 entries: a record past any of them stops the compile.
TEST_F(UnifiedInterface, PixelInputsTheImageCannotNameAreFatalErrorTwenty) {
    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t index;
        uint32_t records;
        uint32_t fatal;
    };
    // The rows come in pairs around one limit each, and the first of each pair still fits. Four
    // bits hold at most 15, so index 16 and kind 17 fail.
    const Case kCases[] = {
        {"index 15", 0, 15, 1, 0}, {"index 16", 0, 16, 1, 20},  {"kind 15", 15, 3, 1, 0},
        {"kind 17", 17, 0, 1, 20}, {"31 entries", 0, 5, 31, 0}, {"32 entries", 0, 5, 32, 20},
    };
    UseTargetInfo(TargetInfoBuilder().Word(296, 64).Build());
    for (const Case& c : kCases) {
        if (graph != nullptr) graph->Destroy();
        graph = nullptr;
        Unified()->BeginShader(compiler());
        ASSERT_NE(EmptyGraph(kGraphKindPixel), nullptr);
        // All records of a case share kind and index, so in the row with 32 entries only their
        // number can be at fault.
        for (uint32_t i = 0; i < c.records; ++i)
            Unified()->AddInterfaceRecord(static_cast<int32_t>(i), c.kind, c.index, kSwizzleIdentity, 0, 0, 0, 0, 0xF,
                                          c.index, kSwizzleIdentity, graph);
        // Adding such a record raises no error; the limits are checked when the pixel inputs are
        // assigned.
        EXPECT_EQ(FatalCodeOf([&] { Unified()->AssignPixelInputs(graph, compiler()); }), c.fatal) << c.name;
    }
}

TEST_F(UnifiedInterface, VertexLoadsTakeTheLowestFreeRegistersFromOne) {
    UseTargetInfo(TargetInfoBuilder().Word(296, 64).Build());
    ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
    // Claiming register 2 beforehand leaves a gap that the assignment has to step over: the three
    // loads get 1, 3 and 4.
    graph->ClaimRegister(2);
    IRInst* loads[3];
    for (int32_t i = 0; i < 3; ++i) {
        loads[i] = Unified()->NewVertexLoad(i, compiler());
        graph->entry->AppendInst(loads[i]);
    }
    // One that already has its register keeps it.
    IRInst* given = Unified()->NewVertexLoad(9, compiler());
    given->ops[0].number = 40;
    given->SetFlagBit(kFlagGivenRegister);
    graph->entry->AppendInst(given);
    ASSERT_EQ(FatalCodeOf([&] { Unified()->AssignVertexInputs(graph, compiler()); }), 0u);
    EXPECT_EQ(loads[0]->ops[0].number, 1);
    EXPECT_EQ(loads[1]->ops[0].number, 3);
    EXPECT_EQ(loads[2]->ops[0].number, 4);
    for (IRInst* l : loads) {
        // The assignment marks its loads as having a register and claims that register in the
        // graph, so a later assignment leaves them alone and nothing else is given the same one.
        EXPECT_TRUE(l->TestFlagBit(kFlagGivenRegister));
        EXPECT_FALSE(graph->IsRegisterFree(l->ops[0].number));
    }
    EXPECT_EQ(given->ops[0].number, 40);
    // A preset register is kept but not claimed: to the graph, 40 still counts as free after the
    // assignment.
    EXPECT_TRUE(graph->IsRegisterFree(40));
}

// The fetch-input record names a load's input by its semantic word, so the
// assignment puts the IL input number there, whatever order the loads
// come in; the image has no entry for a number past 31.
TEST_F(UnifiedInterface, VertexLoadsNameTheirILInputInTheSemanticWord) {
    UseTargetInfo(TargetInfoBuilder().Word(296, 64).Build());
    ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
    // The numbers are out of order, so that an input number cannot be mistaken for a register
    // number, and 31 is the highest one allowed.
    const int32_t numbers[] = {5, 0, 31};
    std::vector<IRInst*> loads;
    for (int32_t n : numbers) {
        loads.push_back(Unified()->NewVertexLoad(n, compiler()));
        graph->entry->AppendInst(loads.back());
    }
    ASSERT_EQ(FatalCodeOf([&] { Unified()->AssignVertexInputs(graph, compiler()); }), 0u);
    EXPECT_EQ(loads[0]->AreaWord(2), 5u);
    EXPECT_EQ(loads[1]->AreaWord(2), 0u);
    EXPECT_EQ(loads[2]->AreaWord(2), 31u);
    EXPECT_EQ(loads[0]->ops[0].number, 1) << "registers still follow the block order";
    EXPECT_EQ(loads[2]->ops[0].number, 3);
    // The first three loads keep their registers and 64 registers leave plenty free, so the error
    // comes from input number 32 and not from a lack of registers, which has the same code.
    graph->entry->AppendInst(Unified()->NewVertexLoad(32, compiler()));
    EXPECT_EQ(FatalCodeOf([&] { Unified()->AssignVertexInputs(graph, compiler()); }), 20u);
}

TEST_F(UnifiedInterface, AVertexLoadWithoutAFreeGeneralRegisterIsFatalErrorTwenty) {
    // Word 296 limits the general registers. A value of 3 allows 0 to 2, and loads start from 1,
    // so the third load finds none left.
    UseTargetInfo(TargetInfoBuilder().Word(296, 3).Build());
    ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
    for (int32_t i = 0; i < 3; ++i) graph->entry->AppendInst(Unified()->NewVertexLoad(i, compiler()));
    EXPECT_EQ(FatalCodeOf([&] { Unified()->AssignVertexInputs(graph, compiler()); }), 20u) << "registers 1 and 2 only";
}

TEST_F(UnifiedInterface, VertexOutputsUseTheMiscVectorAndArePinnedWithIndexedOutputs) {
    ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
    // Builds an export that writes x only and appends it to the exit block, where
    // AssignVertexOutputs finds it. The usage goes into the channel word, from which the use of
    // the misc vector is decided.
    auto exportOf = [&](uint32_t type, int32_t number, uint32_t usage) {
        IRInst* e = IRInst::Create(IROp::EXPORT_V, compiler());
        e->ops[0].type = type;
        e->ops[0].number = number;
        e->SetDestSwizzleWord(kMaskOnlyX);
        e->SetChannelWord(0, usage, 0);
        graph->exit->AppendInst(e);
        return e;
    };
    IRInst* position = exportOf(6, 0, 0);
    IRInst* color = exportOf(25, 1, 7);
    IRInst* fog = exportOf(27, 2, 4);
    IRInst* generic = exportOf(24, 5, 6);
    UnifiedTarget* t = Unified();
    t->AssignVertexOutputs(graph, compiler());
    EXPECT_EQ(t->usesMiscOutput, 0u);
    EXPECT_EQ(color->SlotKind(), 0u) << "not pinned without indexed outputs";

    // Indexed outputs need each export at a fixed place, so with this flag set the second
    // assignment also pins the exports that the first one left alone.
    graph->rangeFlags |= kRangeIndexedA;
    IRInst* index = exportOf(67, 9, 12);
    t->AssignVertexOutputs(graph, compiler());
    EXPECT_EQ(t->usesMiscOutput, 1u) << "usage 12";
    for (IRInst* e : {color, fog, generic, index}) {
        EXPECT_EQ(e->SlotKind(), kSlotKindExport);
        // An export is pinned to the slot of its own number, here 1, 2, 5 and 9, so the order of
        // the instructions does not matter.
        EXPECT_EQ(e->Slot(), static_cast<uint32_t>(e->ops[0].number));
    }
    EXPECT_EQ(position->SlotKind(), 0u) << "position places itself";
}

// ---- TargetInfo words. ----

TEST_F(UnifiedInterface, TheTargetInfoQueriesReadTheirWords) {
    UseTargetInfo(TargetInfoBuilder()
                      .Word(21, 1)
                      .Word(27, 3)
                      .Word(284, 2)
                      .Word(28, 11)
                      .Word(29, 12)
                      .Word(30, 13)
                      .Word(31, 14)
                      .Word(32, 21)
                      .Word(36, 31) // entry 2: past the count
                      .Word(297, 4)
                      .Word(299, 9)
                      .Build());
    Compiler* c = compiler();
    EXPECT_TRUE(TargetInfoWord21Set(c));
    EXPECT_FALSE(TargetInfoWord22Set(c));
    EXPECT_TRUE(StreamOutEnabled(c));
    EXPECT_EQ(StreamOutEntryCount(c), 2u);
    EXPECT_TRUE(StreamOutHasEntry(11, c));
    EXPECT_TRUE(StreamOutHasEntry(21, c));
    EXPECT_FALSE(StreamOutHasEntry(31, c)) << "entry 2 is past the count";
    // Stream-out entries are four words each from word 28 on: field f of entry i is word 28 + 4 *
    // i + f. Entry 1 therefore starts at word 32 and entry 2 at word 36.
    EXPECT_EQ(StreamOutEntryField0(0, c), 11u);
    EXPECT_EQ(StreamOutEntryField1(0, c), 12u);
    EXPECT_EQ(StreamOutEntryField2(0, c), 13u);
    EXPECT_EQ(StreamOutEntryField3(0, c), 14u);
    EXPECT_EQ(StreamOutEntryField0(1, c), 21u);
    // Word 36 holds 31, but the count is 2, so the field getters return 0 for entry 2, just as
    // they do for the far index 70 below.
    EXPECT_EQ(StreamOutEntryField0(2, c), 0u);
    EXPECT_EQ(StreamOutEntryField3(70, c), 0u);
    EXPECT_EQ(GetCopyShaderGprCount(c), 9u);
    EXPECT_EQ(Unified()->GetClauseTempCount(c), 4);
}

TEST_F(UnifiedInterface, AStreamOutCountPastTheBlockIsBounded) {
    UseTargetInfo(TargetInfoBuilder().Word(284, 0xFFFFFFFFu).Build());
    // The count is capped at the number of entries the block has room for. Taken as it stands,
    // 0xFFFFFFFF would send the search below far beyond the end of the block.
    EXPECT_EQ(StreamOutEntryCount(compiler()), kMaxStreamOutEntries);
    EXPECT_FALSE(StreamOutHasEntry(5, compiler()));
}

TEST_F(UnifiedInterface, TheSecondProgramsBlockCountsStreamOutEntriesOfTwoPrograms) {
    std::vector<uint32_t> first = TargetInfoBuilder().Word(284, 1).Build();
    std::vector<uint32_t> second = TargetInfoBuilder().Word(284, 3).Build();
    SCCompileInput a{}, b{};
    // The inputs only point into the vectors, so both vectors have to live until the last query.
    a.targetInfo = first.data();
    b.targetInfo = second.data();
    SCInterface iface{};
    iface.inputs[0] = &a;
    iface.inputs[1] = &b;
    compiler()->sc = &iface;
    compiler()->programCount = 1;
    EXPECT_EQ(StreamOutEntryCount(compiler()), 1u);
    // With two programs the count is read from the second program's block, 3, and not from the
    // first, 1; the two are not added up.
    compiler()->programCount = 2;
    EXPECT_EQ(StreamOutEntryCount(compiler()), 3u);
    compiler()->programCount = 1;
    // The interface is a local of this test, so the compiler must let go of it before the test
    // returns. The checks above are EXPECT and not ASSERT, so a failure still reaches this line.
    compiler()->sc = nullptr;
}

TEST_F(UnifiedInterface, LinkedOffsetsComeFromTheBlockOfTheProgramAsked) {
    std::vector<uint32_t> zero = TargetInfoBuilder().Word(291, 5).Word(292, 6).Word(293, 130).Build();
    std::vector<uint32_t> two = TargetInfoBuilder().Word(291, 50).Word(292, 60).Word(293, 200).Build();
    SCCompileInput a{}, b{};
    a.targetInfo = zero.data();
    b.targetInfo = two.data();
    SCInterface iface{};
    iface.inputs[0] = &a;
    // Slot 1 stays null: the program number picks the input directly, and a query for program 2
    // must not depend on the one before it.
    iface.inputs[2] = &b;
    compiler()->sc = &iface;
    UnifiedTarget* t = Unified();
    EXPECT_EQ(t->GetTargetInfoWord291(0, compiler()), 5u);
    EXPECT_EQ(t->GetTargetInfoWord292(0, compiler()), 6u);
    EXPECT_EQ(t->GetTargetInfoWord293(0, compiler()), 2u) << "word 293 minus 128";
    EXPECT_EQ(t->GetTargetInfoWord291(2, compiler()), 50u);
    EXPECT_EQ(t->GetTargetInfoWord292(2, compiler()), 60u);
    // The offset of 128 is taken off for every program asked: 200 - 128 = 72.
    EXPECT_EQ(t->GetTargetInfoWord293(2, compiler()), 72u);
    compiler()->sc = nullptr;
}

// The bits are tried from the highest down: 0x8 gives mode B, then 0x4 mode C, then 0x2 mode A. So
// 0x6 gives C and 0xE gives B, while bit 0x1 alone chooses no mode.
TEST_F(UnifiedInterface, TheFirstSetMergeBitChoosesTheLinkedMode) {
    struct Case {
        uint32_t word290;
        uint32_t flag;
    };
    const Case cases[] = {
        {0x0, 0},
        {0x1, 0},
        {0x2, kGraphLinkedModeA},
        {0x4, kGraphLinkedModeC},
        {0x6, kGraphLinkedModeC},
        {0x8, kGraphLinkedModeB},
        {0xE, kGraphLinkedModeB},
    };
    for (const Case& c : cases) {
        UseTargetInfo(TargetInfoBuilder().Word(kInfoMergeFlags, c.word290).Build());
        // A new graph for each case keeps a mode flag set by one row from showing up in the next.
        ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
        Unified()->ApplyTargetInfoFlags(graph, compiler());
        // Masking with all the linked modes ignores unrelated graph flags and also shows that no
        // second mode was set beside the expected one.
        EXPECT_EQ(graph->flags & kGraphLinkedModes, c.flag) << "word 290 = " << c.word290;
        graph->Destroy();
        graph = nullptr;
    }
}

} // namespace
} // namespace sc::translation_test
