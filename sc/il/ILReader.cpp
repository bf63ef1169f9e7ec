// The IL binary reader: decodes the token stream instruction by instruction and
// normalises its control flow for the IL-to-IR translation (see ILReader.h).
//
// Replacement instructions come from a replay stack of tokens. A rewrite pushes a
// resume record (cursor, mode, skip state, marker) and then the tokens to hand out,
// last first; when the marker comes up again, reading resumes where the record says.
// Inlining a call pushes such a record and restarts at the stream's first
// instruction looking for the function; its return pops the record.
#include "sc/il/ILReader.h"

#include <bit>

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/FatalError.h"
#include "sc/core/GrowArray.h"
#include "sc/core/HashTable.h"
#include "sc/core/TargetQueries.h"
#include "sc/il/ILConversion.h"
#include "sc/il/ILOpcodeTable.h"
#include "sc/il/ILTokenWalk.h"

namespace sc {

using namespace tevcl::il;

namespace {

constexpr uint32_t kFatalMalformed = 13;
constexpr uint32_t kFatalNoTarget = 14;

constexpr uint32_t kMarker = 0xFFFFFFFFu;
constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
constexpr uint32_t kInstructionBase = 2; // after the language and version tokens

enum : uint32_t { kRealIf = 0, kDecidedTrue = 1, kDecidedFalse = 2 };

constexpr uint32_t O(ILOpcode op) { return ToU32(op); }

// Register-token bits that make a register more than a plain numbered one.
constexpr uint32_t kAddressingBits = 3u << kILRegRelativeShift | kILRegDimension | kILRegImmediateFollows;

bool IsIf(uint32_t op) {
    return op == O(ILOpcode::IL_OP_IFC) || op == O(ILOpcode::IL_OP_IFNZ) || op == O(ILOpcode::IL_OP_IF_LOGICALZ) ||
           op == O(ILOpcode::IL_OP_IF_LOGICALNZ);
}

// A plain register of the type: no relative addressing, no second dimension.
bool IsPlain(uint32_t registerToken, ILRegType type) {
    return ILRegTypeOf(registerToken) == static_cast<uint32_t>(type) && (registerToken & kAddressingBits) == 0;
}

uint32_t HashRegister(Word key) { return static_cast<uint32_t>(key) * 2654435761u; }
int EqualRegister(Word stored, Word key) { return stored == key ? 0 : 1; }

struct Values {
    uint32_t v[4];
};

void Record(HashMap* map, Arena* arena, uint32_t reg, const uint32_t values[4]) {
    bool found = false;
    auto* entry = reinterpret_cast<Values*>(map->Lookup(reg, &found));
    if (!found) {
        entry = ArenaNew<Values>(arena);
        map->Insert(reg, reinterpret_cast<Word>(entry));
    }
    for (uint32_t c = 0; c < 4; ++c) entry->v[c] = values[c];
}

const Values* Find(const HashMap* map, uint32_t reg) {
    bool found = false;
    const auto* entry = reinterpret_cast<const Values*>(map->Lookup(reg, &found));
    return found ? entry : nullptr;
}

} // namespace

struct ILReader::Construct {
    uint32_t opcode;
    bool matched;
    uint32_t resume; // position of the first case passed while matched
    uint32_t nestedIfs;
    uint32_t defaultPos;
    bool defaultPass;
    Construct* nextFree;
};

// Hands the walk the tokens of the instruction, each into the next slot; the text
// of a comment and the data of an immediate constant buffer are passed over in
// the stream, so no count in the stream can overrun the slots.
class ILReader::SlotSource final : public ILTokenSource {
public:
    explicit SlotSource(ILReader& reader) : reader_(reader) {}
    bool Next(uint32_t* token) override {
        if (next_ >= kSlots || !reader_.ReadToken(&reader_.slots_[next_])) return false;
        *token = reader_.slots_[next_++];
        return true;
    }
    bool Skip(uint32_t count) override {
        if (reader_.mode_ != kStream || reader_.stream_.count - reader_.cursor_ < count) return false;
        reader_.cursor_ += count;
        return true;
    }

private:
    ILReader& reader_;
    uint32_t next_ = 1;
};

bool IsILRegionOpcode(uint32_t opcodeToken) {
    const uint32_t op = opcodeToken & kILOpcodeMask;
    return IsIf(op) || op == O(ILOpcode::IL_OP_LOOP) || op == O(ILOpcode::IL_OP_WHILE) ||
           op == O(ILOpcode::IL_OP_SWITCH) || op == O(ILOpcode::IL_OP_FUNC);
}

ILReader* ILReader::Create(Compiler* compiler, const ILStream& stream) {
    if (compiler->phaseArena == nullptr) compiler->CreateArenas();
    return ArenaNew<ILReader>(compiler->phaseArena, compiler, stream);
}

ILReader::ILReader(Compiler* compiler, const ILStream& stream) : compiler_(compiler) {
    Arena* arena = compiler->phaseArena;
    ifStack_ = GrowArray::Create(arena);
    constructs_ = GrowArray::Create(arena);
    callSave_ = GrowArray::Create(arena);
    replay_ = GrowArray::Create(arena);
    boolConstants_ = HashMap::Create(arena, EqualRegister, HashRegister, 16);
    intLiterals_ = HashMap::Create(arena, EqualRegister, HashRegister, 16);
    floatLiterals_ = HashMap::Create(arena, EqualRegister, HashRegister, 16);
    Begin(stream);
    if (compiler->targetSet == nullptr) compiler->Error(kFatalNoTarget);
    compiler->targetSet->ApplyILShaderType(versionToken_, compiler);
    if (compiler->target == nullptr || compiler->target->GetILConversionTable() == nullptr) Malformed();
}

void ILReader::Malformed() const { compiler_->Error(kFatalMalformed); }

const ILConversionTable& ILReader::Table() const { return *compiler_->target->GetILConversionTable(); }

// Takes the header of a stream and starts at its first instruction, with a replay
// stack whose bottom record ends the read.
void ILReader::Begin(const ILStream& stream) {
    if (stream.tokens == nullptr || stream.count < kInstructionBase) Malformed();
    stream_ = stream;
    budget_ = InstructionBudgetFor(stream.count);
    languageToken_ = stream.tokens[0];
    versionToken_ = stream.tokens[1];
    cursor_ = kInstructionBase;
    mode_ = kStream;
    replay_->size = 0;
    const uint32_t seed[4] = {0, kEnd, kNoSkip, kMarker};
    for (uint32_t w : seed) replay_->PushBackWord(w);
}

void ILReader::SetSecondStream(const ILStream& stream) {
    second_ = stream;
    hasSecond_ = true;
    budget_ = InstructionBudgetFor(uint64_t{stream_.count} + stream.count);
}

// The next token of the instruction being decoded, after its opcode token.
bool ILReader::ReadToken(uint32_t* token) {
    if (mode_ == kStream) {
        if (cursor_ >= stream_.count) return false;
        *token = stream_.tokens[cursor_++];
        return true;
    }
    if (mode_ == kReplay && replay_->Size() != 0) {
        *token = static_cast<uint32_t>(replay_->data[--replay_->size]);
        // A resume record inside an instruction was not written by a rewrite.
        if (*token == kMarker) Malformed();
        return true;
    }
    return false;
}

bool ILReader::DecodeInstruction() {
    uint32_t tok = 0;
    for (;;) {
        if (mode_ == kStream) {
            if (cursor_ >= stream_.count) {
                // A function, branch or case still looked for is never found.
                if (skip_ != kNoSkip) Malformed();
                mode_ = kEnd;
                continue;
            }
            streamStart_ = cursor_;
            tok = stream_.tokens[cursor_++];
            if ((tok & kILOpcodeMask) >= kILOpcodeCount) Malformed();
        } else if (mode_ == kReplay) {
            if (replay_->Size() == 0) {
                mode_ = kEnd;
                continue;
            }
            tok = static_cast<uint32_t>(replay_->data[--replay_->size]);
            if (tok == kMarker) {
                if (replay_->Size() < 3) Malformed();
                skip_ = static_cast<uint32_t>(replay_->data[--replay_->size]);
                mode_ = static_cast<uint32_t>(replay_->data[--replay_->size]);
                cursor_ = static_cast<uint32_t>(replay_->data[--replay_->size]);
                if (mode_ > kEnd || cursor_ > stream_.count) Malformed();
                continue;
            }
            streamStart_ = -1;
        } else {
            slots_[0] = O(ILOpcode::IL_OP_ENDMAIN);
            length_ = 1;
            if (hasSecond_ && !secondEntered_) {
                mode_ = kEnterSecond;
                return true;
            }
            return false;
        }
        const uint32_t op = tok & kILOpcodeMask;
        if (skip_ == kNoSkip &&
            (op == O(ILOpcode::IL_OP_END) || (op == O(ILOpcode::IL_OP_ENDMAIN) && compiler_->inlineCalls))) {
            mode_ = kEnd;
            continue;
        }
        break;
    }
    if (++decoded_ > budget_) Malformed();

    const ILConversionRecord* record = &Table().Record(tok & kILOpcodeMask);
    if (record->kind == ILConversionKind::PRE_PROCESS_EXPANSION) {
        // The matrix multiply takes its shape from the control field; only five exist.
        const uint32_t shape = tok >> kILControlShift & 0x3FFFu;
        if (shape >= kILOpMatrixMultiplyShapes) Malformed();
        tok = (tok & ~kILOpcodeMask) | (kILOpMatrixMultiplyBase + shape);
        record = &Table().Record(kILOpMatrixMultiplyBase + shape);
    }
    slots_[0] = tok;
    const uint32_t op = tok & kILOpcodeMask;
    ILInstructionForm form{record->numDestinations, record->numSources, record->numExtraTokens,
                           op < kILOpcodeCount ? kILOpcodeTable[op].layout : ILLayout::Standard};
    SlotSource source(*this);
    ILInstructionShape shape;
    if (walk::Walk(tok, form, source, &shape) != ILSizeStatus::Ok) Malformed();

    streamBase_ = stream_.tokens;
    length_ = shape.kept;
    modifierTokens_ = shape.modifierTokens;
    addressOffset_ = shape.addressOffset;
    dstCount_ = form.dsts;
    srcCount_ = form.srcs;
    operandsEnd_ = shape.operandsEnd;
    extraCount_ = shape.extras;
    immediateBuffer_ = shape.immediateBuffer;
    for (uint32_t i = 0; i < shape.operandCount; ++i) {
        operandIndex_[i] = shape.operand[i];
        operandEnd_[i] = shape.OperandEnd(i);
    }
    if (shape.comment) {
        // The text stays in the stream: the instruction is a comment of one zero token.
        slots_[1] = 1;
        slots_[2] = 0;
        length_ = 3;
    }
    ClearViews();
    if (dstCount_ != 0) dst_[0] = &slots_[operandIndex_[0]];
    for (uint32_t s = 0; s < srcCount_; ++s) src_[0][s] = &slots_[operandIndex_[dstCount_ + s]];
    Replicate(*record);
    return true;
}

// Copies of the operands that stand for consecutive registers, each with its
// register number raised by its replica number.
void ILReader::Replicate(const ILConversionRecord& record) {
    const uint32_t operands = dstCount_ + srcCount_;
    for (uint32_t k = 0; k < operands && k < 4; ++k) {
        const uint32_t replicas = record.replicas[k];
        if (replicas == 0) continue;
        const bool destination = k < dstCount_;
        const uint32_t start = operandIndex_[k];
        const uint32_t n = operandEnd_[k] - start;
        const uint32_t capacity = destination ? 8 : 12;
        if (replicas > kMaxReplicas || n > capacity) Malformed();
        const uint32_t number = slots_[start] & kILRegNumberMask;
        // A copy past register 65535 would carry into the register type.
        if (number + replicas > kILRegNumberMask) Malformed();
        for (uint32_t r = 1; r <= replicas; ++r) {
            uint32_t* copy = destination ? dstCopies_[r - 1] : srcCopies_[r - 1][k - dstCount_];
            for (uint32_t i = 0; i < n; ++i) copy[i] = slots_[start + i];
            copy[0] = (copy[0] & ~kILRegNumberMask) | (number + r);
            if (destination)
                dst_[r] = copy;
            else
                src_[r][k - dstCount_] = copy;
        }
    }
}

const uint32_t* ILReader::OperandToken(uint32_t i) const {
    if (streamStart_ < 0) return nullptr;
    const uint32_t* start = streamBase_ + streamStart_;
    if (immediateBuffer_) return i == 0 ? start + 1 : nullptr;
    return i < dstCount_ + srcCount_ ? start + operandIndex_[i] : nullptr;
}

// Gives the instruction another opcode, keeping its control bits and operands and
// dropping its extra tokens.
void ILReader::Rename(uint32_t opcode) {
    slots_[0] = (slots_[0] & ~kILOpcodeMask) | opcode;
    extraCount_ = 0;
    length_ = operandsEnd_;
}

// Makes the instruction one the reader writes itself: an opcode and, when asked,
// one extra token.
void ILReader::MakeUp(uint32_t opcode, bool withExtra, uint32_t extra) {
    slots_[0] = opcode;
    slots_[1] = extra;
    modifierTokens_ = 0;
    addressOffset_ = false;
    dstCount_ = srcCount_ = 0;
    immediateBuffer_ = false;
    operandsEnd_ = 1;
    extraCount_ = withExtra ? 1 : 0;
    length_ = 1 + extraCount_;
    streamStart_ = -1;
    ClearViews();
}

void ILReader::ClearViews() {
    for (auto& view : dst_) view = nullptr;
    for (auto& replica : src_)
        for (auto& view : replica) view = nullptr;
}

void ILReader::PushWord(uint32_t w) { replay_->PushBackWord(w); }

uint32_t ILReader::PopWord(GrowArray* stack) const {
    if (stack->Size() == 0) Malformed();
    return static_cast<uint32_t>(stack->data[--stack->size]);
}

// Queues tokens to hand out next, then a return to (cursor, mode).
void ILReader::PushReplay(const uint32_t* tokens, uint32_t count, bool endif, uint32_t cursor, uint32_t mode) {
    PushWord(cursor);
    PushWord(mode);
    PushWord(skip_);
    PushWord(kMarker);
    if (endif) PushWord(O(ILOpcode::IL_OP_ENDIF));
    for (uint32_t i = count; i-- > 0;) PushWord(tokens[i]);
    mode_ = kReplay;
}

// The instruction becomes an `if` of its condition; the tokens given and an
// IL_OP_ENDIF follow it.
void ILReader::RewriteAsIf(uint32_t opcode, const uint32_t* tokens, uint32_t count) {
    PushReplay(tokens, count, true, cursor_, mode_);
    Rename(opcode);
}

void ILReader::Jump(uint32_t position) {
    if (position == kNoPosition || position > stream_.count) Malformed();
    cursor_ = position;
    mode_ = kStream;
}

void ILReader::StartSkip(uint32_t state) {
    skip_ = state;
    skipNesting_ = 0;
}

void ILReader::SetDeadCode() {
    deadCode_ = true;
    deadNesting_ = 0;
}

ILReader::Construct* ILReader::Innermost() const {
    return constructs_->Size() != 0 ? reinterpret_cast<Construct*>(constructs_->data[constructs_->Size() - 1])
                                    : nullptr;
}

// The innermost construct when it is a switch; otherwise the input is malformed.
ILReader::Construct* ILReader::InnermostSwitch() const {
    Construct* c = Innermost();
    if (c == nullptr || c->opcode != O(ILOpcode::IL_OP_SWITCH)) Malformed();
    return c;
}

uint32_t ILReader::InnermostConstructOpcode() const {
    const Construct* c = Innermost();
    return c != nullptr ? c->opcode : kILOpNoEnclosingConstruct;
}

void ILReader::PushConstruct(uint32_t opcode) {
    Construct* c = freeConstructs_;
    if (c != nullptr)
        freeConstructs_ = c->nextFree;
    else
        c = ArenaNew<Construct>(compiler_->phaseArena);
    *c = Construct{opcode, false, kNoPosition, 0, kNoPosition, false, nullptr};
    constructs_->PushBackPtr(c);
}

void ILReader::PopConstruct() {
    Construct* c = Innermost();
    if (c == nullptr) Malformed();
    --constructs_->size;
    c->nextFree = freeConstructs_;
    freeConstructs_ = c;
}

// An `if` whose outcome is known (1 true, 0 false) or not (-1): a real one is
// handed out; a decided one is dropped, and when false its then branch with it.
bool ILReader::OpenIf(int32_t decided) {
    if (decided < 0) {
        PushRealIf();
        return true;
    }
    ifStack_->PushBackWord(decided != 0 ? kDecidedTrue : kDecidedFalse);
    if (decided == 0) StartSkip(kSkipThen);
    return false;
}

void ILReader::PushRealIf() {
    ifStack_->PushBackWord(kRealIf);
    ++openIfs_;
    if (Construct* c = Innermost()) ++c->nestedIfs;
}

// Inside an `if`, a loop or a switch case of the function being read.
bool ILReader::InsideConstruct() const {
    if (openIfs_ != 0 || openLoops_ != 0) return true;
    const Construct* c = Innermost();
    return c != nullptr && c->opcode == O(ILOpcode::IL_OP_SWITCH);
}

void ILReader::AddBoolConstant(uint32_t reg, bool value) {
    const uint32_t values[4] = {value ? 1u : 0u, 0, 0, 0};
    sc::Record(boolConstants_, compiler_->phaseArena, reg, values);
}

void ILReader::AddIntLiteral(uint32_t reg, const uint32_t values[4]) {
    sc::Record(intLiterals_, compiler_->phaseArena, reg, values);
}

void ILReader::AddFloatLiteral(uint32_t reg, const uint32_t values[4]) {
    sc::Record(floatLiterals_, compiler_->phaseArena, reg, values);
}

int32_t ILReader::LookupBoolConstant(uint32_t reg) const {
    const Values* v = Find(boolConstants_, reg);
    return v == nullptr ? -1 : static_cast<int32_t>(v->v[0] != 0);
}

bool ILReader::EvaluateFloatSource(const uint32_t* operand, float out[4]) const {
    const Values* literal = Find(floatLiterals_, operand[0] & kILRegNumberMask);
    if (literal == nullptr) return false;
    const bool hasModifier = (operand[0] & kILRegModifierFollows) != 0;
    const uint32_t mod = hasModifier ? operand[1] : kILIdentitySwizzle;
    // A clamped source is not evaluated: its value here would not be the one the
    // program compares.
    if ((mod & kILSrcClamp) != 0) return false;
    float v[4];
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t sel = mod >> (4 * c) & 7u;
        if (sel > 5) return false;
        float x = sel < 4 ? std::bit_cast<float>(literal->v[sel]) : (sel == 4 ? 0.0f : 1.0f);
        if (mod & kILSrcInvert) x = 1.0f - x;
        if (mod & kILSrcBias) x = x - 0.5f;
        if (mod & kILSrcTimesTwo) x = x * 2.0f;
        if (mod & kILSrcSign) x = x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
        v[c] = x;
    }
    const uint32_t divide = mod >> kILSrcDivCompShift & 7u;
    if (divide > 3) return false;
    if (divide != 0) {
        const float d = v[divide];
        for (float& x : v) x = x / d;
    }
    for (uint32_t c = 0; c < 4; ++c) {
        if (mod & kILSrcAbs) v[c] = v[c] < 0.0f ? -v[c] : v[c];
        if (mod >> (4 * c + 3) & 1u) v[c] = -v[c];
        out[c] = v[c];
    }
    return true;
}

// The outcome of an `ifc` on two float constants: 1 true, 0 false, -1 undecided.
int32_t ILReader::DecideIfc() const {
    const uint32_t* a = src_[0][0];
    const uint32_t* b = src_[0][1];
    if (a == nullptr || b == nullptr || !IsPlain(a[0], ILRegType::Const) || !IsPlain(b[0], ILRegType::Const)) return -1;
    const uint32_t relop = slots_[0] >> kILControlShift & 0x1FFFu;
    if (relop > static_cast<uint32_t>(ILRelOp::Lt)) return -1;
    float x[4], y[4];
    if (!EvaluateFloatSource(a, x) || !EvaluateFloatSource(b, y)) return -1;
    bool r = false;
    switch (static_cast<ILRelOp>(relop)) {
        case ILRelOp::Ne: r = x[0] != y[0]; break;
        case ILRelOp::Eq: r = x[0] == y[0]; break;
        case ILRelOp::Ge: r = x[0] >= y[0]; break;
        case ILRelOp::Gt: r = x[0] > y[0]; break;
        case ILRelOp::Le: r = x[0] <= y[0]; break;
        case ILRelOp::Lt: r = x[0] < y[0]; break;
    }
    return r ? 1 : 0;
}

void ILReader::EnterSecondStream() {
    Begin(second_);
    secondEntered_ = true;
    depth_ = 0;
    // Dead code ends with its stream.
    deadCode_ = false;
    deadNesting_ = 0;
}

bool ILReader::NextInstruction() {
    for (;;) {
        if (mode_ == kEnterSecond) EnterSecondStream();
        if (!DecodeInstruction()) return false;
        if (mode_ == kEnterSecond) continue;
        const uint32_t op = Opcode();
        if (skip_ != kNoSkip && !SkipStep(op)) continue;
        if (deadCode_ && !DeadCodeStep(op)) continue;
        if (Handle(op)) {
            ++returned_;
            return true;
        }
    }
}

// While skipping: answers whether the instruction ends the skip and is handled.
bool ILReader::SkipStep(uint32_t op) {
    switch (skip_) {
        case kSkipToFunction:
            if (op == O(ILOpcode::IL_OP_FUNC) && ExtraToken(0) == wantedLabel_) skip_ = kNoSkip;
            return false;
        case kSkipThen:
        case kSkipElse:
            if (IsIf(op)) {
                ++skipNesting_;
            } else if (op == O(ILOpcode::IL_OP_ENDIF)) {
                if (skipNesting_ != 0) {
                    --skipNesting_;
                } else {
                    skip_ = kNoSkip;
                    PopWord(ifStack_);
                }
            } else if (op == O(ILOpcode::IL_OP_ELSE) && skip_ == kSkipThen && skipNesting_ == 0) {
                skip_ = kNoSkip;
            }
            return false;
        case kSkipToCase:
        case kSkipToEndSwitch:
            // A nested switch's cases and end are its own.
            if (op == O(ILOpcode::IL_OP_SWITCH)) {
                ++skipNesting_;
                return false;
            }
            if (op == O(ILOpcode::IL_OP_ENDSWITCH) && skipNesting_ != 0) {
                --skipNesting_;
                return false;
            }
            if (skipNesting_ == 0 &&
                (op == O(ILOpcode::IL_OP_ENDSWITCH) || (op == O(ILOpcode::IL_OP_CASE) && skip_ == kSkipToCase))) {
                skip_ = kNoSkip;
                return true;
            }
            return false;
        default: Malformed();
    }
}

// While dropping dead code: answers whether the instruction ends it and is handled.
// Regions opened inside the dead code are closed inside it.
bool ILReader::DeadCodeStep(uint32_t op) {
    if (IsILRegionOpcode(slots_[0])) {
        ++deadNesting_;
        return false;
    }
    switch (op) {
        case O(ILOpcode::IL_OP_END):
        case O(ILOpcode::IL_OP_ENDMAIN):
        case O(ILOpcode::IL_OP_ENDIF):
        case O(ILOpcode::IL_OP_ENDLOOP):
        case O(ILOpcode::IL_OP_ENDSWITCH):
        case O(ILOpcode::IL_OP_RET):
            if (deadNesting_ != 0) {
                --deadNesting_;
                return false;
            }
            deadCode_ = false;
            return true;
        case O(ILOpcode::IL_OP_ELSE):
        case O(ILOpcode::IL_OP_CASE):
        case O(ILOpcode::IL_OP_DEFAULT):
            if (deadNesting_ != 0) return false;
            deadCode_ = false;
            return true;
        default: return false;
    }
}

// Handles one instruction; answers whether it is handed to the translation.
bool ILReader::Handle(uint32_t op) {
    switch (op) {
        case O(ILOpcode::IL_OP_BREAK): return HandleBreak();
        case O(ILOpcode::IL_OP_BREAKC): {
            const uint32_t brk = O(ILOpcode::IL_OP_BREAK);
            RewriteAsIf(O(ILOpcode::IL_OP_IFC), &brk, 1);
            return Handle(O(ILOpcode::IL_OP_IFC));
        }
        case O(ILOpcode::IL_OP_CALL): return HandleCall();
        case O(ILOpcode::IL_OP_CALLNZ):
        case O(ILOpcode::IL_OP_CALL_LOGICALZ):
        case O(ILOpcode::IL_OP_CALL_LOGICALNZ): {
            if (depth_ >= static_cast<int32_t>(kMaxCallDepth)) return false;
            const uint32_t call[2] = {O(ILOpcode::IL_OP_CALL), ExtraToken(0)};
            const uint32_t to = op == O(ILOpcode::IL_OP_CALLNZ)          ? O(ILOpcode::IL_OP_IFNZ)
                                : op == O(ILOpcode::IL_OP_CALL_LOGICALZ) ? O(ILOpcode::IL_OP_IF_LOGICALZ)
                                                                         : O(ILOpcode::IL_OP_IF_LOGICALNZ);
            RewriteAsIf(to, call, 2);
            return Handle(to);
        }
        case O(ILOpcode::IL_OP_BREAK_LOGICALZ):
        case O(ILOpcode::IL_OP_BREAK_LOGICALNZ):
        case O(ILOpcode::IL_OP_RET_LOGICALZ):
        case O(ILOpcode::IL_OP_RET_LOGICALNZ): {
            const bool z = op == O(ILOpcode::IL_OP_BREAK_LOGICALZ) || op == O(ILOpcode::IL_OP_RET_LOGICALZ);
            const bool ret = op == O(ILOpcode::IL_OP_RET_LOGICALZ) || op == O(ILOpcode::IL_OP_RET_LOGICALNZ);
            const uint32_t body = ret ? O(ILOpcode::IL_OP_RET_DYN) : O(ILOpcode::IL_OP_BREAK);
            const uint32_t to = z ? O(ILOpcode::IL_OP_IF_LOGICALZ) : O(ILOpcode::IL_OP_IF_LOGICALNZ);
            RewriteAsIf(to, &body, 1);
            return Handle(to);
        }
        case O(ILOpcode::IL_OP_COMMENT): return false;
        case O(ILOpcode::IL_OP_CONTINUE): SetDeadCode(); return true;
        case O(ILOpcode::IL_OP_DEF):
        case O(ILOpcode::IL_OP_DEFB): {
            if (compiler_->OptFlag(0)) return false;
            if (!compiler_->OptFlag(1) || dst_[0] == nullptr) return true;
            const uint32_t reg = dst_[0][0];
            const uint32_t number = reg & kILRegNumberMask;
            if (op == O(ILOpcode::IL_OP_DEFB)) {
                if (IsPlain(reg, ILRegType::Bool)) AddBoolConstant(number, ExtraToken(0) != 0);
            } else {
                const uint32_t values[4] = {ExtraToken(0), ExtraToken(1), ExtraToken(2), ExtraToken(3)};
                if (IsPlain(reg, ILRegType::Const)) AddFloatLiteral(number, values);
                if (IsPlain(reg, ILRegType::IntConst)) AddIntLiteral(number, values);
            }
            return true;
        }
        case O(ILOpcode::IL_OP_ELSE): {
            if (ifStack_->Size() == 0) Malformed();
            const Word top = ifStack_->data[ifStack_->Size() - 1];
            if (top == kRealIf) return true;
            // The else of a decided-false if ended the skip of its then branch: this
            // is a second one.
            if (top == kDecidedFalse) Malformed();
            StartSkip(kSkipElse);
            return false;
        }
        case O(ILOpcode::IL_OP_ENDIF): {
            if (PopWord(ifStack_) != kRealIf) return false;
            if (openIfs_ != 0) --openIfs_;
            if (Construct* c = Innermost(); c != nullptr && c->nestedIfs != 0) --c->nestedIfs;
            return true;
        }
        case O(ILOpcode::IL_OP_ENDLOOP): {
            const Construct* c = Innermost();
            if (c == nullptr || (c->opcode != O(ILOpcode::IL_OP_LOOP) && c->opcode != O(ILOpcode::IL_OP_WHILE)))
                Malformed();
            PopConstruct();
            if (openLoops_ != 0) --openLoops_;
            return true;
        }
        case O(ILOpcode::IL_OP_IFC): return OpenIf(compiler_->OptFlag(1) ? DecideIfc() : -1);
        case O(ILOpcode::IL_OP_IFNZ): {
            const uint32_t* cond = src_[0][0];
            const bool plain = cond != nullptr && IsPlain(cond[0], ILRegType::Bool);
            return OpenIf(plain ? LookupBoolConstant(cond[0] & kILRegNumberMask) : -1);
        }
        case O(ILOpcode::IL_OP_IF_LOGICALZ):
        case O(ILOpcode::IL_OP_IF_LOGICALNZ): PushRealIf(); return true;
        case O(ILOpcode::IL_OP_LOOP):
        case O(ILOpcode::IL_OP_WHILE):
            ++openLoops_;
            PushConstruct(op);
            return true;
        case O(ILOpcode::IL_OP_SWITCH): PushConstruct(op); return true;
        case O(ILOpcode::IL_OP_CASE): return HandleCase();
        case O(ILOpcode::IL_OP_DEFAULT): return HandleDefault();
        case O(ILOpcode::IL_OP_ENDSWITCH): return HandleEndSwitch();
        case O(ILOpcode::IL_OP_RET_DYN): return HandleRetDyn();
        case O(ILOpcode::IL_OP_RET): return HandleRet();
        default: return true;
    }
}

bool ILReader::HandleBreak() {
    Construct* c = Innermost();
    // Nothing of this function is open: there is no construct to leave.
    if (c == nullptr || c->opcode == O(ILOpcode::IL_OP_CALL)) Malformed();
    if (c->opcode == O(ILOpcode::IL_OP_SWITCH)) {
        if (c->defaultPass && c->nestedIfs == 0) {
            StartSkip(kSkipToEndSwitch);
            return false;
        }
        if (c->nestedIfs != 0)
            Rename(kILOpSwitchBreakNested);
        else
            c->matched = false;
    }
    // What follows up to the end of the block is never reached.
    SetDeadCode();
    return true;
}

bool ILReader::HandleCall() {
    if (depth_ >= static_cast<int32_t>(kMaxCallDepth)) return false;
    if (!compiler_->inlineCalls) return true;
    const uint32_t label = ExtraToken(0);
    PushWord(cursor_);
    PushWord(mode_);
    PushWord(skip_);
    PushWord(kMarker);
    ++depth_;
    callSave_->PushBackWord(insideConstruct_ ? 1u : 0u);
    callSave_->PushBackWord(openLoops_);
    callSave_->PushBackWord(openIfs_);
    insideConstruct_ = false;
    openLoops_ = 0;
    openIfs_ = 0;
    PushConstruct(O(ILOpcode::IL_OP_CALL));
    cursor_ = kInstructionBase;
    mode_ = kStream;
    StartSkip(kSkipToFunction);
    wantedLabel_ = label;
    return false;
}

bool ILReader::HandleRet() {
    if (!compiler_->inlineCalls) return true;
    --depth_;
    const bool returnedInside = insideConstruct_;
    if (depth_ < 0) {
        // The main program's return: the bottom record of the replay stack ends the read.
        openIfs_ = 0;
        openLoops_ = 0;
        insideConstruct_ = false;
    } else {
        openIfs_ = PopWord(callSave_);
        openLoops_ = PopWord(callSave_);
        insideConstruct_ = PopWord(callSave_) != 0;
        const Construct* c = Innermost();
        if (c == nullptr || c->opcode != O(ILOpcode::IL_OP_CALL)) Malformed();
        PopConstruct();
    }
    mode_ = kReplay;
    if (depth_ < 0 || !returnedInside) return false;
    MakeUp(O(ILOpcode::IL_OP_ENDINLINEFUNC), true, static_cast<uint32_t>(depth_ + 1));
    return true;
}

bool ILReader::HandleRetDyn() {
    if (!compiler_->inlineCalls) {
        if (!InsideConstruct()) Rename(O(ILOpcode::IL_OP_RET));
        return true;
    }
    if (!InsideConstruct()) return HandleRet();
    MakeUp(O(ILOpcode::IL_OP_RET_DYN), true, static_cast<uint32_t>(depth_));
    insideConstruct_ = true;
    Construct* c = Innermost();
    if (c != nullptr && c->opcode == O(ILOpcode::IL_OP_SWITCH)) {
        if (c->defaultPass) {
            StartSkip(kSkipToEndSwitch);
        } else {
            const uint32_t brk = O(ILOpcode::IL_OP_BREAK);
            PushReplay(&brk, 1, false, cursor_, mode_);
        }
    } else {
        SetDeadCode();
    }
    return true;
}

bool ILReader::HandleCase() {
    Construct* c = InnermostSwitch();
    if (streamStart_ < 0) Malformed();
    if (c->defaultPass) return false;
    if (!c->matched) {
        if (c->resume == kNoPosition) {
            c->matched = true;
            return true;
        }
        const uint32_t to = c->resume;
        c->resume = kNoPosition;
        Jump(to);
        return false;
    }
    // Falling through: this case is tested on its own once the switch is read.
    if (c->resume == kNoPosition) c->resume = static_cast<uint32_t>(streamStart_);
    return false;
}

bool ILReader::HandleDefault() {
    Construct* c = InnermostSwitch();
    if (streamStart_ < 0) Malformed();
    c->defaultPos = static_cast<uint32_t>(streamStart_);
    if (c->defaultPass) return true;
    if (!c->matched) StartSkip(kSkipToCase);
    return false;
}

bool ILReader::HandleEndSwitch() {
    Construct* c = InnermostSwitch();
    if (streamStart_ < 0) Malformed();
    // An if of a case still open here lacks its endif; its break would leave
    // the case matched and the switch end would be replayed without end.
    if (c->nestedIfs != 0) Malformed();
    if (c->matched) {
        // The last case read runs off the end: it is closed by a break.
        const uint32_t to = c->resume != kNoPosition ? c->resume : static_cast<uint32_t>(streamStart_);
        c->resume = kNoPosition;
        const uint32_t brk = O(ILOpcode::IL_OP_BREAK);
        PushReplay(&brk, 1, false, to, kStream);
        return false;
    }
    if (c->resume != kNoPosition) {
        const uint32_t to = c->resume;
        c->resume = kNoPosition;
        Jump(to);
        return false;
    }
    if (c->defaultPos != kNoPosition && !c->defaultPass) {
        c->defaultPass = true;
        Jump(c->defaultPos);
        return false;
    }
    PopConstruct();
    return true;
}

} // namespace sc
