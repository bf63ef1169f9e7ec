#pragma once
// Small helpers the scheduler's files share: channel-set words, the
// instruction questions the scheduler asks again and again, and list
// walking over scheduler nodes.

#include <cstdint>

#include "sc/core/DList.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"
#include "sc/sched/SchedGraph.h"

namespace sc {
class Compiler;
class GrowArray;
} // namespace sc

namespace sc::sched {

// ---- Channel sets: one flag byte per channel, non-zero = in the set. ----

constexpr uint32_t kAllChannels = 0x01010101;
constexpr uint32_t ChannelBit(uint32_t c) { return 1u << (8 * c); }
constexpr bool HasChannel(uint32_t set, uint32_t c) { return (set >> (8 * c) & 0xFF) != 0; }
// Normalises every non-zero byte to 1.
constexpr uint32_t NormalizeChannels(uint32_t set) { return NonZeroByteFlags(set); }
constexpr uint32_t Intersect(uint32_t a, uint32_t b) { return NormalizeChannels(a) & NormalizeChannels(b); }
constexpr uint32_t Without(uint32_t a, uint32_t b) { return NormalizeChannels(a) & ~NormalizeChannels(b); }
constexpr uint32_t CountChannels(uint32_t set) {
    const uint32_t n = NormalizeChannels(set);
    return (n * kAllChannels) >> 24; // the bytes summed into the top byte
}
inline uint32_t FlagsWord(const uint8_t flags[4]) {
    const uint32_t w = static_cast<uint32_t>(flags[0]) | static_cast<uint32_t>(flags[1]) << 8 |
                       static_cast<uint32_t>(flags[2]) << 16 | static_cast<uint32_t>(flags[3]) << 24;
    return NormalizeChannels(w);
}
inline void StoreFlags(uint8_t flags[4], uint32_t set) {
    const uint32_t n = NormalizeChannels(set);
    for (uint32_t c = 0; c < 4; ++c) flags[c] = static_cast<uint8_t>(n >> (8 * c));
}
// The written channels of a write mask (byte 0 = written).
constexpr uint32_t MaskWritten(uint32_t mask) { return ~NormalizeChannels(mask) & kAllChannels; }
// The write mask writing exactly the channels of the set.
constexpr uint32_t MaskOfChannels(uint32_t set) { return ~NormalizeChannels(set) & kAllChannels; }
// A selector reading component comp in every channel.
constexpr uint32_t Broadcast(uint32_t comp) { return comp * 0x01010101u; }
// A selector reading component comp in channel ch only.
constexpr uint32_t OnlyChannel(uint32_t ch, uint32_t comp) {
    return (0x04040404u & ~(0xFFu << (8 * ch))) | (comp << (8 * ch));
}

// ---- Instruction questions. ----

inline bool IsOp(const IRInst* i, IROp op) { return i != nullptr && i->Opcode() == Op(op); }
// A destination holding a general-register value: a destination of a type
// held in general registers, no fixed output, not IR_UNDEFINED.
inline bool HoldsGprValue(const IRInst* i) { return i != nullptr && i->HasAllocatableDest(); }
inline bool HasFixedRegister(const IRInst* i) { return i->TestFlagBit(kFlagGivenRegister); }
inline bool IsCrossBlock(const IRInst* i) { return i->TestFlagBit(kFlagNonLocal); }
inline bool HasPriorValue(const IRInst* i) { return i->TestFlagBit(kFlagPriorValue) && i->SourceCount() > 0; }
inline IRInst* PriorValueDef(const IRInst* i) { return HasPriorValue(i) ? i->GetParm(i->SourceCount()) : nullptr; }
// A pinned instruction without sources: it keeps its place and has no node.
inline bool IsPinnedSourceless(const IRInst* i) {
    return i->TestFlagBit(kFlagPseudo15) && i->OpClass() != 1 && i->SourceCount() == 0;
}
inline bool IsMix(const IRInst* i) { return i != nullptr && i->OpClass() == 24; }
inline bool IsPresub(const IRInst* i) { return i != nullptr && i->IsPresubtract(); }
inline bool IsKillToKN(const IRInst* i) { return (i->OpClass() == 7 || i->OpClass() == 11) && i->ops[0].type == 36; }
// Real inputs: the descriptor's count, the source count when it gives none.
inline uint32_t RealInputs(const IRInst* i) {
    const int32_t n = i->NumInputs();
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}
inline uint32_t DestMask(const IRInst* i) { return i->GetDestSwizzleWord(); }
inline uint32_t Written(const IRInst* i) { return NormalizeChannels(i->writtenChannels); }

// Some channel of the node's result still has a reader to issue.
inline bool HasPendingReader(const SchedNode* n) {
    for (int32_t r : n->pendingReaders)
        if (r > 0) return true;
    return false;
}

// ---- Nodes on lists. ----

inline SchedNode* AsNode(DListNode* p) { return static_cast<SchedNode*>(p); }
inline SchedNode* FirstNode(const DList& list) { return list.IsEmpty() ? nullptr : AsNode(list.First()); }
// The node after n on its list, null at the end.
inline SchedNode* NextNode(const SchedNode* n) {
    return n->next != nullptr && n->next->next != nullptr ? AsNode(n->next) : nullptr;
}

// ---- Operand and edge surgery (SchedRewrites.cpp). ----

// Whether the program graph keeps use lists.
bool UseLists(const Compiler* c);
// Binds source k to def, through the use lists when the graph keeps them.
void Rebind(IRInst* inst, uint32_t k, IRInst* def, Compiler* c);
// A copy of inst in no block, with a use list of its own (when the graph
// keeps them) and its sources entered in their definitions' lists.
IRInst* CloneUnplaced(const IRInst* inst, Compiler* c);
// Drops the prior-value source (the last) and its flag.
void DropPriorValue(IRInst* inst, Compiler* c);
// The edge leaves its producer for `to` (whose array grows in arena); a
// data edge's channels move their pending readers along.
void MoveEdgeFrom(SchedEdge* e, SchedNode* to, Arena* arena);
// The edge ends at `to` instead of its consumer.
void MoveEdgeTo(SchedEdge* e, SchedNode* to, Arena* arena);
// Takes the edge out of both arrays; countReaders lowers the producer's
// pending readers by a data edge's channels.
void DeleteEdge(SchedEdge* e, bool countReaders);

} // namespace sc::sched
