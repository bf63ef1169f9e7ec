#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test;
# then the tests that only an optimised build runs in reasonable time (the largest kernels with
# control flow, compiled and run on the emulator), in a Release build of the pipeline's tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 8)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTEVCL_SANITIZE=ON
cmake --build build/test -j "$jobs"
ctest --test-dir build/test -j "$jobs" --output-on-failure --no-tests=error
cmake -S . -B build/release-test -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release-test -j "$jobs" --target sc_pipeline_tests
build/release-test/tests/sc/pipeline/sc_pipeline_tests --gtest_filter='CompileEndToEnd.TenThousand*'
