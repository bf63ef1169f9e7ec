#pragma once
// Opcode descriptors: one process-wide object per IR opcode 13-332 and the
// opcode-indexed table of pointers to them, rebuilt before every compile.

#include <cstdint>
#include <initializer_list>

#include "sc/core/Compiler.h"
#include "sc/core/IROpcodes.h"
#include "sc/core/OpTableRow.h"
#include "sc/core/TargetQueries.h"

namespace sc {

class Assembler;
class Compiler;
class IRInst;

class OpInfo {
public:
    virtual ~OpInfo() = default;

    // Sets the operand counts and the opcode-specific fields of a new
    // instruction.
    virtual void Init(IRInst* inst, Compiler* compiler);
    virtual bool IsMaskCompare() const;
    virtual bool IsSetCompare() const;
    virtual bool PreRewriteHook(IRInst* inst, Compiler* compiler);
    virtual bool FoldConstants(IRInst* inst, Compiler* compiler);
    // Peephole result bits: 1 run again, 2 changed, 4 no rule.
    virtual uint32_t Peephole(IRInst* user, int32_t sourceIndex, IRInst* inst, Compiler* compiler);
    virtual uint32_t ExtraCoordinateMask() const;
    virtual bool IsMovaRound() const;

    inline int32_t NumInputs(const IRInst* inst) const; // defined in IRInst.h
    void Emit(IRInst* inst, Assembler* assembler, uint32_t flag, Compiler* compiler) const;
    // The same for an assembler whose type is known where it is called: a
    // final one's emitters are called directly (one per instruction).
    template <class A>
    void EmitTo(IRInst* inst, A* a, uint32_t flag, Compiler* c) const;
    uint32_t ChannelClass(const IRInst* inst, Compiler* compiler) const;
    bool IsCaSample() const;
    // NumInputs of the texture classes (36, 37), which depends on the opcode.
    int32_t TextureInputs() const;
    // A texture operation's resource, counted in the program graph.
    static void RecordTextureResource(IRInst* inst, Compiler* c);

    int32_t opClass = 0;
    int32_t opcode = 0;
    int32_t channelClass = 0;
    uint32_t flags = 0;
    const char* name = nullptr;
};

template <class A>
void OpInfo::EmitTo(IRInst* inst, A* a, uint32_t flag, Compiler* c) const {
    switch (opClass) {
        case 6: a->EmitMova(inst, flag, c); break;
        case 7: a->EmitKill(inst, flag, c); break;
        case 9:
        case 13:
        case 15:
        case 16:
        case 17:
        case 19:
        case 22: a->EmitInst(inst, flag, c); break;
        case 11: a->EmitVectorKill(inst, flag, c); break;
        case 14: a->EmitRingWrite(inst, flag, c); break;
        case 18: a->EmitExport(inst, flag, c); break;
        case 20:
        case 36:
        case 37:
            a->EmitTextureFetch(inst, flag, c);
            RecordTextureResource(inst, c);
            break;
        case 21: a->EmitMove(inst, flag, c); break;
        case 38: a->EmitVertexFetch(inst, flag, c); break;
        case 39: a->EmitStore(inst, flag, c); break;
        case 40: a->EmitOpClass40(inst, flag, c); break;
        case 41: a->EmitLoad(inst, flag, c); break;
        case 42: a->EmitOpClass42(inst, flag, c); break;
        case 43: a->EmitMemoryRead(inst, flag, c); break;
        case 48: a->EmitDataShareRead(inst, flag, c); break;
        case 49: a->EmitDataShareWrite(inst, flag, c); break;
        case 50: a->EmitFence(inst, flag, c); break;
        default: break;
    }
}

// Operation classes the passes branch on.
namespace opclass {
constexpr int32_t kAllocation = 1;
constexpr int32_t kScalarKill = 7;
constexpr int32_t kCmp1D = 8;
constexpr int32_t kVectorKill = 11;
constexpr int32_t kRingExport = 14;
constexpr int32_t kOneInput = 15;
constexpr int32_t kThreeInputs = 16;
constexpr int32_t kExport = 18;
constexpr int32_t kTwoInputs = 19;
constexpr int32_t kMove = 21;
constexpr int32_t kPhi = 23;
constexpr int32_t kMix = 24;
constexpr int32_t kProjection = 27;
constexpr int32_t kUndefined = 31;
constexpr int32_t kLoadConst = 32;
constexpr int32_t kInput = 33;
constexpr int32_t kVertexFetch = 38;
constexpr int32_t kStore = 39;
constexpr int32_t kStoreB = 40;
constexpr int32_t kLoad = 41;
constexpr int32_t kLoadB = 42;
constexpr int32_t kMemoryRead = 43;
constexpr int32_t kDataShareWrite = 49;
constexpr int32_t kLdsRead = 51;
constexpr int32_t kLdsCmpXchg = 54;

// Sets of classes below 64, one bit per class, for the class predicates.
constexpr uint64_t Bits(std::initializer_list<int32_t> classes) {
    uint64_t bits = 0;
    for (int32_t c : classes) bits |= uint64_t{1} << c;
    return bits;
}
constexpr bool In(int32_t c, uint64_t set) { return static_cast<uint32_t>(c) < 64 && (set >> c & 1u) != 0; }
constexpr uint64_t kAluSet = Bits({6, 7, 8, 11, 15, 16, 17, 18, 19, 21, 22, 51, 52, 53, 54});
constexpr uint64_t kFetchOrMemorySet = Bits({20, 36, 37, 38, 39, 41, 43, 48, 49});
} // namespace opclass

// Descriptor flag bits.
enum : uint32_t {
    kOpUsesResource = 0x1,
    kOpNeedsNeighbours = 0x2,
};

// (Re)initialises every descriptor from its built values and fills the
// table. Flags are ORed in, so bits gained at run time stay.
void BuildOpInfoTable();
// The descriptor of an opcode; null for 0-12 and out of range.
OpInfo* GetOpInfo(uint32_t opcode);
inline OpInfo* GetOpInfo(IROp opcode) { return GetOpInfo(Op(opcode)); }
// Test support: also clears the flag bits gained at run time.
void ResetOpInfoForTests();

// Follows a chain of LOG_CLAMP (and LOG_IEEE unless modifier folding is
// blocked) through prior-value sources to the one that writes exactly the
// given channel; stores it in the cursor.
bool FindLogWritingChannel(IRInst** cursor, uint32_t channel, Compiler* compiler);

// Questions about an opcode's row in the current target's opcode table;
// defaults for opcodes beyond the table.
// The row itself, null beyond the table or without a target. Inline: the
// scheduler asks per node and trial. The current target's cached table
// answers without two virtual calls.
inline const OpTableRow* TargetOpRow(uint32_t opcode, const Compiler* compiler) {
    if (compiler == nullptr || compiler->target == nullptr) return nullptr;
    const TargetQueries* t = compiler->target;
    if (t == compiler->opTableOwner) return opcode < compiler->opTableRows ? &compiler->opTable[opcode] : nullptr;
    const OpTableRow* table = t->GetOpTable();
    if (table == nullptr || opcode >= t->GetOpTableSize()) return nullptr;
    return &table[opcode];
}
inline bool TargetOpTestFlags(uint32_t opcode, Compiler* compiler, uint32_t mask) {
    const OpTableRow* row = TargetOpRow(opcode, compiler);
    return row != nullptr && (row->flags & mask) != 0;
}
bool TargetOpIsCommutative(uint32_t opcode, Compiler* compiler);
bool TargetOpIsScalarOnly(uint32_t opcode, Compiler* compiler);
bool TargetOpFlag3(uint32_t opcode, Compiler* compiler);
bool TargetOpIsCrossChannel(uint32_t opcode, Compiler* compiler);
bool TargetOpIsWholeVector(uint32_t opcode, Compiler* compiler);
bool TargetOpReplicatesResult(uint32_t opcode, Compiler* compiler);
bool TargetOpHasFixedChannels(uint32_t opcode, Compiler* compiler);
bool TargetOpFlag10(uint32_t opcode, Compiler* compiler);
bool TargetOpFlag12(uint32_t opcode, Compiler* compiler);
bool TargetOpFlag13(uint32_t opcode, Compiler* compiler);
uint32_t TargetOpAltOpcode(uint32_t opcode, Compiler* compiler);
int32_t TargetOpHwOpcode(uint32_t opcode, Compiler* compiler);
inline uint32_t TargetOpWord12(uint32_t opcode, Compiler* compiler) {
    const OpTableRow* row = TargetOpRow(opcode, compiler);
    return row != nullptr ? row->issueClass : 0;
}

} // namespace sc
