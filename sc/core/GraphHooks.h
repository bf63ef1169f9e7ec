#pragma once
// What instructions need from the program graph and its blocks. The graph
// and block classes derive from these and keep the lists; instructions only
// read the few shared words and call the hooks.

#include <cstdint>

#include "sc/core/GrowArray.h"

namespace sc {

class IRInst;
class VRegInfo;
class VRegTable;

// The program graph's flag word: the shader kind, set once per shader
// before translation, and the state bits that passes of every subsystem set
// and test. These are the only definitions of the bits.
enum : uint32_t {
    kGraphKindVertex = 0x1,          // vertex program
    kGraphTranslated = 0x2,          // set by the IL translation: numbers stand as given, EXIT keeps its edges
    kGraphSSAForm = 0x4,             // SSA form
    kGraphSSA = 0x8,                 // sources name their defining instructions (SSA binding)
    kGraphSourcesDetached = 0x10,    // sources carry no registers (DetachSources)
    kGraphSSARemoved = 0x40,         // SSA form was taken out
    kGraphUseLists = 0x80,           // definitions keep lists of their readers
    kGraphHasReflect = 0x100,        // an IL reflect instruction was met
    kGraphTempsAllocated = 0x400,    // every temp's register is in the temp tables
    kGraphSpillTablesMade = 0x800,   // the allocator made the spill-slot set and table
    kGraphOutputsProcessed = 0x1000, // ProcessOutputs ran
    kGraphLivenessComputed = 0x2000, // channel liveness is valid
    kGraphKindPixel = 0x4000,        // pixel program
    kGraphGeometry = 0x8000,         // geometry program: exports are not roots
    kGraphRegisterStateChanged = 0x10000,
    kGraphRegistersAllocated = 0x20000, // after allocation: new K literals are numbered by the target
    kGraphKeepLocalLiveSets = 0x40000,  // channel liveness keeps every block's live-in and kill sets too
    kGraphScheduled = 0x80000,          // set by the scheduler
    kGraphLinkedModeA = 0x100000,       // linked-program modes from the TargetInfo block
    kGraphEmitInIf = 0x200000,          // an emit or cut stands inside an if
    kGraphEmitInLoop = 0x400000,        // an emit or cut stands inside a loop
    kGraphLinkedModeB = 0x800000,
    kGraphLinkedModeC = 0x1000000,
    kGraphHasTexture = 0x2000000, // a texture fetch, derivative or constant-buffer load exists
    kGraphInputsRepacked = 0x4000000,
    kGraphDynamicEmitCount = 0x8000000, // the geometry program's emit count is not static
    kGraphHasMemory = 0x10000000,       // a store, load or constant buffer exists
    kGraphFirstEmitInLoop = 0x20000000,
    kGraphLoopRelativeOutside = 0x40000000, // a loop-relative operand stands outside any loop
    kGraphKindCompute = 0x80000000,         // compute program

    kGraphKindMask = kGraphKindVertex | kGraphKindPixel | kGraphGeometry | kGraphKindCompute,
    kGraphLinkedModes = kGraphLinkedModeA | kGraphLinkedModeB | kGraphLinkedModeC,
};

// The shader kind the target operations are given: 0 vertex, 1 pixel,
// 2 geometry, 3 compute; a graph without a kind bit counts as geometry.
constexpr uint32_t ShaderKindOfGraphFlags(uint32_t flags) {
    if ((flags & kGraphKindVertex) != 0) return 0;
    if ((flags & kGraphKindPixel) != 0) return 1;
    if ((flags & kGraphGeometry) != 0) return 2;
    if ((flags & kGraphKindCompute) != 0) return 3;
    return 2;
}

class BlockBase {
public:
    virtual ~BlockBase() = default;
    // This block is the other or lies on its immediate-dominator chain.
    virtual bool Dominates(const BlockBase* other) const = 0;
    // The ENTRY block's last declaration-like instruction; null elsewhere.
    virtual IRInst* DeclarationMarker() const = 0;
    virtual void SetDeclarationMarker(IRInst* inst) = 0;
    // The two words that identify the block and the renaming pass for the
    // registers' reaching-definition stacks.
    virtual int32_t DefStackBlockWord() const = 0;
    virtual int32_t DefStackPassWord() const = 0;
    // Placing instructions: at the start or the end of the block, or where
    // the block puts new definitions.
    virtual void PrependInst(IRInst* inst) = 0;
    virtual void AppendInst(IRInst* inst) = 0;
    virtual void OnInsertInstruction(IRInst* inst) = 0;
    // Records a value record as this block's definition of a register and
    // pushes it on the register's reaching-definition stack.
    virtual void PushDef(VRegInfo* reg, Word record) = 0;
    // Whether the block is an IF_HEADER, and forgetting its condition when
    // that instruction stops being one.
    virtual bool IsIfHeader() const { return false; }
    virtual void ClearCondition() {}
    // Placed instructions other than phis.
    virtual uint32_t InstructionCount() const = 0;
};

class CFGBase {
public:
    virtual ~CFGBase() = default;

    virtual void AddRootInst(IRInst* inst) = 0;
    virtual void AddLoadConst(IRInst* inst) = 0;
    virtual void AddVertexFetch(IRInst* inst) = 0;
    // Releases the indexed temporary of a scratch-memory MEM_INIT.
    virtual void ReleaseIndexedTemp(IRInst* memInit) = 0;
    // Takes a K-type literal load out of the register table's literal tables.
    virtual void RemoveLiteral(IRInst* literal) = 0;
    virtual void RecordResourceUsage(IRInst* inst) = 0;
    // Places a new declaration-like instruction in the ENTRY block.
    virtual void InsertIntoEntry(IRInst* inst) = 0;
    // Binds an instruction's destination to its register object and records
    // the definition.
    virtual void BindOperands(IRInst* inst) = 0;
    // The ENTRY block's last declaration-like instruction (where literal
    // packing starts its search); null when there is none.
    virtual IRInst* EntryDeclarationMarker() const { return nullptr; }
    // Takes a physical register out of the free set.
    virtual void ClaimRegister(int32_t reg) = 0;
    // Whether the SC interface's input list is not empty.
    virtual bool InputListNotEmpty() const = 0;
    // The graph's constant count (numbers of remapped K registers).
    virtual uint32_t ConstantCount() const = 0;
    // Dimension code of a resource table entry.
    virtual uint32_t ResourceDimension(uint32_t index) const = 0;
    // The ENTRY and EXIT blocks; null while the graph has none.
    virtual BlockBase* EntryBlock() const = 0;
    virtual BlockBase* ExitBlock() const = 0;
    // Whether a block lies in the main program rather than in a subroutine.
    virtual bool InEntryFunction(const BlockBase* block) const = 0;
    // The default definition of a temporary read before any write, built at
    // a block; answers its value record.
    virtual Word DefForUse(BlockBase* block, VRegInfo* reg) = 0;
    // Carries a temporary's current definition into the subroutine that
    // holds the block (through its call sites); answers the record that
    // reaches the block.
    virtual Word ReachingDefThroughCalls(BlockBase* block, VRegInfo* reg) = 0;

    uint32_t flags = 0;
    uint32_t useCountBase = 0;
    uint32_t phiCount = 0;
    // Counters of the instruction rewrites.
    uint32_t mixCount = 0;           // MIX instructions made
    uint32_t compareConversions = 0; // compares turned into sets
    uint32_t constantSelects = 0;    // phis of a known condition turned into moves
    uint32_t selectConversions = 0;  // phis turned into selects
    VRegTable* regTable = nullptr;
    // An integer literal load whose values are set only at emission; a group
    // that reads it keeps a literal dword for it. Null when none.
    IRInst* deferredLiteral = nullptr;
    // Single-value literals that sources were folded onto (ENC loads by
    // entry; TryFoldLiteralSource).
    GrowArray* foldedLiterals = nullptr;

    // State the register objects keep with the program.
    GrowArray* inputLoads = nullptr; // IR_LOAD_TEMP of P registers, one per number
    uint32_t threadIdMode = 0;       // 0 until the first thread-id register
    uint32_t threadsPerGroup = 0;
    const uint32_t* immConstBuffer = nullptr; // value count, then the values
    IRInst* positionExport = nullptr;         // EP
    IRInst* secondPositionExport = nullptr;   // ES
    uint8_t hasSecondPosition = 0;
    IRInst* depthExport = nullptr;             // EZ
    IRInst* stencilExport = nullptr;           // EZS
    IRInst* sampleMaskExport = nullptr;        // OMSK
    IRInst* colorExport0 = nullptr;            // EC 0
    IRInst* renderTargetIndexOutput = nullptr; // RTA stage input
    IRInst* viewportIndexOutput = nullptr;     // VPA stage input
};

} // namespace sc
