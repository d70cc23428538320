#!/usr/bin/env bash
# Times zorv-checkimage on a chain of three 342 MiB images (1 GiB) in
# /dev/shm: the check alone, with --key (signed by the test-only key pair of
# examples/) and with --digest, against `openssl dgst -blake2b512` and
# `-sha256`, `sha256sum` and `minisign -V` (when installed) on the same
# file, in alternating rounds; and --sign with a key that `minisign -G`
# sealed with a passphrase against `minisign -S` with the same key (the
# scrypt derivation of 1 GiB, then the signing of the file). Prints the
# median wall time of each and the ratios.
#   bench/compare_signature.sh [BUILD-DIR [ROUNDS [MIB-PER-IMAGE]]]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
source_dir=$(pwd)
dir=$(cd "${1:-build-release}" && pwd)
rounds=${2:-5}
mib=${3:-342}
work=$(mktemp -d /dev/shm/zorv-signature.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
make_chain "$dir" "$mib"
cp "$source_dir/examples/test-only-signing.key" "$source_dir/examples/test-only-signing.pub" .
"$dir/zorv-checkimage" --quiet --sign test-only-signing.key chain.rom

runs=(
  check "$dir/zorv-checkimage chain.rom"
  key "$dir/zorv-checkimage --key test-only-signing.pub chain.rom"
  digest "$dir/zorv-checkimage --digest chain.rom"
  blake2b "openssl dgst -blake2b512 chain.rom"
  sha256 "openssl dgst -sha256 chain.rom"
  sha256sum "sha256sum chain.rom"
)
names=(check key digest blake2b sha256 sha256sum)
if command -v minisign >/dev/null; then
  runs+=(minisign "minisign -V -p test-only-signing.pub -m chain.rom")
  names+=(minisign)
  printf 'bench words\n' >pass
  printf 'bench words\nbench words\n' |
    minisign -G -p sealed.pub -s sealed.key >/dev/null 2>&1
  # Each reads the passphrase its own way: a file for --sign, standard
  # input for minisign.
  printf '#!/bin/sh\nexec %s --quiet --sign sealed.key --passphrase-file pass --signature zorv.minisig chain.rom\n' \
    "$dir/zorv-checkimage" >sign-zorv
  printf '#!/bin/sh\nexec minisign -S -s sealed.key -m chain.rom -x minisign.minisig <pass >/dev/null\n' >sign-minisign
  chmod +x sign-zorv sign-minisign
  runs+=(sign "./sign-zorv" minisign-sign "./sign-minisign")
  names+=(sign minisign-sign)
fi
time_rounds "$rounds" "${runs[@]}"
for name in "${names[@]}"; do
  printf '%-9s %.3f s  (%s)\n' "$name" "${MEDIAN[$name]}" "${TIMES[$name]}"
done
echo "--key / openssl dgst -blake2b512: $(ratio key blake2b) (at most 1.10)"
[ -n "${MEDIAN[minisign]:-}" ] && echo "--key / minisign -V: $(ratio key minisign)"
[ -n "${MEDIAN[sign]:-}" ] &&
  echo "--sign with a sealed key / minisign -S: $(ratio sign minisign-sign) (at most 1.10)"
echo "--digest / openssl dgst -sha256: $(ratio digest sha256) (at most 1.10)"
echo "--digest / sha256sum: $(ratio digest sha256sum)"
echo "check alone / openssl dgst -blake2b512: $(ratio check blake2b)"
