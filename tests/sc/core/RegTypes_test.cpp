#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "CoreTestSupport.h"
#include "sc/core/RegTypes.h"

namespace sc {
namespace {

TEST(RegTypeTable, RowsAreIndexedAndNamed) {
    for (uint32_t t = 0; t < kRegTypeCount; ++t) {
        const RegTypeRow& r = GetRegTypeRow(t);
        EXPECT_EQ(r.type, t);
        ASSERT_NE(r.name, nullptr);
        EXPECT_GT(std::strlen(r.name), 0u);
    }
    EXPECT_EQ(FindRegTypeRow(90), nullptr);
    EXPECT_STREQ(GetRegTypeRow(0).name, "R");
    EXPECT_STREQ(GetRegTypeRow(19).name, "P");
    EXPECT_STREQ(GetRegTypeRow(78).name, "P"); // the name occurs twice
    EXPECT_STREQ(GetRegTypeRow(89).name, "BARY_COORD");
}

TEST(RegTypeTable, SpotValuesAndClassCounts) {
    struct Spot {
        uint32_t type, flags, dims, property;
        RegClass cls;
    };
    const Spot spots[] = {
        {2, 0x2d0, 1, 0, RegClass::Const},         {13, 0x2c0, 2, 0, RegClass::Const},
        {16, 0x101, 0, 0, RegClass::TempEntryCopy}, {17, 0x101, 0, 0, RegClass::TempTargetInputCopy},
        {19, 0x201, 0, 0, RegClass::PlainFixedClaimed}, {23, 0xb03, 0, 0, RegClass::Input},
        {25, 0x703, 0, 0, RegClass::Input},        {43, 0x2c0, 4, 0x402, RegClass::Resource},
        {44, 0x80, 0, 0x301, RegClass::PlainIdNumber}, {45, 0x2c0, 3, 0x401, RegClass::Index},
        {48, 0, 0, 0, RegClass::PlainFixedId32},   {54, 0, 0, 0, RegClass::None},
        {60, 0x340, 0, 0, RegClass::Vertex},       {72, 0x80, 0, 0, RegClass::ImmConstBuffer},
        {75, 0x2, 0, 0x102, RegClass::Index},      {81, 0x200, 0, 0, RegClass::Sr},
        {84, 0x1, 0, 0, RegClass::TempThreadId},   {87, 0, 0, 0x502, RegClass::Resource},
    };
    for (const Spot& s : spots) {
        const RegTypeRow& r = GetRegTypeRow(s.type);
        EXPECT_EQ(r.flags, s.flags) << s.type;
        EXPECT_EQ(r.dims, s.dims) << s.type;
        EXPECT_EQ(r.property, s.property) << s.type;
        EXPECT_EQ(r.regClass, s.cls) << s.type;
    }
    std::map<RegClass, int> counts;
    for (uint32_t t = 0; t < kRegTypeCount; ++t)
        ++counts[GetRegTypeRow(t).regClass];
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

TEST(RegTypeTable, FlagQueries) {
    int flag9 = 0;
    for (uint32_t t = 0; t < kRegTypeCount; ++t)
        flag9 += RegTypeFlag9(t) ? 1 : 0;
    EXPECT_EQ(flag9, 22);
    EXPECT_TRUE(RegTypeIsGprValue(0));
    EXPECT_FALSE(RegTypeIsGprValue(2));
    EXPECT_TRUE(RegTypeIsGprOrC(2));
    EXPECT_FALSE(RegTypeIsGprOrC(13));
    EXPECT_TRUE(RegTypeIsConstant(13));
    EXPECT_TRUE(RegTypeIsConstantFile(72));
    EXPECT_TRUE(RegTypeIsShaderInput(89));
    EXPECT_FALSE(RegTypeIsGprValue(90));
    EXPECT_EQ(RegTypeRemap(25), 25u);
    EXPECT_EQ(RegTypeRemap(26), 25u);
    for (uint32_t t : {5u, 23u, 24u, 27u, 41u})
        EXPECT_EQ(RegTypeRemap(t), 24u) << t;
    EXPECT_EQ(RegTypeRemap(0), 0u);
    EXPECT_EQ(RegTypeRemap(90), 90u);
    EXPECT_TRUE(RegTypeIsPositionOutput(68));
    EXPECT_FALSE(RegTypeIsPositionOutput(8));
    EXPECT_TRUE(RegTypeIsStageOutput(70));
    EXPECT_FALSE(RegTypeIsStageOutput(71));
    EXPECT_TRUE(IsRegKind1(RegTypeProperty(44)));
    EXPECT_TRUE(IsRegKind2(RegTypeProperty(63)));
}

class RegTypeInstTest : public ::testing::Test, public test::CoreFixture {};

TEST_F(RegTypeInstTest, InstructionQueriesReadTheTable) {
    IRInst* mov = Make(IROp::MOV_V);
    mov->ops[0].type = 0;
    EXPECT_TRUE(mov->HasAllocatableDest());
    EXPECT_FALSE(mov->IsAllocatableWrite()); // no special mask byte
    EXPECT_TRUE(mov->IsPlainCopyCandidate());
    mov->SetDestMaskByte(1, 2);
    EXPECT_TRUE(mov->IsAllocatableWrite());
    EXPECT_FALSE(mov->IsPlainCopyCandidate());
    mov->SetDestSwizzleWord(0);
    mov->SetNeg(1, true);
    EXPECT_FALSE(mov->IsPlainCopyCandidate());
    mov->SetNeg(1, false);
    mov->ops[0].type = 45; // CLI: property word non-zero
    EXPECT_FALSE(mov->IsPlainCopyCandidate());
    EXPECT_EQ(mov->GetRegTypeProperty(0), 0x401u);
    mov->SetFlagBit(kFlagFixedOutput);
    mov->ops[0].type = 0;
    EXPECT_FALSE(mov->HasAllocatableDest());

    IRInst* def = Make(IROp::IR_LOAD_TEMP);
    def->ops[0].type = 63;
    mov->ops[1].type = 0;
    mov->SetOperandDef(1, def, &compiler);
    EXPECT_EQ(mov->GetRegTypeProperty(1), 0x302u);
    IRInst* exp = Make(IROp::EXPORT);
    exp->ops[0].type = 45;
    EXPECT_EQ(exp->GetRegTypeProperty(0), 0u); // no destination
    IRInst* undef = Make(IROp::IR_UNDEFINED);
    undef->ops[0].type = 0;
    EXPECT_FALSE(undef->HasAllocatableDest());
}

} // namespace
} // namespace sc
