// Clause forming: the program start, the per-block hook, the walk over each
// block's instruction groups (the scheduler's issue groups) that decides
// where ALU, texture and vertex clauses begin and end, the dispatch of one
// instruction to its encoder, and the closing of a clause with its CF word,
// where consecutive ALU clauses with agreeing constant windows are merged
// into one word.

#include <cstring>

#include "sc/asm/AllocatedRegisters.h"
#include "sc/asm/ClauseAssembler.h"
#include "sc/codec/IsaFieldCodec.h"
#include "sc/core/Compiler.h"
#include "sc/core/DList.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpInfo.h"
#include "sc/core/TargetQueries.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"

namespace sc {

using tevcl::IsaField;

namespace {

constexpr uint32_t kTypeLds = 86;
// Both ALU limits count real words and groups, while clauseWords, clauseCount and the CF count
// field hold one less, so every comparison below adds the difference back.
constexpr uint32_t kAluClauseWordLimit = 128;
constexpr uint32_t kAluClauseGroupLimit = 32;
constexpr uint32_t kTexClauseEntryLimit = 8;
// CF_INST values.
constexpr uint32_t kCfAlu = 8;
constexpr uint32_t kCfAluPushBefore = 9;
constexpr uint32_t kCfTex = 1;
constexpr uint32_t kCfVtx = 2;
constexpr uint32_t kCfVtxTc = 3;
constexpr uint32_t kCfCut = 23;
constexpr uint32_t kCfCallFetchShader = 19;
// ALU opcodes of hand-built words.
constexpr uint32_t kAluMov = 25;
constexpr uint32_t kSelZero = 248;
constexpr uint32_t kSelOne = 249;

// Instruction flags.
constexpr uint32_t kFlagOutsideAlu = 16; // 0x10000: handled outside the ALU path
constexpr uint32_t kFlagNeverSkipped = 29;
// Unlike the bit numbers above, this and the next constant are masks tested directly against
// flagWords[0]: this one is bits 19 and 25, kFlagsKeepMove is bits 10 and 29.
constexpr uint32_t kFlagsNoPredicate = 0x2080000;
constexpr uint32_t kFlagsKeepMove = 0x20000400;
constexpr uint32_t kOptionValidPixel = 73;
constexpr uint32_t kOptionTrimRestore = 81;
constexpr uint32_t kOptionSplitMarked = 87;
constexpr uint32_t kOptionMergeClauses = 92;
constexpr uint32_t kOptionConstLoadAsTex = 94;
constexpr uint32_t kOptionInitVertexInputs = 103;

bool InBlock(const IRInst* inst) { return inst->TestFlagBit(kFlagInBlock); }
bool Continues(const IRInst* inst) { return inst->TestFlagBit(kFlagGroupedWithNext); }

// The node after the last member of the group that starts at g (the
// list's end when the group is the last).
DListNode* GroupEnd(IRInst* g, const DList* list) {
    // With A and B flagged as grouped with the next and C not, the walk stops on C and returns the
    // node after it. A list that runs out while the flag is still set yields the list's end, so
    // callers can use the result as an exclusive bound.
    DListNode* n = g;
    while (n != list->End() && static_cast<IRInst*>(n)->TestFlagBit(kFlagGroupedWithNext)) n = n->next;
    return n != list->End() ? n->next : n;
}

// Bits outside 0 to 127 are dropped silently, which keeps the four-word sets in bounds. Bit 37,
// for example, lands in word 1 as bit 5.
void SetBit(uint32_t* set, int32_t bit) {
    if (bit >= 0 && bit < 128) set[bit / 32] |= 1u << (bit % 32);
}

} // namespace

void ClauseAssembler::ClearGroup() {
    slotMask = 0;
    transNeedsFill = 0;
    std::memset(groupWords, 0, sizeof(groupWords));
}

// Mode 0 marks a window as unused. TryMergeAluClause relies on that and ignores the bank and start
// of such a window.
void ClauseAssembler::ClearWindows() {
    for (uint32_t w = 0; w < 2; ++w) kcacheBank[w] = kcacheStart[w] = kcacheMode[w] = 0;
}

void ClauseAssembler::BeginProgram() {
    aluStream.Clear();
    cfStream.Clear();
    jumpTargets->size = 0;
    aluPatchList->size = 0;
    clauseKind = ClauseKind::None;
    // Both counters hold the number minus one, as the CF count fields do, so -1 means an empty
    // clause and the first word or group brings them to 0.
    clauseWords = clauseCount = -1;
    ClearGroup();
    literalCount = 0;
    for (GroupLiteral& l : literals) l = GroupLiteral{0, 0};
    usesWaterfall = 0;
    ClearWindows();
    fetchNoValidPixel = 0;
    // A negative entry means no export has been recorded; AssembleBlockCF tests entry 2 this way
    // when it ends the program.
    for (int32_t& e : lastExport) e = -1;
    stackCurrent = stackBase = stackDepth = stackDepthLocal = mainStackDepth = 0;
    subroutineFlag = 0;
    if (cfg != nullptr) cfg->lastInstructionMarker = -1;
    std::memset(clauseWordSet, 0, sizeof(clauseWordSet));
    std::memset(prevClauseWordSet, 0, sizeof(prevClauseWordSet));
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        prevResultReg[i] = groupResultReg[i] = prevResultChan[i] = groupResultChan[i] = -1;
    }
    predicateStack->size = 0;
    // The bottom entry 0 stands for "no predicate". The block code reads the top at Size() - 1
    // without checking for an empty stack, so this entry has to stay.
    predicateStack->PushBackWord(0);
    cfPatchStack->size = 0;
    ifRecordStack->size = 0;
    // A negative value means no jump is waiting to be closed; AssembleBlock tests for that at the
    // end of a block.
    pendingJump = -1;

    const uint32_t graphFlags = cfg != nullptr ? cfg->flags : 0;
    // Linked programs read their inputs packed into one register; the
    // unpacking needs the graph's packed-input instruction, which no graph
    // keeps yet.
    if ((graphFlags & kGraphLinkedModeB) != 0) NotBuilt();
    if ((graphFlags & kGraphDynamicEmitCount) != 0) {
        uint32_t* w = AppendCfWord(0, 0);
        SetField(w, IsaField::CF_CF_INST, kCfCut);
        SetField(w, IsaField::CF_BARRIER, 1);
    }

    // Vertex inputs start as (0, 0, 0, 1).
    if (compiler->OptFlag(kOptionInitVertexInputs) && cfg != nullptr && cfg->entry != nullptr) {
        bool any = false;
        for (IRInst* x = cfg->entry->FirstInst(); x != nullptr; x = x->Next()) {
            if (!InBlock(x) || x->OpClass() != 34) continue;
            const uint32_t reg = static_cast<uint32_t>(AllocatedRegister(x, compiler));
            for (uint32_t c = 0; c < 4; ++c) {
                // These words go straight into the stream and bypass groupWords and FlushAluGroup,
                // so the clause counters and the clause kind have to be set by hand below.
                uint32_t* w = AppendWord64(aluStream, 0, 0);
                SetField(w, IsaField::ALU_SRC0_SEL, c < 3 ? kSelZero : kSelOne);
                SetField(w, IsaField::ALU_DST_GPR, reg);
                SetField(w, IsaField::ALU_DST_CHAN, c);
                SetField(w, IsaField::ALU_OP2_WRITE_MASK, 1);
                SetField(w, IsaField::ALU_OP2_ALU_INST, kAluMov);
                // The four moves form one group, and only the last carries the bit that ends it.
                if (c == 3) SetField(w, IsaField::ALU_LAST, 1);
            }
            // One input takes the counters from -1 to 3 words and 0 groups, which is four words in
            // one group; a second input takes them to 7 and 1.
            clauseWords += 4;
            clauseCount += 1;
            any = true;
        }
        if (any) {
            // CloseClause writes nothing while the kind is None, so the kind must be set before
            // the call or the moves would have no CF word.
            clauseKind = ClauseKind::Alu;
            CloseClause();
        }
    }
}

// Instructions of classes 24 to 26 keep the select they have. Those that set a predicate get
// select 0, so they are not themselves governed by the predicate of the enclosing block.
void ClauseAssembler::ApplyPredicate(DList* list, uint32_t select) {
    for (DListNode* n = list->First(); n != list->End(); n = n->next) {
        auto* inst = static_cast<IRInst*>(n);
        const int32_t cls = inst->OpClass();
        if (cls >= 24 && cls <= 26) continue;
        inst->SetPredicateSelect(IsPredicateSetOpcode(inst->Opcode()) ? 0 : select);
    }
}

// The predicate on top of the stack is stamped on the instructions first, because AssembleBlock
// later reads their selects to decide whether a clause needs a predicate restore.
void ClauseAssembler::AssembleBlockCF(Block* block) {
    const uint32_t predicate = static_cast<uint32_t>(predicateStack->Get(predicateStack->Size() - 1));
    if (predicate != 0) ApplyPredicate(&block->insts, predicate);
    const bool any = block->IsAny();
    if (any) {
        // anyBlockWholeQuad is read when a clause closes, not when it opens. The earlier clause
        // must therefore close before the flag is set, and the block's own last clause before it
        // is cleared, or the mode would reach the wrong words.
        CloseClause();
        anyBlockWholeQuad = 1;
    }
    block->Emit(context);
    if (any) {
        CloseClause();
        anyBlockWholeQuad = 0;
    }
    if (block->IsExit()) {
        EmitProgramEnd(false, lastExport[2] >= 0);
        // The depth gathered so far becomes the main program's, and the local peak restarts at 0
        // for whatever is assembled afterwards.
        mainStackDepth = stackDepthLocal;
        stackDepthLocal = 0;
    }
}

// Picks the kind from the operation class first and the opcode second. It is not a pure query:
// each call for a class 38 instruction adds to the vertex fetch count, so an extra call would skew
// the statistics.
ClauseKind ClauseAssembler::ClauseKindByRules(ClauseKind current, IRInst* inst) {
    const int32_t cls = inst->OpClass();
    const uint32_t op = inst->Opcode();
    if (cls == 20 || cls == 36 || cls == 37) return ClauseKind::Tex;
    if (cls == 38) {
        AddStat(stat::kVertexFetches, 1);
        return compiler->OptFlag(kOptionConstLoadAsTex) && op == Op(IROp::IMMED_CONST_LOAD) ? ClauseKind::Tex
                                                                                            : ClauseKind::Vtx;
    }
    if (cls == 43) return ClauseKind::Vtx;
    if (cls == 48) {
        // Class 48 finds the memory type on the instruction that defines its parameter 1, while
        // class 49 carries it on its own operand 0. A missing parameter falls back to Vtx.
        const IRInst* mem = inst->GetParm(1);
        return mem != nullptr && mem->GetOperand(0)->type == kTypeLds ? ClauseKind::TexLds : ClauseKind::Vtx;
    }
    if (cls == 49) return inst->GetOperand(0)->type == kTypeLds ? ClauseKind::TexLds : ClauseKind::Vtx;
    if (op == Op(IROp::CB_LOAD)) return compiler->OptFlag(kOptionConstLoadAsTex) ? ClauseKind::Tex : ClauseKind::Vtx;
    if (opclass::In(cls, opclass::kAluSet)) return ClauseKind::Alu;
    // An instruction flagged as outside the ALU path fits whatever clause is open, so it causes no
    // break. Anything else left over gives None, which differs from the kind of an open clause and
    // so closes it.
    return inst->TestFlagBit(kFlagOutsideAlu) ? current : ClauseKind::None;
}

// Whether the open clause must close before the group [first, end).
bool ClauseAssembler::GroupNeedsClose(IRInst* first, DListNode* end) {
    // The whole group is checked before any member is encoded, and one member that does not fit is
    // enough to close the clause.
    for (DListNode* n = first; n != end; n = n->next) {
        auto* x = static_cast<IRInst*>(n);
        if (!InBlock(x)) continue;
        if (IssueClass(x->Opcode()) == kIssueControlClass) return true;
        if (x->TestFlagBit(kFlagOpensPhase)) return true;
        const ClauseKind kind = ClauseKindFor(clauseKind, x);
        // This also holds when no clause is open and the member needs one, so the first group of a
        // new clause takes the same path in AssembleBlock and gets its predicate restore there.
        if (kind != clauseKind) return true;
        // Five words are reserved for the group. At clauseWords 122 the clause has 123 words and
        // five more just reach 128; at 123 it closes. Likewise clauseCount 30 still admits the
        // 32nd group, and 31 does not.
        if (kind == ClauseKind::Alu && (clauseWords + 5 >= static_cast<int32_t>(kAluClauseWordLimit) ||
                                        clauseCount + 1 >= static_cast<int32_t>(kAluClauseGroupLimit)))
            return true;
        if (kind == ClauseKind::Tex || kind == ClauseKind::TexLds) {
            // One fetch can take several entries. With an extra cost of 2, clauseCount 4 means
            // five entries plus three, which just fills the eight; clauseCount 5 forces a close.
            const int32_t extra = static_cast<int32_t>(GradientFetchCost(x)) + (x->IsCaSample() ? 1 : 0);
            if (clauseCount + extra + 1 >= static_cast<int32_t>(kTexClauseEntryLimit)) return true;
        }
    }
    return false;
}

// Encodes a single instruction as a complete group outside the normal walk. It uses the shared
// group state and leaves it used, so the caller has to clear the group before encoding its own
// members.
void ClauseAssembler::EncodeOwnClauseGroup(IRInst* inst) {
    // The group goes into an ALU clause with room for it.
    if (clauseKind != ClauseKind::None && clauseKind != ClauseKind::Alu) CloseClause();
    if (clauseKind == ClauseKind::Alu && (clauseWords + 5 >= static_cast<int32_t>(kAluClauseWordLimit) ||
                                          clauseCount + 1 >= static_cast<int32_t>(kAluClauseGroupLimit)))
        CloseClause();
    ClearGroup();
    EncodeAluInst(inst);
    FlushAluGroup();
    if (cfg != nullptr) ++cfg->generatedGroups;
}

// A predicated group starting a new clause: the predicate saved in the
// scratch register is restored first, since clause breaks lose it.
void ClauseAssembler::EmitPredicateRestore() {
    // The flag tells TryMergeAluClause that the first word of the new clause is only a restore and
    // may be dropped on a merge. That holds because AssembleBlock closes the old clause before
    // calling this.
    prevClauseTrimmable = 1;
    EncodeOwnClauseGroup(GetPredicateRestoreInst());
}

// ALU members are emitted through their descriptor, and the caller then flushes the group. Members
// flagged as outside the ALU path are handled here: they record inputs or constants, and the first
// input also adds a CF word.
void ClauseAssembler::WalkGroupMembers(IRInst* first, DListNode* end) {
    for (DListNode* n = first; n != end; n = n->next) {
        auto* x = static_cast<IRInst*>(n);
        if (!InBlock(x)) continue;
        if (!x->TestFlagBit(kFlagOutsideAlu)) {
            x->desc->EmitTo(x, this, 0, compiler);
            continue;
        }
        const int32_t cls = x->OpClass();
        if (cls == 34) {
            target->AddFetchInputRecord(x->AreaWord(1), x->AreaWord(2), AllocatedRegister(x, compiler),
                                        x->GetDestSwizzleWord(), compiler);
            // Only the first input appends the call; later inputs just add their record.
            if (fetchShaderCalled == 0) {
                fetchShaderCalled = 1;
                uint32_t* w = AppendCfWord(0, 0);
                SetField(w, IsaField::CF_EXPORT_CF_INST, kCfCallFetchShader);
                // A call takes one level while it runs and returns it.
                PushStack(1);
                stackCurrent -= 1;
            }
        } else if (cls == 32 && x->GetOperand(0)->type != kRegTypeSMI) {
            bool halves = false;
            // For an operand of type K the literals are recorded only if some channel has literal
            // kind 1; for the other types reaching this point they are recorded regardless. The
            // constant writes are recorded in both cases.
            for (uint32_t c = 0; c < 4; ++c) halves = halves || x->LiteralKind(c) == 1;
            if (x->GetOperand(0)->type != kRegTypeK || halves) {
                RecordLiteralConstants(x, this, compiler);
                AddStat(stat::kConstantLoads, 1);
            }
            RecordConstantWrites(x);
        } else if (x->Opcode() == Op(IROp::IMMED_CONST_BUFFER)) {
            EmitImmediateConstants(x);
        }
    }
}

// Raises the current level and both peaks. With base 2, current 1 and a push of 1, the total peak
// becomes at least 4 and the local peak at least 2. Lowering stackCurrent afterwards leaves the
// peaks, which is how a short-lived level is accounted for.
void ClauseAssembler::PushStack(int32_t levels) {
    stackCurrent += levels;
    if (stackBase + stackCurrent > stackDepth) stackDepth = stackBase + stackCurrent;
    if (stackCurrent > stackDepthLocal) stackDepthLocal = stackCurrent;
}

// Works in two passes over the list: marked sources are split into copies first, then each group
// is dropped as a needless move or encoded, with a clause break before it where needed. Clauses
// may stay open on return, so that the next block can continue them.
void ClauseAssembler::AssembleBlock(DList* list, bool /*flag14*/) {
    // The counts stay as they are while a block is emitted.
    heldCounts = RegisterCounts{target->GetGprCount(compiler), target->GetClauseTempCount(compiler)};
    // The target's opcode table stays as it is too.
    const TargetQueries* rows = compiler != nullptr ? compiler->target : nullptr;
    heldRows = rows != nullptr ? rows->GetOpTable() : nullptr;
    heldRowCount = heldRows != nullptr ? rows->GetOpTableSize() : 0;
    // The held values apply only between here and the end of this method, where the flag is
    // cleared; an early return added in between would leave stale counts in force.
    countsHeld = 1;
    if (compiler->OptFlag(kOptionSplitMarked)) {
        for (DListNode* n = list->First(); n != list->End();) {
            auto* g = static_cast<IRInst*>(n);
            // The end is taken before the split, so the walk resumes at the next original group
            // whatever the split does to this one.
            DListNode* end = GroupEnd(g, list);
            if (InstGroupHasFlag10(g)) SplitMarkedSourcesIntoCopies(g, compiler);
            n = end;
        }
    }

    for (DListNode* n = list->First(); n != list->End();) {
        auto* g = static_cast<IRInst*>(n);
        DListNode* end = GroupEnd(g, list);
        n = end;
        // Only a move that is a group by itself can be dropped. This comes before the close test,
        // so a dropped move does not break the open clause.
        if (!Continues(g) && (g->flagWords[0] & kFlagsKeepMove) == 0 && target->IsCoalescableMove(g, cfg)) {
            ++context->droppedMoves;
            continue;
        }

        const bool close = GroupNeedsClose(g, end);
        if (close) {
            // -1 matches no register, so results noted from earlier groups are not reused across
            // the clause break.
            for (uint32_t i = 0; i < kSlotCount; ++i) prevResultReg[i] = groupResultReg[i] = -1;
            CloseClause();
            const uint32_t predicate = static_cast<uint32_t>(predicateStack->Get(predicateStack->Size() - 1));
            bool fetchMember = false;
            for (DListNode* m = g; m != end; m = m->next) {
                auto* x = static_cast<IRInst*>(m);
                fetchMember = fetchMember || (InBlock(x) && opclass::In(x->OpClass(), opclass::kFetchOrMemorySet));
            }
            // The predicated fetches before end at this clause break; a fetch
            // clause that follows gets a predicated entry of its own, or its
            // fetches would write the registers of lanes that do not run.
            ClosePendingJump();
            if (predicate != 0 && fetchMember) BeginPredicatedFetch(predicate);

            // The restore is needed only if some ALU member in the block really runs under a
            // predicate: its select is non-zero and neither of the two exempting flags is set.
            bool predicated = false;
            for (DListNode* m = g; m != end; m = m->next) {
                auto* x = static_cast<IRInst*>(m);
                predicated = predicated || (InBlock(x) && opclass::In(x->OpClass(), opclass::kAluSet) &&
                                            (x->flagWords[0] & kFlagsNoPredicate) == 0 && x->PredicateSelect() != 0);
            }
            if (predicated) EmitPredicateRestore();
        }

        // The restore above was built in the same group state, so it must be cleared again before
        // this group's members are encoded.
        ClearGroup();
        WalkGroupMembers(g, end);
        FlushAluGroup();
    }
    if (pendingJump >= 0) {
        // The clause closes first so that its CF word is in the stream before the jump around it
        // is completed. An open clause without a pending jump is left open.
        CloseClause();
        ClosePendingJump();
    }
    for (uint32_t i = 0; i < kSlotCount; ++i) prevResultReg[i] = groupResultReg[i] = -1;
    countsHeld = 0;
}

void ClauseAssembler::EmitInst(IRInst* inst, uint32_t extra, Compiler*) {
    // Nearly every instruction is an ordinary ALU one: its encoder is called
    // without the rest of the dispatch around it.
    const uint32_t issueClass = IssueClass(inst->Opcode());
    if (issueClass == kIssueOrdinaryClass || issueClass == kIssueTransClass)
        EncodeAluInst(inst);
    else
        EmitOtherInst(inst, issueClass, extra);
}

// Takes the issue classes that need more than the plain ALU encoder. A class not listed emits
// nothing.
void ClauseAssembler::EmitOtherInst(IRInst* inst, uint32_t issueClass, uint32_t extra) {
    switch (issueClass) {
        case 1:
        case 2:
        case 3:
        case 8: EncodeCrossChannelInst(inst); break;
        case 10: EncodeDoubleInst(inst); break;
        case 9:
            // The fog colour is an ordinary ALU instruction whose group may need one more move, so
            // the merge step has to follow the encoder.
            if (inst->Opcode() == Op(IROp::COLOR_FOG)) {
                EncodeAluInst(inst);
                EmitFogMerge(inst);
            } else {
                EncodeInterpInst(inst);
            }
            break;
        case kIssueControlClass: EncodeCfInst(inst, extra); break;
        default: break;
    }
}

// ---- Closing a clause. ----

void ClauseAssembler::SwapWordSets() {
    // Bit i stands for word i of a clause. The closed clause's set is kept because a later merge
    // must examine its marked words.
    std::memcpy(prevClauseWordSet, clauseWordSet, sizeof(clauseWordSet));
    std::memset(clauseWordSet, 0, sizeof(clauseWordSet));
}

// Tries to extend the last CF word over the clause being closed. All tests come before the first
// change, so a false result leaves the state untouched and CloseClause can append a word as usual.
bool ClauseAssembler::TryMergeAluClause() {
    if (cfStream.count == 0 || jumpTargets->Size() != 0) return false;
    GrowArray* loops = context != nullptr ? context->loopCfStack : nullptr;
    // A loop position equal to the current count refers to the CF word about to be appended.
    // Merging would move that code into the word before it, outside the loop's start.
    if (loops != nullptr && loops->Size() != 0 && loops->Get(loops->Size() - 1) == cfStream.count) return false;
    uint32_t* p = cfStream.Last();
    if (Field(p, IsaField::CF_CF_CLASS) != 2) return false;
    const uint32_t inst = Field(p, IsaField::CF_ALU_CF_INST);
    if (inst != kCfAlu && inst != kCfAluPushBefore) return false;
    const int32_t pCount = static_cast<int32_t>(Field(p, IsaField::CF_ALU_COUNT));
    // Both counts are one too low, hence the 2: counts 60 and 50 mean 61 + 51 = 112 words. Exactly
    // 128 words or 32 groups is still accepted.
    if (pCount + clauseWords + 2 > static_cast<int32_t>(kAluClauseWordLimit)) return false;
    if (prevClauseGroups + clauseCount + 2 > static_cast<int32_t>(kAluClauseGroupLimit)) return false;
    static constexpr IsaField kMode[2] = {IsaField::CF_ALU_KCACHE_MODE0, IsaField::CF_ALU_KCACHE_MODE1};
    static constexpr IsaField kBank[2] = {IsaField::CF_ALU_KCACHE_BANK0, IsaField::CF_ALU_KCACHE_BANK1};
    static constexpr IsaField kAddr[2] = {IsaField::CF_ALU_KCACHE_ADDR0, IsaField::CF_ALU_KCACHE_ADDR1};
    for (uint32_t w = 0; w < 2; ++w) {
        // A window that either side leaves unused cannot conflict. If both use it, mode, bank and
        // start must match; the fields store mode and start divided by 16, so a start of 32
        // compares as 2.
        if (Field(p, kMode[w]) == 0 || kcacheMode[w] == 0) continue;
        if (Field(p, kMode[w]) != kcacheMode[w] / 16 || Field(p, kBank[w]) != kcacheBank[w] ||
            Field(p, kAddr[w]) != kcacheStart[w] / 16)
            return false;
    }
    if (Field(p, IsaField::CF_ALU_USES_WATERFALL) != usesWaterfall) return false;
    if (Field(p, IsaField::CF_ALU_WHOLE_QUAD_MODE) != anyBlockWholeQuad) return false;
    // A word that updates the execution mask ends what may run in one clause.
    const uint32_t pStart = Field(p, IsaField::CF_ALU_ADDR);
    for (int32_t i = 0; i <= pCount && i < 128; ++i) {
        if ((prevClauseWordSet[i / 32] >> (i % 32) & 1u) == 0) continue;
        const uint32_t index = pStart + static_cast<uint32_t>(i);
        if (index >= aluStream.count) continue;
        const uint32_t* w = aluStream.At(index);
        // The mask update field is read only from words whose form is 0, the two-operand encoding
        // it belongs to.
        if (Field(w, IsaField::ALU_FORM) == 0 && Field(w, IsaField::ALU_OP2_UPDATE_EXEC_MASK) != 0) return false;
    }

    if (compiler->OptFlag(kOptionTrimRestore) && prevClauseTrimmable != 0) {
        // The merged clause keeps the predicate, so the restore that opened
        // the new clause goes; placeholder patches behind it move with the
        // words.
        RemoveWord64(aluStream, aluOffset);
        // If the clause held nothing but the restore, both counters fall to -1 and the additions
        // below come to zero, leaving the previous word's size unchanged.
        --clauseWords;
        --clauseCount;
        if (cfg != nullptr) --cfg->generatedGroups;
        // Patches are dword indices, two per 64-bit word. With aluOffset 10 the removed word is
        // dwords 20 and 21, so a patch at 25 moves to 23 and one at 18 stays.
        const Word removedFirstDword = 2 * static_cast<Word>(aluOffset);
        for (uint32_t i = 0; i < aluPatchList->Size(); ++i) {
            Word* index = aluPatchList->At(i);
            if (*index > removedFirstDword + 1) *index -= 2;
        }
        // Shifts the 128-bit set down by one to follow the removed word. It runs from the top word
        // so that each word's lowest bit can be carried into the one below: bit 32 becomes bit 31,
        // and bit 0 drops out.
        uint32_t carry = 0;
        for (int32_t word = 3; word >= 0; --word) {
            const uint32_t low = clauseWordSet[word] & 1u;
            clauseWordSet[word] = clauseWordSet[word] >> 1 | carry << 31;
            carry = low;
        }
    }
    // The new marks go behind those of the previous clause, so a further merge sees both. With
    // pCount 9 the old clause has ten words, and bit 0 becomes bit 10.
    for (int32_t i = 0; i <= clauseWords && i < 128; ++i)
        if ((clauseWordSet[i / 32] >> (i % 32) & 1u) != 0) SetBit(prevClauseWordSet, pCount + 1 + i);
    std::memset(clauseWordSet, 0, sizeof(clauseWordSet));
    SetField(p, IsaField::CF_ALU_BARRIER, 1);
    usesWaterfall = 0;
    for (uint32_t w = 0; w < 2; ++w) {
        // Only windows used by the new clause are written; skipping the others preserves what the
        // previous clause set up.
        if (kcacheMode[w] == 0) continue;
        SetField(p, kMode[w], kcacheMode[w] / 16);
        SetField(p, kBank[w], kcacheBank[w]);
        SetField(p, kAddr[w], kcacheStart[w] / 16);
    }
    // Counts 9 and 4 mean ten and five words; the merged fifteen are stored as 14, which is 9 + 4
    // + 1.
    SetField(p, IsaField::CF_ALU_COUNT, static_cast<uint32_t>(pCount + clauseWords + 1));
    prevClauseGroups += clauseCount + 1;
    aluOffset += static_cast<uint32_t>(clauseWords + 1);
    AddStat(stat::kAluGroups, clauseCount + 1);
    if (cfg != nullptr) ++cfg->mergedClauses;
    prevClauseTrimmable = 0;
    ClearWindows();
    return true;
}

// With windows false, the waterfall and constant window fields keep the zeros the word was created
// with. The address is the current aluOffset, so callers must advance that only after this call.
void ClauseAssembler::AppendAluClauseWord(ClauseStream& cf, uint32_t wordsMinusOne, bool windows, bool wholeQuad) {
    uint32_t* w = &cf == &cfStream ? AppendCfWord(0, 0) : AppendWord64(cf, 0, 0);
    SetField(w, IsaField::CF_ALU_CF_INST, kCfAlu);
    SetField(w, IsaField::CF_ALU_BARRIER, 1);
    SetField(w, IsaField::CF_ALU_ADDR, aluOffset);
    SetField(w, IsaField::CF_ALU_COUNT, wordsMinusOne);
    if (wholeQuad) SetField(w, IsaField::CF_ALU_WHOLE_QUAD_MODE, anyBlockWholeQuad);
    if (!windows) return;
    SetField(w, IsaField::CF_ALU_USES_WATERFALL, usesWaterfall);
    SetField(w, IsaField::CF_ALU_KCACHE_MODE0, kcacheMode[0] / 16);
    SetField(w, IsaField::CF_ALU_KCACHE_BANK0, kcacheBank[0]);
    SetField(w, IsaField::CF_ALU_KCACHE_ADDR0, kcacheStart[0] / 16);
    SetField(w, IsaField::CF_ALU_KCACHE_MODE1, kcacheMode[1] / 16);
    SetField(w, IsaField::CF_ALU_KCACHE_BANK1, kcacheBank[1]);
    SetField(w, IsaField::CF_ALU_KCACHE_ADDR1, kcacheStart[1] / 16);
}

// Writes the CF word for the open clause and returns to the empty state. With no clause open it
// writes nothing, so callers may call it without checking first.
void ClauseAssembler::CloseClause() {
    switch (clauseKind) {
        case ClauseKind::None: break;
        case ClauseKind::Alu:
            // A successful merge has already advanced the offset, the statistics and the word
            // sets, so the rest of this case must not run as well.
            if (compiler->OptFlag(kOptionMergeClauses) && TryMergeAluClause()) break;
            AppendAluClauseWord(cfStream, static_cast<uint32_t>(clauseWords), true, true);
            aluOffset += static_cast<uint32_t>(clauseWords + 1);
            AddStat(stat::kAluGroups, clauseCount + 1);
            prevClauseGroups = clauseCount;
            prevClauseTrimmable = 0;
            ClearWindows();
            SwapWordSets();
            break;
        case ClauseKind::Tex:
        case ClauseKind::TexLds:
        case ClauseKind::Vtx:
        case ClauseKind::VtxTc: {
            // Tex and TexLds share one CF instruction; they are separate kinds only so that
            // GroupNeedsClose does not mix them in one clause.
            const uint32_t inst = clauseKind == ClauseKind::Vtx     ? kCfVtx
                                  : clauseKind == ClauseKind::VtxTc ? kCfVtxTc
                                                                    : kCfTex;
            uint32_t* w = AppendCfWord(0, 0);
            SetField(w, IsaField::CF_BARRIER, 1);
            SetField(w, IsaField::CF_CF_INST, inst);
            // Valid pixel mode is limited to texture clauses of pixel programs, and only if
            // fetchNoValidPixel is still 0. That flag is reset below, so it affects one fetch
            // clause at a time.
            if (inst == kCfTex && fetchNoValidPixel == 0 && cfg != nullptr && (cfg->flags & kGraphKindPixel) != 0 &&
                compiler->OptFlag(kOptionValidPixel))
                SetField(w, IsaField::CF_VALID_PIXEL_MODE, 1);
            SetField(w, IsaField::CF_COUNT, static_cast<uint32_t>(clauseCount));
            SetField(w, IsaField::CF_ALU_ADDR, fetchOffset);
            // Fetch clauses have their own running offset. Three entries give clauseCount 2,
            // stored as it is, and move the offset by 3.
            fetchOffset += static_cast<uint32_t>(clauseCount + 1);
            fetchNoValidPixel = 0;
            AddStat(stat::kFetchEntries, clauseCount + 1);
            ClearWindows();
            break;
        }
        case ClauseKind::AluPlain: {
            // Geometry programs put these plain clauses into the second CF stream and leave them
            // out of the group statistics. This kind is not merged and carries no constant
            // windows.
            const bool second = cfg != nullptr && (cfg->flags & kGraphGeometry) != 0;
            AppendAluClauseWord(Cf(second), static_cast<uint32_t>(clauseWords), false, false);
            aluOffset += static_cast<uint32_t>(clauseWords + 1);
            if (!second) AddStat(stat::kAluGroups, clauseCount + 1);
            break;
        }
    }
    clauseWords = clauseCount = -1;
    clauseKind = ClauseKind::None;
}

// ---- Instructions handled here. ----

// Immediate constant buffers go to a buffer of their own, which the target
// does not keep yet.
void ClauseAssembler::EmitImmediateConstants(IRInst*) { NotBuilt(); }

// The first generation merges the fog value through a move in the trans slot.
void ClauseAssembler::EmitFogMerge(IRInst*) {
    if (target->IsSecondGeneration()) return;
    // The fog value takes the register just above the highest one in use, and the target is told
    // which one it is.
    const uint32_t fog = static_cast<uint32_t>(HighestUsedRegister(0, compiler) + 1);
    target->SetFogRegister(fog);
    // Marks the trans slot as filled in the group being built, so this must happen before the
    // group is flushed. The slot's words are zeroed first because SetField fills only the named
    // fields.
    slotMask |= 1u << kTransSlot;
    uint32_t* w = groupWords[kTransSlot];
    w[0] = w[1] = 0;
    SetField(w, IsaField::ALU_DST_GPR, fog);
    SetField(w, IsaField::ALU_DST_CHAN, 0);
    SetField(w, IsaField::ALU_OP2_WRITE_MASK, 1);
    SetField(w, IsaField::ALU_OP2_ALU_INST, kAluMov);
    SetField(w, IsaField::ALU_SRC0_SEL, fog);
    SetField(w, IsaField::ALU_SRC0_CHAN, 0);
    SetField(w, IsaField::ALU_SRC1_SEL, kSelZero);
    SetField(w, IsaField::ALU_OP2_FOG_MERGE, 1);
}

} // namespace sc
