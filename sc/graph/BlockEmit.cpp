// Block emission: each block kind hands itself to the one assembler
// operation of its kind, so the assemblers need no kind tests.

#include "sc/asm/Assembler.h"
#include "sc/graph/Block.h"

namespace sc {

namespace {
Assembler* AssemblerOf(AssemblyContext* context) { return context != nullptr ? context->assembler : nullptr; }
} // namespace

void Block::Emit(AssemblyContext* context) {
    if (Assembler* a = AssemblerOf(context)) a->AssembleBlock(&insts, (flags & kBlockAssembleFlag) != 0);
}

void IfHeaderBlock::Emit(AssemblyContext* context) {
    if (Assembler* a = AssemblerOf(context)) a->AssembleIfHeader(this, &insts, compiler);
}

void IfHeaderSBlock::Emit(AssemblyContext* context) {
    if (Assembler* a = AssemblerOf(context)) a->AssembleIfHeaderS(this, &insts, compiler);
}

void IfFooterBlock::Emit(AssemblyContext* context) {
    if (Assembler* a = AssemblerOf(context)) a->AssembleIfFooter(this, &insts, compiler);
}

// The closing operation comes before the footer's own instructions.
void IfFooterSBlock::Emit(AssemblyContext* context) {
    Assembler* a = AssemblerOf(context);
    if (a == nullptr) return;
    a->AssembleIfFooterS();
    a->AssembleBlock(&insts, (flags & kBlockAssembleFlag) != 0);
}

void LoopHeaderBlock::Emit(AssemblyContext* context) {
    if (Assembler* a = AssemblerOf(context)) a->AssembleLoopHeader(this, &insts, compiler);
}

void LoopFooterBlock::Emit(AssemblyContext* context) {
    if (Assembler* a = AssemblerOf(context)) a->AssembleLoopFooter(this, &insts, compiler);
}

void PostLoopFooterBlock::Emit(AssemblyContext* context) {
    if (Assembler* a = AssemblerOf(context)) a->AssemblePostLoopFooter(this, &insts, compiler);
}

void BreakBlock::Emit(AssemblyContext* context) {
    if (Assembler* a = AssemblerOf(context)) a->AssembleBreak(this, &insts, compiler);
}

void ContinueBlock::Emit(AssemblyContext* context) {
    if (Assembler* a = AssemblerOf(context)) a->AssembleContinue(this, &insts, compiler);
}

void BarrierBlock::Emit(AssemblyContext* context) {
    if (Assembler* a = AssemblerOf(context)) a->AssembleBarrier(this, &insts, compiler);
}

void CallBlock::Emit(AssemblyContext* context) {
    if (Assembler* a = AssemblerOf(context)) a->AssembleCall(this, &insts, compiler);
}

void SubrEntryBlock::Emit(AssemblyContext* context) {
    if (Assembler* a = AssemblerOf(context)) a->AssembleSubroutineEntry(this, &insts, compiler);
}

void SubrExitBlock::Emit(AssemblyContext* context) {
    if (Assembler* a = AssemblerOf(context)) a->AssembleSubroutineExit(this, &insts, compiler);
}

} // namespace sc
