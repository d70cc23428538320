#!/usr/bin/env bash
# The progress line as a person at a terminal sees it: a run of either
# program over a pipe that stalls for more than a second (scan, extract,
# unpack, create, combine), run on a pseudo-terminal (script(1)), shows the
# line on standard error and takes it away before the first line after it;
# with standard error not a terminal nothing of it is written and standard
# output is the same, and zorv-checkimage's --progress shows it there all
# the same, as plain lines.
# Usage: progress_terminal_test.sh BIN_DIR
set -u
bin=$1
if ! command -v script >/dev/null; then
  echo "progress: script(1) is missing, skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
passed=0
failed=0
check() {
  if [ "$1" = 0 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $2"
  fi
}
printf 'boot loader' >boot.bin
"$bin/zorv-makeimage" -t2 boot.bin >/dev/null
{ head -c 100000 /dev/zero; cat boot.rom; head -c 100000 /dev/zero; } >dump.bin
# feed: the dump through the FIFO, stalling 1.5 s after its first bytes.
feed() {
  { head -c 50000 dump.bin; sleep 1.5; tail -c +50001 dump.bin; } >fifo &
}
mkfifo fifo

feed
script -qec "$bin/zorv-checkimage --scan fifo" /dev/null >terminal.out
erase=$'\r\e[K'
shown=$(tr -d '\n' <terminal.out)
[[ $shown == $'\r'*' KiB, '*'/s'$'\e[K'"$erase"'find at 0x186A0: ok'* ]]
check $? "the line is shown and taken away before the report: $(cat -A terminal.out | head -n 2)"

feed
"$bin/zorv-checkimage" --scan fifo >plain.out 2>plain.err
check "$([ ! -s plain.err ]; echo $?)" "nothing on standard error when it is not a terminal"
[ "$(tr -d '\r' <terminal.out | sed "s/^.*$(printf '\e')\[K//")" = "$(cat plain.out)" ]
check $? "the report is the same on a terminal"

feed
"$bin/zorv-checkimage" --scan --progress fifo >forced.out 2>forced.err
grep -q 'KiB, ' forced.err
check $? "--progress shows the line on any standard error"
# plain FILE: lines ended each, no carriage return or escape in them.
plain() {
  ! grep -q $'[\r\e]' "$1" && [ "$(tail -c 1 "$1" | od -An -c | tr -d ' ')" = '\n' ]
}
plain forced.err
check $? "--progress writes plain lines where standard error is no terminal: $(cat -A forced.err)"
cmp -s forced.out plain.out
check $? "--progress leaves the report as it is"

# The other long modes, each over the FIFO fed slowly with `input`, on a
# terminal and then with standard error a file. `first` is the first line
# the run writes after the progress line, which must be gone by then; what
# the run wrote before the line (combine's first input) is ignored.
head -c 300000 /dev/urandom >big.bin
"$bin/zorv-makeimage" -t2 big.bin >/dev/null
input=big.rom
feed_input() {
  { head -c 50000 "$input"; sleep 1.5; tail -c +50001 "$input"; } >fifo &
}
long_mode() {
  local what=$1 first=$2 command=$3
  rm -rf unpacked
  feed_input
  script -qec "$command" /dev/null >terminal.out
  shown=$(tr -d '\n' <terminal.out)
  [[ $shown == *$'\r'*' KiB, '*'/s'*$'\e[K'"$erase$first"* ]]
  check $? "$what: the line is shown and taken away: $(cat -A terminal.out | head -n 3)"
  rm -rf unpacked
  feed_input
  bash -c "$command" >plain.out 2>plain.err
  check "$([ ! -s plain.err ]; echo $?)" "$what: nothing on standard error when it is not a terminal"
  [ "$(tr -d '\r' <terminal.out | sed "s/^.*$(printf '\e')\[K//")" = "$(cat plain.out)" ]
  check $? "$what: standard output is the same on a terminal"
}
long_mode extract "image 1: 300000 bytes written to 'out.bin'" \
  "$bin/zorv-checkimage --extract 1 fifo out.bin"
cmp -s out.bin big.bin
check $? "extract: the contents are whole"
long_mode unpack "image 1: 300000 bytes written to 'unpacked/" \
  "$bin/zorv-checkimage --unpack unpacked fifo"
input=big.bin
long_mode create "len input file = 0x493E0" "$bin/zorv-makeimage -t2 fifo"
cmp -s fifo.rom big.rom
check $? "create: the image is the same as from the file"
input=big.rom
long_mode combine "len input file 2 = 0x" \
  "$bin/zorv-makeimage -c boot.rom fifo combined.rom"

# --progress forces the line of any mode onto a standard error that is not
# a terminal.
rm -rf unpacked
feed_input
"$bin/zorv-checkimage" --progress --unpack unpacked fifo >forced.out 2>forced.err
grep -q 'KiB, ' forced.err
check $? "--progress shows the line of --unpack on any standard error"
plain forced.err
check $? "--unpack --progress writes plain lines: $(cat -A forced.err)"

echo "progress: $passed passed, $failed failed"
[ "$failed" = 0 ]
