// The end of a program: the trailing ALU clause, the default parameter
// export, the word that carries END_OF_PROGRAM; and whole straight-line
// programs emitted through the driver and listed by the disassembler.

#include <gtest/gtest.h>

#include <string>

#include "tests/sc/asm/ClauseTestSupport.h"

namespace sc {
namespace {

using tevcl::IsaField;

constexpr uint32_t kOptionEndingNopClause = 93;

class ProgramEnd : public test::ClauseFixture {
protected:
    IRInst* Add(int32_t r) { return Inst(IROp::ADD_V, r, "x", {{Value(1)}, {Value(2)}}); }
    uint32_t PlainCf(uint32_t inst) {
        uint32_t* w = A().AppendCfWord(0, 0);
        Codec().Set(IsaField::CF_CF_INST, w, inst);
        return A().cfStream.count - 1;
    }
    void AluClause() {
        Group({Add(3)});
        Group({Add(4)});
        A().CloseClause();
    }
    uint32_t End(bool hasParameterExport = false) {
        return FatalCodeOf([&] { A().EmitProgramEnd(false, hasParameterExport); });
    }
};

TEST_F(ProgramEnd, ATrailingAluClauseIsDroppedAndTheWordBeforeEnds) {
    Use(5);
    A().BeginProgram();
    PlainCf(21); // EMIT
    AluClause();
    ASSERT_EQ(A().cfStream.count, 2u);
    ASSERT_EQ(End(), 0u);
    EXPECT_EQ(A().aluStream.count, 0u);
    EXPECT_EQ(A().aluOffset, 0u);
    EXPECT_EQ(A().Stat(stat::kAluGroups), 1u); // 2 groups, lowered by one
    EXPECT_EQ(CfDwords(), (std::vector<uint32_t>{0x00000000u, 0x0AA00000u}));
}

TEST_F(ProgramEnd, AComputeProgramKeepsItsClauseAndEndsOnANop) {
    Use(5, kGraphKindCompute);
    A().BeginProgram();
    AluClause();
    ASSERT_EQ(End(), 0u);
    EXPECT_EQ(A().aluStream.count, 2u);
    ASSERT_EQ(A().cfStream.count, 2u);
    EXPECT_EQ(F(A().cfStream.At(0), IsaField::CF_END_OF_PROGRAM), 0u);
    EXPECT_EQ(A().cfStream.At(1)[0], 0u);
    EXPECT_EQ(A().cfStream.At(1)[1], 0x00200000u);
}

TEST_F(ProgramEnd, EmptyProgramsStillEndOnAWord) {
    // Nothing at all, and a program whose only word was the dropped clause.
    Use(8);
    A().BeginProgram();
    ASSERT_EQ(End(), 0u);
    EXPECT_EQ(CfDwords(), (std::vector<uint32_t>{0x00000000u, 0x00200000u}));
    Use(8);
    A().BeginProgram();
    AluClause();
    ASSERT_EQ(End(), 0u);
    EXPECT_EQ(A().aluStream.count, 0u);
    EXPECT_EQ(CfDwords(), (std::vector<uint32_t>{0x00000000u, 0x00200000u}));
}

TEST_F(ProgramEnd, WordsThatCannotEndTheProgramGetANop) {
    for (uint32_t inst : {5u, 14u}) { // ENDLOOP, POP
        Use(5);
        A().BeginProgram();
        PlainCf(inst);
        ASSERT_EQ(End(), 0u);
        ASSERT_EQ(A().cfStream.count, 2u) << inst;
        EXPECT_EQ(F(A().cfStream.At(0), IsaField::CF_END_OF_PROGRAM), 0u) << inst;
        EXPECT_EQ(A().cfStream.At(1)[1], 0x00200000u) << inst;
    }
}

TEST_F(ProgramEnd, AVertexProgramGetsItsParameterExport) {
    // Without one of its own: the default export, which ends the program.
    Use(5, kGraphKindVertex);
    A().BeginProgram();
    AluClause();
    ASSERT_EQ(End(false), 0u);
    EXPECT_EQ(A().aluStream.count, 0u);
    EXPECT_EQ(CfDwords(), (std::vector<uint32_t>{0x00004000u, 0x93A00FFFu}));
    EXPECT_EQ(A().lastExport[2], 0);
    EXPECT_EQ(unified()->exportCount, 1u);

    // With one: nothing added; the export before the dropped clause ends.
    Use(5, kGraphKindVertex);
    A().BeginProgram();
    A().EmitDefaultParameterExport(false);
    AluClause();
    ASSERT_EQ(End(true), 0u);
    EXPECT_EQ(CfDwords(), (std::vector<uint32_t>{0x00004000u, 0x93A00FFFu}));

    // Option 93: a one-NOP ALU clause and a NOP word follow.
    Use(5, kGraphKindVertex);
    compiler()->SetOption(kOptionEndingNopClause);
    A().BeginProgram();
    ASSERT_EQ(End(false), 0u);
    EXPECT_EQ(CfDwords(),
              (std::vector<uint32_t>{0x00004000u, 0x93800FFFu, 0x00000000u, 0xA0000000u, 0x00000000u, 0x00200000u}));
    EXPECT_EQ(AluDwords(), (std::vector<uint32_t>{0x80000000u, 0x00001A00u}));
    EXPECT_EQ(A().aluOffset, 1u);
    // Option 93 does nothing for a pixel program.
    Use(5);
    A().BeginProgram();
    ASSERT_EQ(End(false), 0u);
    EXPECT_EQ(A().cfStream.count, 1u);
}

// Straight-line programs of the unified kinds through the whole emission:
// the image lists without an error or a group-rule message.
class StraightLine : public test::ClauseFixture {
protected:
    std::string EmitAndList(uint32_t kind, uint32_t graphKind) {
        Use(kind, graphKind, 64, 4);
        context_.reset(); // the driver makes its own context
        IRInst* r0 = Value(0);
        IRInst* c3 = Constant(kRegTypeC, 3, {});
        IRInst* mul = Inst(IROp::MUL_V, 1, "xyzw", {{r0}, {Literal(0x40000000)}});
        IRInst* add = Inst(IROp::ADD_V, 2, "x", {{mul, "xxxx"}, {r0, "yyyy"}});
        IRInst* sin = Inst(IROp::SIN, 3, "y", {{mul, "wwww"}});
        IRInst* dot = Inst(IROp::DOT4_V, 4, "x", {{mul}, {r0}});
        IRInst* mad = Inst(IROp::MULADD_V, 5, "xyzw", {{dot, "xxxx"}, {c3}, {Literal(0x3F000000)}});
        Block* body = BlockOf({{mul}, {add, sin}, {dot}, {mad}});
        graph->InsertBlockBefore(graph->exit, body);
        for (int32_t r = 0; r <= 5; ++r) graph->ClaimRegister(r);
        uint32_t size = 0;
        const uint32_t code = FatalCodeOf([&] { graph->Emit(&size, 0); });
        EXPECT_EQ(code, 0u) << kind;
        if (code != 0) return "";
        EXPECT_EQ(info->Word(1 + stat::kGprsUsed), 6u);
        // A dropped trailing clause lowers the group count by one.
        EXPECT_EQ(info->Word(1 + stat::kAluGroups), graphKind == kGraphKindCompute ? 4u : 3u);
        info->SetWord(siw::GprCount, 0);
        info->SetWord(siw::ClauseTempCount, 0);
        return CheckEmitted(
            size, graphKind == kGraphKindCompute ? tevcl::CoreShaderType::Compute : tevcl::CoreShaderType::Pixel,
            test::ChipLetterOf(kind));
    }
};

TEST_F(StraightLine, KindsListWithoutErrors) {
    for (uint32_t kind : {5u, 6u, 8u, 10u, 11u}) {
        const std::string listing = EmitAndList(kind, kGraphKindCompute);
        EXPECT_EQ(listing.find("rror"), std::string::npos) << kind << "\n" << listing;
        // Four groups in one clause, then the program's end.
        EXPECT_NE(listing.find("ALU: ADDR(32) CNT("), std::string::npos) << kind << "\n" << listing;
        EXPECT_NE(listing.find("MULADD"), std::string::npos) << kind << "\n" << listing;
        EXPECT_NE(listing.find("DOT4"), std::string::npos) << kind << "\n" << listing;
        EXPECT_NE(listing.find("END_OF_PROGRAM"), std::string::npos) << kind << "\n" << listing;
    }
}

TEST_F(StraightLine, APixelProgramWithoutExportsKeepsNoDeadClause) {
    const std::string listing = EmitAndList(8, kGraphKindPixel);
    EXPECT_EQ(listing.find("ALU"), std::string::npos) << listing;
    EXPECT_NE(listing.find("NOP"), std::string::npos) << listing;
}

} // namespace
} // namespace sc
