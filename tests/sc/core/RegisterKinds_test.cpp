// Register objects that build instructions in ENTRY and EXIT when they are
// created, their reads and their definitions for SSA construction.

#include <gtest/gtest.h>

#include <vector>

#include "CoreTestSupport.h"
#include "sc/core/RegTypes.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"

namespace sc {
namespace {

using test::CoreFixture;
using test::TestBlock;

// Gives each test a fresh register table and two empty blocks that serve as ENTRY and EXIT of the
// graph, so the instructions that creating a register places can be read back in order.
class RegisterKindTest : public ::testing::Test, public CoreFixture {
protected:
    // The shared fixture is a base class and is therefore built before the table, which takes the
    // address of its compiler. The graph has to know the table and both blocks before a test
    // creates its first register, since creation places instructions through them.
    RegisterKindTest() : table(&compiler) {
        cfg.regTable = &table;
        cfg.entry = &entry;
        cfg.exit = &exitBlock;
        table.Init(0);
        compiler.ResetProgramState();
    }
    // Returns the code of the fatal error that creating the register raises, or 0 when creation
    // returns normally. Exceptions of other types pass through and fail the test.
    uint32_t FatalOf(uint32_t type, int32_t number) {
        try {
            table.Create(type, number, 0);
        } catch (const FatalError& e) {
            return e.code;
        }
        return 0;
    }
    // Returns a copy of the list, so a result that was stored earlier does not show instructions
    // placed afterwards.
    std::vector<IRInst*> EntryOps() const { return entry.Insts(); }
    std::vector<IRInst*> ExitOps() const { return exitBlock.Insts(); }
    static uint32_t OpOf(const IRInst* i) { return i->Opcode(); }

    VRegTable table;
    TestBlock entry;
    TestBlock exitBlock;
};

// Records what the value-numbering stage would be asked.
struct RecordLog {
    std::vector<IRInst*> insts;
    // Runs parallel to insts: entry i tells whether channel values were asked for when instruction
    // i was recorded.
    std::vector<bool> computed;
};
// The hook is a plain function pointer with no room for a context argument, so the log is reached
// through this global. A test must set it before the first definition is made, and clears it at
// the end because the log is a local variable.
RecordLog* gRecordLog = nullptr;
Word MakeRecord(IRInst* inst, bool compute, Compiler*) {
    gRecordLog->insts.push_back(inst);
    gRecordLog->computed.push_back(compute);
    // The size is read after the push, so the first record is 0x1001 and the value also tells how
    // many records exist. It is never 0, which CreateDef uses for kinds without a definition.
    return 0x1000 + gRecordLog->insts.size();
}

// Three registers over two hardware inputs give five instructions: one load for each of the
// numbers 3 and 4, and one copy per register. The second register with number 3 finds the P
// register of the first and reads it instead of adding a load.
TEST_F(RegisterKindTest, EntryCopiesShareOneInputLoadPerNumber) {
    VRegInfo* si = table.Create(34, 3, 0);   // SI
    VRegInfo* quad = table.Create(18, 3, 0); // QUAD: same hardware input
    VRegInfo* bary = table.Create(16, 4, 0); // BARY_HOS: another one
    ASSERT_NE(si, nullptr);
    EXPECT_TRUE(si->IsTemp());
    EXPECT_EQ(si->tempId, si->id);
    EXPECT_EQ(quad->id, si->id + 1);
    const std::vector<IRInst*> ops = EntryOps();
    // The input loads go to the front, the copies to the back.
    ASSERT_EQ(ops.size(), 5u);
    EXPECT_EQ(OpOf(ops[0]), Op(IROp::IR_LOAD_TEMP));
    // Each new load goes in front of the older ones, so the load of input 4, made last, comes
    // first. This also keeps the loads ahead of the copies that read them.
    EXPECT_EQ(ops[0]->ops[0].number, 4);
    EXPECT_EQ(OpOf(ops[1]), Op(IROp::IR_LOAD_TEMP));
    EXPECT_EQ(ops[1]->ops[0].number, 3);
    EXPECT_EQ(ops[1]->ops[0].type, 19u);
    VRegInfo* p3 = table.Find(19, 3, 0);
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(p3->FirstDef(), ops[1]);
    // Input 3 is claimed once although two registers read it, and the numbers stay in the order of
    // their first use.
    EXPECT_EQ(cfg.claimed, (std::vector<int32_t>{3, 4}));
    for (int k = 2; k < 5; ++k) EXPECT_EQ(OpOf(ops[k]), Op(IROp::MOV_V)) << k;
    EXPECT_EQ(ops[2]->ops[0].reg, si);
    EXPECT_EQ(ops[2]->ops[1].reg, p3);
    EXPECT_EQ(ops[2]->GetSwizzleWord(1), kSwizzleIdentity);
    EXPECT_EQ(ops[3]->ops[0].reg, quad);
    EXPECT_EQ(ops[3]->ops[1].reg, p3);
    EXPECT_EQ(si->FirstDef(), ops[2]);
    EXPECT_EQ(bary->FirstDef(), ops[4]);
    EXPECT_EQ(cfg.inputLoads->Size(), 2u);
}

// The register is created with number 0, but the load must name input 6: for this type both the
// input number and the copy's selector come from the target, not from the register.
TEST_F(RegisterKindTest, TargetInputCopyUsesTheTargetsInputAndSelector) {
    target.systemValueInput = 6;
    target.systemValueSelector = 0x02020202;
    VRegInfo* prim = table.Create(17, 0, 0);
    ASSERT_NE(prim, nullptr);
    const std::vector<IRInst*> ops = EntryOps();
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0]->ops[0].number, 6);
    EXPECT_EQ(ops[1]->ops[0].reg, prim);
    EXPECT_EQ(ops[1]->GetSwizzleWord(1), 0x02020202u);
}

// Creation must answer null, not a half-built register, when a block it needs is missing. ENTRY is
// still set in the first loop, so the missing EXIT alone is enough to refuse all five types, while
// type 0 places nothing and still succeeds.
TEST_F(RegisterKindTest, KindsThatPlaceInstructionsNeedTheBlocks) {
    cfg.exit = nullptr;
    for (uint32_t type : {16u, 17u, 82u, 23u, 6u}) EXPECT_EQ(table.Create(type, 0, 0), nullptr) << type;
    EXPECT_NE(table.Create(0, 0, 0), nullptr);
    cfg.flags = kGraphGeometry;
    EXPECT_EQ(table.Create(49, 0, 0), nullptr); // geometry memory needs EXIT
    compiler.cfg = nullptr;
    EXPECT_EQ(table.Create(16, 1, 0), nullptr);
    // The refused registers left nothing behind, so the check for the blocks has to come before
    // any instruction is placed.
    EXPECT_TRUE(EntryOps().empty());
}

// A negative input number means that the target has no thread id input. The code is both thrown
// and stored in the compiler, and the two must agree.
TEST_F(RegisterKindTest, ThreadIdsWithoutAHardwareInputAreFatal) {
    target.threadIdInput = -1;
    EXPECT_EQ(FatalOf(82, 0), 17u);
    EXPECT_EQ(compiler.errorCode, 17u);
}

// The input is split with the rounded group size but put together again with the exact one. With a
// group of 100, rounded to 128, an input of 300 gives remainder 44 and quotient 2, and the
// absolute id becomes 2 * 100 + 44 = 244.
TEST_F(RegisterKindTest, ThreadIdArithmeticForRoundedGroups) {
    target.threadIdInput = 1;
    cfg.threadsPerGroup = 100; // rounds up to 128
    // Only type 83 is asked for. Its sum needs the remainder (82) and the quotient (84), so
    // creating it creates those two as well, and Find must see them.
    VRegInfo* aTid = table.Create(83, 0, 0);
    ASSERT_NE(aTid, nullptr);
    EXPECT_EQ(cfg.threadIdMode, 1u);
    VRegInfo* tid = table.Find(82, 0, 0);
    VRegInfo* bid = table.Find(84, 0, 0);
    ASSERT_NE(tid, nullptr);
    ASSERT_NE(bid, nullptr);
    VRegInfo* p1 = table.Find(19, 1, 0);
    ASSERT_NE(p1, nullptr);

    IRInst* mod = tid->FirstDef();
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(OpOf(mod), Op(IROp::UMOD_PREVN));
    EXPECT_EQ(mod->ops[1].reg, p1);
    EXPECT_EQ(mod->GetSwizzleWord(1), 0u);
    VRegInfo* lit = mod->ops[2].reg;
    ASSERT_NE(lit, nullptr);
    EXPECT_EQ(lit->type, kRegTypeK);
    IRInst* litLoad = lit->FirstDef();
    EXPECT_EQ(litLoad->LiteralKind(0), 3u);
    EXPECT_EQ(litLoad->LiteralValue(0), 128u);
    EXPECT_EQ(mod->GetSwizzleWord(2), 0u);
    // The third source is a temporary of its own, with a negative number from the descending
    // counter. The thread id register keeps that number in its linked field.
    VRegInfo* modTemp = mod->ops[3].reg;
    ASSERT_NE(modTemp, nullptr);
    EXPECT_EQ(modTemp->type, 0u);
    EXPECT_EQ(static_cast<int32_t>(static_cast<TempVReg*>(tid)->linked), modTemp->number);
    EXPECT_LT(modTemp->number, 0);
    EXPECT_EQ(p1->uses->Size(), 2u); // read by the remainder and the quotient

    IRInst* div = bid->FirstDef();
    EXPECT_EQ(OpOf(div), Op(IROp::UDIV_PREVN));
    EXPECT_EQ(div->ops[2].reg, lit); // the literal is shared
    // The literal can be shared because it is only read, but the remainder and the quotient must
    // each have their own extra temporary.
    EXPECT_NE(div->ops[3].reg, modTemp);

    IRInst* add = aTid->FirstDef();
    EXPECT_EQ(OpOf(add), Op(IROp::ADDi));
    EXPECT_EQ(add->ops[2].reg, tid);
    IRInst* mul = add->ops[1].reg->FirstDef();
    ASSERT_NE(mul, nullptr);
    EXPECT_EQ(OpOf(mul), Op(IROp::MULLO_UINT));
    EXPECT_EQ(mul->ops[1].reg, bid);
    EXPECT_EQ(mul->ops[2].reg->FirstDef()->LiteralValue(0), 100u); // the exact group size
    EXPECT_EQ(tid->uses->Size(), 1u);
    // In ENTRY: the input load first, then the remainder, quotient,
    // product and sum in that order.
    const std::vector<IRInst*> ops = EntryOps();
    std::vector<uint32_t> order;
    // Constant loads are left out of the comparison, so the test fixes the order of the arithmetic
    // without saying where the literals are loaded.
    for (IRInst* i : ops)
        if (OpOf(i) != Op(IROp::IR_LOAD_CONST)) order.push_back(OpOf(i));
    EXPECT_EQ(order, (std::vector<uint32_t>{Op(IROp::IR_LOAD_TEMP), Op(IROp::UMOD_PREVN), Op(IROp::UDIV_PREVN),
                                            Op(IROp::MULLO_UINT), Op(IROp::ADDi)}));
    EXPECT_EQ(ops.back(), add);
}

// 64 is already a power of two, so quotient times 64 plus remainder would only give back the
// input: 200 is 3 * 64 + 8. A single copy therefore does, and type 82 is never created. The copy
// reads with selector 0 although the target names another one.
TEST_F(RegisterKindTest, AbsoluteThreadIdOfAFullGroupIsACopy) {
    target.threadIdInput = 0;
    target.threadIdSelector = 0x01010101;
    cfg.threadsPerGroup = 64;
    VRegInfo* aTid = table.Create(83, 0, 0);
    IRInst* mov = aTid->FirstDef();
    EXPECT_EQ(OpOf(mov), Op(IROp::MOV_V));
    EXPECT_EQ(mov->GetSwizzleWord(1), 0u);
    EXPECT_EQ(table.Find(82, 0, 0), nullptr);
}

// The mode follows from the instruction count at the time of the first thread id: below 600 it is
// 1, from 600 on it is 2. Option 136 gives 2 even for a short program, and option 135 gives 1 and
// wins when both are set.
TEST_F(RegisterKindTest, ThreadIdModeIsDecidedOncePerGraph) {
    struct Case {
        uint32_t instructions;
        bool opt135, opt136;
        uint32_t mode;
    };
    const Case cases[] = {
        {0, false, false, 1}, {599, false, false, 1}, {600, false, false, 2},
        {10, false, true, 2}, {900, true, false, 1},  {900, true, true, 1},
    };
    target.threadIdInput = 0;
    target.threadIdSelector = 0x03030303;
    cfg.threadsPerGroup = 256;
    int32_t number = 0;
    for (const Case& c : cases) {
        // 0 stands for undecided. Without this reset the second case would keep the mode that the
        // first one chose.
        cfg.threadIdMode = 0;
        compiler.instructionIdCounter = c.instructions;
        compiler.ClearOption(135);
        compiler.ClearOption(136);
        // Setting an option is not enough; the target must also list it as a feature before it
        // takes effect.
        target.features = {135, 136};
        if (c.opt135) compiler.SetOption(135);
        if (c.opt136) compiler.SetOption(136);
        // Each case uses a new number, so each gets a new register whose definition is built under
        // the mode just chosen.
        VRegInfo* tid = table.Create(84, number++, 0);
        EXPECT_EQ(cfg.threadIdMode, c.mode) << c.instructions;
        IRInst* def = tid->FirstDef();
        if (c.mode == 2) {
            // A plain copy with the target's selector.
            EXPECT_EQ(OpOf(def), Op(IROp::MOV_V));
            EXPECT_EQ(def->GetSwizzleWord(1), 0x03030303u);
        } else {
            EXPECT_EQ(OpOf(def), Op(IROp::UDIV_PREVN));
        }
    }
    // Fixed on first use: a later, longer program part keeps the mode.
    cfg.threadIdMode = 0;
    compiler.ClearOption(135);
    compiler.ClearOption(136);
    compiler.instructionIdCounter = 10;
    table.Create(82, 50, 0);
    compiler.instructionIdCounter = 5000;
    // 5000 instructions would give mode 2 if the choice were made again, so the remainder opcode
    // shows that the earlier mode 1 was kept.
    EXPECT_EQ(OpOf(table.Create(82, 51, 0)->FirstDef()), Op(IROp::UMOD_PREVN));
    EXPECT_EQ(target.threadIdTypes.back(), 82u);
}

// In a pixel graph the input is its own value: a load is queued for ENTRY, reads return the
// register itself, and nothing is placed in EXIT. Compare the vertex case below, where reads go to
// a temporary.
TEST_F(RegisterKindTest, PixelInputsAreInterpolatedLoads) {
    cfg.flags = kGraphKindPixel;
    const uint32_t before = compiler.tempCounter;
    VRegInfo* in = table.Create(23, 2, 0); // IN
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(in->IsInput());
    EXPECT_EQ(in->id, 2);
    // The id of an input is its number, but its tempId comes from the shared counter, whose value
    // has to be taken before the register is created.
    EXPECT_EQ(in->tempId, static_cast<int32_t>(before));
    IRInst* load = in->FirstDef();
    EXPECT_EQ(OpOf(load), Op(IROp::IR_LOAD_INTERP));
    EXPECT_EQ(load->AreaWord(4), 23u);
    EXPECT_EQ(load->AreaWord(5), 2u);
    ASSERT_EQ(cfg.entryInserts.size(), 1u);
    EXPECT_EQ(cfg.entryInserts[0], load);
    EXPECT_EQ(in->IoInstruction(), nullptr);
    EXPECT_EQ(in->ResolveRead(0, &cfg), in); // read directly
    EXPECT_TRUE(ExitOps().empty());
}

// In a vertex graph the register stands for an output: an instruction in EXIT defines it from a
// temporary, and reads of the register are redirected to that temporary. The opcode is the
// target's choice, so the test sets it before creating the register.
TEST_F(RegisterKindTest, VertexInputsHandTheirValueOnAtExit) {
    cfg.flags = kGraphKindVertex;
    target.exportOpcode = Op(IROp::EXPORT_RING);
    VRegInfo* param = table.Create(22, 5, 0); // PARAM
    ASSERT_NE(param, nullptr);
    IRInst* out = param->IoInstruction();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(OpOf(out), Op(IROp::EXPORT_RING));
    EXPECT_EQ(ExitOps(), (std::vector<IRInst*>{out}));
    EXPECT_EQ(out->ops[0].reg, param);
    EXPECT_EQ(param->FirstDef(), out);
    EXPECT_EQ(out->GetDestSwizzleWord(), 0x01010101u);
    VRegInfo* temp = out->ops[1].reg;
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->number, -2); // the descending counter drops first
    EXPECT_EQ(temp->uses->PtrAt<IRInst>(0), out);
    EXPECT_EQ(out->GetSwizzleWord(1), kSwizzleIdentity);
    EXPECT_EQ(out->AreaWord(4), 22u);
    EXPECT_EQ(out->AreaWord(5), 5u);
    for (uint32_t c = 0; c < 4; ++c) {
        // All four channels carry the usage code of the type and the register number, whatever the
        // current mask says.
        EXPECT_EQ(out->GetChannelByte2(c), LookupUsageCode(22));
        EXPECT_EQ(out->GetChannelValue(c), 5u);
    }
    // A read of y and w writes those channels and reads the temporary.
    EXPECT_EQ(param->ResolveRead(0x00010001, &cfg), temp);
    EXPECT_EQ(out->GetDestSwizzleWord(), 0x00010001u);

    // This type differs in three ways: its mask comes from the target, its selector is 0, and a
    // read leaves the mask alone instead of replacing it with the channels read.
    VRegInfo* fog = table.Create(27, 0, 0); // INFOG
    IRInst* fogOut = fog->IoInstruction();
    EXPECT_EQ(fogOut->GetDestSwizzleWord(), target.fogMask);
    EXPECT_EQ(fogOut->GetSwizzleWord(1), 0u);
    EXPECT_EQ(fogOut->GetChannelByte2(0), 4u);
    EXPECT_EQ(fog->ResolveRead(0, &cfg), fogOut->ops[1].reg);
    EXPECT_EQ(fogOut->GetDestSwizzleWord(), target.fogMask); // unchanged
    EXPECT_EQ(ExitOps().size(), 2u);
}

// In a geometry graph the input's instruction names memory register 49 both as destination and as
// second source. That puts it on the definition list and on the use list of the register, while
// the value itself goes through the temporary that ResolveRead returns.
TEST_F(RegisterKindTest, GeometryInputsAreReadFromTheRing) {
    cfg.flags = kGraphGeometry;
    VRegInfo* in = table.Create(23, 1, 0);
    ASSERT_NE(in, nullptr);
    VRegInfo* temp = in->ResolveRead(0x01000100, &cfg);
    IRInst* ring = in->IoInstruction();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(OpOf(ring), Op(IROp::EXPORT_RING));
    EXPECT_EQ(ring->GetDestSwizzleWord(), 0x01000100u);
    EXPECT_EQ(ring->AreaWord(4), 23u);
    EXPECT_EQ(ring->AreaWord(5), 1u);
    // The test never creates this register itself; it appears as a side effect of setting up the
    // input.
    VRegInfo* mem = table.Find(49, 0, 0);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(ring->ops[0].reg, mem);
    EXPECT_EQ(ring->ops[2].reg, mem);
    EXPECT_EQ(ring->GetSwizzleWord(2), 0u);
    EXPECT_EQ(ring->ops[1].reg, temp);
    EXPECT_TRUE(mem->defs->Contains(reinterpret_cast<Word>(ring)));
    EXPECT_TRUE(mem->uses->Contains(reinterpret_cast<Word>(ring)));
    EXPECT_EQ(temp->uses->PtrAt<IRInst>(0), ring);
}

// The export in EXIT both reads the memory register and counts as its definition. It is also
// entered in the roots of the graph, and it is the only one there.
TEST_F(RegisterKindTest, GeometryMemoryRegistersAreRootsAtExit) {
    cfg.flags = kGraphGeometry;
    VRegInfo* mem = table.Create(49, 3, 0);
    ASSERT_NE(mem, nullptr);
    IRInst* out = mem->FirstDef();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(OpOf(out), Op(IROp::EXPORT_V));
    EXPECT_EQ(out->GetDestSwizzleWord(), 0x01010100u);
    EXPECT_EQ(out->ops[1].reg, mem);
    EXPECT_EQ(out->GetSwizzleWord(1), 0u);
    EXPECT_EQ(mem->uses->PtrAt<IRInst>(0), out);
    EXPECT_EQ(cfg.roots, (std::vector<IRInst*>{out}));
    EXPECT_EQ(ExitOps(), (std::vector<IRInst*>{out}));
    // The graph kind is looked at when a register is created, so changing the flags now affects
    // only the new register, which is made without a definition.
    cfg.flags = 0; // elsewhere nothing is made
    EXPECT_EQ(table.Create(49, 4, 0)->FirstDef(), nullptr);
}

// Creates one export after another in the same graph and checks the mask, the selector and the
// place where the graph remembers the instruction. Types 8, 9 and 77 take their mask from the
// target and read with selector 0.
TEST_F(RegisterKindTest, ExportsByType) {
    struct Case {
        uint32_t type;
        int32_t number;
        uint32_t mask;     // expected destination mask
        uint32_t selector; // expected source 1 selector
        // Points to the member of the graph that must hold the export, or is null when the case
        // has no such member to check.
        IRInst* CFGBase::*field;
    };
    const Case cases[] = {
        // clang-format off
        {6, 0, 0x01010101, kSwizzleIdentity, &CFGBase::positionExport},
        {7, 0, 0x01010101, kSwizzleIdentity, &CFGBase::secondPositionExport},
        {8, 0, target.depthMask, 0, &CFGBase::depthExport},
        {9, 0, target.stencilMask, 0, &CFGBase::stencilExport},
        {77, 0, target.sampleMask, 0, &CFGBase::sampleMaskExport},
        {10, 0, 0x01010101, kSwizzleIdentity, &CFGBase::colorExport0},
        {10, 1, 0x01010101, kSwizzleIdentity, nullptr},
        {11, 0, 0x01010101, kSwizzleIdentity, nullptr},
        {80, 0, 0, 0, nullptr},
        // clang-format on
    };
    for (const Case& c : cases) {
        VRegInfo* r = table.Create(c.type, c.number, 0);
        ASSERT_NE(r, nullptr) << c.type;
        EXPECT_TRUE(r->IsExport());
        IRInst* out = r->IoInstruction();
        ASSERT_NE(out, nullptr);
        // Each export goes to the front of EXIT, so the block ends up in reverse order of creation
        // and the newest one is the first.
        EXPECT_EQ(ExitOps().front(), out) << c.type; // placed first
        EXPECT_EQ(r->FirstDef(), out);
        EXPECT_EQ(out->GetDestSwizzleWord(), c.mask) << c.type;
        EXPECT_EQ(out->GetSwizzleWord(1), c.selector) << c.type;
        EXPECT_EQ(out->AreaWord(4), c.type);
        EXPECT_EQ(out->GetChannelByte2(3), LookupUsageCode(c.type));
        EXPECT_EQ(out->ops[1].reg->uses->PtrAt<IRInst>(0), out);
        if (c.field != nullptr) {
            EXPECT_EQ(cfg.*c.field, out) << c.type;
        }
    }
    EXPECT_EQ(cfg.hasSecondPosition, 1u);
    // The two lists match the two cases of type 10 and the single case of type 80.
    EXPECT_EQ(target.colorExports.size(), 2u);
    EXPECT_EQ(target.fogExports.size(), 1u);
    // Two registers of type 10 were created, and the second must not replace the first in this
    // field.
    EXPECT_EQ(cfg.colorExport0->ops[0].number, 0);
}

// The mask passed with a read becomes the destination mask of the export, so only channels that
// are really read get written.
TEST_F(RegisterKindTest, ExportReadsWriteTheReadChannels) {
    VRegInfo* ep = table.Create(6, 0, 0);
    IRInst* out = ep->IoInstruction();
    VRegInfo* temp = out->ops[1].reg;
    EXPECT_EQ(ep->ResolveRead(0x01000100, &cfg), temp); // x and z read
    EXPECT_EQ(out->GetDestSwizzleWord(), 0x01000100u);
    // Depth keeps the target's mask.
    VRegInfo* depth = table.Create(8, 0, 0);
    depth->ResolveRead(0, &cfg);
    EXPECT_EQ(depth->IoInstruction()->GetDestSwizzleWord(), target.depthMask);
}

// A stage input is an extra export that reuses the value of an existing vertex input. It is made
// only when the outputs do not go to the ring and the type is a stage output; otherwise the answer
// is null.
TEST_F(RegisterKindTest, StageInputsOnlyForDirectVertexOutputs) {
    cfg.flags = kGraphKindVertex;
    VRegInfo* in = table.Create(23, 0, 0);
    EXPECT_EQ(in->CreateStageInput(67, 0, &compiler), nullptr); // written to the ring
    target.notToRing = true;
    EXPECT_EQ(in->CreateStageInput(23, 1, &compiler), nullptr); // not a stage output type
    // The selector is spoiled on purpose, so the identity found further down proves that making
    // the stage input sets it again.
    in->IoInstruction()->SetSwizzleWord(1, 0);
    IRInst* rta = in->CreateStageInput(67, 0, &compiler);
    ASSERT_NE(rta, nullptr);
    // Asking again for the same type and number returns the instruction made before, which is why
    // the list at the end holds three entries after four successful calls.
    EXPECT_EQ(in->CreateStageInput(67, 0, &compiler), rta);
    EXPECT_EQ(in->IoInstruction()->GetSwizzleWord(1), kSwizzleIdentity);
    EXPECT_EQ(rta->ops[0].type, 67u);
    // The new export reads the temporary that already feeds the input's own instruction, so no
    // second copy of the value is needed.
    EXPECT_EQ(rta->ops[1].reg, in->IoInstruction()->ops[1].reg);
    EXPECT_EQ(rta->GetDestSwizzleWord(), 0x01010101u);
    EXPECT_EQ(rta->AreaWord(4), 67u);
    EXPECT_EQ(table.Find(67, 0, 0)->FirstDef(), rta);
    EXPECT_EQ(cfg.renderTargetIndexOutput, rta);
    IRInst* vpa = in->CreateStageInput(70, 0, &compiler);
    EXPECT_EQ(cfg.viewportIndexOutput, vpa);
    IRInst* cld = in->CreateStageInput(68, 2, &compiler);
    ASSERT_NE(cld, nullptr);
    EXPECT_EQ(ExitOps().back(), cld);
    EXPECT_EQ(static_cast<InputVReg*>(in)->stageInputs->Size(), 3u);
}

// Calls CreateDef on one register of each kind and follows the result through the record hook, the
// block and the definition list. Each call makes exactly one record, so log.insts[i] is the
// definition for cases[i], and the checks after the loop depend on that order.
TEST_F(RegisterKindTest, CreateDefPerKind) {
    RecordLog log;
    gRecordLog = &log;
    compiler.valueRecords.make = &MakeRecord;
    // The first word is the number of values, and the values follow it, so value i is at index i +
    // 1.
    const uint32_t buffer[] = {5, 10, 11, 12, 13, 14};
    cfg.immConstBuffer = buffer;
    TestBlock block;
    struct Case {
        uint32_t type;
        int32_t number;
        uint32_t opcode;
        // 0xFFFFFFFF marks a case whose destination mask is not checked.
        uint32_t mask;
    };
    const Case cases[] = {
        {81, 2, Op(IROp::MEM_INIT), 0},
        {49, 1, Op(IROp::MEM_INIT), 0},
        {32, 0, Op(IROp::IR_LOAD_TEMP), 0xFFFFFFFF},
        {60, 4, Op(IROp::IR_LOAD_VERTEX), 0},
        {2, 3, Op(IROp::IR_LOAD_CONST), 0xFFFFFFFF},
        {72, 1, Op(IROp::IR_LOAD_CONST), 0xFFFFFFFF},
        {29, 7, Op(IROp::IR_LOAD_VERTEX), 0},
    };
    for (const Case& c : cases) {
        VRegInfo* r = table.Create(c.type, c.number, 0);
        ASSERT_NE(r, nullptr) << c.type;
        // The count is compared before and after, because some kinds may already have a definition
        // from their creation.
        const uint32_t defsBefore = r->defs->Size();
        const Word record = r->CreateDef(&block, &compiler);
        EXPECT_EQ(record, 0x1000 + log.insts.size()) << c.type;
        IRInst* def = log.insts.back();
        EXPECT_EQ(def->Opcode(), c.opcode) << c.type;
        if (c.mask != 0xFFFFFFFF) {
            EXPECT_EQ(def->GetDestSwizzleWord(), c.mask) << c.type;
        }
        EXPECT_EQ(def->ops[0].reg, r);
        EXPECT_EQ(r->defs->Size(), defsBefore + 1);
        EXPECT_EQ(block.inserted.back(), def);
        EXPECT_FALSE(log.computed.back()); // option 9 is off without the feature
    }
    // MEM_INIT of memory registers loses flag bit 15; fixed registers get
    // their own destination.
    IRInst* memInit = log.insts[1];
    EXPECT_FALSE(memInit->TestFlagBit(kFlagPseudo15));
    EXPECT_EQ(memInit->ops[0].type, 49u);
    EXPECT_EQ(memInit->ops[0].number, 1);
    EXPECT_TRUE(memInit->TestFlagBit(kFlagGivenRegister));
    EXPECT_EQ(log.insts[3]->AreaWord(0), 4u); // the vertex register's number
    // The immediate buffer: values 4..7 of a buffer of five.
    IRInst* icb = log.insts[5];
    EXPECT_EQ(icb->AreaWord(0) & 0xF, 0xFu);
    // Register 1 covers four values starting at value 4. Value 4 is at index 5 and is 14; values 5
    // to 7 lie past the count of five and must read as 0, not as whatever follows the array.
    const uint32_t want[4] = {14, 0, 0, 0};
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(icb->LiteralKind(c), 3u);
        EXPECT_EQ(icb->LiteralValue(c), want[c]) << c;
    }
    IRInst* vertexLoad = log.insts[6];
    EXPECT_EQ(vertexLoad->AreaWord(0), 7u);
    EXPECT_FALSE(vertexLoad->TestFlagBit(kFlagPseudo15));
    EXPECT_EQ(vertexLoad->ops[0].type, 0u); // a temporary's destination is its id
    EXPECT_EQ(vertexLoad->ops[0].number, static_cast<int32_t>(vertexLoad->id));

    // With option 9 in force the record's channel values are asked for.
    compiler.SetOption(9);
    target.features.insert(9);
    table.Create(32, 1, 0)->CreateDef(&block, &compiler);
    EXPECT_TRUE(log.computed.back());

    // Other temporaries take the graph's default definition; kinds without
    // a definition answer 0.
    cfg.defForUseRecord = 77;
    VRegInfo* r = table.Create(0, 1, 0);
    // The graph's answer is passed on unchanged, and the pair it was called with holds the
    // register itself.
    EXPECT_EQ(r->CreateDef(&block, &compiler), 77u);
    ASSERT_EQ(cfg.defForUse.size(), 1u);
    EXPECT_EQ(cfg.defForUse[0].second, r);
    EXPECT_EQ(table.Create(63, 0, 0)->CreateDef(&block, &compiler), 0u);
    gRecordLog = nullptr;
}

// The first read of a register without a definition builds one in ENTRY, even when the reading
// block is another one, and pushes it there. Later reads find that value, so the number of records
// stays at one.
TEST_F(RegisterKindTest, ReachingDefBuildsAtEntryOnce) {
    RecordLog log;
    gRecordLog = &log;
    compiler.valueRecords.make = &MakeRecord;
    TestBlock inner;
    VRegInfo* c = table.Create(2, 0, 0);
    const Word first = c->ReachingDef(&inner, &compiler);
    EXPECT_EQ(first, 0x1001u);
    ASSERT_EQ(entry.pushed.size(), 1u);
    EXPECT_EQ(entry.pushed[0].first, c);
    EXPECT_EQ(entry.inserted.back(), log.insts[0]);
    EXPECT_EQ(c->ReachingDef(&inner, &compiler), first);
    EXPECT_EQ(log.insts.size(), 1u);

    // A temporary read in a subroutine is carried in by the graph.
    cfg.subroutineBlocks.insert(&inner);
    cfg.throughCallsRecord = 99;
    VRegInfo* v = table.Create(29, 0, 0);
    // Two steps happen here: the register first gets its ENTRY definition, record 0x1002, and then
    // the graph carries it into the subroutine and answers with its own record. Reading the same
    // register from ENTRY shows the 0x1002 underneath.
    EXPECT_EQ(v->ReachingDef(&inner, &compiler), 99u);
    EXPECT_EQ(entry.pushed.size(), 2u); // defined at ENTRY first
    ASSERT_EQ(cfg.throughCalls.size(), 1u);
    EXPECT_EQ(v->ReachingDef(&entry, &compiler), 0x1002u);
    // Registers that are not temporaries reach subroutines unchanged.
    VRegInfo* s = table.Create(32, 0, 0);
    EXPECT_EQ(s->ReachingDef(&inner, &compiler), 0x1003u);
    EXPECT_EQ(cfg.throughCalls.size(), 1u);
    gRecordLog = nullptr;
}

// Fills the table with every type that can be created, in a graph kind where inputs and exports
// place instructions, and then destroys it with arena reclaiming turned on.
TEST_F(RegisterKindTest, DestroyDeletesRegistersOfEveryKind) {
    compiler.irArena->reclaim = 1;
    cfg.flags = kGraphKindVertex;
    // Without a valid input number, types 82 to 84 would raise the fatal error and end the loop.
    target.threadIdInput = 0;
    // FindOrCreate is needed because some registers create others: type 16 with number 1 already
    // makes the P register with number 1 before the loop reaches type 19.
    for (uint32_t type = 0; type < kRegTypeCount; ++type) table.FindOrCreate(type, 1, 0);
    // Type 54 has no factory, so asking for it adds nothing to the table.
    EXPECT_EQ(table.Find(54, 1, 0), nullptr);
    table.Destroy();
    EXPECT_EQ(table.registers, nullptr);
}

} // namespace
} // namespace sc
