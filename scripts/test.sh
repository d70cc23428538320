#!/usr/bin/env bash
# Builds and runs every test, stage by stage, with warnings as errors:
#   format      every C++ source formatted as .clang-format says
#   gcc         g++ build, unit and end-to-end tests, bash completions,
#               the examples of the README and the manual pages, and the
#               tests labelled "long" (gigabytes of data), which run here only
#   coverage    line and branch coverage of the libraries and programs under
#               the tests but the long ones, printed as information (gcovr);
#               no threshold
#   package     manual pages, installed files and the Debian package, from
#               the gcc stage's build
#   api         the C interface, libzorv.so.0, from the gcc stage's build: its
#               unit tests, and C programs built against it installed into a
#               temporary prefix (pkg-config, find_package), its exports; the
#               Python module over it (-DZORV_PYTHON=ON on the same build):
#               its pytest tests, its install and the README's example
#   clang       clang++ with AddressSanitizer and UndefinedBehaviorSanitizer,
#               warnings as errors: the same tests, the long ones left out
#   tidy        clang-tidy-14 over every source, with .clang-tidy; any finding
#               fails
#   fuzz        each libFuzzer target on its corpus for its own time (see
#               fuzz_times), or for FUZZ_SECONDS each when that is set, as
#               many at once as there are cores
#   s390x       cross build for big-endian s390x, tests run under QEMU, the
#               long ones left out
# clang, tidy and fuzz share one build folder: clang builds it and runs its
# tests, tidy reads its compile commands (each batch of test sources that
# the build compiles as one taken apart into its sources), fuzz runs its
# fuzz targets.
#
# Usage: scripts/test.sh                  every stage
#        scripts/test.sh STAGE [STAGE...] the stages named, in the order above
#        scripts/test.sh quick            format and gcc, the long tests left out
# Each stage prints its own count; the summary at the end gives each stage's
# count and time in seconds, and a last line sums the counts up.
set -euo pipefail
cd "$(dirname "$0")/.."

# The folders of the project's own C++ sources: those of the libraries and
# programs, from cmake/layers.txt, which coverage reports; clang-tidy reads
# those and the tests, fuzz targets and benchmarks.
mapfile -t source_folders < <(sed -n 's/^\([a-z]*\):.*/\1/p' cmake/layers.txt)
other_folders=(tests fuzz bench)

all_stages=(format gcc coverage package api clang tidy fuzz s390x)
quick=false
stages=()
if [ $# -eq 0 ]; then
  stages=("${all_stages[@]}")
elif [ "$*" = quick ]; then
  quick=true
  stages=(format gcc)
else
  for stage in "${all_stages[@]}"; do
    for asked in "$@"; do
      if [ "$asked" = "$stage" ]; then stages+=("$stage"); fi
    done
  done
  for asked in "$@"; do
    if [[ " ${all_stages[*]} " != *" $asked "* ]]; then
      echo "test.sh: no stage '$asked'; the stages: ${all_stages[*]}, or quick" >&2
      exit 2
    fi
  done
fi

scripts/setup.sh test

jobs=$(nproc)
# Each fuzz target's time in seconds, longest first, set by what the
# targets still find: in a minute on their corpora, the chain check
# (verify), the scan and the unpacking found new paths until its end, the
# signature readers twice in its first 25 s, combine once in its first
# 2 s, and the argument rules and dump nothing that their corpora lacked.
fuzz_times=(scan:60 unpack:60 verify:60 minisign:30 combine:10 dump:10
            arguments:10)
total=0
summary=()
work_log=$(mktemp)
current=""
stage_started=$SECONDS
# On a failure, the stages that passed and the one that failed, with times.
finish() {
  local status=$?
  rm -f "$work_log"
  if [ "$status" -ne 0 ] && [ -n "$current" ]; then
    echo "== summary"
    if ((${#summary[@]} > 0)); then printf '%s\n' "${summary[@]}"; fi
    echo "$current: failed after $((SECONDS - stage_started)) s"
  fi
}
trap finish EXIT

# run_ctest DIR [CTEST-ARGS...]: runs a build's tests; passed becomes their
# count.
run_ctest() {
  local dir=$1 log
  shift
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" | tee "$log"
  passed=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")
  rm -f "$log"
}

# configure DIR CMAKE-ARGS...: configures quietly, warnings as errors.
configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DZORV_WERROR=ON "$@" >/dev/null
}

# build DIR CMAKE-ARGS...: configures and builds, errors shown.
build() {
  configure "$@"
  cmake --build "$1" -j"$jobs"
}

# The gcc stage's configuration, which the package stage packs: without
# the Python module, which the api stage adds to it. Every build compiles
# the test sources in batches (ZORV_TEST_UNITY in tests/CMakeLists.txt).
gcc_build() {
  build build-test-gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
    -DZORV_PYTHON=OFF -DZORV_TEST_UNITY=ON
}

# The clang++ configuration with both sanitizers that takes in every source:
# libraries, programs, tests, fuzz targets and benchmarks.
asan_configure() {
  configure build-test-asan -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_SANITIZE=address,undefined \
    -DZORV_BUILD_FUZZERS=ON -DZORV_BUILD_BENCHMARKS=ON -DZORV_TEST_UNITY=ON
}

# tidy_commands: build-test-asan/tidy/compile_commands.json, the clang
# build's compile commands with each batch of test sources given as the
# sources it includes, each with its batch's command, so that clang-tidy
# reads every source as a file of its own.
tidy_commands() {
  mkdir -p build-test-asan/tidy
  python3 - build-test-asan <<'PYTHON'
import json, re, sys
build = sys.argv[1]
with open(f"{build}/compile_commands.json") as f:
    entries = json.load(f)
split = []
for entry in entries:
    if not re.search(r"/Unity/unity_[0-9]+_cxx\.cxx$", entry["file"]):
        split.append(entry)
        continue
    with open(entry["file"]) as f:
        sources = re.findall(r'^#include "(.*)"$', f.read(), re.M)
    for source in sources:
        split.append(dict(entry, file=source,
                          command=entry["command"].replace(entry["file"], source)))
with open(f"{build}/tidy/compile_commands.json", "w") as f:
    json.dump(split, f, indent=2)
PYTHON
}

stage_format() {
  # shellcheck disable=SC2046
  if ! clang-format-14 --dry-run -Werror $(git ls-files '*.cpp' '*.hpp'); then
    echo "format: unformatted sources (clang-format-14 -i FILE formats them)"
    return 1
  fi
  passed=1
}

stage_gcc() {
  gcc_build
  if $quick; then
    run_ctest build-test-gcc -LE long
  else
    run_ctest build-test-gcc
  fi
}

stage_coverage() {
  build build-test-coverage -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug \
    -DZORV_COVERAGE=ON -DZORV_TEST_UNITY=ON
  # Counts of earlier runs would add to this one's.
  find build-test-coverage -name '*.gcda' -delete
  ctest --test-dir build-test-coverage -j"$jobs" -LE long >"$work_log" 2>&1 || {
    tail -n 40 "$work_log"
    return 1
  }
  local filters=() folder
  for folder in "${source_folders[@]}"; do filters+=(--filter "$folder/"); done
  # One pass over the counts, kept as JSON; from it the lines, then the
  # branches, of each file, and the summary of both at the end.
  gcovr --root . --object-directory build-test-coverage "${filters[@]}" \
    --exclude-unreachable-branches --exclude-throw-branches \
    --json build-test-coverage/coverage.json
  gcovr --root . --add-tracefile build-test-coverage/coverage.json
  gcovr --root . --add-tracefile build-test-coverage/coverage.json --branches \
    --print-summary
  passed=1
}

stage_package() {
  gcc_build >/dev/null
  scripts/check-package.sh build-test-gcc | tee "$work_log"
  passed=$(sed -n 's/^package: \([0-9]*\) passed.*/\1/p' "$work_log")
}

stage_api() {
  gcc_build >/dev/null
  run_ctest build-test-gcc -R '^([A-Za-z]+ApiTest\.|api_install$)'
  local c_tests=$passed
  build build-test-gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
    -DZORV_PYTHON=ON -DZORV_TEST_UNITY=ON >/dev/null
  run_ctest build-test-gcc -R '^(python_module|python_install|doc_examples)$'
  passed=$((c_tests + passed))
}

stage_tidy() {
  # Only configured here: clang-tidy reads the compile commands.
  asan_configure
  local folders
  folders=$(IFS='|' && echo "${source_folders[*]}|${other_folders[*]}")
  tidy_commands
  # As many at once as there are cores (run-clang-tidy would start one a
  # processor of the machine, whatever this process may run on).
  run-clang-tidy-14 -j"$jobs" -p build-test-asan/tidy -quiet \
    -header-filter="^$(pwd)/($folders)/.*\.hpp$" "$(pwd)/($folders)/" \
    >"$work_log" 2>&1 || {
    grep -E "(warning|error):" "$work_log" | head -50
    echo "tidy: clang-tidy findings"
    return 1
  }
  passed=1
}

stage_clang() {
  asan_configure
  cmake --build build-test-asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1 run_ctest build-test-asan -LE long
}

# fuzz_one TARGET SECONDS: runs one fuzz target and writes its line, or the
# end of its log, to $fuzz_out/TARGET; fails when the target found a
# failure.
fuzz_one() {
  local target=$1 seconds=$2 work
  work=$(mktemp -d)
  # New inputs go to the scratch corpus; the repository's corpus is read only.
  if ! "build-test-asan/fuzz/fuzz_$target" -max_total_time="$seconds" \
      -print_final_stats=1 -close_fd_mask=3 -artifact_prefix="$work/" \
      "$work" "fuzz/corpus/$target" >"$work/log" 2>&1; then
    { tail -n 40 "$work/log"
      echo "fuzz_$target found a failure; the input is in $work"; } >"$fuzz_out/$target"
    return 1
  fi
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
  echo "fuzz_$target: $runs executions in $seconds s, no failure" >"$fuzz_out/$target"
  rm -rf "$work"
}

stage_fuzz() {
  echo "(${FUZZ_SECONDS:+$FUZZ_SECONDS s a target, }$jobs at once)"
  asan_configure
  cmake --build build-test-asan -j"$jobs"
  local entry target seconds targets=() failed=0 built
  # Every target the build makes has its time.
  for built in build-test-asan/fuzz/fuzz_*; do
    [ -x "$built" ] && [ -f "$built" ] || continue
    target=${built##*/fuzz_}
    if [[ " ${fuzz_times[*]} " != *" $target:"* ]]; then
      echo "fuzz: fuzz_$target has no time in fuzz_times"
      return 1
    fi
  done
  fuzz_out=$(mktemp -d)
  for entry in "${fuzz_times[@]}"; do
    target=${entry%%:*}
    seconds=${FUZZ_SECONDS:-${entry#*:}}
    targets+=("$target")
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
      wait -n || failed=1
    done
    fuzz_one "$target" "$seconds" &
  done
  while [ "$(jobs -rp | wc -l)" -gt 0 ]; do
    wait -n || failed=1
  done
  for target in "${targets[@]}"; do cat "$fuzz_out/$target"; done
  rm -rf "$fuzz_out"
  [ "$failed" -eq 0 ] || return 1
  passed=${#targets[@]}
}

stage_s390x() {
  build build-test-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x.cmake \
    -DCMAKE_BUILD_TYPE=Release -DZORV_GTEST_SOURCE=/usr/src/googletest \
    -DZORV_TEST_UNITY=ON
  run_ctest build-test-s390x -LE long
}

for stage in "${stages[@]}"; do
  current=$stage
  stage_started=$SECONDS
  echo "== $stage"
  passed=0
  "stage_$stage"
  line="$stage: $passed passed, 0 failed"
  echo "$line"
  summary+=("$line ($((SECONDS - stage_started)) s)")
  total=$((total + passed))
done
current=""

echo "== summary"
printf '%s\n' "${summary[@]}"
echo "time: $SECONDS s"
echo "total: $total passed, 0 failed"
