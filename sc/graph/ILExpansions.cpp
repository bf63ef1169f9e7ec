// The IR sequences of the IL instructions and operands the chip has no
// single operation for: cube-map coordinates (and their gradients),
// gradient samples as explicit-level samples, out-of-range array loads,
// level-of-detail queries, the local-data-share thread base and fence,
// geometry-shader vertex inputs; and the split of instructions that read
// both the constant file and literals.

#include <initializer_list>

#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/ILTranslation.h"
#include "sc/il/ILSourceModifiers.h"
#include "sc/il/ILTokens.h"

namespace sc {

namespace {

// Builds the instruction sequences that stand in for operations needing several machine steps.
// Some expansions append unplaced instructions to a caller's list in execution order, while others
// edit blocks directly. Steps pass values through temporaries whose channels are reused, so the
// order within a sequence matters. MakeLdsFence can change the source of the move that
// ExpandLdsThreadBase hands back, and ExpandGSVertexInput keeps its merged inputs in gsInputMerge
// for later calls.
constexpr uint32_t kRegTypeP = 19;
constexpr uint32_t kRegTypeBLK = 62;
constexpr uint32_t kRegTypeTID = 82;
constexpr uint32_t kRegTypeT_BID = 84;
constexpr uint32_t kRegTypeF_T = 85;
constexpr uint32_t kRegTypeKI = 14;
constexpr uint32_t kMaskX = kMaskOnlyX;
// Masks hold one byte per channel, x lowest, and a 1 leaves that channel unwritten: 0x01010000
// blocks z and w, so x and y are written.
constexpr uint32_t kMaskXY = 0x01010000;
constexpr uint32_t kMaskZW = 0x00000101;
constexpr uint32_t kMaskYZW = 0x00000001;
constexpr uint32_t kMaskXYZ = 0x01000000;
constexpr uint32_t kDimension1DArray = 8;

// Packs one selector per byte, x lowest: Sw(1, 0, 3, 0) is 0x00030001, so x reads y, y reads x and
// z reads w.
constexpr uint32_t Sw(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 8 | z << 16 | w << 24; }
constexpr uint32_t kXXXX = Sw(0, 0, 0, 0);
constexpr uint32_t kYYYY = Sw(1, 1, 1, 1);
constexpr uint32_t kZZZZ = Sw(2, 2, 2, 2);
constexpr uint32_t kWWWW = Sw(3, 3, 3, 3);

} // namespace

// ---- Cube maps. ----

void CFG::ExpandCubeCoordinates(uint32_t ilOpcode, VRegInfo* coord, VRegInfo* grad0, VRegInfo* grad1, GrowArray* list) {
    const bool gradients = compiler->OptFlag(99) && ilOpcode == tevcl::il::ToU32(tevcl::il::ILOpcode::IL_OP_SAMPLE_G) &&
                           grad0 != nullptr && grad1 != nullptr;
    auto add = [list](IRInst* inst) {
        list->PushBackPtr(inst);
        return inst;
    };
    VRegInfo* c = NewTemp();
    add(MakeInst3(Op(IROp::CUBE_V), c, kMaskAll, coord, Sw(2, 2, 0, 1), coord, Sw(1, 0, 2, 2), this));
    VRegInfo* d = nullptr;
    VRegInfo* e = nullptr;
    // Saved now because the steps below overwrite c.x, c.y and c.z. d takes c.yx, the order in
    // which coord receives them, and e takes half of the undivided c.z.
    if (gradients) {
        d = NewTemp();
        e = NewTemp();
        add(MakeInst2(Op(IROp::MOV_V), d, kMaskXY, c, Sw(1, 0, 0, 1), this));
        add(MakeInst2(Op(IROp::MOV_V), e, kMaskX, c, kZZZZ, this))->outputScale = -1;
    }
    IRInst* rcp = add(MakeInst2(Op(IROp::RECIP_IEEE), c, kMaskOnlyZ, c, kZZZZ, this));
    rcp->SetAbs(1, true);
    // c.xy becomes c.xy / |c.z| + 1.5. With c.x = 2 and an original c.z of 4 that is 2 * 0.25 +
    // 1.5 = 2.
    IRInst* mad = add(MakeInst3(Op(IROp::MULADD_V), c, kMaskXY, c, kSwizzleIdentity, c, kZZZZ, this));
    SetSourceFloat(mad, 3, 1.5f, this);
    add(MakeInst2(Op(IROp::MOV_V), coord, kMaskXYZ, c, Sw(1, 0, 3, 0), this));
    if (!gradients) return;

    VRegInfo* f = NewTemp();
    VRegInfo* g = NewTemp();
    VRegInfo* h = NewTemp();
    VRegInfo* i = NewTemp();
    VRegInfo* j = NewTemp();
    VRegInfo* k = NewTemp();
    // f is c.w - 3, and g is f when that is not negative, else c.w: 4 gives f = 1 and g = 1, while
    // 2 gives f = -1 and g = 2.
    SetSourceInt(add(MakeInst2(Op(IROp::SUBi), f, kMaskX, c, kWWWW, this)), 2, 3, this);
    add(MakeInst4(Op(IROp::CNDGE_INT), g, kMaskX, f, kXXXX, f, kXXXX, c, kWWWW, this));
    SetSourceInt(add(MakeInst2(Op(IROp::SETEi), h, kMaskX, g, kXXXX, this)), 2, 1, this);
    SetSourceInt(add(MakeInst2(Op(IROp::SETEi), i, kMaskX, c, kWWWW, this)), 2, 5, this);
    // Forces i to all ones when c.w is 0, so together with the compare above it is set for 0 and
    // 5.
    IRInst* sel = add(MakeInst4(Op(IROp::CNDE_INT), i, kMaskX, c, kWWWW, nullptr, 0, i, kXXXX, this));
    SetSourceInt(sel, 2, 0xFFFFFFFFu, this);
    SetSourceInt(add(MakeInst2(Op(IROp::SETNEi), j, kMaskX, c, kWWWW, this)), 2, 1, this);
    add(MakeInst3(Op(IROp::MUL_IEEE), k, kMaskAll, c, kZZZZ, c, kZZZZ, this))->outputScale = 1;
    for (VRegInfo* grad : {grad0, grad1}) {
        VRegInfo* l = NewTemp();
        VRegInfo* m = NewTemp();
        // l picks the component of grad that g names (0 is x, 1 is y, 2 is z), negated when f is
        // not negative; m.x and m.y pick the other two. For c.w = 4 this gives l = -grad.y, m.x =
        // grad.x and m.y = -grad.z.
        add(MakeInst4(Op(IROp::CNDE_INT), l, kMaskX, g, kXXXX, grad, kXXXX, grad, kZZZZ, this));
        add(MakeInst4(Op(IROp::CNDE_INT), l, kMaskX, h, kXXXX, l, kXXXX, grad, kYYYY, this));
        add(MakeInst4(Op(IROp::CNDGE_INT), l, kMaskX, f, kXXXX, l, kXXXX, l, kXXXX, this))->SetNeg(2, true);
        add(MakeInst4(Op(IROp::CNDE_INT), m, kMaskX, g, kXXXX, grad, kZZZZ, grad, kXXXX, this));
        add(MakeInst4(Op(IROp::CNDE_INT), m, kMaskX, i, kXXXX, m, kXXXX, m, kXXXX, this))->SetNeg(3, true);
        add(MakeInst4(Op(IROp::CNDE_INT), m, kMaskOnlyY, h, kXXXX, grad, kYYYY, grad, kZZZZ, this));
        add(MakeInst4(Op(IROp::CNDE_INT), m, kMaskOnlyY, j, kXXXX, m, kYYYY, m, kYYYY, this))->SetNeg(3, true);
        add(MakeInst3(Op(IROp::MUL_IEEE), m, kMaskXY, m, kSwizzleIdentity, e, kXXXX, this));
        // Follows the quotient rule for d / c.z: m * e - d * l, scaled by k afterwards. An
        // original c.z of 4 gives e = 2 and k = 2 / 16 = 0.125. The added 1.5 is constant and
        // drops out.
        IRInst* fma =
            add(MakeInst4(Op(IROp::MULADD_IEEE), m, kMaskXY, d, kSwizzleIdentity, l, kXXXX, m, kSwizzleIdentity, this));
        fma->SetNeg(1, true);
        // Written last because the selections above still read grad.x and grad.y.
        add(MakeInst3(Op(IROp::MUL_IEEE), grad, kMaskXY, m, kSwizzleIdentity, k, kXXXX, this));
    }
}

// ---- Gradient samples as explicit-level samples. ----

void CFG::ExpandGradientSampleToLod(IRInst* sample) {
    Block* block = static_cast<Block*>(sample->block);
    if (block == nullptr) return;
    IRInst* at = sample;
    // Each instruction goes behind the one placed before it, starting right after sample, so call
    // order is execution order. The sample itself stays where it is.
    auto place = [&](IRInst* inst) {
        block->InsertInstAfter(at, inst);
        BindOperands(inst);
        at = inst;
        return inst;
    };
    // Plain temporaries are used as they are; anything else is copied.
    VRegInfo* regs[3];
    for (uint32_t s = 0; s < 3; ++s) {
        const IROperand* o = sample->GetOperand(s + 1);
        const bool plain = o->reg != nullptr && o->reg->type == 0 && o->selector == kSwizzleIdentity &&
                           (o->modifiers & (kModNeg | kModAbs)) == 0;
        if (plain) {
            // The steps below write into these registers: coord.w takes the level, and both
            // gradients are scaled and squared in place. A plain temporary therefore does not keep
            // its old contents.
            regs[s] = o->reg;
            continue;
        }
        regs[s] = NewTemp();
        IRInst* mov =
            MakeInst2(Op(IROp::MOV_V), regs[s], kMaskAll, o->reg, Swizzle::ReplicateFirstUsed(o->selector), this);
        mov->SetNeg(1, (o->modifiers & kModNeg) != 0);
        mov->SetAbs(1, (o->modifiers & kModAbs) != 0);
        place(mov);
    }
    VRegInfo* coord = regs[0];
    const uint32_t resource = sample->AreaWord(1);
    VRegInfo* size = NewTemp();
    IRInst* info = MakeInst2(Op(IROp::RES_INFO), size, kMaskAll, nullptr, 0, this);
    SetSourceFloat(info, 1, 0.0f, this);
    info->SetAreaWord(1, resource);
    place(info);
    for (uint32_t c = 0; c < 4; ++c)
        place(MakeInst2(Op(IROp::INT_TO_FLT), size, OnlyChannel(c), size, ReplicateChannel(c), this));
    const uint32_t dimension = ResourceDimension(resource);
    // Counts the size channels that enter the gradient length. A dimension in neither test keeps
    // 1, so kDimension1DArray leaves its slice count out.
    uint32_t channels = 1;
    if (dimension == 2 || dimension == 4 || dimension == 5 || dimension == 9 || dimension == 12) channels = 2;
    if (dimension == 3) channels = 3;
    if (channels == 2)
        SetSourceFloat(place(MakeInst2(Op(IROp::MOV_V), size, kMaskZW, nullptr, 0, this)), 1, 0.0f, this);
    if (channels == 1)
        SetSourceFloat(place(MakeInst2(Op(IROp::MOV_V), size, kMaskYZW, nullptr, 0, this)), 1, 0.0f, this);
    // g.x ends as the squared length of the gradient in texels. With two channels, a size of 256
    // by 256 and a gradient of (1/64, 0) it is 4 * 4 + 0 = 16.
    for (uint32_t s = 1; s <= 2; ++s) {
        VRegInfo* g = regs[s];
        place(MakeInst3(Op(IROp::MUL_IEEE), g, kMaskAll, g, kSwizzleIdentity, size, kSwizzleIdentity, this));
        place(MakeInst3(Op(IROp::MUL_IEEE), g, kMaskAll, g, kSwizzleIdentity, g, kSwizzleIdentity, this));
        if (channels >= 2) place(MakeInst3(Op(IROp::ADD_V), g, kMaskX, g, kXXXX, g, kYYYY, this));
        if (channels >= 3) place(MakeInst3(Op(IROp::ADD_V), g, kMaskX, g, kXXXX, g, kZZZZ, this));
    }
    place(MakeInst3(Op(IROp::MAX_V), regs[1], kMaskX, regs[1], kXXXX, regs[2], kXXXX, this));
    // Halving the logarithm replaces a square root, since log2(sqrt(v)) = log2(v) / 2: a squared
    // length of 16 gives 4 / 2, which is level 2.
    place(MakeInst2(Op(IROp::LOG_IEEE), regs[1], kMaskX, regs[1], kXXXX, this))->outputScale = -1;
    place(MakeInst2(Op(IROp::MOV_V), coord, kMaskOnlyW, regs[1], kXXXX, this));

    const bool cubeArray = sample->Opcode() == Op(IROp::SAMPLE_G_CA);
    IRInst* lod = sample->Clone(compiler, false);
    lod->SetOpInfo(cubeArray ? Op(IROp::Sample_l_ca) : Op(IROp::SAMPLE_L));
    // Runs over the clone's full source count before srcCount shrinks, so the dropped gradient
    // slots keep no register or definition either.
    for (uint32_t k = 1; k <= lod->SourceCount(); ++k) {
        lod->GetOperand(k)->reg = nullptr;
        lod->GetOperand(k)->def = nullptr;
    }
    lod->SetOperandVReg(1, coord);
    lod->SetSwizzleWord(1, kSwizzleIdentity);
    lod->SetNeg(1, false);
    lod->SetAbs(1, false);
    if (cubeArray) {
        const IROperand* last = sample->GetOperand(sample->SourceCount());
        lod->SetOperandVReg(2, last->reg);
        lod->SetSwizzleWord(2, last->selector);
        lod->srcCount = 2;
    } else {
        lod->srcCount = 1;
    }
    lod->ops[0].reg = sample->ops[0].reg;
    place(lod);
}

// ---- Array loads past the last slice. ----

void CFG::ZeroOutOfRangeArrayLoad(VRegInfo* result, VRegInfo* coord, uint32_t resource, GrowArray* list) {
    // The slice index and the slice count sit in the same channel, y or z. Neither is x, which
    // leaves t.x free for the compare result.
    const uint32_t slice = ResourceDimension(resource) == kDimension1DArray ? 1 : 2;
    VRegInfo* t = NewTemp();
    IRInst* info = MakeInst2(Op(IROp::RES_INFO), t, kMaskAll, nullptr, 0, this);
    SetSourceInt(info, 1, 0, this);
    info->SetAreaWord(1, resource);
    list->PushBackPtr(info);
    // A zero slice count counts as one slice.
    IRInst* one = MakeInst4(Op(IROp::CNDE_INT), t, OnlyChannel(slice), t, ReplicateChannel(slice), nullptr, 0, t,
                            ReplicateChannel(slice), this);
    SetSourceInt(one, 2, 1, this);
    list->PushBackPtr(one);
    // The compare is unsigned, so a negative index counts as huge. With 6 slices, index 5 gives 0
    // and keeps result, while 6 and -1 clear it. The sequence reads result and coord, so it
    // belongs behind the load, with coord still holding the slice.
    list->PushBackPtr(
        MakeInst3(Op(IROp::SETGEui), t, kMaskX, coord, ReplicateChannel(slice), t, ReplicateChannel(slice), this));
    IRInst* zero =
        MakeInst4(Op(IROp::CNDE_INT), result, kMaskAll, t, kXXXX, result, kSwizzleIdentity, nullptr, 0, this);
    SetSourceFloat(zero, 3, 0.0f, this);
    list->PushBackPtr(zero);
}

// ---- Level-of-detail queries. ----

void CFG::ExpandGetLod(VRegInfo* result, uint32_t samplerWord, uint32_t resource, GrowArray* list) {
    // result.y is an input and must hold the computed level before this sequence runs. Afterwards
    // y holds the adjusted, unclamped level and x the clamped one.
    TargetQueries* t = compiler->target;
    VRegInfo* a = NewTemp();
    VRegInfo* b = NewTemp();
    IRInst* setA = MakeInst2(Op(IROp::MOV_V), a, kMaskX, nullptr, 0, this);
    SetSourceInt(setA, 1, samplerWord, this);
    list->PushBackPtr(setA);
    // a.x goes in as the word set above, and the load refills a, whose x, y and z are read further
    // down. Without a target the index passed is 0xFFFFFFFF.
    AppendBufferLoad(a, static_cast<uint32_t>(t != nullptr ? t->GetTargetInfoWord20(compiler) : -1), Sw(0, 1, 2, 4),
                     list);
    IRInst* setB = MakeInst2(Op(IROp::MOV_V), b, kMaskX, nullptr, 0, this);
    SetSourceInt(setB, 1, resource, this);
    list->PushBackPtr(setB);
    int32_t unused = 0;
    AppendBufferLoad(b, static_cast<uint32_t>(t != nullptr ? t->GetTargetInfoWord18(&unused, compiler) : -1),
                     Sw(7, 1, 7, 7), list);
    list->PushBackPtr(MakeInst3(Op(IROp::ADD_V), result, kMaskOnlyY, result, kYYYY, a, kXXXX, this));
    // b.y has to be consumed here, before RES_INFO overwrites all of b.
    IRInst* minus = MakeInst3(Op(IROp::ADD_V), result, kMaskOnlyY, result, kYYYY, b, kYYYY, this);
    minus->SetNeg(2, true);
    list->PushBackPtr(minus);
    IRInst* info = MakeInst2(Op(IROp::RES_INFO), b, kMaskAll, nullptr, 0, this);
    SetSourceInt(info, 1, 0, this);
    info->SetAreaWord(1, resource);
    list->PushBackPtr(info);
    list->PushBackPtr(MakeInst2(Op(IROp::INT_TO_FLT), b, kMaskOnlyW, b, kWWWW, this));
    IRInst* last = MakeInst2(Op(IROp::ADD_V), b, kMaskOnlyW, b, kWWWW, this);
    SetSourceFloat(last, 2, -1.0f, this);
    list->PushBackPtr(last);
    // The upper bounds come last, so they win if the limits cross. A level of 5.5 with a.y = 0,
    // a.z = 10 and 4 mip levels (b.w = 3) gives x = 3, while y stays 5.5.
    list->PushBackPtr(MakeInst3(Op(IROp::MAX_V), result, kMaskX, result, kYYYY, a, kYYYY, this));
    list->PushBackPtr(MakeInst3(Op(IROp::MIN_V), result, kMaskX, result, kXXXX, a, kZZZZ, this));
    list->PushBackPtr(MakeInst3(Op(IROp::MIN_V), result, kMaskX, result, kXXXX, b, kWWWW, this));
}

// ---- Local data share. ----

VRegInfo* CFG::ExpandLdsThreadBase(GrowArray* list, IRInst** mov) {
    VRegInfo* t = NewTemp();
    IRInst* group = MakeInst2(Op(IROp::ANDi), t, kMaskOnlyY, Register(kRegTypeT_BID, 0), kXXXX, this);
    BindInternalConstant(group, 2);
    list->PushBackPtr(group);
    IRInst* lane = MakeInst2(Op(IROp::ANDi), t, kMaskOnlyZ, Register(kRegTypeTID, 0), kXXXX, this);
    SetSourceInt(lane, 2, 63, this);
    list->PushBackPtr(lane);
    // The counter is raised before use, so each call gets a fresh number; ExpandGSVertexInput
    // draws from the same counter.
    VRegInfo* sbi = Register(kRegTypeSBI, static_cast<int32_t>(++compiler->resourceRegisterCounter));
    if (sbi->IsResource()) static_cast<ResourceVReg*>(sbi)->linked = static_cast<uint32_t>(sharedTempBase);
    list->PushBackPtr(MakeInst2(Op(IROp::IR_PROJECTION), sbi, kMaskAll, t, kYYYY, this));
    IRInst* base = MakeInst2(Op(IROp::MOV_V), t, kMaskX, sbi, kXXXX, this);
    list->PushBackPtr(base);
    if (mov != nullptr) *mov = base;
    return sbi;
}

IRInst* CFG::MakeLdsFence(IRInst* mov, int32_t addressNumber) {
    TargetQueries* t = compiler->target;
    if (compiler->whileLoopConstRegister < 0 && t != nullptr)
        compiler->whileLoopConstRegister = t->MapConstRegister(kRegTypeKI, 3, -1, 0, compiler);
    VRegInfo* ki = Register(kRegTypeKI, compiler->whileLoopConstRegister);
    if (IRInst* literal = ki->FirstDef()) literal->SetLiteral(0, 3, 0xFFFFFFFFu);
    IRInst* fence = IRInst::Create(Op(IROp::FENCE), compiler);
    fence->SetOperandVReg(0, Register(kRegTypeF_T, 0));
    fence->SetDestSwizzleWord(kMaskAll);
    fence->srcCount = 2;
    uint32_t swizzle = Sw(0, 1, 2, 0);
    // Rounds the thread count up to a multiple of 64, so 65 threads become 128. At 16 per thread
    // that is 2048 and not wide; at 17 it is 2176 and wide. The 64-bit cast keeps the product from
    // wrapping.
    const uint64_t groups = (static_cast<uint64_t>(threadsPerGroup) + 63) / 64 * 64;
    const bool wide = groupSharingMode == 1 || groups * groupDataPerThread >= 2049;
    if (mov != nullptr) {
        mov->SetFlagBit(kFlagNeverDead);
        if (wide && sharedTempBase >= 0) {
            // The whole group shares one area: its base is the shared register.
            VRegInfo* sr = Register(kRegTypeSR, sharedTempBase);
            // The old use has to go before SetOperandVReg replaces the register it is listed
            // under. Use lists are adjusted only for a move that already stands in a block.
            if (IROperand* o = mov->GetOperand(1); o->reg != nullptr && mov->block != nullptr) o->reg->RemoveUse(mov);
            mov->SetOperandVReg(1, sr);
            if (mov->block != nullptr) sr->AddUse(1, mov);
        }
    }
    if (wide) swizzle = Sw(0, 0, 2, 0);
    fence->SetOperandVReg(1, TempRegister(addressNumber));
    fence->SetSwizzleWord(1, swizzle);
    fence->SetOperandVReg(2, ki);
    fence->SetSwizzleWord(2, kXXXX);
    return fence;
}

// ---- Geometry-shader vertex inputs. ----

void CFG::ExpandGSVertexInput(GrowArray* list, const uint32_t* ilSource, uint32_t vertexIndex, int32_t dstNumber,
                              uint32_t dstILType, uint32_t primitiveKind) {
    TargetQueries* t = compiler->target;
    // This setup runs for the first vertex input only; later calls ignore primitiveKind and reuse
    // gsInputMerge.
    if (gsInputMerge == nullptr) {
        static constexpr uint32_t kVertices[5] = {1, 2, 3, 4, 6};
        // The stored primitive field is wider than the kinds that exist.
        if (primitiveKind >= 5) compiler->Error(kErrorBadIL);
        // Kinds 0 to 4 give 1, 2, 3, 4 and 6 vertices. The lookup relies on Error not returning
        // for a larger kind.
        const uint32_t n = kVertices[primitiveKind];
        Block* first = entry->GetSucc(0);
        if (first == nullptr) compiler->Error(kErrorBadIL);
        VRegInfo* inputs[6];
        for (uint32_t k = 0; k < n; ++k) {
            // Vertex k lives in register k + 2, so four vertices take 2 to 5. Each must still be
            // free and is then withdrawn from allocation. The projection's link below uses the
            // same offset.
            const uint32_t physical = k + 2;
            if (freeRegisters == nullptr || !freeRegisters->Test(physical)) compiler->Error(kErrorNoInputRegister);
            inputs[k] = Register(kRegTypeP, static_cast<int32_t>(physical));
            if (allocatableRegisters != nullptr) allocatableRegisters->Clear(physical);
            uint32_t swizzle = 0;
            if (t != nullptr) t->GsVertexOffsetSwizzle(k, &swizzle);
            VRegInfo* si = Register(kRegTypeSI, t != nullptr ? t->GsVertexOffsetRegister(k) : 0);
            AppendInst(MakeInst2(Op(IROp::MOV_V), inputs[k], kMaskX, si, swizzle, this), first);
        }
        IRInst* merge = IRInst::Create(Op(IROp::IR_MERGE), compiler);
        merge->SetOperandVReg(0, Register(kRegTypeBLK, 0));
        merge->SetDestSwizzleWord(kMaskAll);
        merge->srcCount = static_cast<int32_t>(n < 3 ? n : 3);
        for (uint32_t k = 0; k < n && k < 3; ++k) {
            merge->SetOperandVReg(k + 1, inputs[k]);
            merge->SetSwizzleWord(k + 1, kXXXX);
        }
        AppendInst(merge, first);
        if (n > 3) {
            IRInst* second = IRInst::Create(Op(IROp::IR_MERGE), compiler);
            second->SetOperandVReg(0, Register(kRegTypeBLK, 1));
            second->SetDestSwizzleWord(kMaskAll);
            // The first merge takes at most three vertices; the rest go into a second one whose
            // last source is the first one's output. Four vertices give it two sources, six give
            // it four.
            const uint32_t count = n == 4 ? 2 : 4;
            second->srcCount = static_cast<int32_t>(count);
            for (uint32_t k = 3; k < n; ++k) {
                second->SetOperandVReg(k - 2, inputs[k]);
                second->SetSwizzleWord(k - 2, kXXXX);
            }
            second->SetOperandVReg(count, merge->ops[0].reg);
            second->SetSwizzleWord(count, kSwizzleIdentity);
            AppendInst(second, first);
            merge = second;
        }
        for (uint32_t k = 0; k < n; ++k) {
            IRInst* load = IRInst::Create(Op(IROp::IR_LOAD_TEMP), compiler);
            load->SetOperandVReg(0, inputs[k]);
            load->SetDestSwizzleWord(kMaskAll);
            AppendInst(load, entry);
        }
        gsInputMerge = merge;
    }
    VRegInfo* tbi = Register(kRegTypeTBI, static_cast<int32_t>(++compiler->resourceRegisterCounter));
    if (tbi->IsResource()) static_cast<ResourceVReg*>(tbi)->linked = vertexIndex + 2;
    IRInst* proj = IRInst::Create(Op(IROp::IR_PROJECTION), compiler);
    proj->SetOperandVReg(0, tbi);
    proj->SetDestSwizzleWord(kMaskAll);
    const ILRegister r = ILRegisterOf(ilSource);
    proj->SetOperandVReg(1, Register(r.irType, r.number));
    uint32_t identity = kSwizzleIdentity;
    ApplyILSourceModifiers(&identity, ilSource, 1, proj);
    list->PushBackPtr(proj);
    IRInst* mov =
        MakeInst2(Op(IROp::MOV_V), Register(MapILRegisterType(dstILType), dstNumber), kMaskX, tbi, kXXXX, this);
    // The second source makes the move read the merged inputs, so the merge has to come before it.
    mov->srcCount = 2;
    mov->SetOperandVReg(2, gsInputMerge->ops[0].reg);
    mov->SetSwizzleWord(2, kSwizzleIdentity);
    list->PushBackPtr(mov);
}

// ---- Constant-file and literal sources of one instruction. ----

void CFG::SplitConstantFileSources() {
    for (Block* b = FirstBlock(); b != nullptr; b = NextBlock(b)) {
        // Copies go in before inst, so the walk does not visit them. The block's tail is not
        // examined.
        for (IRInst* inst = b->FirstInst(); inst != nullptr && inst != b->tail; inst = inst->Next()) {
            uint32_t constants = 0;
            uint32_t literals = 0;
            const uint32_t n = inst->SourceCount();
            for (uint32_t k = 1; k <= n; ++k) {
                const IROperand* o = inst->GetOperand(k);
                if (o == nullptr || o->reg == nullptr) continue;
                if (o->type == kRegTypeC || o->type == 3 || o->type == 4) ++constants;
                if (o->type == kRegTypeK) ++literals;
            }
            if (constants == 0 || literals == 0) continue;
            // The smaller group is copied, which adds the fewest moves, and a tie goes to the
            // constants. Two constants and one literal cost a single move, for the literal.
            const bool moveConstants = constants <= literals;
            for (uint32_t k = 1; k <= n; ++k) {
                IROperand* o = inst->GetOperand(k);
                if (o == nullptr || o->reg == nullptr) continue;
                const bool constant = o->type == kRegTypeC || o->type == 3 || o->type == 4;
                // The second test matters when literals move: without it ordinary registers, which
                // are not constants either, would be copied too.
                if (constant != moveConstants || (!constant && o->type != kRegTypeK)) continue;
                VRegInfo* temp = NewTemp();
                IRInst* mov = MakeInst2(Op(IROp::MOV_V), temp, kMaskAll, o->reg, kSwizzleIdentity, this);
                b->InsertInstBefore(inst, mov);
                BindOperands(mov);
                // Must run while o->reg still names the old register, because SetOperandVReg
                // replaces it. The uses of inst are updated by hand, since BindOperands was called
                // only for the new move.
                o->reg->RemoveUse(inst);
                inst->SetOperandVReg(k, temp);
                temp->AddUse(static_cast<int32_t>(k), inst);
            }
        }
    }
}

} // namespace sc
