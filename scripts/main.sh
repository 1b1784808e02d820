#!/usr/bin/env bash
# The main job: install what is missing, build, upload the built-in simulated
# transmitter into a data set and show its online menu tree with the values.
# Needs nothing beyond bash and what scripts/install-deps.sh installs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The same configuration as the test command's build/ (scripts/test.sh), so
# that the two share their objects.
"$root/scripts/build.sh" "$root/build" -DVLK_BUILD_TESTS=OFF -DVLK_WERROR=ON \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O3 -DNDEBUG -g1"
ddhost="$root/build/bin/ddhost"
# The simulated transmitter keeps its state in the user's state folder; where
# the environment names none, beside the build.
device=sim
if [ -z "${XDG_STATE_HOME:-}" ] && [ -z "${HOME:-}" ]; then
  device="sim:$root/build/sim.json"
fi
"$ddhost" upload --device "$device" --out "$root/build/dataset.json"
"$ddhost" menu --device "$device"
