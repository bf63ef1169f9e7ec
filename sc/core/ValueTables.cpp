// The compiler's value-numbering tables: interning of constants by bit
// pattern, value-information nodes by number, and the per-channel
// expression nodes through which equal computations share a number (a
// number nobody shares is only counted out).

#include "sc/core/ValueTables.h"

#include <cstdlib>

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/IRInst.h"
#include "sc/core/TargetQueries.h"

namespace sc {

namespace {

const ConstantNode* AsConstant(Word w) { return reinterpret_cast<const ConstantNode*>(w); }
const ValueNode* AsValue(Word w) { return reinterpret_cast<const ValueNode*>(w); }

uint32_t HashConstantNumber(Word w) { return static_cast<uint32_t>(AsConstant(w)->valueNumber); }
int EqualConstantNumber(Word a, Word b) { return AsConstant(a)->valueNumber == AsConstant(b)->valueNumber ? 0 : 1; }
uint32_t HashConstantBits(Word w) { return AsConstant(w)->bits * 37u; }
int EqualConstantBits(Word a, Word b) { return AsConstant(a)->bits == AsConstant(b)->bits ? 0 : 1; }
uint32_t HashValueNumber(Word w) { return static_cast<uint32_t>(AsValue(w)->valueNumber); }
int EqualValueNumber(Word a, Word b) {
    return IsSameValueNumber(AsValue(a)->valueNumber, AsValue(b)->valueNumber) ? 0 : 1;
}
uint32_t HashOpcode(Word w) { return reinterpret_cast<const ExpressionNode*>(w)->opcode; }

ValueNode EmptyValueNode() {
    ValueNode n{};
    n.mark = -1;
    return n;
}

} // namespace

bool IsSameValueNumber(int32_t a, int32_t b) { return a == b && a != 0; }

void Compiler::MakeValueTables(HashTable::EqualFn expressionEqual, HashTable::HashFn expressionHash) {
    Arena* arena = phaseArena;
    auto* t = ArenaNew<ValueTables>(arena);
    // Bucket arrays on first use: most kernels never fill some of these
    // tables, and each array of the full size is a quarter of an arena chunk.
    t->constantsByNumber =
        HashTable::CreateDeferred(arena, &EqualConstantNumber, &HashConstantNumber, kConstantTableBuckets);
    t->constantsByBits = HashTable::CreateDeferred(arena, &EqualConstantBits, &HashConstantBits, kConstantTableBuckets);
    t->valueInfoByNumber = GrowArray::Create(arena);
    t->valueInfo = HashTable::CreateDeferred(arena, &EqualValueNumber, &HashValueNumber, kValueTableBuckets);
    t->expressions = HashTable::CreateDeferred(
        arena, expressionEqual, expressionHash != nullptr ? expressionHash : &HashOpcode, kValueTableBuckets);
    // A large kernel puts several nodes in every bucket.
    t->expressions->bucketRoom = kExpressionBucketRoom;
    t->constants = GrowArray::Create(arena);
    t->values = GrowArray::Create(arena);
    t->constantKey = ConstantNode{};
    t->constantKey.bits = static_cast<uint32_t>(kValueUnknown);
    t->constantKey.rangeClass = 4;
    t->constantKey.rangeValue = kValueUnknown;
    t->valueKey = EmptyValueNode();
    t->expressionKey = ExpressionNode{};
    t->freeExpressions = nullptr;
    t->freeExpressionCount = 0;
    valueTables = t;
    // Numbers start afresh with the tables that give them meaning.
    expressionCounter = kReservedValueNumbers;
    constantCounter = 0;
}

ConstantNode* Compiler::FindConstantByValueNumber(int32_t valueNumber) const {
    if (valueTables == nullptr) return nullptr;
    valueTables->constantKey.valueNumber = valueNumber;
    bool found = false;
    Word w = valueTables->constantsByNumber->Find(reinterpret_cast<Word>(&valueTables->constantKey), &found);
    return found ? reinterpret_cast<ConstantNode*>(w) : nullptr;
}

ConstantNode* Compiler::GetOrAddConstant(uint32_t bits) {
    if (valueTables == nullptr) return nullptr;
    valueTables->constantKey.bits = bits;
    bool found = false;
    Word w = valueTables->constantsByBits->Find(reinterpret_cast<Word>(&valueTables->constantKey), &found);
    if (found) return reinterpret_cast<ConstantNode*>(w);
    auto* node = ArenaNew<ConstantNode>(phaseArena);
    *node = ConstantNode{};
    node->bits = bits;
    node->valueNumber = --constantCounter;
    node->rangeClass = 4;
    node->rangeValue = kValueUnknown;
    node->originChannel = -1;
    valueTables->constantsByNumber->Insert(reinterpret_cast<Word>(node));
    valueTables->constantsByBits->Insert(reinterpret_cast<Word>(node));
    valueTables->constants->PushBackPtr(node);
    return node;
}

namespace {

// Where a value-information node is kept: by number when the number has
// been given out already, else in the table. Numbers are given out in
// increasing order, so a node kept by number is newer than any of its
// number in the table and hides it, as the table's front insertion did.
void AddValueInfo(ValueTables* t, ValueNode* node, int32_t givenOut) {
    if (node->valueNumber > 0 && node->valueNumber <= givenOut)
        *t->valueInfoByNumber->At(static_cast<uint32_t>(node->valueNumber)) = reinterpret_cast<Word>(node);
    else
        t->valueInfo->Insert(reinterpret_cast<Word>(node));
    t->values->PushBackPtr(node);
}

} // namespace

ValueNode* Compiler::FindValueInfo(int32_t valueNumber) const {
    if (valueTables == nullptr) return nullptr;
    if (valueNumber > 0)
        if (ValueNode* n = valueTables->valueInfoByNumber->PtrAt<ValueNode>(static_cast<uint32_t>(valueNumber)))
            return n;
    valueTables->valueKey.valueNumber = valueNumber;
    bool found = false;
    Word w = valueTables->valueInfo->Find(reinterpret_cast<Word>(&valueTables->valueKey), &found);
    return found ? reinterpret_cast<ValueNode*>(w) : nullptr;
}

ValueNode* Compiler::GetOrAddValueInfo(int32_t valueNumber) {
    if (valueTables == nullptr) return nullptr;
    if (ValueNode* n = FindValueInfo(valueNumber)) return n;
    auto* node = ArenaNew<ValueNode>(phaseArena, EmptyValueNode());
    node->valueNumber = valueNumber;
    AddValueInfo(valueTables, node, expressionCounter);
    return node;
}

int32_t Compiler::NewValueNumber() { return ++expressionCounter; }

void RefillExpressionNodes(ValueTables* t, Arena* arena) {
    // Never freed one by one: the phase arena goes as a whole.
    t->freeExpressions =
        static_cast<ExpressionNode*>(arena->Malloc(ValueTables::kExpressionBlock * sizeof(ExpressionNode)));
    t->freeExpressionCount = ValueTables::kExpressionBlock;
}

ExpressionNode* MakeExpression(ValueTables* t, Arena* arena, int32_t number, uint32_t channel, Word record,
                               const IRInst* inst) {
    ExpressionNode* node = TakeExpressionNode(t, arena);
    node->valueNumber = number;
    node->record = record;
    node->channel = channel;
    node->opcode = inst != nullptr ? inst->Opcode() : 0;
    // Only the expression table holds it (when shared): nothing looks an
    // expression up by its number, and listing every node by number cost
    // two words per written channel on top of the node.
    return node;
}

ExpressionNode* Compiler::NewExpression(uint32_t channel, Word record) {
    if (valueTables == nullptr) return nullptr;
    return MakeExpression(valueTables, phaseArena, NewValueNumber(), channel, record, InstructionOfRecord(record));
}

ExpressionNode* Compiler::GetOrAddExpression(uint32_t channel, Word record) {
    if (valueTables == nullptr) return nullptr;
    const IRInst* inst = InstructionOfRecord(record);
    return GetOrAddExpression(channel, record, inst != nullptr && SharesExpressionNodes(this, inst));
}

ExpressionNode* Compiler::GetOrAddExpression(uint32_t channel, Word record, bool shared) {
    if (valueTables == nullptr) return nullptr;
    IRInst* inst = InstructionOfRecord(record);
    shared = shared && inst != nullptr;
    HashTable* table = valueTables->expressions;
    uint32_t h = 0;
    if (shared) {
        ExpressionNode& key = valueTables->expressionKey;
        key = ExpressionKey(record, channel, inst->Opcode());
        h = table->hash(reinterpret_cast<Word>(&key));
        bool found = false;
        Word w = table->FindHashed(reinterpret_cast<Word>(&key), h, &found);
        if (found) return reinterpret_cast<ExpressionNode*>(w);
    }
    ExpressionNode* node = MakeExpression(valueTables, phaseArena, NewValueNumber(), channel, record, inst);
    if (!shared) return node;
    // The node hashes as its key did: the same record, channel and opcode,
    // and making it changed none of them.
    table->InsertHashed(reinterpret_cast<Word>(node), h);
    return node;
}

void Compiler::ReleasePhaseArena() {
    if (phaseArena != nullptr) phaseArena->ReleaseKeepingChunk();
    valueTables = nullptr;
    ++phaseSerial;
}

bool SharesExpressionNodes(Compiler* compiler, const IRInst* inst) {
    return inst->Opcode() == Op(IROp::IR_PHI_NODE) || IRInst::IsSplittableVectorOp(compiler, inst);
}

ExpressionNode ExpressionKey(Word record, uint32_t channel, uint32_t opcode) {
    ExpressionNode key{};
    key.record = record;
    key.valueNumber = 0;
    key.channel = channel;
    key.opcode = opcode;
    return key;
}

void AddInitialValueInfos(Compiler* compiler) {
    for (int32_t n = 1; n <= kReservedValueNumbers; ++n) compiler->GetOrAddValueInfo(n);
}

void CopyConstantOrigin(ConstantNode* to, const ConstantNode* from) {
    to->availability = from->availability;
    to->origin = from->origin;
    to->originChannel = from->originChannel;
    to->baseBits = from->baseBits;
}

void AddDerivedConstants(ConstantNode* node, Compiler* compiler) {
    if (node != nullptr && compiler->target != nullptr) compiler->target->AddNegatedConstant(node, compiler);
}

} // namespace sc
