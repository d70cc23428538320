#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when the
# machine lacks them: compilers, GoogleTest, the sanitizer and fuzzer
# runtimes, Google Benchmark (the benchmarks are linted in the test run),
# OpenSSL's libcrypto (signatures and digests) and minisign (the test of
# signatures between the two),
# the s390x cross compiler with its user-mode emulator, and the
# tools that check the formatting, the manual pages and the Debian package
# (lintian, and devscripts for hardening-check).
# Extra package names given as arguments are installed too.
set -euo pipefail

packages=(cmake make g++ clang libclang-rt-14-dev googletest libgtest-dev
          g++-s390x-linux-gnu qemu-user-static mandoc man-db dpkg-dev
          clang-format-14 clang-tidy-14 gcovr python3 python3-jsonschema
          nlohmann-json3-dev libbenchmark-dev libssl-dev minisign lintian devscripts "$@")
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

# libcrypto for the s390x cross build: Debian's libssl-dev:s390x, unpacked
# rather than installed (dpkg would want the host's libssl3 at the very same
# version), where cmake/toolchain-s390x.cmake looks for it.
s390x_openssl=/opt/zorv-s390x-openssl
if [ ! -f "$s390x_openssl/usr/lib/s390x-linux-gnu/libcrypto.a" ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if ! dpkg --print-foreign-architectures | grep -qx s390x; then
    $sudo dpkg --add-architecture s390x
    $sudo apt-get update
  fi
  download=$(mktemp -d)
  (cd "$download" && apt-get download libssl-dev:s390x)
  $sudo mkdir -p "$s390x_openssl"
  $sudo dpkg-deb -x "$download"/libssl-dev_*_s390x.deb "$s390x_openssl"
  rm -rf "$download"
fi
