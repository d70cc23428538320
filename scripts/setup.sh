#!/usr/bin/env bash
# Installs the Debian packages that one job needs, when the machine lacks
# them. The first argument names the group:
#   build   building the two programs: g++, CMake, make, pkg-config,
#           nlohmann-json, OpenSSL's libcrypto (digests, signing) and
#           libsodium (minisign's key checksum, scrypt and verification)
#           (what scripts/demo.sh and the README's "Installing" need)
#   test    the default: build, and every tool scripts/test.sh runs:
#           clang with its sanitizer and fuzzer runtimes, GoogleTest, Google
#           Benchmark (the benchmarks are linted), the s390x cross compiler
#           with its user-mode emulator and libcrypto and libsodium for it,
#           minisign (the
#           test of signatures between the two), gcovr, python3 with
#           jsonschema, cffi (the Python module's binding to the C
#           library) and pytest (its tests), and
#           the tools that check the formatting, the manual pages and the
#           Debian package (lintian, and devscripts for hardening-check)
#   bench   build, and Google Benchmark, GNU time and python3 for
#           bench/compare.sh
# Further arguments are package names installed too. Without a group name
# every argument is a package name and the group is test.
set -euo pipefail

build=(g++ make cmake pkg-config nlohmann-json3-dev libssl-dev libsodium-dev)
group="test"
case "${1:-}" in
  build | test | bench)
    group=$1
    shift
    ;;
esac
case "$group" in
  build) packages=("${build[@]}") ;;
  test)
    packages=("${build[@]}" clang libclang-rt-14-dev googletest libgtest-dev
              g++-s390x-linux-gnu qemu-user-static mandoc man-db dpkg-dev
              clang-format-14 clang-tidy-14 gcovr python3 python3-jsonschema
              python3-cffi python3-pytest libbenchmark-dev minisign lintian devscripts librsvg2-bin)
    ;;
  bench) packages=("${build[@]}" libbenchmark-dev time python3) ;;
esac
packages+=("$@")

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if ((${#missing[@]} > 0)); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# libcrypto and libsodium for the s390x cross build: Debian's
# libssl-dev:s390x and libsodium-dev:s390x (which holds the static
# libsodium.a), unpacked rather than installed (dpkg would want the host's
# libssl3 and libsodium23 at the very same version), where
# cmake/toolchain-s390x.cmake looks for them.
# unpack_s390x PACKAGE FOLDER FILE: unpacks PACKAGE:s390x into FOLDER unless
# FOLDER/FILE is there already.
unpack_s390x() {
  local package=$1 folder=$2 file=$3
  if [ -f "$folder/$file" ]; then return; fi
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if ! dpkg --print-foreign-architectures | grep -qx s390x; then
    $sudo dpkg --add-architecture s390x
    $sudo apt-get update
  fi
  local download
  download=$(mktemp -d)
  (cd "$download" && apt-get download "$package:s390x")
  $sudo mkdir -p "$folder"
  $sudo dpkg-deb -x "$download/${package}"_*_s390x.deb "$folder"
  rm -rf "$download"
}
if [ "$group" = test ]; then
  unpack_s390x libssl-dev /opt/zorv-s390x-openssl usr/lib/s390x-linux-gnu/libcrypto.a
  unpack_s390x libsodium-dev /opt/zorv-s390x-sodium usr/lib/s390x-linux-gnu/libsodium.a
fi
