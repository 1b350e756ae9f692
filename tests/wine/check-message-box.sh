#!/usr/bin/env bash
# A message box under Wine is found by its title, kept as a screenshot and answered: the test
# child shows one with a single OK button, and pressing Return gives IDOK (1).
#   check-message-box.sh HARNESS TEST_CHILD PREFIX ARTEFACTS
set -euo pipefail
harness=$1 child=$2 prefix=$3 artefacts=$4
title="Ostrel Dizuza Davev entfernen"

"$harness" --prefix "$prefix" --artefacts "$artefacts" --answer "$title=Return" \
  "$child" messagebox "$title" "Prüfung der Meldungsfenster …"

code=$(cat "$artefacts/exit-code")
output=$(cat "$artefacts/stdout")
[[ $code == 0 ]] || { echo "FAIL: exit code $code"; exit 1; }
[[ $output == "messagebox 1" ]] || { echo "FAIL: output '$output', want 'messagebox 1'"; exit 1; }
shot="$artefacts/box-1.png"
# A blank screen has one colour; the box brings its frame, buttons and text.
colours=$(/usr/bin/convert "$shot" -format '%k' info:)
((colours > 2)) || { echo "FAIL: $shot has $colours colours, no box on it"; exit 1; }
echo "ok: box answered with IDOK, screenshot $shot ($colours colours)"
