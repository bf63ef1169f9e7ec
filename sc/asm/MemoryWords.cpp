// Memory, data share, ring and stream-out: loads and memory reads become
// fetch-form words of the open fetch clause (constant-buffer loads, memory
// reads, data-share reads and writes) or memory-write CF words between
// clauses (scratch, reduction and global loads and stores, ring writes,
// stream-out writes); fences and waiting reads add WAIT_ACK words.

#include <cstring>

#include "sc/asm/AllocatedRegisters.h"
#include "sc/asm/ClauseAssembler.h"
#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/InstWords.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/TargetInfoQueries.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/CFG.h"
#include "sc/sched/ChannelLiveness.h"

namespace sc {

using tevcl::IsaField;

namespace {

// Register types of memory operands.
constexpr uint32_t kTypeKN = 36;
constexpr uint32_t kTypeCb = 66;
constexpr uint32_t kTypeReduction = 78;
constexpr uint32_t kTypeGlobal = 79;
constexpr uint32_t kTypeLds = 86;

// CF_INST values.
constexpr uint32_t kCfWaitAck = 26;
constexpr uint32_t kCfMemStream0 = 32;
constexpr uint32_t kCfMemScratch = 36;
constexpr uint32_t kCfMemReduction = 37;
constexpr uint32_t kCfMemRing = 38;
constexpr uint32_t kCfMemGlobal = 58;

// A bit position handed to TestFlagBit, not a mask.
constexpr uint32_t kFlagNoValidPixel = 12;
constexpr uint32_t kOptionForceAcknowledge = 137;
constexpr uint32_t kOptionGlobalValidPixel = 138;
constexpr uint32_t kDataFormat32x4Float = 35;
constexpr uint32_t kAluMov = 25;
constexpr uint32_t kSelZero = 248;

// Takes byte i of a packed word, such as one channel's select out of a swizzle word. i must stay
// in 0 to 3, since a shift by 32 or more bits is undefined.
uint32_t Byte(uint32_t word, uint32_t i) { return word >> (8 * i) & 0xFF; }

// COMP_MASK: bit c for every channel the instruction writes.
uint32_t WrittenMask(const IRInst* inst) {
    uint32_t mask = 0;
    // Writes to x and z, for example, give 1 | 4 = 5.
    for (uint32_t c = 0; c < 4; ++c)
        if (inst->WritesChannel(c)) mask |= 1u << c;
    return mask;
}

// A null definition answers kRegTypeNone, so callers can compare the result with the memory types
// without a null test of their own.
uint32_t DestTypeOf(const IRInst* def) { return def != nullptr ? def->GetOperand(0)->type : kRegTypeNone; }

// The component selects of data-share operands: 5 and 6 are the constants.
uint32_t DataShareSelect(uint32_t select) { return select == 5 ? 4 : select == 6 ? 5 : select; }

// True when the set bits form a single run, with the empty mask counted as one. 6 (y and z)
// passes; 5 (x and z) has a gap and fails, as does a value above 15.
bool IsContiguousMask(uint32_t m) {
    switch (m) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 6:
        case 7:
        case 8:
        case 12:
        case 14:
        case 15: return true;
        default: return false;
    }
}

// Each round clears the lowest set bit, so the loop runs once per set bit: 12 becomes 8, then 0,
// and the answer is 2.
uint32_t BitCount(uint32_t m) {
    uint32_t n = 0;
    for (; m != 0; m &= m - 1) ++n;
    return n;
}

// An index operand: a register when its definition holds a value in a
// general register, else the constant of its literal's x.
struct IndexOperand {
    bool isRegister;
    // Holds 0 when isRegister is set; callers then encode the register and leave this field alone.
    uint32_t constant;
};

// A null definition counts as the constant 0, so a missing index addresses the base itself.
IndexOperand IndexOf(const IRInst* def) {
    if (def != nullptr && def->HasAllocatableDest()) return {true, 0};
    return {false, def != nullptr ? def->LiteralValue(0) : 0};
}

} // namespace

namespace {

// Where a memory operand starts in scratch: the memories lie one after the
// other by id (a memory's register number is its id), so memory r starts
// behind the memories of the lower ids.
uint32_t ScratchBase(const IRInst* mem, const CFG* cfg) {
    const int32_t r = mem->GetOperand(0)->number;
    // Memory 0 has nothing before it and starts at 0. Without a graph there are no offsets to ask
    // for, and the base is 0 too.
    if (r <= 0 || cfg == nullptr) return 0;
    return static_cast<uint32_t>(cfg->IndexedTempOffset(r));
}

// The memory-write CF word of a scratch, reduction or global memory
// operand, appended to the CF stream: CF_INST and the array size by the
// memory's kind. Answers the word and the memory's base in *base.
uint32_t* AppendMemoryWord(ClauseAssembler& a, uint32_t type, const IRInst* memory, uint32_t* base) {
    // Starts from a zeroed pair of words. The caller still has to set the index, register,
    // component mask and element size, as EmitLoad and EmitStore do.
    uint32_t* w = a.AppendCfWord(0, 0);
    a.SetField(w, IsaField::CF_EXPORT_BARRIER, 1);
    *base = 0;
    if (type == kRegTypeSMB) {
        a.SetField(w, IsaField::CF_EXPORT_CF_INST, kCfMemScratch);
        *base = ScratchBase(memory, a.cfg);
        // The field takes the size of the whole scratch area less one, not that of this memory: a
        // total of 16 is written as 15.
        a.SetField(w, IsaField::CF_EXPORT_ARRAY_SIZE, a.indexedTempTotal - 1);
    } else if (type == kTypeReduction) {
        a.SetField(w, IsaField::CF_EXPORT_CF_INST, kCfMemReduction);
        a.SetField(w, IsaField::CF_EXPORT_ARRAY_SIZE, a.cfg != nullptr ? a.cfg->reductionMemorySize : 0);
    } else {
        // Global memory sets no array size, and its base stays 0, so the index alone places the
        // access.
        a.SetField(w, IsaField::CF_EXPORT_CF_INST, kCfMemGlobal);
    }
    return w;
}

// The index of a memory word: a register (INDEX_GPR, the base alone) or a
// constant added to the base, with the TYPE of each form.
void SetMemoryIndex(ClauseAssembler& a, uint32_t* w, IRInst* index, uint32_t base, uint32_t registerType,
                    uint32_t constantType) {
    // With base 8, a constant index 3 folds into ARRAY_BASE 11 and needs no register. A register
    // index leaves ARRAY_BASE at 8, and the hardware adds the register's value at run time.
    const IndexOperand i = IndexOf(index);
    if (i.isRegister) {
        a.SetField(w, IsaField::CF_EXPORT_INDEX_GPR, static_cast<uint32_t>(a.EncodeGpr(index)));
        a.SetField(w, IsaField::CF_EXPORT_ARRAY_BASE, base);
        a.SetField(w, IsaField::CF_EXPORT_TYPE, registerType);
    } else {
        a.SetField(w, IsaField::CF_EXPORT_ARRAY_BASE, base + i.constant);
        a.SetField(w, IsaField::CF_EXPORT_TYPE, constantType);
    }
}

} // namespace

// Picks between two encodings by the type of the memory operand. A constant buffer becomes a fetch
// word in the open fetch clause; scratch, reduction and global memory become a CF word of their
// own, which first ends the open clause. Other types emit nothing.
void ClauseAssembler::EmitLoad(IRInst* inst, uint32_t, Compiler*) {
    const IRInst* memory = inst->GetParm(1);
    IRInst* index = inst->GetParm(2);
    clauseKind = ClauseKindFor(clauseKind, inst);
    const uint32_t type = DestTypeOf(memory);
    if (type == kTypeCb) {
        BeginPendingFetch();
        uint32_t* w = pendingFetch;
        const uint32_t component = Byte(inst->GetSwizzleWord(2), 0);
        uint32_t channel = 0;
        // The index may be assembled from several instructions, so the register to read is that of
        // the instruction which defines the selected component, not necessarily that of the index
        // operand itself.
        const IRInst* producer = index != nullptr ? FindChannelDef(index, component, &channel) : nullptr;
        SetField(w, IsaField::VTX_VTX_INST, 0);
        SetField(w, IsaField::VTX_SRC_GPR, static_cast<uint32_t>(AllocatedRegister(producer, compiler)));
        uint32_t mode = 0;
        // Besides its answer, IndexModeFor gets the address of usesWaterfall, so this call can
        // change assembler state as well as the word.
        if (IndexModeFor(inst, 2, &mode, &usesWaterfall)) SetField(w, IsaField::VTX_SRC_REL, 1);
        SetField(w, IsaField::VTX_SRC_SEL_X, component);
        SetField(w, IsaField::VTX_MEGA_FETCH, 1);
        SetField(w, IsaField::VTX_MEGA_FETCH_COUNT, 15);
        SetField(w, IsaField::VTX_USE_CONST_FIELDS, 1);
        // Constant buffer n is fetched through buffer id 128 + n, so buffer 3 becomes 131.
        SetField(w, IsaField::VTX_BUFFER_ID, 128 + static_cast<uint32_t>(memory->GetOperand(0)->number));
        SetField(w, IsaField::VTX_OFFSET, 0);
        SetField(w, IsaField::VTX_DST_GPR, static_cast<uint32_t>(EncodeGpr(inst)));
        static constexpr IsaField kDst[4] = {IsaField::VTX_DST_SEL_X, IsaField::VTX_DST_SEL_Y, IsaField::VTX_DST_SEL_Z,
                                             IsaField::VTX_DST_SEL_W};
        for (uint32_t c = 0; c < 4; ++c) SetField(w, kDst[c], DestSelectFor(inst, 0, c));
        SetField(w, IsaField::VTX_FETCH_TYPE, 2);
        // This is set but not cleared here, so one such load marks the state for the loads that
        // follow it as well.
        if (inst->TestFlagBit(kFlagNoValidPixel)) fetchNoValidPixel = 1;
        return;
    }
    if (type != kRegTypeSMB && type != kTypeReduction && type != kTypeGlobal) return;
    // The memory word goes straight into the CF stream. Closing the clause first puts the fetches
    // and ALU work gathered so far ahead of it, which keeps program order.
    if (clauseKind != ClauseKind::None) CloseClause();
    uint32_t base = 0;
    uint32_t* w = AppendMemoryWord(*this, type, memory, &base);
    // A load uses TYPE 3 for a register index and 2 for a constant one, the same pair that
    // EmitStore uses for acknowledged writes.
    SetMemoryIndex(*this, w, index, base, 3, 2);
    // In a load this field names the register that receives the data; in EmitStore the same field
    // names the register that supplies it.
    SetField(w, IsaField::CF_EXPORT_RW_GPR, static_cast<uint32_t>(EncodeGpr(inst)));
    SetField(w, IsaField::CF_EXPORT_COMP_MASK, WrittenMask(inst));
    SetField(w, IsaField::CF_EXPORT_ELEM_SIZE, 3);
}

// Reads scratch, reduction or global memory through a fetch word, where EmitLoad uses a CF word
// for the same memories. The read can therefore share a clause with other fetches, and its
// destination channels can be selected one by one.
void ClauseAssembler::EmitMemoryRead(IRInst* inst, uint32_t, Compiler*) {
    if (inst_word::Get(inst, inst_word::kLoadWait) != 0) {
        // The read waits for the stores before it; the open clause stays
        // open, so its word comes after the wait.
        uint32_t* wait = AppendCfWord(0, 0);
        SetField(wait, IsaField::CF_CF_INST, kCfWaitAck);
        SetField(wait, IsaField::CF_BARRIER, 1);
    }
    const IRInst* memory = inst->GetParm(1);
    IRInst* index = inst->GetParm(2);
    clauseKind = ClauseKindFor(clauseKind, inst);
    BeginPendingFetch();
    uint32_t* w = pendingFetch;
    // Memory reads and data-share reads and writes all use instruction 2; MEM_OP tells them apart.
    // This method uses 0 to 2, the data-share writes 4 and 6, and the data-share reads 5 and 7.
    SetField(w, IsaField::MEM_READ_VTX_INST, 2);
    SetField(w, IsaField::MEM_READ_ELEM_SIZE, 3);
    const uint32_t type = DestTypeOf(memory);
    // Only scratch changes this, because several scratch memories share one area. Reduction and
    // global reads count from 0.
    uint32_t base = 0;
    if (type == kRegTypeSMB) {
        SetField(w, IsaField::MEM_READ_MEM_OP, 0);
        base = ScratchBase(memory, cfg);
        SetField(w, IsaField::MEM_READ_ARRAY_SIZE, indexedTempTotal - 1);
    } else if (type == kTypeReduction) {
        SetField(w, IsaField::MEM_READ_MEM_OP, 1);
        SetField(w, IsaField::MEM_READ_ARRAY_SIZE, cfg != nullptr ? cfg->reductionMemorySize : 0);
    } else if (type == kTypeGlobal) {
        SetField(w, IsaField::MEM_READ_MEM_OP, 2);
    }
    SetField(w, IsaField::MEM_READ_UNCACHED, 1);
    const IndexOperand i = IndexOf(index);
    if (i.isRegister) {
        // INDEXED tells the hardware to add the source register to ARRAY_BASE. In the constant
        // case it is not set, because the whole address is already in ARRAY_BASE.
        SetField(w, IsaField::MEM_READ_INDEXED, 1);
        SetField(w, IsaField::MEM_READ_SRC_GPR, static_cast<uint32_t>(EncodeGpr(index)));
        SetField(w, IsaField::MEM_READ_ARRAY_BASE, base);
    } else {
        SetField(w, IsaField::MEM_READ_ARRAY_BASE, base + i.constant);
    }
    SetField(w, IsaField::MEM_READ_MEM_REQ_SIZE, 1);
    uint32_t mode = 0;
    if (IndexModeFor(inst, 2, &mode, &usesWaterfall)) SetField(w, IsaField::MEM_READ_SRC_REL, 1);
    SetField(w, IsaField::MEM_READ_SRC_SEL_X, Byte(inst->GetSwizzleWord(2), 0));
    SetField(w, IsaField::MEM_READ_DST_GPR, static_cast<uint32_t>(EncodeGpr(inst)));
    // The destination register can be relative too, so operand 0 gets the same test as the index
    // operand 2.
    if (IndexModeFor(inst, 0, &mode, &usesWaterfall)) SetField(w, IsaField::MEM_READ_DST_REL, 1);
    static constexpr IsaField kDst[4] = {IsaField::MEM_READ_DST_SEL_X, IsaField::MEM_READ_DST_SEL_Y,
                                         IsaField::MEM_READ_DST_SEL_Z, IsaField::MEM_READ_DST_SEL_W};
    for (uint32_t c = 0; c < 4; ++c) SetField(w, kDst[c], DestSelectFor(inst, 0, c));
    SetField(w, IsaField::MEM_READ_DATA_FORMAT, kDataFormat32x4Float);
    SetField(w, IsaField::MEM_READ_MEGA_FETCH, 1);
}

void ClauseAssembler::EmitFence(IRInst* inst, uint32_t, Compiler*) {
    // Other generations get no word for a fence.
    if (!target->IsSecondGeneration() && !target->IsThirdGeneration()) return;
    // Both wait words of the fence must be non-zero; with just one of them set, no WAIT_ACK is
    // written.
    if (inst->OpClass() != 50 || inst_word::Get(inst, inst_word::kFenceWait) == 0 ||
        inst_word::Get(inst, inst_word::kFenceSecondWait) == 0)
        return;
    uint32_t* w = AppendCfWord(0, 0);
    SetField(w, IsaField::CF_CF_INST, kCfWaitAck);
    SetField(w, IsaField::CF_BARRIER, 1);
}

namespace {

// The two-bit relative mode of a data-share operand: 1 address or loop
// indexed, 2 a shared register, 0 plain.
uint32_t DataShareRelative(const IRInst* inst, uint32_t k, uint8_t* loopFlag) {
    // The low four bits hold the indexing kind and are tested first, so an indexed operand answers
    // 1 even if its register is a shared one. Kind 1 also raises the caller's loop flag; kind 2
    // leaves it alone.
    const uint32_t property = inst->GetRegTypeProperty(k);
    if ((property & 0xF) == 2) return 1;
    if ((property & 0xF) == 1) {
        *loopFlag = 1;
        return 1;
    }
    // Operand 0 is the destination, so its type comes from the instruction. For a source the type
    // comes from its definition, or from the operand itself when there is no definition.
    const IRInst* def = k != 0 ? inst->GetParm(k) : nullptr;
    const uint32_t type = def != nullptr ? def->GetOperand(0)->type : inst->GetOperand(k)->type;
    return type == kRegTypeSR ? 2 : 0;
}

} // namespace

void ClauseAssembler::EmitDataShareRead(IRInst* inst, uint32_t, Compiler*) {
    const IRInst* memory = inst->GetParm(1);
    const IRInst* address = inst->GetParm(2);
    // The type of the memory operand separates the local data share from the other one; the choice
    // decides MEM_OP and whether the valid-pixel flag below applies.
    const bool local = DestTypeOf(memory) == kTypeLds;
    clauseKind = ClauseKindFor(clauseKind, inst);
    BeginPendingFetch();
    uint32_t* w = pendingFetch;
    SetField(w, IsaField::DS_READ_VTX_INST, 2);
    SetField(w, IsaField::DS_READ_MEM_OP, local ? 5 : 7);
    if (address != nullptr) SetField(w, IsaField::DS_READ_SRC_GPR, static_cast<uint32_t>(EncodeGpr(address)));
    SetField(w, IsaField::DS_READ_SRC_REL, DataShareRelative(inst, 2, &usesWaterfall));
    const uint32_t swizzle = inst->GetSwizzleWord(2);
    // The selects are renumbered on the way: 5 becomes 4 and 6 becomes 5, while channel selects 0
    // to 3 pass unchanged.
    SetField(w, IsaField::DS_READ_SRC_SEL_X, DataShareSelect(Byte(swizzle, 0)));
    SetField(w, IsaField::DS_READ_SRC_SEL_Y, DataShareSelect(Byte(swizzle, 1)));
    SetField(w, IsaField::DS_READ_RD_OFFSET, 0);
    SetField(w, IsaField::DS_READ_DST_GPR, static_cast<uint32_t>(EncodeGpr(inst)));
    SetField(w, IsaField::DS_READ_DST_REL, DataShareRelative(inst, 0, &usesWaterfall));
    static constexpr IsaField kDst[4] = {IsaField::DS_READ_DST_SEL_X, IsaField::DS_READ_DST_SEL_Y,
                                         IsaField::DS_READ_DST_SEL_Z, IsaField::DS_READ_DST_SEL_W};
    // These fields carry a plain 1 or 0 per channel, unlike the memory reads above, which take a
    // full select from DestSelectFor.
    for (uint32_t c = 0; c < 4; ++c) SetField(w, kDst[c], inst->WritesChannel(c) ? 1 : 0);
    SetField(w, IsaField::DS_READ_BROADCAST, 0);
    // Only the low byte of the mode word counts. READ_MODE and WATERFALL are set from it as
    // opposites, so exactly one of the two is 1.
    const bool readMode = (inst_word::Get(inst, inst_word::kDsReadMode) & 0xFF) != 0;
    SetField(w, IsaField::DS_READ_READ_MODE, readMode ? 1 : 0);
    SetField(w, IsaField::DS_READ_WATERFALL, readMode ? 0 : 1);
    if (local && inst->TestFlagBit(kFlagNoValidPixel)) fetchNoValidPixel = 1;
}

void ClauseAssembler::EmitDataShareWrite(IRInst* inst, uint32_t, Compiler*) {
    const IRInst* data = inst->GetParm(1);
    // A write names its memory as the destination, operand 0, whereas a read finds it through
    // source 1.
    const bool local = inst->GetOperand(0)->type == kTypeLds;
    clauseKind = ClauseKindFor(clauseKind, inst);
    BeginPendingFetch();
    uint32_t* w = pendingFetch;
    SetField(w, IsaField::DS_WRITE_VTX_INST, 2);
    SetField(w, IsaField::DS_WRITE_MEM_OP, local ? 4 : 6);
    if (data != nullptr) SetField(w, IsaField::DS_WRITE_SRC_GPR, static_cast<uint32_t>(EncodeGpr(data)));
    SetField(w, IsaField::DS_WRITE_SRC_REL, DataShareRelative(inst, 1, &usesWaterfall));
    static constexpr IsaField kSrc[4] = {IsaField::DS_WRITE_SRC_SEL_X, IsaField::DS_WRITE_SRC_SEL_Y,
                                         IsaField::DS_WRITE_SRC_SEL_Z, IsaField::DS_WRITE_SRC_SEL_W};
    const uint32_t swizzle = inst->GetSwizzleWord(1);
    // Source channels follow the destination mask: a written channel takes its renumbered swizzle
    // select, and an unwritten one gets 7 whatever its swizzle says.
    for (uint32_t c = 0; c < 4; ++c)
        SetField(w, kSrc[c], inst->WritesChannel(c) ? DataShareSelect(Byte(swizzle, c)) : 7);
    SetField(w, IsaField::DS_WRITE_DSW_OPERAND, inst_word::Get(inst, inst_word::kDsOperand));
    SetField(w, IsaField::DS_WRITE_STRIDE, cfg != nullptr ? cfg->groupDataPerThread : 0);
    // Absolute addressing can be asked for by the instruction or by the sharing mode of the whole
    // program; either one is enough to clear SIMD_REL.
    const bool absolute =
        inst_word::Get(inst, inst_word::kDsAddressing) == 1 || (cfg != nullptr && cfg->groupSharingMode == 1);
    SetField(w, IsaField::DS_WRITE_SIMD_REL, absolute ? 0 : 1);
    if (local && inst->TestFlagBit(kFlagNoValidPixel)) fetchNoValidPixel = 1;
}

namespace {

// The instruction that declares the memory a store writes: the store's
// memory chain is followed through phis and earlier stores and
// projections. A projection of a fence or of a kill ends the walk; any
// other projection is followed like a store. The walk takes no more steps
// than there are instructions, so a chain that cycles through a loop's
// phis ends too.
const IRInst* MemoryRoot(const IRInst* m, const Compiler* compiler) {
    const uint32_t bound = compiler->instructionIdCounter + 1;
    // The walk ends normally at an instruction without sources, which is the declaration. A null
    // start is allowed and comes back as null.
    for (uint32_t steps = 0; m != nullptr && m->SourceCount() > 0 && steps <= bound; ++steps) {
        const IRInst* next = nullptr;
        if (m->Opcode() == Op(IROp::IR_PHI_NODE)) {
            // One source of a phi is enough, since the walk looks for the memory and not for the
            // latest store to it.
            next = m->GetParm(1);
        } else if (m->OpClass() == 27) {
            const IRInst* s1 = m->GetParm(1);
            if (s1 != nullptr) {
                const int32_t cls = s1->OpClass();
                // The break leaves m at the projection, so the caller sees the projection's own
                // destination type instead of that of the fence or kill.
                if (cls == 50 || ((cls == 7 || cls == 11) && DestTypeOf(s1) == kTypeKN)) break;
            }
            next = m->GetParm(3);
        } else {
            next = m->GetParm(3);
        }
        // A missing link or one back to itself ends the walk at the instruction reached so far.
        if (next == nullptr || next == m) break;
        m = next;
    }
    return m;
}

} // namespace

void ClauseAssembler::EmitStore(IRInst* inst, uint32_t, Compiler*) {
    const IRInst* data = inst->GetParm(1);
    IRInst* index = inst->GetParm(2);
    // Source 3 is the state of the memory before this store, often an earlier store or a phi, so
    // the type and base have to come from the root of that chain.
    const IRInst* memory = MemoryRoot(inst->GetParm(3), compiler);
    const uint32_t type = DestTypeOf(memory);
    // Returns before the clause is closed, so a store to another type of memory leaves the open
    // clause as it was.
    if (type != kRegTypeSMB && type != kTypeReduction && type != kTypeGlobal) return;
    if (clauseKind != ClauseKind::None) CloseClause();
    uint32_t base = 0;
    uint32_t* w = AppendMemoryWord(*this, type, memory, &base);
    SetField(w, IsaField::CF_EXPORT_BURST_COUNT, inst_word::Get(inst, inst_word::kStoreBurst));
    if (type == kTypeGlobal && compiler->OptFlag(kOptionGlobalValidPixel)) {
        SetField(w, IsaField::CF_EXPORT_VALID_PIXEL_MODE, 1);
        SetField(w, IsaField::CF_EXPORT_WHOLE_QUAD_MODE, 0);
    }
    // An acknowledged write (TYPE 3 or 2) lets a later read wait for it.
    bool ack = inst_word::Get(inst, inst_word::kStoreAcknowledge) != 0;
    // The option acts on second-generation targets alone, and it can turn the acknowledgement on
    // but not off.
    if (target->IsSecondGeneration() && compiler->OptFlag(kOptionForceAcknowledge)) ack = true;
    // TYPE is 1 for a register index and 0 for a constant one, plus 2 when the write is
    // acknowledged.
    SetMemoryIndex(*this, w, index, base, ack ? 3 : 1, ack ? 2 : 0);
    SetField(w, IsaField::CF_EXPORT_RW_GPR, static_cast<uint32_t>(AllocatedRegister(data, compiler)));
    SetField(w, IsaField::CF_EXPORT_COMP_MASK, WrittenMask(inst));
    SetField(w, IsaField::CF_EXPORT_ELEM_SIZE, 3);
    if (type == kRegTypeSMB) {
        // The scratch size is a high-water mark. A memory at base 8 with size 4 ends at 12: a
        // recorded size of 10 grows to 12, and one of 16 stays.
        const uint32_t end = base + inst_word::Get(memory, inst_word::kMemSize);
        if (end > target->ScratchSize()) target->SetScratchSize(end);
    }
}

void ClauseAssembler::EmitRingWrite(IRInst* inst, uint32_t, Compiler*) {
    const uint32_t slot = inst_word::Get(inst, inst_word::kRingSlot);
    const uint32_t burst = inst_word::Get(inst, inst_word::kOutputBurst);
    if (cfg != nullptr && (cfg->flags & kGraphKindVertex) != 0) {
        // The outputs a vertex program writes to the ring, for the program
        // that reads them.
        auto record = [&](uint32_t usage, uint32_t s) {
            target->AddInterfaceRecord(static_cast<int32_t>(s), MapUsageToExportKind(usage), s, 0x04040404, 0, 0, 0, 0,
                                       15, s, 0x04040404, cfg);
        };
        if (burst > 0) {
            // The burst field counts the extra outputs, so a burst of 3 covers attached records 0
            // to 3. The second test stops at the records that are really there, and null entries
            // are skipped.
            for (uint32_t k = 0; k <= burst && k < inst->AttachedCount(); ++k) {
                const AttachedRecord* r = inst->GetAttachedInst(k);
                if (r != nullptr) record(static_cast<uint32_t>(r->stream), static_cast<uint32_t>(r->location));
            }
        } else {
            // A single write has its usage in the instruction itself and its location in the ring
            // slot.
            record(inst->GetChannelByte2(0), slot);
        }
    }
    if (clauseKind != ClauseKind::None) CloseClause();
    uint32_t* w = AppendCfWord(0, 0);
    // A ring write right behind another ring write or an emit goes without the barrier, so it need
    // not wait for earlier CF words. The test looks at the directly preceding instruction, so
    // anything in between brings the barrier back.
    const IRInst* prev = inst->Prev();
    const bool follows =
        prev != nullptr && (prev->Opcode() == Op(IROp::EXPORT_RING) || prev->Opcode() == Op(IROp::EMIT));
    SetField(w, IsaField::CF_EXPORT_BARRIER, follows ? 0 : 1);
    SetField(w, IsaField::CF_EXPORT_CF_INST, kCfMemRing);
    const uint32_t outputs = target->GetOutputCount();
    const auto vertices = static_cast<uint32_t>(cfg != nullptr ? cfg->maxOutputVertices : 0);
    uint32_t arrayBase = 0;
    // Three sources mean that the vertex offset is given as source 2. Otherwise the position
    // follows from the number of emits counted so far.
    if (inst->SourceCount() == 3) {
        IRInst* vertex = inst->GetParm(2);
        const IndexOperand i = IndexOf(vertex);
        if (i.isRegister) {
            SetField(w, IsaField::CF_EXPORT_TYPE, 1);
            SetField(w, IsaField::CF_EXPORT_INDEX_GPR, static_cast<uint32_t>(AllocatedRegister(vertex, compiler)));
            arrayBase = slot;
            // The register can reach any vertex, so the size covers what is left of the ring after
            // this slot, less one: 4 vertices of 3 outputs with slot 1 give 12 - 1 - 1 = 10.
            SetField(w, IsaField::CF_EXPORT_ARRAY_SIZE, vertices * outputs - slot - 1);
        } else {
            SetField(w, IsaField::CF_EXPORT_TYPE, 0);
            arrayBase = i.constant + slot;
            SetField(w, IsaField::CF_EXPORT_ARRAY_SIZE, burst);
        }
    } else {
        SetField(w, IsaField::CF_EXPORT_TYPE, 0);
        // Vertices lie one after the other, each with room for every output. After 2 emits with 3
        // outputs, slot 1 is entry 2 * 3 + 1 = 7.
        arrayBase = emitCount * outputs + slot;
        SetField(w, IsaField::CF_EXPORT_ARRAY_SIZE, burst);
    }
    // Entries are counted in registers of four channels, while the field counts single channels,
    // so entry 7 starts at 28.
    SetField(w, IsaField::CF_EXPORT_ARRAY_BASE, arrayBase * 4);
    SetField(w, IsaField::CF_EXPORT_RW_GPR, static_cast<uint32_t>(AllocatedRegister(inst->GetParm(1), compiler)));
    SetField(w, IsaField::CF_EXPORT_ELEM_SIZE, 3);
    SetField(w, IsaField::CF_EXPORT_BURST_COUNT, burst);
    SetField(w, IsaField::CF_EXPORT_COMP_MASK, WrittenMask(inst));
}

// Appends one ALU move of a single channel. The caller must set last on the final move of a group,
// because that bit is what ends the group.
void ClauseAssembler::AppendMoveWord(uint32_t sourceSelect, uint32_t sourceChannel, uint32_t destination,
                                     uint32_t destChannel, bool last, ClauseStream& alu) {
    uint32_t* w = AppendWord64(alu, 0, 0);
    SetField(w, IsaField::ALU_SRC0_SEL, sourceSelect);
    SetField(w, IsaField::ALU_SRC0_CHAN, sourceChannel);
    SetField(w, IsaField::ALU_DST_GPR, destination);
    SetField(w, IsaField::ALU_DST_CHAN, destChannel);
    SetField(w, IsaField::ALU_LAST, last ? 1 : 0);
    // The two-operand format has a second source even though a move reads just the first, so it is
    // given the constant zero.
    SetField(w, IsaField::ALU_SRC1_SEL, kSelZero);
    SetField(w, IsaField::ALU_OP2_WRITE_MASK, 1);
    SetField(w, IsaField::ALU_OP2_ALU_INST, kAluMov);
}

// Writes register reg to the stream-out buffers for the entries whose field 0 equals key. The
// writes go to cf; when channels have to be shifted, moves go to alu around the write.
void ClauseAssembler::EmitStreamWrite(uint32_t key, uint32_t reg, ClauseStream& cf, ClauseStream& alu) {
    if (!StreamOutEnabled(compiler)) return;
    const uint32_t count = StreamOutEntryCount(compiler);
    // Four moves in one group, in slot order: channel k of reg takes
    // channel (k + by) mod 4.
    auto rotate = [&](uint32_t by) {
        // The four moves can rotate reg in place because a group reads its sources before it
        // writes its results. With by = 1, x takes y, y takes z, z takes w and w takes the old x.
        for (uint32_t k = 0; k < 4; ++k) AppendMoveWord(reg, (k + by) % 4, reg, k, k == 3, alu);
        // Four words are added but just one group. Closing the clause at once gives the moves
        // their own place in the CF order, before or after the write they serve.
        clauseWords += 4;
        clauseCount += 1;
        clauseKind = ClauseKind::AluPlain;
        CloseClause();
    };
    for (uint32_t i = 0; i < count; ++i) {
        if (StreamOutEntryField0(i, compiler) != key) continue;
        const uint32_t buffer = StreamOutEntryField2(i, compiler);
        const uint32_t offset = StreamOutEntryField1(i, compiler);
        uint32_t mask = StreamOutEntryField3(i, compiler);
        // Entries of consecutive dwords of the same buffer join into one
        // write while their components stay contiguous.
        uint32_t last = i;
        // Entries at offsets 4, 5 and 6 with masks 1, 2 and 4 become one write of mask 7 at offset
        // 4. The first entry that does not fit ends the run, even if a later one would.
        for (uint32_t j = i + 1; j < count; ++j) {
            if (StreamOutEntryField0(j, compiler) != key || StreamOutEntryField2(j, compiler) != buffer ||
                StreamOutEntryField1(j, compiler) != offset + (j - i) ||
                !IsContiguousMask(mask | StreamOutEntryField3(j, compiler)))
                break;
            mask |= StreamOutEntryField3(j, compiler);
            last = j;
        }
        // Skips the entries just joined, so that they are not written a second time.
        i = last;
        mask &= 0xF;
        // A write of no component would cover 4096 dwords.
        if (mask == 0) continue;

        // The word is built aside and appended at the end, because a rotation below closes a
        // clause whose CF word has to come before this write.
        uint32_t w[2] = {0, 0};
        SetField(w, IsaField::CF_EXPORT_BARRIER, 1);
        // Buffers 0 to 3 map to CF_INST 32 to 35; a higher number falls back to 32.
        SetField(w, IsaField::CF_EXPORT_CF_INST, kCfMemStream0 + (buffer <= 3 ? buffer : 0));
        uint32_t arrayBase = offset;
        // The size is held less one, so a mask of 6, two components, gives 1.
        uint32_t arraySize = BitCount(mask) - 1;
        uint32_t compMask = mask;
        // Finds the lowest component written. The search ends because an empty mask was already
        // skipped.
        uint32_t first = 0;
        while ((mask >> first & 1u) == 0) ++first;
        // Remembers to undo the rotation after the write, since later entries and later readers
        // expect reg in its original channel order.
        bool rotated = false;
        if (first > 0) {
            // Mask 12 at offset 6 has first = 2: the write starts at 4 with size 3 and the mask
            // stays 12, so z still lands at 6.
            if (arrayBase >= first) {
                // Start the write earlier with the leading components masked.
                arrayBase -= first;
                arraySize += first;
            } else {
                // Starting earlier would take the base below zero. Mask 12 at offset 1 instead
                // moves z and w to x and y, and is written with mask 3, base 1 and size 1.
                rotate(first);
                compMask = mask >> first;
                rotated = true;
            }
        }
        SetField(w, IsaField::CF_EXPORT_ARRAY_BASE, arrayBase);
        SetField(w, IsaField::CF_EXPORT_ELEM_SIZE, 0);
        SetField(w, IsaField::CF_EXPORT_TYPE, 0);
        SetField(w, IsaField::CF_EXPORT_RW_GPR, reg);
        SetField(w, IsaField::CF_EXPORT_COMP_MASK, compMask);
        SetField(w, IsaField::CF_EXPORT_ARRAY_SIZE, arraySize);
        jumpTargets->size = 0;
        AppendWord64(cf, w[0], w[1]);
        // The register gets its channels back: channel k returns to k + first.
        if (rotated) rotate(4 - first);
    }
}

} // namespace sc
