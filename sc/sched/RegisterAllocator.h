#pragma once
// Register allocation of one shader: AllocateRegisters and its steps, and
// the defaults of the target operations it calls (interference building,
// coalescing, the redundant-move test of the emitters).

#include <cstdint>

namespace sc {

class Block;
class CFG;
class Compiler;
class GrowArray;
class IRInst;
class InterferenceGraph;
class TargetQueries;

// Bytes the per-block liveness sets of one iteration may take (three sets
// of four bits per node in every block). The node tables and the edge set
// follow the graph's size, but these sets grow with blocks times nodes, so
// a program past this is refused (fatal error 2) rather than let to take
// what memory it asks for.
constexpr uint64_t kLivenessSetBudget = uint64_t{2} << 30;
// The bytes those sets take for a graph of `nodes` nodes in `blocks`
// blocks.
uint64_t LivenessSetBytes(uint64_t blocks, uint64_t nodes);
// Option flag: a colouring failure is tolerated (the target spills).
constexpr uint32_t kOptTolerateColouringFailure = 87;

// Maps every temp of the shader to a physical register (after out-of-SSA,
// before emission); fatal error 3 when that cannot be done.
void AllocateRegisters(CFG* cfg);

// ---- Steps of an allocation iteration. ----
// Destinations get node numbers: fixed registers first, class by class,
// then the temps behind the physical registers in use.
void NumberAllocationNodes(CFG* cfg, InterferenceGraph* graph, bool afterSpill, Compiler* compiler);
// Marks values cheap to recompute (flag bit 33).
void MarkRematerialisableValues(CFG* cfg);
// Nodes of values that may not be spilled again get their mark.
void MarkNoRespillNodes(InterferenceGraph* graph);
// Keeps registers addressed through an index register alive over the code
// that may touch them.
void AnchorRelativeRegisters(CFG* cfg);
// Orders loads and stores so that spill code can be placed between them.
void ReorderMemoryAccessesForSpill(Compiler* compiler);
// After a spilling iteration: fixed registers the colouring gave take
// their physical numbers again, some become temps (the threshold halves).
void RewriteAfterFailedRound(CFG* cfg, InterferenceGraph* graph, bool somethingSpilled, int32_t* threshold);

// ---- Target operation defaults. ----
void BuildInterferenceDefault(TargetQueries* target, InterferenceGraph* graph, CFG* cfg, bool compress,
                              Compiler* compiler);
void RunCoalescing(TargetQueries* target, InterferenceGraph* graph, CFG* cfg, bool conservative, GrowArray* parked1,
                   GrowArray* parked2, Block** order, Compiler* compiler);
// The move got the register its source has (or copies an undefined value):
// the emitters may drop it.
bool IsRedundantMove(const IRInst* inst, CFG* cfg);

} // namespace sc
