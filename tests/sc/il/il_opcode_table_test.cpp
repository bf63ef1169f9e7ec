#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "sc/il/ILOpcodeTable.h"
#include "sc/il/ILOpcodes.h"

namespace tevcl::il {
namespace {

TEST(ILOpcodeTable, RowsAreIndexedByOpcodeAndNamesAreUnique) {
    std::set<std::string> names;
    for (uint32_t i = 0; i < kILOpcodeCount; ++i) {
        const ILOpcodeInfo& row = kILOpcodeTable[i];
        EXPECT_EQ(row.opcode, i);
        ASSERT_NE(row.name, nullptr);
        EXPECT_TRUE(std::strncmp(row.name, "IL_OP_", 6) == 0 || std::strncmp(row.name, "IL_DCL_", 7) == 0) << row.name;
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_LE(row.dsts, 1);
        EXPECT_LE(row.supported, 1);
    }
    EXPECT_EQ(names.size(), 241u);
    EXPECT_EQ(FindILOpcode(241), nullptr);
    EXPECT_STREQ(ILOpcodeName(241), "");
}

TEST(ILOpcodeTable, SpotValues) {
    struct Spot {
        uint32_t op;
        const char* name;
        uint8_t dsts, srcs, extras;
        ILTextClass cls;
    } spots[] = {
        // clang-format off
      {0, "IL_OP_UNKNOWN", 0, 0, 0, ILTextClass::None},
      {3, "IL_OP_ADD", 1, 2, 0, ILTextClass::Plain},
      {7, "IL_OP_BREAKC", 0, 2, 0, ILTextClass::Special},
      {9, "IL_OP_CALLNZ", 0, 1, 1, ILTextClass::Plain},
      {15, "IL_OP_COMMENT", 0, 0, 1, ILTextClass::None},
      {28, "IL_OP_DEF", 1, 0, 4, ILTextClass::Def},
      {29, "IL_OP_DEFB", 1, 0, 1, ILTextClass::Plain},
      {40, "IL_OP_END", 0, 0, 0, ILTextClass::NoOperands},
      {71, "IL_OP_MOV", 1, 1, 0, ILTextClass::Plain},
      {118, "IL_DCL_CONST_BUFFER", 0, 1, 0, ILTextClass::Special},
      {121, "IL_DCL_LITERAL", 1, 0, 4, ILTextClass::Literal},
      {125, "IL_DCL_OUTPUT", 1, 0, 0, ILTextClass::Output},
      {126, "IL_DCL_INPUT", 1, 0, 0, ILTextClass::Input},
      {128, "IL_DCL_RESOURCE", 0, 0, 1, ILTextClass::Resource},
      {135, "IL_OP_RESINFO", 1, 1, 0, ILTextClass::Plain},
      {137, "IL_OP_SAMPLE_B", 1, 2, 0, ILTextClass::None},
      {210, "IL_OP_DCL_NUM_THREAD_PER_GROUP", 0, 0, 1, ILTextClass::ThreadCount},
      {239, "IL_OP_LDS_READ_XCHG", 1, 2, 0, ILTextClass::Plain},
      {240, "IL_OP_LDS_READ_CMP_XCHG", 1, 3, 0, ILTextClass::Plain},
        // clang-format on
    };
    for (const Spot& s : spots) {
        const ILOpcodeInfo* row = FindILOpcode(s.op);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, s.name);
        EXPECT_EQ(row->dsts, s.dsts) << s.name;
        EXPECT_EQ(row->srcs, s.srcs) << s.name;
        EXPECT_EQ(row->extras, s.extras) << s.name;
        EXPECT_EQ(row->textClass, s.cls) << s.name;
    }
    EXPECT_EQ(kILOpcodeTable[125].layout, ILLayout::ControlHigh);
    EXPECT_EQ(kILOpcodeTable[128].layout, ILLayout::ControlHigh);
    EXPECT_EQ(kILOpcodeTable[118].layout, ILLayout::ConstBuffer);
    EXPECT_EQ(kILOpcodeTable[15].layout, ILLayout::Comment);
    EXPECT_EQ(kILOpcodeTable[210].layout, ILLayout::ThreadCount);
}

TEST(ILOpcodeTable, ValidatorColumns) {
    uint32_t unsupported = 0, refused = 0;
    for (const ILOpcodeInfo& row : kILOpcodeTable) {
        unsupported += row.supported == 0;
        refused += row.validatorRefuses;
        uint32_t mask = 0xFFFFFFFFu;
        const uint32_t op = row.opcode;
        if (op == 66 || op == 67)
            mask = 0xE;
        else if ((op >= 191 && op <= 198) || (op >= 203 && op <= 206) || op == 208)
            mask = 0x6;
        else if (op >= 209)
            mask = 0xC;
        EXPECT_EQ(row.machineMask, mask) << row.name;
    }
    EXPECT_EQ(unsupported, 61u);
    EXPECT_EQ(refused, 2u);
    EXPECT_TRUE(kILOpcodeTable[0].validatorRefuses);
    EXPECT_TRUE(kILOpcodeTable[79].validatorRefuses);
    EXPECT_EQ(kILOpcodeTable[28].supported, 0);
    EXPECT_EQ(kILOpcodeTable[71].supported, 1);
    EXPECT_EQ(kILOpcodeTable[207].supported, 0);
}

} // namespace
} // namespace tevcl::il

#include "sc/il/ILTextKeywords.h"

namespace tevcl::il {
namespace {

TEST(ILTextKeywords, TablesAreConsistent) {
    // register names are sorted for the binary search
    const auto& names = text::kRegisterNames;
    EXPECT_EQ(std::size(names), 25u);
    for (size_t i = 1; i < std::size(names); ++i)
        EXPECT_LT(std::strcmp(names[i - 1].text, names[i].text), 0) << names[i].text;
    // every renamed opcode keeps a spelling, and aliases name opcodes that have text forms
    for (ILOpcode op : text::kRenamedOpcodes) {
        bool spelled = false;
        for (const text::MnemonicAlias& a : text::kMnemonicAliases) spelled |= a.opcode == op;
        EXPECT_TRUE(spelled) << ILOpcodeName(ToU32(op));
    }
    for (const text::MnemonicAlias& a : text::kMnemonicAliases)
        EXPECT_NE(kILOpcodeTable[ToU32(a.opcode)].textClass, ILTextClass::None) << a.text;
    // keywords are lower case and start with '_'
    for (const text::Keyword& k : text::kKeywords) {
        EXPECT_EQ(k.text[0], '_') << k.text;
        for (const char* p = k.text; *p; ++p) EXPECT_FALSE(*p >= 'A' && *p <= 'Z') << k.text;
    }
}

} // namespace
} // namespace tevcl::il
