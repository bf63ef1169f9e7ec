// Program-information dumps printed after the listing of each shader type.
#include <cstdarg>
#include <cstdio>

#include "tools/disasm/Disassembler.h"
#include "tools/disasm/TextFormat.h"

namespace tevcl {

namespace {

using sc::ShaderInfo;

// Formatting front end shared by the four dump functions below. It pairs one shader's information
// block with the caller's callbacks, so the dump code can read words by index and emit text
// without repeating the null checks. It owns nothing: the info reference, the callbacks and the
// user pointer must all outlive the object, which here lives only for one dump call.
class Dump {
public:
    // The info pointer is dereferenced here, so it must not be null; each dump function returns
    // early on null before building a Dump. A null callbacks pointer is accepted, because P tests
    // for it.
    Dump(void* user, const ShaderInfo* info, const DisasmCallbacks* callbacks)
        : user_(user), info_(*info), callbacks_(callbacks) {}

    // Formats one piece of text and hands it to the line callback with an empty second argument
    // and a zero last argument. A piece need not be a whole line: callers build a line from
    // several calls and end it with an explicit CR LF. The text sits in a stack buffer, so a
    // callback that wants to keep it must copy it before returning. The format attribute counts
    // from 2 because the implicit this is argument 1.
    void P(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char text[256];
        va_list args;
        va_start(args, format);
        disasm::FormatText(text, sizeof text, format, args);
        va_end(args);
        // With no callbacks, or no line callback, the text is dropped and the dump still runs to
        // its end.
        if (callbacks_ != nullptr && callbacks_->line != nullptr) callbacks_->line(user_, "", text, 0);
    }

    // Takes a word index, not a byte offset. The Byte and Half reads further down take byte
    // offsets instead, which is why they multiply a word index by 4.
    uint32_t W(uint32_t n) const { return info_.Word(n); }
    const ShaderInfo& info() const { return info_; }

private:
    void* user_;
    const ShaderInfo& info_;
    // May be null, and so may its line member.
    const DisasmCallbacks* callbacks_;
};

// Image bytes index these tables: out-of-range codes print a fixed placeholder.
const char* UsageName(uint32_t code) {
    // Position in the table is the usage code, so entries cannot be reordered or removed. The
    // placeholder at index 19 keeps sample_index at 20, and it is the same text that out-of-range
    // codes get.
    static const char* const kNames[21] = {
        "position",
        "pointsize",
        "color",
        "backcolor",
        "fog",
        "primcoord",
        "generic",
        "clipdistance",
        "culldistance",
        "primitiveid",
        "vertexid",
        "instanceid",
        "isfrontface",
        "lod",
        "coloring",
        "node_coloring",
        "normal",
        "rendertarget_array_index",
        "viewport_array_index",
        "!UNDEFINED!",
        "sample_index",
    };
    return code < 21 ? kNames[code] : "!UNDEFINED!";
}

// Codes 0 to 3 give x, y, z, w; 4 and 5 give s and t; 6 and 7 give the digits 0 and 1; 8 gives an
// underscore. Selects of 0, 1, 2, 6 therefore print as xyz0.
char ComponentLetter(uint32_t select) { return select < 9 ? "xyzwst01_"[select] : '?'; }

const char* VertexInputName(uint32_t code) {
    // Vertex shader inputs use their own shorter list with the IL_ prefix, while vertex outputs
    // and pixel inputs go through UsageName.
    static const char* const kNames[7] = {"IL_pos", "IL_pointsize",     "IL_color",  "IL_backcolor",
                                          "IL_fog", "IL_primcoordtype", "IL_generic"};
    return code < 7 ? kNames[code] : "IL_unknown";
}

// Prints the program size and resource fields that all four shader types share. The layouts differ
// per type, so the caller passes word indices: endCf is the first of three consecutive words
// holding the CF, ALU and fetch ends, and resources is the packed resource register.
void CommonProgram(Dump& d, uint32_t endCf, uint32_t resources) {
    d.P("CodeLen                 = %u;Bytes\r\n", d.W(sc::siw::CodeLen));
    d.P("SQ_PGM_END_CF           = %u; words(64 bit)\r\n", d.W(endCf));
    d.P("SQ_PGM_END_ALU          = %u; words(64 bit)\r\n", d.W(endCf + 1));
    d.P("SQ_PGM_END_FETCH        = %u; words(64 bit)\r\n", d.W(endCf + 2));
    // The raw register is printed first, then its fields. For example 0x20000103 gives NUM_GPRS 3
    // from bits 0-7, STACK_SIZE 1 from bits 8-15, FETCH_CACHE_LINES 0 from bits 24-26 and
    // PRIME_CACHE_ENABLE 1 from bit 29.
    const uint32_t r = d.W(resources);
    d.P(";SQ_PGM_RESOURCES        = 0x%08X\r\n", r);
    d.P("SQ_PGM_RESOURCES:NUM_GPRS     = %u\r\n", r & 0xFF);
    d.P("SQ_PGM_RESOURCES:STACK_SIZE           = %u\r\n", (r >> 8) & 0xFF);
    d.P("SQ_PRM_RESOURCES:FETCH_CACHE_LINES    = %u\r\n", (r >> 24) & 7);
    d.P("SQ_PRM_RESOURCES:PRIME_CACHE_ENABLE   = %u\r\n", (r >> 29) & 1);
}

// Used by the vertex, geometry and compute dumps. The pixel dump prints the same words itself
// because its labels are padded differently, so a change here does not reach it.
void ResourceBlock(Dump& d) {
    for (uint32_t i = 0; i < 4; ++i)
        d.P("; texResourceUsage[%d]     = 0x%08X\r\n", static_cast<int>(i), d.W(sc::siw::TexResourceUsage + i));
    for (uint32_t i = 0; i < 4; ++i)
        d.P("; fetch4ResourceUsage[%d]  = 0x%08X\r\n", static_cast<int>(i), d.W(sc::siw::Fetch4ResourceUsage + i));
    d.P("; texSamplerUsage         = 0x%08X\r\n", d.W(sc::siw::TexSamplerUsage));
    d.P("; constBufUsage           = 0x%08X\r\n", d.W(sc::siw::ConstBufUsage));
}

// Turns merge flags into one note per set bit, in table order. Flags of 0x00010002 have bits 1 and
// 16 set, giving the GS-A note and then the flow control note. Bits without an entry print
// nothing, but callers print the raw value first, so they can still be seen there.
void MergeNotes(Dump& d, uint32_t flags) {
    static const struct {
        uint32_t bit;
        const char* text;
    } kNotes[] = {
        // clang-format off
        {1, ";    Mergable: GS-A\r\n"},
        {2, ";    Mergable: GS-B\r\n"},
        {3, ";    Mergable: GS-PointSprite\r\n"},
        {4, ";    Mergable: can enable reuse\r\n"},
        {16, ";    Not Mergable: GS has flow control\r\n"},
        {17, ";    Not Mergable: GS has cut and kill\r\n"},
        {18, ";    Not Mergable: GS amplifies/reduces geometry\r\n"},
        {20, ";    Not Mergable: GS has heterogenous output\r\n"},
        {21, ";    Not Mergable: GS needs too many fetches from neighbours\r\n"},
        {22, ";    Not Mergable: GS has emits in unrolled loops\r\n"},
        {23, ";    Not Mergable: GS uses too many resources\r\n"},
        {24, ";    Not Mergable: GS uses scratch reg or immediate cb\r\n"},
        {25, ";    Not Mergable: GS uses input both as restricted and as flat\r\n"},
        // clang-format on
    };
    for (const auto& note : kNotes)
        if ((flags >> note.bit) & 1) d.P("%s", note.text);
}

// Bounds a count read from the image by the capacity of its table, so that a corrupt count cannot
// walk the loops past the records. A count of 40 against a capacity of 32 yields 32.
uint32_t Clamp(uint32_t count, uint32_t capacity) { return count < capacity ? count : capacity; }

} // namespace

// Returns 0 both for a null info and after a full dump, so the result does not tell the caller
// whether anything was printed.
uint32_t DisasmDumpVsInfo(void* user, const ShaderInfo* info, const DisasmCallbacks* callbacks) {
    if (info == nullptr) return 0;
    namespace v = sc::vertex_siw;
    Dump d(user, info, callbacks);
    d.P("GprPoolSize = %d\r\n", static_cast<int>(d.W(sc::siw::GprPoolSize)));
    d.P("%s", "; ----------------- VS Data ------------------------\r\n");
    d.P("%s", "; Input Semantic Mappings\r\n");
    const uint32_t inputs = Clamp(d.W(v::InputCount), v::InputCapacity);
    for (uint32_t i = 0; i < inputs; ++i) {
        // Byte offset of the record. Its first word is read as four bytes: usage, usage index,
        // register and original V number. The following word holds the vertex number for GS-B
        // merging.
        const uint32_t byte = (v::Inputs + i * v::InputRecordWords) * 4;
        d.P("%s", "VIN ");
        d.P("R%d = ", static_cast<int>(info->Byte(byte + 2)));
        d.P("%s", VertexInputName(info->Byte(byte)));
        d.P("%d", static_cast<int>(info->Byte(byte + 1)));
        d.P(" original V%d", static_cast<int>(info->Byte(byte + 3)));
        d.P(";(vertex number for GS-B merging %d)", static_cast<int>(d.W(v::Inputs + i * v::InputRecordWords + 1)));
        d.P("%s", "\r\n");
    }
    if (inputs == 0) d.P("%s", ";    No input mappings\r\n");
    d.P("%s", "; \r\n");
    d.P("%s", "; Output Semantic Mappings\r\n");
    const uint32_t outputs = Clamp(d.W(v::OutputCount), v::OutputCapacity);
    for (uint32_t i = 0; i < outputs; ++i) {
        // The first word of an output record packs usage, usage index and slot into bytes 0, 1 and
        // 2. The next four words each hold one component select.
        const uint32_t word = v::Outputs + i * v::OutputRecordWords;
        d.P("SLOT%d", static_cast<int>(info->Byte(word * 4 + 2)));
        d.P(" = %s%u", UsageName(info->Byte(word * 4)), info->Byte(word * 4 + 1));
        d.P(".%c%c%c%c", ComponentLetter(d.W(word + 1)), ComponentLetter(d.W(word + 2)), ComponentLetter(d.W(word + 3)),
            ComponentLetter(d.W(word + 4)));
        d.P("%s", "\r\n");
    }
    if (outputs == 0) d.P("%s", ";    No output mappings\r\n");
    d.P("%s", "; \r\n");
    CommonProgram(d, v::EndCf, v::PgmResources);
    // The stored value is the export count plus one, so a stored 3 prints as 2.
    d.P("VS_EXPORT_COUNT         = %u\r\n", d.W(v::ExportCountPlusOne) - 1);
    d.P("%s", "VsOutSemanticMode       = ");
    switch (d.W(v::OutSemanticMode)) {
        case 1: d.P("%s", "TAM0VSOUTPUT_COMPONENT_SEMANTICS\r\n"); break;
        case 2: d.P("%s", "TAM0VSOUTPUT_VECTOR_SEMANTICS\r\n"); break;
        case 3: d.P("%s", "TAM0VSOUTPUT_USE_BEST_MODE\r\n"); break;
        default: d.P("%s", "UNKNOWN!!\r\n"); break;
    }
    // Three groups of eight enable bits: clip distances in bits 0-7, cull distances in 8-15 and
    // miscellaneous outputs in 16-23. Only set bits get a line, so 0x00010103 prints
    // CLIP_DIST_ENA0, CLIP_DIST_ENA1, CULL_DIST_ENA0 and USE_VTX_POINT_SIZE.
    const uint32_t cntl = d.W(v::PaClVsOutCntl);
    d.P("PA_CL_VS_OUT_CNTL       = 0x%08X\r\n", cntl);
    for (int i = 0; i < 8; ++i) {
        if ((cntl >> i) & 1) {
            d.P("CLIP_DIST_ENA%d  =", i);
            d.P(" %u\r\n", 1u);
        }
    }
    for (int i = 0; i < 8; ++i) {
        if ((cntl >> (8 + i)) & 1) {
            d.P("CULL_DIST_ENA%d  =", i);
            d.P(" %u\r\n", 1u);
        }
    }
    // Indexed by bit number minus 16, so the order must follow the register. Each entry is a
    // complete format string taking one unsigned value.
    static const char* const kMisc[8] = {
        "USE_VTX_POINT_SIZE         = %u\r\n", "USE_VTX_EDGE_FLAG          = %u\r\n",
        "USE_VTX_RENDER_TARGET_INDX = %u\r\n", "USE_VTX_VIEWPORT_INDX      = %u\r\n",
        "USE_VTX_KILL_FLAG          = %u\r\n", "VS_OUT_MISC_VEC_ENA        = %u\r\n",
        "VS_OUT_CCDIST0_VEC_ENA     = %u\r\n", "VS_OUT_CCDIST1_VEC_ENA     = %u\r\n",
    };
    for (int i = 0; i < 8; ++i) {
        if ((cntl >> (16 + i)) & 1) {
            char line[64];
            // The format comes from a table rather than a literal, so it is expanded into a local
            // buffer first and then passed to P as plain data. Every entry expands to 32
            // characters, which leaves room in the 64 bytes; longer labels would need that checked
            // again.
            disasm::FormatTo(line, sizeof line, kMisc[i], 1u);
            d.P("%s", line);
        }
    }
    d.P("MemExportSize           = %u; Bytes\r\n", d.W(v::MemExportSize));
    d.P("MaxScratchRegsNeeded    = %u\r\n", d.W(v::MaxScratchRegsNeeded));
    const uint32_t merge = d.W(v::MergeFlags);
    d.P("MergeFlags              = 0x%08X \r\n", merge);
    if (merge) MergeNotes(d, merge);
    d.P("%s", "GS_MODE                 = ");
    static const char* const kModes[4] = {"OFF", "SCENARIO_A", "SCENARIO_B", "SCENARIO_G"};
    const uint32_t mode = d.W(v::GsMode);
    // The mode comes from the image, so it is checked against the four names before it indexes the
    // table.
    d.P("%s", mode < 4 ? kModes[mode] : "!UNKNOWN!");
    d.P("%s", "\r\n");
    ResourceBlock(d);
    d.P("%s", "\r\n");
    // Stream-out details appear only when the enable word is nonzero, and the enable line prints a
    // fixed 1 rather than the stored value.
    if (d.W(v::StreamOutEnable)) {
        d.P("StreamOutEnable = %d \r\n", 1);
        const uint32_t decls = d.W(v::StreamOutDeclCount);
        d.P("StreamOutDecls = %d\r\n", static_cast<int>(decls));
        // The line above reports the stored count, while this loop stops at the table capacity, so
        // an oversized count shows a larger number than the rows that follow.
        for (uint32_t n = 0; n < Clamp(decls, v::StreamOutDeclCapacity); ++n) {
            // Each declaration takes four words: index, memory offset, output slot and write mask.
            const uint32_t word = v::StreamOutDecls + 4 * n;
            d.P("STREAM   %d: ", static_cast<int>(n));
            d.P("index = %u, ", d.W(word));
            d.P("memOffset = %d, ", static_cast<int>(d.W(word + 1)));
            d.P("outputSlot = %d, ", static_cast<int>(d.W(word + 2)));
            d.P("writeMask = 0x%X\r\n", d.W(word + 3));
        }
        d.P("StreamOutStride = ( %d, %d, %d, %d ) ; DWORDs\r\n", static_cast<int>(d.W(v::StreamOutStride)),
            static_cast<int>(d.W(v::StreamOutStride + 1)), static_cast<int>(d.W(v::StreamOutStride + 2)),
            static_cast<int>(d.W(v::StreamOutStride + 3)));
    }
    return 0;
}

// Follows the vertex dump's pattern but has no semantic mapping tables, since this type prints
// only program, primitive and merge state.
uint32_t DisasmDumpGsInfo(void* user, const ShaderInfo* info, const DisasmCallbacks* callbacks) {
    if (info == nullptr) return 0;
    namespace g = sc::geometry_siw;
    Dump d(user, info, callbacks);
    d.P("GprPoolSize = %d\r\n", static_cast<int>(d.W(sc::siw::GprPoolSize)));
    d.P("%s", "; ----------------- GS Data ------------------------\r\n");
    d.P("%s", "; \r\n");
    CommonProgram(d, g::EndCf, g::PgmResources);
    const uint32_t prim = d.W(g::VgtGsOutPrimType);
    d.P("VGT_GS_OUT_PRIM_TYPE = 0x%08X\r\n", prim);
    // Only the low six bits are the primitive type; the line above keeps the full register
    // visible.
    d.P(";    OUTPRIM_TYPE         = %u\r\n", prim & 0x3F);
    d.P("%s", ";\r\n");
    d.P("MemExportVertexSize     = %u;DWORDs\r\n", d.W(g::MemExportVertexSize));
    d.P("MaxOutputVertexCount    = %u\r\n", d.W(g::MaxOutputVertexCount));
    d.P("MaxScratchRegsNeeded    = %u\r\n", d.W(g::MaxScratchRegsNeeded));
    // Any nonzero word is reduced to 1, so the output is a plain yes or no flag.
    d.P("UsesPrimId              = %u\r\n", d.W(g::UsesPrimId) != 0 ? 1u : 0u);
    const uint32_t merge = d.W(g::MergeFlags);
    d.P("MergeFlags              = 0x%08X\r\n", merge);
    if (merge) MergeNotes(d, merge);
    d.P("; MergeFetchFlags         = 0x%08X\r\n", d.W(g::MergeFetchFlags));
    ResourceBlock(d);
    d.P("%s", "\r\n");
    return 0;
}

uint32_t DisasmDumpPsInfo(void* user, const ShaderInfo* info, const DisasmCallbacks* callbacks) {
    if (info == nullptr) return 0;
    namespace p = sc::pixel_siw;
    Dump d(user, info, callbacks);
    d.P("GprPoolSize = %d\r\n", static_cast<int>(d.W(sc::siw::GprPoolSize)));
    d.P("%s", "; ----------------- PS Data ------------------------\r\n");
    d.P("%s", "; Input Semantic Mappings\r\n");
    const uint32_t inputs = Clamp(d.W(p::InputCount), p::InputCapacity);
    for (uint32_t i = 0; i < inputs; ++i) {
        const uint32_t word = p::Inputs + i * p::InputRecordWords;
        // One packed word describes the input: usage in bits 0-7, usage index in 8-15, register in
        // 16-23, default value in 24-25, then flags from bit 26. For the first input, 0x04020106
        // prints R2 = generic1 V0 with default {0,0,0,0} and FlatShade.
        const uint32_t first = d.W(word);
        d.P("%s", "IN    ");
        d.P("R%d", static_cast<int>((first >> 16) & 0xFF));
        d.P(" = %s%u", UsageName(first & 0xFF), (first >> 8) & 0xFF);
        d.P(" V%d", static_cast<int>(i));
        const uint32_t sel[4] = {d.W(word + 1), d.W(word + 2), d.W(word + 3), d.W(word + 4)};
        // The identity selection xyzw is left out, so a suffix after the V number means that
        // components are rearranged or replaced.
        if (!(sel[0] == 0 && sel[1] == 1 && sel[2] == 2 && sel[3] == 3))
            d.P(".%c%c%c%c", ComponentLetter(sel[0]), ComponentLetter(sel[1]), ComponentLetter(sel[2]),
                ComponentLetter(sel[3]));
        d.P("%s", "   DefaultVal=");
        static const char* const kDefaults[4] = {"{0,0,0,0}", "{0,0,0,1}", "{1,1,1,0}", "{1,1,1,1}"};
        // The two-bit mask keeps the index within the four entries, so no range check is needed.
        d.P("%s", kDefaults[(first >> 24) & 3]);
        // These flags are independent and several can appear on one line. They print in a fixed
        // order that is not bit order: lsample is bit 29 but comes before Centroid at 27 and
        // Linear at 28.
        if ((first >> 26) & 1) d.P("%s", " FlatShade");
        if ((first >> 29) & 1) d.P("%s", " lsample");
        if ((first >> 27) & 1) d.P("%s", " Centroid");
        if ((first >> 28) & 1) d.P("%s", " Linear");
        d.P("%s", "\r\n");
    }
    if (inputs == 0) d.P("%s", ";    No input mappings\r\n");
    d.P("%s", "; \r\n");
    CommonProgram(d, p::EndCf, p::PgmResources);

    // Fields are listed from the lowest bit upward and together with the raw value above them. For
    // example 0x00000102 gives NUM_INTERP 2 and POSITION_ENA 1.
    const uint32_t c0 = d.W(p::SpiPsInControl0);
    d.P("; SPI_PS_IN_CONTROL_0  = 0x%08X\r\n", c0);
    d.P("SPI0:NUM_INTERP           = %u\r\n", c0 & 0x3F);
    d.P("SPI0:POSITION_ENA         = %u\r\n", (c0 >> 8) & 1);
    d.P("SPI0:POSITION_CENTROID    = %u\r\n", (c0 >> 9) & 1);
    d.P("SPI0:POSITION_ADDR        = %u\r\n", (c0 >> 10) & 0x1F);
    d.P("SPI0:PARAM_GEN            = %u\r\n", (c0 >> 15) & 0xF);
    d.P("SPI0:PARAM_GEN_ADDR       = %u\r\n", (c0 >> 19) & 0x7F);
    d.P("SPI0:BARYC_SAMPLE_CNTL    = %u\r\n", (c0 >> 26) & 3);
    d.P("SPI0:PERSP_GRADIENT_ENA   = %u\r\n", (c0 >> 28) & 1);
    d.P("SPI0:LINEAR_GRADIENT_ENA   = %u\r\n", (c0 >> 29) & 1);
    d.P("SPI0:POSITION_SAMPLE   = %u\r\n", (c0 >> 30) & 1);
    d.P("SPI0:BARYC_SAMPLE_ENA   = %u\r\n", (c0 >> 31) & 1);

    // The lines do not follow bit order here, so check each shift rather than the neighbouring
    // line when changing one. GEN_INDEX_PIX is bit 0, while its address in bits 1-7 is printed
    // last.
    const uint32_t c1 = d.W(p::SpiPsInControl1);
    d.P("; SPI_PS_IN_CONTROL_1  = 0x%08X\r\n", c1);
    d.P("SPI1:GEN_INDEX_PIX        = %u\r\n", c1 & 1);
    d.P("SPI1:FIXED_PT_POSITION_ENA       = %u\r\n", (c1 >> 24) & 1);
    d.P("SPI1:FIXED_PT_POSITION_ADDR      = %u\r\n", (c1 >> 25) & 0x1F);
    d.P("SPI1:FRONT_FACE_ENA       = %u\r\n", (c1 >> 8) & 1);
    d.P("SPI1:FRONT_FACE_ADDR      = %u\r\n", (c1 >> 12) & 0x1F);
    d.P("SPI1:FRONT_FACE_CHAN      = %u\r\n", (c1 >> 9) & 3);
    d.P("SPI1:FOG_ADDR             = %u\r\n", (c1 >> 17) & 0x7F);
    d.P("SPI1:GEN_INDEX_PIX_ADDR   = %u\r\n", (c1 >> 1) & 0x7F);

    d.P("%s", "; SPI_INPUT_Z\r\n");
    d.P("SPI:PROVIDE_Z_TO_SPI     = %u\r\n", d.W(p::SpiInputZ) & 1);

    const uint32_t mask = d.W(p::CbShaderMask);
    d.P("; CB_SHADER_MASK       = 0x%08X\r\n", mask);
    for (int n = 0; n < 8; ++n) {
        // Each of the eight outputs owns four bits, and the value printed is that whole nibble,
        // not 0 or 1. A mask of 0xF3 prints 3 for output 0 and 15 for output 1, and outputs with
        // an empty nibble are skipped.
        const uint32_t nibble = (mask >> (4 * n)) & 0xF;
        if (nibble) d.P("CB:OUTPUT%d_ENABLE       = %u\r\n", n, nibble);
    }
    const uint32_t cbc = d.W(p::CbShaderControl);
    // Prints the low eight bits as binary digits with bit 7 first, so 0x05 appears as 00000101.
    d.P("CB_SHADER_CONTROL:bitmap      = %u%u%u%u%u%u%u%u\r\n", (cbc >> 7) & 1, (cbc >> 6) & 1, (cbc >> 5) & 1,
        (cbc >> 4) & 1, (cbc >> 3) & 1, (cbc >> 2) & 1, (cbc >> 1) & 1, cbc & 1);

    const uint32_t db = d.W(p::DbShaderControl);
    d.P("; DB_SHADER_CONTROL    = 0x%08X\r\n", db);
    d.P("DB:Z_EXPORT_ENABLE           = %u\r\n", db & 1);
    d.P("DB:STENCIL_REF_EXPORT_ENABLE = %u\r\n", (db >> 1) & 1);
    d.P("DB:MASK_EXPORT_ENABLE        = %u\r\n", (db >> 8) & 1);
    d.P("DB:ALPHA_TO_MASK_DISABLE     = %u\r\n", (db >> 12) & 1);
    d.P("DB:Z_ORDER                   = %u\r\n", (db >> 4) & 3);
    d.P("DB:KILL_ENABLE               = %u\r\n", (db >> 6) & 1);

    const uint32_t ex = d.W(p::PgmExportsPs);
    // Bit 0 marks a Z export and bits 1-4 hold the color count. A value of 5 therefore prints the
    // mode 0x00000005 followed by (2 colors + Z).
    const uint32_t colors = (ex >> 1) & 0xF;
    d.P("%s", "; SQ_PGM_EXPORTS_PS\r\n");
    d.P("SQ_PGM_EXPORTS_PS:PS_EXPORT_MODE = 0x%08X ; (%u color", ex & 0x1F, colors);
    if (colors > 1) d.P("%s", "s");
    if (ex & 1) d.P("%s", " + Z");
    d.P("%s", ")\r\n");

    d.P("MaxScratchRegsNeeded = %u\r\n", d.W(p::MaxScratchRegsNeeded));
    // Prints a fixed 1 for any nonzero word and nothing at all for zero.
    if (d.W(p::SampleFreq)) d.P("%s", "SampleFreq = 1\r\n");
    if (d.W(p::MaxReductionBufferSize))
        d.P("MaxReductionBufferSize = %d\r\n", static_cast<int>(d.W(p::MaxReductionBufferSize)));
    d.P("NumTexStages         = %u\r\n", d.W(p::NumTexStages));

    for (uint32_t i = 0; i < 4; ++i)
        d.P("; texResourceUsage[%d]  = 0x%08X\r\n", static_cast<int>(i), d.W(sc::siw::TexResourceUsage + i));
    for (uint32_t i = 0; i < 4; ++i)
        d.P("; fetch4ResourceUsage[%d]  = 0x%08X\r\n", static_cast<int>(i), d.W(sc::siw::Fetch4ResourceUsage + i));
    d.P("; texSamplerUsage      = 0x%08X\r\n", d.W(sc::siw::TexSamplerUsage));
    d.P("; constBufUsage        = 0x%08X\r\n", d.W(sc::siw::ConstBufUsage));

    // A 16 by 4 table stored row by row, so row 2, column 3 is word 11 from its start. Zero
    // entries are skipped here and in the two tables after it, which means a missing line stands
    // for a stored zero.
    for (uint32_t row = 0; row < 16; ++row) {
        for (uint32_t col = 0; col < 4; ++col) {
            const uint32_t value = d.W(sc::siw::SamplerResourceMapping + 4 * row + col);
            if (value)
                d.P("; samplerResourceMapping[%d][%d] = 0x%08X\r\n", static_cast<int>(row), static_cast<int>(col),
                    value);
        }
    }
    for (uint32_t i = 0; i < 128; ++i) {
        // These entries are 16 bits wide, so the word index of the table is turned into a byte
        // offset and then advanced by 2 per entry. The 128 entries fill 64 words.
        const uint32_t value = info->Half(sc::siw::NumFetchesPerTexResource * 4 + 2 * i);
        if (value) d.P("; numFetchesPerTexResource[%d] = 0x%08X\r\n", static_cast<int>(i), value);
    }
    for (uint32_t row = 0; row < 4; ++row) {
        for (uint32_t col = 0; col < 4; ++col) {
            const uint32_t value = d.W(sc::siw::DstChannelUsesPerResource + 4 * row + col);
            if (value)
                d.P("; dstChannelUsesPerResource[%d][%d] = 0x%08X\r\n", static_cast<int>(row), static_cast<int>(col),
                    value);
        }
    }
    d.P("TexCubeMaskBits      = 0x%08X\r\n", d.W(p::TexCubeMaskBits));
    for (uint32_t i = 0; i < 4; ++i)
        d.P("ResourcesAffectAlphaOutput[%d]  = 0x%08X\r\n", static_cast<int>(i),
            d.W(sc::siw::ResourcesAffectAlphaOutput + i));
    d.P("; bHasFogMerge         = 0x%08X\r\n", d.W(p::HasFogMerge));
    d.P("%s", "\r\n");
    return 0;
}

// Unlike the other three dumps, this one prints no GprPoolSize line and starts directly with its
// header.
uint32_t DisasmDumpCsInfo(void* user, const ShaderInfo* info, const DisasmCallbacks* callbacks) {
    if (info == nullptr) return 0;
    namespace c = sc::compute_siw;
    Dump d(user, info, callbacks);
    d.P("%s", "; ----------------- CS Data ------------------------\r\n");
    d.P("%s", "; Input Semantic Mappings\r\n");
    const uint32_t inputs = Clamp(d.W(c::InputCount), c::InputCapacity);
    for (uint32_t i = 0; i < inputs; ++i) {
        d.P("%s", "IN ");
        // Compute inputs take one word each, and only the register number in byte 2 is used. The
        // rest of the line is fixed text, with the V number taken from the loop index.
        d.P("R%d = ", static_cast<int>(info->Byte((c::Inputs + i) * 4 + 2)));
        d.P("Thread Info. V%d", static_cast<int>(i));
        d.P("%s", "\r\n");
    }
    if (inputs == 0) d.P("%s", ";    No input mappings\r\n");
    d.P("%s", "; \r\n");
    CommonProgram(d, c::EndCf, c::PgmResources);
    d.P("MaxScratchRegsNeeded    = %u\r\n", d.W(c::MaxScratchRegsNeeded));
    ResourceBlock(d);
    // This count and the other optional ones below are printed only when nonzero, so an absent
    // line means the stored value is zero.
    if (d.W(c::NumSharedGprUser)) d.P("NumSharedGprUser = %d\r\n", static_cast<int>(d.W(c::NumSharedGprUser)));
    if (d.W(c::NumSharedGprTotal)) d.P("NumSharedGprTotal = %d\r\n", static_cast<int>(d.W(c::NumSharedGprTotal)));
    // Only the value 1 counts as Slow; zero and every other value print Fast.
    d.P("%s", d.W(c::CsSetupMode) == 1 ? "CsSetupMode = Slow\r\n" : "CsSetupMode = Fast\r\n");
    if (d.W(c::NumThreadPerGroup)) d.P("NumThreadPerGroup = %d\r\n", static_cast<int>(d.W(c::NumThreadPerGroup)));
    if (d.W(c::TotalNumThreadGroup)) d.P("TotalNumThreadGroup = %d\r\n", static_cast<int>(d.W(c::TotalNumThreadGroup)));
    if (d.W(c::NumWavefrontPerSIMD)) d.P("NumWavefrontPerSIMD = %d\r\n", static_cast<int>(d.W(c::NumWavefrontPerSIMD)));
    // Always printed, with any nonzero word shown as Yes, unlike the optional counts above it.
    d.P("%s", d.W(c::IsMaxNumWavePerSIMD) ? "IsMaxNumWavePerSIMD = Yes\r\n" : "IsMaxNumWavePerSIMD = No\r\n");
    d.P("%s", "\r\n");
    return 0;
}

} // namespace tevcl
