#!/usr/bin/env bash
# Builds the tool and every test with warnings as errors, once with g++ and
# once with clang++, and runs the whole suite on each build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
for compiler in g++ clang++; do
  dir="build-test-${compiler%++}"
  echo "== ${compiler}: build and test in ${dir}"
  cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Release \
    -DZORV_WERROR=ON >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs"
done
