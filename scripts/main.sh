#!/usr/bin/env bash
# The main job: install what is missing, build, and show the device through the
# reference host and the built-in simulated transmitter.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DVLK_BUILD_TESTS=OFF
ddhost="$root/build/bin/ddhost"
"$ddhost" info
"$ddhost" export --out "$root/build/export.json"
python3 - "$root/build/export.json" <<'PY' 2>/dev/null || "$ddhost" export | head -c 400
import json, sys
d = json.load(open(sys.argv[1]))
kinds = ["variables", "commands", "menus", "methods", "unit_relations", "refresh_relations", "arrays", "collections"]
print("export:", ", ".join(f"{len(d[k])} {k.replace('_', ' ')}" for k in kinds),
      f"= {sum(len(d[k]) for k in kinds)} items; {len(d['reports'])} reports")
PY
