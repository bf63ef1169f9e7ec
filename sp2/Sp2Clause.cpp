// The clause store of the shader under construction: opcode dispatch, labels,
// forward references, clause-instance reuse, COUNT patching, layout and address patching.
#include <map>

#include "sp2/Sp2ChipTables.h"
#include "sp2/Sp2OpcodeTables.h"
#include "sp2/Sp2Shader.h"

namespace tevcl::sp2 {

namespace {

// One generation state per live context. Keyed by the context's address only for
// lookup; nothing iterates this map, so no address order can reach any output.
std::map<const Sp2Context*, std::unique_ptr<Sp2ShaderGen>>& genTable() {
    // Built on the first call, so it doesn't depend on the initialization order of other static
    // objects.
    static std::map<const Sp2Context*, std::unique_ptr<Sp2ShaderGen>> table;
    return table;
}

// Positions pack the word index into 16 bits; clauses and programs stay inside the
// address fields of the CF words.
constexpr size_t kMaxClauseWords = 0xFFFF;
constexpr uint32_t kMaxClauses = 0xFFFF;
// sp2_resolve_fixups stores half of a word address, so an address below 2^23 needs at most 22
// bits.
constexpr uint32_t kMaxProgramWords = 1u << 23;

// A position holds the clause index above the word index: 0x00030005 is word 5 of clause 3.
uint32_t clauseOf(uint32_t position) { return position >> 16; }
uint32_t wordOf(uint32_t position) { return position & 0xFFFF; }

} // namespace

// Creates the state on first use. The reference stays valid while other contexts come and go,
// because the state is held by pointer, but it dangles after sp2_shader_release for this context.
Sp2ShaderGen& sp2_gen(Sp2Context* ctx) {
    auto& slot = genTable()[ctx];
    if (!slot) slot = std::make_unique<Sp2ShaderGen>();
    return *slot;
}

// Must run before the context's address can be reused; otherwise a new context at that address
// would inherit the old clauses and labels.
void sp2_shader_release(Sp2Context* ctx) { genTable().erase(ctx); }

// Looks the context up with find instead of sp2_gen, so marking doesn't create a state for a
// context that has none.
void sp2_shader_mark_roots(Sp2Context* ctx) {
    auto it = genTable().find(ctx);
    if (it == genTable().end()) return;
    for (const Sp2ClauseInstance& inst : it->second->instances)
        if (inst.value) sp2_gc_mark(ctx, inst.value);
}

int32_t sp2_cap(Sp2Context* ctx, int field) { return sp2_asic_field(ctx->settings.asic, field); }

bool sp2_is_pikx(Sp2Context* ctx) { return sp2_cap(ctx, kAsicPikx) != 0; }

const char* sp2_chip_name(Sp2Context* ctx) { return sp2_asic_name(ctx->settings.asic); }

// The PIKx test has to come first, because PIK rows also have a nonzero generation and would
// otherwise get InstanceB.
const IsaFieldCodec& sp2_codec(Sp2Context* ctx) {
    if (sp2_is_pikx(ctx)) return IsaFieldCodec::InstanceC();
    if (sp2_cap(ctx, kAsicGeneration) != 0) return IsaFieldCodec::InstanceB();
    return IsaFieldCodec::InstanceA();
}

// Selects the opcode tree by the kind of the open clause, looks the name up there, and passes the
// row and any suffix to the encoder for that kind. The same name can thus resolve differently in
// different clauses.
void sp2_emit_opcode(const char* name, Sp2Context* ctx, Sp2Cell* operands, Sp2Cell* modifiers) {
    if (ctx->clauseKind == kClauseNone) sp2_error(ctx, "CLAUSE", "it's not possible to emit opcodes outside a clause");
    int tree = kTreeCf;
    switch (ctx->clauseKind) {
        case kClauseCf: tree = kTreeCf; break;
        case kClauseAlu: tree = kTreeAlu; break;
        case kClauseFetch: tree = kTreeFetch; break;
        default: sp2_error(ctx, "INT018", "internal error");
    }
    std::string text = name ? name : "";
    std::string suffix;
    // The full name is tried first so that an opcode with an underscore of its own isn't split. If
    // that fails, only the part after the last underscore becomes the suffix: A_B_C is retried as
    // A_B with suffix C.
    int64_t v = sp2_tree_value(tree, text);
    if (v < 0) {
        size_t us = text.rfind('_');
        if (us != std::string::npos) {
            suffix = text.substr(us + 1);
            v = sp2_tree_value(tree, text.substr(0, us));
        }
        if (v < 0) sp2_error(ctx, "INT017", "internal error");
    }
    // Only the low 16 bits of the tree value are the row; anything above them is dropped here.
    const int row = static_cast<int>(v & 0xFFFF);
    switch (ctx->clauseKind) {
        case kClauseCf: sp2_enc_cf(ctx, row, suffix.c_str(), operands, modifiers); break;
        case kClauseAlu: sp2_enc_alu(ctx, row, suffix.c_str(), operands, modifiers); break;
        case kClauseFetch: sp2_enc_fetch(ctx, row, suffix.c_str(), operands, modifiers); break;
        default: sp2_error(ctx, "INT018", "internal error");
    }
}

// ctx->clauseIndex must already be the index that the new entry will get, which is the current
// number of clauses. This keeps the index in step with positions taken later.
void sp2_new_clause_slot(Sp2Context* ctx, int kind) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    if (g.clauses.size() != static_cast<size_t>(ctx->clauseIndex)) sp2_error(ctx, "INT026", "internal error");
    // An instruction group left open would otherwise be encoded into this clause.
    if (g.bundle.count != 0)
        sp2_error(ctx, "BUNDLE", "ALU bundle not closed (missing '_l') before the end of its clause");
    if (g.clauses.size() >= kMaxClauses) sp2_error(ctx, "CLAUSE", "too many clauses");
    Sp2ClauseEntry e;
    // -1 marks a clause without an address; sp2_resolve_fixups rejects it until sp2_layout_clauses
    // has run.
    e.address = -1;
    e.kind = kind;
    g.clauses.push_back(std::move(e));
}

// Appends to the clause at ctx->clauseIndex. The source must not lie inside that clause's own
// list, since a vector can't insert a range of itself.
void sp2_clause_append_words(Sp2Context* ctx, const uint32_t* words, size_t n) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    const size_t index = static_cast<size_t>(ctx->clauseIndex);
    if (ctx->clauseKind == kClauseNone || index >= g.clauses.size()) sp2_error(ctx, "INT026", "internal error");
    std::vector<uint32_t>& list = g.clauses[index].words;
    // The limit keeps each word count within the low 16 bits of a position.
    if (list.size() + n > kMaxClauseWords)
        sp2_error(ctx, "CLAUSE", "clause too long (max is %u words)", static_cast<unsigned>(kMaxClauseWords));
    list.insert(list.end(), words, words + n);
}

// Gives the place of the next word to be appended, so a caller that wants an instruction's own
// position must ask before appending it. Clause 2 with 6 words gives 0x00020006.
uint32_t sp2_current_position(Sp2Context* ctx) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    const size_t index = static_cast<size_t>(ctx->clauseIndex);
    const size_t count = index < g.clauses.size() ? g.clauses[index].words.size() : 0;
    return static_cast<uint32_t>(index << 16) | static_cast<uint32_t>(count & 0xFFFF);
}

namespace {

Sp2LabelEntry& labelEntry(Sp2Context* ctx, uint32_t label) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    // Label numbers come from the label counter; the bound keeps the table small.
    if (label >= (1u << 20)) sp2_error(ctx, "NLABEL", "label number out of range");
    // The size doubles from 16, so label 20 grows the table to 32 entries. Growth moves the
    // entries, and references returned earlier become invalid.
    size_t cap = g.labels.empty() ? 16 : g.labels.size();
    while (cap <= label) cap *= 2;
    if (g.labels.size() < cap) g.labels.resize(cap);
    return g.labels[label];
}

} // namespace

// Records where the label stands but patches nothing; references wait in the chain until
// sp2_finalize_clauses, so a label may be defined before or after its uses.
void sp2_define_label(uint32_t label, Sp2Context* ctx) {
    if (ctx->clauseKind == kClauseNone) sp2_error(ctx, "CLAUSE", "it's not possible to create labels outside a clause");
    Sp2LabelEntry& e = labelEntry(ctx, label);
    if (e.defined) sp2_error(ctx, "LBLDEF", "label redefined");
    e.defined = true;
    e.position = sp2_current_position(ctx);
}

// Has to be called before the referring instruction's words are appended, because the recorded
// position is where the address will be patched in.
void sp2_add_label_fixup(uint32_t label, Sp2Context* ctx, int32_t location) {
    Sp2LabelEntry& e = labelEntry(ctx, label);
    e.chain.push_back({sp2_current_position(ctx), location});
}

// The instance number indexes instanceRefs and instances alike. The clause itself need not exist
// yet; sp2_finalize_clauses connects the two.
void sp2_add_clause_fixup(int instance, Sp2Context* ctx, int32_t location) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    // Checked before the cast to size_t, which would turn a negative number into a huge index.
    if (instance < 0) sp2_error(ctx, "INT028", "internal error");
    size_t cap = g.instanceRefs.empty() ? 16 : g.instanceRefs.size();
    while (cap <= static_cast<size_t>(instance)) cap *= 2;
    if (g.instanceRefs.size() < cap) g.instanceRefs.resize(cap);
    g.instanceRefs[static_cast<size_t>(instance)].push_back({sp2_current_position(ctx), location});
}

// Targets a word of the current clause directly, without a label. At position 0x00020006 with word
// 10 the target becomes 0x0002000A.
void sp2_add_fixup(Sp2Context* ctx, uint32_t word) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    const uint32_t pos = sp2_current_position(ctx);
    if (word > 0xFFFF) sp2_error(ctx, "CFADDR", "argument to a control flow instruction is out of range");
    g.fixups.push_back({pos, (pos & 0xFFFF0000u) | word});
}

namespace {

// The kind of the clause function a clause value calls (0 for anything else).
int clauseFunctionKind(const Sp2Cell* value) {
    // The clause value holds the call in child 0, and the call holds its callee in child 0.
    if (!value || value->tag != Sp2CellType::CLAUSE_VALUE || value->count < 1) return 0;
    const Sp2Cell* call = value->child(0);
    if (!call || call->count < 1) return 0;
    const Sp2Cell* callee = call->child(0);
    // A closure keeps its function in child 0, so one level is unwrapped.
    if (callee && callee->tag == Sp2CellType::CLOSURE && callee->count >= 1) callee = callee->child(0);
    // The kind sits in slot 4, hence the need for at least five slots.
    if (callee && callee->tag == Sp2CellType::FUNCTION && callee->count >= 5) return callee->ival(4);
    return 0;
}

// The collector marks every function body; a hidden entry (a name no source can
// spell) holds the instance values so that they live until the shader is finished.
constexpr const char* kInstanceRootName = "\x01clause instances";

// Call it after each push to g.instances, as it normally stores just the newest value. It needs at
// least one instance, because it writes slot n - 1.
void keepInstancesAlive(Sp2Context* ctx, const Sp2ShaderGen& g) {
    Sp2Cell*& list = ctx->functions[kInstanceRootName].body;
    const size_t n = g.instances.size();
    // The holder doubles when full, so keeping n instances costs O(n) in total.
    if (!list || list->tag != Sp2CellType::ARRAY || static_cast<size_t>(list->count) < n) {
        size_t cap = 16;
        while (cap < n) cap *= 2;
        Sp2Cell* grown = sp2_new_cell(ctx, Sp2CellType::ARRAY, static_cast<int>(cap));
        // Unused slots are set to null before the array becomes reachable through the function
        // entry.
        for (size_t i = 0; i < cap; ++i) grown->setChild(static_cast<int>(i), nullptr);
        list = grown;
        // Copies the older values after growth; with 17 instances the holder gets 32 slots, 16 are
        // copied here and the last is set below.
        for (size_t i = 0; i + 1 < n; ++i) list->setChild(static_cast<int>(i), g.instances[i].value);
    }
    list->setChild(static_cast<int>(n - 1), g.instances[n - 1].value);
}

} // namespace

// Returns the number of an equal earlier call if there is one, so equal calls share one clause. A
// new instance is only registered here; its clause is generated by sp2_instantiate_pending.
int sp2_instantiate_clause(Sp2Context* ctx, Sp2Cell* value, int kind) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    for (size_t i = 0; i < g.instances.size(); ++i)
        if (sp2_clause_args_equal(ctx, g.instances[i].value, value)) return static_cast<int>(i);
    Sp2ClauseInstance inst;
    inst.kind = clauseFunctionKind(value);
    inst.clauseIndex = -1;
    inst.value = value;
    g.instances.push_back(inst);
    keepInstancesAlive(ctx, g);
    if (inst.kind != kind) sp2_error(ctx, "CALLCT", "bad clause type instantiated");
    return static_cast<int>(g.instances.size() - 1);
}

// Compares the two calls child by child, callee included. The dereferences after each check rely
// on sp2_error not returning.
int sp2_clause_args_equal(Sp2Context* ctx, const Sp2Cell* a, const Sp2Cell* b) {
    if (!a || !b || a->tag != Sp2CellType::CLAUSE_VALUE || b->tag != Sp2CellType::CLAUSE_VALUE || a->count < 1 ||
        b->count < 1)
        sp2_error(ctx, "INT032", "internal error");
    const Sp2Cell* ca = a->child(0);
    const Sp2Cell* cb = b->child(0);
    if (!ca || !cb) sp2_error(ctx, "INT032", "internal error");
    if (ca->count != cb->count) return 0;
    for (int i = 0; i < ca->count; ++i)
        if (!sp2_values_equal(ctx, ca->child(i), cb->child(i))) return 0;
    return 1;
}

// Compares tag, count and then each element, so an INT and a FLOAT of equal value differ. An
// unequal result merely gives the call a clause of its own.
int sp2_values_equal(Sp2Context* ctx, const Sp2Cell* a, const Sp2Cell* b) {
    if (a == b) {
        // The same cell: still equal only by the rules below (a shader never is).
        if (a && a->tag == Sp2CellType::SHADER) return 0;
    }
    if (!a || !b) return a == b;
    if (a->count != b->count || a->tag != b->tag) return 0;
    for (int i = 0; i < a->count; ++i) {
        switch (a->tag) {
            case Sp2CellType::INT:
            case Sp2CellType::CLOSURE:
            case Sp2CellType::FORMAT_CONSTANT:
            case Sp2CellType::LABELS:
            case Sp2CellType::ASIC_CONSTANT:
                // Compares the raw first word of the slot, without following what it may refer to.
                if (a->slots[i].w0 != b->slots[i].w0) return 0;
                break;
            case Sp2CellType::FLOAT:
                // Floating-point comparison makes NaN unequal even to itself, so a call with a NaN
                // argument isn't shared.
                if (!(a->fval(i) == b->fval(i))) return 0;
                break;
            case Sp2CellType::REGISTER:
                for (int c = 0; c < 4; ++c)
                    if (a->reg(i, c) != b->reg(i, c)) return 0;
                break;
            case Sp2CellType::SHADER: return 0;
            // One call compares the complete clause values, so the loop ends here.
            case Sp2CellType::CLAUSE_VALUE: return sp2_clause_args_equal(ctx, a, b);
            // A cell type that may be passed to a clause function needs a case above, or comparing
            // it stops with this error.
            default: sp2_error(ctx, "INT027", "internal error");
        }
    }
    return 1;
}

// Runs before sp2_finalize_clauses, which needs every referenced instance to have a clause index.
void sp2_instantiate_pending(Sp2Context* ctx) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    // The size is read again on each pass because a called clause may register further instances
    // at the end. An index is used since such a push can move the vector's storage.
    for (size_t i = 0; i < g.instances.size(); ++i) {
        // Set before the call, while ctx->clauseIndex still names the slot that the generated
        // clause will take.
        g.instances[i].clauseIndex = ctx->clauseIndex;
        Sp2Cell* value = g.instances[i].value;
        sp2_call_function(ctx, value, 0, nullptr);
    }
}

// Turns the waiting clause and label references into fixups and writes the clause lengths into the
// calling instructions. It must follow sp2_instantiate_pending and precede sp2_resolve_fixups,
// which consumes the fixups.
void sp2_finalize_clauses(Sp2Context* ctx) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    const int32_t fetchLen = sp2_cap(ctx, kAsicFetchlen);
    const bool pikx = sp2_is_pikx(ctx);
    for (size_t n = 0; n < g.instanceRefs.size(); ++n) {
        std::vector<Sp2PendingReference> chain = std::move(g.instanceRefs[n]);
        // A moved-from vector has no guaranteed content, and sp2_check_clean_state expects an
        // empty chain.
        g.instanceRefs[n].clear();
        if (chain.empty()) continue;
        if (n >= g.instances.size() || g.instances[n].clauseIndex < 0 ||
            static_cast<size_t>(g.instances[n].clauseIndex) >= g.clauses.size())
            sp2_error(ctx, "INT028", "internal error");
        const Sp2ClauseInstance& inst = g.instances[n];
        // A call targets word 0 of the clause, so clause 3 gives 0x00030000.
        const uint32_t target = static_cast<uint32_t>(inst.clauseIndex) << 16;
        const size_t words = g.clauses[static_cast<size_t>(inst.clauseIndex)].words.size();
        if (words == 0) {
            // Makes the error point at the first call of the empty clause.
            ctx->currentLocation = chain.front().location;
            sp2_error(ctx, "SUBLEN", "clause length cannot be 0");
        }
        // The chain is newest-last; references are taken newest first.
        for (size_t r = chain.size(); r-- > 0;) {
            const Sp2PendingReference& ref = chain[r];
            ctx->currentLocation = ref.location;
            g.fixups.push_back({ref.position, target});
            const size_t ci = clauseOf(ref.position);
            // The index of the instruction's second word; checking it ensures that both words of
            // the pair exist.
            const size_t wi = wordOf(ref.position) + 1;
            if (ci >= g.clauses.size() || wi >= g.clauses[ci].words.size()) sp2_error(ctx, "INT029", "internal error");
            uint32_t* pair = &g.clauses[ci].words[wi - 1];
            const IsaFieldCodec& k = sp2_codec(ctx);
            switch (inst.kind) {
                case kClauseAlu: {
                    // An ALU slot is two words and COUNT stores the number less one: 10 words are
                    // 5 slots, stored as 4. The maximum of 128 is stored as 127.
                    const size_t slots = words / 2;
                    if (slots > 128) sp2_error(ctx, "SUBLEN", "ALU clause too long (max is 128)");
                    k.Set(IsaField::CF_ALU_COUNT, pair,
                          k.Get(IsaField::CF_ALU_COUNT, pair) | static_cast<uint32_t>(slots - 1));
                    break;
                }
                case kClauseFetch: {
                    // A fetch instruction takes four words, so 12 words make 3 instructions,
                    // stored as 2.
                    const size_t count = words / 4;
                    if (count > static_cast<size_t>(fetchLen))
                        sp2_error(ctx, "SUBLEN", "fetch clause too long (max is %d on %s)", fetchLen,
                                  sp2_chip_name(ctx));
                    // One to three words pass the earlier empty check but divide to 0, and the
                    // subtraction below would wrap around.
                    if (count == 0) sp2_error(ctx, "SUBLEN", "clause length cannot be 0");
                    // COUNT holds six bits on PIKx chips, three elsewhere, where chips with
                    // 16-instruction clauses keep its bit 3 in bit 19.
                    const uint32_t c = static_cast<uint32_t>(count - 1);
                    k.Set(IsaField::CF_COUNT, pair, k.Get(IsaField::CF_COUNT, pair) | c);
                    // Sixteen instructions give c = 15, and (15 & 8) << 16 sets bit 19; up to
                    // eight instructions leave it clear.
                    if (!pikx && fetchLen == 16) pair[1] |= (c & 8) << 16;
                    break;
                }
                // A CF clause gets its address through the fixup alone and has no count to patch.
                case kClauseCf: break;
                default: sp2_error(ctx, "INT030", "internal error");
            }
        }
    }
    for (Sp2LabelEntry& label : g.labels) {
        // A label that is defined but not referenced needs no work.
        if (label.chain.empty()) continue;
        std::vector<Sp2PendingReference> chain = std::move(label.chain);
        label.chain.clear();
        if (!label.defined) {
            // The first reference is the oldest one.
            ctx->currentLocation = chain.front().location;
            sp2_error(ctx, "NLABEL", "label referenced but not defined");
        }
        for (size_t r = chain.size(); r-- > 0;) g.fixups.push_back({chain[r].position, label.position});
    }
    // Keeps later errors from being reported at the last reference handled here.
    ctx->currentLocation = -1;
}

// Places the clauses by kind, and within a kind in order of creation, giving each its word
// address. Fixups can be resolved only after this.
void sp2_layout_clauses(Sp2Context* ctx) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    uint64_t address = 0;
    for (int kind = kClauseCf; kind <= kClauseFetch; ++kind) {
        const uint64_t align = kind == kClauseAlu ? 16 : 8;
        // Only the start of a kind's region is aligned; its clauses then follow without gaps. At
        // word 20 an ALU region moves to 32 and another kind to 24. The rounding also applies when
        // a kind has no clauses.
        address = (address + align - 1) / align * align;
        for (Sp2ClauseEntry& c : g.clauses) {
            if (c.kind != kind) continue;
            c.address = static_cast<int32_t>(address);
            address += c.words.size();
            if (address > kMaxProgramWords) sp2_error(ctx, "CLAUSE", "program too long");
        }
        // Taken before the next region is aligned, so the end excludes the padding.
        if (kind == kClauseCf) g.endCf = static_cast<uint32_t>(address);
        if (kind == kClauseAlu) g.endAlu = static_cast<uint32_t>(address);
    }
    g.programLength = static_cast<uint32_t>(address);
}

// Replaces symbolic targets with final addresses. Records are removed as they are handled, which
// leaves the list empty for sp2_check_clean_state.
void sp2_resolve_fixups(Sp2Context* ctx) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    while (!g.fixups.empty()) {
        const Sp2FixupRecord f = g.fixups.back();
        g.fixups.pop_back();
        const size_t tc = clauseOf(f.target);
        if (tc >= g.clauses.size() || g.clauses[tc].address < 0) sp2_error(ctx, "INT031", "internal error");
        const size_t pc = clauseOf(f.position);
        const size_t pw = wordOf(f.position);
        if (pc >= g.clauses.size() || pw >= g.clauses[pc].words.size()) sp2_error(ctx, "INT029", "internal error");
        const uint64_t addr = static_cast<uint64_t>(g.clauses[tc].address) + wordOf(f.target);
        // The address is stored in units of two words: a clause at 32 with target word 4 gives 36
        // >> 1 = 18. It is ORed in, so the encoder must leave the address bits zero and a word can
        // take only one fixup.
        g.clauses[pc].words[pw] |= static_cast<uint32_t>(addr >> 1);
    }
}

// Run after sp2_resolve_fixups, to confirm that no reference is still waiting.
void sp2_check_clean_state(Sp2Context* ctx) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    if (!g.fixups.empty()) sp2_error(ctx, "INT033", "internal error");
    for (const auto& chain : g.instanceRefs)
        if (!chain.empty()) sp2_error(ctx, "INT034", "internal error");
    for (const Sp2LabelEntry& l : g.labels)
        if (!l.chain.empty()) sp2_error(ctx, "INT035", "internal error");
    // Only the defined flags are cleared, which lets the same label numbers be defined again;
    // clauses and instances stay as they are.
    for (Sp2LabelEntry& l : g.labels) l.defined = false;
}

} // namespace tevcl::sp2
