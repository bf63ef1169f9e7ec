// sp2disasm: image meta data as comments, constants as statements, and the program as
// one cf function followed by its fetch and alu clause functions.
#include "sp2/Sp2Disasm.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "sp2/Sp2Builtins.h"
#include "sp2/Sp2ChipTables.h"
#include "sp2/Sp2OpcodeTables.h"
#include "src/cl/lib/Image.h"

namespace tevcl::sp2 {

// VM data ---------------------------------------------------------------------------------

namespace {

// Joins two neighbouring chunks only if the second starts exactly where the first ends. On success
// the second iterator is dead and the first stays valid; on failure nothing changes. An end
// iterator for either is accepted and returns false.
bool mergeInto(Sp2VmData* store, std::map<uint64_t, Sp2VmChunk>::iterator first,
               std::map<uint64_t, Sp2VmChunk>::iterator second) {
    if (first == store->chunks.end() || second == store->chunks.end()) return false;
    Sp2VmChunk& a = first->second;
    Sp2VmChunk& b = second->second;
    if (a.words.empty() || b.words.empty() || a.base + a.length != b.base) return false;
    a.words.insert(a.words.end(), b.words.begin(), b.words.end());
    a.length += b.length;
    store->chunks.erase(second);
    return true;
}

} // namespace

// Finds the chunk that holds a word address, or with create set makes a zero-filled one. Chunks
// start on multiples of 64 and have lengths that are multiples of 64, so if an address is unmapped
// its whole 64-word block is too, and a new chunk can't overlap an old one.
Sp2VmChunk* sp2_vm_find_chunk(Sp2VmData* store, uint64_t address, int create) {
    // upper_bound gives the first chunk that starts after the address, so only the one before it
    // can contain the address, and the subtraction below can't wrap.
    auto it = store->chunks.upper_bound(address);
    if (it != store->chunks.begin()) {
        auto prev = std::prev(it);
        if (address - prev->second.base < prev->second.length) return &prev->second;
    }
    if (!create) return nullptr;
    // The whole 64-bit address decides the chunk, so distant addresses never alias.
    const uint64_t base = address & ~uint64_t{63};
    Sp2VmChunk chunk;
    chunk.base = base;
    chunk.length = 64;
    chunk.words.assign(64, 0u);
    auto inserted = store->chunks.emplace(base, std::move(chunk)).first;
    // When the predecessor absorbs the new chunk, the new entry is erased. The iterator must move
    // to the predecessor before the successor is looked up.
    if (inserted != store->chunks.begin()) {
        auto prev = std::prev(inserted);
        if (mergeInto(store, prev, inserted)) inserted = prev;
    }
    auto next = std::next(inserted);
    mergeInto(store, inserted, next);
    // Merging may have put the word in another map entry, so the address is looked up again. With
    // create at 0 this goes no deeper.
    return sp2_vm_find_chunk(store, address, 0);
}

// Unmapped addresses read as 0, the same as a stored zero; sp2_vm_is_mapped tells the two apart.
uint32_t sp2_vm_read(const Sp2VmData* store, uint64_t address) {
    auto it = store->chunks.upper_bound(address);
    if (it == store->chunks.begin()) return 0;
    const Sp2VmChunk& c = std::prev(it)->second;
    const uint64_t off = address - c.base;
    return off < c.length ? c.words[off] : 0;
}

// Mapping works in whole 64-word blocks: one write to address 5 makes 0 to 63 mapped.
int sp2_vm_is_mapped(const Sp2VmData* store, uint64_t address) {
    auto it = store->chunks.upper_bound(address);
    if (it == store->chunks.begin()) return 0;
    const Sp2VmChunk& c = std::prev(it)->second;
    return address - c.base < c.length ? 1 : 0;
}

void sp2_vm_write(Sp2VmData* store, uint64_t address, uint32_t value) {
    Sp2VmChunk* c = sp2_vm_find_chunk(store, address, 1);
    c->words[address - c->base] = value;
}

// Copies the words one by one, so the store keeps no pointer to the input. A count of 0 gives an
// empty store and words is not read.
std::unique_ptr<Sp2VmData> sp2_vm_data_create(uint64_t base, uint64_t count, const uint32_t* words) {
    auto store = std::make_unique<Sp2VmData>();
    for (uint64_t k = 0; k < count; ++k) sp2_vm_write(store.get(), base + k, words[k]);
    return store;
}

// Program disassembly -------------------------------------------------------------------------

namespace {

// Bits kept in a second store under the same addresses as the code. An address can carry both.
constexpr uint32_t kMarkVisited = 1, kMarkLabel = 2;

void addMark(Sp2VmData* marks, uint64_t address, uint32_t bit) {
    sp2_vm_write(marks, address, sp2_vm_read(marks, address) | bit);
}

// Returns the index of the first table row whose opcode for the current chip matches, or -1. Rows
// of class 4 are passed over on every chip, and those of class 10 only when pikx is set.
int cfRowFor(Sp2Context* ctx, uint32_t opcode) {
    const bool pikx = sp2_is_pikx(ctx);
    for (int i = 0; i < kSp2CfOpcodeCount; ++i) {
        const Sp2CfOpcode& r = kSp2CfOpcodes[i];
        const uint32_t cls = r.cls & 0xFF;
        if (cls == 4 || (pikx && cls == 10)) continue;
        if ((pikx ? r.opPikx : r.op) == static_cast<int32_t>(opcode)) return i;
    }
    return -1;
}

// Marks the CF program reachable from offset 0. An explicit work list replaces
// recursion, and every loop is bounded by the program's extent.
void walkCf(Sp2Context* ctx, const Sp2VmData* code, uint64_t base, Sp2VmData* marks, uint64_t end) {
    const IsaFieldCodec& k = sp2_codec(ctx);
    const bool pikx = sp2_is_pikx(ctx);
    // Holds word offsets relative to base. A CF instruction takes two words, hence the steps of 2.
    std::vector<uint64_t> work{0};
    while (!work.empty()) {
        uint64_t i = work.back();
        work.pop_back();
        for (; i < end; i += 2) {
            const uint64_t a = base + i;
            // The visited test is what ends loops in the program: a backward jump queues its
            // target, and the walk from there stops at the first instruction already marked.
            if (!sp2_vm_is_mapped(code, a) || (sp2_vm_read(marks, a) & kMarkVisited)) break;
            const uint32_t w[2] = {sp2_vm_read(code, a), sp2_vm_read(code, a + 1)};
            const uint32_t op = k.Get(IsaField::CF_CF_INST, w);
            const uint32_t cond = k.Get(IsaField::CF_COND, w);
            // Marked before the tests that end a path, so the last instruction of a path still
            // gets printed.
            addMark(marks, a, kMarkVisited);
            // Opcodes from this limit up are not looked up in the table, and the end-of-program
            // field is not read for them; the walk just moves to the next instruction.
            if (op >= (pikx ? 0x80u : 0x40u)) continue;
            if (k.Get(IsaField::CF_END_OF_PROGRAM, w)) break;
            if (op == 20 && cond != 2 && cond != 3) break;
            const int row = cfRowFor(ctx, op);
            // Without a row the class is unknown, so this path ends here. Other queued paths go
            // on.
            if (row < 0) break;
            const uint32_t cls = kSp2CfOpcodes[row].cls & 0xFF;
            if (cls == 1 || cls == 2 || cls == 6) {
                // The first word counts two-word instructions, so 5 means word offset 10. The
                // target is labelled even when it lies past the end, but only queued when inside.
                // The walk then also follows the next instruction.
                const uint64_t target = 2 * static_cast<uint64_t>(w[0]);
                addMark(marks, base + target, kMarkLabel);
                if (target < end) work.push_back(target);
                continue;
            }
            if (cls == 13) {
                // Queues each slot between this instruction and the target as a start of its own,
                // then labels the target. With i at 4 and a first word of 5, offsets 6 and 8 are
                // queued and 10 gets the label.
                const uint64_t limit = std::min<uint64_t>(2 * static_cast<uint64_t>(w[0]), end);
                uint64_t j = i + 2;
                for (; j < limit; j += 2) work.push_back(j);
                // If the program's end cut the loop short, this puts the label back on the real
                // target.
                if (j < 2 * static_cast<uint64_t>(w[0])) j = 2 * static_cast<uint64_t>(w[0]);
                addMark(marks, base + j, kMarkLabel);
                break;
            }
            if (op == 10 && cond == 1) break;
        }
    }
}

} // namespace

// Prints the shader settings as statements, reading the record and context fields that must have
// been filled in before. Most counts are printed only when they are not zero, so a missing line
// means zero or not applicable to the chip or type.
void sp2dis_print_settings(int type, Sp2Context* ctx) {
    const Sp2ShaderRecord& s = sp2_gen(ctx).cur;
    sp2_listing_printf(ctx, "  asic(%s)\n", sp2_chip_name(ctx));
    // Type -1 leaves the line out. Type 0 prints PS, 3 prints ES and 8 prints FS; 7 and values
    // outside the string print a question mark.
    if (type != -1) sp2_listing_printf(ctx, "  type(%cS)\n", (type >= 0 && type <= 8) ? "PVGEHLC?F"[type] : '?');
    if (!sp2_cap(ctx, kAsicPikx))
        sp2_listing_printf(ctx, ctx->settings.preferVector ? "  prefer_vector()\n" : "  prefer_scalar()\n");
    if (s.gpr_count) sp2_listing_printf(ctx, "  gpr_count(%d)\n", static_cast<int>(s.gpr_count));
    if (sp2_cap(ctx, kAsicGlobal) && s.global_count)
        sp2_listing_printf(ctx, "  global_count(%d)\n", static_cast<int>(s.global_count));
    if (s.temp_count) sp2_listing_printf(ctx, "  temp_count(%d)\n", static_cast<int>(s.temp_count));
    if (s.stack_size) sp2_listing_printf(ctx, "  stack_size(%d)\n", static_cast<int>(s.stack_size));
    if (type == 3 && ctx->shader.computeMode) sp2_listing_printf(ctx, "  compute_mode(%d)\n", ctx->shader.computeMode);
    if (type == 3 && sp2_cap(ctx, kAsicDatashare)) {
        if (ctx->shader.groupSize) sp2_listing_printf(ctx, "  group_size(%d)\n", ctx->shader.groupSize);
        if (ctx->shader.limitThreads) sp2_listing_printf(ctx, "  limit_threads(%d)\n", ctx->shader.limitThreads);
    }
    if (s.ring_itemsize) sp2_listing_printf(ctx, "  ring_itemsize(%d)\n", static_cast<int>(s.ring_itemsize));
    if (s.scratch_itemsize) sp2_listing_printf(ctx, "  scratch_itemsize(%d)\n", static_cast<int>(s.scratch_itemsize));
    for (int i = 0; i < 4; ++i)
        if (s.vertex_size[static_cast<size_t>(i)])
            sp2_listing_printf(ctx, "  vertex_size(%d, %d)\n", i,
                               static_cast<int>(s.vertex_size[static_cast<size_t>(i)]));
    for (int i = 0; i < 32; ++i) {
        if (!s.loop_constant_declared[static_cast<size_t>(i)]) continue;
        const uint32_t v = s.loop_constant_value[static_cast<size_t>(i)];
        // A nonzero top byte picks the form with three fields. 0x01002010 splits into 16, 2 and 1,
        // while a plain 10 is printed whole in the other form.
        if (v >> 24)
            sp2_listing_printf(ctx, "  loop_const_dx9(%d, %d, %d, %d)\n", i, static_cast<int>(v & 0xFFF),
                               static_cast<int>((v >> 12) & 0xFFF), static_cast<int>(v >> 24));
        else
            sp2_listing_printf(ctx, "  loop_const_dx10(%d, %d)\n", i, static_cast<int>(v));
    }
    for (int i = 0; i < 32; ++i)
        if (s.bool_constant_declared[static_cast<size_t>(i)])
            sp2_listing_printf(ctx, "  bool_const(%d, %d)\n", i,
                               static_cast<int>(s.bool_constant_value[static_cast<size_t>(i)]));
}

// Works in two passes: walkCf marks what can be reached, then the marks are printed in address
// order and the clauses after them. start is a word address, the same unit as the keys of the
// store.
std::string sp2dis_disassemble(Sp2Context* ctx, const Sp2VmData* code, uint64_t start, const char* name, int shaderType,
                               const std::string& settingsText) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    // Emptied before the CF printing and read after it, so the clause loop sees only references
    // added during this call.
    g.clauseRefs.clear();
    Sp2VmData marks;
    uint64_t extent = 0;
    if (!code->chunks.empty()) {
        // The map is sorted, so its last chunk gives the end of the code. Chunks come in 64-word
        // blocks, so the extent can run past the real code: 10 words loaded at 0 give 64. A start
        // beyond the end gives 0.
        const Sp2VmChunk& last = code->chunks.rbegin()->second;
        extent = last.base + last.length > start ? last.base + last.length - start : 0;
    }
    // The cap bounds the walk to 0x400000 words even for a larger image.
    walkCf(ctx, code, start, &marks, std::min<uint64_t>(0x400000, extent));
    sp2_listing_printf(ctx, "cf %s\n", name);
    sp2dis_print_settings(shaderType, ctx);
    if (!settingsText.empty()) sp2_listing_append(ctx, settingsText.c_str(), nullptr, nullptr, nullptr);
    sp2_listing_printf(ctx, "\n");
    // Going through the marks rather than the code skips unreached words, and it sorts the output
    // by address whatever order the walk took.
    for (const auto& [base, chunk] : marks.chunks) {
        for (uint64_t off = 0; off < chunk.length; off += 2) {
            const uint32_t m = chunk.words[off];
            const uint64_t a = base + off;
            if (m & kMarkLabel)
                sp2_listing_printf(ctx, "label_%04llX:\n", static_cast<unsigned long long>((a - start) / 2));
            // A label can stand on an address that was never visited, such as a target past the
            // end; then the label is printed alone.
            if (m & kMarkVisited) {
                const uint32_t w[2] = {sp2_vm_read(code, a), sp2_vm_read(code, a + 1)};
                // The store counts words while the printer gets a byte position, hence the factor
                // of 4.
                sp2_print_cf_instruction(ctx, w, static_cast<uint32_t>(4 * a), 0);
            }
        }
    }
    sp2_listing_printf(ctx, "end\n");
    // The index and the copied reference stay valid even if printing a clause adds to the list,
    // and an added entry is then printed as well.
    for (size_t r = 0; r < g.clauseRefs.size(); ++r) {
        const Sp2ClauseRef ref = g.clauseRefs[r];
        // Clause addresses count two-word units, like the CF targets: address 0x10 is 32 words
        // after start.
        const uint64_t at = start + 2 * ref.address;
        if (ref.kind == 5) {
            sp2_listing_printf(ctx, "\nfetch fetch_%04llX\n", static_cast<unsigned long long>(ref.address));
            for (uint32_t k = 0; k < ref.count; ++k) {
                // Each fetch instruction takes a step of four words, but only three are read from
                // the code; the fourth is passed as 0.
                const uint64_t a = at + 4 * static_cast<uint64_t>(k);
                const uint32_t w[4] = {sp2_vm_read(code, a), sp2_vm_read(code, a + 1), sp2_vm_read(code, a + 2), 0};
                sp2_print_fetch_clause(ctx, w, static_cast<uint32_t>(4 * a), 0);
            }
            sp2_listing_printf(ctx, "end\n");
        } else {
            // The count is in two-word units. The clause is gathered into one buffer because the
            // printer takes a pointer and the number of words left.
            std::vector<uint32_t> buf(2 * static_cast<size_t>(ref.count));
            for (size_t k = 0; k < buf.size(); ++k) buf[k] = sp2_vm_read(code, at + k);
            sp2_listing_printf(ctx, "\nalu alu_%04llX\n", static_cast<unsigned long long>(ref.address));
            size_t pos = 0;
            while (pos < buf.size()) {
                const size_t used = sp2_print_alu_clause(ctx, buf.data() + pos, buf.size() - pos,
                                                         static_cast<uint32_t>(4 * (at + pos)), 0);
                // The printer reports how many words it used. A report of 0 skips the rest of the
                // clause, since the loop would otherwise never end.
                pos += used == 0 ? buf.size() - pos : used;
            }
            sp2_listing_printf(ctx, "end\n");
        }
    }
    sp2_listing_printf(ctx, "\n");
    g.clauseRefs.clear();
    return sp2_listing_take(ctx);
}

// Driver ------------------------------------------------------------------------------------

void sp2disasm_append_uint_list(const char* title, std::string& buffer, uint32_t count, const uint32_t* list) {
    // Cleared first, so a caller can use one buffer for several lists and an empty list leaves it
    // empty. The values 1 and 4 under the title inputs give "// inputs: 1, 4" and a newline.
    buffer.clear();
    if (count == 0) return;
    buffer = sp2_format("// %s:", title);
    for (uint32_t i = 0; i < count; ++i) buffer += sp2_format(" %u%s", list[i], i + 1 < count ? "," : "\n");
}

namespace {

void logf(Sp2LogFn log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Measures the text with a copied argument list, then formats it into a buffer of that size, so
// long lines aren't cut. Without a log function nothing happens, and a failed measurement sends an
// empty string.
void logf(Sp2LogFn log, const char* format, ...) {
    if (!log) return;
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string buf(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(buf.data(), buf.size(), format, ap);
    va_end(ap);
    log(buf.c_str());
}

const char* chipForMachine(uint32_t machine, bool* skip) {
    *skip = false;
    // There are three outcomes: a chip name, null with skip set for encodings to pass over, and
    // null with skip clear for an unknown machine.
    switch (machine) {
        case 0: return "TAM0";
        case 1: return "TAM1";
        case 2: return "TAM2";
        case 3: return "TAM3";
        case 4: return "SOL3";
        case 9: return "PIK2";
        case 11: return "SOL1";
        case 12: return "SOL2";
        case 5:
        case 6: *skip = true; return nullptr;
        default: return nullptr;
    }
}

const char* kNoteNames[] = {"unknown",
                            "PROGINFO",
                            "INPUTS",
                            "OUTPUTS",
                            "CONDOUT",
                            "FLOAT32CONSTS",
                            "INT32CONSTS",
                            "BOOL32CONSTS",
                            "EARLYEXIT",
                            "GLOBAL_BUFFERS",
                            "CONSTANT_BUFFERS",
                            "INPUT_SAMPLER_MAPS",
                            "PERSISTENT_BUFFERS",
                            "SCRATCH_BUFFERS"};

// Tried before regName by the meta data loop. A null result, as for 0x80000008, lets that loop
// print the bare register number.
const char* pseudoName(uint32_t r) {
    switch (r) {
        case 0x80000000: return "PS_INPUT_COUNT";
        case 0x80000001: return "PS_INPUT_SPARSE";
        case 0x80000002: return "CS_MAX_SCRATCH_REGS";
        case 0x80000003: return "CS_NUM_SHARED_GPR_USER";
        case 0x80000004: return "CS_NUM_SHARED_GPR_TOTAL";
        case 0x80000005: return "ECS_SETUP_MODE";
        case 0x80000006: return "YEM_ABI_NUM_THREAD_PER_GROUP";
        case 0x80000007: return "YEM_ABI_TOTAL_NUM_THREAD_GROUP";
        case 0x80000009: return "MAX_WAVEFRONT_PER_SIMD";
        case 0x8000000A: return "YEM_ABI_NUM_WAVEFRONT_PER_SIMD";
        case 0x8000000B: return "YEM_ABI_IS_MAX_NUM_WAVE_PER_SIMD";
        case 0x8000000C: return "VS_OUTPUT_COUNT";
        case 0x8000000D: return "VS_OUTPUT_SPARSE";
        default: return nullptr;
    }
}

const char* regName(uint32_t r) {
    switch (r) {
        case 0x2300: return "SQ_CONFIG";
        case 0x2301: return "SQ_GPR_RESOURCE_MGMT_1";
        case 0x2302: return "SQ_GPR_RESOURCE_MGMT_2";
        case 0x2363: return "SQ_DYN_GPR_CNTL_PS_FLUSH_REQ";
        case 0xA1B2: return "SPI_THREAD_GROUPING";
        // Several registers share one name from here on, so the printed number is what tells them
        // apart.
        case 0xA210:
        case 0xA216:
        case 0xA21B:
        case 0xA220:
        case 0xA225: return "SQ_PGM_START";
        case 0xA211:
        case 0xA217:
        case 0xA21C:
        case 0xA221:
        case 0xA226: return "SQ_PGM_END_CF";
        case 0xA212:
        case 0xA218:
        case 0xA21D:
        case 0xA222:
        case 0xA227: return "SQ_PGM_END_ALU";
        case 0xA213:
        case 0xA219:
        case 0xA21E:
        case 0xA223:
        case 0xA228: return "SQ_PGM_END_FETCH";
        case 0xA214:
        case 0xA21A:
        case 0xA21F:
        case 0xA224:
        case 0xA229: return "SQ_PGM_RESOURCES";
        case 0xA233:
        case 0xA234:
        case 0xA235:
        case 0xA236:
        case 0xA237: return "SQ_PGM_CF_OFFSET";
        case 0xA290: return "VGT_GS_MODE";
        default: return nullptr;
    }
}

// Sends a failure line where the caller wants failures and keeps the first one.
void failf(Sp2LogFn log, Sp2DisasmReport* report, const char* text) {
    // The report's own failure function wins over the general log; with neither, the text can
    // still be kept in the report.
    Sp2LogFn sink = report != nullptr && report->failures != nullptr ? report->failures : log;
    if (sink) sink(text);
    // Later failures are sent on but don't replace the first one, which is kept without its
    // trailing newlines.
    if (report != nullptr && report->firstFailure.empty()) {
        report->firstFailure = text;
        while (!report->firstFailure.empty() && report->firstFailure.back() == '\n') report->firstFailure.pop_back();
    }
}

float asFloat(uint32_t w) {
    float f;
    // Copying the bytes reads the bits as a float without breaking the aliasing rules.
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// Logs the meta data as comments while moving the relevant values into the context, then loads the
// code and logs the listing. The chip must already be selected, and programType must be at most 4
// because it indexes a five-entry table below. Returns 0 on success.
int disassembleEncoding(Sp2Context* ctx, const ImageEncoding& enc, Sp2LogFn log, Sp2DisasmReport* report) {
    Sp2ShaderGen& g = sp2_gen(ctx);
    Sp2ShaderRecord& s = g.cur;
    const uint32_t pt = enc.programType;
    logf(log, "// ELF meta data\n");
    uint64_t start = 0;
    bool dx9 = false;
    // Entries are applied in order, so a later one overwrites an earlier one. Both 0xA1B2 and
    // 0x80000006 set the group size, for example.
    for (uint32_t p = 0; p < enc.progInfo.count; ++p) {
        const uint32_t r = enc.progInfo.data[p].first;
        const uint32_t v = enc.progInfo.data[p].second;
        if (const char* pn = pseudoName(r)) {
            logf(log, "// %s = %08X\n", pn, v);
        } else if (const char* rn = regName(r)) {
            logf(log, "// reg %04X = %08X %s\n", r, v, rn);
        } else {
            logf(log, "// reg %04X = %08X\n", r, v);
        }
        switch (r) {
            case 0x2300:
                ctx->settings.preferVector = (v >> 3) & 1;
                // Kept for the constants further down, where it picks the statement used for float
                // constants.
                dx9 = ((v >> 2) & 1) != 0;
                break;
            case 0x2301: s.temp_count = v >> 28; break;
            case 0x2363: s.global_count = v & 0xFF; break;
            case 0xA1B2: {
                // Each program type but 3 reads its own byte; type 3 gives -1 and leaves the group
                // size alone. For type 1, a value of 0x300 yields 3, so the group size becomes 4
                // times the chip's thread size.
                const int shift = pt == 0 ? 0 : pt == 1 ? 8 : pt == 2 ? 16 : pt == 4 ? 24 : -1;
                if (shift >= 0)
                    ctx->shader.groupSize =
                        static_cast<int32_t>(((v >> shift) & 0x1F) + 1) * sp2_cap(ctx, kAsicThreadsize);
                break;
            }
            case 0xA210:
            case 0xA216:
            case 0xA21B:
            case 0xA220:
            // The register holds the start in units of 256 bytes: 0x10 becomes byte 0x1000, which
            // is later divided by 4 into word address 0x400.
            case 0xA225: start = static_cast<uint64_t>(v) << 8; break;
            case 0xA214:
            case 0xA21A:
            case 0xA21F:
            case 0xA224:
            case 0xA229:
                // The other four registers count for any program type, but 0xA229 only for type 3.
                if (r != 0xA229 || pt == 3) {
                    s.gpr_count = v & 0xFF;
                    s.stack_size = (v >> 8) & 0xFF;
                }
                break;
            case 0xA290:
                // Adds two single bits, so the mode is 0, 1 or 2; 0xC000 gives 2.
                if (pt == 4) ctx->shader.computeMode = static_cast<int32_t>(((v >> 14) & 1) + ((v >> 15) & 1));
                break;
            case 0x80000006: ctx->shader.groupSize = static_cast<int32_t>(v); break;
            case 0x8000000B: ctx->shader.limitThreads = static_cast<int32_t>(v); break;
            default: break;
        }
    }
    std::string line;
    sp2disasm_append_uint_list("inputs", line, enc.inputs.count, enc.inputs.data);
    logf(log, "%s", line.c_str());
    sp2disasm_append_uint_list("outputs", line, enc.outputs.count, enc.outputs.data);
    logf(log, "%s", line.c_str());
    sp2disasm_append_uint_list("global buffers", line, enc.globalBuffers.count, enc.globalBuffers.data);
    logf(log, "%s", line.c_str());
    sp2disasm_append_uint_list("scratch buffers", line, enc.scratchBuffers.count, enc.scratchBuffers.data);
    logf(log, "%s", line.c_str());
    sp2disasm_append_uint_list("persistent buffers", line, enc.persistentBuffers.count, enc.persistentBuffers.data);
    logf(log, "%s", line.c_str());
    if (enc.condOut) logf(log, "// program uses cond out\n");
    if (enc.earlyExit) logf(log, "// program uses early exit\n");
    for (uint32_t i = 0; i < enc.constantBuffers.count; ++i)
        logf(log, "// const buffer %u size %u\n", enc.constantBuffers.data[i].first,
             enc.constantBuffers.data[i].second);
    for (uint32_t i = 0; i < enc.inputSamplerMaps.count; ++i)
        logf(log, "// input %u uses sampler %u\n", enc.inputSamplerMaps.data[i].first,
             enc.inputSamplerMaps.data[i].second);
    // The settings text grows as needed (it has no fixed size).
    std::string settings;
    // Bool, int and float constants go both to the log as comments and to the settings text as
    // statements. Kinds 0 and 4 are only logged.
    for (uint32_t i = 0; i < enc.constants.count; ++i) {
        const ConstRecord& c = enc.constants.data[i];
        const uint32_t* v = c.values;
        switch (c.kind) {
            case 0: logf(log, "// const %u undefined\n", c.index); break;
            case 1:
                settings += sp2_format("bool_const(%d, %d)\n", static_cast<int>(c.index), static_cast<int>(v[0]));
                logf(log, "// bool const %u = %d\n", c.index, static_cast<int>(v[0]));
                break;
            case 2:
                settings += sp2_format("loop_const_dx9(%d, %d, %d, %d)\n", static_cast<int>(c.index),
                                       static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]));
                logf(log, "// int const %u = %u %u %u %u\n", c.index, v[0], v[1], v[2], v[3]);
                break;
            case 3:
                if (dx9)
                    settings += sp2_format("  const(c%d, [0x%08X, 0x%08X, 0x%08X, 0x%08X])\n",
                                           static_cast<int>(c.index), v[0], v[1], v[2], v[3]);
                else
                    settings += sp2_format("  kbuf(0, k%d, [0x%08X, 0x%08X, 0x%08X, 0x%08X])\n",
                                           static_cast<int>(c.index), v[0], v[1], v[2], v[3]);
                logf(log, "// float const %u = %f %f %f %f\n", c.index, static_cast<double>(asFloat(v[0])),
                     static_cast<double>(asFloat(v[1])), static_cast<double>(asFloat(v[2])),
                     static_cast<double>(asFloat(v[3])));
                break;
            case 4: logf(log, "// sampler %u\n", c.index); break;
            default: break;
        }
    }
    for (uint32_t i = 0; i < enc.symbols.count; ++i) {
        const SymbolRecord& sym = enc.symbols.data[i];
        const uint32_t t = sym.noteType;
        // A null name prints as empty, and a note type past the end of the name table prints as
        // unknown.
        logf(log, "// symbol %s value %u section %u:%s\n", sym.name ? sym.name : "", sym.value, t,
             t < sizeof kNoteNames / sizeof kNoteNames[0] ? kNoteNames[t] : "unknown");
    }
    // Bytes after the last whole word are dropped, so a code size of 10 gives 2 words.
    const uint64_t count = enc.codeSize / 4;
    std::vector<uint32_t> words(static_cast<size_t>(count));
    if (count) std::memcpy(words.data(), enc.code, static_cast<size_t>(count) * 4);
    // Loaded at its start address rather than at 0, so the printed byte positions match the
    // addresses in the meta data.
    std::unique_ptr<Sp2VmData> vm = sp2_vm_data_create(start / 4, count, words.data());
    if (!vm) {
        failf(log, report, "sp2 disasm: failed to create VM data\n");
        return 1;
    }
    // Turns the image's program type into the listing's shader type: 3 becomes 8 and 4 becomes 3,
    // while 0 to 2 stay as they are.
    static const int kTypes[5] = {0, 1, 2, 8, 3};
    ctx->shader.type = kTypes[pt];
    const std::string listing = sp2dis_disassemble(ctx, vm.get(), start / 4, "main", kTypes[pt], settings);
    // Passed on directly, not through logf, since the text is finished and needs no formatting.
    if (!listing.empty() && log) log(listing.c_str());
    return 0;
}

} // namespace

// Disassembles one encoding of the image, the first whose machine is known. Diagnostics and memory
// exhaustion inside the try block are turned into failure lines and a result of 1, and the context
// and the encoding list are freed after it.
int sp2disasm_disassemble(const void* image, Sp2LogFn log, Sp2DisasmReport* report) {
    if (!image) {
        failf(log, report, "sp2disasm: multi binary unpack failed\n");
        return 1;
    }
    EncodingList list;
    if (!UnpackBinary(list, image)) {
        failf(log, report, "sp2disasm: multi binary unpack failed\n");
        FreeEncodingList(list);
        return 1;
    }
    // Declared outside the try block because the context keeps a pointer to it and the handlers
    // read its text.
    Sp2StringSink sink;
    Sp2Context* ctx = nullptr;
    int result = 1;
    try {
        ctx = sp2_context_create(Sp2RunOptions(), &sink);
        const ImageEncoding* chosen = nullptr;
        const char* chip = nullptr;
        for (size_t i = 0; i < list.size() && !chosen; ++i) {
            bool skip = false;
            chip = chipForMachine(list[i].machine, &skip);
            if (skip) continue;
            if (!chip) {
                failf(log, report,
                      sp2_format("sp2disasm: unknown machine type %d\n", static_cast<int>(list[i].machine)).c_str());
                // An unknown machine ends the search, even if a later encoding would be supported.
                break;
            }
            chosen = &list[i];
        }
        // Checked before disassembleEncoding uses the type as an index.
        if (chosen && chosen->programType > 4) {
            failf(log, report, sp2_format("sp2disasm: unknown program type %u\n", chosen->programType).c_str());
            chosen = nullptr;
        } else if (!chosen && chip == nullptr && list.size() > 0) {
            // The message was logged above unless every encoding was skipped.
            bool allSkipped = true;
            // A null chip means either an unknown machine, already reported, or a list of skipped
            // encodings only. Machines 5 and 6 alone give the message below, while 5 followed by
            // an unknown one does not repeat the earlier report.
            for (size_t i = 0; i < list.size(); ++i) {
                bool skip = false;
                chipForMachine(list[i].machine, &skip);
                allSkipped = allSkipped && skip;
            }
            if (allSkipped) failf(log, report, "sp2disasm: image holds no machine code encoding\n");
        } else if (!chosen && list.size() == 0) {
            failf(log, report, "sp2disasm: image holds no machine code encoding\n");
        }
        if (chosen) {
            // Comes first because decoding the registers and the code both ask for the chip's
            // capabilities.
            sp2_select_asic(ctx, chip);
            result = disassembleEncoding(ctx, *chosen, log, report);
        }
    } catch (const Sp2Diagnostic&) {
        // The error was written to the sink before it was thrown, so its full text is taken from
        // there.
        if (!sink.stderrText.empty()) failf(log, report, sink.stderrText.c_str());
        result = 1;
    } catch (const std::bad_alloc&) {
        failf(log, report, "sp2disasm: out of memory\n");
        result = 1;
    }
    // Still null when creating the context threw, since sp2_context_create cleans up after itself.
    if (ctx) {
        sp2_shader_release(ctx);
        sp2_context_destroy(ctx);
    }
    // Freed last, because the chosen encoding points into this list.
    FreeEncodingList(list);
    return result;
}

} // namespace tevcl::sp2
