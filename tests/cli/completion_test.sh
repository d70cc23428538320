#!/usr/bin/env bash
# Drives the bash completions as bash does: COMP_WORDS and COMP_CWORD set,
# the completion function called, COMPREPLY compared.
# Usage: completion_test.sh SOURCE_DIR
set -u
source "$1/completions/zorv-makeimage"
source "$1/completions/zorv-checkimage"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch a.rom b.rom kernel.bin notes.txt
mkdir dir

passed=0
failed=0
# expect FUNCTION "WORD..." "EXPECTED REPLIES": the last word is the one
# being completed; replies are compared sorted, separated by blanks.
expect() {
    local function=$1 words=$2 want=$3 got
    read -r -a COMP_WORDS <<<"$words"
    [[ $words == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function"
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
    got=${got% }
    if [[ $got == "$want" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: '$words': expected '$want', got '$got'"
    fi
}

m=_zorv_makeimage
types="-t1 -t10 -t11 -t12 -t13 -t14 -t15 -t2 -t3 -t4 -t5 -t6 -t7 -t8 -t9"
expect $m "zorv-makeimage " "-c -d $types"
expect $m "zorv-makeimage -t" "$types"
expect $m "zorv-makeimage -t1" "-t1 -t10 -t11 -t12 -t13 -t14 -t15"
expect $m "zorv-makeimage -d " "a.rom b.rom dir"
expect $m "zorv-makeimage -d a" "a.rom"
expect $m "zorv-makeimage -d n" "notes.txt"
expect $m "zorv-makeimage -d a.rom " ""
expect $m "zorv-makeimage -c a.rom b.rom " "a.rom b.rom dir"
expect $m "zorv-makeimage -c a.rom b.rom a.rom out.rom " ""
expect $m "zorv-makeimage -t2 k" "kernel.bin"
expect $m "zorv-makeimage -t2 " "a.rom b.rom dir kernel.bin notes.txt"
expect $m "zorv-makeimage -t2 kernel.bin " "-i -pimg -ptot -r -v"
expect $m "zorv-makeimage -t2 kernel.bin -v1.0.0.0R1 " "-i -pimg -ptot -r"
expect $m "zorv-makeimage -t2 kernel.bin -r0x100 " "-pimg -ptot"
expect $m "zorv-makeimage -t2 kernel.bin -r0x100 -p" "-pimg -ptot"
expect $m "zorv-makeimage -t2 kernel.bin -pimg1 " "-ptot"
expect $m "zorv-makeimage -t2 kernel.bin -ptot1 " ""
expect $m "zorv-makeimage -t2 kernel.bin -x " ""
expect $m "zorv-makeimage -t2 kernel.bin -v1.0.0.0R1 -iP1 -r1 -pimg1 -ptot1 " ""

c=_zorv_checkimage
expect $c "zorv-checkimage -" "--digest --expect-product --expect-type --extract --force --help --json --key --min-version --progress --quiet --scan --sign --unpack --version"
expect $c "zorv-checkimage --json -" "--digest --expect-product --expect-type --key --min-version --progress --scan"
expect $c "zorv-checkimage --json --key k.pub -" "--digest --expect-product --expect-type --key --min-version --progress --signature"
expect $c "zorv-checkimage --sign k.key -" "--force --passphrase-file --progress --quiet --signature"
expect $c "zorv-checkimage --key " "a.rom b.rom dir kernel.bin notes.txt"
expect $c "zorv-checkimage --scan -" "--carve --digest --json --list-rejected --map --progress"
expect $c "zorv-checkimage --scan --json -" "--carve --digest --list-rejected --map --progress"
expect $c "zorv-checkimage --scan --carve " "dir"
expect $c "zorv-checkimage --scan --map " "a.rom b.rom dir kernel.bin notes.txt"
expect $c "zorv-checkimage --scan --carve dir " "a.rom b.rom dir kernel.bin notes.txt"
expect $c "zorv-checkimage --json " "a.rom b.rom dir"
expect $c "zorv-checkimage --quiet -" "--digest --expect-product --expect-type --extract --force --key --min-version --progress --unpack"
expect $c "zorv-checkimage --quiet --force -" "--digest --expect-product --expect-type --extract --key --min-version --progress --unpack"
expect $c "zorv-checkimage --extract 2 -" "--expect-product --expect-type --force --key --min-version --progress --quiet"
expect $c "zorv-checkimage --extract " ""
expect $c "zorv-checkimage " "a.rom b.rom dir"
expect $c "zorv-checkimage --extract 2 a.rom n" "notes.txt"
expect $c "zorv-checkimage --extract 2 a.rom " "a.rom b.rom dir kernel.bin notes.txt"
expect $c "zorv-checkimage -x2 a.rom " "a.rom b.rom dir kernel.bin notes.txt"
expect $c "zorv-checkimage --key k.pub --extract 2 a.rom " "a.rom b.rom dir kernel.bin notes.txt"
expect $c "zorv-checkimage --scan " "a.rom b.rom dir kernel.bin notes.txt"
expect $c "zorv-checkimage --scan --json k" "kernel.bin"
expect $c "zorv-checkimage --key k.pub " "a.rom b.rom dir"
# --unpack DIR: a directory, then the image; --extract no more.
expect $c "zorv-checkimage --unpack " "dir"
expect $c "zorv-checkimage -u d" "dir"
expect $c "zorv-checkimage --unpack dir " "a.rom b.rom dir"
expect $c "zorv-checkimage --unpack dir -" "--expect-product --expect-type --force --key --min-version --progress --quiet"
expect $c "zorv-checkimage -q -u dir -" "--expect-product --expect-type --force --key --min-version --progress"
expect $c "zorv-checkimage --quiet --extract 2 -" "--expect-product --expect-type --force --key --min-version --progress"
expect $c "zorv-checkimage --progress --unpack dir -" "--expect-product --expect-type --force --key --min-version --quiet"
expect $c "zorv-checkimage --scan --progress -" "--carve --digest --json --list-rejected --map"
# --key and --expect-type may come again; the other two once; their values
# are not completed, and they count as taking one.
expect $c "zorv-checkimage --key k.pub --expect-type 2 --min-version 1.0.0.0R1 --expect-product P1 --extract 2 -" "--expect-type --force --key --progress --quiet --signature"
expect $c "zorv-checkimage --expect-type " ""
expect $c "zorv-checkimage --min-version 1.0.0.0R1 " "a.rom b.rom dir"
expect $c "zorv-checkimage --key dir " "a.rom b.rom dir"
# The --option=VALUE forms of --help: the value after "=", in one word
# (COMP_WORDBREAKS without "=") and split at the "=" as bash splits it by
# default (the replies then are what follows the "=").
all="a.rom b.rom dir kernel.bin notes.txt"
expect $c "zorv-checkimage --key=" "--key=a.rom --key=b.rom --key=dir --key=kernel.bin --key=notes.txt"
expect $c "zorv-checkimage --key=n" "--key=notes.txt"
expect $c "zorv-checkimage --key =" "$all"
expect $c "zorv-checkimage --key = n" "notes.txt"
expect $c "zorv-checkimage --unpack=d" "--unpack=dir"
expect $c "zorv-checkimage --unpack = " "dir"
expect $c "zorv-checkimage --scan --carve=" "--carve=dir"
expect $c "zorv-checkimage --scan --map = a" "a.rom"
expect $c "zorv-checkimage --sign=k.key --passphrase-file=n" "--passphrase-file=notes.txt"
expect $c "zorv-checkimage --key k.pub --signature=k" "--signature=kernel.bin"
expect $c "zorv-checkimage --extract=" ""
expect $c "zorv-checkimage --expect-type = " ""
expect $c "zorv-checkimage --min-version=1" ""
# Options given in that form count as given, their values as no operand.
expect $c "zorv-checkimage --key=k.pub -" "--digest --expect-product --expect-type --extract --force --key --min-version --progress --quiet --signature --unpack"
expect $c "zorv-checkimage --key = k.pub --extract = 2 -" "--expect-product --expect-type --force --key --min-version --progress --quiet --signature"
expect $c "zorv-checkimage --sign=k.key -" "--force --passphrase-file --progress --quiet --signature"
expect $c "zorv-checkimage --key=k.pub --extract=2 a.rom " "$all"
expect $c "zorv-checkimage --key = k.pub --extract = 2 a.rom " "$all"
expect $c "zorv-checkimage --key = k.pub " "a.rom b.rom dir"
expect $c "zorv-checkimage --unpack=dir " "a.rom b.rom dir"
expect $c "zorv-checkimage -x2 -" "--expect-product --expect-type --force --key --min-version --progress --quiet"

echo "completion: $passed passed, $failed failed"
((failed == 0))
