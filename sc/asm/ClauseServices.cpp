// Small operations of the clause assembler that the encoders and the
// control-flow code share: opcode sets, operand and index conversions, the
// forwarding tables of the current group, the scratch instruction, jump
// patching, the bank-swizzle choice and literal reuse run when an ALU group
// is flushed, and the default exports.

#include <initializer_list>

#include "sc/asm/AllocatedRegisters.h"
#include "sc/asm/ClauseAssembler.h"
#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/sched/BankSwizzle.h"

namespace sc {

using tevcl::IsaField;

namespace {

constexpr uint32_t kFlagClauseStart = 0x400;
constexpr uint32_t kBlockCounterForm = 0x1000;
constexpr uint32_t kSelLiteral = 253;
constexpr uint32_t kSelConstantFile = 256;
constexpr uint32_t kCfExport = 39;

struct SourceFields {
    IsaField sel, rel, chan;
};
constexpr SourceFields kSources[3] = {
    {IsaField::ALU_SRC0_SEL, IsaField::ALU_SRC0_REL, IsaField::ALU_SRC0_CHAN},
    {IsaField::ALU_SRC1_SEL, IsaField::ALU_SRC1_REL, IsaField::ALU_SRC1_CHAN},
    {IsaField::ALU_OP3_SRC2_SEL, IsaField::ALU_OP3_SRC2_REL, IsaField::ALU_OP3_SRC2_CHAN},
};

// The read ids of a flushed group's registers: per bank the distinct keys
// in the order met, as BankReadIds numbers values without a definition; a
// fourth key on one bank gets the id no cycle serves.
class RegisterReadIds {
public:
    int32_t Assign(uint32_t bank, int32_t key) {
        uint32_t& n = count_[bank];
        const int32_t first = static_cast<int32_t>(bank) * kValuesPerBank;
        for (uint32_t i = 0; i < n; ++i)
            if (keys_[bank][i] == key) return first + static_cast<int32_t>(i);
        if (n == kValuesPerBank) return kRegisterBanks * kValuesPerBank;
        keys_[bank][n] = key;
        return first + static_cast<int32_t>(n++);
    }

private:
    // Only the first count_[bank] keys of a bank are read.
    int32_t keys_[kRegisterBanks][kValuesPerBank];
    uint32_t count_[kRegisterBanks] = {0, 0, 0, 0};
};

} // namespace

bool ClauseAssembler::IsPlainTextureFetch(const IRInst* inst) const { return inst->OpClass() == 20; }

bool ClauseAssembler::IsPredicateSetOpcode(uint32_t opcode) {
    switch (static_cast<IROp>(opcode)) {
        case IROp::PRED_SETE_PUSH_V:
        case IROp::PRED_SETNE_PUSH_V:
        case IROp::PRED_SETGT_PUSH_V:
        case IROp::PRED_SETGE_PUSH_V:
        case IROp::PRED_SETE:
        case IROp::PRED_SETNE:
        case IROp::PRED_SETGT:
        case IROp::PRED_SETGE:
        case IROp::PRED_SET_INV:
        case IROp::PRED_SET_POP:
        case IROp::PRED_SET_CLR:
        case IROp::PRED_SET_RSTORE:
        case IROp::PRED_SETEi:
        case IROp::PRED_SETGTi:
        case IROp::PRED_SETGEi:
        case IROp::PRED_SETNEi:
        case IROp::PRED_SETE_PUSHi:
        case IROp::PRED_SETNE_PUSHi:
        case IROp::PRED_SETGT_PUSHi:
        case IROp::PRED_SETGE_PUSHi: return true;
        default: return false;
    }
}

bool ClauseAssembler::IsPredicateCompareOpcode(uint32_t opcode) {
    switch (static_cast<IROp>(opcode)) {
        case IROp::PRED_SETE:
        case IROp::PRED_SETNE:
        case IROp::PRED_SETGT:
        case IROp::PRED_SETGE:
        case IROp::PRED_SETEi:
        case IROp::PRED_SETGTi:
        case IROp::PRED_SETGEi:
        case IROp::PRED_SETNEi: return true;
        default: return false;
    }
}

uint32_t ClauseAssembler::SourceChannel(const IRInst* inst, uint32_t operand, uint32_t channel) const {
    const uint32_t swizzle = inst->GetSwizzleWord(operand);
    if (IRInst::IsScalarOnlyOp(compiler, inst)) return swizzle >> 24 & 0xFF;
    return Swizzle::ReplicateFirstUsed(swizzle) >> (8 * channel) & 0xFF;
}

bool ClauseAssembler::IndexModeFor(const IRInst* inst, uint32_t operand, uint32_t* mode, uint8_t* loopFlag) const {
    const IRInst* def = operand != 0 ? inst->GetParm(operand) : nullptr;
    return IndexModeOf(inst->GetRegTypeProperty(operand), def, inst->GetOperand(operand), mode, loopFlag);
}

void ClauseAssembler::RecordSlotValue(uint32_t slot, int32_t key, int32_t value) {
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        if (groupResultReg[i] == key && groupResultChan[i] == value) groupResultReg[i] = groupResultChan[i] = -1;
    }
    if (slot >= kSlotCount) return;
    groupResultReg[slot] = key;
    groupResultChan[slot] = value;
}

IRInst* ClauseAssembler::GetScratchInst() {
    if (scratchInst != nullptr) return scratchInst;
    const int32_t reg = ClaimClassRegister(0, compiler);
    scratchInst = IRInst::Create(IROp::IR_LOAD_TEMP, compiler);
    scratchInst->SetOperandRegister(0, reg, 0);
    return scratchInst;
}

IRInst* ClauseAssembler::GetPredicateRestoreInst() {
    if (predRestoreInst != nullptr) return predRestoreInst;
    IRInst* scratch = GetScratchInst();
    predRestoreInst = IRInst::Create(IROp::PRED_SET_RSTORE, compiler);
    IROperand* dst = predRestoreInst->GetOperand(0);
    dst->type = scratch->GetOperand(0)->type;
    dst->number = scratch->GetOperand(0)->number;
    predRestoreInst->SetDestSwizzleWord(0x00010101u); // w only
    predRestoreInst->SetOperandDef(1, scratch, compiler);
    predRestoreInst->SetSwizzleWord(1, 0x03030303u);
    return predRestoreInst;
}

void ClauseAssembler::PrependGroupBreak(Block* block, IRInst* inst) {
    block->PrependInst(inst);
    inst->OrFlags(kFlagClauseStart);
    for (IRInst* x = inst->Next(); x != nullptr; x = x->Next()) {
        const uint32_t op = x->Opcode();
        if (op == Op(IROp::IR_ENTRY) || op == Op(IROp::IR_EXIT)) continue;
        x->flagWords[0] &= ~kFlagClauseStart;
        break;
    }
}

uint32_t ClauseAssembler::CountEnclosingIfs(Block* block) const {
    Block* partner = nullptr;
    if (block->IsBreak()) partner = static_cast<BreakBlock*>(block)->loop;
    if (block->IsContinue()) partner = static_cast<ContinueBlock*>(block)->loop;
    uint32_t n = 0;
    // The dominator chain is finite; the bound guards a malformed graph.
    uint32_t steps = cfg != nullptr ? cfg->BlockCount() + 1 : 1024;
    for (Block* b = block->idom; b != nullptr && b != partner && steps > 0; b = b->idom, --steps) {
        if (IfFooterBlock* f = AsIfFooter(b)) {
            b = f->header;
        } else if (PostLoopFooterBlock* p = AsPostLoopFooter(b)) {
            b = p->header;
        } else if (b->IsIfHeader() && (b->flags & kBlockCounterForm) != 0) {
            ++n;
        }
        if (b == nullptr || b == partner) break;
    }
    return n;
}

void ClauseAssembler::PatchJumpHere(uint32_t cfIndex) {
    if (cfIndex >= cfStream.count) return;
    SetField(cfStream.At(cfIndex), IsaField::CF_ADDR, cfStream.count);
    jumpTargets->PushBackWord(cfIndex);
}

uint32_t ClauseAssembler::GradientFetchCost(const IRInst* inst) const {
    if (inst->OpClass() != 36) return 0;
    const IRInst* prev = inst->Prev();
    if (clauseCount < 0 || prev == nullptr || prev->Opcode() != inst->Opcode()) return 2;
    for (uint32_t k = 2; k <= 3; ++k) {
        if (prev->GetParm(k) != inst->GetParm(k) || prev->GetSwizzleWord(k) != inst->GetSwizzleWord(k)) return 2;
    }
    const SamplerRecord* a = prev->Sampler();
    const SamplerRecord* b = inst->Sampler();
    if ((a == nullptr) != (b == nullptr)) return 2;
    if (a != nullptr) {
        for (uint32_t i = 0; i < 16; ++i)
            if (a->fields[i] != b->fields[i]) return 2;
        if (a->resourceKind != b->resourceKind) return 2;
    }
    return 0;
}

void ClauseAssembler::ChooseBankSwizzles() {
    WithTable(codec->table(), [&](auto t) { ChooseBankSwizzlesIn<decltype(t)::value>(); });
}

// The read cycles of a group, and the codes the five-slot model's search
// picks for them: the same search the scheduler asked when it formed the
// group, so both agree on what fits. The sources are read from the words
// (one table's positions folded in) as the memo packs them.
template <tevcl::IsaTable T>
void ClauseAssembler::ChooseBankSwizzlesIn() {
    // A source channel names one of the four banks.
    static_assert((SlotOf(T, kSources[0].chan).mask >> SlotOf(T, kSources[0].chan).bit) < kRegisterBanks &&
                  (SlotOf(T, kSources[1].chan).mask >> SlotOf(T, kSources[1].chan).bit) < kRegisterBanks &&
                  (SlotOf(T, kSources[2].chan).mask >> SlotOf(T, kSources[2].chan).bit) < kRegisterBanks);
    BankReadState state{};
    RegisterReadIds ids;
    for (int32_t i = 0; i < kReadCycles; ++i) {
        state.transReads[i] = -1;
        state.transForwarded[i] = 0;
        for (auto& slot : state.vectorReads) slot[i] = -1;
    }
    state.transConstants = 0;
    uint64_t packed = 0;
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if ((slotMask >> slot & 1u) == 0) continue;
        const uint32_t* w = groupWords[slot];
        const uint32_t count = FieldIn<T>(w, IsaField::ALU_FORM) != 0 ? 3 : 2;
        const uint32_t indexMode = FieldIn<T>(w, IsaField::ALU_INDEX_MODE);
        uint32_t sel[3], rel[3], chan[3];
        // Unrolled so that every source's fields are constants.
        const auto read = [&](auto k) {
            constexpr uint32_t n = decltype(k)::value;
            sel[n] = FieldIn<T>(w, kSources[n].sel);
            rel[n] = FieldIn<T>(w, kSources[n].rel);
            chan[n] = FieldIn<T>(w, kSources[n].chan);
        };
        read(std::integral_constant<uint32_t, 0>{});
        read(std::integral_constant<uint32_t, 1>{});
        if (count == 3) read(std::integral_constant<uint32_t, 2>{});
        for (uint32_t k = 0; k < count; ++k) {
            int32_t id = -1;
            // A register's read id in the bank of its channel; a relative
            // register is keyed apart from the plain one. Source 1 of a
            // vector slot reading what source 0 reads takes no read.
            const bool sameAsFirst =
                slot < kTransSlot && k == 1 && sel[0] == sel[1] && chan[0] == chan[1] && rel[0] == rel[1];
            if (!sameAsFirst && sel[k] <= 127) {
                const int32_t key = static_cast<int32_t>(rel[k] != 0 ? sel[k] + indexMode + 127 : sel[k]);
                // A fourth register on one bank has no cycle: the search fails.
                id = ids.Assign(chan[k], key);
            }
            packed |= BankCodeMemo::PackedRead(slot, k, id);
            if (slot < kTransSlot) {
                state.vectorReads[slot][k] = id;
                continue;
            }
            state.transReads[k] = id;
            if (sel[k] == kSelectPV || sel[k] == kSelectPS) {
                state.transForwarded[k] = 1;
            } else if (sel[k] >= 128) {
                ++state.transConstants;
            }
        }
    }
    int32_t codes[5] = {0, 0, 0, 0, 0};
    // The scheduler forms only groups some codes fit; a group without one
    // must not reach the hardware with an undefined read order.
    if (!bankCodes.FindPacked(state, packed, codes)) compiler->Error(kErrorNotSupported);
    for (uint32_t slot = 0; slot < kSlotCount; ++slot)
        if ((slotMask >> slot & 1u) != 0)
            SetFieldIn<T>(groupWords[slot], IsaField::ALU_BANK_SWIZZLE, static_cast<uint32_t>(codes[slot]));
}

void ClauseAssembler::ReuseLiteralsForConstants() {
    // A reuse takes a literal and a constant read of a known value.
    if (literalCount == 0 || constReadCount == 0) return;
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if ((slotMask >> slot & 1u) == 0) continue;
        uint32_t* w = groupWords[slot];
        const uint32_t count = Field(w, IsaField::ALU_FORM) != 0 ? 3 : 2;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t sel = Field(w, kSources[k].sel);
            if (sel < kSelConstantFile || Field(w, kSources[k].rel) != 0) continue;
            const uint32_t chan = Field(w, kSources[k].chan);
            const ConstRead* known = nullptr;
            for (uint32_t r = 0; r < constReadCount; ++r)
                if (constReads[r].select == sel && constReads[r].channel == chan && constReads[r].known != 0)
                    known = &constReads[r];
            if (known == nullptr) continue;
            for (int32_t l = 0; l < literalCount; ++l) {
                if (literals[l].placeholder != 0 || literals[l].value != known->value) continue;
                SetField(w, kSources[k].sel, kSelLiteral);
                SetField(w, kSources[k].chan, static_cast<uint32_t>(l));
                break;
            }
        }
    }
}

// A default export word: no register's value, every component the select.
void ClauseAssembler::EmitDefaultExport(bool second, uint32_t type, uint32_t arrayBase, uint32_t select,
                                        uint32_t kind) {
    uint32_t* w = second ? AppendWord64(cfStream2, 0, 0) : AppendCfWord(0, 0);
    SetField(w, IsaField::CF_EXPORT_BARRIER, 1);
    SetField(w, IsaField::CF_EXPORT_CF_INST, kCfExport);
    SetField(w, IsaField::CF_EXPORT_ARRAY_BASE, arrayBase);
    SetField(w, IsaField::CF_EXPORT_TYPE, type);
    SetField(w, IsaField::CF_EXPORT_RW_GPR, 0);
    for (IsaField f : {IsaField::CF_EXPORT_SRC_SEL_X, IsaField::CF_EXPORT_SRC_SEL_Y, IsaField::CF_EXPORT_SRC_SEL_Z,
                       IsaField::CF_EXPORT_SRC_SEL_W})
        SetField(w, f, select);
    lastExport[kind] = static_cast<int32_t>(Cf(second).count - 1);
}

void ClauseAssembler::EmitDefaultPositionExport(bool second) { EmitDefaultExport(second, 1, 60, 4, 0); }

void ClauseAssembler::EmitDefaultParameterExport(bool second) {
    EmitDefaultExport(second, 2, 0, 7, 2);
    target->SetParameterExportCount(target->ParameterExportCount() + 1);
}

} // namespace sc
