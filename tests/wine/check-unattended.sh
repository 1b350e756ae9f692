#!/usr/bin/env bash
# The unattended mode of the real program under Wine as a deployment tool runs it: no display at
# all and no one to answer. A seeded product goes with exit code 0, the closing line last and every
# line in the log in C:\windows\Logs, and Wine never reports a window the program tried to create;
# a program file held open leaves the run incomplete and logged. The interactive mode on a window
# station without visible surfaces refuses with exit code 1 and one line naming --unattended,
# removing nothing.
#   check-unattended.sh HARNESS PROGRAM CHILD STAND_IN HOLD_FILE STARTER PREFIX ARTEFACTS
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/whole-run.sh"
harness=$1 program=$2 child=$3 stand_in=$4 hold=$5 starter=$6 prefix=$7 artefacts=$8
verdict="Die geprüften lokalen Ostrel-Komponenten sind entfernt."
window_tried="nodrv_CreateWindow"

mkdir -p "$artefacts"
artefacts=$(cd "$artefacts" && pwd)
logs() { find "$prefix/drive_c/windows" -maxdepth 1 -iname logs -type d | head -1; }
log_file() { printf '%s/Ostrel-Dizuza-Davev-entfernen.log' "$(logs)"; }
# The log's lines without their stamps; each must begin with a UTC time in ISO 8601.
log_lines() {
  tr -d '\r' <"$(log_file)" | while IFS= read -r line; do
    [[ $line =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\ (.*)$ ]] ||
      { echo "unstamped: $line"; continue; }
    printf '%s\n' "${BASH_REMATCH[1]}"
  done
}

# A seeded product, removed with nobody there.
seeded="$artefacts/seeded"
mkdir -p "$seeded"
whole_run_seed "$prefix" "$stand_in" '{}' "$seeded"
rm -f "$(log_file)" "$(log_file).1"
whole_run_execute_unattended "$harness" "$program" "$child" "$prefix" "$seeded"
whole_run_check "$prefix" "$seeded" 0 "Ergebnis: Entfernung abgeschlossen (Exitcode 0)." none
[[ $(whole_run_lines "$seeded" | tail -2 | head -1) == "$verdict" ]] ||
  fail "the verdict is not the line before the closing line: $(whole_run_lines "$seeded")"
[[ -f $(log_file) ]] || fail "no log in C:\\windows\\Logs"
[[ -f $(log_file) ]] && { diff <(whole_run_lines "$seeded") <(log_lines) || fail "the log differs from the output"; }
grep -q "$window_tried" "$seeded/stderr" && fail "the unattended run tried to create a window"

# The same prefix started the user's way without a display: Wine reports its window station
# visible all the same, so the confirmation is tried and cannot be shown (the check of the window
# station cannot tell this case; on Windows a session without a display does not exist). A box
# that no one saw is no answer: nothing is removed and the exit code is 1, not a declined 0. It
# also shows that the check above would see a box being tried.
declined="$artefacts/interactive-no-display"
"$harness" --prefix "$prefix" --artefacts "$declined" --timeout 120 --no-display --winediag \
  "$program" || fail "harness failed (interactive, no display)"
grep -q "$window_tried" "$declined/stderr" ||
  fail "Wine did not report the confirmation it could not show: $(cat "$declined/stderr")"
[[ $(cat "$declined/exit-code") == 1 ]] ||
  fail "interactive without display: exit code $(cat "$declined/exit-code")"
grep -rqs "Die Bestätigung konnte nicht angezeigt werden" "$declined" ||
  fail "interactive without display: the unanswered confirmation was not reported"
odd_wine_stop_session

# A program file held open for the whole run. On Windows the file would go into quarantine and the
# run end with 3010; under Wine the quarantine's ownership proof refuses every file (Wine reports
# the Wine user as each file's owner), so the run stays incomplete and ends with 1.
held="$artefacts/held"
mkdir -p "$held"
"$here/seed-product.sh" "$prefix"
"$harness" --prefix "$prefix" --artefacts "$held" --timeout 150 --no-display --winediag \
  --background "$hold %ProgramFiles%\\Velmorant\\Velmorant.exe 170000" \
  "$program" --unattended || fail "harness failed (held)"
[[ $(tr -d '\r' <"$held/background-stdout" | head -1) == held ]] ||
  fail "the helper did not hold the file: $(cat "$held/background-stdout")"
[[ $(cat "$held/exit-code") == 1 ]] || fail "held program file: exit code $(cat "$held/exit-code")"
[[ $(whole_run_lines "$held" | tail -1) == "Ergebnis: Entfernung nicht vollständig (Exitcode 1)." ]] ||
  fail "held program file: closing line '$(whole_run_lines "$held" | tail -1)'"
log_lines | grep -q "Velmorant.exe kann nicht gelöscht werden: " ||
  fail "the refused deletion is not in the log"
[[ $(log_lines | grep -c '^Ostrel Dizuza Davev wird entfernt …$') == 2 ]] ||
  fail "the second run was not appended to the log"
grep -q "$window_tried" "$held/stderr" && fail "the unattended run tried to create a window"
echo "skip (3010 under Wine): the quarantine needs an ownership proof that Wine cannot give;" \
  "the simulated flow test maps the worker's 5 to 3010, the reboot scenario gives 5"
odd_wine_stop_session

# The interactive mode on a window station of its own, as in session 0: refused before any box.
station="$artefacts/invisible-station"
mkdir -p "$station"
"$here/seed-product.sh" "$prefix"
seeded_tree "$prefix" >"$station/before.txt"
cp "$program" "$prefix/drive_c/Ostrel-Dizuza-Davev-entfernen.exe"
"$harness" --prefix "$prefix" --artefacts "$station" --timeout 60 --no-display --winediag \
  "$starter" 'C:\Ostrel-Dizuza-Davev-entfernen.exe' || fail "harness failed (station)"
[[ $(tr -d '\r' <"$station/stdout" | head -1) == "station 0x0" ]] ||
  fail "the starter's station is not invisible: $(tr -d '\r' <"$station/stdout")"
[[ $(cat "$station/exit-code") == 1 ]] || fail "invisible station: exit code $(cat "$station/exit-code")"
refusal=$(tr -d '\r' <"$station/stderr" | grep -v ':winediag:' || true)
[[ $(wc -l <<<"$refusal") == 1 && $refusal == *"--unattended"* ]] ||
  fail "invisible station: not one line naming --unattended: '$refusal'"
grep -q "$window_tried" "$station/stderr" && fail "the refused run tried to create a window"
seeded_tree "$prefix" >"$station/after.txt"
diff -u "$station/before.txt" "$station/after.txt" || fail "the refused run changed the seeded files"
rm -f "$prefix/drive_c/Ostrel-Dizuza-Davev-entfernen.exe"
odd_wine_stop_session

((whole_run_failures == 0)) &&
  echo "ok: unattended 0 with the product gone and logged, held file 1 and logged, no window tried; interactive refused on an invisible station"
exit $((whole_run_failures > 0))
