/*
 * Records what a program uses as bits and counters in its ShaderInfo block, and answers or refuses
 * a few target questions. The marking methods get the block from UsageBlock and do nothing when it
 * returns null; MarkOutputUsageBitD alone asks the compiler for it directly. The bit helpers do no
 * range checks, so each caller has to bound its index first. The condition makers and the IL
 * expansion only report errors, while EnsurePositionExport edits the graph itself.
 */
#include "sc/core/TargetQueries.h"

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/SCInterface.h"
#include "sc/core/ShaderInfo.h"

namespace sc {

// The map is eight words of 32 bits: n = 37 is bit 5 of the second word. Anything from 256 up
// answers false.
bool TestCompileContextBit(uint32_t n, const Compiler* compiler) {
    if (compiler == nullptr || n >= 256) return false;
    return (compiler->ContextWord(kContextZeroResourceMap + n / 32) >> (n % 32) & 1u) != 0;
}

namespace {

// Words of the common output-block part that the usage writers fill.
constexpr uint32_t kUsedTempsWord = 5;                                // 128 bits
constexpr uint32_t kOutputUsageAWord = 9;                             // 128 bits
constexpr uint32_t kOutputUsageBWord = 13;                            // 32 bits
constexpr uint32_t kOutputUsageCWord = 14;                            // 32 bits
constexpr uint32_t kOutputUsageDWord = 15;                            // 128 bits
constexpr uint32_t kResourceUseWord = siw::TexResourceUsage;          // rows of 128 bits
constexpr uint32_t kResourceUseRows = 2;                              // texture, fetch4
// Two counters share each word, so CountResourceUse addresses them by byte.
constexpr uint32_t kFetchCounterWord = siw::NumFetchesPerTexResource; // 128 x 16 bits
constexpr uint32_t kChannelUseWord = siw::DstChannelUsesPerResource;  // 4 rows of 128 bits
constexpr uint32_t kResourceIds = 128;

// Reads the word back and ORs into it, so earlier marks stay. n is not checked here: one past the
// map lands in the next field.
void SetBlockBit(ShaderInfo* block, uint32_t firstWord, uint32_t n) {
    block->SetWord(firstWord + n / 32, block->Word(firstWord + n / 32) | 1u << (n % 32));
}

bool TestBlockBit(const ShaderInfo* block, uint32_t firstWord, uint32_t n) {
    return (block->Word(firstWord + n / 32) >> (n % 32) & 1u) != 0;
}

} // namespace

// With more than one program the block is handed out only if the graph has a linked-mode flag; a
// missing graph counts as having none. Callers must expect null.
ShaderInfo* TargetQueries::UsageBlock(Compiler* compiler) const {
    if (compiler->programCount > 1) {
        const uint32_t graphFlags = compiler->cfg != nullptr ? compiler->cfg->flags : 0u;
        if ((graphFlags & kGraphLinkedModes) == 0) return nullptr;
    }
    return compiler->GetShaderInfo();
}

void TargetQueries::MarkTempRegisterUsed(uint32_t n, Compiler* compiler) {
    ShaderInfo* block = UsageBlock(compiler);
    // The bound protects the neighbour: register 128 would be word 5 + 4 = 9, the first word of
    // the next map.
    if (block != nullptr && n < 128) SetBlockBit(block, kUsedTempsWord, n);
}

void TargetQueries::MarkOutputUsageBitA(uint32_t n, Compiler* compiler) {
    ShaderInfo* block = UsageBlock(compiler);
    if (block != nullptr && n < 128) SetBlockBit(block, kOutputUsageAWord, n);
}

// False can also mean that there is no block to ask.
bool TargetQueries::TestOutputUsageBitA(uint32_t n, Compiler* compiler) const {
    const ShaderInfo* block = UsageBlock(compiler);
    return block != nullptr && n < 128 && TestBlockBit(block, kOutputUsageAWord, n);
}

void TargetQueries::MarkOutputUsageBitB(uint32_t n, Compiler* compiler) {
    // This map is a single word, so n wraps: 33 marks bit 1.
    if (ShaderInfo* block = UsageBlock(compiler)) SetBlockBit(block, kOutputUsageBWord, n % 32);
}

void TargetQueries::MarkOutputUsageBitC(uint32_t n, Compiler* compiler) {
    if (ShaderInfo* block = UsageBlock(compiler)) SetBlockBit(block, kOutputUsageCWord, n % 32);
}

// Resource ids index 128-entry maps; a larger id would write into the
// neighbouring fields of the block.
void TargetQueries::MarkResourceUse(uint32_t kind, uint32_t resource, Compiler* compiler) {
    // The limit is checked before the block is fetched, so the error is raised even when nothing
    // would be recorded.
    if (resource >= kResourceIds) compiler->Error(kErrorResourceLimit);
    ShaderInfo* block = UsageBlock(compiler);
    if (block != nullptr && kind < kResourceUseRows) SetBlockBit(block, kResourceUseWord + kind * 4, resource);
}

void TargetQueries::CountResourceUse(uint32_t resource, Compiler* compiler) {
    if (resource >= kResourceIds) compiler->Error(kErrorResourceLimit);
    ShaderInfo* block = UsageBlock(compiler);
    if (block == nullptr) return;
    // A byte offset: four bytes per word up to the counters, then two per resource.
    const uint32_t offset = kFetchCounterWord * 4 + resource * 2;
    // The count is kept to 16 bits, so 0xFFFF goes on to 0 and does not spill into the next
    // resource's counter.
    const uint32_t count = (block->Half(offset) + 1) & 0xffff;
    block->SetByte(offset, count & 0xff);
    block->SetByte(offset + 1, count >> 8);
}

void TargetQueries::MarkResourceChannelUse(uint32_t channel, uint32_t resource, Compiler* compiler) {
    if (resource >= kResourceIds) compiler->Error(kErrorResourceLimit);
    ShaderInfo* block = UsageBlock(compiler);
    // Each channel has a row of four words: channel 2 with resource 40 is bit 8 of word 8 + 1 from
    // the start.
    if (block != nullptr && channel < 4) SetBlockBit(block, kChannelUseWord + channel * 4, resource);
}

void TargetQueries::MarkOutputUsageBitD(uint32_t n, Compiler* compiler) {
    // Written without the single-program guard.
    ShaderInfo* block = compiler->GetShaderInfo();
    if (block != nullptr && n < 128) SetBlockBit(block, kOutputUsageDWord, n);
}

void* TargetQueries::GeneralArenaAlloc(uint32_t bytes, Compiler* compiler) {
    // The arenas are made on the first request if they do not exist yet.
    if (compiler->generalArena == nullptr) compiler->CreateArenas();
    return compiler->generalArena->Malloc(bytes);
}

IRInst* TargetQueries::MakeFloatCondition(uint32_t, int32_t, uint32_t, int32_t, uint32_t, const uint32_t*, BlockBase*,
                                          Compiler* compiler) {
    // The error is raised only when a graph exists; otherwise the caller just gets null.
    if (compiler != nullptr && compiler->cfg != nullptr) compiler->Error(kErrorNotSupported);
    return nullptr;
}

IRInst* TargetQueries::MakeIntCondition(uint32_t, int32_t, uint32_t, int32_t, BlockBase*, Compiler* compiler) {
    if (compiler != nullptr && compiler->cfg != nullptr) compiler->Error(kErrorNotSupported);
    return nullptr;
}

void TargetQueries::ExpandILInstruction(CFGBase*, uint32_t, BlockBase*, uint32_t, Compiler* compiler) {
    compiler->Error(kErrorBadIL);
}

uint32_t TargetQueries::LoopBodyCost(const BlockBase* block) const {
    return block != nullptr ? block->InstructionCount() : 0;
}

bool TargetQueries::HasNativeOpcode(uint32_t opcode) const {
    const OpTableRow* table = GetOpTable();
    // An opcode outside the table, or a missing table, counts as not native; -1 marks a row
    // without a hardware opcode.
    return table != nullptr && opcode < GetOpTableSize() && table[opcode].hwOpcode != -1;
}

// The split-unit form: the position export writes all four channels, the
// ones the program leaves out from (0, 0, 0, 1).
void TargetQueries::EnsurePositionExport(IRInst* positionExport, CFGBase* graph, Compiler* compiler) {
    if (positionExport == nullptr) compiler->Error(kErrorNoPositionExport);
    const uint32_t mask = positionExport->GetDestSwizzleWord();
    // The end of this method sets the mask to kMaskAll, so a second call stops here and adds no
    // second mov.
    if (mask == kMaskAll || graph == nullptr || positionExport->block == nullptr) return;
    const IROperand* value = positionExport->GetOperand(1);
    IRInst* mov = IRInst::Create(IROp::MOV_V, compiler);
    mov->SetOperandVReg(0, value->reg);
    // Without a virtual register the value is named by number and type, so the mov still writes
    // the register the export reads.
    if (value->reg == nullptr) mov->SetOperandRegister(0, value->number, value->type);
    // Starts as nothing written and clears the byte of each channel the export leaves out. A mask
    // of 0x01000000 gives 0x00010101: the mov writes only w, with 1.0.
    uint32_t missing = 0x01010101u;
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> (8 * c) & 0xFFu) == 1) missing &= ~(0xFFu << (8 * c));
    mov->SetDestSwizzleWord(missing);
    static constexpr uint32_t kPosition[4] = {0x00000000u, 0x00000000u, 0x00000000u, 0x3F800000u};
    mov->SetSwizzleWord(1, kSwizzleIdentity);
    mov->SetSourceLiteralKind(graph, 1, 2, kPosition, compiler);
    // At the head of the block the fill comes before the export that reads it.
    positionExport->block->PrependInst(mov);
    graph->BindOperands(mov);
    // Widened last, once the mov supplies the channels the old mask left out.
    positionExport->SetDestSwizzleWord(kMaskAll);
}

} // namespace sc
