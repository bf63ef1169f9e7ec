#pragma once
// The two questions emission asks of register allocation: the physical
// register an instruction's destination occupies, and a fresh register of a
// class for the assemblers' own scratch values. Every assembler asks them
// here, so the answer comes from one place.

#include <cstdint>

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"

namespace sc {

// Until the graph's allocation bookkeeping exists, a destination's register
// is the number it was given (what allocation leaves for fixed registers,
// inputs and registers named before allocation).
inline int32_t AllocatedRegister(const IRInst* inst, Compiler* /*compiler*/) {
    if (inst == nullptr) return 0;
    if (inst->OpClass() == 31 || inst->GetDestSwizzleWord() == 0x01010101u) return 0;
    return inst->GetOperand(0)->number;
}

// A register of class cls for the assemblers' own values. Without the
// graph's allocation bookkeeping no register can be claimed: fatal error 3.
inline int32_t ClaimClassRegister(uint32_t /*cls*/, Compiler* compiler) { compiler->Error(kErrorRegisterAllocation); }

// The highest register of class cls the program uses; -1 while the graph
// keeps no allocation bookkeeping.
inline int32_t HighestUsedRegister(uint32_t /*cls*/, Compiler* /*compiler*/) { return -1; }

} // namespace sc
