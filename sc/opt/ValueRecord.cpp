// Value records: what each source reads per channel, the signature of the
// computation, the per-channel value numbers of the result, and the scoped
// lookup tables through which value numbering finds an equal value computed
// in a dominating block.
//
// Channel values (settled here for the optimiser): a written channel gets
// its expression's number, shared through the compiler's expression table
// by splittable vector opcodes and resolved phis (equal opcode, modifiers
// and per-channel inputs), new for anything else; a plain move passes its
// source's values on; a literal load gives each known channel its
// constant's number. An unwritten channel takes the prior value's number
// through a prior-value source, else kValueAnyChannel: the instruction
// leaves it undefined, so an instruction looked up with such a channel may
// take any value there, while a stored one matches only where it is defined.

#include "sc/opt/ValueRecord.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/HashTable.h"
#include "sc/core/IRInst.h"
#include "sc/core/IRUtils.h"
#include "sc/core/RegTypes.h"
#include "sc/core/Swizzle.h"
#include "sc/core/VRegInfo.h"
#include "sc/graph/Block.h"
#include "sc/graph/CFG.h"
#include "sc/opt/OptUtils.h"
#include "sc/opt/ScopeIndex.h"

namespace sc {

// The signature's fields lie apart, in the words it has.
static_assert(SigSourceNumberWord(1) == kSigSourceBase);
static_assert(SigModWord(1) == SigSourceNumberWord(kSignatureSources) + 1);
// The values read by the signature's sources lie together.
static_assert(sizeof(ValueRecord::sourceValues[0]) == 4 * sizeof(int32_t));

namespace {

uint32_t Byte(uint32_t word, uint32_t c) { return word >> (8 * c) & 0xFF; }

bool IsConstantValue(int32_t v) { return v < 0; }
// A value that stands for one known computation or constant.
bool IsDefinedValue(int32_t v) { return v != 0 && v != kValueUnknown && v != kValueAnyChannel; }

ValueRecord* AsRecord(Word w) { return reinterpret_cast<ValueRecord*>(w); }

bool HasPriorValue(const IRInst* inst) { return inst->TestFlagBit(kFlagPriorValue) && inst->SourceCount() > 0; }

// The signature counts sources 1..5; an instruction with more is compared
// through its per-channel values only.
bool SignatureCoversSources(const IRInst* inst) { return inst->SourceCount() <= kSignatureSources; }

// The channel's value with the reading source's absolute value and negate
// applied, when it is a constant.
int32_t FoldModifiers(int32_t v, const IRInst* inst, uint32_t k, Compiler* compiler) {
    if (!IsConstantValue(v) || (!inst->GetNeg(k) && !inst->GetAbs(k))) return v;
    const ConstantNode* node = compiler->FindConstantByValueNumber(v);
    if (node == nullptr) return kValueUnknown;
    uint32_t bits = node->bits;
    ApplyAbsToValue(&bits, inst, k, bits);
    ApplyNegateToValue(&bits, inst, k, bits);
    ConstantNode* folded = compiler->GetOrAddConstant(bits);
    return folded != nullptr ? folded->valueNumber : kValueUnknown;
}

// A sourceless instruction that is no fully known literal (an input load,
// a constant the program does not know) brings a value from outside: two of
// one opcode load different things, and no signature or expression tells
// them apart, so each is a value of its own.
bool LoadsFromOutside(const IRInst* inst) {
    if (inst->SourceCount() != 0 || opt::IsPhi(inst)) return false;
    if (!inst->IsLiteralConst()) return true;
    for (uint32_t c = 0; c < 4; ++c)
        if (!inst->LiteralKnown(c)) return true;
    return false;
}

// Every source's values take part: a chain of one opcode over one common
// first source (an add of the same input, again and again) would otherwise
// fill a single bucket and make each look-up walk all earlier records.
uint32_t HashSignature(Word w) {
    const ValueRecord* r = AsRecord(w);
    uint32_t h = r->signature[0];
    for (uint32_t k = 1; k <= kSignatureSources; ++k)
        for (uint32_t c = 0; c < 4; ++c) h = h * 0x9E3779B1u + static_cast<uint32_t>(r->sourceValues[k][c]);
    return h ^ (h >> 15);
}
int EqualSignature(Word stored, Word key) {
    const ValueRecord* a = AsRecord(stored);
    const ValueRecord* b = AsRecord(key);
    constexpr size_t kReadValues = kSignatureSources * sizeof(ValueRecord::sourceValues[0]);
    return std::memcmp(a->signature, b->signature, sizeof(ValueRecord::signature)) == 0 &&
                   std::memcmp(a->sourceValues[1], b->sourceValues[1], kReadValues) == 0
               ? 0
               : 1;
}

uint32_t HashFirstValue(Word w) { return static_cast<uint32_t>(std::abs(AsRecord(w)->Value(0))); }
bool SameDestinationKind(const ValueRecord* a, const ValueRecord* b) {
    return a->signature[1] == b->signature[1] && a->signature[2] == b->signature[2] &&
           a->signature[3] == b->signature[3];
}
int EqualChannels(Word stored, Word key) {
    const ValueRecord* s = AsRecord(stored);
    const ValueRecord* k = AsRecord(key);
    if (!SameDestinationKind(s, k)) return 1;
    for (uint32_t c = 0; c < 4; ++c) {
        const int32_t want = k->Value(c);
        if (want == kValueAnyChannel) continue;
        if (!IsDefinedValue(want) || s->Value(c) != want) return 1;
    }
    return 0;
}

uint32_t HashMaxAbs(Word w) {
    uint32_t m = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const int32_t v = AsRecord(w)->Value(c);
        if (!IsDefinedValue(v)) continue;
        const uint32_t a = static_cast<uint32_t>(std::abs(v));
        if (a > m) m = a;
    }
    return m;
}
int EqualPermuted(Word stored, Word key) {
    const ValueRecord* s = AsRecord(stored);
    const ValueRecord* k = AsRecord(key);
    return SameDestinationKind(s, k) && k->MatchChannelPermutation(s) != kSwizzleNone ? 0 : 1;
}

uint32_t HashInstId(Word w) { return AsRecord(w)->inst->Id(); }
int EqualInstId(Word stored, Word key) {
    return AsRecord(stored)->inst == AsRecord(key)->inst && AsRecord(stored)->param == AsRecord(key)->param ? 0 : 1;
}

HashTable* ScopeTable(const CFG* graph, uint32_t kind, int32_t level) {
    GrowArray* stack = graph->scopeStacks[kind];
    if (stack == nullptr || level < 0 || static_cast<uint32_t>(level) >= stack->Size()) return nullptr;
    return stack->PtrAt<HashTable>(static_cast<uint32_t>(level));
}

} // namespace

void ConstChannels::Clear() { *this = ConstChannels{}; }

void InitValueRecords(IRInst* inst, Compiler* compiler) {
    if (inst->valueRecords != nullptr && inst->recordPhase == compiler->phaseSerial) return;
    // Room for the instruction's own record and, for a phi, its sources'
    // (made with its source count set), so the list never grows; it goes
    // with the phase arena.
    const uint32_t words = opt::IsPhi(inst) ? inst->SourceCount() + 1 : 1;
    inst->valueRecords = GrowArray::CreateWithRoom(compiler->phaseArena, words);
    inst->recordPhase = compiler->phaseSerial;
}

ValueRecord* RecordOf(const IRInst* inst, const Compiler* compiler) {
    if (inst == nullptr || inst->valueRecords == nullptr || inst->recordPhase != compiler->phaseSerial) return nullptr;
    ValueRecord* r = inst->valueRecords->PtrAt<ValueRecord>(0);
    return r != nullptr && r->inst == inst ? r : nullptr;
}

void SetSourceRecord(IRInst* inst, uint32_t k, ValueRecord* record, Compiler* compiler) {
    InitValueRecords(inst, compiler);
    *inst->valueRecords->At(k) = reinterpret_cast<Word>(record);
}

ValueRecord* SourceRecord(const IRInst* inst, uint32_t k, const Compiler* compiler) {
    if (inst->valueRecords == nullptr || inst->recordPhase != compiler->phaseSerial || k == 0) return nullptr;
    return inst->valueRecords->PtrAt<ValueRecord>(k);
}

int32_t ValueOfDef(const IRInst* def, uint32_t c, const Compiler* compiler) {
    if (def == nullptr) return 0;
    const ValueRecord* r = RecordOf(def, compiler);
    return r != nullptr ? r->Value(c) : kValueUnknown;
}

bool CrossesSubroutine(const IRInst* reader, const IRInst* def) {
    if (reader == nullptr || def == nullptr || reader->block == nullptr || def->block == nullptr) return false;
    const Block* from = static_cast<const Block*>(def->block)->functionEntry;
    const Block* to = static_cast<const Block*>(reader->block)->functionEntry;
    return from != nullptr && from->IsSubrEntry() && from != to;
}

ValueRecord* ValueRecord::Create(IRInst* inst, Compiler* compiler, bool readOperands) {
    // Every field starts zero: the record has no constructor or member
    // initialisers, so default-initialising it over Calloc's zeros keeps
    // them, and Calloc clears only bytes handed out before (a fresh chunk
    // is zero already). No arena header: records are never freed one by
    // one, only with the phase arena.
    static_assert(std::is_trivially_default_constructible_v<ValueRecord>);
    auto* r = new (compiler->phaseArena->Calloc(1, sizeof(ValueRecord))) ValueRecord;
    r->inst = inst;
    r->param = kSwizzleIdentity;
    r->compiler = compiler;
    r->level = -1;
    r->lowerLevel = -1;
    r->placedLevel[0] = r->placedLevel[1] = -1;
    r->SetUnknownValues();
    InitValueRecords(inst, compiler);
    if (RecordOf(inst, compiler) == nullptr) *inst->valueRecords->At(0) = reinterpret_cast<Word>(r);
    if (readOperands) r->InitOperands();
    return r;
}

IRInst* ValueRecord::SourceDef(uint32_t k) const {
    IRInst* d = nullptr;
    if (k < kRecordSources)
        d = defs[k];
    else if (moreDefs != nullptr)
        d = moreDefs->PtrAt<IRInst>(k - kRecordSources);
    if (d != nullptr) return d;
    return k >= 1 && k <= inst->SourceCount() ? inst->GetParm(k) : nullptr;
}

void ValueRecord::SetSourceDef(uint32_t k, IRInst* def) {
    if (k < kRecordSources) {
        defs[k] = def;
        return;
    }
    if (moreDefs == nullptr) moreDefs = GrowArray::Create(compiler->phaseArena);
    *moreDefs->At(k - kRecordSources) = reinterpret_cast<Word>(def);
}

uint32_t ValueRecord::Inputs() const {
    const int32_t n = inst->NumInputs();
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

bool ValueRecord::Reads(uint32_t k, uint32_t c) const {
    return k < kRecordSources && c < 4 && (readMask[k] >> c & 1) != 0;
}

bool ValueRecord::SourcesKnown() const {
    for (uint32_t k = 1; k <= inst->SourceCount() && k < kRecordSources; ++k)
        for (uint32_t c = 0; c < 4; ++c)
            if ((readMask[k] >> c & 1) != 0 && !IsDefinedValue(sourceValues[k][c])) return false;
    return true;
}

int32_t ValueRecord::SourceValue(uint32_t k, uint32_t c) const {
    return k < kRecordSources && c < 4 ? sourceValues[k][c] : 0;
}

void ValueRecord::SetUnknownValues() {
    for (int32_t& v : result.values) v = kValueUnknown;
    NoteHash(kScopeChannels);
}

void ValueRecord::InitOperands() {
    operandsRead = true;
    std::memset(readMask, 0, sizeof(readMask));
    const uint32_t count = inst->SourceCount();
    unresolved = false;
    if (opt::IsPhi(inst))
        for (uint32_t k = 1; k <= count; ++k)
            if (SourceDef(k) == nullptr) unresolved = true;
    if (unresolved) return;
    const uint32_t mask = inst->GetDestSwizzleWord();
    const uint32_t inputs = opt::IsPhi(inst) ? count : Inputs();
    const bool prior = HasPriorValue(inst);
    for (uint32_t k = 1; k <= count && k < kRecordSources; ++k) {
        uint32_t flags;
        if (prior && k == count) {
            // The prior value supplies the channels not written.
            flags = 0;
            for (uint32_t c = 0; c < 4; ++c)
                if (Byte(mask, c) == 1) flags |= 1u << (8 * c);
        } else if (k <= inputs) {
            flags = ComponentsReadBySource(inst, k, compiler, mask);
        } else {
            flags = 0;
            const uint32_t sel = inst->GetSwizzleWord(k);
            for (uint32_t c = 0; c < 4; ++c)
                if (Byte(sel, c) < 4) flags |= 1u << (8 * c);
        }
        uint8_t read = 0;
        for (uint32_t c = 0; c < 4; ++c)
            if (Byte(flags, c) != 0) read |= static_cast<uint8_t>(1u << c);
        readMask[k] = read;
    }
}

void ValueRecord::ComputeSourceValues() {
    std::memset(sourceValues, 0, sizeof(sourceValues));
    const uint32_t count = inst->SourceCount();
    const bool prior = HasPriorValue(inst);
    for (uint32_t k = 1; k <= count && k < kRecordSources; ++k) {
        // A source without a definition reads 0, as the rows start.
        const IRInst* def = SourceDef(k);
        if (def == nullptr || readMask[k] == 0) continue;
        // A value crossing a subroutine boundary and a definition without
        // a record both read as unknown.
        const ValueRecord* defRecord = CrossesSubroutine(inst, def) ? nullptr : RecordOf(def, compiler);
        const uint32_t sel = prior && k == count ? kSwizzleIdentity : inst->GetSwizzleWord(k);
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t comp = Byte(sel, c);
            if ((readMask[k] >> c & 1) == 0 || comp > 3) continue;
            const int32_t v = defRecord != nullptr ? defRecord->result.values[comp] : kValueUnknown;
            // Only a constant takes the source's modifiers.
            sourceValues[k][c] = IsConstantValue(v) ? FoldModifiers(v, inst, k, compiler) : v;
        }
    }
    // Source 0: what the register holds before the instruction writes it.
    const IRInst* before = prior ? SourceDef(count) : SourceDef(count + 1);
    const ValueRecord* beforeRecord = RecordOf(before, compiler);
    for (uint32_t c = 0; c < 4; ++c)
        sourceValues[0][c] = before == nullptr ? 0 : beforeRecord != nullptr ? beforeRecord->Value(c) : kValueUnknown;
    NoteExpressionHashes();
}

void ValueRecord::ComputeSignature() {
    std::memset(signature, 0, sizeof(signature));
    signature[0] = inst->Opcode();
    if (!inst->HasAllocatableDest() || inst->TestFlagBit(kFlagGivenRegister)) {
        signature[1] = inst->ops[0].type;
        signature[2] = static_cast<uint32_t>(inst->ops[0].number);
    }
    signature[4] = inst->clamp;
    signature[5] = static_cast<uint32_t>(inst->outputScale);
    const uint32_t count = inst->SourceCount();
    for (uint32_t k = 1; k <= count && k <= kSignatureSources; ++k) {
        // The modifier byte of every channel read that is no constant; a
        // source without modifiers leaves the word zero.
        const uint32_t mods = (inst->GetNeg(k) ? 1u : 0u) | (inst->GetAbs(k) ? 2u : 0u);
        for (uint32_t c = 0; c < 4 && mods != 0; ++c) {
            if ((readMask[k] >> c & 1) == 0 || IsConstantValue(sourceValues[k][c])) continue;
            signature[SigModWord(k)] |= mods << (8 * c);
        }
        const IRInst* def = SourceDef(k);
        const IROperand* o = inst->GetOperand(k);
        int32_t number = 0;
        if (def != nullptr)
            number = def->valueNumber;
        else if (o != nullptr && o->reg != nullptr)
            number = o->reg->Value();
        signature[SigSourceNumberWord(k)] = static_cast<uint32_t>(number);
    }
    NoteHash(kScopeSignatures);
    NoteExpressionHashes();
}

void ValueRecord::Refresh() {
    // ComputeSignature clears the signature first.
    InitOperands();
    ComputeSourceValues();
    ComputeSignature();
}

void ValueRecord::ComputeOperandValues() {
    result.Clear();
    if (compiler->valueTables == nullptr) {
        SetUnknownValues();
        return;
    }
    const uint32_t mask = inst->GetDestSwizzleWord();
    const bool phi = opt::IsPhi(inst);
    const bool plainMove =
        inst->OpClass() == 21 && !inst->HasOutputModifier() && inst->SourceCount() >= 1 && !unresolved;
    const bool literal = inst->IsLiteralConst();
    const bool prior = HasPriorValue(inst) || SourceDef(inst->SourceCount() + 1) != nullptr;
    // Asked once for all channels, on first need: nothing below changes
    // the instruction.
    int fresh = -1;
    int shared = -1;
    SharedLookup lookup{};
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t byte = Byte(mask, c);
        int32_t v;
        if (byte == 1) {
            v = prior ? sourceValues[0][c] : kValueAnyChannel;
            if (prior && v == 0) v = kValueUnknown;
        } else if (byte != 0) {
            // A kept channel: a value of its own.
            v = compiler->NewValueNumber();
        } else if (literal && inst->LiteralKnown(c) && inst->LiteralKind(c) != 1) {
            v = compiler->GetOrAddConstant(inst->LiteralValue(c))->valueNumber;
        } else if (plainMove && IsDefinedValue(sourceValues[1][c]) &&
                   (IsConstantValue(sourceValues[1][c]) || (!inst->GetNeg(1) && !inst->GetAbs(1)))) {
            v = sourceValues[1][c];
        } else {
            if (fresh < 0) fresh = (phi && unresolved) || LoadsFromOutside(inst) ? 1 : 0;
            if (fresh == 0 && shared < 0) {
                shared = SharesExpressionNodes(compiler, inst) ? 1 : 0;
                if (shared != 0) lookup = BeginSharedLookup();
            }
            // A value nobody shares needs no expression node: nothing but
            // the expression table reads one.
            v = fresh != 0 || shared == 0 ? compiler->NewValueNumber() : SharedExpression(c, lookup)->valueNumber;
        }
        result.values[c] = v;
    }
    NoteHash(kScopeChannels);
}

namespace {

// Whether ComponentsReadBySource answers sources 1 and 2 by one rule that
// reads nothing of the instruction's other operands (the classes that tell
// them apart, or read another operand, are left out). The class is
// OpInfo::ChannelClass's, read from the row here: calling it from here
// made GCC stop inlining it into its other callers.
bool FirstTwoReadAlike(const IRInst* inst, Compiler* compiler) {
    if (inst->desc == nullptr) return false;
    switch (inst->desc->channelClass) {
        case 0: return !TargetOpIsScalarOnly(inst->Opcode(), compiler);
        case 2:
        case 3:
        case 4:
        case 5:
        case 7:
        case 8:
        case 11:
        case 12:
        case 18:
        case 20: return true;
        default: return false;
    }
}

} // namespace

bool ValueRecord::CanonicalizeCommutative() {
    if (inst->SourceCount() < 2 || !inst->IsCommutative(compiler)) return false;
    // Sources compare by the values they read per channel, then by their
    // modifiers: equal computations end with equal source orders.
    auto key = [&](uint32_t k, uint32_t i) -> int64_t {
        if (i < 4) return sourceValues[k][i];
        const uint32_t c = (i - 4) % 4;
        const bool read = (readMask[k] >> c & 1) != 0 && !IsConstantValue(sourceValues[k][c]);
        if (!read) return 0;
        return i < 8 ? (inst->GetNeg(k) ? 1 : 0) : (inst->GetAbs(k) ? 1 : 0);
    };
    int order = 0;
    for (uint32_t i = 0; i < 12 && order == 0; ++i) {
        const int64_t a = key(1, i), b = key(2, i);
        order = a < b ? -1 : a > b ? 1 : 0;
    }
    if (order <= 0) return false;
    SwapSourceOperands(inst, 1, 2, compiler);
    IRInst* d1 = defs[1];
    defs[1] = defs[2];
    defs[2] = d1;
    return true;
}

void ValueRecord::RefreshSwapped() {
    const uint8_t was[2] = {readMask[1], readMask[2]};
    // Both sources are inputs (neither is the prior value) read by one
    // rule from their own operands alone: their read flags moved with the
    // operands, and the other sources' stay.
    if (!opt::IsPhi(inst) && inst->SourceCount() >= 2 && Inputs() >= 2 &&
        (!HasPriorValue(inst) || inst->SourceCount() > 2) && FirstTwoReadAlike(inst, compiler)) {
        readMask[1] = was[1];
        readMask[2] = was[0];
    } else {
        InitOperands();
    }
    // A source's values follow from its read flags, reaching definition,
    // selector and modifiers, and whether it is the prior value. The swap
    // moved the whole operand and the recorded definition, so when the
    // read flags moved with them and neither source is the prior value,
    // the rows computed before the swap are the ones a new reading gives
    // (a folded constant was made then, so none is made now). Source 0
    // reads past both.
    const uint32_t count = inst->SourceCount();
    const bool moved = readMask[1] == was[1] && readMask[2] == was[0];
    const bool priorSwapped = HasPriorValue(inst) && count <= 2;
    if (unresolved || !moved || priorSwapped || count < 2 || count >= kRecordSources || opt::IsPhi(inst)) {
        ComputeSourceValues();
    } else {
        int32_t row[4];
        std::memcpy(row, sourceValues[1], sizeof(row));
        std::memcpy(sourceValues[1], sourceValues[2], sizeof(row));
        std::memcpy(sourceValues[2], row, sizeof(row));
        NoteExpressionHashes();
        // A source's signature words (its definition's number, its
        // modifiers where it reads no constant) follow from what moved
        // with it; the instruction's own words stay. ComputeSignature's
        // notes follow as it gives them.
        std::swap(signature[SigSourceNumberWord(1)], signature[SigSourceNumberWord(2)]);
        std::swap(signature[SigModWord(1)], signature[SigModWord(2)]);
        NoteHash(kScopeSignatures);
        NoteExpressionHashes();
        return;
    }
    ComputeSignature();
}

uint32_t ValueRecord::MatchChannelPermutation(const ValueRecord* other) const {
    const uint32_t mask = inst->GetDestSwizzleWord();
    uint32_t selector = kSwizzleNone;
    bool any = false;
    for (uint32_t c = 0; c < 4; ++c) {
        if (Byte(mask, c) != 0) continue;
        const int32_t v = Value(c);
        uint32_t found = 4;
        for (uint32_t j = 0; j < 4 && found == 4 && IsDefinedValue(v); ++j)
            if (other->Value(j) == v) found = j;
        if (found == 4) return kSwizzleNone;
        selector = (selector & ~(0xFFu << (8 * c))) | (found << (8 * c));
        any = true;
    }
    return any ? selector : kSwizzleNone;
}

namespace {

// The first element of the level's bucket that the table's equality finds
// equal to key answers for its table: null when none or key itself.
ValueRecord* ScanLevel(const HashTable* t, uint32_t h, const ValueRecord* key) {
    const Word k = reinterpret_cast<Word>(key);
    const GrowArray* bucket = t->Bucket(h & (t->BucketCount() - 1));
    if (bucket == nullptr) return nullptr;
    // From the front, which is the last word.
    for (uint32_t i = bucket->Size(); i-- > 0;) {
        if (t->equal(bucket->data[i], k) != 0) continue;
        return AsRecord(bucket->data[i]) != key ? AsRecord(bucket->data[i]) : nullptr;
    }
    return nullptr;
}

// The hash a kind's tables give the key (the renaming walk, which keeps the
// index, makes every table with MakeScopeTables), when every record equal
// to it has that hash too: only then can the scope index say where to look. A key
// with channel x left undefined matches any x, and permuted channels
// match across hashes.
bool IndexedHash(uint32_t kind, const ValueRecord* key, uint32_t* h) {
    const Word k = reinterpret_cast<Word>(key);
    if (kind == kScopeSignatures) {
        *h = HashSignature(k);
        return true;
    }
    if (kind == kScopeChannels && key->Value(0) != kValueAnyChannel) {
        *h = HashFirstValue(k);
        return true;
    }
    return false;
}

} // namespace

void SealScopes(const CFG* graph);

namespace {

// Fewer levels than this are walked: listing them would cost more.
constexpr int32_t kDirectLevels = 8;

// The first record of the scope tables of one kind, from level down to
// lower, that the table's equality finds equal to key (never key itself).
// The scopes are as deep as the dominator tree: where the scope index
// knows the levels holding the key's hash, only those are scanned (a level
// without one has no equal record, so the full walk would pass it by).
ValueRecord* SearchScopes(const CFG* graph, uint32_t kind, int32_t from, int32_t to, const ValueRecord* key) {
    if (to < 0) to = 0;
    uint32_t h = 0;
    ScopeIndex* index = graph->scopeIndex;
    if (index != nullptr && from - to > kDirectLevels && kind < ScopeIndex::kKinds && !index->degraded[kind] &&
        IndexedHash(kind, key, &h)) {
        SealScopes(graph);
        int32_t top = from;
        for (; top >= to && top >= index->sealed; --top) {
            const HashTable* t = ScopeTable(graph, kind, top);
            if (t == nullptr || t->buckets == nullptr) continue;
            if (ValueRecord* hit = ScanLevel(t, h, key)) return hit;
        }
        for (int32_t e = index->Head(kind, h); e >= 0; e = index->Next(e)) {
            const int32_t l = index->Level(e);
            if (l > top) continue;
            if (l < to) break;
            const HashTable* t = ScopeTable(graph, kind, l);
            if (t == nullptr || t->buckets == nullptr) continue;
            if (ValueRecord* hit = ScanLevel(t, h, key)) return hit;
        }
        return nullptr;
    }
    // The key is hashed once for all the levels.
    HashTable::HashFn hashedWith = nullptr;
    for (int32_t l = from; l >= to; --l) {
        const HashTable* t = ScopeTable(graph, kind, l);
        if (t == nullptr || t->buckets == nullptr) continue;
        if (t->hash != hashedWith) {
            hashedWith = t->hash;
            h = hashedWith(reinterpret_cast<Word>(key));
        }
        if (ValueRecord* hit = ScanLevel(t, h, key)) return hit;
    }
    return nullptr;
}

// Whether the record's placement of that kind is a table still on the
// scope stack at its level.
bool PlacementLive(const ValueRecord* r, uint32_t kind, const CFG* graph) {
    return r->placedTable[kind] != nullptr && ScopeTable(graph, kind, r->placedLevel[kind]) == r->placedTable[kind];
}

} // namespace

ValueRecord* ValueRecord::LookupSignature(CFG* graph) {
    // Unknown values never compare equal, so a record reading one has no
    // signature to share; nor has a load from outside the program.
    const bool comparable = (inst->HasAllocatableDest() || opt::IsPhi(inst)) && !unresolved &&
                            !LoadsFromOutside(inst) && SignatureCoversSources(inst) && SourcesKnown() && level >= 0;
    if (comparable) {
        if (ValueRecord* hit = SearchScopes(graph, kScopeSignatures, level, lowerLevel, this)) {
            result = hit->result;
            NoteHash(kScopeChannels);
            return hit;
        }
    }
    ComputeOperandValues();
    if (comparable) InsertInScope(kScopeSignatures, graph);
    return nullptr;
}

ValueRecord* ValueRecord::FindInScopes(CFG* graph) const {
    return SearchScopes(graph, kScopeChannels, level, lowerLevel, this);
}

ValueRecord* ValueRecord::FindInScopesPermuted(CFG* graph, uint32_t* selector) const {
    ValueRecord* hit = SearchScopes(graph, kScopePermutations, level, lowerLevel, this);
    if (hit != nullptr) *selector = MatchChannelPermutation(hit);
    return hit;
}

ValueRecord* ValueRecord::FindInScopesById(int32_t from, int32_t to, CFG* graph) const {
    return SearchScopes(graph, kScopeIds, from, to, this);
}

void ValueRecord::InsertInScope(uint32_t kind, CFG* graph) {
    HashTable* t = ScopeTable(graph, kind, level);
    if (t == nullptr) return;
    const uint32_t h = t->hash(reinterpret_cast<Word>(this));
    t->InsertHashed(reinterpret_cast<Word>(this), h);
    // Listed when its level is sealed; a level already sealed is listed now.
    ScopeIndex* index = graph->scopeIndex;
    if (index == nullptr || kind >= ScopeIndex::kKinds) return;
    if (PlacementLive(this, kind, graph) && placedTable[kind] != t) multiPlaced = true;
    placedTable[kind] = t;
    placedLevel[kind] = level;
    if (level < index->sealed) {
        indexedHash[kind] = h;
        index->Add(kind, h, level);
    }
}

void ValueRecord::NoteHash(uint32_t kind) {
    if (placedTable[kind] == nullptr) return;
    const CFG* graph = CFG::Of(compiler);
    ScopeIndex* index = graph != nullptr ? graph->scopeIndex : nullptr;
    if (index == nullptr) return;
    if (multiPlaced) {
        index->degraded[kind] = true;
        return;
    }
    // An unsealed level is listed with its records' hashes when sealed.
    if (placedLevel[kind] >= index->sealed || !PlacementLive(this, kind, graph)) return;
    const uint32_t h = placedTable[kind]->hash(reinterpret_cast<Word>(this));
    if (h == indexedHash[kind]) return;
    indexedHash[kind] = h;
    index->Add(kind, h, placedLevel[kind]);
}

void SealScopes(const CFG* graph) {
    ScopeIndex* index = graph->scopeIndex;
    if (index == nullptr) return;
    for (; index->sealed < graph->scopeLevel; ++index->sealed) {
        const int32_t level = index->sealed;
        for (uint32_t kind = 0; kind < ScopeIndex::kKinds; ++kind) {
            HashTable* t = ScopeTable(graph, kind, level);
            if (t == nullptr || t->InsertionCount() == 0) continue;
            HashTable::Iterator it;
            for (it.Begin(t); !it.AtEnd(); it.Next()) {
                ValueRecord* r = AsRecord(it.Current());
                const uint32_t h = t->hash(it.Current());
                index->Add(kind, h, level);
                // Still on the stack at another level too (a subroutine's
                // table pushed again from another call site).
                if (PlacementLive(r, kind, graph) && r->placedLevel[kind] != level) {
                    r->multiPlaced = true;
                    continue;
                }
                r->placedTable[kind] = t;
                r->placedLevel[kind] = level;
                r->indexedHash[kind] = h;
            }
        }
    }
}

void UnsealScope(CFG* graph, int32_t level) {
    ScopeIndex* index = graph->scopeIndex;
    if (index == nullptr) return;
    index->PopLevel(level);
    if (index->sealed > level) index->sealed = level;
}

namespace {

// Below this many nodes per bucket the table's own chains are short and
// listing costs more than it saves.
constexpr uint32_t kListExpressionsFrom = 8;

} // namespace

ValueRecord::KeyShape KeyShapeOf(const ValueRecord* r) {
    const IRInst* inst = r->inst;
    ValueRecord::KeyShape s{};
    s.opcode = inst->Opcode();
    const bool phi = opt::IsPhi(inst);
    s.inputs = phi ? inst->SourceCount() : r->Inputs();
    s.phiBlock = phi ? inst->block : nullptr;
    return s;
}

// Records that compare equal read equal values through the same inputs.
// Phis are equal only within one block: the joins of deep nesting merge the
// same values again and again, and would share one bucket.
uint32_t HashExpressionKey(const ValueRecord* r, uint32_t c, const ValueRecord::KeyShape& s) {
    uint32_t h = s.opcode;
    for (uint32_t j = 1; j <= s.inputs && j < kRecordSources; ++j) {
        h = h * 0x9E3779B1u + static_cast<uint32_t>(r->SourceValue(j, c));
        if (j <= kSignatureSources) h = h * 0x9E3779B1u + r->signature[SigSourceNumberWord(j)];
    }
    if (s.phiBlock != nullptr) h = h * 0x9E3779B1u + static_cast<const Block*>(s.phiBlock)->id;
    return h ^ (h >> 15);
}

namespace {

// Lists the expression table's nodes by hash, each bucket oldest first so
// that later serials stand nearer the front, as in the bucket. A node whose
// hash no longer picks its bucket is equal to no key that scans it there.
void ListExpressions(ScopeIndex* index, HashTable* table) {
    index->expressionsListed = true;
    index->Reserve(ScopeIndex::kExpressions, table->InsertionCount());
    const uint32_t mask = table->BucketCount() - 1;
    for (uint32_t b = 0; b < table->BucketCount(); ++b) {
        const GrowArray* bucket = table->Bucket(b);
        if (bucket == nullptr) continue;
        // The oldest is the first word.
        for (uint32_t i = 0; i < bucket->Size(); ++i) {
            auto* node = reinterpret_cast<ExpressionNode*>(bucket->data[i]);
            ValueRecord* r = AsRecord(node->record);
            if (r == nullptr || r->inst == nullptr || node->channel > 3) {
                index->expressionsInvalid = true;
                return;
            }
            const uint32_t h = ExpressionKeyHash(bucket->data[i]);
            if (!r->NoteTabled(node, index, table, b, h)) return;
            if ((h & mask) == b)
                index->Add(ScopeIndex::kExpressions, h, r->tabled->serial[node->channel], bucket->data[i]);
        }
    }
}

} // namespace

bool ValueRecord::NoteTabled(ExpressionNode* node, ScopeIndex* index, HashTable* table, uint32_t bucket,
                             uint32_t hash) {
    const uint32_t c = node->channel;
    if (tabled == nullptr) tabled = ArenaNew<Tabled>(compiler->phaseArena);
    if (tabled->in != table) {
        tabled->in = table;
        for (ExpressionNode*& n : tabled->nodes) n = nullptr;
    }
    if (tabled->nodes[c] != nullptr) {
        // Two nodes of one record and channel: the index would have to
        // follow both; the table answers from here on.
        index->expressionsInvalid = true;
        return false;
    }
    tabled->nodes[c] = node;
    tabled->serial[c] = index->expressionSerial++;
    tabled->bucket[c] = bucket;
    tabled->hash[c] = hash;
    return true;
}

namespace {

// The equality of expression nodes, with the key's side read once: a
// look-up compares every node of a bucket or list with one key. Equal nodes
// have one opcode, clamp and output scale, are phis of one block with one
// source count or other instructions with one input count, are both
// resolved, and read equal defined values in every input through equal
// definitions, with equal modifiers where the value is no constant. None of
// the checks has side effects, so their order is free; the key is read when
// a node first gets that far.
class ExpressionMatcher {
public:
    explicit ExpressionMatcher(const ExpressionNode& key) : channel(key.channel), b(AsRecord(key.record)) {}

    // Inlined: the scans call it once per node.
    [[gnu::always_inline]] bool Matches(Word stored) const {
        if (b == nullptr) return false;
        if (state == kUnread) ReadKey();
        const ExpressionNode* n = reinterpret_cast<const ExpressionNode*>(stored);
        const ValueRecord* a = AsRecord(n->record);
        if (a == nullptr) return false;
        const IRInst* ia = a->inst;
        if (ia->Opcode() != opcode || ia->clamp != clamp || ia->outputScale != outputScale) return false;
        if (phi && (ia->block != block || ia->SourceCount() != sources)) return false;
        if (state == kKeyRead) ReadValues();
        if (state == kNone || a->unresolved || (phi ? ia->SourceCount() : a->Inputs()) != inputs) return false;
        const IRInst* ib = b->inst;
        for (uint32_t j = 1; j <= inputs; ++j) {
            const int32_t va = a->SourceValue(j, n->channel);
            if (va != values[j]) return false;
            if (j <= kSignatureSources && a->signature[SigSourceNumberWord(j)] != b->signature[SigSourceNumberWord(j)])
                return false;
            if (!IsConstantValue(va) && (ia->GetNeg(j) != ib->GetNeg(j) || ia->GetAbs(j) != ib->GetAbs(j)))
                return false;
        }
        return true;
    }

private:
    enum State : uint8_t { kUnread, kKeyRead, kNone, kSome };

    // A look-up whose bucket or list is empty reads nothing of the key.
    void ReadKey() const {
        const IRInst* ib = b->inst;
        opcode = ib->Opcode();
        clamp = ib->clamp;
        outputScale = ib->outputScale;
        // Equal opcodes: the stored node is a phi when the key is.
        phi = opt::IsPhi(ib);
        block = ib->block;
        sources = ib->SourceCount();
        state = kKeyRead;
    }

    void ReadValues() const {
        state = kNone;
        if (b->unresolved) return;
        inputs = phi ? sources : b->Inputs();
        if (inputs >= kRecordSources) return;
        for (uint32_t j = 1; j <= inputs; ++j) {
            values[j] = b->SourceValue(j, channel);
            // A stored node matches only a defined value.
            if (!IsDefinedValue(values[j])) return;
        }
        state = kSome;
    }

    uint32_t channel;
    const ValueRecord* b;
    mutable State state = kUnread;
    mutable bool phi = false;
    mutable uint32_t opcode = 0;
    mutable uint32_t clamp = 0;
    mutable int32_t outputScale = 0;
    mutable const void* block = nullptr;
    mutable uint32_t sources = 0;
    mutable uint32_t inputs = 0;
    // Sources 1..inputs, once read.
    mutable int32_t values[kRecordSources];
};

} // namespace

ValueRecord::SharedLookup ValueRecord::BeginSharedLookup() const {
    SharedLookup l{};
    l.table = compiler->valueTables->expressions;
    // The table's own look-up where it was made with other functions, or
    // where no service says whose instruction a record is.
    l.ownScan = l.table->hash == &ExpressionKeyHash && l.table->equal == &ExpressionKeyEqual &&
                compiler->valueRecords.instructionOf != nullptr;
    const CFG* graph = CFG::Of(compiler);
    l.index = graph != nullptr ? graph->scopeIndex : nullptr;
    l.shape = KeyShapeOf(this);
    return l;
}

ExpressionNode* ValueRecord::SharedExpression(uint32_t c, const SharedLookup& l) {
    const Word self = reinterpret_cast<Word>(this);
    HashTable* table = l.table;
    if (!l.ownScan) return compiler->GetOrAddExpression(c, self, true);
    ScopeIndex* index = l.index;
    bool listed = false;
    if (index != nullptr && !index->expressionsInvalid && table->buckets != nullptr) {
        if (!index->expressionsListed && table->InsertionCount() >= kListExpressionsFrom * table->BucketCount())
            ListExpressions(index, table);
        listed = index->expressionsListed && !index->expressionsInvalid;
    }
    const ExpressionNode key = ExpressionKey(self, c, inst->Opcode());
    // ExpressionKeyHash of the key.
    const uint32_t h = HashExpressionKey(this, c, l.shape);
    const ExpressionMatcher matcher(key);
    // Compiler::NewExpression's node; the record's own instruction is at
    // hand, so no service is asked for it.
    auto NewNode = [&] {
        return MakeExpression(compiler->valueTables, compiler->phaseArena, compiler->NewValueNumber(), c, self, inst);
    };
    if (!listed) {
        // The compiler's GetOrAddExpression: the first equal node from the
        // front of the key's bucket, else a new node hashed as its key.
        bool found = false;
        const Word w = table->FindHashedIf(
            h, [&](Word stored) { return matcher.Matches(stored); }, &found);
        if (found) return reinterpret_cast<ExpressionNode*>(w);
        ExpressionNode* node = NewNode();
        table->InsertHashed(reinterpret_cast<Word>(node), h);
        return node;
    }
    // The same steps, with the bucket scan done through the index: an
    // equal node has the key's hash (the hash agrees with the equality),
    // and its list holds it in bucket order.
    for (int32_t e = index->Head(ScopeIndex::kExpressions, h); e >= 0; e = index->Next(e))
        if (matcher.Matches(index->Item(e))) return reinterpret_cast<ExpressionNode*>(index->Item(e));
    ExpressionNode* node = NewNode();
    const uint32_t buckets = table->BucketCount();
    table->InsertHashed(reinterpret_cast<Word>(node), h);
    if (table->BucketCount() != buckets) {
        // The table grew and reordered its buckets: it answers from here on.
        index->expressionsInvalid = true;
        return node;
    }
    if (NoteTabled(node, index, table, h & (buckets - 1), h))
        index->Add(ScopeIndex::kExpressions, h, tabled->serial[c], reinterpret_cast<Word>(node));
    return node;
}

void ValueRecord::NoteExpressionHashes() {
    if (tabled == nullptr || compiler->valueTables == nullptr || tabled->in != compiler->valueTables->expressions)
        return;
    const CFG* graph = CFG::Of(compiler);
    ScopeIndex* index = graph != nullptr ? graph->scopeIndex : nullptr;
    if (index == nullptr || index->expressionsInvalid || !index->expressionsListed) return;
    const uint32_t mask = tabled->in->BucketCount() - 1;
    for (uint32_t c = 0; c < 4; ++c) {
        if (tabled->nodes[c] == nullptr) continue;
        const uint32_t h = ExpressionKeyHash(reinterpret_cast<Word>(tabled->nodes[c]));
        if (h == tabled->hash[c]) continue;
        tabled->hash[c] = h;
        // The node stays in the bucket its first hash chose: a key of the
        // new hash meets it there only when the two share that bucket.
        if ((h & mask) == tabled->bucket[c])
            index->Add(ScopeIndex::kExpressions, h, tabled->serial[c], reinterpret_cast<Word>(tabled->nodes[c]));
    }
}

uint32_t ExpressionKeyHash(Word node) {
    const ExpressionNode* n = reinterpret_cast<const ExpressionNode*>(node);
    const ValueRecord* r = AsRecord(n->record);
    if (r == nullptr) return n->opcode;
    return HashExpressionKey(r, n->channel, KeyShapeOf(r));
}

int ExpressionKeyEqual(Word stored, Word key) {
    return ExpressionMatcher(*reinterpret_cast<const ExpressionNode*>(key)).Matches(stored) ? 0 : 1;
}

void MakeScopeTables(HashTable* out[4], uint32_t n, Compiler* compiler) {
    Arena* arena = compiler->phaseArena;
    // Bucket arrays on first insertion: many blocks fill only some kinds
    // (a block of exports none), and a level without storage is passed by
    // as an empty one would be.
    // The four in one block without arena headers: scope tables are never
    // freed one by one, only with the phase arena.
    auto* t = static_cast<HashTable*>(arena->Malloc(4 * sizeof(HashTable)));
    out[kScopeSignatures] = new (t + 0) HashTable(arena, &EqualSignature, &HashSignature, n, true);
    out[kScopeChannels] = new (t + 1) HashTable(arena, &EqualChannels, &HashFirstValue, n, true);
    out[kScopePermutations] = new (t + 2) HashTable(arena, &EqualPermuted, &HashMaxAbs, n, true);
    out[kScopeIds] = new (t + 3) HashTable(arena, &EqualInstId, &HashInstId, n, true);
}

} // namespace sc
