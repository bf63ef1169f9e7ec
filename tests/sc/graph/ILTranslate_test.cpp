// The IL-to-IR translation loop: IL text (or token streams for the forms the
// text cannot write) in, the program graph's dump and what the reference
// evaluator computes on it out.
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "sc/core/VRegInfo.h"
#include "sc/il/ILOpcodes.h"
#include "sc/il/ILTokens.h"
#include "tests/sc/graph/TranslationTestSupport.h"

namespace sc::translation_test {
namespace {

using tevcl::il::ILOpcode;
using tevcl::il::ILRegType;
using tevcl::il::ILShaderType;
using tevcl::il::MakeILRegisterToken;
using tevcl::il::ToU32;

constexpr uint32_t Reg(ILRegType t, uint32_t n) { return MakeILRegisterToken(t, n); }
// Packs the control value into the upper 16 bits of the opcode token, so a resource number of 3
// becomes 3 << 16. Numbers below 256 fill bits 16 to 23 and leave bit 24 and up free, which lets
// tests OR further flag bits onto the finished token.
constexpr uint32_t OpTok(ILOpcode op, uint32_t control = 0) { return ToU32(op) | control << 16; }

class Translation : public TranslationTest {};

// The entry and the exit take the numbers 0 and 1, so the first body block is B2. The dump lists
// blocks in program order and not by number, which puts B2 ahead of B1.
TEST_F(Translation, AProgramOfOnlyEndIsEntryOneBlockExit) {
    ASSERT_EQ(Translate("il_ps_2_0\nend\n"), 0u);
    // A pixel program without outputs exports colour 0 of zeros.
    EXPECT_EQ(Dump(),
              "B0 ENTRY depth=0 flags=0x0 succ=[B2] pred=[]\n"
              "  %8 IR_LOAD_CONST ENC[-1].xyzw lit(f:0 f:0 f:0 f:0)\n"
              "B2 SIMPLE depth=0 flags=0x0 succ=[B1] pred=[B0]\n"
              "B1 EXIT depth=0 flags=0x0 succ=[] pred=[B2]\n"
              "  %7 EXPORT_V EC[0].xyzw, ENC[-1].xyzw area=[0x60000 0x60000 0x60000 0x60000 0xa]\n");
    EXPECT_NE(graph->flags & kGraphTranslated, 0u);
}

TEST_F(Translation, AConversionComputesTheSumIntoTheColourExport) {
    ASSERT_EQ(Translate("il_ps_2_0\nadd r0, v0, v1\nmov oC0, r0\nend\n"), 0u);
    eval::IREvaluator e(compiler());
    // Inputs have to be in place before RunEvaluator. The fractional w input makes the sum 4 +
    // 40.5 = 44.5, which an integer add could not produce.
    e.SetPixelInput(23, 0, Value::Floats(1, 2, 3, 4));
    e.SetPixelInput(23, 1, Value::Floats(10, 20, 30, 40.5f));
    RunEvaluator(e);
    const Value out = e.Read(10, 0);
    EXPECT_EQ(out.Text(), "(11, 22, 33, 44.5)");
}

// A replicated result (a dot product) is computed once and moved into the
// other written channels.
TEST_F(Translation, AReplicatedResultIsWrittenOnceAndCopied) {
    // The mask leaves out z. The dot product is 1*5 + 2*6 + 3*7 + 4*8 = 70, so x, y and w read 70
    // while z must keep the value it had before.
    ASSERT_EQ(Translate("il_ps_2_0\ndp4 r0.xy_w, r1, r2\nend\n"), 0u);
    EXPECT_EQ(BodyOpcodes(), "DOT4_V MOV_V");
    eval::IREvaluator e(compiler());
    // Fills r0 with a value the dot product cannot give here, so an overwritten z would show up as
    // something other than -1.
    e.SetRegister(0, 0, Value::Float(-1));
    e.SetRegister(0, 1, Value::Floats(1, 2, 3, 4));
    e.SetRegister(0, 2, Value::Floats(5, 6, 7, 8));
    RunEvaluator(e);
    EXPECT_EQ(e.Read(0, 0).Text(), "(70, 70, -1, 70)");
}

// Each multiply lists R[-2] as its last operand, which carries the channels written so far into
// the next step. Only the closing move touches r0, and it takes r0 itself as last operand to keep
// the unwritten channels. A destination that is also a source would therefore not be changed
// halfway through.
TEST_F(Translation, AnIntegerMultiplyByElementWritesEachChannelIntoATemporary) {
    ASSERT_EQ(Translate("il_ps_2_0\nimul r0.x_z, r1, r2\nend\n"), 0u);
    EXPECT_EQ(BodyText(),
              "%8 MULLO_INT R[-2].x___, R[1].xxxx, R[2].xxxx, R[-2].xyzw\n"
              "%7 MULLO_INT R[-2].__z_, R[1].zzzz, R[2].zzzz, R[-2].xyzw\n"
              "%9 MOV_V R[0].x_z_, R[-2].xyzw, R[0].xyzw\n");
    eval::IREvaluator e(compiler());
    // Distinct values per channel show what was written: x becomes 3*7 = 21 and z becomes 5*9 =
    // 45, while y and w keep 101 and 103.
    e.SetRegister(0, 0, Value::Ints(100, 101, 102, 103));
    e.SetRegister(0, 1, Value::Ints(3, 4, 5, 6));
    e.SetRegister(0, 2, Value::Ints(7, 8, 9, 10));
    RunEvaluator(e);
    const Value r0 = e.Read(0, 0);
    EXPECT_EQ(r0.U(0), 21u);
    EXPECT_EQ(r0.U(1), 101u);
    EXPECT_EQ(r0.U(2), 45u);
    EXPECT_EQ(r0.U(3), 103u);
}

// IEEE forms of the conversions: only on a chip whose modifiers cannot be
// folded, that is with option 2 off.
TEST_F(Translation, TheIeeeModifierChoosesTheIeeeOpcodeOnlyWithOptionTwoOff) {
    const char* program = "il_ps_2_0\nmul_ieee r0, r1, r2\nmad_ieee r3, r1, r2, r4\nmax_ieee r5, r1, r2\nend\n";
    ASSERT_EQ(Translate(program), 0u);
    EXPECT_EQ(BodyOpcodes(), "MUL_IEEE MULADD_IEEE MAX_DX10");
    graph->Destroy();
    // The option belongs to the compiler and outlives the destroyed graph, so the run with the
    // option off has to come first. The same program text is then translated again, and the
    // difference in opcodes comes from the option alone.
    compiler()->SetOption(2);
    ASSERT_EQ(Translate(program), 0u);
    EXPECT_EQ(BodyOpcodes(), "MUL_V MULADD_V MAX_V");
}

// In linked mode A reading stops at the emit: neither the emit nor the move after it reaches the
// graph. Without the flag the same text gives all three instructions.
TEST_F(Translation, AnEmitInALinkedGeometryModeEndsTheRead) {
    const char* program = "il_gs_2_0\nmov r0, r1\nemit\nmov r2, r3\nend\n";
    ASSERT_EQ(Translate(program, kGraphLinkedModeA), 0u);
    EXPECT_EQ(BodyOpcodes(), "MOV_V");
    graph->Destroy();
    ASSERT_EQ(Translate(program), 0u);
    EXPECT_EQ(BodyOpcodes(), "MOV_V EMIT MOV_V");
}

TEST_F(Translation, EmitsRecordWhereTheyStandAndAnEmitOutsideLoopsClearsTheFirstInLoopFlag) {
    ASSERT_EQ(Translate("il_gs_2_0\nemit\ncut\nemitcut\nend\n"), 0u);
    EXPECT_EQ(BodyText(),
              "%7 EMIT MEM[0].x___, MEM[0].xxxx, MEM[0].xyzw\n"
              "%9 CUT MEM[0].x___, MEM[0].xxxx, MEM[0].xyzw\n"
              "%10 EMIT+CUT MEM[0].x___, MEM[0].xxxx, MEM[0].xyzw\n");
    // None of the three instructions stands inside an if or a loop, so none of the flags that
    // describe such a place may be left set.
    EXPECT_EQ(graph->flags & (kGraphEmitInIf | kGraphEmitInLoop | kGraphFirstEmitInLoop), 0u);
}

TEST_F(Translation, ACallBeforeItsFunctionSharesOneSubroutineEntry) {
    // Must be set before the translation. With inlining off the calls stay in the graph as
    // CALL_BLOCKs, which the shape below relies on.
    compiler()->inlineCalls = false;
    // Subroutines wait for the graph transforms: the build stops after the
    // translation with the graph in place.
    EXPECT_EQ(Translate("il_ps_2_0\ncall 1\nmov r2, r3\ncall 1\nendmain\nfunc 1\nmov r0, r1\nret\nend\n"), 13u);
    // Two calls and one definition must meet in a single entry. The size is asserted first because
    // the next line takes element 0.
    ASSERT_EQ(graph->subroutines->Size(), 1u);
    SubrEntryBlock* subr = graph->subroutines->PtrAt<SubrEntryBlock>(0);
    EXPECT_EQ(subr->NumCallSites(), 2u);
    EXPECT_EQ(subr->CallSite(0)->callee, subr);
    EXPECT_EQ(subr->CallSite(1)->callee, subr);
    ASSERT_NE(subr->exit, nullptr);
    EXPECT_EQ(subr->exit->entry, subr);
    // B4, the subroutine entry, is numbered between the first call block B3 and the block B5 that
    // follows it, so it is made when the first call is read, before the function's body has been
    // seen. In the block order it still comes after the exit, followed by its body B8 and its own
    // exit B9.
    EXPECT_EQ(graph_test::DumpShape(graph),
              "B0 ENTRY depth=0 flags=0x0 succ=[B2] pred=[]\n"
              "B2 SIMPLE depth=0 flags=0x0 succ=[B3] pred=[B0]\n"
              "B3 CALL_BLOCK depth=0 flags=0x0 succ=[B5] pred=[B2]\n"
              "B5 SIMPLE depth=0 flags=0x0 succ=[B6] pred=[B3]\n"
              "B6 CALL_BLOCK depth=0 flags=0x0 succ=[B7] pred=[B5]\n"
              "B7 SIMPLE depth=0 flags=0x0 succ=[B1] pred=[B6]\n"
              "B1 EXIT depth=0 flags=0x0 succ=[B4] pred=[B7]\n"
              "B4 SUBR_ENTRY depth=0 flags=0x0 succ=[B8] pred=[B1]\n"
              "B8 SIMPLE depth=0 flags=0x0 succ=[B9] pred=[B4]\n"
              "B9 SUBR_EXIT depth=0 flags=0x0 succ=[] pred=[B8]\n");
}

// ---- Resources. ----

struct ResourceModel {
    Value info; // sizes and mip count at every level
    // Counts the RES_INFO instructions executed. The test expects exactly one per run, so a
    // correction of the array size must reuse the first answer and not query the resource again.
    uint32_t levelsRead = 0;
    bool operator()(const IRInst* inst, const std::vector<Value>& src, Value* out) {
        // Returning false leaves the instruction unanswered by this model, and the counter stays
        // untouched.
        if (inst->Opcode() != Op(IROp::RES_INFO)) return false;
        ++levelsRead;
        (void)src;
        *out = info;
        return true;
    }
};

TEST_F(Translation, ResourceInfoCorrectsArraySizesUnderOption98) {
    const char* program = "il_ps_2_0\ndcl_resource_id(2)_type(2darray)_fmtx(float)\nresinfo_resource(2) r0, r1\nend\n";
    struct Case {
        bool option98;
        uint32_t level;
        const char* expected;
    };
    // The resource reports 8 by 4, array size 0 and 3 mip levels. With the option on, level 1 is
    // below 3 and the array size becomes 1; level 3 is not below 3, so it stays 0.
    const Case cases[] = {
        {false, 1, "(8, 4, 0, 3)"}, // no correction: the array size stays 0
        {true, 1, "(8, 4, 1, 3)"},  // a zero array size counts as one slice
        {true, 3, "(8, 4, 0, 3)"},  // a level past the mip count has no slices
    };
    for (const Case& c : cases) {
        // The option is never cleared within the loop, so cases with it off must stand before
        // those with it on.
        if (c.option98) compiler()->SetOption(98);
        ASSERT_EQ(Translate(program), 0u);
        eval::IREvaluator e(compiler());
        ResourceModel model{Value::Ints(8, 4, 0, 3)};
        // Passing a reference makes the evaluator call this very object. With a plain copy the
        // count would grow in the copy and levelsRead would still be 0 here.
        e.memory = std::ref(model);
        // r1 is the source operand of resinfo, so its x channel selects the level.
        e.SetRegister(0, 1, Value::Int(c.level));
        RunEvaluator(e);
        EXPECT_EQ(e.Read(0, 0).Text(), c.expected) << c.option98 << " level " << c.level;
        EXPECT_EQ(model.levelsRead, 1u);
        graph->Destroy();
        graph = nullptr;
    }
}

// A resource number the resource table has no entry for is refused.
TEST_F(Translation, AResourceNumberAtTheTargetsLimitIsFatalErrorFive) {
    const uint32_t limit = compiler()->target->LiteralRecordCapacity();
    const auto r0 = Reg(ILRegType::Temp, 0);
    // One below the limit is the last number accepted, which pins the boundary from the lower
    // side.
    EXPECT_EQ(TranslateTokens(Stream(ILShaderType::Pixel, {OpTok(ILOpcode::IL_OP_RESINFO, limit - 1), r0, r0})), 0u);
    // The number is cut to eight bits, so the expected code depends on the limit. A limit of 128
    // stays 128 and is refused with 5, but 256 would wrap to 0, a number that has an entry, and
    // the translation would succeed.
    EXPECT_EQ(TranslateTokens(Stream(ILShaderType::Pixel, {OpTok(ILOpcode::IL_OP_RESINFO, limit & 0xFF), r0, r0})),
              limit < 256 ? 5u : 0u);
    EXPECT_EQ(TranslateTokens(Stream(ILShaderType::Pixel, {OpTok(ILOpcode::IL_DCL_RESOURCE, limit & 0xFF), 0})), 5u);
    EXPECT_EQ(TranslateTokens(Stream(ILShaderType::Pixel, {OpTok(ILOpcode::IL_OP_DCLPT, limit & 0xFF)})), 5u);
}

// Answers both ways of getting the sample count with the same number and notes which one was used.
// The load is thus checked through the seen list, and the value through the register.
struct SampleInfoModel {
    uint32_t samples;
    std::vector<std::string> seen;
    bool operator()(const IRInst* inst, const std::vector<Value>& src, Value* out) {
        const uint32_t op = inst->Opcode();
        if (op == Op(IROp::SAMPLEINFO)) {
            seen.push_back("SAMPLEINFO r" + std::to_string(inst->AreaWord(1)));
            *out = Value::Ints(samples, 0, 0, 0);
            return true;
        }
        if (op == Op(IROp::LD_BUFFER)) {
            // The buffer number comes from the instruction's area, while the position is an
            // operand and has to be taken from the evaluated sources.
            seen.push_back("LD_BUFFER b" + std::to_string(inst->AreaWord(1)) + " at " + std::to_string(src[1].U(0)));
            *out = Value::Ints(samples, 0, 0, 0);
            return true;
        }
        return false;
    }
};

TEST_F(Translation, SampleInfoReadsTheResourceOrTheTargetsBuffer) {
    testing_support::TargetInfoBuilder info;
    // The target info must be installed before the translation that consults it. The 7 placed here
    // comes back as buffer b7 in the case that loads from the buffer.
    UseTargetInfo(info.Word(18, 7).Build());
    const auto r0 = Reg(ILRegType::Temp, 0);
    struct Case {
        uint32_t bits;
        const char* load;
        const char* value;
    };
    // Bit 24 moves the read from the resource to the buffer, and bit 25 leaves the source alone
    // but skips the conversion to float. The text form tells the last two apart: a float four
    // prints as 4, an integer four as 0x4.
    const Case cases[] = {
        {0, "SAMPLEINFO r3", "(4, 0, 0, 0)"},
        {1u << 24, "LD_BUFFER b7 at 128", "(4, 0, 0, 0)"},
        {1u << 25, "SAMPLEINFO r3", "(0x4, 0, 0, 0)"}, // bit 25: the count stays an integer
    };
    for (const Case& c : cases) {
        // The resource number 3 sits at bit 16 and up, so the case's bits 24 and 25 are added to
        // the token without disturbing it.
        ASSERT_EQ(TranslateTokens(Stream(ILShaderType::Pixel, {OpTok(ILOpcode::IL_OP_SAMPLEINFO, 3) | c.bits, r0})),
                  0u);
        eval::IREvaluator e(compiler());
        SampleInfoModel model{4, {}};
        e.memory = std::ref(model);
        RunEvaluator(e);
        ASSERT_EQ(model.seen.size(), 1u);
        EXPECT_EQ(model.seen[0], c.load);
        EXPECT_EQ(e.Read(0, 0).Text(), c.value) << c.bits;
        graph->Destroy();
        graph = nullptr;
    }
}

// ---- Declarations. ----

TEST_F(Translation, DeclaredIndexedTempArraysAreMemoriesOfTheGraphByTheirId) {
    ASSERT_EQ(Translate("il_ps_2_0\ndcl_indexed_temp_array x0[4]\ndcl_indexed_temp_array x2[16]\nend\n"), 0u);
    EXPECT_EQ(graph->MemorySize(0), 4);
    EXPECT_EQ(graph->MemorySize(2), 16);
    // The ids have a gap on purpose of the check: 2 is declared and 1 is not, so the set must
    // follow the ids and not the number of declarations.
    EXPECT_TRUE(graph->indexedTempIds->Test(2));
    EXPECT_FALSE(graph->indexedTempIds->Test(1));
    std::string entry;
    for (IRInst* i = graph->entry->FirstInst(); i != nullptr && i != graph->entry->tail; i = i->Next())
        if (i->Opcode() == Op(IROp::MEM_INIT)) entry += graph_test::InstText(i) + "\n";
    // The arrays are laid out one after the other. x0 takes entries 0 to 3, so x2 starts at offset
    // 4 although its id is 2.
    EXPECT_EQ(entry,
              "%7 MEM_INIT SMB[0].xyzw area=[0x4 0x0 0x0 0x4]\n"
              "%8 MEM_INIT SMB[2].xyzw area=[0x10 0x2 0x4 0x10]\n"); // size, id, offset, size
    // An id the 16-bit field reads as negative is refused.
    graph->Destroy();
    graph = nullptr;
    EXPECT_EQ(TranslateTokens(Stream(ILShaderType::Pixel,
                                     {OpTok(ILOpcode::IL_DCL_INDEXED_TEMP_ARRAY),
                                      Reg(ILRegType::IndexedTemp, 0xFFFF) | tevcl::il::kILRegImmediateFollows, 8})),
              13u);
}

TEST_F(Translation, SharedTempsAreOneRegisterPerIndexWithinTheRegisterRange) {
    // Builds a stream with one declaration: the register token carries the base, and its immediate
    // flag announces the count as the next token.
    const auto declare = [](int32_t base, uint32_t count) {
        return Stream(ILShaderType::Pixel, {OpTok(ILOpcode::IL_OP_DCL_SHARED_TEMP),
                                            Reg(ILRegType::Temp, base) | tevcl::il::kILRegImmediateFollows, count});
    };
    ASSERT_EQ(TranslateTokens(declare(4, 3)), 0u);
    EXPECT_EQ(graph->sharedTempCount, 3u);
    EXPECT_EQ(graph->sharedTempBase, 4);
    std::string entry;
    for (IRInst* i = graph->entry->FirstInst(); i != nullptr && i != graph->entry->tail; i = i->Next())
        entry += graph_test::InstText(i) + "\n";
    // Base 4 with count 3 covers SR[4] to SR[6]. Checking both ends and the absence of SR[7]
    // catches a range that is one too short or too long.
    EXPECT_NE(entry.find("MEM_INIT SR[4]"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MEM_INIT SR[6]"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("MEM_INIT SR[7]"), std::string::npos) << entry;
    // A base the 16-bit field reads as negative, a range past register
    // 65535, or a count near 2^32 is refused at once.
    for (const auto& [base, count, code] : std::vector<std::tuple<int32_t, uint32_t, uint32_t>>{
             {0x7FFF, 1, 0}, {0xFFFF, 1, 13}, {0, 0x10001, 13}, {1, 0xFFFFFFFFu, 13}}) {
        graph->Destroy();
        graph = nullptr;
        // 0x7FFF is the largest base that is still positive in 16 signed bits, and 0xFFFF reads as
        // -1. The last pair shows why a 32-bit sum is not enough for the range check: 1 +
        // 0xFFFFFFFF wraps to 0 and would look small.
        EXPECT_EQ(TranslateTokens(declare(base, count)), code) << base << " " << count;
    }
}

TEST_F(Translation, AnImmediateConstantBufferKeepsItsDataInTheTokenStream) {
    const auto tokens =
        Stream(ILShaderType::Pixel, {OpTok(ILOpcode::IL_DCL_CONST_BUFFER) | 0x80000000u, 3, 11, 12, 13});
    ASSERT_EQ(TranslateTokens(tokens), 0u);
    ASSERT_NE(graph->immConstBuffer, nullptr);
    // The body starts at index 2 of the stream, so the count after the opcode token is at index 3.
    // The graph points into the stream and holds no copy, which means the tokens in kept_ must
    // live as long as the graph uses them.
    EXPECT_EQ(graph->immConstBuffer, kept_.back().get() + 3) << "the count token in the stream";
    // Element 0 is the count, so the data begins at element 1 and the third value, 13, is element
    // 3.
    EXPECT_EQ(graph->immConstBuffer[0], 3u);
    EXPECT_EQ(graph->immConstBuffer[3], 13u);
    ASSERT_NE(graph->immConstBufferInst, nullptr);
    EXPECT_EQ(graph->immConstBufferInst->block, graph->entry);
}

TEST_F(Translation, AThreadsFenceOfALargeGroupIsABarrierBlock) {
    testing_support::CompileContextBuilder ctx;
    UseCompileContext(ctx.AllSlots(kContextIntSlotMap).Build());
    // Called after the new compile context is in place and before the translation starts; keep
    // that order.
    compiler()->target->BeginShader(compiler());
    ASSERT_EQ(Translate("il_cs_2_0\ndcl_num_thread_per_group 128\ndcl_lds_size_per_thread 4\nfence_threads_lds\n"
                        "mov r0, r1\nend\n"),
              0u);
    // The fence splits the code into three blocks: what precedes it, the barrier block holding
    // nothing but the fence, and a block where the mov continues.
    Block* barrier = CFG::NextBlock(Body());
    ASSERT_TRUE(barrier->IsBarrier()) << Dump();
    ASSERT_NE(barrier->FirstInst(), nullptr);
    EXPECT_EQ(barrier->FirstInst()->Opcode(), Op(IROp::FENCE));
    EXPECT_EQ(barrier->FirstInst()->Next(), barrier->tail) << "one fence";
    EXPECT_EQ(CFG::NextBlock(barrier)->FirstInst()->Opcode(), Op(IROp::MOV_V));
    // A small group takes a plain fence instruction.
    graph->Destroy();
    graph = nullptr;
    ASSERT_EQ(Translate("il_cs_2_0\ndcl_num_thread_per_group 64\nfence_threads\nend\n"), 0u);
    EXPECT_EQ(BodyOpcodes(), "FENCE");
}

// ---- System values. ----

// Thread ids and the primitive id read hardware input 0 through their
// channels.
TEST_F(Translation, ThreadIdsReadHardwareInputZeroThroughTheirChannels) {
    compiler()->SetOption(136); // the ids as the hardware gives them
    ASSERT_EQ(Translate("il_cs_2_0\nmov r0, vtid\nmov r1, vatid\nmov r2, vtgroupid\nend\n"), 0u);
    std::string loads;
    for (IRInst* i = graph->entry->FirstInst(); i != nullptr && i != graph->entry->tail; i = i->Next())
        loads += graph_test::InstText(i) + "\n";
    // The three ids share one load of P[0] and differ in the channel they spread: x for vtid, y
    // for vatid and w for vtgroupid. The moves stand in the entry block, ahead of the code that
    // uses the ids.
    EXPECT_EQ(loads,
              "%8 IR_LOAD_TEMP P[0].xyzw\n"
              "%9 MOV_V TID[0].xyzw, P[0].xxxx\n"
              "%11 MOV_V A_TID[0].xyzw, P[0].yyyy\n"
              "%13 MOV_V T_BID[0].xyzw, P[0].wwww\n");
    eval::IREvaluator e(compiler());
    e.SetHardwareInput(0, Value::Ints(5, 69, 0, 1));
    RunEvaluator(e);
    EXPECT_EQ(e.Read(0, 0).U(0), 5u);
    EXPECT_EQ(e.Read(0, 1).U(0), 69u);
    EXPECT_EQ(e.Read(0, 2).U(0), 1u);
}

TEST_F(Translation, ThePrimitiveIdReadsHardwareInputZeroZ) {
    ASSERT_EQ(Translate("il_ps_2_0\nmov r0, vprimindex\nend\n"), 0u);
    eval::IREvaluator e(compiler());
    e.SetHardwareInput(0, Value::Ints(1, 2, 33, 4));
    RunEvaluator(e);
    // Channel y of r0 is read although the id arrives in z. Getting 33 and not 2 shows that z was
    // spread over the other channels.
    EXPECT_EQ(e.Read(0, 0).U(1), 33u);
}

// ---- The second stream of a linked program. ----

TEST_F(Translation, TheFirstStreamsExportsAreHandedToTheSecondByOutputNumber) {
    compiler()->programCount = 2;
    const auto first =
        Stream(ILShaderType::Vertex, {OpTok(ILOpcode::IL_OP_MOV), Reg(ILRegType::Output, 3), Reg(ILRegType::Temp, 1)});
    const auto second =
        Stream(ILShaderType::Vertex, {OpTok(ILOpcode::IL_OP_MOV), Reg(ILRegType::Temp, 2), Reg(ILRegType::Temp, 1)});
    ASSERT_EQ(TranslateTokens(first, 0, &second), 0u);
    // The export of output 3 is found at index 3 of array 1, so the slot is the output's number
    // and not its position among the exports.
    IRInst* handed = graph->arrays[1]->PtrAt<IRInst>(3);
    ASSERT_NE(handed, nullptr);
    // The text is compared from the first blank on, which drops the leading value number; that
    // number may change with unrelated instructions.
    EXPECT_EQ(graph_test::InstText(handed).substr(graph_test::InstText(handed).find(' ')),
              " MOV_V R[-2].____, R[-2].xyzw");
    // The handed-over instruction is kept in the array alone and belongs to no block, so walking
    // the blocks does not meet it.
    EXPECT_EQ(handed->block, nullptr);
    // (The second stream's own default position export is a root.)
    for (uint32_t i = 0; i < graph->roots->Size(); ++i)
        EXPECT_NE(graph->roots->PtrAt<IRInst>(i)->AreaWord(kAreaUsageIndex), 35u) << "the export left the roots";
}

// An output numbered below the first-stream base has no slot: array 1 is
// indexed by output number, and a negative index would write before it.
TEST_F(Translation, AHandedOverExportBelowTheBaseIsFatalErrorThirteen) {
    compiler()->programCount = 2;
    const auto first =
        Stream(ILShaderType::Vertex, {OpTok(ILOpcode::IL_OP_MOV), Reg(ILRegType::Output, 3), Reg(ILRegType::Temp, 1)});
    // The second stream has no instructions of its own, so the error comes from handing over
    // output 3 and not from anything the second stream does.
    const auto second = Stream(ILShaderType::Vertex, {});
    // With a linked mode already set the outputs keep their own numbers.
    EXPECT_EQ(TranslateTokens(first, kGraphLinkedModeB, &second), 13u);
}

// ---- Impossible input. ----

TEST_F(Translation, ImpossibleInputEndsWithTheDocumentedFatalErrors) {
    const auto r0 = Reg(ILRegType::Temp, 0);
    const auto r1 = Reg(ILRegType::Temp, 1);
    struct Case {
        const char* what;
        std::vector<uint32_t> body;
        uint32_t code;
    };
    // For a register with the relative-index flag, the token after it picks the kind of index: 0x0
    // means the address register and ends with 15 for a temporary, while 0x10000 means the loop
    // index and ends with 13.
    const Case cases[] = {
        {"a declared stage at the resource limit", {OpTok(ILOpcode::IL_OP_DCLPT, 200)}, 5},
        {"a noise expansion, which no target builds", {OpTok(ILOpcode::IL_OP_NOISE), r0, r1}, 13},
        {"address-register relative addressing of a temporary",
         {OpTok(ILOpcode::IL_OP_MOV), r0, r1 | tevcl::il::kILRegRelativeIndexToken, 0x0},
         15},
        {"a loop-relative index of a register type without an index register",
         {OpTok(ILOpcode::IL_OP_MOV), r0, r1 | tevcl::il::kILRegRelativeIndexToken, 0x10000},
         13},
        {"a register token with bit 31 set", {OpTok(ILOpcode::IL_OP_MOV), r0, r1 | 0x80000000u, 5}, 13},
        {"a temporary indexed by a register",
         {OpTok(ILOpcode::IL_OP_MOV), r0, r1 | tevcl::il::kILRegRelativeAddressOperand, Reg(ILRegType::Temp, 2)},
         13},
        {"a relatively addressed pixel output",
         {OpTok(ILOpcode::IL_OP_MOV), Reg(ILRegType::OColor, 0) | tevcl::il::kILRegRelativeIndexToken, 0x0, r1},
         13},
        {"an input usage past the usage table",
         {OpTok(ILOpcode::IL_DCL_INPUT, 22), Reg(ILRegType::DeclaredInput, 0)},
         13},
        {"an output usage past the usage table",
         {OpTok(ILOpcode::IL_DCL_OUTPUT, 30), Reg(ILRegType::DeclaredOutput, 0)},
         13},
        {"an LDS write without LDS declarations",
         {OpTok(ILOpcode::IL_OP_LDS_WRITE_VEC), Reg(ILRegType::Mem, 0), r1},
         13},
    };
    for (const Case& c : cases) {
        // The shader type follows from the description: a text containing "output" runs as a
        // vertex program, the rest as pixel programs. Rewording a case can therefore change what
        // it tests.
        const ILShaderType type = std::strstr(c.what, "output") != nullptr ? ILShaderType::Vertex : ILShaderType::Pixel;
        EXPECT_EQ(TranslateTokens(Stream(type, c.body)), c.code) << c.what;
        // A translation that fails early may leave no graph, hence the null check. Clearing the
        // pointer keeps the next round from destroying the same graph twice.
        if (graph != nullptr) graph->Destroy();
        graph = nullptr;
    }
}

TEST_F(Translation, ADoublePrecisionOpcodeOnAFirstGenerationChipIsFatalErrorEighteen) {
    // The option makes the compiler treat the chip as first generation, so dadd is refused
    // although the program text itself is well formed.
    compiler()->SetOption(131);
    EXPECT_EQ(Translate("il_ps_2_0\ndadd r0, r1, r2\nend\n"), 18u);
}

// A construct still open at the end would leave a region without its
// footer.
TEST_F(Translation, AConstructLeftOpenAtTheEndIsFatalErrorThirteen) {
    const auto tokens = Stream(ILShaderType::Pixel, {});
    const ILStream stream = Keep(tokens);
    // The graph and the translation are set up step by step because the open loop has to be placed
    // between constructing the translation and running it.
    const uint32_t code = FatalCodeOf([&] {
        ILReader* reader = ILReader::Create(compiler(), stream);
        graph = ArenaNew<CFG>(compiler()->irArena, compiler());
        compiler()->cfg = graph;
        graph->flags |= kGraphKindPixel;
        graph->BuildFromIL(nullptr);
        ILTranslation translation(graph, reader);
        auto* loop = Block::Make<LoopHeaderBlock>(compiler(), 0, static_cast<LoopHeaderBlock*>(nullptr), false);
        // Pushes a loop header that no instruction of the stream opened or will close. The stream
        // has an empty body, so the loop is still on the stack when Run reaches the end, and that
        // must raise the error.
        translation.loops->PushBackPtr(loop);
        translation.Run();
    });
    EXPECT_EQ(code, 13u);
}

} // namespace
} // namespace sc::translation_test
