#!/usr/bin/env bash
# Checks what the project ships, from a configured and built build folder:
# the manual pages (mandoc lint, man rendering), the files `cmake --install`
# puts in place, and the Debian package made by `cpack -G DEB` (its fields,
# its file list, and that its programs work once extracted).
# Usage: check-package.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
pass() { passed=$((passed + 1)); echo "ok: $1"; }
fail() { echo "FAIL: $1"; echo "package: $passed passed, 1 failed"; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "the project version in $build/CMakeCache.txt"
for page in "$build"/man/*.1; do
  grep -q "^\.TH .*\"zorv-makeimage $version\"" "$page" || fail "$page names version $version"
  mandoc -Tlint -Wwarning "$page" || fail "mandoc -Tlint $page"
  rendered=$(MANWIDTH=80 man -l "$page" 2>"$work/man.err")
  [ -s "$work/man.err" ] && { cat "$work/man.err"; fail "man -l $page warns"; }
  grep -q '^NAME' <<<"$rendered" || fail "man -l $page renders no NAME"
  pass "$page lints and renders"
done

expected='bin/zorv-checkimage
bin/zorv-makeimage
share/bash-completion/completions/zorv-checkimage
share/bash-completion/completions/zorv-makeimage
share/man/man1/zorv-checkimage.1
share/man/man1/zorv-makeimage.1
share/zorv-makeimage/zorv-checkimage-report.schema.json'
cmake --install "$build" --prefix "$work/prefix" >/dev/null
installed=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$installed" = "$expected" ] || { echo "$installed"; fail "cmake --install file list"; }
pass "cmake --install installs exactly the seven files"

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/zorv-makeimage_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | sort)
[ "$contents" = "$expected" ] || { echo "$contents"; fail "package file list"; }
pass "the package holds exactly the installed files"
for field in Package:zorv-makeimage Section:devel "Version:$version"; do
  [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] || fail "package field $field"
done
dpkg-deb -f "$deb" Maintainer | grep -q '@' || fail "package maintainer"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "package dependencies"
dpkg-deb -f "$deb" Description | sed -n 2p | grep -q . || fail "long description"
pass "the package's fields"

dpkg-deb -x "$deb" "$work/root"
bin="$work/root/usr/bin"
cp examples/sample-u-boot.bin "$work/"
(cd "$work" && "$bin/zorv-makeimage" -t2 sample-u-boot.bin -v1.0.0.0R1 >/dev/null \
  && "$bin/zorv-makeimage" -d sample-u-boot.rom >/dev/null \
  && "$bin/zorv-checkimage" -q sample-u-boot.rom) || fail "the extracted programs run"
pass "the extracted programs make, dump and check an image"
echo "package: $passed passed, 0 failed"
