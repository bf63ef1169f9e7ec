#include "src/cl/lib/ILFrontEnd.h"

#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "sc/il/ILTextTranslator.h"
#include "src/cl/lib/CompileContext.h"

namespace tevcl {
namespace {

// The write capture: the last stream the translator handed back. A vector, so that the
// stream is handed on by a swap rather than copied once more.
std::vector<uint8_t> gCapture;

void ReleaseCapture() { std::vector<uint8_t>().swap(gCapture); }

void Print(DriverPrintFn print, const char* text) {
    if (print != nullptr) print(text);
}

// The translator's messages are dropped unless a host of the driver layer asked for them.
DriverPrintFn gMessageSink = nullptr;

} // namespace

void SetFrontEndMessageSink(DriverPrintFn sink) { gMessageSink = sink; }

int FrontEndPrint(void*, const char* text) {
    if (gMessageSink != nullptr && text != nullptr) gMessageSink(text);
    return 0;
}

int FrontEndWrite(void*, const void* buffer, size_t size) {
    // Refused without a notice on standard output: the host's standard output may carry an image.
    if (buffer == nullptr || size == 0) return -1;
    ReleaseCapture();
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    try {
        gCapture.assign(bytes, bytes + size);
    } catch (const std::bad_alloc&) {
        ReleaseCapture();
        return -1;
    }
    return 0;
}

// A capture is never empty: an empty write is refused.
bool FrontEndCaptureHeld() { return !gCapture.empty(); }

void ResetILFrontEndState() { ReleaseCapture(); }

int TranslateILTextToILAsm(const char* text, size_t length, std::vector<uint8_t>* stream) {
    stream->clear();
    ReleaseCapture(); // nothing of an earlier run may pass for this one's stream
    il::ILTextCallbacks callbacks;
    callbacks.reserved = 0;
    callbacks.user = nullptr;
    callbacks.allocate = ClientAlloc;
    callbacks.release = ClientFree;
    callbacks.print = FrontEndPrint;
    callbacks.write = FrontEndWrite;
    il::ILTextSource source{text, length};
    const int result = il::TranslateILText(&source, &callbacks);
    if (result != 0 && !gCapture.empty()) stream->swap(gCapture);
    ReleaseCapture();
    return result;
}

bool CompileILTextFrontEnd(const char* text, size_t length, ProgramData& data, const OptionPair* callOptions,
                           DriverPrintFn print) {
    if (text == nullptr) {
        Print(print, "Fatal Error: Source Data was NULL in Compile Program\n");
        return false;
    }
    FrontEndFlags flags;
    ParseFrontEndFlags(callOptions, flags);
    std::vector<uint8_t> stream;
    if (TranslateILTextToILAsm(text, length, &stream) == 0) {
        Print(print, "Fatal Error: Failed to translate ILText to ILAsm\n");
        return false;
    }
    if (stream.empty()) {
        Print(print, "Fatal Error: Translator succeeded but returned null pointer\n");
        return false;
    }
    if (!SaveAssemblyToProgramData(std::move(stream), data)) {
        Print(print, "Fatal Error: Failed to save assembly to program data\n");
        return false;
    }
    data.streamState = 3;
    if (!flags.skipFormals && !AddParametersToProgramData(text, length, data, print)) {
        Print(print, "Fatal Error: Failed to add parameters to program data\n");
        return false;
    }
    return true;
}

namespace {

// The scans look for formatted substrings anywhere in the text (up to its first zero
// byte), so a use of c12 also counts as a use of c1.
class Scan {
public:
    Scan(const char* text, size_t length) {
        const void* nul = std::memchr(text, '\0', length);
        text_ =
            std::string_view(text, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : length);
    }

    // Position of the formatted pattern, or npos.
    size_t Find(const char* format, uint32_t n) const {
        char pattern[64];
        std::snprintf(pattern, sizeof pattern, format, n);
        return text_.find(pattern);
    }
    // The numbers n below kIndexed whose formatted pattern occurs in the text.
    static constexpr uint32_t kIndexed = 256;
    struct Index {
        const char* format;
        std::bitset<kIndexed> present;
    };
    // A format for the loops that ask it for many numbers: its index is looked up once.
    struct Format {
        explicit Format(const char* f) : format(f) {}
        const char* format;
        const Index* index = nullptr;
        bool asked = false;
    };
    // Whether the formatted pattern occurs. Each format ("prefix%usuffix") is indexed in one
    // pass over the text on first use: the scans ask for hundreds of numbers per format, and
    // a search of the whole text for each made this step grow with text times numbers.
    bool Has(Format& f, uint32_t n) const {
        if (n >= kIndexed) return Find(f.format, n) != std::string_view::npos;
        if (!f.asked) {
            f.index = IndexOf(f.format);
            f.asked = true;
        }
        if (f.index == nullptr) return Find(f.format, n) != std::string_view::npos;
        return f.index->present[n];
    }
    bool Has(const char* format, uint32_t n) const {
        Format f(format);
        return Has(f, n);
    }
    bool Has(const char* literal) const { return text_.find(literal) != std::string_view::npos; }
    std::string_view text() const { return text_; }

private:
    // The numbers n below kIndexed whose formatted pattern occurs in the text, or null
    // when the format is not of the indexed shape.
    const Index* IndexOf(const char* format) const {
        for (const Index& index : indexes_)
            if (index.format == format) return &index;
        const char* mark = std::strstr(format, "%u");
        if (mark == nullptr || std::strchr(mark + 2, '%') != nullptr) return nullptr;
        const std::string_view prefix(format, static_cast<size_t>(mark - format));
        const std::string_view suffix(mark + 2);
        // A suffix that starts with a digit would let a pattern end inside a run of digits.
        if (prefix.empty() || (!suffix.empty() && IsDigit(suffix[0]))) return nullptr;
        Index index{format, {}};
        for (size_t at = text_.find(prefix); at != std::string_view::npos; at = text_.find(prefix, at + 1)) {
            const size_t first = at + prefix.size();
            size_t end = first;
            while (end < text_.size() && IsDigit(text_[end])) ++end;
            // %u never writes a leading zero, so a run starting with 0 only gives 0.
            const size_t longest = end > first && text_[first] == '0' ? first + 1 : end;
            uint32_t value = 0;
            for (size_t k = first; k < longest && value < kIndexed; ++k) {
                value = value * 10 + static_cast<uint32_t>(text_[k] - '0');
                if (value >= kIndexed) break;
                // With a suffix the number must be the whole run and the suffix follow it.
                if (!suffix.empty() && (k + 1 != end || text_.substr(end, suffix.size()) != suffix)) continue;
                index.present.set(value);
            }
        }
        indexes_.push_back(index);
        return &indexes_.back();
    }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    std::string_view text_;
    mutable std::deque<Index> indexes_;
};

void AddSymbol(ProgramData& data, uint32_t kind, uint32_t type, uint32_t index, const char* format, uint32_t n) {
    ProgramSymbol s;
    s.kind = kind;
    s.type = type;
    s.index = index;
    std::snprintf(s.name, sizeof s.name, format, n);
    data.symbols.Append(s);
}

void AddArraySymbol(ProgramData& data, uint32_t kind, const char* name) {
    ProgramSymbol s;
    s.kind = kind;
    s.type = 4;
    s.index = 0;
    std::snprintf(s.name, sizeof s.name, "%s", name);
    data.symbols.Append(s);
}

void ScanResources(const Scan& scan, ProgramData& data) {
    uint32_t index = 0;
    Scan::Format resource("dcl_resource_id(%u)");
    for (int id = 127; id >= 0; --id) {
        const uint32_t u = static_cast<uint32_t>(id);
        if (!scan.Has(resource, u)) continue;
        data.inputs.Append({2, u, u});
        AddSymbol(data, 3, 4, index++, "i%u", u);
        data.resourceMask |= 1u << (u % 32);
    }
}

void ScanOutputs(const Scan& scan, ProgramData& data) {
    uint32_t index = 0;
    Scan::Format color("oC%u"), output("o%u");
    for (int n = 7; n >= 0; --n) {
        const uint32_t u = static_cast<uint32_t>(n);
        if (!scan.Has(color, u) && !scan.Has(output, u)) continue;
        data.outputs.Append({1, u, u});
        AddSymbol(data, 4, 4, index++, "o%u", u);
    }
    if (scan.Has("oDepth")) {
        data.depthOutput = 1;
        data.outputs.Append({2, 0, 0});
    }
    if (scan.Has("scatter")) data.scatter = 1;
}

void ScanSpecialArrays(const Scan& scan, ProgramData& data) {
    if (scan.Has("g[")) {
        data.globalBuffers.Append({1, 0, 0});
        AddArraySymbol(data, 6, "g[]");
    }
    if (scan.Has("p[")) {
        data.persistent.Append({3, 0, 0});
        AddArraySymbol(data, 8, "p[]");
    }
    if (scan.Has("dcl_indexed_temp_array x")) {
        data.scratch.Append({2, 0, 1});
        AddArraySymbol(data, 7, "x[]");
    }
}

void ScanConstants(const Scan& scan, ProgramData& data, int highest, const char* defFormat, const char* useFormat,
                   uint32_t type) {
    uint32_t index = 0;
    Scan::Format def(defFormat), use(useFormat);
    for (int c = highest; c >= 0; --c) {
        const uint32_t u = static_cast<uint32_t>(c);
        if (scan.Has(def, u) || !scan.Has(use, u)) continue;
        AddSymbol(data, 1, type, index++, useFormat, u);
    }
}

void ScanSamplers(const Scan& scan, ProgramData& data) {
    uint32_t index = 0;
    Scan::Format sampler("s%u");
    for (int s = 15; s >= 0; --s) {
        const uint32_t u = static_cast<uint32_t>(s);
        if (scan.Has(sampler, u)) AddSymbol(data, 2, 5, index++, "s%u", u);
    }
}

bool ScanConstantBuffers(const Scan& scan, ProgramData& data) {
    constexpr uint32_t kMaxSize = 4096;
    uint32_t index = 0;
    const std::string_view text = scan.text();
    // Every pattern starts with this prefix: the first place of "dcl_cb cbN[" is the first
    // place of the prefix that N and '[' follow, so the text is searched for the prefix once.
    constexpr std::string_view kPrefix = "dcl_cb cb";
    std::vector<size_t> starts;
    for (size_t at = text.find(kPrefix); at != std::string_view::npos; at = text.find(kPrefix, at + 1))
        starts.push_back(at);
    for (int n = 15; n >= 0; --n) {
        const uint32_t u = static_cast<uint32_t>(n);
        char tail[16];
        const int tailLength = std::snprintf(tail, sizeof tail, "%u[", u);
        const std::string_view after(tail, static_cast<size_t>(tailLength));
        size_t pos = std::string_view::npos;
        for (size_t at : starts) {
            if (text.substr(at + kPrefix.size(), after.size()) == after) {
                pos = at;
                break;
            }
        }
        if (pos == std::string_view::npos) continue;
        pos = text.find('[', pos) + 1;
        uint32_t size = 0;
        size_t digits = 0;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos, ++digits) {
            // saturates: anything above the limit is refused below
            if (size <= kMaxSize) size = size * 10 + static_cast<uint32_t>(text[pos] - '0');
        }
        if (pos >= text.size() || text[pos] != ']' || digits == 0) return false;
        if (size < 1 || size > kMaxSize) return false;
        data.constantBuffers.Append({u, size});
        AddSymbol(data, 5, 4, index++, "cb%u", u);
    }
    return true;
}

bool ScanShaderType(const Scan& scan, ProgramData& data) {
    static constexpr const char* kHeaders[] = {"il_ps", "il_vs", "il_gs", "il_fs", "il_cs"};
    for (uint32_t t = 0; t < 5; ++t) {
        if (scan.Has(kHeaders[t])) {
            data.programType = t;
            return true;
        }
    }
    return false;
}

} // namespace

bool AddParametersToProgramData(const char* text, size_t length, ProgramData& data, DriverPrintFn) {
    if (text == nullptr) return false;
    const Scan scan(text, length);
    ScanResources(scan, data);
    ScanOutputs(scan, data);
    ScanSpecialArrays(scan, data);
    ScanConstants(scan, data, 255, "def c%u,", "c%u", 4);
    ScanConstants(scan, data, 31, "defi i%u,", "i%u", 7);
    ScanConstants(scan, data, 31, "def b%u,", "b%u", 8);
    ScanSamplers(scan, data);
    if (!ScanConstantBuffers(scan, data)) return false;
    return ScanShaderType(scan, data);
}

} // namespace tevcl
