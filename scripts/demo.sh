#!/usr/bin/env bash
# Builds the tools and runs the whole flow on the sample firmware files in
# examples/: create three images, combine them, dump the chain, verify it,
# extract one image again. Works in build/demo; the repository's files stay
# as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)"
rm -rf build/demo
examples/flow.sh build build/demo
