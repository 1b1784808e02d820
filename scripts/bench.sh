#!/usr/bin/env bash
# Builds the benchmarks (Release, into build-bench/) and runs them once: each
# goal's figure as a ratio of times measured in this run, the memory figures,
# and a summary of the ratios as the last line.
# Usage: scripts/bench.sh [Google Benchmark flags...]
#   default: 5 repetitions of every benchmark, medians reported
#   e.g. scripts/bench.sh --benchmark_filter=Dispatch
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-bench"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLK_BUILD_BENCH=ON -DVLK_BUILD_TESTS=OFF -DVLK_WERROR=ON >/dev/null
cmake --build "$dir" --target vlk_bench
# `ddhost export` beside the benchmark program, for its memory figure.
cmake --build "$dir" --target ddhost VLK11_1F_0101 ||
  echo "note: ddhost did not build; the memory figure of ddhost export is left out" >&2
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), load $(cut -d' ' -f1-3 /proc/loadavg)"
exec "$dir/bin/vlk_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
