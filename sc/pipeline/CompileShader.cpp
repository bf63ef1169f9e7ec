// The pass pipeline of one compile attempt: every program of the list, the
// last one first, from its IL token stream through graph building, SSA
// form, the optimiser, output processing, scheduling, out-of-SSA, register
// allocation and emission to the encoded output block. Each step is one
// call with its option gate beside it; the phase arena is released between
// phases, the IR arena after each program.
//
// Steps whose stage is not built yet do nothing, as if their option were
// off: SplitVectorPhis and ComputeLiveChannels (20), RemapChannels (63),
// MergeAddPairs (64), RemoveEmptyRegions (41), PackVectors with its live
// channels (23).
// The README lists them.

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/ILProgram.h"
#include "sc/core/OpInfo.h"
#include "sc/core/ShaderInfo.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/ShaderKindPasses.h"
#include "sc/il/ILReader.h"
#include "sc/opt/DeadCode.h"
#include "sc/opt/OptimizeShader.h"
#include "sc/opt/PhiReplace.h"
#include "sc/opt/SSA.h"
#include "sc/pipeline/CompilePipeline.h"
#include "sc/sched/RegisterAllocator.h"
#include "sc/sched/Scheduler.h"

namespace sc {

namespace {

// Option flags of the pipeline's gates.
constexpr uint32_t kOptFoldInterpMul = 21;
constexpr uint32_t kOptDeadCode = 22;
constexpr uint32_t kOptOptimizeShader = 33;
constexpr uint32_t kOptArenaReclaim = 53;

PipelineObserver gObserver = nullptr;
void* gObserverUser = nullptr;

void Step(Compiler* c, PipelineStep step, uint32_t index) {
    if (gObserver != nullptr) gObserver(c, step, index, gObserverUser);
}

void RunCompileShader(Compiler* compiler, const ILProgram* programs, void*) { compiler->CompileShader(programs); }

// The output block of program `index`: the compile's output for program 0;
// the compiler keeps no other.
ShaderInfo* OutputOf(Compiler* c, uint32_t index) { return index < 2 ? c->outputs[index] : nullptr; }

// The program's machine code goes to its output block, which the library
// releases with the block.
void HandOverCode(Compiler* c, uint32_t index) {
    ShaderInfo* block = OutputOf(c, index);
    void* code = index < kProgramSlots ? c->emittedCode[index] : nullptr;
    if (block == nullptr || code == nullptr) return;
    if (block->replacedCodeArea != code) c->Free(block->replacedCodeArea);
    block->replacedCodeArea = code;
    block->code = static_cast<const uint8_t*>(code);
}

} // namespace

void InstallCompilePipeline() { SetCompilePipeline(&RunCompileShader); }

void SetPipelineObserverForTests(PipelineObserver observer, void* user) {
    gObserver = observer;
    gObserverUser = user;
}

void Compiler::CompileShader(const ILProgram* programs) {
    const uint8_t reclaim = OptionBit(kOptArenaReclaim) ? 1 : 0;
    for (Arena* a : {generalArena, irArena, phaseArena})
        if (a != nullptr) a->reclaim = reclaim;
    BuildOpInfoTable();
    const uint32_t count = programs->programCount;
    for (uint32_t index = count; index-- > 0;) {
        Step(this, PipelineStep::ResetProgramState, index);
        ResetProgramState();
        programIndex = index;

        Step(this, PipelineStep::TokenStream, index);
        const ILStream stream = programs->Stream(index);

        Step(this, PipelineStep::NewGraph, index);
        CFG* graph = ArenaNew<CFG>(irArena, this);
        cfg = graph;

        Step(this, PipelineStep::NewReader, index);
        ILReader* reader = ILReader::Create(this, stream);
        if ((programs->flags & ILProgram::kContinues) != 0) reader->SetSecondStream(programs->Stream(index + 1));

        Step(this, PipelineStep::FirstAttemptSetUp, index);
        if (retry.attempts == 0) {
            retry.Init();
            target->BeginProgram();
        }

        Step(this, PipelineStep::BeginShader, index);
        target->BeginShader(this);

        Step(this, PipelineStep::BuildGraph, index);
        graph->BuildFromIL(reader);

        Step(this, PipelineStep::ReleaseReader, index);
        ArenaDeleteBlock(reader);
        ReleasePhaseArena();

        Step(this, PipelineStep::BuildSSA, index);
        BuildSSA(graph);
        ReleasePhaseArena();

        Step(this, PipelineStep::SplitVectorPhis, index);
        // [20] SplitVectorPhis, then ComputeLiveChannels: not built yet.

        Step(this, PipelineStep::RemapChannels, index);
        // [63] RemapChannels: not built yet.

        Step(this, PipelineStep::MergeAddPairs, index);
        // [64] MergeAddPairs: not built yet.

        Step(this, PipelineStep::FoldInterpMul, index);
        if (OptFlag(kOptFoldInterpMul)) PassFoldInterpMul(graph);

        Step(this, PipelineStep::UseListsOn, index);
        graph->flags |= kGraphUseLists;
        BuildUseLists(graph);

        Step(this, PipelineStep::RemoveDeadCode, index);
        if (OptFlag(kOptDeadCode)) RemoveDeadCode(graph, false);

        Step(this, PipelineStep::MarkExportDependences, index);
        if ((graph->flags & (kGraphKindVertex | kGraphGeometry)) != 0) MarkExportDependences(graph);

        Step(this, PipelineStep::MarkAlphaResources, index);
        MarkAlphaResources(graph);

        Step(this, PipelineStep::OptimizeShader, index);
        if (OptFlag(kOptOptimizeShader)) OptimizeShader(graph);
        graph->flags &= ~kGraphUseLists;
        DropUseLists(graph);

        Step(this, PipelineStep::AnalyzeGeometryEmits, index);
        // Emits dropped past the maximum leave dead ring writes behind; dead
        // code removal reads user lists, made for it alone.
        if (AnalyzeGeometryEmits(graph)) {
            graph->flags |= kGraphUseLists;
            BuildUseLists(graph);
            RemoveDeadCode(graph, false);
            graph->flags &= ~kGraphUseLists;
            DropUseLists(graph);
            graph->InvalidateOrder();
            graph->NormalizeBlockRange(graph->entry, graph->exit);
        }

        Step(this, PipelineStep::RemoveEmptyRegions, index);
        // [41] CFG::RemoveEmptyRegions: not built yet.

        Step(this, PipelineStep::PackVectors, index);
        // [23] ComputeLiveChannels, use lists, [22] RemoveDeadCode, PackVectors: not built yet.

        Step(this, PipelineStep::ProcessOutputs, index);
        graph->ProcessOutputs();
        ReleasePhaseArena();

        Step(this, PipelineStep::ScheduleInstructions, index);
        ScheduleInstructions(graph);
        ReleasePhaseArena();

        Step(this, PipelineStep::PhiReplace, index);
        PhiReplace(graph);
        ReleasePhaseArena();

        Step(this, PipelineStep::AllocateRegisters, index);
        AllocateRegisters(graph);
        ReleasePhaseArena();

        Step(this, PipelineStep::RemapKConstants, index);
        graph->RemapKConstants();

        Step(this, PipelineStep::RegistersAllocated, index);
        graph->flags |= kGraphRegistersAllocated;

        Step(this, PipelineStep::PostAllocation, index);
        graph->CleanUpBlocks();
        graph->RunTargetPostAllocation();
        graph->InsertBarriers();

        Step(this, PipelineStep::Emit, index);
        uint32_t codeWords = 0;
        graph->Emit(&codeWords, index);
        ReleasePhaseArena();

        Step(this, PipelineStep::Encode, index);
        target->FinishShader(this);
        target->EncodeProgram(OutputOf(this, index), this);
        HandOverCode(this, index);

        Step(this, PipelineStep::DestroyGraph, index);
        graph->Destroy();
        ArenaDeleteBlock(graph);
        cfg = nullptr;
        irArena->ReleaseAll();
        ReleasePhaseArena();
    }
}

} // namespace sc
