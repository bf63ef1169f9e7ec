// Entry point of the sp2 interpreter: runs one source text and reports the outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tevcl::sp2 {

// Receives what a run writes: PRINT output (standard output of the language) and
// diagnostics and warnings (its standard error).
class Sp2Sink {
public:
    virtual ~Sp2Sink() = default;
    virtual void out(std::string_view text) = 0;
    virtual void err(std::string_view text) = 0;
};

// Collects both streams into strings.
class Sp2StringSink : public Sp2Sink {
public:
    void out(std::string_view text) override { stdoutText.append(text); }
    void err(std::string_view text) override { stderrText.append(text); }
    std::string stdoutText;
    std::string stderrText;
};

// How an #include name is opened.
enum class Sp2IncludeRule {
    Refused,     // every include fails
    BelowFolder, // resolved below includeDir only: no absolute names, "..", or links out of it
    AsWritten,   // opened as written, relative to the working directory
};

inline constexpr uint64_t kSp2DefaultWorkBudget = 200'000'000;

struct Sp2RunOptions {
    // Whatever the rule, only regular files within maxIncludeBytes are read, at most
    // 32 levels deep.
    Sp2IncludeRule includeRule = Sp2IncludeRule::Refused;
    // The folder of the BelowFolder rule.
    std::string includeDir;
    // The name the assembler's diagnostics show for the outermost text; empty: "<string>".
    std::string sourceName;
    // Largest include file accepted, in bytes.
    uint64_t maxIncludeBytes = 16u << 20;
    // Upper bound of the work one run may do (0: no bound): one unit per statement run and
    // per element an operation allocates, reads or writes. The default is about ten
    // seconds of work, far more than generating a shader takes; it ends a runaway program
    // (endless loops, deep recursion, loops over large lists) with RUNLIM.
    uint64_t workBudget = kSp2DefaultWorkBudget;
    // Upper bound of slots (elements) held by the heap at one time.
    int64_t maxHeapSlots = 16 << 20;
    // Collect garbage before every statement instead of every 1024th (used by tests).
    bool collectEveryTick = false;
};

struct Sp2RunResult {
    int code = 0;          // 0 success, 1 a diagnostic ended the run
    std::string errorText; // the diagnostic's full text when code is 1
};

// Runs the source: parses it, runs its top-level statements at the end of the input and
// checks for undefined functions. fileName is the name diagnostics show for the outermost
// text ("<string>" when empty).
Sp2RunResult sp2_run_source(std::string_view source, std::string_view fileName, const Sp2RunOptions& options,
                            Sp2Sink& sink);

} // namespace tevcl::sp2
