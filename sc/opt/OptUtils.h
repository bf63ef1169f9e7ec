#pragma once
// Small helpers the SSA passes share.

#include <cstdint>

#include "sc/core/Arena.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/graph/Block.h"

namespace sc::opt {

inline bool IsPhi(const IRInst* inst) { return inst != nullptr && inst->Opcode() == Op(IROp::IR_PHI_NODE); }

// The block's sentinels (IR_ENTRY, IR_EXIT).
inline bool IsSentinel(const IRInst* inst) { return inst->OpClass() == 29 || inst->OpClass() == 30; }

// The instruction after inst in its block, null at the block's end.
inline IRInst* NextInBlock(const Block* b, const IRInst* inst) {
    DListNode* n = inst->next;
    return n != nullptr && n != b->tail && n->next != nullptr ? static_cast<IRInst*>(n) : nullptr;
}

// The first instruction of the block, null when it has none.
inline IRInst* FirstInBlock(const Block* b) { return b->FirstInst(); }

// A work stack (GrowArray) and its release.
inline GrowArray* NewStack(Arena* arena) { return GrowArray::Create(arena); }
inline void ReleaseStack(GrowArray* a) {
    if (a == nullptr) return;
    a->arena->Free(a->data);
    ArenaDeleteBlock(a);
}

} // namespace sc::opt
