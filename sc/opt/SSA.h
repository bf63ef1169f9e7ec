#pragma once
// SSA construction: phi placement by iterated dominance frontiers, one
// renaming walk of the dominator tree with value numbering (subroutines
// walked per call site), copy forwarding and frequency-driven hoisting.

#include <cstdint>

namespace sc {

class Arena;
class Block;
class CFG;
class IRInst;
class VRegInfo;

// The whole construction; leaves graph flags 0x4 and 0x8 set.
void BuildSSA(CFG* graph);

// Fills the blocks' phi-register lists, made on the given arena (the IR
// arena when null; BuildSSA lends them phase storage it takes back).
void PlacePhiNodes(CFG* graph, Arena* lists = nullptr);
// Makes the phis listed for one block, at its top in list order.
void InsertPhiNodes(CFG* graph, Block* block);
// The renaming walk.
void RenameAndNumberValues(CFG* graph);

// The register's in-block definitions, or a definition and a use, lie in
// different functions.
bool RegisterSpansFunctions(const VRegInfo* reg);
// At least one source, every source defined, all by the same instruction.
bool PhiSourcesIdentical(const IRInst* phi);
// Every source has a definition (true without sources).
bool PhiAllOperandsDefined(const IRInst* inst);
// The one definition other than the phi itself that every defined source
// names; null when there are two or none.
IRInst* PhiUniqueSource(const IRInst* phi);

} // namespace sc
