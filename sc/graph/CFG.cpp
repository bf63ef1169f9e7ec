// The program graph: construction and teardown, block ids and the block
// list, the instruction lists, appending and binding instructions, the
// register-type and register-base questions and the hooks the instruction
// layer calls.

#include "sc/graph/CFG.h"

#include <initializer_list>

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"

namespace sc {

namespace {

constexpr uint32_t kILRegisterTypes = 52;
constexpr uint32_t kRegTypeSPRITE = 31;
constexpr uint32_t kNoChannelRead = 0x01010101;
constexpr uint32_t kMaskWriteZW = 0x00000101;
constexpr uint32_t kLiteralKindResourceX = 6;
constexpr uint32_t kLiteralKindResourceYZW = 7;

int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }

// Register arithmetic in this file runs in 64 bits and saturates here, so an extreme range gives a
// boundary value instead of a wrapped one.
int32_t Clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

} // namespace

CFG::CFG(Compiler* c) : compiler(c) {
    Arena* a = c->irArena;
    regTable = ArenaNew<VRegTable>(a, c);
    blockIds = BitSet::Create(kInitialBlockIds, a);
    indexedTempIds = BitSet::Create(kInitialIndexedTempIds, a);
    for (GrowArray*& array : arrays) array = GrowArray::Create(a);
    roots = GrowArray::Create(a);
    listB = GrowArray::Create(a);
    literals = GrowArray::Create(a);
    subroutines = GrowArray::Create(a);
    vertexFetches = GrowArray::Create(a);
}

Arena* CFG::ScratchArena() const { return compiler->phaseArena != nullptr ? compiler->phaseArena : compiler->irArena; }

// The data goes back to the arena the array itself names, and before the header, because the
// header holds both pointers. Clearing the caller's pointer makes a second call a no-op.
void CFG::ReleaseArray(GrowArray*& array) {
    if (array == nullptr) return;
    array->arena->Free(array->data);
    ArenaDeleteBlock(array);
    array = nullptr;
}

void CFG::ReleaseOrder(Block**& order) {
    if (order != nullptr) compiler->irArena->Free(order);
    order = nullptr;
}

// The one slot beyond n is for the closing element that SetBlockOrder copies along.
Block** CFG::NewOrderArray(uint32_t n) {
    return static_cast<Block**>(compiler->irArena->Calloc(static_cast<size_t>(n) + 1, sizeof(Block*)));
}

void CFG::Destroy() {
    ReleaseArray(subroutines);
    if (freeRegisters != nullptr) ArenaDeleteBlock(freeRegisters);
    if (allocatableRegisters != nullptr) ArenaDeleteBlock(allocatableRegisters);
    freeRegisters = allocatableRegisters = nullptr;
    for (int32_t** table : {&nodeRegister, &nodeClass, &registerIndex}) {
        if (*table != nullptr) compiler->irArena->Free(*table);
        *table = nullptr;
    }
    tableCapacity = 0;
    ReleaseArray(literals);
    ReleaseArray(roots);
    ReleaseArray(listB);
    if (regTable != nullptr) {
        regTable->Destroy();
        ArenaDeleteBlock(regTable);
        regTable = nullptr;
    }
    // The cache holds bare pointers to the register table's objects, so it must not outlive the
    // table.
    for (VRegInfo*& slot : tempCache) slot = nullptr;
    InvalidateOrder();
    blocks.Init();
    for (DList& l : lists) l.Init();
    entry = nullptr;
    exit = nullptr;
}

// ---- Block list and ids. ----

// The lowest free id, looked for from the lowest that can be free:
// scanning from id 0 for every new block made a graph of thousands of
// blocks quadratic to build.
uint32_t CFG::AllocBlockId() {
    // Every id below blockIdsTakenBelow is taken, which is why the scan may start there. A result
    // of -1 means the set is full.
    auto lowestFree = [&]() -> int32_t {
        for (uint32_t b = blockIdsTakenBelow; b < blockIds->BitCount(); ++b)
            if (!blockIds->Test(b)) return static_cast<int32_t>(b);
        return -1;
    };
    int32_t i = lowestFree();
    if (i < 0) {
        // The old size is read before Grow is tried, because the replacement set is sized from it.
        // With 1024 ids all taken, the replacement has 2048 bits and the second search returns
        // 1024.
        const uint32_t old = blockIds->BitCount();
        if (!blockIds->Grow(1)) {
            // A new set of 1024 more bits keeps every old bit; the rest is clear.
            BitSet* grown = BitSet::Create(old + kInitialBlockIds, compiler->irArena);
            for (uint32_t w = 0; w < blockIds->WordCount(); ++w) grown->Words()[w] = blockIds->Words()[w];
            blockIds = grown;
        }
        i = lowestFree();
    }
    blockIds->Set(static_cast<uint32_t>(i));
    blockIdsTakenBelow = static_cast<uint32_t>(i) + 1;
    return static_cast<uint32_t>(i);
}

// Lowering the mark keeps the rule that no free id lies below it. With ids 0 to 9 taken and the
// mark at 10, releasing 4 moves the mark to 4. The next block gets 4, and the one after it scans
// past 5 to 9 and gets 10.
void CFG::ReleaseBlockId(uint32_t id) {
    blockIds->Clear(id);
    if (id < blockIdsTakenBelow) blockIdsTakenBelow = id;
}

// A change to the block list makes the computed orders stale, so this and the other two insertion
// methods drop them. Fetch an order again after inserting, since the old array has been freed.
void CFG::InsertBlockAfter(Block* pos, Block* block) {
    block->InsertAfter(pos);
    block->graph = this;
    InvalidateOrder();
}

void CFG::InsertBlockBefore(Block* pos, Block* block) {
    block->InsertBefore(pos);
    block->graph = this;
    InvalidateOrder();
}

void CFG::AppendBlock(Block* block) {
    blocks.Append(block);
    block->graph = this;
    InvalidateOrder();
}

Block* CFG::FirstBlock() const { return blocks.IsEmpty() ? nullptr : BlockOfNode(blocks.First()); }

// The list ends in a sentinel node whose own next is null. Reaching it, or starting from an
// unlinked block, gives null, so the sentinel is never taken for a block.
Block* CFG::NextBlock(const Block* b) {
    DListNode* n = b->next;
    return n != nullptr && n->next != nullptr ? BlockOfNode(n) : nullptr;
}

Block* CFG::PrevBlock(const Block* b) {
    DListNode* p = b->prev;
    return p != nullptr && p->prev != nullptr ? BlockOfNode(p) : nullptr;
}

uint32_t CFG::BlockCount() const { return blocks.Count(); }

// orderLength keeps its old value here, so a null array, not the length, shows that an order is
// gone.
void CFG::InvalidateOrder() {
    ReleaseOrder(dfsOrder);
    ReleaseOrder(reverseDfsOrder);
    ReleaseOrder(levelOrder);
}

// Copies n + 1 elements, so the caller's array must have one more than the block count: for n = 3,
// indices 0 to 3 are read. The old dfsOrder is freed first and therefore must not be passed in as
// the source. The other two orders stay as they are.
void CFG::SetBlockOrder(Block* const* order, uint32_t n) {
    ReleaseOrder(dfsOrder);
    orderLength = n;
    dfsOrder = NewOrderArray(n);
    for (uint32_t i = 0; i <= n; ++i) dfsOrder[i] = order[i];
}

// ---- Instruction lists. ----

void CFG::AddRootInst(IRInst* inst) { roots->PushBackPtr(inst); }

// Removal repeats until nothing is found, so an instruction that was added more than once leaves
// no entry behind.
void CFG::RemoveRootInst(IRInst* inst) {
    while (roots->Remove(reinterpret_cast<Word>(inst))) {
    }
}

void CFG::AddListBInst(IRInst* inst) { listB->PushBackPtr(inst); }
void CFG::AddLoadConst(IRInst* inst) { literals->PushBackPtr(inst); }
void CFG::AddVertexFetch(IRInst* inst) { vertexFetches->PushBackPtr(inst); }

// An instruction meant for a break or continue block is dropped: it is neither linked nor bound,
// and the caller gets no sign of it. Otherwise any helper instructions go in first, through this
// same method, and then the instruction itself.
void CFG::AppendInst(IRInst* inst, Block* block) {
    if (block->IsBreak() || block->IsContinue()) return;
    const int32_t cls = inst->OpClass();
    if ((cls == 36 || cls == 20 || cls == 37) && compiler->target != nullptr &&
        compiler->target->NeedsFetchHelper(inst, nullptr)) {
        // The fetch reads its coordinates through a temporary scaled by the
        // resource's literal, whose z and w come from the coordinates.
        const IROperand coords = *inst->GetOperand(1);
        const uint32_t resource = inst->AreaWord(1);
        // Helper temporaries are numbered downwards, one step per temporary. BindOperands draws on
        // the same counter for sprite reads, so the two never share a number.
        --compiler->descendingTempCounter;
        const int32_t temp = compiler->descendingTempCounter;
        IRInst* mul = IRInst::Create(IROp::MUL_V, compiler);
        mul->SetOperandRegister(0, temp, 0);
        const LiteralPair pairs[4] = {{kLiteralKindResourceX, resource},
                                      {kLiteralKindResourceYZW, resource},
                                      {kLiteralKindResourceYZW, resource},
                                      {kLiteralKindResourceYZW, resource}};
        mul->SetSourceLiteral(this, 1, pairs, compiler);
        // The register object is carried over with the number and type, because BindOperands
        // prefers a bound object to a lookup.
        mul->SetOperandRegister(2, coords.number, coords.type)->reg = coords.reg;
        AppendInst(mul, block);
        IRInst* mov = IRInst::Create(IROp::MOV_V, compiler);
        mov->SetOperandRegister(0, temp, 0);
        // This MOV writes the same temporary as the MUL and must follow it, so that the unscaled z
        // and w replace the scaled ones.
        mov->SetDestSwizzleWord(kMaskWriteZW);
        mov->SetOperandRegister(1, coords.number, coords.type)->reg = coords.reg;
        AppendInst(mov, block);
        IROperand* o = inst->GetOperand(1);
        // With the old register left in place, BindOperands would bind the fetch to the original
        // coordinates and ignore the new temporary number.
        o->reg = nullptr;
        o->def = nullptr;
        inst->SetOperandRegister(1, temp, 0);
    }
    // Linking comes before binding because BindOperands consults the instruction's block when it
    // places an I/O instruction.
    block->AppendInst(inst);
    BindOperands(inst);
}

VRegInfo* CFG::FindOrCreateRegister(uint32_t type, int32_t number) {
    // Exact for temporaries: the table neither adjusts nor normalises their
    // key, and only a miss inserts one, so an object that still carries the
    // key is the one the table would find.
    if (type != 0) return regTable->FindOrCreate(type, number, 0);
    // The mask needs kTempCacheSize to be a power of two. The cast makes descending, negative
    // numbers valid too: -1 lands in the last slot. Numbers that share a slot evict each other,
    // which costs a table lookup but never gives a wrong register, since the key is compared
    // below.
    VRegInfo*& slot = tempCache[static_cast<uint32_t>(number) & (kTempCacheSize - 1)];
    if (slot != nullptr && slot->number == number && slot->type == 0 && slot->index == 0) return slot;
    VRegInfo* reg = regTable->FindOrCreate(0, number, 0);
    if (reg != nullptr) slot = reg;
    return reg;
}

// Turns operand types and numbers into register objects and records the instruction as a
// definition or use of each. Operand 0 is the destination and sources count from 1, hence the
// inclusive loop further down. An operand whose register can't be found is left unbound.
void CFG::BindOperands(IRInst* inst) {
    if (inst->DestCount() > 0) {
        IROperand& d = inst->ops[0];
        VRegInfo* reg = d.reg != nullptr ? d.reg : FindOrCreateRegister(d.type, d.number);
        if (reg != nullptr) {
            // ResolveRead may answer with a different register object for this selector. Null
            // means there is none, and the register itself is used.
            VRegInfo* split = reg->ResolveRead(d.selector, this);
            if (split == nullptr) split = reg;
            split->AddDef(inst);
            inst->SetOperandVReg(0, split);
            // In a geometry graph, a write that resolves to another object pulls the original
            // register's I/O instruction to just behind the write. Each further such write moves
            // it again, so it stays after the latest one bound.
            if ((flags & kGraphGeometry) != 0 && split != reg && inst->block != nullptr) {
                if (IRInst* io = reg->IoInstruction()) {
                    if (io->prev != nullptr) io->Unlink();
                    static_cast<Block*>(inst->block)->InsertInstAfter(inst, io);
                    io->SetFlagBit(kFlagInBlock);
                }
            }
        }
    }
    for (uint32_t k = 1; k <= inst->SourceCount(); ++k) {
        IROperand* o = inst->GetOperand(k);
        if (o == nullptr) continue;
        if (o->type == kRegTypeSPRITE) {
            // Every read of the sprite coordinate is an input of its own.
            --compiler->descendingTempCounter;
            o->number = compiler->descendingTempCounter;
            // Without this, the lookup below would be skipped and the new number would have no
            // effect.
            o->reg = nullptr;
        }
        VRegInfo* reg = o->reg != nullptr ? o->reg : FindOrCreateRegister(o->type, o->number);
        if (reg == nullptr) continue;
        VRegInfo* split = reg->ResolveRead(kNoChannelRead, this);
        if (split == nullptr) split = reg;
        split->AddUse(static_cast<int32_t>(k), inst);
        inst->SetOperandVReg(k, split);
    }
}

uint32_t CFG::MapILRegisterType(uint32_t ilType) {
    const int32_t* map = compiler->target != nullptr ? compiler->target->ILRegisterMap() : nullptr;
    // The map is an array of integer pairs whose second half is the IR type, so IL type 5 is read
    // from map[11]. A missing map or a type of 52 and above becomes -1 and raises the error below.
    const int32_t irType = map != nullptr && ilType < kILRegisterTypes ? map[2 * ilType + 1] : -1;
    if (irType < 0 || irType >= static_cast<int32_t>(kRegTypeNone)) compiler->Error(kErrorBadIL);
    return static_cast<uint32_t>(irType);
}

// Gives the number to add to a register index of the kind named by code. The result depends on the
// ranges known at the time of the call, so it can change once the working output range becomes
// valid.
int32_t CFG::GetRegisterBase(uint32_t code) {
    const bool pixel = (flags & kGraphKindPixel) != 0;
    const bool vertex = (flags & kGraphKindVertex) != 0;
    TargetQueries* t = compiler->target;
    const int64_t inputMin = workingInputRange.min;
    const int64_t afterOutputs =
        (rangeFlags & kRangeWorkingOutputValid) != 0 ? static_cast<int64_t>(workingOutputRange.max) + 1 : 0;
    // Subtracting the lowest input index makes that index land exactly on v. In a vertex graph
    // with outputs up to 9, v is the larger of 10 and 79; with inputs starting at 4 the base is
    // 75, and 75 + 4 is 79 again. The base never goes below 0.
    auto belowInputs = [&](int64_t v) { return Clamp32(v >= inputMin ? v - inputMin : 0); };
    switch (code) {
        case kRegBaseValueA:
        case kRegBaseValueB: {
            int64_t v = afterOutputs;
            if (pixel && t != nullptr)
                v = Max64(v, t->GetFirstPixelValueRegister());
            else if (vertex)
                v = Max64(v, 79);
            return belowInputs(v);
        }
        case kRegBaseOutputA:
        case kRegBaseOutputB: {
            int64_t v = 0;
            // Shifts negative output indices up to zero: a minimum of -3 gives base 3, so index -3
            // lands on register 0.
            if ((rangeFlags & kRangeWorkingOutputValid) != 0 && workingOutputRange.min <= 0)
                v = -static_cast<int64_t>(workingOutputRange.min);
            if (pixel && t != nullptr) v = Max64(v, t->GetFirstPixelValueRegister());
            return Clamp32(v);
        }
        case kRegBaseVertexA:
        case kRegBaseVertexB: {
            if (pixel) return 0;
            int64_t v = afterOutputs;
            // Leaves room for the defined registers behind the outputs. A range of 2 to 5 adds 4,
            // so outputs ending at 9 move v from 10 to 14.
            if (defineRange.max >= 0) v += static_cast<int64_t>(defineRange.max) - defineRange.min + 1;
            if (vertex && t != nullptr) v = Max64(v, t->GetFirstVertexValueRegister());
            return belowInputs(v);
        }
        default: return 0;
    }
}

void CFG::EmitRegisterDefines() {
    if ((rangeFlags & kRangeDefinesMade) != 0 || entry == nullptr) return;
    // Set before the range is tested, so even an empty range counts as done and indices added to
    // it later get no defines.
    rangeFlags |= kRangeDefinesMade;
    if (defineRange.Empty()) return;
    const int64_t base = GetRegisterBase(kRegBaseValueA);
    // The 64-bit counter lets the loop end even when the range reaches the largest 32-bit value.
    for (int64_t i = defineRange.min; i <= defineRange.max; ++i) {
        // The define names its physical register directly: a given register
        // is its own allocation.
        IRInst* define = IRInst::Create(IROp::IR_REG_DEFINE, compiler);
        // Area word 0 keeps the index, which is what FindRegisterDefine searches for; operand 0
        // gets the physical number. With base 75, index 2 is defined as register 77.
        define->SetAreaWord(0, static_cast<uint32_t>(i));
        define->SetOperandRegister(0, Clamp32(base + i), 0);
        define->SetFlagBit(kFlagGivenRegister);
        entry->PrependInst(define);
    }
}

IRInst* CFG::FindRegisterDefine(int32_t index) const {
    if (entry == nullptr) return nullptr;
    // The walk stops at the tail sentinel, which is not an instruction. Defines without the
    // in-block flag are passed over.
    for (IRInst* i = entry->FirstInst(); i != nullptr && i != entry->tail; i = static_cast<IRInst*>(i->next))
        if (i->TestFlagBit(kFlagInBlock) && i->Opcode() == Op(IROp::IR_REG_DEFINE) &&
            i->AreaWord(0) == static_cast<uint32_t>(index))
            return i;
    return nullptr;
}

void CFG::RecordResourceUsage(IRInst* inst) {
    TargetQueries* t = compiler->target;
    if (t == nullptr || inst->desc == nullptr || (inst->desc->flags & kOpUsesResource) == 0) return;
    const uint32_t resource = inst->AreaWord(1);
    // Kind 0 stands in when the instruction has no sampler.
    const uint32_t kind = inst->Sampler() != nullptr ? inst->Sampler()->resourceKind : 0;
    t->MarkResourceUse(kind, resource, compiler);
    t->CountResourceUse(resource, compiler);
    for (uint32_t c = 0; c < 4; ++c)
        if (inst->WritesChannel(c)) t->MarkResourceChannelUse(c, resource, compiler);
}

// ---- Small operations. ----

bool CFG::HasBranches() const {
    // Joins count as well as splits: a block with two predecessors is enough, even if no block has
    // two successors.
    for (Block* b = FirstBlock(); b != nullptr; b = NextBlock(b))
        if (b->NumSuccs() > 1 || b->NumPreds() > 1) return true;
    return false;
}

void CFG::CleanUpBlocks() {
    if (compiler->target != nullptr) compiler->target->CleanUpBlocks(this, compiler);
}

// Cuts the sources of all instructions except phis loose from their registers, then empties the
// table. Destinations keep their operand, since the loop starts at 1. The temporary cache has to
// be cleared along with the table, or FindOrCreateRegister could return an object the table no
// longer holds.
void CFG::DetachSources() {
    for (Block* b = FirstBlock(); b != nullptr; b = NextBlock(b)) {
        for (DListNode* n = b->head->next; n != b->tail; n = n->next) {
            IRInst* inst = static_cast<IRInst*>(n);
            if (inst->Opcode() == Op(IROp::IR_PHI_NODE)) continue;
            for (uint32_t k = 1; k <= inst->SourceCount(); ++k) {
                IROperand* o = inst->GetOperand(k);
                if (o == nullptr) continue;
                o->reg = nullptr;
                o->number = -1;
                o->type = kRegTypeNone;
            }
        }
    }
    regTable->Empty();
    for (VRegInfo*& slot : tempCache) slot = nullptr;
    flags |= kGraphSourcesDetached;
}

bool CFG::GetIndexedOutputRange(uint32_t* type, int32_t* min, int32_t* max) {
    // The first call freezes the output range; later changes to outputIndexRange no longer show
    // here. It also changes GetRegisterBase, which counts the outputs only once the valid flag is
    // set. The range is handed out even when the result is false.
    if ((rangeFlags & kRangeWorkingOutputValid) == 0) {
        workingOutputRange = outputIndexRange;
        rangeFlags |= kRangeWorkingOutputValid;
    }
    *type = rangeRegType;
    *min = workingOutputRange.min;
    *max = workingOutputRange.max;
    return (rangeFlags & (kRangeIndexedA | kRangeIndexedB)) != 0;
}

// The target hears only of registers 0 to 127, while the high-water mark follows larger numbers
// too.
void CFG::NoteTempRegister(int32_t n) {
    if (n > highestTempRegister) highestTempRegister = n;
    if (n >= 0 && n < 128 && compiler->target != nullptr)
        compiler->target->MarkTempRegisterUsed(static_cast<uint32_t>(n), compiler);
}

int32_t CFG::TotalRegisterCount() {
    TargetQueries* t = compiler->target;
    if (t == nullptr) return 0;
    // Widening the first term keeps the whole sum in 64 bits. These are the same four counts that
    // BuildFromIL stacks into the class bounds.
    const int64_t sum = static_cast<int64_t>(t->GetReservedRegCount(compiler)) + t->GetExtraRegCount(compiler) +
                        t->GetClauseTempCount(compiler) + t->GetGprCount(compiler);
    return Clamp32(sum);
}

namespace {
// Shared by the three offset methods, which differ only in the target word they pass in. A single
// program keeps its numbers. For linked programs the word for stage 2 or 0 is added, so n = 3 with
// a word of 16 gives 19.
int32_t LinkedOffset(const CFG* g, int32_t n, uint32_t (TargetQueries::*word)(uint32_t, Compiler*) const) {
    TargetQueries* t = g->compiler->target;
    if (!g->InputListNotEmpty() || t == nullptr) return n;
    const uint32_t stage = (g->flags & kGraphLinkedModes) != 0 ? 2 : 0;
    return static_cast<int32_t>(static_cast<uint32_t>(n) + (t->*word)(stage, g->compiler));
}
} // namespace

int32_t CFG::LinkedRegisterOffset1(int32_t n) const {
    return LinkedOffset(this, n, &TargetQueries::GetTargetInfoWord291);
}
int32_t CFG::LinkedRegisterOffset2(int32_t n) const {
    return LinkedOffset(this, n, &TargetQueries::GetTargetInfoWord292);
}
int32_t CFG::LinkedRegisterOffset3(int32_t n) const {
    return LinkedOffset(this, n, &TargetQueries::GetTargetInfoWord293);
}

bool CFG::OutputListActive() const { return InputListNotEmpty() && (flags & kGraphLinkedModes) == 0; }

// ---- Hooks of the instruction layer. ----

void CFG::RemoveLiteral(IRInst* literal) {
    // Destroy leaves regTable null, so a literal removed after teardown is ignored.
    if (regTable != nullptr && regTable->registers != nullptr) regTable->RemoveLiteral(literal);
}

void CFG::InsertIntoEntry(IRInst* inst) {
    if (entry != nullptr) entry->OnInsertInstruction(inst);
}

IRInst* CFG::EntryDeclarationMarker() const { return entry != nullptr ? entry->marker : nullptr; }

// Linked programs (a program list of more than one program) renumber their
// registers into one space.
bool CFG::InputListNotEmpty() const { return compiler->programCount > 1; }

uint32_t CFG::ResourceDimension(uint32_t index) const {
    // The index is checked against resourceCount because the table has one allocated entry even
    // when the count is 0.
    return resourceTable != nullptr && index < resourceCount ? resourceTable[index].dimension : 0u;
}

BlockBase* CFG::EntryBlock() const { return entry; }
BlockBase* CFG::ExitBlock() const { return exit; }

bool CFG::IsAllocatableRootDef(const IRInst* inst) const {
    // The flag is tested first because it marks operand 0 as naming a physical register; without
    // it the number could be a temporary's and mean nothing to the allocatable set.
    return inst->TestFlagBit(kFlagGivenRegister) && IsRegisterAllocatable(inst->ops[0].number);
}

bool CFG::InEntryFunction(const BlockBase* block) const {
    const Block* b = static_cast<const Block*>(block);
    // A missing block, or one with no function entry set, counts as part of the entry function.
    return b == nullptr || b->functionEntry == nullptr || b->functionEntry->IsEntry();
}

} // namespace sc
