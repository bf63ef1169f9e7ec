#pragma once
// Register objects: one per (type, number, index) of a program graph. They
// know the instructions that define and read them; several kinds build the
// instruction that defines them when they are created.

#include <cstdint>

#include "sc/core/GrowArray.h"

namespace sc {

class Compiler;
class BlockBase;
class CFGBase;
class IRInst;

class VRegInfo {
public:
    VRegInfo(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
    virtual ~VRegInfo() = default;

    // Runs the destructor and, with bit 0 of the flag, offers the object's
    // block back to its arena.
    void Delete(uint32_t flag);

    // Builds the register's defining instruction at a block and answers its
    // value record; 0 for kinds that have none.
    virtual Word CreateDef(BlockBase* /*block*/, Compiler* /*compiler*/) { return 0; }
    virtual int32_t GetNumber() const { return number; }
    virtual bool ConstantFlag() const { return false; }
    virtual bool IsInput() const { return false; }
    virtual bool IsExport() const { return false; }
    virtual bool IsConst() const { return false; }
    virtual bool IsTemp() const { return false; }
    virtual bool IsResource() const { return false; }
    virtual bool IsIndex() const { return false; }
    virtual bool IsSpecial() const { return false; }
    virtual int32_t Value() const { return 0; }
    // The register a read must use instead (null: this register). The
    // argument has one byte per channel x..w: 0 for a channel read.
    virtual VRegInfo* ResolveRead(uint32_t /*channelWord*/, CFGBase* /*graph*/) { return nullptr; }
    virtual IRInst* IoInstruction() const { return nullptr; }
    // The output instruction that hands this input on to the next stage as
    // register (type, number); null when there is none to make.
    virtual IRInst* CreateStageInput(uint32_t /*type*/, int32_t /*number*/, Compiler* /*compiler*/) { return nullptr; }

    void AddDef(IRInst* inst);
    // Records a read by source k unless an earlier source of the same
    // instruction already names this register; returns that source or 0.
    int32_t AddUse(int32_t k, IRInst* inst);
    void ReplaceUse(IRInst* oldInst, IRInst* newInst);
    void RemoveUse(IRInst* inst);
    void AssignDestRegister(IRInst* inst) const;
    // The reaching-definition stack of value records: a second push for the
    // same block and pass replaces the top.
    void PushReachingDef(const BlockBase* block, Word record);
    void PopReachingDef();
    Word TopReachingDef() const;
    IRInst* FirstDef() const { return defs != nullptr ? defs->PtrAt<IRInst>(0) : nullptr; }
    // The value record reaching a block, for SSA construction: the first
    // request builds the definition at ENTRY.
    Word ReachingDef(BlockBase* block, Compiler* compiler);

    uint32_t type;
    int32_t number;
    int32_t index;
    int32_t id = -1;
    GrowArray* uses = nullptr;
    GrowArray* defs = nullptr;
    int32_t tempId = -1;
    uint32_t serial = 0;
    uint32_t flags = 0; // kReadOutsideBlock, kFixed, kAddressRegister
    int32_t stackBlock = -1;
    int32_t stackPass = -1;
    GrowArray* reachingDefs = nullptr;

    // Read in a block before that block defines it (the register-use sets).
    static constexpr uint32_t kReadOutsideBlock = 0x1;
    static constexpr uint32_t kFixed = 0x2;
    // Marked by an address-register move (IL_OP_MOVA with a control field).
    static constexpr uint32_t kAddressRegister = 0x4;
    // An indexed-output register the build expanded into projections.
    static constexpr uint32_t kExpanded = 0x8;

protected:
    // Binds a new defining instruction to this register, records it and
    // places it at the block; answers its value record.
    Word FinishDef(IRInst* inst, BlockBase* block, Compiler* compiler);
};

// Temporaries R, Rt, V, SA: numbered from the compiler's temp counter.
// The entry-copy (BARY_HOS, QUAD, SI), target-input-copy (PRIM) and
// thread-id (TID, A_TID, T_BID) kinds also copy a hardware input at ENTRY.
class TempVReg : public VRegInfo {
public:
    enum class Kind : uint8_t { Plain, EntryCopy, TargetInputCopy, ThreadId };
    TempVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler, Kind kind = Kind::Plain);
    Word CreateDef(BlockBase* block, Compiler* compiler) override;
    bool IsTemp() const override { return true; }
    // Thread ids: the number of the temporary the arithmetic form uses.
    Word linked = 0;
    uint32_t second = 0;

private:
    void BuildEntryCopy(Compiler* compiler, bool fromTarget);
    void BuildThreadId(Compiler* compiler);
};

// Inputs: in pixel programs an interpolated load at ENTRY; in vertex
// programs the output instruction at EXIT that hands the value on.
class InputVReg : public VRegInfo {
public:
    InputVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
    bool IsInput() const override { return true; }
    IRInst* IoInstruction() const override { return linked; }
    VRegInfo* ResolveRead(uint32_t maskWord, CFGBase* graph) override;
    IRInst* CreateStageInput(uint32_t type, int32_t number, Compiler* compiler) override;
    IRInst* linked = nullptr;
    GrowArray* stageInputs = nullptr;
    IRInst* interpolation = nullptr;
    VRegInfo* linkedTemp = nullptr;
};

// Exports: the output instruction at EXIT, fed by a temporary.
class ExportVReg : public VRegInfo {
public:
    ExportVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
    bool IsExport() const override { return true; }
    IRInst* IoInstruction() const override { return linked; }
    VRegInfo* ResolveRead(uint32_t channelWord, CFGBase* graph) override;
    IRInst* linked = nullptr;
    VRegInfo* linkedTemp = nullptr;
};

class ConstVReg : public VRegInfo {
public:
    // Checks the chip's constant limits (fatal errors 7, 8, 9) and makes
    // the register's IR_LOAD_CONST.
    ConstVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
    Word CreateDef(BlockBase* block, Compiler* compiler) override;
    int32_t GetNumber() const override { return linkedNumber; }
    bool ConstantFlag() const override { return constantFlag != 0; }
    bool IsConst() const override { return true; }
    int32_t linkedNumber;
    uint8_t constantFlag = 0;
};

class SpecialVReg : public VRegInfo {
public:
    SpecialVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
    Word CreateDef(BlockBase* block, Compiler* compiler) override;
    bool IsSpecial() const override { return true; }
};

class ResourceVReg : public VRegInfo {
public:
    ResourceVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
    bool IsResource() const override { return true; }
    int32_t Value() const override { return static_cast<int32_t>(linked); }
    Word linked = 0;
};

class IndexVReg : public VRegInfo {
public:
    IndexVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
    bool IsIndex() const override { return true; }
    int32_t Value() const override { return static_cast<int32_t>(linked); }
    Word linked = 0;
};

class MemVReg : public VRegInfo {
public:
    // In geometry programs also the output instruction at EXIT.
    MemVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
    Word CreateDef(BlockBase* block, Compiler* compiler) override;
};

class SrVReg : public VRegInfo {
public:
    SrVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
    Word CreateDef(BlockBase* block, Compiler* compiler) override;
};

class VertexVReg : public VRegInfo {
public:
    VertexVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
    Word CreateDef(BlockBase* block, Compiler* compiler) override;
    bool IsConst() const override { return true; }
};

class ImmConstBufferVReg : public VRegInfo {
public:
    using VRegInfo::VRegInfo;
    Word CreateDef(BlockBase* block, Compiler* compiler) override;
};

// The hardware-input load of P register n, made once per graph at the
// start of ENTRY.
IRInst* GetInputLoad(int32_t n, Compiler* compiler);

// Builds the register object of a type's row; null for PSB and for no
// type, and for the kinds that place instructions in ENTRY or EXIT while
// the compiler has no graph with those blocks.
VRegInfo* CallRegTypeFactory(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
bool RegTypeHasFactory(uint32_t type);

} // namespace sc
