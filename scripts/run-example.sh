#!/usr/bin/env bash
# Builds the Release library and command-line tool, then runs the main job on the bundled
# examples: compile the IL kernel examples/pixel-kernel.il for SOL2 and print the listing of
# its image; then link the IL encoding of a pixel program with its machine code and print
# the listing of the linked image.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 8)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEVCL_TESTS=OFF
cmake --build build/release -j "$jobs"
tevcl=build/release/tools/cli/tevcl
"$tevcl" --version
"$tevcl" compile -t SOL2 -o build/pixel-kernel.img examples/pixel-kernel.il
echo "compiled examples/pixel-kernel.il for SOL2 into build/pixel-kernel.img"
"$tevcl" disasm build/pixel-kernel.img
"$tevcl" link -o build/linked.img examples/pixel-il.img examples/pixel-tam0.img
echo "linked examples/pixel-il.img and examples/pixel-tam0.img into build/linked.img"
"$tevcl" disasm build/linked.img
