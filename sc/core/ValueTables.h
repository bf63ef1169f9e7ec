#pragma once
// The compiler's value-numbering tables. Constants are interned by bit
// pattern and carry negative value numbers (counted down); expression values
// carry positive numbers (counted up); per-channel expression nodes let
// equal computations share a number, and a value nobody can share gets a
// bare number. Value-information nodes are made by number on request (the
// reserved numbers have one). SSA
// renaming makes the tables once per program on the phase arena; value
// numbering of later passes reads them until that arena is released.

#include <cstdint>

#include "sc/core/GrowArray.h"
#include "sc/core/HashTable.h"

namespace sc {

class Arena;
class Compiler;
class IRInst;

// A channel whose value is not known.
constexpr int32_t kValueUnknown = 0x7FFFFFFE;
// The value of a channel that an instruction leaves undefined: in the
// channel-value tables it matches any value of the record looked up.
constexpr int32_t kValueAnyChannel = 3;
// Value numbers 1 to 3 are reserved; expressions are numbered after them.
constexpr int32_t kReservedValueNumbers = 3;
constexpr uint32_t kValueTableBuckets = 1024;
constexpr uint32_t kExpressionBucketRoom = 8;
// The constant tables start small and grow: each holds one node per key
// (bit pattern, number) and nothing walks them, so the answer of a look-up
// never depends on how the nodes lie in the buckets.
constexpr uint32_t kConstantTableBuckets = 64;

// One interned constant.
struct ConstantNode {
    uint32_t bits;
    int32_t valueNumber;
    // Value-range words of the sign and range analysis.
    uint32_t signClass;
    uint32_t rangeClass;
    int32_t rangeValue;
    // Bit 0: an inline constant of the target; bit 1: held in a register
    // channel (origin and originChannel say where).
    uint32_t availability;
    // Low four bits: derived from baseBits, bit 0 by negation, bit 1 by an
    // output scale of outputScale.
    uint32_t derivation;
    IRInst* origin;
    int32_t originChannel;
    uint32_t baseBits;
    int32_t outputScale;
    // Registered as known by the target: how many channels and the value.
    uint32_t knownCount;
    uint32_t knownValue;
};

enum : uint32_t {
    kConstantInline = 0x1,
    kConstantInRegister = 0x2,
};

// The expression node of one channel of a value record, held by the
// expression table for equal computations to share its number. A large
// kernel makes one per channel its shared opcodes write: it keeps only
// what the table's hash and equality read.
struct ExpressionNode {
    Word record;
    int32_t valueNumber;
    uint32_t channel;
    // The opcode of the record's instruction (what the expression table
    // hashes by default).
    uint32_t opcode;
};

// A value-information node: what is known of the value of a number.
struct ValueNode {
    int32_t valueNumber;
    Word record;
    uint32_t channel;
    int32_t mark;
    uint32_t signClass;
    uint32_t rangeClass;
    // The opcode of the record's instruction (what the expression table
    // hashes).
    uint32_t opcode;
    // Offset expressions: this value is base + offset of the given kind.
    uint8_t offsetFlag;
    int32_t base;
    int32_t offset;
    uint32_t offsetKind;
};

struct ValueTables {
    HashTable* constantsByNumber;
    HashTable* constantsByBits;
    // Value-information nodes of numbers given out when the node was
    // made, indexed by number (a number has at most one live node: the
    // newest one made for it); the table keeps those of other numbers.
    // Expression nodes are not value-information nodes: only the
    // expression table holds them.
    GrowArray* valueInfoByNumber;
    HashTable* valueInfo;
    HashTable* expressions;
    GrowArray* constants; // every constant node, in creation order
    GrowArray* values;    // every value-information node, in creation order
    ConstantNode constantKey;
    ValueNode valueKey;
    ExpressionNode expressionKey;
    // Expression nodes are taken from blocks of this many, one arena call
    // per block rather than per node (a large kernel makes one per channel
    // its shared opcodes write); the nodes left in the current block.
    static constexpr uint32_t kExpressionBlock = 64;
    ExpressionNode* freeExpressions;
    uint32_t freeExpressionCount;
};

// A node of the tables' current block of expression nodes (a new block when
// it is used up), none of its fields set.
void RefillExpressionNodes(ValueTables* t, Arena* arena);
inline ExpressionNode* TakeExpressionNode(ValueTables* t, Arena* arena) {
    if (t->freeExpressionCount == 0) RefillExpressionNodes(t, arena);
    --t->freeExpressionCount;
    return t->freeExpressions++;
}
// A new expression node of a record's channel, whose instruction is inst,
// with the given value number.
ExpressionNode* MakeExpression(ValueTables* t, Arena* arena, int32_t number, uint32_t channel, Word record,
                               const IRInst* inst);

// Equal when the numbers are equal and not 0 (0 is no value).
bool IsSameValueNumber(int32_t a, int32_t b);

// Whether inst's expression nodes are shared through the expression table
// (phis and splittable vector operations); any other record makes a new
// node each time it asks.
bool SharesExpressionNodes(Compiler* compiler, const IRInst* inst);
// The key the expression table is searched with for a record's channel.
ExpressionNode ExpressionKey(Word record, uint32_t channel, uint32_t opcode);

// The value-information nodes of the reserved numbers 1, 2 and 3.
void AddInitialValueInfos(Compiler* compiler);
// Copies where a constant is available (flags, origin, base) from one node
// to another.
void CopyConstantOrigin(ConstantNode* to, const ConstantNode* from);
// Hands a new constant to the target, which registers what it derives.
void AddDerivedConstants(ConstantNode* node, Compiler* compiler);

} // namespace sc
