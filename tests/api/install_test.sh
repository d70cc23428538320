#!/usr/bin/env bash
# The installed C interface, as a program outside the project uses it:
# installs BUILD into a temporary prefix, builds tests/api/c_client.c
# against it through pkg-config and through find_package(zorv), runs both
# (their document is zorv-checkimage --json's), and checks that the library
# exports zorv_* alone and that the program needs no C++ symbol.
# A sanitized build's program links the sanitizers' C++ runtime, and with
# it libstdc++ (LIBS); only a program without LIBS is held to need no C++.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR CC [CFLAGS [LIBS]]
set -euo pipefail
source=$1 build=$2 cc=$3 cflags=${4:-} libs=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $1"; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
lib=$(dirname "$(find "$prefix" -name libzorv.so.0 | head -n 1)")
[ -n "$lib" ] || fail "libzorv.so.0 installed"
[ -L "$lib/libzorv.so" ] || fail "the libzorv.so link installed"
for header in zorv.h zorv_check.h zorv_make.h; do
  [ -f "$prefix/include/zorv/$header" ] || fail "$header installed"
done
[ "$(readelf -d "$lib/libzorv.so.0" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')" = libzorv.so.0 ] ||
  fail "the SONAME is libzorv.so.0"

# Only the interface is exported (and the version node the script names).
others=$(nm -D --defined-only "$lib/libzorv.so.0" | awk '{print $3}' |
  grep -v -e '^zorv_' -e '^ZORV_0$' || true)
[ -z "$others" ] || fail "symbols other than zorv_* exported: $others"

image=$work/fw.rom
head -c 3000 /dev/zero | tr '\0' 'x' >"$work/fw.bin"
"$build/zorv-makeimage" -t2 "$work/fw.bin" >/dev/null
"$build/zorv-checkimage" --json "$image" >"$work/expected"
printf 'finds: 1\ntrouble: %s (errno 2, offset -1)\nversion %s, interface 1\n' \
  "cannot open 'no such file': No such file or directory" \
  "$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")" \
  >>"$work/expected"

# shellcheck disable=SC2046,SC2086
PKG_CONFIG_PATH=$lib/pkgconfig \
  "$cc" $cflags "$source/tests/api/c_client.c" -o "$work/pkg_client" \
  $(PKG_CONFIG_PATH=$lib/pkgconfig pkg-config --cflags --libs zorv) $libs ||
  fail "cc c_client.c \$(pkg-config --cflags --libs zorv)"
LD_LIBRARY_PATH=$lib "$work/pkg_client" "$image" >"$work/pkg.out" ||
  fail "the pkg-config program runs"
cmp "$work/expected" "$work/pkg.out" || fail "the pkg-config program's output"
if [ -z "$libs" ] && readelf -d "$work/pkg_client" | grep -q 'NEEDED.*libstdc++'; then
  fail "the C program needs libstdc++"
fi

cmake -S "$source/tests/api/client" -B "$work/client" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$libs" >/dev/null ||
  fail "find_package(zorv) configures"
cmake --build "$work/client" >/dev/null || fail "the find_package program builds"
LD_LIBRARY_PATH=$lib "$work/client/c_client" "$image" >"$work/cmake.out" ||
  fail "the find_package program runs"
cmp "$work/expected" "$work/cmake.out" || fail "the find_package program's output"
echo "ok: installed, exports zorv_* alone, C programs built by pkg-config and find_package"
