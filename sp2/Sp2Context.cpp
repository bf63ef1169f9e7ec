// sp2 interpreter context, source locations and diagnostics.
#include <cstdio>
#include <cstring>

#include "sp2/Sp2Interp.h"
#include "sp2/Sp2Scanner.h"
#include "sp2/Sp2Shader.h"

namespace tevcl::sp2 {

namespace {

// Formats into a 256-byte stack buffer first and goes to the heap only when that is too small.
// vsnprintf returns the length without the terminator, so a result of 255 characters is returned
// from the buffer and one of 256 takes the second pass. A formatting failure gives an empty
// string.
std::string vformat(const char* format, va_list ap) {
    va_list copy;
    // The first pass uses up the copy, which leaves ap unread for a possible second pass.
    va_copy(copy, ap);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, ap);
    // Drops the slot that only held the terminator, so size() equals the text length.
    out.resize(static_cast<size_t>(n));
    return out;
}

} // namespace

std::string sp2_format(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = vformat(format, ap);
    va_end(ap);
    return s;
}

Sp2Context::Sp2Context() = default;
Sp2Context::~Sp2Context() = default;

void sp2_out(Sp2Context* ctx, std::string_view text) {
    if (ctx->sink) ctx->sink->out(text);
}

void sp2_outf(Sp2Context* ctx, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = vformat(format, ap);
    va_end(ap);
    sp2_out(ctx, s);
}

// The returned pointer stays valid as more texts are stored: growing the vector moves the owning
// pointers, not the character blocks. The blocks belong to the context and die with it.
const char* sp2_store_text(Sp2Context* ctx, std::string_view text) {
    auto block = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(block.get(), text.data(), text.size());
    block[text.size()] = '\0';
    const char* p = block.get();
    ctx->texts.push_back(std::move(block));
    return p;
}

Sp2Context* sp2_context_create(const Sp2RunOptions& options, Sp2Sink* sink) {
    auto* ctx = new Sp2Context();
    ctx->options = options;
    ctx->sink = sink;
    try {
        sp2_register_builtins(ctx);
        sp2_register_settings_builtins(ctx);
    } catch (...) {
        // The caller never receives this pointer when registration throws, so the half-built
        // context has to be freed here.
        sp2_context_destroy(ctx);
        throw;
    }
    return ctx;
}

void sp2_reset_input(Sp2Context* ctx) {
    ctx->scanner.reset();
    ctx->currentFile = "<stdin>";
    ctx->currentLine = 1;
    // Built last, so that the new scanner starts from the file name and line set above.
    ctx->scanner = std::make_unique<Sp2Scanner>(ctx);
}

void sp2_context_destroy(Sp2Context* ctx) {
    if (!ctx) return;
    sp2_shader_release(ctx);
    ctx->scanner.reset();
    // Everything goes with the context: the final collection runs without any root.
    ctx->functions.clear();
    ctx->frame.clear();
    ctx->closure.clear();
    ctx->heap.roots.clear();
    ctx->returnValue = nullptr;
    sp2_gc_collect(ctx, 1);
    delete ctx;
}

const char* sp2_intern_file_name(Sp2Context* ctx) { return ctx->fileNames.insert(ctx->currentFile).first->c_str(); }

// Returns an index into the location table, or -1 outside parsing. Calls in a row for the same
// line share one entry.
int32_t sp2_current_location(Sp2Context* ctx) {
    const char* file = sp2_intern_file_name(ctx);
    if (!ctx->parsing) return -1;
    int line = ctx->currentLine;
    // A token that begins with a newline is charged to the line before the current one: with
    // currentLine 8 the entry says 7.
    if (ctx->scanner && !ctx->scanner->tokenText().empty() && ctx->scanner->tokenText()[0] == '\n') --line;
    auto& table = ctx->locations;
    if (table.empty()) table.reserve(256);
    // Comparing pointers is enough for the file, because interning gives equal names the same
    // pointer.
    if (!table.empty() && table.back().file == file && table.back().line == line)
        return static_cast<int32_t>(table.size() - 1);
    table.push_back({file, line});
    return static_cast<int32_t>(table.size() - 1);
}

namespace {

// The sink receives the text before the throw, so a handler that catches the diagnostic can find
// the message there.
[[noreturn]] void raise(Sp2Context* ctx, Sp2Diagnostic d) {
    if (ctx->sink) ctx->sink->err(d.text);
    throw d;
}

} // namespace

void sp2_error(Sp2Context* ctx, const char* code, const char* format, ...) {
    Sp2Diagnostic d;
    d.code = code;
    bool positioned = true;
    if (ctx->parsing) {
        d.file = ctx->currentFile;
        d.line = ctx->currentLine;
    } else if (ctx->currentLocation >= 0 && static_cast<size_t>(ctx->currentLocation) < ctx->locations.size()) {
        const Sp2Location& loc = ctx->locations[static_cast<size_t>(ctx->currentLocation)];
        d.file = loc.file;
        d.line = loc.line;
    } else {
        positioned = false;
    }
    va_list ap;
    va_start(ap, format);
    d.message = vformat(format, ap);
    va_end(ap);
    d.positioned = positioned;
    if (positioned)
        d.text = sp2_format("*E,%s (%s:%d): ", code, d.file.c_str(), d.line);
    else
        d.text = sp2_format("*E,%s: ", code);
    d.text += d.message + "\n";
    raise(ctx, std::move(d));
}

void sp2_syntax_error(Sp2Context* ctx, const char* message) {
    Sp2Diagnostic d;
    d.code = "SYNTAX";
    d.positioned = true;
    d.file = ctx->currentFile;
    d.line = ctx->currentLine;
    const std::string token = ctx->scanner ? ctx->scanner->tokenText() : std::string();
    d.message = sp2_format("at token '%s'\n    parse error: %s", token.c_str(), message);
    d.text = sp2_format("*E,SYNTAX (%s:%d): %s\n", d.file.c_str(), d.line, d.message.c_str());
    raise(ctx, std::move(d));
}

} // namespace tevcl::sp2
