/*
 * Keeps one mutable descriptor per described opcode and uses it to set up new instructions, pick
 * their emitter and answer questions about the opcode. BuildOpInfoTable copies the static opcode
 * rows into the descriptors and has to run before GetOpInfo returns anything but null. Init then
 * fills an instruction, registers it with the program graph where needed and, for some opcodes,
 * rewrites the shared descriptor's class to suit the target, which later decides the branch EmitTo
 * takes. The TargetOp functions stand apart: they read the current target's own table on each call
 * and answer a default when it has no row.
 */
#include "sc/core/OpInfo.h"

#include "sc/asm/Assembler.h"
#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpcodeTable.h"
#include "sc/core/TargetQueries.h"

namespace sc {

namespace {

constexpr uint32_t kDescribedCount = kIROpCount - kFirstDescribedOp;

// The descriptors live for the whole process; the table is refilled from
// the built values before every compile.
OpInfo* Descriptors() {
    // Constructed once, on the first call, so flags start at 0 a single time and later rebuilds
    // see whatever earlier compiles left in them.
    static OpInfo descriptors[kDescribedCount];
    return descriptors;
}

// Indexed by the raw opcode, whereas the descriptor array is offset by kFirstDescribedOp.
OpInfo* gOpInfoTable[kIROpCount];

// Target flag-word bits the descriptors consult.
constexpr uint32_t kTargetDerivativeAsAlu = 0x200000;  // bit 21
constexpr uint32_t kTargetPredSetTwoInputs = 0x400000; // bit 22
constexpr uint32_t kTargetMemoryClassForms = 0x80000;  // bit 19

constexpr uint32_t kOptionVertexLoadsLive = 74;

// Without a compiler or target this yields 0, so every flag test in Init takes the branch for a
// clear bit.
uint32_t TargetFlagWord(Compiler* c) { return c != nullptr && c->target != nullptr ? c->target->TargetFlags() : 0; }

CFGBase* GraphOf(Compiler* c) { return c != nullptr ? c->cfg : nullptr; }

void AddRoot(Compiler* c, IRInst* inst) {
    if (CFGBase* g = GraphOf(c)) g->AddRootInst(inst);
}

// The destination count is narrowed to eight bits; the source count keeps its full width.
void SetCounts(IRInst* inst, int32_t d, int32_t s) {
    inst->dstCount = static_cast<int8_t>(d);
    inst->srcCount = s;
}

// Shared by both export kinds. Word 8 is masked rather than cleared: its upper 16 bits survive and
// only the lower half becomes 0.
void SetOutputWords(IRInst* inst) {
    for (uint32_t ch = 0; ch < 4; ++ch) inst->SetChannelWord(ch, 6, 0);
    inst->SetAreaWord(4, 55);
    inst->SetAreaWord(5, 0);
    inst->SetAreaWord(8, inst->AreaWord(8) & 0xFFFF0000u);
}

// Takes the record from the compiler's IR arena and sets every field by hand. It dereferences the
// compiler, so the texture kinds need a non-null one even though other kinds of Init accept null.
SamplerRecord* NewSamplerRecord(Compiler* c) {
    auto* rec = static_cast<SamplerRecord*>(c->irArena->Malloc(sizeof(SamplerRecord)));
    static constexpr uint16_t kDefaults[16] = {3, 3, 3, 7, 7, 3, 3, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 16; ++i) rec->fields[i] = kDefaults[i];
    rec->resourceKind = 0;
    return rec;
}

// Common start of the texture kinds. It sets one source, and callers with a different number must
// change srcCount after this call, or it would be overwritten.
void InitTextureBase(IRInst* inst, Compiler* c) {
    SetCounts(inst, 1, 1);
    inst->SetAreaWord(0, 0);
    inst->SetAreaWord(1, 0xFFFFFFFFu);
    inst->SetAreaWord(2, 0xFFFFFFFFu);
    inst->SetSampler(NewSamplerRecord(c));
    inst->SetAreaWord(5, kSwizzleIdentity);
    inst->SetOperandRegister(0, 0, 0);
    inst->SetOperandRegister(1, 0, 0);
}

} // namespace

// The opcode's row picks the case. Several cases also write opClass or flags of this descriptor,
// which all instructions of the opcode share, so the effect reaches beyond the instruction passed
// in. Graph registration is skipped when there is no compiler or graph.
void OpInfo::Init(IRInst* inst, Compiler* c) {
    const OpcodeRow& row = GetOpcodeRow(static_cast<uint32_t>(opcode));
    const uint32_t tflags = TargetFlagWord(c);
    constexpr uint32_t kPseudo = 0x8000 | 0x10000;
    switch (row.init) {
        case InitKind::None: break;
        case InitKind::D1S1: SetCounts(inst, 1, 1); break;
        case InitKind::D1S2: SetCounts(inst, 1, 2); break;
        case InitKind::D1S3: SetCounts(inst, 1, 3); break;
        case InitKind::D1S8: SetCounts(inst, 1, 8); break;
        case InitKind::VectorKill:
            SetCounts(inst, 1, 2);
            inst->OrFlags(16);
            inst->SetAreaWord(0, 0);
            AddRoot(c, inst);
            break;
        case InitKind::ScalarKill:
            SetCounts(inst, 1, 1);
            inst->OrFlags(16);
            AddRoot(c, inst);
            break;
        case InitKind::PredSet:
            // The class written here sticks to the descriptor until BuildOpInfoTable restores the
            // row's value. That is why the table is rebuilt before a compile that may use another
            // target: the one-source branch doesn't set a class and relies on the row's.
            if ((tflags & kTargetPredSetTwoInputs) != 0) {
                SetCounts(inst, 1, 2);
                opClass = 19;
            } else {
                SetCounts(inst, 1, 1);
            }
            break;
        case InitKind::PredSet64:
            SetCounts(inst, 1, 2);
            opClass = 19;
            break;
        case InitKind::Export:
            SetCounts(inst, 0, 1);
            inst->OrFlags(16 | 2);
            // Exports become roots only in graphs without kGraphGeometry; in the others the flags
            // are set but no root is added here.
            if (CFGBase* g = GraphOf(c); g != nullptr && (g->flags & kGraphGeometry) == 0) g->AddRootInst(inst);
            inst->SetDestSwizzleWord(0x01010101);
            SetOutputWords(inst);
            break;
        case InitKind::ExportRing:
            SetCounts(inst, 1, 1);
            inst->OrFlags(16 | 2);
            SetOutputWords(inst);
            if (CFGBase* g = GraphOf(c); g != nullptr && (g->flags & kGraphGeometry) == 0) g->AddRootInst(inst);
            break;
        case InitKind::LoadConst:
            SetCounts(inst, 1, 0);
            inst->OrFlags(kPseudo);
            inst->SetAreaWord(1, 0xFFFFFFFFu);
            inst->SetOperandRegister(0, 0, kRegTypeC);
            // Besides being initialised, the constant load is listed in the graph.
            if (CFGBase* g = GraphOf(c)) g->AddLoadConst(inst);
            break;
        case InitKind::LoadTemp:
            SetCounts(inst, 1, 0);
            inst->OrFlags(kPseudo);
            inst->SetOperandRegister(0, 0, 0);
            break;
        case InitKind::LoadInterp:
            SetCounts(inst, 1, 0);
            inst->OrFlags(kPseudo | 0x40);
            for (uint32_t ch = 0; ch < 4; ++ch) inst->SetChannelWord2(ch, 0, 6, 0);
            inst->SetAreaWord(4, 55);
            inst->SetAreaWord(5, 0);
            inst->SetAreaWord(8, 0);
            break;
        case InitKind::LoadVertex:
            SetCounts(inst, 1, 0);
            inst->OrFlags(kPseudo);
            inst->SetOperandRegister(0, 0, 29);
            inst->SetAreaWord(1, 0);
            inst->SetAreaWord(2, 0);
            // With this option on, vertex loads get the same 8 and 16 flags as comparisons and
            // fences, but are not added as roots.
            if (c != nullptr && c->OptFlag(kOptionVertexLoadsLive)) inst->OrFlags(8 | 16);
            break;
        case InitKind::LoopStart:
        case InitKind::WhileStart:
            SetCounts(inst, 1, 1);
            inst->OrFlags(16 | 8 | kPseudo);
            AddRoot(c, inst);
            break;
        case InitKind::Pseudo11:
            SetCounts(inst, 1, 1);
            inst->OrFlags(kPseudo);
            break;
        case InitKind::Pseudo12:
            SetCounts(inst, 1, 2);
            inst->OrFlags(kPseudo);
            break;
        case InitKind::Projection:
            SetCounts(inst, 1, 1);
            inst->OrFlags(kPseudo);
            // Clears only the low 16 bits of word 0 and keeps what the upper half held.
            inst->SetAreaWord(0, inst->AreaWord(0) & 0xFFFF0000u);
            break;
        case InitKind::Pseudo10:
            SetCounts(inst, 1, 0);
            inst->OrFlags(kPseudo);
            break;
        case InitKind::MemIndex:
            SetCounts(inst, 1, 0);
            inst->OrFlags(kPseudo);
            inst->SetOperandRegister(0, 0, kRegTypeSMI);
            break;
        case InitKind::Alloc:
            SetCounts(inst, 1, 0);
            inst->SetAreaWord(0, 0);
            inst->OrFlags(kPseudo);
            break;
        case InitKind::EntryExit:
            SetCounts(inst, 0, 0);
            inst->OrFlags(kPseudo);
            break;
        case InitKind::Control:
            SetCounts(inst, 0, 0);
            // Carries the same flag bits as LoopStart and WhileStart, but no root is registered
            // here.
            inst->OrFlags(8 | 16 | kPseudo);
            break;
        case InitKind::Cmp2:
            SetCounts(inst, 0, 2);
            inst->OrFlags(16 | 8);
            AddRoot(c, inst);
            break;
        case InitKind::Cmp1D:
            SetCounts(inst, 0, 1);
            inst->OrFlags(16 | 8);
            AddRoot(c, inst);
            break;
        case InitKind::Cmp1S:
            SetCounts(inst, 0, 1);
            // Differs from Cmp1D only in the added pseudo flags.
            inst->OrFlags(kPseudo | 16 | 8);
            AddRoot(c, inst);
            break;
        case InitKind::Phi:
            SetCounts(inst, 1, 0);
            inst->OrFlags(kPseudo);
            inst->SetAreaWord(2, 0);
            // A phi starts with no sources; the graph's counter goes up once per Init call, so
            // initialising the same phi twice would count it twice.
            if (CFGBase* g = GraphOf(c)) ++g->phiCount;
            break;
        case InitKind::D1S0: SetCounts(inst, 1, 0); break;
        case InitKind::Fence:
            SetCounts(inst, 1, 0);
            inst->OrFlags(8 | 16);
            AddRoot(c, inst);
            break;
        case InitKind::Mix:
            SetCounts(inst, 1, 0);
            inst->OrFlags(kPseudo);
            inst->SetAreaWord(0, 0);
            // Slots 1 to 4 start as kSwizzleNone; slot 0 is not touched.
            for (uint32_t k = 1; k <= 4; ++k) inst->SetSwizzleWord(k, kSwizzleNone);
            break;
        case InitKind::VertexFetch:
            SetCounts(inst, 1, 1);
            inst->SetAreaWord(3, 0);
            inst->SetAreaWord(4, 0);
            inst->SetAreaWord(5, kSwizzleIdentity);
            inst->SetAreaWord(7, 0xFFFFFFFFu);
            if (CFGBase* g = GraphOf(c)) g->AddVertexFetch(inst);
            inst->SetOperandRegister(0, 0, 0);
            inst->ops[1].type = kRegTypeSI;
            inst->SetDestSwizzleWord(0);
            break;
        case InitKind::Derivative:
            // Gained at run time: a rebuild ORs flags and so keeps this bit, and only
            // ResetOpInfoForTests removes it.
            flags |= kOpNeedsNeighbours;
            // Two shapes of the same opcode. With the target bit set it becomes a class 19
            // instruction with two sources, emitted through EmitInst; otherwise it keeps the row's
            // class, takes one source and needs an identity swizzle in word 5, as the texture
            // kinds do.
            if ((tflags & kTargetDerivativeAsAlu) != 0) {
                SetCounts(inst, 1, 2);
                opClass = 19;
            } else {
                SetCounts(inst, 1, 1);
                inst->SetAreaWord(5, kSwizzleIdentity);
            }
            break;
        case InitKind::Load:
            SetCounts(inst, 1, 2);
            inst->SetAreaWord(6, 0);
            inst->SetAreaWord(9, kSwizzleIdentity);
            // The flag is tested first, so a target with both properties gets class 42
            // (EmitOpClass42), not 43 (EmitMemoryRead). With neither, the row's class stays.
            if ((tflags & kTargetMemoryClassForms) != 0)
                opClass = 42;
            else if (c != nullptr && c->target != nullptr && c->target->IsSecondGenerationB())
                opClass = 43;
            break;
        case InitKind::Store:
            SetCounts(inst, 1, 2);
            inst->SetAreaWord(6, 0);
            // Class 40 sends the store to EmitOpClass40; without the bit the row's class decides.
            if ((tflags & kTargetMemoryClassForms) != 0) opClass = 40;
            break;
        case InitKind::CbLoad:
            SetCounts(inst, 1, 2);
            inst->SetAreaWord(6, 0);
            inst->SetAreaWord(9, kSwizzleIdentity);
            break;
        case InitKind::Texture:
            InitTextureBase(inst, c);
            if (opcode == static_cast<int32_t>(IROp::FETCHTEXTUREMAPKILL)) inst->OrFlags(8);
            break;
        case InitKind::TextureCa:
            InitTextureBase(inst, c);
            inst->srcCount = 2;
            break;
        case InitKind::TextureLCa:
            InitTextureBase(inst, c);
            // Adds to the base count of 1, giving 2, the same as TextureCa.
            inst->srcCount += 1;
            break;
        case InitKind::TextureInfo:
            InitTextureBase(inst, c);
            inst->srcCount = 0;
            break;
        case InitKind::TextureGrad:
            InitTextureBase(inst, c);
            inst->srcCount = 3;
            break;
        case InitKind::TextureGradCa:
            InitTextureBase(inst, c);
            inst->srcCount = 4;
            break;
    }
}

// The trait queries read the static opcode row, not the descriptor, so nothing Init changes can
// alter their answers.
bool OpInfo::IsMaskCompare() const { return (GetOpcodeRow(static_cast<uint32_t>(opcode)).traits & kMaskCompare) != 0; }
bool OpInfo::IsSetCompare() const { return (GetOpcodeRow(static_cast<uint32_t>(opcode)).traits & kSetCompare) != 0; }
// Base answers for opcodes without special handling: no rewrite, no folding, and a peephole result
// of 4 with the changed and run-again bits clear.
bool OpInfo::PreRewriteHook(IRInst*, Compiler*) { return false; }
bool OpInfo::FoldConstants(IRInst*, Compiler*) { return false; }
uint32_t OpInfo::Peephole(IRInst*, int32_t, IRInst*, Compiler*) { return 4; }
uint32_t OpInfo::ExtraCoordinateMask() const { return GetOpcodeRow(static_cast<uint32_t>(opcode)).extraCoordinateMask; }
bool OpInfo::IsMovaRound() const { return (GetOpcodeRow(static_cast<uint32_t>(opcode)).traits & kMovaRound) != 0; }
bool OpInfo::IsCaSample() const { return (GetOpcodeRow(static_cast<uint32_t>(opcode)).traits & kCaSample) != 0; }

// Must agree with the source counts Init assigns: 3 or 4 for the gradient kinds, 0 for SAMPLEINFO,
// 2 for samples with the extra input and 1 otherwise.
int32_t OpInfo::TextureInputs() const {
    if (opClass == 36) return opcode == static_cast<int32_t>(IROp::SAMPLE_G_CA) ? 4 : 3;
    if (opcode == static_cast<int32_t>(IROp::SAMPLEINFO)) return 0;
    return IsCaSample() ? 2 : 1;
}

// Runs EmitTo through the general Assembler type, for callers that don't know the concrete one.
void OpInfo::Emit(IRInst* inst, Assembler* a, uint32_t flag, Compiler* c) const { EmitTo(inst, a, flag, c); }

// EmitTo calls this after emitting classes 20, 36 and 37; without a graph nothing is recorded.
void OpInfo::RecordTextureResource(IRInst* inst, Compiler* c) {
    if (c != nullptr && c->cfg != nullptr) c->cfg->RecordResourceUsage(inst);
}

uint32_t OpInfo::ChannelClass(const IRInst* inst, Compiler* c) const {
    // Only classes 0 and 15 (outside the texture classes) depend on the
    // target's row: the others answer without looking it up.
    if (channelClass != 0 && channelClass != 15) return static_cast<uint32_t>(channelClass);
    // Class 15 never leaves this function: on a texture class it becomes 9, and elsewhere it is
    // treated like 0. For example, 15 with opClass 36 gives 9, while 15 with opClass 19 gives 1 or
    // 0 from the target's row.
    if (channelClass == 15 && (opClass == 20 || opClass == 36 || opClass == 37)) return 9;
    return TargetOpIsScalarOnly(inst->Opcode(), c) ? 1 : 0;
}

// Plain assignment of opClass and channelClass undoes what Init changed for the previous target.
// Opcodes below kFirstDescribedOp get null; the first described one maps to descriptor 0.
void BuildOpInfoTable() {
    OpInfo* d = Descriptors();
    for (uint32_t i = 0; i < kFirstDescribedOp; ++i) gOpInfoTable[i] = nullptr;
    for (uint32_t op = kFirstDescribedOp; op < kIROpCount; ++op) {
        const OpcodeRow& row = GetOpcodeRow(op);
        OpInfo& info = d[op - kFirstDescribedOp];
        info.opClass = row.opClass;
        info.opcode = static_cast<int32_t>(op);
        info.channelClass = row.channelClass;
        info.name = row.descriptorName;
        info.flags |= row.flags;
        gOpInfoTable[op] = &info;
    }
}

// Flags must be cleared before the rebuild, since the rebuild only ORs the row's bits in.
void ResetOpInfoForTests() {
    OpInfo* d = Descriptors();
    for (uint32_t i = 0; i < kDescribedCount; ++i) d[i].flags = 0;
    BuildOpInfoTable();
}

// Also null for a described opcode until the table has been built.
OpInfo* GetOpInfo(uint32_t opcode) { return opcode < kIROpCount ? gOpInfoTable[opcode] : nullptr; }

// On failure the cursor keeps its old value. The first link that is not an accepted log, negates
// operand 1 or has a clamp ends the search, even if an earlier definition would match. A null
// compiler accepts LOG_IEEE too.
bool FindLogWritingChannel(IRInst** cursor, uint32_t channel, Compiler* compiler) {
    const bool ieeeToo = compiler == nullptr || !compiler->BlocksModifierFolding();
    IRInst* inst = *cursor;
    // Each step moves to an earlier definition; the bound only guards
    // against a malformed chain that loops.
    uint64_t steps = compiler != nullptr ? static_cast<uint64_t>(compiler->instructionIdCounter) + 1 : 1u << 20;
    for (; inst != nullptr && steps > 0; --steps) {
        uint32_t op = inst->Opcode();
        bool isLog = op == Op(IROp::LOG_CLAMP) || (ieeeToo && op == Op(IROp::LOG_IEEE));
        if (!isLog || inst->GetNeg(1) || inst->clamp != 0) return false;
        uint32_t mask = inst->GetDestSwizzleWord();
        // A byte of 01 marks a channel left unwritten and 00 the written one. For channel 2 the
        // cleared byte is 0x00FF0000, so the mask must equal 0x01000101.
        uint32_t only = 0x01010101u & ~(0xFFu << (8 * channel));
        if (channel < 4 && mask == only) {
            *cursor = inst;
            return true;
        }
        if (!inst->TestFlagBit(kFlagPriorValue) || inst->srcCount <= 0) return false;
        // Operand 0 is the destination, so index srcCount is the last source, which holds the
        // prior value when the flag is set.
        inst = inst->GetParm(static_cast<uint32_t>(inst->srcCount));
    }
    return false;
}

namespace {

const OpTableRow* TargetRow(uint32_t opcode, Compiler* c) { return TargetOpRow(opcode, c); }

// Takes a bit number, not a mask: bit 3 here equals mask 0x8 in TargetOpTestFlags. A missing row
// answers false.
bool RowBit(uint32_t opcode, Compiler* c, uint32_t bit) {
    const OpTableRow* row = TargetRow(opcode, c);
    return row != nullptr && (row->flags >> bit & 1u) != 0;
}

} // namespace

bool TargetOpIsCommutative(uint32_t opcode, Compiler* c) { return RowBit(opcode, c, 0); }
bool TargetOpIsScalarOnly(uint32_t opcode, Compiler* c) { return RowBit(opcode, c, 2); }
bool TargetOpFlag3(uint32_t opcode, Compiler* c) { return RowBit(opcode, c, 3); }
bool TargetOpIsCrossChannel(uint32_t opcode, Compiler* c) { return RowBit(opcode, c, 6); }
bool TargetOpIsWholeVector(uint32_t opcode, Compiler* c) { return RowBit(opcode, c, 7); }
bool TargetOpReplicatesResult(uint32_t opcode, Compiler* c) { return RowBit(opcode, c, 8); }
bool TargetOpHasFixedChannels(uint32_t opcode, Compiler* c) { return RowBit(opcode, c, 9); }
bool TargetOpFlag10(uint32_t opcode, Compiler* c) { return RowBit(opcode, c, 10); }
bool TargetOpFlag12(uint32_t opcode, Compiler* c) { return RowBit(opcode, c, 12); }
bool TargetOpFlag13(uint32_t opcode, Compiler* c) { return RowBit(opcode, c, 13); }
// A result of 0 can mean either no row or a row whose twin is 0.
uint32_t TargetOpAltOpcode(uint32_t opcode, Compiler* c) {
    const OpTableRow* row = TargetRow(opcode, c);
    return row != nullptr ? row->twin : 0;
}
// The default is -1 here, so 0 remains usable as a hardware opcode.
int32_t TargetOpHwOpcode(uint32_t opcode, Compiler* c) {
    const OpTableRow* row = TargetRow(opcode, c);
    return row != nullptr ? row->hwOpcode : -1;
}

} // namespace sc
