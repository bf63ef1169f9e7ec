// Barrier blocks of compute programs: a fixed sequence of CF words,
// hand-built ALU clauses and memory reads. Lanes that take part count their
// wave in, through the graph's barrier register among the shared registers,
// and wait in a loop of uncached memory reads that an ALU_BREAK clause
// leaves once the count differs from the one the wave started with. The
// words are built with the field codec and go straight into the streams,
// past the instruction groups and the clause counters.

#include "sc/asm/AllocatedRegisters.h"
#include "sc/asm/ClauseAssembler.h"
#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/InstWords.h"
#include "sc/core/OpInfo.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

#include <initializer_list>
#include <utility>

namespace sc {

using tevcl::IsaField;

namespace {

// ALU opcodes of the sequence.
constexpr uint32_t kAluMovaInt = 24;
constexpr uint32_t kAluMov = 25;
constexpr uint32_t kAluPredSetPop = 37;
constexpr uint32_t kAluNotInt = 51;
constexpr uint32_t kAluPredEInt = 66;
constexpr uint32_t kAluPredNeInt = 69;
constexpr uint32_t kSelZero = 248;
constexpr uint32_t kSelOne = 249;
constexpr uint32_t kSelLiteral = 253;

// CF_INST values.
constexpr uint32_t kCfVtx = 2;
constexpr uint32_t kCfEndLoop = 5;
constexpr uint32_t kCfLoopDx10 = 6;
constexpr uint32_t kCfJump = 10;
constexpr uint32_t kCfElse = 13;
constexpr uint32_t kCfPop = 14;
constexpr uint32_t kAluPlain = 8;
constexpr uint32_t kAluPushBefore = 9;
constexpr uint32_t kAluBreak = 14;

constexpr uint32_t kFetchFiller = 0x0DEADFEC;
constexpr uint32_t kDataFormat32x4Float = 35;
// More group data than this needs the address-load form.
constexpr uint64_t kSharedDataLimit = 2048;

float WavesOf(uint32_t threads) { return static_cast<float>((threads + 63u) / 64u); }

uint32_t FloatBits(float f) {
    uint32_t bits = 0;
    __builtin_memcpy(&bits, &f, sizeof bits);
    return bits;
}

} // namespace

void ClauseAssembler::AssembleBarrier(Block* block, DList*, Compiler*) {
    // The third generation synchronises its groups itself.
    if (target->IsThirdGeneration()) return;
    CloseClause();
    for (uint32_t i = 0; i < kSlotCount; ++i) prevResultReg[i] = groupResultReg[i] = -1;
    IRInst* barrier = static_cast<BarrierBlock*>(block)->GetBarrierInst();
    if (barrier != nullptr && barrier->OpClass() == 50 && inst_word::Get(barrier, inst_word::kFenceMemory) != 0)
        barrier->desc->Emit(barrier, this, 0, compiler);

    // The selects of the barrier's first source, channels x, y and z.
    uint32_t sel[3] = {0, 0, 0};
    for (uint32_t c = 0; c < 3 && barrier != nullptr; ++c) {
        uint32_t channel = 0;
        uint8_t negate = 0;
        EncodeAluSource(barrier, 1, c, &sel[c], &channel, &negate);
    }
    const uint32_t x = sel[0], y = sel[1], z = sel[2];
    const auto r = static_cast<uint32_t>(cfg != nullptr ? cfg->barrierRegister : 0);
    const uint64_t threads = cfg != nullptr ? cfg->threadsPerGroup : 0;
    const uint64_t data = cfg != nullptr ? cfg->groupDataPerThread : 0;
    const uint32_t mode = cfg != nullptr ? cfg->groupSharingMode : 0;
    const float waves = WavesOf(static_cast<uint32_t>(threads));
    const uint64_t budget = registerBudget;
    const auto registers = static_cast<uint64_t>(HighestUsedRegister(0, compiler) + 1);
    // Shared registers are addressed through the address register unless
    // one wave's data or registers already fill the group.
    const bool addressLoad = !(mode == 1 || (threads + 63) / 64 * 64 * data > kSharedDataLimit ||
                               2 * static_cast<uint64_t>(waves) * registers > budget);
    const uint32_t m = addressLoad ? 6 : 5;
    const auto loopConstant = static_cast<uint32_t>(compiler->whileLoopConstRegister);
    const uint32_t n = cfStream.count;

    auto alu = [&](std::initializer_list<std::pair<IsaField, uint32_t>> fields) {
        uint32_t* w = AppendWord64(aluStream, 0, 0);
        for (const auto& f : fields) SetField(w, f.first, f.second);
    };
    auto mova = [&](bool last) {
        alu({{IsaField::ALU_OP2_ALU_INST, kAluMovaInt},
             {IsaField::ALU_SRC0_SEL, y},
             {IsaField::ALU_SRC0_CHAN, 1},
             {IsaField::ALU_SRC1_SEL, kSelZero},
             {IsaField::ALU_LAST, last ? 1u : 0u}});
    };
    // An ALU clause word over the words appended since `start`.
    auto clause = [&](uint32_t cfInst, uint32_t start) {
        uint32_t* w = AppendCfWord(0, 0);
        SetField(w, IsaField::CF_ALU_CF_INST, cfInst);
        SetField(w, IsaField::CF_ALU_BARRIER, 1);
        SetField(w, IsaField::CF_ALU_ADDR, aluOffset);
        SetField(w, IsaField::CF_ALU_COUNT, aluStream.count - start - 1);
        aluOffset += aluStream.count - start;
    };
    auto flow = [&](uint32_t cfInst, uint32_t addr, uint32_t popCount, uint32_t constant) {
        uint32_t* w = AppendCfWord(0, 0);
        SetField(w, IsaField::CF_CF_INST, cfInst);
        SetField(w, IsaField::CF_BARRIER, 1);
        SetField(w, IsaField::CF_ADDR, addr);
        SetField(w, IsaField::CF_POP_COUNT, popCount);
        SetField(w, IsaField::CF_CF_CONST, constant);
    };

    // n: the lanes whose z takes part.
    PushStack(1);
    uint32_t start = aluStream.count;
    alu({{IsaField::ALU_OP2_ALU_INST, kAluPredEInt},
         {IsaField::ALU_SRC0_SEL, z},
         {IsaField::ALU_SRC0_CHAN, 2},
         {IsaField::ALU_SRC1_SEL, kSelZero},
         {IsaField::ALU_OP2_UPDATE_PRED, 1},
         {IsaField::ALU_OP2_UPDATE_EXEC_MASK, 1},
         {IsaField::ALU_LAST, 1}});
    clause(kAluPushBefore, start);
    flow(kCfJump, n + 13, 1, 0);
    // n + 2: flip x; the lanes that still count down take the pop form.
    PushStack(1);
    start = aluStream.count;
    if (addressLoad) mova(false);
    alu({{IsaField::ALU_OP2_ALU_INST, kAluNotInt},
         {IsaField::ALU_OP2_WRITE_MASK, 1},
         {IsaField::ALU_DST_GPR, x},
         {IsaField::ALU_DST_CHAN, 0},
         {IsaField::ALU_SRC0_SEL, x},
         {IsaField::ALU_SRC0_CHAN, 0},
         {IsaField::ALU_SRC1_SEL, kSelZero},
         {IsaField::ALU_LAST, 1}});
    alu({{IsaField::ALU_OP2_ALU_INST, kAluPredSetPop},
         {IsaField::ALU_OP2_WRITE_MASK, 1},
         {IsaField::ALU_DST_GPR, r},
         {IsaField::ALU_DST_REL, 1},
         {IsaField::ALU_INDEX_MODE, m},
         {IsaField::ALU_DST_CHAN, 1},
         {IsaField::ALU_SRC0_SEL, r},
         {IsaField::ALU_SRC0_REL, 1},
         {IsaField::ALU_SRC0_CHAN, 1},
         {IsaField::ALU_SRC1_SEL, kSelOne},
         {IsaField::ALU_SRC1_CHAN, 1},
         {IsaField::ALU_BANK_SWIZZLE, 5},
         {IsaField::ALU_OP2_UPDATE_PRED, 1},
         {IsaField::ALU_OP2_UPDATE_EXEC_MASK, 1},
         {IsaField::ALU_LAST, 1}});
    clause(kAluPushBefore, start);
    flow(kCfJump, n + 5, 0, 0);
    // n + 4: the last wave in resets the count to the group's waves.
    start = aluStream.count;
    if (addressLoad) mova(true);
    alu({{IsaField::ALU_OP2_ALU_INST, kAluMov},
         {IsaField::ALU_OP2_WRITE_MASK, 1},
         {IsaField::ALU_DST_GPR, r},
         {IsaField::ALU_DST_REL, 1},
         {IsaField::ALU_INDEX_MODE, m},
         {IsaField::ALU_DST_CHAN, 0},
         {IsaField::ALU_SRC0_SEL, x},
         {IsaField::ALU_SRC0_CHAN, 0},
         {IsaField::ALU_SRC1_SEL, kSelZero}});
    alu({{IsaField::ALU_OP2_ALU_INST, kAluMov},
         {IsaField::ALU_OP2_WRITE_MASK, 1},
         {IsaField::ALU_DST_GPR, r},
         {IsaField::ALU_DST_REL, 1},
         {IsaField::ALU_INDEX_MODE, m},
         {IsaField::ALU_DST_CHAN, 1},
         {IsaField::ALU_SRC0_SEL, kSelLiteral},
         {IsaField::ALU_SRC0_CHAN, 0},
         {IsaField::ALU_SRC1_SEL, kSelZero},
         {IsaField::ALU_LAST, 1}});
    AppendWord64(aluStream, FloatBits(waves), 0);
    clause(kAluPlain, start);
    flow(kCfElse, n + 12, 0, 0);
    // n + 6: wait until the barrier register's x moves on.
    PushStack(4);
    flow(kCfLoopDx10, n + 12, 0, loopConstant);
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t* w = AppendCfWord(0, 0);
        SetField(w, IsaField::CF_CF_INST, kCfVtx);
        SetField(w, IsaField::CF_BARRIER, 1);
        SetField(w, IsaField::CF_COUNT, 0);
        SetField(w, IsaField::CF_ALU_ADDR, fetchOffset);
        fetchOffset += 1;
        fetchNoValidPixel = 0;
        uint32_t* me = fetchStream.Append();
        SetField(me, IsaField::FETCH_WORD3, kFetchFiller);
        SetField(me, IsaField::MEM_READ_VTX_INST, 2);
        SetField(me, IsaField::MEM_READ_ELEM_SIZE, 3);
        SetField(me, IsaField::MEM_READ_MEM_OP, 2);
        SetField(me, IsaField::MEM_READ_UNCACHED, 1);
        SetField(me, IsaField::MEM_READ_MEM_REQ_SIZE, 1);
        for (IsaField f : {IsaField::MEM_READ_DST_SEL_X, IsaField::MEM_READ_DST_SEL_Y, IsaField::MEM_READ_DST_SEL_Z,
                           IsaField::MEM_READ_DST_SEL_W})
            SetField(me, f, 7);
        SetField(me, IsaField::MEM_READ_DATA_FORMAT, kDataFormat32x4Float);
        SetField(me, IsaField::MEM_READ_MEGA_FETCH, 1);
    }
    // n + 10: leave the loop once the count differs from x.
    PushStack(1);
    start = aluStream.count;
    if (addressLoad) mova(true);
    alu({{IsaField::ALU_OP2_ALU_INST, kAluPredNeInt},
         {IsaField::ALU_INDEX_MODE, m},
         {IsaField::ALU_SRC0_SEL, r},
         {IsaField::ALU_SRC0_REL, 1},
         {IsaField::ALU_SRC0_CHAN, 0},
         {IsaField::ALU_SRC1_SEL, x},
         {IsaField::ALU_SRC1_CHAN, 0},
         {IsaField::ALU_OP2_UPDATE_PRED, 1},
         {IsaField::ALU_OP2_UPDATE_EXEC_MASK, 1},
         {IsaField::ALU_LAST, 1}});
    clause(kAluBreak, start);
    stackCurrent -= 5;
    flow(kCfEndLoop, n + 7, 0, loopConstant);
    stackCurrent -= 2;
    flow(kCfPop, n + 13, 2, 0);
}

} // namespace sc
