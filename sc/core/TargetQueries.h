#pragma once
// What the compiler core asks of the current chip target. The target class
// derives from this and answers for its chip; the bodies here are the base
// answers.

#include <cstdint>

#include "sc/core/IROpcodes.h"
#include "sc/core/OpTableRow.h"

namespace sc {

class Compiler;
class FetchModel;
class ILConversionTable;
class IRInst;
class MachineModel;

class TargetQueries {
public:
    virtual ~TargetQueries() = default;

    // The target's IR opcode table and its row count.
    virtual const OpTableRow* GetOpTable() const { return nullptr; }
    virtual uint32_t GetOpTableSize() const { return 0; }
    // The IL-conversion table the target installed; null when none.
    virtual const ILConversionTable* GetILConversionTable() const { return nullptr; }
    // The target's flag word.
    virtual uint32_t TargetFlags() const { return 0; }
    virtual bool HasFeature(uint32_t /*n*/) const { return false; }
    virtual bool IsSecondGenerationB() const { return false; }
    virtual bool Capability65() const { return false; }
    virtual bool IsInlineConstantBits(uint32_t /*bits*/) const { return false; }
    virtual bool IsScalarCapable() const { return false; }
    // Copied into the compiler's retry state at the first attempt.
    virtual uint32_t RetryParam() const { return 512; }
    virtual void SetInstructionLimit(uint32_t /*limit*/) {}
    // Number of a constant register for a new literal (type, kind of its
    // first component, old number or -1, flag).
    virtual int32_t MapConstRegister(uint32_t /*type*/, uint32_t /*kind*/, int32_t oldNumber, uint32_t /*flag*/,
                                     Compiler* /*compiler*/) {
        return oldNumber;
    }
    // Whether four float values can be encoded inline; gives the slot word.
    virtual bool MatchInlineConstant(const uint32_t* /*values*/, uint32_t* /*slotWord*/, uint32_t /*selector*/,
                                     Compiler* /*compiler*/) {
        return false;
    }
    // Constant-register limits of the chip.
    virtual uint32_t FloatConstCount() const { return 0; }
    virtual uint32_t BoolConstCount() const { return 0; }
    virtual uint32_t IntConstCount() const { return 0; }
    // Tells the target a constant register's slot is taken.
    virtual void ReleaseConstantSlot(uint32_t /*type*/, int32_t /*number*/, Compiler* /*compiler*/) {}
    virtual bool IsSwizzleLegal(uint32_t /*selector*/) const { return true; }
    virtual bool IsSourceAllowed(IRInst* /*inst*/, int32_t /*k*/, IRInst* /*def*/, bool /*abs*/, bool /*neg*/,
                                 uint32_t /*selector*/, Compiler* /*compiler*/) {
        return true;
    }

    // Output instructions of the program and the channels they write
    // (one mask byte per channel x..w, 0 = written).
    virtual uint32_t GetExportOpcode(Compiler* /*compiler*/) const { return Op(IROp::EXPORT_V); }
    virtual void GetFogInputMask(uint32_t* out) const { *out = 0x00010101; }
    virtual void GetDepthOutputMask(uint32_t* out) const { *out = 0x00010101; }
    virtual void GetSampleMaskOutputMask(uint32_t* out) const { *out = 0x00010101; }
    virtual void GetStencilOutputMask(uint32_t* out) const { *out = 0; }
    virtual void RecordColorExport(IRInst* /*exportInst*/) {}
    virtual void FogExportHook(IRInst* /*exportInst*/) {}
    // Whether a vertex program writes its outputs directly rather than to
    // the ring.
    virtual bool VertexNotToRing(Compiler* /*compiler*/) const { return false; }
    // Hardware inputs of system values: the input register number, with
    // the selector that reads the value through selector (which comes in
    // as identity). A negative number means the chip has no such input.
    virtual int32_t SystemValueSwizzleZ(uint32_t* /*selector*/, Compiler* /*compiler*/) { return 0; }
    virtual int32_t ThreadIdSwizzle(uint32_t* /*selector*/, uint32_t /*registerType*/, Compiler* /*compiler*/) {
        return -1;
    }
    // A block of the compiler's general arena.
    virtual void* Alloc(uint32_t bytes, Compiler* compiler) { return GeneralArenaAlloc(bytes, compiler); }
    // The scheduler's models of the chip; the target owns them.
    virtual MachineModel* GetMachineModel() { return nullptr; }
    virtual FetchModel* GetFetchModel() { return nullptr; }

    // A new IR_LOAD_VERTEX of a vertex input, not yet placed; the same for
    // every chip.
    IRInst* NewVertexLoad(int32_t index, Compiler* compiler);

protected:
    // Every virtual operation is defined here in the class, so that users
    // of the interface do not pull in the code behind the defaults.
    static void* GeneralArenaAlloc(uint32_t bytes, Compiler* compiler);
};

} // namespace sc
