// Shared by the benchmark's workloads: the sizes asked for on the command line, and a
// registry so that each workload source adds its benchmarks once the sizes are known.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tevcl_bench {

// Instruction counts for the listing workloads (--sizes=10000,100000,1000000).
const std::vector<int64_t>& Sizes();
// Arithmetic instructions of the compile workloads' kernels (--compile-sizes=100,1000,10000).
const std::vector<int64_t>& CompileSizes();
// Iterations of the sp2 loop (--sp2-iterations=1000000).
int64_t Sp2Iterations();
// A folder for the files the workloads write (removed at exit).
const std::string& WorkDir();

using Registrar = void (*)();
bool AddRegistrar(Registrar registrar);

// Peak resident memory of a child process running the command-line tool, in KiB, and its
// exit status; the command's standard output goes to /dev/null.
struct ToolRun {
    int status = -1;
    long peakKiB = 0;
};
ToolRun RunTool(const std::vector<std::string>& args);

} // namespace tevcl_bench

// Registers a function that adds a source's benchmarks.
#define TEVCL_BENCH_REGISTER(fn) static const bool fn##_registered = ::tevcl_bench::AddRegistrar(&fn)
