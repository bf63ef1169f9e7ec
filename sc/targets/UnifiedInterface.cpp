// The unified target's interface records (the input and output tables that
// program encoding turns into the shader information block) and the
// assignment of hardware registers to vertex inputs and of export slots to
// outputs. Records are appended in the order the IL declarations, the input
// assignment and the clause assembler report them; a full table stops the
// compile (fatal error 13) rather than writing past it.
#include <algorithm>

#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/OpInfo.h"
#include "sc/core/ShaderInfo.h"
#include "sc/core/VRegTable.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/graph/IOPacking.h"
#include "sc/targets/UnifiedTarget.h"

namespace sc {

namespace {

constexpr uint32_t kSelectorUnused = 8;
constexpr uint32_t kSelectorZero = 5;
constexpr uint32_t kSelectorOne = 6;
constexpr uint32_t kKindFetchInput = 6;
// Vertex inputs the image can name (one entry per IL input number).
constexpr uint32_t kVertexInputNumbers = vertex_siw::InputCapacity;
// A pixel input's entry in the image holds its kind and its index in four
// bits each, and the image has 31 entries (the last pair carries another
// word).
constexpr uint32_t kPixelInputNibble = 16;
constexpr uint32_t kPixelInputEntries = 31;
constexpr uint32_t kKindGeneric = 4;

Compiler* CompilerOf(const CFGBase* graph) {
    return graph != nullptr && graph->regTable != nullptr ? graph->regTable->compiler : nullptr;
}

uint8_t RegisterByte(int32_t reg) { return static_cast<uint8_t>(reg & 0xFF); }

// Per channel its own number when the 4-bit mask has it, else unused.
void SelectorsFromMask(InterfaceRecord& r, uint32_t mask) {
    for (uint32_t c = 0; c < 4; ++c)
        r.componentSelectors[c] = static_cast<uint8_t>((mask >> c & 1u) != 0 ? c : kSelectorUnused);
}

// The next record of a table, cleared; null when the table is full, which
// is fatal with a compiler to report it.
InterfaceRecord* NextRecord(InterfaceRecord* table, uint32_t* count, uint32_t capacity, Compiler* compiler) {
    if (*count >= capacity) {
        if (compiler != nullptr) compiler->Error(kErrorBadIL);
        return nullptr;
    }
    InterfaceRecord* r = &table[(*count)++];
    *r = InterfaceRecord{};
    return r;
}

} // namespace

uint32_t UnifiedTarget::DefaultValueCode(uint32_t selectors) {
    auto is = [selectors](uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
        return selectors == (x | y << 8 | z << 16 | w << 24);
    };
    if (is(kSelectorZero, kSelectorZero, kSelectorZero, kSelectorOne)) return 1;
    if (is(kSelectorOne, kSelectorOne, kSelectorOne, kSelectorZero)) return 2;
    if (is(kSelectorOne, kSelectorOne, kSelectorOne, kSelectorOne)) return 3;
    return 0;
}

void UnifiedTarget::AddInterfaceRecord(int32_t reg, uint32_t kind, uint32_t value, uint32_t swizzle, uint32_t a,
                                       uint32_t b, uint32_t c, uint32_t d, uint32_t mask, uint32_t usageIndex,
                                       uint32_t selectors, CFGBase* graph) {
    Compiler* compiler = CompilerOf(graph);
    const uint32_t graphFlags = graph != nullptr ? graph->flags : 0u;
    if ((graphFlags & kGraphKindVertex) != 0) {
        AddOutputRecord(reg, kind, value, mask, usageIndex, compiler);
        if (ExportsToRing(compiler)) lastInterfaceIndex = std::max(lastInterfaceIndex, reg);
        return;
    }
    if ((graphFlags & kGraphKindPixel) != 0) {
        AddInputRecord(reg, kind, value, swizzle, a, b, c, d, mask, usageIndex, selectors, graph);
        return;
    }
    if (kind == 1 || kind == 17 || kind == 18) usesMiscOutput = 1;
    AddOutputRecord(reg, kind, value, mask, usageIndex, compiler);
    lastInterfaceIndex = std::max(lastInterfaceIndex, reg);
}

void UnifiedTarget::AddInputRecord(int32_t reg, uint32_t kind, uint32_t value, uint32_t /*swizzle*/, uint32_t a,
                                   uint32_t b, uint32_t c, uint32_t d, uint32_t mask, uint32_t usageIndex,
                                   uint32_t selectors, CFGBase* graph) {
    InterfaceRecord* slot = NextRecord(inputRecords, &inputCount, kInputRecordCount, CompilerOf(graph));
    if (slot == nullptr) return;
    InterfaceRecord& r = *slot;
    r.kind = kind;
    r.index = value;
    r.secondIndex = usageIndex;
    r.componentMask = mask & 0xFu;
    r.used = 1;
    r.word6 = c;
    r.flag = a == 0 ? 1 : 0;
    r.words8to11[0] = d;
    r.words8to11[1] = DefaultValueCode(selectors);
    r.words8to11[2] = b;
    for (uint8_t& v : r.componentValues) v = RegisterByte(reg);
    SelectorsFromMask(r, mask);
    // The hardware interpolates parameters into registers 0 to the
    // interpolant count - 1: every recorded input must be among them.
    lastInterpolant = std::max(lastInterpolant, reg);
}

// A fetch-shader input: the slot index (the register the fetch writes)
// stands in the component values; the mask keeps the bit of the highest
// channel written.
void UnifiedTarget::AddFetchInputRecord(uint32_t resource, uint32_t semantic, int32_t reg, uint32_t swizzle,
                                        Compiler* compiler) {
    InterfaceRecord* slot = NextRecord(inputRecords, &inputCount, kInputRecordCount, compiler);
    if (slot == nullptr) return;
    InterfaceRecord& r = *slot;
    r.kind = kKindFetchInput;
    r.index = semantic;
    r.secondIndex = static_cast<uint32_t>(reg);
    r.used = 1;
    r.words8to11[3] = resource;
    for (uint32_t ch = 0; ch < 4; ++ch) {
        const bool written = (swizzle >> (8 * ch) & 0xFFu) != 1;
        if (written) r.componentMask = 1u << ch;
        r.componentSelectors[ch] = static_cast<uint8_t>(written ? ch : kSelectorUnused);
        r.componentValues[ch] = RegisterByte(reg);
    }
}

void UnifiedTarget::AddOutputRecord(int32_t reg, uint32_t kind, uint32_t index, uint32_t mask, uint32_t key,
                                    Compiler* compiler) {
    InterfaceRecord* slot = NextRecord(outputRecords, &outputCount, kOutputRecordCount, compiler);
    if (slot == nullptr) return;
    InterfaceRecord& r = *slot;
    r.kind = kind;
    r.index = index;
    r.secondIndex = key;
    r.componentMask = mask & 0xFu;
    r.used = 1;
    for (uint8_t& v : r.componentValues) v = RegisterByte(reg);
    if (kind == kKindGeneric)
        for (uint8_t& s : r.componentSelectors) s = 0;
    else
        SelectorsFromMask(r, mask);
}

// An input the image cannot name (a kind or an index past four bits, an
// entry past the last) stops the compile: written anyway, it would name
// another input or none.
uint32_t UnifiedTarget::AssignPixelInputs(CFGBase* graph, Compiler* compiler) {
    AssignInputRegisters(this, static_cast<CFG*>(graph));
    if (inputCount > kPixelInputEntries) compiler->Error(kErrorNoInputRegister);
    for (uint32_t i = 0; i < inputCount; ++i) {
        const InterfaceRecord& r = inputRecords[i];
        if (r.used != 0 && (r.kind >= kPixelInputNibble || r.index >= kPixelInputNibble))
            compiler->Error(kErrorNoInputRegister);
    }
    return 0;
}

// Vertex loads without a register take the lowest free registers from the
// first vertex-value register on, in block order. The input declarations
// put them in the block the translation starts with, after ENTRY, so both
// are walked: left without a register a load reads no general register.
uint32_t UnifiedTarget::AssignVertexInputs(CFGBase* graph, Compiler* compiler) {
    CFG* g = static_cast<CFG*>(graph);
    int32_t next = static_cast<int32_t>(GetFirstVertexValueRegister());
    // Vertex values live in general registers.
    const int32_t total = GetGprCount(compiler);
    auto assign = [&](const Block* b) {
        for (IRInst* inst = b->FirstInst(); inst != nullptr; inst = inst->Next()) {
            if (!inst->TestFlagBit(kFlagInBlock) || inst->Opcode() != Op(IROp::IR_LOAD_VERTEX)) continue;
            // The fetch-input record names its input by the load's semantic
            // word: the IL input number, which the load holds in its index
            // word. The image has an entry per number for the first 32 only.
            if (inst->AreaWord(0) >= kVertexInputNumbers) compiler->Error(kErrorNoInputRegister);
            inst->SetAreaWord(2, inst->AreaWord(0));
            if (inst->TestFlagBit(kFlagGivenRegister)) continue;
            int32_t reg = next;
            while (reg < total && !g->IsRegisterFree(reg)) ++reg;
            if (reg >= total) compiler->Error(kErrorNoInputRegister);
            g->ClaimRegister(reg);
            // A fixed destination is numbered by its general register; left
            // on its vertex type it would be read as another register kind.
            inst->ops[0].type = kRegTypeR;
            inst->ops[0].number = reg;
            inst->SetFlagBit(kFlagGivenRegister);
            next = reg;
        }
    };
    assign(g->entry);
    if (Block* first = g->entry->GetSucc(0); first != nullptr && first != g->exit) assign(first);
    return 0;
}

// Colour and fog exports (and, with indexed outputs or pixel inputs
// declared, every other export but position and point size) keep the
// export slot of their register number.
uint32_t UnifiedTarget::AssignVertexOutputs(CFGBase* graph, Compiler* /*compiler*/) {
    CFG* g = static_cast<CFG*>(graph);
    GrowArray* pinned = GrowArray::Create(g->ScratchArena());
    IRInst* fog = nullptr;
    GrowArray* others = GrowArray::Create(g->ScratchArena());
    for (IRInst* inst = g->exit->FirstInst(); inst != nullptr; inst = inst->Next()) {
        const int32_t cls = inst->OpClass();
        if (cls != opclass::kExport && cls != opclass::kRingExport) continue;
        for (uint32_t ch = 0; ch < 4; ++ch) {
            if (!inst->WritesChannel(ch)) continue;
            const uint32_t usage = inst->GetChannelByte2(ch);
            if (usage == 12 || usage == 13 || usage == 1) usesMiscOutput = 1;
        }
        const uint32_t type = inst->ops[0].type;
        if (type == 27)
            fog = inst;
        else if (type == 25 || type == 26)
            pinned->PushBackPtr(inst);
        else if (type != 6 && type != 7)
            others->PushBackPtr(inst);
    }
    if ((g->rangeFlags & (kRangeIndexedA | kRangeIndexedB)) != 0) {
        auto pin = [](IRInst* inst) { inst->SetSlot(static_cast<uint32_t>(inst->ops[0].number), kSlotKindExport); };
        for (uint32_t i = 0; i < pinned->Size(); ++i) pin(pinned->PtrAt<IRInst>(i));
        if (fog != nullptr) pin(fog);
        for (uint32_t i = 0; i < others->Size(); ++i) pin(others->PtrAt<IRInst>(i));
    }
    return 0;
}

} // namespace sc
