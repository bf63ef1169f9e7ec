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

// Graph flag bits read by the instruction layer.
enum : uint32_t {
    kGraphKindVertex = 0x1,             // vertex program
    kGraphNoInputAdjust = 0x2,          // register numbers are taken as given
    kGraphSSA = 0x8,                    // sources name their defining instructions
    kGraphUseLists = 0x80,              // definitions keep lists of their readers
    kGraphKindPixel = 0x4000,           // pixel program
    kGraphGeometry = 0x8000,            // geometry program: exports are not roots
    kGraphTargetConstNumbers = 0x20000, // new K literals numbered by the target
    kGraphHasTexture = 0x2000000,       // a texture fetch or derivative exists
    kGraphHasMemory = 0x10000000,       // a store, load or constant buffer exists
};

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
    VRegTable* regTable = nullptr;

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
