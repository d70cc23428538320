#!/usr/bin/env bash
# Signatures between zorv-checkimage and Debian's minisign, both ways: keys
# that `minisign -G` made, sealed with a passphrase and in the clear (-W),
# sign a chain with `zorv-checkimage --sign` and verify with `minisign -V`;
# chains that `minisign -S` signed, in the default prehashed form and the
# legacy one (-l), verify with `zorv-checkimage --key`. Every damaged or
# foreign signature is refused with status 1 (2 for a file that cannot be
# read), and --extract and --unpack then write nothing. A key sealed anew
# under other scrypt limits (through tests/minisign_tool) is opened by
# `minisign -S`, which holds the derivation of scrypt's parameters to
# libsodium's.
# Usage: minisign_interop_test.sh MINISIGN_TOOL ZORV_MAKEIMAGE ZORV_CHECKIMAGE
# Exits 77 (skipped) when minisign is not installed.
set -euo pipefail
tool=$1
makeimage=$2
checkimage=$3
if ! command -v minisign >/dev/null; then
  echo "minisign is not installed (apt-get install minisign): test skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

passed=0
# expect_fail WHAT COMMAND...: the command must fail.
expect_fail() {
  local what=$1
  shift
  if "$@" >out 2>&1; then
    echo "FAIL: $what succeeded"
    exit 1
  fi
}
# expect_line WHAT LINE: the last command's output holds LINE.
expect_line() {
  if ! grep -Fxq -- "$2" out; then
    echo "FAIL: $1: no line \"$2\" in:"
    cat out
    exit 1
  fi
  passed=$((passed + 1))
}

# flip FILE OFFSET: the byte at OFFSET of FILE changed (its lowest bit
# turned), whatever it was.
flip() {
  local byte
  byte=$(od -An -tu1 -j"$2" -N1 "$1" | tr -d ' ')
  # shellcheck disable=SC2059
  printf "\\$(printf '%03o' $((byte ^ 1)))" |
    dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

head -c 700000 /dev/urandom >boot.bin
head -c 300000 /dev/urandom >kernel.bin
"$makeimage" -t2 boot.bin -v1.0.0.0R1 -iP1 >/dev/null
"$makeimage" -t4 kernel.bin >/dev/null
"$makeimage" -c boot.rom kernel.rom image.rom >/dev/null
printf 'secret words\n' >pass
printf 'secret words\nsecret words\n' |
  minisign -G -p sealed.pub -s sealed.key >/dev/null 2>&1
minisign -G -W -p clear.pub -s clear.key >/dev/null
minisign -G -W -p other.pub -s other.key >/dev/null

# expect_status WHAT STATUS COMMAND...: the command ends with STATUS.
expect_status() {
  local what=$1 want=$2 got=0
  shift 2
  "$@" >out 2>&1 || got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: status $got, not $want:"
    cat out
    exit 1
  fi
}

# Signed here, verified by minisign: the sealed key (passphrase file) and
# the key in the clear.
for key in sealed clear; do
  extra=()
  [ "$key" = sealed ] && extra=(--passphrase-file pass)
  expect_status "--sign with the $key key" 0 \
    "$checkimage" --sign "$key.key" "${extra[@]}" image.rom
  keyid=$(sed -n 's/^signed .* with key //p' out)
  comment=$(sed -n 's/^trusted comment: //p' image.rom.minisig)
  case "$comment" in
    "zorv-chain 1; image 1: type 2, version 1.0.0.0R1, product P1, 700000 bytes, checksum 0x"*"; image 2: type 4, version none, product none, 300000 bytes, checksum 0x"*) ;;
    *) echo "FAIL: the trusted comment records no chain: $comment"; exit 1 ;;
  esac
  minisign -V -p "$key.pub" -m image.rom >out 2>&1
  expect_line "minisign -V of the signature by the $key key" \
    "Trusted comment: $comment"
  expect_status "--key after --sign with the $key key" 0 \
    "$checkimage" --key "$key.pub" image.rom
  expect_line "the signer's line" \
    "signed by key $keyid, trusted comment: $comment"
done

# A corrupt chain is not signed unless forced.
cp image.rom corrupt.rom
flip corrupt.rom 5000
expect_status "--sign of a corrupt chain" 1 \
  "$checkimage" --sign clear.key corrupt.rom
[ ! -e corrupt.rom.minisig ] || { echo "FAIL: a corrupt chain was signed"; exit 1; }
expect_status "--sign --force of a corrupt chain" 0 \
  "$checkimage" --sign clear.key --force --quiet corrupt.rom
passed=$((passed + 1))

# Signed by minisign, verified here.
for form in prehashed legacy; do
  extra=()
  [ "$form" = legacy ] && extra=(-l)
  minisign -S "${extra[@]}" -s clear.key -m image.rom -x "$form.minisig" \
    -t "a comment of minisign's" >/dev/null
  expect_status "--key of minisign's $form signature" 0 \
    "$checkimage" --key clear.pub --signature "$form.minisig" image.rom
  expect_line "the $form signer's line" \
    "signed by key $keyid, trusted comment: a comment of minisign's"
  "$checkimage" --json --key clear.pub --signature "$form.minisig" image.rom >out
  grep -q "\"form\": \"$form\"" out
  passed=$((passed + 1))
done

# Each damage is refused with a finding; --extract and --unpack write
# nothing. damage NAME: makes bad.rom and bad.rom.minisig.
minisign -S -s clear.key -m image.rom -x good.minisig >/dev/null
damage() {
  cp image.rom bad.rom
  cp good.minisig bad.rom.minisig
  cp clear.pub bad.pub
  case $1 in
    image) flip bad.rom 800000 ;;
    signature | key-id)
      python3 - "$1" <<'PY'
import base64, sys
lines = open("bad.rom.minisig", "rb").read().split(b"\n")
raw = bytearray(base64.b64decode(lines[1]))
raw[20 if sys.argv[1] == "signature" else 4] ^= 1
lines[1] = base64.b64encode(bytes(raw))
open("bad.rom.minisig", "wb").write(b"\n".join(lines))
PY
      ;;
    trusted-comment) sed -i '3s/$/!/' bad.rom.minisig ;;
    other-key) minisign -S -s other.key -m bad.rom -x bad.rom.minisig >/dev/null ;;
    truncated) head -c 150 good.minisig >bad.rom.minisig ;;
    missing) rm bad.rom.minisig ;;
    junk-key) sed -i '2s/^/junk/' bad.pub ;;
    key-folder) rm bad.pub && mkdir bad.pub ;;
    unreadable-signature) rm bad.rom.minisig && mkdir bad.rom.minisig ;;
  esac
}
while read -r what status finding; do
  damage "$what"
  expect_status "--key with a damaged $what" "$status" \
    "$checkimage" --key bad.pub bad.rom
  if [ "$status" = 1 ]; then
    grep -q "^  corrupt: signature: .*$finding" out || {
      echo "FAIL: no finding \"$finding\" for a damaged $what:"
      cat out
      exit 1
    }
    tail -n 1 out | grep -qx 'signature: bad'
  fi
  echo "$what: status $status: $(grep -m1 'signature:\|cannot' out)"
  rm -rf parts extracted
  expect_status "--unpack under --key with a damaged $what" "$status" \
    "$checkimage" --key bad.pub --unpack parts bad.rom
  expect_status "--extract under --key with a damaged $what" "$status" \
    "$checkimage" --key bad.pub --extract 1 bad.rom extracted
  if [ -e parts ] || [ -e extracted ]; then
    echo "FAIL: written from an image whose $what is damaged"
    exit 1
  fi
  rm -rf bad.pub bad.rom.minisig
  passed=$((passed + 1))
done <<'TABLE'
image 1 signature does not match the image
signature 1 signature does not match the image
key-id 1 key id
trusted-comment 1 trusted comment
other-key 1 key id
truncated 1 signature file
missing 1 no signature file
junk-key 1 public key
key-folder 1 no public key in the folder
unreadable-signature 2 -
TABLE

# Several keys: the key id of minisign's signature picks the key among
# those given, files and a folder of them; a key not given is named.
mkdir keyring
cp other.pub sealed.pub keyring/
expect_status "--key with the signer's key among three" 0 \
  "$checkimage" --key other.pub --key clear.pub --key sealed.pub \
  --signature good.minisig image.rom
expect_status "--key with a folder and the signer's key" 0 \
  "$checkimage" --key keyring --key clear.pub --signature good.minisig image.rom
expect_status "--key without the signer's key" 1 \
  "$checkimage" --key keyring --signature good.minisig image.rom
expect_line "the key id not given" \
  "  corrupt: signature: key id $keyid of the signature is none of the 2 public keys given"

# A partition read back from flash: the chain that minisign -S signed, then
# erased flash or zeros, holds the signature of the chain; junk after it
# does not. minisign -V itself verifies the chain's own file only.
for form in prehashed legacy; do
  cp image.rom partition.bin
  head -c 200000 /dev/zero | tr '\0' '\377' >>partition.bin
  expect_fail "minisign -V of the partition" \
    minisign -V -p clear.pub -m partition.bin -x "$form.minisig"
  expect_status "--key of the erased partition, $form" 0 \
    "$checkimage" --key clear.pub --signature "$form.minisig" partition.bin
  expect_line "the note of the $form signature" \
    "  note: signature: covers the first 1000512 bytes, the chain, and not the 200000 bytes of 0xFF after it"
  cp image.rom partition.bin
  head -c 4096 /dev/zero >>partition.bin
  expect_status "--key of the zeroed partition, $form" 0 \
    "$checkimage" --key clear.pub --signature "$form.minisig" partition.bin
  printf 'x' >>partition.bin
  expect_status "--key of the partition with junk, $form" 1 \
    "$checkimage" --key clear.pub --signature "$form.minisig" partition.bin
  expect_line "junk after the chain, $form" \
    "  corrupt: signature: signature does not match the image"
done

# scrypt's parameters under other limits: a work bound with opslimit raised
# to its least, work bounds, memory bounds with p of 1, 5 and 8. The key is
# first sealed anew with cheap limits, so that minisign's 1 GiB derivation
# is run once more only.
printf 'other words\n' >other-pass
"$tool" reseal sealed.key pass cheap.key other-pass 1000 16777216
for limits in "1000 16777216" "1048576 1073741824" "524288 16777216" \
  "3000000 20000000" "4194304 16777216"; do
  # shellcheck disable=SC2086
  "$tool" reseal cheap.key other-pass limits.key other-pass $limits
  minisign -S -s limits.key -m image.rom -x limits.minisig <other-pass \
    >/dev/null 2>&1 || {
    echo "FAIL: minisign -S could not open a key sealed under limits $limits"
    exit 1
  }
  expect_status "--key of minisign's signature with the key sealed under limits $limits" 0 \
    "$checkimage" --key sealed.pub --signature limits.minisig image.rom
done

# A sealed key with one bit of its key id flipped: minisign -S refuses it
# ("Wrong password for that key"), and so does --sign, leaving the
# signature in place as it was.
python3 - <<'PY'
import base64
lines = open("cheap.key", "rb").read().split(b"\n")
raw = bytearray(base64.b64decode(lines[1]))
raw[57] ^= 1
lines[1] = base64.b64encode(bytes(raw))
open("damaged.key", "wb").write(b"\n".join(lines))
PY
if minisign -S -s damaged.key -m image.rom -x damaged.minisig <other-pass \
  >/dev/null 2>&1; then
  echo "FAIL: minisign -S opened a damaged key"
  exit 1
fi
cp image.rom.minisig kept.minisig
expect_status "--sign with a damaged key" 1 \
  "$checkimage" --sign damaged.key --passphrase-file other-pass image.rom
cmp -s image.rom.minisig kept.minisig ||
  { echo "FAIL: a damaged key replaced the signature"; exit 1; }
passed=$((passed + 1))

# A public key of small order (the neutral element) and a signature of
# zeros under its key id: minisign -V refuses them, and so does --key.
python3 - <<'PY'
import base64
key = b"Ed" + bytes(8) + b"\x01" + bytes(31)
open("weak.pub", "wb").write(b"untrusted comment: weak\n" + base64.b64encode(key) + b"\n")
sig = b"Ed" + bytes(8) + bytes(64)
open("weak.minisig", "wb").write(
    b"untrusted comment: x\n" + base64.b64encode(sig) + b"\ntrusted comment: x\n"
    + base64.b64encode(bytes(64)) + b"\n")
PY
expect_status "minisign -V under a key of small order" 1 \
  minisign -V -p weak.pub -x weak.minisig -m image.rom
expect_status "--key of small order" 1 \
  "$checkimage" --key weak.pub --signature weak.minisig image.rom
passed=$((passed + 1))

# The signature file's mode is minisign's: that of a new file under the
# umask.
rm -f image.rom.minisig mode.minisig
minisign -S -s clear.key -m image.rom -x mode.minisig >/dev/null
"$checkimage" --quiet --sign clear.key image.rom
[ "$(stat -c %a mode.minisig)" = "$(stat -c %a image.rom.minisig)" ] ||
  { echo "FAIL: the modes of minisign's and --sign's signature differ"; exit 1; }
passed=$((passed + 1))

echo "minisign interoperability: $passed passed, 0 failed"
