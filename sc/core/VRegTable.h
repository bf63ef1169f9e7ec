#pragma once
// The per-graph register table: its literal part. Literal loads
// (IR_LOAD_CONST) are kept in four hash tables by their number of leading
// known components, once per subset of their known values, so a request
// finds a load holding its values in any component order.

#include <cstdint>

#include "sc/core/GrowArray.h"

namespace sc {

class Compiler;
class HashTable;
class IRInst;
class VRegInfo;

// (kind, value) of one literal component. Kind 1: stored, never shared;
// 2: float bits; 3: integer.
struct LiteralPair {
    uint32_t kind;
    uint32_t value;
};

uint32_t TrailingZeroHash(uint32_t v);

class VRegTable {
public:
    explicit VRegTable(Compiler* compiler) : compiler(compiler) {}

    void Init(uint8_t flag);

    // Registers by (type, number, index).
    void NormalizeKey(uint32_t* type, int32_t* number) const;
    VRegInfo* Find(uint32_t type, int32_t number, int32_t index);
    // Null for PSB and for no type, and for the kinds that place
    // instructions in ENTRY or EXIT while the graph lacks those blocks.
    VRegInfo* Create(uint32_t type, int32_t number, int32_t index);
    VRegInfo* FindOrCreate(uint32_t type, int32_t number, int32_t index);
    // The first definition of a constant register, made when missing.
    IRInst* GetConstantDef(uint32_t type, int32_t number);
    void DeleteAll();
    // Leaves the table empty and usable; the register objects stay alive
    // (destination operands keep naming them) until the arena is released.
    void Empty();
    void Destroy();

    void InsertLiteral(uint32_t knownCount, IRInst* load);
    void RemoveLiteral(IRInst* load);
    // Finds a load holding the n pairs or makes one; selector byte j names
    // the component holding pair j.
    IRInst* FindOrCreateLiteral(uint32_t n, uint32_t* selector, const LiteralPair* pairs);
    IRInst* FindOrCreateLiteral4(uint32_t* selector, const LiteralPair* pairs) {
        return FindOrCreateLiteral(4, selector, pairs);
    }
    // Outside SSA form: the register object of a K literal holding the
    // pairs, packing them into a free literal when the target allows.
    VRegInfo* FindOrCreateLiteralN(uint32_t n, uint32_t* selector, const LiteralPair* pairs);
    IRInst* FindMatchingLiteral(const uint32_t* values, uint32_t selector);
    IRInst* FindMergeableLiteral(const uint32_t* values, uint32_t* selector);
    bool AddLiteralOrFindConflict(IRInst* load, uint32_t n, const uint32_t* values);
    // An encoded (inline) literal holding four floats; null when the target
    // cannot encode them.
    IRInst* FindOrCreateEncodedLiteral(const uint32_t* requested, uint32_t selector);
    int32_t NextDescendingNumber() { return descendingNumber--; }
    // Keeps the first number given and, once, a second different one as the
    // alias numbers of register type 41; 1 when n differs from the first.
    int32_t NoteAliasNumber(int32_t n);

    HashTable* LiteralTable(uint32_t k) const { return k >= 1 && k <= 4 ? literalTables[k - 1] : nullptr; }

    Compiler* compiler;
    HashTable* registers = nullptr;
    HashTable* literalTables[4] = {};
    GrowArray* encodedLiterals = nullptr;
    uint32_t literalCount = 0;
    GrowArray* literalList = nullptr;
    VRegInfo* lookupKey = nullptr;
    IRInst* literalKey = nullptr;
    uint8_t flag = 0;
    int32_t descendingNumber = -1;
    // Register type 41 numbers that stand for EP 0 and ES 0.
    int32_t aliasNumbers[2] = {-1, -1};
    int32_t aliasWords[2] = {-1, -1};

private:
    void SetKey(uint32_t n, const LiteralPair* pairs);
};

// Free components of a literal load by its known-component mask.
uint32_t LiteralFreeComponents(uint32_t knownMask);
// Packs n pairs into the first free components of a K literal load found
// walking back from start (stopping at IR_ENTRY); null when none.
IRInst* FindLiteralWithFreeChannels(IRInst* start, uint32_t n, const LiteralPair* pairs, VRegTable* table,
                                    Compiler* compiler);
void MakeFloatLiteralPairs(const uint32_t* values, LiteralPair* out);
// Gives K literal loads of the list their final register numbers.
void RemapKConstants(GrowArray* literalList, Compiler* compiler);

} // namespace sc
