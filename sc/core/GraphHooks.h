#pragma once
// What instructions need from the program graph and its blocks. The graph
// and block classes derive from these and keep the lists; instructions only
// read the few shared words and call the hooks.

#include <cstdint>

namespace sc {

class IRInst;
class VRegTable;

// Graph flag bits read by the instruction layer.
enum : uint32_t {
    kGraphSSA = 0x8,               // sources name their defining instructions
    kGraphUseLists = 0x80,         // definitions keep lists of their readers
    kGraphGeometry = 0x8000,       // geometry program: exports are not roots
    kGraphTargetConstNumbers = 0x20000, // new K literals numbered by the target
    kGraphHasTexture = 0x2000000,  // a texture fetch or derivative exists
    kGraphHasMemory = 0x10000000,  // a store, load or constant buffer exists
};

class BlockBase {
public:
    virtual ~BlockBase() = default;
    // This block is the other or lies on its immediate-dominator chain.
    virtual bool Dominates(const BlockBase* other) const = 0;
    // The ENTRY block's last declaration-like instruction; null elsewhere.
    virtual IRInst* DeclarationMarker() const = 0;
    virtual void SetDeclarationMarker(IRInst* inst) = 0;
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
    // Takes a physical register out of the free set.
    virtual void ClaimRegister(int32_t reg) = 0;
    // Whether the SC interface's input list is not empty.
    virtual bool InputListNotEmpty() const = 0;
    // The graph's constant count (numbers of remapped K registers).
    virtual uint32_t ConstantCount() const = 0;
    // Dimension code of a resource table entry.
    virtual uint32_t ResourceDimension(uint32_t index) const = 0;

    uint32_t flags = 0;
    uint32_t useCountBase = 0;
    uint32_t phiCount = 0;
    VRegTable* regTable = nullptr;
};

} // namespace sc
