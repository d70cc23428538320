#!/usr/bin/env bash
# Builds and runs every test, stage by stage, with warnings as errors:
#   format      every C++ source formatted as .clang-format says
#   gcc         g++ build, unit and end-to-end tests, bash completions,
#               the examples of the README and the manual pages
#   coverage    line and branch coverage of the libraries and programs under
#               the tests, printed as information (gcovr); no threshold
#   package     manual pages, installed files and the Debian package
#   clang       the same tests with clang++
#   tidy        clang-tidy-14 over every source, with .clang-tidy; any finding fails
#   sanitizers  clang++ with AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz        each libFuzzer target for FUZZ_SECONDS (default 60) on its corpus
#   s390x       cross build for big-endian s390x, tests run under QEMU
# Each stage prints its own count; a final line sums them up.
# `scripts/test.sh quick` runs the format and gcc stages alone.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-60}
total=0
summary=()
work_log=$(mktemp)
trap 'rm -f "$work_log"' EXIT

# run_ctest STAGE DIR [CTEST-ARGS...]: runs a build's tests and records
# their count.
run_ctest() {
  local stage=$1 dir=$2 log
  shift 2
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "$@" | tee "$log"
  local count
  count=$(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$log")
  rm -f "$log"
  summary+=("$stage: $count passed, 0 failed")
  total=$((total + count))
  echo "$stage: $count passed, 0 failed"
}

# build DIR CMAKE-ARGS...: configures and builds quietly, errors shown.
build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DZORV_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

echo "== format"
# shellcheck disable=SC2046
if ! clang-format-14 --dry-run -Werror $(git ls-files '*.cpp' '*.hpp'); then
  echo "format: unformatted sources (clang-format-14 -i FILE formats them)"
  exit 1
fi
summary+=("format: 1 passed, 0 failed")
total=$((total + 1))
echo "format: 1 passed, 0 failed"

echo "== gcc"
build build-test-gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release
if [ "${1:-}" = quick ]; then
  # The tests labelled "long" are left to the full run.
  run_ctest gcc build-test-gcc -LE long
  exit 0
fi
run_ctest gcc build-test-gcc

echo "== coverage"
build build-test-coverage -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug \
  -DZORV_COVERAGE=ON
ctest --test-dir build-test-coverage -j"$jobs" >"$work_log" 2>&1 || {
  tail -n 40 "$work_log"
  exit 1
}
# Lines, then branches, of each file; the summary of both at the end.
coverage_filters=(--root . --object-directory build-test-coverage
  --filter 'image/' --filter 'io/' --filter 'chain/' --filter 'makeimage/'
  --filter 'checkimage/'
  --filter 'cli/' --exclude-unreachable-branches --exclude-throw-branches)
gcovr "${coverage_filters[@]}"
gcovr "${coverage_filters[@]}" --branches --print-summary
summary+=("coverage: 1 passed, 0 failed")
total=$((total + 1))
echo "coverage: 1 passed, 0 failed"

echo "== package"
scripts/check-package.sh build-test-gcc | tee "$work_log"
count=$(sed -n 's/^package: \([0-9]*\) passed.*/\1/p' "$work_log")
summary+=("package: $count passed, 0 failed")
total=$((total + count))

echo "== clang"
build build-test-clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release
run_ctest clang build-test-clang

echo "== tidy"
# The compile commands of a clang++ configuration that takes in every
# source: libraries, programs, tests, fuzz targets and benchmarks. Only
# configured: clang-tidy reads the commands, nothing is built.
cmake -S . -B build-tidy -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_SANITIZE=address,undefined \
  -DZORV_BUILD_FUZZERS=ON -DZORV_BUILD_BENCHMARKS=ON >/dev/null
run-clang-tidy-14 -p build-tidy -quiet \
  "$(pwd)/(image|io|chain|makeimage|checkimage|cli|tests|fuzz|bench)/" >"$work_log" 2>&1 || {
  grep -E "(warning|error):" "$work_log" | head -50
  echo "tidy: clang-tidy findings"
  exit 1
}
summary+=("tidy: 1 passed, 0 failed")
total=$((total + 1))
echo "tidy: 1 passed, 0 failed"

echo "== sanitizers"
build build-test-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZORV_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 run_ctest sanitizers build-test-asan

echo "== fuzz (${fuzz_seconds} s a target)"
build build-test-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZORV_SANITIZE=address,undefined -DZORV_BUILD_FUZZERS=ON -DZORV_BUILD_TESTS=OFF
fuzzed=0
for target in arguments dump combine verify scan unpack minisign; do
  work=$(mktemp -d)
  log="$work/log"
  # New inputs go to the scratch corpus; the repository's corpus is read only.
  if ! "build-test-fuzz/fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" \
      -print_final_stats=1 -close_fd_mask=3 -artifact_prefix="$work/" \
      "$work" "fuzz/corpus/$target" \
      >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz_$target found a failure; the input is in $work"
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz_$target: $runs executions, no failure"
  fuzzed=$((fuzzed + 1))
  rm -rf "$work"
done
summary+=("fuzz: $fuzzed passed, 0 failed")
echo "fuzz: $fuzzed passed, 0 failed"

echo "== s390x (big-endian, under QEMU)"
build build-test-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x.cmake \
  -DCMAKE_BUILD_TYPE=Release -DZORV_GTEST_SOURCE=/usr/src/googletest
run_ctest s390x build-test-s390x

echo "== summary"
printf '%s\n' "${summary[@]}"
echo "total: $((total + fuzzed)) passed, 0 failed"
