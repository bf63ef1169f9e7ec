// The block base class: construction and lifetime, the instruction list,
// the two-sided edge operations that keep successor and predecessor arrays
// reciprocal, edge and instruction queries, and dominator queries.

#include "sc/graph/Block.h"

#include <cstring>
#include <initializer_list>
#include <new>

#include "sc/core/IRInst.h"
#include "sc/graph/CFG.h"

namespace sc {

namespace {

// The block's own arrays are not arena objects: only their words go back.
void ReleaseWords(GrowArray*& a) {
    if (a == nullptr) return;
    // Only the word storage is handed back. The GrowArray object itself sits inside the block, so
    // it is never freed on its own.
    a->arena->Free(a->data);
    a = nullptr;
}

int32_t IndexOf(const GrowArray* a, const Block* b) {
    // Null is refused up front because an array may hold null entries, and a search for null would
    // otherwise match such a hole. Otherwise the first match wins.
    if (b == nullptr) return -1;
    for (uint32_t i = 0; i < a->Size(); ++i)
        if (a->PtrAt<Block>(i) == b) return static_cast<int32_t>(i);
    return -1;
}

uint32_t CountNonNull(const GrowArray* a) {
    uint32_t n = 0;
    // Holes are skipped, so the count can be lower than Size(). For {A, null, B} it gives 2 while
    // IndexOf puts B at position 2; loops over positions must therefore run to Size(), not to this
    // count.
    for (uint32_t i = 0; i < a->Size(); ++i)
        if (a->Get(i) != 0) ++n;
    return n;
}

void RemoveEntry(GrowArray* a, const Block* b) {
    const int32_t i = IndexOf(a, b);
    if (i >= 0) a->RemoveAt(static_cast<uint32_t>(i));
}

// Overwrites in place, so the other entries keep their positions. Branch order and the phi sources
// tied to predecessor positions depend on that.
void SetEntry(GrowArray* a, uint32_t i, const Block* b) { *a->At(i) = reinterpret_cast<Word>(b); }

bool ClassIn(int32_t c, std::initializer_list<int32_t> set) {
    for (int32_t x : set)
        if (x == c) return true;
    return false;
}

bool IsPhi(const IRInst* inst) { return inst->Opcode() == Op(IROp::IR_PHI_NODE); }

} // namespace

Block::Block(Compiler* c) : DListNode(), BlockBase(), compiler(c) {
    // The serial is taken from the compiler, so it is set even when there is no graph; id then
    // stays 0. The graph field is not set here, and Remove gives an id back only when that field
    // is non-null.
    serial = c->blockSerial++;
    InitLists();
    if (CFG* g = CFG::Of(c)) id = g->AllocBlockId();
}

Block::Block(const Block& o)
    : DListNode(), BlockBase(), flags(o.flags), compiler(o.compiler), graph(o.graph), loopDepth(o.loopDepth),
      scratchA(o.scratchA), functionEntry(o.functionEntry), scratchB(o.scratchB), level(o.level) {
    // A copy gets its own serial and, below, its own id, since both identify a block. Edges,
    // instructions and dominator links are not copied: InitLists gives the copy empty arrays and
    // new sentinels.
    serial = compiler->blockSerial++;
    byteFlags[0] = o.byteFlags[0];
    byteFlags[1] = o.byteFlags[1];
    InitLists();
    if (graph != nullptr) id = graph->AllocBlockId();
}

void Block::InitLists() {
    Arena* arena = compiler->irArena;
    GrowArray* own = reinterpret_cast<GrowArray*>(arrayStorage_);
    GrowArray** const lists[kOwnArrays] = {&recordedRegs, &savedValues, &thirdArray, &succs,
                                           &preds,        &domChildren, &frontier};
    // Constructs each array in its own slot of the block's storage, in the order of the table:
    // recordedRegs in slot 0, succs in slot 3, frontier in slot 6. The slot count and the table
    // must change together.
    for (uint32_t i = 0; i < kOwnArrays; ++i) *lists[i] = new (own + i) GrowArray(arena);
    // Outgrowing these words is safe: the arena's Free ignores them, as
    // they never start an allocation.
    GrowArray* const edges[2] = {succs, preds};
    for (uint32_t i = 0; i < 2; ++i) {
        // Lends the edge arrays their first words from the block. Only data and capacity change,
        // so both arrays still start empty.
        edges[i]->data = edgeWords_[i];
        edges[i]->capacity = GrowArray::kFirstCapacity;
    }
    head = IRInst::Create(IROp::IR_ENTRY, compiler);
    tail = IRInst::Create(IROp::IR_EXIT, compiler);
    // Head then tail is the empty state, and head->next == tail is the test for it elsewhere. The
    // list's Append works on plain nodes, so the sentinels get their block by hand below.
    insts.Append(head);
    insts.Append(tail);
    head->block = this;
    tail->block = this;
}

Block::~Block() {
    // Neighbours are not visited: their edge entries and idom links to this block must be gone
    // before it is destroyed.
    ReleaseWords(preds);
    ReleaseWords(succs);
    ReleaseWords(domChildren);
    ReleaseWords(frontier);
    ReleaseWords(savedValues);
    ReleaseWords(recordedRegs);
}

Block* Block::Clone() const { return ArenaNew<Block>(compiler->irArena, *this); }

void Block::Remove() {
    // The id and the list links are read from the block, so both steps must come before Delete.
    // Edges are left alone; callers detach them first, as RemoveBypassed does.
    if (graph != nullptr) graph->ReleaseBlockId(id);
    Unlink();
    prev = next = nullptr;
    Delete(1);
}

bool Block::RemoveBypassed(Block* pred, Block* succ) {
    if (succ != nullptr && succ->idom == this) succ->idom = idom;
    // Must run before Remove, which does not touch edges and would leave pred and succ pointing at
    // a deleted block.
    BypassEdges(pred, succ);
    Remove();
    return true;
}

// ---- Instructions. ----

void Block::AppendInst(IRInst* inst) {
    // Inserting before the tail sentinel keeps it last; in an empty block the instruction lands
    // right after head.
    inst->InsertBefore(tail);
    inst->block = this;
}

void Block::PrependInst(IRInst* inst) {
    // Lands above any phis. Use InsertAfterPhis when the phis have to stay at the top.
    inst->InsertAfter(head);
    inst->block = this;
}

void Block::InsertInstAfter(IRInst* pos, IRInst* inst) {
    // pos must belong to this block and must not be the tail sentinel: the instruction is marked
    // as this block's whatever list pos is in.
    inst->InsertAfter(pos);
    inst->block = this;
}

void Block::InsertInstBefore(IRInst* pos, IRInst* inst) {
    inst->InsertBefore(pos);
    inst->block = this;
}

void Block::InsertAfterPhis(IRInst* inst) {
    IRInst* first = static_cast<IRInst*>(head->next);
    if (first == tail || !IsPhi(first)) {
        PrependInst(inst);
        return;
    }
    DListNode* n = first;
    for (; n != tail; n = n->next) {
        const IRInst* i = static_cast<IRInst*>(n);
        // Stops only at a placed instruction that is neither a phi nor of class 29, so unplaced
        // instructions are passed over too. If none is found, n ends at tail and the instruction
        // goes to the end of the block.
        if (i->TestFlagBit(kFlagInBlock) && !IsPhi(i) && i->OpClass() != 29) break;
    }
    InsertInstBefore(static_cast<IRInst*>(n), inst);
}

IRInst* Block::FirstInst() const { return head->next != tail ? static_cast<IRInst*>(head->next) : nullptr; }
IRInst* Block::LastInst() const { return tail->prev != head ? static_cast<IRInst*>(tail->prev) : nullptr; }

// Calls f for every placed instruction between the sentinels; stops when f
// answers true and answers whether it did.
template <typename F>
static bool AnyPlaced(const Block* b, F&& f) {
    // The step to the next node is taken after f returns, so f must not unlink the instruction it
    // is given.
    for (DListNode* n = b->head->next; n != nullptr && n != b->tail; n = n->next) {
        const IRInst* i = static_cast<IRInst*>(n);
        if (i->TestFlagBit(kFlagInBlock) && f(i)) return true;
    }
    return false;
}

// Unplaced instructions and phis count here, so this can be true while CountInstructions gives 0.
bool Block::HasInstructions() const { return head->next != tail; }

IRInst* Block::FirstNonPhiInst() const {
    // Unlike the AnyPlaced queries, this does not test kFlagInBlock and may return an unplaced
    // instruction.
    for (DListNode* n = head->next; n != tail; n = n->next)
        if (!IsPhi(static_cast<IRInst*>(n))) return static_cast<IRInst*>(n);
    return nullptr;
}

uint32_t Block::CountInstructions() const {
    uint32_t count = 0;
    AnyPlaced(this, [&](const IRInst* i) {
        if (!IsPhi(i) && i->OpClass() != 29 && i->OpClass() != 30) ++count;
        // Answering false keeps AnyPlaced going to the end, which turns the search into a full
        // count.
        return false;
    });
    return count;
}

uint32_t Block::CountMachineInstructions() const {
    uint32_t count = 0;
    AnyPlaced(this, [&](const IRInst* i) {
        if (ClassIn(i->OpClass(),
                    {6, 7, 8, 11, 21, 51, 52, 53, 54, 15, 16, 17, 18, 19, 22, 38, 20, 36, 37, 39, 41, 43, 48, 49}))
            ++count;
        return false;
    });
    return count;
}

bool Block::HasFetchOrMemoryInstruction() const {
    return AnyPlaced(this, [](const IRInst* i) {
        if (ClassIn(i->OpClass(), {20, 36, 37, 38, 39, 41, 43, 48, 49})) return true;
        // Outside the listed classes, an instruction still qualifies by the type of operand 0,
        // except for KILLGE_UINT. Phis are ruled out on this route.
        return !IsPhi(i) && i->ops[0].type == 49 && i->Opcode() != Op(IROp::KILLGE_UINT);
    });
}

bool Block::WritesSRRegister() const {
    return AnyPlaced(this, [](const IRInst* i) { return !IsPhi(i) && i->ops[0].type == kRegTypeSR; });
}

bool Block::HasKillFetch() const {
    // The flag settles the answer without a walk. It is also set for KN register writes, so true
    // does not prove that a texture-kill fetch is in the list.
    if ((flags & kBlockKillFetch) != 0) return true;
    return AnyPlaced(this, [](const IRInst* i) { return i->Opcode() == Op(IROp::FETCHTEXTUREMAPKILL); });
}

int32_t Block::GetLoopStartSource() const {
    int32_t result = 0;
    AnyPlaced(this, [&](const IRInst* i) {
        if (i->Opcode() != Op(IROp::IR_LOOP_START)) return false;
        const IRInst* def = i->GetParm(1);
        // Takes the register number from the defining instruction's operand 0 when there is one,
        // else from the loop start's own source. Only the first placed IR_LOOP_START counts;
        // without one the result is 0.
        result = def != nullptr ? def->ops[0].number : i->ops[1].number;
        return true;
    });
    return result;
}

// Goes by name, so a new block kind that does not override GetName would pass as SIMPLE.
bool Block::IsSimple() const { return std::strcmp(GetName(), "SIMPLE") == 0; }

// ---- Edges. ----

void Block::AddEdge(Block* from, Block* to) {
    // Keeps an edge from being entered twice. Only the predecessor array of the target is
    // consulted.
    if (IsPredecessorOf(from, to)) return;
    from->succs->PushBackPtr(to);
    to->preds->PushBackPtr(from);
}

void Block::RemoveEdge(Block* from, Block* to) {
    RemoveEntry(from->succs, to);
    RemoveEntry(to->preds, from);
}

void Block::ReplaceSucc(Block* b, Block* c) {
    const int32_t i = SuccIndex(b);
    if (i < 0) return;
    // c takes b's slot, so the order of this block's branches is kept. On c's side this block is
    // appended as the last predecessor unless already there; no phi is adjusted in b or c.
    SetEntry(succs, static_cast<uint32_t>(i), c);
    RemoveEntry(b->preds, this);
    if (c->PredIndex(this) < 0) c->preds->PushBackPtr(this);
}

void Block::ReplacePred(Block* b, Block* c) {
    const int32_t i = PredIndex(b);
    if (i < 0) return;
    // The mirror of ReplaceSucc: c takes b's predecessor slot, so the phi source that belonged to
    // b now belongs to c.
    SetEntry(preds, static_cast<uint32_t>(i), c);
    RemoveEntry(b->succs, this);
    if (c->SuccIndex(this) < 0) c->succs->PushBackPtr(this);
}

void Block::ReplaceSuccEntry(Block* oldBlock, Block* newBlock) {
    const int32_t i = SuccIndex(oldBlock);
    // Changes one side only. The caller must bring newBlock's and oldBlock's predecessor arrays
    // into line, as BypassEdges and ReplaceRegion do for their edges.
    if (i >= 0 && newBlock != nullptr) SetEntry(succs, static_cast<uint32_t>(i), newBlock);
}

void Block::ReplacePredEntry(Block* oldBlock, Block* newBlock) {
    const int32_t i = PredIndex(oldBlock);
    if (i >= 0 && newBlock != nullptr) SetEntry(preds, static_cast<uint32_t>(i), newBlock);
}

// These three also edit one side only; RemoveEdge is the two-sided form.
void Block::RemoveSucc(Block* b) { RemoveEntry(succs, b); }
void Block::RemoveSuccAt(uint32_t i) { succs->RemoveAt(i); }
void Block::RemovePredAt(uint32_t i) { preds->RemoveAt(i); }

void Block::InsertBlockOnEdge(Block* b, Block* c) {
    const int32_t i = SuccIndex(b);
    const int32_t j = b->PredIndex(this);
    // Both halves of the edge are looked up before anything is written, so a missing half leaves
    // the graph unchanged.
    if (i < 0 || j < 0) return;
    SetEntry(succs, static_cast<uint32_t>(i), c);
    // c takes this block's slot among b's predecessors, so b's phi sources still line up without
    // being moved.
    SetEntry(b->preds, static_cast<uint32_t>(j), c);
    c->preds->PushBackPtr(this);
    c->succs->PushBackPtr(b);
}

void Block::ReplaceSuccAndLink(Block* b, Block* c, Block* d) {
    // With c and d as the two ends of a chain, this splices the chain into the edge to b. The old
    // predecessor entry in b is removed and d is appended, so b's predecessor order can change.
    ReplaceSucc(b, c);
    AddEdge(d, b);
}

void Block::BypassEdges(Block* b, Block* c) {
    const bool keepsExitEdges = (compiler->cfg != nullptr && (compiler->cfg->flags & kGraphTranslated) != 0);
    if (c->IsExit() && !keepsExitEdges)
        RemoveEntry(b->succs, this);
    else
        b->ReplaceSuccEntry(this, c);
    RemoveEntry(preds, b);
    // Slots are reused on both sides. With b's successors {X, A} and c's predecessors {A, Y},
    // where A is this block, the result is {X, c} and {b, Y}. This half also runs in the EXIT
    // case, which is how EXIT keeps b.
    c->ReplacePredEntry(this, b);
    RemoveEntry(succs, c);
}

void Block::ReplaceRegion(Block* first, Block* last, Block* repl) {
    for (uint32_t i = 0; i < first->preds->Size(); ++i) {
        Block* p = first->preds->PtrAt<Block>(i);
        if (p == nullptr) continue;
        // Outside neighbours are redirected in place to repl, which collects them in the old
        // order. The arrays of first and last are not cleared, so the old region still points
        // outward.
        repl->preds->PushBackPtr(p);
        p->ReplaceSuccEntry(first, repl);
    }
    for (uint32_t i = 0; i < last->succs->Size(); ++i) {
        Block* s = last->succs->PtrAt<Block>(i);
        if (s == nullptr) continue;
        repl->succs->PushBackPtr(s);
        s->ReplacePredEntry(last, repl);
    }
}

Block* Block::GetSucc(uint32_t i) const { return succs->PtrAt<Block>(i); }
Block* Block::GetPred(uint32_t i) const { return preds->PtrAt<Block>(i); }
uint32_t Block::NumSuccs() const { return CountNonNull(succs); }
uint32_t Block::NumPreds() const { return CountNonNull(preds); }
int32_t Block::SuccIndex(const Block* b) const { return IndexOf(succs, b); }
int32_t Block::PredIndex(const Block* b) const { return IndexOf(preds, b); }

int32_t Block::PhiOperandIndex(const Block* b) const {
    // Source 0 is not a predecessor's value, so positions shift by one: the predecessor at
    // position 2 owns phi source 3.
    const int32_t i = PredIndex(b);
    return i >= 0 ? i + 1 : -1;
}

bool Block::IsPredecessorOf(const Block* a, const Block* b) { return b->PredIndex(a) >= 0; }

Block* Block::FindSimplePred() const {
    for (uint32_t i = 0; i < preds->Size(); ++i) {
        Block* p = GetPred(i);
        // ENTRY and, in the successor search, EXIT need their own tests because their names differ
        // from SIMPLE.
        if (p != nullptr && (p->IsSimple() || p->IsEntry())) return p;
    }
    return nullptr;
}

Block* Block::FindSimpleSucc() const {
    for (uint32_t i = 0; i < succs->Size(); ++i) {
        Block* s = GetSucc(i);
        if (s != nullptr && (s->IsSimple() || s->IsExit())) return s;
    }
    return nullptr;
}

Block* Block::FindUnmarkedSucc(int32_t mark) const {
    for (uint32_t i = 0; i < succs->Size(); ++i) {
        Block* s = GetSucc(i);
        // visitMark starts at -1, so a search with mark -1 passes over blocks that have not been
        // stamped yet.
        if (s != nullptr && s->visitMark != mark) return s;
    }
    return nullptr;
}

// Adds the child's entry only: the child's idom is not set and duplicates are not checked.
void Block::AddDomChild(Block* b) { domChildren->PushBackPtr(b); }
void Block::AddDominanceFrontier(Block* b) { frontier->PushBackPtr(b); }

// ---- Dominators. ----

bool Block::Dominates(const BlockBase* other) const {
    // Climbs the idom chain starting at other itself, so a block dominates itself. A null argument
    // gives false, and the answer is only as current as the idom links.
    for (const Block* b = static_cast<const Block*>(other); b != nullptr; b = b->idom)
        if (b == this) return true;
    return false;
}

Block* Block::NearestCommonDominator(Block* a, Block* b) {
    while (a != nullptr && b != nullptr && a != b) {
        if (a->Dominates(b)) return a;
        if (b->Dominates(a)) return b;
        // Neither dominates the other, so a common dominator must lie above both and each can step
        // up. With R over X and Y, and X over Z, the pair (Z, Y) becomes (X, R), and R is
        // returned.
        a = a->idom;
        b = b->idom;
    }
    // Null when either chain runs out before the two meet.
    return a == b ? a : nullptr;
}

Block* Block::Partner() const {
    if (IsIfFooter()) return static_cast<const IfFooterBlock*>(this)->header;
    if (IsLoopFooter()) return static_cast<const LoopFooterBlock*>(this)->header;
    if (IsPostLoopFooter()) return static_cast<const PostLoopFooterBlock*>(this)->header;
    if (IsIfHeader()) return static_cast<const IfHeaderBlock*>(this)->footer;
    if (IsLoopHeader()) return static_cast<const LoopHeaderBlock*>(this)->footer;
    return nullptr;
}

void Block::MarkDominatorPathFromPartner() {
    // The walk ends at this block or, if it is not on the partner's idom chain, at the chain's
    // root. Without a partner only this block is flagged.
    for (Block* b = Partner(); b != nullptr && b != this; b = b->idom) b->flags |= kBlockDominatorPath;
    flags |= kBlockDominatorPath;
}

// ---- Kind casts. ----

IfHeaderBlock* AsIfHeader(Block* b) {
    // The test is inherited, so an IF_HEADER_S block passes as well; the same holds for
    // IF_FOOTER_S in AsIfFooter.
    return b != nullptr && b->IsIfHeader() ? static_cast<IfHeaderBlock*>(b) : nullptr;
}
const IfHeaderBlock* AsIfHeader(const Block* b) {
    return b != nullptr && b->IsIfHeader() ? static_cast<const IfHeaderBlock*>(b) : nullptr;
}
IfFooterBlock* AsIfFooter(Block* b) {
    return b != nullptr && b->IsIfFooter() ? static_cast<IfFooterBlock*>(b) : nullptr;
}
LoopHeaderBlock* AsLoopHeader(Block* b) {
    // A block named REP_HEADER passes too: that name only reflects the repeat field of the same
    // class.
    return b != nullptr && b->IsLoopHeader() ? static_cast<LoopHeaderBlock*>(b) : nullptr;
}
const LoopHeaderBlock* AsLoopHeader(const Block* b) {
    return b != nullptr && b->IsLoopHeader() ? static_cast<const LoopHeaderBlock*>(b) : nullptr;
}
LoopFooterBlock* AsLoopFooter(Block* b) {
    return b != nullptr && b->IsLoopFooter() ? static_cast<LoopFooterBlock*>(b) : nullptr;
}
PostLoopFooterBlock* AsPostLoopFooter(Block* b) {
    return b != nullptr && b->IsPostLoopFooter() ? static_cast<PostLoopFooterBlock*>(b) : nullptr;
}
SubrEntryBlock* AsSubrEntry(Block* b) {
    // A null result covers both a null block and one of another kind; callers that must tell them
    // apart have to test b first.
    return b != nullptr && b->IsSubrEntry() ? static_cast<SubrEntryBlock*>(b) : nullptr;
}
CallBlock* AsCall(Block* b) { return b != nullptr && b->IsCall() ? static_cast<CallBlock*>(b) : nullptr; }

} // namespace sc
