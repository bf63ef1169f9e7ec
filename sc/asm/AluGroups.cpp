// ALU operands and instruction groups: the number a destination register is
// encoded with (clause temporaries count down from 127), the source select of
// one ALU operand (previous-group results, inline constants, literal dwords,
// constant-cache windows and the constant file), and the flush of a group:
// read limits, literal reuse, bank swizzles, the NOP fill of the trans slot,
// the slot words, the literal words and the forwarding to the next group.

#include <cmath>
#include <cstring>

#include "sc/asm/AllocatedRegisters.h"
#include "sc/asm/ClauseAssembler.h"
#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/CFG.h"
#include "sc/sched/BundleMachineModel.h"

namespace sc {

using tevcl::IsaField;

namespace {

// Register types by number.
constexpr uint32_t kTypeGRAD = 33;
constexpr uint32_t kTypeA = 35;
constexpr uint32_t kTypeKN = 36;
constexpr uint32_t kTypeCLI = 45;
constexpr uint32_t kTypeVLI = 46;
constexpr uint32_t kTypeMEM = 49;
constexpr uint32_t kTypePRED = 58;
constexpr uint32_t kTypeIcb = 72;

// Selects 248 to 252 name a constant directly, so an operand using one takes up none of the
// group's literal entries.
constexpr uint32_t kSelZero = 248;
constexpr uint32_t kSelOne = 249;
constexpr uint32_t kSelIntOne = 250;
constexpr uint32_t kSelIntMinusOne = 251;
constexpr uint32_t kSelHalf = 252;
// With this select the channel is the literal's index in the group, 0 to 3, rather than a register
// component.
constexpr uint32_t kSelLiteral = 253;
// Added to a constant's number to form its select, so constant 5 becomes 261.
constexpr uint32_t kSelConstantFile = 256;
constexpr uint32_t kSelWindow0 = 128;
// Window 1 starts 32 selects above window 0.
constexpr uint32_t kSelWindow1 = 160;

constexpr uint32_t kFloatOne = 0x3F800000u;
constexpr uint32_t kFloatHalf = 0x3F000000u;
constexpr uint32_t kFloatMinusOne = 0xBF800000u;
constexpr uint32_t kFloatMinusHalf = 0xBF000000u;
// Tested on the target's row for an opcode; when set, constant sources are matched against the
// integer inline values instead of the float ones.
constexpr uint32_t kRowInteger = 0x4000;
constexpr uint32_t kLiteralInteger = 3;

// The pre-encoded NOP of each slot (its own channel, reading PV or PS):
// the first dword is the same in every table.
constexpr uint32_t kNopLow[kSlotCount] = {0x001FC0FE, 0x009FC4FE, 0x011FC8FE, 0x019FCCFE, 0x001FE0FF};
constexpr uint32_t kNopHighA[kSlotCount] = {0x00001A00, 0x20001A00, 0x40001A00, 0x60001A00, 0x00001A00};
constexpr uint32_t kNopHighB[kSlotCount] = {0x00000D00, 0x20000D00, 0x40000D00, 0x60000D00, 0x00000D00};

// Works on the bit pattern, so no float comparison is involved. Infinity (0x7F800000) has a zero
// mantissa and is not a NaN; the sign bit is ignored.
bool IsNaN(uint32_t bits) { return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0; }

bool IsConstantType(uint32_t type) {
    return type == kRegTypeC || type == kRegTypeK || type == kRegTypeENC || type == kTypeIcb;
}

// All constant types except kRegTypeC. A kRegTypeC value that has no inline select is therefore
// read from the constant file even when it is known.
bool TakesLiterals(uint32_t type) { return type == kRegTypeK || type == kTypeIcb || type == kRegTypeENC; }

} // namespace

// ---- Registers. ----

ClauseAssembler::RegisterCounts ClauseAssembler::Counts() const {
    // Held counts win over the target's; without them the target is asked on each call.
    if (countsHeld != 0) return heldCounts;
    return RegisterCounts{target->GetGprCount(compiler), target->GetClauseTempCount(compiler)};
}

const OpTableRow* ClauseAssembler::TargetRow(uint32_t opcode) const { return TargetOpRow(opcode, compiler); }

int32_t ClauseAssembler::EncodeGpr(const IRInst* inst) {
    // The count matters only to an allocatable destination, so the target is not asked for other
    // kinds and 0 is passed.
    return EncodeGpr(inst, inst->HasAllocatableDest() ? Counts().gprs : 0);
}

// Not a pure query: depending on the destination type it can set usesWaterfall or the target's
// kill flag. A destination of no handled kind gives -1.
int32_t ClauseAssembler::EncodeGpr(const IRInst* inst, int32_t gprs) {
    if (inst->HasAllocatableDest()) {
        const int32_t r = AllocatedRegister(inst, compiler);
        return EncodedRegister(r, gprs);
    }
    const IROperand* dst = inst->GetOperand(0);
    switch (dst->type) {
        case kRegTypeOLI:
        case kRegTypeORI:
            return inst->GetValueNumber(0) + (cfg != nullptr ? cfg->GetRegisterBase(RegTypeProperty(dst->type)) : 0);
        default: break;
    }
    // Comes after the OLI and ORI cases, so such a destination keeps its own number even when the
    // instruction is of class 31.
    if (inst->OpClass() == 31) return static_cast<int32_t>(kSelZero);
    switch (dst->type) {
        case kRegTypeSR: return dst->number;
        case kTypeGRAD:
        case kTypeMEM:
        case kTypePRED:
        case kRegTypeSMI: return 0;
        case kTypeA:
            if (inst->Opcode() != Op(IROp::MOVA_GPR_INT)) usesWaterfall = 1;
            return 0;
        case kTypeKN: target->SetKillFlag(); return 0;
        default: return -1;
    }
}

// Besides its three outputs this can add group literals, record constant reads, claim a
// constant-cache window and set the kill flag, so the order in which sources are encoded decides
// literal indices. For types kTypeA and kTypeKN *select is not written and keeps what the caller
// put there.
void ClauseAssembler::EncodeSourceByRules(const IRInst* inst, SourceOperand& s, uint32_t k, uint32_t ch, int32_t gprs,
                                          uint32_t* select, uint32_t* channel, uint8_t* negate) {
    *channel = ch;
    *negate = 0;

    // A read of a channel a partial writer left alone reads its prior value.
    const auto allocatable = [&s](const IRInst* x) { return x == s.def ? s.defAllocatable : x->HasAllocatableDest(); };
    const IRInst* d = s.def;
    // Each step moves to the prior value as long as the current definition does not write ch. The
    // step limit ends the walk even if the prior-value links form a loop.
    for (uint32_t steps = 0; d != nullptr && steps < 4096; ++steps) {
        if (!(allocatable(d) || d->GetOperand(0)->type == kRegTypeSR) || d->WritesChannel(ch) ||
            !d->TestFlagBit(kFlagPriorValue) || d->srcCount <= 0)
            break;
        // The prior value is the last source, at index srcCount.
        const IRInst* prior = d->GetParm(static_cast<uint32_t>(d->srcCount));
        // With no usable prior value the walk stops at the partial writer, and its own register is
        // read.
        if (prior == nullptr || prior->OpClass() == 31) break;
        d = prior;
    }
    if (d == nullptr) {
        // A source without a definition reads the register it names.
        const IROperand* o = s.operand;
        *select = o != nullptr && o->number >= 0 ? static_cast<uint32_t>(o->number) : kSelZero;
        return;
    }
    const uint32_t type = d->GetOperand(0)->type;
    if (type == kRegTypeSR) {
        *select = static_cast<uint32_t>(d->GetOperand(0)->number);
        return;
    }
    // The definition's register, asked once per source unless a partial
    // writer's prior value stands in for it.
    int32_t r = 0;
    // Only the number of s.def is cached in s. A definition reached through the walk is looked up
    // separately, so it cannot overwrite the cached one.
    if (d == s.def) {
        if (!s.hasDefRegister) {
            s.defRegister = AllocatedRegister(d, compiler);
            s.hasDefRegister = true;
        }
        r = s.defRegister;
    } else {
        r = AllocatedRegister(d, compiler);
    }
    if (allocatable(d)) {
        ReadRegister(EncodedRegister(r, gprs), ch, select, channel);
        return;
    }
    // Tested after the allocatable case: a class 31 definition that has a register is read from
    // it, and any other becomes the constant zero.
    if (d->OpClass() == 31) {
        *select = kSelZero;
        *channel = 0;
        return;
    }

    if (IsConstantType(type)) {
        // Tried in order: inline select, a literal already in the group, a new literal, then the
        // constant file.
        if (d->HasLiteralChannel(ch)) {
            const uint32_t v = d->LiteralValue(ch);
            // The same bits mean different things by use. 0x3F800000 is inline 1.0 for a float use
            // but needs a literal for an integer use; the bits 1 are inline only for an integer
            // use.
            const bool integerUse = (inst->OpClass() == 21 && d->LiteralKind(ch) == kLiteralInteger) ||
                                    TargetOpTestFlags(inst->Opcode(), compiler, kRowInteger);
            bool inlined = false;
            if (integerUse) {
                if (v == 0 || v == 1 || v == 0xFFFFFFFFu) {
                    *select = v == 0 ? kSelZero : v == 1 ? kSelIntOne : kSelIntMinusOne;
                    inlined = true;
                }
            } else if (!IsNaN(v)) {
                // Negative values reuse the positive select: 0xBF000000 (-0.5) gives kSelHalf with
                // negate set to 1. Negative zero, 0x80000000, matches nothing here and goes on to
                // the literals.
                if (v == 0 || v == kFloatOne || v == kFloatHalf || v == kFloatMinusOne || v == kFloatMinusHalf) {
                    *select = v == 0 ? kSelZero : (v == kFloatOne || v == kFloatMinusOne) ? kSelOne : kSelHalf;
                    *negate = v == kFloatMinusOne || v == kFloatMinusHalf ? 1 : 0;
                    inlined = true;
                }
            }
            if (inlined) {
                *channel = 0;
                return;
            }
            if (TakesLiterals(type)) {
                // Equal bit patterns share one entry. Placeholders are skipped because their
                // stored 0 is not their final value.
                for (int32_t l = 0; l < literalCount; ++l) {
                    if (literals[l].placeholder != 0 || literals[l].value != v) continue;
                    *select = kSelLiteral;
                    *channel = static_cast<uint32_t>(l);
                    return;
                }
                // A group holds at most four literals. When they are used up, control falls
                // through to the constant-file read below.
                if (literalCount < 4) {
                    literals[literalCount] = GroupLiteral{v, 0};
                    *select = kSelLiteral;
                    *channel = static_cast<uint32_t>(literalCount++);
                    return;
                }
            }
        }
        // The deferred literal has no value yet. All its reads in a group share one placeholder
        // entry, whose place in the stream FlushAluGroup puts on aluPatchList.
        if (cfg != nullptr && d == cfg->deferredLiteral) {
            for (int32_t l = 0; l < literalCount; ++l) {
                if (literals[l].placeholder == 0) continue;
                *select = kSelLiteral;
                *channel = static_cast<uint32_t>(l);
                return;
            }
            if (literalCount < 4) {
                literals[literalCount] = GroupLiteral{0, 1};
                *select = kSelLiteral;
                *channel = static_cast<uint32_t>(literalCount++);
                return;
            }
        }
        *select = static_cast<uint32_t>(r) + kSelConstantFile;
        // The value is passed along when known, so the flush can hand it to the group's read
        // check.
        AddConstRead(*select, ch, d->HasLiteralChannel(ch), d->HasLiteralChannel(ch) ? d->LiteralValue(ch) : 0);
        return;
    }

    switch (type) {
        case kRegTypeCBI:
        case kTypeCLI: {
            const int32_t vn = d->GetValueNumber(0);
            *select = static_cast<uint32_t>(vn) + kSelConstantFile;
            // Recorded under a different key than the encoded select: value number 5 is encoded as
            // 261 but recorded as 517, so it is not merged with a read of constant register 5.
            AddConstRead(static_cast<uint32_t>(vn) + 512, ch, false, 0);
            return;
        }
        case kRegTypeKC: {
            const IRInst* window = d->GetParm(1);
            // Without a window definition the value number counts from the start of window 0, and
            // no window is claimed or read recorded.
            if (window == nullptr) {
                *select = kSelWindow0 + static_cast<uint32_t>(d->GetValueNumber(0));
                return;
            }
            const uint32_t w = window->GetOperand(0)->number == 1 ? 1 : 0;
            // first is the value number that maps to the window's first entry. With first 16,
            // value number 19 gives 128 - 16 + 19 = 131 in window 0 and 163 in window 1.
            const uint32_t size = window->AreaWord(0), buffer = window->AreaWord(1), first = window->AreaWord(2);
            // Mode 0 marks a free window. The first read claims it and later reads leave the claim
            // unchanged; FlushAluGroup does not release it, so it outlasts the group.
            if (kcacheMode[w] == 0) {
                kcacheBank[w] = buffer;
                kcacheStart[w] = first;
                kcacheMode[w] = size;
            }
            // Half-open range overlap between two different banks. Starts 0 and 8 with size 16
            // overlap (0 < 24 and 8 < 16); starts 0 and 16 only touch and do not.
            if (kcacheMode[0] != 0 && kcacheMode[1] != 0 && kcacheBank[0] != kcacheBank[1] &&
                kcacheStart[0] < kcacheStart[1] + kcacheMode[1] && kcacheStart[1] < kcacheStart[0] + kcacheMode[0])
                target->SetPairBit(kcacheBank[0], kcacheBank[1]);
            *select = (w == 0 ? kSelWindow0 : kSelWindow1) - first + static_cast<uint32_t>(d->GetValueNumber(0));
            AddConstRead(*select, ch, false, 0);
            return;
        }
        case kTypeVLI:
        case kRegTypeTBI:
            *select = static_cast<uint32_t>(d->GetValueNumber(0)) +
                      static_cast<uint32_t>(cfg != nullptr ? cfg->GetRegisterBase(inst->GetRegTypeProperty(k)) : 0);
            return;
        case kRegTypeSBI: *select = static_cast<uint32_t>(d->GetValueNumber(0)); return;
        // Only the channel is set for this type.
        case kTypeA: return;
        case kTypeKN: target->SetKillFlag(); return;
        default: *select = static_cast<uint32_t>(r); return;
    }
}

// Keeps one entry per select and channel, since repeated reads of the same constant count once.
// The first entry's known flag and value stay.
void ClauseAssembler::AddConstRead(uint32_t select, uint32_t channel, bool known, uint32_t value) {
    for (uint32_t i = 0; i < constReadCount; ++i)
        if (constReads[i].select == select && constReads[i].channel == channel) return;
    // Five slots of three sources read at most fifteen constants.
    if (constReadCount >= kMaxConstReads) return;
    constReads[constReadCount++] = ConstRead{select, channel, static_cast<uint8_t>(known ? 1 : 0), value};
}

// ---- Groups. ----

void ClauseAssembler::MarkClauseWord() {
    // clauseWords is the index of the latest word, so it is advanced before the bit is set. Index
    // 33 sets bit 1 of clauseWordSet[1]; indices outside 0 to 127 are counted but not marked.
    ++clauseWords;
    if (clauseWords >= 0 && clauseWords < 128) clauseWordSet[clauseWords / 32] |= 1u << (clauseWords % 32);
}

// The order matters: literals must be settled before the slot words go out, and the literal words
// must follow directly after the last slot word.
void ClauseAssembler::FlushAluGroup() {
    // An ALU group and a fetch flushed together count once.
    if (pendingFetchValid != 0 || slotMask != 0) ++clauseCount;
    if (slotMask != 0) {
        // The check places the group's literals; without a constant read it
        // places none (most groups), and its answer does not matter here:
        // the scheduler formed the group.
        if (constReadCount != 0) {
            int32_t selects[kMaxConstReads];
            int32_t channels[kMaxConstReads];
            uint8_t known[kMaxConstReads];
            uint32_t values[kMaxConstReads];
            for (uint32_t i = 0; i < constReadCount; ++i) {
                selects[i] = static_cast<int32_t>(constReads[i].select);
                channels[i] = static_cast<int32_t>(constReads[i].channel);
                known[i] = constReads[i].known;
                values[i] = constReads[i].value;
            }
            // Receives literalCount and literals by address because it may add entries, which the
            // literal loop further down then emits.
            CheckAluGroupReads(&literalCount, literals, static_cast<int32_t>(constReadCount), selects, channels, known,
                               values, 0, target);
        }
        // Both calls come before the copy to the stream, as later changes to groupWords would not
        // reach it.
        ReuseLiteralsForConstants();
        ChooseBankSwizzles();

        int32_t fillSlot = -1;
        // If the trans slot writes channel 2 and slot 2 is empty, slot 2 gets the NOP. If slot 2
        // already holds an instruction, nothing is filled.
        if ((slotMask >> kTransSlot & 1u) != 0 && transNeedsFill != 0) {
            const uint32_t c = Field(groupWords[kTransSlot], IsaField::ALU_DST_CHAN);
            if ((slotMask >> c & 1u) == 0) fillSlot = static_cast<int32_t>(c);
        }
        uint32_t* last = nullptr;
        // Words go out in slot order with the trans slot last; empty slots take no space.
        for (uint32_t i = 0; i < kSlotCount; ++i) {
            if ((slotMask >> i & 1u) != 0) {
                last = aluStream.AppendPair(groupWords[i][0], groupWords[i][1]);
                MarkClauseWord();
                continue;
            }
            if (static_cast<int32_t>(i) == fillSlot) {
                // Asked only here: most groups need no fill.
                const uint32_t* nopHigh = target->IsSecondGeneration() ? kNopHighB : kNopHighA;
                last = aluStream.AppendPair(kNopLow[i], nopHigh[i]);
                MarkClauseWord();
            }
            // Slots without an instruction, the NOP included, get -1 so that the next group finds
            // no result to forward from them.
            groupResultReg[i] = groupResultChan[i] = -1;
        }
        // The final slot is known only after the loop. The mark is set before the literals are
        // appended, so it lands on an instruction word.
        if (last != nullptr) SetField(last, IsaField::ALU_LAST, 1);

        // Literals are emitted in pairs, so three of them take two words, with 0 as the last
        // dword.
        for (int32_t first = 0; first < literalCount; first += 2) {
            const bool pair = first + 1 < literalCount;
            // Dword index of the word about to be appended, one past the latest. With aluOffset 10
            // and clauseWords 4 it is 2 * 14 + 2 = 30, the low half of word 15; the pair's second
            // literal is at 31.
            const Word dword = 2 * static_cast<Word>(aluOffset + static_cast<uint32_t>(clauseWords)) + 2;
            if (literals[first].placeholder != 0) aluPatchList->PushBackWord(dword);
            if (pair && literals[first + 1].placeholder != 0) aluPatchList->PushBackWord(dword + 1);
            aluStream.AppendPair(literals[first].value, pair ? literals[first + 1].value : 0);
            // Counted without MarkClauseWord, so the word's bit stays clear and clauseWordSet
            // marks only instruction words.
            ++clauseWords;
        }
        clauseKind = ClauseKind::Alu;
    }
    // The pending fetch goes to its own stream, independent of whether the group had ALU slots.
    if (pendingFetchValid != 0) {
        uint32_t* w = fetchStream.Append();
        std::memcpy(w, pendingFetch, sizeof(pendingFetch));
        pendingFetchValid = 0;
    }
    // This group's results become the previous-group results for the sources encoded next.
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        prevResultReg[i] = groupResultReg[i];
        prevResultChan[i] = groupResultChan[i];
    }
    literalCount = 0;
    // Values may stay, since literalCount hides them, but a placeholder mark left set could
    // outlive its group.
    for (GroupLiteral& l : literals) l.placeholder = 0;
    constReadCount = 0;
}

} // namespace sc
