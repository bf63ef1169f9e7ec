#pragma once
// Graph passes of one shader kind or target family: the geometry program's
// emit analysis, the grouping of vertex fetches of one fetch source, and
// the marking of the resources that feed the alpha of colour outputs.

#include <cstdint>

namespace sc {

class CFG;
class IRInst;

// Geometry programs in SSA form: counts the emits on every path of the
// side-effect chain, drops emits past the maximum vertex count with the
// ring writes feeding them, forwards constant ring addresses and sets
// graph flag 0x8000000 when the count is not static. True when the program
// changed.
bool AnalyzeGeometryEmits(CFG* graph);
// The chain element reached from source i of inst.
IRInst* PrevInChain(IRInst* inst, uint32_t i);
void ForwardRingAddresses(IRInst* inst, uint32_t i, CFG* graph);
void RemoveChainSegment(IRInst* inst, uint32_t i, CFG* graph);

// Vertex fetches of one fetch source in a block share one fetch of the
// MFN register (before SSA form).
void GroupVertexFetches(CFG* graph);

// Marks, in the shader information block, every resource whose fetch
// feeds channel w of a colour export (SSA form).
void MarkAlphaResources(CFG* graph);

} // namespace sc
