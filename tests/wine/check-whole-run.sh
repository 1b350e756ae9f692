#!/usr/bin/env bash
# A whole removal under Wine that has nothing to leave and no enrollment, so that no receipt is
# due (see whole-run.sh for the seeded machine). The run must end with exit code 0 and the success
# box, and exactly the product's files and registrations are gone.
#   check-whole-run.sh HARNESS PROGRAM CHILD STAND_IN PREFIX ARTEFACTS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/whole-run.sh"
harness=$1 program=$2 child=$3 stand_in=$4 prefix=$5 artefacts=$6

mkdir -p "$artefacts"
artefacts=$(cd "$artefacts" && pwd)
whole_run_seed "$prefix" "$stand_in" '{}' "$artefacts"
whole_run_execute "$harness" "$program" "$child" "$prefix" "$artefacts"
whole_run_check "$prefix" "$artefacts" 0 "Die geprüften lokalen Ostrel-Komponenten sind entfernt."

((whole_run_failures == 0)) && echo "ok: whole run ended with exit code 0, exactly the product's files and registrations went"
exit $((whole_run_failures > 0))
