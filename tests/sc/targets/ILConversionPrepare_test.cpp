// The IL-conversion tables the targets install, the unified target's preparation of
// its table before every shader, and the IL register map of each shader type.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "TargetTestSupport.h"
#include "sc/core/RegTypes.h"
#include "sc/il/ExpansionScript.h"
#include "sc/il/ILConversion.h"
#include "sc/il/ILOpcodes.h"
#include "sc/il/ILTokens.h"
#include "sc/targets/ILRegisterMaps.h"
#include "sc/targets/UnifiedTarget.h"

namespace sc {
namespace {

using testing_support::CompilerFixture;
using enum tevcl::il::ILOpcode;
using tevcl::il::ILOpcode;
using tevcl::il::ToU32;
using K = ILConversionKind;

// Checks how the unified targets rewrite one shared conversion table for the current chip and
// options, and which register map each shader type selects. Prepared makes a target current and
// runs its PrepareTables; Row and Live then read the result straight from the shared table. Since
// that table outlives a single preparation, the tests switch between chips in chosen orders to
// show that each preparation also undoes the one before. Expansion scripts are compared through
// ShapeOf, by their opcodes and literals, and the initial table serves as the unmodified
// reference.
class TargetsILConversion : public CompilerFixture {
protected:
    // The shared tables are reset before the base fixture starts and again after it ends, so edits
    // made by one test do not reach the next.
    void SetUp() override {
        ResetILConversionTables();
        CompilerFixture::SetUp();
    }
    void TearDown() override {
        CompilerFixture::TearDown();
        ResetILConversionTables();
    }
    const ILConversionTable& Live() const { return SharedILConversionTable(ILConversionTableId::Unified); }
    // Returns a reference into the live table, not a snapshot, so read it after the Prepared call
    // whose result is wanted.
    const ILConversionRecord& Row(ILOpcode op) const { return Live().rows[ToU32(op)]; }
    // The cast holds only for the unified kinds, 5 to 11. Kind 1, used at the end of the last
    // test, is the OXE0 pixel target and must not go through here.
    UnifiedTarget* Prepared(uint32_t kind) {
        auto* t = static_cast<UnifiedTarget*>(UseKind(kind));
        t->PrepareTables(compiler());
        return t;
    }
};

// The IR opcodes a script builds, in order, and the words its XS_FLOAT and XS_VEC4
// literals carry.
struct ScriptShape {
    std::vector<IROp> instructions;
    std::vector<uint32_t> literals;
};

// Walks the script one operation at a time: an operation word, then as many argument words as
// ExpansionScriptArgumentWords gives for it. The step has to count both, or an argument would be
// read as an operation; with four arguments, for example, the walk moves on by five words. Other
// operations are stepped over without being recorded, so two scripts that differ only in those
// have the same shape.
ScriptShape ShapeOf(ExpansionScriptId id) {
    ScriptShape shape;
    const ExpansionScriptWords s = GetExpansionScript(id);
    for (uint32_t i = 0; i < s.count;) {
        const uint32_t op = s.words[i];
        if (op == XS_INST) shape.instructions.push_back(static_cast<IROp>(s.words[i + 1]));
        if (op == XS_FLOAT || op == XS_VEC4)
            for (uint32_t k = 1; k <= ExpansionScriptArgumentWords(op); ++k) shape.literals.push_back(s.words[i + k]);
        i += 1 + ExpansionScriptArgumentWords(op);
    }
    return shape;
}

// Literals are compared as bit patterns, so a constant has to match exactly, with no rounding
// tolerance.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST_F(TargetsILConversion, TargetsInstallTheirTables) {
    // the compiler's default target is the OXE0 pixel target
    EXPECT_EQ(current()->ilConversionTable, &SharedILConversionTable(ILConversionTableId::Oxe0Pixel));
    for (uint32_t kind = 5; kind <= 11; ++kind)
        EXPECT_EQ(UseKind(kind)->ilConversionTable, &SharedILConversionTable(ILConversionTableId::Unified)) << kind;
    EXPECT_EQ(current()->GetILConversionTable(), current()->ilConversionTable);
}

TEST_F(TargetsILConversion, ShiftsMaskTheAmountOnTam0Only) {
    // One AND for the shift amount, then four shifts. The other chips are compared with exactly
    // four shifts, so a leftover AND would fail there.
    const std::vector<IROp> masked = {IROp::ANDi, IROp::LSHL_INT, IROp::LSHL_INT, IROp::LSHL_INT, IROp::LSHL_INT};
    Prepared(5);
    EXPECT_EQ(ShapeOf(Row(IL_OP_I_SHL).script).instructions, masked);
    EXPECT_EQ(ShapeOf(Row(IL_OP_I_SHR).script).instructions.front(), IROp::ANDi);
    EXPECT_EQ(ShapeOf(Row(IL_OP_I_SHR).script).instructions.back(), IROp::ASHR_INT);
    EXPECT_EQ(ShapeOf(Row(IL_OP_U_SHR).script).instructions.back(), IROp::LSHR_INT);
    for (uint32_t kind : {6u, 7u, 8u, 9u, 10u, 11u}) {
        Prepared(kind);
        EXPECT_EQ(ShapeOf(Row(IL_OP_I_SHL).script).instructions, std::vector<IROp>(4, IROp::LSHL_INT)) << kind;
        EXPECT_EQ(ShapeOf(Row(IL_OP_I_SHR).script).instructions, std::vector<IROp>(4, IROp::ASHR_INT)) << kind;
        EXPECT_EQ(ShapeOf(Row(IL_OP_U_SHR).script).instructions, std::vector<IROp>(4, IROp::LSHR_INT)) << kind;
    }
    // back on TAM0 the mask returns
    Prepared(5);
    // Kind 11 has just left the rows without the mask, so this passes only if preparation puts it
    // back as well as taking it out.
    EXPECT_EQ(ShapeOf(Row(IL_OP_I_SHL).script).instructions, masked);
}

TEST_F(TargetsILConversion, TrigonometryFollowsTheGeneration) {
    // Multiplying by 1/(2 pi) turns radians into whole turns: pi becomes 0.5.
    const uint32_t invTwoPi = Bits(0.15915494f);
    const std::vector<uint32_t> reduction = {Bits(static_cast<float>(M_PI)), Bits(static_cast<float>(2 * M_PI)),
                                             invTwoPi, Bits(0.5f)};
    auto twice = [](std::vector<uint32_t> v) {
        v.insert(v.end(), v.begin(), v.end());
        return v;
    };
    using I = IROp;
    // The vector forms expand to four separate instructions, hence the runs of four.
    std::vector<I> sin4(4, I::SIN), cos4(4, I::COS), fract4(4, I::FRACT_V);
    // Joins runs of opcodes into one expected list: {MUL_V, CNDE_V} followed by sin4 gives six
    // entries.
    auto cat = [](std::initializer_list<std::vector<I>> parts) {
        std::vector<I> v;
        for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    for (uint32_t kind : {8u, 10u, 11u}) {
        Prepared(kind);
        EXPECT_EQ(Row(IL_OP_SIN).kind, K::PROCESS_EXPANSION) << kind;
        EXPECT_EQ(ShapeOf(Row(IL_OP_SIN).script).instructions, (std::vector<I>{I::MUL_V, I::SIN})) << kind;
        EXPECT_EQ(ShapeOf(Row(IL_OP_SIN).script).literals, std::vector<uint32_t>{invTwoPi}) << kind;
        EXPECT_EQ(Row(IL_OP_COS).kind, K::PROCESS_EXPANSION);
        EXPECT_EQ(ShapeOf(Row(IL_OP_COS).script).instructions, (std::vector<I>{I::MUL_V, I::COS}));
        for (ILOpcode op : {IL_OP_SINCOS, IL_OP_DXSINCOS})
            EXPECT_EQ(ShapeOf(Row(op).script).instructions, (std::vector<I>{I::MUL_V, I::COS, I::SIN}));
        EXPECT_EQ(ShapeOf(Row(IL_OP_SIN_VEC).script).instructions, cat({{I::MUL_V, I::CNDE_V}, sin4}));
        EXPECT_EQ(ShapeOf(Row(IL_OP_COS_VEC).script).instructions, cat({{I::MUL_V}, cos4}));
        // The tangent is built as sine times the reciprocal of cosine, and the single literal
        // shows that one scaled angle feeds both.
        EXPECT_EQ(ShapeOf(Row(IL_OP_TAN).script).instructions,
                  (std::vector<I>{I::MUL_V, I::SIN, I::COS, I::RECIP_IEEE, I::MUL_V}));
        EXPECT_EQ(ShapeOf(Row(IL_OP_TAN).script).literals, std::vector<uint32_t>{invTwoPi});
    }
    // the next first-generation shader turns the sine back into a direct conversion
    for (uint32_t kind : {5u, 6u, 7u, 9u}) {
        // Kind 8 first fills the rows with expansions, so the checks below show that the next
        // preparation removes them rather than finding rows nobody had touched.
        Prepared(8);
        Prepared(kind);
        for (ILOpcode op : {IL_OP_SIN, IL_OP_COS}) {
            EXPECT_EQ(Row(op).kind, K::PROCESS_CONVERSION) << kind;
            // Going back to a direct conversion has to clear the script as well as change the
            // kind.
            EXPECT_EQ(Row(op).script, ExpansionScriptId::None) << kind;
        }
        EXPECT_EQ(Row(IL_OP_SIN).irOpcode, Op(I::SIN));
        EXPECT_EQ(Row(IL_OP_COS).irOpcode, Op(I::COS));
        for (ILOpcode op : {IL_OP_SINCOS, IL_OP_DXSINCOS})
            EXPECT_EQ(ShapeOf(Row(op).script).instructions, (std::vector<I>{I::MOV_V, I::COS, I::SIN}));
        EXPECT_EQ(ShapeOf(Row(IL_OP_SIN_VEC).script).instructions,
                  cat({{I::MULADD_V}, fract4, {I::MULADD_V, I::CNDE_V}, sin4}));
        // Sixteen words in all: the four reduction constants, repeated four times in this order.
        EXPECT_EQ(ShapeOf(Row(IL_OP_SIN_VEC).script).literals, twice(twice(reduction)));
        EXPECT_EQ(ShapeOf(Row(IL_OP_COS_VEC).script).instructions, cat({{I::MULADD_V}, fract4, {I::MULADD_V}, cos4}));
        EXPECT_EQ(ShapeOf(Row(IL_OP_TAN).script).instructions,
                  (std::vector<I>{I::MOV_V, I::SIN, I::COS, I::RECIP_IEEE, I::MUL_V}));
        EXPECT_TRUE(ShapeOf(Row(IL_OP_TAN).script).literals.empty());
    }
    // what a first-generation target prepares is the table's initial contents
    const ILConversionTable& initial = InitialILConversionTable(ILConversionTableId::Unified);
    // The loop above ended on kind 9, so the live rows compared here are the ones that chip
    // prepared.
    for (ILOpcode op : {IL_OP_SIN, IL_OP_COS, IL_OP_SINCOS, IL_OP_DXSINCOS, IL_OP_SIN_VEC, IL_OP_COS_VEC, IL_OP_TAN}) {
        EXPECT_EQ(Row(op).kind, initial.rows[ToU32(op)].kind);
        EXPECT_EQ(Row(op).script, initial.rows[ToU32(op)].script);
    }
}

TEST_F(TargetsILConversion, DoublePrecisionKinds) {
    // These are opcode numbers used directly as row indices; 199 to 202 and 207 are left out of
    // the set.
    const std::vector<uint32_t> overlay = {191, 192, 193, 194, 195, 196, 197, 198, 203, 204, 205, 206, 208};
    const ILConversionTable& initial = InitialILConversionTable(ILConversionTableId::Unified);
    // with option 131 off every overlay opcode keeps its stored kind on every unified target
    for (uint32_t kind = 5; kind <= 11; ++kind) {
        UseKind(kind);
        compiler()->ClearOption(131);
        // Plants a wrong kind in record 0, so the check below shows that PrepareTables writes the
        // record instead of leaving it as it was.
        SharedILConversionTable(ILConversionTableId::Unified).MutableRecord(0).kind = K::PROCESS_SPECIAL;
        current()->PrepareTables(compiler());
        for (uint32_t op : overlay) EXPECT_EQ(Live().rows[op].kind, initial.rows[op].kind) << kind << " " << op;
        EXPECT_EQ(Live().rows[0].kind, K::PROCESS_ERROR) << "record 0 ends with kind 2";
    }
    // with it on, the first-generation chips but TAM3 lack double precision
    struct Case {
        // The order crosses both ways: 6 to 7 has to bring the stored kinds back after they became
        // errors, and 8 to 9 has to turn them into errors again.
        uint32_t kind;
        bool doubles;
    } cases[] = {{5, false}, {6, false}, {7, true}, {8, true}, {9, false}, {10, true}, {11, true}};
    for (const Case& c : cases) {
        UseKind(c.kind);
        // The option has to be set before PrepareTables runs, because that call settles the kinds.
        compiler()->SetOption(131);
        current()->PrepareTables(compiler());
        for (uint32_t op : overlay)
            EXPECT_EQ(Live().rows[op].kind, c.doubles ? initial.rows[op].kind : K::PROCESS_ERROR_OP_FLT64)
                << c.kind << " " << op;
        EXPECT_EQ(Live().rows[0].kind, K::PROCESS_ERROR);
        // Only the kind is switched. The script stays in the row even while the opcode is an
        // error, so restoring the kind is enough to make it usable again.
        EXPECT_EQ(Live().rows[ToU32(IL_OP_DEQ)].script, initial.rows[ToU32(IL_OP_DEQ)].script);
    }
}

// The IR register type's name in a map, or "none".
std::string Mapped(const int32_t* map, tevcl::il::ILRegType type) {
    const auto t = static_cast<uint32_t>(type);
    if (map[2 * t] != static_cast<int32_t>(t)) return "pair out of order";
    return map[2 * t + 1] < 0 ? "none" : GetRegTypeRow(static_cast<uint32_t>(map[2 * t + 1])).name;
}

TEST_F(TargetsILConversion, EachShaderTypeSelectsItsRegisterMap) {
    using R = tevcl::il::ILRegType;
    UnifiedTarget* t = Prepared(8);
    // The shader type sits at bit 16 and up: 0 is vertex, 1 pixel, 2 geometry and 3 compute.
    ApplyILShaderType(1u << 16, compiler());
    EXPECT_EQ(t->ilRegisterMap, kPixelILRegisterMap);
    ApplyILShaderType(0u << 16, compiler());
    EXPECT_EQ(t->ilRegisterMap, kVertexILRegisterMap);
    ApplyILShaderType(2u << 16, compiler());
    EXPECT_EQ(t->ilRegisterMap, kGeometryILRegisterMap);
    // Plants a value other than 256, so the check below shows that selecting a compute program
    // sets the count itself.
    t->floatConstCount = 7;
    ApplyILShaderType(3u << 16, compiler());
    EXPECT_EQ(t->ilRegisterMap, kVertexILRegisterMap) << "compute programs take the vertex map";
    EXPECT_EQ(t->floatConstCount, 256u);

    // Names are listed in the order pixel, vertex, geometry. DeclaredInput differs in all three,
    // so it would expose any two maps being swapped.
    struct Case {
        R type;
        const char *pixel, *vertex, *geometry;
    } cases[] = {
        {R::Temp, "R", "R", "R"},
        {R::Const, "C", "C", "C"},
        {R::Bool, "B", "B", "B"},
        {R::IntConst, "I", "I", "I"},
        {R::Addr, "SA", "SA", "SA"},
        {R::Input, "IN", "V", "V"},
        {R::DeclaredInput, "PIVO", "V", "Vx"},
        {R::DeclaredOutput, "EC", "PIVO", "PIVO"},
        {R::Output, "none", "PIVO", "PIVO"},
        {R::OPos, "none", "EP", "EP"},
        {R::OColor, "EC", "none", "none"},
        {R::ODepth, "EZ", "none", "none"},
        {R::VFace, "FACE", "none", "none"},
        {R::VWinCoord, "WP", "none", "none"},
        {R::Tex, "INTEX", "INTEX", "INTEX"},
        {R::PriColor, "INC0", "INC0", "INC0"},
        {R::OFog, "INFOG", "INFOG", "INFOG"},
        {R::VTid, "none", "TID", "none"},
        {R::VTGroupId, "none", "T_BID", "none"},
        {R::IndexedTemp, "SMB", "SMB", "SMB"},
        {R::ConstBuffer, "cb", "cb", "cb"},
        {R::Literal, "K", "K", "K"},
        {R::Global, "G", "G", "G"},
        {R::Mem, "MEM", "MEM", "MEM"},
        {R::Unused29, "none", "none", "none"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Mapped(kPixelILRegisterMap, c.type), c.pixel) << static_cast<uint32_t>(c.type);
        EXPECT_EQ(Mapped(kVertexILRegisterMap, c.type), c.vertex) << static_cast<uint32_t>(c.type);
        EXPECT_EQ(Mapped(kGeometryILRegisterMap, c.type), c.geometry) << static_cast<uint32_t>(c.type);
    }
    // the index forms the operand translation rewrites operands to
    const struct {
        uint32_t il;
        const char* ir;
    } index[] = {{46, "CBI"}, {47, "CLI"}, {48, "VLI"}, {50, "TBI"}};
    for (const auto& i : index) EXPECT_STREQ(GetRegTypeRow(kPixelILRegisterMap[2 * i.il + 1]).name, i.ir);
    // every pair names its IL type, and a register type or none
    for (const int32_t* map : {kPixelILRegisterMap, kVertexILRegisterMap, kGeometryILRegisterMap}) {
        // Covers the types the name table above leaves out. Mapped reads any negative entry as
        // none, but here -1 is the only negative value accepted.
        for (uint32_t il = 0; il < kILRegisterMapTypes; ++il) {
            EXPECT_EQ(map[2 * il], static_cast<int32_t>(il));
            EXPECT_TRUE(map[2 * il + 1] == -1 || (map[2 * il + 1] >= 0 && map[2 * il + 1] < 90)) << il;
        }
    }
    // the OXE0 pixel target reads pixel programs with the pixel map
    UseKind(1);
    // The variable t still refers to the target of kind 8, so the result is read through
    // current().
    ApplyILShaderType(1u << 16, compiler());
    EXPECT_EQ(current()->ilRegisterMap, kPixelILRegisterMap);
}

} // namespace
} // namespace sc
