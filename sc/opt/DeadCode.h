#pragma once
// Dead-code removal and dependence marking over a graph in SSA form.

#include <cstdint>

namespace sc {

class CFG;
class GrowArray;

// Deletes every instruction no root depends on and recounts the uses of the
// live ones, so single-use and no-use tests are exact right after it.
void RemoveDeadCode(CFG* graph);
// The same; with compareDepths, answers whether the live set stayed as it
// was (nothing was removed); without, answers true.
bool RemoveDeadCode(CFG* graph, bool compareDepths);

// Marks (instruction flag bit `bit`, block flag `blockFlag`) everything the
// seed instructions depend on through sources and through control: region
// conditions, the loops' break and continue blocks and subroutine call
// sites. Seeds are flagged by the caller when they are to carry the flag;
// both stacks (phase-arena GrowArrays) are empty on return.
void MarkDependenceClosure(GrowArray* instructions, uint32_t bit, GrowArray* blocks, uint32_t blockFlag);

// Vertex and geometry programs: marks what the position outputs and the
// ring outputs depend on with the export-dependence flag (0x2000).
void MarkExportDependences(CFG* graph);

} // namespace sc
