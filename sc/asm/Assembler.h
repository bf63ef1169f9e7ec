#pragma once
// The abstract assembler of a target: the per-instruction emission
// operations that opcode descriptors call. Each concrete assembler encodes
// the instruction into the current program.

#include <cstdint>

namespace sc {

class Compiler;
class IRInst;

class Assembler {
public:
    virtual ~Assembler() = default;

    virtual void EmitLoad(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitMemoryRead(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitFence(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitDataShareRead(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitDataShareWrite(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitStore(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    // Class-specific emission of the flag-19 store and load forms; no
    // assembler encodes anything for them.
    virtual void EmitStoreClass40(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitLoadClass42(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitInst(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitExport(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitRingWrite(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitMove(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitMova(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitKill(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitVectorKill(IRInst* inst, uint32_t flag, Compiler* compiler);
    virtual void EmitVertexFetch(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
    virtual void EmitTextureFetch(IRInst* inst, uint32_t flag, Compiler* compiler) = 0;
};

} // namespace sc
