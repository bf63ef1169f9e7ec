// The translation helpers: source modifiers and destinations from IL
// operands, literal and client constants, and the expansions (cube-map
// coordinates, gradient samples, array loads, LDS addressing, geometry
// vertex inputs) evaluated on sample values.
#include <cmath>
#include <vector>

#include "sc/core/BitSet.h"
#include "sc/core/SCInterface.h"
#include "sc/core/VRegInfo.h"
#include "sc/il/ILOpcodes.h"
#include "sc/il/ILSourceModifiers.h"
#include "sc/il/ILTokens.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc::translation_test {
namespace {

using tevcl::il::ILOpcode;
using tevcl::il::ILRegType;
using tevcl::il::kILRegModifierFollows;
using tevcl::il::MakeILRegisterToken;
using tevcl::il::ToU32;

// Builds one IL register token. The tests use it as a word of a token stream and as the first word
// of an operand array handed to a graph helper.
constexpr uint32_t Reg(ILRegType t, uint32_t n) { return MakeILRegisterToken(t, n); }
// Packs four channel selectors one byte each, x in the lowest byte, so Sw(3, 2, 1, 0) is
// 0x00010203. Selectors 0 to 3 are channels; the cases below also use 4, 5 and 6.
constexpr uint32_t Sw(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 8 | z << 16 | w << 24; }
constexpr uint32_t kR = 0;
// The IL register type as a plain number, as DefineLiteral and SetComponentDefault take it.
// Register and regTable->Find take IR types instead, and the two numberings must not be mixed: IL
// Bool is looked up as IR type 3, IL Const as 2.
constexpr uint32_t T(ILRegType t) { return static_cast<uint32_t>(t); }

class Helpers : public TranslationTest {};

// ---- Source modifiers and destinations. ----

TEST_F(Helpers, SourceModifiersNegateOnlyWhenEveryComponentIsNegated) {
    ASSERT_NE(EmptyGraph(), nullptr);
    struct Case {
        uint32_t modifier; // 0: no modifier token
        uint32_t select;
        uint32_t swizzle;
        bool neg, abs;
    };
    // Each nibble of the modifier holds a selector in its low three bits and a negate flag in its
    // top bit, x in the lowest nibble. 0x0123 therefore reads w, z, y, x, and or-ing 0x8888
    // negates all four channels. In 0x5410 the nibbles 4 and 5 become selectors 5 and 6. A select
    // word is looked up through the nibbles: with 0x0123, select byte 0 yields channel 3, while
    // byte 4 passes through as 4.
    const Case cases[] = {
        {0, kSwizzleIdentity, kSwizzleIdentity, false, false},
        {0x3210 | 0x8888, kSwizzleIdentity, kSwizzleIdentity, true, false},
        {0x3210 | 0x0888, kSwizzleIdentity, kSwizzleIdentity, false, false}, // three of four
        {0x0123 | 0x100000, kSwizzleIdentity, Sw(3, 2, 1, 0), false, true},
        {0x5410, kSwizzleIdentity, Sw(0, 1, 5, 6), false, false}, // the constants 0.0 and 1.0
        {0x3210, Sw(3, 3, 3, 3), Sw(3, 3, 3, 3), false, false},   // a pre-permuting select word
        {0x0123, Sw(0, 4, 4, 4), Sw(3, 4, 4, 4), false, false},   // select byte 4: not read
    };
    for (const Case& c : cases) {
        // The flag in the first word says that the second is a modifier token, so it is set only
        // when the case has one.
        uint32_t operand[2] = {Reg(ILRegType::Temp, 1) | (c.modifier != 0 ? kILRegModifierFollows : 0), c.modifier};
        IRInst* inst = IRInst::Create(IROp::MOV_V, compiler());
        uint32_t select = c.select;
        ApplyILSourceModifiers(&select, operand, 1, inst);
        EXPECT_EQ(inst->GetSwizzleWord(1), c.swizzle) << std::hex << c.modifier;
        EXPECT_EQ(inst->GetNeg(1), c.neg) << std::hex << c.modifier;
        EXPECT_EQ(inst->GetAbs(1), c.abs) << std::hex << c.modifier;
        EXPECT_EQ(select, kSwizzleIdentity) << "the select word is used once";
    }
}

TEST_F(Helpers, DestinationOverrideBytesReplaceOrMergeTheIlWriteModes) {
    ASSERT_NE(EmptyGraph(), nullptr);
    // .x_z1: x written, y not, z written, w the constant 1.0
    const uint32_t dest[2] = {Reg(ILRegType::Temp, 3) | kILRegModifierFollows, 0x1 | 0x1 << 4 | 0x3 << 6};
    struct Case {
        uint32_t override;
        bool merge;
        uint32_t mask;
    };
    // The IL packs two bits per channel, the instruction's mask one byte. IL mode 1 (written)
    // becomes byte 0, mode 0 (not written) becomes byte 1, and mode 3 (constant 1.0) stays 3,
    // which makes 0x03000100 for this destination. In the second case x takes 1 and w takes 2 from
    // the override, while y and z keep the IL's 1 and 0. In the merged case y keeps its 1 because
    // the IL does not write it.
    const Case cases[] = {
        {0x00000000u, false, 0x03000100u}, // byte 0 leaves the IL's mode
        {0x02000001u, false, 0x02000101u}, // bytes that are set win
        {0x02020202u, true, 0x02020102u},  // merged: only the IL's written channels take it
    };
    for (const Case& c : cases) {
        IRInst* inst = IRInst::Create(IROp::MOV_V, compiler());
        graph->SetDestinationFromIL(c.override, dest, inst, c.merge);
        EXPECT_EQ(inst->GetDestSwizzleWord(), c.mask) << std::hex << c.override << " merge " << c.merge;
        // The register number comes from the IL token, whatever the override does to the mask.
        EXPECT_EQ(inst->ops[0].number, 3);
    }
}

// ---- Registers. ----

// The look-ups answer exactly the register table's object: numbers that
// share a cache slot stay apart, another type with the same number is its
// own register, and once the table is emptied a look-up makes a new object
// as the table does.
TEST_F(Helpers, RegisterLookUpsAnswerTheTablesObject) {
    ASSERT_NE(EmptyGraph(), nullptr);
    // Numbers that are equal modulo 64 stand together: 1, 65, -63 and 129, then -1 and 63, then 0
    // and 64. Negative numbers are included because they too must map to a valid slot.
    const int32_t numbers[] = {1, 65, -63, 129, -1, 63, 0, 64};
    std::vector<VRegInfo*> made;
    // All registers are made before the first check, so by then colliding numbers have been looked
    // up in between. A cache that compared only the slot would answer the wrong object below.
    for (int32_t n : numbers) made.push_back(graph->TempRegister(n));
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(numbers[i]);
        ASSERT_NE(made[i], nullptr);
        EXPECT_EQ(made[i]->type, 0u);
        EXPECT_EQ(made[i]->number, numbers[i]);
        EXPECT_EQ(graph->TempRegister(numbers[i]), made[i]);
        EXPECT_EQ(graph->regTable->Find(0, numbers[i], 0), made[i]);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(made[j], made[i]);
    }
    VRegInfo* constant = graph->Register(2, 1);
    EXPECT_NE(constant, made[0]);
    EXPECT_EQ(graph->Register(2, 1), constant);
    // Asked again after the type 2 look-up: a cache keyed by the number alone would answer the
    // constant here.
    EXPECT_EQ(graph->TempRegister(1), made[0]);

    // This call empties the register table. A cached pointer that outlived it would make the next
    // look-up answer the old object, which the table no longer holds.
    graph->DetachSources();
    VRegInfo* again = graph->TempRegister(1);
    // The old pointer is only compared, not dereferenced.
    EXPECT_NE(again, made[0]);
    EXPECT_EQ(graph->regTable->Find(0, 1, 0), again);
    EXPECT_EQ(graph->TempRegister(1), again);
}

// ---- Literals and constants. ----

TEST_F(Helpers, LiteralDefinitionsTakeTheirTypesKindAndCount) {
    ASSERT_NE(EmptyGraph(), nullptr);
    // Only the first two values count, as the count passed below is 2. The zeros after them must
    // not turn into defined channels, which is why z and w print as "-".
    const uint32_t two[4] = {7, 9, 0, 0};
    graph->DefineLiteral(T(ILRegType::Literal), 0, 2, two, true);
    // A single boolean is spread over all four channels, unlike the other types, which define just
    // as many channels as the count says.
    const uint32_t one[4] = {1, 0, 0, 0};
    graph->DefineLiteral(T(ILRegType::Bool), 2, 1, one, true);
    const uint32_t floats[4] = {eval::FloatBits(1.5f), eval::FloatBits(2.5f), eval::FloatBits(3.5f), 0};
    graph->DefineLiteral(T(ILRegType::Const), 5, 3, floats, true);
    // Takes the IR type, not the IL type given to DefineLiteral, and prints the register's first
    // definition. The register must already have one.
    auto literal = [&](uint32_t irType, int32_t n) {
        return graph_test::LiteralText(graph->Register(irType, n)->FirstDef());
    };
    EXPECT_EQ(literal(13, 0), " lit(i:7 i:9 - -)");                // dcl_literal with two values: x and y only
    EXPECT_EQ(literal(3, 2), " lit(k4:0x1 k4:0x1 k4:0x1 k4:0x1)"); // defb: all four channels
    EXPECT_EQ(literal(2, 5), " lit(f:1.5 f:2.5 f:3.5 -)");
    // Without create nothing is made, and a register that holds another
    // value keeps it.
    graph->DefineLiteral(T(ILRegType::Const), 6, 4, floats, false);
    // Asks the table directly, because Register would make the missing register and hide the
    // result.
    EXPECT_EQ(graph->regTable->Find(2, 6, 0), nullptr);
    // Differs from the stored value in x and y and is shorter, so either an overwrite or a partial
    // merge would show in the text.
    const uint32_t other[4] = {eval::FloatBits(-1.0f), eval::FloatBits(-2.0f), 0, 0};
    graph->DefineLiteral(T(ILRegType::Const), 5, 2, other, false);
    EXPECT_EQ(literal(2, 5), " lit(f:1.5 f:2.5 f:3.5 -)");
}

TEST_F(Helpers, AClientConstantDoesNotReplaceTheProgramsOwnValue) {
    // Two constants of four channels each: c0 is all 9s, so it cannot be mistaken for the
    // program's 1, 2, 3, 4, and c1 is 4, 5, 6, 7.
    const uint32_t client[8] = {eval::FloatBits(9), eval::FloatBits(9), eval::FloatBits(9), eval::FloatBits(9),
                                eval::FloatBits(4), eval::FloatBits(5), eval::FloatBits(6), eval::FloatBits(7)};
    context_.constsB.data[0] = client; // the pixel layout's float constants c0 and c1
    // Counted in whole constants, not in words: eight words are two constants.
    context_.constsB.count[0] = 2;
    // The program defines c0 itself but not c1, so c0 must keep the def and c1 must come from the
    // client.
    ASSERT_EQ(Translate("il_ps_2_0\ndef c0, 1, 2, 3, 4\nmov r0, c0\nmov r1, c1\nend\n"), 0u);
    eval::IREvaluator e(compiler());
    RunEvaluator(e);
    EXPECT_EQ(e.Read(kR, 0).Text(), "(1, 2, 3, 4)");
    EXPECT_EQ(e.Read(kR, 1).Text(), "(4, 5, 6, 7)");
    // The context points at the local array, so the pointer is dropped before the array goes out
    // of scope.
    context_.constsB = {};
}

TEST_F(Helpers, DefaultComponentModesGoToTheirTables) {
    ASSERT_NE(EmptyGraph(), nullptr);
    graph->SetComponentDefault(T(ILRegType::Bool), 1, 2);
    graph->SetComponentDefault(T(ILRegType::Temp), 0, 1);
    graph->SetComponentDefault(T(ILRegType::Temp), 0, 3); // 3 leaves the entry
    EXPECT_EQ(graph->boolDefaults[1], 2u);
    EXPECT_EQ(graph->defaultKinds[0], 1u);
    // The Temp calls used index 0 as well; the untouched entry shows that they went to the other
    // table.
    EXPECT_EQ(graph->boolDefaults[0], 0u);
}

TEST_F(Helpers, AnInstructionReadingConstantsAndLiteralsReadsTheSmallerGroupThroughMoves) {
    // The literal 0x40000000 is 2.0f, so the mad computes c3 * 2 + c3, three times c3: (3, 6, 9,
    // 12).
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_literal l0, 0x40000000, 0x40000000, 0x40000000, 0x40000000\n"
                        "def c3, 1, 2, 3, 4\nmad r0, c3, l0, c3\nend\n"),
              0u);
    // c3 is read twice and l0 once, so one move is enough to leave the MULADD_V reading constants
    // of one kind. A second MOV_V would mean that the larger group had been moved.
    EXPECT_EQ(BodyOpcodes(), "MOV_V MULADD_V") << BodyText();
    eval::IREvaluator e(compiler());
    RunEvaluator(e);
    EXPECT_EQ(e.Read(kR, 0).Text(), "(3, 6, 9, 12)");
}

// ---- Cube maps. ----

// Face, s and t of a direction, by the cube-map rules: the major axis
// picks the face, s and t are the other two components over twice its
// magnitude, offset by 1.5.
TEST_F(Helpers, CubeCoordinatesAreTheFaceAndTheFaceCoordinates) {
    struct Case {
        float x, y, z;
        float s, t, face;
    };
    // Worked for +y: the major axis is 4, twice its magnitude is 8, so s = 0.5 / 8 + 1.5 = 1.5625
    // and t = 1 / 8 + 1.5 = 1.625. As neither other component exceeds the major axis, s and t stay
    // between 1 and 2. Each axis is tried with both signs, because the sign picks the face and
    // flips one of the coordinates.
    const Case cases[] = {
        {0.5f, 0.25f, 1.0f, 1.75f, 1.375f, 4},   // +z: s = x, t = -y
        {0.5f, 0.25f, -1.0f, 1.25f, 1.375f, 5},  // -z: s = -x
        {2.0f, 1.0f, -1.0f, 1.75f, 1.25f, 0},    // +x: s = -z, t = -y
        {-2.0f, 1.0f, -1.0f, 1.25f, 1.25f, 1},   // -x: s = z
        {0.5f, 4.0f, 1.0f, 1.5625f, 1.625f, 2},  // +y: s = x, t = z
        {0.5f, -4.0f, 1.0f, 1.5625f, 1.375f, 3}, // -y: t = -z
    };
    for (const Case& c : cases) {
        ASSERT_NE(EmptyGraph(), nullptr);
        VRegInfo* coord = graph->NewTemp();
        GrowArray* list = GrowArray::Create(compiler()->irArena);
        // The coordinate register is input and output at once: face and face coordinates replace
        // the direction. Without gradients the two null registers are not needed.
        graph->ExpandCubeCoordinates(ToU32(ILOpcode::IL_OP_SAMPLE), coord, nullptr, nullptr, list);
        // The expansion only collects instructions in the list. They have to be moved into the
        // body before the evaluator can run them.
        graph->FlushPendingInsts(list, Body());
        eval::IREvaluator e(compiler());
        e.SetRegister(coord, Value::Floats(c.x, c.y, c.z, 0));
        RunEvaluator(e);
        const Value out = e.Read(coord);
        EXPECT_FLOAT_EQ(out.F(0), c.s) << c.x << "," << c.y << "," << c.z;
        EXPECT_FLOAT_EQ(out.F(1), c.t) << c.x << "," << c.y << "," << c.z;
        EXPECT_FLOAT_EQ(out.F(2), c.face) << c.x << "," << c.y << "," << c.z;
        EXPECT_FLOAT_EQ(out.F(3), 0) << "w is left";
        // Each case has a graph of its own, so no register or instruction of one direction reaches
        // the next.
        graph->Destroy();
        graph = nullptr;
    }
}

TEST_F(Helpers, CubeGradientsAreBuiltOnlyForGradientSamplesUnderOption99) {
    ASSERT_NE(EmptyGraph(), nullptr);
    VRegInfo* coord = graph->NewTemp();
    VRegInfo* g0 = graph->NewTemp();
    VRegInfo* g1 = graph->NewTemp();
    GrowArray* list = GrowArray::Create(compiler()->irArena);
    // The three calls vary the two conditions: first the option is missing, then the gradient
    // opcode, and only the last call has both. Four instructions are the coordinates alone.
    graph->ExpandCubeCoordinates(ToU32(ILOpcode::IL_OP_SAMPLE_G), coord, g0, g1, list);
    EXPECT_EQ(list->Size(), 4u) << "option 99 off";
    // Empties the list in place so that the next size counts one call only. The list is never
    // flushed, as this test counts instructions and runs none.
    list->size = 0;
    compiler()->SetOption(99);
    graph->ExpandCubeCoordinates(ToU32(ILOpcode::IL_OP_SAMPLE), coord, g0, g1, list);
    EXPECT_EQ(list->Size(), 4u) << "not a gradient sample";
    list->size = 0;
    graph->ExpandCubeCoordinates(ToU32(ILOpcode::IL_OP_SAMPLE_G), coord, g0, g1, list);
    // Written as a sum, 33 in all, so a change to the expansion's length has to be entered here by
    // hand.
    EXPECT_EQ(list->Size(), 6u + 7u + 2u * 10u);
}

// ---- Gradient samples as explicit levels. ----

struct SampleModel {
    // The answer to RES_INFO, in whole texels or slices, set by the test before the run.
    Value size;
    Value sampledAt;
    // Stays 0 when nothing but RES_INFO reached the model.
    uint32_t lastOpcode = 0;
    // Called by the evaluator for memory operations. Size queries get the preset size; whatever
    // else arrives is taken for the sample, recorded, and answered with 0.5 in all channels.
    bool operator()(const IRInst* inst, const std::vector<Value>& src, Value* out) {
        if (inst->Opcode() == Op(IROp::RES_INFO)) {
            *out = size;
            return true;
        }
        lastOpcode = inst->Opcode();
        // Source 1 holds the coordinates; in an explicit-level sample its w channel carries the
        // level.
        sampledAt = src[1];
        *out = Value::Float(0.5f);
        return true;
    }
};

TEST_F(Helpers, AGradientSampleBecomesASampleAtHalfTheLogOfTheLongerSquaredGradient) {
    struct Case {
        uint32_t dimension;
        Value g0, g1;
        float lod;
    };
    // Gradients are scaled by the size 256 x 128 x 16 and the longer one decides. In the 1D case x
    // gives 8 texels, squared 64, log2 is 6 and half of that 3; counting y would add 128 texels
    // and change the level. In the 3D case g0 is 4 texels long (squared 16) against g1's squared
    // length of 3, so the level is log2(16) / 2 = 2; without z, g1 would win.
    const Case cases[] = {
        // 2D, 256 x 128: gradients (1, 0) and (0, 2) texels long, so log2(2 * 2) / 2
        {2, Value::Floats(1.0f / 256, 0, 0, 0), Value::Floats(0, 2.0f / 128, 0, 0), 1.0f},
        // 1D: only x counts
        {1, Value::Floats(8.0f / 256, 1, 1, 1), Value::Floats(2.0f / 256, 1, 1, 1), 3.0f},
        // 3D: three size channels
        {3, Value::Floats(0, 0, 4.0f / 16, 0), Value::Floats(1.0f / 256, 1.0f / 128, 1.0f / 16, 0), 2.0f},
    };
    for (const Case& c : cases) {
        ASSERT_NE(EmptyGraph(), nullptr);
        // Entry 4 is the resource the sample names in its area word below. The expansion needs the
        // dimension to know how many gradient channels count.
        graph->resourceTable[4].dimension = c.dimension;
        VRegInfo* coord = graph->NewTemp();
        VRegInfo* g0 = graph->NewTemp();
        VRegInfo* g1 = graph->NewTemp();
        VRegInfo* result = graph->NewTemp();
        IRInst* sample = IRInst::Create(IROp::SAMPLE_G, compiler());
        sample->SetOperandVReg(0, result);
        // A zero byte means written, so the sample writes all four channels.
        sample->SetDestSwizzleWord(0);
        for (uint32_t k = 1; k <= 3; ++k) {
            sample->SetOperandVReg(k, k == 1 ? coord : k == 2 ? g0 : g1);
            sample->SetSwizzleWord(k, kSwizzleIdentity);
        }
        sample->SetAreaWord(1, 4);
        graph->AppendInst(sample, Body());
        graph->ExpandGradientSampleToLod(sample);
        // The expansion leaves the original sample in the block. It is taken out so that only the
        // replacement runs; otherwise the model would record both.
        sample->Unlink();
        eval::IREvaluator e(compiler());
        e.SetRegister(coord, Value::Floats(0.25f, 0.75f, 0.5f, 0));
        e.SetRegister(g0, c.g0);
        e.SetRegister(g1, c.g1);
        SampleModel model;
        model.size = Value::Ints(256, 128, 16, 9);
        // The reference wrapper makes the evaluator call this very model and not a copy, so its
        // records can be read after the run.
        e.memory = std::ref(model);
        RunEvaluator(e);
        EXPECT_EQ(model.lastOpcode, Op(IROp::SAMPLE_L));
        EXPECT_FLOAT_EQ(model.sampledAt.F(3), c.lod) << "dimension " << c.dimension;
        EXPECT_FLOAT_EQ(model.sampledAt.F(0), 0.25f) << "the coordinates stay";
        EXPECT_FLOAT_EQ(e.Read(result).F(0), 0.5f) << "the explicit-level sample writes the sample's result";
        graph->Destroy();
        graph = nullptr;
    }
}

// ---- Array loads past the last slice. ----

TEST_F(Helpers, AnArrayLoadPastTheLastSliceReadsZero) {
    struct Case {
        uint32_t dimension;
        Value coord;
        Value slices;
        bool zero;
    };
    // Dimension 9 keeps the slice in z, dimension 8 in y. Valid slices run from 0 to the count
    // less one, so slice 3 of 4 is kept and slice 4 is zeroed. In the last case a count of 0 acts
    // as 1 and leaves slice 0 valid; the 9 in z must be ignored.
    const Case cases[] = {
        {9, Value::Ints(1, 1, 3, 0), Value::Ints(8, 8, 4, 1), false},
        {9, Value::Ints(1, 1, 4, 0), Value::Ints(8, 8, 4, 1), true},
        {8, Value::Ints(1, 5, 0, 0), Value::Ints(8, 5, 0, 1), true},  // 1darray: the slice is y
        {8, Value::Ints(1, 0, 9, 0), Value::Ints(8, 0, 0, 1), false}, // no slices count as one
    };
    for (const Case& c : cases) {
        ASSERT_NE(EmptyGraph(), nullptr);
        graph->resourceTable[2].dimension = c.dimension;
        VRegInfo* result = graph->NewTemp();
        VRegInfo* coord = graph->NewTemp();
        GrowArray* list = GrowArray::Create(compiler()->irArena);
        // The result register is read and written: it goes in with the loaded value and comes out
        // unchanged or as zeros. The 2 names the resource whose dimension was set above.
        graph->ZeroOutOfRangeArrayLoad(result, coord, 2, list);
        graph->FlushPendingInsts(list, Body());
        eval::IREvaluator e(compiler());
        e.SetRegister(result, Value::Floats(0.5f, 0.25f, 2, 3));
        e.SetRegister(coord, c.coord);
        SampleModel model;
        model.size = c.slices;
        e.memory = std::ref(model);
        RunEvaluator(e);
        EXPECT_EQ(e.Read(result).Text(), c.zero ? "(0, 0, 0, 0)" : "(0.5, 0.25, 2, 3)") << c.coord.Text();
        graph->Destroy();
        graph = nullptr;
    }
}

// ---- Local data share. ----

TEST_F(Helpers, AnLdsProgramGetsItsThreadBaseAndTheClosingFence) {
    testing_support::CompileContextBuilder ctx;
    UseCompileContext(ctx.AllSlots(kContextIntSlotMap).Build());
    // Follows UseCompileContext because it has to prepare the target of the new context.
    compiler()->target->BeginShader(compiler());
    struct Case {
        const char* sharing;
        uint32_t swizzle;
    };
    // The sharing mode changes just the fence's y selector, from 1 to 0.
    const Case cases[] = {{"", Sw(0, 1, 2, 0)}, {"dcl_lds_sharing_mode_sharingmode(abs)\n", Sw(0, 0, 2, 0)}};
    for (const Case& c : cases) {
        const std::string program = std::string("il_cs_2_0\ndcl_num_thread_per_group 128\n") + c.sharing +
                                    "dcl_lds_size_per_thread 4\nlds_write_vec mem0.x, r1\nend\n";
        const uint32_t code = Translate(program);
        ASSERT_EQ(code, 0u) << program;
        ASSERT_NE(graph->ldsFence, nullptr);
        EXPECT_EQ(graph->ldsFence->block, graph->exit);
        EXPECT_EQ(graph->ldsFence->GetSwizzleWord(1), c.swizzle) << program;
        const IRInst* literal = graph->ldsFence->GetOperand(2)->reg->FirstDef();
        EXPECT_EQ(graph_test::LiteralText(literal).substr(0, 8), " lit(i:-") << "the KI constant holds -1 in x";
        ASSERT_NE(graph->ldsThreadBase, nullptr);
        EXPECT_TRUE(graph->ldsThreadBase->TestFlagBit(kFlagNeverDead));
        graph->Destroy();
        graph = nullptr;
    }
}

// ---- Geometry vertex inputs. ----

TEST_F(Helpers, GeometryVertexInputsClaimOneInputRegisterPerVertexOfThePrimitive) {
    struct Case {
        uint32_t primitive;
        uint32_t moves;
        uint32_t merges;
    };
    // One move per vertex. Up to three moves are joined by one merge, while four and six need a
    // second.
    const Case cases[] = {{0, 1, 1}, {2, 3, 1}, {3, 4, 2}, {4, 6, 2}};
    for (const Case& c : cases) {
        ASSERT_NE(EmptyGraph(kGraphGeometry), nullptr);
        GrowArray* list = GrowArray::Create(compiler()->irArena);
        const uint32_t source[1] = {Reg(ILRegType::Temp, 1)};
        ASSERT_EQ(FatalCodeOf([&] { graph->ExpandGSVertexInput(list, source, 1, 7, T(ILRegType::Temp), c.primitive); }),
                  0u);
        uint32_t moves = 0, merges = 0;
        // Moves and merges are already in the body after the call; only the two instructions of
        // the read itself wait in the list.
        for (IRInst* i = Body()->FirstInst(); i != nullptr && i != Body()->tail; i = i->Next()) {
            moves += i->Opcode() == Op(IROp::MOV_V);
            merges += i->Opcode() == Op(IROp::IR_MERGE);
        }
        EXPECT_EQ(moves, c.moves) << c.primitive;
        EXPECT_EQ(merges, c.merges) << c.primitive;
        // Claimed registers start at 2 and follow the vertices, so primitive 4 with its six
        // vertices takes 2 to 7.
        for (uint32_t k = 0; k < c.moves; ++k) EXPECT_FALSE(graph->freeRegisters->Test(k + 2)) << k;
        ASSERT_EQ(list->Size(), 2u);
        const IRInst* read = list->PtrAt<IRInst>(1);
        EXPECT_EQ(read->GetOperand(2)->reg, graph->gsInputMerge->ops[0].reg) << "the read names the last merge";
        graph->Destroy();
        graph = nullptr;
    }
}

TEST_F(Helpers, AGeometryInputPrimitiveOutsideTheVertexTableOrATakenRegisterIsFatal) {
    ASSERT_NE(EmptyGraph(kGraphGeometry), nullptr);
    GrowArray* list = GrowArray::Create(compiler()->irArena);
    const uint32_t source[1] = {Reg(ILRegType::Temp, 1)};
    EXPECT_EQ(FatalCodeOf([&] { graph->ExpandGSVertexInput(list, source, 0, 7, T(ILRegType::Temp), 5); }), 13u);
    // Primitive 2 has three vertices and needs registers 2 to 4. Marking 3 as taken makes the
    // claim fail part of the way through, with a code of its own.
    graph->freeRegisters->Clear(3);
    EXPECT_EQ(FatalCodeOf([&] { graph->ExpandGSVertexInput(list, source, 0, 7, T(ILRegType::Temp), 2); }), 20u);
}

} // namespace
} // namespace sc::translation_test
