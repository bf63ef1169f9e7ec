#!/usr/bin/env bash
# Builds the benchmark in a Release configuration of its own (build/bench, apart from the
# test build) and runs it: the listing assembler, the disassembler and the tool on
# generated listings of 10k, 100k and 1M instructions, the sp2 interpreter on a loop
# of 1e6 iterations, and the compile of generated kernels (straight-line, nested if/else,
# nested loops) of 100, 1,000 and 10,000 instructions for SOL2. Ends with a summary:
# instructions per second, peak memory of the tool's runs, the growth from each size to
# the next, and the targets.
#   scripts/bench.sh [--quick] [-- BENCHMARK_FLAGS...]
# --quick builds and runs one tiny size once (what CI does). Flags after "--" go to the
# benchmark program (for example --benchmark_filter=disasm).
# Every workload is a source in bench/ listed in bench/CMakeLists.txt; this script runs
# them all with the sizes below.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=10000,100000,1000000
compile=100,1000,10000
sp2=1000000
flags=(--benchmark_repetitions=3 --benchmark_color=false)
while [ $# -gt 0 ]; do
  case $1 in
    --quick) sizes=1000; sp2=1000; compile=100; flags=(--benchmark_min_time=0.01 --benchmark_color=false) ;;
    --) shift; flags+=("$@"); break ;;
    *) echo "usage: $0 [--quick] [-- BENCHMARK_FLAGS...]" >&2; exit 2 ;;
  esac
  shift
done

jobs=$(nproc 2>/dev/null || echo 8)
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEVCL_TESTS=OFF -DTEVCL_BENCH=ON >/dev/null
cmake --build build/bench -j "$jobs" --target tevcl_bench
build/bench/bench/tevcl_bench --sizes="$sizes" --compile-sizes="$compile" --sp2-iterations="$sp2" "${flags[@]}"
