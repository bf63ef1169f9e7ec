/*
 * Builds, copies, edits and removes the instructions of the intermediate code. Operand 0 is the
 * destination and operands 1 to srcCount are the sources: first the inputs the opcode declares,
 * then extra ones, with the destination's prior value last when kFlagPriorValue is set. A source
 * names a register record or, in SSA form, the defining instruction, whose use count and optional
 * use list must follow each change. Low-level setters leave that bookkeeping to the caller, while
 * SetParm and the removal methods do it on request. Use counts are read against a base held by the
 * graph.
 */
#include "sc/core/IRInst.h"

#include <cmath>
#include <cstring>
#include <new>

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"

namespace sc {

// Only the neg and abs bits come from o; the other modifier bits of this operand keep their
// values, which a plain assignment would overwrite.
void IROperand::CopyFrom(const IROperand& o) {
    reg = o.reg;
    def = o.def;
    number = o.number;
    type = o.type;
    selector = o.selector;
    modifiers = (modifiers & ~(kModNeg | kModAbs)) | (o.modifiers & (kModNeg | kModAbs));
}

void IROperand::CopyModifiers(const IROperand& o) {
    selector = o.selector;
    modifiers = (modifiers & ~(kModNeg | kModAbs)) | (o.modifiers & (kModNeg | kModAbs));
}

// The selector and the modifier bits other than neg and abs survive. Assign MakeEmptyOperand()
// instead where the swizzle must go back to identity too.
void IROperand::Reset() {
    reg = nullptr;
    def = nullptr;
    number = -1;
    type = kRegTypeNone;
    modifiers &= ~(kModNeg | kModAbs);
}

IROperand MakeEmptyOperand() { return IROperand{nullptr, nullptr, -1, kRegTypeNone, kSwizzleIdentity, 0}; }

namespace {

// A null compiler, or one without a graph, is accepted here and reads as no graph, no flags and
// base 0 in the helpers below, so callers need no test of their own.
CFGBase* GraphOf(Compiler* c) { return c != nullptr ? c->cfg : nullptr; }
uint32_t GraphFlags(Compiler* c) {
    CFGBase* g = GraphOf(c);
    return g != nullptr ? g->flags : 0;
}
uint32_t GraphBase(const CFGBase* g) { return g != nullptr ? g->useCountBase : 0; }

bool UseListsKept(Compiler* c) { return (GraphFlags(c) & kGraphUseLists) != 0; }

// Removes the first occurrence of reader from def's use list; true when it
// was listed.
bool LeaveUseList(IRInst* def, IRInst* reader) {
    return def != nullptr && def->useList != nullptr && def->useList->Remove(reinterpret_cast<Word>(reader));
}

// Adds one entry per reading source without looking for duplicates: an instruction that reads def
// twice is listed twice, and LeaveUseList takes out one entry per call.
void JoinUseList(IRInst* def, IRInst* reader) {
    if (def != nullptr && def->useList != nullptr) def->useList->PushBackPtr(reader);
}

} // namespace

// InitFields writes the operands, the counts, the use list and the output
// modifiers, so the list leaves them to it rather than writing them twice.
IRInst::IRInst(uint32_t opcode, Compiler* compiler)
    : desc(GetOpInfo(opcode)), block(nullptr), valueRecords(nullptr), rare(nullptr), flagWords{}, valueNumber(0),
      id(compiler != nullptr ? compiler->NextInstructionId() : 0), visitStamp(0), useCount(0), recordPhase(0),
      writtenChannels(0), placedChannels(0) {
    // The list links start null (DListNode).
    SetFlagBit(kFlagInBlock);
    // Runs after desc is set, because it asks whether this opcode is scalar-only, and before the
    // use list is made, because it sets useList to null.
    InitFields(compiler);
    if (desc != nullptr) desc->Init(this, compiler);
    // UseListsKept is false for a null compiler, so the dereference after it is reached only with
    // a compiler that has a graph.
    if (UseListsKept(compiler) && compiler->phaseArena != nullptr) useList = GrowArray::Create(compiler->phaseArena);
    // The graph's flags are only ever added to here: they record that such an instruction was
    // created, and removing it later does not clear them.
    if (CFGBase* g = GraphOf(compiler)) {
        int32_t cls = OpClass();
        if (cls == 20 || cls == 36 || cls == 37 || opcode == Op(IROp::CB_LOAD))
            g->flags |= kGraphHasTexture;
        else if ((cls >= 39 && cls <= 43) || opcode == Op(IROp::IMMED_CONST_BUFFER))
            g->flags |= kGraphHasMemory;
    }
}

// The block carries an arena header because Rare() later finds the arena through ArenaOf(this).
IRInst* IRInst::Create(uint32_t opcode, Compiler* compiler) {
    void* mem = ArenaNewWithHeader(sizeof(IRInst), compiler->irArena);
    return new (mem) IRInst(opcode, compiler);
}

// Leaves desc, flags, id, use count and block alone. It can therefore run again on an existing
// instruction, but it drops the use list pointer, and operands in overflow records are not reset.
void IRInst::InitFields(Compiler* compiler) {
    dstCount = 0;
    srcCount = 0;
    useList = nullptr;
    auxCode = 0;
    ops[0].reg = nullptr;
    ops[0].def = nullptr;
    ops[0].number = -1;
    ops[0].type = kRegTypeNone;
    ops[0].selector = 0;
    ops[0].modifiers = 0;
    const bool scalar = IsScalarOnlyOp(compiler, this);
    for (uint32_t i = 1; i < kInlineOperands; ++i) {
        IROperand& o = ops[i];
        o.reg = nullptr;
        o.def = nullptr;
        o.number = -1;
        o.type = kRegTypeNone;
        o.modifiers = 0;
        // A scalar-only opcode reads w of its first source and x of the rest.
        o.selector = !scalar ? kSwizzleIdentity : (i == 1 ? 0x03030303u : 0u);
    }
    clamp = 0;
    outputScale = 0;
    // The opcode-dependent words read zero: a new instruction has no
    // out-of-line part, a re-initialised one keeps its other parts.
    if (rare != nullptr) std::memset(rare->area, 0, sizeof(rare->area));
}

// Makes this instruction a copy of s while its id, use count and placement stay its own. The use
// list is shared by pointer, not duplicated. s must be another instruction, since the out-of-line
// part is dropped before that of s is read.
void IRInst::CopyFields(const IRInst& s, Compiler* compiler) {
    useList = s.useList;
    flagWords[0] = s.flagWords[0];
    flagWords[1] = s.flagWords[1];
    dstCount = s.dstCount;
    srcCount = s.srcCount;
    desc = s.desc;
    for (uint32_t i = 0; i < kInlineOperands; ++i) ops[i] = s.ops[i];
    auxCode = s.auxCode;
    clamp = s.clamp;
    outputScale = s.outputScale;
    valueNumber = s.valueNumber;
    visitStamp = s.visitStamp;
    valueRecords = s.valueRecords;
    placedChannels = s.placedChannels;
    // Cleared first so that Rare() inside CopyRare makes a new part. Otherwise the copy would
    // write into the part already attached, and a source without one would leave old data behind.
    rare = nullptr;
    if (s.rare != nullptr) CopyRare(s, compiler);
    recordPhase = s.recordPhase;
    writtenChannels = s.writtenChannels;
    // The list links and the block stay this instruction's own: copying
    // another instruction's placement would corrupt both lists.
}

// Requires s.rare to be set. Scalar members and the two word areas are copied by value, the lists
// are rebuilt, and pointers such as the sampler are shared with s.
void IRInst::CopyRare(const IRInst& s, Compiler* compiler) {
    const IRInstRare* from = s.rare;
    IRInstRare* to = Rare();
    to->sampler = from->sampler;
    to->spillIndex = from->spillIndex;
    to->constantSource = from->constantSource;
    to->slot = from->slot;
    to->slotKind = from->slotKind;
    std::memcpy(to->area, from->area, sizeof(to->area));
    std::memcpy(to->scratch, from->scratch, sizeof(to->scratch));
    // Source k sits in operand k, so overflow records are in use only once srcCount reaches
    // kInlineOperands. Below that, any records s still has are leftovers and are not copied.
    if (from->overflow != nullptr && s.srcCount >= static_cast<int32_t>(kInlineOperands)) {
        // Overflow records are the copy's own.
        to->overflow = GrowArray::Create(compiler->irArena);
        for (uint32_t k = 0; k < from->overflow->Size(); ++k) {
            const IROperand* src = from->overflow->PtrAt<IROperand>(k);
            IROperand* rec = ArenaNew<IROperand>(compiler->irArena, src != nullptr ? *src : MakeEmptyOperand());
            to->overflow->PushBackPtr(rec);
        }
    }
    // The attached records are shared; the list is the copy's own, so
    // that attaching to one does not attach to the other.
    if (from->attached != nullptr) {
        to->attached = GrowArray::Create(compiler->irArena);
        for (uint32_t i = 0; i < from->attached->Size(); ++i) to->attached->PushBackWord(from->attached->Get(i));
    }
}

// The copy is in no block and has no readers. Its sources are the same definitions, but their use
// counts and use lists are not told about the new reader; that is left to the caller.
IRInst* IRInst::Clone(Compiler* compiler, bool keepId) const {
    void* mem = ArenaNewWithHeader(sizeof(IRInst), compiler->irArena);
    // One copy of the whole record; then what CopyFields leaves alone
    // becomes the copy's own: the placement (list links and block), the
    // out-of-line part, the id and the use count.
    IRInst* copy = new (mem) IRInst(*this);
    // The copied links still point at the original's neighbours, and unlinking the copy with them
    // would disturb the original's list.
    copy->prev = nullptr;
    copy->next = nullptr;
    // Must be null before CopyRare: Rare() returns an existing part, so the copy would otherwise
    // write into the original's.
    copy->rare = nullptr;
    if (rare != nullptr) copy->CopyRare(*this, compiler);
    copy->id = keepId ? id : compiler->NextInstructionId();
    copy->useCount = 0;
    copy->block = nullptr;
    return copy;
}

// Swaps the description only and leaves the sources where they are. SetOpcode is the one to use
// when the number of declared inputs may differ.
void IRInst::SetOpInfo(uint32_t opcode) { desc = GetOpInfo(opcode); }

// Changes the opcode and shifts the sources past the declared inputs so that they still follow
// them. With 2 inputs, 4 sources and a new opcode of 3 inputs, sources 3 and 4 become 4 and 5,
// source 3 is emptied and srcCount becomes 5. Use counts and use lists are not touched.
void IRInst::SetOpcode(uint32_t opcode) {
    // Read before desc changes, since the number of declared inputs follows from the opcode.
    const int32_t oldInputs = NumInputs();
    desc = GetOpInfo(opcode);
    const int32_t newInputs = NumInputs();
    if (oldInputs == newInputs) return;
    // An instruction that has not received all its declared inputs yet has no extra sources, so
    // the difference is not allowed to go negative.
    const int32_t extra = srcCount > oldInputs ? srcCount - oldInputs : 0;
    const int32_t oldCount = srcCount;
    if (newInputs > oldInputs) {
        // Extra sources move up; the new input slots start empty.
        for (int32_t k = extra; k >= 1; --k) {
            // Goes from the last extra source to the first. Moving up in ascending order would
            // overwrite a source before it had been moved.
            uint32_t from = static_cast<uint32_t>(oldInputs + k);
            uint32_t to = static_cast<uint32_t>(newInputs + k);
            IROperand* src = GetOperand(from);
            IROperand rec = src != nullptr ? *src : MakeEmptyOperand();
            IROperand* dst = EnsureOperand(to, nullptr);
            if (dst != nullptr) *dst = rec;
        }
        for (int32_t k = oldInputs + 1; k <= newInputs; ++k)
            if (IROperand* o = GetOperand(static_cast<uint32_t>(k))) o->Reset();
    } else {
        // Moving down needs the ascending order for the same reason. From 3 inputs to 1 with 4
        // sources, source 4 moves to 2, and 3 and 4 are then emptied.
        for (int32_t k = 1; k <= extra; ++k) {
            uint32_t from = static_cast<uint32_t>(oldInputs + k);
            uint32_t to = static_cast<uint32_t>(newInputs + k);
            IROperand* src = GetOperand(from);
            IROperand* dst = GetOperand(to);
            if (src != nullptr && dst != nullptr) *dst = *src;
        }
        const int32_t newCount = newInputs + extra;
        for (int32_t k = newCount + 1; k <= oldCount; ++k)
            if (IROperand* o = GetOperand(static_cast<uint32_t>(k))) o->Reset();
    }
    srcCount = newInputs + extra;
}

// Creates the out-of-line part on first use. Code that only reads tests rare for null instead, so
// that asking a question does not allocate.
IRInstRare* IRInst::Rare() {
    if (rare == nullptr) rare = ArenaNew<IRInstRare>(ArenaOf(this));
    return rare;
}

// The subtraction is unsigned: an i below kInlineOperands wraps to a huge number and is answered
// with null by the size test.
IROperand* IRInst::OverflowOperand(uint32_t i) const {
    const GrowArray* overflow = rare != nullptr ? rare->overflow : nullptr;
    if (overflow == nullptr || i - kInlineOperands >= overflow->Size()) return nullptr;
    return overflow->PtrAt<IROperand>(i - kInlineOperands);
}

// Returns operand i, creating it when absent; srcCount is not changed. The overflow array holds
// pointers to separate records, so an operand pointer obtained earlier stays valid when that array
// grows.
IROperand* IRInst::EnsureOperand(uint32_t i, Compiler* compiler) {
    if (i < kInlineOperands) return &ops[i];
    if (IROperand* o = GetOperand(i)) return o;
    // Records made after construction without a compiler come from the IR
    // arena of the instruction's own block.
    Arena* arena = compiler != nullptr && compiler->irArena != nullptr ? compiler->irArena : ArenaOf(this);
    GrowArray*& overflow = Rare()->overflow;
    if (overflow == nullptr) overflow = GrowArray::Create(arena);
    // Fills the gap with empty records up to i, so that no index below it reads as null. On an
    // instruction without overflow, asking for operand kInlineOperands + 2 makes three records.
    while (overflow->Size() <= i - kInlineOperands)
        overflow->PushBackPtr(ArenaNew<IROperand>(arena, MakeEmptyOperand()));
    return GetOperand(i);
}

// Writes the definition alone, without touching the counts or lists of the old and new
// definitions. SetParm wraps this with the bookkeeping.
IROperand* IRInst::SetOperandDef(uint32_t i, IRInst* definition, Compiler* compiler) {
    IROperand* o = EnsureOperand(i, compiler);
    o->def = definition;
    return o;
}

IROperand* IRInst::SetOperandRecord(uint32_t i, const IROperand& record, Compiler* compiler) {
    IROperand* o = EnsureOperand(i, compiler);
    o->CopyFrom(record);
    return o;
}

void IRInst::CopyOperand(uint32_t i, const IRInst& other, uint32_t j, Compiler* compiler) {
    IROperand* src = other.GetOperand(j);
    // An operand that other does not have is copied as an empty one, so operand i is cleared
    // instead of keeping its old contents.
    SetOperandRecord(i, src != nullptr ? *src : MakeEmptyOperand(), compiler);
}

void IRInst::ResetOperand(uint32_t i) {
    if (IROperand* o = GetOperand(i)) o->Reset();
}

// Only the number and type change. A register record or definition already in the operand stays,
// and most queries here prefer the definition's type over this one.
IROperand* IRInst::SetOperandRegister(uint32_t k, int32_t number, uint32_t type) {
    IROperand* o = EnsureOperand(k, nullptr);
    o->number = number;
    o->type = type;
    return o;
}

void IRInst::SetSwizzleWord(uint32_t i, uint32_t word) { EnsureOperand(i, nullptr)->selector = word; }

// The selector holds one byte per channel, channel 0 lowest. Setting channel 2 of 0x03020100 to 3
// gives 0x03030100. Channels from 4 on are refused, because the shift would reach the width of the
// word.
void IRInst::SetSourceSwizzleByte(uint32_t i, uint32_t channel, uint32_t byte) {
    if (channel >= 4) return;
    IROperand* o = EnsureOperand(i, nullptr);
    o->selector = (o->selector & ~(0xFFu << (8 * channel))) | ((byte & 0xFF) << (8 * channel));
}

// The selector of operand 0 is the destination mask, laid out byte per channel like a source's
// swizzle.
void IRInst::SetDestMaskByte(uint32_t channel, uint32_t byte) { SetSourceSwizzleByte(0, channel, byte); }

// A phi node reports no modifier even when the bit is set in its operand; GetAbs follows the same
// rule.
bool IRInst::GetNeg(uint32_t i) const {
    if (Opcode() == Op(IROp::IR_PHI_NODE)) return false;
    IROperand* o = GetOperand(i);
    return o != nullptr && (o->modifiers & kModNeg) != 0;
}

bool IRInst::GetAbs(uint32_t i) const {
    if (Opcode() == Op(IROp::IR_PHI_NODE)) return false;
    IROperand* o = GetOperand(i);
    return o != nullptr && (o->modifiers & kModAbs) != 0;
}

void IRInst::SetNeg(uint32_t i, bool on) { EnsureOperand(i, nullptr)->SetModifierFlags(kModNeg, on); }
void IRInst::SetAbs(uint32_t i, bool on) { EnsureOperand(i, nullptr)->SetModifierFlags(kModAbs, on); }
bool IRInst::HasNegOrAbs(uint32_t i) const { return GetNeg(i) || GetAbs(i); }

// Fills in only def and selector of *out, so the caller has to initialise the rest. Without
// sources it answers a null definition and the identity swizzle.
void IRInst::CopyLastSourceRef(IROperand* out) const {
    IROperand* o = srcCount > 0 ? GetOperand(static_cast<uint32_t>(srcCount)) : nullptr;
    out->def = o != nullptr ? o->def : nullptr;
    out->selector = o != nullptr ? o->selector : kSwizzleIdentity;
}

// Answers the first declared input whose selector byte for the channel is not 4, the value for a
// channel left out, or -1 when there is none. Extra sources are not searched.
int32_t IRInst::FindSourceChannel(uint32_t channel) const {
    int32_t n = NumInputs();
    for (int32_t k = 1; k <= n; ++k)
        if (GetSwizzle(static_cast<uint32_t>(k), channel) != 4) return k;
    return -1;
}

// Searches the sources between the declared inputs and the prior value. With 2 inputs, 4 sources
// and a prior value, only source 3 is looked at. The first whose definition carries
// kFlagExtraSource decides; otherwise the answer is the identity.
uint32_t IRInst::GetExtraSourceSwizzle() const {
    int32_t last = srcCount - (TestFlagBit(kFlagPriorValue) ? 1 : 0);
    for (int32_t k = NumInputs() + 1; k <= last; ++k) {
        IRInst* d = GetParm(static_cast<uint32_t>(k));
        if (d != nullptr && d->TestFlagBit(kFlagExtraSource)) return GetSwizzleWord(static_cast<uint32_t>(k));
    }
    return kSwizzleIdentity;
}

// Bit 0x100 of the first flag word says that the last source is the predicate, so sources must not
// be appended behind it without care for this position.
IRInst* IRInst::GetPredicateSourceDef() const {
    if ((flagWords[0] & 0x100) == 0 || srcCount <= 0) return nullptr;
    return GetParm(static_cast<uint32_t>(srcCount));
}

// Phi nodes and the classes 24 to 26 take no sources through the inserting methods, which return
// without changing anything when this is false.
bool IRInst::SourceAddingAllowed() const {
    int32_t cls = OpClass();
    return Opcode() != Op(IROp::IR_PHI_NODE) && !(cls >= 24 && cls <= 26);
}

// A null reg clears the register record but keeps the number and type already in the operand. No
// use is registered with the register; AppendPriorValue shows the separate AddUse call.
void IRInst::SetOperandVReg(uint32_t i, VRegInfo* reg) {
    IROperand* o = EnsureOperand(i, nullptr);
    o->reg = reg;
    if (reg == nullptr) return;
    o->number = reg->GetNumber();
    o->type = reg->type;
    if (i == 0 && (reg->IsResource() || reg->IsIndex())) valueNumber = reg->Value();
}

// The definition takes precedence over the register record, since in SSA form it is the definition
// that supplies the value. An operand with neither, or a missing one, gives 0.
int32_t IRInst::GetValueNumber(uint32_t i) const {
    if (i == 0) return valueNumber;
    const IROperand* o = GetOperand(i);
    if (o == nullptr) return 0;
    if (o->def != nullptr) return o->def->valueNumber;
    return o->reg != nullptr ? o->reg->Value() : 0;
}

// Adds reg after the current last source. If it is also the destination's register and lies past
// the declared inputs, it is marked as the prior value: with 2 inputs, this can first happen at
// source 3.
void IRInst::AppendSource(VRegInfo* reg, Compiler* compiler) {
    uint32_t slot = static_cast<uint32_t>(srcCount + 1);
    // Makes the record from the given compiler's arena first, because SetOperandVReg passes no
    // compiler on.
    EnsureOperand(slot, compiler);
    SetOperandVReg(slot, reg);
    ++srcCount;
    if (dstCount > 0 && reg != nullptr && reg == ops[0].reg && srcCount > NumInputs()) {
        SetFlagBit(kFlagPriorValue);
        GetOperand(slot)->selector = kSwizzleIdentity;
    }
}

void IRInst::AppendPriorValue(Compiler* compiler) {
    VRegInfo* reg = ops[0].reg;
    if (reg == nullptr || TestFlagBit(kFlagPriorValue)) return;
    AppendSource(reg, compiler);
    const uint32_t k = SourceCount();
    // AppendSource sets this flag only when there is a destination count and the slot lies past
    // the declared inputs; here the flag is set in the other cases too.
    SetFlagBit(kFlagPriorValue);
    SetSwizzleWord(k, kSwizzleIdentity);
    reg->AddUse(static_cast<int32_t>(k), this);
}

// Adds a source while keeping the prior value last. With 3 sources, the third being the prior
// value, that one moves to 4 and reg takes 3. The use is not registered with the register.
void IRInst::InsertSource(VRegInfo* reg, Compiler* compiler) {
    if (!SourceAddingAllowed()) return;
    ++srcCount;
    uint32_t last = static_cast<uint32_t>(srcCount);
    if (TestFlagBit(kFlagPriorValue)) {
        IROperand prior = *EnsureOperand(last - 1, compiler);
        *EnsureOperand(last, compiler) = prior;
        IROperand* slot = EnsureOperand(last - 1, compiler);
        *slot = MakeEmptyOperand();
        SetOperandVReg(last - 1, reg);
    } else {
        IROperand* slot = EnsureOperand(last, compiler);
        *slot = MakeEmptyOperand();
        SetOperandVReg(last, reg);
    }
}

// Does for a definition what InsertSource does for a register and returns the operand number used.
// 0 means refused and cannot be mistaken for a source, as operand 0 is the destination. Counts and
// use lists are left to the caller.
int32_t IRInst::InsertSourceParm(IRInst* definition, Compiler* compiler) {
    if (!SourceAddingAllowed()) return 0;
    ++srcCount;
    uint32_t last = static_cast<uint32_t>(srcCount);
    if (TestFlagBit(kFlagPriorValue)) {
        // The prior value stays last; the new source takes its old slot.
        IROperand prior = *EnsureOperand(last - 1, compiler);
        IROperand* moved = EnsureOperand(last, compiler);
        *moved = prior;
        IROperand* slot = EnsureOperand(last - 1, compiler);
        *slot = MakeEmptyOperand();
        slot->def = definition;
        return static_cast<int32_t>(last - 1);
    }
    IROperand* slot = EnsureOperand(last, compiler);
    *slot = MakeEmptyOperand();
    slot->def = definition;
    return static_cast<int32_t>(last);
}

// Replaces the prior value's definition, or first appends a slot for it. A new slot starts with
// kSwizzleNone, so the caller must set the selector, as SetPriorValueFromOperand does.
void IRInst::SetPriorValueParm(IRInst* definition, bool keepUseLists, Compiler* compiler) {
    if (!SourceAddingAllowed()) return;
    if (!TestFlagBit(kFlagPriorValue)) {
        ++srcCount;
        SetFlagBit(kFlagPriorValue);
        IROperand* o = EnsureOperand(static_cast<uint32_t>(srcCount), compiler);
        *o = MakeEmptyOperand();
        o->selector = kSwizzleNone;
    }
    uint32_t last = static_cast<uint32_t>(srcCount);
    IROperand* o = EnsureOperand(last, compiler);
    if (keepUseLists) {
        IRInst* old = o->def;
        // The old count drops only if this instruction was really listed. A null definition, as in
        // a slot just made, answers false and is skipped.
        if (LeaveUseList(old, this)) --old->useCount;
        if (definition != nullptr) {
            JoinUseList(definition, this);
            definition->IncUseCount(GraphBase(GraphOf(compiler)));
        }
    }
    o->def = definition;
}

void IRInst::SetPriorValueFromOperand(const IROperand& record, bool keepUseLists, Compiler* compiler) {
    if (!SourceAddingAllowed()) return;
    SetPriorValueParm(record.def, keepUseLists, compiler);
    // SetPriorValueParm has left the prior value as the last source, whether or not it was there
    // before, so srcCount is its operand number.
    GetOperand(static_cast<uint32_t>(srcCount))->selector = record.selector;
}

// The target is asked before anything is written, so a refusal leaves the operand as it was.
// Without a target every combination is accepted. Use counts and lists are not updated.
bool IRInst::SetSourceChecked(uint32_t i, IRInst* definition, bool abs, bool neg, uint32_t selector,
                              Compiler* compiler) {
    if (!SourceAddingAllowed()) return false;
    if (compiler != nullptr && compiler->target != nullptr &&
        !compiler->target->IsSourceAllowed(this, static_cast<int32_t>(i), definition, abs, neg, selector, compiler))
        return false;
    IROperand* o = EnsureOperand(i, compiler);
    o->def = definition;
    o->SetModifierFlags(kModAbs, abs);
    o->SetModifierFlags(kModNeg, neg);
    o->selector = selector;
    return true;
}

// With keepUseLists the old definition is released before the operand is overwritten, since
// afterwards it could no longer be found, and the new one is then counted. Without it only the
// operand changes. A null definition just empties the link.
void IRInst::SetParm(uint32_t i, IRInst* definition, bool keepUseLists, Compiler* compiler) {
    if (keepUseLists) {
        IRInst* old = GetParm(i);
        if (LeaveUseList(old, this)) --old->useCount;
    }
    SetOperandDef(i, definition, compiler);
    if (keepUseLists && definition != nullptr) {
        JoinUseList(definition, this);
        definition->IncUseCount(GraphBase(GraphOf(compiler)));
    }
}

// In SSA form the source becomes the definition the register table holds for that constant; before
// it, the register record itself, created if needed. Without a graph or a register table nothing
// happens.
void IRInst::SetParmFromRegister(uint32_t i, uint32_t type, int32_t number, Compiler* compiler) {
    CFGBase* g = GraphOf(compiler);
    if (g == nullptr || g->regTable == nullptr) return;
    VRegTable* table = g->regTable;
    if ((g->flags & kGraphSSA) != 0) {
        IRInst* def = table->GetConstantDef(type, number);
        SetParm(i, def, (g->flags & kGraphUseLists) != 0, compiler);
        return;
    }
    EnsureOperand(i, compiler);
    SetOperandVReg(i, table->FindOrCreate(type, number, 0));
}

void IRInst::SetParmFromInst(uint32_t i, IRInst* inst, CFGBase* graph, Compiler* compiler) {
    if (graph != nullptr && (graph->flags & kGraphSSA) != 0) {
        SetParm(i, inst, (graph->flags & kGraphUseLists) != 0, compiler);
        inst->IncUseCount(graph->useCountBase);
        return;
    }
    EnsureOperand(i, compiler);
    SetOperandVReg(i, inst->ops[0].reg);
    if (graph != nullptr) graph->BindOperands(this);
}

// Gives up the use without emptying the operand: in SSA form the definition's count drops,
// otherwise the register forgets this instruction. The use list is not changed here.
void IRInst::DropParmUse(uint32_t i, CFGBase* graph) {
    IROperand* o = GetOperand(i);
    if (o == nullptr) return;
    if (graph != nullptr && (graph->flags & kGraphSSA) != 0) {
        if (o->def != nullptr) --o->def->useCount;
        return;
    }
    if (o->reg != nullptr) o->reg->RemoveUse(this);
}

// Registers each source, declared or extra, in both the use list and the use count. The two halves
// are undone separately: RemoveUsesFromDefs takes out the list entries and ReleaseSourceUses
// lowers the counts. All three do nothing in a graph without use lists.
void IRInst::AddUsesToDefs(CFGBase* graph) {
    if (graph == nullptr || (graph->flags & kGraphUseLists) == 0) return;
    for (int32_t k = 1; k <= srcCount; ++k) {
        if (IRInst* d = GetParm(static_cast<uint32_t>(k))) {
            JoinUseList(d, this);
            d->IncUseCount(graph->useCountBase);
        }
    }
}

void IRInst::RemoveUsesFromDefs(CFGBase* graph) {
    if (graph == nullptr || (graph->flags & kGraphUseLists) == 0) return;
    for (int32_t k = 1; k <= srcCount; ++k) LeaveUseList(GetParm(static_cast<uint32_t>(k)), this);
}

void IRInst::ReleaseSourceUses(CFGBase* graph) {
    if (graph == nullptr || (graph->flags & kGraphUseLists) == 0) return;
    for (int32_t k = 1; k <= srcCount; ++k)
        if (IRInst* d = GetParm(static_cast<uint32_t>(k))) --d->useCount;
}

void IRInst::ClearUses(CFGBase* graph) {
    RemoveUsesFromDefs(graph);
    ReleaseSourceUses(graph);
}

// Mask bit 1 saves the use count and bit 2 the id. Fields that are not selected are left
// unwritten, and RestoreUseState relies on the stored mask to skip them.
void IRInst::SaveUseState(UseState* r, uint32_t mask) const {
    r->mask = mask;
    if ((mask & 1) != 0) r->useCount = useCount;
    if ((mask & 2) != 0) r->id = id;
}

// Clears the record afterwards, so restoring from it a second time finds mask 0 and changes
// nothing.
void IRInst::RestoreUseState(UseState* r) {
    if ((r->mask & 1) != 0) useCount = r->useCount;
    if ((r->mask & 2) != 0) id = r->id;
    *r = UseState{0, 0, 0};
}

// A count at or below the base means no use: with base 100, a count of 103 is 3 uses and one of 40
// is none. Raising the base past the old counts therefore resets them without visiting the
// instructions.
int32_t IRInst::NumUses(uint32_t base) const {
    int64_t n = static_cast<int64_t>(useCount) - static_cast<int64_t>(base);
    return n > 0 ? static_cast<int32_t>(n) : 0;
}

// A stale count is lifted to the base before the increment: with base 100, 40 becomes 101 and 103
// becomes 104. A plain increment would leave 41, which still reads as unused.
void IRInst::IncUseCount(uint32_t base) {
    int64_t b = static_cast<int64_t>(base);
    int64_t n = (useCount > b ? useCount : b) + 1;
    useCount = static_cast<int32_t>(n);
}

// Clears the flag together with the links, as DeleteIfDead relies on it to recognise an
// instruction that has already been taken out.
DListNode* IRInst::Unlink() {
    ClearFlagBit(kFlagInBlock);
    return DListNode::Unlink();
}

// Repairs what refers to this instruction's position and then unlinks it. The steps need Prev(),
// so they have to come before Unlink().
void IRInst::FixupRemoval() {
    int32_t cls = OpClass();
    if (block != nullptr && ((cls >= 31 && cls <= 34) || cls == 45) && block->DeclarationMarker() == this)
        block->SetDeclarationMarker(Prev());
    // If this one ends a group, its predecessor would otherwise become tied to whatever
    // instruction follows. If it is itself grouped with the next, the predecessor's flag stays and
    // the group closes over the gap.
    if (!TestFlagBit(kFlagGroupedWithNext) && Prev() != nullptr && Prev()->TestFlagBit(kFlagGroupedWithNext))
        Prev()->ClearFlagBit(kFlagGroupedWithNext);
    Unlink();
}

// With keep set, the sources lose both their list entry and one use count per read. With keep
// false only the placement changes, which suits callers such as DeleteIfDead that have settled the
// uses themselves.
void IRInst::RemoveFromBlock(bool keep, Compiler* compiler) {
    if (IsLiteralConst()) {
        RemoveLiteralLoad(keep, compiler);
        return;
    }
    CFGBase* g = GraphOf(compiler);
    if (Opcode() == Op(IROp::MEM_INIT) && ops[0].type == kRegTypeSMB && g != nullptr) g->ReleaseIndexedTemp(this);
    if (keep) {
        for (int32_t k = 1; k <= srcCount; ++k) {
            IRInst* d = GetParm(static_cast<uint32_t>(k));
            LeaveUseList(d, this);
            if (d != nullptr) --d->useCount;
        }
    }
    FixupRemoval();
}

void IRInst::RemoveLiteralLoad(bool /*keep*/, Compiler* compiler) {
    uint32_t type = ops[0].type;
    if (type == kRegTypeC || type == kRegTypeENC) return; // shared constants stay where they are
    // The graph's own record of a literal has to go along with the instruction, or it would still
    // name one that is in no block.
    if (type == kRegTypeK) {
        if (CFGBase* g = GraphOf(compiler)) g->RemoveLiteral(this);
    }
    FixupRemoval();
}

// Apart from literals, this takes the instruction out of its sources' use lists but does not lower
// their use counts.
void IRInst::RemoveAndReleaseUses(Compiler* compiler) {
    if (IsLiteralConst()) {
        RemoveFromBlock(UseListsKept(compiler), compiler);
        return;
    }
    CFGBase* g = GraphOf(compiler);
    if (Opcode() == Op(IROp::MEM_INIT) && ops[0].type == kRegTypeSMB && g != nullptr) g->ReleaseIndexedTemp(this);
    if (g != nullptr && (g->flags & kGraphUseLists) != 0) RemoveUsesFromDefs(g);
    FixupRemoval();
}

// Deletes the instruction if it has no use and is not marked kFlagNeverDead, and answers whether
// it did. Sources of the classes 24 to 26 that become unused go with it, and so do presubtracts
// that feed those; the search goes no deeper. With keepSourceCounts the counts of the direct
// sources are not lowered.
bool IRInst::DeleteIfDead(Compiler* compiler, bool keepSourceCounts) {
    CFGBase* g = GraphOf(compiler);
    const uint32_t base = GraphBase(g);
    if (!HasNoUse(base) || TestFlagBit(kFlagNeverDead)) return false;
    if (!keepSourceCounts)
        for (int32_t k = 1; k <= srcCount; ++k)
            if (IRInst* d = GetParm(static_cast<uint32_t>(k))) --d->useCount;
    for (int32_t k = 1; k <= srcCount; ++k) {
        IRInst* d = GetParm(static_cast<uint32_t>(k));
        // The in-block test also covers a definition read by two sources: its removal on the first
        // pass clears the flag, so its inputs are not released twice.
        if (d == nullptr || !(d->OpClass() >= 24 && d->OpClass() <= 26) || !d->HasNoUse(base) ||
            !d->TestFlagBit(kFlagInBlock))
            continue;
        int32_t n = d->NumInputs();
        for (int32_t j = 1; j <= n; ++j) {
            IRInst* in = d->GetParm(static_cast<uint32_t>(j));
            if (in == nullptr) continue;
            --in->useCount;
            // The same treatment one level down. The count was just lowered, so this is where a
            // presubtract can lose its last reader.
            if (in->IsPresubtract() && in->HasNoUse(base) && in->TestFlagBit(kFlagInBlock)) {
                int32_t m = in->NumInputs();
                for (int32_t q = 1; q <= m; ++q)
                    if (IRInst* inin = in->GetParm(static_cast<uint32_t>(q))) --inin->useCount;
                if (g != nullptr) in->RemoveUsesFromDefs(g);
                in->RemoveFromBlock(false, compiler);
            }
        }
        if (g != nullptr) d->RemoveUsesFromDefs(g);
        // Passes keep as false because the input counts were lowered in the loop above; true would
        // lower them again.
        d->RemoveFromBlock(false, compiler);
    }
    // Counts were settled above; only the readers' lists still name it.
    if (g != nullptr) RemoveUsesFromDefs(g);
    RemoveFromBlock(false, compiler);
    return true;
}

bool IRInst::DecUseAndDeleteIfDead(Compiler* compiler) {
    --useCount;
    return DeleteIfDead(compiler, false);
}

// Fixes the result to a given register and makes the instruction a root of the graph. dstCount
// becomes 0 although ops[0] names the register, so tests such as GetRegTypeProperty(0) see no
// destination.
void IRInst::SetOutputRegister(Compiler* compiler, uint32_t type, int32_t number) {
    ops[0].type = type;
    ops[0].number = number;
    SetFlagBit(kFlagFixedOutput);
    SetFlagBit(kFlagGivenRegister);
    dstCount = 0;
    if (CFGBase* g = GraphOf(compiler)) g->AddRootInst(this);
}

// Between blocks the answer is dominance, and two different blocks of which one is null give
// false. Within a block it walks back from other, so the cost grows with the distance and an
// instruction counts as preceding itself.
bool IRInst::Precedes(const IRInst* other) const {
    if (block != other->block) return block != nullptr && other->block != nullptr && block->Dominates(other->block);
    for (const DListNode* p = other; p != nullptr; p = p->prev)
        if (p == this) return true;
    return false;
}

IRInst* IRInst::ClonePresubtractBefore(Compiler* compiler) {
    if (!IsPresubtract()) return nullptr;
    IRInst* copy = Clone(compiler, false);
    // The fresh id doubles as the register number, which keeps the copy's result apart from the
    // original's.
    copy->ops[0].number = static_cast<int32_t>(copy->id);
    copy->ops[0].type = ops[0].type;
    copy->InsertAfter(this);
    copy->block = block;
    const uint32_t base = GraphBase(GraphOf(compiler));
    // Counts one use ahead for the reader the copy is made for, so the caller should not count
    // that reader again. The sources' counts are raised below, but their use lists are not
    // extended.
    copy->useCount = static_cast<int32_t>(base + 1);
    for (int32_t k = 1; k <= copy->srcCount; ++k)
        if (IRInst* d = copy->GetParm(static_cast<uint32_t>(k))) d->IncUseCount(base);
    return copy;
}

namespace {
bool ClassIn(int32_t c, int32_t lo, int32_t hi) { return c >= lo && c <= hi; }
} // namespace

// True as well when there is no prior value or it has no definition, since there is then nothing
// whose register could differ.
bool IRInst::PriorValueHasRegister(AllocatedRegisterFn registerOf, Compiler* compiler) const {
    if (!TestFlagBit(kFlagPriorValue) || srcCount <= 0) return true;
    const IRInst* prior = GetParm(static_cast<uint32_t>(srcCount));
    if (prior == nullptr) return true;
    return registerOf(prior, compiler) == registerOf(this, compiler);
}

// Looks at the declared inputs only, so the prior value and other extra sources do not count as
// reads. Constants and results without an allocatable destination are passed over before
// registerOf is asked about them.
bool IRInst::ReadsRegister(int32_t reg, AllocatedRegisterFn registerOf, Compiler* compiler) const {
    const int32_t inputs = NumInputs();
    for (int32_t k = 1; k <= inputs; ++k) {
        const IRInst* d = GetParm(static_cast<uint32_t>(k));
        if (d == nullptr || RegTypeIsConstant(d->ops[0].type) || !d->HasAllocatableDest()) continue;
        if (registerOf(d, compiler) == reg) return true;
    }
    return false;
}

// Phi nodes and classes 24 to 26 ignore the call. auxCode holds 8 bits, so higher bits of value
// are lost.
void IRInst::SetPredicateSelect(uint32_t value) {
    const int32_t cls = OpClass();
    if (Opcode() == Op(IROp::IR_PHI_NODE) || (cls >= 24 && cls <= 26)) return;
    auxCode = static_cast<uint8_t>(value);
}

bool IRInst::IsStoreClass() const { return OpClass() == 39 || OpClass() == 40; }
bool IRInst::IsTextureOrDerivative() const { return OpClass() == 36 || OpClass() == 37 || OpClass() == 20; }
bool IRInst::IsPresubtract() const { return OpClass() == 25 || OpClass() == 26; }
bool IRInst::IsLdsOp() const { return ClassIn(OpClass(), 51, 54); }
bool IRInst::IsInputLoadClass() const { return ClassIn(OpClass(), 31, 34) || OpClass() == 45; }
bool IRInst::IsCndFamily() const {
    uint32_t o = Opcode();
    return (o >= 35 && o <= 37) || o == 152 || (o >= 166 && o <= 168) || (o >= 243 && o <= 245) ||
           (o >= 249 && o <= 251);
}
bool IRInst::IsLiteralConst() const { return OpClass() == 32 && ops[0].type != kRegTypeSMI; }
// Area word 0 is a mask of the channels that hold a literal: 0x5 means channels 0 and 2. The bound
// on c keeps the shift within the word.
bool IRInst::HasLiteralChannel(uint32_t c) const { return IsLiteralConst() && c < 32 && (AreaWord(0) >> c & 1u) != 0; }

bool IRInst::IsProjectionOfSourceType() const {
    if (OpClass() != 27) return false;
    IRInst* d = GetParm(1);
    uint32_t t = d != nullptr ? d->ops[0].type : ops[1].type;
    return t == kRegTypeOLI || t == kRegTypeORI;
}
bool IRInst::IsProjectionOfIndexType() const {
    uint32_t t = ops[0].type;
    return OpClass() == 27 && (t == kRegTypeCBI || t == kRegTypeTBI || t == kRegTypeORI || t == kRegTypeSBI);
}
bool IRInst::IsProjectionType73() const { return OpClass() == 27 && ops[0].type == kRegTypeKC; }
bool IRInst::IsMemInitType74() const { return Opcode() == Op(IROp::MEM_INIT) && ops[0].type == kRegTypeCK; }
bool IRInst::IsDestSR() const { return ops[0].type == kRegTypeSR; }

// Goes through the extra sources as well as the declared inputs, and compares against the
// definition's destination where a source has one.
bool IRInst::IsSRReadOfSameRegister() const {
    if (ops[0].type != kRegTypeSR) return false;
    for (int32_t k = 1; k <= srcCount; ++k) {
        const IROperand* o = GetOperand(static_cast<uint32_t>(k));
        if (o == nullptr) continue;
        const IROperand& r = o->def != nullptr ? o->def->ops[0] : *o;
        if (r.type == kRegTypeSR && r.number == ops[0].number) return true;
    }
    return false;
}

// Stores the pointer, not a copy, so a record attached before cloning is shared by the clone while
// later attachments are not.
void IRInst::AttachInst(AttachedRecord* record, Compiler* compiler) {
    GrowArray*& attached = Rare()->attached;
    if (attached == nullptr) attached = GrowArray::Create(compiler->irArena);
    attached->PushBackPtr(record);
}

AttachedRecord* IRInst::GetAttachedInst(uint32_t i) const {
    const GrowArray* attached = rare != nullptr ? rare->attached : nullptr;
    return attached != nullptr ? attached->PtrAt<AttachedRecord>(i) : nullptr;
}

uint32_t IRInst::AttachedCount() const {
    return rare != nullptr && rare->attached != nullptr ? rare->attached->Size() : 0;
}

bool IRInst::IsConstantSource(uint32_t k) const {
    const IROperand* o = GetOperand(k);
    if (o == nullptr) return false;
    return RegTypeIsConstantFile(o->def != nullptr ? o->def->ops[0].type : o->type);
}

// Asks for an allocatable or SR destination with at least one mask byte of 2 or 3; bytes of 0 and
// 1 alone do not qualify.
bool IRInst::IsAllocatableWrite() const {
    if (!HasAllocatableDest() && ops[0].type != kRegTypeSR) return false;
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t b = ops[0].Byte(c);
        if (b == 2 || b == 3) return true;
    }
    return false;
}

// Every declared input must be unmodified with an identity swizzle, and the result must be free of
// output modifiers. Extra sources are not examined. Without a destination count the register type
// is not consulted.
bool IRInst::IsPlainCopyCandidate() const {
    int32_t n = NumInputs();
    for (int32_t k = 1; k <= n; ++k) {
        uint32_t kk = static_cast<uint32_t>(k);
        if (GetNeg(kk) || GetAbs(kk) || !IsSourceSwizzleIdentity(kk)) return false;
    }
    if (HasOutputModifier() || IsAllocatableWrite()) return false;
    return dstCount == 0 || RegTypeProperty(ops[0].type) == 0;
}

bool IRInst::HasConstantFileInput() const {
    if (OpClass() == 4) return false;
    const int32_t n = NumInputs();
    for (int32_t k = 1; k <= n; ++k) {
        const IROperand* o = GetOperand(static_cast<uint32_t>(k));
        if (o == nullptr) continue;
        const RegTypeRow* row = FindRegTypeRow(o->def != nullptr ? o->def->ops[0].type : o->type);
        if (row != nullptr && row->dims == 1) return true;
    }
    return false;
}

uint32_t IRInst::GetRegTypeProperty(uint32_t i) const {
    if (i == 0) return dstCount > 0 ? RegTypeProperty(ops[0].type) : 0;
    const IROperand* o = GetOperand(i);
    if (o == nullptr) return 0;
    return RegTypeProperty(o->def != nullptr ? o->def->ops[0].type : o->type);
}

bool IRInst::IsCaSample() const { return desc != nullptr && desc->IsCaSample(); }

// Checks only the literal components the selector reads; byte 4 reads nothing. Selector 0x04040100
// tests components 0 and 1. Without a target no component that is read can pass.
bool IRInst::AllLiteralChannelsEncodable(Compiler* compiler, uint32_t selector) const {
    if (!IsLiteralConst() || ops[0].type != kRegTypeENC) return false;
    for (uint32_t ch = 0; ch < 4; ++ch) {
        uint32_t comp = selector >> (8 * ch) & 0xFF;
        if (comp == 4) continue;
        if (comp > 3 || !HasLiteralChannel(comp)) return false;
        // Each component takes two area words from word 3 on, and the second holds the bits: words
        // 4, 6, 8 and 10 for components 0 to 3.
        uint32_t bits = AreaWord(3 + 2 * comp + 1);
        if (compiler == nullptr || compiler->target == nullptr || !compiler->target->IsInlineConstantBits(bits))
            return false;
    }
    return true;
}

bool IRInst::IsScalarOnlyOp(Compiler* compiler, const IRInst* inst) {
    return TargetOpIsScalarOnly(inst->Opcode(), compiler);
}

bool IRInst::IsScalarOnlyIfTargetFlag(Compiler* compiler, const IRInst* inst) {
    if (compiler == nullptr || compiler->target == nullptr || (compiler->target->TargetFlags() & 0x10) == 0)
        return false;
    return TargetOpIsScalarOnly(inst->Opcode(), compiler);
}

bool IRInst::IsSplittableVectorOp(Compiler* compiler, const IRInst* inst) {
    uint32_t o = inst->Opcode();
    return TargetOpTestFlags(o, compiler, 0x2) && !TargetOpIsWholeVector(o, compiler);
}

// Packs the byte above a 16-bit value: byte 2 and value 0x1234 give 0x00021234. The top byte
// becomes zero, so a high byte set by SetChannelWord2 is lost.
void IRInst::SetChannelWord(uint32_t channel, uint32_t byte, uint32_t value) {
    if (channel < 4) SetAreaWord(channel, (byte & 0xFF) << 16 | (value & 0xFFFF));
}

// Adds a high byte in bits 24 to 31: high byte 1, byte 2 and value 0x1234 give 0x01021234.
void IRInst::SetChannelWord2(uint32_t channel, uint32_t highByte, uint32_t byte, uint32_t value) {
    if (channel < 4) SetAreaWord(channel, ((byte & 0xFF) | (highByte & 0xFF) << 8) << 16 | (value & 0xFFFF));
}

// Maps the high byte of each channel to a selector byte: 1 to 5, 2 to 6 and others to 4. High
// bytes 1, 2, 0, 0 for channels 0 to 3 give 0x04040605.
uint32_t IRInst::GetChannelSelectors() const {
    uint32_t word = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t hb = GetChannelHighByte(c);
        uint32_t sel = hb == 1 ? 5 : hb == 2 ? 6 : 4;
        word |= sel << (8 * c);
    }
    return word;
}

bool IsRegKind1(uint32_t propertyWord) { return (propertyWord & 0xF) == 1; }
bool IsRegKind2(uint32_t propertyWord) { return (propertyWord & 0xF) == 2; }

void SetDefaultChannelRange(uint32_t* a, uint32_t* b, uint32_t* c) {
    *a = 0;
    *b = 0;
    *c = 4;
}

void IRInst::ScaleToFixed34(float value) {
    SamplerRecord* sampler = Sampler();
    if (sampler == nullptr) return;
    // Stored as the low 16 bits in two's complement: 1.5 becomes 24, and -4 becomes -64, kept as
    // 0xFFC0.
    sampler->fields[kSamplerLodBiasField] = static_cast<uint16_t>(FloatToFixed(value, 3, 4));
}

int32_t FloatToFixed(float value, int32_t integerBits, int32_t fractionBits) {
    double lo = -std::ldexp(1.0, integerBits - 1);
    double hi = std::ldexp(1.0, integerBits - 1) - std::ldexp(1.0, -(fractionBits - 1));
    double v = value;
    // NaN must be replaced before the clamps: it fails both comparisons, and converting it to an
    // integer is undefined.
    if (std::isnan(v)) v = 0.0;
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    // Scales by two to the fraction bits and cuts toward zero: with 4 fraction bits, 1.53 gives 24
    // and -1.53 gives -24.
    return static_cast<int32_t>(std::trunc(v * std::ldexp(1.0, fractionBits)));
}

} // namespace sc
