#!/usr/bin/env bash
# Installs the Debian packages the project needs that are not on this machine.
# Usage: scripts/install-deps.sh [extra-package...]
set -euo pipefail

packages=(
  cmake g++ ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  # libssl-dev: cpp-httplib's TLS, and HART-IP version 2 (TLS and DTLS with
  # pre-shared keys).
  nlohmann-json3-dev libcli11-dev libfmt-dev libasio-dev libcpp-httplib-dev libssl-dev
  tshark
  # Reports as PDF (ddhost report): cairo draws the pages, DejaVu is their
  # font; the report's test reads them back with poppler's pdftotext and
  # pdftoppm.
  libcairo2-dev libfontconfig-dev fonts-dejavu-core poppler-utils
  # The libFuzzer targets (scripts/fuzz.sh): clang and its fuzzer runtime.
  clang libclang-rt-14-dev
)
# The web configurator's browser tests: Debian's chromium, and node with npm
# (kept as they are when another node is installed).
packages+=(chromium)
if ! command -v node >/dev/null; then packages+=(nodejs); fi
if ! command -v npm >/dev/null; then packages+=(npm); fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  # tshark (the HART-IP interoperability test) brings wireshark-common, which
  # asks whether non-root users may capture: no.
  if printf '%s\n' "${missing[@]}" | grep -qx tshark; then
    echo "wireshark-common wireshark-common/install-setuid boolean false" | "${sudo_cmd[@]}" debconf-set-selections
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
