#pragma once
// The compile pipeline: every stage of the core, in the order one program
// runs through them (Compiler::CompileShader). It sits after every stage in
// the folder order and installs itself as the pipeline the compile entry runs.

#include <cstdint>

namespace sc {

class CFG;
class Compiler;

// Makes Compiler::CompileShader the pipeline of every compiler created from
// now on.
void InstallCompilePipeline();

// The steps of one program, numbered as the pipeline runs them.
enum class PipelineStep : uint32_t {
    ResetProgramState = 1,
    TokenStream,
    NewGraph,
    NewReader,
    FirstAttemptSetUp,
    BeginShader,
    BuildGraph,
    ReleaseReader,
    BuildSSA,
    SplitVectorPhis,
    RemapChannels,
    MergeAddPairs,
    FoldInterpMul,
    UseListsOn,
    RemoveDeadCode,
    MarkExportDependences,
    MarkAlphaResources,
    OptimizeShader,
    AnalyzeGeometryEmits,
    RemoveEmptyRegions,
    PackVectors,
    ProcessOutputs,
    ScheduleInstructions,
    PhiReplace,
    AllocateRegisters,
    RemapKConstants,
    RegistersAllocated,
    PostAllocation,
    Emit,
    Encode,
    DestroyGraph,
};
inline constexpr uint32_t kPipelineSteps = 31;

// Tests: called before every step with the program's index; it may raise a
// fatal error (null: nothing is called).
using PipelineObserver = void (*)(Compiler* compiler, PipelineStep step, uint32_t programIndex, void* user);
void SetPipelineObserverForTests(PipelineObserver observer, void* user);

// Gives every instruction of the graph a list of its readers (the phase
// arena's), as the passes that run with graph flag 0x80 expect.
void BuildUseLists(CFG* graph);
// Forgets every list (graph flag 0x80 off).
void DropUseLists(CFG* graph);

// Option 21, pixel programs: the readers of a multiply of an interpolant by
// the constant 1.0 read the interpolant itself.
void PassFoldInterpMul(CFG* graph);

} // namespace sc
