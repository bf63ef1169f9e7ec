// Graph build fix-ups, run by BuildFromIL after the target's set-up and
// before any optimisation: the default colour export of a pixel shader and
// the depth adjustment, exports split for targets that cannot take them
// whole, implicit operands made explicit (partial writes read their
// register's previous value, indexed outputs become projections of their
// registers), and input registers pinned to physical registers.
#include <algorithm>

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/GraphEdits.h"
#include "sc/graph/ILTranslation.h"

namespace sc {

namespace {

// Rewrites the freshly built graph in place so that later passes see exports, implicit reads and
// fixed registers as ordinary operands and flags. Definition and use lists are kept by hand here:
// code that changes an operand must also update the register's lists. The reservation steps share
// the working ranges, which are copied from the declared ranges once and guarded by bits in
// rangeFlags. They also build on each other, since vertex inputs are placed above the outputs and
// the define range recorded by then. Physical registers are taken through PinRegister, which
// raises the allocation error when they do not fit.
constexpr uint32_t kRegTypeEP = 6;
constexpr uint32_t kRegTypeES = 7;
constexpr uint32_t kRegTypeEC = 10;
constexpr uint32_t kRegTypeMEM = 49;
constexpr uint32_t kRegTypeTXK = 53;
constexpr uint32_t kRegTypeP = 78;
constexpr uint32_t kRegTypeG = 79;
constexpr uint32_t kRegTypeLDS = 86;
constexpr uint32_t kILTypeVertexInput = 5;
constexpr uint32_t kILTypePixelInput = 12;
constexpr uint32_t kILTypePixelInputB = 17;
constexpr uint32_t kTargetFlagPinnedCheck = 0x8000;
constexpr uint32_t kTargetFlagDepthAdjust = 0x4000;
constexpr uint32_t kTargetFlagVertexInputsUnpinned = 0x2000;
constexpr uint32_t kTargetFlagCopyInputs = 0x80000;
constexpr uint32_t kCopyInputsFirstVertexRegister = 79;

bool IsExportClass(const IRInst* inst) {
    const int32_t cls = inst->OpClass();
    return cls == opclass::kExport || cls == opclass::kRingExport;
}

// The written channels of a mask word in channel order.
uint32_t WrittenCount(uint32_t mask) {
    // The mask has one byte per channel, channel 0 lowest, and a byte of 1 marks a channel as not
    // written. 0x01010000 therefore counts 2, channels 0 and 1.
    uint32_t n = 0;
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> (8 * c) & 0xFFu) != 1) ++n;
    return n;
}

// A copy of an export placed after pos, with its own reads recorded; the
// destination stays the export register the original writes.
IRInst* CopyExportAfter(IRInst* inst, IRInst* pos, uint32_t mask, CFG* graph) {
    IRInst* copy = inst->Clone(graph->compiler, false);
    copy->SetDestSwizzleWord(mask);
    static_cast<Block*>(pos->block)->InsertInstAfter(pos, copy);
    // Sources are numbered from 1, operand 0 being the destination, which is recorded as a
    // definition below.
    for (uint32_t k = 1; k <= copy->SourceCount(); ++k)
        if (VRegInfo* r = copy->GetOperand(k)->reg) r->AddUse(static_cast<int32_t>(k), copy);
    if (VRegInfo* d = copy->ops[0].reg) d->AddDef(copy);
    graph->AddRootInst(copy);
    return copy;
}

// An instruction without a destination answers false, so it is never given a prior value on this
// ground.
bool LeavesChannelUnwritten(const IRInst* inst) { return inst->DestCount() > 0 && inst->NumWrittenChannels() < 4; }

} // namespace

// ---- Default exports and the depth adjustment. ----

void CFG::AddDefaultExports() {
    TargetQueries* t = compiler->target;
    bool anyExport = false;
    // The scan stops at the first export found in the exit block; one is enough to rule out the
    // default.
    for (IRInst* i = exit->FirstInst(); i != nullptr && !anyExport; i = i->Next()) anyExport = IsExportClass(i);
    if (colorExport0 == nullptr && !anyExport && depthExport == nullptr && sampleMaskExport == nullptr &&
        stencilExport == nullptr) {
        // Colour 0 of (0, 0, 0, 0): the export of the EC 0 register reads
        // the literal itself.
        VRegInfo* ec = regTable->FindOrCreate(kRegTypeEC, 0, 0);
        IRInst* out = ec != nullptr ? ec->IoInstruction() : nullptr;
        if (out != nullptr) {
            // The use has to be removed while the operand still names its register, before the
            // reset.
            if (VRegInfo* old = out->GetOperand(1)->reg) old->RemoveUse(out);
            out->ResetOperand(1);
            const uint32_t zero[4] = {0, 0, 0, 0};
            out->SetSwizzleWord(1, kSwizzleIdentity);
            out->SetSourceLiteralKind(this, 1, 2, zero, compiler);
            BindOperands(out);
            out->SetDestSwizzleWord(kMaskAll);
            out->SetAreaWord(kAreaUsage, kRegTypeEC);
            out->SetAreaWord(kAreaUsageIndex, 0);
            colorExport0 = out;
            if (t != nullptr) t->RecordColorExport(out);
        }
    }
    // This does not depend on whether a default was added. Compaction comes last, after the target
    // has been told of the default colour export.
    if (depthExport != nullptr && t != nullptr && (t->TargetFlags() & kTargetFlagDepthAdjust) != 0) AdjustDepthExport();
    if (t != nullptr) t->CompactColorExports();
}

// Depth = min(max(x, 0.50000006), 1) * 0.99999994 + clamp(x * 0.99999994).
void CFG::AdjustDepthExport() {
    IRInst* e = depthExport;
    if (e == nullptr || e->block == nullptr) return;
    // A copy of the operand, because its register, selector and modifiers are needed for two
    // separate reads and again when the export lets go of the register.
    const IROperand x = *e->GetOperand(1);
    auto literalSource = [this](IRInst* inst, uint32_t k, uint32_t bits) {
        const uint32_t v[4] = {bits, bits, bits, bits};
        inst->SetSwizzleWord(k, kSwizzleIdentity);
        inst->SetSourceLiteralKind(this, k, 2, v, compiler);
    };
    auto readX = [&x](IRInst* inst, uint32_t k) {
        inst->SetOperandVReg(k, x.reg);
        // An operand not bound to a register object is carried over by its number and type
        // instead.
        if (x.reg == nullptr) inst->SetOperandRegister(k, x.number, x.type);
        inst->SetSwizzleWord(k, x.selector);
        inst->GetOperand(k)->CopyModifiers(x);
    };
    VRegInfo* a = NewTemp();
    // The bit patterns 0x3F000001 and 0x3F7FFFFF are 0.50000006 and 0.99999994. Together the three
    // instructions send a depth of 0 to about 0.5, 0.25 to about 0.75, 0.75 to about 1.5 and 1 to
    // just under 2.
    IRInst* max = MakeInst2(Op(IROp::MAX_V), a, kMaskAll, nullptr, 0, this);
    readX(max, 1);
    literalSource(max, 2, 0x3F000001u);
    // The clamp on the result supplies the min with 1, so no separate instruction is needed.
    max->clamp = 1;
    InsertBeforeAndBind(e, max, this);
    VRegInfo* b = NewTemp();
    IRInst* mul = MakeInst2(Op(IROp::MUL_V), b, kMaskAll, nullptr, 0, this);
    readX(mul, 1);
    literalSource(mul, 2, 0x3F7FFFFFu);
    mul->clamp = 1;
    InsertBeforeAndBind(e, mul, this);
    VRegInfo* c = NewTemp();
    IRInst* mad = MakeInst2(Op(IROp::MULADD_V), c, kMaskAll, a, ReplicateChannel(0), this);
    literalSource(mad, 2, 0x3F7FFFFFu);
    mad->SetOperandVReg(3, b);
    mad->SetSwizzleWord(3, ReplicateChannel(0));
    InsertBeforeAndBind(e, mad, this);
    if (x.reg != nullptr) x.reg->RemoveUse(e);
    e->SetOperandVReg(1, c);
    // The modifiers already act on both reads of x; left on the export they would be applied a
    // second time, to the adjusted depth.
    e->GetOperand(1)->modifiers = 0;
    c->AddUse(1, e);
}

// ---- Export splitting. ----

void CFG::SplitExports() {
    TargetQueries* t = compiler->target;
    const OpTableRow* table = t != nullptr ? t->GetOpTable() : nullptr;
    const uint32_t rows = t != nullptr ? t->GetOpTableSize() : 0;
    const bool wSeparate = compiler->OptFlag(60);
    const bool perChannel = !wSeparate && compiler->OptFlag(62);
    if (!wSeparate && !perChannel) return;
    for (IRInst* inst = exit->FirstInst(); inst != nullptr;) {
        // Taken before any split, so the copies placed behind inst are not visited and split
        // again.
        IRInst* next = inst->Next();
        const uint32_t op = inst->Opcode();
        if (!IsExportClass(inst) || table == nullptr || op >= rows || table[op].issueClass != 0) {
            inst = next;
            continue;
        }
        const uint32_t type = inst->ops[0].type;
        const uint32_t mask = inst->GetDestSwizzleWord();
        if (wSeparate) {
            const bool xyz = inst->WritesChannel(0) || inst->WritesChannel(1) || inst->WritesChannel(2);
            if (type != kRegTypeEP && type != kRegTypeES && type != kRegTypeMEM && inst->WritesChannel(3) && xyz) {
                // Setting the W byte to 1 takes W out of the copy. A mask of 0 becomes 0x01000000
                // for the copy, which writes X, Y and Z, while the original keeps W and stays in
                // front.
                CopyExportAfter(inst, inst, mask | 0x01000000u, this);
                inst->SetDestSwizzleWord(kMaskOnlyW);
            }
        } else if (type != kRegTypeES && WrittenCount(mask) > 1) {
            // The original keeps the last written channel and the others follow it in channel
            // order: an export of X, Y and Z becomes Z, X, Y. At least two channels are written
            // here, so the search downwards finds one.
            uint32_t last = 3;
            while (!inst->WritesChannel(last)) --last;
            IRInst* pos = inst;
            for (uint32_t c = 0; c < last; ++c)
                if (inst->WritesChannel(c)) pos = CopyExportAfter(inst, pos, OnlyChannel(c), this);
            // Narrowed only now, because the loop above still asks inst which channels it writes.
            inst->SetDestSwizzleWord(OnlyChannel(last));
        }
        inst = next;
    }
}

// ---- Implicit operands. ----

// Pins a register to a physical one: claimed, reserved, fixed. A register
// past the register file, or past the general registers where the target
// counts them, is fatal error 3.
void CFG::PinRegister(VRegInfo* reg, int32_t physical) {
    TargetQueries* t = compiler->target;
    if (physical < 0 || physical >= TotalRegisterCount()) compiler->Error(kErrorRegisterAllocation);
    if (t != nullptr && (t->TargetFlags() & kTargetFlagPinnedCheck) != 0 && compiler->retry.E == 0 &&
        physical >= t->GetGprCount(compiler))
        compiler->Error(kErrorRegisterAllocation);
    ClaimRegister(physical);
    ReserveRegister(physical);
    // With a null register the physical one is still claimed and reserved, just tied to no virtual
    // register; ReserveCopyInputs relies on this.
    if (reg != nullptr) {
        reg->flags |= VRegInfo::kFixed;
        reg->id = physical;
    }
}

// An indexed write may reach any register of the output range, so each of them gets a projection
// that reads both the indexed register and its own previous value. The projections follow inst in
// ascending register order.
void CFG::ExpandIndexedOutput(IRInst* inst, Block* block) {
    // The first step to need the working range copies it; ReservePixelInputs makes the same test,
    // so both see one range.
    if ((rangeFlags & kRangeWorkingOutputValid) == 0) {
        workingOutputRange = outputIndexRange;
        rangeFlags |= kRangeWorkingOutputValid;
    }
    TargetQueries* t = compiler->target;
    const bool pin = t != nullptr && t->Capability76();
    VRegInfo* indexed = inst->ops[0].reg;
    const uint32_t mask = inst->GetDestSwizzleWord();
    IRInst* pos = inst;
    // Counts along with the registers whether or not they get pinned, so a later indexed write
    // pairs the same numbers. A range of 2 to 4 pairs registers 2, 3 and 4 with physical 2, 3 and
    // 4.
    int32_t physical = std::max(workingOutputRange.min, 0);
    for (int32_t n = workingOutputRange.min; n <= workingOutputRange.max && !workingOutputRange.Empty(); ++n) {
        VRegInfo* reg = regTable->FindOrCreate(rangeRegType, n, 0);
        if (reg == nullptr) continue;
        VRegInfo* split = reg->ResolveRead(mask, this);
        if (split == nullptr) split = reg;
        IRInst* projection = IRInst::Create(IROp::IR_PROJECTION, compiler);
        projection->SetAreaWord(0, static_cast<uint32_t>(n));
        projection->SetOperandVReg(0, split);
        projection->SetDestSwizzleWord(mask);
        split->AddDef(projection);
        // A register that an earlier indexed write expanded is not pinned again; the flag is set
        // at the end of this pass.
        if (pin && (reg->flags & VRegInfo::kExpanded) == 0) PinRegister(reg, physical);
        ++physical;
        projection->SetOperandVReg(1, indexed);
        projection->SetSwizzleWord(1, kSwizzleIdentity);
        if (indexed != nullptr) indexed->AddUse(1, projection);
        // The previous value becomes the last source, so its swizzle and its use are set through
        // SourceCount after the append.
        projection->AppendSource(split, compiler);
        projection->SetFlagBit(kFlagPriorValue);
        projection->SetSwizzleWord(projection->SourceCount(), kSwizzleIdentity);
        split->AddUse(static_cast<int32_t>(projection->SourceCount()), projection);
        block->InsertInstAfter(pos, projection);
        pos = projection;
        reg->flags |= VRegInfo::kExpanded;
    }
}

// The first matching case decides, so the register type tests take precedence over the general
// partial-write rule at the end. Exports, inputs, phis and instructions with flag kFlagPseudo15
// are kept out of that last rule.
void CFG::BindImplicitOperands() {
    for (Block* b = FirstBlock(); b != nullptr; b = NextBlock(b)) {
        for (IRInst* inst = b->FirstInst(); inst != nullptr;) {
            IRInst* next = inst->Next();
            const int32_t cls = inst->OpClass();
            // Operand 0 is looked at only if there is a destination; otherwise the type matches
            // none of the cases below.
            const uint32_t type = inst->DestCount() > 0 ? inst->ops[0].type : kRegTypeNone;
            if (inst->Opcode() == Op(IROp::FETCHTEXTUREMAPKILL)) {
                VRegInfo* txk = regTable->FindOrCreate(kRegTypeTXK, 0, 0);
                // The instruction is given the TXK register as its destination, and is kept alive
                // by the flag and the root entry even if nothing reads that register.
                inst->SetOperandVReg(0, txk);
                inst->SetFlagBit(kFlagNeverDead);
                AddRootInst(inst);
                if (txk != nullptr) txk->AddDef(inst);
            } else if (cls >= opclass::kLdsRead && cls <= opclass::kLdsCmpXchg) {
                VRegInfo* lds = regTable->FindOrCreate(kRegTypeLDS, 0, 0);
                // The LDS register is added as an explicit source, so the dependence on it shows
                // in the use lists.
                inst->AppendSource(lds, compiler);
                inst->SetSwizzleWord(inst->SourceCount(), kSwizzleIdentity);
                if (lds != nullptr) lds->AddUse(static_cast<int32_t>(inst->SourceCount()), inst);
            } else if (type == kRegTypeOLI || type == kRegTypeORI) {
                // The projections go between inst and next.
                ExpandIndexedOutput(inst, b);
            } else if (type == kRegTypeSMB || type == kRegTypeMEM || type == kRegTypeP || type == kRegTypeG) {
                // For these types a full write reads the prior value too, provided the instruction
                // has a source.
                if (inst->SourceCount() > 0) inst->AppendPriorValue(compiler);
            } else if (type == kRegTypeSR) {
                inst->SetFlagBit(kFlagNeverDead);
                AddRootInst(inst);
                if (LeavesChannelUnwritten(inst) && cls != opclass::kInput) inst->AppendPriorValue(compiler);
            } else if (cls == opclass::kDataShareWrite) {
                inst->AppendPriorValue(compiler);
            } else if (LeavesChannelUnwritten(inst) && cls != opclass::kInput && cls != opclass::kPhi &&
                       !inst->TestFlagBit(kFlagPseudo15) && !IsExportClass(inst)) {
                // A partial write keeps the register's other channels.
                inst->AppendPriorValue(compiler);
            }
            inst = next;
        }
    }
}

// ---- Input reservations. ----

void CFG::PinInputDefinitions(VRegInfo* reg, bool lower) {
    // Keeps the definitions of an input register alive as roots. Those that are not in a block are
    // passed over, and lower, set for pixel inputs, also hands each one to the target for
    // lowering.
    if (reg == nullptr || reg->defs == nullptr) return;
    TargetQueries* t = compiler->target;
    for (uint32_t i = 0; i < reg->defs->Size(); ++i) {
        IRInst* def = reg->defs->PtrAt<IRInst>(i);
        if (def == nullptr || !def->TestFlagBit(kFlagInBlock)) continue;
        def->SetFlagBit(kFlagNeverDead);
        AddRootInst(def);
        if (lower && t != nullptr) t->LowerInterpolatedInput(def, this, compiler);
    }
}

void CFG::ReservePixelInputs() {
    if ((flags & kGraphKindPixel) == 0 || (rangeFlags & (kRangeIndexedA | kRangeIndexedB)) == 0) return;
    if ((rangeFlags & kRangeWorkingOutputValid) == 0) {
        workingOutputRange = outputIndexRange;
        rangeFlags |= kRangeWorkingOutputValid;
    }
    TargetQueries* t = compiler->target;
    const uint32_t type = MapILRegisterType(kILTypePixelInput);
    // Starts at the range's minimum or at the target's first pixel value register, whichever is
    // higher.
    int32_t physical =
        std::max(workingOutputRange.min, t != nullptr ? static_cast<int32_t>(t->GetFirstPixelValueRegister()) : 0);
    for (int32_t n = workingOutputRange.min; n <= workingOutputRange.max && !workingOutputRange.Empty(); ++n) {
        VRegInfo* reg = regTable->Find(type, n, 0);
        if (reg == nullptr) reg = regTable->Find(MapILRegisterType(kILTypePixelInputB), n, 0);
        // An absent register uses up no physical one, so the inputs are packed: with 0, 2 and 3
        // present and a start of 0, they get 0, 1 and 2.
        if (reg == nullptr) continue;
        PinRegister(reg, physical);
        PinInputDefinitions(reg, true);
        highestInputRegister = std::max(highestInputRegister, physical);
        // The remainder keeps the shift below 32, so registers 1 and 33 share a bit.
        inputRegisterMask |= 1u << (static_cast<uint32_t>(physical) % 32);
        ++physical;
    }
}

void CFG::ReserveVertexInputs() {
    if ((flags & kGraphKindVertex) == 0 || (rangeFlags & (kRangeVertexInputsA | kRangeVertexInputsB)) == 0) return;
    if ((rangeFlags & kRangeWorkingInputCopied) == 0) {
        workingInputRange = vertexInputRange;
        rangeFlags |= kRangeWorkingInputCopied;
    }
    TargetQueries* t = compiler->target;
    const uint32_t type = MapILRegisterType(kILTypeVertexInput);
    const bool pin = t == nullptr || (t->TargetFlags() & kTargetFlagVertexInputsUnpinned) == 0;
    // Vertex inputs begin past the outputs plus the length of the define range, then rise to the
    // target's first register and the input minimum if those are higher. With outputs up to 3 and
    // a define range of 0 to 1 that is 4 + 2 = 6. The 64-bit sum keeps a maximum of 0x7FFFFFFF
    // from overflowing.
    int64_t first = (rangeFlags & kRangeWorkingOutputValid) != 0 ? int64_t{workingOutputRange.max} + 1 : 0;
    if (!defineRange.Empty()) first += int64_t{defineRange.max} - defineRange.min + 1;
    if (t != nullptr) first = std::max<int64_t>(first, t->GetFirstVertexValueRegister());
    first = std::max<int64_t>(first, workingInputRange.min);
    int32_t physical = static_cast<int32_t>(std::min<int64_t>(first, 0x7FFFFFFF));
    for (int32_t n = workingInputRange.min; n <= workingInputRange.max && !workingInputRange.Empty(); ++n) {
        VRegInfo* reg = regTable->Find(type, n, 0);
        if (reg == nullptr) continue;
        // The physical number moves on only when pinning; the definitions are kept alive either
        // way.
        if (pin) PinRegister(reg, physical++);
        PinInputDefinitions(reg, false);
    }
}

void CFG::ReserveCopyInputs() {
    TargetQueries* t = compiler->target;
    if (t == nullptr || (t->TargetFlags() & kTargetFlagCopyInputs) == 0 || copyInputCounts == nullptr) return;
    int64_t total = 0;
    // The counts are added as unsigned values in 64 bits, so large ones cannot wrap the total
    // before it is checked.
    for (uint32_t i = 0; i < copyInputCounts->Size(); ++i) total += static_cast<uint32_t>(copyInputCounts->Get(i));
    if (total <= 0) return;
    if (total > TotalRegisterCount()) compiler->Error(kErrorRegisterAllocation);
    // ReserveVertexInputs adds the length of this range to its starting register, so it has to be
    // set before that step for these registers to be taken into account.
    defineRange.min = 0;
    defineRange.max = static_cast<int32_t>(total - 1);
    // Uses the length of the output range, where ReserveVertexInputs uses its maximum. With
    // outputs 0 to 3, a floor of 2 and a total of 3, first is 4 and registers 4, 5 and 6 are
    // pinned.
    int64_t first = (rangeFlags & kRangeWorkingOutputValid) != 0 && !workingOutputRange.Empty()
                        ? int64_t{workingOutputRange.max} - workingOutputRange.min + 1
                        : 0;
    const int64_t floor =
        (flags & kGraphKindPixel) != 0 ? int64_t{t->GetFirstPixelValueRegister()} : kCopyInputsFirstVertexRegister;
    first = std::max(first, floor);
    for (int64_t r = first; r < first + total; ++r) PinRegister(nullptr, static_cast<int32_t>(r));
}

} // namespace sc
