/*
 * Checks the table of register types, indexed by type number from 0 to 89, and the queries that
 * answer from it. The first three tests read the rows themselves: names and order, then chosen
 * values and class totals, then each row against a full list, so a change to the table has to be
 * repeated here. Two more tests cover the lookups that take a bare type number, using 90 as the
 * first number past the end. The last one builds instructions and changes operand types, mask
 * bytes and flags step by step to see how the answers of the instruction follow.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "CoreTestSupport.h"
#include "sc/core/RegTypes.h"
#include "sc/core/VRegInfo.h"

namespace sc {
namespace {

// A row is found by position, so its own type field must equal its index; inserting a row in the
// middle without renumbering the rest fails here.
TEST(RegTypeTable, RowsAreIndexedAndNamed) {
    for (uint32_t t = 0; t < kRegTypeCount; ++t) {
        const RegTypeRow& r = GetRegTypeRow(t);
        EXPECT_EQ(r.type, t);
        // This has to be an ASSERT, because strlen on the next line would read through a null
        // name.
        ASSERT_NE(r.name, nullptr);
        EXPECT_GT(std::strlen(r.name), 0u);
    }
    // The last row is 89, so 90 is the smallest number without one, and the lookup answers it with
    // null.
    EXPECT_EQ(FindRegTypeRow(90), nullptr);
    EXPECT_STREQ(GetRegTypeRow(0).name, "R");
    EXPECT_STREQ(GetRegTypeRow(19).name, "P");
    EXPECT_STREQ(GetRegTypeRow(78).name, "P"); // the name occurs twice
    EXPECT_STREQ(GetRegTypeRow(89).name, "BARY_COORD");
}

// The spot rows compare flags, dimensions, property and class for a sample of types, and the
// totals then catch a row that moved to another class. The eleven totals add up to 83; the other
// seven rows each have a class of their own, such as 17, 19 and 44.
TEST(RegTypeTable, SpotValuesAndClassCounts) {
    struct Spot {
        uint32_t type, flags, dims, property;
        RegClass cls;
    };
    const Spot spots[] = {
        // clang-format off
        {2, 0x2d0, 1, 0, RegClass::Const},         {13, 0x2c0, 2, 0, RegClass::Const},
        {16, 0x101, 0, 0, RegClass::TempEntryCopy}, {17, 0x101, 0, 0, RegClass::TempTargetInputCopy},
        {19, 0x201, 0, 0, RegClass::PlainFixedClaimed}, {23, 0xb03, 0, 0, RegClass::Input},
        {25, 0x703, 0, 0, RegClass::Input},        {43, 0x2c0, 4, 0x402, RegClass::Resource},
        {44, 0x80, 0, 0x301, RegClass::PlainIdNumber}, {45, 0x2c0, 3, 0x401, RegClass::Index},
        {48, 0, 0, 0, RegClass::PlainFixedId32},   {54, 0, 0, 0, RegClass::None},
        {60, 0x340, 0, 0, RegClass::Vertex},       {72, 0x80, 0, 0, RegClass::ImmConstBuffer},
        {75, 0x2, 0, 0x102, RegClass::Index},      {81, 0x200, 0, 0, RegClass::Sr},
        {84, 0x1, 0, 0, RegClass::TempThreadId},   {87, 0, 0, 0x502, RegClass::Resource},
        // clang-format on
    };
    for (const Spot& s : spots) {
        const RegTypeRow& r = GetRegTypeRow(s.type);
        EXPECT_EQ(r.flags, s.flags) << s.type;
        EXPECT_EQ(r.dims, s.dims) << s.type;
        EXPECT_EQ(r.property, s.property) << s.type;
        EXPECT_EQ(r.regClass, s.cls) << s.type;
    }
    // The map creates a missing class with count 0, so the increment needs no setup, and a class
    // that no row uses would compare as 0 below rather than fail to be found.
    std::map<RegClass, int> counts;
    for (uint32_t t = 0; t < kRegTypeCount; ++t) ++counts[GetRegTypeRow(t).regClass];
    EXPECT_EQ(counts[RegClass::Const], 10);
    EXPECT_EQ(counts[RegClass::Input], 16);
    EXPECT_EQ(counts[RegClass::Export], 8);
    EXPECT_EQ(counts[RegClass::Special], 18);
    EXPECT_EQ(counts[RegClass::Mem], 12);
    EXPECT_EQ(counts[RegClass::Index], 5);
    EXPECT_EQ(counts[RegClass::Resource], 3);
    EXPECT_EQ(counts[RegClass::Temp], 4);
    EXPECT_EQ(counts[RegClass::TempEntryCopy], 3);
    EXPECT_EQ(counts[RegClass::TempThreadId], 3);
    EXPECT_EQ(counts[RegClass::None], 1);
}

// Holds a second copy of the whole table, so that any changed cell is reported with its type
// number. The length check before the loop makes a newly added type fail until it is listed here
// as well.
TEST(RegTypeTable, EveryRowAsListed) {
    struct Row {
        uint32_t type;
        const char* name;
        uint32_t flags, dims, property;
        RegClass cls;
    };
    // clang-format off
    const Row rows[] = {
        // clang-format off
        {0, "R", 0x201, 0, 0, RegClass::Temp},
        {1, "Rt", 0x201, 0, 0, RegClass::Temp},
        {2, "C", 0x2d0, 1, 0, RegClass::Const},
        {3, "B", 0x40, 0, 0, RegClass::Const},
        {4, "I", 0x40, 0, 0, RegClass::Const},
        {5, "SLOT", 0x802, 0, 0, RegClass::Special},
        {6, "EP", 0x2, 0, 0, RegClass::Export},
        {7, "ES", 0x2, 0, 0, RegClass::Export},
        {8, "EZ", 0x2, 0, 0, RegClass::Export},
        {9, "EZS", 0x2, 0, 0, RegClass::Export},
        {10, "EC", 0x2, 0, 0, RegClass::Export},
        {11, "EM", 0x2, 0, 0, RegClass::Export},
        {12, "F", 0x40, 0, 0, RegClass::Const},
        {13, "K", 0x2c0, 2, 0, RegClass::Const},
        {14, "KI", 0x2c0, 2, 0, RegClass::Const},
        {15, "KB", 0xc0, 2, 0, RegClass::Const},
        {16, "BARY_HOS", 0x101, 0, 0, RegClass::TempEntryCopy},
        {17, "PRIM", 0x101, 0, 0, RegClass::TempTargetInputCopy},
        {18, "QUAD", 0x101, 0, 0, RegClass::TempEntryCopy},
        {19, "P", 0x201, 0, 0, RegClass::PlainFixedClaimed},
        {20, "AP", 0x103, 0, 0, RegClass::Input},
        {21, "AV", 0x101, 0, 0, RegClass::Input},
        {22, "PARAM", 0x3, 0, 0, RegClass::Input},
        {23, "IN", 0xb03, 0, 0, RegClass::Input},
        {24, "INTEX", 0xb03, 0, 0, RegClass::Input},
        {25, "INC0", 0x703, 0, 0, RegClass::Input},
        {26, "INC1", 0x703, 0, 0, RegClass::Input},
        {27, "INFOG", 0x903, 0, 0, RegClass::Input},
        {28, "INS", 0x103, 0, 0, RegClass::Input},
        {29, "V", 0x1, 0, 0, RegClass::Temp},
        {30, "FACE", 0x301, 0, 0, RegClass::Input},
        {31, "SPRITE", 0x301, 0, 0, RegClass::Input},
        {32, "LOD", 0x0, 0, 0, RegClass::Special},
        {33, "GRAD", 0x0, 0, 0, RegClass::Special},
        {34, "SI", 0x1, 0, 0, RegClass::TempEntryCopy},
        {35, "A", 0x0, 0, 0, RegClass::Special},
        {36, "KN", 0x0, 0, 0, RegClass::Special},
        {37, "MFN", 0x0, 0, 0, RegClass::Special},
        {38, "WP", 0x301, 0, 0, RegClass::Input},
        {39, "PRIMC", 0x301, 0, 0, RegClass::Input},
        {40, "PRIMT", 0x301, 0, 0, RegClass::Input},
        {41, "PIVO", 0xb03, 0, 0, RegClass::Input},
        {42, "SA", 0x1, 0, 0, RegClass::Temp},
        {43, "CBI", 0x2c0, 4, 0x402, RegClass::Resource},
        {44, "LOOP", 0x80, 0, 0x301, RegClass::PlainIdNumber},
        {45, "CLI", 0x2c0, 3, 0x401, RegClass::Index},
        {46, "VLI", 0x300, 0, 0x201, RegClass::Index},
        {47, "OLI", 0x2, 0, 0x101, RegClass::Index},
        {48, "ADDR", 0x0, 0, 0, RegClass::PlainFixedId32},
        {49, "MEM", 0x0, 0, 0, RegClass::Mem},
        {50, "IC_RSC", 0x0, 0, 0, RegClass::Special},
        {51, "P_RSC", 0x0, 0, 0, RegClass::Special},
        {52, "M_RSC", 0x0, 0, 0, RegClass::Special},
        {53, "TXK", 0x0, 0, 0, RegClass::Special},
        {54, "PSB", 0x0, 0, 0, RegClass::None},
        {55, "U", 0x40, 0, 0, RegClass::Const},
        {56, "ENC", 0xc0, 2, 0, RegClass::Const},
        {57, "FP", 0x2c0, 2, 0, RegClass::Const},
        {58, "PRED", 0x0, 0, 0, RegClass::Special},
        {59, "Mix", 0x0, 0, 0, RegClass::Special},
        {60, "Vx", 0x340, 0, 0, RegClass::Vertex},
        {61, "Call_RSC", 0x0, 0, 0, RegClass::Special},
        {62, "BLK", 0x0, 0, 0, RegClass::Special},
        {63, "TBI", 0x0, 0, 0x302, RegClass::Resource},
        {64, "SMB", 0x0, 0, 0, RegClass::Mem},
        {65, "SMI", 0x0, 0, 0, RegClass::Mem},
        {66, "cb", 0x0, 0, 0, RegClass::Mem},
        {67, "RTA", 0x2, 0, 0, RegClass::Mem},
        {68, "CLD", 0x2, 0, 0, RegClass::Mem},
        {69, "CUD", 0x2, 0, 0, RegClass::Mem},
        {70, "VPA", 0x2, 0, 0, RegClass::Mem},
        {71, "TPL", 0x0, 0, 0, RegClass::Special},
        {72, "icb", 0x80, 0, 0, RegClass::ImmConstBuffer},
        {73, "kc", 0x80, 0, 0, RegClass::Special},
        {74, "CK", 0x0, 0, 0, RegClass::Special},
        {75, "ORI", 0x2, 0, 0x102, RegClass::Index},
        {76, "TRI", 0x0, 0, 0x301, RegClass::Index},
        {77, "OMSK", 0x2, 0, 0, RegClass::Export},
        {78, "P", 0x0, 0, 0, RegClass::Mem},
        {79, "G", 0x0, 0, 0, RegClass::Mem},
        {80, "EPSFOG", 0x2, 0, 0, RegClass::Export},
        {81, "SR", 0x200, 0, 0, RegClass::Sr},
        {82, "TID", 0x1, 0, 0, RegClass::TempThreadId},
        {83, "A_TID", 0x1, 0, 0, RegClass::TempThreadId},
        {84, "T_BID", 0x1, 0, 0, RegClass::TempThreadId},
        {85, "F_T", 0x0, 0, 0, RegClass::Special},
        {86, "LDS", 0x0, 0, 0, RegClass::Mem},
        {87, "SBI", 0x0, 0, 0x502, RegClass::Resource},
        {88, "LDS_Q", 0x0, 0, 0, RegClass::Mem},
        {89, "BARY_COORD", 0x101, 0, 0, RegClass::Input},
        // clang-format on

    };
    // clang-format on
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), kRegTypeCount);
    // Rows are looked up by the listed type and not by their position in the array, so the order
    // of the list has no effect on the result.
    for (const Row& w : rows) {
        const RegTypeRow& r = GetRegTypeRow(w.type);
        EXPECT_STREQ(r.name, w.name) << w.type;
        EXPECT_EQ(r.flags, w.flags) << w.type;
        EXPECT_EQ(r.dims, w.dims) << w.type;
        EXPECT_EQ(r.property, w.property) << w.type;
        EXPECT_EQ(r.regClass, w.cls) << w.type;
        EXPECT_EQ(RegTypeProperty(w.type), w.property);
        // A type can be created as a register exactly when its class is not None. Type 54 is the
        // one row of that class, so it is the one type expected to have no factory.
        EXPECT_EQ(RegTypeHasFactory(w.type), w.cls != RegClass::None) << w.type;
    }
}

// Rebuilds the expected code for each type from three rules, tried in order: an individual code,
// then 6 for the listed types and for 61 to 89, then 0. So 25 gives 7, 62 gives 6 and 1 gives 0.
// Type 6 is in the first map with code 0, which has the same effect as leaving it out.
TEST(RegTypeTable, UsageCodes) {
    std::map<uint32_t, uint32_t> special = {{6, 0},  {7, 1},  {27, 4}, {39, 5},  {40, 5},
                                            {25, 7}, {26, 8}, {30, 9}, {31, 10}, {38, 10}};
    const std::set<uint32_t> six = {0, 2, 3, 4, 5, 8, 9, 10, 16, 17, 18, 21, 23, 24, 34, 41, 42, 60};
    // The bound is inclusive on purpose: the last step asks for type 90, which has no row and must
    // still answer 0.
    for (uint32_t t = 0; t <= kRegTypeCount; ++t) {
        uint32_t want = 0;
        // Testing with count first keeps the index operator from adding an entry of 0 for each
        // type that is not in the map.
        if (special.count(t) != 0)
            want = special[t];
        else if (six.count(t) != 0 || (t >= 61 && t <= 89))
            want = 6;
        EXPECT_EQ(LookupUsageCode(t), want) << t;
    }
}

// Checks the yes/no queries at the types where neighbouring queries differ: type 2 counts as
// GPR-or-C but not as a GPR value, and type 13 is a constant but not GPR-or-C.
TEST(RegTypeTable, FlagQueries) {
    int flag9 = 0;
    for (uint32_t t = 0; t < kRegTypeCount; ++t) flag9 += RegTypeFlag9(t) ? 1 : 0;
    // The listed rows whose flags contain 0x200 number 22 as well. Type 26 (0x703) is one of them,
    // while type 27 (0x903) is not.
    EXPECT_EQ(flag9, 22);
    EXPECT_TRUE(RegTypeIsGprValue(0));
    EXPECT_FALSE(RegTypeIsGprValue(2));
    EXPECT_TRUE(RegTypeIsGprOrC(2));
    EXPECT_FALSE(RegTypeIsGprOrC(13));
    EXPECT_TRUE(RegTypeIsConstant(13));
    EXPECT_TRUE(RegTypeIsConstantFile(72));
    EXPECT_TRUE(RegTypeIsShaderInput(89));
    // A number past the end answers false here instead of reading outside the table.
    EXPECT_FALSE(RegTypeIsGprValue(90));
    EXPECT_EQ(RegTypeRemap(25), 25u);
    EXPECT_EQ(RegTypeRemap(26), 25u);
    // These five types share 24 as their representative, and 24 maps to itself, so remapping twice
    // gives the same result as once. Types outside the two groups, and even the invalid 90, come
    // back unchanged.
    for (uint32_t t : {5u, 23u, 24u, 27u, 41u}) EXPECT_EQ(RegTypeRemap(t), 24u) << t;
    EXPECT_EQ(RegTypeRemap(0), 0u);
    EXPECT_EQ(RegTypeRemap(90), 90u);
    EXPECT_TRUE(RegTypeIsPositionOutput(68));
    EXPECT_FALSE(RegTypeIsPositionOutput(8));
    EXPECT_TRUE(RegTypeIsStageOutput(70));
    EXPECT_FALSE(RegTypeIsStageOutput(71));
    EXPECT_TRUE(IsRegKind1(RegTypeProperty(44)));
    EXPECT_TRUE(IsRegKind2(RegTypeProperty(63)));
}

// Joins the googletest base with the shared fixture, so that each test gets its own compiler to
// build instructions with.
class RegTypeInstTest : public ::testing::Test, public test::CoreFixture {};

// One move is changed step by step, and each change is undone before the next, so that every
// negative answer has a single cause.
TEST_F(RegTypeInstTest, InstructionQueriesReadTheTable) {
    IRInst* mov = Make(IROp::MOV_V);
    mov->ops[0].type = 0;
    EXPECT_TRUE(mov->HasAllocatableDest());
    EXPECT_FALSE(mov->IsAllocatableWrite()); // no special mask byte
    EXPECT_TRUE(mov->IsPlainCopyCandidate());
    // A destination mask byte of 2 turns both answers round: the write now counts as an
    // allocatable one, and the move is no longer a plain copy.
    mov->SetDestMaskByte(1, 2);
    EXPECT_TRUE(mov->IsAllocatableWrite());
    EXPECT_FALSE(mov->IsPlainCopyCandidate());
    // Clearing the mask word removes the special byte, so the next negative answer can come only
    // from the negated source.
    mov->SetDestSwizzleWord(0);
    mov->SetNeg(1, true);
    EXPECT_FALSE(mov->IsPlainCopyCandidate());
    mov->SetNeg(1, false);
    mov->ops[0].type = 45; // CLI: property word non-zero
    EXPECT_FALSE(mov->IsPlainCopyCandidate());
    EXPECT_EQ(mov->GetRegTypeProperty(0), 0x401u);
    // The type goes back to 0, which was accepted at the start, so the refusal below is due to the
    // flag alone.
    mov->SetFlagBit(kFlagFixedOutput);
    mov->ops[0].type = 0;
    EXPECT_FALSE(mov->HasAllocatableDest());

    IRInst* def = Make(IROp::IR_LOAD_TEMP);
    def->ops[0].type = 63;
    mov->ops[1].type = 0;
    // Once a definition is attached, the property of a source operand is read from the destination
    // type of that definition. Operand 1 itself says type 0, yet the answer is 0x302, the property
    // of type 63.
    mov->SetOperandDef(1, def, &compiler);
    EXPECT_EQ(mov->GetRegTypeProperty(1), 0x302u);
    IRInst* exp = Make(IROp::EXPORT);
    exp->ops[0].type = 45;
    // Type 45 has property 0x401, but an opcode without a destination answers 0 for operand 0
    // whatever type is stored there.
    EXPECT_EQ(exp->GetRegTypeProperty(0), 0u); // no destination
    IRInst* undef = Make(IROp::IR_UNDEFINED);
    undef->ops[0].type = 0;
    // The opcode decides here: the destination has type 0, as the accepted move had, but an
    // undefined value is not allocatable.
    EXPECT_FALSE(undef->HasAllocatableDest());
}

} // namespace
} // namespace sc
