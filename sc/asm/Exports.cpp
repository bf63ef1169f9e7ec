// Exports and the copy program. An export instruction becomes one export CF
// word by the register type of its destination (position, the misc vector,
// pixel outputs, colours, parameters, clip and cull distances), leaves its
// output records in the target and is followed by its stream-out writes. A
// geometry program writes its outputs to a ring; its copy program (the
// second program) reads each vertex back in batches of ring slots and
// exports the outputs in a fixed order, rebuilding the target's output
// records for its own parameters.

#include <algorithm>

#include "sc/asm/AllocatedRegisters.h"
#include "sc/asm/ClauseAssembler.h"
#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/IRInst.h"
#include "sc/core/InstWords.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/TargetInfoQueries.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/CFG.h"

namespace sc {

using tevcl::IsaField;

namespace {

// Register types of exports.
constexpr uint32_t kTypeEP = 6;
constexpr uint32_t kTypeES = 7;
constexpr uint32_t kTypeEZ = 8;
constexpr uint32_t kTypeEZS = 9;
constexpr uint32_t kTypeEC = 10;
constexpr uint32_t kTypeINTEX = 24;
constexpr uint32_t kTypeINC0 = 25;
constexpr uint32_t kTypeRTA = 67;
constexpr uint32_t kTypeCLD = 68;
constexpr uint32_t kTypeCUD = 69;
constexpr uint32_t kTypeVPA = 70;
constexpr uint32_t kTypeOMSK = 77;

constexpr uint32_t kCfExport = 39;
constexpr uint32_t kExportPixel = 0;
constexpr uint32_t kExportPosition = 1;
constexpr uint32_t kExportParameter = 2;
// These three index lastExport, which keeps the CF word index of the latest export of each group.
// They are not the export types above: position is type 1 but index 0.
constexpr uint32_t kLastPosition = 0;
constexpr uint32_t kLastPixel = 1;
constexpr uint32_t kLastParameter = 2;
// In the clip and cull cases a written channel with this usage sets a clip bit; a channel with
// another usage sets a cull bit.
constexpr uint32_t kUsageClipDistance = 14;
constexpr uint32_t kOptionMiscMoves = 104;
// Bounds the slots array in BuildCopyProgram, so the batch size there is clamped to it.
constexpr uint32_t kMaxCopyBatch = 8;

// Component selects as the swizzle gives them: 4 empty, 5 the constant 0,
// 6 the constant 1.
constexpr uint32_t kSelEmpty = 4;
constexpr uint32_t kSelConst0 = 5;
constexpr uint32_t kSelConst1 = 6;

constexpr IsaField kExportSel[4] = {IsaField::CF_EXPORT_SRC_SEL_X, IsaField::CF_EXPORT_SRC_SEL_Y,
                                    IsaField::CF_EXPORT_SRC_SEL_Z, IsaField::CF_EXPORT_SRC_SEL_W};

uint32_t Byte(uint32_t word, uint32_t i) { return word >> (8 * i) & 0xFF; }

// The hardware select of a swizzle select: 4 (constant 0), 5 (constant 1)
// or 7 (masked) for the constants and an empty component.
uint32_t HardwareSelect(uint32_t select, bool position) {
    // The two numberings overlap: 4 means empty on the way in but constant 0 on the way out. A
    // select must therefore be translated exactly once; a 5 becomes 4, and a second pass would
    // turn that into 7 outside position exports.
    switch (select) {
        case kSelEmpty: return position ? 4 : 7;
        case kSelConst0: return 4;
        case kSelConst1: return 5;
        default: return select;
    }
}

// Decides which records BuildCopyProgram places first. Parameter exports are held back until the
// last record of this group has been read and exported.
bool IsPositionGroupKind(uint32_t kind) {
    return kind == 0 || kind == 1 || kind == 7 || kind == 8 || kind == 17 || kind == 18;
}

uint32_t LowestChannel(uint32_t mask) {
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> c & 1u) != 0) return c;
    // An empty mask gives 4, which as an export select reads the constant 0 instead of a register
    // component. A mask of 0b1100 gives 2.
    return 4;
}

} // namespace

namespace {

// An output record for the target; a full table stops the compile rather
// than writing past it.
void RecordOutput(TargetQueries* target, int32_t reg, uint32_t kind, uint32_t index, uint32_t mask, uint32_t key,
                  Compiler* compiler) {
    if (target->OutputRecordCount() >= kOutputRecordLimit) compiler->Error(kErrorBadIL);
    target->AddOutputRecord(reg, kind, index, mask, key, compiler);
}

} // namespace

void ClauseAssembler::EmitExport(IRInst* inst, uint32_t flag, Compiler*) {
    if (target->ExportsToRing(compiler)) {
        EmitRingWrite(inst, flag, compiler);
        return;
    }
    // A geometry program's outputs leave through its copy program.
    if (cfg != nullptr && (cfg->flags & kGraphGeometry) != 0) return;
    // Closing has to come before cfStream.count is read below, so that a word added by the closing
    // clause is already counted in the index of this export.
    if (clauseKind != ClauseKind::None) CloseClause();

    uint32_t w[2] = {0, 0};
    const IRInst* prev = inst->Prev();
    // The barrier is left out only directly after an instruction of class 18 or 14; an export with
    // no predecessor gets one.
    const bool follows = prev != nullptr && (prev->OpClass() == 18 || prev->OpClass() == 14);
    SetField(w, IsaField::CF_EXPORT_BARRIER, follows ? 0 : 1);
    SetField(w, IsaField::CF_EXPORT_CF_INST, kCfExport);
    const auto rw = static_cast<uint32_t>(AllocatedRegister(inst->GetParm(1), compiler));
    // Cases that set no type, such as colour and depth, stay pixel exports. A register type
    // without a case also goes out as a pixel export at array base 0.
    uint32_t type = kExportPixel;
    uint32_t arrayBase = 0;
    // Replacement for components the swizzle leaves empty. The values use the swizzle's numbering,
    // not the hardware's, because they pass through HardwareSelect at the end.
    uint32_t fill[4] = {kSelEmpty, kSelEmpty, kSelEmpty, kSelEmpty};
    auto setFill = [&](uint32_t x, uint32_t y, uint32_t z, uint32_t wv) {
        fill[0] = x;
        fill[1] = y;
        fill[2] = z;
        fill[3] = wv;
    };
    // The index the new word will get. It is stored in lastExport before the word is appended, so
    // nothing may be added to cfStream between here and AppendCfWord.
    const int32_t cf = static_cast<int32_t>(cfStream.count);
    const IROperand* dst = inst->GetOperand(0);
    const uint32_t key = inst_word::Get(inst, inst_word::kOutputKey);

    switch (RegTypeRemap(dst->type)) {
        case kTypeEP:
            lastExport[kLastPosition] = cf;
            arrayBase = 60;
            type = kExportPosition;
            // A position with missing components is completed to (0, 0, 0, 1).
            setFill(kSelConst0, kSelConst0, kSelConst0, kSelConst1);
            break;
        case kTypeES:
            // The value of channel 0 serves as both the index and the key of the record, and the
            // mask covers x alone.
            RecordOutput(target, dst->number, 1, inst->GetChannelValue(0), 1, inst->GetChannelValue(0), compiler);
            lastExport[kLastPosition] = cf;
            arrayBase = 61;
            type = kExportPosition;
            break;
        case kTypeEZ:
        case kTypeEZS:
        case kTypeOMSK:
            lastExport[kLastPixel] = cf;
            // The same number as the misc position vector, but the type stays pixel, so the two do
            // not collide.
            arrayBase = 61;
            break;
        case kTypeEC: {
            lastExport[kLastPixel] = cf;
            arrayBase = static_cast<uint32_t>(dst->number);
            const uint32_t burst = inst_word::Get(inst, inst_word::kOutputBurst);
            SetField(w, IsaField::CF_EXPORT_BURST_COUNT, burst);
            // The burst field holds one less than the number of outputs: a burst of 2 adds 3 to
            // the count.
            if (cfg != nullptr) cfg->colorExportCount += burst + 1;
            break;
        }
        case kTypeINTEX:
        case kTypeINC0: {
            bool any = false;
            for (uint32_t c = 0; c < 4; ++c) any = any || inst->WritesChannel(c);
            // Nothing written: no export and no parameter number.
            if (!any) return;
            lastExport[kLastParameter] = cf;
            // The number is taken only after the check for written channels, so parameter numbers
            // have no gaps.
            const uint32_t p = compiler->parameterNumber++;
            arrayBase = p;
            // One output record per (usage, usage index) among the written
            // channels.
            uint32_t grouped = 0;
            // Each pass takes the lowest channel not yet grouped and collects the later ones that
            // match it. If x and y have usage index 0 and z and w have 1, with one usage, the
            // passes give masks 0b0011 and 0b1100: two records for one parameter.
            for (uint32_t c = 0; c < 4; ++c) {
                if (!inst->WritesChannel(c) || (grouped >> c & 1u) != 0) continue;
                const uint32_t usage = inst->GetChannelByte2(c);
                const uint32_t usageIndex = inst->GetChannelValue(c);
                uint32_t mask = 0;
                for (uint32_t d = c; d < 4; ++d) {
                    if (inst->WritesChannel(d) && inst->GetChannelByte2(d) == usage &&
                        inst->GetChannelValue(d) == usageIndex)
                        mask |= 1u << d;
                }
                grouped |= mask;
                uint32_t index = usageIndex;
                // Usages 7 and 8 are interleaved into one index range: usage index 1 becomes 2 for
                // usage 7 and 3 for usage 8. The fill belongs to the whole word, so with several
                // groups the last one to set it decides.
                if (usage == 7) {
                    setFill(kSelConst1, kSelConst1, kSelConst1, kSelConst1);
                    index = 2 * usageIndex;
                } else if (usage == 8) {
                    setFill(kSelConst0, kSelConst0, kSelConst0, kSelConst0);
                    index = 2 * usageIndex + 1;
                } else if (usage != 2) {
                    // Usage 2 sets no fill. Its empty components are masked unless another group
                    // of the same word supplied one.
                    setFill(kSelConst0, kSelConst0, kSelConst0, kSelConst1);
                }
                RecordOutput(target, static_cast<int32_t>(p), MapUsageToExportKind(usage), index, mask, index,
                             compiler);
            }
            type = kExportParameter;
            break;
        }
        case kTypeRTA:
        case kTypeVPA:
            lastExport[kLastPosition] = cf;
            arrayBase = 61;
            setFill(kSelConst0, kSelConst0, kSelConst0, kSelConst0);
            type = kExportPosition;
            break;
        case kTypeCLD:
        case kTypeCUD: {
            // Clip and cull vectors follow the misc vector when that is in use: key 0 goes to 61
            // or 62, another key to 62 or 63.
            const uint32_t misc = target->MiscVectorUsed() ? 1 : 0;
            // The second vector's distances take the upper four bits, so its channel y is bit 5.
            const uint32_t offset = key == 0 ? 0 : 4;
            arrayBase = (key == 0 ? 61 : 62) + misc;
            uint32_t clip = 0, cull = 0;
            for (uint32_t c = 0; c < 4; ++c) {
                if (!inst->WritesChannel(c)) continue;
                if (inst->GetChannelByte2(c) == kUsageClipDistance)
                    clip |= 1u << (c + offset);
                else
                    cull |= 1u << (c + offset);
            }
            target->AddClipDistanceBits(clip);
            target->AddCullDistanceBits(cull);
            lastExport[kLastPosition] = cf;
            type = kExportPosition;
            break;
        }
        default: break;
    }

    SetField(w, IsaField::CF_EXPORT_TYPE, type);
    SetField(w, IsaField::CF_EXPORT_ARRAY_BASE, arrayBase);
    SetField(w, IsaField::CF_EXPORT_RW_GPR, rw);
    const uint32_t swizzle = inst->GetSwizzleWord(1);
    // The order matters: an empty component first takes its fill, then the result is translated.
    // For a position without y, the select goes from 4 to the fill 5 and then to hardware 4, the
    // constant 0.
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t select = Byte(swizzle, c);
        if (select == kSelEmpty) select = fill[c];
        SetField(w, kExportSel[c], HardwareSelect(select, type == kExportPosition));
    }
    AppendCfWord(w[0], w[1]);
    if (type == kExportParameter) target->SetParameterExportCount(target->ParameterExportCount() + 1);
    // The stream-out writes read the same register as the export. A nonzero low byte in the output
    // flags suppresses them.
    if ((inst_word::Get(inst, inst_word::kOutputFlags) & 0xFF) == 0) EmitStreamWrite(key, rw, cfStream, aluStream);
}

// ---- The copy program. ----

void ClauseAssembler::EmitCopyPositionExport(const OutputRecordFields& record, uint32_t reg, uint32_t clipNumber) {
    uint32_t w[2] = {0, 0};
    SetField(w, IsaField::CF_EXPORT_RW_GPR, reg);
    // The register was loaded from the ring in channel order, so the components pass straight
    // through.
    for (uint32_t c = 0; c < 4; ++c) SetField(w, kExportSel[c], c);
    SetField(w, IsaField::CF_EXPORT_BARRIER, 1);
    SetField(w, IsaField::CF_EXPORT_CF_INST, kCfExport);
    SetField(w, IsaField::CF_EXPORT_TYPE, kExportPosition);
    ClauseStream& cf = Cf(true);
    lastExport[kLastPosition] = static_cast<int32_t>(cf.count);
    uint32_t arrayBase = 0;
    if (record.kind == 0) {
        arrayBase = 60;
    } else if (record.kind == 7 || record.kind == 8) {
        // The caller counts clip and cull vectors from 1. The first goes to 61 and the second to
        // 62, each one higher when the misc vector is used.
        arrayBase = (clipNumber == 1 ? 61 : 62) + (target->MiscVectorUsed() ? 1 : 0);
    } else if (record.kind == 1) {
        // Point size goes where the program itself would export it: the
        // misc vector.
        arrayBase = 61;
    }
    SetField(w, IsaField::CF_EXPORT_ARRAY_BASE, arrayBase);
    AppendWord64(cf, w[0], w[1]);
    // Only the position makes its stream-out writes here. BuildCopyProgram also exports the other
    // kinds as parameters, and EmitCopyParameterExport makes theirs.
    if (record.kind == 0) EmitStreamWrite(record.key, reg, cf, aluStream2);
}

void ClauseAssembler::EmitCopyMiscExport(const OutputRecordFields* records, uint32_t n, const uint32_t* regs) {
    // Position vector 61 carries the index of kind 17 in z and of kind 18 in w.
    OutputRecordFields r[2] = {records[0], n > 1 ? records[1] : records[0]};
    // With one record the second entry repeats the first, so the channel lookup below never reads
    // past the caller's count.
    uint32_t reg[2] = {regs[0], n > 1 ? regs[1] : regs[0]};
    // After the exchange entry 0 is the index for z and entry 1 the one for w, which the code
    // below relies on.
    if (n == 2 && r[0].kind != 17) {
        std::swap(r[0], r[1]);
        std::swap(reg[0], reg[1]);
    }
    const uint32_t chan[2] = {LowestChannel(r[0].mask), LowestChannel(r[1].mask)};
    ClauseStream& cf = Cf(true);
    uint32_t w[2] = {0, 0};
    SetField(w, IsaField::CF_EXPORT_SRC_SEL_X, 4);
    SetField(w, IsaField::CF_EXPORT_SRC_SEL_Y, 4);
    bool secondWord = false;
    // One export word reads a single register, so indices in two registers need either moves into
    // a common register or two exports.
    if (n == 2 && reg[0] != reg[1]) {
        if (compiler->OptFlag(kOptionMiscMoves)) {
            // Both indices into register 0 first, then one export.
            AppendMoveWord(reg[0], chan[0], 0, 2, true, aluStream2);
            AppendMoveWord(reg[1], chan[1], 0, 3, true, aluStream2);
            clauseWords += 2;
            clauseCount += 1;
            clauseKind = ClauseKind::AluPlain;
            // The moves must stand in a closed clause before the export that reads register 0.
            // That register is free because ring reads start at register 1.
            CloseClause();
            SetField(w, IsaField::CF_EXPORT_SRC_SEL_Z, 2);
            SetField(w, IsaField::CF_EXPORT_SRC_SEL_W, 3);
            SetField(w, IsaField::CF_EXPORT_RW_GPR, 0);
        } else {
            SetField(w, IsaField::CF_EXPORT_SRC_SEL_Z, chan[0]);
            // Select 7 masks w, and the second word masks z in the same way, so the two exports to
            // vector 61 do not overwrite each other's index.
            SetField(w, IsaField::CF_EXPORT_SRC_SEL_W, 7);
            SetField(w, IsaField::CF_EXPORT_RW_GPR, reg[0]);
            secondWord = true;
        }
    } else if (n == 2) {
        // Both indices were read into one register, so a single export can pick the two channels.
        SetField(w, IsaField::CF_EXPORT_SRC_SEL_Z, chan[0]);
        SetField(w, IsaField::CF_EXPORT_SRC_SEL_W, chan[1]);
        SetField(w, IsaField::CF_EXPORT_RW_GPR, reg[0]);
    } else {
        SetField(w, IsaField::CF_EXPORT_RW_GPR, reg[0]);
        // The component without an index gets the constant 0.
        SetField(w, IsaField::CF_EXPORT_SRC_SEL_Z, r[0].kind == 17 ? chan[0] : 4);
        SetField(w, IsaField::CF_EXPORT_SRC_SEL_W, r[0].kind == 17 ? 4 : chan[0]);
    }
    // Completes and appends one word. When two are needed, the second call leaves lastExport at
    // the later one.
    auto finish = [&](uint32_t* word) {
        SetField(word, IsaField::CF_EXPORT_BARRIER, 1);
        SetField(word, IsaField::CF_EXPORT_CF_INST, kCfExport);
        SetField(word, IsaField::CF_EXPORT_TYPE, kExportPosition);
        SetField(word, IsaField::CF_EXPORT_ARRAY_BASE, 61);
        lastExport[kLastPosition] = static_cast<int32_t>(cf.count);
        AppendWord64(cf, word[0], word[1]);
    };
    finish(w);
    if (secondWord) {
        uint32_t v[2] = {0, 0};
        SetField(v, IsaField::CF_EXPORT_RW_GPR, reg[1]);
        SetField(v, IsaField::CF_EXPORT_SRC_SEL_X, 4);
        SetField(v, IsaField::CF_EXPORT_SRC_SEL_Y, 4);
        SetField(v, IsaField::CF_EXPORT_SRC_SEL_Z, 7);
        SetField(v, IsaField::CF_EXPORT_SRC_SEL_W, chan[1]);
        finish(v);
    }
}

void ClauseAssembler::EmitCopyParameterExport(uint32_t key, uint32_t parameter, uint32_t reg, uint32_t burst,
                                              ClauseStream& pending) {
    // The clauses the stream-out writes make go with the pending exports.
    ClauseStream* saved = secondCf;
    // Must be put back before returning, since later position exports and ring reads have to go to
    // the real stream again.
    secondCf = &pending;
    uint32_t w[2] = {0, 0};
    SetField(w, IsaField::CF_EXPORT_BARRIER, 1);
    SetField(w, IsaField::CF_EXPORT_CF_INST, kCfExport);
    SetField(w, IsaField::CF_EXPORT_ARRAY_BASE, parameter);
    SetField(w, IsaField::CF_EXPORT_RW_GPR, reg);
    for (uint32_t c = 0; c < 4; ++c) SetField(w, kExportSel[c], c);
    SetField(w, IsaField::CF_EXPORT_TYPE, kExportParameter);
    SetField(w, IsaField::CF_EXPORT_BURST_COUNT, burst);
    // This index counts from the start of the pending words; AppendPendingExports turns it into an
    // index in the copy program.
    lastExport[kLastParameter] = static_cast<int32_t>(pending.count);
    AppendWord64(pending, w[0], w[1]);
    target->SetParameterExportCount(target->ParameterExportCount() + 1);
    // A burst of 0 still covers one register, hence the inclusive bound.
    for (uint32_t k = 0; k <= burst; ++k) EmitStreamWrite(key, reg + k, pending, aluStream2);
    secondCf = saved;
}

void ClauseAssembler::AppendPendingExports(ClauseStream& pending) {
    // The shift uses the stream's length before the copy: with 12 words present, pending index 3
    // becomes 15. With nothing pending the index is left alone, as an earlier flush may already
    // have shifted it.
    ClauseStream& cf = Cf(true);
    // The last parameter export moves with the pending words it stands in.
    if (pending.count != 0 && lastExport[kLastParameter] >= 0)
        lastExport[kLastParameter] += static_cast<int32_t>(cf.count);
    for (uint32_t i = 0; i < pending.count; ++i) AppendWord64(cf, pending.At(i)[0], pending.At(i)[1]);
}

void ClauseAssembler::BuildCopyProgram() {
    // The outputs the geometry program wrote, as the target recorded them.
    OutputRecordFields records[kOutputRecordLimit] = {};
    uint32_t n = 0;
    const uint32_t count = std::min(target->OutputRecordCount(), kOutputRecordLimit);
    for (uint32_t i = 0; i < count; ++i)
        if (const InterfaceRecord* r = target->OutputRecordAt(i))
            records[n++] = OutputRecordFields{r->kind, r->index, r->secondIndex, r->componentMask};
    // The records are copied out first because the loop below fills the same table again, now with
    // the copy program's parameter numbers.
    target->ClearOutputRecords();
    // Minus one means no export of that group so far.
    for (int32_t& e : lastExport) e = -1;
    bool hasPosition = false, hasOther = false;
    for (uint32_t i = 0; i < n; ++i) (records[i].kind == 0 ? hasPosition : hasOther) = true;

    // Position-vector outputs first, each group in table order, then by ring
    // slot within each group: adjacent records are exchanged while the first
    // slot is greater, so outputs of one slot keep their order.
    OutputRecordFields ordered[kOutputRecordLimit] = {};
    uint32_t groupA = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (IsPositionGroupKind(records[i].kind)) ordered[groupA++] = records[i];
    uint32_t m = groupA;
    for (uint32_t i = 0; i < n; ++i)
        if (!IsPositionGroupKind(records[i].kind)) ordered[m++] = records[i];
    // Skipping the pair at groupA keeps the groups apart, and leaving equal slots in place lets
    // the loop end. Slots 3, 1 | 2, 0 with groupA 2 become 1, 3 | 0, 2.
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        for (uint32_t i = 0; i + 1 < n; ++i) {
            if ((i + 1 == groupA) || ordered[i].key <= ordered[i + 1].key) continue;
            std::swap(ordered[i], ordered[i + 1]);
            exchanged = true;
        }
    }
    uint32_t indexCount = 0;
    for (uint32_t i = 0; i < n; ++i) indexCount += ordered[i].kind == 17 || ordered[i].kind == 18 ? 1 : 0;

    // The program needs a position export even if the geometry program wrote no position.
    if (!hasPosition) EmitDefaultPositionExport(true);

    // Parameter exports wait here so that they follow the exports of the position group.
    ClauseStream pending;
    pending.Init(aluStream2.arena, 2, 128);
    uint32_t regBase = 1; // register 0 stays free for the misc vector and the default exports
    uint32_t parameter = 0;
    uint32_t clipNumber = 0;
    // Holds the highest register used while the batches run; it becomes a count after the loop.
    target->SetCopyProgramRegisterCount(0);
    // Registers beside the ring's first: at least one per batch, and a
    // clause reads at most eight slots.
    const uint32_t budget = GetCopyShaderGprCount(compiler);
    // A budget of 5 gives four slots per batch, since register 0 is set aside. A budget of 1 still
    // gives one slot, and 0 gives the full eight.
    const uint32_t perBatch = budget == 0 ? kMaxCopyBatch : std::clamp<uint32_t>(budget - 1, 1, kMaxCopyBatch);

    OutputRecordFields miscRecords[2] = {};
    uint32_t miscRegs[2] = {0, 0};
    uint32_t miscCount = 0;
    // Vector 61 has room for one index of each kind.
    const uint32_t miscWanted = std::min(indexCount, 2u);
    for (uint32_t s = 0; s < n;) {
        uint32_t slots[kMaxCopyBatch] = {};
        uint32_t slotCount = 0;
        uint32_t end = s;
        // Records of one slot always share a batch.
        for (; end < n; ++end) {
            // The first record always opens a slot, so each batch makes progress. With slots 2, 2,
            // 5 and one slot per batch, the first batch takes both records of slot 2 and stops at
            // 5.
            if (end == s || ordered[end].key != ordered[end - 1].key) {
                if (slotCount == perBatch) break;
                slots[slotCount++] = ordered[end].key;
            }
        }
        // True from the batch that finishes the position group. The last batch always qualifies,
        // so no parameter export is left waiting.
        const bool flush = end >= groupA;
        EmitRingReadClause(slots, slotCount, regBase, &Cf(true));

        uint32_t reg = regBase;
        uint32_t kind = 0, index = 0, mask = 0;
        for (uint32_t i = s; i < end; ++i) {
            const OutputRecordFields& r = ordered[i];
            // Registers follow the slots in the order they were read, so records of one slot share
            // a register. Kind and index come from the first of them, while the masks are merged.
            const bool newRegister = i == s || r.key != ordered[i - 1].key;
            if (newRegister) {
                if (i != s) ++reg;
                kind = r.kind;
                index = r.index;
                mask = r.mask;
            } else {
                mask |= r.mask;
            }
            if (r.kind == 17 || r.kind == 18) {
                // The indices may arrive in different batches, so they are kept with their
                // registers until the wanted number is there. Further ones get no place in the
                // misc vector but are still exported as parameters.
                if (miscCount < miscWanted) {
                    miscRecords[miscCount] = r;
                    miscRegs[miscCount] = reg;
                    if (++miscCount == miscWanted) EmitCopyMiscExport(miscRecords, miscWanted, miscRegs);
                }
            }
            if (newRegister && (r.kind == 0 || r.kind == 1 || r.kind == 7 || r.kind == 8)) {
                // Advances once per register, not per record, so clip and cull distances in one
                // slot count as one vector.
                if (r.kind == 7 || r.kind == 8) ++clipNumber;
                EmitCopyPositionExport(r, reg, clipNumber);
            }
            if (r.kind == 7 || r.kind == 8) {
                // Runs for each record, since a shared vector can hold both kinds. In the second
                // vector mask 0b0011 becomes 0b110000.
                const uint32_t bits = clipNumber == 2 ? r.mask << 4 : r.mask;
                if (r.kind == 7)
                    target->AddClipDistanceBits(bits);
                else
                    target->AddCullDistanceBits(bits);
            }
            // The export is made at the first record of a register, but its output record waits
            // for the last one, when the mask is complete. Two records with masks 1 and 2 in one
            // slot give one export and one record with mask 3.
            if (r.kind != 0) {
                if (newRegister) EmitCopyParameterExport(r.key, parameter, reg, 0, pending);
                if (i + 1 == end || ordered[i + 1].key != r.key) {
                    RecordOutput(target, static_cast<int32_t>(parameter), kind, index, mask, parameter, compiler);
                    ++parameter;
                }
            }
        }
        // The highest register this batch loads: four slots starting at register 1 end at 4.
        const uint32_t used = slotCount + regBase - 1;
        if (used > target->CopyProgramRegisterCount()) target->SetCopyProgramRegisterCount(used);
        // After a flush regBase stays where it is, so later batches reuse the same registers. With
        // four slots per batch, an unflushed batch holds 1 to 4, and the flushed ones after it
        // load from 5.
        if (flush) {
            AppendPendingExports(pending);
            pending.Clear();
        } else {
            // The registers stay taken until the waiting parameter exports
            // are placed.
            regBase += slotCount;
        }
        s = end;
    }
    // Turns the highest register into a count that includes register 0; if no slot was read, the
    // count is 1.
    target->SetCopyProgramRegisterCount(target->CopyProgramRegisterCount() + 1);
    EmitProgramEnd(true, hasOther);
}

} // namespace sc
