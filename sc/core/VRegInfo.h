#pragma once
// Register objects: one per (type, number, index) of a program graph. They
// know the instructions that define and read them; several kinds build the
// instruction that defines them when they are created.

#include <cstdint>

#include "sc/core/GrowArray.h"

namespace sc {

class Compiler;
class BlockBase;
class IRInst;

class VRegInfo {
public:
    VRegInfo(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
    virtual ~VRegInfo() = default;

    // Runs the destructor and, with bit 0 of the flag, offers the object's
    // block back to its arena.
    void Delete(uint32_t flag);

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
    virtual IRInst* IoInstruction() const { return nullptr; }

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

    uint32_t type;
    int32_t number;
    int32_t index;
    int32_t id = -1;
    GrowArray* uses = nullptr;
    GrowArray* defs = nullptr;
    int32_t tempId = -1;
    uint32_t serial = 0;
    uint32_t flags = 0; // bit 1: fixed register
    int32_t stackBlock = -1;
    int32_t stackPass = -1;
    GrowArray* reachingDefs = nullptr;

    static constexpr uint32_t kFixed = 0x2;
};

// Temporaries R, Rt, V, SA: numbered from the compiler's temp counter.
class TempVReg : public VRegInfo {
public:
    TempVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
    bool IsTemp() const override { return true; }
    Word linked = 0;
    uint32_t second = 0;
};

class ConstVReg : public VRegInfo {
public:
    // Checks the chip's constant limits (fatal errors 7, 8, 9) and makes
    // the register's IR_LOAD_CONST.
    ConstVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
    int32_t GetNumber() const override { return linkedNumber; }
    bool ConstantFlag() const override { return constantFlag != 0; }
    bool IsConst() const override { return true; }
    int32_t linkedNumber;
    uint8_t constantFlag = 0;
};

class SpecialVReg : public VRegInfo {
public:
    SpecialVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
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
    MemVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
};

class SrVReg : public VRegInfo {
public:
    SrVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
};

class VertexVReg : public VRegInfo {
public:
    VertexVReg(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
    bool IsConst() const override { return true; }
};

class ImmConstBufferVReg : public VRegInfo {
public:
    using VRegInfo::VRegInfo;
};

// Builds the register object of a type's row; null for a type whose
// factory is not available here (see RegTypeHasFactory).
VRegInfo* CallRegTypeFactory(int32_t number, uint32_t type, int32_t index, Compiler* compiler);
bool RegTypeHasFactory(uint32_t type);

} // namespace sc
