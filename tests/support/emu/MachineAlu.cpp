// ALU clauses of the emulator: instruction groups with their slots, literals and
// read ports, executed as one parallel step per group. Every source of a group is
// read before any result is written; PV and PS hold the previous group's results.
#include <cstdio>

#include "sc/codec/BankSwizzleCycles.h"
#include "tests/support/emu/AluOps.h"
#include "tests/support/emu/Machine.h"

namespace tevcl::emu {

namespace {

// Source selects fall into ascending ranges, and ReadSource tests them from low to high: registers
// first, then constant-cache window 0 from 128 and window 1 from 160, a gap from 192 to 247 that
// CheckGroup refuses, inline values at 248 to 252, the literal, PV, PS, and the constant file from
// 256 up, where select 259 means C3.
constexpr uint32_t kSelKcache0 = 128;
constexpr uint32_t kSelKcache1 = 160;
constexpr uint32_t kSelUnusedFirst = 192;
constexpr uint32_t kSelLiteral = 253;
constexpr uint32_t kSelPV = 254;
constexpr uint32_t kSelPS = 255;
constexpr uint32_t kSelConstFile = 256;
// Numbered right after vector slots 0 to 3, so that arrays of five can be indexed by slot.
constexpr int kTransSlot = 4;
const char kChan[] = "xyzw";

bool IsInline(uint32_t sel) { return sel >= 248 && sel <= 252; }

// Callers test IsInline first: select 252 is served by the default branch, and a select outside
// 248 to 252 would come back as 0.5 too. Results are raw bit patterns, so integers and floats
// share one return type.
uint32_t InlineValue(uint32_t sel) {
    switch (sel) {
        case 248: return 0;           // 0.0
        case 249: return 0x3F800000u; // 1.0
        case 250: return 1;           // integer 1
        case 251: return 0xFFFFFFFFu; // integer -1
        default: return 0x3F000000u;  // 0.5
    }
}

} // namespace

// One decoded instruction word. DecodeInst fills it from the bits; CheckGroup assigns the slot
// afterwards, and until then the slot is -1 and must not be used as an array index.
struct Machine::Inst {
    struct Src {
        uint32_t sel = 0, rel = 0, chan = 0, neg = 0, abs = 0;
    };
    bool op3 = false;
    uint32_t opcode = 0;
    const OpRow* row = nullptr;
    uint32_t indexMode = 0, predSel = 0, bankSwizzle = 0, last = 0;
    uint32_t dstGpr = 0, dstRel = 0, dstChan = 0, clamp = 0, write = 0, omod = 0;
    uint32_t updateExec = 0, updatePred = 0;
    Src src[3];
    uint32_t sources = 0; // sources the opcode reads
    int slot = -1;        // 0-3 vector slot x-w, 4 trans
    uint32_t word = 0;    // index of the word in its clause, for messages

    // Shifts flagged kShiftTrans2 are bound to the trans slot on the first generation only. On the
    // second, CheckGroup may give them the vector slot of their destination channel.
    bool transOnly(bool secondGen) const {
        if ((row->flags & kTransOnly) == 0) return false;
        return !(secondGen && (row->flags & kShiftTrans2) != 0);
    }
};

// Reads the fields common to both forms first, then lets the form bit decide how the remaining
// bits are read, so form-specific fields are fetched only inside their own branch. On failure the
// instruction is left partly filled and the caller must drop it.
bool Machine::DecodeInst(const uint32_t* w, Inst* inst) {
    inst->op3 = Field(IsaField::ALU_FORM, w) != 0;
    inst->indexMode = Field(IsaField::ALU_INDEX_MODE, w);
    inst->predSel = Field(IsaField::ALU_PRED_SEL, w);
    inst->bankSwizzle = Field(IsaField::ALU_BANK_SWIZZLE, w);
    inst->last = Field(IsaField::ALU_LAST, w);
    inst->dstGpr = Field(IsaField::ALU_DST_GPR, w);
    inst->dstRel = Field(IsaField::ALU_DST_REL, w);
    inst->dstChan = Field(IsaField::ALU_DST_CHAN, w);
    inst->clamp = Field(IsaField::ALU_CLAMP, w);
    inst->src[0] = {Field(IsaField::ALU_SRC0_SEL, w), Field(IsaField::ALU_SRC0_REL, w),
                    Field(IsaField::ALU_SRC0_CHAN, w), Field(IsaField::ALU_SRC0_NEG, w), 0};
    inst->src[1] = {Field(IsaField::ALU_SRC1_SEL, w), Field(IsaField::ALU_SRC1_REL, w),
                    Field(IsaField::ALU_SRC1_CHAN, w), Field(IsaField::ALU_SRC1_NEG, w), 0};
    if (inst->op3) {
        inst->opcode = Field(IsaField::ALU_OP3_ALU_INST, w);
        inst->row = &kOp3[inst->opcode];
        // A three-source word has no write mask to consult, so its result is always written, and
        // its output scale comes from the opcode's row rather than from a field. That is how
        // MULADD*2 and MULADD/2 differ from plain MULADD. The absolute-value flags stay 0 in this
        // form.
        inst->write = 1;
        inst->omod = inst->row->scale;
        inst->src[2] = {Field(IsaField::ALU_OP3_SRC2_SEL, w), Field(IsaField::ALU_OP3_SRC2_REL, w),
                        Field(IsaField::ALU_OP3_SRC2_CHAN, w), Field(IsaField::ALU_OP3_SRC2_NEG, w), 0};
    } else {
        inst->opcode = Field(IsaField::ALU_OP2_ALU_INST, w);
        // The range test has to precede the table lookup, because the opcode comes straight from
        // the word and is used as the index into kOp2.
        if (inst->opcode >= kOp2Rows) {
            char name[48];
            return Fail(Format("unknown ALU opcode %s", OpName(false, inst->opcode, name, sizeof name)));
        }
        inst->row = &kOp2[inst->opcode];
        inst->src[0].abs = Field(IsaField::ALU_OP2_SRC0_ABS, w);
        inst->src[1].abs = Field(IsaField::ALU_OP2_SRC1_ABS, w);
        inst->updateExec = Field(IsaField::ALU_OP2_UPDATE_EXEC_MASK, w);
        inst->updatePred = Field(IsaField::ALU_OP2_UPDATE_PRED, w);
        inst->write = Field(IsaField::ALU_OP2_WRITE_MASK, w);
        inst->omod = Field(IsaField::ALU_OP2_OMOD, w);
        // On the first generation the bit below OMOD is the fog merge, no part of it.
    }
    // Later checks and reads stop at this count, so leftover bits in a source field that the
    // opcode does not use cannot make a group fail.
    inst->sources = OpSourceCount(inst->op3, inst->opcode);
    return true;
}

// The group rules the machine enforces before it runs a group: known opcodes in
// slots that can run them, whole-vector reductions, output modifiers only on
// float results, and sources that the read ports can deliver under the bank
// swizzles (three read cycles per channel, four constant-file reads).
bool Machine::CheckGroup(std::vector<Inst>& group, bool firstGroup) {
    char name[48];
    const bool second = secondGeneration();
    // Both hold positions within the group, not opcodes, and -1 marks a free slot. Since no slot
    // is handed out twice, the per-slot arrays in RunAluClause get at most one instruction per
    // entry.
    int vec[4] = {-1, -1, -1, -1};
    int trans = -1;
    for (size_t j = 0; j < group.size(); ++j) {
        Inst& inst = group[j];
        const char* n = OpName(inst.op3, inst.opcode, name, sizeof name);
        if (inst.row->form == Form::Unsupported) {
            return Fail(OpHasName(inst.op3, inst.opcode) ? Format("ALU opcode %s is not emulated", n)
                                                         : Format("unknown ALU opcode %s", n));
        }
        // Slots are given out in word order. With two ordinary instructions that both target
        // channel x, the first takes slot 0 and the second moves to the trans slot; a third one
        // for x finds both taken and fails. A trans-only instruction skips the vector slots
        // altogether.
        if (inst.transOnly(second)) {
            if (trans >= 0) return Fail(Format("two trans-only instructions in one group (%s)", n));
            trans = static_cast<int>(j);
            inst.slot = kTransSlot;
        } else if (vec[inst.dstChan] < 0) {
            vec[inst.dstChan] = static_cast<int>(j);
            inst.slot = static_cast<int>(inst.dstChan);
        } else if (trans < 0) {
            trans = static_cast<int>(j);
            inst.slot = kTransSlot;
        } else {
            return Fail(
                Format("slot %c and the trans slot are both taken when %s joins the group", kChan[inst.dstChan], n));
        }
        // Tested after the assignment, because an instruction may have been pushed into the trans
        // slot only by an earlier one on the same channel.
        if (inst.slot == kTransSlot && (inst.row->flags & kVectorOnly) != 0) {
            return Fail(Format("%s cannot run in the trans slot", n));
        }
        // Scaling and clamping treat the result as a float, which would corrupt an integer bit
        // pattern.
        if ((inst.row->flags & kIntResult) != 0 && (inst.omod != 0 || inst.clamp != 0)) {
            return Fail(Format("%s takes no output modifier or clamp", n));
        }
        // Select 0 runs the instruction unconditionally, while 2 and 3 depend on the lane's
        // predicate in RunAluClause, so 1 is the one value without a meaning there.
        if (inst.predSel == 1) return Fail(Format("%s has predicate select 1", n));
        for (uint32_t k = 0; k < inst.sources; ++k) {
            const uint32_t sel = inst.src[k].sel;
            // PV and PS are reset to poison when a clause starts, so in its first group there is
            // no previous result to read.
            if (firstGroup && (sel == kSelPV || sel == kSelPS)) {
                return Fail(Format("%s reads %s in the first group of its clause", n, sel == kSelPV ? "PV" : "PS"));
            }
            if (sel >= kSelUnusedFirst && sel < 248)
                return Fail(Format("%s reads the unused source select %u", n, sel));
            if (sel == kSelLiteral && inst.src[k].rel != 0) return Fail(Format("%s reads a literal relatively", n));
        }
    }
    // A reduction takes all four vector slots with one opcode.
    for (const Inst& inst : group) {
        // The op3 test below is needed because the two forms number their opcodes separately, and
        // equal numbers would not mean equal operations. One reduction settles the question for
        // the group, since its opcode must already fill all four vector slots.
        if ((inst.row->flags & kReduction) == 0) continue;
        for (int c = 0; c < 4; ++c) {
            if (vec[c] < 0 || group[vec[c]].op3 || group[vec[c]].opcode != inst.opcode) {
                return Fail(Format("%s does not fill all four vector slots of its group",
                                   OpName(false, inst.opcode, name, sizeof name)));
            }
        }
        break;
    }
    // Read ports, in reading order.
    int gprPort[3][4];
    // Each entry stands for one read cycle and one channel, and holds the register number it
    // delivers, or -1 while free.
    for (auto& cycle : gprPort)
        for (int& p : cycle) p = -1;
    // Claims a port per distinct constant and channel. C3.x read twice uses one port, while C3.x
    // and C3.y use two; a fifth distinct pair makes the lambda return false.
    uint32_t cfile[4][2];
    uint32_t cfileUsed = 0;
    auto takeCfile = [&](uint32_t constant, uint32_t chan) {
        for (uint32_t i = 0; i < cfileUsed; ++i)
            if (cfile[i][0] == constant && cfile[i][1] == chan) return true;
        if (cfileUsed == 4) return false;
        cfile[cfileUsed][0] = constant;
        cfile[cfileUsed][1] = chan;
        ++cfileUsed;
        return true;
    };
    for (const Inst& inst : group) {
        const char* n = OpName(inst.op3, inst.opcode, name, sizeof name);
        const bool isTrans = inst.slot == kTransSlot;
        // Counts constant operands of the trans slot before looking at its registers, since they
        // occupy the earliest read cycles. Constant-file, literal and inline operands count,
        // repeats included; constant-cache operands do not.
        uint32_t constants = 0;
        if (isTrans) {
            for (uint32_t k = 0; k < inst.sources; ++k) {
                const uint32_t sel = inst.src[k].sel;
                if (sel >= kSelConstFile || sel == kSelLiteral || IsInline(sel)) ++constants;
            }
            if (constants > 2) return Fail(Format("%s in the trans slot reads more than two constants", n));
        }
        for (uint32_t k = 0; k < inst.sources; ++k) {
            const Inst::Src& s = inst.src[k];
            // Only direct constants claim a port here. The index of a relative operand is a
            // per-lane value known only at run time, so such operands pass through this loop
            // without a claim.
            if (s.sel >= kSelConstFile && s.rel == 0) {
                if (!takeCfile(s.sel - kSelConstFile, s.chan)) {
                    return Fail(Format("%s: all four constant-file read ports are taken, C%u.%c cannot be read", n,
                                       s.sel - kSelConstFile, kChan[s.chan]));
                }
                continue;
            }
            if (s.sel >= kRegisterCount || s.rel != 0) continue;
            // In a vector slot, a second source equal to the first in register and channel shares
            // its fetch and needs no port of its own.
            if (!isTrans && k == 1 && inst.src[0].sel == s.sel && inst.src[0].chan == s.chan && inst.src[0].rel == 0)
                continue;
            int cycle;
            if (isTrans) {
                if (inst.bankSwizzle >= kTransSwizzleCodes)
                    return Fail(Format("%s has trans bank swizzle %u", n, inst.bankSwizzle));
                cycle = kTransSwizzleCycles[inst.bankSwizzle][k];
                // With two constants, cycles 0 and 1 are gone, so a register can be read only in
                // cycle 2; with one constant, cycles 1 and 2 remain.
                if (static_cast<uint32_t>(cycle) < constants) {
                    return Fail(Format("%s in the trans slot reads R%u in cycle %d, which its constants take", n, s.sel,
                                       cycle));
                }
            } else {
                if (inst.bankSwizzle >= kVectorSwizzleCodes)
                    return Fail(Format("%s has vector bank swizzle %u", n, inst.bankSwizzle));
                cycle = kVectorSwizzleCycles[inst.bankSwizzle][k];
            }
            // Instructions may share a port if they want the same register. R1.x twice in cycle 0
            // is fine, while R1.x and R2.x in cycle 0 collide and need different bank swizzles.
            int& port = gprPort[cycle][s.chan];
            if (port < 0) {
                port = static_cast<int>(s.sel);
            } else if (port != static_cast<int>(s.sel)) {
                return Fail(Format("%s reads R%u.%c in cycle %d, whose read port R%d.%c holds", n, s.sel, kChan[s.chan],
                                   cycle, port, kChan[s.chan]));
            }
        }
    }
    return true;
}

// Modes 0 to 3 pick an address-register component of the lane, mode 4 the index of the innermost
// loop. The output is written only on success, so a caller must stop when this returns false.
bool Machine::RelativeIndex(int lane, uint32_t mode, int32_t* out) {
    if (mode <= 3) {
        if (!lanes_[lane].arLoaded[mode])
            return Fail(Format("relative operand uses AR.%c before any address load", kChan[mode]));
        *out = lanes_[lane].ar[mode];
        return true;
    }
    if (mode == 4) {
        StackEntry* loop = InnermostLoop();
        if (loop == nullptr) return Fail("relative operand uses the loop index outside a loop");
        *out = loop->index;
        return true;
    }
    return Fail(Format("index mode %u is not emulated", mode));
}

// Resolves one operand for one lane to its raw 32 bits. It relies on CheckGroup having passed:
// selects 192 to 247 have no branch of their own here and would land in the constant-file
// arithmetic at the end.
bool Machine::ReadSource(int lane, const Inst& inst, uint32_t k, const uint32_t* literals, uint32_t literalCount,
                         const Kcache& kcache, uint32_t* out) {
    const Inst::Src& s = inst.src[k];
    int32_t rel = 0;
    // Inline values, PV and PS have no neighbours to index, so their relative bit is ignored and
    // needs no loaded address register.
    const bool indexable = s.sel < kSelUnusedFirst || s.sel >= kSelConstFile;
    if (s.rel != 0 && indexable && !RelativeIndex(lane, inst.indexMode, &rel)) return false;
    uint32_t v;
    if (s.sel < kRegisterCount) {
        // Signed 64-bit arithmetic keeps a negative index visible: R2 with an index of -3 gives -1
        // and fails instead of wrapping to a huge register number.
        const int64_t reg = static_cast<int64_t>(s.sel) + rel;
        if (reg < 0 || reg >= kRegisterCount)
            return Fail(Format("relative register R%lld out of range", static_cast<long long>(reg)));
        v = lanes_[lane].regs[reg][s.chan];
    } else if (s.sel < kSelUnusedFirst) {
        const uint32_t window = s.sel < kSelKcache1 ? 0 : 1;
        const int64_t line = static_cast<int64_t>(s.sel - (window == 0 ? kSelKcache0 : kSelKcache1)) + rel;
        const uint32_t mode = kcache.mode[window];
        const uint32_t size = mode == 1 ? 16 : 32;
        if (mode == 0) return Fail(Format("KC%u read while constant-cache window %u is unused", window, window));
        if (line < 0 || line >= size)
            return Fail(Format("KC%u[%lld] lies outside its window", window, static_cast<long long>(line)));
        int64_t constant = static_cast<int64_t>(kcache.addr[window]) * 16 + line;
        if (mode == 3) {
            StackEntry* loop = InnermostLoop();
            if (loop == nullptr) return Fail("loop-relative constant-cache window outside a loop");
            constant += loop->index;
        }
        auto it = constantBuffers_.find(kcache.bank[window]);
        if (it == constantBuffers_.end()) return Fail(Format("constant buffer %u is not set", kcache.bank[window]));
        // The buffer is sized in 32-bit values, four to a constant, so constant 37 needs at least
        // 152 of them. The sign test comes first because a negative number would turn huge in the
        // unsigned cast.
        if (constant < 0 || static_cast<uint64_t>(constant) * 4 + 4 > it->second.size()) {
            return Fail(Format("constant %lld of constant buffer %u is not set", static_cast<long long>(constant),
                               kcache.bank[window]));
        }
        v = it->second[constant * 4 + s.chan];
    } else if (IsInline(s.sel)) {
        v = InlineValue(s.sel);
    } else if (s.sel == kSelLiteral) {
        if (s.chan >= literalCount) return Fail("literal channel past the group's literals");
        v = literals[s.chan];
    } else if (s.sel == kSelPV || s.sel == kSelPS) {
        // PV has a value per channel, PS a single one, so the channel of a PS operand has no
        // effect.
        v = s.sel == kSelPV ? pv_[lane][s.chan] : ps_[lane];
    } else {
        const int64_t index = static_cast<int64_t>(s.sel - kSelConstFile) + rel;
        if (index < 0 || index >= kConstantFileSize)
            return Fail(Format("relative constant C%lld out of range", static_cast<long long>(index)));
        if (!constantSet_[index]) return Fail(Format("constant C%lld is not set", static_cast<long long>(index)));
        v = constants_[index][s.chan];
    }
    // Clearing the sign bit before flipping it makes both modifiers together yield -|x|; the other
    // order would lose the negation. Working on bits also leaves NaN payloads alone.
    if (s.abs != 0) v &= 0x7FFFFFFFu;
    if (s.neg != 0) v ^= 0x80000000u;
    *out = v;
    return true;
}

// Runs one clause: collects a group up to its last bit, fetches its literals, checks it, then
// executes it for each active lane. The address counts 64-bit words and count is one less than the
// number of words, so address 2 with count 4 covers words 2 to 6. A failure stops at once, and
// results already written by earlier groups or lanes stay.
bool Machine::RunAluClause(uint64_t addr, uint32_t count, const Kcache& kcache) {
    const uint64_t start = addr * 8;
    const uint32_t words = count + 1;
    if (start / 4 + 2ull * words > code_.size()) {
        return Fail("ALU clause lies outside the code");
    }
    for (int l = 0; l < kLanes; ++l) {
        for (uint32_t c = 0; c < 4; ++c) pv_[l][c] = kPoison;
        ps_[l] = kPoison;
        // Clause temporaries are the highest registers, so poisoning them at the start keeps
        // values from leaking in from an earlier clause. The cap keeps the unsigned subtraction
        // below from wrapping.
        const uint32_t temps = clauseTemps_ < kRegisterCount ? clauseTemps_ : kRegisterCount;
        for (uint32_t r = kRegisterCount - temps; r < kRegisterCount; ++r)
            for (uint32_t c = 0; c < 4; ++c) lanes_[l].regs[r][c] = kPoison;
    }
    // Mask updates are only noted during the clause and applied at its end, so a lane turned off
    // by a predicate still runs the groups that follow. The predicate itself changes at once and
    // is seen by the next group.
    bool execUpdated[kLanes] = {false, false, false, false};
    bool execValue[kLanes] = {false, false, false, false};
    const bool second = secondGeneration();
    uint32_t w = 0;
    bool first = true;
    while (w < words) {
        std::vector<Inst> group;
        for (;;) {
            if (w >= words) return Fail("ALU clause ends inside an instruction group");
            // Five is also the size of the per-slot arrays and of the staged write list below.
            if (group.size() == 5) return Fail("instruction group of more than five words");
            uint32_t word[2];
            ReadWords(start + 8ull * w, word, 2);
            Inst inst;
            if (!DecodeInst(word, &inst)) return false;
            inst.word = w++;
            group.push_back(inst);
            if (inst.last != 0) break;
        }
        // Literals follow the group: four when one is read in channel z or w.
        uint32_t literalCount = 0;
        for (const Inst& inst : group) {
            for (uint32_t k = 0; k < inst.sources; ++k) {
                if (inst.src[k].sel != kSelLiteral) continue;
                // Once 4, the count stays 4: reading literal w and then literal x must not shrink
                // it back to 2.
                literalCount = inst.src[k].chan >= 2 ? 4 : (literalCount == 4 ? 4 : 2);
            }
        }
        uint32_t literals[4] = {0, 0, 0, 0};
        if (literalCount != 0) {
            // Literals are counted in 32-bit values but the clause in 64-bit words, so four
            // literals take two words.
            if (w + literalCount / 2 > words) return Fail("a group's literals lie past the end of its clause");
            ReadWords(start + 8ull * w, literals, literalCount);
            w += literalCount / 2;
        }
        // Must come before execution, because it also assigns the slots that index every array
        // below.
        if (!CheckGroup(group, first)) return false;
        first = false;
        ++result_.aluGroups;

        for (int l = 0; l < kLanes; ++l) {
            if (!Active(l)) continue;
            Lane& lane = lanes_[l];
            uint32_t value[5];
            bool ran[5] = {false, false, false, false, false};
            uint32_t redA[4] = {0, 0, 0, 0}, redB[4] = {0, 0, 0, 0};
            OpOut outs[5];
            for (const Inst& inst : group) {
                // Select 2 runs the instruction where the predicate is clear, select 3 where it is
                // set. A skipped slot leaves its PV channel or PS poisoned for the next group.
                if ((inst.predSel == 2 && lane.pred) || (inst.predSel == 3 && !lane.pred)) continue;
                uint32_t src[3] = {0, 0, 0};
                for (uint32_t k = 0; k < inst.sources; ++k)
                    if (!ReadSource(l, inst, k, literals, literalCount, kcache, &src[k])) return false;
                ran[inst.slot] = true;
                if (inst.row->form == Form::Nop) continue;
                // The four instructions of a reduction each bring one pair of operands, so
                // evaluation waits until all of them have been read.
                if ((inst.row->flags & kReduction) != 0) {
                    redA[inst.slot] = src[0];
                    redB[inst.slot] = src[1];
                    continue;
                }
                outs[inst.slot] = EvaluateOp(*inst.row, src, inst.omod, second);
                value[inst.slot] = inst.clamp != 0 ? ClampUnit(outs[inst.slot].value) : outs[inst.slot].value;
            }
            // Staged writes: the group's results land together.
            struct Write {
                uint32_t reg, chan, value;
            } writes[5];
            int writeCount = 0;
            uint32_t nextPv[4] = {kPoison, kPoison, kPoison, kPoison};
            uint32_t nextPs = kPoison;
            for (const Inst& inst : group) {
                const int s = inst.slot;
                if (!ran[s] || inst.row->form == Form::Nop) continue;
                if ((inst.row->flags & kReduction) != 0) {
                    // Predicate selects may differ between the slots, and a missing pair would
                    // leave zeros in the operands, so a partial run is an error.
                    bool all = ran[0] && ran[1] && ran[2] && ran[3];
                    if (!all) return Fail("a reduction ran in only some of its slots");
                    uint32_t v = EvaluateReduction(*inst.row, redA, redB, inst.omod);
                    value[s] = inst.clamp != 0 ? ClampUnit(v) : v;
                    // Each slot computes the same value, but only PV.x publishes it; the other
                    // three PV channels stay poison.
                    if (s == 0) nextPv[0] = value[s];
                } else if (s == kTransSlot) {
                    nextPs = value[s];
                } else {
                    nextPv[s] = value[s];
                }
                const OpOut& o = outs[s];
                if (inst.updatePred != 0 && o.predValid) lane.pred = o.pred;
                if (inst.updateExec != 0 && o.predValid) {
                    execUpdated[l] = true;
                    execValue[l] = o.pred;
                }
                if (o.kill) lane.killed = true;
                if (o.loadsAr) {
                    lane.ar[inst.dstChan] = o.ar;
                    lane.arLoaded[inst.dstChan] = true;
                }
                // PV and PS were set above, so a result with its write mask off can still be read
                // by the next group.
                if (inst.write == 0) continue;
                int32_t rel = 0;
                if (inst.dstRel != 0 && !RelativeIndex(l, inst.indexMode, &rel)) return false;
                const int64_t reg = static_cast<int64_t>(inst.dstGpr) + rel;
                if (reg < 0 || reg >= kRegisterCount)
                    return Fail(Format("destination R%lld out of range", static_cast<long long>(reg)));
                // The clash can depend on the lane: R1 indexed by 1 and a direct R2 meet only once
                // the index is known, so the test uses final register numbers.
                for (int i = 0; i < writeCount; ++i) {
                    if (writes[i].reg == reg && writes[i].chan == inst.dstChan) {
                        return Fail(Format("two slots of one group write R%lld.%c", static_cast<long long>(reg),
                                           kChan[inst.dstChan]));
                    }
                }
                writes[writeCount++] = {static_cast<uint32_t>(reg), inst.dstChan, value[s]};
            }
            for (int i = 0; i < writeCount; ++i) lane.regs[writes[i].reg][writes[i].chan] = writes[i].value;
            for (int c = 0; c < 4; ++c) pv_[l][c] = nextPv[c];
            ps_[l] = nextPs;
        }
    }
    // The execution mask follows the clause's last predicate update.
    for (int l = 0; l < kLanes; ++l) {
        // Lanes whose last update was false go to the Branch state rather than being dropped.
        if (execUpdated[l] && Active(l)) lanes_[l].state = execValue[l] ? LaneState::Active : LaneState::Branch;
    }
    return true;
}

} // namespace tevcl::emu
