# shellcheck shell=bash
# Shared by the whole-process benchmarks (compare_digest.sh,
# compare_signature.sh), sourced: commands timed in alternating rounds,
# their medians and ratios, and a chain of three images to time them on.

# seconds COMMAND...: the wall time of one run, output dropped.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

# median: the median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# time_rounds ROUNDS NAME COMMAND [NAME COMMAND]...: runs each COMMAND (split
# into words) once a round, in turn, for ROUNDS rounds. TIMES[NAME] gets the
# wall time of each round, MEDIAN[NAME] their median.
declare -A TIMES=() MEDIAN=()
time_rounds() {
  local rounds=$1 i name
  shift
  local names=() commands=()
  while (($# > 0)); do
    names+=("$1")
    commands+=("$2")
    shift 2
  done
  for _ in $(seq "$rounds"); do
    for i in "${!names[@]}"; do
      # shellcheck disable=SC2086
      TIMES[${names[$i]}]+="$(seconds ${commands[$i]}) "
    done
  done
  for name in "${names[@]}"; do
    # shellcheck disable=SC2086
    MEDIAN[$name]=$(printf '%s\n' ${TIMES[$name]} | median)
  done
}

# ratio A B: MEDIAN[A] / MEDIAN[B], three decimals.
ratio() {
  awk -v a="${MEDIAN[$1]}" -v b="${MEDIAN[$2]}" 'BEGIN { printf "%.3f", a / b }'
}

# make_chain BUILD-DIR MIB: chain.rom in the current folder, a chain of
# three type 4 images of MIB MiB of random contents each.
make_chain() {
  local dir=$1 mib=$2 i parts=()
  for i in 1 2 3; do
    head -c "$((mib << 20))" /dev/urandom >"part$i.bin"
    "$dir/zorv-makeimage" -t4 "part$i.bin" >/dev/null
    rm "part$i.bin"
    parts+=("part$i.rom")
  done
  "$dir/zorv-makeimage" -c "${parts[@]}" chain.rom >/dev/null
  rm "${parts[@]}"
}
