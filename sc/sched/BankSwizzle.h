#pragma once
// The general-register read ports of the five-slot ALU. Each of the four
// register banks (one per component x, y, z, w) delivers one register per
// read cycle, and a group has three read cycles. Every instruction of a group
// carries a bank-swizzle code saying in which cycle each of its (up to
// three) sources is read; a group is legal only when some assignment of codes
// lets every register read find its (bank, cycle) cell without meeting a
// different register there.
//
// The scheduler (through BundleMachineModel) and the clause assembler both
// ask FindBankSwizzle, and both must get the same codes: the first legal
// combination in one fixed order. The search allocates nothing.

#include <cstdint>

#include "sc/codec/BankSwizzleCycles.h"

namespace sc {

class Compiler;
class IRInst;

constexpr int32_t kVectorSwizzleCodes = static_cast<int32_t>(tevcl::kVectorSwizzleCodes);
constexpr int32_t kTransSwizzleCodes = static_cast<int32_t>(tevcl::kTransSwizzleCodes);
constexpr int32_t kReadCycles = static_cast<int32_t>(tevcl::kSwizzleReadCycles);
constexpr int32_t kRegisterBanks = 4;
// Distinct values one bank serves per group.
constexpr int32_t kValuesPerBank = 3;

// Read cycle of source 0, 1 and 2 under each code (the tables of the
// instruction words).
using tevcl::kTransSwizzleCycles;
using tevcl::kVectorSwizzleCycles;

// What a group's sources need of the read ports. A read id is
// bank x 3 + k, k numbering the distinct values read from that bank in order
// of first appearance; -1 means the position needs no register read.
struct BankReadState {
    int32_t vectorReads[4][kReadCycles]; // per slot x, y, z, w and source position 0-2
    int32_t transReads[kReadCycles];
    // Sources of the trans instruction read from the constant file; the
    // trans slot reads those in the first cycles.
    int32_t transConstants;
    // Per trans source: it reads the previous group's result (PV or PS).
    uint8_t transForwarded[kReadCycles];
};

// A value as the read ports see it: before register allocation its defining
// instruction; without a definition (or after allocation, for the clause
// assembler) its register type and number.
struct BankValue {
    const IRInst* def = nullptr;
    uint32_t type = 0;
    int32_t number = -1;
};

// Numbers the distinct values of each bank as a group's reads are met.
class BankReadIds {
public:
    void Clear();
    // The read id of the value in the bank: the existing one when the value
    // was met before in that bank, else the next; -1 when the bank already
    // serves three other values. bank must be 0-3.
    int32_t Assign(int32_t bank, const BankValue& value);

    // The values met so far, per bank. Restoring a mark forgets every value
    // assigned since it was taken (ids up to the mark stay as they were):
    // a trial adds its reads and takes them out again without a copy.
    struct Mark {
        int32_t counts[kRegisterBanks];
    };
    Mark Save() const { return Mark{{counts_[0], counts_[1], counts_[2], counts_[3]}}; }
    void Restore(const Mark& mark) {
        for (int32_t b = 0; b < kRegisterBanks; ++b) counts_[b] = mark.counts[b];
    }

private:
    // Only the first counts_[bank] entries of a bank are ever read, so the
    // storage is left unset (the scheduler makes one of these per trial).
    struct Stored {
        const IRInst* def;
        uint32_t type;
        int32_t number;
    };
    Stored values_[kRegisterBanks][kValuesPerBank];
    int32_t counts_[kRegisterBanks] = {0, 0, 0, 0};
};

// The read state of a group: the instructions of slots x-w (null when
// empty; an instruction held in several slots is given in each) and of the
// trans slot, with the previous group's results that can be read without a
// register read. False when some bank would need a fourth distinct value.
bool BuildBankReadState(Compiler* compiler, IRInst* const slots[4], const IRInst* trans,
                        IRInst* const previousVector[4], const IRInst* previousTrans, BankReadState* out);

// BuildBankReadState in steps: an empty state, then the trans
// instruction's reads, then a vector slot's. Read ids go on from those
// already in ids. Whether a legal assignment exists does not depend on the
// order the reads are added in (a different order only renumbers the values
// within each bank), so a caller may keep the state of a group's settled
// instructions and add a candidate's reads last.
void ClearBankReadState(BankReadState* out);
bool AddTransReads(const IRInst* trans, IRInst* const previousVector[4], const IRInst* previousTrans, BankReadIds* ids,
                   BankReadState* out);
bool AddSlotReads(Compiler* compiler, uint32_t slot, const IRInst* inst, IRInst* const previousVector[4],
                  const IRInst* previousTrans, BankReadIds* ids, BankReadState* out);

// Whether one assignment of codes is legal: the trans code and the codes of
// slots x, y, z, w. Codes outside their tables are not legal.
bool CheckBankSwizzle(int32_t transCode, const BankReadState& state, const int32_t vectorCodes[4]);

// The first legal assignment in the order trans code 0-3 outermost, then the
// x, y, z and w codes 0-5 (w innermost). On success the codes of x, y, z, w
// and trans are written to codes when it is not null. A slot that reads no
// register keeps code 0.
bool FindBankSwizzle(const BankReadState& state, int32_t codes[5]);

// FindBankSwizzle's answer without the codes. All codes 0 is the first
// assignment the search tries, so it is checked alone first: when it is
// legal the search would stop there, and most groups are such.
bool BankSwizzleExists(const BankReadState& state);

// The cells the reads of a vector slot claim under one of its codes, and
// those of the trans fields under a trans code, for a state whose ids are
// all valid (-1 or below kRegisterBanks x kValuesPerBank): bit
// 12 x cycle + id per read. The trans fields also set kTransCellsFail when
// the code reads a register or a forwarded result in a cycle the trans
// constants take. The slots of a group OR together, so a caller may keep
// the settled slots' cells and add a candidate's.
constexpr uint64_t kTransCellsFail = uint64_t{1} << 63;
uint64_t SlotCells(const BankReadState& state, int32_t slot, int32_t code);
uint64_t TransCells(const BankReadState& state, int32_t code);
// Whether the group whose slots' cells are ORed in cells reads legally: no
// bank holds two ids in one cycle, and the trans rule holds.
bool CellsLegal(uint64_t cells);

} // namespace sc
