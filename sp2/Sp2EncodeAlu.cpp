// ALU statements: operand and modifier checks, expansion over components, the pending
// instruction group (bundle) with trans placement, bank swizzles, constant ports and
// literals, the word encoding, and the printer of ALU clauses.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sp2/Sp2ChipTables.h"
#include "sp2/Sp2EncodeCommon.h"
#include "sp2/Sp2OpcodeTables.h"

namespace tevcl::sp2 {

using namespace enc;

namespace {

// Opcode row flags that the bundle builder tests.
constexpr uint32_t kFlagTransOnly = 4, kFlagKill = 8, kFlagLds = 0x10, kFlagInterp = 0x20, kFlagImm0 = 0x40,
                   kFlagImm1 = 0x80;

// These are indices inside register class P. The first four are internal names that checkAluSource
// and checkAluDest turn into selects: 0 becomes 254, 1 becomes 255, 3 becomes 253, and 2 is
// accepted only as a destination and becomes 111.
constexpr uint32_t kPvIndex = 0, kPsIndex = 1, kOffIndex = 2, kLiteralIndex = 3;
// For these two the P index and the hardware select are the same number, so the encoder's isP
// tests and the printer's select tests share them.
constexpr uint32_t kSelLdsA = 223, kSelLdsB = 224;

// Read cycles of sources 0, 1, 2 per bank-swizzle code.
constexpr int kCycles[12][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0},
                                {0, 0, 0}, {0, 0, 0}, {2, 1, 0}, {1, 2, 2}, {2, 1, 2}, {2, 2, 1}};

// One 32-bit value the hardware supplies through a select code, so that a source with this value
// takes no literal slot.
struct InlineConstant {
    uint32_t word;
    uint32_t select;
};
// Order matters, because the encoder takes the first row whose word matches. Zero stands under
// 248, 246 and 244, so a zero literal is encoded as 248, while inlineWord still decodes the other
// two selects to zero.
constexpr InlineConstant kInline[9] = {{0x3F000000, 252}, {0xFFFFFFFF, 251}, {0x00000001, 250},
                                       {0x3F800000, 249}, {0x00000000, 248}, {0x3FE00000, 247},
                                       {0x00000000, 246}, {0x3FF00000, 245}, {0x00000000, 244}};

// The selector and modifier bits stay clear, so pWord(kLiteralIndex) points at literal slot 0
// until sp2_form_bundle has chosen the real slot.
uint32_t pWord(uint32_t index) { return (kClassP << kRegClassShift) | index; }
// The selector, negate and abs bits are ignored, so a negated literal or one in slot 3 still
// matches kLiteralIndex.
bool isP(uint32_t w, uint32_t index) { return regClass(w) == kClassP && (w & kRegIndexMask) == index; }
// Two operands that differ only in negate or abs read the same register, so read ports and
// constant ports are compared on this form. The selector is kept: the x and y channels of one
// register count as different reads.
uint32_t bare(uint32_t w) { return w & ~(kRegNeg | kRegAbs); }

const Sp2AluOpcode& aluRow(int row) { return kSp2AluOpcodes[row]; }
uint32_t rowFlags(Sp2Context* ctx, const Sp2AluOpcode& r) { return sp2_is_pikx(ctx) ? r.flagsPikx : r.flags; }
int32_t rowOp(Sp2Context* ctx, const Sp2AluOpcode& r) { return sp2_is_pikx(ctx) ? r.opPikx : r.op; }

// The result is a bit set: 1 means a vector slot can run the operation, 2 means the trans slot
// can. A row with flags 7 therefore gives 2 on a chip without kAsicVecshift and 3 on a chip with
// it.
int capability(Sp2Context* ctx, const Sp2AluOpcode& r) {
    const uint32_t f = rowFlags(ctx, r);
    if ((f & kFlagTransOnly) && !sp2_cap(ctx, kAsicVecshift)) return 2;
    return static_cast<int>(f & 3);
}

// An immediate source keeps a plain number in e.src[k], not a register word. Code that looks at
// the class of a source has to test this first, or it would read class bits out of the number.
// Source 2 is never an immediate.
bool isImmediate(const Sp2BundleEntry& e, int k) { return (k == 0 && e.imm0) || (k == 1 && e.imm1); }

// Settings for the two LDS direct read channels, with a mask of the bits a modifier has set. The
// mask tells an explicit zero from no setting: a_offset:0 leaves a at 0 but sets maskA to 0x1FFF.
struct ChannelMods {
    uint32_t a = 0, b = 0, maskA = 0, maskB = 0;
};

// The width test avoids a shift by 32, which is undefined in C++. For a_stride:16 the call is bit
// 13, width 8: the word gains 16 << 13 = 0x20000 and the mask gains 0x1FE000.
void setChannel(uint32_t& word, uint32_t& mask, int bit, int width, uint32_t value) {
    sp2_put_bits(&word, bit, width, value);
    mask |= (width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u)) << bit;
}

// Adds one instruction (component c of the statement) to the pending bundle.
void bundleAdd(Sp2Context* ctx, int row, Sp2Cell* ops, const uint32_t* masks, Sp2BundleEntry mods, int c, bool lastComp,
               const ChannelMods& ch) {
    // The pending group lives in the context, so it stays open from one statement to the next
    // until an entry marked last arrives. mods is a by-value copy, which lets the last mark be
    // dropped for this component without touching the caller's template.
    Sp2Bundle& b = sp2_gen(ctx).bundle;
    if (!lastComp) mods.last = false;
    // Closing a group resets its count but not the channel words, so they are cleared here when
    // the first entry of the next group comes in.
    if (b.count == 0) b.channelA = b.channelB = b.maskA = b.maskB = 0;
    if (b.count >= 5) sp2_error(ctx, "BUNDLE", "ALU opcodes overran a bundle");
    Sp2BundleEntry e = mods;
    const Sp2AluOpcode& r = aluRow(row);
    e.row = row;
    e.is_lds = (rowFlags(ctx, r) & kFlagLds) != 0;
    // A mask of 1 marks a scalar operand, whose component 0 is repeated for each component of the
    // statement; other operands supply component c. An LDS parameter is read from component 0 as
    // well, whatever the mask.
    auto wordAt = [&](int operand) {
        Sp2Cell* v = operandAt(ops, operand);
        const int comp = masks[operand] == 1 ? 0 : c;
        if (regClass(v->reg(0, 0)) == kClassExport) return v->reg(0, 0);
        return v->reg(0, comp);
    };
    // An LDS statement is written without a destination, so its operand 0 is already source 0. The
    // entry still needs a destination word for slot placement and encoding, and gets the "off"
    // register with channel 0.
    int first = 1;
    if (e.is_lds) {
        e.dest = pWord(kOffIndex);
        first = 0;
    } else {
        e.dest = wordAt(0);
        if (regSel(e.dest) > 3)
            sp2_error(ctx, "DSTGPR", "component selector '%c' not allowed in an ALU destination",
                      selLetter(regSel(e.dest)));
    }
    for (int k = 0; k < r.sources && first + k < operandCount(ops); ++k) {
        Sp2Cell* v = operandAt(ops, first + k);
        if (isImmediate(e, k)) {
            if (!isInt(v)) sp2_error(ctx, "SELIMM", "source select immediate must be integer");
            if (v->ival(0) < 0 || v->ival(0) > 127)
                sp2_error(ctx, "SELIMM", "source select immediate value out of range");
            e.src[k] = static_cast<uint32_t>(v->ival(0));
        } else if (isReg(v)) {
            e.src[k] = wordAt(first + k);
            // encodeEntry keeps just the low two bits of the selector, so a selector of 4 would
            // silently turn into x if it got past this test.
            if (regClass(e.src[k]) != kClassExport && regSel(e.src[k]) > 3)
                sp2_error(ctx, "ALUSRC", "component selector '%c' not allowed in an ALU source",
                          selLetter(regSel(e.src[k])));
        } else {
            // The raw word waits in literal[k] behind a placeholder source. Whether it ends up as
            // an inline constant, a constant register or a literal slot is known only when the
            // whole group is complete, in sp2_form_bundle.
            e.src[k] = pWord(kLiteralIndex);
            e.literal[k] = static_cast<uint32_t>(v->slots[0].w0);
        }
    }
    // Two instructions of one group share the channel words. A conflict needs a bit that both have
    // set and that differs: a_offset:4 with a_stride:8 merges, a_offset:4 twice is accepted, and
    // a_offset:4 with a_offset:8 fails because 4 ^ 8 = 12 lies inside both masks.
    if ((ch.a ^ b.channelA) & ch.maskA & b.maskA)
        sp2_error(ctx, "LDSLIT", "LDS direct read channel 'A' settings conflict within a bundle");
    if ((ch.b ^ b.channelB) & ch.maskB & b.maskB)
        sp2_error(ctx, "LDSLIT", "LDS direct read channel 'B' settings conflict within a bundle");
    b.channelA |= ch.a;
    b.channelB |= ch.b;
    b.maskA |= ch.maskA;
    b.maskB |= ch.maskB;
    b.entries[b.count] = e;
    b.count += 1;
    // The entry must already be stored and counted, since sp2_form_bundle works on the whole group
    // in the context. A fifth entry that is not marked last is an error at once, because no
    // further entry could close the group.
    if (e.last) {
        sp2_form_bundle(ctx);
        b.count = 0;
    } else if (b.count == 5) {
        sp2_error(ctx, "BUNDLE", "ALU opcodes overran a bundle");
    }
}

// Operands of these classes are fetched from the register banks and so compete for read cycles;
// constants, literals and previous results do not.
bool isRegisterClass(uint32_t w) {
    const uint32_t cls = regClass(w);
    return cls == kClassR || cls == kClassG || cls == kClassT;
}

// Tests one complete choice of swizzle codes. Each of the three read cycles can deliver one
// register per channel: two instructions that read r1.x and r2.x as source 0 clash under code 0,
// but giving one of them code 3 moves its read to cycle 1. Reading the same register twice in one
// cycle is no clash. Returns 1 when the choice fits.
int checkBankSwizzle(Sp2Context* ctx, const Sp2Bundle& b, const int* codes) {
    bool used[3][4] = {};
    uint32_t held[3][4] = {};
    for (int i = 0; i < b.count; ++i) {
        const Sp2BundleEntry& e = b.entries[i];
        if (e.imm0 || e.imm1) continue;
        // Interpolation instructions work with the read order 2, 1, 0 alone, which is code 5, so
        // an explicit different swizzle on one makes the whole search fail.
        if (e.interp && codes[i] != 5) return 0;
        for (int k = 0; k < e.source_count; ++k) {
            const uint32_t w = bare(e.src[k]);
            const int cy = kCycles[codes[i]][k];
            if (regClass(w) == kClassExport) {
                if (!(e.interp && k == 1)) sp2_error(ctx, "INTERP", "invalid usage of LDS parameter select");
                continue;
            }
            if (regClass(w) == kClassP) {
                const uint32_t n = w & kRegIndexMask;
                // These special selects cannot be read in the trans slot and are tied to a cycle
                // by parity: odd ones such as 223 need cycle 0, even ones such as 224 need cycle
                // 1.
                if (n >= 219 && n <= 224) {
                    if (e.trans) return 0;
                    if (cy != ((n & 1) ? 0 : 1)) return 0;
                }
            }
            // In a vector slot a second source equal to the first shares its read, so it needs no
            // cycle of its own. Negate and abs do not matter, but the channel has to be the same.
            if (!e.trans && k == 1 && w == bare(e.src[0])) continue;
            // In the trans slot the constants take the first cycles, so registers and the previous
            // results pv and ps have to be read later. With one constant source, code 8 reads
            // source 0 in cycle 2 and source 1 in cycle 1, and both may be registers; a register
            // in cycle 0 is refused.
            if (e.trans && cy < e.constant_sources) {
                if (isRegisterClass(w) || isP(w, kPvIndex) || isP(w, kPsIndex)) return 0;
            }
            if (isRegisterClass(w)) {
                const uint32_t chan = regSel(w) & 3;
                if (used[cy][chan] && held[cy][chan] != w) return 0;
                used[cy][chan] = true;
                held[cy][chan] = w;
            }
        }
    }
    return 1;
}

// Depth-first search over the codes of entries i and up, testing the ports only once each entry
// has a code. Lower codes are tried first, so a group without conflicts ends up with code 0 in its
// free vector slots. Four vector entries and one trans entry give at most 6 * 6 * 6 * 6 * 4 = 5184
// tests.
bool searchBankSwizzle(Sp2Context* ctx, const Sp2Bundle& b, int* codes, int i) {
    if (i == b.count) return checkBankSwizzle(ctx, b, codes) != 0;
    const Sp2BundleEntry& e = b.entries[i];
    // A swizzle given in the source text is fixed, and the remaining entries have to fit around
    // it.
    if (e.hasSwizzle) {
        codes[i] = e.swizzle;
        return searchBankSwizzle(ctx, b, codes, i + 1);
    }
    // Vector slots use codes 0 to 5 and the trans slot uses 8 to 11. Codes 6 and 7 are not tried;
    // their rows keep the table index equal to the code.
    const int lo = e.trans ? 8 : 0;
    const int hi = e.trans ? 11 : 5;
    for (int code = lo; code <= hi; ++code) {
        codes[i] = code;
        if (searchBankSwizzle(ctx, b, codes, i + 1)) return true;
    }
    return false;
}

// The distinct constants read by a group, four at most. The caller has to test has() and count
// before adding, as nothing here guards the array.
struct Ports {
    uint32_t words[4];
    int count = 0;
    bool has(uint32_t w) const {
        for (int i = 0; i < count; ++i)
            if (words[i] == w) return true;
        return false;
    }
};

bool isConstantClass(uint32_t w) { return regClass(w) == kClassC || regClass(w) == kClassK; }

// Returns the index mode an operand asks for, or -1 when it needs none. ar.x to ar.w (rel 4 to 7)
// give modes 0 to 3 and the loop index gives 4. Global registers need a mode even when they are
// addressed directly: 5 without an index and 6 with ar.x.
int32_t checkAddressing(Sp2Context* ctx, uint32_t w) {
    const uint32_t cls = regClass(w);
    const uint32_t rel = regRel(w);
    const bool rtck = cls == kClassR || cls == kClassT || cls == kClassC || cls == kClassK;
    if (rel == 0) return cls == kClassG ? 5 : -1;
    if (rel == 4) {
        if (cls == kClassG) return 6;
        if (rtck) return 0;
    }
    if (rel >= 5 && rel <= 7 && rtck) return static_cast<int32_t>(rel - 4);
    if (rel == kRelLoop && rtck) return 4;
    // No value is returned after this call, so the function relies on sp2_error not coming back.
    // checkAluSource and checkAluDest end in the same way.
    sp2_error(ctx, "BADREL", "invalid addressing mode applied");
}

void checkIndex(Sp2Context* ctx, uint32_t index, uint32_t max, const char* code) {
    if (index > max) sp2_error(ctx, code, "register index %u out of range (accepted 0..%u)", index, max);
}

// Turns a source word into its hardware select and records register use in the shader record on
// the way. Selects 0 to 127 are registers, 128 to 191 are k0 to k63, and the range from 256 up
// depends on the chip. printOperand undoes this mapping, so the two have to change together.
uint32_t checkAluSource(Sp2Context* ctx, uint32_t w) {
    Sp2ShaderRecord& s = sp2_gen(ctx).cur;
    const uint32_t i = w & kRegIndexMask;
    const bool pikx = sp2_is_pikx(ctx);
    switch (regClass(w)) {
        case kClassR:
            checkIndex(ctx, i, 127, "ALUSRC");
            raise(s.gpr_count, i + 1);
            return i;
        case kClassG:
            if (!sp2_cap(ctx, kAsicGlobal))
                sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support global GPRs", sp2_chip_name(ctx));
            checkIndex(ctx, i, 127, "ALUSRC");
            raise(s.global_count, i + 1);
            return i;
        case kClassT:
            checkIndex(ctx, i, 127, "ALUSRC");
            raise(s.temp_count, i + 1);
            // Temporaries share the 128 register selects with ordinary registers and count down
            // from the top: t0 is 127, t1 is 126. The recorded temp_count is what later lets the
            // printer tell the two apart.
            return 127 - i;
        case kClassC:
            if (pikx) sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support DX9 constants", sp2_chip_name(ctx));
            checkIndex(ctx, i, 255, "ALUSRC");
            // c0 and k64 both map to select 256. No confusion arises, because the chip test
            // rejects DX9 constants on the chips that accept k64 and above.
            return 256 + i;
        case kClassK:
            if (i >= 128) sp2_error(ctx, "ALUSRC", "constant cache select k%u is invalid", i);
            if (i >= 64) {
                if (!pikx)
                    sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support 4 constant buffers",
                              sp2_chip_name(ctx));
                // This keeps the upper constant buffers clear of the special selects: k64 becomes
                // 256 and k127 becomes 319.
                return 192 + i;
            }
            return 128 + i;
        case kClassP:
            if (i == kPvIndex) return 254;
            if (i == kPsIndex) return 255;
            if (i == kLiteralIndex) return 253;
            // From here the index is already the select. 244 to 252, the range of the inline
            // constants, work on both chip families, while 219 to 243 need the newer one.
            if (i >= 219 && i <= 252) {
                if (i <= 243 && !pikx) {
                    const char* name = sp2_special_select_name(static_cast<int>(i));
                    sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support special select '%s'",
                              sp2_chip_name(ctx), name ? name : "?");
                }
                return i;
            }
            break;
        case kClassExport:
            if (!pikx)
                sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support LDS parameters", sp2_chip_name(ctx));
            // LDS parameters are numbered from 512. Testing the lower bound first keeps the
            // unsigned i - 512 below from wrapping; param0 to param32 then become selects 448 to
            // 480.
            if (i < 512) sp2_error(ctx, "ALUSRC", "invalid argument");
            if (i - 512 > 32) sp2_error(ctx, "ALUSRC", "LDS parameter select param%u is invalid", i - 512);
            return 448 + (i - 512);
        default: break;
    }
    sp2_error(ctx, "INT024", "internal error");
}

// The destination counterpart of checkAluSource. Constants, literals, LDS parameters and the
// previous-result registers fall through to the error, since an instruction cannot write them.
uint32_t checkAluDest(Sp2Context* ctx, uint32_t w) {
    Sp2ShaderRecord& s = sp2_gen(ctx).cur;
    const uint32_t i = w & kRegIndexMask;
    switch (regClass(w)) {
        case kClassR:
            checkIndex(ctx, i, 127, "DSTGPR");
            raise(s.gpr_count, i + 1);
            return i;
        case kClassG:
            if (!sp2_cap(ctx, kAsicGlobal))
                sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support global GPRs", sp2_chip_name(ctx));
            checkIndex(ctx, i, 127, "DSTGPR");
            raise(s.global_count, i + 1);
            return i;
        case kClassT:
            checkIndex(ctx, i, 127, "DSTGPR");
            raise(s.temp_count, i + 1);
            return 127 - i;
        case kClassP:
            // Two-operand instructions also clear the write mask for "off", but the three-operand
            // form has no such field, so there the register number alone has to carry the meaning.
            if (i == kOffIndex) return 111;
            break;
        default: break;
    }
    sp2_error(ctx, "DSTGPR", "invalid destination");
}

// Packs one placed entry into two words and appends them to the clause. It expects sp2_form_bundle
// to have padded the sources, settled the swizzle and resolved the literals.
void encodeEntry(Sp2Context* ctx, const Sp2BundleEntry& e, const Sp2Bundle& b) {
    (void)b;
    const Sp2AluOpcode& r = aluRow(e.row);
    const IsaFieldCodec& k = sp2_codec(ctx);
    const uint32_t op = static_cast<uint32_t>(rowOp(ctx, r));
    uint32_t w[2] = {0, 0};
    int32_t mode = -1;
    // An instruction has one index mode field for its sources and destination together, so
    // operands may be relative only if they agree. r1[ar.x] with r2[ar.y] gives modes 0 and 1 and
    // fails, while a plain r2 returns -1 and mixes with either. The result tells the caller
    // whether to set the operand's rel bit.
    auto takeMode = [&](int32_t m) {
        if (m < 0) return false;
        if (mode >= 0 && mode != m)
            sp2_error(ctx, "BADREL", "multiple different addressing modes applied in one instruction");
        mode = m;
        return true;
    };
    const IsaField selF[3] = {IsaField::ALU_SRC0_SEL, IsaField::ALU_SRC1_SEL, IsaField::ALU_OP3_SRC2_SEL};
    const IsaField relF[3] = {IsaField::ALU_SRC0_REL, IsaField::ALU_SRC1_REL, IsaField::ALU_OP3_SRC2_REL};
    const IsaField chanF[3] = {IsaField::ALU_SRC0_CHAN, IsaField::ALU_SRC1_CHAN, IsaField::ALU_OP3_SRC2_CHAN};
    uint32_t sel[3] = {0, 0, 0}, rel[3] = {0, 0, 0}, chan[3] = {0, 0, 0}, neg[3] = {0, 0, 0}, abs[3] = {0, 0, 0};
    for (int s = 0; s < e.source_count; ++s) {
        // An immediate goes straight into the select field, with no register check, channel or
        // modifier.
        if (isImmediate(e, s)) {
            sel[s] = e.src[s];
            continue;
        }
        const uint32_t word = e.src[s];
        if (takeMode(checkAddressing(ctx, word))) rel[s] = 1;
        // A source the operation does not read was made the literal 0, which the bundle
        // turned into the inline constant 0: encoded as that select it takes no GPR read port
        // (select 0 would read R0.x in the port the bank swizzle search left free).
        sel[s] = checkAluSource(ctx, word);
        chan[s] = regSel(word) & 3;
        neg[s] = (word & kRegNeg) ? 1 : 0;
        abs[s] = (word & kRegAbs) ? 1 : 0;
    }
    uint32_t dstRel = 0;
    if (takeMode(checkAddressing(ctx, e.dest))) dstRel = 1;
    const uint32_t dstGpr = checkAluDest(ctx, e.dest);
    for (int s = 0; s < 2; ++s) {
        k.Set(selF[s], w, sel[s]);
        k.Set(relF[s], w, rel[s]);
        k.Set(chanF[s], w, chan[s]);
    }
    // An LDS instruction leaves its negate and destination register fields unwritten. Its offset
    // is ORed into both words further down, which works only while those bits are still zero.
    if (!e.is_lds) {
        k.Set(IsaField::ALU_SRC0_NEG, w, neg[0]);
        k.Set(IsaField::ALU_SRC1_NEG, w, neg[1]);
    }
    k.Set(IsaField::ALU_INDEX_MODE, w, mode < 0 ? 0u : static_cast<uint32_t>(mode));
    k.Set(IsaField::ALU_PRED_SEL, w, static_cast<uint32_t>(e.predSel));
    k.Set(IsaField::ALU_LAST, w, e.last ? 1 : 0);
    // The field holds the code relative to its slot type, so trans codes 8 to 11 are stored as 0
    // to 3. A reader has to know the slot before it can decode the value, which is why the printer
    // works out the slots first.
    k.Set(IsaField::ALU_BANK_SWIZZLE, w, static_cast<uint32_t>(e.swizzle >= 8 ? e.swizzle - 8 : e.swizzle));
    if (!e.is_lds) {
        k.Set(IsaField::ALU_DST_GPR, w, dstGpr);
        k.Set(IsaField::ALU_DST_REL, w, dstRel);
    }
    k.Set(IsaField::ALU_DST_CHAN, w, regSel(e.dest) & 3);
    k.Set(IsaField::ALU_CLAMP, w, e.clamp ? 1 : 0);
    // The three-operand form has no fields for abs, predicate updates or output modifiers, so a
    // statement that asks for them is refused instead of losing them silently. LDS entries also
    // take this branch, because they are padded to three sources.
    if (e.source_count == 3) {
        k.Set(selF[2], w, sel[2]);
        k.Set(relF[2], w, rel[2]);
        k.Set(chanF[2], w, chan[2]);
        if (!e.is_lds) {
            k.Set(IsaField::ALU_OP3_SRC2_NEG, w, neg[2]);
            k.Set(IsaField::ALU_OP3_ALU_INST, w, op);
            if (abs[0] || abs[1] || abs[2])
                sp2_error(ctx, "ALUOP3", "3-operand ALU opcodes cannot use absolute values");
            if (e.updatePred || e.updateExec)
                sp2_error(ctx, "ALUOP3", "3-operand ALU opcodes cannot update predicates");
            if (e.omod) sp2_error(ctx, "ALUOP3", "3-operand ALU opcodes cannot have output modifiers");
        }
    } else {
        k.Set(IsaField::ALU_OP2_SRC0_ABS, w, abs[0]);
        k.Set(IsaField::ALU_OP2_SRC1_ABS, w, abs[1]);
        k.Set(IsaField::ALU_OP2_UPDATE_EXEC_MASK, w, e.updateExec ? 1 : 0);
        k.Set(IsaField::ALU_OP2_UPDATE_PRED, w, e.updatePred ? 1 : 0);
        k.Set(IsaField::ALU_OP2_WRITE_MASK, w, isP(e.dest, kOffIndex) ? 0 : 1);
        k.Set(IsaField::ALU_OP2_ALU_INST, w, op);
        k.Set(IsaField::ALU_OP2_OMOD, w, static_cast<uint32_t>(e.omod));
        if (k.table() == IsaTable::A) k.Set(IsaField::ALU_OP2_FOG_MERGE, w, e.fog ? 1 : 0);
    }
    if (e.is_lds) {
        if (neg[0] || neg[1] || neg[2]) sp2_error(ctx, "LDSNEG", "LDS ALU opcodes cannot use negated operands");
        // The value 17 in the three-operand opcode field marks an LDS instruction; the LDS
        // operation itself goes into bits 21 to 26 of the second word. findAluRow tests the same
        // two places.
        k.Set(IsaField::ALU_OP3_ALU_INST, w, 17);
        sp2_put_bits(&w[1], 21, 6, op);
        // As an example, offset 37 is binary 100101: bit 5 goes to bit 25 of the first word, bit 2
        // to bit 28 of the second and bit 0 to bit 27 of the second. printInstruction gathers the
        // same six bits back.
        const uint32_t o = e.lds_offset;
        // The LDS offset is spread over otherwise unused bits of both words.
        w[0] |= ((o >> 4) & 1) << 12 | ((o >> 5) & 1) << 25;
        w[1] |= ((o >> 1) & 1) << 12 | (o & 1) << 27 | ((o >> 2) & 1) << 28 | ((o >> 3) & 1) << 31;
    }
    sp2_clause_append_words(ctx, w, 2);
}

} // namespace

// Closes the pending group and emits it. The order of the steps is fixed: slots decide which
// swizzle codes are legal, padding changes the constant count the swizzle search uses, and real
// constants must claim their ports before literals may borrow what is left. An empty group emits
// nothing.
void sp2_form_bundle(Sp2Context* ctx) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    Sp2Bundle& b = g.bundle;
    const int n = b.count;
    if (n <= 0) return;
    for (int i = 0; i < n; ++i)
        if (rowFlags(ctx, aluRow(b.entries[i].row)) & kFlagKill) g.cur.kill_used = 1;
    for (int i = 0; i < n; ++i) {
        Sp2BundleEntry& e = b.entries[i];
        const int cap = capability(ctx, aluRow(e.row));
        // The encoding has no slot field, so the slot follows from the channels. Vector entries
        // need rising destination channels, and one that does not rise falls to trans: with x, y,
        // x the third entry is trans. The last entry also goes to trans if it can and preferVector
        // is 0. sp2_print_alu_clause repeats this rule and must be kept in step.
        e.trans = cap == 2 || (i > 0 && regSel(e.dest) <= regSel(b.entries[i - 1].dest));
        if (i == n - 1 && ctx->settings.preferVector == 0 && (cap & 2)) e.trans = true;
    }
    for (int i = 0; i < n; ++i) {
        Sp2BundleEntry& e = b.entries[i];
        const Sp2AluOpcode& r = aluRow(e.row);
        const int cap = capability(ctx, r);
        // With x, x, y the second entry falls to trans but another one follows it, so the group is
        // refused.
        if (e.trans && i != n - 1) sp2_error(ctx, "BUNDLE", "scalar slot ALU instruction has to be last");
        if (e.trans && !(cap & 2)) sp2_error(ctx, "BUNDLE", "ALU instruction in scalar slot cannot be executed there");
        if (!e.trans && !(cap & 1)) sp2_error(ctx, "BUNDLE", "ALU instruction in vector slot cannot be executed there");
        e.source_count = r.sources;
        // Missing sources are filled with the literal 0, giving two sources for ordinary
        // operations and three for LDS. The filler resolves to an inline constant, so it costs
        // neither a literal slot nor a register read, though it does count as a constant source
        // just below.
        if (e.source_count == 0) {
            e.src[0] = pWord(kLiteralIndex);
            e.literal[0] = 0;
            e.source_count = 1;
        }
        if (e.source_count == 1) {
            e.src[1] = pWord(kLiteralIndex);
            e.literal[1] = 0;
            e.source_count = 2;
        }
        if (e.is_lds && e.source_count == 2) {
            e.src[2] = pWord(kLiteralIndex);
            e.literal[2] = 0;
            e.source_count = 3;
        }
        // Counts occurrences, not distinct values, and is read by the trans slot test in
        // checkBankSwizzle. It has to come after the padding, as a one-source operation in trans
        // gains a constant from its filler.
        e.constant_sources = 0;
        for (int k = 0; k < e.source_count; ++k) {
            if (isImmediate(e, k)) continue;
            if (isP(e.src[k], kLiteralIndex) || isConstantClass(e.src[k])) ++e.constant_sources;
        }
    }
    Sp2BundleEntry& lastEntry = b.entries[n - 1];
    // The text "(210)" is parsed as vector code 5 before the slot is known. Code 8 has the same
    // cycles for the trans slot, so the code is translated here; the other vector codes have no
    // such translation and fail below.
    if (lastEntry.trans && lastEntry.hasSwizzle && lastEntry.swizzle == 5) lastEntry.swizzle = 8;
    for (int i = 0; i < n; ++i) {
        const Sp2BundleEntry& e = b.entries[i];
        if (!e.hasSwizzle) continue;
        if (e.trans && e.swizzle < 6) sp2_error(ctx, "BUNDLE", "vector swizzle not allowed in scalar slot");
        if (!e.trans && e.swizzle > 7) sp2_error(ctx, "BUNDLE", "scalar swizzle not allowed in vector slot");
    }
    int codes[5] = {0, 0, 0, 0, 0};
    // The search writes to a separate array, and the entries are updated after it succeeds,
    // because encodeEntry takes the code from the entry.
    if (!searchBankSwizzle(ctx, b, codes, 0)) sp2_error(ctx, "BUNDLE", "sources did not map into register banks");
    for (int i = 0; i < n; ++i) {
        b.entries[i].hasSwizzle = true;
        b.entries[i].swizzle = codes[i];
    }
    Ports ports;
    // A port serves one channel of one constant, and repeated reads share it: c0.x used twice
    // needs one port, c0.x and c0.y need two.
    for (int i = 0; i < n; ++i) {
        const Sp2BundleEntry& e = b.entries[i];
        for (int k = 0; k < e.source_count; ++k) {
            if (isImmediate(e, k) || !isConstantClass(e.src[k])) continue;
            const uint32_t w = bare(e.src[k]);
            if (ports.has(w)) continue;
            if (ports.count == 4) sp2_error(ctx, "BUNDLE", "too many constant ports used");
            ports.words[ports.count++] = w;
        }
    }
    bool readA = false, readB = false;
    for (int i = 0; i < n; ++i) {
        const Sp2BundleEntry& e = b.entries[i];
        for (int k = 0; k < e.source_count; ++k) {
            if (isImmediate(e, k)) continue;
            if (isP(e.src[k], kSelLdsA)) readA = true;
            if (isP(e.src[k], kSelLdsB)) readB = true;
        }
    }
    if (b.maskA != 0 && !readA) sp2_error(ctx, "LDSLIT", "LDS settings for channel 'A' specified but not used");
    // Bit 31 of channel B is left out of this test because direct_read_32 is stored there but
    // applies to a read of either channel.
    if ((b.maskB & 0x7FFFFFFFu) != 0 && !readB)
        sp2_error(ctx, "LDSLIT", "LDS settings for channel 'B' specified but not used");
    uint32_t dwords[4] = {0, 0, 0, 0};
    int literals = 0;
    // The channel settings travel in the first two literal words, so a group that reads channel A
    // or B has just slots 2 and 3 left for new literal values.
    if (readA || readB) {
        dwords[0] = b.channelA;
        dwords[1] = b.channelB;
        literals = 2;
    }
    // A literal is resolved in the cheapest place first: an inline constant, then a DX9 constant
    // known to hold the same word, then a literal slot. Its negate and abs bits move over to
    // whatever replaces it.
    for (int i = 0; i < n; ++i) {
        Sp2BundleEntry& e = b.entries[i];
        for (int k = 0; k < e.source_count; ++k) {
            if (isImmediate(e, k) || !isP(e.src[k], kLiteralIndex)) continue;
            const uint32_t v = e.literal[k];
            const uint32_t flagsBits = e.src[k] & (kRegNeg | kRegAbs);
            bool done = false;
            for (const InlineConstant& ic : kInline) {
                if (ic.word == v) {
                    e.src[k] = pWord(ic.select) | flagsBits;
                    done = true;
                    break;
                }
            }
            if (done) continue;
            // The values are stored flat, four per register, so j = 6 stands for c1.z. Only the
            // first match is considered: if it needs a fifth port, the loop stops and the value
            // goes to a literal slot.
            for (uint32_t j = 0; j < g.dx9Count && j < 1024; ++j) {
                if (!g.dx9Written[j] || g.dx9Values[j] != v) continue;
                const uint32_t cw = (kClassC << kRegClassShift) | (j / 4) | ((j % 4) << kRegSelShift);
                if (ports.has(cw) || ports.count < 4) {
                    if (!ports.has(cw)) ports.words[ports.count++] = cw;
                    e.src[k] = cw | flagsBits;
                    done = true;
                }
                break;
            }
            if (done) continue;
            // Equal words share a slot, so the limit of four concerns distinct values. A value
            // that happens to equal a channel settings word may reuse that slot too.
            int slot = -1;
            for (int d = 0; d < literals; ++d)
                if (dwords[d] == v) slot = d;
            if (slot < 0) {
                if (literals == 4) sp2_error(ctx, "BUNDLE", "too many inline literals used");
                slot = literals;
                dwords[literals++] = v;
            }
            // For a literal the channel field carries the slot number: slot 2 is read as channel z
            // of select 253.
            e.src[k] = withSel(pWord(kLiteralIndex), static_cast<uint32_t>(slot)) | flagsBits;
        }
    }
    for (int i = 0; i < n; ++i) encodeEntry(ctx, b.entries[i], b);
    // Literals follow the last instruction of the group in whole pairs, so three values take four
    // words, the last of them zero. The printer rounds up in the same way to find the next group.
    if (literals > 0) sp2_clause_append_words(ctx, dwords, literals <= 2 ? 2 : 4);
    b.count = 0;
}

// Checks a whole statement, collects its modifiers in one template entry and then adds one
// instruction per component to the pending group. Nothing is added before the operands and
// modifiers have passed. Words reach the clause only when an entry marked last closes the group.
void sp2_enc_alu(Sp2Context* ctx, int row, const char* postmods, Sp2Cell* operands, Sp2Cell* modifiers) {
    if (row < 0 || row >= kSp2AluOpcodeCount) sp2_error(ctx, "INT024", "internal error");
    const Sp2AluOpcode& r = aluRow(row);
    const uint32_t flags = rowFlags(ctx, r);
    const bool pikx = sp2_is_pikx(ctx);
    const int nops = operandCount(operands);
    // This has to come before the loop, because masks has room for four operands.
    if (nops > 4) sp2_error(ctx, "OPPARM", "too many parameters for '%s'", r.name);
    uint32_t masks[4] = {1, 1, 1, 1};
    uint32_t common = 0;
    for (int i = 0; i < nops; ++i) {
        Sp2Cell* v = operandAt(operands, i);
        if (!v) sp2_error(ctx, "OPPARM", "only registers or numbers allowed as opcode params");
        uint32_t m = sp2_check_opcode_param(ctx, v);
        // An LDS parameter must name one register in its components and is then treated as a
        // scalar, so it can stand beside operands with several components.
        if (isReg(v) && regClass(v->reg(0, 0)) == kClassExport) {
            if (!sameRegister(v)) sp2_error(ctx, "OPPARM", "invalid LDS parameter reference");
            m = 1;
        }
        masks[i] = m;
        // Operands with a mask other than 1 must agree on it, while those with mask 1 are repeated
        // to fit. A destination r0.xyz with sources r1.xyz and r2.x gives masks 7, 7 and 1 and
        // becomes three instructions.
        if (m != 1) {
            if (common == 0)
                common = m;
            else if (m != common)
                sp2_error(ctx, "OPPARM", "vector opcode components have to match");
        }
    }
    const uint32_t mask = common == 0 ? 1 : common;
    const bool lds = (flags & kFlagLds) != 0;
    const int need = lds ? r.sources : r.sources + 1;
    if (nops < need) sp2_error(ctx, "OPPARM", "too few parameters for '%s'", r.name);
    if (nops > need) sp2_error(ctx, "OPPARM", "too many parameters for '%s'", r.name);
    if (!lds && !isReg(operandAt(operands, 0)))
        sp2_error(ctx, "OPPARM", "destination of an ALU op has to be a register");
    Sp2BundleEntry mods;
    mods.interp = (flags & kFlagInterp) != 0;
    mods.imm0 = (flags & kFlagImm0) != 0;
    mods.imm1 = (flags & kFlagImm1) != 0;
    for (const char* p = postmods ? postmods : ""; *p; ++p) {
        switch (*p) {
            case 'c': mods.clamp = true; break;
            case 'p': mods.updatePred = true; break;
            case 'x': mods.updateExec = true; break;
            case 'l': mods.last = true; break;
            default: sp2_error(ctx, "OPMODS", "unknown post-mod '%c' for an ALU instruction", *p);
        }
    }
    ChannelMods ch;
    struct Swz {
        const char* name;
        int code;
    };
    // The digits are the read cycles of sources 0, 1 and 2, so each code has to match its row in
    // kCycles; that is why "(102)" is 3 and "(120)" is 2.
    static const Swz kSwizzles[] = {{"(012)", 0}, {"(021)", 1}, {"(102)", 3},  {"(120)", 2}, {"(201)", 4},
                                    {"(210)", 5}, {"(122)", 9}, {"(212)", 10}, {"(221)", 11}};
    for (int i = 0; i < modifierCount(modifiers); ++i) {
        Sp2Cell* mod = modifierAt(modifiers, i);
        const char* name = modName(mod);
        auto notOnChip = [&]() {
            if (!pikx) sp2_error(ctx, "OPMODS", "'%s' mod is not available on %s", name, sp2_chip_name(ctx));
        };
        // Returns null for an operand that is not a single integer. The callers then use 0, which
        // fails their own range test, so a wrong type and a wrong value get the same message.
        auto intOperand = [&]() -> Sp2Cell* {
            if (!modHasOperand(mod)) sp2_error(ctx, "OPMODS", "ALU mod '%s' needs an operand", name);
            Sp2Cell* v = mod->child(1);
            return (isInt(v) && v->count == 1) ? v : nullptr;
        };
        if (is(mod, "pred")) {
            // The field uses 2 for predicate 0 and 3 for predicate 1; an entry without this
            // modifier keeps its default.
            mods.predSel = sp2_check_mod_operand(ctx, mod, 0, 1) == 0 ? 2 : 3;
        } else if (is(mod, "offset")) {
            if (!lds) sp2_error(ctx, "OPMODS", "'%s' mod is available only for LDS opcodes", name);
            mods.lds_offset = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 63));
        } else if (is(mod, "a_offset") || is(mod, "b_offset")) {
            notOnChip();
            const uint32_t v = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 8191));
            if (name[0] == 'a')
                setChannel(ch.a, ch.maskA, 0, 13, v);
            else
                setChannel(ch.b, ch.maskB, 0, 13, v);
        } else if (is(mod, "a_stride") || is(mod, "b_stride")) {
            notOnChip();
            const uint32_t v = static_cast<uint32_t>(sp2_check_mod_operand(ctx, mod, 0, 255));
            if (name[0] == 'a')
                setChannel(ch.a, ch.maskA, 13, 8, v);
            else
                setChannel(ch.b, ch.maskB, 13, 8, v);
        } else if (is(mod, "mul")) {
            Sp2Cell* v = intOperand();
            const int32_t x = v ? v->ival(0) : 0;
            if (x != 1 && x != 2 && x != 4) sp2_error(ctx, "OPMODS", "operand of ALU mod 'mul' has to be 1, 2 or 4");
            // mul and div share one field: 0 leaves the result alone, 1 is times two, 2 is times
            // four and 3 is divide by two. Both mul:1 and div:1 are accepted and store 0.
            mods.omod = x == 1 ? 0 : x == 2 ? 1 : 2;
        } else if (is(mod, "div")) {
            Sp2Cell* v = intOperand();
            const int32_t x = v ? v->ival(0) : 0;
            if (x != 1 && x != 2) sp2_error(ctx, "OPMODS", "operand of ALU mod 'div' has to be 1 or 2");
            mods.omod = x == 1 ? 0 : 3;
        } else if (modHasOperand(mod)) {
            sp2_error(ctx, "OPMODS", "ALU mod '%s' does not accept operands", name);
        } else if (is(mod, "a_threadrel")) {
            notOnChip();
            setChannel(ch.a, ch.maskA, 22, 1, 1);
        } else if (is(mod, "b_threadrel")) {
            notOnChip();
            setChannel(ch.b, ch.maskB, 22, 1, 1);
        } else if (is(mod, "direct_read_32")) {
            notOnChip();
            setChannel(ch.b, ch.maskB, 31, 1, 1);
        } else if (is(mod, "fog")) {
            if (!sp2_cap(ctx, kAsicFog))
                sp2_error(ctx, "ASICNF", "selected ASIC (%s) does not support hardware fog", sp2_chip_name(ctx));
            mods.fog = true;
        } else {
            int code = -1;
            for (const Swz& s : kSwizzles)
                if (std::strcmp(s.name, name) == 0) code = s.code;
            if (code < 0) sp2_error(ctx, "OPMODS", "unknown mod '%s' for an ALU instruction", name);
            // Two codes would otherwise be merged into a third, unintended one.
            if (mods.hasSwizzle) sp2_error(ctx, "OPMODS", "only one bank swizzle can be given per instruction");
            mods.hasSwizzle = true;
            mods.swizzle = code;
        }
    }
    for (int c = 0; c < 4; ++c) {
        if (!((mask >> c) & 1)) continue;
        // True at the highest component in the mask. For mask 5 (x and z), c = 0 leaves 2 after
        // the shift and c = 2 leaves 0, so the 'l' post-mod closes the group after z and not
        // between the components.
        const bool last = (mask >> (c + 1)) == 0;
        bundleAdd(ctx, row, operands, masks, mods, c, last, ch);
    }
}

// Printer -----------------------------------------------------------------------------

void sp2_print_literal(Sp2Context* ctx, uint32_t word) {
    // Prints the decimal form only if reading it back gives the same 32 bits. 0x3F000000 prints as
    // 0.50, while 0x3EAAAAAB gives 0.33, which reads back differently, so the hex form is used.
    // The integer 1 also prints as hex, since its decimal form would be 0.00.
    float f;
    std::memcpy(&f, &word, sizeof f);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(f));
    const size_t len = std::strlen(text);
    const char* digits = text[0] == '-' ? text + 1 : text;
    // The digit test turns away infinities and NaNs, and the length limit sends large numbers to
    // hex: 1000.00 has seven characters and still passes.
    bool ok = len <= 7 && digits[0] >= '0' && digits[0] <= '9';
    if (ok) {
        const float back = std::strtof(text, nullptr);
        uint32_t bits;
        std::memcpy(&bits, &back, sizeof bits);
        ok = bits == word;
    }
    if (ok)
        sp2_listing_printf(ctx, "%s", text);
    else
        sp2_listing_printf(ctx, "0x%08x", word);
}

namespace {

// A decoded instruction. row is -1 when no opcode matches, and trans is filled in a second pass,
// because it depends on the instruction before it and on the place in the group.
struct AluWord {
    const uint32_t* w;
    int row;
    bool trans;
};

// Finds the table row for an instruction, or -1. LDS is tried first, then the three-source rows,
// and the two-source opcode field is consulted only if neither matched. Rows whose flags are 0 for
// this chip family are skipped.
int findAluRow(Sp2Context* ctx, const uint32_t* w) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    const bool pikx = sp2_is_pikx(ctx);
    const uint32_t op3 = k.Get(IsaField::ALU_OP3_ALU_INST, w);
    if (pikx && op3 == 17) {
        const uint32_t lop = sp2_get_bits(w[1], 21, 6);
        for (int i = 0; i < kSp2AluOpcodeCount; ++i) {
            const Sp2AluOpcode& r = kSp2AluOpcodes[i];
            if ((r.flagsPikx & kFlagLds) && r.opPikx == static_cast<int32_t>(lop)) return i;
        }
    }
    for (int i = 0; i < kSp2AluOpcodeCount; ++i) {
        const Sp2AluOpcode& r = kSp2AluOpcodes[i];
        if (r.sources == 3 && !(rowFlags(ctx, r) & kFlagLds) && rowFlags(ctx, r) != 0 &&
            rowOp(ctx, r) == static_cast<int32_t>(op3))
            return i;
    }
    const uint32_t op2 = k.Get(IsaField::ALU_OP2_ALU_INST, w);
    for (int i = 0; i < kSp2AluOpcodeCount; ++i) {
        const Sp2AluOpcode& r = kSp2AluOpcodes[i];
        if (r.sources < 3 && !(rowFlags(ctx, r) & kFlagLds) && rowFlags(ctx, r) != 0 &&
            rowOp(ctx, r) == static_cast<int32_t>(op2))
            return i;
    }
    return -1;
}

// The search goes by select, so the three selects for zero decode alike. 252 gives 0x3F000000,
// which prints as 0.50.
uint32_t inlineWord(uint32_t sel) {
    for (const InlineConstant& ic : kInline)
        if (ic.select == sel) return ic.word;
    return 0;
}

// Set by printOperand when a source reads LDS channel A or B, so that printInstruction knows to
// print the settings held in the literal words.
struct ReadFlags {
    bool a = false, b = false;
};

// Prints one operand by undoing the select mapping of checkAluSource. The order of the tests
// matters: selects with a meaning of their own come first, and what remains is a global, temporary
// or ordinary register, told apart by index mode and temp_count.
void printOperand(Sp2Context* ctx, uint32_t sel, uint32_t rel, uint32_t chan, bool abs, bool neg, uint32_t indexMode,
                  const uint32_t* lits, bool withChannel, ReadFlags& reads) {
    const bool pikx = sp2_is_pikx(ctx);
    if (sel == 253 || (sel >= 244 && sel <= 252)) {
        uint32_t word = sel == 253 ? lits[chan & 3] : inlineWord(sel);
        // The modifiers are folded into the printed value, abs before negate, so a negated abs
        // comes out negative. A negated inline 1.0 prints as -1.00.
        if (abs) word &= 0x7FFFFFFFu;
        if (neg) word ^= 0x80000000u;
        sp2_print_literal(ctx, word);
        return;
    }
    const int32_t mode = rel ? static_cast<int32_t>(indexMode) : -1;
    const uint32_t temps = sp2_gen(ctx).cur.temp_count;
    if (neg) sp2_listing_printf(ctx, "-");
    if (abs) sp2_listing_printf(ctx, "abs(");
    bool suffixes = true;
    bool channel = withChannel;
    if (sel == 254) {
        sp2_listing_printf(ctx, "pv");
        suffixes = false;
    } else if (sel == 255) {
        sp2_listing_printf(ctx, "ps");
        suffixes = false;
        channel = false;
    } else if (sel >= 128 && sel <= 191) {
        sp2_listing_printf(ctx, "k%u", sel - 128);
    } else if (pikx && sel >= 256 && sel <= 319) {
        sp2_listing_printf(ctx, "k%u", sel - 192);
    } else if (pikx && sel >= 448 && sel <= 480) {
        sp2_listing_printf(ctx, "param%u", sel - 448);
        suffixes = false;
        channel = false;
    } else if (pikx && sel >= 219 && sel <= 243) {
        const char* name = sp2_special_select_name(static_cast<int>(sel));
        if (name)
            sp2_listing_printf(ctx, "%s", name);
        else
            sp2_listing_printf(ctx, "invalid_sel_%u", sel);
        if (sel == kSelLdsA) reads.a = true;
        if (sel == kSelLdsB) reads.b = true;
        suffixes = false;
        channel = false;
    } else if (!pikx && sel >= 256) {
        sp2_listing_printf(ctx, "c%u", sel - 256);
    } else if (mode == 5 || mode == 6) {
        sp2_listing_printf(ctx, "g%u", sel);
        if (mode == 6) sp2_listing_printf(ctx, "[ar.x]");
        suffixes = false;
    } else if (static_cast<int64_t>(sel) > 127 - static_cast<int64_t>(temps)) {
        sp2_listing_printf(ctx, "t%d", 127 - static_cast<int>(sel));
    } else {
        sp2_listing_printf(ctx, "r%u", sel);
    }
    if (suffixes) {
        if (mode == 4)
            sp2_listing_printf(ctx, "[loop]");
        else if (mode >= 0 && mode <= 3)
            sp2_listing_printf(ctx, "[ar.%c]", "xyzw"[mode]);
    }
    if (channel) sp2_listing_printf(ctx, ".%c", "xyzw"[chan & 3]);
    if (abs) sp2_listing_printf(ctx, ")");
}

// Prints one instruction in source form. A word without a known opcode prints as alu_op with no
// operands. Bit 2 of flags leaves out the address and the raw words.
void printInstruction(Sp2Context* ctx, const AluWord& a, const uint32_t* lits, uint32_t byteAddress, int flags) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    const uint32_t* w = a.w;
    const bool last = k.Get(IsaField::ALU_LAST, w) != 0;
    if (!last) sp2_listing_printf(ctx, " ");
    if (a.row < 0) {
        sp2_listing_printf(ctx, "  alu_op");
    } else {
        const Sp2AluOpcode& r = kSp2AluOpcodes[a.row];
        const bool lds = (rowFlags(ctx, r) & kFlagLds) != 0;
        const bool op2 = r.sources < 3 && !lds;
        const uint32_t f = rowFlags(ctx, r);
        sp2_listing_printf(ctx, "  %s", r.name);
        const bool clamp = k.Get(IsaField::ALU_CLAMP, w) != 0;
        const bool pred = op2 && k.Get(IsaField::ALU_OP2_UPDATE_PRED, w);
        const bool exec = op2 && k.Get(IsaField::ALU_OP2_UPDATE_EXEC_MASK, w);
        if (clamp || pred || exec || last) {
            sp2_listing_printf(ctx, "_%s%s%s%s", clamp ? "c" : "", pred ? "p" : "", exec ? "x" : "", last ? "l" : "");
        }
        sp2_listing_pad(12, ctx);
        const uint32_t indexMode = k.Get(IsaField::ALU_INDEX_MODE, w);
        ReadFlags reads;
        if (!lds) {
            const uint32_t dst = k.Get(IsaField::ALU_DST_GPR, w);
            const uint32_t drel = k.Get(IsaField::ALU_DST_REL, w);
            const uint32_t dchan = k.Get(IsaField::ALU_DST_CHAN, w);
            const Sp2ShaderRecord& s = sp2_gen(ctx).cur;
            // The three-operand form has no write mask, so its "off" is recognised by a register
            // number outside the used ranges. With gpr_count 4 and temp_count 2, registers 4 to
            // 125 count as unused, and the encoder's 111 prints as off.
            const bool off =
                (op2 && !k.Get(IsaField::ALU_OP2_WRITE_MASK, w)) ||
                (!drel && s.gpr_count <= dst && static_cast<int64_t>(dst) <= 127 - static_cast<int64_t>(s.temp_count));
            if (off)
                sp2_listing_printf(ctx, "off.%c", "xyzw"[dchan & 3]);
            else
                printOperand(ctx, dst, drel, dchan, false, false, indexMode, lits, true, reads);
        }
        const IsaField selF[3] = {IsaField::ALU_SRC0_SEL, IsaField::ALU_SRC1_SEL, IsaField::ALU_OP3_SRC2_SEL};
        const IsaField relF[3] = {IsaField::ALU_SRC0_REL, IsaField::ALU_SRC1_REL, IsaField::ALU_OP3_SRC2_REL};
        const IsaField chanF[3] = {IsaField::ALU_SRC0_CHAN, IsaField::ALU_SRC1_CHAN, IsaField::ALU_OP3_SRC2_CHAN};
        const IsaField negF[3] = {IsaField::ALU_SRC0_NEG, IsaField::ALU_SRC1_NEG, IsaField::ALU_OP3_SRC2_NEG};
        // Runs over the sources of the opcode row, so the zero sources added as padding by the
        // encoder do not appear in the listing.
        for (int s = 0; s < r.sources && s < 3; ++s) {
            if (!(s == 0 && lds)) sp2_listing_printf(ctx, ", ");
            const uint32_t sel = k.Get(selF[s], w);
            const bool imm = (s == 0 && (f & kFlagImm0)) || (s == 1 && (f & kFlagImm1));
            if (imm) {
                sp2_listing_printf(ctx, "0x%04x", sel);
                continue;
            }
            const bool neg = !lds && k.Get(negF[s], w);
            bool abs = false;
            if (op2 && s == 0) abs = k.Get(IsaField::ALU_OP2_SRC0_ABS, w) != 0;
            if (op2 && s == 1) abs = k.Get(IsaField::ALU_OP2_SRC1_ABS, w) != 0;
            printOperand(ctx, sel, k.Get(relF[s], w), k.Get(chanF[s], w), abs, neg, indexMode, lits, true, reads);
        }
        const uint32_t bs = k.Get(IsaField::ALU_BANK_SWIZZLE, w);
        if (bs != 0) {
            // A stored 0 is not printed: it is the first code of either slot type, the one the
            // search tries first. In trans a stored 1 becomes code 9 and prints as (122). The
            // bound keeps unexpected field values from reading past kCycles.
            const int code = static_cast<int>(bs) + (a.trans ? 8 : 0);
            if (code < 12) sp2_listing_printf(ctx, " (%d%d%d)", kCycles[code][0], kCycles[code][1], kCycles[code][2]);
        }
        if (reads.a) {
            sp2_listing_printf(ctx, " a_offset:%u a_stride:%u", lits[0] & 0x1FFF, (lits[0] >> 13) & 0xFF);
            if ((lits[0] >> 22) & 1) sp2_listing_printf(ctx, " a_threadrel");
        }
        if (reads.b) {
            sp2_listing_printf(ctx, " b_offset:%u b_stride:%u", lits[1] & 0x1FFF, (lits[1] >> 13) & 0xFF);
            if ((lits[1] >> 22) & 1) sp2_listing_printf(ctx, " b_threadrel");
        }
        if ((reads.a || reads.b) && (lits[1] >> 31)) sp2_listing_printf(ctx, " direct_read_32");
        const uint32_t ps = k.Get(IsaField::ALU_PRED_SEL, w);
        if (ps == 1) sp2_listing_printf(ctx, " invalid_pred");
        if (ps == 2) sp2_listing_printf(ctx, " pred:0");
        if (ps == 3) sp2_listing_printf(ctx, " pred:1");
        if (op2) {
            const uint32_t om = k.Get(IsaField::ALU_OP2_OMOD, w);
            if (om == 1) sp2_listing_printf(ctx, " mul:2");
            if (om == 2) sp2_listing_printf(ctx, " mul:4");
            if (om == 3) sp2_listing_printf(ctx, " div:2");
            if (k.table() == IsaTable::A && k.Get(IsaField::ALU_OP2_FOG_MERGE, w)) sp2_listing_printf(ctx, " fog");
        }
        if (lds) {
            const uint32_t o = ((w[0] >> 12) & 1) << 4 | ((w[0] >> 25) & 1) << 5 | ((w[1] >> 12) & 1) << 1 |
                               ((w[1] >> 27) & 1) | ((w[1] >> 28) & 1) << 2 | ((w[1] >> 31) & 1) << 3;
            if (o) sp2_listing_printf(ctx, " offset:%u", o);
        }
    }
    if (flags & 2) {
        sp2_listing_printf(ctx, "\n");
        return;
    }
    sp2_listing_pad(60, ctx);
    sp2_listing_printf(ctx, "// %08X: %08X %08X%s\n", byteAddress, w[0], w[1], a.trans ? " T" : "");
}

} // namespace

// Prints one group from the start of words and returns how many words it used, literals included,
// so that a caller can step to the next group.
size_t sp2_print_alu_clause(Sp2Context* ctx, const uint32_t* words, size_t available, uint32_t byteAddress, int flags) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    const size_t maxInst = std::min<size_t>(5, available / 2);
    if (maxInst == 0) return available; // a stray odd word: nothing more to print
    size_t size = 0;
    for (size_t i = 0; i < maxInst; ++i) {
        if (k.Get(IsaField::ALU_LAST, words + 2 * i)) {
            size = i + 1;
            break;
        }
    }
    // Without an end mark, the instructions that fit, five at most, are printed as one group, so
    // the listing still moves forward.
    if (size == 0) {
        sp2_listing_printf(ctx, "// unterminated ALU bundle\n");
        size = maxInst;
    }
    const bool pikx = sp2_is_pikx(ctx);
    AluWord inst[5];
    // L is the number of literal slots in use, taken from the highest slot a source refers to: a
    // literal read through channel z gives 3, rounded up to 4 words. An LDS direct read needs at
    // least the two settings words.
    uint32_t L = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint32_t* w = words + 2 * i;
        inst[i].w = w;
        inst[i].row = findAluRow(ctx, w);
        const uint32_t s0 = k.Get(IsaField::ALU_SRC0_SEL, w), s1 = k.Get(IsaField::ALU_SRC1_SEL, w);
        if (s0 == 253) L = std::max(L, k.Get(IsaField::ALU_SRC0_CHAN, w) + 1);
        if (s1 == 253) L = std::max(L, k.Get(IsaField::ALU_SRC1_CHAN, w) + 1);
        if (pikx && (s0 == kSelLdsA || s0 == kSelLdsB || s1 == kSelLdsA || s1 == kSelLdsB)) L = std::max(L, 2u);
        // Source 2 is looked at only for three-source rows, because in the other form those bits
        // belong to different fields.
        if (inst[i].row >= 0 && kSp2AluOpcodes[inst[i].row].sources == 3 && k.Get(IsaField::ALU_OP3_SRC2_SEL, w) == 253)
            L = std::max(L, k.Get(IsaField::ALU_OP3_SRC2_CHAN, w) + 1);
    }
    size_t litWords = (L + 1) & ~1u;
    const size_t groupWords = 2 * size;
    // Literal words that lie past the end of the clause read as 0.
    uint32_t lits[4] = {0, 0, 0, 0};
    for (size_t d = 0; d < litWords && groupWords + d < available; ++d) lits[d] = words[groupWords + d];
    const size_t litAvail = available > groupWords ? std::min(litWords, available - groupWords) : 0;
    for (size_t i = 0; i < size; ++i) {
        // An unknown opcode is taken to fit either slot type, so its placement follows from its
        // channel and position.
        int cap = 3;
        uint32_t chan = 0;
        if (inst[i].row >= 0) {
            const Sp2AluOpcode& r = kSp2AluOpcodes[inst[i].row];
            cap = capability(ctx, r);
            if (!(rowFlags(ctx, r) & kFlagLds)) chan = k.Get(IsaField::ALU_DST_CHAN, inst[i].w);
        } else {
            chan = k.Get(IsaField::ALU_DST_CHAN, inst[i].w);
        }
        uint32_t prev = 0;
        if (i > 0) {
            const bool prevLds = inst[i - 1].row >= 0 && (rowFlags(ctx, kSp2AluOpcodes[inst[i - 1].row]) & kFlagLds);
            prev = prevLds ? 0 : k.Get(IsaField::ALU_DST_CHAN, inst[i - 1].w);
        }
        // The same rule as in sp2_form_bundle, with LDS instructions counted as channel 0. The
        // listing shows the right slots and swizzles only if preferVector has the value used for
        // encoding.
        inst[i].trans = cap == 2 || (i > 0 && chan <= prev);
        if (i == size - 1 && ctx->settings.preferVector == 0 && (cap & 2)) inst[i].trans = true;
    }
    for (size_t i = 0; i < size; ++i)
        printInstruction(ctx, inst[i], lits, byteAddress + static_cast<uint32_t>(8 * i), flags);
    if (!(flags & 2)) {
        for (size_t d = 0; d + 1 < litAvail + 1 && d < litAvail; d += 2) {
            sp2_listing_printf(ctx, "  // literal slot");
            sp2_listing_pad(60, ctx);
            // Literals are listed in pairs at their own address. After three instructions
            // groupWords is 6, so the first pair lies 24 bytes past the start of the group.
            const uint32_t a = lits[d], b = d + 1 < 4 ? lits[d + 1] : 0;
            sp2_listing_printf(ctx, "// %08X: %08X %08X L\n", byteAddress + static_cast<uint32_t>(4 * (groupWords + d)),
                               a, b);
        }
    }
    // Counts literal words that are really present, so the result stays within the clause even
    // when its last literals are cut off.
    return groupWords + litAvail;
}

} // namespace tevcl::sp2
