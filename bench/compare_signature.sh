#!/usr/bin/env bash
# Times zorv-checkimage on a chain of three 342 MiB images (1 GiB) in
# /dev/shm: the check alone, with --key (signed by the test-only key pair of
# examples/) and with --digest, against `openssl dgst -blake2b512` and
# `-sha256` on the same file and `minisign -V` (when installed), in
# alternating rounds; prints the median wall time of each and the ratios.
#   bench/compare_signature.sh [BUILD-DIR [ROUNDS [MIB-PER-IMAGE]]]
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
dir=$(cd "${1:-build-release}" && pwd)
rounds=${2:-5}
mib=${3:-342}
work=$(mktemp -d /dev/shm/zorv-signature.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
parts=()
for i in 1 2 3; do
  head -c "$((mib << 20))" /dev/urandom >"part$i.bin"
  "$dir/zorv-makeimage" -t4 "part$i.bin" >/dev/null
  rm "part$i.bin"
  parts+=("part$i.rom")
done
"$dir/zorv-makeimage" -c "${parts[@]}" chain.rom >/dev/null
rm "${parts[@]}"
cp "$source_dir/examples/test-only-signing.key" "$source_dir/examples/test-only-signing.pub" .
"$dir/zorv-checkimage" --quiet --sign test-only-signing.key chain.rom

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

names=(check key digest blake2b sha256)
commands=(
  "$dir/zorv-checkimage chain.rom"
  "$dir/zorv-checkimage --key test-only-signing.pub chain.rom"
  "$dir/zorv-checkimage --digest chain.rom"
  "openssl dgst -blake2b512 chain.rom"
  "openssl dgst -sha256 chain.rom"
)
if command -v minisign >/dev/null; then
  names+=(minisign)
  commands+=("minisign -V -p test-only-signing.pub -m chain.rom")
fi
declare -A times
for _ in $(seq "$rounds"); do
  for i in "${!names[@]}"; do
    # shellcheck disable=SC2086
    times[${names[$i]}]+="$(seconds ${commands[$i]}) "
  done
done
declare -A m
for name in "${names[@]}"; do
  m[$name]=$(printf '%s\n' ${times[$name]} | median)
  printf '%-9s %.3f s  (%s)\n' "$name" "${m[$name]}" "${times[$name]}"
done
ratio() { awk -v a="${m[$1]}" -v b="${m[$2]}" 'BEGIN { printf "%.3f", a / b }'; }
echo "--key / openssl dgst -blake2b512: $(ratio key blake2b) (at most 1.10)"
[ -n "${m[minisign]:-}" ] && echo "--key / minisign -V: $(ratio key minisign)"
echo "--digest / openssl dgst -sha256: $(ratio digest sha256) (at most 1.10)"
echo "check alone / openssl dgst -blake2b512: $(ratio check blake2b)"
