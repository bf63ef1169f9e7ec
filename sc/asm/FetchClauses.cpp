// Fetch clauses: one IR fetch becomes one 128-bit fetch-form word waiting in
// pendingFetch until the group is flushed into the open texture or vertex
// clause. Vertex fetches (with their mega-fetch sizes and buffer ids),
// texture fetches with the gradient and cube-index words that precede them,
// and the ring-read clauses of a geometry program's copy program.

#include <algorithm>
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
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/CFG.h"

namespace sc {

using tevcl::IsaField;

namespace {

// Turns fetch instructions into hardware fetch words. The vertex and texture emitters clear the
// one shared pendingFetch buffer, fill it field by field and leave the finished word there, so a
// flush must come before the next word is begun. A texture fetch may first send out gradient and
// cube-index words, flushing after each, and then leaves its own word pending. Destination selects
// come from the select word on the instruction, which the texture path rewrites before reading it
// back. Ring reads bypass the pending buffer: they append straight to a second fetch stream and
// add their own control-flow word.
constexpr uint32_t kFetchFiller = 0x0DEADFEC;
constexpr uint32_t kFlagNoValidPixel = 12; // 0x1000
constexpr uint32_t kOptionSourceZeroZ = 98;
constexpr uint32_t kOptionGradientWholeQuad = 96;
constexpr uint32_t kOptionConstantAlpha = 129;

// TEX_INST values of the auxiliary words.
constexpr uint32_t kTexSetGradientsH = 11;
constexpr uint32_t kTexSetGradientsV = 12;
constexpr uint32_t kTexSetCubeIndex = 14;

// Vertex fetch buffers.
constexpr uint32_t kBufferImmediateConstants = 143;
constexpr uint32_t kBufferRing = 159;
constexpr uint32_t kFetchTypeNoIndexOffset = 2;
constexpr uint32_t kSelMasked = 7;

constexpr IsaField kTexDstSel[4] = {IsaField::TEX_DST_SEL_X, IsaField::TEX_DST_SEL_Y, IsaField::TEX_DST_SEL_Z,
                                    IsaField::TEX_DST_SEL_W};
constexpr IsaField kTexSrcSel[4] = {IsaField::TEX_SRC_SEL_X, IsaField::TEX_SRC_SEL_Y, IsaField::TEX_SRC_SEL_Z,
                                    IsaField::TEX_SRC_SEL_W};
constexpr IsaField kTexCoordType[4] = {IsaField::TEX_COORD_TYPE_X, IsaField::TEX_COORD_TYPE_Y,
                                       IsaField::TEX_COORD_TYPE_Z, IsaField::TEX_COORD_TYPE_W};
constexpr IsaField kVtxDstSel[4] = {IsaField::VTX_DST_SEL_X, IsaField::VTX_DST_SEL_Y, IsaField::VTX_DST_SEL_Z,
                                    IsaField::VTX_DST_SEL_W};

// Byte 0 is the lowest, the x component of a packed select word: Byte(0x03000201, 1) is 2.
uint32_t Byte(uint32_t word, uint32_t i) { return word >> (8 * i) & 0xFF; }

int32_t HardwareOpcode(const IRInst* inst, Compiler* compiler) { return TargetOpHwOpcode(inst->Opcode(), compiler); }

bool IsFetch4(uint32_t op) { return op == Op(IROp::fetch4) || op == Op(IROp::fetch4_CA); }

// COORD_TYPE of each coordinate: normalized unless the fetch gives
// unnormalized coordinates; the third coordinate of resource kinds 8 and 9
// (the array index) is never normalized.
void SetCoordinateTypes(ClauseAssembler& a, const IRInst* inst, uint32_t* w) {
    const bool unnormalized = inst_word::Get(inst, inst_word::kTexCoordMode) == 1;
    const uint32_t kind = a.ResourceKind(inst);
    for (uint32_t c = 0; c < 4; ++c) {
        // A normalized fetch from kind 8 gets the types 1, 1, 0, 1, while unnormalized coordinates
        // give 0 for all four whatever the kind.
        const bool normalized = !unnormalized && !(c == 2 && (kind == 8 || kind == 9));
        a.SetField(w, kTexCoordType[c], normalized ? 1 : 0);
    }
}

} // namespace

// Zeroing the buffer means fields an emitter leaves alone read 0, and callers rely on this for
// relative addressing and whole-quad bits they set only when needed. Whatever was still pending is
// lost, so it must have been flushed before.
void ClauseAssembler::BeginPendingFetch() {
    pendingFetchValid = 1;
    std::memset(pendingFetch, 0, sizeof(pendingFetch));
    // The filler has to follow the memset, which would otherwise erase it.
    SetField(pendingFetch, IsaField::FETCH_WORD3, kFetchFiller);
}

uint32_t ClauseAssembler::ResourceKind(const IRInst* inst) const {
    const auto resource = static_cast<int32_t>(inst_word::Get(inst, inst_word::kTexResource));
    // A negative resource number or an absent graph yields kind 0, which matches none of the kinds
    // tested in this code, so callers need no check of their own.
    if (resource < 0 || cfg == nullptr) return 0;
    return cfg->ResourceDimension(static_cast<uint32_t>(resource));
}

// Gives the hardware select for one destination channel. A missing or non-register destination, a
// fixed output, class 31 or a channel byte of 1 gives the masked select; other instructions that
// are not fetch-like pass the channel straight through.
uint32_t ClauseAssembler::DestSelectFor(const IRInst* inst, uint32_t operand, uint32_t channel) const {
    const int32_t cls = inst->OpClass();
    const IROperand* dst = inst->GetOperand(operand);
    if (inst->DestCount() == 0 || !RegTypeIsGprValue(dst->type) || inst->TestFlagBit(kFlagFixedOutput) || cls == 31 ||
        dst->Byte(channel) == 1)
        return kSelMasked;
    const bool fetchLike = cls == 20 || (cls >= 36 && cls <= 39) || cls == 41 || cls == 43 || cls == 48 || cls == 49;
    if (!fetchLike) return channel;
    const uint32_t word = cls == 41 || cls == 42 || cls == 43 ? inst_word::kLoadSelect : inst_word::kFetchSelect;
    const uint32_t select = Byte(inst_word::Get(inst, word), channel);
    // The select word and the hardware field number the constants differently: 0.0 is 5 in the
    // former and 4 in the latter, 1.0 is 6 and 5. Other values pass unchanged.
    if (select == 5) return 4;
    if (select == 6) return 5;
    return select;
}

// Folds fixed rearrangements of the result into the instruction's own select word. It must run
// after the resource id is in pendingFetch, which it reads back, and before DestSelectFor reads
// the selects. Since the instruction is changed, a second run would apply the mapping again.
void ClauseAssembler::TextureDestinationSelects(IRInst* inst) {
    const uint32_t op = inst->Opcode();
    const int32_t cls = inst->OpClass();
    uint32_t mapping = Swizzle::kIdentity;
    // Replaces one byte of the mapping and keeps the other three; put(1, 6) makes the second
    // component read 1.0.
    auto put = [&](uint32_t channel, uint32_t select) {
        mapping = (mapping & ~(0xFFu << (8 * channel))) | select << (8 * channel);
    };
    // Selects here are those of the select word: 5 reads 0.0 and 6 reads 1.0.
    if (compiler->OptFlag(kOptionSourceZeroZ) && op == Op(IROp::RES_INFO) &&
        static_cast<int32_t>(inst_word::Get(inst, inst_word::kTexResource)) >= 0) {
        // The sizes of the axes a resource does not have read 1.
        const uint32_t kind = ResourceKind(inst);
        // Kind 1 has its second size forced to 1.0, kinds 2 and 5 their third; the remaining
        // components keep their places.
        if (kind == 1) put(1, 6);
        if (kind == 2 || kind == 5) put(2, 6);
    }
    // For a resource the target reports here, only x still comes from the fetch: y and z read 0.0
    // and w reads 1.0. The fetch4 forms are left out because their four components are all used.
    if (compiler->OptFlag(kOptionConstantAlpha) && (cls == 36 || cls == 37) && !IsFetch4(op) &&
        target->TestOutputUsageBitA(Field(pendingFetch, IsaField::TEX_RESOURCE_ID), compiler)) {
        put(1, 5);
        put(2, 5);
        put(3, 6);
    }
    if (IsFetch4(op)) mapping = 0x03000201; // y, z, x, w
    // This assignment replaces whatever mapping was built above, so a comparison sample spreads
    // its x even when the constant-alpha case also applied.
    if (op == Op(IROp::SAMPLE_C) || op == Op(IROp::SAMPLE_C_LZ) || op == Op(IROp::SAMPLE_C_CA) ||
        op == Op(IROp::SAMPLE_CLZ_CA))
        mapping = 0; // x, x, x, x
    inst_word::Set(inst, inst_word::kFetchSelect,
                   Swizzle::Compose(mapping, inst_word::Get(inst, inst_word::kFetchSelect)));
}

void ClauseAssembler::EmitVertexFetch(IRInst* inst, uint32_t, Compiler*) {
    BeginPendingFetch();
    clauseKind = ClauseKindFor(clauseKind, inst);
    // The mark is only set here and never cleared, so a later fetch without the flag leaves it
    // standing.
    if (inst->TestFlagBit(kFlagNoValidPixel)) fetchNoValidPixel = 1;
    uint32_t* w = pendingFetch;
    SetField(w, IsaField::VTX_VTX_INST, static_cast<uint32_t>(HardwareOpcode(inst, compiler)));
    SetField(w, IsaField::VTX_SRC_GPR, static_cast<uint32_t>(AllocatedRegister(inst->GetParm(1), compiler)));
    uint32_t mode = 0;
    if (IndexModeFor(inst, 1, &mode, &usesWaterfall)) SetField(w, IsaField::VTX_SRC_REL, 1);
    SetField(w, IsaField::VTX_FETCH_TYPE, kFetchTypeNoIndexOffset);
    SetField(w, IsaField::VTX_SRC_SEL_X, Byte(inst->GetSwizzleWord(1), 0));

    const uint32_t index = inst_word::Get(inst, inst_word::kVtxIndex);
    SetField(w, IsaField::VTX_MEGA_FETCH, 1);
    // Byte counts are stored less one, so 15 asks for the 16 bytes of one four-component slot.
    SetField(w, IsaField::VTX_MEGA_FETCH_COUNT, 15);
    SetField(w, IsaField::VTX_USE_CONST_FIELDS, 1);
    // Slots are 16 bytes apart, so index 3 starts at byte 48. The buffer loads below put 0 here
    // instead.
    SetField(w, IsaField::VTX_OFFSET, index * 16);
    SetField(w, IsaField::VTX_DST_GPR, static_cast<uint32_t>(EncodeGpr(inst)));
    // The bytes the selects reach: a fetch reads at least three.
    uint32_t extent = 3;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t select = DestSelectFor(inst, 0, c);
        SetField(w, kVtxDstSel[c], select);
        // Only selects 0 to 3 name fetched data; constants and masked channels add nothing. A
        // select of y reaches the end of the second 4-byte component, 4 * (1 + 1) = 8.
        if (select < 4) extent = std::max(extent, 4 * (select + 1));
    }

    const uint32_t op = inst->Opcode();
    if (op == Op(IROp::LD_BUFFER) || op == Op(IROp::IMMED_CONST_LOAD)) {
        SetField(w, IsaField::VTX_OFFSET, 0);
        // For LD_BUFFER the index names the buffer rather than a slot, which is why the offset was
        // reset.
        SetField(w, IsaField::VTX_BUFFER_ID, op == Op(IROp::LD_BUFFER) ? index : kBufferImmediateConstants);
        SetField(w, IsaField::VTX_MEGA_FETCH, 1);
        // Narrows the default of 15 to the bytes used: selects x and y with the rest masked give
        // extent 8 and a count of 7, and with all four masked the count is 2.
        SetField(w, IsaField::VTX_MEGA_FETCH_COUNT, extent - 1);
    } else if (cfg != nullptr && (cfg->flags & kGraphGeometry) != 0) {
        // Ring reads keep the slot offset set above and change only the buffer.
        SetField(w, IsaField::VTX_BUFFER_ID, kBufferRing);
    }
}

void ClauseAssembler::EmitTextureFetch(IRInst* inst, uint32_t, Compiler*) {
    // The gradients must reach the stream ahead of the sample, horizontal from source 2 and then
    // vertical from source 3. Each needs its own flush because the next word reuses the same
    // buffer.
    if (inst->OpClass() == 36 && GradientFetchCost(inst) > 0) {
        EmitGradientWord(inst, 2);
        FlushAluGroup();
        EmitGradientWord(inst, 3);
        FlushAluGroup();
    }
    if (inst->IsCaSample()) {
        int32_t n = inst->desc->NumInputs(inst);
        // A negative input count from the descriptor means the instruction's own source count is
        // used; the cube index is the last input either way.
        if (n < 0) n = static_cast<int32_t>(inst->SourceCount());
        EmitCubeIndexWord(inst, static_cast<uint32_t>(n));
        FlushAluGroup();
    }

    BeginPendingFetch();
    uint32_t* w = pendingFetch;
    SetField(w, IsaField::TEX_TEX_INST, static_cast<uint32_t>(HardwareOpcode(inst, compiler)));
    if (inst->TestFlagBit(kFlagNoValidPixel)) fetchNoValidPixel = 1;
    if (anyBlockWholeQuad != 0) SetField(w, IsaField::TEX_FETCH_WHOLE_QUAD, 1);
    const SamplerRecord* sampler = inst->Sampler();
    if (sampler != nullptr) {
        SetField(w, IsaField::TEX_RESOURCE_ID, inst_word::Get(inst, inst_word::kTexResource));
        SetField(w, IsaField::TEX_SAMPLER_ID, inst_word::Get(inst, inst_word::kTexSampler));
    }

    // The coordinates come from the instruction that really wrote the
    // components read: a partial writer that left them alone passes its
    // prior value on.
    const uint32_t read = Swizzle::ComponentsRead(inst->GetSwizzleWord(1));
    const IRInst* d = inst->GetParm(1);
    // Stops at a writer of a needed component, at one with no prior value, or at one with no
    // sources. The step limit ends the walk even if the prior values form a loop.
    for (uint32_t steps = 0; d != nullptr && steps < 4096; ++steps) {
        if ((WriteMask::WrittenFlags(d->GetDestSwizzleWord()) & read) != 0 || !d->TestFlagBit(kFlagPriorValue) ||
            d->SourceCount() == 0)
            break;
        // The prior value is held as the last source.
        d = d->GetParm(d->SourceCount());
    }
    if (d != nullptr) {
        // The register comes from the writer found by the walk, but the index mode and channel
        // selects below still come from the fetch's own source 1.
        SetField(w, IsaField::TEX_SRC_GPR, static_cast<uint32_t>(EncodeGpr(d)));
        uint32_t mode = 0;
        if (IndexModeFor(inst, 1, &mode, &usesWaterfall)) SetField(w, IsaField::TEX_SRC_REL, 1);
        for (uint32_t c = 0; c < 4; ++c) SetField(w, kTexSrcSel[c], SourceChannel(inst, 1, c));
        const uint32_t kind = ResourceKind(inst);
        // Must follow the select loop, since it overwrites the z select. Select 4 reads 0.0, so
        // kinds 1, 2 and 5 ignore whatever the register holds in z.
        if (compiler->OptFlag(kOptionSourceZeroZ) && !IsPlainTextureFetch(inst) &&
            (inst->OpClass() == 36 || inst->OpClass() == 37) && (kind == 1 || kind == 2 || kind == 5))
            SetField(w, IsaField::TEX_SRC_SEL_Z, 4);
    }
    if (sampler != nullptr) {
        // Offsets are five-bit fields; the mask keeps a negative value from spilling into its
        // neighbours, so -1 becomes 0x1F.
        SetField(w, IsaField::TEX_OFFSET_X, sampler->fields[inst_word::kSamplerOffsetX] & 0x1F);
        SetField(w, IsaField::TEX_OFFSET_Y, sampler->fields[inst_word::kSamplerOffsetX + 1] & 0x1F);
        SetField(w, IsaField::TEX_OFFSET_Z, sampler->fields[inst_word::kSamplerOffsetX + 2] & 0x1F);
    }

    SetField(w, IsaField::TEX_DST_GPR, static_cast<uint32_t>(EncodeGpr(inst)));
    uint32_t mode = 0;
    if (IndexModeFor(inst, 0, &mode, &usesWaterfall)) SetField(w, IsaField::TEX_DST_REL, 1);
    // The order matters: the loop below reads the select word this call rewrites.
    TextureDestinationSelects(inst);
    for (uint32_t c = 0; c < 4; ++c) SetField(w, kTexDstSel[c], DestSelectFor(inst, 0, c));

    SetCoordinateTypes(*this, inst, w);
    clauseKind = ClauseKind::Tex;
}

namespace {

// The coordinate selects of an auxiliary texture word from source k.
template <typename SetFn>
void AuxiliarySelects(const IRInst* inst, uint32_t k, Compiler* compiler, SetFn set) {
    const uint32_t swizzle = inst->GetSwizzleWord(k);
    // A scalar-only source takes its channel from the fourth byte, copied to all four places: 2
    // becomes 0x02020202.
    const uint32_t selects =
        IRInst::IsScalarOnlyOp(compiler, inst) ? Byte(swizzle, 3) * 0x01010101u : Swizzle::ReplicateFirstUsed(swizzle);
    for (uint32_t c = 0; c < 4; ++c) set(kTexSrcSel[c], Byte(selects, c));
}

} // namespace

// Builds the word for one gradient and leaves it pending; the caller flushes it. Source 2 makes
// the horizontal word, and other sources the vertical one.
void ClauseAssembler::EmitGradientWord(IRInst* inst, uint32_t k) {
    BeginPendingFetch();
    uint32_t* w = pendingFetch;
    SetField(w, IsaField::TEX_TEX_INST, k == 2 ? kTexSetGradientsH : kTexSetGradientsV);
    SetField(w, IsaField::TEX_RESOURCE_ID, inst_word::Get(inst, inst_word::kTexResource));
    if (inst->Sampler() != nullptr) SetField(w, IsaField::TEX_SAMPLER_ID, inst_word::Get(inst, inst_word::kTexSampler));
    // Masking is needed because the cleared word would hold select 0, which names x, and this word
    // has no result to write.
    for (IsaField f : kTexDstSel) SetField(w, f, kSelMasked);
    if (const IRInst* d = inst->GetParm(k)) SetField(w, IsaField::TEX_SRC_GPR, static_cast<uint32_t>(EncodeGpr(d)));
    uint32_t mode = 0;
    if (IndexModeFor(inst, k, &mode, &usesWaterfall)) SetField(w, IsaField::TEX_SRC_REL, 1);
    AuxiliarySelects(inst, k, compiler, [&](IsaField f, uint32_t v) { SetField(w, f, v); });
    SetCoordinateTypes(*this, inst, w);
    if (compiler->OptFlag(kOptionGradientWholeQuad)) SetField(w, IsaField::TEX_FETCH_WHOLE_QUAD, 1);
    clauseKind = ClauseKind::Tex;
}

// Like the gradient word, this carries a source but no result. The coordinate types stay 0, and
// the whole-quad bit follows the shader's blocks instead of an option.
void ClauseAssembler::EmitCubeIndexWord(IRInst* inst, uint32_t k) {
    BeginPendingFetch();
    uint32_t* w = pendingFetch;
    SetField(w, IsaField::TEX_TEX_INST, kTexSetCubeIndex);
    SetField(w, IsaField::TEX_RESOURCE_ID, inst_word::Get(inst, inst_word::kTexResource));
    if (inst->Sampler() != nullptr) SetField(w, IsaField::TEX_SAMPLER_ID, inst_word::Get(inst, inst_word::kTexSampler));
    if (anyBlockWholeQuad != 0) SetField(w, IsaField::TEX_FETCH_WHOLE_QUAD, 1);
    for (IsaField f : kTexDstSel) SetField(w, f, kSelMasked);
    if (const IRInst* d = inst->GetParm(k)) SetField(w, IsaField::TEX_SRC_GPR, static_cast<uint32_t>(EncodeGpr(d)));
    uint32_t mode = 0;
    if (IndexModeFor(inst, k, &mode, &usesWaterfall)) SetField(w, IsaField::TEX_SRC_REL, 1);
    AuxiliarySelects(inst, k, compiler, [&](IsaField f, uint32_t v) { SetField(w, f, v); });
    clauseKind = ClauseKind::Tex;
}

void ClauseAssembler::EmitRingReadClause(const uint32_t* slots, uint32_t n, uint32_t firstRegister, ClauseStream* cf) {
    // Besides skipping an empty clause, this keeps n - 1 below from wrapping around.
    if (n == 0) return;
    uint32_t clause[2] = {0, 0};
    SetField(clause, IsaField::CF_BARRIER, 1);
    SetField(clause, IsaField::CF_CF_INST, 2); // VTX
    SetField(clause, IsaField::CF_COUNT, n - 1);
    // The clause starts where the stream ends now, so this must be read before the loop appends to
    // it.
    SetField(clause, IsaField::CF_ALU_ADDR, fetchStream2.count);
    // A slot followed by the next one is read with it as one 32-byte fetch.
    bool first = true;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t* w = fetchStream2.Append();
        SetField(w, IsaField::FETCH_WORD3, kFetchFiller);
        SetField(w, IsaField::VTX_VTX_INST, 0);
        SetField(w, IsaField::VTX_SRC_GPR, 0);
        if (first) {
            SetField(w, IsaField::VTX_MEGA_FETCH, 1);
            // Slots 4, 5, 6 give a 32-byte fetch for 4, a follower without the mega-fetch bit for
            // 5, and a separate 16-byte fetch for 6. Pairs never overlap, since the follower sets
            // first again.
            if (i + 1 < n && slots[i + 1] == slots[i] + 1) {
                SetField(w, IsaField::VTX_MEGA_FETCH_COUNT, 31);
                first = false;
            } else {
                SetField(w, IsaField::VTX_MEGA_FETCH_COUNT, 15);
            }
        } else {
            SetField(w, IsaField::VTX_MEGA_FETCH, 0);
            SetField(w, IsaField::VTX_MEGA_FETCH_COUNT, 15);
            first = true;
        }
        SetField(w, IsaField::VTX_USE_CONST_FIELDS, 1);
        // Registers follow the position in the list, not the slot number: slots 2 and 7 land in
        // firstRegister and firstRegister + 1.
        SetField(w, IsaField::VTX_DST_GPR, firstRegister + i);
        SetField(w, IsaField::VTX_BUFFER_ID, kBufferRing);
        for (uint32_t c = 0; c < 4; ++c) SetField(w, kVtxDstSel[c], c);
        SetField(w, IsaField::VTX_OFFSET, slots[i] * 16);
        SetField(w, IsaField::VTX_FETCH_TYPE, kFetchTypeNoIndexOffset);
    }
    // Without a stream from the caller, the clause word goes to cfStream2.
    AppendWord64(cf != nullptr ? *cf : cfStream2, clause[0], clause[1]);
}

} // namespace sc
