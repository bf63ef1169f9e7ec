#pragma once
// Issue groups as the scheduler leaves them in a block's instruction list:
// the members of one group stand together and every member but the last
// carries instruction flag 0x4 (group continues). The later back-end
// passes walk groups only through these operations.

#include <cstdint>

namespace sc {

class IRInst;

// The last member of the group that holds inst: follows the next links
// while the current instruction continues its group.
IRInst* GroupLastInstruction(IRInst* inst);

} // namespace sc
