// The per-instruction step of the five-slot lowering (LowerInst): what one
// instruction needs so that some group can read its sources. Exports read
// no constant file; an index projection does not read another; the
// constant-cache reads of one instruction fit the chip's locks and its
// index reads go through one index value; memory addresses read one
// component of a constant; fetches and three-source operations carry no
// source modifiers they cannot apply; a clamped fetch becomes the fetch and
// a clamping move; fetches read index and special registers through
// copies; a streamed-out vertex export reads its value unswizzled; and an
// ALU instruction whose own reads could not fit an empty group has one
// constant source copied or is split per channel. Each copy is
// InsertSourceCopy's; equal copies in one block are shared.

#include <new>

#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"
#include "sc/core/TargetInfoQueries.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/sched/BundleMachineModel.h"
#include "sc/sched/InstGroups.h"
#include "sc/sched/SchedUtil.h"

namespace sc {

using namespace sched;

namespace {

constexpr int32_t kOpClassLoopIndex = 3;
constexpr int32_t kOpClassExportRing = 14;
constexpr int32_t kOpClassExport = 18;
constexpr int32_t kOpClassProjection = 27;
constexpr int32_t kOpClassMix = 24;
constexpr int32_t kOpClassVertexFetch = 38;
constexpr int32_t kOpClassFirstMemory = 39;
constexpr int32_t kOpClassLastMemory = 43;
constexpr int32_t kOpClassMemoryRead = 43;
constexpr int32_t kOpClassDataShareLoad = 48;
constexpr int32_t kOpClassDataShareStore = 49;
constexpr uint32_t kRowTransOnly = 0x4;
constexpr uint32_t kSlotWordPlain = 0;
// Constant-file sources one trans or kind-10 operation may read at once.
constexpr uint32_t kConstantSourcesKept = 2;
constexpr uint32_t kMaxLocks = 4;
// Address selectors a memory operation reads as they are: x in every
// channel, or x alone.
constexpr uint32_t kSelectorAllX = 0x00000000u;
constexpr uint32_t kSelectorOnlyX = 0x04040400u;

bool IsExport(const IRInst* inst) {
    const int32_t c = inst->OpClass();
    return c == kOpClassExport || c == kOpClassExportRing;
}

uint32_t Inputs(const IRInst* inst) {
    const int32_t n = inst->NumInputs();
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

// The register type source k is defined as: its definition's destination
// type, or its own without a definition.
uint32_t DefinedType(const IRInst* inst, uint32_t k) {
    const IROperand* o = inst->GetOperand(k);
    if (o == nullptr) return kRegTypeNone;
    return o->def != nullptr ? o->def->GetOperand(0)->type : o->type;
}

bool IsSpecialRegister(uint32_t type) { return type == kRegTypeSR || type == kRegTypeSBI; }

// Source k reads the constant file, directly or as the first input of a
// MIX.
bool ReadsConstantFile(const IRInst* inst, uint32_t k) {
    if (inst->IsConstantSource(k)) return true;
    const IRInst* def = inst->GetParm(k);
    return def != nullptr && def->OpClass() == kOpClassMix && def->IsConstantSource(1);
}

// Two reads through an index register use one index value with one
// selector.
bool SameIndexRead(const IRInst* a, const IRInst* b) {
    return a != nullptr && b != nullptr && a->GetParm(1) == b->GetParm(1) &&
           a->GetSwizzleWord(1) == b->GetSwizzleWord(1);
}

// A copy of an instruction into the block before `before`, with use lists
// of its own.
IRInst* CloneBefore(IRInst* of, IRInst* before, Compiler* compiler) {
    const bool keep = UseLists(compiler);
    IRInst* copy = of->Clone(compiler, false);
    copy->useList = keep && compiler->phaseArena != nullptr ? GrowArray::Create(compiler->phaseArena) : nullptr;
    if (keep) copy->AddUsesToDefs(compiler->cfg);
    static_cast<Block*>(before->block)->InsertInstBefore(before, copy);
    return copy;
}

// Source 1 of an export read through a move that applies its swizzle and
// modifiers; the export reads the move's channels as they are.
void CopyWithSwizzle(IRInst* inst, Compiler* compiler) {
    const bool keep = UseLists(compiler);
    const IROperand source = *inst->GetOperand(1);
    const uint32_t used = Swizzle::UsedChannelsMask(source.selector);
    IRInst* copy = IRInst::Create(IROp::MOV_V, compiler);
    copy->GetOperand(0)->type = kRegTypeR;
    copy->GetOperand(0)->number = static_cast<int32_t>(copy->Id());
    copy->SetDestSwizzleWord(used);
    IROperand* read = copy->SetOperandRecord(1, source, compiler);
    read->def = nullptr;
    copy->SetParm(1, source.def, keep, compiler);
    if (inst->TestFlagBit(kFlagPinned)) copy->SetFlagBit(kFlagPinned);
    static_cast<Block*>(inst->block)->InsertInstBefore(inst, copy);
    inst->SetNeg(1, false);
    inst->SetAbs(1, false);
    inst->SetSwizzleWord(1, WriteMask::ToIdentitySwizzle(used));
    inst->SetParm(1, copy, keep, compiler);
    IROperand* o = inst->GetOperand(1);
    o->reg = nullptr;
    o->number = copy->GetOperand(0)->number;
    o->type = kRegTypeR;
}

// The third and later constant-file sources of inst get copies.
void CopyConstantSourcesAfterTwo(BundleMachineModel* model, IRInst* inst) {
    uint32_t seen = 0;
    const uint32_t inputs = Inputs(inst);
    for (uint32_t k = 1; k <= inputs; ++k) {
        if (!inst->IsConstantSource(k)) continue;
        if (++seen > kConstantSourcesKept) model->InsertSourceCopy(inst, k);
    }
}

} // namespace

void BundleMachineModel::LowerConstantAndIndexReads(IRInst* inst) {
    // A lock table of this instruction alone: its constant-cache reads must
    // fit the chip's free locks together. Set up at the first such read
    // (most instructions have none).
    bool locksSet = false;
    int32_t lockCount = 0;
    int32_t buffers[kMaxLocks];
    int32_t starts[kMaxLocks];
    int32_t sizes[kMaxLocks];

    uint32_t property = inst->GetRegTypeProperty(0);
    const IRInst* indexDef = nullptr;
    const uint32_t inputs = Inputs(inst);
    if (IsRegKind2(property)) {
        for (uint32_t k = inputs + 1; k <= inst->SourceCount() && indexDef == nullptr; ++k) {
            const IRInst* d = inst->GetParm(k);
            if (d != nullptr && d->IsProjectionOfIndexType()) indexDef = d;
        }
    }
    for (uint32_t k = 1; k <= inputs; ++k) {
        IRInst* def = inst->GetParm(k);
        if (def != nullptr && def->IsProjectionType73()) {
            // A constant read of another block is read again here.
            if (def->block != inst->block && inst->block != nullptr) {
                def = CloneBefore(def, inst, compiler);
                Rebind(inst, k, def, compiler);
            }
            const IRInst* buffer = def->GetParm(1);
            const int32_t bufferNumber = buffer != nullptr ? buffer->GetOperand(0)->number : def->GetOperand(1)->number;
            if (!locksSet) {
                locksSet = true;
                lockCount = target != nullptr ? static_cast<int32_t>(target->GetSchedParamA()) : 0;
                if (lockCount > static_cast<int32_t>(kMaxLocks)) lockCount = kMaxLocks;
                for (uint32_t l = 0; l < kMaxLocks; ++l) {
                    buffers[l] = -1;
                    starts[l] = 0;
                    sizes[l] = 0;
                }
            }
            if (!CheckConstantCacheLock(bufferNumber, def->GetValueNumber(0), lockCount, buffers, starts, sizes))
                InsertSourceCopy(inst, k);
        }
        const uint32_t p = inst->GetRegTypeProperty(k);
        bool copied = false;
        if (p != 0 && property != 0) {
            if (p != property || (indexDef != nullptr && !SameIndexRead(inst->GetParm(k), indexDef))) {
                InsertSourceCopy(inst, k);
                copied = true;
            }
        }
        // Only a copy changes what source k reads.
        const uint32_t now = copied ? inst->GetRegTypeProperty(k) : p;
        if (now != 0) {
            property = now;
            indexDef = inst->GetParm(k);
        }
    }
    // A constant-cache value as the prior value: a copy holds the channels
    // it supplies.
    if (HasPriorValue(inst) && DefinedType(inst, inst->SourceCount()) == kRegTypeKC)
        InsertSourceCopy(inst, inst->SourceCount());
}

IRInst* BundleMachineModel::SplitClampedFetch(IRInst* inst) {
    const bool keep = UseLists(compiler);
    Block* block = static_cast<Block*>(inst->block);
    const bool fixedOutput = inst->TestFlagBit(kFlagFixedOutput);
    const bool prior = HasPriorValue(inst);
    const IROperand priorValue = prior ? *inst->GetOperand(inst->SourceCount()) : MakeEmptyOperand();

    // The fetch, unclamped and without the prior value, where the
    // instruction stood; it keeps the instruction's id.
    IRInst* fetch = inst->Clone(compiler, true);
    fetch->useList = keep && compiler->phaseArena != nullptr ? GrowArray::Create(compiler->phaseArena) : nullptr;
    fetch->useCount = static_cast<int32_t>(compiler->cfg != nullptr ? compiler->cfg->useCountBase : 0);
    fetch->clamp = 0;
    if (prior) {
        fetch->ResetOperand(fetch->SourceCount());
        --fetch->srcCount;
        fetch->ClearFlagBit(kFlagPriorValue);
    }
    if (keep) {
        inst->ClearUses(compiler->cfg);
        fetch->AddUsesToDefs(compiler->cfg);
    }
    if (block != nullptr) block->InsertInstBefore(inst, fetch);

    // The instruction becomes the clamping move its readers now read: a new
    // temporary of the same type and mask, in the same place, with the
    // same readers.
    DListNode* prev = inst->prev;
    DListNode* next = inst->next;
    GrowArray* useList = inst->useList;
    const int32_t useCount = inst->useCount;
    const uint32_t flags[2] = {inst->flagWords[0], inst->flagWords[1]};
    const IROperand dest = *inst->GetOperand(0);
    const uint8_t clamp = inst->clamp;
    new (inst) IRInst(Op(IROp::MOV_V), compiler);
    inst->prev = prev;
    inst->next = next;
    inst->block = block;
    inst->useList = useList;
    inst->useCount = useCount;
    inst->flagWords[0] = flags[0];
    inst->flagWords[1] = flags[1];
    inst->ClearFlagBit(kFlagPriorValue);
    inst->clamp = clamp;
    *inst->GetOperand(0) = dest;
    if (fixedOutput) {
        // The output keeps its binding in the move; the fetch writes a new
        // temporary instead, so the output receives the clamped value.
        fetch->GetOperand(0)->reg = nullptr;
        fetch->GetOperand(0)->type = kRegTypeR;
        fetch->GetOperand(0)->number = static_cast<int32_t>(fetch->Id());
        fetch->ClearFlagBit(kFlagFixedOutput);
        fetch->ClearFlagBit(kFlagGivenRegister);
    } else {
        inst->GetOperand(0)->reg = nullptr;
        inst->GetOperand(0)->number = static_cast<int32_t>(inst->Id());
    }
    IROperand* read = inst->SetOperandRecord(1, MakeEmptyOperand(), compiler);
    read->selector = WriteMask::ToIdentitySwizzle(dest.selector);
    inst->SetParm(1, fetch, keep, compiler);
    inst->GetOperand(1)->number = fetch->GetOperand(0)->number;
    inst->GetOperand(1)->type = fetch->GetOperand(0)->type;
    if (prior) inst->SetPriorValueFromOperand(priorValue, keep, compiler);
    return fetch;
}

void BundleMachineModel::FitOwnReads(IRInst* inst) {
    const uint32_t word = TargetOpWord12(inst->Opcode(), compiler);
    const uint32_t written = WrittenChannelCount(inst->GetDestSwizzleWord());
    const bool halves = target != nullptr && target->IsKind10();
    // One channel of a plain operation reads at most three sources: that
    // fits the read ports unless constants come in halves.
    if (word == kSlotWordPlain && written <= 1 && !halves) return;
    if (ReadsFitAlone(inst)) return;
    if (word != kSlotWordPlain || written <= 1) {
        const bool dot8 = IsOp(inst, IROp::DOT4_8S) || IsOp(inst, IROp::DOT4IEEE_8S);
        const uint32_t last = dot8 ? 2 : Inputs(inst);
        for (uint32_t k = 1; k <= last; ++k) {
            if (!ReadsConstantFile(inst, k)) continue;
            if (!dot8) {
                InsertSourceCopy(inst, k);
                return;
            }
            // The same factor of the other pairs, when it reads the same
            // value, shares the copy.
            uint32_t sources[4] = {k, 0, 0, 0};
            uint32_t count = 1;
            for (uint32_t p = 1; p < 4; ++p)
                if (inst->GetParm(k + 2 * p) == inst->GetParm(k)) sources[count++] = k + 2 * p;
            CopySources(inst, sources, count, false);
            return;
        }
        return;
    }
    if (halves) CopyConstantSourcesAfterTwo(this, inst);
    SplitByChannel(inst);
}

void BundleMachineModel::LowerInst(IRInst* inst) {
    const int32_t cls = inst->OpClass();

    // 1. Exports read no constant file; a COLOR+FOG value exported whole
    // takes the export's swizzle itself.
    if (IsExport(inst)) {
        if (inst->IsConstantSource(1)) InsertSourceCopy(inst, 1);
        IRInst* value = inst->GetParm(1);
        const uint32_t swizzle = inst->GetSwizzleWord(1);
        if (value != nullptr && (IsOp(value, IROp::COLOR_FOG) || IsOp(value, IROp::COLOR_FOG_2)) &&
            TargetInfoWord22Set(compiler) && inst->NumWrittenChannels() == 4 &&
            !Swizzle::Compatible(swizzle, Swizzle::kIdentity)) {
            value->SetSwizzleWord(1, Swizzle::Compose(value->GetSwizzleWord(1), swizzle));
            value->SetDestSwizzleWord(WriteMask::kAllWritten);
            inst->SetSwizzleWord(1, Swizzle::kIdentity);
        }
    }

    // 2. An index projection reads its index from a register.
    if (inst->IsProjectionOfIndexType()) {
        const IRInst* index = inst->GetParm(1);
        if (index != nullptr && index->IsProjectionOfIndexType()) InsertSourceCopy(inst, 1);
    }

    // 3. Constant-cache locks and index reads of the instruction.
    if (cls != kOpClassProjection && cls != kOpClassLoopIndex) LowerConstantAndIndexReads(inst);

    // 4. A memory address from the constant file reads its x.
    if (cls >= kOpClassFirstMemory && cls <= kOpClassLastMemory && inst->GetOperand(2) != nullptr &&
        inst->IsConstantSource(2)) {
        const uint32_t address = inst->GetSwizzleWord(2);
        const bool cbLoad = IsOp(inst, IROp::CB_LOAD);
        if (cbLoad ? !Swizzle::IsReplicate(address) : address != kSelectorAllX && address != kSelectorOnlyX)
            inst->SetSwizzleWord(2, kSelectorAllX);
    }

    // 5. A store writes its value unswizzled.
    if (IsOp(inst, IROp::STORE) && !Swizzle::Compatible(inst->GetSwizzleWord(1), Swizzle::kIdentity))
        InsertSourceCopy(inst, 1);

    // 6. Modifiers three-source operations and fetches cannot apply, and
    // constant-file reads of fetches.
    const bool fetch = inst->IsFetchOrMemoryClass();
    if ((inst->NumInputs() >= 3 || fetch) && !IsOp(inst, IROp::IR_PHI_NODE)) {
        const uint32_t inputs = Inputs(inst);
        const bool alu = inst->IsAluClass();
        for (uint32_t k = 1; k <= inputs; ++k) {
            const IROperand* source = inst->GetOperand(k);
            if (source == nullptr) continue;
            if (alu) {
                // GetAbs(k) of an instruction that is no phi.
                if ((source->modifiers & kModAbs) != 0) InsertSourceCopy(inst, k);
                continue;
            }
            if (!fetch) continue;
            if (inst->HasNegOrAbs(k)) {
                InsertSourceCopy(inst, k);
                continue;
            }
            if (!inst->IsConstantSource(k)) continue;
            // A known constant address of a load or store is read directly.
            const IRInst* def = inst->GetParm(k);
            const bool knownAddress = k == 2 && (IsLoadInst(inst) || inst->IsStoreClass()) && def != nullptr &&
                                      def->IsLiteralConst() && def->HasLiteralChannel(0);
            if (!knownAddress) InsertSourceCopy(inst, k);
        }
    }

    // 7. A fetch cannot clamp: a move after it does.
    if (fetch && inst->clamp != 0) inst = SplitClampedFetch(inst);

    // 8. Fetches read index registers through copies.
    const int32_t fetchClass = inst->OpClass();
    if ((fetchClass == kOpClassVertexFetch || fetchClass == kOpClassMemoryRead || fetchClass == kOpClassDataShareLoad ||
         fetchClass == kOpClassDataShareStore) &&
        DefinedType(inst, 1) == kRegTypeTBI)
        InsertSourceCopy(inst, 1);

    // 9. A streamed-out vertex export reads its value as the stream does:
    // a copy performs the swizzle and the export reads it in place.
    if (compiler->cfg != nullptr && (compiler->cfg->flags & kGraphKindVertex) != 0 && IsExport(inst) &&
        !Swizzle::IsIdentity(inst->GetSwizzleWord(1)) && StreamsOut(inst))
        CopyWithSwizzle(inst, compiler);

    // 10. Outside the ALU, special and sampler-index registers come
    // through copies (a prior value too, unless the instruction writes SR).
    const int32_t c = inst->OpClass();
    if (!inst->IsAluClass() && c != kOpClassDataShareLoad && c != kOpClassDataShareStore) {
        const uint32_t inputs = Inputs(inst);
        for (uint32_t k = 1; k <= inputs; ++k)
            if (inst->GetOperand(k) != nullptr && IsSpecialRegister(DefinedType(inst, k))) InsertSourceCopy(inst, k);
        if (HasPriorValue(inst) && IsSpecialRegister(DefinedType(inst, inst->SourceCount())) &&
            inst->GetOperand(0)->type != kRegTypeSR)
            InsertSourceCopy(inst, inst->SourceCount());
    }

    // 11. Reads that do not fit even an empty group.
    if (inst->IsAluClass()) FitOwnReads(inst);

    // 12. A trans-only operation reads at most two constant-file sources.
    if (TargetOpTestFlags(inst->Opcode(), compiler, kRowTransOnly) && inst->NumInputs() >= 3)
        CopyConstantSourcesAfterTwo(this, inst);
}

} // namespace sc
