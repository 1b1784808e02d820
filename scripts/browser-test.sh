#!/usr/bin/env bash
# End-to-end tests of the web configurator in headless Chromium: installs the
# test's npm packages (playwright-core only; it drives Debian's chromium and
# downloads no browser), then runs tests/browser/run.mjs against
# BUILD_DIR/bin/ddhost. Screenshots go to BUILD_DIR/browser-screenshots.
# Usage: scripts/browser-test.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
for tool in node npm chromium; do
  command -v "$tool" >/dev/null || { echo "browser-test: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
cd "$root/tests/browser"
# No browser download, whatever the package's install step would like.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --no-audit --no-fund --loglevel=error
VLK_DDHOST="$build/bin/ddhost" VLK_SCREENSHOTS="$build/browser-screenshots" node run.mjs
