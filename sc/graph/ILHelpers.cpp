// The helpers the IL-to-IR translation builds IR with: instruction makers,
// the IR opcode of an IL opcode, pending lists, saturation, destinations
// from IL operands, relative-index arithmetic, and the definition of
// literal and client constants. They make instructions and registers; they
// place nothing unless a list or block is given.

#include <cstring>

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/SCInterface.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/ILTranslation.h"
#include "sc/il/ILConversion.h"
#include "sc/il/ILOpcodes.h"
#include "sc/il/ILReader.h"
#include "sc/il/ILTokens.h"

namespace sc {

using namespace tevcl::il;

namespace {

constexpr uint32_t kTargetFlagFogRegister15 = 0x80;
// Kind tags passed beside each literal so the same 32 bits can be told apart as bool, float or
// int. DefineLiteral and ApplyClientConstants choose them by IL register type, and both have to
// agree for the same constant.
constexpr uint32_t kLiteralKindBool = 4;
constexpr uint32_t kLiteralKindFloat = 2;
constexpr uint32_t kLiteralKindInt = 3;

// The bit pattern of a float, copied with memcpy because reading a float through an integer
// pointer breaks the aliasing rules. 1.0f gives 0x3F800000.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

void BindSource(IRInst* inst, uint32_t k, VRegInfo* reg, uint32_t swizzle) {
    inst->SetOperandVReg(k, reg);
    inst->SetSwizzleWord(k, swizzle);
}

// Operand 0 is the destination. dstMask holds one byte per channel, x in the low byte: 0 writes
// the channel and 1 leaves it alone, so 0x01010000 writes x and y. dst may be null when the caller
// binds the destination later, as the final move in TranslateILDestination does.
IRInst* Make(uint32_t opcode, VRegInfo* dst, uint32_t dstMask, CFG* cfg) {
    IRInst* inst = IRInst::Create(opcode, cfg->compiler);
    inst->SetOperandVReg(0, dst);
    inst->SetDestSwizzleWord(dstMask);
    return inst;
}

} // namespace

// ---- Instruction makers. ----

IRInst* MakeInst2(uint32_t opcode, VRegInfo* dst, uint32_t dstMask, VRegInfo* src1, uint32_t swizzle1, CFG* cfg) {
    IRInst* inst = Make(opcode, dst, dstMask, cfg);
    // A null source leaves its slot unbound. The caller then has to fill it before the instruction
    // is used, with ReadILOperand for an IL operand or one of the SetSource functions for a
    // literal.
    if (src1 != nullptr) BindSource(inst, 1, src1, swizzle1);
    return inst;
}

IRInst* MakeInst3(uint32_t opcode, VRegInfo* dst, uint32_t dstMask, VRegInfo* src1, uint32_t swizzle1, VRegInfo* src2,
                  uint32_t swizzle2, CFG* cfg) {
    IRInst* inst = Make(opcode, dst, dstMask, cfg);
    if (src1 != nullptr) BindSource(inst, 1, src1, swizzle1);
    if (src2 != nullptr) BindSource(inst, 2, src2, swizzle2);
    return inst;
}

IRInst* MakeInst4(uint32_t opcode, VRegInfo* dst, uint32_t dstMask, VRegInfo* src1, uint32_t swizzle1, VRegInfo* src2,
                  uint32_t swizzle2, VRegInfo* src3, uint32_t swizzle3, CFG* cfg) {
    IRInst* inst = MakeInst3(opcode, dst, dstMask, src1, swizzle1, src2, swizzle2, cfg);
    if (src3 != nullptr) BindSource(inst, 3, src3, swizzle3);
    return inst;
}

// Binds a four-channel float literal to source k. The selector is reset to identity so that
// channel c reads values[c]; a selector left from an earlier register binding would shuffle the
// literal.
void SetSourceFloats(IRInst* inst, uint32_t k, const float values[4], CFG* cfg) {
    const uint32_t bits[4] = {Bits(values[0]), Bits(values[1]), Bits(values[2]), Bits(values[3])};
    inst->SetSwizzleWord(k, kSwizzleIdentity);
    inst->SetSourceLiteralKind(cfg, k, kLiteralKindFloat, bits, cfg->compiler);
}

void SetSourceFloat(IRInst* inst, uint32_t k, float value, CFG* cfg) {
    const float values[4] = {value, value, value, value};
    SetSourceFloats(inst, k, values, cfg);
}

// The value is repeated in all four channels, so a caller may narrow the selector to x afterwards
// and still read it. Negative offsets arrive here as their two's complement bits.
void SetSourceInt(IRInst* inst, uint32_t k, uint32_t value, CFG* cfg) {
    const uint32_t values[4] = {value, value, value, value};
    inst->SetSwizzleWord(k, kSwizzleIdentity);
    inst->SetSourceLiteralKind(cfg, k, kLiteralKindInt, values, cfg->compiler);
}

// ---- Registers. ----

ILRegister CFG::ILRegisterOf(const uint32_t* token) {
    // The reader reads no extended register number: bits 27-31 of a
    // register token are zero, and a set bit 31 never borrows the next
    // operand's token as a high half.
    if ((token[0] & 0xF8000000u) != 0) compiler->Error(kErrorBadIL);
    ILRegister r;
    // The cast sign-extends the 16-bit field, so 0xFFFF reads as -1. Temporaries made by the
    // translation count downwards, hence negative numbers are normal here.
    r.number = static_cast<int16_t>(token[0] & kILRegNumberMask);
    r.ilType = ILRegTypeOf(token[0]);
    int32_t redirected;
    // The full number recorded by RedirectOperand wins over the token's 16 bits. The lookup goes
    // by the token's address, so the caller must pass the operand's own token and not a copy of
    // it.
    if (RedirectedNumber(token, &redirected)) r.number = redirected;
    if (r.ilType == static_cast<uint32_t>(ILRegType::OFog) && compiler->target != nullptr &&
        (compiler->target->TargetFlags() & kTargetFlagFogRegister15) != 0)
        r.number = 15;
    r.irType = MapILRegisterType(r.ilType);
    return r;
}

// Counts downwards, and the decrement comes first: with the counter at -5 the result is -6, which
// is also what stays stored. Two calls therefore do not return the same number.
int32_t CFG::NewTempNumber() { return --compiler->descendingTempCounter; }

// Callers use the result without testing it, so a failed lookup has to end in the error here and
// not come back as null.
VRegInfo* CFG::Register(uint32_t type, int32_t number) {
    VRegInfo* reg = FindOrCreateRegister(type, number);
    if (reg == nullptr) compiler->Error(kErrorBadIL);
    return reg;
}

VRegInfo* CFG::TempRegister(int32_t number) { return Register(0, number); }

// ---- IR opcodes of IL opcodes. ----

IRInst* CFG::NewInstForILOpcode(uint32_t ilOpcode, uint32_t control) {
    const ILConversionTable* table = compiler->target != nullptr ? compiler->target->GetILConversionTable() : nullptr;
    if (table == nullptr) compiler->Error(kErrorBadIL);
    uint32_t opcode = table->Record(ilOpcode).irOpcode;
    // With a nonzero control and modifier folding blocked, six arithmetic opcodes take their IEEE
    // or DX10 form in place of the table's choice. Other opcodes keep the table's row.
    if (control != 0 && compiler->BlocksModifierFolding()) {
        switch (static_cast<ILOpcode>(ilOpcode)) {
            case ILOpcode::IL_OP_DP3: opcode = Op(IROp::DOT3_IEEE); break;
            case ILOpcode::IL_OP_DP4: opcode = Op(IROp::DOT4_ieee); break;
            case ILOpcode::IL_OP_MAD: opcode = Op(IROp::MULADD_IEEE); break;
            case ILOpcode::IL_OP_MAX: opcode = Op(IROp::MAX_DX10); break;
            case ILOpcode::IL_OP_MIN: opcode = Op(IROp::MIN_DX10); break;
            case ILOpcode::IL_OP_MUL: opcode = Op(IROp::MUL_IEEE); break;
            default: break;
        }
    }
    // A row that names no IR opcode cannot be converted.
    if (opcode < kFirstDescribedOp || opcode >= kIROpCount) compiler->Error(kErrorBadIL);
    return IRInst::Create(opcode, compiler);
}

void CFG::FlushPendingInsts(GrowArray* list, Block* block) {
    for (uint32_t i = 0; i < list->Size(); ++i) AppendInst(list->PtrAt<IRInst>(i), block);
    // Only the count is reset. The instructions now belong to the block, and the emptied list can
    // collect the next ones; leaving the count would append the same instructions twice.
    list->size = 0;
}

// Clamps the temporary in place to 0..1 with a maximum and then a minimum: -0.5 becomes 0 and
// stays 0, while 1.7 passes the first step and becomes 1. The second instruction reads what the
// first wrote, so their order in the list matters. The minimum is returned because it holds the
// final value.
IRInst* CFG::AppendSaturate(int32_t registerNumber, GrowArray* list) {
    VRegInfo* r = TempRegister(registerNumber);
    IRInst* max = MakeInst2(Op(IROp::MAX_V), r, kMaskAll, r, kSwizzleIdentity, this);
    SetSourceFloat(max, 2, 0.0f, this);
    list->PushBackPtr(max);
    IRInst* min = MakeInst2(Op(IROp::MIN_V), r, kMaskAll, r, kSwizzleIdentity, this);
    SetSourceFloat(min, 2, 1.0f, this);
    list->PushBackPtr(min);
    return min;
}

// ---- Destinations from IL operands. ----

void CFG::SetDestinationFromIL(uint32_t overrideMask, const uint32_t* ilDest, IRInst* inst, bool mergeMode) {
    const ILRegister r = ILRegisterOf(ilDest);
    inst->ops[0].reg = nullptr;
    inst->SetOperandRegister(0, r.number, r.irType);
    if (ILRelativeMode(ilDest[0]) == 1 && (flags & kGraphKindVertex) != 0) {
        // A relatively addressed output: an OLI register stands for it and
        // remembers the IL register number.
        rangeFlags |= kRangeIndexedA;
        rangeRegType = r.irType;
        // Each relative output takes a fresh OLI number from the compiler-wide counter, which
        // TranslateILDestination also advances, so the two paths cannot hand out the same one.
        const int32_t n = static_cast<int32_t>(++compiler->outputIndexCounter);
        VRegInfo* oli = Register(kRegTypeOLI, n);
        if (oli->IsIndex()) static_cast<IndexVReg*>(oli)->linked = static_cast<Word>(static_cast<uint32_t>(r.number));
        inst->SetOperandVReg(0, oli);
    }
    // The modifier flag is tested first because the second token is a modifier only when that flag
    // is set; otherwise it belongs to something else in the stream.
    if ((ilDest[0] & kILRegModifierFollows) != 0 && (ilDest[1] & kILDstClamp) != 0 && compiler->target != nullptr &&
        compiler->target->AcceptsRegisterType(r.irType))
        inst->clamp = 1;
    // Translates an IL component mode to a mask byte: mode 0 (not written) becomes 1, mode 1
    // (written) becomes 0, and the constant modes 2 and 3 keep their codes.
    static constexpr uint32_t kModeToMask[4] = {1, 0, 2, 3};
    uint32_t mask = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t il = kModeToMask[GetILDstComponentMode(ilDest, c)];
        // Without merging, a nonzero override byte replaces the IL's and a zero one defers to it.
        // With merging, a channel the IL does not write stays unwritten and the others take the
        // override. For an IL byte of 2 and an override of 0, the plain mode gives 2 and the merge
        // mode gives 0.
        const uint32_t over = overrideMask >> (8 * c) & 0xFF;
        uint32_t byte;
        if (!mergeMode)
            byte = over != 0 ? over : il;
        else
            byte = il == 1 ? 1 : over;
        mask |= byte << (8 * c);
    }
    inst->SetDestSwizzleWord(mask);
}

// ---- Relative-index arithmetic. ----

void CFG::ScaleAndOffsetIndex(uint32_t ilType, int32_t* indexNumber, uint32_t* indexType, GrowArray* list,
                              int32_t offset, uint32_t swizzle) {
    // indexNumber and indexType are read and then updated to name the register that holds the
    // finished index. With a non-global type and a zero offset nothing is emitted and both stay as
    // they were; callers compare them with the old values to decide which selector to read with.
    const bool global = ilType == static_cast<uint32_t>(ILRegType::Global);
    uint32_t readSwizzle = swizzle;
    if (global) {
        // Global memory is addressed in bytes: four per element.
        VRegInfo* t = NewTemp();
        IRInst* mul = MakeInst2(Op(IROp::MULLO_INT), t, kMaskAll, Register(*indexType, *indexNumber), swizzle, this);
        SetSourceInt(mul, 2, 4, this);
        list->PushBackPtr(mul);
        *indexNumber = t->number;
        *indexType = 0;
        // The multiply has already applied the caller's selector, so applying it again to the
        // temporary is not wanted.
        readSwizzle = kSwizzleIdentity;
    }
    if (offset != 0) {
        VRegInfo* t2 = NewTemp();
        IRInst* add = MakeInst2(Op(IROp::ADDi), t2, kMaskAll, Register(*indexType, *indexNumber), readSwizzle, this);
        // The offset counts elements, so for global memory it is scaled like the index. Index r3.x
        // with offset 2 becomes r3.x * 4 + 8 there, and r3.x + 2 in the other files.
        SetSourceInt(add, 2, static_cast<uint32_t>(global ? offset * 4 : offset), this);
        list->PushBackPtr(add);
        *indexNumber = t2->number;
        *indexType = 0;
    }
}

// ---- Literals and constants. ----

void CFG::DefineLiteral(uint32_t ilType, int32_t number, uint32_t count, const uint32_t* values, bool create) {
    const uint32_t irType = MapILRegisterType(ilType);
    // With create the register is made when absent; without it, a constant that nothing has
    // referenced is left out and the call does nothing.
    VRegInfo* reg = create ? regTable->FindOrCreate(irType, number, 0) : regTable->Find(irType, number, 0);
    if (reg == nullptr) {
        if (create) compiler->Error(kErrorBadIL);
        return;
    }
    IRInst* load = reg->FirstDef();
    // Values can be stored only in a literal-constant definition. A register first defined in some
    // other way is left untouched.
    if (load == nullptr || !load->IsLiteralConst()) return;
    if (count > 4) count = 4;
    const bool conflict = regTable->AddLiteralOrFindConflict(load, count, values);
    // A conflict stops only the call that does not create. A creating call goes on and overwrites
    // the values that were there.
    if (!create && conflict) return;
    switch (static_cast<ILRegType>(ilType)) {
        case ILRegType::Bool:
            // A bool has one value, repeated over the four channels whatever count says, so
            // values[0] must be readable. The other kinds write only the first count channels and
            // leave the rest.
            for (uint32_t c = 0; c < 4; ++c) load->SetLiteral(c, kLiteralKindBool, values[0]);
            break;
        case ILRegType::Const:
            for (uint32_t c = 0; c < count; ++c) load->SetLiteral(c, kLiteralKindFloat, values[c]);
            break;
        case ILRegType::IntConst:
        case ILRegType::Literal:
            for (uint32_t c = 0; c < count; ++c) load->SetLiteral(c, kLiteralKindInt, values[c]);
            break;
        default: break;
    }
}

void CFG::SetComponentDefault(uint32_t ilType, uint32_t component, uint32_t mode) {
    // Out-of-range components and modes are ignored without an error. Bool registers keep their
    // defaults apart from the other types.
    if (component >= 4 || mode > 2) return;
    if (ilType == static_cast<uint32_t>(ILRegType::Bool))
        boolDefaults[component] = mode;
    else
        defaultKinds[component] = mode;
}

namespace {
// The client's constants for the graph's shader kind: the vertex layout
// serves vertex and geometry programs, the pixel layout the others.
bool PixelLayout(const CFG* g) { return (g->flags & (kGraphKindVertex | kGraphGeometry)) == 0; }
} // namespace

// Hands the client's constants to the reader as bool, integer and float entries, keeping each
// one's index. An index whose query fails is skipped, so the numbering may have gaps.
// ApplyClientConstants walks the same three groups but writes into the register table.
void CFG::CopyClientConstantsToReader(ILReader* reader) {
    const SCCompileInput* in = compiler->compileContext;
    if (in == nullptr || reader == nullptr) return;
    const bool layout = PixelLayout(this);
    for (uint32_t i = 0; i < SCInput_GetBoolConstCount(in, layout); ++i) {
        uint32_t v = 0;
        if (SCInput_GetBoolConst(in, layout, i, &v)) reader->AddBoolConstant(i, v != 0);
    }
    for (uint32_t i = 0; i < SCInput_GetConstCountA(in, layout); ++i) {
        uint32_t v[4];
        if (SCInput_GetConstA(in, layout, i, v)) reader->AddIntLiteral(i, v);
    }
    for (uint32_t i = 0; i < SCInput_GetConstCountB(in, layout); ++i) {
        uint32_t v[4];
        if (SCInput_GetConstB(in, layout, i, v)) reader->AddFloatLiteral(i, v);
    }
}

void CFG::ApplyClientConstants() {
    const SCCompileInput* in = compiler->compileContext;
    if (in == nullptr) return;
    const bool layout = PixelLayout(this);
    // A constant the program defines itself keeps the program's value.
    auto apply = [&](uint32_t ilType, uint32_t index, const uint32_t* values, uint32_t kind) {
        const int32_t* map = compiler->target != nullptr ? compiler->target->ILRegisterMap() : nullptr;
        // The map holds two entries per IL type, and the second is the IR register type. A
        // negative entry means this target has no such register, so the constant is dropped.
        if (map == nullptr || map[2 * ilType + 1] < 0) return;
        // This looks up without creating: a client constant that the program does not use adds no
        // register.
        VRegInfo* reg = regTable->Find(static_cast<uint32_t>(map[2 * ilType + 1]), static_cast<int32_t>(index), 0);
        IRInst* load = reg != nullptr ? reg->FirstDef() : nullptr;
        if (load == nullptr || !load->IsLiteralConst()) return;
        // All four channels are checked before one is written, so a constant is replaced as a
        // whole or not at all.
        if (regTable->AddLiteralOrFindConflict(load, 4, values)) return;
        for (uint32_t c = 0; c < 4; ++c) load->SetLiteral(c, kind, values[c]);
    };
    for (uint32_t i = 0; i < SCInput_GetBoolConstCount(in, layout); ++i) {
        uint32_t v = 0;
        if (!SCInput_GetBoolConst(in, layout, i, &v)) continue;
        // Repeated over four channels to match the way DefineLiteral fills a bool.
        const uint32_t four[4] = {v, v, v, v};
        apply(static_cast<uint32_t>(ILRegType::Bool), i, four, kLiteralKindBool);
    }
    for (uint32_t i = 0; i < SCInput_GetConstCountA(in, layout); ++i) {
        uint32_t v[4];
        if (SCInput_GetConstA(in, layout, i, v))
            apply(static_cast<uint32_t>(ILRegType::IntConst), i, v, kLiteralKindInt);
    }
    for (uint32_t i = 0; i < SCInput_GetConstCountB(in, layout); ++i) {
        uint32_t v[4];
        if (SCInput_GetConstB(in, layout, i, v))
            apply(static_cast<uint32_t>(ILRegType::Const), i, v, kLiteralKindFloat);
    }
}

void CFG::BindInternalConstant(IRInst* inst, uint32_t operandIndex) {
    // Built on first use and then shared by the whole graph, so later callers bind the same
    // register.
    if (internalConstant == nullptr) {
        // Its value is supplied at run time: every component is unknown.
        VRegInfo* k = Register(kRegTypeK, regTable->NextDescendingNumber());
        internalConstant = k->FirstDef();
        if (internalConstant != nullptr) {
            for (uint32_t c = 0; c < 4; ++c) internalConstant->SetLiteral(c, kLiteralKindInt, 0);
            // The zeros just stored are placeholders. The low four bits of area word 0 are cleared
            // after them, and the flag is set, so that they are not taken for the constant's real
            // value.
            internalConstant->SetAreaWord(0, internalConstant->AreaWord(0) & ~0xFu);
            internalConstant->SetFlagBit(kFlagNoValueReplace);
        }
    }
    VRegInfo* reg = internalConstant != nullptr ? internalConstant->ops[0].reg : nullptr;
    inst->SetOperandVReg(operandIndex, reg);
    inst->SetSwizzleWord(operandIndex, ReplicateChannel(0));
}

// The same register is address and result: its x channel is read as the address and then all four
// channels are overwritten. A caller that needs the address afterwards must keep a copy. Area word
// 1 carries the resource and word 5 the select value.
VRegInfo* CFG::AppendBufferLoad(VRegInfo* reg, uint32_t resource, uint32_t select, GrowArray* list) {
    IRInst* load = MakeInst2(Op(IROp::LD_BUFFER), reg, kMaskAll, reg, ReplicateChannel(0), this);
    load->SetAreaWord(1, resource);
    load->SetAreaWord(5, select);
    list->PushBackPtr(load);
    return reg;
}

} // namespace sc
