#!/usr/bin/env bash
# Builds the Release tools with the benchmarks, runs the checksum benchmark
# (throughput next to memcpy), then times every mode of both programs
# against the plain read or copy of the same bytes on files in /dev/shm and
# reports the peak memory of each mode (see bench/compare.py). Needs about
# 5 GiB free in /dev/shm. Arguments go to compare.py, for example
# --rounds 31.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh bench

dir=build-release
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZORV_BUILD_BENCHMARKS=ON \
  -DZORV_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)"

echo "== checksum throughput (64 KiB buffer, cache-resident)"
"$dir/bench/zorv_checksum_bench" --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true
echo "== whole process against the plain read or copy"
python3 bench/compare.py "$dir/zorv-makeimage" "$dir/zorv-checkimage" "$@"
