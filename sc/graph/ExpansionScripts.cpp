// Expansion scripts: an IL instruction whose conversion record has kind
// PROCESS_EXPANSION is translated by running the record's script, a
// program of words that builds IR instructions, regions and operands. The
// operands are translated once first; then each step reads one script
// opcode and performs it, and an instruction joins the current block by
// itself once its last operand is filled. What the steps leave pending
// (moves into partly written destinations, broadcasts) and the
// destination translation's post-list follow at the end. Expects the
// translation's state as the translation loop keeps it; leaves it with the
// instruction's IR placed and any region it opened or closed updated.

#include "sc/core/Arena.h"
#include "sc/core/BitSet.h"
#include "sc/core/Compiler.h"
#include "sc/core/GrowArray.h"
#include "sc/core/IRInst.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/ExpansionInterpreter.h"
#include "sc/graph/ILTranslation.h"
#include "sc/il/ExpansionForms.h"
#include "sc/il/ILConversion.h"
#include "sc/il/ILOpcodes.h"
#include "sc/il/ILReader.h"
#include "sc/il/ILSourceModifiers.h"
#include "sc/il/ILTokens.h"

namespace sc {

using namespace tevcl::il;

namespace {

constexpr uint32_t kRegTypeKN = 36;
constexpr uint32_t kRegTypeTBID = 84;
constexpr uint32_t kRegTypeLDS = 86;
constexpr uint32_t kLiteralKindFloat = 2;
constexpr uint32_t kLiteralKindInt = 3;
constexpr uint32_t kCompareValueShift = 22;
constexpr uint32_t kLdsShareLimit = 2048;
// The IL type an address-register indexed constant is redirected to.
constexpr uint32_t kILTypeAddressedConst = 46;

uint32_t Byte2(uint32_t token) { return token >> 16 & 0xFFu; }

bool AllWritten(uint32_t mask) { return mask == kMaskAll; }

// The float bits of the compare value's literal, by code 1-4 (0.5, 1.0,
// -0.5, -1.0 in the token): the literal subtracted from source 0.
constexpr uint32_t kHalf = 0x3F000000u;
constexpr uint32_t kOne = 0x3F800000u;

} // namespace

void RunExpansion(ILTranslation& translation, const ILConversionRecord& record) {
    RunExpansionScript(translation, record, GetExpansionScript(record.script));
}

void RunExpansionScript(ILTranslation& translation, const ILConversionRecord& record,
                        const ExpansionScriptWords& words) {
    ScriptInterpreter interpreter(translation, record, words);
    interpreter.Run();
}

ScriptInterpreter::ScriptInterpreter(ILTranslation& translation, const ILConversionRecord& record,
                                     const ExpansionScriptWords& words)
    : t_(translation), record_(record), graph_(translation.graph), compiler_(translation.compiler),
      reader_(translation.reader), script_(words), pending_(GrowArray::Create(translation.compiler->irArena)),
      sampleList_(GrowArray::Create(translation.compiler->irArena)) {}

uint32_t ScriptInterpreter::OpcodeToken() const { return reader_->OpcodeToken(); }
uint32_t ScriptInterpreter::Control() const { return reader_->OpcodeToken() >> kILControlShift & 0x3FFFu; }

// ---- The run. ----

void ScriptInterpreter::Run() {
    TranslateOperands();
    // A row of this kind without words names no expansion the library has.
    if (script_.count == 0) compiler_->Error(kErrorBadIL);
    index_ = 0;
    while (!stop_) {
        if (index_ >= script_.count) {
            // Words run out only in a script without its XS_END: end it.
            Return();
            if (stop_) break;
            ++index_;
            continue;
        }
        consumed_ = 0;
        Step(script_.words[index_]);
        if (inst_ != nullptr && slot_ == static_cast<uint32_t>(inst_->NumInputs()) + 1) CompleteInstruction();
        if (!stop_) index_ += 1 + consumed_;
    }
    Finish();
}

// Each destination and each of its copies, then each source and copy, is
// translated once; what the sources need first goes to the block now.
void ScriptInterpreter::TranslateOperands() {
    const uint32_t opTok = OpcodeToken();
    uint32_t operand = 0;
    auto replicas = [&](uint32_t k) -> uint32_t { return k < 4 ? record_.replicas[k] : 0u; };
    for (uint32_t d = 0; d < reader_->DestinationCount(); ++d, ++operand)
        for (uint32_t r = 0; r <= replicas(operand); ++r)
            if (uint32_t* dst = reader_->Destination(r))
                graph_->TranslateILDestination(t_.postList, opTok, dst, t_.loops, &t_.twoD);
    for (uint32_t s = 0; s < reader_->SourceCount(); ++s, ++operand)
        for (uint32_t r = 0; r <= replicas(operand); ++r)
            if (uint32_t* src = reader_->Source(s, r))
                graph_->TranslateILSource(t_.preList, opTok, src, t_.loops, &t_.twoD);
    graph_->FlushPendingInsts(t_.preList, t_.current);
}

uint32_t ScriptInterpreter::Arg(uint32_t k) {
    if (index_ + k >= script_.count) {
        // A truncated step ends the script.
        stop_ = true;
        return 0;
    }
    if (k > consumed_) consumed_ = k;
    return script_.words[index_ + k];
}

void ScriptInterpreter::Call(ExpansionScriptId id) {
    const ExpansionScriptWords called = GetExpansionScript(id);
    if (called.count == 0 || frameCount_ == kMaxFrames) compiler_->Error(kErrorBadIL);
    frames_[frameCount_++] = Frame{script_, index_};
    script_ = called;
    // The step's advance lands on the called script's first word after
    // XS_BEGIN.
    index_ = 0;
}

void ScriptInterpreter::Return() {
    if (frameCount_ == 0) {
        stop_ = true;
        return;
    }
    const Frame f = frames_[--frameCount_];
    script_ = f.script;
    index_ = f.index;
}

void ScriptInterpreter::CallForm(uint32_t op) {
    const ExpansionScriptId form = SharedFormOf(op, Control(), compiler_->target->Capability77());
    if (form == ExpansionScriptId::None) {
        // The set table has six rows: relational codes 6 and 7 name none.
        if (op == XS_CALL_SET || op == XS_CALL_SET_OLD) compiler_->Error(kErrorBadIL);
        return;
    }
    Call(form);
}

// Skips, step by step, up to and including the next target opcode of the
// script; the step's advance then lands after it.
void ScriptInterpreter::SkipPast(uint32_t target) {
    uint32_t i = index_ + 1;
    while (i < script_.count && script_.words[i] != target) i += 1 + ExpansionScriptArgumentWords(script_.words[i]);
    if (i >= script_.count) {
        stop_ = true;
        return;
    }
    index_ = i;
    consumed_ = 0;
}

void ScriptInterpreter::CompleteInstruction() {
    t_.Append(inst_);
    inst_ = nullptr;
    slot_ = 0;
    pendingSwizzle_ = kXsSwizzleIdentity;
    pendingMask_ = 0;
    pendingNeg_ = pendingAbs_ = false;
}

void ScriptInterpreter::Finish() {
    for (uint32_t i = 0; i < pending_->Size(); ++i) t_.Append(pending_->PtrAt<IRInst>(i));
    pending_->size = 0;
    graph_->FlushPendingInsts(t_.postList, t_.current);
}

void ScriptInterpreter::Step(uint32_t op) {
    if (IsXsOperandCode(op)) {
        EmitScriptOperand(op);
        return;
    }
    if (op >= XS_T0 && op <= XS_T8) {
        VRegInfo* temp = Temporary(op - XS_T0);
        if (slot_ == 0)
            FillDestination(temp);
        else
            FillSource(temp, pendingSwizzle_);
        return;
    }
    switch (op) {
        case XS_BEGIN:
        case XS_NOP: return;
        case XS_END: Return(); return;
        case XS_INST: BeginInstruction(Arg(1)); return;
        case XS_FLOAT:
        case XS_INT: {
            const uint32_t v = Arg(1);
            const uint32_t values[4] = {v, v, v, v};
            FillLiteral(op == XS_FLOAT ? kLiteralKindFloat : kLiteralKindInt, values);
            return;
        }
        case XS_VEC4: {
            const uint32_t values[4] = {Arg(1), Arg(2), Arg(3), Arg(4)};
            FillLiteral(kLiteralKindFloat, values);
            return;
        }
        case XS_LDS_SIZE:
        case XS_LDS_WAVE_BYTES: {
            uint32_t v = graph_->groupDataPerThread;
            if (op == XS_LDS_WAVE_BYTES) v = ((graph_->threadsPerGroup + 63) >> 6) * v * 16;
            const uint32_t values[4] = {v, v, v, v};
            FillLiteral(kLiteralKindInt, values);
            return;
        }
        case XS_KN:
        case XS_T_BID: {
            VRegInfo* reg = graph_->Register(op == XS_KN ? kRegTypeKN : kRegTypeTBID, 0);
            if (slot_ == 0)
                FillDestination(reg);
            else
                FillSource(reg, pendingSwizzle_);
            return;
        }
        case XS_LDS: LdsOperand(); return;
        case XS_INTERNAL_CONST:
            if (inst_ == nullptr) return;
            graph_->BindInternalConstant(inst_, slot_);
            ApplyPendingModifiers(slot_);
            ++slot_;
            return;
        case XS_SWIZZLE: pendingSwizzle_ = Arg(1); return;
        case XS_MASK: pendingMask_ = Arg(1); return;
        case XS_NEG: pendingNeg_ = !pendingNeg_; return;
        case XS_ABS: pendingAbs_ = true; return;
        case XS_CMPVALUE: CompareValue(); return;
        // The flag is handed to no operand emission: nothing reads it.
        case XS_OPERAND_FLAG: operandFlag_ = 1; return;
        case XS_AREA_WORD5: {
            const uint32_t v = Arg(1);
            if (inst_ != nullptr) inst_->SetAreaWord(5, v);
            return;
        }
        case XS_TEXTURE_STAGE: TextureStage(); return;
        case XS_RESOURCE_ID:
            if (inst_ != nullptr) {
                const uint32_t resource = Byte2(OpcodeToken());
                inst_->SetAreaWord(0, resource);
                inst_->SetAreaWord(1, resource);
            }
            return;
        case XS_LDS_MODE: {
            if (inst_ == nullptr) return;
            const uint32_t tok = OpcodeToken();
            if ((tok >> 16 & 3u) == 1) {
                inst_->SetAreaWord(1, 1);
                graph_->groupSharingMode = 1;
            }
            inst_->SetAreaWord(2, tok >> 18 & 1u);
            return;
        }
        case XS_MARK_ADDRESS: {
            uint32_t* dst = DestinationToken(0);
            const ILRegister r = graph_->ILRegisterOf(dst);
            VRegInfo* reg = graph_->Register(r.irType, r.number);
            if (Control() != 0) reg->flags |= VRegInfo::kAddressRegister;
            return;
        }
        case XS_LIST_B:
            if (inst_ != nullptr) graph_->AddListBInst(inst_);
            return;
        case XS_FAIL: compiler_->Error(kErrorBadIL);
        case XS_COND:
            if (conditionCount_ == kMaxConditions) compiler_->Error(kErrorBadIL);
            conditions_[conditionCount_++] = Condition(Arg(1));
            return;
        case XS_IF:
            if (conditionCount_ == 0 || !conditions_[conditionCount_ - 1]) SkipPast(XS_ELSE);
            return;
        case XS_ELSE:
            if (conditionCount_ > 0 && conditions_[conditionCount_ - 1]) SkipPast(XS_ENDIF);
            return;
        case XS_ENDIF:
            if (conditionCount_ > 0) --conditionCount_;
            return;
        case XS_CALL_LOG:
        case XS_CALL_LOGP:
        case XS_CALL_LN:
        case XS_CALL_RCP_X:
        case XS_CALL_RCP_Y:
        case XS_CALL_RCP_Z:
        case XS_CALL_RCP_W:
        case XS_CALL_RCP:
        case XS_CALL_RSQ:
        case XS_CALL_RSQ_T0:
        case XS_CALL_RSQ_T0_2:
        case XS_CALL_REFLECT:
        case XS_CALL_CMP:
        case XS_CALL_CMPMASK:
        case XS_CALL_SET:
        case XS_CALL_SET_OLD: CallForm(op); return;
        case XS_OPEN_IF: OpenIf(Arg(1)); return;
        case XS_REGION_ELSE: RegionElse(); return;
        case XS_REGION_END: RegionEnd(); return;
        case XS_LOOP: OpenLoop(); return;
        case XS_ENDLOOP: EndLoop(); return;
        case XS_BREAK: Jump(true); return;
        case XS_CONTINUE: Jump(false); return;
        case XS_BREAK_CONSTRUCT: BreakConstruct(); return;
        case XS_REPEAT_ENDIF: RepeatEndIf(); return;
        case XS_SAMPLE: Sample(); return;
        case XS_TEXLDB:
        case XS_TEXLDB_NEV0: TexldBiased(op); return;
        case XS_TEXLDD: TexldGradients(); return;
        case XS_SRC1_SWIZZLE_MOVE: SourceOneSwizzleMove(); return;
        default:
            // Not an opcode of the language: the script stops.
            stop_ = true;
            return;
    }
}

// ---- Instructions and operands. ----

void ScriptInterpreter::BeginInstruction(uint32_t opcode) {
    if (stop_) return;
    uint32_t op = opcode;
    if (graph_->projectiveFetch != 0) {
        op = Op(IROp::FETCHTEXTUREMAPPROJ);
    } else if (Control() != 0 && compiler_->BlocksModifierFolding()) {
        switch (static_cast<IROp>(op)) {
            case IROp::MUL_V:
                if (reader_->Opcode() != ToU32(ILOpcode::IL_OP_NRM)) op = Op(IROp::MUL_IEEE);
                break;
            case IROp::MULADD_V: op = Op(IROp::MULADD_IEEE); break;
            case IROp::MAX_V: op = Op(IROp::MAX_DX10); break;
            case IROp::MIN_V: op = Op(IROp::MIN_DX10); break;
            case IROp::DOT3_V: op = Op(IROp::DOT3_IEEE); break;
            case IROp::DOT4_V: op = Op(IROp::DOT4_ieee); break;
            default: break;
        }
    }
    inst_ = IRInst::Create(op, compiler_);
    slot_ = 0;
}

VRegInfo* ScriptInterpreter::Temporary(uint32_t k) {
    if (temps_[k] == nullptr) temps_[k] = graph_->NewTemp();
    return temps_[k];
}

uint32_t* ScriptInterpreter::DestinationToken(uint32_t replica) {
    uint32_t* dst = reader_->DestinationCount() > 0 ? reader_->Destination(replica) : nullptr;
    if (dst == nullptr) compiler_->Error(kErrorBadIL);
    return dst;
}

uint32_t* ScriptInterpreter::SourceToken(uint32_t source, uint32_t replica) {
    uint32_t* src = source < reader_->SourceCount() ? reader_->Source(source, replica) : nullptr;
    if (src == nullptr) compiler_->Error(kErrorBadIL);
    return src;
}

void ScriptInterpreter::PushPendingFront(IRInst* inst) {
    pending_->InsertAt(0);
    pending_->data[0] = reinterpret_cast<Word>(inst);
}

// The pending swizzle, negate and absolute value belong to the one source
// they precede: filling it uses them up.
void ScriptInterpreter::ApplyPendingModifiers(uint32_t k) {
    if (inst_ == nullptr) return;
    if (pendingNeg_) inst_->SetNeg(k, !inst_->GetNeg(k));
    if (pendingAbs_) inst_->SetAbs(k, true);
    pendingNeg_ = pendingAbs_ = false;
    if (k != 0) pendingSwizzle_ = kXsSwizzleIdentity;
}

void ScriptInterpreter::FillDestination(VRegInfo* reg) {
    if (inst_ == nullptr) return;
    inst_->SetOperandVReg(0, reg);
    inst_->SetDestSwizzleWord(pendingMask_);
    slot_ = 1;
}

void ScriptInterpreter::FillSource(VRegInfo* reg, uint32_t swizzle) {
    if (inst_ == nullptr) return;
    inst_->SetOperandVReg(slot_, reg);
    inst_->SetSwizzleWord(slot_, swizzle);
    ApplyPendingModifiers(slot_);
    ++slot_;
}

// A literal of four values; the pending swizzle reads its components.
void ScriptInterpreter::FillLiteral(uint32_t kind, const uint32_t values[4]) {
    if (inst_ == nullptr || stop_) return;
    const uint32_t k = slot_;
    inst_->SetSwizzleWord(k, kSwizzleIdentity);
    inst_->SetSourceLiteralKind(graph_, k, kind, values, compiler_);
    inst_->SetSwizzleWord(k, Swizzle::Compose(inst_->GetSwizzleWord(k), pendingSwizzle_));
    ApplyPendingModifiers(k);
    ++slot_;
}

// Operand codes 2-17: the IL operand of the code, with the pending
// selectors and modifiers.
void ScriptInterpreter::EmitScriptOperand(uint32_t code) {
    if (inst_ == nullptr) return;
    const XsOperandCode& c = XsOperandCodeOf(code);
    if (c.operand == XsOperand::Destination) {
        uint32_t* dst = DestinationToken(c.replica);
        if (slot_ != 0) {
            // A destination read as a source: its register, the pending
            // selectors over the identity.
            const ILRegister r = graph_->ILRegisterOf(dst);
            FillSource(graph_->Register(r.irType, r.number), pendingSwizzle_);
            return;
        }
        graph_->SetDestinationFromIL(pendingMask_, dst, inst_, true);
        slot_ = 1;
        const IROperand dest = inst_->ops[0];
        const uint32_t declared = inst_->GetDestSwizzleWord();
        auto moveInto = [&](VRegInfo* from, uint32_t swizzle) {
            IRInst* mov = IRInst::Create(IROp::MOV_V, compiler_);
            mov->SetOperandRegister(0, dest.number, dest.type)->reg = dest.reg;
            mov->SetDestSwizzleWord(declared);
            mov->SetOperandVReg(1, from);
            mov->SetSwizzleWord(1, swizzle);
            return mov;
        };
        IRInst* throughTemp = nullptr;
        if ((c.flags & kXsOperandThroughTemp) != 0 && !AllWritten(declared)) {
            // A partial write goes through a temporary written whole.
            VRegInfo* temp = graph_->NewTemp();
            throughTemp = moveInto(temp, kSwizzleIdentity);
            inst_->SetOperandVReg(0, temp);
            inst_->SetDestSwizzleWord(kMaskAll);
        }
        if (IRInst::IsScalarOnlyIfTargetFlag(compiler_, inst_) && inst_->NumWrittenChannels() > 1) {
            // One value for every channel: the last written channel, then
            // a broadcast of it.
            const uint32_t mask = inst_->GetDestSwizzleWord();
            uint32_t last = 3;
            while (last > 0 && (mask >> (8 * last) & 0xFF) != 0) --last;
            IRInst* broadcast = IRInst::Create(IROp::MOV_V, compiler_);
            const IROperand& d = inst_->ops[0];
            broadcast->SetOperandRegister(0, d.number, d.type)->reg = d.reg;
            broadcast->SetDestSwizzleWord(mask);
            broadcast->SetOperandRegister(1, d.number, d.type)->reg = d.reg;
            broadcast->SetSwizzleWord(1, ReplicateChannel(last));
            inst_->SetDestSwizzleWord(OnlyChannel(last));
            if (throughTemp != nullptr) PushPendingFront(throughTemp);
            PushPendingFront(broadcast);
            return;
        }
        if (throughTemp != nullptr) PushPendingFront(throughTemp);
        return;
    }
    if (slot_ == 0) compiler_->Error(kErrorBadIL);
    const uint32_t source = c.operand == XsOperand::Source0 ? 0 : c.operand == XsOperand::Source1 ? 1 : 2;
    uint32_t* src = SourceToken(source, c.replica);
    ILRegister r = graph_->ILRegisterOf(src);
    if (r.ilType == static_cast<uint32_t>(ILRegType::PriColor) && c.replica >= 1) {
        // Colour replicas past the first read the secondary colour.
        r.number = 0;
        r.irType = graph_->MapILRegisterType(static_cast<uint32_t>(ILRegType::SecColor));
    }
    VRegInfo* reg = graph_->Register(r.irType, r.number);
    if ((c.flags & kXsOperandCopyConstant) != 0 &&
        (r.ilType == static_cast<uint32_t>(ILRegType::Const) || r.ilType == kILTypeAddressedConst)) {
        // The constant is read through a copy with its selectors and
        // modifiers.
        VRegInfo* temp = graph_->NewTemp();
        IRInst* mov = MakeInst2(Op(IROp::MOV_V), temp, kMaskAll, reg, kSwizzleIdentity, graph_);
        uint32_t select = pendingSwizzle_;
        ApplyILSourceModifiers(&select, src, 1, mov);
        t_.Append(mov);
        FillSource(temp, kSwizzleIdentity);
        return;
    }
    const uint32_t k = slot_;
    inst_->SetOperandVReg(k, reg);
    uint32_t select = pendingSwizzle_;
    ApplyILSourceModifiers(&select, src, k, inst_);
    ApplyPendingModifiers(k);
    ++slot_;
}

// With a compare value (code 1-4 in the token): the compare temporary holds
// source 0 minus the value and fills the slot in place of the operand code
// that follows.
void ScriptInterpreter::CompareValue() {
    if (inst_ == nullptr) return;
    const uint32_t code = OpcodeToken() >> kCompareValueShift & 7u;
    if (code < 1 || code > 4) return;
    if (compareTemp_ == nullptr) compareTemp_ = graph_->NewTemp();
    IRInst* add = MakeInst2(Op(IROp::ADD_V), compareTemp_, kMaskAll, nullptr, 0, graph_);
    t_.ReadSource(0, add, 1);
    const uint32_t bits = code == 1 || code == 3 ? kHalf : kOne;
    const uint32_t values[4] = {bits, bits, bits, bits};
    add->SetSwizzleWord(2, kSwizzleIdentity);
    add->SetSourceLiteralKind(graph_, 2, kLiteralKindFloat, values, compiler_);
    if (code <= 2) add->SetNeg(2, true);
    t_.Append(add);
    FillSource(compareTemp_, pendingSwizzle_);
    // The operand code after XS_CMPVALUE is taken by the compare temporary.
    Arg(1);
}

void ScriptInterpreter::LdsOperand() {
    VRegInfo* lds = graph_->Register(kRegTypeLDS, 0);
    if (slot_ == 0)
        FillDestination(lds);
    else
        FillSource(lds, pendingSwizzle_);
    // The local data share needs its size and the group's threads declared.
    if (graph_->groupDataPerThread < 4 || graph_->threadsPerGroup == 0) compiler_->Error(kErrorBadIL);
    t_.ldsFenceNeeded = true;
}

// Source 1 read through a move when it has selectors other than xyzw.
void ScriptInterpreter::SourceOneSwizzleMove() {
    if (inst_ == nullptr) return;
    const IROperand* o = inst_->GetOperand(1);
    if (o == nullptr || o->selector == kSwizzleIdentity) return;
    VRegInfo* temp = graph_->NewTemp();
    IRInst* mov = MakeInst2(Op(IROp::MOV_V), temp, kMaskAll, o->reg, o->selector, graph_);
    if (o->reg == nullptr) mov->SetOperandRegister(1, o->number, o->type);
    mov->SetNeg(1, (o->modifiers & kModNeg) != 0);
    mov->SetAbs(1, (o->modifiers & kModAbs) != 0);
    t_.Append(mov);
    inst_->SetOperandVReg(1, temp);
    inst_->SetSwizzleWord(1, kSwizzleIdentity);
    inst_->SetNeg(1, false);
    inst_->SetAbs(1, false);
}

void ScriptInterpreter::TextureStage() {
    if (inst_ == nullptr) return;
    const uint32_t s = Byte2(OpcodeToken());
    // The resource table and the declared-stage set hold one entry per
    // resource the target knows.
    CheckResource(s);
    MarkStage(s);
    inst_->SetAreaWord(0, s);
    inst_->SetAreaWord(1, s);
    inst_->SetAreaWord(2, ResourceKindCode(s));
}

bool ScriptInterpreter::Condition(uint32_t code) const {
    const uint32_t tok = OpcodeToken();
    const bool relativeShare = (Control() & 3u) == 1 || graph_->groupSharingMode == 1;
    switch (code) {
        case kXsCondBit18: return (tok >> 18 & 1u) != 0;
        case kXsCondBit24: return (tok >> 24 & 1u) != 0;
        case kXsCondTrue: return true;
        case kXsCondLdsShared: return relativeShare;
        case kXsCondLdsPerWave: {
            const uint64_t threads = (static_cast<uint64_t>(graph_->threadsPerGroup) + 63) & ~uint64_t{63};
            return !relativeShare && threads * graph_->groupDataPerThread <= kLdsShareLimit;
        }
        default: return false;
    }
}

} // namespace sc
