/*
 * Byte-wise arithmetic on the selector words of sources and destinations, and the queries built on
 * it. The word functions at the top know nothing of instructions; the IRInst members apply them to
 * operand 0, the destination, and to the sources after it. ComponentsReadBySource decides which
 * selector positions an operation reads, and MarkComponentsRead and TrimSourceSwizzle turn that
 * answer into component flags or a narrower selector. Two encodings of opposite sense run side by
 * side: a mask byte of 1 means not written, while a flag byte of 1 means set, so a word must be
 * converted before it passes from one kind of function to the other.
 */
#include "sc/core/Swizzle.h"

#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/TargetQueries.h"

namespace sc {

namespace {

// The shift binds tighter than the mask, so this is byte i of w. i must stay in 0-3, since a shift
// by 32 is undefined.
uint32_t B(uint32_t w, uint32_t i) { return w >> (8 * i) & 0xFF; }
uint32_t Put(uint32_t w, uint32_t i, uint32_t v) { return (w & ~(0xFFu << (8 * i))) | ((v & 0xFF) << (8 * i)); }
// The product copies c into each byte, 2 becoming 0x02020202; c must fit in one byte or it carries
// into the next.
uint32_t Broadcast(uint32_t c) { return c * 0x01010101u; }
bool Special(uint32_t byte) { return byte == 2 || byte == 3; }

} // namespace

namespace Swizzle {

// Channel i of the result reads what inner holds at the position outer names, so outer is applied
// to the result of inner. With inner 0x00010203 and outer 0x04040400, channel x takes byte 0 of
// inner, 3, and the rest stay unused: 0x04040403. An unused byte picked from inner stays unused as
// well.
uint32_t Compose(uint32_t inner, uint32_t outer) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t o = B(outer, i);
        r = Put(r, i, o < 4 ? B(inner, o) : o);
    }
    return r;
}

// Unused bytes are skipped, so a selector with nothing used also counts as a replicate.
bool IsReplicate(uint32_t s) {
    int32_t first = -1;
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t b = B(s, i);
        if (b == 4) continue;
        if (first < 0)
            first = static_cast<int32_t>(b);
        else if (static_cast<uint32_t>(first) != b)
            return false;
    }
    return true;
}

// Returns the component named, not the channel where it stands: 0x02040404 gives 2, not 3.
int32_t FirstUsed(uint32_t s) {
    for (uint32_t i = 0; i < 4; ++i)
        if (B(s, i) != 4) return static_cast<int32_t>(B(s, i));
    return -1;
}

int32_t SingleComponent(uint32_t s) {
    int32_t first = FirstUsed(s);
    // The sign test comes first because IsReplicate accepts a selector that reads nothing.
    if (first < 0 || !IsReplicate(s)) return -1;
    return first;
}

int32_t CommonComponent(uint32_t s) { return SingleComponent(s); }

// Symmetric: an unused byte on either side agrees with anything. Two selectors that pass can be
// joined by FillUnused without losing a read of either.
bool Compatible(uint32_t a, uint32_t b) {
    for (uint32_t i = 0; i < 4; ++i)
        if (B(a, i) != 4 && B(b, i) != 4 && B(a, i) != B(b, i)) return false;
    return true;
}

// Not symmetric: wherever b reads, a must read the same component, and an unused byte in a fails
// there. Extra reads in a do not matter.
bool Covers(uint32_t a, uint32_t b) {
    for (uint32_t i = 0; i < 4; ++i)
        if (B(b, i) != 4 && B(a, i) != B(b, i)) return false;
    return true;
}

uint32_t FillUnused(uint32_t a, uint32_t b) {
    uint32_t r = a;
    for (uint32_t i = 0; i < 4; ++i)
        if (B(a, i) == 4) r = Put(r, i, B(b, i));
    return r;
}

bool IsIdentity(uint32_t s) {
    for (uint32_t i = 0; i < 4; ++i)
        if (B(s, i) != i && B(s, i) != 4) return false;
    return true;
}

// Answers in the write-mask sense, 0 for a used channel. A byte above 4 counts as unused here but
// as used in UsedChannelsMask2.
uint32_t UsedChannelsMask(uint32_t s) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < 4; ++i) r = Put(r, i, B(s, i) < 4 ? 0 : 1);
    return r;
}

uint32_t UsedChannelsMask2(uint32_t s) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < 4; ++i) r = Put(r, i, B(s, i) != 4 ? 0 : 1);
    return r;
}

uint32_t UsedChannels(uint32_t s) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < 4; ++i) r = Put(r, i, B(s, i) < 4 ? 1 : 0);
    return r;
}

// Indexed by component, not by channel: the result is the write mask a definition needs to supply
// this selector. 0x04040402 reads only z, so byte 2 is cleared and the result is 0x01000101.
uint32_t ComponentsReadMask(uint32_t s) {
    uint32_t r = 0x01010101;
    for (uint32_t i = 0; i < 4; ++i)
        if (B(s, i) < 4) r = Put(r, B(s, i), 0);
    return r;
}

uint32_t ComponentsReadMask2(uint32_t s) { return ComponentsReadMask(s); }

// Asked for every source read by the scheduler and the allocator: a flag
// set is an OR of one bit per used byte, with no read-modify of r.
uint32_t ComponentsRead(uint32_t s) {
    // Flag-sense counterpart of ComponentsReadMask; a component read twice sets the same bit
    // again, so a replicate of x gives 0x00000001.
    uint32_t r = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t b = B(s, i);
        if (b < 4) r |= 1u << (8 * b);
    }
    return r;
}

// A channel whose flag byte is 0 becomes unused; a non-zero flag leaves the selector byte alone.
uint32_t KeepFlaggedChannels(uint32_t s, uint32_t flags) {
    uint32_t r = s;
    for (uint32_t i = 0; i < 4; ++i)
        if (B(flags, i) == 0) r = Put(r, i, 4);
    return r;
}

// Only the unused bytes change: 0x04020104 has y as its first used component and becomes
// 0x01020101.
uint32_t ReplicateFirstUsed(uint32_t s) {
    int32_t first = FirstUsed(s);
    if (first < 0) return s;
    uint32_t r = s;
    for (uint32_t i = 0; i < 4; ++i)
        if (B(s, i) == 4) r = Put(r, i, static_cast<uint32_t>(first));
    return r;
}

uint32_t IdentityOnUsedChannels(uint32_t s) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < 4; ++i) r = Put(r, i, B(s, i) != 4 ? i : 4);
    return r;
}

// The result has no byte of 4 left. How the gaps are filled depends on how many different
// components are read: none, one or several.
uint32_t CompleteUnused(uint32_t s) {
    bool anyUnused = false;
    bool anyUsed = false;
    for (uint32_t i = 0; i < 4; ++i) {
        if (B(s, i) == 4)
            anyUnused = true;
        else
            anyUsed = true;
    }
    if (!anyUnused) return s;
    // Nothing used at all: complete to the identity rather than reading
    // past the broadcast selectors.
    if (!anyUsed) return kIdentity;
    // One component only, so it is spread over the word: 0x04020404 becomes 0x02020202 and remains
    // a replicate.
    int32_t c = SingleComponent(s);
    if (c >= 0) return Broadcast(static_cast<uint32_t>(c));
    // Several components are read, so each gap takes its own channel: 0x04040001 becomes
    // 0x03020001.
    uint32_t r = s;
    for (uint32_t i = 0; i < 4; ++i)
        if (B(s, i) == 4) r = Put(r, i, i);
    return r;
}

} // namespace Swizzle

namespace WriteMask {

// A channel of a is dropped only where b holds exactly 1. Special bytes of a survive whatever b
// says.
uint32_t Intersect(uint32_t a, uint32_t b) {
    uint32_t r = a;
    for (uint32_t i = 0; i < 4; ++i)
        if (!Special(B(a, i)) && B(b, i) == 1) r = Put(r, i, 1);
    return r;
}

// Only a 0 in b adds a channel; a 2 or 3 in b is not carried into the result.
uint32_t Union(uint32_t a, uint32_t b) {
    uint32_t r = a;
    for (uint32_t i = 0; i < 4; ++i)
        if (!Special(B(a, i)) && B(b, i) == 0) r = Put(r, i, 0);
    return r;
}

// Equality is enough: two zeros mean b removes the channel, two ones leave it unwritten, and
// unequal bytes keep what a had.
uint32_t Subtract(uint32_t a, uint32_t b) {
    uint32_t r = a;
    for (uint32_t i = 0; i < 4; ++i)
        if (!Special(B(a, i)) && B(a, i) == B(b, i)) r = Put(r, i, 1);
    return r;
}

// Compares whole words, so a mask that holds a special byte gives -1 even if just one channel is
// written.
int32_t SingleChannelIndex(uint32_t m) {
    switch (m) {
        case 0x01010100: return 0;
        case 0x01010001: return 1;
        case 0x01000101: return 2;
        case 0x00010101: return 3;
        default: return -1;
    }
}

bool IsSingleChannel(uint32_t m) { return SingleChannelIndex(m) >= 0; }

// Special bytes count as written here, whereas ToIdentitySwizzle accepts only 0.
int32_t FirstWritten(uint32_t m) {
    for (uint32_t i = 0; i < 4; ++i)
        if (B(m, i) != 1) return static_cast<int32_t>(i);
    return -1;
}

int32_t FirstUnwritten(uint32_t m) {
    for (uint32_t i = 0; i < 4; ++i)
        if (B(m, i) == 1) return static_cast<int32_t>(i);
    return -1;
}

uint32_t WrittenFlags(uint32_t m) { return WrittenChannelFlags(m); }

// Stricter than WrittenFlags, which also counts 2 and 3. For 0x01020100 this gives 0x00000001 and
// WrittenFlags gives 0x00010001.
uint32_t ZeroBytesAsFlags(uint32_t m) { return ~NonZeroByteFlags(m) & 0x01010101u; }

uint32_t SelectUnwritten(uint32_t m, uint32_t word) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < 4; ++i) r = Put(r, i, B(m, i) == 1 ? B(word, i) : 0);
    return r;
}

// Unlike Intersect, this overwrites special bytes too when their flag is 0.
uint32_t MaskByFlags(uint32_t m, uint32_t flags) {
    uint32_t r = m;
    for (uint32_t i = 0; i < 4; ++i)
        if (B(flags, i) == 0) r = Put(r, i, 1);
    return r;
}

uint32_t ToIdentitySwizzle(uint32_t m) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < 4; ++i) r = Put(r, i, B(m, i) == 0 ? i : 4);
    return r;
}

bool XyzAllNonzeroOrWNonzero(uint32_t m) { return (B(m, 0) != 0 && B(m, 1) != 0 && B(m, 2) != 0) || B(m, 3) != 0; }

} // namespace WriteMask

namespace ChannelFlags {
// Crosses from flag sense to mask sense; undoes WrittenFlags for masks made only of 0 and 1.
uint32_t ToWriteMask(uint32_t flags) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < 4; ++i) r = Put(r, i, B(flags, i) != 0 ? 0 : 1);
    return r;
}
} // namespace ChannelFlags

uint32_t ResourceCoordinateMask(uint32_t dimension) {
    // Indexed by dimension code: code 2 gives 3, which is x and y. A code past the table answers
    // with all four components, so no coordinate is taken for unread.
    static constexpr uint8_t kMasks[13] = {7, 1, 3, 7, 7, 3, 15, 1, 5, 7, 11, 15, 7};
    return dimension < 13 ? kMasks[dimension] : 15;
}

// Instruction-level selector queries.

bool IRInst::IsSingleChannelWrite() const { return WriteMask::IsSingleChannel(ops[0].selector); }
bool IRInst::WritesW() const { return B(ops[0].selector, 3) == 0; }
bool IRInst::HasUnwrittenChannel() const { return WriteMask::FirstUnwritten(ops[0].selector) >= 0; }

bool IRInst::SourceReadsXyz(uint32_t k) const {
    uint32_t s = GetSwizzleWord(k);
    for (uint32_t i = 0; i < 4; ++i)
        if (B(s, i) < 3) return true;
    return false;
}

bool IRInst::SourceReadsW(uint32_t k) const {
    uint32_t s = GetSwizzleWord(k);
    for (uint32_t i = 0; i < 4; ++i)
        if (B(s, i) == 3) return true;
    return false;
}

bool IRInst::IsSourceSwizzleIdentity(uint32_t k) const { return Swizzle::IsIdentity(GetSwizzleWord(k)); }

// False when the source has no defining instruction. A selector that reads nothing passes both
// this test and SourceReadsOnlyUnwritten, and one that reads a mixture fails both.
bool IRInst::SourceReadsOnlyWritten(uint32_t k) const {
    const IRInst* d = GetParm(k);
    if (d == nullptr) return false;
    uint32_t s = GetSwizzleWord(k);
    for (uint32_t i = 0; i < 4; ++i)
        if (B(s, i) < 4 && !d->WritesChannel(B(s, i))) return false;
    return true;
}

bool IRInst::SourceReadsOnlyUnwritten(uint32_t k) const {
    const IRInst* d = GetParm(k);
    if (d == nullptr) return false;
    uint32_t s = GetSwizzleWord(k);
    for (uint32_t i = 0; i < 4; ++i)
        if (B(s, i) < 4 && d->WritesChannel(B(s, i))) return false;
    return true;
}

// Called for every channel part a split makes: the unwritten channels form
// one byte mask, applied to each input's selector in one write.
void IRInst::ClearSourceChannelsOfUnwritten() {
    // A flag of 1 times 0xFF fills its byte; no product carries.
    const uint32_t unwritten = (~WrittenChannelFlags(ops[0].selector) & 0x01010101u) * 0xFFu;
    if (unwritten == 0) return;
    // With only x written, unwritten is 0xFFFFFF00 and cleared is 0x04040400, so a selector
    // 0x03020100 becomes 0x04040400.
    const uint32_t cleared = 0x04040404u & unwritten;
    const int32_t inputs = NumInputs();
    // A negative count is taken as no inputs; cast directly it would become a huge loop bound.
    const uint32_t n = inputs > 0 ? static_cast<uint32_t>(inputs) : 0;
    // The inline slots always exist: only the overflow ones may be absent.
    const uint32_t inlineEnd = n < kInlineOperands ? n + 1 : kInlineOperands;
    // Starts at 1 because operand 0 is the destination, whose selector is a write mask and must
    // not receive 4s.
    for (uint32_t k = 1; k < inlineEnd; ++k) ops[k].selector = (ops[k].selector & ~unwritten) | cleared;
    for (uint32_t k = kInlineOperands; k <= n; ++k)
        if (IROperand* o = OverflowOperand(k)) o->selector = (o->selector & ~unwritten) | cleared;
}

// Edits the instruction's own selector: positions the operation does not read under its present
// write mask become unused. Returns the operand, or null when there is none.
IROperand* IRInst::TrimSourceSwizzle(uint32_t k, Compiler* compiler) {
    IROperand* o = GetOperand(k);
    if (o == nullptr) return nullptr;
    uint32_t read = ComponentsReadBySource(this, k, compiler, ops[0].selector);
    for (uint32_t i = 0; i < 4; ++i)
        if (B(read, i) == 0) o->selector = Put(o->selector, i, 4);
    return o;
}

// The full flag word keeps each destination channel in play. The definition is dereferenced as
// soon as a component is read, so it must not be null.
bool IRInst::SourceReadCoveredBy(uint32_t k, const IRInst* definition, Compiler* compiler) const {
    uint32_t comps = MarkComponentsRead(this, k, 0x01010101, compiler);
    for (uint32_t c = 0; c < 4; ++c)
        if (B(comps, c) != 0 && !definition->WritesChannel(c)) return false;
    return true;
}

bool WriteMasksOverlap(const IRInst* a, const IRInst* b) {
    uint32_t written = WriteMask::WrittenFlags(a->GetDestSwizzleWord());
    if (b->IsProjectionOfSourceType()) return (written & WriteMask::WrittenFlags(b->GetDestSwizzleWord())) != 0;
    return WriteMask::SelectUnwritten(b->GetDestSwizzleWord(), written) != 0;
}

// Where b writes, its byte wins, special values included; elsewhere a's byte stays. Masks
// 0x01010100 and 0x01020101 merge to 0x01020100. Both are read before the store, so target may be
// a or b.
void MergeDestWriteMask(IRInst* target, const IRInst* a, const IRInst* b) {
    uint32_t m = a->GetDestSwizzleWord();
    uint32_t bm = b->GetDestSwizzleWord();
    for (uint32_t i = 0; i < 4; ++i)
        if (B(bm, i) != 1) m = Put(m, i, B(bm, i));
    target->SetDestSwizzleWord(m);
}

namespace {

// Channel flags from component bits x = 1 .. w = 8.
uint32_t FlagsFromBits(uint32_t bits) {
    // Spreads bit i to byte i: 7 becomes 0x00010101.
    uint32_t r = 0;
    for (uint32_t i = 0; i < 4; ++i) r = Put(r, i, (bits >> i & 1u) != 0 ? 1 : 0);
    return r;
}

constexpr uint32_t kX = 0x00000001, kXY = 0x00000101, kXYZ = 0x00010101, kAll = 0x01010101;
constexpr uint32_t kY = 0x00000100, kZ = 0x00010000, kW = 0x01000000, kXYW = 0x01000101;

constexpr uint32_t kTargetKillReadsWritten = 0x1000; // flag-word bit 12

} // namespace

// Flags selector positions, not components; MarkComponentsRead maps them through the selector. The
// register type is tested first, then the descriptor's channel class. Where nothing narrower is
// known the answer is all four, because reporting too few would let TrimSourceSwizzle drop a
// channel that is needed.
uint32_t ComponentsReadBySource(const IRInst* inst, uint32_t k, Compiler* compiler, uint32_t destMask) {
    const uint32_t written = WriteMask::ZeroBytesAsFlags(destMask);
    const IROperand* o = inst->GetOperand(k);
    if (o != nullptr) {
        // The type on the defining instruction's destination takes precedence over the one stored
        // in the operand.
        uint32_t type = o->def != nullptr ? o->def->ops[0].type : o->type;
        if (type == kRegTypeSMB || type == kRegTypeTPL) return kX;
    }
    if (inst->desc == nullptr) return kAll;
    const uint32_t op = inst->Opcode();
    switch (inst->desc->ChannelClass(inst, compiler)) {
        // Channel by channel: position i is read only if channel i is written.
        case 0:
        case 18: return written;
        case 1: return k == 1 ? kW : k == 2 ? kX : k == 3 ? kZ : 0;
        case 2: return kXYW;
        case 3: return k == 3 ? kZ : kXY;
        case 4: return kXYZ;
        // The eight-source forms take two sources per component: 1 and 2 use position x, 3 and 4
        // use y, and so on to w.
        case 5:
            if (op == Op(IROp::DOT4_8S) || op == Op(IROp::DOT4IEEE_8S))
                return k == 1 || k == 2   ? kX
                       : k == 3 || k == 4 ? kY
                       : k == 5 || k == 6 ? kZ
                       : k == 7 || k == 8 ? kW
                                          : 0;
            return kAll;
        case 6: return k == 1 ? WriteMask::WrittenFlags(destMask) : kAll;
        case 7: return k == 1 || k == 2 ? kXYZ : kW;
        case 8: {
            uint32_t tflags = compiler != nullptr && compiler->target != nullptr ? compiler->target->TargetFlags() : 0;
            return (tflags & kTargetKillReadsWritten) != 0 ? written : kAll;
        }
        case 9: {
            if (op == Op(IROp::DSX_V) || op == Op(IROp::DSX) || op == Op(IROp::DSY_V) || op == Op(IROp::DSY))
                return written;
            if (inst->IsCaSample() && static_cast<int32_t>(k) == inst->NumInputs()) return kX;
            int32_t index = static_cast<int32_t>(inst->AreaWord(1));
            uint32_t dim = 0;
            // Without a graph, or with a negative index, dim stays 0 and the table's first entry,
            // xyz, applies.
            if (index >= 0 && compiler != nullptr && compiler->cfg != nullptr)
                dim = compiler->cfg->ResourceDimension(static_cast<uint32_t>(index));
            uint32_t bits = ResourceCoordinateMask(dim);
            if (dim == 0 && compiler != nullptr && compiler->target != nullptr && compiler->target->Capability65())
                bits |= 8;
            // The descriptor may add x, y or w but not z. A dimension mask of 1 with an extra 2
            // gives 3, returned as 0x00000101.
            bits |= inst->desc->ExtraCoordinateMask() & (1 | 2 | 8);
            return FlagsFromBits(bits);
        }
        case 11:
        case 20: return kX;
        // Here the selector matters too: a position counts if its channel is written and its byte
        // is not 4. A missing operand is treated as the identity.
        case 12: {
            uint32_t s = o != nullptr ? o->selector : Swizzle::kIdentity;
            uint32_t r = 0;
            for (uint32_t i = 0; i < 4; ++i)
                if (B(written, i) != 0 && B(s, i) != 4) r = Put(r, i, 1);
            return r;
        }
        case 13: return k == 2 ? kX : kAll;
        case 14: return k == 1 ? written : k == 2 ? kX : k == 3 ? kAll : 0;
        case 16:
            if (op == Op(IROp::LDEXP_64)) return k == 1 ? kXY : kX;
            if (op == Op(IROp::FLT32_TO_FLT64)) return kX;
            return kXY;
        case 17: return k == 2 ? kXY : kAll;
        case 19:
            if (inst->OpClass() == 50 && inst->AreaWord(0) != 0) return k == 1 ? kXYZ : k == 2 ? kX : kAll;
            return kAll;
        case 21:
            if (op == Op(IROp::SCATTER)) return k == 1 ? kXY : k == 2 ? kZ : k == 3 ? kW : k == 4 ? kAll : 0;
            return kAll;
        default: return kAll;
    }
}

// Unflagged channels are first masked out of the write mask, then the positions still read are
// mapped to components. For a class 0 instruction writing all channels, flags 0x00000001 and
// selector 0x00010203 leave position x, which names component 3, so the result is 0x01000000.
uint32_t MarkComponentsRead(const IRInst* inst, uint32_t k, uint32_t channelFlags, Compiler* compiler) {
    uint32_t mask = inst->GetDestSwizzleWord();
    for (uint32_t i = 0; i < 4; ++i)
        if (B(channelFlags, i) == 0) mask = Put(mask, i, 1);
    uint32_t read = ComponentsReadBySource(inst, k, compiler, mask);
    uint32_t s = inst->GetSwizzleWord(k);
    uint32_t comps = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t c = B(s, i);
        if (B(read, i) != 0 && c < 4) comps = Put(comps, c, 1);
    }
    return comps;
}

uint32_t FixupILOperandToken(uint32_t token, Compiler* compiler) {
    if (compiler == nullptr || compiler->target == nullptr) return token;
    // Tests the six-bit field at bit 16 and one target flag; if both match, only the low half is
    // replaced, so 0x00100003 becomes 0x0010000F.
    if ((token >> 16 & 0x3F) == 0x10 && (compiler->target->TargetFlags() & 0x80) != 0)
        return (token & 0xFFFF0000u) | 15;
    return token;
}

} // namespace sc
