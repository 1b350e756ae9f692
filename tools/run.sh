#!/usr/bin/env bash
# The program's main job: builds the Windows program and runs a whole removal under Wine through
# the harness: a prefix with the product installed (program files, data, shortcuts, registrations
# in the machine and the user's hive, one of its programs running, Windows PowerShell answered by
# a stand-in), the confirmation answered with Yes and the outcome box with OK, a screenshot of each
# box, and the prefix compared before and after. Then the same flow as a rehearsal on the simulated
# machine. Run tools/setup.sh first on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows >/dev/null
cmake --build --preset windows --target odd_windows_program test_child power_shell_stand_in
cmake --preset linux >/dev/null
cmake --build --preset linux --target odd_rehearsal

artefacts=${ODD_ARTEFACTS:-$PWD/build/run-artefacts}
echo "=== Windows program under Wine: a whole removal (artefacts in $artefacts)"
status=0
bash tests/wine/check-whole-run.sh tools/wine/harness.sh \
  build/windows/src/app/Ostrel-Dizuza-Davev-entfernen.exe build/windows/tests/test_child.exe \
  build/windows/tests/power_shell_stand_in.exe "$PWD/build/run-prefix" "$artefacts" || status=$?
echo "--- console output"
tr -d '\r' <"$artefacts/stdout"
echo "--- exit code: $(cat "$artefacts/exit-code"), screenshots: $artefacts/box-*.png"

echo "=== Rehearsal on the simulated machine with the product installed"
# Its exit code is the program's; the job itself has succeeded when it ran to the end.
build/linux/src/app/odd_rehearsal "$@" || echo "--- rehearsal exit code: $?"
exit "$status"
