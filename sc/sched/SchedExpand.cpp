// Dot-product and multiply-add expansion while a group fills: when a dot
// product (or a multiply-add) does not fit, the machine model builds one
// product as a single-slot instruction that issues at once, and the
// instruction is rebuilt in place as the smaller operation that adds the
// product's result (a DOT4 becomes a three-term sum plus the piece, and so
// on down to a multiply-add). The remainder waits one latency for the
// piece and may be expanded again. The instruction keeps its id, register,
// flags and readers; only its opcode and sources change.

#include "sc/core/Compiler.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/CFG.h"
#include "sc/sched/MachineModel.h"
#include "sc/sched/SchedUtil.h"
#include "sc/sched/Scheduler.h"

namespace sc {

using namespace sched;

namespace {

// Bit patterns of the floats 1.0 and 0.0. They are used as literal factors in the eight-source dot
// products, where a pair of sources has to stand for "piece times one" or for nothing at all.
constexpr uint32_t kFloatOne = 0x3f800000;
constexpr uint32_t kFloatZero = 0;

// A selector packs one source channel per byte, byte i serving channel or product i. i must stay
// in 0..3, since a shift by 32 is undefined.
uint32_t ByteOf(uint32_t selector, uint32_t i) { return selector >> (8 * i) & 0xFF; }
uint32_t WithByte(uint32_t selector, uint32_t i, uint32_t b) {
    return (selector & ~(0xFFu << (8 * i))) | ((b & 0xFF) << (8 * i));
}

// The products after `taken` move down one byte; the last byte of the
// remaining ones (remaining = products before the split) becomes unused.
uint32_t CloseUp(uint32_t selector, uint32_t taken, uint32_t products) {
    // With selector bytes 0,1,2,3, taken = 1 and products = 4, byte 1 becomes 2, byte 2 becomes 3
    // and byte 3 becomes 4, giving 0,2,3,4. Moving upward from taken reads each byte before it is
    // overwritten.
    for (uint32_t i = taken; i + 1 < products; ++i) selector = WithByte(selector, i, ByteOf(selector, i + 1));
    if (products > 0) selector = WithByte(selector, products - 1, 4);
    return selector;
}

// Operand records keep their place; the definition moves through the use
// lists.
void SetSource(IRInst* inst, uint32_t k, IRInst* def, uint32_t selector, Compiler* c) {
    Rebind(inst, k, def, c);
    IROperand* o = inst->GetOperand(k);
    o->selector = selector;
    // The old source's modifiers must not carry over to the piece's result; a leftover negate
    // would flip its sign.
    o->modifiers = 0;
}

// The record is copied by value first, then Rebind sets the definition of the target operand. The
// whole-record assignment would overwrite that definition, so it is saved and put back. The source
// operand stays bound; callers overwrite or drop it.
void CopySource(IRInst* inst, uint32_t to, uint32_t from, Compiler* c) {
    IROperand record = *inst->GetOperand(from);
    Rebind(inst, to, record.def, c);
    IROperand* o = inst->GetOperand(to);
    const IRInst* def = o->def;
    *o = record;
    o->def = const_cast<IRInst*>(def);
}

bool IsMulPiece(uint32_t op) { return op == Op(IROp::MUL_V) || op == Op(IROp::SCALAR_MUL) || op == Op(IROp::MUL_PREV); }

// Whether the rewrite knows how the instruction takes the model's piece:
// a channel of a splittable vector operation, the product of a
// multiply-add, or one product of a dot product.
bool ExpansionKnown(Compiler* c, const IRInst* inst, const IRInst* piece) {
    const uint32_t op = inst->Opcode(), pieceOp = piece->Opcode();
    // Equal input counts tell a split-off channel, which has the same sources as the instruction,
    // from a product piece.
    if (IRInst::IsSplittableVectorOp(c, inst) && RealInputs(piece) == RealInputs(inst)) return true;
    if (op == Op(IROp::MULADD_V) && IsMulPiece(pieceOp)) return true;
    if (pieceOp == Op(IROp::DOT3_V)) return true;
    return op == Op(IROp::DOT3_V) || op == Op(IROp::DOT4_V) || op == Op(IROp::IR_DP3ADD) || op == Op(IROp::DOT2ADD_V) ||
           op == Op(IROp::DOT4_8S) || op == Op(IROp::DOT4IEEE_8S);
}

} // namespace

// Returns the node of the new piece, with n already rebuilt to read it, or null when nothing was
// expanded. Only the low two bits of kind matter, and only for the eight-source dot products,
// where they name the pair that receives the piece.
SchedNode* Scheduler::ExpandSpecial(SchedNode* n, int32_t kind) {
    if (static_cast<uint32_t>(expansionCount) >= kNoTuningLimit) return nullptr;
    IRInst* inst = n->inst;
    const uint32_t inputs = RealInputs(inst);
    for (uint32_t k = 1; k <= inputs; ++k) {
        const IRInst* d = inst->GetParm(k);
        if (d == nullptr || !d->IsProjectionType73()) continue;
        if (!ConstantsFitLocks(inst)) return nullptr;
        // ConstantsFitLocks looks at the whole instruction, so one such source is enough to ask
        // and the rest need no second call.
        break;
    }
    int32_t component = 0, channel = 0;
    IRInst* piece = model->ExpandDot(inst, &component, &channel);
    if (piece == nullptr || !ExpansionKnown(compiler, inst, piece)) return nullptr;
    ++expansionCount;
    SchedNode* q = NewNodeLike(piece, n, n->earliestCycle);
    const uint32_t comp = static_cast<uint32_t>(component) & 7;
    const uint32_t ch = static_cast<uint32_t>(channel) & 3;

    // Counterpart of UncountNode. The model has to forget n while it still has its old opcode and
    // class, and count it again once the rewrite is complete; otherwise its totals would mix two
    // shapes of the same node.
    auto reclassify = [&]() {
        n->slotClass = static_cast<int8_t>(model->GetSlotClass(inst));
        n->flexible = Opt(48) && model->IsFlexible(n) ? 1 : 0;
        model->AdjustNode(n);
        model->CountNode(n);
    };
    // Call this after the opcode is final, because the latency depends on the rewritten
    // instruction, and after any loop over n's predecessors, so that the new edge is not itself
    // moved to q.
    auto resultEdge = [&](int32_t operand, uint32_t pieceChannel) {
        SchedEdge* e = SchedEdge::Create(PhaseArena());
        e->from = q;
        e->to = n;
        e->kind = kEdgeData;
        e->operand = operand;
        e->subOperand = 0;
        e->latency = EdgeLatency(piece, inst, operand, kEdgeData);
        StoreFlags(e->channels, ChannelBit(pieceChannel));
        q->Succs()->PushBack(PhaseArena(), e);
        n->Preds()->PushBack(PhaseArena(), e);
        q->pendingReaders[pieceChannel] = 1;
        ++n->pendingPreds;
        // The bound is only ever raised: at cycle 10 with latency 4, n waits until at least 14, or
        // later if it already had to.
        if (cycle + e->latency > n->earliestCycle) n->earliestCycle = cycle + e->latency;
    };

    if (IRInst::IsSplittableVectorOp(compiler, inst) && RealInputs(piece) == inputs) {
        model->UncountNode(n);
        SplitChannel(n, q, static_cast<int32_t>(ch), compiler);
        reclassify();
        return q;
    }

    // The prior value stays last through the opcode changes.
    IRInst* prior = PriorValueDef(inst);
    // Read before the prior value is dropped, while SourceCount() still indexes it. Its index can
    // change: a two-source dot product gains an added term as source 3, and the prior value then
    // goes behind it.
    uint32_t priorSelector = HasPriorValue(inst) ? inst->GetSwizzleWord(inst->SourceCount()) : kSwizzleNone;
    const bool hadPrior = HasPriorValue(inst);
    auto detachPrior = [&]() { DropPriorValue(inst, compiler); };
    auto attachPrior = [&]() {
        if (!hadPrior) return;
        inst->SetPriorValueParm(prior, UseLists(compiler), compiler);
        inst->GetOperand(inst->SourceCount())->selector = priorSelector;
    };
    const uint32_t op = inst->Opcode();
    const uint32_t pieceOp = piece->Opcode();

    if (op == Op(IROp::MULADD_V) && IsMulPiece(pieceOp)) {
        model->UncountNode(n);
        detachPrior();
        // a*b+c becomes piece+c, so c moves down to source 2 and the piece takes source 1.
        CopySource(inst, 2, 3, compiler);
        inst->SetOpcode(Op(IROp::ADD_V));
        SetSource(inst, 1, piece, Broadcast(ch), compiler);
        inst->ClearSourceChannelsOfUnwritten();
        attachPrior();
        // Edges of the two factors now belong to the piece, and c's edge follows it from operand 3
        // to 2. Walking backwards keeps the index valid when an edge leaves the list.
        for (uint32_t i = n->NumPreds(); i-- > 0;) {
            SchedEdge* e = n->Pred(i);
            if (e->operand == 1 || e->operand == 2) {
                MoveEdgeTo(e, q, PhaseArena());
            } else if (e->operand == 3) {
                e->operand = 2;
            }
        }
        resultEdge(1, ch);
        reclassify();
        return q;
    }

    model->UncountNode(n);
    const uint32_t s1 = inst->GetSwizzleWord(1), s2 = inst->GetSwizzleWord(2);
    if (pieceOp == Op(IROp::DOT3_V)) {
        detachPrior();
        // The product in byte 3 is what stays here: the result is a.w*b.w plus the three-term
        // piece. Broadcasting lets whichever channel is written read that one product.
        const uint32_t w1 = Broadcast(ByteOf(s1, 3) & 3), w2 = Broadcast(ByteOf(s2, 3) & 3);
        inst->SetOpcode(Op(IROp::MULADD_V));
        inst->GetOperand(1)->selector = w1;
        inst->GetOperand(2)->selector = w2;
        SetSource(inst, 3, piece, Broadcast(0), compiler);
        attachPrior();
        InheritFetchEdge(n, q);
        resultEdge(3, 0);
        reclassify();
        return q;
    }
    if (op == Op(IROp::DOT3_V) || op == Op(IROp::DOT4_V) || op == Op(IROp::IR_DP3ADD) || op == Op(IROp::DOT2ADD_V)) {
        // products is the number of products before the split, next the smaller opcode, and slot
        // the channel where that opcode reads its added term. For IR_DP3ADD and DOT2ADD_V source 3
        // already holds an added term that the piece replaces, so the piece must include it.
        uint32_t products = 0, next = 0, slot = 3;
        if (op == Op(IROp::DOT3_V)) products = 3, next = Op(IROp::DOT2ADD_V), slot = 2;
        if (op == Op(IROp::DOT4_V)) products = 4, next = Op(IROp::IR_DP3ADD), slot = 3;
        if (op == Op(IROp::IR_DP3ADD)) products = 3, next = Op(IROp::DOT2ADD_V), slot = 2;
        if (op == Op(IROp::DOT2ADD_V)) products = 2, next = Op(IROp::MULADD_V), slot = 3;
        detachPrior();
        // Both factors close up at the same product, which keeps the remaining pairs matched.
        const uint32_t c1 = CloseUp(s1, comp, products), c2 = CloseUp(s2, comp, products);
        inst->SetOpcode(next);
        if (op == Op(IROp::DOT2ADD_V)) {
            // After closing up, the one product left is in byte 0 whichever of the two was taken.
            inst->GetOperand(1)->selector = Broadcast(ByteOf(c1, 0) & 3);
            inst->GetOperand(2)->selector = Broadcast(ByteOf(c2, 0) & 3);
            SetSource(inst, 3, piece, Broadcast(ch), compiler);
        } else {
            inst->GetOperand(1)->selector = c1;
            inst->GetOperand(2)->selector = c2;
            SetSource(inst, 3, piece, OnlyChannel(slot, ch), compiler);
        }
        attachPrior();
        InheritFetchEdge(n, q);
        resultEdge(3, ch);
        reclassify();
        return q;
    }
    if (op == Op(IROp::DOT4_8S) || op == Op(IROp::DOT4IEEE_8S)) {
        // Sources come in pairs: pair p is sources 2p+1 and 2p+2, read at channel p. The piece
        // consumed pair c, but its result goes into pair k, so when they differ pair k's factors
        // first move to c's place.
        const uint32_t k = static_cast<uint32_t>(kind) & 3;
        const uint32_t c = comp & 3;
        const bool muladdPiece = pieceOp == Op(IROp::MULADD_V) || pieceOp == Op(IROp::MULADD_IEEE);
        detachPrior();
        // The piece's pair (and for a multiply-add piece the added term)
        // feeds the piece; pair k's edges follow its factors to pair c.
        for (uint32_t i = n->NumPreds(); i-- > 0;) {
            SchedEdge* e = n->Pred(i);
            if (e->kind != kEdgeData || e->subOperand != 0) continue;
            const int32_t o = e->operand;
            if (o == static_cast<int32_t>(2 * c + 1) || o == static_cast<int32_t>(2 * c + 2) ||
                (muladdPiece && o == static_cast<int32_t>(2 * k + 3))) {
                MoveEdgeTo(e, q, PhaseArena());
            } else if (c != k && (o == static_cast<int32_t>(2 * k + 1) || o == static_cast<int32_t>(2 * k + 2))) {
                // With c = 0 and k = 2, operands 5 and 6 become 1 and 2, matching the source
                // copies below.
                e->operand = o - static_cast<int32_t>(2 * k) + static_cast<int32_t>(2 * c);
            }
        }
        if (c != k) {
            for (uint32_t f = 1; f <= 2; ++f) {
                const uint32_t from = 2 * k + f, to = 2 * c + f;
                // A factor in pair k is read through byte k, but in pair c through byte c. The
                // channel is fetched from the old byte and placed in the new one. This must
                // precede the writes to pair k below.
                const uint32_t read = ByteOf(inst->GetSwizzleWord(from), k);
                CopySource(inst, to, from, compiler);
                inst->GetOperand(to)->selector = OnlyChannel(c, read);
            }
        }
        CFG* graph = cfg;
        const uint32_t ones[4] = {kFloatOne, kFloatOne, kFloatOne, kFloatOne};
        const uint32_t zeros[4] = {kFloatZero, kFloatZero, kFloatZero, kFloatZero};
        SetSource(inst, 2 * k + 1, piece, OnlyChannel(k, ch), compiler);
        // Pair k now contributes piece * 1.0. The negate is cleared because one left from the old
        // factor would make it -1.0.
        inst->SetSourceLiteralKind(graph, 2 * k + 2, 2, ones, compiler);
        inst->GetOperand(2 * k + 2)->selector = OnlyChannel(k, k);
        inst->GetOperand(2 * k + 2)->modifiers &= ~kModNeg;
        // The multiply-add piece already contains the term from source 7, so pair 3 becomes 0 * 0
        // to avoid adding it twice.
        if (muladdPiece && k == 2) {
            for (uint32_t s = 7; s <= 8; ++s) {
                inst->SetSourceLiteralKind(graph, s, 2, zeros, compiler);
                inst->GetOperand(s)->selector = OnlyChannel(3, 3);
                inst->GetOperand(s)->modifiers &= ~kModNeg;
            }
        }
        int32_t operand = static_cast<int32_t>(2 * k + 1);
        // Only pair 0 and the piece remain, so the sum shrinks to a three-source multiply-add.
        // Selectors are read before the opcode changes; source 3 holds its channel in byte 1, as
        // pair 1 does.
        if (k == 1) {
            const uint32_t a = Broadcast(ByteOf(inst->GetSwizzleWord(1), 0) & 3);
            const uint32_t b = Broadcast(ByteOf(inst->GetSwizzleWord(2), 0) & 3);
            const uint32_t p = Broadcast(ByteOf(inst->GetSwizzleWord(3), 1) & 3);
            inst->SetOpcode(op == Op(IROp::DOT4_8S) ? Op(IROp::MULADD_V) : Op(IROp::MULADD_IEEE));
            // Surplus sources are unbound before srcCount shrinks, so no definition keeps a use by
            // an operand that is no longer counted.
            for (uint32_t s = inst->SourceCount(); s > 3; --s) Rebind(inst, s, nullptr, compiler);
            inst->srcCount = 3;
            inst->GetOperand(1)->selector = a;
            inst->GetOperand(2)->selector = b;
            inst->GetOperand(3)->selector = p;
            operand = 3;
        }
        attachPrior();
        if (k == 1) inst->ClearSourceChannelsOfUnwritten();
        resultEdge(operand, ch);
        reclassify();
        return q;
    }
    return q;
}

} // namespace sc
