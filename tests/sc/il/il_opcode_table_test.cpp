/*
 * Pins the contents of the opcode table and of the text keyword tables to values written out by
 * hand, so that a changed, added or shifted row fails a test. The first test proves that a row's
 * index equals its opcode number. The later tests rely on this when they index the table directly,
 * and go on to compare names, operand counts, token layouts and the validator's columns. The
 * keyword test then ties the spelling tables back to the opcode table through their opcode fields.
 * The tests read constant tables and share no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "sc/il/ILOpcodeTable.h"
#include "sc/il/ILOpcodes.h"

namespace tevcl::il {
namespace {

// A row inserted or left out in the middle shifts the rows after it, and the comparison of index
// and opcode then fails from the first shifted row on.
TEST(ILOpcodeTable, RowsAreIndexedByOpcodeAndNamesAreUnique) {
    std::set<std::string> names;
    for (uint32_t i = 0; i < kILOpcodeCount; ++i) {
        const ILOpcodeInfo& row = kILOpcodeTable[i];
        EXPECT_EQ(row.opcode, i);
        // This stops the test rather than going on, because strncmp and the std::string built for
        // the set below must not be given a null pointer.
        ASSERT_NE(row.name, nullptr);
        // The lengths 6 and 7 cover the prefixes up to and including their last underscore, so the
        // rest of the name is left unchecked here.
        EXPECT_TRUE(std::strncmp(row.name, "IL_OP_", 6) == 0 || std::strncmp(row.name, "IL_DCL_", 7) == 0) << row.name;
        // The second member of insert's result is false when the name was already in the set,
        // which catches a row copied without renaming it.
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        // Counts operands as written in the stream, not registers touched: TRANSPOSE has one
        // destination here although it stands for four registers.
        EXPECT_LE(row.dsts, 1);
        EXPECT_LE(row.supported, 1);
    }
    EXPECT_EQ(names.size(), 241u);
    // 241 is the first number past the last row, 240. The lookup answers null there instead of
    // reading beyond the table, while the name function still returns a string that can be
    // compared or printed.
    EXPECT_EQ(FindILOpcode(241), nullptr);
    EXPECT_STREQ(ILOpcodeName(241), "");
}

// Opcodes are given as plain numbers here, so a renumbering shows up even if the enum and the
// table were changed together. The operand count test further down goes through the enum and would
// not notice that.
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
        // Compares the characters. EXPECT_EQ on two char pointers would compare addresses, which
        // may differ for equal text.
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
    // bit 29 announces an address-offset token on these nine only: load, the samples,
    // fetch4 and getlod
    const std::set<uint32_t> offset = {134, 136, 137, 138, 139, 140, 141, 199, 201};
    // Comparing two booleans checks both directions: the nine listed opcodes must have the Sample
    // layout, and a row outside the set must not. RESINFO, 135, lies between two listed numbers
    // and has to give false on both sides.
    for (const ILOpcodeInfo& row : kILOpcodeTable)
        EXPECT_EQ(row.layout == ILLayout::Sample, offset.count(row.opcode) == 1) << row.name;
}

// Destinations, sources and extra tokens of every opcode, as the IL token format lists
// them. IL_OP_RESINFO is the one departure: the text translator writes a destination
// before its source, so the table gives it (1, 1, 0), and the reader and the
// translation follow the stream as written.
TEST(ILOpcodeTable, OperandCountsOfTheTokenFormat) {
    using enum ILOpcode;
    // One combination of counts together with the opcodes that share it, so a new opcode is added
    // to the list that matches its operands.
    struct Group {
        uint8_t dsts, srcs, extras;
        std::vector<ILOpcode> opcodes;
    };
    const Group groups[] = {
        // clang-format off
            {1, 1, 0, {IL_OP_ABS, IL_OP_ACOS, IL_OP_ASIN, IL_OP_ATAN, IL_OP_CLG, IL_OP_COLORCLAMP, IL_OP_COS, IL_OP_DET, IL_OP_DSX, IL_OP_DSY, IL_OP_EXN, IL_OP_EXP, IL_OP_EXPP, IL_OP_FLR, IL_OP_FRC, IL_OP_FWIDTH, IL_OP_INITV, IL_OP_LEN, IL_OP_LIT, IL_OP_LN, IL_OP_LOD, IL_OP_LOG, IL_OP_LOGP, IL_OP_MEMEXPORT, IL_OP_MEMIMPORT, IL_OP_MOV, IL_OP_MOVA, IL_OP_NOISE, IL_OP_NRM, IL_OP_PIREDUCE, IL_OP_PROJECT, IL_OP_RCP, IL_OP_RND, IL_OP_RSQ, IL_OP_SGN, IL_OP_SIN, IL_OP_SINCOS, IL_OP_SQRT, IL_OP_TAN, IL_OP_TEXLD, IL_OP_TEXLDMS, IL_OP_TEXWEIGHT, IL_OP_TRANSPOSE, IL_OP_TRC, IL_OP_LOAD, IL_OP_SAMPLE, IL_OP_I_NOT, IL_OP_I_NEGATE, IL_OP_FTOI, IL_OP_FTOU, IL_OP_ITOF, IL_OP_UTOF, IL_OP_EXP_VEC, IL_OP_LOG_VEC, IL_OP_ROUND_NEAR, IL_OP_ROUND_NEG_INF, IL_OP_ROUND_PLUS_INF, IL_OP_ROUND_ZERO, IL_OP_RSQ_VEC, IL_OP_SIN_VEC, IL_OP_COS_VEC, IL_OP_SQRT_VEC, IL_OP_INV_MOV, IL_OP_D_FREXP, IL_OP_D_2_F, IL_OP_F_2_D, IL_OP_D_FRAC, IL_OP_FETCH4, IL_OP_GETLOD, IL_OP_SAMPLEPOS, IL_OP_LDS_READ_VEC, IL_OP_LDS_WRITE_VEC, IL_OP_LDS_RAW_LD}},
            {1, 2, 0, {IL_OP_ADD, IL_OP_CMOV, IL_OP_CRS, IL_OP_DIST, IL_OP_DIV, IL_OP_DP3, IL_OP_DP4, IL_OP_DST, IL_OP_MAX, IL_OP_MIN, IL_OP_MMUL, IL_OP_MOD, IL_OP_MUL, IL_OP_POW, IL_OP_REFLECT, IL_OP_SET, IL_OP_SUB, IL_OP_TEXLDB, IL_OP_SAMPLE_B, IL_OP_SAMPLE_L, IL_OP_SAMPLE_C, IL_OP_SAMPLE_C_LZ, IL_OP_I_OR, IL_OP_I_XOR, IL_OP_I_ADD, IL_OP_I_MAX, IL_OP_I_MIN, IL_OP_I_MUL, IL_OP_I_MUL_HIGH, IL_OP_I_EQ, IL_OP_I_GE, IL_OP_I_LT, IL_OP_I_NE, IL_OP_I_SHL, IL_OP_I_SHR, IL_OP_U_SHR, IL_OP_U_DIV, IL_OP_U_MOD, IL_OP_U_MAX, IL_OP_U_MIN, IL_OP_U_LT, IL_OP_U_GE, IL_OP_U_MUL, IL_OP_U_MUL_HIGH, IL_OP_AND, IL_OP_EQ, IL_OP_GE, IL_OP_LT, IL_OP_NE, IL_OP_DP2, IL_OP_D_ADD, IL_OP_D_MUL, IL_OP_D_LDEXP, IL_OP_DNE, IL_OP_DEQ, IL_OP_DGE, IL_OP_DLT, IL_OP_D_DIV, IL_OP_LDS_READ_ADD, IL_OP_LDS_READ_SUB, IL_OP_LDS_READ_RSUB, IL_OP_LDS_READ_MIN, IL_OP_LDS_READ_MAX, IL_OP_LDS_READ_UMIN, IL_OP_LDS_READ_UMAX, IL_OP_LDS_READ_AND, IL_OP_LDS_READ_OR, IL_OP_LDS_READ_XOR, IL_OP_LDS_READ_XCHG}},
            {1, 3, 0, {IL_OP_CLAMP, IL_OP_CMP, IL_OP_DP2ADD, IL_OP_FACEFORWARD, IL_OP_LRP, IL_OP_MAD, IL_OP_TEXLDD, IL_OP_DXSINCOS, IL_OP_SAMPLE_G, IL_OP_I_MAD, IL_OP_U_MAD, IL_OP_CMOV_LOGICAL, IL_OP_D_MULADD, IL_OP_LDS_READ_CMP_XCHG}},
            {0, 1, 0, {IL_OP_IFNZ, IL_OP_KILL, IL_OP_LOOP, IL_OP_BREAK_LOGICALZ, IL_OP_BREAK_LOGICALNZ, IL_OP_CONTINUE_LOGICALZ, IL_OP_CONTINUE_LOGICALNZ, IL_OP_IF_LOGICALZ, IL_OP_IF_LOGICALNZ, IL_OP_SWITCH, IL_OP_RET_LOGICALZ, IL_OP_RET_LOGICALNZ, IL_DCL_CONST_BUFFER, IL_DCL_INDEXED_TEMP_ARRAY, IL_OP_DISCARD_LOGICALZ, IL_OP_DISCARD_LOGICALNZ, IL_OP_RESINFO, IL_DCL_PERSIST, IL_OP_DCL_SHARED_TEMP}},
            {0, 2, 0, {IL_OP_BREAKC, IL_OP_CONTINUEC, IL_OP_DCLARRAY, IL_OP_IFC, IL_OP_LDS_RAW_STORE, IL_OP_LDS_ADD, IL_OP_LDS_SUB, IL_OP_LDS_RSUB, IL_OP_LDS_MIN, IL_OP_LDS_MAX, IL_OP_LDS_UMIN, IL_OP_LDS_UMAX, IL_OP_LDS_AND, IL_OP_LDS_OR, IL_OP_LDS_XOR}},
            {0, 1, 1, {IL_OP_CALLNZ, IL_OP_CALL_LOGICALZ, IL_OP_CALL_LOGICALNZ}},
            {1, 0, 0, {IL_OP_DCLDEF, IL_OP_DCLPI, IL_OP_DCLPIN, IL_OP_DCLPP, IL_OP_DCLV, IL_OP_DCLVOUT, IL_DCL_OUTPUT, IL_DCL_INPUT, IL_OP_SAMPLEINFO}},
            {1, 0, 1, {IL_OP_DEFB}},
            {1, 0, 4, {IL_OP_DEF, IL_DCL_LITERAL}},
            {0, 0, 1, {IL_OP_CALL, IL_OP_COMMENT, IL_OP_FUNC, IL_OP_PRECOMP, IL_OP_CASE, IL_DCL_RESOURCE, IL_OP_DCL_NUM_THREAD_PER_GROUP, IL_OP_DCL_TOTAL_NUM_THREAD_GROUP}},
            {0, 0, 0, {IL_OP_UNKNOWN, IL_OP_BREAK, IL_OP_CONTINUE, IL_OP_DCLPT, IL_OP_ELSE, IL_OP_END, IL_OP_ENDIF, IL_OP_ENDLOOP, IL_OP_ENDMAIN, IL_OP_NOP, IL_OP_RET, IL_OP_DEFAULT, IL_OP_ENDSWITCH, IL_OP_ENDINLINEFUNC, IL_OP_WHILE, IL_OP_RET_DYN, IL_DCL_INPUT_PRIMITIVE, IL_DCL_MAX_OUTPUT_VERTEX_COUNT, IL_DCL_ODEPTH, IL_DCL_OUTPUT_TOPOLOGY, IL_DCL_VPRIM, IL_OP_CUT, IL_OP_EMIT, IL_OP_EMIT_THEN_CUT, IL_OP_SCATTER, IL_OP_DCL_LDS_SIZE_PER_THREAD, IL_OP_DCL_LDS_SHARING_MODE, IL_OP_FENCE}},
        // clang-format on
    };
    std::set<uint32_t> seen;
    for (const Group& g : groups) {
        for (ILOpcode op : g.opcodes) {
            // Indexing by the enum value finds the right row because the first test holds index
            // and opcode equal.
            const ILOpcodeInfo& row = kILOpcodeTable[ToU32(op)];
            // An opcode listed in two groups fails here, even where the counts of one group would
            // match its row.
            EXPECT_TRUE(seen.insert(ToU32(op)).second) << row.name;
            const bool resinfo = op == IL_OP_RESINFO;
            // RESINFO is listed with the {0, 1, 0} group, so its destination count alone is
            // replaced by 1; its one source and zero extras are still compared with the group.
            EXPECT_EQ(row.dsts, resinfo ? 1 : g.dsts) << row.name;
            EXPECT_EQ(row.srcs, g.srcs) << row.name;
            EXPECT_EQ(row.extras, g.extras) << row.name;
        }
    }
    // Since duplicates were refused above, reaching the table's size proves that no opcode was
    // left out of the groups.
    EXPECT_EQ(seen.size(), kILOpcodeCount);
}

TEST(ILOpcodeTable, ValidatorColumns) {
    uint32_t unsupported = 0, refused = 0;
    for (const ILOpcodeInfo& row : kILOpcodeTable) {
        // The comparison adds 1 for a row whose supported column is 0 and nothing otherwise.
        unsupported += row.supported == 0;
        refused += row.validatorRefuses;
        uint32_t mask = 0xFFFFFFFFu;
        const uint32_t op = row.opcode;
        // The branches are tried in order and a row that matches none keeps the full mask. For
        // example 206 and 208 expect 0x6, 207 between them expects 0xFFFFFFFF, and 209 up to the
        // last row expect 0xC.
        if (op == 66 || op == 67)
            mask = 0xE;
        else if ((op >= 191 && op <= 198) || (op >= 203 && op <= 206) || op == 208)
            mask = 0x6;
        else if (op >= 209)
            mask = 0xC;
        EXPECT_EQ(row.machineMask, mask) << row.name;
    }
    // Of 241 rows, 61 unsupported leaves 180 supported. Changing the supported column of a single
    // row means changing this number too.
    EXPECT_EQ(unsupported, 61u);
    // A total of two, together with the two rows named below, fixes the whole column: no third row
    // can refuse.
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
    // The size is pinned, so adding or removing a register name means updating this number.
    EXPECT_EQ(std::size(names), 25u);
    // Starts at 1 because each name is compared with the one before it. The comparison is strict,
    // so a duplicate fails as well as a wrong order, and the order is that of strcmp, byte by
    // byte.
    for (size_t i = 1; i < std::size(names); ++i)
        EXPECT_LT(std::strcmp(names[i - 1].text, names[i].text), 0) << names[i].text;
    // every renamed opcode keeps a spelling, and aliases name opcodes that have text forms
    for (ILOpcode op : text::kRenamedOpcodes) {
        bool spelled = false;
        // Gathers over the whole alias table, since one matching alias is enough and an opcode may
        // have several.
        for (const text::MnemonicAlias& a : text::kMnemonicAliases) spelled |= a.opcode == op;
        EXPECT_TRUE(spelled) << ILOpcodeName(ToU32(op));
    }
    // An alias for an opcode of text class None would give a spelling to something without a text
    // form.
    for (const text::MnemonicAlias& a : text::kMnemonicAliases)
        EXPECT_NE(kILOpcodeTable[ToU32(a.opcode)].textClass, ILTextClass::None) << a.text;
    // keywords are lower case and start with '_'
    for (const text::Keyword& k : text::kKeywords) {
        EXPECT_EQ(k.text[0], '_') << k.text;
        // Refuses the letters A to Z only, so digits and further underscores may appear in a
        // keyword.
        for (const char* p = k.text; *p; ++p) EXPECT_FALSE(*p >= 'A' && *p <= 'Z') << k.text;
    }
}

} // namespace
} // namespace tevcl::il
