#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)
"$root/scripts/build.sh" "$root/build" -DVLK_BUILD_TESTS=ON
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

# The web configurator in headless Chromium, against build/bin/ddhost.
"$root/scripts/browser-test.sh" "$root/build"
