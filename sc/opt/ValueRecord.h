#pragma once
// Value records: one per instruction and SSA phase, on the phase arena. A
// record holds the value numbers of the instruction's result per channel,
// what each source reads per channel, the reaching definition recorded for
// each source, and the signature that identifies the computation: two
// records with equal signatures in scope compute the same value.
//
// Value numbers: positive for expressions, negative for constants (one per
// bit pattern, with the reading source's negate and absolute value folded
// in), kValueUnknown when not known, kValueAnyChannel for a channel the
// instruction leaves undefined, 0 for no value.

#include <cstdint>

#include "sc/core/GrowArray.h"
#include "sc/core/ValueTables.h"

namespace sc {

class Block;
class BlockBase;
class CFG;
class Compiler;
class HashTable;
class IRInst;
class ScopeIndex;

// Sources 1..5 take part in the signature.
constexpr uint32_t kSignatureSources = 5;
// Sources whose per-channel values a record keeps inline (0 is the prior
// value of the unwritten channels).
constexpr uint32_t kRecordSources = 9;

// Signature word positions, after the six words of the instruction itself:
// per source k (1..kSignatureSources) the number of its definition, and one
// word of four bytes, channel c's negate (bit 0) and absolute value (bit 1).
// The values the sources read take part too, read from sourceValues rows
// 1..kSignatureSources by the signature's hash and equality: every write to
// those rows (ComputeSourceValues, the swap of RefreshSwapped) is followed
// by ComputeSignature before any look-up, so a copy kept in the signature
// would always equal them. Every record is zeroed, and signatures are
// compared whole, so each word not kept makes a record cheaper.
constexpr uint32_t kSigSourceBase = 6;
constexpr uint32_t SigSourceNumberWord(uint32_t k) { return kSigSourceBase + (k - 1); }
constexpr uint32_t SigModWord(uint32_t k) { return kSigSourceBase + kSignatureSources + (k - 1); }
// Every word a signature fills.
constexpr uint32_t kSignatureWords = SigModWord(kSignatureSources) + 1;

// A channel-value set: the value numbers of the four channels.
struct ConstChannels {
    int32_t values[4];
    void Clear();
};

class ValueRecord {
public:
    // A new record of an instruction (phase arena), with its operand read
    // flags unless the caller refreshes it before anything reads them; the
    // instruction keeps it as its own record when it has none.
    static ValueRecord* Create(IRInst* inst, Compiler* compiler, bool readOperands = true);

    // The definition recorded for source k (k = source count + 1: the prior
    // value of the unwritten channels); falls back to the operand's bound
    // definition.
    IRInst* SourceDef(uint32_t k) const;
    void SetSourceDef(uint32_t k, IRInst* def);

    // Which positions of source k's selector the instruction reads.
    void InitOperands();
    // InitOperands unless it ran since the record was made: for the readers
    // before the first refresh, which ask only while the instruction is as
    // the walk reached it.
    void ReadOperandsOnce() {
        if (!operandsRead) InitOperands();
    }
    // The per-channel values of every source, from the reaching definitions.
    void ComputeSourceValues();
    void ComputeSignature();
    // Clears the signature and recomputes the operand flags, source values
    // and signature.
    void Refresh();
    // The result's per-channel values: written channels get new or shared
    // expression numbers (moves pass their source's values on, literals
    // their constants), unwritten channels the prior value's or
    // kValueAnyChannel.
    void ComputeOperandValues();
    // Sets every channel of the result to unknown.
    void SetUnknownValues();

    // For commutative opcodes, swaps sources 1 and 2 when their values are
    // out of order; true when it swapped.
    bool CanonicalizeCommutative();
    // Refresh after CanonicalizeCommutative swapped (the record was fresh
    // before): the two sources' values are exchanged rather than read again
    // where that gives what reading them would.
    void RefreshSwapped();
    // The selector reading this record's written channels from channels of
    // other holding equal values; 0x04040404 when some channel has none.
    uint32_t MatchChannelPermutation(const ValueRecord* other) const;

    // Scoped lookups from the record's level down to its lower level.
    ValueRecord* LookupSignature(CFG* graph);
    ValueRecord* FindInScopes(CFG* graph) const;
    ValueRecord* FindInScopesPermuted(CFG* graph, uint32_t* selector) const;
    ValueRecord* FindInScopesById(int32_t from, int32_t to, CFG* graph) const;
    void InsertInScope(uint32_t kind, CFG* graph);

    // The value number channel c of the result holds.
    int32_t Value(uint32_t c) const { return c < 4 ? result.values[c] : 0; }
    // The value source k reads in channel c (0 when not read).
    int32_t SourceValue(uint32_t k, uint32_t c) const;
    bool Reads(uint32_t k, uint32_t c) const;
    uint32_t Inputs() const;
    // Every channel read from a source has a defined value.
    bool SourcesKnown() const;

    // ---- Fields, in record order. ----
    // Every record is zeroed when made, and a large kernel makes one per
    // instruction and phi: small fields are packed together, and what few
    // records need lies apart.
    // The register's whole value after the instruction.
    ConstChannels result;
    IRInst* inst;
    Compiler* compiler;
    uint32_t signature[kSignatureWords];
    // Per source (0: the prior value) and channel: the value read.
    int32_t sourceValues[kRecordSources][4];
    // Per source: which positions of its selector are read (bit c).
    uint8_t readMask[kRecordSources];
    // A phi whose sources are not all known yet.
    bool unresolved;
    // Where the record went in the signature and channel tables, and the
    // hash the scope index lists it under there (ScopeIndex.h).
    bool multiPlaced;
    // InitOperands has run (readMask and unresolved are set).
    bool operandsRead;
    uint32_t param;
    // Reaching definitions of sources 0..kRecordSources-1 (slot 0 unused);
    // later ones in moreDefs.
    IRInst* defs[kRecordSources];
    GrowArray* moreDefs;
    int32_t level;
    int32_t lowerLevel;
    HashTable* placedTable[2];
    int32_t placedLevel[2];
    uint32_t indexedHash[2];
    // The expression nodes the record put in the compiler's table (the
    // table in), by channel: insertion serial, the bucket the table put
    // them in and the hash the walk's index last listed them under. Made
    // when the walk's index first lists one (only records of instructions
    // that share their nodes get there).
    struct Tabled {
        HashTable* in;
        ExpressionNode* nodes[4];
        int32_t serial[4];
        uint32_t bucket[4];
        uint32_t hash[4];
    };
    Tabled* tabled;

    // Notes a node of this record (of that hash) that sits in the
    // expression table; false
    // (and the index given up) when the record has one of that channel.
    bool NoteTabled(ExpressionNode* node, ScopeIndex* index, HashTable* table, uint32_t bucket, uint32_t hash);

    // What an expression key's hash reads of its record besides the
    // channel's values and the sources' definition numbers.
    struct KeyShape {
        uint32_t opcode;
        uint32_t inputs;
        // The block of a phi (null for any other instruction).
        const BlockBase* phiBlock;
    };

private:
    // What SharedExpression asks once per record: nothing in between
    // changes the instruction, the table or the walk's index.
    struct SharedLookup {
        HashTable* table;
        // The table uses ExpressionKeyHash and ExpressionKeyEqual, and the
        // services say whose instruction a record is.
        bool ownScan;
        ScopeIndex* index;
        KeyShape shape;
    };
    SharedLookup BeginSharedLookup() const;
    // What the compiler's GetOrAddExpression gives for an instruction that
    // shares its nodes, found through the walk's index of the expression
    // table where there is one.
    ExpressionNode* SharedExpression(uint32_t c, const SharedLookup& lookup);
    // The record's values or signature changed: a node it put in the
    // expression table gets listed under its new hash.
    void NoteExpressionHashes();
    // The record's hash of that kind may have changed: a live placement
    // gets listed under the new one.
    void NoteHash(uint32_t kind);
};

// The instruction's own record of the current phase (null when it has none),
// and the records of a phi's sources.
ValueRecord* RecordOf(const IRInst* inst, const Compiler* compiler);
void InitValueRecords(IRInst* inst, Compiler* compiler);
void SetSourceRecord(IRInst* inst, uint32_t k, ValueRecord* record, Compiler* compiler);
ValueRecord* SourceRecord(const IRInst* inst, uint32_t k, const Compiler* compiler);

// The value number channel c of def's result holds (kValueUnknown when the
// definition has no record, 0 without a definition).
int32_t ValueOfDef(const IRInst* def, uint32_t c, const Compiler* compiler);

// A value defined in a subroutine and read outside it: every call runs the
// definition again, so a reader after a later call would see another value.
// Value numbering treats such a value as unknown and never forwards or
// substitutes it across the function boundary.
bool CrossesSubroutine(const IRInst* reader, const IRInst* def);

// The key shape of a record, and the hash of its channel c's key under it
// (ExpressionKeyHash is this with the record's shape).
ValueRecord::KeyShape KeyShapeOf(const ValueRecord* r);
uint32_t HashExpressionKey(const ValueRecord* r, uint32_t c, const ValueRecord::KeyShape& shape);

// Equality of two expression nodes of the compiler's expression table.
int ExpressionKeyEqual(Word stored, Word key);
// A hash that agrees with ExpressionKeyEqual: the opcode and the values the
// node's channel reads. Hashing the opcode alone puts every expression of
// one opcode in one chain, which makes value numbering quadratic.
uint32_t ExpressionKeyHash(Word node);

// Makes the scope tables of one level (minimum bucket count n).
void MakeScopeTables(HashTable* out[4], uint32_t n, Compiler* compiler);
// Lists in the scope index what the levels below the top hold (done when a
// look-up first needs them), and forgets a level being popped.
void SealScopes(const CFG* graph);
void UnsealScope(CFG* graph, int32_t level);

// Installs the value-record services on the compiler (what the graph's
// definition helpers call).
void InstallValueRecordServices(Compiler* compiler);

} // namespace sc
