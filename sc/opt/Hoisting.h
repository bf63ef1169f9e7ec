#pragma once
// Frequency-driven hoisting at the end of SSA construction.

namespace sc {

class CFG;

// An integer kill that always fires inside an IF branch becomes a
// conditional kill before the IF; an instruction moves up the dominator
// tree to the block of its latest-defined operand when that block runs less
// often, never across a call and never out of a loop whose carried values
// read it. Needs the blocks' frequency levels.
void HoistByFrequency(CFG* graph);

} // namespace sc
