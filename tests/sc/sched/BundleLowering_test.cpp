/*
 * Builds small instruction graphs through a test fixture, runs the machine model's lowering on
 * them and checks what became of the instructions and block flags. Instructions are appended to
 * the current block with Place, lowered by LowerProgram (or SplitByChannel directly), and then
 * read back as a list, as masks and sources, or as evaluated outputs. SetUp starts one program; a
 * test that needs several calls Program again and then sets the options it depends on. The later
 * tests build if and loop blocks instead and look at one flag on the if headers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoweringTestSupport.h"
#include "sc/graph/Dominators.h"

namespace sc {
namespace {

using test::Mask;
using test::Sel;

// The tests write these numbers straight into operand types and compare block flags with them, so
// they must agree with the values the lowering itself uses.
constexpr uint32_t kRegTypeTBI = 63;
constexpr uint32_t kRegTypeLDS = 86;
constexpr uint32_t kRegTypeEC = 10;
constexpr uint32_t kBlockLds = 0x20000;

class Lowering : public test::LoweringFixture {
protected:
    void SetUp() override {
        LoweringFixture::SetUp();
        Program();
    }
    // A value defined outside the block.
    IRInst* Value(const std::string& name) { return Named(BundleFixture::Value(), name); }
    // The block's instructions between the sentinels.
    std::vector<IRInst*> Listed(const Block* b) const {
        std::vector<IRInst*> v;
        // The walk stops at the tail sentinel, so sizes count real instructions only. The vector
        // is a snapshot: instructions inserted later do not appear in it.
        for (IRInst* i = b->FirstInst(); i != nullptr && i != b->tail; i = i->Next()) v.push_back(i);
        return v;
    }
};

// The written channels x, z and w become three ADDs. Each part keeps only the source components
// that feed its channel: with b read as wzyx, x takes b.w, z takes b.y and w takes b.x. The parts
// are chained through their prior values, p to partX to partZ to add. The original instruction
// stays as the last part, so whatever already reads it still sees the register with every channel
// written.
TEST_F(Lowering, SplitByChannelChainsOnePartPerChannel) {
    IRInst* a = Value("a");
    IRInst* b = Value("b");
    IRInst* prior = Value("p");
    IRInst* add = Place(Inst(IROp::ADD_V, "xzw", {{a, Sel("xyzw")}, {b, Sel("wzyx")}}));
    add->SetPriorValueParm(prior, false, compiler());
    add->clamp = 1;
    // The result is the first new part, from which the others are reached with Next; it is null
    // when there was nothing to split.
    IRInst* first = model().SplitByChannel(add);

    const std::vector<IRInst*> listed = Listed(block());
    ASSERT_EQ(listed.size(), 3u);
    IRInst* partX = listed[0];
    IRInst* partZ = listed[1];
    EXPECT_EQ(first, partX);
    EXPECT_EQ(listed[2], add);
    struct Expect {
        IRInst* inst;
        uint32_t mask;
        std::string sources;
        IRInst* prior;
    };
    const Expect expect[] = {
        {partX, Mask("x"), "a.x___ b.w___", prior},
        {partZ, Mask("z"), "a.__z_ b.__y_", partX},
        {add, Mask("w"), "a.___w b.___x", partZ},
    };
    for (const Expect& e : expect) {
        EXPECT_EQ(e.inst->Opcode(), Op(IROp::ADD_V));
        EXPECT_EQ(e.inst->GetDestSwizzleWord(), e.mask);
        EXPECT_EQ(SourcesText(e.inst, 1, 2), e.sources);
        // The prior value is the last source and is included in SourceCount, so for this ADD it
        // sits at index 3 behind a and b. Without the flag that index would name an ordinary
        // source, hence the ASSERT before the read.
        ASSERT_TRUE(e.inst->TestFlagBit(kFlagPriorValue));
        EXPECT_EQ(e.inst->GetParm(e.inst->SourceCount()), e.prior);
        // Every part writes the instruction's register, clamped.
        EXPECT_EQ(e.inst->GetOperand(0)->number, add->GetOperand(0)->number);
        EXPECT_EQ(e.inst->clamp, 1);
        EXPECT_EQ(e.inst->block, block());
    }
    // The new parts are instructions of their own and must not carry over the id of the one they
    // were made from.
    EXPECT_NE(partX->Id(), add->Id());
    EXPECT_NE(partZ->Id(), partX->Id());

    // One channel: nothing to split.
    IRInst* one = Place(Inst(IROp::MOV_V, "y", {{a, Sel("xyzw")}}));
    EXPECT_EQ(model().SplitByChannel(one), nullptr);
    EXPECT_EQ(one->GetDestSwizzleWord(), Mask("y"));
    EXPECT_FALSE(one->TestFlagBit(kFlagPriorValue));
}

// Splitting must handle a channel that is written with a fixed 0.0 like any other written channel,
// and must keep the use lists right when the graph maintains them.
TEST_F(Lowering, SplitPartsKeepSpecialWritesAndUseLists) {
    cfg()->flags |= kGraphUseLists;
    IRInst* a = Value("a");
    a->useList = GrowArray::Create(compiler()->phaseArena);
    // The MOV is created without sources, and a is attached only after its use list exists.
    IRInst* mov = Place(Inst(IROp::MOV_V, "xw", {}));
    mov->SetParm(1, a, true, compiler());
    mov->SetSwizzleWord(1, Sel("xyzw"));
    mov->SetDestMaskByte(1, 2); // y becomes 0.0
    // x and w are written from the source and y as 0.0; all three count, so three parts are
    // expected.
    ASSERT_EQ(mov->NumWrittenChannels(), 3u);
    IRInst* first = model().SplitByChannel(mov);
    ASSERT_NE(first, nullptr);
    IRInst* second = first->Next();
    // Without a prior value, the first part has none; the others read the
    // part before.
    EXPECT_FALSE(first->TestFlagBit(kFlagPriorValue));
    EXPECT_EQ(first->GetDestSwizzleWord(), Mask("x"));
    // The lowest byte is x. Byte y keeps its special value 2, while x, z and w hold 1, which
    // leaves them unwritten in this part.
    EXPECT_EQ(second->GetDestSwizzleWord(), 0x01010201u);
    EXPECT_EQ(mov->GetDestSwizzleWord(), Mask("w"));
    EXPECT_EQ(second->GetParm(second->SourceCount()), first);
    EXPECT_EQ(mov->GetParm(mov->SourceCount()), second);
    const uint32_t base = cfg()->useCountBase;
    // Each of the three parts reads a, so the one use of the original MOV has become three, both
    // in the count and in the list.
    EXPECT_EQ(a->NumUses(base), 3);
    EXPECT_EQ(a->useList->Size(), 3u);
    EXPECT_EQ(first->NumUses(base), 1);
    EXPECT_EQ(second->NumUses(base), 1);
    // A part that shared the list of the instruction it was copied from would record its readers
    // on both.
    EXPECT_NE(first->useList, mov->useList);
}

TEST_F(Lowering, MultiChannelOperationsAreSplitUnderEitherOption) {
    struct Case {
        bool option61;
        bool option84;
        bool split;
    };
    // Either option alone is enough to split, both together split no further, and only with both
    // off does the ADD stay whole.
    const Case cases[] = {{false, true, true}, {true, false, true}, {false, false, false}, {true, true, true}};
    for (const Case& c : cases) {
        Program();
        // Both options are set or cleared explicitly in each case, so nothing depends on the
        // previous case or on the fixture's defaults.
        c.option61 ? compiler()->SetOption(61) : compiler()->ClearOption(61);
        c.option84 ? compiler()->SetOption(84) : compiler()->ClearOption(84);
        IRInst* a = Value("a");
        IRInst* add = Place(Inst(IROp::ADD_V, "xyzw", {{a, Sel("xyzw")}, {a, Sel("yzwx")}}));
        IRInst* single = Place(Inst(IROp::ADD_V, "z", {{a, Sel("xyzw")}, {a, Sel("yzwx")}}));
        IRInst* fixed = Place(Inst(IROp::MOV_V, "xy", {{a, Sel("xyzw")}}));
        // This flag alone keeps the two-channel MOV whole; its mask must still be xy when the
        // options ask for splitting.
        fixed->SetFlagBit(kFlagFixedOutput);
        IRInst* dot = Place(Inst(IROp::DOT4_V, "xy", {{a, Sel("xyzw")}, {a, Sel("xyzw")}}));
        model().LowerProgram(cfg());
        const std::vector<IRInst*> listed = Listed(block());
        // Four parts of the ADD (or the ADD), the single, the fixed output
        // and the dot product, which takes the eight-source form.
        ASSERT_EQ(listed.size(), c.split ? 7u : 4u) << c.option61 << c.option84;
        // The original ADD is left with the last channel, w; the new parts for x, y and z stand
        // before it in that order.
        EXPECT_EQ(add->GetDestSwizzleWord(), c.split ? Mask("w") : Mask("xyzw"));
        if (c.split) {
            for (uint32_t ch = 0; ch < 3; ++ch) {
                EXPECT_EQ(listed[ch]->GetDestSwizzleWord(), Mask(std::string(1, "xyz"[ch])));
                EXPECT_EQ(listed[ch]->Opcode(), Op(IROp::ADD_V));
            }
        }
        EXPECT_EQ(single->GetDestSwizzleWord(), Mask("z"));
        EXPECT_EQ(fixed->GetDestSwizzleWord(), Mask("xy"));
        EXPECT_EQ(dot->Opcode(), Op(IROp::DOT4_8S));
        EXPECT_EQ(dot->GetDestSwizzleWord(), Mask("xy"));
    }
}

// A MOV or an export of an undefined value loses its whole write mask. An ADD that merely has an
// undefined value among its sources keeps its mask, since its other operand is defined.
TEST_F(Lowering, MovesOfUndefinedValuesWriteNothing) {
    compiler()->ClearOption(84);
    IRInst* undef = Place(IRInst::Create(IROp::IR_UNDEFINED, compiler()));
    IRInst* a = Value("a");
    IRInst* movUndef = Place(Inst(IROp::MOV_V, "xy", {{undef, Sel("xyzw")}}));
    IRInst* movValue = Place(Inst(IROp::MOV_V, "xy", {{a, Sel("xyzw")}}));
    IRInst* exportUndef = Place(Inst(IROp::EXPORT_V, "xyzw", {{undef, Sel("xyzw")}}));
    exportUndef->GetOperand(0)->type = kRegTypeEC;
    IRInst* addUndef = Place(Inst(IROp::ADD_V, "x", {{undef, Sel("xyzw")}, {a, Sel("xyzw")}}));
    model().LowerProgram(cfg());
    EXPECT_EQ(movUndef->GetDestSwizzleWord(), WriteMask::kNothingWritten);
    EXPECT_EQ(exportUndef->GetDestSwizzleWord(), WriteMask::kNothingWritten);
    EXPECT_EQ(movValue->GetDestSwizzleWord(), Mask("xy"));
    EXPECT_EQ(addUndef->GetDestSwizzleWord(), Mask("x"));
}

TEST_F(Lowering, BlocksThatTouchLdsAreMarked) {
    struct Case {
        const char* what;
        IROp op;
        bool sourceIsLds;
        bool destIsLds;
        bool marked;
    };
    // For a load the register type of the source decides, for a store or a phi that of the
    // destination. Each operation also appears without an LDS operand, to show that the opcode
    // alone does not mark the block.
    const Case cases[] = {
        {"load from LDS", IROp::DS_LOAD, true, false, true},
        {"load from elsewhere", IROp::DS_LOAD, false, false, false},
        {"store to LDS", IROp::DS_STORE, false, true, true},
        {"store elsewhere", IROp::DS_STORE, false, false, false},
        {"phi of LDS", IROp::IR_PHI_NODE, false, true, true},
        {"phi of a value", IROp::IR_PHI_NODE, false, false, false},
    };
    for (const Case& c : cases) {
        // The mark sits on the block, so each case needs a fresh one; otherwise a marked case
        // would show through in the next.
        Program();
        IRInst* source = Value("s");
        if (c.sourceIsLds) source->GetOperand(0)->type = kRegTypeLDS;
        IRInst* inst = Place(Inst(c.op, "x", {{source, Sel("xxxx")}}));
        if (c.destIsLds) inst->GetOperand(0)->type = kRegTypeLDS;
        model().LowerProgram(cfg());
        EXPECT_EQ((block()->flags & kBlockLds) != 0, c.marked) << c.what;
    }
}

// A projection already next to its reader is used as it is. If another instruction stands between
// them, the reader gets a copy placed directly before it, and the original stays where it was for
// its other readers.
TEST_F(Lowering, AnIndexProjectionStandsRightBeforeItsReader) {
    compiler()->ClearOption(84);
    IRInst* index = Value("i");
    auto projection = [&] {
        IRInst* p = Place(IRInst::Create(IROp::IR_PROJECTION, compiler()));
        p->GetOperand(0)->type = kRegTypeTBI;
        p->GetOperand(0)->number = 0;
        p->SetOperandDef(1, index, compiler());
        return p;
    };
    auto reader = [&](IRInst* p, IRInst* other) {
        IRInst* r = Place(Inst(IROp::MOV_V, "x", {{index, Sel("xxxx")}}));
        // The destination type is what makes this MOV an index write; the plain MOV further down
        // differs in exactly this and keeps its distant projection.
        r->GetOperand(0)->type = kRegTypeTBI;
        // Extra sources behind the input: another value, then the projection.
        r->InsertSourceParm(other, compiler());
        r->InsertSourceParm(p, compiler());
        return r;
    };
    IRInst* a = Value("a");
    IRInst* near = projection();
    IRInst* nearReader = reader(near, a);
    IRInst* far = projection();
    // This ADD separates the projection from its reader and so forces the copy.
    Place(Inst(IROp::ADD_V, "x", {{a, Sel("xxxx")}, {a, Sel("yyyy")}}));
    IRInst* farReader = reader(far, a);
    // Not an index write: left alone.
    IRInst* plain = Place(Inst(IROp::MOV_V, "x", {{index, Sel("xxxx")}}));
    plain->InsertSourceParm(far, compiler());
    const size_t before = Listed(block()).size();
    model().LowerProgram(cfg());

    EXPECT_EQ(nearReader->GetParm(3), near);
    EXPECT_EQ(nearReader->Prev(), near);
    IRInst* copy = farReader->Prev();
    ASSERT_NE(copy, far);
    EXPECT_EQ(farReader->GetParm(3), copy);
    EXPECT_EQ(copy->Opcode(), Op(IROp::IR_PROJECTION));
    EXPECT_EQ(copy->GetParm(1), index);
    EXPECT_EQ(copy->GetOperand(0)->type, kRegTypeTBI);
    EXPECT_EQ(plain->GetParm(2), far);
    // One instruction more means that only the far projection was copied, and that it was not
    // removed, since the plain MOV still reads it.
    EXPECT_EQ(Listed(block()).size(), before + 1);
}

// What the program computes stays the same through the lowering: the
// eight-source dot forms (through a MIX, with modifiers) and the
// per-channel parts of vector operations.
TEST_F(Lowering, TheLoweredProgramComputesTheSame) {
    IRInst* i0 = Input("i0", 1.5f, -2.0f, 0.25f, 3.0f);
    IRInst* i1 = Input("i1", -0.5f, 4.0f, 1.25f, -1.0f);
    IRInst* i2 = Input("i2", 2.0f, 0.75f, -3.5f, 0.5f);
    // The products pair i0.wzyx with i1.xyzw: -1.5 + 1 - 2.5 - 1.5 = -4.5 in every channel.
    IRInst* dot4 = Place(Inst(IROp::DOT4_V, "xyzw", {{i0, Sel("wzyx")}, {i1, Sel("xyzw")}}));
    IRInst* mix = Place(Inst(IROp::MIX, "xyzw", {{i0, Sel("y_x_")}, {i1, Sel("_w_z")}}));
    mix->srcCount = 2;
    // Only the components taken from i1 are negated, so the MIX yields (-2, 1, 1.5, -1.25). The
    // dot product below has to carry this sign per factor, combined with its own negation of the
    // whole MIX.
    mix->SetNeg(2, true);
    IRInst* dot3 = Place(Inst(IROp::DOT3_V, "xyzw", {{mix, Sel("xyzw")}, {i2, Sel("zzyx")}}));
    dot3->SetNeg(1, true);
    IRInst* dot2add = Place(Inst(IROp::DOT2ADD_V, "xyzw", {{i0, Sel("xyzw")}, {i1, Sel("yxzw")}, {i2, Sel("wwww")}}));
    dot2add->SetAbs(2, true);
    dot2add->SetNeg(2, true);
    IRInst* sum = Place(Inst(IROp::ADD_V, "xyzw", {{dot4, Sel("xyzw")}, {dot3, Sel("wzyx")}}));
    IRInst* partial =
        Place(Inst(IROp::MULADD_V, "xyw", {{sum, Sel("xyzw")}, {dot2add, Sel("xxxx")}, {i2, Sel("yzwx")}}));
    // z is not written here and comes from i0, so the chain of parts has to start at i0.
    partial->SetPriorValueParm(i0, false, compiler());
    // Copies: an export of a constant, a three-source operation with an
    // absolute value.
    IRInst* c0 = Place(Constant(0, {{0, eval::FloatBits(0.5f)},
                                    {1, eval::FloatBits(-6.0f)},
                                    {2, eval::FloatBits(2.5f)},
                                    {3, eval::FloatBits(8.0f)}}));
    IRInst* mad = Place(Inst(IROp::MULADD_V, "x", {{i1, Sel("yyyy")}, {i2, Sel("zzzz")}, {i0, Sel("yyyy")}}));
    // The operand is -|i2.z| = -3.5, giving 4 * -3.5 - 2 = -16. Since i2.z is itself negative,
    // losing the absolute value would give 12 and show up in the outputs.
    mad->SetAbs(2, true);
    mad->SetNeg(2, true);
    Output(sum, 0);
    Output(partial, 1, "xyw");
    IRInst* constantOut = Output(c0, 2);
    // The reordered swizzle shows whether the components still arrive in the right places once the
    // export reads a copy instead of the constant.
    constantOut->SetSwizzleWord(1, Sel("wzxy"));
    Output(mad, 3, "x");
    builder().End();
    const std::string before = Outputs();
    // Without this check, a program that fails to evaluate in the same way before and after would
    // pass the final comparison.
    ASSERT_EQ(before.find("error"), std::string::npos) << before;

    model().LowerProgram(cfg());
    EXPECT_EQ(dot4->Opcode(), Op(IROp::DOT4_8S));
    EXPECT_EQ(dot3->Opcode(), Op(IROp::DOT4_8S));
    EXPECT_EQ(dot2add->Opcode(), Op(IROp::DOT4_8S));
    EXPECT_EQ(sum->GetDestSwizzleWord(), Mask("w"));
    EXPECT_EQ(partial->GetDestSwizzleWord(), Mask("w"));
    EXPECT_NE(constantOut->GetParm(1), c0);
    // The modifier is gone from the MULADD itself; the unchanged outputs prove that its effect was
    // kept elsewhere.
    EXPECT_FALSE(mad->GetAbs(2));
    EXPECT_EQ(Outputs(), before);
}

// The structure mark of option 80 on IF_HEADERs, and the loop exits that
// take it off.
class StructureMark : public Lowering {
protected:
    void SetUp() override {
        Lowering::SetUp();
        compiler()->SetOption(80);
    }
    // An if whose condition mixes texture and interpolated values.
    IfHeaderBlock* MarkedIf() {
        IfHeaderBlock* h = builder().If();
        // This flag only makes the if a candidate. The mark under test, kBlockIfStructure, is set
        // by the lowering.
        h->flags |= kBlockIfClassB;
        return h;
    }
    // The order matters: the graph has to be finished before its dominators are computed, and both
    // must be done before the lowering runs.
    void Lower() {
        builder().End();
        ComputeDominators(cfg());
        model().LowerProgram(cfg());
    }
    static bool Marked(const Block* b) { return (b->flags & kBlockIfStructure) != 0; }
};

TEST_F(StructureMark, IfHeadersOfMixedConditionsAreMarked) {
    IfHeaderBlock* marked = MarkedIf();
    builder().EndIf();
    IfHeaderBlock* plain = builder().If();
    builder().EndIf();
    Lower();
    EXPECT_TRUE(Marked(marked));
    EXPECT_FALSE(Marked(plain));

    // With option 80 off nothing is marked.
    Program();
    compiler()->ClearOption(80);
    IfHeaderBlock* h = MarkedIf();
    builder().EndIf();
    Lower();
    EXPECT_FALSE(Marked(h));
}

// Both headers carry the candidate flag with option 80 on, so it is only their form, the S header
// or the attached any block, that keeps them unmarked.
TEST_F(StructureMark, SFormsAndAnyFirstBranchesAreNotMarked) {
    auto* sForm = Block::Make<IfHeaderSBlock>(compiler(), static_cast<IRInst*>(nullptr), static_cast<Block*>(nullptr));
    sForm->flags |= kBlockIfClassB;
    builder().Place(sForm);
    auto* any = Block::Make<AnyBlock>(compiler());
    auto* anyIf = Block::Make<IfHeaderBlock>(compiler(), static_cast<IRInst*>(nullptr), static_cast<Block*>(nullptr),
                                             static_cast<Block*>(any));
    anyIf->flags |= kBlockIfClassB;
    builder().Place(anyIf);
    Lower();
    EXPECT_FALSE(Marked(sForm));
    EXPECT_FALSE(Marked(anyIf));
}

// The break lies inside inner and outer, so both lose the mark. An if that was closed before the
// break, or opened after the loop, does not enclose it and keeps its own.
TEST_F(StructureMark, ALoopExitClearsTheIfsItLeaves) {
    builder().Loop();
    IfHeaderBlock* closed = MarkedIf(); // closed before the break
    builder().EndIf();
    IfHeaderBlock* outer = MarkedIf();
    IfHeaderBlock* inner = MarkedIf();
    builder().Break();
    builder().EndIf();
    builder().EndIf();
    builder().EndLoop();
    IfHeaderBlock* after = MarkedIf();
    builder().EndIf();
    Lower();
    EXPECT_FALSE(Marked(outer));
    EXPECT_FALSE(Marked(inner));
    EXPECT_TRUE(Marked(closed));
    EXPECT_TRUE(Marked(after));
}

TEST_F(StructureMark, MarkedRepeatLoopsKeepTheirIfs) {
    LoopHeaderBlock* loop = builder().Loop();
    // A nonzero repeat together with the mark on the loop header is what spares the if around the
    // Continue. The second half has the same mark but leaves repeat alone, and there the if is
    // cleared.
    loop->repeat = 1;
    loop->flags |= kBlockIfStructure;
    IfHeaderBlock* h = MarkedIf();
    builder().Continue();
    builder().EndIf();
    builder().EndLoop();
    Lower();
    EXPECT_TRUE(Marked(h));

    // A plain loop with the mark: the exit's walk ends at it after
    // clearing the if.
    Program();
    compiler()->SetOption(80);
    LoopHeaderBlock* plainLoop = builder().Loop();
    plainLoop->flags |= kBlockIfStructure;
    IfHeaderBlock* cleared = MarkedIf();
    builder().Continue();
    builder().EndIf();
    builder().EndLoop();
    Lower();
    EXPECT_FALSE(Marked(cleared));
}

// An if around a loop that has exits cannot take the counter form: the
// lanes it switches off would never leave the loop. The exit's walk goes on
// past its own loop (with or without block flag 1) and ends only at a
// marked loop header.
TEST_F(StructureMark, AnExitWalksPastItsOwnUnmarkedLoop) {
    for (const bool flagOne : {false, true}) {
        Program();
        compiler()->SetOption(80);
        LoopHeaderBlock* outerLoop = builder().Loop();
        // The mark is set by hand so that the walk from the inner loop's break has a place to end.
        // On its way there it passes the inner loop's unmarked header and clears the if between
        // the two loops.
        outerLoop->flags |= kBlockIfStructure;
        IfHeaderBlock* outside = MarkedIf();
        builder().Loop();
        BreakBlock* exit = builder().Break();
        // The flag on the exit block must make no difference, so both variants expect the same
        // marks.
        if (flagOne) exit->flags |= kBlockRenamedA;
        builder().EndLoop();
        builder().EndIf();
        builder().EndLoop();
        IfHeaderBlock* before = MarkedIf(); // after the loops: no exit inside
        builder().EndIf();
        Lower();
        EXPECT_FALSE(Marked(outside)) << flagOne;
        EXPECT_TRUE(Marked(before)) << flagOne;
    }
    // Without a marked loop above it, the walk clears every if around.
    Program();
    compiler()->SetOption(80);
    IfHeaderBlock* around = MarkedIf();
    builder().Loop();
    // A Continue counts as an exit just as a Break does.
    builder().Continue();
    builder().EndLoop();
    builder().EndIf();
    Lower();
    EXPECT_FALSE(Marked(around));
}

} // namespace
} // namespace sc
