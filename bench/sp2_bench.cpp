// The sp2 interpreter on a scalar loop: one statement of arithmetic per iteration.
#include <string>

#include "bench/Bench.h"
#include "sp2/Sp2Run.h"

namespace tevcl_bench {

namespace {

void Sp2Loop(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::string source =
        "var s = 0\nvar i = 0\nwhile i < " + std::to_string(n) + "\n  s = s + (i & 1023)\n  i = i + 1\nend\nprint s\n";
    // The sum of i & 1023 over the iterations, as the program prints it.
    int64_t expected = 0;
    for (int64_t i = 0; i < n; ++i) expected += i & 1023;
    for (auto _ : state) {
        tevcl::sp2::Sp2StringSink sink;
        const tevcl::sp2::Sp2RunResult r = tevcl::sp2::sp2_run_source(source, "loop.sp2", {}, sink);
        if (r.code != 0 || sink.stdoutText != std::to_string(expected) + " \n") {
            state.SkipWithError((r.errorText + sink.stdoutText).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void Register() {
    benchmark::RegisterBenchmark("sp2_loop", Sp2Loop)->Arg(Sp2Iterations())->Unit(benchmark::kMillisecond);
}
TEVCL_BENCH_REGISTER(Register);

} // namespace

} // namespace tevcl_bench
