#!/usr/bin/env bash
# Times the streaming hashers (bench/digest_file.cpp, 256 KiB pieces)
# against `openssl dgst` on one file in /dev/shm, 1 GiB by default, in
# alternating rounds, and prints the median wall time of each with the
# ratio. The digests must agree. Needs the Release build with benchmarks:
#   bench/compare_digest.sh [BUILD-DIR [ROUNDS [MIB]]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
dir=${1:-build-release}
rounds=${2:-7}
mib=${3:-1024}
tool="$dir/bench/zorv_digest_file"
[ -x "$tool" ] || {
  echo "no $tool: configure with -DZORV_BUILD_BENCHMARKS=ON and build it"
  exit 1
}
file=$(mktemp /dev/shm/zorv-digest.XXXXXX)
trap 'rm -f "$file"' EXIT
head -c "$((mib << 20))" /dev/urandom >"$file"

for pair in "sha256 -sha256" "blake2b512 -blake2b512"; do
  # shellcheck disable=SC2086
  set -- $pair
  ours=$("$tool" "$1" "$file" 2>/dev/null | cut -d' ' -f1)
  theirs=$(openssl dgst "$2" -r "$file" | cut -d' ' -f1)
  [ "$ours" = "$theirs" ] || {
    echo "$1: digests differ: $ours against $theirs"
    exit 1
  }
  time_rounds "$rounds" "ours-$1" "$tool $1 $file" \
    "theirs-$1" "openssl dgst $2 $file"
  printf '%-11s %d MiB: hasher %.3f s, openssl dgst %.3f s, ratio %.3f\n' \
    "$1" "$mib" "${MEDIAN[ours-$1]}" "${MEDIAN[theirs-$1]}" \
    "$(ratio "ours-$1" "theirs-$1")"
done
