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

} // namespace sc
