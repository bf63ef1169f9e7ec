#pragma once
// Issue groups as the scheduler leaves them in a block's instruction list:
// the members of one group stand together and every member but the last
// carries instruction flag 0x4 (group continues); flag 0x400 opens a fetch
// phase or an ALU clause. Runs of fetch-like instructions form one fetch
// group up to the next phase start. The later back-end passes walk groups
// only through these operations, and classify instructions with the
// predicates below.

#include <cstdint>

namespace sc {

class IRInst;

// The last member of the group that holds inst: follows the next links
// while the current instruction continues its group.
IRInst* GroupLastInstruction(IRInst* inst);
// The first member of inst's group. IR_ENTRY, the STORE classes and
// ungrouped loads stand alone; a fetch-like instruction goes back through
// the fetch-like run to its phase start; a fixed-output instruction back
// through the fixed-output run to its phase start.
IRInst* GroupFirstInstruction(IRInst* inst);
// The last instruction of the fetch-like run that continues from inst
// (GroupLastInstruction for any other instruction).
IRInst* GroupLastFetchInstruction(IRInst* inst);
// inst is placed and belongs to the group that starts at first.
bool IsInInstructionGroup(const IRInst* inst, const IRInst* first);

bool IsFetchLikeInst(const IRInst* inst);
bool IsLoadInst(const IRInst* inst);
bool IsUngroupedLoad(const IRInst* inst);
bool IsConstantBufferLoad(const IRInst* inst);
bool IsScratchMemInit(const IRInst* inst);
bool IsMemIndexInst(const IRInst* inst);
bool IsExportRing(const IRInst* inst);
// A move that only copies: no modifiers, no swizzle, no partial write, no
// fixed output, not into SR.
bool IsPlainMove(const IRInst* inst);

} // namespace sc
