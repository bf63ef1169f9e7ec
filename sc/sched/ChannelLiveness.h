#pragma once
// Liveness per channel of allocation nodes, the channel-definition walk the
// passes share, and the register-use sets that decide where SSA
// construction places phis.
//
// Bit n * 4 + c of a block's live-in, live-out and kill sets stands for
// channel c (0 = x .. 3 = w) of allocation node n, the register number a
// destination carries during allocation. A four-channel value whose x is
// dead and whose y is live occupies only y, so two values live in disjoint
// channels of one register need not interfere.

#include <cstdint>
#include <vector>

namespace sc {

class AnyBlock;
class Block;
class BitSet;
class CFG;
class Compiler;
class InterferenceGraph;
class IRInst;
class MirrorBlock;
class TargetQueries;

// The default of the target's liveness operation: the three sets of every
// block reached from ENTRY (node count * 4 bits each), solved backwards to
// a fixed point; a second fixed point carries values through subroutine
// calls. Only the live-out sets stay in the blocks, packed
// (Block::channelLiveOut, phase arena), unless graph flag
// kGraphKeepLocalLiveSets asks for live-in and kill as bit sets as well.
// Sets graph flag 0x2000; true when the program has a CALL block. The graph
// and the flag are the allocator's and not read.
bool ComputeChannelLiveness(TargetQueries* target, InterferenceGraph* graph, CFG* cfg, int32_t flag,
                            Compiler* compiler);
// A block's live-in and kill sets while its own part is computed. The words
// a mark makes non-zero are noted, so that the solver packs the sets without
// reading every word of them.
class BlockLiveSets {
public:
    BlockLiveSets(BitSet* in, BitSet* kill, std::vector<uint32_t>* inWords, std::vector<uint32_t>* killWords)
        : in_(in), kill_(kill), inWords_(inWords), killWords_(killWords) {}
    // Channel c of node is written in the block (above the point reached).
    bool Killed(int32_t node, uint32_t c) const;
    // A read: live on entry unless the block wrote the channel above it.
    void AddUse(int32_t node, uint32_t c) {
        if (!Killed(node, c)) Mark(in_, inWords_, node, c);
    }
    void AddKill(int32_t node, uint32_t c) { Mark(kill_, killWords_, node, c); }

private:
    // Nodes outside the sets are left out.
    static void Mark(BitSet* set, std::vector<uint32_t>* words, int32_t node, uint32_t c);

    BitSet* in_;
    BitSet* kill_;
    std::vector<uint32_t>* inWords_;
    std::vector<uint32_t>* killWords_;
};

// The part of a target's liveness that is the block's own: live-in gets
// the channels the block reads before writing them, kill those it writes.
using LocalLiveSets = void (*)(Block* block, BlockLiveSets* sets, void* context);
// What every target's liveness shares around its local part: the three
// sets of every block reached from ENTRY (a block's liveIn and kill are
// bit sets only during its own localSets call, which marks them through
// sets), the MIRROR contributions,
// a subroutine's writes collected at its entry, and the backward fixed
// point, a second one through the calls when the first met a CALL block.
// Sets graph flag 0x2000; true when the second fixed point ran.
bool SolveChannelLiveness(CFG* cfg, LocalLiveSets localSets, void* context);
// Releases the sets every block keeps (in the reverse of the order they
// were made, so that the arena takes them back) and clears the pointers.
void FreeLivenessSets(CFG* cfg);

// A MIRROR block's contribution: what the ANY block it mirrors keeps live
// (its two instruction lists) is live on entry to it, and the second list
// is killed by the enclosing IF_HEADER.
void ComputeMirrorBlockLiveSets(MirrorBlock* mirror);
// Drops list entries that left their block or lost their allocatable
// destination; when any was dropped, collects again the definitions read
// by the derivative-LOD samples of the region after the ANY block. True
// when the lists were collected again.
bool RefreshAnyBlockLists(AnyBlock* any);

// inst, or an instruction on its prior-value chain, writes channel c (mask
// byte 0; the kept bytes 2 and 3 do not count).
bool ChainWritesChannel(const IRInst* inst, uint32_t channel);
// The same for the four channels at once: bit c for channel c.
uint32_t ChainWrittenChannels(const IRInst* inst);
// The instruction that produces channel c of inst's value, through
// prior-value chains, the stored value of STORE-class instructions and
// removed moves; null when none does. *outChannel receives the channel in
// the answer's destination.
IRInst* FindChannelDef(IRInst* inst, uint32_t channel, uint32_t* outChannel);
// Source i of inst is defined by inst itself or by an earlier member of
// inst's issue group.
bool SourceDefinedInSameGroup(int32_t i, const IRInst* inst);

// Graph building's last step: every block learns its function entry (the
// latest ENTRY or SUBR_ENTRY at or before it in the block list), and the
// graph's register-use set gets every global index that some block reads
// before defining it.
void ComputeRegisterUseSets(CFG* cfg);
// One instruction's part of the above; local holds what the block has
// defined so far.
void AccumulateRegisterUses(CFG* cfg, IRInst* inst, BitSet* local);

} // namespace sc
