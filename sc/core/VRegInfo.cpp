#include "sc/core/VRegInfo.h"

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/IRInst.h"
#include "sc/core/RegTypes.h"
#include "sc/core/TargetQueries.h"

namespace sc {

VRegInfo::VRegInfo(int32_t n, uint32_t t, int32_t i, Compiler* compiler) : type(t), number(n), index(i) {
    uses = GrowArray::Create(compiler->irArena);
    defs = GrowArray::Create(compiler->irArena);
    reachingDefs = GrowArray::Create(compiler->irArena);
    serial = compiler->registerSerial++;
}

void VRegInfo::Delete(uint32_t flag) {
    this->~VRegInfo();
    if ((flag & 1u) != 0)
        ArenaDeleteBlock(this);
}

void VRegInfo::AddDef(IRInst* inst) { defs->PushBackPtr(inst); }

int32_t VRegInfo::AddUse(int32_t k, IRInst* inst) {
    for (int32_t j = 1; j < k; ++j) {
        const IROperand* o = inst->GetOperand(static_cast<uint32_t>(j));
        if (o != nullptr && o->reg == this)
            return j;
    }
    uses->PushBackPtr(inst);
    return 0;
}

void VRegInfo::ReplaceUse(IRInst* oldInst, IRInst* newInst) {
    for (uint32_t i = 0; i < uses->Size(); ++i) {
        if (uses->data[i] == reinterpret_cast<Word>(oldInst)) {
            uses->data[i] = reinterpret_cast<Word>(newInst);
            return;
        }
    }
}

void VRegInfo::RemoveUse(IRInst* inst) { uses->Remove(reinterpret_cast<Word>(inst)); }

void VRegInfo::AssignDestRegister(IRInst* inst) const {
    if ((flags & kFixed) != 0) {
        inst->ops[0].type = type;
        inst->ops[0].number = id;
        inst->SetFlagBit(kFlagGivenRegister);
    } else if (IsTemp()) {
        inst->ops[0].number = static_cast<int32_t>(inst->id);
        inst->ops[0].type = 0;
    }
}

void VRegInfo::PushReachingDef(const BlockBase* block, Word record) {
    const int32_t b = block->DefStackBlockWord();
    const int32_t p = block->DefStackPassWord();
    if (reachingDefs->Size() > 0 && stackBlock == b && stackPass == p) {
        reachingDefs->data[reachingDefs->Size() - 1] = record;
        return;
    }
    stackBlock = b;
    stackPass = p;
    reachingDefs->PushBackWord(record);
}

void VRegInfo::PopReachingDef() {
    if (reachingDefs->Size() > 0)
        reachingDefs->RemoveAt(reachingDefs->Size() - 1);
    stackBlock = -1;
    stackPass = -1;
}

Word VRegInfo::TopReachingDef() const {
    return reachingDefs->Size() > 0 ? reachingDefs->data[reachingDefs->Size() - 1] : 0;
}

TempVReg::TempVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c) {
    id = static_cast<int32_t>(c->tempCounter);
    tempId = id;
    ++c->tempCounter;
}

ConstVReg::ConstVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c), linkedNumber(n) {
    id = n;
    ++c->constRegisterCount;
    TargetQueries* tq = c->target;
    const int64_t num = n;
    auto over = [&](uint32_t limit) { return num >= static_cast<int64_t>(limit); };
    switch (t) {
    case 2: // C
        if (tq != nullptr && over(tq->FloatConstCount()))
            c->Error(kErrorFloatConstLimit);
        break;
    case 3: // B
        if (tq != nullptr && over(tq->BoolConstCount()))
            c->Error(kErrorBoolConstLimit);
        break;
    case 4: // I
        if (c->OptFlag(4)) {
            linkedNumber = tq != nullptr ? tq->MapConstRegister(14, 3, -1, 0, c) : n;
            constantFlag = 1;
        } else if (tq != nullptr && over(tq->IntConstCount())) {
            c->Error(kErrorIntConstLimit);
        }
        break;
    case 14: // KI
        if (tq != nullptr && over(tq->IntConstCount()))
            c->Error(kErrorIntConstLimit);
        break;
    default:
        break;
    }
    IRInst* load = IRInst::Create(IROp::IR_LOAD_CONST, c);
    load->SetOperandVReg(0, this);
    if (c->cfg != nullptr)
        c->cfg->InsertIntoEntry(load);
    AddDef(load);
    if (tq != nullptr)
        tq->ReleaseConstantSlot(t, n, c);
}

SpecialVReg::SpecialVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c) {
    id = static_cast<int32_t>((t << 16) + static_cast<uint32_t>(n));
}

ResourceVReg::ResourceVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c) { id = n; }

IndexVReg::IndexVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c) {
    // One counter for CLI, one for VLI, one shared by OLI and ORI, one for TRI.
    uint32_t which = t == 45 ? 0 : t == 46 ? 1 : (t == 47 || t == 75) ? 2 : 3;
    id = static_cast<int32_t>(c->indexCounters[which]++);
}

MemVReg::MemVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c) {
    flags |= kFixed;
    id = n;
}

SrVReg::SrVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c) { id = n; }

VertexVReg::VertexVReg(int32_t n, uint32_t t, int32_t i, Compiler* c) : VRegInfo(n, t, i, c) { id = n; }

bool RegTypeHasFactory(uint32_t type) {
    const RegTypeRow* row = FindRegTypeRow(type);
    if (row == nullptr)
        return false;
    switch (row->regClass) {
    case RegClass::Temp: case RegClass::Const: case RegClass::Special: case RegClass::Resource:
    case RegClass::Index: case RegClass::Sr: case RegClass::Vertex: case RegClass::ImmConstBuffer: case RegClass::Mem:
    case RegClass::PlainIdNumber: case RegClass::PlainFixedId32: case RegClass::PlainFixedClaimed:
        return true;
    default:
        return false;
    }
}

VRegInfo* CallRegTypeFactory(int32_t number, uint32_t type, int32_t index, Compiler* c) {
    const RegTypeRow* row = FindRegTypeRow(type);
    if (row == nullptr || !RegTypeHasFactory(type))
        return nullptr;
    // Memory registers of geometry programs also need their export
    // instruction, which this layer cannot make yet.
    if (row->regClass == RegClass::Mem && c->cfg != nullptr && (c->cfg->flags & kGraphGeometry) != 0)
        return nullptr;
    Arena* a = c->irArena;
    switch (row->regClass) {
    case RegClass::Temp: return ArenaNew<TempVReg>(a, number, type, index, c);
    case RegClass::Const: return ArenaNew<ConstVReg>(a, number, type, index, c);
    case RegClass::Special: return ArenaNew<SpecialVReg>(a, number, type, index, c);
    case RegClass::Resource: return ArenaNew<ResourceVReg>(a, number, type, index, c);
    case RegClass::Index: return ArenaNew<IndexVReg>(a, number, type, index, c);
    case RegClass::Mem: return ArenaNew<MemVReg>(a, number, type, index, c);
    case RegClass::Sr: return ArenaNew<SrVReg>(a, number, type, index, c);
    case RegClass::Vertex: return ArenaNew<VertexVReg>(a, number, type, index, c);
    case RegClass::ImmConstBuffer: return ArenaNew<ImmConstBufferVReg>(a, number, type, index, c);
    case RegClass::PlainIdNumber: {
        VRegInfo* r = ArenaNew<VRegInfo>(a, number, type, index, c);
        r->id = number;
        return r;
    }
    case RegClass::PlainFixedId32: {
        VRegInfo* r = ArenaNew<VRegInfo>(a, number, type, index, c);
        r->flags |= VRegInfo::kFixed;
        r->id = 32;
        return r;
    }
    case RegClass::PlainFixedClaimed: {
        VRegInfo* r = ArenaNew<VRegInfo>(a, number, type, index, c);
        r->flags |= VRegInfo::kFixed;
        r->id = number;
        if (c->cfg != nullptr)
            c->cfg->ClaimRegister(number);
        return r;
    }
    default:
        return nullptr;
    }
}

} // namespace sc
