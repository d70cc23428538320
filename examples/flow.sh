#!/usr/bin/env bash
# The whole flow on the made-up sample firmware files of this folder:
# create three images, combine them into one image chain, dump the chain,
# verify it, and extract one image again.
# Usage: flow.sh BIN_DIR WORK_DIR   (BIN_DIR holds zorv-makeimage and
# zorv-checkimage; WORK_DIR receives the images)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$1" && pwd)
mkdir -p "$2"
cd "$2"
cp "$here/sample-u-boot.bin" "$here/sample-kelo-uImage" "$here/sample-rootfs.ubifs" .

show() { echo "\$ $*"; "$@"; }
show "$bin/zorv-makeimage" -t2 sample-u-boot.bin -v1.0.0.0R1 -iP1 -r0x23f00000
show "$bin/zorv-makeimage" -t4 sample-kelo-uImage -r0x22000000 -pimg64
show "$bin/zorv-makeimage" -t10 sample-rootfs.ubifs -v2.1.0.0B3 -pimg1024 -ptot4096
show "$bin/zorv-makeimage" -c sample-u-boot.rom sample-kelo-uImage.rom sample-rootfs.ubifs.rom sample.rom
echo "\$ $bin/zorv-makeimage -d sample.rom   (the zero byte of HeaderID shown as .)"
"$bin/zorv-makeimage" -d sample.rom | tr '\0' '.'
show "$bin/zorv-checkimage" sample.rom
show "$bin/zorv-checkimage" --extract 2 sample.rom kernel-again
show cmp kernel-again sample-kelo-uImage
echo "kernel-again is byte for byte sample-kelo-uImage"
