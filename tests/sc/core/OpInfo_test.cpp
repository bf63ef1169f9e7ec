/*
 * Checks the opcode table and the opcode descriptors against expected lists, then the instructions
 * those descriptors set up. A test typically makes an instruction and reads what its descriptor
 * wrote into it and into the graph, asks for its input count or channel class, or emits it into a
 * recording assembler. Descriptors are shared process-wide, and making an instruction can move its
 * opcode to another class when the target's flags ask for it, so some tests reset or rebuild the
 * table to get the original classes back. The last tests cover per-target opcode rows and the
 * compiler's cache of them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CoreTestSupport.h"
#include "OpcodeLists.h"
#include "sc/asm/Assembler.h"
#include "sc/core/OpInfo.h"
#include "sc/core/OpcodeTable.h"
#include "tests/sc/asm/AsmTestSupport.h"

namespace sc {
namespace {

using test::CoreFixture;

// Rows are found by index, so a row out of place would answer for another opcode. A negative class
// marks the opcodes below kFirstDescribedOp, which have no descriptor.
TEST(OpcodeTable, RowsAreIndexedByOpcodeWithNames) {
    for (uint32_t op = 0; op < kIROpCount; ++op) {
        const OpcodeRow& row = GetOpcodeRow(op);
        EXPECT_EQ(row.opcode, op);
        ASSERT_NE(row.name, nullptr) << op;
        EXPECT_GT(std::strlen(row.name), 0u);
        EXPECT_EQ(row.opClass < 0, op < kFirstDescribedOp) << op;
    }
    // Printable names keep the characters identifiers cannot.
    EXPECT_STREQ(IROpName(Op(IROp::SCALAR_SUB)), "scalar-SUB");
    EXPECT_STREQ(IROpName(Op(IROp::COLOR_FOG)), "COLOR+FOG");
    EXPECT_STREQ(IROpName(Op(IROp::CALL_FETCHSDR)), "Call FetchSdr");
    EXPECT_STREQ(IROpName(Op(IROp::EMIT_CUT)), "EMIT+CUT");
    // Two opcodes share this name, so a printed name cannot be mapped back to one opcode.
    EXPECT_STREQ(IROpName(192), "MOVA_FLOOR");
    EXPECT_STREQ(IROpName(98), "MOVA_FLOOR");
    EXPECT_STREQ(IROpName(Op(IROp::CNDGE_251)), "CNDGE");
    EXPECT_EQ(IROpName(333), nullptr);
}

TEST(OpcodeTable, DescriptorsHaveTheirOpcodeClassAndChannelClass) {
    // Descriptors may have been moved to other classes by instructions made earlier in the same
    // process, so the table is reset before the classes are compared.
    ResetOpInfoForTests();
    for (uint32_t op = 0; op < kFirstDescribedOp; ++op) EXPECT_EQ(GetOpInfo(op), nullptr);
    EXPECT_EQ(GetOpInfo(kIROpCount), nullptr);
    std::map<uint32_t, int> seen;
    for (const auto& list : test::kOperationClassLists) {
        for (IROp op : list.ops) {
            OpInfo* d = GetOpInfo(op);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->opcode, static_cast<int32_t>(op));
            EXPECT_EQ(d->opClass, list.value) << IROpName(Op(op));
            ++seen[Op(op)];
        }
    }
    // Together with the per-opcode counts below, this proves that the class lists cover the
    // described opcodes exactly: the size shows that none is missing, the counts that none is
    // listed twice.
    EXPECT_EQ(seen.size(), kIROpCount - kFirstDescribedOp);
    for (auto [op, n] : seen) EXPECT_EQ(n, 1) << op;
    std::map<uint32_t, int> channelListed;
    for (const auto& list : test::kChannelClassLists)
        for (IROp op : list.ops) {
            EXPECT_EQ(GetOpInfo(op)->channelClass, list.value) << IROpName(Op(op));
            channelListed[Op(op)] = list.value;
        }
    // An opcode absent from the channel lists must have class 0. Without this pass a wrong nonzero
    // class on an unlisted opcode would go unnoticed.
    for (uint32_t op = kFirstDescribedOp; op < kIROpCount; ++op) {
        if (channelListed.count(op) == 0) {
            EXPECT_EQ(GetOpInfo(op)->channelClass, 0) << IROpName(op);
        }
    }
}

TEST(OpcodeTable, CountsPerClassAndSpotValues) {
    ResetOpInfoForTests();
    std::map<int, int> perClass;
    for (uint32_t op = kFirstDescribedOp; op < kIROpCount; ++op) ++perClass[GetOpInfo(op)->opClass];
    EXPECT_EQ(perClass[15], 47);
    EXPECT_EQ(perClass[19], 84);
    EXPECT_EQ(perClass[37], 33);
    EXPECT_EQ(perClass[16], 28);
    // Uses count because operator[] would insert the classes it asks about. These three have no
    // opcode in a fresh table; they are filled when Make moves STORE to 40, or LOAD to 42 or 43,
    // for certain targets.
    EXPECT_EQ(perClass.count(40) + perClass.count(42) + perClass.count(43), 0u);
    for (int c = 0; c <= 54; ++c) {
        if (c != 40 && c != 42 && c != 43) {
            EXPECT_GT(perClass[c], 0) << c;
        }
    }

    EXPECT_EQ(GetOpInfo(IROp::FETCHTEXTUREMAP)->flags, 3u);
    EXPECT_EQ(GetOpInfo(IROp::getlod)->flags, 3u);
    EXPECT_EQ(GetOpInfo(IROp::SAMPLE_G_CA)->flags, 1u);
    EXPECT_EQ(GetOpInfo(IROp::ADD_V)->flags, 0u);
    // The descriptor's name is separate from the row's printable name and may be null, as for
    // ADD_V, so it needs a check before use.
    EXPECT_STREQ(GetOpInfo(IROp::IR_REG_DEFINE)->name, "DEFINE");
    EXPECT_STREQ(GetOpInfo(IROp::IR_MEM_INDEX)->name, "MEM_INDEX");
    EXPECT_STREQ(GetOpInfo(IROp::PRED_SETGE_64)->name, "dge");
    EXPECT_STREQ(GetOpInfo(IROp::LDS_CMP_XCHG)->name, "LDS_CMP_XCHG");
    EXPECT_STREQ(GetOpInfo(IROp::Sample_l_ca)->name, "Sample_l_ca");
    EXPECT_EQ(GetOpInfo(IROp::ADD_V)->name, nullptr);

    EXPECT_TRUE(GetOpInfo(IROp::SETNEi)->IsMaskCompare());
    EXPECT_FALSE(GetOpInfo(IROp::SETNE_V)->IsMaskCompare());
    EXPECT_TRUE(GetOpInfo(IROp::SETNE)->IsSetCompare());
    EXPECT_TRUE(GetOpInfo(IROp::MOVA_RND)->IsMovaRound());
    EXPECT_FALSE(GetOpInfo(IROp::MOVA_FLOOR)->IsMovaRound());
    EXPECT_EQ(GetOpInfo(IROp::SAMPLE_B_CA)->ExtraCoordinateMask(), 11u);
    EXPECT_EQ(GetOpInfo(IROp::SAMPLE_L)->ExtraCoordinateMask(), 8u);
    EXPECT_EQ(GetOpInfo(IROp::FETCHTEXTUREMAP)->ExtraCoordinateMask(), 0u);
    EXPECT_EQ(GetOpInfo(IROp::ADD_V)->Peephole(nullptr, 0, nullptr, nullptr), 4u);
    const IROp ca[] = {IROp::SAMPLE_CA,   IROp::SAMPLE_B_CA,   IROp::SAMPLE_G_CA, IROp::Sample_l_ca,
                       IROp::SAMPLE_C_CA, IROp::SAMPLE_CLZ_CA, IROp::fetch4_CA};
    int caCount = 0;
    for (uint32_t op = kFirstDescribedOp; op < kIROpCount; ++op) caCount += GetOpInfo(op)->IsCaSample() ? 1 : 0;
    // A total of seven, with the seven listed opcodes all answering true, leaves no room for
    // another. Sample_lz_ca is outside the set despite its name, so the spelling cannot serve as
    // the test.
    EXPECT_EQ(caCount, 7);
    for (IROp op : ca) EXPECT_TRUE(GetOpInfo(op)->IsCaSample());
    EXPECT_FALSE(GetOpInfo(IROp::Sample_lz_ca)->IsCaSample());
}

// Make hands back an instruction that its descriptor has already set up for the current target, so
// target flags must be set before Make if they are to change the opcode's class.
class DescriptorTest : public ::testing::Test, public CoreFixture {};

TEST_F(DescriptorTest, NumInputsEdgeCases) {
    EXPECT_EQ(Make(IROp::SAMPLEINFO)->NumInputs(), 0);
    EXPECT_EQ(Make(IROp::SAMPLE_CA)->NumInputs(), 2);
    EXPECT_EQ(Make(IROp::Sample_lz_ca)->NumInputs(), 1);
    EXPECT_EQ(Make(IROp::SAMPLE_G_CA)->NumInputs(), 4);
    EXPECT_EQ(Make(IROp::FETCHTEXTUREMAPGRADIENTS)->NumInputs(), 3);
    IRInst* ring = Make(IROp::EXPORT_RING);
    // Three sources answer 2, because the ring export counts all but its last source.
    ring->srcCount = 3;
    EXPECT_EQ(GetOpInfo(IROp::EXPORT_RING)->NumInputs(ring), 2);
    IRInst* lit = Make(IROp::IR_LOAD_CONST);
    EXPECT_EQ(GetOpInfo(IROp::IR_LOAD_CONST)->NumInputs(lit), -1);
    EXPECT_EQ(lit->NumInputs(), 0); // falls back to the source count
    IRInst* phi = Make(IROp::IR_PHI_NODE);
    phi->srcCount = 3;
    EXPECT_EQ(phi->NumInputs(), 3);
    EXPECT_EQ(Make(IROp::DOT4_8S)->NumInputs(), 8);

    target.flags = 0x80000; // LOAD becomes class 42
    IRInst* load = Make(IROp::LOAD);
    EXPECT_EQ(GetOpInfo(IROp::LOAD)->opClass, 42);
    EXPECT_EQ(load->NumInputs(), 2);
    // The two inputs of this class are an upper limit: with one source present the answer drops to
    // 1 instead of covering an operand that is not there.
    load->srcCount = 1;
    EXPECT_EQ(load->NumInputs(), 1);
}

// The input counts and class predicates read tables of classes below 64;
// a class outside them (or a descriptor moved to another class by Init)
// must answer like any class without a count, never read past a table.
TEST_F(DescriptorTest, ClassQuestionsOutsideTheTables) {
    IRInst* inst = Make(IROp::ADD_V);
    // Five matches no count held for the classes below, so an answer of 5 shows the fallback to
    // the source count. Class 14 gives 4 because it leaves out the last source.
    inst->srcCount = 5;
    OpInfo* d = GetOpInfo(IROp::ADD_V);
    const struct {
        int32_t opClass;
        int32_t inputs; // IRInst::NumInputs
        bool alu, fetch;
    } cases[] = {
        {-1, 5, false, false},  {0, 5, false, false},  {63, 5, false, false}, {64, 5, false, false},
        {100, 5, false, false}, {54, 3, true, false},  {49, 2, false, true},  {6, 1, true, false},
        {20, 1, false, true},   {23, 5, false, false}, {14, 4, false, false}, {42, 2, false, false},
    };
    for (const auto& c : cases) {
        d->opClass = c.opClass;
        EXPECT_EQ(inst->NumInputs(), c.inputs) << c.opClass;
        EXPECT_EQ(inst->IsAluClass(), c.alu) << c.opClass;
        EXPECT_EQ(inst->IsFetchOrMemoryClass(), c.fetch) << c.opClass;
    }
    // A ring export with no sources: its count of all but the last is -1,
    // so the instruction falls back to its source count.
    d->opClass = 14;
    inst->srcCount = 0;
    EXPECT_EQ(d->NumInputs(inst), -1);
    EXPECT_EQ(inst->NumInputs(), 0);
    // The shared ADD_V descriptor is still in class 14 here and outlives the test, so leaving it
    // that way would upset ADD_V instructions made later.
    ResetOpInfoForTests();
}

TEST_F(DescriptorTest, OperandCountsByInitVariant) {
    struct Case {
        IROp op;
        int32_t dst, src;
    };
    // Similar names do not imply similar operands: FLOOR has none while FLOOR_V has one result and
    // one source, and PRED_SETE has one source while PRED_SETE_64 has two. The target flags are
    // left alone here, since some of them give PRED_SETE and DSX a second source.
    const Case cases[] = {
        // clang-format off
        {IROp::ADD_V, 1, 2},        {IROp::MUL_PREV2, 1, 2},    {IROp::ADD_PREV, 1, 1},   {IROp::MOV_V, 1, 1},
        {IROp::FLOOR, 0, 0},        {IROp::FLOOR_V, 1, 1},      {IROp::MULADD_V, 1, 3},   {IROp::SCATTER, 1, 3},
        {IROp::LDS_READ_XCHG, 1, 2}, {IROp::LDS_CMP_XCHG, 1, 3}, {IROp::DOT4IEEE_8S, 1, 8}, {IROp::KILLE, 1, 1},
        {IROp::DS_STORE, 1, 1},     {IROp::IR_CMP2, 0, 2},      {IROp::IR_CMP1S, 0, 1},   {IROp::CCALL, 0, 0},
        {IROp::IR_ENTRY, 0, 0},     {IROp::IR_PRESUB_ADD, 1, 2}, {IROp::IR_PROJECTION, 1, 1}, {IROp::FENCE, 1, 0},
        {IROp::PRED_SET_CLR, 1, 0}, {IROp::CALLEE_DEF, 1, 1},   {IROp::POW, 0, 0},        {IROp::PRED_SETE, 1, 1},
        {IROp::PRED_SETE_64, 1, 2}, {IROp::Sample_l_ca, 1, 2},  {IROp::SAMPLE_CA, 1, 2},  {IROp::SAMPLEINFO, 1, 0},
        {IROp::SAMPLE_G, 1, 3},     {IROp::STORE, 1, 2},        {IROp::CB_LOAD, 1, 2},    {IROp::DSX, 1, 1},
        // clang-format on
    };
    for (const Case& c : cases) {
        IRInst* i = Make(c.op);
        EXPECT_EQ(i->dstCount, c.dst) << IROpName(Op(c.op));
        EXPECT_EQ(i->srcCount, c.src) << IROpName(Op(c.op));
    }
}

TEST_F(DescriptorTest, InitExportV) {
    IRInst* e = Make(IROp::EXPORT_V);
    EXPECT_EQ(e->dstCount, 0);
    EXPECT_EQ(e->srcCount, 1);
    EXPECT_EQ(e->flagWords[0] & 0x12u, 0x12u);
    EXPECT_EQ(e->GetDestSwizzleWord(), 0x01010101u);
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(e->AreaWord(c), 6u << 16);
    EXPECT_EQ(e->AreaWord(4), 55u);
    EXPECT_EQ(e->AreaWord(5), 0u);
    // Setup also enters the export in the graph's root list, so making one has an effect outside
    // the instruction. The check is fatal because the next line reads the first element.
    ASSERT_EQ(cfg.roots.size(), 1u);
    EXPECT_EQ(cfg.roots[0], e);
    // Geometry programs keep exports off the root list.
    cfg.flags |= kGraphGeometry;
    Make(IROp::EXPORT);
    EXPECT_EQ(cfg.roots.size(), 1u);
}

TEST_F(DescriptorTest, InitLoadConst) {
    IRInst* l = Make(IROp::IR_LOAD_CONST);
    EXPECT_EQ(l->dstCount, 1);
    EXPECT_EQ(l->srcCount, 0);
    EXPECT_EQ(l->flagWords[0] & 0x18000u, 0x18000u);
    EXPECT_EQ(l->AreaWord(1), 0xFFFFFFFFu);
    // Number 0 and type C are a starting state. The loads that VRegTable hands out carry type K
    // and a number of their own.
    EXPECT_EQ(l->ops[0].number, 0);
    EXPECT_EQ(l->ops[0].type, kRegTypeC);
    ASSERT_EQ(cfg.literals.size(), 1u);
    EXPECT_EQ(cfg.literals[0], l);
    EXPECT_TRUE(l->IsLiteralConst());
}

TEST_F(DescriptorTest, InitMix) {
    IRInst* m = Make(IROp::MIX);
    EXPECT_EQ(m->dstCount, 1);
    EXPECT_EQ(m->srcCount, 0);
    EXPECT_EQ(m->flagWords[0] & 0x18000u, 0x18000u);
    // Operands 1 to 4 start with all channels unused, although no source is counted yet. Operand 5
    // keeps the identity, which shows that this part of the setup stops at 4.
    for (uint32_t k = 1; k <= 4; ++k) EXPECT_EQ(m->GetSwizzleWord(k), 0x04040404u);
    EXPECT_EQ(m->GetSwizzleWord(5), kSwizzleIdentity);
}

TEST_F(DescriptorTest, InitFetchVertex) {
    IRInst* f = Make(IROp::FETCHVERTEX);
    EXPECT_EQ(f->dstCount, 1);
    EXPECT_EQ(f->srcCount, 1);
    EXPECT_EQ(f->AreaWord(5), kSwizzleIdentity);
    EXPECT_EQ(f->AreaWord(7), 0xFFFFFFFFu);
    EXPECT_EQ(f->ops[0].number, 0);
    EXPECT_EQ(f->ops[0].type, 0u);
    EXPECT_EQ(f->ops[1].type, kRegTypeSI);
    EXPECT_EQ(f->GetDestSwizzleWord(), 0u);
    ASSERT_EQ(cfg.fetches.size(), 1u);
    EXPECT_EQ(cfg.fetches[0], f);
}

TEST_F(DescriptorTest, InitSampleGCa) {
    IRInst* s = Make(IROp::SAMPLE_G_CA);
    EXPECT_EQ(s->dstCount, 1);
    EXPECT_EQ(s->srcCount, 4);
    EXPECT_EQ(s->AreaWord(1), 0xFFFFFFFFu);
    EXPECT_EQ(s->AreaWord(2), 0xFFFFFFFFu);
    EXPECT_EQ(s->AreaWord(5), kSwizzleIdentity);
    ASSERT_NE(s->Sampler(), nullptr);
    const uint16_t want[16] = {3, 3, 3, 7, 7, 3, 3, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(s->Sampler()->fields[i], want[i]) << i;
    EXPECT_EQ(s->Sampler()->resourceKind, 0u);
    EXPECT_EQ(s->ops[0].type, 0u);
    EXPECT_EQ(s->ops[1].number, 0);
    EXPECT_FALSE(s->TestFlagBit(kFlagNoValueReplace));
    EXPECT_TRUE(Make(IROp::FETCHTEXTUREMAPKILL)->TestFlagBit(kFlagNoValueReplace));
    EXPECT_NE((cfg.flags & kGraphHasTexture), 0u);
}

TEST_F(DescriptorTest, InitPhiRaisesCounterAndLoadVertexFollowsOption74) {
    Make(IROp::IR_PHI_NODE);
    Make(IROp::IR_PHI_NODE);
    EXPECT_EQ(cfg.phiCount, 2u);
    // Three loads step through the condition: option unset, option set without the target feature,
    // and both present. The flags are settled when the load is made, so each step needs a new
    // instruction.
    EXPECT_FALSE(Make(IROp::IR_LOAD_VERTEX)->TestFlagBit(kFlagNeverDead));
    compiler.SetOption(74); // without the target feature it is not in force
    EXPECT_FALSE(Make(IROp::IR_LOAD_VERTEX)->TestFlagBit(kFlagNeverDead));
    target.features.insert(74);
    IRInst* v = Make(IROp::IR_LOAD_VERTEX);
    EXPECT_TRUE(v->TestFlagBit(kFlagNeverDead));
    EXPECT_TRUE(v->TestFlagBit(kFlagNoValueReplace));
    EXPECT_EQ(v->ops[0].type, 29u);
}

TEST_F(DescriptorTest, RebuildResetsPatchedDescriptors) {
    // Bit 0x80000 moves LOAD and STORE, and 0x200000 moves the derivative DSX. The moves happen in
    // Make, so the classes are checked after the instructions exist. PRED_SETE and DSX also gain a
    // second source.
    target.flags = 0x80000 | 0x400000 | 0x200000;
    Make(IROp::LOAD);
    Make(IROp::STORE);
    IRInst* p = Make(IROp::PRED_SETE);
    IRInst* d = Make(IROp::DSX);
    EXPECT_EQ(p->srcCount, 2);
    EXPECT_EQ(d->srcCount, 2);
    EXPECT_EQ(GetOpInfo(IROp::LOAD)->opClass, 42);
    EXPECT_EQ(GetOpInfo(IROp::STORE)->opClass, 40);
    EXPECT_EQ(GetOpInfo(IROp::PRED_SETE)->opClass, 19);
    EXPECT_EQ(GetOpInfo(IROp::DSX)->opClass, 19);
    EXPECT_NE(cfg.flags & kGraphHasMemory, 0u);

    // Rebuilding comes before any new Make, so the classes read next are those of the table
    // itself. Without it the patched classes would carry over to a target that lacks the bits.
    BuildOpInfoTable(); // the next compile, for a target without those bits
    target.flags = 0;
    EXPECT_EQ(GetOpInfo(IROp::LOAD)->opClass, 41);
    EXPECT_EQ(GetOpInfo(IROp::STORE)->opClass, 39);
    EXPECT_EQ(GetOpInfo(IROp::PRED_SETE)->opClass, 15);
    EXPECT_EQ(GetOpInfo(IROp::DSX)->opClass, 20);
    // The derivative's neighbour bit stays for the rest of the process.
    EXPECT_EQ(GetOpInfo(IROp::DSX)->flags & kOpNeedsNeighbours, kOpNeedsNeighbours);
    EXPECT_EQ(Make(IROp::DSX)->srcCount, 1);

    target.secondGenB = true;
    Make(IROp::LOAD);
    EXPECT_EQ(GetOpInfo(IROp::LOAD)->opClass, 43);
}

// Notes which emit method was reached. Methods not overridden here come from NullAssembler and
// leave no trace in calls, so an empty list means that none of these eleven was called.
class RecordingAssembler : public test::NullAssembler {
public:
    std::vector<std::string> calls;
    void EmitLoad(IRInst*, uint32_t, Compiler*) override { calls.push_back("Load"); }
    void EmitMemoryRead(IRInst*, uint32_t, Compiler*) override { calls.push_back("MemoryRead"); }
    void EmitFence(IRInst*, uint32_t, Compiler*) override { calls.push_back("Fence"); }
    void EmitDataShareRead(IRInst*, uint32_t, Compiler*) override { calls.push_back("DataShareRead"); }
    void EmitDataShareWrite(IRInst*, uint32_t, Compiler*) override { calls.push_back("DataShareWrite"); }
    void EmitStore(IRInst*, uint32_t, Compiler*) override { calls.push_back("Store"); }
    void EmitInst(IRInst*, uint32_t, Compiler*) override { calls.push_back("Inst"); }
    void EmitExport(IRInst*, uint32_t, Compiler*) override { calls.push_back("Export"); }
    void EmitRingWrite(IRInst*, uint32_t, Compiler*) override { calls.push_back("RingWrite"); }
    void EmitVertexFetch(IRInst*, uint32_t, Compiler*) override { calls.push_back("VertexFetch"); }
    void EmitTextureFetch(IRInst*, uint32_t, Compiler*) override { calls.push_back("TextureFetch"); }
};

TEST_F(DescriptorTest, EmitDispatchesByOperationClass) {
    struct Case {
        IROp op;
        const char* call; // null: nothing emitted
    };
    const Case cases[] = {
        // clang-format off
        {IROp::ADD_V, "Inst"},       {IROp::MOV_V, "Inst"},       {IROp::MOVA_INT, "Inst"},
        {IROp::KILLE_V, "Inst"},     {IROp::KILLE, nullptr},      {IROp::EXPORT, "Export"},
        {IROp::EXPORT_RING, "RingWrite"}, {IROp::FETCHVERTEX, "VertexFetch"}, {IROp::SAMPLE_G, "TextureFetch"},
        {IROp::STORE, "Store"},      {IROp::CB_LOAD, "Load"},     {IROp::DS_LOAD, "DataShareRead"},
        {IROp::DS_STORE, "DataShareWrite"}, {IROp::FENCE, "Fence"}, {IROp::LDS_ADD, nullptr},
        {IROp::LDS_CMP_XCHG, nullptr}, {IROp::IR_PHI_NODE, nullptr}, {IROp::IR_LOAD_CONST, nullptr},
        {IROp::PRED_SET_CLR, "Inst"}, {IROp::IR_CMP2, "Inst"},
        // clang-format on
    };
    for (const Case& c : cases) {
        // A new recorder for each case keeps one opcode's call from being counted for the next.
        // The graph, in contrast, is shared across the loop, so its resource uses can be totalled
        // afterwards.
        RecordingAssembler a;
        IRInst* i = Make(c.op);
        i->desc->Emit(i, &a, 0, &compiler);
        if (c.call == nullptr) {
            EXPECT_TRUE(a.calls.empty()) << IROpName(Op(c.op));
        } else {
            ASSERT_EQ(a.calls.size(), 1u) << IROpName(Op(c.op));
            EXPECT_EQ(a.calls[0], c.call) << IROpName(Op(c.op));
        }
    }
    EXPECT_EQ(cfg.resourceUses.size(), 1u); // the texture fetch only
    // The flag-19 forms emit nothing on any assembler.
    target.flags = 0x80000;
    RecordingAssembler a;
    // Made after the flag is set, so that both opcodes move to the classes whose Emit does
    // nothing; in the loop above STORE still reached the Store method.
    IRInst* st = Make(IROp::STORE);
    IRInst* ld = Make(IROp::LOAD);
    st->desc->Emit(st, &a, 0, &compiler);
    ld->desc->Emit(ld, &a, 0, &compiler);
    EXPECT_TRUE(a.calls.empty());
}

TEST_F(DescriptorTest, ChannelClassFollowsScalarRows) {
    IRInst* add = Make(IROp::ADD);
    EXPECT_EQ(add->desc->ChannelClass(add, &compiler), 0u);
    target.SetRowFlags(Op(IROp::ADD), 0x4);
    // The same instruction gives a new answer, so the row is consulted at the call and not stored
    // by Make. Flag 0x4 marks the opcode scalar-only, turning class 0 into 1.
    EXPECT_EQ(add->desc->ChannelClass(add, &compiler), 1u);
    IRInst* dot = Make(IROp::DOT3_V);
    EXPECT_EQ(dot->desc->ChannelClass(dot, &compiler), 4u);
    IRInst* dsx = Make(IROp::DSX);
    EXPECT_EQ(dsx->desc->ChannelClass(dsx, &compiler), 9u);
    // A scalar row changes classes 0 and 15 only: a fixed class, and the
    // texture form of 15, keep theirs.
    target.SetRowFlags(Op(IROp::DOT3_V), 0x4);
    EXPECT_EQ(dot->desc->ChannelClass(dot, &compiler), 4u);
    target.SetRowFlags(Op(IROp::DSX), 0x4);
    EXPECT_EQ(dsx->desc->ChannelClass(dsx, &compiler), 9u);
    // Clears the scalar flag so that the new form of DSX is first seen with class 0, before the
    // flag turns it into 1. The rebuild then returns DSX to its table class before Make moves it
    // for 0x200000.
    target.SetRowFlags(Op(IROp::DSX), 0);
    BuildOpInfoTable();
    target.flags = 0x200000; // derivatives become two-input ALU operations
    IRInst* dsx2 = Make(IROp::DSX);
    EXPECT_EQ(dsx2->desc->ChannelClass(dsx2, &compiler), 0u);
    target.SetRowFlags(Op(IROp::DSX), 0x4);
    EXPECT_EQ(dsx2->desc->ChannelClass(dsx2, &compiler), 1u);
}

TEST_F(DescriptorTest, OpcodeRowQueriesAndDefaults) {
    // 0x4 is left out, which gives the scalar-only query a false case. 0x2 lets the opcode count
    // as splittable further down, and adding 0x80 there withdraws that although 0x2 is still set.
    target.SetRowFlags(Op(IROp::MUL_V), 0x1 | 0x2 | 0x8 | 0x40 | 0x100 | 0x200 | 0x400 | 0x1000 | 0x2000);
    target.rows[Op(IROp::MUL_V)].twin = 52;
    target.rows[Op(IROp::MUL_V)].hwOpcode = 7;
    target.rows[Op(IROp::MUL_V)].issueClass = 3;
    const uint32_t mul = Op(IROp::MUL_V);
    EXPECT_TRUE(TargetOpIsCommutative(mul, &compiler));
    EXPECT_FALSE(TargetOpIsScalarOnly(mul, &compiler));
    EXPECT_TRUE(TargetOpFlag3(mul, &compiler));
    EXPECT_TRUE(TargetOpIsCrossChannel(mul, &compiler));
    EXPECT_FALSE(TargetOpIsWholeVector(mul, &compiler));
    EXPECT_TRUE(TargetOpReplicatesResult(mul, &compiler));
    EXPECT_TRUE(TargetOpHasFixedChannels(mul, &compiler));
    EXPECT_TRUE(TargetOpFlag10(mul, &compiler));
    EXPECT_TRUE(TargetOpFlag12(mul, &compiler));
    EXPECT_TRUE(TargetOpFlag13(mul, &compiler));
    EXPECT_TRUE(TargetOpTestFlags(mul, &compiler, 0x3));
    EXPECT_EQ(TargetOpAltOpcode(mul, &compiler), 52u);
    EXPECT_EQ(TargetOpHwOpcode(mul, &compiler), 7);
    EXPECT_EQ(TargetOpWord12(mul, &compiler), 3u);
    IRInst* m = Make(IROp::MUL_V);
    EXPECT_TRUE(IRInst::IsSplittableVectorOp(&compiler, m));
    target.rows[mul].flags |= 0x80;
    EXPECT_FALSE(IRInst::IsSplittableVectorOp(&compiler, m));
    // Beyond the table (as on the split-unit targets above 181): defaults.
    const uint32_t far = 300;
    ASSERT_LT(target.GetOpTableSize(), far);
    EXPECT_FALSE(TargetOpTestFlags(far, &compiler, ~0u));
    // A missing row gives -1 for the hardware opcode, while the two fields below fall back to 0
    // and so cannot be told from a row that holds 0.
    EXPECT_EQ(TargetOpHwOpcode(far, &compiler), -1);
    EXPECT_EQ(TargetOpAltOpcode(far, &compiler), 0u);
    EXPECT_EQ(TargetOpWord12(far, &compiler), 0u);
    // Scalar-only rows count for IsScalarOnlyIfTargetFlag only with flag 0x10.
    target.SetRowFlags(Op(IROp::RECIP_IEEE), 0x4);
    IRInst* r = Make(IROp::RECIP_IEEE);
    EXPECT_TRUE(IRInst::IsScalarOnlyOp(&compiler, r));
    EXPECT_FALSE(IRInst::IsScalarOnlyIfTargetFlag(&compiler, r));
    target.flags = 0x10;
    EXPECT_TRUE(IRInst::IsScalarOnlyIfTargetFlag(&compiler, r));
}

// The cached table answers only for the target it was taken from; any other
// target, or the owner once forgotten, is asked afresh.
TEST_F(DescriptorTest, CachedOpcodeTableServesOnlyItsOwner) {
    const uint32_t mul = Op(IROp::MUL_V);
    target.SetRowFlags(mul, 0x1);
    compiler.CacheOpTable();
    ASSERT_EQ(compiler.opTableOwner, &target);
    const uint32_t size = target.GetOpTableSize();
    EXPECT_EQ(TargetOpRow(mul, &compiler), &target.rows[mul]);
    // The boundary pair: the last row is served, while one past it and the largest index must give
    // null instead of reading outside the array.
    EXPECT_EQ(TargetOpRow(size - 1, &compiler), &target.rows[size - 1]);
    EXPECT_EQ(TargetOpRow(size, &compiler), nullptr);
    EXPECT_EQ(TargetOpRow(~0u, &compiler), nullptr);

    test::TestTarget other;
    other.SetRowFlags(mul, 0x4);
    // Owner and target now differ. Using the cache here would return the first target's row, where
    // the opcode is commutative and not scalar-only, the reverse of what other says.
    compiler.target = &other; // made current directly, not cached
    EXPECT_EQ(TargetOpRow(mul, &compiler), &other.rows[mul]);
    EXPECT_TRUE(TargetOpIsScalarOnly(mul, &compiler));
    EXPECT_FALSE(TargetOpIsCommutative(mul, &compiler));
    compiler.target = &target;
    EXPECT_TRUE(TargetOpIsCommutative(mul, &compiler));

    compiler.ForgetOpTable(&other); // not the owner: the cache stays
    EXPECT_EQ(compiler.opTableOwner, &target);
    // Must come before the table grows: adding row size + 40 can move the array, and a cached
    // pointer would still refer to the old storage.
    compiler.ForgetOpTable(&target);
    target.SetRowFlags(size + 40, 0x4); // the rows move and grow
    EXPECT_EQ(TargetOpRow(mul, &compiler), &target.rows[mul]);
    EXPECT_EQ(TargetOpRow(size + 40, &compiler), &target.rows[size + 40]);

    // A cached target without a table, and no target at all, have no rows.
    target.rows.clear();
    compiler.CacheOpTable();
    EXPECT_EQ(compiler.opTableRows, 0u);
    EXPECT_EQ(TargetOpRow(0, &compiler), nullptr);
    // With no target the owner becomes null as well, so the two compare equal. The lookup must
    // still answer null and not take that match for a usable cache.
    compiler.target = nullptr;
    compiler.CacheOpTable();
    EXPECT_EQ(compiler.opTableOwner, nullptr);
    EXPECT_EQ(TargetOpRow(0, &compiler), nullptr);
}

} // namespace
} // namespace sc
