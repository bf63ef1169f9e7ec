/*
 * Creates the compiler's virtual registers together with the instructions that bring their values
 * into the graph or carry them out. CallRegTypeFactory picks a class from the register type's row,
 * and many constructors place loads in ENTRY or outputs in EXIT, so creating a register can change
 * the graph. Definitions are otherwise made on demand: ReachingDef finds an empty definition stack
 * and calls CreateDef, which usually ends in FinishDef. Outputs are written through a linked
 * temporary that ResolveRead hands out while it opens channels in the output's write mask. Ids
 * come from counters shared across the compiler, so creation order decides them.
 */
#include "sc/core/VRegInfo.h"

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/RegTypes.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegTable.h"

namespace sc {

namespace {

constexpr uint32_t kRegTypeP = 19;
constexpr uint32_t kRegTypeMEM = 49;
// One byte per channel with x lowest, and 1 means not written. Outputs start from this word and
// ResolveRead clears bytes as channels come into use: clearing byte 0 gives 0x01010100, which
// writes x alone.
constexpr uint32_t kNoChannelWritten = 0x01010101;
constexpr uint32_t kReplicateX = 0; // every channel reads x

// The kinds that place instructions in ENTRY or EXIT need a graph with
// both blocks and a register table.
bool GraphReady(const Compiler* c) {
    const CFGBase* g = c->cfg;
    return g != nullptr && g->regTable != nullptr && g->EntryBlock() != nullptr && g->ExitBlock() != nullptr;
}

// A fresh temporary numbered from the descending temp counter.
VRegInfo* NewDescendingTemp(Compiler* c) {
    // The counter moves before the lookup, so no two calls here ask for the same number and each
    // gets a register of its own.
    --c->descendingTempCounter;
    return c->cfg->regTable->FindOrCreate(0, c->descendingTempCounter, 0);
}

// An output instruction of the target's export opcode writing reg; the
// caller places it.
IRInst* NewOutput(VRegInfo* reg, Compiler* c) {
    // The output is entered as a definition of reg here, so callers add only its sources and its
    // place. Area words 4 and 5 keep the register's type and number, which CreateStageInput
    // compares to find an output it already made.
    const uint32_t op = c->target != nullptr ? c->target->GetExportOpcode(c) : Op(IROp::EXPORT_V);
    IRInst* out = IRInst::Create(op, c);
    out->SetOperandVReg(0, reg);
    reg->AddDef(out);
    out->SetAreaWord(4, reg->type);
    out->SetAreaWord(5, static_cast<uint32_t>(reg->number));
    return out;
}

void SetUsageWords(IRInst* inst, uint32_t type, int32_t number) {
    const uint32_t usage = LookupUsageCode(type);
    for (uint32_t ch = 0; ch < 4; ++ch) inst->SetChannelWord(ch, usage, static_cast<uint32_t>(number));
}

// The operand is set before the use is recorded. AddUse looks only at sources below k, so when one
// register feeds several sources they have to be filled in ascending order, or the instruction is
// listed twice.
void ReadRegister(IRInst* inst, uint32_t k, VRegInfo* reg, uint32_t selector) {
    inst->SetOperandVReg(k, reg);
    inst->SetSwizzleWord(k, selector);
    reg->AddUse(static_cast<int32_t>(k), inst);
}

} // namespace

// The load has no destination yet: TempVReg::CreateDef sets the write mask and lets FinishDef
// attach the register. Area word 0 carries the input's index.
IRInst* TargetQueries::NewVertexLoad(int32_t index, Compiler* compiler) {
    IRInst* load = IRInst::Create(IROp::IR_LOAD_VERTEX, compiler);
    load->ClearFlagBit(kFlagPseudo15);
    load->SetAreaWord(0, static_cast<uint32_t>(index));
    return load;
}

// Keeps one load per input number, found by the number in the load's destination, so asking again
// for the same input returns the first load. The graph, its register table and its ENTRY block
// have to exist.
IRInst* GetInputLoad(int32_t n, Compiler* c) {
    CFGBase* g = c->cfg;
    if (g->inputLoads != nullptr) {
        for (uint32_t i = 0; i < g->inputLoads->Size(); ++i) {
            IRInst* load = g->inputLoads->PtrAt<IRInst>(i);
            if (load->ops[0].number == n) return load;
        }
    } else {
        g->inputLoads = GrowArray::Create(c->irArena);
    }
    VRegInfo* p = g->regTable->FindOrCreate(kRegTypeP, n, 0);
    IRInst* load = IRInst::Create(IROp::IR_LOAD_TEMP, c);
    load->SetOperandVReg(0, p);
    // The load goes to the front of ENTRY while the copies that read it are appended at the end,
    // so an input requested late is still defined before its readers.
    g->EntryBlock()->PrependInst(load);
    p->AddDef(load);
    g->inputLoads->PushBackPtr(load);
    return load;
}

VRegInfo::VRegInfo(int32_t n, uint32_t t, int32_t i, Compiler* compiler) : type(t), number(n), index(i) {
    uses = GrowArray::Create(compiler->irArena);
    defs = GrowArray::Create(compiler->irArena);
    reachingDefs = GrowArray::Create(compiler->irArena);
    serial = compiler->registerSerial++;
}

// Bit 0 of the flag also gives the block back to the arena; without it only the destructor runs
// and the storage stays.
void VRegInfo::Delete(uint32_t flag) {
    this->~VRegInfo();
    if ((flag & 1u) != 0) ArenaDeleteBlock(this);
}

void VRegInfo::AddDef(IRInst* inst) { defs->PushBackPtr(inst); }

// Lists an instruction once per register however many of its sources read it. Returns 0 when the
// use was added, or the lower source index that already reads this register: with sources 1 and 3
// alike, the call for 3 returns 1 and adds nothing. The scan starts at 1 because operand 0 is the
// destination.
int32_t VRegInfo::AddUse(int32_t k, IRInst* inst) {
    for (int32_t j = 1; j < k; ++j) {
        const IROperand* o = inst->GetOperand(static_cast<uint32_t>(j));
        if (o != nullptr && o->reg == this) return j;
    }
    uses->PushBackPtr(inst);
    return 0;
}

// Swaps the first matching entry in place and does nothing when oldInst is not listed. The
// operands of both instructions are left to the caller.
void VRegInfo::ReplaceUse(IRInst* oldInst, IRInst* newInst) {
    for (uint32_t i = 0; i < uses->Size(); ++i) {
        if (uses->data[i] == reinterpret_cast<Word>(oldInst)) {
            uses->data[i] = reinterpret_cast<Word>(newInst);
            return;
        }
    }
}

void VRegInfo::RemoveUse(IRInst* inst) { uses->Remove(reinterpret_cast<Word>(inst)); }

// A fixed register puts its own type and id on the destination and flags it as given. A
// temporary's destination is named after the instruction instead, so separate definitions of one
// temporary get separate numbers. Other registers keep what SetOperandVReg stored.
void VRegInfo::AssignDestRegister(IRInst* inst) const {
    if ((flags & kFixed) != 0) {
        inst->ops[0].type = type;
        inst->ops[0].number = id;
        inst->SetFlagBit(kFlagGivenRegister);
    } else if (IsTemp()) {
        inst->ops[0].number = static_cast<int32_t>(inst->id);
        inst->ops[0].type = 0;
    }
}

// The stack holds one entry for a block and pass: a second definition in the same block and pass
// replaces the top instead of growing the stack, so one pop undoes all of that block's
// definitions.
void VRegInfo::PushReachingDef(const BlockBase* block, Word record) {
    const int32_t b = block->DefStackBlockWord();
    const int32_t p = block->DefStackPassWord();
    if (reachingDefs->Size() > 0 && stackBlock == b && stackPass == p) {
        reachingDefs->data[reachingDefs->Size() - 1] = record;
        return;
    }
    stackBlock = b;
    stackPass = p;
    reachingDefs->PushBackWord(record);
}

void VRegInfo::PopReachingDef() {
    if (reachingDefs->Size() > 0) reachingDefs->RemoveAt(reachingDefs->Size() - 1);
    // Forgetting the block and pass makes the next push add an entry. Otherwise it could overwrite
    // the record of an outer block that the pop has just exposed.
    stackBlock = -1;
    stackPass = -1;
}

Word VRegInfo::TopReachingDef() const {
    return reachingDefs->Size() > 0 ? reachingDefs->data[reachingDefs->Size() - 1] : 0;
}

// Attaches, records, inserts and then names the definition. The naming follows SetOperandVReg
// because it replaces the destination number set there. A null block leaves the instruction
// unplaced though listed as a definition. The record is only returned; putting it on the
// definition stack is the caller's part.
Word VRegInfo::FinishDef(IRInst* inst, BlockBase* block, Compiler* c) {
    inst->SetOperandVReg(0, this);
    const Word record = c->MakeValueRecord(inst, c->OptFlag(9));
    AddDef(inst);
    if (block != nullptr) block->OnInsertInstruction(inst);
    AssignDestRegister(inst);
    return record;
}

Word VRegInfo::ReachingDef(BlockBase* block, Compiler* c) {
    CFGBase* g = c->cfg;
    if (g == nullptr || g->EntryBlock() == nullptr) return TopReachingDef();
    if (reachingDefs->Size() == 0) {
        BlockBase* entry = g->EntryBlock();
        // The missing definition is made in ENTRY rather than in the reading block, so it comes
        // before readers on every path. A temporary read outside the entry function still goes on
        // to the call-site lookup below.
        const Word record = CreateDef(entry, c);
        entry->PushDef(this, record);
        if (!IsTemp() || g->InEntryFunction(block)) return record;
    } else if (!IsTemp() || g->InEntryFunction(block)) {
        return TopReachingDef();
    }
    // A temporary read inside a subroutine: the graph carries the value in
    // through the call sites.
    return g->ReachingDefThroughCalls(block, this);
}

TempVReg::TempVReg(int32_t n, uint32_t t, int32_t i, Compiler* c, Kind kind) : VRegInfo(n, t, i, c) {
    id = static_cast<int32_t>(c->tempCounter);
    tempId = id;
    // The counter advances before the switch because the builders look up other registers, whose
    // constructors can draw on the same counter.
    ++c->tempCounter;
    switch (kind) {
        case Kind::EntryCopy: BuildEntryCopy(c, false); break;
        case Kind::TargetInputCopy: BuildEntryCopy(c, true); break;
        case Kind::ThreadId: BuildThreadId(c); break;
        case Kind::Plain: break;
    }
}

// Copies a hardware input into this temporary. The target may name another input register and the
// selector that reads the value; without a target, the register's own number and the identity
// selector are used.
void TempVReg::BuildEntryCopy(Compiler* c, bool fromTarget) {
    uint32_t selector = kSwizzleIdentity;
    int32_t input = number;
    if (fromTarget && c->target != nullptr) input = c->target->SystemValueSwizzleZ(&selector, c);
    IRInst* load = GetInputLoad(input, c);
    IRInst* mov = IRInst::Create(IROp::MOV_V, c);
    mov->SetOperandVReg(0, this);
    mov->SetOperandVReg(1, load->ops[0].reg);
    mov->SetSwizzleWord(1, selector);
    AddDef(mov);
    c->cfg->EntryBlock()->AppendInst(mov);
}

// Defines one of the thread id registers from the hardware id input. Mode 1 computes the value
// from a single id in x, while any other mode copies the channels the target's selector names.
void TempVReg::BuildThreadId(Compiler* c) {
    CFGBase* g = c->cfg;
    linked = 0;
    uint32_t selector = kSwizzleIdentity;
    const int32_t input = c->target != nullptr ? c->target->ThreadIdSwizzle(&selector, type, c) : -1;
    if (input < 0) c->Error(kErrorNegativeTargetIndex);
    VRegInfo* p = GetInputLoad(input, c)->ops[0].reg;
    // The mode is settled once, by the first thread id register, and later ones follow it. Fewer
    // than 600 instruction ids choose mode 1, so 599 gives 1 and 600 gives 2. Option 136 forces
    // mode 2 and option 135 forces mode 1; with both set, 135 wins because it is tested last.
    if (g->threadIdMode == 0) {
        g->threadIdMode = c->instructionIdCounter < 600 ? 1 : 2;
        if (c->OptFlag(136)) g->threadIdMode = 2;
        if (c->OptFlag(135)) g->threadIdMode = 1;
    }
    const uint32_t groupSize = g->threadsPerGroup;
    // Rounds the group size up to a multiple of 64: 100 becomes 163 / 64 * 64 = 128, and 64 stays
    // 64. The sum is taken in 64 bits so that adding 63 cannot wrap.
    const uint32_t rounded = static_cast<uint32_t>((static_cast<uint64_t>(groupSize) + 63) / 64 * 64);
    IRInst* final = nullptr;
    auto copyInput = [&](uint32_t sel) {
        final = IRInst::Create(IROp::MOV_V, c);
        final->SetOperandVReg(0, this);
        ReadRegister(final, 1, p, sel);
    };
    if (g->threadIdMode != 1) {
        copyInput(selector);
    } else if (type == 82 || type == 84) {
        // Thread within the group and group number: remainder and quotient
        // of the hardware id by the rounded group size.
        VRegInfo* temp = NewDescendingTemp(c);
        // Here linked holds the temporary's number, not a pointer to an instruction as it does in
        // InputVReg.
        linked = static_cast<Word>(static_cast<uint32_t>(temp->number));
        // With a group size of 100, rounded to 128, hardware id 300 gives thread 300 % 128 = 44 in
        // group 300 / 128 = 2.
        final = IRInst::Create(type == 82 ? IROp::UMOD_PREVN : IROp::UDIV_PREVN, c);
        final->SetOperandVReg(0, this);
        ReadRegister(final, 1, p, kReplicateX);
        const uint32_t values[4] = {rounded, rounded, rounded, rounded};
        final->SetSourceLiteralKind(g, 2, 3, values, c);
        ReadRegister(final, 3, temp, kReplicateX);
    } else if (rounded != groupSize) {
        // Absolute thread id = group number * group size + thread in group.
        VRegTable* table = g->regTable;
        // These lookups may run this builder again for types 82 and 84. That ends there, since the
        // mode is already set and both types take the branch above, and it appends their
        // definitions to ENTRY ahead of the multiply. Thread 44 of group 2 with size 100 becomes 2
        // * 100 + 44 = 244, closing the gaps that rounding leaves in the hardware ids.
        VRegInfo* tid = table->FindOrCreate(82, 0, 0);
        VRegInfo* bid = table->FindOrCreate(84, 0, 0);
        VRegInfo* product = NewDescendingTemp(c);
        IRInst* mul = IRInst::Create(IROp::MULLO_UINT, c);
        mul->SetOperandVReg(0, product);
        ReadRegister(mul, 1, bid, kReplicateX);
        const uint32_t values[4] = {groupSize, groupSize, groupSize, groupSize};
        mul->SetSourceLiteralKind(g, 2, 3, values, c);
        product->AddDef(mul);
        g->EntryBlock()->AppendInst(mul);
        final = IRInst::Create(IROp::ADDi, c);
        final->SetOperandVReg(0, this);
        ReadRegister(final, 1, product, kReplicateX);
        ReadRegister(final, 2, tid, kReplicateX);
    } else {
        // When the group size is already a multiple of 64 the hardware ids have no gaps, so the id
        // is the absolute thread id as it stands.
        copyInput(kReplicateX);
    }
    AddDef(final);
    g->EntryBlock()->AppendInst(final);
}

// Only type 29 is loaded here, with all four channels written; other types leave the definition to
// the graph. The answer is 0 when there is no graph or no target to ask.
Word TempVReg::CreateDef(BlockBase* block, Compiler* c) {
    if (type != 29) return c->cfg != nullptr ? c->cfg->DefForUse(block, this) : 0;
    IRInst* load = c->target != nullptr ? c->target->NewVertexLoad(number, c) : nullptr;
    if (load == nullptr) return 0;
    load->SetDestSwizzleWord(0);
    return FinishDef(load, block, c);
}

// The graph kind decides what the register is. In a pixel graph it is defined by an interpolation
// load in ENTRY; in a vertex graph it is an output written at EXIT from a linked temporary. Other
// graphs get no instruction here, and geometry programs build theirs in ResolveRead.
InputVReg::InputVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c) {
    CFGBase* g = c->cfg;
    if ((g->flags & kGraphKindPixel) != 0) {
        if (RegTypeIsGprValue(t)) {
            id = n;
            tempId = static_cast<int32_t>(c->tempCounter++);
        }
        IRInst* load = IRInst::Create(IROp::IR_LOAD_INTERP, c);
        load->SetOperandVReg(0, this);
        g->InsertIntoEntry(load);
        AddDef(load);
        load->SetAreaWord(4, t);
        load->SetAreaWord(5, static_cast<uint32_t>(n));
        interpolation = load;
    } else if ((g->flags & kGraphKindVertex) != 0) {
        linkedTemp = NewDescendingTemp(c);
        IRInst* out = NewOutput(this, c);
        g->ExitBlock()->AppendInst(out);
        linked = out;
        ReadRegister(out, 1, linkedTemp, kSwizzleIdentity);
        SetUsageWords(out, t, n);
        out->SetDestSwizzleWord(kNoChannelWritten);
        // Fog is a single value, taken from x of the temporary and written to the channels the
        // target names. The base target's 0x00010101 puts it in w alone. ResolveRead leaves this
        // mask as it is.
        if (t == 27) { // INFOG
            out->SetSwizzleWord(1, kReplicateX);
            uint32_t mask = kNoChannelWritten;
            if (c->target != nullptr) c->target->GetFogInputMask(&mask);
            out->SetDestSwizzleWord(mask);
        }
    }
}

VRegInfo* InputVReg::ResolveRead(uint32_t maskWord, CFGBase* g) {
    if (g != nullptr && g->regTable != nullptr && (g->flags & kGraphGeometry) != 0) {
        // A geometry program reads its inputs from the ring.
        Compiler* c = g->regTable->compiler;
        // The ring instruction both reads and defines the memory register, which links it to the
        // memory accesses around it. Each call makes a new instruction and a new temporary, so
        // linked and linkedTemp describe only the latest call, and no block receives the
        // instruction here.
        VRegInfo* mem = g->regTable->FindOrCreate(kRegTypeMEM, 0, 0);
        IRInst* ring = IRInst::Create(IROp::EXPORT_RING, c);
        ring->SetDestSwizzleWord(maskWord);
        ring->SetAreaWord(4, type);
        ring->SetAreaWord(5, static_cast<uint32_t>(number));
        ring->SetOperandVReg(0, mem);
        mem->AddDef(ring);
        ReadRegister(ring, 2, mem, kReplicateX);
        VRegInfo* temp = NewDescendingTemp(c);
        ReadRegister(ring, 1, temp, ring->GetSwizzleWord(1));
        linked = ring;
        linkedTemp = temp;
        return temp;
    }
    if (linked == nullptr) return linkedTemp != nullptr ? linkedTemp : this;
    if (linked->ops[0].type == 27) return linkedTemp;
    // Opens each channel whose mask byte is not 1 and never closes one, so the output gathers the
    // channels of all calls. A mask of 0x01010100 opens x only.
    for (uint32_t ch = 0; ch < 4; ++ch)
        if ((maskWord >> (8 * ch) & 0xFF) != 1) linked->SetDestMaskByte(ch, 0);
    return linkedTemp;
}

// Adds a further output at EXIT that is fed by this register's own temporary, once for each type
// and number. Returns null when the target sends vertex outputs to the ring, the type is no stage
// output, this register has no linked output, or the graph is not ready. The new output writes no
// channel until its mask is changed.
IRInst* InputVReg::CreateStageInput(uint32_t t, int32_t n, Compiler* c) {
    if (c->target == nullptr || !c->target->VertexNotToRing(c) || !RegTypeIsStageOutput(t)) return nullptr;
    if (linked == nullptr || linkedTemp == nullptr) return nullptr;
    if (stageInputs != nullptr) {
        for (uint32_t i = 0; i < stageInputs->Size(); ++i) {
            IRInst* s = stageInputs->PtrAt<IRInst>(i);
            if (s->AreaWord(4) == t && s->AreaWord(5) == static_cast<uint32_t>(n)) return s;
        }
    } else {
        stageInputs = GrowArray::Create(c->irArena);
    }
    CFGBase* g = c->cfg;
    if (!GraphReady(c)) return nullptr;
    VRegInfo* reg = g->regTable->Create(t, n, 0);
    if (reg == nullptr) return nullptr;
    IRInst* out = NewOutput(reg, c);
    out->SetDestSwizzleWord(kNoChannelWritten);
    out->SetOperandVReg(1, linkedTemp);
    // The original output may have been reading x in every channel, as fog does; from here on it
    // reads the temporary channel by channel.
    linked->SetSwizzleWord(1, kSwizzleIdentity);
    g->ExitBlock()->AppendInst(out);
    if (t == 67)
        g->renderTargetIndexOutput = out;
    else if (t == 70)
        g->viewportIndexOutput = out;
    stageInputs->PushBackPtr(out);
    return out;
}

// The output is placed at the front of EXIT and reads a fresh temporary that stands for the
// register in the program. Single-value outputs read x and get their mask from the target; without
// a target the mask keeps the value the instruction was created with.
ExportVReg::ExportVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c) {
    CFGBase* g = c->cfg;
    TargetQueries* tq = c->target;
    IRInst* out = NewOutput(this, c);
    g->ExitBlock()->PrependInst(out);
    linked = out;
    SetUsageWords(out, t, n);
    linkedTemp = NewDescendingTemp(c);
    ReadRegister(out, 1, linkedTemp, kSwizzleIdentity);
    uint32_t mask = out->GetDestSwizzleWord();
    switch (t) {
        case 77: // OMSK
        case 8:  // EZ
        case 9:  // EZS
            out->SetSwizzleWord(1, kReplicateX);
            if (tq != nullptr) {
                if (t == 77)
                    tq->GetSampleMaskOutputMask(&mask);
                else if (t == 8)
                    tq->GetDepthOutputMask(&mask);
                else
                    tq->GetStencilOutputMask(&mask);
            }
            out->SetDestSwizzleWord(mask);
            (t == 77 ? g->sampleMaskExport : t == 8 ? g->depthExport : g->stencilExport) = out;
            break;
        case 10: // EC
            if (tq != nullptr) tq->RecordColorExport(out);
            if (n == 0) g->colorExport0 = out;
            break;
        case 6: // EP
            g->positionExport = out;
            break;
        case 7: // ES
            g->secondPositionExport = out;
            g->hasSecondPosition = 1;
            break;
        case 80: // EPSFOG
            if (tq != nullptr) tq->FogExportHook(out);
            out->SetSwizzleWord(1, kReplicateX);
            out->SetDestSwizzleWord(0);
            break;
        default: break;
    }
}

VRegInfo* ExportVReg::ResolveRead(uint32_t channelWord, CFGBase* /*graph*/) {
    const uint32_t t = linked->ops[0].type;
    // Types 8, 9 and 77 keep the mask set at construction, so program writes do not widen them.
    // For the rest only a byte of exactly 0 opens a channel, whereas InputVReg::ResolveRead
    // accepts any byte other than 1.
    if (t != 8 && t != 9 && t != 77) {
        for (uint32_t ch = 0; ch < 4; ++ch)
            if ((channelWord >> (8 * ch) & 0xFF) == 0) linked->SetDestMaskByte(ch, 0);
    }
    return linkedTemp;
}

ConstVReg::ConstVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c), linkedNumber(n) {
    id = n;
    ++c->constRegisterCount;
    TargetQueries* tq = c->target;
    const int64_t num = n;
    // The comparison is made in 64 bits so that a negative number stays below the limit instead of
    // turning into a large unsigned value.
    auto over = [&](uint32_t limit) { return num >= static_cast<int64_t>(limit); };
    switch (t) {
        case 2: // C
            if (tq != nullptr && over(tq->FloatConstCount())) c->Error(kErrorFloatConstLimit);
            break;
        case 3: // B
            if (tq != nullptr && over(tq->BoolConstCount())) c->Error(kErrorBoolConstLimit);
            break;
        case 4: // I
            if (c->OptFlag(4)) {
                // With option 4 the target assigns the slot, as for a literal of type 14 with no
                // old number and no permission to fail. linkedNumber can then differ from the
                // register's number, and the limit is not tested on this path.
                linkedNumber = tq != nullptr ? tq->MapConstRegister(14, 3, -1, 0, c) : n;
                constantFlag = 1;
            } else if (tq != nullptr && over(tq->IntConstCount())) {
                c->Error(kErrorIntConstLimit);
            }
            break;
        case 14: // KI
            if (tq != nullptr && over(tq->IntConstCount())) c->Error(kErrorIntConstLimit);
            break;
        default: break;
    }
    IRInst* load = IRInst::Create(IROp::IR_LOAD_CONST, c);
    load->SetOperandVReg(0, this);
    if (c->cfg != nullptr) c->cfg->InsertIntoEntry(load);
    AddDef(load);
    if (tq != nullptr) tq->ReleaseConstantSlot(t, n, c);
}

Word ConstVReg::CreateDef(BlockBase* block, Compiler* c) {
    return FinishDef(IRInst::Create(IROp::IR_LOAD_CONST, c), block, c);
}

SpecialVReg::SpecialVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c) {
    // The type in the upper half keeps ids of different types apart while numbers stay below
    // 65536: type 19, number 2 gives 19 * 65536 + 2 = 1245186.
    id = static_cast<int32_t>((t << 16) + static_cast<uint32_t>(n));
}

Word SpecialVReg::CreateDef(BlockBase* block, Compiler* c) {
    return FinishDef(IRInst::Create(IROp::IR_LOAD_TEMP, c), block, c);
}

ResourceVReg::ResourceVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c) { id = n; }

IndexVReg::IndexVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c) {
    // One counter for CLI, one for VLI, one shared by OLI and ORI, one for TRI.
    uint32_t which = t == 45 ? 0 : t == 46 ? 1 : (t == 47 || t == 75) ? 2 : 3;
    // The id is the creation order within its counter, not the register number. Types 47 and 75
    // share a counter, so their ids do not collide.
    id = static_cast<int32_t>(c->indexCounters[which]++);
}

MemVReg::MemVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c) {
    // Being fixed makes AssignDestRegister give every definition this register's own type and id,
    // so all memory writes name the same location instead of separate temporaries.
    flags |= kFixed;
    id = n;
    CFGBase* g = c->cfg;
    if (g == nullptr || (g->flags & kGraphGeometry) == 0) return;
    // Geometry programs write memory through an output at EXIT that is a
    // root of the graph.
    IRInst* out = NewOutput(this, c);
    // Writes x only, and the source below replicates x to match.
    out->SetDestSwizzleWord(0x01010100);
    ReadRegister(out, 1, this, kReplicateX);
    g->AddRootInst(out);
    g->ExitBlock()->AppendInst(out);
}

// Gives memory a starting value covering all four channels, so a read that no write precedes still
// has a definition.
Word MemVReg::CreateDef(BlockBase* block, Compiler* c) {
    IRInst* init = IRInst::Create(IROp::MEM_INIT, c);
    init->SetDestSwizzleWord(0);
    init->ClearFlagBit(kFlagPseudo15);
    return FinishDef(init, block, c);
}

SrVReg::SrVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c) { id = n; }

Word SrVReg::CreateDef(BlockBase* block, Compiler* c) {
    IRInst* init = IRInst::Create(IROp::MEM_INIT, c);
    init->SetDestSwizzleWord(0);
    return FinishDef(init, block, c);
}

VertexVReg::VertexVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c) { id = n; }

Word VertexVReg::CreateDef(BlockBase* block, Compiler* c) {
    IRInst* load = IRInst::Create(IROp::IR_LOAD_VERTEX, c);
    load->SetDestSwizzleWord(0);
    load->SetAreaWord(0, static_cast<uint32_t>(number));
    return FinishDef(load, block, c);
}

Word ImmConstBufferVReg::CreateDef(BlockBase* block, Compiler* c) {
    IRInst* load = IRInst::Create(IROp::IR_LOAD_CONST, c);
    // The buffer is its value count followed by the values; components
    // past its end read 0.
    const uint32_t* buffer = c->cfg != nullptr ? c->cfg->immConstBuffer : nullptr;
    const int64_t count = buffer != nullptr ? buffer[0] : 0;
    for (uint32_t ch = 0; ch < 4; ++ch) {
        // Register n covers values 4n to 4n + 3. With 6 values, register 1 reads values 4 and 5
        // from buffer[5] and buffer[6], and its z and w are 0. The 64-bit index cannot overflow,
        // and a negative register number reads 0 throughout.
        const int64_t v = static_cast<int64_t>(number) * 4 + ch;
        load->SetLiteral(ch, 3, v >= 0 && v < count ? buffer[1 + v] : 0);
    }
    return FinishDef(load, block, c);
}

bool RegTypeHasFactory(uint32_t type) {
    const RegTypeRow* row = FindRegTypeRow(type);
    if (row == nullptr) return false;
    return row->regClass != RegClass::None;
}

namespace {
// Lists the classes whose constructors use the graph without testing for it. Const is absent
// because it checks for a null graph itself, and Mem because it needs the graph only in geometry
// programs, which the factory tests separately.
bool NeedsGraph(RegClass cls) {
    switch (cls) {
        case RegClass::TempEntryCopy:
        case RegClass::TempTargetInputCopy:
        case RegClass::TempThreadId:
        case RegClass::Input:
        case RegClass::Export: return true;
        default: return false;
    }
}
} // namespace

// Returns null for an unknown type, a type without a class, or a class whose graph is not ready,
// so callers have to expect it. The objects live in the compiler's IR arena.
VRegInfo* CallRegTypeFactory(int32_t number, uint32_t type, int32_t index, Compiler* c) {
    const RegTypeRow* row = FindRegTypeRow(type);
    if (row == nullptr || !RegTypeHasFactory(type)) return nullptr;
    const bool geometryMemory =
        row->regClass == RegClass::Mem && c->cfg != nullptr && (c->cfg->flags & kGraphGeometry) != 0;
    if ((NeedsGraph(row->regClass) || geometryMemory) && !GraphReady(c)) return nullptr;
    Arena* a = c->irArena;
    using Kind = TempVReg::Kind;
    switch (row->regClass) {
        case RegClass::Temp: return ArenaNew<TempVReg>(a, number, type, index, c);
        case RegClass::TempEntryCopy: return ArenaNew<TempVReg>(a, number, type, index, c, Kind::EntryCopy);
        case RegClass::TempTargetInputCopy: return ArenaNew<TempVReg>(a, number, type, index, c, Kind::TargetInputCopy);
        case RegClass::TempThreadId: return ArenaNew<TempVReg>(a, number, type, index, c, Kind::ThreadId);
        case RegClass::Input: return ArenaNew<InputVReg>(a, number, type, index, c);
        case RegClass::Export: return ArenaNew<ExportVReg>(a, number, type, index, c);
        case RegClass::Const: return ArenaNew<ConstVReg>(a, number, type, index, c);
        case RegClass::Special: return ArenaNew<SpecialVReg>(a, number, type, index, c);
        case RegClass::Resource: return ArenaNew<ResourceVReg>(a, number, type, index, c);
        case RegClass::Index: return ArenaNew<IndexVReg>(a, number, type, index, c);
        case RegClass::Mem: return ArenaNew<MemVReg>(a, number, type, index, c);
        case RegClass::Sr: return ArenaNew<SrVReg>(a, number, type, index, c);
        case RegClass::Vertex: return ArenaNew<VertexVReg>(a, number, type, index, c);
        case RegClass::ImmConstBuffer: return ArenaNew<ImmConstBufferVReg>(a, number, type, index, c);
        case RegClass::PlainIdNumber: {
            VRegInfo* r = ArenaNew<VRegInfo>(a, number, type, index, c);
            r->id = number;
            return r;
        }
        case RegClass::PlainFixedId32: {
            VRegInfo* r = ArenaNew<VRegInfo>(a, number, type, index, c);
            r->flags |= VRegInfo::kFixed;
            // Every register of this class gets id 32, whatever number was asked for.
            r->id = 32;
            return r;
        }
        case RegClass::PlainFixedClaimed: {
            VRegInfo* r = ArenaNew<VRegInfo>(a, number, type, index, c);
            r->flags |= VRegInfo::kFixed;
            r->id = number;
            // The id is fixed to the requested number, so the graph is told of it; without a graph
            // the register is still fixed but nothing is claimed.
            if (c->cfg != nullptr) c->cfg->ClaimRegister(number);
            return r;
        }
        default: return nullptr;
    }
}

} // namespace sc
