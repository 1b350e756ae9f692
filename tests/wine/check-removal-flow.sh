#!/usr/bin/env bash
# The whole flow of the real program under Wine (where every process is elevated): launcher,
# worker, confirmation box, progress lines, outcome box and exit code, in three cases.
#   check-removal-flow.sh HARNESS PROGRAM TEST_CHILD PREFIX ARTEFACTS
set -euo pipefail
harness=$1 program=$2 child=$3 prefix=$4 artefacts=$5
title="Ostrel Dizuza Davev entfernen"
first_line="Ostrel Dizuza Davev wird entfernt …"
failed=0

fail() {
  echo "FAIL ($1): $2"
  failed=1
}
expect_code() {  # case folder code
  local code
  code=$(cat "$2/exit-code")
  [[ $code == "$3" ]] || fail "$1" "exit code $code, want $3"
}
expect_box() {  # case folder number
  local colours
  [[ -f $2/box-$3.png ]] || { fail "$1" "no screenshot of box $3"; return; }
  colours=$(/usr/bin/convert "$2/box-$3.png" -format '%k' info:)
  ((colours > 2)) || fail "$1" "box $3 screenshot shows no box"
}
lines() { tr -d '\r' <"$1/stdout"; }

# Yes: the worker runs the removal. On a prefix without the product every stage finds nothing to
# do, so the run ends with the success line, the outcome box and exit code 0.
yes="$artefacts/yes"
"$harness" --prefix "$prefix" --artefacts "$yes" --timeout 120 \
  --answer "$title=y" --answer "$title=Return" "$program" || fail yes "harness failed"
expect_code yes "$yes" 0
expect_box yes "$yes" 1
expect_box yes "$yes" 2
[[ $(lines "$yes" | head -1) == "$first_line" ]] || fail yes "first line is '$(lines "$yes" | head -1)'"
lines "$yes" | grep -qx "Ostrel-Dienste und zugehörige Programme werden beendet …" ||
  fail yes "no progress line for services"
[[ $(lines "$yes" | tail -1) == "Die geprüften lokalen Ostrel-Komponenten sind entfernt." ]] ||
  fail yes "last line is '$(lines "$yes" | tail -1)'"

# No: nothing runs, no outcome box, and the launcher ends with 0.
no="$artefacts/no"
"$harness" --prefix "$prefix" --artefacts "$no" --timeout 120 --answer "$title=n" "$program" ||
  fail no "harness failed"
expect_code no "$no" 0
expect_box no "$no" 1
[[ ! -s $no/stdout ]] || fail no "output '$(lines "$no")'"

# Another removal holds the single-run lock: the busy line and the failure box.
busy="$artefacts/busy"
"$harness" --prefix "$prefix" --artefacts "$busy" --timeout 120 \
  --background "$child mutex Global\\Velmorant.StandaloneRemoval.v1 60000" \
  --answer "$title=y" --answer "$title=Return" "$program" || fail busy "harness failed"
expect_code busy "$busy" 1
expect_box busy "$busy" 2
lines "$busy" | grep -qx "Eine Entfernung läuft bereits. Bitte deren Ergebnis abwarten." ||
  fail busy "no busy line in '$(lines "$busy")'"

((failed == 0)) && echo "ok: yes, no and busy flows as expected; screenshots in $artefacts"
exit "$failed"
