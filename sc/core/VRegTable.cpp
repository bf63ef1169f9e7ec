/*
 * Keeps the register objects of a compilation, found by (type, number, index), and shares constant
 * loads so that equal literals can use one load. Init comes first: it makes the tables and the two
 * scratch keys that lookups overwrite. Literals are found in three ways: through four hash tables,
 * one per count of wanted values; by walking the literal list; or by walking the loads of
 * inline-encoded constants. The hash tables file a load under each subset of its known components,
 * and the match leaves in the load's source 1 selector which component serves which channel.
 */
#include "sc/core/VRegTable.h"

#include <cstring>

#include "sc/core/Arena.h"
#include "sc/core/Compiler.h"
#include "sc/core/GraphHooks.h"
#include "sc/core/HashTable.h"
#include "sc/core/IRInst.h"
#include "sc/core/TargetQueries.h"
#include "sc/core/VRegInfo.h"

namespace sc {

// Strips the trailing zero bits and mixes their count back in: 12 is 3 shifted by 2, so it gives 3
// ^ 2 = 1. Zero is answered first because the loop would never meet a set bit.
uint32_t TrailingZeroHash(uint32_t v) {
    if (v == 0) return 0;
    uint32_t tz = 0;
    while ((v & 1u) == 0) {
        v >>= 1;
        ++tz;
    }
    return v ^ tz;
}

namespace {

IRInst* AsInst(Word w) { return reinterpret_cast<IRInst*>(w); }

// Table k hashes the sum of the first k component values, so the order of
// the values does not matter.
template <uint32_t K>
uint32_t LiteralHash(Word element) {
    const IRInst* load = AsInst(element);
    // Unsigned wrap-around is harmless here: the key and the element add the same values and wrap
    // alike.
    uint32_t sum = 0;
    for (uint32_t c = 0; c < K; ++c) sum += load->LiteralValue(c);
    return TrailingZeroHash(sum);
}

// Equal when every wanted value j (the key's component j) sits in some
// known component of the element; the components found go to the element's
// source 1 selector.
template <uint32_t K>
int LiteralEqual(Word element, Word key) {
    IRInst* e = AsInst(element);
    const IRInst* k = AsInst(key);
    // Both sides must be in a block, so an entry whose load has left its block stays in the table
    // without matching. SetKey sets the flag on the scratch key for this reason.
    if (!e->TestFlagBit(kFlagInBlock) || !k->TestFlagBit(kFlagInBlock)) return -1;
    uint32_t selector = kSwizzleNone;
    for (uint32_t j = 0; j < K; ++j) {
        // Values are compared bit for bit and their kinds are not looked at, so +0.0 and -0.0
        // differ here, unlike in SameFloat.
        int32_t found = -1;
        for (uint32_t c = 0; c < 4 && found < 0; ++c)
            if (e->LiteralKnown(c) && e->LiteralValue(c) == k->LiteralValue(j)) found = static_cast<int32_t>(c);
        if (found < 0) return -1;
        // Byte j receives the component that holds wanted value j. For an element (10, 20, 30) and
        // a key (30, 10), byte 0 becomes 2 and byte 1 becomes 0.
        selector = (selector & ~(0xFFu << (8 * j))) | (static_cast<uint32_t>(found) << (8 * j));
    }
    // This write is how a lookup reports its swizzle. The next match on the same load overwrites
    // it, so callers copy it out right after Find.
    e->ops[1].selector = selector;
    return 0;
}

// Entry k - 1 serves the table for k wanted values, here and in kEqual and literalTables.
constexpr HashTable::HashFn kHash[4] = {&LiteralHash<1>, &LiteralHash<2>, &LiteralHash<3>, &LiteralHash<4>};
constexpr HashTable::EqualFn kEqual[4] = {&LiteralEqual<1>, &LiteralEqual<2>, &LiteralEqual<3>, &LiteralEqual<4>};

// Subsets of the known components, by table: (table, component per slot).
struct Subset {
    // Table number 1 to 4, equal to the number of components used; the literalTables index is one
    // less.
    uint8_t table;
    // Source component for each slot, -1 for an unused slot.
    int8_t comp[4];
};
constexpr Subset kSubsets[15] = {
    {4, {0, 1, 2, 3}},   {3, {0, 1, 3, -1}},   {3, {0, 2, 3, -1}},   {3, {1, 2, 3, -1}},   {2, {0, 3, -1, -1}},
    {2, {1, 3, -1, -1}}, {2, {2, 3, -1, -1}},  {1, {3, -1, -1, -1}}, {3, {0, 1, 2, -1}},   {2, {0, 2, -1, -1}},
    {2, {1, 2, -1, -1}}, {1, {2, -1, -1, -1}}, {2, {0, 1, -1, -1}},  {1, {1, -1, -1, -1}}, {1, {0, -1, -1, -1}},
};
// First row for a load with n leading known components. The rows are sorted by highest component,
// so the tail from here on uses only components below n: n = 3 starts at row 8 and covers the 7
// non-empty subsets of {0, 1, 2}.
constexpr uint32_t kSubsetStart[5] = {15, 14, 12, 8, 0};

// Counts from component 0 up to the first gap; known components after a gap are not counted.
uint32_t LeadingKnown(const IRInst* load) {
    uint32_t n = 0;
    while (n < 4 && load->LiteralKnown(n)) ++n;
    return n;
}

// Equal bits, or two zeros of either sign: 0x00000000 and 0x80000000 match. Working on bits also
// lets a NaN match itself.
bool SameFloat(uint32_t a, uint32_t b) { return a == b || ((a | b) & 0x7FFFFFFFu) == 0; }

// The index is left out, so registers that differ only in index hash alike and RegisterEqual tells
// them apart.
uint32_t RegisterHash(Word key) {
    const VRegInfo* r = reinterpret_cast<const VRegInfo*>(key);
    return r->type + static_cast<uint32_t>(r->number);
}

int RegisterEqual(Word stored, Word key) {
    const VRegInfo* a = reinterpret_cast<const VRegInfo*>(stored);
    const VRegInfo* b = reinterpret_cast<const VRegInfo*>(key);
    return a->type == b->type && a->number == b->number && a->index == b->index ? 0 : -1;
}

} // namespace

// A packed table of two bits per mask: mask 1 gives 3, mask 3 gives 2, mask 7 gives 1, everything
// else 0. Only loads filled from component 0 without a gap and not yet full count as having room,
// so mask 2 gives 0 although three components are unknown.
uint32_t LiteralFreeComponents(uint32_t knownMask) { return knownMask < 16 ? (0x408Cu >> (2 * knownMask)) & 3u : 0; }

void VRegTable::Init(uint8_t f) {
    Arena* arena = compiler->irArena;
    registers = HashTable::Create(arena, &RegisterEqual, &RegisterHash, 16);
    for (uint32_t k = 0; k < 4; ++k) literalTables[k] = HashTable::Create(arena, kEqual[k], kHash[k], 16);
    encodedLiterals = GrowArray::Create(arena);
    literalList = GrowArray::Create(arena);
    literalCount = 0;
    // The key is an unlisted literal load whose components each lookup
    // overwrites.
    CFGBase* saved = compiler->cfg;
    // With no current graph during creation the key stays out of any graph; the caller's graph is
    // put back right after.
    compiler->cfg = nullptr;
    literalKey = IRInst::Create(IROp::IR_LOAD_CONST, compiler);
    compiler->cfg = saved;
    lookupKey = ArenaNew<VRegInfo>(arena, 0, 0u, 0, compiler);
    flag = f;
    // -1 marks an alias slot as unset; NoteAliasNumber and NormalizeKey test for a negative
    // number.
    for (int32_t& w : aliasNumbers) w = -1;
    for (int32_t& w : aliasWords) w = -1;
    descendingNumber = -1;
    compiler->registerSerial = 0;
    compiler->tempCounter = 1;
    compiler->constRegisterCount = 0;
}

// Remembers the first two different numbers and answers 0 for the first, 1 for any other. Noting
// 5, 5, 9, 12 answers 0, 0, 1, 1 and stores 5 and 9.
int32_t VRegTable::NoteAliasNumber(int32_t n) {
    if (aliasNumbers[0] < 0) {
        aliasNumbers[0] = n;
        return 0;
    }
    if (n == aliasNumbers[0]) return 0;
    if (aliasNumbers[1] < 0) aliasNumbers[1] = n;
    return 1;
}

// Turns a type 41 register with a noted number into its alias: the first noted number becomes (6,
// 0), the second (7, 0). Find and Create both apply it, so a register is stored under the same key
// it is looked up by.
void VRegTable::NormalizeKey(uint32_t* type, int32_t* number) const {
    if (*type != 41) return;
    if (aliasNumbers[0] >= 0 && *number == aliasNumbers[0]) {
        *type = 6;
        *number = 0;
    } else if (aliasNumbers[1] >= 0 && *number == aliasNumbers[1]) {
        *type = 7;
        *number = 0;
    }
}

// Fills the one shared lookupKey, so nothing may hold on to that key across calls. Answers null
// when the register is not in the table.
VRegInfo* VRegTable::Find(uint32_t type, int32_t number, int32_t index) {
    NormalizeKey(&type, &number);
    lookupKey->type = type;
    lookupKey->number = number;
    lookupKey->index = index;
    return reinterpret_cast<VRegInfo*>(registers->Find(reinterpret_cast<Word>(lookupKey)));
}

// Does not look for an existing register; FindOrCreate does that first. A type the factory builds
// nothing for answers null and leaves the table unchanged.
VRegInfo* VRegTable::Create(uint32_t type, int32_t number, int32_t index) {
    NormalizeKey(&type, &number);
    VRegInfo* r = CallRegTypeFactory(number, type, index, compiler);
    if (r != nullptr) registers->Insert(reinterpret_cast<Word>(r));
    return r;
}

VRegInfo* VRegTable::FindOrCreate(uint32_t type, int32_t number, int32_t index) {
    CFGBase* g = compiler->cfg;
    // Numbers are shifted only until the graph is translated and only when it has inputs. Find and
    // Create called directly skip this step, so the same raw number can name another register
    // there.
    if (g != nullptr && (g->flags & kGraphTranslated) == 0 && g->InputListNotEmpty()) {
        const bool linked = (g->flags & kGraphLinkedModes) != 0;
        // Without linked modes type 41 moves up by 32. With them a non-negative K number moves
        // past the graph's constants: with a count of 10, number 0 becomes 11. Negative K numbers
        // stay as they are.
        if (type == 41 && !linked)
            number += 32;
        else if (type == kRegTypeK && number >= 0 && linked)
            number = static_cast<int32_t>(g->ConstantCount()) + number + 1;
    }
    if (VRegInfo* r = Find(type, number, index)) return r;
    return Create(type, number, index);
}

IRInst* VRegTable::GetConstantDef(uint32_t type, int32_t number) {
    VRegInfo* r = FindOrCreate(type, number, 0);
    if (r == nullptr) return nullptr;
    // Kinds that build their load when created end here; the code below serves a register that has
    // no definition yet.
    if (IRInst* d = r->FirstDef()) return d;
    IRInst* load = IRInst::Create(IROp::IR_LOAD_CONST, compiler);
    load->SetOperandVReg(0, r);
    r->AddDef(load);
    if (compiler->cfg != nullptr) compiler->cfg->InsertIntoEntry(load);
    r->AssignDestRegister(load);
    return load;
}

void VRegTable::DeleteAll() {
    if (registers == nullptr) return;
    // The objects are collected first so that none is deleted under the
    // iterator; the list is scratch memory like any other of the core.
    Arena* scratch = compiler->phaseArena != nullptr ? compiler->phaseArena : compiler->irArena;
    GrowArray* all = GrowArray::Create(scratch);
    // Only pointers are gathered in this pass; the deletions follow once the iterator is done.
    HashTable::Iterator it;
    for (it.Begin(registers); !it.AtEnd(); it.Next()) all->PushBackWord(it.Current());
    for (uint32_t i = 0; i < all->Size(); ++i) all->PtrAt<VRegInfo>(i)->Delete(1);
    scratch->Free(all->data);
    ArenaDeleteBlock(all);
}

void VRegTable::Empty() {
    if (registers == nullptr) return;
    // The objects are only forgotten, not deleted: destinations still name
    // them after SSA construction, and they live in the IR arena until the
    // attempt ends. The buckets are made anew on the next insertion.
    registers->FreeBuckets();
    registers->insertions = 0;
}

void VRegTable::Destroy() {
    // The objects must go first, because DeleteAll finds them through the buckets freed below. The
    // null pointer left at the end makes a second call do nothing.
    DeleteAll();
    if (registers != nullptr) {
        registers->FreeBuckets();
        ArenaDeleteBlock(registers);
        registers = nullptr;
    }
}

// Files the load under every non-empty subset of its first knownCount components, so a later
// request for some of its values finds it. The components must be known from 0 up without a gap,
// as LeadingKnown counts them.
void VRegTable::InsertLiteral(uint32_t knownCount, IRInst* load) {
    if (knownCount < 1 || knownCount > 4) return;
    // The hash reads a load's first components, so each subset is moved to the front of the load
    // itself for its insertion. The copy supplies the original values and restores the load at the
    // end.
    uint32_t saved[IRInst::kAreaWords];
    for (uint32_t w = 0; w < IRInst::kAreaWords; ++w) saved[w] = load->AreaWord(w);
    for (uint32_t e = kSubsetStart[knownCount]; e < 15; ++e) {
        const Subset& s = kSubsets[e];
        uint32_t mask = 0;
        for (uint32_t slot = 0; slot < 4; ++slot) {
            // For values (5, 6, 7) and the row {2, {0, 2}}, slots 0 and 1 become 5 and 7, and the
            // load goes into the two-value table under the hash of 12.
            int8_t c = s.comp[slot];
            uint32_t kind = c >= 0 ? saved[3 + 2 * c] : 0;
            uint32_t value = c >= 0 ? saved[4 + 2 * c] : 0;
            load->SetAreaWord(3 + 2 * slot, kind);
            load->SetAreaWord(4 + 2 * slot, value);
            // The known bits in word 0 move along with their components; the bits above the low
            // four are kept.
            if (c >= 0 && (saved[0] >> c & 1u) != 0) mask |= 1u << slot;
        }
        load->SetAreaWord(0, (saved[0] & ~0xFu) | mask);
        literalTables[s.table - 1]->Insert(reinterpret_cast<Word>(load));
    }
    for (uint32_t w = 0; w < IRInst::kAreaWords; ++w) load->SetAreaWord(w, saved[w]);
}

void VRegTable::RemoveLiteral(IRInst* load) {
    // Picks the table of the full set of leading components. The load must still be in its block,
    // since LiteralEqual rejects it otherwise.
    uint32_t n = LeadingKnown(load);
    if (n == 0) return;
    // The load is its own key: the first entry equal to it goes.
    literalTables[n - 1]->Remove(reinterpret_cast<Word>(load));
}

void VRegTable::SetKey(uint32_t n, const LiteralPair* pairs) {
    // Clears what the previous lookup left, so no old component stays known beside the new ones.
    for (uint32_t c = 0; c < IRInst::kAreaWords; ++c) literalKey->SetAreaWord(c, 0);
    for (uint32_t c = 0; c < n && c < 4; ++c) literalKey->SetLiteral(c, pairs[c].kind, pairs[c].value);
    literalKey->SetFlagBit(kFlagInBlock);
}

// Answers the load itself and names its destination by number and type, without creating a
// register object; FindOrCreateLiteralN is the form that answers a register.
IRInst* VRegTable::FindOrCreateLiteral(uint32_t n, uint32_t* selector, const LiteralPair* pairs) {
    if (n < 1 || n > 4) return nullptr;
    SetKey(n, pairs);
    bool found = false;
    Word w = literalTables[n - 1]->Find(reinterpret_cast<Word>(literalKey), &found);
    if (found) {
        IRInst* load = AsInst(w);
        *selector = load->ops[1].selector;
        return load;
    }
    IRInst* load = IRInst::Create(IROp::IR_LOAD_CONST, compiler);
    CFGBase* g = compiler->cfg;
    int32_t number;
    // Once registers are allocated the target must supply the number; -1 is passed because the
    // load has none yet. Before that a fresh descending number will do.
    if (g != nullptr && (g->flags & kGraphRegistersAllocated) != 0 && compiler->target != nullptr)
        number = compiler->target->MapConstRegister(kRegTypeK, pairs[0].kind, -1, 0, compiler);
    else
        number = NextDescendingNumber();
    load->SetOperandRegister(0, number, kRegTypeK);
    for (uint32_t c = 0; c < n; ++c) load->SetLiteral(c, pairs[c].kind, pairs[c].value);
    if (g != nullptr) g->InsertIntoEntry(load);
    InsertLiteral(n, load);
    *selector = load->ops[1].selector;
    return load;
}

VRegInfo* VRegTable::FindOrCreateLiteralN(uint32_t n, uint32_t* selector, const LiteralPair* pairs) {
    if (n < 1 || n > 4) return nullptr;
    SetKey(n, pairs);
    bool storedOnly = false;
    // One value of kind 1 in the request rules out packing it into an existing load.
    for (uint32_t c = 0; c < n; ++c) storedOnly = storedOnly || pairs[c].kind == 1;
    bool found = false;
    IRInst* load = AsInst(literalTables[n - 1]->Find(reinterpret_cast<Word>(literalKey), &found));
    if (!found) {
        load = nullptr;
        CFGBase* g = compiler->cfg;
        const bool packs = compiler->target != nullptr && (compiler->target->TargetFlags() & 0x1) != 0;
        if (packs && !storedOnly && g != nullptr)
            load = FindLiteralWithFreeChannels(g->EntryDeclarationMarker(), n, pairs, this, compiler);
    }
    if (load != nullptr) {
        *selector = load->ops[1].selector;
        uint32_t sel = *selector;
        // A load that was just extended has new subsets to be found by. One that grew from one
        // known component to three is now filed under 7 subsets.
        InsertLiteral(LeadingKnown(load), load);
        *selector = sel;
        return load->ops[0].reg;
    }
    *selector = kSwizzleIdentity;
    // Creating the K register also builds its load, which FirstDef then answers; the literal
    // values are written into that load.
    VRegInfo* reg = Create(kRegTypeK, NextDescendingNumber(), 0);
    IRInst* def = reg != nullptr ? reg->FirstDef() : nullptr;
    if (def == nullptr) return reg;
    for (uint32_t c = 0; c < n; ++c) def->SetLiteral(c, pairs[c].kind, pairs[c].value);
    InsertLiteral(n, def);
    return reg;
}

// Searches for a load that fits the selector exactly as given. Channel j reads component s, so
// component s must equal values[j]; channels with a selector byte of 4 or more are not checked.
IRInst* VRegTable::FindMatchingLiteral(const uint32_t* values, uint32_t selector) {
    for (uint32_t i = 0; i < literalList->Size(); ++i) {
        IRInst* load = literalList->PtrAt<IRInst>(i);
        if (!load->TestFlagBit(kFlagInBlock)) continue;
        bool ok = true;
        for (uint32_t j = 0; j < 4 && ok; ++j) {
            uint32_t s = selector >> (8 * j) & 0xFF;
            if (s >= 4) continue;
            ok = load->LiteralKnown(s) && load->LiteralKind(s) == 2 && SameFloat(load->LiteralValue(s), values[j]);
        }
        if (ok) {
            load->SetDestSwizzleWord(0);
            return load;
        }
    }
    return nullptr;
}

// Like FindMatchingLiteral, but may redirect channels to other components. The caller's selector
// changes only on success.
IRInst* VRegTable::FindMergeableLiteral(const uint32_t* values, uint32_t* selector) {
    for (uint32_t i = 0; i < literalList->Size(); ++i) {
        IRInst* load = literalList->PtrAt<IRInst>(i);
        if (!load->TestFlagBit(kFlagInBlock)) continue;
        uint32_t sel = *selector;
        bool ok = true;
        for (uint32_t j = 0; j < 4 && ok; ++j) {
            uint32_t cur = sel >> (8 * j) & 0xFF;
            if (cur == 4) continue;
            auto holds = [&](uint32_t c) {
                return c < 4 && load->LiteralKnown(c) && load->LiteralKind(c) == 2 &&
                       SameFloat(load->LiteralValue(c), values[j]);
            };
            // A component that already fits is kept; otherwise the first fitting one is taken.
            // With a load (1.0, 2.0), a wanted 2.0 and a current byte of 0, the byte becomes 1.
            if (holds(cur)) continue;
            int32_t found = -1;
            for (uint32_t c = 0; c < 4 && found < 0; ++c)
                if (holds(c)) found = static_cast<int32_t>(c);
            if (found < 0)
                ok = false;
            else
                sel = (sel & ~(0xFFu << (8 * j))) | (static_cast<uint32_t>(found) << (8 * j));
        }
        if (!ok) continue;
        // A redirected swizzle may be one the target cannot encode; the search then goes on with
        // the next load.
        if (compiler->target != nullptr && !compiler->target->IsSwizzleLegal(sel)) continue;
        *selector = sel;
        load->SetDestSwizzleWord(0);
        return load;
    }
    return nullptr;
}

// Answers true only when the load is already listed and a known component differs in its bits from
// the wanted value. Unknown components do not conflict, and a new load is listed and counted.
bool VRegTable::AddLiteralOrFindConflict(IRInst* load, uint32_t n, const uint32_t* values) {
    if (literalList->Contains(reinterpret_cast<Word>(load))) {
        for (uint32_t c = 0; c < n && c < 4; ++c)
            if (load->LiteralKnown(c) && load->LiteralValue(c) != values[c]) return true;
        return false;
    }
    literalList->PushBackPtr(load);
    ++literalCount;
    return false;
}

IRInst* VRegTable::FindOrCreateEncodedLiteral(const uint32_t* requested, uint32_t selector) {
    uint32_t slot = 0;
    // The match writes the one value into every channel, so an unread
    // channel never keeps a stale value as a known component.
    uint32_t values[4] = {requested[0], requested[1], requested[2], requested[3]};
    if (compiler->target == nullptr || !compiler->target->MatchInlineConstant(values, &slot, selector, compiler))
        return nullptr;
    for (uint32_t i = 0; i < encodedLiterals->Size(); ++i) {
        IRInst* load = encodedLiterals->PtrAt<IRInst>(i);
        // Area word 1 holds the slot the target matched, written when the load was made; only a
        // load of the same slot can be shared.
        if (!load->TestFlagBit(kFlagInBlock) || load->AreaWord(1) != slot) continue;
        bool ok = true;
        for (uint32_t j = 0; j < 4 && ok; ++j) {
            uint32_t s = selector >> (8 * j) & 0xFF;
            if (s == 4) continue;
            // The values are indexed by component s, not by channel j, because the load below
            // stores values[c] in component c.
            ok = s < 4 && load->LiteralKind(s) == 2 && load->LiteralValue(s) == values[s];
        }
        if (ok) return load;
    }
    CFGBase* g = compiler->cfg;
    IRInst* load = nullptr;
    // In SSA form the load is placed in ENTRY with a bare register number. Otherwise a register
    // object is created and its own load is used.
    if (g != nullptr && (g->flags & kGraphSSA) != 0) {
        load = IRInst::Create(IROp::IR_LOAD_CONST, compiler);
        load->SetOperandRegister(0, NextDescendingNumber(), kRegTypeENC);
        g->InsertIntoEntry(load);
    } else {
        VRegInfo* reg = Create(kRegTypeENC, NextDescendingNumber(), 0);
        load = reg != nullptr ? reg->FirstDef() : nullptr;
        if (load == nullptr) return nullptr;
    }
    load->SetAreaWord(1, slot);
    encodedLiterals->PushBackPtr(load);
    for (uint32_t c = 0; c < 4; ++c) load->SetLiteral(c, 2, values[c]);
    return load;
}

IRInst* FindLiteralWithFreeChannels(IRInst* start, uint32_t n, const LiteralPair* pairs, VRegTable* /*table*/,
                                    Compiler* /*compiler*/) {
    // Walks backwards from the start and stops before the list's first node, the one without a
    // predecessor.
    for (DListNode* p = start; p != nullptr && p->prev != nullptr; p = p->prev) {
        IRInst* inst = static_cast<IRInst*>(p);
        if (inst->OpClass() == 29) return nullptr;
        if (!inst->IsLiteralConst() || !inst->TestFlagBit(kFlagInBlock) || inst->ops[0].type != kRegTypeK) continue;
        uint32_t mask = inst->AreaWord(0) & 0xF;
        // Room is counted by LiteralFreeComponents, so an accepted load is filled from component 0
        // without a gap and the loop below cannot run past component 3.
        if (LiteralFreeComponents(mask) < n) continue;
        // A load holding a stored-only value is never extended.
        for (uint32_t c = 0; c < 4; ++c)
            if (inst->LiteralKind(c) == 1) return nullptr;
        uint32_t selector = kSwizzleNone;
        uint32_t next = 0;
        for (uint32_t j = 0; j < n; ++j) {
            while (next < 4 && inst->LiteralKnown(next)) ++next;
            // Extends the load in place: with mask 3 and two values, components 2 and 3 are filled
            // and selector bytes 0 and 1 become 2 and 3. The tables do not know the new values
            // until the caller inserts the load again.
            inst->SetLiteral(next, pairs[j].kind, pairs[j].value);
            selector = (selector & ~(0xFFu << (8 * j))) | (next << (8 * j));
        }
        inst->ops[1].selector = selector;
        return inst;
    }
    return nullptr;
}

// Reads and writes four entries whatever the caller needs. Kind 2 is the kind the list searches
// above insist on.
void MakeFloatLiteralPairs(const uint32_t* values, LiteralPair* out) {
    for (uint32_t c = 0; c < 4; ++c) out[c] = LiteralPair{2, values[c]};
}

void RemapKConstants(GrowArray* literalList, Compiler* compiler) {
    if (literalList == nullptr || compiler->target == nullptr) return;
    for (uint32_t i = 0; i < literalList->Size(); ++i) {
        IRInst* load = literalList->PtrAt<IRInst>(i);
        if (!load->TestFlagBit(kFlagInBlock) || load->ops[0].type != kRegTypeK) continue;
        // Goes on only with a literal load whose component 0 is known, or with any load whose
        // component 0 is of kind 1.
        if (!(load->IsLiteralConst() && load->LiteralKnown(0)) && load->LiteralKind(0) != 1) continue;
        // Only the operand's number is replaced; the register object keeps its own, on which its
        // hash depends. The current number is the input, so a second run would map an already
        // mapped number.
        load->ops[0].number =
            compiler->target->MapConstRegister(kRegTypeK, load->LiteralKind(0), load->ops[0].number, 0, compiler);
    }
}

} // namespace sc
