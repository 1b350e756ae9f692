#!/usr/bin/env bash
# The program's main job: builds the Windows program and runs it under Wine through the harness
# (a fresh prefix, a virtual display, the confirmation answered with Yes and the outcome box with
# OK, a screenshot of each box), then the same flow as a rehearsal on the simulated machine.
# Run tools/setup.sh first on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows >/dev/null
cmake --build --preset windows --target odd_windows_program
cmake --preset linux >/dev/null
cmake --build --preset linux --target odd_rehearsal

artefacts=${ODD_ARTEFACTS:-$PWD/build/run-artefacts}
title="Ostrel Dizuza Davev entfernen"
echo "=== Windows program under Wine (artefacts in $artefacts)"
bash tools/wine/harness.sh --artefacts "$artefacts" --timeout 120 \
  --answer "$title=y" --answer "$title=Return" \
  build/windows/src/app/Ostrel-Dizuza-Davev-entfernen.exe || true
echo "--- console output"
cat "$artefacts/stdout" 2>/dev/null || true
echo "--- exit code: $(cat "$artefacts/exit-code" 2>/dev/null || echo unknown)"

echo "=== Rehearsal on the simulated machine"
build/linux/src/app/odd_rehearsal
