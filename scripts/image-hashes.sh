#!/usr/bin/env bash
# Compiles the generator's kernels and every IL fixture for the eight targets and prints,
# one line per compile, the kernel, the target, the tool's exit code and the hashes of the
# image and of the tool's messages. Two builds that print the same lines compile the same
# bytes, which is what a change meant only to make the compiler faster must keep.
#   scripts/image-hashes.sh BUILD_DIR [--big]
# BUILD_DIR holds tools/cli/tevcl and tools/kernelgen/tevcl-kernelgen (any configuration).
# --big adds the if/else and loop kernels of 10,000 instructions (slow) for SOL2 only.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: $0 BUILD_DIR [--big]}"
big="${2:-}"
tool="$build/tools/cli/tevcl"
gen="$build/tools/kernelgen/tevcl-kernelgen"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

kernels=()
for form in straight ifelse loop; do
  for n in 100 1000 10000; do
    if [ "$form" != straight ] && [ "$n" = 10000 ] && [ "$big" != --big ]; then continue; fi
    "$gen" "$form" "$n" -o "$work/$form-$n.il"
    kernels+=("$work/$form-$n.il")
  done
done
while IFS= read -r -d '' f; do kernels+=("$f"); done < <(
  find "$root/tests/fixtures" "$root/fuzz/corpus/compile" "$root/examples" -name '*.il' -print0 | sort -z)

for k in "${kernels[@]}"; do
  name="${k#"$work/"}"
  name="${name#"$root/"}"
  targets="0 1 2 3 4 5 6 7"
  case "$name" in ifelse-10000.il | loop-10000.il) targets=7 ;; esac
  for t in $targets; do
    rm -f "$work/out.img"
    rc=0
    "$tool" compile -t "$t" -o "$work/out.img" "$k" >"$work/msg" 2>&1 || rc=$?
    img=none
    [ -f "$work/out.img" ] && img="$(sha256sum <"$work/out.img" | cut -c1-16)"
    # Messages name their input by its path: without the fresh directory of the generated
    # kernels and without the checkout's own root, so two checkouts print the same lines.
    msg="$(sed -e "s|$work/||g" -e "s|$root/||g" "$work/msg" | sha256sum | cut -c1-16)"
    echo "$name $t rc=$rc img=$img msg=$msg"
  done
done
