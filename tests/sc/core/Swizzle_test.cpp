/*
 * Pins down the word formats in which each shader channel owns one byte of a 32-bit word, x lowest
 * and w highest. In a swizzle word bytes 0 to 3 name a source component and 4 marks an unused
 * channel; in a write mask 1 means unwritten and other values mean written; in a flag word 1 means
 * yes. The pure word helpers are checked against literals and a byte loop, then the same formats
 * are checked through instructions made by the fixture. Several instruction queries also depend on
 * target or cfg, so settings made in a test affect the calls that follow them there.
 */
#include <gtest/gtest.h>

#include "CoreTestSupport.h"
#include "sc/core/Swizzle.h"

namespace sc {
namespace {

using test::CoreFixture;

TEST(Swizzle, WordOperations) {
    // The calls run while the table is being filled, so a row holds a finished result beside the
    // expected word. The rows share one EXPECT_EQ, which makes the text in what the clue to the
    // row that failed.
    struct Case {
        const char* what;
        uint32_t got, want;
    };
    // A permutation (x=2, y=1, z=3, w=0), so two channels swapped by mistake give a different
    // word. Compose looks up the bytes of its second argument in the first and passes 4 through:
    // with 0x00010203 and 0x04000102, x asks for byte 2 and gets 1, y gets 2, z gets 3, and w
    // stays 4.
    const uint32_t s = 0x00030102; // z y w x
    // Results named as masks use 0 for yes and 1 for no, the reverse of the flag results: for
    // 0x04000002 components x and z are read, giving 0x01000100. The two used masks differ on byte
    // 5, which the first reports as unused and the second as used. CompleteUnused spreads a lone
    // component, so 0x04000400 becomes 0, but with two components present the gaps take their own
    // channel number, so 0x04010400 becomes 0x03010100.
    const Case cases[] = {
        // clang-format off
        {"compose identity", Swizzle::Compose(0x03020100, s), s},
        {"compose none", Swizzle::Compose(s, 0x04040404), 0x04040404},
        {"compose through copy", Swizzle::Compose(0x00010203, 0x04000102), 0x04030201},
        {"fill unused", Swizzle::FillUnused(0x04010404, 0x03020100), 0x03010100},
        {"used mask", Swizzle::UsedChannelsMask(0x05040100), 0x01010000},
        {"used mask 2", Swizzle::UsedChannelsMask2(0x05040100), 0x00010000},
        {"used flags", Swizzle::UsedChannels(0x04030404), 0x00010000},
        {"components read mask", Swizzle::ComponentsReadMask(0x04000002), 0x01000100},
        {"components read mask 2", Swizzle::ComponentsReadMask2(0x04000002), 0x01000100},
        {"components read", Swizzle::ComponentsRead(0x04000003), 0x01000001},
        {"components read once each", Swizzle::ComponentsRead(0x03020100), 0x01010101},
        {"components read repeated", Swizzle::ComponentsRead(0x00000000), 0x00000001},
        {"components read none", Swizzle::ComponentsRead(0x04040404), 0x00000000},
        {"components read past w ignored", Swizzle::ComponentsRead(0x05FF0102), 0x00010100},
        {"keep flagged", Swizzle::KeepFlaggedChannels(0x03020100, 0x01000100), 0x03040104},
        {"replicate first", Swizzle::ReplicateFirstUsed(0x04020404), 0x02020202},
        {"replicate none", Swizzle::ReplicateFirstUsed(0x04040404), 0x04040404},
        {"identity on used", Swizzle::IdentityOnUsedChannels(0x04000400), 0x04020400},
        {"complete full", Swizzle::CompleteUnused(0x00010203), 0x00010203},
        {"complete x4x4", Swizzle::CompleteUnused(0x04000400), 0x00000000},
        {"complete x4y4", Swizzle::CompleteUnused(0x04010400), 0x03010100},
        // No channel used: defined as the identity.
        {"complete none used", Swizzle::CompleteUnused(0x04040404), 0x03020100},
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    // Unused channels are skipped in the comparison, so a word with no used channel counts as a
    // replicate, while the index queries below answer -1 for that same word.
    EXPECT_TRUE(Swizzle::IsReplicate(0x04040404));
    EXPECT_TRUE(Swizzle::IsReplicate(0x02040202));
    EXPECT_FALSE(Swizzle::IsReplicate(0x02040203));
    EXPECT_EQ(Swizzle::FirstUsed(0x04040404), -1);
    EXPECT_EQ(Swizzle::FirstUsed(0x04020404), 2);
    EXPECT_EQ(Swizzle::SingleComponent(0x04040404), -1);
    EXPECT_EQ(Swizzle::SingleComponent(0x01040101), 1);
    EXPECT_EQ(Swizzle::CommonComponent(0x01040102), -1);
    // Two swizzles are compatible when they agree wherever both use a channel. Here y is the one
    // shared channel and is 1 in both; in the next pair z is shared too, with 2 against 3.
    EXPECT_TRUE(Swizzle::Compatible(0x04020104, 0x03040100));
    EXPECT_FALSE(Swizzle::Compatible(0x04020104, 0x04030100));
    // The first word must supply each channel the second uses: z=2 is present here, while w=3 in
    // the next case meets an unused w.
    EXPECT_TRUE(Swizzle::Covers(0x03020100, 0x04020404));
    EXPECT_FALSE(Swizzle::Covers(0x04020100, 0x03040404));
    EXPECT_TRUE(Swizzle::IsIdentity(0x04020404));
    EXPECT_FALSE(Swizzle::IsIdentity(0x03020001));
}

TEST(WriteMask, MaskOperations) {
    // A written channel is a zero byte, so the union of writes has a 0 where either mask has one,
    // and the intersection has a 0 where both do.
    EXPECT_EQ(WriteMask::Union(0x01010101, 0x00010100), 0x00010100u);
    EXPECT_EQ(WriteMask::Union(0x01010102, 0x00000000), 0x00000002u); // special byte kept
    EXPECT_EQ(WriteMask::Intersect(0x00000000, 0x01000100), 0x01000100u);
    // A special byte in the first mask outlives even a second mask that writes nothing: w stays 3
    // while x, y and z become 1.
    EXPECT_EQ(WriteMask::Intersect(0x03000000, 0x01010101), 0x03010101u);
    // The first mask writes x, z and w, the second x, y and w. Taking the second away leaves z,
    // the single zero byte of 0x01000101. In the next case the special 2 in w survives although
    // the second mask writes w as well.
    EXPECT_EQ(WriteMask::Subtract(0x00000100, 0x00010000), 0x01000101u);
    EXPECT_EQ(WriteMask::Subtract(0x02000000, 0x02000000), 0x02010101u);
    EXPECT_EQ(WriteMask::SingleChannelIndex(0x01010100), 0);
    EXPECT_EQ(WriteMask::SingleChannelIndex(0x00010101), 3);
    // Two written channels have no single index, so the answer is -1 just as for a missing one in
    // the searches below.
    EXPECT_EQ(WriteMask::SingleChannelIndex(0x01010000), -1);
    EXPECT_TRUE(WriteMask::IsSingleChannel(0x01000101));
    EXPECT_EQ(WriteMask::FirstWritten(0x01010001), 1);
    EXPECT_EQ(WriteMask::FirstWritten(0x01010101), -1);
    EXPECT_EQ(WriteMask::FirstUnwritten(0x01000000), 3);
    EXPECT_EQ(WriteMask::FirstUnwritten(0), -1);
    // Byte 2 in z tells these two apart: it counts as written but it is not zero, so the second
    // result keeps the x flag alone.
    EXPECT_EQ(WriteMask::WrittenFlags(0x01020100), 0x00010001u);
    EXPECT_EQ(WriteMask::ZeroBytesAsFlags(0x01020100), 0x00000001u);
    // Bytes of the second word pass where the mask holds 1, here y and w, and the others become 0.
    EXPECT_EQ(WriteMask::SelectUnwritten(0x01000100, 0x44332211), 0x44002200u);
    // Flagged channels keep their mask byte and the rest are forced to 1, so y and z turn
    // unwritten.
    EXPECT_EQ(WriteMask::MaskByFlags(0x00000000, 0x01000001), 0x00010100u);
    EXPECT_EQ(WriteMask::ToIdentitySwizzle(0x00010001), 0x03040104u);
    EXPECT_TRUE(WriteMask::XyzAllNonzeroOrWNonzero(0x00010101));
    EXPECT_TRUE(WriteMask::XyzAllNonzeroOrWNonzero(0x01000000));
    // Fails on both counts: y and z are zero, and so is w.
    EXPECT_FALSE(WriteMask::XyzAllNonzeroOrWNonzero(0x00000001));
    // Flags turn into a mask with the sense reversed, and a flag byte of 2 counts as set: x and z
    // become 0, y and w become 1.
    EXPECT_EQ(ChannelFlags::ToWriteMask(0x00020001), 0x01000100u);
    // Indexed by resource dimension, with bit 0 for x up to bit 3 for w: 7 is x, y, z and 15 adds
    // w. The texture coordinate test further down relies on entries 0, 1, 2 and 6.
    const uint32_t dims[] = {7, 1, 3, 7, 7, 3, 15, 1, 5, 7, 11, 15, 7};
    for (uint32_t d = 0; d < 13; ++d) EXPECT_EQ(ResourceCoordinateMask(d), dims[d]) << d;
}

// The word-at-once channel questions answer as byte-by-byte ones for every
// byte value in every channel: 1 is the only unwritten byte, 0 the only
// zero one, and bytes with bit 7 or only low bits set count as non-zero.
TEST(WriteMaskWords, AnswerAsTheByteByByteQuestions) {
    // Backgrounds for the three bytes not being swept. They mix 0, 1, high-bit and all-ones
    // neighbours, so a carry or borrow leaking from one byte into the next in the word arithmetic
    // would show up.
    const uint32_t others[] = {0x01010101u, 0x00000000u, 0x02030100u, 0x80FF7F01u, 0x01010100u, 0x00010101u};
    for (uint32_t other : others) {
        for (uint32_t c = 0; c < 4; ++c) {
            for (uint32_t byte = 0; byte < 256; ++byte) {
                // Clears byte c of the background and puts the swept value there. With background
                // 0x02030100, c = 0 and byte = 1 the mask is 0x02030101: z and w are written, so
                // the loop below gets written = 0x01010000, count = 2, first = 2 and zero = 0.
                const uint32_t mask = (other & ~(0xFFu << (8 * c))) | byte << (8 * c);
                uint32_t written = 0, zero = 0, count = 0;
                int32_t first = -1;
                for (uint32_t k = 0; k < 4; ++k) {
                    const uint32_t b = mask >> (8 * k) & 0xFF;
                    if (b != 1) {
                        written |= 1u << (8 * k);
                        ++count;
                        if (first < 0) first = static_cast<int32_t>(k);
                    }
                    if (b == 0) zero |= 1u << (8 * k);
                }
                // ASSERT rather than EXPECT stops at the first bad mask, which is printed in hex,
                // instead of reporting thousands of related failures.
                ASSERT_EQ(WrittenChannelFlags(mask), written) << std::hex << mask;
                ASSERT_EQ(WriteMask::WrittenFlags(mask), written) << std::hex << mask;
                ASSERT_EQ(WrittenChannelCount(mask), count) << std::hex << mask;
                ASSERT_EQ(FirstWrittenChannel(mask), first) << std::hex << mask;
                ASSERT_EQ(WriteMask::FirstWritten(mask), first) << std::hex << mask;
                ASSERT_EQ(NonZeroByteFlags(mask), ~zero & 0x01010101u) << std::hex << mask;
                ASSERT_EQ(WriteMask::ZeroBytesAsFlags(mask), zero) << std::hex << mask;
            }
        }
    }
}

class SelectorTest : public ::testing::Test, public CoreFixture {};

TEST_F(SelectorTest, DestinationAndSourceQueries) {
    IRInst* i = Make(IROp::ADD_V);
    // The z byte is 2, a special write, and it counts as the one written channel. Channel number 4
    // lies past w and is answered with false.
    i->SetDestSwizzleWord(0x01020101);
    EXPECT_EQ(i->NumWrittenChannels(), 1u);
    EXPECT_TRUE(i->WritesChannel(2));
    EXPECT_FALSE(i->WritesChannel(4));
    EXPECT_FALSE(i->WritesW());
    EXPECT_TRUE(i->HasUnwrittenChannel());
    i->SetDestSwizzleWord(0x00010101);
    EXPECT_TRUE(i->IsSingleChannelWrite());
    EXPECT_TRUE(i->WritesW());
    i->SetSwizzleWord(1, 0x03030303);
    EXPECT_TRUE(i->SourceReadsW(1));
    EXPECT_FALSE(i->SourceReadsXyz(1));
    EXPECT_FALSE(i->IsSourceSwizzleIdentity(1));

    IRInst* d = Make(IROp::MUL_V);
    d->SetDestSwizzleWord(0x01010000); // writes x, y
    i->SetOperandDef(2, d, &compiler);
    // Source 2 selects y, x, y and nothing, which stays within the x and y that d writes. The
    // later word 0x03040402 selects z and w, both left unwritten by d.
    i->SetSwizzleWord(2, 0x04010001);
    EXPECT_TRUE(i->SourceReadsOnlyWritten(2));
    EXPECT_FALSE(i->SourceReadsOnlyUnwritten(2));
    i->SetSwizzleWord(2, 0x03040402);
    EXPECT_FALSE(i->SourceReadsOnlyWritten(2));
    EXPECT_TRUE(i->SourceReadsOnlyUnwritten(2));

    // Unwritten destination channels stop the inputs reading them.
    IRInst* m = Make(IROp::MULADD_V);
    m->SetDestSwizzleWord(0x01000100);
    // MULADD_V has three inputs, so the fourth source counted here must keep its identity swizzle:
    // clearing goes by inputs and not by srcCount.
    m->srcCount = 4;
    m->ClearSourceChannelsOfUnwritten();
    for (uint32_t k = 1; k <= 3; ++k) EXPECT_EQ(m->GetSwizzleWord(k), 0x04020400u) << k;
    EXPECT_EQ(m->GetSwizzleWord(4), kSwizzleIdentity); // not an input

    // Inputs past the inline slots are cleared too; an absent one is not made.
    IRInst* e = Make(IROp::DOT4_8S);
    ASSERT_EQ(e->NumInputs(), 8);
    e->SetDestSwizzleWord(0x00010100); // y and z unwritten
    // Reversed selectors (x=3, y=2, z=1, w=0) show that clearing goes by channel position and not
    // by the component selected: y and z become 4, giving 0x00040403.
    for (uint32_t k = 1; k <= 6; ++k) e->SetSwizzleWord(k, 0x00010203);
    e->ClearSourceChannelsOfUnwritten();
    for (uint32_t k = 1; k <= 6; ++k) EXPECT_EQ(e->GetSwizzleWord(k), 0x00040403u) << k;
    EXPECT_EQ(e->GetOperand(7), nullptr);
    EXPECT_EQ(e->GetOperand(8), nullptr);
    // Every channel written: nothing changes.
    e->SetDestSwizzleWord(0x00000000);
    e->SetSwizzleWord(2, 0x01040302);
    e->ClearSourceChannelsOfUnwritten();
    EXPECT_EQ(e->GetSwizzleWord(2), 0x01040302u);
    EXPECT_EQ(e->GetSwizzleWord(6), 0x00040403u);
    // Special writes (2, 3) are writes: only the x and z inputs go.
    e->SetDestSwizzleWord(0x03010201);
    e->SetSwizzleWord(2, 0x01000302);
    e->ClearSourceChannelsOfUnwritten();
    EXPECT_EQ(e->GetSwizzleWord(2), 0x01040304u);
}

TEST_F(SelectorTest, MaskOverlapAndMerge) {
    IRInst* a = Make(IROp::ADD_V);
    IRInst* b = Make(IROp::ADD_V);
    a->SetDestSwizzleWord(0x01010100);    // x
    b->SetDestSwizzleWord(0x01010001);    // y
    // With an ordinary second instruction the answer is true when it leaves a channel of the first
    // unwritten, so writing both x and y below gives false. For the projection with an OLI
    // destination the cases go the other way: true for the shared x, false for y alone.
    EXPECT_TRUE(WriteMasksOverlap(a, b)); // b leaves a's x unwritten
    b->SetDestSwizzleWord(0x01010000);
    EXPECT_FALSE(WriteMasksOverlap(a, b));
    IRInst* proj = Make(IROp::IR_PROJECTION);
    proj->ops[1].type = kRegTypeOLI;
    proj->SetDestSwizzleWord(0x01010001);
    EXPECT_FALSE(WriteMasksOverlap(a, proj));
    proj->SetDestSwizzleWord(0x01010100);
    EXPECT_TRUE(WriteMasksOverlap(a, proj));

    IRInst* t = Make(IROp::MOV_V);
    a->SetDestSwizzleWord(0x01010100);
    // The special 3 in w must reach the merged mask although a leaves w unwritten; x comes from a,
    // y from b, and z stays 1.
    b->SetDestSwizzleWord(0x03010001);
    MergeDestWriteMask(t, a, b);
    EXPECT_EQ(t->GetDestSwizzleWord(), 0x03010000u);
}

TEST_F(SelectorTest, ComponentsReadPerChannelClass) {
    // A DOT3_V source reads x, y, z whatever the destination mask.
    IRInst* dot = Make(IROp::DOT3_V);
    // The last argument is a write mask, with 0 meaning that all four channels are written. The
    // result holds flags, one byte for each component read.
    EXPECT_EQ(ComponentsReadBySource(dot, 1, &compiler, 0x01010100), 0x00010101u);
    // An ADD_V with only y written reads channel y of each source.
    IRInst* add = Make(IROp::ADD_V);
    EXPECT_EQ(ComponentsReadBySource(add, 2, &compiler, 0x01010001), 0x00000100u);
    // Scratch-memory sources read x only.
    IRInst* smb = Make(IROp::IR_LOAD_TEMP);
    smb->ops[0].type = kRegTypeSMB;
    add->SetOperandDef(1, smb, &compiler);
    EXPECT_EQ(ComponentsReadBySource(add, 1, &compiler, 0), 0x00000001u);
    // A scalar-unit row turns component-wise into the scalar pattern.
    target.SetRowFlags(Op(IROp::MUL_V), 0x4);
    IRInst* mul = Make(IROp::MUL_V);
    EXPECT_EQ(ComponentsReadBySource(mul, 1, &compiler, 0), 0x01000000u);
    EXPECT_EQ(ComponentsReadBySource(mul, 2, &compiler, 0), 0x00000001u);
    EXPECT_EQ(ComponentsReadBySource(mul, 3, &compiler, 0), 0x00010000u);
    EXPECT_EQ(ComponentsReadBySource(Make(IROp::LIT_V), 1, &compiler, 0), 0x01000101u);
    IRInst* dp2 = Make(IROp::DOT2ADD_V);
    EXPECT_EQ(ComponentsReadBySource(dp2, 3, &compiler, 0), 0x00010000u);
    EXPECT_EQ(ComponentsReadBySource(dp2, 1, &compiler, 0), 0x00000101u);
    IRInst* d8 = Make(IROp::DOT4_8S);
    EXPECT_EQ(ComponentsReadBySource(d8, 4, &compiler, 0), 0x00000100u);
    EXPECT_EQ(ComponentsReadBySource(d8, 7, &compiler, 0), 0x01000000u);
    IRInst* ring = Make(IROp::EXPORT_RING);
    // The mask byte 2 in w is a special write, so w is read along with y.
    EXPECT_EQ(ComponentsReadBySource(ring, 1, &compiler, 0x02010001), 0x01000100u);
    EXPECT_EQ(ComponentsReadBySource(Make(IROp::FETCHVERTEX), 1, &compiler, 0), 0x00000001u);
    IRInst* mix = Make(IROp::MIX);
    // MIX reports channel positions, not selected components. The swizzle picks components x and
    // y, but in channels x and z, so the flags are 0x00010001; w is written yet unused and adds
    // nothing.
    mix->SetSwizzleWord(2, 0x04010400);
    EXPECT_EQ(ComponentsReadBySource(mix, 2, &compiler, 0x00000100), 0x00010001u);
    IRInst* st = Make(IROp::STORE);
    EXPECT_EQ(ComponentsReadBySource(st, 1, &compiler, 0x01010100), 0x00000001u);
    EXPECT_EQ(ComponentsReadBySource(st, 3, &compiler, 0x01010100), 0x01010101u);
    EXPECT_EQ(ComponentsReadBySource(st, 4, &compiler, 0x01010100), 0u);
    EXPECT_EQ(ComponentsReadBySource(Make(IROp::LDEXP_64), 1, &compiler, 0), 0x00000101u);
    EXPECT_EQ(ComponentsReadBySource(Make(IROp::LDEXP_64), 2, &compiler, 0), 0x00000001u);
    IRInst* sc = Make(IROp::SCATTER);
    EXPECT_EQ(ComponentsReadBySource(sc, 3, &compiler, 0), 0x01000000u);
    EXPECT_EQ(ComponentsReadBySource(sc, 5, &compiler, 0), 0u);
    IRInst* kill = Make(IROp::FETCHTEXTUREMAPKILL);
    EXPECT_EQ(ComponentsReadBySource(kill, 1, &compiler, 0x01010100), 0x01010101u);
    // With this target flag the same call drops from four components to x.
    target.flags = 0x1000;
    EXPECT_EQ(ComponentsReadBySource(kill, 1, &compiler, 0x01010100), 0x00000001u);
}

TEST_F(SelectorTest, TextureCoordinatesFollowResourceDimension) {
    // The area word of an instruction is an index into this list, and the entry found there picks
    // the coordinate mask: word 2 gives dimension 2 and so x and y, word 3 gives dimension 6 and
    // so all four.
    cfg.dimensions = {0, 1, 2, 6};
    IRInst* t = Make(IROp::FETCHTEXTUREMAP);
    EXPECT_EQ(ComponentsReadBySource(t, 1, &compiler, 0), 0x00010101u); // word negative: dimension 0
    t->SetAreaWord(1, 2);
    EXPECT_EQ(ComponentsReadBySource(t, 1, &compiler, 0), 0x00000101u);
    t->SetAreaWord(1, 0);
    // The capability adds w to the x, y, z of dimension 0. It is switched off again because the
    // later queries use the same target.
    target.cap65 = true;
    EXPECT_EQ(ComponentsReadBySource(t, 1, &compiler, 0), 0x01010101u);
    target.cap65 = false;
    IRInst* bias = Make(IROp::FETCHTEXTUREMAPBIAS); // extra x, y, w
    // Dimension 1 needs x alone, so y and w in the result come from the extra components of the
    // opcode.
    bias->SetAreaWord(1, 1);
    EXPECT_EQ(ComponentsReadBySource(bias, 1, &compiler, 0), 0x01000101u);
    IRInst* ca = Make(IROp::SAMPLE_CA);
    ca->SetAreaWord(1, 3);
    EXPECT_EQ(ComponentsReadBySource(ca, 2, &compiler, 0), 0x00000001u); // the extra input
    EXPECT_EQ(ComponentsReadBySource(ca, 1, &compiler, 0), 0x01010101u);
    IRInst* dsx = Make(IROp::DSX_V);
    EXPECT_EQ(ComponentsReadBySource(dsx, 1, &compiler, 0x00010100), 0x01000001u);
}

TEST_F(SelectorTest, MarkTrimAndCover) {
    IRInst* add = Make(IROp::ADD_V);
    add->SetDestSwizzleWord(0x01010000); // x, y written
    add->SetSwizzleWord(1, 0x00030302);  // x reads z, y reads w
    // The third argument flags the channels to follow. Channels z and w also hold selectors (3 and
    // 0), but add does not write them, so component x is not reported even when all four channels
    // are asked for.
    EXPECT_EQ(MarkComponentsRead(add, 1, 0x01010101, &compiler), 0x01010000u);
    EXPECT_EQ(MarkComponentsRead(add, 1, 0x00000100, &compiler), 0x01000000u);
    IRInst* def = Make(IROp::MUL_V);
    def->SetDestSwizzleWord(0x00000101); // writes z, w
    EXPECT_TRUE(add->SourceReadCoveredBy(1, def, &compiler));
    // Now def writes z alone, and the w read by channel y is no longer covered.
    def->SetDestSwizzleWord(0x01000101);
    EXPECT_FALSE(add->SourceReadCoveredBy(1, def, &compiler));
    // Trimming makes permanent what the queries above already took into account: selectors in the
    // unwritten z and w become 4, while x=2 and y=3 stay.
    add->TrimSourceSwizzle(1, &compiler);
    EXPECT_EQ(add->GetSwizzleWord(1), 0x04040302u);
}

TEST_F(SelectorTest, FixupILOperandToken) {
    const uint32_t tok = 0x00100007;
    EXPECT_EQ(FixupILOperandToken(tok, &compiler), tok);
    // With this flag the low part of the token goes from 7 to 15. A token that also has 0x00010000
    // set stays as it is, and so does any token passed with a null compiler, even while the flag
    // is on.
    target.flags = 0x80;
    EXPECT_EQ(FixupILOperandToken(tok, &compiler), 0x0010000Fu);
    EXPECT_EQ(FixupILOperandToken(0x00110007, &compiler), 0x00110007u);
    EXPECT_EQ(FixupILOperandToken(tok, nullptr), tok);
}

} // namespace
} // namespace sc
