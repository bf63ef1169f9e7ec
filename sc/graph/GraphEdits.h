#pragma once
// Small edits of a graph whose sources still name register objects (before
// SSA form): placing a new instruction beside another and binding it,
// moving the reads of one register to another, and the place at the top of
// ENTRY behind its declarations.

#include <cstdint>

namespace sc {

class Block;
class CFG;
class IRInst;
class VRegInfo;

// A swizzle word meaning "keep each read's own".
constexpr uint32_t kKeepSwizzle = 0xFFFFFFFFu;

// Places inst before (after) pos in pos's block and binds its operands.
void InsertBeforeAndBind(IRInst* pos, IRInst* inst, CFG* graph);
void InsertAfterAndBind(IRInst* pos, IRInst* inst, CFG* graph);
// Places inst at the top of ENTRY behind its declarations (and behind
// what earlier calls placed there since the last declaration) and binds it.
void PlaceAtEntryTop(IRInst* inst, CFG* graph);
// Every read of from (but those of except) reads to instead, with the
// given swizzle word unless it is kKeepSwizzle.
void RedirectReads(VRegInfo* from, VRegInfo* to, const IRInst* except, uint32_t swizzle);
// Every read of reg takes the swizzle word.
void SetReadSwizzles(VRegInfo* reg, uint32_t swizzle);
// The first instruction of the block list in block order that writes
// channel c of one of its outputs: first of a and b in their block.
const IRInst* EarlierInBlock(const IRInst* a, const IRInst* b);

} // namespace sc
