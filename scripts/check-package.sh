#!/usr/bin/env bash
# Checks what the project ships, from a configured and built build folder:
# the manual pages (mandoc lint, man rendering), the files `cmake --install`
# puts in place, and the Debian package made by `cpack -G DEB`: its file
# list, fields, changelog, what lintian says of it, the hardening of its
# programs, that they work once extracted, and that a second build from the
# same commit packs to the same bytes.
# With the C library (ZORV_SHARED_LIBRARY, the default) the library and its
# development files are two more packages, libzorv0 and libzorv-dev, held
# to the same checks.
# Usage: check-package.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { echo "FAIL: $1"; echo "package: $passed passed, 1 failed"; exit 1; }
# cache VARIABLE: its value in the build folder's CMakeCache.txt.
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }

version=$(cache CMAKE_PROJECT_VERSION)
[ -n "$version" ] || fail "the project version in $build/CMakeCache.txt"
for page in "$build"/man/*.1; do
  grep -q "^\.TH .*\"zorv-makeimage $version\"" "$page" || fail "$page names version $version"
  mandoc -Tlint -Wwarning "$page" || fail "mandoc -Tlint $page"
  rendered=$(MANWIDTH=80 man -l "$page" 2>"$work/man.err")
  [ -s "$work/man.err" ] && { cat "$work/man.err"; fail "man -l $page warns"; }
  grep -q '^NAME' <<<"$rendered" || fail "man -l $page renders no NAME"
  pass "$page lints and renders"
done

# The files `cmake --install` puts under its prefix, one a line, sorted: a
# newly installed file is one more line here. The package holds the same
# files under usr/, its manual pages compressed, and the files Debian asks
# for (debian_only).
expected='bin/zorv-checkimage
bin/zorv-makeimage
share/bash-completion/completions/zorv-checkimage
share/bash-completion/completions/zorv-makeimage
share/man/man1/zorv-checkimage.1
share/man/man1/zorv-makeimage.1
share/zorv-makeimage/zorv-checkimage-report.schema.json'
library=$(cache ZORV_SHARED_LIBRARY)
libdir=$(cache ZORV_LIBDIR)
# The library's package, and its development package: the files each holds.
library_files="$libdir/libzorv.so.0
$libdir/libzorv.so.$version"
development_files="include/zorv/zorv.h
include/zorv/zorv_check.h
include/zorv/zorv_make.h
$libdir/cmake/zorv/zorvConfig.cmake
$libdir/cmake/zorv/zorvConfigVersion.cmake
$libdir/cmake/zorv/zorvTargets-release.cmake
$libdir/cmake/zorv/zorvTargets.cmake
$libdir/libzorv.so
$libdir/pkgconfig/zorv.pc"
installed_expected=$expected
if [ "$library" = ON ]; then
  installed_expected=$(printf '%s\n%s\n%s\n' "$expected" "$library_files" \
    "$development_files" | sort)
fi
cmake --install "$build" --prefix "$work/prefix" >/dev/null
installed=$(cd "$work/prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$installed" = "$installed_expected" ] || { echo "$installed"; fail "cmake --install file list"; }
pass "cmake --install installs exactly the programs' seven files and the library's"
grep -qF ".IR $work/prefix/share/zorv-makeimage/zorv-checkimage-report.schema.json ," \
  "$work/prefix/share/man/man1/zorv-checkimage.1" || fail "the installed manual names the installed schema"
pass "the installed manual names the schema under the install's prefix"

debian_only='share/doc/zorv-makeimage/changelog.gz
share/doc/zorv-makeimage/copyright'
expected_package=$( (sed 's|^share/man/man[1-9]/.*|&.gz|' <<<"$expected"; echo "$debian_only") | sort)

# pack BUILD_DIR: makes the packages there and prints the programs'
# package's path. The umask is Debian's usual one: CPack gives the members
# of the .deb archive the modes of its scratch files.
pack() {
  rm -f "$1"/*.deb
  (umask 0022 && cd "$1" && cpack -G DEB >/dev/null)
  ls "$1"/zorv-makeimage_*.deb
}
deb=$(pack "$build")
# Each package, with the files it holds beside its changelog and copyright.
packages=("$deb")
if [ "$library" = ON ]; then
  for name in libzorv0 libzorv-dev; do
    package=$(ls "$build/${name}_"*.deb)
    case $name in
      libzorv0) files=$library_files ;;
      *) files=$development_files ;;
    esac
    held=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $(($1 ~ /^l/) ? NF - 2 : NF)}' |
      sed 's|^\./usr/||' | sort)
    wanted=$( (echo "$files"; printf 'share/doc/%s/changelog.gz\nshare/doc/%s/copyright\n' "$name" "$name") | sort)
    [ "$held" = "$wanted" ] || { echo "$held"; fail "$name's file list"; }
    packages+=("$package")
  done
  dpkg-deb -f "$build"/libzorv-dev_*.deb Depends | grep -qx "libzorv0 (= $version)" ||
    fail "libzorv-dev depends on libzorv0 of its version"
  dpkg-deb -f "$build"/libzorv0_*.deb Depends | grep -q 'libc6' || fail "libzorv0's dependencies"
  # The symbols file names what the library exports, no more, no less.
  dpkg-deb -e "$build"/libzorv0_*.deb "$work/control"
  exported=$(nm -D --defined-only "$build/libzorv.so.$version" |
    awk '{sub(/@@.*/, "", $3); print $3 "@ZORV_0"}' | sort)
  listed=$(sed -n 's/^ \([^ ]*\) .*/\1/p' "$work/control/symbols" | sort)
  [ "$exported" = "$listed" ] || { diff <(echo "$exported") <(echo "$listed"); fail "libzorv0's symbols file"; }
  pass "libzorv0 and libzorv-dev hold the library and its development files, their symbols and dependencies"
fi
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | sort)
[ "$contents" = "$expected_package" ] || { echo "$contents"; fail "package file list"; }
pass "the package holds the installed files, its manual pages compressed, changelog and copyright"
for field in Package:zorv-makeimage Section:devel "Version:$version"; do
  [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] || fail "package field $field"
done
dpkg-deb -f "$deb" Maintainer | grep -q '@' || fail "package maintainer"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "package dependencies"
# The programs are linked with the static libraries, not with libzorv0.
dpkg-deb -f "$deb" Depends | grep -q 'libzorv' && fail "the programs' package depends on the library"
dpkg-deb -f "$deb" Description | sed -n 2p | grep -q . || fail "long description"
pass "the package's fields"

dpkg-deb -x "$deb" "$work/root"
changelog_version=$(zcat "$work/root/usr/share/doc/zorv-makeimage/changelog.gz" \
  | dpkg-parsechangelog -l - -S Version) || fail "the package's changelog parses"
[ "$changelog_version" = "$version" ] \
  || fail "the changelog's newest entry is $changelog_version, the package $version"
pass "the package's changelog parses, its newest entry $version"
zcat "$work/root/usr/share/man/man1/zorv-checkimage.1.gz" \
  | grep -qF ".IR /usr/share/zorv-makeimage/zorv-checkimage-report.schema.json ," \
  || fail "the package's manual names the schema under /usr"
pass "the package's manual names the schema under /usr"

# lintian prints one line a tag, even for the pedantic and informational
# ones asked for here: any line fails. (It warns on standard error when run
# as root; that is shown only on failure.)
for package in "${packages[@]}"; do
  if ! lintian -I --pedantic "$package" >"$work/lintian.out" 2>"$work/lintian.err" \
      || [ -s "$work/lintian.out" ]; then
    cat "$work/lintian.out" "$work/lintian.err"
    fail "lintian -I --pedantic $package"
  fi
done
pass "lintian -I --pedantic finds nothing in ${#packages[@]} packages"

# PIE, stack protector, fortified functions, RELRO and immediate binding.
# Control-flow protection is not asked for: Debian 12's C start files
# (Scrt1.o, crti.o) carry no IBT/SHSTK marking, so no program linked
# against them has it, and its dpkg-buildflags does not give the flag.
bin="$work/root/usr/bin"
hardening-check --quiet --nocfprotection "$bin/zorv-makeimage" "$bin/zorv-checkimage" \
  || fail "hardening-check on the packaged programs"
pass "hardening-check passes on both packaged programs"

cp examples/sample-u-boot.bin "$work/"
(cd "$work" && "$bin/zorv-makeimage" -t2 sample-u-boot.bin -v1.0.0.0R1 >/dev/null \
  && "$bin/zorv-makeimage" -d sample-u-boot.rom >/dev/null \
  && "$bin/zorv-checkimage" -q sample-u-boot.rom) || fail "the extracted programs run"
pass "the extracted programs make, dump and check an image"

# A second build of the same sources in another folder, with the same
# compiler, build type and options, packs to the same bytes; the files carry
# the last commit's time (or the caller's SOURCE_DATE_EPOCH).
cmake -S . -B "$work/again" -DZORV_BUILD_TESTS=OFF \
  -DCMAKE_CXX_COMPILER="$(cache CMAKE_CXX_COMPILER)" \
  -DCMAKE_BUILD_TYPE="$(cache CMAKE_BUILD_TYPE)" \
  -DZORV_HARDEN="$(cache ZORV_HARDEN)" -DZORV_WERROR="$(cache ZORV_WERROR)" >/dev/null
cmake --build "$work/again" -j"$(nproc)" >/dev/null
pack "$work/again" >/dev/null
for package in "${packages[@]}"; do
  cmp "$package" "$work/again/$(basename "$package")" ||
    fail "two builds of one commit pack to the same bytes"
done
epoch=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
times=$(dpkg-deb --fsys-tarfile "$deb" | tar -t -v --full-time --utc | awk '{print $4 " " $5}' | sort -u)
[ "$times" = "$(date -u -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" ] \
  || { echo "$times"; fail "the package's file times are the last commit's"; }
pass "a second build packs to the same bytes, with the last commit's file times"
echo "package: $passed passed, 0 failed"
