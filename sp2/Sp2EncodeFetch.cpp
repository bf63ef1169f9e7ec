// Fetch statements (vertex and semantic fetches, memory reads, data-share accesses,
// texture instructions, global data share) and the printer of one fetch instruction.
#include "sp2/Sp2ChipTables.h"
#include "sp2/Sp2EncodeCommon.h"
#include "sp2/Sp2OpcodeTables.h"

namespace tevcl::sp2 {

using namespace enc;

namespace {

// Turns a parsed fetch statement into instruction words, and turns such words back into listing
// text. sp2_enc_fetch picks the opcode row, zeroes a four-word buffer and hands it to the encoder
// for the row's class. That encoder checks post-modifiers, modifiers and operands, raises register
// counts in the shared shader record and fills the bit fields, after which the words join the
// clause. sp2_print_fetch_clause goes the other way: it finds the row from the opcode bits and
// calls the matching printer. Both sides have to agree on biases and defaults, since many default
// values are left out of the listing.
constexpr uint32_t kAbsent = 0xFFFF;

// The low byte of the result is the instruction number. The bits above it depend on the class:
// from bit 8 they hold a memory operation, a texture variant or a GDS operation, and for GDS rows
// bits 16 to 19 and 20 to 23 hold the source and return counts. kAbsent in the chosen column marks
// an opcode that the selected chip lacks.
uint32_t fetchOp(Sp2Context* ctx, const Sp2FetchOpcode& r) { return sp2_is_pikx(ctx) ? r.opPikx : r.op; }

// Fetch-word bits that no codec field names.
constexpr int kVtxAltConstBit = 20; // w2
// Holds the buffrel value plus one, so 0 and 1 are stored as 1 and 2.
constexpr int kVtxBuffRelBit = 21;  // w2, two bits
// Shared by three uses: the variant of the opcode row, the gather channel and fracmode.
constexpr int kTexVariantBit = 5;   // w0, two bits
constexpr int kTexAltConstBit = 24; // w0
// Biased by one like buffrel, as is the sampler field after it; both are written only when
// sp2_is_pikx holds.
constexpr int kTexRsrcRelBit = 25;  // w0, two bits
constexpr int kTexSmplRelBit = 27;  // w0, two bits

// A component that was left out is written as masked, so a target of r1.xy** gets the mask
// selector for z and w. The data share write and GDS encoders use the same mapping for their
// sources.
uint32_t dstSel(uint32_t sel) { return sel == kSelStar ? kSelMasked : sel; }

// A register with exactly one component x..w (the others "*"); returns its selector.
uint32_t singleComponent(const GprInfo& g, int* count) {
    // With no named component the result is 0, the same as for x, and with several it is the last
    // one found, so callers have to test the count before they use the selector. For *z** the
    // count is 1 and the result 2.
    uint32_t sel = 0;
    *count = 0;
    for (int c = 0; c < 4; ++c) {
        if (regSel(g.words[c]) == kSelStar) continue;
        ++*count;
        sel = regSel(g.words[c]);
    }
    return sel;
}

// Unpacks a register cell without checking it, for callers that have their own component rules or
// messages. Class, addressing and index come from slot 0 alone, so they speak for the other slots
// only once sameRegister has passed. The cell must already be known to be a register.
GprInfo wordsOf(const Sp2Cell* v) {
    GprInfo g{};
    for (int c = 0; c < 4; ++c) g.words[c] = v->reg(0, c);
    g.cls = regClass(g.words[0]);
    g.rel = regRel(g.words[0]);
    g.index = g.words[0] & kRegIndexMask;
    return g;
}

// Collects the modifiers into locals, checks the source index and then the destination, and fills
// words 0 to 2. The vertex and semantic forms part at the destination: a GPR raises gpr_count and
// is written as an index with a loop flag, whereas a semantic ID touches no register count and
// accepts no addressing.
void encVfetch(Sp2Context* ctx, const Sp2FetchOpcode& r, const char* post, Sp2Cell* ops, Sp2Cell* mods, uint32_t* w) {
    const bool semantic = r.cls == 1;
    const bool pikx = sp2_is_pikx(ctx);
    operandCountExactly(ctx, ops, 2, r.name);
    bool useConst = false, mega = false, wq = false;
    // Letters may come in any order and may repeat, since each one just sets a flag: "cm" and "mc"
    // encode alike.
    for (const char* p = post; *p; ++p) {
        if (*p == 'c')
            useConst = true;
        else if (*p == 'm')
            mega = true;
        else if (*p == 'w')
            wq = true;
        else
            sp2_error(ctx, "VCPOST", "unrecognized fetch post-mod '%c'", *p);
    }
    // Minus one means not given. Neither accepted range contains it, so the tests after the loop
    // can tell a missing modifier from buffer:0.
    int buffer = -1, count = -1;
    uint32_t buffrel = 0, offset = 0, fetchType = 0;
    bool altconst = false, nostride = false, haveFormat = false;
    uint32_t dataFormat = 0, compFormat = 0, endian = 0, numFormat = 0, srf = 0;
    // Modifiers that take an operand are matched first. Whatever is left and still has an operand
    // is rejected before the flag names are tried, so altconst with an operand is an error and not
    // a silently accepted flag. A modifier given twice keeps its last value.
    for (int i = 0; i < modifierCount(mods); ++i) {
        Sp2Cell* mod = modifierAt(mods, i);
        if (is(mod, "buffer")) {
            buffer = sp2_check_mod_operand(ctx, mod, 0, 255);
        } else if (is(mod, "buffrel")) {
            // The field is written only for pikx chips, so without this error the modifier would
            // be dropped from the encoding unnoticed on the others.
            if (!pikx)
                sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support '%s'", sp2_chip_name(ctx), modName(mod));
            buffrel = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 1));
        } else if (is(mod, "count")) {
            count = sp2_check_mod_operand(ctx, mod, 1, 64);
        } else if (is(mod, "offset")) {
            offset = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 65535));
        } else if (is(mod, "format")) {
            // The post-modifier letters have been read completely by now, so useConst is final and
            // the conflict is found here at once.
            if (useConst) sp2_error(ctx, "VTXFMT", "since 'c' post-mod was specified, 'format' is not legal");
            if (!modHasOperand(mod)) sp2_error(ctx, "OPMODS", "mod '%s' needs an operand", modName(mod));
            Sp2Cell* f = mod->child(1);
            if (f->tag != Sp2CellType::FORMAT_CONSTANT)
                sp2_error(ctx, "VTXFMT", "'format' mod requires format constants");
            // Each constant carries its group in the upper 16 bits and its number in the lower 16,
            // so the list may name the groups in any order. For example, 0x30002 is group 3,
            // number 2, and sets numFormat to 2. If two constants belong to the same group, the
            // later one stands.
            for (int e = 0; e < f->count; ++e) {
                const uint32_t v = static_cast<uint32_t>(f->slots[e].w0);
                const uint32_t n = v & 0xFFFF;
                switch (v >> 16) {
                    case 0:
                        dataFormat = n;
                        // Tracked apart from dataFormat because 0 is also its starting value. Only
                        // group 0 sets it, so a list with nothing but an endian or number format
                        // still fails the requirement after the loop.
                        haveFormat = true;
                        break;
                    case 1:
                        // The component format has one bit; a wider value would reach SRF_MODE_ALL.
                        if (n > 1)
                            sp2_error(ctx, "VTXFMT", "component format %u is not supported by fetch instructions", n);
                        compFormat = n;
                        break;
                    case 2: endian = n; break;
                    case 3: numFormat = n; break;
                    case 4: srf = n; break;
                    default: sp2_error(ctx, "INT020", "internal error");
                }
            }
        } else if (modHasOperand(mod)) {
            sp2_error(ctx, "OPMODS", "fetch mod '%s' does not accept operands", modName(mod));
        } else if (is(mod, "altconst")) {
            altconst = true;
        } else if (is(mod, "instancedata")) {
            // Shares one field with noindexoffset; if both are given, the later one stands.
            fetchType = 1;
        } else if (is(mod, "noindexoffset")) {
            fetchType = 2;
        } else if (is(mod, "nostride")) {
            nostride = true;
        } else {
            sp2_error(ctx, "OPMODS", "unknown mod '%s' for a fetch instruction", modName(mod));
        }
    }
    // Later steps depend on these two tests: buffer becomes an array index, and count has one
    // subtracted before it is stored as an unsigned value.
    if (buffer < 0) sp2_error(ctx, "OPMODS", "mod 'buffer' is required for fetch opcodes");
    if (count < 0) sp2_error(ctx, "OPMODS", "mod 'count' is required for fetch opcodes");
    if (!useConst && !haveFormat)
        sp2_error(ctx, "OPMODS", "mod 'format' is required for fetch opcodes without 'c' post-mod");
    if (useConst) dataFormat = 0;
    Sp2ShaderRecord& s = sp2_gen(ctx).cur;
    // Index.
    Sp2Cell* iv = operandAt(ops, 1);
    if (!isReg(iv) || iv->count != 1) sp2_error(ctx, "VFETCH", "vertex fetch index has to be supplied in a register");
    GprInfo idx = wordsOf(iv);
    int n = 0;
    const uint32_t isel = singleComponent(idx, &n);
    // The component has to sit in the first slot, because the class, addressing and sign checks
    // below read slot 0. r2.y passes with selector 1, while the constant and mask selectors lie
    // above 3 and fail.
    if (n != 1 || isel > 3 || regSel(idx.words[0]) == kSelStar)
        sp2_error(ctx, "VFETCH", "vertex fetch index must be sourced from .x, .y, .z or .w");
    if (idx.cls != kClassR) sp2_error(ctx, "VFETCH", "vertex fetch index must be sourced from a regular GPR (rX)");
    if (idx.rel != kRelNone && idx.rel != kRelLoop)
        sp2_error(ctx, "VFETCH", "vertex fetch index GPR address modes other than [loop] are not allowed");
    if (idx.words[0] & (kRegNeg | kRegAbs)) sp2_error(ctx, "VFETCH", "vertex fetch index cannot use ABS or NEG");
    if (idx.index > kMaxGprIndex)
        sp2_error(ctx, "VFETCH", "register index %u out of range (accepted 0..%u)", idx.index, kMaxGprIndex);
    // Counts are one past the highest index in use: an index in r7 needs a gpr_count of at least
    // 8.
    raise(s.gpr_count, idx.index + 1);
    // Target.
    Sp2Cell* tv = operandAt(ops, 0);
    const char* kind = semantic ? "semantic" : "vertex";
    if (!isReg(tv) || tv->count != 1)
        sp2_error(ctx, "VFETCH", "%s fetch destination has to be a %s", kind, semantic ? "semantic ID" : "GPR");
    // Sets one bit and keeps the others, so whatever else is recorded for this buffer survives and
    // a second fetch from it changes nothing.
    s.input_used[static_cast<size_t>(buffer)] |= 2;
    if (!sameRegister(tv))
        sp2_error(ctx, "VFETCH", "all destinations of a %s fetch have to be in the same %s", kind,
                  semantic ? "semantic" : "GPR");
    // From here the target is judged by slot 0, which is valid for the four slots because
    // sameRegister has just passed.
    GprInfo dst = wordsOf(tv);
    if (dst.words[0] & (kRegNeg | kRegAbs)) sp2_error(ctx, "VFETCH", "fetch destination cannot use ABS or NEG");
    const IsaFieldCodec& k = sp2_codec(ctx);
    if (!semantic) {
        if (dst.cls != kClassR) sp2_error(ctx, "VFETCH", "vertex fetch must use a regular GPR (rX) as target");
        if (dst.rel != kRelNone && dst.rel != kRelLoop)
            sp2_error(ctx, "VFETCH", "vertex fetch target GPR address modes other than [loop] are not allowed");
        if (dst.index > kMaxGprIndex)
            sp2_error(ctx, "VFETCH", "register index %u out of range (accepted 0..%u)", dst.index, kMaxGprIndex);
        raise(s.gpr_count, dst.index + 1);
        k.Set(IsaField::VTX_DST_GPR, w, dst.index);
        // The addressing has been narrowed to none or loop above, so a single flag can hold it.
        k.Set(IsaField::VTX_DST_REL, w, dst.rel == kRelLoop ? 1 : 0);
    } else {
        if (dst.cls != kClassS) sp2_error(ctx, "VFETCH", "semantic fetch must use a semantic ID as target");
        if (dst.rel != kRelNone) sp2_error(ctx, "VFETCH", "semantic fetch target address modes are not allowed");
        // A wider number would run into the destination selects.
        if (dst.index > 255) sp2_error(ctx, "VFETCH", "semantic ID %u out of range (accepted 0..255)", dst.index);
        k.Set(IsaField::VTX_SEMANTIC_ID, w, dst.index);
    }
    // The mask keeps the class-dependent upper bits of the op value out of the instruction number.
    k.Set(IsaField::VTX_VTX_INST, w, fetchOp(ctx, r) & 0xFF);
    k.Set(IsaField::VTX_FETCH_TYPE, w, fetchType);
    k.Set(IsaField::VTX_FETCH_WHOLE_QUAD, w, wq ? 1 : 0);
    k.Set(IsaField::VTX_BUFFER_ID, w, static_cast<uint32_t>(buffer));
    k.Set(IsaField::VTX_SRC_GPR, w, idx.index);
    k.Set(IsaField::VTX_SRC_REL, w, idx.rel == kRelLoop ? 1 : 0);
    k.Set(IsaField::VTX_SRC_SEL_X, w, isel);
    // Stored as count minus one, which maps the accepted 1..64 to 0..63: count:16 is written as
    // 15, and printVfetch adds the one back.
    k.Set(IsaField::VTX_MEGA_FETCH_COUNT, w, static_cast<uint32_t>(count - 1));
    k.Set(IsaField::VTX_DST_SEL_X, w, dstSel(regSel(dst.words[0])));
    k.Set(IsaField::VTX_DST_SEL_Y, w, dstSel(regSel(dst.words[1])));
    k.Set(IsaField::VTX_DST_SEL_Z, w, dstSel(regSel(dst.words[2])));
    k.Set(IsaField::VTX_DST_SEL_W, w, dstSel(regSel(dst.words[3])));
    k.Set(IsaField::VTX_USE_CONST_FIELDS, w, useConst ? 1 : 0);
    k.Set(IsaField::VTX_DATA_FORMAT, w, dataFormat);
    k.Set(IsaField::VTX_NUM_FORMAT_ALL, w, numFormat);
    k.Set(IsaField::VTX_FORMAT_COMP_ALL, w, compFormat);
    k.Set(IsaField::VTX_SRF_MODE_ALL, w, srf);
    k.Set(IsaField::VTX_OFFSET, w, offset);
    k.Set(IsaField::VTX_ENDIAN_SWAP, w, endian);
    k.Set(IsaField::VTX_CONST_BUF_NO_STRIDE, w, nostride ? 1 : 0);
    k.Set(IsaField::VTX_MEGA_FETCH, w, mega ? 1 : 0);
    // The words start at zero, so the bit needs a write only when it is set.
    if (altconst) sp2_put_bits(&w[2], kVtxAltConstBit, 1, 1);
    // Written even when no buffrel modifier was given, so the default in the word is 1 and not 0.
    // buffrel:1 is written as 2, and printVfetch subtracts the one again.
    if (pikx) sp2_put_bits(&w[2], kVtxBuffRelBit, 2, buffrel + 1);
}

// An index register with one component x..w (mem-read "index" mod).
GprInfo memReadIndex(Sp2Context* ctx, Sp2Cell* mod, uint32_t* sel) {
    if (!modHasOperand(mod)) sp2_error(ctx, "OPMODS", "mod '%s' needs an operand", modName(mod));
    Sp2Cell* v = mod->child(1);
    if (!isReg(v) || v->count != 1) sp2_error(ctx, "MINDEX", "index has to be a register");
    GprInfo g = wordsOf(v);
    int n = 0;
    *sel = singleComponent(g, &n);
    // The next check would reject a mask as well, but with a message about x, y, z and w, so this
    // more exact one has to come first.
    if (n == 1 && *sel == kSelMasked) sp2_error(ctx, "CMPSEL", "component mask (_) not allowed");
    if (n != 1 || *sel > 3) sp2_error(ctx, "MINDEX", "mem-read index must be sourced from .x, .y, .z or .w");
    if (g.cls != kClassR) sp2_error(ctx, "MINDEX", "mem-read index must be sourced from a regular GPR (rX)");
    if (g.rel != kRelNone && g.rel != kRelLoop)
        sp2_error(ctx, "MINDEX", "mem-read index GPR address modes other than [loop] are not allowed");
    if (g.words[0] & (kRegNeg | kRegAbs)) sp2_error(ctx, "MINDEX", "mem-read index cannot use ABS or NEG");
    if (g.index > kMaxGprIndex)
        sp2_error(ctx, "MINDEX", "register index %u out of range (accepted 0..%u)", g.index, kMaxGprIndex);
    // Counting the index register here leaves encMemRead with just its destination to count.
    raise(sp2_gen(ctx).cur.gpr_count, g.index + 1);
    return g;
}

// Encodes a read at a constant integer offset, with an optional index register. Note that the
// capability test runs the other way round from the data share encoders: having kAsicSmxread
// refuses the opcode. Where a modifier is missing, the default applies, and printMemRead leaves
// out those same defaults: element size 4, array size 4096, burst 1 and uncached.
void encMemRead(Sp2Context* ctx, const Sp2FetchOpcode& r, const char* post, Sp2Cell* ops, Sp2Cell* mods, uint32_t* w) {
    if (sp2_cap(ctx, kAsicSmxread))
        sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support memory read ops (use SMX read)",
                  sp2_chip_name(ctx));
    operandCountExactly(ctx, ops, 2, r.name);
    bool wq = false;
    for (const char* p = post; *p; ++p) {
        if (*p == 'w')
            wq = true;
        else
            sp2_error(ctx, "MRPOST", "unrecognized mem-read post-mod '%c'", *p);
    }
    // elemsize and format form a pair from the start, 4 with 35, and have to be changed together.
    uint32_t elemsize = 4, format = 35, arraysize = 4096, burst = 1, isel = 0;
    bool cached = false, indexed = false;
    GprInfo index{};
    for (int i = 0; i < modifierCount(mods); ++i) {
        Sp2Cell* mod = modifierAt(mods, i);
        if (is(mod, "elemsize")) {
            elemsize = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 1, 4));
            // The range check before this still admits 3, hence the separate test.
            if (elemsize == 3) sp2_error(ctx, "MRMODS", "'elemsize' has to be 1, 2 or 4");
            // The data format follows the element size and cannot be chosen separately: 1 gives
            // 14, 2 gives 30 and 4 gives 35. printMemRead tests the same pairs and appends a
            // marker where they disagree, so a change here needs one there.
            format = elemsize == 1 ? 14 : elemsize == 2 ? 30 : 35;
        } else if (is(mod, "arraysize")) {
            arraysize = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 1, 4096));
        } else if (is(mod, "burst")) {
            burst = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 1, 16));
            // burst:1 passes without the capability, because it equals the default and is stored
            // as 0.
            if (burst > 1 && !sp2_cap(ctx, kAsicBurst))
                sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support burst memory read ops",
                          sp2_chip_name(ctx));
        } else if (is(mod, "index")) {
            index = memReadIndex(ctx, mod, &isel);
            indexed = true;
        } else if (modHasOperand(mod)) {
            sp2_error(ctx, "OPMODS", "mem-read mod '%s' does not accept operands", modName(mod));
        } else if (is(mod, "cached")) {
            cached = true;
        } else {
            sp2_error(ctx, "OPMODS", "unknown mod '%s' for a mem-read instruction", modName(mod));
        }
    }
    Sp2Cell* off = operandAt(ops, 1);
    if (!isInt(off) || off->count != 1) sp2_error(ctx, "MEMSRC", "mem-read source has to be an integer");
    // Ruling out negative numbers here is what allows the cast to unsigned when the array base is
    // written.
    if (off->ival(0) < 0 || off->ival(0) > 8191)
        sp2_error(ctx, "MEMSRC", "mem-read source has to be in the 0..8191 range");
    static const RegMsgs msgs = {"MEMDST",
                                 "mem-read target has to be a GPR",
                                 "mem-read op must use a regular GPR (rX) as target",
                                 "all target components of a mem-read op must be in the same GPR",
                                 "mem-read target cannot use ABS or NEG",
                                 "mem-read target GPR address modes other than [loop] are not allowed",
                                 nullptr};
    const GprInfo dst = checkOneGpr(ctx, operandAt(ops, 0), msgs);
    // A burst takes consecutive registers from the target on: r5 with burst:4 reaches r8, so the
    // count rises to 9.
    raise(sp2_gen(ctx).cur.gpr_count, dst.index + burst);
    const IsaFieldCodec& k = sp2_codec(ctx);
    const uint32_t op = fetchOp(ctx, r);
    k.Set(IsaField::MEM_READ_VTX_INST, w, op & 0xFF);
    k.Set(IsaField::MEM_READ_MEM_OP, w, (op >> 8) & 0xFF);
    // Sizes 1, 2 and 4 are stored as 0, 1 and 3. The value 2 is not produced here, and
    // printMemRead reports it as unsupported.
    k.Set(IsaField::MEM_READ_ELEM_SIZE, w, elemsize - 1);
    k.Set(IsaField::MEM_READ_FETCH_WHOLE_QUAD, w, wq ? 1 : 0);
    // The field has the opposite sense of the modifier: a read without 'cached' stores 1.
    k.Set(IsaField::MEM_READ_UNCACHED, w, cached ? 0 : 1);
    // Without an index these fields keep the zeros of the cleared buffer. printMemRead tests the
    // INDEXED flag before it looks at them, so a zero source is not listed as r0.
    if (indexed) {
        k.Set(IsaField::MEM_READ_INDEXED, w, 1);
        k.Set(IsaField::MEM_READ_SRC_GPR, w, index.index);
        k.Set(IsaField::MEM_READ_SRC_REL, w, index.rel == kRelLoop ? 1 : 0);
        k.Set(IsaField::MEM_READ_SRC_SEL_X, w, isel);
    }
    k.Set(IsaField::MEM_READ_MEM_REQ_SIZE, w, 1);
    k.Set(IsaField::MEM_READ_BURST_COUNT, w, burst - 1);
    k.Set(IsaField::MEM_READ_DST_GPR, w, dst.index);
    k.Set(IsaField::MEM_READ_DST_REL, w, dst.rel == kRelLoop ? 1 : 0);
    k.Set(IsaField::MEM_READ_DST_SEL_X, w, dstSel(regSel(dst.words[0])));
    k.Set(IsaField::MEM_READ_DST_SEL_Y, w, dstSel(regSel(dst.words[1])));
    k.Set(IsaField::MEM_READ_DST_SEL_Z, w, dstSel(regSel(dst.words[2])));
    k.Set(IsaField::MEM_READ_DST_SEL_W, w, dstSel(regSel(dst.words[3])));
    k.Set(IsaField::MEM_READ_DATA_FORMAT, w, format);
    k.Set(IsaField::MEM_READ_ARRAY_BASE, w, static_cast<uint32_t>(off->ival(0)));
    // The default of 4096 becomes 0xFFF, the value that printMemRead takes as a sign to print no
    // arraysize.
    k.Set(IsaField::MEM_READ_ARRAY_SIZE, w, arraysize - 1);
    // printMemRead expects this flag on the same chips and lists missing_megafetch_flag when it is
    // clear.
    if (!sp2_is_pikx(ctx)) k.Set(IsaField::MEM_READ_MEGA_FETCH, w, 1);
}

// Folds class and addressing into one code: 2 for a global register, 1 for [loop] and 0 for a
// plain GPR. Testing the class first loses nothing, because a global register with addressing has
// been rejected before this is called. The printers undo it with gprLetter and a test for 1.
uint32_t dsRel(const GprInfo& g) { return g.cls == kClassG ? 2 : g.rel == kRelLoop ? 1 : 0; }

// n is the number of consecutive registers touched. Regular and global registers are counted
// apart: g3 with n = 2 raises global_count to 5 and leaves gpr_count as it was.
void raiseCount(Sp2Context* ctx, const GprInfo& g, uint32_t n) {
    Sp2ShaderRecord& s = sp2_gen(ctx).cur;
    if (g.cls == kClassG)
        raise(s.global_count, g.index + n);
    else
        raise(s.gpr_count, g.index + n);
}

// Result of dsModifiers for both directions. Members that belong to the other direction keep their
// defaults, so a write sees offset 0 and a read sees no stride.
struct DsMods {
    uint32_t burst = 1, stride = 0, offset = 0, readMode = 0;
    bool haveStride = false, threadrel = false, waterfall = false, broadcast = false;
};

// Parses the modifiers of reads and writes in one loop, with write deciding which names are known.
// A name from the other direction falls through to the general errors: stride:16 on a read is
// reported as not accepting operands, and threadrel on a read as unknown.
DsMods dsModifiers(Sp2Context* ctx, Sp2Cell* mods, bool write) {
    DsMods m;
    for (int i = 0; i < modifierCount(mods); ++i) {
        Sp2Cell* mod = modifierAt(mods, i);
        if (is(mod, "burst")) {
            m.burst = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 1, 16));
            if (m.burst > 1 && !sp2_cap(ctx, kAsicBurst))
                sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support burst data share ops",
                          sp2_chip_name(ctx));
        } else if (write && is(mod, "stride")) {
            m.stride = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 4, 64));
            // The range alone would let 6 or 10 through; together the two checks leave 4, 8, 12
            // and so on up to 64.
            if (m.stride % 4) sp2_error(ctx, "DSMODS", "data share stride has to be divisible by 4");
            m.haveStride = true;
        } else if (!write && is(mod, "offset")) {
            m.offset = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 63));
        } else if (modHasOperand(mod)) {
            sp2_error(ctx, "OPMODS", "data share mod '%s' does not accept operands", modName(mod));
        } else if (write && is(mod, "threadrel")) {
            m.threadrel = true;
        } else if (!write && is(mod, "waterfall")) {
            m.waterfall = true;
        } else if (!write && is(mod, "broadcast")) {
            m.broadcast = true;
        } else if (!write && is(mod, "fft")) {
            // fft and dword write the same member, so the later of the two stands.
            m.readMode = 1;
        } else if (!write && is(mod, "dword")) {
            m.readMode = 2;
        } else {
            sp2_error(ctx, "OPMODS", "unknown mod '%s' for a data share instruction", modName(mod));
        }
    }
    // Tested after the loop so that the order in which the two flags appear does not matter.
    if (m.waterfall && m.broadcast)
        sp2_error(ctx, "DSMODS", "'waterfall' and 'broadcast' cannot be used simultaneously in a data share read");
    return m;
}

// The target is a constant index and the source a register, so here the register checks apply to
// the second operand. The index goes into the low bits of word 1 and the burst into word 2. Source
// components pass through dstSel, so those left out are written as masked.
void encDsWrite(Sp2Context* ctx, const Sp2FetchOpcode& r, const char* post, Sp2Cell* ops, Sp2Cell* mods, uint32_t* w) {
    if (!sp2_cap(ctx, kAsicDatashare))
        sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support data share ops", sp2_chip_name(ctx));
    operandCountExactly(ctx, ops, 2, r.name);
    if (*post) sp2_error(ctx, "DSPOST", "data share writes do not accept post-mods");
    const DsMods m = dsModifiers(ctx, mods, true);
    // There is no default to fall back on, since the initial stride of 0 lies outside the accepted
    // range.
    if (!m.haveStride) sp2_error(ctx, "OPMODS", "mod 'stride' is required for data share write opcodes");
    Sp2Cell* iv = operandAt(ops, 0);
    if (!isInt(iv) || iv->count != 1) sp2_error(ctx, "DSWDST", "data share write index has to be an integer");
    const int32_t index = iv->ival(0);
    if (index < 0 || index > 127) sp2_error(ctx, "DSWDST", "data share write index has to be in the 0..127 range");
    // Together with the range this leaves 0, 4, 8 and so on up to 124.
    if (index % 4) sp2_error(ctx, "DSWDST", "data share write index has to be divisible by 4");
    static const RegMsgs msgs = {"DSWSRC",
                                 "data share write source has to be a GPR",
                                 "data share write must use a regular GPR or a global GPR (rX/gX) as source",
                                 "all source components of a data share write must be in the same GPR",
                                 "data share write source cannot use ABS or NEG",
                                 "data share write source GPR address modes other than [loop] are not allowed",
                                 "data share write source global GPR address modes are not allowed"};
    const GprInfo src = checkOneGpr(ctx, operandAt(ops, 1), msgs);
    // A burst widens the source: r2 with burst:3 reaches r4, so gpr_count rises to 5.
    raiseCount(ctx, src, m.burst);
    const IsaFieldCodec& k = sp2_codec(ctx);
    const uint32_t op = fetchOp(ctx, r);
    k.Set(IsaField::DS_WRITE_VTX_INST, w, op & 0xFF);
    k.Set(IsaField::DS_WRITE_MEM_OP, w, (op >> 8) & 0xFF);
    k.Set(IsaField::DS_WRITE_SRC_GPR, w, src.index);
    k.Set(IsaField::DS_WRITE_SRC_REL, w, dsRel(src));
    k.Set(IsaField::DS_WRITE_SRC_SEL_X, w, dstSel(regSel(src.words[0])));
    k.Set(IsaField::DS_WRITE_SRC_SEL_Y, w, dstSel(regSel(src.words[1])));
    k.Set(IsaField::DS_WRITE_SRC_SEL_Z, w, dstSel(regSel(src.words[2])));
    k.Set(IsaField::DS_WRITE_SRC_SEL_W, w, dstSel(regSel(src.words[3])));
    // The index was limited to 0..127, which fits these seven bits, and printDsWrite reads it back
    // from the same place.
    sp2_put_bits(&w[1], 0, 7, static_cast<uint32_t>(index));
    k.Set(IsaField::DS_WRITE_STRIDE, w, m.stride);
    k.Set(IsaField::DS_WRITE_SIMD_REL, w, m.threadrel ? 1 : 0);
    // The burst has this word to itself and is stored minus one. The largest, 16, becomes 15 and
    // fits the four bits that printDsWrite reads.
    w[2] = m.burst - 1;
}

// Reads through an address register with two components into a target register. Either may be
// regular or global, since both message sets supply a globalRel text. The burst affects just the
// target side of the register counts.
void encDsRead(Sp2Context* ctx, const Sp2FetchOpcode& r, const char* post, Sp2Cell* ops, Sp2Cell* mods, uint32_t* w) {
    if (!sp2_cap(ctx, kAsicDatashare))
        sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support data share ops", sp2_chip_name(ctx));
    operandCountExactly(ctx, ops, 2, r.name);
    if (*post) sp2_error(ctx, "DSPOST", "data share reads do not accept post-mods");
    const DsMods m = dsModifiers(ctx, mods, false);
    Sp2Cell* av = operandAt(ops, 1);
    // Components are counted only if the operand is a single register. Anything else skips this
    // block and is reported by checkOneGpr, so a wrong operand kind does not come out as a wrong
    // component count.
    if (isReg(av) && av->count == 1) {
        int n = 0;
        for (int c = 0; c < 4; ++c)
            if (regSel(av->reg(0, c)) != kSelStar) ++n;
        if (n != 2) sp2_error(ctx, "DSRSRC", "data share read address must have exactly two components");
    }
    static const RegMsgs amsgs = {"DSRSRC",
                                  "data share read address has to be a GPR",
                                  "data share read must use a regular GPR or a global GPR (rX/gX) as address",
                                  "both source components of a data share read must be in the same GPR",
                                  "data share read address cannot use ABS or NEG",
                                  "data share read address GPR address modes other than [loop] are not allowed",
                                  "data share read address global GPR address modes are not allowed"};
    const GprInfo addr = checkOneGpr(ctx, av, amsgs);
    // The address is one register whatever the burst; the target below is counted with the full
    // burst length.
    raiseCount(ctx, addr, 1);
    static const RegMsgs tmsgs = {"DSRDST",
                                  "data share read target has to be a GPR",
                                  "data share read must use a regular GPR or a global GPR (rX/gX) as target",
                                  "all target components of a data share read must be in the same GPR",
                                  "data share read target cannot use ABS or NEG",
                                  "data share read target GPR address modes other than [loop] are not allowed",
                                  "data share read target global GPR address modes are not allowed"};
    const GprInfo dst = checkOneGpr(ctx, operandAt(ops, 0), tmsgs);
    raiseCount(ctx, dst, m.burst);
    const IsaFieldCodec& k = sp2_codec(ctx);
    const uint32_t op = fetchOp(ctx, r);
    k.Set(IsaField::DS_READ_VTX_INST, w, op & 0xFF);
    k.Set(IsaField::DS_READ_MEM_OP, w, (op >> 8) & 0xFF);
    k.Set(IsaField::DS_READ_SRC_GPR, w, addr.index);
    k.Set(IsaField::DS_READ_SRC_REL, w, dsRel(addr));
    // Packs the two named components together in slot order: an address of r3.xz** gives 0 and 2.
    // The earlier count of exactly two means both entries get filled, and the bound on found keeps
    // the loop inside the array.
    uint32_t sels[2] = {0, 0};
    int found = 0;
    for (int c = 0; c < 4 && found < 2; ++c)
        if (regSel(addr.words[c]) != kSelStar) sels[found++] = regSel(addr.words[c]);
    k.Set(IsaField::DS_READ_SRC_SEL_X, w, dstSel(sels[0]));
    k.Set(IsaField::DS_READ_SRC_SEL_Y, w, dstSel(sels[1]));
    k.Set(IsaField::DS_READ_RD_OFFSET, w, m.offset);
    k.Set(IsaField::DS_READ_DST_GPR, w, dst.index);
    k.Set(IsaField::DS_READ_DST_REL, w, dsRel(dst));
    // Target positions are kept or masked here and not freely swizzled. What sp2_check_mask
    // returns for a position is stored, and printDsRead shows that position's own letter when the
    // field is nonzero and an underscore when it is 0.
    k.Set(IsaField::DS_READ_DST_SEL_X, w, static_cast<uint32_t>(sp2_check_mask(ctx, dst.words, 0)));
    k.Set(IsaField::DS_READ_DST_SEL_Y, w, static_cast<uint32_t>(sp2_check_mask(ctx, dst.words, 1)));
    k.Set(IsaField::DS_READ_DST_SEL_Z, w, static_cast<uint32_t>(sp2_check_mask(ctx, dst.words, 2)));
    k.Set(IsaField::DS_READ_DST_SEL_W, w, static_cast<uint32_t>(sp2_check_mask(ctx, dst.words, 3)));
    k.Set(IsaField::DS_READ_BROADCAST, w, m.broadcast ? 1 : 0);
    k.Set(IsaField::DS_READ_WATERFALL, w, m.waterfall ? 1 : 0);
    k.Set(IsaField::DS_READ_READ_MODE, w, m.readMode);
    w[2] = m.burst - 1;
}

// Serves classes 5 and 6, where class 6 also accepts a channel. Besides filling the words it
// records the pair of resource and sampler in the shader record, which is why both modifiers are
// mandatory and are tested before the operands.
void encTex(Sp2Context* ctx, const Sp2FetchOpcode& r, const char* post, Sp2Cell* ops, Sp2Cell* mods, uint32_t* w) {
    const bool pikx = sp2_is_pikx(ctx);
    operandCountExactly(ctx, ops, 2, r.name);
    bool wq = false;
    for (const char* p = post; *p; ++p) {
        if (*p == 'w')
            wq = true;
        else
            sp2_error(ctx, "TXPOST", "unrecognized texture post-mod '%c'", *p);
    }
    // Minus one means not given. For channel that is not an error: the variant of the opcode row
    // then stays in force.
    int sampler = -1, resource = -1, channel = -1;
    uint32_t lodbias = 0, rsrcrel = 0, smplrel = 0;
    int32_t offs[3] = {0, 0, 0};
    bool altconst = false, fracmode = false, norm[4] = {false, false, false, false};
    for (int i = 0; i < modifierCount(mods); ++i) {
        Sp2Cell* mod = modifierAt(mods, i);
        if (is(mod, "sampler")) {
            sampler = sp2_check_mod_operand(ctx, mod, 0, 17);
        } else if (is(mod, "resource")) {
            resource = sp2_check_mod_operand(ctx, mod, 0, 175);
        } else if (is(mod, "lodbias")) {
            lodbias = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 127));
        } else if (is(mod, "channel")) {
            // In class 5 the variant bits belong to the opcode, and a channel written there would
            // turn the instruction into another variant.
            if (r.cls != 6) sp2_error(ctx, "TXMODS", "'channel' mod is supported only for gather opcodes");
            channel = sp2_check_mod_operand(ctx, mod, 0, 3);
        } else if (is(mod, "rsrcrel") || is(mod, "smplrel")) {
            if (!pikx)
                sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support '%s'", sp2_chip_name(ctx), modName(mod));
            // One range check serves both modifiers; the conditional expression below picks the
            // variable that receives the value.
            const uint32_t v = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 1));
            (is(mod, "rsrcrel") ? rsrcrel : smplrel) = v;
        } else if (is(mod, "offset")) {
            Sp2Cell* v = modHasOperand(mod) ? mod->child(1) : nullptr;
            // A bare 'offset' leaves v null, which isInt turns down, so it gets the same message
            // as a wrong operand. With fewer than three integers the remaining offsets stay 0.
            if (!isInt(v) || v->count < 1 || v->count > 3)
                sp2_error(ctx, "TXMODS", "'offset' mod requires up to 3 integers");
            for (int e = 0; e < v->count; ++e) offs[e] = v->ival(e);
        } else if (modHasOperand(mod)) {
            sp2_error(ctx, "OPMODS", "texture mod '%s' does not accept operands", modName(mod));
        } else if (is(mod, "altconst")) {
            altconst = true;
        } else if (is(mod, "fracmode")) {
            // fracmode is written into the variant bits, and on pikx the printer uses those bits
            // to tell opcodes apart.
            if (pikx) sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support 'fracmode'", sp2_chip_name(ctx));
            fracmode = true;
        } else if (is(mod, "xnorm") || is(mod, "ynorm") || is(mod, "znorm") || is(mod, "wnorm")) {
            norm[std::strchr("xyzw", modName(mod)[0]) - "xyzw"] = true;
        } else {
            sp2_error(ctx, "OPMODS", "unknown mod '%s' for a texture instruction", modName(mod));
        }
    }
    // Both numbers become part of an array index below, so neither may still be -1 there.
    if (sampler < 0) sp2_error(ctx, "OPMODS", "mod 'sampler' is required for texture opcodes");
    if (resource < 0) sp2_error(ctx, "OPMODS", "mod 'resource' is required for texture opcodes");
    static const RegMsgs smsgs = {"TEXSRC",
                                  "texture source has to be a GPR",
                                  "texture op must use a regular GPR (rX) as source",
                                  "all source components of a texture op must be in the same GPR",
                                  "texture source cannot use ABS or NEG",
                                  "texture source GPR address modes other than [loop] are not allowed",
                                  nullptr};
    const GprInfo src = checkOneGpr(ctx, operandAt(ops, 1), smsgs);
    uint32_t ssel[4];
    for (int c = 0; c < 4; ++c) {
        const uint32_t sel = regSel(src.words[c]);
        // A source has no use for a mask, so it is refused, while a component left out gets
        // selector 4. That one is listed as '0', so a source written r1.xy** appears as r1.xy00.
        if (sel == kSelMasked) sp2_error(ctx, "CMPSEL", "component mask (_) not allowed");
        ssel[c] = sel == kSelStar ? 4 : sel;
    }
    static const RegMsgs tmsgs = {"TEXDST",
                                  "texture target has to be a GPR",
                                  "texture op must use a regular GPR (rX) as target",
                                  "all target components of a texture op must be in the same GPR",
                                  "texture target cannot use ABS or NEG",
                                  "texture target GPR address modes other than [loop] are not allowed",
                                  nullptr};
    const GprInfo dst = checkOneGpr(ctx, operandAt(ops, 0), tmsgs);
    // The sampler_used table written below is flat, with 32 entries for each resource: resource 3
    // with sampler 5 marks entry 3 * 32 + 5 = 101. Samplers end at 17, so the entries of one
    // resource cannot reach those of the next.
    Sp2ShaderRecord& s = sp2_gen(ctx).cur;
    // Source and target are counted one after the other and the larger stands: a source of r9 and
    // a target of r2 give at least 10.
    raise(s.gpr_count, src.index + 1);
    raise(s.gpr_count, dst.index + 1);
    // The image's sampler map pairs each resource with the samplers it is read with; a
    // loader binds samplers by it.
    s.sampler_used[static_cast<size_t>(resource) * 32 + static_cast<size_t>(sampler)] = 1;
    const IsaFieldCodec& k = sp2_codec(ctx);
    const uint32_t op = fetchOp(ctx, r);
    k.Set(IsaField::TEX_TEX_INST, w, op & 0xFF);
    // The order of these assignments sets the priority: the variant of the row first, then a
    // gather channel, then fracmode, which overrides both.
    uint32_t variant = (op >> 8) & 3;
    if (channel >= 0) variant = static_cast<uint32_t>(channel);
    if (fracmode) variant = 1;
    sp2_put_bits(&w[0], kTexVariantBit, 2, variant);
    k.Set(IsaField::TEX_FETCH_WHOLE_QUAD, w, wq ? 1 : 0);
    k.Set(IsaField::TEX_RESOURCE_ID, w, static_cast<uint32_t>(resource));
    k.Set(IsaField::TEX_SRC_GPR, w, src.index);
    k.Set(IsaField::TEX_SRC_REL, w, src.rel == kRelLoop ? 1 : 0);
    if (altconst) sp2_put_bits(&w[0], kTexAltConstBit, 1, 1);
    // As with buffrel, the fields are written even without a modifier, so their default in the
    // word is 1. printTex subtracts the one and lists nothing for 0.
    if (pikx) {
        sp2_put_bits(&w[0], kTexRsrcRelBit, 2, rsrcrel + 1);
        sp2_put_bits(&w[0], kTexSmplRelBit, 2, smplrel + 1);
    }
    k.Set(IsaField::TEX_DST_GPR, w, dst.index);
    k.Set(IsaField::TEX_DST_REL, w, dst.rel == kRelLoop ? 1 : 0);
    k.Set(IsaField::TEX_DST_SEL_X, w, dstSel(regSel(dst.words[0])));
    k.Set(IsaField::TEX_DST_SEL_Y, w, dstSel(regSel(dst.words[1])));
    k.Set(IsaField::TEX_DST_SEL_Z, w, dstSel(regSel(dst.words[2])));
    k.Set(IsaField::TEX_DST_SEL_W, w, dstSel(regSel(dst.words[3])));
    k.Set(IsaField::TEX_LOD_BIAS, w, lodbias);
    k.Set(IsaField::TEX_COORD_TYPE_X, w, norm[0] ? 1 : 0);
    k.Set(IsaField::TEX_COORD_TYPE_Y, w, norm[1] ? 1 : 0);
    k.Set(IsaField::TEX_COORD_TYPE_Z, w, norm[2] ? 1 : 0);
    k.Set(IsaField::TEX_COORD_TYPE_W, w, norm[3] ? 1 : 0);
    // The mask keeps the low five bits, so a negative offset is stored in two's complement: -1
    // becomes 31 and -8 becomes 24. printTex lists the unsigned number, and 31 given as an offset
    // encodes to the same bits as -1.
    k.Set(IsaField::TEX_OFFSET_X, w, static_cast<uint32_t>(offs[0]) & 0x1F);
    k.Set(IsaField::TEX_OFFSET_Y, w, static_cast<uint32_t>(offs[1]) & 0x1F);
    k.Set(IsaField::TEX_OFFSET_Z, w, static_cast<uint32_t>(offs[2]) & 0x1F);
    k.Set(IsaField::TEX_SAMPLER_ID, w, static_cast<uint32_t>(sampler));
    // Takes the converted selectors, not those of the operand, so that components left out read as
    // selector 4.
    k.Set(IsaField::TEX_SRC_SEL_X, w, ssel[0]);
    k.Set(IsaField::TEX_SRC_SEL_Y, w, ssel[1]);
    k.Set(IsaField::TEX_SRC_SEL_Z, w, ssel[2]);
    k.Set(IsaField::TEX_SRC_SEL_W, w, ssel[3]);
}

// The one non-"*" component of a GDS source, checked.
void encGds(Sp2Context* ctx, const Sp2FetchOpcode& r, const char* post, Sp2Cell* ops, Sp2Cell* mods, uint32_t* w) {
    // The op value steers the checks below as well as the encoding, since it also tells how many
    // operands the statement needs.
    const uint32_t op = fetchOp(ctx, r);
    if (*post) sp2_error(ctx, "GDSPST", "'%s' does not accept post-mods", r.name);
    uint32_t offset = 0, uav = 0, uavrel = 0;
    bool alloc = false, broadcast = false;
    // Class 8 has no room for modifiers: its word 1 is cleared at the end, so an offset or uav
    // would be lost.
    if (r.cls == 8 && modifierCount(mods) > 0) sp2_error(ctx, "TFMODS", "'%s' does not accept modifiers", r.name);
    for (int i = 0; i < modifierCount(mods); ++i) {
        Sp2Cell* mod = modifierAt(mods, i);
        if (is(mod, "offset"))
            offset = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 127));
        else if (is(mod, "uav"))
            uav = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 7));
        else if (is(mod, "uavrel"))
            uavrel = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 1));
        else if (modHasOperand(mod))
            sp2_error(ctx, "OPMODS", "GDS mod '%s' does not accept operands", modName(mod));
        else if (is(mod, "alloc_consume"))
            alloc = true;
        else if (is(mod, "broadcast"))
            broadcast = true;
        else
            sp2_error(ctx, "OPMODS", "unknown mod '%s' for a GDS instruction", modName(mod));
    }
    // Both counts come from the opcode row. An op value of 0x120502, for example, would mean
    // instruction 2, operation 5, two sources and one return, and so three operands.
    const int sources = static_cast<int>((op >> 16) & 0xF);
    const int returns = static_cast<int>((op >> 20) & 0xF);
    // A result takes one operand however many components it returns, so the sources start at
    // position 1 or, without a result, at position 0.
    const int lead = returns > 0 ? 1 : 0;
    operandCountExactly(ctx, ops, lead + sources, r.name);
    // Positions beyond the number of sources keep the mask selector when the fields are written.
    uint32_t srcSel[3] = {kSelMasked, kSelMasked, kSelMasked};
    GprInfo first{};
    // The limit of 3 matches the size of srcSel and the three select fields written below.
    for (int i = 0; i < sources && i < 3; ++i) {
        Sp2Cell* v = operandAt(ops, lead + i);
        if (!isReg(v) || v->count != 1) sp2_error(ctx, "GDSSRC", "GDS operation source has to be a GPR");
        GprInfo g = wordsOf(v);
        int n = 0;
        uint32_t sel = 0;
        uint32_t word = 0;
        // The named component may sit in any of the four slots, so its whole word is kept. Class,
        // sign flags and addressing are then taken from that word and not from slot 0.
        for (int c = 0; c < 4; ++c) {
            if (regSel(g.words[c]) == kSelStar) continue;
            ++n;
            sel = regSel(g.words[c]);
            word = g.words[c];
        }
        if (n != 1) sp2_error(ctx, "GDSSRC", "GDS operation source must have exactly one component");
        const uint32_t cls = regClass(word);
        if (cls != kClassR && cls != kClassG)
            sp2_error(ctx, "GDSSRC", "GDS operation must use a regular GPR or a global GPR (rX/gX) as source");
        if (word & (kRegNeg | kRegAbs)) sp2_error(ctx, "GDSSRC", "GDS operation source cannot use ABS or NEG");
        if (cls == kClassG && regRel(word) != 0)
            sp2_error(ctx, "GDSSRC", "GDS operation source global GPR address modes are not allowed");
        if (cls == kClassR && regRel(word) != kRelNone && regRel(word) != kRelLoop)
            sp2_error(ctx, "GDSSRC", "GDS operation source GPR address modes other than [loop] are not allowed");
        GprInfo cur{};
        cur.cls = cls;
        cur.rel = regRel(word);
        cur.index = word & kRegIndexMask;
        if (cur.index > kMaxGprIndex)
            sp2_error(ctx, "GDSSRC", "register index %u out of range (accepted 0..%u)", cur.index, kMaxGprIndex);
        // There is one source register field for all sources, so later operands may differ from
        // the first in their component only: r4.x, r4.y is accepted and r4.x, r5.x is not.
        if (i == 0)
            first = cur;
        else if (cur.cls != first.cls || cur.rel != first.rel || cur.index != first.index)
            sp2_error(ctx, "GDSSRC", "all source components of a GDS operation must be in the same GPR");
        raiseCount(ctx, cur, 1);
        srcSel[i] = dstSel(sel);
    }
    GprInfo dst{};
    if (returns > 0) {
        Sp2Cell* v = operandAt(ops, 0);
        if (!isReg(v) || v->count != 1) sp2_error(ctx, "GDSSRC", "GDS operation destination has to be a GPR");
        GprInfo g = wordsOf(v);
        int n = 0;
        for (int c = 0; c < 4; ++c)
            if (regSel(g.words[c]) != kSelStar) ++n;
        // The number of components written has to match the number of values the operation
        // returns.
        if (n != returns)
            sp2_error(ctx, "GDSSRC",
                      returns == 1 ? "GDS operation '%s' destination must have exactly one component"
                                   : "GDS operation '%s' destination must have exactly two components",
                      r.name);
        // No destination selects are written for these opcodes. printGds derives the letters from
        // the return count, so the statement must name x, or x and then y, for the listing to
        // agree with it.
        if (returns == 1 && regSel(g.words[0]) != 0)
            sp2_error(ctx, "GDSSRC", "GDS operation destination component has to be the X component");
        if (returns >= 2) {
            if (regSel(g.words[0]) != 0)
                sp2_error(ctx, "GDSSRC", "GDS operation destination component 0 has to be the X component");
            if (regSel(g.words[1]) != 1)
                sp2_error(ctx, "GDSSRC", "GDS operation destination component 1 has to be the Y component");
        }
        static const RegMsgs msgs = {"GDSSRC",
                                     "GDS operation destination has to be a GPR",
                                     "GDS operation must use a regular GPR or a global GPR (rX/gX) as destination",
                                     "GDS operation destination components have to be in the same registers",
                                     "GDS operation destination cannot use ABS or NEG",
                                     "GDS operation destination GPR address modes other than [loop] are not allowed",
                                     "GDS operation destination global GPR address modes are not allowed"};
        dst = checkOneGpr(ctx, v, msgs);
        // One register is enough even for two returned values, because both go into components of
        // the same register.
        raiseCount(ctx, dst, 1);
    }
    const IsaFieldCodec& k = sp2_codec(ctx);
    k.Set(IsaField::DS_WRITE_VTX_INST, w, 2);
    // Class 7 stores 4 for every row and keeps its real operation number in word 1.
    // sp2_print_fetch_clause looks for this 4 before it searches the class 7 rows. Class 8 stores
    // the operation from its row directly.
    k.Set(IsaField::DS_WRITE_MEM_OP, w, r.cls == 7 ? 4 : (op >> 8) & 0xFF);
    if (sources > 0) {
        k.Set(IsaField::DS_WRITE_SRC_GPR, w, first.index);
        k.Set(IsaField::DS_WRITE_SRC_REL, w, dsRel(first));
    }
    k.Set(IsaField::DS_WRITE_SRC_SEL_X, w, srcSel[0]);
    k.Set(IsaField::DS_WRITE_SRC_SEL_Y, w, srcSel[1]);
    k.Set(IsaField::DS_WRITE_SRC_SEL_Z, w, srcSel[2]);
    if (r.cls == 7) {
        // The destination reuses the register fields of a data share read, and printGds reads it
        // back through the same names.
        if (returns > 0) {
            k.Set(IsaField::DS_READ_DST_GPR, w, dst.index);
            k.Set(IsaField::DS_READ_DST_REL, w, dsRel(dst));
        }
        sp2_put_bits(&w[1], 9, 7, (op >> 8) & 0xFF);
        // These fields share word 1 with the destination and the operation number. With offset:5,
        // uav:2 and the default uavrel they add 0x09050000: 5 at bit 16, 1 at bit 24 and 2 at bit
        // 26.
        sp2_put_bits(&w[1], 16, 8, offset);
        // Stored plus one like the other relative fields, so a statement without uavrel writes 1.
        sp2_put_bits(&w[1], 24, 2, uavrel + 1);
        sp2_put_bits(&w[1], 26, 4, uav);
        sp2_put_bits(&w[1], 30, 1, alloc ? 1 : 0);
        sp2_put_bits(&w[1], 31, 1, broadcast ? 1 : 0);
    } else {
        w[1] = 0;
    }
}

} // namespace

// The row is checked before the table is read, and a missing opcode is refused before any encoder
// runs. The words are appended after the encoder has returned, so a statement that fails a check
// adds nothing to the clause, although register counts raised before the failure stay raised.
void sp2_enc_fetch(Sp2Context* ctx, int row, const char* postmods, Sp2Cell* operands, Sp2Cell* modifiers) {
    if (row < 0 || row >= kSp2FetchOpcodeCount) sp2_error(ctx, "INT019", "internal error");
    const Sp2FetchOpcode& r = kSp2FetchOpcodes[row];
    // The encoders dereference post without a null test, so null is turned into an empty string
    // here.
    const char* post = postmods ? postmods : "";
    if (fetchOp(ctx, r) == kAbsent)
        sp2_error(ctx, "ASICNF", "opcode '%s' not supported by selected ASIC (%s)", r.name, sp2_chip_name(ctx));
    // The encoders depend on these zeros: several fields, such as altconst or the mem-read index,
    // are written only when they are in use.
    uint32_t w[4] = {0, 0, 0, 0};
    switch (r.cls) {
        case 0:
        case 1: encVfetch(ctx, r, post, operands, modifiers, w); break;
        case 2: encMemRead(ctx, r, post, operands, modifiers, w); break;
        case 3: encDsWrite(ctx, r, post, operands, modifiers, w); break;
        case 4: encDsRead(ctx, r, post, operands, modifiers, w); break;
        case 5:
        case 6: encTex(ctx, r, post, operands, modifiers, w); break;
        case 7:
        case 8: encGds(ctx, r, post, operands, modifiers, w); break;
        default: sp2_error(ctx, "INT019", "internal error");
    }
    // The encoders fill words 0 to 2. The fourth goes into the clause as zero, and the listing
    // does not show it.
    w[3] = 0;
    sp2_clause_append_words(ctx, w, 4);
}

// Printer -----------------------------------------------------------------------------

namespace {

// Rebuilds the key that encVfetch takes apart, with the group in the upper 16 bits: group 3,
// number 2 is looked up as 0x30002. A number without a name still prints, for instance as FMT_UNK_
// followed by the number.
std::string formatName(uint32_t group, uint32_t number, const char* unknown) {
    const int32_t value = static_cast<int32_t>(group << 16 | number);
    for (const Sp2NamedValue& f : kSp2VertexFormats)
        if (f.value == value) return f.name;
    return sp2_format("%s%u", unknown, number);
}

// Selectors go in unchecked, because selLetter keeps three bits and so finds a letter for any
// value.
void printSels(Sp2Context* ctx, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    sp2_listing_printf(ctx, ".%c%c%c%c", selLetter(a), selLetter(b), selLetter(c), selLetter(d));
}

// Writes the operands in the order encVfetch reads them, followed by the modifiers. buffer and
// count are always listed because the encoder requires them; the others appear only when they
// differ from the default.
void printVfetch(Sp2Context* ctx, const Sp2FetchOpcode& r, const uint32_t* w) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    std::string suffix;
    const bool useConst = k.Get(IsaField::VTX_USE_CONST_FIELDS, w) != 0;
    // The letters come out in the fixed order c, w, m whatever order the source had, which makes
    // no difference to the encoder.
    if (useConst) suffix += 'c';
    if (k.Get(IsaField::VTX_FETCH_WHOLE_QUAD, w)) suffix += 'w';
    if (k.Get(IsaField::VTX_MEGA_FETCH, w)) suffix += 'm';
    if (!suffix.empty()) sp2_listing_printf(ctx, "_%s", suffix.c_str());
    if (r.cls == 1) {
        // Read directly from the low bits of word 1, with no [loop] to look for, since a semantic
        // target has no addressing.
        sp2_listing_printf(ctx, " s%u", sp2_get_bits(w[1], 0, 9));
    } else {
        sp2_listing_printf(ctx, " r%u", k.Get(IsaField::VTX_DST_GPR, w));
        if (k.Get(IsaField::VTX_DST_REL, w)) sp2_listing_printf(ctx, "[loop]");
    }
    printSels(ctx, k.Get(IsaField::VTX_DST_SEL_X, w), k.Get(IsaField::VTX_DST_SEL_Y, w),
              k.Get(IsaField::VTX_DST_SEL_Z, w), k.Get(IsaField::VTX_DST_SEL_W, w));
    sp2_listing_printf(ctx, ", r%u", k.Get(IsaField::VTX_SRC_GPR, w));
    if (k.Get(IsaField::VTX_SRC_REL, w)) sp2_listing_printf(ctx, "[loop]");
    sp2_listing_printf(ctx, ".%c", selLetter(k.Get(IsaField::VTX_SRC_SEL_X, w)));
    sp2_listing_printf(ctx, " buffer:%u", k.Get(IsaField::VTX_BUFFER_ID, w));
    if (k.Get(IsaField::VTX_OFFSET, w)) sp2_listing_printf(ctx, " offset:%u", k.Get(IsaField::VTX_OFFSET, w));
    sp2_listing_printf(ctx, " count:%u", k.Get(IsaField::VTX_MEGA_FETCH_COUNT, w) + 1);
    if (sp2_is_pikx(ctx)) {
        // Takes off the bias of one: a stored 1 is the default and is not listed, a stored 2 gives
        // buffrel:1.
        const int buffrel = static_cast<int>(sp2_get_bits(w[2], kVtxBuffRelBit, 2)) - 1;
        if (buffrel != 0) sp2_listing_printf(ctx, " buffrel:%d", buffrel);
    }
    if (sp2_get_bits(w[2], kVtxAltConstBit, 1)) sp2_listing_printf(ctx, " altconst");
    // The two names exclude each other here, because they are values 1 and 2 of one field; 0 lists
    // nothing.
    const uint32_t ft = k.Get(IsaField::VTX_FETCH_TYPE, w);
    if (ft == 1) sp2_listing_printf(ctx, " instancedata");
    if (ft == 2) sp2_listing_printf(ctx, " noindexoffset");
    if (k.Get(IsaField::VTX_CONST_BUF_NO_STRIDE, w)) sp2_listing_printf(ctx, " nostride");
    // encVfetch rejects a format together with 'c', so listing one here would give text that it
    // does not accept.
    if (!useConst) {
        // The data format is printed even when it is 0, as the encoder insists on one. The other
        // groups are skipped at 0, the value they have when the source does not name them. Their
        // order in the list is free, because each constant carries its group.
        sp2_listing_printf(ctx, " format:[%s", formatName(0, k.Get(IsaField::VTX_DATA_FORMAT, w), "FMT_UNK_").c_str());
        const uint32_t num = k.Get(IsaField::VTX_NUM_FORMAT_ALL, w);
        if (num) sp2_listing_printf(ctx, ", %s", formatName(3, num, "NUM_UNK_").c_str());
        const uint32_t comp = k.Get(IsaField::VTX_FORMAT_COMP_ALL, w);
        if (comp) sp2_listing_printf(ctx, ", %s", formatName(1, comp, "COMP_UNK_").c_str());
        const uint32_t srf = k.Get(IsaField::VTX_SRF_MODE_ALL, w);
        if (srf) sp2_listing_printf(ctx, ", %s", formatName(4, srf, "SRF_UNK_").c_str());
        const uint32_t endian = k.Get(IsaField::VTX_ENDIAN_SWAP, w);
        if (endian) sp2_listing_printf(ctx, ", %s", formatName(2, endian, "ENDIAN_UNK_").c_str());
        sp2_listing_printf(ctx, "]");
    }
}

// Lists the operands and those modifiers that differ from the defaults of encMemRead. It also
// appends marker words where the instruction does not have the flags or the format that the
// encoder would have written, so such words stay visible in the listing.
void printMemRead(Sp2Context* ctx, const uint32_t* w) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    if (k.Get(IsaField::MEM_READ_FETCH_WHOLE_QUAD, w)) sp2_listing_printf(ctx, "_w");
    sp2_listing_printf(ctx, " r%u", k.Get(IsaField::MEM_READ_DST_GPR, w));
    if (k.Get(IsaField::MEM_READ_DST_REL, w)) sp2_listing_printf(ctx, "[loop]");
    printSels(ctx, k.Get(IsaField::MEM_READ_DST_SEL_X, w), k.Get(IsaField::MEM_READ_DST_SEL_Y, w),
              k.Get(IsaField::MEM_READ_DST_SEL_Z, w), k.Get(IsaField::MEM_READ_DST_SEL_W, w));
    sp2_listing_printf(ctx, ", %u", k.Get(IsaField::MEM_READ_ARRAY_BASE, w));
    if (k.Get(IsaField::MEM_READ_INDEXED, w)) {
        sp2_listing_printf(ctx, " index:r%u", k.Get(IsaField::MEM_READ_SRC_GPR, w));
        if (k.Get(IsaField::MEM_READ_SRC_REL, w)) sp2_listing_printf(ctx, "[loop]");
        sp2_listing_printf(ctx, ".%c", selLetter(k.Get(IsaField::MEM_READ_SRC_SEL_X, w)));
    }
    // The field holds the size minus one, so 3 stands for the default size of 4 and is not
    // printed.
    const uint32_t elem = k.Get(IsaField::MEM_READ_ELEM_SIZE, w);
    if (elem != 3) sp2_listing_printf(ctx, " elemsize:%u", elem + 1);
    const uint32_t burst = k.Get(IsaField::MEM_READ_BURST_COUNT, w);
    if (burst) sp2_listing_printf(ctx, " burst:%u", burst + 1);
    const uint32_t size = k.Get(IsaField::MEM_READ_ARRAY_SIZE, w);
    // 0xFFF stands for the default of 4096 entries.
    if (size != 0xFFF) sp2_listing_printf(ctx, " arraysize:%u", size + 1);
    if (!k.Get(IsaField::MEM_READ_UNCACHED, w)) sp2_listing_printf(ctx, " cached");
    if (!sp2_is_pikx(ctx) && !k.Get(IsaField::MEM_READ_MEGA_FETCH, w))
        sp2_listing_printf(ctx, " missing_megafetch_flag");
    // Tests the bit in word 0 directly and not through a codec field.
    if (!sp2_get_bits(w[0], 13, 1)) sp2_listing_printf(ctx, " missing_reqsize_flag");
    const uint32_t fmt = k.Get(IsaField::MEM_READ_DATA_FORMAT, w);
    // Counterpart of the elemsize table in encMemRead: stored sizes 0, 1 and 3 go with formats 14,
    // 30 and 35. Stored size 2 has no partner and gets its own marker.
    if (elem == 0 && fmt != 14) sp2_listing_printf(ctx, " elemsize_1_requires_format_14");
    if (elem == 1 && fmt != 30) sp2_listing_printf(ctx, " elemsize_2_requires_format_30");
    if (elem == 2) sp2_listing_printf(ctx, " elemsize_3_not_supported");
    if (elem == 3 && fmt != 35) sp2_listing_printf(ctx, " elemsize_4_requires_format_35");
}

// Reverses the class part of dsRel: code 2 is a global register, while 0 and 1 are both regular
// ones.
char gprLetter(uint32_t rel) { return rel == 2 ? 'g' : 'r'; }

// Lists the constant index before the register, the order in which encDsWrite takes its operands.
// The stride is printed in any case because the encoder demands it.
void printDsWrite(Sp2Context* ctx, const uint32_t* w) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    const uint32_t rel = k.Get(IsaField::DS_WRITE_SRC_REL, w);
    sp2_listing_printf(ctx, " %u, %c%u", sp2_get_bits(w[1], 0, 7), gprLetter(rel),
                       k.Get(IsaField::DS_WRITE_SRC_GPR, w));
    // Code 1 alone adds [loop]; code 2 has already been shown by the letter g.
    if (rel == 1) sp2_listing_printf(ctx, "[loop]");
    printSels(ctx, k.Get(IsaField::DS_WRITE_SRC_SEL_X, w), k.Get(IsaField::DS_WRITE_SRC_SEL_Y, w),
              k.Get(IsaField::DS_WRITE_SRC_SEL_Z, w), k.Get(IsaField::DS_WRITE_SRC_SEL_W, w));
    sp2_listing_printf(ctx, " stride:%u", k.Get(IsaField::DS_WRITE_STRIDE, w));
    // Holds the burst minus one, so 0 is a single register and lists nothing, while 3 gives
    // burst:4.
    const uint32_t burst = sp2_get_bits(w[2], 0, 4);
    if (burst) sp2_listing_printf(ctx, " burst:%u", burst + 1);
    if (k.Get(IsaField::DS_WRITE_SIMD_REL, w)) sp2_listing_printf(ctx, " threadrel");
}

// The target and the address each carry their own address code, so one can be global while the
// other is a looped GPR. The target is printed as a mask and the address as two selectors.
void printDsRead(Sp2Context* ctx, const uint32_t* w) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    const uint32_t drel = k.Get(IsaField::DS_READ_DST_REL, w);
    sp2_listing_printf(ctx, " %c%u", gprLetter(drel), k.Get(IsaField::DS_READ_DST_GPR, w));
    if (drel == 1) sp2_listing_printf(ctx, "[loop]");
    const IsaField f[4] = {IsaField::DS_READ_DST_SEL_X, IsaField::DS_READ_DST_SEL_Y, IsaField::DS_READ_DST_SEL_Z,
                           IsaField::DS_READ_DST_SEL_W};
    // The dot and four letters fill five places; the sixth stays zero and ends the string.
    char s[6] = {'.', 0, 0, 0, 0, 0};
    // The field decides only between kept and masked. A kept position gets its own letter, so with
    // x and z set the text is .x_z_.
    for (int c = 0; c < 4; ++c) s[1 + c] = k.Get(f[c], w) ? "xyzw"[c] : '_';
    sp2_listing_printf(ctx, "%s", s);
    const uint32_t srel = k.Get(IsaField::DS_READ_SRC_REL, w);
    sp2_listing_printf(ctx, ", %c%u", gprLetter(srel), k.Get(IsaField::DS_READ_SRC_GPR, w));
    if (srel == 1) sp2_listing_printf(ctx, "[loop]");
    sp2_listing_printf(ctx, ".%c%c", selLetter(k.Get(IsaField::DS_READ_SRC_SEL_X, w)),
                       selLetter(k.Get(IsaField::DS_READ_SRC_SEL_Y, w)));
    if (k.Get(IsaField::DS_READ_RD_OFFSET, w))
        sp2_listing_printf(ctx, " offset:%u", k.Get(IsaField::DS_READ_RD_OFFSET, w));
    const uint32_t burst = sp2_get_bits(w[2], 0, 4);
    if (burst) sp2_listing_printf(ctx, " burst:%u", burst + 1);
    if (k.Get(IsaField::DS_READ_BROADCAST, w)) sp2_listing_printf(ctx, " broadcast");
    if (k.Get(IsaField::DS_READ_WATERFALL, w)) sp2_listing_printf(ctx, " waterfall");
    // Mode 0 is the plain read and lists nothing; 1 and 2 are the values dsModifiers sets for fft
    // and dword.
    const uint32_t mode = k.Get(IsaField::DS_READ_READ_MODE, w);
    if (mode == 1) sp2_listing_printf(ctx, " fft");
    if (mode == 2) sp2_listing_printf(ctx, " dword");
}

// Mirrors encTex: target, source, the two mandatory modifiers, and then whatever differs from the
// defaults. The row is needed to decide whether the variant bits are to be shown as a channel.
void printTex(Sp2Context* ctx, const Sp2FetchOpcode& r, const uint32_t* w) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    const bool pikx = sp2_is_pikx(ctx);
    if (k.Get(IsaField::TEX_FETCH_WHOLE_QUAD, w)) sp2_listing_printf(ctx, "_w");
    sp2_listing_printf(ctx, " r%u", k.Get(IsaField::TEX_DST_GPR, w));
    if (k.Get(IsaField::TEX_DST_REL, w)) sp2_listing_printf(ctx, "[loop]");
    printSels(ctx, k.Get(IsaField::TEX_DST_SEL_X, w), k.Get(IsaField::TEX_DST_SEL_Y, w),
              k.Get(IsaField::TEX_DST_SEL_Z, w), k.Get(IsaField::TEX_DST_SEL_W, w));
    sp2_listing_printf(ctx, ", r%u", k.Get(IsaField::TEX_SRC_GPR, w));
    if (k.Get(IsaField::TEX_SRC_REL, w)) sp2_listing_printf(ctx, "[loop]");
    printSels(ctx, k.Get(IsaField::TEX_SRC_SEL_X, w), k.Get(IsaField::TEX_SRC_SEL_Y, w),
              k.Get(IsaField::TEX_SRC_SEL_Z, w), k.Get(IsaField::TEX_SRC_SEL_W, w));
    sp2_listing_printf(ctx, " sampler:%u resource:%u", k.Get(IsaField::TEX_SAMPLER_ID, w),
                       k.Get(IsaField::TEX_RESOURCE_ID, w));
    // Printed even when it is 0, because in class 6 the variant bits hold the channel, and the
    // opcode name does not show it.
    if (r.cls == 6) sp2_listing_printf(ctx, " channel:%u", sp2_get_bits(w[0], kTexVariantBit, 2));
    if (pikx) {
        // Both fields are stored plus one. The default of 1 comes out as 0 and is left out, and a
        // stored 2 is listed as 1.
        const int rr = static_cast<int>(sp2_get_bits(w[0], kTexRsrcRelBit, 2)) - 1;
        const int sr = static_cast<int>(sp2_get_bits(w[0], kTexSmplRelBit, 2)) - 1;
        if (rr != 0) sp2_listing_printf(ctx, " rsrcrel:%d", rr);
        if (sr != 0) sp2_listing_printf(ctx, " smplrel:%d", sr);
    }
    if (sp2_get_bits(w[0], kTexAltConstBit, 1)) sp2_listing_printf(ctx, " altconst");
    // Limited to the chips on which encTex accepts fracmode.
    if (!pikx && k.Get(IsaField::TEX_BC_FRAC_MODE, w)) sp2_listing_printf(ctx, " fracmode");
    if (k.Get(IsaField::TEX_COORD_TYPE_X, w)) sp2_listing_printf(ctx, " xnorm");
    if (k.Get(IsaField::TEX_COORD_TYPE_Y, w)) sp2_listing_printf(ctx, " ynorm");
    if (k.Get(IsaField::TEX_COORD_TYPE_Z, w)) sp2_listing_printf(ctx, " znorm");
    if (k.Get(IsaField::TEX_COORD_TYPE_W, w)) sp2_listing_printf(ctx, " wnorm");
    if (k.Get(IsaField::TEX_LOD_BIAS, w)) sp2_listing_printf(ctx, " lodbias:%u", k.Get(IsaField::TEX_LOD_BIAS, w));
    // These are the raw five-bit values, so an offset written as -1 is listed as 31, which encodes
    // to the same bits.
    const uint32_t ox = k.Get(IsaField::TEX_OFFSET_X, w), oy = k.Get(IsaField::TEX_OFFSET_Y, w),
                   oz = k.Get(IsaField::TEX_OFFSET_Z, w);
    if (ox || oy || oz) {
        // A lone x offset is printed without brackets. Otherwise y is always written, even when 0,
        // to keep z in third place: offsets 0, 0 and 2 give [0, 0, 2], while a zero z is dropped.
        if (oy == 0 && oz == 0) {
            sp2_listing_printf(ctx, " offset:%u", ox);
        } else {
            sp2_listing_printf(ctx, " offset:[%u, %u", ox, oy);
            if (oz) sp2_listing_printf(ctx, ", %u", oz);
            sp2_listing_printf(ctx, "]");
        }
    }
}

// The operand counts are not stored in the words, so they are taken from the op value of the
// matched row, with the same bit positions as in encGds.
void printGds(Sp2Context* ctx, const Sp2FetchOpcode& r, uint32_t op, const uint32_t* w) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    const int sources = static_cast<int>((op >> 16) & 0xF);
    const int returns = static_cast<int>((op >> 20) & 0xF);
    if (returns > 0) {
        const uint32_t rel = k.Get(IsaField::DS_READ_DST_REL, w);
        sp2_listing_printf(ctx, " %c%u", gprLetter(rel), k.Get(IsaField::DS_READ_DST_GPR, w));
        if (rel == 1) sp2_listing_printf(ctx, "[loop]");
        // Prints the first letters of "xyzw", one for each returned value: two returns give .xy,
        // the only pair of components encGds accepts. The limit of 4 is the length of the string.
        sp2_listing_printf(ctx, ".%.*s", returns > 4 ? 4 : returns, "xyzw");
    }
    const uint32_t srel = k.Get(IsaField::DS_WRITE_SRC_REL, w);
    const uint32_t sel[3] = {k.Get(IsaField::DS_WRITE_SRC_SEL_X, w), k.Get(IsaField::DS_WRITE_SRC_SEL_Y, w),
                             k.Get(IsaField::DS_WRITE_SRC_SEL_Z, w)};
    for (int i = 0; i < sources && i < 3; ++i) {
        // The first item after the opcode name gets no comma, so an opcode without a result starts
        // directly with its source.
        if (i > 0 || returns > 0) sp2_listing_printf(ctx, ",");
        // The sources share one register field, so the same register is repeated and just the
        // component letter changes, as in r4.x, r4.y.
        sp2_listing_printf(ctx, " %c%u", gprLetter(srel), k.Get(IsaField::DS_WRITE_SRC_GPR, w));
        if (srel == 1) sp2_listing_printf(ctx, "[loop]");
        sp2_listing_printf(ctx, ".%c", selLetter(sel[i]));
    }
    // Only class 7 uses word 1 for these fields; encGds sets that word to 0 for class 8.
    if (r.cls == 7) {
        if (sp2_get_bits(w[1], 16, 8)) sp2_listing_printf(ctx, " offset:%u", sp2_get_bits(w[1], 16, 8));
        // Listed even when it is 0, the value that applies when the source names no uav.
        sp2_listing_printf(ctx, " uav:%u", sp2_get_bits(w[1], 26, 4));
        // Takes off the bias of one, so the default stored as 1 is not listed.
        const int uavrel = static_cast<int>(sp2_get_bits(w[1], 24, 2)) - 1;
        if (uavrel != 0) sp2_listing_printf(ctx, " uavrel:%d", uavrel);
        if (sp2_get_bits(w[1], 30, 1)) sp2_listing_printf(ctx, " alloc_consume");
        if (sp2_get_bits(w[1], 31, 1)) sp2_listing_printf(ctx, " broadcast");
    }
}

} // namespace

// Lists one instruction from its words. Several rows can share an instruction number, so the
// lookup starts with that number and then narrows the choice by the memory operation, the GDS
// operation or the texture variant. The printer is chosen by the class of the final row.
void sp2_print_fetch_clause(Sp2Context* ctx, const uint32_t* w, uint32_t byteAddress, int flags) {
    const bool pikx = sp2_is_pikx(ctx);
    const uint32_t inst = w[0] & 0x1F;
    const uint32_t memOp = sp2_get_bits(w[0], 8, 3);
    int row = -1;
    // Finds the first row with this instruction number on the selected chip. Its class shows which
    // further bits are needed to tell apart the rows sharing the number.
    for (int i = 0; i < kSp2FetchOpcodeCount && row < 0; ++i) {
        const uint32_t op = fetchOp(ctx, kSp2FetchOpcodes[i]);
        if (op != kAbsent && (op & 0xFF) == inst) row = i;
    }
    if (row >= 0) {
        const uint32_t cls = kSp2FetchOpcodes[row].cls;
        if (cls == 2 || cls == 3 || cls == 4 || cls == 7 || cls == 8) {
            // For these classes the first hit is just a hint. It is dropped so that, if no row
            // matches the finer search, the instruction is listed by number and not under a wrong
            // name.
            row = -1;
            // encGds writes memory operation 4 for class 7, whose own operation number is in word
            // 1; the search is therefore limited to class 7 rows and compares that number.
            if (pikx && memOp == 4) {
                const uint32_t gop = sp2_get_bits(w[1], 9, 6);
                for (int i = 0; i < kSp2FetchOpcodeCount && row < 0; ++i) {
                    const uint32_t op = fetchOp(ctx, kSp2FetchOpcodes[i]);
                    if (kSp2FetchOpcodes[i].cls == 7 && op != kAbsent && (op & 0xFF) == inst &&
                        ((op >> 8) & 0xFF) == gop)
                        row = i;
                }
            } else {
                // Class 7 rows are left out because the second byte of their op value is a GDS
                // operation, which could equal memOp by chance.
                for (int i = 0; i < kSp2FetchOpcodeCount && row < 0; ++i) {
                    const uint32_t op = fetchOp(ctx, kSp2FetchOpcodes[i]);
                    if (kSp2FetchOpcodes[i].cls != 7 && op != kAbsent && (op & 0xFF) == inst &&
                        ((op >> 8) & 0xFF) == memOp)
                        row = i;
                }
            }
        } else if (pikx && cls == 5) {
            // Covers class 5 only: in class 6 the same bits hold the channel, which says nothing
            // about the opcode.
            const uint32_t variant = sp2_get_bits(w[0], kTexVariantBit, 2);
            int refined = -1;
            for (int i = 0; i < kSp2FetchOpcodeCount && refined < 0; ++i) {
                const uint32_t op = fetchOp(ctx, kSp2FetchOpcodes[i]);
                if (op != kAbsent && (op & 0xFF) == inst && ((op >> 8) & 3) == variant) refined = i;
            }
            // Unlike the memory classes, a texture instruction with an unknown variant keeps the
            // first row found, so it is still listed by name.
            if (refined >= 0) row = refined;
        }
    }
    if (row < 0) {
        // No row fits, so the bare instruction number is listed without operands; the line ending
        // below is still written.
        sp2_listing_printf(ctx, "  tex_op %u", inst);
    } else {
        const Sp2FetchOpcode& r = kSp2FetchOpcodes[row];
        sp2_listing_printf(ctx, "  %s", r.name);
        switch (r.cls) {
            case 0:
            case 1: printVfetch(ctx, r, w); break;
            case 2: printMemRead(ctx, w); break;
            case 3: printDsWrite(ctx, w); break;
            case 4: printDsRead(ctx, w); break;
            case 5:
            case 6: printTex(ctx, r, w); break;
            case 7:
            // The op value is fetched again for the chip in use, because printGds reads the
            // operand counts from it.
            case 8: printGds(ctx, r, fetchOp(ctx, r), w); break;
            default: break;
        }
    }
    // Flag bit 1 asks for plain text: the line ends here, without the address and the hexadecimal
    // words.
    if (flags & 2) {
        sp2_listing_printf(ctx, "\n");
        return;
    }
    sp2_listing_pad(60, ctx);
    // The trailing part is written as a // comment and shows three words, since the fourth is the
    // zero that sp2_enc_fetch stores.
    sp2_listing_printf(ctx, "// %08X: %08X %08X %08X\n", byteAddress, w[0], w[1], w[2]);
}

} // namespace tevcl::sp2
