/*
 * Stubs the assembler interface so that a test can derive from it and override just the calls it
 * wants to observe. Emission and control-flow hooks drop their arguments, and queries answer with
 * false or zero. The one state kept here is the context pointer that Init stores.
 */
#pragma once
// An assembler that does nothing, for tests that record only the operations
// they override. Moves, address loads and vector kills go to EmitInst as
// every assembler forwards them.

#include <cstdint>

#include "sc/asm/Assembler.h"

namespace sc::test {

class NullAssembler : public Assembler {
public:
    // The compiler may be left out; the null default goes straight to the base class.
    explicit NullAssembler(Compiler* compiler = nullptr) : Assembler(compiler) {}

    bool IsProgramTooLong() override { return false; }
    void FinishProgram() override {}
    // Takes only the context. The compiler argument is ignored, so the one given to the
    // constructor is not replaced here.
    void Init(AssemblyContext* c, uint32_t, Compiler*) override { context = c; }
    void BeginProgram() override {}
    void DumpStatistics() override {}
    // Zero agrees with WriteOutput, which leaves the caller's buffer untouched.
    uint32_t GetCodeSize() override { return 0; }
    void WriteOutput(uint32_t*, uint32_t) override {}
    void AssembleBlockCF(Block*) override {}
    void AssembleBlock(DList*, bool) override {}
    void EmitInst(IRInst*, uint32_t, Compiler*) override {}
    void EmitExport(IRInst*, uint32_t, Compiler*) override {}
    void EmitMove(IRInst* i, uint32_t f, Compiler* c) override { ForwardToEmitInst(i, f, c); }
    void EmitMova(IRInst* i, uint32_t f, Compiler* c) override { ForwardToEmitInst(i, f, c); }
    // Dropped, unlike EmitVectorKill, so a test that overrides only EmitInst does not see these
    // kills.
    void EmitKill(IRInst*, uint32_t, Compiler*) override {}
    void EmitVectorKill(IRInst* i, uint32_t f, Compiler* c) override { ForwardToEmitInst(i, f, c); }
    void EmitVertexFetch(IRInst*, uint32_t, Compiler*) override {}
    void EmitTextureFetch(IRInst*, uint32_t, Compiler*) override {}
    void AssembleLoopHeader(Block*, DList*, Compiler*) override {}
    void AssembleIfHeader(Block*, DList*, Compiler*) override {}
    // False matches the empty body: no region has been assembled.
    bool TryAssembleIfRegion(Block*, DList*, int32_t, AssemblyContext*, Compiler*) override { return false; }
    void AssembleIfFooter(Block*, DList*, Compiler*) override {}
    void AssembleIfFooterS() override {}
    void AssembleLoopFooter(Block*, DList*, Compiler*) override {}
    void AssemblePostLoopFooter(Block*, DList*, Compiler*) override {}
    void AssembleBreak(Block*, DList*, Compiler*) override {}
    void AssembleContinue(Block*, DList*, Compiler*) override {}
    void AssembleElse(Block*, DList*, Compiler*) override {}
    Word BeginConditional(bool, int32_t, uint32_t) override { return 0; }
    Word BeginLoop(int32_t, bool) override { return 0; }
    void EndLoop(uint32_t) override {}
    void EmitCallRecord() override {}
    void EmitReturnRecord() override {}
};

} // namespace sc::test
