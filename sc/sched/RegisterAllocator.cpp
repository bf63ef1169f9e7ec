// The register allocator: after out-of-SSA, maps every temp of the shader
// to a physical register. The pre-allocation rewrites run first; then each
// iteration numbers the nodes, computes channel liveness, lets the target
// build interference and coalesce, merges register groups and colours;
// when colouring leaves values without a register, the target spills them
// and the next iteration works on the rewritten program. Leaves the node
// register map holding every node's register (CFG::GetAllocatedDestRegister
// answers the emitters from it) and the spill memory's slots compacted.

#include "sc/sched/RegisterAllocator.h"

#include <cstring>
#include <initializer_list>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/RegTypes.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/ChannelLiveness.h"
#include "sc/sched/InstGroups.h"
#include "sc/sched/InterferenceGraph.h"

namespace sc {

namespace {

// Allocation reuses one field throughout: the number of an instruction's destination operand. It
// starts as a register or temp number, NumberAllocationNodes overwrites it with a graph node, and
// the CFG's node tables lead from there to class and register. AllocateRegisters builds a new
// interference graph in each round. On success the node numbers stay in the program. On failure
// RewriteAfterFailedRound turns fixed destinations back into register numbers or into new temps,
// while temps keep their node numbers, so the next numbering must be told that a spill round came
// before it.
constexpr uint32_t kTuningMaxSpillIterations = 13;
constexpr uint32_t kTargetFlagAnchorSkipA = 0x1000000;
constexpr uint32_t kTargetFlagAnchorSkipB = 0x2000000;
constexpr uint32_t kPropertyRelativeDest = 0x102;
constexpr uint32_t kPropertyRelativeSource = 0x302;

bool IsPhi(const IRInst* inst) { return inst->Opcode() == Op(IROp::IR_PHI_NODE); }

// Classes whose instructions are cheap to recompute from constants, and
// that relative-register anchoring looks at.
bool IsRecomputableClass(int32_t c) {
    return c == 21 || c == 6 || c == 7 || c == 11 || c == 8 || (c >= 51 && c <= 54) || c == 15 || c == 16 || c == 17 ||
           c == 19 || c == 22 || c == 18;
}

// Classes of fixed registers a colouring may not give away again.
bool IsInputLikeClass(int32_t c) { return c == 32 || c == 33 || c == 34 || c == 45 || c == 31; }

// The definition's destination type wins over the type in the operand, which counts only when the
// operand has no definition. A missing operand answers kRegTypeNone rather than failing.
uint32_t InputTypeOf(const IRInst* inst, uint32_t k) {
    const IROperand* o = inst->GetOperand(k);
    if (o == nullptr) return kRegTypeNone;
    return o->def != nullptr ? o->def->ops[0].type : o->type;
}

BitSet* CopyOf(const BitSet* set, Arena* arena) {
    BitSet* copy = BitSet::Create(set->BitCount(), arena);
    std::memcpy(copy->Words(), set->Words(), static_cast<size_t>(set->WordCount()) * sizeof(uint32_t));
    return copy;
}

void RestoreFrom(BitSet* set, const BitSet* saved) {
    // Only the words both sets have are copied; if the set is larger than the saved one, its
    // further words keep what they hold.
    const uint32_t n = set->WordCount() < saved->WordCount() ? set->WordCount() : saved->WordCount();
    std::memcpy(set->Words(), saved->Words(), static_cast<size_t>(n) * sizeof(uint32_t));
}

// The successor is read after the callback returns, so a callback may change flags but must not
// unlink the instruction it is given.
void ForEachPlaced(CFG* cfg, void (*f)(IRInst*, void*), void* context) {
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next())
            if (i->TestFlagBit(kFlagInBlock)) f(i, context);
}

uint32_t CountSpilled(const InterferenceGraph* graph) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < graph->NodeCount(); ++i)
        if (graph->IsSpilled(i)) ++n;
    return n;
}

// A copy the coalescer parked leaves the program; a group it ended ends
// at its previous member.
void RemoveParkedCopy(IRInst* copy, CFG* cfg) {
    copy->SetFlagBit(kFlagInBlock);
    // Read before the removal below, which takes the copy out of the list.
    IRInst* previous = copy->Prev();
    // A copy without the flag is the last of its group, so the previous member's flag pointed at
    // it; left set, that flag would pull the instruction behind the copy into the group. In
    // A+copy+B the copy has the flag itself, so A keeps its own and is joined to B after the
    // removal.
    if (!copy->TestFlagBit(kFlagGroupedWithNext) && previous != nullptr && previous->TestFlagBit(kFlagGroupedWithNext))
        previous->ClearFlagBit(kFlagGroupedWithNext);
    copy->RemoveFromBlock((cfg->flags & kGraphUseLists) != 0, cfg->compiler);
}

// Spill slots renumbered densely in the order of their index instructions
// in ENTRY; the spill memory shrinks to the slots used.
void CompactSpillSlots(CFG* cfg) {
    IRInst* memory = cfg->spillMemory;
    if (memory == nullptr) return;
    const uint32_t id = static_cast<uint32_t>(memory->ops[0].number);
    auto* renumber = static_cast<int32_t*>(cfg->ScratchArena()->Malloc(kSpillSlots * sizeof(int32_t)));
    // -1 marks a slot not met yet, since 0 is a valid new number.
    for (uint32_t i = 0; i < kSpillSlots; ++i) renumber[i] = -1;
    int32_t next = 0;
    // Only ENTRY is walked, so an index instruction of the spill memory in another block would
    // keep its old slot.
    for (IRInst* i = cfg->entry->FirstInst(); i != nullptr; i = i->Next()) {
        if (!i->TestFlagBit(kFlagInBlock) || i->Opcode() != Op(IROp::IR_MEM_INDEX) || i->AreaWord(1) != id) continue;
        const uint32_t old = i->LiteralValue(0);
        if (old >= kSpillSlots) continue;
        // The first use of a slot hands out the next number and later uses share it: slots met as
        // 5, 2, 5 become 0, 1, 0, and the memory ends up with size 2.
        if (renumber[old] < 0) renumber[old] = next++;
        // The new slot is written to two places, the area word and the destination number, which
        // have to agree.
        i->SetAreaWord(4, static_cast<uint32_t>(renumber[old]));
        i->ops[0].number = renumber[old];
    }
    cfg->SetMemorySize(memory, next);
    cfg->ScratchArena()->Free(renumber);
}

} // namespace

// ---- Node numbering. ----

void NumberAllocationNodes(CFG* cfg, InterferenceGraph* graph, bool afterSpill, Compiler* compiler) {
    uint32_t classCount = compiler->target->RegisterClassCount();
    // The per-class arrays below have a fixed length, so a target with more classes is cut to it;
    // destinations of the classes beyond are left unnumbered by both walks.
    if (classCount > kMaxRegisterClasses) classCount = kMaxRegisterClasses;
    Arena* arena = cfg->ScratchArena();
    // The bit sets must hold register numbers as well as temp numbers. With register 9 as the last
    // clear bit and 20 temps, 9 + 20 + 1 gives 30 bits, for numbers 0 to 29. The sum is made in 64
    // bits so that the range check sees it before it could wrap.
    const int64_t bits64 = static_cast<int64_t>(cfg->freeRegisters->FindLastClear()) + cfg->tempCount + 1;
    if (bits64 <= 0 || bits64 > 0x7FFFFFFF) compiler->Error(kErrorRegisterAllocation);
    const uint32_t bits = static_cast<uint32_t>(bits64);
    BitSet* fixedSeen[kMaxRegisterClasses] = {};
    BitSet* tempSeen[kMaxRegisterClasses] = {};
    for (uint32_t c = 0; c < classCount; ++c) {
        fixedSeen[c] = BitSet::Create(bits, arena);
        tempSeen[c] = BitSet::Create(bits, arena);
    }
    auto considered = [](const IRInst* i) { return i->TestFlagBit(kFlagInBlock) && i->HasAllocatableDest(); };
    // A destination number the tables cannot hold means the program and
    // the temp counter disagree: no allocation is possible.
    auto checked = [&](int32_t r) {
        if (r < 0 || static_cast<uint32_t>(r) >= bits) compiler->Error(kErrorRegisterAllocation);
        return static_cast<uint32_t>(r);
    };

    // The first walk only counts the distinct registers and temps of each class. It has to finish
    // before any number is replaced, because a class's first node depends on the counts of all
    // classes before it.
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) {
            if (!considered(i)) continue;
            const int32_t c = cfg->GetDestRegisterClass(i);
            if (c < 0 || static_cast<uint32_t>(c) >= classCount) continue;
            const uint32_t r = checked(i->ops[0].number);
            // Register 3 and temp 3 are different values with the same number, hence a set for
            // each kind.
            BitSet* seen = i->TestFlagBit(kFlagGivenRegister) ? fixedSeen[c] : tempSeen[c];
            // Out of SSA a register may be written several times; it counts once.
            if (seen->Test(r)) continue;
            seen->Set(r);
            ++(i->TestFlagBit(kFlagGivenRegister) ? graph->fixedPerClass[c] : graph->tempsPerClass[c]);
        }

    int32_t offset[kMaxRegisterClasses] = {};
    int32_t nextIndex[kMaxRegisterClasses] = {};
    // Running sums give each class its own run of fixed nodes: counts of 4, 2 and 3 give offsets
    // 0, 4 and 6. Class 0 therefore starts at node 0, which the threshold test in
    // RewriteAfterFailedRound builds on.
    for (uint32_t c = 1; c < classCount; ++c) offset[c] = offset[c - 1] + graph->fixedPerClass[c - 1];
    // Fixed registers are numbered below the temps: one that is written but
    // not in use (claimed) would share a node with a temp.
    int64_t fixed = 0;
    for (uint32_t c = 0; c < classCount; ++c) fixed += graph->fixedPerClass[c];
    if (fixed > cfg->usedRegisterCount) compiler->Error(kErrorRegisterAllocation);

    // The second walk replaces the numbers in place, so running it twice over the same program
    // would treat nodes as registers.
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) {
            if (!considered(i)) continue;
            const int32_t c = cfg->GetDestRegisterClass(i);
            if (c < 0 || static_cast<uint32_t>(c) >= classCount) continue;
            const int32_t r = i->ops[0].number;
            int64_t node;
            if (i->TestFlagBit(kFlagGivenRegister)) {
                if (r >= cfg->tableCapacity) compiler->Error(kErrorRegisterAllocation);
                // The first write of a register takes the next index of its class, and later
                // writes find that index and land on the same node. The second new register of a
                // class with offset 4 gets index 1 and node 5.
                if (cfg->registerIndex[r] == -1) cfg->registerIndex[r] = nextIndex[c]++;
                node = offset[c] + cfg->registerIndex[r];
                cfg->nodeRegister[node] = r;
            } else {
                // In the first round temps lie behind the used registers: with 8 in use, temp 3
                // becomes node 11. After a failed round the instruction still carries 11, and
                // adding 8 again would move it to a wrong node.
                node = afterSpill ? r : static_cast<int64_t>(cfg->usedRegisterCount) + r;
                if (node >= cfg->tableCapacity) compiler->Error(kErrorRegisterAllocation);
                // -1 says that the node has no physical register yet, whereas a fixed node has its
                // register entered from the start.
                cfg->nodeRegister[node] = -1;
            }
            i->ops[0].number = static_cast<int32_t>(node);
            cfg->nodeClass[node] = c;
        }
    for (uint32_t c = 0; c < classCount; ++c) {
        ArenaDeleteBlock(tempSeen[c]);
        ArenaDeleteBlock(fixedSeen[c]);
    }
}

// ---- Marks. ----

void MarkRematerialisableValues(CFG* cfg) {
    if ((cfg->compiler->target->TargetFlags() & kTargetFlagSpilling) == 0) return;
    ForEachPlaced(
        cfg,
        [](IRInst* i, void*) {
            bool recomputable = false;
            // A grouped load counts as recomputable only when its address is a constant whose
            // literal is known, so that the load can be repeated without keeping an address
            // register alive.
            if (IsLoadInst(i) && !IsUngroupedLoad(i)) {
                const IRInst* address = i->GetParm(2);
                recomputable = i->IsConstantSource(2) && address != nullptr && address->OpClass() == 32 &&
                               address->ops[0].type != kRegTypeSMI && address->LiteralKnown(0);
            } else if (IsRecomputableClass(i->OpClass())) {
                // One unsuitable input ends the loop with false; an instruction without inputs
                // stays recomputable.
                recomputable = true;
                const int32_t inputs = i->NumInputs();
                for (int32_t k = 1; k <= inputs && recomputable; ++k) {
                    const uint32_t t = InputTypeOf(i, static_cast<uint32_t>(k));
                    const bool constant = RegTypeIsConstantFile(t) || RegTypeIsConstant(t);
                    // An input with a register property set is refused even if it is constant,
                    // except for type KC, where the property does not matter.
                    const bool direct = i->GetRegTypeProperty(static_cast<uint32_t>(k)) == 0 || t == kRegTypeKC;
                    recomputable = constant && direct;
                }
            }
            if (recomputable) i->SetFlagBit(kFlagRematerialisable);
        },
        nullptr);
}

void MarkNoRespillNodes(InterferenceGraph* graph) {
    for (Block* b = graph->cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) {
            // Instructions with the pseudo flag are passed over, but phis are looked at even when
            // they carry it.
            if (!i->TestFlagBit(kFlagInBlock) || (!IsPhi(i) && i->TestFlagBit(kFlagPseudo16))) continue;
            if (IsUngroupedLoad(i)) i->SetFlagBit(kFlagNoSpill);
            // The mark goes on the node's parent, so it covers every value merged into that node.
            // Merging after this call can change the parent, which is why the driver calls this
            // again after merging groups.
            if (graph->HasNode(i) && i->TestFlagBit(kFlagNoSpill))
                graph->NodeAt(graph->parents[static_cast<uint32_t>(i->ops[0].number)])->noRespill = 1;
        }
}

// ---- Preparatory passes. ----

void AnchorRelativeRegisters(CFG* cfg) {
    Compiler* c = cfg->compiler;
    const int32_t gprs = c->target->GetGprCount(c);
    if (gprs <= 0) return;
    Arena* arena = cfg->ScratchArena();
    const uint32_t n = static_cast<uint32_t>(gprs);
    // One pseudo-definition per base register, made on demand and shared by all its readers; null
    // means not made yet. The three sets say which of them are placed in a block, which bases were
    // written by the current stretch of groups, and which written ones still wait for an
    // instruction to hold them.
    auto** pseudo = static_cast<IRInst**>(arena->Calloc(n, sizeof(IRInst*)));
    BitSet* made = BitSet::Create(n, arena);
    BitSet* pending = BitSet::Create(n, arena);
    BitSet* written = BitSet::Create(n, arena);
    auto pseudoFor = [&](uint32_t base) {
        if (pseudo[base] == nullptr) {
            IRInst* def = IRInst::Create(IROp::IR_LOAD_TEMP, c);
            def->dstCount = 1;
            def->ops[0].type = 0;
            def->ops[0].number = static_cast<int32_t>(base);
            def->SetFlagBit(kFlagGivenRegister);
            def->ClearFlagBit(kFlagInBlock); // until it is placed
            pseudo[base] = def;
        }
        return pseudo[base];
    };
    // A pseudo-definition placed in a block keeps its register taken from
    // the top of that block.
    auto place = [&](uint32_t base, Block* block) {
        IRInst* def = pseudoFor(base);
        // Claiming can raise the count of used registers, and AllocateRegisters then moves the
        // nodes of its register groups by the difference.
        cfg->ClaimRegister(static_cast<int32_t>(base));
        def->SetFlagBit(kFlagInBlock);
        block->InsertAfterPhis(def);
        made->Set(base);
        return def;
    };
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        for (IRInst* first = b->FirstInst(); first != nullptr;) {
            IRInst* last = GroupLastInstruction(first);
            // Taken before the group is worked on, so the walk goes on behind the group whatever
            // is inserted meanwhile.
            IRInst* after = last->Next();
            bool real = false;
            for (IRInst* i = first; i != nullptr; i = i == last ? nullptr : i->Next()) {
                if (i->TestFlagBit(kFlagInBlock)) {
                    bool extended = false;
                    if (i->dstCount > 0 && i->GetRegTypeProperty(0) == kPropertyRelativeDest &&
                        !i->TestFlagBit(kFlagPseudo16)) {
                        const int32_t base = i->GetValueNumber(0);
                        if (base >= 0 && base < gprs) {
                            pseudoFor(static_cast<uint32_t>(base));
                            // The write is only noted here; it becomes pending at the end of a
                            // group that holds a real instruction, so later instructions of this
                            // group do not pick it up.
                            written->Set(static_cast<uint32_t>(base));
                        }
                    }
                    bool allFixed = true;
                    // The count is fixed before anchors are added, so the loops below do not visit
                    // the sources they insert.
                    const int32_t inputs = i->NumInputs();
                    for (int32_t k = 1; k <= inputs; ++k) {
                        const IRInst* d = i->GetParm(static_cast<uint32_t>(k));
                        if (d != nullptr && !d->TestFlagBit(kFlagGivenRegister)) allFixed = false;
                    }
                    if (IsRecomputableClass(i->OpClass())) {
                        for (int32_t k = 1; k <= inputs; ++k) {
                            if (i->GetRegTypeProperty(static_cast<uint32_t>(k)) != kPropertyRelativeSource) continue;
                            const int32_t base = i->GetValueNumber(static_cast<uint32_t>(k));
                            if (base < 0 || base >= gprs) continue;
                            const uint32_t ub = static_cast<uint32_t>(base);
                            IRInst* def = made->Test(ub) ? pseudoFor(ub) : place(ub, b);
                            // The anchor becomes an extra source, which keeps the base register
                            // live from its pseudo-definition down to this indexed read.
                            i->InsertSourceParm(def, c);
                            extended = true;
                        }
                    }
                    // The first instruction with an allocatable destination and at least one
                    // source not in a fixed register takes all pending anchors at once. That
                    // stretches their live ranges past the indexed write, and clearing the bits
                    // keeps later instructions from taking them again.
                    if (i->HasAllocatableDest() && !allFixed) {
                        for (uint32_t base = 0; base < n; ++base) {
                            if (!pending->Test(base)) continue;
                            IRInst* def = made->Test(base) ? pseudoFor(base) : place(base, b);
                            i->InsertSourceParm(def, c);
                            extended = true;
                            pending->Clear(base);
                        }
                    }
                    const bool move = i->OpClass() == 21;
                    if (move && extended) i->SetFlagBit(kFlagAllocatorCopy);
                    // A plain copy may yet disappear, so it does not make a group real, unless it
                    // was given anchors above.
                    const bool plainCopy = move && i->IsPlainCopyCandidate() && !i->TestFlagBit(kFlagFixedOutput) &&
                                           i->ops[0].type != kRegTypeSR;
                    if ((move && extended) || (!IsPhi(i) && !plainCopy && !i->TestFlagBit(kFlagPseudo16))) real = true;
                }
            }
            if (real) {
                // The pending set is replaced, not added to: if group 1 writes through base 5,
                // then 5 is pending during group 2, and at the end of group 2 it is dropped even
                // if nothing took it. Groups without a real instruction skip this step, so their
                // writes pile up for the next real group.
                std::memcpy(pending->Words(), written->Words(), static_cast<size_t>(written->WordCount()) * 4);
                written->ClearAll();
            }
            first = after;
        }
    }
}

void ReorderMemoryAccessesForSpill(Compiler* compiler) {
    if ((compiler->target->TargetFlags() & kTargetFlagSpilling) == 0) return;
    CFG* cfg = CFG::Of(compiler);
    auto isLoad = [](const IRInst* i) { return i->OpClass() == 41 || i->OpClass() == 42 || i->OpClass() == 43; };
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b)) {
        IRInst* i = b->FirstInst();
        while (i != nullptr) {
            IRInst* next = i->Next();
            // A load sinks through the stores directly behind it, so L, S1, S2 becomes S1, S2, L.
            // It stops at a store of its own value, which has to stay behind the load.
            if (isLoad(i) && next != nullptr && next->IsStoreClass() && next->GetParm(1) != i) {
                // The load goes behind the store and is looked at again.
                i->DListNode::Unlink();
                b->InsertInstAfter(next, i);
                continue;
            }
            if (i->IsStoreClass()) {
                IRInst* value = i->GetParm(1);
                // Only within the block, behind the value's group.
                if (value != nullptr && value->block == b && value->TestFlagBit(kFlagInBlock) && value->Precedes(i) &&
                    i->IsConstantSource(2)) {
                    IRInst* end = GroupLastFetchInstruction(value);
                    // Nothing moves if the store already follows the group directly, or if the
                    // group ends behind the store, where moving would carry the store down instead
                    // of up.
                    if (end != nullptr && end != i->Prev() && end->block == b && end->Precedes(i)) {
                        if (IRInst* after = end->Next()) compiler->target->CheckGroup(after, compiler);
                        i->DListNode::Unlink();
                        b->InsertInstAfter(end, i);
                    }
                }
                // The store then climbs over the loads directly above it and stops below the one
                // whose value it stores.
                for (IRInst* p = i->Prev(); p != nullptr && isLoad(p) && i->GetParm(1) != p; p = i->Prev()) {
                    i->DListNode::Unlink();
                    b->InsertInstBefore(p, i);
                }
            }
            // The successor was read before the store moved, so the walk goes on from the store's
            // old place and does not pass again over what it climbed above.
            i = next;
        }
    }
}

// ---- Between iterations. ----

void RewriteAfterFailedRound(CFG* cfg, InterferenceGraph* graph, bool somethingSpilled, int32_t* threshold) {
    Compiler* c = cfg->compiler;
    bool release = false;
    // Fixed registers are given up only when spilling cannot help on its own: the fixed ones fill
    // the whole register file, or the round spilled nothing. A threshold of 12 drops to 6 and
    // frees class 0 nodes from 6 up, and the next such round goes to 3. At 0 nothing is released.
    if (graph->fixedPerClass[0] == c->target->GetGprCount(c) || !somethingSpilled) {
        *threshold /= 2;
        release = *threshold >= 1;
    }
    for (Block* b = cfg->FirstBlock(); b != nullptr; b = CFG::NextBlock(b))
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) {
            if (!i->TestFlagBit(kFlagInBlock) || !i->HasAllocatableDest() || !i->TestFlagBit(kFlagGivenRegister))
                continue;
            const int32_t node = i->ops[0].number;
            // The destination still holds this round's node, so the table gives the physical
            // register behind it.
            const int32_t r = cfg->nodeRegister[node];
            if (release && !IsInputLikeClass(i->OpClass()) && node >= *threshold && cfg->nodeClass[node] == 0 &&
                r >= 0 && cfg->IsRegisterAllocatable(r)) {
                // The new number is already a node number, as the next numbering expects of temps
                // after a failed round.
                i->ops[0].number = static_cast<int32_t>(graph->NewTempNode());
                i->ClearFlagBit(kFlagGivenRegister);
            } else {
                // Fixed destinations must hold register numbers again, because the next numbering
                // looks them up by register.
                i->ops[0].number = r;
            }
        }
}

// ---- The driver. ----

uint64_t LivenessSetBytes(uint64_t blocks, uint64_t nodes) {
    // Live-in, live-out and kill; four bits per node, whole 32-bit words.
    // Live-in and kill are packed while liveness is solved, never larger
    // than their bit sets, so this is the most the three can take.
    const uint64_t words = (nodes * 4 + 31) / 32;
    // For 100 nodes, 400 bits round up to 13 words; 10 blocks then take 10 * 3 * 13 * 4 = 1560
    // bytes.
    return blocks * 3 * words * 4;
}

void AllocateRegisters(CFG* cfg) {
    Compiler* c = cfg->compiler;
    TargetQueries* t = c->target;
    Arena* phase = cfg->ScratchArena();

    // 1. Pre-allocation rewrites; bursts leave register groups.
    cfg->AssignIndexedTempRegisters();
    GrowArray* groups = GrowArray::Create(phase);
    cfg->allocationGroups = groups;
    // Remembered because the groups made next hold node numbers that depend on how many registers
    // are in use at this point.
    const int32_t usedAtRewrites = cfg->CountUsedRegisters();
    if ((cfg->flags & (kGraphKindVertex | kGraphGeometry)) != 0)
        cfg->MergeRingExports(groups);
    else if ((cfg->flags & kGraphKindPixel) != 0)
        cfg->SortExports(groups);
    cfg->OrderMemoryWrites(groups);

    // 2.
    const uint32_t targetFlags = t->TargetFlags();
    // Anchoring is left out only when flag A is set and flag B is not.
    if ((targetFlags & kTargetFlagAnchorSkipA) == 0 || (targetFlags & kTargetFlagAnchorSkipB) != 0)
        AnchorRelativeRegisters(cfg);
    cfg->SetupTempTables();
    // Registers claimed since the bursts were made move every temp's node
    // up; the groups follow.
    const int32_t shift = cfg->usedRegisterCount - usedAtRewrites;
    for (uint32_t g = 0; shift != 0 && g < groups->Size(); ++g) {
        AllocationGroup* group = groups->PtrAt<AllocationGroup>(g);
        // With 6 registers in use when the groups were made and 8 now, nodes 10 and 11 of a group
        // become 12 and 13, matching what the first numbering will give those temps.
        for (int32_t k = 0; k < group->count; ++k) group->nodes[k] += static_cast<uint32_t>(shift);
    }

    // 3. Graphs of any node count are allocated (giving every temp
    // register 0 past a fixed count would be wrong code); only one whose
    // liveness sets would not fit the budget is refused.
    if (LivenessSetBytes(cfg->BlockCount(), static_cast<uint64_t>(cfg->nodeCount)) > kLivenessSetBudget)
        c->Error(kErrorOutOfMemory);

    // 4. Temps made from here on are numbered behind the used registers
    // (CFG::NewTempNode). Nothing to do without temps.
    if (cfg->tempCount == 0) return;

    // 5.
    cfg->flags |= kGraphTempsAllocated;
    cfg->spillMemory = nullptr;
    cfg->spillIterations = 0;
    // Taken after anchoring, so registers claimed there stay taken whenever a failed round goes
    // back to these copies.
    const BitSet* savedFree = CopyOf(cfg->freeRegisters, c->irArena);
    const BitSet* savedAllocatable = CopyOf(cfg->allocatableRegisters, c->irArena);
    GrowArray* parked1 = GrowArray::Create(phase);
    GrowArray* parked2 = GrowArray::Create(phase);
    cfg->ComputeFrequencyLevels();
    MarkRematerialisableValues(cfg);
    Block** order = cfg->OrderBlocksByLevel();

    // 6.
    bool afterSpill = false;
    int32_t threshold = 0;
    for (;;) {
        // The graph is made anew each round because the rewriting of a failed round can change the
        // node count.
        InterferenceGraph* graph = InterferenceGraph::Create(cfg, c, cfg->usedRegisterCount, cfg->nodeCount);
        cfg->interference = graph;
        NumberAllocationNodes(cfg, graph, afterSpill, c);
        t->ComputeChannelLiveness(graph, cfg, 0, c);
        if (afterSpill) MarkNoRespillNodes(graph);
        t->CoalesceRegisters(graph, cfg, afterSpill, parked1, parked2, order, c);
        FreeLivenessSets(cfg);
        if (groups->Size() > 0) {
            graph->MergeRegisterGroups(groups);
            if (afterSpill) MarkNoRespillNodes(graph);
        }
        // In a first round without groups this step is skipped; merged groups or a rewritten
        // program call for costs computed on the present graph.
        if (groups->Size() > 0 || afterSpill) graph->ComputeSpillCosts();
        // A true answer means some value got no register. On false the copies parked by the
        // coalescer are no longer needed and leave the program for good.
        if (!graph->Colour(afterSpill)) {
            for (GrowArray* parked : {parked1, parked2})
                for (uint32_t k = parked->Size(); k > 0; --k) RemoveParkedCopy(parked->PtrAt<IRInst>(k - 1), cfg);
            cfg->interference = nullptr;
            graph->Destroy();
            break;
        }
        if ((cfg->flags & kGraphSpillTablesMade) == 0) {
            ReorderMemoryAccessesForSpill(c);
            // The threshold starts at the number of fixed class 0 registers, so until it is halved
            // no fixed node reaches it.
            threshold = graph->fixedPerClass[0];
            cfg->MakeSpillSlotTables();
            cfg->flags |= kGraphSpillTablesMade;
        }
        // Counted here because the answer is needed after this round's graph has served its
        // purpose, and it decides whether another round makes sense.
        const uint32_t spilled = CountSpilled(graph);
        if (static_cast<int32_t>(spilled) > c->retry.J) c->retry.J = static_cast<int32_t>(spilled);
        // With nothing spilled and no fixed register left to release, another round would meet the
        // same problem.
        if (spilled < 1 && threshold < 1) c->Error(kErrorRegisterAllocation);
        if (static_cast<uint32_t>(cfg->spillIterations) >= c->tuning[kTuningMaxSpillIterations])
            c->Error(kErrorRegisterAllocation);
        ++cfg->spillIterations;
        for (GrowArray* parked : {parked1, parked2}) {
            // The coalescing of a failed round is void: the parked copies become part of the
            // program again, and the emptied lists are filled anew by the next round.
            for (uint32_t k = parked->Size(); k > 0; --k) parked->PtrAt<IRInst>(k - 1)->SetFlagBit(kFlagInBlock);
            parked->size = 0;
        }
        t->RewriteAfterAllocation(cfg, c);
        t->PartitionClauses(cfg, c);
        RestoreFrom(cfg->freeRegisters, savedFree);
        RestoreFrom(cfg->allocatableRegisters, savedAllocatable);
        // This needs the round's graph and node tables, so it runs before SetupTempTables prepares
        // the tables for the next round and before the graph is destroyed.
        RewriteAfterFailedRound(cfg, graph, spilled > 0, &threshold);
        cfg->SetupTempTables();
        cfg->interference = nullptr;
        graph->Destroy();
        afterSpill = true;
    }

    // 7.
    if (cfg->spillIterations > 0) CompactSpillSlots(cfg);
    // 8.
    for (GrowArray* parked : {parked2, parked1}) {
        // The storage goes before the array object, which holds the pointer to it.
        phase->Free(parked->data);
        ArenaDeleteBlock(parked);
    }
}

} // namespace sc
