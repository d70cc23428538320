#!/usr/bin/env bash
# Signatures between the signature library (through tests/minisign_tool)
# and Debian's minisign, both ways: keys that `minisign -G` made, sealed
# with a passphrase read from standard input and in the clear (-W), sign
# here and verify with `minisign -V`; files that `minisign -S` signed, in
# the default prehashed form and the legacy one (-l), verify here. A key
# sealed anew here under other scrypt limits is opened by `minisign -S`,
# which holds the derivation of scrypt's parameters to libsodium's.
# Exits 77 (skipped) when minisign is not installed.
set -euo pipefail
tool=$1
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

head -c 1000000 /dev/urandom >image.rom
cp image.rom altered.rom
printf '\x01' | dd of=altered.rom bs=1 seek=500000 conv=notrunc status=none
printf 'secret words\n' >pass
printf 'secret words\nsecret words\n' |
  minisign -G -p sealed.pub -s sealed.key >/dev/null 2>&1
minisign -G -W -p clear.pub -s clear.key >/dev/null
comment=$(printf 'timestamp:1700000000\tfile:image.rom\t\xc3\xa9')

# Signed here, verified by minisign: both keys, both forms.
for key in sealed clear; do
  passfile=pass
  [ "$key" = clear ] && passfile=-
  for form in prehashed legacy; do
    extra=()
    [ "$form" = legacy ] && extra=(legacy)
    "$tool" sign "$key.key" image.rom "$passfile" "$comment" "${extra[@]}"
    minisign -V -p "$key.pub" -m image.rom >out 2>&1
    expect_line "minisign -V of a $form signature by the $key key" \
      "Trusted comment: $comment"
    cp image.rom.minisig altered.rom.minisig
    expect_fail "minisign -V of an altered image" \
      minisign -V -p "$key.pub" -m altered.rom
    passed=$((passed + 1))
    # The sealed key is opened once: one scrypt of 1 GiB is enough.
    [ "$key" = sealed ] && break
  done
done

# Signed by minisign, verified here.
for form in prehashed legacy; do
  extra=()
  [ "$form" = legacy ] && extra=(-l)
  minisign -S "${extra[@]}" -s clear.key -m image.rom -x "$form.minisig" \
    -t "$comment" >/dev/null
  "$tool" verify clear.pub image.rom "$form.minisig" >out 2>&1
  expect_line "verification of minisign's $form signature" \
    "verified; trusted comment: $comment"
  expect_fail "verification of minisign's $form signature of an altered image" \
    "$tool" verify clear.pub altered.rom "$form.minisig"
  expect_line "the altered image's failure" \
    "minisign_tool: signature does not match the image"
  expect_fail "verification with another key" \
    "$tool" verify sealed.pub image.rom "$form.minisig"
  grep -q "^minisign_tool: key id 0x[0-9A-F]\{16\} of the signature is not the public key's 0x[0-9A-F]\{16\}$" out
  passed=$((passed + 1))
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
  "$tool" verify sealed.pub image.rom limits.minisig >out 2>&1
  expect_line "verification of minisign's signature with the key sealed under limits $limits" \
    "verified; trusted comment: $(sed -n 's/^trusted comment: //p' limits.minisig)"
done

echo "minisign interoperability: $passed passed, 0 failed"
