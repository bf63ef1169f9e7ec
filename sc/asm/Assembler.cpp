#include "sc/asm/Assembler.h"

namespace sc {

void Assembler::EmitStoreClass40(IRInst*, uint32_t, Compiler*) {}
void Assembler::EmitLoadClass42(IRInst*, uint32_t, Compiler*) {}

// Moves, address loads and vector kills encode as ordinary instructions
// unless an assembler says otherwise.
void Assembler::EmitMove(IRInst* inst, uint32_t flag, Compiler* compiler) { EmitInst(inst, flag, compiler); }
void Assembler::EmitMova(IRInst* inst, uint32_t flag, Compiler* compiler) { EmitInst(inst, flag, compiler); }
void Assembler::EmitVectorKill(IRInst* inst, uint32_t flag, Compiler* compiler) { EmitInst(inst, flag, compiler); }
void Assembler::EmitKill(IRInst*, uint32_t, Compiler*) {}

// Barriers, calls and subroutines encode nothing unless an assembler says so.
void Assembler::AssembleIfHeaderS(Block*, DList*, Compiler*) {}
void Assembler::AssembleBarrier(Block*, DList*, Compiler*) {}
void Assembler::AssembleCall(Block*, DList*, Compiler*) {}
void Assembler::AssembleSubroutineEntry(Block*, DList*, Compiler*) {}
void Assembler::AssembleSubroutineExit(Block*, DList*, Compiler*) {}

} // namespace sc
