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
