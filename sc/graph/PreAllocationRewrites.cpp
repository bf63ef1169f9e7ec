// Rewrites the register allocator runs before its first iteration, on the
// scheduled program: small indexed-temp arrays move into general registers,
// ring exports, color exports and memory writes are merged into bursts of
// consecutive registers and memory writes are ordered by address. Each
// burst leaves a register group in the allocator's list so that colouring
// gives its temps consecutive registers.

#include <cstdint>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/InstGroups.h"
#include "sc/sched/Mask.h"

namespace sc {

namespace {

constexpr uint32_t kOptMergeRingExports = 107;
constexpr uint32_t kOptSortExports = 108;
constexpr uint32_t kOptOrderMemoryWrites = 110;
constexpr uint32_t kRegTypeA = 35;
constexpr uint32_t kRegTypeEC = 10;
constexpr uint32_t kRegTypeG = 79;
constexpr uint32_t kSelectX = 0x00000000; // every channel reads x
constexpr uint32_t kReadsNothing = 4;
// In a destination mask, channel c owns byte c, and a byte of 1 leaves that channel unwritten.
// Here the lowest byte is 0 and the other three are 1, so x alone is written.
constexpr uint32_t kMaskOnlyXWritten = 0x01010100;

// Burst words: a ring export keeps its location in the channel-1 kind word
// and its burst length - 1 in the channel-1 value word; a memory write its
// burst length - 1 in the channel-1 kind word.
constexpr uint32_t kLocationWord = 5;
// Both burst words hold the length minus one, so 0 stands for a single export or write and 1 for a
// burst of two.
constexpr uint32_t kExportBurstWord = 6;
constexpr uint32_t kStoreBurstWord = 5;
// The integer byte of an index projection (behind the rounding byte).
constexpr uint32_t kIntegerByteShift = 8;

// A new temp: the compiler's next temp number.
int32_t NextTempNumber(Compiler* c) { return static_cast<int32_t>(c->tempCounter++); }

// The nodes are numbered upwards from firstNode, so the temps of a burst must have been drawn one
// after another from the temp counter. The callers keep count within AllocationGroup::kMaxNodes,
// since the loop fills nodes without checking.
AllocationGroup* NewGroup(GrowArray* groups, int32_t firstNode, int32_t count, Compiler* c) {
    auto* g = ArenaNew<AllocationGroup>(CFG::Of(c)->ScratchArena());
    g->count = count;
    for (int32_t k = 0; k < count; ++k) g->nodes[k] = static_cast<uint32_t>(firstNode + k);
    groups->PushBackPtr(g);
    return g;
}

// Returns a copy, not a pointer into the instruction. The rewrites depend on this: they read an
// operand first, then reshape the instruction that held it and still use the copy. An absent
// operand comes back as an empty one.
IROperand OperandOf(const IRInst* inst, uint32_t k) {
    const IROperand* o = inst->GetOperand(k);
    return o != nullptr ? *o : MakeEmptyOperand();
}

// Turns inst into a MOV_V of one source writing a temp; the flags a rewrite
// changes are the caller's.
void ReshapeAsMove(IRInst* inst, int32_t temp, uint32_t mask, const IROperand& value, Compiler* c) {
    // The old sources are reset before value is stored as the new source 1, so value must not
    // refer to an operand of inst itself. Callers pass copies made by OperandOf. The loop has to
    // run while srcCount still has its old value, otherwise surplus sources would stay behind.
    for (uint32_t k = 1; k <= inst->SourceCount(); ++k) inst->ResetOperand(k);
    inst->SetOpInfo(Op(IROp::MOV_V));
    // The move starts without a prior value. A caller that wants the unwritten channels kept
    // attaches one with SetPriorValueParm after this call.
    inst->ClearFlagBit(kFlagPriorValue);
    inst->dstCount = 1;
    inst->srcCount = 1;
    inst->ops[0].reg = nullptr;
    inst->ops[0].def = nullptr;
    inst->ops[0].type = kRegTypeR;
    inst->ops[0].number = temp;
    inst->ops[0].selector = mask;
    inst->SetOperandRecord(1, value, c);
    // The number in ops[0] is an ordinary temp again. RewriteIndexedWrite sets the flag anew after
    // this call when the number is a register it has chosen itself.
    inst->ClearFlagBit(kFlagGivenRegister);
}

// The new move is not in a block yet, and its flag says so. It has to go through Place, which
// links it and sets kFlagInBlock; the walks in these passes ignore stores, loads and exports
// without that flag.
IRInst* NewMove(int32_t temp, uint32_t mask, const IROperand& value, Compiler* c) {
    IRInst* m = IRInst::Create(IROp::MOV_V, c);
    ReshapeAsMove(m, temp, mask, value, c);
    m->ClearFlagBit(kFlagInBlock);
    return m;
}

void Place(Block* block, IRInst* before, IRInst* inst) {
    block->InsertInstBefore(before, inst);
    inst->SetFlagBit(kFlagInBlock);
}

void PlaceAfter(Block* block, IRInst* after, IRInst* inst) {
    block->InsertInstAfter(after, inst);
    inst->SetFlagBit(kFlagInBlock);
}

// The selector of a merged value: every channel the merged mask writes
// reads its own channel of the merged register, which the moves have
// already filled with the right components.
uint32_t IdentityOn(uint32_t mask) {
    // Example: the mask 0x01010000 writes x and y. Bytes 0 and 1 become 0 and 1, bytes 2 and 3
    // become kReadsNothing, which gives the selector 0x04040100.
    uint32_t s = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t byte = (mask >> (8 * c) & 0xFF) != 1 ? c : kReadsNothing;
        s |= byte << (8 * c);
    }
    return s;
}

// Source k reads def's temp as it is: the modifiers and components were
// applied by the move that wrote it.
void ReadPlain(IRInst* inst, uint32_t k, IRInst* def, uint32_t selector, Compiler* c) {
    // Type and number are copied from def at this moment, so def must already have its final
    // destination. Callers therefore reshape the defining move first and call this afterwards.
    IROperand o = MakeEmptyOperand();
    o.def = def;
    o.type = def->ops[0].type;
    o.number = def->ops[0].number;
    o.selector = selector;
    inst->SetOperandRecord(k, o, c);
}

// Members of a run from start on that continue a burst (step k of the
// burst passes `follows`), at most limit counting the first.
template <typename F>
uint32_t BurstLength(GrowArray* run, uint32_t start, int32_t limit, F follows) {
    // The first member counts without a test, so start must be a valid index and the result is at
    // least 1. Each later member is compared with the head at distance k, not with its neighbour:
    // registers 2, 3, 4, 6 give 3, because 6 is not 2 + 3.
    uint32_t length = 1;
    while (start + length < run->Size() && static_cast<int32_t>(length) < limit &&
           follows(run->PtrAt<IRInst>(start + length), static_cast<int32_t>(length)))
        ++length;
    return length;
}

// For an instruction that was an export, or a clone of a write, and is now a move into a burst
// temp. The two cleared flags belonged to its former role; the two set ones mark it as a copy made
// for the allocator whose temp is not to be spilled.
void MarkBurstCopy(IRInst* inst) {
    inst->ClearFlagBit(kFlagFixedOutput);
    inst->ClearFlagBit(kFlagOpensPhase);
    inst->SetFlagBit(kFlagAllocatorCopy);
    inst->SetFlagBit(kFlagNoSpill);
}

// ---- Indexed temps. ----

bool IsLiteralIndex(const IRInst* address) {
    return address != nullptr && address->OpClass() == 32 && address->ops[0].type != kRegTypeSMI &&
           address->LiteralKnown(0);
}

// A store names its array in its own destination, whereas a load reaches it through the definition
// of source 1, as IsReadOf shows. In both, source 2 is the index.
bool IsWriteOf(const IRInst* inst, int32_t id) {
    return inst->IsStoreClass() && inst->ops[0].number == id && inst->ops[0].type == kRegTypeSMB;
}

bool IsReadOf(const IRInst* inst, int32_t id) {
    if (!IsLoadInst(inst)) return false;
    const IRInst* memory = inst->GetParm(1);
    return memory != nullptr && memory->ops[0].number == id && memory->ops[0].type == kRegTypeSMB;
}

// The address register load and the index projection an indexed access
// reads through, placed before at.
IRInst* NewIndexProjection(const IROperand& address, int32_t base, Block* block, IRInst* at, Compiler* c) {
    TargetQueries* t = c->target;
    IRInst* load = IRInst::Create(t->GetAddressLoadOpcode(), c);
    load->dstCount = 1;
    load->ops[0].type = kRegTypeA;
    load->ops[0].number = 0;
    load->ops[0].selector = kMaskOnlyXWritten;
    load->SetOperandRecord(1, address, c);
    // The address record was copied with its own selector, which is replaced here so that the load
    // takes x.
    load->GetOperand(1)->selector = kSelectX;
    load->srcCount = 1;
    load->SetAreaWord(0, 0);
    load->SetFlagBit(kFlagGroupedWithNext);
    load->SetFlagBit(kFlagOpensPhase);
    if (TargetOpIsScalarOnly(load->Opcode(), c)) load->SetFlagBit(kFlagTransSlot);
    IRInst* projection = IRInst::Create(IROp::IR_PROJECTION, c);
    projection->dstCount = 1;
    projection->ops[0].type = kRegTypeTBI;
    projection->ops[0].number = 0;
    projection->SetOperandDef(1, load, c)->selector = kSelectX;
    projection->srcCount = 1;
    // Sets the integer byte to 1 and leaves the rounding byte below it as it was: 1 shifted by 8
    // is 0x100.
    projection->SetAreaWord(0, projection->AreaWord(0) | 1u << kIntegerByteShift);
    // The projection carries the first register of the array; the index itself comes from the
    // address register at run time.
    projection->valueNumber = base;
    load->ClearFlagBit(kFlagInBlock);
    projection->ClearFlagBit(kFlagInBlock);
    // The projection goes in front of the access and the load in front of the projection, so the
    // final order is load, projection, access. The load is flagged as grouped with its successor,
    // which is why nothing may come between the two.
    Place(block, at, projection);
    Place(block, projection, load);
    return projection;
}

void RewriteIndexedWrite(IRInst* write, int32_t base, Block* block, Compiler* c) {
    // Value, address and mask are saved first because ReshapeAsMove wipes the sources and
    // overwrites the destination.
    const IROperand value = OperandOf(write, 1);
    const IROperand address = OperandOf(write, 2);
    const uint32_t mask = write->GetDestSwizzleWord();
    // With a known index the register is known too: index 3 in an array based at register 10
    // writes register 13 directly, and no address register is needed. AssignIndexedTempRegisters
    // has already checked that the index lies inside the array.
    if (IsLiteralIndex(address.def)) {
        ReshapeAsMove(write, static_cast<int32_t>(address.def->LiteralValue(0)) + base, mask, value, c);
        write->SetFlagBit(kFlagGivenRegister);
        return;
    }
    IRInst* projection = NewIndexProjection(address, base, block, write, c);
    ReshapeAsMove(write, 0, mask, value, c);
    // The destination register is relative: number 0 says nothing by itself, the register follows
    // from the projection in source 2 and the base in valueNumber. The address load in front now
    // opens the phase, so the write no longer does.
    write->ops[0].type = kRegTypeORI;
    write->SetOperandDef(2, projection, c)->selector = kSwizzleIdentity;
    write->srcCount = 2;
    write->ClearFlagBit(kFlagOpensPhase);
    write->valueNumber = base;
}

void RewriteIndexedRead(IRInst* read, int32_t base, Block* block, Compiler* c) {
    // Unlike a write, a read has no short cut for a literal index; it goes through the address
    // register as well.
    const IROperand address = OperandOf(read, 2);
    IRInst* projection = NewIndexProjection(address, base, block, read, c);
    IROperand from = MakeEmptyOperand();
    from.def = projection;
    from.type = kRegTypeTBI;
    from.selector = kSwizzleIdentity;
    // ReshapeAsMove turns the destination into a plain temp and clears its reg. The saved type and
    // reg are put back afterwards so that the users of the loaded value still find the same
    // destination.
    const IROperand dest = read->ops[0];
    ReshapeAsMove(read, dest.number, dest.selector, from, c);
    read->ops[0].type = dest.type;
    read->ops[0].reg = dest.reg;
    read->ClearFlagBit(kFlagOpensPhase);
}

bool OpensPhaseAfterRead(int32_t cls) {
    return cls == 38 || cls == 36 || cls == 20 || cls == 37 || cls == 48 || cls == 49 || cls == 39 || cls == 41 ||
           cls == 43;
}

} // namespace

// Gives arrays registers directly behind those in use, packed one after another, and returns true
// if at least one array was placed. An array is moved completely or not at all, since a later
// access must find its elements where an earlier one left them.
bool CFG::AssignIndexedTempRegisters() {
    Compiler* c = compiler;
    TargetQueries* t = c->target;
    if (c->retry.G == 0 || (t->TargetFlags() & kTargetFlagSpilling) == 0 || memorySizes == nullptr) return false;
    int32_t r = CountUsedRegisters();
    const int32_t gprs = t->GetGprCount(c);
    bool placed = false;
    for (uint32_t u = 0; u < memorySizes->Size(); ++u) {
        const int32_t id = static_cast<int32_t>(u);
        const int32_t size = MemorySize(id);
        if (size < 1 || (keptInMemory != nullptr && keptInMemory->Test(u))) break;
        // An array that ends exactly at the limit fits: with 120 registers in use, size 8 and 128
        // available, 128 > 128 is false. One that is too large is passed over, and a smaller one
        // behind it may still be placed. The sum is 64 bits wide so that a huge size cannot wrap.
        if (static_cast<int64_t>(r) + size > gprs) continue;
        // A constant index outside the array would reach another value's
        // register: such an array stays in memory.
        bool inRange = true;
        // The whole program is checked before anything is rewritten, so a rejected array leaves no
        // half-changed accesses. For size 4 the literal indices 0 to 3 pass, while -1 and 4 reject
        // the array. Indices that are not literals are not checked here.
        for (Block* b = FirstBlock(); b != nullptr && inRange; b = NextBlock(b))
            for (IRInst* i = b->FirstInst(); i != nullptr && inRange; i = i->Next()) {
                if (!i->TestFlagBit(kFlagInBlock) || (!IsWriteOf(i, id) && !IsReadOf(i, id))) continue;
                const IRInst* address = i->GetParm(2);
                if (!IsLiteralIndex(address)) continue;
                const int32_t index = static_cast<int32_t>(address->LiteralValue(0));
                if (index < 0 || index >= size) inRange = false;
            }
        if (!inRange) continue;
        // The registers are claimed and reserved before the accesses are rewritten to use them,
        // one for each element.
        for (int32_t k = 0; k < size; ++k) {
            ClaimRegister(r + k);
            ReserveRegister(r + k);
        }
        for (Block* b = exit; b != nullptr; b = PrevBlock(b))
            for (IRInst* i = b->LastInst(); i != nullptr;) {
                // The predecessor is fetched before the rewrite, which inserts a load and a
                // projection directly in front of i. The walk thus steps over these new
                // instructions.
                IRInst* before = i->Prev();
                if (i->TestFlagBit(kFlagInBlock)) {
                    if (IsWriteOf(i, id)) {
                        RewriteIndexedWrite(i, r, b, c);
                    } else if (IsReadOf(i, id)) {
                        RewriteIndexedRead(i, r, b, c);
                        IRInst* after = i->Next();
                        if (after != nullptr && OpensPhaseAfterRead(after->OpClass()))
                            after->SetFlagBit(kFlagOpensPhase);
                    }
                }
                i = before;
            }
        r += size;
        placed = true;
    }
    return placed;
}

// ---- Ring exports. ----

namespace {

uint32_t RingId(const IRInst* e) { return e->GetChannelByte2(0); }
int32_t Location(const IRInst* e) { return static_cast<int32_t>(e->AreaWord(kLocationWord)); }

// Accepts null because the caller passes i->Prev(), which is null at the start of a block. A
// nonzero burst word means the export already covers two locations.
bool IsMergeableRingExport(const IRInst* e) {
    return e != nullptr && e->TestFlagBit(kFlagInBlock) && IsExportRing(e) && e->SourceCount() != 3 &&
           e->AreaWord(kExportBurstWord) == 0;
}

} // namespace

// Compares each ring export with the instruction directly before it. When a pair is merged, the
// earlier one becomes a move and the later one stays as the combined export, so it is the
// predecessor in the next step. Three exports to one location with disjoint masks are thereby
// folded one by one.
void CFG::MergeRingExports(GrowArray* groups) {
    Compiler* c = compiler;
    if (!c->OptFlag(kOptMergeRingExports)) return;
    for (Block* b = FirstBlock(); b != nullptr; b = NextBlock(b)) {
        for (IRInst* i = b->FirstInst(); i != nullptr; i = i->Next()) {
            IRInst* p = i->Prev();
            // A burst already covers two locations: it takes no part again.
            if (!IsMergeableRingExport(i) || !IsMergeableRingExport(p)) continue;
            // All operands and masks are read before the first change, because P is about to be
            // turned into a move of I's value.
            const IROperand pValue = OperandOf(p, 1);
            const IROperand pSecond = OperandOf(p, 2);
            const IROperand iValue = OperandOf(i, 1);
            const uint32_t pMask = p->GetDestSwizzleWord();
            const uint32_t iMask = i->GetDestSwizzleWord();
            if (Location(i) == Location(p) && RingId(i) == RingId(p) && Mask::IsDisjoint(iMask, pMask)) {
                // One export of a value assembled from both.
                const int32_t t = NextTempNumber(c);
                IRInst* m = NewMove(t, pMask, pValue, c);
                m->SetFlagBit(kFlagGroupedWithNext);
                Place(b, p, m);
                ReshapeAsMove(p, t, iMask, iValue, c);
                p->SetPriorValueParm(m, false, c);
                p->ClearFlagBit(kFlagFixedOutput);
                p->ClearFlagBit(kFlagOpensPhase);
                uint32_t merged = iMask;
                Mask::Merge(&merged, pMask);
                i->SetDestSwizzleWord(merged);
                ReadPlain(i, 1, p, IdentityOn(merged), c);
                i->SetOperandRecord(2, pSecond, c);
                continue;
            }
            // The pair has to start at an even location: 4 and 5 form a burst, 5 and 6 do not. The
            // masks must be equal because a single mask remains for both registers.
            if (Location(i) == Location(p) + 1 && Location(p) % 2 == 0 && iMask == pMask) {
                // A burst of two registers from P's location on.
                const int32_t t1 = NextTempNumber(c);
                const int32_t t2 = NextTempNumber(c);
                // Temps are numbered behind the used registers in the group: with 6 registers in
                // use and t1 = 40, the nodes are 46 and 47. The lower temp takes P's value, as P
                // has the lower location.
                NewGroup(groups, CountUsedRegisters() + t1, 2, c);
                auto* first = ArenaNew<AttachedRecord>(c->irArena);
                *first = AttachedRecord{static_cast<int32_t>(RingId(i)), Location(i)};
                auto* second = ArenaNew<AttachedRecord>(c->irArena);
                *second = AttachedRecord{static_cast<int32_t>(RingId(p)), Location(p)};
                // The records keep the ring and location of both exports. They are filled in
                // before I's location word is overwritten with P's below, after which I's own
                // location could no longer be read from it.
                i->AttachInst(first, c);
                i->AttachInst(second, c);
                IRInst* m1 = NewMove(t1, pMask, pValue, c);
                m1->SetFlagBit(kFlagAllocatorCopy);
                m1->SetFlagBit(kFlagNoSpill);
                Place(b, p, m1);
                ReshapeAsMove(p, t2, iMask, iValue, c);
                MarkBurstCopy(p);
                ReadPlain(i, 1, m1, kSwizzleIdentity, c);
                i->SetOperandRecord(2, pSecond, c);
                i->SetAreaWord(kLocationWord, static_cast<uint32_t>(Location(p)));
                i->SetAreaWord(kExportBurstWord, 1);
            }
        }
    }
}

// ---- Color exports. ----

namespace {

bool IsColorExport(const IRInst* e) {
    return e->TestFlagBit(kFlagInBlock) && e->Opcode() == Op(IROp::EXPORT_V) && e->ops[0].type == kRegTypeEC;
}

int ExportRegisterGreater(Word earlier, Word moving) {
    return reinterpret_cast<const IRInst*>(earlier)->ops[0].number >
                   reinterpret_cast<const IRInst*>(moving)->ops[0].number
               ? 1
               : 0;
}

} // namespace

// Collects neighbouring color exports, sorts them by register and replaces those with consecutive
// registers and equal masks by a burst. The old exports stay where they are as moves into
// consecutive temps, and the burst is a clone placed at the anchor. Exports that find no partner
// are left unchanged.
void CFG::SortExports(GrowArray* groups) {
    Compiler* c = compiler;
    if (!c->OptFlag(kOptSortExports)) return;
    GrowArray* run = GrowArray::Create(ScratchArena());
    IRInst* anchor = nullptr;
    for (Block* b = exit; b != nullptr; b = PrevBlock(b)) {
        for (IRInst* i = b->LastInst(); i != nullptr;) {
            if (!IsColorExport(i)) {
                i = i->Prev();
                continue;
            }
            run->size = 0;
            // This loop moves i in front of the run before anything is rewritten. The bursts go in
            // behind the anchor, where the backward walk has already been, so they are not
            // collected again.
            while (i != nullptr && IsColorExport(i)) {
                run->PushBackPtr(i);
                i = i->Prev();
            }
            // The anchor is the last color export in the first block, counted back from the exit,
            // that has one. It is set once and used for the bursts of all blocks; it remains a
            // valid position even after it has become a move, because it stays linked.
            if (anchor == nullptr) anchor = run->PtrAt<IRInst>(0);
            if (run->Size() < 2) continue;
            run->Sort(&ExportRegisterGreater);
            for (uint32_t e = 0; e < run->Size();) {
                IRInst* head = run->PtrAt<IRInst>(e);
                const uint32_t length =
                    BurstLength(run, e, AllocationGroup::kMaxNodes, [&](const IRInst* next, int32_t k) {
                        return next->ops[0].number == head->ops[0].number + k &&
                               next->GetDestSwizzleWord() == head->GetDestSwizzleWord();
                    });
                if (length < 2) {
                    ++e;
                    continue;
                }
                // The clone must be taken before the loop, which turns head into a move at k = 0.
                // It preserves the export's opcode, first register and mask.
                IRInst* burst = head->Clone(c, false);
                // Read before the loop draws its temps. The loop draws exactly one per member, so
                // they are firstTemp, firstTemp + 1 and so on, which is what NewGroup expects.
                // Another temp drawn inside the loop would break the sequence.
                const int32_t firstTemp = static_cast<int32_t>(c->tempCounter);
                for (uint32_t k = 0; k < length; ++k) {
                    IRInst* x = run->PtrAt<IRInst>(e + k);
                    const IROperand value = OperandOf(x, 1);
                    const uint32_t mask = x->GetDestSwizzleWord();
                    IRInst* def = value.def;
                    const bool fog = def != nullptr &&
                                     (def->Opcode() == Op(IROp::COLOR_FOG) || def->Opcode() == Op(IROp::COLOR_FOG_2));
                    ReshapeAsMove(x, NextTempNumber(c), mask, value, c);
                    MarkBurstCopy(x);
                    // When the exported value comes from a fog instruction, the fog operation
                    // moves into the copy, so that it writes the burst temp itself, and its old
                    // instruction becomes a plain move.
                    if (fog) {
                        def->SetOpcode(Op(IROp::MOV_V));
                        x->SetOpInfo(Op(IROp::COLOR_FOG));
                    }
                    if (k > 0) burst->InsertSourceParm(x, c);
                }
                ReadPlain(burst, 1, head, kSwizzleIdentity, c);
                burst->SetAreaWord(kExportBurstWord, length - 1);
                burst->ClearFlagBit(kFlagInBlock);
                PlaceAfter(static_cast<Block*>(anchor->block), anchor, burst);
                NewGroup(groups, CountUsedRegisters() + firstTemp, static_cast<int32_t>(length), c);
                e += length;
            }
        }
    }
    ScratchArena()->Free(run->data);
    ArenaDeleteBlock(run);
}

// ---- Memory writes. ----

namespace {

bool HasLiteralAddress(const IRInst* write) {
    const IRInst* a = write->GetParm(2);
    return write->IsConstantSource(2) && a != nullptr && a->OpClass() == 32 && a->ops[0].type != kRegTypeSMI &&
           a->LiteralKnown(0);
}

// An ADDi of the recorded base and a literal (the base is recorded when
// none is yet).
bool HasBasePlusLiteralAddress(const IRInst* write, const IRInst** base) {
    // The base is compared by identity of its definition, and recorded only once the address has
    // proved to be an ADDi with a literal. A caller that passes a null base accepts any base and
    // learns it; later calls with the same variable accept just that one.
    const IRInst* a = write->GetParm(2);
    if (a == nullptr || a->Opcode() != Op(IROp::ADDi)) return false;
    const IRInst* literal = a->GetParm(2);
    if (!a->IsConstantSource(2) || literal == nullptr || !literal->HasLiteralChannel(0)) return false;
    const IRInst* first = a->GetParm(1);
    if (*base == nullptr) *base = first;
    return first == *base;
}

// For a base plus literal the result is relative to the base, so two offsets can be compared only
// within a run, where all writes share one form and one base. An address of neither form gives -1.
int32_t MemoryWriteOffset(const IRInst* write) {
    if (HasLiteralAddress(write)) return static_cast<int32_t>(write->GetParm(2)->LiteralValue(0));
    const IRInst* base = nullptr;
    if (HasBasePlusLiteralAddress(write, &base))
        return static_cast<int32_t>(write->GetParm(2)->GetParm(2)->LiteralValue(0));
    return -1;
}

int MemoryWriteOffsetGreater(Word earlier, Word moving) {
    return MemoryWriteOffset(reinterpret_cast<const IRInst*>(earlier)) >
                   MemoryWriteOffset(reinterpret_cast<const IRInst*>(moving))
               ? 1
               : 0;
}

bool IsGlobalWrite(const IRInst* i) {
    if (!i->TestFlagBit(kFlagInBlock) || !i->IsStoreClass()) return false;
    const IRInst* memory = i->GetParm(3);
    return memory != nullptr && memory->ops[0].type == kRegTypeG;
}

// These instructions may stand between two writes without ending the run; OrderMemoryWrites steps
// over them and does not collect them.
bool IsSkippedInRun(const IRInst* i) {
    return (i->Opcode() == Op(IROp::EXPORT_V) && i->ops[0].type == kRegTypeEC) || i->Opcode() == Op(IROp::COLOR_FOG) ||
           i->Opcode() == Op(IROp::COLOR_FOG_2);
}

} // namespace

namespace {

// Sorts one run of writes by offset, folds writes of one offset into one
// and makes bursts of consecutive vectors, placed before the insertion
// point.
void OrderRun(CFG* cfg, GrowArray* run, IRInst* insertion, Block* b, GrowArray* groups) {
    Compiler* c = cfg->compiler;
    // Both steps below look only at neighbours in the run, so writes of one offset, and then
    // consecutive vectors, have to be adjacent. Sorting changes the list, not the block.
    run->Sort(&MemoryWriteOffsetGreater);

    // Writes of one offset with disjoint masks fold into one.
    for (uint32_t w = 0; w < run->Size(); ++w) {
        IRInst* into = run->PtrAt<IRInst>(w);
        // The same write keeps absorbing its successors: with masks x, y and z at one offset it
        // grows to xy and then to xyz. An overlapping mask ends this, since both writes could not
        // be held in one register.
        while (w + 1 < run->Size()) {
            IRInst* x = run->PtrAt<IRInst>(w + 1);
            const uint32_t intoMask = into->GetDestSwizzleWord();
            const uint32_t xMask = x->GetDestSwizzleWord();
            if (!Mask::IsDisjoint(intoMask, xMask) || MemoryWriteOffset(x) != MemoryWriteOffset(into)) break;
            run->RemoveAt(w + 1);
            const int32_t t = NextTempNumber(c);
            const IROperand xValue = OperandOf(x, 1);
            const IROperand xMemory = OperandOf(x, 3);
            const IROperand intoValue = OperandOf(into, 1);
            IRInst* m = NewMove(t, xMask, xValue, c);
            m->SetFlagBit(kFlagGroupedWithNext);
            // X is taken out of its old place because it is reused as the second move, directly in
            // front of the write that absorbs it. The order there is m, x, into: x needs m as
            // prior value, and into reads the temp both have filled.
            x->Unlink();
            ReshapeAsMove(x, t, intoMask, intoValue, c);
            x->SetPriorValueParm(m, false, c);
            x->ClearFlagBit(kFlagFixedOutput);
            x->ClearFlagBit(kFlagOpensPhase);
            Place(b, into, m);
            Place(b, into, x);
            uint32_t merged = intoMask;
            Mask::Merge(&merged, xMask);
            into->SetDestSwizzleWord(merged);
            ReadPlain(into, 1, x, IdentityOn(merged), c);
            into->SetOperandRecord(3, xMemory, c);
        }
    }

    // Consecutive vectors of one mask become bursts.
    for (uint32_t w = 0; w < run->Size();) {
        IRInst* head = run->PtrAt<IRInst>(w);
        // Offsets are grouped by four: 8, 12 and 16 are vectors 2, 3 and 4 and can form a burst of
        // three.
        auto vectorOf = [](const IRInst* write) {
            const int32_t offset = MemoryWriteOffset(write);
            return offset == -1 ? 0 : offset / 4;
        };
        // The smaller of the compiler's burst limit and the capacity of a group, as the burst's
        // temps all go into one AllocationGroup.
        const int32_t limit =
            c->maxBurstLength < AllocationGroup::kMaxNodes ? c->maxBurstLength : AllocationGroup::kMaxNodes;
        const uint32_t length = BurstLength(run, w, limit, [&](const IRInst* next, int32_t k) {
            return vectorOf(next) == vectorOf(head) + k && next->GetDestSwizzleWord() == head->GetDestSwizzleWord();
        });
        if (length < 2) {
            ++w;
            continue;
        }
        IRInst* burst = head->Clone(c, false);
        const int32_t firstTemp = static_cast<int32_t>(c->tempCounter);
        IRInst* firstCopy = nullptr;
        for (uint32_t k = 0; k < length; ++k) {
            IRInst* x = run->PtrAt<IRInst>(w + k);
            // Here the copy is a new instruction and the old write is removed, whereas SortExports
            // reshapes the export itself. The copy must be placed first, because x marks its
            // position and supplies its value and mask.
            IRInst* copy = x->Clone(c, false);
            ReshapeAsMove(copy, NextTempNumber(c), x->GetDestSwizzleWord(), OperandOf(x, 1), c);
            MarkBurstCopy(copy);
            copy->ClearFlagBit(kFlagInBlock);
            Place(b, x, copy);
            x->RemoveFromBlock((cfg->flags & kGraphUseLists) != 0, c);
            if (k == 0)
                firstCopy = copy;
            else
                burst->InsertSourceParm(copy, c);
        }
        ReadPlain(burst, 1, firstCopy, kSwizzleIdentity, c);
        burst->SetAreaWord(kStoreBurstWord, length - 1);
        burst->SetFlagBit(kFlagOpensPhase);
        burst->ClearFlagBit(kFlagInBlock);
        // All bursts of a run go in front of the same instruction, so they end up in ascending
        // order of address and behind the copies they read.
        Place(b, insertion, burst);
        NewGroup(groups, cfg->CountUsedRegisters() + firstTemp, static_cast<int32_t>(length), c);
        w += length;
    }
}

} // namespace

// Walks each block backwards and gathers writes whose addresses are either all literals or all the
// same base plus a literal. The form of the first write found decides for the whole run; a write
// of the other form, or with another base, ends it, because its offsets could not be compared.
void CFG::OrderMemoryWrites(GrowArray* groups) {
    Compiler* c = compiler;
    if (!c->OptFlag(kOptOrderMemoryWrites)) return;
    GrowArray* run = GrowArray::Create(ScratchArena());
    for (Block* b = FirstBlock(); b != nullptr; b = NextBlock(b)) {
        for (IRInst* i = b->LastInst(); i != nullptr;) {
            const IRInst* base = nullptr;
            const bool literal = IsGlobalWrite(i) && HasLiteralAddress(i);
            if (!IsGlobalWrite(i) || (!literal && !HasBasePlusLiteralAddress(i, &base))) {
                i = i->Prev();
                continue;
            }
            // Collect the run backwards; the instruction behind its last
            // write (in program order) is where bursts go.
            IRInst* insertion = i->Next() != nullptr ? i->Next() : b->tail;
            run->size = 0;
            while (i != nullptr) {
                if (IsSkippedInRun(i)) {
                    i = i->Prev();
                    continue;
                }
                const bool same =
                    IsGlobalWrite(i) && (literal ? HasLiteralAddress(i) : HasBasePlusLiteralAddress(i, &base));
                if (!same) break;
                run->PushBackPtr(i);
                i = i->Prev();
            }
            // The instruction that ended the run is not looked at again.
            IRInst* const stop = i;
            // A single write has nothing to fold with or to burst with. OrderRun may unlink or
            // remove members of the run, which is why the walk continues from stop, which is not a
            // member.
            if (run->Size() >= 2) OrderRun(this, run, insertion, b, groups);
            i = stop != nullptr ? stop->Prev() : nullptr;
        }
    }
    ScratchArena()->Free(run->data);
    ArenaDeleteBlock(run);
}

void CFG::RunTargetPostAllocation() { compiler->target->PostAllocationPass(this, compiler); }

} // namespace sc
