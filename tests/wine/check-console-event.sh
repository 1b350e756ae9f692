#!/usr/bin/env bash
# A console event during a whole removal under Wine. A driver starts the real program on a console
# that only the two of them share; while Windows PowerShell (the stand-in, pausing 3 s) runs the
# cleanup script, the driver either sends Ctrl+C to that console ("ctrl-c") or ends the launcher
# the way the system does once its window is closed ("launcher-ended"). Either way the worker must
# run its sequence to the end and remove exactly what an undisturbed run removes; after Ctrl+C the
# launcher must also stay, relay the verdict and show the success box.
#   check-console-event.sh CASE HARNESS PROGRAM DRIVER CHILD STAND_IN PREFIX ARTEFACTS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/whole-run.sh"
case_name=$1 harness=$2 program=$3 driver=$4 child=$5 stand_in=$6 prefix=$7 artefacts=$8
skip_code=77

mkdir -p "$artefacts"
artefacts=$(cd "$artefacts" && pwd)
# A failed earlier run in this reused prefix leaves the harness's copy of the running product
# program behind; the seeding below would count it as seeded.
rm -f "$prefix/drive_c/Program Files/Velmorant/Velmorant-Status.exe"
whole_run_seed "$prefix" "$stand_in" '{}' "$artefacts"
printf 'pause 3000' >"$whole_run_place/mode.txt"
mkdir -p "$prefix/drive_c/odd-console"
cp "$program" "$prefix/drive_c/odd-console/Ostrel-Dizuza-Davev-entfernen.exe"

answers=(--answer "$whole_run_title=y")
mode=end
if [[ $case_name == ctrl-c ]]; then
  answers+=(--answer "$whole_run_title=Return")
  mode=c
fi
"$harness" --prefix "$prefix" --artefacts "$artefacts" --timeout 150 \
  --background "$child out started sleep 600000" \
  --background-from 'C:\Program Files\Velmorant\Velmorant-Status.exe' \
  "${answers[@]}" "$driver" "$mode" 'C:\windows\system32\WindowsPowerShell\v1.0\script.ps1' \
  'C:\odd-console\Ostrel-Dizuza-Davev-entfernen.exe' || fail "harness failed"
tr -d '\r' <"$artefacts/stderr" | grep '^driver: ' >"$artefacts/driver.txt" || true
cat "$artefacts/driver.txt"

if [[ $case_name == ctrl-c ]]; then
  if ! grep -qx 'driver: Ctrl+C arrived in this console' "$artefacts/driver.txt"; then
    odd_wine_use_prefix "$prefix"
    odd_wine_stop_session
    echo "SKIP: Wine did not deliver the Ctrl+C: $(tr '\n' ' ' <"$artefacts/driver.txt")"
    exit "$skip_code"
  fi
  whole_run_check "$prefix" "$artefacts" 0 "Die geprüften lokalen Ostrel-Komponenten sind entfernt."
else
  grep -q '^driver: worker finished ' "$artefacts/driver.txt" ||
    fail "the worker did not finish after the launcher ended"
  grep -q 'Die geprüften lokalen Ostrel-Komponenten sind entfernt.' <(whole_run_lines "$artefacts") &&
    fail "the verdict reached a launcher that had ended"
  whole_run_check_removal "$prefix" "$artefacts"
fi

((whole_run_failures == 0)) && echo "ok ($case_name): the removal went to its end, exactly the product's items went"
exit $((whole_run_failures > 0))
