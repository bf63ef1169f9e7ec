// Fetch clauses: vertex fetches (mega-fetch sizes, buffers, offsets),
// texture fetches with their gradient and cube-index words, coordinate
// types, sources and destination selects, and the copy program's ring-read
// clauses. Expected words are typed from the fetch word layout.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "sc/core/InstWords.h"
#include "sc/core/OpcodeTable.h"
#include "tests/sc/asm/ClauseTestSupport.h"

namespace sc {
namespace {

using tevcl::IsaField;
using Words = std::array<uint32_t, 4>;

constexpr uint32_t kFiller = 0x0DEADFEC;
constexpr uint32_t kOptionValidPixel = 73;

class Fetch : public test::ClauseFixture {
protected:
    IRInst* VertexFetch(IROp op, int32_t dst, uint32_t index, IRInst* address, const std::string& sel = "xxxx") {
        IRInst* f = IRInst::Create(op, compiler());
        Dest(f, dst, "xyzw");
        f->SetOperandDef(1, address, compiler());
        f->SetSwizzleWord(1, test::Sel(sel));
        inst_word::Set(f, inst_word::kVtxIndex, index);
        return f;
    }
    // A texture fetch of resource and sampler reading coordinates (xyzw
    // unless given) and writing all of dst.
    IRInst* Texture(IROp op, int32_t dst, IRInst* coords, uint32_t resource = 2, uint32_t sampler = 1,
                    const std::string& sel = "xyzw") {
        IRInst* t = IRInst::Create(op, compiler());
        Dest(t, dst, "xyzw");
        t->SetOperandDef(1, coords, compiler());
        t->SetSwizzleWord(1, test::Sel(sel));
        inst_word::Set(t, inst_word::kTexResource, resource);
        inst_word::Set(t, inst_word::kTexSampler, sampler);
        return t;
    }
    void Source(IRInst* i, uint32_t k, IRInst* def, const std::string& sel) {
        i->SetOperandDef(k, def, compiler());
        i->SetSwizzleWord(k, test::Sel(sel));
    }
    // The groups as one block through the group walk; the clause is left open.
    uint32_t Run(std::vector<std::vector<IRInst*>> groups) {
        Block* b = BlockOf(groups);
        return FatalCodeOf([&] { A().AssembleBlock(&b->insts, false); });
    }
    Words FetchWord(uint32_t i, bool second = false) {
        const ClauseStream& s = second ? A().fetchStream2 : A().fetchStream;
        if (i >= s.count) return {0xBAD, 0xBAD, 0xBAD, 0xBAD};
        const uint32_t* w = s.At(i);
        return {w[0], w[1], w[2], w[3]};
    }
    uint32_t TexField(uint32_t i, IsaField f) { return F(A().fetchStream.At(i), f); }
    // Resource table entries of the given dimension kinds.
    void Resources(std::vector<uint32_t> kinds) {
        resources_.clear();
        for (uint32_t k : kinds) resources_.push_back(ResourceEntry{0, k, 0});
        graph->resourceTable = resources_.data();
        graph->resourceCount = static_cast<uint32_t>(resources_.size());
    }
    // The program with body as its only block, emitted and checked by the
    // disassembler and the listing assembler.
    std::string EmitWhole(Block* body, tevcl::CoreShaderType type, char chip, const Inexpressible& inexpressible) {
        context_.reset();
        graph->InsertBlockBefore(graph->exit, body);
        for (int32_t r = 0; r < 10; ++r) graph->ClaimRegister(r);
        uint32_t size = 0;
        EXPECT_EQ(FatalCodeOf([&] { graph->Emit(&size, 0); }), 0u);
        return CheckEmitted(size, type, chip, true, inexpressible);
    }

    // A colour export of the value's register, the usual end of a pixel
    // program.
    IRInst* ColorExport(IRInst* value, int32_t color = 0) {
        IRInst* e = IRInst::Create(IROp::EXPORT_V, compiler());
        e->SetOperandRegister(0, color, 10);
        e->SetDestSwizzleWord(test::Mask("xyzw"));
        e->SetOperandDef(1, value, compiler());
        e->SetSwizzleWord(1, test::Sel("xyzw"));
        return e;
    }

    std::vector<ResourceEntry> resources_;
};

// ---- Vertex fetches. ----

TEST_F(Fetch, APlainVertexFetchReadsSixteenBytesAtItsIndex) {
    Use(5);
    A().BeginProgram();
    ASSERT_EQ(Run({{VertexFetch(IROp::FETCHVERTEX, 5, 3, Value(2))}}), 0u);
    ASSERT_EQ(A().fetchStream.count, 1u);
    // VFETCH r5.xyzw from r2.x, buffer 0, MEGA(16) OFFSET(48).
    EXPECT_EQ(FetchWord(0), (Words{0x3C020040, 0x002D1005, 0x00080030, kFiller}));
    EXPECT_EQ(A().clauseKind, ClauseKind::Vtx);
    A().CloseClause();
    ASSERT_EQ(A().cfStream.count, 1u);
    EXPECT_EQ(F(A().cfStream.At(0), IsaField::CF_CF_INST), 2u); // VTX

    // In a geometry program the same fetch reads buffer 159.
    Use(5, kGraphGeometry);
    A().BeginProgram();
    ASSERT_EQ(Run({{VertexFetch(IROp::FETCHVERTEX, 5, 3, Value(2))}}), 0u);
    EXPECT_EQ(FetchWord(0), (Words{0x3C029F40, 0x002D1005, 0x00080030, kFiller}));
}

TEST_F(Fetch, BufferLoadsFetchTheBytesTheirSelectsReach) {
    Use(5);
    A().BeginProgram();
    IRInst* xy = VertexFetch(IROp::LD_BUFFER, 5, 4, Value(2));
    inst_word::Set(xy, inst_word::kFetchSelect, 0x07070100); // x, y, masked, masked
    IRInst* constants = VertexFetch(IROp::LD_BUFFER, 6, 4, Value(2));
    inst_word::Set(constants, inst_word::kFetchSelect, 0x06050605); // 0.0 and 1.0 only
    IRInst* immediate = VertexFetch(IROp::IMMED_CONST_LOAD, 7, 9, Value(2));
    inst_word::Set(immediate, inst_word::kFetchSelect, 0x07020100); // x, y, z
    ASSERT_EQ(Run({{xy}, {constants}, {immediate}}), 0u);
    ASSERT_EQ(A().fetchStream.count, 3u);
    // Buffer 4, MINI(8) OFFSET(0): destination selects x, y, 7, 7.
    EXPECT_EQ(FetchWord(0), (Words{0x1C020440, 0x003F9005, 0x00080000, kFiller}));
    EXPECT_EQ(F(A().fetchStream.At(1), IsaField::VTX_MEGA_FETCH_COUNT), 2u);
    EXPECT_EQ(F(A().fetchStream.At(1), IsaField::VTX_DST_SEL_X), 4u);
    EXPECT_EQ(F(A().fetchStream.At(1), IsaField::VTX_DST_SEL_Y), 5u);
    EXPECT_EQ(F(A().fetchStream.At(2), IsaField::VTX_BUFFER_ID), 143u);
    EXPECT_EQ(F(A().fetchStream.At(2), IsaField::VTX_MEGA_FETCH_COUNT), 11u);
    EXPECT_EQ(F(A().fetchStream.At(2), IsaField::VTX_OFFSET), 0u);
    EXPECT_EQ(A().Stat(stat::kVertexFetches) > 0, true);
}

// ---- Texture fetches. ----

TEST_F(Fetch, ASampleWord) {
    Use(5);
    A().BeginProgram();
    Resources({1, 1, 3});
    ASSERT_EQ(Run({{Texture(IROp::FETCHTEXTUREMAP, 4, Value(3))}}), 0u);
    ASSERT_EQ(A().fetchStream.count, 1u);
    // SAMPLE r4.xyzw, r3.xyzw, t2, s1, normalized coordinates.
    EXPECT_EQ(FetchWord(0), (Words{0x00030210, 0xF00D1004, 0x68808000, kFiller}));
    EXPECT_EQ(A().clauseKind, ClauseKind::Tex);

    // Without a sampler record: resource 0, sampler 0, no offsets.
    Use(5);
    A().BeginProgram();
    IRInst* bare = Texture(IROp::FETCHTEXTUREMAP, 4, Value(3));
    bare->SetSampler(nullptr);
    ASSERT_EQ(Run({{bare}}), 0u);
    EXPECT_EQ(FetchWord(0), (Words{0x00030010, 0xF00D1004, 0x68800000, kFiller}));
}

TEST_F(Fetch, TexelOffsetsKeepTheirLowFiveBits) {
    Use(8);
    A().BeginProgram();
    IRInst* t = Texture(IROp::FETCHTEXTUREMAP, 4, Value(3));
    t->Sampler()->fields[12] = 0x3F; // -1 with one fraction bit, sign-extended past the field
    t->Sampler()->fields[13] = 1;
    t->Sampler()->fields[14] = 0x1E;
    ASSERT_EQ(Run({{t}}), 0u);
    EXPECT_EQ(TexField(0, IsaField::TEX_OFFSET_X), 0x1Fu);
    EXPECT_EQ(TexField(0, IsaField::TEX_OFFSET_Y), 1u);
    EXPECT_EQ(TexField(0, IsaField::TEX_OFFSET_Z), 0x1Eu);
    EXPECT_EQ(FetchWord(0)[2] & 0x7FFF, 0x1Fu | 1u << 5 | 0x1Eu << 10);
}

TEST_F(Fetch, CoordinateTypes) {
    const struct {
        uint32_t resourceKind;
        uint32_t coordMode;
        uint32_t expected; // COORD_TYPE x, y, z, w in bits 0-3
    } cases[] = {
        {1, 0, 0xF}, {8, 0, 0xB}, {9, 0, 0xB}, {3, 1, 0x0}, {8, 1, 0x0},
    };
    for (const auto& c : cases) {
        Use(5);
        A().BeginProgram();
        Resources({0, 0, c.resourceKind});
        IRInst* t = Texture(IROp::FETCHTEXTUREMAP, 4, Value(3));
        inst_word::Set(t, inst_word::kTexCoordMode, c.coordMode);
        ASSERT_EQ(Run({{t}}), 0u);
        const uint32_t types = TexField(0, IsaField::TEX_COORD_TYPE_X) | TexField(0, IsaField::TEX_COORD_TYPE_Y) << 1 |
                               TexField(0, IsaField::TEX_COORD_TYPE_Z) << 2 |
                               TexField(0, IsaField::TEX_COORD_TYPE_W) << 3;
        EXPECT_EQ(types, c.expected) << c.resourceKind << " " << c.coordMode;
    }
}

TEST_F(Fetch, GradientsAreSetOnceForSamplesThatShareThem) {
    // Two gradient samples in one clause: the second reuses the gradients
    // the first set (four entries); with other gradients it sets its own
    // (six entries).
    for (bool shared : {true, false}) {
        Use(5);
        A().BeginProgram();
        IRInst* coords = Value(3);
        IRInst* h = Value(6);
        IRInst* v = Value(7);
        IRInst* a = Texture(IROp::SAMPLE_G, 4, coords);
        Source(a, 2, h, "xy__");
        Source(a, 3, v, "xy__");
        IRInst* b = Texture(IROp::SAMPLE_G, 5, coords);
        Source(b, 2, shared ? h : Value(8), "xy__");
        Source(b, 3, v, "xy__");
        ASSERT_EQ(Run({{a}, {b}}), 0u);
        ASSERT_EQ(A().fetchStream.count, shared ? 4u : 6u);
        EXPECT_EQ(A().clauseCount, shared ? 3 : 5);
        // SET_GRADIENTS_H r6.xyxx, t2, s1, nothing written.
        EXPECT_EQ(FetchWord(0), (Words{0x0006020B, 0xF01FFE00, 0x00808000, kFiller})) << shared;
        EXPECT_EQ(TexField(1, IsaField::TEX_TEX_INST), 12u);
        EXPECT_EQ(TexField(1, IsaField::TEX_SRC_GPR), 7u);
        EXPECT_EQ(TexField(2, IsaField::TEX_TEX_INST), 20u); // SAMPLE_G
        EXPECT_EQ(TexField(2, IsaField::TEX_DST_GPR), 4u);
        EXPECT_EQ(TexField(shared ? 3 : 5, IsaField::TEX_DST_GPR), 5u);
        if (!shared) {
            EXPECT_EQ(TexField(3, IsaField::TEX_SRC_GPR), 8u);
        }
    }
}

TEST_F(Fetch, ACubeArraySampleSetsGradientsThenTheCubeIndex) {
    Use(5);
    A().BeginProgram();
    IRInst* t = Texture(IROp::SAMPLE_G_CA, 4, Value(3));
    Source(t, 2, Value(6), "xyz_");
    Source(t, 3, Value(7), "xyz_");
    Source(t, 4, Value(8), "w___");
    ASSERT_EQ(Run({{t}}), 0u);
    ASSERT_EQ(A().fetchStream.count, 4u);
    const uint32_t order[4] = {11, 12, 14, 20};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(TexField(i, IsaField::TEX_TEX_INST), order[i]) << i;
    // The cube index word reads the last source, replicated, with
    // unnormalized types and nothing written.
    EXPECT_EQ(TexField(2, IsaField::TEX_SRC_GPR), 8u);
    EXPECT_EQ(FetchWord(2)[2] >> 20, 0x6DBu); // SRC_SEL w, w, w, w
    EXPECT_EQ(FetchWord(2)[1] >> 28, 0u);
    EXPECT_EQ(TexField(2, IsaField::TEX_DST_SEL_X), 7u);
    EXPECT_EQ(TexField(2, IsaField::TEX_RESOURCE_ID), 2u);
}

TEST_F(Fetch, DestinationSelectsByOpcodeAndOption) {
    struct Case {
        IROp op;
        uint32_t option;
        uint32_t resourceKind;
        uint32_t selects[4];
    };
    const Case cases[] = {
        {IROp::FETCHTEXTUREMAP, 0, 1, {0, 1, 2, 3}},   {IROp::fetch4, 0, 1, {1, 2, 0, 3}}, // y, z, x, w
        {IROp::SAMPLE_C, 0, 1, {0, 0, 0, 0}},  // the compare result in every channel
        {IROp::RES_INFO, 98, 1, {0, 5, 2, 3}}, // no height: y reads 1.0
        {IROp::RES_INFO, 98, 5, {0, 1, 5, 3}}, // no depth: z reads 1.0
        {IROp::RES_INFO, 0, 1, {0, 1, 2, 3}},  // option off
        {IROp::FETCHTEXTUREMAP, 129, 1, {0, 4, 4, 5}},
    };
    for (const Case& c : cases) {
        Use(8);
        compiler()->ClearOption(98);
        compiler()->ClearOption(129);
        if (c.option != 0) compiler()->SetOption(c.option);
        A().BeginProgram();
        Resources({0, 0, c.resourceKind});
        if (c.option == 129) current()->MarkOutputUsageBitA(2, compiler());
        IRInst* t = Texture(c.op, 4, Value(3));
        ASSERT_EQ(Run({{t}}), 0u);
        static constexpr IsaField kSel[4] = {IsaField::TEX_DST_SEL_X, IsaField::TEX_DST_SEL_Y, IsaField::TEX_DST_SEL_Z,
                                             IsaField::TEX_DST_SEL_W};
        for (uint32_t ch = 0; ch < 4; ++ch)
            EXPECT_EQ(TexField(0, kSel[ch]), c.selects[ch]) << GetOpcodeRow(Op(c.op)).name << " " << c.option << ch;
    }
}

TEST_F(Fetch, CoordinatesComeFromTheRealWriter) {
    // The coordinates' definition writes only w and passes x, y, z on from
    // its prior value: the sample reads the prior value's register.
    Use(5);
    A().BeginProgram();
    IRInst* partial = Inst(IROp::MOV_V, 8, "w", {{Value(1)}});
    partial->SetPriorValueParm(Value(7, "xyz"), false, compiler());
    ASSERT_EQ(Run({{Texture(IROp::FETCHTEXTUREMAP, 4, partial, 2, 1, "xyz_")}}), 0u);
    EXPECT_EQ(TexField(0, IsaField::TEX_SRC_GPR), 7u);
    // Reading w it reads the writer itself.
    Use(5);
    A().BeginProgram();
    partial = Inst(IROp::MOV_V, 8, "w", {{Value(1)}});
    partial->SetPriorValueParm(Value(7, "xyz"), false, compiler());
    ASSERT_EQ(Run({{Texture(IROp::FETCHTEXTUREMAP, 4, partial, 2, 1, "xyzw")}}), 0u);
    EXPECT_EQ(TexField(0, IsaField::TEX_SRC_GPR), 8u);
}

TEST_F(Fetch, SourceZOfFlatResourcesReadsZeroUnderOption98) {
    for (bool on : {false, true}) {
        Use(5);
        on ? compiler()->SetOption(98) : compiler()->ClearOption(98);
        A().BeginProgram();
        Resources({0, 0, 2});
        ASSERT_EQ(Run({{Texture(IROp::FETCHTEXTUREMAP, 4, Value(3))}}), 0u);
        EXPECT_EQ(TexField(0, IsaField::TEX_SRC_SEL_Z), on ? 4u : 2u);
    }
}

TEST_F(Fetch, WholeQuadModeOfGradientsAndAnyBlocks) {
    for (bool on : {false, true}) {
        Use(5);
        on ? compiler()->SetOption(96) : compiler()->ClearOption(96);
        A().BeginProgram();
        A().anyBlockWholeQuad = on ? 1 : 0;
        IRInst* t = Texture(IROp::SAMPLE_G, 4, Value(3));
        Source(t, 2, Value(6), "xy__");
        Source(t, 3, Value(7), "xy__");
        ASSERT_EQ(Run({{t}}), 0u);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(TexField(i, IsaField::TEX_FETCH_WHOLE_QUAD), on ? 1u : 0u) << i;
    }
}

TEST_F(Fetch, FetchesThatMustNotRunInValidPixelModeClearItOnTheirClause) {
    for (bool noValidPixel : {false, true}) {
        Use(5);
        compiler()->SetOption(kOptionValidPixel);
        A().BeginProgram();
        IRInst* t = Texture(IROp::FETCHTEXTUREMAP, 4, Value(3));
        if (noValidPixel) t->SetFlagBit(12);
        ASSERT_EQ(Run({{t}}), 0u);
        A().CloseClause();
        EXPECT_EQ(F(A().cfStream.At(0), IsaField::CF_VALID_PIXEL_MODE), noValidPixel ? 0u : 1u);
    }
}

// ---- The copy program's ring reads. ----

TEST_F(Fetch, RingReadsPairConsecutiveSlots) {
    Use(5, kGraphGeometry);
    A().BeginProgram();
    const uint32_t slots[3] = {4, 5, 7};
    A().EmitRingReadClause(slots, 3, 1, nullptr);
    ASSERT_EQ(A().fetchStream2.count, 3u);
    // Slots 4 and 5 as one 32-byte fetch, slot 7 on its own.
    EXPECT_EQ(FetchWord(0, true), (Words{0x7C009F40, 0x002D1001, 0x00080040, kFiller}));
    EXPECT_EQ(FetchWord(1, true), (Words{0x3C009F40, 0x002D1002, 0x00000050, kFiller}));
    EXPECT_EQ(FetchWord(2, true), (Words{0x3C009F40, 0x002D1003, 0x00080070, kFiller}));
    ASSERT_EQ(A().cfStream2.count, 1u);
    // VTX, COUNT 2 (three entries), from entry 0.
    EXPECT_EQ(A().cfStream2.At(0)[0], 0u);
    EXPECT_EQ(A().cfStream2.At(0)[1], 0x81000800u);
    EXPECT_EQ(A().cfStream.count, 0u);
    EXPECT_EQ(A().clauseKind, ClauseKind::None);

    // A second clause starts at the entries already there.
    const uint32_t more[1] = {9};
    A().EmitRingReadClause(more, 1, 4, nullptr);
    EXPECT_EQ(F(A().cfStream2.At(1), IsaField::CF_ALU_ADDR), 3u);
    EXPECT_EQ(F(A().fetchStream2.At(3), IsaField::VTX_MEGA_FETCH_COUNT), 15u);
}

// ---- Whole programs. ----

TEST_F(Fetch, ProgramsWithFetchClausesListAndReassemble) {
    for (uint32_t kind : {5u, 8u}) {
        Use(kind);
        Resources({1, 1, 3});
        IRInst* coords = Value(3);
        IRInst* h = Value(6);
        IRInst* v = Value(7);
        IRInst* sample = Texture(IROp::FETCHTEXTUREMAP, 4, coords);
        IRInst* grad = Texture(IROp::SAMPLE_G, 5, coords);
        Source(grad, 2, h, "xy__");
        Source(grad, 3, v, "xy__");
        IRInst* vfetch = VertexFetch(IROp::FETCHVERTEX, 8, 2, Value(1));
        Block* body = BlockOf({{sample}, {grad}, {vfetch}, {ColorExport(sample)}});
        // The listing prints a destination that writes nothing without its
        // register: the gradient words (fetch entries 1 and 2, the fetch
        // section starting at byte 128) keep DST_GPR 0.
        const std::string listing =
            EmitWhole(body, tevcl::CoreShaderType::Pixel, test::ChipLetterOf(kind), {{37, 0x7F}, {41, 0x7F}});
        EXPECT_NE(listing.find("SAMPLE"), std::string::npos) << listing;
        EXPECT_NE(listing.find("SET_GRADIENTS_H"), std::string::npos) << listing;
        EXPECT_NE(listing.find("VFETCH"), std::string::npos) << listing;
    }
}

} // namespace
} // namespace sc
