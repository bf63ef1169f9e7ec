#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks what lands there, and builds the C
# host example against the package twice: through pkg-config and through find_package.
#   install_test.sh BUILD_DIR SOURCE_DIR [EXTRA_C_FLAGS]
# EXTRA_C_FLAGS are flags the host must share with the library (the sanitizers of a test build).
set -euo pipefail
build=$1
source=$2
extra=${3:-}
prefix=$(mktemp -d /tmp/tevcl-install-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
lib=$(dirname "$(find "$prefix" -name 'libtevcl.so.1.2.1' -print -quit)")
[ -f "$lib/libtevcl.so.1.2.1" ] || fail "no libtevcl.so.1.2.1"
[ "$(readlink "$lib/libtevcl.so.1")" = libtevcl.so.1.2.1 ] || fail "libtevcl.so.1 is not a link to the library"
[ "$(readlink "$lib/libtevcl.so")" = libtevcl.so.1 ] || fail "libtevcl.so is not a link to libtevcl.so.1"
readelf -d "$lib/libtevcl.so.1.2.1" | grep -q 'Library soname: \[libtevcl.so.1\]' || fail "SONAME is not libtevcl.so.1"
[ -f "$prefix/include/tevcl.h" ] || fail "no include/tevcl.h"
[ -f "$lib/pkgconfig/tevcl.pc" ] || fail "no tevcl.pc"
[ -f "$lib/cmake/tevcl/tevclConfig.cmake" ] || fail "no CMake package"
paths=$(readelf -d "$prefix/bin/tevcl" | grep -E 'RUNPATH|RPATH' || true)
echo "$paths" | grep -q 'RUNPATH.*\[\$ORIGIN/\.\./lib\]' || fail "the tool's RUNPATH is not \$ORIGIN/../lib: $paths"
case "$paths" in *"$build"*) fail "the tool keeps a build-tree path: $paths" ;; esac
[ "$("$prefix/bin/tevcl" --version)" = "tevcl 1.2.1" ] || fail "the installed tool does not run"

cd "$prefix"
# pkg-config
export PKG_CONFIG_PATH=$lib/pkgconfig
read -r -a pc_cflags <<<"$(pkg-config --cflags tevcl)"
read -r -a pc_libs <<<"$(pkg-config --libs tevcl)"
read -r -a extra_flags <<<"$extra"
cc -std=c99 -Wall -Wextra -pedantic -Werror "${extra_flags[@]}" "${pc_cflags[@]}" "$source/examples/host.c" \
  -o host-pc "${pc_libs[@]}" "-Wl,-rpath,$lib"
./host-pc pc.img >/dev/null 2>host-pc.log || fail "the pkg-config host failed: $(cat host-pc.log)"

# CMake
mkdir proj
cat >proj/CMakeLists.txt <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(host C)
find_package(tevcl 1.2 REQUIRED)
add_executable(host "$source/examples/host.c")
set_target_properties(host PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_compile_options(host PRIVATE -Wall -Wextra -pedantic -Werror)
target_link_libraries(host PRIVATE tevcl::tevcl)
CMAKE
cmake -S proj -B proj/build -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$extra" \
  -DCMAKE_EXE_LINKER_FLAGS="$extra" >proj.log 2>&1 || fail "find_package(tevcl) failed: $(cat proj.log)"
cmake --build proj/build >>proj.log 2>&1 || fail "the CMake host does not build: $(cat proj.log)"
proj/build/host cmake.img >/dev/null 2>host-cmake.log || fail "the CMake host failed: $(cat host-cmake.log)"
cmp -s pc.img cmake.img || fail "the two hosts wrote different images"
echo "install test: package installed and used both ways"
