// CF statements: plain flow words, targets, acknowledgements, clause execution,
// ALU-clause words with constant-cache locks, exports, memory/stream and RAT exports;
// and the printer of one CF word pair.
#include "sp2/Sp2ChipTables.h"
#include "sp2/Sp2EncodeCommon.h"
#include "sp2/Sp2OpcodeTables.h"

namespace tevcl::sp2 {

using namespace enc;

namespace {

// No bounds check is made here. sp2_enc_cf tests the row against kSp2CfOpcodeCount before it calls
// an encoder, and a new caller has to do the same.
const Sp2CfOpcode& cfRow(int row) { return kSp2CfOpcodes[row]; }

// A table row carries two opcode numbers, one for PIKx chips and one for the rest. sp2_enc_cf
// reads -1 as "not available on the selected chip" and refuses the statement before encoding it.
int32_t cfOp(Sp2Context* ctx, const Sp2CfOpcode& r) { return sp2_is_pikx(ctx) ? r.opPikx : r.op; }

// Only the low eight bits of cls hold the class that sp2_enc_cf and the printer switch on, so
// compare classes through this helper and not through r.cls itself.
uint32_t cfClass(const Sp2CfOpcode& r) { return r.cls & 0xFF; }

// Loop-relative export register and ALU-clause "altconst": word bits no codec field names.
constexpr int kExportRelBit = 22;
// This bit belongs to the second word, w[1], whereas the export-relative bit above belongs to
// w[0].
constexpr int kAltConstBit = 25;
// Also a w[1] bit. Memory and RAT exports set it for 'mark', which is accepted only on PIKx+
// chips, and the printers test the same position.
constexpr int kMarkBit = 30;

// Modifiers are gathered here first and written to the word after the loop, so their order in the
// source does not matter and a repeated one simply replaces the earlier value.
struct CfMods {
    // cond is 0 for no condition, 1 for 'never', 2 for 'true:N' and 3 for 'false:N'. cfConst is
    // one slot shared by loop and boolean constants; the class checks keep the two uses apart,
    // because 'loopconst' needs class 2 or 13 and 'true'/'false' are refused there.
    uint32_t pop = 0, cfConst = 0, cond = 0, stream = 0;
    // Jumptable index source: -1 means none given, 0 to 3 a loop constant component from
    // 'loopcomp', 4 or 5 a CF relative index from 'cfrel'.
    int select = -1;
};

// Shared by the plain flow, target, wait-ack and fetch-clause classes. It fills the pop count,
// constant, condition and opcode fields of w and records constant usage in the shader record; the
// address part is left to the function that sp2_enc_cf calls next.
void encCfMods(Sp2Context* ctx, int row, const char* post, Sp2Cell* mods, uint32_t* w) {
    const Sp2CfOpcode& r = cfRow(row);
    const uint32_t cls = cfClass(r);
    const bool gsEmit = (r.flags & kSp2CfGsEmit) != 0;
    const bool pikx = sp2_is_pikx(ctx);
    checkNoPostmod(ctx, "wvben", post);
    Sp2ShaderRecord& s = sp2_gen(ctx).cur;
    // Recorded from the opcode alone, before any modifier is looked at, so an emit without
    // 'stream' counts as well.
    if (gsEmit) s.gs_emit_used = 1;
    CfMods m;
    for (int i = 0; i < modifierCount(mods); ++i) {
        Sp2Cell* mod = modifierAt(mods, i);
        // The order of this chain matters. Names that take an operand are tested first, then
        // anything else that carries an operand is rejected, and only then are the bare names
        // tried. A new modifier with an operand must go above the modHasOperand test or it will be
        // refused.
        if (is(mod, "pop")) {
            m.pop = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 7));
        } else if (is(mod, "stream")) {
            if (!gsEmit || !pikx)
                sp2_error(ctx, "BADMOD", "stream indices are available only on PIKx+ ASICs on emit opcodes");
            m.stream = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 3));
        } else if (is(mod, "loopconst")) {
            if (cls != 2 && cls != 13)
                sp2_error(ctx, "BADMOD", "loop constants are not available in non-loop/jumptable opcodes");
            m.cfConst = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 31));
        } else if (is(mod, "loopcomp")) {
            if (cls != 13)
                sp2_error(ctx, "BADMOD", "loop constant components are not available in non-jumptable opcodes");
            m.select = sp2_check_mod_operand(ctx, mod, 0, 3);
        } else if (is(mod, "cfrel")) {
            if (cls != 13)
                sp2_error(ctx, "BADMOD", "CF relative index values are not available in non-jumptable opcodes");
            // The offset of 4 puts 'cfrel' above the four loop components in the same 3-bit
            // select: cfrel:0 becomes 4 and cfrel:1 becomes 5. printCfMods subtracts 4 again.
            m.select = 4 + sp2_check_mod_operand(ctx, mod, 0, 1);
        } else if (is(mod, "true") || is(mod, "false")) {
            if (cls == 2 || cls == 13)
                sp2_error(ctx, "BADMOD", "boolean constants are not available in loop/jumptable opcodes");
            m.cfConst = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 31));
            // 'true:5' therefore stores cfConst 5 with cond 2, and 'false:5' the same constant
            // with cond 3.
            m.cond = is(mod, "true") ? 2 : 3;
        } else if (modHasOperand(mod)) {
            sp2_error(ctx, "OPMODS", "control flow mod '%s' does not accept operands", modName(mod));
        } else if (is(mod, "never")) {
            if (cls == 2) sp2_error(ctx, "BADMOD", "boolean constants are not available in loop opcodes");
            m.cond = 1;
        } else {
            sp2_error(ctx, "OPMODS", "unknown mod '%s' for a control flow instruction", modName(mod));
        }
    }
    // Loop opcodes read a loop constant even when 'loopconst' is left out, in which case constant
    // 0 is flagged. A jumptable driven by 'cfrel' has a select of 4 or 5 and reads none, so
    // nothing is flagged for it.
    if (cls == 2 || (cls == 13 && m.select < 4))
        s.loop_constant_used[m.cfConst] = 1;
    else if (m.cond != 0 && cls != 13)
        s.bool_constant_used[m.cfConst] = 1;
    const IsaFieldCodec& k = sp2_codec(ctx);
    k.Set(IsaField::CF_POP_COUNT, w, m.pop);
    k.Set(IsaField::CF_CF_CONST, w, m.cfConst);
    k.Set(IsaField::CF_COND, w, m.cond);
    if (pikx) {
        // The stream index has no codec field in use here, so it goes straight into bits 10 and 11
        // of w[1]. It stays 0 for opcodes other than emits, since the loop refuses 'stream' on
        // them.
        sp2_put_bits(&w[1], 10, 2, m.stream);
        if (cls == 13) {
            // The default of -1 must be caught before the cast below, which would otherwise turn
            // it into a large unsigned value and fill the select with meaningless bits.
            if (m.select < 0)
                sp2_error(ctx, "OPMODS", "jumptable opcodes require either a 'loopcomp' or 'cfrel' modifier");
            // Bits 24 to 26 of w[0] lie just above the 24 bits that the printer shows as the label
            // address, so the select and the target can share the word.
            sp2_put_bits(&w[0], 24, 3, static_cast<uint32_t>(m.select));
        }
    }
    k.Set(IsaField::CF_CF_INST, w, static_cast<uint32_t>(cfOp(ctx, r)));
}

// Records where a jump goes rather than writing an address into the word. An integer becomes a
// plain fixup, a label a label fixup, and a clause value is instantiated first and referred to by
// its instance number. This happens before sp2_enc_cf appends the pair.
void encCfTarget(Sp2Context* ctx, int row, Sp2Cell* ops) {
    operandCountExactly(ctx, ops, 1, cfRow(row).name);
    Sp2Cell* v = operandAt(ops, 0);
    if (v && (v->tag == Sp2CellType::INT || v->tag == Sp2CellType::LABELS)) {
        if (v->count != 1) sp2_error(ctx, "CFADDR", "argument to a control flow instruction can't be a vector");
        if (v->tag == Sp2CellType::INT) {
            // The test has to precede the cast: as an unsigned number, -1 would turn into a huge
            // target.
            if (v->ival(0) < 0) sp2_error(ctx, "CFADDR", "argument to a control flow instruction is out of range");
            sp2_add_fixup(ctx, static_cast<uint32_t>(v->ival(0)));
        } else {
            sp2_add_label_fixup(static_cast<uint32_t>(v->ival(0)), ctx, ctx->currentLocation);
        }
        return;
    }
    if (v && v->tag == Sp2CellType::CLAUSE_VALUE) {
        // A clause used as a target here is instantiated as a CF clause, unlike the fetch and ALU
        // kinds requested through clauseOperand.
        const int inst = sp2_instantiate_clause(ctx, v, kClauseCf);
        sp2_add_clause_fixup(inst, ctx, ctx->currentLocation);
        return;
    }
    sp2_error(ctx, "CFADDR",
              "argument to a control flow instruction has to be either an integer, a label or an instance");
}

// The operand is a small count stored directly in the address field, so no fixup is involved.
// Either the read-ack or the write-ack capability is enough to allow the opcode.
void encWaitAck(Sp2Context* ctx, int row, Sp2Cell* ops, uint32_t* w) {
    operandCountExactly(ctx, ops, 1, cfRow(row).name);
    if (!sp2_cap(ctx, kAsicReadack) && !sp2_cap(ctx, kAsicWriteack))
        sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support read/write-ack", sp2_chip_name(ctx));
    Sp2Cell* v = operandAt(ops, 0);
    // These checks build on each other: v->count is read right after the isInt test and ival(0)
    // after the count test, which works only because sp2_error does not return.
    if (!isInt(v)) sp2_error(ctx, "CFADDR", "argument to a control flow instruction has to be an integer");
    if (v->count != 1) sp2_error(ctx, "CFADDR", "argument to a control flow instruction can't be a vector");
    if (v->ival(0) < 0 || v->ival(0) > 3) sp2_error(ctx, "CFADDR", "argument to wait_ack has to be in the 0..3 range");
    sp2_codec(ctx).Set(IsaField::CF_ADDR, w, static_cast<uint32_t>(v->ival(0)));
}

// An integer or a clause instance of the given kind.
void clauseOperand(Sp2Context* ctx, Sp2Cell* v, int kind) {
    // Unlike encCfTarget, labels are not accepted here. The kind passed in decides how a clause
    // value is instantiated, so a fetch opcode and an ALU opcode get the matching clause type from
    // the same code.
    if (isInt(v)) {
        if (v->count != 1) sp2_error(ctx, "CFADDR", "argument to a clause control flow instruction can't be a vector");
        if (v->ival(0) < 0) sp2_error(ctx, "CFADDR", "argument to a control flow instruction is out of range");
        sp2_add_fixup(ctx, static_cast<uint32_t>(v->ival(0)));
        return;
    }
    if (v && v->tag == Sp2CellType::CLAUSE_VALUE) {
        const int inst = sp2_instantiate_clause(ctx, v, kind);
        sp2_add_clause_fixup(inst, ctx, ctx->currentLocation);
        return;
    }
    sp2_error(ctx, "CFADDR",
              "argument to a clause control flow instruction has to be either an integer or an instance");
}

void encExecClause(Sp2Context* ctx, int row, Sp2Cell* ops) {
    operandCountExactly(ctx, ops, 1, cfRow(row).name);
    // Only opcodes flagged as acked need the capability. wait_ack also accepts write-ack chips,
    // but here read-ack is required.
    if ((cfRow(row).flags & kSp2CfAcked) && !sp2_cap(ctx, kAsicReadack))
        sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support read-ack", sp2_chip_name(ctx));
    clauseOperand(ctx, operandAt(ops, 0), kClauseFetch);
}

// State of one constant-cache lock. Windows 0 and 1 fit in the main ALU word; windows 2 and 3, and
// the index of all four, go into the extended pair.
struct Window {
    // 0 is unlocked, 1 a plain 'lock', 2 'lock2' and 3 'loop'. The value is written to the mode
    // field unchanged.
    int mode = 0;
    // -1 marks a bank that was not given. For a locked window that is reported as an error before
    // the bank is encoded, so bank 0 has to be written out in the source.
    int bank = -1;
    uint32_t addr = 0;
    // 0 means no index; 'rel:N' is stored as N + 1, so rel:0 becomes 1 and rel:1 becomes 2. The
    // printer subtracts 1 again.
    uint32_t index = 0;
};

// Returns true when a separate extended pair was appended before the main word.
bool encExecAlu(Sp2Context* ctx, int row, const char* post, Sp2Cell* ops, Sp2Cell* mods, uint32_t* w) {
    // Handles two forms. Class 4 runs an ALU clause and may need an extended pair in front of it;
    // class 10 is that extended pair written as a statement of its own, in which case its bits are
    // returned in w and nothing is appended here.
    const Sp2CfOpcode& r = cfRow(row);
    const uint32_t cls = cfClass(r);
    const bool pikx = sp2_is_pikx(ctx);
    const IsaFieldCodec& k = sp2_codec(ctx);
    if (cls == 10) {
        checkNoPostmod(ctx, "bn", post);
        if (operandCount(ops) > 0) sp2_error(ctx, "OPPARM", "too many parameters for '%s'", r.name);
    } else {
        checkNoPostmod(ctx, "wbn", post);
        operandCountExactly(ctx, ops, 1, r.name);
    }
    Window win[4];
    // Index of the window opened by the latest 'lock'. 'bank', 'addr', 'rel', 'loop' and 'lock2'
    // apply to it, so this modifier list is order dependent: in "lock:0 bank:1 lock:1 bank:2" each
    // bank belongs to the lock before it.
    int cur = -1;
    bool altconst = false;
    for (int i = 0; i < modifierCount(mods); ++i) {
        Sp2Cell* mod = modifierAt(mods, i);
        if (is(mod, "lock")) {
            const int v = sp2_check_mod_operand(ctx, mod, 0, 3);
            if (v >= 2 && !pikx)
                sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support constant cache locks 2 and 3",
                          sp2_chip_name(ctx));
            // A non-zero mode shows that this window has been opened already. A second lock on it
            // would silently mix two sets of settings.
            if (win[v].mode != 0) sp2_error(ctx, "KCLOCK", "double-lock of the same constant cache lock");
            cur = v;
            win[v].mode = 1;
        } else if (is(mod, "bank") || is(mod, "addr")) {
            if (cur < 0) sp2_error(ctx, "KCLOCK", "'%s' without 'lock'", modName(mod));
            // In the extended statement, windows 0 and 1 have room for an index only. "lock:0
            // rel:1" is thus accepted, while a bank, address, 'loop' or 'lock2' on them is
            // refused.
            if (cls == 10 && cur < 2)
                sp2_error(ctx, "ALUEXT", "can't specify constant cache locks 0 and 1 in '%s'", r.name);
            if (is(mod, "bank"))
                win[cur].bank = sp2_check_mod_operand(ctx, mod, 0, 15);
            else
                win[cur].addr = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 255));
        } else if (is(mod, "rel")) {
            if (cur < 0) sp2_error(ctx, "KCLOCK", "'%s' without 'lock'", modName(mod));
            if (!pikx)
                sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support index-based locks", sp2_chip_name(ctx));
            // 'rel' and 'loop' exclude each other. The conflict is tested here and again in the
            // 'loop' branch, so it is found whichever of the two comes first.
            if (win[cur].mode == 3) sp2_error(ctx, "KCLOCK", "'rel' conflicts with 'loop'");
            win[cur].index = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 1)) + 1;
        } else if (modHasOperand(mod)) {
            sp2_error(ctx, "OPMODS", "ALU control flow mod '%s' does not accept operands", modName(mod));
        } else if (is(mod, "loop") || is(mod, "lock2")) {
            if (cur < 0) sp2_error(ctx, "KCLOCK", "'%s' without 'lock'", modName(mod));
            // Only a window still in plain lock mode may be changed, so 'loop' and 'lock2' cannot
            // be combined or repeated.
            if (win[cur].mode != 1)
                sp2_error(ctx, "KCLOCK", "'%s' can't be combined with other lock mods", modName(mod));
            const bool loop = is(mod, "loop");
            if (loop && win[cur].index != 0) sp2_error(ctx, "KCLOCK", "'loop' conflicts with 'rel'");
            if (cls == 10 && cur < 2)
                sp2_error(ctx, "ALUEXT", "can't specify constant cache locks 0 and 1 in '%s'", r.name);
            win[cur].mode = loop ? 3 : 2;
        } else if (is(mod, "altconst") && cls != 10) {
            altconst = true;
        } else {
            sp2_error(ctx, "OPMODS", "unknown mod '%s' for an ALU clause control flow instruction", modName(mod));
        }
    }
    // The main word has no space for windows 2 and 3 nor for an index on any window, so one of
    // these forces the extended pair.
    bool needExt = win[2].mode != 0 || win[3].mode != 0;
    for (const Window& x : win) needExt = needExt || x.index != 0;
    // Main word.
    k.Set(IsaField::CF_ALU_KCACHE_MODE0, w, static_cast<uint32_t>(win[0].mode));
    k.Set(IsaField::CF_ALU_KCACHE_MODE1, w, static_cast<uint32_t>(win[1].mode));
    // Banks and addresses for windows 0 and 1 exist only for class 4. Unlocked windows are skipped
    // and leave their fields zero.
    if (cls == 4) {
        const IsaField bankF[2] = {IsaField::CF_ALU_KCACHE_BANK0, IsaField::CF_ALU_KCACHE_BANK1};
        const IsaField addrF[2] = {IsaField::CF_ALU_KCACHE_ADDR0, IsaField::CF_ALU_KCACHE_ADDR1};
        for (int x = 0; x < 2; ++x) {
            if (win[x].mode == 0) continue;
            if (win[x].bank < 0) sp2_error(ctx, "KCLOCK", "bank not specified for constant cache lock %d", x);
            k.Set(bankF[x], w, static_cast<uint32_t>(win[x].bank));
            k.Set(addrF[x], w, win[x].addr);
        }
    }
    // Written by bit position into w[1]. The modifier loop refuses 'altconst' for class 10, so
    // this concerns clause execution only.
    if (altconst) sp2_put_bits(&w[1], kAltConstBit, 1, 1);
    k.Set(IsaField::CF_ALU_CF_INST, w, static_cast<uint32_t>(cfOp(ctx, r)));
    // Cannot be reached through bad source: locks 2 and 3 and 'rel', the two things that set
    // needExt, were already refused on chips other than PIKx. It guards against a later change to
    // the loop that drops one of those checks.
    if (!pikx && needExt) sp2_error(ctx, "INT037", "internal error");
    bool appended = false;
    if (pikx && (cls == 10 || needExt)) {
        uint32_t e[2] = {0, 0};
        // Each window has two index bits, starting at bit 4 of the first word. For example,
        // "lock:2 rel:0" has index 1 at bits 8 and 9, which adds 0x100.
        for (int x = 0; x < 4; ++x) sp2_put_bits(&e[0], 4 + 2 * x, 2, win[x].index);
        // The extended pair reuses the lock-window fields for windows 2 and 3.
        k.Set(IsaField::CF_ALU_KCACHE_MODE0, e, static_cast<uint32_t>(win[2].mode));
        // Window 2 takes the place of window 0 and window 3 that of window 1. The bank is written
        // only for a locked window, since an unlocked one still holds -1.
        if (win[2].mode != 0) {
            if (win[2].bank < 0) sp2_error(ctx, "KCLOCK", "bank not specified for constant cache lock %d", 2);
            k.Set(IsaField::CF_ALU_KCACHE_BANK0, e, static_cast<uint32_t>(win[2].bank));
        }
        k.Set(IsaField::CF_ALU_KCACHE_ADDR0, e, win[2].addr);
        k.Set(IsaField::CF_ALU_KCACHE_MODE1, e, static_cast<uint32_t>(win[3].mode));
        if (win[3].mode != 0) {
            if (win[3].bank < 0) sp2_error(ctx, "KCLOCK", "bank not specified for constant cache lock %d", 3);
            k.Set(IsaField::CF_ALU_KCACHE_BANK1, e, static_cast<uint32_t>(win[3].bank));
            k.Set(IsaField::CF_ALU_KCACHE_ADDR1, e, win[3].addr);
        }
        k.Set(IsaField::CF_ALU_CF_INST, e, 12);
        // For the standalone statement the pair replaces whatever was put in w above. sp2_enc_cf
        // then applies the barrier letters and appends it like other CF words.
        if (cls == 10) {
            w[0] = e[0];
            w[1] = e[1];
        } else {
            // When the pair precedes a clause, the barrier belongs to it and not to the main word.
            // It defaults to on, and the last 'b' or 'n' wins. Returning true tells sp2_enc_cf to
            // leave the barrier of the main word clear.
            k.Set(IsaField::CF_BARRIER, e, 1);
            for (const char* p = post; *p; ++p) {
                if (*p == 'b') k.Set(IsaField::CF_BARRIER, e, 1);
                if (*p == 'n') k.Set(IsaField::CF_BARRIER, e, 0);
            }
            // The extended pair must be in the stream before the main one. The clause operand is
            // handled after this append and the main pair is appended last, by sp2_enc_cf, so keep
            // that order.
            sp2_clause_append_words(ctx, e, 2);
            appended = true;
        }
    }
    if (cls == 4) clauseOperand(ctx, operandAt(ops, 0), kClauseAlu);
    Sp2ShaderRecord& s = sp2_gen(ctx).cur;
    // Marks the banks used by locked windows. The standalone form starts at window 2, as windows 0
    // and 1 cannot name a bank there. Banks were limited to 0..15 by the modifier check.
    for (int x = cls == 10 ? 2 : 0; x < 4; ++x)
        if (win[x].mode != 0 && win[x].bank >= 0) s.constant_buffer_used[static_cast<size_t>(win[x].bank)] = 1;
    return appended;
}

// Operand 0 is the export target and operand 1 the source register. The target's register index
// encodes the kind of export as a range, which is turned into the type and array base fields,
// while the shader record collects what has been exported.
void encExport(Sp2Context* ctx, int row, const char* post, Sp2Cell* ops, Sp2Cell* mods, uint32_t* w) {
    const Sp2CfOpcode& r = cfRow(row);
    const bool pikx = sp2_is_pikx(ctx);
    operandCountExactly(ctx, ops, 2, r.name);
    // 'w' is accepted only before PIKx; the printer follows the same rule and leaves the letter
    // out for exports on PIKx.
    checkNoPostmod(ctx, pikx ? "vben" : "wvben", post);
    uint32_t burst = 1;
    for (int i = 0; i < modifierCount(mods); ++i) {
        Sp2Cell* mod = modifierAt(mods, i);
        if (is(mod, "burst"))
            burst = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 1, 16));
        else
            sp2_error(ctx, "OPMODS", "unknown mod '%s' for an export instruction", modName(mod));
    }
    static const RegMsgs srcMsgs = {"EXPSRC",
                                    "export source has to be a GPR",
                                    "export op must use a regular GPR (rX) as source",
                                    "all source components of an export must be in the same GPR",
                                    "export source cannot use ABS or NEG",
                                    "export source GPR address modes other than [loop] are not allowed",
                                    nullptr};
    const GprInfo src = checkOneGpr(ctx, operandAt(ops, 1), srcMsgs);
    Sp2ShaderRecord& s = sp2_gen(ctx).cur;
    // A burst reads consecutive registers, so the count must reach past the last one: r5 with
    // burst:4 covers r5 to r8 and needs 9.
    raise(s.gpr_count, src.index + burst);
    Sp2Cell* t = operandAt(ops, 0);
    if (!isReg(t) || t->count != 1 || regClass(t->reg(0, 0)) != kClassExport)
        sp2_error(ctx, "EXPDST", "export destination has to be pixel/pixelz/pos/param");
    if (!sameRegister(t))
        sp2_error(ctx, "EXPDST", "all destination components of an export must be in the same target");
    if (t->reg(0, 0) & (kRegNeg | kRegAbs)) sp2_error(ctx, "EXPDST", "export destination cannot use ABS or NEG");
    if (regRel(t->reg(0, 0)) != 0) sp2_error(ctx, "EXPDST", "export destination address modes are not allowed");
    uint32_t sel[4];
    uint32_t written = 0;
    for (int c = 0; c < 4; ++c) {
        // The target's swizzle is resolved through the source's. A selector of 0 to 3 picks that
        // component of the source, and other selectors pass through as they are. With target
        // selectors 1,0,2,3 and source .wzyx (3,2,1,0), the result is 2,3,1,0.
        const uint32_t ts = regSel(t->reg(0, c));
        const uint32_t res = ts <= 3 ? regSel(src.words[ts]) : ts;
        // Results 0 to 5 count as written, so besides the four components the selectors 4 and 5
        // also set the bit. The mask is by output position c, not by source component. A star
        // selector becomes the masked one and leaves the bit clear.
        if (res <= 5) written |= 1u << c;
        sel[c] = res == kSelStar ? kSelMasked : res;
    }
    const IsaFieldCodec& k = sp2_codec(ctx);
    const uint32_t ti = t->reg(0, 0) & kRegIndexMask;
    uint32_t base = 0, type = 0;
    auto colour = [&](uint32_t n) {
        // The output mask has one entry per colour target 0 to 7.
        if (n + burst > 8) sp2_error(ctx, "EXPDST", "pixel export targets have to be in the 0..7 range");
        raise(s.color_export_count, n + burst);
        for (uint32_t o = n; o < n + burst; ++o) s.output_mask[o] |= written;
    };
    if (ti < 128) {
        // Index ranges by kind: below 128 pixel targets, 128 to 255 fogged pixel targets, 256
        // pixelz, 384 to 511 positions, 512 to 639 parameters. Indices between these ranges fall
        // through to the error.
        colour(ti);
        base = ti;
    } else if (ti < 256) {
        if (!sp2_cap(ctx, kAsicFog))
            sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support hardware fog", sp2_chip_name(ctx));
        // Fogged targets share the numbering and the output mask of the plain ones but are encoded
        // 16 higher: index 130 is colour target 2 with array base 18, which printExport shows as
        // pixelf2.
        colour(ti - 128);
        base = ti - 128 + 16;
    } else if (ti == 256) {
        // pixelz uses type 0 like the colour targets and is told apart by base 61 alone. The
        // record keeps one flag per component, taken from the written mask.
        base = 61;
        if (written & 1) s.pixelz_x_exported = 1;
        if (written & 2) s.pixelz_y_exported = 1;
        if (written & 4) s.pixelz_z_exported = 1;
        if (written & 8) s.pixelz_w_exported = 1;
    } else if (ti >= 384 && ti < 512) {
        // Positions start at base 60, so index 385 gives base 61. That is also the pixelz base,
        // but type 1 keeps them apart.
        base = 60 + (ti - 384);
        type = 1;
        s.position_exported = 1;
    } else if (ti >= 512 && ti < 640) {
        base = ti - 512;
        type = 2;
        // The count covers the whole burst: parameter 3 with burst:2 gives 5.
        raise(s.param_export_count, base + burst);
    } else {
        sp2_error(ctx, "EXPDST", "export destination has to be pixel/pixelz/pos/param");
    }
    k.Set(IsaField::CF_EXPORT_ARRAY_BASE, w, base);
    k.Set(IsaField::CF_EXPORT_TYPE, w, type);
    k.Set(IsaField::CF_EXPORT_SRC_SEL_X, w, sel[0]);
    k.Set(IsaField::CF_EXPORT_SRC_SEL_Y, w, sel[1]);
    k.Set(IsaField::CF_EXPORT_SRC_SEL_Z, w, sel[2]);
    k.Set(IsaField::CF_EXPORT_SRC_SEL_W, w, sel[3]);
    k.Set(IsaField::CF_EXPORT_RW_GPR, w, src.index);
    if (src.rel == kRelLoop) sp2_put_bits(&w[0], kExportRelBit, 1, 1);
    // Stored as one less than the count, so the default burst of 1 is 0 and the largest, 16, is
    // 15. The printers add 1 and omit the default.
    k.Set(IsaField::CF_EXPORT_BURST_COUNT, w, burst - 1);
    k.Set(IsaField::CF_EXPORT_CF_INST, w, static_cast<uint32_t>(cfOp(ctx, r)));
}

// Checks an 'index' operand for memory and RAT exports; who only names the caller in messages. The
// index must be the .x component of a plain rN, and only the first selector is tested. The
// register is also counted in gpr_count, separately from the data register.
GprInfo indexRegister(Sp2Context* ctx, Sp2Cell* mod, const char* who) {
    if (!modHasOperand(mod)) sp2_error(ctx, "OPMODS", "mod '%s' needs an operand", modName(mod));
    Sp2Cell* v = mod->child(1);
    if (!isReg(v) || v->count != 1) sp2_error(ctx, "MINDEX", "index has to be a register");
    GprInfo g{};
    for (int c = 0; c < 4; ++c) g.words[c] = v->reg(0, c);
    if (regSel(g.words[0]) != 0) sp2_error(ctx, "MINDEX", "%s index must be sourced from .x", who);
    if (regClass(g.words[0]) != kClassR)
        sp2_error(ctx, "MINDEX", "%s index must be sourced from a regular GPR (rX)", who);
    if (regRel(g.words[0]) != 0) sp2_error(ctx, "MINDEX", "%s index GPR address modes are not allowed", who);
    if (g.words[0] & (kRegNeg | kRegAbs)) sp2_error(ctx, "MINDEX", "%s index cannot use ABS or NEG", who);
    g.index = g.words[0] & kRegIndexMask;
    if (g.index > kMaxGprIndex)
        sp2_error(ctx, "MINDEX", "register index %u out of range (accepted 0..%u)", g.index, kMaxGprIndex);
    raise(sp2_gen(ctx).cur.gpr_count, g.index + 1);
    return g;
}

void encMemExport(Sp2Context* ctx, int row, const char* post, Sp2Cell* ops, Sp2Cell* mods, uint32_t* w) {
    const Sp2CfOpcode& r = cfRow(row);
    const uint32_t cls = cfClass(r);
    const bool pikx = sp2_is_pikx(ctx);
    int lead = 0;
    uint32_t stream = 0, buffer = 0;
    // Stream exports begin with a stream ID and, on PIKx, a buffer ID as well. lead counts these
    // extra operands so that the offset and register can be found after them.
    if (cls == 9) {
        const int n = operandCount(ops);
        if (n < 1 || !isInt(operandAt(ops, 0)) || operandAt(ops, 0)->count != 1)
            sp2_error(ctx, "STRMID", "stream ID has to be an integer");
        // The cast turns a negative ID into a large number, so the single test against 3 refuses
        // both ends of the range. The buffer ID relies on the same effect.
        stream = static_cast<uint32_t>(operandAt(ops, 0)->ival(0));
        if (stream > 3) sp2_error(ctx, "STRMID", "stream ID has to be in the 0..3 range");
        lead = 1;
        if (pikx) {
            if (n < 2 || !isInt(operandAt(ops, 1)) || operandAt(ops, 1)->count != 1)
                sp2_error(ctx, "STRMID", "stream buffer ID has to be an integer");
            buffer = static_cast<uint32_t>(operandAt(ops, 1)->ival(0));
            if (buffer > 3) sp2_error(ctx, "STRMID", "stream buffer ID has to be in the 0..3 range");
            lead = 2;
        }
    }
    if ((r.flags & kSp2CfScatter) && !sp2_cap(ctx, kAsicMemexport))
        sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support scatter memory export", sp2_chip_name(ctx));
    // The exact count is checked only now, as it depends on lead: two operands for plain memory
    // exports, three for streams before PIKx and four on PIKx.
    operandCountExactly(ctx, ops, lead + 2, r.name);
    checkNoPostmod(ctx, pikx ? "vben" : "wvben", post);
    uint32_t elemsize = 4, arraysize = 4096, burst = 1;
    bool ack = false, mark = false, indexed = false;
    GprInfo index{};
    for (int i = 0; i < modifierCount(mods); ++i) {
        Sp2Cell* mod = modifierAt(mods, i);
        if (is(mod, "elemsize")) {
            elemsize = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 1, 4));
        } else if (is(mod, "arraysize")) {
            arraysize = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 1, 4096));
        } else if (is(mod, "burst")) {
            burst = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 1, 16));
        } else if (is(mod, "index")) {
            index = indexRegister(ctx, mod, "mem-export");
            indexed = true;
        } else if (modHasOperand(mod)) {
            sp2_error(ctx, "OPMODS", "mem-export mod '%s' does not accept operands", modName(mod));
        } else if (is(mod, "ack")) {
            if (!sp2_cap(ctx, kAsicWriteack))
                sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support write-ack", sp2_chip_name(ctx));
            ack = true;
        } else if (is(mod, "mark")) {
            if (!pikx) sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support write-mark", sp2_chip_name(ctx));
            mark = true;
        } else {
            sp2_error(ctx, "OPMODS", "unknown mod '%s' for a mem-export instruction", modName(mod));
        }
    }
    Sp2Cell* a = operandAt(ops, lead);
    Sp2Cell* b = operandAt(ops, lead + 1);
    // The operand order gives the direction: offset then register is a write, register then offset
    // a read. Reads need the SMX read capability.
    const bool read = isReg(a);
    if (read && !sp2_cap(ctx, kAsicSmxread))
        sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support SMX read ops (use memory read via fetch)",
                  sp2_chip_name(ctx));
    Sp2Cell* off = read ? b : a;
    Sp2Cell* reg = read ? a : b;
    if (!isInt(off) || off->count != 1) sp2_error(ctx, "MEMOFF", "memory export offset has to be an integer");
    if (off->ival(0) < 0 || off->ival(0) > 8191)
        sp2_error(ctx, "MEMOFF", "memory export offset has to be in the 0..8191 range");
    const uint32_t offset = static_cast<uint32_t>(off->ival(0));
    static const RegMsgs regMsgs = {"EXPSRC",
                                    "mem-export register has to be a GPR",
                                    "mem-export op must use a regular GPR (rX)",
                                    "all components of an mem-export must be in the same GPR",
                                    "mem-export source cannot use ABS or NEG",
                                    "mem-export GPR address modes other than [loop] are not allowed",
                                    nullptr};
    const GprInfo g = checkOneGpr(ctx, reg, regMsgs);
    Sp2ShaderRecord& s = sp2_gen(ctx).cur;
    raise(s.gpr_count, g.index + burst);
    uint32_t compMask = 0;
    // One bit per enabled component of the data register, x in bit 0 to w in bit 3.
    for (int c = 0; c < 4; ++c)
        if (sp2_check_mask(ctx, g.words, c)) compMask |= 1u << c;
    const IsaFieldCodec& k = sp2_codec(ctx);
    k.Set(IsaField::CF_EXPORT_ARRAY_BASE, w, offset);
    // Bit 0 of the type means indexed and bit 1 means read or acknowledged. An indexed write with
    // 'ack' is 3, a plain write 0. Read and ack share a value, so printMemExport uses the chip
    // capability to choose between them.
    k.Set(IsaField::CF_EXPORT_TYPE, w, ((read || ack) ? 2u : 0u) + (indexed ? 1u : 0u));
    k.Set(IsaField::CF_EXPORT_RW_GPR, w, g.index);
    if (g.rel == kRelLoop) sp2_put_bits(&w[0], kExportRelBit, 1, 1);
    k.Set(IsaField::CF_EXPORT_INDEX_GPR, w, indexed ? index.index : 0);
    k.Set(IsaField::CF_EXPORT_ELEM_SIZE, w, elemsize - 1);
    // Also stored less one. The default of 4096 becomes 0xFFF, the value that the printer treats
    // as not worth showing.
    k.Set(IsaField::CF_EXPORT_ARRAY_SIZE, w, arraysize - 1);
    k.Set(IsaField::CF_EXPORT_BURST_COUNT, w, burst - 1);
    k.Set(IsaField::CF_EXPORT_COMP_MASK, w, compMask);
    uint32_t inst = static_cast<uint32_t>(cfOp(ctx, r));
    // On PIKx the opcode for a stream export is computed from both IDs instead of taken from the
    // table: stream 2 with buffer 1 gives 64 + 8 + 1 = 73. Earlier chips add the stream to the
    // table opcode, which changes nothing for class 8 because its stream stays 0.
    if (pikx && cls == 9)
        inst = 64 + 4 * stream + buffer;
    else if (!pikx)
        inst += stream;
    k.Set(IsaField::CF_EXPORT_CF_INST, w, inst);
    if (pikx && mark) sp2_put_bits(&w[1], kMarkBit, 1, 1);
    // End of the range written, counted from the offset: burst:2 with elemsize 4 at offset 16
    // gives 24. The opcode name selects which extent in the shader record it may raise, so
    // renaming one of these three table rows would stop the tracking.
    const uint32_t extent = burst * elemsize + offset;
    const std::string name = r.name;
    if (name == "export_scratch") raise(s.scratch_extent, extent);
    if (name == "export_reduct") raise(s.reduction_extent, extent);
    if (name == "export_mem") raise(s.memory_extent, extent);
}

// Serves two forms: class 11 needs an index register, while class 12, the combined form, takes
// neither an index nor a burst. Operands are the operation, the RAT id and the data register.
void encRatExport(Sp2Context* ctx, int row, const char* post, Sp2Cell* ops, Sp2Cell* mods, uint32_t* w) {
    const Sp2CfOpcode& r = cfRow(row);
    const uint32_t cls = cfClass(r);
    if (!sp2_is_pikx(ctx))
        sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support RAT exports", sp2_chip_name(ctx));
    operandCountExactly(ctx, ops, 3, r.name);
    checkNoPostmod(ctx, "vben", post);
    Sp2Cell* opv = operandAt(ops, 0);
    if (!isInt(opv) || opv->count != 1) sp2_error(ctx, "RATEXP", "RAT export opcode has to be an integer");
    if (opv->ival(0) < 0 || opv->ival(0) > 63)
        sp2_error(ctx, "RATEXP", "RAT export opcode has to be in the 0..63 range");
    Sp2Cell* idv = operandAt(ops, 1);
    if (!isInt(idv) || idv->count != 1) sp2_error(ctx, "RATIDX", "RAT export offset has to be an integer");
    if (idv->ival(0) < 0 || idv->ival(0) > 15)
        sp2_error(ctx, "RATIDX", "RAT export offset has to be in the 0..15 range");
    // The default elemsize depends on the class, 4 for the indexed form and 1 for the combined
    // one. printRatExport has to use the same defaults when it decides whether to print the
    // modifier.
    uint32_t elemsize = cls == 11 ? 4 : 1, burst = 1, cfrel = 0;
    bool ack = false, mark = false, indexed = false, burstGiven = false;
    GprInfo index{};
    for (int i = 0; i < modifierCount(mods); ++i) {
        Sp2Cell* mod = modifierAt(mods, i);
        if (is(mod, "elemsize")) {
            elemsize = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 1, 4));
        } else if (is(mod, "burst")) {
            burst = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 1, 16));
            // Remembered separately because a burst of 1 looks the same as the default, yet the
            // combined form must refuse even an explicit burst:1.
            burstGiven = true;
        } else if (is(mod, "cfrel")) {
            cfrel = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 1));
        } else if (is(mod, "index")) {
            if (!modHasOperand(mod)) sp2_error(ctx, "OPMODS", "mod '%s' needs an operand", modName(mod));
            index = indexRegister(ctx, mod, "RAT export");
            indexed = true;
        } else if (modHasOperand(mod)) {
            sp2_error(ctx, "OPMODS", "RAT export mod '%s' does not accept operands", modName(mod));
        } else if (is(mod, "ack")) {
            if (!sp2_cap(ctx, kAsicWriteack))
                sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support write-ack", sp2_chip_name(ctx));
            ack = true;
        } else if (is(mod, "mark")) {
            mark = true;
        } else {
            sp2_error(ctx, "OPMODS", "unknown mod '%s' for a RAT export instruction", modName(mod));
        }
    }
    // Rules that span several modifiers wait until the loop is done, so the result does not depend
    // on the order in which they were written.
    if (cls == 12) {
        if (indexed) sp2_error(ctx, "RATEXP", "combined RAT exports do not accept an index");
        if (burstGiven) sp2_error(ctx, "RATEXP", "combined RAT exports do not accept a burst count");
        if (elemsize != 1 && elemsize != 2)
            sp2_error(ctx, "RATEXP", "combined RAT exports use only elemsize of 1 or 2");
    } else if (!indexed) {
        sp2_error(ctx, "RATEXP", "RAT exports require an index");
    }
    static const RegMsgs regMsgs = {"EXPSRC",
                                    "RAT export register has to be a GPR",
                                    "RAT export op must use a regular GPR (rX)",
                                    "all components of an RAT export must be in the same GPR",
                                    "RAT export source cannot use ABS or NEG",
                                    "RAT export GPR address modes other than [loop] are not allowed",
                                    nullptr};
    const GprInfo g = checkOneGpr(ctx, operandAt(ops, 2), regMsgs);
    raise(sp2_gen(ctx).cur.gpr_count, g.index + burst);
    uint32_t compMask = 0;
    for (int c = 0; c < 4; ++c)
        if (sp2_check_mask(ctx, g.words, c)) compMask |= 1u << c;
    const IsaFieldCodec& k = sp2_codec(ctx);
    // RAT id, operation and relative select share the ARRAY_BASE bits of the export word.
    sp2_put_bits(&w[0], 0, 4, static_cast<uint32_t>(idv->ival(0)));
    // With the id in bits 0 to 3 and the operation in bits 4 to 9, id 2 and operation 5 with no
    // 'cfrel' give 0x002 + 0x050 + 0x800 = 0x852.
    sp2_put_bits(&w[0], 4, 6, static_cast<uint32_t>(opv->ival(0)));
    // Stored one higher than written, so a statement without 'cfrel' holds 1 here and not 0. The
    // printer subtracts 1 and shows the modifier only if the result is not 0.
    sp2_put_bits(&w[0], 11, 2, cfrel + 1);
    // The same bit meaning as for memory exports: bit 0 for the index, which class 11 has and
    // class 12 lacks, and bit 1 for 'ack'.
    k.Set(IsaField::CF_EXPORT_TYPE, w, cls == 11 ? (ack ? 3u : 1u) : (ack ? 2u : 0u));
    k.Set(IsaField::CF_EXPORT_RW_GPR, w, g.index);
    if (g.rel == kRelLoop) sp2_put_bits(&w[0], kExportRelBit, 1, 1);
    k.Set(IsaField::CF_EXPORT_INDEX_GPR, w, cls == 11 ? index.index : 0);
    k.Set(IsaField::CF_EXPORT_ELEM_SIZE, w, elemsize - 1);
    k.Set(IsaField::CF_EXPORT_BURST_COUNT, w, burst - 1);
    k.Set(IsaField::CF_EXPORT_COMP_MASK, w, compMask);
    k.Set(IsaField::CF_EXPORT_CF_INST, w, static_cast<uint32_t>(cfOp(ctx, r)));
    if (mark) sp2_put_bits(&w[1], kMarkBit, 1, 1);
}

} // namespace

// Entry point for one CF statement. It checks the row and chip, lets the encoder for the class
// fill w and register fixups, applies the suffix letters, and appends the pair. Nothing is
// appended for the main word until all of that has succeeded.
void sp2_enc_cf(Sp2Context* ctx, int row, const char* postmods, Sp2Cell* operands, Sp2Cell* modifiers) {
    if (row < 0 || row >= kSp2CfOpcodeCount) sp2_error(ctx, "INT025", "internal error");
    const Sp2CfOpcode& r = cfRow(row);
    const char* post = postmods ? postmods : "";
    if (cfOp(ctx, r) == -1)
        sp2_error(ctx, "ASICNF", "opcode '%s' is not available on '%s'", r.name, sp2_chip_name(ctx));
    uint32_t w[2] = {0, 0};
    // Set when encExecAlu has already emitted an extended pair that carries the barrier for this
    // statement.
    bool ext = false;
    switch (cfClass(r)) {
        case 0:
            if (operandCount(operands) > 0) sp2_error(ctx, "OPPARM", "too many parameters for '%s'", r.name);
            encCfMods(ctx, row, post, modifiers, w);
            break;
        case 1:
        case 2:
        case 6:
        case 13:
            encCfMods(ctx, row, post, modifiers, w);
            // The modifiers fill the word while the target only records a fixup, so the two calls
            // touch different parts of the instruction.
            encCfTarget(ctx, row, operands);
            break;
        case 3:
            encCfMods(ctx, row, post, modifiers, w);
            encWaitAck(ctx, row, operands, w);
            break;
        case 5:
            encCfMods(ctx, row, post, modifiers, w);
            encExecClause(ctx, row, operands);
            break;
        case 4:
        case 10: ext = encExecAlu(ctx, row, post, operands, modifiers, w); break;
        case 7: encExport(ctx, row, post, operands, modifiers, w); break;
        case 8:
        case 9: encMemExport(ctx, row, post, operands, modifiers, w); break;
        case 11:
        case 12: encRatExport(ctx, row, post, operands, modifiers, w); break;
        default: sp2_error(ctx, "INT025", "internal error");
    }
    const IsaFieldCodec& k = sp2_codec(ctx);
    // The barrier is on unless 'n' asks otherwise. After an extended pair it is left at 0 in the
    // main word, and 'b' below is ignored for the same reason.
    if (!ext) k.Set(IsaField::CF_BARRIER, w, 1);
    // Letters are applied from left to right, so the last of several 'b' and 'n' decides. Which
    // letters are allowed was settled by the class encoder, which is why unknown ones are passed
    // over silently here.
    for (const char* p = post; *p; ++p) {
        switch (*p) {
            case 'b':
                if (!ext) k.Set(IsaField::CF_BARRIER, w, 1);
                break;
            case 'n': k.Set(IsaField::CF_BARRIER, w, 0); break;
            case 'e': k.Set(IsaField::CF_END_OF_PROGRAM, w, 1); break;
            case 'v': k.Set(IsaField::CF_VALID_PIXEL_MODE, w, 1); break;
            case 'w': k.Set(IsaField::CF_WHOLE_QUAD_MODE, w, 1); break;
            default: break;
        }
    }
    sp2_clause_append_words(ctx, w, 2);
}

// Printer -----------------------------------------------------------------------------

namespace {

// Writes modifiers in the syntax that encCfMods reads. The meaning of the constant field depends
// on the class, loop constant or boolean, and a condition on a loop or jumptable opcode is shown
// as invalid because the encoder refuses to create one.
void printCfMods(Sp2Context* ctx, const Sp2CfOpcode& r, const uint32_t* w) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    const uint32_t cls = cfClass(r);
    const uint32_t pop = k.Get(IsaField::CF_POP_COUNT, w);
    const uint32_t cond = k.Get(IsaField::CF_COND, w);
    const uint32_t cfConst = k.Get(IsaField::CF_CF_CONST, w);
    if (pop) sp2_listing_printf(ctx, " pop:%u", pop);
    if (sp2_is_pikx(ctx) && (r.flags & kSp2CfGsEmit)) sp2_listing_printf(ctx, " stream:%u", sp2_get_bits(w[1], 10, 6));
    if (cls == 13) {
        if (cond) sp2_listing_printf(ctx, " invalid_condition");
        // Inverse of the encoder's select: 0 to 3 a loop constant component, 4 and 5 the relative
        // index. 6 and 7 fit in the three bits but have no source form.
        const uint32_t sel = sp2_get_bits(w[0], 24, 3);
        if (sel < 4)
            sp2_listing_printf(ctx, " loopconst:%u loopcomp:%u", cfConst, sel);
        else if (sel < 6)
            sp2_listing_printf(ctx, " cfrel:%u", sel - 4);
        else
            sp2_listing_printf(ctx, " invalid_jumpsel");
    } else if (cls == 2) {
        if (cond) sp2_listing_printf(ctx, " invalid_condition");
        sp2_listing_printf(ctx, " loopconst:%u", cfConst);
    } else if (cond == 1) {
        sp2_listing_printf(ctx, " never");
    } else if (cond == 2) {
        sp2_listing_printf(ctx, " true:%u", cfConst);
    } else if (cond == 3) {
        sp2_listing_printf(ctx, " false:%u", cfConst);
    }
}

void printFetchClauseCf(Sp2Context* ctx, const uint32_t* w) {
    const uint32_t addr = sp2_codec(ctx).Get(IsaField::CF_ADDR, w);
    uint32_t count = sp2_codec(ctx).Get(IsaField::CF_COUNT, w);
    // On chips before PIKx with a fetch length of 16, the count has a fourth bit kept apart in bit
    // 19 of w[1]. A count field of 7 with that bit set gives 15, thus 16 fetches.
    if (!sp2_is_pikx(ctx) && sp2_cap(ctx, kAsicFetchlen) == 16) count |= sp2_get_bits(w[1], 19, 1) << 3;
    sp2_listing_printf(ctx, " fetch_%04X", addr);
    // The field holds the length less one. Registering the reference tells the disassembler that a
    // clause of this length and class starts at addr; the ALU printer does the same with class 4.
    sp2dis_add_clause_ref(ctx, addr, count + 1, 5);
}

void printAluClauseCf(Sp2Context* ctx, const uint32_t* w) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    const uint32_t addr = k.Get(IsaField::CF_ALU_ADDR, w);
    sp2_listing_printf(ctx, " alu_%04X", addr);
    const IsaField modeF[2] = {IsaField::CF_ALU_KCACHE_MODE0, IsaField::CF_ALU_KCACHE_MODE1};
    const IsaField bankF[2] = {IsaField::CF_ALU_KCACHE_BANK0, IsaField::CF_ALU_KCACHE_BANK1};
    const IsaField addrF[2] = {IsaField::CF_ALU_KCACHE_ADDR0, IsaField::CF_ALU_KCACHE_ADDR1};
    for (int x = 0; x < 2; ++x) {
        // Only locked windows are printed, and the bank is shown even when it is 0 because the
        // encoder insists on one. The address is left out when 0, its default.
        const uint32_t mode = k.Get(modeF[x], w);
        if (!mode) continue;
        sp2_listing_printf(ctx, " lock:%d bank:%u", x, k.Get(bankF[x], w));
        if (k.Get(addrF[x], w)) sp2_listing_printf(ctx, " addr:%u", k.Get(addrF[x], w));
        if (mode == 3) sp2_listing_printf(ctx, " loop");
        if (mode == 2) sp2_listing_printf(ctx, " lock2");
    }
    if (sp2_get_bits(w[1], kAltConstBit, 1)) sp2_listing_printf(ctx, " altconst");
    sp2dis_add_clause_ref(ctx, addr, k.Get(IsaField::CF_ALU_COUNT, w) + 1, 4);
}

void printAluExtCf(Sp2Context* ctx, const uint32_t* w) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    uint32_t idx[4];
    // Must use the same bit positions as the encoder: two bits per window from bit 4 of w[0].
    for (int x = 0; x < 4; ++x) idx[x] = sp2_get_bits(w[0], 4 + 2 * x, 2);
    // Windows 0 and 1 have only an index in this pair; their bank and mode are in the main ALU
    // word. They appear here as a lock with 'rel' alone, a form that the extended statement
    // accepts.
    for (int x = 0; x < 2; ++x)
        if (idx[x]) sp2_listing_printf(ctx, " lock:%d rel:%u", x, idx[x] - 1);
    const uint32_t mode[2] = {k.Get(IsaField::CF_ALU_KCACHE_MODE0, w), k.Get(IsaField::CF_ALU_KCACHE_MODE1, w)};
    const uint32_t bank[2] = {k.Get(IsaField::CF_ALU_KCACHE_BANK0, w), k.Get(IsaField::CF_ALU_KCACHE_BANK1, w)};
    const uint32_t addr[2] = {k.Get(IsaField::CF_ALU_KCACHE_ADDR0, w), k.Get(IsaField::CF_ALU_KCACHE_ADDR1, w)};
    // The two lock slots hold windows 2 and 3, hence x + 2 for the printed number and for the
    // index.
    for (int x = 0; x < 2; ++x) {
        if (!mode[x]) continue;
        sp2_listing_printf(ctx, " lock:%d bank:%u", x + 2, bank[x]);
        if (addr[x]) sp2_listing_printf(ctx, " addr:%u", addr[x]);
        if (mode[x] == 3) sp2_listing_printf(ctx, " loop");
        if (mode[x] == 2) sp2_listing_printf(ctx, " lock2");
        if (idx[x + 2]) sp2_listing_printf(ctx, " rel:%u", idx[x + 2] - 1);
    }
}

void printGprRef(Sp2Context* ctx, const uint32_t* w) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    sp2_listing_printf(ctx, "r%u", k.Get(IsaField::CF_EXPORT_RW_GPR, w));
    if (sp2_get_bits(w[0], kExportRelBit, 1)) sp2_listing_printf(ctx, "[loop]");
}

void printCompMask(Sp2Context* ctx, const uint32_t* w) {
    const uint32_t m = sp2_codec(ctx).Get(IsaField::CF_EXPORT_COMP_MASK, w);
    // Room for the dot, four letters and the terminating zero. Masked components become '_', so
    // mask 5 prints as ".x_z_".
    char s[6] = {'.', 0, 0, 0, 0, 0};
    for (int c = 0; c < 4; ++c) s[1 + c] = (m >> c) & 1 ? "xyzw"[c] : '_';
    sp2_listing_printf(ctx, "%s", s);
}

void printExport(Sp2Context* ctx, const uint32_t* w) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    const uint32_t type = k.Get(IsaField::CF_EXPORT_TYPE, w);
    const uint32_t base = k.Get(IsaField::CF_EXPORT_ARRAY_BASE, w);
    if (type == 0) {
        // Undoes the numbering of encExport. pixelz is tested first, then bases 0 to 7 for plain
        // and 16 to 23 for fogged colour targets; other bases are printed as invalid instead of
        // stopping the listing.
        if (base == 61)
            sp2_listing_printf(ctx, " pixelz");
        else if (base <= 7)
            sp2_listing_printf(ctx, " pixel%u", base);
        else if (base >= 16 && base <= 23)
            sp2_listing_printf(ctx, " pixelf%u", base - 16);
        else
            sp2_listing_printf(ctx, " invalid_pixbuf_%u", base);
    } else if (type == 1) {
        // Signed arithmetic is needed, as a base below 60 would wrap around if subtracted as
        // unsigned.
        sp2_listing_printf(ctx, " pos%d", static_cast<int>(base) - 60);
    } else if (type == 2) {
        sp2_listing_printf(ctx, " param%u", base);
    } else {
        sp2_listing_printf(ctx, " invalid_type_%u", type);
    }
    const uint32_t sel[4] = {k.Get(IsaField::CF_EXPORT_SRC_SEL_X, w), k.Get(IsaField::CF_EXPORT_SRC_SEL_Y, w),
                             k.Get(IsaField::CF_EXPORT_SRC_SEL_Z, w), k.Get(IsaField::CF_EXPORT_SRC_SEL_W, w)};
    // The selectors were already merged with the target's swizzle during encoding, so the combined
    // result is printed on the target and the source register follows without a swizzle.
    sp2_listing_printf(ctx, ".%c%c%c%c, ", selLetter(sel[0]), selLetter(sel[1]), selLetter(sel[2]), selLetter(sel[3]));
    printGprRef(ctx, w);
    const uint32_t burst = k.Get(IsaField::CF_EXPORT_BURST_COUNT, w);
    if (burst) sp2_listing_printf(ctx, " burst:%u", burst + 1);
}

void printMemExport(Sp2Context* ctx, const uint32_t* w) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    const uint32_t type = k.Get(IsaField::CF_EXPORT_TYPE, w);
    const bool smx = sp2_cap(ctx, kAsicSmxread) != 0;
    // Type values 2 and 3 stand for both reads and acknowledged writes. They are taken as reads on
    // chips with the SMX read capability and as 'ack' on the others.
    const bool read = smx && type >= 2;
    const bool ack = !smx && type >= 2;
    const bool indexed = type == 1 || type == 3;
    const uint32_t base = k.Get(IsaField::CF_EXPORT_ARRAY_BASE, w);
    // Writes put the offset before the register and reads after it, the order by which
    // encMemExport recognises the direction.
    if (!read)
        sp2_listing_printf(ctx, " %u, ", base);
    else
        sp2_listing_printf(ctx, " ");
    printGprRef(ctx, w);
    printCompMask(ctx, w);
    if (read) sp2_listing_printf(ctx, ", %u", base);
    const uint32_t arraySize = k.Get(IsaField::CF_EXPORT_ARRAY_SIZE, w);
    // 0xFFF and, below, an element size field of 3 are the encoded defaults of 4096 and 4, so
    // leaving them out loses nothing when the listing is read back.
    if (arraySize != 0xFFF) sp2_listing_printf(ctx, " arraysize:%u", arraySize + 1);
    const uint32_t elem = k.Get(IsaField::CF_EXPORT_ELEM_SIZE, w);
    if (elem != 3) sp2_listing_printf(ctx, " elemsize:%u", elem + 1);
    if (indexed) sp2_listing_printf(ctx, " index:r%u", k.Get(IsaField::CF_EXPORT_INDEX_GPR, w));
    const uint32_t burst = k.Get(IsaField::CF_EXPORT_BURST_COUNT, w);
    if (burst) sp2_listing_printf(ctx, " burst:%u", burst + 1);
    if (ack) sp2_listing_printf(ctx, " ack");
    if (sp2_is_pikx(ctx) && sp2_get_bits(w[1], kMarkBit, 1)) sp2_listing_printf(ctx, " mark");
}

void printRatExport(Sp2Context* ctx, const Sp2CfOpcode& r, const uint32_t* w) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    const uint32_t cls = cfClass(r);
    const uint32_t type = k.Get(IsaField::CF_EXPORT_TYPE, w);
    sp2_listing_printf(ctx, " %u, ", sp2_get_bits(w[0], 4, 6));
    sp2_listing_printf(ctx, " %u, ", sp2_get_bits(w[0], 0, 4));
    printGprRef(ctx, w);
    printCompMask(ctx, w);
    // Can be -1 when the field is 0, a value that the encoder does not produce. It is signed so
    // that this is printed as it is.
    const int cfrel = static_cast<int>(sp2_get_bits(w[0], 11, 2)) - 1;
    if (cfrel != 0) sp2_listing_printf(ctx, " cfrel:%d", cfrel);
    const uint32_t elem = k.Get(IsaField::CF_EXPORT_ELEM_SIZE, w);
    // The encoded default differs by class: 0 (size 1) for the combined form, 3 (size 4) for the
    // indexed one.
    if (elem != (cls == 12 ? 0u : 3u)) sp2_listing_printf(ctx, " elemsize:%u", elem + 1);
    if (type == 1 || type == 3) sp2_listing_printf(ctx, " index:r%u", k.Get(IsaField::CF_EXPORT_INDEX_GPR, w));
    const uint32_t burst = k.Get(IsaField::CF_EXPORT_BURST_COUNT, w);
    if (burst) sp2_listing_printf(ctx, " burst:%u", burst + 1);
    if (type == 2 || type == 3) sp2_listing_printf(ctx, " ack");
    if (sp2_get_bits(w[1], kMarkBit, 1)) sp2_listing_printf(ctx, " mark");
    // The encoder refuses this combination, so it turns up only in words that came from elsewhere.
    // It is flagged in the text and the listing goes on.
    if (cls == 11 && !(type == 1 || type == 3)) sp2_listing_printf(ctx, " // invalid: RAT opcodes need an index");
}

// Lists the classes whose words use the export layout. The main printer needs this to leave out
// the whole-quad suffix on PIKx.
bool isExportClass(uint32_t cls) { return cls == 7 || cls == 8 || cls == 9 || cls == 11 || cls == 12; }

} // namespace

void sp2_print_cf_instruction(Sp2Context* ctx, const uint32_t* w, uint32_t byteAddress, int flags) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    const bool pikx = sp2_is_pikx(ctx);
    const uint32_t inst = k.Get(IsaField::CF_CF_INST, w);
    // ALU clause words have their own opcode field. Read through the general field, they show up
    // as values from 0x80 on PIKx and from 0x40 on other chips, so this test picks the field to
    // decode.
    const bool aluForm = inst >= (pikx ? 0x80u : 0x40u);
    int row = -1;
    if (aluForm) {
        const uint32_t op = k.Get(IsaField::CF_ALU_CF_INST, w);
        // The two opcode spaces are searched apart, since the same number may occur in both. The
        // first matching row wins, so table order decides between rows with equal opcodes. Class
        // 10 is considered on PIKx only.
        for (int i = 0; i < kSp2CfOpcodeCount && row < 0; ++i) {
            const uint32_t cls = cfClass(kSp2CfOpcodes[i]);
            if ((cls == 4 || (pikx && cls == 10)) && cfOp(ctx, kSp2CfOpcodes[i]) == static_cast<int32_t>(op)) row = i;
        }
    } else {
        for (int i = 0; i < kSp2CfOpcodeCount && row < 0; ++i) {
            const uint32_t cls = cfClass(kSp2CfOpcodes[i]);
            if (cls != 4 && cls != 10 && cfOp(ctx, kSp2CfOpcodes[i]) == static_cast<int32_t>(inst)) row = i;
        }
    }
    if (row < 0) {
        sp2_listing_printf(ctx, "  cf_op %u", inst);
    } else {
        const Sp2CfOpcode& r = kSp2CfOpcodes[row];
        const uint32_t cls = cfClass(r);
        const bool exportForm = isExportClass(cls);
        sp2_listing_printf(ctx, "  %s", r.name);
        std::string suffix;
        // Suffix letters match the postmods of sp2_enc_cf. The barrier is on by default, so only
        // its absence is shown, as 'n'.
        if (k.Get(IsaField::CF_WHOLE_QUAD_MODE, w) && !(pikx && exportForm)) suffix += 'w';
        // 'v' and 'e' are skipped for ALU words, for which the encoder does not accept these
        // letters.
        if (!aluForm && k.Get(IsaField::CF_VALID_PIXEL_MODE, w)) suffix += 'v';
        if (!k.Get(IsaField::CF_BARRIER, w)) suffix += 'n';
        if (!aluForm && k.Get(IsaField::CF_END_OF_PROGRAM, w)) suffix += 'e';
        if (!suffix.empty()) sp2_listing_printf(ctx, "_%s", suffix.c_str());
        switch (cls) {
            case 0: printCfMods(ctx, r, w); break;
            case 1:
            case 2:
            case 6:
            case 13:
                // Masked to 24 bits because a jumptable word keeps its index select in bits 24 to
                // 26, which printCfMods shows separately.
                sp2_listing_printf(ctx, " label_%04X", w[0] & 0xFFFFFF);
                printCfMods(ctx, r, w);
                break;
            case 3:
                // Tests the whole word and not just the address field, so a stray bit anywhere in
                // w[0] is reported as invalid.
                if (w[0] <= 3)
                    sp2_listing_printf(ctx, " %u", w[0]);
                else
                    sp2_listing_printf(ctx, " invalid_ack_cnt");
                printCfMods(ctx, r, w);
                break;
            case 4: printAluClauseCf(ctx, w); break;
            case 5:
                printFetchClauseCf(ctx, w);
                printCfMods(ctx, r, w);
                break;
            case 7: printExport(ctx, w); break;
            case 8:
            case 9: printMemExport(ctx, w); break;
            case 10: printAluExtCf(ctx, w); break;
            case 11:
            case 12: printRatExport(ctx, r, w); break;
            default: sp2_error(ctx, "INT025", "internal error");
        }
    }
    // Bit 1 of flags asks for bare statements: the line ends here. Otherwise it is padded to
    // column 60 and followed by the byte address and both raw words as a comment.
    if (flags & 2) {
        sp2_listing_printf(ctx, "\n");
        return;
    }
    sp2_listing_pad(60, ctx);
    sp2_listing_printf(ctx, "// %08X: %08X %08X\n", byteAddress, w[0], w[1]);
}

} // namespace tevcl::sp2
