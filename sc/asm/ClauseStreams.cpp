// The clause assembler object: its word streams, initialisation, and the
// end of a program, where the streams are laid out into one code image
// (CF words first, the ALU section and the fetch section each aligned),
// the CF addresses are patched, jumps are threaded through pops and jumps,
// and the image is copied into the client's buffer.

#include <algorithm>
#include <cstring>
#include <new>

#include "sc/asm/AllocatedRegisters.h"
#include "sc/asm/ClauseAssembler.h"
#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/SCInterface.h"
#include "sc/core/ShaderInfo.h"
#include "sc/core/TargetInfoQueries.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/CFG.h"

namespace sc {

using tevcl::IsaField;

namespace {

constexpr uint32_t kStreamCapacity = 128;
constexpr uint32_t kAluSectionAlign = 256;
constexpr uint32_t kFetchSectionAlign = 128;

// CF_INST values of plain CF words and ALU clause words.
constexpr uint32_t kCfTex = 1;
constexpr uint32_t kCfVtx = 2;
constexpr uint32_t kCfVtxTc = 3;
constexpr uint32_t kCfJump = 10;
constexpr uint32_t kCfPush = 11;
constexpr uint32_t kCfElse = 13;
constexpr uint32_t kCfPop = 14;
constexpr uint32_t kCfExportDone = 40;
// The fatal error of stack or register use over the target's limits.
constexpr uint32_t kErrorStackLimit = kErrorComputeDataLimit;

uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// The output block's scratch-register need, by shader kind.
uint32_t ScratchNeedWord(ShaderInfoKind kind) {
    switch (kind) {
        case ShaderInfoKind::Vertex: return vertex_siw::MaxScratchRegsNeeded;
        case ShaderInfoKind::Pixel: return pixel_siw::MaxScratchRegsNeeded;
        case ShaderInfoKind::Geometry: return geometry_siw::MaxScratchRegsNeeded;
        case ShaderInfoKind::Compute: return compute_siw::MaxScratchRegsNeeded;
    }
    return 0;
}

// The arena of the assembler and its work data.
Arena* AsmArena(Compiler* compiler) {
    if (CFG* g = CFG::Of(compiler)) return g->ScratchArena();
    return compiler->phaseArena != nullptr ? compiler->phaseArena : compiler->irArena;
}

} // namespace

// ---- ClauseStream. ----

void ClauseStream::Init(Arena* a, uint32_t dwords, uint32_t cap) {
    arena = a;
    dwordsPerWord = dwords;
    capacity = cap;
    count = 0;
    data = static_cast<uint32_t*>(arena->Calloc(cap, static_cast<size_t>(dwords) * 4));
}

void ClauseStream::Grow(uint32_t index) {
    uint64_t cap = capacity == 0 ? 1 : capacity;
    while (cap <= index) cap *= 2;
    if (cap > UINT32_MAX / 16) arena->Owner()->Error(kErrorOutOfMemory);
    auto* fresh =
        static_cast<uint32_t*>(arena->Calloc(static_cast<size_t>(cap), static_cast<size_t>(dwordsPerWord) * 4));
    if (count != 0) std::memcpy(fresh, data, static_cast<size_t>(count) * dwordsPerWord * 4);
    arena->Free(data);
    data = fresh;
    capacity = static_cast<uint32_t>(cap);
}

void ClauseStream::RemoveAt(uint32_t i) {
    if (i >= count) return;
    std::memmove(At(i), At(i + 1), static_cast<size_t>(count - i - 1) * dwordsPerWord * 4);
    --count;
}

// ---- Object. ----

ClauseAssembler* ClauseAssembler::Create(Compiler* compiler) {
    void* mem = ArenaNewWithHeader(sizeof(ClauseAssembler), AsmArena(compiler));
    return new (mem) ClauseAssembler(compiler);
}

ClauseAssembler::ClauseAssembler(Compiler* c) : Assembler(c), target(c->target) {}

namespace {
void FreeArray(GrowArray*& array) {
    if (array == nullptr) return;
    if (array->data != nullptr) array->arena->Free(array->data);
    ArenaDeleteBlock(array);
    array = nullptr;
}
} // namespace

ClauseAssembler::~ClauseAssembler() {
    FreeArray(aluPatchList);
    FreeArray(jumpTargets);
    FreeArray(ifRecordStack);
    FreeArray(cfPatchStack);
    FreeArray(predicateStack);
}

void ClauseAssembler::Init(AssemblyContext* ctx, uint32_t /*programIndex*/, Compiler* c) {
    compiler = c;
    context = ctx;
    countsHeld = 0;
    cfg = CFG::Of(c);
    Arena* arena = AsmArena(c);

    // Indexed-temporary memories lie one after the other in scratch
    // (CFG::IndexedTempOffset gives each its start); the total is the
    // program's scratch need.
    indexedTempTotal = 0;
    if (cfg != nullptr && cfg->memorySizes != nullptr) {
        const int32_t total = cfg->IndexedTempOffset(static_cast<int32_t>(cfg->memorySizes->Size()));
        indexedTempTotal = total > 0 ? static_cast<uint32_t>(total) : 0;
    }

    aluStream.Init(arena, 2, kStreamCapacity);
    cfStream.Init(arena, 2, kStreamCapacity);
    fetchStream.Init(arena, 4, kStreamCapacity);
    predicateStack = GrowArray::Create(arena);
    cfPatchStack = GrowArray::Create(arena);
    ifRecordStack = GrowArray::Create(arena);
    jumpTargets = GrowArray::Create(arena);
    aluPatchList = GrowArray::Create(arena);
    stackCurrent = stackBase = stackDepth = stackDepthLocal = mainStackDepth = 0;
    subroutineFlag = 0;
    target = c->target;
    if (cfg != nullptr && (cfg->flags & kGraphGeometry) != 0) {
        aluStream2.Init(arena, 2, kStreamCapacity);
        cfStream2.Init(arena, 2, kStreamCapacity);
        fetchStream2.Init(arena, 4, kStreamCapacity);
    }
    predicateStack->PushBackWord(0);
    statsBlock = c->GetShaderInfo();
    // The client's register budget shares a word with the statistics the
    // assembler writes; it is read before they are cleared.
    registerBudget = statsBlock != nullptr ? statsBlock->Word(siw::GprPoolSize) : 0;
    for (uint32_t i = 0; i < stat::kWords; ++i) SetStat(i, 0);
    if (statsBlock != nullptr) statsBlock->SetWord(ScratchNeedWord(statsBlock->kind()), indexedTempTotal);
    literalCount = 0;
    for (GroupLiteral& l : literals) l = GroupLiteral{0, 0};

    target->CreateFieldCodec();
    codec = target->FieldCodec();
    // Only a target with an instruction-word codec can be assembled for.
    if (codec == nullptr) c->Error(kErrorNotSupported);
    ResolveFields();
}

void ClauseAssembler::ResolveFields() {
    for (uint32_t i = 0; i < tevcl::kIsaFieldCount; ++i)
        fieldSlots[i] = SlotOf(codec->table(), static_cast<tevcl::IsaField>(i));
}

uint32_t ClauseAssembler::Stat(uint32_t i) const {
    if (i >= stat::kWords) return 0;
    return statsBlock != nullptr ? statsBlock->Word(1 + i) : statsLocal[i];
}

void ClauseAssembler::SetStat(uint32_t i, uint32_t value) {
    if (i >= stat::kWords) return;
    statsLocal[i] = value;
    if (statsBlock != nullptr) statsBlock->SetWord(1 + i, value);
}

uint32_t* ClauseAssembler::AppendWord64(ClauseStream& stream, uint32_t low, uint32_t high) {
    return stream.AppendPair(low, high);
}

uint32_t* ClauseAssembler::AppendCfWord(uint32_t low, uint32_t high) {
    jumpTargets->size = 0;
    return AppendWord64(cfStream, low, high);
}

void ClauseAssembler::RemoveWord64(ClauseStream& stream, uint32_t index) { stream.RemoveAt(index); }

uint32_t ClauseAssembler::GetCodeSize() { return 12 * fetchStream.count + 8 * (cfStream.count + aluStream.count); }

void ClauseAssembler::RecordConstantWrites(IRInst* inst) {
    if (inst->GetOperand(0)->type == kRegTypeK) {
        bool anyHalves = false;
        for (uint32_t c = 0; c < 4; ++c) anyHalves = anyHalves || inst->LiteralKind(c) == 1;
        if (!anyHalves) return;
    }
    Assembler::RecordConstantWrites(inst);
}

// ---- Layout. ----

void ClauseAssembler::LayoutProgram(bool second) {
    ClauseStream& cf = Cf(second);
    const ClauseStream& alu = Alu(second);
    const ClauseStream& fetch = Fetch(second);

    // The last export of each kind tells the hardware no more of that kind
    // follow.
    for (int32_t index : lastExport)
        if (index >= 0 && static_cast<uint32_t>(index) < cf.count)
            SetField(cf.At(static_cast<uint32_t>(index)), IsaField::CF_EXPORT_CF_INST, kCfExportDone);

    const uint32_t cfBytes = 8 * cf.count;
    const uint32_t aluStart = alu.count != 0 ? AlignUp(cfBytes, kAluSectionAlign) : cfBytes;
    const uint32_t aluEnd = alu.count != 0 ? aluStart + 8 * alu.count : 0;
    const uint32_t fetchStart = fetch.count != 0 ? AlignUp(aluStart + 8 * alu.count, kFetchSectionAlign) : 0;
    const uint32_t fetchEnd = fetch.count != 0 ? fetchStart + 16 * fetch.count : 0;
    target->SetCodeSectionEnds(second ? 1 : 0, cfBytes, aluEnd, fetchEnd);
    uint32_t* ends = sectionEnds[second ? 1 : 0];
    ends[0] = cfBytes;
    ends[1] = aluEnd;
    ends[2] = fetchEnd;

    // Clause addresses become 64-bit word offsets from the start of the code.
    for (uint32_t i = 0; i < cf.count; ++i) {
        uint32_t* w = cf.At(i);
        const uint32_t cls = Field(w, IsaField::CF_CF_CLASS);
        if (cls == 0) {
            const uint32_t inst = Field(w, IsaField::CF_CF_INST);
            if (inst == kCfTex || inst == kCfVtx || inst == kCfVtxTc)
                SetField(w, IsaField::CF_ALU_ADDR, (fetchStart + 16 * Field(w, IsaField::CF_ALU_ADDR)) / 8);
        } else if (cls >= 2) {
            const uint32_t inst = Field(w, IsaField::CF_ALU_CF_INST);
            if (inst != 12) SetField(w, IsaField::CF_ALU_ADDR, (aluStart + 8 * Field(w, IsaField::CF_ALU_ADDR)) / 8);
        }
    }
    if (second) return;

    // Jump threading: a jump, push or else that lands on pops (or on a jump
    // under the same condition) takes their pops over and lands behind them.
    auto plain = [&](uint32_t index, uint32_t opcode) {
        if (index >= cf.count) return false;
        const uint32_t* w = cf.At(index);
        return Field(w, IsaField::CF_CF_CLASS) == 0 && Field(w, IsaField::CF_CF_INST) == opcode;
    };
    for (uint32_t i = cf.count; i-- > 0;) {
        uint32_t* w = cf.At(i);
        if (Field(w, IsaField::CF_CF_CLASS) != 0) continue;
        const uint32_t inst = Field(w, IsaField::CF_CF_INST);
        if (inst != kCfJump && inst != kCfPush && inst != kCfElse) continue;
        const uint32_t limit = inst == kCfElse ? 1 : 7;
        // Each step moves the address on, so the walk ends within the stream.
        for (uint32_t steps = 0; steps < cf.count; ++steps) {
            const uint32_t addr = Field(w, IsaField::CF_ADDR);
            if (!plain(addr, kCfPop)) break;
            const uint32_t* t = cf.At(addr);
            const uint32_t pops = Field(w, IsaField::CF_POP_COUNT) + Field(t, IsaField::CF_POP_COUNT);
            if (pops > limit || Field(t, IsaField::CF_ADDR) != addr + 1) break;
            SetField(w, IsaField::CF_POP_COUNT, pops);
            SetField(w, IsaField::CF_ADDR, addr + 1);
        }
        const uint32_t addr = Field(w, IsaField::CF_ADDR);
        if (!plain(addr, kCfJump)) continue;
        const uint32_t* t = cf.At(addr);
        const uint32_t pops = Field(w, IsaField::CF_POP_COUNT) + Field(t, IsaField::CF_POP_COUNT);
        if (Field(t, IsaField::CF_CF_CONST) == Field(w, IsaField::CF_CF_CONST) &&
            Field(t, IsaField::CF_COND) == Field(w, IsaField::CF_COND) && pops <= limit) {
            SetField(w, IsaField::CF_POP_COUNT, pops);
            SetField(w, IsaField::CF_ADDR, Field(t, IsaField::CF_ADDR));
        }
    }
}

void ClauseAssembler::CopyOneStream(uint8_t* buffer, const ClauseStream& stream, uint32_t endOffset) {
    if (stream.count == 0) return;
    const uint32_t bytes = stream.Bytes();
    std::memcpy(buffer + (endOffset - bytes), stream.data, bytes);
}

void ClauseAssembler::CopyStreams(uint32_t* sizeOut, uint32_t programIndex, bool second) {
    const uint32_t* ends = sectionEnds[second ? 1 : 0];
    const uint32_t cfEnd = ends[0], aluEnd = ends[1], fetchEnd = ends[2];
    const uint32_t size = std::max({cfEnd, aluEnd, fetchEnd});
    auto* buffer = static_cast<uint8_t*>(target->AllocClientBuffer(size, programIndex, !second, compiler));
    if (buffer == nullptr) compiler->Error(kErrorOutOfMemory);
    // The alignment gaps between sections hold zeros, so the same program
    // gives the same image bytes whatever the buffer held before.
    std::memset(buffer, 0, size);
    CopyOneStream(buffer, Cf(second), cfEnd);
    CopyOneStream(buffer, Alu(second), aluEnd);
    CopyOneStream(buffer, Fetch(second), fetchEnd);
    if (sizeOut != nullptr) *sizeOut = size / 4;
}

uint32_t ClauseAssembler::StackSizeValue() const {
    return subroutineFlag != 0 ? static_cast<uint32_t>(31 * stackDepthLocal + mainStackDepth)
                               : static_cast<uint32_t>(stackDepth);
}

void ClauseAssembler::WriteOutput(uint32_t* sizeOut, uint32_t programIndex) {
    target->SetCfByteSize(0, 8 * cfStream.count);
    target->SetStackSize(StackSizeValue());
    CopyStreams(sizeOut, programIndex, false);
    if (cfg != nullptr && (cfg->flags & kGraphGeometry) != 0) {
        target->SetCfByteSize(1, 8 * cfStream2.count);
        target->SetSecondProgram(true);
        uint32_t secondSize = 0;
        CopyStreams(&secondSize, programIndex, true);
    }
}

void ClauseAssembler::FinishProgram() {
    if (clauseKind != ClauseKind::None) CloseClause();
    CheckBalanced();
    // The hardware stack holds the target's number of entries; a deeper
    // program would overwrite the masks it needs.
    if (static_cast<uint32_t>(stackDepth) > compiler->TargetInfoWord(kInfoStackEntries))
        compiler->Error(kErrorStackLimit);
    SetStat(stat::kCfWords, cfStream.count);
    LayoutProgram(false);
    if (cfg != nullptr && (cfg->flags & kGraphGeometry) != 0) {
        target->SetParameterExportCount(0);
        aluOffset = 0;
        BuildCopyProgram();
        LayoutProgram(true);
    }
    if (cfg != nullptr && (cfg->flags & kGraphKindCompute) != 0) FinishCompute();
    SetStat(stat::kGprsUsed, static_cast<uint32_t>(HighestUsedRegister(0, compiler) + 1));
    SetStat(stat::kClauseTempsUsed, static_cast<uint32_t>(HighestUsedRegister(2, compiler) + 1));
    SetStat(stat::kInstructions, Stat(stat::kCfWords) + Stat(stat::kFetchEntries) + Stat(stat::kAluGroups));
    SetStat(stat::kGprCount, static_cast<uint32_t>(target->GetGprCount(compiler)));
}

// Compute programs: the waves each thread group runs, from its thread count,
// the data each thread needs and the registers the program uses.
void ClauseAssembler::FinishCompute() {
    const uint64_t groupSize = cfg->threadsPerGroup;
    const uint64_t data = cfg->groupDataPerThread;
    const uint64_t capacity = target->GetStackFlag();
    const uint64_t aligned = (groupSize + 63) / 64 * 64;
    uint64_t w = 0;
    if (cfg->groupSharingMode == 1) {
        if (64 * data > capacity) compiler->Error(kErrorComputeDataLimit);
        w = 1;
    } else {
        if (aligned * data > capacity) compiler->Error(kErrorComputeDataLimit);
        w = aligned != 0 && data != 0 ? capacity / (aligned * data) : 32;
    }
    const int64_t regs = HighestUsedRegister(0, compiler) + 1;
    const uint64_t budget = registerBudget;
    // A client that gives no budget (the word stays 0, as the library makes
    // the block) limits nothing: read as a budget of 0 it would refuse every
    // program that keeps data per thread.
    const uint64_t cap = regs > 0 && budget != 0 ? std::min<uint64_t>(32, budget / static_cast<uint64_t>(regs)) : 32;
    uint64_t waves = 1;
    if (groupSize > 0) {
        if (data >= 4) {
            waves = (groupSize + 63) / 64;
            if (waves > cap) compiler->Error(kErrorRegisterAllocation);
            uint64_t n = std::min(w, cap / waves);
            // Waves per SIMD go in powers of two up to 16.
            for (uint32_t bit = 4; bit <= 4 && (n & 0x1F) != 0; --bit) {
                if ((n >> bit & 1) != 0) {
                    n = uint64_t{1} << bit;
                    break;
                }
            }
            waves *= n;
            for (uint32_t i = 0; i < aluPatchList->Size(); ++i) {
                const Word index = aluPatchList->Get(i);
                if (index < 2 * static_cast<Word>(aluStream.count))
                    aluStream.data[index] = static_cast<uint32_t>(n - 1);
            }
        } else {
            waves = (groupSize + 63) / 64;
        }
    }
    cfg->wavesPerGroup = static_cast<uint32_t>(waves);
}

// ---- Output buffer. ----

void* AllocOutputBuffer(SCInterface* iface, uint32_t size, uint32_t programIndex, bool mainProgram,
                        Compiler* compiler) {
    void* buffer = nullptr;
    if (iface != nullptr && iface->allocTo != nullptr) iface->allocTo(size, &buffer);
    if (buffer == nullptr) compiler->Error(kErrorOutOfMemory);
    if (programIndex < kProgramSlots) {
        void** slots = mainProgram ? compiler->emittedCode : compiler->emittedCopyCode;
        slots[programIndex] = buffer;
    }
    return buffer;
}

} // namespace sc
