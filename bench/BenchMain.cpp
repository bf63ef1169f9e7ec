// The benchmark program: runs every registered workload at the sizes asked for and ends
// with a summary of instructions per second, peak memory and growth with the size.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/Bench.h"

// POSIX has programs declare this themselves; RunTool passes it on so that the child runs with
// this process's environment.
extern char** environ;

namespace tevcl_bench {

namespace {

// These defaults hold until main has read the options. The registrars read them through Sizes()
// and its siblings, so a later change would not reach benchmarks already registered.
std::vector<int64_t> gSizes = {10000, 100000, 1000000};
std::vector<int64_t> gCompileSizes = {100, 1000, 10000};
int64_t gSp2Iterations = 1000000;

// The list is built on first use because AddRegistrar is called from static initializers in other
// sources, and C++ does not fix their order between sources. A plain global might not be
// constructed yet at the first push_back.
std::vector<Registrar>& Registrars() {
    static std::vector<Registrar> list;
    return list;
}

// Reads numbers separated by commas and stops at the first text that is not a number: "100,x"
// gives {100}, and "1e5" gives {1} because strtoll stops at the "e". Empty text gives an empty
// list, and the workloads that loop over that list then register nothing.
std::vector<int64_t> ParseList(const char* text) {
    std::vector<int64_t> out;
    for (const char* p = text; *p != '\0';) {
        char* end = nullptr;
        const long long v = std::strtoll(p, &end, 10);
        // Nothing was consumed, so without this exit p would stay in place and the loop would not
        // end.
        if (end == p) break;
        out.push_back(v);
        p = *end == ',' ? end + 1 : end;
    }
    return out;
}

// Collects what the summary needs from every run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // The figures kept for one family at one size. A zero in peakKiB or imageBytes means the
    // workload did not report that counter, and the summary leaves the figure out.
    struct Row {
        double seconds = 0;   // per iteration
        double perSecond = 0; // instructions (items) per second
        double peakKiB = 0;
        double imageBytes = 0;
    };
    // The library calls this with each batch of finished runs. The base class prints them as
    // usual, then each usable run is filed in rows_ under its family and size for the Print
    // methods, which main calls after the last run.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Of repeated runs the fastest counts: the machine may be shared.
            if (run.run_type == Run::RT_Aggregate || run.error_occurred) continue;
            // Only the function name and the arguments are joined, as in "asm/10000"; other parts
            // the library keeps apart, such as the fixed iteration count, stay out of the key.
            const std::string name =
                run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            const size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            const std::string family = name.substr(0, slash);
            const int64_t size = std::strtoll(name.c_str() + slash + 1, nullptr, 10);
            Row row;
            // In-process work is timed by its CPU time, which waits on a shared machine do not
            // stretch; the tool's runs are whole processes of their own, timed by the clock.
            const bool tool = family.rfind("tool_", 0) == 0;
            // The adjusted times are per iteration in the run's own unit, and the multiplier is
            // units per second: 12.5 ms divided by 1000 gives 0.0125 s.
            row.seconds = (tool ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime()) /
                          benchmark::GetTimeUnitMultiplier(run.time_unit);
            auto counter = [&](const char* key) {
                auto it = run.counters.find(key);
                return it == run.counters.end() ? 0.0 : static_cast<double>(it->second);
            };
            row.perSecond = counter("items_per_second");
            // In-process rates are recomputed from the CPU seconds above, so both columns rest on
            // the same clock: 10,000 instructions in 0.004 s are 2.5 million per second. The
            // tool's rows keep the library's own rate.
            if (!tool && row.seconds > 0) row.perSecond = static_cast<double>(size) / row.seconds;
            row.peakKiB = counter("peak_KiB");
            row.imageBytes = counter("image_bytes");
            auto& slot = rows_[family];
            auto it = slot.find(size);
            // The whole row is replaced, not just its rate, so time, peak and image size come from
            // the same run.
            if (it == slot.end() || row.perSecond > it->second.perSecond) slot[size] = row;
            order_.push_back(family);
        }
    }
    // The targets the summary checks, at the largest size measured.
    struct Target {
        const char* family;
        double minPerSecond; // 0: none
        double maxGrowth;    // from a size to ten times it; 0: none
        bool peakWithinTwoImages;
    };
    // For ten times the work, linear cost would grow 10x, so the limit of 11 leaves a tenth on
    // top. The zeros switch off the rate and growth lines for tool_disasm, which gets just the
    // memory line.
    static constexpr Target kTargets[] = {
        {"asm", 2e6, 11, false},
        {"disasm", 2e6, 11, false},
        {"tool_disasm", 0, 0, true},
    };

    void PrintTargets() const {
        std::printf("\ntargets\n");
        for (const Target& t : kTargets) {
            auto it = rows_.find(t.family);
            // A family that was filtered out or failed at every size has no rows, and its targets
            // are passed over.
            if (it == rows_.end() || it->second.empty()) continue;
            const auto& bySize = it->second;
            // The map is ordered by size, so its last entry is the largest one measured.
            const int64_t largest = bySize.rbegin()->first;
            const Row& row = bySize.rbegin()->second;
            if (t.minPerSecond > 0) {
                std::printf("%-14s %lld: %.2fM/s (at least %.1fM/s) %s\n", t.family, static_cast<long long>(largest),
                            row.perSecond / 1e6, t.minPerSecond / 1e6,
                            row.perSecond >= t.minPerSecond ? "ok" : "MISSED");
            }
            // Growth needs a measured size at exactly this quotient: with 10000 and 50000 the
            // lookup is for 5000, and no growth line is printed.
            auto small = bySize.find(largest / 10);
            if (t.maxGrowth > 0 && small != bySize.end() && small->second.seconds > 0) {
                const double growth = row.seconds / small->second.seconds;
                std::printf("%-14s growth %lld -> %lld: %.2fx (at most %.0fx) %s\n", t.family,
                            static_cast<long long>(largest / 10), static_cast<long long>(largest), growth, t.maxGrowth,
                            growth <= t.maxGrowth ? "ok" : "MISSED");
            }
            if (t.peakWithinTwoImages && row.imageBytes > 0) {
                // What remains of the peak after two images: a 30 MiB peak with a 10 MiB image
                // leaves 10 MiB. It turns negative when the peak is below two images.
                const double constantMiB = (row.peakKiB * 1024.0 - 2 * row.imageBytes) / (1024.0 * 1024.0);
                std::printf("%-14s %lld: peak %.1f MiB = 2 x image (%.1f MiB) + %.1f MiB\n", t.family,
                            static_cast<long long>(largest), row.peakKiB / 1024.0, row.imageBytes / (1024.0 * 1024.0),
                            constantMiB);
            }
        }
    }

    // The compile's targets, per kernel form: 1,000 instructions in at most 5 ms, at most
    // 12 times that at 10,000, and the tool's compile of 10,000 within 16 MiB above a
    // run that only loads the library.
    void PrintCompileTargets() const {
        for (const char* form : {"straight", "ifelse", "loop"}) {
            const std::string family = std::string("compile_") + form;
            auto it = rows_.find(family);
            if (it == rows_.end()) continue;
            const auto& bySize = it->second;
            // The sizes are fixed here, so a --compile-sizes list without 1000 or 10000 drops the
            // lines that need them.
            auto small = bySize.find(1000), large = bySize.find(10000);
            if (small != bySize.end())
                std::printf("%-14s 1000: %.2f ms per kernel, %.0f ns per instruction (at most 5 ms) %s\n",
                            family.c_str(), small->second.seconds * 1e3, small->second.seconds * 1e9 / 1000,
                            small->second.seconds <= 5e-3 ? "ok" : "MISSED");
            if (small != bySize.end() && large != bySize.end() && small->second.seconds > 0) {
                const double growth = large->second.seconds / small->second.seconds;
                std::printf("%-14s growth 1000 -> 10000: %.2fx (at most 12x) %s\n", family.c_str(), growth,
                            growth <= 12 ? "ok" : "MISSED");
            }
            auto tool = rows_.find("tool_" + family);
            if (tool != rows_.end()) {
                // ToolCompile has already taken off the peak of a run that only loads the library,
                // so this figure is compared with the limit directly.
                auto peak = tool->second.find(10000);
                if (peak != tool->second.end())
                    std::printf("%-14s 10000: peak %.1f MiB above the loaded library (at most 16 MiB) %s\n",
                                family.c_str(), peak->second.peakKiB / 1024.0,
                                peak->second.peakKiB <= 16 * 1024 ? "ok" : "MISSED");
            }
        }
    }

    void PrintSummary() const {
        std::printf("\nsummary\n");
        std::printf("%-14s %10s %14s %12s %12s\n", "workload", "size", "per second", "peak MiB", "image MiB");
        std::vector<std::string> seen;
        // order_ holds a family once per recorded run, so repeats are skipped here. Walking rows_
        // instead would print the families alphabetically rather than in the order they ran.
        for (const std::string& family : order_) {
            bool done = false;
            for (const std::string& s : seen) done = done || s == family;
            if (done) continue;
            seen.push_back(family);
            const auto& bySize = rows_.at(family);
            for (const auto& [size, row] : bySize) {
                std::printf("%-14s %10lld %14.0f", family.c_str(), static_cast<long long>(size), row.perSecond);
                if (row.peakKiB > 0) {
                    std::printf(" %12.1f", row.peakKiB / 1024.0);
                } else {
                    std::printf(" %12s", "-");
                }
                if (row.imageBytes > 0) std::printf(" %12.1f", row.imageBytes / (1024.0 * 1024.0));
                std::printf("\n");
            }
            // Time growth from each size to the one ten times larger (10 is linear).
            for (const auto& [size, row] : bySize) {
                // Each size is paired with the one ten times larger, if measured: the default
                // sizes give 10000 -> 100000 and 100000 -> 1000000.
                auto big = bySize.find(size * 10);
                if (big == bySize.end() || row.seconds <= 0) continue;
                std::printf("%-14s growth %lld -> %lld: %.2fx\n", family.c_str(), static_cast<long long>(size),
                            static_cast<long long>(size * 10), big->second.seconds / row.seconds);
            }
        }
    }

private:
    // Family, then size, then the fastest run. ReportRuns fills this together with order_, so each
    // family named there has at least one row and the at() in PrintSummary finds it.
    std::map<std::string, std::map<int64_t, Row>> rows_;
    std::vector<std::string> order_;
};

} // namespace

const std::vector<int64_t>& Sizes() { return gSizes; }
const std::vector<int64_t>& CompileSizes() { return gCompileSizes; }
int64_t Sp2Iterations() { return gSp2Iterations; }

// The folder is made on the first call and the same path is returned from then on. If it cannot be
// made, files go straight into /tmp, a value main checks for before it deletes anything.
const std::string& WorkDir() {
    static const std::string dir = [] {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tevcl-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return dir;
}

// The result exists so that TEVCL_BENCH_REGISTER can initialize a static bool with it, which makes
// the call happen before main.
bool AddRegistrar(Registrar registrar) {
    Registrars().push_back(registrar);
    return true;
}

// Starts the launcher, which runs the tool and leaves its status and peak in the report file. The
// status stays -1 if the launcher cannot be started, fails, or leaves a report that does not
// parse. All runs share one report path, so calls must not overlap.
ToolRun RunTool(const std::vector<std::string>& args) {
    const std::string report = WorkDir() + "/peak.txt";
    std::vector<std::string> all = {TEVCL_PEAK_PATH, report, TEVCL_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `all`, which must not change or go away until the
    // spawn is done.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ToolRun run;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // The launcher exits with 0 only after writing its report, even when the tool itself
        // failed. Without this check a report left by an earlier run could be read as this one's.
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            if (FILE* f = std::fopen(report.c_str(), "r")) {
                if (std::fscanf(f, "%d %ld", &run.status, &run.peakKiB) != 2) run.status = -1;
                std::fclose(f);
            }
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

} // namespace tevcl_bench

int main(int argc, char** argv) {
    // Options not handled here, and the program name, go on to the benchmark library.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
            tevcl_bench::gSizes = tevcl_bench::ParseList(argv[i] + 8);
        } else if (std::strncmp(argv[i], "--compile-sizes=", 16) == 0) {
            tevcl_bench::gCompileSizes = tevcl_bench::ParseList(argv[i] + 16);
        } else if (std::strncmp(argv[i], "--sp2-iterations=", 17) == 0) {
            tevcl_bench::gSp2Iterations = std::strtoll(argv[i] + 17, nullptr, 10);
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    // The registrars run after the sizes are parsed, since they read them, and before the run,
    // which sees only what is registered by then.
    for (tevcl_bench::Registrar r : tevcl_bench::Registrars()) r();
    tevcl_bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    reporter.PrintTargets();
    reporter.PrintCompileTargets();
    benchmark::Shutdown();
    std::error_code ec;
    // The shared /tmp is spared when WorkDir had to fall back to it. The error code overload keeps
    // a failed removal from throwing.
    if (tevcl_bench::WorkDir() != "/tmp") std::filesystem::remove_all(tevcl_bench::WorkDir(), ec);
    return 0;
}
