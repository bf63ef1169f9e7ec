// tevclCompile on the generator's kernels: straight-line code, nested if/else and nested
// loops of N arithmetic instructions for SOL2, in this process (time per kernel and per
// instruction) and as the command-line tool compiles once (peak memory of that child less
// the peak of a child that only loads the library).
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "bench/Bench.h"
#include "include/tevcl.h"
#include "tools/kernelgen/KernelGen.h"

namespace tevcl_bench {

namespace {

using tevcl::kernelgen::Form;

constexpr uint32_t kTarget = 7; // SOL2

struct Kernel {
    std::string text;
    std::string path;
};

const Kernel& Get(Form form, int64_t size) {
    static std::map<std::pair<Form, int64_t>, Kernel> cache;
    const auto key = std::make_pair(form, size);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    Kernel& k = cache[key];
    tevcl::kernelgen::Kernel generated;
    if (!tevcl::kernelgen::Generate(form, static_cast<uint32_t>(size), &generated)) {
        std::fprintf(stderr, "bench: no %s kernel of %lld instructions\n", tevcl::kernelgen::FormName(form),
                     static_cast<long long>(size));
        std::exit(1);
    }
    k.text = std::move(generated.text);
    k.path = WorkDir() + "/kernel-" + tevcl::kernelgen::FormName(form) + "-" + std::to_string(size) + ".il";
    if (FILE* f = std::fopen(k.path.c_str(), "wb")) {
        std::fwrite(k.text.data(), 1, k.text.size(), f);
        std::fclose(f);
    }
    return k;
}

void Compile(benchmark::State& state, Form form) {
    const Kernel& k = Get(form, state.range(0));
    for (auto _ : state) {
        void* image = nullptr;
        const tevclResult r = tevclCompile(&image, TEVCL_LANGUAGE_IL_TEXT, k.text.c_str(), kTarget);
        if (r != TEVCL_OK && r != TEVCL_WARNING) {
            state.SkipWithError(("the kernel does not compile: " + std::string(tevclGetErrorString())).c_str());
            break;
        }
        tevclFreeImage(image);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The tool compiles the kernel once; its peak less that of a run that only loads the
// library (--version) is what the compile itself took.
void ToolCompile(benchmark::State& state, Form form) {
    const Kernel& k = Get(form, state.range(0));
    const std::string out = WorkDir() + "/compiled.img";
    long peak = 0;
    long base = 0;
    for (auto _ : state) {
        const ToolRun run = RunTool({"compile", "-t", std::to_string(kTarget), "-o", out, k.path});
        if (run.status != 0) {
            state.SkipWithError("tevcl compile failed");
            break;
        }
        const ToolRun idle = RunTool({"--version"});
        if (run.peakKiB > peak) peak = run.peakKiB;
        if (idle.peakKiB > base) base = idle.peakKiB;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["peak_KiB"] = static_cast<double>(peak > base ? peak - base : 0);
}

void Register() {
    static const std::pair<const char*, Form> kForms[] = {
        {"straight", Form::StraightLine}, {"ifelse", Form::IfElse}, {"loop", Form::Loop}};
    for (int64_t size : CompileSizes())
        for (const auto& [name, form] : kForms) {
            const Form f = form;
            benchmark::RegisterBenchmark((std::string("compile_") + name).c_str(),
                                         [f](benchmark::State& s) { Compile(s, f); })
                ->Arg(size)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((std::string("tool_compile_") + name).c_str(),
                                         [f](benchmark::State& s) { ToolCompile(s, f); })
                ->Arg(size)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(1);
        }
}
TEVCL_BENCH_REGISTER(Register);

} // namespace

} // namespace tevcl_bench
