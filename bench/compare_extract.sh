#!/usr/bin/env bash
# Times zorv-checkimage --key --extract of one image of 1 GiB in /dev/shm
# (signed by the test-only key pair of examples/) into a new name against
# what it replaces: --key, then `cp` of the contents; in alternating
# rounds, with the medians of each and their ratio.
#   bench/compare_extract.sh [BUILD-DIR [ROUNDS [MIB]]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
source_dir=$(pwd)
dir=$(cd "${1:-build-release}" && pwd)
rounds=${2:-5}
mib=${3:-1024}
work=$(mktemp -d /dev/shm/zorv-extract.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c "$((mib << 20))" /dev/urandom >contents.bin
"$dir/zorv-makeimage" -t4 contents.bin >/dev/null
cp "$source_dir/examples/test-only-signing.key" "$source_dir/examples/test-only-signing.pub" .
"$dir/zorv-checkimage" --quiet --sign test-only-signing.key contents.rom
# Each round writes a new name, as the first would.
cat >extract.sh <<END
rm -f out.bin
"$dir/zorv-checkimage" --quiet --key test-only-signing.pub --extract 1 contents.rom out.bin
END
cat >key-cp.sh <<END
rm -f out.bin
"$dir/zorv-checkimage" --key test-only-signing.pub contents.rom && cp contents.bin out.bin
END
time_rounds "$rounds" extract "sh extract.sh" key-cp "sh key-cp.sh"
sh extract.sh && cmp -s out.bin contents.bin || { echo "out.bin differs from the contents"; exit 1; }
for name in extract key-cp; do
  printf '%-8s %.3f s  (%s)\n' "$name" "${MEDIAN[$name]}" "${TIMES[$name]}"
done
echo "--key --extract / --key + cp: $(ratio extract key-cp) (at most 1.3)"
