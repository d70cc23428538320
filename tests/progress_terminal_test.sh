#!/usr/bin/env bash
# The progress line as a person at a terminal sees it: a scan of a pipe
# that stalls for more than a second, run on a pseudo-terminal (script(1)),
# shows the line on standard error and takes it away before the report;
# with standard error not a terminal nothing of it is written, and
# --progress shows it all the same.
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
cmp -s forced.out plain.out
check $? "--progress leaves the report as it is"

echo "progress: $passed passed, $failed failed"
[ "$failed" = 0 ]
