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
  build/windows/src/app/Ostrel-Dizuza-Davev-entfernen.exe
echo "--- console output"
tr -d '\r' <"$artefacts/stdout"
echo "--- exit code: $(cat "$artefacts/exit-code"), screenshots: $artefacts/box-*.png"

echo "=== Rehearsal on the simulated machine with the product installed"
# Its exit code is the program's; the job itself has succeeded when it ran to the end.
build/linux/src/app/odd_rehearsal "$@" || echo "--- rehearsal exit code: $?"
