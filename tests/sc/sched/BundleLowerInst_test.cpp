/*
 * Checks how the machine model rewrites instructions whose sources cannot be read as they stand. A
 * test builds a program through the fixture, places instructions in the current block, then calls
 * InsertSourceCopy, LowerInst or LowerProgram and inspects the operands, swizzles and block order
 * that result. The usual repair is a MOV_V into a temporary placed before the reader, which then
 * reads the temporary; other cases refold a swizzle, split the operation by channel or turn one
 * instruction into two. Where a test calls Program again, it builds its values and target settings
 * anew before lowering.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoweringTestSupport.h"

namespace sc {
namespace {

using test::Mask;
using test::Sel;

// These types go into operand 0 and so say which kind of register holds a result. They are spelled
// as plain numbers here, so they must stay equal to the values the lowering compares against.
constexpr uint32_t kRegTypeTBI = 63;
constexpr uint32_t kRegTypeCBI = 43;
constexpr uint32_t kRegTypeEC = 10;

// Adds named values, block listing and copy checks to the lowering fixture. SourceText prints
// sources by the names given here, so a copy is named after lowering and before its text is
// compared.
class LowerInstTest : public test::LoweringFixture {
protected:
    void SetUp() override {
        LoweringFixture::SetUp();
        Program();
        // The per-channel split of option 84 is tested with the program
        // lowering; here instructions keep their channels.
        compiler()->ClearOption(84);
    }
    // The qualified call is needed: this overload hides the one in the base, so a plain Value()
    // would not compile.
    IRInst* Value(const std::string& name) { return Named(BundleFixture::Value(), name); }
    IRInst* Const(int32_t number, const std::string& name) { return Named(Constant(number), name); }
    // Returns the block's instructions in order and stops at the tail, so comparing against a list
    // proves both the order and that nothing else was inserted.
    std::vector<IRInst*> Listed() {
        std::vector<IRInst*> v;
        for (IRInst* i = block()->FirstInst(); i != nullptr && i != block()->tail; i = i->Next()) v.push_back(i);
        return v;
    }
    // The copy source k of inst reads: a MOV_V into a temporary.
    IRInst* CopyOf(const IRInst* inst, uint32_t k) {
        IRInst* copy = inst->GetParm(k);
        EXPECT_NE(copy, nullptr);
        if (copy == nullptr) return nullptr;
        EXPECT_EQ(copy->Opcode(), Op(IROp::MOV_V));
        EXPECT_EQ(copy->GetOperand(0)->type, kRegTypeR);
        EXPECT_EQ(copy->GetOperand(0)->number, static_cast<int32_t>(copy->Id()));
        return copy;
    }
    // A constant-cache read of constant `index` of buffer register `buffer`.
    IRInst* ConstantRead(int32_t buffer, int32_t index) {
        IRInst* p = IRInst::Create(IROp::IR_PROJECTION, compiler());
        p->GetOperand(0)->type = kRegTypeKC;
        p->GetOperand(0)->number = index;
        p->valueNumber = index;
        IRInst* b = Constant(buffer, {}, 3);
        p->SetOperandDef(1, b, compiler());
        return p;
    }
    // The counter belongs to the whole graph and keeps adding up over repeated lowering, so a
    // second LowerProgram raises it only by the copies it adds.
    uint32_t copies() const { return cfg_->insertedCopies; }
};

TEST_F(LowerInstTest, ACopyHoldsWhatTheSourceReadsAndTakesItsModifiers) {
    IRInst* v = Value("v");
    // The mask decides which swizzle positions count. The add writes x and y, so of zwzw it reads
    // just z and w.
    IRInst* add = Place(Inst(IROp::ADD_V, "xy", {{v, Sel("zwzw")}, {v, Sel("xyzw")}}));
    add->SetNeg(1, true);
    add->SetAbs(1, true);
    add->SetFlagBit(kFlagPinned);
    IRInst* copy = model().InsertSourceCopy(add, 1);
    ASSERT_EQ(copy, CopyOf(add, 1));
    Named(copy, "copy");
    // The copy writes the channels that were read, each in its own place, so the reader can keep
    // its swizzle: the add still says zwzw, now of the copy. Negation and absolute value move to
    // the copy and must leave the add, or they would apply twice. Source 2 reads the same value
    // but stays as it was.
    EXPECT_EQ(copy->GetDestSwizzleWord(), Mask("zw"));
    EXPECT_EQ(SourceText(copy, 1), "-|v.__zw|");
    EXPECT_EQ(SourceText(add, 1), "copy.zwzw");
    EXPECT_EQ(SourceText(add, 2), "v.xyzw");
    EXPECT_TRUE(copy->TestFlagBit(kFlagPinned));
    EXPECT_EQ(Listed(), (std::vector<IRInst*>{copy, add}));
    EXPECT_EQ(copies(), 1u);

    // The prior value of a partial write: the copy holds the channels the
    // instruction leaves to it.
    IRInst* prior = Value("p");
    IRInst* partial = Place(Inst(IROp::MOV_V, "y", {{v, Sel("xxxx")}}));
    partial->SetPriorValueParm(prior, false, compiler());
    // The prior value sits after the ordinary sources, so it is source 2 of a one-source move. The
    // move writes y, which leaves x, z and w for the copy to carry.
    IRInst* priorCopy = model().InsertSourceCopy(partial, 2);
    EXPECT_EQ(partial->GetParm(2), priorCopy);
    EXPECT_EQ(priorCopy->GetDestSwizzleWord(), Mask("xzw"));
    EXPECT_EQ(SourceText(priorCopy, 1), "p.x_zw");
    EXPECT_TRUE(partial->TestFlagBit(kFlagPriorValue));
}

// A copy for the third fetch of a run must not land between the fetches unless it has to. It goes
// in front of the whole run, or right behind the fetch that defines the copied value, since it
// cannot read that value sooner.
TEST_F(LowerInstTest, CopiesBeforeAFetchStayOutOfItsRun) {
    struct Case {
        const char* what;
        bool nonFetchFirst; // an ALU instruction opens the block
        bool defInRun;      // the copied value is the run's first fetch
    };
    for (const Case& c :
         {Case{"after the last ALU instruction", true, false}, Case{"after the copied value's definition", true, true},
          Case{"at the block's start", false, false}}) {
        Program();
        IRInst* v = Value("v");
        IRInst* alu = c.nonFetchFirst ? Place(Inst(IROp::ADD_V, "x", {{v, Sel("xxxx")}, {v, Sel("xxxx")}})) : nullptr;
        IRInst* f0 = Place(Inst(IROp::FETCHVERTEX, "xyzw", {{v, Sel("xxxx")}}));
        IRInst* f1 = Place(Inst(IROp::FETCHVERTEX, "xyzw", {{v, Sel("yyyy")}}));
        IRInst* f2 = Place(Inst(IROp::FETCHVERTEX, "xyzw", {{c.defInRun ? f0 : v, Sel("zzzz")}}));
        IRInst* copy = model().InsertSourceCopy(f2, 1);
        std::vector<IRInst*> expect;
        if (alu != nullptr) expect.push_back(alu);
        if (c.defInRun) {
            // The copied value is f0 itself, so the run is broken after f0, the earliest point at
            // which the copy can read it, and not directly before f2.
            expect.insert(expect.end(), {f0, copy, f1, f2});
        } else {
            expect.insert(expect.end(), {copy, f0, f1, f2});
        }
        EXPECT_EQ(Listed(), expect) << c.what;
    }
}

// Exports cannot read the constant file directly, so each constant goes through a temporary.
// Sharing works within one block and only for reads with equal modifiers.
TEST_F(LowerInstTest, TwoExportsOfOneConstantShareOneCopy) {
    IRInst* c0 = Const(0, "c0");
    IRInst* e1 = Place(Inst(IROp::EXPORT_V, "xyzw", {{c0, Sel("xyzw")}}));
    IRInst* e2 = Place(Inst(IROp::EXPORT_V, "xyzw", {{c0, Sel("xyzw")}}));
    e1->GetOperand(0)->type = kRegTypeEC;
    e2->GetOperand(0)->type = kRegTypeEC;
    e2->GetOperand(0)->number = 1;
    // A negated read needs a copy of its own.
    IRInst* e3 = Place(Inst(IROp::EXPORT_V, "xyzw", {{c0, Sel("xyzw")}}));
    e3->GetOperand(0)->type = kRegTypeEC;
    e3->SetNeg(1, true);
    builder().End();
    model().LowerProgram(cfg());
    IRInst* copy = CopyOf(e1, 1);
    EXPECT_EQ(e2->GetParm(1), copy);
    EXPECT_NE(e3->GetParm(1), copy);
    // Three exports and two copies: one copy serves e1 and e2, the other holds the negated value
    // for e3.
    EXPECT_EQ(Listed().size(), 5u);
    EXPECT_EQ(copies(), 2u);
    Named(copy, "copy");
    EXPECT_EQ(SourceText(copy, 1), "c0.xyzw");

    // Another block makes its own copy.
    Block* second = builder().NewSimple();
    IRInst* e4 = Inst(IROp::EXPORT_V, "xyzw", {{c0, Sel("xyzw")}});
    e4->GetOperand(0)->type = kRegTypeEC;
    second->AppendInst(e4);
    model().LowerProgram(cfg());
    EXPECT_NE(e4->GetParm(1), copy);
    EXPECT_EQ(copies(), 3u);
}

// When an export of all four channels reorders the result of a COLOR_FOG, the reordering can move
// into the fog's own source, leaving the export with the identity swizzle. This needs word 22 set,
// a full export mask and a swizzle that changes something.
TEST_F(LowerInstTest, ColorFogTakesTheSwizzleOfAWholeExport) {
    struct Case {
        const char* what;
        bool word22;
        std::string exportMask;
        uint32_t swizzle;
        bool folded;
    };
    // Each case after the first breaks one condition. The last reads xy__, which already takes x
    // from x and y from y, so there is nothing to fold.
    const Case cases[] = {
        {"folded", true, "xyzw", Sel("wzyx"), true},
        {"word 22 clear", false, "xyzw", Sel("wzyx"), false},
        {"three channels", true, "xyz", Sel("wzy_"), false},
        {"identity where read", true, "xyzw", Sel("xy__"), false},
    };
    for (const Case& c : cases) {
        Program();
        UseTargetInfo(testing_support::TargetInfoBuilder().Word(22, c.word22 ? 1 : 0).Build());
        IRInst* v = Value("v");
        IRInst* fog = Place(Inst(IROp::COLOR_FOG, "xyz", {{v, Sel("xyzz")}}));
        IRInst* e = Place(Inst(IROp::EXPORT_V, c.exportMask, {{fog, c.swizzle}}));
        e->GetOperand(0)->type = kRegTypeEC;
        model().LowerInst(e);
        if (c.folded) {
            // The two swizzles are composed: the export's wzyx picks positions w, z, y, x of the
            // fog's xyzz, which gives z, z, y, x. The fog wrote only xyz before, so its mask must
            // grow to xyzw to fill every channel the export now reads in place.
            EXPECT_EQ(graph_test::SourceChannels(fog->GetSwizzleWord(1)), "zzyx") << c.what;
            EXPECT_EQ(fog->GetDestSwizzleWord(), Mask("xyzw")) << c.what;
            EXPECT_EQ(e->GetSwizzleWord(1), kSwizzleIdentity) << c.what;
        } else {
            EXPECT_EQ(fog->GetSwizzleWord(1), Sel("xyzz")) << c.what;
            EXPECT_EQ(e->GetSwizzleWord(1), c.swizzle) << c.what;
        }
    }
}

// An index projection may read an ordinary value directly, but the result of another such
// projection lies in an index register and has to pass through a temporary first.
TEST_F(LowerInstTest, IndexProjectionsReadRegisters) {
    IRInst* v = Value("v");
    auto projection = [&](IRInst* source) {
        IRInst* p = Place(Inst(IROp::IR_PROJECTION, "x", {{source, Sel("xxxx")}}));
        p->GetOperand(0)->type = kRegTypeTBI;
        return p;
    };
    IRInst* inner = projection(v);
    IRInst* outer = projection(inner);
    model().LowerInst(inner);
    model().LowerInst(outer);
    EXPECT_EQ(inner->GetParm(1), v);
    EXPECT_EQ(CopyOf(outer, 1)->GetParm(1), inner);
}

TEST_F(LowerInstTest, ConstantCacheReadsFitTheLocksOfOneInstruction) {
    // Two locks: buffers 0 and 1 fit, a third buffer does not; another
    // line of a locked buffer fits when it can widen the line.
    IRInst* read0 = ConstantRead(0, 5);
    IRInst* read1 = ConstantRead(1, 40);
    IRInst* read2 = ConstantRead(2, 7);
    IRInst* read0b = ConstantRead(0, 20);
    // The third read names buffer 2 while buffers 0 and 1 already take both locks, so that read
    // alone is copied.
    IRInst* mad = Place(Inst(IROp::MULADD_V, "x", {{read0, Sel("xxxx")}, {read1, Sel("xxxx")}, {read2, Sel("xxxx")}}));
    // Indices 5 and 20 both belong to buffer 0, so with index 40 of buffer 1 only two buffers are
    // named and all three sources stay direct reads.
    IRInst* wide =
        Place(Inst(IROp::MULADD_V, "x", {{read0, Sel("xxxx")}, {read1, Sel("xxxx")}, {read0b, Sel("xxxx")}}));
    // Place puts the reads behind their readers; the next loop then moves them in front of mad,
    // keeping their order.
    for (IRInst* r : {read0, read1, read2, read0b}) Place(r);
    // Move the reads before their readers: a read of the same block is not
    // read again.
    for (IRInst* r : {read0, read1, read2, read0b}) {
        r->Unlink();
        r->SetFlagBit(kFlagInBlock);
        block()->InsertInstBefore(mad, r);
    }
    model().LowerInst(mad);
    model().LowerInst(wide);
    EXPECT_EQ(mad->GetParm(1), read0);
    EXPECT_EQ(mad->GetParm(2), read1);
    EXPECT_EQ(CopyOf(mad, 3)->GetParm(1), read2);
    for (uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(wide->GetParm(k)->Opcode(), Op(IROp::IR_PROJECTION)) << k;

    // A read defined in another block is read again in this one.
    IRInst* elsewhere = ConstantRead(3, 0);
    Block* other = builder().NewSimple();
    other->AppendInst(elsewhere);
    IRInst* mov = Place(Inst(IROp::MOV_V, "x", {{elsewhere, Sel("xxxx")}}));
    model().LowerInst(mov);
    IRInst* again = mov->GetParm(1);
    // The new read stands directly before the move that needs it and keeps the constant's index,
    // 0, as its value number. The read in the other block is not shared.
    ASSERT_NE(again, elsewhere);
    EXPECT_EQ(again->Opcode(), Op(IROp::IR_PROJECTION));
    EXPECT_EQ(again->block, block());
    EXPECT_EQ(again->Next(), mov);
    EXPECT_EQ(again->GetValueNumber(0), 0);

    // A constant-cache value as the prior value is copied.
    IRInst* partial = Place(Inst(IROp::MOV_V, "x", {{read0, Sel("xxxx")}}));
    // The prior value is no ordinary source that a lock could serve, so it is copied even though
    // one read of one buffer would fit. The move writes x, hence the copy's mask yzw.
    partial->SetPriorValueParm(read1, false, compiler());
    model().LowerInst(partial);
    IRInst* priorCopy = CopyOf(partial, 2);
    ASSERT_NE(priorCopy, nullptr);
    EXPECT_EQ(priorCopy->GetParm(1), read1);
    EXPECT_EQ(priorCopy->GetDestSwizzleWord(), Mask("yzw"));
}

// One instruction can use one index register. The first relative read keeps it, and a second read
// stays direct only if it agrees in index value, component and index kind.
TEST_F(LowerInstTest, ReadsThroughIndexRegistersShareOneIndex) {
    IRInst* index = Value("i");
    IRInst* other = Value("j");
    auto relative = [&](IRInst* by, uint32_t sel, uint32_t type = kRegTypeCBI) {
        IRInst* p = Inst(IROp::IR_PROJECTION, "xyzw", {{by, sel}});
        p->GetOperand(0)->type = type;
        return p;
    };
    struct Case {
        const char* what;
        IRInst* second;
        bool copied;
    };
    const Case cases[] = {
        {"same index", relative(index, Sel("xxxx")), false},
        {"another index value", relative(other, Sel("xxxx")), true},
        {"another component", relative(index, Sel("yyyy")), true},
        {"another index kind", relative(index, Sel("xxxx"), kRegTypeTBI), true},
    };
    for (const Case& c : cases) {
        // A new projection is made for every case, so in the first case the two reads are
        // different instructions. What counts as the same index is therefore what they read, not
        // which object they are.
        IRInst* first = relative(index, Sel("xxxx"));
        IRInst* add = Place(Inst(IROp::ADD_V, "x", {{first, Sel("xxxx")}, {c.second, Sel("xxxx")}}));
        model().LowerInst(add);
        EXPECT_EQ(add->GetParm(1), first) << c.what;
        EXPECT_EQ(add->GetParm(2) != c.second, c.copied) << c.what;
    }
}

// Pins the swizzle word of a constant address in source 2 after lowering. Loads and stores with
// yyyy or zw__ end up with the word 0, while x___ stays; a CB_LOAD keeps zzzz but not xy__. An
// address held in a register is left alone.
TEST_F(LowerInstTest, MemoryAddressesReadX) {
    IRInst* c0 = Const(0, "c0");
    IRInst* v = Value("v");
    struct Case {
        IROp op;
        uint32_t address;
        uint32_t after;
    };
    const Case cases[] = {
        {IROp::LOAD, Sel("yyyy"), 0},  {IROp::LOAD, Sel("x___"), Sel("x___")},    {IROp::LOAD, 0, 0},
        {IROp::STORE, Sel("zw__"), 0}, {IROp::CB_LOAD, Sel("zzzz"), Sel("zzzz")}, {IROp::CB_LOAD, Sel("xy__"), 0},
    };
    for (const Case& c : cases) {
        IRInst* mem = Place(Inst(c.op, "x", {{v, Sel("xyzw")}, {c0, c.address}}));
        model().LowerInst(mem);
        EXPECT_EQ(mem->GetSwizzleWord(2), c.after) << IROpName(Op(c.op)) << " " << std::hex << c.address;
    }
    // An address from a register keeps its swizzle.
    IRInst* load = Place(Inst(IROp::LOAD, "x", {{v, Sel("xyzw")}, {v, Sel("yyyy")}}));
    model().LowerInst(load);
    EXPECT_EQ(load->GetSwizzleWord(2), Sel("yyyy"));
}

TEST_F(LowerInstTest, StoresAndFetchesReadPlainValues) {
    IRInst* v = Value("v");
    IRInst* c0 = Const(0, "c0");
    IRInst* known = Named(Constant(1, {{0, 0x10u}}), "k");
    // A store writes its value unswizzled.
    IRInst* swizzled = Place(Inst(IROp::STORE, "x", {{v, Sel("yx__")}, {v, Sel("x___")}}));
    IRInst* plain = Place(Inst(IROp::STORE, "x", {{v, Sel("xy__")}, {v, Sel("x___")}}));
    model().LowerInst(swizzled);
    model().LowerInst(plain);
    EXPECT_EQ(CopyOf(swizzled, 1)->GetParm(1), v);
    EXPECT_EQ(plain->GetParm(1), v);

    // Fetches take no modifiers and no constant-file values, except a known
    // constant address of a load or store.
    IRInst* negated = Place(Inst(IROp::FETCHVERTEX, "xyzw", {{v, Sel("xxxx")}}));
    negated->SetNeg(1, true);
    IRInst* fromConstant = Place(Inst(IROp::FETCHVERTEX, "xyzw", {{c0, Sel("xxxx")}}));
    IRInst* knownAddress = Place(Inst(IROp::LOAD, "x", {{v, Sel("xyzw")}, {known, Sel("x___")}}));
    IRInst* unknownAddress = Place(Inst(IROp::LOAD, "x", {{v, Sel("xyzw")}, {c0, Sel("x___")}}));
    for (IRInst* i : {negated, fromConstant, knownAddress, unknownAddress}) model().LowerInst(i);
    IRInst* copy = CopyOf(negated, 1);
    Named(copy, "copy");
    // All four positions of xxxx read x, so the copy holds that one channel. The minus sign moves
    // into the copy and the fetch reads it without a modifier.
    EXPECT_EQ(SourceText(copy, 1), "-v.x___");
    EXPECT_EQ(SourceText(negated, 1), "copy.xxxx");
    EXPECT_EQ(CopyOf(fromConstant, 1)->GetParm(1), c0);
    // Both loads take their address from the constant file. The one whose x is known to be 0x10
    // keeps it, the one with an unknown value must go through a temporary.
    EXPECT_EQ(knownAddress->GetParm(2), known);
    EXPECT_EQ(CopyOf(unknownAddress, 2)->GetParm(1), c0);

    // Three-source ALU operations take no absolute value; negation stays.
    IRInst* mad = Place(Inst(IROp::MULADD_V, "x", {{v, Sel("xxxx")}, {v, Sel("yyyy")}, {v, Sel("zzzz")}}));
    mad->SetAbs(2, true);
    mad->SetNeg(3, true);
    model().LowerInst(mad);
    EXPECT_EQ(mad->GetParm(1), v);
    // Source 2 of the operation becomes source 1 of the copy, which is where the absolute value
    // must now be found. The negated third source needs no copy.
    EXPECT_EQ(CopyOf(mad, 2)->GetAbs(1), true);
    EXPECT_FALSE(mad->GetAbs(2));
    EXPECT_EQ(mad->GetParm(3), v);
    EXPECT_TRUE(mad->GetNeg(3));
}

// A fetch cannot clamp, so the clamp moves to a MOV_V behind it. The original object turns into
// that move and a new object takes over the fetch, so readers that point at the original get the
// clamped result without being rewritten.
TEST_F(LowerInstTest, AClampedFetchBecomesTheFetchAndAClampingMove) {
    IRInst* v = Value("v");
    IRInst* prior = Value("p");
    IRInst* sample = Place(Inst(IROp::FETCHTEXTUREMAP, "xyz", {{v, Sel("xyzw")}}));
    sample->clamp = 1;
    sample->SetPriorValueParm(prior, false, compiler());
    // Saved before lowering, because the sample object gets a new id and register while the fetch
    // takes over these two.
    const uint32_t id = sample->Id();
    const uint32_t reg = static_cast<uint32_t>(sample->GetOperand(0)->number);
    IRInst* reader = Place(Inst(IROp::ADD_V, "x", {{sample, Sel("yyyy")}, {v, Sel("xxxx")}}));
    model().LowerInst(sample);

    // The object readers point at is now the clamped move; the fetch stands
    // before it with the instruction's id and register.
    EXPECT_EQ(sample->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(sample->clamp, 1);
    EXPECT_EQ(sample->GetDestSwizzleWord(), Mask("xyz"));
    EXPECT_EQ(sample->GetOperand(0)->number, static_cast<int32_t>(sample->Id()));
    EXPECT_NE(sample->Id(), id);
    IRInst* fetch = sample->GetParm(1);
    ASSERT_NE(fetch, nullptr);
    EXPECT_EQ(fetch->Opcode(), Op(IROp::FETCHTEXTUREMAP));
    EXPECT_EQ(fetch->Id(), id);
    EXPECT_EQ(static_cast<uint32_t>(fetch->GetOperand(0)->number), reg);
    EXPECT_EQ(fetch->clamp, 0);
    // The fetch now fills a temporary of its own, so it has no channels to preserve. The prior
    // value goes with the move, which does the partial write of xyz and takes w from it.
    EXPECT_FALSE(fetch->TestFlagBit(kFlagPriorValue));
    EXPECT_EQ(fetch->GetParm(1), v);
    EXPECT_EQ(sample->GetSwizzleWord(1), Sel("xyz_"));
    ASSERT_TRUE(sample->TestFlagBit(kFlagPriorValue));
    // The prior value counts as a source and comes last, so SourceCount is also its index.
    EXPECT_EQ(sample->GetParm(sample->SourceCount()), prior);
    EXPECT_EQ(Listed(), (std::vector<IRInst*>{fetch, sample, reader}));
    EXPECT_EQ(reader->GetParm(1), sample);
}

// When the fetch wrote a fixed output, the move must keep the output register and its flag, since
// it now produces the final value. The fetch cannot keep the old register here as in the plain
// case, and gets a temporary numbered by its own id.
TEST_F(LowerInstTest, AClampedFetchIntoAnOutputClampsTheOutput) {
    IRInst* v = Value("v");
    IRInst* sample = Place(Inst(IROp::FETCHTEXTUREMAP, "xyzw", {{v, Sel("xyzw")}}));
    sample->clamp = 1;
    sample->GetOperand(0)->type = kRegTypeEC;
    sample->GetOperand(0)->number = 2;
    sample->SetFlagBit(kFlagFixedOutput);
    sample->SetFlagBit(kFlagGivenRegister);
    model().LowerInst(sample);
    IRInst* fetch = sample->GetParm(1);
    EXPECT_EQ(sample->Opcode(), Op(IROp::MOV_V));
    EXPECT_EQ(sample->GetOperand(0)->type, kRegTypeEC);
    EXPECT_EQ(sample->GetOperand(0)->number, 2);
    EXPECT_TRUE(sample->TestFlagBit(kFlagFixedOutput));
    EXPECT_EQ(fetch->GetOperand(0)->type, kRegTypeR);
    EXPECT_EQ(fetch->GetOperand(0)->number, static_cast<int32_t>(fetch->Id()));
    EXPECT_FALSE(fetch->TestFlagBit(kFlagFixedOutput));
}

// Fetches cannot read index or special registers as sources, though an ALU instruction reads a
// special register directly. A prior value in a special register is copied when the fetch writes
// an ordinary register, but stays when the fetch writes a special register itself.
TEST_F(LowerInstTest, FetchesReadIndexAndSpecialRegistersThroughCopies) {
    IRInst* tbi = Value("t");
    tbi->GetOperand(0)->type = kRegTypeTBI;
    IRInst* sr = Value("s");
    sr->GetOperand(0)->type = kRegTypeSR;
    IRInst* v = Value("v");
    IRInst* byIndex = Place(Inst(IROp::FETCHVERTEX, "xyzw", {{tbi, Sel("xxxx")}}));
    IRInst* bySr = Place(Inst(IROp::FETCHTEXTUREMAP, "xyzw", {{sr, Sel("xyzw")}}));
    IRInst* aluSr = Place(Inst(IROp::ADD_V, "x", {{sr, Sel("xxxx")}, {v, Sel("xxxx")}}));
    IRInst* priorSr = Place(Inst(IROp::FETCHTEXTUREMAP, "x", {{v, Sel("xyzw")}}));
    priorSr->SetPriorValueParm(sr, false, compiler());
    IRInst* writesSr = Place(Inst(IROp::FETCHTEXTUREMAP, "x", {{v, Sel("xyzw")}}));
    writesSr->GetOperand(0)->type = kRegTypeSR;
    writesSr->SetPriorValueParm(sr, false, compiler());
    for (IRInst* i : {byIndex, bySr, aluSr, priorSr, writesSr}) model().LowerInst(i);
    EXPECT_EQ(CopyOf(byIndex, 1)->GetParm(1), tbi);
    EXPECT_EQ(CopyOf(bySr, 1)->GetParm(1), sr);
    EXPECT_EQ(aluSr->GetParm(1), sr);
    EXPECT_EQ(CopyOf(priorSr, 2)->GetParm(1), sr);
    EXPECT_EQ(writesSr->GetParm(2), sr);
}

// A streamed-out export must find its channels already in order, so a reordering swizzle is
// carried out by a copy. This happens only in a vertex program with word 27 set, for an export
// that does not skip stream-out.
TEST_F(LowerInstTest, StreamedOutVertexExportsReadUnswizzledValues) {
    constexpr uint32_t kKey = 4;
    struct Case {
        const char* what;
        uint32_t programKind;
        bool streamOut;
        bool skip;
        uint32_t swizzle;
        bool copied;
    };
    const Case cases[] = {
        {"streamed out", kGraphKindVertex, true, false, Sel("yxw_"), true},
        {"identity", kGraphKindVertex, true, false, Sel("xy_w"), false},
        {"no stream-out", kGraphKindVertex, false, false, Sel("yxw_"), false},
        {"skips stream-out", kGraphKindVertex, true, true, Sel("yxw_"), false},
        {"pixel program", kGraphKindPixel, true, false, Sel("yxw_"), false},
    };
    for (const Case& c : cases) {
        Program(5, c.programKind);
        compiler()->ClearOption(84);
        UseTargetInfo(
            testing_support::TargetInfoBuilder().Word(27, c.streamOut ? 1 : 0).Word(284, 1).Word(28, kKey).Build());
        IRInst* v = Value("v");
        IRInst* e = Place(Inst(IROp::EXPORT_V, "xyw", {{v, c.swizzle}}));
        e->GetOperand(0)->type = kRegTypeEC;
        e->SetAreaWord(5, kKey);
        if (c.skip) e->SetAreaWord(8, 1);
        e->SetNeg(1, true);
        model().LowerInst(e);
        if (!c.copied) {
            EXPECT_EQ(e->GetParm(1), v) << c.what;
            continue;
        }
        IRInst* copy = CopyOf(e, 1);
        Named(copy, "copy");
        // Here the copy does the reordering, unlike a plain source copy that leaves the swizzle
        // with its reader. Its mask follows the three positions that yxw_ fills, xyz, and not the
        // export's own mask xyw; the export then reads xyz_ in place.
        EXPECT_EQ(copy->GetDestSwizzleWord(), Mask("xyz")) << c.what;
        EXPECT_EQ(SourceText(copy, 1), "-v.yxw_") << c.what;
        EXPECT_EQ(SourceText(e, 1), "copy.xyz_") << c.what;
    }
}

TEST_F(LowerInstTest, ReadsThatFitNoGroupGetACopyOrASplit) {
    // A DOT4_V of two constants reads eight constant components: the first
    // factor's register is copied once for all four pairs.
    IRInst* c0 = Const(0, "c0");
    IRInst* c1 = Const(1, "c1");
    IRInst* dot = Place(Inst(IROp::DOT4_V, "x", {{c0, Sel("xyzw")}, {c1, Sel("xyzw")}}));
    builder().End();
    model().LowerProgram(cfg());
    // Lowering spreads the four products over eight sources, one pair per channel. Copying c0 once
    // takes four of the eight constant components away, and the remaining four of c1 fit together,
    // as CollectGroupReads confirms.
    ASSERT_EQ(dot->Opcode(), Op(IROp::DOT4_8S));
    IRInst* copy = CopyOf(dot, 1);
    Named(copy, "copy");
    EXPECT_EQ(SourcesText(dot, 1, 8), "copy.x___ c1.x___ copy._y__ c1._y__ copy.__z_ c1.__z_ copy.___w c1.___w");
    EXPECT_EQ(copy->GetDestSwizzleWord(), Mask("xyzw"));
    EXPECT_EQ(copies(), 1u);
    EXPECT_TRUE(model().CollectGroupReads(dot, 0));

    // Six constant reads over two channels: the operation is split; each
    // channel reads three.
    Program();
    compiler()->ClearOption(84);
    IRInst* k[3] = {Const(0, "k0"), Const(1, "k1"), Const(2, "k2")};
    IRInst* mad = Place(Inst(IROp::MULADD_V, "xy", {{k[0], Sel("xyzw")}, {k[1], Sel("xyzw")}, {k[2], Sel("xyzw")}}));
    model().LowerInst(mad);
    // The original object keeps the last channel, y, and the part for x is inserted before it.
    // Each part reads one component of each constant, so splitting alone is enough and no copy is
    // made.
    EXPECT_EQ(mad->GetDestSwizzleWord(), Mask("y"));
    IRInst* part = mad->Prev();
    EXPECT_EQ(part->GetDestSwizzleWord(), Mask("x"));
    EXPECT_EQ(SourcesText(part, 1, 3), "k0.x___ k1.x___ k2.x___");
    EXPECT_EQ(copies(), 0u);
}

// On kinds with half reads, the xy and zw pairs of a constant count as separate halves and one
// channel can read only two of them. The same instructions are lowered on a kind without that
// limit to show that the copies come from it.
TEST_F(LowerInstTest, ConstantHalvesOnKindTen) {
    for (uint32_t kind : {5u, 10u}) {
        const bool halves = test::KindHasHalfReads(kind);
        // One channel reading three halves (c0.x, c1.z, c2.x).
        Program(kind);
        compiler()->ClearOption(84);
        IRInst* c[3] = {Const(0, "c0"), Const(1, "c1"), Const(2, "c2")};
        // Three constants give three halves. Where the limit applies, the first source is copied
        // and the other two stay direct.
        IRInst* one = Place(Inst(IROp::MULADD_V, "x", {{c[0], Sel("xxxx")}, {c[1], Sel("zzzz")}, {c[2], Sel("xxxx")}}));
        model().LowerInst(one);
        EXPECT_EQ(one->GetParm(1) != c[0], halves) << kind;
        EXPECT_EQ(one->GetParm(2), c[1]) << kind;
        EXPECT_EQ(one->GetParm(3), c[2]) << kind;

        // Two channels over three constants, six reads: split on every
        // kind; on kind 10 the third constant is copied first, so that each
        // part reads two halves.
        IRInst* two =
            Place(Inst(IROp::MULADD_V, "xy", {{c[0], Sel("xyxy")}, {c[1], Sel("xyxy")}, {c[2], Sel("xyxy")}}));
        model().LowerInst(two);
        EXPECT_EQ(two->GetDestSwizzleWord(), Mask("y")) << kind;
        // The copy is made before the split, so both parts read the same one. Without the limit
        // this compares the constant itself, which both parts read directly.
        EXPECT_EQ(two->Prev()->GetParm(3), two->GetParm(3)) << kind;
        EXPECT_EQ(two->GetParm(3) != c[2], halves) << kind;
        EXPECT_EQ(two->GetParm(1), c[0]) << kind;
    }
}

// Whether an instruction's reads fit an empty group is asked of the
// instruction alone: the state of the group being filled (here full) is
// neither seen nor changed.
TEST_F(LowerInstTest, OwnReadsAreCheckedAloneAndLeaveTheGroupState) {
    Program(10);
    compiler()->ClearOption(84);
    BundleMachineModel& m = model();
    // Fills the group to capacity with a distinct pattern in each slot, so that a lost, shifted or
    // overwritten entry shows up in the checks at the end.
    m.readCount = kGroupReadCapacity;
    m.literalCount = kGroupLiteralCapacity;
    for (int32_t r = 0; r < kGroupReadCapacity; ++r) {
        m.readAddress[r] = 100 + r;
        m.readChannel[r] = r % 4;
        m.readIsLiteral[r] = static_cast<uint8_t>(r % 2);
        m.readValue[r] = 0x1000u + static_cast<uint32_t>(r);
    }
    for (int32_t l = 0; l < kGroupLiteralCapacity; ++l)
        m.literals[l] = GroupLiteral{0x2000u + static_cast<uint32_t>(l), static_cast<uint32_t>(l)};

    // One constant half and a value: fits alone, so nothing is copied.
    IRInst* c0 = Const(0, "c0");
    IRInst* v = Value("v");
    IRInst* add = Place(Inst(IROp::ADD_V, "x", {{c0, Sel("xxxx")}, {v, Sel("xxxx")}}));
    model().LowerInst(add);
    // If the full group were taken into account, the constant would find no room and be copied. It
    // stays direct because only this instruction's own reads are weighed.
    EXPECT_EQ(add->GetParm(1), c0);
    EXPECT_EQ(copies(), 0u);

    EXPECT_EQ(m.readCount, kGroupReadCapacity);
    EXPECT_EQ(m.literalCount, kGroupLiteralCapacity);
    for (int32_t r = 0; r < kGroupReadCapacity; ++r) {
        EXPECT_EQ(m.readAddress[r], 100 + r) << r;
        EXPECT_EQ(m.readChannel[r], r % 4) << r;
        EXPECT_EQ(m.readIsLiteral[r], r % 2) << r;
        EXPECT_EQ(m.readValue[r], 0x1000u + static_cast<uint32_t>(r)) << r;
    }
    for (int32_t l = 0; l < kGroupLiteralCapacity; ++l) {
        EXPECT_EQ(m.literals[l].value, 0x2000u + static_cast<uint32_t>(l)) << l;
        EXPECT_EQ(m.literals[l].placeholder, static_cast<uint32_t>(l)) << l;
    }
}

// The limit counts constants and not sources: with three constants the last one is copied, while
// two constants and a register value pass unchanged.
TEST_F(LowerInstTest, TransOnlyOperationsReadTwoConstantsAtMost) {
    IRInst* c[3] = {Const(0, "c0"), Const(1, "c1"), Const(2, "c2")};
    IRInst* v = Value("v");
    IRInst* mad = Place(Inst(IROp::MAD, "x", {{c[0], Sel("xxxx")}, {c[1], Sel("xxxx")}, {c[2], Sel("xxxx")}}));
    IRInst* mixed = Place(Inst(IROp::MAD, "x", {{c[0], Sel("xxxx")}, {v, Sel("xxxx")}, {c[2], Sel("xxxx")}}));
    model().LowerInst(mad);
    model().LowerInst(mixed);
    EXPECT_EQ(mad->GetParm(1), c[0]);
    EXPECT_EQ(mad->GetParm(2), c[1]);
    EXPECT_EQ(CopyOf(mad, 3)->GetParm(1), c[2]);
    EXPECT_EQ(mixed->GetParm(3), c[2]);
}

} // namespace
} // namespace sc
