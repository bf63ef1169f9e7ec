// The emission driver: after register allocation the pipeline hands each
// program graph to CFG::Emit, which has the current target create its
// assembler and drives it over the blocks in layout order. The block kinds
// and the opcode descriptors reach the assembler's operations; the driver
// itself only recognises conditional-break regions and else branches, adds
// the emission counters to the graph and checks the nesting and length
// limits before the assembler writes its output.

#include "sc/asm/Assembler.h"
#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

namespace {

GrowArray* NewStack(Compiler* compiler) { return GrowArray::Create(compiler->irArena); }

void FreeStack(GrowArray*& stack) {
    if (stack == nullptr) return;
    if (stack->data != nullptr && stack->arena != nullptr) stack->arena->Free(stack->data);
    ArenaDeleteBlock(stack);
    stack = nullptr;
}

} // namespace

AssemblyContext::AssemblyContext(CFG* graph, uint32_t programIndex) : compiler(graph->compiler), cfg(graph) {
    ifStack = NewStack(compiler);
    loopStack = NewStack(compiler);
    loopCfStack = NewStack(compiler);
    assembler = compiler->target != nullptr ? compiler->target->CreateAssembler(compiler) : nullptr;
    ownsAssembler_ = assembler != nullptr;
    if (assembler != nullptr) assembler->Init(this, programIndex, compiler);
}

AssemblyContext::~AssemblyContext() {
    if (ownsAssembler_ && assembler != nullptr) assembler->DeletingDestructor(1);
    assembler = nullptr;
    FreeStack(ifStack);
    FreeStack(loopStack);
    FreeStack(loopCfStack);
}

void CFG::Emit(uint32_t* sizeOut, uint32_t programIndex) {
    AssemblyContext context(this, programIndex);
    Assembler* a = context.assembler;
    // Targets always give an assembler; without one there is nothing to emit.
    if (a == nullptr) return;
    a->BeginProgram();

    for (Block* b = FirstBlock(); b != nullptr;) {
        if (IfHeaderBlock* header = AsIfHeader(b)) {
            int32_t isContinue = 0;
            if (!header->IsIfSForm() && header->IsConditionalBreak(&isContinue) &&
                a->TryAssembleIfRegion(header, &header->insts, isContinue, &context, compiler)) {
                b = header->footer != nullptr ? NextBlock(header->footer) : NextBlock(b);
                continue;
            }
        }
        if (Block* pred = b->GetPred(0)) {
            IfHeaderBlock* header = AsIfHeader(pred);
            if (header != nullptr && header->secondBranch == b) a->AssembleElse(header, &header->insts, compiler);
        }
        a->AssembleBlockCF(b);
        b = NextBlock(b);
    }

    a->FinishProgram();
    const uint32_t counters[7] = {context.priorValueCopies, context.scratchCopies, context.droppedMoves,
                                  context.statistic3,       context.splitPairs,    context.savingMoves,
                                  context.mergedPops};
    for (uint32_t i = 0; i < 7; ++i) emitStatistics[i] += counters[i];
    a->DumpStatistics();

    const int32_t nestingLimit = static_cast<int32_t>(compiler->target->BlockNestingLimit());
    for (Block* b = FirstBlock(); b != nullptr; b = NextBlock(b))
        if (b->loopDepth > nestingLimit) compiler->Error(kErrorNestingLimit);
    if (a->IsProgramTooLong()) compiler->Error(kErrorProgramTooLong);

    // A successful emission still lets the retry state ask for another
    // attempt with changed settings.
    compiler->retry.OnError(0);
    if (compiler->retry.retry != 0) compiler->Error(kErrorRestart);

    a->WriteOutput(sizeOut, programIndex);
}

} // namespace sc
