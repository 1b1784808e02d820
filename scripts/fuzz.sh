#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer)
# in build-fuzz/ and runs them.
#
# Usage:
#   scripts/fuzz.sh build                      configure and build every target
#   scripts/fuzz.sh smoke [SECONDS]            every target for SECONDS (20), seeds only,
#                                              nothing kept; fails on the first crash
#   scripts/fuzz.sh long [SECONDS] [TARGET...] longer runs (3600 s each); the corpus
#                                              grows in build-fuzz/corpus/TARGET
#
# A crash leaves its input in build-fuzz/crashes/ and the run fails. Reproduce it
# with `build-fuzz/bin/TARGET INPUT`; once fixed, copy the input into
# fuzz/corpus/TARGET/ so that every build runs it (tests/robustness).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/build-fuzz"
targets=(hart_frame_fuzz hart_reply_fuzz hartip_message_fuzz hartip_session_fuzz cli_value_fuzz dataset_fuzz)

build() {
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
    -DVLK_FUZZ=ON -DVLK_BUILD_TESTS=OFF -DVLK_WERROR=ON >/dev/null
  cmake --build "$dir" --target fuzzers
}

# run TARGET SECONDS CORPUS_DIR: one bounded run; prints one summary line.
run() {
  local target=$1 seconds=$2 corpus=$3
  local log="$dir/logs/$target.log"
  mkdir -p "$corpus" "$dir/crashes" "$dir/logs"
  local status=0
  # A target's dictionary (fuzz/TARGET.dict), where it has one: words its
  # inputs are made of.
  local dict=()
  if [[ -f $root/fuzz/$target.dict ]]; then dict=(-dict="$root/fuzz/$target.dict"); fi
  # -timeout: one input may take at most 10 s; -rss_limit_mb: memory stays bounded.
  "$dir/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$dir/crashes/$target-" "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if ((status != 0)); then
    echo "$target: FAILED after ${runs:-?} executions (log: $log)"
    grep -E "property broken|runtime error|ERROR|SUMMARY|Test unit written" "$log" | head -5 | sed 's/^/  /' || true
    return 1
  fi
  echo "$target: ${runs:-?} executions in $seconds s, no crash"
}

# Runs every target, as many at a time as there are cores.
run_all() {
  local seconds=$1 keep=$2
  shift 2
  local chosen=("$@")
  ((${#chosen[@]})) || chosen=("${targets[@]}")
  local jobs
  jobs=$(nproc)
  local scratch
  scratch=$(mktemp -d)
  local failed=0 pids=() names=()
  for t in "${chosen[@]}"; do
    local corpus="$scratch/$t"
    if [[ $keep == yes ]]; then corpus="$dir/corpus/$t"; fi
    run "$t" "$seconds" "$corpus" >"$scratch/$t.summary" &
    pids+=($!)
    names+=("$t")
    if ((${#pids[@]} >= jobs)); then
      wait "${pids[0]}" || failed=1
      cat "$scratch/${names[0]}.summary"
      pids=("${pids[@]:1}")
      names=("${names[@]:1}")
    fi
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || failed=1
    cat "$scratch/${names[$i]}.summary"
  done
  rm -rf "$scratch"
  return $failed
}

case "${1:-}" in
  build) build ;;
  smoke)
    build
    run_all "${2:-20}" no
    ;;
  long)
    build
    seconds=${2:-3600}
    shift $(($# > 1 ? 2 : 1))
    run_all "$seconds" yes "$@"
    ;;
  *)
    sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
