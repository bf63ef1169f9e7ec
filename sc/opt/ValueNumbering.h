#pragma once
// Value numbering of one instruction at a time, as SSA renaming reaches it:
// its record is numbered and looked up in the scope tables of the dominating
// blocks; an equal value found there replaces the instruction.

#include <cstdint>

namespace sc {

class Block;
class CFG;
class IRInst;
class ValueRecord;
class VRegInfo;

// One value-numbering step over the levels lower..level of the graph's
// scope tables (both -1: no tables, nothing looked up or entered). True
// when the instruction has left its block: replaced by an equal value
// (pushed as the block's definition of its register; *record becomes the
// found record), forwarded as a move, or removed by a special case.
bool ValueNumberInstruction(CFG* graph, int32_t level, int32_t lowerLevel, ValueRecord** record);

// Replaces inst by the value of found: a phi always, an instruction with
// flag 0x8 or 0x10 never, otherwise one with an allocatable destination
// while the value-replacement limit allows. True when inst was removed.
bool FindAvailableValue(ValueRecord* found, IRInst* inst, Block* block, CFG* graph);

// SAMPLE_L / Sample_l_ca reading +0.0 or -0.0 as level becomes the
// zero-level opcode when the target has it; true when it changed.
bool SampleLodZeroToLz(ValueRecord* record);

// A texture-kill fetch that writes nothing is dropped; true when removed.
bool TryRemoveDeadKill(ValueRecord* record);

// Texture fetches (class 36): a source whose read channels all come from
// one earlier instruction (through prior-value chains and removed moves)
// reads that instruction's register, when it still holds that value.
void RewriteFromChannelDefs(ValueRecord* record);

// Binds the record to its sources' reaching definitions (the slot of each
// source gets the instruction whose value reaches it).
void BindReachingDefs(ValueRecord* record);

// The value record reaching a block for a register (a constant register's
// load in ENTRY is taken as it is, also when it was made after the walk
// passed ENTRY).
ValueRecord* ReachingRecord(VRegInfo* reg, Block* block, CFG* graph);

} // namespace sc
