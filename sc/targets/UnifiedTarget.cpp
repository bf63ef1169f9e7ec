/*
 * Answers the compiler's chip-specific questions for unified-shader targets: opcode forms,
 * register budgets, swizzles, constants and driver-supplied words. The constructor sets the limits
 * and attaches the target to its compiler, and PrepareTables then rewrites the process-wide
 * conversion and opcode tables for the chip about to compile. BeginShader resets the per-shader
 * fields that later calls fill in or consume. Generation differences hang on the kind field and
 * the virtual IsSecondGeneration, so kind must be final before the codec is chosen or the tables
 * are patched.
 */
#include "sc/targets/UnifiedTarget.h"

#include <algorithm>
#include <new>

#include "sc/asm/ClauseAssembler.h"
#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/TargetInfoQueries.h"
#include "sc/core/ValueTables.h"
#include "sc/il/ILConversion.h"
#include "sc/il/ILOpcodes.h"
#include "sc/sched/BundleMachineModel.h"
#include "sc/sched/FetchModel.h"
#include "sc/targets/FeatureSets.h"
#include "sc/targets/OpTables.h"

namespace sc {

namespace {

constexpr uint32_t kILTypeDoubleRegister = 38;

// TargetInfo words the unified target reads.
constexpr uint32_t kInfoGprCount = 296;
// An index into compiler->tuning, not a TargetInfo word like the constant above it.
constexpr uint32_t kTuningGprCount = 32;

// Copies one channel number into all four bytes of a swizzle, so 2 gives 0x02020202. The channel
// must fit in a byte, or the copies would carry into each other.
constexpr uint32_t Replicate(uint32_t channel) { return channel * 0x01010101u; }

const OpTableRow* RowOf(const IRInst* inst) {
    return inst != nullptr ? OpTableRowOf(OpTableC(), kUnifiedOpTableRows, inst->Opcode()) : nullptr;
}

// A null instruction or one without a row reads as having no flags, so the predicates built on
// this need no null check of their own.
uint32_t RowFlags(const IRInst* inst) {
    const OpTableRow* row = RowOf(inst);
    return row != nullptr ? row->flags : 0u;
}

// Without a compiler each word reads as 0, which callers treat as an ordinary value.
uint32_t InfoWord(const Compiler* compiler, uint32_t n) {
    return compiler != nullptr ? compiler->TargetInfoWord(n) : 0u;
}

} // namespace

UnifiedTarget::UnifiedTarget(Compiler* compiler, bool createModels) : Target(compiler) {
    registerClassCount = 4;
    schedulerNodeParam = 4;
    groupLimit = 9;
    boolConstCount = 32;
    intConstCount = 32;
    floatConstCount = 256;
    limitA = 999999;
    limitB = 16;
    instructionLimit = 2047;
    retryParam = 2048;
    limitC = 4;
    limitD = 1023;
    blockNestingLimit = 4;
    literalRecordCapacity = 160;
    schedulerParam = 1024;
    minOutputScale = -1;
    maxOutputScale = 2;
    AddFeatures(*this, features::kUnifiedTarget);
    flags |= kFlags;
    kind = 5;
    // Set before the models are built, because their constructors receive the compiler and may
    // look up the target through it.
    compiler->target = this;
    // Virtual calls made inside a constructor stop at this class, so a derived override of
    // CreateModels or InstallILConversionTable would not run here.
    if (createModels) CreateModels(compiler);
    InstallILConversionTable(compiler);
}

// While the base constructor runs, the generation queries still resolve to UnifiedTarget's
// versions; this class's overrides take effect once it has returned.
UnifiedTargetPIKx::UnifiedTargetPIKx(Compiler* compiler, bool createModels) : UnifiedTarget(compiler, createModels) {}

bool UnifiedTarget::IsSecondGeneration() const { return kind == 8 || kind == 10; }
bool UnifiedTarget::IsThirdGeneration() const { return false; }
bool UnifiedTarget::IsKind10() const { return kind == 10; }

void UnifiedTarget::CreateFieldCodec() {
    // The choice is made once and stored, so a later change of kind does not switch the codec by
    // itself.
    fieldCodec = IsSecondGeneration() ? &tevcl::IsaFieldCodec::InstanceB() : &tevcl::IsaFieldCodec::InstanceA();
}

void UnifiedTargetPIKx::CreateFieldCodec() { fieldCodec = &tevcl::IsaFieldCodec::InstanceC(); }

// Needs both ring mode 1 and a vertex graph. A missing compiler or graph yields no flags and
// therefore false.
bool UnifiedTarget::ExportsToRing(Compiler* compiler) const {
    const uint32_t graphFlags = compiler != nullptr && compiler->cfg != nullptr ? compiler->cfg->flags : 0u;
    return InfoWord(compiler, kInfoRingMode) == 1 && (graphFlags & kGraphKindVertex) != 0;
}

// The set opcode tests the opposite of the wanted relation, since the branch is taken on zero. For
// relop 2 the entry is SETGT swapped: it computes b > a, and a zero result means a >= b. Relop 4
// uses the same opcode unswapped, so zero means a <= b.
ConditionForm UnifiedTarget::FloatConditionForm(uint32_t relop) {
    static constexpr ConditionForm kForms[] = {
        {Op(IROp::SETE_V), false}, {Op(IROp::SETNE_V), false}, {Op(IROp::SETGT_V), true},
        {Op(IROp::SETGE_V), true}, {Op(IROp::SETGT_V), false}, {Op(IROp::SETGE_V), false},
    };
    // An unknown relation returns opcode 0 without swapping; callers have to check for it.
    return relop < 6 ? kForms[relop] : ConditionForm{0, false};
}

// Entries follow the same relop order as the float table, so the two must be changed together.
ConditionForm UnifiedTarget::IntConditionForm(uint32_t relop) {
    static constexpr ConditionForm kForms[] = {
        {Op(IROp::SETEi), false}, {Op(IROp::SETNEi), false}, {Op(IROp::SETGTi), true},
        {Op(IROp::SETGEi), true}, {Op(IROp::SETGTi), false}, {Op(IROp::SETGEi), false},
    };
    return relop < 6 ? kForms[relop] : ConditionForm{0, false};
}

// The 128 written to out is fixed and does not depend on the compiler; only the return value comes
// from the driver's words.
int32_t UnifiedTarget::GetTargetInfoWord18(int32_t* out, Compiler* compiler) {
    if (out != nullptr) *out = 128;
    return static_cast<int32_t>(InfoWord(compiler, 18));
}

int32_t UnifiedTarget::GetTargetInfoWord19(Compiler* compiler) { return static_cast<int32_t>(InfoWord(compiler, 19)); }

int32_t UnifiedTarget::GetTargetInfoWord20(Compiler* compiler) { return static_cast<int32_t>(InfoWord(compiler, 20)); }

void UnifiedTarget::CheckILRegisterType(uint32_t ilType, Compiler* compiler) {
    // The same three-part test decides noDoubles in PrepareTables. Keep them in step, or
    // declarations and operations would disagree on whether doubles are supported.
    if (ilType == kILTypeDoubleRegister && compiler->OptFlag(131) && kind != 7 && !IsSecondGeneration())
        compiler->Error(target_error::kDoublePrecision);
}

// The unified IL-conversion table and opcode table C are shared by every unified
// target and patched here before each shader, for the target compiling it.
void UnifiedTarget::PrepareTables(Compiler* compiler) {
    using tevcl::il::ILOpcode;
    using K = ILConversionKind;
    using S = ExpansionScriptId;
    // This table outlives the compile and is shared, so each choice below writes its rows in both
    // cases. Setting only the special case would leave the previous chip's entry in place.
    ILConversionTable& table = SharedILConversionTable(ILConversionTableId::Unified);
    auto row = [&table](ILOpcode op) -> ILConversionRecord& { return table.MutableRecord(tevcl::il::ToU32(op)); };
    auto expand = [&row](ILOpcode op, S script) {
        row(op).kind = K::PROCESS_EXPANSION;
        row(op).script = script;
    };
    // The script an opcode has by default, used to undo a replacement made for another chip.
    auto own = [](ILOpcode op) { return ExpansionScriptOf(tevcl::il::ToU32(op)); };

    // Integer shifts: TAM0 masks the amount to five bits, the others shift by it as given.
    const bool masked = kind == 5;
    row(ILOpcode::IL_OP_I_SHL).script = masked ? own(ILOpcode::IL_OP_I_SHL) : S::ShlUnmasked;
    row(ILOpcode::IL_OP_I_SHR).script = masked ? own(ILOpcode::IL_OP_I_SHR) : S::ShrUnmasked;
    row(ILOpcode::IL_OP_U_SHR).script = masked ? own(ILOpcode::IL_OP_U_SHR) : S::UShrUnmasked;

    // The shift opcodes moved to the vector slots in the second generation.
    SetShiftRowFlags(IsSecondGeneration());

    // Trigonometry: from the second generation on the hardware takes angles in turns.
    if (IsSecondGeneration()) {
        // Scaled scripts bring the angle into the unit the hardware expects before the operation.
        expand(ILOpcode::IL_OP_SIN, S::SinScaled);
        expand(ILOpcode::IL_OP_COS, S::CosScaled);
        expand(ILOpcode::IL_OP_SINCOS, S::SinCosScaled);
        expand(ILOpcode::IL_OP_DXSINCOS, S::SinCosScaled);
        expand(ILOpcode::IL_OP_SIN_VEC, S::SinVecScaled);
        expand(ILOpcode::IL_OP_COS_VEC, S::CosVecScaled);
        expand(ILOpcode::IL_OP_TAN, S::TanScaled);
    } else {
        // Sine and cosine map directly to an instruction here, so the script is cleared along with
        // the change of kind. The other trigonometric opcodes still need expansion and get their
        // default scripts back.
        for (ILOpcode op : {ILOpcode::IL_OP_SIN, ILOpcode::IL_OP_COS}) {
            row(op).kind = K::PROCESS_CONVERSION;
            row(op).script = S::None;
        }
        for (ILOpcode op : {ILOpcode::IL_OP_SINCOS, ILOpcode::IL_OP_DXSINCOS, ILOpcode::IL_OP_SIN_VEC,
                            ILOpcode::IL_OP_COS_VEC, ILOpcode::IL_OP_TAN})
            expand(op, own(op));
    }

    // Double precision: the overlay's kinds, or an error on a first-generation chip
    // under option 131 (TAM3 excepted). The terminator resets record 0.
    const bool noDoubles = compiler->OptFlag(131) && kind != 7 && !IsSecondGeneration();
    // Only the kind is written, never the script. As this runs last, an overlay record for an
    // opcode handled above decides its final kind.
    for (const ILConversionRecord* r = table.overlay; r != nullptr; ++r) {
        // Opcode 0 ends the list, but its record still counts: its kind is applied to record 0
        // before the loop stops.
        if (r->ilOpcode == 0) {
            table.MutableRecord(0).kind = r->kind;
            break;
        }
        table.MutableRecord(r->ilOpcode).kind = noDoubles ? K::PROCESS_ERROR_OP_FLT64 : r->kind;
    }
}

void UnifiedTarget::CreateModels(Compiler* compiler) {
    // Both models are built by placement new in memory from the compiler's allocator, so they must
    // not be released with a plain delete.
    machineModel = new (compiler->Malloc(sizeof(BundleMachineModel))) BundleMachineModel(compiler, this);
    fetchModel = new (compiler->Malloc(sizeof(FetchModelUnified))) FetchModelUnified();
}

bool UnifiedTarget::OpHasFlag100(const IRInst* inst) const { return (RowFlags(inst) & kOpReplicated) != 0; }

uint32_t UnifiedTarget::GetOpTableSize() const { return kUnifiedOpTableRows; }

const OpTableRow* UnifiedTarget::GetOpTable() const { return OpTableC(); }

// Consumes the lowest bit and returns true when it was clear. Starting from binary 101 the calls
// give false, true, false, and true from then on, because zeros are shifted in. Each call advances
// the state, so call it once per item, in order.
bool UnifiedTarget::NextPendingBit() {
    const bool clear = (pendingBits & 1u) == 0;
    pendingBits >>= 1;
    return clear;
}

uint32_t UnifiedTarget::GetResourceId(uint32_t token) const { return token >> 16 & 0xff; }

// A non-zero flag selects the five-bit field at bit 24, otherwise the byte at bit 16 that
// GetResourceId also reads. Token 0x1E050000 gives 30 with the flag and 5 without.
uint32_t UnifiedTarget::GetSamplerId(uint32_t token, uint32_t flag) const {
    return flag != 0 ? (token >> 24 & 0x1f) : (token >> 16 & 0xff);
}

void UnifiedTarget::MarkIndexUsed(uint32_t index) {
    // Larger indices are dropped, since shifting a 32-bit value by 32 or more is undefined.
    if (index < 32) usedIndexWord |= 1u << index;
}

Assembler* UnifiedTarget::CreateAssembler(Compiler* compiler) { return ClauseAssembler::Create(compiler); }

void UnifiedTarget::SetCodeSectionEnds(uint32_t program, uint32_t cfEnd, uint32_t aluEnd, uint32_t fetchEnd) {
    // The array holds three words for each of two programs: program 0 uses slots 0 to 2, program 1
    // slots 3 to 5. A higher number would write past the end.
    if (program > 1) return;
    codeSectionEnds[3 * program] = cfEnd;
    codeSectionEnds[3 * program + 1] = aluEnd;
    codeSectionEnds[3 * program + 2] = fetchEnd;
}

void UnifiedTarget::SetCfByteSize(uint32_t program, uint32_t bytes) {
    if (program <= 1) cfByteSizes[program] = bytes;
}

// Keeps the matrix symmetric, so a pair can be looked up from either side. For a = 2 and b = 5,
// row 2 gains 0x20 and row 5 gains 0x04.
void UnifiedTarget::SetPairBit(uint32_t a, uint32_t b) {
    constexpr uint32_t kRows = sizeof(pairBits) / sizeof(pairBits[0]);
    if (a >= kRows || b >= kRows) return;
    pairBits[a] |= 1u << b;
    pairBits[b] |= 1u << a;
}

void* UnifiedTarget::AllocClientBuffer(uint32_t size, uint32_t programIndex, bool mainProgram, Compiler* compiler) {
    return AllocOutputBuffer(compiler != nullptr ? compiler->sc : nullptr, size, programIndex, mainProgram, compiler);
}

// The float constants the unified encodings carry inline.
void UnifiedTarget::RegisterInlineLiterals(Compiler* compiler) {
    // As single-precision values these are -1, -0.5, 0.5, 0, 1, 2 and 4.
    static constexpr uint32_t kInline[] = {0xBF800000u, 0xBF000000u, 0x3F000000u, 0x00000000u,
                                           0x3F800000u, 0x40000000u, 0x40800000u};
    for (uint32_t bits : kInline)
        if (ConstantNode* node = compiler->GetOrAddConstant(bits)) node->availability |= kConstantInline;
}

// 0.0 and 1.0 are known constants of their own (no derivation); the
// derived-constant hook is told of each.
void UnifiedTarget::RegisterInlineLiteralsB(Compiler* compiler) {
    static constexpr uint32_t kKnown[] = {0x00000000u, 0x3F800000u};
    for (uint32_t bits : kKnown) {
        ConstantNode* node = compiler->GetOrAddConstant(bits);
        if (node == nullptr) continue;
        node->knownCount = 1;
        node->knownValue = bits;
        node->derivation = 0;
        // Called after the node's value fields are filled in, so the hook sees a finished
        // constant.
        AddDerivedConstants(node, compiler);
    }
}
void UnifiedTarget::InstallILConversionTable(Compiler*) {
    // Stores a pointer to the shared table, so later patches by PrepareTables are seen without
    // installing it again.
    ilConversionTable = &SharedILConversionTable(ILConversionTableId::Unified);
}

bool UnifiedTarget::AllowsChannelRemap(const IRInst* inst) const {
    return inst == nullptr || inst->Opcode() != Op(IROp::LOAD);
}

// Pairs with GsVertexOffsetSwizzle: this gives the register, the other the channel within it.
int32_t UnifiedTarget::GsVertexOffsetRegister(uint32_t vertex) const { return vertex < 3 ? 0 : 1; }

void UnifiedTarget::GsVertexOffsetSwizzle(uint32_t vertex, uint32_t* out) const {
    // Vertex 2 uses channel 3 because z of register 0 carries the primitive id. Vertex 4 is
    // register 1, channel 1, giving 0x01010101.
    static constexpr uint32_t kChannels[6] = {0, 1, 3, 0, 1, 2};
    *out = Replicate(kChannels[vertex < 6 ? vertex : 0]);
}

uint32_t UnifiedTarget::SystemValueSwizzleZ() {
    // Asking for the swizzle also records that the shader uses this system value; BeginShader
    // clears the mark.
    systemValueFlagZ = 1;
    return Replicate(2);
}

uint32_t UnifiedTarget::SystemValueSwizzleW() {
    systemValueFlagW = 1;
    return Replicate(3);
}

int32_t UnifiedTarget::ThreadIdSwizzle(uint32_t registerType) const {
    if (registerType == 83) return static_cast<int32_t>(Replicate(1));
    if (registerType == 84) return static_cast<int32_t>(Replicate(3));
    return static_cast<int32_t>(Replicate(0));
}

// The factor is two pi, so 0.25 becomes about 1.5708 on second-generation chips and stays 0.25 on
// the first.
float UnifiedTarget::ScaleTrigConstant(float x) const { return IsSecondGeneration() ? x * 6.2831855f : x; }

bool UnifiedTarget::IsOutputScaleAllowed(int32_t exponent, const IRInst* inst) const {
    const uint32_t f = RowFlags(inst);
    // A conditional select is refused a scale unless its row also has the two-source flag. Integer
    // results are refused next, and whatever remains is left to the base class, which also judges
    // the exponent.
    if ((f & kOpConditionalSelect) != 0 && (f & kOpTwoSourceWord) == 0) return false;
    if ((f & (kOpInteger | kOpFloatToInteger)) != 0) return false;
    return Target::IsOutputScaleAllowed(exponent, inst);
}

bool UnifiedTarget::AllowsOutputModifier(const IRInst* inst) const {
    return (RowFlags(inst) & (kOpInteger | kOpFloatToInteger)) == 0;
}

// Not the plain opposite of ExportsToRing: for a graph that is not a vertex shader both return
// false.
bool UnifiedTarget::VertexNotToRing(Compiler* compiler) const {
    const uint32_t graphFlags = compiler != nullptr && compiler->cfg != nullptr ? compiler->cfg->flags : 0u;
    return (graphFlags & kGraphKindVertex) != 0 && !ExportsToRing(compiler);
}

void UnifiedTarget::GetRegisterClassSizes(int32_t out[4], Compiler* compiler) {
    out[0] = GetGprCount(compiler);
    out[1] = 0;
    out[2] = GetClauseTempCount(compiler);
    out[3] = GetReservedRegCount(compiler);
}

// Classes are laid end to end after the general registers. With 4 clause temporaries, a driver
// limit of 200 and no tuning limit, there are 128 - 4 - 2 = 122 general registers, so the bases
// are 0, -1, 122 and 126. The -1 marks the empty class.
void UnifiedTarget::GetRegisterClassBases(int32_t out[4], Compiler* compiler) {
    const int32_t gprs = GetGprCount(compiler);
    out[0] = 0;
    out[1] = -1;
    out[2] = gprs;
    out[3] = gprs + GetClauseTempCount(compiler);
}

// The index starts at -1, so a shader that recorded nothing reports zero outputs.
uint32_t UnifiedTarget::GetOutputCount() const { return static_cast<uint32_t>(lastInterfaceIndex + 1); }

// The clause-temporary count comes from the driver's numeric options; it is
// kept within the register file so the general registers never go negative.
int32_t UnifiedTarget::GetClauseTempCount(Compiler* compiler) {
    // The word is made signed before clamping, so a value with the top bit set becomes negative
    // and ends up as 0.
    const int32_t requested = static_cast<int32_t>(InfoWord(compiler, kInfoClauseTemps));
    return std::clamp(requested, 0, static_cast<int32_t>(kMaxClauseTemps));
}

int32_t UnifiedTarget::GetGprCount(Compiler* compiler) {
    const uint32_t tuned = compiler != nullptr ? compiler->tuning[kTuningGprCount] : kNoTuningLimit;
    // A tuning limit, when set, is returned directly and the driver's limit is not consulted.
    if (tuned != kNoTuningLimit) return static_cast<int32_t>(tuned);
    const int32_t room =
        static_cast<int32_t>(kRegisterFileSize) - GetClauseTempCount(compiler) - GetReservedRegCount(compiler);
    const int32_t limit = static_cast<int32_t>(InfoWord(compiler, kInfoGprCount));
    // A program needs at least one general register.
    return std::max(1, std::min(room, limit));
}

// Answers by generation alone, independent of tuning and clause temporaries.
int32_t UnifiedTarget::GetGprCountB(Compiler*) { return IsSecondGeneration() || IsThirdGeneration() ? 128 : 0; }

int32_t UnifiedTarget::MapConstRegister(uint32_t kind, uint32_t flag, int32_t number, uint32_t mayFail,
                                        Compiler* compiler) {
    // The parameter kind is the constant's kind and hides the field of the same name. Float
    // constants keep their number unless flag is 1; everything else is mapped by the base class.
    if (kind == kConstKindFloat && flag != 1) return number;
    return Target::MapConstRegister(kind, flag, number, mayFail, compiler);
}

uint32_t UnifiedTarget::GetExportOpcode(Compiler* compiler) const {
    return ExportsToRing(compiler) ? Op(IROp::EXPORT_RING) : Op(IROp::EXPORT_V);
}

// The per-shader words start clean; the pending bits come from the
// second program's block.
void UnifiedTarget::BeginShader(Compiler* compiler) {
    for (uint32_t& w : pixelInputControl) w = 0;
    // Must follow the clearing loop, which would otherwise erase it.
    pixelInputControl[2] = 1; // provide Z
    exportCount = 0;
    usesMiscOutput = 0;
    systemValueFlagZ = 0;
    systemValueFlagW = 0;
    geometryMode = 0;
    geometryFlags = 0;
    vertexFetchMask = 0;
    clipDistanceMask = 0;
    cullDistanceMask = 0;
    for (uint32_t& w : pairBits) w = 0;
    // Drops the pointers to the previous shader's export instructions before new ones are
    // recorded.
    for (IRInst*& e : colorExports) e = nullptr;
    for (uint32_t& w : colorExportStats) w = 0;
    lastInterpolant = -1;
    lastInterfaceIndex = -1;
    // NextPendingBit then takes these bits one at a time, lowest first.
    pendingBits = ProgramTargetInfoWord(compiler, 1, kInfoPendingBits);
    Target::BeginShader(compiler);
}

// Word 290 names the linked-program mode; the highest set bit of 3, 2 and
// 1 decides.
void UnifiedTarget::ApplyTargetInfoFlags(CFGBase* graph, Compiler* compiler) {
    const uint32_t w = InfoWord(compiler, kInfoMergeFlags);
    // At most one mode is added, and the graph's other flags are kept. A word of 0xA has bits 3
    // and 1 set and selects mode B.
    if ((w & 0x8u) != 0)
        graph->flags |= kGraphLinkedModeB;
    else if ((w & 0x4u) != 0)
        graph->flags |= kGraphLinkedModeC;
    else if ((w & 0x2u) != 0)
        graph->flags |= kGraphLinkedModeA;
}

uint32_t UnifiedTarget::GetTargetInfoWord291(uint32_t program, Compiler* compiler) const {
    return ProgramTargetInfoWord(compiler, program, kInfoLinkedOffsetA);
}

uint32_t UnifiedTarget::GetTargetInfoWord292(uint32_t program, Compiler* compiler) const {
    return ProgramTargetInfoWord(compiler, program, kInfoLinkedOffsetB);
}

uint32_t UnifiedTarget::GetTargetInfoWord293(uint32_t program, Compiler* compiler) const {
    // The word is stored with a bias of 128, so 130 gives 2. The subtraction is unsigned and wraps
    // for smaller words.
    return ProgramTargetInfoWord(compiler, program, kInfoLinkedOffsetC) - 128u;
}

uint32_t UnifiedTarget::GetStackFlag() const { return IsSecondGeneration() || IsThirdGeneration() ? 4096 : 0; }

uint32_t UnifiedTarget::GetAddressLoadOpcode() const {
    // The integer form needs its own flag set and the register form's flag clear; every other
    // combination takes MOVA_GPR_INT.
    if ((flags & kFlagAddressLoadInt) != 0 && (flags & kFlagAddressLoadGpr) == 0) return Op(IROp::MOVA_INT);
    return Op(IROp::MOVA_GPR_INT);
}

} // namespace sc
