// Exports by destination register type (array bases, types, fill selects,
// output records, clip and cull masks, colour bursts, parameter numbers)
// and the copy program of a geometry program: its ring reads in batches,
// the record order, the position, misc and parameter exports and the
// rebuilt output records. Expected words are typed from the CF_EXPORT and
// vertex fetch layouts.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sc/core/InstWords.h"
#include "tests/sc/asm/ClauseTestSupport.h"

namespace sc {
namespace {

using tevcl::IsaField;

// Register types of exports.
constexpr uint32_t kEP = 6, kES = 7, kEZ = 8, kEC = 10, kINTEX = 24, kRTA = 67, kCLD = 68, kCUD = 69;

class Exports : public test::ClauseFixture {
protected:
    // An export of register type and number from the value's register with
    // the source swizzle; usages per written channel as (usage, index).
    IRInst* Export(uint32_t type, int32_t number, IRInst* value, const std::string& swizzle = "xyzw",
                   const std::string& mask = "xyzw", std::vector<std::pair<uint32_t, uint32_t>> usages = {}) {
        IRInst* e = IRInst::Create(IROp::EXPORT_V, compiler());
        e->SetOperandRegister(0, number, type);
        e->SetDestSwizzleWord(test::Mask(mask));
        e->SetOperandDef(1, value, compiler());
        e->SetSwizzleWord(1, test::Sel(swizzle));
        for (uint32_t c = 0; c < usages.size() && c < 4; ++c) e->SetChannelWord(c, usages[c].first, usages[c].second);
        inst_word::Set(e, inst_word::kOutputKey, static_cast<uint32_t>(number));
        return e;
    }
    uint32_t Run(std::vector<std::vector<IRInst*>> groups) {
        Block* b = BlockOf(groups);
        return FatalCodeOf([&] { A().AssembleBlock(&b->insts, false); });
    }
    std::vector<uint32_t> Cf(uint32_t i, bool second = false) {
        const ClauseStream& s = second ? A().cfStream2 : A().cfStream;
        if (i >= s.count) return {0xBAD, 0xBAD};
        return {s.At(i)[0], s.At(i)[1]};
    }
    uint32_t CfField(uint32_t i, IsaField f, bool second = false) {
        return F((second ? A().cfStream2 : A().cfStream).At(i), f);
    }
    // The export's four component selects as one number, x in bits 0-2.
    uint32_t Selects(uint32_t i, bool second = false) {
        return (second ? A().cfStream2 : A().cfStream).At(i)[1] & 0xFFF;
    }
    std::vector<OutputRecordFields> Records() {
        std::vector<OutputRecordFields> out;
        for (uint32_t i = 0; i < current()->OutputRecordCount(); ++i) {
            const InterfaceRecord* r = current()->OutputRecordAt(i);
            out.push_back(OutputRecordFields{r->kind, r->index, r->secondIndex, r->componentMask});
        }
        return out;
    }
    static uint32_t Sels(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 3 | z << 6 | w << 9; }
};

// ---- Exports. ----

TEST_F(Exports, PositionExportsFillEmptyComponentsWithZeroAndOne) {
    Use(5, kGraphKindVertex);
    A().BeginProgram();
    ASSERT_EQ(Run({{Export(kEP, 0, Value(2), "x___")}}), 0u);
    ASSERT_EQ(A().cfStream.count, 1u);
    // EXP POS0 r2.x001.
    EXPECT_EQ(Cf(0), (std::vector<uint32_t>{0x0001203C, 0x93800B20}));
    EXPECT_EQ(A().lastExport[0], 0);
    // Constant selects of the swizzle: 0.0 gives 4, 1.0 gives 5.
    IRInst* e = Export(kEP, 0, Value(2));
    e->SetSwizzleWord(1, 0x06050100);
    ASSERT_EQ(Run({{e}}), 0u);
    EXPECT_EQ(Selects(1), Sels(0, 1, 4, 5));
    EXPECT_EQ(A().lastExport[0], 1);
}

TEST_F(Exports, ExportWordsByRegisterType) {
    struct Case {
        uint32_t type;
        int32_t number;
        std::string swizzle;
        uint32_t arrayBase, exportType, selects;
        int32_t kind; // the lastExport entry the word becomes
    };
    const Case cases[] = {
        {kES, 0, "x___", 61, 1, Sels(0, 4, 4, 4), 0}, {kEZ, 0, "x___", 61, 0, Sels(0, 7, 7, 7), 1},
        {kEC, 3, "xyzw", 3, 0, Sels(0, 1, 2, 3), 1},  {kRTA, 0, "__x_", 61, 1, Sels(4, 4, 0, 4), 0},
        {90, 0, "xy__", 0, 0, Sels(0, 1, 7, 7), -1},
    };
    for (const Case& c : cases) {
        Use(5, kGraphKindPixel);
        A().BeginProgram();
        ASSERT_EQ(Run({{Export(c.type, c.number, Value(2), c.swizzle)}}), 0u) << c.type;
        ASSERT_EQ(A().cfStream.count, 1u) << c.type;
        EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_ARRAY_BASE), c.arrayBase) << c.type;
        EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_TYPE), c.exportType) << c.type;
        EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_RW_GPR), 2u) << c.type;
        EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_CF_INST), 39u) << c.type;
        EXPECT_EQ(Selects(0), c.selects) << c.type;
        for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(A().lastExport[k], k == c.kind ? 0 : -1) << c.type << " " << k;
    }
}

TEST_F(Exports, PointSizeRecordsItsOutput) {
    Use(5, kGraphKindVertex);
    A().BeginProgram();
    ASSERT_EQ(Run({{Export(kES, 4, Value(2), "x___", "x", {{12, 7}})}}), 0u);
    const std::vector<OutputRecordFields> r = Records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].kind, 1u);
    EXPECT_EQ(r[0].index, 7u);
    EXPECT_EQ(r[0].key, 7u);
    EXPECT_EQ(r[0].mask, 1u);
}

TEST_F(Exports, AColourBurstCountsEveryRegister) {
    Use(5);
    A().BeginProgram();
    graph->colorExportCount = 1;
    IRInst* e = Export(kEC, 1, Value(2));
    inst_word::Set(e, inst_word::kOutputBurst, 2);
    ASSERT_EQ(Run({{e}}), 0u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_BURST_COUNT), 2u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_ARRAY_BASE), 1u);
    EXPECT_EQ(graph->colorExportCount, 4u);
}

TEST_F(Exports, ParameterExportsGroupTheirChannelsByUsage) {
    Use(5, kGraphKindVertex);
    A().BeginProgram();
    compiler()->parameterNumber = 2;
    // x, y: usage 5 index 1; z, w: usage 7 index 0 (fill 1.0, index 0 x 2).
    IRInst* e = Export(kINTEX, 0, Value(2), "xy__", "xyzw", {{5, 1}, {5, 1}, {7, 0}, {7, 0}});
    ASSERT_EQ(Run({{e}}), 0u);
    ASSERT_EQ(A().cfStream.count, 1u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_TYPE), 2u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_ARRAY_BASE), 2u);
    // The last group's fill: 1.0 in the empty components.
    EXPECT_EQ(Selects(0), Sels(0, 1, 5, 5));
    EXPECT_EQ(compiler()->parameterNumber, 3u);
    EXPECT_EQ(unified()->exportCount, 1u);
    EXPECT_EQ(A().lastExport[2], 0);
    const std::vector<OutputRecordFields> r = Records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].kind, 5u);
    EXPECT_EQ(r[0].index, 1u);
    EXPECT_EQ(r[0].key, 1u);
    EXPECT_EQ(r[0].mask, 3u);
    EXPECT_EQ(r[1].kind, 2u); // usage 7
    EXPECT_EQ(r[1].index, 0u);
    EXPECT_EQ(r[1].mask, 12u);

    // Usage 8 (index 2 x 1 + 1) fills with 0.0; usage 2 leaves empty
    // components masked.
    IRInst* f = Export(kINTEX, 1, Value(3), "x___", "x", {{8, 1}});
    IRInst* g = Export(kINTEX, 2, Value(3), "x___", "x", {{2, 0}});
    ASSERT_EQ(Run({{f}, {g}}), 0u);
    EXPECT_EQ(Selects(1), Sels(0, 4, 4, 4));
    EXPECT_EQ(Selects(2), Sels(0, 7, 7, 7));
    EXPECT_EQ(Records()[2].index, 3u);
    EXPECT_EQ(Records()[2].kind, 2u);
    // The second of two exports in a row goes without a barrier.
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_BARRIER), 1u);
    EXPECT_EQ(CfField(2, IsaField::CF_EXPORT_BARRIER), 0u);
}

TEST_F(Exports, AParameterExportThatWritesNothingIsLeftOut) {
    Use(5, kGraphKindVertex);
    A().BeginProgram();
    ASSERT_EQ(Run({{Export(kINTEX, 0, Value(2), "xyzw", "")}}), 0u);
    EXPECT_EQ(A().cfStream.count, 0u);
    EXPECT_EQ(compiler()->parameterNumber, 0u);
    EXPECT_EQ(A().lastExport[2], -1);
    EXPECT_TRUE(Records().empty());
}

TEST_F(Exports, ClipAndCullDistances) {
    // The first vector (key 0) at 61, the second at 62; one higher with the
    // misc vector. Channels of usage 14 are clip distances.
    const struct {
        uint32_t type;
        int32_t key;
        bool misc;
        uint32_t arrayBase, clip, cull;
    } cases[] = {
        {kCLD, 0, false, 61, 0x3, 0x0},
        {kCLD, 1, false, 62, 0x30, 0x0},
        {kCUD, 0, true, 62, 0x0, 0x3},
        {kCUD, 1, true, 63, 0x0, 0x30},
    };
    for (const auto& c : cases) {
        Use(5, kGraphKindVertex);
        A().BeginProgram();
        unified()->usesMiscOutput = c.misc ? 1 : 0;
        const uint32_t usage = c.type == kCLD ? 14 : 15;
        ASSERT_EQ(Run({{Export(c.type, c.key, Value(2), "xy__", "xy", {{usage, 0}, {usage, 1}})}}), 0u);
        EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_ARRAY_BASE), c.arrayBase);
        EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_TYPE), 1u);
        EXPECT_EQ(unified()->clipDistanceMask, c.clip);
        EXPECT_EQ(unified()->cullDistanceMask, c.cull);
        EXPECT_EQ(A().lastExport[0], 0);
    }
}

TEST_F(Exports, RingAndGeometryProgramsExportNothingHere) {
    // A vertex program feeding the ring writes its outputs to the ring.
    targetInfoWords = {{26, 1}};
    Use(5, kGraphKindVertex);
    A().BeginProgram();
    IRInst* e = Export(kINTEX, 0, Value(2), "xyzw", "xyzw", {{5, 0}});
    inst_word::Set(e, inst_word::kRingSlot, 3);
    ASSERT_EQ(Run({{e}}), 0u);
    ASSERT_EQ(A().cfStream.count, 1u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_CF_INST), 38u);
    EXPECT_EQ(CfField(0, IsaField::CF_EXPORT_ARRAY_BASE), 12u);
    ASSERT_EQ(InterfaceCalls().size(), 1u);
    EXPECT_EQ(InterfaceCalls()[0].kind, 5u);
    // A geometry program's outputs leave through its copy program.
    targetInfoWords.clear();
    Use(5, kGraphGeometry);
    A().BeginProgram();
    ASSERT_EQ(Run({{Export(kINTEX, 0, Value(2))}}), 0u);
    EXPECT_EQ(A().cfStream.count, 0u);
}

TEST_F(Exports, ExportsAreFollowedByTheirStreamOutWrites) {
    for (bool noStreamOut : {false, true}) {
        Use(5, kGraphKindVertex);
        A().BeginProgram();
        SetStreamOut({{4, 2, 0, 15}});
        IRInst* e = Export(kINTEX, 4, Value(2), "xyzw", "xyzw", {{5, 0}});
        if (noStreamOut) inst_word::Set(e, inst_word::kOutputFlags, 1);
        ASSERT_EQ(Run({{e}}), 0u);
        ASSERT_EQ(A().cfStream.count, noStreamOut ? 1u : 2u);
        if (noStreamOut) continue;
        EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_CF_INST), 32u);
        EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_RW_GPR), 2u);
        EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_ARRAY_BASE), 2u);
        EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_ARRAY_SIZE), 3u);
    }
}

TEST_F(Exports, MoreOutputsThanTheTableHoldsStopTheCompile) {
    // Each parameter export records one output; the table holds 48.
    for (uint32_t n : {48u, 49u}) {
        Use(5, kGraphKindVertex);
        A().BeginProgram();
        std::vector<std::vector<IRInst*>> groups;
        for (uint32_t i = 0; i < n; ++i)
            groups.push_back({Export(kINTEX, static_cast<int32_t>(i), Value(2), "x___", "x", {{5, i}})});
        EXPECT_EQ(Run(groups), n == 48 ? 0u : kErrorBadIL) << n;
        EXPECT_EQ(current()->OutputRecordCount(), 48u);
    }
}

// ---- The copy program. ----

class CopyProgram : public Exports {
protected:
    void Record(int32_t reg, uint32_t kind, uint32_t index, uint32_t mask, uint32_t key) {
        current()->AddOutputRecord(reg, kind, index, mask, key, compiler());
    }
    uint32_t Build() {
        return FatalCodeOf([&] {
            A().BeginProgram();
            A().FinishProgram();
        });
    }
    // CF_INST of the copy program's words (the ALU clause word's own field
    // for ALU words).
    std::vector<uint32_t> Program() {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < A().cfStream2.count; ++i) {
            const uint32_t* w = A().cfStream2.At(i);
            v.push_back(F(w, IsaField::CF_CF_CLASS) >= 2 ? 100 + F(w, IsaField::CF_ALU_CF_INST)
                                                         : F(w, IsaField::CF_EXPORT_CF_INST));
        }
        return v;
    }
    uint32_t FetchField(uint32_t i, IsaField f) { return F(A().fetchStream2.At(i), f); }
};

TEST_F(CopyProgram, PositionColourAndAGenericOutput) {
    Use(5, kGraphGeometry);
    Record(0, 0, 0, 15, 0); // position in slot 0
    Record(0, 2, 0, 15, 1); // colour in slot 1
    Record(0, 5, 3, 7, 2);  // a generic output in slot 2
    ASSERT_EQ(Build(), 0u);
    ASSERT_EQ(A().cfStream2.count, 4u);
    // VTX ADDR(16) CNT(3); EXP_DONE POS0 r1; EXP PARAM0 r2; EXP_DONE PARAM1 r3.
    EXPECT_EQ(Cf(0, true), (std::vector<uint32_t>{16, 0x81000800}));
    EXPECT_EQ(Cf(1, true), (std::vector<uint32_t>{0x0000A03C, 0x94000688}));
    EXPECT_EQ(Cf(2, true), (std::vector<uint32_t>{0x00014000, 0x93800688}));
    EXPECT_EQ(Cf(3, true), (std::vector<uint32_t>{0x0001C001, 0x94200688}));
    ASSERT_EQ(A().fetchStream2.count, 3u);
    // The first two slots as one 32-byte fetch.
    const uint32_t megaFetch[3] = {1, 0, 1}, count[3] = {31, 15, 15};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(FetchField(i, IsaField::VTX_DST_GPR), i + 1) << i;
        EXPECT_EQ(FetchField(i, IsaField::VTX_OFFSET), 16 * i) << i;
        EXPECT_EQ(FetchField(i, IsaField::VTX_MEGA_FETCH), megaFetch[i]) << i;
        EXPECT_EQ(FetchField(i, IsaField::VTX_MEGA_FETCH_COUNT), count[i]) << i;
        EXPECT_EQ(FetchField(i, IsaField::VTX_BUFFER_ID), 159u) << i;
    }
    EXPECT_EQ(unified()->copyShaderOutputCount, 4u);
    EXPECT_EQ(unified()->exportCount, 2u);
    // The records now describe the copy program's parameters.
    const std::vector<OutputRecordFields> r = Records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].kind, 2u);
    EXPECT_EQ(r[0].key, 0u);
    EXPECT_EQ(r[1].kind, 5u);
    EXPECT_EQ(r[1].index, 3u);
    EXPECT_EQ(r[1].mask, 7u);
    EXPECT_EQ(r[1].key, 1u);
}

TEST_F(CopyProgram, RecordsGoPositionFirstThenBySlot) {
    Use(5, kGraphGeometry);
    Record(0, 2, 0, 15, 5);
    Record(0, 0, 0, 15, 2);
    Record(0, 2, 1, 15, 9);
    ASSERT_EQ(Build(), 0u);
    ASSERT_EQ(A().fetchStream2.count, 3u);
    const uint32_t offsets[3] = {32, 80, 144};
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(FetchField(i, IsaField::VTX_OFFSET), offsets[i]) << i;
    // Position from r1, parameter 0 (slot 5) from r2, parameter 1 (slot 9)
    // from r3.
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_ARRAY_BASE, true), 60u);
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_RW_GPR, true), 1u);
    EXPECT_EQ(CfField(2, IsaField::CF_EXPORT_RW_GPR, true), 2u);
    EXPECT_EQ(CfField(3, IsaField::CF_EXPORT_RW_GPR, true), 3u);
    EXPECT_EQ(Records()[0].index, 0u);
    EXPECT_EQ(Records()[1].index, 1u);
}

TEST_F(CopyProgram, OutputsOfOneSlotShareAFetchAndAParameter) {
    Use(5, kGraphGeometry);
    Record(0, 0, 0, 15, 0);
    Record(0, 5, 2, 3, 4);  // x, y of slot 4
    Record(0, 6, 8, 12, 4); // z, w of slot 4
    Record(0, 5, 1, 1, 3);
    ASSERT_EQ(Build(), 0u);
    // Slots 0, 3 and 4: the records of slot 4 keep their order.
    ASSERT_EQ(A().fetchStream2.count, 3u);
    EXPECT_EQ(FetchField(2, IsaField::VTX_OFFSET), 64u);
    EXPECT_EQ(Program(), (std::vector<uint32_t>{2, 40, 39, 40}));
    const std::vector<OutputRecordFields> r = Records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].kind, 5u);
    EXPECT_EQ(r[1].index, 2u);
    EXPECT_EQ(r[1].mask, 15u);
}

TEST_F(CopyProgram, ABudgetOfThreeReadsTwoSlotsPerBatch) {
    Use(5, kGraphGeometry);
    SetCopyGprs(3);
    Record(0, 0, 0, 15, 0); // position
    Record(0, 7, 0, 3, 1);  // clip distances
    Record(0, 8, 0, 1, 2);  // cull distances
    Record(0, 2, 0, 15, 3); // colour
    ASSERT_EQ(Build(), 0u);
    // VTX (slots 0, 1), POS r1, clip vector 61 from r2; VTX (slots 2, 3) into
    // r3 and r4, cull vector 62 from r3; then the parameter exports that
    // waited for the end of the position outputs.
    // The cull vector is the last position export.
    EXPECT_EQ(Program(), (std::vector<uint32_t>{2, 39, 39, 2, 40, 39, 39, 40}));
    ASSERT_EQ(A().cfStream2.count, 8u);
    EXPECT_EQ(CfField(2, IsaField::CF_EXPORT_ARRAY_BASE, true), 61u);
    EXPECT_EQ(CfField(2, IsaField::CF_EXPORT_RW_GPR, true), 2u);
    EXPECT_EQ(CfField(4, IsaField::CF_EXPORT_ARRAY_BASE, true), 62u);
    EXPECT_EQ(CfField(4, IsaField::CF_EXPORT_RW_GPR, true), 3u);
    EXPECT_EQ(FetchField(2, IsaField::VTX_DST_GPR), 3u);
    EXPECT_EQ(FetchField(3, IsaField::VTX_DST_GPR), 4u);
    EXPECT_EQ(CfField(3, IsaField::CF_COUNT, true), 1u);
    const uint32_t parameters[3][2] = {{0, 2}, {1, 3}, {2, 4}}; // parameter, register
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(CfField(5 + i, IsaField::CF_EXPORT_ARRAY_BASE, true), parameters[i][0]) << i;
        EXPECT_EQ(CfField(5 + i, IsaField::CF_EXPORT_RW_GPR, true), parameters[i][1]) << i;
        EXPECT_EQ(CfField(5 + i, IsaField::CF_EXPORT_TYPE, true), 2u) << i;
    }
    EXPECT_EQ(unified()->clipDistanceMask, 0x3u);
    EXPECT_EQ(unified()->cullDistanceMask, 0x10u);
    EXPECT_EQ(unified()->copyShaderOutputCount, 5u);
}

TEST_F(CopyProgram, ABudgetOfOneStillReadsOneSlotPerBatch) {
    // perBatch would be 0: every slot its own clause of one fetch, within
    // the register budget's one register beside register 0.
    Use(5, kGraphGeometry);
    SetCopyGprs(1);
    for (uint32_t i = 0; i < 10; ++i) Record(0, 2, i, 15, i);
    ASSERT_EQ(Build(), 0u);
    ASSERT_EQ(A().fetchStream2.count, 10u);
    uint32_t clauses = 0;
    for (uint32_t i = 0; i < A().cfStream2.count; ++i) {
        if (CfField(i, IsaField::CF_CF_CLASS, true) != 0 || CfField(i, IsaField::CF_CF_INST, true) != 2) continue;
        ++clauses;
        EXPECT_EQ(CfField(i, IsaField::CF_COUNT, true), 0u) << i;
    }
    EXPECT_EQ(clauses, 10u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(FetchField(i, IsaField::VTX_DST_GPR), 1u) << i;
    EXPECT_EQ(unified()->copyShaderOutputCount, 2u);
    // With no budget given, eight slots per clause (after the default
    // position export).
    Use(5, kGraphGeometry);
    for (uint32_t i = 0; i < 10; ++i) Record(0, 2, i, 15, i);
    ASSERT_EQ(Build(), 0u);
    EXPECT_EQ(CfField(1, IsaField::CF_COUNT, true), 7u);
}

TEST_F(CopyProgram, WithoutAPositionTheDefaultPositionIsExported) {
    Use(5, kGraphGeometry);
    Record(0, 2, 0, 15, 0);
    ASSERT_EQ(Build(), 0u);
    ASSERT_GE(A().cfStream2.count, 1u);
    // EXP_DONE POS0 r0.0000, before the ring reads.
    EXPECT_EQ(Cf(0, true), (std::vector<uint32_t>{0x0000203C, 0x94000924}));
    EXPECT_EQ(Program(), (std::vector<uint32_t>{40, 2, 40}));
    // Nothing at all: the default position and parameter exports.
    Use(5, kGraphGeometry);
    ASSERT_EQ(Build(), 0u);
    EXPECT_EQ(Program(), (std::vector<uint32_t>{40, 40}));
    EXPECT_EQ(CfField(1, IsaField::CF_EXPORT_TYPE, true), 2u);
    EXPECT_EQ(CfField(1, IsaField::CF_END_OF_PROGRAM, true), 1u);
}

TEST_F(CopyProgram, TheMiscVectorCarriesBothIndices) {
    for (bool moves : {false, true}) {
        Use(5, kGraphGeometry);
        moves ? compiler()->SetOption(104) : compiler()->ClearOption(104);
        Record(0, 0, 0, 15, 0);
        Record(0, 18, 0, 2, 1); // viewport index in y of slot 1
        Record(0, 17, 0, 4, 2); // render-target index in z of slot 2
        ASSERT_EQ(Build(), 0u);
        // The kind-17 index goes to z, the kind-18 one to w.
        if (moves) {
            ASSERT_EQ(A().aluStream2.count, 2u);
            EXPECT_EQ(A().aluStream2.At(0)[0], 0x801F0803u); // r0.z = r3.z
            EXPECT_EQ(A().aluStream2.At(1)[0], 0x801F0402u); // r0.w = r2.y
            EXPECT_EQ(A().aluStream2.At(0)[1] >> 21, 2u << 8);
            EXPECT_EQ(A().aluStream2.At(1)[1] >> 21, 3u << 8);
            const std::vector<uint32_t> p = Program();
            ASSERT_GE(p.size(), 4u);
            EXPECT_EQ(p[2], 108u); // ALU clause of the moves
            EXPECT_EQ(CfField(3, IsaField::CF_EXPORT_RW_GPR, true), 0u);
            EXPECT_EQ(Selects(3, true), Sels(4, 4, 2, 3));
            EXPECT_EQ(CfField(3, IsaField::CF_EXPORT_ARRAY_BASE, true), 61u);
        } else {
            EXPECT_EQ(A().aluStream2.count, 0u);
            EXPECT_EQ(CfField(2, IsaField::CF_EXPORT_RW_GPR, true), 3u);
            EXPECT_EQ(Selects(2, true), Sels(4, 4, 2, 7));
            EXPECT_EQ(CfField(3, IsaField::CF_EXPORT_RW_GPR, true), 2u);
            EXPECT_EQ(Selects(3, true), Sels(4, 4, 7, 1));
            EXPECT_EQ(CfField(3, IsaField::CF_EXPORT_ARRAY_BASE, true), 61u);
            // The second word is the last position export.
            EXPECT_EQ(CfField(3, IsaField::CF_EXPORT_CF_INST, true), 40u);
        }
    }
    // One index alone: kind 18 in w, z constant 0.
    Use(5, kGraphGeometry);
    Record(0, 0, 0, 15, 0);
    Record(0, 18, 0, 8, 1);
    ASSERT_EQ(Build(), 0u);
    EXPECT_EQ(CfField(2, IsaField::CF_EXPORT_RW_GPR, true), 2u);
    EXPECT_EQ(Selects(2, true), Sels(4, 4, 4, 3));
}

// ---- Whole programs. ----

TEST_F(CopyProgram, AGeometryProgramAndItsCopyProgramListAndReassemble) {
    for (uint32_t kind : {5u, 8u}) {
        Use(kind, kGraphGeometry, 64, 4);
        Record(0, 0, 0, 15, 0);
        Record(0, 2, 0, 15, 1);
        Record(0, 5, 1, 15, 3);
        Record(0, 17, 0, 4, 4); // a render-target index in z of slot 4
        context_.reset();
        graph->maxOutputVertices = 1;
        IRInst* pos = Inst(IROp::MUL_V, 1, "xyzw", {{Value(0)}, {Literal(0x40000000)}});
        auto ring = [&](IRInst* data, uint32_t slot) {
            IRInst* r = IRInst::Create(IROp::EXPORT_RING, compiler());
            r->SetOperandRegister(0, 0, 49);
            r->SetDestSwizzleWord(test::Mask("xyzw"));
            r->SetOperandDef(1, data, compiler());
            r->SetSwizzleWord(1, test::Sel("xyzw"));
            inst_word::Set(r, inst_word::kRingSlot, slot);
            return r;
        };
        IRInst* emit = IRInst::Create(IROp::EMIT, compiler());
        Block* body = BlockOf({{pos}, {ring(pos, 0)}, {ring(pos, 1)}, {ring(pos, 3)}, {emit}});
        graph->InsertBlockBefore(graph->exit, body);
        for (int32_t r = 0; r < 4; ++r) graph->ClaimRegister(r);
        uint32_t size = 0;
        ASSERT_EQ(FatalCodeOf([&] { graph->Emit(&size, 0); }), 0u);
        const std::string main = CheckEmitted(size, tevcl::CoreShaderType::Vertex, test::ChipLetterOf(kind));
        EXPECT_NE(main.find("MEM_RING"), std::string::npos) << main;
        EXPECT_NE(main.find("EMIT"), std::string::npos) << main;
        const uint32_t* ends = unified()->codeSectionEnds + 3;
        const uint32_t copyBytes = std::max({ends[0], ends[1], ends[2]});
        ASSERT_NE(compiler()->emittedCopyCode[0], nullptr);
        const std::string copy = CheckProgram(static_cast<const uint8_t*>(compiler()->emittedCopyCode[0]), copyBytes,
                                              tevcl::CoreShaderType::Vertex, test::ChipLetterOf(kind));
        EXPECT_NE(copy.find("VFETCH"), std::string::npos) << copy;
        // Slots 0 and 4 (the position-vector outputs), then 1 and 3.
        EXPECT_NE(copy.find("EXP: POS0, R1"), std::string::npos) << copy;
        EXPECT_NE(copy.find("EXP_DONE: POS1, R2.00z0"), std::string::npos) << copy;
        EXPECT_NE(copy.find("EXP_DONE: PARAM2, R4"), std::string::npos) << copy;
        EXPECT_EQ(unified()->secondProgram, 1u);
        EXPECT_EQ(unified()->cfByteSizes[1], 48u);
    }
}

} // namespace
} // namespace sc
