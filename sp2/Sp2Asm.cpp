// sp2asm: runs an sp2 program, generates the shader of "main" and packs it into an image.
#include "sp2/Sp2Asm.h"

#include <cstdio>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "sp2/Sp2Builtins.h"
#include "sp2/Sp2ChipTables.h"
#include "sp2/Sp2Scanner.h"
#include "src/cl/lib/Image.h"

namespace tevcl::sp2 {

namespace {

// Declared apart from the definition because GCC does not accept the attribute on a function
// definition. It lets the compiler check the arguments against the format, which is parameter 2.
void logf(Sp2LogFn log, const char* format, ...) __attribute__((format(printf, 2, 3)));

void logf(Sp2LogFn log, const char* format, ...) {
    if (!log) return;
    va_list ap;
    va_start(ap, format);
    // Longer messages are cut to 511 characters. A missing callback returns earlier, so callers
    // need no check of their own.
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    log(buf);
}

struct ChipMachine {
    const char* name;
    uint32_t machine;
};
// Chip names the packer accepts, with the machine number written to the image. The numbers are not
// consecutive and do not follow the table order, so they cannot be derived from the position.
constexpr ChipMachine kMachines[] = {{"TAM0", 0}, {"TAM1", 1},  {"TAM2", 2},  {"TAM3", 3},
                                     {"SOL3", 4}, {"SOL1", 11}, {"SOL2", 12}, {"PIK2", 9}};

struct ConstantTable {
    std::vector<ConstRecord> records;
    // Finds the record for an index and kind or appends a new one, so repeated writes to one
    // constant collect in one record. The reference is good only until the next call, because
    // appending may move the records; callers write through it at once.
    ConstRecord& get(uint32_t index, ConstKind kind) {
        for (ConstRecord& r : records)
            if (r.index == index && r.kind == static_cast<uint32_t>(kind)) return r;
        ConstRecord r;
        r.index = index;
        r.kind = static_cast<uint32_t>(kind);
        records.push_back(r);
        return records.back();
    }
};

bool inList(uint32_t reg, std::initializer_list<uint32_t> list) {
    for (uint32_t r : list)
        if (r == reg) return true;
    return false;
}

// Registers that go into the program info as they are, with neither a decoded log line nor the
// "could not recognize" warning.
bool keptQuietly(uint32_t r) {
    return (r >= 0xA191 && r <= 0xA1B1) || r == 0xA1B4 || r == 0xA1B6 || r == 0xA203 || (r >= 0xA211 && r <= 0xA213) ||
           r == 0xA215 || (r >= 0xA217 && r <= 0xA219) || (r >= 0xA21C && r <= 0xA21E) ||
           (r >= 0xA221 && r <= 0xA223) || (r >= 0xA226 && r <= 0xA228) || (r >= 0xA233 && r <= 0xA236);
}

template <class T>
ListRef<T> listOf(const std::vector<T>& v) {
    ListRef<T> r;
    r.count = static_cast<uint32_t>(v.size());
    r.data = v.empty() ? nullptr : v.data();
    return r;
}

} // namespace

// Turns a finished shader record into an image: register writes are sorted into program info and
// constants, the resources in use become symbols, and everything is handed to PackBinary in one
// encoding. Returns 0 on success and 1 on failure, with the reason in failure if the caller passed
// one.
int sp2asm_pack_binary(const Sp2ShaderRecord& rec, Sp2Context* ctx, void** imageOut, uint32_t* sizeOut, Sp2LogFn log,
                       std::string* failure) {
    auto fail = [&](std::string text) {
        if (failure) *failure = std::move(text);
        return 1;
    };
    // The image numbers stages differently from the record: 0 to 2 stay the same, 3 becomes 4 and
    // 8 becomes 3. All tests below use the image's numbering.
    uint32_t programType;
    switch (rec.type) {
        case 0: programType = 0; break;
        case 1: programType = 1; break;
        case 2: programType = 2; break;
        case 3: programType = 4; break;
        case 8: programType = 3; break;
        default:
            logf(log, "sp2asm: unknown sp2 shader type %d\n", rec.type);
            return fail(sp2_format("sp2asm: unknown sp2 shader type %d", rec.type));
    }
    const char* chip = rec.asic_name ? rec.asic_name : "";
    // Stays -1 when no name matches exactly, so that machine number 0 can still be told from "not
    // found".
    int64_t machine = -1;
    for (const ChipMachine& m : kMachines)
        if (std::string(m.name) == chip) machine = m.machine;
    if (machine < 0) {
        logf(log, "sp2asm: Unknown ASIC '%s'.\n", chip);
        return fail(sp2_format("sp2asm: Unknown ASIC '%s'.", chip));
    }
    std::vector<WordPair> progInfo;
    ConstantTable constants;
    // Parallel arrays: startRegs[s] is the program start register of stage startTypes[s]. Note the
    // order of the last two, where 0xA220 belongs to type 4 and 0xA225 to type 3.
    const uint32_t startRegs[5] = {0xA210, 0xA216, 0xA21B, 0xA220, 0xA225};
    const uint32_t startTypes[5] = {0, 1, 2, 4, 3};
    // Limited both by the stated count and by the words present: a count of 5 with 8 words handles
    // 4 pairs.
    const size_t pairs = std::min<size_t>(rec.register_write_count, rec.register_writes.size() / 2);
    for (size_t p = 0; p < pairs; ++p) {
        const uint32_t reg = rec.register_writes[2 * p];
        const uint32_t value = rec.register_writes[2 * p + 1];
        // Every write is entered first; the branches for constants take it out again, since those
        // values travel in the constant table instead.
        progInfo.push_back({reg, value});
        logf(log, "register %04X:%08X\n", reg, value);
        bool startReg = false;
        for (int s = 0; s < 5; ++s) {
            if (reg != startRegs[s]) continue;
            startReg = true;
            // The log gets no line for this one; the outcome still names it.
            if (programType != startTypes[s])
                return fail(sp2_format("sp2asm: program start register %04X of another stage than the shader", reg));
        }
        if (startReg) continue;
        if (reg == 0x2300) {
            logf(log, "SQ_CONFIG: %08X\n", value);
        } else if (reg == 0x2301) {
            logf(log, "SQ_GPR_RESOURCE_MGMT_1: %08X Clause Temps: %d\n", value, static_cast<int>(value >> 28));
        } else if (reg == 0x2363) {
            logf(log, "SQ_DYN_GPR_CNTL_PS_FLUSH_REQ: %08X Global GPRs: %d\n", value, static_cast<int>(value & 0xFF));
        } else if (reg == 0xA08F) {
            logf(log, "mmCB_SHADER_MASK: %08X\n", value);
            // Reduces four mask bits per colour target to one bit that says whether the target is
            // written at all: 0x00000F0F gives 0x5, for targets 0 and 2. The result is added as a
            // register entry of its own.
            uint32_t m = 0;
            for (uint32_t i = 0; i < 8; ++i)
                if ((value >> (4 * i)) & 0xF) m |= 1u << i;
            progInfo.push_back({0xA1E8, m});
        } else if (reg == 0xA1B2) {
            logf(log, "SPI_THREAD_GROUPING: %08X\n", value);
        } else if (reg == 0xA1B3) {
            logf(log, "mmSPI_PS_IN_CONTROL_0: %08X\n", value);
        } else if (inList(reg, {0xA214, 0xA21A, 0xA21F, 0xA224, 0xA229})) {
            logf(log, "used registers: %d\n", static_cast<int>(value & 0xFF));
        } else if (reg == 0xA290) {
            logf(log, "VGT_GS_MODE: %08X mode: %d compute: %d fast compute: %d\n", value, static_cast<int>(value & 3),
                 static_cast<int>((value >> 14) & 1), static_cast<int>((value >> 15) & 1));
        } else if (keptQuietly(reg)) {
        } else if (reg >= 0xC000 && reg < 0xCC00) {
            progInfo.pop_back();
            // Four consecutive registers make one float constant: 0xC005 is component 1 of
            // constant 1.
            constants.get((reg >> 2) & 0xFF, ConstKind::Float).values[reg & 3] = value;
        } else if (reg >= 0xF880 && reg < 0xF8E0) {
            progInfo.pop_back();
            // The range covers 96 registers, folded onto 32 loop constants: 0xF8A3 is constant 3.
            const uint32_t i = (reg - 0xF880) & 31;
            if (!rec.loop_constant_used[i])
                logf(log, "sp2asm warning: loop constant %d declared in shader but not used\n", static_cast<int>(i));
            ConstRecord& c = constants.get(i, ConstKind::Int);
            // One register packs three fields of 12, 12 and 8 bits: 0x01005064 is stored as 100, 5
            // and 1.
            c.values[0] = value & 0xFFF;
            c.values[1] = (value >> 12) & 0xFFF;
            c.values[2] = value >> 24;
            c.values[3] = 0;
        } else if (reg >= 0xF8E0 && reg <= 0xF8E2) {
            progInfo.pop_back();
            // One register carries 32 bool constants, one per bit. Only declared ones get a
            // record; an undeclared one is skipped, with a warning if the shader uses it.
            for (uint32_t b = 0; b < 32; ++b) {
                if (!rec.bool_constant_declared[b]) {
                    if (rec.bool_constant_used[b])
                        logf(log, "sp2asm warning: bool constant %d used but not declared in shader\n",
                             static_cast<int>(b));
                    continue;
                }
                if (!rec.bool_constant_used[b])
                    logf(log, "sp2asm warning: bool constant %d declared in shader but not used\n",
                         static_cast<int>(b));
                constants.get(b, ConstKind::Bool).values[0] = (value >> b) & 1;
            }
        } else {
            logf(log, "sp2asm warning: could not recognize register %04X value %08X\n", reg, value);
        }
    }
    if (rec.constant_buffer_used[0] && rec.kbuf_present[0]) {
        // At most 1024 words, which is 256 constants of four components, and no more than the
        // buffer really holds.
        const uint32_t n = std::min<uint32_t>(std::min<uint32_t>(rec.kbuf_size[0], 1024),
                                              static_cast<uint32_t>(rec.kbuf_words[0].size()));
        // Runs after the register loop, so buffer contents replace float constants set through
        // registers. Word 6 goes to component 2 of constant 1.
        for (uint32_t k = 0; k < n; ++k) constants.get(k >> 2, ConstKind::Float).values[k & 3] = rec.kbuf_words[0][k];
    }
    if (programType == 0) {
        progInfo.push_back({0x80000000, 1});
        progInfo.push_back({0x80000001, 0});
        progInfo.push_back({0xA1B3, 0x101});
    } else if (programType == 4) {
        progInfo.push_back({0x80000002, rec.temp_count});
        progInfo.push_back({0x80000003, rec.global_count});
        progInfo.push_back({0x80000004, rec.global_count});
        progInfo.push_back({0x80000005, rec.compute_mode == 2 ? 1u : 0u});
    }
    if (rec.group_size != 0) {
        const uint32_t t = static_cast<uint32_t>(sp2_asic_field(rec.asic_index, kAsicThreadsize));
        progInfo.push_back({0x80000006, rec.group_size});
        progInfo.push_back({0x80000007, 0});
        // Group size divided by the chip's thread size, rounded up: 100 with 64 gives 2. A thread
        // size of zero gives 0 instead of a division by zero.
        progInfo.push_back({0x8000000A, t ? (rec.group_size + t - 1) / t : 0});
        progInfo.push_back({0x8000000B, rec.limit_threads});
    }
    if (programType == 1) {
        progInfo.push_back({0x8000000C, 0});
        progInfo.push_back({0x8000000D, 0});
    }
    std::deque<std::string> names; // stable addresses for the symbol records
    std::vector<SymbolRecord> symbols;
    // The record keeps only a pointer to the name. A deque does not move its elements on
    // push_back, whereas a growing vector would move short names along with their characters.
    auto symbol = [&](std::string name, uint32_t value, NoteType type) {
        names.push_back(std::move(name));
        SymbolRecord s;
        s.name = names.back().c_str();
        s.value = value;
        s.noteType = static_cast<uint32_t>(type);
        symbols.push_back(s);
    };
    std::vector<uint32_t> inputs, outputs, global, scratch, persistent;
    std::vector<WordPair> constantBuffers, samplerMaps;
    for (uint32_t n = 0; n < 256; ++n) {
        if (!rec.input_used[n]) continue;
        // The symbol's value is the position in the list, so it has to be taken before the push.
        // If only inputs 3 and 7 are used, i3 gets 0 and i7 gets 1.
        symbol("i" + std::to_string(n), static_cast<uint32_t>(inputs.size()), NoteType::Inputs);
        inputs.push_back(n);
    }
    // Only programs of type 0 list their outputs.
    if (programType == 0) {
        for (uint32_t o = 0; o < 8; ++o) {
            if (!rec.output_mask[o]) continue;
            symbol("o" + std::to_string(o), static_cast<uint32_t>(outputs.size()), NoteType::Outputs);
            outputs.push_back(o);
        }
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (uint32_t s = 0; s < 32; ++s)
            if (rec.sampler_used[n * 32 + s]) samplerMaps.push_back({n, s});
    // For these three memory kinds only a nonzero extent counts: each adds one symbol and one list
    // entry, and the extent itself is not passed on.
    if (rec.memory_extent) {
        symbol("g[]", 0, NoteType::GlobalBuffers);
        global.push_back(1);
    }
    if (rec.scratch_extent) {
        symbol("x[]", 0, NoteType::ScratchBuffers);
        scratch.push_back(1);
    }
    if (rec.reduction_extent) {
        symbol("p[]", 0, NoteType::PersistentBuffers);
        persistent.push_back(1);
    }
    for (uint32_t b = 0; b < 16; ++b) {
        if (!rec.constant_buffer_used[b]) continue;
        symbol("cb" + std::to_string(b), static_cast<uint32_t>(constantBuffers.size()), NoteType::ConstantBuffers);
        // Each buffer in use is entered with the same fixed size of 4096, whatever part of it the
        // shader reads.
        constantBuffers.push_back({b, 4096});
    }
    (void)ctx;
    EncodingList list;
    EncodingFields f;
    f.machine = static_cast<uint32_t>(machine);
    f.programType = programType;
    // From here on the fields point into the local vectors and the record's code words, so packing
    // has to finish before this function returns.
    f.inputs = listOf(inputs);
    f.outputs = listOf(outputs);
    f.condOut = 0;
    f.earlyExit = rec.kill_used;
    f.globalBuffers = listOf(global);
    f.scratchBuffers = listOf(scratch);
    f.persistentBuffers = listOf(persistent);
    f.constants = listOf(constants.records);
    f.constantBuffers = listOf(constantBuffers);
    f.inputSamplerMaps = listOf(samplerMaps);
    f.progInfo = listOf(progInfo);
    // The code is limited to the words present, and its size is given in bytes, four per word.
    const size_t words = std::min<size_t>(rec.program_length, rec.program_words.size());
    f.codeSize = static_cast<uint32_t>(words * 4);
    f.code = words ? reinterpret_cast<const uint8_t*>(rec.program_words.data()) : nullptr;
    f.symbols = listOf(symbols);
    AddEncoding(list, f);
    if (!PackBinary(sizeOut, imageOut, list)) {
        logf(log, "sp2asm: failed to pack elf binary\n");
        // The list is released on both the failure and the success path.
        FreeEncodingList(list);
        return fail("sp2asm: failed to pack elf binary");
    }
    FreeEncodingList(list);
    return 0;
}

void sp2_parse_string(Sp2Context* ctx, const char* text, const char* fileName) {
    if (!text) return;
    // Input left from an earlier parse is dropped before the scanner gets the new text. A null
    // text returns above and leaves the context as it was.
    sp2_reset_input(ctx);
    ctx->currentFile = fileName != nullptr ? fileName : "<string>";
    ctx->scanner->setInput(std::string(text));
    ctx->parsing = true;
    sp2_parse(ctx);
    ctx->parsing = false;
    // Checked only after the whole text has been read, so a function may be used above the place
    // where it is defined.
    sp2_check_undefined_functions(ctx);
}

void sp2_free_shader_record(Sp2ShaderRecord* record) { delete record; }

// Runs the whole chain from source text to image and reports every handled failure as result 1.
// Packing failures come back as a return value, errors in the program as a thrown Sp2Diagnostic;
// both end up in the optional diagnostic.
int sp2asm_assemble(const char* text, void** imageOut, uint32_t* sizeOut, Sp2LogFn log, const Sp2RunOptions& options,
                    Sp2Diagnostic* diagnostic) {
    Sp2StringSink sink;
    Sp2Context* ctx = nullptr;
    int result = 1;
    try {
        ctx = sp2_context_create(options, &sink);
        sp2_parse_string(ctx, text ? text : "", options.sourceName.empty() ? "<string>" : options.sourceName.c_str());
        Sp2Cell* shader = sp2_generate_function_shader("main", ctx);
        std::unique_ptr<Sp2ShaderRecord> rec = sp2_detach_shader_record(ctx, shader);
        // A type of -1 means the program selected no shader type. The code below reads *rec, so it
        // counts on sp2_error leaving by an exception.
        if (!rec || rec->type == -1)
            sp2_error(ctx, "SPCOMP", "shader type (PS/VS/ES/GS/FS) not selected, generation failed");
        // Collected warnings are logged before packing, so they appear ahead of the register
        // lines. Clearing the text keeps the handler below from logging them a second time.
        if (!sink.stderrText.empty() && log) log(sink.stderrText.c_str());
        sink.stderrText.clear();
        std::string failure;
        result = sp2asm_pack_binary(*rec, ctx, imageOut, sizeOut, log, &failure);
        if (result != 0 && diagnostic) {
            *diagnostic = Sp2Diagnostic{};
            // A packing failure supplies only text; the other fields keep their defaults.
            diagnostic->text = failure;
        }
    } catch (const Sp2Diagnostic& d) {
        if (log && !sink.stderrText.empty()) log(sink.stderrText.c_str());
        if (diagnostic) {
            *diagnostic = d;
            // Warnings printed before the diagnostic belong to its text.
            diagnostic->text = sink.stderrText;
        }
        result = 1;
    } catch (const std::bad_alloc&) {
        if (log) log("*E,MEMORY: out of memory\n");
        if (diagnostic) {
            *diagnostic = Sp2Diagnostic{};
            diagnostic->text = "*E,MEMORY: out of memory\n";
            diagnostic->code = "MEMORY";
            diagnostic->message = "out of memory";
        }
        result = 1;
    }
    // The context is still null if creating it failed. Otherwise it is torn down on success and
    // failure alike, the shader before the context; the detached record is already gone by then,
    // since it lives inside the try block.
    if (ctx) {
        sp2_shader_release(ctx);
        sp2_context_destroy(ctx);
    }
    return result;
}

} // namespace tevcl::sp2
