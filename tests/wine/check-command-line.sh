#!/usr/bin/env bash
# The real program under Wine: "--version" prints the version and exits with 0; the same word in
# other letter case, or with another argument, exits with 2 and prints nothing.
#   check-command-line.sh HARNESS PROGRAM PREFIX ARTEFACTS
set -euo pipefail
harness=$1 program=$2 prefix=$3 artefacts=$4
failures=0

expect() {
  local name=$1 code=$2 output=$3
  shift 3
  local folder="$artefacts/$name"
  if ! "$harness" --prefix "$prefix" --artefacts "$folder" "$program" "$@" >"$folder.log" 2>&1; then
    echo "FAIL $name: harness failed"; cat "$folder.log"; failures=$((failures + 1)); return
  fi
  local actual_code actual_output
  actual_code=$(cat "$folder/exit-code")
  actual_output=$(cat "$folder/stdout" "$folder/stderr"; echo .)
  actual_output=${actual_output%.}
  if [[ $actual_code != "$code" || $actual_output != "$output" ]]; then
    echo "FAIL $name: exit code $actual_code (want $code), output $(printf '%q' "$actual_output") (want $(printf '%q' "$output"))"
    failures=$((failures + 1))
  else
    echo "ok   $name: exit code $actual_code, output $(printf '%q' "$actual_output")"
  fi
}

mkdir -p "$artefacts"
expect version 0 $'1.0.1\n' --version
expect version-other-case 2 "" --Version
expect version-with-argument 2 "" --version x
exit $((failures > 0))
