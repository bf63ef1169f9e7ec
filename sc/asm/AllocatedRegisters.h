#pragma once
// The questions emission asks of register allocation, answered by the
// program graph's register state.

#include <cstdint>

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/graph/CFG.h"

namespace sc {

// The physical register an instruction's destination occupies.
inline int32_t AllocatedRegister(const IRInst* inst, Compiler* compiler) {
    const CFG* graph = CFG::Of(compiler);
    return inst != nullptr && graph != nullptr ? graph->GetAllocatedDestRegister(inst) : 0;
}

// A fresh register of class cls for the assemblers' own values: the temp
// bound to it (fatal error 3 when the class has none left).
inline int32_t ClaimClassRegister(uint32_t cls, Compiler* compiler) {
    CFG* graph = CFG::Of(compiler);
    if (graph == nullptr) compiler->Error(kErrorRegisterAllocation);
    return graph->AllocateClassRegister(static_cast<int32_t>(cls));
}

// The highest register of class cls the program uses, counted from the
// class's first register; -1 when none.
inline int32_t HighestUsedRegister(uint32_t cls, Compiler* compiler) {
    const CFG* graph = CFG::Of(compiler);
    return graph != nullptr ? graph->HighestUsedRegisterInClass(static_cast<int32_t>(cls)) : -1;
}

} // namespace sc
