#include "sc/core/TargetQueries.h"

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"

namespace sc {

void* TargetQueries::GeneralArenaAlloc(uint32_t bytes, Compiler* compiler) {
    if (compiler->generalArena == nullptr) compiler->CreateArenas();
    return compiler->generalArena->Malloc(bytes);
}

IRInst* TargetQueries::MakeFloatCondition(uint32_t, int32_t, uint32_t, int32_t, uint32_t, uint32_t, BlockBase*,
                                          Compiler* compiler) {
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

bool TargetQueries::HasNativeOpcode(uint32_t opcode) const {
    const OpTableRow* table = GetOpTable();
    return table != nullptr && opcode < GetOpTableSize() && table[opcode].hwOpcode != -1;
}

void TargetQueries::EnsurePositionExport(IRInst* positionExport, CFGBase*, Compiler* compiler) {
    if (positionExport == nullptr) compiler->Error(kErrorNoPositionExport);
}

} // namespace sc
