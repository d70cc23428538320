#!/usr/bin/env bash
# Builds the two programs and runs the whole flow on the sample firmware
# files in examples/: create three images, combine them, dump the chain,
# verify it, extract one image again. Installs only what the build needs
# (scripts/setup.sh build) and builds no tests. Builds in build-demo and
# works in build-demo/demo; the repository's files stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build

cmake -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_TESTS=OFF >/dev/null
cmake --build build-demo -j"$(nproc)" --target zorv-makeimage zorv-checkimage
rm -rf build-demo/demo
examples/flow.sh build-demo build-demo/demo
