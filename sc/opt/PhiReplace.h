#pragma once
// Out-of-SSA: the phi operands of every edge become copies at the end of
// the edge's source block (for loop-exit and BREAK edges, of the blocks
// whose ends the edge's values leave from).

#include <cstdint>

namespace sc {

class CFG;

// Takes the scheduled program out of SSA form: clears graph flag 0x4 and
// sets 0x40. The phis stay; each one's register is written by the copies
// on all its incoming edges. Answers the temporaries made to break cycles.
uint32_t PhiReplace(CFG* graph);

} // namespace sc
