// Value numbering of one instruction: its signature is computed and looked
// up in the scope tables of the current block and the blocks dominating it
// (down to a lower level: a subroutine body never reuses values of its call
// sites, a phi only meets the phis of its own block); an equal value found
// there replaces the instruction, otherwise its record joins the tables of
// its level. Also the value-record services the graph's definition helpers
// call, and the binding of a record to its sources' reaching definitions.
//
// Not built here: the simplifier's steps (option 11: SimplifyValueRecord
// and the partial-match rewrites built on it, channel-w splits under 11 and
// 59, dot-product expansion under 17); with those options off they do
// nothing.

#include "sc/opt/ValueNumbering.h"

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/RegTypes.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/ValueTables.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/opt/CopyPropagation.h"
#include "sc/opt/OptUtils.h"
#include "sc/opt/ValueRecord.h"
#include "sc/sched/ChannelLiveness.h"

namespace sc {

namespace {

constexpr uint32_t kOptPermutedValues = 10;
constexpr uint32_t kOptValueNumbering = 9;
constexpr uint32_t kNothingWritten = 0x01010101;

Block* BlockOf(const IRInst* inst) { return static_cast<Block*>(inst->block); }

bool IsExport(const IRInst* inst) { return inst->OpClass() == 14 || inst->OpClass() == 18; }

bool IsLoadClass(const IRInst* inst) { return inst->OpClass() >= 41 && inst->OpClass() <= 43; }

// The instruction becomes a move of found's value read through selector
// (permuted channels of an equal value computed in a dominating block).
bool TryReuseDominating(ValueRecord* record, ValueRecord* found, uint32_t selector, CFG* graph) {
    IRInst* inst = record->inst;
    Compiler* compiler = graph->compiler;
    if (!inst->HasAllocatableDest() || inst->TestFlagBit(kFlagPriorValue) || inst->TestFlagBit(kFlagNoValueReplace) ||
        inst->TestFlagBit(kFlagNeverDead))
        return false;
    if (graph->optCounters.valueReplacements >= compiler->limits.valueReplacements) return false;
    for (uint32_t k = 1; k <= inst->SourceCount(); ++k) inst->ResetOperand(k);
    inst->SetOpInfo(Op(IROp::MOV_V));
    inst->srcCount = 1;
    inst->clamp = 0;
    inst->outputScale = 0;
    inst->SetOperandDef(1, found->inst, compiler);
    inst->SetOperandVReg(1, found->inst->ops[0].reg);
    inst->GetOperand(1)->def = found->inst;
    inst->SetSwizzleWord(1, selector);
    for (uint32_t k = 1; k < kRecordSources; ++k) record->SetSourceDef(k, nullptr);
    record->SetSourceDef(1, found->inst);
    record->Refresh();
    record->ComputeOperandValues();
    ++graph->optCounters.valueReplacements;
    return true;
}

// Whether a channel of the record holds an expression number given out
// after before (up to now): every channel, or only the written ones, which
// are those a permuted match compares.
bool HoldsNewValue(const ValueRecord* r, int32_t before, int32_t now, bool writtenOnly) {
    const uint32_t mask = r->inst->GetDestSwizzleWord();
    for (uint32_t c = 0; c < 4; ++c) {
        if (writtenOnly && (mask >> (8 * c) & 0xFF) != 0) continue;
        const int32_t v = r->Value(c);
        if (v > before && v <= now) return true;
    }
    return false;
}

} // namespace

ValueRecord* ReachingRecord(VRegInfo* reg, Block* block, CFG* graph) {
    Compiler* compiler = graph->compiler;
    if (reg->reachingDefs != nullptr && reg->reachingDefs->Size() == 0 && reg->IsConst()) {
        // A constant register's load made after the walk passed ENTRY holds
        // the constant: it is the definition, not a new empty load.
        IRInst* load = reg->FirstDef();
        if (load != nullptr && load->TestFlagBit(kFlagInBlock) && load->block == graph->EntryBlock()) {
            ValueRecord* r = RecordOf(load, compiler);
            if (r == nullptr) {
                r = ValueRecord::Create(load, compiler);
                r->Refresh();
                r->ComputeOperandValues();
            }
            graph->entry->PushDef(reg, reinterpret_cast<Word>(r));
            return r;
        }
    }
    return reinterpret_cast<ValueRecord*>(reg->ReachingDef(block, compiler));
}

void BindReachingDefs(ValueRecord* record) {
    IRInst* inst = record->inst;
    Compiler* compiler = record->compiler;
    CFG* graph = CFG::Of(compiler);
    Block* block = BlockOf(inst);
    if (graph == nullptr || block == nullptr) return;
    for (uint32_t s = 1; s <= inst->SourceCount(); ++s) {
        const IROperand* o = inst->GetOperand(s);
        if (o == nullptr || o->reg == nullptr) continue;
        ValueRecord* r = ReachingRecord(o->reg, block, graph);
        record->SetSourceDef(s, r != nullptr ? r->inst : nullptr);
    }
}

void RewriteFromChannelDefs(ValueRecord* record) {
    IRInst* inst = record->inst;
    CFG* graph = CFG::Of(record->compiler);
    Block* block = BlockOf(inst);
    if (graph == nullptr || block == nullptr || inst->OpClass() != 36) return;
    // Copy propagation changed sources only after reading the flags.
    record->ReadOperandsOnce();
    const uint32_t inputs = record->Inputs();
    for (uint32_t s = 1; s <= 3 && s <= inputs && s <= inst->SourceCount(); ++s) {
        IRInst* def = record->SourceDef(s);
        if (def == nullptr) continue;
        const uint32_t sel = inst->GetSwizzleWord(s);
        IRInst* producer = nullptr;
        uint32_t mapped = sel;
        bool one = true;
        for (uint32_t c = 0; c < 4 && one; ++c) {
            const uint32_t comp = sel >> (8 * c) & 0xFF;
            if (comp > 3 || !record->Reads(s, c)) continue;
            uint32_t channel = comp;
            IRInst* p = FindChannelDef(def, comp, &channel);
            if (p == nullptr || (producer != nullptr && p != producer)) one = false;
            producer = p;
            mapped = (mapped & ~(0xFFu << (8 * c))) | (channel << (8 * c));
        }
        if (!one || producer == nullptr || producer == def) continue;
        VRegInfo* reg = producer->ops[0].reg;
        ValueRecord* reaching = reg != nullptr ? ReachingRecord(reg, block, graph) : nullptr;
        if (reaching == nullptr || reaching->inst != producer) continue;
        inst->SetOperandVReg(s, reg);
        inst->SetSwizzleWord(s, mapped);
    }
}

bool FindAvailableValue(ValueRecord* found, IRInst* inst, Block* block, CFG* graph) {
    Compiler* compiler = graph->compiler;
    if (opt::IsPhi(inst)) {
        if (VRegInfo* reg = inst->ops[0].reg) block->PushDef(reg, reinterpret_cast<Word>(found));
        inst->RemoveFromBlock(false, compiler);
        ++graph->optCounters.phiReplacements;
        return true;
    }
    if (inst->TestFlagBit(kFlagNoValueReplace) || inst->TestFlagBit(kFlagNeverDead)) return false;
    // Without an allocatable destination nothing could stand for the
    // instruction's write (an SR value, a fixed output): it stays.
    if (!inst->HasAllocatableDest()) return false;
    if (CrossesSubroutine(inst, found->inst)) return false;
    if (graph->optCounters.valueReplacements >= compiler->limits.valueReplacements) return false;
    if (VRegInfo* reg = inst->ops[0].reg) block->PushDef(reg, reinterpret_cast<Word>(found));
    if (IsLoadClass(inst)) found->inst->SetFlagBit(kFlagLoadReused);
    inst->RemoveFromBlock(false, compiler);
    ++graph->optCounters.valueReplacements;
    return true;
}

bool SampleLodZeroToLz(ValueRecord* record) {
    IRInst* inst = record->inst;
    Compiler* compiler = record->compiler;
    uint32_t lz;
    if (inst->Opcode() == Op(IROp::SAMPLE_L))
        lz = Op(IROp::SAMPLE_LZ);
    else if (inst->Opcode() == Op(IROp::Sample_l_ca))
        lz = Op(IROp::Sample_lz_ca);
    else
        return false;
    if (compiler->target == nullptr || !compiler->target->HasNativeOpcode(lz)) return false;
    if (!record->Reads(1, 3)) return false;
    const int32_t level = record->SourceValue(1, 3);
    const ConstantNode* pos = compiler->GetOrAddConstant(0x00000000u);
    const ConstantNode* neg = compiler->GetOrAddConstant(0x80000000u);
    if (pos == nullptr || (level != pos->valueNumber && level != neg->valueNumber)) return false;
    inst->SetOpInfo(lz);
    inst->SetSourceSwizzleByte(1, 3, 4);
    return true;
}

bool TryRemoveDeadKill(ValueRecord* record) {
    IRInst* inst = record->inst;
    if (inst->Opcode() != Op(IROp::FETCHTEXTUREMAPKILL) || inst->GetDestSwizzleWord() != kNothingWritten) return false;
    inst->ClearFlagBit(kFlagNoValueReplace);
    inst->RemoveFromBlock(false, record->compiler);
    if (CFG* graph = CFG::Of(record->compiler)) graph->RemoveRootInst(inst);
    return true;
}

bool ValueNumberInstruction(CFG* graph, int32_t level, int32_t lowerLevel, ValueRecord** record) {
    ValueRecord* r = *record;
    IRInst* inst = r->inst;
    Compiler* compiler = graph->compiler;
    Block* block = BlockOf(inst);
    r->level = level;
    r->lowerLevel = lowerLevel;
    const bool phi = opt::IsPhi(inst);

    r->Refresh();
    if (!phi && SampleLodZeroToLz(r)) r->Refresh();
    if (TryRemoveDeadKill(r)) return true;
    if (r->CanonicalizeCommutative()) r->RefreshSwapped();

    const int32_t numberedBefore = compiler->expressionCounter;
    ValueRecord* earlier = r->LookupSignature(graph);
    (void)earlier;
    if (level < 0) return false;
    // A number given out just now is held by this record alone, and the
    // channel and permutation tables match a record only where every
    // channel they compare holds the key's value: with one of those
    // channels new, no other record can match, and the search would
    // answer null. Only a record that made its values afresh skips it.
    const int32_t numberedNow = compiler->expressionCounter;
    const bool newChannel = HoldsNewValue(r, numberedBefore, numberedNow, false);

    if (ValueRecord* found = newChannel ? nullptr : r->FindInScopes(graph)) {
        if (!FindAvailableValue(found, inst, block, graph)) return false;
        if (found->inst->OpClass() != 21) found->inst->IncUseCount(graph->useCountBase);
        *record = found;
        return true;
    }

    const bool move = inst->OpClass() == 21;
    if (!move && !IsExport(inst) && !inst->IsProjectionOfSourceType() && compiler->OptFlag(kOptPermutedValues) &&
        compiler->OptFlag(kOptValueNumbering)) {
        uint32_t selector = kSwizzleNone;
        ValueRecord* permuted =
            HoldsNewValue(r, numberedBefore, numberedNow, true) ? nullptr : r->FindInScopesPermuted(graph, &selector);
        if (permuted != nullptr && selector != kSwizzleNone && TryReuseDominating(r, permuted, selector, graph)) {
            // A move of an identity read goes when its register still holds
            // the value it copies.
            VRegInfo* src = permuted->inst->ops[0].reg;
            ValueRecord* reaching = src != nullptr ? ReachingRecord(src, block, graph) : nullptr;
            if (reaching != nullptr && reaching->inst == permuted->inst && TryForwardMove(graph, inst, block))
                return true;
        } else if (permuted == nullptr && inst->HasAllocatableDest()) {
            r->InsertInScope(kScopePermutations, graph);
        }
    }
    if (IsExport(inst)) return false;
    r->InsertInScope(kScopeChannels, graph);
    return false;
}

namespace {

Word MakeRecord(IRInst* inst, bool computeChannelValues, Compiler* compiler) {
    ValueRecord* r = RecordOf(inst, compiler);
    if (r == nullptr) r = ValueRecord::Create(inst, compiler);
    if (computeChannelValues && compiler->valueTables != nullptr) {
        r->Refresh();
        r->ComputeOperandValues();
    }
    return reinterpret_cast<Word>(r);
}

// Definitions the graph makes on demand stand in ENTRY; they are numbered
// but never replaced, so the record handed back stays theirs, and their
// sources are bound as the renaming walk binds those it passes.
void BindAndNumber(Word record, Compiler* compiler) {
    auto* r = reinterpret_cast<ValueRecord*>(record);
    CFG* graph = CFG::Of(compiler);
    if (r == nullptr || graph == nullptr) return;
    BindReachingDefs(r);
    ValueNumberInstruction(graph, -1, -1, &r);
    IRInst* inst = r->inst;
    for (uint32_t s = 1; s <= inst->SourceCount(); ++s) inst->SetParm(s, r->SourceDef(s), false, compiler);
}

void SetPhiSourceRecord(IRInst* phi, uint32_t k, Word record, Compiler* compiler) {
    SetSourceRecord(phi, k, reinterpret_cast<ValueRecord*>(record), compiler);
}

IRInst* InstructionOf(Word record) { return record != 0 ? reinterpret_cast<ValueRecord*>(record)->inst : nullptr; }

Word OwnRecord(IRInst* inst, const Compiler* compiler) { return reinterpret_cast<Word>(RecordOf(inst, compiler)); }

} // namespace

void InstallValueRecordServices(Compiler* compiler) {
    compiler->valueRecords.make = &MakeRecord;
    compiler->valueRecords.bindAndNumber = &BindAndNumber;
    compiler->valueRecords.setSourceRecord = &SetPhiSourceRecord;
    compiler->valueRecords.instructionOf = &InstructionOf;
    compiler->valueRecords.recordOf = &OwnRecord;
}

} // namespace sc
