#!/usr/bin/env bash
# A bcrypt.dll planted beside the program must never be loaded: not as an import at start-up, not
# when the program binds bcrypt at run time, not on a loader without the search flags.
#   check-planted-dll.sh PREFIX PROBE PLANTED_DLL PROGRAM
# Wine prefers its own system DLLs to any found beside a program; the override makes it search
# as Windows does, so that the plant is live (the probe's by-name load proves it).
set -euo pipefail
prefix=$(realpath "$1") probe=$2 planted=$3 program=$4
source "$(dirname "$0")/../../tools/wine/wine-prefix.sh"
odd_wine_use_prefix "$prefix"
odd_wine_ensure_prefix
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;bcrypt=n,b"

folder="$prefix/drive_c/odd-planted-dll"
rm -rf "$folder"
mkdir -p "$folder"
trap 'rm -rf "$folder"' EXIT
cp "$probe" "$folder/probe.exe"
cp "$program" "$folder/program.exe"
cp "$planted" "$folder/bcrypt.dll"
system_bcrypt='C:\windows\system32\bcrypt.dll'
failures=0

# run NAME EXPECTED_CODE EXPECTED_OUTPUT EXE ARGS...
run() {
  local name=$1 code=$2 output=$3 exe=$4
  shift 4
  local actual actual_code=0
  actual=$(wine "C:\\odd-planted-dll\\$exe" "$@" 2>/dev/null) || actual_code=$?
  actual=${actual//$'\r'/}
  if [[ $actual_code != "$code" ]] || ! grep -qixF -- "$output" <<<"$actual"; then
    echo "FAIL $name: exit code $actual_code (want $code), output $(printf '%q' "$actual")" \
         "(want a line $(printf '%q' "$output"))"
    failures=$((failures + 1))
  else
    echo "ok   $name: exit code $actual_code"
  fi
}

# Exit code 86 is the plant's: it ran.
run plant-is-live 86 "" probe.exe by-name
run confined-binding 0 "$system_bcrypt" probe.exe confined
run confined-digest 0 "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" \
    probe.exe confined
run full-path-binding 0 "$system_bcrypt" probe.exe full-path
run program-start 0 "1.0.1" program.exe --version
exit $((failures > 0))
