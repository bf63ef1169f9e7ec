// Helpers for the sp2 interpreter tests.
#pragma once

#include <string>

#include "sp2/Sp2Run.h"

namespace sp2test {

struct Outcome {
    int code;
    std::string out;   // PRINT output
    std::string err;   // diagnostics and warnings
    std::string error; // the run's error text
};

inline Outcome run(const std::string& src, const tevcl::sp2::Sp2RunOptions& options = {},
                   const std::string& file = "") {
    tevcl::sp2::Sp2StringSink sink;
    tevcl::sp2::Sp2RunResult r = tevcl::sp2::sp2_run_source(src, file, options, sink);
    return {r.code, sink.stdoutText, sink.stderrText, r.errorText};
}

} // namespace sp2test
