#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one.
#   scripts/fuzz.sh [-t SECONDS] [-n RUNS] [TARGET...]
# Each target runs for SECONDS (default 60) or RUNS executions, starting from its seed
# corpus in fuzz/corpus/TARGET (never modified; new inputs go to build/fuzz/work/TARGET).
# Prints, per target, the executions, the coverage and the findings; exits 1 on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
runs=-1
while getopts "t:n:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    n) runs=$OPTARG ;;
    *) echo "usage: $0 [-t SECONDS] [-n RUNS] [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

jobs=$(nproc 2>/dev/null || echo 8)
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTEVCL_FUZZ=ON -DTEVCL_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/*_fuzzer.cpp; do t=$(basename "$f" _fuzzer.cpp); targets+=("$t"); done
fi

status=0
passed=0
failed=0
printf '%-12s %12s %8s %8s  %s\n' target executions cov corpus findings
# Absolute paths: the sp2 harness works inside a temporary folder of its own.
top=$(pwd)
for t in "${targets[@]}"; do
  work=$top/build/fuzz/work/$t
  artifacts=$top/build/fuzz/artifacts/$t/
  mkdir -p "$work" "$artifacts"
  log=$top/build/fuzz/$t.log
  # The text targets mutate with the IL words of the dictionary.
  dict=()
  case $t in compile | il_text) dict=(-dict="$top/fuzz/il.dict") ;; esac
  set +e
  "$top/build/fuzz/fuzz/fuzz_$t" "$work" "$top/fuzz/corpus/$t" "${dict[@]}" -max_total_time="$seconds" -runs="$runs" \
    -artifact_prefix="$artifacts" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 >"$log" 2>&1
  rc=$?
  set -e
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*' || echo 0)
  corpus=$(find "$work" -type f | wc -l)
  # slow-unit files are notices, not findings; crashes, leaks, timeouts and OOMs are.
  findings=$(find "$artifacts" -type f ! -name 'slow-unit-*' | wc -l)
  note="none"
  if [ "$rc" -ne 0 ] || [ "$findings" -gt 0 ]; then
    note="$findings in $artifacts (see $log)"
    status=1
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
  printf '%-12s %12s %8s %8s  %s\n' "$t" "${execs:-0}" "${cov:-0}" "$corpus" "$note"
done
echo "fuzz: $passed passed, $failed failed"
exit $status
