#!/usr/bin/env bash
# Builds the tool and packs the sample boot loader in examples/ into an
# image, then dumps its header. Works in build/demo; the repository's files
# stay as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)"

mkdir -p build/demo
cp examples/sample-u-boot.bin build/demo/
cd build/demo
echo "\$ zorv-makeimage -t2 sample-u-boot.bin -v1.0.0.0R1 -iP1 -r0x23f00000"
../zorv-makeimage -t2 sample-u-boot.bin -v1.0.0.0R1 -iP1 -r0x23f00000
echo "\$ zorv-makeimage -d sample-u-boot.rom"
../zorv-makeimage -d sample-u-boot.rom | tr '\0' '.'
