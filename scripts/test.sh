#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the test suite (build/, the Release configuration with debug information)
#      and the web configurator in headless Chromium;
#   2. the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#      (build-asan/);
#   3. every libFuzzer target for a bounded time (build-fuzz/, scripts/fuzz.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)
step() { printf '\n==== %s (%s)\n' "$1" "$(date +%T)"; }

step "test suite"
# Warnings are errors in the project's own builds (VLK_WERROR). The ordinary
# tree is built as Release (-O3) with debug information, the sanitizer tree as
# Debug: the optimiser's warnings and the unoptimised build are both covered.
"$root/scripts/build.sh" "$root/build" -DVLK_BUILD_TESTS=ON -DVLK_WERROR=ON \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g1"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

step "web configurator in the browser"
"$root/scripts/browser-test.sh" "$root/build"

step "test suite under AddressSanitizer and UndefinedBehaviorSanitizer"
"$root/scripts/build.sh" "$root/build-asan" -DVLK_BUILD_TESTS=ON -DVLK_SANITIZE=ON -DVLK_WERROR=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
ASAN_OPTIONS=detect_leaks=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

step "fuzz targets, smoke run"
"$root/scripts/fuzz.sh" build
"$root/scripts/fuzz.sh" smoke 20
step "all tests passed"
