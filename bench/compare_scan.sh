#!/usr/bin/env bash
# Times --scan of a flash dump in page cache, 1 GiB by default, holding
# chains of some 100 MiB (three 33 MiB images each) between erased flash,
# zeros and random data, against `cat DUMP > /dev/null`: the plain scan,
# with --digest (against the plain scan), with --map, with --progress (standard error not a terminal, so the line
# is drawn but goes nowhere to be seen), and with --carve, whose base is
# cat reading the dump plus cat writing the bytes carved. Prints medians of
# alternating rounds, the ratios and the peak memory of each scan.
#   bench/compare_scan.sh [BUILD-DIR [ROUNDS [MIB]]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
dir=$(cd "${1:-build-release}" && pwd)
rounds=${2:-5}
mib=${3:-1024}
check="$dir/zorv-checkimage"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

make_chain "$dir" 33
chain_mib=$(($(stat -c %s chain.rom) >> 20))
: >dump.bin
while (($(stat -c %s dump.bin) + (chain_mib << 20) + (8 << 20) <= (mib << 20))); do
  head -c $((3 << 20)) /dev/zero | tr '\0' '\377' >>dump.bin
  cat chain.rom >>dump.bin
  head -c $((2 << 20)) /dev/urandom >>dump.bin
  head -c $((3 << 20)) /dev/zero >>dump.bin
done
head -c $(((mib << 20) - $(stat -c %s dump.bin))) /dev/zero | tr '\0' '\377' >>dump.bin
rm chain.rom

# carve_once: --carve into a folder emptied first; copy_once: cat writing
# the bytes that carving writes.
cat >carve_once <<SCRIPT
#!/bin/sh
rm -rf carved && exec "$check" --scan --carve carved dump.bin
SCRIPT
"$check" --scan --carve carved dump.bin >/dev/null || true
cat >copy_once <<'SCRIPT'
#!/bin/sh
exec cat carved/* >copied.bin
SCRIPT
chmod +x carve_once copy_once
finds=$(find carved -type f | wc -l)
carved_mib=$(($(cat carved/* | wc -c) >> 20))

time_rounds "$rounds" cat "cat dump.bin" \
  scan "$check --scan dump.bin" \
  digest "$check --scan --digest dump.bin" \
  map "$check --scan --map dump.svg dump.bin" \
  progress "$check --scan --progress dump.bin" \
  carve "./carve_once" \
  copy "./copy_once"
base=$(awk -v a="${MEDIAN[cat]}" -v b="${MEDIAN[copy]}" 'BEGIN { print a + b }')
printf 'dump of %d MiB, %d finds, %d MiB carved\n' "$mib" "$finds" "$carved_mib"
printf 'cat DUMP > /dev/null     %.3f s\n' "${MEDIAN[cat]}"
printf -- '--scan                   %.3f s  %s x cat\n' "${MEDIAN[scan]}" "$(ratio scan cat)"
printf -- '--scan --digest          %.3f s  %s x --scan\n' "${MEDIAN[digest]}" "$(ratio digest scan)"
printf -- '--scan --map             %.3f s  %s x --scan\n' "${MEDIAN[map]}" "$(ratio map scan)"
printf -- '--scan --progress        %.3f s  %s x --scan\n' "${MEDIAN[progress]}" "$(ratio progress scan)"
printf -- '--scan --carve           %.3f s  %s x (cat + cat writing the carved bytes, %.3f s)\n' \
  "${MEDIAN[carve]}" "$(awk -v a="${MEDIAN[carve]}" -v b="$base" 'BEGIN { printf "%.3f", a / b }')" "$base"
for mode in "" "--digest" "--map dump.svg" "--progress"; do
  # shellcheck disable=SC2086
  peak=$(/usr/bin/time -f %M "$check" --scan $mode dump.bin 2>&1 >/dev/null | tail -n 1)
  printf -- 'peak memory of --scan %-15s %s KiB\n' "$mode" "$peak"
done
rm -rf carved
peak=$(/usr/bin/time -f %M "$check" --scan --carve carved dump.bin 2>&1 >/dev/null | tail -n 1)
printf -- 'peak memory of --scan --carve          %s KiB\n' "$peak"
