#pragma once
// The optimiser driver over one shader in SSA form.

namespace sc {

class CFG;

// Runs the option-gated passes in their fixed order. Expects valid use
// counts and use lists (graph flag 0x80); leaves the use lists off and the
// program just through a dead-code removal.
void OptimizeShader(CFG* graph);

} // namespace sc
