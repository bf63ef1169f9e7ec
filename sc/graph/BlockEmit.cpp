// Block emission: each block kind hands itself to the one assembler
// operation of its kind, so the assemblers need no kind tests.

#include "sc/asm/Assembler.h"
#include "sc/graph/Block.h"

namespace sc {

namespace {

Assembler* AssemblerOf(AssemblyContext* context) { return context != nullptr ? context->assembler : nullptr; }

using BlockOperation = void (Assembler::*)(Block*, DList*, Compiler*);

// The assembler operation of a control-flow kind, with the block, its
// instruction list and the compiler.
void EmitAs(Block* b, AssemblyContext* context, BlockOperation operation) {
    if (Assembler* a = AssemblerOf(context)) (a->*operation)(b, &b->insts, b->compiler);
}

} // namespace

void Block::Emit(AssemblyContext* context) {
    if (Assembler* a = AssemblerOf(context)) a->AssembleBlock(&insts, (flags & kBlockAssembleFlag) != 0);
}

// The closing operation comes before the footer's own instructions.
void IfFooterSBlock::Emit(AssemblyContext* context) {
    Assembler* a = AssemblerOf(context);
    if (a == nullptr) return;
    a->AssembleIfFooterS();
    a->AssembleBlock(&insts, (flags & kBlockAssembleFlag) != 0);
}

void IfHeaderBlock::Emit(AssemblyContext* context) { EmitAs(this, context, &Assembler::AssembleIfHeader); }
void IfHeaderSBlock::Emit(AssemblyContext* context) { EmitAs(this, context, &Assembler::AssembleIfHeaderS); }
void IfFooterBlock::Emit(AssemblyContext* context) { EmitAs(this, context, &Assembler::AssembleIfFooter); }
void LoopHeaderBlock::Emit(AssemblyContext* context) { EmitAs(this, context, &Assembler::AssembleLoopHeader); }
void LoopFooterBlock::Emit(AssemblyContext* context) { EmitAs(this, context, &Assembler::AssembleLoopFooter); }
void PostLoopFooterBlock::Emit(AssemblyContext* context) { EmitAs(this, context, &Assembler::AssemblePostLoopFooter); }
void BreakBlock::Emit(AssemblyContext* context) { EmitAs(this, context, &Assembler::AssembleBreak); }
void ContinueBlock::Emit(AssemblyContext* context) { EmitAs(this, context, &Assembler::AssembleContinue); }
void BarrierBlock::Emit(AssemblyContext* context) { EmitAs(this, context, &Assembler::AssembleBarrier); }
void CallBlock::Emit(AssemblyContext* context) { EmitAs(this, context, &Assembler::AssembleCall); }
void SubrEntryBlock::Emit(AssemblyContext* context) { EmitAs(this, context, &Assembler::AssembleSubroutineEntry); }
void SubrExitBlock::Emit(AssemblyContext* context) { EmitAs(this, context, &Assembler::AssembleSubroutineExit); }

} // namespace sc
