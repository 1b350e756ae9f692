#!/usr/bin/env bash
# Abnormal ends under Wine: the test child installs the program's crash handling, prints a line
# and then aborts, calls std::terminate, lets an exception escape or writes through a null
# pointer. Each must end with exit code 1 (left to the runtime they give 3, and the fault the
# debugger's 5, which the launcher would read as removal results) and add no output of its own.
#   check-crash-exit.sh HARNESS TEST_CHILD PREFIX ARTEFACTS
set -euo pipefail
harness=$1 child=$2 prefix=$3 artefacts=$4
failures=0

mkdir -p "$artefacts"
for kind in abort terminate throw fault; do
  folder="$artefacts/$kind"
  if ! "$harness" --prefix "$prefix" --artefacts "$folder" "$child" out $'vorher\n' crash "$kind" \
    >"$folder.log" 2>&1; then
    echo "FAIL $kind: harness failed"; cat "$folder.log"; failures=$((failures + 1)); continue
  fi
  code=$(cat "$folder/exit-code")
  output=$(cat "$folder/stdout" "$folder/stderr"; echo .)
  output=${output%.}
  if [[ $code != 1 || $output != $'vorher\n' ]]; then
    echo "FAIL $kind: exit code $code (want 1), output $(printf '%q' "$output") (want only the line before)"
    failures=$((failures + 1))
  else
    echo "ok   $kind: exit code 1, output $(printf '%q' "$output")"
  fi
done
exit $((failures > 0))
