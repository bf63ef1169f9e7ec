// The interpreter's run entry: every diagnostic unwinds to here and becomes the result.
#include "sp2/Sp2Run.h"

#include <new>

#include "sp2/Sp2Interp.h"
#include "sp2/Sp2Scanner.h"

namespace tevcl::sp2 {

// Runs one source text from start to end: builds a context on the sink, gives the scanner its text
// and file name, parses, then looks for undefined functions. Diagnostics and memory exhaustion
// arrive as exceptions and become code 1 with a text. Both outcomes lead on to the context's
// destruction.
Sp2RunResult sp2_run_source(std::string_view source, std::string_view fileName, const Sp2RunOptions& options,
                            Sp2Sink& sink) {
    Sp2RunResult result;
    Sp2Context* ctx = nullptr;
    try {
        ctx = sp2_context_create(options, &sink);
        sp2_reset_input(ctx);
        ctx->currentFile = fileName.empty() ? std::string("<string>") : std::string(fileName);
        ctx->scanner->setInput(std::string(source));
        ctx->parsing = true;
        sp2_parse(ctx);
        ctx->parsing = false;
        sp2_check_undefined_functions(ctx);
    } catch (const Sp2Diagnostic& d) {
        result.code = 1;
        result.errorText = d.text;
    } catch (const std::bad_alloc&) {
        result.code = 1;
        result.errorText = "*E,MEMORY: out of memory\n";
        sink.err(result.errorText);
    }
    sp2_context_destroy(ctx);
    return result;
}

} // namespace tevcl::sp2
