// IL operand translation: before an IL instruction is converted or
// expanded, each operand form the IR cannot hold in an operand field
// (relative addressing, memory-like register files, two-dimensional
// inputs, constant selectors, source modifiers, divide-by-component,
// source clamps, shift scales, constant-valued and saturated destination
// channels, memory and ring writes) becomes extra IR instructions, and the
// operand's tokens are rewritten in place so that the instruction reads or
// writes a plain register. Sources add to the pre-list, destinations to the
// post-list.
//
// A redirected operand becomes IL type 4 (`r`) with the temporary's number;
// the full number is also kept beside the token (temporaries may pass the
// token's 16 bits), and ILRegisterOf reads it from there.

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/ILTranslation.h"
#include "sc/il/ILOpcodes.h"
#include "sc/il/ILSourceModifiers.h"
#include "sc/il/ILTokens.h"

namespace sc {

using namespace tevcl::il;

namespace {

constexpr uint32_t kTargetFlagConstBufferLoads = 0x8;
constexpr uint32_t kTargetFlagIndexedStores = 0x80000;
constexpr uint32_t kRelativeBits = 3u << kILRegRelativeShift;
// The flags a redirect drops. Once they are gone, Parse no longer looks for index,
// second-dimension or immediate tokens behind the operand. The modifier flag is not among them, so
// pending modifiers outlive a redirect.
constexpr uint32_t kRedirectClears = kRelativeBits | kILRegDimension | kILRegImmediateFollows;
constexpr uint32_t kILTypeTemp = static_cast<uint32_t>(ILRegType::Temp);
// IL type codes that TranslateILSource writes into a token when an index register takes the
// operand's place: 46 goes with CBI, 47 with CLI, 48 with VLI and 50 with TBI.
constexpr uint32_t kILTypeAddressedConst = 46;
constexpr uint32_t kILTypeLoopConst = 47;
constexpr uint32_t kILTypeLoopInput = 48;
constexpr uint32_t kILTypeIndexedInput = 50;
constexpr uint32_t kRegTypeLOOP = 44;
constexpr uint32_t kRegTypeCLI = 45;
constexpr uint32_t kRegTypeVLI = 46;
constexpr uint32_t kRegTypeSA = 42;
constexpr uint32_t kRegTypeMEM = 49;
constexpr uint32_t kRegTypeTRI = 76;
constexpr uint32_t kRegTypeICB = 72;
constexpr uint32_t kRegTypePIVO = 41;
constexpr uint32_t kRangeArrayIndex = 0x40;
constexpr uint32_t kSrcModifierChain = kILSrcInvert | kILSrcBias | kILSrcTimesTwo | kILSrcSign;
constexpr uint32_t kSrcDivideMask = 7u << kILSrcDivCompShift;

uint32_t T(ILRegType t) { return static_cast<uint32_t>(t); }

// Where the parts of an operand lie in its tokens.
struct OperandParts {
    // The pointers lead into the operand's own tokens, and null means that the part is absent.
    // Since a redirect clears flags, a parse made before it is stale and has to be repeated.
    uint32_t* reg = nullptr;
    uint32_t* mod = nullptr;
    uint32_t* rel = nullptr;     // relative mode 1: the index token
    uint32_t* addr = nullptr;    // relative mode 2: the address operand's register token
    uint32_t* addrImm = nullptr; // its immediate token
    uint32_t* imm = nullptr;     // the operand's immediate token
    uint32_t* second = nullptr;  // a two-dimensional source's second register token
    uint32_t* end = nullptr;
};

// Walks the optional tokens in stream order: modifier, index, immediate, then a source's second
// register. With a modifier, a mode 2 address that has its own modifier, and an immediate, the
// parts lie at op[1], op[2] and op[4], and end is op + 5. Redirecting leaves the old tokens in
// place, so the end of a rewritten operand need not be where the next one starts.
OperandParts Parse(uint32_t* op, bool destination) {
    OperandParts p;
    p.reg = op;
    uint32_t* at = op + 1;
    const uint32_t tok = op[0];
    if ((tok & kILRegModifierFollows) != 0) p.mod = at++;
    if (destination && (tok & kILRegDimension) != 0 && ILRegTypeOf(tok) == T(ILRegType::DeclaredInput)) ++at;
    const uint32_t mode = ILRelativeMode(tok);
    if (mode == 1) p.rel = at++;
    if (mode == 2) {
        p.addr = at++;
        // The address operand's own modifier token is stepped over here; ReadILOperand finds it
        // again right behind the address token.
        if ((*p.addr & kILRegModifierFollows) != 0) ++at;
        if (destination && (*p.addr & kILRegDimension) != 0 && ILRelativeMode(*p.addr) == 0) ++at;
        if ((*p.addr & kILRegImmediateFollows) != 0) p.addrImm = at++;
    }
    if ((tok & kILRegImmediateFollows) != 0) p.imm = at++;
    if (!destination && (tok & kILRegDimension) != 0) {
        p.second = at;
        // The second register is parsed as a source in its own right, so its index and immediate
        // tokens count towards the end of the whole operand.
        at = Parse(at, false).end;
    }
    p.end = at;
    return p;
}

bool IsIntegerOpcode(uint32_t op) {
    // The range test relies on the enumeration order between the two named opcodes. ITOF and UTOF
    // lie outside it but read integers, so their sources need integer negation as well.
    return (op >= ToU32(ILOpcode::IL_OP_I_NOT) && op <= ToU32(ILOpcode::IL_OP_U_MUL_HIGH)) ||
           op == ToU32(ILOpcode::IL_OP_ITOF) || op == ToU32(ILOpcode::IL_OP_UTOF);
}

// Integer and compare opcodes whose saturation the target does with a move.
bool IsIntegerOrCompareOpcode(uint32_t op) {
    return (op >= 142 && op <= 169) || (op >= 172 && op <= 174) || op == 176 || op == 178 || op == 179;
}

// Index and resource registers each keep their own linked field. For another kind of register the
// call has no effect.
void SetLinked(VRegInfo* reg, uint32_t value) {
    if (reg->IsIndex()) static_cast<IndexVReg*>(reg)->linked = value;
    if (reg->IsResource()) static_cast<ResourceVReg*>(reg)->linked = value;
}

} // namespace

// ---- Redirected operands. ----

void CFG::RedirectOperand(uint32_t* token, int32_t number, uint32_t ilType) {
    // Rewrites number and type in place. The 16-bit field cannot hold each temporary number:
    // -40000 leaves 0x63C0, which would read back as 25536, and the side table supplies the full
    // value.
    token[0] = (token[0] & ~(kILRegNumberMask | (kILRegTypeMask << kILRegTypeShift) | kRedirectClears)) |
               (static_cast<uint32_t>(number) & kILRegNumberMask) | (ilType << kILRegTypeShift);
    for (uint32_t i = 0; i < redirectCount; ++i)
        if (redirects[i].token == token) {
            // A later step that redirects the same operand updates its entry, so a chain of steps
            // uses one slot and the newest temporary wins.
            redirects[i].number = number;
            return;
        }
    if (redirectCount == kMaxRedirects) compiler->Error(kErrorBadIL);
    // The key is the token's address, so the tokens must stay where they are for as long as the
    // entry is used.
    redirects[redirectCount++] = {token, number};
}

bool CFG::RedirectedNumber(const uint32_t* token, int32_t* number) const {
    for (uint32_t i = 0; i < redirectCount; ++i)
        if (redirects[i].token == token) {
            *number = redirects[i].number;
            return true;
        }
    return false;
}

// An instruction reads the IL source operand (as the tokens stand) at
// source k: its register, its selectors, and with carry its negate and
// absolute bits.
void CFG::ReadILOperand(IRInst* inst, uint32_t k, const uint32_t* operand, bool carry) {
    const ILRegister r = ILRegisterOf(operand);
    inst->SetOperandVReg(k, Register(r.irType, r.number));
    // One selector byte per channel, x lowest, converted from the IL's selector codes.
    uint32_t swizzle = 0;
    for (uint32_t c = 0; c < 4; ++c)
        swizzle |= ILSelectorToSwizzleByte(static_cast<uint32_t>(GetILSrcSwizzleChannel(operand, c))) << (8 * c);
    inst->SetSwizzleWord(k, swizzle);
    if (carry && (operand[0] & kILRegModifierFollows) != 0) {
        // The IR has one negate per source, so it is set only when all four channels are negated.
        // Negating some channels needs the separate moves of TranslateILSource. Steps that pass
        // carry as false leave both modifiers pending in the token for a later read.
        if ((operand[1] & kILNegateBits) == kILNegateBits) inst->SetNeg(k, true);
        if ((operand[1] & kILSrcAbs) != 0) inst->SetAbs(k, true);
    }
}

// The address operand (plus its immediate offset) in a temporary, projected
// into a new TBI register that remembers the indexed register's number.
VRegInfo* CFG::ProjectAddress(GrowArray* list, const uint32_t* address, const uint32_t* offset, int32_t number) {
    // Emits two instructions, a move or an integer add into a temporary and then the projection of
    // its x channel, and they must stay in that order in the list. The TBI number comes from the
    // counter that CBI registers also use.
    VRegInfo* temp = NewTemp();
    IRInst* move = MakeInst2(Op(offset != nullptr ? IROp::ADDi : IROp::MOV_V), temp, kMaskAll, nullptr, 0, this);
    ReadILOperand(move, 1, address, true);
    if (offset != nullptr) SetSourceInt(move, 2, *offset, this);
    list->PushBackPtr(move);
    VRegInfo* tbi = Register(kRegTypeTBI, static_cast<int32_t>(++compiler->addressCounter));
    SetLinked(tbi, static_cast<uint32_t>(number));
    IRInst* proj = MakeInst2(Op(IROp::IR_PROJECTION), tbi, kMaskAll, temp, ReplicateChannel(0), this);
    proj->SetAreaWord(0, proj->AreaWord(0) | 1);
    list->PushBackPtr(proj);
    return tbi;
}

// ---- Sources. ----

void CFG::TranslateILSource(GrowArray* pre, uint32_t opcodeToken, uint32_t* operand, GrowArray* loopStack,
                            TwoDInputRecord* record) {
    // The steps below run in a fixed order, and each works on what the previous one left in the
    // tokens. A step reads the operand first, redirects it to its result second, and resets the
    // selector to match; swapping the read and the redirect would make an instruction read its own
    // output.
    TargetQueries* t = compiler->target;
    OperandParts p = Parse(operand, false);
    const uint32_t ilType0 = ILRegTypeOf(operand[0]);
    if (t != nullptr) t->CheckILRegisterType(ilType0, compiler);
    // The top of the stack is the innermost open loop; outside loops this is null.
    LoopHeaderBlock* loop = loopStack != nullptr && loopStack->Size() > 0
                                ? loopStack->PtrAt<LoopHeaderBlock>(loopStack->Size() - 1)
                                : nullptr;
    const uint32_t opcode = opcodeToken & kILOpcodeMask;
    auto redirect = [&](VRegInfo* temp) { RedirectOperand(operand, temp->number, kILTypeTemp); };

    // 1. Relative addressing with one index token.
    VRegInfo* arrayIndex = nullptr;
    if (p.rel != nullptr) {
        const uint32_t rel = *p.rel;
        const ILRegister r = ILRegisterOf(operand);
        // Bit 16 of the index token marks an index taken from the loop counter. Otherwise the
        // token names an address register in its low 16 bits and a component from bit 17 up.
        if ((rel & 0x10000u) != 0) {
            if (loop != nullptr) loop->loopFlag = 1;
            VRegInfo* loopReg = Register(kRegTypeLOOP, 0);
            uint32_t indexType;
            uint32_t newIL = 0;
            uint32_t* counter;
            switch (static_cast<ILRegType>(ilType0)) {
                case ILRegType::Const:
                    indexType = kRegTypeCLI;
                    counter = &compiler->constIndexCounter;
                    newIL = kILTypeLoopConst;
                    break;
                case ILRegType::Input:
                    indexType = kRegTypeVLI;
                    counter = &compiler->inputIndexCounter;
                    rangeFlags |= kRangeVertexInputsA;
                    newIL = kILTypeLoopInput;
                    break;
                case ILRegType::VPixIn:
                case ILRegType::Interp:
                case ILRegType::Tex:
                    indexType = kRegTypeVLI;
                    counter = &compiler->inputIndexCounter;
                    rangeFlags |= kRangeIndexedA;
                    rangeRegType = r.irType;
                    newIL = kILTypeLoopInput;
                    break;
                // An indexed temporary is memory, so its operand is not rewritten here: newIL
                // stays 0 and the index register is kept for the load in step 4.
                case ILRegType::IndexedTemp:
                    indexType = kRegTypeTRI;
                    counter = &compiler->arrayIndexCounter;
                    rangeFlags |= kRangeArrayIndex;
                    break;
                default: compiler->Error(kErrorBadIL);
            }
            VRegInfo* index = Register(indexType, static_cast<int32_t>(++*counter));
            // The index register remembers the base of the access: the immediate when the operand
            // has one, else the register number. It has to be stored before the redirect
            // overwrites that number.
            SetLinked(index, p.imm != nullptr ? *p.imm : static_cast<uint32_t>(r.number));
            IRInst* def = MakeInst2(Op(IROp::IR_LOOP_INDEX), index, kMaskAll, loopReg, kSwizzleIdentity, this);
            if (loop != nullptr) {
                // The definition goes into the loop's header block so that it belongs to the loop
                // and not to the one instruction being translated. With no loop open it joins the
                // pre-list, and a graph flag records the case.
                AppendInst(def, loop);
            } else {
                pre->PushBackPtr(def);
                flags |= kGraphLoopRelativeOutside;
            }
            if (newIL != 0) {
                RedirectOperand(operand, index->number, newIL);
                // The redirect cleared the index and immediate flags, so the old parts no longer
                // describe the operand.
                p = Parse(operand, false);
            } else {
                arrayIndex = index;
            }
        } else {
            if (ilType0 != T(ILRegType::Const)) compiler->Error(kErrorRelativeAddress);
            VRegInfo* cbi = Register(kRegTypeCBI, static_cast<int32_t>(++compiler->addressCounter));
            SetLinked(cbi, static_cast<uint32_t>(r.number));
            // For the index token 0x00040002, bit 16 is clear, the register is 2 and the component
            // is 2, so the projection reads z of address register 2.
            const uint32_t component = rel >> 17 & 7u;
            VRegInfo* address = Register(kRegTypeSA, static_cast<int16_t>(rel & 0xFFFFu));
            pre->PushBackPtr(
                MakeInst2(Op(IROp::IR_PROJECTION), cbi, kMaskAll, address, ReplicateChannel(component & 3u), this));
            RedirectOperand(operand, cbi->number, kILTypeAddressedConst);
            p = Parse(operand, false);
        }
    }

    uint32_t ilType = ILRegTypeOf(operand[0]);

    // 2. Constant buffers read as constants where the target has no
    // buffer loads.
    if (ilType == T(ILRegType::ConstBuffer) && t != nullptr && (t->TargetFlags() & kTargetFlagConstBufferLoads) == 0) {
        // The element index becomes the constant's number and the buffer number is dropped:
        // element 5 of a buffer reads as constant 5. Only the low 16 bits of the index fit.
        const uint32_t index = p.imm != nullptr ? *p.imm : 0;
        operand[0] = (operand[0] & ~(kILRegNumberMask | (kILRegTypeMask << kILRegTypeShift) | kILRegImmediateFollows)) |
                     (index & kILRegNumberMask) | (T(ILRegType::Const) << kILRegTypeShift);
        ilType = T(ILRegType::Const);
        p.imm = nullptr;
    }

    // 3. Declared inputs indexed through an address register.
    if (ilType == T(ILRegType::DeclaredInput) && p.addr != nullptr &&
        (flags & (kGraphKindVertex | kGraphKindPixel | kGraphKindCompute)) != 0) {
        rangeFlags |= (flags & kGraphKindVertex) != 0 ? kRangeVertexInputsB : kRangeIndexedB;
        // The declared register number is taken before the redirect replaces it; the TBI register
        // carries it on as its linked value.
        const ILRegister r = ILRegisterOf(operand);
        VRegInfo* tbi = ProjectAddress(pre, p.addr, p.addrImm, r.number);
        RedirectOperand(operand, tbi->number, kILTypeIndexedInput);
        p = Parse(operand, false);
        ilType = kILTypeIndexedInput;
    }

    // 4. Memory-like sources are loaded into a temporary.
    const bool memory = ilType == T(ILRegType::IndexedTemp) || ilType == T(ILRegType::ConstBuffer) ||
                        ilType == T(ILRegType::Persistent) || ilType == T(ILRegType::Global) ||
                        (ilType == T(ILRegType::ImmConstBuffer) && p.addr != nullptr);
    if (memory) {
        // The load writes a fresh temporary that then stands for the operand. The modifier token
        // is untouched, so selectors, negation and the other modifiers apply to the loaded value
        // in the steps below.
        const ILRegister r = ILRegisterOf(operand);
        VRegInfo* temp = NewTemp();
        uint32_t opc = Op(IROp::LOAD);
        if (ilType == T(ILRegType::ConstBuffer)) opc = Op(IROp::CB_LOAD);
        if (ilType == T(ILRegType::ImmConstBuffer)) opc = Op(IROp::IMMED_CONST_LOAD);
        IRInst* load = MakeInst2(opc, temp, kMaskAll, nullptr, 0, this);
        const bool immediateBuffer = opc == Op(IROp::IMMED_CONST_LOAD);
        // The operand order differs by opcode. An immediate-buffer load takes the index as source
        // 1 and the buffer register as source 2; the other loads take the memory register first
        // and the index second.
        const uint32_t indexSlot = immediateBuffer ? 1 : 2;
        if (immediateBuffer) {
            load->srcCount = 2;
            load->SetOperandVReg(2, Register(kRegTypeICB, -1));
            load->SetSwizzleWord(2, kSwizzleIdentity);
        } else {
            int32_t number = r.number;
            if (opc == Op(IROp::CB_LOAD)) {
                number = LinkedRegisterOffset3(number);
                if (t != nullptr) t->MarkOutputUsageBitC(static_cast<uint32_t>(number), compiler);
            }
            load->SetOperandVReg(1, Register(r.irType, number));
            load->SetSwizzleWord(1, kSwizzleIdentity);
            load->SetAreaWord(1, static_cast<uint32_t>(number));
        }
        if (p.addr != nullptr) {
            const ILRegister a = ILRegisterOf(p.addr);
            int32_t indexNumber = a.number;
            uint32_t indexType = a.irType;
            const uint32_t component = static_cast<uint32_t>(GetILSrcSwizzleChannel(p.addr, 0)) & 3u;
            const int32_t offset = p.imm != nullptr ? static_cast<int32_t>(*p.imm) : 0;
            ScaleAndOffsetIndex(ilType, &indexNumber, &indexType, pre, offset, ReplicateChannel(component));
            // If arithmetic was emitted, the index sits in a temporary and is read through x. If
            // not, the original register is read through its own component: r2.y with no offset
            // stays r2.y, while with offset 4 it becomes a temporary holding r2.y + 4.
            const bool moved = indexNumber != a.number || indexType != a.irType;
            load->SetOperandVReg(indexSlot, Register(indexType, indexNumber));
            load->SetSwizzleWord(indexSlot, moved ? ReplicateChannel(0) : ReplicateChannel(component));
        } else if (arrayIndex != nullptr) {
            if (loop != nullptr) loop->loopFlag = 1;
            // The loop index built in step 1 is used here; its base travels in the linked field
            // and not as an added offset.
            load->SetOperandVReg(indexSlot, arrayIndex);
            load->SetSwizzleWord(indexSlot, ReplicateChannel(0));
        } else {
            const uint32_t index = p.imm != nullptr ? *p.imm : 0;
            // Global memory counts in bytes, so element 3 is literal 12 there and 3 elsewhere. The
            // selector is then narrowed to x, which is enough since the literal is equal in all
            // channels.
            SetSourceInt(load, indexSlot, ilType == T(ILRegType::Global) ? index * 4 : index, this);
            load->SetSwizzleWord(indexSlot, ReplicateChannel(0));
        }
        if (t != nullptr &&
            !t->IsSwizzleAllowed(load, static_cast<int32_t>(indexSlot), load->GetSwizzleWord(indexSlot))) {
            // When the target rejects this selector at this source, the index is copied into all
            // channels of a temporary and read through x. The copy is pushed before the load that
            // needs it.
            VRegInfo* copy = NewTemp();
            IRInst* mov = MakeInst2(Op(IROp::MOV_V), copy, kMaskAll, load->GetOperand(indexSlot)->reg,
                                    load->GetSwizzleWord(indexSlot), this);
            pre->PushBackPtr(mov);
            load->SetOperandVReg(indexSlot, copy);
            load->SetSwizzleWord(indexSlot, ReplicateChannel(0));
        }
        pre->PushBackPtr(load);
        redirect(temp);
        p = Parse(operand, false);
        ilType = kILTypeTemp;
    }

    // 5. Two-dimensional sources: a vertex index and an input register.
    if (p.second != nullptr) TranslateTwoDimensionalSource(pre, operand, p.second, record);
    // Parsed again because the two-dimensional step may have redirected the operand, which drops
    // its second register.
    p = Parse(operand, false);

    // 6. Constant component selectors.
    if (p.mod != nullptr) {
        uint32_t sel[4];
        bool constant[4];
        bool any = false;
        bool allSame = true;
        for (uint32_t c = 0; c < 4; ++c) {
            sel[c] = static_cast<uint32_t>(GetILSrcSwizzleChannel(operand, c));
            // Selectors 4 and 5 name the constants 0.0 and 1.0 in place of a register channel.
            constant[c] = sel[c] == 4 || sel[c] == 5;
            any = any || constant[c];
            allSame = allSame && sel[c] == sel[0];
        }
        const uint32_t negates = *p.mod & kILNegateBits;
        if (any) {
            VRegInfo* temp = NewTemp();
            // With one constant in all channels and uniform negation, a single move is enough and
            // the register is not read at all.
            if (allSame && (negates == 0 || negates == kILNegateBits)) {
                IRInst* mov = MakeInst2(Op(IROp::MOV_V), temp, kMaskAll, nullptr, 0, this);
                SetSourceFloat(mov, 1, sel[0] == 5 ? 1.0f : 0.0f, this);
                pre->PushBackPtr(mov);
                *p.mod = (*p.mod & ~kILSwizzleBits); // every selector x
            } else {
                // The two masks are complements, so the register copy and the constant move
                // together fill the temporary. For selectors x, 0, z, 1 the copy mask is
                // 0x01000100, the constant mask is 0x00010001, and the values are 0, 0, 0, 1.
                uint32_t copyMask = 0;
                uint32_t constMask = 0;
                float values[4];
                for (uint32_t c = 0; c < 4; ++c) {
                    copyMask |= (constant[c] ? 1u : 0u) << (8 * c);
                    constMask |= (constant[c] ? 0u : 1u) << (8 * c);
                    values[c] = sel[c] == 5 ? 1.0f : 0.0f;
                }
                // A mask of all ones means that each channel is constant, and a copy would write
                // nothing.
                if (copyMask != 0x01010101u) {
                    IRInst* copy = MakeInst2(Op(IROp::MOV_V), temp, copyMask, nullptr, 0, this);
                    ReadILOperand(copy, 1, operand, false);
                    pre->PushBackPtr(copy);
                }
                IRInst* consts = MakeInst2(Op(IROp::MOV_V), temp, constMask, nullptr, 0, this);
                SetSourceFloats(consts, 1, values, this);
                pre->PushBackPtr(consts);
                *p.mod = (*p.mod & ~kILSwizzleBits) | kILIdentitySwizzle;
            }
            // Done after both paths because the register copy above still has to read the original
            // operand. Negation stays in the modifier token for the later steps.
            redirect(temp);
        }
    }

    // 7. Integer negation: only the negated channels are negated.
    if (IsIntegerOpcode(opcode) && p.mod != nullptr && (*p.mod & kILNegateBits) != 0) {
        const uint32_t negates = *p.mod & kILNegateBits;
        VRegInfo* temp = NewTemp();
        IRInst* copy = MakeInst2(Op(IROp::MOV_V), temp, kMaskAll, nullptr, 0, this);
        ReadILOperand(copy, 1, operand, false);
        pre->PushBackPtr(copy);
        uint32_t mask = 0;
        // Each channel has four bits in the modifier token and its negate is the top one, bit 4c +
        // 3. Negating only y sets bit 7 and gives the mask 0x01010001, so the subtract writes y
        // alone.
        for (uint32_t c = 0; c < 4; ++c) mask |= ((negates >> (4 * c + 3) & 1u) != 0 ? 0u : 1u) << (8 * c);
        // Integers are negated as 0 - x. A float negate only flips the sign bit and would turn 5
        // into 0x80000005 instead of -5. The negate bits are then cleared so that later reads do
        // not apply it again.
        IRInst* sub = MakeInst2(Op(IROp::SUBi), temp, mask, nullptr, 0, this);
        SetSourceInt(sub, 1, 0, this);
        sub->SetOperandVReg(2, temp);
        sub->SetSwizzleWord(2, kSwizzleIdentity);
        pre->PushBackPtr(sub);
        *p.mod = (*p.mod & ~(kILNegateBits | kILSwizzleBits)) | kILIdentitySwizzle;
        redirect(temp);
    }

    // 8. Source modifiers, computed on the selected value; absolute value
    // and negation apply after them (and after a divide), when the operand
    // is read.
    if (p.mod != nullptr && (*p.mod & kSrcModifierChain) != 0) {
        const uint32_t mod = *p.mod;
        // Emits one instruction that reads the current operand as source 1 and makes its result
        // the new operand, so successive calls chain. The instruction is returned after it is
        // already in the list, and the caller fills in the other sources.
        auto step = [&](uint32_t opc) {
            VRegInfo* temp = NewTemp();
            IRInst* inst = MakeInst2(opc, temp, kMaskAll, nullptr, 0, this);
            ReadILOperand(inst, 1, operand, false);
            *p.mod = (*p.mod & ~kILSwizzleBits) | kILIdentitySwizzle;
            pre->PushBackPtr(inst);
            redirect(temp);
            return inst;
        };
        if ((mod & kILSrcInvert) != 0) {
            IRInst* add = step(Op(IROp::ADD_V));
            // 1.0 + (-x): the value moves to source 2.
            add->SetOperandVReg(2, add->ops[1].reg);
            // Register and selector are both copied to source 2 before the literal 1.0 takes over
            // source 1 and resets its selector.
            add->SetSwizzleWord(2, add->GetSwizzleWord(1));
            add->SetNeg(2, true);
            SetSourceFloat(add, 1, 1.0f, this);
        }
        // Bias and doubling together are (x - 0.5) * 2, done as one multiply-add: 2x - 1. An x of
        // 0.75 gives 0.5. Inversion has already been applied by this point.
        if ((mod & kILSrcBias) != 0 && (mod & kILSrcTimesTwo) != 0) {
            IRInst* mad = step(Op(IROp::MULADD_V));
            SetSourceFloat(mad, 2, 2.0f, this);
            SetSourceFloat(mad, 3, 1.0f, this);
            mad->SetNeg(3, true);
        } else if ((mod & kILSrcTimesTwo) != 0) {
            IRInst* mul = step(Op(IROp::MUL_V));
            SetSourceFloat(mul, 2, 2.0f, this);
        } else if ((mod & kILSrcBias) != 0) {
            // Bias alone is x - 0.5, with the literal negated because the instruction adds.
            IRInst* add = step(Op(IROp::ADD_V));
            SetSourceFloat(add, 2, 0.5f, this);
            add->SetNeg(2, true);
        }
        if ((mod & kILSrcSign) != 0) {
            // The sign takes two selects. The first turns values above zero into 1 and passes the
            // rest; the second passes values of at least zero and turns the rest into -1. So 4
            // gives 1 then 1, 0 stays 0, and -3 stays -3 and then becomes -1.
            IRInst* gt = step(Op(IROp::CNDGT_V));
            SetSourceFloat(gt, 2, 1.0f, this);
            gt->SetOperandVReg(3, gt->ops[1].reg);
            gt->SetSwizzleWord(3, gt->GetSwizzleWord(1));
            IRInst* ge = step(Op(IROp::CNDGE_V));
            ge->SetOperandVReg(2, ge->ops[1].reg);
            ge->SetSwizzleWord(2, kSwizzleIdentity);
            SetSourceFloat(ge, 3, 1.0f, this);
            ge->SetNeg(3, true);
        }
        *p.mod &= ~kSrcModifierChain;
    }

    // 9. Divide by a component.
    if (p.mod != nullptr) {
        // Codes 1 to 3 divide by channel y, z or w, counted after the operand's selectors. For
        // other codes no divide is emitted, and the field is cleared either way.
        const uint32_t code = *p.mod >> kILSrcDivCompShift & 7u;
        if (code >= 1 && code <= 3) {
            if (opcode == ToU32(ILOpcode::IL_OP_TEXLD) && t != nullptr && t->Capability65() && code >= 2) {
                if (code == 2) {
                    // The projective fetch divides by w: z moves there.
                    VRegInfo* temp = NewTemp();
                    IRInst* mov = MakeInst2(Op(IROp::MOV_V), temp, kMaskAll, nullptr, 0, this);
                    ReadILOperand(mov, 1, operand, false);
                    // The z selector byte is copied over the w byte: 0x03020100 becomes
                    // 0x02020100.
                    const uint32_t s = mov->GetSwizzleWord(1);
                    mov->SetSwizzleWord(1, (s & 0x00FFFFFFu) | ((s >> 16 & 0xFF) << 24));
                    *p.mod = (*p.mod & ~kILSwizzleBits) | kILIdentitySwizzle;
                    pre->PushBackPtr(mov);
                    redirect(temp);
                }
                // The fetch now does the divide, so no arithmetic is emitted. A divide by w needs
                // no move, as the divisor is already in place.
                projectiveFetch = 1;
            } else {
                // The general case multiplies by a reciprocal. The divisor is read from the
                // undivided operand and spread over all channels; with x = 6 and a divisor of 2
                // the result is 6 * 0.5 = 3. Absolute value and negation are still pending and
                // apply to the quotient.
                VRegInfo* recip = NewTemp();
                IRInst* rcp = MakeInst2(Op(IROp::RECIP_IEEE), recip, kMaskAll, nullptr, 0, this);
                ReadILOperand(rcp, 1, operand, false);
                rcp->SetSwizzleWord(1, ReplicateChannel(rcp->GetSwizzle(1, code)));
                pre->PushBackPtr(rcp);
                VRegInfo* temp = NewTemp();
                IRInst* mul = MakeInst2(Op(IROp::MUL_V), temp, kMaskAll, nullptr, 0, this);
                ReadILOperand(mul, 1, operand, false);
                mul->SetOperandVReg(2, recip);
                mul->SetSwizzleWord(2, ReplicateChannel(0));
                pre->PushBackPtr(mul);
                *p.mod = (*p.mod & ~kILSwizzleBits) | kILIdentitySwizzle;
                redirect(temp);
            }
        }
        *p.mod &= ~kSrcDivideMask;
    }

    // 10. Negation of some channels only.
    if (p.mod != nullptr) {
        const uint32_t negates = *p.mod & kILNegateBits;
        // No negation, or negation of all four channels, can be carried by the final read; a
        // mixture cannot.
        if (negates != 0 && negates != kILNegateBits) {
            VRegInfo* temp = NewTemp();
            IRInst* copy = MakeInst2(Op(IROp::MOV_V), temp, kMaskAll, nullptr, 0, this);
            ReadILOperand(copy, 1, operand, false);
            // Absolute value must come before the negation to give -|x|. It is done in this copy
            // and cleared from the token, since applying it at the final read would undo the signs
            // set by the next move.
            if ((*p.mod & kILSrcAbs) != 0) copy->SetAbs(1, true);
            pre->PushBackPtr(copy);
            uint32_t mask = 0;
            for (uint32_t c = 0; c < 4; ++c) mask |= ((negates >> (4 * c + 3) & 1u) != 0 ? 0u : 1u) << (8 * c);
            // Rewrites only the negated channels of the temporary in place; the others keep the
            // copied value.
            IRInst* neg = MakeInst2(Op(IROp::MOV_V), temp, mask, temp, kSwizzleIdentity, this);
            neg->SetNeg(1, true);
            pre->PushBackPtr(neg);
            *p.mod = (*p.mod & ~(kILNegateBits | kILSwizzleBits | kILSrcAbs)) | kILIdentitySwizzle;
            redirect(temp);
        }
    }

    // 11. Source clamp.
    if (p.mod != nullptr && (*p.mod & kILSrcClamp) != 0) {
        VRegInfo* temp = NewTemp();
        IRInst* mov = MakeInst2(Op(IROp::MOV_V), temp, kMaskAll, nullptr, 0, this);
        // Negation and absolute value are taken along in this read because the clamp applies to
        // the modified value. They are cleared with the clamp bit, so they do not act a second
        // time on the clamped result.
        ReadILOperand(mov, 1, operand, true);
        mov->clamp = 1;
        pre->PushBackPtr(mov);
        *p.mod = (*p.mod & ~(kILNegateBits | kILSwizzleBits | kILSrcAbs | kILSrcClamp)) | kILIdentitySwizzle;
        redirect(temp);
    }
    // 12. The number and type stand in the token (and beside it). An
    // index no step took is an operand the IR cannot hold.
    if (ILRelativeMode(operand[0]) != 0) compiler->Error(kErrorBadIL);
}

void CFG::TranslateTwoDimensionalSource(GrowArray* pre, uint32_t* operand, uint32_t* second, TwoDInputRecord* record) {
    TargetQueries* t = compiler->target;
    const OperandParts first = Parse(operand, false);
    // The outer operand selects the vertex and the inner one the input register. Each may be
    // immediate or relative, which gives the cases handled below.
    const OperandParts inner = Parse(second, false);
    const int32_t inputRegister = static_cast<int16_t>(second[0] & kILRegNumberMask);
    const bool vertexImmediate = first.rel == nullptr && first.addr == nullptr;
    const bool registerImmediate = inner.rel == nullptr && inner.addr == nullptr;
    // An immediate vertex comes from the immediate token when there is one and otherwise from the
    // register number itself.
    const uint32_t vertex = first.imm != nullptr ? *first.imm : (operand[0] & kILRegNumberMask);
    VRegInfo* temp = nullptr;
    // Finds the register and selector that hold a vertex's offset, as the target lays them out.
    auto offsetRegister = [&](uint32_t v, uint32_t* swizzle) {
        *swizzle = 0;
        if (t != nullptr) t->GsVertexOffsetSwizzle(v, swizzle);
        return Register(kRegTypeSI, t != nullptr ? t->GsVertexOffsetRegister(v) : 0);
    };

    if (vertexImmediate && registerImmediate && (flags & kGraphLinkedModes) != 0) {
        // Linked programs read a per-register entry: the first stream's
        // export (array 1) or a vertex load placeholder (arrays 2-4).
        uint32_t which = 1;
        if (t == nullptr || !t->NextPendingBit()) {
            if (vertex > 2) compiler->Error(kErrorBadIL);
            // Vertices 0, 1 and 2 map to arrays 2, 3 and 4, which is why a larger vertex number is
            // an error.
            which = vertex + 2;
        }
        if (inputRegister < 0) compiler->Error(kErrorBadIL);
        GrowArray* array = arrays[which];
        IRInst* entryInst = array->PtrAt<IRInst>(static_cast<uint32_t>(inputRegister));
        // The placeholder is made once per vertex and register and then kept in the array. It goes
        // into the entry block, ahead of the code that reads it, so later reads can reuse its
        // temporary.
        if (entryInst == nullptr) {
            VRegInfo* load = NewTemp();
            entryInst = MakeInst2(Op(IROp::IR_LOAD_VERTEX), load, kMaskAll, nullptr, 0, this);
            entryInst->ClearFlagBit(kFlagPseudo15);
            entryInst->SetAreaWord(0, static_cast<uint32_t>(inputRegister));
            entryInst->SetAreaWord(1, vertex);
            entryInst->SetAreaWord(2, 1);
            AppendInst(entryInst, entry);
            *array->At(static_cast<uint32_t>(inputRegister)) = reinterpret_cast<Word>(entryInst);
        }
        // The operand becomes the placeholder's temporary, and nothing is added to the pre-list in
        // this case.
        RedirectOperand(operand, entryInst->ops[0].number, kILTypeTemp);
        return;
    }

    temp = NewTemp();
    IRInst* fetch = MakeInst2(Op(IROp::FETCHVERTEX), temp, kMaskAll, nullptr, 0, this);
    if (vertexImmediate && registerImmediate) {
        uint32_t swizzle;
        fetch->SetOperandVReg(1, offsetRegister(vertex, &swizzle));
        fetch->SetSwizzleWord(1, swizzle);
        fetch->SetAreaWord(1, static_cast<uint32_t>(inputRegister));
        pre->PushBackPtr(fetch);
        // For the one register named by the record, a move after the fetch overwrites the channels
        // its mask enables with a system value. Placed before the fetch, it would be lost, since
        // the fetch writes all channels.
        if (record != nullptr && inputRegister == record->registerNumber) {
            uint32_t selector = kSwizzleIdentity;
            const int32_t input = t != nullptr ? t->SystemValueSwizzleW(&selector, compiler) : 0;
            IRInst* mov =
                MakeInst2(Op(IROp::MOV_V), temp, record->componentMask, Register(kRegTypeSI, input), selector, this);
            pre->PushBackPtr(mov);
        }
    } else if (!vertexImmediate) {
        // The vertex index: the address operand, or the address register
        // component a relative token names.
        uint32_t indexToken[2] = {0, 0};
        const uint32_t* index = first.addr;
        if (index == nullptr) {
            const uint32_t component = *first.rel >> 17 & 3u;
            // Builds an address operand on the spot so that both forms of index can go through
            // ExpandGSVertexInput. The modifier flag makes the second token count as its
            // selectors.
            indexToken[0] = MakeILRegisterToken(ILRegType::Addr, *first.rel & kILRegNumberMask) | kILRegModifierFollows;
            // Repeats the component in the four selector fields, each four bits wide: component 2
            // gives 0x2222.
            indexToken[1] = component * 0x1111u;
            index = indexToken;
        }
        VRegInfo* base = NewTemp();
        ExpandGSVertexInput(pre, index, first.imm != nullptr ? *first.imm : 0, base->number, kILTypeTemp,
                            inputPrimitive);
        VRegInfo* address = base;
        if (!registerImmediate && inner.addr != nullptr) {
            // Input registers are four address units apart, so the register index and its
            // immediate are both multiplied by 4 and added to the vertex base. Index 3 with
            // immediate 2 adds 12 + 8 = 20.
            VRegInfo* scaled = NewTemp();
            IRInst* mul = MakeInst2(Op(IROp::MULLO_INT), scaled, kMaskAll, nullptr, 0, this);
            ReadILOperand(mul, 1, inner.addr, true);
            SetSourceInt(mul, 2, 4, this);
            pre->PushBackPtr(mul);
            VRegInfo* sum = NewTemp();
            IRInst* add = MakeInst2(Op(IROp::ADDi), sum, kMaskAll, base, ReplicateChannel(0), this);
            add->SetOperandVReg(2, scaled);
            add->SetSwizzleWord(2, ReplicateChannel(0));
            pre->PushBackPtr(add);
            address = sum;
            if (inner.imm != nullptr) {
                VRegInfo* shifted = NewTemp();
                IRInst* plus = MakeInst2(Op(IROp::ADDi), shifted, kMaskAll, sum, ReplicateChannel(0), this);
                SetSourceInt(plus, 2, *inner.imm * 4, this);
                pre->PushBackPtr(plus);
                address = shifted;
            }
        } else {
            fetch->SetAreaWord(1, static_cast<uint32_t>(inputRegister));
        }
        fetch->SetOperandVReg(1, address);
        fetch->SetSwizzleWord(1, ReplicateChannel(0));
        pre->PushBackPtr(fetch);
    } else {
        // An immediate vertex with a relative register index.
        VRegInfo* scaled = NewTemp();
        IRInst* mul = MakeInst2(Op(IROp::MULLO_INT), scaled, kMaskAll, nullptr, 0, this);
        if (inner.addr != nullptr)
            ReadILOperand(mul, 1, inner.addr, true);
        else
            SetSourceInt(mul, 1, inner.rel != nullptr ? (*inner.rel & 0xFFFFu) : 0, this);
        SetSourceInt(mul, 2, 4, this);
        pre->PushBackPtr(mul);
        VRegInfo* plus = NewTemp();
        IRInst* add = MakeInst2(Op(IROp::ADDi), plus, kMaskAll, scaled, ReplicateChannel(0), this);
        SetSourceInt(add, 2, (inner.imm != nullptr ? *inner.imm : 0) * 4, this);
        pre->PushBackPtr(add);
        VRegInfo* address = NewTemp();
        uint32_t swizzle;
        IRInst* addBase = MakeInst2(Op(IROp::ADDi), address, kMaskAll, plus, ReplicateChannel(0), this);
        // The final address is index * 4 + immediate * 4 + the vertex's offset, the last read
        // through the selector the target gave.
        addBase->SetOperandVReg(2, offsetRegister(vertex, &swizzle));
        addBase->SetSwizzleWord(2, swizzle);
        pre->PushBackPtr(addBase);
        fetch->SetOperandVReg(1, address);
        fetch->SetSwizzleWord(1, ReplicateChannel(0));
        // Area word 1 holds the register number in the immediate cases. Here the register part is
        // already in the address, so the word is 0.
        fetch->SetAreaWord(1, 0);
        pre->PushBackPtr(fetch);
    }
    // The fetched value keeps the operand's modifier token; the second
    // dimension is gone.
    RedirectOperand(operand, temp->number, kILTypeTemp);
}

// ---- Destinations. ----

void CFG::TranslateILDestination(GrowArray* post, uint32_t opcodeToken, uint32_t* operand, GrowArray* loopStack,
                                 TwoDInputRecord* /*record*/) {
    TargetQueries* t = compiler->target;
    const uint32_t ilType = ILRegTypeOf(operand[0]);
    if (t != nullptr) t->CheckILRegisterType(ilType, compiler);
    const OperandParts p = Parse(operand, true);
    const uint32_t opcode = opcodeToken & kILOpcodeMask;
    // Number and type are captured now because the token is redirected at the end, while the final
    // move, store or export still needs the real destination.
    const ILRegister r = ILRegisterOf(operand);
    const uint32_t modifier = p.mod != nullptr ? *p.mod : 0;
    // Two bits per channel, x lowest. With no modifier token, all channels are written.
    uint32_t writeModes = p.mod != nullptr ? (modifier & 0xFFu) : kILDstAllWritten;
    VRegInfo* temp = nullptr;
    auto redirect = [&]() {
        // Despite its name this only makes sure that the temporary exists. The steps share that
        // one temporary, and the token is rewritten once, after all of them have queued their
        // instructions.
        if (temp == nullptr) temp = NewTemp();
    };
    bool clampOnFinalMove = false;

    // 6. Geometry ring exports and memory stores write through a temporary.
    const bool ring = (flags & kGraphGeometry) != 0 && ilType == T(ILRegType::DeclaredOutput);
    const bool store =
        ilType == T(ILRegType::IndexedTemp) || ilType == T(ILRegType::Persistent) || ilType == T(ILRegType::Global);

    // 1. Shift scale.
    const uint32_t shift = modifier >> kILDstShiftScaleShift & 0xFu;
    // Codes 1 to 6 scale by 2, 4, 8, 1/2, 1/4 and 1/8; other codes do nothing. The scale is queued
    // before saturation: a result of 0.3 with code 2 becomes 1.2 and then clamps to 1.
    if (p.mod != nullptr && shift >= 1 && shift <= 6) {
        static constexpr float kFactors[7] = {1.0f, 2.0f, 4.0f, 8.0f, 0.5f, 0.25f, 0.125f};
        redirect();
        IRInst* mul = MakeInst2(Op(IROp::MUL_V), temp, kMaskAll, temp, kSwizzleIdentity, this);
        SetSourceFloat(mul, 2, kFactors[shift], this);
        post->PushBackPtr(mul);
    }
    // 2. Constant channels.
    if (HasILDstConstantChannel(operand)) {
        redirect();
        for (uint32_t mode = 2; mode <= 3; ++mode) {
            // Starts with no channel written and opens those in this mode; if only y is constant
            // the mask is 0x01010001. Mode 2 stores 0.0 and mode 3 stores 1.0. These moves follow
            // the scale, so the constants are not scaled.
            uint32_t mask = 0x01010101u;
            for (uint32_t c = 0; c < 4; ++c)
                if (GetILDstComponentMode(operand, c) == mode) mask &= ~(0xFFu << (8 * c));
            if (mask == 0x01010101u) continue;
            IRInst* mov = MakeInst2(Op(IROp::MOV_V), temp, mask, nullptr, 0, this);
            SetSourceFloat(mov, 1, mode == 3 ? 1.0f : 0.0f, this);
            post->PushBackPtr(mov);
        }
        post->PushBackPtr(MakeInst2(Op(IROp::MOV_V), temp, kMaskAll, temp, kSwizzleIdentity, this));
    }
    // 3. Saturation, as the target can do it.
    if (p.mod != nullptr && (modifier & kILDstClamp) != 0 && t != nullptr && t->AcceptsRegisterType(r.irType)) {
        // Without this capability the clamp becomes a maximum and minimum pair. With it, integer
        // and compare opcodes may still need a separate clamped move. If no temporary is in use by
        // then, the bit stays in the token and SetDestinationFromIL puts the clamp on the
        // instruction itself.
        if (!t->Capability44()) {
            redirect();
            AppendSaturate(temp->number, post);
            *p.mod &= ~kILDstClamp;
        } else if (!t->Capability88() && IsIntegerOrCompareOpcode(opcode)) {
            redirect();
            IRInst* mov = MakeInst2(Op(IROp::MOV_V), temp, kMaskAll, temp, kSwizzleIdentity, this);
            mov->clamp = 1;
            post->PushBackPtr(mov);
            *p.mod &= ~kILDstClamp;
        } else if (temp != nullptr) {
            // The shift or constant writes come first: the clamp goes on
            // the last move.
            clampOnFinalMove = true;
            *p.mod &= ~kILDstClamp;
        }
    }

    // An index the steps below do not take is an operand the IR cannot
    // hold: relative outputs only in vertex programs, register-indexed
    // ones only for declared outputs there, in rings and in stores.
    const uint32_t mode = ILRelativeMode(operand[0]);
    const bool vertex = (flags & kGraphKindVertex) != 0;
    if ((mode == 1 && !vertex && !store) ||
        (mode == 2 && !ring && !store && !(vertex && ilType == T(ILRegType::DeclaredOutput))))
        compiler->Error(kErrorBadIL);

    if (ring || store) {
        redirect();
        IRInst* out;
        uint32_t mask = 0;
        // A channel in any nonzero mode counts as written, constants included, since their values
        // are already in the temporary. Write modes 0x05 (x and y) give the mask 0x01010000.
        for (uint32_t c = 0; c < 4; ++c) mask |= (((writeModes >> (2 * c)) & 3u) != 0 ? 0u : 1u) << (8 * c);
        if (ring) {
            out = IRInst::Create(Op(IROp::EXPORT_RING), compiler);
            out->SetOperandVReg(0, Register(kRegTypeMEM, 0));
            out->SetDestSwizzleWord(mask);
            out->SetOperandVReg(1, temp);
            out->SetSwizzleWord(1, kSwizzleIdentity);
            out->SetAreaWord(4, kRegTypePIVO);
            out->SetAreaWord(5, static_cast<uint32_t>(r.number));
            if (p.addr != nullptr) {
                const ILRegister a = ILRegisterOf(p.addr);
                // The export has one source by default here; the count is raised before the index
                // is bound as source 2.
                out->srcCount = 2;
                out->SetOperandVReg(2, Register(a.irType, a.number));
                out->SetSwizzleWord(2, ReplicateChannel(static_cast<uint32_t>(GetILSrcSwizzleChannel(p.addr, 0)) & 3));
            } else {
                uint32_t type = kRegTypePIVO;
                int32_t number = r.number;
                regTable->NormalizeKey(&type, &number);
                if (type != kRegTypePIVO)
                    for (uint32_t c = 0; c < 4; ++c) out->SetAreaWord(c, 0);
            }
        } else {
            out = IRInst::Create(Op(IROp::STORE), compiler);
            VRegInfo* memory = Register(r.irType, r.number);
            out->SetOperandVReg(0, memory);
            out->SetDestSwizzleWord(mask);
            out->SetOperandVReg(1, temp);
            out->SetSwizzleWord(1, kSwizzleIdentity);
            if (p.addr != nullptr) {
                const ILRegister a = ILRegisterOf(p.addr);
                int32_t n = a.number;
                uint32_t type = a.irType;
                const uint32_t component = static_cast<uint32_t>(GetILSrcSwizzleChannel(p.addr, 0)) & 3u;
                const int32_t offset = p.imm != nullptr ? static_cast<int32_t>(*p.imm) : 0;
                GrowArray* before = post;
                // The index arithmetic goes into the post-list now and the store is pushed only at
                // the end of this branch, so the index is computed first.
                ScaleAndOffsetIndex(ilType, &n, &type, before, offset, ReplicateChannel(component));
                const bool moved = n != a.number || type != a.irType;
                out->SetOperandVReg(2, Register(type, n));
                out->SetSwizzleWord(2, moved ? ReplicateChannel(0) : ReplicateChannel(component));
                out->srcCount = 3;
                // The element is known only at run time, so the memory register is also bound as a
                // source. This makes the store depend on the earlier contents, which it may leave
                // partly in place.
                out->SetOperandVReg(3, memory);
                out->SetSwizzleWord(3, kSwizzleIdentity);
            } else if (p.rel != nullptr && (*p.rel & 0x10000u) != 0 && t != nullptr &&
                       (t->TargetFlags() & kTargetFlagIndexedStores) != 0) {
                LoopHeaderBlock* loop = loopStack != nullptr && loopStack->Size() > 0
                                            ? loopStack->PtrAt<LoopHeaderBlock>(loopStack->Size() - 1)
                                            : nullptr;
                VRegInfo* tri = Register(kRegTypeTRI, static_cast<int32_t>(++compiler->arrayIndexCounter));
                // Unlike the source side, a missing immediate gives 0 here and not the register
                // number: the store already names its memory register as the destination.
                SetLinked(tri, p.imm != nullptr ? *p.imm : 0);
                IRInst* def = MakeInst2(Op(IROp::IR_LOOP_INDEX), tri, kMaskAll, Register(kRegTypeLOOP, 0),
                                        kSwizzleIdentity, this);
                rangeFlags |= kRangeArrayIndex;
                if (loop != nullptr) {
                    loop->loopFlag = 1;
                    // As for sources, the index is defined in the header of the innermost loop,
                    // and that loop is marked as having one.
                    AppendInst(def, loop);
                } else {
                    // Outside any loop the index is defined before the store.
                    post->PushBackPtr(def);
                    flags |= kGraphLoopRelativeOutside;
                }
                out->SetOperandVReg(2, tri);
                out->SetSwizzleWord(2, ReplicateChannel(0));
            } else if (p.rel != nullptr) {
                // Without indexed stores a loop-relative index is an
                // operand the target cannot take.
                compiler->Error(kErrorBadIL);
            } else {
                const uint32_t index = p.imm != nullptr ? *p.imm : 0;
                // The literal is an element index, turned into bytes for global memory as in the
                // load path.
                SetSourceInt(out, 2, ilType == T(ILRegType::Global) ? index * 4 : index, this);
                out->SetSwizzleWord(2, ReplicateChannel(0));
            }
            if (ilType == T(ILRegType::Persistent) || ilType == T(ILRegType::Global)) {
                // Nothing in the graph need read these two kinds of memory back, so the store is
                // flagged and registered as a root to keep it from being removed as dead. Indexed
                // temporaries get no such mark.
                out->SetFlagBit(kFlagNeverDead);
                AddRootInst(out);
            }
        }
        for (uint32_t k = 1; k <= 2; ++k) {
            IROperand* o = out->GetOperand(k);
            if (t == nullptr || o == nullptr || o->reg == nullptr || k > out->SourceCount()) continue;
            // A selector the target refuses is applied by a move into a new temporary, which is
            // then read with the identity selector. The move enters the list ahead of the store or
            // export.
            if (t->IsSwizzleAllowed(out, static_cast<int32_t>(k), o->selector)) continue;
            VRegInfo* copy = NewTemp();
            post->PushBackPtr(MakeInst2(Op(IROp::MOV_V), copy, kMaskAll, o->reg, o->selector, this));
            out->SetOperandVReg(k, copy);
            out->SetSwizzleWord(k, kSwizzleIdentity);
        }
        // Exports and stores have no final register move to carry the clamp, so the temporary is
        // clamped by a move of its own.
        if (clampOnFinalMove) {
            IRInst* sat = MakeInst2(Op(IROp::MOV_V), temp, kMaskAll, temp, kSwizzleIdentity, this);
            sat->clamp = 1;
            post->PushBackPtr(sat);
        }
        post->PushBackPtr(out);
        RedirectOperand(operand, temp->number, kILTypeTemp);
        // 0x55 is mode 1 in all four channels, and the shift field is cleared. The IL instruction
        // then fills the whole temporary, while the original write mask acts on the store or
        // export alone.
        if (p.mod != nullptr) *p.mod = (*p.mod & ~(0xFFu | (0xFu << kILDstShiftScaleShift))) | 0x55u;
        return;
    }

    // 5. Indexed vertex outputs.
    VRegInfo* indexRegister = nullptr;
    if ((flags & kGraphKindVertex) != 0 && ilType == T(ILRegType::DeclaredOutput) && p.addr != nullptr) {
        rangeFlags |= kRangeIndexedB;
        redirect();
        // Queued before the final move, which reads the projected register as its index. The TBI
        // register keeps the number of the output being indexed.
        indexRegister = ProjectAddress(post, p.addr, p.imm, r.number);
    }

    // 4. The move from the temporary to the IL destination.
    if (temp != nullptr) {
        uint32_t mask = 0;
        for (uint32_t c = 0; c < 4; ++c) mask |= (((writeModes >> (2 * c)) & 3u) != 0 ? 0u : 1u) << (8 * c);
        // The destination is left null and bound just below, since it depends on whether the
        // output is relative.
        IRInst* mov = MakeInst2(Op(IROp::MOV_V), nullptr, mask, temp, kSwizzleIdentity, this);
        if (p.rel != nullptr) {
            // A loop-relative output is written through a fresh OLI register that remembers the
            // real number. When no step needed a temporary, this block is skipped and
            // SetDestinationFromIL does the same for the instruction itself.
            VRegInfo* oli = Register(kRegTypeOLI, static_cast<int32_t>(++compiler->outputIndexCounter));
            SetLinked(oli, static_cast<uint32_t>(r.number));
            rangeRegType = r.irType;
            mov->SetOperandVReg(0, oli);
        } else {
            mov->SetOperandVReg(0, Register(r.irType, r.number));
        }
        mov->SetDestSwizzleWord(mask);
        // The clamp belongs on this last move so that it covers the scaled and constant channels
        // too.
        if (clampOnFinalMove) mov->clamp = 1;
        if (indexRegister != nullptr) {
            // A move normally has one source; the count is raised so that the index register can
            // stand as the second.
            mov->srcCount = 2;
            mov->SetOperandVReg(2, indexRegister);
            mov->SetSwizzleWord(2, ReplicateChannel(0));
        }
        post->PushBackPtr(mov);
        // From here on the instruction writes the temporary. Doing this earlier would have lost
        // nothing in r, but the token would no longer show the relative mode tested above.
        RedirectOperand(operand, temp->number, kILTypeTemp);
        if (p.mod != nullptr) *p.mod = (*p.mod & ~(0xFFu | (0xFu << kILDstShiftScaleShift))) | 0x55u;
    }
}

} // namespace sc
