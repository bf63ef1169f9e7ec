// ALU clauses: decoding, instruction groups, the group rules and the printing.
#include <cstdio>
#include <cstring>

#include "sc/codec/BankSwizzleCycles.h"
#include "tools/disasm/DisasmTables.h"
#include "tools/disasm/Disassembler.h"
#include "tools/disasm/TextFormat.h"

namespace tevcl {

using disasm::AluInstruction;
using disasm::AluSource;

namespace {

// Turns a clause of 64-bit ALU words into text while tracking the hardware resources its groups
// use. PrintAluClause drives the work: it decodes words into group_, asks AssignSlot for a slot,
// and at a group's end loads the literals, runs the whole-vector check and prints the instructions
// in order. Printing is also checking, because PrintAluInstruction claims read ports and records
// the PV, PS and address-register writes that later sources refer to. Slot and port tables last
// for one group, address flags for the clause. A rule failure that sets error_ ends the clause
// once the current group is printed.
constexpr uint32_t kSelLiteral = 253;
constexpr uint32_t kSelPV = 254;
constexpr uint32_t kSelPS = 255;
// Negative, so it cannot be mistaken for a real cycle. Both port checks skip the claim for such a
// source, and gprPort_ is not indexed with it.
constexpr int kNoCycle = -1;

// Read cycle of a source under a bank-swizzle code; kNoCycle for the codes
// the chip does not define.
int VectorCycle(uint32_t code, uint32_t source) {
    return code < kVectorSwizzleCodes ? kVectorSwizzleCycles[code][source] : kNoCycle;
}
int TransCycle(uint32_t code, uint32_t source) {
    return code < kTransSwizzleCodes ? kTransSwizzleCycles[code][source] : kNoCycle;
}

const char kChan[] = "xyzw";

// Modes 5 and 7 have no suffix, and mode 6 shows the same register as mode 0. The mask keeps the
// lookup inside the eight entries.
const char* IndexText(uint32_t mode) {
    static const char* const kTexts[8] = {"[A0.x]", "[A0.y]", "[A0.z]", "[A0.w]", "[AL]", "", "[A0.x]", ""};
    return kTexts[mode & 7];
}

// Address-register channel of an index mode, or -1.
int IndexChannel(uint32_t mode) {
    // Modes 0 to 3 are the channel numbers themselves, and mode 6 also goes through x. Mode 4,
    // printed as [AL], gives -1, so RelativeChecks asks for no earlier MOVA in that case.
    if (mode <= 3) return static_cast<int>(mode);
    if (mode == 6) return 0;
    return -1;
}

// Two-source and three-source opcodes are numbered separately, so an opcode means nothing without
// the op3 flag. Opcode 12, for example, is trans-only in the three-source form but not in the
// two-source form.
bool IsOp2(const AluInstruction& inst, uint32_t op) { return !inst.op3 && inst.opcode == op; }

bool IsMova(const AluInstruction& inst) {
    return !inst.op3 && (inst.opcode == 21 || inst.opcode == 22 || inst.opcode == 24);
}

// A null result stands for an opcode outside the table, and PrintAluInstruction then prints an
// invalid-opcode marker instead of a name.
const char* OpName(const AluInstruction& inst) {
    if (inst.op3) return inst.opcode < 32 ? disasm::kOp3Table[inst.opcode].name : nullptr;
    return inst.opcode < disasm::kOp2Count ? disasm::kOp2Table[inst.opcode].name : nullptr;
}

} // namespace

// Fills inst from the two dwords at w. The fields common to both forms are read first, then those
// that depend on the form flag. The reset at the top gives fields absent from the chosen form
// their defaults, which matters because group_ entries are reused from group to group.
void Disassembler::DecodeAlu(const uint32_t* w, AluInstruction* inst) const {
    *inst = AluInstruction{};
    inst->op3 = F(IsaField::ALU_FORM, w) != 0;
    inst->indexMode = F(IsaField::ALU_INDEX_MODE, w);
    inst->predSel = F(IsaField::ALU_PRED_SEL, w);
    inst->bankSwizzle = F(IsaField::ALU_BANK_SWIZZLE, w);
    inst->last = F(IsaField::ALU_LAST, w);
    inst->dstGpr = F(IsaField::ALU_DST_GPR, w);
    inst->dstRel = F(IsaField::ALU_DST_REL, w);
    inst->dstChan = F(IsaField::ALU_DST_CHAN, w);
    inst->clamp = F(IsaField::ALU_CLAMP, w);
    inst->src[0] = AluSource{F(IsaField::ALU_SRC0_SEL, w), F(IsaField::ALU_SRC0_REL, w), F(IsaField::ALU_SRC0_CHAN, w),
                             F(IsaField::ALU_SRC0_NEG, w), 0};
    inst->src[1] = AluSource{F(IsaField::ALU_SRC1_SEL, w), F(IsaField::ALU_SRC1_REL, w), F(IsaField::ALU_SRC1_CHAN, w),
                             F(IsaField::ALU_SRC1_NEG, w), 0};
    if (inst->op3) {
        inst->opcode = F(IsaField::ALU_OP3_ALU_INST, w);
        // No write mask is read for this form. The fixed 1 lets WholeVectorCheck count the
        // instruction as one that writes.
        inst->write = 1;
        inst->src[2] = AluSource{F(IsaField::ALU_OP3_SRC2_SEL, w), F(IsaField::ALU_OP3_SRC2_REL, w),
                                 F(IsaField::ALU_OP3_SRC2_CHAN, w), F(IsaField::ALU_OP3_SRC2_NEG, w), 0};
    } else {
        inst->opcode = F(IsaField::ALU_OP2_ALU_INST, w);
        inst->src[0].abs = F(IsaField::ALU_OP2_SRC0_ABS, w);
        inst->src[1].abs = F(IsaField::ALU_OP2_SRC1_ABS, w);
        inst->updateExecMask = F(IsaField::ALU_OP2_UPDATE_EXEC_MASK, w);
        inst->updatePred = F(IsaField::ALU_OP2_UPDATE_PRED, w);
        inst->write = F(IsaField::ALU_OP2_WRITE_MASK, w);
        inst->omod = F(IsaField::ALU_OP2_OMOD, w);
        // On second-generation chips that bit is part of OMOD.
        inst->fogMerge = secondGen_ ? 0 : F(IsaField::ALU_OP2_FOG_MERGE, w);
    }
}

// An opcode past the table counts as having no sources, so none are printed for it and the literal
// scan in PrintAluClause passes over it.
uint32_t Disassembler::SourceCount(const AluInstruction& inst) const {
    if (inst.op3) return 3;
    return inst.opcode < disasm::kOp2Count ? disasm::kOp2Table[inst.opcode].sourceCount : 0;
}

bool Disassembler::IsTransOnly(const AluInstruction& inst) const {
    if (inst.op3) return inst.opcode >= 12 && inst.opcode <= 15;
    if (inst.opcode < 96 || inst.opcode > 121) return false;
    // On second-generation chips opcodes 112 to 114 may also take a vector slot, so AssignSlot
    // tries their destination channel before the trans unit.
    if (secondGen_ && inst.opcode >= 112 && inst.opcode <= 114) return false;
    return true;
}

bool Disassembler::IsVectorOnly(const AluInstruction& inst) {
    return !inst.op3 && inst.opcode >= 80 && inst.opcode <= 83;
}

bool Disassembler::IsPredSet(const AluInstruction& inst) {
    if (inst.op3) return false;
    const uint32_t op = inst.opcode;
    return (op >= 32 && op <= 43) || (op >= 66 && op <= 69) || (op >= 74 && op <= 79) || (op >= 124 && op <= 126);
}

// Gives inst its unit in the current group: slots 0 to 3 are the vector units, picked by
// destination channel, and 4 is the trans unit. An operation that is not trans-only falls back to
// trans when its channel is taken, so of two operations writing x the first gets slot 0 and the
// second slot 4. A third one fails. The order of calls therefore decides the result, and j is the
// instruction's index in group_.
bool Disassembler::AssignSlot(AluInstruction& inst, uint32_t j) {
    if (IsTransOnly(inst)) {
        if (transSlot_ >= 0) {
            PrintNewLine("Error: ALU.Trans has already been allocated to scalar op %d", static_cast<int>(j));
            return false;
        }
        transSlot_ = static_cast<int>(j);
        inst.slot = 4;
    } else if (vecSlot_[inst.dstChan] < 0) {
        vecSlot_[inst.dstChan] = static_cast<int>(j);
        inst.slot = static_cast<int>(inst.dstChan);
    } else if (transSlot_ < 0) {
        transSlot_ = static_cast<int>(j);
        inst.slot = 4;
    } else {
        PrintNewLine("Error: ALU.%c and ALU.Trans have already been allocated to scalar op %d", kChan[inst.dstChan],
                     static_cast<int>(j));
        return false;
    }
    const bool exempt =
        IsOp2(inst, 21) || IsOp2(inst, 22) || IsOp2(inst, 24) || IsOp2(inst, 82) || IsOp2(inst, 83) || IsOp2(inst, 96);
    if (!inst.op3 && !exempt && !inst.write && !inst.updateExecMask && inst.updatePred) {
        PrintNewLine("%s", "Error: The following scalar operation is not doing anything useful.");
        return false;
    }
    return true;
}

// Opcodes 82 and 83 must fill all the vector entries of a group with one and the same opcode, and
// at least one entry must write. Four entries of 82, 82, 82 and 0 give a count of 3 against 4 and
// fail, and so does a mix of 82 and 83. Groups with neither opcode pass at once.
bool Disassembler::WholeVectorCheck() {
    // With the trans unit in use, the group's last entry is taken to be the trans operation and
    // left out of the comparison.
    const uint32_t n = transSlot_ >= 0 ? groupSize_ - 1 : groupSize_;
    uint32_t count = 0;
    bool same = true;
    int first = -1;
    bool anyWrite = false;
    for (uint32_t i = 0; i < n; ++i) {
        const AluInstruction& inst = group_[i];
        if (inst.write) anyWrite = true;
        if (IsOp2(inst, 82) || IsOp2(inst, 83)) {
            ++count;
            if (first < 0)
                first = static_cast<int>(inst.opcode);
            else if (static_cast<int>(inst.opcode) != first)
                same = false;
        } else {
            same = false;
        }
    }
    if (count == 0) return true;
    if (count < n || !same) {
        PrintNewLine("%s", "Error: Not all ALU.XYZW scalar ops are the same for the following vec op.");
        return false;
    }
    if (!anyWrite) {
        PrintNewLine("%s", "Error: The following scalar operation is not doing anything useful.");
        return false;
    }
    return true;
}

bool Disassembler::TakeGprPort(int cycle, uint32_t chan, uint32_t reg) {
    int& port = gprPort_[cycle][chan & 3];
    if (port < 0) {
        port = static_cast<int>(reg);
    } else if (port != static_cast<int>(reg)) {
        PrintNewLine("Error: Another scalar op has already used GPR read port %d for chan %d", cycle,
                     static_cast<int>(chan));
    }
    return true;
}

// Claims a constant-file port for the current group. A port is tied to both the constant and its
// channel, so a repeated c4.x costs nothing more, but c4.y needs a port of its own. Fails when no
// port matches and none is free.
bool Disassembler::TakeCfilePort(uint32_t constant, uint32_t chan) {
    for (auto& port : cfilePort_)
        if (port[0] == static_cast<int>(constant) && port[1] == static_cast<int>(chan)) return true;
    for (auto& port : cfilePort_) {
        if (port[0] < 0) {
            port[0] = static_cast<int>(constant);
            port[1] = static_cast<int>(chan);
            return true;
        }
    }
    PrintNewLine("Error: All cfile read ports are used, cannot reference c%d, chan %d", static_cast<int>(constant),
                 static_cast<int>(chan));
    return false;
}

// Claims the read ports for an operation in a vector slot. The bank swizzle sets the cycle in
// which each GPR source is read, while selectors from 256 up go to the constant-file ports
// instead.
bool Disassembler::VectorPortCheck(const AluInstruction& inst) {
    bool ok = true;
    const uint32_t n = inst.op3 ? 3 : 2;
    for (uint32_t i = 0; i < n; ++i) {
        const AluSource& s = inst.src[i];
        if (s.sel < 128) {
            const int cycle = VectorCycle(inst.bankSwizzle & 7, i);
            if (cycle == kNoCycle) continue;
            // When both sources name the same register and channel, the read made for source 0
            // serves source 1 too, so no second port is claimed even if the swizzle gives them
            // different cycles.
            if (i == 1 && inst.src[0].sel == s.sel && inst.src[0].chan == s.chan) continue;
            TakeGprPort(cycle, s.chan, s.sel);
        } else if (s.sel >= 256) {
            if (!TakeCfilePort(s.sel - 256, s.chan)) ok = false;
        }
    }
    return ok;
}

// Claims the read ports for an operation in the trans slot. It takes two passes because the GPR
// test needs the total number of constants, including those that come after the GPR in source
// order.
bool Disassembler::TransPortCheck(const AluInstruction& inst) {
    bool ok = true;
    const uint32_t n = inst.op3 ? 3 : 2;
    uint32_t constants = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const AluSource& s = inst.src[i];
        // Inline constants and literals count toward the limit just as constant-file reads do, but
        // only selectors from 256 up also need a constant-file port.
        if (s.sel >= 256 || (s.sel >= 248 && s.sel <= kSelLiteral)) {
            ++constants;
            if (constants == 3) {
                PrintNewLine("%s", "Error: More than two references to a constant in trans operation.");
                ok = false;
            }
            if (s.sel >= 256) TakeCfilePort(s.sel - 256, s.chan);
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        const AluSource& s = inst.src[i];
        if (s.sel >= 128) continue;
        const int cycle = TransCycle(inst.bankSwizzle & 7, i);
        if (cycle == kNoCycle) continue;
        // Constants occupy the first read cycles, one cycle each. With two constants, cycles 0 and
        // 1 are gone, so a GPR read on cycle 1 is an error and one on cycle 2 is accepted.
        if (cycle < static_cast<int>(constants)) {
            PrintNewLine("Error: Cycle %d for GPR load conflicts with constant load in trans operation.", cycle);
            ok = false;
        } else {
            TakeGprPort(cycle, s.chan, s.sel);
        }
    }
    return ok;
}

// Tests whether relative addressing is allowed at this point in the clause. The waterfall message
// is printed without setting error_, so it does not stop the clause. A missing MOVA for the index
// channel does set error_ and returns false.
bool Disassembler::RelativeChecks(const AluInstruction& inst) {
    if (!secondGen_ && !usesWaterfall_)
        PrintNewLine("%s",
                     "Error: Use of relative addressing without setting the USES_WATERFALL on ALU CF instruction.");
    const int channel = IndexChannel(inst.indexMode);
    if (channel >= 0 && !arLoaded_[channel]) {
        PrintNewLine("%s",
                     "Error: A  MOVA instruction needs to be executed before base relative addressing can be used.");
        error_ = true;
        return false;
    }
    return true;
}

// Prints the destination and records the group as the latest writer of PV or PS. The record goes
// into pvCur_ and psCur_, not the Prev values, because this runs before the sources are printed
// and they must still show the result of earlier groups.
void Disassembler::PrintAluDest(const AluInstruction& inst) {
    Put(" ");
    const char chan = kChan[inst.dstChan & 3];
    if (!inst.op3 && !inst.write) {
        Put("____");
    } else if (inst.dstRel) {
        if (inst.indexMode == 5 || inst.indexMode == 6) {
            if (!secondGen_) PrintNewLine("%s", "ERROR: shared GPRs is valid for Dorvel and later");
            Put(" SR");
        } else {
            Put("R");
        }
        Put(Piece().Int(inst.dstGpr));
        Put(IndexText(inst.indexMode));
        Put(Piece().Add('.').Add(chan));
    } else if (inst.dstGpr >= 128) {
        Put("____");
    } else if (inst.dstGpr < gprCount_) {
        Put(Piece().Add('R').Int(inst.dstGpr));
        Put(Piece().Add('.').Add(chan));
    } else if (inst.dstGpr >= 128 - clauseTemps_ || clauseTemps_ > 128) {
        Put(Piece().Add('T').Int(127 - static_cast<int>(inst.dstGpr)));
        Put(Piece().Add('.').Add(chan));
    } else {
        Put("____");
    }
    // A relative destination stores -1, and a later PV or PS source then prints without a group
    // number.
    const int64_t writer = inst.dstRel ? -1 : static_cast<int64_t>(groupCounter_);
    if (inst.slot == 4) {
        psCur_ = writer;
    } else if (IsOp2(inst, 80) || IsOp2(inst, 81) || IsOp2(inst, 83)) {
        pvCur_[0] = groupCounter_;
    } else {
        pvCur_[inst.dstChan & 3] = writer;
    }
}

// Prints one operand with its sign, absolute-value bars, name, index and channel. The selector
// ranges decide the name: 5 is a GPR, 130 is KC0[2], 165 is KC1[5] and 260 is C4. Selectors 192 to
// 247 match no range, so name and number stay empty.
bool Disassembler::PrintAluSource(const AluInstruction& inst, const AluSource& s) {
    Put(s.neg ? "-" : " ");
    if (s.abs) Put("|");
    const char chan = kChan[s.chan & 3];
    const char* name = "";
    Piece number;
    bool constantCache = false;
    bool inlineConst = false;
    if (s.sel < 128) {
        if (s.rel && (inst.indexMode == 5 || inst.indexMode == 6)) {
            if (!secondGen_) PrintNewLine("%s", "ERROR: shared GPRs is valid for Dorvel and later");
            name = "SR";
            number.Int(s.sel);
        } else if (s.sel >= 128 - clauseTemps_ || clauseTemps_ > 128) {
            name = "T";
            number.Int(127 - static_cast<int>(s.sel));
        } else {
            name = "R";
            number.Int(s.sel);
        }
    } else if (s.sel < 160) {
        name = "KC0";
        constantCache = true;
        number.Int(s.sel - 128);
    } else if (s.sel < 192) {
        name = "KC1";
        constantCache = true;
        number.Int(s.sel - 160);
    } else if (s.sel >= 256) {
        name = "C";
        number.Int(s.sel - 256);
    } else if (s.sel >= 248 && s.sel <= 252) {
        // Selectors 248 to 252 index this table in order, so 250 prints as 1 and 252 as 0.5. These
        // values have no channel, which is why inlineConst suppresses the suffix and the relative
        // checks further down.
        static const char* const kInline[] = {"0.0f", "1.0f", "1", "-1", "0.5"};
        name = kInline[s.sel - 248];
        inlineConst = true;
    } else if (s.sel == kSelLiteral) {
        if (s.rel) PrintNewLine("%s", "Error: Src Relative addressing is illegal for literals.");
        // The channel picks the dword, so a literal on z reads literals_[2]. PrintAluClause must
        // have loaded the group's literals before this runs.
        const uint32_t bits = literals_[s.chan & 3];
        // "(0x%08X, %sf).c"
        Put(Piece()
                .Add("(0x")
                .Hex8(bits)
                .Add(", ")
                .Add(FormatFloatDigits(bits, 10, literalText_, sizeof literalText_))
                .Add("f).")
                .Add(chan));
        if (s.abs) Put("|");
        return true;
    } else if (s.sel == kSelPV) {
        name = "PV";
    } else if (s.sel == kSelPS) {
        name = "PS";
    }
    if (!s.rel) {
        if (constantCache)
            Put(Piece().Add(name).Add('[').Add(number.data(), number.size()).Add(']'));
        else
            Put(Piece().Add(name).Add(number.data(), number.size()));
    } else {
        Put(Piece().Add(name).Add(number.data(), number.size()));
        Put(IndexText(inst.indexMode));
    }
    if (!inlineConst) {
        if (s.sel == kSelPV) {
            // The number is the group that last wrote this channel of PV: if group 3 wrote x, a
            // source in group 4 prints PV3.x. PS follows the same scheme but takes no channel
            // suffix.
            if (pvPrev_[s.chan & 3] >= 0) Put(Piece().Int(static_cast<int>(pvPrev_[s.chan & 3])));
            Put(Piece().Add('.').Add(chan));
        } else if (s.sel == kSelPS) {
            if (psPrev_ >= 0) Put(Piece().Int(static_cast<int>(psPrev_)));
        } else {
            Put(Piece().Add('.').Add(chan));
        }
        if (s.rel && s.sel >= 128 && !RelativeChecks(inst)) return false;
    }
    if (s.abs) Put("|");
    return true;
}

// Checks and prints one instruction, with j as its index in the group. Failures only set error_
// and the line is still printed, since PrintAluClause does not stop before the group's end.
void Disassembler::PrintAluInstruction(const AluInstruction& inst, uint32_t j) {
    const bool trans = inst.slot == 4;
    if (!(trans ? TransPortCheck(inst) : VectorPortCheck(inst))) error_ = true;
    if (IsTransOnly(inst) && !trans) {
        PrintNewLine("%s", "Error: Trans opcode used for following instruction which is not assigned to trans unit.");
        PutLine("       Review the scalar assignment rules in Shader Instructions.doc.");
        error_ = true;
    }
    // AssignSlot does not look for vector-only opcodes when it falls back to the trans unit. One
    // whose channel was already taken therefore ends up in slot 4 and is rejected here.
    if (IsVectorOnly(inst) && trans) {
        PrintNewLine("%s", "Error: Scalar op is assigned to trans unit but is not using a trans opcode.");
        PutLine("       Review the scalar assignment rules in Shader Instructions.doc.");
        error_ = true;
    }

    // Both predicate markers are four characters wide and replace the four-space pad, which keeps
    // the columns aligned.
    const char* pad = "    ";
    if (inst.predSel == 2) {
        Put("(!p)");
        pad = "";
    } else if (inst.predSel == 3) {
        Put("(p) ");
        pad = "";
    }
    // The group number appears only on the first instruction of a group. Five spaces take its
    // place on the others, matching the three-wide number and two spaces.
    if (showGroup_)
        Put(Piece().Add(pad).Int(static_cast<int>(groupCounter_), 3).Add("  "));
    else
        Put(Piece().Add(pad).Add("     "));
    showGroup_ = false;

    Put(Piece().Add(trans ? 't' : kChan[inst.dstChan & 3]).Add(": "));

    // "%-10s " with the name and its output modifier.
    const char* name = OpName(inst);
    Piece full;
    if (name == nullptr) {
        full.Add(inst.op3 ? "*INVALID OP3*" : "*INVALID OP2*");
    } else {
        static const char* const kOmod[] = {"", "*2", "*4", "/2"};
        full.Add(name).Add(inst.op3 ? "" : kOmod[inst.omod & 3]);
    }
    Put(full.PadFrom(0, 10).Add(' '));
    // Marks the address channel as loaded for RelativeChecks. The mark holds for the rest of the
    // clause, as PrintAluClause clears it only at the start.
    if (IsMova(inst) && j < 4 && !trans) arLoaded_[inst.dstChan & 3] = true;

    PrintAluDest(inst);
    const uint32_t n = SourceCount(inst);
    for (uint32_t i = 0; i < n; ++i) {
        Put(", ");
        PrintAluSource(inst, inst.src[i]);
    }

    Put("      ");
    if (inst.clamp) Put("CLAMP ");
    if (IsTransOnly(inst)) {
        static const char* const kScalar[8] = {
            "", "SCL_122 ", "SCL_212 ", "SCL_221 ", "SCL_UNKNOWN ", "SCL_UNKNOWN ", "SCL_UNKNOWN ", "SCL_UNKNOWN "};
        Put(kScalar[inst.bankSwizzle & 7]);
    } else {
        static const char* const kVector[8] = {"",         "VEC_021 ", "VEC_120 ",     "VEC_102 ",
                                               "VEC_201 ", "VEC_210 ", "VEC_UNKNOWN ", "VEC_UNKNOWN "};
        Put(kVector[inst.bankSwizzle & 7]);
    }
    if (!inst.op3) {
        if (inst.fogMerge) Put("FOGMERGE ");
        if (inst.updateExecMask) Put("UPDATE_EXEC_MASK ");
        if (inst.updatePred) Put("UPDATE_PRED ");
    }
    if (inst.last) showGroup_ = true;
    PutLine("");
}

// Prints one clause and returns true only if no error was found. addr is in 64-bit words and count
// is one less than the number of words: addr 4 with count 2 covers bytes 32 to 55. Literal words
// are included in that count.
bool Disassembler::PrintAluClause(uint64_t addr, uint32_t count) {
    const uint64_t start = addr * 8;
    const uint64_t words = static_cast<uint64_t>(count) + 1;
    // Testing start against length_ first keeps the subtraction from wrapping around when the
    // clause begins past the end of the program.
    if (start > length_ || words * 8 > length_ - start) {
        PrintRangeError(start);
        return false;
    }
    groupSize_ = 0;
    literalCount_ = 0;
    for (int c = 0; c < 4; ++c) {
        vecSlot_[c] = -1;
        pvCur_[c] = pvPrev_[c] = -1;
        arLoaded_[c] = false;
    }
    transSlot_ = -1;
    psCur_ = psPrev_ = -1;
    // Filling the bytes with 0xFF makes every int -1, the value both port tables use for free.
    std::memset(gprPort_, 0xFF, sizeof gprPort_);
    std::memset(cfilePort_, 0xFF, sizeof cfilePort_);
    predsetCount_ = 0;
    lastGroupPredset_ = false;

    for (uint64_t i = 0; i <= count; ++i) {
        uint32_t w[2];
        if (!ReadDwords(start + i * 8, w, 2)) {
            PrintRangeError(start);
            return false;
        }
        AluInstruction& inst = group_[groupSize_];
        DecodeAlu(w, &inst);
        if (!AssignSlot(inst, groupSize_)) error_ = true;
        if (i == 0) {
            const uint32_t n = SourceCount(inst);
            for (uint32_t k = 0; k < n; ++k) {
                // PV and PS carry results of an earlier group, and at the first word of a clause
                // there is none.
                if (inst.src[k].sel == kSelPV || inst.src[k].sel == kSelPS) {
                    PrintNewLine("%s", "Error: First ALU instruction in clause can't reference PV or PS.");
                    return false;
                }
            }
        }
        ++groupSize_;
        // A group closes at its last flag, on an error, or at six entries. Only five slots exist,
        // so a sixth instruction already fails in AssignSlot; the size test also keeps the index
        // into group_ at 5 or below. Closing on an error still prints what was gathered so far.
        if (!inst.last && !error_ && groupSize_ < 6) continue;

        // Group end: the literal dwords follow the group's last word.
        bool anyLiteral = false;
        bool wideLiteral = false;
        for (uint32_t g = 0; g < groupSize_; ++g) {
            const uint32_t n = SourceCount(group_[g]);
            for (uint32_t k = 0; k < n; ++k) {
                if (group_[g].src[k].sel != kSelLiteral) continue;
                anyLiteral = true;
                if (group_[g].src[k].chan >= 2) wideLiteral = true;
            }
        }
        // Literals come in pairs so that they fill whole 64-bit words. Uses of x and y alone need
        // two dwords, and a single use of z or w makes it four.
        literalCount_ = wideLiteral ? 4 : (anyLiteral ? 2 : 0);
        literals_[0] = literals_[1] = literals_[2] = literals_[3] = 0;
        if (literalCount_ > 0) {
            if (!ReadDwords(start + (i + 1) * 8, literals_, literalCount_)) {
                PrintRangeError(start);
                return false;
            }
            // Steps over the literal words, one or two of them, so that the loop does not decode
            // them as instructions.
            i += literalCount_ / 2;
        }

        // Must run while groupSize_ and transSlot_ still describe this group, and before printing,
        // because its messages refer to the operation that follows.
        if (!WholeVectorCheck()) error_ = true;
        bool predset = false;
        for (uint32_t g = 0; g < groupSize_; ++g) {
            Put(indent_.c_str());
            PrintAluInstruction(group_[g], g);
            if (IsPredSet(group_[g])) {
                ++predsetCount_;
                predset = true;
            }
        }
        // Overwritten at each group's end, so after the loop it describes the last group only.
        lastGroupPredset_ = predset;
        for (int c = 0; c < 4; ++c) {
            // Copied without clearing pvCur_, so a channel this group did not write keeps the
            // number of the older group that did.
            pvPrev_[c] = pvCur_[c];
            vecSlot_[c] = -1;
        }
        psPrev_ = psCur_;
        // Advanced only after printing, since both the printed group number and the PV and PS
        // records use the current value.
        ++groupCounter_;
        transSlot_ = -1;
        std::memset(gprPort_, 0xFF, sizeof gprPort_);
        std::memset(cfilePort_, 0xFF, sizeof cfilePort_);
        groupSize_ = 0;
        if (error_) return false;
    }
    // A clause that pushes first may hold one predicate-setting instruction at most, and it must
    // be in the last group. One in the second of three groups leaves lastGroupPredset_ false and
    // fails, while a clause with none passes.
    if (pushBefore_) {
        if (predsetCount_ > 1) {
            PrintNewLine("%s", "Error: More than 1 predset in alu_push_before");
            error_ = true;
        } else if (predsetCount_ >= 1 && !lastGroupPredset_) {
            PrintNewLine("%s", "Error: predset is not the last inst in alu_push_before");
            error_ = true;
        }
    }
    return !error_;
}

} // namespace tevcl
