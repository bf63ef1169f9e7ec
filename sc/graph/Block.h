#pragma once
// The blocks of the program graph. The graph is structured: every if, loop,
// subroutine and barrier of the IL program is a group of blocks of dedicated
// kinds that know their partners (an IF_HEADER its branches and IF_FOOTER, a
// LOOP_HEADER its LOOP_FOOTER and POST_LOOP_FOOTER, ...), so later stages
// walk kinds and partner links instead of analysing the graph. Kind tests
// are virtual; code that has passed one casts to the kind's class.
//
// A block owns its instruction list, framed by an IR_ENTRY and an IR_EXIT
// sentinel instruction, the successor and predecessor arrays (always kept
// reciprocal by the edge operations), its dominator-tree links and
// per-pass state. Blocks live in the compiler's IR arena; Remove unlinks one
// and offers its memory back.

#include <cstdint>

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/DList.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/GrowArray.h"

namespace sc {

class AssemblyContext;
class BitSet;
class HashTable;
class CFG;
class Compiler;
class IRInst;
class PackedLiveSet;
class VRegInfo;
class IfFooterBlock;
class IfHeaderBlock;
class InlineFuncEndBlock;
class LoopFooterBlock;
class LoopHeaderBlock;
class PostLoopFooterBlock;
class SubrEntryBlock;
class SubrExitBlock;

// Block flag bits.
enum : uint32_t {
    kBlockRenamedA = 0x1,             // holds a fetch or memory instruction (SSA renaming); spread to predecessors
    kBlockRenamedB = 0x2,             // the same; spread to predecessors
    kBlockKillFetch = 0x4,            // holds a texture-kill fetch, or writes a KN register (SSA renaming)
    kBlockOutputAllocation = 0x8,     // on the path of the output allocation
    kBlockWritesTxk = 0x10,           // writes a TXK register (SSA renaming)
    kBlockCloned = 0x20,              // a clone of a loop header or footer
    kBlockDominatesExit = 0x40,       // dominates EXIT (SSA construction; kept by the cleanups)
    kBlockPhisInserted = 0x200,       // phis were inserted (SSA renaming)
    kBlockIfClassA = 0x400,           // if-region classification
    kBlockIfClassB = 0x800,           // if-region classification
    kBlockIfStructure = 0x1000,       // kept by the five-slot lowering's structure walk
    kBlockDominatorPath = 0x2000,     // MarkDominatorPathFromPartner
    kBlockAssembleFlag = 0x4000,      // a fetch phase is open on entry (the scheduler); handed to AssembleBlock
    kBlockClauseAssembler = 0x8000,   // set by the clause assembler
    kBlockSampleDependence = 0x8000,  // the scheduler's set-up closure over derivative samples (same bit)
    kBlockExportDependence = 0x10000, // marked by the export-dependence closure
    kBlockBarrierRequest = 0x20000,   // a barrier is needed around this block
};

// Search numbers before the blocks are numbered.
constexpr uint32_t kNotNumbered = 0x7FFFFFFF;
// Frequency levels run from 1 to 24; 0 is "not assigned".
constexpr int32_t kMaxFrequencyLevel = 24;

class Block : public DListNode, public BlockBase {
public:
    explicit Block(Compiler* compiler);
    Block(const Block& other);
    Block& operator=(const Block&) = delete;
    ~Block() override;

    // A new block of kind T in the compiler's IR arena.
    template <typename T, typename... Args>
    static T* Make(Compiler* compiler, Args... args);

    // ---- Virtual operations, in slot order. ----
    // A copy that is linked into no list and has no edges; kinds without
    // partner data give a plain SIMPLE copy.
    virtual Block* Clone() const;
    void OnInsertInstruction(IRInst* inst) override { AppendInst(inst); }
    virtual InlineFuncEndBlock* AsInlineFuncEnd() { return nullptr; }
    virtual bool IsAny() const { return false; }
    virtual bool IsMirror() const { return false; }
    virtual bool IsEntry() const { return false; }
    virtual bool IsExit() const { return false; }
    bool IsIfHeader() const override { return false; }
    virtual bool IsIfFooter() const { return false; }
    virtual bool IsLoopHeader() const { return false; }
    virtual bool IsLoopFooter() const { return false; }
    virtual bool IsPostLoopFooter() const { return false; }
    virtual bool IsBreak() const { return false; }
    virtual bool IsContinue() const { return false; }
    virtual bool IsBarrier() const { return false; }
    virtual bool IsIfSForm() const { return false; }
    virtual bool IsCall() const { return false; }
    virtual bool IsSubrEntry() const { return false; }
    virtual bool IsSubrExit() const { return false; }
    virtual bool IsInlineFuncEnd() const { return false; }
    // Hands the block to the assembler operation of its kind.
    virtual void Emit(AssemblyContext* context);
    // Names the reciprocity invariant of the edge arrays; reports nothing.
    virtual bool CheckEdges() const { return true; }
    virtual const char* GetName() const { return "SIMPLE"; }

    // ---- Lifetime. ----
    // Releases the block's id, unlinks it from the block list and deletes it.
    void Remove();
    // Bypasses this block between pred and succ and removes it; succ's
    // immediate dominator moves to this block's when it was this block.
    bool RemoveBypassed(Block* pred, Block* succ);

    // ---- Instructions (each sets the instruction's block). ----
    void AppendInst(IRInst* inst) override;
    void PrependInst(IRInst* inst) override;
    void InsertInstAfter(IRInst* pos, IRInst* inst);
    void InsertInstBefore(IRInst* pos, IRInst* inst);
    // After the phis at the top of the block (and before the tail sentinel).
    void InsertAfterPhis(IRInst* inst);
    // The first and last instruction between the sentinels; null when none.
    IRInst* FirstInst() const;
    IRInst* LastInst() const;

    bool HasInstructions() const;
    IRInst* FirstNonPhiInst() const;
    // Placed instructions other than phis and sentinels.
    uint32_t CountInstructions() const;
    uint32_t InstructionCount() const override { return CountInstructions(); }
    uint32_t CountMachineInstructions() const;
    bool HasFetchOrMemoryInstruction() const;
    bool WritesSRRegister() const;
    bool HasKillFetch() const;
    int32_t GetLoopStartSource() const;
    bool IsSimple() const;

    // ---- Edges. A method named on a block acts on this block A. ----
    static void AddEdge(Block* from, Block* to);
    static void RemoveEdge(Block* from, Block* to);
    void ReplaceSucc(Block* b, Block* c);
    void ReplacePred(Block* b, Block* c);
    void ReplaceSuccEntry(Block* oldBlock, Block* newBlock);
    void ReplacePredEntry(Block* oldBlock, Block* newBlock);
    void RemoveSucc(Block* b);
    void RemoveSuccAt(uint32_t i);
    void RemovePredAt(uint32_t i);
    // A -> b becomes A -> c -> b.
    void InsertBlockOnEdge(Block* b, Block* c);
    void ReplaceSuccAndLink(Block* b, Block* c, Block* d);
    // For A between pred b and succ c: b -> c, A loses both edges. Into EXIT
    // before the translation ends (graph flag 0x2 clear), b's edge is dropped
    // instead and EXIT keeps b as a predecessor.
    void BypassEdges(Block* b, Block* c);
    static void ReplaceRegion(Block* first, Block* last, Block* repl);

    // Entry i, or null past the end (the array is not extended).
    Block* GetSucc(uint32_t i) const;
    Block* GetPred(uint32_t i) const;
    uint32_t NumSuccs() const;
    uint32_t NumPreds() const;
    bool HasSuccs() const { return NumSuccs() > 0; }
    bool HasPreds() const { return NumPreds() > 0; }
    bool HasMultipleSuccs() const { return NumSuccs() > 1; }
    bool HasDomChildren() const { return domChildren->Size() > 0; }
    // Array positions (null entries never match); -1 when absent.
    int32_t SuccIndex(const Block* b) const;
    int32_t PredIndex(const Block* b) const;
    // The phi source that belongs to predecessor b, or -1.
    int32_t PhiOperandIndex(const Block* b) const;
    static bool IsPredecessorOf(const Block* a, const Block* b);
    Block* FindSimplePred() const;
    Block* FindSimpleSucc() const;
    Block* FindUnmarkedSucc(int32_t mark) const;
    void AddDomChild(Block* b);
    void AddDominanceFrontier(Block* b);
    Block* DomChild(uint32_t i) const { return domChildren->PtrAt<Block>(i); }
    Block* FrontierEntry(uint32_t i) const { return frontier->PtrAt<Block>(i); }

    // ---- Dominators. ----
    bool Dominates(const BlockBase* other) const override;
    static Block* NearestCommonDominator(Block* a, Block* b);
    // Flags (0x2000) the partner and its immediate dominators up to this
    // block, and this block: on a region header, the path from its footer.
    void MarkDominatorPathFromPartner();

    // ---- Definition stacks of SSA renaming. ----
    void PushDef(VRegInfo* reg, Word value) override;
    // 1 when reg was already recorded here (nothing done), else 0.
    int32_t RecordDef(VRegInfo* reg, Word record);
    void SaveDefs();
    void PushSavedDefs();
    void PopDefs();

    // ---- Region navigation. Backward walks skip closed regions (from an
    // IF_FOOTER or POST_LOOP_FOOTER to its header before stepping on);
    // forward walks follow first successors, jumping from a nested
    // IF_HEADER to its footer and from a nested LOOP_HEADER to its
    // POST_LOOP_FOOTER. ----
    // The IF_HEADER or LOOP_HEADER whose region holds the block, over
    // immediate dominators; null at the function entry.
    Block* FindEnclosingHeader() const;
    static IfHeaderBlock* FindEnclosingIfEx(Block* block, bool* fromFirst);
    static IfHeaderBlock* FindEnclosingIf(Block* block);
    // The first IF_HEADER, LOOP_HEADER or ENTRY above the block.
    static Block* FindEnclosingRegionHeader(Block* block);
    // The last block of the region the block starts (a BREAK or CONTINUE
    // sets endedByJump), or EXIT.
    static Block* FindRegionEnd(Block* block, bool* endedByJump);
    static Block* FindRegionExit(bool skipInline, uint32_t inlineId, Block* start, bool* fromFirst);
    static Block* FindRegionEntryPred(uint32_t inlineId, Block* block);
    // Moves b's instructions to the end of a and removes b, when both are
    // SIMPLE, a's only successor is b and b has one predecessor and a
    // successor.
    static bool MergeWithSuccessor(Block* a, Block* b);
    // Puts an if at the top of the loop of a LOOP_FOOTER: its condition
    // tests register reg.x against 0, its first branch goes on into the
    // body and its second branch is a BREAK out of the loop.
    static void InsertLoopEntryBreak(Compiler* compiler, Block* footer, int32_t reg);

    // ---- BlockBase. ----
    IRInst* DeclarationMarker() const override { return nullptr; }
    void SetDeclarationMarker(IRInst* /*inst*/) override {}
    // The renaming pass identifies a block by its serial and stamps it with
    // its epoch.
    int32_t DefStackBlockWord() const override { return static_cast<int32_t>(serial); }
    int32_t DefStackPassWord() const override { return visitMark; }

    // The region partner: the header of a footer kind (IF_FOOTER,
    // LOOP_FOOTER, POST_LOOP_FOOTER), the footer of IF_HEADER and
    // LOOP_HEADER; null for other kinds.
    Block* Partner() const;

    // ---- Fields, in record order. ----
    uint32_t scratch[32] = {};
    DList insts;
    uint32_t spare[3] = {};
    uint32_t flags = 0;
    Compiler* compiler;
    CFG* graph = nullptr;
    uint32_t serial = 0;
    uint32_t id = 0;
    int32_t loopDepth = 0;
    int32_t scratchA = -1;
    Block* functionEntry = nullptr; // ENTRY or SUBR_ENTRY of the block's function
    int32_t scratchB = -1;
    GrowArray* recordedRegs = nullptr; // VRegInfo pointers
    GrowArray* savedValues = nullptr;  // parallel to recordedRegs
    GrowArray* thirdArray = nullptr;
    IRInst* head = nullptr; // IR_ENTRY sentinel
    IRInst* tail = nullptr; // IR_EXIT sentinel
    GrowArray* succs = nullptr;
    GrowArray* preds = nullptr;
    uint32_t searchNumber = kNotNumbered;
    uint32_t savedSearchNumber = kNotNumbered;
    uint32_t reserved = 0;
    Block* idom = nullptr;
    GrowArray* domChildren = nullptr;
    GrowArray* frontier = nullptr;
    // Channel liveness (four bits per allocation node): live on entry, live
    // on exit, written in the block. Null outside the allocator's liveness;
    // once it is solved only live-out stays, packed (kGraphKeepLocalLiveSets
    // keeps live-in and kill too). The scheduler keeps its register sets in
    // liveIn, liveOut and kill.
    BitSet* liveIn = nullptr;
    BitSet* liveOut = nullptr;
    BitSet* kill = nullptr;
    PackedLiveSet* channelLiveOut = nullptr;
    Word livenessWords[2] = {};
    uint8_t byteFlags[2] = {};
    int32_t level = 0;
    int32_t visitMark = -1;
    uint32_t counters[2] = {};

    // ---- State of SSA construction. ----
    int32_t domDepth = 0;
    // The position of the CALL block being walked in its subroutine's call
    // sites; -1 outside subroutines.
    int32_t callSiteIndex = -1;
    // LOOP_HEADER: the scope level of its tables (loop level); SUBR_ENTRY:
    // the same (subroutine level).
    int32_t scopeLevel = -1;
    // CALL block: its subroutine is being walked from it.
    uint8_t callInProgress = 0;
    GrowArray* phiRegisters = nullptr;    // registers that need a phi here
    GrowArray* deferredRecords = nullptr; // value records implied for the block
    // The four scope tables the block pushed (signatures, channel values,
    // permutations, ids).
    HashTable* scopeTables[4] = {};

private:
    void InitLists();

    // The seven arrays above live in the block itself: one allocation per
    // block instead of eight. The pointers stay, so every user keeps its
    // view; only the block constructs and releases them.
    static constexpr uint32_t kOwnArrays = 7;
    alignas(GrowArray) unsigned char arrayStorage_[kOwnArrays * sizeof(GrowArray)];
    // The first words of succs and preds: most blocks never have more than
    // two of either, so their edges take no allocation. The other arrays
    // start without storage (SSA construction lends the empty ones its
    // phase arena).
    Word edgeWords_[2][GrowArray::kFirstCapacity];
};

// The program's single entry. Declaration-like instructions (input and
// constant loads without sources, MEM_INIT) stay together at its top in
// insertion order behind the declaration marker.
class EntryBlock : public Block {
public:
    explicit EntryBlock(Compiler* compiler);
    void OnInsertInstruction(IRInst* inst) override;
    bool IsEntry() const override { return true; }
    const char* GetName() const override { return "ENTRY"; }
    IRInst* DeclarationMarker() const override { return marker; }
    void SetDeclarationMarker(IRInst* inst) override { marker = inst; }

    IRInst* marker;
};

class ExitBlock : public Block {
public:
    using Block::Block;
    bool IsExit() const override { return true; }
    const char* GetName() const override { return "EXIT"; }
};

// IF_HEADER: holds the condition; first branch, second branch and footer.
class IfHeaderBlock : public Block {
public:
    // A null first branch becomes a new SIMPLE block; the header gets the
    // edge to it, the condition and a new IF_FOOTER.
    IfHeaderBlock(IRInst* condition, Block* link, Block* firstBranch, Compiler* compiler);
    IfHeaderBlock(const IfHeaderBlock& other);
    Block* Clone() const override;
    bool IsIfHeader() const override { return true; }
    void ClearCondition() override { condition = nullptr; }
    void Emit(AssemblyContext* context) override;
    const char* GetName() const override { return "IF_HEADER"; }

    // Sets the depth of the header, its branches and its footer.
    void SetLoopDepth(int32_t depth);
    bool HasSingleBlockBranches() const;
    // An if whose branches are empty and whose first branch is an empty
    // BREAK (isContinue 0) or CONTINUE (1).
    bool IsConditionalBreak(int32_t* isContinue) const;
    Block* WalkFirstBranch() const;
    Block* WalkSecondBranch() const;
    // Exchanges the branches, moves the old first branch before the footer
    // and inverts the condition's compare kind.
    void SwapBranches();

    IRInst* condition = nullptr;
    Block* firstBranch = nullptr;
    Block* secondBranch = nullptr;
    IfFooterBlock* footer = nullptr;
    Block* link = nullptr; // the enclosing IF_HEADER, as the translation or a loop rewrite gives it
    uint8_t headerFlags[2] = {1, 1};
    Word conditionValue = 0; // copied by Clone
    Word outcome = 0;        // which side runs, once known (0: unknown)
    Word word2 = 0;

protected:
    struct SForm {};
    IfHeaderBlock(SForm, IRInst* condition, Block* link, Compiler* compiler);
};

class IfHeaderSBlock : public IfHeaderBlock {
public:
    IfHeaderSBlock(IRInst* condition, Block* link, Compiler* compiler);
    IfHeaderSBlock(const IfHeaderSBlock& other) = default;
    Block* Clone() const override;
    bool IsIfSForm() const override { return true; }
    void Emit(AssemblyContext* context) override;
    bool CheckEdges() const override { return true; }
    const char* GetName() const override { return "IF_HEADER_S"; }
};

class IfFooterBlock : public Block {
public:
    IfFooterBlock(IfHeaderBlock* header, Compiler* compiler);
    IfFooterBlock(const IfFooterBlock& other);
    Block* Clone() const override;
    bool IsIfFooter() const override { return true; }
    void Emit(AssemblyContext* context) override;
    bool CheckEdges() const override { return true; }
    const char* GetName() const override { return "IF_FOOTER"; }

    IfHeaderBlock* header;
};

class IfFooterSBlock : public IfFooterBlock {
public:
    using IfFooterBlock::IfFooterBlock;
    IfFooterSBlock(const IfFooterSBlock& other) = default;
    Block* Clone() const override;
    bool IsIfSForm() const override { return true; }
    void Emit(AssemblyContext* context) override;
    const char* GetName() const override { return "IF_FOOTER_S"; }
};

// Trip record kinds of a LOOP_HEADER.
enum : uint32_t {
    kTripInteger = 1,
    kTripFloat = 2,
};

class LoopHeaderBlock : public Block {
public:
    // Makes the LOOP_FOOTER, the POST_LOOP_FOOTER and the control
    // instruction (IR_LOOP_START of integer register regNumber, or with the
    // while flag IR_WHILE_START of the while-loop KI register).
    LoopHeaderBlock(int32_t regNumber, LoopHeaderBlock* enclosing, bool whileLoop, Compiler* compiler);
    LoopHeaderBlock(const LoopHeaderBlock& other);
    Block* Clone() const override;
    bool IsLoopHeader() const override { return true; }
    void Emit(AssemblyContext* context) override;
    bool CheckEdges() const override { return true; }
    const char* GetName() const override { return repeat != 0 ? "REP_HEADER" : "LOOP_HEADER"; }

    // The control source's defining instruction: the SSA-bound definition
    // of the control instruction's source 1, or the first definition of the
    // register object inst's source 1 reads.
    IRInst* GetControlSourceDef(const IRInst* inst) const;
    uint32_t GetControlSourceValue() const;
    void SetTripStartStep(uint32_t step, uint32_t start);
    void SetTripKind(uint32_t kind);

    // Trip queries (region and loop records).
    int32_t GetTripStart() const;
    int32_t GetTripStep() const;
    int32_t GetTripFinal() const;
    bool HasConstantTripCount() const;
    bool BreaksAtOnce() const;
    bool FindSingleIterationBody(Block** first, Block** last) const;

    Word loopWord = 0;
    uint8_t repeat = 0;
    int32_t exitCount = 0;
    uint8_t loopFlag = 0;
    uint8_t startAndStep = 0;
    uint8_t whileFlag = 0;
    // A loop of the counter form whose body keeps one more predicate level
    // (the clause assembler pushes and pops it around the body).
    uint8_t nestedPop = 0;
    IRInst* control = nullptr;
    uint32_t tripStart = 0;
    uint32_t tripStep = 1;
    uint32_t tripKind = kTripInteger;
    LoopHeaderBlock* enclosing; // the loop argument: the enclosing loop
    // The ifs open inside the loop while the translation builds it.
    int32_t openIfs = 0;
    LoopFooterBlock* footer = nullptr;
    PostLoopFooterBlock* postFooter = nullptr;
};

class LoopFooterBlock : public Block {
public:
    LoopFooterBlock(LoopHeaderBlock* header, Compiler* compiler);
    LoopFooterBlock(const LoopFooterBlock& other);
    Block* Clone() const override;
    bool IsLoopFooter() const override { return true; }
    void Emit(AssemblyContext* context) override;
    bool CheckEdges() const override { return true; }
    const char* GetName() const override { return "LOOP_FOOTER"; }

    LoopHeaderBlock* header;
};

class PostLoopFooterBlock : public Block {
public:
    PostLoopFooterBlock(LoopHeaderBlock* header, Compiler* compiler);
    PostLoopFooterBlock(const PostLoopFooterBlock& other);
    Block* Clone() const override;
    bool IsPostLoopFooter() const override { return true; }
    void Emit(AssemblyContext* context) override;
    bool CheckEdges() const override { return true; }
    const char* GetName() const override { return "POST_LOOP_FOOTER"; }

    LoopHeaderBlock* header;
};

class BreakBlock : public Block {
public:
    BreakBlock(Block* loop, Word loopWord, Compiler* compiler);
    BreakBlock(const BreakBlock& other) = default;
    Block* Clone() const override;
    bool IsBreak() const override { return true; }
    void Emit(AssemblyContext* context) override;
    bool CheckEdges() const override { return true; }
    const char* GetName() const override { return "BREAK"; }

    Block* loop; // the LOOP_HEADER it leaves
    Word loopWord;
};

class ContinueBlock : public Block {
public:
    ContinueBlock(Block* loop, Word loopWord, Compiler* compiler);
    ContinueBlock(const ContinueBlock& other) = default;
    Block* Clone() const override;
    bool IsContinue() const override { return true; }
    void Emit(AssemblyContext* context) override;
    bool CheckEdges() const override { return true; }
    const char* GetName() const override { return "CONTINUE"; }

    Block* loop;
    Word loopWord;
};

class BarrierBlock : public Block {
public:
    BarrierBlock(IRInst* barrier, Compiler* compiler);
    BarrierBlock(const BarrierBlock& other) = default;
    Block* Clone() const override;
    bool IsBarrier() const override { return true; }
    void Emit(AssemblyContext* context) override;
    const char* GetName() const override { return "BARRIER"; }
    virtual void SetBarrierInst(IRInst* inst) { barrier = inst; }
    virtual IRInst* GetBarrierInst() const { return barrier; }

    IRInst* barrier;
};

// Two instruction lists in which each instruction stands once, at its
// latest position (ANY and SUBR_ENTRY blocks).
class InstructionLists {
public:
    explicit InstructionLists(Compiler* compiler);
    void AddToFirstList(IRInst* inst);
    void AddToSecondList(IRInst* inst);
    void RemoveFromFirstList(IRInst* inst);
    int32_t IndexInSecondList(const IRInst* inst) const;

    GrowArray* firstList;
    GrowArray* secondList;
};

class AnyBlock : public Block, public InstructionLists {
public:
    explicit AnyBlock(Compiler* compiler);
    bool IsAny() const override { return true; }
    const char* GetName() const override { return "ANY"; }
};

class CallBlock : public Block {
public:
    CallBlock(uint32_t calleeNumber, Compiler* compiler);
    CallBlock(const CallBlock& other);
    Block* Clone() const override;
    bool IsCall() const override { return true; }
    void Emit(AssemblyContext* context) override;
    const char* GetName() const override { return "CALL_BLOCK"; }

    SubrEntryBlock* callee = nullptr; // set by the translation
    Word word1 = 0;
    Word word2 = static_cast<Word>(-1);
    Word word3 = 0;
    Word word4 = 1;
    uint32_t calleeNumber;
};

// A subroutine's entry. It knows its SUBR_EXIT and the CALL_BLOCKs that call
// it, in the order the translation made them; a phi at the entry has one
// source per call site in that order. Its two instruction lists are the
// subroutine's inputs and outputs for liveness.
class SubrEntryBlock : public Block, public InstructionLists {
public:
    SubrEntryBlock(uint32_t functionNumber, Compiler* compiler);
    bool IsSubrEntry() const override { return true; }
    void Emit(AssemblyContext* context) override;
    const char* GetName() const override { return "SUBR_ENTRY"; }

    void AddCallSite(CallBlock* call);
    uint32_t NumCallSites() const { return callSites->Size(); }
    CallBlock* CallSite(uint32_t i) const { return callSites->PtrAt<CallBlock>(i); }
    int32_t CallSiteIndex(const CallBlock* call) const;

    SubrExitBlock* exit = nullptr;
    GrowArray* callSites;
    Word word3 = 0;
    Word word4 = 0;
    uint32_t functionNumber;
};

class SubrExitBlock : public Block {
public:
    using Block::Block;
    bool IsSubrExit() const override { return true; }
    void Emit(AssemblyContext* context) override;
    const char* GetName() const override { return "SUBR_EXIT"; }

    SubrEntryBlock* entry = nullptr;
};

class InlineFuncEndBlock : public Block {
public:
    InlineFuncEndBlock(uint32_t functionNumber, Compiler* compiler);
    InlineFuncEndBlock(const InlineFuncEndBlock& other) = default;
    Block* Clone() const override;
    InlineFuncEndBlock* AsInlineFuncEnd() override { return this; }
    bool IsInlineFuncEnd() const override { return true; }
    const char* GetName() const override { return "INLINE_FUNC_END"; }

    uint32_t functionNumber;
};

class MirrorBlock : public Block {
public:
    MirrorBlock(Block* mirrored, Compiler* compiler);
    bool IsMirror() const override { return true; }
    const char* GetName() const override { return "MIRROR"; }

    Block* mirrored;
};

// Kind casts after a positive kind test; null otherwise.
IfHeaderBlock* AsIfHeader(Block* b);
IfFooterBlock* AsIfFooter(Block* b);
LoopHeaderBlock* AsLoopHeader(Block* b);
LoopFooterBlock* AsLoopFooter(Block* b);
PostLoopFooterBlock* AsPostLoopFooter(Block* b);
SubrEntryBlock* AsSubrEntry(Block* b);
CallBlock* AsCall(Block* b);
const IfHeaderBlock* AsIfHeader(const Block* b);
const LoopHeaderBlock* AsLoopHeader(const Block* b);

// The block of a node of the graph's block list.
inline Block* BlockOfNode(DListNode* node) { return static_cast<Block*>(node); }

template <typename T, typename... Args>
T* Block::Make(Compiler* compiler, Args... args) {
    return ArenaNew<T>(compiler->irArena, args..., compiler);
}

} // namespace sc
