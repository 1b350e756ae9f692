#!/usr/bin/env bash
# The worker's whole removal sequence in one process under Wine, on the machine of whole-run.sh:
# its handle count (GetProcessHandleCount) after the run may exceed the count before it only by
# the allowance, and a second run on what the first left may not add any.
#   check-handle-count.sh HARNESS HANDLE_COUNT CHILD STAND_IN PREFIX ARTEFACTS
#
# The allowance covers what a process opens once on first use and keeps for its lifetime, as on
# Windows: the session's named-object directory (first named mutex), the cached handle of a
# predefined registry key (HKEY_USERS), and a thread of the system's or the runtime's pool with
# its events. Under Wine 8 that came to 4 or 5; the program's own handles must all be closed, and
# the second run, which uses every facility again, may add none. The new handles are listed with
# their type and name in the output.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/whole-run.sh"
harness=$1 probe=$2 child=$3 stand_in=$4 prefix=$5 artefacts=$6
allowance=8

mkdir -p "$artefacts"
artefacts=$(cd "$artefacts" && pwd)
whole_run_seed "$prefix" "$stand_in" '{}' "$artefacts"
"$harness" --prefix "$prefix" --artefacts "$artefacts" --timeout 120 \
  --background "$child out started sleep 600000" \
  --background-from 'C:\Program Files\Velmorant\Velmorant-Status.exe' "$probe" || fail "harness failed"
odd_wine_stop_session

count() { tr -d '\r' <"$artefacts/stdout" | sed -n "s/^handles $1: \([0-9]*\) .*/\1/p"; }
start=$(count start) first=$(count after-first-run) second=$(count after-second-run)
echo "handles at start: ${start:-?}, after the run: ${first:-?}, after a second run: ${second:-?}" |
  tee "$artefacts/handles.txt"
tr -d '\r' <"$artefacts/stdout" | grep '^handles ' | tee -a "$artefacts/handles.txt"
[[ $(cat "$artefacts/exit-code") == 0 ]] ||
  fail "exit code $(cat "$artefacts/exit-code"), want 0, output: $(whole_run_lines "$artefacts")"
if [[ -z $start || -z $first || -z $second ]]; then
  fail "no handle counts in the output: $(whole_run_lines "$artefacts")"
else
  ((start > 0)) || fail "the handle count could not be read"
  ((first <= start + allowance)) || fail "the run left $((first - start)) handles open (allowance $allowance)"
  ((second <= first)) || fail "the second run left $((second - first)) more handles open"
fi
[[ $(cat "$artefacts/background-state" 2>/dev/null) == ended ]] ||
  fail "the running Velmorant-Status.exe was not terminated"

((whole_run_failures == 0)) && echo "ok: the run's handles returned to their start count within $allowance"
exit $((whole_run_failures > 0))
