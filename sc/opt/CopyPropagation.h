#pragma once
// Removal of copies from the SSA form: plain register moves forwarded while
// renaming reaches them, sources reading moves of constant-file or input
// registers made to read those registers, and phis whose operands all come
// from one other definition.

namespace sc {

class Block;
class CFG;
class IRInst;
class ValueRecord;

// Option 7: removes a plain move of a register value; later reads of its
// destination register resolve to the moved value. True when removed.
bool TryForwardMove(CFG* graph, IRInst* inst, Block* block);

// Option 8: sources of the record's instruction that read a move of a
// constant-file or shader-input register read that register directly.
void PropagateCopiesIntoSources(ValueRecord* record, CFG* graph);

// Replaces every phi whose defined operands name one other definition by
// that definition, in its users (which may become simple in turn). Needs
// the graph's use lists.
void SimplifyPhiNodes(CFG* graph);

} // namespace sc
