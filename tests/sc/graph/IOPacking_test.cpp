// Input and output records and packing: the pixel inputs' hardware
// registers and interface records, output records of vertex programs,
// output packing into fewer registers, input packing, and the export-slot
// assignment of the vertex targets.
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/IOPacking.h"
#include "sc/targets/UnifiedTarget.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc::translation_test {
namespace {

using testing_support::TargetInfoBuilder;

// A unified target that records the interface calls it gets.
class RecordingTarget : public UnifiedTarget {
public:
    using UnifiedTarget::UnifiedTarget;
    // Records the call without forwarding it to UnifiedTarget, so a test that uses this target
    // reads `calls` and `graphs` and not the input records of the base class.
    void AddInterfaceRecord(int32_t reg, uint32_t kind, uint32_t value, uint32_t swizzle, uint32_t a, uint32_t b,
                            uint32_t c, uint32_t d, uint32_t mask, uint32_t usageIndex, uint32_t selectors,
                            CFGBase* graph) override {
        // Eleven arguments go into one row in parameter order, so a test can compare a whole call
        // with a braced list or pick a column: 1 is the kind, 2 the value, 8 the mask. The graph,
        // the twelfth argument, goes into a parallel list under the same index.
        calls.push_back({static_cast<uint32_t>(reg), kind, value, swizzle, a, b, c, d, mask, usageIndex, selectors});
        graphs.push_back(graph);
    }
    // Keeps the length of the list and assigns nothing. A later call overwrites the count, and 0
    // also stands for no call at all.
    void AssignInterpolants(GrowArray* loads, CFGBase*, Compiler*) override { interpolants = loads->Size(); }
    std::vector<std::vector<uint32_t>> calls;
    std::vector<CFGBase*> graphs;
    uint32_t interpolants = 0;
};

// Base of the packing fixtures below, whose SetUp methods run this one first and then replace the
// translated program with an empty graph that they fill by hand.
class IOPacking : public TranslationTest {
protected:
    void SetUp() override {
        TranslationTest::SetUp();
        UseTargetInfo(TargetInfoBuilder().Word(296, 64).Build());
    }
    // The inputs (IR_LOAD_INTERP) of ENTRY in order.
    std::vector<IRInst*> Inputs() const {
        std::vector<IRInst*> v;
        for (IRInst* i = graph->entry->FirstInst(); i != nullptr; i = i->Next())
            if (i->Opcode() == Op(IROp::IR_LOAD_INTERP)) v.push_back(i);
        return v;
    }
    // The x selector sits in the lowest byte, as in the swizzle words: Sel(5, 5, 4, 4) is
    // 0x04040505.
    static uint32_t Sel(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 8 | z << 16 | w << 24; }
};

TEST_F(IOPacking, PixelInputsTakeTheFirstFreeRegistersAndReportTwelveArgumentsInOrder) {
    ASSERT_EQ(Translate("il_ps_2_0\n"
                        "dcl_input_generic_interp(linear) v0.xy\n"
                        "dcl_input_generic_interp(constant) v1.z\n"
                        "add r0, v0, v1\nmov oC0, r0\nend\n"),
              0u);
    // The compiler's target is fetched before the recording target is constructed and put back
    // after the call. The recording target lives on the stack, so the compiler must not be left
    // pointing at it when the test body returns.
    Target* unified = CurrentTarget(compiler());
    RecordingTarget recording(compiler(), false);
    graph->ClaimRegister(0); // taken: the inputs start at 1
    AssignInputRegisters(&recording, graph);
    compiler()->target = unified;
    const std::vector<IRInst*> inputs = Inputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0]->Slot(), 1u);
    EXPECT_EQ(inputs[1]->Slot(), 2u);
    for (IRInst* i : inputs) {
        EXPECT_EQ(i->SlotKind(), kSlotKindInputRegister);
        EXPECT_FALSE(graph->IsRegisterFree(static_cast<int32_t>(i->Slot())));
        // A fixed general register, as the allocator numbers it.
        EXPECT_TRUE(i->TestFlagBit(kFlagGivenRegister));
        EXPECT_EQ(i->ops[0].type, kRegTypeR);
        EXPECT_EQ(i->ops[0].number, static_cast<int32_t>(i->Slot()));
    }
    // Bits 1 and 2 stand for the registers of the two inputs. Register 0 was claimed by hand and
    // is not an input, so its bit stays clear.
    EXPECT_EQ(graph->highestInputRegister, 2);
    EXPECT_EQ(graph->inputRegisterMask, 0b110u);
    ASSERT_EQ(recording.calls.size(), 2u);
    // register, kind, value, swizzle, a (bit 0), b (bit 3), c (bit 2),
    // d (bit 1), mask, usage index, selectors. The v registers are PIVO
    // inputs (usage 41): their usage index becomes their register.
    ASSERT_EQ(inputs[0]->AreaWord(kAreaUsage), 41u);
    const uint32_t swizzle0 = inputs[0]->GetSwizzleWord(1);
    EXPECT_EQ(recording.calls[0], (std::vector<uint32_t>{1, 6, 0, swizzle0, 1, 0, 0, 0, 0b0011, 1, Sel(5, 5, 4, 4)}));
    const uint32_t swizzle1 = inputs[1]->GetSwizzleWord(1);
    // A selector is 5 for a channel in the mask and 4 for one outside it, so v1.z gives mask
    // 0b0100 and Sel(4, 4, 5, 4). Of the four attribute arguments only c differs from the linear
    // input above.
    EXPECT_EQ(recording.calls[1], (std::vector<uint32_t>{2, 6, 1, swizzle1, 1, 0, 1, 0, 0b0100, 2, Sel(4, 4, 5, 4)}));
    EXPECT_EQ(recording.graphs[0], graph);
}

TEST_F(IOPacking, RunsOfEqualChannelWordsAreOneRecordEach) {
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_input_generic v0\nmov oC0, v0\nend\n"), 0u);
    IRInst* input = Inputs().at(0);
    // x and z share one kind and value, y has another, w is not declared.
    input->SetChannelWord2(0, 1, 6, 3);
    // y stands between x and z, so the expected mask 0b0101 also proves that channels need not be
    // adjacent to share a record.
    input->SetChannelWord2(1, 1, 7, 3);
    input->SetChannelWord2(2, 1, 6, 3);
    // w has the same kind and value as x and z. Just the 0 in its second argument keeps it out of
    // their mask.
    input->SetChannelWord2(3, 0, 6, 3);
    input->SetAreaWord(kAreaUsage, 25);
    input->SetAreaWord(kAreaUsageIndex, 1);
    Target* unified = CurrentTarget(compiler());
    RecordingTarget recording(compiler(), false);
    AssignInputRegisters(&recording, graph);
    compiler()->target = unified;
    ASSERT_EQ(recording.calls.size(), 2u);
    EXPECT_EQ(recording.calls[0][1], 6u) << "kind byte 6";
    EXPECT_EQ(recording.calls[0][2], 3u) << "its value word";
    EXPECT_EQ(recording.calls[0][8], 0b0101u);
    EXPECT_EQ(recording.calls[1][1], 2u) << "kind byte 7 is a colour";
    // The value word 3 stored for y is not what arrives: for a colour the value comes from the
    // usage and usage index of the instruction.
    EXPECT_EQ(recording.calls[1][2], 2u) << "colour slot of (25, 1)";
    EXPECT_EQ(recording.calls[1][8], 0b0010u);
}

TEST_F(IOPacking, InputRegistersFollowTheKindsOrderAndSystemInputsAreNotReported) {
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_input_generic v0\ndcl_input_generic v1\ndcl_input_generic v2\n"
                        "dcl_input_generic v3\nmov oC0, v0\nend\n"),
              0u);
    std::vector<IRInst*> inputs = Inputs();
    ASSERT_EQ(inputs.size(), 4u);
    inputs[0]->SetAreaWord(kAreaUsage, 20); // last
    inputs[1]->SetAreaWord(kAreaUsage, 27); // after the others
    inputs[2]->SetAreaWord(kAreaUsage, 39); // after the fog input
    Target* unified = CurrentTarget(compiler());
    RecordingTarget recording(compiler(), false);
    AssignInputRegisters(&recording, graph);
    compiler()->target = unified;
    // The input declared last keeps its generic usage and comes first. Registers follow the usage,
    // and the declaration order 0, 1, 2, 3 turns into 3, 1, 2, 0.
    EXPECT_EQ(inputs[3]->Slot(), 0u);
    EXPECT_EQ(inputs[1]->Slot(), 1u);
    EXPECT_EQ(inputs[2]->Slot(), 2u);
    EXPECT_EQ(inputs[0]->Slot(), 3u);
    ASSERT_EQ(recording.calls.size(), 1u) << "usages 20, 27 and 39 report nothing";
    // The single record belongs to inputs[3], which holds register 0. The other three still take
    // registers although they are not reported.
    EXPECT_EQ(recording.calls[0][0], 0u);
}

TEST_F(IOPacking, BarycentricLoadsGoToTheTargetAndKeepTheirGivenRegister) {
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_input_generic v0\nmov oC0, v0\nend\n"), 0u);
    IRInst* input = Inputs().at(0);
    IRInst* bary = IRInst::Create(IROp::IR_LOAD_INTERP, compiler());
    bary->SetAreaWord(kAreaUsage, 89);
    // The register is written into the destination before the assignment runs, which makes it a
    // given one. Nothing claims register 5 here, so the last check can tell whether the assignment
    // did.
    bary->ops[0].type = kRegTypeR;
    bary->ops[0].number = 5;
    graph->entry->AppendInst(bary);
    Target* unified = CurrentTarget(compiler());
    RecordingTarget recording(compiler(), false);
    AssignInputRegisters(&recording, graph);
    compiler()->target = unified;
    // The count is 1 although ENTRY holds two loads: the ordinary input is not in the list handed
    // to the target.
    EXPECT_EQ(recording.interpolants, 1u);
    EXPECT_EQ(input->Slot(), 0u);
    EXPECT_TRUE(graph->IsRegisterFree(5)) << "a given register is not claimed again";
}

TEST_F(IOPacking, NoFreeInputRegisterIsFatalErrorTwenty) {
    // Replaces the target info from SetUp, and does so before Translate builds the graph.
    UseTargetInfo(TargetInfoBuilder().Word(296, 2).Build());
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_input_generic v0\ndcl_input_generic v1\nmov oC0, v0\nend\n"), 0u);
    // With every register claimed, the search already fails at the first input.
    for (int32_t r = 0; r < graph->TotalRegisterCount(); ++r) graph->ClaimRegister(r);
    EXPECT_EQ(FatalCodeOf([&] { AssignInputRegisters(CurrentTarget(compiler()), graph); }), 20u);
}

TEST_F(IOPacking, AKindBytePastTheExportKindTableIsFatalErrorThirteen) {
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_input_generic v0.x\nmov oC0, v0\nend\n"), 0u);
    // The channel stays declared, so its kind is looked up. The kind 19 is the one argument out of
    // range.
    Inputs().at(0)->SetChannelWord2(0, 1, 19, 0);
    EXPECT_EQ(FatalCodeOf([&] { AssignInputRegisters(CurrentTarget(compiler()), graph); }), 13u);
}

TEST_F(IOPacking, TheUnifiedPixelInputsFillTheInputRecords) {
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_input_generic_interp(linear) v0.xy\nmov oC0, v0\nend\n"), 0u);
    auto* t = static_cast<UnifiedTarget*>(compiler()->target);
    t->BeginShader(compiler());
    // Here the assignment is reached through the graph's own finishing step, with the compiler's
    // real target, so the records can be read from that target afterwards.
    graph->FinishShaderIO();
    ASSERT_EQ(t->inputCount, 1u);
    EXPECT_EQ(t->inputRecords[0].kind, 6u);
    EXPECT_EQ(t->inputRecords[0].componentMask, 0b0011u);
    EXPECT_EQ(t->inputRecords[0].componentValues[0], 0u) << "register 0";
    EXPECT_EQ(t->inputRecords[0].flag, 0u) << "attribute a is set for linear inputs";
}

// ---- Output records and output packing (vertex programs). ----

constexpr uint32_t kRegTypePIVO = 41;

// Builds exports by hand in an empty vertex graph. Each test picks registers and value numbers,
// runs one packing or slot function, and then checks where each channel went.
class OutputPacking : public IOPacking {
protected:
    void SetUp() override {
        IOPacking::SetUp();
        ASSERT_NE(EmptyGraph(kGraphKindVertex), nullptr);
        // The graph was not translated from a program, so the lists that CollectOutputRecord files
        // its records in are made here, before the first call of Output.
        for (GrowArray*& list : graph->outputGroups) list = GrowArray::Create(compiler()->irArena);
        compiler()->SetOption(9); // records carry their channel values
        ASSERT_TRUE(compiler()->OptFlag(9));
        // Generic outputs (usage PIVO) pack as the texture-coordinate group.
        ASSERT_EQ(OutputGroupOfUsage(kRegTypePIVO), kOutputGroupTexture);
    }
    // An export of register reg writing the channels of values that are
    // not 0, each the float of its value number; usage 41 is generic.
    IRInst* Output(int32_t reg, std::vector<uint32_t> values, uint32_t usage = kRegTypePIVO, uint32_t index = 0) {
        IRInst* e = IRInst::Create(IROp::EXPORT_V, compiler());
        e->ops[0].type = kRegTypePIVO;
        e->ops[0].number = reg;
        uint32_t mask = 0;
        uint32_t literal[4] = {};
        for (uint32_t c = 0; c < 4; ++c) {
            // A byte of 1 in the destination word marks an unwritten channel: values {4, 0, 4, 9}
            // give 0x00000100, with y left out.
            if (values[c] == 0) mask |= 1u << (8 * c);
            literal[c] = eval::FloatBits(static_cast<float>(values[c]));
            e->SetChannelWord2(c, 6, usage == kRegTypePIVO ? 0 : 7, reg);
        }
        e->SetDestSwizzleWord(mask);
        e->SetSwizzleWord(1, kSwizzleIdentity);
        // The exported literal is the value number as a float, so a value read back by the
        // evaluator can be compared directly with the number in the channel entry.
        e->SetSourceLiteralKind(graph, 1, 2, literal, compiler());
        e->SetAreaWord(kAreaUsage, usage);
        e->SetAreaWord(kAreaUsageIndex, index);
        // The export must be in EXIT before it is collected, because collecting takes an export
        // that writes no channel out of its block again.
        graph->exit->AppendInst(e);
        graph->CollectOutputRecord(e, values.data());
        return e;
    }
    GrowArray* Generic() const { return graph->outputGroups[kOutputListGeneric]; }
    // Every recorded channel: where its value is exported now, per the
    // evaluator, must be the value it had.
    void ExpectEntriesDeliverTheirValues() {
        eval::IREvaluator e(compiler());
        RunEvaluator(e);
        for (uint32_t i = 0; i < graph->channelEntries->Size(); ++i) {
            const OutputChannelEntry* entry = graph->channelEntries->PtrAt<OutputChannelEntry>(i);
            const Value v = e.Read(kRegTypePIVO, entry->newRegister);
            ASSERT_TRUE(v.defined[entry->newChannel]) << entry->reg << "." << entry->channel;
            EXPECT_EQ(v.F(entry->newChannel), static_cast<float>(entry->value))
                << entry->reg << "." << entry->channel << " now " << entry->newRegister << "." << entry->newChannel;
        }
    }
    // One number per record in list order, with repeats kept: four records packed into register 0
    // give {0, 0, 0, 0}.
    std::vector<int32_t> Registers() const {
        std::vector<int32_t> v;
        for (uint32_t i = 0; i < Generic()->Size(); ++i) v.push_back(Generic()->PtrAt<IORecord>(i)->Register());
        return v;
    }
};

TEST_F(OutputPacking, AnOutputWritingNoChannelIsDeleted) {
    IRInst* none = Output(0, {0, 0, 0, 0});
    Output(1, {1, 0, 0, 0});
    EXPECT_FALSE(none->TestFlagBit(kFlagInBlock));
    EXPECT_EQ(Generic()->Size(), 1u);
    EXPECT_EQ(graph->channelEntries->Size(), 1u);
}

TEST_F(OutputPacking, FourScalarsEndInOneRegisterInRegisterOrder) {
    for (int32_t r = 0; r < 4; ++r) Output(r, {static_cast<uint32_t>(10 + r), 0, 0, 0});
    PackOutputsToVec4(graph, kOutputGroupTexture, Generic());
    // Packing changes the register of each record but keeps four separate exports, each writing
    // its own channel of register 0. Value 10 + r lands in channel r.
    EXPECT_EQ(Registers(), (std::vector<int32_t>{0, 0, 0, 0}));
    for (uint32_t i = 0; i < Generic()->Size(); ++i) {
        const IRInst* inst = Generic()->PtrAt<IORecord>(i)->instruction;
        EXPECT_TRUE(inst->TestFlagBit(kFlagInBlock)) << "placed again in EXIT";
        EXPECT_EQ(inst->block, graph->exit);
    }
    ExpectEntriesDeliverTheirValues();
    eval::IREvaluator e(compiler());
    RunEvaluator(e);
    EXPECT_EQ(e.Read(kRegTypePIVO, 0).Text(), "(10, 11, 12, 13)");
}

TEST_F(OutputPacking, ARecordWhoseValuesAnotherHoldsIsMergedIntoIt) {
    // The second output holds 5 and 6, both among 6, 7, 5 of the first, so it needs no channel of
    // its own and its export can go.
    Output(0, {6, 7, 5, 0});
    IRInst* q = Output(1, {5, 6, 0, 0});
    PackOutputsToVec4(graph, kOutputGroupTexture, Generic());
    EXPECT_EQ(Generic()->Size(), 1u);
    EXPECT_EQ(graph->removedOutputs, 1u);
    EXPECT_FALSE(q->TestFlagBit(kFlagInBlock));
    // Q's x (5) is R's z, Q's y (6) R's x.
    const OutputChannelEntry* qx = nullptr;
    for (uint32_t i = 0; i < graph->channelEntries->Size(); ++i) {
        const OutputChannelEntry* entry = graph->channelEntries->PtrAt<OutputChannelEntry>(i);
        // The entry is looked up by the original place, register 1 channel x, which stays valid as
        // a key after the record itself is gone.
        if (entry->reg == 1 && entry->channel == 0) qx = entry;
    }
    ASSERT_NE(qx, nullptr);
    EXPECT_EQ(qx->newRegister, 0);
    EXPECT_EQ(qx->newChannel, 2u);
    ExpectEntriesDeliverTheirValues();
}

TEST_F(OutputPacking, DuplicateAndGappedChannelsCompactWithinARecord) {
    // x and z carry the same value, so this output needs two channels, for 4 and 9. With the 8 of
    // register 3 that makes three distinct values, which fit in one register. Both records remain,
    // since neither holds all values of the other.
    Output(0, {4, 0, 4, 9});
    Output(3, {8, 0, 0, 0});
    PackOutputsToVec4(graph, kOutputGroupTexture, Generic());
    ExpectEntriesDeliverTheirValues();
    EXPECT_EQ(Registers(), (std::vector<int32_t>{0, 0}));
}

TEST_F(OutputPacking, NothingMovesWhenTheValuesNeedAsManyRegisters) {
    // Five distinct values need two registers at four channels each, and two are in use already,
    // so a move would gain nothing.
    IRInst* a = Output(0, {1, 2, 3, 4});
    IRInst* b = Output(1, {5, 0, 0, 0});
    const std::string before = Dump();
    PackOutputsToVec4(graph, kOutputGroupTexture, Generic());
    EXPECT_EQ(Dump(), before);
    // The distinct values are counted even when the packer then leaves everything in place.
    EXPECT_EQ(graph->packedDistinctValues, 5u);
    EXPECT_TRUE(a->TestFlagBit(kFlagInBlock));
    EXPECT_TRUE(b->TestFlagBit(kFlagInBlock));
}

// Registers past the twelve packing slots are left as they are.
TEST_F(OutputPacking, OutputsPastTheTwelveRegisterSlotsStayUnpacked) {
    Output(0, {1, 0, 0, 0});
    // Two scalars would fit in one register, but the slots cover registers 0 to 11, so 14 takes no
    // part and must keep its number and value.
    Output(14, {2, 0, 0, 0});
    PackOutputsToVec4(graph, kOutputGroupTexture, Generic());
    ExpectEntriesDeliverTheirValues();
    EXPECT_EQ(Registers(), (std::vector<int32_t>{0, 14}));
}

// ---- Export slots. ----

TEST_F(OutputPacking, ColourOutputsTakeTheirReservedSlots) {
    GrowArray* colours = graph->outputGroups[kOutputListColor];
    // Pairs of usage and usage index. The export register k is just the position in this list and
    // has no bearing on the slot.
    const std::pair<uint32_t, uint32_t> outputs[] = {{25, 0}, {25, 1}, {26, 0}, {26, 1}, {25, 4}};
    std::vector<IRInst*> insts;
    for (size_t k = 0; k < std::size(outputs); ++k)
        insts.push_back(Output(static_cast<int32_t>(k), {1, 0, 0, 0}, outputs[k].first, outputs[k].second));
    ASSERT_EQ(colours->Size(), 5u);
    // A start other than 0 shows that the reserved slots are offsets from `next`.
    uint32_t next = 3;
    AssignColorExportSlots(graph, colours, &next);
    std::vector<uint32_t> slots;
    for (IRInst* i : insts) {
        slots.push_back(i->Slot());
        EXPECT_EQ(i->SlotKind(), 5u);
    }
    // The offsets from 3 are 0 for (25, 0), 1 for (26, 0), 2 for (25, 1) and 3 for (26, 1), so the
    // two usages alternate. (25, 4) has no reserved place and takes the next slot, 7.
    EXPECT_EQ(slots, (std::vector<uint32_t>{3, 5, 4, 6, 7}));
    EXPECT_EQ(next, 8u);
}

TEST_F(OutputPacking, ExportSlotsShareARegisterAndRunOutWithFatalErrorThirteen) {
    Output(2, {1, 0, 0, 0});
    Output(5, {2, 0, 0, 0});
    Output(2, {0, 3, 0, 0});
    uint32_t next = 0;
    AssignExportSlots(graph, kOutputGroupTexture, Generic(), &next);
    std::vector<uint32_t> slots;
    for (uint32_t i = 0; i < Generic()->Size(); ++i)
        slots.push_back(Generic()->PtrAt<IORecord>(i)->instruction->Slot());
    // Slots are handed out as registers first appear in the list: register 2 gets 0, register 5
    // gets 1, and the third record finds register 2 again and reuses 0.
    EXPECT_EQ(slots, (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(next, 2u);
    // The list now names three registers, 2, 5 and 9, which would need slots 47, 48 and 49.
    next = 47;
    Output(9, {4, 0, 0, 0});
    EXPECT_EQ(FatalCodeOf([&] { AssignExportSlots(graph, kOutputGroupTexture, Generic(), &next); }), 13u);
}

// ---- Input packing. ----

class InputPacking : public IOPacking {
protected:
    void SetUp() override {
        IOPacking::SetUp();
        ASSERT_NE(EmptyGraph(kGraphKindPixel), nullptr);
    }
    // In `mask` a byte of 1 marks a channel the input does not load, so 0x01010100 is x alone. The
    // number serves as register and as usage index.
    IRInst* Input(int32_t number, uint32_t mask, uint32_t interpolation, uint32_t usage = kRegTypePIVO) {
        IRInst* i = IRInst::Create(IROp::IR_LOAD_INTERP, compiler());
        i->ops[0].type = kRegTypePIVO;
        i->ops[0].number = number;
        i->SetDestSwizzleWord(mask);
        i->SetAreaWord(kAreaUsage, usage);
        i->SetAreaWord(kAreaUsageIndex, static_cast<uint32_t>(number));
        i->SetAreaWord(IRInst::kAreaInputAttributes, interpolation);
        // The value 10 * number + c tells where a merged channel came from: 11 is y of input 1.
        // All four channels get their word, whatever the mask says.
        for (uint32_t c = 0; c < 4; ++c) i->SetChannelWord2(c, 3, 1, static_cast<uint32_t>(10 * number + c));
        graph->entry->AppendInst(i);
        return i;
    }
    // Stops at the tail of the block and keeps block order, so the tests can name loads by
    // position.
    std::vector<IRInst*> Loads() const {
        std::vector<IRInst*> v;
        for (IRInst* i = graph->entry->FirstInst(); i != nullptr && i != graph->entry->tail; i = i->Next())
            if (i->Opcode() == Op(IROp::IR_LOAD_INTERP)) v.push_back(i);
        return v;
    }
};

TEST_F(InputPacking, InputsOfOneInterpolationShareALoadAndOthersKeepTheirOwn) {
    IRInst* a = Input(0, 0x01010100u, 1); // x
    IRInst* b = Input(1, 0x01010000u, 1); // x, y
    IRInst* c = Input(2, 0x01010100u, 2); // x, another interpolation
    IRInst* d = Input(3, 0x00000000u, 1); // all four: no candidate
    PackInputsToVec4(graph);
    const std::vector<IRInst*> loads = Loads();
    ASSERT_EQ(loads.size(), 3u) << Dump();
    // The merged load stands ahead of the two that were left alone, so it comes before the moves
    // that read it.
    IRInst* merged = loads[0];
    EXPECT_EQ(loads[1], c);
    EXPECT_EQ(loads[2], d);
    EXPECT_EQ(merged->GetDestSwizzleWord(), 0x01000000u); // x, y, z
    EXPECT_EQ(merged->AreaWord(IRInst::kAreaInputAttributes), 1u);
    // b (more channels) leads: its x, y, then a's x.
    EXPECT_EQ(merged->GetChannelValue(0), 10u);
    EXPECT_EQ(merged->GetChannelValue(1), 11u);
    EXPECT_EQ(merged->GetChannelValue(2), 0u);
    // The old loads stay in the block and turn into moves from the merged load, so instructions
    // that use them as sources need no change.
    for (IRInst* m : {a, b}) {
        EXPECT_TRUE(m->TestFlagBit(kFlagInBlock));
        EXPECT_EQ(m->Opcode(), Op(IROp::MOV_V));
        EXPECT_EQ(m->GetParm(1), merged);
    }
    // Each byte names the merged channel to read, and 4 fills the channels the input never had. b
    // reads channels 0 and 1 into x and y, and a reads channel 2, the merged z, into its x.
    EXPECT_EQ(b->GetSwizzleWord(1), 0x04040100u);
    EXPECT_EQ(a->GetSwizzleWord(1), 0x04040402u);
}

// Each input loads x alone, so all three would fit in one load by channel count. The interpolation
// word is the one thing that keeps them apart.
TEST_F(InputPacking, DifferentInterpolationsAreNeverMerged) {
    Input(0, 0x01010100u, 1);
    Input(1, 0x01010100u, 2);
    Input(2, 0x01010100u, 4);
    const std::string before = Dump();
    PackInputsToVec4(graph);
    EXPECT_EQ(Dump(), before);
}

} // namespace
} // namespace sc::translation_test
